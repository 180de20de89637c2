// Every export over every corpus PDF and a few damaged files made here, as a
// program loading the shared library would call them: a call that only reads
// leaves the source byte-identical; a stamp either succeeds, keeping the old
// bytes as the start of the new file and leaving a file qpdf checks clean,
// or fails leaving the file byte-identical; no call leaves a temporary file.
// Each call runs in a child process on a fresh copy, so a crash or a hang is
// reported against its file and export instead of ending the run.
#include "export_libraries.h"
#include "hostile_structure.h"
#include "child_process.h"
#include "test_util.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testutil::listing;
using testutil::quote;
using testutil::read_file;
using testutil::run;
using testutil::write_file;

namespace {

using export_libraries::ExtractFn;
using export_libraries::StampAndInfoFn;
using export_libraries::StampFn;
using export_libraries::ToPsFn;
using export_libraries::ToTextFn;

using export_libraries::BeginPageFn;
using export_libraries::CtxFn;
using export_libraries::NewDocumentFn;
using export_libraries::PutsFn;

void *library() { return export_libraries::vexil(); }
using export_libraries::bind;

// The result of fn run in a child process, -1 when the child ended by a
// signal (a crash, a sanitizer report) and -2 when it ran past the time limit.
int inChild(const std::function<int()> &fn, unsigned seconds = 120)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(seconds);
        _exit(fn() & 0x7F);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGALRM ? -2 : -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string trim(const std::string &s)
{
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

struct Passwords {
    std::string user, owner;  // empty where none is needed or none is known
};

// The passwords SOURCES.txt lists: "file | bytes | user | owner | ...", with
// "-" for none needed and "(unknown)" for one not published.
std::map<std::string, Passwords> readPasswords(const fs::path &sources)
{
    std::map<std::string, Passwords> passwords;
    std::ifstream in(sources);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '|'))
            cols.push_back(trim(col));
        if (cols.size() < 4 || cols[0].size() < 5 || cols[0].substr(cols[0].size() - 4) != ".pdf")
            continue;
        auto known = [](const std::string &p) { return p == "-" || p == "(unknown)" ? std::string() : p; };
        passwords[cols[0]] = {known(cols[2]), known(cols[3])};
    }
    return passwords;
}

struct Row {
    std::string name;  // corpus path, or "damaged/..." for a file made here
    std::string bytes;  // the source
    Passwords passwords;
    bool mustSucceed = false;  // every export succeeds on it (the harness itself works)
    // When known: the pages a stamp keeps and an extraction of "1-" writes.
    int pages = 0;
};

enum Export { StampAndInfo, Stamp, ToText, ToPs, Extract };
const char *const kExportNames[] = {"PdfStampAndInfo", "PdfStamp", "PdfToText", "PdfToPs", "PdfExtractPages"};

// File and export pairs where the library is known to do wrong; each still
// runs, and a pair that starts passing is reported so it leaves the list.
const std::set<std::pair<std::string, std::string>> kKnownFailures = {};

// The flat tree's size: every page of it names the one root.
const int kFlatTreePages = 6000;

class CorpusSafetyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(library(), nullptr) << dlerror();
        root = fs::temp_directory_path() / ("vexil-corpus-safety-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // A three-page PDF with a classic cross-reference table, by the library's own writer.
    std::string writtenPdf()
    {
        std::string path = (root / "written.pdf").string();
        pdfw_context *ctx = bind<NewDocumentFn>("pdfw_new_document")(path.c_str(), 14);
        EXPECT_NE(ctx, nullptr);
        if (!ctx)
            return std::string();
        for (int p = 1; p <= 3; ++p) {
            bind<BeginPageFn>("pdfw_begin_page")(ctx, 400, 500, 0);
            bind<PutsFn>("pdfw_puts")(ctx, "BT /F1 12 Tf 36 400 Td (Hello) Tj ET 2 w 36 36 300 300 re S ");
            bind<CtxFn>("pdfw_end_page")(ctx);
        }
        bind<CtxFn>("pdfw_close")(ctx);
        std::string bytes = read_file(path);
        fs::remove(path);
        return bytes;
    }

    // Damaged variants of a good file.
    std::vector<Row> damagedRows()
    {
        std::vector<Row> rows;
        const std::string good = writtenPdf();
        size_t startxref = good.rfind("startxref");
        size_t xref = startxref == std::string::npos ? std::string::npos : good.rfind("xref", startxref - 1);
        size_t trailer = good.rfind("trailer");
        if (good.empty() || xref == std::string::npos || trailer == std::string::npos) {
            ADD_FAILURE() << "the written PDF has no cross-reference table to damage";
            return rows;
        }
        rows.push_back({"written/good.pdf", good, {}, true});
        rows.push_back({"damaged/truncated.pdf", good.substr(0, good.size() * 3 / 5), {}});
        rows.push_back({"damaged/no-startxref.pdf", good.substr(0, startxref), {}});
        // One bit of an offset digit in the entry of object 1.
        std::string flipped = good;
        size_t entry = flipped.find(" 00000 n", xref);
        if (entry != std::string::npos) {
            flipped[entry - 3] ^= 0x01;
            rows.push_back({"damaged/xref-byte-flipped.pdf", flipped, {}});
        }
        // An update section whose /Prev names itself.
        size_t open = good.find("<<", trailer), close = good.find(">>", trailer);
        if (open != std::string::npos && close != std::string::npos) {
            std::string loop = good;
            if (loop.back() != '\n' && loop.back() != '\r')
                loop += '\n';
            std::string at = std::to_string(loop.size());
            loop += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< " + good.substr(open + 2, close - open - 2) +
                " /Prev " + at + " >>\nstartxref\n" + at + "\n%%EOF\n";
            rows.push_back({"damaged/prev-loop.pdf", loop, {}});
        }
        // Legal structures hostile to an update or a copy: every export succeeds and keeps every page.
        for (const auto &variant : hostile_structure::foreignInfoVariants())
            rows.push_back({"hostile/" + variant.name + ".pdf", variant.bytes, {}, true, 3});
        for (const auto &variant : hostile_structure::brokenParentVariants())
            rows.push_back({"hostile/" + variant.name + ".pdf", variant.bytes, {}, true, 3});
        rows.push_back(
            {"hostile/flat-tree.pdf", hostile_structure::flatTree(kFlatTreePages), {}, true, kFlatTreePages});
        return rows;
    }

    fs::path root;
};

int qpdfCheck(const std::string &path, const Passwords &p)
{
    const std::string &password = p.owner.empty() ? p.user : p.owner;
    return run("qpdf --check --password=" + quote(password) + " " + quote(path) + " >/dev/null").exit_code;
}

int pageCount(const std::string &path, const Passwords &p)
{
    const std::string &password = p.owner.empty() ? p.user : p.owner;
    auto r = run("qpdf --show-npages --password=" + quote(password) + " " + quote(path));
    return r.exit_code == 0 ? std::atoi(r.output.c_str()) : -1;
}

// One export on a fresh copy of the row's file; what went wrong, empty when
// nothing did.  `succeeded` tells whether the export reported success.
std::string check(const fs::path &folder, const Row &row, Export which, bool &succeeded)
{
    std::vector<std::string> problems;
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path source = folder / "source.pdf";
    write_file(source, row.bytes);
    const std::string out = (folder / (which == ToText ? "out.txt" : which == ToPs ? "out.ps" : "out.pdf")).string();
    const std::set<std::string> before = listing(folder);
    const char *owner = row.passwords.owner.c_str(), *user = row.passwords.user.c_str();
    const std::string src = source.string();

    int result = inChild([&]() -> int {
        switch (which) {
        case StampAndInfo:
            return bind<StampAndInfoFn>("PdfStampAndInfo")(src.c_str(), owner, user, 1, "Stamp [\\p/\\P]", 0xFF0000, 18,
                                                           -1, 0, 0, 0, 0, "A title", "An author", "A subject", nullptr,
                                                           "Folivane tests", nullptr);
        case Stamp:
            return bind<StampFn>("PdfStamp")(src.c_str(), owner, user, 1, "Page \\p of \\P", 0x0000FF, 24, -1, 0, 0, 0,
                                             0);
        case ToText:
            return bind<ToTextFn>("PdfToText")(src.c_str(), out.c_str(), 1, 1);
        case ToPs:
            return bind<ToPsFn>("PdfToPs")(src.c_str(), out.c_str(), 3, 0, 0, 0, 0, 1, 1, 0);
        case Extract:
            return bind<ExtractFn>("PdfExtractPages")(src.c_str(), out.c_str(), "1-", 0, owner, user, 0, 0);
        }
        return 0;
    });
    if (result == -1)
        return "the call crashed";
    if (result == -2)
        return "the call did not return within its time limit";

    const std::string after = read_file(source);
    const bool isStamp = which == Stamp || which == StampAndInfo;
    // PdfToPs returns 0 when done; the others a count or 1, 0 on failure.
    succeeded = which == ToPs ? result == 0 : result != 0;
    if (row.mustSucceed && !succeeded)
        problems.push_back("the call failed (returned " + std::to_string(result) + ")");
    std::set<std::string> expected = before;
    if (!isStamp && succeeded)
        expected.insert(fs::path(out).filename().string());
    if (listing(folder) != expected) {
        std::string names;
        for (const std::string &n : listing(folder))
            names += " " + n;
        problems.push_back("the folder holds" + names + " after the call (returned " + std::to_string(result) + ")");
    }
    if (!isStamp || !succeeded) {
        if (after != row.bytes)
            problems.push_back(std::string(isStamp ? "a failed stamp" : "a reading call") + " changed the source (" +
                               std::to_string(row.bytes.size()) + " -> " + std::to_string(after.size()) + " bytes)");
    } else {
        if (after.size() <= row.bytes.size() || after.compare(0, row.bytes.size(), row.bytes) != 0)
            problems.push_back("the stamp did not keep the old bytes as the start of the file");
        // Clean where the source was clean; else only the old bytes are required.
        const fs::path original = folder / "original.pdf";
        write_file(original, row.bytes);
        int sourceCheck = qpdfCheck(original.string(), row.passwords);
        fs::remove(original);
        int stampedCheck = qpdfCheck(src, row.passwords);
        if (sourceCheck == 0 && stampedCheck != 0)
            problems.push_back("qpdf --check exits " + std::to_string(stampedCheck) + " on the stamped file");
    }
    // Where the row knows its pages, none is lost.
    const std::string written = isStamp ? src : which == Extract ? out : std::string();
    if (row.pages > 0 && succeeded && !written.empty() && pageCount(written, row.passwords) != row.pages)
        problems.push_back("the " + std::string(isStamp ? "stamped file" : "extracted file") + " has " +
                           std::to_string(pageCount(written, row.passwords)) + " pages, not " +
                           std::to_string(row.pages));
    std::string text;
    for (const std::string &p : problems)
        text += (text.empty() ? "" : "; ") + p;
    return text;
}

TEST_F(CorpusSafetyTest, EveryExportOverEveryFileKeepsTheUsersFiles)
{
    if (!testutil::have_tool("qpdf"))
        GTEST_SKIP() << "qpdf not installed";
    std::vector<Row> rows = damagedRows();
    const fs::path corpus = testutil::shared_dir() / "corpus" / "pdf";
    const bool haveCorpus = !testutil::shared_dir().empty() && fs::is_directory(corpus);
    if (haveCorpus) {
        const auto passwords = readPasswords(corpus / "SOURCES.txt");
        std::vector<std::string> names;
        for (const auto &entry : fs::recursive_directory_iterator(corpus)) {
            std::string ext = entry.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (entry.is_regular_file() && ext == ".pdf")
                names.push_back(entry.path().lexically_relative(corpus).generic_string());
        }
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            auto p = passwords.find(name);
            // The corpus files are small (under 100 KB), so every export, the
            // PostScript one too, runs on each of them.
            rows.push_back({name, read_file(corpus / name), p == passwords.end() ? Passwords() : p->second});
        }
    }

    int stamped = 0;
    for (const Row &row : rows) {
        for (Export which : {StampAndInfo, Stamp, ToText, ToPs, Extract}) {
            const std::string exportName = kExportNames[which];
            bool succeeded = false;
            std::string problem = check(root / "work", row, which, succeeded);
            if (succeeded && (which == Stamp || which == StampAndInfo) && row.name.rfind("written/", 0) != 0)
                ++stamped;
            bool known = kKnownFailures.count({row.name, exportName}) != 0;
            if (!problem.empty() && !known)
                ADD_FAILURE() << row.name << " / " << exportName << ": " << problem;
            if (problem.empty() && known)
                ADD_FAILURE() << row.name << " / " << exportName
                              << " now keeps the files safe: take it off the known failures";
        }
    }
    if (haveCorpus) {
        EXPECT_GT(stamped, 30) << "few corpus files took a stamp: the calls may not be reaching the library";
    } else {
        GTEST_SKIP() << "the shared PDF corpus is not at ../shared/corpus/pdf: only the damaged files were run";
    }
}

}  // namespace

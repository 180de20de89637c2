// A user's files through the five exports: sources that are only read stay
// byte-identical (also read-only ones), outputs appear whole or not at all,
// an output that is the source is refused, and a stamp is appended whole or
// not at all (damaged files, full disks).  Reached through the shared
// library, as a program loading it would.
#include "export_libraries.h"
#include "child_process.h"
#include "test_util.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testutil::in_child;
using testutil::listing;
using testutil::quote;
using testutil::read_file;
using testutil::run;
using testutil::write_file;

namespace {

using export_libraries::ExtractFn;
using export_libraries::StampFn;
using export_libraries::ToPsFn;
using export_libraries::ToTextFn;

void *library() { return export_libraries::vexil(); }
using export_libraries::bind;

// The exports with the arguments the tests vary.
int stamp(const std::string &pdf, const char *owner = "", const char *user = "")
{
    return bind<StampFn>("PdfStamp")(pdf.c_str(), owner, user, 1, "Stamp [\\p/\\P]", 0x0000FF, 24, -1, 0, 0, 0, 0);
}
int toText(const std::string &pdf, const std::string &out)
{
    return bind<ToTextFn>("PdfToText")(pdf.c_str(), out.c_str(), 1, 1);
}
// 0 done; paper 0 reads the first page's size.
int toPs(const std::string &pdf, const std::string &out)
{
    return bind<ToPsFn>("PdfToPs")(pdf.c_str(), out.c_str(), 3, 0, 0, 0, 0, 1, 1, 0);
}
int extract(const std::string &pdf, const std::string &out, const char *range = "1-", const char *owner = "",
            const char *user = "")
{
    return bind<ExtractFn>("PdfExtractPages")(pdf.c_str(), out.c_str(), range, 0, owner, user, 0, 0);
}

int qpdfCheck(const std::string &path, const std::string &password, std::string *output)
{
    auto r = run("qpdf --check --password=" + quote(password) + " " + quote(path));
    if (output)
        *output = r.output;
    return r.exit_code;
}

class FileSafetyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(library(), nullptr) << dlerror();
        dir = fs::temp_directory_path() /
            ("vexil-safety-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::all);  // the unprivileged child writes here too
    }
    void TearDown() override
    {
        run("umount " + quote((dir / "disk").string()) + " 2>/dev/null");
        run("chmod -R u+w " + quote(dir.string()));
        fs::remove_all(dir);
    }

    // A PDF of `pages` pages written by the library's own writer.
    std::string writePdf(const std::string &name, int pages)
    {
        return export_libraries::writeBoxesPdf((dir / name).string(), pages);
    }

    // The same PDF without its final end-of-line (as some producers write).
    std::string writePdfWithoutFinalEol(const std::string &name, int pages)
    {
        std::string path = writePdf(name, pages);
        std::string bytes = read_file(path);
        while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
            bytes.pop_back();
        write_file(path, bytes);
        return path;
    }

    fs::path dir;
};

// ---- outputs onto the source ------------------------------------------------

TEST_F(FileSafetyTest, OutputThatIsTheSourceIsRefused)
{
    std::string source = writePdf("x.pdf", 3);
    const std::string before = read_file(source);
    fs::create_symlink(source, dir / "link.pdf");
    fs::create_hard_link(source, dir / "hard.pdf");
    std::string dotted = (dir / "." / "x.pdf").string();
    const std::vector<std::string> outputs = {source, dotted, (dir / "link.pdf").string(), (dir / "hard.pdf").string()};
    for (const std::string &out : outputs) {
        SCOPED_TRACE(out);
        EXPECT_EQ(extract(source, out, "1-3"), 0);
        EXPECT_EQ(read_file(source), before);
        EXPECT_EQ(toText(source, out), 0);
        EXPECT_EQ(read_file(source), before);
        EXPECT_NE(toPs(source, out), 0);
        EXPECT_EQ(read_file(source), before);
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.pdf"));
    EXPECT_EQ(listing(dir), (std::set<std::string> {"x.pdf", "link.pdf", "hard.pdf"}));
}

// ---- outputs whole or not at all --------------------------------------------

// A file-size limit makes every write past it fail (EFBIG): the export
// fails, an existing output keeps its old bytes and no temporary file is left.
TEST_F(FileSafetyTest, FailedWriteLeavesNoPartialOutput)
{
    std::string source = writePdf("src.pdf", 40);
    const std::string before = read_file(source);
    const std::string old = "old bytes of the output\n";
    struct Case {
        const char *name;
        std::function<int(const std::string &)> call;
        rlim_t limit;  // below the output's size
        bool failed(int result) const { return std::string(name) == "ps" ? result != 0 : result == 0; }
    };
    const std::vector<Case> cases = {
        {"pdf", [&](const std::string &out) { return extract(source, out); }, 600},
        {"txt", [&](const std::string &out) { return toText(source, out); }, 16},  // 40 form feeds
        {"ps", [&](const std::string &out) { return toPs(source, out); }, 600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string fresh = (dir / (std::string("fresh.") + c.name)).string();
        std::string existing = (dir / (std::string("existing.") + c.name)).string();
        write_file(existing, old);
        int result = in_child([&] { return c.call(fresh); }, false, c.limit);
        EXPECT_TRUE(c.failed(result)) << result;
        EXPECT_FALSE(fs::exists(fresh));
        result = in_child([&] { return c.call(existing); }, false, c.limit);
        EXPECT_TRUE(c.failed(result)) << result;
        EXPECT_EQ(read_file(existing), old);
        // Without the limit the same call succeeds and replaces the output.
        EXPECT_FALSE(c.failed(c.call(existing)));
        EXPECT_NE(read_file(existing), old);
        fs::remove(existing);
    }
    EXPECT_EQ(read_file(source), before);
    EXPECT_EQ(listing(dir), (std::set<std::string> {"src.pdf"}));
}

TEST_F(FileSafetyTest, WriteFailureOnDeviceIsReported)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    std::string source = writePdf("src.pdf", 2);
    EXPECT_EQ(extract(source, "/dev/full"), 0);
    EXPECT_EQ(toText(source, "/dev/full"), 0);
    EXPECT_NE(toPs(source, "/dev/full"), 0);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    // A device that takes everything is written directly.
    EXPECT_EQ(extract(source, "/dev/null"), 1);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(FileSafetyTest, ReplacedOutputKeepsItsPermissions)
{
    std::string source = writePdf("src.pdf", 1);
    std::string out = (dir / "out.pdf").string();
    write_file(out, "old");
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(extract(source, out), 1);
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(run("qpdf --check " + quote(out)).exit_code, 0);
}

// A file under a new name gets the mode any new file gets (0666 less the
// umask), as with the other tools a user runs, not its owner's alone.
TEST_F(FileSafetyTest, NewOutputsTakeTheUmask)
{
    std::string source = writePdf("src.pdf", 1);
    const mode_t old = umask(022);
    const std::string text = (dir / "new.txt").string(), pdf = (dir / "new.pdf").string(),
                      ps = (dir / "new.ps").string();
    const int results[] = {toText(source, text), extract(source, pdf), toPs(source, ps)};
    umask(old);
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(results[2], 0);
    for (const std::string &out : {text, pdf, ps}) {
        struct stat info;
        ASSERT_EQ(::stat(out.c_str(), &info), 0) << out;
        EXPECT_EQ(info.st_mode & 07777, 0644u) << out;
    }
}

// ---- sources that are only read --------------------------------------------

TEST_F(FileSafetyTest, ReadingCallsNeverWriteTheSource)
{
    // No final end-of-line: an update writer opened on it used to add one.
    std::string source = writePdfWithoutFinalEol("noeol.pdf", 2);
    const std::string before = read_file(source);
    EXPECT_EQ(toPs(source, (dir / "a.ps").string()), 0);
    EXPECT_EQ(extract(source, (dir / "a.pdf").string()), 1);
    EXPECT_EQ(toText(source, (dir / "a.txt").string()), 1);
    EXPECT_EQ(read_file(source), before);
}

// A read-only file (also in a read-only folder) converts and extracts; the
// stamp, which must write, refuses it untouched.  Run as an unprivileged
// user, for whom the modes hold.
TEST_F(FileSafetyTest, ReadOnlySourcesConvert)
{
    fs::create_directories(dir / "ro");
    std::string source = writePdf("ro/locked.pdf", 2);
    const std::string before = read_file(source);
    fs::permissions(source, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir / "ro",
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec);
    std::string out = dir.string();
    EXPECT_EQ(in_child([&] { return toPs(source, out + "/a.ps"); }, true), 0);
    EXPECT_EQ(in_child([&] { return extract(source, out + "/a.pdf"); }, true), 1);
    EXPECT_EQ(in_child([&] { return toText(source, out + "/a.txt"); }, true), 1);
    EXPECT_EQ(in_child([&] { return stamp(source); }, true), 0);
    EXPECT_EQ(read_file(source), before);
    EXPECT_EQ(run("qpdf --check " + quote(out + "/a.pdf")).exit_code, 0);
    EXPECT_GT(fs::file_size(out + "/a.ps"), 0u);
}

// ---- stamps on damaged files -------------------------------------------------

// Files whose cross-reference table the reading library has to rebuild take
// no update: refused, untouched.
TEST_F(FileSafetyTest, StampRefusesFilesWithRebuiltCrossReferences)
{
    std::string good = writePdf("good.pdf", 2);
    const std::string bytes = read_file(good);
    size_t startxref = bytes.rfind("startxref");
    ASSERT_NE(startxref, std::string::npos);
    size_t xref = bytes.rfind("xref\r", startxref - 1);
    ASSERT_NE(xref, std::string::npos);
    std::map<std::string, std::string> damaged;
    damaged["no-startxref.pdf"] = bytes.substr(0, startxref);
    damaged["startxref-minus-one.pdf"] = bytes.substr(0, startxref) + "startxref\r-1\r%%EOF\r\n";
    damaged["startxref-wrong.pdf"] =
        bytes.substr(0, startxref) + "startxref\r" + std::to_string(xref + 7) + "\r%%EOF\r\n";
    std::string badEntry = bytes;
    size_t entry = badEntry.find(" 00000 n", xref);
    ASSERT_NE(entry, std::string::npos);
    badEntry.replace(entry - 10, 10, "0000000003");  // object 1 does not start there
    damaged["bad-entry.pdf"] = badEntry;
    for (const auto &d : damaged) {
        SCOPED_TRACE(d.first);
        std::string path = (dir / d.first).string();
        write_file(path, d.second);
        EXPECT_EQ(stamp(path), 0);
        EXPECT_EQ(read_file(path), d.second);
        // Reading calls still work on them.
        EXPECT_EQ(toText(path, (dir / "out.txt").string()), 1);
    }
}

// Every object of an update starts on a line of its own, also after a file
// that does not end with an end-of-line; an update writes nothing until
// something changed.
TEST_F(FileSafetyTest, AppendedObjectsStartLines)
{
    std::string source = writePdfWithoutFinalEol("noeol.pdf", 3);
    const std::string before = read_file(source);
    ASSERT_EQ(stamp(source), 1);
    std::string after = read_file(source);
    ASSERT_EQ(after.compare(0, before.size(), before), 0);
    std::string appended = after.substr(before.size());
    std::regex header("([0-9]+) ([0-9]+) obj");
    int headers = 0;
    for (auto it = std::sregex_iterator(appended.begin(), appended.end(), header); it != std::sregex_iterator(); ++it) {
        size_t at = static_cast<size_t>(it->position());
        if (at > 0 && (appended[at - 1] >= '0' && appended[at - 1] <= '9'))
            continue;  // inside a longer number
        ++headers;
        char before = at == 0 ? 'x' : appended[at - 1];
        EXPECT_TRUE(before == '\n' || before == '\r') << "object " << it->str() << " at " << at;
    }
    EXPECT_GT(headers, 5);
    EXPECT_TRUE(appended[0] == '\n' || appended[0] == '\r');
    EXPECT_EQ(run("qpdf --check " + quote(source)).exit_code, 0);
}

// ---- AES-256 sources ---------------------------------------------------------

TEST_F(FileSafetyTest, Aes256SourcesAreReadButNotUpdated)
{
    fs::path corpus = testutil::shared_dir() / "corpus" / "pdf";
    if (testutil::shared_dir().empty())
        GTEST_SKIP() << "corpus not present";
    struct Case {
        const char *file, *password;
    };
    const Case cases[] = {
        {"qpdf/c-r5-in.pdf", "user3"}, {"qpdf/enc-XI-R6,V5,O=master.pdf", ""}, {"pypdf/r6-both-passwords.pdf", "foo"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        fs::path source = dir / "aes256.pdf";
        fs::copy_file(corpus / c.file, source, fs::copy_options::overwrite_existing);
        const std::string before = read_file(source);
        std::string out = (dir / "out.pdf").string();
        EXPECT_EQ(extract(source.string(), out, "1", "", c.password), 1);
        EXPECT_EQ(run("qpdf --check " + quote(out)).exit_code, 0);
        if (!*c.password) {
            // The PostScript and text calls take no password.
            EXPECT_EQ(toPs(source.string(), (dir / "out.ps").string()), 0);
            EXPECT_EQ(toText(source.string(), (dir / "out.txt").string()), 1);
        }
        EXPECT_EQ(stamp(source.string(), c.password, c.password), 0);
        EXPECT_EQ(read_file(source), before);
    }
}

// ---- full disk ---------------------------------------------------------------

// On a 64 KiB file system a stamp that does not fit fails and leaves the file
// as it was; extraction and conversions fail without leaving anything.
TEST_F(FileSafetyTest, FullDiskOnSmallFileSystem)
{
    fs::path disk = dir / "disk";
    fs::create_directories(disk);
    if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    std::string big = writePdf("big.pdf", 40);
    fs::path source = disk / "src.pdf";
    fs::copy_file(big, source);
    // Fill the disk up to a few kilobytes.
    std::string filler(static_cast<size_t>(64 * 1024) - fs::file_size(source) - 6 * 1024, 'f');
    write_file(disk / "filler", filler);
    const std::string before = read_file(source);
    EXPECT_EQ(stamp(source.string()), 0);
    EXPECT_EQ(read_file(source), before);
    // Not a block left for the new files.
    {
        FILE *f = fopen((disk / "filler2").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string block(4096, 'f');
        while (fwrite(block.data(), 1, block.size(), f) == block.size() && fflush(f) == 0) { }
        fclose(f);
    }
    EXPECT_EQ(extract(source.string(), (disk / "out.pdf").string()), 0);
    EXPECT_EQ(toText(source.string(), (disk / "out.txt").string()), 0);
    EXPECT_NE(toPs(source.string(), (disk / "out.ps").string()), 0);
    EXPECT_EQ(read_file(source), before);
    EXPECT_EQ(listing(disk), (std::set<std::string> {"src.pdf", "filler", "filler2"}));
    // With room again the stamp succeeds.
    fs::remove(disk / "filler");
    fs::remove(disk / "filler2");
    EXPECT_EQ(stamp(source.string()), 1);
    EXPECT_EQ(qpdfCheck(source.string(), "", nullptr), 0);
}

}  // namespace

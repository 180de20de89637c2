// What a source or an output that is not an ordinary, settled file does to
// a caller of the five exports: a FIFO or a device as the source is refused
// without blocking, a FIFO as the output with no reader is refused at once,
// a reader leaving a pipe fails the call instead of killing the process,
// a source that changes while it is read fails the call, and a PDF whose
// cross-references send the reading library round in circles fails it too,
// as does one whose object stream would keep it reading past its end.
// Every call runs in a child process under a time limit, so that a call
// that blocks or hangs fails the test instead of stopping it.
#include "export_libraries.h"
#include "mesh_pdf.h"
#include "pdf_objects.h"
#include "test_util.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testutil::read_file;
using testutil::write_file;

namespace {

using export_libraries::bind;

// ---- the exports, each with its failure value --------------------------------

struct Export {
    const char *name;
    std::function<int(const std::string &source, const std::string &output)> call;
    bool psCodes;  // PdfToPs: 0 done, nonzero failure; the others 1 done, 0 failure
    bool writesOutput;
    bool failed(int result) const { return psCodes ? result != 0 : result == 0; }
    // The call in a child: 100 when it failed, 101 when it succeeded.
    int failedInChild(const std::string &source, const std::string &output) const
    {
        return failed(call(source, output)) ? kFailed : kSucceeded;
    }
    static constexpr int kFailed = 100, kSucceeded = 101;
};

const std::vector<Export> &exportsTable()
{
    static const std::vector<Export> table = {
        {"PdfToText",
         [](const std::string &s, const std::string &o) {
             return bind<export_libraries::ToTextFn>("PdfToText")(s.c_str(), o.c_str(), 2, 1);
         },
         false, true},
        {"PdfToPs",
         [](const std::string &s, const std::string &o) {
             return bind<export_libraries::ToPsFn>("PdfToPs")(s.c_str(), o.c_str(), 3, 0, 0, 0, 0, 1, 1, 0);
         },
         true, true},
        {"PdfExtractPages",
         [](const std::string &s, const std::string &o) {
             return bind<export_libraries::ExtractFn>("PdfExtractPages")(s.c_str(), o.c_str(), "1-", 0, "", "", 0, 0);
         },
         false, true},
        {"PdfStamp",
         [](const std::string &s, const std::string &) {
             return bind<export_libraries::StampFn>("PdfStamp")(s.c_str(), "", "", 1, "Stamp", 0xFF, 12, -1, 0, 0, 0,
                                                                0);
         },
         false, false},
        {"PdfStampAndInfo",
         [](const std::string &s, const std::string &) {
             return bind<export_libraries::StampAndInfoFn>("PdfStampAndInfo")(
                 s.c_str(), "", "", 1, "Stamp", 0xFF, 12, -1, 0, 0, 0, 0, "T", "A", "S", "K", "C", "P");
         },
         false, false},
    };
    return table;
}

// ---- a child process under a time limit --------------------------------------

struct ChildEnd {
    bool timedOut = false;
    bool exited = false;
    int code = -1;  // exit code when exited
    int signal = 0;  // the signal that ended it otherwise
    double cpuSeconds = 0;  // the child's user and system time
};

// Starts fn in a child; its result (0..127) is the child's exit code.
pid_t startChild(const std::function<int()> &fn)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(300);  // a last resort should the parent be gone
        _exit(fn() & 0x7F);
    }
    return pid;
}

ChildEnd waitChild(pid_t pid, double seconds)
{
    ChildEnd end;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    struct rusage usage = {};
    for (;;) {
        pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            end.timedOut = true;
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    end.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return end;
}

ChildEnd runChild(const std::function<int()> &fn, double seconds = 60) { return waitChild(startChild(fn), seconds); }

std::string describe(const ChildEnd &end)
{
    if (end.timedOut)
        return "still running at the time limit (blocked or hanging)";
    if (!end.exited)
        return "killed by signal " + std::to_string(end.signal);
    return "returned " + std::to_string(end.code) + " after " + std::to_string(end.cpuSeconds) + " s of CPU";
}

// ---- test documents -----------------------------------------------------------

// A PDF of `pages` pages with `lines` lines of text each (Helvetica), in a
// classic cross-reference table.  padding > 0 puts an unused stream of that
// many bytes first, so that the pages come after it in the file.
std::string textPdf(int pages, int lines, size_t padding = 0)
{
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    auto object = [&](const std::string &body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const int firstPage = 4 + (padding ? 1 : 0);
    std::string kids;
    for (int p = 0; p < pages; ++p)
        kids += std::to_string(firstPage + 2 * p) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    if (padding)
        object("<< /Length " + std::to_string(padding) + " >>\nstream\n" + std::string(padding, 'x') + "\nendstream");
    for (int p = 0; p < pages; ++p) {
        std::string content = "BT /F1 9 Tf 36 760 Td 11 TL\n";
        for (int l = 0; l < lines; ++l)
            content += "(Page " + std::to_string(p + 1) + " line " + std::to_string(l + 1) +
                ": the quick brown fox jumps over the lazy dog) '\n";
        content += "ET\n";
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents " +
               std::to_string(firstPage + 2 * p + 1) + " 0 R >>");
        object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[32];
        snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// A page tree whose every inner node names the next node twice among its
// kids, 40 levels deep, with no page at the bottom: looking for page 1,
// Poppler walks all 2^40 paths, fetching every node again on each.  Its
// own pdftotext never ends on it.
std::string pageTreeLoopPdf()
{
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    const int depth = 40;
    for (int level = 0; level < depth; ++level) {
        std::string next = std::to_string(3 + level) + " 0 R";
        objects.push_back("<< /Type /Pages /Count 1 /Kids [" + next + " " + next + "] >>");
    }
    objects.push_back("<< /Type /Pages /Count 0 /Kids [] >>");
    return pdf_objects::pdfFromObjects(objects);
}

// A one-page file whose first object is a linearization dictionary claiming
// two billion pages (and the file's true length, so Poppler believes it):
// Poppler's page count is that claim, and its pdftotext runs through every
// page for hours.
std::string linearizedCountPdf()
{
    std::string text;
    for (size_t claimed = 0;;) {
        char lin[128];
        snprintf(lin, sizeof lin, "<< /Linearized 1 /L %010zu /N 2000000000 /O 4 /E 0 /H [0 0] /T 0 >>", claimed);
        text = pdf_objects::pdfFromObjects({lin, "<< /Type /Catalog /Pages 3 0 R >>",
                                            "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                                            "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Contents 5 0 R "
                                            "/Resources << /Font << /F1 6 0 R >> >> >>",
                                            "<< /Length 37 >>\nstream\nBT /F1 12 Tf 20 100 Td (Alone) Tj ET\nendstream",
                                            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                                           "", "%PDF-1.5\n", 2);
        if (text.size() == claimed)
            return text;
        claimed = text.size();
    }
}

// The data of an object stream holding a catalog, a page tree and a page
// (numbered from `number`; /FlateDecode when `compressed`).  The header gives
// the objects' offsets `shift` characters further on than they are (0 in a
// sound stream), and the catalog's /Pages names `pagesRef`.
struct ObjectStreamData {
    std::string data;
    size_t first;  // the header's length
    std::string filter;
};

ObjectStreamData objectStreamData(unsigned long long shift, bool compressed, const std::string &pagesRef,
                                  int number = 1)
{
    const std::string n1 = std::to_string(number + 1), n2 = std::to_string(number + 2);
    const std::string objects[] = {"<< /Type /Catalog /Pages " + pagesRef + " >>",
                                   "<< /Type /Pages /Kids [" + n2 + " 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent " + n1 + " 0 R /MediaBox [0 0 200 200] >>"};
    std::string body, header;
    for (int i = 0; i < 3; ++i) {
        header += std::to_string(number + i) + " " + std::to_string(shift + body.size()) + " ";
        body += objects[i] + "\n";
    }
    ObjectStreamData out {header + body, header.size(), ""};
    if (compressed) {
        uLongf size = compressBound(out.data.size());
        std::string packed(size, '\0');
        EXPECT_EQ(compress(reinterpret_cast<Bytef *>(&packed[0]), &size,
                           reinterpret_cast<const Bytef *>(out.data.data()), out.data.size()),
                  Z_OK);
        packed.resize(size);
        out.data = packed;
        out.filter = " /Filter /FlateDecode";
    }
    return out;
}

// Rows of a cross-reference stream with /W [1 4 2]: type, offset or object
// stream, generation or index.
std::string xrefRow(int type, size_t field, int last)
{
    return std::string {static_cast<char>(type),       static_cast<char>(field >> 24),  static_cast<char>(field >> 16),
                        static_cast<char>(field >> 8), static_cast<char>(field & 0xFF), static_cast<char>(last >> 8),
                        static_cast<char>(last & 0xFF)};
}

// A one-page PDF 1.5 whose catalog, page tree and page are in an object
// stream (object 4) as objectStreamData makes it, found through a
// cross-reference stream (object 5).
std::string objectStreamPdf(unsigned long long shift, bool compressed, const std::string &pagesRef)
{
    const ObjectStreamData stream = objectStreamData(shift, compressed, pagesRef);
    std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    const size_t streamOffset = out.size();
    out += "4 0 obj\n<< /Type /ObjStm /N 3 /First " + std::to_string(stream.first) + " /Length " +
        std::to_string(stream.data.size()) + stream.filter + " >>\nstream\n" + stream.data + "\nendstream\nendobj\n";
    const size_t xrefOffset = out.size();
    std::string rows = xrefRow(0, 0, 65535) + xrefRow(2, 4, 0) + xrefRow(2, 4, 1) + xrefRow(2, 4, 2) +
        xrefRow(1, streamOffset, 0) + xrefRow(1, xrefOffset, 0);
    out += "5 0 obj\n<< /Type /XRef /Size 6 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) +
        " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
    return out;
}

// The qpdf options that encrypt a file with an empty user password.
struct Encryption {
    const char *name;
    const char *qpdfOptions;
    bool stampable;  // the stamps refuse a file they could not continue in its encryption (AES-256)
};
const Encryption kEncryptions[] = {
    {"RC4-128", "--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --", true},
    {"AES-128", "--encrypt '' owner 128 --use-aes=y --", true},
    {"AES-256", "--encrypt '' owner 256 --", false},
};

// Runs qpdf `options` on `bytes`; empty when it fails.
std::string qpdfOf(const std::string &bytes, const std::string &options, const std::string &work)
{
    write_file(work + ".in", bytes);
    int code = testutil::run("qpdf --static-id " + options + " " + testutil::quote(work + ".in") + " " +
                             testutil::quote(work + ".out"))
                   .exit_code;
    std::string out = (code == 0 || code == 3) ? read_file(work + ".out") : std::string();
    fs::remove(work + ".in");
    fs::remove(work + ".out");
    return out;
}

// objectStreamPdf's object stream in a file encrypted by qpdf with
// `encryption`: qpdf encrypts the stream (an ordinary stream to it, with
// /N and /First among its keys) with the key of the object it numbers it,
// and an update appended after qpdf's file puts the catalog, the page tree
// and the page (objects 100 to 102) in it, through a cross-reference stream
// (object 103) naming qpdf's /Encrypt and /ID.  Empty when qpdf fails.
std::string encryptedObjectStreamPdf(unsigned long long shift, bool compressed, const Encryption &encryption,
                                     const std::string &work)
{
    const ObjectStreamData stream = objectStreamData(shift, compressed, "101 0 R", 100);
    const std::string plain = pdf_objects::pdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R /Held 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
         "<< /N 3 /First " + std::to_string(stream.first) + " /Length " + std::to_string(stream.data.size()) +
             stream.filter + " >>\nstream\n" + stream.data + "\nendstream"},
        "", "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
    std::string out = qpdfOf(plain,
                             std::string(encryption.qpdfOptions) +
                                 " --object-streams=disable --stream-data=preserve --decode-level=none",
                             work);
    if (out.empty())
        return out;
    // The stream's number in qpdf's file, its cross-reference and trailer.
    const size_t firstKey = out.find("/First " + std::to_string(stream.first));
    const size_t objLine = out.rfind(" 0 obj", firstKey);
    const size_t numberStart = out.rfind('\n', objLine) + 1;
    const int streamNumber = std::stoi(out.substr(numberStart, objLine - numberStart));
    const size_t trailer = out.rfind("trailer");
    const size_t startxref = out.rfind("startxref");
    const std::string prev = out.substr(startxref + 10, out.find('\n', startxref + 10) - startxref - 10);
    auto between = [&](const std::string &from, const std::string &to) {
        size_t at = out.find(from, trailer);
        return out.substr(at, out.find(to, at) - at + to.size());
    };
    const std::string encrypt = between("/Encrypt", " R");
    const std::string id = between("/ID", "]");
    const size_t xrefOffset = out.size();
    std::string rows = xrefRow(2, streamNumber, 0) + xrefRow(2, streamNumber, 1) + xrefRow(2, streamNumber, 2) +
        xrefRow(1, xrefOffset, 0);
    out += "103 0 obj\n<< /Type /XRef /Size 104 /Index [100 4] /W [1 4 2] /Root 100 0 R /Prev " + prev + " " + encrypt +
        " " + id + " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
        "\nendstream\nendobj\nstartxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
    return out;
}

class SourceGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(export_libraries::vexil(), nullptr) << dlerror();
        dir = fs::temp_directory_path() /
            ("vexil-guards-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string &name) const { return (dir / name).string(); }

    std::string fifo(const std::string &name) const
    {
        std::string p = path(name);
        EXPECT_EQ(mkfifo(p.c_str(), 0600), 0);
        return p;
    }

    enum Outcome {
        kHangs,  // Poppler's own tools never end on it: every export fails
        kConverts,  // every export succeeds
        kEnds,  // every export returns
    };

    // Runs the five exports on `bytes`, each in a child with a reading time
    // limit far beyond the child's (a loop that is not cut is not entered),
    // and checks pdftotext's own end within 3 seconds against `outcome`.
    // A failure writes nothing and leaves the source as it was.  Without
    // `stampable`, the stamps are to refuse even a sound file.
    void expectExports(const std::string &bytes, Outcome outcome, bool stampable = true)
    {
        std::string source = path("objstm.pdf");
        write_file(source, bytes);
        if (testutil::have_tool("pdftotext") && testutil::have_tool("timeout")) {
            int code = testutil::run("timeout 3 pdftotext -upw '' " + testutil::quote(source) + " /dev/null").exit_code;
            EXPECT_EQ(code == 124, outcome == kHangs) << "pdftotext: " << code;
        }
        for (const Export &e : exportsTable()) {
            SCOPED_TRACE(e.name);
            write_file(source, bytes);
            std::string out = path("out");
            fs::remove(out);
            ChildEnd end = runChild(
                [&] {
                    setenv("VEXIL_READ_SECONDS", "3600", 1);
                    return e.failedInChild(source, out);
                },
                60);
            if (outcome == kHangs || (outcome == kConverts && !stampable && !e.writesOutput)) {
                EXPECT_TRUE(end.exited && end.code == Export::kFailed) << describe(end);
                EXPECT_EQ(read_file(source), bytes);
                EXPECT_EQ(listing(), (std::set<std::string> {"objstm.pdf"}));
            } else if (outcome == kConverts) {
                EXPECT_TRUE(end.exited && end.code == Export::kSucceeded) << describe(end);
            } else {
                EXPECT_TRUE(end.exited) << describe(end);
            }
        }
        fs::remove(source);
        fs::remove(path("out"));
    }

    std::set<std::string> listing() const
    {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path dir;
};

// ---- sources that are not regular files --------------------------------------

// Opening a FIFO for reading waits for a writer: the exports used to block
// there for ever.  A FIFO, a directory and a character device are each
// refused at once, and nothing is written.
TEST_F(SourceGuardTest, NonRegularSourcesAreRefusedWithoutBlocking)
{
    fs::create_directories(dir / "folder");
    const std::vector<std::string> sources = {fifo("source.fifo"), path("folder"), "/dev/zero"};
    for (const std::string &source : sources) {
        for (const Export &e : exportsTable()) {
            SCOPED_TRACE(source + " " + e.name);
            std::string out = path("out");
            ChildEnd end = runChild([&] { return e.failedInChild(source, out); }, 60);
            EXPECT_TRUE(end.exited && end.code == Export::kFailed) << describe(end);
            EXPECT_FALSE(fs::exists(out));
        }
    }
    EXPECT_TRUE(fs::is_fifo(dir / "source.fifo"));
}

// ---- outputs that are pipes ----------------------------------------------------

// A FIFO that no process reads: opening it for writing would wait for a
// reader for ever; it is refused at once.
TEST_F(SourceGuardTest, FifoOutputWithoutReaderIsRefusedAtOnce)
{
    std::string source = path("src.pdf");
    write_file(source, textPdf(3, 5));
    std::string out = fifo("out.fifo");
    for (const Export &e : exportsTable()) {
        if (!e.writesOutput)
            continue;
        SCOPED_TRACE(e.name);
        ChildEnd end = runChild([&] { return e.failedInChild(source, out); }, 60);
        EXPECT_TRUE(end.exited && end.code == Export::kFailed) << describe(end);
    }
    EXPECT_EQ(listing(), (std::set<std::string> {"src.pdf", "out.fifo"}));
}

// Reads from fd until it has `want` bytes (or the writer closes), waiting at
// most `seconds`; the number of bytes read.
size_t readSome(int fd, size_t want, double seconds)
{
    size_t got = 0;
    char buffer[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (got < want && std::chrono::steady_clock::now() < deadline) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (n == 0 && got > 0)
            break;  // the writer closed
        else if (n == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no writer yet
    }
    return got;
}

// Signal state of the calling thread after an export: 1 when SIGPIPE is
// neither blocked nor pending (as before the call).
int pipeSignalStateRestored()
{
    sigset_t mask, pending;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    sigpending(&pending);
    return !sigismember(&mask, SIGPIPE) && !sigismember(&pending, SIGPIPE);
}

// A reader that takes the first bytes of a long output and leaves: each
// write after that raises SIGPIPE, whose default action ended the calling
// process.  The call fails instead (EPIPE), the process goes on, and its
// signal state is as it was.  The same through "-" with the standard
// output a pipe whose reader is gone.
TEST_F(SourceGuardTest, ReaderLeavingThePipeFailsTheCallAndSparesTheCaller)
{
    std::string source = path("src.pdf");
    write_file(source, textPdf(300, 6));  // far more output than a pipe holds
    std::string out = fifo("out.fifo");
    for (const Export &e : exportsTable()) {
        if (!e.writesOutput)
            continue;
        SCOPED_TRACE(e.name);
        int reader = open(out.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        pid_t pid = startChild([&] {
            close(reader);
            int result = e.failedInChild(source, out);
            return pipeSignalStateRestored() ? result : 102;
        });
        EXPECT_GT(readSome(reader, 1000, 60), 0u);
        close(reader);
        ChildEnd end = waitChild(pid, 120);
        EXPECT_TRUE(end.exited && end.code == Export::kFailed) << describe(end);
    }
    for (const Export &e : exportsTable()) {
        if (std::string(e.name) != "PdfToText")
            continue;
        ChildEnd end = runChild([&] {
            int ends[2];
            if (pipe(ends) != 0)
                return 120;
            close(ends[0]);
            dup2(ends[1], STDOUT_FILENO);
            close(ends[1]);
            int result = e.failedInChild(source, "-");
            return pipeSignalStateRestored() ? result : 102;
        });
        EXPECT_TRUE(end.exited && end.code == Export::kFailed) << "standard output: " << describe(end);
    }
}

// ---- sources that change while they are read ----------------------------------

// The export writes into a FIFO that the test does not read: it stops there
// with the pipe full, part way through the pages.  The source is then cut to
// half its length (a file read at once, and one above the size read at
// once, which is read as the pages need it), and the export runs on: it
// fails, where it used to return success with all or part of the result.
TEST_F(SourceGuardTest, SourceCutWhileReadFailsTheCall)
{
    struct Size {
        const char *name;
        size_t padding;
    };
    const Size sizes[] = {{"read at once", 0}, {"read as needed", size_t(34) << 20}};
    for (const Size &size : sizes) {
        const std::string bytes = textPdf(300, 6, size.padding);
        for (const Export &e : exportsTable()) {
            if (!e.writesOutput)
                continue;
            SCOPED_TRACE(std::string(size.name) + " " + e.name);
            std::string source = path("src.pdf");
            write_file(source, bytes);
            std::string out = path("out.fifo");
            fs::remove(out);
            ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
            int reader = open(out.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
            pid_t pid = startChild([&] {
                close(reader);
                return e.failedInChild(source, out);
            });
            // The first bytes: the export has opened the source and is writing.
            ASSERT_GT(readSome(reader, 1, 60), 0u);
            // Let the pipe fill up, then cut the source while the export waits.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ASSERT_EQ(truncate(source.c_str(), static_cast<off_t>(size.padding + (bytes.size() - size.padding) / 2)),
                      0);
            readSome(reader, SIZE_MAX, 120);  // until the export closes its end
            close(reader);
            ChildEnd end = waitChild(pid, 120);
            EXPECT_TRUE(end.exited && end.code == Export::kFailed) << describe(end);
        }
    }
}

// ---- files that keep the reading library busy for ever -----------------------

// Reading is cut after its time limit (VEXIL_READ_SECONDS, set low here):
// every export returns its failure value, writes nothing and leaves the
// file as it was.
TEST_F(SourceGuardTest, EndlessPageTreeWalkEndsWithTheFailureValue)
{
    const std::string bytes = pageTreeLoopPdf();
    std::string source = path("loop.pdf");
    for (const Export &e : exportsTable()) {
        SCOPED_TRACE(e.name);
        write_file(source, bytes);
        std::string out = path("out");
        ChildEnd end = runChild(
            [&] {
                setenv("VEXIL_READ_SECONDS", "1", 1);
                return e.failedInChild(source, out);
            },
            120);
        EXPECT_TRUE(end.exited && end.code == Export::kFailed) << describe(end);
        EXPECT_EQ(read_file(source), bytes);
        EXPECT_EQ(listing(), (std::set<std::string> {"loop.pdf"}));
    }
}

// A claimed page count is not walked: the page tree's own count (one page)
// is used, and the calls finish at once with that page.
TEST_F(SourceGuardTest, ClaimedPageCountIsNotWalked)
{
    std::string source = path("lin.pdf");
    write_file(source, linearizedCountPdf());
    for (const Export &e : exportsTable()) {
        if (!e.writesOutput)
            continue;
        SCOPED_TRACE(e.name);
        std::string out = path("out");
        fs::remove(out);
        ChildEnd end = runChild([&] { return e.failedInChild(source, out); }, 60);
        EXPECT_TRUE(end.exited && end.code == Export::kSucceeded) << describe(end);
        if (std::string(e.name) == "PdfToText") {
            EXPECT_EQ(read_file(out), "Alone\n\n\f");
        } else if (std::string(e.name) == "PdfExtractPages") {
            EXPECT_EQ(testutil::run("qpdf --show-npages " + testutil::quote(out)).output, "1\n");
        }
    }
}

// An object stream's header may give its first object any offset: Poppler
// skips characters one by one up to it, on past the end of the data, and
// an offset near 2^63 never ends.  Its own pdftotext hangs on these files
// during the open, and they keep no time limit busy (nothing is read from
// the file meanwhile).  Every export returns its failure value at once,
// writes nothing and leaves the file as it was; the same file with a sound
// header (and one whose offset lies just past the data) still converts.
TEST_F(SourceGuardTest, ObjectStreamReadPastItsEndFailsTheCall)
{
    const unsigned long long endless = 9000000000000000000ULL;
    struct Case {
        const char *name;
        unsigned long long shift;
        bool compressed;
        std::string pagesRef;
        bool hangs;  // Poppler's own tools never end on it
    };
    const Case cases[] = {
        {"pages naming the object stream", endless, false, "4 0 R", true},
        {"compressed", endless, true, "4 0 R", true},
        {"sound page tree", endless, true, "2 0 R", true},
        {"offsets of 2^33", 1ULL << 33, true, "2 0 R", true},
        {"sound", 0, true, "2 0 R", false},
        {"just past the data", 2000, false, "2 0 R", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectExports(objectStreamPdf(c.shift, c.compressed, c.pagesRef),
                      c.hangs            ? kHangs
                          : c.shift == 0 ? kConverts
                                         : kEnds);
    }
}

// The same object streams in encrypted files: read undecrypted, the header
// says nothing, so it is read decrypted with the object's key as Poppler
// reads it.  Files qpdf writes with object streams, encrypted each way, still
// convert.
TEST_F(SourceGuardTest, EncryptedObjectStreamReadPastItsEndFailsTheCall)
{
    if (!testutil::have_tool("qpdf"))
        GTEST_SKIP() << "qpdf is not installed";
    const unsigned long long endless = 9000000000000000000ULL;
    struct Case {
        const char *name;
        unsigned long long shift;
        bool compressed;
        Outcome outcome;
    };
    const Case cases[] = {
        {"endless", endless, false, kHangs},
        {"endless, compressed", endless, true, kHangs},
        {"offsets of 2^33, compressed", 1ULL << 33, true, kHangs},
        {"sound", 0, false, kConverts},
        {"sound, compressed", 0, true, kConverts},
    };
    for (const Encryption &encryption : kEncryptions) {
        SCOPED_TRACE(encryption.name);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const std::string bytes = encryptedObjectStreamPdf(c.shift, c.compressed, encryption, path("qpdf"));
            ASSERT_FALSE(bytes.empty());
            expectExports(bytes, c.outcome, encryption.stampable);
        }
        SCOPED_TRACE("qpdf's object streams");
        const std::string bytes =
            qpdfOf(textPdf(3, 20), std::string(encryption.qpdfOptions) + " --object-streams=generate", path("qpdf"));
        ASSERT_FALSE(bytes.empty());
        ASSERT_NE(bytes.find("/ObjStm"), std::string::npos);
        expectExports(bytes, kConverts, encryption.stampable);
    }
}

// ---- a cross-reference rebuilt while the file is opened -----------------------

// When Poppler cannot read a file's cross-reference even by rebuilding it,
// it frees that cross-reference and reads the file for another; while it
// does, its document still names the freed one.  The check of streams that
// could be object streams (/N and /First) used to ask that one whether the
// file is encrypted: AddressSanitizer reported a use after free in every
// export, valgrind an invalid read.  Here the section startxref names is such
// a stream and no trailer is anywhere (the first file is 83 bytes; the
// second's header would send Poppler far past its data).  Every export
// returns its failure value, writes nothing and leaves the file as it was.
TEST_F(SourceGuardTest, CrossReferenceRebuiltDuringTheOpenFailsTheCall)
{
    std::string runsOn = "1 9000000000000000000 ";
    uLongf size = compressBound(runsOn.size());
    std::string packed(size, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef *>(&packed[0]), &size, reinterpret_cast<const Bytef *>(runsOn.data()),
                       runsOn.size()),
              Z_OK);
    packed.resize(size);
    const std::string files[] = {
        "%PDF-1.5\n1 0 obj<</N 1/First 0/Length 0>>stream\n\nendstream\nendobj\nstartxref\n9\n%%EOF",
        "%PDF-1.5\n1 0 obj<</Type/XRef/N 1/First 22/Filter/FlateDecode/Length " + std::to_string(packed.size()) +
            ">>stream\n" + packed + "\nendstream\nendobj\nstartxref\n9\n%%EOF\n",
    };
    ASSERT_EQ(files[0].size(), 83u);
    for (const std::string &bytes : files) {
        std::string source = path("rebuilt.pdf");
        for (const Export &e : exportsTable()) {
            SCOPED_TRACE(e.name);
            write_file(source, bytes);
            std::string out = path("out");
            ChildEnd end = runChild([&] { return e.failedInChild(source, out); }, 60);
            EXPECT_TRUE(end.exited && end.code == Export::kFailed) << describe(end);
            EXPECT_EQ(read_file(source), bytes);
            EXPECT_EQ(listing(), (std::set<std::string> {"rebuilt.pdf"}));
        }
    }
}

// ---- work beyond reading: drawing and writing ---------------------------------

// A page whose content never ends in practice: nine levels of forms, each
// drawing the next ten times, the last filling a square (a billion fills)
// beside a line of text on the page itself.  Nothing is fetched while it
// is drawn.
std::string nestedFormsPdf()
{
    const int levels = 9;
    const std::string content = "BT /F1 12 Tf 20 20 Td (Forms) Tj ET /X0 Do";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 5 0 R >> /XObject << /X0 "
        "6 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    for (int level = 0; level < levels; ++level) {
        const bool last = level == levels - 1;
        std::string draw;
        for (int i = 0; i < 10; ++i)
            draw += last ? "0 0 1 1 re f " : "/X Do ";
        const std::string resources = last ? "<< >>" : "<< /XObject << /X " + std::to_string(7 + level) + " 0 R >> >>";
        objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources " + resources + " /Length " +
                          std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream");
    }
    return pdf_objects::pdfFromObjects(objects);
}

// The reading's time limit bounds all the work of a call, not only its
// fetches.  A page that paints a mesh shading costs no fetch while Poppler
// draws it, and its own drawing splits every triangle or patch into up to
// 4096 pieces: a million triangles kept the PostScript export busy for
// hours, writing hundreds of gigabytes, and the text export for minutes;
// so do content streams that draw forms within forms.  With a limit of
// 1 s (about 1.3 s for these one-page files of some kilobytes) every call
// returns within it:
// - the PostScript export at each level returns its failure value and
//   leaves no output, also where the page is drawn as an image;
// - the text export reads and draws nothing of a shading and returns the
//   page's text; content without end fails it like the PostScript export;
// - the page-range copy and the stamps do not draw pages: they copy the
//   content as it is and succeed.
TEST_F(SourceGuardTest, DrawingEndsWithinTheTimeLimit)
{
    struct Case {
        const char *name;
        std::string bytes;
        bool textFails;
    };
    const Case cases[] = {
        {"a million free-form triangles", mesh_pdf::meshPdf({4, 1000000, false, true}), false},
        // A lattice small enough for Poppler to read whole within the limit,
        // a quarter of it at its measured rate (how fast the reading really
        // goes varies some tenfold with the build and the machine's load),
        // then drawn until the limit.
        {"250,000 triangles of a lattice", mesh_pdf::meshPdf({5, 250000, false, true}), false},
        {"a million triangles through a function", mesh_pdf::meshPdf({4, 1000000, true, true}), false},
        {"20,000 Coons patches", mesh_pdf::meshPdf({6, 20000, false, true}), false},
        {"20,000 tensor-product patches", mesh_pdf::meshPdf({7, 20000, false, true}), false},
        // PostScript draws a translucent page as an image, which Poppler's
        // own rasterizer draws: the time it would take is known beforehand.
        {"a million translucent triangles", mesh_pdf::meshPdf({4, 1000000, false, true, true}), false},
        {"a billion fills in forms within forms", nestedFormsPdf(), true},
    };
    const double limitSeconds = 1.0;
    auto toPs = export_libraries::bind<export_libraries::ToPsFn>("PdfToPs");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.bytes.size(), 100000u);
        const std::string source = path("heavy.pdf"), out = path("out");
        // The documented limit: the open, as much again per MiB, a third per page.
        const double bound = limitSeconds * (1 + static_cast<double>(c.bytes.size()) / (1 << 20) + 1.0 / 3);
        // Poppler reads a shading's data whole before it is drawn (twice for
        // PostScript: once to see whether the page needs transparency); the
        // data is counted first, at Poppler's rates in an optimised build,
        // which the sanitizers' allocator slows down.  The drawing stops at
        // the limit.
        const double slack = c.textFails ? 1 : 3;
        // Every PostScript level for the first file, level 2 (the converter's) for the others.
        const std::vector<int> levels = &c == cases ? std::vector<int> {1, 3, 5} : std::vector<int> {3};
        for (int level : levels) {
            SCOPED_TRACE("PostScript level code " + std::to_string(level));
            write_file(source, c.bytes);
            ChildEnd end = runChild(
                [&] {
                    setenv("VEXIL_READ_SECONDS", "1", 1);
                    return toPs(source.c_str(), out.c_str(), level, 0, 0, 0, 0, 1, 1, 0) != 0 ? Export::kFailed
                                                                                              : Export::kSucceeded;
                },
                120);
            EXPECT_TRUE(end.exited && end.code == Export::kFailed) << describe(end);
            EXPECT_LT(end.cpuSeconds, bound + slack) << describe(end);
            EXPECT_EQ(read_file(source), c.bytes);
            EXPECT_EQ(listing(), (std::set<std::string> {"heavy.pdf"}));
        }
        for (const Export &e : exportsTable()) {
            if (std::string(e.name) == "PdfToPs")
                continue;
            SCOPED_TRACE(e.name);
            const bool text = std::string(e.name) == "PdfToText";
            const bool fails = text && c.textFails;
            write_file(source, c.bytes);
            fs::remove(out);
            ChildEnd end = runChild(
                [&] {
                    setenv("VEXIL_READ_SECONDS", "1", 1);
                    return e.failedInChild(source, out);
                },
                120);
            EXPECT_TRUE(end.exited && end.code == (fails ? Export::kFailed : Export::kSucceeded)) << describe(end);
            EXPECT_LT(end.cpuSeconds, bound + (fails ? 1 : 0.5)) << describe(end);
            if (fails) {
                EXPECT_EQ(read_file(source), c.bytes);
                EXPECT_EQ(listing(), (std::set<std::string> {"heavy.pdf"}));
            } else if (text) {
                EXPECT_EQ(read_file(out), c.textFails ? "Forms\n\n\f" : "Mesh\n\n\f");
            } else if (!e.writesOutput) {
                EXPECT_NE(read_file(source), c.bytes);  // stamped in place
            }
        }
        fs::remove(out);
    }
}

// Poppler reads a mesh shading's vertices whole before the page is drawn,
// past any check of the time: 20 million triangles in a file of some
// hundred kilobytes ask it for some 40 s of processor time and 3.6 GB of
// memory, twice in PostScript.  The data is counted before Poppler is given
// it, decrypted as Poppler reads it in an encrypted file: with a limit of
// 2 s the PostScript export fails within the limit's processor time and
// leaves no output, and the text export, which reads no shading, gives the
// page's text at once; so do the copy and the stamps.
TEST_F(SourceGuardTest, MeshDataPastTheLimitIsNotRead)
{
    struct File {
        std::string name;
        std::string bytes;
        bool stampable;
    };
    std::vector<File> files = {{"plain", mesh_pdf::meshPdf({4, 20000000, false, true}), true}};
    if (testutil::have_tool("qpdf")) {
        for (const Encryption &encryption : kEncryptions)
            files.push_back(
                {encryption.name, qpdfOf(files[0].bytes, encryption.qpdfOptions, path("qpdf")), encryption.stampable});
    } else {
        std::cerr << "qpdf is not installed: no encrypted mesh\n";
    }
    const double limitSeconds = 2.0;
    const std::string source = path("mesh.pdf"), out = path("out");
    for (const File &file : files) {
        SCOPED_TRACE(file.name);
        ASSERT_FALSE(file.bytes.empty());
        ASSERT_LT(file.bytes.size(), 1u << 20);
        const double bound = limitSeconds * (1 + static_cast<double>(file.bytes.size()) / (1 << 20) + 1.0 / 3);
        for (const Export &e : exportsTable()) {
            SCOPED_TRACE(e.name);
            const bool fails = std::string(e.name) == "PdfToPs" || (!file.stampable && !e.writesOutput);
            write_file(source, file.bytes);
            fs::remove(out);
            ChildEnd end = runChild(
                [&] {
                    setenv("VEXIL_READ_SECONDS", "2", 1);
                    return e.failedInChild(source, out);
                },
                20);
            EXPECT_TRUE(end.exited && end.code == (fails ? Export::kFailed : Export::kSucceeded)) << describe(end);
            EXPECT_LT(end.cpuSeconds, fails ? bound + 1 : 1.0) << describe(end);
            if (fails) {
                EXPECT_EQ(read_file(source), file.bytes);
                EXPECT_EQ(listing(), (std::set<std::string> {"mesh.pdf"}));
            } else if (std::string(e.name) == "PdfToText") {
                EXPECT_EQ(read_file(out), "Mesh\n\n\f");
            }
        }
    }
}

// Everything a call writes counts against the output limit
// (VEXIL_OUTPUT_LIMIT_MB, in MiB): a text or PostScript file that would
// pass it fails the call and is not left behind; under a larger limit (and
// with the variable not a positive number, 16 GiB) the same files are
// written.
TEST_F(SourceGuardTest, OutputPastItsLimitFailsTheCall)
{
    const std::string bytes = textPdf(250, 80);  // some 1.2 MB of text, 2.9 MB of PostScript
    const std::string source = path("long.pdf");
    write_file(source, bytes);
    struct Case {
        const char *limit;  // null: unset
        bool written;
    };
    const Case cases[] = {{"1", false}, {"64", true}, {"0", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit ? c.limit : "unset");
        for (const Export &e : exportsTable()) {
            if (std::string(e.name) != "PdfToText" && std::string(e.name) != "PdfToPs")
                continue;
            SCOPED_TRACE(e.name);
            const std::string out = path("out");
            fs::remove(out);
            ChildEnd end = runChild([&] {
                if (c.limit)
                    setenv("VEXIL_OUTPUT_LIMIT_MB", c.limit, 1);
                else
                    unsetenv("VEXIL_OUTPUT_LIMIT_MB");
                return e.failedInChild(source, out);
            });
            EXPECT_TRUE(end.exited && end.code == (c.written ? Export::kSucceeded : Export::kFailed)) << describe(end);
            EXPECT_EQ(fs::exists(out), c.written);
            if (c.written) {
                EXPECT_GT(fs::file_size(out), 1u << 20);
            }
            fs::remove(out);
            EXPECT_EQ(listing(), (std::set<std::string> {"long.pdf"}));
        }
    }
    EXPECT_EQ(read_file(source), bytes);
}

}  // namespace

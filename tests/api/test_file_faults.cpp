// Failed writes, exceptions and a killed process in the middle of the
// exports, injected through the output layer's write hook: a stamp is
// appended whole or not at all, new files appear whole or not at all, and no
// exception leaves an export.
#include "api/pdf_document.h"
#include "pdfw_document_seam.h"
#include "child_process.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>

extern "C" {
int PdfStamp(const char *pdfPath, const char *ownerPassword, const char *userPassword, int stampEnabled,
             const char *stampText, int stampColor, int fontSize, int stampPosition, int stampRotation,
             int stampOffsetX, int stampOffsetY, int stampBackground);
int PdfToText(const char *pdfPath, const char *textPath, int layoutMode, int pageBreaks);
int PdfToPs(const char *pdfPath, const char *psPath, int psLevel, int paperType, int paperWidth, int paperHeight,
            int expand, int shrink, int center, int duplex);
int PdfExtractPages(const char *sourcePath, const char *outputPath, const char *pageRange, int encrypt,
                    const char *ownerPassword, const char *userPassword, int keyKind, int permissions);
}

namespace {

using namespace vexil;

namespace fs = std::filesystem;
using testutil::listing;
using testutil::read_file;
using testutil::write_file;

enum class Fault { FAIL, THROW, KILL };

// The injected fault strikes once `budget` bytes were written.
Fault g_fault = Fault::FAIL;
size_t g_budget = 0;
bool g_struck = false;

size_t faultyWrite(const void *bytes, size_t count, FILE *stream)
{
    if (count <= g_budget) {
        g_budget -= count;
        return fwrite(bytes, 1, count, stream);
    }
    size_t part = g_budget;
    g_budget = 0;
    g_struck = true;
    if (part)
        part = fwrite(bytes, 1, part, stream);
    switch (g_fault) {
    case Fault::FAIL:
        return part;
    case Fault::THROW:
        throw std::runtime_error("injected");
    case Fault::KILL:
        fflush(stream);
        raise(SIGKILL);
        return part;
    }
    return part;
}

// Installs the faulty write for one scope.
struct InjectedFault {
    InjectedFault(Fault fault, size_t budget)
    {
        g_fault = fault;
        g_budget = budget;
        g_struck = false;
        pdfw_set_file_write_hook(faultyWrite);
    }
    ~InjectedFault() { pdfw_set_file_write_hook(nullptr); }
};

class FileFaults : public ::testing::Test {
protected:
    // A PDF of `pages` pages with a line of text on each.
    std::string writePdf(const std::string &name, int pages)
    {
        std::string path = dir.file(name);
        pdfw_context *ctx = pdfw_new_document(path.c_str(), 14);
        EXPECT_NE(ctx, nullptr);
        for (int p = 1; p <= pages; ++p) {
            pdfw_begin_page(ctx, 400, 500, 0);
            pdfw_puts(ctx, "2 w 36 36 300 400 re S ");
            pdfw_end_page(ctx);
        }
        pdfw_close(ctx);
        return path;
    }

    int stamp(const std::string &path)
    {
        return PdfStamp(path.c_str(), "", "", 1, "Stamp \\p", 0xFF, 20, -1, 0, 0, 0, 0);
    }

    testutil::TempDir dir;
};

// A stamp whose writes fail at any point leaves the file as it was and
// reports the failure; a whole one passes qpdf.
TEST_F(FileFaults, FailedStampWriteCutsTheUpdateBack)
{
    std::string path = writePdf("x.pdf", 12);
    const std::string before = read_file(path);
    for (size_t budget : {size_t(0), size_t(1), size_t(700), size_t(5000), size_t(20000)}) {
        SCOPED_TRACE(budget);
        bool struck;
        int result;
        {
            InjectedFault fault(Fault::FAIL, budget);
            result = stamp(path);
            struck = g_struck;
        }
        if (!struck) {
            // The whole update fitted: a clean file; start again from the prior bytes.
            EXPECT_EQ(result, 1);
            EXPECT_EQ(testutil::run("qpdf --check " + testutil::quote(path)).exit_code, 0);
            write_file(path, before);
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(read_file(path), before);
    }
}

TEST_F(FileFaults, FailedWritesLeaveNoNewFiles)
{
    std::string source = writePdf("src.pdf", 5);
    const std::string before = read_file(source);
    for (size_t budget : {size_t(0), size_t(100)}) {
        SCOPED_TRACE(budget);
        InjectedFault fault(Fault::FAIL, budget);
        EXPECT_EQ(PdfExtractPages(source.c_str(), dir.file("out.pdf").c_str(), "1-", 0, "", "", 0, 0), 0);
        EXPECT_EQ(PdfToText(source.c_str(), dir.file("out.txt").c_str(), 1, 1), 0);
        EXPECT_NE(PdfToPs(source.c_str(), dir.file("out.ps").c_str(), 3, 0, 0, 0, 0, 1, 1, 0), 0);
    }
    EXPECT_EQ(listing(dir.path()), (std::set<std::string> {"src.pdf"}));
    EXPECT_EQ(read_file(source), before);
}

// An exception thrown under an export is caught there: the export returns its
// failure value, the stamped file keeps its bytes, no new file is left.
TEST_F(FileFaults, NoExceptionLeavesAnExport)
{
    std::string source = writePdf("src.pdf", 12);
    const std::string before = read_file(source);
    {
        InjectedFault fault(Fault::THROW, 300);
        EXPECT_NO_THROW(EXPECT_EQ(stamp(source), 0));
        EXPECT_TRUE(g_struck);
    }
    EXPECT_EQ(read_file(source), before);
    {
        InjectedFault fault(Fault::THROW, 300);
        EXPECT_NO_THROW(
            EXPECT_EQ(PdfExtractPages(source.c_str(), dir.file("out.pdf").c_str(), "1-", 0, "", "", 0, 0), 0));
        EXPECT_TRUE(g_struck);
    }
    EXPECT_EQ(listing(dir.path()), (std::set<std::string> {"src.pdf"}));
    // Afterwards everything works as before.
    EXPECT_EQ(stamp(source), 1);
    EXPECT_EQ(PdfExtractPages(source.c_str(), dir.file("out.pdf").c_str(), "1-", 0, "", "", 0, 0), 1);
}

// A process killed in the middle of a stamp leaves the prior bytes intact.
TEST_F(FileFaults, KilledStampKeepsThePriorBytes)
{
    std::string path = writePdf("x.pdf", 12);
    const std::string before = read_file(path);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        InjectedFault fault(Fault::KILL, 3000);
        stamp(path);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::string after = read_file(path);
    ASSERT_GE(after.size(), before.size());
    EXPECT_EQ(after.compare(0, before.size(), before), 0);
}

// A document opened for update and closed without a change writes nothing,
// also to a file without a final end-of-line.
TEST_F(FileFaults, UnchangedUpdateWritesNothing)
{
    std::string path = writePdf("x.pdf", 2);
    std::string bytes = read_file(path);
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
        bytes.pop_back();
    write_file(path, bytes);
    PdfDocument document;
    ASSERT_EQ(document.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1);
    document.setInfo("title", nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(document.close(), 1);
    EXPECT_EQ(read_file(path), bytes);
}

}  // namespace

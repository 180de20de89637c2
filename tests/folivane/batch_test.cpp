// A whole batch through the loaded interpreter: an XPS to PDF and to PNG,
// a missing source failing, statuses and progress in order; names of any
// kind; image rows that cannot be written fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Batch.h"
#include "platform/system/dynlib.h"

namespace fs = std::filesystem;
namespace sys = platform::system;

namespace {

// Keeps each row's full status sequence, every progress value and every selected row, each write
// under m.
class RecordingSink : public folivane::BatchSink {
public:
    void SetStatus(int row, const std::string &text) override
    {
        std::lock_guard<std::mutex> l(m);
        statuses[row].push_back(text);
    }
    void SetProgress(int percent) override
    {
        std::lock_guard<std::mutex> l(m);
        progress.push_back(percent);
    }
    void SelectRow(int row) override
    {
        std::lock_guard<std::mutex> l(m);
        selected.push_back(row);
    }
    std::mutex m;
    std::map<int, std::vector<std::string>> statuses;
    std::vector<int> progress;
    std::vector<int> selected;
};

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The per-pid folder keeps parallel runs apart, and removing it first drops leftovers of
        // an earlier run with the same pid.
        dir_ = fs::temp_directory_path() / ("folivane-batch-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "out");
        fs::create_directories(dir_ / "tmp");
        xps_ = (dir_ / "doc.xps").string();
        // make_xps.py writes the "plain" fixture to doc.xps, and the test stops when the script
        // fails.
        std::string make =
            std::string("/usr/bin/python3 '") + FOLIVANE_SOURCE_DIR + "/tests/rendak/make_xps.py' plain '" + xps_ + "'";
        ASSERT_EQ(std::system(make.c_str()), 0);
        lib_ = sys::LoadLibraryFrom(fs::path(FOLIVANE_BINARY_DIR) / "rendak", "rendak");
        ASSERT_NE(lib_, nullptr);
        job_.interpreterMain =
            reinterpret_cast<folivane::InterpreterMainFn>(sys::LibraryEntryByOrdinal(lib_, "rendak", 1));
        // Row 1 names a file that is never created, so it always fails and shows the failure
        // sequence.
        job_.rows = {xps_, (dir_ / "missing.xps").string()};
        job_.outputMode = 1;
        job_.outputFolder = (dir_ / "out").string() + "/";
        job_.tempRoot = (dir_ / "tmp").string() + "/";
        job_.stepPauseMs = 0;
    }
    void TearDown() override
    {
        sys::FreeLibraryHandle(lib_);
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::string xps_;
    void *lib_ = nullptr;
    folivane::BatchJob job_;
};

// Writes in binary mode. The temporary stream closes at the end of the statement, so the file is
// complete before the next line.
void WriteFileForTest(const fs::path &p, const std::string &content) { std::ofstream(p, std::ios::binary) << content; }

// Status sequence of a row that succeeds: three progress steps, then "Succeed".
const std::vector<std::string> kSucceeded = {"Converting.", "Converting..", "Converting...", "Succeed"};

}  // namespace

TEST_F(BatchTest, PdfRoad)
{
    job_.outputKind = 1;
    RecordingSink sink;
    std::atomic<int> stop {0};
    folivane::RunBatch(job_, sink, stop);
    EXPECT_EQ(sink.statuses[0], kSucceeded);
    std::vector<std::string> failed = {"Converting.", "Converting..", "Converting...", "Failed"};
    EXPECT_EQ(sink.statuses[1], failed);
    // One progress value per row as a percentage of all rows: 50 after the first of two, 100 after
    // the second.
    EXPECT_EQ(sink.progress, (std::vector<int> {50, 100}));
    std::string pdf = (dir_ / "out" / "doc.pdf").string();
    ASSERT_TRUE(fs::exists(pdf));
    // The structure check runs only when qpdf is installed.
    if (std::system("command -v qpdf >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("qpdf --check '" + pdf + "' >/dev/null").c_str()), 0);
    }
}

TEST_F(BatchTest, ImageRoadPngAndNoTempLeft)
{
    job_.outputKind = 0;
    job_.formatText = "PNG Files(*.png)";
    RecordingSink sink;
    std::atomic<int> stop {0};
    folivane::RunBatch(job_, sink, stop);
    EXPECT_EQ(sink.statuses[0], kSucceeded);
    std::vector<std::string> failed = {"Converting.", "Converting..", "Failed"};
    EXPECT_EQ(sink.statuses[1], failed);
    EXPECT_EQ(sink.progress, (std::vector<int> {50, 100}));
    fs::path png = dir_ / "out" / "doc.png";
    ASSERT_TRUE(fs::exists(png));
    // Larger than the 8-byte PNG signature alone.
    EXPECT_GT(fs::file_size(png), 8u);
    EXPECT_FALSE(fs::exists(dir_ / "tmp" / "qtmp"));
}

TEST_F(BatchTest, StopBeforeStartConvertsNothing)
{
    job_.outputKind = 1;
    RecordingSink sink;
    // Stop is already set before the run, so no row reports a status and no output appears.
    std::atomic<int> stop {1};
    folivane::RunBatch(job_, sink, stop);
    EXPECT_TRUE(sink.statuses.empty());
    EXPECT_FALSE(fs::exists(dir_ / "out" / "doc.pdf"));
}

TEST(BatchPaths, SplitSourcePath)
{
    std::string folder, base;
    // The folder keeps its trailing slash, and only the last extension is dropped, so "a.b.xps"
    // gives base "a.b".
    folivane::SplitSourcePath("/in/sub/a.b.xps", &folder, &base);
    EXPECT_EQ(folder, "/in/sub/");
    EXPECT_EQ(base, "a.b");
}

// PostScript road through both loaded libraries; the intermediate PDF is
// removed whatever the result.
TEST_F(BatchTest, PostScriptRoad)
{
    void *vexil = sys::LoadLibraryFrom(fs::path(FOLIVANE_BINARY_DIR) / "vexil", "vexil");
    ASSERT_NE(vexil, nullptr);
    // The PostScript road needs the vexil entry at ordinal 4. When the lookup gives null, the
    // library is freed before skipping.
    job_.pdfToPs = reinterpret_cast<folivane::PdfToPsFn>(sys::LibraryEntryByOrdinal(vexil, "vexil", 4));
    if (!job_.pdfToPs) {
        sys::FreeLibraryHandle(vexil);
        GTEST_SKIP() << "the PDF library does not export PdfToPs";
    }
    job_.outputKind = 2;
    // Keeps only the generated source, so the single row must succeed.
    job_.rows.resize(1);
    RecordingSink sink;
    std::atomic<int> stop {0};
    folivane::RunBatch(job_, sink, stop);
    sys::FreeLibraryHandle(vexil);
    EXPECT_EQ(sink.statuses[0], kSucceeded);
    EXPECT_GT(fs::file_size(dir_ / "out" / "doc.ps"), 0u);
    // tmp must be empty afterwards, so the intermediate PDF is gone.
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

namespace {

// The image files directly in `dir`, sorted.
std::vector<std::string> FilesIn(const fs::path &dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code iteration returns an empty list for a missing folder instead of throwing.
    // Only regular files are listed, so folders such as the doc.bmp folder below are left out.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool MakeXps(const std::string &kind, const fs::path &out)
{
    std::string make = std::string("/usr/bin/python3 '") + FOLIVANE_SOURCE_DIR + "/tests/rendak/make_xps.py' " + kind +
        " '" + out.string() + "'";
    int rc = std::system(make.c_str());
    // True only for a normal exit with status 0; a run ended by a signal counts as failure.
    return WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

}  // namespace

// Source names are taken as they stand on every road: '%' (never read as a
// page-number conversion), blanks, quotes, non-ASCII letters and a leading
// '-'. Each row names exactly its own outputs.
TEST_F(BatchTest, AnyNameOnEveryRoad)
{
    fs::path multi = dir_ / "three.xps";
    // The "basic" fixture has three pages, as the three JPEG suffixes below require. It is skipped
    // when the script fails.
    if (!MakeXps("basic", multi))
        GTEST_SKIP() << "no system font for the three-page fixture";
    const std::vector<std::string> names = {"pct%d", "100%", "a b", "q'uo\"te", "\xC3\xBCn\xC3\xAF", "-dash"};
    job_.rows.clear();
    for (const std::string &n : names) {
        fs::copy_file(multi, dir_ / (n + ".xps"));
        job_.rows.push_back((dir_ / (n + ".xps")).string());
    }
    // The leading '-' also as a name relative to the working folder.
    fs::path cwd = fs::current_path();
    // The working folder is switched to dir_ so the relative "-dash.xps" names the copy made
    // above. It is restored at the end. That row writes the same output names as "/.../-dash.xps",
    // so expected lists them once.
    fs::current_path(dir_);
    job_.rows.push_back("-dash.xps");

    // The PDF road ignores the format text. Per-page JPEG gives three files per row, and the
    // merged TIFF gives one.
    const struct {
        const char *what;
        int kind;
        const char *format;
        int multpage;
        std::vector<std::string> suffixes;  // outputs of one row
    } roads[] = {
        {"PDF", 1, "", 0, {".pdf"}},
        {"JPEG pages", 0, "JPEG Files(*.jpg)", 0, {"_001.jpg", "_002.jpg", "_003.jpg"}},
        {"merged TIFF", 0, "TIFF Files(*.tif) ", 1, {".tif"}},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.what);
        // The out folder is emptied for each road, so the listing shows only this road's files.
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        job_.outputKind = road.kind;
        job_.formatText = road.format;
        job_.image.multpage = road.multpage;
        RecordingSink sink;
        std::atomic<int> stop {0};
        folivane::RunBatch(job_, sink, stop);
        std::vector<std::string> expected;
        for (const std::string &n : names)
            for (const std::string &s : road.suffixes)
                expected.push_back(n + s);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FilesIn(dir_ / "out"), expected);
        // Every row, the relative one included, must end in "Succeed".
        for (size_t r = 0; r < job_.rows.size(); ++r) {
            EXPECT_EQ(sink.statuses[static_cast<int>(r)].back(), "Succeed") << job_.rows[r];
        }
        // tiffinfo prints one "TIFF Directory" line per page, so grep -c counts pages. If popen
        // fails, buf stays empty and the comparison fails.
        if (road.multpage == 1 && std::system("command -v tiffinfo >/dev/null 2>&1") == 0) {
            std::string info =
                "tiffinfo '" + (dir_ / "out" / "a b.tif").string() + "' 2>/dev/null | grep -c 'TIFF Directory'";
            FILE *p = ::popen(info.c_str(), "r");
            char buf[16] = {};
            if (p != nullptr) {
                if (std::fgets(buf, sizeof buf, p) == nullptr)
                    buf[0] = 0;
                ::pclose(p);
            }
            EXPECT_EQ(std::string(buf), "3\n") << "the merged TIFF holds every page";
        }
        EXPECT_FALSE(fs::exists(dir_ / "tmp" / "qtmp"));
    }
    fs::current_path(cwd);
}

// The image road says "Succeed" only when every image it promised is there
// and whole: an output folder that cannot exist (under a plain file) fails
// every image format, merged or not, and leaves no file behind.
TEST_F(BatchTest, ImageRoadFailsWhenNothingCanBeWritten)
{
    // A plain file called blocker makes blocker/out impossible to create.
    WriteFileForTest(dir_ / "blocker", "a plain file");
    job_.outputFolder = (dir_ / "blocker" / "out").string() + "/";
    job_.rows.resize(1);
    job_.outputKind = 0;
    // The cases cover merged and per-page TIFF as well as other formats. each is 1 only in the PNG
    // row.
    const struct {
        const char *format;
        int multpage;
        int each;
    } cases[] = {{"JPEG Files(*.jpg)", 0, 0},  {"PNG Files(*.png)", 0, 1}, {"TIFF Files(*.tif) ", 1, 0},
                 {"TIFF Files(*.tif) ", 0, 0}, {"EMF Files(*.emf)", 0, 0}, {"JPEG2000 Files(*.jp2)", 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        job_.formatText = c.format;
        job_.image.multpage = c.multpage;
        job_.image.each = c.each;
        RecordingSink sink;
        std::atomic<int> stop {0};
        folivane::RunBatch(job_, sink, stop);
        // Even when nothing can be written, the row shows all three steps before "Failed".
        std::vector<std::string> failed = {"Converting.", "Converting..", "Converting...", "Failed"};
        EXPECT_EQ(sink.statuses[0], failed);
        // FilesIn lists regular files only. dir_ must still hold just blocker and doc.xps, so no
        // file landed beside them.
        EXPECT_EQ(FilesIn(dir_), (std::vector<std::string> {"blocker", "doc.xps"}));
    }
}

// An output that cannot be replaced (a folder stands at its name) fails its
// row and leaves neither a temporary file nor a partial image.
TEST_F(BatchTest, ImageRoadFailsWhenOneOutputCannotBeWritten)
{
    job_.rows.resize(1);
    job_.outputKind = 0;
    job_.formatText = "BMP Files(*.bmp)";
    // A folder with a file inside occupies the name doc.bmp.
    fs::create_directories(dir_ / "out" / "doc.bmp" / "inside");
    RecordingSink sink;
    std::atomic<int> stop {0};
    folivane::RunBatch(job_, sink, stop);
    EXPECT_EQ(sink.statuses[0].back(), "Failed");
    EXPECT_EQ(FilesIn(dir_ / "out"), std::vector<std::string> {});
    EXPECT_TRUE(fs::is_directory(dir_ / "out" / "doc.bmp" / "inside"));
}

// Real XPS files through the worker's core (no display): source names of
// every kind on the image roads, each row either "Succeed" with all its
// named images present and whole, or "Failed" with none of them; text typed
// into the settings reaching the PDF as typed. Skipped without the shared
// corpus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Batch.h"
#include "platform/system/dynlib.h"
#include "test_util.h"

namespace fs = std::filesystem;
namespace sys = platform::system;
using testutil::quote;
using testutil::run;

namespace {

// SetUp skips every test in the fixture when SOURCES.txt is not in this folder.
const fs::path kCorpus = fs::path(FOLIVANE_SHARED_DIR) / "corpus" / "xps";

// SetStatus locks m and overwrites the row's entry, so only each row's final status is kept.
// Progress and selection are ignored.
class LastStatusSink : public folivane::BatchSink {
public:
    void SetStatus(int row, const std::string &text) override
    {
        std::lock_guard<std::mutex> l(m);
        last[row] = text;
    }
    void SetProgress(int) override { }
    void SelectRow(int) override { }
    std::mutex m;
    std::map<int, std::string> last;
};

// Frames of an image file as the Python imaging library decodes it (every
// frame fully loaded); -1 when it cannot be read whole.
int DecodedFrames(const fs::path &file)
{
    // The script opens the file and seeks to and loads every frame, so a cut-off frame raises and
    // the exit code is non-zero. It then prints the count, taken as 1 when the format has no
    // n_frames.
    static const char *kScript = "import sys\n"
                                 "from PIL import Image\n"
                                 "im = Image.open(sys.argv[1])\n"
                                 "n = getattr(im, 'n_frames', 1)\n"
                                 "for i in range(n):\n"
                                 "    im.seek(i); im.load()\n"
                                 "print(n)\n";
    // Script and path are quoted separately, so blanks, quotes and '%' in output names reach
    // Python as one argument each.
    auto r = run(std::string(testutil::python()) + " -c " + quote(kScript) + " " + quote(file.string()));
    // A failed run gives -1, which no expected count equals. That covers an unreadable or partial
    // file and a missing PIL.
    if (r.exit_code != 0)
        return -1;
    // atoi reads the leading number and stops at the trailing newline.
    return std::atoi(r.output.c_str());
}

class CorpusBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kCorpus / "SOURCES.txt"))
            GTEST_SKIP() << "the shared XPS corpus is not at " << kCorpus;
        // The folder name includes the pid so parallel runs do not share files. It is removed
        // first, so leftovers of an earlier run with the same pid cannot count.
        dir_ = fs::temp_directory_path() / ("folivane-corpus-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "tmp");
        // The interpreter is the entry at ordinal 1 of the rendak library in the build folder. It
        // is freed in TearDown.
        lib_ = sys::LoadLibraryFrom(fs::path(FOLIVANE_BINARY_DIR) / "rendak", "rendak");
        ASSERT_NE(lib_, nullptr);
        job_.interpreterMain =
            reinterpret_cast<folivane::InterpreterMainFn>(sys::LibraryEntryByOrdinal(lib_, "rendak", 1));
        // stepPauseMs 0 keeps the batch from pausing between steps. tempRoot ends in '/', and the
        // tests check that the batch's qtmp folder under it is gone after each run.
        job_.outputMode = 1;
        job_.tempRoot = (dir_ / "tmp").string() + "/";
        job_.stepPauseMs = 0;
    }
    void TearDown() override
    {
        // lib_ stays null when SetUp skipped before loading, hence the check. The error_code
        // overload keeps cleanup from throwing.
        if (lib_ != nullptr)
            sys::FreeLibraryHandle(lib_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    void *lib_ = nullptr;
    folivane::BatchJob job_;
};

}  // namespace

// Each corpus file under a name of its own kind; the image roads write one
// image per page (or one merged TIFF) named after it, or fail the row and
// write none of them.
TEST_F(CorpusBatch, ImageRoadsNameEveryOutputOrFail)
{
    // pages is the page count each source must yield; 0 marks the corrupt file, which must fail on
    // every road. The names carry '%', printf-like conversions, blanks, quotes, non-ASCII letters
    // and a leading '-'.
    const struct {
        const char *corpus;
        const char *name;  // the source's name in the batch
        int pages;
    } sources[] = {
        {"Simple.xps", "pct%d", 1},
        {"BadColor.xps", "a b 'q\" 100%", 3},
        {"XPS_Test_3_Pages.xps",
         "\xC3\xBCn\xC3\xAF\xC3\xA7\xC3\xB8"
         "d\xC3\xA9",
         3},
        {"LinearGradientBrush_3.xps", "-dash", 1},
        {"a_corrupt_error2forum.xps", "broken%s", 0},
        {"34202.xps", "empty %03d", 2},
    };
    fs::create_directories(dir_ / "in");
    for (const auto &s : sources) {
        // Rows are pushed in the order of sources, so row index r in the sink pairs with
        // sources[r].
        fs::copy_file(kCorpus / s.corpus, dir_ / "in" / (std::string(s.name) + ".xps"));
        job_.rows.push_back((dir_ / "in" / (std::string(s.name) + ".xps")).string());
    }
    const struct {
        const char *what;
        const char *format;
        const char *ext;
        int multpage;
    } roads[] = {
        {"JPEG per page", "JPEG Files(*.jpg)", ".jpg", 0},
        {"PNG per page", "PNG Files(*.png)", ".png", 0},
        {"merged TIFF", "TIFF Files(*.tif) ", ".tif", 1},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.what);
        // Each road gets its own folder, named from the extension without its dot plus multpage,
        // for example "out-jpg0". One road's files therefore never appear in another's listing.
        fs::path out = dir_ / (std::string("out-") + (road.ext + 1) + std::to_string(road.multpage));
        fs::create_directories(out);
        job_.outputFolder = out.string() + "/";
        job_.outputKind = 0;
        job_.formatText = road.format;
        job_.image.multpage = road.multpage;
        // A fresh sink and stop flag for each road, so statuses of the previous run cannot leak
        // into this one.
        LastStatusSink sink;
        std::atomic<int> stop {0};
        folivane::RunBatch(job_, sink, stop);

        std::vector<std::string> expected;
        int succeeded = 0;
        for (size_t r = 0; r < std::size(sources); ++r) {
            const auto &s = sources[r];
            SCOPED_TRACE(s.corpus);
            // Read after RunBatch has returned. A row that never reported reads as an empty string
            // and fails the status checks below.
            const std::string status = sink.last[static_cast<int>(r)];
            std::vector<std::string> mine;
            // A merged TIFF or a one-page source gives one file, such as "-dash.jpg". Otherwise
            // there is one file per page with a three-digit number, for example "empty
            // %03d_001.png" and "empty %03d_002.png".
            if (road.multpage == 1 || s.pages == 1) {
                mine.push_back(std::string(s.name) + road.ext);
            } else {
                for (int p = 1; p <= s.pages; ++p) {
                    char num[16];
                    std::snprintf(num, sizeof num, "_%03d", p);
                    mine.push_back(std::string(s.name) + num + road.ext);
                }
            }
            // The corrupt source adds no names to expected. Any file it wrote would therefore
            // break the listing comparison below.
            if (s.pages == 0) {
                EXPECT_EQ(status, "Failed") << "a source the interpreter cannot read";
                continue;
            }
            // A success must deliver every named file, each decoding whole: a merged TIFF holds
            // all pages, and a per-page image holds one frame. A failure must leave none of its
            // names. Either outcome is accepted for a readable source, but never a mix.
            if (status == "Succeed") {
                ++succeeded;
                for (const std::string &m : mine) {
                    expected.push_back(m);
                    EXPECT_EQ(DecodedFrames(out / m), road.multpage == 1 ? s.pages : 1) << m;
                }
            } else {
                EXPECT_EQ(status, "Failed");
                for (const std::string &m : mine)
                    EXPECT_FALSE(fs::exists(out / m)) << m;
            }
        }
        // Five readable sources per road, of which at least three must succeed.
        EXPECT_GE(succeeded, 3) << "most corpus files convert";
        std::vector<std::string> written;
        for (const auto &e : fs::directory_iterator(out))
            written.push_back(e.path().filename().string());
        std::sort(written.begin(), written.end());
        std::sort(expected.begin(), expected.end());
        // The folder must hold exactly the names of the rows that succeeded. A temporary file or a
        // failed row's output both break this.
        EXPECT_EQ(written, expected) << "only the named outputs, no temporary left";
        EXPECT_FALSE(fs::exists(dir_ / "tmp" / "qtmp"));
    }
}

// The PDF road with text beyond ASCII in the settings: the stamp is drawn and
// the information is stored as typed, for a source whose name is not plain
// either.
TEST_F(CorpusBatch, PdfRoadTextAsTyped)
{
    // Skipped when either poppler tool is not on PATH.
    if (!testutil::have_tool("pdfinfo") || !testutil::have_tool("pdftotext"))
        GTEST_SKIP() << "poppler-utils missing";
    // The vexil library's ordinal 1 entry is loaded for this test only and freed once RunBatch
    // returns.
    void *vexil = sys::LoadLibraryFrom(fs::path(FOLIVANE_BINARY_DIR) / "vexil", "vexil");
    ASSERT_NE(vexil, nullptr);
    job_.stampAndInfo = reinterpret_cast<folivane::PdfStampAndInfoFn>(sys::LibraryEntryByOrdinal(vexil, "vexil", 1));
    ASSERT_NE(job_.stampAndInfo, nullptr);
    // The source name has non-ASCII letters, a blank and '%', and the PDF must carry the same name
    // with ".pdf".
    const std::string name = "R\xC3\xA9sum\xC3\xA9 100%";
    fs::create_directories(dir_ / "in");
    fs::create_directories(dir_ / "out");
    fs::copy_file(kCorpus / "Simple.xps", dir_ / "in" / (name + ".xps"));
    job_.rows = {(dir_ / "in" / (name + ".xps")).string()};
    job_.outputFolder = (dir_ / "out").string() + "/";
    // outputKind 1 is the PDF road. The stamp is set on with non-ASCII text, size 24 and position
    // 8.
    job_.outputKind = 1;
    job_.stamp.tuse = 1;
    job_.stamp.text = "DRAFT \xC3\xBCn\xC3\xAF"
                      "code";
    job_.stamp.fsize = 24;
    job_.stamp.fpos = 8;  // centre of the page
    // Subject and title hold non-ASCII text in several scripts, and both are compared byte for
    // byte after reading back.
    job_.pdf.subject = "R\xC3\xA9sum\xC3\xA9";
    job_.pdf.title = "Price 5 \xE2\x82\xAC \xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 \xE4\xB8\xAD\xE6\x96\x87";
    LastStatusSink sink;
    std::atomic<int> stop {0};
    folivane::RunBatch(job_, sink, stop);
    sys::FreeLibraryHandle(vexil);
    EXPECT_EQ(sink.last[0], "Succeed");
    const fs::path pdf = dir_ / "out" / (name + ".pdf");
    ASSERT_TRUE(fs::exists(pdf));
    // -enc UTF-8 makes pdfinfo print the stored strings as UTF-8, the same bytes as the typed
    // values.
    auto info = run("pdfinfo -enc UTF-8 " + quote(pdf.string()));
    // pdfinfo pads each field name to one column.
    const std::string lines = "\n" + info.output;
    // Finds "\nKey:" and starts past the newline, key and colon (key.size()+2), then skips the
    // padding blanks up to the end of the line. For "\nTitle:   Price", at+7 is the first blank,
    // and the value starts at 'P'.
    auto field = [&lines](const std::string &key) {
        size_t at = lines.find("\n" + key + ":");
        if (at == std::string::npos)
            return std::string("<missing>");
        size_t from = lines.find_first_not_of(' ', at + key.size() + 2);
        return lines.substr(from, lines.find('\n', from) - from);
    };
    EXPECT_EQ(field("Subject"), "R\xC3\xA9sum\xC3\xA9") << info.output;
    EXPECT_EQ(field("Title"), job_.pdf.title) << info.output;
    // "-" sends the text to stdout. The stamp text must come back intact from the extracted page
    // text.
    auto text = run("pdftotext -enc UTF-8 " + quote(pdf.string()) + " -");
    EXPECT_NE(text.output.find(job_.stamp.text), std::string::npos) << text.output;
}

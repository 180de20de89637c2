// A whole batch through the loaded interpreter: an XPS to PDF and to PNG,
// a missing source failing, statuses and progress in order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Batch.h"
#include "platform/system/dynlib.h"

namespace fs = std::filesystem;
namespace sys = platform::system;

namespace {

class RecordingSink : public folivane::BatchSink {
 public:
  void SetStatus(int row, const std::string& text) override {
    std::lock_guard<std::mutex> l(m);
    statuses[row].push_back(text);
  }
  void SetProgress(int percent) override {
    std::lock_guard<std::mutex> l(m);
    progress.push_back(percent);
  }
  void SelectRow(int row) override {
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
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("folivane-batch-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
    fs::create_directories(dir_ / "tmp");
    xps_ = (dir_ / "doc.xps").string();
    std::string make = std::string("/usr/bin/python3 '") + FOLIVANE_SOURCE_DIR +
                       "/tests/rendak/make_xps.py' plain '" + xps_ + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    lib_ = sys::LoadLibraryFrom(fs::path(FOLIVANE_BINARY_DIR) / "platform" / "rendak", "rendak");
    ASSERT_NE(lib_, nullptr);
    job_.interpreterMain =
        reinterpret_cast<folivane::InterpreterMainFn>(sys::LibraryEntryByOrdinal(lib_, "rendak", 1));
    job_.rows = {xps_, (dir_ / "missing.xps").string()};
    job_.outputMode = 1;
    job_.outputFolder = (dir_ / "out").string() + "/";
    job_.tempRoot = (dir_ / "tmp").string() + "/";
    job_.stepPauseMs = 0;
  }
  void TearDown() override {
    sys::FreeLibraryHandle(lib_);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::string xps_;
  void* lib_ = nullptr;
  folivane::BatchJob job_;
};

const std::vector<std::string> kSucceeded = {"Converting.", "Converting..", "Converting...",
                                             "Succeed"};

}  // namespace

TEST_F(BatchTest, PdfRoad) {
  job_.outputKind = 1;
  RecordingSink sink;
  std::atomic<int> stop{0};
  folivane::RunBatch(job_, sink, stop);
  EXPECT_EQ(sink.statuses[0], kSucceeded);
  std::vector<std::string> failed = {"Converting.", "Converting..", "Converting...", "Failed"};
  EXPECT_EQ(sink.statuses[1], failed);
  EXPECT_EQ(sink.progress, (std::vector<int>{50, 100}));
  std::string pdf = (dir_ / "out" / "doc.pdf").string();
  ASSERT_TRUE(fs::exists(pdf));
  if (std::system("command -v qpdf >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("qpdf --check '" + pdf + "' >/dev/null").c_str()), 0);
  }
}

TEST_F(BatchTest, ImageRoadPngAndNoTempLeft) {
  job_.outputKind = 0;
  job_.formatText = "PNG Files(*.png)";
  RecordingSink sink;
  std::atomic<int> stop{0};
  folivane::RunBatch(job_, sink, stop);
  EXPECT_EQ(sink.statuses[0], kSucceeded);
  std::vector<std::string> failed = {"Converting.", "Converting..", "Failed"};
  EXPECT_EQ(sink.statuses[1], failed);
  EXPECT_EQ(sink.progress, (std::vector<int>{50, 100}));
  fs::path png = dir_ / "out" / "doc.png";
  ASSERT_TRUE(fs::exists(png));
  EXPECT_GT(fs::file_size(png), 8u);
  EXPECT_FALSE(fs::exists(dir_ / "tmp" / "qtmp"));
}

TEST_F(BatchTest, StopBeforeStartConvertsNothing) {
  job_.outputKind = 1;
  RecordingSink sink;
  std::atomic<int> stop{1};
  folivane::RunBatch(job_, sink, stop);
  EXPECT_TRUE(sink.statuses.empty());
  EXPECT_FALSE(fs::exists(dir_ / "out" / "doc.pdf"));
}

TEST(BatchPaths, SplitSourcePath) {
  std::string folder, base;
  folivane::SplitSourcePath("/in/sub/a.b.xps", &folder, &base);
  EXPECT_EQ(folder, "/in/sub/");
  EXPECT_EQ(base, "a.b");
}

// PostScript road through both loaded libraries; the intermediate PDF is
// removed whatever the result.
TEST_F(BatchTest, PostScriptRoad) {
  void* vexil = sys::LoadLibraryFrom(fs::path(FOLIVANE_BINARY_DIR) / "vexil", "vexil");
  ASSERT_NE(vexil, nullptr);
  job_.pdfToPs = reinterpret_cast<folivane::PdfToPsFn>(sys::LibraryEntryByOrdinal(vexil, "vexil", 4));
  if (!job_.pdfToPs) {
    sys::FreeLibraryHandle(vexil);
    GTEST_SKIP() << "the PDF library does not export PdfToPs";
  }
  job_.outputKind = 2;
  job_.rows.resize(1);
  RecordingSink sink;
  std::atomic<int> stop{0};
  folivane::RunBatch(job_, sink, stop);
  sys::FreeLibraryHandle(vexil);
  EXPECT_EQ(sink.statuses[0], kSucceeded);
  EXPECT_GT(fs::file_size(dir_ / "out" / "doc.ps"), 0u);
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

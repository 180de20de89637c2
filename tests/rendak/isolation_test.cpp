// The interpretation runs in a helper process: whatever it does (crash,
// hang, exhaust its memory, leave files behind), the calling process lives
// on, the call ends within its time limit with a non-zero result, and no
// output is left.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "child_runner.h"
#include "rendak_test_util.h"
#include "zip_package.h"

namespace {

using rendak_test::TempDir;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// ---- the runner, with a stand-in helper -------------------------------------

rendak::ChildLimits short_limits()
{
    rendak::ChildLimits l;
    l.base_seconds = 2;
    l.seconds_per_page = 1;
    l.memory_bytes = uint64_t(256) << 20;
    return l;
}

struct Misbehaviour {
    const char *mode;
    int result;
};

TEST(ChildRunner, AFailingHelperLeavesNoOutputAndTheOldFileAlone)
{
    const Misbehaviour cases[] = {
        {"fail3", 3},                          // ends with its own result at once
        {"crash", rendak::kResultStopped},     // dies of a signal
        {"hang", rendak::kResultStopped},      // past 2 s + 1 s for its page
        {"silent", rendak::kResultStopped},    // past 2 s without a page count
        {"greedy", rendak::kResultStopped},    // 1 GiB under a 256 MiB limit
    };
    for (const Misbehaviour &c : cases) {
        SCOPED_TRACE(c.mode);
        TempDir dir;
        const std::string out = dir.file("out.pdf");
        rendak_test::write_file(out, "precious");
        std::string error;
        const auto start = Clock::now();
        int r = rendak::run_in_child(RENDAK_FAKE_HELPER_PATH, {c.mode, out}, short_limits(), error);
        const double took = seconds_since(start);
        if (std::string(c.mode) == "greedy") {
            EXPECT_NE(r, 0) << error;
        } else {
            EXPECT_EQ(r, c.result) << error;
        }
        EXPECT_LT(took, 30.0);
        EXPECT_EQ(dir.list(), std::vector<std::string>{"out.pdf"});
        EXPECT_EQ(rendak_test::read_file(out), "precious");
    }
}

TEST(ChildRunner, TheTimeLimitGrowsWithThePageCount)
{
    TempDir dir;
    std::string error;
    rendak::ChildLimits l = short_limits();
    l.base_seconds = 1;
    l.seconds_per_page = 3;
    const auto start = Clock::now();
    EXPECT_EQ(rendak::run_in_child(RENDAK_FAKE_HELPER_PATH, {"hang", dir.file("o")}, l, error),
              rendak::kResultStopped);
    EXPECT_GE(seconds_since(start), 3.9);  // 1 s + 3 s for the one page reported
    EXPECT_NE(error.find("time limit"), std::string::npos) << error;
}

TEST(ChildRunner, AGoodHelperOutputReplacesTheOldFile)
{
    TempDir dir;
    const std::string out = dir.file("out.pdf");
    rendak_test::write_file(out, "old");
    std::string error;
    EXPECT_EQ(rendak::run_in_child(RENDAK_FAKE_HELPER_PATH, {"ok", out}, short_limits(), error), 0) << error;
    EXPECT_EQ(rendak_test::read_file(out), "partial output\n");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"out.pdf"});
}

TEST(ChildRunner, TheHelperGetsItsLimitsTimeZoneAndNoOtherDescriptors)
{
    TempDir dir;
    // Without TZ the helper gets the zone file named, read once.
    const char *saved_tz = std::getenv("TZ");
    const std::string saved = saved_tz != nullptr ? saved_tz : "";
    ::unsetenv("TZ");
    // Without allocator settings it gets its heap backed by huge pages.
    const char *saved_tunables_env = std::getenv("GLIBC_TUNABLES");
    const std::string saved_tunables = saved_tunables_env != nullptr ? saved_tunables_env : "";
    ::unsetenv("GLIBC_TUNABLES");
    const std::string out = dir.file("limits.txt");
    // A descriptor the caller left inheritable must not reach the helper.
    int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    std::string error;
    int r = rendak::run_in_child(RENDAK_FAKE_HELPER_PATH, {"limits", out}, short_limits(), error);
    ::close(stray);
    if (saved_tz != nullptr)
        ::setenv("TZ", saved.c_str(), 1);
    if (saved_tunables_env != nullptr)
        ::setenv("GLIBC_TUNABLES", saved_tunables.c_str(), 1);
    ASSERT_EQ(r, 0) << error;
    std::istringstream in(rendak_test::read_file(out));
    std::string line, as, core, tz, tunables;
    std::vector<int> fds;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        if (key == "as")
            ls >> as;
        else if (key == "core")
            ls >> core;
        else if (key == "tz")
            ls >> tz;
        else if (key == "tunables")
            ls >> tunables;
        else if (key == "fds")
            for (int fd; ls >> fd;)
                fds.push_back(fd);
    }
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(core, "0");
    EXPECT_EQ(tz, ":/etc/localtime");
    EXPECT_EQ(tunables, "glibc.malloc.hugetlb=1");
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(as, std::to_string(uint64_t(256) << 20));
#endif
}

TEST(ChildRunner, LimitsFollowThePageCountTheSizeAndTheEnvironment)
{
#if defined(__SANITIZE_ADDRESS__)
    const double slow = rendak::kCheckedBuildSlowdown;
#else
    const double slow = 1;
#endif
    TempDir dir;
    const std::string input = dir.file("in.xps");
    rendak_test::write_file(input, std::string(3u << 20, 'x'));
    ::unsetenv("RENDAK_SECONDS_PER_PAGE");
    ::unsetenv("RENDAK_MEMORY_LIMIT_MB");
    rendak::ChildLimits d = rendak::child_limits_for(dir.file("absent.xps"));
    EXPECT_EQ(d.base_seconds, 120 * slow);
    EXPECT_EQ(d.seconds_per_page, 30 * slow);
    EXPECT_EQ(d.memory_bytes, uint64_t(3) << 30);
    rendak::ChildLimits s = rendak::child_limits_for(input);
    EXPECT_EQ(s.base_seconds, (120 + 30) * slow);  // 10 s per MiB
    EXPECT_EQ(s.memory_bytes, (uint64_t(3) << 30) + 4 * (uint64_t(3) << 20));
    ::setenv("RENDAK_SECONDS_PER_PAGE", "3", 1);
    ::setenv("RENDAK_MEMORY_LIMIT_MB", "100", 1);
    rendak::ChildLimits e = rendak::child_limits_for(input);
    EXPECT_EQ(e.base_seconds, (12 + 3) * slow);
    EXPECT_EQ(e.seconds_per_page, 3 * slow);
    EXPECT_EQ(e.memory_bytes, uint64_t(100) << 20);
    ::setenv("RENDAK_SECONDS_PER_PAGE", "0", 1);  // out of range: the default holds
    EXPECT_EQ(rendak::child_limits_for(input).seconds_per_page, 30 * slow);
    ::unsetenv("RENDAK_SECONDS_PER_PAGE");
    ::unsetenv("RENDAK_MEMORY_LIMIT_MB");
}

// ---- the library, with inputs that break the drawing libraries -----------

using Entry = int (*)(int, char **, int);

class HostileInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        lib_ = dlopen(RENDAK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        entry_ = reinterpret_cast<Entry>(dlsym(lib_, "InterpreterMain"));
        ASSERT_NE(entry_, nullptr);
        // Short limits, so that a hang costs seconds, not minutes.
        ::setenv("RENDAK_SECONDS_PER_PAGE", "1", 1);
    }
    void TearDown() override
    {
        ::unsetenv("RENDAK_SECONDS_PER_PAGE");
        if (lib_ != nullptr)
            dlclose(lib_);
    }
    // Converts `xps` with both devices into `dir`; each must fail quickly and
    // leave nothing but the input behind.
    void expect_refused(const TempDir &dir, const std::string &xps)
    {
        const std::string leaf = xps.substr(xps.rfind('/') + 1);
        const std::vector<std::vector<std::string>> calls = {
            {"rendak", "-sDEVICE=pdfwrite", "-sOutputFile=" + dir.file("out.pdf"), xps},
            {"rendak", "-sDEVICE=bmp16m", "-r30", "-sOutputFile=" + dir.file("p%03d.bmp"), xps},
        };
        for (const auto &call : calls) {
            SCOPED_TRACE(call[1]);
            std::vector<char *> argv;
            std::vector<std::string> copy = call;
            for (std::string &a : copy)
                argv.push_back(&a[0]);
            argv.push_back(nullptr);
            const auto start = Clock::now();
            int r = entry_(static_cast<int>(copy.size()), argv.data(), 0);
            EXPECT_NE(r, 0);
            EXPECT_LT(seconds_since(start), 120.0);
            EXPECT_EQ(dir.list(), std::vector<std::string>{leaf});
        }
    }

private:
    void *lib_ = nullptr;
    Entry entry_ = nullptr;
};

TEST_F(HostileInput, GeneratedImagesThatHangOrCrashTheImageReader)
{
    for (const char *kind : {"jpeghang", "jpegcrash"}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        const std::string xps = dir.file("in.xps");
        RENDAK_MAKE_FIXTURE(kind, xps);
        expect_refused(dir, xps);
    }
}

// Rewrites a corpus file with one part changed by `edit` (which returns
// true when it changed the part).
template <typename Edit>
bool rewrite_corpus_file(const std::string &source, const std::string &target, Edit edit)
{
    const std::string data = rendak_test::read_file(source);
    std::vector<rendak::PackagePart> parts;
    std::string error;
    if (!rendak::read_package(reinterpret_cast<const unsigned char *>(data.data()), data.size(),
                              rendak::PackageLimits(), [&](rendak::PackagePart &&p) {
                                  parts.push_back(std::move(p));
                                  return true;
                              },
                              error))
        return false;
    bool changed = false;
    for (rendak::PackagePart &p : parts)
        if (!changed && edit(p))
            changed = true;
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    rendak::StoredZipWriter writer(fd);
    bool ok = changed;
    for (const rendak::PackagePart &p : parts)
        ok = ok && writer.add(p.name, p.data);
    ok = ok && writer.finish();
    ::close(fd);
    return ok;
}

bool has_suffix_nocase(const std::string &s, const std::string &suffix)
{
    if (s.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), s.end() - suffix.size(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

TEST_F(HostileInput, CorpusFilesWithADamagedImageOrFont)
{
    const std::string corpus = rendak_test::corpus_dir();
    if (!rendak_test::file_exists(corpus + "/PAGEJAVA-49.xps") || !rendak_test::file_exists(corpus + "/some-text.xps"))
        GTEST_SKIP() << "the shared corpus (PAGEJAVA-49.xps, some-text.xps) is absent from " << corpus;
    struct Case {
        const char *file;
        const char *suffix;
        const char *what;
        std::string (*edit)(const std::string &);
    };
    const Case cases[] = {
        // The image reader loops forever on an APP0 running far past the part...
        {"PAGEJAVA-49.xps", ".jpg", "JPEG hang",
         [](const std::string &) { return std::string("\xff\xd8\xff\xe0\xff\xff" "JFIF\0\x01\x01\0", 14); }},
        // ...and reads past its buffer when it runs two bytes past.
        {"PAGEJAVA-49.xps", ".jpg", "JPEG crash",
         [](const std::string &) { return std::string("\xff\xd8\xff\xe0\x00\x10" "JFIF\0\x01\x01\0", 14); }},
        // One byte inserted into the outlines of an embedded obfuscated font.
        {"some-text.xps", ".odttf", "font",
         [](const std::string &d) { return d.substr(0, 20000) + '\0' + d.substr(20000); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string xps = dir.file("in.xps");
        ASSERT_TRUE(rewrite_corpus_file(corpus + "/" + c.file, xps, [&](rendak::PackagePart &p) {
            if (!has_suffix_nocase(p.name, c.suffix))
                return false;
            p.data = c.edit(p.data);
            return true;
        }));
        expect_refused(dir, xps);
    }
}

}  // namespace

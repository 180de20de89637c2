// The interpretation runs in a helper process: whatever it does (crash,
// hang, exhaust its memory, leave files behind, write without end), the
// calling process lives on, the call ends within its time and output limits
// with a non-zero result, and no output is left; a document's page count
// buys time only as far as its size holds pages; a caller killed mid-output
// leaves nothing in the output folder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "child_runner.h"
#include "rendak_test_util.h"
#include "package/zip_package.h"

extern char **environ;

namespace {

using rendak_test::TempDir;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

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
        {"fail3", 3},  // ends with its own result at once
        {"crash", rendak::kResultStopped},  // dies of a signal
        {"hang", rendak::kResultStopped},  // past 2 s + 1 s for its page
        {"silent", rendak::kResultStopped},  // past 2 s without a page count
        {"greedy", rendak::kResultStopped},  // 1 GiB under a 256 MiB limit
        {"unmade", rendak::kResultStopped},  // past 2 s + 1 s, a file made and not yet reported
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
        EXPECT_EQ(dir.list(), std::vector<std::string> {"out.pdf"});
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
    EXPECT_EQ(rendak::run_in_child(RENDAK_FAKE_HELPER_PATH, {"hang", dir.file("o")}, l, error), rendak::kResultStopped);
    EXPECT_GE(seconds_since(start), 3.9);  // 1 s + 3 s for the one page reported
    EXPECT_NE(error.find("time limit"), std::string::npos) << error;
}

// A document may list one page any number of times: its word on the page
// count buys time only as far as the input could hold pages, and never past
// the ceiling.
TEST(ChildRunner, TheDeclaredPageCountBuysTimeOnlyAsFarAsTheInputHoldsPages)
{
    struct Case {
        const char *what;
        uint64_t counted_pages;
        double ceiling;
        double expected;  // seconds until the helper is stopped
    } cases[] = {
        {"counted pages", 2, 3600, 1 + 2},
        {"ceiling", UINT64_MAX, 2.5, 2.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        rendak::ChildLimits l = short_limits();
        l.base_seconds = 1;
        l.seconds_per_page = 1;
        l.counted_pages = c.counted_pages;
        l.ceiling_seconds = c.ceiling;
        std::string error;
        const auto start = Clock::now();
        // The helper reports a million pages, then takes a minute.
        EXPECT_EQ(rendak::run_in_child(RENDAK_FAKE_HELPER_PATH, {"many", dir.file("o")}, l, error),
                  rendak::kResultStopped);
        const double took = seconds_since(start);
        EXPECT_GE(took, c.expected - 0.1);
        EXPECT_LT(took, c.expected + 20);
        EXPECT_NE(error.find("time limit"), std::string::npos) << error;
        EXPECT_TRUE(dir.list().empty());
    }
}

// Output files that together grow past the output limit stop the call: the
// helper is killed, nothing it wrote is left and an older file stays.  The
// larger limit reaches beyond the files whose descriptors the caller holds.
TEST(ChildRunner, OutputPastItsLimitStopsTheCallAndLeavesNothing)
{
    for (uint64_t limit_mib : {4, 20}) {
        SCOPED_TRACE(limit_mib);
        TempDir dir;
        rendak_test::write_file(dir.file("out.1"), "precious");
        rendak::ChildLimits l = short_limits();
        l.base_seconds = 120;
        l.output_bytes = limit_mib << 20;
        std::string error;
        const auto start = Clock::now();
        // 100 files of 256 KiB, then the helper waits for ever.
        EXPECT_EQ(rendak::run_in_child(RENDAK_FAKE_HELPER_PATH, {"pages", dir.file("out")}, l, error),
                  rendak::kResultStopped);
        EXPECT_LT(seconds_since(start), 60.0);
        EXPECT_NE(error.find("output limit"), std::string::npos) << error;
        EXPECT_EQ(dir.list(), std::vector<std::string> {"out.1"});
        EXPECT_EQ(rendak_test::read_file(dir.file("out.1")), "precious");
    }
}

TEST(ChildRunner, AGoodHelperOutputReplacesTheOldFile)
{
    TempDir dir;
    const std::string out = dir.file("out.pdf");
    rendak_test::write_file(out, "old");
    std::string error;
    EXPECT_EQ(rendak::run_in_child(RENDAK_FAKE_HELPER_PATH, {"ok", out}, short_limits(), error), 0) << error;
    EXPECT_EQ(rendak_test::read_file(out), "partial output\n");
    EXPECT_EQ(dir.list(), std::vector<std::string> {"out.pdf"});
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
    EXPECT_EQ(fds, (std::vector<int> {0, 1, 2, 3}));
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

    // Pages count as far as the input holds them (8, and one per 4 KiB), the
    // time never passes 4 hours, the output 16 GiB.
    EXPECT_EQ(d.counted_pages, 8u);
    EXPECT_EQ(s.counted_pages, 8u + (3u << 20) / 4096);
    EXPECT_EQ(d.ceiling_seconds, 4 * 3600 * slow);
    EXPECT_EQ(d.output_bytes, uint64_t(16) << 30);
    ::setenv("RENDAK_TIME_LIMIT_SECONDS", "100", 1);
    ::setenv("RENDAK_OUTPUT_LIMIT_MB", "5", 1);
    rendak::ChildLimits f = rendak::child_limits_for(input);
    EXPECT_EQ(f.ceiling_seconds, 100 * slow);
    EXPECT_EQ(f.output_bytes, uint64_t(5) << 20);
    ::setenv("RENDAK_TIME_LIMIT_SECONDS", "0", 1);
    ::setenv("RENDAK_OUTPUT_LIMIT_MB", "x", 1);
    rendak::ChildLimits g = rendak::child_limits_for(input);
    EXPECT_EQ(g.ceiling_seconds, 4 * 3600 * slow);
    EXPECT_EQ(g.output_bytes, uint64_t(16) << 30);
    ::unsetenv("RENDAK_TIME_LIMIT_SECONDS");
    ::unsetenv("RENDAK_OUTPUT_LIMIT_MB");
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
            EXPECT_EQ(dir.list(), std::vector<std::string> {leaf});
        }
    }

    int call(int argc, char **argv) { return entry_(argc, argv, 0); }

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

// Drawing that runs out of memory under RENDAK_MEMORY_LIMIT_MB=400 ends with
// the out-of-memory result (5) and no output.  (Builds with AddressSanitizer
// limit the helper's resident size instead, which ends it: some non-zero
// result.)
TEST_F(HostileInput, DrawingWithoutMemoryEndsAsOutOfMemory)
{
    const struct {
        const char *kind;
        const char *why;
    } cases[] = {
        // cairo ran out of memory while it took in the path's edges, where
        // it cannot fail cleanly: the helper died of a segmentation fault.
        // The memory is made sure of before cairo sees the path.
        {"roundpath", "a path of millions of edges"},
        // libjpeg's own allocation failed: reported as data that does not
        // decode (result 3).
        {"bigjpeg", "a JPEG whose decoder has no memory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const std::string xps = dir.file("in.xps");
        RENDAK_MAKE_FIXTURE(c.kind, xps);
        ::setenv("RENDAK_MEMORY_LIMIT_MB", "400", 1);
        std::string device = "-sDEVICE=bmp16m", output = "-sOutputFile=" + dir.file("p%03d.bmp"), input = xps;
        char program[] = "rendak";
        char *argv[] = {program, &device[0], &output[0], &input[0], nullptr};
        const int r = call(4, argv);
        ::unsetenv("RENDAK_MEMORY_LIMIT_MB");
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_NE(r, 0);
#else
        EXPECT_EQ(r, 5);
#endif
        EXPECT_EQ(dir.list(), std::vector<std::string> {"in.xps"});
    }
}

// Rewrites a corpus file with one part changed by `edit` (which returns
// true when it changed the part).
template <typename Edit> bool rewrite_corpus_file(const std::string &source, const std::string &target, Edit edit)
{
    const std::string data = rendak_test::read_file(source);
    std::vector<rendak::PackagePart> parts;
    std::string error;
    if (!rendak::read_package(
            reinterpret_cast<const unsigned char *>(data.data()), data.size(), rendak::PackageLimits(),
            [&](rendak::PackagePart &&p) {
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
         [](const std::string &) {
             return std::string("\xff\xd8\xff\xe0\xff\xff"
                                "JFIF\0\x01\x01\0",
                                14);
         }},
        // ...and reads past its buffer when it runs two bytes past.
        {"PAGEJAVA-49.xps", ".jpg", "JPEG crash",
         [](const std::string &) {
             return std::string("\xff\xd8\xff\xe0\x00\x10"
                                "JFIF\0\x01\x01\0",
                                14);
         }},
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

// ---- the library, with inputs that claim more work than they hold --------

// One slow page listed 5000 times in a 2.5 KB file: the call ends within the
// limit the input's size allows, not the 5000 pages' worth of time.
TEST(Limits, APageListedThousandsOfTimesEndsWithinTheInputsBound)
{
    TempDir dir;
    const std::string xps = dir.file("repeated.xps");
    RENDAK_MAKE_FIXTURE("repeated", xps);
    ::setenv("RENDAK_SECONDS_PER_PAGE", "1", 1);
    const rendak::ChildLimits limits = rendak::child_limits_for(xps);
    const double bound =
        std::min(limits.base_seconds + limits.seconds_per_page * double(limits.counted_pages), limits.ceiling_seconds);
    const auto start = Clock::now();
    auto r = rendak_test::run_command(
        {RENDAK_TOOL_PATH, "-sDEVICE=bmp16m", "-r300", "-sOutputFile=" + dir.file("p%04d.bmp"), xps});
    const double took = seconds_since(start);
    ::unsetenv("RENDAK_SECONDS_PER_PAGE");
    EXPECT_NE(r.status, 0);
    EXPECT_LT(bound, 5000 * limits.seconds_per_page / 10);
    EXPECT_LT(took, bound + 60) << "bound " << bound << " s";
    EXPECT_NE(r.err.find("time limit"), std::string::npos) << r.err;
    EXPECT_EQ(dir.list(), std::vector<std::string> {"repeated.xps"});
}

// Bitmaps past the output limit: the call fails, says why, leaves nothing.
TEST(Limits, BitmapsPastTheOutputLimitFailWithNoOutput)
{
    TempDir dir;
    const std::string xps = dir.file("many.xps");
    RENDAK_MAKE_FIXTURE("many", xps);
    ::setenv("RENDAK_OUTPUT_LIMIT_MB", "20", 1);  // twelve letter pages at 150 dpi: 75 MB
    auto r = rendak_test::run_command(
        {RENDAK_TOOL_PATH, "-sDEVICE=bmp16m", "-r150", "-sOutputFile=" + dir.file("p%02d.bmp"), xps});
    ::setenv("RENDAK_OUTPUT_LIMIT_MB", "100", 1);  // and within a larger one they are made
    auto ok = rendak_test::run_command(
        {RENDAK_TOOL_PATH, "-sDEVICE=bmp16m", "-r150", "-sOutputFile=" + dir.file("q%02d.bmp"), xps});
    ::unsetenv("RENDAK_OUTPUT_LIMIT_MB");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("output limit"), std::string::npos) << r.err;
    EXPECT_EQ(ok.status, 0) << ok.err;
    std::vector<std::string> names = dir.list();
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string &n) { return n[0] == 'q'; }),
                names.end());
    EXPECT_EQ(names, std::vector<std::string> {"many.xps"});
    EXPECT_EQ(dir.list().size(), 13u);
}

// Processes other than this one with a descriptor open on a file in `folder`.
std::vector<pid_t> processes_holding(const std::string &folder)
{
    std::vector<pid_t> found;
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr)
        return found;
    while (struct dirent *e = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0 || pid == ::getpid())
            continue;
        const std::string fds = "/proc/" + std::string(e->d_name) + "/fd";
        DIR *d = ::opendir(fds.c_str());
        if (d == nullptr)
            continue;
        while (struct dirent *f = ::readdir(d)) {
            char target[4096];
            const ssize_t n = ::readlink((fds + "/" + f->d_name).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<size_t>(n)).compare(0, folder.size() + 1, folder + "/") == 0) {
                found.push_back(pid);
                break;
            }
        }
        ::closedir(d);
    }
    ::closedir(proc);
    return found;
}

// Files of `folder` whose names are temporaries (".NAME.xxxxxx.part").
size_t temporaries_in(const TempDir &folder)
{
    const std::vector<std::string> names = folder.list();
    return static_cast<size_t>(std::count_if(names.begin(), names.end(), [](const std::string &n) {
        return n[0] == '.' && n.size() > 5 && n.compare(n.size() - 5, 5, ".part") == 0;
    }));
}

// A long bitmap run stopped midway, past the outputs that have no name
// (page 65 on, files have temporary names): the caller of InterpreterMain
// killed, or the driver stopped by a signal.  The helper removes every file
// of the call, and no file of it is left in the output folder.
TEST(Limits, ACallStoppedMidRunLeavesNothingBehind)
{
    struct Case {
        const char *what;
        bool through_library;  // else the driver
        int signal;
        int driver_status;
    };
    const Case cases[] = {
        {"the caller of InterpreterMain killed", true, SIGKILL, 0},
        {"the caller of InterpreterMain stopped", true, SIGTERM, 0},
        {"the driver interrupted", false, SIGINT, 128 + SIGINT},
        {"the driver stopped", false, SIGTERM, 128 + SIGTERM},
        {"the driver's terminal gone", false, SIGHUP, 128 + SIGHUP},
    };
    TempDir in;
    const std::string xps = in.file("pagerun.xps");
    RENDAK_MAKE_FIXTURE("pagerun", xps);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir out;
        std::vector<std::string> args = c.through_library
            ? std::vector<std::string> {RENDAK_CALL_PATH, RENDAK_LIBRARY_PATH}
            : std::vector<std::string> {RENDAK_TOOL_PATH};
        for (const std::string &a :
             {std::string("-sDEVICE=bmp16m"), std::string("-r48"), "-sOutputFile=" + out.file("p%04d.bmp"), xps})
            args.push_back(a);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        pid_t caller = 0;
        ASSERT_EQ(::posix_spawn(&caller, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        // Wait until outputs with temporary names are being written.
        const auto start = Clock::now();
        size_t named = 0;
        while ((named = temporaries_in(out)) < 3 && seconds_since(start) < 600)
            ::usleep(20000);
        ::kill(caller, c.signal);
        int status = 0;
        ::waitpid(caller, &status, 0);
        ASSERT_GE(named, 3u) << "the run made no outputs past its unnamed ones";
        if (!c.through_library) {
            // The driver stops the conversion itself and says so by its status.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.driver_status) << status;
        }
        // The helper follows its caller.
        const auto killed = Clock::now();
        while (!processes_holding(out.path()).empty() && seconds_since(killed) < 60)
            ::usleep(20000);
        EXPECT_TRUE(processes_holding(out.path()).empty());
        EXPECT_EQ(out.list(), std::vector<std::string> {});
    }
}

}  // namespace

// A stamp changes a file all or nothing, also against other processes: two
// stamps at once never interleave (the second waits for the first, or fails
// with the file untouched when it waits too long), a process killed at any
// point leaves the file as it was or completely updated, a file changed or
// replaced under a running stamp makes it fail without touching either file,
// and writers that died leave no temporary files behind (files of a user
// named like them stay).  Reached through
// the shared library, as a program loading it would.
#include "export_libraries.h"
#include "child_process.h"
#include "test_util.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testutil::in_child;
using testutil::listing;
using testutil::quote;
using testutil::read_file;
using testutil::run;
using testutil::write_file;

namespace {

using export_libraries::bind;
using export_libraries::ExtractFn;
using export_libraries::StampFn;
using export_libraries::ToTextFn;

typedef size_t (*WriteHook)(const void *, size_t, FILE *);
typedef void (*SetWriteHookFn)(WriteHook);

int stamp(const std::string &pdf, const char *text = "Stamp \\p")
{
    return bind<StampFn>("PdfStamp")(pdf.c_str(), "", "", 1, text, 0x0000FF, 24, -1, 0, 0, 0, 0);
}

int extract(const std::string &pdf, const std::string &out)
{
    return bind<ExtractFn>("PdfExtractPages")(pdf.c_str(), out.c_str(), "1-", 0, "", "", 0, 0);
}

// Starts fn in a child process; the child's result is its exit status.
pid_t startChild(const std::function<int()> &fn)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn() & 0x7F);
    return pid;
}

// The child's result, or -1 when it ended by a signal.
int resultOf(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool qpdfClean(const std::string &path)
{
    return run("qpdf --check " + quote(path) + " >/dev/null 2>&1").exit_code == 0;
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class UpdateSafetyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(export_libraries::vexil(), nullptr) << dlerror();
        dir = fs::temp_directory_path() /
            ("vexil-update-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::all);  // an unprivileged child writes here too
    }
    void TearDown() override { fs::remove_all(dir); }

    // A PDF of `pages` pages written by the library's own writer.
    std::string writePdf(const std::string &name, int pages)
    {
        return export_libraries::writeBoxesPdf((dir / name).string(), pages);
    }

    // The bytes a whole stamp with `text` gives `original` (stamped in a copy).
    std::string stamped(const std::string &original, const char *text = "Stamp \\p")
    {
        std::string copy = (dir / "reference.pdf").string();
        write_file(copy, original);
        EXPECT_EQ(stamp(copy, text), 1);
        std::string bytes = read_file(copy);
        fs::remove(copy);
        return bytes;
    }

    fs::path dir;
};

// ---- two writers at once -----------------------------------------------------

// Two processes stamp one file at the same moment: the second waits for the
// first, so both succeed and the file holds both updates, one after the
// other, and passes qpdf.
TEST_F(UpdateSafetyTest, ConcurrentStampsApplyOneAfterTheOther)
{
    std::string path = writePdf("shared.pdf", 200);
    const std::string before = read_file(path);
    // Each stamp alone gives a file of this size.
    const size_t firstSize = stamped(before, "FIRST").size(), secondSize = stamped(before, "SECOND").size();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        write_file(path, before);
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        auto racer = [&](const char *text) {
            return startChild([&, text] {
                close(go[1]);
                char byte;
                if (read(go[0], &byte, 1) != 0)
                    return 99;
                return stamp(path, text);
            });
        };
        pid_t a = racer("FIRST"), b = racer("SECOND");
        close(go[0]);
        close(go[1]);  // both start now
        EXPECT_EQ(resultOf(a), 1);
        EXPECT_EQ(resultOf(b), 1);
        std::string after = read_file(path);
        EXPECT_EQ(count(after, "%%EOF"), 3u);
        // The prior bytes, then one whole update, then the other.
        EXPECT_EQ(after.compare(0, before.size(), before), 0);
        size_t firstEnd = after.find("%%EOF\r\n", before.size());
        ASSERT_NE(firstEnd, std::string::npos);
        firstEnd += 7;
        EXPECT_TRUE(firstEnd == firstSize || firstEnd == secondSize) << firstEnd;
        write_file(dir / "first-update.pdf", after.substr(0, firstEnd));
        EXPECT_TRUE(qpdfClean((dir / "first-update.pdf").string()));
        fs::remove(dir / "first-update.pdf");
        EXPECT_TRUE(qpdfClean(path));
        std::string text = run("pdftotext -f 200 -l 200 " + quote(path) + " -").output;
        EXPECT_NE(text.find("FIRST"), std::string::npos);
        EXPECT_NE(text.find("SECOND"), std::string::npos);
    }
    EXPECT_EQ(listing(dir), (std::set<std::string> {"shared.pdf"}));
}

// A stamp finds the file held by another update: it waits for it, and when
// the wait runs out it fails with the file untouched.
TEST_F(UpdateSafetyTest, StampWaitsForTheLockThenFailsUntouched)
{
    std::string path = writePdf("held.pdf", 3);
    const std::string before = read_file(path);
    int holder = open(path.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    auto started = std::chrono::steady_clock::now();
    int result = in_child([&] {
        close(holder);  // the parent's lock stays: it is the parent's open file
        setenv("VEXIL_UPDATE_LOCK_WAIT_MS", "400", 1);
        return stamp(path);
    });
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result, 0);
    EXPECT_GE(waited, std::chrono::milliseconds(400));
    EXPECT_EQ(read_file(path), before);

    // Released while the stamp waits: it goes on.
    pid_t waiting = startChild([&] {
        close(holder);
        return stamp(path);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(read_file(path), before);
    close(holder);
    EXPECT_EQ(resultOf(waiting), 1);
    EXPECT_TRUE(qpdfClean(path));
    EXPECT_EQ(read_file(path).compare(0, before.size(), before), 0);
}

// ---- a crash at any point -----------------------------------------------------

// A stamp killed (SIGKILL) at random moments of its run leaves the file
// byte for byte as it was or completely updated; no temporary file stays.
TEST_F(UpdateSafetyTest, KilledStampLeavesTheFileOldOrComplete)
{
    std::string path = writePdf("long.pdf", 600);
    const std::string before = read_file(path);
    auto started = std::chrono::steady_clock::now();
    const std::string complete = stamped(before);
    auto duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    ASSERT_GT(complete.size(), before.size());

    std::mt19937 random(12345);
    std::uniform_int_distribution<long> moment(0, static_cast<long>(duration.count() * 11 / 10));
    int old = 0, whole = 0, runs = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end || runs < 6) {
        write_file(path, before);
        pid_t pid = startChild([&] { return stamp(path); });
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(pid, SIGKILL);
        resultOf(pid);
        ++runs;
        std::string after = read_file(path);
        if (after == before) {
            ++old;
            continue;
        }
        // Complete: the prior bytes and a whole update (its font tag and
        // dates differ from run to run, its length does not).
        ASSERT_EQ(after.size(), complete.size()) << "run " << runs << ": a partial update";
        ASSERT_EQ(after.compare(0, before.size(), before), 0) << "run " << runs;
        ASSERT_EQ(after.compare(after.size() - 7, 7, "%%EOF\r\n"), 0) << "run " << runs;
        if (whole++ < 2) {
            EXPECT_TRUE(qpdfClean(path)) << "run " << runs;
        }
    }
    RecordProperty("old", old);
    RecordProperty("complete", whole);
    // The next stamp on the file goes through and leaves only the file.
    write_file(path, before);
    EXPECT_EQ(stamp(path), 1);
    EXPECT_EQ(read_file(path).size(), complete.size());
    EXPECT_EQ(listing(dir), (std::set<std::string> {"long.pdf"}));
}

// A page extraction killed while it writes leaves no output and no
// temporary file.
TEST_F(UpdateSafetyTest, KilledExtractionLeavesNothing)
{
    std::string source = writePdf("src.pdf", 600);
    std::string out = (dir / "out.pdf").string();
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(extract(source, out), 1);
    auto duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    fs::remove(out);
    std::mt19937 random(777);
    std::uniform_int_distribution<long> moment(duration.count() / 4, duration.count() * 9 / 10);
    for (int run = 0; run < 6; ++run) {
        pid_t pid = startChild([&] { return extract(source, out); });
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(pid, SIGKILL);
        resultOf(pid);
        std::set<std::string> names = listing(dir);
        names.erase("out.pdf");  // complete when the kill came late
        EXPECT_EQ(names, (std::set<std::string> {"src.pdf"})) << "run " << run;
        if (fs::exists(out)) {
            EXPECT_TRUE(qpdfClean(out));
        }
        fs::remove(out);
    }
}

// Files named like the temporaries of an output are a user's own: neither a
// stamp nor an export removes them, however old (the library's own
// temporaries say which process made them; tests/api checks that those of
// an ended maker go).
TEST_F(UpdateSafetyTest, FilesNamedLikeTemporariesStay)
{
    std::string path = writePdf("x.pdf", 2);
    const std::set<std::string> userFiles = {".x.pdf.ab12CD.tmp", ".x.pdf.zzzzzz.tmp", ".y.pdf.ab12CD.tmp",
                                             ".x.pdf.notours.tmp", ".out.txt.Q1w2E3.tmp"};
    for (const std::string &name : userFiles) {
        write_file(dir / name, "a user's file");
        fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::hours(2));
    }
    EXPECT_EQ(stamp(path), 1);
    EXPECT_EQ(bind<ToTextFn>("PdfToText")(path.c_str(), (dir / "out.txt").c_str(), 1, 1), 1);
    std::set<std::string> expected = userFiles;
    expected.insert({"x.pdf", "out.txt"});
    EXPECT_EQ(listing(dir), expected);
}

// ---- the file changed or replaced during a stamp ------------------------------

// What another program does to the file while a stamp runs (at the stamp's
// first write): the stamp fails and leaves the file as the other program
// left it.
TEST_F(UpdateSafetyTest, FileChangedUnderAStampFailsUntouched)
{
    auto setHook = bind<SetWriteHookFn>("pdfw_set_file_write_hook");
    ASSERT_NE(setHook, nullptr);
    const std::string other = "%PDF-1.4 another file\n";
    const std::string appended = "% appended by another program\n";
    struct Case {
        const char *name;
        std::function<void(const std::string &path)> change;
        std::function<std::string(const std::string &before)> expected;  // "(none)": no file
    };
    const std::vector<Case> cases = {
        {"renamed over",
         [&](const std::string &path) {
             write_file(dir / "other.pdf", other);
             fs::rename(dir / "other.pdf", path);
         },
         [&](const std::string &) { return other; }},
        {"appended to",
         [&](const std::string &path) {
             FILE *f = fopen(path.c_str(), "ab");
             fputs(appended.c_str(), f);
             fclose(f);
         },
         [&](const std::string &before) { return before + appended; }},
        {"cut short", [&](const std::string &path) { fs::resize_file(path, fs::file_size(path) - 100); },
         [&](const std::string &before) { return before.substr(0, before.size() - 100); }},
        {"removed", [&](const std::string &path) { fs::remove(path); },
         [&](const std::string &) { return std::string("(none)"); }},
    };
    static std::function<void()> strike;
    static bool struck;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = writePdf("x.pdf", 30);
        const std::string before = read_file(path);
        struck = false;
        strike = [&] { c.change(path); };
        int result = in_child([&] {
            // The other program strikes at the stamp's first write.
            setHook([](const void *bytes, size_t count, FILE *stream) {
                if (!struck) {
                    struck = true;
                    strike();
                }
                return fwrite(bytes, 1, count, stream);
            });
            return stamp(path);
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(fs::exists(path) ? read_file(path) : std::string("(none)"), c.expected(before));
        fs::remove(path);
        EXPECT_EQ(listing(dir), std::set<std::string> {});
    }
}

// ---- names ----------------------------------------------------------------------

// A symbolic link stays a link (the file it names is updated, with its mode
// and owner); a file with other hard links is updated in place, so every
// name shows the update; so is a file whose owner a copy could not be given
// (another user's file this one may write), which keeps its owner.
TEST_F(UpdateSafetyTest, LinksModesAndOwners)
{
    fs::create_directories(dir / "real");
    std::string target = writePdf("real/t.pdf", 3);
    const std::string before = read_file(target);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    }
    fs::create_symlink(target, dir / "link.pdf");
    EXPECT_EQ(stamp((dir / "link.pdf").string()), 1);
    EXPECT_TRUE(fs::is_symlink(dir / "link.pdf"));
    std::string after = read_file(target);
    EXPECT_GT(after.size(), before.size());
    EXPECT_EQ(after.compare(0, before.size(), before), 0);
    EXPECT_TRUE(qpdfClean(target));
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(listing(dir / "real"), (std::set<std::string> {"t.pdf"}));

    std::string linked = writePdf("linked.pdf", 3);
    const std::string linkedBefore = read_file(linked);
    fs::create_hard_link(linked, dir / "other-name.pdf");
    EXPECT_EQ(stamp(linked), 1);
    EXPECT_EQ(read_file(linked).compare(0, linkedBefore.size(), linkedBefore), 0);
    EXPECT_GT(read_file(linked).size(), linkedBefore.size());
    EXPECT_EQ(read_file(dir / "other-name.pdf"), read_file(linked));
    EXPECT_EQ(fs::hard_link_count(linked), 2u);
    EXPECT_TRUE(qpdfClean(linked));

    if (root) {
        // Another user may write the file but could not own its replacement.
        std::string shared = writePdf("shared.pdf", 3);
        ASSERT_EQ(chmod(shared.c_str(), 0666), 0);
        const std::string sharedBefore = read_file(shared);
        int result = in_child([&] {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                return 120;
            return stamp(shared);
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(read_file(shared).compare(0, sharedBefore.size(), sharedBefore), 0);
        EXPECT_TRUE(qpdfClean(shared));
        ASSERT_EQ(stat(shared.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0666u);
    }
}

}  // namespace

// All-or-nothing output files, without a name until they are complete, and
// the temporaries of writers that died removed by the next writer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/output_set.h"
#include "platform/system/pending_file.h"
#include "rendak_test_util.h"

namespace {

using rendak::OutputSet;
using rendak_test::TempDir;

TEST(OutputSet, CommitRenamesEveryFile)
{
    TempDir dir;
    std::string error;
    {
        OutputSet set;
        for (const char *n : {"a.bmp", "b.bmp"}) {
            FILE *f = set.open(dir.file(n), error);
            ASSERT_NE(f, nullptr) << error;
            std::fputs(n, f);
            ASSERT_TRUE(set.close(f, error)) << error;
        }
        // Before the commit no file has its name: they have no name at
        // all, or a temporary one.
        for (const std::string &name : dir.list())
            EXPECT_EQ(name[0], '.') << name;
        EXPECT_FALSE(rendak_test::file_exists(dir.file("a.bmp")));
        ASSERT_TRUE(set.commit(error)) << error;
    }
    EXPECT_EQ(dir.list(), (std::vector<std::string> {"a.bmp", "b.bmp"}));
    EXPECT_EQ(rendak_test::read_file(dir.file("b.bmp")), "b.bmp");
}

TEST(OutputSet, UncommittedFilesDisappear)
{
    TempDir dir;
    std::string error;
    {
        OutputSet set;
        FILE *f = set.open(dir.file("a.pdf"), error);
        ASSERT_NE(f, nullptr);
        std::fputs("partial", f);
        // Destroyed without commit: a failed conversion.
    }
    EXPECT_TRUE(dir.list().empty());
}

TEST(OutputSet, FailedRenameRemovesTheWholeSet)
{
    TempDir dir;
    mkdir(dir.file("2.bmp").c_str(), 0700);  // a folder in the way of the second name
    std::string error;
    OutputSet set;
    for (const char *n : {"1.bmp", "2.bmp", "3.bmp"}) {
        FILE *f = set.open(dir.file(n), error);
        ASSERT_NE(f, nullptr) << error;
        ASSERT_TRUE(set.close(f, error));
    }
    EXPECT_FALSE(set.commit(error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(dir.list(), (std::vector<std::string> {"2.bmp"}));
}

// Files of a set being written have no name in the folder (where the file
// system allows it), so nothing of them can outlive the process; they get
// their names, replacing older files, with the mode a new file gets.
TEST(OutputSet, FilesHaveNoNameUntilCommitted)
{
    TempDir dir;
    rendak_test::write_file(dir.file("old.pdf"), "old");
    std::string error;
    OutputSet set;
    FILE *f = set.open(dir.file("old.pdf"), error);
    ASSERT_NE(f, nullptr) << error;
    FILE *g = set.open(dir.file("new.pdf"), error);
    ASSERT_NE(g, nullptr) << error;
    std::fputs("replaced", f);
    std::fputs("created", g);
    ASSERT_TRUE(set.close(f, error));
    ASSERT_TRUE(set.close(g, error));
    if (dir.list().size() > 1)
        GTEST_SKIP() << "this file system has no unnamed files: " << dir.path();
    ASSERT_TRUE(set.commit(error)) << error;
    EXPECT_EQ(dir.list(), (std::vector<std::string> {"new.pdf", "old.pdf"}));
    EXPECT_EQ(rendak_test::read_file(dir.file("old.pdf")), "replaced");
    EXPECT_EQ(rendak_test::read_file(dir.file("new.pdf")), "created");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat(dir.file("new.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// Where files cannot be unnamed they are named temporaries, locked by their
// writer; a later set writing the same name removes those that were
// abandoned (unlocked, unchanged for a minute) and nothing else.
TEST(OutputSet, AbandonedTemporariesOfTheSameNameAreRemoved)
{
    TempDir dir;
    auto make = [&](const std::string &name, int age_seconds) {
        rendak_test::write_file(dir.file(name), "left");
        struct timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= age_seconds;
        times[1] = times[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0), 0);
    };
    make(".a.pdf.Ab12Cd.part", 120);  // named like an old temporary: a user's file, kept
    make(".a.pdf.Fr3shA.part", 0);  // just made
    make(".a.pdf.Xy34Zw.part", 120);  // held by a live writer (below)
    make(".b.pdf.Ab12Cd.part", 120);  // another file's
    make(".a.pdf.Ab12Cd.tmp", 120);  // another program's
    make(".a.pdf.Ab1.part", 120);  // not such a name
    const int held = ::open(dir.file(".a.pdf.Xy34Zw.part").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // A named temporary of a live writer is never taken.
    platform::system::PendingFile named = platform::system::CreatePendingBeside(dir.file("c.pdf"), ".part", false);
    ASSERT_GE(named.fd, 0);
    ASSERT_FALSE(named.temporary.empty());
    make(named.temporary.substr(named.temporary.rfind('/') + 1), 120);
    EXPECT_EQ(platform::system::RemoveAbandonedBeside(dir.file("c.pdf"), ".part"), 0) << "removed while held";
    ::unlink(named.temporary.c_str());
    ::close(named.fd);
    // One left by a writer killed before it completed it: removed below.
    fflush(nullptr);
    const pid_t writer = ::fork();
    if (writer == 0) {
        platform::system::PendingFile left = platform::system::CreatePendingBeside(dir.file("c.pdf"), ".part", false);
        ::_exit(left.fd >= 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const std::string &name : dir.list())
        if (name.find(".c.pdf.") == 0)
            make(name, 120);

    std::string error;
    {
        OutputSet set;
        for (const char *n : {"a.pdf", "c.pdf"}) {
            FILE *f = set.open(dir.file(n), error);
            ASSERT_NE(f, nullptr) << error;
            ASSERT_TRUE(set.close(f, error));
        }
        ASSERT_TRUE(set.commit(error)) << error;
    }
    ::close(held);
    EXPECT_EQ(
        dir.list(),
        (std::vector<std::string> {".a.pdf.Ab1.part", ".a.pdf.Ab12Cd.part", ".a.pdf.Ab12Cd.tmp", ".a.pdf.Fr3shA.part",
                                   ".a.pdf.Xy34Zw.part", ".b.pdf.Ab12Cd.part", "a.pdf", "c.pdf"}));
}

TEST(OutputSet, FolderNameIsRefused)
{
    TempDir dir;
    std::string error;
    OutputSet set;
    EXPECT_EQ(set.open(dir.path() + "/", error), nullptr);
    EXPECT_EQ(set.open(dir.file("missing/x.pdf"), error), nullptr);
    EXPECT_TRUE(dir.list().empty());
}

}  // namespace

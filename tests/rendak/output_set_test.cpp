// All-or-nothing output files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "output_set.h"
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
        EXPECT_EQ(dir.list().size(), 2u);  // temporary names only
        EXPECT_FALSE(rendak_test::file_exists(dir.file("a.bmp")));
        ASSERT_TRUE(set.commit(error)) << error;
    }
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.bmp", "b.bmp"}));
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
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"2.bmp"}));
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

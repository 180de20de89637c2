// CPathUtil: sizes in kilobytes, the file test, folder trees, special folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "PathUtil.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh CPathUtil and works under Root(), the temporary folder the base fixture
// provides alongside its home folder.
class PathUtilTest : public folivane_test::TempHomeTest {
protected:
    CPathUtil util;

    // Builds the whole content in memory as `bytes` copies of 'x', so it suits only small sizes;
    // the 4 GiB case below uses a sparse file instead.
    std::string MakeFile(const std::string &name, std::uint64_t bytes)
    {
        const fs::path p = Root() / name;
        WriteFile(p, std::string(static_cast<std::size_t>(bytes), 'x'));
        return p.string();
    }

    // Every folder and file below Root(), relative, except the home folder.
    std::set<std::string> Tree() const
    {
        // A sorted set, so the comparison with the expected folders ignores the order in which the
        // iterator visits entries.
        std::set<std::string> out;
        for (const auto &e : fs::recursive_directory_iterator(Root())) {
            std::string rel = fs::relative(e.path(), Root()).string();
            // rfind with position 0 is a prefix test, so any entry whose relative path starts with
            // "home" is skipped, not only the home folder itself.
            if (rel.rfind("home", 0) == 0)
                continue;
            // Folders get a trailing slash so an expected "a/" can only match a folder and never a
            // file named "a".
            out.insert(rel + (e.is_directory() ? "/" : ""));
        }
        return out;
    }
};

// One row of the rounding table: a byte count and the kilobyte count BytesToKB must return for it.
struct KbCase {
    std::uint64_t bytes;
    std::uint64_t kb;
};

class KbTable : public ::testing::TestWithParam<KbCase> { };

// BytesToKB is static, so the table needs no fixture; the byte count is printed on failure to name
// the failing row.
TEST_P(KbTable, BytesToKB) { EXPECT_EQ(CPathUtil::BytesToKB(GetParam().bytes), GetParam().kb) << GetParam().bytes; }

// The rows bracket the rounding point: a remainder of up to 102 bytes rounds down and 103 or more
// rounds up, so 102 gives 0, 103 gives 1, 1126 (1024 + 102) gives 1 and 1127 gives 2. 2^32 - 1 is
// 4194303 KB plus a remainder of 1023, which rounds up to 4194304. UINT64_MAX leaves a remainder
// of 1023, so it rounds up to UINT64_MAX / 1024 + 1 without overflowing.
INSTANTIATE_TEST_SUITE_P(Cases, KbTable,
                         ::testing::Values(KbCase {0, 0}, KbCase {102, 0}, KbCase {103, 1}, KbCase {1024, 1},
                                           KbCase {1126, 1}, KbCase {1127, 2}, KbCase {10240, 10},
                                           KbCase {4294967295ull, 4194304},  // 2^32 - 1
                                           KbCase {4294967296ull, 4194304},  // 2^32
                                           KbCase {4294967296ull + 103, 4194305},  // just over 4 GiB
                                           KbCase {UINT64_MAX, UINT64_MAX / 1024 + 1}));

// The rule matches the floating-point formula trunc(bytes / 1024 + 0.9) for
// every remainder of a division by 1024.
TEST(KbRule, MatchesFloatingPointFormulaForAllRemainders)
{
    // The three bases check every remainder near zero, in the middle of the range and just above 4
    // GiB, where a 32-bit count would wrap.
    for (std::uint64_t base : {0ull, 1024ull * 1000, 1024ull * 4194304}) {
        for (std::uint64_t r = 0; r < 1024; ++r) {
            const std::uint64_t bytes = base + r;
            // Multiplying by 1/1024, a power of two, and adding 0.9 before truncating means 103
            // bytes gives 0.1006 + 0.9 = 1.0006, truncated to 1, while 102 gives 0.9996, truncated
            // to 0.
            const auto expected = static_cast<std::uint64_t>(static_cast<double>(bytes) * (1.0 / 1024) + 0.9);
            ASSERT_EQ(CPathUtil::BytesToKB(bytes), expected) << bytes;
        }
    }
}

// The same boundary values as the table, read back from real files on disk, so GetFileSizeKB must
// round exactly as BytesToKB does.
TEST_F(PathUtilTest, FileSizesOfRealFiles)
{
    for (const KbCase &c :
         {KbCase {0, 0}, KbCase {102, 0}, KbCase {103, 1}, KbCase {1126, 1}, KbCase {1127, 2}, KbCase {10240, 10}}) {
        EXPECT_EQ(util.GetFileSizeKB(MakeFile("f" + std::to_string(c.bytes), c.bytes)), c.kb) << c.bytes;
    }
}

TEST_F(PathUtilTest, FileOverFourGiBIsNotTruncated)
{
    const fs::path p = Root() / "huge.xps";
    // 2^32 + 5000 bytes is 4194304 KB plus 5000 / 1024 = 4.88, which rounds to 5, so the expected
    // value is 4194309.
    const std::uint64_t bytes = (std::uint64_t {1} << 32) + 5000;  // low 32 bits alone would give 5 KB
    int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate grows the file without writing data, so the test needs almost no disk space. The
    // descriptor is closed before the result is checked, so it is released on the skip path too.
    const bool sized = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;  // sparse: no blocks used
    ::close(fd);
    if (!sized)
        GTEST_SKIP() << "file system cannot hold a sparse 4 GiB file";
    EXPECT_EQ(util.GetFileSizeKB(p.string()), 4194304u + 5u);
    // FileExists reports with an int, 1 or 0, not a bool.
    EXPECT_EQ(util.FileExists(p.string()), 1);
}

// Size queries that cannot name a regular file all yield 0: a folder, a missing path and the empty
// string.
TEST_F(PathUtilTest, SizeOfNonFiles)
{
    fs::create_directory(Root() / "dir");
    EXPECT_EQ(util.GetFileSizeKB((Root() / "dir").string()), 0u);
    EXPECT_EQ(util.GetFileSizeKB((Root() / "missing").string()), 0u);
    EXPECT_EQ(util.GetFileSizeKB(""), 0u);
}

// FileExists returns 1 only for something that resolves to a regular file. That includes an empty
// file and a symlink to a file, but not a folder, a FIFO or a dangling link.
TEST_F(PathUtilTest, FileExistsTable)
{
    const std::string file = MakeFile("a.xps", 10);
    const std::string empty = MakeFile("empty.xps", 0);
    fs::create_directory(Root() / "folder.xps");
    ASSERT_EQ(::mkfifo((Root() / "pipe.xps").c_str(), 0600), 0);
    fs::create_symlink(file, Root() / "link.xps");
    fs::create_symlink(Root() / "nowhere", Root() / "dangling.xps");
    // A 250-character name plus ".xps" is 254 characters, just inside the usual 255-byte limit for
    // one name.
    const std::string longName = (Root() / (std::string(250, 'n') + ".xps")).string();
    WriteFile(longName, "x");
    // Two 200-character folder names push the full path past 400 characters.
    const fs::path deep = Root() / std::string(200, 'd') / std::string(200, 'e');
    fs::create_directories(deep);
    WriteFile(deep / "deep.xps", "x");

    const struct {
        std::string path;
        int expected;
    } cases[] = {
        {file, 1},
        {empty, 1},
        {(Root() / "folder.xps").string(), 0},
        {(Root() / "pipe.xps").string(), 0},
        {(Root() / "link.xps").string(), 1},
        {(Root() / "dangling.xps").string(), 0},
        {(Root() / "missing.xps").string(), 0},
        {"", 0},
        {longName, 1},
        {(deep / "deep.xps").string(), 1},  // a path over 400 characters
    };
    for (const auto &c : cases)
        EXPECT_EQ(util.FileExists(c.path), c.expected) << c.path;
}

TEST_F(PathUtilTest, UnreadableFileDoesNotExist)
{
    // The superuser ignores permission bits, so the unreadable case cannot be built for that
    // account.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser can read every file";
    const std::string file = MakeFile("locked.xps", 10);
    // With every permission removed the file still exists on disk, yet FileExists must return 0.
    // Readability is part of what it checks.
    fs::permissions(file, fs::perms::none);
    EXPECT_EQ(util.FileExists(file), 0);
}

struct TreeCase {
    const char *name;
    const char *path;  // below the test root
    std::set<std::string> expected;
};

// Combines the temporary-folder fixture with a TreeCase parameter, so each row runs in a fresh
// root.
class PathUtilTree : public PathUtilTest, public ::testing::WithParamInterface<TreeCase> { };

TEST_P(PathUtilTree, CreatesFoldersEndingAtSeparators)
{
    // The row's path is appended after a separator, so the empty row asks for Root() plus "/"
    // alone.
    util.CreateDirectoryTree(Root().string() + "/" + GetParam().path);
    EXPECT_EQ(Tree(), GetParam().expected);
}

// Only names followed by a separator become folders; the last part without one is left as a file
// name, so "a/b/c.txt" and "a/b" stop before their last part. Doubled separators create no empty
// names. In "a/./b/../c/", "." stays in a and ".." climbs from a/b back to a, so c lands beside b.
// The lambda uses each row's name as the test name.
INSTANTIATE_TEST_SUITE_P(Cases, PathUtilTree,
                         ::testing::Values(TreeCase {"file_path", "a/b/c.txt", {"a/", "a/b/"}},
                                           TreeCase {"no_final_separator", "a/b", {"a/"}},
                                           TreeCase {"final_separator", "a/b/", {"a/", "a/b/"}},
                                           TreeCase {"doubled_separators", "a//b///c", {"a/", "a/b/"}},
                                           TreeCase {"dot_parts", "a/./b/../c/", {"a/", "a/b/", "a/c/"}},
                                           TreeCase {"name_only", "", {}},
                                           TreeCase {"spaces", "My Doc/Sub Dir/", {"My Doc/", "My Doc/Sub Dir/"}}),
                         [](const auto &info) { return std::string(info.param.name); });

// A plain file standing where a folder is needed makes the call return false and leaves the file
// as it was. Folders that already exist are kept with their contents, and the call still returns
// true.
TEST_F(PathUtilTest, TreeKeepsExistingAndIgnoresFailures)
{
    WriteFile(Root() / "blocker", "file in the way");
    EXPECT_FALSE(util.CreateDirectoryTree((Root() / "blocker" / "x" / "y.txt").string()));
    EXPECT_TRUE(fs::is_regular_file(Root() / "blocker"));
    fs::create_directories(Root() / "keep" / "inner");
    WriteFile(Root() / "keep" / "inner" / "f", "1");
    EXPECT_TRUE(util.CreateDirectoryTree((Root() / "keep" / "inner" / "more" / "").string()));
    EXPECT_EQ(ReadFile(Root() / "keep" / "inner" / "f"), "1");
    EXPECT_TRUE(fs::is_directory(Root() / "keep" / "inner" / "more"));
}

TEST_F(PathUtilTest, TreeUsesRequestedMode)
{
    ::umask(022);
    // The mode applies to every folder the call creates, not only the last one, as the two checks
    // below show.
    util.CreateDirectoryTree((Root() / "private" / "inner" / "").string(), 0700);
    EXPECT_EQ(Mode(Root() / "private"), 0700u);
    EXPECT_EQ(Mode(Root() / "private" / "inner"), 0700u);
}

// Six 100-character parts plus the root give a path over 600 characters, and the deepest folder
// must still exist afterwards.
TEST_F(PathUtilTest, LongTreeIsNotCut)
{
    std::string path = Root().string();
    for (int i = 0; i < 6; ++i)
        path += "/" + std::string(100, static_cast<char>('a' + i));
    path += "/";
    ASSERT_GT(path.size(), 600u);
    EXPECT_TRUE(util.CreateDirectoryTree(path));
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(PathUtilTest, DefaultOutputBaseIsHome)
{
    // The base fixture sets HOME, so the base is that folder with a trailing slash.
    EXPECT_EQ(util.GetDefaultOutputBase(), Home().string() + "/");
    // A relative HOME is not used. ScopedEnv puts the old value back when it leaves scope.
    folivane_test::ScopedEnv relative("HOME", std::string("not/absolute"));
    const std::string base = util.GetDefaultOutputBase();  // from the passwd entry instead
    // The fallback may find nothing, which gives an empty base. Otherwise the base must be
    // absolute and end in a slash.
    EXPECT_TRUE(base.empty() || (base.front() == '/' && base.back() == '/')) << base;
}

TEST_F(PathUtilTest, ModulePathIsBesideTheProgram)
{
    const std::string help = util.GetModulePath("help.html");
    // The expected value is the folder of the running executable, resolved through /proc/self/exe,
    // joined with the name.
    EXPECT_EQ(help, fs::canonical("/proc/self/exe").parent_path().string() + "/help.html");
}

}  // namespace

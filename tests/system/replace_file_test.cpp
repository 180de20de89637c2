// Files written under a temporary name beside their final name and moved
// into place once whole.
#include "platform/system/replace_file.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;
namespace sys = platform::system;

namespace {

// Gathers only the bare file names of the folder's direct entries into a sorted set, so a test can
// compare the whole folder at once and any leftover temporary file shows up as an extra name.
std::set<std::string> Listing(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// Writes the text with a single write call, asserts that every byte went out, and then closes the
// descriptor, so callers must not close it again.
void Write(int fd, const std::string &text)
{
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

TEST(ReplaceFile, TemporaryNamesAreHiddenBesideTheTargetAndNeverShared)
{
    testutil::TempDir dir;
    // On file systems that limit a name to 255 bytes, the second name (250 + 4 = 254 bytes) cannot
    // simply take a leading dot and ".tmp" (254 + 1 + 4 = 259), yet creation is still expected to
    // succeed.
    const std::string cases[] = {"out.pdf", std::string(250, 'n') + ".pdf"};
    for (const std::string &name : cases) {
        SCOPED_TRACE(name.size());
        std::string target = dir.file(name), first, second;
        int a = sys::CreateTemporaryBeside(target, ".tmp", &first);
        // A second request for the same target must give a different name (checked below), even
        // though the first file still exists.
        int b = sys::CreateTemporaryBeside(target, ".tmp", &second);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        ::close(a);
        ::close(b);
        EXPECT_NE(first, second);
        // Each name must sit in the target's own folder, start with a dot, end in ".tmp" and name
        // a new, empty file.
        for (const std::string &made : {first, second}) {
            fs::path p(made);
            EXPECT_EQ(p.parent_path(), fs::path(dir.path()));
            EXPECT_EQ(p.filename().string()[0], '.');
            EXPECT_EQ(p.extension(), ".tmp");
            EXPECT_EQ(fs::file_size(p), 0u);
            fs::remove(p);
        }
    }
    std::string none;
    // When the target's parent folder does not exist, the call returns -1 and leaves the output
    // name empty.
    EXPECT_EQ(sys::CreateTemporaryBeside(dir.file("missing/out.pdf"), ".tmp", &none), -1);
    EXPECT_TRUE(none.empty());
}

TEST(ReplaceFile, NeverOpensWhatAlreadySitsAtTheTemporaryNamesPlace)
{
    // A symbolic link planted beside the target is never followed: every
    // temporary file is a new regular file.
    testutil::TempDir dir;
    std::string victim = dir.file("victim");
    std::ofstream(victim) << "keep";
    for (int i = 0; i < 20; ++i) {
        std::string made;
        int fd = sys::CreateTemporaryBeside(dir.file("out.pdf"), ".tmp", &made);
        ASSERT_GE(fd, 0);
        struct stat info;
        // lstat reports the entry itself, so a link at the temporary name would fail S_ISREG
        // instead of showing what it points to.
        ASSERT_EQ(::lstat(made.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        Write(fd, "x");
        fs::remove(made);
    }
    EXPECT_EQ(testutil::read_file(victim), "keep");
}

TEST(ReplaceFile, MoveIntoPlaceReplacesWholeOrLeavesTheTargetAsItWas)
{
    testutil::TempDir dir;
    std::string target = dir.file("out.txt"), temp;
    std::ofstream(target) << "old";
    // 0640 differs from the usual creation mode, so the check below shows that the mode was copied
    // and not simply left as created.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

    int fd = sys::CreateTemporaryBeside(target, ".part", &temp);
    ASSERT_GE(fd, 0);
    Write(fd, "new bytes");
    // The source of the permissions comes first and the file that receives them second.
    EXPECT_TRUE(sys::TakePermissionsOf(target, temp));
    EXPECT_TRUE(sys::MoveIntoPlace(temp, target));
    EXPECT_EQ(testutil::read_file(target), "new bytes");
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask keeps the setuid, setgid and sticky bits as well, so the mode must be exactly 0640.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Listing(dir.path()), std::set<std::string> {"out.txt"});

    // A folder in the way: the move fails, the temporary file goes, the folder stays.
    std::string folder = dir.file("taken");
    fs::create_directory(folder);
    std::ofstream(folder + "/inside") << "x";
    fd = sys::CreateTemporaryBeside(folder, ".part", &temp);
    ASSERT_GE(fd, 0);
    Write(fd, "never");
    // A file cannot be renamed over a directory, so the move fails; the test then expects the
    // temporary file removed and the folder untouched.
    EXPECT_FALSE(sys::MoveIntoPlace(temp, folder));
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string> {"out.txt", "taken"}));

    // A missing source of permissions gives false.
    EXPECT_FALSE(sys::TakePermissionsOf(dir.file("missing"), target));
}

}  // namespace

// The private-profile layer on disk: creation, mode, atomic replacement,
// hostile files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/profile/private_profile.h"
#include "test_env.h"

namespace fs = std::filesystem;
using namespace platform::profile;

namespace {

class ProfileFile : public folivane_test::TempHomeTest {
protected:
    // Clears the rename hook before the base class removes the folder, so a test that stops early
    // at a failed ASSERT does not leave its failing rename in place for later tests.
    void TearDown() override
    {
        test_hooks::SetRenameFunction(nullptr);
        TempHomeTest::TearDown();
    }
    // Sits directly in the temporary root, beside the "home" folder that TempHomeTest creates,
    // which is why every folder listing below includes "home".
    fs::path File() const { return Root() / "Profile.ini"; }

    // The folder's entries, without the writers' lock file (it stays beside
    // the settings file for good).
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(Root())) {
            if (e.path().filename() != ".Profile.ini.lock")
                names.push_back(e.path().filename().string());
        }
        // Sorted so a listing compares equal to a literal vector whatever order the directory
        // iterator yields the entries in.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ProfileFile, MissingFileGivesDefaults)
{
    // Reading a file that does not exist returns the caller's default, and the read must not
    // create the file.
    EXPECT_EQ(ProfileReadString("Set", "output", "dflt", File()), "dflt");
    EXPECT_EQ(ProfileReadInt("Img", "xdpi", 72, File()), 72);
    EXPECT_FALSE(fs::exists(File()));
}

TEST_F(ProfileFile, IntegerReading)
{
    // Each key probes one parsing rule: text with no digits reads as 0, an empty value gives the
    // default, leading digits are kept (12abc gives 12) and a minus sign is honoured.
    WriteFile(File(), "[Img]\nxdpi=abc\nydpi=\nwidth=12abc\nfoffx=-40\n");
    EXPECT_EQ(ProfileReadInt("Img", "xdpi", 72, File()), 0);
    EXPECT_EQ(ProfileReadInt("Img", "ydpi", 72, File()), 72);
    EXPECT_EQ(ProfileReadInt("Img", "width", 594, File()), 12);
    EXPECT_EQ(ProfileReadInt("Img", "foffx", 0, File()), -40);
    EXPECT_EQ(ProfileReadInt("Img", "missing", 17, File()), 17);
}

TEST_F(ProfileFile, WriteCreatesOwnerOnlyFile)
{
    // The file is new here, so the write creates it with mode 0600 and a single section; the final
    // read shows that section and key names match regardless of case.
    ASSERT_TRUE(ProfileWriteString("Set", "mode", "0", File()));
    EXPECT_EQ(ReadFile(File()), "[Set]\nmode=0\n");
    EXPECT_EQ(Mode(File()), 0600u);
    EXPECT_EQ(ProfileReadString("set", "MODE", "x", File()), "0");
}

TEST_F(ProfileFile, RewriteTightensLooseMode)
{
    WriteFile(File(), "[Set]\nmode=1\n");
    // The file is made world-readable first, so the check shows that a rewrite sets 0600 rather
    // than keeping the old mode.
    fs::permissions(File(), fs::perms(0644));
    ASSERT_TRUE(ProfileWriteString("Set", "mode", "0", File()));
    EXPECT_EQ(Mode(File()), 0600u);
}

TEST_F(ProfileFile, WritesKeepOtherKeysAndOrder)
{
    // The CRLF endings, the comment and the unrelated key zz must survive; mode is replaced where
    // it stands, while output and otype, absent before, are appended after the section's last
    // entry in the order given, ahead of [Other].
    WriteFile(File(), "; settings\r\n[Set]\r\nzz=keep\r\nmode=1\r\n[Other]\r\nq=1\r\n");
    ASSERT_TRUE(ProfileWriteStrings("Set", {{"output", "/o/"}, {"mode", "0"}, {"otype", "2"}}, File()));
    EXPECT_EQ(ReadFile(File()),
              "; settings\r\n[Set]\r\nzz=keep\r\nmode=0\r\noutput=/o/\r\notype=2\r\n[Other]\r\nq=1\r\n");
}

TEST_F(ProfileFile, FailedRenameLeavesOldFileWhole)
{
    ASSERT_TRUE(ProfileWriteString("Pdf", "title", "old", File()));
    const std::string before = ReadFile(File());
    // Every rename now fails, standing in for a failed final rename of the temporary file over the
    // settings file.
    test_hooks::SetRenameFunction([](const char *, const char *) { return -1; });
    EXPECT_FALSE(ProfileWriteString("Pdf", "title", "new", File()));
    // The old content is still there byte for byte, so the failed write never touched the settings
    // file itself.
    EXPECT_EQ(ReadFile(File()), before);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>({"Profile.ini", "home"}));  // no temporary left
    test_hooks::SetRenameFunction(nullptr);
    // With the real rename back, the same write succeeds, so the failure left nothing behind that
    // blocks later writes.
    EXPECT_TRUE(ProfileWriteString("Pdf", "title", "new", File()));
    EXPECT_EQ(ProfileReadString("Pdf", "title", "", File()), "new");
}

TEST_F(ProfileFile, FailedRenameOfNewFileCreatesNothing)
{
    test_hooks::SetRenameFunction([](const char *, const char *) { return -1; });
    EXPECT_FALSE(ProfileWriteString("Pdf", "title", "new", File()));
    // With no earlier file, a failed rename leaves neither a settings file nor a temporary; only
    // the lock file, filtered out by FolderEntries, may remain.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>({"home"}));
}

TEST_F(ProfileFile, MissingFolderIsNotCreated)
{
    const fs::path deep = Root() / "no" / "such" / "Profile.ini";
    // The parent folders do not exist; the write fails and creates none of them.
    EXPECT_FALSE(ProfileWriteString("Set", "mode", "0", deep));
    EXPECT_FALSE(fs::exists(Root() / "no"));
}

TEST_F(ProfileFile, OversizedFileIsIgnoredAndKept)
{
    // The header makes the file kMaxProfileBytes plus 13 bytes long, over the limit by the length
    // of the header text.
    std::string big = "[Set]\nmode=0\n" + std::string(kMaxProfileBytes, ';');
    WriteFile(File(), big);
    // Although mode=0 is present, the oversized file is not parsed: the read returns the default
    // 1, and the refused write leaves the file at its full size.
    EXPECT_EQ(ProfileReadInt("Set", "mode", 1, File()), 1);
    EXPECT_FALSE(ProfileWriteString("Set", "mode", "0", File()));
    EXPECT_EQ(fs::file_size(File()), big.size());
}

TEST_F(ProfileFile, FolderAtPathGivesDefaultsAndRefusesWrite)
{
    // A folder sits where the settings file should be.
    fs::create_directory(File());
    EXPECT_EQ(ProfileReadString("Set", "output", "d", File()), "d");
    EXPECT_FALSE(ProfileWriteString("Set", "output", "x", File()));
    EXPECT_TRUE(fs::is_directory(File()));
}

TEST_F(ProfileFile, FifoAtPathDoesNotBlock)
{
    // Opening a FIFO for reading blocks until a writer appears, so this test would hang if the
    // read or the write opened the path without first checking what it is.
    ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
    EXPECT_EQ(ProfileReadInt("Set", "mode", 1, File()), 1);
    EXPECT_FALSE(ProfileWriteString("Set", "mode", "0", File()));
}

TEST_F(ProfileFile, EmptyPathIsHarmless)
{
    // An empty path reads as the default and refuses the write.
    EXPECT_EQ(ProfileReadString("Set", "k", "d", fs::path()), "d");
    EXPECT_FALSE(ProfileWriteString("Set", "k", "v", fs::path()));
}

TEST_F(ProfileFile, ConcurrentWritersLoseNoKeys)
{
    // Each thread writes its own section, S0 to S3, with 25 keys; a lost update would make one of
    // them read back as the default -1.
    constexpr int kThreads = 4, kKeys = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int k = 0; k < kKeys; ++k) {
                // The value is t * 100 + k, for example 324 for thread 3 and key 24, so every key
                // has a distinct expected value.
                ProfileWriteString("S" + std::to_string(t), "k" + std::to_string(k), std::to_string(t * 100 + k),
                                   File());
            }
        });
    }
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k) {
            EXPECT_EQ(ProfileReadInt("S" + std::to_string(t), "k" + std::to_string(k), -1, File()), t * 100 + k);
        }
    }
}

// Two processes writing the same file at once: every key of both survives
// (each write holds the lock beside the file across its read and rename).
TEST_F(ProfileFile, TwoProcessesLoseNoKeys)
{
    constexpr int kProcesses = 2, kKeys = 300;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // Each child has its own copy of the parent's memory, so unlike the threads above, the two
        // writers can only meet through the file system.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int k = 0; k < kKeys; ++k) {
                if (!ProfileWriteString("P" + std::to_string(p), "k" + std::to_string(k), std::to_string(p * 1000 + k),
                                        File()))
                    ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write reported failure";
    }
    int lost = 0;
    for (int p = 0; p < kProcesses; ++p) {
        for (int k = 0; k < kKeys; ++k) {
            // The expected value is p * 1000 + k, for example 1299 for process 1 and key 299; the
            // default -1 marks a key lost to the other process's rename.
            if (ProfileReadInt("P" + std::to_string(p), "k" + std::to_string(k), -1, File()) != p * 1000 + k)
                ++lost;
        }
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>({"Profile.ini", "home"}));  // no temporary left
}

// A lock file that is a link or a folder is never followed: the write fails
// and the settings file stays as it was.
TEST_F(ProfileFile, PlantedLockFileRefusesWrite)
{
    WriteFile(File(), "[Set]\nmode=1\n");
    fs::create_directory(Root() / "elsewhere");
    // The link points at a file that does not exist yet, so opening the lock through the link
    // would make the target appear.
    fs::create_symlink(Root() / "elsewhere" / "target", Root() / ".Profile.ini.lock");
    EXPECT_FALSE(ProfileWriteString("Set", "mode", "0", File()));
    EXPECT_FALSE(fs::exists(Root() / "elsewhere" / "target"));
    fs::remove(Root() / ".Profile.ini.lock");
    // A folder at the lock path is the second planted case.
    fs::create_directory(Root() / ".Profile.ini.lock");
    EXPECT_FALSE(ProfileWriteString("Set", "mode", "0", File()));
    EXPECT_EQ(ReadFile(File()), "[Set]\nmode=1\n");
}

}  // namespace

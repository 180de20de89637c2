// The single-instance lock and the private folders: a second holder is
// refused until the first lets go; folders and lock files planted by someone
// else (another owner, open modes, links, plain files) are passed over, and
// the lock falls back to the user's cache folder; the temporary folder falls
// back when $TMPDIR names nothing usable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_env.h"
#include "platform/system/private_folder.h"
#include "platform/system/single_instance.h"

namespace fs = std::filesystem;
namespace sys = platform::system;
using Result = sys::SingleInstanceLock::Result;

namespace {

class LockTest : public folivane_test::TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        cache_.emplace("XDG_CACHE_HOME", (Home() / "cache").string());
        runtime_.emplace("XDG_RUNTIME_DIR", std::nullopt);
        shared_ = Root() / "shared-tmp";
        fs::create_directory(shared_);
        fs::permissions(shared_, fs::perms::all | fs::perms::sticky_bit);
    }
    void TearDown() override
    {
        runtime_.reset();
        cache_.reset();
        TempHomeTest::TearDown();
    }
    fs::path Planted() const { return shared_ / ("folivane-" + std::to_string(::geteuid())); }
    fs::path CacheLock() const { return Home() / "cache" / "folivane"; }

    fs::path shared_;
    std::optional<folivane_test::ScopedEnv> cache_, runtime_;
};

TEST_F(LockTest, SecondHolderIsRefusedUntilRelease)
{
    const auto dirs = sys::LockFolderCandidates(shared_);
    sys::SingleInstanceLock first, second;
    ASSERT_EQ(first.Acquire("folivane", dirs), Result::Acquired) << first.Error();
    EXPECT_EQ(first.File(), Planted() / "folivane.lock");
    EXPECT_EQ(second.Acquire("folivane", dirs), Result::OtherRunning);
    EXPECT_EQ(second.Acquire("other-program", dirs), Result::Acquired);
    first.Release();
    sys::SingleInstanceLock third;
    EXPECT_EQ(third.Acquire("folivane", dirs), Result::Acquired);
    EXPECT_EQ(first.Acquire("../x", dirs), Result::Failed);
    struct stat st { };
    ASSERT_EQ(::lstat(Planted().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Whatever sits at /tmp/folivane-<uid>, the lock goes to the cache folder
// and nothing is followed or written through the planted entry.
TEST_F(LockTest, PlantedFolderIsPassedOver)
{
    const struct {
        const char *what;
        std::function<void(const fs::path &, const fs::path &)> plant;  // (path, elsewhere)
        bool needsRoot;
    } cases[] = {
        {"folder of another owner",
         [](const fs::path &p, const fs::path &) {
             fs::create_directory(p);
             fs::permissions(p, fs::perms::owner_all);
             ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         },
         true},
        {"folder open to everybody",
         [](const fs::path &p, const fs::path &) {
             fs::create_directory(p);
             fs::permissions(p, fs::perms::all);
         },
         false},
        {"link to a private folder",
         [](const fs::path &p, const fs::path &elsewhere) {
             fs::create_directory(elsewhere);
             fs::permissions(elsewhere, fs::perms::owner_all);
             fs::create_directory_symlink(elsewhere, p);
         },
         false},
        {"plain file", [](const fs::path &p, const fs::path &) { WriteFile(p, "x"); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        const fs::path elsewhere = Root() / "elsewhere";
        c.plant(Planted(), elsewhere);
        sys::SingleInstanceLock lock;
        ASSERT_EQ(lock.Acquire("folivane", sys::LockFolderCandidates(shared_)), Result::Acquired) << lock.Error();
        EXPECT_EQ(lock.File(), CacheLock() / "folivane.lock");
        EXPECT_FALSE(fs::exists(elsewhere / "folivane.lock"));
        struct stat st { };
        ASSERT_EQ(::lstat(CacheLock().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        lock.Release();
        std::error_code ec;
        fs::remove_all(Planted(), ec);
        fs::remove_all(elsewhere, ec);
        fs::remove_all(CacheLock(), ec);
    }
}

// A runtime folder that is not private is not trusted either.
TEST_F(LockTest, UntrustedRuntimeFolderIsPassedOver)
{
    fs::path runtime = Root() / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::all);
    folivane_test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.string());
    sys::SingleInstanceLock lock;
    ASSERT_EQ(lock.Acquire("folivane", sys::LockFolderCandidates(shared_)), Result::Acquired) << lock.Error();
    EXPECT_EQ(lock.File(), Planted() / "folivane.lock");
}

// A lock file planted as a link inside a trusted folder is not followed.
TEST_F(LockTest, PlantedLockFileLinkIsNotFollowed)
{
    fs::create_directory(Planted());
    fs::permissions(Planted(), fs::perms::owner_all);
    fs::create_symlink(Root() / "target", Planted() / "folivane.lock");
    sys::SingleInstanceLock lock;
    ASSERT_EQ(lock.Acquire("folivane", sys::LockFolderCandidates(shared_)), Result::Acquired) << lock.Error();
    EXPECT_EQ(lock.File(), CacheLock() / "folivane.lock");
    EXPECT_FALSE(fs::exists(Root() / "target"));
}

// No usable folder at all: a failure with the reasons, never "another copy".
TEST_F(LockTest, NoUsableFolderIsAFailureWithReasons)
{
    sys::SingleInstanceLock lock;
    EXPECT_EQ(lock.Acquire("folivane", {Root() / "missing" / "a", Root() / "missing" / "b"}), Result::Failed);
    EXPECT_NE(lock.Error().find("missing"), std::string::npos) << lock.Error();
}

// The temporary folder: $TMPDIR when usable, else /tmp; a private folder
// (mode 0700) is made there.
TEST_F(LockTest, TempFolderFallsBackFromBadTmpdir)
{
    for (const char *bad : {"/nonexistent", "relative/dir", ""}) {
        SCOPED_TRACE(bad);
        folivane_test::ScopedEnv env("TMPDIR", std::string(bad));
        std::string why;
        ASSERT_TRUE(sys::RepairTempEnvironment(&why)) << why;
        const char *now = std::getenv("TMPDIR");
        if (now != nullptr) {
            EXPECT_TRUE(sys::UsableTempFolder(now)) << now;
        }
        fs::path made = sys::MakePrivateTempFolder("folivane-test-", &why);
        ASSERT_FALSE(made.empty()) << why;
        EXPECT_TRUE(sys::OwnPrivateFolder(made, false, false, nullptr));
        fs::remove(made);
    }
    folivane_test::ScopedEnv good("TMPDIR", Root().string());
    std::string why;
    ASSERT_TRUE(sys::RepairTempEnvironment(&why));
    EXPECT_EQ(std::string(std::getenv("TMPDIR")), Root().string());
    fs::path made = sys::MakePrivateTempFolder("x-", &why);
    EXPECT_EQ(made.parent_path(), Root());
}

}  // namespace

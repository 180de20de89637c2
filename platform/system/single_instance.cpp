// single_instance.cpp - one running copy of the program, kept by an exclusive lock on a
// file named after the executable.
#include "platform/system/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/system/private_folder.h"
#include "platform/system/special_folders.h"

namespace fs = std::filesystem;

namespace platform::system {

std::vector<fs::path> LockFolderCandidates(const fs::path &sharedTmp)
{
    std::vector<fs::path> out;
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && xdg[0] == '/')
        out.emplace_back(xdg);
    // For example, with euid 1000 this gives "/tmp/folivane-1000".
    out.push_back(sharedTmp / ("folivane-" + std::to_string(::geteuid())));
    fs::path cache = CacheHome();
    if (!cache.empty())
        out.push_back(cache / "folivane");
    return out;
}

SingleInstanceLock::Result SingleInstanceLock::Acquire(const std::string &name, const std::vector<fs::path> &folders)
{
    // Drops any lock already held, so a second Acquire never keeps two descriptors.
    Release();
    error_.clear();
    // A '/' or a dot name would let the lock file leave its folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        error_ = "bad lock name";
        return Result::Failed;
    }
    const std::vector<fs::path> dirs = folders.empty() ? LockFolderCandidates() : folders;
    fs::path cache = CacheHome();
    std::string tried;
    for (const fs::path &dir : dirs) {
        std::string why;
        const bool isCache = !cache.empty() && dir == cache / "folivane";
        const bool isRuntime =
            std::getenv("XDG_RUNTIME_DIR") != nullptr && dir == fs::path(std::getenv("XDG_RUNTIME_DIR"));
        // Only the cache parent is made here, and its result is ignored: OwnPrivateFolder below
        // decides.
        if (isCache)
            CreateFolders(cache, 0700);
        // The runtime folder is the system's; the others are made here when missing.
        if (!OwnPrivateFolder(dir, !isRuntime, isCache, &why)) {
            tried += (tried.empty() ? "" : "; ") + why;
            continue;
        }
        fs::path file = dir / (name + ".lock");
        // O_NOFOLLOW refuses a link and O_NONBLOCK keeps a planted FIFO from blocking the open.
        // The fstat that follows insists on a regular file owned by us.
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
        if (fd < 0) {
            tried += (tried.empty() ? "" : "; ") + file.string() + ": " + std::strerror(errno);
            continue;
        }
        struct stat st { };
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            ::close(fd);
            tried += (tried.empty() ? "" : "; ") + file.string() + " is not our lock file";
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            ::close(fd);
            // A held lock stops the search at once: another copy is running, so the other folders
            // are not tried.
            if (err == EWOULDBLOCK)
                return Result::OtherRunning;
            tried += (tried.empty() ? "" : "; ") + file.string() + ": " + std::strerror(err);
            continue;
        }
        // The lock lasts as long as this descriptor stays open.
        fd_ = fd;
        file_ = file;
        return Result::Acquired;
    }
    // Each skipped folder's reason is joined with "; ".
    error_ = tried.empty() ? std::string("no folder for the lock file") : tried;
    return Result::Failed;
}

void SingleInstanceLock::Release()
{
    // Safe to call repeatedly; -1 marks that nothing is held.
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
    file_.clear();
}

}  // namespace platform::system

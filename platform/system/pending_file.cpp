// pending_file.cpp - output files without a name until they are complete, or
// named temporaries that the next writer clears away once abandoned.
#include "platform/system/pending_file.h"

#include "platform/system/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#if !defined(_WIN32)
#  include <dirent.h>
#  include <fcntl.h>
#  include <sys/file.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace platform::system {

#if defined(_WIN32)

PendingFile CreatePendingBeside(const std::string &target, const char *suffix, bool)
{
    PendingFile file;
    file.fd = CreateTemporaryBeside(target, suffix, &file.temporary);
    return file;
}

int RemoveAbandonedBeside(const std::string &, const char *) { return 0; }

bool PlacePending(int, const std::string &temporary, const std::string &target)
{
    return !temporary.empty() && MoveIntoPlace(temporary, target);
}

#else

namespace {

// The folder part of a name ("." when it has none) and the rest.
void SplitName(const std::string &name, std::string *folder, std::string *base)
{
    const size_t cut = name.rfind('/');
    if (cut == std::string::npos) {
        *folder = ".";
        *base = name;
    } else {
        *folder = cut == 0 ? name.substr(0, 1) : name.substr(0, cut);
        *base = name.substr(cut + 1);
    }
}

// Only files left unchanged for longer can be abandoned ones (a maker in
// another process-id namespace may look ended from here).
constexpr time_t kAbandonedAfterSeconds = 60;

// The suffix of the name an unnamed file takes for a moment when it replaces
// an existing file.
constexpr const char *kSpareSuffix = ".link";

void SyncFolderOf(const std::string &name)
{
    std::string folder, base;
    SplitName(name, &folder, &base);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Gives the unnamed file `fd` the name `name`, which must not exist yet.
// Without the capability that lets a descriptor be linked directly, the
// file is linked through its /proc entry.
bool LinkUnnamed(int fd, const std::string &name)
{
#  ifdef AT_EMPTY_PATH
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
        return true;
    if (errno == EEXIST)
        return false;
#  endif
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

PendingFile CreatePendingBeside(const std::string &target, const char *suffix, bool unnamed)
{
    PendingFile file;
    std::string folder, base;
    SplitName(target, &folder, &base);
    if (base.empty()) {
        errno = EISDIR;
        return file;
    }
    RemoveAbandonedBeside(target, suffix);
    RemoveAbandonedBeside(target, kSpareSuffix);
#  ifdef O_TMPFILE
    // Linking it in later needs /proc (or a privilege) in whichever process
    // completes the file.
    if (unnamed && ::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB);
            file.fd = fd;
            return file;
        }
        // Not every file system has unnamed files; any other failure shows
        // again below.
    }
#  else
    (void)unnamed;
#  endif
    const int fd = CreateTemporaryBeside(target, suffix, &file.temporary);
    if (fd < 0) {
        file.temporary.clear();
        return file;
    }
    // New and exclusive: nobody else can hold the lock yet.
    ::flock(fd, LOCK_EX | LOCK_NB);
    file.fd = fd;
    return file;
}

int RemoveAbandonedBeside(const std::string &target, const char *suffix)
{
    std::string folder, base;
    SplitName(target, &folder, &base);
    if (base.empty())
        return 0;
    const std::string ending = suffix != nullptr ? suffix : "";
    DIR *dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    int removed = 0;
    const time_t now = ::time(nullptr);
    while (const struct dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryOfEndedProcess(name, target, ending.c_str()))
            continue;
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat held, named;
        // The lock is free only when no descriptor of the writer (or of the
        // process it handed the file to) remains.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            now - held.st_mtime >= kAbandonedAfterSeconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
            ::unlink(path.c_str()) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

bool PlacePending(int fd, const std::string &temporary, const std::string &target)
{
    if (::fsync(fd) != 0) {
        const int why = errno;
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        errno = why;
        return false;
    }
    if (!temporary.empty()) {
        if (std::rename(temporary.c_str(), target.c_str()) != 0) {
            const int why = errno;
            ::unlink(temporary.c_str());
            errno = why;
            return false;
        }
        SyncFolderOf(target);
        return true;
    }
    if (LinkUnnamed(fd, target)) {
        SyncFolderOf(target);
        return true;
    }
    if (errno != EEXIST)
        return false;
    // A file of that name exists: the new one gets a name of its own beside it
    // and is moved over it in one step.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string spare;
        const int made = CreateTemporaryBeside(target, kSpareSuffix, &spare);
        if (made < 0)
            return false;
        ::close(made);
        ::unlink(spare.c_str());
        if (!LinkUnnamed(fd, spare)) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (std::rename(spare.c_str(), target.c_str()) != 0) {
            const int why = errno;
            ::unlink(spare.c_str());
            errno = why;
            return false;
        }
        SyncFolderOf(target);
        return true;
    }
    errno = EEXIST;
    return false;
}

#endif

}  // namespace platform::system

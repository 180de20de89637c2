// update_file.cpp - FileBeside and UpdateFile: new bytes take a file's place in one rename.
#include "api/update_file.h"

#include "platform/system/pending_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace vexil {

namespace {

// The folder part of a name ("." when it has none) and the rest.
void splitName(const std::string &name, std::string *folder, std::string *base)
{
    size_t cut = name.rfind('/');
    if (cut == std::string::npos) {
        *folder = ".";
        *base = name;
    } else {
        *folder = cut == 0 ? std::string("/") : name.substr(0, cut);
        *base = name.substr(cut + 1);
    }
}

// The base of the hidden temporary names beside `target`: ".<name>.", the
// name cut to keep the whole within the usual 255-byte limit.
std::string temporaryPrefix(const std::string &base)
{
    return "." + (base.size() > 200 ? base.substr(0, 200) : base) + ".";
}

const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kSuffixLength = 6;
const char kSuffixEnd[] = ".tmp";

bool isTemporaryName(const char *name, const std::string &prefix)
{
    size_t length = strlen(name);
    if (length != prefix.size() + kSuffixLength + sizeof kSuffixEnd - 1 || name[0] != '.' ||
        memcmp(name, prefix.data(), prefix.size()) != 0)
        return false;
    for (size_t i = 0; i < kSuffixLength; ++i)
        if (!memchr(kLetters, name[prefix.size() + i], sizeof kLetters - 1))
            return false;
    return strcmp(name + prefix.size() + kSuffixLength, kSuffixEnd) == 0;
}

void syncFolder(const std::string &folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
}

bool sameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The update locks this process holds, by file: documents of one process
// that update the same file share its lock (a second flock on another open
// of the file would wait for the process itself).
struct HeldLock {
    dev_t dev;
    ino_t ino;
    int fd;  // an open of the file holding the lock
    int users;
};
std::mutex heldMutex;
std::vector<HeldLock> heldLocks;

// A descriptor on the file `st` whose lock this process holds already, or -1.
int shareHeldLock(const struct stat &st)
{
    std::lock_guard<std::mutex> guard(heldMutex);
    for (HeldLock &h : heldLocks)
        if (h.dev == st.st_dev && h.ino == st.st_ino) {
            int fd = fcntl(h.fd, F_DUPFD_CLOEXEC, 0);
            if (fd >= 0)
                ++h.users;
            return fd;
        }
    return -1;
}

void registerHeldLock(const struct stat &st, int fd)
{
    int kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept < 0)
        return;
    std::lock_guard<std::mutex> guard(heldMutex);
    heldLocks.push_back({st.st_dev, st.st_ino, kept, 1});
}

void releaseHeldLock(const struct stat &st)
{
    std::lock_guard<std::mutex> guard(heldMutex);
    for (size_t i = 0; i < heldLocks.size(); ++i)
        if (heldLocks[i].dev == st.st_dev && heldLocks[i].ino == st.st_ino) {
            if (--heldLocks[i].users == 0) {
                ::close(heldLocks[i].fd);
                heldLocks.erase(heldLocks.begin() + static_cast<long>(i));
            }
            return;
        }
}

bool sameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Gives the new file `fd` the owner, group and permission bits of `original`.
// False when the owner or group cannot be given (only a privileged process
// gives a file to another user) or the bits cannot be set.
bool takeOwnerAndMode(int fd, const struct stat &original)
{
    struct stat now;
    if (fstat(fd, &now) != 0)
        return false;
    if ((now.st_uid != original.st_uid || now.st_gid != original.st_gid) &&
        fchown(fd, original.st_uid, original.st_gid) != 0)
        return false;
    // After the owner: a change of owner clears the set-id bits.
    return fchmod(fd, original.st_mode & 07777) == 0;
}

// Copies the first `length` bytes of `from` into the empty file `to`: shared
// blocks where the file system can clone them, else a copy in the kernel,
// else through a buffer.
bool copyBytes(int from, int to, off_t length)
{
#ifdef FICLONE
    if (ioctl(to, FICLONE, from) == 0) {
        struct stat st;
        if (fstat(to, &st) == 0 && st.st_size == length)
            return true;
        if (ftruncate(to, 0) != 0)
            return false;
    }
#endif
    off_t in = 0, out = 0;
    bool kernelCopy = true;
    while (in < length && kernelCopy) {
        size_t chunk = static_cast<size_t>(std::min<off_t>(length - in, off_t(1) << 30));
        ssize_t n = copy_file_range(from, &in, to, &out, chunk, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return false;  // the file ended early
        if (errno == EINTR)
            continue;
        if (in == 0 &&
            (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ETXTBSY ||
             errno == EPERM))
            kernelCopy = false;
        else
            return false;
    }
    if (kernelCopy)
        return true;
    std::vector<char> buffer(size_t(1) << 20);
    while (in < length) {
        size_t chunk = static_cast<size_t>(std::min<off_t>(length - in, static_cast<off_t>(buffer.size())));
        ssize_t n = pread(from, buffer.data(), chunk, in);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = pwrite(to, buffer.data() + done, static_cast<size_t>(n - done), in + done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
        in += n;
    }
    return true;
}

}  // namespace

// ---- FileBeside ---------------------------------------------------------------

bool FileBeside::create(const std::string &target, Mode mode)
{
    discard();
    platform::system::PendingFile file = platform::system::CreatePendingBeside(target, kSuffixEnd);
    if (file.fd < 0)
        return false;
    // Its owner's alone until it is given the mode it is to keep.
    if (mode == Mode::OwnerOnly && fchmod(file.fd, 0600) != 0) {
        int why = errno;
        if (!file.temporary.empty())
            unlink(file.temporary.c_str());
        ::close(file.fd);
        errno = why;
        return false;
    }
    fd_ = file.fd;
    name_ = file.temporary;
    return true;
}

bool FileBeside::moveOver(const std::string &target)
{
    if (fd_ < 0)
        return false;
    bool ok = platform::system::PlacePending(fd_, name_, target);
    int why = errno;
    // Placed, or (a named file) removed on the failure: no name to remove.
    name_.clear();
    discard();
    errno = why;
    return ok;
}

void FileBeside::discard()
{
    if (!name_.empty())
        unlink(name_.c_str());
    name_.clear();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void removeAbandonedTemporaries(const std::string &target, bool targetLocked)
{
    std::string folder, base;
    splitName(target, &folder, &base);
    if (base.empty())
        return;
    int held = -1;
    if (!targetLocked) {
        held = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (held >= 0) {
            struct stat st;
            if (fstat(held, &st) != 0 || !S_ISREG(st.st_mode) || flock(held, LOCK_SH | LOCK_NB) != 0) {
                ::close(held);
                return;
            }
        } else if (errno != ENOENT) {
            return;
        }
    }
    struct HeldClose {
        int fd;
        ~HeldClose()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } heldClose {held};
    const std::string prefix = temporaryPrefix(base);
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    int dirFd = dirfd(dir);
    while (struct dirent *entry = readdir(dir)) {
        if (!isTemporaryName(entry->d_name, prefix))
            continue;
        int fd = openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat held, named;
        // Only this user's regular files that no live writer holds, and only
        // while the name still leads to the file examined.
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(held, named))
            unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    closedir(dir);
}

long updateLockWaitMilliseconds()
{
    const char *text = getenv("VEXIL_UPDATE_LOCK_WAIT_MS");
    if (!text || !*text)
        return 30000;
    char *end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0)
        return 30000;
    return std::min(value, 24L * 3600 * 1000);
}

// ---- UpdateFile ---------------------------------------------------------------

UpdateFile::~UpdateFile()
{
    abandon();
    if (fd_ >= 0) {
        releaseHeldLock(locked_);
        ::close(fd_);  // the last user releases the lock
    }
}

bool UpdateFile::lock(const char *path)
{
    if (fd_ >= 0 || !path || !*path)
        return false;
    path_ = path;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(updateLockWaitMilliseconds());
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        char *resolved = realpath(path, nullptr);
        if (!resolved)
            return false;
        target_ = resolved;
        free(resolved);
        // Non-blocking, so that a pipe given as the name never blocks here;
        // only a regular file is taken.
        int fd = ::open(target_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return false;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return false;
        }
        int shared = shareHeldLock(st);
        if (shared >= 0) {
            ::close(fd);
            fd = shared;
        }
        bool held = shared >= 0;
        while (!held) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                held = true;
                break;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                break;
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
        if (!held) {
            ::close(fd);
            return false;
        }
        // An update that held the lock may have put a new file under the
        // name meanwhile: the lock is then on the file it replaced.
        struct stat byPath, byTarget;
        if (fstat(fd, &locked_) == 0 && stat(path, &byPath) == 0 && stat(target_.c_str(), &byTarget) == 0 &&
            sameFile(locked_, byPath) && sameFile(locked_, byTarget)) {
            fd_ = fd;
            if (shared < 0)
                registerHeldLock(locked_, fd_);
            break;
        }
        if (shared >= 0)
            releaseHeldLock(st);
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
    if (locked_.st_nlink != 1) {
        // Other names share the file: replacing it would leave them on the
        // old bytes.  Refused, untouched.
        releaseHeldLock(locked_);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    removeAbandonedTemporaries(target_, true);
    return true;
}

bool UpdateFile::isLockedFile(FILE *stream) const
{
    struct stat st;
    return fd_ >= 0 && stream && fstat(fileno(stream), &st) == 0 && sameFile(st, locked_);
}

bool UpdateFile::unchanged() const
{
    struct stat now, byPath, byTarget;
    return fd_ >= 0 && fstat(fd_, &now) == 0 && sameFile(now, locked_) && now.st_size == locked_.st_size &&
        sameTime(now.st_mtim, locked_.st_mtim) && now.st_nlink == 1 && stat(path_.c_str(), &byPath) == 0 &&
        sameFile(byPath, locked_) && stat(target_.c_str(), &byTarget) == 0 && sameFile(byTarget, locked_);
}

FILE *UpdateFile::copyStream()
{
    if (stream_)
        return stream_;
    if (!unchanged() || !copy_.create(target_))
        return nullptr;
    bool ok = takeOwnerAndMode(copy_.fd(), locked_) && copyBytes(fd_, copy_.fd(), locked_.st_size) &&
        lseek(copy_.fd(), 0, SEEK_END) == locked_.st_size && unchanged();
    int fd = ok ? dup(copy_.fd()) : -1;
    stream_ = fd >= 0 ? fdopen(fd, "r+b") : nullptr;
    if (!stream_) {
        if (fd >= 0)
            ::close(fd);
        copy_.discard();
        return nullptr;
    }
    // The writer hands large blocks over: unbuffered, a failed write shows at once.
    setvbuf(stream_, nullptr, _IONBF, 0);
    return stream_;
}

bool UpdateFile::commit()
{
    if (!stream_)
        return false;
    bool ok = fflush(stream_) == 0 && !ferror(stream_);
    ok = ok && unchanged() && copy_.moveOver(target_);
    fclose(stream_);
    stream_ = nullptr;
    copy_.discard();
    return ok;
}

bool UpdateFile::commitReplacement(const std::string &replacement)
{
    abandon();
    int fd = ::open(replacement.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bool ok = takeOwnerAndMode(fd, locked_) && fsync(fd) == 0;
    ::close(fd);
    std::string folder, base;
    splitName(target_, &folder, &base);
    ok = ok && unchanged() && std::rename(replacement.c_str(), target_.c_str()) == 0;
    if (ok)
        syncFolder(folder);
    return ok;
}

void UpdateFile::abandon()
{
    if (stream_)
        fclose(stream_);
    stream_ = nullptr;
    copy_.discard();
}

}  // namespace vexil

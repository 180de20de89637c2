// update_file.cpp - FileBeside and UpdateFile: new bytes take a file's place
// in one rename, or an update is appended to the file itself.
#include "api/update_file.h"

#include "platform/system/file_attributes.h"
#include "platform/system/pending_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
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

// The suffix of the named temporaries beside a file (where the file system
// has no unnamed files).
const char kSuffixEnd[] = ".tmp";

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

// Writes all of `bytes` at `offset` of `fd`.
bool writeAt(int fd, const char *bytes, size_t count, off_t offset)
{
    while (count > 0) {
        ssize_t n = pwrite(fd, bytes, count, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// Copies `length` bytes at `from` of file `in` to `to` of file `out`: in
// the kernel where it can, else through a buffer.
bool copyRange(int in, off_t from, int out, off_t to, off_t length)
{
    const off_t end = from + length;
    while (from < end) {
        size_t chunk = static_cast<size_t>(std::min<off_t>(end - from, off_t(1) << 30));
        ssize_t n = copy_file_range(in, &from, out, &to, chunk, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return false;  // the file ended early
        if (errno == EINTR)
            continue;
        if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ETXTBSY ||
            errno == EPERM)
            break;
        return false;
    }
    std::vector<char> buffer(static_cast<size_t>(std::min<off_t>(end - from, off_t(1) << 20)));
    while (from < end) {
        size_t chunk = static_cast<size_t>(std::min<off_t>(end - from, static_cast<off_t>(buffer.size())));
        ssize_t n = pread(in, buffer.data(), chunk, from);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !writeAt(out, buffer.data(), static_cast<size_t>(n), to))
            return false;
        from += n;
        to += n;
    }
    return true;
}

// Copies the first `length` bytes of `from` into the empty file `to`: shared
// blocks where the file system can clone them, else a copy.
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
    return copyRange(from, 0, to, 0, length);
}

// Where the bytes an update appends wait until they are placed: memory
// (shared memory the process may page out), else an unnamed temporary file.
int makeSpool()
{
#ifdef MFD_CLOEXEC
    int fd = memfd_create("vexil-update", MFD_CLOEXEC);
    if (fd >= 0)
        return fd;
#endif
    FILE *file = tmpfile();
    if (!file)
        return -1;
    int kept = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    fclose(file);
    return kept;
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

// What an update appends, and the stream that shows it after the file's
// bytes: reads below the file's length come from the file, everything at
// or past it from the spool; writes below it are refused.
struct UpdateFile::Tail {
    int file;  // the locked file
    off_t prior;  // its length
    int spool;
    off_t length = 0;  // bytes appended
    off_t position = 0;  // the stream's position, as an offset in the file

    static ssize_t read(void *cookie, char *buffer, size_t size)
    {
        Tail *t = static_cast<Tail *>(cookie);
        ssize_t n;
        do {
            n = t->position < t->prior
                ? pread(t->file, buffer, static_cast<size_t>(std::min<off_t>(t->prior - t->position, size)),
                        t->position)
                : pread(t->spool, buffer, size, t->position - t->prior);
        } while (n < 0 && errno == EINTR);
        if (n > 0)
            t->position += n;
        return n;
    }
    static ssize_t write(void *cookie, const char *buffer, size_t size)
    {
        Tail *t = static_cast<Tail *>(cookie);
        if (t->position < t->prior) {
            errno = EPERM;  // the prior bytes are never written
            return 0;
        }
        if (!writeAt(t->spool, buffer, size, t->position - t->prior))
            return 0;
        t->position += static_cast<off_t>(size);
        t->length = std::max(t->length, t->position - t->prior);
        return static_cast<ssize_t>(size);
    }
    static int seek(void *cookie, off64_t *offset, int whence)
    {
        Tail *t = static_cast<Tail *>(cookie);
        off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? t->position : t->prior + t->length;
        if (*offset < -base) {
            errno = EINVAL;
            return -1;
        }
        t->position = base + *offset;
        *offset = t->position;
        return 0;
    }
    static int close(void *) { return 0; }  // the spool goes with the Tail
};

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
    platform::system::RemoveAbandonedBeside(target_, kSuffixEnd);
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
        sameTime(now.st_mtim, locked_.st_mtim) && stat(path_.c_str(), &byPath) == 0 && sameFile(byPath, locked_) &&
        stat(target_.c_str(), &byTarget) == 0 && sameFile(byTarget, locked_);
}

FILE *UpdateFile::updateStream(long long previousXref)
{
    if (stream_)
        return stream_;
    if (!unchanged())
        return nullptr;
    int spool = makeSpool();
    if (spool < 0)
        return nullptr;
    tail_ = new Tail {fd_, locked_.st_size, spool};
    cookie_io_functions_t io = {Tail::read, Tail::write, Tail::seek, Tail::close};
    stream_ = fopencookie(tail_, "r+", io);
    if (!stream_) {
        abandon();
        return nullptr;
    }
    // The writer hands large blocks over: unbuffered, a failed write shows at once.
    setvbuf(stream_, nullptr, _IONBF, 0);
    fseeko(stream_, 0, SEEK_END);
    previousXref_ = previousXref;
    return stream_;
}

bool UpdateFile::commit()
{
    placement_ = Placement::None;
    if (!stream_)
        return false;
    bool ok = fflush(stream_) == 0 && !ferror(stream_);
    fclose(stream_);
    stream_ = nullptr;
    const off_t length = tail_->length;
    if (ok && length > 0) {
        // Through a copy where it can carry everything; in place where not.
        CopyResult copied = unchanged() ? appendThroughCopy(length) : CopyResult::Failed;
        if (copied == CopyResult::Placed)
            placement_ = Placement::Copy;
        else if (copied == CopyResult::CannotCarry && unchanged() && appendInPlace(length))
            placement_ = Placement::InPlace;
        ok = placement_ != Placement::None;
    }
    abandon();
    return ok;
}

UpdateFile::CopyResult UpdateFile::appendThroughCopy(off_t length)
{
    const off_t prior = locked_.st_size;
    struct stat now;
    // Other names would stay on the old bytes.
    if (fstat(fd_, &now) != 0 || now.st_nlink != 1)
        return CopyResult::CannotCarry;
    // A second copy of the file needs room beside it.
    std::string folder, base;
    splitName(target_, &folder, &base);
    struct statvfs room;
    if (statvfs(folder.c_str(), &room) == 0 && room.f_frsize > 0 &&
        static_cast<unsigned long long>(room.f_bavail) * room.f_frsize <
            static_cast<unsigned long long>(prior + length) + (1u << 20))
        return CopyResult::CannotCarry;
    // A folder this process may not write, a file it may not give the
    // owner, group, attributes or flags of the file: no copy.
    if (!copy_.create(target_))
        return CopyResult::CannotCarry;
    if (!copyBytes(fd_, copy_.fd(), prior) || !copyRange(tail_->spool, 0, copy_.fd(), prior, length) ||
        !platform::system::CarryFileAttributes(fd_, target_, copy_.fd(), platform::system::CarryMode::Exact)) {
        copy_.discard();
        return CopyResult::CannotCarry;
    }
    if (!unchanged()) {
        copy_.discard();
        return CopyResult::Failed;
    }
    if (fstat(fd_, &now) != 0 || now.st_nlink != 1) {
        copy_.discard();
        return CopyResult::CannotCarry;
    }
    // Synced, then renamed over the file; a rename refused (another's file
    // in a sticky folder) leaves the file as it was.
    return copy_.moveOver(target_) ? CopyResult::Placed : CopyResult::CannotCarry;
}

bool UpdateFile::appendInPlace(off_t length)
{
    const off_t prior = locked_.st_size;
    const int spool = tail_->spool;
    // The update ends "startxref", the offset of its cross-reference
    // section, "%%EOF": found in its last bytes.
    std::vector<char> end(static_cast<size_t>(std::min<off_t>(length, 1024)));
    const off_t endAt = length - static_cast<off_t>(end.size());
    if (pread(spool, end.data(), end.size(), endAt) != static_cast<ssize_t>(end.size()))
        return false;
    const std::string last(end.begin(), end.end());
    const size_t keyword = last.rfind("startxref");
    size_t digits = keyword == std::string::npos ? keyword : keyword + 9;
    while (digits < last.size() && (last[digits] == '\r' || last[digits] == '\n' || last[digits] == ' '))
        ++digits;
    size_t digitsEnd = digits;
    while (digitsEnd < last.size() && last[digitsEnd] >= '0' && last[digitsEnd] <= '9')
        ++digitsEnd;
    const std::string previous = previousXref_ >= 0 ? std::to_string(previousXref_) : std::string();
    const bool staged = keyword != std::string::npos && digitsEnd > digits && !previous.empty() &&
        previous.size() <= digitsEnd - digits && last.find("%%EOF", digitsEnd) != std::string::npos;

    // Room first: where the file system reserves it, a full one says so now,
    // before anything is written.
    if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, prior, length) != 0 && (errno == ENOSPC || errno == EDQUOT))
        return false;
    bool ok;
    if (staged) {
        // 1. The end, at its place, naming the previous cross-reference
        //    section (blanks before its offset keep the length).
        std::string first = last.substr(keyword);
        const size_t field = digits - keyword, width = digitsEnd - digits;
        first.replace(field, width, std::string(width - previous.size(), ' ') + previous);
        const off_t keywordAt = endAt + static_cast<off_t>(keyword);
        ok = writeAt(fd_, first.data(), first.size(), prior + keywordAt);
        // 2. Everything before it, then synced: the file still reads as it
        //    did, whatever part of this reached it.
        ok = ok && copyRange(spool, 0, fd_, prior, keywordAt) && fdatasync(fd_) == 0;
        // 3. One write within a page switches the file to the update.
        ok = ok && writeAt(fd_, last.data() + digits, digitsEnd - digits, prior + endAt + static_cast<off_t>(digits)) &&
            fsync(fd_) == 0;
    } else {
        ok = copyRange(spool, 0, fd_, prior, length) && fsync(fd_) == 0;
    }
    if (!ok) {
        // Cut back: the prior bytes and nothing after them.
        int why = errno;
        if (ftruncate(fd_, prior) == 0)
            fsync(fd_);
        errno = why;
    }
    return ok;
}

bool UpdateFile::commitReplacement(const std::string &replacement)
{
    abandon();
    int fd = ::open(replacement.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // A rewritten file replaces the file whole: only where it can have
    // everything the file has and no other name shares the file.
    struct stat now;
    bool ok = fstat(fd_, &now) == 0 && now.st_nlink == 1 &&
        platform::system::CarryFileAttributes(fd_, target_, fd, platform::system::CarryMode::Exact) && fsync(fd) == 0;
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
    if (tail_) {
        ::close(tail_->spool);
        delete tail_;
        tail_ = nullptr;
    }
    copy_.discard();
}

}  // namespace vexil

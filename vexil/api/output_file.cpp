// output_file.cpp - OutputFile: a temporary file beside the output, renamed on success.
#include "api/output_file.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#  include <io.h>
#else
#  include <fcntl.h>
#  include <pthread.h>
#  include <signal.h>
#  include <time.h>
#  include <unistd.h>
#endif

#include "api/update_file.h"
#include "platform/system/file_attributes.h"
#include "platform/system/replace_file.h"

namespace vexil {

using platform::system::CreateTemporaryBeside;
using platform::system::MoveIntoPlace;
using platform::system::TakePermissionsOf;

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::open(const char *path)
{
    abandon();
    if (!path || !*path)
        return false;
    if (strcmp(path, "-") == 0) {
        blockPipeSignal();
        file_ = stdout;
        kind_ = STANDARD_OUTPUT;
        return true;
    }
    target_ = path;
    struct stat existing;
    bool exists = stat(path, &existing) == 0;
    if (exists && (existing.st_mode & S_IFMT) == S_IFDIR)
        return false;
    if (exists && (existing.st_mode & S_IFMT) != S_IFREG) {
        // A device or a pipe: there is no file to replace.
#if !defined(_WIN32)
        int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
        if (flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
            file_ = fdopen(fd, "wb");
        if (!file_ && fd >= 0)
            ::close(fd);
#else
        file_ = fopen(path, "wb");
#endif
        if (!file_)
            return false;
        blockPipeSignal();
        kind_ = DIRECT;
        return true;
    }
#if !defined(_WIN32)
    // A symbolic link stays a link: the file it names is replaced.
    struct stat link;
    if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && exists) {
        char *resolved = realpath(path, nullptr);
        if (resolved) {
            target_ = resolved;
            free(resolved);
        }
    }
#endif
#if !defined(_WIN32)
    // An unnamed file where the file system has them: nothing is left when
    // the writer dies.  Leftovers of writers that died before are removed.
    if (!beside_.create(target_, exists ? FileBeside::Mode::OwnerOnly : FileBeside::Mode::NewFile))
        return false;
    // A replacement has what the replaced file has (owner and group where
    // the process may give them, permission bits, ACLs and other extended
    // attributes, inode flags), and never more access than it.
    if (exists)
        platform::system::CarryFileAttributes(-1, target_, beside_.fd(), platform::system::CarryMode::NoWider);
    int fd = dup(beside_.fd());
    file_ = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
    if (!file_) {
        if (fd >= 0)
            ::close(fd);
        beside_.discard();
        return false;
    }
#else
    int fd = CreateTemporaryBeside(target_, ".tmp", &temporary_);
    if (fd < 0)
        return false;
    // The replacement keeps the replaced file's permissions (and owner,
    // where the process may give it).
    if (exists)
        TakePermissionsOf(target_, temporary_);
    file_ = _fdopen(fd, "w+b");
    if (!file_) {
        _close(fd);
        std::remove(temporary_.c_str());
        temporary_.clear();
        return false;
    }
#endif
    kind_ = TEMPORARY;
    return true;
}

FILE *OutputFile::duplicateStream() const
{
    if (!file_)
        return nullptr;
    if (kind_ == STANDARD_OUTPUT)
        return stdout;
#if defined(_WIN32)
    int fd = _dup(_fileno(file_));
    FILE *copy = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (!copy && fd >= 0)
        _close(fd);
#else
    int fd = dup(fileno(file_));
    FILE *copy = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!copy && fd >= 0)
        ::close(fd);
#endif
    return copy;
}

bool OutputFile::commit()
{
    bool ok = file_ != nullptr;
    switch (kind_) {
    case NONE:
        return false;
    case STANDARD_OUTPUT:
        ok = fflush(stdout) == 0 && !ferror(stdout);
        break;
    case DIRECT:
        ok = fflush(file_) == 0 && !ferror(file_);
        ok = fclose(file_) == 0 && ok;
        break;
    case TEMPORARY: {
        ok = fflush(file_) == 0 && !ferror(file_);
        ok = fclose(file_) == 0 && ok;
#if !defined(_WIN32)
        if (ok)
            ok = beside_.moveOver(target_);
        beside_.discard();
#else
        if (ok)
            ok = MoveIntoPlace(temporary_, target_);
        else
            std::remove(temporary_.c_str());
#endif
        break;
    }
    }
    file_ = nullptr;
    kind_ = NONE;
    temporary_.clear();
    restorePipeSignal();
    return ok;
}

void OutputFile::abandon()
{
    if (kind_ == TEMPORARY || kind_ == DIRECT)
        fclose(file_);
#if !defined(_WIN32)
    beside_.discard();
#else
    if (kind_ == TEMPORARY)
        std::remove(temporary_.c_str());
#endif
    file_ = nullptr;
    kind_ = NONE;
    temporary_.clear();
    restorePipeSignal();
}

void OutputFile::blockPipeSignal()
{
#if !defined(_WIN32)
    if (pipeSignalBlocked_)
        return;
    sigset_t pipe, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pipeSignalWasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    pipeSignalBlocked_ = pthread_sigmask(SIG_BLOCK, &pipe, &savedMask_) == 0;
#endif
}

void OutputFile::restorePipeSignal()
{
#if !defined(_WIN32)
    if (!pipeSignalBlocked_)
        return;
    sigset_t pipe, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // A SIGPIPE our writes raised is taken off; one that was pending before
    // the output was opened stays for the caller.
    if (!pipeSignalWasPending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        const struct timespec none = {0, 0};
        while (sigtimedwait(&pipe, nullptr, &none) == -1 && errno == EINTR) { }
    }
    pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
    pipeSignalBlocked_ = false;
#endif
}

bool isSameFile(const char *a, const char *b)
{
    if (!a || !b)
        return false;
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0)
        return false;
#if defined(_WIN32)
    // No inode numbers here: compare the full names.
    char fa[_MAX_PATH], fb[_MAX_PATH];
    return _fullpath(fa, a, sizeof fa) && _fullpath(fb, b, sizeof fb) && _stricmp(fa, fb) == 0;
#else
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

}  // namespace vexil

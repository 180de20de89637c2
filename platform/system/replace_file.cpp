// replace_file.cpp - a temporary file beside the final name, moved into place once it is whole.
#include "platform/system/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#if defined(_WIN32)
#  include <io.h>
#  include <process.h>
#  include <windows.h>
#else
#  include <signal.h>
#  include <unistd.h>
#endif

namespace platform::system {

namespace {

#if defined(_WIN32)
int OpenNew(const std::string &name)
{
    return _open(name.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int ProcessId() { return _getpid(); }
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
#else
int OpenNew(const std::string &name)
{
    return ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0666);
}
int ProcessId() { return static_cast<int>(getpid()); }
bool IsSeparator(char c) { return c == '/'; }
#endif

// The folder part of a name ("." when it has none) and the rest.
void SplitName(const std::string &name, std::string *folder, std::string *base)
{
    size_t cut = std::string::npos;
    for (size_t i = name.size(); i > 0; --i) {
        if (IsSeparator(name[i - 1])) {
            cut = i - 1;
            break;
        }
    }
    if (cut == std::string::npos) {
        *folder = ".";
        *base = name;
    } else {
        *folder = cut == 0 ? name.substr(0, 1) : name.substr(0, cut);
        *base = name.substr(cut + 1);
    }
}

// The marker between the final name and the maker's identity.
constexpr const char kMarker[] = "pending-";

// When process `pid` started, in clock ticks since boot (field 22 of
// /proc/<pid>/stat); 0 where that cannot be read.
unsigned long long ProcessStart(long pid)
{
#if defined(__linux__)
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return 0;
    // The command name (field 2) may hold blanks and parentheses: the
    // fields after it follow the last ')'.
    size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    const char *p = line.c_str() + close + 1;
    for (int field = 3; field < 22; ++field) {
        while (*p == ' ')
            ++p;
        while (*p && *p != ' ')
            ++p;
    }
    char *end = nullptr;
    unsigned long long start = std::strtoull(p, &end, 10);
    return end != p ? start : 0;
#else
    (void)pid;
    return 0;
#endif
}

// The maker part of this process's temporary names: "pending-<pid>-<start>-"
// (read at each call: a forked child names its files as itself).
std::string MakerTag()
{
    const int pid = ProcessId();
    return std::string(kMarker) + std::to_string(pid) + "-" + std::to_string(ProcessStart(pid)) + "-";
}

// Six letters and digits that differ between calls, threads and processes.
// Uniqueness is what counts, not secrecy: the exclusive creation guards the rest.
std::string UniqueSuffix()
{
    static std::atomic<unsigned long long> counter {0};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned long long seed =
        static_cast<unsigned long long>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    seed ^= static_cast<unsigned long long>(ProcessId()) << 32;
    seed ^= (++counter) * 0x9E3779B97F4A7C15ULL;
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        seed ^= seed >> 33;
        seed *= 0xFF51AFD7ED558CCDULL;
        seed ^= seed >> 29;
        suffix += letters[seed % (sizeof letters - 1)];
    }
    return suffix;
}

// Makes a renamed or linked entry of `folder` durable; a failure here does not
// undo what was already placed.
void SyncFolder(const std::string &folder)
{
#if !defined(_WIN32)
    int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
#else
    (void)folder;
#endif
}

bool SyncName(const std::string &name)
{
#if defined(_WIN32)
    int fd = _open(name.c_str(), _O_RDWR | _O_BINARY);
    if (fd < 0)
        return false;
    bool ok = _commit(fd) == 0;
    _close(fd);
#else
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    ::close(fd);
#endif
    return ok;
}

}  // namespace

int CreateTemporaryBeside(const std::string &target, const char *suffix, std::string *temporary)
{
    std::string folder, base;
    SplitName(target, &folder, &base);
    temporary->clear();
    if (base.empty())
        return -1;
    // Keep the temporary name within the usual 255-byte limit of a name.
    if (base.size() > 200)
        base.resize(200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "/." + base + "." + MakerTag() + UniqueSuffix() + (suffix ? suffix : "");
        int fd = OpenNew(name);
        if (fd >= 0) {
            *temporary = name;
            return fd;
        }
        if (errno != EEXIST && errno != EINTR)
            break;
    }
    return -1;
}

bool IsTemporaryOfEndedProcess(const std::string &entry, const std::string &target, const char *suffix)
{
    std::string folder, base;
    SplitName(target, &folder, &base);
    if (base.empty())
        return false;
    if (base.size() > 200)
        base.resize(200);
    const std::string head = "." + base + "." + kMarker, tail = suffix ? suffix : "";
    if (entry.size() < head.size() + tail.size() + 10 || entry.compare(0, head.size(), head) != 0 ||
        entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    // "<pid>-<start>-<six letters or digits>" between them.
    const std::string maker = entry.substr(head.size(), entry.size() - head.size() - tail.size());
    const char *p = maker.c_str();
    char *end = nullptr;
    errno = 0;
    const long pid = std::strtol(p, &end, 10);
    if (end == p || *end != '-' || pid <= 0 || errno != 0 || *p < '0' || *p > '9')
        return false;
    p = end + 1;
    const unsigned long long start = std::strtoull(p, &end, 10);
    if (end == p || *end != '-' || *p < '0' || *p > '9' || errno != 0)
        return false;
    p = end + 1;
    if (std::strlen(p) != 6)
        return false;
    for (; *p; ++p)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')))
            return false;
#if defined(_WIN32)
    // No cheap way to tell here: kept.
    (void)start;
    return false;
#else
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return true;
    // A process has that id: the maker only when it started at that time.
    const unsigned long long now = ProcessStart(pid);
    return start != 0 && now != 0 && now != start;
#endif
}

bool TakePermissionsOf(const std::string &original, const std::string &copy)
{
    struct stat info;
    if (::stat(original.c_str(), &info) != 0)
        return false;
#if defined(_WIN32)
    return _chmod(copy.c_str(), info.st_mode & (_S_IREAD | _S_IWRITE)) == 0;
#else
    // Only a privileged process can give the owner; a file it cannot give
    // stays the writer's own, with the original's bits.
    bool owned = lchown(copy.c_str(), info.st_uid, info.st_gid) == 0;
    (void)owned;
    return ::chmod(copy.c_str(), info.st_mode & 07777) == 0;
#endif
}

bool MoveIntoPlace(const std::string &temporary, const std::string &target)
{
    bool ok = SyncName(temporary);
#if defined(_WIN32)
    ok = ok && MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    ok = ok && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (ok) {
        // The new folder entry reaches the disk with the folder.
        std::string folder, base;
        SplitName(target, &folder, &base);
        SyncFolder(folder);
    }
#endif
    if (!ok) {
        int why = errno;
        std::remove(temporary.c_str());
        errno = why;
    }
    return ok;
}

bool WriteFileWhole(const std::string &target, std::string_view bytes, const WholeFileOptions &options)
{
    std::string temporary;
    int fd = CreateTemporaryBeside(target, ".tmp", &temporary);
    if (fd < 0)
        return false;
#if defined(_WIN32)
    bool ok = options.mode < 0 || _chmod(temporary.c_str(), options.mode & (_S_IREAD | _S_IWRITE)) == 0;
#else
    bool ok = options.mode < 0 || ::fchmod(fd, static_cast<mode_t>(options.mode)) == 0;
#endif
    size_t done = 0;
    while (ok && done < bytes.size()) {
#if defined(_WIN32)
        const size_t left = bytes.size() - done;
        const int n = _write(fd, bytes.data() + done, static_cast<unsigned>(left > 0x40000000 ? 0x40000000 : left));
#else
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
#endif
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
#if defined(_WIN32)
    if (ok && _commit(fd) != 0)
        ok = false;
    if (_close(fd) != 0)
        ok = false;
#else
    if (ok && fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
#endif
    if (options.placement == Placement::KeepExisting) {
#if defined(_WIN32)
        ok = ok && MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
#else
        ok = ok && ::link(temporary.c_str(), target.c_str()) == 0;
#endif
        std::remove(temporary.c_str());
        return ok;
    }
    if (ok) {
        if (options.rename)
            ok = options.rename(temporary.c_str(), target.c_str()) == 0;
        else
#if defined(_WIN32)
            ok =
                MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
            ok = std::rename(temporary.c_str(), target.c_str()) == 0;
#endif
    }
    if (!ok) {
        std::remove(temporary.c_str());
        return false;
    }
    std::string folder, base;
    SplitName(target, &folder, &base);
    SyncFolder(folder);
    return true;
}

}  // namespace platform::system

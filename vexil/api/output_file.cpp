// output_file.cpp - OutputFile: a temporary file beside the output, renamed on success.
#include "api/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#  include <io.h>
#  include <process.h>
#  include <windows.h>
#else
#  include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
int openExclusive(const std::string &name) { return _open(name.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE); }
bool syncFile(FILE *file) { return _commit(_fileno(file)) == 0; }
bool replaceFile(const std::string &from, const std::string &to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
int processId() { return _getpid(); }
#else
int openExclusive(const std::string &name) { return ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666); }
bool syncFile(FILE *file) { return fsync(fileno(file)) == 0; }
bool replaceFile(const std::string &from, const std::string &to) { return std::rename(from.c_str(), to.c_str()) == 0; }
int processId() { return static_cast<int>(getpid()); }

// The folder entry of a renamed file reaches the disk with the folder.
void syncFolder(const std::string &folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
}
#endif

bool isSeparator(char c)
{
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The folder part of a name ("." when it has none) and the rest.
void splitName(const std::string &name, std::string *folder, std::string *base)
{
    size_t cut = std::string::npos;
    for (size_t i = name.size(); i > 0; --i)
        if (isSeparator(name[i - 1])) {
            cut = i - 1;
            break;
        }
    if (cut == std::string::npos) {
        *folder = ".";
        *base = name;
    } else {
        *folder = cut == 0 ? name.substr(0, 1) : name.substr(0, cut);
        *base = name.substr(cut + 1);
    }
}

// Six letters and digits that differ between calls and processes.
std::string uniqueSuffix()
{
    static unsigned long counter = 0;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned long long seed = static_cast<unsigned long long>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    seed ^= static_cast<unsigned long long>(processId()) << 32;
    seed ^= static_cast<unsigned long long>(++counter) * 0x9E3779B97F4A7C15ULL;
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        seed ^= seed >> 33;
        seed *= 0xFF51AFD7ED558CCDULL;
        seed ^= seed >> 29;
        suffix += letters[seed % (sizeof letters - 1)];
    }
    return suffix;
}

}  // namespace

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::open(const char *path)
{
    abandon();
    if (!path || !*path)
        return false;
    if (strcmp(path, "-") == 0) {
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
        file_ = fopen(path, "wb");
        kind_ = file_ ? DIRECT : NONE;
        return file_ != nullptr;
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
    std::string folder, base;
    splitName(target_, &folder, &base);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary_ = folder + "/." + base + "." + uniqueSuffix() + ".tmp";
        fd = openExclusive(temporary_);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        temporary_.clear();
        return false;
    }
#if !defined(_WIN32)
    if (exists) {
        // The replacement keeps the replaced file's permissions (and owner,
        // where the process may give it).
        bool owned = fchown(fd, existing.st_uid, existing.st_gid) == 0;
        bool moded = fchmod(fd, existing.st_mode & 0777) == 0;
        (void)owned;
        (void)moded;
    }
    file_ = fdopen(fd, "w+b");
#else
    file_ = _fdopen(fd, "w+b");
#endif
    if (!file_) {
#if defined(_WIN32)
        _close(fd);
#else
        ::close(fd);
#endif
        std::remove(temporary_.c_str());
        temporary_.clear();
        return false;
    }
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
        ok = fflush(file_) == 0 && !ferror(file_) && syncFile(file_);
        ok = fclose(file_) == 0 && ok;
        if (ok)
            ok = replaceFile(temporary_, target_);
        if (!ok) {
            std::remove(temporary_.c_str());
        } else {
#if !defined(_WIN32)
            std::string folder, base;
            splitName(target_, &folder, &base);
            syncFolder(folder);
#endif
        }
        break;
    }
    }
    file_ = nullptr;
    kind_ = NONE;
    temporary_.clear();
    return ok;
}

void OutputFile::abandon()
{
    if (kind_ == TEMPORARY || kind_ == DIRECT)
        fclose(file_);
    if (kind_ == TEMPORARY)
        std::remove(temporary_.c_str());
    file_ = nullptr;
    kind_ = NONE;
    temporary_.clear();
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

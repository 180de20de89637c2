// private_folder.cpp - folders that belong to the running user alone.
#include "platform/system/private_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

#include "platform/system/special_folders.h"

namespace fs = std::filesystem;

namespace platform::system {

namespace {

// Stores `text` only when the caller gave a place for it; callers that pass null (PrepareCandidate
// does) simply get no reason.
void Say(std::string *why, const std::string &text)
{
    if (why != nullptr)
        *why = text;
}

fs::path CacheTempFolder()
{
    fs::path cache = CacheHome();
    // Empty when the user's cache folder is unknown, so callers must test for empty before using
    // it. For example, a cache home of "/home/u/.cache" gives "/home/u/.cache/folivane/tmp".
    return cache.empty() ? fs::path() : cache / "folivane" / "tmp";
}

}  // namespace

#ifdef _WIN32

// Checks only that the path is a real folder and not a symbolic link; `repairMode`, owner and mode
// are not examined here. A failed create is ignored, because the check below decides.
bool OwnPrivateFolder(const fs::path &dir, bool create, bool, std::string *why)
{
    std::error_code ec;
    if (create)
        fs::create_directory(dir, ec);
    if (!fs::is_directory(dir, ec) || fs::is_symlink(dir, ec)) {
        Say(why, dir.string() + " is not a folder");
        return false;
    }
    return true;
}

#else

bool OwnPrivateFolder(const fs::path &dir, bool create, bool repairMode, std::string *why)
{
    if (dir.empty()) {
        Say(why, "no folder");
        return false;
    }
    // An existing entry (EEXIST) is not trusted: it falls through to the checks below. The new
    // folder gets 0700, narrowed further by the umask.
    if (create && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        Say(why, dir.string() + ": " + std::strerror(errno));
        return false;
    }
    // O_NOFOLLOW: a link planted at the path is refused, never followed.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // ELOOP is what O_NOFOLLOW gives for a link, so the reason names it rather than the raw
        // error text.
        Say(why, dir.string() + ": " + (errno == ELOOP ? std::string("a symbolic link") : std::strerror(errno)));
        return false;
    }
    struct stat st { };
    // fstat on the open descriptor checks the very object that was opened, not whatever the path
    // names a moment later.
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (ok && st.st_uid != ::geteuid()) {
        Say(why, dir.string() + " belongs to another user");
        ok = false;
    }
    // Only the exact bits 0700 pass. Both 0755 and 0500 fail, and with `repairMode` they are set
    // back to 0700.
    if (ok && (st.st_mode & 0777) != 0700) {
        if (repairMode && ::fchmod(fd, 0700) == 0) {
            ok = true;
        } else {
            Say(why, dir.string() + " is open to other users");
            ok = false;
        }
    }
    ::close(fd);
    return ok;
}

#endif

// Duplicates are not removed: with TMPDIR=/tmp the folder "/tmp" appears twice.
std::vector<fs::path> TempFolderCandidates()
{
    std::vector<fs::path> out;
    const char *env = std::getenv("TMPDIR");
    // A relative or empty $TMPDIR is skipped, not resolved against the working folder.
    if (env != nullptr && env[0] != '\0' && fs::path(env).is_absolute())
        out.emplace_back(env);
#ifdef _WIN32
    std::error_code ec;
    fs::path sys = fs::temp_directory_path(ec);
    if (!ec)
        out.push_back(sys);
#else
    out.emplace_back("/tmp");
#endif
    fs::path cache = CacheTempFolder();
    if (!cache.empty())
        out.push_back(cache);
    return out;
}

bool UsableTempFolder(const fs::path &dir)
{
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec))
        return false;
#ifdef _WIN32
    return true;
#else
    // Making entries in a folder needs write permission to add names and search permission to
    // reach them.
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
#endif
}

namespace {

// Prepares the cache fallback (made on demand, private to the user).
bool PrepareCandidate(const fs::path &dir)
{
    // Only the cache fallback is created and made private (its parents with 0700, then itself with
    // create and repair). $TMPDIR and the system folder are merely tested for use.
    if (dir == CacheTempFolder()) {
        if (!CreateFolders(dir.parent_path(), 0700))
            return false;
        return OwnPrivateFolder(dir, true, true, nullptr);
    }
    return UsableTempFolder(dir);
}

std::string Tried(const std::vector<fs::path> &dirs)
{
    std::string list;
    for (const fs::path &d : dirs)
        list += (list.empty() ? "" : ", ") + d.string();
    // For example, ["/tmp", "/home/u/.cache/folivane/tmp"] gives "tried /tmp,
    // /home/u/.cache/folivane/tmp".
    return list.empty() ? std::string("no folder for temporary files is known") : "tried " + list;
}

}  // namespace

fs::path MakePrivateTempFolder(const std::string &prefix, std::string *why)
{
    const std::vector<fs::path> dirs = TempFolderCandidates();
    // A candidate that cannot be prepared, or where no folder can be made, passes the turn to the
    // next one.
    for (const fs::path &dir : dirs) {
        if (!PrepareCandidate(dir))
            continue;
#ifdef _WIN32
        // Up to 100 random names are tried; create_directory returns false when the name already
        // exists.
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path p = dir / (prefix + std::to_string(std::rand()));
            std::error_code ec;
            if (fs::create_directory(p, ec))
                return p;
        }
#else
        // mkdtemp rewrites the six X's in place within the string's own buffer and creates the
        // folder with mode 0700.
        std::string tmpl = (dir / (prefix + "XXXXXX")).string();
        if (::mkdtemp(tmpl.data()) != nullptr)
            return fs::path(tmpl);
#endif
    }
    Say(why, Tried(dirs));
    return {};
}

bool RepairTempEnvironment(std::string *why)
{
    const std::vector<fs::path> dirs = TempFolderCandidates();
    const char *env = std::getenv("TMPDIR");
    for (const fs::path &dir : dirs) {
        if (!PrepareCandidate(dir))
            continue;
        // Unset, the libraries take /tmp; anything else must name `dir`.
        const bool named = env == nullptr ? dir == fs::path("/tmp") : fs::path(env) == dir;
#ifndef _WIN32
        if (!named)
            ::setenv("TMPDIR", dir.c_str(), 1);
#else
        (void)named;
#endif
        return true;
    }
    Say(why, Tried(dirs));
    return false;
}

}  // namespace platform::system

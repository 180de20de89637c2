// special_folders.cpp - the folders of the running user and of the program, and making
// folder trees.
#include "platform/system/special_folders.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#  include <windows.h>
#  include <shlobj.h>
#else
#  include <pwd.h>
#  include <sys/stat.h>
#  include <sys/types.h>
#  include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace platform::system {

namespace {

// An environment variable that holds an absolute path, or empty.
fs::path AbsoluteFromEnvironment(const char *name)
{
    const char *value = std::getenv(name);
    // Unset, empty or relative values all give empty; for example, XDG_CACHE_HOME="cache" is
    // ignored.
    if (value == nullptr || *value == '\0')
        return {};
    fs::path p(value);
    if (!p.is_absolute())
        return {};
    return p;
}

}  // namespace

#ifdef _WIN32

namespace {
fs::path KnownFolder(REFKNOWNFOLDERID id)
{
    PWSTR raw = nullptr;
    fs::path result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &raw)))
        result = fs::path(raw);
    // Called on both outcomes; freeing a null pointer does nothing.
    CoTaskMemFree(raw);
    return result;
}
}  // namespace

fs::path HomeFolder() { return KnownFolder(FOLDERID_Profile); }
fs::path ConfigHome() { return KnownFolder(FOLDERID_RoamingAppData); }
fs::path DataHome() { return KnownFolder(FOLDERID_LocalAppData); }
// Shares the local application data folder with DataHome.
fs::path CacheHome() { return KnownFolder(FOLDERID_LocalAppData); }

fs::path ProgramFile()
{
    std::vector<wchar_t> buffer(512);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        // A result that fills the buffer may be cut short, so the buffer doubles (512, 1024, …)
        // until the name fits or the size passes 32768.
        if (n < buffer.size())
            return fs::path(std::wstring(buffer.data(), n));
        if (buffer.size() > 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

#else

fs::path HomeFolder()
{
    fs::path home = AbsoluteFromEnvironment("HOME");
    if (!home.empty())
        return home;
    // No usable $HOME: fall back to the passwd entry of the real user.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry { };
    struct passwd *found = nullptr;
    // getuid is the real user, so this follows whoever started the process.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return fs::path(found->pw_dir);
    }
    return {};
}

fs::path ConfigHome()
{
    fs::path p = AbsoluteFromEnvironment("XDG_CONFIG_HOME");
    if (!p.empty())
        return p;
    fs::path home = HomeFolder();
    // An unknown home gives an empty path rather than a relative ".config".
    return home.empty() ? fs::path() : home / ".config";
}

fs::path DataHome()
{
    fs::path p = AbsoluteFromEnvironment("XDG_DATA_HOME");
    if (!p.empty())
        return p;
    fs::path home = HomeFolder();
    return home.empty() ? fs::path() : home / ".local" / "share";
}

fs::path CacheHome()
{
    fs::path p = AbsoluteFromEnvironment("XDG_CACHE_HOME");
    if (!p.empty())
        return p;
    fs::path home = HomeFolder();
    return home.empty() ? fs::path() : home / ".cache";
}

fs::path ProgramFile()
{
    std::error_code ec;
    // On Linux this link names the running executable; any error gives empty.
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return p;
}

#endif

fs::path ProgramFolder()
{
    fs::path file = ProgramFile();
    // For example, "/opt/app/bin/run" gives "/opt/app/bin".
    return file.empty() ? fs::path() : file.parent_path();
}

bool CreateFolders(const fs::path &folder, unsigned mode)
{
    if (folder.empty())
        return false;
    std::error_code ec;
    // An existing folder is accepted as is; its mode is not changed.
    if (fs::is_directory(folder, ec))
        return true;
#ifdef _WIN32
    (void)mode;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
#else
    // Walk down from the root, making each missing level with `mode`.
    fs::path current;
    // "/home/u/./x" normalizes to the parts "/", "home", "u", "x"; each one extends `current` by
    // one level.
    for (const fs::path &part : folder.lexically_normal()) {
        if (part.empty())
            continue;
        current /= part;
        // The root itself is never made.
        if (part == current.root_path() || part == current.root_name() || part == current.root_directory())
            continue;
        // EEXIST is passed over even when a file holds that name; the final check catches that.
        if (::mkdir(current.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            return false;
    }
    // Confirms the whole path ended as a folder.
    return fs::is_directory(folder, ec);
#endif
}

}  // namespace platform::system

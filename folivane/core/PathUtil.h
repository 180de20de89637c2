// CPathUtil: the converter's small path and file helpers (program folder,
// folder trees, default output folder, file test, size in kilobytes).
//
// Paths are UTF-8 std::strings of any length; nothing is cut at 255 or 260
// characters. Folder names end with the platform separator ('\\' on Windows,
// '/' elsewhere).
#pragma once

#include <cstdint>
#include <string>

class CPathUtil {
public:
#ifdef _WIN32
    static constexpr char kSeparator = '\\';
#else
    static constexpr char kSeparator = '/';
#endif

    CPathUtil() = default;

    // The folder of the program file, ending with a separator, followed by
    // `fileName`; empty when the program folder cannot be found.
    std::string GetModulePath(const std::string &fileName) const;

    // Creates every folder of `path` that ends at a separator, from the left:
    // "/a/b/c.txt" creates /a and /a/b, "/a/b" creates only /a. Existing
    // folders are kept; new ones get `mode` (less the umask). True when the
    // folder before the last separator exists afterwards.
    bool CreateDirectoryTree(const std::string &path, unsigned mode = 0777) const;

    // The default base of the output folder, ending with a separator: the
    // user's profile folder (on Linux the home folder). Empty when unknown.
    std::string GetDefaultOutputBase() const;

    // 1 when `path` names a regular file that can be opened for reading,
    // otherwise 0 (also for folders, devices and an empty path).
    int FileExists(const std::string &path) const;

    // The size of a regular file in kilobytes as the file list shows it:
    // trunc(bytes / 1024 + 0.9), exact for every 64-bit size. 0 when the file
    // is missing or not a regular file.
    std::uint64_t GetFileSizeKB(const std::string &path) const;

    // The rounding rule of GetFileSizeKB on its own.
    static std::uint64_t BytesToKB(std::uint64_t bytes);
};

// PathUtil.cpp - CPathUtil, the converter's small path and file helpers.
#include "PathUtil.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#  include <windows.h>
#  include <cstdio>
#else
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <sys/types.h>
#  include <unistd.h>
#endif

#include "platform/system/special_folders.h"

namespace fs = std::filesystem;

namespace {

bool IsSeparator(char c)
{
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

std::string WithSeparator(std::string folder)
{
    if (!folder.empty() && !IsSeparator(folder.back()))
        folder.push_back(CPathUtil::kSeparator);
    return folder;
}

}  // namespace

std::string CPathUtil::GetModulePath(const std::string &fileName) const
{
    fs::path folder = platform::system::ProgramFolder();
    if (folder.empty())
        return std::string();
    return WithSeparator(folder.string()) + fileName;
}

bool CPathUtil::CreateDirectoryTree(const std::string &path, unsigned mode) const
{
    std::size_t last = std::string::npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (!IsSeparator(path[i]))
            continue;
        last = i;
        if (i == 0)
            continue;  // the root itself
        const std::string folder = path.substr(0, i);
#ifdef _WIN32
        (void)mode;
        std::error_code ec;
        fs::create_directory(fs::u8path(folder), ec);
#else
        (void)::mkdir(folder.c_str(), static_cast<mode_t>(mode));
#endif
    }
    if (last == std::string::npos)
        return false;
    std::error_code ec;
    return fs::is_directory(fs::u8path(last == 0 ? path.substr(0, 1) : path.substr(0, last)), ec);
}

std::string CPathUtil::GetDefaultOutputBase() const
{
    fs::path home = platform::system::HomeFolder();
    if (home.empty())
        return std::string();
    return WithSeparator(home.string());
}

int CPathUtil::FileExists(const std::string &path) const
{
    if (path.empty())
        return 0;
#ifdef _WIN32
    std::error_code ec;
    if (!fs::is_regular_file(fs::u8path(path), ec))
        return 0;
    FILE *f = _wfopen(fs::u8path(path).c_str(), L"r");
    if (f == nullptr)
        return 0;
    std::fclose(f);
    return 1;
#else
    // O_NONBLOCK: a FIFO at the path must not block the caller.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return 0;
    struct stat st { };
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular ? 1 : 0;
#endif
}

std::uint64_t CPathUtil::BytesToKB(std::uint64_t bytes)
{
    // trunc(bytes / 1024 + 0.9) == q + trunc((10 r + 9216) / 10240) with
    // bytes = 1024 q + r; integers only, so exact for every size.
    const std::uint64_t q = bytes / 1024;
    const std::uint64_t r = bytes % 1024;
    return q + (10 * r + 9216) / 10240;
}

std::uint64_t CPathUtil::GetFileSizeKB(const std::string &path) const
{
    if (path.empty())
        return 0;
    std::error_code ec;
    const fs::path p = fs::u8path(path);
    if (!fs::is_regular_file(p, ec))
        return 0;
    const std::uintmax_t bytes = fs::file_size(p, ec);
    if (ec)
        return 0;
    return BytesToKB(static_cast<std::uint64_t>(bytes));
}

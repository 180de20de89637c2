// shell_open.cpp - opening a document or a web address with the desktop's default
// program.
#include "platform/system/shell_open.h"

#include <thread>
#include <vector>

#ifdef _WIN32
#  include <windows.h>
#  include <shellapi.h>
#else
#  include <spawn.h>
#  include <sys/types.h>
#  include <sys/wait.h>
#  include <cerrno>
// The process's own environment, handed unchanged to the spawned helper.
extern char **environ;
#endif

namespace platform::system {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

bool IsOpenableTarget(std::string_view target)
{
    if (target.empty() || target.size() > kMaxShellTargetBytes)
        return false;
    for (unsigned char c : target) {
        // Control bytes and DEL are refused; bytes from 0x80 up pass, so UTF-8 text is allowed.
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    static constexpr std::string_view kSchemes[] = {"http://", "https://", "mailto:", "file://"};
    for (std::string_view scheme : kSchemes) {
        if (StartsWith(target, scheme))
            return target.size() > scheme.size();
    }
    // An absolute local path; "//" would be read as a network name by some openers.
    return target[0] == '/' && !StartsWith(target, "//");
}

#ifdef _WIN32

bool OpenWithShell(const std::string &target)
{
    if (!IsOpenableTarget(target))
        return false;
    // The count includes the terminating null, so `wide` ends with one L'\0'.
    int n = MultiByteToWideChar(CP_UTF8, 0, target.c_str(), -1, nullptr, 0);
    if (n <= 0)
        return false;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, target.c_str(), -1, wide.data(), n);
    auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOW));
    // ShellExecuteW reports success with a value above 32.
    return result > 32;
}

#else

bool OpenWithShell(const std::string &target)
{
    if (!IsOpenableTarget(target))
        return false;
    std::string program = "xdg-open";
    std::string argument = target;
    // posix_spawnp takes non-const strings, hence the mutable copies.
    char *argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    // xdg-open hands the target on and ends; reap it without blocking the caller.
    std::thread([pid] {
        int status = 0;
        // Retries on EINTR; the detached thread keeps the ended helper from lingering as a zombie.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }).detach();
    // True means the helper started, not that the target opened.
    return true;
}

#endif

}  // namespace platform::system

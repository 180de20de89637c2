// Running a piece of a test in a child process of its own (so that a crash,
// a lowered privilege or a resource limit ends there), and listing folders
// to see what a call left behind.
#pragma once

#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace testutil {

// The user and group ids of "nobody".
constexpr uid_t kNobody = 65534;

// Runs fn in a child process and returns its result (the low 7 bits), or -1
// when the child ended by a signal.  `unprivileged`: the child runs as
// nobody when this process is root (result 120 when it cannot).
// `file_size_limit` (bytes, 0: none): writes past it fail with EFBIG.
inline int in_child(const std::function<int()> &fn, bool unprivileged = false, rlim_t file_size_limit = 0)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (file_size_limit) {
            signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG
            struct rlimit limit = {file_size_limit, file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (unprivileged && geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(120);
        _exit(fn() & 0x7F);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The names in a folder, hidden ones too.
inline std::set<std::string> listing(const std::filesystem::path &dir)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace testutil

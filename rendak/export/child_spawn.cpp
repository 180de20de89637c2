// child_spawn.cpp - starting the helper: its channel, its environment and
// the spawn that gives it nothing but what it needs.
#include "child_spawn.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>

#include "base/child_channel.h"

extern char **environ;

namespace rendak {

namespace {

struct SpawnFileActions {
    posix_spawn_file_actions_t fa;
    bool ok;
    SpawnFileActions() { ok = posix_spawn_file_actions_init(&fa) == 0; }
    ~SpawnFileActions()
    {
        if (ok)
            posix_spawn_file_actions_destroy(&fa);
    }
};

struct SpawnAttr {
    posix_spawnattr_t attr;
    bool ok;
    SpawnAttr() { ok = posix_spawnattr_init(&attr) == 0; }
    ~SpawnAttr()
    {
        if (ok)
            posix_spawnattr_destroy(&attr);
    }
};

// The helper's environment: the caller's, with the time zone named, and the
// memory limit made known to the address checker where the helper is built
// with one (it reserves far more address space than any limit could allow).
std::vector<std::string> child_environment(const ChildLimits &limits)
{
    std::vector<std::string> env;
    bool tz = false, tunables = false;
    for (char **e = environ; e != nullptr && *e != nullptr; ++e) {
        env.emplace_back(*e);
        tz = tz || env.back().compare(0, 3, "TZ=") == 0;
        tunables = tunables || env.back().compare(0, 15, "GLIBC_TUNABLES=") == 0;
    }
    // Without TZ the C library reads the zone file again for every local
    // time conversion, and the archive reader converts one per ZIP entry.
    // Naming the same file keeps the zone and lets it be read once.
    if (!tz)
        env.emplace_back("TZ=:/etc/localtime");
    // The helper works in much freshly allocated memory (page markup read
    // into trees, images, bitmaps); where first touches of memory are
    // costly, as in virtual machines, they took as long as the work.  The
    // GNU C library backs its heap with transparent huge pages when asked
    // (other C libraries and older versions ignore the setting); a caller's
    // own setting is left as it is.
    if (!tunables)
        env.emplace_back("GLIBC_TUNABLES=glibc.malloc.hugetlb=1");
#if defined(__SANITIZE_ADDRESS__)
    if (limits.memory_bytes > 0) {
        std::string opt = "hard_rss_limit_mb=" + std::to_string(limits.memory_bytes >> 20);
        bool found = false;
        for (std::string &v : env) {
            if (v.compare(0, 13, "ASAN_OPTIONS=") == 0) {
                v += (v.size() > 13 ? ":" : "") + opt;
                found = true;
            }
        }
        if (!found)
            env.push_back("ASAN_OPTIONS=" + opt);
    }
#else
    (void)limits;
#endif
    return env;
}

// Pointers to the strings, ended by a null pointer, for exec.
std::vector<char *> exec_list(std::vector<std::string> &strings)
{
    std::vector<char *> list;
    for (std::string &s : strings)
        list.push_back(&s[0]);
    list.push_back(nullptr);
    return list;
}

}  // namespace

std::string helper_beside(const void *anchor)
{
    Dl_info info;
    std::memset(&info, 0, sizeof info);
    if (dladdr(anchor, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0')
        return std::string();
    // Beside the library as it was loaded, else beside the file a link
    // to it leads to.
    std::vector<std::string> places;
    if (info.dli_fname[0] == '/')
        places.emplace_back(info.dli_fname);
    if (char *real = ::realpath(info.dli_fname, nullptr)) {
        places.emplace_back(real);
        std::free(real);
    }
    for (const std::string &self : places) {
        std::string helper = self.substr(0, self.rfind('/') + 1) + kHelperName;
        if (::access(helper.c_str(), X_OK) == 0)
            return helper;
    }
    return std::string();
}

// A channel to the helper: `mine` stays here, `theirs` becomes the helper's
// kChildChannelFd.
bool open_channel(Fd &mine, Fd &theirs, std::string &error)
{
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        error = std::string("cannot create a channel to the helper: ") + std::strerror(errno);
        return false;
    }
    mine.reset(sv[0]);
    theirs.reset(sv[1]);
    if (theirs.get() == kChildChannelFd) {
        // dup2 onto itself would keep close-on-exec set.
        theirs.reset(::fcntl(sv[1], F_DUPFD_CLOEXEC, kChildChannelFd + 1));
        if (theirs.get() < 0) {
            error = std::string("cannot create a channel to the helper: ") + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Starts the helper with nothing on its standard input and output, the
// channel `theirs` as kChildChannelFd, no other descriptor, and every
// signal as by default and unblocked.  Its process id, or -1 (`error` says
// why).  `start` is when it was started.
pid_t spawn_helper(const std::string &helper_path, const ChildLimits &limits, Fd &theirs, ChildClock::time_point &start,
                   std::string &error)
{
    SpawnFileActions fa;
    SpawnAttr attr;
    if (!fa.ok || !attr.ok) {
        error = "out of memory";
        return -1;
    }
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    if (posix_spawn_file_actions_addopen(&fa.fa, 0, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_addopen(&fa.fa, 1, "/dev/null", O_WRONLY, 0) != 0 ||
        posix_spawn_file_actions_adddup2(&fa.fa, theirs.get(), kChildChannelFd) != 0 ||
        posix_spawn_file_actions_addclosefrom_np(&fa.fa, kChildChannelFd + 1) != 0 ||
        posix_spawnattr_setsigmask(&attr.attr, &none) != 0 || posix_spawnattr_setsigdefault(&attr.attr, &all) != 0 ||
        posix_spawnattr_setflags(&attr.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0) {
        error = "cannot prepare the helper";
        return -1;
    }
    std::vector<std::string> argv_s = {helper_path, "--parent", std::to_string(::getpid())};
    if (limits.memory_bytes > 0) {
        argv_s.push_back("--memory-limit");
        argv_s.push_back(std::to_string(limits.memory_bytes));
    }
    std::vector<char *> child_argv = exec_list(argv_s);
    std::vector<std::string> env_s = child_environment(limits);
    std::vector<char *> child_env = exec_list(env_s);

    start = ChildClock::now();
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, helper_path.c_str(), &fa.fa, &attr.attr, child_argv.data(), child_env.data());
    theirs.reset();
    if (rc != 0) {
        error = "cannot start " + helper_path + ": " + std::strerror(rc);
        return -1;
    }
    return pid;
}

}  // namespace rendak

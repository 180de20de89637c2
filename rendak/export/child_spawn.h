// child_spawn.h - starting the helper process that runs a conversion.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "child_runner.h"

namespace rendak {

using ChildClock = std::chrono::steady_clock;

// A descriptor closed when it is let go.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) { }
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// A channel to the helper: `mine` stays here, `theirs` becomes the helper's
// kChildChannelFd.
bool open_channel(Fd &mine, Fd &theirs, std::string &error);

// Starts the helper with nothing on its standard input and output, the
// channel `theirs` as kChildChannelFd, no other descriptor, and every
// signal as by default and unblocked.  Its process id, or -1 (`error` says
// why).  `start` is when it was started.
pid_t spawn_helper(const std::string &helper_path, const ChildLimits &limits, Fd &theirs, ChildClock::time_point &start,
                   std::string &error);

}  // namespace rendak

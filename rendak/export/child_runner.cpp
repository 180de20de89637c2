// child_runner.cpp - running the interpretation in a helper process of its own, with
// limits, and collecting its output files and result.
#include "child_runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/child_channel.h"
#include "base/output_set.h"
#include "child_spawn.h"

namespace rendak {

const char *const kHelperName = "rendak-helper";

namespace {

using Clock = ChildClock;

// The names OutputSet gives its temporary files: ".NAME.xxxxxx.part".
bool looks_like_temp_name(const std::string &path)
{
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return base.size() > 6 && base[0] == '.' && base.compare(base.size() - 5, 5, ".part") == 0;
}

// Output files a call may report: one per page at most.
constexpr size_t kMaxOutputs = 100000;

// A reported output file: its descriptor (when it came with its record) or
// its temporary name.
struct Output {
    int fd;
    std::string temp;
};

// Bytes in the reported files so far.
uint64_t output_size(const std::vector<Output> &outputs)
{
    uint64_t total = 0;
    for (const Output &o : outputs) {
        struct stat st;
        if ((o.fd >= 0 ? ::fstat(o.fd, &st) : ::lstat(o.temp.c_str(), &st)) == 0 && st.st_size > 0)
            total += static_cast<uint64_t>(st.st_size);
    }
    return total;
}

// recv() that also takes the descriptors arriving with the bytes (in their
// order) into `arrived`; a message whose descriptors did not all fit sets
// `broken`.
ssize_t receive(int fd, char *data, size_t size, std::deque<int> &arrived, bool &broken)
{
    constexpr size_t kMostAtOnce = 16;
    struct iovec iov = {data, size};
    alignas(struct cmsghdr) char control[CMSG_SPACE(kMostAtOnce * sizeof(int))];
    struct msghdr msg;
    std::memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t r = ::recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (r < 0)
        return r;
    for (struct cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < n; ++i) {
            int passed;
            std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            arrived.push_back(passed);
        }
    }
    if ((msg.msg_flags & MSG_CTRUNC) != 0)
        broken = true;
    return r;
}

// Reads what the channel still holds once the helper has ended and adopts
// the files its records name into `outputs`, for removal only; stops at the
// channel's end, at anything that breaks its rules, or after kMaxOutputs
// files in all.
void take_unread_outputs(int channel, std::string &buffer, std::deque<int> &arrived, OutputSet &outputs, size_t taken)
{
    bool broken = false;
    for (;;) {
        std::vector<ChildRecord> records;
        if (!take_child_records(buffer, records))
            return;
        for (const ChildRecord &rec : records) {
            if ((rec.type != 'F' && rec.type != 'D') || rec.fields[1].empty() || taken >= kMaxOutputs)
                continue;
            int fd = -1;
            if (rec.type == 'D') {
                if (arrived.empty())
                    return;
                fd = arrived.front();
                arrived.pop_front();
            }
            const bool named = looks_like_temp_name(rec.fields[0]);
            if (rec.type == 'F' ? !named : !(rec.fields[0].empty() || named)) {
                if (fd >= 0)
                    ::close(fd);
                continue;
            }
            outputs.adopt(rec.fields[0], rec.fields[1], fd);
            ++taken;
        }
        char chunk[8192];
        ssize_t r = receive(channel, chunk, sizeof chunk, arrived, broken);
        if (r <= 0 || broken)
            return;
        buffer.append(chunk, static_cast<size_t>(r));
    }
}

int wait_blocking(pid_t pid, int &status)
{
    for (;;) {
        pid_t r = ::waitpid(pid, &status, 0);
        if (r == pid)
            return 0;
        if (r < 0 && errno == EINTR)
            continue;
        return -1;
    }
}

// How long a helper asked to stop has to remove its files and end.
constexpr std::chrono::milliseconds kStopGrace(2000);

// Waits for the helper to end until `until`, looking more and more seldom;
// 1 when it ended (its status in `status`), 0 when `until` came first, -1
// when it cannot be waited for.
int reap_until(pid_t pid, int &status, Clock::time_point until)
{
    std::chrono::milliseconds nap(1);
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return 1;
        if (r < 0 && errno != EINTR)
            return -1;
        if (Clock::now() >= until)
            return 0;
        struct timespec ts = {0, static_cast<long>(std::chrono::nanoseconds(nap).count())};
        ::nanosleep(&ts, nullptr);
        nap = std::min(nap * 2, std::chrono::milliseconds(50));
    }
}

// Stops the helper: asked first (SIGTERM), so that it removes the files it
// made, those it had not reported yet included; killed (SIGKILL) when it has
// not ended after kStopGrace.  Leaves its status in `status` (0 when it
// cannot be had).
void stop_helper(pid_t pid, int &status)
{
    ::kill(pid, SIGTERM);
    if (reap_until(pid, status, Clock::now() + kStopGrace) == 1)
        return;
    ::kill(pid, SIGKILL);
    if (wait_blocking(pid, status) != 0)
        status = 0;
}

Clock::duration seconds(double s)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// A conversion in a running helper: the request sent over the channel, the
// records read back, the limits kept, and the helper's end.
class HelperCall {
public:
    HelperCall(const ChildLimits &limits, const std::vector<std::string> &args, Clock::time_point start)
        : limits_(limits)
        , request_(encode_child_arguments(args))
        , start_(start)
        , allowed_(allowed_seconds(limits, false, 0))
        , deadline_(start + seconds(allowed_))
        , next_size_check_(start)
    {
    }

    // Sends the request and reads the records until the channel ends, the
    // helper breaks its rules, or a limit is passed.
    void talk(int channel)
    {
        while (!eof_ && !broken_ && !too_large_) {
            Clock::time_point now = Clock::now();
            if (now >= deadline_) {
                timed_out_ = true;
                break;
            }
            if (limits_.output_bytes > 0 && now >= next_size_check_) {
                too_large_ = output_size(reported_) > limits_.output_bytes;
                // Looking costs a call per file: larger sets are looked at less often.
                next_size_check_ = now + std::chrono::milliseconds(250 + reported_.size() / 20);
                if (too_large_)
                    break;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::min(deadline_, limits_.output_bytes > 0 ? next_size_check_ : deadline_) - now)
                            .count() +
                1;
            struct pollfd p = {channel, static_cast<short>(POLLIN | (sent_ < request_.size() ? POLLOUT : 0)), 0};
            int k = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
            if (k < 0 && errno != EINTR) {
                broken_ = true;
                break;
            }
            if (k <= 0)
                continue;
            if ((p.revents & POLLOUT) != 0 && sent_ < request_.size())
                send_request(channel);
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                read_records(channel);
        }
        // A descriptor without its record breaks the channel's rules.
        if (!arrived_.empty())
            broken_ = true;
    }

    // The channel has closed: the helper is ending (or closed it early and
    // goes on; the deadline still holds).  Waits for it, or stops it, and
    // removes what it made and had not reported.
    void finish(pid_t pid, int channel)
    {
        bool reaped = false;
        if (!timed_out_ && !broken_ && !too_large_) {
            const int r = reap_until(pid, status_, deadline_);
            reaped = r == 1;
            timed_out_ = r == 0;
            broken_ = r < 0;
        }
        if (!reaped) {
            stop_helper(pid, status_);
            if (!timed_out_ && !broken_ && !too_large_)
                broken_ = true;
        }
        // A helper stopped early may have made files whose records were still
        // on their way: take them into the set, which removes them.
        if (!eof_)
            take_unread_outputs(channel, buffer_, arrived_, outputs_, reported_.size());
        for (int fd : arrived_)
            ::close(fd);
        // A helper that ended between two looks may have written too much all
        // the same.
        if (limits_.output_bytes > 0 && output_size(reported_) > limits_.output_bytes)
            too_large_ = true;
    }

    // The call's result; its files are kept only on success.
    int result(std::string &error)
    {
        const int result = ending(error);
        if (result != 0)
            return result;  // `outputs_` removes every file
        if (!outputs_.commit(error))
            return 4;
        return 0;
    }

private:
    void send_request(int channel)
    {
        ssize_t w = ::send(channel, request_.data() + sent_, request_.size() - sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0)
            sent_ += static_cast<size_t>(w);
        else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            sent_ = request_.size();  // the helper is gone; its status tells why
    }

    void read_records(int channel)
    {
        char chunk[8192];
        ssize_t r = receive(channel, chunk, sizeof chunk, arrived_, broken_);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            eof_ = true;
            return;
        }
        if (r < 0)
            return;
        buffer_.append(chunk, static_cast<size_t>(r));
        std::vector<ChildRecord> records;
        if (!take_child_records(buffer_, records))
            broken_ = true;
        for (const ChildRecord &rec : records) {
            if (!take_record(rec)) {
                broken_ = true;
                break;
            }
        }
    }

    // One record: the page count, or an output file (by name, or with its
    // descriptor).  False when it breaks the channel's rules.
    bool take_record(const ChildRecord &rec)
    {
        if (rec.type == 'P' && !have_pages_) {
            char *end = nullptr;
            unsigned long long pages = std::strtoull(rec.fields[0].c_str(), &end, 10);
            if (rec.fields[0].empty() || *end != '\0' || pages > 10000000ull)
                return false;
            have_pages_ = true;
            allowed_ = allowed_seconds(limits_, true, pages);
            deadline_ = start_ + seconds(allowed_);
            return true;
        }
        if ((rec.type != 'F' && rec.type != 'D') || rec.fields[1].empty() || reported_.size() >= kMaxOutputs ||
            !(rec.type == 'D' ? rec.fields[0].empty() || looks_like_temp_name(rec.fields[0])
                              : looks_like_temp_name(rec.fields[0])))
            return false;
        int fd = -1;
        if (rec.type == 'D') {
            struct stat st;
            if (arrived_.empty() || ++passed_ > OutputSet::kMaxHeldOutputs)
                return false;
            fd = arrived_.front();
            arrived_.pop_front();
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd);
                return false;
            }
        }
        outputs_.adopt(rec.fields[0], rec.fields[1], fd);
        reported_.push_back(Output {fd, rec.fields[0]});
        return true;
    }

    // How the helper ended, as the call's result.
    int ending(std::string &error) const
    {
        if (too_large_) {
            error = output_limit_message(limits_);
            return kResultStopped;
        }
        if (timed_out_) {
            error = time_limit_message(allowed_);
            return kResultStopped;
        }
        if (broken_) {
            error = "the helper process broke its channel";
            return kResultStopped;
        }
        if (WIFSIGNALED(status_)) {
            error = "the helper process ended by signal " + std::to_string(WTERMSIG(status_));
            return kResultStopped;
        }
        if (!WIFEXITED(status_)) {
            error = "the helper process ended abnormally";
            return kResultStopped;
        }
        int code = WEXITSTATUS(status_);
        int result = code == 0 || (code >= 2 && code <= 5) ? code : kResultStopped;
        if (result == kResultStopped)
            error = "the helper process ended with status " + std::to_string(code);
        else if (code == 0 && (!have_pages_ || sent_ < request_.size())) {
            error = "the helper process ended before its work was done";
            result = kResultStopped;
        }
        return result;
    }

    const ChildLimits &limits_;
    const std::string request_;
    size_t sent_ = 0;
    std::string buffer_;
    OutputSet outputs_;  // what the helper created; removed unless committed
    std::vector<Output> reported_;  // the same, for the output limit
    std::deque<int> arrived_;  // descriptors not yet matched to their record
    size_t passed_ = 0;
    bool have_pages_ = false, timed_out_ = false, broken_ = false, eof_ = false, too_large_ = false;
    const Clock::time_point start_;
    double allowed_;
    Clock::time_point deadline_;
    Clock::time_point next_size_check_;
    int status_ = 0;
};

}  // namespace

int run_in_child(const std::string &helper_path, const std::vector<std::string> &args, const ChildLimits &limits,
                 std::string &error)
{
    Fd mine, theirs;
    if (!open_channel(mine, theirs, error))
        return 5;
    Clock::time_point start;
    const pid_t pid = spawn_helper(helper_path, limits, theirs, start, error);
    if (pid < 0)
        return 5;
    ::fcntl(mine.get(), F_SETFL, ::fcntl(mine.get(), F_GETFL) | O_NONBLOCK);
    HelperCall call(limits, args, start);
    call.talk(mine.get());
    call.finish(pid, mine.get());
    return call.result(error);
}

}  // namespace rendak

// child_channel.cpp - the channel between InterpreterMain and its helper process.
#include "child_channel.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rendak {

namespace {

// Descriptor of the channel to the caller, -1 until set_child_channel; while it is -1 send_record
// reports success without sending, so a process that never sets it runs the same reporting calls
// alone.
std::atomic<int> g_channel {-1};
// A record may take several writes; this keeps records from different threads from interleaving on
// the stream.
std::mutex g_send_mutex;
// The last count given to child_report_pages, read by reported_pages; 0 until a count is reported.
std::atomic<size_t> g_pages {0};

// The files this process made (see made_files_lock()).  g_made_mutex guards
// the list alone and is taken last; g_making is held across a file's
// creation and listing, and by a stop.
struct MadeFile {
    // The name to unlink on a stop; empty for a file made without a name, which vanishes with its
    // descriptors when the process ends.
    std::string temp;
    int fd;  // a descriptor of our own, -1 when the file has a name
};
std::mutex g_making;
std::mutex g_made_mutex;
// Keys come from g_next_made, start at 1 and only grow, so a forgotten key is never handed out
// again.
std::map<size_t, MadeFile> g_made;
size_t g_next_made = 0;

// The stop watch's settings.
int g_check_status = 1;
// Null makes the watch only wait for signals; set by start_stop_watch before the thread is
// created, so the thread reads it without a lock.
StopCheck g_stop_check = nullptr;
// Periods of zero or less also fall back to this 250 ms.
int g_stop_period_ms = 250;

// The same set is blocked in every thread (block_stop_signals) and waited for by the watch, so a
// stop is taken synchronously rather than in a handler.
void stop_signal_set(sigset_t &set)
{
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaddset(&set, sig);
}

// Removes the named files of the list and ends the process; the lock on
// g_making (taken unless `holding` it already) is never given back.
[[noreturn]] void stop_call(int status, bool holding = false)
{
    // Taking g_making waits out any file being created and listed, so none appears after the
    // unlink pass; it is never released, so no new file starts before _exit.
    if (!holding)
        g_making.lock();
    {
        std::lock_guard<std::mutex> lock(g_made_mutex);
        for (const auto &made : g_made)
            if (!made.second.temp.empty())
                ::unlink(made.second.temp.c_str());
    }
    // _exit does not flush stdio, so a message printed just before would otherwise be lost.
    std::fflush(stderr);
    ::_exit(status);
}

void *stop_watch(void *)
{
    sigset_t set;
    stop_signal_set(set);
    for (;;) {
        int sig;
        if (g_stop_check == nullptr) {
            sig = ::sigwaitinfo(&set, nullptr);
        } else {
            // For example 250 ms gives {0, 250000000} and 1500 ms gives {1, 500000000}.
            struct timespec period = {g_stop_period_ms / 1000, (g_stop_period_ms % 1000) * 1000000L};
            sig = ::sigtimedwait(&set, nullptr, &period);
            std::string message;
            // sigtimedwait returns -1 on a timeout or interruption, so the check runs once per
            // period that passes without a stop signal.
            if (sig < 0 && g_stop_check(message)) {
                std::fprintf(stderr, "rendak: %s\n", message.c_str());
                stop_call(g_check_status);
            }
        }
        // The status follows the shell's convention, e.g. SIGTERM (15) ends with 143.
        if (sig > 0)
            stop_call(128 + sig);
    }
}

// Little-endian: 300 becomes the bytes 0x2C, 0x01, 0, 0.
void put_u32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// End of file before n bytes counts as failure, as does any error but EINTR.
bool read_exact(int fd, void *buf, size_t n)
{
    auto *p = static_cast<char *>(buf);
    while (n > 0) {
        ssize_t k = ::read(fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool read_u32(int fd, uint32_t &v)
{
    unsigned char b[4];
    if (!read_exact(fd, b, 4))
        return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool send_record(const std::string &record, int passed_fd = -1)
{
    int fd = g_channel.load();
    if (fd < 0)
        return true;
    std::lock_guard<std::mutex> lock(g_send_mutex);
    size_t done = 0;
    // SCM_RIGHTS must ride on data, so the first sendmsg carries as much of the record as it takes
    // and the loop below sends the rest.
    if (passed_fd >= 0) {
        // The descriptor arrives with the record's first bytes.
        struct iovec iov = {const_cast<char *>(record.data()), record.size()};
        alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        std::memset(control, 0, sizeof control);
        struct msghdr msg;
        std::memset(&msg, 0, sizeof msg);
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        struct cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &passed_fd, sizeof(int));
        ssize_t k;
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE ending the
        // process.
        do
            k = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        while (k < 0 && errno == EINTR);
        if (k <= 0)
            return false;
        done = static_cast<size_t>(k);
    }
    while (done < record.size()) {
        ssize_t k = ::send(fd, record.data() + done, record.size() - done, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        done += static_cast<size_t>(k);
    }
    return true;
}

}  // namespace

// Count, then each length and bytes, lengths as little-endian u32: {"a","bc"} is 02000000 01000000
// 'a' 02000000 'b' 'c', 15 bytes.
std::string encode_child_arguments(const std::vector<std::string> &args)
{
    std::string out;
    put_u32(out, static_cast<uint32_t>(args.size()));
    for (const std::string &a : args) {
        put_u32(out, static_cast<uint32_t>(a.size()));
        out += a;
    }
    return out;
}

bool read_child_arguments(int fd, std::vector<std::string> &args, std::string &error)
{
    args.clear();
    uint32_t count = 0;
    // The count is checked against kMaxChildArgs before anything is allocated.
    if (!read_u32(fd, count) || count > kMaxChildArgs) {
        error = "no argument vector from the caller";
        return false;
    }
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t len = 0;
        // Lengths are summed in 64 bits, so they cannot wrap, and checked before len bytes are
        // allocated.
        if (!read_u32(fd, len) || (total += len) > kMaxChildArgBytes) {
            error = "damaged argument vector from the caller";
            return false;
        }
        std::string a(len, '\0');
        if (len > 0 && !read_exact(fd, &a[0], len)) {
            error = "damaged argument vector from the caller";
            return false;
        }
        args.push_back(std::move(a));
    }
    return true;
}

bool start_child(int argc, char **argv, std::vector<std::string> &args, std::string &error)
{
    unsigned long long parent = 0, memory = 0;
    for (int i = 1; i < argc; i += 2) {
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        char *end = nullptr;
        // A value must start with a digit, so "-1" or " 5" is refused; a missing value leaves end
        // null and is refused too.
        unsigned long long n = v != nullptr && *v >= '0' && *v <= '9' ? std::strtoull(v, &end, 10) : 0;
        if (end == nullptr || *end != '\0') {
            error = "bad helper arguments";
            return false;
        }
        if (std::strcmp(argv[i], "--parent") == 0) {
            parent = n;
        } else if (std::strcmp(argv[i], "--memory-limit") == 0) {
            memory = n;
        } else {
            error = "bad helper arguments";
            return false;
        }
    }
    // The caller's death stops the call: the stop watch removes its files.
    // (The signal waits, blocked, should it come before the watch starts.)
    block_stop_signals();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Checked after PR_SET_PDEATHSIG is set: a parent that died before the prctl shows here as a
    // different parent id.
    if (parent == 0 || static_cast<unsigned long long>(::getppid()) != parent) {
        error = "the helper runs for InterpreterMain only";
        return false;
    }
    // The watch runs before the limit and the argument read, so a stop signal during them is acted
    // on.
    if (!start_stop_watch()) {
        error = "cannot start the stop watch";
        return false;
    }
    // No core files from a faulting helper.
    struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    if (!limit_address_space(memory, error))
        return false;
    if (!read_child_arguments(kChildChannelFd, args, error))
        return false;
    // Records go out on the descriptor only once the argument vector has been read from it.
    set_child_channel(kChildChannelFd);
    return true;
}

// Zero means no limit; under AddressSanitizer nothing is set, since the sanitizer reserves far
// more address space.
bool limit_address_space(uint64_t bytes, std::string &error)
{
#if !defined(__SANITIZE_ADDRESS__)
    if (bytes > 0) {
        struct rlimit as = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        if (::setrlimit(RLIMIT_AS, &as) != 0) {
            error = std::string("cannot limit the memory: ") + std::strerror(errno);
            return false;
        }
    }
#else
    (void)bytes;
    (void)error;
#endif
    return true;
}

// A caller holds this across creating a file and listing it, so a stop cannot fall between the two
// and leave the file behind.
std::unique_lock<std::mutex> made_files_lock() { return std::unique_lock<std::mutex>(g_making); }

size_t list_made_file(const std::string &temp, int fd)
{
    MadeFile made {temp, -1};
    // An unnamed file is measured through a descriptor of its own, where a
    // stop watch's check may ask for the size.
    if (temp.empty() && fd >= 0 && g_stop_check != nullptr)
        made.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    std::lock_guard<std::mutex> lock(g_made_mutex);
    const size_t key = ++g_next_made;
    g_made.emplace(key, std::move(made));
    return key;
}

void forget_made_file(size_t key)
{
    std::lock_guard<std::mutex> lock(g_made_mutex);
    auto it = g_made.find(key);
    if (it == g_made.end())
        return;
    if (it->second.fd >= 0)
        ::close(it->second.fd);
    g_made.erase(it);
}

uint64_t made_files_size()
{
    std::lock_guard<std::mutex> lock(g_made_mutex);
    uint64_t total = 0;
    for (const auto &made : g_made) {
        struct stat st;
        // A named file is measured by lstat, without following a link; a failed stat counts as
        // zero.
        const int r = made.second.fd >= 0 ? ::fstat(made.second.fd, &st) : ::lstat(made.second.temp.c_str(), &st);
        if (r == 0 && st.st_size > 0)
            total += static_cast<uint64_t>(st.st_size);
    }
    return total;
}

void block_stop_signals()
{
    sigset_t set;
    stop_signal_set(set);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Settings are written before pthread_create, which orders them before the thread reads them.
bool start_stop_watch(StopCheck check, int check_status, int period_ms)
{
    g_check_status = check_status;
    g_stop_check = check;
    g_stop_period_ms = period_ms > 0 ? period_ms : 250;
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0)
        return false;
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    ::pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    const bool ok = ::pthread_create(&thread, &attr, stop_watch, nullptr) == 0;
    ::pthread_attr_destroy(&attr);
    return ok;
}

size_t reported_pages() { return g_pages.load(); }

// The caller must hold made_files_lock(): stop_call is told the lock is already taken.
void check_limits_before_naming()
{
    std::string message;
    if (g_stop_check != nullptr && g_stop_check(message)) {
        std::fprintf(stderr, "rendak: %s\n", message.c_str());
        stop_call(g_check_status, true);
    }
}

void set_child_channel(int fd) { g_channel.store(fd); }

bool child_channel_active() { return g_channel.load() >= 0; }

bool child_report_pages(size_t pages)
{
    g_pages.store(pages);
    // A pages record is "P", the decimal count and a NUL.
    std::string r = "P" + std::to_string(pages);
    r.push_back('\0');
    return send_record(r);
}

bool child_report_output(const std::string &temp, const std::string &final_path, int fd)
{
    // "D" when a descriptor goes with the record, else "F"; then the temporary and final names,
    // each ended by NUL.
    std::string r = (fd >= 0 ? "D" : "F") + temp;
    r.push_back('\0');
    r += final_path;
    r.push_back('\0');
    return send_record(r, fd);
}

// Whole records are taken from the front and the partial tail is kept: "P3\0F/t\0/o" yields one P
// record and leaves "F/t\0/o".
bool take_child_records(std::string &buffer, std::vector<ChildRecord> &records)
{
    size_t pos = 0;
    while (pos < buffer.size()) {
        const char type = buffer[pos];
        size_t fields = type == 'P' ? 1 : type == 'F' || type == 'D' ? 2 : 0;
        // An unknown type byte means the stream is damaged; the records already taken stay in
        // `records`.
        if (fields == 0)
            return false;
        ChildRecord rec;
        rec.type = type;
        size_t p = pos + 1;
        bool complete = true;
        for (size_t f = 0; f < fields; ++f) {
            size_t nul = buffer.find('\0', p);
            if (nul == std::string::npos) {
                complete = false;
                break;
            }
            rec.fields.push_back(buffer.substr(p, nul - p));
            p = nul + 1;
        }
        if (!complete)
            break;
        records.push_back(std::move(rec));
        pos = p;
    }
    // What is left is at most one partial record; a tail larger than two path names plus a little
    // is taken as damage.
    buffer.erase(0, pos);
    // A single record is at most two path names.
    return buffer.size() <= 3 * 4096 + 16;
}

}  // namespace rendak

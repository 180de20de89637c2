// A stand-in for rendak-helper that misbehaves on request, for the tests of
// the process isolation.  It speaks the helper's channel; its arguments are
// MODE OUTPUT:
//
//   ok       writes OUTPUT and ends well
//   fail3    writes part of OUTPUT, then ends with status 3 at once
//   crash    writes part of OUTPUT, then dies of an illegal instruction
//   hang     reports one page, writes part of OUTPUT, then never ends
//   silent   never reports its page count and never ends
//   limits   writes its address-space and core-file limits, its time zone
//            and its open descriptors into OUTPUT and ends well
//   greedy   allocates and touches 1 GiB, then ends well
//   many     reports a million pages, writes part of OUTPUT, sleeps a minute
//            and ends with status 4
//   pages    writes 100 files OUTPUT.1 .. OUTPUT.100 of 256 KiB each, then
//            never ends
//   unmade   makes a named temporary beside OUTPUT and lists it as made,
//            without reporting it (as between an output's creation and its
//            report), then never ends
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/child_channel.h"
#include "base/output_set.h"

namespace {

std::string limit_text(int resource)
{
    struct rlimit r;
    getrlimit(resource, &r);
    return r.rlim_cur == RLIM_INFINITY ? std::string("unlimited") : std::to_string(r.rlim_cur);
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args;
    std::string error;
    if (!rendak::start_child(argc, argv, args, error) || args.size() != 2) {
        std::fprintf(stderr, "fake helper: %s\n", error.c_str());
        return 5;
    }
    const std::string &mode = args[0];
    if (mode == "silent")
        for (;;)
            pause();
    rendak::child_report_pages(mode == "many" ? 1000000 : 1);
    rendak::OutputSet outputs;
    if (mode == "unmade") {
        std::unique_lock<std::mutex> making = rendak::made_files_lock();
        const std::string temp = args[1].substr(0, args[1].rfind('/') + 1) + ".out.pdf.unmade.part";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return 4;
        rendak::list_made_file(temp, fd);
        making.unlock();
        for (;;)
            pause();
    }
    if (mode == "pages") {
        const std::string block(256 << 10, 'p');
        for (int i = 1; i <= 100; ++i) {
            FILE *page = outputs.open(args[1] + "." + std::to_string(i), error);
            if (page == nullptr || std::fwrite(block.data(), 1, block.size(), page) != block.size() ||
                !outputs.close(page, error))
                return 4;
        }
        for (;;)
            pause();
    }
    FILE *f = outputs.open(args[1], error);
    if (f == nullptr)
        return 4;
    std::fputs("partial output\n", f);
    std::fflush(f);
    if (mode == "fail3")
        _exit(3);
    if (mode == "crash")
        __builtin_trap();
    if (mode == "hang")
        for (;;)
            pause();
    if (mode == "many") {
        sleep(60);
        return 4;
    }
    if (mode == "limits") {
        const char *tz = std::getenv("TZ");
        const char *tunables = std::getenv("GLIBC_TUNABLES");
        std::fprintf(f, "as %s\ncore %s\ntz %s\ntunables %s\nfds", limit_text(RLIMIT_AS).c_str(),
                     limit_text(RLIMIT_CORE).c_str(), tz != nullptr ? tz : "(none)",
                     tunables != nullptr ? tunables : "(none)");
        if (DIR *d = opendir("/proc/self/fd")) {
            const int own = dirfd(d);
            while (struct dirent *e = readdir(d)) {
                if (e->d_name[0] != '.' && std::atoi(e->d_name) != own && std::atoi(e->d_name) != fileno(f))
                    std::fprintf(f, " %s", e->d_name);
            }
            closedir(d);
        }
        std::fputc('\n', f);
    }
    if (mode == "greedy") {
        const size_t n = size_t(1) << 30;
        char *p = static_cast<char *>(std::malloc(n));
        if (p == nullptr)
            return 5;
        for (size_t i = 0; i < n; i += 4096)
            p[i] = 1;
        std::free(p);
    }
    std::string e;
    if (!outputs.close(f, e) || !outputs.commit(e))
        return 4;
    return 0;
}

// Command-line driver: converts in its own process, under the limits that
// InterpreterMain sets its helper process (export/child_runner.h).
//
// A converter calls InterpreterMain, which keeps each call in a helper
// process so that a fault in the libraries underneath ends the call, not
// the converter.  The driver has nothing of its own to protect: it is the
// process a call would start, so it does the helper's work itself and saves
// starting one.  The output discipline is the helper's: every output is
// made without a name (or under a temporary one) and named only when the
// whole conversion succeeded; the time, output and memory limits are the
// library's and stop the conversion with the same messages; SIGINT,
// SIGTERM, SIGHUP and SIGQUIT stop it too.  A stopped conversion leaves no
// file behind.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/child_channel.h"
#include "child_runner.h"
#include "run/interpreter_main.h"
#include "package/zip_package.h"

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#  include <malloc.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point g_start;
rendak::ChildLimits g_limits;
std::string g_input;

// The stop watch's check: the time limit, which grows once the document's
// page count is known, and the output limit.
bool past_a_limit(std::string &message)
{
    const size_t pages = rendak::reported_pages();
    const double allowed = rendak::allowed_seconds(g_limits, pages > 0, pages);
    if (std::chrono::duration<double>(Clock::now() - g_start).count() >= allowed)
        message = rendak::time_limit_message(allowed);
    else if (g_limits.output_bytes > 0 && rendak::made_files_size() > g_limits.output_bytes)
        message = rendak::output_limit_message(g_limits);
    else
        return false;
    if (!g_input.empty())
        message = g_input + ": " + message;
    return true;
}

// Large conversions run with the C library's heap on transparent huge
// pages, as the helper's does (see child_runner.cpp); the setting is read
// when a program starts, so the driver starts itself once more with it.
// That start costs about as much as a small conversion (some 3 ms), but a
// large document spends far more than it on first touches of fresh
// memory: in processor time, _25278.xps to PDF took 0.98 s with it and
// 1.44 s without, gr.xps (14 MB of markup in 0.8 MB) 1.03 s and 1.74 s.
// A conversion counts as large by its input or by its parts, and bitmaps
// by the images to decode too (PAGEJAVA-49.xps, 56 small JPEG images:
// 80 ms with, 120 ms without).  Page bitmaps, group layers and large
// decoded images take memory of their own on huge pages whichever way
// (platform/system/fresh_memory.h).
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kLargeInput = 1 << 20;
constexpr uint64_t kLargeParts = 4 << 20;
constexpr uint64_t kManyImageBytes = 128 << 10;

bool image_part(const std::string &name)
{
    static const char *const kinds[] = {".jpg", ".jpeg", ".png", ".tif", ".tiff", ".wdp", ".jxr"};
    for (const char *k : kinds) {
        const size_t n = std::strlen(k);
        if (name.size() >= n && strcasecmp(name.c_str() + name.size() - n, k) == 0)
            return true;
    }
    return false;
}

bool large_conversion(const std::string &input, bool bitmaps)
{
    const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool large = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        large = size >= kLargeInput;
        void *view = large ? MAP_FAILED : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (view != MAP_FAILED) {
            // The package's own word on its parts' sizes: only a guess here.
            rendak::PackageReader package;
            std::string error;
            uint64_t parts = 0, images = 0;
            if (package.open_view(static_cast<const unsigned char *>(view), size, rendak::PackageLimits(), error)) {
                for (size_t i = 0; i < package.size(); ++i) {
                    parts += package.declared_size(i);
                    if (image_part(package.name(i)))
                        images += package.declared_size(i);
                }
            }
            large = parts >= kLargeParts || (bitmaps && images >= kManyImageBytes);
            ::munmap(view, size);
        }
    }
    ::close(fd);
    return large;
}

bool draws_bitmaps(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && std::strcmp(argv[i], "-sDEVICE=bmp16m") == 0)
            return true;
    return false;
}
#endif

void start_again_with_huge_heap(int argc, char **argv, const std::string &input)
{
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    if (std::getenv("GLIBC_TUNABLES") != nullptr || input.empty() ||
        !large_conversion(input, draws_bitmaps(argc, argv)))
        return;
    ::setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 1);
    ::execv("/proc/self/exe", argv);
    ::unsetenv("GLIBC_TUNABLES");  // without /proc: as it is
#else
    (void)argc;
    (void)argv;
    (void)input;
#endif
}

}  // namespace

int main(int argc, char **argv)
{
    g_start = Clock::now();
    g_input = argc > 1 && argv[argc - 1] != nullptr ? argv[argc - 1] : "";
    start_again_with_huge_heap(argc, argv, g_input);
    // Before any thread starts: the stop signals go to the stop watch alone.
    rendak::block_stop_signals();
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    // One allocator arena for all drawing threads (see rendak_helper.cpp).
    mallopt(M_ARENA_MAX, 1);
#endif
    // The zone file is read once, not for every local time (see
    // child_runner.cpp).
    ::setenv("TZ", ":/etc/localtime", 0);
    g_limits = rendak::child_limits_for(g_input);
    std::string error;
    if (!rendak::limit_address_space(g_limits.memory_bytes, error) || !rendak::start_stop_watch(past_a_limit, 1)) {
        std::fprintf(stderr, "rendak: %s\n", error.empty() ? "cannot start the stop watch" : error.c_str());
        return 1;
    }
    return rendak::interpreter_main(argc, argv, 0) == 0 ? 0 : 1;
}

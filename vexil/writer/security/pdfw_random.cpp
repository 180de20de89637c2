// The secure random source (secure wiping is the ground floor's,
// core/pdfw_context.cpp).

#include "pdfw_crypto.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <mutex>

#if defined(__linux__)
#  include <sys/syscall.h>
#  if __has_include(<sys/random.h>)
#    include <sys/random.h>
#    define PDFW_HAVE_GETRANDOM 1
#  endif
#endif

namespace {

// Guards the source function and its opaque pointer so that they are read and replaced as a pair.
std::mutex g_sourceMutex;
// Null selects the system source.
pdfw_random_source_fn g_sourceFn = nullptr;
void *g_sourceOpaque = nullptr;

#if defined(PDFW_HAVE_GETRANDOM)
// 1: filled; 0: failed; -1: getrandom is unavailable, try the device.
int fillFromGetrandom(unsigned char *out, size_t n)
{
    size_t done = 0;
    while (done < n) {
        size_t chunk = n - done;
        if (chunk > 33554431u)
            chunk = 33554431u;  // the call's per-request limit
        const ssize_t r = getrandom(out + done, chunk, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            // If no byte has been written yet, an unavailable or forbidden call falls back to the
            // device. After partial output it reports failure instead.
            if (errno == ENOSYS || errno == EPERM)
                return done == 0 ? -1 : 0;
            return 0;
        }
        done += static_cast<size_t>(r);
    }
    return 1;
}
#endif

int fillFromDevice(unsigned char *out, size_t n)
{
    int fd;
    // Opening is retried while a signal interrupts it. O_CLOEXEC keeps the descriptor out of child
    // processes.
    do {
        fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return 0;
    size_t done = 0;
    int ok = 1;
    while (done < n) {
        const ssize_t r = read(fd, out + done, n - done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            ok = 0;
            break;
        }
        // End of file before n bytes counts as failure. Short reads otherwise just continue the
        // loop.
        if (r == 0) {
            ok = 0;
            break;
        }
        done += static_cast<size_t>(r);
    }
    close(fd);
    return ok;
}

int fillFromSystem(unsigned char *out, size_t n)
{
#if defined(PDFW_HAVE_GETRANDOM)
    const int r = fillFromGetrandom(out, n);
    if (r >= 0)
        return r;
#endif
    return fillFromDevice(out, n);
}

}  // namespace

extern "C" {

int pdfw_random_bytes(unsigned char *out, size_t n)
{
    // A zero count succeeds even when out is null.
    if (n == 0)
        return 1;
    if (!out)
        return 0;
    pdfw_random_source_fn fn;
    void *opaque;
    {
        std::lock_guard<std::mutex> lock(g_sourceMutex);
        fn = g_sourceFn;
        opaque = g_sourceOpaque;
    }
    // The callback runs after the lock is released, so it may itself call pdfw_set_random_source
    // without deadlocking on the non-recursive mutex.
    if (fn)
        return fn(opaque, out, n) ? 1 : 0;
    return fillFromSystem(out, n);
}

void pdfw_set_random_source(pdfw_random_source_fn fn, void *opaque)
{
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    g_sourceFn = fn;
    // The opaque pointer is dropped when the system source is restored.
    g_sourceOpaque = fn ? opaque : nullptr;
}

}  // extern "C"

// rendak-helper: the process in which InterpreterMain has the interpretation
// done (see child_runner.h and child_channel.h).  Only the library starts
// it; its command line carries nothing of the conversion itself:
//
//     rendak-helper --parent PID [--memory-limit BYTES]
//
// The conversion's argument vector arrives on descriptor 3.
#include <cstdio>
#include <string>
#include <vector>

#include "base/child_channel.h"
#include "run/interpreter_main.h"

#if defined(__SANITIZE_ADDRESS__)
#  define RENDAK_SANITIZED_HEAP 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define RENDAK_SANITIZED_HEAP 1
#  endif
#endif
#ifndef RENDAK_SANITIZED_HEAP
#  define RENDAK_SANITIZED_HEAP 0
#endif

#if defined(__GLIBC__) && !RENDAK_SANITIZED_HEAP
#  include <malloc.h>
#endif

int main(int argc, char **argv)
{
#if defined(__GLIBC__) && !RENDAK_SANITIZED_HEAP
    // One allocator arena for all drawing threads.  With one per thread
    // (glibc's default), memory a thread freed stayed with it for its own
    // later pages: each thread held the peak of its largest page, several
    // times what the pages drawn at once need.  Handing it back after every
    // page instead made the next pages fault it in again, which doubled the
    // processor time of large documents.  The threads allocate little often
    // enough to wait on one another.  (Under AddressSanitizer the heap is the
    // sanitizer's own.)
    mallopt(M_ARENA_MAX, 1);
#endif
    std::vector<std::string> args;
    std::string error;
    if (!rendak::start_child(argc, argv, args, error)) {
        std::fprintf(stderr, "rendak: %s\n", error.c_str());
        return 5;
    }
    std::vector<char *> av;
    static char program[] = "rendak";
    av.push_back(program);
    for (std::string &a : args)
        av.push_back(&a[0]);
    av.push_back(nullptr);
    return rendak::interpreter_main(static_cast<int>(av.size() - 1), av.data(), 0);
}

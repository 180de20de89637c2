// Command-line driver: hands its arguments to InterpreterMain unchanged.
#include "rendak/rendak.h"

#if defined(__SANITIZE_ADDRESS__)
// libgxps loses a few small blocks per page it parses; they are not ours to
// free.  Its blocks come from GLib's allocator, whose frames are all that the
// fast unwinder sees, so both libraries are named.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions()
{
    return "leak:libgxps.so\nleak:libglib-2.0.so\n";
}

extern "C" __attribute__((visibility("default"))) const char *__lsan_default_options()
{
    return "print_suppressions=0";
}
#endif

int main(int argc, char **argv) { return InterpreterMain(argc, argv, 0) == 0 ? 0 : 1; }

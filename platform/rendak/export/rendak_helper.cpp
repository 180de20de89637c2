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

#include "child_channel.h"
#include "interpreter.h"

#if defined(__SANITIZE_ADDRESS__)
// libgxps loses a few small blocks per page it parses; they are not ours to
// free (see rendak_main.cpp).
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions()
{
    return "leak:libgxps.so\nleak:libglib-2.0.so\n";
}

extern "C" __attribute__((visibility("default"))) const char *__lsan_default_options()
{
    return "print_suppressions=0";
}
#endif

int main(int argc, char **argv)
{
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

// Calls InterpreterMain as a converter does, in a process of its own that a
// test can kill in the middle of the call:
//
//     rendak_call_interpreter LIBRARY ARGUMENT...
//
// loads LIBRARY (librendak.so) and calls InterpreterMain with "rendak" and
// the arguments; exits with its result.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: rendak_call_interpreter LIBRARY ARGUMENT...\n");
        return 2;
    }
    void *library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    auto *interpreter_main = library != nullptr
        ? reinterpret_cast<int (*)(int, char **, int)>(::dlsym(library, "InterpreterMain"))
        : nullptr;
    if (interpreter_main == nullptr) {
        std::fprintf(stderr, "rendak_call_interpreter: %s\n", ::dlerror());
        return 2;
    }
    static char program[] = "rendak";
    argv[1] = program;
    return interpreter_main(argc - 1, argv + 1, 0);
}

// The single exported entry point of librendak.so.  The interpretation runs
// in the helper program beside the library (child_runner.h); this library
// itself only starts it, watches it and completes its outputs.
#include "rendak/rendak.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "child_runner.h"

namespace {

// Where the helper is, looked up when the library is loaded: the path the
// library was loaded by may be gone by the time of a call (a link in a
// folder since removed).
// (A plain array: a constructor function may run before the library's
// other static objects are built.)
char g_helper_at_load[4096];

__attribute__((constructor)) void find_helper_at_load()
{
    try {
        std::string path = rendak::helper_beside(reinterpret_cast<const void *>(&find_helper_at_load));
        if (path.size() < sizeof g_helper_at_load)
            std::memcpy(g_helper_at_load, path.c_str(), path.size() + 1);
    } catch (...) {
    }
}

void report(const std::string &message) { std::fprintf(stderr, "rendak: %s\n", message.c_str()); }

int run(int argc, char **argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (argv == nullptr || argv[i] == nullptr) {
            report("missing argument");
            return 2;
        }
        args.emplace_back(argv[i]);
    }
    std::string helper(g_helper_at_load);
    if (helper.empty() || ::access(helper.c_str(), X_OK) != 0)
        helper = rendak::helper_beside(reinterpret_cast<const void *>(&InterpreterMain));
    if (helper.empty()) {
        report(std::string("the helper program ") + rendak::kHelperName + " is missing beside the library");
        return 5;
    }
    std::string error;
    int result =
        rendak::run_in_child(helper, args, rendak::child_limits_for(args.empty() ? std::string() : args.back()), error);
    if (result != 0 && !error.empty())
        report((args.empty() ? std::string() : args.back() + ": ") + error);
    return result;
}

}  // namespace

extern "C" RENDAK_API int InterpreterMain(int argc, char **argv, int reserved)
{
    (void)reserved;
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        report("out of memory");
    } catch (...) {
        report("internal error");
    }
    return 5;
}

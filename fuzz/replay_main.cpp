// A plain driver for the fuzz targets, for builds without libFuzzer: runs
// the target once over every file named on the command line or found
// (recursively) in a named folder, in name order.  A crash or a failed
// expectation ends the run the way it ends a fuzzer's run; so does an input
// that runs longer than FUZZ_REPLAY_TIMEOUT seconds (120 unless set), which
// is reported as a timeout rather than left to hang.  Missing paths are
// skipped with a note (the shared corpus may be absent); exit status 77 when
// no input was found at all.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace fs = std::filesystem;

namespace {

char currentInput[4096];

void timedOut(int)
{
    static const char prefix[] = "replay: timeout on ";
    write(STDERR_FILENO, prefix, sizeof prefix - 1);
    write(STDERR_FILENO, currentInput, strlen(currentInput));
    write(STDERR_FILENO, "\n", 1);
    _exit(70);
}

}  // namespace

int main(int argc, char **argv)
{
    const char *limitText = getenv("FUZZ_REPLAY_TIMEOUT");
    unsigned limit = limitText && atoi(limitText) > 0 ? static_cast<unsigned>(atoi(limitText)) : 120;
    signal(SIGALRM, timedOut);
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        fs::path path(argv[i]);
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            for (fs::recursive_directory_iterator it(path, fs::directory_options::follow_directory_symlink, ec), end;
                 !ec && it != end; it.increment(ec))
                if (fs::is_regular_file(it->path(), ec))
                    inputs.push_back(it->path());
        } else if (fs::is_regular_file(path, ec)) {
            inputs.push_back(path);
        } else {
            fprintf(stderr, "replay: %s is absent, skipped\n", argv[i]);
        }
    }
    if (inputs.empty()) {
        fprintf(stderr, "replay: no input found\n");
        return 77;
    }
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path &path : inputs) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
        snprintf(currentInput, sizeof currentInput, "%s", path.c_str());
        alarm(limit);
        // A copy of exactly the input's size, so that a read past its end is seen.
        uint8_t *copy = new uint8_t[bytes.empty() ? 1 : bytes.size()];
        std::copy(bytes.begin(), bytes.end(), copy);
        LLVMFuzzerTestOneInput(copy, bytes.size());
        alarm(0);
        delete[] copy;
    }
    fprintf(stderr, "replay: %zu inputs ran\n", inputs.size());
    return 0;
}

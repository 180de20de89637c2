/*
 * Gives each fuzz target a private temporary folder, made by the first scratch_dir call and
 * removed when its function-local static is destroyed at normal exit, plus small file helpers.
 * Every failure to make the folder or write a file prints the reason and aborts, so a broken
 * environment stops the run instead of quietly testing nothing.
 */
#include "fuzz_common.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fuzz {

namespace {

std::string make_scratch()
{
    std::string base;
    // The first writable choice wins: /dev/shm, then TMPDIR, then /tmp.
    if (access("/dev/shm", W_OK) == 0)
        base = "/dev/shm";
    else if (const char *tmp = getenv("TMPDIR"))
        base = tmp;
    else
        base = "/tmp";
    std::string pattern = base + "/folivane-fuzz-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        perror("fuzz: cannot make a scratch folder");
        abort();
    }
    return pattern;
}

struct Scratch {
    std::string path = make_scratch();
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

const std::string &scratch_dir()
{
    // Made once on first call and destroyed at exit, which deletes the folder and everything in
    // it, ignoring errors.
    static Scratch scratch;
    return scratch.path;
}

std::string write_scratch(const std::string &name, const void *data, size_t size)
{
    std::string path = scratch_dir() + "/" + name;
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) {
        perror(path.c_str());
        abort();
    }
    // A zero size skips fwrite, so an empty input still yields an empty file.
    if (size && fwrite(data, 1, size, file) != size) {
        perror(path.c_str());
        abort();
    }
    if (fclose(file) != 0) {
        perror(path.c_str());
        abort();
    }
    return path;
}

bool read_whole(const std::string &path, std::string &out)
{
    out.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    // An empty file reads as success with out left empty.
    return !in.bad();
}

bool exists(const std::string &path)
{
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

void fail(const char *what, const char *condition, const char *file, int line)
{
    fprintf(stderr, "\n==fuzz== expectation failed: %s\n==fuzz==   (%s) at %s:%d\n", what, condition, file, line);
    fflush(stderr);
    abort();
}

uint32_t input_hash(const uint8_t *data, size_t size)
{
    // FNV-1a: the offset basis, then for each byte an xor followed by a multiply by the prime.
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 16777619u;
    }
    return h;
}

}  // namespace fuzz

// Helpers shared by the fuzz targets: a scratch folder of the running
// process, whole-file reads and writes, and a check that stops the run (so
// that the fuzzer keeps the input) when a target's own expectation fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// A folder of this process only, made on first use and removed at exit.
// On a memory file system when one is writable (the targets write a file
// per input).
const std::string &scratch_dir();

// Writes bytes to name inside the scratch folder; returns the full path.
std::string write_scratch(const std::string &name, const void *data, size_t size);

// Reads a whole file; false when it cannot be read (out is then empty).
bool read_whole(const std::string &path, std::string &out);

// True when path names an existing file (of any kind).
bool exists(const std::string &path);

// Prints what was expected and aborts.
[[noreturn]] void fail(const char *what, const char *condition, const char *file, int line);

// A small deterministic choice drawn from the input (FNV-1a of its bytes),
// so that each input always runs the same way.
uint32_t input_hash(const uint8_t *data, size_t size);

}  // namespace fuzz

#define FUZZ_CHECK(condition, what)                                                                                    \
  do {                                                                                                                 \
    if (!(condition))                                                                                                  \
      ::fuzz::fail((what), #condition, __FILE__, __LINE__);                                                            \
  } while (0)

// Runs the interpretation in a helper process of its own, so that a fault
// in the libraries underneath (a crash, an endless loop, a runaway
// allocation on a damaged font or image) ends that one call, not the
// program that called InterpreterMain.
//
// The helper ("rendak-helper", installed beside librendak.so) is started with
// posix_spawn (never a bare fork: the caller may run many threads), with
// standard input and output on /dev/null, standard error shared and the
// channel of child_channel.h as descriptor 3; no other descriptor is passed
// on.  The call is stopped when it runs past its time limit, which grows
// with the page count as far as the input's size can hold pages, or when
// its output files together grow past the output limit: the helper is asked
// to stop (SIGTERM: it removes every file it made, reported or not) and
// killed (SIGKILL) when it has not ended two seconds later.  The helper
// limits its own address space.
#ifndef RENDAK_CHILD_RUNNER_H
#define RENDAK_CHILD_RUNNER_H

#include <cstdint>
#include <string>
#include <vector>

namespace rendak {

// File name of the helper program.
extern const char *const kHelperName;

// Result when the helper crashed, was killed by a signal, ran out of time or
// broke the channel's rules.
constexpr int kResultStopped = 6;

struct ChildLimits {
    double base_seconds = 120;  // before the page count is known, and added to it
    double seconds_per_page = 30;
    uint64_t counted_pages = UINT64_MAX;  // pages the time limit counts at most
    double ceiling_seconds = 4 * 3600;  // the time limit is never more
    uint64_t memory_bytes = 0;  // address space of the helper; 0: no limit
    uint64_t output_bytes = 0;  // all output files together; 0: no limit
};

// Builds with AddressSanitizer get this many times the time.
constexpr double kCheckedBuildSlowdown = 4;

// A document declares its pages, and one small page may be listed any number
// of times: the time limit counts at most kPagesFree pages plus one per
// kInputBytesPerPage of the input.
constexpr uint64_t kPagesFree = 8;
constexpr uint64_t kInputBytesPerPage = 4096;

// The limits for converting `input`, with P = 30 s:
//   time     4P + P/3 per MiB of input, plus P per page (counting at most
//            kPagesFree + size / kInputBytesPerPage pages), and never more
//            than 4 hours;
//   memory   address space 3 GiB plus four times the input's size;
//   output   16 GiB for all output files together.
// RENDAK_SECONDS_PER_PAGE=N (1 to 3600) sets P, RENDAK_TIME_LIMIT_SECONDS=N
// (1 to 604800) the most time, RENDAK_MEMORY_LIMIT_MB=N (16 to 1048576) the
// address space, RENDAK_OUTPUT_LIMIT_MB=N (1 to 1073741824) the output.
ChildLimits child_limits_for(const std::string &input);

// The time a call may take: before its page count is known (`have_pages`
// false), and once it is.
double allowed_seconds(const ChildLimits &limits, bool have_pages, uint64_t pages);

// Why a call was stopped at its time limit (`allowed` seconds) or its
// output limit.
std::string time_limit_message(double allowed);
std::string output_limit_message(const ChildLimits &limits);

// The helper beside the shared object or program that holds `anchor` (as
// loaded, or where a symbolic link to it leads); empty when it cannot be
// found.
std::string helper_beside(const void *anchor);

// Runs the helper at `helper_path` on the argument vector `args` (without
// the program name).  Returns the interpreter's result: 0 when the helper
// ended with status 0, its status 2 to 5 as it stands, kResultStopped
// otherwise (also past the time or output limit).  Output files appear only
// on 0; on any other result every file the helper created is removed.
int run_in_child(const std::string &helper_path, const std::vector<std::string> &args, const ChildLimits &limits,
                 std::string &error);

}  // namespace rendak

#endif

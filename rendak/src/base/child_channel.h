// The channel between InterpreterMain and the helper process that does the
// interpretation (see export/child_runner.h).
//
// It is one stream socket, descriptor 3 in the helper.  The caller first
// sends the argument vector:
//
//     count (4 bytes, little-endian), then per argument its length (4 bytes)
//     and its bytes
//
// (arguments may hold passwords, so they never appear on the helper's
// command line).  The helper then sends records, each a type byte followed
// by NUL-terminated fields:
//
//     'P' pages          the document has this many pages (decimal)
//     'F' temp final     an output file was created under the name `temp`;
//                        it becomes `final` when the call succeeds
//     'D' temp final     the same, with the file's descriptor attached
//                        (SCM_RIGHTS); `temp` is empty when the file has no
//                        name yet (platform/system/pending_file.h)
//
// The helper never renames its outputs: when it ends with status 0 the caller
// renames (or links in) every reported file, otherwise it removes them all.
// A file whose descriptor the caller holds, if unnamed, vanishes with the
// caller and the helper should both die.
#ifndef RENDAK_CHILD_CHANNEL_H
#define RENDAK_CHILD_CHANNEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rendak {

// The channel's descriptor in the helper.
constexpr int kChildChannelFd = 3;
// Most arguments and bytes of arguments accepted.
constexpr uint32_t kMaxChildArgs = 4096;
constexpr uint32_t kMaxChildArgBytes = 1u << 20;

// Encodes an argument vector for the helper.
std::string encode_child_arguments(const std::vector<std::string> &args);

// In the helper: reads the argument vector from `fd`.
bool read_child_arguments(int fd, std::vector<std::string> &args, std::string &error);

// In the helper, first thing: reads its own arguments
// ("--parent PID [--memory-limit BYTES]"), arranges to die with the caller,
// turns core files off, limits the address space (where the process is not
// built with the address checker, which reserves far more; the caller sets
// that checker's RSS limit instead), reads the conversion's arguments from
// the channel and activates it.  False with a message when any of it fails.
bool start_child(int argc, char **argv, std::vector<std::string> &args, std::string &error);

// In the helper: from now on, outputs and the page count are reported on `fd`
// and outputs are left under their temporary names.
void set_child_channel(int fd);
bool child_channel_active();

// Report to the caller; true when there is no channel or the report was sent.
bool child_report_pages(size_t pages);
// With `fd` >= 0 the file's descriptor goes with the report ('D').
bool child_report_output(const std::string &temp, const std::string &final_path, int fd = -1);

// In the caller: splits the records received so far.  Complete records are
// removed from `buffer`; false when the stream is malformed.
struct ChildRecord {
    char type = 0;
    std::vector<std::string> fields;
};
// The descriptors arriving with 'D' records are taken by the caller's
// receiving loop (child_runner.cpp); this only splits the bytes.
bool take_child_records(std::string &buffer, std::vector<ChildRecord> &records);

}  // namespace rendak

#endif

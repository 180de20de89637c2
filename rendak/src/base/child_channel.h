// The channel between InterpreterMain and the helper process that does the
// interpretation (see export/child_runner.h), and what the helper and the
// driver, the processes that interpret, do to stop a call without leaving
// anything of it (below).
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
#include <mutex>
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
// ("--parent PID [--memory-limit BYTES]"), arranges to be stopped when the
// caller dies (SIGTERM, taken by the stop watch below, which removes every
// file of the call), turns core files off, limits the address space (where
// the process is not built with the address checker, which reserves far
// more; the caller sets that checker's RSS limit instead), reads the
// conversion's arguments from the channel and activates it.  False with a
// message when any of it fails.
bool start_child(int argc, char **argv, std::vector<std::string> &args, std::string &error);

// Limits the address space of this process to `bytes` (0: no limit); where
// the process is built with the address checker, nothing.
bool limit_address_space(uint64_t bytes, std::string &error);

// ---- Stopping a call: nothing of it stays ----
//
// Every output file this process makes is listed from the moment it exists
// (OutputSet creates and lists it under made_files_lock()) until the call
// lets it go.  A call that is stopped, by a signal or a limit, removes the
// named files of the list and ends the process; unnamed files vanish with
// it.

// Held while an output file is created, reported and listed (and while a
// call gives its files their final names), so that a stop finds no file
// between being made and being listed.
std::unique_lock<std::mutex> made_files_lock();
// Lists a file made by this process: its temporary name (empty when it has
// none) and its descriptor, through which made_files_size() measures an
// unnamed file where the stop watch has a check.  Returns a key for
// forget_made_file().
size_t list_made_file(const std::string &temp, int fd);
// Takes a file off the list: its call removed it or gave it its name.
void forget_made_file(size_t key);
// Bytes in the listed files.
uint64_t made_files_size();

// The signals that stop a call (SIGTERM, SIGINT, SIGHUP, SIGQUIT), blocked
// in the calling thread: done first thing in main(), so that every thread
// started later has them blocked and only the stop watch takes them.
void block_stop_signals();

// A check the stop watch makes every `period_ms`: true (with the message to
// print) stops the call.
using StopCheck = bool (*)(std::string &message);

// Starts the thread that waits for the stop signals and, with `check`,
// makes that check every `period_ms`.  On a signal it removes the listed
// files and ends the process with status 128 + the signal's number; when the
// check says stop, it prints "rendak: MESSAGE", removes the files and ends
// with `check_status`.  block_stop_signals() must have been called first.
bool start_stop_watch(StopCheck check = nullptr, int check_status = 1, int period_ms = 250);

// In a call that gives its files their names itself, under
// made_files_lock() just before it does: makes the stop watch's check once
// more, so that a call that ended between two looks is held to its limits
// all the same (stopping it as the watch would).
void check_limits_before_naming();

// The page count the interpretation reported (child_report_pages), 0
// before; in a process without a channel too.
size_t reported_pages();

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

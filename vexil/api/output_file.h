// output_file.h - files the exports create, written whole or not at all.
//
// A new file is written in the folder of its final name as an unnamed file
// (or, where the file system has none, under a hidden temporary name created
// exclusively, so nothing already there is ever opened) and moved over the
// final name only when every byte reached the disk.  On any failure the new
// file is dropped: no partial output is left, also when the writer is
// killed, and a file that already had the final name keeps its old bytes.
//
// Two names are not written through a temporary file: "-" (the standard
// output stream) and an existing name that is not a regular file (a device
// such as /dev/null, a pipe); these are written directly, and a failed write
// is still reported.  Such a name is opened without waiting: a FIFO that
// no process has open for reading is refused at once rather than waited on.
// While such an output is open, SIGPIPE is blocked in the calling thread, so
// that a reader leaving a pipe makes the write fail (EPIPE, a failed output)
// instead of ending the calling process; a SIGPIPE raised meanwhile is
// taken off before the thread's signal mask is put back.
#ifndef VEXIL_API_OUTPUT_FILE_H
#define VEXIL_API_OUTPUT_FILE_H

#include <csignal>
#include <cstdio>
#include <string>

#include "api/update_file.h"

namespace vexil {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // abandons a file that was not committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Opens the output for writing; false when it cannot be made.
    bool open(const char *path);
    FILE *stream() const { return file_; }
    // A second stream on the same open file, for a writer that closes what
    // it writes through (the standard output stream is handed as it is).
    // Null when none can be made.
    FILE *duplicateStream() const;

    // Completes the file: flushed, synced to the disk, closed and moved to its
    // name.  False, with the temporary file removed, when any step fails.
    bool commit();
    // Drops what was written (the temporary file is removed).
    void abandon();

private:
    enum Kind { NONE, TEMPORARY, DIRECT, STANDARD_OUTPUT };
    void blockPipeSignal();
    void restorePipeSignal();
    Kind kind_ = NONE;
    FILE *file_ = nullptr;
    std::string target_;
    std::string temporary_;  // the temporary file's name where it has one
    FileBeside beside_;
#if !defined(_WIN32)
    bool pipeSignalBlocked_ = false;
    bool pipeSignalWasPending_ = false;
    sigset_t savedMask_;
#endif
};

// True when both names exist and are the same file (same device and inode:
// also through a symbolic link, a hard link or another spelling of the path).
bool isSameFile(const char *a, const char *b);

}  // namespace vexil

#endif

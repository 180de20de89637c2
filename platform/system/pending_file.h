// Output files that do not outlive their writer.
//
// A file that is being written is "pending": where the file system allows
// it (Linux, O_TMPFILE, with /proc mounted) it has no name at all, in the
// folder of its final name, and gets that name only once it is complete; a
// writer that dies before leaves nothing behind. Elsewhere it is a named
// temporary file ".NAME.pending-<pid>-<start>-xxxxxx<suffix>" (as
// CreateTemporaryBeside makes them: the name says which process made it)
// that stays locked (flock) as long as a descriptor of it is open; a later
// writer of the same final name removes such files whose maker has ended
// and that nobody holds any more. A file of any other name is never
// removed, whatever it looks like.
//
// Either way the file's descriptor is what keeps it: it may be handed to
// another process (over a local socket), which then completes the file
// with PlacePending or lets it go by closing the descriptor (and removing a
// named temporary).
#pragma once

#include <string>

namespace platform::system {

struct PendingFile {
    int fd = -1;  // open for reading and writing, close-on-exec; -1 on failure
    std::string temporary;  // the file's name; empty while it has none
};

// Creates a new, empty pending file for `target` (mode 0666 less the umask;
// nothing already there is opened or replaced). First removes the
// temporaries of `target` with this `suffix` that their writers abandoned.
// `unnamed` false asks for a named temporary even where an unnamed file
// could be made. On failure fd is -1 and errno tells why.
PendingFile CreatePendingBeside(const std::string &target, const char *suffix, bool unnamed = true);

// Removes the temporaries of `target` with `suffix` (the names
// CreateTemporaryBeside gives) that this user owns, whose maker has ended,
// that no open descriptor holds any more and that were not changed for a
// minute. Returns how many were removed.
int RemoveAbandonedBeside(const std::string &target, const char *suffix);

// Syncs the complete pending file (`fd`, with its `temporary` name or none)
// to the disk and gives it the name `target`, replacing a file of that name
// in one step, then syncs the folder. False with errno when it fails; the
// named temporary is then removed and `target` keeps what it held. The
// descriptor stays open (the caller closes it).
bool PlacePending(int fd, const std::string &temporary, const std::string &target);

}  // namespace platform::system

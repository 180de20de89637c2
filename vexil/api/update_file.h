// update_file.h - files replaced whole or not at all, and the file an update changes.
//
// FileBeside is a new file in the folder of a final name that takes that name
// only once it is complete: a pending file of platform/system/pending_file.h
// (a new file's mode, 0666 less the umask, or its owner's alone until it is
// given the mode of the file it replaces).  Where the file system has unnamed
// files (O_TMPFILE) it has no name until then, so a writer that dies leaves
// nothing behind; elsewhere it is ".<name>.pending-<pid>-<start>-XXXXXX.tmp"
// (created exclusively, never through a link, and locked for its writer's
// lifetime), and a later update of that name removes such files whose maker
// has ended; no file of any other name is ever removed.
//
// UpdateFile is an existing file changed by an update.  The update holds an
// exclusive lock on the file from before it is read until its new bytes are
// in place (a second update waits a bounded time, then fails).  What the
// update appends is held apart (in memory, or an unnamed temporary file)
// until it is complete; the file is not touched before.  Then it is placed
// in one of two ways:
//
// - Through a copy, where a copy can have everything the file has: the
//   file's bytes and the update go into a new file beside it, which gets
//   the file's owner, group, permission bits, extended attributes (ACLs
//   among them) and inode flags, is synced, and replaces the file in one
//   rename.  After a crash the file is exactly as it was or completely
//   updated.
// - In place, where a copy cannot (other hard links, no room for a second
//   copy of the file, a folder this process may not write, a file it does
//   not own, an attribute it may not give): the update is appended to the
//   file itself, and cut off again (the file truncated to its old length
//   and synced) when any step fails.  The end of the update (its
//   "startxref" line) is written first, at its place, still naming the
//   file's previous cross-reference section; then the rest; once that is
//   synced, one write of a few bytes makes it name the update's.  So a
//   crash in between leaves the prior document, followed by bytes no
//   cross-reference section names, which readers pass over; the prior
//   bytes are never changed.
//
// Before anything is written the file must still be the one that was
// locked and read (same device, inode, size and modification time, still
// under the name given); otherwise the update fails and the file keeps
// whatever it holds.  A symbolic link given as the name stays a link: the
// file it names is updated.
#ifndef VEXIL_API_UPDATE_FILE_H
#define VEXIL_API_UPDATE_FILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

namespace vexil {

class FileBeside {
public:
    FileBeside() = default;
    ~FileBeside() { discard(); }
    FileBeside(const FileBeside &) = delete;
    FileBeside &operator=(const FileBeside &) = delete;

    // Makes the new, empty file (read-write) in the folder of `target`;
    // false when none can be made there.  A file that is to replace another
    // is its owner's alone (0600) until it is given the other's mode; a file
    // under a new name has the mode a new file gets (0666 less the umask).
    enum class Mode { OwnerOnly, NewFile };
    bool create(const std::string &target, Mode mode = Mode::OwnerOnly);
    int fd() const { return fd_; }
    // Syncs the file, gives it the name `target` (replacing what had it) and
    // syncs the folder.  False, with the file discarded, when a step fails.
    bool moveOver(const std::string &target);
    // Drops the file (removes its name, when it has one).
    void discard();

private:
    int fd_ = -1;
    std::string name_;  // empty for an unnamed file
};

// How long an update waits for another one holding the file: 30 s, or the
// milliseconds in VEXIL_UPDATE_LOCK_WAIT_MS (0: no wait).
long updateLockWaitMilliseconds();

class UpdateFile {
public:
    UpdateFile() = default;
    ~UpdateFile();  // drops an update not committed and releases the lock
    UpdateFile(const UpdateFile &) = delete;
    UpdateFile &operator=(const UpdateFile &) = delete;

    // Opens the file named `path` read-write and locks it, waiting up to
    // updateLockWaitMilliseconds() for an update of another process holding
    // it (documents of this process updating one file share its lock); removes
    // temporaries beside it left by writers that died.  False when it is not
    // a writable regular file or stays held.
    bool lock(const char *path);
    // True when `stream` is open on the locked file.
    bool isLockedFile(FILE *stream) const;
    // The file's name with symbolic links resolved (the name replaced).
    const std::string &target() const { return target_; }

    // The stream an update writes to: it reads as the locked file and takes
    // writes after the file's end only, which are held apart until commit.
    // `previousXref` is the offset the file's last "startxref" names.  Null
    // when the file is no longer the one locked or no room for the update
    // can be had; the update has then failed.
    FILE *updateStream(long long previousXref);
    bool hasUpdate() const { return stream_ != nullptr; }
    // Places what was written after the file's end (see above); false, with
    // the file as it was, when it cannot be placed or the file is no longer
    // the one locked.
    bool commit();
    // How the last commit placed the update.
    enum class Placement { None, Copy, InPlace };
    Placement placement() const { return placement_; }
    // A whole new file `replacement` made beside the file takes its place,
    // with everything the file has; false (the file as it was) when the
    // file has other hard links, the replacement cannot be given all of it,
    // or the file is no longer the one locked.
    bool commitReplacement(const std::string &replacement);
    // Drops the update; the file keeps its bytes.
    void abandon();

private:
    enum class CopyResult { Placed, CannotCarry, Failed };
    bool unchanged() const;
    CopyResult appendThroughCopy(off_t tailLength);
    bool appendInPlace(off_t tailLength);

    std::string path_;
    std::string target_;
    int fd_ = -1;
    struct stat locked_ { };
    FileBeside copy_;
    FILE *stream_ = nullptr;
    struct Tail;
    Tail *tail_ = nullptr;
    long long previousXref_ = -1;
    Placement placement_ = Placement::None;
};

}  // namespace vexil

#endif

// update_file.h - files replaced whole or not at all, and the file an update changes.
//
// FileBeside is a new file in the folder of a final name that takes that name
// only once it is complete: a pending file of platform/system/pending_file.h
// (a new file's mode, 0666 less the umask, or its owner's alone until it is
// given the mode of the file it replaces).  Where the file system has unnamed
// files (O_TMPFILE) it has no name until then, so a writer that dies leaves
// nothing behind; elsewhere it is ".<name>.XXXXXX.tmp" (created exclusively,
// never through a link, and locked for its writer's lifetime), and a later
// update of that name removes such files whose writer is gone.
//
// UpdateFile is an existing file changed by an update.  The update holds an
// exclusive lock on the file from before it is read until its new bytes are
// in place (a second update waits a bounded time, then fails), and writes
// into a copy of the file beside it, which replaces the file in one rename.
// After a crash at any point the file is either exactly as it was or
// completely updated.  Before the copy is made and again before the rename
// the file must still be the one that was locked and read (same device,
// inode, size and modification time, still under the name given);
// otherwise the update fails and the file keeps whatever it holds.
//
// A symbolic link given as the name stays a link: the file it names is
// replaced.  A file with other hard links is refused (a rename would leave
// the other names on the old bytes, and writing it in place could not be
// undone after a crash), and so is a file whose owner and group the
// replacement could not be given.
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

// Removes the files ".<name of target>.XXXXXX.tmp" beside `target` that this
// user owns and that no live writer holds, when no update of `target` is
// under way (`targetLocked`: the caller holds its lock; otherwise the lock
// is tried without waiting, and nothing is removed while another holds it).
void removeAbandonedTemporaries(const std::string &target, bool targetLocked = false);

// How long an update waits for another one holding the file: 30 s, or the
// milliseconds in VEXIL_UPDATE_LOCK_WAIT_MS (0: no wait).
long updateLockWaitMilliseconds();

class UpdateFile {
public:
    UpdateFile() = default;
    ~UpdateFile();  // drops a copy not committed and releases the lock
    UpdateFile(const UpdateFile &) = delete;
    UpdateFile &operator=(const UpdateFile &) = delete;

    // Opens the file named `path` read-write and locks it, waiting up to
    // updateLockWaitMilliseconds() for an update of another process holding
    // it (documents of this process updating one file share its lock); removes
    // temporaries beside it left by writers that died.  False when it is not
    // a writable regular file, has other hard links, or stays held.
    bool lock(const char *path);
    // True when `stream` is open on the locked file.
    bool isLockedFile(FILE *stream) const;
    // The file's name with symbolic links resolved (the name replaced).
    const std::string &target() const { return target_; }

    // The stream an update writes to: a copy of the locked file's bytes,
    // made beside it (with its mode, owner and group) at the first call.
    // Null when the file is no longer the one locked, its owner cannot be
    // kept, or the copy cannot be made; the update has then failed.
    FILE *copyStream();
    bool hasCopy() const { return stream_ != nullptr; }
    // Moves the written copy over the file, once it reached the disk and
    // the file is still the one locked; false (the file as it was) otherwise.
    bool commit();
    // The same for a whole new file `replacement` made beside the file.
    bool commitReplacement(const std::string &replacement);
    // Drops the copy; the file keeps its bytes.
    void abandon();

private:
    bool unchanged() const;

    std::string path_;
    std::string target_;
    int fd_ = -1;
    struct stat locked_ { };
    FileBeside copy_;
    FILE *stream_ = nullptr;
};

}  // namespace vexil

#endif

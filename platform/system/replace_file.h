// Files written whole or not at all.
//
// A new file is made under a temporary name in the folder of its final name
// (created exclusively and never through a symbolic link, so nothing already
// there is opened) and moved over the final name only once every byte of it
// reached the disk. A file that already had the final name keeps its old
// bytes until that moment; on any failure the temporary file is removed.
#pragma once

#include <string>
#include <string_view>

namespace platform::system {

// Creates a new, empty file "<folder>/.<name>.pending-<pid>-<start>-<six
// letters><suffix>" beside `target` with the mode a new file gets (0666 less
// the umask): the name says what made it (the process id and its start time
// since boot, 0 where unknown). Returns its open descriptor (read-write) and
// stores its name in `temporary`; -1 when no such file can be made (the
// folder is missing or cannot be written).
int CreateTemporaryBeside(const std::string &target, const char *suffix, std::string *temporary);

// True when `entry`, a name in the folder of `target`, is one that
// CreateTemporaryBeside gives the temporaries of `target` with `suffix`, and
// the process it names has ended (no process has its id, or the one that has
// it started at another time). A file of any other name was not made here.
bool IsTemporaryOfEndedProcess(const std::string &entry, const std::string &target, const char *suffix);

// Gives the file `copy` the permission bits of the file `original` (and its
// owner and group, where this process may give them). False when `original`
// does not exist or the bits cannot be set.
bool TakePermissionsOf(const std::string &original, const std::string &copy);

// Syncs the finished `temporary` file to the disk, moves it over `target` in
// one step and syncs the folder entry. False when any step fails; the
// temporary file is then removed and `target` keeps whatever it held.
bool MoveIntoPlace(const std::string &temporary, const std::string &target);

// How WriteFileWhole puts the finished temporary file at the final name.
enum class Placement {
    Replace,  // moved over whatever has the final name; the folder entry is synced
    KeepExisting,  // linked to the final name, which fails when that name already exists
};

struct WholeFileOptions {
    // Permission bits the new file is given; -1 keeps those of a new file.
    int mode = -1;
    Placement placement = Placement::Replace;
    // Stands in for std::rename when set (used by tests to make the move fail).
    int (*rename)(const char *from, const char *to) = nullptr;
};

// Writes `bytes` to a new temporary file beside `target` (suffix ".tmp"),
// syncs it to the disk and puts it at `target` as `options` say. False when
// any step fails; the temporary file never remains, and with
// Placement::Replace `target` then keeps whatever it held.
bool WriteFileWhole(const std::string &target, std::string_view bytes, const WholeFileOptions &options = {});

}  // namespace platform::system

// What a file has besides its bytes, given to the file that replaces it.
//
// A file written under another name and moved over an existing one is a new
// file: it has none of the old one's owner, group, permission bits, extended
// attributes (POSIX ACLs in system.posix_acl_access, user.*, security.* and
// whatever else the file system keeps) or inode flags (those chattr sets)
// unless they are given to it. Here they are given.
#pragma once

#include <string>

namespace platform::system {

enum class CarryMode {
    // Everything or nothing: true only when the new file ends with exactly
    // the owner, group, bits, attributes and flags of the old one.
    Exact,
    // As much as this process may give; what it may not give never widens
    // access: an ACL that cannot be given leaves the group bits at the
    // rights the owning group had under it, an ACL the new file got from its
    // folder and cannot lose keeps its bits narrowed the same way, and an
    // owner that cannot be given leaves the file its writer's.
    NoWider,
};

// Gives the file open as `to` what the file `from` has (the open file when
// `fromFd` is not -1, else the file named `fromPath`, not followed through a
// symbolic link). Call it once `to` holds its bytes: writing a file may take
// some attributes off again. With CarryMode::Exact, false as soon as
// anything differs or cannot be given; with CarryMode::NoWider, false when
// something could not be given (the file is then left no wider than the
// old one). Elsewhere than on Linux only the permission bits are given.
bool CarryFileAttributes(int fromFd, const std::string &fromPath, int to, CarryMode mode);

}  // namespace platform::system

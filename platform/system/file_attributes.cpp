// file_attributes.cpp - owner, group, permission bits, extended attributes
// and inode flags given to a file that replaces another.
#include "platform/system/file_attributes.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#if defined(_WIN32)
#  include <io.h>
#  include <sys/stat.h>
#else
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif
#if defined(__linux__)
#  include <linux/fs.h>
#  include <sys/ioctl.h>
#  include <sys/xattr.h>
#endif

namespace platform::system {

#if defined(__linux__)

namespace {

constexpr const char kAccessAcl[] = "system.posix_acl_access";

// The file attributes are read from: an open file, or a name.
struct Source {
    int fd;
    const std::string &path;
};

// Retries a size query and a read while the value grows in between.
template <typename Query> bool ReadSized(Query query, std::vector<char> *out)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        ssize_t size = query(nullptr, 0);
        if (size < 0)
            return false;
        out->resize(static_cast<size_t>(size));
        if (size == 0)
            return true;
        ssize_t got = query(out->data(), out->size());
        if (got >= 0) {
            out->resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

// Every extended attribute this process can read (a name it may list but
// not read fails the whole read). A file system without extended
// attributes has none.
bool ReadAttributes(const Source &from, std::map<std::string, std::vector<char>> *out)
{
    out->clear();
    std::vector<char> names;
    bool listed = ReadSized(
        [&](char *buffer, size_t size) {
            return from.fd >= 0 ? ::flistxattr(from.fd, buffer, size) : ::llistxattr(from.path.c_str(), buffer, size);
        },
        &names);
    if (!listed)
        return errno == ENOTSUP;
    for (size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        if (name.empty())
            continue;
        std::vector<char> value;
        bool read = ReadSized(
            [&](char *buffer, size_t size) {
                return from.fd >= 0 ? ::fgetxattr(from.fd, name.c_str(), buffer, size)
                                    : ::lgetxattr(from.path.c_str(), name.c_str(), buffer, size);
            },
            &value);
        if (!read) {
            if (errno == ENODATA)
                continue;  // removed meanwhile
            return false;
        }
        (*out)[name] = std::move(value);
    }
    return true;
}

// The rights (rwx, 0-7) that an ACL's owning-group entry gives under its
// mask: what the group bits of a file without that ACL may hold.
int EffectiveGroupRights(const std::vector<char> &acl, int groupBits)
{
    // Header: a 32-bit version; then entries of tag (16 bits), permissions
    // (16 bits) and id (32 bits), little-endian.
    constexpr uint16_t kGroupObject = 0x04, kMask = 0x10;
    int group = -1, mask = 7;
    for (size_t at = 4; at + 8 <= acl.size(); at += 8) {
        uint16_t tag =
            static_cast<uint16_t>(static_cast<unsigned char>(acl[at]) | static_cast<unsigned char>(acl[at + 1]) << 8);
        int perm = static_cast<unsigned char>(acl[at + 2]) & 7;
        if (tag == kGroupObject)
            group = perm;
        else if (tag == kMask)
            mask = perm;
    }
    return group < 0 ? 0 : (group & mask & groupBits);
}

// The inode flags a user may set (chattr); other flags describe how the file
// system stores the file and are its own.
constexpr long kUserFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL |
    FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL;

// The file's flags, 0 where the file system has none.
long Flags(int fd)
{
    long flags = 0;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return 0;
    return flags;
}

bool CarryFlags(int fromFd, int to)
{
    const long wanted = Flags(fromFd) & kUserFlags;
    long now = Flags(to);
    if ((now & kUserFlags) == wanted)
        return true;
    long flags = (now & ~kUserFlags) | wanted;
    return ::ioctl(to, FS_IOC_SETFLAGS, &flags) == 0 && (Flags(to) & kUserFlags) == wanted;
}

}  // namespace

bool CarryFileAttributes(int fromFd, const std::string &fromPath, int to, CarryMode mode)
{
    const bool exact = mode == CarryMode::Exact;
    struct stat from;
    if ((fromFd >= 0 ? ::fstat(fromFd, &from) : ::lstat(fromPath.c_str(), &from)) != 0 || !S_ISREG(from.st_mode))
        return false;
    const Source source {fromFd, fromPath};
    std::map<std::string, std::vector<char>> wanted, present;
    bool complete = ReadAttributes(source, &wanted);
    if (!complete && exact)
        return false;

    // The flags: the replaced file's, where it can be opened to read them.
    int flagsFd = fromFd;
    if (flagsFd < 0)
        flagsFd = ::open(fromPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    bool flagsCarried = CarryFlags(flagsFd, to);
    if (flagsFd >= 0 && flagsFd != fromFd)
        ::close(flagsFd);
    complete = complete && flagsCarried;
    if (!complete && exact)
        return false;

    // The owner first: a change of owner clears the set-id bits and may
    // take capabilities off, which are given again below.
    struct stat now;
    if (::fstat(to, &now) != 0)
        return false;
    if ((now.st_uid != from.st_uid || now.st_gid != from.st_gid) && ::fchown(to, from.st_uid, from.st_gid) != 0) {
        // Only a privileged process gives a file to another user.
        complete = false;
        if (exact)
            return false;
    }

    // The attributes: what the new file got from its folder and the old one
    // did not have goes (a default ACL's entries among them), then the old
    // file's are given one by one.
    if (!ReadAttributes(Source {to, fromPath}, &present) && exact)
        return false;
    mode_t bits = from.st_mode & 07777;
    for (const auto &[name, value] : present) {
        if (wanted.count(name))
            continue;
        if (::fremovexattr(to, name.c_str()) == 0 || errno == ENODATA)
            continue;
        complete = false;
        if (exact)
            return false;
        if (name == kAccessAcl)  // the folder's ACL stays: no wider than its owning group had under it
            bits = (bits & ~mode_t(070)) | mode_t(EffectiveGroupRights(value, (bits >> 3) & 7) << 3);
    }
    for (const auto &[name, value] : wanted) {
        auto same = present.find(name);
        if (same != present.end() && same->second == value)
            continue;
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0)
            continue;
        // security.* and trusted.* need privileges; an attribute this
        // process may not give stays behind.
        complete = false;
        if (exact)
            return false;
        if (name == kAccessAcl)  // without its ACL: the owning group's own rights only
            bits = (bits & ~mode_t(070)) | mode_t(EffectiveGroupRights(value, (bits >> 3) & 7) << 3);
    }
    // The bits last: with an ACL they set its mask, which is the old file's.
    if (::fchmod(to, bits) != 0)
        return false;
    if (!exact)
        return complete;

    // Everything is checked as it ended up.
    if (::fstat(to, &now) != 0 || now.st_uid != from.st_uid || now.st_gid != from.st_gid ||
        (now.st_mode & 07777) != (from.st_mode & 07777))
        return false;
    return ReadAttributes(Source {to, fromPath}, &present) && present == wanted;
}

#elif defined(_WIN32)

bool CarryFileAttributes(int, const std::string &fromPath, int, CarryMode)
{
    // The replacing file's permission bits are given by the caller.
    struct _stat from;
    return _stat(fromPath.c_str(), &from) == 0;
}

#else

bool CarryFileAttributes(int fromFd, const std::string &fromPath, int to, CarryMode mode)
{
    struct stat from;
    if ((fromFd >= 0 ? ::fstat(fromFd, &from) : ::lstat(fromPath.c_str(), &from)) != 0)
        return false;
    bool owned = ::fchown(to, from.st_uid, from.st_gid) == 0;
    if (!owned && mode == CarryMode::Exact)
        return false;
    return ::fchmod(to, from.st_mode & 07777) == 0 && owned;
}

#endif

}  // namespace platform::system

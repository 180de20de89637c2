// One running copy of the program: an exclusive lock on a file named after
// the executable, held until Release or the end of the process.
//
// The lock lives in a folder that belongs to the user alone (owner checked,
// mode 0700, never followed through a symbolic link): the runtime folder
// $XDG_RUNTIME_DIR, else /tmp/folivane-<uid>, else <cache>/folivane in the
// user's cache folder. A folder that another user planted at one of these
// paths is passed over, so nobody else can keep the program from starting.
#ifndef PLATFORM_SYSTEM_SINGLE_INSTANCE_H
#define PLATFORM_SYSTEM_SINGLE_INSTANCE_H

#include <filesystem>
#include <string>
#include <vector>

namespace platform::system {

class SingleInstanceLock {
public:
    enum class Result {
        Acquired,  // this process now holds the lock
        OtherRunning,  // another copy holds it
        Failed,  // no lock can be made; Error() says why
    };

    SingleInstanceLock() = default;
    ~SingleInstanceLock() { Release(); }
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    // Takes the lock `name` (the executable's base name) in the first usable
    // folder of `folders` (LockFolderCandidates() when empty).
    Result Acquire(const std::string &name, const std::vector<std::filesystem::path> &folders = {});
    void Release();
    bool Held() const { return fd_ >= 0; }
    const std::string &Error() const { return error_; }
    // The lock file in use (empty unless held).
    const std::filesystem::path &File() const { return file_; }

private:
    int fd_ = -1;
    std::string error_;
    std::filesystem::path file_;
};

// The folders tried for the lock file, in order. `sharedTmp` is the shared
// temporary folder under which "folivane-<uid>" is made.
std::vector<std::filesystem::path> LockFolderCandidates(const std::filesystem::path &sharedTmp = "/tmp");

}  // namespace platform::system

#endif

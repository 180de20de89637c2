// One running copy of the program: an exclusive lock on a file named after
// the executable in the user's runtime folder (XDG_RUNTIME_DIR, or an
// owner-only folder under /tmp). The lock is held until Release or the end
// of the process.
#ifndef PLATFORM_SYSTEM_SINGLE_INSTANCE_H
#define PLATFORM_SYSTEM_SINGLE_INSTANCE_H

#include <filesystem>
#include <string>

namespace platform::system {

class SingleInstanceLock {
 public:
  SingleInstanceLock() = default;
  ~SingleInstanceLock() { Release(); }
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // True when this process now holds the lock `name` (the executable's base
  // name); false when another holder exists or the lock file cannot be made.
  // `folder` overrides the runtime folder (tests).
  bool Acquire(const std::string& name, const std::filesystem::path& folder = {});
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The folder for the lock files.
std::filesystem::path RuntimeFolder();

}  // namespace platform::system

#endif

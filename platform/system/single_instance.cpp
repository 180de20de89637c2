#include "platform/system/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace platform::system {

std::filesystem::path RuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/') return xdg;
  std::filesystem::path dir =
      std::filesystem::path("/tmp") / ("folivane-" + std::to_string(getuid()));
  mkdir(dir.c_str(), 0700);
  struct stat st;
  // A folder someone else made (or a link) is not trusted with the lock.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
  return dir;
}

bool SingleInstanceLock::Acquire(const std::string& name, const std::filesystem::path& folder) {
  Release();
  if (name.empty() || name.find('/') != std::string::npos) return false;
  std::filesystem::path dir = folder.empty() ? RuntimeFolder() : folder;
  if (dir.empty()) return false;
  std::filesystem::path file = dir / (name + ".lock");
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void SingleInstanceLock::Release() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
  }
}

}  // namespace platform::system

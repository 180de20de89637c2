// Folders that belong to the running user alone: the folder for temporary
// files and the folder of the single-instance lock.
//
// A folder is trusted only when it is a real folder (never followed through a
// symbolic link), owned by the running user and closed to everybody else
// (mode 0700). Anything else that sits at the path, planted by another user
// or left by a mistake, is refused rather than used.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform::system {

// True when `dir` is a folder owned by the running user with mode 0700.
// With `create` a missing last level is made (mode 0700) first; with
// `repairMode` a folder the user owns but has opened to others is closed
// again (0700). `why` (may be null) says what was wrong.
bool OwnPrivateFolder(const std::filesystem::path &dir, bool create, bool repairMode, std::string *why);

// Folders tried for temporary files, in order: $TMPDIR when it is absolute,
// the system's /tmp, and <cache>/folivane/tmp in the user's cache folder.
std::vector<std::filesystem::path> TempFolderCandidates();

// True when new files can be made in `dir` (it is a folder we may write).
bool UsableTempFolder(const std::filesystem::path &dir);

// Makes a new folder "<prefix>XXXXXX" (mode 0700) in the first candidate
// where that works. Empty when none works; `why` then lists what was tried.
std::filesystem::path MakePrivateTempFolder(const std::string &prefix, std::string *why);

// When $TMPDIR names no usable folder, points it at the first usable
// candidate (creating the cache fallback), so that everything running in
// this process, the loaded libraries included, finds a working folder.
// False when no candidate is usable; `why` lists what was tried.
bool RepairTempEnvironment(std::string *why);

}  // namespace platform::system

// Folders that belong to the running user and to the program.
//
// The Windows build of the converter asks the shell for its special folders
// (application data, documents, desktop). On Linux the same roles are played
// by the XDG base directories and the home folder:
//
//   application data (roaming)  ->  $XDG_CONFIG_HOME, default ~/.config
//   local application data      ->  $XDG_DATA_HOME,   default ~/.local/share
//   the user's cache folder     ->  $XDG_CACHE_HOME,  default ~/.cache
//   the user's profile folder   ->  $HOME (the passwd entry when unset)
//
// Relative values of the XDG variables are ignored, as the XDG rules require,
// so that the current directory never decides where settings or keys go.
#pragma once

#include <filesystem>

namespace platform::system {

// The user's home folder; empty when it cannot be found.
std::filesystem::path HomeFolder();

// $XDG_CONFIG_HOME when absolute, otherwise <home>/.config; empty without a home.
std::filesystem::path ConfigHome();

// $XDG_DATA_HOME when absolute, otherwise <home>/.local/share; empty without a home.
std::filesystem::path DataHome();

// $XDG_CACHE_HOME when absolute, otherwise <home>/.cache; empty without a home.
std::filesystem::path CacheHome();

// The full path of the running program file; empty when unknown.
std::filesystem::path ProgramFile();

// The folder holding the running program file; empty when unknown.
std::filesystem::path ProgramFolder();

// Creates `folder` and every missing parent. Folders made here get `mode`
// (before the umask is applied, as with mkdir); existing folders are left as
// they are. True when `folder` exists as a folder afterwards.
bool CreateFolders(const std::filesystem::path &folder, unsigned mode = 0777);

}  // namespace platform::system

// Opening a document or a web address with the desktop's default program,
// standing in for the Windows shell's "open" verb.
//
// On Linux the target goes to `xdg-open` as one argument of an argument
// vector (posix_spawnp, no shell), so nothing in the target can change which
// program runs or add options to it. Targets are checked first:
//
//   * web and mail addresses: "http://", "https://", "mailto:" followed by at
//     least one character;
//   * local files and folders: absolute paths ("/...") or "file://" URLs.
//
// Anything else (relative names, other schemes such as "javascript:" or
// "smb:", text starting with '-', control characters) is refused, as is a
// target longer than kMaxShellTargetBytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::system {

inline constexpr std::size_t kMaxShellTargetBytes = 4096;

// True when `target` is a form OpenWithShell accepts.
bool IsOpenableTarget(std::string_view target);

// Starts the desktop's default program for `target` and returns without
// waiting for it. False when the target is refused or the helper cannot be
// started.
bool OpenWithShell(const std::string &target);

}  // namespace platform::system

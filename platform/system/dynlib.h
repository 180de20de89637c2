// Libraries loaded while the program runs: the interpreter (rendak) and the
// PDF library (vexil). Entries are asked for by ordinal, as the Windows
// build does; on this system a fixed table turns the ordinal into the
// exported name. Libraries are loaded by absolute path from the program's
// own folder only, never through the loader's search path.
#ifndef PLATFORM_SYSTEM_DYNLIB_H
#define PLATFORM_SYSTEM_DYNLIB_H

#include <filesystem>
#include <string>

namespace platform::system {

// "rendak" -> "librendak.so" (and "rendak.dll" on Windows).
std::string LibraryFileName(const std::string &base);

// The exported name of entry `ordinal` of library `base`; empty when the
// table does not know it.
std::string EntryNameForOrdinal(const std::string &base, int ordinal);

// Loads `base` from `folder` (an absolute folder; the program's folder when
// empty). Returns null on failure and puts the loader's reason in *error.
void *LoadLibraryFrom(const std::filesystem::path &folder, const std::string &base, std::string *error = nullptr);

// Address of entry `ordinal` of a library loaded as `base`; null when missing.
void *LibraryEntryByOrdinal(void *handle, const std::string &base, int ordinal);

void FreeLibraryHandle(void *handle);

}  // namespace platform::system

#endif

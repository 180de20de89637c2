// Run-time loading of libraries from a folder: the ordinal table, the
// refusals of a missing library, a relative folder or a name with a path,
// and a library that calls a name nothing defines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/system/dynlib.h"

namespace fs = std::filesystem;
namespace sys = platform::system;

namespace {

fs::path TempDir(const char *tag)
{
    fs::path dir = fs::temp_directory_path() / ("system-" + std::string(tag) + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}  // namespace

TEST(DynLib, OrdinalTable)
{
    EXPECT_EQ(sys::EntryNameForOrdinal("rendak", 1), "InterpreterMain");
    EXPECT_EQ(sys::EntryNameForOrdinal("vexil", 1), "PdfStampAndInfo");
    EXPECT_EQ(sys::EntryNameForOrdinal("vexil", 4), "PdfToPs");
    EXPECT_EQ(sys::EntryNameForOrdinal("vexil", 2), "");
    EXPECT_EQ(sys::EntryNameForOrdinal("rendak", 4), "");
    EXPECT_EQ(sys::LibraryFileName("rendak"), "librendak.so");
}

TEST(DynLib, MissingLibraryOrRelativeFolderFails)
{
    fs::path empty = TempDir("dynlib");
    std::string error;
    EXPECT_EQ(sys::LoadLibraryFrom(empty, "rendak", &error), nullptr);
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_EQ(sys::LoadLibraryFrom("relative/dir", "rendak", &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(sys::LoadLibraryFrom(empty, "../rendak/rendak", nullptr), nullptr);
    EXPECT_EQ(sys::LibraryEntryByOrdinal(nullptr, "rendak", 1), nullptr);
    fs::remove_all(empty);
}

// The loader binds lazily; a library that binds its own names at load and
// calls one nothing defines is refused at load, with that name, and the
// program goes on (a lazily bound call would end the process instead).
TEST(DynLib, LibraryCallingAnAbsentNameIsRefusedWithTheName)
{
    std::string error;
    void *h = sys::LoadLibraryFrom(MISSING_NAME_LIBRARY_DIR, "missingname", &error);
    EXPECT_EQ(h, nullptr);
    EXPECT_NE(error.find("folivane_fixture_absent_function"), std::string::npos) << error;
    sys::FreeLibraryHandle(h);
}

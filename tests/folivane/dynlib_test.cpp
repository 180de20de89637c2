// The interpreter loaded at run time as the converter loads it, and one
// encrypted PDF written through it with the vector the PDF road builds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BatchArgs.h"
#include "platform/system/dynlib.h"

namespace fs = std::filesystem;
namespace sys = platform::system;

namespace {

const fs::path kRendakDir = fs::path(FOLIVANE_BINARY_DIR) / "rendak";

fs::path TempDir(const char *tag)
{
    fs::path dir = fs::temp_directory_path() / ("folivane-" + std::string(tag) + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string RunCapture(const std::string &cmd, int *status)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    *status = pclose(p);
    return out;
}

}  // namespace

TEST(DynLib, LoadsRendakAndBindsInterpreterMain)
{
    std::string error;
    void *h = sys::LoadLibraryFrom(kRendakDir, "rendak", &error);
    ASSERT_NE(h, nullptr) << error;
    EXPECT_NE(sys::LibraryEntryByOrdinal(h, "rendak", 1), nullptr);
    EXPECT_EQ(sys::LibraryEntryByOrdinal(h, "rendak", 2), nullptr);
    sys::FreeLibraryHandle(h);
}

// The PDF road's vector, run by the loaded interpreter, gives a PDF that
// qpdf reads as revision 3, 128-bit, with the permissions asked for.
TEST(DynLib, EncryptedPdfThroughLoadedInterpreter)
{
    if (std::system("command -v qpdf >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "qpdf not installed";
    fs::path dir = TempDir("e2e");
    std::string xps = (dir / "a.xps").string();
    std::string make =
        std::string("/usr/bin/python3 '") + FOLIVANE_SOURCE_DIR + "/tests/rendak/make_xps.py' plain '" + xps + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);

    void *h = sys::LoadLibraryFrom(kRendakDir, "rendak", nullptr);
    ASSERT_NE(h, nullptr);
    using MainFn = int (*)(int, char **, int);
    auto fn = reinterpret_cast<MainFn>(sys::LibraryEntryByOrdinal(h, "rendak", 1));
    ASSERT_NE(fn, nullptr);

    PdfSettings pdf;
    pdf.encrypt = 1;
    pdf.level = 1;
    pdf.noprint = 1;  // grants printing only
    pdf.upass = "reader";
    std::string owner = folivane::RandomOwnerPassword();
    std::string out = (dir / "a.pdf").string();
    std::vector<std::string> args = folivane::BuildPdfWriteArgs(xps, out, pdf, owner);
    std::vector<char *> argv = folivane::ArgvPointers(args);
    EXPECT_EQ(fn(static_cast<int>(args.size()), argv.data(), 0), 0);
    sys::FreeLibraryHandle(h);

    int status = 0;
    std::string info = RunCapture("qpdf --password=" + owner + " --show-encryption '" + out + "'", &status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_NE(info.find("R = 3"), std::string::npos) << info;
    EXPECT_NE(info.find("print high resolution: allowed"), std::string::npos) << info;
    EXPECT_NE(info.find("modify other: not allowed"), std::string::npos) << info;
    std::string user = RunCapture("qpdf --password=reader --check '" + out + "' >/dev/null 2>&1; echo $?", &status);
    EXPECT_EQ(user, "0\n");
    fs::remove_all(dir);
}

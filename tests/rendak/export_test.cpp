// The shared library as the converter sees it: one exported entry point.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <sstream>
#include <string>

#include "rendak_test_util.h"

namespace {

TEST(SharedLibrary, ExportsInterpreterMainOnly)
{
    void *lib = dlopen(RENDAK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Entry = int (*)(int, char **, int);
    auto entry = reinterpret_cast<Entry>(dlsym(lib, "InterpreterMain"));
    ASSERT_NE(entry, nullptr);
    char a0[] = "rendak", a1[] = "-sDEVICE=nonesuch";
    char *argv[] = {a0, a1, nullptr};
    EXPECT_NE(entry(2, argv, 0), 0);
    dlclose(lib);

    auto nm = rendak_test::run_command({"nm", "-D", "--defined-only", RENDAK_LIBRARY_PATH});
    if (nm.status != 0)
        GTEST_SKIP() << "nm is not available";
    std::stringstream ss(nm.out);
    std::string line;
    int ours = 0;
    while (std::getline(ss, line)) {
        if (line.find(" T ") == std::string::npos)
            continue;
        if (line.find("InterpreterMain") != std::string::npos)
            ++ours;
        EXPECT_EQ(line.find("rendak"), std::string::npos) << "internal symbol exported: " << line;
    }
    EXPECT_EQ(ours, 1);
}

TEST(Driver, PassesItsArgumentsOn)
{
    rendak_test::TempDir dir;
    const std::string xps = dir.file("in.xps");
    RENDAK_MAKE_FIXTURE("plain", xps);
    auto ok = rendak_test::run_command({RENDAK_TOOL_PATH, "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                                        "-sOutputFile=" + dir.file("o.pdf"), xps});
    EXPECT_EQ(ok.status, 0) << ok.err;
    auto bad = rendak_test::run_command({RENDAK_TOOL_PATH, "-sDEVICE=pdfwrite", xps});
    EXPECT_NE(bad.status, 0);
}

}  // namespace

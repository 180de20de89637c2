// The shared library as the converter sees it: one exported entry point.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <sstream>
#include <string>
#include <vector>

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
    // Every defined dynamic symbol, whatever its kind (functions, weak
    // template instances, unique function-local statics, data): one.
    std::stringstream ss(nm.out);
    std::string line;
    std::vector<std::string> names;
    while (std::getline(ss, line)) {
        std::stringstream fields(line);
        std::string address, kind, name;
        if (!(fields >> address >> kind >> name))
            continue;
        names.push_back(kind + " " + name);
    }
    EXPECT_EQ(names, std::vector<std::string> {"T InterpreterMain"});
}

// Every PDF is written through the PDF writer: neither the library nor
// its helper needs cairo's PDF surface or libqpdf, nor loads a module that
// would bring them.
TEST(SharedLibrary, NeitherItNorItsHelperLinksAnotherPdfWriter)
{
    const std::string library = RENDAK_LIBRARY_PATH;
    const std::string helper = library.substr(0, library.rfind('/') + 1) + "rendak-helper";
    ASSERT_TRUE(rendak_test::file_exists(helper)) << helper;
    for (const std::string &file : {library, helper}) {
        SCOPED_TRACE(file);
        auto dynamic = rendak_test::run_command({"readelf", "-d", "-W", file});
        auto symbols = rendak_test::run_command({"nm", "-D", file});
        auto all = rendak_test::run_command({"nm", file});
        if (dynamic.status != 0 || symbols.status != 0)
            GTEST_SKIP() << "readelf or nm is not available";
        EXPECT_NE(dynamic.out.find("NEEDED"), std::string::npos) << dynamic.out;
        EXPECT_EQ(dynamic.out.find("qpdf"), std::string::npos) << dynamic.out;
        for (const std::string &listing : {symbols.out, all.out}) {
            EXPECT_EQ(listing.find("cairo_pdf_"), std::string::npos);
            EXPECT_EQ(listing.find("qpdf"), std::string::npos);
            EXPECT_EQ(listing.find("rendak_encrypt"), std::string::npos);
        }
    }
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

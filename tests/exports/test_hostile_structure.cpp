// Stamps and extractions of files whose structure is legal but hostile
// (hostile_structure.h): the trailer's /Info naming another object, a page
// whose /Parent is missing or names a font, a flat tree whose pages inherit
// everything.  Checked with qpdf, pdftotext and pikepdf.
#include "export_libraries.h"
#include "hostile_structure.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace fs = std::filesystem;
using testutil::quote;
using testutil::run;

namespace {

using export_libraries::bind;
using export_libraries::ExtractFn;
using export_libraries::StampAndInfoFn;

class HostileStructureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(export_libraries::vexil(), nullptr) << dlerror();
        if (!testutil::have_tool("qpdf") || !testutil::have_tool("pdftotext"))
            GTEST_SKIP() << "qpdf or pdftotext not installed";
    }

    std::string file(const std::string &name, const std::string &bytes = "")
    {
        std::string path = temp.file(name);
        if (!bytes.empty())
            testutil::write_file(path, bytes);
        return path;
    }

    testutil::TempDir temp;
};

std::string qpdfCheck(const std::string &path)
{
    auto r = run("qpdf --check " + quote(path));
    return r.exit_code == 0 ? std::string() : r.output;
}

int pageCount(const std::string &path)
{
    auto r = run("qpdf --show-npages " + quote(path));
    return r.exit_code == 0 ? std::atoi(r.output.c_str()) : -1;
}

// Every page's text in order, as pdftotext reads it.
std::string pageTexts(const std::string &path)
{
    auto r = run("pdftotext -q " + quote(path) + " -");
    std::string found;
    for (size_t at = r.output.find("Page "); at != std::string::npos; at = r.output.find("Page ", at + 1)) {
        size_t end = r.output.find(" text", at);
        if (end != std::string::npos)
            found += r.output.substr(at + 5, end - at - 5) + ";";
    }
    return found;
}

// Per page, pikepdf's media box width and /Rotate (inherited ones
// included) and the base font of /F1 as the page's resources give it.
std::string pageAttributes(const std::string &path)
{
    auto r = testutil::run_python("import pikepdf,sys\n"
                                  "p=pikepdf.open(sys.argv[1])\n"
                                  "out=[]\n"
                                  "for pg in p.pages:\n"
                                  "    r=pg.obj.get('/Resources')\n"
                                  "    f=r.get('/Font',{}).get('/F1') if r is not None else None\n"
                                  "    out.append('%d/%s/%s'%(int(pg.mediabox[2]),int(pg.obj.get('/Rotate',0)),\n"
                                  "        str(f.get('/BaseFont')) if f is not None else '-'))\n"
                                  "print(' '.join(out))\n",
                                  quote(path));
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The object number, /Title and /Producer of the trailer's /Info.
std::string infoAfter(const std::string &path)
{
    auto r = testutil::run_python("import pikepdf,sys\n"
                                  "p=pikepdf.open(sys.argv[1])\n"
                                  "i=p.trailer.Info\n"
                                  "print(i.objgen[0], str(i.get('/Title')), str(i.get('/Producer', '-')))\n",
                                  quote(path));
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

int stampWithTitle(const std::string &path)
{
    return bind<StampAndInfoFn>("PdfStampAndInfo")(path.c_str(), "", "", 1, "STAMPED", 0xFF0000, 12, -1, 0, 0, 0, 0,
                                                   "New title", nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The stamp writes the information dictionary under the number of the prior
// one only when that object is an information dictionary; whatever else
// /Info names keeps its bytes, and the new dictionary gets a number of its own.
TEST_F(HostileStructureTest, StampNeverWritesInformationOverAnotherObject)
{
    for (const auto &variant : hostile_structure::foreignInfoVariants()) {
        SCOPED_TRACE(variant.name);
        std::string path = file(variant.name + ".pdf", variant.bytes);
        // qpdf warns of an /Info that names a stream, and reads the rest.
        ASSERT_NE(run("qpdf --check " + quote(path)).exit_code, 2) << "the fixture itself";
        ASSERT_EQ(stampWithTitle(path), 1);
        EXPECT_EQ(qpdfCheck(path), "");
        EXPECT_EQ(pageCount(path), 3);
        EXPECT_EQ(pageTexts(path), "1;2;3;");
        EXPECT_EQ(pageAttributes(path), "300/0//Helvetica 300/0//Helvetica 300/0//Helvetica");
        std::string info = infoAfter(path);
        EXPECT_EQ(info.substr(info.find(' '), 10), " New title") << info;
        EXPECT_GT(std::atoi(info.c_str()), hostile_structure::kInfo) << info;
        EXPECT_NE(run("pdftotext -q " + quote(path) + " -").output.find("STAMPED"), std::string::npos);
    }
    // An information dictionary of its own is written again under its number,
    // with the entries the call leaves as they were.
    std::string path = file("own-info.pdf", hostile_structure::threePages());
    ASSERT_EQ(stampWithTitle(path), 1);
    EXPECT_EQ(qpdfCheck(path), "");
    EXPECT_EQ(infoAfter(path), std::to_string(hostile_structure::kInfo) + " New title Typed by hand");
}

// Extraction copies the pages the reader finds, whatever their /Parent
// says: each with its contents, the font and box its tree gives it, and
// every reference in it renumbered.
TEST_F(HostileStructureTest, ExtractionCopiesPagesWhoseParentIsBroken)
{
    auto extract = bind<ExtractFn>("PdfExtractPages");
    for (const auto &variant : hostile_structure::brokenParentVariants()) {
        SCOPED_TRACE(variant.name);
        std::string source = file(variant.name + ".pdf", variant.bytes);
        ASSERT_EQ(pageTexts(source), "1;2;3;") << "the fixture itself";
        struct Case {
            const char *range, *texts;
        } cases[] = {{"1-", "1;2;3;"}, {"2", "2;"}, {"3,2,1", "3;2;1;"}};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.range);
            std::string out = file(variant.name + "-out.pdf");
            fs::remove(out);
            ASSERT_EQ(extract(source.c_str(), out.c_str(), c.range, 0, "", "", 0, 0), 1);
            EXPECT_EQ(qpdfCheck(out), "");
            EXPECT_EQ(pageTexts(out), c.texts);
            std::string attributes;
            for (const char *t = c.texts; *t; t += 2)
                attributes += std::string(attributes.empty() ? "" : " ") + "300/0//Helvetica";
            EXPECT_EQ(pageAttributes(out), attributes);
        }
    }
}

// Pages of a flat tree take the root's box, rotation and font into the copy.
TEST_F(HostileStructureTest, ExtractionFromFlatTreeCarriesInheritedAttributes)
{
    std::string source = file("flat.pdf", hostile_structure::flatTree(300));
    std::string out = file("flat-out.pdf");
    ASSERT_EQ(bind<ExtractFn>("PdfExtractPages")(source.c_str(), out.c_str(), "300,1-2", 0, "", "", 0, 0), 1);
    EXPECT_EQ(qpdfCheck(out), "");
    EXPECT_EQ(pageTexts(out), "300;1;2;");
    EXPECT_EQ(pageAttributes(out), "300/90//Helvetica 300/90//Helvetica 300/90//Helvetica");
}

}  // namespace

// Inputs that cannot be interpreted, and pages that cannot be drawn as they
// stand: a clear failure and no output, for both devices.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "rendak_test_util.h"

namespace {

using rendak_test::TempDir;

// UnusedCrc: a part that no page uses, damaged in the archive, checked only
// after the pages are drawn.
enum class Input {
    Missing,
    Directory,
    Empty,
    RandomBytes,
    Truncated,
    NotXps,
    BadCrc,
    AbsurdPage,
    UnusedCrc,
    RightsManaged,
    PdfFile
};

// Prepares the input in `dir`; returns its path ("" to skip the case).
std::string prepare(Input kind, const TempDir &dir)
{
    // Every case except Missing uses this one file name, so the cases differ only in content or in
    // the kind of file.
    const std::string path = dir.file("input.xps");
    switch (kind) {
    case Input::Missing:
        // Returns a path that is never created.
        return dir.file("missing.xps");
    case Input::Directory:
        // A folder takes the file's place.
        mkdir(path.c_str(), 0700);
        return path;
    case Input::Empty:
        rendak_test::write_file(path, "");
        return path;
    case Input::RandomBytes: {
        std::string junk;
        // A fixed seed gives the same 5000 bytes on every run; each step is a linear congruential
        // update, and bits 16 to 23 of the state become the next byte.
        uint32_t x = 12345;
        for (int i = 0; i < 5000; ++i) {
            x = x * 1103515245u + 12345u;
            junk.push_back(static_cast<char>(x >> 16));
        }
        // The random bytes follow the zip local-header signature, so the file begins like a zip
        // archive.
        rendak_test::write_file(path, "PK\x03\x04" + junk);
        return path;
    }
    case Input::Truncated:
        // A fixture that cannot be built yields "", which the test reports as a failure rather
        // than passing silently.
        return rendak_test::make_fixture("truncated", path) == 0 ? path : "";
    case Input::NotXps:
        return rendak_test::make_fixture("notxps", path) == 0 ? path : "";
    case Input::BadCrc:
        return rendak_test::make_fixture("badcrc", path) == 0 ? path : "";
    case Input::AbsurdPage:
        return rendak_test::make_fixture("absurd", path) == 0 ? path : "";
    case Input::UnusedCrc:
        return rendak_test::make_fixture("unusedcrc", path) == 0 ? path : "";
    case Input::RightsManaged:
        // A compound file holding a stream named EncryptedPackage.
        rendak_test::write_file(path, rendak_test::compound_file("EncryptedPackage"));
        return path;
    case Input::PdfFile:
        // A minimal PDF, a file of another format handed in as the input.
        rendak_test::write_file(path, "%PDF-1.4\n1 0 obj\n<< >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n");
        return path;
    }
    // Reached only for a value outside the enumerators; the empty path then fails the test's
    // assertion.
    return "";
}

// Parameters: which input to prepare, and whether to write PDF (true) or bmp16m pages (false).
class BadInputs : public ::testing::TestWithParam<std::tuple<Input, bool>> { };

TEST_P(BadInputs, FailWithoutOutput)
{
    // Separate folders for input and output, so the output listing shows only what the conversion
    // wrote.
    TempDir in, out;
    const std::string input = prepare(std::get<0>(GetParam()), in);
    ASSERT_FALSE(input.empty()) << "fixture could not be made";
    const bool pdf = std::get<1>(GetParam());
    std::vector<std::string> args = {"-dNOPAUSE", "-dBATCH", "-dSAFER"};
    if (pdf) {
        args.push_back("-sDEVICE=pdfwrite");
        args.push_back("-sOutputFile=" + out.file("out.pdf"));
    } else {
        args.push_back("-sDEVICE=bmp16m");
        // The %03d in the name numbers one output file per page.
        args.push_back("-sOutputFile=" + out.file("out_%03d.bmp"));
        // The bitmap run also fixes its resolution at 72 by 72.
        args.push_back("-r72x72");
    }
    args.push_back(input);
    // Any nonzero result passes here; the exact code is not checked, unlike the page cases below.
    EXPECT_NE(rendak_test::convert(args), 0);
    // Not even an empty or partial output file may remain.
    EXPECT_TRUE(out.list().empty());
}

std::string name_of(const ::testing::TestParamInfo<std::tuple<Input, bool>> &info)
{
    const char *names[] = {"Missing", "Directory",  "Empty",     "RandomBytes", "Truncated",     "NotXps",
                           "BadCrc",  "AbsurdPage", "UnusedCrc", "UnusedJpeg",  "RightsManaged", "PdfFile"};
    return std::string(names[static_cast<int>(std::get<0>(info.param))]) + (std::get<1>(info.param) ? "_Pdf" : "_Bmp");
}

// Every input is run with both devices, 22 cases in all.
INSTANTIATE_TEST_SUITE_P(Table, BadInputs,
                         ::testing::Combine(::testing::Values(Input::Missing, Input::Directory, Input::Empty,
                                                              Input::RandomBytes, Input::Truncated, Input::NotXps,
                                                              Input::BadCrc, Input::AbsurdPage, Input::UnusedCrc,
                                                              Input::RightsManaged, Input::PdfFile),
                                            ::testing::Bool()),
                         name_of);

// A part no page uses is checked as the archive holds it (its sizes and
// checksum), not as an image or font: one intact in the archive but no
// image a decoder would take does not stop the document.
TEST(UnusedParts, IntactInTheArchiveTheyPass)
{
    TempDir in, out;
    const std::string input = in.file("input.xps");
    ASSERT_EQ(rendak_test::make_fixture("unusedjpeg", input), 0);
    // The same intact-but-undecodable fixture goes to both devices, and each run must succeed.
    for (bool pdf : {true, false}) {
        const std::string name = out.file(pdf ? "o.pdf" : "o%d.bmp");
        EXPECT_EQ(rendak_test::convert({pdf ? "-sDEVICE=pdfwrite" : "-sDEVICE=bmp16m", "-sOutputFile=" + name, input}),
                  0);
    }
    // One PDF and one bitmap, o1.bmp, so the document's single page was drawn and numbered from 1.
    EXPECT_EQ(out.list(), (std::vector<std::string> {"o.pdf", "o1.bmp"}));
}

TEST(BadSwitchesEndToEnd, NothingIsWritten)
{
    TempDir dir;
    const std::string xps = dir.file("in.xps");
    RENDAK_MAKE_FIXTURE("plain", xps);
    // Each case holds one bad switch: an unknown one, a 56-bit key length combined with an owner
    // password, a resolution missing its second number, and the tiffg4 device.
    const std::vector<std::vector<std::string>> cases = {
        {"-sDEVICE=pdfwrite", "-sOutputFile=" + dir.file("o.pdf"), "-dUNKNOWN", xps},
        {"-sDEVICE=pdfwrite", "-sOutputFile=" + dir.file("o.pdf"), "-dKeyLength=56", "-sOwnerPassword=x", xps},
        {"-sDEVICE=bmp16m", "-sOutputFile=" + dir.file("o%d.bmp"), "-r72x", xps},
        {"-sDEVICE=tiffg4", "-sOutputFile=" + dir.file("o.tif"), xps},
    };
    for (const auto &c : cases) {
        EXPECT_NE(rendak_test::convert(c), 0);
        // Outputs would land in the same folder as the input, so after each case the listing must
        // still hold only in.xps.
        EXPECT_EQ(dir.list(), (std::vector<std::string> {"in.xps"}));
    }
}

TEST(HostileContent, ImageDeclaringBillionsOfPixels)
{
    // The image cannot be decoded; the page is drawn without it or the
    // conversion fails, and in neither case does anything crash or leak out.
    TempDir in, out;
    const std::string xps = in.file("in.xps");
    RENDAK_MAKE_FIXTURE("hugeimage", xps);
    for (bool pdf : {true, false}) {
        const std::string name = out.file(pdf ? "o.pdf" : "o%d.bmp");
        const int rc =
            rendak_test::convert({pdf ? "-sDEVICE=pdfwrite" : "-sDEVICE=bmp16m", "-sOutputFile=" + name, xps});
        // Either result is accepted: a nonzero result must leave no output, a PDF must pass qpdf's
        // structural check, and a bitmap run must have written o1.bmp.
        if (rc != 0)
            EXPECT_TRUE(out.list().empty());
        else if (pdf)
            EXPECT_EQ(rendak_test::run_command({"qpdf", "--check", name}).status, 0);
        else
            EXPECT_TRUE(rendak_test::file_exists(out.file("o1.bmp")));
    }
}

TEST(HostileContent, APathTooComplexForBitmaps)
{
    // A thousand curves swinging a million units out and back: millions of
    // lines once flattened.  Bitmaps refuse the page before cairo takes the
    // path in (result 3, no output); PDF writes the curves as they are.
    TempDir in, out;
    const std::string xps = in.file("in.xps");
    RENDAK_MAKE_FIXTURE("curlypath", xps);
    // Result 3 is the page failure that the BadPages cases below also expect.
    EXPECT_EQ(rendak_test::convert({"-sDEVICE=bmp16m", "-r40", "-sOutputFile=" + out.file("o%d.bmp"), xps}), 3);
    EXPECT_TRUE(out.list().empty());
    // The same curves written to PDF must give a file that qpdf accepts.
    EXPECT_EQ(rendak_test::convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + out.file("o.pdf"), xps}), 0);
    EXPECT_EQ(rendak_test::run_command({"qpdf", "--check", out.file("o.pdf")}).status, 0);
}

// Pages whose markup cannot be drawn as it stands: result 3, no output.
struct BadPage {
    const char *name;
    const char *body;  // inside <FixedPage>
};

// A brush whose visual holds four paths filled with the brush `inner`: each
// level multiplies the copies by four.
#define REPEAT_LEVEL(key, inner)                                                                                       \
  "<VisualBrush x:Key=\"" key "\" Viewbox=\"0,0,1,1\" Viewport=\"0,0,1,1\"><VisualBrush.Visual><Canvas>"               \
  "<Path Data=\"M 0,0 L 1,0 1,1 Z\" Fill=\"{StaticResource " inner "}\"/>"                                             \
  "<Path Data=\"M 0,0 L 1,0 1,1 Z\" Fill=\"{StaticResource " inner "}\"/>"                                             \
  "<Path Data=\"M 0,0 L 1,0 1,1 Z\" Fill=\"{StaticResource " inner "}\"/>"                                             \
  "<Path Data=\"M 0,0 L 1,0 1,1 Z\" Fill=\"{StaticResource " inner "}\"/>"                                             \
  "</Canvas></VisualBrush.Visual></VisualBrush>"

// Each body goes inside a 100 by 100 page. MissingResource and MissingRemoteDictionary point at
// nothing, ResourceNamingItself fills a brush with itself, and BrokenGeometry gives a line command
// a single coordinate. ResourcesGrowingWithoutBound chains twelve REPEAT_LEVELs over the one path
// in a0, so drawing a12 would need 4^12 = 16,777,216 copies of that path.
const BadPage kBadPages[] = {
    {"MissingResource", "<Path Data=\"M 0,0 L 4,0 4,4 Z\" Fill=\"{StaticResource nowhere}\"/>"},
    {"MissingRemoteDictionary",
     "<FixedPage.Resources><ResourceDictionary Source=\"../R/none.dict\"/></FixedPage.Resources>"
     "<Path Data=\"M 0,0 L 4,0 4,4 Z\" Fill=\"#FF000000\"/>"},
    {"ResourceNamingItself",
     "<FixedPage.Resources><ResourceDictionary><VisualBrush x:Key=\"v\" Viewbox=\"0,0,1,1\" Viewport=\"0,0,1,1\">"
     "<VisualBrush.Visual><Path Data=\"M 0,0 L 1,0 1,1 Z\" Fill=\"{StaticResource v}\"/></VisualBrush.Visual>"
     "</VisualBrush></ResourceDictionary></FixedPage.Resources>"
     "<Path Data=\"M 0,0 L 4,0 4,4 Z\" Fill=\"{StaticResource v}\"/>"},
    {"ResourcesGrowingWithoutBound",
     "<FixedPage.Resources><ResourceDictionary>"
     "<VisualBrush x:Key=\"a0\" Viewbox=\"0,0,1,1\" Viewport=\"0,0,1,1\"><VisualBrush.Visual><Canvas>"
     "<Path Data=\"M 0,0 L 1,0 1,1 Z\" Fill=\"#FF000000\"/></Canvas></VisualBrush.Visual></VisualBrush>" REPEAT_LEVEL(
         "a1", "a0") REPEAT_LEVEL("a2", "a1") REPEAT_LEVEL("a3", "a2") REPEAT_LEVEL("a4", "a3") REPEAT_LEVEL("a5", "a4")
         REPEAT_LEVEL("a6", "a5") REPEAT_LEVEL("a7", "a6") REPEAT_LEVEL("a8", "a7") REPEAT_LEVEL("a9", "a8")
             REPEAT_LEVEL("a10", "a9") REPEAT_LEVEL("a11", "a10")
                 REPEAT_LEVEL("a12", "a11") "</ResourceDictionary></FixedPage.Resources>"
                                            "<Path Data=\"M 0,0 L 4,0 4,4 Z\" Fill=\"{StaticResource a12}\"/>"},
    {"BrokenGeometry", "<Path Data=\"M 0,0 L 4\" Fill=\"#FF000000\"/>"},
    // Numbers that are not finite, however spelled, fail the page alike
    // (never drawn as zero, nor their content left out).
    {"InfinityInRenderTransform",
     "<Canvas RenderTransform=\"1,0,0,1,49.5,Infinity\"><Path Data=\"M 0,0 L 4,0 4,4 Z\" "
     "Fill=\"#FF000000\"/></Canvas>"},
    {"NegativeInfinityInRenderTransform",
     "<Canvas RenderTransform=\"-Infinity,0,0,1,0,0\"><Path Data=\"M 0,0 L 4,0 4,4 Z\" Fill=\"#FF000000\"/></Canvas>"},
    {"SchemaInfInMatrixTransform",
     "<Canvas><Canvas.RenderTransform><MatrixTransform Matrix=\"1,0,0,1,0,-INF\"/></Canvas.RenderTransform>"
     "<Path Data=\"M 0,0 L 4,0 4,4 Z\" Fill=\"#FF000000\"/></Canvas>"},
    {"NaNInRenderTransform",
     "<Canvas RenderTransform=\"1,0,0,1,NaN,0\"><Path Data=\"M 0,0 L 4,0 4,4 Z\" Fill=\"#FF000000\"/></Canvas>"},
    {"OverflowInRenderTransform",
     "<Path RenderTransform=\"1e999,0,0,1,0,0\" Data=\"M 0,0 L 4,0 4,4 Z\" Fill=\"#FF000000\"/>"},
    {"InfinityInPathData", "<Path Data=\"M 0,0 L Infinity,4 4,4 Z\" Fill=\"#FF000000\"/>"},
    {"NegativeInfinityInPathData", "<Path Data=\"M 0,0 L 4,-Infinity 4,4 Z\" Fill=\"#FF000000\"/>"},
    {"OverflowInPathData", "<Path Data=\"M 0,0 L 1e400,4 4,4 Z\" Fill=\"#FF000000\"/>"},
    {"InfinityInGeometryTransform",
     "<Path Fill=\"#FF000000\"><Path.Data><PathGeometry Figures=\"M 0,0 L 4,0 4,4 Z\" "
     "Transform=\"1,0,0,1,Infinity,0\"/></Path.Data></Path>"},
    {"InfinityInPolyLine",
     "<Path Fill=\"#FF000000\"><Path.Data><PathGeometry><PathFigure StartPoint=\"0,0\">"
     "<PolyLineSegment Points=\"4,0 INF,4\"/></PathFigure></PathGeometry></Path.Data></Path>"},
    {"InfinityInArcRotation",
     "<Path Fill=\"#FF000000\"><Path.Data><PathGeometry><PathFigure StartPoint=\"0,0\">"
     "<ArcSegment Point=\"4,4\" Size=\"2,2\" RotationAngle=\"Infinity\"/></PathFigure></PathGeometry>"
     "</Path.Data></Path>"},
};

void write_page_package(const std::string &path, const std::string &body)
{
    // The XPS markup namespace, used by the sequence, document and page parts below.
    const std::string ns = "http://schemas.microsoft.com/xps/2005/06";
    // The shortest chain a reader follows: the root relationship points at the document sequence,
    // that at one document, and that at one 100 by 100 page whose body is the case's markup;
    // xmlns:x binds the prefix that x:Key attributes use.
    const std::vector<std::pair<std::string, std::string>> parts = {
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"R0\" Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
         "Target=\"/FixedDocumentSequence.fdseq\"/></Relationships>"},
        {"FixedDocumentSequence.fdseq",
         "<FixedDocumentSequence xmlns=\"" + ns +
             "\"><DocumentReference Source=\"/Doc/FixedDocument.fdoc\"/>"
             "</FixedDocumentSequence>"},
        {"Doc/FixedDocument.fdoc",
         "<FixedDocument xmlns=\"" + ns + "\"><PageContent Source=\"/Doc/Pages/1.fpage\"/></FixedDocument>"},
        {"Doc/Pages/1.fpage",
         "<FixedPage xmlns=\"" + ns +
             "\" xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\" "
             "Width=\"100\" Height=\"100\" xml:lang=\"und\">" +
             body + "</FixedPage>"}};
    std::string error;
    // A fatal assertion here returns only from this helper; the failure is recorded, but the
    // calling test carries on without the file.
    ASSERT_TRUE(rendak_test::write_stored_zip(path, parts, error)) << error;
}

class BadPages : public ::testing::TestWithParam<BadPage> { };

TEST_P(BadPages, FailWithResult3AndNoOutput)
{
    TempDir in, out;
    const std::string xps = in.file("in.xps");
    write_page_package(xps, GetParam().body);
    // The same package goes to both devices, and each must stop with result 3.
    for (bool pdf : {true, false}) {
        const std::string name = out.file(pdf ? "o.pdf" : "o%d.bmp");
        EXPECT_EQ(rendak_test::convert({pdf ? "-sDEVICE=pdfwrite" : "-sDEVICE=bmp16m", "-sOutputFile=" + name, xps}), 3)
            << (pdf ? "pdf" : "bmp");
        // Checked after each device, so a file left behind by the PDF run fails the case before
        // the bitmap run starts.
        EXPECT_TRUE(out.list().empty()) << (pdf ? "pdf" : "bmp");
    }
}

// Test names come from the case names, which use only letters.
INSTANTIATE_TEST_SUITE_P(Table, BadPages, ::testing::ValuesIn(kBadPages),
                         [](const ::testing::TestParamInfo<BadPage> &info) { return std::string(info.param.name); });

}  // namespace

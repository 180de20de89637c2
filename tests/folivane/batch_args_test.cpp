// Interpreter argument vectors of the three output roads, and the small
// tables of the batch (format list text, TIFF compression, colour depth).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BatchArgs.h"

using folivane::BuildBitmapArgs;
using folivane::BuildPdfWriteArgs;
using folivane::BuildPlainPdfWriteArgs;

namespace {

using Args = std::vector<std::string>;

const Args kHead = {"rendak", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=/out/a.pdf"};

// Builds an expected vector by appending the case's switches and source path after kHead, so
// With({"/in/a.xps"}) is the seven-element vector of an unencrypted run.
Args With(Args tail)
{
    Args a = kHead;
    a.insert(a.end(), tail.begin(), tail.end());
    return a;
}

// One row of the PDF table: the int fields are copied into PdfSettings as they stand, and expected
// is the whole vector BuildPdfWriteArgs must return for source /in/a.xps, output /out/a.pdf and
// fallback owner password "FALLBACK".
struct PdfCase {
    const char *name;
    int encrypt, level, noprint, nochange, nocopy, noadd;
    const char *opass;
    const char *upass;
    Args expected;
};

}  // namespace

TEST(BatchArgs, PdfRoadTable)
{
    // Read from the rows: with encrypt 0 only the source follows the head, whatever the passwords;
    // an empty owner password is replaced by the fallback; an empty user password adds no switch;
    // level 0 gives key length 40, levels 1 and 2 give 128; Permissions follows the four no-flags,
    // 60 with all set, 4 with only noprint, 24 with nochange and nocopy, 32 with only noadd, 0
    // with none.
    const PdfCase cases[] = {
        {"plain", 0, 1, 1, 1, 1, 1, "own", "usr", With({"/in/a.xps"})},
        {"both empty", 1, 0, 0, 0, 0, 0, "", "",
         With({"-sOwnerPassword=FALLBACK", "-dEncryptionR=3", "-dKeyLength=40", "-dPermissions=0", "/in/a.xps"})},
        {"both set, all rights", 1, 1, 1, 1, 1, 1, "own", "usr",
         With({"-sOwnerPassword=own", "-sUserPassword=usr", "-dEncryptionR=3", "-dKeyLength=128", "-dPermissions=60",
               "/in/a.xps"})},
        {"128 print only", 1, 1, 1, 0, 0, 0, "own", "",
         With({"-sOwnerPassword=own", "-dEncryptionR=3", "-dKeyLength=128", "-dPermissions=4", "/in/a.xps"})},
        {"user only", 1, 0, 0, 1, 1, 0, "", "u p",
         With({"-sOwnerPassword=FALLBACK", "-sUserPassword=u p", "-dEncryptionR=3", "-dKeyLength=40",
               "-dPermissions=24", "/in/a.xps"})},
        {"level 2 is 128", 1, 2, 0, 0, 0, 1, "o", "",
         With({"-sOwnerPassword=o", "-dEncryptionR=3", "-dKeyLength=128", "-dPermissions=32", "/in/a.xps"})},
    };
    for (const PdfCase &c : cases) {
        PdfSettings pdf;
        pdf.encrypt = c.encrypt;
        pdf.level = c.level;
        pdf.noprint = c.noprint;
        pdf.nochange = c.nochange;
        pdf.nocopy = c.nocopy;
        pdf.noadd = c.noadd;
        pdf.opass = c.opass;
        pdf.upass = c.upass;
        // The fallback is passed in rather than made inside, so the expected vectors can name it.
        Args got = BuildPdfWriteArgs("/in/a.xps", "/out/a.pdf", pdf, "FALLBACK");
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // Only encrypt set: 6 head elements, then owner, EncryptionR, KeyLength, Permissions and the
    // source make 11. A user password adds one switch for 12. Encryption off drops all of them,
    // leaving 7.
    PdfSettings pdf;
    pdf.encrypt = 1;
    EXPECT_EQ(BuildPdfWriteArgs("s", "o", pdf, "F").size(), 11u);
    pdf.upass = "x";
    EXPECT_EQ(BuildPdfWriteArgs("s", "o", pdf, "F").size(), 12u);
    pdf.encrypt = 0;
    EXPECT_EQ(BuildPdfWriteArgs("s", "o", pdf, "F").size(), 7u);
}

TEST(BatchArgs, PostScriptAndBitmapRoads)
{
    // The PostScript road's vector is the same as the unencrypted PDF row.
    EXPECT_EQ(BuildPlainPdfWriteArgs("/in/a.xps", "/out/a.pdf"), With({"/in/a.xps"}));
    // The bitmap vector has the bmp16m device and the pattern kept with its blank and %03d. The
    // resolution is written horizontal x vertical, 150 then 300. Blanks need no quoting because
    // each argument is its own element.
    Args bmp = {"rendak",    "-dNOPAUSE",       "-dBATCH",
                "-dSAFER",   "-sDEVICE=bmp16m", "-sOutputFile=/tmp/qtmp/a b_%03d.bmp",
                "-r150x300", "/in/a b.xps"};
    EXPECT_EQ(BuildBitmapArgs("/in/a b.xps", "/tmp/qtmp/a b_%03d.bmp", 150, 300), bmp);
    // Long arguments are built in full.
    std::string longPath = "/" + std::string(600, 'x') + ".xps";
    // The path is 605 characters long (slash, 600 'x', extension), and the last element must equal
    // it in full.
    EXPECT_EQ(BuildPlainPdfWriteArgs(longPath, "o").back(), longPath);
}

// Names go into the bitmap pattern as they stand: every '%' doubled, the
// one page-number conversion added by the pattern itself; a relative source
// name beginning with '-' is never taken for a switch.
TEST(BatchArgs, NamesTakenAsTheyStand)
{
    // Expected pattern is the folder and base with each '%' doubled, then "_%03d.bmp". For example
    // "/t/50%/" and "%%s" become "/t/50%%/" and "%%%%s", and only the added %03d stays single.
    const struct {
        const char *folder;
        const char *base;
        const char *pattern;
    } cases[] = {
        {"/t/qtmp/", "pct%d", "/t/qtmp/pct%%d_%03d.bmp"},
        {"/t/qtmp/", "100%", "/t/qtmp/100%%_%03d.bmp"},
        {"/t/50%/", "%%s", "/t/50%%/%%%%s_%03d.bmp"},
        {"/t/qtmp/", "a b 'q\" \xC3\xBC", "/t/qtmp/a b 'q\" \xC3\xBC_%03d.bmp"},
        {"/t/qtmp/", "-dash", "/t/qtmp/-dash_%03d.bmp"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(folivane::BitmapPattern(c.folder, c.base), c.pattern) << c.base;
    // A relative name starting with '-' gets "./" in front, on the bitmap and plain PDF roads
    // alike. An absolute path, or a '-' not in first place, is left as it is.
    EXPECT_EQ(BuildBitmapArgs("-a.xps", "p_%03d.bmp", 72, 72).back(), "./-a.xps");
    EXPECT_EQ(BuildPlainPdfWriteArgs("-dNOPAUSE.xps", "o.pdf").back(), "./-dNOPAUSE.xps");
    EXPECT_EQ(BuildPlainPdfWriteArgs("/in/-a.xps", "o.pdf").back(), "/in/-a.xps");
    EXPECT_EQ(BuildPlainPdfWriteArgs("a-.xps", "o.pdf").back(), "a-.xps");
}

TEST(BatchArgs, ImageFormatFromListText)
{
    // Code and extension come from the "(*.ext)" part, and the TIFF text's trailing blank is
    // accepted. With nothing recognised, the code is 4 and the extension empty. A text that starts
    // with ".png" is not matched. The row holding both .tif and .png gives .png with code 5.
    const struct {
        const char *text;
        int code;
        const char *ext;
    } cases[] = {
        {"JPEG Files(*.jpg)", 4, ".jpg"},
        {"TIFF Files(*.tif) ", 7, ".tif"},
        {"BMP Files(*.bmp)", 1, ".bmp"},
        {"PNG Files(*.png)", 5, ".png"},
        {"GIF Files(*.gif)", 6, ".gif"},
        {"PCX Files(*.pcx)", 8, ".pcx"},
        {"WMF Files(*.wmf)", 3, ".wmf"},
        {"EMF Files(*.emf)", 2, ".emf"},
        {"TGA Files(*.tga)", 9, ".tga"},
        {"JPEG2000 Files(*.jp2)", 10, ".jp2"},
        {"JPEG2000 Files(*.jpc)", 12, ".jpc"},
        {"RAS Files(*.ras)", 11, ".ras"},
        {"", 4, ""},
        {".png at the start", 4, ""},
        {"x.tif and .png: the later in order wins", 5, ".png"},
    };
    for (const auto &c : cases) {
        folivane::ImageFormatChoice f = folivane::ImageFormatFromText(c.text);
        EXPECT_EQ(f.code, c.code) << c.text;
        EXPECT_EQ(f.extension, c.ext) << c.text;
    }
}

TEST(BatchArgs, TiffCompressionAndDepth)
{
    // Each index 0 to 6 maps to the code at that place. Out-of-range indexes, both -1 and 7, give
    // 2.
    const int expected[] = {0, 1, 6, 2, 3, 5, 4};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(folivane::TiffCompressionCode(i), expected[i]) << i;
    EXPECT_EQ(folivane::TiffCompressionCode(-1), 2);
    EXPECT_EQ(folivane::TiffCompressionCode(7), 2);

    // Matching ignores case, as "b&w" and "256 GRAYS" show. The gray texts set the flag. Empty or
    // unknown text gives depth 24 with gray false.
    const struct {
        const char *text;
        int depth;
        bool gray;
    } depths[] = {{"B&W", 1, false},         {"b&w", 1, false},      {"16 Grays", 4, true},
                  {"16 Color", 4, false},    {"256 GRAYS", 8, true}, {"256 Color", 8, false},
                  {"True Color", 24, false}, {"", 24, false},        {"other", 24, false}};
    for (const auto &d : depths) {
        // gray starts as the opposite of the expected value, so each row proves
        // DepthFromColourText writes the flag instead of leaving it.
        bool gray = !d.gray;
        EXPECT_EQ(folivane::DepthFromColourText(d.text, &gray), d.depth) << d.text;
        EXPECT_EQ(gray, d.gray) << d.text;
    }
}

TEST(BatchArgs, RandomOwnerPasswordIsFreshAndNotEmpty)
{
    // Each password must be 32 characters, and two calls in a row must give different passwords.
    std::string a = folivane::RandomOwnerPassword();
    std::string b = folivane::RandomOwnerPassword();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
}

TEST(BatchArgs, ArgvPointersEndWithNull)
{
    Args a = {"rendak", "-dBATCH"};
    // The result has one more element than the input, and the last one is nullptr, the shape an
    // exec-style argv needs.
    std::vector<char *> argv = folivane::ArgvPointers(a);
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_STREQ(argv[0], "rendak");
    EXPECT_STREQ(argv[1], "-dBATCH");
    EXPECT_EQ(argv[2], nullptr);
}

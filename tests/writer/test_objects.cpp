// Objects composed by the caller (pdfw_objects.h): plain and stream
// objects, page content and resources, fonts by glyph index (TrueType and
// CFF outlines) and the security handler's revision, read back by qpdf,
// Poppler, MuPDF, Ghostscript and fontTools; font data that is not a usable
// font is refused without a crash.

#include <gtest/gtest.h>

#include <stdio.h>

#include <iostream>
#include <map>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "pdfw_document.h"
#include "pdfw_objects.h"
#include "report_log.h"
#include "test_util.h"

namespace {

using testutil::quote;
using testutil::run;

const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool have_readers()
{
    return testutil::have_tool("qpdf") && testutil::have_tool("pdffonts") && testutil::have_tool("pdftotext") &&
        testutil::have_tool("mutool");
}

// A page whose content and resources the test composes: a half-transparent
// red square through an ExtGState, a form XObject drawn twice, and (when
// font data are given) text in a glyph font.
std::string write_composed(const std::string &path, const std::string &font, testutil::ReportLog &log,
                           bool encrypt = false)
{
    pdfw_context *ctx = pdfw_create();
    log.attach(ctx);
    EXPECT_EQ(pdfw_open_file(ctx, path.c_str()), 1);
    if (encrypt) {
        pdfw_set_encryption(ctx, PDFW_ENCRYPT_RC4, 4, 5, "owner", "user");
        pdfw_set_encryption_revision(ctx, 3);
    }
    const std::string gs = "<</ca 0.5>>";
    const int g = pdfw_write_object(ctx, 0, gs.data(), gs.size());
    const std::string form_entries = "/Type /XObject /Subtype /Form /BBox [0 0 10 10] ";
    const std::string form_content = "0 0 1 rg 0 0 10 10 re f";
    const int f = pdfw_write_stream_object(ctx, 0, form_entries.data(), form_entries.size(), form_content.data(),
                                           form_content.size(), 1);
    int font_object = 0;
    if (!font.empty()) {
        // Glyphs 43 and 76 stand for "H" and "i" here, whatever they show.
        const pdfw_glyph_use glyphs[] = {{43, 'H'}, {76, 'i'}};
        font_object = pdfw_alloc_object_number(ctx);
        EXPECT_EQ(pdfw_write_glyph_font(ctx, font_object, reinterpret_cast<const unsigned char *>(font.data()),
                                        font.size(), 0, "Deja Vu(Sans)", glyphs, 2),
                  font_object);
    }
    pdfw_begin_page(ctx, 200, 200, 0);
    std::string content = "q /G gs 1 0 0 rg 20 20 100 100 re f Q q 3 0 0 3 130 130 cm /F Do Q ";
    if (font_object)
        content += "BT /T 24 Tf 20 160 Td <002B004C> Tj ET ";
    pdfw_write_page_content(ctx, content.data(), content.size());
    // An object written while the page is open goes between its streams.
    const int late = pdfw_write_object(ctx, 0, gs.data(), gs.size());
    EXPECT_GT(late, 0);
    const std::string more = "q 0 1 0 rg 150 20 30 30 re f Q ";
    pdfw_write_page_content(ctx, more.data(), more.size());
    std::string res = "/ExtGState <</G " + std::to_string(g) + " 0 R>> /XObject <</F " + std::to_string(f) + " 0 R>>";
    pdfw_add_page_resources(ctx, res.data(), res.size());
    if (font_object) {
        res = "/Font <</T " + std::to_string(font_object) + " 0 R>>";
        pdfw_add_page_resources(ctx, res.data(), res.size());
    }
    pdfw_end_page(ctx);
    pdfw_close(ctx);
    return testutil::read_file(path);
}

TEST(ComposedObjects, PageReadByOtherReaders)
{
    if (!have_readers())
        GTEST_SKIP() << "qpdf, Poppler's tools or mutool are not installed";
    testutil::TempDir dir;
    testutil::ReportLog log;
    const std::string pdf = dir.file("composed.pdf");
    write_composed(pdf, "", log);
    EXPECT_TRUE(log.reports.empty());
    auto check = run("qpdf --check " + quote(pdf));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    // Drawn: the red square over white at half strength, the form in blue,
    // the green square from the page's second stream.
    auto draw = run("mutool draw -q -r 72 -F pam -c rgb -o " + quote(dir.file("p.pam")) + " " + quote(pdf));
    ASSERT_EQ(draw.exit_code, 0) << draw.output;
    const std::string pam = testutil::read_file(dir.file("p.pam"));
    const size_t header = pam.find("ENDHDR\n");
    ASSERT_NE(header, std::string::npos);
    auto pixel = [&](int x, int y) { return pam.substr(header + 7 + (static_cast<size_t>(y) * 200 + x) * 3, 3); };
    const std::string half_red = pixel(70, 200 - 70);
    EXPECT_EQ(static_cast<unsigned char>(half_red[0]), 255);
    EXPECT_NEAR(static_cast<unsigned char>(half_red[1]), 128, 2);
    EXPECT_EQ(pixel(145, 200 - 145), std::string("\0\0\xff", 3));
    EXPECT_EQ(pixel(165, 200 - 35), std::string("\0\xff\0", 3));
}

TEST(ComposedObjects, GlyphFontIsAnEmbeddedSubsetWithItsCharacters)
{
    if (!have_readers())
        GTEST_SKIP() << "qpdf, Poppler's tools or mutool are not installed";
    const std::string font = testutil::read_file(kFont);
    if (font.empty())
        GTEST_SKIP() << "no DejaVu Sans on this machine";
    testutil::TempDir dir;
    testutil::ReportLog log;
    for (bool encrypt : {false, true}) {
        const std::string pdf = dir.file(encrypt ? "enc.pdf" : "font.pdf");
        const std::string bytes = write_composed(pdf, font, log, encrypt);
        EXPECT_TRUE(log.reports.empty());
        const std::string pw = encrypt ? " --password=user" : "";
        auto check = run("qpdf --check" + pw + " " + quote(pdf));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        auto fonts = run("pdffonts" + std::string(encrypt ? " -upw user " : " ") + quote(pdf));
        EXPECT_NE(fonts.output.find("CID TrueType"), std::string::npos) << fonts.output;
        EXPECT_NE(fonts.output.find("Identity-H"), std::string::npos) << fonts.output;
        EXPECT_NE(fonts.output.find("yes yes yes"), std::string::npos) << fonts.output;
        EXPECT_NE(fonts.output.find("+DejaVuSans"), std::string::npos) << fonts.output;  // the name's letters only
        auto text = run("pdftotext" + std::string(encrypt ? " -upw user " : " ") + quote(pdf) + " -");
        EXPECT_NE(text.output.find("Hi"), std::string::npos) << text.output;
        // Two glyphs of a font of 700 KB.
        EXPECT_LT(bytes.size(), 20000u);
        if (encrypt) {
            auto show = run("qpdf --show-encryption --password=owner " + quote(pdf));
            EXPECT_NE(show.output.find("R = 3\n"), std::string::npos) << show.output;
            EXPECT_EQ(run("qpdf --check " + quote(pdf)).exit_code, 2) << "opened without a password";
            // The strings of the CIDFont are encrypted too: no clear "Adobe".
            EXPECT_EQ(bytes.find("(Adobe)"), std::string::npos);
        }
    }
}

// A glyph's text may be several characters: a ligature maps to all of them
// (readers extract "office" from five glyphs), a character above the BMP
// to its surrogate pair; values that are no character stand as U+FFFD, a
// glyph without text has no entry, a text too long for a CMap is cut to
// 256 UTF-16 units, and a glyph given twice for a font keeps its first
// text.  A glyph that stands for other text elsewhere ("o" drawn for "q")
// is shown there through a further font over the same CIDFont, whose map
// holds only the glyphs given for it.
TEST(ComposedObjects, GlyphTextsOfSeveralCharacters)
{
    if (!have_readers())
        GTEST_SKIP() << "qpdf, Poppler's tools or mutool are not installed";
    const std::string font = testutil::read_file(kFont);
    if (font.empty())
        GTEST_SKIP() << "no DejaVu Sans on this machine";
    testutil::TempDir dir;
    testutil::ReportLog log;
    const std::string pdf = dir.file("text.pdf");
    pdfw_context *ctx = pdfw_create();
    log.attach(ctx);
    ASSERT_EQ(pdfw_open_file(ctx, pdf.c_str()), 1);
    const int further = pdfw_alloc_object_number(ctx);
    const unsigned o[] = {'o'}, f[] = {'f'}, fi[] = {'f', 'i'}, c[] = {'c'}, e[] = {'e'}, q[] = {'q'},
                   odd[] = {0x1F600, 0xD800, 0, 0x110000};
    const std::vector<unsigned> xs(300, 'x');
    const pdfw_glyph_text glyphs[] = {{82, o, 1, 0}, {73, f, 1, 0},      {5042, fi, 2, 0},    {70, c, 1, 0},
                                      {72, e, 1, 0}, {43, odd, 4, 0},    {76, nullptr, 3, 0}, {36, xs.data(), 300, 0},
                                      {82, q, 1, 0}, {82, q, 1, further}};
    const int n = pdfw_write_glyph_font_text(ctx, 0, reinterpret_cast<const unsigned char *>(font.data()), font.size(),
                                             0, "DejaVu", glyphs, sizeof glyphs / sizeof glyphs[0]);
    ASSERT_GT(n, 0);
    pdfw_begin_page(ctx, 200, 100, 0);
    const std::string content = "BT /T 24 Tf 20 40 Td <0052004913B200460048> Tj 0 -30 Td /U 24 Tf <0052> Tj ET ";
    pdfw_write_page_content(ctx, content.data(), content.size());
    const std::string res = "/Font <</T " + std::to_string(n) + " 0 R /U " + std::to_string(further) + " 0 R>>";
    pdfw_add_page_resources(ctx, res.data(), res.size());
    pdfw_end_page(ctx);
    pdfw_close(ctx);
    EXPECT_TRUE(log.reports.empty());
    EXPECT_EQ(run("qpdf --check " + quote(pdf)).exit_code, 0);
    for (const std::string &reader : {"pdftotext " + quote(pdf) + " -", "mutool draw -q -F txt -o - " + quote(pdf)}) {
        const std::string text = run(reader).output;
        EXPECT_NE(text.find("office"), std::string::npos) << text;
        EXPECT_NE(text.find("q"), std::string::npos) << text;
    }
    auto maps = testutil::run_python("import sys, pikepdf\n"
                                     "pdf = pikepdf.open(sys.argv[1])\n"
                                     "r = pdf.pages[0].Resources.Font\n"
                                     "print(r.T.ToUnicode.read_bytes().decode())\n"
                                     "print('further')\n"
                                     "print(r.U.ToUnicode.read_bytes().decode())\n"
                                     "print(r.U.DescendantFonts[0].objgen == r.T.DescendantFonts[0].objgen)\n",
                                     quote(pdf));
    const std::string &map = maps.output;
    const size_t second = map.find("further");
    ASSERT_NE(second, std::string::npos) << map;
    EXPECT_NE(map.find("<0052> <006F>"), std::string::npos) << map;
    EXPECT_NE(map.find("<13B2> <00660069>"), std::string::npos) << map;
    EXPECT_NE(map.find("<002B> <D83DDE00FFFDFFFDFFFD>"), std::string::npos) << map;
    EXPECT_EQ(map.find("<004C>"), std::string::npos) << map;
    const size_t x = map.find("<0024> <");
    ASSERT_NE(x, std::string::npos) << map;
    EXPECT_EQ(map.find('>', x + 8) - (x + 8), 1024u);
    EXPECT_EQ(map.find("<0052> <0071>"), map.find("1 beginbfchar\n<0052> <0071>", second) + 14) << map;
    EXPECT_NE(map.find("True", second), std::string::npos) << map;
}

// Font data from a document is untrusted: whatever it holds, the writer
// refuses it (a file report) or embeds a subset that readers accept.
TEST(ComposedObjects, DamagedFontDataRefusedOrSound)
{
    const std::string font = testutil::read_file(kFont);
    if (font.empty())
        GTEST_SKIP() << "no DejaVu Sans on this machine";
    std::vector<std::string> cases = {
        std::string(12, '\0'), "ttcf" + std::string(8, '\0'), std::string("ttcf\0\1\0\0\0\0\0\1\0\0\0\x10", 16),
        font.substr(0, 12),    font.substr(0, 300),           font.substr(0, font.size() / 2)};
    // A font with CFF outlines stands in as the directory's tag renamed.
    std::string cff = font;
    const size_t glyf = cff.find("glyf");
    ASSERT_NE(glyf, std::string::npos);
    cff.replace(glyf, 4, "CFF ");
    cases.push_back(cff);
    std::mt19937 random(26);
    for (int i = 0; i < 60; ++i) {
        std::string damaged = font;
        for (int k = 0; k < 40; ++k)
            damaged[random() % 2000] = static_cast<char>(random());
        cases.push_back(damaged);
    }
    const pdfw_glyph_use glyphs[] = {{3, 'A'}, {200, 'B'}, {70000, 'C'}};
    for (size_t i = 0; i < cases.size(); ++i) {
        testutil::ReportLog log;
        pdfw_context *ctx = pdfw_create();
        log.attach(ctx);
        ASSERT_EQ(pdfw_open_file(ctx, nullptr), 1);
        const int n = pdfw_write_glyph_font(ctx, 0, reinterpret_cast<const unsigned char *>(cases[i].data()),
                                            cases[i].size(), 0, "F", glyphs, 3);
        if (n == 0) {
            EXPECT_TRUE(log.has(PDFW_REPORT_FILE)) << "case " << i;
        }
        if (i < 7) {
            EXPECT_EQ(n, 0) << "case " << i;
        }
        pdfw_free_tables(ctx);
        pdfw_delete(ctx);
    }
}

std::string cff_script() { return std::string(FOLIVANE_SOURCE_DIR) + "/tests/writer/fixtures/cff_fixtures.py"; }

testutil::CommandResult cff_fixtures(const std::string &args)
{
    return testutil::run(std::string(testutil::python()) + " " + quote(cff_script()) + " " + args);
}

// MuPDF's drawing of a PDF's page at 72 dpi (into mu), and the most pixels
// by which Poppler's and Ghostscript's drawings differ from it (by more
// than 160 in a channel); -1 when a reader fails.
int readers_disagree(const std::string &pdf, const std::string &mu)
{
    const std::string pop = mu + ".pop", ghost = mu + ".gs.png";
    if (run("mutool draw -q -r 72 -o " + quote(mu) + " " + quote(pdf)).exit_code != 0 ||
        run("pdftoppm -r 72 -png -singlefile " + quote(pdf) + " " + quote(pop)).exit_code != 0 ||
        run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -r72 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -o " +
            quote(ghost) + " " + quote(pdf))
                .exit_code != 0)
        return -1;
    const std::string compare = std::string(testutil::python()) + " " +
        quote(std::string(FOLIVANE_SOURCE_DIR) + "/tests/writer/fixtures/image_fixtures.py") + " compare ";
    int most = 0;
    for (const std::string &other : {pop + ".png", ghost}) {
        auto same = testutil::run(compare + quote(mu) + " " + quote(other) + " 160");
        int worst = 0, bad = 0;
        if (sscanf(same.output.c_str(), "%d %d", &worst, &bad) != 2)
            return -1;
        most = std::max(most, bad);
    }
    return most;
}

// The share (%) of the ink of a drawing (a PNG) that differs from FreeType's
// drawing of the text in the font at pixels per em; 100 when it cannot be
// compared.
double ink_unlike_freetype(const std::string &drawn, const std::string &font, int face, const std::string &text,
                           int pixels)
{
    const std::string freetype = drawn + ".freetype.png";
    if (cff_fixtures("draw " + quote(font) + " " + std::to_string(face) + " " + quote(text) + " " +
                     std::to_string(pixels) + " " + quote(freetype))
            .exit_code != 0)
        return 100;
    double differ = 100;
    auto same = cff_fixtures("same-ink " + quote(drawn) + " " + quote(freetype));
    return sscanf(same.output.c_str(), "%lf", &differ) == 1 ? differ : 100;
}

// A page showing the glyphs of a font by glyph index, 30 points high (or
// size points high on a page of size x (count + 2) by 3 x size points).
std::string write_glyph_page(const std::string &path, const std::string &font, int face,
                             const std::vector<pdfw_glyph_use> &glyphs, testutil::ReportLog &log, int size = 0)
{
    pdfw_context *ctx = pdfw_create();
    log.attach(ctx);
    EXPECT_EQ(pdfw_open_file(ctx, path.c_str()), 1);
    const int n = pdfw_write_glyph_font(ctx, 0, reinterpret_cast<const unsigned char *>(font.data()), font.size(), face,
                                        "Cff Face", glyphs.data(), glyphs.size());
    EXPECT_GT(n, 0);
    if (size == 0)
        pdfw_begin_page(ctx, 300, 100, 0);
    else
        pdfw_begin_page(ctx, size * (glyphs.size() + 2.0), size * 3.0, 0);
    std::string content = size == 0
        ? "BT /T 30 Tf 10 40 Td <"
        : "BT /T " + std::to_string(size) + " Tf " + std::to_string(size) + " " + std::to_string(size) + " Td <";
    char hex[8];
    for (const pdfw_glyph_use &g : glyphs) {
        snprintf(hex, sizeof hex, "%04X", g.glyph);
        content += hex;
    }
    content += "> Tj ET ";
    pdfw_write_page_content(ctx, content.data(), content.size());
    const std::string res = "/Font <</T " + std::to_string(n) + " 0 R>>";
    pdfw_add_page_resources(ctx, res.data(), res.size());
    pdfw_end_page(ctx);
    pdfw_close(ctx);
    return testutil::read_file(path);
}

// Fonts with CFF outlines become CIDFontType0 fonts over a CID-keyed CFF
// subset whose CIDs are the glyph indexes: a name-keyed font with a
// FontMatrix of its own (made by the fixture script), the fixtures of seac
// glyphs and of CFF2 outlines, a name-keyed font with global and local
// subroutines, and a CID-keyed face of a collection with many Font DICTs.
// fontTools reads the program back (.notdef and the glyphs kept, each under
// its glyph index as CID, with its outline, width, Font DICT and matrix);
// Poppler, MuPDF and Ghostscript draw the same page with ink where the text
// is.
TEST(ComposedObjects, CffFontIsACidKeyedSubsetEveryReaderDraws)
{
    if (!have_readers() || !testutil::have_tool("gs") || !testutil::have_tool("pdftoppm"))
        GTEST_SKIP() << "qpdf, Poppler's tools, mutool or Ghostscript are not installed";
    testutil::TempDir dir;
    const std::string fixture = dir.file("fixture.otf");
    auto made = testutil::run(std::string(testutil::python()) + " " + quote(cff_script()) + " make " + quote(fixture));
    ASSERT_EQ(made.exit_code, 0) << made.output;
    struct Case {
        const char *name;
        std::string path;
        int face;
        std::vector<pdfw_glyph_use> glyphs;
        const char *text;
        size_t most;  // bytes of the PDF
    };
    const std::string seac = dir.file("seac.otf"), cff2 = dir.file("cff2.otf");
    ASSERT_EQ(cff_fixtures("make-seac " + quote(seac)).exit_code, 0);
    ASSERT_EQ(cff_fixtures("make-cff2 " + quote(cff2)).exit_code, 0);
    const std::vector<Case> cases = {
        {"fixture", fixture, 0, {{1, 'H'}, {2, 'i'}, {3, 'o'}, {1, 'H'}}, "HioH", 4000},
        {"seac", seac, 0, {{3, 0xC0}, {1, 'A'}}, "\u00C0A", 4000},  // UTF-8
        {"cff2", cff2, 0, {{3, 'H'}, {2, 'O'}, {1, 'E'}}, "HOE", 4000},
        {"NimbusSans",
         "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
         0,
         {{41, 'H'}, {74, 'i'}, {3, ' '}, {800, 0}, {41, 'H'}},
         "Hi",
         30000},
        {"NotoSansCJK",
         "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
         2,
         {{41, 'H'}, {74, 'i'}, {9544, 0x4E2D}, {20035, 0x6587}},
         "Hi\xe4\xb8\xad\xe6\x96\x87",
         60000},  // Hi, U+4E2D U+6587 in UTF-8
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string font = testutil::read_file(c.path);
        if (font.empty()) {
            std::cout << "[ skipped ] " << c.name << ": " << c.path << " is not installed" << std::endl;
            continue;
        }
        testutil::ReportLog log;
        const std::string pdf = dir.file(std::string(c.name) + ".pdf");
        const std::string bytes = write_glyph_page(pdf, font, c.face, c.glyphs, log);
        EXPECT_TRUE(log.reports.empty());
        auto check = run("qpdf --check " + quote(pdf));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        auto fonts = run("pdffonts " + quote(pdf));
        EXPECT_NE(fonts.output.find("CID Type 0C"), std::string::npos) << fonts.output;
        EXPECT_NE(fonts.output.find("Identity-H"), std::string::npos) << fonts.output;
        EXPECT_NE(fonts.output.find("yes yes yes"), std::string::npos) << fonts.output;
        EXPECT_EQ(fonts.output.find("Syntax"), std::string::npos) << fonts.output;
        auto text = run("pdftotext -enc UTF-8 " + quote(pdf) + " -");
        EXPECT_NE(text.output.find(c.text), std::string::npos) << text.output;
        std::string args = quote(c.path) + " " + std::to_string(c.face) + " " + quote(pdf);
        for (const pdfw_glyph_use &g : c.glyphs)
            args += " " + std::to_string(g.glyph);
        args += " 0";
        auto program = testutil::run(std::string(testutil::python()) + " " + quote(cff_script()) + " check " + args);
        EXPECT_EQ(program.output, "ok\n");
        std::cout << "[ cff ] " << c.name << ": " << bytes.size() << " bytes" << std::endl;
        EXPECT_LT(bytes.size(), c.most);

        // Three readers draw it alike, with ink where the text is.
        const std::string mu = dir.file(std::string(c.name) + ".mu.png");
        const int disagree = readers_disagree(pdf, mu);
        EXPECT_GE(disagree, 0);
        EXPECT_LE(disagree, 30);  // 30 of 30,000 pixels: edges
        const std::string compare = std::string(testutil::python()) + " " +
            quote(std::string(FOLIVANE_SOURCE_DIR) + "/tests/writer/fixtures/image_fixtures.py") + " compare ";
        // Against a blank page of the same size: the text's pixels differ.
        const std::string blank = dir.file("blank.pdf"), blank_png = dir.file("blank.png");
        pdfw_context *ctx = pdfw_create();
        ASSERT_EQ(pdfw_open_file(ctx, blank.c_str()), 1);
        pdfw_begin_page(ctx, 300, 100, 0);
        pdfw_end_page(ctx);
        pdfw_close(ctx);
        ASSERT_EQ(run("mutool draw -q -r 72 -o " + quote(blank_png) + " " + quote(blank)).exit_code, 0);
        auto inked = testutil::run(compare + quote(mu) + " " + quote(blank_png) + " 128");
        int worst = 0, bad = 0;
        ASSERT_EQ(sscanf(inked.output.c_str(), "%d %d", &worst, &bad), 2) << inked.output;
        EXPECT_GT(bad, 150) << inked.output;
    }
}

// The CFF program of a font is untrusted as much as its tables: damaged
// anywhere in its INDEXes, DICTs, charstrings or subroutines, it is refused
// (a file report) or subset within its bytes; a program whose header
// claims the other format (CFF for CFF2, CFF2 for CFF) is refused.
TEST(ComposedObjects, DamagedCffProgramsRefusedOrSubset)
{
    testutil::TempDir dir;
    const std::string fixture = dir.file("fixture.otf");
    auto made = testutil::run(std::string(testutil::python()) + " " + quote(cff_script()) + " make " + quote(fixture));
    ASSERT_EQ(made.exit_code, 0) << made.output;
    std::vector<std::string> fonts = {testutil::read_file(fixture)};
    for (const char *make : {"make-seac", "make-cff2"}) {
        const std::string path = dir.file(std::string(make) + ".otf");
        ASSERT_EQ(cff_fixtures(std::string(make) + " " + quote(path)).exit_code, 0);
        fonts.push_back(testutil::read_file(path));
    }
    const std::string nimbus = testutil::read_file("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
    if (!nimbus.empty())
        fonts.push_back(nimbus);
    std::mt19937 random(26);
    const pdfw_glyph_use glyphs[] = {{1, 'H'}, {2, 'i'}, {3, 'o'}, {41, 'H'}, {74, 'i'}, {600, 0}};
    for (const std::string &font : fonts) {
        // The CFF or CFF2 table from the directory.
        size_t at = 0, length = 0;
        for (size_t e = 12; e + 16 <= font.size() && e < 12 + 16 * 32; e += 16) {
            if (font.compare(e, 4, "CFF ") == 0 || font.compare(e, 4, "CFF2") == 0) {
                auto be32 = [&](size_t i) {
                    return static_cast<size_t>(static_cast<unsigned char>(font[i])) << 24 |
                        static_cast<size_t>(static_cast<unsigned char>(font[i + 1])) << 16 |
                        static_cast<size_t>(static_cast<unsigned char>(font[i + 2])) << 8 |
                        static_cast<unsigned char>(font[i + 3]);
                };
                at = be32(e + 8);
                length = be32(e + 12);
            }
        }
        ASSERT_GT(length, 100u);
        std::vector<std::pair<std::string, bool>> cases;  // the data, and whether it must be refused
        std::string other = font;  // the header claims the other format
        other[at] = font[at] == 1 ? 2 : 1;
        cases.push_back({other, true});
        for (int i = 0; i < 150; ++i) {
            std::string damaged = font;
            // Most damage where the structure is (header, INDEXes, DICTs), some anywhere.
            const size_t span = i % 3 == 0 ? length : std::min<size_t>(length, 600);
            for (int k = 0; k < 1 + i % 8; ++k)
                damaged[at + random() % span] = static_cast<char>(random());
            cases.push_back({damaged, false});
        }
        for (size_t i = 0; i < cases.size(); ++i) {
            testutil::ReportLog log;
            pdfw_context *ctx = pdfw_create();
            log.attach(ctx);
            ASSERT_EQ(pdfw_open_file(ctx, nullptr), 1);
            const std::string &data = cases[i].first;
            const int n = pdfw_write_glyph_font(ctx, 0, reinterpret_cast<const unsigned char *>(data.data()),
                                                data.size(), 0, "F", glyphs, 6);
            if (n == 0) {
                EXPECT_TRUE(log.has(PDFW_REPORT_FILE)) << "case " << i;
            } else {
                EXPECT_FALSE(cases[i].second) << "case " << i;
            }
            pdfw_free_tables(ctx);
            pdfw_delete(ctx);
        }
    }
}

// Glyphs whose outlines the subset must rebuild are drawn as FreeType
// draws them from the original font (through Pillow), 100 pixels per em:
// glyphs made of two others by standard code (seac: the accent moved by
// adx and ady, the components' subroutines and hints inside them), a glyph
// whose points the arithmetic operators compute, and the
// glyphs of a CFF2 font at its default instance (blend, vsindex,
// subroutines, hint masks, operators of more operands than a CFF stack
// holds).  fontTools reads each glyph's outline and width back, and the
// PDF passes qpdf, pdffonts and pdftotext.
TEST(ComposedObjects, SeacAndCff2GlyphsDrawnLikeFreeType)
{
    if (!have_readers())
        GTEST_SKIP() << "qpdf, Poppler's tools or mutool are not installed";
    testutil::TempDir dir;
    struct Case {
        const char *name, *make;
        std::vector<pdfw_glyph_use> glyphs;
        const char *text;  // UTF-8
        bool fonttools;  // whether fontTools runs the original charstrings
    };
    const std::vector<Case> cases = {
        {"seac", "make-seac", {{1, 'A'}, {3, 0xC0}, {2, '`'}}, "A\xc3\x80`", true},
        {"seac alone", "make-seac", {{3, 0xC0}}, "\xc3\x80", true},
        {"arithmetic", "make-seac", {{5, 'B'}}, "B", false},
        {"cff2", "make-cff2", {{3, 'H'}, {2, 'O'}, {1, 'E'}, {4, ' '}}, "HOE ", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string font_path = dir.file(std::string(c.make) + ".otf");
        auto made = cff_fixtures(std::string(c.make) + " " + quote(font_path));
        ASSERT_EQ(made.exit_code, 0) << made.output;
        const std::string font = testutil::read_file(font_path);
        testutil::ReportLog log;
        const std::string pdf = dir.file(std::string(c.name) + ".pdf");
        write_glyph_page(pdf, font, 0, c.glyphs, log, 100);
        EXPECT_TRUE(log.reports.empty()) << (log.reports.empty() ? "" : log.reports[0].text);
        auto check = run("qpdf --check " + quote(pdf));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        auto fonts = run("pdffonts " + quote(pdf));
        EXPECT_NE(fonts.output.find("CID Type 0C"), std::string::npos) << fonts.output;
        EXPECT_NE(fonts.output.find("yes yes yes"), std::string::npos) << fonts.output;
        auto text = run("pdftotext -enc UTF-8 " + quote(pdf) + " -");
        std::string want = c.text;
        while (!want.empty() && want.back() == ' ')
            want.pop_back();
        EXPECT_NE(text.output.find(want), std::string::npos) << text.output;
        std::string args = quote(font_path) + " 0 " + quote(pdf);
        for (const pdfw_glyph_use &g : c.glyphs)
            args += " " + std::to_string(g.glyph);
        if (c.fonttools) {
            EXPECT_EQ(cff_fixtures("check " + args).output, "ok\n");
        }

        const std::string drawn = dir.file(std::string(c.name) + ".png");
        ASSERT_EQ(run("mutool draw -q -r 72 -c gray -o " + quote(drawn) + " " + quote(pdf)).exit_code, 0);
        const double differ = ink_unlike_freetype(drawn, font_path, 0, c.text, 100);
        std::cout << "[ cff ] " << c.name << ": " << differ << " % of the ink differs from FreeType's" << std::endl;
        EXPECT_LT(differ, 3.0);
    }
}

// A glyph kept whose outline does not decode makes the font refused with a
// report naming the glyph, never embedded as if it drew: CFF charstrings
// with a reserved operator, a stack overflow, a subroutine out of range or
// calling itself, an end cut short, an operator with the wrong operands, a
// seac whose component the font lacks; TrueType glyphs whose instructions
// or coordinates pass their end or whose components loop.  The same fonts
// are embedded when that glyph is not used.
TEST(ComposedObjects, GlyphsThatDoNotDecodeRefused)
{
    testutil::TempDir dir;
    struct Case {
        std::string name, font;
        unsigned bad, good;  // a damaged glyph and a sound one of the font
    };
    std::vector<Case> cases;
    for (const char *how : {"operator", "overflow", "subr", "recursion", "truncated", "operands"}) {
        const std::string path = dir.file(std::string(how) + ".otf");
        auto made = cff_fixtures("make-damaged " + quote(path) + " " + how);
        ASSERT_EQ(made.exit_code, 0) << made.output;
        cases.push_back({how, testutil::read_file(path), 2, 3});
    }
    const std::string seac = dir.file("seac.otf");
    ASSERT_EQ(cff_fixtures("make-seac " + quote(seac)).exit_code, 0);
    cases.push_back({"seac component missing", testutil::read_file(seac), 4, 3});

    // TrueType: glyph 43 (H, a simple glyph) of DejaVu Sans damaged in place.
    const std::string dejavu = testutil::read_file(kFont);
    if (!dejavu.empty()) {
        auto u16 = [](const std::string &f, size_t at) {
            return static_cast<size_t>(static_cast<unsigned char>(f[at])) << 8 | static_cast<unsigned char>(f[at + 1]);
        };
        auto u32 = [&](const std::string &f, size_t at) { return u16(f, at) << 16 | u16(f, at + 2); };
        std::map<std::string, size_t> tables;
        for (size_t i = 0; i < u16(dejavu, 4); ++i)
            tables[dejavu.substr(12 + 16 * i, 4)] = u32(dejavu, 12 + 16 * i + 8);
        const bool long_loca = u16(dejavu, tables["head"] + 50) != 0;
        auto glyph_at = [&](unsigned g) {
            return tables["glyf"] +
                (long_loca ? u32(dejavu, tables["loca"] + 4 * g) : 2 * u16(dejavu, tables["loca"] + 2 * g));
        };
        const size_t h = glyph_at(43);
        const size_t contours = u16(dejavu, h);
        ASSERT_LT(contours, 100u);
        std::string instructions = dejavu;  // instructions past the glyph's end
        instructions[h + 10 + 2 * contours] = '\xFF';
        cases.push_back({"glyf instructions", instructions, 43, 76});
        std::string ends = dejavu;  // contour ends that fall back: the second of o (82) before the first
        const size_t o = glyph_at(82);
        ASSERT_EQ(u16(dejavu, o), 2u);
        ends[o + 12] = 0;
        ends[o + 13] = 0;
        cases.push_back({"glyf contour ends", ends, 82, 76});
        std::string flags = dejavu;  // a flag repeated past the glyph's points
        const size_t flag = h + 10 + 2 * contours + 2 + u16(dejavu, h + 10 + 2 * contours);
        flags[flag] = 0x08;
        flags[flag + 1] = '\xFF';
        cases.push_back({"glyf flags", flags, 43, 76});
        // The first composite glyph made to contain itself.
        for (unsigned g = 100; g < 3000; ++g) {
            const size_t at = glyph_at(g);
            if (glyph_at(g + 1) > at && static_cast<signed char>(dejavu[at]) < 0) {
                std::string loop = dejavu;
                loop[at + 12] = static_cast<char>(g >> 8);
                loop[at + 13] = static_cast<char>(g & 0xFF);
                cases.push_back({"glyf component loop", loop, g, 76});
                break;
            }
        }
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool damaged : {true, false}) {
            testutil::ReportLog log;
            pdfw_context *ctx = pdfw_create();
            log.attach(ctx);
            ASSERT_EQ(pdfw_open_file(ctx, nullptr), 1);
            const pdfw_glyph_use glyphs[] = {{1, 'H'}, {damaged ? c.bad : c.good, 'i'}};
            const int n = pdfw_write_glyph_font(ctx, 0, reinterpret_cast<const unsigned char *>(c.font.data()),
                                                c.font.size(), 0, "Damaged", glyphs, 2);
            if (damaged) {
                EXPECT_EQ(n, 0);
                ASSERT_TRUE(log.has(PDFW_REPORT_FILE));
                std::cout << "[ refused ] " << c.name << ": " << log.reports.back().text << std::endl;
                EXPECT_NE(log.reports.back().text.find("glyph " + std::to_string(c.bad) + ":"), std::string::npos)
                    << log.reports.back().text;
            } else {
                EXPECT_GT(n, 0);
                EXPECT_TRUE(log.reports.empty());
            }
            pdfw_free_tables(ctx);
            pdfw_delete(ctx);
        }
    }
}

// A CFF subset holds .notdef and the glyphs used, whatever their indexes:
// 13 characters of a CJK face of 65,535 glyphs, up to glyph 58,935, make a
// font program of a few kilobytes, read back by fontTools (each CID its
// glyph index, each outline the original's), by qpdf, pdffonts and
// pdftotext, and drawn by MuPDF, Poppler and Ghostscript alike.
TEST(ComposedObjects, CffSubsetHoldsOnlyTheGlyphsUsed)
{
    if (!have_readers() || !testutil::have_tool("gs") || !testutil::have_tool("pdftoppm"))
        GTEST_SKIP() << "qpdf, Poppler's tools, mutool or Ghostscript are not installed";
    const std::string path = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    const std::string font = testutil::read_file(path);
    if (font.empty())
        GTEST_SKIP() << path << " is not installed";
    const std::string text =
        "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe9\xab\x94\xe6\xb8\xac\xe8\xa9\xa6\xe6\xbc\xa2"
        "\xe8\xaa\x9e\xe9\x9f\x93\xe5\x9c\x8b\xe9\xac\xb1\xe9\xbe\x98";  // 中文字體測試漢語韓國鬱龘
    auto listed = cff_fixtures("glyphs " + quote(path) + " 2 " + quote(text));
    ASSERT_EQ(listed.exit_code, 0) << listed.output;
    std::vector<pdfw_glyph_use> glyphs;
    unsigned g = 0, u = 0, highest = 0;
    for (std::istringstream in(listed.output); in >> g >> u;) {
        glyphs.push_back({g, u});
        highest = std::max(highest, g);
    }
    ASSERT_EQ(glyphs.size(), 12u);
    ASSERT_GT(highest, 50000u);
    testutil::TempDir dir;
    testutil::ReportLog log;
    const std::string pdf = dir.file("cjk.pdf");
    const std::string bytes = write_glyph_page(pdf, font, 2, glyphs, log, 100);
    EXPECT_TRUE(log.reports.empty());
    auto check = run("qpdf --check " + quote(pdf));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    auto fonts = run("pdffonts " + quote(pdf));
    EXPECT_NE(fonts.output.find("CID Type 0C"), std::string::npos) << fonts.output;
    EXPECT_NE(fonts.output.find("yes yes yes"), std::string::npos) << fonts.output;
    auto extracted = run("pdftotext -enc UTF-8 " + quote(pdf) + " -");
    EXPECT_NE(extracted.output.find(text), std::string::npos) << extracted.output;
    std::string args = quote(path) + " 2 " + quote(pdf);
    for (const pdfw_glyph_use &use : glyphs)
        args += " " + std::to_string(use.glyph);
    EXPECT_EQ(cff_fixtures("check " + args).output, "ok\n");
    // The font program, uncompressed.
    auto program = testutil::run_python("import pikepdf, sys\n"
                                        "pdf = pikepdf.open(sys.argv[1])\n"
                                        "print(sum(len(o.read_bytes()) for o in pdf.objects\n"
                                        "          if isinstance(o, pikepdf.Stream) and o.get('/Subtype') == "
                                        "'/CIDFontType0C'))\n",
                                        quote(pdf));
    const long program_size = atol(program.output.c_str());
    std::cout << "[ cff ] 12 CJK glyphs: a font program of " << program_size << " bytes, a PDF of " << bytes.size()
              << " bytes" << std::endl;
    EXPECT_GT(program_size, 1000);
    EXPECT_LT(program_size, 10000);
    EXPECT_LT(bytes.size(), 10000u);
    const std::string mu = dir.file("mu.png");
    const int disagree = readers_disagree(pdf, mu);
    EXPECT_GE(disagree, 0);
    EXPECT_LE(disagree, 300);  // of 420,000 pixels: edges
    const double differ = ink_unlike_freetype(mu, path, 2, text, 100);
    std::cout << "[ cff ] 12 CJK glyphs: " << differ << " % of the ink differs from FreeType's" << std::endl;
    EXPECT_LT(differ, 3.0);
}

TEST(ComposedObjects, CallsOutOfPlaceAreReported)
{
    testutil::ReportLog log;
    pdfw_context *ctx = pdfw_create();
    log.attach(ctx);
    EXPECT_EQ(pdfw_write_object(ctx, 0, "<<>>", 4), 0);
    EXPECT_TRUE(log.has(PDFW_REPORT_SCOPE));
    ASSERT_EQ(pdfw_open_file(ctx, nullptr), 1);
    log.reports.clear();
    pdfw_write_page_content(ctx, "q Q", 3);
    EXPECT_TRUE(log.has(PDFW_REPORT_SCOPE));
    log.reports.clear();
    pdfw_set_encryption_revision(ctx, 3);
    EXPECT_TRUE(log.has(PDFW_REPORT_LIMIT));
    pdfw_free_tables(ctx);
    pdfw_delete(ctx);
}

}  // namespace

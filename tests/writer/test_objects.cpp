// Objects composed by the caller (pdfw_objects.h): plain and stream
// objects, page content and resources, fonts by glyph index (TrueType and
// CFF outlines) and the security handler's revision, read back by qpdf,
// Poppler, MuPDF, Ghostscript and fontTools; font data that is not a usable
// font is refused without a crash.

#include <gtest/gtest.h>

#include <stdio.h>

#include <iostream>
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

// A page showing the glyphs of a font by glyph index, 30 points high.
std::string write_glyph_page(const std::string &path, const std::string &font, int face,
                             const std::vector<pdfw_glyph_use> &glyphs, testutil::ReportLog &log)
{
    pdfw_context *ctx = pdfw_create();
    log.attach(ctx);
    EXPECT_EQ(pdfw_open_file(ctx, path.c_str()), 1);
    const int n = pdfw_write_glyph_font(ctx, 0, reinterpret_cast<const unsigned char *>(font.data()), font.size(), face,
                                        "Cff Face", glyphs.data(), glyphs.size());
    EXPECT_GT(n, 0);
    pdfw_begin_page(ctx, 300, 100, 0);
    std::string content = "BT /T 30 Tf 10 40 Td <";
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
// FontMatrix of its own (made by the fixture script), a name-keyed font with
// global and local subroutines, and a CID-keyed face of a collection with
// many Font DICTs.  fontTools reads the program back (each glyph kept has
// its charstring, Font DICT and matrix, the others are empty); Poppler,
// MuPDF and Ghostscript draw the same page with ink where the text is.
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
    const std::vector<Case> cases = {
        {"fixture", fixture, 0, {{1, 'H'}, {2, 'i'}, {3, 'o'}, {1, 'H'}}, "HioH", 4000},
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
        const std::string mu = dir.file(std::string(c.name) + ".mu.png"), pop = dir.file(std::string(c.name) + ".pop"),
                          ghost = dir.file(std::string(c.name) + ".gs.png");
        ASSERT_EQ(run("mutool draw -q -r 72 -o " + quote(mu) + " " + quote(pdf)).exit_code, 0);
        ASSERT_EQ(run("pdftoppm -r 72 -png -singlefile " + quote(pdf) + " " + quote(pop)).exit_code, 0);
        ASSERT_EQ(run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -r72 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 "
                      "-o " +
                      quote(ghost) + " " + quote(pdf))
                      .exit_code,
                  0);
        const std::string compare = std::string(testutil::python()) + " " +
            quote(std::string(FOLIVANE_SOURCE_DIR) + "/tests/writer/fixtures/image_fixtures.py") + " compare ";
        for (const std::string &other : {pop + ".png", ghost}) {
            auto same = testutil::run(compare + quote(mu) + " " + quote(other) + " 160");
            int worst = 0, bad = 0;
            ASSERT_EQ(sscanf(same.output.c_str(), "%d %d", &worst, &bad), 2) << same.output;
            EXPECT_LE(bad, 30) << other << ": " << same.output;  // 30 of 30,000 pixels: edges
        }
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
// (a file report) or subset within its bytes; a CFF2 program is refused.
TEST(ComposedObjects, DamagedCffProgramsRefusedOrSubset)
{
    testutil::TempDir dir;
    const std::string fixture = dir.file("fixture.otf");
    auto made = testutil::run(std::string(testutil::python()) + " " + quote(cff_script()) + " make " + quote(fixture));
    ASSERT_EQ(made.exit_code, 0) << made.output;
    std::vector<std::string> fonts = {testutil::read_file(fixture)};
    const std::string nimbus = testutil::read_file("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
    if (!nimbus.empty())
        fonts.push_back(nimbus);
    std::mt19937 random(26);
    const pdfw_glyph_use glyphs[] = {{1, 'H'}, {2, 'i'}, {41, 'H'}, {74, 'i'}, {600, 0}};
    for (const std::string &font : fonts) {
        // The CFF table from the directory.
        size_t at = 0, length = 0;
        for (size_t e = 12; e + 16 <= font.size() && e < 12 + 16 * 32; e += 16) {
            if (font.compare(e, 4, "CFF ") == 0) {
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
        std::string cff2 = font;
        cff2[at] = 2;
        cases.push_back({cff2, true});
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
                                                data.size(), 0, "F", glyphs, 5);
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

// A glyph made of two others named by standard codes (seac) cannot be kept
// in a CID-keyed program, whose glyphs have no names: a font whose kept
// glyphs include one is refused, not drawn without the glyph.
TEST(ComposedObjects, CffGlyphOfStandardCodeComponentsRefused)
{
    testutil::TempDir dir;
    const std::string path = dir.file("seac.otf");
    auto made =
        testutil::run(std::string(testutil::python()) + " " + quote(cff_script()) + " make-seac " + quote(path));
    ASSERT_EQ(made.exit_code, 0) << made.output;
    const std::string font = testutil::read_file(path);
    const struct {
        std::vector<pdfw_glyph_use> glyphs;
        bool refused;
    } cases[] = {{{{1, 'A'}, {2, '`'}}, false}, {{{1, 'A'}, {3, 0xC0}}, true}};
    for (const auto &c : cases) {
        testutil::ReportLog log;
        pdfw_context *ctx = pdfw_create();
        log.attach(ctx);
        ASSERT_EQ(pdfw_open_file(ctx, nullptr), 1);
        const int n = pdfw_write_glyph_font(ctx, 0, reinterpret_cast<const unsigned char *>(font.data()), font.size(),
                                            0, "Seac", c.glyphs.data(), c.glyphs.size());
        EXPECT_EQ(n == 0, c.refused);
        EXPECT_EQ(log.has(PDFW_REPORT_FILE), c.refused);
        pdfw_free_tables(ctx);
        pdfw_delete(ctx);
    }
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

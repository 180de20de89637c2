// Font collections (.ttc) named as font files: the face of the requested
// name (or the first face) is read as a font of its own and embedded as
// such; a collection without a usable face is refused with a report that
// says so.

#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pdfw_document.h"
#include "pdfw_fonts_api.h"
#include "pdfw_textops.h"
#include "pdfw_truetype.h"
#include "report_log.h"
#include "test_util.h"

namespace {

using testutil::Report;

// Both collections are read from fixed system paths. A case whose file is absent is counted as a
// failure rather than skipped, so the fonts must be installed before the test can pass.
const char kWqy[] = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
const char kNotoSans[] = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// std::filesystem::exists is true for any existing entry, so a directory at that path would also
// pass this check.
bool have_file(const char *path) { return std::filesystem::exists(path); }

}  // namespace

// Each case registers the collection path under the requested name, finds the font and checks its
// name and kind. It then writes one page showing "Hello" and checks the output with qpdf and
// pdftotext. For embedded cases it also reads the embedded program back with pikepdf and
// fontTools.
TEST(FontCollection, FaceOfTheRequestedNameOrTheFirst)
{
    // The whole test skips, rather than fails, when an external checker is absent; a nonzero exit
    // from run_python means one of the imports failed.
    if (!testutil::have_tool("pdffonts") || !testutil::have_tool("qpdf") ||
        testutil::run_python("import pikepdf, fontTools").exit_code != 0)
        GTEST_SKIP() << "pdffonts, qpdf, pikepdf or fontTools missing";
    // The name the caller asks for need not be the name it gets. An unknown request must yield the
    // first face's name, and a hyphenated request must yield that face's spaced full name, so
    // matching is not on the full name alone.
    struct Case {
        const char *file;
        const char *requested;
        // Passed as the embed argument of pdfw_findfont; only cases with 1 get the check of the
        // embedded program.
        int embed;
        const char *name;  // the font's name (the face's full name)
        // Compared with the looked-up font's kind: one collection must give TrueType outlines and
        // the other PDFW_FONT_TYPE1C.
        int kind;
    } cases[] = {
        {kWqy, "WenQuanYi Zen Hei Sharp", 1, "WenQuanYi Zen Hei Sharp", PDFW_FONT_TRUETYPE},
        {kWqy, "WenQuanYi Zen Hei Mono", 1, "WenQuanYi Zen Hei Mono", PDFW_FONT_TRUETYPE},
        {kWqy, "No Such Face", 1, "WenQuanYi Zen Hei", PDFW_FONT_TRUETYPE},
        {kNotoSans, "Noto Sans CJK KR", 0, "Noto Sans CJK KR", PDFW_FONT_TYPE1C},
        {kNotoSans, "NotoSansCJKtc-Regular", 0, "Noto Sans CJK TC", PDFW_FONT_TYPE1C},
    };
    // Each case builds its own context and output file, so nothing found for an earlier case can
    // satisfy a later lookup.
    for (const Case &c : cases) {
        // Failures inside the loop are labelled with the requested name, since several cases share
        // one file.
        SCOPED_TRACE(c.requested);
        if (!have_file(c.file)) {
            ADD_FAILURE() << c.file << " is not installed (scripts/install-deps)";
            continue;
        }
        // Each case writes into its own temporary directory, so a file left by one case is never
        // checked by another.
        testutil::TempDir dir;
        std::string pdf = dir.file("ttc.pdf");
        pdfw_context *ctx = pdfw_create();
        // The log attached here gathers every report the context makes; the loop at the end turns
        // each one into a failure.
        testutil::ReportLog log(ctx);
        // pdfw_open_file returns 1 on success here; the PDF goes to the path inside the temporary
        // directory.
        ASSERT_EQ(pdfw_open_file(ctx, pdf.c_str()), 1);
        ctx->no_host_fonts = 1;  // the file, not the installed face of that name
        // The requested name is tied to the collection path, so the lookup below must pick a face
        // inside that file.
        pdfw_add_resource(ctx, "FontOutline", c.requested, c.file, nullptr);
        // pdfw_findfont returns a font index, or a negative value when no font was made.
        int font = pdfw_findfont(ctx, c.requested, "winansi", c.embed);
        ASSERT_GE(font, 0);
        // Even when the request names no face of the collection, the font carries a face's full
        // name, never the request.
        EXPECT_STREQ(pdfw_font_at(ctx, font)->name, c.name);
        EXPECT_EQ(pdfw_font_at(ctx, font)->kind, c.kind);
        // A 300 by 100 page with "Hello" at 20 units from (10, 40) makes the font be used and
        // therefore written.
        pdfw_begin_page(ctx, 300, 100, 0);
        pdfw_set_font(ctx, font, 20);
        pdfw_set_text_pos(ctx, 10, 40);
        pdfw_show(ctx, "Hello");
        pdfw_end_page(ctx);
        // The document is closed before the context is freed; reports are read only after
        // pdfw_delete, so anything reported while the font is written out also counts.
        pdfw_close_document(ctx);
        pdfw_free_tables(ctx);
        pdfw_delete(ctx);
        for (const Report &r : log.reports)
            ADD_FAILURE() << r.kind << ": " << r.text;
        // qpdf --check exits with 0 only when the file's structure reads back without errors.
        testutil::CommandResult check = testutil::run("qpdf --check " + testutil::quote(pdf));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        // pdftotext writes to standard output ("-"); finding "Hello" shows that the text can be
        // extracted through the font.
        EXPECT_NE(testutil::run("pdftotext " + testutil::quote(pdf) + " -").output.find("Hello"), std::string::npos);
        // The script takes the first font of the first page and parses its FontFile2 stream. It
        // prints name ID 4, the full name, and the glyph count from the maxp table.
        if (c.embed) {
            // The embedded program is that one face, a font of its own.
            testutil::CommandResult r =
                testutil::run_python("import sys, io, pikepdf\nfrom fontTools.ttLib import TTFont\n"
                                     "p = pikepdf.open(sys.argv[1])\n"
                                     "f = [v for k, v in p.pages[0].Resources.Font.items()][0]\n"
                                     "t = TTFont(io.BytesIO(f.FontDescriptor.FontFile2.read_bytes()))\n"
                                     "print(t['name'].getDebugName(4), t['maxp'].numGlyphs)",
                                     testutil::quote(pdf));
            // Comparing the name plus the following space means a longer name that merely starts
            // with the expected one fails. The printed glyph count is not checked.
            EXPECT_EQ(r.output.substr(0, strlen(c.name) + 1), std::string(c.name) + " ") << r.output;
        }
    }
}

// Three hand-built collection files must each make pdfw_findfont return -1. A file-kind report
// that mentions "font collection" must also be logged.
TEST(FontCollection, CollectionWithoutUsableFaceIsRefused)
{
    // One directory serves all cases; each case writes the same file name again.
    testutil::TempDir dir;
    struct Case {
        const char *label;
        // The bytes are built with explicit lengths because they contain NUL bytes, which a plain
        // string literal would cut short.
        std::string bytes;
    } cases[] = {
        {"face offsets past the end",
         std::string("ttcf\x00\x01\x00\x00\x00\x00\x00\x03", 12) +
             std::string("\x00\x10\x00\x00\x00\x20\x00\x00\x7f\x00\x00\x00", 12)},
        {"no faces", std::string("ttcf\x00\x01\x00\x00\x00\x00\x00\x00", 12) + std::string(16, '\0')},
        {"a face that is no font",
         std::string("ttcf\x00\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00\x10", 16) + std::string("junkjunkjunkjunk")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = dir.file("broken.ttc");
        testutil::write_file(path, c.bytes);
        pdfw_context *ctx = pdfw_create();
        testutil::ReportLog log(ctx);
        // The document is opened without a file name, so no output is written and none is checked.
        ASSERT_EQ(pdfw_open_file(ctx, nullptr), 1);
        // As in the first test, the lookup may use only the registered file and not a host font of
        // that name.
        ctx->no_host_fonts = 1;
        pdfw_add_resource(ctx, "FontOutline", "Broken Face", path.c_str(), nullptr);
        // The embed flag is 0, so refusal must happen when the collection is read, not later when
        // the font is embedded.
        EXPECT_EQ(pdfw_findfont(ctx, "Broken Face", "winansi", 0), -1);
        // No page was begun, so the context is freed without closing the document.
        pdfw_free_tables(ctx);
        pdfw_delete(ctx);
        // Other reports are allowed here, unlike in the first test; only the presence of one
        // file-kind report naming a font collection is required.
        bool said = false;
        for (const Report &r : log.reports)
            said = said || (r.kind == PDFW_REPORT_FILE && r.text.find("font collection") != std::string::npos);
        EXPECT_TRUE(said);
    }
}

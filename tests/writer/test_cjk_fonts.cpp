// Installed CJK fonts with real installed faces: the character set chosen
// for each face, the predefined CMap and character collection that go with
// it (read back by pdftotext and drawn by MuPDF), and embedded faces whose
// subset holds exactly the glyphs of the characters shown (fontTools).

#include <gtest/gtest.h>

#include <ctype.h>
#include <iconv.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "pdfw_document.h"
#include "pdfw_fonts_api.h"
#include "pdfw_textops.h"
#include "pdfw_truetype.h"
#include "platform/fonts/host_fonts.h"
#include "report_log.h"
#include "test_util.h"

namespace {

using testutil::Report;

// A document written to a file, its reports collected.
struct Doc {
    pdfw_context *ctx = nullptr;
    testutil::ReportLog log;
    std::vector<Report> &reports = log.reports;
    explicit Doc(const std::string &file)
    {
        ctx = pdfw_create();
        log.attach(ctx);
        EXPECT_EQ(pdfw_open_file(ctx, file.c_str()), 1);
    }
    void close()
    {
        if (ctx) {
            pdfw_close_document(ctx);
            pdfw_free_tables(ctx);
            log.detach(ctx);
            pdfw_delete(ctx);
            ctx = nullptr;
        }
    }
    ~Doc() { close(); }
    std::string all() const
    {
        std::string s;
        for (const Report &r : reports)
            s += std::to_string(r.kind) + ": " + r.text + "\n";
        return s;
    }
};

// UTF-8 text in a code page, converted by the C library.
std::string encode(const std::string &utf8, const char *code_page)
{
    iconv_t cd = iconv_open(code_page, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string out(utf8.size() * 4, '\0');
    char *in = const_cast<char *>(utf8.data());
    size_t in_left = utf8.size(), out_left = out.size();
    char *to = &out[0];
    size_t r = iconv(cd, &in, &in_left, &to, &out_left);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return {};
    out.resize(out.size() - out_left);
    return out;
}

// The text without white space (pdftotext may break or space it).
std::string squeezed(const std::string &text)
{
    std::string out;
    for (char c : text)
        if (!isspace(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

std::string pdftotext(const std::string &pdf)
{
    return testutil::run("pdftotext -enc UTF-8 " + testutil::quote(pdf) + " -").output;
}

// Dark pixels of page 1 drawn by MuPDF at 72 dpi; -1 when it fails.  The
// renderer's messages go to *messages.
int ink(const std::string &pdf, const testutil::TempDir &dir, std::string *messages)
{
    std::string pgm = dir.file("page.pgm");
    testutil::CommandResult r =
        testutil::run("mutool draw -q -r 72 -c gray -o " + testutil::quote(pgm) + " " + testutil::quote(pdf) + " 1");
    *messages = r.output;
    if (r.exit_code != 0)
        return -1;
    std::string image = testutil::read_file(pgm);
    size_t at = 0;
    for (int fields = 0; fields < 4 && at < image.size(); ++fields) {
        while (at < image.size() && isspace(static_cast<unsigned char>(image[at])))
            ++at;
        while (at < image.size() && !isspace(static_cast<unsigned char>(image[at])))
            ++at;
    }
    ++at;
    int dark = 0;
    for (size_t i = at; i < image.size(); ++i)
        dark += static_cast<unsigned char>(image[i]) < 128;
    return dark;
}

bool have_checkers()
{
    return testutil::have_tool("pdftotext") && testutil::have_tool("mutool") && testutil::have_tool("qpdf") &&
        testutil::run_python("import pikepdf, fontTools").exit_code == 0;
}

bool installed(const char *face)
{
    hostfont *f = hostfont_open(face, HOSTFONT_EXACT);
    hostfont_close(f);
    return f != nullptr;
}

// One line of text in an installed font at 24 points; the font's charset
// goes to *charset.
void write_line(const std::string &path, const char *face, int embed, const std::string &bytes, int *charset)
{
    Doc doc(path);
    int font = pdfw_find_host_font(doc.ctx, face, embed);
    ASSERT_GE(font, 0) << face;
    *charset = pdfw_font_at(doc.ctx, font)->charset;
    pdfw_begin_page(doc.ctx, 400, 100, 0);
    pdfw_set_font(doc.ctx, font, 24);
    pdfw_set_text_pos(doc.ctx, 20, 40);
    pdfw_show(doc.ctx, bytes.c_str());
    pdfw_end_page(doc.ctx);
    doc.close();
    EXPECT_TRUE(doc.reports.empty()) << doc.all();
}

struct Face {
    const char *face;
    int charset;
    const char *cmap;
    const char *ordering;
    int supplement;
    const char *code_page;
    const char *text;  // UTF-8
};

// Faces of every set: the Noto faces list JIS among their code pages (and
// the Chinese and Korean ones also the other sets), WenQuanYi lists all
// four; IPA Gothic is a Japanese font.
const Face kFaces[] = {
    {"Noto Sans CJK SC", 134, "GBK-EUC-H", "GB1", 2, "CP936", "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe4\xbd\x93"},
    {"Noto Sans CJK TC", 136, "ETen-B5-H", "CNS1", 0, "CP950", "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe9\xab\x94"},
    {"Noto Serif CJK KR", 129, "KSCms-UHC-H", "Korea1", 1, "CP949",
     "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4\xea\xb8\x80\xea\xbc\xb4"},
    {"Noto Sans CJK JP", 128, "90ms-RKSJ-H", "Japan1", 2, "CP932",
     "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x96\x87\xe5\xad\x97"},
    {"WenQuanYi Zen Hei", 134, "GBK-EUC-H", "GB1", 2, "CP936",
     "\xe6\x96\x87\xe6\xb3\x89\xe9\xa9\xbf\xe6\xad\xa3\xe9\xbb\x91"},
    {"IPAGothic", 128, "90ms-RKSJ-H", "Japan1", 2, "CP932",
     "\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf\xe4\xbd\x93"},
};

}  // namespace

TEST(InstalledCjkFont, CharsetCmapAndCollectionOfRealFaces)
{
    if (!have_checkers())
        GTEST_SKIP() << "pdftotext, mutool, qpdf, pikepdf or fontTools missing";
    int tested = 0;
    for (const Face &f : kFaces) {
        SCOPED_TRACE(f.face);
        if (!installed(f.face)) {
            ADD_FAILURE() << f.face << " is not installed (scripts/install-deps)";
            continue;
        }
        testutil::TempDir dir;
        std::string pdf = dir.file("cjk.pdf");
        std::string bytes = encode(f.text, f.code_page);
        ASSERT_FALSE(bytes.empty());
        int charset = -1;
        write_line(pdf, f.face, 0, bytes, &charset);
        EXPECT_EQ(charset, f.charset);
        testutil::CommandResult check = testutil::run("qpdf --check " + testutil::quote(pdf));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        testutil::CommandResult r = testutil::run_python(
            "import pikepdf,sys\np=pikepdf.open(sys.argv[1])\n"
            "f=[v for k,v in p.pages[0].Resources.Font.items()][0]\nd=f.DescendantFonts[0]\n"
            "print(f.Encoding, d.CIDSystemInfo.Registry, d.CIDSystemInfo.Ordering, int(d.CIDSystemInfo.Supplement), "
            "int(d.WinCharSet))",
            testutil::quote(pdf));
        EXPECT_EQ(r.output,
                  std::string("/") + f.cmap + " Adobe " + f.ordering + " " + std::to_string(f.supplement) + " " +
                      std::to_string(f.charset) + "\n");
        EXPECT_EQ(squeezed(pdftotext(pdf)), f.text);
        std::string messages;
        EXPECT_GT(ink(pdf, dir, &messages), 100) << messages;
        ++tested;
    }
    EXPECT_EQ(tested, 6);
}

// The choice among the sets a face serves.
TEST(InstalledCjkFont, CharsetChoiceOrder)
{
    const unsigned J = 1, K = 2, S = 4, T = 8;
    struct Case {
        const char *label;
        unsigned code_pages, languages, region, mac;
        int symbol;
        int charset;
    } cases[] = {
        {"no CJK set", 0, 0, S, S, 0, 0},
        {"symbol font", 0, 0, 0, 0, 1, 2},
        {"name region served", J | S | K, 0, S, 0, 0, 134},
        {"name region Korean over the Macintosh script", J | S | K, J | K | S | T, K, J, 0, 129},
        {"name region not served", J, 0, S, 0, 0, 128},
        {"one covered language", J | S, J, 0, S, 0, 128},
        {"language alone", 0, K, 0, 0, 0, 129},
        {"Macintosh script", J | S | K | T, J | S | K | T, 0, T, 0, 136},
        {"Macintosh script not served", J | K, 0, 0, S, 0, 129},
        {"fixed order: simplified first", J | K | S | T, 0, 0, 0, 0, 134},
        {"fixed order: traditional before Korean", J | K | T, 0, 0, 0, 0, 136},
        {"fixed order: Korean before Japanese", J | K, 0, 0, 0, 0, 129},
        {"Japanese alone", J, 0, 0, 0, 0, 128},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hostfont_choose_charset(c.code_pages, c.languages, c.region, c.mac, c.symbol), c.charset) << c.label;
}

// Embedded installed CJK fonts with TrueType outlines: the text shown is
// recorded, so the subset holds the glyph of each character once, in order
// of first use, equal to the installed font's glyph.
TEST(InstalledCjkFont, EmbeddedSubsetHoldsTheGlyphsShown)
{
    if (!have_checkers())
        GTEST_SKIP() << "pdftotext, mutool, qpdf, pikepdf or fontTools missing";
    struct Case {
        const char *face;
        const char *code_page;
        const char *text;  // UTF-8, with repeated characters
        const char *subset;  // fontTools' description of the subset
    } cases[] = {
        {"IPAGothic", "CP932", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x97\xa5\xe6\x9c\xac",
         "glyphs 5 chars 4\nnotdef same\n0 same\n1 same\n2 same\n3 same\n"},
        {"WenQuanYi Zen Hei", "CP936", "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe4\xb8\xad",
         "glyphs 4 chars 3\nnotdef same\n0 same\n1 same\n2 same\n"},
    };
    const char kDescribe[] = R"PY(
import sys, io, logging, pikepdf
logging.disable(logging.WARNING)  # the subset's head table is padded to 56 bytes
from fontTools.ttLib import TTFont, TTCollection
p = pikepdf.open(sys.argv[1])
font = [v for k, v in p.pages[0].Resources.Font.items()][0]
data = font.DescendantFonts[0].FontDescriptor.FontFile2.read_bytes()
sub = TTFont(io.BytesIO(data))
path, index = sys.argv[2], int(sys.argv[3])
orig = TTCollection(path).fonts[index] if path.endswith('.ttc') else TTFont(path)
text = sys.argv[4]
chars = []
for ch in text:
    if ch not in chars:
        chars.append(ch)
print('glyphs', sub['maxp'].numGlyphs, 'chars', len(chars))
cmap = orig.getBestCmap()
order = sub.getGlyphOrder()
a = sub['glyf'][order[0]]; b = orig['glyf'][orig.getGlyphOrder()[0]]
print('notdef', 'same' if a.numberOfContours == b.numberOfContours else 'differs')
for i, ch in enumerate(chars):
    mine = sub['glyf'][order[i + 1]]
    theirs = orig['glyf'][cmap[ord(ch)]]
    same = mine.numberOfContours == theirs.numberOfContours and mine.numberOfContours > 0 and \
        list(mine.coordinates) == list(theirs.coordinates)
    print(i, 'same' if same else 'differs')
)PY";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.face);
        hostfont *host = hostfont_open(c.face, HOSTFONT_EXACT);
        if (!host) {
            ADD_FAILURE() << c.face << " is not installed (scripts/install-deps)";
            continue;
        }
        std::string file = hostfont_file(host);
        int index = hostfont_face_index(host);
        hostfont_close(host);
        testutil::TempDir dir;
        std::string pdf = dir.file("subset.pdf");
        int charset = -1;
        write_line(pdf, c.face, 1, encode(c.text, c.code_page), &charset);
        testutil::CommandResult check = testutil::run("qpdf --check " + testutil::quote(pdf));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        testutil::CommandResult fonts = testutil::run("pdffonts " + testutil::quote(pdf) + " | tr -s ' '");
        EXPECT_NE(fonts.output.find(" CID TrueType Identity-H yes yes yes "), std::string::npos) << fonts.output;
        EXPECT_EQ(squeezed(pdftotext(pdf)), c.text);
        std::string messages;
        EXPECT_GT(ink(pdf, dir, &messages), 100);
        // MuPDF finds nothing wrong with the program.
        EXPECT_EQ(messages.find("error"), std::string::npos) << messages;
        EXPECT_EQ(messages.find("hmtx"), std::string::npos) << messages;
        testutil::CommandResult r = testutil::run_python(kDescribe,
                                                         testutil::quote(pdf) + " " + testutil::quote(file) + " " +
                                                             std::to_string(index) + " " + testutil::quote(c.text));
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_NE(r.output.find(c.subset), std::string::npos) << r.output;
    }
}

// A CID-keyed CFF program (the Noto CJK faces) cannot be the program of a
// font of single-byte codes: asked for with embedding, such a face is
// reported and written without its program, and its text still reads and
// draws.  Through a font file, through an installed face loaded as a simple
// font, and as an installed CJK face (which has no TrueType outlines to cut a
// subset from).
TEST(InstalledCjkFont, CidKeyedCffFaceIsReportedAndNotEmbedded)
{
    if (!have_checkers() || !testutil::have_tool("pdffonts"))
        GTEST_SKIP() << "pdffonts, pdftotext, mutool, qpdf, pikepdf or fontTools missing";
    const char kNotoFile[] = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    if (!installed("Noto Sans CJK JP") || access(kNotoFile, R_OK) != 0) {
        ADD_FAILURE() << "Noto Sans CJK is not installed (scripts/install-deps)";
        return;
    }
    const std::string japanese = encode("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "CP932");
    struct Case {
        const char *label;
        int source;  // 0 font file, 1 installed through findfont, 2 installed CJK face
        std::string text;
        const char *shown;  // UTF-8
    } cases[] = {
        {"font file", 0, "Hello", "Hello"},
        {"installed, simple", 1, "Hello", "Hello"},
        {"installed CJK face", 2, japanese, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        testutil::TempDir dir;
        std::string pdf = dir.file("cff.pdf");
        Doc doc(pdf);
        int font = -1;
        if (c.source == 0) {
            doc.ctx->no_host_fonts = 1;
            pdfw_add_resource(doc.ctx, "FontOutline", "Noto Sans CJK JP", kNotoFile, nullptr);
            font = pdfw_findfont(doc.ctx, "Noto Sans CJK JP", "winansi", 1);
        } else if (c.source == 1) {
            font = pdfw_findfont(doc.ctx, "Noto Sans CJK JP", "winansi", 1);
        } else {
            font = pdfw_find_host_font(doc.ctx, "Noto Sans CJK JP", 1);
        }
        ASSERT_GE(font, 0) << doc.all();
        EXPECT_EQ(pdfw_font_at(doc.ctx, font)->kind, PDFW_FONT_TYPE1C);
        pdfw_begin_page(doc.ctx, 400, 100, 0);
        pdfw_set_font(doc.ctx, font, 24);
        pdfw_set_text_pos(doc.ctx, 20, 40);
        pdfw_show(doc.ctx, c.text.c_str());
        pdfw_end_page(doc.ctx);
        doc.close();
        ASSERT_EQ(doc.reports.size(), 1u) << doc.all();
        EXPECT_EQ(doc.reports[0].kind, PDFW_REPORT_WARNING);
        EXPECT_NE(doc.reports[0].text.find("not embedded"), std::string::npos) << doc.all();
        testutil::CommandResult check = testutil::run("qpdf --check " + testutil::quote(pdf));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        std::string fonts = testutil::run("pdffonts " + testutil::quote(pdf) + " | tr -s ' '").output;
        EXPECT_NE(fonts.find(" no no "), std::string::npos) << fonts;  // not embedded, no subset
        EXPECT_EQ(fonts.find(" yes "), std::string::npos) << fonts;
        EXPECT_EQ(testutil::read_file(pdf).find("/FontFile3"), std::string::npos);
        EXPECT_EQ(squeezed(pdftotext(pdf)), c.shown);
        std::string messages;
        EXPECT_GT(ink(pdf, dir, &messages), 100) << messages;
    }
}

// A font that no page selects is not written (an embedded CJK face loaded
// but never shown would otherwise be a subset of no characters); the fonts
// the pages use are.
TEST(InstalledCjkFont, FontNoPageUsesIsLeftOut)
{
    if (!have_checkers() || !testutil::have_tool("pdffonts"))
        GTEST_SKIP() << "pdffonts, pdftotext, mutool, qpdf, pikepdf or fontTools missing";
    if (!installed("IPAGothic") || !installed("DejaVu Sans")) {
        ADD_FAILURE() << "IPAGothic or DejaVu Sans is not installed (scripts/install-deps)";
        return;
    }
    testutil::TempDir dir;
    std::string pdf = dir.file("unused.pdf");
    Doc doc(pdf);
    int cjk = pdfw_find_host_font(doc.ctx, "IPAGothic", 1);
    int unused = pdfw_find_host_font(doc.ctx, "DejaVu Sans", 1);
    int used = pdfw_findfont(doc.ctx, "Helvetica", "winansi", 0);
    ASSERT_GE(cjk, 0);
    ASSERT_GE(unused, 0);
    ASSERT_GE(used, 0);
    pdfw_begin_page(doc.ctx, 400, 100, 0);
    pdfw_set_font(doc.ctx, used, 24);
    pdfw_set_text_pos(doc.ctx, 20, 40);
    pdfw_show(doc.ctx, "Only Helvetica");
    pdfw_end_page(doc.ctx);
    doc.close();
    EXPECT_TRUE(doc.reports.empty()) << doc.all();
    testutil::CommandResult check = testutil::run("qpdf --check " + testutil::quote(pdf));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    testutil::CommandResult r = testutil::run_python(
        "import pikepdf, sys\np = pikepdf.open(sys.argv[1])\n"
        "print(sorted(str(o.BaseFont) for o in p.objects if isinstance(o, pikepdf.Dictionary) and o.get('/Type') == "
        "'/Font'))",
        testutil::quote(pdf));
    EXPECT_EQ(r.output, "['/Helvetica']\n");
}

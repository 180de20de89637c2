// Font resources: the pages' /Font entries and their merge into existing
// resources, the font objects written at close (exact bytes of the standard,
// full Type 1, encoding, descriptor and CID forms), Type 1 programs embedded
// from PFA and PFB files, encrypted documents, all read back by qpdf,
// pikepdf, pdffonts, pdftotext and mutool.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "font_test_util.h"
#include "pdfw_document.h"
#include "pdfw_fontres.h"
#include "pdfw_fonts.h"
#include "pdfw_graphics.h"
#include "pdfw_textops.h"
#include "report_log.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using fonttest::dark_pixels;
using fonttest::Gray;
using fonttest::render;

// ---- font sources of the tests: AFM files and font files by name ---------------

std::map<std::string, std::string> g_afm;  // font name -> AFM path
// Exercises the font resource writer from selection to the written file. Each test builds a
// document through Doc, selects fonts with pdfw_findfont, draws text, closes the document, and
// then checks the written bytes with object_text, number_after and with_tag. Most tests then read
// the file back with qpdf, pdftotext, pdffonts, pikepdf scripts or mutool. AFM metrics and outline
// files reach the writer through kTestSources, whose finder looks names up in the global g_afm and
// g_outline maps, so a test fills those maps before pdfw_findfont and clears them after closing.
// Several tests run their byte checks first and skip only the reader checks when the tools are
// absent.
std::map<std::string, std::string> g_outline;  // font name -> PFA / PFB path

const char *test_find_resource(pdfw_context *, const char *category, const char *key, int)
{
    // Any category other than FontAFM picks g_outline here; the next check then returns null for
    // every category except the two known ones.
    const auto &table = strcmp(category, "FontAFM") == 0 ? g_afm : g_outline;
    if (strcmp(category, "FontAFM") != 0 && strcmp(category, "FontOutline") != 0)
        return nullptr;
    // Lookup is by exact font name and an absent name gives null. The returned c_str stays valid
    // because every test clears the maps only after closing the document that uses them.
    auto it = table.find(key);
    return it == table.end() ? nullptr : it->second.c_str();
}

// Fills the record from an AFM file read by the tests' own reader.
int test_load_afm(pdfw_context *ctx, pdfw_font *font, const char *, int encoding_index, const char *path)
{
    // Builds the record from fonttest::read_afm and returns 0 before touching the record when the
    // AFM cannot be read. Widths are filled for all 256 codes. With an encoding object, each
    // code's glyph name is looked up in the AFM. Without one, the AFM's own code-to-name table is
    // used. Any code whose glyph has no width gets the width of space.
    fonttest::Afm afm = fonttest::read_afm(path);
    if (!afm.ok)
        return 0;
    pdfw_init_font_record(font);
    font->name = pdfw_strdup(ctx, afm.font_name.c_str());
    font->encoding_index = encoding_index;
    // The encoding name later decides the symbolic flag: the FontFlags cases show FontSpecific
    // giving 4 and AdobeStandardEncoding giving 32.
    font->encoding_name =
        pdfw_strdup(ctx, encoding_index == PDFW_ENC_BUILTIN ? "FontSpecific" : "AdobeStandardEncoding");
    font->ascent = afm.ascender;
    font->descent = afm.descender;
    font->cap_height = afm.cap_height;
    font->x_height = afm.x_height;
    font->italic_angle = afm.italic_angle;
    font->fixed_pitch = afm.fixed;
    font->underline_position = afm.underline_position;
    font->underline_thickness = afm.underline_thickness;
    for (int i = 0; i < 4; ++i)
        font->bbox[i] = afm.bbox[i];
    // A fixed StemV of 85 for every AFM-loaded font; the full-form test expects exactly /StemV 85
    // in the descriptor.
    font->stem_v = 85;
    int space = afm.width_of_name("space");
    const pdfw_encoding *e = pdfw_font_encoding(ctx, encoding_index);
    for (int code = 0; code < 256; ++code) {
        int w = -1;
        if (e) {
            const char *glyph = pdfw_encoding_glyph(e, code);
            w = glyph ? afm.width_of_name(glyph) : -1;
        } else {
            auto it = afm.by_code.find(code);
            w = it == afm.by_code.end() ? -1 : afm.width_of_name(it->second);
        }
        // A negative w marks a glyph without a width, so such a code is written with the space
        // width rather than -1.
        font->widths[code] = w < 0 ? space : w;
    }
    // Flags are derived last, after the encoding name, italic angle, fixed pitch and stem are set,
    // because the FontFlags cases show the result depends on those fields.
    pdfw_set_font_flags(ctx, font);
    // Nonzero only when both duplicated strings were obtained.
    return font->name && font->encoding_name;
}

// Positional callback table: the first slot is the resource finder and the third the AFM loader,
// and every other slot is null. The one instance is installed in every Doc.
const pdfw_font_sources kTestSources = {test_find_resource, nullptr, test_load_afm, nullptr, nullptr, nullptr, nullptr};

// Folder of the URW base-35 Type 1 fonts; tests needing them skip when have_urw finds the
// NimbusSans program or AFM absent.
const char *kUrw = "/usr/share/fonts/type1/urw-base35/";

std::string urw(const std::string &file) { return std::string(kUrw) + file; }

bool have_urw() { return fs::exists(urw("NimbusSans-Regular.t1")) && fs::exists(urw("NimbusSans-Regular.afm")); }

// ---- documents -------------------------------------------------------------------

// A document written to a file of the test's folder, with the reports sent
// after its opening (the log outlives the context; embed_document keeps it).
struct Doc {
    // Owned context, set to null by close so the destructor does not delete it a second time.
    pdfw_context *ctx = nullptr;
    std::string path;
    // Shared so the reports stay readable after the Doc and its context are gone, as
    // embed_document relies on.
    std::shared_ptr<testutil::ReportLog> log = std::make_shared<testutil::ReportLog>();
    Doc(const testutil::TempDir &dir, const std::string &name, int version = 14, int compression = 0)
    {
        path = dir.file(name);
        ctx = pdfw_create();
        log->attach(ctx);
        // The version is set before the file is opened and the compression after it; the font
        // sources are installed before any pdfw_findfont can need them.
        ctx->version = version;
        // EXPECT rather than ASSERT because a constructor cannot return early; a failed open still
        // leaves a context for the destructor.
        EXPECT_EQ(pdfw_open_file(ctx, path.c_str()), 1);
        ctx->compression = compression;
        pdfw_set_font_sources(ctx, &kTestSources);
        log->clear();
    }
    ~Doc()
    {
        // A Doc left behind by a failing assertion is deleted without pdfw_close_document, so none
        // of the close-time objects are written in that case.
        if (ctx)
            pdfw_delete(ctx);
    }
    void close()
    {
        // Closing writes the outstanding objects, the font objects among them, before the context
        // is freed.
        pdfw_close_document(ctx);
        pdfw_delete(ctx);
        ctx = nullptr;
    }
    // The tag that goes inside resource names, as in /F<tag>0 for font index 0; expected texts
    // build their names from it.
    std::string tag() const { return ctx->resource_tag; }
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;
};

// Selects the font index at the given size, sets the text position and shows the text; tests that
// need an explicit byte count call pdfw_show_text instead.
void line(pdfw_context *ctx, int font, float size, float x, float y, const std::string &text)
{
    pdfw_set_font(ctx, font, size);
    pdfw_set_text_pos(ctx, x, y);
    pdfw_show(ctx, text.c_str());
}

bool tools()
{
    // All three readers are needed together, and tests skip their reader checks when any one is
    // absent.
    return testutil::have_tool("qpdf") && testutil::have_tool("pdftotext") && testutil::have_tool("pdffonts");
}

void expect_qpdf_ok(const std::string &path, const std::string &password = "")
{
    // qpdf --check must exit 0 and print no WARNING; a non-empty password is passed quoted.
    std::string cmd = "qpdf --check ";
    if (!password.empty())
        cmd += "--password=" + testutil::quote(password) + " ";
    auto r = testutil::run(cmd + testutil::quote(path));
    EXPECT_EQ(r.exit_code, 0) << path << "\n" << r.output;
    EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
}

std::string pdftotext(const std::string &path, const std::string &password = "")
{
    // Writes UTF-8 to standard output ('-'), so the result is the page text; expected Latin-1
    // strings go through latin1_to_utf8 before comparing.
    std::string cmd = "pdftotext -enc UTF-8 ";
    if (!password.empty())
        cmd += "-upw " + testutil::quote(password) + " ";
    return testutil::run(cmd + testutil::quote(path) + " -").output;
}

// pdffonts rows by font name: "type|encoding|emb".
std::map<std::string, std::string> pdffonts(const std::string &path, const std::string &password = "")
{
    std::string cmd = "pdffonts ";
    if (!password.empty())
        cmd += "-upw " + testutil::quote(password) + " ";
    auto r = testutil::run(cmd + testutil::quote(path));
    std::map<std::string, std::string> rows;
    std::istringstream in(r.output);
    std::string row;
    // The first line is the column header and the second the rule of dashes, and both are consumed
    // before the data rows.
    std::getline(in, row);
    std::string rule;
    std::getline(in, rule);
    // Column widths from the rule line: "----- ----- ..."
    std::vector<std::pair<size_t, size_t>> columns;
    // Each run of dashes is one column, stored as start and width. A rule of '----- ---- --' gives
    // (0,5), (6,4) and (11,2). Fixed positions are needed because values such as 'Type 1' contain
    // blanks.
    for (size_t i = 0; i < rule.size();) {
        size_t j = rule.find(' ', i);
        if (j == std::string::npos)
            j = rule.size();
        columns.emplace_back(i, j - i);
        i = j + 1;
    }
    // Cuts column c out of a row and strips trailing blanks; a column starting past the row's end
    // gives an empty string instead of reaching substr.
    auto field = [&](const std::string &r2, size_t c) {
        if (c >= columns.size() || columns[c].first >= r2.size())
            return std::string();
        std::string f = r2.substr(columns[c].first, columns[c].second);
        while (!f.empty() && f.back() == ' ')
            f.pop_back();
        return f;
    };
    while (std::getline(in, row))
        rows[field(row, 0)] = field(row, 1) + "|" + field(row, 2) + "|" + field(row, 3);
    return rows;
}

// The font program stream of the first font with a /FontFile, as raw
// (decrypted, not decoded) and decoded bytes, with its three lengths.
struct FontFile {
    // raw is the stream after decryption but before its filters; decoded is after both.
    std::string raw, decoded;
    // The stream's /Length1, /Length2 and /Length3, left at -1 until read.
    long length1 = -1, length2 = -1, length3 = -1;
    // The /Filter as printed by pikepdf, or 'none' when the stream has none.
    std::string filter;
    // Stays false when no descriptor with /FontFile exists or the script wrote no info file.
    bool found = false;
};

FontFile read_font_file(const std::string &path, const testutil::TempDir &dir, const std::string &password = "")
{
    FontFile f;
    // Three scratch files in dir receive the raw bytes, the decoded bytes and one line of lengths
    // and filter.
    std::string raw = dir.file("fontfile.raw"), decoded = dir.file("fontfile.dec"), info = dir.file("fontfile.txt");
    // The script stops at the first descriptor holding /FontFile. sys.argv[5] is the password; the
    // empty default opens unencrypted files.
    auto r = testutil::run_python(
        "import pikepdf,sys\n"
        "p=pikepdf.open(sys.argv[1],password=sys.argv[5])\n"
        "for o in p.objects:\n"
        "    if isinstance(o,pikepdf.Dictionary) and o.get('/Type')=='/FontDescriptor' and '/FontFile' in o:\n"
        "        s=o.FontFile\n"
        "        open(sys.argv[2],'wb').write(s.read_raw_bytes())\n"
        "        open(sys.argv[3],'wb').write(s.read_bytes())\n"
        "        open(sys.argv[4],'w').write('%d %d %d %s' % "
        "(s.Length1,s.Length2,s.Length3,str(s.get('/Filter','none'))))\n"
        "        break\n",
        testutil::quote(path) + " " + testutil::quote(raw) + " " + testutil::quote(decoded) + " " +
            testutil::quote(info) + " " + testutil::quote(password));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // The info file is written only when a /FontFile was found, so its absence leaves found false.
    if (!fs::exists(info))
        return f;
    std::istringstream in(testutil::read_file(info));
    in >> f.length1 >> f.length2 >> f.length3 >> f.filter;
    f.raw = testutil::read_file(raw);
    f.decoded = testutil::read_file(decoded);
    f.found = true;
    // Removing the info file matters because embed_document reuses one folder for many documents:
    // a later document without a program must not read these leftover lengths.
    fs::remove(info);
    return f;
}

// One object's text as written ("N 0 obj ... endobj "), found by its header.
std::string object_text(const std::string &file, long number)
{
    // The header includes ' 0 obj ', so only generation 0 objects are matched.
    std::string head = std::to_string(number) + " 0 obj ";
    size_t at = 0;
    while ((at = file.find(head, at)) != std::string::npos) {
        // A match counts only at the start of the file or after a blank or line end, so a search
        // for 12 does not stop inside '112 0 obj '. Other matches are passed by advancing one
        // byte.
        if (at == 0 || file[at - 1] == ' ' || file[at - 1] == '\r' || file[at - 1] == '\n')
            break;
        ++at;
    }
    if (at == std::string::npos)
        return "";
    size_t end = file.find("endobj ", at);
    // end + 7 keeps 'endobj ' itself, so the result ends exactly as the expected strings do.
    return end == std::string::npos ? "" : file.substr(at, end + 7 - at);
}

// The number right after the first occurrence of key in text, or -1.
long number_after(const std::string &text, const std::string &key)
{
    size_t at = text.find(key);
    // atol reads the digits right after the key: key '/Encoding ' in '/Encoding 12 0 R' gives 12.
    // A key followed by no digits gives 0, not -1.
    return at == std::string::npos ? -1 : atol(text.c_str() + at + key.size());
}

std::string with_tag(const std::string &text, const std::string &tag)
{
    // Each '@' becomes the whole tag, so '/F@0' with tag 'ab' becomes '/Fab0'; other characters
    // are copied as they are.
    std::string out;
    for (char c : text)
        out += c == '@' ? tag : std::string(1, c);
    return out;
}

// Latin-1 bytes of the sentence. Readers return UTF-8, so comparisons convert it with
// latin1_to_utf8, and the MacRoman entry of the standard-font test expects this same text.
const std::string kLatin = "Gr\xF6\xDF"
                           "e caf\xE9";

}  // namespace

// ---- page resources and short forms ---------------------------------------------------

TEST(FontRes, StampFontIsOneShortObject)
{
    testutil::TempDir dir;
    Doc doc(dir, "times.pdf");
    // The first font selected in a document gets index 0, which is also the number in its /F
    // resource name below.
    int font = pdfw_findfont(doc.ctx, "Times-Roman", "host", 0);
    ASSERT_EQ(font, 0);
    // The object number is reserved at selection; the object itself is written at close.
    long object = doc.ctx->fonts[font].object;
    std::string tag = doc.tag();
    pdfw_begin_page(doc.ctx, 612, 792, 0);
    line(doc.ctx, font, 12, 72, 700, "Stamp");
    pdfw_end_page(doc.ctx);
    doc.close();
    EXPECT_TRUE(doc.log->empty()) << doc.log->describe();

    std::string file = testutil::read_file(doc.path);
    // A standard font with the host encoding becomes this single dictionary naming
    // /WinAnsiEncoding. The three absence checks below confirm that no descriptor, widths or
    // encoding object is written.
    EXPECT_EQ(object_text(file, object),
              std::to_string(object) +
                  " 0 obj  <</Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding /BaseFont /Times-Roman >> endobj ");
    // The page resources list /ProcSet and then /Font with the one entry; '@' is replaced by the
    // context's tag.
    EXPECT_NE(
        file.find(with_tag("/ProcSet[/PDF /Text] /Font <</F@0 " + std::to_string(object) + " 0 R >> >> endobj ", tag)),
        std::string::npos);
    EXPECT_EQ(file.find("/FontDescriptor"), std::string::npos);
    EXPECT_EQ(file.find("/Widths"), std::string::npos);
    EXPECT_EQ(file.find("/Differences"), std::string::npos);
    // The byte checks above run whether or not the tools exist; only the qpdf check is skipped.
    if (!tools())
        GTEST_SKIP() << "qpdf, pdftotext or pdffonts not available";
    expect_qpdf_ok(doc.path);
}

TEST(FontRes, FontsListedOnThePagesThatUseThem)
{
    testutil::TempDir dir;
    Doc doc(dir, "pages.pdf");
    int times = pdfw_findfont(doc.ctx, "Times-Roman", "host", 0);
    int courier = pdfw_findfont(doc.ctx, "Courier", "host", 0);
    // The third font selected gets index 2 but is never shown on any page.
    int unused = pdfw_findfont(doc.ctx, "Helvetica-Bold", "host", 0);
    ASSERT_EQ(unused, 2);
    // Times on pages 1 and 3 and Courier only on page 2, so each page's /Font dictionary can be
    // checked for holding just the fonts drawn on it.
    for (int page = 1; page <= 3; ++page) {
        pdfw_begin_page(doc.ctx, 300, 300, 0);
        if (page != 2)
            line(doc.ctx, times, 12, 20, 250, "page " + std::to_string(page));
        if (page == 2)
            line(doc.ctx, courier, 10, 20, 250, "courier");
        pdfw_end_page(doc.ctx);
    }
    doc.close();
    if (!tools())
        GTEST_SKIP() << "qpdf, pdftotext or pdffonts not available";
    expect_qpdf_ok(doc.path);
    // For each page the script prints last-key-character=object:BaseFont, which is the font index,
    // object number and name. Its last line counts every /Font dictionary in the file.
    auto r = testutil::run_python(
        "import pikepdf,sys\n"
        "p=pikepdf.open(sys.argv[1])\n"
        "for pg in p.pages:\n"
        "    f=pg.Resources.get('/Font',{})\n"
        "    print(';'.join('%s=%d:%s' % (k[-1], v.objgen[0], v.BaseFont) for k,v in sorted(f.items())))\n"
        "print(len([o for o in p.objects if isinstance(o,pikepdf.Dictionary) and o.get('/Type')=='/Font']))\n",
        testutil::quote(doc.path));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::istringstream in(r.output);
    std::string p1, p2, p3, count;
    std::getline(in, p1);
    std::getline(in, p2);
    std::getline(in, p3);
    std::getline(in, count);
    EXPECT_EQ(p1, p3);  // the same reference on pages 1 and 3
    // '0=' is the Times key (index 0); the '1=' on page 2 is Courier.
    EXPECT_NE(p1.find("0="), std::string::npos) << p1;
    EXPECT_NE(p1.find("/Times-Roman"), std::string::npos) << p1;
    EXPECT_NE(p2.find("1="), std::string::npos) << p2;
    EXPECT_EQ(p2.find("/Times-Roman"), std::string::npos) << p2;
    EXPECT_EQ(count, "2");  // the font never selected is left out: nothing refers to it
}

TEST(FontRes, AllStandardFontsReadBack)
{
    if (!tools())
        GTEST_SKIP() << "qpdf, pdftotext or pdffonts not available";
    testutil::TempDir dir;
    // Compression value 6 here, unlike the 0 default of Doc, so these fonts are also checked in
    // compressed output.
    Doc doc(dir, "core14.pdf", 14, 6);
    g_afm["Helvetica"] = fonttest::afm_dir() + "Helvetica.afm";  // for the macroman entry
    struct Entry {
        const char *name;
        const char *encoding;
        std::string text;
    };
    // Each base-14 name with text holding non-ASCII bytes. Courier-Bold asks for winansi
    // explicitly, and the last entry selects Helvetica a second time in macroman.
    const std::vector<Entry> entries = {
        {"Courier", "host", "Courier " + kLatin},
        {"Courier-Bold", "winansi", "Courier-Bold " + kLatin},
        {"Courier-Oblique", "host", "Courier-Oblique " + kLatin},
        {"Courier-BoldOblique", "host", "Courier-BoldOblique " + kLatin},
        {"Helvetica", "host", "Helvetica " + kLatin},
        {"Helvetica-Bold", "host", "Helvetica-Bold " + kLatin},
        {"Helvetica-Oblique", "host", "Helvetica-Oblique " + kLatin},
        {"Helvetica-BoldOblique", "host", "Helvetica-BoldOblique " + kLatin},
        {"Times-Roman", "host", "Times-Roman " + kLatin},
        {"Times-Bold", "host", "Times-Bold " + kLatin},
        {"Times-Italic", "host", "Times-Italic " + kLatin},
        {"Times-BoldItalic", "host", "Times-BoldItalic " + kLatin},
        // MacRoman bytes of "Größe café": o-dieresis 0x9A, germandbls 0xA7, e-acute 0x8E.
        {"Helvetica", "macroman",
         "MacRoman Gr\x9A\xA7"
         "e caf\x8E"},
    };
    pdfw_begin_page(doc.ctx, 612, 792, 0);
    // Lines step down 30 units from 760, so the 13 entries end at 400, leaving y at 370 for the
    // Symbol and ZapfDingbats line.
    float y = 760;
    for (const Entry &e : entries) {
        int font = pdfw_findfont(doc.ctx, e.name, e.encoding, 0);
        ASSERT_GE(font, 0) << e.name << " " << e.encoding << " " << doc.log->describe();
        line(doc.ctx, font, 14, 40, y, e.text);
        y -= 30;
    }
    // Symbol and ZapfDingbats use their built-in encodings, and their texts are not checked
    // through pdftotext.
    int symbol = pdfw_findfont(doc.ctx, "Symbol", "builtin", 0);
    int dingbats = pdfw_findfont(doc.ctx, "ZapfDingbats", "builtin", 0);
    ASSERT_GE(symbol, 0);
    ASSERT_GE(dingbats, 0);
    line(doc.ctx, symbol, 14, 40, y, "abg");
    line(doc.ctx, dingbats, 14, 200, y, "3456");
    pdfw_end_page(doc.ctx);
    doc.close();
    // Cleared after close because g_afm is global, and the finder must not keep serving this entry
    // to later tests.
    g_afm.clear();
    EXPECT_TRUE(doc.log->empty()) << doc.log->describe();

    expect_qpdf_ok(doc.path);
    std::string text = pdftotext(doc.path);
    for (const Entry &e : entries) {
        std::string want = e.text;
        // The macroman entry holds MacRoman bytes but must read back as the same words as kLatin,
        // so its expected text is rebuilt from kLatin.
        if (std::string(e.encoding) == "macroman")
            want = "MacRoman " + kLatin;
        want = fonttest::latin1_to_utf8(want);
        // The trailing newline requires each entry to come out as a whole line.
        EXPECT_NE(text.find(want + "\n"), std::string::npos) << want << "\n" << text;
    }
    auto fonts = pdffonts(doc.path);
    // Every name here expects WinAnsi, including Courier-Bold, which was selected as winansi
    // rather than host.
    for (const char *name :
         {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Helvetica-Bold", "Helvetica-Oblique",
          "Helvetica-BoldOblique", "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"})
        EXPECT_EQ(fonts[name], "Type 1|WinAnsi|no") << name;
    EXPECT_EQ(fonts["Symbol"], "Type 1|Symbol|no");  // the font's own encoding
    EXPECT_EQ(fonts["ZapfDingbats"], "Type 1|ZapfDingbats|no");
    // Two Helvetica entries: pdffonts lists both under one name; the file
    // holds one in each encoding.
    auto r = testutil::run_python("import pikepdf,sys\n"
                                  "p=pikepdf.open(sys.argv[1])\n"
                                  "print(sorted(str(v.get('/Encoding','-')) for k,v in "
                                  "p.pages[0].Resources.Font.items() if v.BaseFont=='/Helvetica'))\n",
                                  testutil::quote(doc.path));
    // The sorted /Encoding values of the page's two Helvetica dictionaries must be exactly
    // MacRoman and WinAnsi.
    EXPECT_NE(r.output.find("['/MacRomanEncoding', '/WinAnsiEncoding']"), std::string::npos) << r.output;
}

// ---- full Type 1 forms ---------------------------------------------------------------

TEST(FontRes, FullFormBytesWithEncodingObject)
{
    if (!have_urw())
        GTEST_SKIP() << "no URW Type 1 fonts in " << kUrw;
    testutil::TempDir dir;
    Doc doc(dir, "ebcdic.pdf");
    // The AFM supplies metrics for a non-standard name. No outline is registered, and the last
    // pdfw_findfont argument is 0 (embed_document passes 1), so no program is embedded.
    g_afm["NimbusSans-Regular"] = urw("NimbusSans-Regular.afm");
    int font = pdfw_findfont(doc.ctx, "NimbusSans-Regular", "ebcdic", 0);
    ASSERT_GE(font, 0) << doc.log->describe();
    // A copy of the record, because close deletes the context and its fonts array, while the
    // widths are needed afterwards to build the expected text.
    const pdfw_font record = doc.ctx->fonts[font];
    long object = record.object;
    long highest = doc.ctx->highest_object;
    pdfw_begin_page(doc.ctx, 300, 200, 0);
    // "Hello" in EBCDIC: H 0xC8, e 0x85, l 0x93, o 0x96.
    line(doc.ctx, font, 20, 20, 100, "\xC8\x85\x93\x93\x96");
    pdfw_end_page(doc.ctx);
    doc.close();
    g_afm.clear();

    std::string file = testutil::read_file(doc.path);
    (void)highest;
    // Object numbers taken at close, in order: encoding, descriptor.
    std::string font_text = object_text(file, object);
    // Both numbers are read from the written font object; being taken at close, the descriptor
    // number must directly follow the encoding number.
    long encoding = number_after(font_text, "/Encoding "), descriptor = number_after(font_text, "/FontDescriptor ");
    EXPECT_EQ(descriptor, encoding + 1);
    // Expected /Widths: '/Widths[ ', then 16 rows of 16 values, each value preceded by a blank and
    // each row closed by one more blank, then ']  '.
    std::string widths = "/Widths[ ";
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 16; ++column)
            widths += " " + std::to_string(record.widths[row * 16 + column]);
        widths += " ";
    }
    widths += "]  ";
    EXPECT_EQ(object_text(file, object),
              std::to_string(object) +
                  " 0 obj  <</Type /Font /Subtype /Type1 /FirstChar 0 "
                  "/LastChar 255 " +
                  widths + "/Encoding " + std::to_string(encoding) +
                  " 0 R /BaseFont /NimbusSans-Regular /FontDescriptor " + std::to_string(descriptor) +
                  " 0 R >> endobj ");
    std::string enc = object_text(file, encoding);
    std::string notdefs;
    // The Differences array starts at code 0 with 64 .notdef names, one per code from 0 to 63, and
    // the object's opening must match that prefix exactly.
    for (int i = 0; i < 64; ++i)
        notdefs += "/.notdef ";
    EXPECT_EQ(enc.substr(0, enc.find("/Differences[0 ") + 15 + notdefs.size()),
              std::to_string(encoding) + " 0 obj  <</Type /Encoding /Differences[0 " + notdefs);
    // Past the prefix, only two fragments are checked: one from the middle of the table and the
    // end of the array and object.
    EXPECT_NE(enc.find("/.notdef /space /space /acircumflex "), std::string::npos) << enc;
    EXPECT_NE(enc.find("/Udieresis /Ugrave /Uacute /.notdef ] >> endobj "), std::string::npos) << enc;
    std::string desc = object_text(file, descriptor);
    // No /FontFile, because the font was selected without embedding.
    EXPECT_EQ(desc.find("/FontFile"), std::string::npos);
    EXPECT_NE(desc.find("/FontName /NimbusSans-Regular /ItalicAngle 0 /StemV 85 "), std::string::npos) << desc;

    if (!tools())
        GTEST_SKIP() << "qpdf, pdftotext or pdffonts not available";
    expect_qpdf_ok(doc.path);
    EXPECT_EQ(pdftotext(doc.path).substr(0, 6), "Hello\n");
    // pdffonts calls an encoding given by a Differences object 'Custom'.
    EXPECT_EQ(pdffonts(doc.path)["NimbusSans-Regular"], "Type 1|Custom|no");
}

TEST(FontRes, DescriptorBytes)
{
    testutil::TempDir dir;
    Doc doc(dir, "descriptor.pdf");
    pdfw_font font;
    // A record built by hand instead of by pdfw_findfont. The Ascent 800, CapHeight 700 and
    // Descent -200 in the expected bytes come from pdfw_init_font_record, since the test sets none
    // of those fields.
    memset(&font, 0, sizeof font);
    pdfw_init_font_record(&font);
    // A writable array because font.name is a char pointer. The blank and the parentheses must
    // come out escaped in the PDF name.
    char name[] = "My Font(1)";
    font.name = name;
    font.kind = PDFW_FONT_TYPE1;
    // 0x40062 is 262242 in decimal, the form written after /Flags.
    font.flags = 0x40062;
    font.italic_angle = -15.5f;
    // Fractional values are cut toward zero in the expected bytes: -168.7 to -168, 1000.9 to 1000,
    // and -15.5 to -15 for the italic angle.
    font.bbox[0] = -168.7f;
    font.bbox[1] = -218.2f;
    font.bbox[2] = 1000.9f;
    font.bbox[3] = 898;
    font.stem_v = 84;
    font.stem_h = 28;
    font.x_height = 450;
    // These numbers only name the descriptors and the program object they refer to; file_object
    // itself is never written.
    int number = pdfw_alloc_object_number(doc.ctx);
    int file_object = pdfw_alloc_object_number(doc.ctx);
    size_t before = 0;
    // Flushing before pdfw_tell makes the pending output part of the file, so the position marks
    // where the descriptor bytes start and the comparison covers only them.
    pdfw_flush(doc.ctx);
    before = static_cast<size_t>(pdfw_tell(doc.ctx));
    pdfw_write_font_descriptor(doc.ctx, &font, number, file_object);
    // Without StemH, x height and font file.
    font.stem_h = 0;
    font.x_height = 0;
    int plain = pdfw_alloc_object_number(doc.ctx);
    // A file object of -1 leaves out the program key, and with stem_h and x_height at zero their
    // keys are left out too.
    pdfw_write_font_descriptor(doc.ctx, &font, plain, -1);
    // The same record in each further kind picks the program key: TrueType gives /FontFile2 and
    // Type1C gives /FontFile3, while the CID kind writes no program key even though a file object
    // is given.
    font.kind = PDFW_FONT_TRUETYPE;
    int tt = pdfw_alloc_object_number(doc.ctx);
    pdfw_write_font_descriptor(doc.ctx, &font, tt, file_object);
    font.kind = PDFW_FONT_TYPE1C;
    int cff = pdfw_alloc_object_number(doc.ctx);
    pdfw_write_font_descriptor(doc.ctx, &font, cff, file_object);
    font.kind = PDFW_FONT_CIDFONT;
    int other = pdfw_alloc_object_number(doc.ctx);
    pdfw_write_font_descriptor(doc.ctx, &font, other, file_object);
    // Both the library buffer and the C stream are flushed so the file read below holds every byte
    // while the context is still open.
    pdfw_flush(doc.ctx);
    fflush(doc.ctx->stream);
    // Exactly one report, of kind 10, is expected from the five writes.
    EXPECT_EQ(doc.log->kinds(), std::vector<int> {10});
    font.name = nullptr;
    std::string file = testutil::read_file(doc.path).substr(before);
    auto n = [](int v) { return std::to_string(v); };
    // Name escaping in the expected text: the blank becomes #20, '(' becomes #28 and ')' becomes
    // #29.
    EXPECT_EQ(file,
              n(number) +
                  " 0 obj  <</Type /FontDescriptor /Ascent 800 /CapHeight 700 /Descent -200 /Flags 262242 "
                  "/FontBBox[-168 -218 1000 898] /FontName /My#20Font#281#29 /ItalicAngle -15 /StemV 84 "
                  "/StemH 28 /XHeight 450 /FontFile " +
                  n(file_object) + " 0 R >> endobj " + n(plain) +
                  " 0 obj  <</Type /FontDescriptor /Ascent 800 /CapHeight 700 /Descent -200 /Flags 262242 "
                  "/FontBBox[-168 -218 1000 898] /FontName /My#20Font#281#29 /ItalicAngle -15 /StemV 84 >> endobj " +
                  n(tt) +
                  " 0 obj  <</Type /FontDescriptor /Ascent 800 /CapHeight 700 /Descent -200 /Flags 262242 "
                  "/FontBBox[-168 -218 1000 898] /FontName /My#20Font#281#29 /ItalicAngle -15 /StemV 84 /FontFile2 " +
                  n(file_object) + " 0 R >> endobj " + n(cff) +
                  " 0 obj  <</Type /FontDescriptor /Ascent 800 /CapHeight 700 /Descent -200 /Flags 262242 "
                  "/FontBBox[-168 -218 1000 898] /FontName /My#20Font#281#29 /ItalicAngle -15 /StemV 84 /FontFile3 " +
                  n(file_object) + " 0 R >> endobj " + n(other) +
                  " 0 obj  <</Type /FontDescriptor /Ascent 800 /CapHeight 700 /Descent -200 /Flags 262242 "
                  "/FontBBox[-168 -218 1000 898] /FontName /My#20Font#281#29 /ItalicAngle -15 /StemV 84 >> endobj ");
}

TEST(FontRes, FontFlags)
{
    struct Case {
        const char *name;
        const char *encoding;
        int fixed;
        float italic;
        int stem_v;
        int kind;
        // before is the flags value on entry, and want is the value after pdfw_set_font_flags.
        int before;
        int want;
    };
    // Expected values combine the descriptor flag bits: 1 fixed pitch, 4 symbolic, 32 nonsymbolic,
    // 64 italic, 0x20000 small cap and 0x40000 force bold. Slanted has a negative angle, so it
    // gets 32 + 64 = 96, while Upright's positive angle adds nothing. FontSpecific or no encoding
    // name gives 4 in place of 32.
    const Case cases[] = {
        {"Plain", "AdobeStandardEncoding", 0, 0, 80, PDFW_FONT_TYPE1, 0, 32},
        {"Plain", "FontSpecific", 0, 0, 80, PDFW_FONT_TYPE1, 0, 4},
        {"Plain", nullptr, 0, 0, 80, PDFW_FONT_TYPE1, 0, 4},
        {"Mono", "AdobeStandardEncoding", 1, 0, 80, PDFW_FONT_TRUETYPE, 0, 33},
        {"Slanted", "AdobeStandardEncoding", 0, -12, 80, PDFW_FONT_TYPE1C, 0, 96},
        {"Upright", "AdobeStandardEncoding", 0, 12, 80, PDFW_FONT_TYPE1, 0, 32},
        {"Garamond-SmallCaps", "AdobeStandardEncoding", 0, 0, 80, PDFW_FONT_TYPE1, 0, 0x20020},
        {"GaramondSC", "AdobeStandardEncoding", 0, 0, 80, PDFW_FONT_TYPE1, 0, 0x20020},
        {"SCGaramond", "AdobeStandardEncoding", 0, 0, 80, PDFW_FONT_TYPE1, 0, 32},
        {"Garamond-Bold", "AdobeStandardEncoding", 0, 0, 80, PDFW_FONT_MMTYPE1, 0, 0x40020},
        {"Heavy", "AdobeStandardEncoding", 0, 0, 136, PDFW_FONT_TYPE1, 0, 0x40020},
        {"Heavy", "AdobeStandardEncoding", 0, 0, 135, PDFW_FONT_TYPE1, 0, 32},
        {"Kept", "AdobeStandardEncoding", 0, 0, 80, PDFW_FONT_TYPE1, 0x100, 0x120},
        {"CID", "AdobeStandardEncoding", 1, -5, 200, PDFW_FONT_CIDFONT, 0, 0},
    };
    // GaramondSC and Garamond-SmallCaps get small cap but SCGaramond does not. Stem 136 gives
    // force bold but 135 does not. Garamond-Bold gets force bold at stem 80. A preset 0x100 is
    // kept, giving 0x120. The CID kind ends at 0 whatever its pitch, angle or stem.
    for (const Case &c : cases) {
        pdfw_font font;
        // Zeroed first so every field a case does not set is zero.
        memset(&font, 0, sizeof font);
        font.name = const_cast<char *>(c.name);
        font.encoding_name = const_cast<char *>(c.encoding);
        font.fixed_pitch = c.fixed;
        font.italic_angle = c.italic;
        font.stem_v = c.stem_v;
        font.kind = c.kind;
        font.flags = c.before;
        // Called with a null context, so the flags come from the record alone.
        pdfw_set_font_flags(nullptr, &font);
        EXPECT_EQ(font.flags, c.want) << c.name << " " << (c.encoding ? c.encoding : "(none)");
    }
    // A null record must be accepted, and the case passes when this call returns.
    pdfw_set_font_flags(nullptr, nullptr);
}

// ---- CID fonts -----------------------------------------------------------------------

TEST(FontRes, CidFontBytesAndReaders)
{
    testutil::TempDir dir;
    Doc doc(dir, "cid.pdf");
    // A built-in CJK font with a UCS-2 CMap name needs no AFM or outline from the test sources.
    int font = pdfw_findfont(doc.ctx, "STSong-Light", "UniGB-UCS2-H", 0);
    ASSERT_GE(font, 0);
    long object = doc.ctx->fonts[font].object;
    pdfw_begin_page(doc.ctx, 300, 200, 0);
    // "中文" in UCS-2 big-endian.
    pdfw_set_font(doc.ctx, font, 24);
    pdfw_set_text_pos(doc.ctx, 20, 100);
    // An explicit length of 4 bytes, that is, two 2-byte codes.
    pdfw_show_text(doc.ctx, "\x4e\x2d\x65\x87", 4);
    pdfw_end_page(doc.ctx);
    doc.close();
    EXPECT_TRUE(doc.log->empty()) << doc.log->describe();

    std::string file = testutil::read_file(doc.path);
    // The descendant number is read from the Type 0 object and the descriptor number from the
    // descendant, and the two must be consecutive.
    long descendant = number_after(object_text(file, object), "/DescendantFonts[");
    long descriptor = number_after(object_text(file, descendant), "/FontDescriptor ");
    EXPECT_EQ(descriptor, descendant + 1);
    auto n = [](long v) { return std::to_string(v); };
    // The Type 0 /BaseFont joins the font and CMap names with '-'.
    EXPECT_EQ(object_text(file, object),
              n(object) +
                  " 0 obj  <</Type /Font /Subtype /Type0 /BaseFont "
                  "/STSong-Light-UniGB-UCS2-H /Encoding /UniGB-UCS2-H "
                  "/DescendantFonts[" +
                  n(descendant) + " 0 R] >> endobj ");
    EXPECT_EQ(object_text(file, descendant),
              n(descendant) + " 0 obj  <</Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light /FontDescriptor " +
                  n(descriptor) + " 0 R /CIDSystemInfo<</Registry(Adobe)/Ordering(GB1)/Supplement 0>> >> endobj ");
    // Fixed metrics for this font, with /Flags 4 (symbolic) and no program key.
    EXPECT_EQ(object_text(file, descriptor),
              n(descriptor) +
                  " 0 obj  <</Type /FontDescriptor /Ascent 857 /CapHeight 857 /Descent -143 /Flags 4 "
                  "/FontBBox[-250 -143 600 857] /FontName /STSong-Light /ItalicAngle 0 /StemV 91 /StemH 91 "
                  "/XHeight 599 >> endobj ");
    // No per-glyph width array is written for this CID font.
    EXPECT_EQ(file.find("/W["), std::string::npos);

    if (!tools())
        GTEST_SKIP() << "qpdf, pdftotext or pdffonts not available";
    expect_qpdf_ok(doc.path);
    EXPECT_EQ(pdffonts(doc.path)["STSong-Light-UniGB-UCS2-H"], "CID Type 0|UniGB-UCS2-H|no");
    // pdftotext needs poppler's Adobe-GB1 CMap data to map these codes to Unicode, so the text
    // check runs only when that data is installed.
    if (fs::exists("/usr/share/poppler/cMap/Adobe-GB1")) {
        EXPECT_EQ(pdftotext(doc.path).substr(0, 7), "\xE4\xB8\xAD\xE6\x96\x87\n");
    }
}

TEST(FontRes, CidFontNamesInWrittenForm)
{
    testutil::TempDir dir;
    Doc doc(dir, "cidnames.pdf");
    // A built-in Chinese name stays as written; an unexpected name cannot
    // break the dictionary.
    int song = pdfw_findfont(doc.ctx, "#CB#CE#CC#E5", "GBK-EUC-H", 0);
    // A blank, a slash and '#' in a name must each be escaped, '#' included, so that the name's
    // own characters are not read as an escape.
    int odd = pdfw_findfont(doc.ctx, "Odd Name/x#4", "Identity-H", 0);
    ASSERT_GE(song, 0);
    ASSERT_GE(odd, 0);
    long a = doc.ctx->fonts[song].object, b = doc.ctx->fonts[odd].object;
    pdfw_begin_page(doc.ctx, 200, 200, 0);
    line(doc.ctx, song, 12, 10, 100, "\xD6\xD0");
    line(doc.ctx, odd, 12, 10, 50, std::string("\x00\x21", 2));
    pdfw_end_page(doc.ctx);
    doc.close();
    std::string file = testutil::read_file(doc.path);
    // The already escaped name is copied as it stands, its # sequences not escaped again, while
    // the odd name gets #20, #2F and #23.
    EXPECT_NE(object_text(file, a).find("/BaseFont /#CB#CE#CC#E5-GBK-EUC-H /Encoding /GBK-EUC-H "), std::string::npos);
    EXPECT_NE(object_text(file, b).find("/BaseFont /Odd#20Name#2Fx#234-Identity-H /Encoding /Identity-H "),
              std::string::npos)
        << object_text(file, b);
    EXPECT_NE(file.find("/Registry(Adobe)/Ordering(GB1)/Supplement 0>>"), std::string::npos);
    if (!tools())
        GTEST_SKIP() << "qpdf, pdftotext or pdffonts not available";
    expect_qpdf_ok(doc.path);
    auto fonts = pdffonts(doc.path);
    // pdffonts shows the name decoded back to its original characters.
    EXPECT_EQ(fonts["Odd Name/x#4-Identity-H"], "CID Type 0|Identity-H|no");
}

// ---- encrypted documents ----------------------------------------------------------------

TEST(FontRes, EncryptedTextAndCidFontsReadBack)
{
    if (!tools())
        GTEST_SKIP() << "qpdf, pdftotext or pdffonts not available";
    struct Case {
        const char *name;
        int mode;
        int key_length;
    };
    // Key lengths in bytes: 5 for 40-bit RC4, and 16 for 128-bit RC4 and for AES.
    const Case cases[] = {
        {"rc4-40", PDFW_ENCRYPT_RC4, 5}, {"rc4-128", PDFW_ENCRYPT_RC4, 16}, {"aes", PDFW_ENCRYPT_AES, 16}};
    for (const Case &c : cases) {
        testutil::TempDir dir;
        Doc doc(dir, std::string(c.name) + ".pdf", 14, 6);
        // Encryption is set before any font is selected or page written, with owner and user
        // passwords; the readers below open the file with the user password.
        pdfw_set_encryption(doc.ctx, c.mode, 4 | 16, c.key_length, "owner", "user");
        int helvetica = pdfw_findfont(doc.ctx, "Helvetica", "host", 0);
        int song = pdfw_findfont(doc.ctx, "STSong-Light", "UniGB-UCS2-H", 0);
        pdfw_begin_page(doc.ctx, 400, 300, 0);
        line(doc.ctx, helvetica, 14, 20, 250, "Secret " + kLatin);
        pdfw_set_font(doc.ctx, song, 20);
        pdfw_set_text_pos(doc.ctx, 20, 200);
        pdfw_show_text(doc.ctx, "\x4e\x2d\x65\x87", 4);
        pdfw_end_page(doc.ctx);
        doc.close();
        EXPECT_TRUE(doc.log->empty()) << c.name << " " << doc.log->describe();
        std::string file = testutil::read_file(doc.path);
        // Neither the CIDSystemInfo string nor the page text may appear in the file's bytes.
        EXPECT_EQ(file.find("(Adobe)"), std::string::npos) << c.name;
        EXPECT_EQ(file.find("Secret"), std::string::npos) << c.name;

        expect_qpdf_ok(doc.path, "user");
        std::string text = pdftotext(doc.path, "user");
        EXPECT_NE(text.find(fonttest::latin1_to_utf8("Secret " + kLatin)), std::string::npos) << c.name << text;
        if (fs::exists("/usr/share/poppler/cMap/Adobe-GB1")) {
            EXPECT_NE(text.find("\xE4\xB8\xAD\xE6\x96\x87"), std::string::npos) << c.name << text;
        }
        auto r = testutil::run_python("import pikepdf,sys\n"
                                      "p=pikepdf.open(sys.argv[1],password='user')\n"
                                      "for k,f in p.pages[0].Resources.Font.items():\n"
                                      "    if f.Subtype=='/Type0':\n"
                                      "        i=f.DescendantFonts[0].CIDSystemInfo\n"
                                      "        print(str(i.Registry), str(i.Ordering), int(i.Supplement))\n",
                                      testutil::quote(doc.path));
        // After decryption, CIDSystemInfo must read Adobe, GB1, 0, which shows its strings decrypt
        // correctly under every mode.
        EXPECT_EQ(r.output, "Adobe GB1 0\n") << c.name;
        EXPECT_EQ(pdffonts(doc.path, "user")["STSong-Light-UniGB-UCS2-H"], "CID Type 0|UniGB-UCS2-H|no") << c.name;
    }
}

// ---- embedded Type 1 programs ----------------------------------------------------------------

namespace {

// A written document's path, its first font program as read back, and the reports sent while
// writing it.
struct Embedded {
    std::string pdf;
    FontFile file;
    std::shared_ptr<testutil::ReportLog> reports;
};

// A page of text in NimbusSans-Regular embedded from font_path.
Embedded embed_document(const testutil::TempDir &dir, const std::string &name, const std::string &font_path,
                        int mode = PDFW_ENCRYPT_NONE, bool hex = false, const std::string &text = "Embedded " + kLatin)
{
    Embedded e;
    {
        // The inner scope ends the Doc's life once it is closed, and the log survives through
        // e.reports.
        Doc doc(dir, name, 14, 6);
        if (mode != PDFW_ENCRYPT_NONE)
            pdfw_set_encryption(doc.ctx, mode, 4 | 16, 16, "owner", "user");
        // hex_font_files selects the hexadecimal form of the program stream, checked elsewhere as
        // /ASCIIHexDecode.
        doc.ctx->hex_font_files = hex ? 1 : 0;
        g_afm["NimbusSans-Regular"] = urw("NimbusSans-Regular.afm");
        g_outline["NimbusSans-Regular"] = font_path;
        // Both maps are filled before this call, whose last argument 1 asks for the outline
        // registered under the same name to be embedded.
        int font = pdfw_findfont(doc.ctx, "NimbusSans-Regular", "winansi", 1);
        EXPECT_GE(font, 0) << doc.log->describe();
        pdfw_begin_page(doc.ctx, 400, 100, 0);
        line(doc.ctx, font, 24, 20, 40, text);
        pdfw_end_page(doc.ctx);
        doc.close();
        e.pdf = doc.path;
        e.reports = doc.log;
        // Cleared so later documents do not find this outline or AFM.
        g_afm.clear();
        g_outline.clear();
    }
    e.file = read_font_file(e.pdf, dir, mode == PDFW_ENCRYPT_NONE ? "" : "user");
    return e;
}

}  // namespace

TEST(FontRes, EmbeddedType1FromPfbAndPfa)
{
    if (!have_urw() || !tools())
        GTEST_SKIP() << "no URW Type 1 fonts in " << kUrw << ", or no qpdf, pdftotext, pdffonts";
    // split_t1 divides the installed .t1 into clear text, binary portion and trailer. Every file
    // form below is built from these parts, so all expected lengths follow from them.
    fonttest::Type1Parts parts = fonttest::split_t1(testutil::read_file(urw("NimbusSans-Regular.t1")));
    ASSERT_TRUE(parts.ok);
    testutil::TempDir dir;
    std::string pfb = dir.file("font.pfb"), pfb3 = dir.file("font3.pfb"), pfa = dir.file("font.pfa"),
                pfa_lower = dir.file("lower.pfa"), pfa_crlf = dir.file("crlf.pfa"), pfa_cr = dir.file("cr.pfa"),
                pfa_odd = dir.file("odd.pfa");
    // make_pfb with 3 spreads the binary portion over several segments. The PFA variants differ in
    // hex case and line ends (CRLF, CR), and the one made with 63 is the 'pairs across lines'
    // case.
    testutil::write_file(pfb, fonttest::make_pfb(parts));
    testutil::write_file(pfb3, fonttest::make_pfb(parts, 3));
    testutil::write_file(pfa, fonttest::make_pfa(parts));
    testutil::write_file(pfa_lower, fonttest::make_pfa(parts, true));
    testutil::write_file(pfa_crlf, fonttest::make_pfa(parts, false, "\r\n"));
    testutil::write_file(pfa_cr, fonttest::make_pfa(parts, false, "\r"));
    testutil::write_file(pfa_odd, fonttest::make_pfa(parts, true, "\n", 63));

    // PFB: the three portions exactly as in the file.
    Embedded b = embed_document(dir, "pfb.pdf", pfb);
    EXPECT_TRUE(b.reports->empty()) << b.reports->describe();
    ASSERT_TRUE(b.file.found);
    // A PFB program is stored with no filter, its segment bodies joined unchanged.
    EXPECT_EQ(b.file.filter, "none");
    EXPECT_EQ(b.file.length1, static_cast<long>(parts.clear.size()));
    EXPECT_EQ(b.file.length2, static_cast<long>(parts.binary.size()));
    EXPECT_EQ(b.file.length3, static_cast<long>(parts.trailer.size()));
    EXPECT_TRUE(b.file.raw == parts.clear + parts.binary + parts.trailer);
    expect_qpdf_ok(b.pdf);
    EXPECT_EQ(pdffonts(b.pdf)["NimbusSans-Regular"], "Type 1|WinAnsi|yes");
    EXPECT_NE(pdftotext(b.pdf).find(fonttest::latin1_to_utf8("Embedded " + kLatin)), std::string::npos);

    // A binary portion in several segments is the same program.
    Embedded b3 = embed_document(dir, "pfb3.pdf", pfb3);
    EXPECT_TRUE(b3.reports->empty()) << b3.reports->describe();
    EXPECT_TRUE(b3.file.raw == b.file.raw);
    EXPECT_EQ(b3.file.length2, b.file.length2);

    // PFA: text lines with LF ends, the hexadecimal portion in binary form.
    std::string clear = fonttest::lf_lines(parts.clear), trailer = fonttest::lf_lines(parts.trailer);
    struct PfaCase {
        const char *name;
        const std::string *path;
    };
    const PfaCase pfas[] = {
        {"upper", &pfa}, {"lower", &pfa_lower}, {"crlf", &pfa_crlf}, {"cr", &pfa_cr}, {"pairs across lines", &pfa_odd}};
    for (const PfaCase &c : pfas) {
        Embedded a = embed_document(dir, std::string("pfa-") + c.name + ".pdf", *c.path);
        EXPECT_TRUE(a.reports->empty()) << c.name << " " << a.reports->describe();
        ASSERT_TRUE(a.file.found) << c.name;
        EXPECT_EQ(a.file.length1, static_cast<long>(clear.size())) << c.name;
        EXPECT_EQ(a.file.length2, static_cast<long>(parts.binary.size())) << c.name;
        EXPECT_EQ(a.file.length3, static_cast<long>(trailer.size())) << c.name;
        EXPECT_TRUE(a.file.raw == clear + parts.binary + trailer) << c.name;
        expect_qpdf_ok(a.pdf);
    }

    // Rendered by mutool: the embedded program draws the same glyphs as
    // the renderer's own Helvetica (itself a Nimbus Sans).
    if (testutil::have_tool("mutool")) {
        testutil::TempDir dir2;
        Doc doc(dir2, "helvetica.pdf", 14, 6);
        int helvetica = pdfw_findfont(doc.ctx, "Helvetica", "host", 0);
        pdfw_begin_page(doc.ctx, 400, 100, 0);
        line(doc.ctx, helvetica, 24, 20, 40, "Embedded " + kLatin);
        pdfw_end_page(doc.ctx);
        doc.close();
        // Both documents render to images of the same size. The loop below counts pixels where one
        // image is darker than 128 and the other is not.
        Gray embedded = render(b.pdf, dir, "embedded"), builtin = render(doc.path, dir2, "builtin");
        ASSERT_GT(embedded.width, 0);
        ASSERT_EQ(embedded.width, builtin.width);
        ASSERT_EQ(embedded.height, builtin.height);
        int ink = dark_pixels(embedded, 0, 0, embedded.width, embedded.height);
        // More than 400 dark pixels shows that glyphs were actually drawn.
        EXPECT_GT(ink, 400);
        EXPECT_EQ(dark_pixels(embedded, 0, 0, 18, embedded.height), 0);  // nothing left of the text
        int differ = 0;
        for (int y = 0; y < embedded.height; ++y)
            for (int x = 0; x < embedded.width; ++x)
                if ((embedded.at(x, y) < 128) != (builtin.at(x, y) < 128))
                    ++differ;
        // Allowing fewer mismatches than a tenth of the ink tolerates small rasterizing
        // differences between the two programs.
        EXPECT_LT(differ, ink / 10) << "ink " << ink;
    }
}

TEST(FontRes, EmbeddedType1EncryptedAndAsHex)
{
    if (!have_urw() || !tools())
        GTEST_SKIP() << "no URW Type 1 fonts in " << kUrw << ", or no qpdf, pdftotext, pdffonts";
    fonttest::Type1Parts parts = fonttest::split_t1(testutil::read_file(urw("NimbusSans-Regular.t1")));
    ASSERT_TRUE(parts.ok);
    testutil::TempDir dir;
    std::string pfb = dir.file("font.pfb");
    testutil::write_file(pfb, fonttest::make_pfb(parts));
    // The expected decrypted program is the PFB's three portions joined.
    std::string program = parts.clear + parts.binary + parts.trailer;

    for (int mode : {PDFW_ENCRYPT_RC4, PDFW_ENCRYPT_AES}) {
        Embedded e = embed_document(dir, mode == PDFW_ENCRYPT_AES ? "aes.pdf" : "rc4.pdf", pfb, mode);
        EXPECT_TRUE(e.reports->empty()) << e.reports->describe();
        ASSERT_TRUE(e.file.found);
        EXPECT_TRUE(e.file.raw == program) << mode;
        // 'currentfile eexec' lies in the clear portion of the program, so its absence from the
        // file bytes shows the stream is encrypted.
        EXPECT_EQ(testutil::read_file(e.pdf).find("currentfile eexec"), std::string::npos);
        expect_qpdf_ok(e.pdf, "user");
        EXPECT_NE(pdftotext(e.pdf, "user").find(fonttest::latin1_to_utf8("Embedded " + kLatin)), std::string::npos);
        EXPECT_EQ(pdffonts(e.pdf, "user")["NimbusSans-Regular"], "Type 1|WinAnsi|yes");
    }
    // The hexadecimal form, plain and encrypted.
    for (int mode : {PDFW_ENCRYPT_NONE, PDFW_ENCRYPT_AES}) {
        Embedded e = embed_document(dir, mode ? "hex-aes.pdf" : "hex.pdf", pfb, mode, true);
        EXPECT_TRUE(e.reports->empty()) << e.reports->describe();
        ASSERT_TRUE(e.file.found);
        EXPECT_EQ(e.file.filter, "/ASCIIHexDecode");
        EXPECT_TRUE(e.file.decoded == program);
        EXPECT_EQ(e.file.raw.substr(0, 4), "2521");  // "%!"
        // The raw stream ends in the hex end marker '>' followed by a blank.
        EXPECT_EQ(e.file.raw.substr(e.file.raw.size() - 2), "> ");
        // Length1 still counts the clear portion of the decoded program, not hex digits.
        EXPECT_EQ(e.file.length1, static_cast<long>(parts.clear.size()));
        expect_qpdf_ok(e.pdf, mode ? "user" : "");
    }
}

// A font file whose portions do not all parse completely is reported (kind
// 2) and the font is written without its program: the pages still read
// with the font's metrics, and no reader meets a broken program.
TEST(FontRes, BrokenFontFilesAreReported)
{
    if (!have_urw() || !tools())
        GTEST_SKIP() << "no URW Type 1 fonts in " << kUrw << ", or no qpdf, pdftotext, pdffonts";
    std::string t1 = testutil::read_file(urw("NimbusSans-Regular.t1"));
    fonttest::Type1Parts parts = fonttest::split_t1(t1);
    ASSERT_TRUE(parts.ok);
    testutil::TempDir dir;
    std::string pfb = fonttest::make_pfb(parts);
    std::string pfa = fonttest::make_pfa(parts);
    // Offset of the eexec marker in the PFA. The corruptions below are placed 40 bytes after it,
    // which is already within the hexadecimal digits.
    size_t eexec = pfa.find("currentfile eexec");
    struct Case {
        const char *name;
        std::string bytes;  // empty: the file does not exist
    };
    std::string bad_hex = pfa;
    // Replacing one digit with 'x' gives a character that is not hex, while erasing one digit
    // leaves an odd digit count.
    bad_hex[eexec + 40] = 'x';
    std::string odd_hex = pfa;
    odd_hex.erase(eexec + 40, 1);
    // Each PFB segment starts with a 6-byte header (0x80, a type byte, a 4-byte length). This
    // prefix therefore holds the clear and binary segments, and the end marker is appended without
    // a trailer segment.
    std::string no_trailer_segment = pfb.substr(0, 6 + parts.clear.size() + 6 + parts.binary.size()) + "\x80\x03";
    // The 'huge length' case declares a segment length far beyond the three bytes that follow it.
    const Case cases[] = {
        {"missing file", ""},
        {"empty file", std::string()},
        {"pfb cut inside the binary segment", pfb.substr(0, pfb.size() / 2)},
        {"pfb cut inside the trailer", pfb.substr(0, pfb.size() - 100)},
        {"pfb without its end marker", pfb.substr(0, pfb.size() - 2)},
        {"pfb without a trailer segment", no_trailer_segment},
        {"pfb with a bad segment header",
         pfb.substr(0, 6 + parts.clear.size()) + "\x81\x02" + pfb.substr(8 + parts.clear.size())},
        {"pfb with a binary segment first",
         std::string("\x80\x02\x04\x00\x00\x00"
                     "abcd\x80\x03",
                     12)},
        {"pfb with a huge length",
         std::string("\x80\x01\xff\xff\xff\x7f"
                     "abc",
                     9)},
        {"pfa cut before eexec", pfa.substr(0, eexec)},
        {"pfa cut inside the hexadecimal portion", pfa.substr(0, eexec + 5000)},
        {"pfa with a bad digit", bad_hex},
        {"pfa with an odd number of digits", odd_hex},
        {"binary form cut inside the encrypted portion", t1.substr(0, t1.size() / 2)},
        {"binary form without its trailer", t1.substr(0, t1.find(std::string(64, '0')))},
        {"not a font", "just some text\ncurrentfile eexec\n0123456789\ncleartomark\n"},
    };
    for (const Case &c : cases) {
        std::string path = dir.file(std::string(c.name) + ".font");
        // Only the 'empty file' case writes zero bytes; the 'missing file' path is never created.
        if (!c.bytes.empty() || std::string(c.name) == "empty file")
            testutil::write_file(path, c.bytes);
        Embedded e = embed_document(dir, std::string(c.name) + ".pdf", path);
        // Every broken source must raise a PDFW_REPORT_FILE report and leave no /FontFile. The
        // document must still pass qpdf, name the font as unembedded and yield its text.
        EXPECT_TRUE(e.reports->has(PDFW_REPORT_FILE)) << c.name << " " << e.reports->describe();
        EXPECT_FALSE(e.file.found) << c.name;
        expect_qpdf_ok(e.pdf);
        EXPECT_EQ(pdffonts(e.pdf)["NimbusSans-Regular"], "Type 1|WinAnsi|no") << c.name;
        EXPECT_NE(pdftotext(e.pdf).find("Embedded"), std::string::npos) << c.name;
    }
}

// The binary-eexec form (".t1", as Debian installs the URW fonts) is
// embedded as it stands: clear text up to the line end after eexec, the
// binary portion, the trailer; MuPDF draws it without complaint.
TEST(FontRes, BinaryEexecProgramsEmbedded)
{
    if (!have_urw() || !tools())
        GTEST_SKIP() << "no URW Type 1 fonts in " << kUrw << ", or no qpdf, pdftotext, pdffonts";
    int fonts = 0;
    // Every .t1 file in the folder is parsed directly, and each must give the same three portions
    // as split_t1, with clear text and trailer in LF form.
    for (const auto &entry : fs::directory_iterator(kUrw)) {
        if (entry.path().extension() != ".t1")
            continue;
        std::string t1 = testutil::read_file(entry.path());
        fonttest::Type1Parts parts = fonttest::split_t1(t1);
        ASSERT_TRUE(parts.ok) << entry.path();
        pdfw_type1_program program;
        // The parser returns null on success or a reason string on failure, and fills program with
        // the three lengths and the joined bytes.
        const char *why =
            pdfw_parse_type1_program(reinterpret_cast<const unsigned char *>(t1.data()), t1.size(), &program);
        EXPECT_EQ(why, nullptr) << entry.path() << ": " << why;
        std::string clear = fonttest::lf_lines(parts.clear), trailer = fonttest::lf_lines(parts.trailer);
        EXPECT_EQ(program.clear_length, clear.size()) << entry.path();
        EXPECT_EQ(program.binary_length, parts.binary.size()) << entry.path();
        EXPECT_EQ(program.trailer_length, trailer.size()) << entry.path();
        EXPECT_TRUE(program.bytes == clear + parts.binary + trailer) << entry.path();
        ++fonts;
    }
    // At least 30 programs must have been checked, so an almost empty folder cannot pass
    // unnoticed.
    EXPECT_GE(fonts, 30);

    // A document embedding the .t1 file itself, checked by the readers.
    testutil::TempDir dir;
    fonttest::Type1Parts parts = fonttest::split_t1(testutil::read_file(urw("NimbusSans-Regular.t1")));
    Embedded e = embed_document(dir, "t1.pdf", urw("NimbusSans-Regular.t1"));
    EXPECT_TRUE(e.reports->empty()) << e.reports->describe();
    ASSERT_TRUE(e.file.found);
    EXPECT_EQ(e.file.length1, static_cast<long>(fonttest::lf_lines(parts.clear).size()));
    EXPECT_EQ(e.file.length2, static_cast<long>(parts.binary.size()));
    expect_qpdf_ok(e.pdf);
    EXPECT_EQ(pdffonts(e.pdf)["NimbusSans-Regular"], "Type 1|WinAnsi|yes");
    EXPECT_NE(pdftotext(e.pdf).find(fonttest::latin1_to_utf8("Embedded " + kLatin)), std::string::npos);
    if (testutil::have_tool("mutool")) {
        // mutool draws page 1 at 72 dpi to a PNG and must exit 0 with no 'error' in its output.
        testutil::CommandResult r = testutil::run("mutool draw -q -r 72 -o " + testutil::quote(dir.file("t1.png")) +
                                                  " " + testutil::quote(e.pdf) + " 1");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.output.find("error"), std::string::npos) << r.output;
    }
}

// ---- merging into existing resources ---------------------------------------------------------

TEST(FontRes, MergeIntoExistingResources)
{
    testutil::TempDir dir;
    Doc doc(dir, "merge.pdf");
    int a = pdfw_findfont(doc.ctx, "Times-Roman", "host", 0);
    int b = pdfw_findfont(doc.ctx, "Courier", "host", 0);
    pdfw_findfont(doc.ctx, "Helvetica", "host", 0);
    std::string tag = doc.tag();
    long oa = doc.ctx->fonts[a].object + doc.ctx->existing_count, ob = doc.ctx->fonts[b].object;
    // The expected entries name the first two fonts /F<tag>0 and /F<tag>1 with the object numbers
    // computed just above, each followed by a blank.
    std::string entries =
        "/F" + tag + "0 " + std::to_string(oa) + " 0 R /F" + tag + "1 " + std::to_string(ob) + " 0 R ";
    // Marks both fonts used on the current page, since a completed merge clears those flags.
    // Helvetica is never marked and must not appear.
    auto use = [&]() {
        doc.ctx->fonts[a].used_on_page = 1;
        doc.ctx->fonts[b].used_on_page = 1;
    };
    struct Case {
        const char *name;
        std::string text;
        int result;
        std::string want;
        int object;
    };
    // A direct /Font dictionary gets the entries appended before its '>>'. Without /Font, a new
    // '/Font << ... >> ' is inserted right after the opening '<<', and a key that only begins with
    // /Font does not count. An indirect /Font gives no text and object 7. Anything not a
    // dictionary is left unchanged.
    const Case cases[] = {
        {"direct /Font", "<</ProcSet[/PDF]/Font<</F1 5 0 R>>>>", PDFW_MERGE_TEXT,
         "<</ProcSet[/PDF]/Font<</F1 5 0 R" + entries + ">>>>", 0},
        {"no /Font", "<</ProcSet[/PDF /Text]>>", PDFW_MERGE_TEXT,
         "<</Font << " + entries + " >> /ProcSet[/PDF /Text]>>", 0},
        {"/FontX is not /Font", "<</FontX 3 0 R>>", PDFW_MERGE_TEXT, "<</Font << " + entries + " >> /FontX 3 0 R>>", 0},
        {"indirect /Font", "<</Font 7 0 R/ProcSet[/PDF]>>", PDFW_MERGE_INDIRECT, "", 7},
        {"not a dictionary", "junk", PDFW_MERGE_UNCHANGED, "", 0},
    };
    for (const Case &c : cases) {
        use();
        char *merged = nullptr;
        size_t length = 0;
        int object = 0;
        doc.log->clear();
        // Output goes to a buffer allocated by the library, returned with its length, and released
        // with pdfw_free, which is also called with null here.
        int result = pdfw_merge_font_resources(doc.ctx, c.text.data(), c.text.size(), &merged, &length, &object);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(merged ? std::string(merged, length) : std::string(), c.want) << c.name;
        EXPECT_EQ(object, c.object) << c.name;
        // The flags stay set while the caller still has to merge an indirect dictionary.
        EXPECT_EQ(doc.ctx->fonts[a].used_on_page, result == PDFW_MERGE_INDIRECT ? 1 : 0) << c.name;
        pdfw_free(doc.ctx, merged);
    }
    use();
    std::string object_7 = "7 0 obj <</F1 5 0 R>> endobj";
    size_t length = 0;
    // Completes the indirect case: given object 7's text, the entries go before its closing '>>
    // endobj', and the flags are cleared.
    char *merged = pdfw_append_font_entries(doc.ctx, object_7.data(), object_7.size(), &length);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(std::string(merged, length), "7 0 obj <</F1 5 0 R" + entries + ">> endobj");
    EXPECT_EQ(doc.ctx->fonts[a].used_on_page, 0);
    pdfw_free(doc.ctx, merged);
    // Nothing used: nothing to merge.
    char *none = nullptr;
    // With no font flagged, the merge reports unchanged and leaves the output pointer null; the
    // object pointer itself may be null.
    EXPECT_EQ(pdfw_merge_font_resources(doc.ctx, "<<>>", 4, &none, &length, nullptr), PDFW_MERGE_UNCHANGED);
    EXPECT_EQ(none, nullptr);
}

// ---- the writing pass -------------------------------------------------------------------------

TEST(FontRes, KindsWithoutWriterAreReportedAndTheRestWritten)
{
    testutil::TempDir dir;
    Doc doc(dir, "kinds.pdf");
    // Three standard fonts whose kinds are then overwritten, to exercise the font-writing pass run
    // at close.
    int first = pdfw_findfont(doc.ctx, "Courier", "host", 0);
    int second = pdfw_findfont(doc.ctx, "Times-Bold", "host", 0);
    int third = pdfw_findfont(doc.ctx, "Helvetica", "host", 0);
    doc.ctx->fonts[first].kind = PDFW_FONT_TRUETYPE;  // no TrueType writer installed here
    doc.ctx->write_gdi_font = nullptr;
    doc.ctx->fonts[second].kind = 4;  // no such kind
    doc.ctx->fonts[first].used_in_document = 1;  // as if selected on a page
    doc.ctx->fonts[second].used_in_document = 1;
    pdfw_begin_page(doc.ctx, 200, 200, 0);
    line(doc.ctx, third, 12, 10, 100, "still here");
    pdfw_end_page(doc.ctx);
    long third_object = doc.ctx->fonts[third].object;
    // Cleared so only reports from closing count: one kind-10 report for each of the two fonts
    // that cannot be written, while Helvetica is still written.
    doc.log->clear();
    doc.close();
    EXPECT_EQ(doc.log->kinds(), (std::vector<int> {10, 10})) << doc.log->describe();
    std::string file = testutil::read_file(doc.path);
    EXPECT_NE(object_text(file, third_object).find("/BaseFont /Helvetica "), std::string::npos);

    // An installed writer receives kinds 1 and 2.
    testutil::TempDir dir2;
    Doc again(dir2, "writer.pdf");
    int tt = pdfw_findfont(again.ctx, "Courier", "host", 0);
    int cff = pdfw_findfont(again.ctx, "Times-Bold", "host", 0);
    again.ctx->fonts[tt].kind = PDFW_FONT_TRUETYPE;
    again.ctx->fonts[cff].kind = PDFW_FONT_TYPE1C;
    again.ctx->fonts[tt].used_in_document = 1;
    again.ctx->fonts[cff].used_in_document = 1;
    // static because the writer must be a lambda without captures, converted to a function
    // pointer, so it cannot capture seen.
    static std::vector<int> seen;
    seen.clear();
    again.ctx->write_gdi_font = [](pdfw_context *, int index) { seen.push_back(index); };
    // pdfw_write_fonts is called directly, before any close, and the writer must receive the
    // TrueType and Type1C font indices in that order.
    pdfw_write_fonts(again.ctx);
    EXPECT_EQ(seen, (std::vector<int> {tt, cff}));
}

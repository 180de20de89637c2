// Font metrics files: the AFM reader against Adobe's metrics of the 14
// standard fonts and the built-in data, AFM edge cases and malformed files,
// the PFM reader against files made here (field layout) and by fontTools
// (widths), fonts found through the resource configuration end to end, and
// a short mutation run over both readers.

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pdfw_fonts.h"
#include "pdfw_internal.h"
#include "pdfw_metrics.h"
#include "pdfw_textops.h"
#include "report_context.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

// Tests the AFM and PFM font metrics readers, from the word and keyword scanner up to fonts found
// through resources and written into a PDF. Small AFM texts come from afm(), which counts its own
// C lines so that StartCharMetrics matches them. PFM files come from make_pfm(), which writes each
// field at a fixed byte offset and patches the size and table offsets in last. Files go into a
// TempDir and are loaded through a Ctx whose collected reports each test inspects, and every
// Record releases its font when it leaves scope. Tests that need fontTools, qpdf or pikepdf skip
// when those are absent, and two seeded mutation loops run both parsers over damaged files.
const std::string kAfmDir = std::string(FOLIVANE_SOURCE_DIR) + "/tests/writer/fixtures/afm/";

using testutil::Report;

// A context (with a document open in memory when asked), its reports
// collected.
struct Ctx : testutil::ReportingContext {
    // Passing false leaves no document open, which the parser-only tests use; the reports list and
    // the reported() and count_kind() helpers used below belong to testutil::ReportingContext.
    explicit Ctx(bool open_document = true) : ReportingContext(open_document) { }
};

// A font record that releases itself.
struct Record {
    // Each Record is declared after its Ctx, so C++ destroys it first and the release still has a
    // live context.
    pdfw_context *ctx;
    pdfw_font font;
    // Zeroing the font first means a refused load leaves null pointers and zero counts for the
    // destructor to release; the refused-PFM test relies on name and encoding_name staying null.
    explicit Record(pdfw_context *c) : ctx(c) { memset(&font, 0, sizeof font); }
    ~Record() { pdfw_release_font_record(ctx, &font); }
};

// A scratch folder removed at the end of the test.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array
        // rather than a literal.
        char tmpl[] = "/tmp/pdfw_afm_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Returns the full path. Writing the same name again replaces the file, which lets the
    // table-driven tests reuse one name per case.
    std::string write(const std::string &name, const std::string &bytes) const
    {
        std::string file = (path / name).string();
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
};

// Reads the whole file as bytes; a missing file gives an empty string, which the mutation test
// takes as its cue to skip.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Parses AFM text held in memory; returns the parser's result.
int parse_afm_text(pdfw_context *ctx, const std::string &text, pdfw_font *font)
{
    // fmemopen reads straight from the string's buffer in "r" mode, so the const_cast is only for
    // the signature; the string must outlive the stream, which holds because the stream is closed
    // before returning.
    FILE *file = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    // -1 here means the stream could not be opened, apart from the parser's own 0 and 1.
    if (!file)
        return -1;
    // The record is reset before parsing, so the result reflects only this text.
    pdfw_init_font_record(font);
    int result = pdfw_parse_afm(ctx, file, font);
    fclose(file);
    return result;
}

// A small AFM file: header lines, then the metrics lines.
std::string afm(const std::string &header, const std::string &metrics, const std::string &tail = "")
{
    // The header lines sit between StartFontMetrics and StartCharMetrics, which is where the
    // parser reads font-wide keywords.
    std::string text = "StartFontMetrics 4.1\n" + header;
    int count = 0;
    // Counts only "C " at the start of a line, so CC, PCC and KPX lines are never counted.
    // kSmallMetrics gives 5, and "C 32 ; WX 250 ;\nC 65 ;\n" gives 2.
    for (size_t at = 0; (at = metrics.find("C ", at)) != std::string::npos; at += 2)
        if (at == 0 || metrics[at - 1] == '\n')
            ++count;
    // The tail follows EndCharMetrics, so kerning or composite sections can be added before
    // EndFontMetrics.
    text +=
        "StartCharMetrics " + std::to_string(count) + "\n" + metrics + "EndCharMetrics\n" + tail + "EndFontMetrics\n";
    return text;
}

// Code 39 carries quoteright while quotesingle is unencoded (C -1), so WinAnsi and built-in
// encodings give different widths at 39 and 146. The f line carries two ligatures, and space
// supplies the 300 fallback width.
const char *const kSmallMetrics = "C 32 ; WX 300 ; N space ; B 0 0 0 0 ;\n"
                                  "C 39 ; WX 222 ; N quoteright ; B 10 20 30 40 ;\n"
                                  "C 65 ; WX 700 ; N A ; B 1 2 3 4 ;\n"
                                  "C 102 ; WX 333 ; N f ; B 0 0 300 700 ; L i fi ; L l fl ;\n"
                                  "C -1 ; WX 191 ; N quotesingle ; B 5 6 7 8 ;\n";

// ---- PFM files made here --------------------------------------------------------

struct PfmSpec {
    // Together the defaults make a file that loads without reports: version 0x0100, character set
    // 0, weight 400, and widths 500 + code over 32..255.
    unsigned version = 0x0100;
    unsigned ascent = 718;
    unsigned italic = 0;
    // 400 yields stem_v 87, 700 yields 165 with ForceBold, 300 yields 71 and 900 yields 241, as
    // the PFM tests expect.
    unsigned weight = 400;
    unsigned charset = 0;
    unsigned pitch_family = 0x21;  // swiss, variable pitch
    unsigned max_width = 1000;
    // first and last are each stored in a single byte at 95 and 96.
    unsigned first = 32;
    unsigned last = 255;
    // The signed fields are stored as 16-bit little-endian values after the cast, so negative
    // values become two's complement.
    int cap_height = 718;
    int x_height = 523;
    // The reader negates this value, so 210 here comes back as descent -210.
    int descent = 207;  // lower-case descent, positive below the baseline
    // Tenths of a degree: -120 reads back as an italic angle of -12.0.
    int slant = 0;
    // Positive below the baseline, like descent: 110 reads back as underline_position -110.
    int underline_offset = 100;
    int underline_width = 50;
    std::string name = "TestFont-Regular";
    std::string device = "PostScript";
    // When not empty, it must hold last - first + 1 entries, because make_pfm indexes it by code -
    // first.
    std::vector<unsigned> widths;  // first..last; empty: 500 + code
    // A value of zero or more is written in place of the real position, which lets the malformed
    // tests point the tables outside the file.
    long extent_offset = -1;  // -1: where the generator puts the table
    long driver_offset = -1;
};

// Little-endian, low byte first; at + 1 must already lie inside d.
void put16(std::string &d, size_t at, unsigned v)
{
    d[at] = static_cast<char>(v & 0xFF);
    d[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Little-endian 32-bit write into four bytes that must already exist.
void put32(std::string &d, size_t at, unsigned long v)
{
    for (int i = 0; i < 4; ++i)
        d[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A PFM file laid out as Windows' printer drivers write them: the header,
// the extended text metrics, the device name at 199, the face name, the
// extent table and the driver information (the PostScript name).
std::string make_pfm(const PfmSpec &s)
{
    // Zero-filled fixed part; the device name takes bytes 199..208, and byte 209 stays zero.
    std::string d(210, '\0');
    put16(d, 0, s.version);
    put16(d, 74, s.ascent);
    d[80] = static_cast<char>(s.italic);
    put16(d, 83, s.weight);
    d[85] = static_cast<char>(s.charset);
    d[90] = static_cast<char>(s.pitch_family);
    put16(d, 93, s.max_width);
    d[95] = static_cast<char>(s.first);
    d[96] = static_cast<char>(s.last);
    // The reader reads the metric fields at 161 and after; this test file always writes 52 here.
    put16(d, 147, 52);  // extended text metrics size
    put16(d, 161, static_cast<unsigned>(s.cap_height));
    put16(d, 163, static_cast<unsigned>(s.x_height));
    put16(d, 167, static_cast<unsigned>(s.descent));
    put16(d, 169, static_cast<unsigned>(s.slant));
    put16(d, 179, static_cast<unsigned>(s.underline_offset));
    put16(d, 181, static_cast<unsigned>(s.underline_width));
    // At most 10 bytes are copied. "PostScript" fills the window exactly, leaving no terminator
    // inside it, and shorter names leave zeros after them.
    memcpy(&d[199], s.device.data(), s.device.size() < 10 ? s.device.size() : 10);
    // The face name only takes up space: the reader finds the tables through the offsets at 123
    // and 139.
    d += "Face Name";
    d += '\0';
    // With the defaults, 210 + 10 = 220.
    size_t extents = d.size();
    // With last below first, no widths are written; only the offsets describe the missing table.
    if (s.last >= s.first) {
        for (unsigned code = s.first; code <= s.last; ++code) {
            unsigned w = s.widths.empty() ? 500 + code : s.widths[code - s.first];
            d += static_cast<char>(w & 0xFF);
            // High byte, so widths above 65535 lose their upper bits.
            d += static_cast<char>(w >> 8);
        }
    }
    // Default layout: 220 + 224 × 2 = 668, and the 17 bytes of name and terminator end the file at
    // 685.
    size_t driver = d.size();
    d += s.name;
    d += '\0';
    // The offsets are patched only now, because the table positions are not known until both
    // tables are appended.
    put32(d, 123, s.extent_offset >= 0 ? static_cast<unsigned long>(s.extent_offset) : extents);
    put32(d, 139, s.driver_offset >= 0 ? static_cast<unsigned long>(s.driver_offset) : driver);
    // The total length goes at offset 2, which is 685 for the defaults.
    put32(d, 2, d.size());
    return d;
}

}  // namespace

// ---- Keywords and words -----------------------------------------------------------

TEST(AfmKeywords, TableIsSortedAndCodesFollowIt)
{
    // Byte order, except that the codes keep "Characters" (6) before
    // "CharacterSet" (7).
    for (int i = 1; i < PDFW_AFM_KEYWORD_COUNT; ++i) {
        // At index 9 strcmp compares 's' with 'S', and 's' is larger, so this is the one adjacent
        // pair that descends in byte order.
        if (i == 7)
            EXPECT_GT(strcmp(PDFW_AFM_KEYWORDS[i - 1], PDFW_AFM_KEYWORDS[i]), 0);
        else
            EXPECT_LT(strcmp(PDFW_AFM_KEYWORDS[i - 1], PDFW_AFM_KEYWORDS[i]), 0) << PDFW_AFM_KEYWORDS[i];
    }
    // Every keyword is found with its own code.
    for (int i = 0; i < PDFW_AFM_KEYWORD_COUNT; ++i)
        EXPECT_EQ(pdfw_afm_keyword(PDFW_AFM_KEYWORDS[i]), i) << PDFW_AFM_KEYWORDS[i];
    struct Case {
        const char *word;
        int code;
    };
    // Unknown words, the empty word, a lowercase spelling, the prefix CH and a word with extra
    // letters all give 45, one past XHeight's code 44.
    const Case cases[] = {{"Ascender", 0},
                          {"B", 1},
                          {"C", 2},
                          {"Comment", 8},
                          {"Characters", 6},
                          {"CharacterSet", 7},
                          {"EndFontMetrics", 13},
                          {"KPX", 24},
                          {"StartCharMetrics", 29},
                          {"UnderlineThickness", 39},
                          {"WX", 42},
                          {"XHeight", 44},
                          {"ascender", 45},
                          {"", 45},
                          {"CH", 45},
                          {"XHeightX", 45}};
    for (const Case &c : cases)
        EXPECT_EQ(pdfw_afm_keyword(c.word), c.code) << c.word;
    // A null word gives the same unknown code rather than failing.
    EXPECT_EQ(pdfw_afm_keyword(nullptr), 45);
}

TEST(AfmWords, SeparatorsColonAndLineReads)
{
    // Leading spaces, a comma and a semicolon are all skipped as separators, a colon splits
    // "WX:250", and CRLF line ends appear twice.
    std::string text = "  ,;C 32 ; WX:250;N  space\r\nComment  rest of  line \r\nlast";
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    ASSERT_NE(f, nullptr);
    char buffer[PDFW_AFM_WORD_MAX + 1];
    std::vector<std::string> words;
    // Seven reads stop right after "Comment", so the next call reads the rest of that line.
    for (int i = 0; i < 7; ++i) {
        ASSERT_GE(pdfw_afm_read_word(f, buffer, sizeof buffer), 0);
        words.push_back(buffer);
    }
    EXPECT_EQ(words, (std::vector<std::string> {"C", "32", "WX", "250", "N", "space", "Comment"}));
    // The line read skips the separators after the keyword and drops the trailing space and CRLF,
    // but it keeps the double space inside the text.
    ASSERT_GE(pdfw_afm_read_line(f, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "rest of  line");
    // The return value is the word's length; the final word has no newline after it.
    ASSERT_EQ(pdfw_afm_read_word(f, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "last");
    // Both readers return -1 at the end of the stream.
    EXPECT_EQ(pdfw_afm_read_word(f, buffer, sizeof buffer), -1);
    EXPECT_EQ(pdfw_afm_read_line(f, buffer, sizeof buffer), -1);
    fclose(f);
}

TEST(AfmWords, OverlongWordsAndLinesAreCutWithoutOverrun)
{
    // A 10000-character word and a 9000-character line, both well past PDFW_AFM_WORD_MAX, each
    // followed by a short token that must still be read intact.
    std::string text = std::string(10000, 'x') + " next\n" + std::string(9000, 'y') + "\nafter";
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    ASSERT_NE(f, nullptr);
    std::vector<char> buffer(PDFW_AFM_WORD_MAX + 1);
    // The overlong word is cut at PDFW_AFM_WORD_MAX and the rest of it is skipped, because the
    // next read returns "next" and not more x's.
    EXPECT_EQ(pdfw_afm_read_word(f, buffer.data(), buffer.size()), PDFW_AFM_WORD_MAX);
    ASSERT_EQ(pdfw_afm_read_word(f, buffer.data(), buffer.size()), 4);
    EXPECT_STREQ(buffer.data(), "next");
    // Only the newline remains after "next", so the line read gives an empty string.
    EXPECT_EQ(pdfw_afm_read_line(f, buffer.data(), buffer.size()), 0);  // the rest of "next"'s line
    // The long line is cut the same way, and reading resumes on the following line.
    EXPECT_EQ(pdfw_afm_read_line(f, buffer.data(), buffer.size()), PDFW_AFM_WORD_MAX);
    ASSERT_EQ(pdfw_afm_read_word(f, buffer.data(), buffer.size()), 5);
    EXPECT_STREQ(buffer.data(), "after");
    fclose(f);
    // A small buffer is respected as well.
    std::string small = "abcdefghij";
    f = fmemopen(const_cast<char *>(small.data()), small.size(), "r");
    char tiny[4];
    // A 4-byte buffer holds three characters plus the terminator, so the word reader returns 3.
    EXPECT_EQ(pdfw_afm_read_word(f, tiny, sizeof tiny), 3);
    EXPECT_STREQ(tiny, "abc");
    fclose(f);
}

// ---- The 14 standard fonts --------------------------------------------------------

TEST(AfmCore14, FixturesGiveTheBuiltInMetricsAndWidths)
{
    // Counts fonts fully compared; GTEST_SKIP returns from the test, so 14 is reached only when
    // every fixture exists.
    int checked = 0;
    for (int i = 0; i < PDFW_CORE14_FONT_COUNT; ++i) {
        const pdfw_builtin_font &b = PDFW_CORE14_FONTS[i];
        std::string path = kAfmDir + b.name + ".afm";
        if (!fs::exists(path))
            GTEST_SKIP() << "AFM fixture missing: " << path;
        SCOPED_TRACE(b.name);
        Ctx c;
        Record r(c.ctx);
        // The load returns 1 when the font is taken.
        ASSERT_EQ(pdfw_load_afm_font(c.ctx, &r.font, b.name, b.encoding_index, path.c_str()), 1);
        const pdfw_font &f = r.font;
        // gtest evaluates the streamed message only on failure, so front() is read only when
        // reports is not empty.
        EXPECT_TRUE(c.reports.empty()) << c.reports.front().text;
        EXPECT_STREQ(f.name, b.name);
        EXPECT_EQ(f.encoding_index, b.encoding_index);
        EXPECT_STREQ(f.encoding_name, b.encoding_name);
        EXPECT_EQ(f.kind, PDFW_FONT_TYPE1);
        EXPECT_EQ(f.flags, b.flags);
        EXPECT_FLOAT_EQ(f.italic_angle, b.italic_angle);
        EXPECT_EQ(f.fixed_pitch, b.fixed_pitch);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(f.bbox[k], b.bbox[k]) << "bbox " << k;
        EXPECT_EQ(f.underline_position, b.underline_position);
        EXPECT_EQ(f.underline_thickness, b.underline_thickness);
        EXPECT_EQ(f.cap_height, b.cap_height);
        EXPECT_EQ(f.x_height, b.x_height);
        EXPECT_EQ(f.ascent, b.ascent);
        EXPECT_EQ(f.descent, b.descent);
        EXPECT_EQ(f.stem_v, b.stem_v);
        EXPECT_EQ(f.stem_h, b.stem_h);
        for (int code = 0; code < 256; ++code)
            EXPECT_EQ(f.widths[code], b.widths[code]) << "code " << code;
        // Every metric of the file was kept, in file order, with its bbox
        // and ligatures.
        std::string text = read_file(path);
        size_t at = text.find("StartCharMetrics ");
        ASSERT_NE(at, std::string::npos);
        // 17 is the length of "StartCharMetrics ", so atoi reads the declared count, and every
        // declared record must have been kept.
        EXPECT_EQ(f.metric_count, atoi(text.c_str() + at + 17));
        // The load keeps no kerning or composite records for these fixtures.
        EXPECT_EQ(f.track_kern_count + f.kern_pair_count + f.composite_count, 0);
        ++checked;
    }
    EXPECT_EQ(checked, 14);
}

TEST(AfmCore14, MetricRecordsHoldCodesBoxesAndLigatures)
{
    Ctx c;
    Record r(c.ctx);
    ASSERT_EQ(pdfw_load_afm_font(c.ctx, &r.font, "Times-Roman", 0, (kAfmDir + "Times-Roman.afm").c_str()), 1);
    const pdfw_char_metric *fm = nullptr;
    const pdfw_char_metric *last = &r.font.metrics[r.font.metric_count - 1];
    // The loop keeps the last record named f, not the first.
    for (int i = 0; i < r.font.metric_count; ++i)
        if (r.font.metrics[i].name && strcmp(r.font.metrics[i].name, "f") == 0)
            fm = &r.font.metrics[i];
    ASSERT_NE(fm, nullptr);
    // C 102 ; WX 333 ; N f ; B 20 0 383 683 ; L i fi ; L l fl ;
    EXPECT_EQ(fm->code, 102);
    EXPECT_EQ(fm->wx, 333);
    EXPECT_FLOAT_EQ(fm->bbox[0], 20);
    EXPECT_FLOAT_EQ(fm->bbox[3], 683);
    ASSERT_NE(fm->ligatures, nullptr);
    EXPECT_STREQ(fm->ligatures->successor, "i");
    EXPECT_STREQ(fm->ligatures->ligature, "fi");
    ASSERT_NE(fm->ligatures->next, nullptr);
    EXPECT_STREQ(fm->ligatures->next->successor, "l");
    EXPECT_STREQ(fm->ligatures->next->ligature, "fl");
    EXPECT_EQ(fm->ligatures->next->next, nullptr);
    // Glyphs with code -1 follow the encoded ones in these fixtures, and the reader keeps file
    // order.
    EXPECT_EQ(last->code, -1);  // unencoded glyphs close the list
}

TEST(AfmCore14, WidthsAgreeWithFontTools)
{
    // An exit code other than zero means the module cannot be imported, so the test skips instead
    // of failing.
    if (testutil::run_python("import fontTools.afmLib").exit_code != 0)
        GTEST_SKIP() << "fontTools is not installed for " << testutil::python();
    // fontTools reads the file on its own; the code -> width map of the
    // font's own encoding must be the one the reader gives with "builtin".
    const char *script = "import sys\n"
                         "from fontTools import afmLib\n"
                         "a = afmLib.AFM(sys.argv[1])\n"
                         "w = {}\n"
                         "for n in a.chars():\n"
                         "    c, wx, b = a[n]\n"
                         "    if 0 <= c <= 255: w[c] = wx\n"
                         "print(' '.join('%d:%d' % kv for kv in sorted(w.items())))\n";
    // Two symbol fonts and a fixed-pitch font beside a text font, so the built-in encoding is
    // checked for fonts whose codes are not a standard text encoding.
    for (const char *name : {"Helvetica-Bold", "Symbol", "ZapfDingbats", "Courier"}) {
        SCOPED_TRACE(name);
        std::string path = kAfmDir + name + ".afm";
        testutil::CommandResult out = testutil::run_python(script, testutil::quote(path));
        ASSERT_EQ(out.exit_code, 0) << out.output;
        Ctx c;
        Record r(c.ctx);
        ASSERT_EQ(pdfw_load_afm_font(c.ctx, &r.font, name, PDFW_ENC_BUILTIN, path.c_str()), 1);
        // The output holds space-separated code:width pairs covering only codes 0..255.
        std::istringstream pairs(out.output);
        std::string pair;
        int n = 0;
        while (pairs >> pair) {
            int code = std::stoi(pair.substr(0, pair.find(':')));
            int width = std::stoi(pair.substr(pair.find(':') + 1));
            EXPECT_EQ(r.font.widths[code], width) << "code " << code;
            ++n;
        }
        // More than 90 compared codes guards against empty or truncated output passing silently.
        EXPECT_GT(n, 90);
    }
}

// ---- AFM edge cases ----------------------------------------------------------------

TEST(AfmFont, EncodingSchemeWeightFamilyAndWidthRules)
{
    struct Case {
        const char *what;
        std::string header;
        int encoding_index;
        const char *encoding_name;
        // Bits in flags must all be set, and bits in not_flags must all be clear.
        int flags;  // flags that must be set
        int not_flags;
        // Without StdVW, stem_v follows Weight: Bold 165, Light 71, SemiBold 135, ExtraBold 201,
        // Black 241, and 109 otherwise; StdVW 80 overrides it.
        int stem_v;
        // 3 marks a multiple master, given a FamilyName that ends in " MM" with a non-empty family
        // before it; the double-space case stays 0.
        int kind;
    };
    // A missing scheme gives FontSpecific and Symbolic, and "Weight Bold " with a trailing space
    // still counts as bold. A name ending in SC sets 0x20000, which is the SmallCap bit in the PDF
    // flags.
    const Case cases[] = {
        {"StandardEncoding", "FontName Test\nEncodingScheme StandardEncoding\nStdVW 80\n", 0, "AdobeStandardEncoding",
         PDFW_FONT_NONSYMBOLIC, PDFW_FONT_SYMBOLIC, 80, 0},
        {"no scheme", "FontName Test\nStdVW 80\n", 0, "FontSpecific", PDFW_FONT_SYMBOLIC, PDFW_FONT_NONSYMBOLIC, 80, 0},
        {"other scheme", "FontName Test\nEncodingScheme Custom\n", 0, "Custom", PDFW_FONT_SYMBOLIC, 0, 109, 0},
        {"Weight Bold", "FontName Test-Bold\nWeight Bold \n", 0, "FontSpecific", PDFW_FONT_FORCE_BOLD, 0, 165, 0},
        {"Weight Light", "FontName Test\nWeight Light\n", 0, "FontSpecific", 0, PDFW_FONT_FORCE_BOLD, 71, 0},
        {"Weight SemiBold", "FontName Test\nWeight SemiBold\n", 0, "FontSpecific", 0, PDFW_FONT_FORCE_BOLD, 135, 0},
        {"Weight ExtraBold", "FontName Test\nWeight ExtraBold\n", 0, "FontSpecific", PDFW_FONT_FORCE_BOLD, 0, 201, 0},
        {"Weight Black", "FontName Test\nWeight Black\n", 0, "FontSpecific", PDFW_FONT_FORCE_BOLD, 0, 241, 0},
        {"Weight Medium", "FontName Test\nWeight Medium\n", 0, "FontSpecific", 0, 0, 109, 0},
        {"multiple master", "FontName TestMM\nFamilyName Test MM\n", 0, "FontSpecific", 0, 0, 109, 3},
        {"MM needs a family", "FontName TestMM\nFamilyName  MM\n", 0, "FontSpecific", 0, 0, 109, 0},
        {"italic fixed", "FontName Test\nItalicAngle -11.5\nIsFixedPitch true\n", 0, "FontSpecific",
         PDFW_FONT_ITALIC | PDFW_FONT_FIXED_PITCH, 0, 109, 0},
        {"CharWidth", "FontName Test\nCharWidth 600 0\nIsFixedPitch false\n", 0, "FontSpecific", 0,
         PDFW_FONT_FIXED_PITCH, 109, 0},
        {"small caps", "FontName TestSC\n", 0, "FontSpecific", 0x20000, 0, 109, 0},
    };
    // One folder for all cases; each case rewrites case.afm before loading it.
    TempDir dir;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::string path = dir.write("case.afm", afm(k.header, kSmallMetrics));
        Ctx c;
        Record r(c.ctx);
        // A null requested name avoids the name-mismatch warning, because every case's FontName
        // differs.
        ASSERT_EQ(pdfw_load_afm_font(c.ctx, &r.font, nullptr, k.encoding_index, path.c_str()), 1);
        EXPECT_STREQ(r.font.encoding_name, k.encoding_name);
        EXPECT_EQ(r.font.flags & k.flags, k.flags);
        EXPECT_EQ(r.font.flags & k.not_flags, 0);
        EXPECT_EQ(r.font.stem_v, k.stem_v);
        EXPECT_EQ(r.font.kind, k.kind);
        EXPECT_EQ(c.count_kind(PDFW_REPORT_LIMIT), 0);
    }
}

TEST(AfmFont, WinAnsiAndBuiltinWidthsDiffer)
{
    TempDir dir;
    std::string path = dir.write("w.afm", afm("FontName Test\n", kSmallMetrics));
    Ctx c;
    Record ansi(c.ctx), own(c.ctx);
    // The same file is loaded twice: WinAnsi maps widths by glyph name, and the built-in encoding
    // maps them by each metric's C code.
    ASSERT_EQ(pdfw_load_afm_font(c.ctx, &ansi.font, "Test", PDFW_ENC_WINANSI, path.c_str()), 1);
    ASSERT_EQ(pdfw_load_afm_font(c.ctx, &own.font, "Test", PDFW_ENC_BUILTIN, path.c_str()), 1);
    // Code 39 is quotesingle in WinAnsi, so it takes the unencoded C -1 metric's 191.
    EXPECT_EQ(ansi.font.widths[39], 191);  // quotesingle
    EXPECT_EQ(own.font.widths[39], 222);  // the metric with code 39
    EXPECT_EQ(ansi.font.widths[65], 700);
    EXPECT_EQ(own.font.widths[65], 700);
    EXPECT_EQ(ansi.font.widths[146], 222);  // quoteright in WinAnsi
    // No metric has code 146, so the built-in table falls back to the space width 300, as codes 0
    // and 66 do under WinAnsi.
    EXPECT_EQ(own.font.widths[146], 300);  // no metric: the space width
    EXPECT_EQ(ansi.font.widths[0], 300);
    EXPECT_EQ(ansi.font.widths[66], 300);
    EXPECT_EQ(ansi.font.encoding_index, 0);
    // -1 marks the font's own encoding.
    EXPECT_EQ(own.font.encoding_index, -1);
    EXPECT_TRUE(c.reports.empty());
}

TEST(AfmFont, NoSpaceGivesDefault250AndNoMetricsIsReported)
{
    TempDir dir;
    std::string no_space = dir.write("a.afm", afm("FontName Test\n", "C 65 ; WX 700 ; N A ;\n"));
    std::string header_only = dir.write(
        "b.afm", "StartFontMetrics 4.1\nFontName Bare\nEncodingScheme AdobeStandardEncoding\nEndFontMetrics\n");
    Ctx c;
    Record a(c.ctx), b(c.ctx);
    ASSERT_EQ(pdfw_load_afm_font(c.ctx, &a.font, "Test", 0, no_space.c_str()), 1);
    // With no space metric, the fallback for unmapped codes is 250.
    EXPECT_EQ(a.font.widths[32], 250);
    EXPECT_EQ(a.font.widths[65], 700);
    EXPECT_TRUE(c.reports.empty());
    ASSERT_EQ(pdfw_load_afm_font(c.ctx, &b.font, "Bare", 0, header_only.c_str()), 1);
    // A header-only file is still taken, but it earns exactly one limit report, and every width
    // becomes 250.
    EXPECT_TRUE(c.reported(PDFW_REPORT_LIMIT, "no character metrics"));
    EXPECT_EQ(c.count_kind(PDFW_REPORT_LIMIT), 1);  // the parse itself succeeded
    EXPECT_STREQ(b.font.encoding_name, "AdobeStandardEncoding");
    for (int code = 0; code < 256; ++code)
        ASSERT_EQ(b.font.widths[code], 250);
}

TEST(AfmFont, NameMismatchIsReportedAndTheFileNameKept)
{
    TempDir dir;
    std::string path = dir.write("n.afm", afm("FontName FileName\n", kSmallMetrics));
    std::string unnamed = dir.write("My-Font.afm", afm("Weight Bold\n", kSmallMetrics));
    Ctx c;
    Record a(c.ctx), b(c.ctx), d(c.ctx);
    // The file's FontName wins over the request, and the warning text includes the file path.
    ASSERT_EQ(pdfw_load_afm_font(c.ctx, &a.font, "Requested", 0, path.c_str()), 1);
    EXPECT_STREQ(a.font.name, "FileName");
    EXPECT_TRUE(c.reported(PDFW_REPORT_WARNING, path));
    // Without FontName the font takes the requested name, or its file's.
    ASSERT_EQ(pdfw_load_afm_font(c.ctx, &b.font, "Asked", 0, unnamed.c_str()), 1);
    EXPECT_STREQ(b.font.name, "Asked");
    ASSERT_EQ(pdfw_load_afm_font(c.ctx, &d.font, nullptr, 0, unnamed.c_str()), 1);
    EXPECT_STREQ(d.font.name, "My-Font");
    // Only the first load warns: the two unnamed loads have no FontName to conflict with.
    EXPECT_EQ(c.count_kind(PDFW_REPORT_WARNING), 1);
}

TEST(AfmFont, MissingFileFailsWithoutReport)
{
    Ctx c;
    Record r(c.ctx);
    // Missing file, null path and null context all return 0 without any report.
    EXPECT_EQ(pdfw_load_afm_font(c.ctx, &r.font, "X", 0, "/nonexistent/x.afm"), 0);
    EXPECT_EQ(pdfw_load_afm_font(c.ctx, &r.font, "X", 0, nullptr), 0);
    EXPECT_EQ(pdfw_load_afm_font(nullptr, &r.font, "X", 0, "/nonexistent/x.afm"), 0);
    // Devices and folders are not read: /dev/zero would never end.
    for (const char *path : {"/dev/zero", "/dev/null", "/tmp"}) {
        // The PFM loader refuses these paths the same way.
        EXPECT_EQ(pdfw_load_afm_font(c.ctx, &r.font, "X", 0, path), 0) << path;
        EXPECT_EQ(pdfw_load_pfm_font(c.ctx, &r.font, "X", 0, path), 0) << path;
    }
    EXPECT_TRUE(c.reports.empty());
}

TEST(AfmMalformed, ParseResultsAndNoCrash)
{
    // Two metrics lines that the well-formed case wraps with afm(), so its declared count is
    // right.
    const std::string good_metrics = "C 32 ; WX 250 ; N space ;\nC 65 ; WX 700 ; N A ;\n";
    struct Case {
        const char *what;
        std::string text;
        int result;
        // Records kept even when the parse fails; a failed parse keeps what it read before the
        // error.
        int metrics;  // records kept
    };
    // Cut-short lines and unclosed sections give 0. An EndFontMetrics inside the metrics or
    // kerning ends the parse with 1. A count mismatch in either direction gives 0 while keeping
    // the records read. Huge numbers still parse, and binary junk of 23 bytes includes embedded
    // NULs that the text functions would otherwise stop at.
    const Case cases[] = {
        {"well formed", afm("FontName T\n", good_metrics), 1, 2},
        {"empty file", "", 0, 0},
        {"header never ends", "StartFontMetrics 4.1\nFontName T\nAscender 700\n", 0, 0},
        {"header ends at EndFontMetrics", "FontName T\nEndFontMetrics\n", 1, 0},
        {"argument missing at end", "FontName", 0, 0},
        {"FontBBox cut short", "FontBBox 1 2", 0, 0},
        {"count missing", "StartCharMetrics", 0, 0},
        {"negative count", "StartCharMetrics -5\nEndCharMetrics\nEndFontMetrics\n", 0, 0},
        {"more C than declared",
         "StartCharMetrics 1\nC 32 ; WX 250 ; N space ;\nC 65 ; WX 700 ; N A ;\nEndCharMetrics\nEndFontMetrics\n", 0,
         1},
        {"fewer C than declared", "StartCharMetrics 3\nC 32 ; WX 250 ; N space ;\nEndCharMetrics\nEndFontMetrics\n", 0,
         1},
        {"unknown word in metrics",
         "StartCharMetrics 1\nC 32 ; WX 250 ; XX 1 ; N space ;\nEndCharMetrics\nEndFontMetrics\n", 0, 1},
        {"metric keyword before any C", "StartCharMetrics 1\nWX 5 ; C 32 ;\nEndCharMetrics\nEndFontMetrics\n", 0, 1},
        {"EndFontMetrics inside metrics", "StartCharMetrics 5\nC 32 ; WX 250 ; N space ;\nEndFontMetrics\n", 1, 1},
        {"metrics never end", "StartCharMetrics 1\nC 32 ; WX 250 ; N space ;\n", 0, 1},
        {"tail never ends", "StartCharMetrics 1\nC 32 ; WX 250 ; N space ;\nEndCharMetrics\nStartKernData\n", 0, 1},
        {"kern section never ends",
         "StartCharMetrics 0\nEndCharMetrics\nStartKernData\nStartKernPairs 2\nKPX A V -80\n", 0, 0},
        {"EndFontMetrics inside kerning",
         "StartCharMetrics 0\nEndCharMetrics\nStartKernPairs 2\nKPX A V -80\nEndFontMetrics\n", 1, 0},
        {"kern pairs ended by EndKernData",
         "StartCharMetrics 0\nEndCharMetrics\nStartKernData\nStartKernPairs 1\nKPX A V -80\nEndKernData\n"
         "StartTrackKern 1\nTrackKern 1 2 3 4 5\nEndTrackKern\nStartComposites 1\nCC Aacute 2 ; PCC A 0 0 ; "
         "PCC acute 194 214 ;\nEndComposites\nEndFontMetrics\n",
         1, 0},
        {"huge count, few records",
         "StartCharMetrics 2000000000\nC 32 ; WX 250 ; N space ;\nEndCharMetrics\nEndFontMetrics\n", 0, 1},
        {"huge numbers",
         "FontBBox 1e999 -1e999 nan 99999999999999999999\nAscender 99999999999999999999\nItalicAngle inf\n"
         "StartCharMetrics 1\nC 99999999999 ; WX -99999999999 ; N x ;\nEndCharMetrics\nEndFontMetrics\n",
         1, 1},
        {"ligature cut short", "StartCharMetrics 1\nC 32 ; N space ; L i", 0, 1},
        {"B cut short", "StartCharMetrics 1\nC 32 ; B 1 2", 0, 1},
        {"colons and semicolons only", ":::;;;:::", 0, 0},
        {"binary junk", std::string("\x00\xff\x80StartCharMetrics\x00 3 C", 23), 0, 0},
        {"long word", "FontName " + std::string(20000, 'N') + "\nEndFontMetrics\n", 1, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // No document is needed for the bare parser.
        Ctx c(false);
        Record r(c.ctx);
        EXPECT_EQ(parse_afm_text(c.ctx, k.text, &r.font), k.result);
        EXPECT_EQ(r.font.metric_count, k.metrics);
        if (k.result == 1) {
            // A successful parse always sets an encoding name, even when the header gives no
            // scheme.
            EXPECT_NE(r.font.encoding_name, nullptr);
        }
        // Values such as 1e999, inf and nan must not reach the box, whose entries stay within 1e7
        // in magnitude.
        for (int i = 0; i < 4; ++i)
            EXPECT_LE(fabsf(r.font.bbox[i]), 1.0e7f);
        // A 20000-character FontName must come back cut to the word limit.
        if (r.font.name) {
            EXPECT_LE(strlen(r.font.name), static_cast<size_t>(PDFW_AFM_WORD_MAX));
        }
    }
}

TEST(AfmMalformed, ParseFailureIsReportedAndTheFontTakenWithWhatWasRead)
{
    TempDir dir;
    // StartCharMetrics declares 2 but three C lines follow and EndFontMetrics is missing, so the
    // parse itself fails.
    std::string path = dir.write("bad.afm",
                                 "StartFontMetrics 4.1\nFontName Broken\nAscender 777\nStartCharMetrics 2\n"
                                 "C 32 ; WX 300 ; N space ;\nC 65 ; WX 650 ; N A ;\nC 66 ; WX 1 ; N B ;\n");
    Ctx c;
    Record r(c.ctx);
    // The load still returns 1: the failure becomes a limit report naming the path, and the font
    // keeps the ascent and widths read so far.
    ASSERT_EQ(pdfw_load_afm_font(c.ctx, &r.font, "Broken", 0, path.c_str()), 1);
    EXPECT_TRUE(c.reported(PDFW_REPORT_LIMIT, path));
    EXPECT_EQ(r.font.ascent, 777);
    EXPECT_EQ(r.font.widths[65], 650);
    // The third record is refused, so code 66 falls back to the space width 300.
    EXPECT_EQ(r.font.widths[66], 300);  // the third C was refused
    EXPECT_STREQ(r.font.name, "Broken");
}

// ---- PFM ----------------------------------------------------------------------------

TEST(PfmFont, FieldsFromTheFileLayout)
{
    PfmSpec s;
    // Version 0x0200, italic flag, slant -120, weight 700 and family 0x11 each change a field that
    // is checked below.
    s.version = 0x0200;
    s.ascent = 750;
    s.italic = 1;
    s.slant = -120;
    s.weight = 700;
    s.pitch_family = 0x11;  // roman
    s.max_width = 1200;
    s.first = 32;
    s.last = 126;
    s.cap_height = 680;
    s.x_height = 470;
    s.descent = 210;
    s.underline_offset = 110;
    s.underline_width = 45;
    s.name = "Pfm-BoldItalic";
    TempDir dir;
    std::string path = dir.write("t.pfm", make_pfm(s));
    Ctx c;
    Record r(c.ctx);
    ASSERT_EQ(pdfw_load_pfm_font(c.ctx, &r.font, "Pfm-BoldItalic", 0, path.c_str()), 1);
    const pdfw_font &f = r.font;
    EXPECT_TRUE(c.reports.empty());
    EXPECT_STREQ(f.name, "Pfm-BoldItalic");
    EXPECT_EQ(f.kind, 0);
    EXPECT_EQ(f.encoding_index, 0);
    // Character set 0 gives encoding index 0, whose name is AdobeStandardEncoding.
    EXPECT_STREQ(f.encoding_name, "AdobeStandardEncoding");
    // Weight 700 maps to 165.
    EXPECT_EQ(f.stem_v, 165);
    EXPECT_FLOAT_EQ(f.italic_angle, -12.0f);
    EXPECT_EQ(f.ascent, 750);
    EXPECT_EQ(f.descent, -210);
    EXPECT_EQ(f.cap_height, 680);
    EXPECT_EQ(f.x_height, 470);
    EXPECT_EQ(f.underline_position, -110);
    EXPECT_EQ(f.underline_thickness, 45);
    // The box is derived, not read: left -200, bottom the negated descent, right the maximum width
    // and top the ascent.
    EXPECT_FLOAT_EQ(f.bbox[0], -200);
    EXPECT_FLOAT_EQ(f.bbox[1], -210);
    EXPECT_FLOAT_EQ(f.bbox[2], 1200);
    EXPECT_FLOAT_EQ(f.bbox[3], 750);
    EXPECT_EQ(f.fixed_pitch, 0);
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(f.widths[code], code >= 32 && code <= 126 ? 500 + code : 250) << code;
    // Serif (2) from the family, Nonsymbolic, Italic and ForceBold from the flag rules.
    EXPECT_EQ(f.flags, 2 | PDFW_FONT_NONSYMBOLIC | PDFW_FONT_ITALIC | PDFW_FONT_FORCE_BOLD);
}

TEST(PfmFont, CharacterSetFamilyWeightAndPitchRules)
{
    struct Case {
        const char *what;
        unsigned charset;
        unsigned family;
        unsigned weight;
        bool fixed;
        int result;
        int encoding_index;
        int flags;
        // result 0 means the file is refused with a limit report; the other fields are then
        // unused.
        int stem_v;
    };
    // Character set 2 and family 0x50 both make the font symbolic with index -1, family 0x40 adds
    // flag 8, equal widths of 600 make it fixed pitch, and character sets 1 and 255 are refused.
    const Case cases[] = {
        {"ANSI swiss", 0, 0x20, 400, false, 1, 0, PDFW_FONT_NONSYMBOLIC, 87},
        {"symbol", 2, 0x20, 400, false, 1, -1, PDFW_FONT_SYMBOLIC, 87},
        {"script", 0, 0x40, 400, false, 1, 0, 8 | PDFW_FONT_NONSYMBOLIC, 87},
        {"decorative makes symbol", 0, 0x50, 400, false, 1, -1, PDFW_FONT_SYMBOLIC, 87},
        {"fixed pitch", 0, 0x30, 300, true, 1, 0, PDFW_FONT_NONSYMBOLIC | PDFW_FONT_FIXED_PITCH, 71},
        {"heavy", 0, 0x20, 900, false, 1, 0, PDFW_FONT_NONSYMBOLIC | PDFW_FONT_FORCE_BOLD, 241},
        {"other charset refused", 1, 0x20, 400, false, 0, 0, 0, 0},
        {"OEM charset refused", 255, 0x20, 400, false, 0, 0, 0, 0},
    };
    TempDir dir;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        PfmSpec s;
        s.charset = k.charset;
        s.pitch_family = k.family;
        s.weight = k.weight;
        if (k.fixed)
            s.widths.assign(s.last - s.first + 1, 600);
        std::string path = dir.write("c.pfm", make_pfm(s));
        Ctx c;
        Record r(c.ctx);
        // Asking for the index the file itself yields keeps an encoding-mismatch warning out of
        // the reports.
        int expected_request = k.encoding_index;  // ask for what the file has: no report
        ASSERT_EQ(pdfw_load_pfm_font(c.ctx, &r.font, s.name.c_str(), expected_request, path.c_str()), k.result);
        if (!k.result) {
            EXPECT_TRUE(c.reported(PDFW_REPORT_LIMIT, path));
            continue;
        }
        EXPECT_TRUE(c.reports.empty());
        EXPECT_EQ(r.font.encoding_index, k.encoding_index);
        EXPECT_EQ(r.font.flags, k.flags);
        EXPECT_EQ(r.font.stem_v, k.stem_v);
        EXPECT_EQ(r.font.fixed_pitch, k.fixed ? 1 : 0);
    }
}

TEST(PfmFont, EncodingAndNameMismatchesAreReportedAndTheFileKept)
{
    TempDir dir;
    PfmSpec ansi;
    PfmSpec symbol;
    symbol.charset = 2;
    std::string ansi_path = dir.write("a.pfm", make_pfm(ansi));
    std::string symbol_path = dir.write("s.pfm", make_pfm(symbol));
    struct Case {
        const std::string *path;
        int requested;
        const char *name;
        int warnings;
        int index;
    };
    // Each mismatch of encoding or name adds one warning, and asking MacRoman under the wrong name
    // gives two. The file's index and name are always kept, and a symbol font asked with its own
    // encoding and a null name gives none.
    const Case cases[] = {
        {&ansi_path, PDFW_ENC_MACROMAN, "TestFont-Regular", 1, 0},
        {&ansi_path, PDFW_ENC_BUILTIN, "TestFont-Regular", 1, 0},
        {&ansi_path, PDFW_ENC_WINANSI, "Other", 1, 0},
        {&ansi_path, PDFW_ENC_MACROMAN, "Other", 2, 0},
        {&symbol_path, PDFW_ENC_WINANSI, "TestFont-Regular", 1, -1},
        {&symbol_path, PDFW_ENC_BUILTIN, nullptr, 0, -1},
    };
    for (const Case &k : cases) {
        Ctx c;
        Record r(c.ctx);
        ASSERT_EQ(pdfw_load_pfm_font(c.ctx, &r.font, k.name, k.requested, k.path->c_str()), 1);
        EXPECT_EQ(c.count_kind(PDFW_REPORT_WARNING), k.warnings) << *k.path << " " << k.requested;
        EXPECT_EQ(r.font.encoding_index, k.index);
        EXPECT_STREQ(r.font.name, "TestFont-Regular");
    }
}

TEST(PfmFont, AllWidths600From32To255IsFixedPitch)
{
    PfmSpec s;
    s.first = 32;
    s.last = 255;
    // 224 widths cover exactly 32..255.
    s.widths.assign(224, 600);
    TempDir dir;
    std::string path = dir.write("m.pfm", make_pfm(s));
    Ctx c;
    Record r(c.ctx);
    ASSERT_EQ(pdfw_load_pfm_font(c.ctx, &r.font, nullptr, 0, path.c_str()), 1);
    EXPECT_EQ(r.font.fixed_pitch, 1);
    EXPECT_EQ(r.font.flags & PDFW_FONT_FIXED_PITCH, PDFW_FONT_FIXED_PITCH);
    EXPECT_EQ(r.font.widths[255], 600);
    // Code 31 lies below first, so it falls back to 250.
    EXPECT_EQ(r.font.widths[31], 250);
}

TEST(PfmMalformed, RefusedFilesLeaveNothingBehind)
{
    struct Case {
        const char *what;
        std::string bytes;
    };
    std::vector<Case> cases;
    PfmSpec base;
    std::string good = make_pfm(base);
    cases.push_back({"empty", ""});
    // 205 bytes ends inside the device-name window at 199..208.
    cases.push_back({"too short for the device name", good.substr(0, 205)});
    // 198 bytes ends before the device name starts.
    cases.push_back({"198 bytes", good.substr(0, 198)});
    {
        PfmSpec s;
        s.version = 0x0300;
        cases.push_back({"version", make_pfm(s)});
    }
    {
        PfmSpec s;
        // Only the device name differs from a good file, and it still fills all ten bytes.
        s.device = "PCL      X";
        cases.push_back({"device", make_pfm(s)});
    }
    {
        PfmSpec s;
        // The driver offset is written as given and points far past the 685-byte file.
        s.driver_offset = 0x7FFFFFF0;
        cases.push_back({"driver info outside", make_pfm(s)});
    }
    {
        PfmSpec s;
        // A table offset this close to the 32-bit limit would wrap if the table length were added
        // in 32 bits.
        s.extent_offset = 0xFFFFFFF0L;
        cases.push_back({"extent table offset wraps", make_pfm(s)});
    }
    {
        // The extent table's last width would lie one byte past the end.
        PfmSpec s;
        std::string d = make_pfm(s);
        // Default layout: 685 - 448 + 1 = 238, so the table would run to byte 686, one past the
        // end.
        put32(d, 123, d.size() - 2 * (s.last - s.first + 1) + 1);
        cases.push_back({"extent table one byte short", d});
    }
    {
        PfmSpec s;
        // With last below first, make_pfm writes no table at all.
        s.first = 200;
        s.last = 100;
        cases.push_back({"last below first", make_pfm(s)});
    }
    {
        PfmSpec s;
        s.charset = 77;
        cases.push_back({"character set", make_pfm(s)});
    }
    TempDir dir;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::string path = dir.write("bad.pfm", k.bytes);
        Ctx c;
        Record r(c.ctx);
        EXPECT_EQ(pdfw_load_pfm_font(c.ctx, &r.font, "X", 0, path.c_str()), 0);
        EXPECT_TRUE(c.reported(PDFW_REPORT_LIMIT, path));
        // A refused file leaves the record as Record zeroed it.
        EXPECT_EQ(r.font.name, nullptr);
        EXPECT_EQ(r.font.encoding_name, nullptr);
        EXPECT_EQ(r.font.flags, 0);
    }
    Ctx c;
    Record r(c.ctx);
    EXPECT_EQ(pdfw_load_pfm_font(c.ctx, &r.font, "X", 0, "/nonexistent/x.pfm"), 0);
    // A missing PFM file fails without a report, unlike a file that exists but is refused.
    EXPECT_TRUE(c.reports.empty());
}

TEST(PfmFont, UnterminatedNameAtTheEndAndEmptyName)
{
    PfmSpec s;
    std::string d = make_pfm(s);
    d.pop_back();  // the name's terminator
    TempDir dir;
    std::string path = dir.write("u.pfm", d);
    PfmSpec e;
    e.name = "";
    std::string empty = dir.write("Empty-Name.pfm", make_pfm(e));
    Ctx c;
    Record r(c.ctx), q(c.ctx);
    // The name runs to the end of the file without its terminator and is still read whole.
    ASSERT_EQ(pdfw_load_pfm_font(c.ctx, &r.font, nullptr, 0, path.c_str()), 1);
    EXPECT_STREQ(r.font.name, "TestFont-Regular");
    ASSERT_EQ(pdfw_load_pfm_font(c.ctx, &q.font, nullptr, 0, empty.c_str()), 1);
    // An empty name falls back to the file name without its extension, as with AFM files.
    EXPECT_STREQ(q.font.name, "Empty-Name");
}

// A PFM file written by fontTools-based code from Helvetica's AFM: the
// widths read back must be those the AFM reader gives for WinAnsi, and the
// metrics those of the AFM.
TEST(PfmFont, WidthsMatchTheAfmOfTheSameFont)
{
    if (testutil::run_python("import fontTools.afmLib, fontTools.agl").exit_code != 0)
        GTEST_SKIP() << "fontTools is not installed for " << testutil::python();
    // The script builds a PFM at the same offsets as make_pfm, mapping each code 32..255 through
    // cp1252 to a glyph name. Codes with no character or no glyph get width 0, and the signed
    // fields are packed negated as the reader expects.
    const char *script = "import sys, struct\n"
                         "from fontTools import afmLib, agl\n"
                         "a = afmLib.AFM(sys.argv[1])\n"
                         "first, last = 32, 255\n"
                         "widths = []\n"
                         "for code in range(first, last + 1):\n"
                         "    try:\n"
                         "        name = agl.UV2AGL.get(ord(bytes([code]).decode('cp1252')))\n"
                         "    except UnicodeDecodeError:\n"
                         "        name = None\n"
                         "    widths.append(a[name][1] if name and a.has_char(name) else 0)\n"
                         "name = a.FontName.encode() + b'\\0'\n"
                         "d = bytearray(210)\n"
                         "struct.pack_into('<H', d, 0, 0x100)\n"
                         "struct.pack_into('<H', d, 74, a.Ascender)\n"
                         "struct.pack_into('<B', d, 80, 1 if a.ItalicAngle else 0)\n"
                         "struct.pack_into('<H', d, 83, 700 if 'Bold' in a.Weight else 400)\n"
                         "struct.pack_into('<B', d, 90, 0x21)\n"
                         "struct.pack_into('<H', d, 93, a.FontBBox[2])\n"
                         "struct.pack_into('<BB', d, 95, first, last)\n"
                         "struct.pack_into('<hh', d, 161, a.CapHeight, a.XHeight)\n"
                         "struct.pack_into('<hh', d, 167, -a.Descender, int(round(a.ItalicAngle * 10)))\n"
                         "struct.pack_into('<hh', d, 179, -a.UnderlinePosition, a.UnderlineThickness)\n"
                         "d[199:209] = b'PostScript'\n"
                         "struct.pack_into('<I', d, 123, len(d))\n"
                         "d += struct.pack('<%dH' % len(widths), *widths)\n"
                         "struct.pack_into('<I', d, 139, len(d))\n"
                         "d += name\n"
                         "open(sys.argv[2], 'wb').write(bytes(d))\n";
    TempDir dir;
    for (const char *font : {"Helvetica", "Times-BoldItalic"}) {
        SCOPED_TRACE(font);
        std::string afm_path = kAfmDir + font + ".afm";
        std::string pfm_path = (dir.path / (std::string(font) + ".pfm")).string();
        testutil::CommandResult out =
            testutil::run_python(script, testutil::quote(afm_path) + " " + testutil::quote(pfm_path));
        ASSERT_EQ(out.exit_code, 0) << out.output;
        Ctx c;
        Record p(c.ctx), a(c.ctx);
        // Both loads ask for index 0 and the font's own name, so neither should report anything.
        ASSERT_EQ(pdfw_load_pfm_font(c.ctx, &p.font, font, 0, pfm_path.c_str()), 1);
        ASSERT_EQ(pdfw_load_afm_font(c.ctx, &a.font, font, 0, afm_path.c_str()), 1);
        EXPECT_TRUE(c.reports.empty());
        EXPECT_STREQ(p.font.name, a.font.name);
        int compared = 0;
        for (int code = 32; code < 256; ++code) {
            // Zero only marks codes the script could not map, so they are left out of the
            // comparison.
            if (p.font.widths[code] == 0)
                continue;  // no glyph for this code in the generator's mapping
            EXPECT_EQ(p.font.widths[code], a.font.widths[code]) << "code " << code;
            ++compared;
        }
        // More than 200 of the 224 codes must match, so a mapping that drifted would fail.
        EXPECT_GT(compared, 200);
        EXPECT_EQ(p.font.ascent, a.font.ascent);
        EXPECT_EQ(p.font.descent, a.font.descent);
        EXPECT_EQ(p.font.cap_height, a.font.cap_height);
        EXPECT_EQ(p.font.x_height, a.font.x_height);
        EXPECT_EQ(p.font.underline_position, a.font.underline_position);
        EXPECT_EQ(p.font.underline_thickness, a.font.underline_thickness);
        // The PFM stores the angle in tenths, so a tolerance of 0.05 allows for the script's
        // rounding.
        EXPECT_NEAR(p.font.italic_angle, a.font.italic_angle, 0.05);
        EXPECT_EQ(p.font.flags & (PDFW_FONT_ITALIC | PDFW_FONT_NONSYMBOLIC | PDFW_FONT_FORCE_BOLD),
                  a.font.flags & (PDFW_FONT_ITALIC | PDFW_FONT_NONSYMBOLIC | PDFW_FONT_FORCE_BOLD));
    }
}

// ---- Through the font lookup --------------------------------------------------------

TEST(AfmFindFont, FontFromTheResourceFileEndToEnd)
{
    TempDir dir;
    fs::copy_file(kAfmDir + "Helvetica.afm", dir.path / "Helvetica.afm");
    // Euro at C 128 falls on WinAnsi's 0x80 and is then remapped by the encoding file.
    std::string afm_text = afm("FontName Custom-Sans\nEncodingScheme AdobeStandardEncoding\nStdVW 90\n",
                               "C 32 ; WX 280 ; N space ;\nC 65 ; WX 640 ; N A ;\nC 128 ; WX 555 ; N Euro ;\n");
    dir.write("custom.afm", afm_text);
    // The encoding file takes decimal and hex codes: Euro goes to 65, A to 0x42, and space stays
    // at 32.
    dir.write("myenc.enc", "% a small encoding\nEuro 65\nspace 32\nA 0x42\n");
    // The relative file names under FontAFM and Encoding are found in the folder named on the line
    // after the category list.
    std::string res = dir.write("fonts.upr",
                                "PS-Resources-1.0\nFontAFM\nEncoding\n.\n/" + dir.path.string() +
                                    "\nFontAFM\nHelvetica=Helvetica.afm\nCustom-Sans=custom.afm\n.\n"
                                    "Encoding\nmyenc=myenc.enc\n.\n");
    Ctx c;
    pdfw_set_resource_file(c.ctx, res.c_str());
    // An installed font of a standard name would come before the resource
    // file's entries.
    c.ctx->no_host_fonts = 1;

    // A standard name in an encoding the built-in fonts do not carry.
    int mac = pdfw_findfont(c.ctx, "Helvetica", "macroman", 0);
    ASSERT_GE(mac, 0);
    const pdfw_font *f = pdfw_font_at(c.ctx, mac);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "Helvetica");
    EXPECT_EQ(f->encoding_index, PDFW_ENC_MACROMAN);
    EXPECT_GT(f->metric_count, 300);
    EXPECT_EQ(f->widths[0xD5], 222);  // quoteright in MacRoman
    EXPECT_EQ(f->widths[0xDB], 556);  // currency at 219
    EXPECT_EQ(f->flags, PDFW_FONT_NONSYMBOLIC);
    // The resource file has been read by this lookup.
    EXPECT_EQ(c.ctx->resource_file_read, 1);
    // The same name and encoding give back the same handle, not a second font.
    EXPECT_EQ(pdfw_findfont(c.ctx, "Helvetica", "macroman", 0), mac);

    // "host" here gives WinAnsi widths, which places Euro at 0x80.
    int custom = pdfw_findfont(c.ctx, "Custom-Sans", "host", 0);
    ASSERT_GE(custom, 0);
    f = pdfw_font_at(c.ctx, custom);
    EXPECT_STREQ(f->name, "Custom-Sans");
    EXPECT_EQ(f->widths[65], 640);
    EXPECT_EQ(f->widths[0x80], 555);  // Euro in WinAnsi
    EXPECT_EQ(f->stem_v, 90);

    // The encoding file through the "Encoding" category, then the AFM widths
    // by its glyph names.
    int enc = pdfw_findfont(c.ctx, "Custom-Sans", "myenc", 0);
    ASSERT_GE(enc, 0);
    f = pdfw_font_at(c.ctx, enc);
    // In this context, the first encoding loaded from a file takes index 3.
    EXPECT_EQ(f->encoding_index, 3);
    EXPECT_EQ(f->widths[65], 555);
    EXPECT_EQ(f->widths[0x42], 640);
    EXPECT_EQ(f->widths[32], 280);
    EXPECT_EQ(f->widths[67], 280);  // no glyph: the space width
    EXPECT_EQ(pdfw_findfont(c.ctx, "Custom-Sans", "myenc", 0), enc);
    const pdfw_encoding *e = pdfw_font_encoding(c.ctx, 3);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "myenc");
    // Neither the encoding file nor the AFM files raised a file report.
    EXPECT_EQ(c.count_kind(PDFW_REPORT_FILE), 0);

    // Not configured: reported (missing category), not found.
    EXPECT_EQ(pdfw_findfont(c.ctx, "Nowhere", "host", 0), -1);
    EXPECT_TRUE(c.reported(PDFW_REPORT_LIMIT, "Nowhere"));
}

TEST(AfmFindFont, EntriesAddedWithoutAFileAndEmbeddingNeedsAnOutline)
{
    TempDir dir;
    std::string path =
        dir.write("t.afm", afm("FontName Added-Font\nEncodingScheme AdobeStandardEncoding\n", kSmallMetrics));
    std::string pfm = dir.write("p.pfm", make_pfm(PfmSpec()));
    Ctx c;
    // Entries added directly are found without the resource file being read, as checked below.
    pdfw_add_resource(c.ctx, "FontAFM", "Added-Font", path.c_str(), nullptr);
    pdfw_add_resource(c.ctx, "FontPFM", "TestFont-Regular", pfm.c_str(), nullptr);
    int h = pdfw_findfont(c.ctx, "Added-Font", "winansi", 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(pdfw_font_at(c.ctx, h)->widths[39], 191);
    EXPECT_EQ(c.ctx->resource_file_read, 0);  // found without the resource file

    int p = pdfw_findfont(c.ctx, "TestFont-Regular", "winansi", 0);
    ASSERT_GE(p, 0);
    // The PFM default widths are 500 + code, so 65 gives 565.
    EXPECT_EQ(pdfw_font_at(c.ctx, p)->widths[65], 565);

    // Embedding asks for a "FontOutline" file.
    EXPECT_EQ(pdfw_findfont(c.ctx, "Added-Font", "macroman", 1), -1);
    pdfw_add_resource(c.ctx, "FontOutline", "Added-Font", "/fonts/added.pfb", nullptr);
    int e = pdfw_findfont(c.ctx, "Added-Font", "macroman", 1);
    ASSERT_GE(e, 0);
    // The outline path is stored as given and not opened here, and the font is marked for
    // embedding.
    EXPECT_STREQ(pdfw_font_at(c.ctx, e)->font_file, "/fonts/added.pfb");
    EXPECT_EQ(pdfw_font_at(c.ctx, e)->embed, 1);
}

// ---- In a written document ----------------------------------------------------------

// Fonts from an AFM file (with an encoding file), and from a PFM file, used
// on a page: the file must pass qpdf, and pikepdf must read back the names,
// widths, flags and encodings the metrics files gave.
TEST(AfmDocument, MetricsFontsWrittenAndReadBack)
{
    if (!testutil::have_tool("qpdf") || testutil::run_python("import pikepdf").exit_code != 0)
        GTEST_SKIP() << "qpdf or pikepdf (" << testutil::python() << ") not available";
    TempDir dir;
    std::string afm_path =
        dir.write("odd.afm",
                  afm("FontName Odd#Name(1)\nEncodingScheme AdobeStandardEncoding\nItalicAngle -9.5\nStdVW 150\n"
                      "FontBBox -20 -210 980 890\nAscender 710\nDescender -190\nCapHeight 690\n",
                      "C 32 ; WX 280 ; N space ;\nC 65 ; WX 640 ; N A ;\nC 66 ; WX 610 ; N B ;\n"
                      "C 128 ; WX 555 ; N Euro ;\n"));
    std::string enc_path = dir.write("swap.enc", "A 66\nB 65\nEuro 0x41\n");
    PfmSpec spec;
    spec.name = "Pfm-Font";
    std::string pfm_path = dir.write("p.pfm", make_pfm(spec));
    std::string pdf = (dir.path / "metrics.pdf").string();

    pdfw_context *ctx = pdfw_create();
    // Every report raised while writing is collected, and afterwards each one is turned into a
    // test failure.
    testutil::ReportLog log(ctx);
    // Sets the PDF version before the file is opened.
    ctx->version = 14;
    ASSERT_EQ(pdfw_open_file(ctx, pdf.c_str()), 1);
    // The name holds '#', '(' and ')', which must be escaped when written as a PDF name.
    pdfw_add_resource(ctx, "FontAFM", "Odd#Name(1)", afm_path.c_str(), nullptr);
    pdfw_add_resource(ctx, "FontPFM", "Pfm-Font", pfm_path.c_str(), nullptr);
    pdfw_add_resource(ctx, "Encoding", "swap", enc_path.c_str(), nullptr);
    int odd = pdfw_findfont(ctx, "Odd#Name(1)", "host", 0);
    int swapped = pdfw_findfont(ctx, "Odd#Name(1)", "swap", 0);
    int pfm = pdfw_findfont(ctx, "Pfm-Font", "host", 0);
    ASSERT_GE(odd, 0);
    ASSERT_GE(swapped, 0);
    ASSERT_GE(pfm, 0);
    pdfw_begin_page(ctx, 300, 200, 0);
    pdfw_set_font(ctx, odd, 12);
    pdfw_set_text_pos(ctx, 20, 150);
    // The same two-letter string on each font makes codes 65 and 66 appear in each font's widths.
    pdfw_show(ctx, "AB");
    pdfw_set_font(ctx, swapped, 12);
    pdfw_set_text_pos(ctx, 20, 100);
    pdfw_show(ctx, "AB");
    pdfw_set_font(ctx, pfm, 12);
    pdfw_set_text_pos(ctx, 20, 50);
    pdfw_show(ctx, "AB");
    pdfw_end_page(ctx);
    pdfw_close_document(ctx);
    pdfw_delete(ctx);
    for (const Report &r : log.reports)
        ADD_FAILURE() << "report " << r.kind << ": " << r.text;

    testutil::CommandResult check = testutil::run("qpdf --check " + testutil::quote(pdf));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;

    // For each font resource the script prints: BaseFont, Flags, descriptor FontName, the widths
    // for codes 64..67, the encoding name or the Differences names for codes 65..67, the box, and
    // the truncated italic angle and StemV.
    const char *script =
        "import sys, pikepdf\n"
        "pdf = pikepdf.open(sys.argv[1])\n"
        "fonts = pdf.pages[0].Resources.Font\n"
        "for key in sorted(fonts.keys()):\n"
        "    f = fonts[key]\n"
        "    d = f.FontDescriptor\n"
        "    enc = f.get('/Encoding')\n"
        "    if enc is None: e = '-'\n"
        "    elif isinstance(enc, pikepdf.Name): e = str(enc)\n"
        "    else: e = 'diff:' + ','.join(str(x) for x in list(enc.Differences)[1:][65:68])\n"
        "    print('%s|%s|%d|%s|%s|%s|%s|%d|%d' % (key, str(f.BaseFont)[1:], int(d.Flags), str(d.FontName)[1:],\n"
        "          ' '.join(str(int(w)) for w in list(f.Widths)[64:68]), e,\n"
        "          ' '.join(str(int(v)) for v in d.FontBBox), int(d.ItalicAngle), int(d.StemV)))\n";
    testutil::CommandResult out = testutil::run_python(script, testutil::quote(pdf));
    ASSERT_EQ(out.exit_code, 0) << out.output;
    std::istringstream rows(out.output);
    std::vector<std::string> lines;
    for (std::string row; std::getline(rows, row);)
        lines.push_back(row.substr(row.find('|') + 1));  // without the resource name
    ASSERT_EQ(lines.size(), 3u) << out.output;
    // Flags: ForceBold (StemV 150), Italic, Nonsymbolic.  Font 0: WinAnsi,
    // the file's widths; font 1: the encoding file swaps A and B and puts
    // Euro at 65; font 2: the PFM file (500 + code).
    EXPECT_EQ(lines[0], "Odd#Name(1)|262240|Odd#Name(1)|280 640 610 280|/WinAnsiEncoding|-20 -210 980 890|-9|150");
    // In the encoding file, B 65 is overwritten by Euro 0x41, so 65 is Euro (555), 66 is A (640)
    // and 67 has no glyph.
    EXPECT_EQ(lines[1],
              "Odd#Name(1)|262240|Odd#Name(1)|280 555 640 280|diff:/Euro,/A,/.notdef|-20 -210 980 890|-9|150");
    // Default PFM: flags 32 (Nonsymbolic only), a box from descent 207, maximum width 1000 and
    // ascent 718, and weight 400 giving 87.
    EXPECT_EQ(lines[2], "Pfm-Font|32|Pfm-Font|564 565 566 567|/WinAnsiEncoding|-200 -207 1000 718|0|87");
    // The name is escaped in the file itself.
    EXPECT_NE(read_file(pdf).find("/BaseFont /Odd#23Name#281#29"), std::string::npos);
}

// ---- Mutation run -----------------------------------------------------------------------

TEST(AfmMalformed, MutatedFilesNeverCrash)
{
    std::string seed = read_file(kAfmDir + "Times-Roman.afm");
    if (seed.empty())
        GTEST_SKIP() << "AFM fixture missing";
    // A short seed keeps the run fast: the header, 40 metrics, a kerning
    // section and the end.
    size_t metrics = seed.find("StartCharMetrics");
    size_t cut = metrics;
    // 41 newlines after StartCharMetrics: its own line plus 40 metric lines. The declared count is
    // left as the fixture wrote it.
    for (int i = 0; i < 41 && cut != std::string::npos; ++i)
        cut = seed.find('\n', cut + 1);
    // The added kerning and composite sections give the mutations these parser paths to damage as
    // well.
    std::string base = seed.substr(0, cut + 1) +
        "EndCharMetrics\nStartKernData\nStartKernPairs 2\nKPX A V -80\nKPX A y -40\nEndKernPairs\n"
        "EndKernData\nStartComposites 1\nCC Aacute 2 ; PCC A 0 0 ; PCC acute 194 214 ;\n"
        "EndComposites\nEndFontMetrics\n";
    // A fixed seed makes every run mutate the same way, so a failure can be reproduced.
    std::mt19937 rng(20240611);
    // Tokens that steer the parser: metric keys, separators, section ends, a huge declared count
    // and an overlong number.
    const char *tokens[] = {"C",
                            "WX",
                            "N",
                            "B",
                            "L",
                            "W",
                            ";",
                            ":",
                            " ",
                            "\n",
                            "EndCharMetrics",
                            "EndFontMetrics",
                            "StartCharMetrics 9999999",
                            "StartKernPairs",
                            "Comment",
                            "-",
                            "99999999999"};
    // One context serves every run; each Record releases its font at the end of its iteration.
    Ctx c(false);
    // A fixed number of runs, whatever the machine's speed.
    for (int run = 0; run < 800; ++run) {
        std::string text = base;
        int edits = 1 + static_cast<int>(rng() % 8);
        // The loop stops early if an edit empties the text, since every edit draws a position
        // modulo its size.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            size_t at = rng() % text.size();
            switch (rng() % 5) {
            case 0:
                text[at] = static_cast<char>(rng());
                break;
            case 1:
                text.erase(at, 1 + rng() % 40);
                break;
            case 2:
                text.insert(at, tokens[rng() % (sizeof tokens / sizeof tokens[0])]);
                break;
            case 3:
                text.resize(at);
                break;
            default:
                // Duplicates a slice of up to 199 bytes from a random place, which can repeat
                // whole sections or keywords.
                text.insert(at, text.substr(rng() % text.size(), rng() % 200));
                break;
            }
        }
        Record r(c.ctx);
        int result = parse_afm_text(c.ctx, text, &r.font);
        // The parse only ever returns 0 or 1 for text it could open.
        ASSERT_TRUE(result == 0 || result == 1);
        ASSERT_GE(r.font.metric_count, 0);
    }
}

TEST(PfmMalformed, MutatedFilesNeverCrash)
{
    std::mt19937 rng(7);
    PfmSpec s;
    std::string base = make_pfm(s);
    Ctx c(false);
    int accepted = 0;
    for (int run = 0; run < 20000; ++run) {
        std::string d = base;
        int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits && !d.empty(); ++e) {
            size_t at = rng() % d.size();
            switch (rng() % 4) {
            case 0:
                d[at] = static_cast<char>(rng());
                break;
            case 1:
                // A field that steers reading: counts and offsets.
                {
                    // Bytes of first, last, the two table offsets, the character set and the
                    // family; reducing modulo the current size keeps the write inside a shortened
                    // file.
                    static const size_t fields[] = {95, 96, 123, 124, 126, 139, 140, 142, 85, 90};
                    d[fields[rng() % 10] % d.size()] = static_cast<char>(rng());
                }
                break;
            case 2:
                d.resize(at);
                break;
            default:
                d.erase(at, 1 + rng() % 16);
                break;
            }
        }
        // An exact-size heap copy, so that any read past the end is caught.
        std::vector<unsigned char> bytes(d.begin(), d.end());
        // malloc(1) for an empty file gives a valid pointer, while the length passed is still
        // zero.
        unsigned char *exact = static_cast<unsigned char *>(malloc(bytes.size() ? bytes.size() : 1));
        if (!bytes.empty())
            memcpy(exact, bytes.data(), bytes.size());
        Record r(c.ctx);
        // The bytes go straight to the parser, so the exact-size buffer is all it can read.
        int ok = pdfw_parse_pfm(c.ctx, exact, bytes.size(), &r.font);
        free(exact);
        if (ok) {
            ++accepted;
            ASSERT_NE(r.font.encoding_name, nullptr);
        }
    }
    // More than 100 accepted files out of 20000 show that the mutations leave enough files
    // loadable for the accepting paths to run too.
    EXPECT_GT(accepted, 100);
}

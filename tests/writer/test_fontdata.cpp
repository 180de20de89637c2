// Tests of the writer's built-in font data: standard-font and CID records,
// CMaps, character collections, the three built-in encodings and the glyph
// tables.  The oracles are independent of the generator: the AFM files are
// parsed again here, the encodings are rebuilt through glibc's iconv(3), and
// the glyph tables are checked against the glyph-list fixture and against
// Ghostscript's own glyph list (gs_agl.ps, list version 2.0) when present.

#include <gtest/gtest.h>

#include <glob.h>
#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pdfw_fontdata.h"

namespace {

// The source-tree root comes from a compile definition, so the fixtures are found wherever the
// test binary runs.
const std::string kSource = FOLIVANE_SOURCE_DIR;
// One fixture per standard font, named by its FontName plus ".afm".
const std::string kAfmDir = kSource + "/tests/writer/fixtures/afm/";
// Each line of this fixture is a hexadecimal value and a glyph name separated by ';'.
const std::string kGlyphList = kSource + "/tests/writer/fixtures/glyphlist/glyphlist-1.2.txt";

// A file that cannot be opened yields an empty string. ParseAfm then leaves ok false, and the
// glyph list comes out empty, so the size assertions fail rather than the tests passing on no
// data.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- A small AFM reader of the test's own ------------------------------------

struct AfmMetric {
    // Stays -1 when the metric line has no C field; unencoded glyphs also carry -1 in AFM files,
    // and the width tests skip them.
    int code = -1;
    int width = 0;
    std::string name;
};

// ok becomes true only once EndCharMetrics is seen, so a missing or truncated file fails the
// ASSERT_TRUE checks.
struct Afm {
    bool ok = false;
    std::map<std::string, std::string> header;  // keyword -> rest of line
    std::vector<AfmMetric> metrics;

    // Int and Real use at(), so asking for an absent keyword throws, and gtest reports that as a
    // failure of the test.
    bool Has(const std::string &key) const { return header.count(key) != 0; }
    int Int(const std::string &key) const { return std::atoi(header.at(key).c_str()); }
    double Real(const std::string &key) const { return std::atof(header.at(key).c_str()); }
};

// Each line splits into its first word and the rest. Lines inside the metrics block become
// metrics, and other lines go to the header.
Afm ParseAfm(const std::string &path)
{
    Afm afm;
    std::istringstream in(ReadFile(path));
    std::string line;
    bool in_metrics = false;
    while (std::getline(in, line)) {
        // Drops the carriage return of CRLF files, which would otherwise stick to the last value
        // on the line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // With no space in the line, find gives npos and the whole line becomes the key, with an
        // empty rest.
        std::string key = line.substr(0, line.find(' '));
        // "ItalicAngle -12" gives the key "ItalicAngle" and the rest "-12"; "EndCharMetrics" alone
        // gives an empty rest.
        std::string rest = line.size() > key.size() ? line.substr(key.size() + 1) : "";
        if (key == "StartCharMetrics") {
            in_metrics = true;
        } else if (key == "EndCharMetrics") {
            in_metrics = false;
            afm.ok = true;
        } else if (in_metrics && key == "C") {
            AfmMetric m;
            std::istringstream fields(line);
            std::string field;
            while (std::getline(fields, field, ';')) {
                std::istringstream words(field);
                std::string word;
                words >> word;
                if (word == "C")
                    words >> m.code;
                else if (word == "WX")
                    words >> m.width;
                else if (word == "N")
                    words >> m.name;
            }
            afm.metrics.push_back(m);
        } else if (!in_metrics && !key.empty() && !afm.header.count(key)) {
            afm.header[key] = rest;
        }
    }
    return afm;
}

// ---- The glyph-list fixture ----------------------------------------------------

struct GlyphList {
    std::vector<std::pair<int, std::string>> pairs;  // file order (by value)
    // If two lines share a value, the later name overwrites the earlier one.
    std::map<int, std::string> name_of;  // value -> name
    // A name listed on several lines collects all its values in file order. The later checks of
    // 1051 lines against 1039 names leave twelve extra values, which belong to the names of
    // kKeptValue.
    std::map<std::string, std::vector<int>> values_of;  // name -> values
};

// Parsed once, on first use, into a function-local static that every later call shares.
const GlyphList &Fixture()
{
    static const GlyphList list = [] {
        GlyphList l;
        std::istringstream in(ReadFile(kGlyphList));
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            size_t semi = line.find(';');
            // "0041;A" gives the value 0x41 and the name "A".
            int value = (int)std::strtol(line.substr(0, semi).c_str(), nullptr, 16);
            std::string name = line.substr(semi + 1);
            l.pairs.emplace_back(value, name);
            l.name_of[value] = name;
            l.values_of[name].push_back(value);
        }
        return l;
    }();
    return list;
}

// The value that the by-name table keeps for the twelve double-mapped names.
const std::map<std::string, int> kKeptValue = {
    {"Delta", 0x0394},          {"Omega", 0x03A9},    {"Scedilla", 0x015E}, {"Tcommaaccent", 0x0162},
    {"fraction", 0x2044},       {"hyphen", 0x002D},   {"macron", 0x00AF},   {"mu", 0x03BC},
    {"periodcentered", 0x00B7}, {"scedilla", 0x015F}, {"space", 0x0020},    {"tcommaaccent", 0x0163},
};

// Gives the kept value for a double-mapped name, otherwise the name's first value in the file, and
// 0 for an unknown name. Without the map, "mu" would give 0x00B5, its first value, rather than
// 0x03BC.
int ByNameValue(const std::string &name)
{
    auto kept = kKeptValue.find(name);
    if (kept != kKeptValue.end())
        return kept->second;
    auto it = Fixture().values_of.find(name);
    return it == Fixture().values_of.end() ? 0 : it->second.front();
}

// ---- iconv(3) ----------------------------------------------------------------------

// Unicode value of each single byte in a charset, -1 where iconv refuses it.
std::vector<long> DecodeCharset(const char *charset)
{
    // Entries the loop cannot convert stay -1.
    std::vector<long> values(256, -1);
    // UTF-32LE gives every converted character as exactly four little-endian bytes, which the loop
    // reassembles.
    iconv_t cd = iconv_open("UTF-32LE", charset);
    // An unsupported charset returns an empty vector; callers assert a size of 256 and report the
    // charset as missing.
    if (cd == (iconv_t)-1)
        return {};
    for (int code = 0; code < 256; ++code) {
        // Resets the conversion state before each byte, so a refused byte cannot affect the next
        // one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in = (char)code;
        unsigned char out[8] = {0};
        char *inp = &in;
        char *outp = (char *)out;
        size_t inleft = 1, outleft = sizeof out;
        // Only a conversion that yields exactly one four-byte value counts; anything else leaves
        // -1.
        if (iconv(cd, &inp, &inleft, &outp, &outleft) != (size_t)-1 && sizeof out - outleft == 4)
            values[code] = out[0] | (out[1] << 8) | (out[2] << 16) | ((long)out[3] << 24);
    }
    iconv_close(cd);
    return values;
}

// Converts the whole byte string at once. The markers "<no iconv>" and "<invalid>" never equal
// real UTF-8, so a failure shows up in the mismatch message.
std::string Utf8FromCharset(const char *charset, const std::string &bytes)
{
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == (iconv_t)-1)
        return "<no iconv>";
    // iconv takes a non-const input pointer, so the bytes are copied first.
    std::string in = bytes;
    // Four output bytes per input byte, plus four to spare, covers the longest UTF-8 sequence for
    // every input byte.
    std::vector<char> out(bytes.size() * 4 + 4);
    char *inp = &in[0];
    char *outp = out.data();
    size_t inleft = in.size(), outleft = out.size();
    size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
    iconv_close(cd);
    if (r == (size_t)-1)
        return "<invalid>";
    // The output length is the buffer size minus what iconv left unused.
    return std::string(out.data(), out.size() - outleft);
}

// Expected glyph names of an encoding: the glyph-list name of the iconv value
// of each code, then the encoding's documented exceptions.
std::vector<std::string> ExpectedNames(const char *charset, const std::set<int> &empty,
                                       const std::map<int, std::string> &exceptions)
{
    // The order of precedence is exceptions, then the empty set, then the glyph-list name of the
    // iconv value. A code with no name falls to a placeholder that names the code and can never
    // match.
    std::vector<long> values = DecodeCharset(charset);
    std::vector<std::string> names(256);
    // The charset is unknown to iconv; the empty result makes each caller's size assertion fail.
    if (values.empty())
        return {};
    for (int code = 0; code < 256; ++code) {
        if (exceptions.count(code))
            names[code] = exceptions.at(code);
        else if (empty.count(code))
            names[code] = "";
        else if (values[code] >= 0 && Fixture().name_of.count((int)values[code]))
            names[code] = Fixture().name_of.at((int)values[code]);
        else
            names[code] = "<no glyph for code " + std::to_string(code) + ">";
    }
    return names;
}

// Both ends are included: Range(0, 31) holds 32 codes.
std::set<int> Range(int first, int last)
{
    std::set<int> s;
    for (int c = first; c <= last; ++c)
        s.insert(c);
    return s;
}

// a is taken by value, so the caller's set is left unchanged.
std::set<int> Union(std::set<int> a, const std::set<int> &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

// Control codes 0 to 31 are empty. Code 127 and the codes CP1252 leaves undefined are named
// bullet; the no-break space at 160 is named space and the soft hyphen at 173 hyphen. The result
// is built once.
const std::vector<std::string> &ExpectedWinAnsi()
{
    static const std::vector<std::string> names = ExpectedNames("CP1252", Range(0, 31),
                                                                {{127, "bullet"},
                                                                 {129, "bullet"},
                                                                 {141, "bullet"},
                                                                 {143, "bullet"},
                                                                 {144, "bullet"},
                                                                 {157, "bullet"},
                                                                 {160, "space"},
                                                                 {173, "hyphen"}});
    return names;
}

// A null glyph maps to "", the same value ExpectedNames gives an empty code, so both compare
// equal.
std::string NameAt(const pdfw_encoding &enc, int code)
{
    const char *name = pdfw_encoding_glyph(&enc, code);
    return name ? name : "";
}

// ---- Standard fonts -------------------------------------------------------------

TEST(FontDataCore14, StoresMetricsInThousandthsOfEm)
{
    // The second argument is the encoding index a record must have; text fonts match 0, while
    // Symbol and ZapfDingbats need -1.
    const pdfw_builtin_font *helvetica = pdfw_find_core14_record("Helvetica", 0);
    const pdfw_builtin_font *times = pdfw_find_core14_record("Times-Roman", 0);
    ASSERT_NE(helvetica, nullptr);
    ASSERT_NE(times, nullptr);
    // 0.718 em and 0.662 em, kept as integers in 1/1000 em.
    EXPECT_EQ(helvetica->cap_height, 718);
    EXPECT_EQ(times->cap_height, 662);
    // Ascent and descent are also whole thousandths of an em, with the descent negative.
    EXPECT_EQ(helvetica->ascent, 718);
    EXPECT_EQ(helvetica->descent, -207);
    EXPECT_EQ(times->ascent, 683);
    EXPECT_EQ(times->descent, -217);
}

// Each record's fields are compared with the same font's AFM fixture, parsed by the reader above.
TEST(FontDataCore14, RecordsAgreeWithAfmFiles)
{
    for (const pdfw_builtin_font &font : PDFW_CORE14_FONTS) {
        SCOPED_TRACE(font.name);
        Afm afm = ParseAfm(kAfmDir + font.name + ".afm");
        ASSERT_TRUE(afm.ok);
        // header.at throws when a keyword is missing, so a fixture without FontName fails the
        // test.
        EXPECT_EQ(afm.header.at("FontName"), font.name);
        EXPECT_EQ(font.kind, 0);
        EXPECT_EQ(font.collection, PDFW_CID_NONE);
        // EXPECT_FLOAT_EQ allows a few units in the last place; the AFM value is read as double
        // and narrowed first.
        EXPECT_FLOAT_EQ(font.italic_angle, (float)afm.Real("ItalicAngle"));
        EXPECT_EQ(font.fixed_pitch, afm.header.at("IsFixedPitch") == "true" ? 1 : 0);
        // FontBBox holds four numbers, read in order into bbox[0] to bbox[3].
        std::istringstream bbox(afm.header.at("FontBBox"));
        for (int i = 0; i < 4; ++i) {
            double v;
            bbox >> v;
            EXPECT_FLOAT_EQ(font.bbox[i], (float)v) << "bbox " << i;
        }
        EXPECT_EQ(font.underline_position, afm.Int("UnderlinePosition"));
        EXPECT_EQ(font.underline_thickness, afm.Int("UnderlineThickness"));
        // Absent values keep the record defaults of the metrics readers.
        EXPECT_EQ(font.cap_height, afm.Has("CapHeight") ? afm.Int("CapHeight") : 700);
        EXPECT_EQ(font.x_height, afm.Has("XHeight") ? afm.Int("XHeight") : 0);
        EXPECT_EQ(font.ascent, afm.Has("Ascender") ? afm.Int("Ascender") : 800);
        EXPECT_EQ(font.descent, afm.Has("Descender") ? afm.Int("Descender") : -200);
        // Both stem widths must be present in every fixture; Int throws otherwise.
        EXPECT_EQ(font.stem_v, afm.Int("StdVW"));
        EXPECT_EQ(font.stem_h, afm.Int("StdHW"));
        // An AFM without EncodingScheme is expected to carry "FontSpecific".
        std::string scheme = afm.Has("EncodingScheme") ? afm.header.at("EncodingScheme") : "FontSpecific";
        ASSERT_NE(font.encoding_name, nullptr);
        EXPECT_EQ(std::string(font.encoding_name), scheme);
        // A font whose AFM declares AdobeStandardEncoding gets the WinAnsi slot; every other
        // scheme keeps its built-in encoding.
        EXPECT_EQ(font.encoding_index, scheme == "AdobeStandardEncoding" ? PDFW_ENC_WINANSI : PDFW_ENC_BUILTIN);
    }
}

// The /Flags rule of the font writer: FixedPitch, Symbolic or Nonsymbolic by
// encoding name, Italic for a negative angle, ForceBold for "Bold" in the name
// or StemV above 135.
TEST(FontDataCore14, FlagsFollowTheFlagRule)
{
    // A record with fixed_pitch 1, AdobeStandardEncoding, angle 0, no "Bold" in its name and
    // stem_v 51 must have exactly FixedPitch and Nonsymbolic set.
    for (const pdfw_builtin_font &font : PDFW_CORE14_FONTS) {
        SCOPED_TRACE(font.name);
        int flags = 0;
        if (font.fixed_pitch)
            flags |= PDFW_FONT_FIXED_PITCH;
        // Exactly one of Nonsymbolic and Symbolic is set, chosen only by the encoding name.
        flags |=
            std::strcmp(font.encoding_name, "AdobeStandardEncoding") == 0 ? PDFW_FONT_NONSYMBOLIC : PDFW_FONT_SYMBOLIC;
        if (font.italic_angle < 0)
            flags |= PDFW_FONT_ITALIC;
        // strstr matches "Bold" anywhere, so BoldOblique and BoldItalic names get ForceBold as
        // well.
        if (std::strstr(font.name, "Bold") != nullptr || font.stem_v > 135)
            flags |= PDFW_FONT_FORCE_BOLD;
        EXPECT_EQ(font.flags, flags);
    }
}

TEST(FontDataCore14, OrderAndEncodingIndices)
{
    const char *order[] = {
        "Courier-Bold",          "Courier-BoldOblique", "Courier-Oblique", "Courier",     "Helvetica-Bold",
        "Helvetica-BoldOblique", "Helvetica-Oblique",   "Helvetica",       "Symbol",      "Times-Bold",
        "Times-BoldItalic",      "Times-Italic",        "Times-Roman",     "ZapfDingbats"};
    for (int i = 0; i < PDFW_CORE14_FONT_COUNT; ++i) {
        EXPECT_STREQ(PDFW_CORE14_FONTS[i].name, order[i]);
        // Record i must point at row i of PDFW_CORE14_WIDTHS, so the two arrays must stay in step
        // when either is reordered.
        EXPECT_EQ(PDFW_CORE14_FONTS[i].widths, PDFW_CORE14_WIDTHS[i]);
    }
}

// Every code expects the AFM's space width unless a glyph is found. Built-in-encoding fonts look
// it up by AFM code, and WinAnsi fonts by the glyph name WinAnsi gives the code.
TEST(FontDataCore14, WidthsMatchAfmFiles)
{
    const std::vector<std::string> &winansi = ExpectedWinAnsi();
    ASSERT_EQ(winansi.size(), 256u) << "iconv has no CP1252";
    for (const pdfw_builtin_font &font : PDFW_CORE14_FONTS) {
        SCOPED_TRACE(font.name);
        Afm afm = ParseAfm(kAfmDir + font.name + ".afm");
        ASSERT_TRUE(afm.ok);
        // 250 is the width used when an AFM has no glyph named space.
        int space = 250;
        for (const AfmMetric &m : afm.metrics)
            if (m.name == "space") {
                space = m.width;
                break;
            }
        // Codes with no glyph take the space width; in Helvetica, control codes 0 to 31 therefore
        // expect 278.
        std::vector<int> expected(256, space);
        if (font.encoding_index == PDFW_ENC_BUILTIN) {
            // Metrics with code -1 fall outside 0 to 255 and are skipped.
            for (const AfmMetric &m : afm.metrics)
                if (m.code >= 0 && m.code <= 255)
                    expected[m.code] = m.width;
        } else {
            std::map<std::string, int> by_name;
            for (const AfmMetric &m : afm.metrics)
                by_name.emplace(m.name, m.width);
            for (int code = 0; code < 256; ++code) {
                // An empty or placeholder name is found in no AFM, so its code keeps the space
                // width.
                auto it = by_name.find(winansi[code]);
                if (it != by_name.end())
                    expected[code] = it->second;
            }
        }
        // Checked before indexing, since CID-style records carry no width table.
        ASSERT_NE(font.widths, nullptr);
        for (int code = 0; code < 256; ++code)
            EXPECT_EQ(font.widths[code], expected[code]) << "code " << code;
    }
}

struct WidthRow {
    const char *font;
    int first_code;
    std::vector<int> widths;
};

TEST(FontDataCore14, TellingWidthRows)
{
    // Each row gives the widths of consecutive codes from first_code on; the Helvetica row covers
    // codes 32 to 40.
    const WidthRow rows[] = {
        {"Helvetica", 32, {278, 278, 355, 556, 556, 889, 667, 191, 333}},
        {"Times-Roman", 32, {250, 333, 408, 500, 500, 833, 778, 180, 333}},
        {"Symbol", 160, {750}},
    };
    for (const WidthRow &row : rows) {
        // Only Symbol is looked up with -1; the two text fonts use 0.
        const pdfw_builtin_font *font = pdfw_find_core14_record(row.font, std::strcmp(row.font, "Symbol") ? 0 : -1);
        ASSERT_NE(font, nullptr) << row.font;
        for (size_t i = 0; i < row.widths.size(); ++i)
            EXPECT_EQ(font->widths[row.first_code + i], row.widths[i]) << row.font << " code " << row.first_code + i;
    }
    const pdfw_builtin_font *helvetica = pdfw_find_core14_record("Helvetica", 0);
    // Helvetica's control codes have no glyph, so they take its space width of 278.
    for (int code = 0; code < 32; ++code)
        EXPECT_EQ(helvetica->widths[code], 278) << code;
    // These codes are named bullet in WinAnsi, so they take Helvetica's bullet width of 350 rather
    // than the space width.
    for (int code : {127, 129, 141, 143, 144, 157})
        EXPECT_EQ(helvetica->widths[code], 350) << code;
    // Every Courier width, empty codes included, is 600, which is also the space width the empty
    // codes inherit.
    for (const char *name : {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"}) {
        const pdfw_builtin_font *courier = pdfw_find_core14_record(name, 0);
        ASSERT_NE(courier, nullptr);
        for (int code = 0; code < 256; ++code)
            EXPECT_EQ(courier->widths[code], 600) << name << " " << code;
    }
}

struct Core14Query {
    const char *name;
    int encoding_index;
    bool found;
};

// Record lookup is exact and case-sensitive, so "helvetica", "Times" and "Courier " fail. The
// encoding index must also be the record's own: 0 for text fonts and -1 for the two symbol fonts.
// CID font lookup, tested further down, ignores case.
TEST(FontDataCore14, LookupNeedsExactNameAndEncoding)
{
    const Core14Query queries[] = {
        {"Helvetica", 0, true},   {"Helvetica", 1, false}, {"Helvetica", -1, false},   {"helvetica", 0, false},
        {"Symbol", -1, true},     {"Symbol", 0, false},    {"ZapfDingbats", -1, true}, {"ZapfDingbats", 0, false},
        {"Times-Roman", 0, true}, {"Times", 0, false},     {"Courier ", 0, false},     {"", 0, false},
    };
    for (const Core14Query &q : queries) {
        const pdfw_builtin_font *font = pdfw_find_core14_record(q.name, q.encoding_index);
        EXPECT_EQ(font != nullptr, q.found) << q.name << " " << q.encoding_index;
        if (font) {
            // A hit must be the record of that very name, not a near match.
            EXPECT_STREQ(font->name, q.name);
        }
    }
    EXPECT_EQ(pdfw_find_core14_record(nullptr, 0), nullptr);
}

// The standard-name list uses its own order, differs from the record order and ends with a null
// entry.
TEST(FontDataCore14, StandardNamesListEveryRecordOnce)
{
    const char *order[] = {"Courier",          "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
                           "Helvetica",        "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
                           "Symbol",           "Times-Roman",    "Times-Bold",        "Times-Italic",
                           "Times-BoldItalic", "ZapfDingbats"};
    for (int i = 0; i < PDFW_CORE14_FONT_COUNT; ++i) {
        EXPECT_STREQ(PDFW_STANDARD_FONT_NAMES[i], order[i]);
        // Text fonts match with 0 and symbol fonts only with -1, so both are tried.
        const pdfw_builtin_font *font = pdfw_find_core14_record(order[i], 0);
        if (!font)
            font = pdfw_find_core14_record(order[i], -1);
        EXPECT_NE(font, nullptr) << order[i];
    }
    // The null sentinel sits right after the last of the PDFW_CORE14_FONT_COUNT names.
    EXPECT_EQ(PDFW_STANDARD_FONT_NAMES[PDFW_CORE14_FONT_COUNT], nullptr);
}

// ---- CID fonts, collections and CMaps -------------------------------------------------

TEST(FontDataCid, OrderingsOfTheCollections)
{
    // PDFW_CID_ORDERINGS is indexed by the collection constants, with Identity last.
    struct {
        const char *ordering;
        int supplement;
    } expected[] = {{"GB1", 0}, {"CNS1", 1}, {"Japan1", 2}, {"Korea1", 1}, {"Identity", 0}};
    for (int i = 0; i < PDFW_CID_ORDERING_COUNT; ++i) {
        EXPECT_STREQ(PDFW_CID_ORDERINGS[i].ordering, expected[i].ordering);
        EXPECT_EQ(PDFW_CID_ORDERINGS[i].supplement, expected[i].supplement);
    }
}

TEST(FontDataCid, CMapTableShape)
{
    // Names must be unique, collections in range and grouped in rising order. min_version must lie
    // between 12 and 14, and each entry must be found by name as itself.
    std::set<std::string> names;
    // Counts the entries of each collection, for comparison with expected_counts.
    int per_collection[PDFW_CID_ORDERING_COUNT] = {0};
    int previous = 0;
    for (const pdfw_cmap_entry &cmap : PDFW_CMAPS) {
        EXPECT_TRUE(names.insert(cmap.name).second) << "duplicate " << cmap.name;
        ASSERT_GE(cmap.collection, 0);
        ASSERT_LT(cmap.collection, PDFW_CID_ORDERING_COUNT);
        // A collection number may repeat or rise but never fall, so each collection's CMaps sit
        // together.
        EXPECT_GE(cmap.collection, previous) << cmap.name << ": collections are grouped in order";
        previous = cmap.collection;
        ++per_collection[cmap.collection];
        // min_version is the PDF version times ten: 12 to 14 covers PDF 1.2 to 1.4.
        EXPECT_TRUE(cmap.min_version >= 12 && cmap.min_version <= 14) << cmap.name;
        // The Unicode CMaps came with PDF 1.3.
        if (std::strstr(cmap.name, "UCS2")) {
            EXPECT_EQ(cmap.min_version, 13) << cmap.name;
        }
        // Pointer equality means the lookup returns the table entry itself, and that no earlier
        // entry carries the same name.
        EXPECT_EQ(pdfw_find_cmap(cmap.name), &cmap);
    }
    // 53 is also the sum 12 + 12 + 18 + 9 + 2 of the counts below.
    EXPECT_EQ(names.size(), 53u);
    const int expected_counts[] = {12, 12, 18, 9, 2};
    for (int i = 0; i < PDFW_CID_ORDERING_COUNT; ++i)
        EXPECT_EQ(per_collection[i], expected_counts[i]) << PDFW_CID_ORDERINGS[i].ordering;
}

struct CMapCase {
    const char *name;
    int collection;
    int min_version;  // 0: not a known CMap
};

// CMap lookup is exact and case-sensitive, so "unigb-ucs2-h" and "h" fail. "Identity" without -H
// or -V fails, and some names absent from the table fail even when their sibling is present.
TEST(FontDataCid, CMapLookups)
{
    const CMapCase cases[] = {
        {"UniGB-UCS2-H", PDFW_CID_GB1, 13},
        {"GB-EUC-H", PDFW_CID_GB1, 12},
        {"GBpc-EUC-V", PDFW_CID_GB1, 13},
        {"GBKp-EUC-H", PDFW_CID_GB1, 14},
        {"GBK2K-V", PDFW_CID_GB1, 14},
        {"HKscs-B5-H", PDFW_CID_CNS1, 14},
        {"ETenms-B5-V", PDFW_CID_CNS1, 13},
        {"B5pc-H", PDFW_CID_CNS1, 12},
        {"90ms-RKSJ-H", PDFW_CID_JAPAN1, 12},
        {"90msp-RKSJ-V", PDFW_CID_JAPAN1, 13},
        {"EUC-H", PDFW_CID_JAPAN1, 13},
        {"H", PDFW_CID_JAPAN1, 12},
        {"V", PDFW_CID_JAPAN1, 12},
        {"UniJIS-UCS2-HW-V", PDFW_CID_JAPAN1, 13},
        {"KSCms-UHC-HW-H", PDFW_CID_KOREA1, 13},
        {"KSCpc-EUC-H", PDFW_CID_KOREA1, 12},
        {"Identity-H", PDFW_CID_IDENTITY, 12},
        {"Identity-V", PDFW_CID_IDENTITY, 12},
        {"unigb-ucs2-h", 0, 0},
        {"KSCpc-EUC-V", 0, 0},
        {"UniKS-UCS2-HW-H", 0, 0},
        {"", 0, 0},
        {"h", 0, 0},
        {"Identity", 0, 0},
    };
    for (const CMapCase &c : cases) {
        const pdfw_cmap_entry *cmap = pdfw_find_cmap(c.name);
        // A min_version of 0 marks a name that must not be found.
        if (c.min_version == 0) {
            EXPECT_EQ(cmap, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(cmap, nullptr) << c.name;
        EXPECT_EQ(cmap->collection, c.collection) << c.name;
        EXPECT_EQ(cmap->min_version, c.min_version) << c.name;
    }
    EXPECT_EQ(pdfw_find_cmap(nullptr), nullptr);
}

// Every CID record shares these fields, and none has a 256-code width table. The collection range
// 0 to 3 excludes Identity, the ordering at index 4.
TEST(FontDataCid, RecordsShareTheCidFields)
{
    for (const pdfw_builtin_font &font : PDFW_CID_FONTS) {
        SCOPED_TRACE(font.name);
        EXPECT_EQ(font.kind, 6);
        EXPECT_EQ(font.encoding_index, PDFW_ENC_CID);
        EXPECT_EQ(font.italic_angle, 0.0f);
        EXPECT_EQ(font.fixed_pitch, 1);
        EXPECT_EQ(font.underline_position, -100);
        EXPECT_EQ(font.underline_thickness, 50);
        EXPECT_EQ(font.widths, nullptr);
        EXPECT_TRUE(font.collection >= 0 && font.collection <= 3);
        EXPECT_LT(font.bbox[0], font.bbox[2]);
        EXPECT_LT(font.bbox[1], font.bbox[3]);
        EXPECT_GT(font.ascent, 0);
        EXPECT_LT(font.descent, 0);
    }
}

// The six Chinese names are GBK bytes in written PDF-name form; decoded
// through iconv they must read as the usual names of the Windows fonts.
TEST(FontDataCid, GbkNamesDecode)
{
    struct {
        int index;
        const char *utf8;
    } names[] = {
        {7, "\xE4\xBB\xBF\xE5\xAE\x8B_GB2312"},  // FangSong_GB2312
        {8, "\xE5\xAE\x8B\xE4\xBD\x93"},  // SimSun
        {9, "\xE9\x9A\xB6\xE4\xB9\xA6"},  // LiSu
        {10, "\xE6\xA5\xB7\xE4\xBD\x93_GB2312"},  // KaiTi_GB2312
        {11, "\xE9\xBB\x91\xE4\xBD\x93"},  // SimHei
        {12, "\xE5\xB9\xBC\xE5\x9C\x86"},  // YouYuan
    };
    for (const auto &n : names) {
        // The six records sit at fixed indices 7 to 12 of PDFW_CID_FONTS.
        const char *written = PDFW_CID_FONTS[n.index].name;
        std::string bytes;
        for (const char *p = written; *p;) {
            // '#' followed by two hexadecimal digits stands for one byte, so "#41" gives 'A';
            // other characters are copied as they are.
            if (*p == '#') {
                bytes += (char)std::strtol(std::string(p + 1, 2).c_str(), nullptr, 16);
                p += 3;
            } else {
                bytes += *p++;
            }
        }
        // The bytes are decoded as GBK and compared with the expected UTF-8.
        EXPECT_EQ(Utf8FromCharset("GBK", bytes), n.utf8) << written;
        EXPECT_EQ(PDFW_CID_FONTS[n.index].collection, PDFW_CID_GB1) << written;
    }
}

struct CidFontCase {
    const char *query;
    const char *record;  // null: not a known CID font
    int collection;
    int flags;
    int ascent;
};

// A match ignores case but returns the record with its stored spelling. Lowercase escapes match
// the uppercase written form, so the comparison is on the written name and not on decoded bytes.
// Partial names, unknown names, "" and null all fail.
TEST(FontDataCid, FontLookupIgnoresCase)
{
    const CidFontCase cases[] = {
        {"STSong-Light", "STSong-Light", PDFW_CID_GB1, 4, 857},
        {"stsong-light", "STSong-Light", PDFW_CID_GB1, 4, 857},
        {"HeiseiMin-W3", "HeiseiMin-W3", PDFW_CID_JAPAN1, 6, 723},
        {"HEISEIKAKUGO-W5", "HeiseiKakuGo-W5", PDFW_CID_JAPAN1, 4, 752},
        {"HYGoThic-Medium", "HYGoThic-Medium", PDFW_CID_KOREA1, 6, 752},
        {"hysmyeongjo-medium", "HYSMyeongJo-Medium", PDFW_CID_KOREA1, 6, 752},
        {"MHei-Medium", "MHei-Medium", PDFW_CID_CNS1, 6, 752},
        {"MSung-Light", "MSung-Light", PDFW_CID_CNS1, 6, 752},
        {"#cb#ce#cc#e5", "#CB#CE#CC#E5", PDFW_CID_GB1, 4, 857},
        {"MS-Mincho", nullptr, 0, 0, 0},
        {"STSong", nullptr, 0, 0, 0},
        {"", nullptr, 0, 0, 0},
    };
    for (const CidFontCase &c : cases) {
        const pdfw_builtin_font *font = pdfw_find_cid_font_record(c.query);
        if (!c.record) {
            EXPECT_EQ(font, nullptr) << c.query;
            continue;
        }
        ASSERT_NE(font, nullptr) << c.query;
        EXPECT_STREQ(font->name, c.record);
        EXPECT_EQ(font->collection, c.collection) << c.query;
        // Flags are compared as whole numbers, taken from the record the lookup returns.
        EXPECT_EQ(font->flags, c.flags) << c.query;
        EXPECT_EQ(font->ascent, c.ascent) << c.query;
    }
    EXPECT_EQ(pdfw_find_cid_font_record(nullptr), nullptr);
}

// The generic record has no name. It takes the GB1 collection and copies the flags and bounding
// box of STSong-Light; its metrics are pinned to fixed values.
TEST(FontDataCid, GenericRecordIsSTSongLight)
{
    const pdfw_builtin_font &generic = PDFW_GENERIC_CID_FONT;
    const pdfw_builtin_font *song = pdfw_find_cid_font_record("STSong-Light");
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(generic.name, nullptr);
    EXPECT_EQ(generic.collection, PDFW_CID_GB1);
    EXPECT_EQ(generic.kind, 6);
    EXPECT_EQ(generic.encoding_index, PDFW_ENC_CID);
    EXPECT_EQ(generic.flags, song->flags);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(generic.bbox[i], song->bbox[i]);
    EXPECT_EQ(generic.cap_height, 857);
    EXPECT_EQ(generic.x_height, 599);
    EXPECT_EQ(generic.ascent, 857);
    EXPECT_EQ(generic.descent, -143);
    EXPECT_EQ(generic.stem_v, 91);
    EXPECT_EQ(generic.stem_h, 91);
    EXPECT_EQ(generic.fixed_pitch, 1);
    EXPECT_EQ(generic.italic_angle, 0.0f);
}

// ---- Encodings -------------------------------------------------------------------------

TEST(EncodingBuiltin, SlotsNamesAndPdfNames)
{
    // The table of built-in encodings is indexed by the PDFW_ENC_ constants, each slot pointing at
    // its encoding.
    EXPECT_EQ(PDFW_BUILTIN_ENCODINGS[PDFW_ENC_WINANSI], &PDFW_ENCODING_WINANSI);
    EXPECT_EQ(PDFW_BUILTIN_ENCODINGS[PDFW_ENC_MACROMAN], &PDFW_ENCODING_MACROMAN);
    EXPECT_EQ(PDFW_BUILTIN_ENCODINGS[PDFW_ENC_EBCDIC], &PDFW_ENCODING_EBCDIC);
    EXPECT_STREQ(PDFW_ENCODING_WINANSI.name, "winansi");
    EXPECT_STREQ(PDFW_ENCODING_MACROMAN.name, "macroman");
    EXPECT_STREQ(PDFW_ENCODING_EBCDIC.name, "ebcdic");
    EXPECT_STREQ(PDFW_ENCODING_WINANSI.pdf_name, "WinAnsiEncoding");
    EXPECT_STREQ(PDFW_ENCODING_MACROMAN.pdf_name, "MacRomanEncoding");
    // EBCDIC alone has a null pdf_name; the other two carry the PDF encoding names.
    EXPECT_EQ(PDFW_ENCODING_EBCDIC.pdf_name, nullptr);
}

TEST(EncodingBuiltin, WinAnsiMatchesCp1252)
{
    // The names come from iconv's CP1252 and the glyph-list fixture. The size assertion stops the
    // test when iconv lacks the charset.
    const std::vector<std::string> &expected = ExpectedWinAnsi();
    ASSERT_EQ(expected.size(), 256u) << "iconv has no CP1252";
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(NameAt(PDFW_ENCODING_WINANSI, code), expected[code]) << "code " << code;
}

TEST(EncodingBuiltin, MacRomanMatchesMacintosh)
{
    // No character in the PDF Latin set: the Apple-only mathematical signs,
    // the lozenge and the Apple logo.
    std::set<int> empty =
        Union(Union(Range(0, 31), {127, 173, 176, 178, 179, 189, 195, 197, 198, 215, 240}), Range(182, 186));
    // Code 202 must be named space and 219 currency, whatever iconv decodes for them.
    std::vector<std::string> expected = ExpectedNames("MACINTOSH", empty, {{202, "space"}, {219, "currency"}});
    ASSERT_EQ(expected.size(), 256u) << "iconv has no MACINTOSH";
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(NameAt(PDFW_ENCODING_MACROMAN, code), expected[code]) << "code " << code;
}

TEST(EncodingBuiltin, EbcdicMatchesIbm1047ButForTwoCodes)
{
    // Codes 0 to 63 and 255 carry no glyph in the EBCDIC table.
    std::set<int> empty = Union(Range(0, 63), {255});
    std::vector<std::string> expected = ExpectedNames("IBM1047", empty, {{96, "minus"}, {179, "dotaccent"}});
    ASSERT_EQ(expected.size(), 256u) << "iconv has no IBM1047";
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(NameAt(PDFW_ENCODING_EBCDIC, code), expected[code]) << "code " << code;
    // Without the two exceptions code page 1047 would give these names.
    std::vector<long> raw = DecodeCharset("IBM1047");
    // In the glyph list 0x2D is hyphen and 0xB7 is periodcentered, so the table departs from
    // IBM1047 at exactly these two codes.
    EXPECT_EQ(raw[96], 0x2D);
    EXPECT_EQ(raw[179], 0xB7);
}

struct NamedCode {
    const pdfw_encoding *encoding;
    int code;
    const char *name;
    int unicode;
};

// Each case pins a code's glyph name, or null, together with its Unicode entry. WinAnsi 160 is
// named space, so its Unicode value is 0x20 rather than 0xA0, and 181 gives 0x3BC rather than
// 0xB5.
TEST(EncodingBuiltin, TellingCodes)
{
    const NamedCode cases[] = {
        {&PDFW_ENCODING_WINANSI, 39, "quotesingle", 0x27},
        {&PDFW_ENCODING_WINANSI, 96, "grave", 0x60},
        {&PDFW_ENCODING_WINANSI, 128, "Euro", 0x20AC},
        {&PDFW_ENCODING_WINANSI, 127, "bullet", 0x2022},
        {&PDFW_ENCODING_WINANSI, 160, "space", 0x20},
        {&PDFW_ENCODING_WINANSI, 173, "hyphen", 0x2D},
        {&PDFW_ENCODING_WINANSI, 181, "mu", 0x3BC},
        {&PDFW_ENCODING_WINANSI, 183, "periodcentered", 0xB7},
        {&PDFW_ENCODING_WINANSI, 142, "Zcaron", 0x17D},
        {&PDFW_ENCODING_WINANSI, 31, nullptr, 0},
        {&PDFW_ENCODING_MACROMAN, 202, "space", 0x20},
        {&PDFW_ENCODING_MACROMAN, 219, "currency", 0xA4},
        {&PDFW_ENCODING_MACROMAN, 218, "fraction", 0x2044},
        {&PDFW_ENCODING_MACROMAN, 181, "mu", 0x3BC},
        {&PDFW_ENCODING_MACROMAN, 189, nullptr, 0},
        {&PDFW_ENCODING_MACROMAN, 240, nullptr, 0},
        {&PDFW_ENCODING_MACROMAN, 127, nullptr, 0},
        {&PDFW_ENCODING_MACROMAN, 248, "macron", 0xAF},
        {&PDFW_ENCODING_EBCDIC, 64, "space", 0x20},
        {&PDFW_ENCODING_EBCDIC, 65, "space", 0x20},
        {&PDFW_ENCODING_EBCDIC, 96, "minus", 0x2212},
        {&PDFW_ENCODING_EBCDIC, 179, "dotaccent", 0x2D9},
        {&PDFW_ENCODING_EBCDIC, 160, "mu", 0x3BC},
        {&PDFW_ENCODING_EBCDIC, 202, "hyphen", 0x2D},
        {&PDFW_ENCODING_EBCDIC, 193, "A", 0x41},
        {&PDFW_ENCODING_EBCDIC, 249, "nine", 0x39},
        {&PDFW_ENCODING_EBCDIC, 63, nullptr, 0},
        {&PDFW_ENCODING_EBCDIC, 255, nullptr, 0},
    };
    for (const NamedCode &c : cases) {
        SCOPED_TRACE(std::string(c.encoding->name) + " " + std::to_string(c.code));
        if (c.name) {
            EXPECT_STREQ(pdfw_encoding_glyph(c.encoding, c.code), c.name);
        } else {
            EXPECT_EQ(pdfw_encoding_glyph(c.encoding, c.code), nullptr);
        }
        // The Unicode table is indexed by code directly, and empty codes must hold 0.
        EXPECT_EQ(c.encoding->unicode[c.code], c.unicode);
    }
}

// Each Unicode table holds what the by-name glyph table gives for the code's
// glyph name, and 0 for an empty code.
TEST(EncodingBuiltin, UnicodeTablesFollowGlyphNames)
{
    // Covers all three built-in encodings through the slot table.
    for (const pdfw_encoding *enc : PDFW_BUILTIN_ENCODINGS) {
        SCOPED_TRACE(enc->name);
        ASSERT_NE(enc->unicode, nullptr);
        for (int code = 0; code < 256; ++code) {
            const char *name = pdfw_encoding_glyph(enc, code);
            int expected = name ? ByNameValue(name) : 0;
            if (name) {
                // Every named code must have a glyph-list value, because 0 is reserved for empty
                // codes.
                EXPECT_NE(expected, 0) << name << " is not in the glyph list";
            }
            EXPECT_EQ(enc->unicode[code], expected) << "code " << code;
            // The library's own by-name lookup, called with a null first argument, must give the
            // same value as the test's model.
            EXPECT_EQ(enc->unicode[code], name ? pdfw_glyph_name_to_unicode(nullptr, name) : 0) << "code " << code;
        }
    }
}

// ---- Glyph tables --------------------------------------------------------------------

TEST(GlyphTables, SizesAndOrder)
{
    // The by-value table has one entry per fixture line (1051), and the by-name table one per
    // distinct name (1039).
    ASSERT_EQ(sizeof PDFW_UNICODE_GLYPH_TABLE / sizeof PDFW_UNICODE_GLYPH_TABLE[0], 1051u);
    ASSERT_EQ(sizeof PDFW_GLYPH_UNICODE_TABLE / sizeof PDFW_GLYPH_UNICODE_TABLE[0], 1039u);
    // Strictly rising values mean no value appears twice in the by-value table.
    for (int i = 1; i < PDFW_UNICODE_GLYPH_COUNT; ++i)
        EXPECT_LT(PDFW_UNICODE_GLYPH_TABLE[i - 1].unicode, PDFW_UNICODE_GLYPH_TABLE[i].unicode) << i;
    // Names in the by-name table must rise in strcmp order, so no name appears twice there.
    for (int i = 1; i < PDFW_GLYPH_UNICODE_COUNT; ++i)
        EXPECT_LT(std::strcmp(pdfw_glyph_entry_name(&PDFW_GLYPH_UNICODE_TABLE[i - 1]),
                              pdfw_glyph_entry_name(&PDFW_GLYPH_UNICODE_TABLE[i])),
                  0)
            << i;
    // No value is 0, so a result of 0 can only mean a name was not found.
    for (const pdfw_glyph_entry &e : PDFW_UNICODE_GLYPH_TABLE)
        EXPECT_GT(e.unicode, 0) << pdfw_glyph_entry_name(&e);
}

TEST(GlyphTables, ByValueTableIsTheGlyphList)
{
    const GlyphList &list = Fixture();
    ASSERT_EQ(list.pairs.size(), 1051u);
    ASSERT_EQ(list.values_of.size(), 1039u);
    // Comparing sets ignores order, so this checks only that both hold the same value and name
    // pairs.
    std::set<std::pair<int, std::string>> fixture(list.pairs.begin(), list.pairs.end());
    std::set<std::pair<int, std::string>> table;
    for (const pdfw_glyph_entry &e : PDFW_UNICODE_GLYPH_TABLE)
        table.emplace(e.unicode, pdfw_glyph_entry_name(&e));
    EXPECT_EQ(table, fixture);
}

// Groups the by-value table by name. The by-name table must then hold one entry per name, with one
// of that name's values. The names with two values must be exactly those of kKeptValue, each with
// its kept value.
TEST(GlyphTables, DirectionsAgree)
{
    std::map<std::string, std::vector<int>> values_of;
    for (const pdfw_glyph_entry &e : PDFW_UNICODE_GLYPH_TABLE)
        values_of[pdfw_glyph_entry_name(&e)].push_back(e.unicode);
    ASSERT_EQ(values_of.size(), (size_t)PDFW_GLYPH_UNICODE_COUNT);
    std::set<std::string> doubles;
    for (const pdfw_glyph_entry &e : PDFW_GLYPH_UNICODE_TABLE) {
        auto it = values_of.find(pdfw_glyph_entry_name(&e));
        ASSERT_NE(it, values_of.end()) << pdfw_glyph_entry_name(&e);
        const std::vector<int> &values = it->second;
        EXPECT_NE(std::find(values.begin(), values.end(), e.unicode), values.end()) << pdfw_glyph_entry_name(&e);
        if (values.size() == 2) {
            doubles.insert(pdfw_glyph_entry_name(&e));
            EXPECT_EQ(e.unicode, kKeptValue.at(pdfw_glyph_entry_name(&e))) << pdfw_glyph_entry_name(&e);
        } else {
            EXPECT_EQ(values.size(), 1u) << pdfw_glyph_entry_name(&e);
        }
    }
    std::set<std::string> expected_doubles;
    for (const auto &kv : kKeptValue)
        expected_doubles.insert(kv.first);
    EXPECT_EQ(doubles, expected_doubles);
    // Each entry found through both look-ups.
    for (const pdfw_glyph_entry &e : PDFW_UNICODE_GLYPH_TABLE) {
        // Each value maps back to its own entry's name, which holds only because no value appears
        // twice.
        EXPECT_STREQ(pdfw_unicode_to_glyph_name(nullptr, e.unicode), pdfw_glyph_entry_name(&e));
        // A double-mapped name gives its kept value from either entry, so "mu" gives 0x03BC even
        // for the 0x00B5 entry.
        EXPECT_EQ(pdfw_glyph_name_to_unicode(nullptr, pdfw_glyph_entry_name(&e)),
                  ByNameValue(pdfw_glyph_entry_name(&e)))
            << pdfw_glyph_entry_name(&e);
    }
    for (const pdfw_glyph_entry &e : PDFW_GLYPH_UNICODE_TABLE)
        EXPECT_EQ(pdfw_glyph_name_to_unicode(nullptr, pdfw_glyph_entry_name(&e)), e.unicode)
            << pdfw_glyph_entry_name(&e);
}

struct NameCase {
    const char *name;
    int unicode;
};

struct ValueCase {
    int unicode;
    const char *name;
};

// Name lookup is exact: "Space", "uni0041", ".notdef", "" and null all give 0.
TEST(GlyphLookup, EdgeCases)
{
    const NameCase by_name[] = {
        {"mu", 0x03BC},
        {"space", 0x0020},
        {"Euro", 0x20AC},
        {"p", 0x0070},
        {"A", 0x0041},
        {"a", 0x0061},
        {"Space", 0},
        {"", 0},
        {"Delta", 0x0394},
        {"Omega", 0x03A9},
        {"fraction", 0x2044},
        {"hyphen", 0x002D},
        {"macron", 0x00AF},
        {"periodcentered", 0x00B7},
        {"Tcommaaccent", 0x0162},
        {"tcommaaccent", 0x0163},
        {"Scedilla", 0x015E},
        {"scedilla", 0x015F},
        {"afii10017", 0x0410},
        {"SF100000", 0x2500},
        {"Asmall", 0xF761},
        {"zerooldstyle", 0xF730},
        {"uni0041", 0},
        {".notdef", 0},
        {"zzz", 0},
        {"AAA", 0},
    };
    for (const NameCase &c : by_name)
        EXPECT_EQ(pdfw_glyph_name_to_unicode(nullptr, c.name), c.unicode) << c.name;
    EXPECT_EQ(pdfw_glyph_name_to_unicode(nullptr, nullptr), 0);

    // Both values of a double-mapped name lead back to it, as 0x00B5 and 0x03BC both give "mu".
    // Values above 0xFFFF are refused rather than cut to 16 bits, where 0x10041 would become 0x41,
    // "A".
    const ValueCase by_value[] = {
        {0x00B5, "mu"},
        {0x03BC, "mu"},
        {0x0020, "space"},
        {0x00A0, "space"},
        {0x20AC, "Euro"},
        {0x0070, "p"},
        {0x2126, "Omega"},
        {0x2206, "Delta"},
        {0x2215, "fraction"},
        {0x02C9, "macron"},
        {0x00AD, "hyphen"},
        {0x2219, "periodcentered"},
        {0x021A, "Tcommaaccent"},
        {0xF6C1, "Scedilla"},
        {0xFB4B, "afii57700"},
        {0x4E00, nullptr},
        {0x0000, nullptr},
        {0x007F, nullptr},
        {0xFFFF, nullptr},
        {0x10020, nullptr},
        {-1, nullptr},
        {0x0041 + 0x10000, nullptr},
    };
    for (const ValueCase &c : by_value) {
        const char *name = pdfw_unicode_to_glyph_name(nullptr, c.unicode);
        if (c.name) {
            EXPECT_STREQ(name, c.name) << std::hex << c.unicode;
        } else {
            EXPECT_EQ(name, nullptr) << std::hex << c.unicode;
        }
    }
}

// In strcmp order "otilde" sorts before "p" since 'o' < 'p', and "p" before "paragraph" as its
// prefix.
TEST(GlyphLookup, PStandsBetweenOtildeAndParagraph)
{
    int at = -1;
    // The scan keeps the last index where "p" is found; -1 means it was not found.
    for (int i = 0; i < PDFW_GLYPH_UNICODE_COUNT; ++i)
        if (std::strcmp(pdfw_glyph_entry_name(&PDFW_GLYPH_UNICODE_TABLE[i]), "p") == 0)
            at = i;
    // at must be above 0 so that at - 1 is a valid index.
    ASSERT_GT(at, 0);
    ASSERT_LT(at + 1, PDFW_GLYPH_UNICODE_COUNT);
    EXPECT_STREQ(pdfw_glyph_entry_name(&PDFW_GLYPH_UNICODE_TABLE[at - 1]), "otilde");
    EXPECT_STREQ(pdfw_glyph_entry_name(&PDFW_GLYPH_UNICODE_TABLE[at + 1]), "paragraph");
    // Upper case sorts before lower case.
    EXPECT_STREQ(pdfw_glyph_entry_name(&PDFW_GLYPH_UNICODE_TABLE[0]), "A");
    // 'A' is byte 0x41, below every lowercase letter, so the table starts with it.
    EXPECT_EQ(PDFW_GLYPH_UNICODE_TABLE[0].unicode, 0x41);
}

// Ghostscript's list (version 2.0) keeps one value per name; every name the
// two lists share must have that value, or, for a double-mapped name, one of
// its two values.
TEST(GlyphTables, AgreeWithGhostscriptList)
{
    // Looks for the glyph-list file under any installed version directory and skips when none is
    // found.
    glob_t found;
    std::string path;
    if (glob("/usr/share/ghostscript/*/Resource/Init/gs_agl.ps", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
        path = found.gl_pathv[0];
    globfree(&found);
    if (path.empty())
        GTEST_SKIP() << "gs_agl.ps not found";
    std::string text = ReadFile(path);
    // Only the text between the start of the AdobeGlyphList dictionary and ".dicttomark" is
    // parsed.
    size_t start = text.find("/AdobeGlyphList mark");
    size_t end = text.find(".dicttomark", start);
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    std::istringstream body(text.substr(start, end - start));
    std::map<std::string, int> gs;
    std::string line;
    while (std::getline(body, line)) {
        // Lines of the form "/name 16#XXXX".
        std::istringstream words(line);
        std::string name, value;
        words >> name >> value;
        // "/A 16#0041" gives gs["A"] = 0x41; any other line is skipped.
        if (name.size() > 1 && name[0] == '/' && value.compare(0, 3, "16#") == 0)
            gs[name.substr(1)] = (int)std::strtol(value.c_str() + 3, nullptr, 16);
    }
    // More than 4000 names shows the real list was parsed and not a fragment of it.
    ASSERT_GT(gs.size(), 4000u);

    std::map<std::string, std::vector<int>> values_of;
    for (const pdfw_glyph_entry &e : PDFW_UNICODE_GLYPH_TABLE)
        values_of[pdfw_glyph_entry_name(&e)].push_back(e.unicode);
    size_t shared = 0;
    // For each of our names present in that list, its value must be one of ours; a name with one
    // value must match it exactly.
    for (const auto &kv : values_of) {
        auto it = gs.find(kv.first);
        if (it == gs.end())
            continue;
        ++shared;
        const std::vector<int> &ours = kv.second;
        EXPECT_NE(std::find(ours.begin(), ours.end(), it->second), ours.end())
            << kv.first << ": gs has U+" << std::hex << it->second;
        if (ours.size() == 1) {
            EXPECT_EQ(ours[0], it->second) << kv.first;
        }
    }
    // Every name of the 1.2 list is also in the 2.0 list.
    EXPECT_EQ(shared, (size_t)PDFW_GLYPH_UNICODE_COUNT);
}

TEST(FontDataGenerator, CommittedTablesAreCurrent)
{
    // Skips when python3 cannot be run at all, so only a real mismatch fails the test.
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no python3";
    // The path is quoted with single quotes, so a source directory with spaces still works. The
    // --check flag makes the generator exit nonzero when the committed tables differ from what it
    // would produce.
    std::string command = "python3 '" + kSource + "/scripts/gen-fontdata' --check";
    EXPECT_EQ(std::system(command.c_str()), 0) << "run scripts/gen-fontdata";
}

}  // namespace

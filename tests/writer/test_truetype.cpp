// TrueType and OpenType fonts: the font-file reader against fontTools and
// hand-computed values, the encoding rules on fonts built here, malformed
// fonts, the installed-font loader, the font objects of the four shapes, and
// the subset program (used glyphs only, composite components renumbered),
// checked with pdffonts, pdftotext, qpdf, mutool and fontTools.

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pdfw_fontres.h"
#include "pdfw_fonts.h"
#include "pdfw_security.h"
#include "pdfw_textops.h"
#include "pdfw_truetype.h"
#include "report_log.h"
#include "test_util.h"

// fontconfig keeps the configuration it loads on first use for the life of
// the process (a one-time cache it never frees).
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions()
{
    // LeakSanitizer calls this hook and reads the returned string as suppression rules, one per
    // line. This rule hides every leak reported inside the fontconfig library.
    return "leak:libfontconfig.so\n";
}

namespace {

// These are fixed install directories for the DejaVu and URW fonts. Tests that need one of these
// files skip when it is absent.
const std::string kDejaVuDir = "/usr/share/fonts/truetype/dejavu/";
const std::string kUrwDir = "/usr/share/fonts/opentype/urw-base35/";
const std::string kDejaVuSans = kDejaVuDir + "DejaVuSans.ttf";

bool exists(const std::string &path) { return std::filesystem::exists(path); }

// The answer is cached in a static, so the Python interpreter is started at most once per test
// process.
bool have_fonttools()
{
    // The value is -1 until the first call, then 1 if the fontTools import exited with 0, else 0.
    static int have = -1;
    if (have < 0)
        have = testutil::run_python("import fontTools").exit_code == 0;
    return have == 1;
}

using testutil::Report;

// A document open in memory (or on a file), its reports collected.
struct Doc {
    pdfw_context *ctx = nullptr;
    testutil::ReportLog log;
    // This aliases the log's own vector, so clearing `reports` (as the mutation test does) empties
    // the log itself.
    std::vector<Report> &reports = log.reports;
    // An empty file name opens the document in memory, because nullptr is passed instead of a
    // path. The log is attached before opening, so reports raised while opening are collected too.
    explicit Doc(const std::string &file = "")
    {
        ctx = pdfw_create();
        log.attach(ctx);
        EXPECT_EQ(pdfw_open_file(ctx, file.empty() ? nullptr : file.c_str()), 1);
    }
    // Teardown runs in a fixed order: the font tables, then the log, then the context itself.
    ~Doc()
    {
        if (ctx) {
            pdfw_free_tables(ctx);
            log.detach(ctx);
            pdfw_delete(ctx);
        }
    }
    // Counts collected reports of one kind, such as PDFW_REPORT_FILE or PDFW_REPORT_LIMIT.
    int count(int kind) const { return log.count(kind); }
};

// A font record filled by a loader, released with the context's allocator.
struct Loaded {
    pdfw_context *ctx;
    pdfw_font font;
    // The record is zeroed so that a record no loader filled in, for example after a refused load,
    // reaches the release with every pointer null.
    explicit Loaded(pdfw_context *c) : ctx(c) { memset(&font, 0, sizeof font); }
    // A Loaded must be declared after the Doc whose context it uses. Locals are destroyed in
    // reverse order, so the record is released while that context still exists.
    ~Loaded() { pdfw_release_font_record(ctx, &font); }
};

// ---- Fonts built here ----------------------------------------------------------

void put16(std::string &s, uint32_t v)
{
    // Writes the low 16 bits big-endian, high byte first: 0x1234 appends 0x12 then 0x34. Higher
    // bits are dropped, which is how negative font fields are written after a cast to uint16_t.
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}
// Writes two big-endian halves, high half first: 0x00010000 becomes 00 01 00 00.
void put32(std::string &s, uint32_t v)
{
    put16(s, v >> 16);
    put16(s, v & 0xFFFF);
}
// Big-endian reads at a byte offset, with no bounds check. Callers only read headers and
// directories they know are present.
uint16_t rd16(const std::string &s, size_t at)
{
    return static_cast<uint16_t>((static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]));
}
uint32_t rd32(const std::string &s, size_t at) { return (static_cast<uint32_t>(rd16(s, at)) << 16) | rd16(s, at + 2); }

// A small TrueType font: 4 glyphs (advances 500, 600, 700, 800), a
// character map chosen per case, the tables every reader needs.
struct FontSpec {
    // Sets head unitsPerEm. Every metric the reader reports is scaled by 1000 / units_per_em.
    int units_per_em = 1000;
    // This is numberOfHMetrics in hhea. Glyphs from this index on get only a side bearing in hmtx,
    // so they take the last long metric's advance.
    int long_metrics = 4;
    // numGlyphs in maxp, which is also the number of glyf, loca and hmtx entries written.
    int num_glyphs = 4;
    // Chooses which cmap subtables cmap_table writes; the switch there gives the platform and
    // encoding of each.
    enum CmapKind { kUnicode, kSymbol, kMacOnly0, kMacOnly6, kTwoWindows, kNone, kUnicodeAndMac } cmap = kUnicode;
    // The OS/2 table version: from 1 the code page ranges are written, and from 2 the x height and
    // cap height as well.
    int os2_version = 4;
    // OS/2 fsType. TableEdgeCases shows which values refuse embedding.
    int fs_type = 0;
    int cap_height = 700;
    int x_height = 500;
    // OS/2 usFirstCharIndex. For a symbol font, its high byte is added to each code before the
    // cmap lookup.
    int first_char = 0x20;
    int weight = 400;
    int italic_fixed = 0;  // post italicAngle as 16.16
    int fixed_pitch = 0;
    // glyf and cff choose the outline tables. With both false, the font has no outline table at
    // all.
    bool glyf = true;
    bool cff = false;
    // The name table format; the reader refuses format 1 (see MalformedFontsAreNotUsable).
    int name_format = 0;
    // Name records: platform, language, nameID, text.
    struct Name {
        int platform, language, id;
        std::string text;
    };
    // The defaults are a full name (nameID 4) and a PostScript name (nameID 6), both Windows
    // platform, language 1033.
    std::vector<Name> names = {{3, 1033, 4, "Tiny Test"}, {3, 1033, 6, "TinyTest-Regular"}};
    // The endCode of the final format 4 segment. Any value other than 0xFFFF makes the font
    // malformed.
    int last_end_code = 0xFFFF;
};

// Widens each byte to a big-endian 16-bit unit, so "Ab" becomes 00 41 00 62. Only characters below
// 0x100 survive, which matches the oracle keeping the low byte of each UTF-16 unit.
std::string utf16(const std::string &text)
{
    std::string s;
    for (char c : text)
        put16(s, static_cast<unsigned char>(c));
    return s;
}

// Format 4 subtable of single-code segments (code -> glyph) and the final 0xFFFF.
std::string format4(const std::vector<std::pair<int, int>> &map, int last_end = 0xFFFF)
{
    // There is one segment per pair plus the closing 0xFFFF segment. The length is the 14-byte
    // header, the 2-byte reservedPad and four arrays of segs 16-bit values: 16 + 8 * segs, which
    // is 48 for three codes.
    int segs = static_cast<int>(map.size()) + 1;
    std::string s;
    put16(s, 4);
    put16(s, 16 + 8 * segs);
    put16(s, 0);
    put16(s, 2 * segs);
    put16(s, 2);
    put16(s, 0);
    put16(s, 0);
    // The endCode array: each segment ends where it starts, so each covers exactly one code.
    for (auto &m : map)
        put16(s, m.first);
    put16(s, last_end);
    // The reservedPad that sits between the endCode and startCode arrays.
    put16(s, 0);
    for (auto &m : map)
        put16(s, m.first);
    put16(s, last_end);
    // idDelta is the glyph minus the code, modulo 65536. 'A' (0x41) to glyph 1 gives 0xFFC0, and
    // 0x41 + 0xFFC0 wraps to 1.
    for (auto &m : map)
        put16(s, static_cast<uint32_t>(m.second - m.first) & 0xFFFF);
    // The closing segment's delta of 1 sends 0xFFFF to (0xFFFF + 1) & 0xFFFF = 0, which is glyph
    // 0.
    put16(s, 1);
    // idRangeOffset is 0 for every segment, so glyphs come from idDelta alone and no glyphIdArray
    // follows.
    for (int i = 0; i < segs; ++i)
        put16(s, 0);
    return s;
}

std::string head_table(const FontSpec &f)
{
    // The field offsets matter to tests that patch this table: unitsPerEm sits at byte 18 and
    // indexToLocFormat at byte 50.
    std::string head;
    // version, then fontRevision, both 1.0 in 16.16.
    put32(head, 0x00010000);
    put32(head, 0x00010000);
    // checkSumAdjustment is left 0, like every checksum in the built font.
    put32(head, 0);
    // The head magic number defined by the TrueType standard.
    put32(head, 0x5F0F3CF5);
    put16(head, 0);
    put16(head, f.units_per_em);
    // The created and modified dates, two 64-bit fields, all zero.
    for (int i = 0; i < 4; ++i)
        put32(head, 0);
    put16(head, static_cast<uint16_t>(-100));  // xMin
    put16(head, static_cast<uint16_t>(-250));  // yMin
    // xMax 1100 and yMax 950. With unitsPerEm 1000, the reported box stays -100 -250 1100 950.
    put16(head, 1100);
    put16(head, 950);
    // macStyle 0, lowestRecPPEM 8, then fontDirectionHint 2.
    put16(head, 0);
    put16(head, 8);
    put16(head, 2);
    put16(head, 1);  // long offsets
    put16(head, 0);
    return head;
}

std::string hhea_table(const FontSpec &f)
{
    std::string hhea;
    // Writes version 1.0, ascender 900, descender -300, lineGap 0 and advanceWidthMax 800 (the
    // largest advance). Eleven zero fields then bring numberOfHMetrics to byte 34, the offset the
    // malformed-font cases patch.
    put32(hhea, 0x00010000);
    put16(hhea, 900);
    put16(hhea, static_cast<uint16_t>(-300));
    put16(hhea, 0);
    put16(hhea, 800);
    for (int i = 0; i < 11; ++i)
        put16(hhea, 0);
    put16(hhea, f.long_metrics);
    return hhea;
}

std::string name_table(const FontSpec &f)
{
    std::string name;
    std::string strings;
    // The header is format, count and stringOffset = 6 + 12 * count; each record's offset is
    // relative to that storage. With the two defaults, storage starts at 30: "Tiny Test" takes 18
    // bytes at 0 and the PostScript name starts at 18.
    put16(name, f.name_format);
    put16(name, static_cast<uint32_t>(f.names.size()));
    put16(name, static_cast<uint32_t>(6 + 12 * f.names.size()));
    for (const FontSpec::Name &n : f.names) {
        std::string text = n.platform == 3 ? utf16(n.text) : n.text;
        put16(name, n.platform);
        // Encoding ID 1 for Windows text, stored as UTF-16BE, and 0 for Macintosh text, stored one
        // byte per character.
        put16(name, n.platform == 3 ? 1 : 0);
        put16(name, n.language);
        put16(name, n.id);
        // The length counts bytes after conversion. Record i starts at byte 6 + 12 * i, and its
        // length field sits 8 bytes into the record.
        put16(name, static_cast<uint32_t>(text.size()));
        put16(name, static_cast<uint32_t>(strings.size()));
        strings += text;
    }
    name += strings;
    return name;
}

std::string os2_table(const FontSpec &f)
{
    std::string os2;
    put16(os2, f.os2_version);
    // xAvgCharWidth 550, then usWeightClass, usWidthClass 5 and fsType.
    put16(os2, 550);
    put16(os2, f.weight);
    put16(os2, 5);
    put16(os2, f.fs_type);
    // The subscript, superscript and strikeout metrics plus sFamilyClass are all zero. Then come
    // 10 panose bytes and four 32-bit Unicode range words.
    for (int i = 0; i < 11; ++i)
        put16(os2, 0);
    os2 += std::string(10, '\0');
    for (int i = 0; i < 4; ++i)
        put32(os2, 0);
    // achVendID, four bytes, followed by fsSelection 0.
    os2 += "TEST";
    put16(os2, 0);
    put16(os2, f.first_char);
    // usLastCharIndex, then typo ascender 800, descender -200 and line gap 90, then usWinAscent
    // and usWinDescent.
    put16(os2, 0xF0FF);
    put16(os2, 800);
    put16(os2, static_cast<uint16_t>(-200));
    put16(os2, 90);
    put16(os2, 900);
    put16(os2, 300);
    if (f.os2_version >= 1) {
        // ulCodePageRange1 and 2, present from version 1.
        put32(os2, 1);
        put32(os2, 0);
    }
    if (f.os2_version >= 2) {
        // sxHeight, sCapHeight, usDefaultChar, usBreakChar 32 and usMaxContext 1, present from
        // version 2. Below version 2 the reader reports cap height 666 and x height 0.
        put16(os2, f.x_height);
        put16(os2, f.cap_height);
        put16(os2, 0);
        put16(os2, 32);
        put16(os2, 1);
    }
    return os2;
}

std::string cmap_table(const FontSpec &f)
{
    // Character maps: 'A' -> 1, 'B' -> 2, 'C' -> 3 (or their symbol
    // codes F041..F043, or the Macintosh codes).
    std::vector<std::pair<int, int>> unicode = {{0x41, 1}, {0x42, 2}, {0x43, 3}};
    // The symbol map sends the same glyphs to 0xF000 plus the letter.
    std::vector<std::pair<int, int>> symbol = {{0xF041, 1}, {0xF042, 2}, {0xF043, 3}};
    std::vector<std::pair<int, std::string>> subtables;  // (platform << 16 | encoding), bytes
    std::string mac0, mac6;
    // Format 0 subtable: format, length 262 (a 6-byte header plus one glyph byte for each of 256
    // codes), language, then the byte array.
    put16(mac0, 0);
    put16(mac0, 262);
    put16(mac0, 0);
    for (int c = 0; c < 256; ++c)
        mac0 += static_cast<char>(c == 'A' ? 1 : c == 'B' ? 2 : c == 'C' ? 3 : 0);
    // Format 6 subtable: format, length 10 + 2 * 3 = 16, language, firstCode 'A', entryCount 3,
    // then glyph IDs 1, 2, 3 for 'A' to 'C'.
    put16(mac6, 6);
    put16(mac6, 10 + 2 * 3);
    put16(mac6, 0);
    put16(mac6, 'A');
    put16(mac6, 3);
    put16(mac6, 1);
    put16(mac6, 2);
    put16(mac6, 3);
    // Each record pairs (platformID << 16 | encodingID) with the subtable bytes. 0x00030001 is
    // Windows Unicode BMP, 0x00030000 is Windows symbol and 0x00010000 is Macintosh Roman.
    // 0x00000003 is a Unicode-platform subtable, which is neither Windows nor Macintosh.
    std::vector<std::pair<uint32_t, std::string>> records;
    switch (f.cmap) {
    case FontSpec::kUnicode:
        records = {{0x00030001, format4(unicode, f.last_end_code)}};
        break;
    case FontSpec::kSymbol:
        records = {{0x00030000, format4(symbol, f.last_end_code)}};
        break;
    case FontSpec::kMacOnly0:
        records = {{0x00010000, mac0}};
        break;
    case FontSpec::kMacOnly6:
        records = {{0x00010000, mac6}};
        break;
    case FontSpec::kTwoWindows:
        // Two Windows subtables in one font, a case the reader refuses.
        records = {{0x00030000, format4(symbol)}, {0x00030001, format4(unicode)}};
        break;
    case FontSpec::kNone:
        records = {{0x00000003, format4(unicode)}};
        break;
    case FontSpec::kUnicodeAndMac:
        records = {{0x00010000, mac0}, {0x00030001, format4(unicode, f.last_end_code)}};
        break;
    }
    std::string cmap;
    put16(cmap, 0);
    put16(cmap, static_cast<uint32_t>(records.size()));
    // Subtable bodies start after the 4-byte header and 8 bytes per record: at 12 for one record,
    // 20 for two. Each body follows the previous one.
    uint32_t offset = 4 + 8 * static_cast<uint32_t>(records.size());
    std::string bodies;
    for (auto &r : records) {
        put32(cmap, r.first);
        put32(cmap, offset + static_cast<uint32_t>(bodies.size()));
        bodies += r.second;
    }
    cmap += bodies;
    return cmap;
}

// glyf and loca: empty glyphs, but for glyph 3, a composite.
void glyf_loca_tables(const FontSpec &f, std::string &glyf, std::string &loca)
{
    // head sets indexToLocFormat 1, so each loca entry is a 32-bit byte offset into glyf. There
    // are num_glyphs + 1 entries, the last marking the end of glyf.
    for (int i = 0; i < f.num_glyphs; ++i) {
        put32(loca, static_cast<uint32_t>(glyf.size()));
        if (i == 3) {
            // A composite of glyphs 1, 2 and itself: word arguments,
            // then byte arguments with a scale.
            put16(glyf, 0xFFFF);
            for (int k = 0; k < 4; ++k)
                put16(glyf, 0);
            // Flags 0x0021 mean 16-bit arguments (0x0001) and more components to follow (0x0020).
            // Then come component glyph 1 and its two zero arguments.
            put16(glyf, 0x0021);
            put16(glyf, 1);
            put32(glyf, 0);
            // Flags 0x0028 mean more components (0x0020) and a scale (0x0008). Glyph 2 follows
            // with two 8-bit arguments in one word, then scale 0x4000, which is 1.0 in F2Dot14.
            put16(glyf, 0x0028);
            put16(glyf, 2);
            put16(glyf, 0);
            put16(glyf, 0x4000);
            // The last component has flags 0 and byte arguments. It names glyph 3 itself, which
            // puts a cycle into the component graph.
            put16(glyf, 0x0000);
            put16(glyf, 3);
            put16(glyf, 0);
            continue;
        }
        // A simple glyph of 12 bytes: zero contours, a zero bounding box and instruction length 0.
        put16(glyf, 0);  // no contours
        for (int k = 0; k < 4; ++k)
            put16(glyf, 0);
        put16(glyf, 0);
    }
    put32(loca, static_cast<uint32_t>(glyf.size()));
}

std::string build_font(const FontSpec &f)
{
    // std::map keeps tags in byte order, so the directory comes out sorted, with "CFF " and "OS/2"
    // ahead of the lowercase tags.
    std::map<std::string, std::string> t;
    t["head"] = head_table(f);
    t["hhea"] = hhea_table(f);

    // maxp version 1.0: numGlyphs at byte 4 (patched by a malformed-font case), then 13 zero
    // fields, for a 32-byte table.
    std::string &maxp = t["maxp"];
    put32(maxp, 0x00010000);
    put16(maxp, f.num_glyphs);
    for (int i = 0; i < 13; ++i)
        put16(maxp, 0);

    std::string &hmtx = t["hmtx"];
    // Glyph i below long_metrics gets advance 500 + 100 * i and side bearing 10; later glyphs get
    // only the side bearing. With 4 long metrics the advances are 500, 600, 700, 800.
    for (int i = 0; i < f.num_glyphs; ++i) {
        if (i < f.long_metrics)
            put16(hmtx, 500 + 100 * i);
        put16(hmtx, 10);
    }

    t["name"] = name_table(f);

    std::string &post = t["post"];
    // post version 3.0, then italicAngle in 16.16, underline position -75 and thickness 50,
    // isFixedPitch, then four zero memory fields.
    put32(post, 0x00030000);
    put32(post, static_cast<uint32_t>(f.italic_fixed));
    put16(post, static_cast<uint16_t>(-75));
    put16(post, 50);
    put32(post, f.fixed_pitch);
    for (int i = 0; i < 4; ++i)
        put32(post, 0);

    t["OS/2"] = os2_table(f);
    t["cmap"] = cmap_table(f);

    if (f.glyf)
        glyf_loca_tables(f, t["glyf"], t["loca"]);
    if (f.cff)
        t["CFF "] = std::string("\x01\x00\x04\x01"
                                "CFFDATA",
                                11);

    std::string out;
    // 0x4F54544F, the sfnt version for CFF outlines, is used only for a font with no glyf; every
    // other font gets 0x00010000.
    put32(out, f.cff && !f.glyf ? 0x4F54544F : 0x00010000);
    // numTables, then searchRange, entrySelector and rangeShift, all written as zero.
    put16(out, static_cast<uint32_t>(t.size()));
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    // Table data starts after the 12-byte header and 16 bytes per directory entry. The ten default
    // tables put the first table at 172.
    uint32_t at = 12 + 16 * static_cast<uint32_t>(t.size());
    std::string data;
    for (auto &kv : t) {
        out += kv.first;
        // The checksum is 0, then the table's offset and its unpadded length.
        put32(out, 0);
        put32(out, at + static_cast<uint32_t>(data.size()));
        put32(out, static_cast<uint32_t>(kv.second.size()));
        data += kv.second;
        // Each table starts on a 4-byte boundary; the recorded length leaves the padding out.
        while (data.size() % 4)
            data += '\0';
    }
    return out + data;
}

int load_memory(Doc &doc, Loaded &l, const std::string &bytes, int encoding, int embed = 0)
{
    // Loads the built bytes under the requested name "Tiny". The encoding and embed flag pass
    // through unchanged, and the reader's 1 or 0 is returned.
    return pdfw_read_truetype_memory(doc.ctx, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                                     "Tiny", &l.font, encoding, embed);
}

// ---- The font-file reader --------------------------------------------------------

// Values computed by fontTools the way the reader defines them.
const char kOracle[] = R"PY(
import sys, struct
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
codes = [int(x) for x in sys.argv[2].split(',')]
upem = f['head'].unitsPerEm
def sc(v):
    x = v * 1000.0 / upem
    import math
    return int(math.floor(x + 0.5)) if x >= 0 else int(math.ceil(x - 0.5))
def f32(x): return struct.unpack('f', struct.pack('f', x))[0]
name = None; ps = None
for rec in f['name'].names:
    ok = rec.platformID == 1 or (rec.platformID == 3 and rec.langID == 1033)
    if not ok: continue
    if rec.platformID == 3:
        text = ''.join(chr(ord(c) & 0xFF) for c in rec.string.decode('utf-16-be'))
    else:
        text = rec.string.decode('latin-1')
    if rec.nameID == 4 and name is None: name = text
    if rec.nameID == 6 and ps is None: ps = text
os2 = f['OS/2']; post = f['post']; head = f['head']
w = f32(f32(os2.usWeightClass) * f32(0.015384615))
print('name', name)
print('psname', ps if ps is not None else name)
print('kind', 1 if 'CFF ' in f else 2)
print('bbox', sc(head.xMin), sc(head.yMin), sc(head.xMax), sc(head.yMax))
print('underline', sc(post.underlinePosition), sc(post.underlineThickness))
cap = getattr(os2, 'sCapHeight', 0) if os2.version >= 2 else 0
xh = getattr(os2, 'sxHeight', 0) if os2.version >= 2 else 0
print('heights', sc(cap) if cap else 666, sc(xh), sc(os2.sTypoAscender), sc(os2.sTypoDescender))
print('italic', post.italicAngle)
print('fixed', 1 if post.isFixedPitch else 0)
print('stemv', int(f32(f32(w * w) + 50.0)))
sub = f['cmap'].getcmap(3, 1)
order = f.getGlyphOrder()
widths = []
for u in codes:
    g = sub.cmap.get(u)
    gid = f.getGlyphID(g) if g is not None else 0
    widths.append(str(f['hmtx'][order[gid]][0] * 1000 // upem))
print('widths', ' '.join(widths))
)PY";

std::map<std::string, std::string> oracle(const std::string &path, const uint16_t *unicode)
{
    // The script receives the font path and the encoding's 256 Unicode values as one comma list,
    // where code c carries unicode[c].
    std::string codes;
    for (int c = 0; c < 256; ++c)
        codes += (c ? "," : "") + std::to_string(unicode[c]);
    testutil::CommandResult r = testutil::run_python(kOracle, testutil::quote(path) + " " + codes);
    // A failed script leaves the map empty, so every comparison afterwards also fails, with the
    // script output shown here.
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::map<std::string, std::string> values;
    std::istringstream in(r.output);
    std::string line;
    // Each output line "key rest" becomes values[key]; for example "bbox -1021 -463 1793 1232" is
    // stored under "bbox".
    while (std::getline(in, line)) {
        size_t space = line.find(' ');
        if (space != std::string::npos)
            values[line.substr(0, space)] = line.substr(space + 1);
    }
    return values;
}

std::string joined(const int *v, int n)
{
    // Space-separated integers, the same text the oracle prints with ' '.join.
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? " " : "") + std::to_string(v[i]);
    return s;
}

TEST(TrueTypeFile, MetricsAgreeWithFontTools)
{
    if (!have_fonttools())
        GTEST_SKIP() << "fontTools is not available to /usr/bin/python3";
    // Three glyf fonts and three CFF-outline fonts; any that is not installed is passed over.
    const std::string files[] = {
        kDejaVuDir + "DejaVuSans.ttf",     kDejaVuDir + "DejaVuSerif-BoldItalic.ttf",
        kDejaVuDir + "DejaVuSansMono.ttf", kUrwDir + "NimbusSans-Regular.otf",
        kUrwDir + "C059-Italic.otf",       kUrwDir + "URWBookman-Demi.otf",
    };
    int checked = 0;
    for (const std::string &path : files) {
        if (!exists(path))
            continue;
        SCOPED_TRACE(path);
        Doc doc;
        Loaded l(doc.ctx);
        ASSERT_EQ(pdfw_read_truetype_font(doc.ctx, path.c_str(), "Requested", &l.font, PDFW_ENC_WINANSI, 0), 1);
        // The oracle reads widths through the Windows Unicode map at WinAnsi's code points. A code
        // with no mapping takes glyph 0's advance, as the reader does.
        auto o = oracle(path, PDFW_ENCODING_WINANSI.unicode);
        const pdfw_font &f = l.font;
        EXPECT_EQ(f.name, o["name"]);
        EXPECT_EQ(f.postscript_name, o["psname"]);
        EXPECT_EQ(std::to_string(f.kind), o["kind"]);
        // bbox holds floats in the record while the oracle prints rounded integers, so the values
        // are converted before comparing the text.
        int bbox[4] = {static_cast<int>(f.bbox[0]), static_cast<int>(f.bbox[1]), static_cast<int>(f.bbox[2]),
                       static_cast<int>(f.bbox[3])};
        EXPECT_EQ(joined(bbox, 4), o["bbox"]);
        int underline[2] = {f.underline_position, f.underline_thickness};
        EXPECT_EQ(joined(underline, 2), o["underline"]);
        int heights[4] = {f.cap_height, f.x_height, f.ascent, f.descent};
        EXPECT_EQ(joined(heights, 4), o["heights"]);
        // Compared within 1e-4 of the decimal value the oracle prints for post italicAngle.
        EXPECT_NEAR(f.italic_angle, std::stod(o["italic"]), 1e-4);
        EXPECT_EQ(std::to_string(f.fixed_pitch), o["fixed"]);
        EXPECT_EQ(std::to_string(f.stem_v), o["stemv"]);
        EXPECT_EQ(joined(f.widths, 256), o["widths"]);
        EXPECT_EQ(f.encoding_index, PDFW_ENC_WINANSI);
        EXPECT_STREQ(f.encoding_name, "AdobeStandardEncoding");
        EXPECT_EQ(f.metric_count, 256);
        // The whole file is kept: font_data_size equals the file's size on disk.
        EXPECT_EQ(f.font_data_size, static_cast<int>(std::filesystem::file_size(path)));
        if (f.kind == PDFW_FONT_TYPE1C) {
            std::string file = testutil::read_file(path);
            // compare() of four file bytes against three is >= 0 when the bytes begin with 01 00
            // 04 or sort above them. This is a loose check that the CFF table starts at
            // cff_offset.
            EXPECT_EQ(file.compare(static_cast<size_t>(f.cff_offset), 4, "\x01\x00\x04", 3) >= 0, true);
            EXPECT_GT(f.cff_length, 100);
        }
        ++checked;
    }
    // checked counts the fonts actually compared, so a machine with none of them skips instead of
    // passing.
    if (!checked)
        GTEST_SKIP() << "none of the fonts is installed";
}

// Values read off DejaVu Sans 2.37 with fontTools, for machines without it:
// unitsPerEm 2048, OS/2 version 1 (no cap or x height).
TEST(TrueTypeFile, DejaVuSansHandComputed)
{
    if (!exists(kDejaVuSans))
        GTEST_SKIP() << "DejaVu Sans is not installed";
    Doc doc;
    Loaded l(doc.ctx);
    ASSERT_EQ(pdfw_read_truetype_font(doc.ctx, kDejaVuSans.c_str(), "DejaVu Sans", &l.font, PDFW_ENC_WINANSI, 0), 1);
    const pdfw_font &f = l.font;
    EXPECT_STREQ(f.name, "DejaVu Sans");
    EXPECT_STREQ(f.postscript_name, "DejaVuSans");
    EXPECT_EQ(f.kind, PDFW_FONT_TRUETYPE);
    // advance x 1000 / 2048, truncated: space 651, A 1401, W 2025, a 1255.
    EXPECT_EQ(f.widths[' '], 317);
    EXPECT_EQ(f.widths['A'], 684);
    EXPECT_EQ(f.widths['W'], 988);
    EXPECT_EQ(f.widths['a'], 612);
    // Codes without a Unicode value take glyph 0's advance (1229).
    EXPECT_EQ(f.widths[1], 600);
    EXPECT_EQ(f.cap_height, 666);  // OS/2 version 1
    EXPECT_EQ(f.x_height, 0);
    // bbox -2090 -948 3673 2524 and typo 1556 / -492 over 2048.
    EXPECT_EQ(f.bbox[0], -1021.0f);
    EXPECT_EQ(f.bbox[1], -463.0f);
    EXPECT_EQ(f.bbox[2], 1793.0f);
    EXPECT_EQ(f.bbox[3], 1232.0f);
    EXPECT_EQ(f.ascent, 760);
    EXPECT_EQ(f.descent, -240);
    // Weight 400: (400 × 0.015384615)² + 50 = 6.1538² + 50 = 87.87, truncated to 87.
    EXPECT_EQ(f.stem_v, 87);
}

TEST(TrueTypeFile, MonospacedFontTakesTheLastLongMetric)
{
    std::string path = kDejaVuDir + "DejaVuSansMono.ttf";
    if (!exists(path))
        GTEST_SKIP() << "DejaVu Sans Mono is not installed";
    Doc doc;
    Loaded l(doc.ctx);
    ASSERT_EQ(pdfw_read_truetype_font(doc.ctx, path.c_str(), "M", &l.font, PDFW_ENC_WINANSI, 0), 1);
    // numberOfHMetrics is 4: every glyph from index 4 on takes advance 1233.
    for (int c = 33; c < 127; ++c)
        EXPECT_EQ(l.font.widths[c], 602) << c;
    EXPECT_EQ(l.font.fixed_pitch, 1);
}

TEST(TrueTypeFile, FontFileThatCannotBeReadIsReported)
{
    testutil::TempDir dir;
    std::string empty = dir.file("empty.ttf");
    // A zero-length file exists but holds no data, so it gives the "empty" report rather than
    // "cannot be opened".
    testutil::write_file(empty, "");
    struct Case {
        const char *label;
        std::string path;
        const char *report;
    } cases[] = {
        {"missing file", dir.file("missing.ttf"), "cannot be opened"},
        {"empty file", empty, "empty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Doc doc;
        Loaded l(doc.ctx);
        // Encoding 0 (WinAnsi) and no embedding, so the outcome depends on the file alone.
        EXPECT_EQ(pdfw_read_truetype_font(doc.ctx, c.path.c_str(), "X", &l.font, 0, 0), 0);
        ASSERT_EQ(doc.count(PDFW_REPORT_FILE), 1);
        EXPECT_NE(doc.reports[0].text.find(c.report), std::string::npos) << doc.reports[0].text;
        EXPECT_EQ(l.font.font_data, nullptr);
        // Silent with the font-warning switch off.
        Doc quiet;
        // With font warnings off, the same failure still returns 0 but raises no file report.
        pdfw_set_font_warnings(quiet.ctx, 0);
        Loaded q(quiet.ctx);
        EXPECT_EQ(pdfw_read_truetype_font(quiet.ctx, c.path.c_str(), "X", &q.font, 0, 0), 0);
        EXPECT_EQ(quiet.count(PDFW_REPORT_FILE), 0);
    }
}

// ---- Encoding rules and table edge cases on fonts built here ---------------------------

TEST(TrueTypeFile, EncodingRules)
{
    using K = FontSpec::CmapKind;
    // warnings counts PDFW_REPORT_WARNING reports, raised here when the reader settles on a
    // different encoding than requested. limits counts PDFW_REPORT_LIMIT reports, raised when the
    // request is refused.
    struct Case {
        const char *label;
        K cmap;
        // requested and encoding take PDFW_ENC_BUILTIN or 0, 1, 2 for WinAnsi, MacRoman and
        // EBCDIC, as the labels name them.
        int requested;
        bool loads;
        int encoding;
        bool symbolic;
        int warnings;  // kind 11
        int limits;  // kind 3
        const char *encoding_name;
    } cases[] = {
        {"builtin, symbol font", K::kSymbol, PDFW_ENC_BUILTIN, true, PDFW_ENC_BUILTIN, true, 0, 0, "FontSpecific"},
        {"builtin, Unicode font -> winansi", K::kUnicode, PDFW_ENC_BUILTIN, true, 0, false, 1, 0,
         "AdobeStandardEncoding"},
        {"builtin, Macintosh only -> macroman", K::kMacOnly0, PDFW_ENC_BUILTIN, true, 1, false, 1, 0, "FontSpecific"},
        {"winansi, symbol font -> builtin", K::kSymbol, 0, true, PDFW_ENC_BUILTIN, true, 1, 0, "FontSpecific"},
        {"winansi, Unicode font", K::kUnicode, 0, true, 0, false, 0, 0, "AdobeStandardEncoding"},
        {"winansi, Macintosh only fails", K::kMacOnly6, 0, false, 0, false, 0, 1, nullptr},
        {"macroman, Macintosh format 0", K::kMacOnly0, 1, true, 1, false, 0, 0, "FontSpecific"},
        {"macroman, Macintosh format 6", K::kMacOnly6, 1, true, 1, false, 0, 0, "FontSpecific"},
        {"macroman, no Macintosh map fails", K::kUnicode, 1, false, 0, false, 0, 1, nullptr},
        {"ebcdic, Unicode font", K::kUnicode, 2, true, 2, false, 0, 0, "AdobeStandardEncoding"},
        {"ebcdic, Macintosh only fails", K::kMacOnly0, 2, false, 0, false, 0, 1, nullptr},
    };
    // The rules in the table: both symbol cases end on the built-in encoding, with a warning when
    // WinAnsi was asked. Built-in on a non-symbol font falls back to WinAnsi, or to MacRoman when
    // only a Macintosh map exists, with one warning. MacRoman needs a Macintosh subtable, and
    // WinAnsi or EBCDIC on a Macintosh-only font fails with a limit report.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        FontSpec spec;
        spec.cmap = c.cmap;
        Doc doc;
        Loaded l(doc.ctx);
        // Each case builds its own font and document, so report counts start from zero.
        EXPECT_EQ(load_memory(doc, l, build_font(spec), c.requested), c.loads ? 1 : 0);
        EXPECT_EQ(doc.count(PDFW_REPORT_WARNING), c.warnings);
        EXPECT_EQ(doc.count(PDFW_REPORT_LIMIT), c.limits);
        if (!c.loads)
            continue;
        EXPECT_EQ(l.font.encoding_index, c.encoding);
        EXPECT_EQ((l.font.flags & PDFW_FONT_SYMBOLIC) != 0, c.symbolic);
        EXPECT_STREQ(l.font.encoding_name, c.encoding_name);
        // 'A', 'B', 'C' are glyphs 1 to 3 (600, 700, 800) in every encoding
        // used here; a symbol font is read at (first char & 0xFF00) + code
        // = 0xF041 for 'A' with usFirstCharIndex 0xF020.
        if (c.symbolic)
            continue;
        int a = c.encoding == PDFW_ENC_EBCDIC ? 0xC1 : 'A';  // EBCDIC letters start at 0xC1
        EXPECT_EQ(l.font.widths[a], 600);
        EXPECT_EQ(l.font.widths[a + 1], 700);
        EXPECT_EQ(l.font.widths[a + 2], 800);
        EXPECT_EQ(l.font.widths[a + 3], 500);  // unmapped: glyph 0
    }
}

TEST(TrueTypeFile, SymbolFontWidthsFollowTheFirstCharIndex)
{
    FontSpec spec;
    spec.cmap = FontSpec::kSymbol;
    // The high byte of 0xF020 is 0xF0. 'A' is looked up as 0xF000 + 0x41 = 0xF041, glyph 1, width
    // 600, while 'Z' becomes 0xF05A, which is not in the map, so glyph 0 and 500.
    spec.first_char = 0xF020;
    Doc doc;
    Loaded l(doc.ctx);
    ASSERT_EQ(load_memory(doc, l, build_font(spec), PDFW_ENC_BUILTIN), 1);
    EXPECT_EQ(l.font.widths['A'], 600);
    EXPECT_EQ(l.font.widths['C'], 800);
    EXPECT_EQ(l.font.widths['Z'], 500);
    // With usFirstCharIndex below 0x100 the codes are read as they are:
    // 0x41 is not in the symbol map.
    spec.first_char = 0x20;
    // A second record in the same document; each Loaded releases its own record.
    Loaded m(doc.ctx);
    ASSERT_EQ(load_memory(doc, m, build_font(spec), PDFW_ENC_BUILTIN), 1);
    EXPECT_EQ(m.font.widths['A'], 500);
}

TEST(TrueTypeFile, TableEdgeCases)
{
    struct Case {
        const char *label;
        void (*change)(FontSpec &);
        // embed is passed to the reader; fsType only matters when it is 1.
        int embed;
        bool loads;
        // The expected cap height, x height and StemV after loading, already scaled to 1000 units.
        int cap_height, x_height, stem_v;
        int width_c;  // width of 'C' (glyph 3)
    } cases[] = {
        {"plain", [](FontSpec &) {}, 0, true, 700, 500, 87, 800},
        {"OS/2 version 1: cap height 666, x height 0", [](FontSpec &f) { f.os2_version = 1; }, 0, true, 666, 0, 87,
         800},
        {"OS/2 version 0", [](FontSpec &f) { f.os2_version = 0; }, 0, true, 666, 0, 87, 800},
        {"sCapHeight 0", [](FontSpec &f) { f.cap_height = 0; }, 0, true, 666, 500, 87, 800},
        {"glyph at or above numberOfHMetrics takes the last advance", [](FontSpec &f) { f.long_metrics = 2; }, 0, true,
         700, 500, 87, 600},
        {"bold weight", [](FontSpec &f) { f.weight = 700; }, 0, true, 700, 500, 165, 800},
        {"unitsPerEm 2048 scales", [](FontSpec &f) { f.units_per_em = 2048; }, 0, true, 342, 244, 87, 390},
        {"fsType 2 refuses embedding", [](FontSpec &f) { f.fs_type = 2; }, 1, false, 0, 0, 0, 0},
        {"fsType 2 without embedding loads", [](FontSpec &f) { f.fs_type = 2; }, 0, true, 700, 500, 87, 800},
        {"fsType 0x0202 embeds", [](FontSpec &f) { f.fs_type = 0x0202; }, 1, true, 700, 500, 87, 800},
        {"fsType 8 embeds", [](FontSpec &f) { f.fs_type = 8; }, 1, true, 700, 500, 87, 800},
    };
    // Worked numbers for the table. With long_metrics 2, 'C' is glyph 3, past both long metrics,
    // so it takes glyph 1's 600. Weight 700 gives 10.769² + 50 = 165.98, so StemV 165. With
    // unitsPerEm 2048, cap 700 gives 341.8, so 342; x height 500 gives 244.1, so 244; advance 800
    // gives 390.6, truncated to 390.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        FontSpec spec;
        c.change(spec);
        Doc doc;
        Loaded l(doc.ctx);
        ASSERT_EQ(load_memory(doc, l, build_font(spec), 0, c.embed), c.loads ? 1 : 0);
        // fsType 2 refuses only when embedding is asked, returning 0 with one limit report;
        // 0x0202, which sets a further bit, and 8 both embed.
        if (!c.loads) {
            EXPECT_EQ(doc.count(PDFW_REPORT_LIMIT), 1);
            continue;
        }
        EXPECT_EQ(l.font.cap_height, c.cap_height);
        EXPECT_EQ(l.font.x_height, c.x_height);
        EXPECT_EQ(l.font.stem_v, c.stem_v);
        EXPECT_EQ(l.font.widths['C'], c.width_c);
    }
}

TEST(TrueTypeFile, CffFontIsKindOneWithoutGlyf)
{
    FontSpec spec;
    spec.glyf = false;
    spec.cff = true;
    std::string bytes = build_font(spec);
    Doc doc;
    Loaded l(doc.ctx);
    // With "CFF " and no glyf, the reader reports kind PDFW_FONT_TYPE1C and locates the table
    // inside the kept font data.
    ASSERT_EQ(load_memory(doc, l, bytes, 0), 1);
    EXPECT_EQ(l.font.kind, PDFW_FONT_TYPE1C);
    ASSERT_GT(l.font.cff_length, 0);
    // cff_offset and cff_length cover exactly the eleven table bytes, leaving out the padding.
    EXPECT_EQ(bytes.substr(static_cast<size_t>(l.font.cff_offset), static_cast<size_t>(l.font.cff_length)),
              std::string("\x01\x00\x04\x01"
                          "CFFDATA",
                          11));
    // Without "CFF " a font needs glyf and loca.
    spec.cff = false;
    Loaded m(doc.ctx);
    // glyf is still false, so this font has neither outline table. Both loads report into the same
    // document, hence at least one file report.
    EXPECT_EQ(load_memory(doc, m, build_font(spec), 0), 0);
    EXPECT_GE(doc.count(PDFW_REPORT_FILE), 1);
}

TEST(TrueTypeFile, NameRecordSelection)
{
    using N = FontSpec::Name;
    // The cases show the rules. The first acceptable nameID 4 record in file order wins. Windows
    // records count only in language 1033, Macintosh records in any language. Without nameID 6 the
    // PostScript name is the full name. No acceptable nameID 4 refuses the font with one file
    // report.
    struct Case {
        const char *label;
        std::vector<N> names;
        bool loads;
        const char *full, *postscript;
    } cases[] = {
        {"Windows US English", {{3, 1033, 4, "Win Full"}, {3, 1033, 6, "WinPS"}}, true, "Win Full", "WinPS"},
        {"Macintosh before a later Windows record",
         {{1, 0, 4, "Mac Full"}, {3, 1033, 4, "Win Full"}},
         true,
         "Mac Full",
         "Mac Full"},
        {"Windows record of another language is skipped",
         {{3, 1031, 4, "Deutsch"}, {3, 1033, 4, "English"}},
         true,
         "English",
         "English"},
        {"Macintosh record in any language", {{1, 11, 4, "Mac Other"}}, true, "Mac Other", "Mac Other"},
        {"no full name is a fault", {{3, 1033, 6, "OnlyPS"}}, false, nullptr, nullptr},
        {"only another language is a fault", {{3, 1036, 4, "Francais"}}, false, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        FontSpec spec;
        spec.names = c.names;
        Doc doc;
        Loaded l(doc.ctx);
        ASSERT_EQ(load_memory(doc, l, build_font(spec), 0), c.loads ? 1 : 0);
        if (!c.loads) {
            EXPECT_EQ(doc.count(PDFW_REPORT_FILE), 1);
            continue;
        }
        EXPECT_STREQ(l.font.name, c.full);
        EXPECT_STREQ(l.font.postscript_name, c.postscript);
    }
}

// ---- Malformed fonts ----------------------------------------------------------------------------

// Patches a big-endian value inside a table of a built font.
std::string patched(std::string font, const char *tag, size_t at, int bytes, uint32_t value)
{
    // numTables sits at byte 4, and 16-byte directory entries (tag, checksum, offset, length)
    // start at byte 12.
    uint16_t n = rd16(font, 4);
    for (uint16_t i = 0; i < n; ++i) {
        size_t e = 12 + 16 * i;
        if (font.compare(e, 4, tag) == 0) {
            // The table's offset plus at. The value's low bytes are written big-endian, so 2 bytes
            // of value 5 become 00 05.
            size_t p = rd32(font, e + 8) + at;
            for (int k = bytes - 1; k >= 0; --k) {
                font[p + k] = static_cast<char>(value & 0xFF);
                value >>= 8;
            }
            return font;
        }
    }
    // A missing tag fails the test and returns the font unchanged.
    ADD_FAILURE() << "no table " << tag;
    return font;
}

// Sets a directory field (8: offset, 12: length) of a table.
std::string directory_patched(std::string font, const char *tag, size_t field, uint32_t value)
{
    // Unlike patched, a missing tag here leaves the font unchanged without failing the test.
    uint16_t n = rd16(font, 4);
    for (uint16_t i = 0; i < n; ++i) {
        size_t e = 12 + 16 * i;
        if (font.compare(e, 4, tag) == 0) {
            std::string v;
            put32(v, value);
            // Replaces the 4-byte field in place: the table bytes stay where they were while the
            // recorded offset or length changes.
            font.replace(e + field, 4, v);
            return font;
        }
    }
    return font;
}

std::string renamed_table(std::string font, const char *tag, const char *to)
{
    // Renaming a tag hides the table from any lookup by tag while keeping the file's size and
    // layout.
    uint16_t n = rd16(font, 4);
    for (uint16_t i = 0; i < n; ++i)
        if (font.compare(12 + 16 * i, 4, tag) == 0)
            font.replace(12 + 16 * i, 4, to);
    return font;
}

TEST(TrueTypeFile, MalformedFontsAreNotUsable)
{
    const std::string good = build_font(FontSpec());
    FontSpec two;
    two.cmap = FontSpec::kTwoWindows;
    FontSpec no_maps;
    no_maps.cmap = FontSpec::kNone;
    FontSpec bad_end;
    bad_end.last_end_code = 0xFFFE;
    FontSpec format1;
    format1.name_format = 1;
    FontSpec odd;
    odd.names = {{3, 1033, 4, "Odd"}};
    std::string odd_font = build_font(odd);
    // An odd length for the accepted Windows record (6 -> 5).
    odd_font = patched(odd_font, "name", 6 + 8, 2, 5);
    // Format 4 whose glyphIdArray index leaves the array: 'A' through
    // idRangeOffset 0x100.
    std::string range = patched(good, "cmap", 12 + 14 + 4 * 2 + 2 + 4 * 2 * 2 + 0, 2, 0x100);

    struct Case {
        const char *label;
        std::string bytes;
        // 0 means the load must refuse without raising any report, as for a missing cmap, head or
        // hhea. Otherwise at least one report of that kind is expected.
        int report_kind;  // 0: quiet
    } cases[] = {
        {"empty", "", 0},
        {"header only", good.substr(0, 6), PDFW_REPORT_FILE},
        {"directory cut short", good.substr(0, 40), PDFW_REPORT_FILE},
        {"cut in the middle", good.substr(0, good.size() / 2), PDFW_REPORT_FILE},
        {"no cmap", renamed_table(good, "cmap", "cmaq"), 0},
        {"no head", renamed_table(good, "head", "heae"), 0},
        {"no hhea", renamed_table(good, "hhea", "hheb"), 0},
        {"no maxp", renamed_table(good, "maxp", "maxq"), PDFW_REPORT_FILE},
        {"no hmtx", renamed_table(good, "hmtx", "hmtz"), PDFW_REPORT_FILE},
        {"no name", renamed_table(good, "name", "namf"), PDFW_REPORT_FILE},
        {"no post", renamed_table(good, "post", "posu"), PDFW_REPORT_FILE},
        {"no OS/2", renamed_table(good, "OS/2", "OS/3"), PDFW_REPORT_FILE},
        {"no glyf", renamed_table(good, "glyf", "glyg"), PDFW_REPORT_FILE},
        {"cmap offset past the end", directory_patched(good, "cmap", 8, 0x7FFFFFF0), PDFW_REPORT_FILE},
        {"hmtx offset past the end", directory_patched(good, "hmtx", 8, 0xFFFFFFF0), PDFW_REPORT_FILE},
        {"numberOfHMetrics 0", patched(good, "hhea", 34, 2, 0), PDFW_REPORT_FILE},
        {"numberOfHMetrics above numGlyphs", patched(good, "hhea", 34, 2, 5), PDFW_REPORT_FILE},
        {"numGlyphs 65535 with a short hmtx", patched(good, "maxp", 4, 2, 0xFFFF), PDFW_REPORT_FILE},
        {"unitsPerEm 0", patched(good, "head", 18, 2, 0), PDFW_REPORT_FILE},
        {"two Windows subtables", build_font(two), PDFW_REPORT_FILE},
        {"no Windows or Macintosh subtable", build_font(no_maps), PDFW_REPORT_FILE},
        {"last endCode not 0xFFFF", build_font(bad_end), PDFW_REPORT_FILE},
        {"format 4 length too small", patched(good, "cmap", 12 + 2, 2, 4), PDFW_REPORT_FILE},
        {"format 4 segCountX2 huge", patched(good, "cmap", 12 + 6, 2, 0xFFFE), PDFW_REPORT_FILE},
        {"Windows subtable of format 6", patched(good, "cmap", 12, 2, 6), PDFW_REPORT_FILE},
        {"name format 1", build_font(format1), PDFW_REPORT_FILE},
        {"odd Windows name length", odd_font, PDFW_REPORT_FILE},
        {"name string offset past the end", patched(good, "name", 4, 2, 0xFFFF), PDFW_REPORT_FILE},
        {"glyph index outside glyphIdArray", range, PDFW_REPORT_FILE},
        {"CFF table past the end", directory_patched(renamed_table(good, "glyf", "CFF "), "CFF ", 12, 0x7FFFFFFF),
         PDFW_REPORT_FILE},
    };
    // The offsets include 0xFFFFFFF0, which wraps a 32-bit offset-plus-length sum, and 0x7FFFFFF0,
    // which is merely far past the end. numberOfHMetrics 5 exceeds the 4 glyphs. numGlyphs 65535
    // far exceeds the 4 metrics hmtx holds. unitsPerEm 0 is the divisor of every scaled metric.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Doc doc;
        Loaded l(doc.ctx);
        // The empty case passes a null pointer and size 0 rather than an empty string's data.
        if (c.bytes.empty()) {
            EXPECT_EQ(pdfw_read_truetype_memory(doc.ctx, nullptr, 0, "X", &l.font, 0, 0), 0);
            continue;
        }
        EXPECT_EQ(load_memory(doc, l, c.bytes, 0), 0);
        if (c.report_kind)
            EXPECT_GE(doc.count(c.report_kind), 1);
        else
            EXPECT_EQ(doc.reports.size(), 0u);
        // Nothing kept: the lookup would go on with a clear record.
        EXPECT_EQ(l.font.font_data, nullptr);
        EXPECT_EQ(l.font.name, nullptr);
    }
}

// Mutated fonts: every outcome is a clean load or a clean refusal, under
// AddressSanitizer and UndefinedBehaviorSanitizer.
TEST(TrueTypeFile, MutatedFontsNeverCrash)
{
    // Two seeds, the default font and one with both a Macintosh and a Windows map, so both
    // subtable parsers see damage.
    std::vector<std::string> seeds = {build_font(FontSpec())};
    FontSpec mac;
    mac.cmap = FontSpec::kUnicodeAndMac;
    seeds.push_back(build_font(mac));
    // A fixed seed gives the same 5000 mutations on every run, so a failure reproduces.
    std::mt19937 rng(20240611);
    int loaded = 0;
    Doc doc;
    // Warnings are off and reports are cleared each round, so nothing piles up in the one shared
    // document.
    pdfw_set_font_warnings(doc.ctx, 0);
    for (int round = 0; round < 5000; ++round) {
        std::string bytes = seeds[round % seeds.size()];
        // Each round makes one to eight edits: a random byte, 0xFF, one flipped bit, or a
        // truncation.
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            size_t at = rng() % bytes.size();
            switch (rng() % 4) {
            case 0:
                bytes[at] = static_cast<char>(rng());
                break;
            case 1:
                bytes[at] = static_cast<char>(0xFF);
                break;
            case 2:
                bytes[at] ^= static_cast<char>(1u << (rng() % 8));
                break;
            default:
                // Truncation happens only past byte 12, so the 12-byte sfnt header stays; a
                // smaller position leaves the length alone.
                if (at > 12)
                    bytes.resize(at);
                break;
            }
        }
        Loaded l(doc.ctx);
        // The requested encoding runs from -1 to 2 and embedding is on or off, chosen per round.
        int ok = load_memory(doc, l, bytes, static_cast<int>(rng() % 4) - 1, static_cast<int>(rng() % 2));
        loaded += ok;
        if (ok) {
            // A load that succeeds must still give sane widths: none may be negative.
            for (int w : l.font.widths)
                ASSERT_GE(w, 0);
        }
        doc.reports.clear();
        // The installed-font loader and the subset program over the same bytes.
        pdfw_memory_font memory;
        // Bytes the memory reader cannot open skip the rest of the round.
        if (!pdfw_memory_font_open(&memory, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()))
            continue;
        pdfw_font_data_reader reader = {pdfw_memory_font_read, &memory};
        Loaded g(doc.ctx);
        // Charset 134 gives the record the CJK shape, whose subset program is then written.
        if (pdfw_read_gdi_font_from(doc.ctx, &reader, "Mutant", &g.font, 134)) {
            // 'C' is glyph 3, the composite that names itself; 'A' and 'B' are plain glyphs;
            // 0xF041 is a code only the symbol map holds.
            pdfw_used_char chars[4] = {{'C'}, {'A'}, {'B'}, {0xF041}};
            g.font.used_chars = chars;
            g.font.used_char_count = 4;
            pdfw_write_truetype_subset(doc.ctx, &g.font);
            // The list lives on this stack frame. It is detached before g's destructor, so the
            // release is handed no pointer into it.
            g.font.used_chars = nullptr;
            g.font.used_char_count = 0;
        }
        // The reader-based glyph lookup also runs over the damaged bytes; its result is not used.
        pdfw_gdi_unicode_to_glyph(&reader, 'A');
    }
    // loaded totals the successful loads, so the width check above must have run at least once.
    EXPECT_GT(loaded, 0);  // some mutations leave the font usable
}

// ---- Installed fonts ---------------------------------------------------------------------------------

TEST(InstalledFont, LoadsByFaceNameLikeTheFileReader)
{
    Doc doc;
    // Embed is 0. h is a handle into the context's font table, or -1 when the host has no such
    // face.
    int h = pdfw_find_host_font(doc.ctx, "DejaVu Sans", 0);
    if (h < 0 || !exists(kDejaVuSans))
        GTEST_SKIP() << "DejaVu Sans is not installed";
    const pdfw_font *f = pdfw_font_at(doc.ctx, h);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "DejaVu Sans");
    EXPECT_STREQ(f->postscript_name, "DejaVuSans");
    EXPECT_EQ(f->kind, PDFW_FONT_TRUETYPE);
    // Charset 0 and WinAnsi: an ordinary simple font, not the CJK shape.
    EXPECT_EQ(f->charset, 0);
    EXPECT_EQ(f->encoding_index, PDFW_ENC_WINANSI);
    EXPECT_EQ(f->metric_count, 256);
    EXPECT_STREQ(f->encoding_name, "AdobeStandardEncoding");
    EXPECT_EQ(f->flags & PDFW_FONT_NONSYMBOLIC, PDFW_FONT_NONSYMBOLIC);
    ASSERT_NE(f->gdi_tables, nullptr);
    EXPECT_STREQ(f->gdi_tables->face_name, "DejaVu Sans");
    ASSERT_NE(f->gdi_tables->maxp, nullptr);
    // loca has one more entry than there are glyphs, the last marking the end of glyf.
    EXPECT_EQ(f->gdi_tables->glyph_location_count, f->gdi_tables->maxp->num_glyphs + 1);
    // num_tables is the font file's numTables, read from byte 4.
    EXPECT_EQ(f->gdi_tables->num_tables, rd16(testutil::read_file(kDejaVuSans), 4));
    EXPECT_EQ(f->gdi_tables->head->index_to_loc_format, 1);
    // The loader gives the record a used-character list of the standard capacity.
    EXPECT_NE(f->used_chars, nullptr);
    EXPECT_EQ(f->used_char_capacity, PDFW_USED_CHAR_CAPACITY);

    // The same metrics as the file reader.
    Loaded file(doc.ctx);
    ASSERT_EQ(pdfw_read_truetype_font(doc.ctx, kDejaVuSans.c_str(), "x", &file.font, 0, 0), 1);
    // Both loaders must agree on every metric to the unit.
    EXPECT_EQ(joined(f->widths, 256), joined(file.font.widths, 256));
    EXPECT_EQ(f->cap_height, file.font.cap_height);
    EXPECT_EQ(f->ascent, file.font.ascent);
    EXPECT_EQ(f->descent, file.font.descent);
    EXPECT_EQ(f->stem_v, file.font.stem_v);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f->bbox[i], file.font.bbox[i]);
    EXPECT_EQ(f->font_data_size, file.font.font_data_size);
}

TEST(InstalledFont, FaceNameLengthAndClosestFont)
{
    Doc doc;
    std::string n31(31, 'Q'), n32(32, 'Q');
    // GDI's font mapper gives the closest font for a name no font carries:
    // a 31-character name loads, a 32-character one never does.
    int h = pdfw_find_host_font(doc.ctx, n31.c_str(), 0);
    if (h < 0)
        GTEST_SKIP() << "no installed sfnt font";
    // The loaded font carries the requested name, not the name of whichever font was chosen.
    EXPECT_STREQ(pdfw_font_at(doc.ctx, h)->name, n31.c_str());
    EXPECT_EQ(pdfw_find_host_font(doc.ctx, n32.c_str(), 0), -1);
}

TEST(InstalledFont, FindfontTakesOnlyAFontOfThatName)
{
    Doc doc;
    // The lookup's installed-font source must not answer every name with the
    // closest font: the sources after it would never be asked.
    EXPECT_EQ(pdfw_findfont(doc.ctx, "No Such Face Qwxz", "host", 0), -1);
    int h = pdfw_findfont(doc.ctx, "DejaVu Sans", "host", 0);
    if (h < 0)
        GTEST_SKIP() << "DejaVu Sans is not installed";
    const pdfw_font *f = pdfw_font_at(doc.ctx, h);
    EXPECT_STREQ(f->name, "DejaVu Sans");  // the requested name
    EXPECT_EQ(f->kind, PDFW_FONT_TRUETYPE);
    // Loaded through findfont, the record holds the font data itself and no GDI tables.
    EXPECT_EQ(f->gdi_tables, nullptr);
    EXPECT_NE(f->font_data, nullptr);
    // Embedding keeps the data in memory: no font file needed.
    int e = pdfw_findfont(doc.ctx, "DejaVu Sans Mono", "winansi", 1);
    if (e >= 0) {
        // The embed request is carried into the record.
        EXPECT_EQ(pdfw_font_at(doc.ctx, e)->embed, 1);
    }
}

TEST(InstalledFont, CffOutlinesAreKindOne)
{
    Doc doc;
    int h = pdfw_find_host_font(doc.ctx, "Nimbus Sans", 0);
    // Skips when Nimbus Sans is missing or came in with TrueType outlines.
    if (h < 0 || pdfw_font_at(doc.ctx, h)->kind == PDFW_FONT_TRUETYPE)
        GTEST_SKIP() << "Nimbus Sans is not installed as OpenType";
    const pdfw_font *f = pdfw_font_at(doc.ctx, h);
    EXPECT_EQ(f->kind, PDFW_FONT_TYPE1C);
    ASSERT_GT(f->cff_length, 0);
    // The CFF table lies inside the kept data; its first byte is checked next.
    EXPECT_LE(f->cff_offset + f->cff_length, f->font_data_size);
    EXPECT_EQ(f->font_data[f->cff_offset], 1);  // CFF major version
    // A CFF font has no loca, so the tables hold no glyph locations.
    EXPECT_EQ(f->gdi_tables->glyph_locations, nullptr);
}

TEST(InstalledFont, GlyphLookupThroughTheCharacterMapBytes)
{
    if (!exists(kDejaVuSans) || !have_fonttools())
        GTEST_SKIP() << "DejaVu Sans or fontTools missing";
    std::string bytes = testutil::read_file(kDejaVuSans);
    pdfw_memory_font memory;
    // The memory font reads tables straight out of bytes, which must outlive reader.
    ASSERT_EQ(pdfw_memory_font_open(&memory, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()), 1);
    pdfw_font_data_reader reader = {pdfw_memory_font_read, &memory};
    Doc doc;
    Loaded l(doc.ctx);
    ASSERT_EQ(pdfw_read_gdi_font_from(doc.ctx, &reader, "DejaVu Sans", &l.font, 0), 1);
    // Codes from ASCII, Latin-1, the euro sign, Greek, a symbol, a ligature, the replacement
    // character, the private use area, 0xFFFF and a control code.
    const int codes[] = {0x20, 0x41, 0xC1, 0x20AC, 0x3B1, 0x2665, 0xFB01, 0xFFFD, 0xE000, 0xFFFF, 0x10};
    // m maps code points to glyph names. A code with no entry prints 0, the same as glyph 0 from
    // the lookups.
    std::string list,
        expected_script = "import sys\nfrom fontTools.ttLib import TTFont\nf=TTFont(sys.argv[1])\n"
                          "m=f['cmap'].getcmap(3,1).cmap\n"
                          "print(' '.join(str(f.getGlyphID(m[int(c)]) if int(c) in m else 0) "
                          "for c in sys.argv[2].split(',')))\n";
    std::string mine;
    for (int c : codes) {
        list += (list.empty() ? "" : ",") + std::to_string(c);
        int a = pdfw_gdi_unicode_to_glyph(&reader, static_cast<uint16_t>(c));
        // One lookup reads through the reader and the other through the parsed GDI tables; they
        // must agree for every code.
        EXPECT_EQ(a, pdfw_gdi_unicode_glyph(doc.ctx, l.font.gdi_tables, c)) << c;
        mine += (mine.empty() ? "" : " ") + std::to_string(a);
    }
    testutil::CommandResult r = testutil::run_python(expected_script, testutil::quote(kDejaVuSans) + " " + list);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // Both sides are glyph IDs joined by blanks; the script adds the final newline.
    EXPECT_EQ(mine + "\n", r.output);
}

// ---- Documents -----------------------------------------------------------------------------------------

struct Pdf {
    // dir is declared before path so that it is built first, because path's initializer asks dir
    // for a file name.
    testutil::TempDir dir;
    std::string path;
    Pdf() : path(dir.file("font.pdf")) { }
};

// Runs a whole document: the font made by make_font, text drawn by draw.
void write_document(const std::string &path, int compression, bool encrypt,
                    const std::function<int(pdfw_context *)> &make_font,
                    const std::function<void(pdfw_context *, int)> &draw, std::vector<Report> *reports = nullptr)
{
    // The document goes to path and is closed before this function returns, so checkers can read
    // the finished file.
    Doc doc(path);
    doc.ctx->compression = compression;
    if (encrypt)
        pdfw_set_encryption(doc.ctx, PDFW_ENCRYPT_RC4, 0, 16, "owner", "");
    // The lambdas return 0 for a missing font so the document can still be finished and the caller
    // can skip afterwards.
    int font = make_font(doc.ctx);
    // A fatal assertion here returns from this helper only; the caller goes on, and its checks
    // fail on the unfinished file.
    ASSERT_GE(font, 0);
    pdfw_begin_page(doc.ctx, 400, 200, 0);
    draw(doc.ctx, font);
    pdfw_end_page(doc.ctx);
    pdfw_close_document(doc.ctx);
    // Reports are copied out before doc is destroyed.
    if (reports)
        *reports = doc.reports;
}

bool has_dark_pixels(const std::string &pdf, const testutil::TempDir &dir)
{
    std::string png = dir.file("page.pgm");
    // mutool renders page 1 at 72 dpi in gray to a binary PGM. A failed render counts as no dark
    // pixels.
    testutil::CommandResult r =
        testutil::run("mutool draw -q -r 72 -c gray -o " + testutil::quote(png) + " " + testutil::quote(pdf) + " 1");
    if (r.exit_code != 0)
        return false;
    std::string image = testutil::read_file(png);
    // P5 header: three numbers after the magic, then the samples.
    size_t at = 0;
    // Skips the four header fields (magic, width, height, maxval), each preceded by optional
    // whitespace.
    for (int fields = 0; fields < 4 && at < image.size();) {
        while (at < image.size() && isspace(static_cast<unsigned char>(image[at])))
            ++at;
        while (at < image.size() && !isspace(static_cast<unsigned char>(image[at])))
            ++at;
        ++fields;
    }
    // Exactly one whitespace byte follows maxval before the samples start.
    ++at;
    int dark = 0;
    for (size_t i = at; i < image.size(); ++i)
        dark += static_cast<unsigned char>(image[i]) < 128;
    // More than 50 samples below mid-gray means text was painted on the page.
    return dark > 50;
}

// pdffonts' table with each run of blanks made one blank.
std::string pdffonts(const std::string &pdf)
{
    // pdffonts pads columns to the longest name, so runs of blanks are collapsed. A row then reads
    // "DejaVu Sans TrueType WinAnsi yes no no" followed by its object numbers.
    std::string out = testutil::run("pdffonts " + testutil::quote(pdf)).output, squeezed;
    for (char c : out)
        if (c != ' ' || squeezed.empty() || squeezed.back() != ' ')
            squeezed += c;
    return squeezed;
}

// Only pdffonts and qpdf are required; mutool and fontTools are checked where they are used.
bool have_checkers() { return testutil::have_tool("pdffonts") && testutil::have_tool("qpdf"); }

TEST(InstalledFont, SimpleAndEmbeddedDocuments)
{
    if (!have_checkers())
        GTEST_SKIP() << "poppler-utils or qpdf missing";
    struct Case {
        const char *label;
        int embed;
        int compression;
        bool encrypt;
        // Matched against the squeezed row: name, type and encoding, then the emb, sub and uni
        // columns.
        const char *pdffonts;  // part of the font's row
    } cases[] = {
        {"not embedded", 0, 6, false, "DejaVu Sans TrueType WinAnsi no no no "},
        {"embedded whole font", 1, 6, false, "DejaVu Sans TrueType WinAnsi yes no no "},
        {"embedded, not compressed", 1, 0, false, "DejaVu Sans TrueType WinAnsi yes no no "},
        {"embedded, encrypted", 1, 6, true, "DejaVu Sans TrueType WinAnsi yes no no "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Pdf pdf;
        bool skipped = false;
        write_document(
            pdf.path, c.compression, c.encrypt,
            [&](pdfw_context *ctx) {
                // skipped records whether the face was found and is read after write_document
                // returns.
                int h = pdfw_find_host_font(ctx, "DejaVu Sans", c.embed);
                skipped = h < 0;
                return h < 0 ? 0 : h;
            },
            [](pdfw_context *ctx, int font) {
                pdfw_set_font(ctx, font, 24);
                pdfw_set_text_pos(ctx, 20, 100);
                pdfw_show(ctx, "Hello Vexil");
            });
        // A skip inside the loop ends the whole test at the first case.
        if (skipped)
            GTEST_SKIP() << "DejaVu Sans is not installed";
        testutil::CommandResult check = testutil::run("qpdf --check " + testutil::quote(pdf.path));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        std::string fonts = pdffonts(pdf.path);
        EXPECT_NE(fonts.find(c.pdffonts), std::string::npos) << fonts;
        testutil::CommandResult text = testutil::run("pdftotext " + testutil::quote(pdf.path) + " -");
        EXPECT_NE(text.output.find("Hello Vexil"), std::string::npos) << text.output;
        if (c.embed && testutil::have_tool("mutool")) {
            EXPECT_TRUE(has_dark_pixels(pdf.path, pdf.dir));
        }
        if (c.embed && !c.encrypt) {
            // /Length1 is the font file's size.
            testutil::CommandResult r = testutil::run_python(
                "import pikepdf,sys\np=pikepdf.open(sys.argv[1])\n"
                "f=p.pages[0].Resources.Font\nd=[v for k,v in f.items()][0].FontDescriptor.FontFile2\n"
                "print(int(d.Length1), len(d.read_bytes()))",
                testutil::quote(pdf.path));
            std::string size = std::to_string(std::filesystem::file_size(kDejaVuSans));
            EXPECT_EQ(r.output, size + " " + size + "\n");
        }
    }
}

// An installed font made to look CJK, with embedding: the Identity-H shape
// with a subset program of the used characters.
struct SubsetDoc {
    Pdf pdf;
    bool skipped = false;
    // UTF-16 code units to show, in order, repeats included.
    std::vector<uint16_t> text;
    void write(int compression = 6, bool encrypt = false)
    {
        write_document(
            pdf.path, compression, encrypt,
            [&](pdfw_context *ctx) {
                int h = pdfw_find_host_font(ctx, "DejaVu Sans", 1);
                skipped = h < 0;
                // Charset 134 on an embedded installed font selects the Identity-H shape with a
                // subset program.
                if (h >= 0)
                    pdfw_font_at(ctx, h)->charset = 134;
                return h < 0 ? 0 : h;
            },
            [&](pdfw_context *ctx, int font) {
                std::string cids;
                char hex[8];
                for (uint16_t u : text) {
                    // Character i of the list is CID i + 1 (glyph 0 is .notdef).
                    snprintf(hex, sizeof hex, "%04X", pdfw_font_use_char(ctx, font, u) + 1);
                    cids += hex;
                }
                pdfw_set_font(ctx, font, 24);
                pdfw_set_text_pos(ctx, 20, 100);
                // The CIDs are written as raw page content, one hex string followed by Tj.
                pdfw_puts(ctx, ("<" + cids + "> Tj ").c_str());
            });
    }
};

// Reads the embedded subset of the first page's font with pikepdf and
// describes it with fontTools: glyph count, cmap, per glyph its contour
// count and the names of its components.
const char kDescribeSubset[] = R"PY(
import sys, io, pikepdf
from fontTools.ttLib import TTFont
p = pikepdf.open(sys.argv[1])
font = [v for k, v in p.pages[0].Resources.Font.items()][0]
desc = font.DescendantFonts[0].FontDescriptor
data = desc.FontFile2.read_bytes()
print('length1', int(desc.FontFile2.Length1), len(data))
f = TTFont(io.BytesIO(data))
print('glyphs', f['maxp'].numGlyphs, f['hhea'].numberOfHMetrics)
print('tables', ' '.join(f.reader.tables.keys()))
print('post', hex(int(f['post'].formatType * 65536)))
orig = TTFont(sys.argv[2])
order = f.getGlyphOrder(); oorder = orig.getGlyphOrder()
g = f['glyf']; og = orig['glyf']
m = orig['cmap'].getcmap(3, 1).cmap
a = g[order[0]]; b = og[oorder[0]]
print('glyph 0', 'same' if a.numberOfContours == b.numberOfContours and
      (a.numberOfContours <= 0 or list(a.coordinates) == list(b.coordinates)) else 'differs', oorder[0])
for i, u in enumerate(sys.argv[3].split(',')):
    u = int(u)
    mine = g[order[i + 1]]
    theirs = og[m[u]] if u in m else og[oorder[0]]
    same = mine.numberOfContours == theirs.numberOfContours
    if mine.numberOfContours > 0:
        same = same and list(mine.coordinates) == list(theirs.coordinates)
    print('glyph', i, mine.numberOfContours, 'same' if same else 'differs')
    if mine.isComposite():
        for c, oc in zip(mine.components, theirs.components):
            a = g[c.glyphName]; b = og[oc.glyphName]
            ok = a.numberOfContours == b.numberOfContours and (a.numberOfContours <= 0 or list(a.coordinates) == list(b.coordinates))
            print('component', order.index(c.glyphName), 'same' if ok else 'differs')
print('W', ' '.join(str(int(x)) for x in font.DescendantFonts[0].W[1]))
adv = f['hmtx']
print('advances', ' '.join(str(adv[order[i]][0]) for i in range(1, f['maxp'].numGlyphs)))
)PY";

TEST(Subset, IdentityHDocumentWithUsedGlyphsOnly)
{
    if (!have_checkers() || !exists(kDejaVuSans))
        GTEST_SKIP() << "checkers or DejaVu Sans missing";
    SubsetDoc doc;
    // "Hello" has four distinct characters; Á (U+00C1) is a composite of A
    // and the acute accent, which come into the subset as components.
    std::u16string s = u"Hello \u00C1!";
    doc.text.assign(s.begin(), s.end());
    doc.write();
    if (doc.skipped)
        GTEST_SKIP() << "DejaVu Sans is not installed";
    testutil::CommandResult check = testutil::run("qpdf --check " + testutil::quote(doc.pdf.path));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    std::string fonts = pdffonts(doc.pdf.path);
    // The six-letter tag before '+' marks a subset. The last columns say embedded, subset, and
    // carrying a Unicode map.
    EXPECT_NE(fonts.find("ABCDEF+DejaVu Sans CID TrueType Identity-H yes yes yes "), std::string::npos) << fonts;
    testutil::CommandResult text = testutil::run("pdftotext " + testutil::quote(doc.pdf.path) + " -");
    // pdftotext recovers Á as UTF-8 C3 81 through the font's Unicode map.
    EXPECT_NE(text.output.find("Hello \xC3\x81!"), std::string::npos) << text.output;
    if (testutil::have_tool("mutool")) {
        EXPECT_TRUE(has_dark_pixels(doc.pdf.path, doc.pdf.dir));
    }
    // The remaining checks need fontTools in the Python the helpers run.
    if (!have_fonttools())
        return;
    std::string list;
    // The list holds each character once, in order of first use.
    std::vector<uint16_t> distinct;
    for (uint16_t u : doc.text)
        if (std::find(distinct.begin(), distinct.end(), u) == distinct.end())
            distinct.push_back(u);
    // The characters are passed distinct, in order of first use, which is the subset's glyph
    // numbering from 1.
    for (uint16_t u : distinct)
        list += (list.empty() ? "" : ",") + std::to_string(u);
    testutil::CommandResult r = testutil::run_python(
        kDescribeSubset, testutil::quote(doc.pdf.path) + " " + testutil::quote(kDejaVuSans) + " " + list);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // .notdef first; H e l o space Á ! are 7 characters (glyphs 1 to 7); Á
    // brings A and acute: 10 glyphs.
    EXPECT_NE(r.output.find("glyphs 10 10\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("glyph 0 same .notdef\n"), std::string::npos) << r.output;
    // "differs" anywhere means a glyph, a component or .notdef changed on the way into the subset.
    EXPECT_EQ(r.output.find("differs"), std::string::npos) << r.output;
    // The script prints the list index: Á has index 5 in H e l o space Á !, so it is printed as
    // glyph 5 though it sits at glyph 6. It is a composite (-1 contours) whose components became
    // glyphs 8 and 9.
    EXPECT_NE(r.output.find("glyph 5 -1 same\ncomponent 8 same\ncomponent 9 same\n"), std::string::npos) << r.output;
    // The characters' advances in 1/1000 em.
    EXPECT_NE(r.output.find("W 751 615 277 611 317 684 400\n"), std::string::npos) << r.output;
    // Only the 12 tables of the subset; post without glyph names.
    EXPECT_NE(r.output.find("tables head hhea maxp fpgm cvt  prep post loca hmtx cmap name glyf\n"), std::string::npos)
        << r.output;
    // 0x30000 is post format 3.0 in 16.16.
    EXPECT_NE(r.output.find("post 0x30000\n"), std::string::npos) << r.output;
    // Advances: H e l o space Á ! A acute over 2048 units.
    EXPECT_NE(r.output.find("advances 1540 1260 569 1253 651 1401 821 1401 0\n"), std::string::npos) << r.output;
}

uint32_t memory_table_length(const std::string &font, const char *tag)
{
    // Returns the length field of tag's directory entry, or 0 when the font has no such table.
    for (uint16_t i = 0; i < rd16(font, 4); ++i)
        if (font.compare(12 + 16 * i, 4, tag) == 0)
            return rd32(font, 12 + 16 * i + 12);
    return 0;
}

TEST(InstalledFont, CffFontEmbeddedAsType1C)
{
    if (!have_checkers())
        GTEST_SKIP() << "poppler-utils or qpdf missing";
    // The same checks run through the installed-font loader and through findfont.
    for (bool through_findfont : {false, true}) {
        SCOPED_TRACE(through_findfont ? "findfont" : "find_host_font");
        Pdf pdf;
        bool skipped = false;
        write_document(
            pdf.path, 6, false,
            [&](pdfw_context *ctx) {
                int h = through_findfont ? pdfw_findfont(ctx, "Nimbus Sans", "winansi", 1)
                                         : pdfw_find_host_font(ctx, "Nimbus Sans", 1);
                // Also skipped when the face loads with TrueType outlines.
                skipped = h < 0 || pdfw_font_at(ctx, h)->kind != PDFW_FONT_TYPE1C;
                return h < 0 ? 0 : h;
            },
            [](pdfw_context *ctx, int font) {
                pdfw_set_font(ctx, font, 24);
                pdfw_set_text_pos(ctx, 20, 100);
                pdfw_show(ctx, "Compact Font");
            });
        if (skipped)
            GTEST_SKIP() << "Nimbus Sans is not installed as OpenType";
        testutil::CommandResult check = testutil::run("qpdf --check " + testutil::quote(pdf.path));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        std::string fonts = pdffonts(pdf.path);
        // The row is matched without the name: type, encoding and the three yes/no columns.
        EXPECT_NE(fonts.find(" Type 1C WinAnsi yes no no "), std::string::npos) << fonts;
        testutil::CommandResult text = testutil::run("pdftotext " + testutil::quote(pdf.path) + " -");
        EXPECT_NE(text.output.find("Compact Font"), std::string::npos) << text.output;
        if (testutil::have_tool("mutool")) {
            EXPECT_TRUE(has_dark_pixels(pdf.path, pdf.dir));
        }
    }
}

// The writer of fonts read from font files, installed in place of the
// installed-font writer: /BaseFont is the PostScript name.
TEST(TrueTypeFile, WriterOfLoadedFonts)
{
    if (!have_checkers())
        GTEST_SKIP() << "poppler-utils or qpdf missing";
    struct Case {
        const char *label;
        const char *name;
        int embed;
        int compression;
        const char *row;
    } cases[] = {
        {"TrueType embedded", "DejaVu Sans", 1, 6, "DejaVuSans TrueType WinAnsi yes no no "},
        {"TrueType embedded, not compressed", "DejaVu Sans", 1, 0, "DejaVuSans TrueType WinAnsi yes no no "},
        {"TrueType not embedded", "DejaVu Sans", 0, 6, "DejaVuSans TrueType WinAnsi no no no "},
        {"CFF embedded", "Nimbus Sans", 1, 6, "NimbusSans-Regular Type 1C WinAnsi yes no no "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Pdf pdf;
        bool skipped = false;
        write_document(
            pdf.path, c.compression, false,
            [&](pdfw_context *ctx) {
                ctx->write_gdi_font = pdfw_write_truetype_font;
                int h = pdfw_findfont(ctx, c.name, "winansi", c.embed);
                skipped = h < 0;
                return h < 0 ? 0 : h;
            },
            [](pdfw_context *ctx, int font) {
                pdfw_set_font(ctx, font, 24);
                pdfw_set_text_pos(ctx, 20, 100);
                pdfw_show(ctx, "Loaded font");
            });
        // A missing font skips only its own case, so the other rows are still checked.
        if (skipped)
            continue;
        testutil::CommandResult check = testutil::run("qpdf --check " + testutil::quote(pdf.path));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        std::string fonts = pdffonts(pdf.path);
        EXPECT_NE(fonts.find(c.row), std::string::npos) << fonts;
        testutil::CommandResult text = testutil::run("pdftotext " + testutil::quote(pdf.path) + " -");
        EXPECT_NE(text.output.find("Loaded font"), std::string::npos) << text.output;
        if (c.embed && testutil::have_tool("mutool")) {
            EXPECT_TRUE(has_dark_pixels(pdf.path, pdf.dir));
        }
    }
}

TEST(Subset, ProgramLayout)
{
    if (!exists(kDejaVuSans))
        GTEST_SKIP() << "DejaVu Sans is not installed";
    // bytes must stay alive while reader reads from it.
    std::string bytes = testutil::read_file(kDejaVuSans);
    pdfw_memory_font memory;
    ASSERT_EQ(pdfw_memory_font_open(&memory, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()), 1);
    pdfw_font_data_reader reader = {pdfw_memory_font_read, &memory};
    struct Case {
        const char *label;
        std::vector<uint16_t> chars;
        uint32_t glyphs;
    } cases[] = {
        {"empty list", {}, 0},
        {"three characters", {'a', 'b', 'c'}, 3},
        {"300 characters", {}, 300},
    };
    // The third case is filled here: 300 code points from U+0400, enough to cross the 256-entry
    // boundary checked at the end.
    for (int c = 0; c < 300; ++c)
        cases[2].chars.push_back(static_cast<uint16_t>(0x400 + c));  // Cyrillic and beyond: some unmapped
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Doc doc;
        // Compression is off, so the subset program appears byte for byte in the output.
        doc.ctx->compression = 0;
        Loaded l(doc.ctx);
        ASSERT_EQ(pdfw_read_gdi_font_from(doc.ctx, &reader, "DejaVu Sans", &l.font, 134), 1);
        for (uint16_t u : c.chars) {
            pdfw_font *f = &l.font;
            // The list of a record outside the table: grown by hand.
            if (f->used_char_count == f->used_char_capacity) {
                f->used_chars = static_cast<pdfw_used_char *>(
                    pdfw_grow_array(doc.ctx, f->used_chars, static_cast<size_t>(f->used_char_capacity),
                                    static_cast<size_t>(f->used_char_capacity) + 512, sizeof(pdfw_used_char)));
                f->used_char_capacity += 512;
            }
            // Only the Unicode value of a new entry is set.
            f->used_chars[f->used_char_count++].unicode = u;
        }
        size_t before = 0;
        // The output size before and after the call gives the bytes the subset writer appended;
        // its return value must equal that count.
        pdfw_output_data(doc.ctx, &before);
        long n = pdfw_write_truetype_subset(doc.ctx, &l.font);
        size_t after = 0;
        const unsigned char *out = pdfw_output_data(doc.ctx, &after);
        ASSERT_EQ(static_cast<size_t>(n), after - before);
        std::string p(reinterpret_cast<const char *>(out) + before, static_cast<size_t>(n));
        // Version 1.0: TrueType outlines.
        EXPECT_EQ(rd32(p, 0), 0x00010000u);
        // For 12 tables, the largest power of two not above 12 is 8. That gives searchRange 8 × 16
        // = 128, entrySelector 3 and rangeShift 12 × 16 − 128 = 64.
        EXPECT_EQ(rd16(p, 4), 12);
        EXPECT_EQ(rd16(p, 6), 128);
        EXPECT_EQ(rd16(p, 8), 3);
        EXPECT_EQ(rd16(p, 10), 64);
        const char *tags[12] = {"head", "hhea", "maxp", "fpgm", "cvt ", "prep",
                                "post", "loca", "hmtx", "cmap", "name", "glyf"};
        // Data begins after 12 + 12 × 16 = 204 header and directory bytes. Tables follow back to
        // back in directory order, so each offset is the previous offset plus its length, and the
        // sum ends at the program's size.
        uint32_t expected_offset = 204;
        std::map<std::string, std::pair<uint32_t, uint32_t>> dir;
        for (int i = 0; i < 12; ++i) {
            size_t e = 12 + 16 * i;
            EXPECT_EQ(p.substr(e, 4), tags[i]);
            EXPECT_EQ(rd32(p, e + 4), 0u);  // checksums 0
            EXPECT_EQ(rd32(p, e + 8), expected_offset) << tags[i];
            dir[tags[i]] = {rd32(p, e + 8), rd32(p, e + 12)};
            expected_offset += rd32(p, e + 12);
        }
        EXPECT_EQ(expected_offset, static_cast<uint32_t>(n));
        uint32_t m = rd16(p, dir["maxp"].first + 4);
        // At least one glyph per used character plus .notdef; composite components can add more.
        EXPECT_GE(m, c.glyphs + 1);
        // Glyph 0 is the font's own .notdef.
        uint32_t loca_length = 0, head_length = 0;
        const unsigned char *loca = pdfw_memory_font_table(&memory, "loca", &loca_length);
        const unsigned char *head = pdfw_memory_font_table(&memory, "head", &head_length);
        ASSERT_TRUE(loca && head && head_length >= 54);
        // head[51] is the low byte of indexToLocFormat at byte 50. Long offsets subtract two
        // 32-bit entries; short ones store half the offset, hence the doubling.
        uint32_t notdef = head[51] ? ((loca[4] << 24 | loca[5] << 16 | loca[6] << 8 | loca[7]) -
                                      (loca[0] << 24 | loca[1] << 16 | loca[2] << 8 | loca[3]))
                                   : 2u * ((loca[2] << 8 | loca[3]) - (loca[0] << 8 | loca[1]));
        EXPECT_GT(notdef, 0u);
        // The subset's first loca span must be exactly .notdef's length in the source font.
        EXPECT_EQ(rd32(p, dir["loca"].first + 4) - rd32(p, dir["loca"].first), notdef);
        EXPECT_EQ(dir["head"].second, 56u);
        EXPECT_EQ(rd16(p, dir["head"].first + 50), 1);  // long locations
        // numberOfHMetrics equals numGlyphs, so every glyph has a full metric.
        EXPECT_EQ(rd16(p, dir["hhea"].first + 34), m);
        // m + 1 long offsets and one full metric per glyph, 4 bytes each.
        EXPECT_EQ(dir["loca"].second, 4 * m + 4);
        EXPECT_EQ(dir["hmtx"].second, 4 * m);
        // The cmap header (4) plus one record (8) plus the format 6 header (10) make 22, plus 2
        // bytes per character, padded to 4. Three characters give 28, 300 give 622 → 624, and none
        // gives 24.
        uint32_t cmap_len = 2 * static_cast<uint32_t>(c.chars.size()) + 22;
        EXPECT_EQ(dir["cmap"].second, cmap_len + (4 - cmap_len % 4) % 4);
        // The last loca entry equals glyf's length.
        EXPECT_EQ(rd32(p, dir["loca"].first + 4 * m), dir["glyf"].second);
        // The name table is copied whole from the source font.
        EXPECT_EQ(dir["name"].second, memory_table_length(bytes, "name"));
        // Format 6 glyph IDs repeat modulo 256.
        if (c.chars.size() == 300) {
            // The format 6 subtable follows the 4-byte cmap header and one 8-byte record, at 12;
            // its glyph array follows a 10-byte header.
            size_t ids = dir["cmap"].first + 12 + 10;
            EXPECT_EQ(rd16(p, ids + 2 * 255), 255);
            EXPECT_EQ(rd16(p, ids + 2 * 256), 0);
            // Entry i holds i modulo 256: 255 → 255, 256 → 0, 299 → 43.
            EXPECT_EQ(rd16(p, ids + 2 * 299), 43);
        }
    }
}

TEST(Subset, EncryptedAndUncompressedDocuments)
{
    if (!have_checkers() || !exists(kDejaVuSans))
        GTEST_SKIP() << "checkers or DejaVu Sans missing";
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        SubsetDoc doc;
        std::u16string s = u"Quartz";
        doc.text.assign(s.begin(), s.end());
        // Variant 1 is uncompressed and unencrypted; variants 0 and 2 are compressed and
        // encrypted.
        doc.write(variant == 1 ? 0 : 6, variant != 1);
        if (doc.skipped)
            GTEST_SKIP() << "DejaVu Sans is not installed";
        testutil::CommandResult check = testutil::run("qpdf --check " + testutil::quote(doc.pdf.path));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        testutil::CommandResult text = testutil::run("pdftotext " + testutil::quote(doc.pdf.path) + " -");
        EXPECT_NE(text.output.find("Quartz"), std::string::npos) << text.output;
        if (testutil::have_tool("mutool")) {
            EXPECT_TRUE(has_dark_pixels(doc.pdf.path, doc.pdf.dir));
        }
    }
}

TEST(InstalledFont, CjkShapeWithoutEmbedding)
{
    if (!have_checkers())
        GTEST_SKIP() << "poppler-utils or qpdf missing";
    struct Case {
        int charset;
        const char *cmap;
        const char *collection;  // the CMap's own character collection
    } cases[] = {{128, "90ms-RKSJ-H", "Japan1 2"},
                 {129, "KSCms-UHC-H", "Korea1 1"},
                 {134, "GBK-EUC-H", "GB1 2"},
                 {136, "ETen-B5-H", "CNS1 0"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.charset);
        Pdf pdf;
        bool skipped = false;
        // Only charset 136 adds encryption. No text is drawn, so the checks cover the font objects
        // alone.
        write_document(
            pdf.path, 6, c.charset == 136,
            [&](pdfw_context *ctx) {
                int h = pdfw_find_host_font(ctx, "DejaVu Sans", 0);
                skipped = h < 0;
                if (h >= 0)
                    pdfw_font_at(ctx, h)->charset = static_cast<unsigned char>(c.charset);
                return h < 0 ? 0 : h;
            },
            [](pdfw_context *ctx, int font) {
                pdfw_set_font(ctx, font, 24);
                pdfw_set_text_pos(ctx, 20, 100);
            });
        if (skipped)
            GTEST_SKIP() << "DejaVu Sans is not installed";
        testutil::CommandResult check = testutil::run("qpdf --check " + testutil::quote(pdf.path));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        testutil::CommandResult r = testutil::run_python(
            "import pikepdf,sys\np=pikepdf.open(sys.argv[1])\n"
            "f=[v for k,v in p.pages[0].Resources.Font.items()][0]\nd=f.DescendantFonts[0]\n"
            "print(f.Subtype, f.Encoding, d.Subtype, int(d.WinCharSet), d.CIDSystemInfo.Registry, "
            "d.CIDSystemInfo.Ordering, int(d.CIDSystemInfo.Supplement), int(d.FontDescriptor.Leading))",
            testutil::quote(pdf.path));
        // Expected: a Type0 font with the charset's CMap as /Encoding, and a CIDFontType2
        // descendant carrying WinCharSet, the Adobe collection and a descriptor Leading of 141.
        EXPECT_EQ(r.output,
                  std::string("/Type0 /") + c.cmap + " /CIDFontType2 " + std::to_string(c.charset) + " Adobe " +
                      c.collection + " 141\n")
            << r.output;
    }
}

}  // namespace

// Fonts by glyph index (pdfw_objects.h): a TrueType or OpenType font given
// as data is embedded as a subset of the glyphs a caller used, under an
// Identity-H Type0 font whose codes are the glyph indexes: TrueType outlines
// as a CIDFontType2 font (FontFile2), CFF and CFF2 outlines as a
// CIDFontType0 font whose program is a CID-keyed CFF subset (FontFile3
// /CIDFontType0C, made by pdfw_cff.h).
//
// The font data are untrusted: every table is checked against the data,
// every glyph kept is decoded whole (a glyph that does not decode makes the
// font refused, never embedded as if it drew), and composite glyphs are
// followed to a bounded depth, a loop among them refused.  The TrueType
// subset keeps the glyph indexes (glyphs left out are empty), so that no
// CIDToGIDMap other than /Identity is needed; it ends after the highest
// glyph kept.  The CFF subset holds only the glyphs kept, its charset giving
// each its glyph index as CID.

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pdfw_cff.h"
#include "pdfw_document.h"
#include "pdfw_objects.h"

namespace {

uint32_t be16(const unsigned char *p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
int32_t sbe16(const unsigned char *p) { return static_cast<int16_t>(be16(p)); }
uint32_t be32(const unsigned char *p) { return be16(p) << 16 | be16(p + 2); }
void put16(std::string &s, size_t at, uint32_t v)
{
    s[at] = static_cast<char>(v >> 8 & 0xFF);
    s[at + 1] = static_cast<char>(v & 0xFF);
}
void append16(std::string &s, uint32_t v)
{
    s.push_back(static_cast<char>(v >> 8 & 0xFF));
    s.push_back(static_cast<char>(v & 0xFF));
}
void append32(std::string &s, uint32_t v)
{
    append16(s, v >> 16);
    append16(s, v & 0xFFFF);
}

struct Table {
    const unsigned char *data = nullptr;
    size_t length = 0;
};

struct Font {
    const unsigned char *data;
    size_t size;
    std::map<std::string, Table> tables;
    unsigned units_per_em = 0;
    unsigned glyph_count = 0;
    unsigned long_metrics = 0;
    bool long_loca = false;
    const Table *cff = nullptr;  // CFF outlines, when the font has no glyf

    const Table *table(const char *tag) const
    {
        auto it = tables.find(tag);
        return it == tables.end() ? nullptr : &it->second;
    }

    bool read_directory(int face_index)
    {
        size_t base = 0;
        if (size >= 12 && memcmp(data, "ttcf", 4) == 0) {
            uint32_t faces = be32(data + 8);
            if (face_index < 0 || static_cast<uint32_t>(face_index) >= faces || 12 + 4 * (size_t)faces > size)
                return false;
            base = be32(data + 12 + 4 * static_cast<size_t>(face_index));
        }
        if (base > size || size - base < 12)
            return false;
        const unsigned char *d = data + base;
        uint32_t count = be16(d + 4);
        if ((size - base - 12) / 16 < count)
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            const unsigned char *e = d + 12 + 16 * i;
            uint32_t offset = be32(e + 8), length = be32(e + 12);
            if (offset > size || length > size - offset)
                return false;
            tables[std::string(reinterpret_cast<const char *>(e), 4)] = Table {data + offset, length};
        }
        return true;
    }

    // Checks the tables a subset needs; false when the font cannot be embedded.
    bool check(std::string &why)
    {
        const Table *head = table("head"), *hhea = table("hhea"), *maxp = table("maxp"), *hmtx = table("hmtx"),
                    *loca = table("loca"), *glyf = table("glyf");
        if (!glyf || !loca) {
            cff = table("CFF ") ? table("CFF ") : table("CFF2");
            if (!cff) {
                why = "no glyph outlines";
                return false;
            }
        }
        if (!head || head->length < 54 || !hhea || hhea->length < 36 || !maxp || maxp->length < 6 || !hmtx) {
            why = "a required table is missing or short";
            return false;
        }
        units_per_em = be16(head->data + 18);
        long_loca = be16(head->data + 50) != 0;
        glyph_count = be16(maxp->data + 4);
        long_metrics = be16(hhea->data + 34);
        if (units_per_em < 16 || units_per_em > 16384 || glyph_count == 0 || long_metrics == 0 ||
            long_metrics > glyph_count || hmtx->length < 4 * (size_t)long_metrics ||
            (!cff && loca->length < (glyph_count + (size_t)1) * (long_loca ? 4 : 2))) {
            why = "malformed metrics or glyph locations";
            return false;
        }
        if (cff) {
            // The glyphs are those of both the CFF program and the metrics.
            const unsigned outlines = pdfw_cff_glyph_count(cff->data, cff->length);
            if (outlines == 0) {
                why = "malformed CFF outlines";
                return false;
            }
            glyph_count = std::min(glyph_count, outlines);
            long_metrics = std::min(long_metrics, glyph_count);
        }
        return true;
    }

    unsigned advance(unsigned glyph) const
    {
        const Table *hmtx = table("hmtx");
        return be16(hmtx->data + 4 * std::min(glyph, long_metrics - 1));
    }

    // The glyph's bytes within glyf; false when its location is out of range.
    bool glyph(unsigned index, const unsigned char **bytes, size_t *length) const
    {
        const Table *loca = table("loca"), *glyf = table("glyf");
        size_t a, b;
        if (long_loca) {
            a = be32(loca->data + 4 * index);
            b = be32(loca->data + 4 * index + 4);
        } else {
            a = 2 * (size_t)be16(loca->data + 2 * index);
            b = 2 * (size_t)be16(loca->data + 2 * index + 2);
        }
        if (a > b || b > glyf->length)
            return false;
        *bytes = glyf->data + a;
        *length = b - a;
        return true;
    }
};

// Whether the data of a simple glyph decode: its contour ends rising, its
// instructions, flags and coordinates within its bytes.
bool simple_glyph_decodes(const unsigned char *p, size_t n)
{
    const size_t contours = static_cast<size_t>(sbe16(p));
    size_t at = 10;
    if ((n - at) / 2 < contours + 1)
        return false;
    long last = -1;
    for (size_t i = 0; i < contours; ++i, at += 2) {
        const long end = static_cast<long>(be16(p + at));
        if (end <= last)
            return false;
        last = end;
    }
    const size_t points = static_cast<size_t>(last + 1), instructions = be16(p + at);
    at += 2;
    if (n - at < instructions)
        return false;
    at += instructions;
    size_t coordinates = 0;
    for (size_t i = 0; i < points;) {
        if (at >= n)
            return false;
        const unsigned flag = p[at++];
        size_t repeat = 1;
        if (flag & 0x08) {
            if (at >= n)
                return false;
            repeat += p[at++];
        }
        if (repeat > points - i)
            return false;
        // A coordinate's bytes: 1 short, 0 the same as the last, else 2.
        auto bytes = [flag](unsigned short_bit, unsigned same_bit) {
            return (flag & short_bit) ? 1u : (flag & same_bit) ? 0u : 2u;
        };
        coordinates += repeat * (bytes(0x02, 0x10) + bytes(0x04, 0x20));
        i += repeat;
    }
    return n - at >= coordinates;
}

// Checks that every glyph of `keep` decodes, and adds the glyphs that its
// composite glyphs are made of (checked likewise); false, with the glyph in
// bad, for glyph data out of range or damaged, a component out of range, or
// composites that nest in a loop or deeper than 32.
bool close_glyphs(const Font &font, std::set<unsigned> &keep, unsigned &bad)
{
    std::map<unsigned, bool> done;  // false while its components are followed
    std::vector<std::pair<unsigned, size_t>> path;  // glyph, offset of its next component
    for (unsigned root : std::vector<unsigned>(keep.begin(), keep.end())) {
        if (done.count(root))
            continue;
        path.assign(1, {root, 0});
        done[root] = false;
        while (!path.empty()) {
            const unsigned g = bad = path.back().first;
            size_t &at = path.back().second;
            const unsigned char *p;
            size_t n;
            if (!font.glyph(g, &p, &n) || (n > 0 && n < 10))
                return false;
            if (at == 0) {
                if (n == 0 || sbe16(p) >= 0) {
                    if (n > 0 && !simple_glyph_decodes(p, n))
                        return false;
                    done[g] = true;
                    path.pop_back();
                    continue;
                }
                at = 10;
            }
            if (at == n) {  // after the last component and its instructions
                done[g] = true;
                path.pop_back();
                continue;
            }
            if (at + 4 > n)
                return false;
            const uint32_t flags = be16(p + at), component = be16(p + at + 2);
            if (component >= font.glyph_count)
                return false;
            at += 4 + ((flags & 1) ? 4 : 2) + ((flags & 0x08) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0);
            if (at > n)
                return false;
            if (!(flags & 0x20)) {  // the last component: then its instructions, if any
                if (flags & 0x100) {
                    if (n - at < 2 || n - at - 2 < be16(p + at))
                        return false;
                }
                at = n;
            }
            auto seen = done.find(component);
            if (seen != done.end()) {
                if (!seen->second)
                    return false;  // a loop
                continue;
            }
            if (path.size() >= 32)
                return false;
            done[component] = false;
            keep.insert(component);
            path.push_back({component, 0});
        }
    }
    return true;
}

uint32_t checksum(const std::string &t)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < t.size(); i += 4) {
        unsigned char b[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < 4 && i + k < t.size(); ++k)
            b[k] = static_cast<unsigned char>(t[i + k]);
        sum += be32(b);
    }
    return sum;
}

std::string copy(const Table *t, size_t length)
{
    return std::string(reinterpret_cast<const char *>(t->data), std::min(length, t->length));
}

// The subset font file; empty when a glyph's data are out of range.
std::string subset(const Font &font, const std::set<unsigned> &keep)
{
    const unsigned count = *keep.rbegin() + 1;
    std::map<std::string, std::string> out;
    std::string &glyf = out["glyf"], &loca = out["loca"];
    for (unsigned g = 0; g < count; ++g) {
        append32(loca, static_cast<uint32_t>(glyf.size()));
        if (!keep.count(g))
            continue;
        const unsigned char *p;
        size_t n;
        if (!font.glyph(g, &p, &n))
            return std::string();
        glyf.append(reinterpret_cast<const char *>(p), n);
        while (glyf.size() % 4)
            glyf.push_back(0);
    }
    append32(loca, static_cast<uint32_t>(glyf.size()));
    const unsigned metrics = std::min(font.long_metrics, count);
    const Table *hmtx = font.table("hmtx");
    const size_t hmtx_length = 4 * (size_t)metrics + 2 * (size_t)(count - metrics);
    if (hmtx->length < hmtx_length)
        out["hmtx"] = copy(hmtx, hmtx->length) + std::string(hmtx_length - hmtx->length, '\0');
    else
        out["hmtx"] = copy(hmtx, hmtx_length);
    out["hhea"] = copy(font.table("hhea"), 36);
    put16(out["hhea"], 34, metrics);
    out["maxp"] = copy(font.table("maxp"), font.table("maxp")->length);
    put16(out["maxp"], 4, count);
    out["head"] = copy(font.table("head"), 54);
    std::string &head = out["head"];
    head.replace(8, 4, 4, '\0');  // checkSumAdjustment, set below
    put16(head, 50, 1);  // long glyph locations
    for (const char *tag : {"cvt ", "fpgm", "prep"})
        if (const Table *t = font.table(tag))
            out[tag] = copy(t, t->length);

    std::string file;
    const uint32_t tables = static_cast<uint32_t>(out.size());
    uint32_t power = 1, log2 = 0;
    while (power * 2 <= tables) {
        power *= 2;
        ++log2;
    }
    append32(file, 0x00010000);
    append16(file, tables);
    append16(file, power * 16);
    append16(file, log2);
    append16(file, tables * 16 - power * 16);
    size_t offset = 12 + 16 * (size_t)tables;
    size_t head_at = 0;
    for (const auto &t : out) {
        file += t.first;
        append32(file, checksum(t.second));
        append32(file, static_cast<uint32_t>(offset));
        append32(file, static_cast<uint32_t>(t.second.size()));
        if (t.first == "head")
            head_at = offset;
        offset += (t.second.size() + 3) & ~static_cast<size_t>(3);
    }
    for (const auto &t : out) {
        file += t.second;
        while (file.size() % 4)
            file.push_back(0);
    }
    const uint32_t adjustment = 0xB1B0AFBAu - checksum(file);
    for (int k = 0; k < 4; ++k)
        file[head_at + 8 + k] = static_cast<char>(adjustment >> (24 - 8 * k) & 0xFF);
    return file;
}

std::string hex4(unsigned v)
{
    char b[8];
    snprintf(b, sizeof b, "%04X", v & 0xFFFF);
    return b;
}

// A glyph's characters as the UTF-16BE hex digits of a ToUnicode
// destination, as many as fill its 512 bytes.
std::string unicode_hex(const std::u32string &text)
{
    std::string hex;
    for (char32_t c : text) {
        unsigned u = static_cast<unsigned>(c);
        std::string units;
        if (u >= 0x10000) {
            u -= 0x10000;
            units = hex4(0xD800 + (u >> 10)) + hex4(0xDC00 + (u & 0x3FF));
        } else {
            units = hex4(u);
        }
        if (hex.size() + units.size() > 1024)
            break;
        hex += units;
    }
    return hex;
}

std::string to_unicode_cmap(const std::map<unsigned, std::u32string> &chars)
{
    std::string s = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                    "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    auto it = chars.begin();
    while (it != chars.end()) {
        size_t n = std::min<size_t>(100, static_cast<size_t>(std::distance(it, chars.end())));
        s += std::to_string(n) + " beginbfchar\n";
        for (size_t i = 0; i < n; ++i, ++it)
            s += "<" + hex4(it->first) + "> <" + unicode_hex(it->second) + ">\n";
        s += "endbfchar\n";
    }
    s += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return s;
}

// The name with only the characters a PDF name takes as they are.
std::string clean_name(const char *name)
{
    std::string s;
    for (const char *p = name ? name : ""; *p && s.size() < 60; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            s.push_back(static_cast<char>(c));
    }
    return s.empty() ? "Font" : s;
}

int scaled(double v, unsigned units_per_em)
{
    return static_cast<int>(v * 1000.0 / units_per_em + (v < 0 ? -0.5 : 0.5));
}

// A glyph width in thousandths of the em, to three decimals: the text a
// page draws with font positions then needs no adjustments for widths
// rounded to whole units.
std::string width_text(unsigned advance, unsigned units_per_em)
{
    const auto milli = static_cast<uint64_t>(advance * 1000000.0 / units_per_em + 0.5);
    std::string t = std::to_string(milli / 1000);
    unsigned frac = static_cast<unsigned>(milli % 1000);
    if (frac != 0) {
        int digits = 3;
        for (; frac % 10 == 0; frac /= 10)
            --digits;
        char b[4] = {'0', '0', '0', 0};
        for (int i = digits - 1; i >= 0; --i, frac /= 10)
            b[i] = static_cast<char>('0' + frac % 10);
        t += '.';
        t.append(b, static_cast<size_t>(digits));
    }
    return t;
}

bool is_character(unsigned u) { return u != 0 && u <= 0x10FFFF && !(u >= 0xD800 && u <= 0xDFFF); }

// A glyph a caller shows, the characters it stands for (none known: empty)
// and the Type0 font it stands for them in (0: the first).
struct GlyphText {
    unsigned glyph = 0;
    std::u32string text;
    int font = 0;
};

// The checks of a call before the font is read; false (reported) when it
// cannot go on.
bool can_write(pdfw_context *ctx, const unsigned char *data, size_t size, bool glyphs_missing)
{
    if (!pdfw_live(ctx))
        return false;
    if (!data || size == 0 || glyphs_missing) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "pdfw_write_glyph_font: no font data");
        return false;
    }
    if (!ctx->offsets || !ctx->out) {
        pdfw_report(ctx, PDFW_REPORT_SCOPE, "pdfw_write_glyph_font: no document open");
        return false;
    }
    return true;
}

// Reads the font's tables; false (reported) when they are no usable font.
bool open_font(pdfw_context *ctx, Font &font, int face_index, const char *name)
{
    std::string why;
    if (!font.read_directory(face_index)) {
        pdfw_report(ctx, PDFW_REPORT_FILE, "font %s: not a font file", clean_name(name).c_str());
        return false;
    }
    if (!font.check(why)) {
        pdfw_report(ctx, PDFW_REPORT_FILE, "font %s: %s", clean_name(name).c_str(), why.c_str());
        return false;
    }
    return true;
}

// The subset's name: a tag of six capitals from the glyphs kept and the
// name, "+", the name.
std::string subset_name(const std::set<unsigned> &keep, const char *name)
{
    uint32_t h = 2166136261u;
    auto mix = [&h](uint32_t v) { h = (h ^ v) * 16777619u; };
    for (unsigned g : keep)
        mix(g);
    for (char c : clean_name(name))
        mix(static_cast<unsigned char>(c));
    std::string base;
    for (int i = 0; i < 6; ++i, h /= 26)
        base.push_back(static_cast<char>('A' + h % 26));
    return base + "+" + clean_name(name);
}

// The subset's font program; empty (reported) when the glyph data do not
// serve.
std::string font_program(pdfw_context *ctx, const Font &font, const std::set<unsigned> &keep, const std::string &base,
                         const char *name)
{
    std::string file, why;
    if (font.cff) {
        pdfw_cff_metrics metrics;
        metrics.units_per_em = font.units_per_em;
        metrics.advance = [&font](unsigned g) { return font.advance(g); };
        file = pdfw_cff_subset(font.cff->data, font.cff->length, keep, base, metrics, why);
    } else {
        file = subset(font, keep);
    }
    if (file.empty())
        pdfw_report(ctx, PDFW_REPORT_FILE, "font %s: %s", clean_name(name).c_str(),
                    font.cff && !why.empty() ? why.c_str() : "malformed glyph data");
    return file;
}

// Writes the font program and the FontDescriptor `descriptor` that names
// it; false when the program cannot be written.
bool write_descriptor(pdfw_context *ctx, int descriptor, const Font &font, const std::string &base,
                      const std::string &file)
{
    std::string entries = font.cff ? "/Subtype /CIDFontType0C " : "/Length1 " + std::to_string(file.size()) + " ";
    int font_file = pdfw_write_stream_object(ctx, 0, entries.data(), entries.size(), file.data(), file.size(), 1);
    if (font_file == 0)
        return false;
    const Table *head = font.table("head"), *hhea = font.table("hhea"), *os2 = font.table("OS/2"),
                *post = font.table("post");
    const unsigned upem = font.units_per_em;
    int ascent = scaled(sbe16(hhea->data + 4), upem), descent = scaled(sbe16(hhea->data + 6), upem);
    int cap_height = ascent;
    if (os2 && os2->length >= 90 && be16(os2->data) >= 2)
        cap_height = scaled(sbe16(os2->data + 88), upem);
    double italic = 0;
    bool fixed = false;
    if (post && post->length >= 16) {
        italic = static_cast<int32_t>(be32(post->data + 4)) / 65536.0;
        fixed = be32(post->data + 12) != 0;
    }
    std::string text = "<</Type /FontDescriptor /FontName /" + base + " /Flags " +
        std::to_string(4 | (fixed ? 1 : 0) | (italic != 0 ? 64 : 0)) + " /FontBBox [" +
        std::to_string(scaled(sbe16(head->data + 36), upem)) + " " +
        std::to_string(scaled(sbe16(head->data + 38), upem)) + " " +
        std::to_string(scaled(sbe16(head->data + 40), upem)) + " " +
        std::to_string(scaled(sbe16(head->data + 42), upem)) + "] /ItalicAngle " +
        std::to_string(static_cast<int>(italic)) + " /Ascent " + std::to_string(ascent) + " /Descent " +
        std::to_string(descent) + " /CapHeight " + std::to_string(cap_height) + " /StemV 80 /FontFile" +
        (font.cff ? "3 " : "2 ") + std::to_string(pdfw_written(ctx, font_file)) + " 0 R>>";
    pdfw_write_object(ctx, descriptor, text.data(), text.size());
    return true;
}

// Writes the CIDFont `cid` with the advances of the glyphs used.  It
// carries strings: written through the output, encrypted under its own
// object's key when the document is.
void write_cid_font(pdfw_context *ctx, int cid, int descriptor, const Font &font, const std::string &base,
                    const std::set<unsigned> &used)
{
    std::string widths = "[";
    for (unsigned g : used)
        widths += std::to_string(g) + " [" + width_text(font.advance(g), font.units_per_em) + "] ";
    widths += "]";
    pdfw_content_state suspended = pdfw_suspend_content_stream(ctx);
    if (pdfw_begin_object(ctx, cid)) {
        pdfw_printf(ctx, "<</Type /Font /Subtype /CIDFontType%d /BaseFont /%s /CIDSystemInfo <</Registry ",
                    font.cff ? 0 : 2, base.c_str());
        pdfw_write_string(ctx, pdfw_written(ctx, cid), 0, "Adobe", 5, PDFW_STRING_TEXT);
        pdfw_puts(ctx, " /Ordering ");
        pdfw_write_string(ctx, pdfw_written(ctx, cid), 0, "Identity", 8, PDFW_STRING_TEXT);
        pdfw_printf(ctx, " /Supplement 0>> /FontDescriptor %ld 0 R%s /DW 1000 /W ", pdfw_written(ctx, descriptor),
                    font.cff ? "" : " /CIDToGIDMap /Identity");
        pdfw_write(ctx, widths.data(), widths.size());
        pdfw_puts(ctx, ">> endobj ");
    }
    if (suspended != PDFW_CONTENT_CLOSED)
        pdfw_resume_content_stream(ctx, suspended);
}

// The ToUnicode stream of a font's glyphs with text; 0 when none has.
int write_to_unicode(pdfw_context *ctx, const std::map<unsigned, std::u32string> &chars)
{
    if (chars.empty())
        return 0;
    const std::string cmap = to_unicode_cmap(chars);
    return pdfw_write_stream_object(ctx, 0, "", 0, cmap.data(), cmap.size(), 1);
}

// Writes the Type0 font `number` over the CIDFont `cid`.
int write_type0(pdfw_context *ctx, int number, const std::string &base, int cid, int to_unicode)
{
    std::string text = "<</Type /Font /Subtype /Type0 /BaseFont /" + base +
        " /Encoding /Identity-H /DescendantFonts [" + std::to_string(pdfw_written(ctx, cid)) + " 0 R]";
    if (to_unicode)
        text += " /ToUnicode " + std::to_string(pdfw_written(ctx, to_unicode)) + " 0 R";
    text += ">>";
    return pdfw_write_object(ctx, number, text.data(), text.size());
}

// The font of both public forms, once the call's arguments are checked.
int write_glyph_font(pdfw_context *ctx, int number, const unsigned char *data, size_t size, int face_index,
                     const char *name, const std::vector<GlyphText> &glyphs)
{
    Font font {data, size, {}, 0, 0, 0, false, nullptr};
    if (!open_font(ctx, font, face_index, name))
        return 0;
    std::set<unsigned> keep {0};
    // Type0 font -> glyph -> the first text given for it there.
    std::map<int, std::map<unsigned, std::u32string>> chars {{0, {}}};
    for (const GlyphText &g : glyphs) {
        if (g.glyph >= font.glyph_count)
            continue;  // shown as nothing, as by the font itself
        keep.insert(g.glyph);
        std::map<unsigned, std::u32string> &map = chars[g.font];
        if (!g.text.empty())
            map.emplace(g.glyph, g.text);
    }
    const std::set<unsigned> used = keep;
    unsigned bad = 0;
    if (!font.cff && !close_glyphs(font, keep, bad)) {
        pdfw_report(ctx, PDFW_REPORT_FILE, "font %s: glyph %d: glyph data that do not decode", clean_name(name).c_str(),
                    static_cast<int>(bad));
        return 0;
    }
    const std::string base = subset_name(keep, name);
    const std::string file = font_program(ctx, font, keep, base, name);
    if (file.empty())
        return 0;

    int type0 = number != 0 ? number : pdfw_alloc_object_number(ctx);
    int cid = pdfw_alloc_object_number(ctx), descriptor = pdfw_alloc_object_number(ctx);
    if (type0 == 0 || cid == 0 || descriptor == 0)
        return 0;
    const int to_unicode = write_to_unicode(ctx, chars[0]);
    if (!write_descriptor(ctx, descriptor, font, base, file))
        return 0;
    write_cid_font(ctx, cid, descriptor, font, base, used);
    const int written = write_type0(ctx, type0, base, cid, to_unicode);
    for (const auto &further : chars)
        if (further.first != 0)
            write_type0(ctx, further.first, base, cid, write_to_unicode(ctx, further.second));
    return written;
}

}  // namespace

extern "C" int pdfw_write_glyph_font(pdfw_context *ctx, int number, const unsigned char *data, size_t size,
                                     int face_index, const char *name, const pdfw_glyph_use *glyphs, size_t count)
{
    if (!can_write(ctx, data, size, count > 0 && !glyphs))
        return 0;
    std::vector<GlyphText> text;
    text.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const unsigned u = glyphs[i].unicode;
        text.push_back(
            GlyphText {glyphs[i].glyph, is_character(u) ? std::u32string(1, static_cast<char32_t>(u)) : U"", 0});
    }
    return write_glyph_font(ctx, number, data, size, face_index, name, text);
}

extern "C" int pdfw_write_glyph_font_text(pdfw_context *ctx, int number, const unsigned char *data, size_t size,
                                          int face_index, const char *name, const pdfw_glyph_text *glyphs, size_t count)
{
    if (!can_write(ctx, data, size, count > 0 && !glyphs))
        return 0;
    std::vector<GlyphText> text(count);
    for (size_t i = 0; i < count; ++i) {
        text[i].glyph = glyphs[i].glyph;
        text[i].font = glyphs[i].font;
        for (size_t k = 0; glyphs[i].text && k < glyphs[i].length && k < 256; ++k) {
            const unsigned u = glyphs[i].text[k];
            text[i].text.push_back(static_cast<char32_t>(is_character(u) ? u : 0xFFFD));
        }
    }
    return write_glyph_font(ctx, number, data, size, face_index, name, text);
}

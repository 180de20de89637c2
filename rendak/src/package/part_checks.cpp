// part_checks.cpp - structure checks of the fonts and images of a package, made before
// the parser and the drawing library see them.
#include "part_checks.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "obfuscated_font.h"

namespace rendak {

namespace {

// Bounds-checked big- and little-endian reads over a byte range.
class Bytes {
public:
    // Bytes keeps a pointer into the string, so it must not outlive it or be used across changes
    // to it.
    Bytes(const std::string &s) : p_(reinterpret_cast<const unsigned char *>(s.data())), n_(s.size()) { }
    Bytes(const unsigned char *p, size_t n) : p_(p), n_(n) { }
    size_t size() const { return n_; }
    const unsigned char *data() const { return p_; }
    // Compares against n_ - off only after off <= n_, so off + len never overflows. For example,
    // with n 10, off 8 and len 3, the test 3 <= 2 fails. The readers below do no checking, so
    // callers must call has first.
    bool has(uint64_t off, uint64_t len) const { return off <= n_ && len <= n_ - off; }
    uint8_t u8(size_t off) const { return p_[off]; }
    uint16_t be16(size_t off) const { return static_cast<uint16_t>(p_[off] << 8 | p_[off + 1]); }
    uint32_t be32(size_t off) const
    {
        return uint32_t(p_[off]) << 24 | uint32_t(p_[off + 1]) << 16 | uint32_t(p_[off + 2]) << 8 | p_[off + 3];
    }
    uint16_t u16(size_t off, bool big) const
    {
        return big ? be16(off) : static_cast<uint16_t>(p_[off] | p_[off + 1] << 8);
    }
    uint32_t u32(size_t off, bool big) const
    {
        return big ? be32(off)
                   : uint32_t(p_[off]) | uint32_t(p_[off + 1]) << 8 | uint32_t(p_[off + 2]) << 16 |
                uint32_t(p_[off + 3]) << 24;
    }
    // sub does not check its range; each caller has checked it with has before.
    Bytes sub(size_t off, size_t len) const { return Bytes(p_ + off, len); }

private:
    const unsigned char *p_;
    size_t n_;
};

// Stores the reason and returns false, so checks can fail in a single return statement.
bool fail(std::string &error, const std::string &why)
{
    error = why;
    return false;
}

// ---- fonts -----------------------------------------------------------------

uint32_t tag(const char *t)
{
    // Packs four characters big-endian, the way table tags are stored in a font directory.
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

// An absent table keeps present false and an empty byte range.
struct Table {
    bool present = false;
    Bytes bytes {nullptr, 0};
};

// One outline glyph: contour ends, instructions, then flags and coordinates.
bool check_simple_glyph(const Bytes &g, int contours, std::string &error)
{
    // Offset 10 skips the glyph header: the contour count and the bounding box.
    size_t p = 10;
    // Reads the contour end array plus the two-byte instruction length.
    if (!g.has(p, 2u * contours + 2))
        return fail(error, "glyph contours run past the glyph");
    uint32_t points = 0;
    for (int c = 0; c < contours; ++c) {
        uint32_t end = g.be16(p + 2u * c);
        // An end below the previous one fails, while an equal end passes. The point count is the
        // last end plus one, and zero contours mean zero points.
        if (c > 0 && end + 1 < points)
            return fail(error, "glyph contour ends out of order");
        points = end + 1;
    }
    p += 2u * contours;
    uint16_t instructions = g.be16(p);
    p += 2;
    if (!g.has(p, instructions))
        return fail(error, "glyph instructions run past the glyph");
    p += instructions;
    uint64_t xbytes = 0, ybytes = 0;
    // Each flag stands for one point, or for 1 + n points when bit 8 adds a repeat count n. Bits 2
    // and 16 (x) and bits 4 and 32 (y) choose 1, 0 or 2 bytes per coordinate. For example, flag
    // 0x0A with repeat 3 covers 4 points with 4 x bytes and 8 y bytes.
    for (uint32_t i = 0; i < points;) {
        if (!g.has(p, 1))
            return fail(error, "glyph flags run past the glyph");
        uint8_t flag = g.u8(p++);
        uint32_t repeat = 1;
        if (flag & 8) {
            if (!g.has(p, 1))
                return fail(error, "glyph flags run past the glyph");
            repeat += g.u8(p++);
        }
        // Stops a repeat count from running past the point count given by the contour ends.
        if (repeat > points - i)
            return fail(error, "glyph flags repeat past the last point");
        xbytes += uint64_t(repeat) * ((flag & 2) ? 1 : (flag & 16) ? 0 : 2);
        ybytes += uint64_t(repeat) * ((flag & 4) ? 1 : (flag & 32) ? 0 : 2);
        i += repeat;
    }
    // The coordinates themselves are not read; only their total size is checked against the glyph.
    if (!g.has(p, xbytes + ybytes))
        return fail(error, "glyph coordinates run past the glyph");
    return true;
}

// Each component holds flags, a glyph index, and arguments of 4 bytes (flag 1) or 2. Then an
// optional scale follows: 2 bytes for flag 8, 4 for 0x40, or 8 for 0x80. Flag 0x20 says another
// component follows, and flag 0x100 adds instructions after the last one.
bool check_composite_glyph(const Bytes &g, uint32_t glyph_count, std::string &error)
{
    size_t p = 10;
    bool instructions = false;
    for (int component = 0;; ++component) {
        if (component > 65535 || !g.has(p, 4))
            return fail(error, "glyph components run past the glyph");
        uint16_t flags = g.be16(p);
        uint16_t index = g.be16(p + 2);
        if (index >= glyph_count)
            return fail(error, "glyph component names a glyph the font lacks");
        p += 4 + ((flags & 1) ? 4 : 2);
        if (flags & 8)
            p += 2;
        else if (flags & 0x40)
            p += 4;
        else if (flags & 0x80)
            p += 8;
        // Checks only that p still lies within the glyph after skipping the arguments and scale.
        if (!g.has(p, 0))
            return fail(error, "glyph components run past the glyph");
        if (flags & 0x100)
            instructions = true;
        if (!(flags & 0x20))
            break;
    }
    if (instructions) {
        // Reads the instruction length at p, then checks that the instructions fit.
        if (!g.has(p, 2) || !g.has(p + 2, g.be16(p)))
            return fail(error, "glyph instructions run past the glyph");
    }
    return true;
}

// A CFF INDEX at `off`; returns the offset after it, or 0 when damaged.
size_t skip_cff_index(const Bytes &cff, size_t off)
{
    // 0 can mean damage, because a valid result is always at least 2.
    if (!cff.has(off, 2))
        return 0;
    uint32_t count = cff.be16(off);
    if (count == 0)
        return off + 2;
    if (!cff.has(off + 2, 1))
        return 0;
    uint8_t size = cff.u8(off + 2);
    // Offset sizes run from 1 to 4 bytes, the first offset must be 1, and later offsets may not
    // decrease. For example, count 2, size 1 and offsets 1, 4, 6 put the data at off + 5. That
    // gives 5 bytes of data and a result of off + 11.
    if (size < 1 || size > 4)
        return 0;
    size_t offsets = off + 3;
    if (!cff.has(offsets, uint64_t(count + 1) * size))
        return 0;
    auto read = [&](uint32_t i) {
        uint32_t v = 0;
        for (uint8_t b = 0; b < size; ++b)
            v = v << 8 | cff.u8(offsets + size_t(i) * size + b);
        return v;
    };
    uint32_t prev = read(0);
    if (prev != 1)
        return 0;
    for (uint32_t i = 1; i <= count; ++i) {
        uint32_t v = read(i);
        if (v < prev)
            return 0;
        prev = v;
    }
    size_t data = offsets + size_t(count + 1) * size - 1;  // offsets count from 1
    if (!cff.has(data, prev) || prev == 0)
        return 0;
    return data + prev;
}

// The tables of a font file that are checked.
struct SfntTables {
    Table head, maxp, hhea, hmtx, loca, glyf, cmap, cff;
};

// The table directory of the font at `start`: every table within the file.
bool read_sfnt_tables(const Bytes &f, size_t start, SfntTables &s, std::string &error)
{
    // The 12-byte header gives the table count at offset 4, followed by 16-byte records: tag,
    // checksum, offset and length. Offsets count from the start of the file, not from start, so
    // each font in a collection is checked against the whole file. A repeated tag keeps the last
    // record, and other tables get only the range check.
    if (!f.has(start, 12))
        return fail(error, "font header cut short");
    uint16_t tables = f.be16(start + 4);
    if (tables == 0 || !f.has(start + 12, uint64_t(tables) * 16))
        return fail(error, "font table directory runs past the font");
    const struct {
        const char *name;
        Table *table;
    } wanted[] = {{"head", &s.head}, {"maxp", &s.maxp}, {"hhea", &s.hhea}, {"hmtx", &s.hmtx},
                  {"loca", &s.loca}, {"glyf", &s.glyf}, {"cmap", &s.cmap}, {"CFF ", &s.cff}};
    for (uint16_t i = 0; i < tables; ++i) {
        size_t rec = start + 12 + size_t(i) * 16;
        uint32_t t = f.be32(rec), off = f.be32(rec + 8), len = f.be32(rec + 12);
        if (!f.has(off, len))
            return fail(error, "a font table runs past the font");
        for (const auto &w : wanted) {
            if (t == tag(w.name)) {
                w.table->present = true;
                w.table->bytes = f.sub(off, len);
            }
        }
    }
    return true;
}

// hmtx holds the metrics hhea promises for `glyphs` glyphs.
bool check_horizontal_metrics(const Table &hhea, const Table &hmtx, uint32_t glyphs, std::string &error)
{
    // The metric count sits at offset 34 of hhea. Each full metric takes 4 bytes and each glyph
    // beyond them takes 2. For example, 100 glyphs with 10 metrics need 40 + 180 = 220 bytes.
    if (hhea.bytes.size() < 36)
        return fail(error, "font horizontal header short");
    uint32_t metrics = hhea.bytes.be16(34);
    if (metrics == 0)
        return fail(error, "font without horizontal metrics");
    uint64_t need = metrics <= glyphs ? 4ull * metrics + 2ull * (glyphs - metrics) : 4ull * metrics;
    if (!hmtx.present || hmtx.bytes.size() < need)
        return fail(error, "font horizontal metrics shorter than its glyph count");
    return true;
}

// Every glyph that loca points to lies within glyf and is sound.
bool check_outlines(const SfntTables &s, uint32_t glyphs, std::string &error)
{
    if (!s.glyf.present || !s.loca.present)
        return fail(error, "font outlines without their index (or the reverse)");
    const Bytes &loca = s.loca.bytes, &glyf = s.glyf.bytes;
    // head's length of at least 54 was checked before, so offset 50 is in range. Format 0 stores
    // halved 16-bit offsets, which are doubled when read.
    int16_t format = static_cast<int16_t>(s.head.bytes.be16(50));
    if (format != 0 && format != 1)
        return fail(error, "font outline index of unknown format");
    const size_t step = format == 0 ? 2 : 4;
    // loca holds glyphs + 1 entries, since glyph i runs from entry i to entry i + 1.
    if (loca.size() < (uint64_t(glyphs) + 1) * step)
        return fail(error, "font outline index shorter than its glyph count");
    auto at = [&](uint32_t i) -> uint64_t { return format == 0 ? uint64_t(loca.be16(i * 2)) * 2 : loca.be32(i * 4); };
    uint64_t begin = at(0);
    for (uint32_t i = 0; i < glyphs; ++i) {
        uint64_t end = at(i + 1);
        if (end < begin || end > glyf.size())
            return fail(error, "font outline index points outside the outlines");
        // A glyph whose two entries are equal has no outline and is not examined.
        if (end > begin) {
            Bytes g = glyf.sub(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
            if (g.size() < 10)
                return fail(error, "glyph shorter than its header");
            int contours = static_cast<int16_t>(g.be16(0));
            std::string why;
            // A negative contour count marks a composite glyph.
            bool ok = contours >= 0 ? check_simple_glyph(g, contours, why) : check_composite_glyph(g, glyphs, why);
            if (!ok)
                return fail(error, "glyph " + std::to_string(i) + ": " + why);
        }
        begin = end;
    }
    return true;
}

// Every subtable of cmap lies within it.
bool check_character_maps(const Bytes &c, std::string &error)
{
    // The subtable count is at offset 2, followed by 8-byte records whose subtable offset sits 4
    // bytes in, relative to cmap. Format 14 keeps a 32-bit length at +2, other formats from 8 up
    // keep one at +4, and lower formats keep a 16-bit length at +2.
    if (c.size() < 4 || !c.has(4, uint64_t(c.be16(2)) * 8))
        return fail(error, "font character map directory runs past its table");
    for (uint16_t i = 0; i < c.be16(2); ++i) {
        uint32_t off = c.be32(4 + size_t(i) * 8 + 4);
        if (!c.has(off, 4))
            return fail(error, "font character map outside its table");
        uint16_t fmt = c.be16(off);
        uint64_t len;
        if (fmt == 14) {
            if (!c.has(off, 6))
                return fail(error, "font character map outside its table");
            len = c.be32(off + 2);
        } else if (fmt >= 8) {
            if (!c.has(off, 8))
                return fail(error, "font character map outside its table");
            len = c.be32(off + 4);
        } else {
            len = c.be16(off + 2);
        }
        if (!c.has(off, len))
            return fail(error, "font character map runs past its table");
    }
    return true;
}

// The header of a CFF table and its first four INDEXes: names, top
// dictionaries, strings, global routines.
bool check_cff_start(const Bytes &c, std::string &error)
{
    // Byte 2 is the header size; it must be at least 4 and lie within the table, and the first
    // INDEX starts there.
    if (c.size() < 4 || c.u8(2) < 4 || c.u8(2) > c.size())
        return fail(error, "compact font header damaged");
    size_t p = c.u8(2);
    for (int index = 0; index < 4; ++index) {
        p = skip_cff_index(c, p);
        if (p == 0)
            return fail(error, "compact font index runs past its table");
    }
    return true;
}

// The checks run in order: head must have units per em from 16 to 16384, and maxp must give a
// nonzero glyph count. Metrics, outlines, character maps and CFF are checked only when present.
// Outlines are checked when either glyf or loca appears, so one without the other fails.
bool check_sfnt(const Bytes &f, size_t start, std::string &error)
{
    SfntTables s;
    if (!read_sfnt_tables(f, start, s, error))
        return false;
    if (!s.head.present || s.head.bytes.size() < 54)
        return fail(error, "font header table missing or short");
    uint16_t units = s.head.bytes.be16(18);
    if (units < 16 || units > 16384)
        return fail(error, "font units per em out of range");
    if (!s.maxp.present || s.maxp.bytes.size() < 6)
        return fail(error, "font glyph count table missing or short");
    const uint32_t glyphs = s.maxp.bytes.be16(4);
    if (glyphs == 0)
        return fail(error, "font without glyphs");
    if (s.hhea.present && !check_horizontal_metrics(s.hhea, s.hmtx, glyphs, error))
        return false;
    if ((s.glyf.present || s.loca.present) && !check_outlines(s, glyphs, error))
        return false;
    if (s.cmap.present && !check_character_maps(s.cmap.bytes, error))
        return false;
    if (s.cff.present && !check_cff_start(s.cff.bytes, error))
        return false;
    return true;
}

// ---- images ----------------------------------------------------------------

bool check_jpeg(const Bytes &j, std::string &error)
{
    // The scan starts after the two-byte start marker and walks marker by marker. Extra 0xFF fill
    // bytes are skipped, and an end marker passes only after both a frame and a scan. Restart
    // markers and 0x01 carry no length, and a segment length counts its own two bytes.
    size_t p = 2;
    bool frame = false, scan = false;
    for (;;) {
        if (!j.has(p, 2) || j.u8(p) != 0xFF)
            return fail(error, scan ? "JPEG without its end marker" : "JPEG marker expected");
        while (j.has(p + 1, 1) && j.u8(p + 1) == 0xFF)
            ++p;  // fill bytes
        if (!j.has(p, 2))
            return fail(error, "JPEG cut short");
        uint8_t m = j.u8(p + 1);
        p += 2;
        if (m == 0xD9) {
            if (!frame || !scan)
                return fail(error, "JPEG without a frame or a scan");
            return true;
        }
        if (m == 0xD8 || m == 0x00)
            return fail(error, "JPEG marker out of place");
        if ((m >= 0xD0 && m <= 0xD7) || m == 0x01)
            continue;
        if (!j.has(p, 2))
            return fail(error, "JPEG cut short");
        uint16_t len = j.be16(p);
        if (len < 2 || !j.has(p, len))
            return fail(error, "a JPEG marker segment runs past the image");
        // Start-of-frame markers are 0xC0 to 0xCF, except 0xC4, 0xC8 and 0xCC. Height is at p + 3
        // and width at p + 5, after the precision byte, and neither may be 0.
        if ((m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)) {
            if (len < 8 || j.be16(p + 3) == 0 || j.be16(p + 5) == 0)
                return fail(error, "JPEG frame header damaged");
            frame = true;
        }
        p += len;
        if (m != 0xDA)
            continue;
        if (!frame)
            return fail(error, "JPEG scan before the frame header");
        // After the scan header, the entropy data runs to the next 0xFF that is neither followed
        // by 0x00 nor by a restart marker. If the data runs out, the next turn of the loop fails.
        scan = true;
        // Entropy-coded data up to the next marker.
        while (j.has(p, 2) &&
               !(j.u8(p) == 0xFF && j.u8(p + 1) != 0x00 && !(j.u8(p + 1) >= 0xD0 && j.u8(p + 1) <= 0xD7)))
            ++p;
    }
}

bool check_png(const Bytes &g, std::string &error)
{
    // Each chunk after the 8-byte signature is a length, a type, the data and a 4-byte CRC, 12
    // bytes beyond its data; the CRC is not verified. The first chunk must be a 13-byte IHDR whose
    // color type and bit depth form a combination listed below. Reading stops at IEND, which needs
    // an IDAT before it, and bytes after IEND are not examined.
    size_t p = 8;
    bool idat = false;
    for (int chunk = 0;; ++chunk) {
        if (!g.has(p, 8))
            return fail(error, idat ? "PNG without its end chunk" : "PNG cut short");
        uint32_t len = g.be32(p);
        uint32_t type = g.be32(p + 4);
        if (len > 0x7FFFFFFFu || !g.has(p + 8, uint64_t(len) + 4))
            return fail(error, "a PNG chunk runs past the image");
        if (chunk == 0) {
            if (type != tag("IHDR") || len != 13)
                return fail(error, "PNG without its header chunk");
            uint32_t w = g.be32(p + 8), h = g.be32(p + 12);
            uint8_t depth = g.u8(p + 16), color = g.u8(p + 17);
            if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu)
                return fail(error, "PNG of impossible size");
            bool ok = (color == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                (color == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                ((color == 2 || color == 4 || color == 6) && (depth == 8 || depth == 16));
            if (!ok)
                return fail(error, "PNG of unknown pixel format");
        } else if (type == tag("IHDR")) {
            return fail(error, "PNG with a second header chunk");
        }
        if (type == tag("IDAT"))
            idat = true;
        p += 12 + size_t(len);
        if (type == tag("IEND"))
            return idat ? true : fail(error, "PNG without image data");
    }
}

bool check_tiff(const Bytes &t, std::string &error)
{
    if (t.size() < 8)
        return fail(error, "TIFF cut short");
    // check_image has already matched the header, so a leading 'M' means big-endian and anything
    // else little-endian.
    const bool big = t.u8(0) == 'M';
    uint32_t ifd = t.u32(4, big);
    std::set<uint32_t> seen;
    // The byte size of each TIFF field type, indexed by type number.
    static const uint8_t type_size[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    if (ifd == 0)
        return fail(error, "TIFF without an image directory");
    // Follows the chain of image directories from the offset at byte 4. A directory seen twice, or
    // more than 1024 directories, fail. Each entry is 12 bytes (tag, type, count, value), and the
    // next directory offset follows the last entry.
    while (ifd != 0) {
        if (!seen.insert(ifd).second || seen.size() > 1024)
            return fail(error, "TIFF image directories form a loop");
        if (!t.has(ifd, 2))
            return fail(error, "a TIFF image directory lies outside the image");
        uint16_t entries = t.u16(ifd, big);
        if (!t.has(ifd + 2, uint64_t(entries) * 12 + 4))
            return fail(error, "a TIFF image directory runs past the image");
        std::vector<uint64_t> offsets, counts;
        bool width = false, height = false;
        for (uint16_t e = 0; e < entries; ++e) {
            size_t rec = ifd + 2 + size_t(e) * 12;
            uint16_t id = t.u16(rec, big), type = t.u16(rec + 2, big);
            uint32_t count = t.u32(rec + 4, big);
            if (type == 0 || type >= sizeof type_size)
                continue;  // unknown types are skipped by readers
            uint64_t bytes = uint64_t(count) * type_size[type];
            size_t value = rec + 8;
            // Values larger than 4 bytes lie at the offset stored in the entry, otherwise in the
            // entry itself. For example, 3 SHORT values take 6 bytes and are read from the offset.
            if (bytes > 4) {
                value = t.u32(rec + 8, big);
                if (!t.has(value, bytes))
                    return fail(error, "TIFF tag values lie outside the image");
            }
            if (id == 256)
                width = true;
            if (id == 257)
                height = true;
            // Tags 273 and 324 give strip or tile offsets, and 279 and 325 give their byte counts.
            // Both strips and tiles fill the same two lists, and every listed piece must lie
            // within the file.
            if (id == 273 || id == 279 || id == 324 || id == 325) {
                if (type != 3 && type != 4 && type != 16)
                    return fail(error, "TIFF strip table of unknown type");
                std::vector<uint64_t> &v = (id == 273 || id == 324) ? offsets : counts;
                if (count > 1u << 24)
                    return fail(error, "TIFF strip table too large");
                for (uint32_t i = 0; i < count; ++i)
                    v.push_back(type == 3 ? t.u16(value + size_t(i) * 2, big) : t.u32(value + size_t(i) * 4, big));
            }
        }
        if (!width || !height)
            return fail(error, "TIFF image without its size");
        if (offsets.size() != counts.size() || offsets.empty())
            return fail(error, "TIFF strip tables missing or unequal");
        for (size_t i = 0; i < offsets.size(); ++i)
            if (!t.has(offsets[i], counts[i]))
                return fail(error, "TIFF image data lies outside the image");
        ifd = t.u32(ifd + 2 + size_t(entries) * 12, big);
    }
    return true;
}

bool starts_with(const std::string &data, const char *sig, size_t n)
{
    return data.size() >= n && std::memcmp(data.data(), sig, n) == 0;
}

}  // namespace

// A collection lists its font count at byte 8 and the font offsets from byte 12. Each font is
// checked at its own offset, and checking stops at the first failure.
bool check_font(const std::string &data, std::string &error)
{
    Bytes f(data);
    if (!starts_with(data, "ttcf", 4))
        return check_sfnt(f, 0, error);
    if (!f.has(0, 12))
        return fail(error, "font collection header cut short");
    uint32_t fonts = f.be32(8);
    if (fonts == 0 || fonts > 65535 || !f.has(12, uint64_t(fonts) * 4))
        return fail(error, "font collection directory runs past the font");
    for (uint32_t i = 0; i < fonts; ++i)
        if (!check_sfnt(f, f.be32(12 + size_t(i) * 4), error))
            return false;
    return true;
}

// Data that is not JPEG, PNG or TIFF is passed unchecked.
bool check_image(const std::string &data, std::string &error)
{
    Bytes b(data);
    if (starts_with(data, "\xFF\xD8", 2))
        return check_jpeg(b, error);
    if (starts_with(data, "\x89PNG\r\n\x1A\n", 8))
        return check_png(b, error);
    if (starts_with(data, "II*\0", 4) || starts_with(data, "MM\0*", 4))
        return check_tiff(b, error);
    return true;
}

// data may be replaced by its restored form, and restored_flag, when given, tells the caller so.
// The key is tried only when the font check fails, and the restored data is kept only if it then
// passes. Every error names the part.
bool check_part(const std::string &name, std::string &data, std::string &error, bool *restored_flag)
{
    std::string why;
    bool ok;
    if (restored_flag != nullptr)
        *restored_flag = false;
    if (looks_like_font(data)) {
        ok = check_font(data, why);
        // An obfuscated font whose key leaves its first bytes as they were
        // still looks like a font; the parser undoes the key only when the
        // font does not load.  Hand it over restored.
        if (!ok) {
            std::string restored = data, ignored;
            if (xor_font_key(name, restored) && check_font(restored, ignored)) {
                data.swap(restored);
                ok = true;
                if (restored_flag != nullptr)
                    *restored_flag = true;
            }
        }
    } else {
        ok = check_image(data, why);
    }
    if (!ok)
        error = "damaged part " + name + ": " + why;
    return ok;
}

}  // namespace rendak

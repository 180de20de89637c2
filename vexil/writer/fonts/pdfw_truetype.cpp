// TrueType and OpenType fonts: the table parsers, the font-file reader and
// the installed-font loader.

#include "pdfw_truetype.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "pdfw_fontres.h"
#include "platform/fonts/host_fonts.h"

namespace {

// ---- Reading big-endian values with every read checked ------------------------

// A cursor over [start, end).  A read or seek past the end sets fault and
// yields zeros; later reads keep failing, so a parser checks fault once.
struct Cursor {
    // The readable range is [start, end) and cur is the next byte to read. fault is sticky: once
    // set, every later seek, skip or read fails until a caller clears it by hand, as read_name and
    // the OS/2 reader do.
    const unsigned char *start = nullptr;
    const unsigned char *end = nullptr;
    const unsigned char *cur = nullptr;
    bool fault = false;

    // Starts at the first byte with no fault; n is taken as the number of readable bytes after s.
    Cursor(const unsigned char *s, size_t n) : start(s), end(s + n), cur(s) { }

    size_t size() const { return static_cast<size_t>(end - start); }
    size_t pos() const { return static_cast<size_t>(cur - start); }
    // The offset is absolute from start and may equal size(), which leaves the cursor at the end
    // with nothing readable. Taking a 64-bit offset lets callers add a table position to 32-bit
    // offsets without wrapping before this check.
    bool seek(uint64_t offset)
    {
        if (fault || offset > size()) {
            fault = true;
            return false;
        }
        cur = start + offset;
        return true;
    }
    // Comparing the bytes left (end - cur) with n, rather than forming cur + n, keeps the check
    // free of pointers beyond the range.
    bool skip(size_t n)
    {
        if (fault || static_cast<size_t>(end - cur) < n) {
            fault = true;
            return false;
        }
        cur += n;
        return true;
    }
    // On failure the output is zero-filled and the cursor does not move. Every typed read below
    // therefore yields 0 after a fault instead of leftover stack bytes.
    bool bytes(void *out, size_t n)
    {
        if (fault || static_cast<size_t>(end - cur) < n) {
            fault = true;
            memset(out, 0, n);
            return false;
        }
        memcpy(out, cur, n);
        cur += n;
        return true;
    }
    uint8_t u8()
    {
        uint8_t v = 0;
        bytes(&v, 1);
        return v;
    }
    // Big-endian: bytes 0x01 0x02 give 0x0102; a failed read gives 0.
    uint16_t u16()
    {
        unsigned char b[2];
        bytes(b, 2);
        return static_cast<uint16_t>((b[0] << 8) | b[1]);
    }
    // The same two bytes taken as signed, so 0xFFFF reads as -1.
    int16_t i16() { return static_cast<int16_t>(u16()); }
    uint32_t u32()
    {
        unsigned char b[4];
        bytes(b, 4);
        return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
            (static_cast<uint32_t>(b[2]) << 8) | b[3];
    }
};

// Unchecked big-endian reads: callers must make sure two or four bytes lie within their data.
uint16_t be16(const unsigned char *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const unsigned char *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
        (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Packs a tag text as GetFontData takes it (first letter in the low byte).
uint32_t packed_tag(const char *tag)
{
    // Needs four readable characters. "cmap" packs with 'c' in bits 0 to 7 and 'p' in bits 24 to
    // 31, the same order pdfw_memory_font_read builds from a directory entry.
    return static_cast<uint32_t>(static_cast<unsigned char>(tag[0])) |
        (static_cast<uint32_t>(static_cast<unsigned char>(tag[1])) << 8) |
        (static_cast<uint32_t>(static_cast<unsigned char>(tag[2])) << 16) |
        (static_cast<uint32_t>(static_cast<unsigned char>(tag[3])) << 24);
}

// A count of 0 is raised to 1, so a successful call never returns null for an empty array. A count
// whose byte size would overflow size_t gives null. The memory comes zeroed from pdfw_zalloc.
template <typename T> T *alloc_array(pdfw_context *ctx, size_t count)
{
    if (count == 0)
        count = 1;
    if (count > SIZE_MAX / sizeof(T))
        return nullptr;
    return static_cast<T *>(pdfw_zalloc(ctx, count * sizeof(T)));
}

// Zeroed, so every pointer and count of a new record starts null or 0, and the free functions can
// run on a half-filled record.
template <typename T> T *alloc_record(pdfw_context *ctx) { return static_cast<T *>(pdfw_zalloc(ctx, sizeof(T))); }

// ---- Table parsers shared by both readers ------------------------------------
//
// Each reads its fields from the cursor's position; the cursor's fault says
// whether the table was complete.

void read_head(Cursor &c, pdfw_sfnt_head *h)
{
    // The fields take 54 bytes in all, the minimum the installed-font reader asks of a head table.
    h->version = c.u32();
    h->font_revision = c.u32();
    h->checksum_adjustment = c.u32();
    h->magic_number = c.u32();
    h->flags = c.u16();
    h->units_per_em = c.u16();
    h->created[0] = c.u32();
    h->created[1] = c.u32();
    h->modified[0] = c.u32();
    h->modified[1] = c.u32();
    h->x_min = c.i16();
    h->y_min = c.i16();
    h->x_max = c.i16();
    h->y_max = c.i16();
    h->mac_style = c.i16();
    h->lowest_rec_ppem = c.i16();
    h->font_direction_hint = c.i16();
    h->index_to_loc_format = c.i16();
    h->glyph_data_format = c.i16();
}

void read_hhea(Cursor &c, pdfw_sfnt_hhea *h)
{
    h->version = c.u32();
    h->ascender = c.i16();
    h->descender = c.i16();
    h->line_gap = c.i16();
    h->advance_width_max = c.u16();
    h->min_left_side_bearing = c.i16();
    h->min_right_side_bearing = c.i16();
    h->x_max_extent = c.i16();
    h->caret_slope_rise = c.i16();
    h->caret_slope_run = c.i16();
    h->caret_offset = c.i16();
    for (int16_t &r : h->reserved)
        r = c.i16();
    h->metric_data_format = c.i16();
    // number_of_hmetrics, read last, gives how many long metrics hmtx holds; both font readers
    // refuse or skip hmtx when it is 0.
    h->number_of_hmetrics = c.u16();
}

// The thirteen further fields exist only in a version 1.0 table; a version
// 0.5 table (CFF outlines) has the glyph count alone.
void read_maxp(Cursor &c, pdfw_sfnt_maxp *m)
{
    // Version and glyph count take 6 bytes, the minimum the installed-font reader asks. There, a
    // version 1.0 table whose further fields are cut short faults and is dropped.
    m->version = c.u32();
    m->num_glyphs = c.u16();
    if (m->version == 0x00010000u)
        for (uint16_t &f : m->fields)
            f = c.u16();
}

void read_post(Cursor &c, pdfw_sfnt_post *p)
{
    p->version = c.u32();
    // italicAngle is 16.16 fixed point taken as signed: 0xFFF40000 is -786432, and dividing by
    // 65536 gives -12.0.
    p->italic_angle = static_cast<float>(static_cast<int32_t>(c.u32()) / 65536.0);
    p->underline_position = c.i16();
    p->underline_thickness = c.i16();
    // These nine fields take 32 bytes, the minimum the installed-font reader asks of post.
    p->is_fixed_pitch = c.u32();
    p->min_mem_type42 = c.u32();
    p->max_mem_type42 = c.u32();
    p->min_mem_type1 = c.u32();
    p->max_mem_type1 = c.u32();
}

// The fields up to usWinDescent, then the code-page ranges (version 1 and
// up) and the heights (version 2 and up).
void read_os2(Cursor &c, pdfw_sfnt_os2 *o)
{
    // The installed-font reader asks for 78 bytes and treats 86 as the end of the code-page
    // ranges. Version 2 adds five more 16-bit fields, 10 bytes.
    o->version = c.u16();
    o->x_avg_char_width = c.i16();
    o->us_weight_class = c.u16();
    o->us_width_class = c.u16();
    o->fs_type = c.u16();
    for (int16_t &v : o->sub_super_strike)
        v = c.i16();
    o->s_family_class = c.i16();
    c.bytes(o->panose, sizeof o->panose);
    for (uint32_t &r : o->unicode_range)
        r = c.u32();
    c.bytes(o->vendor_id, sizeof o->vendor_id);
    o->fs_selection = c.u16();
    o->us_first_char_index = c.u16();
    o->us_last_char_index = c.u16();
    o->s_typo_ascender = c.i16();
    o->s_typo_descender = c.i16();
    o->s_typo_line_gap = c.i16();
    o->us_win_ascent = c.u16();
    o->us_win_descent = c.u16();
    // Any non-zero version reads the ranges, so a version 1 table must hold them or the cursor
    // faults.
    if (o->version != 0) {
        o->code_page_range[0] = c.u32();
        o->code_page_range[1] = c.u32();
    }
    if (o->version >= 2) {
        o->sx_height = c.i16();
        o->s_cap_height = c.i16();
        o->us_default_char = c.u16();
        o->us_break_char = c.u16();
        o->us_max_context = c.u16();
    }
}

// Long metrics and the remaining left side bearings; the counts were checked
// by the caller (long_count >= 1, long_count <= num_glyphs).
bool read_hmtx(pdfw_context *ctx, Cursor &c, pdfw_sfnt_hmtx *h, int long_count, int num_glyphs)
{
    // The two long arrays hold long_count entries each; glyphs from long_count to num_glyphs - 1
    // have only a bearing, kept in extra_lsb. E.g. num_glyphs 300 and long_count 260 read 260
    // pairs and 40 bearings, 4 * 260 + 2 * 40 = 1120 bytes.
    h->long_count = long_count;
    h->advance = alloc_array<uint16_t>(ctx, static_cast<size_t>(long_count));
    h->lsb = alloc_array<int16_t>(ctx, static_cast<size_t>(long_count));
    // An allocation failure returns false with whatever arrays were made still in h; free_hmtx on
    // h releases them.
    if (!h->advance || !h->lsb)
        return false;
    for (int i = 0; i < long_count; ++i) {
        h->advance[i] = c.u16();
        h->lsb[i] = c.i16();
    }
    h->extra_count = num_glyphs - long_count;
    if (h->extra_count > 0) {
        h->extra_lsb = alloc_array<int16_t>(ctx, static_cast<size_t>(h->extra_count));
        if (!h->extra_lsb)
            return false;
        for (int i = 0; i < h->extra_count; ++i)
            h->extra_lsb[i] = c.i16();
    } else {
        // A num_glyphs at or below long_count leaves no extra bearings and a count of 0, never a
        // negative one.
        h->extra_count = 0;
    }
    return !c.fault;
}

void free_hmtx(pdfw_context *ctx, pdfw_sfnt_hmtx *h)
{
    if (!h)
        return;
    pdfw_free(ctx, h->advance);
    pdfw_free(ctx, h->lsb);
    pdfw_free(ctx, h->extra_lsb);
    pdfw_free(ctx, h);
}

// The arrays of a format 4 subtable whose header fields (up to rangeShift)
// are read; the glyphIdArray count is given.  check_last: the last endCode
// must be 0xFFFF.
bool read_format4_arrays(pdfw_context *ctx, Cursor &c, pdfw_sfnt_cmap4 *w, int glyph_count, bool check_last)
{
    // An odd segCountX2 is rounded down, e.g. 9 gives 4 segments. The glyph-ID array is allocated
    // only for a positive glyph_count, so glyph_ids may be null with glyph_id_count 0.
    size_t segs = w->seg_count_x2 / 2;
    w->end_code = alloc_array<uint16_t>(ctx, segs);
    w->start_code = alloc_array<uint16_t>(ctx, segs);
    w->id_delta = alloc_array<uint16_t>(ctx, segs);
    w->id_range_offset = alloc_array<uint16_t>(ctx, segs);
    w->glyph_ids = glyph_count > 0 ? alloc_array<uint16_t>(ctx, static_cast<size_t>(glyph_count)) : nullptr;
    if (!w->end_code || !w->start_code || !w->id_delta || !w->id_range_offset || (glyph_count > 0 && !w->glyph_ids))
        return false;
    // The subtable order is endCode, a 2-byte pad, startCode, idDelta, idRangeOffset, then the
    // glyph IDs, so these loops must run in this order.
    for (size_t i = 0; i < segs; ++i)
        w->end_code[i] = c.u16();
    // With check_last, an empty map or one whose final end code is not 0xFFFF is refused before
    // the rest is read.
    if (check_last && (segs == 0 || w->end_code[segs - 1] != 0xFFFF))
        return false;
    c.skip(2);  // reservedPad
    for (size_t i = 0; i < segs; ++i)
        w->start_code[i] = c.u16();
    for (size_t i = 0; i < segs; ++i)
        w->id_delta[i] = c.u16();
    for (size_t i = 0; i < segs; ++i)
        w->id_range_offset[i] = c.u16();
    w->glyph_id_count = glyph_count > 0 ? glyph_count : 0;
    for (int i = 0; i < glyph_count; ++i)
        w->glyph_ids[i] = c.u16();
    // One fault check covers every array read above, since a short subtable leaves zeros and the
    // sticky fault.
    return !c.fault;
}

void free_cmap(pdfw_context *ctx, pdfw_sfnt_cmap *cmap)
{
    if (!cmap)
        return;
    // Frees the format 4 arrays before the subtable record that holds them, then the Macintosh
    // record and the map itself; either subtable may be null.
    if (pdfw_sfnt_cmap4 *w = cmap->windows) {
        pdfw_free(ctx, w->end_code);
        pdfw_free(ctx, w->start_code);
        pdfw_free(ctx, w->id_delta);
        pdfw_free(ctx, w->id_range_offset);
        pdfw_free(ctx, w->glyph_ids);
        pdfw_free(ctx, w);
    }
    pdfw_free(ctx, cmap->mac);
    pdfw_free(ctx, cmap);
}

void free_name(pdfw_context *ctx, pdfw_sfnt_name *name)
{
    if (!name)
        return;
    // Each name slot, filled or still null, is passed to pdfw_free before the record.
    for (char *text : name->names)
        pdfw_free(ctx, text);
    pdfw_free(ctx, name);
}

// The name table: the first acceptable record of each name ID 0 to 6 (a
// Macintosh record in any language, a Windows record only in US English),
// read into one-byte texts.  table_pos is the table's start in the cursor.
// strict (font files): the format must be 0 and an accepted Windows record
// of odd length is a fault.  Returns false on a fault.
bool read_name(pdfw_context *ctx, Cursor &c, size_t table_pos, pdfw_sfnt_name *name, bool strict)
{
    // One slot per name ID. The first record accepted for an ID keeps it, so later records with
    // the same ID are ignored.
    struct Accepted {
        bool taken;
        uint16_t platform;
        uint16_t length;
        uint16_t offset;
    } accepted[PDFW_SFNT_NAME_IDS] = {};
    // The format is checked only in strict mode; the installed-font reader takes any format.
    name->format = c.u16();
    if (c.fault || (strict && name->format != 0))
        return false;
    name->count = c.u16();
    name->string_offset = c.u16();
    // Each record is 12 bytes: platform, encoding, language, name ID, length and offset, read in
    // that order.
    for (int i = 0; i < name->count; ++i) {
        uint16_t platform = c.u16();
        c.u16();  // encodingID
        uint16_t language = c.u16();
        uint16_t id = c.u16();
        uint16_t length = c.u16();
        uint16_t offset = c.u16();
        // In non-strict mode the records accepted before the short one are still read into texts
        // below.
        if (c.fault) {
            if (strict)
                return false;
            c.fault = false;  // a record that cannot be read ends the reader
            break;
        }
        if (id >= PDFW_SFNT_NAME_IDS || accepted[id].taken)
            continue;
        // An accepted Windows record with odd length cannot hold whole two-byte characters. Every
        // platform 1 record is accepted whatever its language, and other platforms are skipped.
        if (platform == 3 && language == 1033) {
            if (strict && (length & 1))
                return false;
        } else if (platform != 1) {
            continue;
        }
        accepted[id] = {true, platform, length, offset};
    }
    // The texts are read in name-ID order after all records, seeking to each one, so the position
    // left by the record loop no longer matters.
    for (int id = 0; id < PDFW_SFNT_NAME_IDS; ++id) {
        if (!accepted[id].taken)
            continue;
        const Accepted &a = accepted[id];
        // The string lies at the table start plus the table's stringOffset plus the record's
        // offset. Summing in 64 bits keeps the sum from wrapping, and seek refuses it when it lies
        // past the data.
        uint64_t at = static_cast<uint64_t>(table_pos) + name->string_offset + a.offset;
        // length + 1 zeroed bytes always end in a terminator, even when fewer bytes get filled.
        char *text = static_cast<char *>(pdfw_zalloc(ctx, static_cast<size_t>(a.length) + 1));
        if (!text)
            return false;
        // Stored before reading, so a later failure still leaves the block in the record for
        // free_name.
        name->names[id] = text;
        if (!c.seek(at)) {
            if (strict)
                return false;
            // Non-strict: an unreachable string stays an empty text and the next ID is tried.
            c.fault = false;
            continue;
        }
        // Windows text has two bytes per character, and only the low byte of each is kept: 0x0041
        // becomes 'A', and 0x0141 also becomes 0x41. An odd length drops its last byte.
        if (a.platform == 3) {
            for (int k = 0; k < a.length / 2; ++k)
                text[k] = static_cast<char>(c.u16() & 0xFF);
        } else {
            c.bytes(text, a.length);
        }
        // Non-strict: a text cut off by the end of the data is emptied rather than kept partly
        // read.
        if (c.fault) {
            if (strict)
                return false;
            c.fault = false;
            text[0] = 0;
        }
    }
    return true;
}

// ---- Metrics shared by both loaders ---------------------------------------------

// The Unicode value of each code of an encoding: the encoding's own table,
// or one built from its glyph names when it has none.
void encoding_unicode(const pdfw_encoding *encoding, uint16_t out[256])
{
    // A null encoding gives all 256 entries 0. An encoding without its own table has each code's
    // glyph name converted through pdfw_glyph_name_to_unicode.
    for (int c = 0; c < 256; ++c) {
        if (encoding && encoding->unicode)
            out[c] = encoding->unicode[c];
        else if (encoding)
            out[c] = pdfw_glyph_name_to_unicode(nullptr, pdfw_encoding_glyph(encoding, c));
        else
            out[c] = 0;
    }
}

// Fills the metrics, names and widths that both loaders take from the
// same table fields.
void fill_metrics(pdfw_context *ctx, pdfw_font *font, const pdfw_sfnt_tables *t)
{
    // Both callers make sure head is set; pdfw_sfnt_scale returns 0 for every value when
    // units_per_em is 0.
    int upem = t->head->units_per_em;
    // The weight class sets stem_v: 400 gives 400 * 0.015384615 = 6.15, squared 37.87, plus 50 =
    // 87.87, truncated to 87; 700 gives 165; without OS/2 the result is 50.
    float weight = t->os2 ? static_cast<float>(t->os2->us_weight_class) * 0.015384615f : 0.0f;
    font->stem_v = static_cast<int>(weight * weight + 50.0f);
    // Without post, the italic angle, pitch and underline fields keep the values the font record
    // already had.
    if (t->post) {
        font->italic_angle = t->post->italic_angle;
        font->fixed_pitch = t->post->is_fixed_pitch != 0;
        font->underline_position = pdfw_sfnt_scale(t->post->underline_position, upem);
        font->underline_thickness = pdfw_sfnt_scale(t->post->underline_thickness, upem);
    }
    // The bounding box comes from head and is scaled to 1000 units per em like every other metric
    // here.
    font->bbox[0] = static_cast<float>(pdfw_sfnt_scale(t->head->x_min, upem));
    font->bbox[1] = static_cast<float>(pdfw_sfnt_scale(t->head->y_min, upem));
    font->bbox[2] = static_cast<float>(pdfw_sfnt_scale(t->head->x_max, upem));
    font->bbox[3] = static_cast<float>(pdfw_sfnt_scale(t->head->y_max, upem));
    if (t->os2) {
        // A cap height of 0, which a table below version 2 leaves in the zeroed record, falls back
        // to 666. Without OS/2 the ascent and descent keep their earlier values.
        font->cap_height = t->os2->s_cap_height ? pdfw_sfnt_scale(t->os2->s_cap_height, upem) : 666;
        font->x_height = pdfw_sfnt_scale(t->os2->sx_height, upem);
        font->ascent = pdfw_sfnt_scale(t->os2->s_typo_ascender, upem);
        font->descent = pdfw_sfnt_scale(t->os2->s_typo_descender, upem);
    } else {
        font->cap_height = 666;
        font->x_height = 0;
    }
    (void)ctx;
}

// ---- Memory font reader -----------------------------------------------------------

bool sfnt_header_ok(const unsigned char *data, size_t size)
{
    // Accepts at least 10 bytes starting with 00 01 00 00 or the text OTTO; a collection header or
    // any other start is refused.
    return size >= 10 &&
        ((data[0] == 0 && data[1] == 1 && data[2] == 0 && data[3] == 0) || memcmp(data, "OTTO", 4) == 0);
}

}  // namespace

// ---- Shared helpers ------------------------------------------------------------------

int pdfw_sfnt_scale(double value, int units_per_em)
{
    if (units_per_em == 0)
        return 0;
    double v = value * 1000.0 / units_per_em;
    // Converts font units to 1000 per em, rounding halves away from zero: 1638 at 2048 units is
    // 799.8, giving 800; -410 is -200.2, giving -200.
    return static_cast<int>(v >= 0 ? floor(v + 0.5) : ceil(v - 0.5));
}

int pdfw_memory_font_open(pdfw_memory_font *font, const unsigned char *data, size_t size)
{
    if (!font)
        return 0;
    // Cleared first so a refused call leaves no stale pointer.
    font->data = nullptr;
    font->size = 0;
    // 12 bytes is the offset table in front of the directory.
    if (!data || size < 12)
        return 0;
    uint32_t version = be32(data);
    if (version != 0x00010000u && version != 0x4F54544Fu && version != 0x74727565u)
        return 0;
    // Only three version values are accepted. The bytes are not copied, so the caller must keep
    // them alive while the record is in use.
    font->data = data;
    font->size = size;
    return 1;
}

uint32_t pdfw_memory_font_read(void *handle, uint32_t table, uint32_t offset, void *buffer, uint32_t size)
{
    const pdfw_memory_font *font = static_cast<const pdfw_memory_font *>(handle);
    if (!font || !font->data)
        return PDFW_FONT_DATA_ERROR;
    // Table 0 stands for the whole font, from offset 0 to its size.
    uint64_t start = 0, length = font->size;
    if (table != 0) {
        size_t count = be16(font->data + 4);
        bool found = false;
        for (size_t i = 0; i < count; ++i) {
            // Each 16-byte directory entry starts at 12 + 16 * i; a count reaching past the data
            // stops the search at the last whole entry.
            size_t at = 12 + 16 * i;
            if (at + 16 > font->size)
                break;
            const unsigned char *e = font->data + at;
            // The tag is packed with its first letter in the low byte, the order packed_tag uses,
            // so callers pass packed_tag values.
            uint32_t tag = static_cast<uint32_t>(e[0]) | (static_cast<uint32_t>(e[1]) << 8) |
                (static_cast<uint32_t>(e[2]) << 16) | (static_cast<uint32_t>(e[3]) << 24);
            if (tag != table)
                continue;
            start = be32(e + 8);
            length = be32(e + 12);
            // Only the first entry with the tag is used, and a table reaching past the data counts
            // as not found. start and length are 64-bit, so their sum cannot wrap.
            found = start + length <= font->size;
            break;
        }
        if (!found)
            return PDFW_FONT_DATA_ERROR;
    }
    // Lengths above 0xFFFFFFFE and offsets past the table's end are errors, so available fits in
    // 32 bits.
    if (length > 0xFFFFFFFEu || offset > length)
        return PDFW_FONT_DATA_ERROR;
    uint32_t available = static_cast<uint32_t>(length - offset);
    // A null buffer or a size of 0 only asks how many bytes remain: a 100-byte table read from
    // offset 40 answers 60, and a 16-byte buffer then receives 16.
    if (!buffer || size == 0)
        return available;
    uint32_t count = size < available ? size : available;
    memcpy(buffer, font->data + start + offset, count);
    return count;
}

const unsigned char *pdfw_memory_font_table(const pdfw_memory_font *font, const char *tag, uint32_t *length)
{
    if (length)
        *length = 0;
    if (!font || !font->data || !tag || strlen(tag) != 4)
        return nullptr;
    // The read checks that the table exists and lies within the data, and gives its length.
    uint32_t n = pdfw_memory_font_read(const_cast<pdfw_memory_font *>(font), packed_tag(tag), 0, nullptr, 0);
    if (n == PDFW_FONT_DATA_ERROR)
        return nullptr;
    // The second scan takes the first entry whose raw tag bytes match, the same entry the read
    // found. It returns a pointer into the caller's data, not a copy.
    size_t count = be16(font->data + 4);
    for (size_t i = 0; i < count && 12 + 16 * i + 16 <= font->size; ++i) {
        const unsigned char *e = font->data + 12 + 16 * i;
        if (memcmp(e, tag, 4) == 0) {
            if (length)
                *length = n;
            return font->data + be32(e + 8);
        }
    }
    return nullptr;
}

// A null text gives null rather than a copy.
char *pdfw_heap_strdup(pdfw_context *ctx, const char *text) { return text ? pdfw_strdup(ctx, text) : nullptr; }

unsigned char *pdfw_new_bitset(pdfw_context *ctx, int n)
{
    if (n < 0)
        return nullptr;
    // The block starts with n stored as an int in host byte order, followed by one bit per member
    // rounded up to whole bytes. For example, n = 10 takes sizeof(int) + 2 bytes, all zeroed.
    size_t size = sizeof(int) + (static_cast<size_t>(n) + 7) / 8;
    unsigned char *block = static_cast<unsigned char *>(pdfw_zalloc(ctx, size));
    if (block)
        memcpy(block, &n, sizeof n);
    return block;
}

// ---- Font-file reader ------------------------------------------------------------------

int pdfw_sfnt_find_table(pdfw_context *, const pdfw_sfnt_tables *tables, const char *tag)
{
    if (!tables || !tables->directory || !tag)
        return -1;
    // Linear search by the NUL-ended tags read_directory stores; the first match wins.
    for (int i = 0; i < tables->directory_count; ++i)
        if (strcmp(tables->directory[i].tag, tag) == 0)
            return i;
    return -1;
}

void pdfw_sfnt_free(pdfw_context *ctx, pdfw_sfnt_tables *t)
{
    if (!t)
        return;
    // Each table record and array the readers may have made is released, and the file is closed if
    // one is open. The font data is not freed here; the font record holds it.
    free_cmap(ctx, t->cmap);
    pdfw_free(ctx, t->head);
    pdfw_free(ctx, t->hhea);
    free_hmtx(ctx, t->hmtx);
    pdfw_free(ctx, t->maxp);
    free_name(ctx, t->name);
    pdfw_free(ctx, t->post);
    pdfw_free(ctx, t->os2);
    pdfw_free(ctx, t->cff);
    pdfw_free(ctx, t->gdi_directory);
    pdfw_free(ctx, t->glyph_locations);
    pdfw_free(ctx, t->cvt);
    pdfw_free(ctx, t->prep);
    pdfw_free(ctx, t->fpgm);
    pdfw_free(ctx, t->directory);
    if (t->file)
        fclose(t->file);
    pdfw_free(ctx, t);
}

void pdfw_gdi_free_tables(pdfw_context *ctx, pdfw_sfnt_tables *tables) { pdfw_sfnt_free(ctx, tables); }

namespace {

const char *fault_text(const pdfw_sfnt_tables *t, const char *font_name)
{
    // The name used in reports: the file when set, else the given font name, else "font".
    return t->file_name ? t->file_name : (font_name ? font_name : "font");
}

// The cmap table of a font file: the Windows (3,0)/(3,1) format 4 subtable
// and the Macintosh (1,0) subtable of format 0 or 6.
bool parse_cmap(pdfw_context *ctx, Cursor &c, pdfw_sfnt_tables *t, uint32_t table)
{
    // The map record is attached to t at once, so pdfw_sfnt_free releases it and its subtables on
    // every failure below.
    t->cmap = alloc_record<pdfw_sfnt_cmap>(ctx);
    if (!t->cmap || !c.seek(table))
        return false;
    c.u16();  // version
    uint16_t count = c.u16();
    for (uint16_t i = 0; i < count && !c.fault; ++i) {
        // Each 8-byte encoding record lies at table + 4 + 8 * i. The cursor is moved there each
        // time because reading a subtable moves it elsewhere.
        if (!c.seek(static_cast<uint64_t>(table) + 4 + 8u * i))
            return false;
        uint16_t platform = c.u16();
        uint16_t encoding = c.u16();
        uint32_t offset = c.u32();
        if (c.fault)
            return false;
        // Either the Windows symbol (0) or Unicode (1) encoding is taken, but only one; a second
        // such record refuses the whole font.
        if (platform == 3 && (encoding == 0 || encoding == 1)) {
            if (t->cmap->windows)
                return false;  // two Windows subtables
            pdfw_sfnt_cmap4 *w = alloc_record<pdfw_sfnt_cmap4>(ctx);
            if (!w)
                return false;
            t->cmap->windows = w;
            w->encoding_id = encoding;
            if (!c.seek(static_cast<uint64_t>(table) + offset))
                return false;
            w->format = c.u16();
            if (w->format != 4)
                return false;
            w->length = c.u16();
            w->language = c.u16();
            w->seg_count_x2 = c.u16();
            w->search_range = c.u16();
            w->entry_selector = c.u16();
            w->range_shift = c.u16();
            int seg_count = w->seg_count_x2 / 2;
            // The 14-byte header, the 2-byte pad and four arrays of 2 * segments bytes leave the
            // rest for glyph IDs. For example, length 64 with 4 segments gives (64 - 32 - 16) / 2
            // = 8 IDs.
            int glyph_count = (static_cast<int>(w->length) - 8 * seg_count - 16) / 2;
            // A length too short for the arrays gives a negative count and refuses the font.
            if (c.fault || glyph_count < 0 || glyph_count >= static_cast<int>(w->length))
                return false;
            if (!read_format4_arrays(ctx, c, w, glyph_count, true))
                return false;
        } else if (platform == 1 && encoding == 0 && !t->cmap->mac) {
            if (!c.seek(static_cast<uint64_t>(table) + offset))
                return false;
            uint16_t format = c.u16();
            if (format != 0 && format != 6)
                continue;  // other formats are skipped
            pdfw_sfnt_cmap_mac *m = alloc_record<pdfw_sfnt_cmap_mac>(ctx);
            if (!m)
                return false;
            t->cmap->mac = m;
            m->format = format;
            m->length = c.u16();
            m->language = c.u16();
            if (format == 0) {
                // Format 0 maps every one of the 256 codes to a one-byte glyph.
                c.bytes(m->glyphs, sizeof m->glyphs);
            } else {
                m->first_code = c.u16();
                m->entry_count = c.u16();
                // Format 6 covers first_code to first_code + entry_count - 1, which must stay
                // within 256 codes; e.g. 32 and 95 reach code 126. Other codes map to glyph 0, and
                // IDs above 255 keep only their low byte.
                if (static_cast<int>(m->first_code) + m->entry_count > 256)
                    return false;
                memset(m->glyphs, 0, sizeof m->glyphs);
                for (int k = 0; k < m->entry_count; ++k)
                    m->glyphs[m->first_code + k] = static_cast<unsigned char>(c.u16() & 0xFF);
            }
        }
    }
    return !c.fault;
}

// Finds a table or reports its absence as a fault.
int required_table(pdfw_context *ctx, pdfw_sfnt_tables *t, const char *tag)
{
    // A -1 here becomes the report "a required table is absent" in read_required_tables.
    return pdfw_sfnt_find_table(ctx, t, tag);
}

// A stage of reading a font's tables gives nullptr when it went well,
// kQuietly when the font is refused without a report (no memory, or not a
// font this reader takes), else what is wrong with it, for the report.
const char *const kQuietly = "";

const char *read_directory(pdfw_context *ctx, Cursor &c, pdfw_sfnt_tables *t)
{
    c.u32();  // sfnt version: any value
    // A count of 0 still gets a one-element array, with directory_count 0.
    uint16_t count = c.u16();
    if (c.fault)
        return "no table directory";
    t->directory = alloc_array<pdfw_sfnt_dir_entry>(ctx, count);
    if (!t->directory)
        return kQuietly;
    t->directory_count = count;
    // Skips searchRange, entrySelector and rangeShift; entries are 16 bytes each from offset 12.
    c.seek(12);
    for (int i = 0; i < count; ++i) {
        pdfw_sfnt_dir_entry &e = t->directory[i];
        c.bytes(e.tag, 4);
        // The terminator lets pdfw_sfnt_find_table compare tags with strcmp.
        e.tag[4] = 0;
        e.checksum = c.u32();
        e.offset = c.u32();
        // Offsets and lengths are not checked here; a table placed past the data makes the later
        // seek fault.
        e.length = c.u32();
    }
    return c.fault ? "table directory past the end" : nullptr;
}

// cmap, head and hhea: without them the data are not a font this reader
// takes.
const char *read_cmap_head_hhea(pdfw_context *ctx, Cursor &c, pdfw_sfnt_tables *t)
{
    int cmap = pdfw_sfnt_find_table(ctx, t, "cmap");
    int head = pdfw_sfnt_find_table(ctx, t, "head");
    int hhea = pdfw_sfnt_find_table(ctx, t, "hhea");
    // Missing any of the three refuses the font quietly, without a report.
    if (cmap < 0 || head < 0 || hhea < 0)
        return kQuietly;
    if (!parse_cmap(ctx, c, t, t->directory[cmap].offset))
        return "character maps";
    t->head = alloc_record<pdfw_sfnt_head>(ctx);
    t->hhea = alloc_record<pdfw_sfnt_hhea>(ctx);
    if (!t->head || !t->hhea)
        return kQuietly;
    // A seek past the data faults and the reads yield zeros; the single check after both readers
    // catches either.
    c.seek(t->directory[head].offset);
    read_head(c, t->head);
    c.seek(t->directory[hhea].offset);
    read_hhea(c, t->hhea);
    if (c.fault)
        return "head or hhea";
    // Every metric is divided by unitsPerEm, so 0 is refused.
    return t->head->units_per_em == 0 ? "unitsPerEm 0" : nullptr;
}

// maxp and hmtx, at the given entries of the directory.
const char *read_maxp_hmtx(pdfw_context *ctx, Cursor &c, pdfw_sfnt_tables *t, int maxp, int hmtx)
{
    t->maxp = alloc_record<pdfw_sfnt_maxp>(ctx);
    if (!t->maxp)
        return kQuietly;
    c.seek(t->directory[maxp].offset);
    read_maxp(c, t->maxp);
    if (c.fault)
        return "maxp";
    int long_count = t->hhea->number_of_hmetrics;
    // The hmtx reader needs at least one long metric and no more than there are glyphs, e.g. 260
    // long metrics for 300 glyphs.
    if (long_count == 0 || long_count > t->maxp->num_glyphs)
        return "numberOfHMetrics";
    t->hmtx = alloc_record<pdfw_sfnt_hmtx>(ctx);
    if (!t->hmtx)
        return kQuietly;
    c.seek(t->directory[hmtx].offset);
    return read_hmtx(ctx, c, t->hmtx, long_count, t->maxp->num_glyphs) ? nullptr : "hmtx";
}

// name, post and OS/2, at the given entries of the directory.
const char *read_name_post_os2(pdfw_context *ctx, Cursor &c, pdfw_sfnt_tables *t, int name, int post, int os2)
{
    t->name = alloc_record<pdfw_sfnt_name>(ctx);
    if (!t->name)
        return kQuietly;
    c.seek(t->directory[name].offset);
    // The table's offset is passed as table_pos since the cursor covers the whole font, and strict
    // mode applies.
    if (!read_name(ctx, c, t->directory[name].offset, t->name, true) || c.fault)
        return "name";
    // The full name (ID 4) names the font and stands in for a missing PostScript name, so it is
    // required.
    if (!t->name->names[4])
        return "no full name";
    t->post = alloc_record<pdfw_sfnt_post>(ctx);
    t->os2 = alloc_record<pdfw_sfnt_os2>(ctx);
    if (!t->post || !t->os2)
        return kQuietly;
    c.seek(t->directory[post].offset);
    read_post(c, t->post);
    c.seek(t->directory[os2].offset);
    read_os2(c, t->os2);
    return c.fault ? "post or OS/2" : nullptr;
}

// The tables every font this reader takes has besides cmap, head and hhea.
const char *read_required_tables(pdfw_context *ctx, Cursor &c, pdfw_sfnt_tables *t)
{
    // All five are looked up before any is read, so a missing one is reported even where reading
    // another would fail.
    int maxp = required_table(ctx, t, "maxp");
    int hmtx = required_table(ctx, t, "hmtx");
    int name = required_table(ctx, t, "name");
    int post = required_table(ctx, t, "post");
    int os2 = required_table(ctx, t, "OS/2");
    if (maxp < 0 || hmtx < 0 || name < 0 || post < 0 || os2 < 0)
        return "a required table is absent";
    const char *why = read_maxp_hmtx(ctx, c, t, maxp, hmtx);
    // name, post and OS/2 are read only when maxp and hmtx succeeded.
    return why ? why : read_name_post_os2(ctx, c, t, name, post, os2);
}

// Where the CFF table lies, when the font has one.
const char *read_cff_entry(pdfw_context *ctx, const Cursor &c, pdfw_sfnt_tables *t)
{
    int cff = pdfw_sfnt_find_table(ctx, t, "CFF ");
    // A font without CFF is no fault here; load_sfnt then asks for glyf and loca instead.
    if (cff < 0)
        return nullptr;
    const pdfw_sfnt_dir_entry &e = t->directory[cff];
    // The CFF bytes are copied into the PDF as they stand: they must lie
    // within the data.
    if (static_cast<uint64_t>(e.offset) + e.length > c.size() || e.length == 0)
        return "CFF table outside the font";
    t->cff = alloc_record<pdfw_sfnt_cff>(ctx);
    if (!t->cff)
        return kQuietly;
    // Only where the table lies is kept; the bytes stay in the font data.
    t->cff->offset = static_cast<long>(e.offset);
    t->cff->length = static_cast<long>(e.length);
    return nullptr;
}

}  // namespace

int pdfw_sfnt_parse(pdfw_context *ctx, pdfw_sfnt_tables *t)
{
    if (!pdfw_live(ctx) || !t || !t->data_start || t->data_end < t->data_start)
        return 0;
    // The cursor spans the whole font, so every table offset from the directory counts from the
    // font's first byte.
    Cursor c(t->data_start, static_cast<size_t>(t->data_end - t->data_start));
    const char *what = fault_text(t, nullptr);
    // The stages run in this order because each needs records from the ones before: the directory
    // for lookups, hhea for the hmtx count, maxp for the glyph count.
    const char *why = read_directory(ctx, c, t);
    if (!why)
        why = read_cmap_head_hhea(ctx, c, t);
    if (!why)
        why = read_required_tables(ctx, c, t);
    if (!why)
        why = read_cff_entry(ctx, c, t);
    if (!why)
        return 1;
    // kQuietly is recognised by its address, so only that pointer skips the report. On failure t
    // keeps the records already read, for the caller to free.
    if (why != kQuietly)
        pdfw_report(ctx, PDFW_REPORT_FILE, "%s: unusable font (%s)", what, why);
    return 0;
}

int pdfw_sfnt_unicode_glyph(pdfw_context *ctx, pdfw_sfnt_tables *t, int code)
{
    // A call without a Windows map is a caller's error: it sets the fault flag, reports, and gives
    // glyph 0.
    if (!t || !t->cmap || !t->cmap->windows) {
        if (t)
            t->fault = 1;
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "Unicode glyph without a Windows character map");
        return 0;
    }
    const pdfw_sfnt_cmap4 *w = t->cmap->windows;
    int segs = w->seg_count_x2 / 2;
    // Segments are taken in order, and the first whose end code reaches the code decides; a start
    // code above the code means the code is unmapped.
    for (int i = 0; i < segs; ++i) {
        if (w->end_code[i] < code)
            continue;
        if (code < w->start_code[i])
            return 0;
        if (w->id_range_offset[i] == 0)
            return (code + w->id_delta[i]) & 0xFFFF;
        // idRangeOffset is a byte distance from its own array entry. Halved, it counts 16-bit
        // values; the segs - i entries from entry i to the array's end are subtracted to index
        // glyph_ids. With 4 segments, i = 2, an offset of 6 and code - start of 3: 3 + 3 - 2 = 4.
        int k = w->id_range_offset[i] / 2 + (code - w->start_code[i]) - (segs - i);
        if (k < 0 || k >= w->glyph_id_count) {
            // An index outside glyph_ids sets the sticky fault flag, which load_sfnt checks after
            // each code.
            t->fault = 1;
            return 0;
        }
        // A 0 in the glyph array means no glyph, and the delta is not added to it.
        if (w->glyph_ids[k] == 0)
            return 0;
        return (w->glyph_ids[k] + w->id_delta[i]) & 0xFFFF;
    }
    return 0;
}

int pdfw_sfnt_mac_glyph(pdfw_context *ctx, pdfw_sfnt_tables *t, int code)
{
    // A code outside 0 to 255, or a font without a Macintosh map, sets the fault flag and gives
    // glyph 0.
    if (!t || !t->cmap || !t->cmap->mac || code < 0 || code > 255) {
        if (t)
            t->fault = 1;
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "Macintosh glyph of code %d unavailable", code);
        return 0;
    }
    return t->cmap->mac->glyphs[code];
}

int pdfw_sfnt_glyph_width(pdfw_context *ctx, pdfw_sfnt_tables *t, int glyph)
{
    (void)ctx;
    if (!t || !t->hmtx || !t->head || t->hmtx->long_count <= 0 || t->head->units_per_em == 0)
        return 0;
    // Glyphs at or past long_count share the last long advance, and so do negative glyph numbers:
    // with 260 long metrics, glyph 290 takes advance[259].
    int g = glyph >= t->hmtx->long_count || glyph < 0 ? t->hmtx->long_count - 1 : glyph;
    // Integer division truncates: an advance of 1229 at 2048 units gives 600, where
    // pdfw_sfnt_scale would round.
    return static_cast<int>(static_cast<long>(t->hmtx->advance[g]) * 1000 / t->head->units_per_em);
}

int pdfw_read_host_font_data(pdfw_context *ctx, const char *face_name, pdfw_font *font)
{
    if (!pdfw_live(ctx) || !face_name || !font)
        return 0;
    // The name must fit the face-name buffer together with its terminator.
    if (strlen(face_name) >= PDFW_FACE_NAME_SIZE) {
        if (ctx->font_warnings)
            pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "face name %s too long", face_name);
        return 0;
    }
    // Exact matching is asked for, with bold and italic taken from the context.
    int flags = HOSTFONT_EXACT;
    if (ctx->host_font_bold)
        flags |= HOSTFONT_BOLD;
    if (ctx->host_font_italic)
        flags |= HOSTFONT_ITALIC;
    hostfont *host = hostfont_open(face_name, flags);
    if (!host)
        return 0;
    int ok = 0;
    // A null buffer asks for the size of the whole font (table 0). Sizes above 0x7FFFFFFF are
    // refused so they fit the int size field.
    uint32_t size = hostfont_get_data(host, 0, 0, nullptr, 0);
    if (size != HOSTFONT_ERROR && size > 0 && size <= 0x7FFFFFFF) {
        unsigned char *data = static_cast<unsigned char *>(pdfw_alloc(ctx, size));
        if (data) {
            // Only a complete read with an sfnt start is kept, and the font record then holds the
            // block.
            if (hostfont_get_data(host, 0, 0, data, size) == size && sfnt_header_ok(data, size)) {
                font->font_data = data;
                font->font_data_size = static_cast<int>(size);
                ok = 1;
            } else {
                pdfw_free(ctx, data);
            }
        }
    }
    hostfont_close(host);
    return ok;
}

namespace {

bool read_file_data(pdfw_context *ctx, const char *file_name, const char *font_name, pdfw_font *font)
{
    FILE *f = fopen(file_name, "rb");
    // Reports only when font warnings are on; every path through it returns false.
    auto cannot = [&](const char *why) {
        if (ctx->font_warnings)
            pdfw_report(ctx, PDFW_REPORT_FILE, "font file %s %s", file_name, why);
        return false;
    };
    if (!f)
        return cannot("cannot be opened");
    long size = -1;
    // The size comes from seeking to the end, and stays -1 if that fails. The file must then be
    // rewound to read it from the start.
    if (fseek(f, 0, SEEK_END) == 0)
        size = ftell(f);
    if (size <= 0 || size > 0x7FFFFFFF || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return cannot(size == 0 ? "is empty" : "cannot be read");
    }
    unsigned char *data = static_cast<unsigned char *>(pdfw_alloc(ctx, static_cast<size_t>(size)));
    if (!data) {
        fclose(f);
        return false;
    }
    size_t got = fread(data, 1, static_cast<size_t>(size), f);
    fclose(f);
    if (got != static_cast<size_t>(size)) {
        pdfw_free(ctx, data);
        return cannot("cannot be read completely");
    }
    // A collection header is recognised only after the whole file is read; that copy is dropped
    // and replaced.
    if (size >= 4 && memcmp(data, "ttcf", 4) == 0) {
        // A collection: the face of the requested name, or its first face,
        // as a font file of its own.
        pdfw_free(ctx, data);
        int faces = 0;
        // Asks the host font layer for the face named font_name within the file; faces receives
        // the face count used in the report.
        hostfont *face = hostfont_open_file_named(file_name, font_name, &faces);
        uint32_t length = face ? hostfont_get_data(face, 0, 0, nullptr, 0) : HOSTFONT_ERROR;
        if (length == HOSTFONT_ERROR || length == 0 || length > 0x7FFFFFFF) {
            hostfont_close(face);
            if (ctx->font_warnings)
                pdfw_report(ctx, PDFW_REPORT_FILE,
                            "font file %s is a font collection of %d faces, none of which is a usable font", file_name,
                            faces);
            return false;
        }
        data = static_cast<unsigned char *>(pdfw_alloc(ctx, length));
        if (!data) {
            hostfont_close(face);
            return false;
        }
        hostfont_get_data(face, 0, 0, data, length);
        hostfont_close(face);
        // From here on data and size describe a single face, so the rest of the reader sees an
        // ordinary font file.
        size = static_cast<long>(length);
    }
    // The font record holds the block from here; load_sfnt frees it through drop_font_data on
    // failure.
    font->font_data = data;
    font->font_data_size = static_cast<int>(size);
    return true;
}

void drop_font_data(pdfw_context *ctx, pdfw_font *font)
{
    // Also clears the pointer and size, so a later call does not free the block twice.
    pdfw_free(ctx, font->font_data);
    font->font_data = nullptr;
    font->font_data_size = 0;
}

// Encoding rules of the font-file reader: the encoding index to use, or
// -3 when the font cannot serve the requested one.
int choose_encoding(pdfw_context *ctx, pdfw_font *font, const pdfw_sfnt_tables *t, int requested, const char *name)
{
    // The Windows map's encoding ID marks the font's kind: 0 symbol, 1 Unicode. mac says whether a
    // Macintosh map exists.
    const pdfw_sfnt_cmap4 *w = t->cmap->windows;
    bool symbol = w && w->encoding_id == 0;
    bool unicode = w && w->encoding_id == 1;
    bool mac = t->cmap->mac != nullptr;
    auto refuse = [&](const char *why) {
        if (ctx->font_warnings)
            pdfw_report(ctx, PDFW_REPORT_LIMIT, "font %s: %s", name, why);
        return -3;
    };
    // Builtin gives builtin for a symbol map, winansi for a Unicode map, otherwise macroman.
    // Winansi gives builtin for a symbol map and winansi for a Unicode map, and is refused with
    // only a Macintosh map. Macroman needs a Macintosh map. Any other index needs a Windows map of
    // either kind. load_sfnt has already refused fonts with neither map.
    switch (requested) {
    case PDFW_ENC_BUILTIN:
        if (symbol) {
            // A symbol map marks the font symbolic, which makes load_sfnt look codes up in the
            // OS/2 first-character page.
            font->flags |= PDFW_FONT_SYMBOLIC;
            return PDFW_ENC_BUILTIN;
        }
        if (unicode) {
            pdfw_report(ctx, PDFW_REPORT_WARNING, "font %s: builtin encoding taken as winansi", name);
            return PDFW_ENC_WINANSI;
        }
        pdfw_report(ctx, PDFW_REPORT_WARNING, "font %s: builtin encoding taken as macroman", name);
        return PDFW_ENC_MACROMAN;
    case PDFW_ENC_WINANSI:
        if (symbol) {
            font->flags |= PDFW_FONT_SYMBOLIC;
            pdfw_report(ctx, PDFW_REPORT_WARNING, "font %s: symbol font keeps its builtin encoding", name);
            return PDFW_ENC_BUILTIN;
        }
        if (unicode)
            return PDFW_ENC_WINANSI;
        return refuse("no Windows character map for winansi");
    case PDFW_ENC_MACROMAN:
        if (mac)
            return PDFW_ENC_MACROMAN;
        return refuse("no Macintosh character map for macroman");
    default:
        if (w)
            return requested;
        return refuse("no Windows character map for the encoding");
    }
}

}  // namespace

namespace {
// Declared ahead of the two entry points below that hand their font data to it.
int load_sfnt(pdfw_context *ctx, pdfw_sfnt_tables *t, const char *file_name, const char *font_name, pdfw_font *font,
              int encoding_index, int embed);
}  // namespace

int pdfw_read_truetype_font(pdfw_context *ctx, const char *file_name, const char *font_name, pdfw_font *font,
                            int encoding_index, int embed)
{
    if (!pdfw_live(ctx) || !font || !font_name)
        return 0;
    // The tables record is made first; load_sfnt takes it over and frees it on every path.
    pdfw_sfnt_tables *t = alloc_record<pdfw_sfnt_tables>(ctx);
    if (!t)
        return 0;
    pdfw_init_font_record(font);

    // With a file name the font comes from that file; without one, font_name is looked up among
    // the installed fonts.
    if (file_name) {
        t->file_name = file_name;
        if (!read_file_data(ctx, file_name, font_name, font)) {
            pdfw_sfnt_free(ctx, t);
            return 0;
        }
    } else if (!pdfw_read_host_font_data(ctx, font_name, font)) {
        pdfw_sfnt_free(ctx, t);
        return 0;
    }
    return load_sfnt(ctx, t, file_name, font_name, font, encoding_index, embed);
}

int pdfw_read_truetype_memory(pdfw_context *ctx, const unsigned char *data, size_t size, const char *font_name,
                              pdfw_font *font, int encoding_index, int embed)
{
    if (!pdfw_live(ctx) || !font || !font_name || !data || size == 0 || size > 0x7FFFFFFF)
        return 0;
    pdfw_sfnt_tables *t = alloc_record<pdfw_sfnt_tables>(ctx);
    if (!t)
        return 0;
    pdfw_init_font_record(font);
    // The caller's bytes are copied, so the font record holds its own block.
    font->font_data = static_cast<unsigned char *>(pdfw_alloc(ctx, size));
    if (!font->font_data) {
        pdfw_sfnt_free(ctx, t);
        return 0;
    }
    memcpy(font->font_data, data, size);
    font->font_data_size = static_cast<int>(size);
    // Passing "font data" as file_name makes load_sfnt name the font by its full name rather than
    // by font_name. t->file_name stays null, so reports name font_name.
    return load_sfnt(ctx, t, "font data", font_name, font, encoding_index, embed);
}

namespace {

int load_sfnt(pdfw_context *ctx, pdfw_sfnt_tables *t, const char *file_name, const char *font_name, pdfw_font *font,
              int encoding_index, int embed)
{
    // The tables point into the font's own block, which must outlive t; fail frees t before the
    // block.
    t->data_start = font->font_data;
    t->data_end = font->font_data + font->font_data_size;
    t->cursor = t->data_start;

    // Releases everything this load made and clears the names, leaving the font without data.
    auto fail = [&]() {
        pdfw_sfnt_free(ctx, t);
        drop_font_data(ctx, font);
        pdfw_free(ctx, font->name);
        pdfw_free(ctx, font->postscript_name);
        pdfw_free(ctx, font->encoding_name);
        font->name = font->postscript_name = font->encoding_name = nullptr;
        return 0;
    };
    const char *what = fault_text(t, font_name);
    if (!pdfw_sfnt_parse(ctx, t))
        return fail();

    // A CFF table makes the font Type1C, embedded from the CFF bytes; otherwise the TrueType
    // outlines need glyf and loca.
    if (t->cff) {
        font->kind = PDFW_FONT_TYPE1C;
        font->cff_offset = t->cff->offset;
        font->cff_length = t->cff->length;
    } else {
        font->kind = PDFW_FONT_TRUETYPE;
        if (pdfw_sfnt_find_table(ctx, t, "glyf") < 0 || pdfw_sfnt_find_table(ctx, t, "loca") < 0) {
            pdfw_report(ctx, PDFW_REPORT_FILE, "%s: unusable font (no glyf or loca)", what);
            return fail();
        }
    }
    // Widths are kept for all 256 one-byte codes.
    font->metric_count = 256;
    if (!t->cmap->windows && !t->cmap->mac) {
        if (ctx->font_warnings)
            pdfw_report(ctx, PDFW_REPORT_FILE, "font %s has no usable character map", font_name);
        return fail();
    }
    int encoding = choose_encoding(ctx, font, t, encoding_index, font_name);
    if (encoding == -3)
        return fail();
    // An fsType of exactly 2 forbids embedding; every other value is let through here.
    if (embed && t->os2->fs_type == 2) {
        if (ctx->font_warnings)
            pdfw_report(ctx, PDFW_REPORT_LIMIT, "font %s may not be embedded", font_name);
        return fail();
    }
    font->encoding_index = encoding;

    const char *full = t->name->names[4];
    // Without a PostScript name (ID 6), the full name serves.
    const char *postscript = t->name->names[6] ? t->name->names[6] : full;
    // With a file name, or the "font data" label, the font takes its full name from the name
    // table; an installed font keeps the face name it was asked for.
    font->name = pdfw_strdup(ctx, file_name ? full : font_name);
    font->postscript_name = pdfw_strdup(ctx, postscript);
    // Only a Windows Unicode map (encoding 1) gives "AdobeStandardEncoding"; a symbol map or a
    // Macintosh-only font gives "FontSpecific".
    font->encoding_name = pdfw_strdup(
        ctx, t->cmap->windows && t->cmap->windows->encoding_id == 1 ? "AdobeStandardEncoding" : "FontSpecific");
    if (!font->name || !font->postscript_name || !font->encoding_name)
        return fail();
    fill_metrics(ctx, font, t);

    // A negative index gets no encoding, so every Unicode entry is 0.
    const pdfw_encoding *enc = encoding >= 0 ? pdfw_font_encoding(ctx, encoding) : nullptr;
    uint16_t unicode[256];
    encoding_unicode(enc, unicode);
    bool symbolic = (font->flags & PDFW_FONT_SYMBOLIC) != 0;
    for (int c = 0; c < 256; ++c) {
        int glyph;
        if (encoding == PDFW_ENC_MACROMAN) {
            glyph = pdfw_sfnt_mac_glyph(ctx, t, c);
        } else {
            // A symbolic font looks codes up in the 256-code page of usFirstCharIndex: with 0xF020
            // the page is 0xF000, so code 0x41 looks up 0xF041. Other fonts use the encoding's
            // Unicode value.
            int u = symbolic ? (t->os2->us_first_char_index & 0xFF00) + c : unicode[c];
            glyph = pdfw_sfnt_unicode_glyph(ctx, t, u);
        }
        // A code with no glyph gets glyph 0, whose width is taken like any other.
        font->widths[c] = pdfw_sfnt_glyph_width(ctx, t, glyph);
        // The fault flag set by a lookup is checked after each code, so the first bad index ends
        // the load.
        if (t->fault) {
            pdfw_report(ctx, PDFW_REPORT_FILE, "%s: unusable font (glyph index outside the character map)", what);
            return fail();
        }
    }
    // The tables are no longer needed; the font keeps its data, names and widths.
    pdfw_sfnt_free(ctx, t);
    return 1;
}

}  // namespace

int pdfw_load_truetype_font(pdfw_context *ctx, pdfw_font *font, const char *font_name, int encoding_index,
                            const char *file_name, int embed)
{
    if (!pdfw_read_truetype_font(ctx, file_name, font_name, font, encoding_index, embed))
        return 0;
    // Flags are set only after the record is fully filled.
    pdfw_set_font_flags(ctx, font);
    return 1;
}

// ---- Installed fonts by face name -------------------------------------------------------

namespace {

// A whole table through the reader into a fresh block; null when the font
// lacks it or it is shorter than min_size.
unsigned char *read_table(pdfw_context *ctx, const pdfw_font_data_reader *r, const char *tag, uint32_t *size,
                          uint32_t min_size = 0)
{
    uint32_t tag_value = packed_tag(tag);
    // The first read asks for the table's size; the second must return exactly that many bytes.
    uint32_t n = r->read(r->handle, tag_value, 0, nullptr, 0);
    // A missing or empty table, one shorter than min_size or one over 0x7FFFFFFF bytes gives null
    // and leaves *size untouched.
    if (n == PDFW_FONT_DATA_ERROR || n < min_size || n == 0 || n > 0x7FFFFFFF)
        return nullptr;
    unsigned char *block = static_cast<unsigned char *>(pdfw_alloc(ctx, n));
    if (!block)
        return nullptr;
    if (r->read(r->handle, tag_value, 0, block, n) != n) {
        pdfw_free(ctx, block);
        return nullptr;
    }
    *size = n;
    return block;
}

void gdi_read_directory(pdfw_context *ctx, const pdfw_font_data_reader *r, pdfw_sfnt_tables *t)
{
    unsigned char header[12];
    // Without the 12-byte offset table nothing is recorded, and the directory stays empty.
    if (r->read(r->handle, 0, 0, header, 12) != 12)
        return;
    t->sfnt_version = be32(header);
    t->num_tables = be16(header + 4);
    t->search_range = be16(header + 6);
    t->entry_selector = be16(header + 8);
    t->range_shift = be16(header + 10);
    if (t->num_tables == 0)
        return;
    // Entries are 16 bytes each, so 65535 entries take at most 1048560 bytes.
    size_t bytes = 16u * t->num_tables;
    unsigned char *raw = static_cast<unsigned char *>(pdfw_alloc(ctx, bytes));
    t->gdi_directory = alloc_array<pdfw_sfnt_dir_entry>(ctx, t->num_tables);
    // The whole directory is read at once from offset 12 of the font (table 0).
    if (raw && t->gdi_directory && r->read(r->handle, 0, 12, raw, static_cast<uint32_t>(bytes)) == bytes) {
        for (int i = 0; i < t->num_tables; ++i) {
            pdfw_sfnt_dir_entry &e = t->gdi_directory[i];
            memcpy(e.tag, raw + 16 * i, 4);
            e.tag[4] = 0;
            e.checksum = be32(raw + 16 * i + 4);
            e.offset = be32(raw + 16 * i + 8);
            e.length = be32(raw + 16 * i + 12);
        }
    } else {
        // On any failure the directory is dropped and num_tables cleared, so pdfw_gdi_find_table
        // reports every tag absent.
        pdfw_free(ctx, t->gdi_directory);
        t->gdi_directory = nullptr;
        t->num_tables = 0;
    }
    pdfw_free(ctx, raw);
}

// The first platform 3 record's subtable, which must be of format 4.
void gdi_read_cmap(pdfw_context *ctx, const pdfw_font_data_reader *r, pdfw_sfnt_tables *t)
{
    uint32_t size = 0;
    // At least the 4-byte header: version and record count.
    unsigned char *block = read_table(ctx, r, "cmap", &size, 4);
    if (!block)
        return;
    Cursor c(block, size);
    c.u16();
    uint16_t count = c.u16();
    uint32_t offset = 0;
    uint16_t encoding = 0;
    bool found = false;
    // A record count above PDFW_GDI_CMAP_MAX_TABLES leaves found false, and no map is read.
    if (count <= PDFW_GDI_CMAP_MAX_TABLES) {
        for (uint16_t i = 0; i < count && !c.fault; ++i) {
            uint16_t platform = c.u16();
            uint16_t enc = c.u16();
            uint32_t off = c.u32();
            // Unlike the font-file reader, this takes the first platform 3 record of any encoding.
            if (!c.fault && platform == 3) {
                found = true;
                encoding = enc;
                offset = off;
                break;
            }
        }
    }
    pdfw_sfnt_cmap *cmap = nullptr;
    pdfw_sfnt_cmap4 *w = nullptr;
    // Offset 0 counts as no subtable. Offsets are relative to the cmap table, which is all the
    // block holds.
    if (found && offset != 0 && c.seek(offset)) {
        cmap = alloc_record<pdfw_sfnt_cmap>(ctx);
        w = alloc_record<pdfw_sfnt_cmap4>(ctx);
        if (cmap && w) {
            cmap->windows = w;
            w->encoding_id = encoding;
            w->format = c.u16();
            w->length = c.u16();
            w->language = c.u16();
            w->seg_count_x2 = c.u16();
            w->search_range = c.u16();
            w->entry_selector = c.u16();
            w->range_shift = c.u16();
            int seg_count = w->seg_count_x2 / 2;
            // Computed as in the font-file reader, but a negative count becomes 0 and the final
            // 0xFFFF end code is not required.
            int glyph_count = (static_cast<int>(w->length) - 8 * seg_count - 16) / 2;
            bool ok =
                !c.fault && w->format == 4 && read_format4_arrays(ctx, c, w, glyph_count > 0 ? glyph_count : 0, false);
            if (ok) {
                // Ownership moves to t and the local pointer is cleared, so the free below only
                // touches a map that failed.
                t->cmap = cmap;
                cmap = nullptr;
            }
        } else {
            // Reached when one allocation failed: w is released here, and a map that was made is
            // freed below.
            pdfw_free(ctx, w);
        }
    }
    free_cmap(ctx, cmap);
    pdfw_free(ctx, block);
}

template <typename Record, typename Reader>
Record *gdi_read_fixed(pdfw_context *ctx, const pdfw_font_data_reader *r, const char *tag, uint32_t min_size,
                       Reader reader)
{
    uint32_t size = 0;
    unsigned char *block = read_table(ctx, r, tag, &size, min_size);
    if (!block)
        return nullptr;
    // The reader sees only the table's bytes, so a fault means the table was shorter than the
    // reader needs. The record is then dropped and the field stays null.
    Record *record = alloc_record<Record>(ctx);
    if (record) {
        Cursor c(block, size);
        reader(c, record);
        if (c.fault) {
            pdfw_free(ctx, record);
            record = nullptr;
        }
    }
    pdfw_free(ctx, block);
    return record;
}

void gdi_read_loca(pdfw_context *ctx, const pdfw_font_data_reader *r, pdfw_sfnt_tables *t)
{
    if (!t->head || !t->maxp)
        return;
    uint32_t size = 0;
    unsigned char *block = read_table(ctx, r, "loca", &size);
    if (!block)
        return;
    // loca holds num_glyphs + 1 offsets; the last one marks the end of the final glyph.
    size_t count = static_cast<size_t>(t->maxp->num_glyphs) + 1;
    // Offsets are 32-bit when indexToLocFormat is non-zero; otherwise they are 16-bit values
    // holding half the offset.
    bool long_offsets = t->head->index_to_loc_format != 0;
    // A table too short for every offset leaves glyph_locations null.
    if (size / (long_offsets ? 4 : 2) >= count) {
        t->glyph_locations = alloc_array<uint32_t>(ctx, count);
        if (t->glyph_locations) {
            for (size_t i = 0; i < count; ++i)
                t->glyph_locations[i] = long_offsets ? be32(block + 4 * i) : 2u * be16(block + 2 * i);
            t->glyph_location_count = static_cast<int>(count);
        }
    }
    pdfw_free(ctx, block);
    // Every stored location is now a 32-bit byte offset, so head is marked with the long format to
    // match.
    if (t->glyph_locations)
        t->head->index_to_loc_format = 1;
}

void gdi_read_hmtx(pdfw_context *ctx, const pdfw_font_data_reader *r, pdfw_sfnt_tables *t)
{
    if (!t->hhea || !t->maxp || t->hhea->number_of_hmetrics == 0)
        return;
    uint32_t size = 0;
    unsigned char *block = read_table(ctx, r, "hmtx", &size);
    if (!block)
        return;
    int long_count = t->hhea->number_of_hmetrics;
    // The glyph count is at least long_count, so the extra bearing count is never negative.
    int glyphs = t->maxp->num_glyphs > long_count ? t->maxp->num_glyphs : long_count;
    pdfw_sfnt_hmtx *h = alloc_record<pdfw_sfnt_hmtx>(ctx);
    if (h) {
        Cursor c(block, size);
        // A short table faults, and the record with any arrays it holds is freed; t->hmtx stays
        // null.
        if (read_hmtx(ctx, c, h, long_count, glyphs))
            t->hmtx = h;
        else
            free_hmtx(ctx, h);
    }
    pdfw_free(ctx, block);
}

void gdi_read_name(pdfw_context *ctx, const pdfw_font_data_reader *r, pdfw_sfnt_tables *t)
{
    uint32_t size = 0;
    // 6 bytes hold format, count and stringOffset.
    unsigned char *block = read_table(ctx, r, "name", &size, 6);
    if (!block)
        return;
    pdfw_sfnt_name *n = alloc_record<pdfw_sfnt_name>(ctx);
    if (n) {
        Cursor c(block, size);
        // Non-strict, with table_pos 0 since the block starts at the name table.
        if (read_name(ctx, c, 0, n, false))
            t->name = n;
        else
            free_name(ctx, n);
    }
    pdfw_free(ctx, block);
}

void gdi_read_blob(pdfw_context *ctx, const pdfw_font_data_reader *r, const pdfw_sfnt_tables *t, const char *tag,
                   unsigned char **out, uint32_t *length)
{
    // Only tags the directory lists are read; otherwise *out and *length are left as they were.
    if (pdfw_gdi_find_table(t, tag) < 0)
        return;
    uint32_t size = 0;
    unsigned char *block = read_table(ctx, r, tag, &size);
    if (block) {
        *out = block;
        *length = size;
    }
}

}  // namespace

int pdfw_gdi_find_table(const pdfw_sfnt_tables *t, const char *tag)
{
    if (!t || !t->gdi_directory || !tag)
        return -1;
    for (int i = 0; i < t->num_tables; ++i)
        if (strcmp(t->gdi_directory[i].tag, tag) == 0)
            return i;
    return -1;
}

int pdfw_gdi_read_font_data(pdfw_context *ctx, const pdfw_font_data_reader *r, pdfw_font *font)
{
    if (!r || !r->read || !font)
        return 0;
    uint32_t size = r->read(r->handle, 0, 0, nullptr, 0);
    if (size == PDFW_FONT_DATA_ERROR || size == 0 || size > 0x7FFFFFFF)
        return 0;
    unsigned char *data = static_cast<unsigned char *>(pdfw_alloc(ctx, size));
    if (!data)
        return 0;
    // Only a complete read with an sfnt start is kept and handed to the font record.
    if (r->read(r->handle, 0, 0, data, size) != size || !sfnt_header_ok(data, size)) {
        pdfw_free(ctx, data);
        return 0;
    }
    font->font_data = data;
    font->font_data_size = static_cast<int>(size);
    return 1;
}

int pdfw_gdi_read_tables(pdfw_context *ctx, const pdfw_font_data_reader *r, pdfw_sfnt_tables *t)
{
    // The directory comes first since gdi_read_blob checks it, head and maxp come before loca, and
    // hhea and maxp before hmtx. A missing or short table leaves its field null, and the rest
    // still run.
    gdi_read_directory(ctx, r, t);
    gdi_read_cmap(ctx, r, t);
    t->head = gdi_read_fixed<pdfw_sfnt_head>(ctx, r, "head", 54, read_head);
    t->hhea = gdi_read_fixed<pdfw_sfnt_hhea>(ctx, r, "hhea", 36, read_hhea);
    t->maxp = gdi_read_fixed<pdfw_sfnt_maxp>(ctx, r, "maxp", 6, read_maxp);
    gdi_read_loca(ctx, r, t);
    gdi_read_blob(ctx, r, t, "fpgm", &t->fpgm, &t->fpgm_length);
    uint32_t cvt_length = 0;
    gdi_read_blob(ctx, r, t, "cvt ", &t->cvt, &cvt_length);
    // cvt entries are 2 bytes each, so a 300-byte table gives 150.
    t->cvt_count = static_cast<int>(cvt_length / 2);
    gdi_read_blob(ctx, r, t, "prep", &t->prep, &t->prep_length);
    gdi_read_hmtx(ctx, r, t);
    gdi_read_name(ctx, r, t);
    t->post = gdi_read_fixed<pdfw_sfnt_post>(ctx, r, "post", 32, read_post);
    t->os2 = gdi_read_fixed<pdfw_sfnt_os2>(ctx, r, "OS/2", 78, [](Cursor &c, pdfw_sfnt_os2 *o) {
        // Fields of a later version that the table is too short to hold stay 0.
        size_t size = c.size();
        read_os2(c, o);
        // A table claiming a later version but holding at least version 0's 78 bytes is kept.
        // Below 86 bytes the code-page ranges are cleared; the version 2 fields are cleared even
        // where some of them were read.
        if (c.fault && size >= 78) {
            c.fault = false;
            if (size < 86)
                o->code_page_range[0] = o->code_page_range[1] = 0;
            o->sx_height = o->s_cap_height = 0;
            o->us_default_char = o->us_break_char = o->us_max_context = 0;
        }
    });
    // Always reports success; callers check the fields they need.
    return 1;
}

int pdfw_gdi_unicode_glyph(pdfw_context *, const pdfw_sfnt_tables *t, int code)
{
    // Without a Windows map every code gives glyph 0, with no report.
    if (!t || !t->cmap || !t->cmap->windows)
        return 0;
    const pdfw_sfnt_cmap4 *w = t->cmap->windows;
    int segs = w->seg_count_x2 / 2;
    for (int i = 0; i < segs; ++i) {
        if (w->end_code[i] < code)
            continue;
        if (code < w->start_code[i])
            return 0;
        if (w->id_range_offset[i] == 0)
            return (code + w->id_delta[i]) & 0xFFFF;
        int k = w->id_range_offset[i] / 2 + (code - w->start_code[i]) - (segs - i);
        // Unlike pdfw_sfnt_unicode_glyph, a bad index gives glyph 0 without setting a fault, and a
        // map with no glyph array is allowed for.
        if (!w->glyph_ids || k < 0 || k >= w->glyph_id_count || w->glyph_ids[k] == 0)
            return 0;
        return (w->glyph_ids[k] + w->id_delta[i]) & 0xFFFF;
    }
    return 0;
}

int pdfw_gdi_glyph_width(pdfw_context *ctx, const pdfw_sfnt_tables *t, int glyph)
{
    // pdfw_sfnt_glyph_width only reads t, so the cast leads to no write.
    return pdfw_sfnt_glyph_width(ctx, const_cast<pdfw_sfnt_tables *>(t), glyph);
}

namespace {

uint32_t host_reader(void *handle, uint32_t table, uint32_t offset, void *buffer, uint32_t size)
{
    // Adapts the host font layer to the reader callback: its error value becomes
    // PDFW_FONT_DATA_ERROR, and other results pass through.
    uint32_t n = hostfont_get_data(static_cast<hostfont *>(handle), table, offset, buffer, size);
    return n == HOSTFONT_ERROR ? PDFW_FONT_DATA_ERROR : n;
}

}  // namespace

int pdfw_read_gdi_font(pdfw_context *ctx, const char *face_name, pdfw_font *font, int embed)
{
    (void)embed;
    if (!pdfw_live(ctx) || !face_name || !font || strlen(face_name) >= PDFW_FACE_NAME_SIZE)
        return 0;
    // Flags 0: unlike pdfw_read_host_font_data, neither exact matching nor bold or italic is asked
    // for.
    hostfont *host = hostfont_open(face_name, 0);
    if (!host)
        return 0;
    // The reader borrows host, which is closed once the font is read; the font keeps its own copy
    // of the data.
    pdfw_font_data_reader reader = {host_reader, host};
    int ok = pdfw_read_gdi_font_from(ctx, &reader, face_name, font, hostfont_charset(host));
    hostfont_close(host);
    return ok;
}

int pdfw_read_gdi_font_from(pdfw_context *ctx, const pdfw_font_data_reader *r, const char *face_name, pdfw_font *font,
                            int charset)
{
    if (!pdfw_live(ctx) || !r || !face_name || !font || strlen(face_name) >= PDFW_FACE_NAME_SIZE)
        return 0;
    font->charset = static_cast<unsigned char>(charset);
    pdfw_sfnt_tables *t = alloc_record<pdfw_sfnt_tables>(ctx);
    if (!t)
        return 0;
    // t is attached to the font at once, so fail can free it through font->gdi_tables.
    font->gdi_tables = t;
    // The length was checked above, so the whole name fits; the zeroed record supplies the
    // terminator.
    strncpy(t->face_name, face_name, PDFW_FACE_NAME_SIZE - 1);
    pdfw_init_font_record(font);

    const pdfw_font_data_reader &reader = *r;
    auto fail = [&]() {
        pdfw_gdi_free_tables(ctx, font->gdi_tables);
        font->gdi_tables = nullptr;
        drop_font_data(ctx, font);
        pdfw_free(ctx, font->postscript_name);
        pdfw_free(ctx, font->encoding_name);
        pdfw_free(ctx, font->name);
        font->postscript_name = font->encoding_name = font->name = nullptr;
        return 0;
    };
    // The whole font must be readable. The tables are then read through the reader, not from this
    // copy.
    if (!pdfw_gdi_read_font_data(ctx, &reader, font))
        return fail();
    // The result is not checked; the checks below catch each missing table that matters.
    pdfw_gdi_read_tables(ctx, &reader, t);

    font->kind = PDFW_FONT_TRUETYPE;
    font->metric_count = 256;
    // CFF outlines are no TrueType program: such a font is embedded as
    // Type1C from its CFF table, as the font-file reader does.
    int cff = pdfw_gdi_find_table(t, "CFF ");
    if (cff >= 0) {
        const pdfw_sfnt_dir_entry &e = t->gdi_directory[cff];
        // The CFF table must be non-empty and lie within the font data, checked in 64 bits;
        // otherwise the font stays TrueType.
        if (e.length > 0 && static_cast<uint64_t>(e.offset) + e.length <= static_cast<uint64_t>(font->font_data_size)) {
            font->kind = PDFW_FONT_TYPE1C;
            font->cff_offset = static_cast<long>(e.offset);
            font->cff_length = static_cast<long>(e.length);
        }
    }
    // Widths need a Windows map and a non-zero unitsPerEm; fonts without them are refused.
    if (!t->cmap || !t->cmap->windows)
        return fail();
    if (!t->head || t->head->units_per_em == 0)
        return fail();  // nothing can be scaled

    // Encoding ID 0 makes the font symbolic, with its builtin encoding; any other ID is read as
    // winansi.
    bool symbolic = t->cmap->windows->encoding_id == 0;
    font->encoding_index = symbolic ? PDFW_ENC_BUILTIN : PDFW_ENC_WINANSI;
    if (symbolic)
        font->flags |= PDFW_FONT_SYMBOLIC;
    font->name = pdfw_heap_strdup(ctx, face_name);
    // PostScript name ID 6, else full name ID 4, else none. A missing name table leaves
    // postscript_name null without failing.
    const char *postscript = t->name ? (t->name->names[6] ? t->name->names[6] : t->name->names[4]) : nullptr;
    font->postscript_name = pdfw_heap_strdup(ctx, postscript);
    // "AdobeStandardEncoding" only for encoding ID 1.
    font->encoding_name =
        pdfw_strdup(ctx, t->cmap->windows->encoding_id == 1 ? "AdobeStandardEncoding" : "FontSpecific");
    if (!font->name || !font->encoding_name || (postscript && !font->postscript_name))
        return fail();
    fill_metrics(ctx, font, t);

    uint16_t unicode[256];
    encoding_unicode(symbolic ? nullptr : pdfw_font_encoding(ctx, font->encoding_index), unicode);
    // Without OS/2, a symbolic font looks up codes 0 to 255 directly; with it, the codes go in the
    // page of usFirstCharIndex, e.g. 0xF020 gives 0xF000 + code.
    int first = t->os2 ? (t->os2->us_first_char_index & 0xFF00) : 0;
    for (int c = 0; c < 256; ++c) {
        int u = symbolic ? first + c : unicode[c];
        // Unmapped codes give glyph 0 and its width; nothing stops the loop here.
        font->widths[c] = pdfw_gdi_glyph_width(ctx, t, pdfw_gdi_unicode_glyph(ctx, t, u));
    }
    // On success the tables stay attached to the font through gdi_tables.
    return 1;
}

int pdfw_load_gdi_font(pdfw_context *ctx, pdfw_font *font, const char *face_name, int embed)
{
    if (!pdfw_read_gdi_font(ctx, face_name, font, embed))
        return 0;
    pdfw_set_font_flags(ctx, font);
    return 1;
}

// ---- Unicode to glyph through the character map bytes ------------------------------------

int pdfw_gdi_read_unicode_cmap(const pdfw_font_data_reader *r, void *buffer, uint32_t size, uint32_t *out_size)
{
    uint32_t dummy = 0;
    // out_size may be null; a local then takes the result.
    if (!out_size)
        out_size = &dummy;
    *out_size = 0;
    if (!r || !r->read)
        return 0;
    const uint32_t cmap = packed_tag("cmap");
    unsigned char b[8];
    // numTables lies at offset 2 of cmap.
    if (r->read(r->handle, cmap, 2, b, 2) != 2)
        return 0;
    uint16_t count = be16(b);
    bool found = false;
    uint32_t offset = 0;
    // Every record is read and the last Windows (3,0) or (3,1) record wins, unlike the table
    // readers, which take the first.
    for (uint16_t i = 0; i < count; ++i) {
        if (r->read(r->handle, cmap, 4 + 8u * i, b, 8) != 8)
            return 0;
        uint16_t platform = be16(b), encoding = be16(b + 2);
        if (platform == 3 && (encoding == 1 || encoding == 0)) {
            found = true;
            offset = be32(b + 4);
        }
    }
    if (!found)
        return 0;
    // The 14-byte header: format, length, language, segCountX2, searchRange, entrySelector,
    // rangeShift.
    uint16_t header[7];
    for (int i = 0; i < 7; ++i) {
        // The bound keeps offset + 2 * i and offset + 14 from wrapping past 32 bits.
        if (offset > 0xFFFFFFFFu - 14 || r->read(r->handle, cmap, offset + 2u * i, b, 2) != 2)
            return 0;
        header[i] = be16(b);
    }
    if (header[0] != 4)
        return 0;
    uint32_t length = header[1];
    uint32_t seg_count = header[3] / 2u;
    // The header, pad and four arrays take 16 + 8 * segments bytes, so 4 segments need at least
    // 48.
    if (length < 16 + 8 * seg_count)
        return 0;  // the arrays would not fit in the stated length
    *out_size = length;
    if (!buffer || length > size)
        return 0;
    unsigned char *block = static_cast<unsigned char *>(buffer);
    // The header is written back big-endian, so the conversion below turns it into host order
    // along with the rest.
    for (int i = 0; i < 7; ++i) {
        block[2 * i] = static_cast<unsigned char>(header[i] >> 8);
        block[2 * i + 1] = static_cast<unsigned char>(header[i]);
    }
    // Reads the rest of the subtable after the header; a short read clears out_size.
    if (r->read(r->handle, cmap, offset + 14, block + 14, length - 14) != length - 14) {
        *out_size = 0;
        return 0;
    }
    // Host order: every 16-bit value of the subtable.
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        uint16_t v = be16(block + i);
        memcpy(block + i, &v, 2);
    }
    return 1;
}

namespace {

uint16_t subtable_value(const void *subtable, uint32_t size, uint32_t byte_offset, bool *ok)
{
    // An out-of-range read clears ok and gives 0. ok is never set back to true, so callers check
    // it once after several reads.
    if (byte_offset + 2 > size) {
        *ok = false;
        return 0;
    }
    uint16_t v;
    // Values are in host order here, as pdfw_gdi_read_unicode_cmap leaves them.
    memcpy(&v, static_cast<const unsigned char *>(subtable) + byte_offset, 2);
    return v;
}

}  // namespace

int pdfw_gdi_find_segment(const void *subtable, uint32_t size, int code, int *segment)
{
    bool ok = true;
    // segCountX2 is at byte 6. endCode begins at 14, and startCode at 16 + 2 * segments after the
    // pad; with 4 segments that is 24.
    uint32_t seg_count = subtable_value(subtable, size, 6, &ok) / 2u;
    for (uint32_t i = 0; i < seg_count && ok; ++i) {
        uint16_t end = subtable_value(subtable, size, 14 + 2 * i, &ok);
        // A failed read ends the loop through ok; the first end code at or above the code picks
        // the segment.
        if (!ok || end < code)
            continue;
        uint16_t start = subtable_value(subtable, size, 16 + 2 * seg_count + 2 * i, &ok);
        // A code below the segment's start is unmapped.
        if (!ok || code < start)
            return 0;
        if (segment)
            *segment = static_cast<int>(i);
        return 1;
    }
    return 0;
}

uint16_t pdfw_gdi_subtable_glyph(const void *subtable, uint32_t size, uint16_t code)
{
    int i = 0;
    if (!subtable || !pdfw_gdi_find_segment(subtable, size, code, &i))
        return 0;
    bool ok = true;
    uint32_t seg_count = subtable_value(subtable, size, 6, &ok) / 2u;
    // idDelta and idRangeOffset follow startCode at steps of 2 * segments bytes.
    uint32_t start_at = 16 + 2 * seg_count + 2 * i;
    uint32_t delta_at = 16 + 4 * seg_count + 2 * i;
    uint32_t range_at = 16 + 6 * seg_count + 2 * i;
    uint16_t start = subtable_value(subtable, size, start_at, &ok);
    uint16_t delta = subtable_value(subtable, size, delta_at, &ok);
    uint16_t range = subtable_value(subtable, size, range_at, &ok);
    if (!ok)
        return 0;
    // With no range offset, the cast adds the delta modulo 65536.
    if (range == 0)
        return static_cast<uint16_t>(code + delta);
    // The glyph lies range bytes beyond the segment's own idRangeOffset entry, plus two bytes per
    // code past start. With 4 segments, segment 1's entry is at 42; with range 10 and code - start
    // 3, the glyph lies at 58.
    uint32_t at = range_at + range + 2u * (code - start);
    uint16_t glyph = subtable_value(subtable, size, at, &ok);
    // A 0 in the glyph array means no glyph and gets no delta.
    if (!ok || glyph == 0)
        return 0;
    return static_cast<uint16_t>(glyph + delta);
}

uint16_t pdfw_gdi_unicode_to_glyph(const pdfw_font_data_reader *r, uint16_t code)
{
    uint32_t size = 0;
    // The first call only learns the subtable's length; 0 means there is no usable Unicode map.
    pdfw_gdi_read_unicode_cmap(r, nullptr, 0, &size);
    if (size == 0)
        return 0;
    // Plain malloc, as no context is at hand; the block lives only for this lookup.
    void *block = malloc(size);
    if (!block)
        return 0;
    uint16_t glyph = 0;
    // The whole subtable is read again for each code looked up.
    if (pdfw_gdi_read_unicode_cmap(r, block, size, &size))
        glyph = pdfw_gdi_subtable_glyph(block, size, code);
    free(block);
    return glyph;
}

// Font objects of TrueType and OpenType fonts (kinds 1 and 2): the four
// shapes of installed fonts, the ToUnicode CMap, the TrueType subset program,
// and the writer of fonts read from font files.

#include <string.h>

#include <vector>

#include "platform/fonts/host_fonts.h"

#include "pdfw_datasource.h"
#include "pdfw_fontres.h"
#include "pdfw_truetype.h"

namespace {

// Flushes only when the context's flush flags ask for a flush after each font file; every
// top-level font writer below calls it as its last output step.
void flush_after_font(pdfw_context *ctx)
{
    if (ctx->flush_flags & PDFW_FLUSH_FONT_FILE)
        pdfw_flush(ctx);
}

void write_name(pdfw_context *ctx, const char *name)
{
    // A null name writes nothing, so the "/BaseFont /" or "/FontName /" already written stands
    // with an empty name; otherwise the whole C string goes through pdfw_write_name_gdi.
    if (name)
        pdfw_write_name_gdi(ctx, name, strlen(name));
}

// Only these four charsets take the CJK shapes; any other charset is written as a simple font with
// single-byte codes.
bool is_cjk_charset(int charset) { return charset == 128 || charset == 129 || charset == 134 || charset == 136; }

const char *cjk_cmap_text(int charset)
{
    // Charsets 128, 129 and 134 have their own CMap; every other value falls to the default, which
    // callers reach only with 136 because they first check is_cjk_charset.
    switch (charset) {
    case 128:
        return "/Encoding /90ms-RKSJ-H ";
    case 129:
        return "/Encoding /KSCms-UHC-H ";
    case 134:
        return "/Encoding /GBK-EUC-H ";
    default:
        return "/Encoding /ETen-B5-H ";
    }
}

// The character collection of the predefined CMap of each CJK set, with
// the supplement that CMap needs: a reader maps the CMap's CIDs through this
// collection, so it must be the CMap's own.
struct CjkCollection {
    // The Ordering string written into the descendant font's CIDSystemInfo.
    const char *ordering;
    // The /Supplement number written next to the ordering.
    int supplement;
};

CjkCollection cjk_collection(int charset)
{
    // Branches in the same order as cjk_cmap_text, so the collection always matches the /Encoding
    // written for the same charset; for example 129 gives KSCms-UHC-H together with Korea1 and
    // supplement 1.
    switch (charset) {
    case 128:
        return {"Japan1", 2};
    case 129:
        return {"Korea1", 1};
    case 134:
        return {"GB1", 2};
    default:
        return {"CNS1", 0};
    }
}

// "/Widths [ " or "/Widths[ ", then 16 rows of 16 widths.
void write_widths(pdfw_context *ctx, const pdfw_font *font, const char *opening)
{
    // The callers write /FirstChar 0 and /LastChar 255, so exactly 256 widths are written, entry
    // row * 16 + col, with one blank after each row of 16.
    pdfw_puts(ctx, opening);
    for (int row = 0; row < 16; ++row) {
        for (int col = 0; col < 16; ++col)
            pdfw_printf(ctx, " %d", font->widths[row * 16 + col]);
        pdfw_puts(ctx, " ");
    }
    pdfw_puts(ctx, "] ");
}

// The /Encoding entry of a simple font; returns the reserved number of an
// Encoding object to write, or 0.
int write_encoding_entry(pdfw_context *ctx, const pdfw_font *font, const char *format_named)
{
    // A font on its built-in encoding gets no /Encoding entry and no Encoding object.
    if (font->encoding_index == PDFW_ENC_BUILTIN)
        return 0;
    const pdfw_encoding *encoding = pdfw_font_encoding(ctx, font->encoding_index);
    // A named encoding goes through format_named, which callers pass as "/Encoding /%s " or
    // "/Encoding/%s " (the two differ only in spacing).
    if (encoding && encoding->pdf_name) {
        pdfw_printf(ctx, format_named, encoding->pdf_name);
        return 0;
    }
    // No encoding record at this index: nothing is written and no object is reserved.
    if (!encoding)
        return 0;
    // Otherwise the encoding gets its own object; the caller writes it with
    // pdfw_write_encoding_object after the descriptor. A number of 0 or less writes no entry and
    // comes back as is, so the caller's "> 0" test skips writing the object.
    int object = pdfw_alloc_object_number(ctx);
    if (object > 0)
        pdfw_printf(ctx, "/Encoding %ld 0 R ", pdfw_written(ctx, object));
    return object;
}

void release_gdi_tables(pdfw_context *ctx, pdfw_font *font)
{
    // Nulls the pointer after freeing, so a later pdfw_font_is_cid_subset or subset write sees no
    // tables instead of freed ones.
    pdfw_gdi_free_tables(ctx, font->gdi_tables);
    font->gdi_tables = nullptr;
}

// Opens a stream body: " stream" with CR LF (a body that starts with a line
// feed survives), then the stream stage for the object: compressed at the
// context's level (or not compressed with compress false), encrypted when
// the document is.  Returns the body's start.
int64_t open_body(pdfw_context *ctx, int object, bool compress)
{
    // The start offset is taken after the keyword and its CR LF, so the measured length covers
    // only the body bytes.
    pdfw_puts(ctx, " stream\r\n");
    int64_t start = pdfw_tell(ctx);
    // The level is zeroed only around pdfw_begin_compression and then restored, so only this
    // stream is left uncompressed and later streams keep the context's level.
    int level = ctx->compression;
    if (!compress)
        ctx->compression = 0;
    pdfw_begin_compression(ctx, object, 0);
    ctx->compression = level;
    return start;
}

int64_t close_body(pdfw_context *ctx, int64_t start)
{
    // The stage is ended before measuring, so bytes it still holds are counted; the length is
    // taken before "\rendstream", so that CR is not counted.
    pdfw_end_compression(ctx);
    int64_t length = pdfw_tell(ctx) - start;
    pdfw_puts(ctx, "\rendstream ");
    return length;
}

void write_length_object(pdfw_context *ctx, int object, int64_t value)
{
    // The /Length and /Length1 values are known only after the stream body, so each becomes its
    // own object written afterwards; a number that was not allocated (0 or less) writes nothing.
    if (object > 0 && pdfw_begin_object(ctx, object))
        pdfw_printf(ctx, "%ld endobj ", static_cast<long>(value));
}

// Copies the font program of a kind 1 (CFF part) or kind 2 (whole file) font
// held in memory; returns the body's byte count.
int64_t copy_font_program(pdfw_context *ctx, const pdfw_font *font, int object, bool compress)
{
    // The same framing as open_body and close_body, but the two source copiers do the compressing
    // or encrypting themselves.
    pdfw_puts(ctx, " stream\r\n");
    int64_t start = pdfw_tell(ctx);
    const unsigned char *bytes = font->font_data;
    // Without font data the copy is empty and the stream body has zero bytes.
    size_t size = font->font_data ? static_cast<size_t>(font->font_data_size) : 0;
    if (font->kind == PDFW_FONT_TYPE1C) {
        // The sum is done in 64 bits so a huge offset plus length cannot wrap; for example offset
        // 100 and length 400 in a 600-byte buffer copies bytes 100 to 499, while offset 300 and
        // length 400 copies nothing.
        if (font->font_data && font->cff_offset >= 0 && font->cff_length >= 0 &&
            static_cast<uint64_t>(font->cff_offset) + static_cast<uint64_t>(font->cff_length) <= size) {
            bytes = font->font_data + font->cff_offset;
            size = static_cast<size_t>(font->cff_length);
        } else {
            size = 0;
        }
    }
    pdfw_data_source source;
    pdfw_memory_source_setup(&source, bytes, size);
    // Without compression the bytes still pass the encrypting copier, so an encrypted document
    // gets an encrypted program either way.
    if (compress)
        pdfw_copy_source_compressed(ctx, &source, object, 0);
    else
        pdfw_copy_source_encrypted(ctx, &source, object, 0);
    int64_t length = pdfw_tell(ctx) - start;
    pdfw_puts(ctx, "\rendstream ");
    return length;
}

void write_cid_system_info(pdfw_context *ctx, int object, const char *registry_key, const char *ordering_key,
                           const char *ordering)
{
    int written = static_cast<int>(pdfw_written(ctx, object));
    // Registry is always the string "Adobe"; the caller supplies the key names with their spacing
    // and the ordering text, which is measured with strlen.
    pdfw_puts(ctx, registry_key);
    pdfw_write_string(ctx, written, 0, "Adobe", 5, PDFW_STRING_TEXT);
    pdfw_puts(ctx, " ");
    pdfw_puts(ctx, ordering_key);
    pdfw_write_string(ctx, written, 0, ordering, strlen(ordering), PDFW_STRING_TEXT);
    pdfw_puts(ctx, " ");
}

// Reads a CFF INDEX at *at (within size): the offset of its first data byte
// minus one and the offsets of its first two entries.  False when it does
// not lie within the data.
bool cff_index(const unsigned char *cff, size_t size, size_t *at, size_t *first, size_t *second)
{
    // The 2-byte big-endian count must lie in the data before anything else is read.
    if (*at + 2 > size)
        return false;
    uint32_t count = static_cast<uint32_t>(cff[*at] << 8 | cff[*at + 1]);
    // An empty INDEX is only its count, with no offSize or offset array, so it takes 2 bytes and
    // both entry offsets are reported as 0.
    if (count == 0) {
        *at += 2;
        *first = *second = 0;
        return true;
    }
    if (*at + 3 > size)
        return false;
    unsigned off_size = cff[*at + 2];
    // A CFF offSize is 1 to 4 bytes; any other value is taken as a damaged INDEX.
    if (off_size < 1 || off_size > 4)
        return false;
    size_t offsets = *at + 3;
    // All count + 1 offsets must fit; count is at most 65535, so count + 1 cannot wrap in 32 bits.
    if (offsets + static_cast<uint64_t>(count + 1) * off_size > size)
        return false;
    // Reads offset i as off_size big-endian bytes from the offset array.
    auto offset = [&](uint32_t i) {
        uint32_t v = 0;
        for (unsigned k = 0; k < off_size; ++k)
            v = v << 8 | cff[offsets + static_cast<size_t>(i) * off_size + k];
        return v;
    };
    // CFF offsets count from 1 at the byte before the data, so base is the last offset byte. For
    // example count 1 and offSize 1 at position 4 put the offsets at 7 and 8, base at 8, and
    // offset 1 at byte 9.
    size_t base = offsets + static_cast<size_t>(count + 1) * off_size - 1;
    uint32_t last = offset(count);
    // The last offset marks the end of the data, so it must be at least 1 and lie within size.
    if (last < 1 || base + last > size)
        return false;
    *first = base + offset(0);
    *second = base + offset(1);
    // Entry 0 must start at or after the first data byte and must not run past entry 1 or the end
    // of the data.
    if (*first < base + 1 || *first > *second || *second > base + last)
        return false;
    *at = base + last;
    return true;
}

// Whether a font's CFF program is CID-keyed: its Top DICT holds the ROS
// operator (12 30).  A simple font cannot carry such a program.
bool cid_keyed_cff(const pdfw_font *font)
{
    // Only a kind 1 font with its CFF range inside the font data is checked; the 4-byte minimum
    // makes the header-size byte cff[2] readable.
    if (font->kind != PDFW_FONT_TYPE1C || !font->font_data || font->cff_offset < 0 || font->cff_length < 4 ||
        static_cast<uint64_t>(font->cff_offset) + static_cast<uint64_t>(font->cff_length) >
            static_cast<uint64_t>(font->font_data_size))
        return false;
    const unsigned char *cff = font->font_data + font->cff_offset;
    size_t size = static_cast<size_t>(font->cff_length);
    size_t at = cff[2];  // header size
    size_t first = 0, second = 0;
    // Each call overwrites first and second, so after both calls they bound entry 0 of the Top
    // DICT INDEX; any later Top DICTs are not examined.
    if (!cff_index(cff, size, &at, &first, &second) || !cff_index(cff, size, &at, &first, &second))
        return false;  // Name INDEX, then Top DICT INDEX
    // Steps over each DICT token by its first byte: 12 starts a 2-byte operator, 0 to 21 a 1-byte
    // operator, 28 and 29 integers of 3 and 5 bytes, 30 a real number, 32 to 246 a 1-byte integer,
    // 247 to 254 a 2-byte integer.
    for (size_t i = first; i < second;) {
        unsigned char b = cff[i];
        if (b == 12) {
            if (i + 1 < second && cff[i + 1] == 30)
                return true;
            i += 2;
        } else if (b <= 21) {
            i += 1;
        } else if (b == 28) {
            i += 3;
        } else if (b == 29) {
            i += 5;
        } else if (b == 30) {
            // A real number runs in nibbles until a byte holding the 0xF end nibble in either
            // half; the loop stops on that byte and the increment after it steps past it.
            for (++i; i < second && (cff[i] & 0x0F) != 0x0F && (cff[i] >> 4) != 0x0F; ++i) { }
            ++i;
        } else if (b >= 32 && b <= 246) {
            i += 1;
        } else if (b >= 247 && b <= 254) {
            i += 2;
        } else {
            // Bytes 22 to 27, 31 and 255 start no token handled here, so the walk gives up and
            // reports not CID-keyed.
            return false;
        }
    }
    return false;
}

// A font whose program cannot be embedded as its shape needs: reported, and
// written without its program.
bool refuse_cid_keyed_program(pdfw_context *ctx, const pdfw_font *font)
{
    // A font that is not embedded never carries its program, so it is neither checked nor
    // reported.
    if (!font->embed || !cid_keyed_cff(font))
        return false;
    pdfw_report(ctx, PDFW_REPORT_WARNING,
                "font %s has a CID-keyed CFF program, which a font of single-byte codes cannot carry; not embedded",
                font->name ? font->name : "");
    return true;
}

}  // namespace

// ---- Names ------------------------------------------------------------------------------

void pdfw_write_name_gdi(pdfw_context *ctx, const char *text, size_t length)
{
    // Nothing is written when the context is not live or the text is null.
    if (!pdfw_live(ctx) || !text)
        return;
    static const char hex[] = "0123456789ABCDEF";
    char chunk[256];
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // An escape needs 3 bytes, so the buffer is written out whenever fewer than 3 of its 256
        // bytes are free, and the buffer never overflows.
        if (used + 3 > sizeof chunk) {
            pdfw_write(ctx, chunk, used);
            used = 0;
        }
        // Bytes outside 33 to 126, the PDF delimiters and '#' become #XX in hex; for example a
        // space becomes "#20" and '/' becomes "#2F". A zero byte is caught by c < 33 before
        // strchr, which would otherwise match the terminator.
        if (c < 33 || c > 126 || strchr("()<>[]{}/%#", c)) {
            chunk[used++] = '#';
            chunk[used++] = hex[c >> 4];
            chunk[used++] = hex[c & 15];
        } else {
            chunk[used++] = static_cast<char>(c);
        }
    }
    // Writes the rest of the buffer; an empty text writes zero bytes.
    pdfw_write(ctx, chunk, used);
}

// ---- The used-character list ---------------------------------------------------------------

int pdfw_font_use_char(pdfw_context *ctx, int index, uint16_t unicode)
{
    // Returns the character's position in the font's used list, which the CID writers turn into
    // CID position + 1, or -1 on failure.
    pdfw_font *font = pdfw_font_at(ctx, index);
    if (!font) {
        if (pdfw_live(ctx))
            pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "font %d is not in the table", index);
        return -1;
    }
    // A character already in the list gets its first position back, so each Unicode value appears
    // only once and keeps one CID.
    for (int i = 0; i < font->used_char_count; ++i)
        if (font->used_chars[i].unicode == unicode)
            return i;
    // New entries stop at 0xFFFE, but characters already listed are still found by the search
    // above.
    if (font->used_char_count >= 0xFFFE) {  // CIDs 1 to 65535
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "font %s: too many characters", font->name ? font->name : "");
        return -1;
    }
    // The list grows when it is full or not yet allocated, doubling each time from
    // PDFW_USED_CHAR_CAPACITY; for example a capacity of 8 becomes 16.
    if (font->used_char_count >= font->used_char_capacity || !font->used_chars) {
        size_t old = font->used_chars ? static_cast<size_t>(font->used_char_capacity) : 0;
        size_t grown = old ? old * 2 : PDFW_USED_CHAR_CAPACITY;
        pdfw_used_char *list =
            static_cast<pdfw_used_char *>(pdfw_grow_array(ctx, font->used_chars, old, grown, sizeof(pdfw_used_char)));
        // When growing fails, nothing is added and the font's list and capacity are left
        // unchanged.
        if (!list)
            return -1;
        font->used_chars = list;
        font->used_char_capacity = static_cast<int>(grown);
    }
    font->used_chars[font->used_char_count].unicode = unicode;
    // Returns the new entry's position and only then counts it.
    return font->used_char_count++;
}

// ---- Text in CJK fonts --------------------------------------------------------------------------

int pdfw_font_is_cjk(const pdfw_font *font) { return font && is_cjk_charset(font->charset); }

int pdfw_font_is_cid_subset(const pdfw_font *font)
{
    // A CID subset needs all of these at once: a CJK charset, embedding, parsed glyph locations
    // and the TrueType kind.
    return pdfw_font_is_cjk(font) && font->embed && font->gdi_tables && font->gdi_tables->glyph_locations &&
        font->kind == PDFW_FONT_TRUETYPE;
}

int pdfw_cjk_text(pdfw_context *ctx, int index, const char *text, size_t length, std::string *codes, double *advance,
                  size_t *characters, size_t *spaces)
{
    pdfw_font *font = pdfw_font_at(ctx, index);
    // Returns 0 without touching the outputs for a missing or non-CJK font or null text.
    if (!font || !pdfw_font_is_cjk(font) || !text)
        return 0;
    *advance = 0;
    *characters = 0;
    *spaces = 0;
    // One unit slot per input byte, the most the decoding can yield.
    std::vector<uint16_t> units(length);
    size_t count = hostfont_decode_text(font->charset, text, length, units.data(), units.size());
    if (count > units.size())
        count = units.size();  // a code page never gives more units than bytes
    units.resize(count);
    *characters = count;
    if (!pdfw_font_is_cid_subset(font)) {
        // Over a predefined CMap without widths every character is 1000
        // units wide; a space byte is a one-byte code (word spacing).
        *advance = 1000.0 * static_cast<double>(count);
        for (size_t i = 0; i < length; ++i)
            *spaces += text[i] == ' ';
        // The codes are the text's own bytes, decoded by the predefined CMap that
        // pdfw_write_gdi_cjk_font names in the Type0 dictionary.
        if (codes)
            codes->assign(text, length);
        return 1;
    }
    if (codes)
        codes->clear();
    // The subset path writes each character as a 2-byte big-endian CID under Identity-H; for
    // example a third new character gets entry 2, CID 3, and the bytes 00 03. Spaces are not
    // counted on this path, so *spaces stays 0.
    for (uint16_t u : units) {
        // Without a codes buffer the text is only measured, so measuring adds no characters to the
        // subset.
        if (codes) {
            int entry = pdfw_font_use_char(ctx, index, u);
            if (entry < 0)
                return 0;
            int cid = entry + 1;  // glyph 0 of the subset is .notdef
            codes->push_back(static_cast<char>(cid >> 8));
            codes->push_back(static_cast<char>(cid & 0xFF));
        }
        *advance += pdfw_gdi_glyph_width(ctx, font->gdi_tables, pdfw_gdi_unicode_glyph(ctx, font->gdi_tables, u));
    }
    return 1;
}

// The font dictionary of the simple shapes (embedded or not): returns the
// descriptor's number and the encoding object's (0 for none).  The blanks
// after the base font name differ between the two shapes.
static int write_simple_font_dict(pdfw_context *ctx, pdfw_font *font, int index, const char *after_name,
                                  int *encoding_object)
{
    // The font's object number was reserved beforehand; the descriptor number is allocated after
    // the encoding number, so both follow the order of the entries.
    pdfw_begin_object(ctx, font->object);
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx, "/Type /Font ");
    pdfw_puts(ctx, font->kind == PDFW_FONT_TYPE1C ? "/Subtype /Type1 " : "/Subtype /TrueType ");
    // The resource name /F<index> uses the font's position in the table.
    pdfw_printf(ctx, "/Name /F%d ", index);
    pdfw_puts(ctx, "/BaseFont /");
    write_name(ctx, font->name);
    pdfw_puts(ctx, after_name);
    pdfw_puts(ctx, "/FirstChar 0 ");
    pdfw_puts(ctx, "/LastChar 255 ");
    write_widths(ctx, font, "/Widths [ ");
    *encoding_object = write_encoding_entry(ctx, font, "/Encoding /%s ");
    // The descriptor is only referenced here; the caller must write it under this number.
    int descriptor = pdfw_alloc_object_number(ctx);
    pdfw_printf(ctx, "/FontDescriptor %ld 0 R ", pdfw_written(ctx, descriptor));
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");
    return descriptor;
}

// ---- The four shapes --------------------------------------------------------------------------

void pdfw_write_gdi_simple_font(pdfw_context *ctx, int index)
{
    pdfw_font *font = pdfw_font_at(ctx, index);
    if (!font)
        return;
    int encoding_object = 0;
    // Two blanks after the base font name for this shape; the embedded shape passes one.
    int descriptor = write_simple_font_dict(ctx, font, index, "  ", &encoding_object);
    // Passes -1 as the font file number, so the descriptor refers to no program.
    pdfw_write_font_descriptor(ctx, font, descriptor, -1);
    if (encoding_object > 0)
        pdfw_write_encoding_object(ctx, pdfw_font_encoding(ctx, font->encoding_index), encoding_object);
    flush_after_font(ctx);
    release_gdi_tables(ctx, font);
}

void pdfw_write_gdi_cjk_font(pdfw_context *ctx, int index)
{
    pdfw_font *font = pdfw_font_at(ctx, index);
    if (!font)
        return;
    // The descriptor and descendant numbers are reserved before the Type0 dictionary is written,
    // because that dictionary and the descendant refer to them.
    int descriptor = pdfw_alloc_object_number(ctx);
    int cid_font = pdfw_alloc_object_number(ctx);

    pdfw_begin_object(ctx, font->object);
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx, "/Type /Font ");
    pdfw_puts(ctx, "/Subtype /Type0 ");
    pdfw_puts(ctx, "/BaseFont /");
    write_name(ctx, font->name);
    pdfw_puts(ctx, " ");
    pdfw_printf(ctx, "/DescendantFonts [%d 0 R] ", static_cast<int>(pdfw_written(ctx, cid_font)));
    // The predefined CMap chosen by the charset decodes the raw text bytes that pdfw_cjk_text
    // passes through unchanged on this path.
    pdfw_puts(ctx, cjk_cmap_text(font->charset));
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");

    pdfw_begin_object(ctx, cid_font);
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx, "/Type /Font ");
    pdfw_puts(ctx, "/Subtype /CIDFontType2 ");
    pdfw_puts(ctx, "/BaseFont /");
    write_name(ctx, font->name);
    pdfw_puts(ctx, " ");
    pdfw_printf(ctx, "/WinCharSet %d/FontDescriptor %d 0 R ", static_cast<int>(font->charset),
                static_cast<int>(pdfw_written(ctx, descriptor)));
    // The collection comes from the same charset as the CMap, so CIDs from the CMap are read
    // against that CMap's own collection.
    CjkCollection collection = cjk_collection(font->charset);
    pdfw_puts(ctx, "/CIDSystemInfo ");
    pdfw_puts(ctx, "<< ");
    write_cid_system_info(ctx, cid_font, "/Registry", "/Ordering", collection.ordering);
    pdfw_printf(ctx, "/Supplement %d ", collection.supplement);
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");

    pdfw_begin_object(ctx, descriptor);
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx, "/Type /FontDescriptor ");
    pdfw_puts(ctx, "/FontName /");
    write_name(ctx, font->name);
    pdfw_puts(ctx, " ");
    pdfw_printf(ctx, "/Flags %ld ", static_cast<long>(font->flags));
    pdfw_printf(ctx, "/FontBBox [%d %d %d %d] ", static_cast<int>(font->bbox[0]), static_cast<int>(font->bbox[1]),
                static_cast<int>(font->bbox[2]), static_cast<int>(font->bbox[3]));
    // The metrics from here to /AvgWidth are fixed values for every font of this shape.
    pdfw_puts(ctx, "/MissingWidth 500 ");
    pdfw_printf(ctx, "/ItalicAngle %d ", static_cast<int>(font->italic_angle));
    pdfw_printf(ctx, "/StemV %d ", font->stem_v);
    if (font->stem_h > 0)
        pdfw_printf(ctx, "/StemH %d ", font->stem_h);
    // /StdVW repeats /StemV only when it is positive, while /StemV itself is always written.
    if (font->stem_v > 0)
        pdfw_printf(ctx, "/StdVW %d ", font->stem_v);
    if (font->x_height > 0)
        pdfw_printf(ctx, "/XHeight %d ", font->x_height);
    pdfw_printf(ctx, "/CapHeight %d ", font->cap_height);
    pdfw_printf(ctx, "/Ascent %d ", font->ascent);
    pdfw_printf(ctx, "/Descent %d ", font->descent);
    pdfw_puts(ctx, "/Leading 141 ");
    pdfw_puts(ctx, "/MaxWidth 1000 ");
    pdfw_puts(ctx, "/AvgWidth 500 ");
    pdfw_puts(ctx, "/Style ");
    // The Panose entry under /Style is 12 zero bytes written as a hex string.
    static const unsigned char zeros[12] = {0};
    pdfw_puts(ctx, "<< /Panose ");
    pdfw_write_string(ctx, static_cast<int>(pdfw_written(ctx, descriptor)), 0, zeros, sizeof zeros, PDFW_STRING_HEX);
    pdfw_puts(ctx, " >> ");
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");
    flush_after_font(ctx);
}

void pdfw_write_gdi_embedded_font(pdfw_context *ctx, int index)
{
    pdfw_font *font = pdfw_font_at(ctx, index);
    if (!font)
        return;
    int encoding_object = 0;
    int descriptor = write_simple_font_dict(ctx, font, index, " ", &encoding_object);

    int file = pdfw_alloc_object_number(ctx);
    // The flags are set to symbolic before the descriptor is written, replacing whatever the font
    // held.
    font->flags = PDFW_FONT_SYMBOLIC;
    pdfw_write_font_descriptor(ctx, font, descriptor, file);
    if (encoding_object > 0)
        pdfw_write_encoding_object(ctx, pdfw_font_encoding(ctx, font->encoding_index), encoding_object);

    // Every kind other than kind 1 is written as a TrueType program here.
    bool truetype = font->kind != PDFW_FONT_TYPE1C;
    // A font with no data gets no filter, so an empty body is never marked as compressed.
    bool compress = ctx->compression != 0 && font->font_data_size != 0;
    pdfw_begin_object(ctx, file);
    pdfw_puts(ctx, " <<");
    // The body's length is known only after the copy, so /Length refers to an object written after
    // the stream.
    int length = pdfw_alloc_object_number(ctx);
    pdfw_printf(ctx, "/Length %ld 0 R ", pdfw_written(ctx, length));
    int length1 = 0;
    // A CFF program is tagged /Type1C; a TrueType program instead gets /Length1, its uncompressed
    // size.
    if (!truetype) {
        pdfw_puts(ctx, "/Subtype /Type1C ");
    } else {
        length1 = pdfw_alloc_object_number(ctx);
        pdfw_printf(ctx, "/Length1 %ld 0 R ", pdfw_written(ctx, length1));
    }
    if (compress)
        pdfw_puts(ctx, "/Filter /FlateDecode ");
    pdfw_puts(ctx, ">> ");
    int64_t body = copy_font_program(ctx, font, file, compress);
    pdfw_puts(ctx, "endobj ");
    // The Length objects are written after endobj, once the copied byte count is known.
    write_length_object(ctx, length, body);
    if (truetype)
        write_length_object(ctx, length1, font->font_data ? font->font_data_size : 0);
    flush_after_font(ctx);
    release_gdi_tables(ctx, font);
}

void pdfw_write_gdi_cid_subset_font(pdfw_context *ctx, int index)
{
    pdfw_font *font = pdfw_font_at(ctx, index);
    if (!font)
        return;
    // The descriptor, descendant and program numbers are reserved before any output; the ToUnicode
    // number is reserved inside the Type0 dictionary.
    int descriptor = pdfw_alloc_object_number(ctx);
    int cid_font = pdfw_alloc_object_number(ctx);
    int file = pdfw_alloc_object_number(ctx);

    pdfw_begin_object(ctx, font->object);
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx, "/Type /Font ");
    pdfw_puts(ctx, "/Subtype /Type0 ");
    pdfw_printf(ctx, "/Name /F%d ", index);
    // The fixed "ABCDEF+" prefix comes before the name in the Type0 font, the descendant, the
    // descriptor and the ToUnicode CMap alike.
    pdfw_puts(ctx, "/BaseFont /ABCDEF+");
    write_name(ctx, font->name);
    pdfw_puts(ctx, " ");
    pdfw_printf(ctx, "/DescendantFonts [%d 0 R] ", static_cast<int>(pdfw_written(ctx, cid_font)));
    // Identity-H makes each 2-byte code from pdfw_cjk_text its own CID.
    pdfw_puts(ctx, "/Encoding /Identity-H ");
    int to_unicode = pdfw_alloc_object_number(ctx);
    pdfw_printf(ctx, "/ToUnicode %d 0 R ", static_cast<int>(pdfw_written(ctx, to_unicode)));
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");

    pdfw_begin_object(ctx, cid_font);
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx, "/Type /Font ");
    pdfw_puts(ctx, "/Subtype /CIDFontType2 ");
    pdfw_puts(ctx, "/BaseFont /ABCDEF+");
    write_name(ctx, font->name);
    pdfw_puts(ctx, " ");
    pdfw_printf(ctx, "/FontDescriptor %d 0 R ", static_cast<int>(pdfw_written(ctx, descriptor)));
    pdfw_puts(ctx, "/CIDSystemInfo ");
    pdfw_puts(ctx, "<< ");
    // An Identity collection under the Adobe registry with supplement 0 lets the CIDs stand for
    // the subset's glyph numbers.
    write_cid_system_info(ctx, cid_font, "/Registry ", "/Ordering ", "Identity");
    pdfw_puts(ctx, "/Supplement 0 ");
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "/DW 1000 ");
    // The advance of each character of the subset: without it every glyph
    // would be placed 1000 units after the previous one.
    if (font->used_char_count > 0 && font->gdi_tables) {
        pdfw_sfnt_tables *t = font->gdi_tables;
        // Gives consecutive CIDs from 1 one width each, in used-list order, matching CID =
        // position + 1; a CR before every 16th entry breaks the line. For example three characters
        // give "/W [1 [ w1 w2 w3]] ".
        pdfw_puts(ctx, "/W [1 [");
        for (int i = 0; i < font->used_char_count; ++i) {
            int glyph = pdfw_gdi_unicode_glyph(ctx, t, font->used_chars[i].unicode);
            pdfw_printf(ctx, "%s%d", i % 16 == 0 && i ? "\r" : " ", pdfw_gdi_glyph_width(ctx, t, glyph));
        }
        pdfw_puts(ctx, "]] ");
    }
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");

    pdfw_begin_object(ctx, descriptor);
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx, "/Type /FontDescriptor ");
    pdfw_puts(ctx, "/FontName /ABCDEF+");
    write_name(ctx, font->name);
    pdfw_puts(ctx, " ");
    // The flags are set to symbolic before they are written, replacing whatever the font held.
    font->flags = PDFW_FONT_SYMBOLIC;
    pdfw_printf(ctx, "/Flags %ld ", static_cast<long>(font->flags));
    pdfw_printf(ctx, "/FontBBox [%d %d %d %d] ", static_cast<int>(font->bbox[0]), static_cast<int>(font->bbox[1]),
                static_cast<int>(font->bbox[2]), static_cast<int>(font->bbox[3]));
    pdfw_puts(ctx, "/MissingWidth 500 ");
    pdfw_printf(ctx, "/ItalicAngle %d ", static_cast<int>(font->italic_angle));
    pdfw_printf(ctx, "/StemV %d ", font->stem_v);
    if (font->stem_h > 0)
        pdfw_printf(ctx, "/StemH %d ", font->stem_h);
    if (font->x_height > 0)
        pdfw_printf(ctx, "/XHeight %d ", font->x_height);
    pdfw_printf(ctx, "/CapHeight %d ", font->cap_height);
    pdfw_printf(ctx, "/Ascent %d ", font->ascent);
    pdfw_printf(ctx, "/Descent %d ", font->descent);
    pdfw_printf(ctx, "/FontFile2 %d 0 R ", static_cast<int>(pdfw_written(ctx, file)));
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");

    bool compress = ctx->compression != 0;
    pdfw_begin_object(ctx, file);
    pdfw_puts(ctx, " <<");
    int length = pdfw_alloc_object_number(ctx);
    pdfw_printf(ctx, "/Length %ld 0 R ", pdfw_written(ctx, length));
    int length1 = pdfw_alloc_object_number(ctx);
    pdfw_printf(ctx, "/Length1 %ld 0 R ", pdfw_written(ctx, length1));
    if (compress)
        pdfw_puts(ctx, "/Filter /FlateDecode ");
    pdfw_puts(ctx, ">> ");
    // Without compression the program still passes the stream stage, which
    // encrypts it when the document is encrypted.
    int64_t start = open_body(ctx, file, compress);
    // Returns the program's uncompressed byte count, used for Length1, while body is what was
    // written after compression or encryption, used for Length.
    long program = pdfw_write_truetype_subset(ctx, font);
    int64_t body = close_body(ctx, start);
    pdfw_puts(ctx, "endobj ");
    write_length_object(ctx, length, body);
    write_length_object(ctx, length1, program);

    // The CMap goes under the number already referenced by /ToUnicode in the Type0 dictionary.
    pdfw_write_tounicode_cmap(ctx, index, to_unicode);
    flush_after_font(ctx);
}

void pdfw_write_tounicode_cmap(pdfw_context *ctx, int index, int object)
{
    pdfw_font *font = pdfw_font_at(ctx, index);
    // A number of 0 or less writes no CMap.
    if (!font || object <= 0)
        return;
    pdfw_begin_object(ctx, object);
    pdfw_puts(ctx, " <<");
    int length = pdfw_alloc_object_number(ctx);
    pdfw_printf(ctx, "/Length %ld 0 R ", pdfw_written(ctx, length));
    pdfw_puts(ctx, ">> ");
    // Not compressed; in an encrypted document the body is encrypted like
    // every stream, so that readers decrypt it to the CMap text.
    int64_t start = open_body(ctx, object, false);
    pdfw_puts(ctx, "/CIDInit /ProcSet findresource begin  ");
    pdfw_puts(ctx, "12 dict begin ");
    pdfw_puts(ctx, "begincmap ");
    pdfw_puts(ctx, "/CIDSystemInfo ");
    pdfw_puts(ctx, "<< ");
    pdfw_puts(ctx, "/Registry /ABCDEF+");
    write_name(ctx, font->name);
    pdfw_puts(ctx, "/Ordering (Quib1) ");
    pdfw_puts(ctx, "/Supplement 0 ");
    pdfw_puts(ctx, ">> def ");
    pdfw_puts(ctx, "/CMapName /ABCDEF+");
    write_name(ctx, font->name);
    pdfw_puts(ctx, " def ");
    pdfw_puts(ctx, "/CMapType 2 def ");
    pdfw_puts(ctx, "1 begincodespacerange ");
    pdfw_puts(ctx, "<0000> <FFFF> ");
    pdfw_puts(ctx, "endcodespacerange ");
    // With no used list, the range count is 0 and no ranges are written.
    int count = font->used_chars ? font->used_char_count : 0;
    pdfw_printf(ctx, "%d beginbfrange ", count);
    for (int i = 0; i < count; ++i)
        pdfw_printf(ctx, "<%04X> <%04X> <%04X>  ", i + 1, i + 1, static_cast<int>(font->used_chars[i].unicode));
    pdfw_puts(ctx, "endbfrange ");
    pdfw_puts(ctx, "endcmap ");
    pdfw_puts(ctx, "CMapName currentdict /CMap defineresource pop ");
    pdfw_puts(ctx, "end ");
    pdfw_puts(ctx, "end ");
    int64_t body = close_body(ctx, start);
    pdfw_puts(ctx, "endobj ");
    write_length_object(ctx, length, body);
}

void pdfw_write_gdi_font(pdfw_context *ctx, int index)
{
    pdfw_font *font = pdfw_font_at(ctx, index);
    if (!font)
        return;
    // Picks the shape: a non-CJK embedded font with a CID-keyed CFF program becomes an unembedded
    // simple font, another non-CJK embedded font the embedded shape, a CJK font ready for
    // subsetting the CID subset, and every other font a simple or predefined-CMap shape.
    bool cjk = is_cjk_charset(font->charset);
    // The refusal check runs only for embedded non-CJK fonts, so its warning appears only where
    // the single-byte shape would have carried the program.
    if (font->embed && !cjk && refuse_cid_keyed_program(ctx, font)) {
        pdfw_write_gdi_simple_font(ctx, index);
        return;
    }
    if (font->embed) {
        if (!cjk) {
            pdfw_write_gdi_embedded_font(ctx, index);
            return;
        }
        // A subset is cut from TrueType outlines; a font without them (CFF
        // outlines) is written without its program.
        if (pdfw_font_is_cid_subset(font)) {
            pdfw_write_gdi_cid_subset_font(ctx, index);
            return;
        }
        // After this warning the font falls through to the predefined-CMap shape below, without a
        // program.
        pdfw_report(ctx, PDFW_REPORT_WARNING, "font %s has no TrueType outlines to subset; not embedded",
                    font->name ? font->name : "");
    }
    if (cjk)
        pdfw_write_gdi_cjk_font(ctx, index);
    else
        pdfw_write_gdi_simple_font(ctx, index);
}

// ---- The subset font program ---------------------------------------------------------------

namespace {

// Output of the program with its running byte count.
struct Program {
    // The running count covers every byte written through this struct and becomes Length1 of the
    // program.
    pdfw_context *ctx;
    long count = 0;
    void bytes(const void *data, size_t n)
    {
        // A zero-byte write is skipped, so a null table pointer with length 0 is never passed on.
        if (n) {
            pdfw_write(ctx, data, n);
            count += static_cast<long>(n);
        }
    }
    void u16(uint32_t v)
    {
        // Both u16 and u32 write big-endian, the byte order of sfnt data.
        unsigned char b[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
        bytes(b, 2);
    }
    void u32(uint32_t v)
    {
        unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
        bytes(b, 4);
    }
    void zeros(size_t n)
    {
        static const unsigned char z[4] = {0, 0, 0, 0};
        // Zeros go out at most four at a time, from a 4-byte constant.
        while (n) {
            size_t k = n < 4 ? n : 4;
            bytes(z, k);
            n -= k;
        }
    }
};

// The bytes needed to reach the next multiple of four: 5 gives 3, 8 gives 0.
uint32_t pad(uint64_t x) { return static_cast<uint32_t>((4 - (x & 3)) & 3); }

uint16_t rd16(const unsigned char *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// A glyph's bytes within glyf: [start, start + length), or length 0.
struct GlyphSpan {
    uint32_t start = 0;
    uint32_t length = 0;
};

GlyphSpan glyph_span(const pdfw_sfnt_tables *t, uint32_t glyf_length, int glyph)
{
    GlyphSpan s;
    // Glyph g spans loca entries g and g + 1, so both must exist; a reversed pair or an end beyond
    // glyf gives an empty span, and so does a glyph with no outline.
    if (!t->glyph_locations || glyph < 0 || glyph + 1 >= t->glyph_location_count)
        return s;
    uint32_t a = t->glyph_locations[glyph], b = t->glyph_locations[glyph + 1];
    if (a > b || b > glyf_length)
        return s;
    s.start = a;
    s.length = b - a;
    return s;
}

// Composite glyph components: calls visit(offset of the glyphIndex field)
// for each component that lies within the glyph's bytes.
template <typename Visit> void each_component(const unsigned char *g, uint32_t length, Visit visit)
{
    // Only a composite glyph (negative contour count in its first two bytes) has components; they
    // start after its 10-byte header.
    if (length < 10 || static_cast<int16_t>(rd16(g)) >= 0)
        return;
    uint32_t at = 10;
    // The guard caps the walk at 0xFFFF components, even if every flags word claims another
    // component.
    for (int guard = 0; guard < 0xFFFF; ++guard) {
        if (at + 4 > length)
            return;
        uint16_t flags = rd16(g + at);
        // glyphIndex sits at at + 2, inside the 4 bytes checked above, so the callback may read
        // and rewrite both of its bytes.
        visit(at + 2);
        // Flag 0x0001 selects word arguments (4 bytes), otherwise byte arguments (2); then a scale
        // of 2, 4 or 8 bytes by flags 0x0008, 0x0040, 0x0080. For example flags 0x0021 make an
        // 8-byte component and continue.
        uint32_t size = 4 + ((flags & 0x0001) ? 4 : 2);
        if (flags & 0x0008)
            size += 2;
        else if (flags & 0x0040)
            size += 4;
        else if (flags & 0x0080)
            size += 8;
        at += size;
        // Flag 0x0020 tells whether another component follows.
        if (!(flags & 0x0020))
            return;
    }
}

// The subset's twelve tables in directory and file order; SubsetLayout's arrays follow these
// indices, so index 10 is name and glyf comes last.
const char *const kSubsetTags[12] = {"head", "hhea", "maxp", "fpgm", "cvt ", "prep",
                                     "post", "loca", "hmtx", "cmap", "name", "glyf"};

uint32_t table_tag(const char *tag)
{
    // Packs the tag with its first character in the lowest byte, the form passed to the reader's
    // read callback.
    return static_cast<uint32_t>(static_cast<unsigned char>(tag[0])) |
        (static_cast<uint32_t>(static_cast<unsigned char>(tag[1])) << 8) |
        (static_cast<uint32_t>(static_cast<unsigned char>(tag[2])) << 16) |
        (static_cast<uint32_t>(static_cast<unsigned char>(tag[3])) << 24);
}

// The font's Unicode subtable, read once for every character; empty when
// the font has none.
std::vector<unsigned char> unicode_cmap(pdfw_font_data_reader &reader)
{
    uint32_t size = 0;
    std::vector<unsigned char> cmap;
    // The first call only asks for the size; a failed read then empties the result, and a shorter
    // actual size trims it.
    pdfw_gdi_read_unicode_cmap(&reader, nullptr, 0, &size);
    if (size) {
        cmap.resize(size);
        if (!pdfw_gdi_read_unicode_cmap(&reader, cmap.data(), size, &size))
            cmap.clear();
        else if (size < cmap.size())
            cmap.resize(size);
    }
    return cmap;
}

// The subset's glyphs in order, and each font glyph's number in the subset
// (-1: not in it).
struct SubsetGlyphs {
    std::vector<int> order;
    std::vector<int> new_index;
};

// .notdef (the font's glyph 0) first, as every TrueType font has it, then
// the used characters' glyphs in list order (character i is glyph i + 1, its
// CID), then the components that composite glyphs need, each once.
SubsetGlyphs subset_glyphs(const pdfw_font *font, int n, const std::vector<unsigned char> &cmap,
                           const unsigned char *glyf, uint32_t glyf_length)
{
    const pdfw_sfnt_tables *t = font->gdi_tables;
    // new_index has one slot per font glyph plus one, indexed by font glyph number.
    const int glyph_count = t->maxp->num_glyphs;
    SubsetGlyphs s;
    std::vector<int> &order = s.order;
    std::vector<int> &new_index = s.new_index;
    new_index.assign(static_cast<size_t>(glyph_count) + 1, -1);
    order.reserve(static_cast<size_t>(n) + 1);
    order.push_back(0);
    new_index[0] = 0;
    for (int i = 0; i < n; ++i) {
        // Without a Unicode subtable every character maps to glyph 0, and an out-of-range glyph
        // number is also replaced by 0.
        int g = cmap.empty()
            ? 0
            : pdfw_gdi_subtable_glyph(cmap.data(), static_cast<uint32_t>(cmap.size()), font->used_chars[i].unicode);
        if (g >= glyph_count)
            g = 0;
        // Each character gets its own slot even when glyphs repeat, so slot i + 1 stays its CID;
        // new_index keeps the first slot. For example two characters on glyph 37 give order [0,
        // 37, 37] and new_index[37] = 1.
        order.push_back(g);
        if (new_index[static_cast<size_t>(g)] < 0)
            new_index[static_cast<size_t>(g)] = i + 1;
    }
    // order.size() is read again on each pass, so components appended by the callback are visited
    // too, and nested composites bring in their own components.
    for (size_t k = 0; k < order.size(); ++k) {
        GlyphSpan span = glyph_span(t, glyf_length, order[k]);
        if (!span.length)
            continue;
        each_component(glyf + span.start, span.length, [&](uint32_t at) {
            int component = rd16(glyf + span.start + at);
            // Skips out-of-range components and ones already present, and adds none once the
            // subset holds 0xFFFF glyphs.
            if (component >= glyph_count || new_index[static_cast<size_t>(component)] >= 0 || order.size() >= 0xFFFF)
                return;
            new_index[static_cast<size_t>(component)] = static_cast<int>(order.size());
            order.push_back(component);
        });
    }
    return s;
}

// The subset's table lengths and offsets, in the order of kSubsetTags.
struct SubsetLayout {
    uint64_t fpgm_bytes, cvt_bytes, prep_bytes, cmap_bytes;
    uint64_t lengths[12];
    uint64_t offsets[12];
    uint64_t end;  // the whole program's length
};

SubsetLayout subset_layout(const pdfw_sfnt_tables *t, int n, uint32_t m, uint32_t name_length, uint64_t glyf_total)
{
    SubsetLayout l;
    // cvt holds 2-byte values, so its byte length is twice its count.
    l.cvt_bytes = 2u * static_cast<uint64_t>(t->cvt ? t->cvt_count : 0);
    l.fpgm_bytes = t->fpgm ? t->fpgm_length : 0;
    l.prep_bytes = t->prep ? t->prep_length : 0;
    // 22 bytes cover the cmap header, one encoding record and the format 6 header, then 2 bytes
    // per character code.
    l.cmap_bytes = 2u * static_cast<uint64_t>(n) + 22;
    // head 56 and post 32 are 2 bytes longer than the fields written for them; loca holds m + 1
    // four-byte offsets and hmtx 4 bytes per glyph; fpgm, cvt, prep and cmap are padded to four,
    // name and glyf are not.
    const uint64_t lengths[12] = {56,
                                  36,
                                  32,
                                  l.fpgm_bytes + pad(l.fpgm_bytes),
                                  l.cvt_bytes + pad(l.cvt_bytes),
                                  l.prep_bytes + pad(l.prep_bytes),
                                  32,
                                  4u * static_cast<uint64_t>(m) + 4,
                                  4u * static_cast<uint64_t>(m),
                                  l.cmap_bytes + pad(l.cmap_bytes),
                                  name_length,
                                  glyf_total};
    // The offset table takes 12 bytes and each of the 12 directory entries 16, so head starts at
    // 204, hhea at 260, maxp at 296 and fpgm at 328.
    uint64_t at = 12 + 12 * 16;
    for (int i = 0; i < 12; ++i) {
        l.lengths[i] = lengths[i];
        l.offsets[i] = at;
        at += lengths[i];
    }
    l.end = at;
    return l;
}

// Offset table and directory (checksums 0).
void write_directory(Program &out, uint32_t sfnt_version, const SubsetLayout &l)
{
    out.u32(sfnt_version);
    // With 12 tables the largest power of two is 8: searchRange 8 * 16 = 128, entrySelector 3,
    // rangeShift 12 * 16 - 128 = 64.
    out.u16(12);
    out.u16(128);
    out.u16(3);
    out.u16(64);
    for (int i = 0; i < 12; ++i) {
        out.bytes(kSubsetTags[i], 4);
        out.u32(0);
        // The offsets and lengths are cut to 32 bits; the caller stops earlier when the layout's
        // end exceeds 0x7FFFFFFF.
        out.u32(static_cast<uint32_t>(l.offsets[i]));
        out.u32(static_cast<uint32_t>(l.lengths[i]));
    }
}

// head, with long glyph locations, and 2 zero bytes.
void write_head(Program &out, const pdfw_sfnt_head &h)
{
    out.u32(h.version);
    out.u32(h.font_revision);
    out.u32(h.checksum_adjustment);
    out.u32(h.magic_number);
    out.u16(h.flags);
    out.u16(h.units_per_em);
    out.u32(h.created[0]);
    out.u32(h.created[1]);
    out.u32(h.modified[0]);
    out.u32(h.modified[1]);
    out.u16(static_cast<uint16_t>(h.x_min));
    out.u16(static_cast<uint16_t>(h.y_min));
    out.u16(static_cast<uint16_t>(h.x_max));
    out.u16(static_cast<uint16_t>(h.y_max));
    out.u16(static_cast<uint16_t>(h.mac_style));
    out.u16(static_cast<uint16_t>(h.lowest_rec_ppem));
    out.u16(static_cast<uint16_t>(h.font_direction_hint));
    // indexToLocFormat 1 (long offsets), matching the 4-byte loca written in write_tables whatever
    // the font used.
    out.u16(1);
    out.u16(static_cast<uint16_t>(h.glyph_data_format));
    out.zeros(2);
}

// hhea with numberOfHMetrics = the subset's glyph count `m`.
void write_hhea(Program &out, const pdfw_sfnt_hhea &hh, uint32_t m)
{
    out.u32(hh.version);
    out.u16(static_cast<uint16_t>(hh.ascender));
    out.u16(static_cast<uint16_t>(hh.descender));
    out.u16(static_cast<uint16_t>(hh.line_gap));
    out.u16(hh.advance_width_max);
    out.u16(static_cast<uint16_t>(hh.min_left_side_bearing));
    out.u16(static_cast<uint16_t>(hh.min_right_side_bearing));
    out.u16(static_cast<uint16_t>(hh.x_max_extent));
    out.u16(static_cast<uint16_t>(hh.caret_slope_rise));
    out.u16(static_cast<uint16_t>(hh.caret_slope_run));
    out.u16(static_cast<uint16_t>(hh.caret_offset));
    for (int16_t r : hh.reserved)
        out.u16(static_cast<uint16_t>(r));
    out.u16(static_cast<uint16_t>(hh.metric_data_format));
    // Setting numberOfHMetrics to the glyph count means every subset glyph has a full 4-byte entry
    // in hmtx.
    out.u16(m);
}

// post without glyph names: a version that promises names (2.0, 2.5)
// becomes 3.0.
void write_post(Program &out, const pdfw_sfnt_post &p)
{
    // Versions 2.0 and 2.5 would need glyph-name data after the header, which the subset leaves
    // out, so they are written as 3.0; other versions pass through.
    uint32_t post_version = p.version == 0x00020000u || p.version == 0x00025000u ? 0x00030000u : p.version;
    out.u32(post_version);
    // Degrees become 16.16 fixed point: -12.0 gives -786432, written as 0xFFF40000.
    out.u32(static_cast<uint32_t>(static_cast<int32_t>(p.italic_angle * 65536.0)));
    out.u16(static_cast<uint16_t>(p.underline_position));
    out.u16(static_cast<uint16_t>(p.underline_thickness));
    out.u32(p.is_fixed_pitch);
    out.u32(p.min_mem_type42);
    out.u32(p.max_mem_type42);
    out.u32(p.min_mem_type1);
    out.u32(p.max_mem_type1);
}

// hmtx: each subset glyph's advance and left side bearing.
void write_hmtx(Program &out, const pdfw_sfnt_hmtx *hm, const std::vector<int> &order)
{
    for (int g : order) {
        uint16_t advance = 0;
        int16_t lsb = 0;
        // Glyphs past long_count share the last advance and take their bearing from the extra
        // array, or 0 outside it; without hmtx data every entry is zero.
        if (hm && hm->long_count > 0) {
            if (g < hm->long_count) {
                advance = hm->advance[g];
                lsb = hm->lsb[g];
            } else {
                advance = hm->advance[hm->long_count - 1];
                int k = g - hm->long_count;
                lsb = hm->extra_lsb && k < hm->extra_count ? hm->extra_lsb[k] : 0;
            }
        }
        out.u16(advance);
        out.u16(static_cast<uint16_t>(lsb));
    }
}

// cmap: one (1, 0) format 6 subtable over the `n` characters.
void write_cmap(Program &out, int n, uint64_t cmap_bytes)
{
    // Header version 0 with one record: platform 1, encoding 0, subtable at offset 12.
    out.u16(0);
    out.u16(1);
    out.u16(1);
    out.u16(0);
    out.u32(12);
    out.u16(6);
    // The format 6 length is 10 header bytes plus 2 per code, cut to 16 bits; for example n = 3
    // gives 16.
    out.u16((10 + 2u * static_cast<uint32_t>(n)) & 0xFFFF);
    out.u16(0);
    out.u16(0);
    out.u16(static_cast<uint32_t>(n));
    for (int i = 0; i < n; ++i)
        out.u16(static_cast<uint32_t>(i) & 0xFF);
    // Pads the table up to the padded cmap_bytes; n = 2 gives 26 bytes and 2 zeros.
    out.zeros(pad(cmap_bytes));
}

// glyf: composite glyphs get their components' new numbers.
void write_glyf(Program &out, const pdfw_sfnt_tables *t, const unsigned char *glyf, uint32_t glyf_length,
                const SubsetGlyphs &subset)
{
    const int glyph_count = t->maxp->num_glyphs;
    std::vector<unsigned char> copy;
    for (int g : subset.order) {
        GlyphSpan s = glyph_span(t, glyf_length, g);
        if (!s.length)
            continue;
        // Each glyph is copied before renumbering, so the font's own glyf data is never changed.
        copy.assign(glyf + s.start, glyf + s.start + s.length);
        each_component(copy.data(), s.length, [&](uint32_t field) {
            int component = rd16(copy.data() + field);
            int renumbered = component < glyph_count ? subset.new_index[static_cast<size_t>(component)] : -1;
            // A component that was not collected (out of range or past the 0xFFFF cap) points at
            // glyph 0.
            if (renumbered < 0)
                renumbered = 0;
            copy[field] = static_cast<unsigned char>(renumbered >> 8);
            copy[field + 1] = static_cast<unsigned char>(renumbered);
        });
        // Glyphs are concatenated without padding, so their offsets match the running sums written
        // to loca.
        out.bytes(copy.data(), copy.size());
    }
}

// The tables after the directory, in its order.
void write_tables(Program &out, const pdfw_sfnt_tables *t, pdfw_font_data_reader &reader, int n, const SubsetLayout &l,
                  const SubsetGlyphs &subset, const unsigned char *glyf, uint32_t glyf_length)
{
    const uint32_t m = static_cast<uint32_t>(subset.order.size());
    // The tables must go out in kSubsetTags order with exactly the layout's lengths, because the
    // directory already holds their offsets.
    write_head(out, *t->head);
    write_hhea(out, *t->hhea, m);
    out.u32(t->maxp->version);
    // numGlyphs becomes the subset's count; the remaining maxp fields are copied from the font.
    out.u16(m);
    for (uint16_t f : t->maxp->fields)
        out.u16(f);
    // fpgm, cvt, prep with their padding.
    out.bytes(t->fpgm, static_cast<size_t>(l.fpgm_bytes));
    out.zeros(pad(l.fpgm_bytes));
    out.bytes(t->cvt, static_cast<size_t>(l.cvt_bytes));
    out.zeros(pad(l.cvt_bytes));
    out.bytes(t->prep, static_cast<size_t>(l.prep_bytes));
    out.zeros(pad(l.prep_bytes));
    write_post(out, *t->post);
    // loca.
    uint32_t running = 0;
    // loca starts at 0 and adds each glyph's length, giving m + 1 entries; an empty glyph repeats
    // the previous offset.
    out.u32(0);
    for (int g : subset.order) {
        running += glyph_span(t, glyf_length, g).length;
        out.u32(running);
    }
    write_hmtx(out, t->hmtx, subset.order);
    write_cmap(out, n, l.cmap_bytes);
    // name, as the font holds it.
    const uint32_t name_length = static_cast<uint32_t>(l.lengths[10]);
    if (name_length) {
        std::vector<unsigned char> name(name_length);
        // The name table is written only when the read returns all name_length bytes.
        if (reader.read(reader.handle, table_tag("name"), 0, name.data(), name_length) == name_length)
            out.bytes(name.data(), name_length);
    }
    write_glyf(out, t, glyf, glyf_length, subset);
}

}  // namespace

long pdfw_write_truetype_subset(pdfw_context *ctx, pdfw_font *font)
{
    // Returns the program's byte count before compression, or 0 when nothing was written.
    if (!pdfw_live(ctx) || !font)
        return 0;
    pdfw_sfnt_tables *t = font->gdi_tables;
    pdfw_memory_font memory;
    // head, hhea, maxp and post are read without checks in the writers below, so they must all be
    // present.
    if (!t || !t->head || !t->hhea || !t->maxp || !t->post ||
        !pdfw_memory_font_open(&memory, font->font_data,
                               font->font_data ? static_cast<size_t>(font->font_data_size) : 0))
        return 0;  // no font to cut the subset from: no program
    pdfw_font_data_reader reader = {pdfw_memory_font_read, &memory};

    // n is capped at 0xFFFF characters and is 0 without a used list.
    const int n = font->used_chars ? (font->used_char_count > 0xFFFF ? 0xFFFF : font->used_char_count) : 0;
    const std::vector<unsigned char> cmap = unicode_cmap(reader);
    // glyf, as the font holds it.
    uint32_t glyf_length = 0;
    const unsigned char *glyf = pdfw_memory_font_table(&memory, "glyf", &glyf_length);
    // Without a glyf table every span is empty, so loca is all zeros and glyf has no bytes.
    if (!glyf)
        glyf_length = 0;
    const SubsetGlyphs subset = subset_glyphs(font, n, cmap, glyf, glyf_length);
    const uint32_t m = static_cast<uint32_t>(subset.order.size());

    // The call with a null buffer only asks for the size; a read error leaves the name table in
    // the directory with length 0.
    uint32_t name_length = reader.read(reader.handle, table_tag("name"), 0, nullptr, 0);
    if (name_length == PDFW_FONT_DATA_ERROR)
        name_length = 0;
    uint64_t glyf_total = 0;
    for (int g : subset.order)
        glyf_total += glyph_span(t, glyf_length, g).length;
    const SubsetLayout layout = subset_layout(t, n, m, name_length, glyf_total);
    // The limit keeps every offset within 32 bits and the returned count within a long.
    if (layout.end > 0x7FFFFFFF) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "font %s: subset too large", font->name ? font->name : "");
        return 0;
    }

    Program out {ctx};
    write_directory(out, t->sfnt_version, layout);
    write_tables(out, t, reader, n, layout, subset, glyf, glyf_length);
    // Records the subset's glyph count m in the font's tables.
    t->subset_glyph_count = static_cast<int>(m);
    return out.count;
}

// ---- Fonts read from font files ----------------------------------------------------------

void pdfw_write_truetype_font(pdfw_context *ctx, int index)
{
    pdfw_font *font = pdfw_font_at(ctx, index);
    // Only kind 1 (CFF) and kind 2 (TrueType) fonts are written here; any other kind writes
    // nothing.
    if (!font || (font->kind != PDFW_FONT_TYPE1C && font->kind != PDFW_FONT_TRUETYPE))
        return;
    bool truetype = font->kind == PDFW_FONT_TRUETYPE;
    pdfw_begin_object(ctx, font->object);
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx, "/Type /Font ");
    pdfw_puts(ctx, truetype ? "/Subtype /TrueType " : "/Subtype /Type1 ");
    pdfw_puts(ctx, "/FirstChar 0 ");
    pdfw_puts(ctx, "/LastChar 255 ");
    write_widths(ctx, font, "/Widths[ ");
    int encoding_object = write_encoding_entry(ctx, font, "/Encoding/%s ");
    pdfw_puts(ctx, "/BaseFont/");
    // The PostScript name is preferred for /BaseFont, with the font name as fallback.
    write_name(ctx, font->postscript_name ? font->postscript_name : font->name);
    pdfw_puts(ctx, " ");
    int descriptor = pdfw_alloc_object_number(ctx);
    pdfw_printf(ctx, "/FontDescriptor %ld 0 R ", pdfw_written(ctx, descriptor));
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");
    // A refused program means -1 goes to the descriptor as the font file, so it refers to no
    // program, and no stream is written.
    bool embed = font->embed && !refuse_cid_keyed_program(ctx, font);
    int file = embed ? pdfw_alloc_object_number(ctx) : -1;
    pdfw_write_font_descriptor(ctx, font, descriptor, file);
    if (encoding_object > 0)
        pdfw_write_encoding_object(ctx, pdfw_font_encoding(ctx, font->encoding_index), encoding_object);
    if (embed && file > 0) {
        // Only program bytes held in memory are compressed; a program read from a named file is
        // copied uncompressed and encrypted when the document is.
        bool in_memory = font->font_data != nullptr;
        bool compress = ctx->compression != 0 && in_memory;
        pdfw_begin_object(ctx, file);
        pdfw_puts(ctx, " <<");
        int length = pdfw_alloc_object_number(ctx);
        pdfw_printf(ctx, "/Length %ld 0 R ", pdfw_written(ctx, length));
        int length1 = 0;
        if (!truetype) {
            pdfw_puts(ctx, "/Subtype/Type1C ");
        } else {
            length1 = pdfw_alloc_object_number(ctx);
            pdfw_printf(ctx, "/Length1 %ld 0 R ", pdfw_written(ctx, length1));
        }
        if (compress)
            pdfw_puts(ctx, "/Filter /FlateDecode ");
        pdfw_puts(ctx, ">> ");
        int64_t body;
        if (in_memory) {
            body = copy_font_program(ctx, font, file, compress);
        } else {
            // A named font file: copied from the file (CFF part for kind 1).
            pdfw_puts(ctx, " stream\r\n");
            int64_t start = pdfw_tell(ctx);
            pdfw_data_source source;
            // A TrueType file passes offset and length 0, while kind 1 passes its CFF range within
            // the file.
            pdfw_file_source_setup(&source, font->font_file, truetype ? 0 : font->cff_offset,
                                   truetype ? 0 : font->cff_length);
            pdfw_copy_source_encrypted(ctx, &source, file, 0);
            body = pdfw_tell(ctx) - start;
            pdfw_puts(ctx, "\rendstream ");
        }
        pdfw_puts(ctx, "endobj ");
        write_length_object(ctx, length, body);
        if (truetype)
            write_length_object(ctx, length1, in_memory ? font->font_data_size : body);
    }
    flush_after_font(ctx);
}

// ---- Module -----------------------------------------------------------------------------------

namespace {

// The reset installs pdfw_write_gdi_font as the context's installed-font writer; every other hook
// of this module is null.
void truetype_module_reset(pdfw_context *ctx) { ctx->write_gdi_font = pdfw_write_gdi_font; }

}  // namespace

const pdfw_module pdfw_truetype_module = {
    "truetype", truetype_module_reset,
    nullptr,  // page_begin
    nullptr,  // page_end
    nullptr,  // page_entries
    nullptr,  // page_objects
    nullptr,  // page_resources
    nullptr,  // page_done
    nullptr,  // close_objects: the font pass calls pdfw_write_gdi_font
    nullptr,  // catalog_entries
    nullptr,  // after_catalog
    nullptr,  // final_objects
    nullptr,  // free_tables
};

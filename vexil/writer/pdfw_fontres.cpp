// Font resources: the pages' /Font entries, their merge into the resources
// of existing pages, and the font objects written at close (standard fonts,
// full Type 1 fonts with descriptors, encodings and embedded PFA or PFB
// programs, CID fonts).

#include "pdfw_fontres.h"

#include <limits.h>
#include <math.h>
#include <string.h>

#include "pdfw_datasource.h"
#include "pdfw_graphics.h"
#include "pdfw_metrics.h"

namespace {

constexpr size_t kPfaLine = 256;            // a PFA line: at most 255 bytes and a terminator
constexpr size_t kPfbChunk = 65536;         // bytes of a PFB segment delivered per fill
constexpr int kFlushAfterFontFile = 2;

long written(const pdfw_context *ctx, int number) { return static_cast<long>(number) + ctx->existing_count; }

// A float truncated toward zero, kept within int's range (NaN: 0).
int truncated(float value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(value);
}

bool any_used(const pdfw_context *ctx)
{
    if (!ctx->fonts)
        return false;
    for (int i = 0; i < ctx->font_count; ++i)
        if (ctx->fonts[i].used_on_page)
            return true;
    return false;
}

void used_entries(pdfw_context *ctx, pdfw_text *entries)
{
    for (int i = 0; i < ctx->font_count; ++i)
        if (ctx->fonts[i].used_on_page)
            pdfw_text_printf(entries, "/F%s%d %ld 0 R ", ctx->resource_tag, i, written(ctx, ctx->fonts[i].object));
}

void clear_used(pdfw_context *ctx)
{
    for (int i = 0; i < ctx->font_count; ++i)
        ctx->fonts[i].used_on_page = 0;
}

bool is_standard_name(const char *name)
{
    if (!name)
        return false;
    for (int i = 0; PDFW_STANDARD_FONT_NAMES[i]; ++i)
        if (strcmp(PDFW_STANDARD_FONT_NAMES[i], name) == 0)
            return true;
    return false;
}

inline bool is_hex_digit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A name that is expected in written form (CID font names such as
// "#CB#CE#CC#E5"): its "#xx" escapes are kept as they are, and any other
// byte that a name cannot hold is escaped, so that an unexpected name cannot
// break the dictionary it stands in.
void write_written_name(pdfw_context *ctx, const char *name)
{
    if (!name)
        return;
    size_t n = strlen(name);
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '#' && i + 2 < n && is_hex_digit(static_cast<unsigned char>(name[i + 1])) &&
            is_hex_digit(static_cast<unsigned char>(name[i + 2]))) {
            i += 2;
            continue;
        }
        bool plain = c >= 33 && c <= 126 && !strchr("()<>[]{}/%#", c);
        if (!plain) {
            pdfw_write(ctx, name + run, i - run);
            pdfw_write_name(ctx, &c, 1);
            run = i + 1;
        }
    }
    pdfw_write(ctx, name + run, n - run);
}

// "/Encoding ..." of a simple font; returns the Encoding object number to
// write afterwards, or 0.
int write_encoding_entry(pdfw_context *ctx, const pdfw_font *font, const pdfw_encoding **encoding)
{
    *encoding = nullptr;
    if (font->encoding_index < 0)
        return 0;
    const pdfw_encoding *e = pdfw_font_encoding(ctx, font->encoding_index);
    if (!e)
        return 0;
    if (e->pdf_name) {
        pdfw_printf(ctx, "/Encoding /%s ", e->pdf_name);
        return 0;
    }
    int number = pdfw_alloc_object_number(ctx);
    if (number <= 0)
        return 0;
    pdfw_printf(ctx, "/Encoding %ld 0 R ", written(ctx, number));
    *encoding = e;
    return number;
}

// ---- Type 1 font files -----------------------------------------------------

pdfw_type1_reader *reader_of(pdfw_data_source *source)
{
    return static_cast<pdfw_type1_reader *>(source->private_data);
}

void fail(pdfw_context *ctx, pdfw_type1_reader *r, const char *what)
{
    if (!r->failed)
        pdfw_report(ctx, PDFW_REPORT_FILE, "font file %s: %s", r->path ? r->path : "", what);
    r->failed = 1;
}

// Adds n bytes to a portion's length; a program too long for the lengths
// ends the copy.
bool count_bytes(pdfw_context *ctx, pdfw_type1_reader *r, int *counter, size_t n)
{
    if (n > static_cast<size_t>(INT_MAX - *counter)) {
        fail(ctx, r, "font program too long");
        return false;
    }
    *counter += static_cast<int>(n);
    return true;
}

// One PFA line of at most 255 bytes into line; CR LF and a lone CR end it as
// LF.  Returns its length, 0 at the end of the file.
size_t read_pfa_line(FILE *f, unsigned char *line)
{
    size_t n = 0;
    while (n < kPfaLine - 1) {
        int c = getc(f);
        if (c == EOF)
            break;
        if (c == '\n') {
            line[n++] = '\n';
            break;
        }
        if (c == '\r') {
            int next = getc(f);
            if (next != '\n' && next != EOF)
                ungetc(next, f);
            line[n++] = '\n';
            break;
        }
        line[n++] = static_cast<unsigned char>(c);
    }
    return n;
}

bool is_zero_line(const unsigned char *line, size_t n)
{
    size_t i = 0;
    while (i < n && line[i] == '0')
        ++i;
    return i > 0 && (i == n || (i + 1 == n && line[i] == '\n'));
}

inline int hex_value(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

int fill_pfa(pdfw_context *ctx, pdfw_data_source *source, pdfw_type1_reader *r)
{
    if (r->failed)
        return 0;
    if (!source->buffer) {
        source->buffer = static_cast<unsigned char *>(pdfw_alloc(ctx, kPfaLine));
        if (!source->buffer)
            return 0;
        source->buffer_size = kPfaLine;
    }
    unsigned char *line = source->buffer;
    size_t n = read_pfa_line(r->file, line);
    if (n == 0) {
        if (ferror(r->file))
            fail(ctx, r, "read error");
        return 0;
    }
    if (is_zero_line(line, n))
        r->phase = 2;
    source->data = line;
    if (r->phase == 1) {
        // Hexadecimal pairs; white space between digits (also a line break
        // inside a pair) is skipped.
        size_t out = 0;
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = line[i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')
                continue;
            int v = hex_value(c);
            if (v < 0) {
                if (!r->bad_hex)
                    pdfw_report(ctx, PDFW_REPORT_FILE, "font file %s: bad hexadecimal digit", r->path ? r->path : "");
                r->bad_hex = 1;
                continue;
            }
            if (r->pending_nibble < 0) {
                r->pending_nibble = v;
            } else {
                line[out++] = static_cast<unsigned char>(r->pending_nibble << 4 | v);
                r->pending_nibble = -1;
            }
        }
        source->count = out;
        return count_bytes(ctx, r, &r->binary_length, out) ? 1 : 0;
    }
    source->count = n;
    if (!count_bytes(ctx, r, r->phase == 0 ? &r->clear_length : &r->trailer_length, n))
        return 0;
    if (n >= 17 && memcmp(line, "currentfile eexec", 17) == 0) {
        r->phase = 1;
        r->pending_nibble = -1;
    }
    return 1;
}

int fill_pfb(pdfw_context *ctx, pdfw_data_source *source, pdfw_type1_reader *r)
{
    if (r->failed)
        return 0;
    while (r->segment_left == 0) {
        int marker = getc(r->file);
        if (marker == EOF) {
            fail(ctx, r, "ends without its end marker");
            return 0;
        }
        int type = getc(r->file);
        if (marker != 0x80 || type == EOF) {
            fail(ctx, r, "bad segment header");
            return 0;
        }
        if (type == 3)
            return 0;
        unsigned char size[4];
        if (fread(size, 1, 4, r->file) != 4) {
            fail(ctx, r, "short segment header");
            return 0;
        }
        unsigned long length = static_cast<unsigned long>(size[0]) | static_cast<unsigned long>(size[1]) << 8 |
                               static_cast<unsigned long>(size[2]) << 16 | static_cast<unsigned long>(size[3]) << 24;
        // Clear text, then the binary portion, then the trailer.  Several
        // segments of a portion in a row are taken as one (the binary portion
        // is often split).
        // phase: 0 before the first segment, 1 clear text, 2 binary, 3 trailer.
        int role;
        if (type == 1 && r->phase <= 1)
            role = 0;
        else if (type == 2 && (r->phase == 1 || r->phase == 2))
            role = 1;
        else if (type == 1 && r->phase >= 2)
            role = 2;
        else {
            fail(ctx, r, "unexpected segment");
            return 0;
        }
        int *counter = role == 0 ? &r->clear_length : role == 1 ? &r->binary_length : &r->trailer_length;
        if (length > static_cast<unsigned long>(INT_MAX - *counter)) {
            fail(ctx, r, "segment too long");
            return 0;
        }
        r->phase = role + 1;
        r->segment_type = type;
        r->segment_left = static_cast<long>(length);
    }
    if (!source->buffer) {
        source->buffer = static_cast<unsigned char *>(pdfw_alloc(ctx, kPfbChunk));
        if (!source->buffer)
            return 0;
        source->buffer_size = kPfbChunk;
    }
    size_t want = r->segment_left < static_cast<long>(kPfbChunk) ? static_cast<size_t>(r->segment_left) : kPfbChunk;
    size_t got = fread(source->buffer, 1, want, r->file);
    if (got != want) {
        fail(ctx, r, "short segment");
        if (got == 0)
            return 0;
    }
    r->segment_left -= static_cast<long>(got);
    int *counter = r->phase == 1 ? &r->clear_length : r->phase == 2 ? &r->binary_length : &r->trailer_length;
    *counter += static_cast<int>(got);
    source->data = source->buffer;
    source->count = got;
    return 1;
}

// Copies the font program of font into stream object `object`.
void write_font_file(pdfw_context *ctx, pdfw_type1_reader *reader, int object)
{
    int length = pdfw_alloc_object_number(ctx);
    int length1 = pdfw_alloc_object_number(ctx);
    int length2 = pdfw_alloc_object_number(ctx);
    int length3 = pdfw_alloc_object_number(ctx);
    if (!pdfw_begin_object(ctx, object))
        return;
    pdfw_puts(ctx, " <<");
    if (ctx->hex_font_files)
        pdfw_puts(ctx, "/Filter /ASCIIHexDecode ");
    pdfw_printf(ctx, "/Length %ld 0 R ", written(ctx, length));
    pdfw_printf(ctx, "/Length1 %ld 0 R ", written(ctx, length1));
    pdfw_printf(ctx, "/Length2 %ld 0 R ", written(ctx, length2));
    pdfw_printf(ctx, "/Length3 %ld 0 R ", written(ctx, length3));
    pdfw_puts(ctx, ">> ");
    // CR LF after the keyword, as in every stream of the writer: a lone CR
    // is not a valid end of line there.
    pdfw_puts(ctx, " stream\r\n");
    int64_t start = pdfw_tell(ctx);

    int first = getc(reader->file);
    if (first != EOF)
        ungetc(first, reader->file);
    reader->pfb = first == 0x80;

    pdfw_data_source source;
    memset(&source, 0, sizeof source);
    source.init = pdfw_type1_source_init;
    source.fill = pdfw_type1_source_fill;
    source.term = pdfw_type1_source_term;
    source.private_data = reader;
    if (ctx->hex_font_files) {
        // Not compressed; encrypted with the object when the document is.
        int level = ctx->compression;
        ctx->compression = 0;
        pdfw_begin_compression(ctx, object, 0);
        ctx->compression = level;
        pdfw_copy_source_hex(ctx, &source);
        pdfw_end_compression(ctx);
    } else {
        pdfw_copy_source_encrypted(ctx, &source, object, 0);
    }
    int64_t bytes = pdfw_tell(ctx) - start;
    if (!reader->failed && reader->clear_length + reader->binary_length + reader->trailer_length == 0)
        pdfw_report(ctx, PDFW_REPORT_FILE, "font file %s holds no font program", reader->path ? reader->path : "");
    pdfw_puts(ctx, "\rendstream ");
    pdfw_puts(ctx, "endobj ");
    const long values[4] = {static_cast<long>(bytes), reader->clear_length, reader->binary_length,
                            reader->trailer_length};
    const int numbers[4] = {length, length1, length2, length3};
    for (int i = 0; i < 4; ++i)
        if (pdfw_begin_object(ctx, numbers[i]))
            pdfw_printf(ctx, "%ld endobj ", values[i]);
}

FILE *open_font_file(pdfw_context *ctx, const pdfw_font *font)
{
    if (!font->font_file) {
        pdfw_report(ctx, PDFW_REPORT_FILE, "no font file for %s", font->name ? font->name : "");
        return nullptr;
    }
    FILE *f = fopen(font->font_file, "rb");
    if (!f)
        pdfw_report(ctx, PDFW_REPORT_FILE, "cannot open font file %s", font->font_file);
    return f;
}

void write_gdi_font(pdfw_context *ctx, int index)
{
    if (ctx->write_gdi_font) {
        ctx->write_gdi_font(ctx, index);
        return;
    }
    const pdfw_font &font = ctx->fonts[index];
    pdfw_report(ctx, PDFW_REPORT_INTERNAL, "no writer for font %s of kind %d", font.name ? font.name : "", font.kind);
}

} // namespace

// ---- page resources ----------------------------------------------------------

void pdfw_write_page_font_resources(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !any_used(ctx))
        return;
    pdfw_puts(ctx, "/Font");
    pdfw_puts(ctx, " <<");
    for (int i = 0; i < ctx->font_count; ++i) {
        pdfw_font &font = ctx->fonts[i];
        if (!font.used_on_page)
            continue;
        font.used_on_page = 0;
        pdfw_printf(ctx, "/F%s%d %ld 0 R ", ctx->resource_tag, i, written(ctx, font.object));
    }
    pdfw_puts(ctx, ">> ");
}

static const pdfw_page_resource_kind kFontResources = {"Font", any_used, used_entries, clear_used};

int pdfw_merge_font_resources(pdfw_context *ctx, const char *resources, size_t length, char **merged,
    size_t *merged_length, int *object)
{
    return pdfw_merge_page_resources(ctx, kFontResources, resources, length, merged, merged_length, object);
}

char *pdfw_append_font_entries(pdfw_context *ctx, const char *dictionary, size_t length, size_t *merged_length)
{
    return pdfw_append_page_resources(ctx, kFontResources, dictionary, length, merged_length);
}

// ---- font objects ------------------------------------------------------------

void pdfw_write_fonts(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->fonts)
        return;
    for (int i = 0; i < ctx->font_count; ++i) {
        switch (ctx->fonts[i].kind) {
        case PDFW_FONT_TYPE1:
        case PDFW_FONT_MMTYPE1:
            pdfw_write_type1_font(ctx, i);
            break;
        case PDFW_FONT_TYPE1C:
        case PDFW_FONT_TRUETYPE:
            write_gdi_font(ctx, i);
            break;
        case PDFW_FONT_CIDFONT:
            pdfw_write_cid_font(ctx, i);
            break;
        default:
            // The fonts after it are still written: their pages refer to them.
            pdfw_report(ctx, PDFW_REPORT_INTERNAL, "font %d of unknown kind %d", i, ctx->fonts[i].kind);
            break;
        }
    }
}

void pdfw_write_type1_font(pdfw_context *ctx, int index)
{
    pdfw_font *font = pdfw_font_at(ctx, index);
    if (!font || !font->name)
        return;
    if (font->object <= 0) {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "font %d has no object number", index);
        return;
    }
    const pdfw_encoding *encoding = nullptr;

    if (!font->embed && is_standard_name(font->name)) {
        if (!pdfw_begin_object(ctx, font->object))
            return;
        pdfw_puts(ctx, " <<");
        pdfw_puts(ctx, "/Type /Font ");
        pdfw_puts(ctx, "/Subtype /Type1 ");
        int encoding_object = write_encoding_entry(ctx, font, &encoding);
        pdfw_printf(ctx, "/BaseFont /%s ", font->name);
        pdfw_puts(ctx, ">> ");
        pdfw_puts(ctx, "endobj ");
        if (encoding_object)
            pdfw_write_encoding_object(ctx, encoding, encoding_object);
        return;
    }

    pdfw_type1_reader reader;
    memset(&reader, 0, sizeof reader);
    reader.pending_nibble = -1;
    if (font->embed) {
        // A file that cannot be opened leaves the font without its program:
        // the dictionary and descriptor are still written, so the pages that
        // use it stay readable.
        reader.file = open_font_file(ctx, font);
        reader.path = font->font_file;
    }

    if (!pdfw_begin_object(ctx, font->object)) {
        if (reader.file)
            fclose(reader.file);
        return;
    }
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx, "/Type /Font ");
    pdfw_puts(ctx, font->kind == PDFW_FONT_MMTYPE1 ? "/Subtype /MMType1 " : "/Subtype /Type1 ");
    pdfw_puts(ctx, "/FirstChar 0 ");
    pdfw_puts(ctx, "/LastChar 255 ");
    pdfw_puts(ctx, "/Widths[ ");
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 16; ++column)
            pdfw_printf(ctx, " %d", font->widths[row * 16 + column]);
        pdfw_puts(ctx, " ");
    }
    pdfw_puts(ctx, "]  ");
    int encoding_object = write_encoding_entry(ctx, font, &encoding);
    pdfw_puts(ctx, "/BaseFont /");
    pdfw_write_name(ctx, font->name, strlen(font->name));
    pdfw_puts(ctx, " ");
    int descriptor = pdfw_alloc_object_number(ctx);
    pdfw_printf(ctx, "/FontDescriptor %ld 0 R ", written(ctx, descriptor));
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");

    int font_file = reader.file ? pdfw_alloc_object_number(ctx) : -1;
    if (font_file == 0)
        font_file = -1;
    pdfw_write_font_descriptor(ctx, font, descriptor, font_file);
    if (encoding_object)
        pdfw_write_encoding_object(ctx, encoding, encoding_object);
    if (reader.file) {
        if (font_file > 0)
            write_font_file(ctx, &reader, font_file);
        fclose(reader.file);
        reader.file = nullptr;
    }
    if (ctx->flush_flags & kFlushAfterFontFile)
        pdfw_flush(ctx);
}

void pdfw_write_cid_font(pdfw_context *ctx, int index)
{
    pdfw_font *font = pdfw_font_at(ctx, index);
    if (!font || !font->name)
        return;
    if (font->object <= 0) {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "font %d has no object number", index);
        return;
    }
    const char *cmap = font->encoding_name ? font->encoding_name : "Identity-H";
    int collection = font->collection;
    if (collection < 0 || collection > PDFW_CID_KOREA1) {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "character collection %d of %s", collection, font->name);
        if (collection < 0 || collection >= PDFW_CID_ORDERING_COUNT)
            collection = PDFW_CID_IDENTITY;
    }
    const pdfw_cid_ordering &ordering = PDFW_CID_ORDERINGS[collection];

    if (!pdfw_begin_object(ctx, font->object))
        return;
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx, "/Type /Font ");
    pdfw_puts(ctx, "/Subtype /Type0 ");
    pdfw_puts(ctx, "/BaseFont /");
    write_written_name(ctx, font->name);
    pdfw_puts(ctx, "-");
    write_written_name(ctx, cmap);
    pdfw_puts(ctx, " ");
    pdfw_puts(ctx, "/Encoding /");
    write_written_name(ctx, cmap);
    pdfw_puts(ctx, " ");
    int descendant = pdfw_alloc_object_number(ctx);
    pdfw_printf(ctx, "/DescendantFonts[%ld 0 R] ", written(ctx, descendant));
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");

    if (!pdfw_begin_object(ctx, descendant))
        return;
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx, "/Type /Font ");
    pdfw_puts(ctx, "/Subtype /CIDFontType0 ");
    pdfw_puts(ctx, "/BaseFont /");
    write_written_name(ctx, font->name);
    pdfw_puts(ctx, " ");
    int descriptor = pdfw_alloc_object_number(ctx);
    pdfw_printf(ctx, "/FontDescriptor %ld 0 R ", written(ctx, descriptor));
    if (ctx->security.mode == PDFW_ENCRYPT_NONE) {
        pdfw_printf(ctx, "/CIDSystemInfo<</Registry(%s)/Ordering(%s)/Supplement %d>> ", PDFW_CID_REGISTRY,
                    ordering.ordering, ordering.supplement);
    } else {
        pdfw_puts(ctx, "/CIDSystemInfo<</Registry<");
        pdfw_write_encrypted_hex(ctx, descendant, 0, PDFW_CID_REGISTRY);
        pdfw_puts(ctx, ">/Ordering<");
        pdfw_write_encrypted_hex(ctx, descendant, 0, ordering.ordering);
        pdfw_puts(ctx, ">");
        pdfw_printf(ctx, "/Supplement %d>> ", ordering.supplement);
    }
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");
    pdfw_write_font_descriptor(ctx, font, descriptor, -1);
}

void pdfw_write_font_descriptor(pdfw_context *ctx, const pdfw_font *font, int descriptor, int font_file)
{
    if (!pdfw_live(ctx) || !font || descriptor <= 0 || !pdfw_begin_object(ctx, descriptor))
        return;
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx, "/Type /FontDescriptor ");
    pdfw_printf(ctx, "/Ascent %d ", font->ascent);
    pdfw_printf(ctx, "/CapHeight %d ", font->cap_height);
    pdfw_printf(ctx, "/Descent %d ", font->descent);
    pdfw_printf(ctx, "/Flags %ld ", static_cast<long>(font->flags));
    pdfw_printf(ctx, "/FontBBox[%d %d %d %d] ", truncated(font->bbox[0]), truncated(font->bbox[1]),
                truncated(font->bbox[2]), truncated(font->bbox[3]));
    pdfw_puts(ctx, "/FontName /");
    const char *name = font->name ? font->name : "";
    if (font->kind == PDFW_FONT_CIDFONT)
        write_written_name(ctx, name);
    else
        pdfw_write_name(ctx, name, strlen(name));
    pdfw_puts(ctx, " ");
    pdfw_printf(ctx, "/ItalicAngle %d ", truncated(font->italic_angle));
    pdfw_printf(ctx, "/StemV %d ", font->stem_v);
    if (font->stem_h > 0)
        pdfw_printf(ctx, "/StemH %d ", font->stem_h);
    if (font->x_height > 0)
        pdfw_printf(ctx, "/XHeight %d ", font->x_height);
    if (font_file > 0) {
        switch (font->kind) {
        case PDFW_FONT_TYPE1:
        case PDFW_FONT_MMTYPE1:
            pdfw_printf(ctx, "/FontFile %ld 0 R ", written(ctx, font_file));
            break;
        case PDFW_FONT_TYPE1C:
            pdfw_printf(ctx, "/FontFile3 %ld 0 R ", written(ctx, font_file));
            break;
        case PDFW_FONT_TRUETYPE:
            pdfw_printf(ctx, "/FontFile2 %ld 0 R ", written(ctx, font_file));
            break;
        default:
            pdfw_report(ctx, PDFW_REPORT_INTERNAL, "font file of a font of kind %d", font->kind);
            break;
        }
    }
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");
}

void pdfw_write_encoding_object(pdfw_context *ctx, const pdfw_encoding *encoding, int object)
{
    if (!pdfw_live(ctx) || !encoding || object <= 0 || !pdfw_begin_object(ctx, object))
        return;
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx, "/Type /Encoding ");
    pdfw_puts(ctx, "/Differences[0 ");
    for (int code = 0; code < 256; ++code) {
        const char *glyph = encoding->glyph_names[code];
        pdfw_puts(ctx, "/");
        if (glyph && *glyph)
            pdfw_write_name(ctx, glyph, strlen(glyph));
        else
            pdfw_puts(ctx, ".notdef");
        pdfw_puts(ctx, " ");
    }
    pdfw_puts(ctx, "] ");
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");
    if (ctx->flush_flags & kFlushAfterFontFile)
        pdfw_flush(ctx);
}

void pdfw_set_font_flags(pdfw_context *ctx, pdfw_font *font)
{
    (void)ctx;
    if (!font || font->kind < PDFW_FONT_TYPE1 || font->kind > PDFW_FONT_MMTYPE1)
        return;
    int flags = 0;
    if (font->fixed_pitch)
        flags |= PDFW_FONT_FIXED_PITCH;
    if (font->encoding_name && strcmp(font->encoding_name, "AdobeStandardEncoding") == 0)
        flags |= PDFW_FONT_NONSYMBOLIC;
    else
        flags |= PDFW_FONT_SYMBOLIC;
    if (font->italic_angle < 0)
        flags |= PDFW_FONT_ITALIC;
    const char *name = font->name ? font->name : "";
    size_t n = strlen(name);
    if (strstr(name, "Caps") || (n >= 2 && strcmp(name + n - 2, "SC") == 0))
        flags |= 0x20000;
    if (strstr(name, "Bold") || font->stem_v > 135)
        flags |= PDFW_FONT_FORCE_BOLD;
    font->flags |= flags;
}

// ---- Type 1 font file source ---------------------------------------------------

void pdfw_type1_source_init(pdfw_context *ctx, pdfw_data_source *source)
{
    if (!source)
        return;
    pdfw_source_free_buffer(ctx, source);
    source->data = nullptr;
    source->count = 0;
    pdfw_type1_reader *r = reader_of(source);
    if (!r)
        return;
    r->clear_length = r->binary_length = r->trailer_length = 0;
    r->phase = 0;
    r->pending_nibble = -1;
    r->bad_hex = 0;
    r->segment_left = 0;
    r->segment_type = 0;
    r->failed = 0;
}

int pdfw_type1_source_fill(pdfw_context *ctx, pdfw_data_source *source)
{
    if (!source)
        return 0;
    source->count = 0;
    pdfw_type1_reader *r = reader_of(source);
    if (!pdfw_live(ctx) || !r || !r->file)
        return 0;
    return r->pfb ? fill_pfb(ctx, source, r) : fill_pfa(ctx, source, r);
}

void pdfw_type1_source_term(pdfw_context *ctx, pdfw_data_source *source)
{
    if (!source)
        return;
    pdfw_source_free_buffer(ctx, source);
    source->data = nullptr;
    source->count = 0;
}

// ---- module ------------------------------------------------------------------

const pdfw_module pdfw_fontres_module = {
    "fontres",
    nullptr,                         // reset
    nullptr,                         // page_begin
    nullptr,                         // page_end
    nullptr,                         // page_entries
    nullptr,                         // page_objects
    pdfw_write_page_font_resources,  // page_resources
    nullptr,                         // page_done
    pdfw_write_fonts,                // close_objects
    nullptr,                         // catalog_entries
    nullptr,                         // after_catalog
    nullptr,                         // final_objects
    nullptr,                         // free_tables
};

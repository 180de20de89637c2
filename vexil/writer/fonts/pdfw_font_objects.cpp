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
#include "platform/system/hex_digit.h"

using platform::system::HexDigitValue;

namespace {

// Upper bound, 16 MiB or 16,777,216 bytes, on a font file that read_font_program loads into
// memory; a larger file is reported as too large and is not read.
constexpr long kMaxType1File = 16L * 1024 * 1024;  // far above any real Type 1 font

// A float truncated toward zero, kept within int's range (NaN: 0).
int truncated(float value)
{
    // Only NaN compares unequal to itself. The bounds below are tested as floats: 2147483647.0f
    // rounds to 2147483648.0f, so any value that int cannot hold lands in a clamp before the cast.
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(value);
}

// The "any used" callback of kFontResources: tells the shared page-resource code whether the
// current page selected at least one font, which decides whether a /Font dictionary is written for
// it.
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
    // Writes one entry per font selected on this page, keyed by the font's index after the
    // context's resource tag. With tag "a", font 3 and written number 12 this gives "/Fa3 12 0 R
    // ". Fonts not on the page keep their index, so a key's number always matches its slot in
    // ctx->fonts.
    for (int i = 0; i < ctx->font_count; ++i)
        if (ctx->fonts[i].used_on_page)
            pdfw_text_printf(entries, "/F%s%d %ld 0 R ", ctx->resource_tag, i, pdfw_written(ctx, ctx->fonts[i].object));
}

void clear_used(pdfw_context *ctx)
{
    // Called by the page-resource code after the entries are written, so the next page starts with
    // no fonts marked; used_in_document is left untouched.
    for (int i = 0; i < ctx->font_count; ++i)
        ctx->fonts[i].used_on_page = 0;
}

bool is_standard_name(const char *name)
{
    if (!name)
        return false;
    // PDFW_STANDARD_FONT_NAMES is walked up to its null terminator; the match is exact and
    // case-sensitive.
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
    // Plain bytes are collected in the run [run, i) and written in one piece; only a byte that
    // needs escaping flushes the run and goes through pdfw_write_name on its own. For "A B" this
    // writes "A", then the space through pdfw_write_name, then "B" after the loop.
    size_t n = strlen(name);
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // A "#" counts as an existing escape only when two hex digits follow it inside the string;
        // the loop's own increment then moves past the third byte. A lone "#" or one near the end
        // is not plain and is escaped like any other delimiter.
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
    // A negative index means the font has no encoding of its own, so no /Encoding entry is
    // written.
    if (font->encoding_index < 0)
        return 0;
    const pdfw_encoding *e = pdfw_font_encoding(ctx, font->encoding_index);
    if (!e)
        return 0;
    // An encoding with a predefined PDF name is referred to by that name; only one without such a
    // name needs its own object with a /Differences array.
    if (e->pdf_name) {
        pdfw_printf(ctx, "/Encoding /%s ", e->pdf_name);
        return 0;
    }
    int number = pdfw_alloc_object_number(ctx);
    // When no object number can be allocated, the entry is left out rather than pointing at an
    // object that will never be written.
    if (number <= 0)
        return 0;
    pdfw_printf(ctx, "/Encoding %ld 0 R ", pdfw_written(ctx, number));
    *encoding = e;
    return number;
}

// ---- Type 1 font files -----------------------------------------------------

inline bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Text with its line ends (CR LF, lone CR) as LF, appended to out.
void append_lf_lines(std::string &out, const unsigned char *text, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '\r') {
            if (i + 1 < n && text[i + 1] == '\n')
                ++i;
            out += '\n';
        } else {
            out += static_cast<char>(text[i]);
        }
    }
}

// Position of the last occurrence of word in [from, n), or n.
size_t find_last(const unsigned char *d, size_t from, size_t n, const char *word)
{
    size_t k = strlen(word);
    // Scans from the end, so the match found is the one nearest n. When n < from + k the loop does
    // not run and n is returned.
    for (size_t i = n; i >= from + k; --i)
        if (memcmp(d + i - k, word, k) == 0)
            return i - k;
    return n;
}

size_t find_first(const unsigned char *d, size_t from, size_t n, const char *word)
{
    size_t k = strlen(word);
    for (size_t i = from; i + k <= n; ++i)
        if (memcmp(d + i, word, k) == 0)
            return i;
    return n;
}

bool starts_program(const unsigned char *d, size_t n) { return n >= 2 && d[0] == '%' && d[1] == '!'; }

// PFB: segments of clear text (type 1), the binary portion (type 2) and the
// trailer (type 1 again), each possibly split over several segments, then
// the end marker (type 3).
const char *parse_pfb(const unsigned char *d, size_t n, pdfw_type1_program *out)
{
    std::string &bytes = out->bytes;
    int phase = 0;  // 0 nothing yet, 1 clear text, 2 binary, 3 trailer
    size_t at = 0;
    for (;;) {
        if (at == n)
            return "ends without its end marker";
        // Each PFB segment starts with byte 0x80 and a type byte. For types other than 3, a 32-bit
        // little-endian length follows, so bytes 80 01 10 00 00 00 announce 16 bytes of clear
        // text.
        if (n - at < 2 || d[at] != 0x80)
            return "bad segment header";
        int type = d[at + 1];
        if (type == 3)
            break;
        if (n - at < 6)
            return "cut inside a segment header";
        unsigned long length = static_cast<unsigned long>(d[at + 2]) | static_cast<unsigned long>(d[at + 3]) << 8 |
            static_cast<unsigned long>(d[at + 4]) << 16 | static_cast<unsigned long>(d[at + 5]) << 24;
        at += 6;
        // Compared against the bytes still left rather than by adding to at, so a huge length
        // cannot wrap around.
        if (length > n - at)
            return "cut inside a segment";
        int role;
        // The phase only moves forward: clear text may repeat at the start; binary may follow
        // clear text or binary; clear text after binary becomes the trailer. Binary before any
        // clear text, or binary after the trailer, is refused.
        if (type == 1 && phase <= 1)
            role = 1;
        else if (type == 2 && (phase == 1 || phase == 2))
            role = 2;
        else if (type == 1 && phase >= 2)
            role = 3;
        else
            return "unexpected segment";
        phase = role;
        bytes.append(reinterpret_cast<const char *>(d + at), length);
        // Several segments of the same role add up, so a binary portion split over three type 2
        // segments gives one binary_length.
        size_t *counter = role == 1 ? &out->clear_length : role == 2 ? &out->binary_length : &out->trailer_length;
        *counter += length;
        at += length;
    }
    // Reaching the end marker in phase 0 or 1 means no binary segment was seen.
    if (phase != 3)
        return phase == 2 ? "no trailer segment" : "no binary segment";
    // The clear text must open with "%!" and contain "eexec", so a PFB-framed file holding
    // something else is refused.
    if (!starts_program(reinterpret_cast<const unsigned char *>(bytes.data()), out->clear_length) ||
        find_first(reinterpret_cast<const unsigned char *>(bytes.data()), 0, out->clear_length, "eexec") ==
            out->clear_length)
        return "clear text is no Type 1 font header";
    return nullptr;
}

// A text font file: clear text up to "currentfile eexec" and its line end,
// the encrypted portion either in hexadecimal (PFA) or in binary form, then
// the trailer of zeros and cleartomark.  Text lines are passed on with LF
// ends; hexadecimal digits become the bytes they stand for.
const char *parse_text_program(const unsigned char *d, size_t n, pdfw_type1_program *out)
{
    if (!starts_program(d, n))
        return "not a Type 1 font program";
    size_t eexec = find_first(d, 0, n, "currentfile eexec");
    if (eexec == n)
        return "no encrypted portion (currentfile eexec)";
    // 17 is the length of "currentfile eexec". Spaces or tabs after it, then at most one line end
    // (CR, LF or CR LF), still belong to the clear text.
    size_t body = eexec + 17;
    while (body < n && (d[body] == ' ' || d[body] == '\t'))
        ++body;
    if (body < n && d[body] == '\r')
        ++body;
    if (body < n && d[body] == '\n')
        ++body;
    size_t mark = find_last(d, body, n, "cleartomark");
    if (mark == n)
        return "no trailer (cleartomark)";
    // The encrypted portion is taken as hexadecimal when its first four bytes are hex digits.
    // Failing that, the check is repeated after leading blanks, but only if there were any, so
    // binary data that happens to begin with blanks is not read as hex.
    bool hex = mark - body >= 4;
    for (size_t i = body; hex && i < body + 4; ++i)
        hex = HexDigitValue(d[i]) >= 0;
    size_t lead = body;
    if (!hex) {
        // Leading blank lines before hexadecimal digits.
        while (lead < mark && is_blank(d[lead]))
            ++lead;
        hex = lead > body && mark - lead >= 4;
        for (size_t i = lead; hex && i < lead + 4; ++i)
            hex = HexDigitValue(d[i]) >= 0;
    }
    // The trailer: the zeros and blanks before cleartomark.
    size_t trailer = mark;
    // Walks back from cleartomark over the zeros and blanks of the trailer. In hex form this can
    // also take trailing "0" digits of the last data line, which the next step gives back.
    while (trailer > body && (d[trailer - 1] == '0' || is_blank(d[trailer - 1])))
        --trailer;
    if (hex) {
        // A line partly of zeros belongs to the digits: the trailer starts
        // on the next line.
        while (trailer < mark && d[trailer] != '\r' && d[trailer] != '\n')
            ++trailer;
        while (trailer < mark && (d[trailer] == '\r' || d[trailer] == '\n'))
            ++trailer;
    } else {
        while (trailer < mark && is_blank(d[trailer]))
            ++trailer;
    }
    // The clear text is the first part of the output, so its converted length is exactly the size
    // of bytes so far.
    append_lf_lines(out->bytes, d, body);
    out->clear_length = out->bytes.size();
    if (hex) {
        // pending holds the high nibble until its partner arrives; blanks between digits,
        // including line ends, are skipped. "A3" becomes byte 0xA3.
        int pending = -1;
        for (size_t i = body; i < trailer; ++i) {
            if (is_blank(d[i]))
                continue;
            int v = HexDigitValue(d[i]);
            if (v < 0)
                return "bad hexadecimal digit in the encrypted portion";
            if (pending < 0) {
                pending = v;
            } else {
                out->bytes += static_cast<char>(pending << 4 | v);
                pending = -1;
            }
        }
        if (pending >= 0)
            return "odd number of hexadecimal digits in the encrypted portion";
    } else {
        out->bytes.append(reinterpret_cast<const char *>(d + body), trailer - body);
    }
    out->binary_length = out->bytes.size() - out->clear_length;
    // Fewer than four encrypted bytes is treated as no encrypted portion at all.
    if (out->binary_length < 4)
        return "empty encrypted portion";
    append_lf_lines(out->bytes, d + trailer, n - trailer);
    out->trailer_length = out->bytes.size() - out->clear_length - out->binary_length;
    return nullptr;
}

// Copies the font program into stream object `object`.
void write_font_file(pdfw_context *ctx, const pdfw_type1_program &program, int object)
{
    // The four lengths are indirect objects because /Length is known only after the data is
    // copied. They are allocated before the stream object opens, and each is written with its
    // value after endobj.
    int length = pdfw_alloc_object_number(ctx);
    int length1 = pdfw_alloc_object_number(ctx);
    int length2 = pdfw_alloc_object_number(ctx);
    int length3 = pdfw_alloc_object_number(ctx);
    if (!pdfw_begin_object(ctx, object))
        return;
    pdfw_puts(ctx, " <<");
    // With hex output the stream carries /ASCIIHexDecode, so readers get back the raw program
    // bytes that Length1 to Length3 count.
    if (ctx->hex_font_files)
        pdfw_puts(ctx, "/Filter /ASCIIHexDecode ");
    pdfw_printf(ctx, "/Length %ld 0 R ", pdfw_written(ctx, length));
    pdfw_printf(ctx, "/Length1 %ld 0 R ", pdfw_written(ctx, length1));
    pdfw_printf(ctx, "/Length2 %ld 0 R ", pdfw_written(ctx, length2));
    pdfw_printf(ctx, "/Length3 %ld 0 R ", pdfw_written(ctx, length3));
    pdfw_puts(ctx, ">> ");
    // CR LF after the keyword, as in every stream of the writer: a lone CR
    // is not a valid end of line there.
    pdfw_puts(ctx, " stream\r\n");
    int64_t start = pdfw_tell(ctx);

    pdfw_data_source source;
    memset(&source, 0, sizeof source);
    pdfw_memory_source_setup(&source, program.bytes.data(), program.bytes.size());
    if (ctx->hex_font_files) {
        // Not compressed; encrypted with the object when the document is.
        int level = ctx->compression;
        // Compression is switched off only while the compression stage is begun, then restored for
        // the objects that follow, so the hex data is not compressed but still passes through the
        // stage that encrypts it with this object.
        ctx->compression = 0;
        pdfw_begin_compression(ctx, object, 0);
        ctx->compression = level;
        pdfw_copy_source_hex(ctx, &source);
        pdfw_end_compression(ctx);
    } else {
        pdfw_copy_source_encrypted(ctx, &source, object, 0);
    }
    // /Length counts the bytes actually put into the file, which in hex form is about twice the
    // program size. Length1 to Length3 count the clear, binary and trailer parts of the program
    // itself.
    int64_t bytes = pdfw_tell(ctx) - start;
    pdfw_puts(ctx, "\rendstream ");
    pdfw_puts(ctx, "endobj ");
    const long values[4] = {static_cast<long>(bytes), static_cast<long>(program.clear_length),
                            static_cast<long>(program.binary_length), static_cast<long>(program.trailer_length)};
    const int numbers[4] = {length, length1, length2, length3};
    for (int i = 0; i < 4; ++i)
        if (pdfw_begin_object(ctx, numbers[i]))
            pdfw_printf(ctx, "%ld endobj ", values[i]);
}

// Reads and parses the font file of an embedded Type 1 font; false (with a
// report) when it cannot be read or does not parse completely.
bool read_font_program(pdfw_context *ctx, const pdfw_font *font, pdfw_type1_program *program)
{
    if (!font->font_file) {
        pdfw_report(ctx, PDFW_REPORT_FILE, "no font file for %s", font->name ? font->name : "");
        return false;
    }
    FILE *f = fopen(font->font_file, "rb");
    if (!f) {
        pdfw_report(ctx, PDFW_REPORT_FILE, "cannot open font file %s", font->font_file);
        return false;
    }
    std::string data;
    long size = -1;
    // A failing fseek or ftell leaves size at -1, which is reported as "cannot be read".
    if (fseek(f, 0, SEEK_END) == 0)
        size = ftell(f);
    bool read = size >= 0 && size <= kMaxType1File && fseek(f, 0, SEEK_SET) == 0;
    if (read) {
        data.resize(static_cast<size_t>(size));
        // For an empty file nothing is read and the comparison holds, so the parser reports "empty
        // file".
        read = fread(&data[0], 1, data.size(), f) == data.size();
    }
    fclose(f);
    const char *why = nullptr;
    if (!read)
        why = size > kMaxType1File ? "too large for a Type 1 font" : "cannot be read";
    else
        why = pdfw_parse_type1_program(reinterpret_cast<const unsigned char *>(data.data()), data.size(), program);
    if (why) {
        pdfw_report(ctx, PDFW_REPORT_FILE, "font file %s: %s; the font is written without its program", font->font_file,
                    why);
        return false;
    }
    return true;
}

void write_gdi_font(pdfw_context *ctx, int index)
{
    // TrueType and compact fonts are written only through the hook in the context; without one the
    // font's object is never written and an internal report is made.
    if (ctx->write_gdi_font) {
        ctx->write_gdi_font(ctx, index);
        return;
    }
    const pdfw_font &font = ctx->fonts[index];
    pdfw_report(ctx, PDFW_REPORT_INTERNAL, "no writer for font %s of kind %d", font.name ? font.name : "", font.kind);
}

}  // namespace

// ---- page resources ----------------------------------------------------------

static const pdfw_page_resource_kind kFontResources = {"Font", "/Font <<", any_used, used_entries, clear_used};

// Fonts plug into the shared page-resource machinery through kFontResources: its key "Font", the
// opening "/Font <<" and the three callbacks above. The functions below only pass it on.
void pdfw_write_page_font_resources(pdfw_context *ctx) { pdfw_write_page_kind_resources(ctx, kFontResources); }

// Merges this page's font entries into an existing resource dictionary of the given length; the
// result and its length come back through merged and merged_length.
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
    // Runs at close, after all pages, so used_in_document holds its final value for every font.
    if (!pdfw_live(ctx) || !ctx->fonts)
        return;
    for (int i = 0; i < ctx->font_count; ++i) {
        // A font that no page selected is referred to by nothing: its
        // object (and its program) are left out.
        if (!ctx->fonts[i].used_in_document)
            continue;
        // The font's object number was allocated earlier; each writer below fills in the object
        // that the pages already point at.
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
    // A font without a name is skipped silently. One without an object number is reported, because
    // pages may refer to it.
    pdfw_font *font = pdfw_font_at(ctx, index);
    if (!font || !font->name)
        return;
    if (font->object <= 0) {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "font %d has no object number", index);
        return;
    }
    const pdfw_encoding *encoding = nullptr;

    // A standard font that is not embedded gets only Type, Subtype, Encoding and BaseFont: no
    // widths, no descriptor, no program.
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

    // The program is embedded only when it parses completely; otherwise the
    // dictionary and descriptor are written without it, so that the pages
    // that use the font stay readable.
    pdfw_type1_program program;
    // A read or parse failure is reported by read_font_program; the font is then written as if
    // embedding were off.
    bool embedded = font->embed && read_font_program(ctx, font, &program);

    if (!pdfw_begin_object(ctx, font->object))
        return;
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx, "/Type /Font ");
    pdfw_puts(ctx, font->kind == PDFW_FONT_MMTYPE1 ? "/Subtype /MMType1 " : "/Subtype /Type1 ");
    pdfw_puts(ctx, "/FirstChar 0 ");
    pdfw_puts(ctx, "/LastChar 255 ");
    pdfw_puts(ctx, "/Widths[ ");
    // The 256 widths for codes 0 to 255 are written in 16 groups of 16, matching FirstChar 0 and
    // LastChar 255.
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
    // The descriptor number is allocated while the font dictionary is open because the dictionary
    // must refer to it. The descriptor itself is written only after this object's endobj.
    int descriptor = pdfw_alloc_object_number(ctx);
    pdfw_printf(ctx, "/FontDescriptor %ld 0 R ", pdfw_written(ctx, descriptor));
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");

    int font_file = embedded ? pdfw_alloc_object_number(ctx) : -1;
    // A zero from the allocator means no number was available. -1 makes the descriptor leave out
    // /FontFile and skips the stream.
    if (font_file == 0)
        font_file = -1;
    // Written after the font dictionary: descriptor, then the encoding, then the font file stream.
    // Each object is finished before the next one begins.
    pdfw_write_font_descriptor(ctx, font, descriptor, font_file);
    if (encoding_object)
        pdfw_write_encoding_object(ctx, encoding, encoding_object);
    if (font_file > 0)
        write_font_file(ctx, program, font_file);
    if (ctx->flush_flags & PDFW_FLUSH_FONT_FILE)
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
    // Without an encoding name the font uses Identity-H. The same name ends BaseFont
    // ("name-Identity-H") and is written as /Encoding.
    const char *cmap = font->encoding_name ? font->encoding_name : "Identity-H";
    int collection = font->collection;
    // Values above PDFW_CID_KOREA1 are reported. They are replaced by PDFW_CID_IDENTITY only when
    // they would fall outside PDFW_CID_ORDERINGS, so the table index below always stays in range.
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
    // The Type 0 font has a single descendant, a CIDFontType0 object written right after it; that
    // descendant in turn refers to the descriptor.
    int descendant = pdfw_alloc_object_number(ctx);
    pdfw_printf(ctx, "/DescendantFonts[%ld 0 R] ", pdfw_written(ctx, descendant));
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
    pdfw_printf(ctx, "/FontDescriptor %ld 0 R ", pdfw_written(ctx, descriptor));
    // The strings of CIDSystemInfo lie inside the descendant object, so its written number is
    // passed to pdfw_write_string together with generation 0.
    int written = static_cast<int>(pdfw_written(ctx, descendant));
    pdfw_puts(ctx, "/CIDSystemInfo<</Registry");
    pdfw_write_string(ctx, written, 0, PDFW_CID_REGISTRY, strlen(PDFW_CID_REGISTRY), PDFW_STRING_TEXT);
    pdfw_puts(ctx, "/Ordering");
    pdfw_write_string(ctx, written, 0, ordering.ordering, strlen(ordering.ordering), PDFW_STRING_TEXT);
    pdfw_printf(ctx, "/Supplement %d>> ", ordering.supplement);
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");
    // A CID font gets no font file: -1 leaves /FontFile out of its descriptor.
    pdfw_write_font_descriptor(ctx, font, descriptor, -1);
}

void pdfw_write_font_descriptor(pdfw_context *ctx, const pdfw_font *font, int descriptor, int font_file)
{
    // Returns without writing when the output is not live, the font is missing, or the number is
    // not positive. A caller that already refers to this number is left with a reference to no
    // object.
    if (!pdfw_live(ctx) || !font || descriptor <= 0 || !pdfw_begin_object(ctx, descriptor))
        return;
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx, "/Type /FontDescriptor ");
    pdfw_printf(ctx, "/Ascent %d ", font->ascent);
    pdfw_printf(ctx, "/CapHeight %d ", font->cap_height);
    pdfw_printf(ctx, "/Descent %d ", font->descent);
    pdfw_printf(ctx, "/Flags %ld ", static_cast<long>(font->flags));
    // The box is stored as floats and written as integers truncated toward zero; for example,
    // -166.7 becomes -166.
    pdfw_printf(ctx, "/FontBBox[%d %d %d %d] ", truncated(font->bbox[0]), truncated(font->bbox[1]),
                truncated(font->bbox[2]), truncated(font->bbox[3]));
    pdfw_puts(ctx, "/FontName /");
    const char *name = font->name ? font->name : "";
    // CID font names may already hold "#xx" escapes, which write_written_name keeps. Other names
    // are escaped in full by pdfw_write_name.
    if (font->kind == PDFW_FONT_CIDFONT)
        write_written_name(ctx, name);
    else
        pdfw_write_name(ctx, name, strlen(name));
    pdfw_puts(ctx, " ");
    pdfw_printf(ctx, "/ItalicAngle %d ", truncated(font->italic_angle));
    pdfw_printf(ctx, "/StemV %d ", font->stem_v);
    // StemH and XHeight are optional and written only when positive; StemV is always written.
    if (font->stem_h > 0)
        pdfw_printf(ctx, "/StemH %d ", font->stem_h);
    if (font->x_height > 0)
        pdfw_printf(ctx, "/XHeight %d ", font->x_height);
    if (font_file > 0) {
        // The key depends on the program format: Type 1 and MMType1 use FontFile, compact fonts
        // FontFile3, TrueType FontFile2. Any other kind with a font file is reported and gets no
        // key.
        switch (font->kind) {
        case PDFW_FONT_TYPE1:
        case PDFW_FONT_MMTYPE1:
            pdfw_printf(ctx, "/FontFile %ld 0 R ", pdfw_written(ctx, font_file));
            break;
        case PDFW_FONT_TYPE1C:
            pdfw_printf(ctx, "/FontFile3 %ld 0 R ", pdfw_written(ctx, font_file));
            break;
        case PDFW_FONT_TRUETYPE:
            pdfw_printf(ctx, "/FontFile2 %ld 0 R ", pdfw_written(ctx, font_file));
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
    // One run starting at code 0 names all 256 glyphs, so every code is defined explicitly; a
    // missing or empty glyph name becomes .notdef.
    pdfw_puts(ctx, "/Differences[0 ");
    for (int code = 0; code < 256; ++code) {
        const char *glyph = pdfw_encoding_glyph(encoding, code);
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
    if (ctx->flush_flags & PDFW_FLUSH_FONT_FILE)
        pdfw_flush(ctx);
}

// The computed bits are OR'd into font->flags, so this never clears a bit that was set earlier.
void pdfw_set_font_flags(pdfw_context *ctx, pdfw_font *font)
{
    (void)ctx;
    // Only font kinds whose values lie between PDFW_FONT_TYPE1 and PDFW_FONT_MMTYPE1 get flags
    // here.
    if (!font || font->kind < PDFW_FONT_TYPE1 || font->kind > PDFW_FONT_MMTYPE1)
        return;
    int flags = 0;
    if (font->fixed_pitch)
        flags |= PDFW_FONT_FIXED_PITCH;
    // Only the encoding name "AdobeStandardEncoding" makes a font nonsymbolic; any other name, or
    // none, makes it symbolic.
    if (font->encoding_name && strcmp(font->encoding_name, "AdobeStandardEncoding") == 0)
        flags |= PDFW_FONT_NONSYMBOLIC;
    else
        flags |= PDFW_FONT_SYMBOLIC;
    if (font->italic_angle < 0)
        flags |= PDFW_FONT_ITALIC;
    const char *name = font->name ? font->name : "";
    size_t n = strlen(name);
    // Bit 0x20000 is set when the name contains "Caps" or ends in "SC", as in "Garamond-SC"; the
    // length check keeps the suffix test inside the string.
    if (strstr(name, "Caps") || (n >= 2 && strcmp(name + n - 2, "SC") == 0))
        flags |= 0x20000;
    // A name containing "Bold", or a StemV above 135 (for example 140), sets the force-bold flag.
    if (strstr(name, "Bold") || font->stem_v > 135)
        flags |= PDFW_FONT_FORCE_BOLD;
    font->flags |= flags;
}

// ---- Type 1 font programs -------------------------------------------------------

const char *pdfw_parse_type1_program(const unsigned char *data, size_t size, pdfw_type1_program *program)
{
    if (!program)
        return "no program";
    // The output is reset first, so lengths from an earlier parse never add to this one.
    program->bytes.clear();
    program->clear_length = program->binary_length = program->trailer_length = 0;
    if (!data || size == 0)
        return "empty file";
    // A first byte of 0x80 marks PFB segment framing; any other start is parsed as a text font
    // file.
    const char *why = data[0] == 0x80 ? parse_pfb(data, size, program) : parse_text_program(data, size, program);
    // On failure the partial output is discarded, so a caller never sees half a program.
    if (why) {
        program->bytes.clear();
        program->clear_length = program->binary_length = program->trailer_length = 0;
    }
    return why;
}

// ---- module ------------------------------------------------------------------

const pdfw_module pdfw_fontres_module = {
    "fontres",
    nullptr,  // reset
    nullptr,  // page_begin
    nullptr,  // page_end
    nullptr,  // page_entries
    nullptr,  // page_objects
    pdfw_write_page_font_resources,  // page_resources
    nullptr,  // page_done
    pdfw_write_fonts,  // close_objects
    nullptr,  // catalog_entries
    nullptr,  // after_catalog
    nullptr,  // final_objects
    nullptr,  // free_tables
};

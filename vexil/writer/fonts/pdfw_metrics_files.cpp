// Font metrics files: the AFM reader (Adobe Font Metrics, text) and the PFM
// reader (Windows printer font metrics, binary).  Both fill a record of the
// font table; the font lookup reaches them through the "FontAFM" and
// "FontPFM" resources.  The files are untrusted: every value is range
// checked, words and lines are cut at a fixed length, and nothing is read
// past the end of the data.

#include "pdfw_metrics.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "pdfw_fontres.h"
#include "pdfw_internal.h"

// Looked up by halving in pdfw_afm_keyword, so a new keyword goes in byte order, at the index its
// AfmKeyword code gives; the static_assert below checks only that the counts agree.
const char *const PDFW_AFM_KEYWORDS[PDFW_AFM_KEYWORD_COUNT] = {
    "Ascender",
    "B",
    "C",
    "CC",
    "CapHeight",
    "CharWidth",
    "Characters",
    "CharacterSet",
    "Comment",
    "Descender",
    "EncodingScheme",
    "EndCharMetrics",
    "EndComposites",
    "EndFontMetrics",
    "EndKernData",
    "EndKernPairs",
    "EndTrackKern",
    "FamilyName",
    "FontBBox",
    "FontName",
    "FullName",
    "IsFixedPitch",
    "ItalicAngle",
    "KP",
    "KPX",
    "L",
    "N",
    "Notice",
    "PCC",
    "StartCharMetrics",
    "StartComposites",
    "StartFontMetrics",
    "StartKernData",
    "StartKernPairs",
    "StartTrackKern",
    "StdHW",
    "StdVW",
    "TrackKern",
    "UnderlinePosition",
    "UnderlineThickness",
    "Version",
    "W",
    "WX",
    "Weight",
    "XHeight",
};

namespace {

// Keyword codes (indexes into PDFW_AFM_KEYWORDS).
enum AfmKeyword {
    // The order here must equal the table's order, because a code is used directly as an index
    // into PDFW_AFM_KEYWORDS.
    kAscender,
    kB,
    kC,
    kCC,
    kCapHeight,
    kCharWidth,
    kCharacters,
    kCharacterSet,
    kComment,
    kDescender,
    kEncodingScheme,
    kEndCharMetrics,
    kEndComposites,
    kEndFontMetrics,
    kEndKernData,
    kEndKernPairs,
    kEndTrackKern,
    kFamilyName,
    kFontBBox,
    kFontName,
    kFullName,
    kIsFixedPitch,
    kItalicAngle,
    kKP,
    kKPX,
    kL,
    kN,
    kNotice,
    kPCC,
    kStartCharMetrics,
    kStartComposites,
    kStartFontMetrics,
    kStartKernData,
    kStartKernPairs,
    kStartTrackKern,
    kStdHW,
    kStdVW,
    kTrackKern,
    kUnderlinePosition,
    kUnderlineThickness,
    kVersion,
    kW,
    kWX,
    kWeight,
    kXHeight,
    // One past the last keyword: the code for any word that is not in the table.
    kUnknown
};
static_assert(kUnknown == PDFW_AFM_KEYWORD_COUNT, "keyword table and codes disagree");

// Reals taken from metrics files are kept within this magnitude, so that
// the writers' conversions to integers stay defined.
const double kRealLimit = 1.0e7;

// These characters end a word and are left in the stream. In "C 32 ; WX 250" the ';' ends "32" and
// is skipped when the next word starts.
bool word_break(int c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';'; }

// These characters are skipped only before a word starts. A comma is not a break inside a word, so
// "1,2" is read as one word.
bool word_skip(int c) { return word_break(c) || c == ','; }

// Integer value of a word, as atoi reads it (leading digits, optional sign),
// clamped to the int range; 0 when there is no number.
int word_int(const char *word)
{
    char *end = nullptr;
    // Read as long long so that values beyond int can be clamped. "3000000000" gives INT_MAX,
    // "-12abc" gives -12 and "abc" gives 0.
    long long v = strtoll(word, &end, 10);
    if (end == word)
        return 0;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// Real value of a word, 0 when there is none or it is not finite; clamped
// to +-kRealLimit.
float word_real(const char *word)
{
    char *end = nullptr;
    // "1e9" is clamped to 1.0e7, "nan" and "inf" give 0, and "-3.5" is kept.
    double v = strtod(word, &end);
    if (end == word || !isfinite(v))
        return 0.0f;
    if (v > kRealLimit)
        v = kRealLimit;
    if (v < -kRealLimit)
        v = -kRealLimit;
    return static_cast<float>(v);
}

// Replaces an owned text with a copy of text; false when out of memory (the
// old text then stays).
bool set_text(pdfw_context *ctx, char **field, const char *text)
{
    // The copy is made before the old text is freed, so a failed allocation leaves the field
    // unchanged.
    char *copy = pdfw_copy_text(ctx, text);
    if (!copy)
        return false;
    pdfw_free(ctx, *field);
    *field = copy;
    return true;
}

// ---- AFM ------------------------------------------------------------------------

// Word and line reader state of one AFM file.
struct AfmReader {
    pdfw_context *ctx;
    FILE *file;
    pdfw_font *font;
    // Each call to next or arg overwrites word, so a keyword's argument must be used before the
    // next read.
    char word[PDFW_AFM_WORD_MAX + 1];
    // Holds rest-of-line values for Comment, FullName, Notice, Version, FamilyName and Weight.
    char line[PDFW_AFM_WORD_MAX + 1];
    // Weight is copied here because line is reused by any later rest-of-line keyword before the
    // stem is worked out.
    char weight[PDFW_AFM_WORD_MAX + 1];
    bool has_weight;
    // has_encoding decides whether FontSpecific is set at the end. out_of_memory turns a parse
    // that otherwise ended well into a failure.
    bool has_encoding;
    bool out_of_memory;

    // Next word and its keyword code; false at the end of the file.
    bool next(int *code)
    {
        // For "C 32 ; WX 250" four calls give kC, then the word "32" with code kUnknown, then kWX,
        // then "250".
        if (pdfw_afm_read_word(file, word, sizeof word) < 0)
            return false;
        *code = pdfw_afm_keyword(word);
        return true;
    }
    // Next word as an argument; false at the end of the file.
    bool arg() { return pdfw_afm_read_word(file, word, sizeof word) >= 0; }
    bool arg_int(int *value)
    {
        if (!arg())
            return false;
        *value = word_int(word);
        return true;
    }
    bool arg_real(float *value)
    {
        if (!arg())
            return false;
        *value = word_real(word);
        return true;
    }
    bool rest_of_line() { return pdfw_afm_read_line(file, line, sizeof line) >= 0; }
};

// kHeaderEof also covers a keyword whose arguments run into the end of the file.
enum HeaderEnd { kHeaderEof, kHeaderMetrics, kHeaderEndFont };

// StemV from a Weight line, for files without StdVW.
int stem_from_weight(const char *weight)
{
    // Names are compared exactly. "Bold " matches only because pdfw_afm_read_line trims trailing
    // blanks. "Medium", "Regular" or no Weight line give 109.
    static const struct {
        const char *name;
        int stem;
    } table[] = {{"Light", 71}, {"SemiBold", 135}, {"Bold", 165}, {"ExtraBold", 201}, {"Black", 241}};
    if (weight)
        for (const auto &entry : table)
            if (strcmp(weight, entry.name) == 0)
                return entry.stem;
    return 109;
}

// Reads keywords until StartCharMetrics or EndFontMetrics and stores header values straight into
// the font record. Unhandled keywords are passed over one word at a time, so their arguments are
// read as ordinary words and ignored. An allocation failure only sets out_of_memory and reading
// goes on.
HeaderEnd read_afm_header(AfmReader &r)
{
    pdfw_font *font = r.font;
    int code;
    while (r.next(&code)) {
        bool ok = true;
        switch (code) {
        case kAscender:
            ok = r.arg_int(&font->ascent);
            break;
        case kCapHeight:
            ok = r.arg_int(&font->cap_height);
            break;
        case kDescender:
            ok = r.arg_int(&font->descent);
            break;
        case kXHeight:
            ok = r.arg_int(&font->x_height);
            break;
        case kStdHW:
            ok = r.arg_int(&font->stem_h);
            break;
        case kStdVW:
            ok = r.arg_int(&font->stem_v);
            break;
        case kUnderlinePosition:
            ok = r.arg_int(&font->underline_position);
            break;
        case kUnderlineThickness:
            ok = r.arg_int(&font->underline_thickness);
            break;
        case kItalicAngle:
            ok = r.arg_real(&font->italic_angle);
            break;
        case kFontBBox:
            for (int i = 0; i < 4 && ok; ++i)
                ok = r.arg_real(&font->bbox[i]);
            break;
        case kFontName:
            ok = r.arg();
            if (ok && !set_text(r.ctx, &font->name, r.word))
                r.out_of_memory = true;
            break;
        case kEncodingScheme:
            ok = r.arg();
            if (ok) {
                // Only the exact name StandardEncoding is renamed; any other scheme is stored as
                // written.
                const char *scheme = strcmp(r.word, "StandardEncoding") == 0 ? "AdobeStandardEncoding" : r.word;
                if (set_text(r.ctx, &font->encoding_name, scheme))
                    r.has_encoding = true;
                else
                    r.out_of_memory = true;
            }
            break;
        case kIsFixedPitch:
            ok = r.arg();
            if (ok)
                font->fixed_pitch = strcmp(r.word, "false") != 0;
            break;
        case kCharWidth:
            // CharWidth carries two numbers. Both are consumed and dropped; only the fact of a
            // common width is kept.
            ok = r.arg() && r.arg();
            font->fixed_pitch = 1;
            break;
        case kCharacters:
        case kCharacterSet:
        case kStartFontMetrics:
            ok = r.arg();
            break;
        case kComment:
        case kFullName:
        case kNotice:
        case kVersion:
            ok = r.rest_of_line();
            break;
        case kFamilyName:
            ok = r.rest_of_line();
            if (ok) {
                size_t n = strlen(r.line);
                // The family needs at least one character before " MM": "Sample MM" sets the
                // multiple master kind, but a family of just " MM" does not.
                if (n > 3 && strcmp(r.line + n - 3, " MM") == 0)
                    font->kind = PDFW_FONT_MMTYPE1;
            }
            break;
        case kWeight:
            ok = r.rest_of_line();
            if (ok) {
                // The whole buffer is copied. Both buffers are PDFW_AFM_WORD_MAX + 1 bytes, so the
                // terminated text always fits.
                memcpy(r.weight, r.line, sizeof r.weight);
                r.has_weight = true;
            }
            break;
        case kStartCharMetrics:
            return kHeaderMetrics;
        case kEndFontMetrics:
            return kHeaderEndFont;
        default:
            break;  // any other word is skipped
        }
        if (!ok)
            return kHeaderEof;
    }
    return kHeaderEof;
}

// Gives the record room for metric number index (records are made as the
// "C" lines come, up to the count the file declared).
bool metric_room(AfmReader &r, int index, int *capacity)
{
    pdfw_font *font = r.font;
    if (index < *capacity)
        return true;
    // The capacity grows 0 → 256 → 512 → 1024 and so on. It is capped at the largest record count
    // whose byte size still fits in an int.
    long long wanted = *capacity ? static_cast<long long>(*capacity) * 2 : 256;
    if (wanted > INT_MAX / static_cast<long long>(sizeof(pdfw_char_metric)))
        wanted = INT_MAX / static_cast<long long>(sizeof(pdfw_char_metric));
    // An index at or past the cap fails without setting out_of_memory, so read_afm_metrics just
    // returns 0.
    if (wanted <= index)
        return false;
    // The old capacity is passed so existing records are kept. On failure the old array stays in
    // font->metrics.
    void *grown = pdfw_grow_array(r.ctx, font->metrics, static_cast<size_t>(*capacity), static_cast<size_t>(wanted),
                                  sizeof(pdfw_char_metric));
    if (!grown) {
        r.out_of_memory = true;
        return false;
    }
    font->metrics = static_cast<pdfw_char_metric *>(grown);
    *capacity = static_cast<int>(wanted);
    return true;
}

// Reads the character metrics after "StartCharMetrics".  Returns 1 when the
// section ended well (go on), 2 when "EndFontMetrics" ended the file, 0 on
// failure.
// An "L" entry: the successor and the ligature, appended to the current
// character's list (one before the first "C" is not known).  False when
// the entry's words are missing.
bool read_ligature(AfmReader &r, pdfw_char_metric *current, bool *unknown)
{
    if (!r.arg())
        return false;
    char *successor = pdfw_copy_text(r.ctx, r.word);
    bool ok = r.arg();
    char *ligature = ok ? pdfw_copy_text(r.ctx, r.word) : nullptr;
    pdfw_ligature *entry =
        ok && current ? static_cast<pdfw_ligature *>(pdfw_zalloc(r.ctx, sizeof(pdfw_ligature))) : nullptr;
    // An "L" before any "C" still consumes both words, but only marks the section unknown. When
    // any allocation fails, all three pieces are freed and the entry is dropped.
    if (entry && successor && ligature) {
        entry->successor = successor;
        entry->ligature = ligature;
        // Appended at the tail so a character's ligatures keep the file's order.
        pdfw_ligature **tail = &current->ligatures;
        while (*tail)
            tail = &(*tail)->next;
        *tail = entry;
    } else {
        if (ok && current)
            r.out_of_memory = true;
        if (ok && !current)
            *unknown = true;
        pdfw_free(r.ctx, successor);
        pdfw_free(r.ctx, ligature);
        pdfw_free(r.ctx, entry);
    }
    // The result says only whether both words were present; memory failures are reported through
    // r.out_of_memory.
    return ok;
}

// The first argument is the declared count, and a non-numeric count reads as 0. After
// "StartCharMetrics 2", two "C" lines and then EndCharMetrics give 1, while a third "C" gives 0.
int read_afm_metrics(AfmReader &r)
{
    pdfw_font *font = r.font;
    if (!r.arg())
        return 0;
    int declared = word_int(r.word);
    if (declared < 0)
        return 0;
    int capacity = 0;
    int seen = 0;  // number of "C" read
    bool unknown = false;
    pdfw_char_metric *current = nullptr;
    int code;
    while (r.next(&code)) {
        bool ok = true;
        switch (code) {
        case kC: {
            // A "C" beyond the declared count fails the whole section instead of growing the array
            // further.
            if (seen >= declared || !metric_room(r, seen, &capacity))
                return 0;
            current = &font->metrics[seen];
            current->code = 0;
            ++seen;
            // metric_count is raised before the code is read. A record cut short by the end of the
            // file still counts, with whatever fields were set.
            font->metric_count = seen;
            ok = r.arg_int(&current->code);
            break;
        }
        case kWX:
            if (current) {
                ok = r.arg_int(&current->wx);
            } else {
                unknown = true;  // before the first "C"
                ok = r.arg();
            }
            break;
        case kW:
            if (current) {
                ok = r.arg_int(&current->wx) && r.arg_int(&current->wy);
            } else {
                unknown = true;
                ok = r.arg() && r.arg();
            }
            break;
        case kN:
            ok = r.arg();
            if (ok && current) {
                if (!set_text(r.ctx, &current->name, r.word))
                    r.out_of_memory = true;
            } else if (ok) {
                unknown = true;
            }
            break;
        case kB:
            if (current) {
                for (int i = 0; i < 4 && ok; ++i) {
                    int v = 0;
                    ok = r.arg_int(&v);
                    // B values are read as integers and then stored as floats, so "-10.5" is kept
                    // as -10.
                    current->bbox[i] = static_cast<float>(v);
                }
            } else {
                unknown = true;
                ok = r.arg() && r.arg() && r.arg() && r.arg();
            }
            break;
        case kL:
            ok = read_ligature(r, current, &unknown);
            break;
        case kComment:
            ok = r.rest_of_line();
            break;
        case kEndFontMetrics:
            return 2;
        case kEndCharMetrics:
            // Unknown words, or a count different from the declared one, fail the section even
            // though it was read to its end. EndFontMetrics above returns 2 without these checks.
            return unknown || seen != declared ? 0 : 1;
        default:
            // Any other word, KP, KPX and CC among them, makes EndCharMetrics fail later.
            unknown = true;
            break;
        }
        if (!ok)
            return 0;
    }
    return 0;
}

// Reads one kerning or composites section to its end word, keeping nothing.
// Returns 1 at its end, 2 when "EndFontMetrics" ended the file, 0 at the end
// of the file.
int skip_afm_section(AfmReader &r, int end1, int end2)
{
    // The first word after the start keyword is the entry count, and it is not checked.
    if (!r.arg())
        return 0;  // the count
    int code;
    while (r.next(&code)) {
        // end2 lets "EndKernData" close a pairs or track section that lacks its own end word.
        if (code == end1 || code == end2)
            return 1;
        if (code == kEndFontMetrics)
            return 2;
        // Comment lines are skipped whole, so words inside them cannot be taken for end keywords.
        if (code == kComment && !r.rest_of_line())
            return 0;
    }
    return 0;
}

// Everything after the character metrics, up to "EndFontMetrics".
bool read_afm_tail(AfmReader &r)
{
    // Kerning and composite sections are read to their end words and dropped; nothing after the
    // character metrics reaches the font record.
    int code;
    while (r.next(&code)) {
        int result = 1;
        switch (code) {
        case kEndFontMetrics:
            return true;
        case kStartKernPairs:
            result = skip_afm_section(r, kEndKernPairs, kEndKernData);
            break;
        case kStartTrackKern:
            result = skip_afm_section(r, kEndTrackKern, kEndKernData);
            break;
        case kStartComposites:
            result = skip_afm_section(r, kEndComposites, kEndComposites);
            break;
        case kComment:
            result = r.rest_of_line() ? 1 : 0;
            break;
        default:
            break;  // StartKernData, EndKernData and other words are passed over
        }
        // A 2 from a section means EndFontMetrics came inside it, which also counts as success.
        if (result == 2)
            return true;
        if (result == 0)
            return false;
    }
    // Reaching the end of the file before EndFontMetrics is a failure.
    return false;
}

// Base name of a path without its extension, for a font whose file gives no
// name.
char *name_from_path(pdfw_context *ctx, const char *path)
{
    // "/fonts/Times.afm" gives "Times", "C:Serif" gives "Serif" and "a\\b.c.pfm" gives "b.c".
    const char *base = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':')
            base = p + 1;
    const char *dot = strrchr(base, '.');
    // A leading dot is kept as part of the name, so ".afm" gives ".afm".
    size_t length = dot && dot != base ? static_cast<size_t>(dot - base) : strlen(base);
    // A path ending in a separator, such as "fonts/", gives "Untitled".
    if (length == 0)
        return pdfw_copy_text(ctx, "Untitled");
    return pdfw_copy_text(ctx, base, length);
}

// Gives a font without a name the requested name, or a name made from its
// file's name.  False when out of memory.
bool ensure_name(pdfw_context *ctx, pdfw_font *font, const char *name, const char *path)
{
    // A name already read from the file wins over the requested one; callers report a mismatch
    // before this call.
    if (font->name && font->name[0])
        return true;
    char *given = name && *name ? pdfw_copy_text(ctx, name) : name_from_path(ctx, path);
    if (!given)
        return false;
    pdfw_free(ctx, font->name);
    font->name = given;
    return true;
}

// Fills all 256 widths. Codes without a matching glyph get the width of the glyph named "space",
// or 250 when there is none.
void afm_widths(pdfw_context *ctx, pdfw_font *font, int encoding_index)
{
    int fallback = 250;
    for (int i = 0; i < font->metric_count; ++i) {
        const pdfw_char_metric &m = font->metrics[i];
        if (m.name && strcmp(m.name, "space") == 0) {
            // The first "space" glyph sets the fallback. With wx 278, every code not filled below
            // gets 278.
            fallback = m.wx;
            break;
        }
    }
    for (int code = 0; code < 256; ++code)
        font->widths[code] = fallback;

    // With an explicit encoding, widths follow glyph names. With the built-in one they follow the
    // codes given on the "C" lines.
    if (encoding_index != PDFW_ENC_BUILTIN) {
        const pdfw_encoding *encoding = pdfw_font_encoding(ctx, encoding_index);
        // An encoding index that resolves to nothing leaves all 256 widths at the fallback.
        if (!encoding)
            return;
        for (int code = 0; code < 256; ++code) {
            const char *glyph = pdfw_encoding_glyph(encoding, code);
            if (!glyph)
                continue;
            // A linear search for each code, so up to 256 × metric_count comparisons; the first
            // metric with the glyph name wins.
            for (int i = 0; i < font->metric_count; ++i) {
                const pdfw_char_metric &m = font->metrics[i];
                if (m.name && strcmp(m.name, glyph) == 0) {
                    font->widths[code] = m.wx;
                    break;
                }
            }
        }
        return;
    }
    for (int i = 0; i < font->metric_count; ++i) {
        const pdfw_char_metric &m = font->metrics[i];
        // Codes outside 0..255, such as -1 for unencoded glyphs, are skipped, and a later
        // duplicate code overwrites an earlier one.
        if (m.code >= 0 && m.code <= 255)
            font->widths[m.code] = m.wx;
    }
}

// ---- PFM ------------------------------------------------------------------------

// Largest PFM file read into memory; real files are a few kilobytes.
const long kPfmMaxSize = 1L << 20;

// These are little-endian readers with no bounds checks. Callers must first make sure that at plus
// the field's width fits in the data.
unsigned u8(const unsigned char *d, size_t at) { return d[at]; }
unsigned u16(const unsigned char *d, size_t at) { return d[at] | (static_cast<unsigned>(d[at + 1]) << 8); }
// Reads the two bytes as signed, so bytes 0xFF 0xFF give -1 rather than 65535.
int s16(const unsigned char *d, size_t at) { return static_cast<int16_t>(u16(d, at)); }
uint32_t u32(const unsigned char *d, size_t at)
{
    return d[at] | (static_cast<uint32_t>(d[at + 1]) << 8) | (static_cast<uint32_t>(d[at + 2]) << 16) |
        (static_cast<uint32_t>(d[at + 3]) << 24);
}

// Byte offsets of fixed fields. All of them end within kPfmDevice + kPfmDeviceLength bytes, so the
// single size check in pdfw_parse_pfm covers every read from them.
enum PfmField : size_t {
    kPfmVersion = 0,
    kPfmAscent = 74,
    kPfmItalic = 80,
    kPfmWeight = 83,
    kPfmCharSet = 85,
    kPfmPitchFamily = 90,
    kPfmMaxWidth = 93,
    kPfmFirstChar = 95,
    kPfmLastChar = 96,
    kPfmExtentTable = 123,
    kPfmDriverInfo = 139,
    kPfmCapHeight = 161,
    kPfmXHeight = 163,
    kPfmDescent = 167,
    kPfmSlant = 169,
    kPfmUnderlineOffset = 179,
    kPfmUnderlineWidth = 181,
    kPfmDevice = 199,
};
const size_t kPfmDeviceLength = 10;

// Reads a whole file of at most kPfmMaxSize bytes; null when it cannot be
// opened (*opened false) or read.
unsigned char *read_small_file(pdfw_context *ctx, const char *path, size_t *size, bool *opened, bool *too_big)
{
    *size = 0;
    *too_big = false;
    // opened lets the caller stay silent for a file that is missing or not regular, while still
    // reporting one that cannot be read.
    FILE *file = pdfw_open_regular_file(path, "rb");
    *opened = file != nullptr;
    if (!file)
        return nullptr;
    // The buffer doubles from 4096 up to kPfmMaxSize. Once a buffer of that size is full, the file
    // is refused as too big.
    size_t capacity = 4096, used = 0;
    unsigned char *data = static_cast<unsigned char *>(pdfw_alloc(ctx, capacity));
    while (data) {
        if (used == capacity) {
            if (capacity >= static_cast<size_t>(kPfmMaxSize)) {
                *too_big = true;
                pdfw_free(ctx, data);
                data = nullptr;
                break;
            }
            unsigned char *grown = static_cast<unsigned char *>(pdfw_realloc(ctx, data, capacity * 2));
            if (!grown) {
                pdfw_free(ctx, data);
                data = nullptr;
                break;
            }
            data = grown;
            capacity *= 2;
        }
        size_t n = fread(data + used, 1, capacity - used, file);
        used += n;
        // A zero-byte read ends the loop. On a stream error the data is dropped; otherwise it is
        // the end of the file.
        if (n == 0) {
            if (ferror(file)) {
                pdfw_free(ctx, data);
                data = nullptr;
            }
            break;
        }
    }
    fclose(file);
    *size = used;
    return data;
}

}  // namespace

// ---- AFM word and line reading ------------------------------------------------

int pdfw_afm_keyword(const char *word)
{
    // A null word is treated as no keyword.
    if (!word)
        return PDFW_AFM_KEYWORD_COUNT;
    int low = 0, high = PDFW_AFM_KEYWORD_COUNT - 1;
    while (low <= high) {
        int mid = (low + high) / 2;
        int cmp = strcmp(word, PDFW_AFM_KEYWORDS[mid]);
        if (cmp == 0)
            return mid;
        if (cmp < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    // The codes put "Characters" (6) before "CharacterSet" (7), against byte
    // order, so the search above misses "Characters"; it is found here.
    if (strcmp(word, PDFW_AFM_KEYWORDS[kCharacters]) == 0)
        return kCharacters;
    return PDFW_AFM_KEYWORD_COUNT;
}

int pdfw_afm_read_word(FILE *file, char *buffer, size_t size)
{
    // The size check keeps buffer[0] from being written when the buffer has no room.
    if (!file || !buffer || size == 0)
        return -1;
    int c;
    do
        c = getc(file);
    while (c != EOF && word_skip(c));
    if (c == EOF) {
        buffer[0] = 0;
        return -1;
    }
    // Characters beyond keep are read and dropped, so the next word starts after the long one.
    size_t keep = size - 1 < PDFW_AFM_WORD_MAX ? size - 1 : PDFW_AFM_WORD_MAX;
    size_t n = 0;
    for (; c != EOF; c = getc(file)) {
        if (word_break(c)) {
            ungetc(c, file);  // left for the next read
            break;
        }
        // A colon ends the word and is dropped, so "X:Y" reads as "X" and then "Y".
        if (c == ':')
            break;  // consumed
        if (n < keep)
            buffer[n++] = static_cast<char>(c);
    }
    buffer[n] = 0;
    // The length can be 0, for example for a lone ':'; callers still treat that as a word.
    return static_cast<int>(n);
}

int pdfw_afm_read_line(FILE *file, char *buffer, size_t size)
{
    if (!file || !buffer || size == 0)
        return -1;
    int c;
    do
        c = getc(file);
    while (c == ' ' || c == '\t');
    if (c == EOF) {
        buffer[0] = 0;
        return -1;
    }
    size_t keep = size - 1 < PDFW_AFM_WORD_MAX ? size - 1 : PDFW_AFM_WORD_MAX;
    size_t n = 0;
    // The CR or LF that ends the loop is consumed. After a CRLF the LF stays in the stream and is
    // skipped by the next word read.
    for (; c != EOF && c != '\r' && c != '\n'; c = getc(file))
        if (n < keep)
            buffer[n++] = static_cast<char>(c);
    // Trailing blanks are not part of the value ("Weight Bold ").
    while (n > 0 && (buffer[n - 1] == ' ' || buffer[n - 1] == '\t'))
        --n;
    buffer[n] = 0;
    return static_cast<int>(n);
}

// ---- AFM ------------------------------------------------------------------------

int pdfw_parse_afm(pdfw_context *ctx, FILE *file, pdfw_font *font)
{
    if (!pdfw_live(ctx) || !file || !font)
        return 0;
    // Zero-filled so has_weight, has_encoding and out_of_memory start false. It holds three
    // buffers of PDFW_AFM_WORD_MAX + 1 bytes.
    AfmReader *r = static_cast<AfmReader *>(pdfw_zalloc(ctx, sizeof(AfmReader)));
    if (!r)
        return 0;
    r->ctx = ctx;
    r->file = file;
    r->font = font;

    bool success = false;
    HeaderEnd end = read_afm_header(*r);
    // This runs however the header ended, so even a failed parse leaves a stem in the record.
    if (font->stem_v == 0)
        font->stem_v = stem_from_weight(r->has_weight ? r->weight : nullptr);
    // Success needs EndFontMetrics in the header, in the character metrics or in the tail.
    if (end == kHeaderEndFont) {
        success = true;
    } else if (end == kHeaderMetrics) {
        int metrics = read_afm_metrics(*r);
        if (metrics == 2)
            success = true;
        else if (metrics == 1)
            success = read_afm_tail(*r);
    }
    if (r->out_of_memory)
        success = false;
    // FontSpecific is set only when the parse succeeded and no EncodingScheme was read.
    if (success && !r->has_encoding) {
        if (!set_text(ctx, &font->encoding_name, "FontSpecific"))
            success = false;
    }
    pdfw_free(ctx, r);
    return success ? 1 : 0;
}

int pdfw_load_afm_font(pdfw_context *ctx, pdfw_font *font, const char *name, int encoding_index, const char *path)
{
    if (!pdfw_live(ctx) || !font || !path)
        return 0;
    // A file that cannot be opened, or is not a regular file, fails without a report.
    FILE *file = pdfw_open_regular_file(path, "r");
    if (!file)
        return 0;
    pdfw_init_font_record(font);
    // A parse failure is reported, but loading goes on with the values read so far.
    if (!pdfw_parse_afm(ctx, file, font))
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "error in AFM file %s", path);
    fclose(file);
    if (font->metric_count == 0)
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "no character metrics in AFM file %s", path);
    if (name && *name && font->name && strcmp(name, font->name) != 0)
        pdfw_report(ctx, PDFW_REPORT_WARNING, "font name in AFM file %s differs from %s", path, name);
    if (!ensure_name(ctx, font, name, path))
        return 0;
    // The requested encoding is stored even for a font whose AFM names a different scheme; widths
    // are then matched by glyph name.
    font->encoding_index = encoding_index;
    afm_widths(ctx, font, encoding_index);
    pdfw_set_font_flags(ctx, font);
    return 1;
}

// ---- PFM ------------------------------------------------------------------------

int pdfw_parse_pfm(pdfw_context *ctx, const unsigned char *d, size_t size, pdfw_font *font)
{
    if (!pdfw_live(ctx) || !d || !font)
        return 0;
    // At least 209 bytes are needed, which covers every fixed field and the device name.
    if (size < kPfmDevice + kPfmDeviceLength)
        return 0;
    unsigned version = u16(d, kPfmVersion);
    if (version != 0x0100 && version != 0x0200)
        return 0;
    if (memcmp(d + kPfmDevice, "PostScript", kPfmDeviceLength) != 0)
        return 0;
    uint32_t driver_info = u32(d, kPfmDriverInfo);
    // The font name's offset must lie inside the data; its end is found by the bounded scan below.
    if (driver_info >= size)
        return 0;
    unsigned first = u8(d, kPfmFirstChar), last = u8(d, kPfmLastChar);
    if (last < first)
        return 0;
    uint32_t extents = u32(d, kPfmExtentTable);
    // Summed in 64 bits so a huge offset cannot wrap. With first 32 and last 255 there are 224
    // entries, so 448 bytes must follow extents.
    uint64_t extent_end = static_cast<uint64_t>(extents) + 2u * (last - first + 1);
    if (extent_end > size)
        return 0;

    unsigned charset = u8(d, kPfmCharSet);
    // The family is the high nibble. A decorative family forces the symbol character set.
    unsigned family = u8(d, kPfmPitchFamily) & 0xF0;
    int flags = 0;
    if (family == 0x10)
        flags |= 2;  // Serif
    else if (family == 0x40)
        flags |= 8;  // Script
    else if (family == 0x50)
        charset = 2;  // decorative: symbol
    // Character sets other than 0 and 2 are refused.
    if (charset != 0 && charset != 2)
        return 0;

    pdfw_init_font_record(font);
    font->kind = PDFW_FONT_TYPE1;
    font->flags = flags;
    // A weight of 400 gives 6.15² + 50, which is 87. A weight of 700 gives 10.77² + 50, which is
    // 165.
    double weight = u16(d, kPfmWeight) / 65.0;
    font->stem_v = static_cast<int>(weight * weight + 50.0);
    font->encoding_index = charset == 0 ? PDFW_ENC_WINANSI : PDFW_ENC_BUILTIN;
    font->encoding_name = pdfw_copy_text(ctx, charset == 0 ? "AdobeStandardEncoding" : "FontSpecific");
    const char *name = reinterpret_cast<const char *>(d + driver_info);
    size_t name_length = 0;
    // Stops at a NUL byte or at the end of the data, whichever comes first.
    while (driver_info + name_length < size && name[name_length])
        ++name_length;
    font->name = name_length ? pdfw_copy_text(ctx, name, name_length) : nullptr;
    // When either copy fails, the record is put back to its defaults so the caller sees a refused
    // file.
    if (!font->encoding_name || (name_length && !font->name)) {
        pdfw_free(ctx, font->encoding_name);
        pdfw_free(ctx, font->name);
        pdfw_init_font_record(font);
        return 0;
    }

    for (int code = 0; code < 256; ++code)
        font->widths[code] = 250;
    bool same = true;
    for (unsigned code = first; code <= last; ++code) {
        // Every code in first..last takes its width from the table; codes outside that range keep
        // 250.
        font->widths[code] = static_cast<int>(u16(d, extents + 2 * (code - first)));
        if (font->widths[code] != font->widths[first])
            same = false;
    }
    font->fixed_pitch = same ? 1 : 0;

    // The slant is in tenths of a degree, so -120 gives -12.0, and it is used only when the italic
    // byte is set.
    font->italic_angle = u8(d, kPfmItalic) ? static_cast<float>(s16(d, kPfmSlant) * 0.1) : 0.0f;
    font->cap_height = s16(d, kPfmCapHeight);
    font->x_height = s16(d, kPfmXHeight);
    // Descent and underline position are stored negated.
    font->descent = -s16(d, kPfmDescent);
    font->ascent = static_cast<int>(u16(d, kPfmAscent));
    font->underline_position = -s16(d, kPfmUnderlineOffset);
    font->underline_thickness = s16(d, kPfmUnderlineWidth);
    // The left edge is fixed at -200, and the other edges come from descent, maximum width and
    // ascent.
    font->bbox[0] = -200.0f;
    font->bbox[1] = static_cast<float>(font->descent);
    font->bbox[2] = static_cast<float>(u16(d, kPfmMaxWidth));
    font->bbox[3] = static_cast<float>(font->ascent);
    return 1;
}

int pdfw_load_pfm_font(pdfw_context *ctx, pdfw_font *font, const char *name, int encoding_index, const char *path)
{
    if (!pdfw_live(ctx) || !font || !path)
        return 0;
    size_t size = 0;
    bool opened = false, too_big = false;
    unsigned char *data = read_small_file(ctx, path, &size, &opened, &too_big);
    // A file that is missing or not regular fails silently. One that opens but cannot be read is
    // reported as too big or as a file error.
    if (!opened)
        return 0;
    if (!data) {
        pdfw_report(ctx, too_big ? PDFW_REPORT_LIMIT : PDFW_REPORT_FILE, "cannot read PFM file %s", path);
        return 0;
    }
    pdfw_init_font_record(font);
    int ok = pdfw_parse_pfm(ctx, data, size, font);
    pdfw_free(ctx, data);
    if (!ok) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "PFM file %s refused", path);
        return 0;
    }
    // The font keeps the encoding given by its character set, and a warning is issued when the
    // requested encoding differs.
    if ((encoding_index != PDFW_ENC_WINANSI && font->encoding_index == PDFW_ENC_WINANSI) ||
        (encoding_index != PDFW_ENC_BUILTIN && font->encoding_index == PDFW_ENC_BUILTIN))
        pdfw_report(ctx, PDFW_REPORT_WARNING, "font %s keeps the encoding of its PFM file",
                    font->name ? font->name : path);
    if (name && *name && font->name && strcmp(name, font->name) != 0)
        pdfw_report(ctx, PDFW_REPORT_WARNING, "font name in PFM file %s differs from %s", path, name);
    if (!ensure_name(ctx, font, name, path))
        return 0;
    pdfw_set_font_flags(ctx, font);
    return 1;
}

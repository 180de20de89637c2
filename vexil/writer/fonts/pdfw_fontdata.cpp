/*
 * vexil PDF writer: built-in font records, CMaps, character collections and
 * the glyph-name look-ups.  The generated tables (widths, encodings, glyph
 * list) are in pdfw_fontdata_tables.cpp.
 */
#include "pdfw_fontdata.h"
#include "pdfw_internal.h"

#include <string.h>

// The position of each encoding in this array is its slot number, so reordering it changes which
// table a given encoding index selects.
const pdfw_encoding *const PDFW_BUILTIN_ENCODINGS[PDFW_BUILTIN_ENCODING_COUNT] = {
    &PDFW_ENCODING_WINANSI,
    &PDFW_ENCODING_MACROMAN,
    &PDFW_ENCODING_EBCDIC,
};

// The CMaps and the CID font records refer to these collections through PDFW_CID_* constants, not
// by name string.
const pdfw_cid_ordering PDFW_CID_ORDERINGS[PDFW_CID_ORDERING_COUNT] = {
    {"GB1", 0}, {"CNS1", 1}, {"Japan1", 2}, {"Korea1", 1}, {"Identity", 0},
};

// pdfw_find_cmap matches these names exactly and case-sensitively, so the spellings here are the
// only ones accepted. Each name appears once, which means the order of entries does not affect
// look-ups.
const pdfw_cmap_entry PDFW_CMAPS[PDFW_CMAP_COUNT] = {
    {"GB-EUC-H", PDFW_CID_GB1, 12},
    {"GB-EUC-V", PDFW_CID_GB1, 12},
    {"GBpc-EUC-H", PDFW_CID_GB1, 12},
    {"GBpc-EUC-V", PDFW_CID_GB1, 13},
    {"GBK-EUC-H", PDFW_CID_GB1, 13},
    {"GBK-EUC-V", PDFW_CID_GB1, 13},
    {"GBKp-EUC-H", PDFW_CID_GB1, 14},
    {"GBKp-EUC-V", PDFW_CID_GB1, 14},
    {"GBK2K-H", PDFW_CID_GB1, 14},
    {"GBK2K-V", PDFW_CID_GB1, 14},
    {"UniGB-UCS2-H", PDFW_CID_GB1, 13},
    {"UniGB-UCS2-V", PDFW_CID_GB1, 13},

    {"B5pc-H", PDFW_CID_CNS1, 12},
    {"B5pc-V", PDFW_CID_CNS1, 12},
    {"HKscs-B5-H", PDFW_CID_CNS1, 14},
    {"HKscs-B5-V", PDFW_CID_CNS1, 14},
    {"ETen-B5-H", PDFW_CID_CNS1, 12},
    {"ETen-B5-V", PDFW_CID_CNS1, 12},
    {"ETenms-B5-H", PDFW_CID_CNS1, 13},
    {"ETenms-B5-V", PDFW_CID_CNS1, 13},
    {"CNS-EUC-H", PDFW_CID_CNS1, 12},
    {"CNS-EUC-V", PDFW_CID_CNS1, 12},
    {"UniCNS-UCS2-H", PDFW_CID_CNS1, 13},
    {"UniCNS-UCS2-V", PDFW_CID_CNS1, 13},

    {"83pv-RKSJ-H", PDFW_CID_JAPAN1, 12},
    {"90ms-RKSJ-H", PDFW_CID_JAPAN1, 12},
    {"90ms-RKSJ-V", PDFW_CID_JAPAN1, 12},
    {"90msp-RKSJ-H", PDFW_CID_JAPAN1, 13},
    {"90msp-RKSJ-V", PDFW_CID_JAPAN1, 13},
    {"90pv-RKSJ-H", PDFW_CID_JAPAN1, 12},
    {"Add-RKSJ-H", PDFW_CID_JAPAN1, 12},
    {"Add-RKSJ-V", PDFW_CID_JAPAN1, 12},
    {"EUC-H", PDFW_CID_JAPAN1, 13},
    {"EUC-V", PDFW_CID_JAPAN1, 13},
    {"Ext-RKSJ-H", PDFW_CID_JAPAN1, 12},
    {"Ext-RKSJ-V", PDFW_CID_JAPAN1, 12},
    {"H", PDFW_CID_JAPAN1, 12},
    {"V", PDFW_CID_JAPAN1, 12},
    {"UniJIS-UCS2-H", PDFW_CID_JAPAN1, 13},
    {"UniJIS-UCS2-V", PDFW_CID_JAPAN1, 13},
    {"UniJIS-UCS2-HW-H", PDFW_CID_JAPAN1, 13},
    {"UniJIS-UCS2-HW-V", PDFW_CID_JAPAN1, 13},

    {"KSC-EUC-H", PDFW_CID_KOREA1, 12},
    {"KSC-EUC-V", PDFW_CID_KOREA1, 12},
    {"KSCms-UHC-H", PDFW_CID_KOREA1, 12},
    {"KSCms-UHC-V", PDFW_CID_KOREA1, 12},
    {"KSCms-UHC-HW-H", PDFW_CID_KOREA1, 13},
    {"KSCms-UHC-HW-V", PDFW_CID_KOREA1, 13},
    {"KSCpc-EUC-H", PDFW_CID_KOREA1, 12},
    {"UniKS-UCS2-H", PDFW_CID_KOREA1, 13},
    {"UniKS-UCS2-V", PDFW_CID_KOREA1, 13},

    {"Identity-H", PDFW_CID_IDENTITY, 12},
    {"Identity-V", PDFW_CID_IDENTITY, 12},
};

/* Standard fonts.  Metrics from Adobe's AFM files; Symbol and ZapfDingbats
   have no cap height, x height, ascender or descender there and keep the
   record defaults (700, 0, 800, -200). */
#define STD_TEXT "AdobeStandardEncoding"
// Symbol and ZapfDingbats take this as their encoding name in place of STD_TEXT.
#define STD_SYMBOL "FontSpecific"
// Apart from the arguments, every core record gets the same fixed values: 0 after the flags,
// PDFW_CID_NONE, and -100 and 50 after the bounding box. The last argument i selects the row of
// PDFW_CORE14_WIDTHS, so it must equal that font's row in the widths table.
#define CORE14(name, enc, flags, encname, italic, fixed, llx, lly, urx, ury, cap, xh, asc, desc, sv, sh, i)            \
  {                                                                                                                    \
    name, enc, flags, 0, encname, PDFW_CID_NONE, italic, fixed, {llx, lly, urx, ury}, -100, 50, cap, xh, asc, desc,    \
        sv, sh, PDFW_CORE14_WIDTHS[i]                                                                                  \
  }

// The order here differs from PDFW_STANDARD_FONT_NAMES, so an index into one array is not an index
// into the other. Symbol and ZapfDingbats carry encoding -1, while the text fonts carry 0.
const pdfw_builtin_font PDFW_CORE14_FONTS[PDFW_CORE14_FONT_COUNT] = {
    CORE14("Courier-Bold", 0, 0x40021, STD_TEXT, 0.0f, 1, -113, -250, 749, 801, 562, 439, 629, -157, 106, 84, 0),
    CORE14("Courier-BoldOblique", 0, 0x40061, STD_TEXT, -12.0f, 1, -57, -250, 869, 801, 562, 439, 629, -157, 106, 84,
           1),
    CORE14("Courier-Oblique", 0, 0x61, STD_TEXT, -12.0f, 1, -27, -250, 849, 805, 562, 426, 629, -157, 51, 51, 2),
    CORE14("Courier", 0, 0x21, STD_TEXT, 0.0f, 1, -23, -250, 715, 805, 562, 426, 629, -157, 51, 51, 3),
    CORE14("Helvetica-Bold", 0, 0x40020, STD_TEXT, 0.0f, 0, -170, -228, 1003, 962, 718, 532, 718, -207, 140, 118, 4),
    CORE14("Helvetica-BoldOblique", 0, 0x40060, STD_TEXT, -12.0f, 0, -174, -228, 1114, 962, 718, 532, 718, -207, 140,
           118, 5),
    CORE14("Helvetica-Oblique", 0, 0x60, STD_TEXT, -12.0f, 0, -170, -225, 1116, 931, 718, 523, 718, -207, 88, 76, 6),
    CORE14("Helvetica", 0, 0x20, STD_TEXT, 0.0f, 0, -166, -225, 1000, 931, 718, 523, 718, -207, 88, 76, 7),
    CORE14("Symbol", -1, 0x4, STD_SYMBOL, 0.0f, 0, -180, -293, 1090, 1010, 700, 0, 800, -200, 85, 92, 8),
    CORE14("Times-Bold", 0, 0x40020, STD_TEXT, 0.0f, 0, -168, -218, 1000, 935, 676, 461, 683, -217, 139, 44, 9),
    CORE14("Times-BoldItalic", 0, 0x40060, STD_TEXT, -15.0f, 0, -200, -218, 996, 921, 669, 462, 683, -217, 121, 42, 10),
    CORE14("Times-Italic", 0, 0x60, STD_TEXT, -15.5f, 0, -169, -217, 1010, 883, 653, 441, 683, -217, 76, 32, 11),
    CORE14("Times-Roman", 0, 0x20, STD_TEXT, 0.0f, 0, -168, -218, 1000, 898, 662, 450, 683, -217, 84, 28, 12),
    CORE14("ZapfDingbats", -1, 0x4, STD_SYMBOL, 0.0f, 0, -1, -143, 981, 820, 700, 0, 800, -200, 90, 28, 13),
};
#undef CORE14

// Every CID record gets PDFW_ENC_CID, no encoding name, no width table, an italic angle of 0 and a
// fixed flag of 1. The arguments only vary the collection, the flags and the metrics.
#define CIDFONT(name, coll, flags, llx, lly, urx, ury, cap, xh, asc, desc, sv, sh)                                     \
  {                                                                                                                    \
    name, PDFW_ENC_CID, flags, 6, nullptr, coll, 0.0f, 1, {llx, lly, urx, ury}, -100, 50, cap, xh, asc, desc, sv, sh,  \
        nullptr                                                                                                        \
  }
// Records built with this macro differ only in name; all of them share GB1 and the same box and
// metrics.
#define SONG_LIKE(name) CIDFONT(name, PDFW_CID_GB1, 4, -250, -143, 600, 857, 857, 599, 857, -143, 91, 91)

// pdfw_find_cid_font_record matches these names as stored, so any #-escaped name must be passed in
// that same escaped form.
const pdfw_builtin_font PDFW_CID_FONTS[PDFW_CID_FONT_COUNT] = {
    CIDFONT("HeiseiKakuGo-W5", PDFW_CID_JAPAN1, 4, -92, -250, 1010, 922, 737, 553, 752, -221, 114, 0),
    CIDFONT("HeiseiMin-W3", PDFW_CID_JAPAN1, 6, -123, -257, 1001, 910, 709, 450, 723, -241, 69, 0),
    CIDFONT("HYGoThic-Medium", PDFW_CID_KOREA1, 6, -6, -145, 1003, 880, 737, 553, 752, -271, 58, 0),
    CIDFONT("HYSMyeongJo-Medium", PDFW_CID_KOREA1, 6, 0, -148, 1001, 880, 737, 553, 752, -271, 58, 0),
    CIDFONT("MHei-Medium", PDFW_CID_CNS1, 6, -45, -250, 1015, 887, 737, 553, 752, -271, 58, 0),
    CIDFONT("MSung-Light", PDFW_CID_CNS1, 6, -160, -259, 1015, 888, 737, 553, 752, -271, 58, 0),
    SONG_LIKE("STSong-Light"),
    SONG_LIKE("#B7#C2#CB#CE#5FGB2312"),
    SONG_LIKE("#CB#CE#CC#E5"),
    SONG_LIKE("#C1#A5#CA#E9"),
    SONG_LIKE("#BF#AC#CC#E5#5FGB2312"),
    SONG_LIKE("#BA#DA#CC#E5"),
    SONG_LIKE("#D3#D7#D4#B2"),
};

// This record has a null name and sits outside PDFW_CID_FONTS, so the name search never reaches it
// and never passes a null name to the comparison.
const pdfw_builtin_font PDFW_GENERIC_CID_FONT = SONG_LIKE(nullptr);
#undef SONG_LIKE
#undef CIDFONT

// The trailing nullptr lets callers walk the list without knowing the count, which is why the
// array has one slot beyond PDFW_CORE14_FONT_COUNT.
const char *const PDFW_STANDARD_FONT_NAMES[PDFW_CORE14_FONT_COUNT + 1] = {
    "Courier",
    "Courier-Bold",
    "Courier-Oblique",
    "Courier-BoldOblique",
    "Helvetica",
    "Helvetica-Bold",
    "Helvetica-Oblique",
    "Helvetica-BoldOblique",
    "Symbol",
    "Times-Roman",
    "Times-Bold",
    "Times-Italic",
    "Times-BoldItalic",
    "ZapfDingbats",
    nullptr,
};

/* ---- Glyph names ---------------------------------------------------------- */

uint16_t pdfw_glyph_name_to_unicode(pdfw_context *ctx, const char *glyph_name)
{
    (void)ctx;
    // A null name gives the same result as an unknown name: 0.
    if (glyph_name == nullptr)
        return 0;
    // The search works on the half-open range [lo, hi), so an empty table skips the loop and
    // returns 0.
    size_t lo = 0, hi = PDFW_GLYPH_UNICODE_COUNT;
    while (lo < hi) {
        // Computing lo + (hi - lo) / 2 keeps the sum from overflowing. For example, lo 0 and hi 10
        // give mid 5.
        size_t mid = lo + (hi - lo) / 2;
        // strcmp orders names by byte, so uppercase names sort before lowercase ones ("Zeta" comes
        // before "a"). The table must keep that same order, or the search will miss names.
        int c = strcmp(glyph_name, pdfw_glyph_entry_name(&PDFW_GLYPH_UNICODE_TABLE[mid]));
        if (c == 0)
            return (uint16_t)PDFW_GLYPH_UNICODE_TABLE[mid].unicode;
        // If c is negative the name lies below mid, so hi becomes mid. Otherwise lo moves past
        // mid, and each step halves the range.
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    // A 0 result cannot be told apart from a glyph that maps to value 0.
    return 0;
}

// Several values share a name offset; for example, 0x0020 and 0x00A0 both use 8847. So going from
// a name back to a value does not always return the value passed in here.
const char *pdfw_unicode_to_glyph_name(pdfw_context *ctx, int value)
{
    (void)ctx;
    // Table values fit in 16 bits, so anything outside 0..0xFFFF cannot match and returns nullptr
    // before the search starts.
    if (value < 0 || value > 0xFFFF)
        return nullptr;
    size_t lo = 0, hi = PDFW_UNICODE_GLYPH_COUNT;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        // The table is sorted by ascending value and each value appears once, so the first match
        // found is the only one.
        int v = PDFW_UNICODE_GLYPH_TABLE[mid].unicode;
        if (v == value)
            return pdfw_glyph_entry_name(&PDFW_UNICODE_GLYPH_TABLE[mid]);
        if (value < v)
            hi = mid;
        else
            lo = mid + 1;
    }
    // A null result means no name for the value; it is not an empty string.
    return nullptr;
}

/* ---- Record look-ups -------------------------------------------------------- */

const pdfw_builtin_font *pdfw_find_core14_record(const char *name, int encoding_index)
{
    // A null name is rejected here so it never reaches strcmp.
    if (name == nullptr)
        return nullptr;
    // A record matches only when both the name and the encoding index agree. So "Symbol" is found
    // with -1 but not with 0, and "Courier" is found with 0 but not with -1.
    for (const pdfw_builtin_font &font : PDFW_CORE14_FONTS)
        if (font.encoding_index == encoding_index && strcmp(font.name, name) == 0)
            return &font;
    return nullptr;
}

const pdfw_cmap_entry *pdfw_find_cmap(const char *cmap_name)
{
    // A null name is rejected before any strcmp call.
    if (cmap_name == nullptr)
        return nullptr;
    // The scan is linear over the whole table and returns the first exact match.
    for (const pdfw_cmap_entry &cmap : PDFW_CMAPS)
        if (strcmp(cmap.name, cmap_name) == 0)
            return &cmap;
    return nullptr;
}

// Unlike the two look-ups above, this one compares names with pdfw_equal_ignoring_case instead of
// strcmp.
const pdfw_builtin_font *pdfw_find_cid_font_record(const char *font_name)
{
    if (font_name == nullptr)
        return nullptr;
    // Only the named records are searched, so PDFW_GENERIC_CID_FONT is never returned from here.
    for (const pdfw_builtin_font &font : PDFW_CID_FONTS)
        if (pdfw_equal_ignoring_case(font.name, font_name))
            return &font;
    return nullptr;
}

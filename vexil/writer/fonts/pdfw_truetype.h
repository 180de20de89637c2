/*
 * vexil PDF writer: TrueType and OpenType ("sfnt") fonts.
 *
 * Three parts share the parsed form of one sfnt font, pdfw_sfnt_tables:
 *
 *   font files      pdfw_read_truetype_font reads a font file (or, without a
 *                   file, the complete file of the installed font of that
 *                   name), parses its tables and fills a font record with
 *                   its kind, names, metrics scaled to 1000 units per em and
 *                   the 256 widths of the chosen encoding; the record keeps
 *                   the whole font file for embedding, the tables are
 *                   released before it returns;
 *   installed fonts pdfw_read_gdi_font reads an installed font by face name
 *                   table by table through the platform's font layer
 *                   (platform/fonts/host_fonts.h) and keeps the tables with
 *                   the font for the writers below;
 *   font objects    pdfw_write_gdi_font writes a font of kind 1 or 2 at
 *                   close in one of four shapes: simple, CJK Type0 over a
 *                   predefined CMap, simple with the whole font file, or an
 *                   Identity-H Type0 font whose font file is a TrueType subset
 *                   of the used characters, with a ToUnicode CMap.
 *
 * Every font file is untrusted: each read is checked against the end of the
 * data, counts are checked before they size an allocation, glyph data are
 * taken only from within the glyf table, and composite glyphs are followed
 * without recursion.  A malformed font is "not usable": the loaders return 0
 * (reported, kind 2) and the lookup goes on with its next source.
 *
 * Scaled values are value x 1000 / unitsPerEm rounded half away from zero;
 * widths are advance x 1000 / unitsPerEm truncated.  A font whose unitsPerEm
 * is 0 is not usable.
 */
#ifndef PDFW_TRUETYPE_H
#define PDFW_TRUETYPE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "pdfw_fonts.h"

/* Longest face name of an installed font, with its terminator. */
#define PDFW_FACE_NAME_SIZE 32
/* cmap encoding records read from an installed font at most. */
#define PDFW_GDI_CMAP_MAX_TABLES 32
/* The name IDs kept: copyright, family, subfamily, unique ID, full name,
   version, PostScript name. */
#define PDFW_SFNT_NAME_IDS 7
/* Font kinds set by the readers: "CFF " outlines, TrueType outlines. */
#define PDFW_SFNT_KIND_CFF PDFW_FONT_TYPE1C
#define PDFW_SFNT_KIND_TRUETYPE PDFW_FONT_TRUETYPE

/* One entry of a table directory. */
struct pdfw_sfnt_dir_entry {
    char tag[5]; /* the four letters, zero-terminated */
    uint32_t checksum;
    uint32_t offset;
    uint32_t length;
};
typedef struct pdfw_sfnt_dir_entry pdfw_sfnt_dir_entry;

/* The (3, 0) or (3, 1) format 4 subtable. */
struct pdfw_sfnt_cmap4 {
    uint16_t encoding_id; /* 0 symbol, 1 Unicode */
    uint16_t format, length, language, seg_count_x2, search_range, entry_selector, range_shift;
    uint16_t *end_code; /* seg_count_x2 / 2 entries each */
    uint16_t *start_code;
    uint16_t *id_delta; /* used modulo 65536 */
    uint16_t *id_range_offset;
    int glyph_id_count;
    uint16_t *glyph_ids;
};
typedef struct pdfw_sfnt_cmap4 pdfw_sfnt_cmap4;

/* The (1, 0) subtable of format 0 or 6, as 256 glyph bytes. */
struct pdfw_sfnt_cmap_mac {
    uint16_t format, length, language, first_code, entry_count;
    unsigned char glyphs[256];
};
typedef struct pdfw_sfnt_cmap_mac pdfw_sfnt_cmap_mac;

struct pdfw_sfnt_cmap {
    pdfw_sfnt_cmap4 *windows; /* null: none */
    pdfw_sfnt_cmap_mac *mac; /* null: none */
};
typedef struct pdfw_sfnt_cmap pdfw_sfnt_cmap;

struct pdfw_sfnt_head {
    uint32_t version, font_revision, checksum_adjustment, magic_number;
    uint16_t flags, units_per_em;
    uint32_t created[2], modified[2];
    int16_t x_min, y_min, x_max, y_max;
    int16_t mac_style, lowest_rec_ppem, font_direction_hint, index_to_loc_format, glyph_data_format;
};
typedef struct pdfw_sfnt_head pdfw_sfnt_head;

struct pdfw_sfnt_hhea {
    uint32_t version;
    int16_t ascender, descender, line_gap;
    uint16_t advance_width_max;
    int16_t min_left_side_bearing, min_right_side_bearing, x_max_extent;
    int16_t caret_slope_rise, caret_slope_run, caret_offset;
    int16_t reserved[4];
    int16_t metric_data_format;
    uint16_t number_of_hmetrics;
};
typedef struct pdfw_sfnt_hhea pdfw_sfnt_hhea;

struct pdfw_sfnt_hmtx {
    int long_count; /* numberOfHMetrics */
    uint16_t *advance; /* long_count entries */
    int16_t *lsb; /* long_count entries */
    int extra_count; /* numGlyphs - numberOfHMetrics */
    int16_t *extra_lsb; /* null when extra_count is 0 */
};
typedef struct pdfw_sfnt_hmtx pdfw_sfnt_hmtx;

struct pdfw_sfnt_maxp {
    uint32_t version;
    uint16_t num_glyphs;
    uint16_t fields[13]; /* maxPoints .. maxComponentDepth of a version 1.0 table */
};
typedef struct pdfw_sfnt_maxp pdfw_sfnt_maxp;

struct pdfw_sfnt_name {
    uint16_t format, count, string_offset;
    char *names[PDFW_SFNT_NAME_IDS]; /* one byte a character, zero-terminated; null: none */
};
typedef struct pdfw_sfnt_name pdfw_sfnt_name;

struct pdfw_sfnt_post {
    uint32_t version;
    float italic_angle; /* 16.16 value / 65536 */
    int16_t underline_position, underline_thickness;
    uint32_t is_fixed_pitch, min_mem_type42, max_mem_type42, min_mem_type1, max_mem_type1;
};
typedef struct pdfw_sfnt_post pdfw_sfnt_post;

struct pdfw_sfnt_os2 {
    uint16_t version;
    int16_t x_avg_char_width;
    uint16_t us_weight_class, us_width_class, fs_type;
    int16_t sub_super_strike[10]; /* subscript, superscript and strikeout values */
    int16_t s_family_class;
    unsigned char panose[10];
    uint32_t unicode_range[4];
    char vendor_id[4];
    uint16_t fs_selection, us_first_char_index, us_last_char_index;
    int16_t s_typo_ascender, s_typo_descender, s_typo_line_gap;
    uint16_t us_win_ascent, us_win_descent;
    uint32_t code_page_range[2]; /* 0 for version 0 */
    int16_t sx_height, s_cap_height;
    uint16_t us_default_char, us_break_char, us_max_context; /* 0 below version 2 */
};
typedef struct pdfw_sfnt_os2 pdfw_sfnt_os2;

struct pdfw_sfnt_cff {
    long offset;
    long length;
};
typedef struct pdfw_sfnt_cff pdfw_sfnt_cff;

/* The parsed tables of one sfnt font.  Fields marked (installed) are filled
   only by the installed-font loader, (subset) only by the subset writer. */
struct pdfw_sfnt_tables {
    char face_name[PDFW_FACE_NAME_SIZE]; /* (installed) */
    uint32_t sfnt_version; /* (installed) offset table */
    uint16_t num_tables, search_range, entry_selector, range_shift;
    pdfw_sfnt_dir_entry *gdi_directory; /* (installed) num_tables entries */
    pdfw_sfnt_cmap *cmap;
    pdfw_sfnt_head *head;
    pdfw_sfnt_hhea *hhea;
    pdfw_sfnt_hmtx *hmtx;
    pdfw_sfnt_maxp *maxp;
    pdfw_sfnt_name *name;
    pdfw_sfnt_post *post;
    pdfw_sfnt_os2 *os2;
    pdfw_sfnt_cff *cff; /* null: no "CFF " table */
    uint32_t *glyph_locations; /* (installed) num_glyphs + 1 long offsets */
    int glyph_location_count;
    int cvt_count; /* (installed) 16-bit values */
    unsigned char *cvt;
    uint32_t prep_length; /* (installed) */
    unsigned char *prep;
    uint32_t fpgm_length; /* (installed) */
    unsigned char *fpgm;
    /* (subset) */
    int subset_glyph_count;
    /* Reading state of the font-file reader. */
    const unsigned char *data_start;
    const unsigned char *data_end;
    const unsigned char *cursor;
    int fault; /* a read or seek passed the end of the data */
    FILE *file;
    const char *file_name;
    int directory_count;
    pdfw_sfnt_dir_entry *directory;
};
typedef struct pdfw_sfnt_tables pdfw_sfnt_tables;

/*
 * Reads a font: the file's bytes, the installed font's bytes, or (always for
 * the installed-font loader) single tables through a reader of this shape,
 * which behaves like GetFontData: table is the tag packed with its first
 * letter in the low byte (0: the whole font file); a null buffer asks for
 * the bytes from offset to the table's end; the result is the byte count or
 * PDFW_FONT_DATA_ERROR.
 */
#define PDFW_FONT_DATA_ERROR 0xFFFFFFFFu
typedef uint32_t (*pdfw_font_data_fn)(void *handle, uint32_t table, uint32_t offset, void *buffer, uint32_t size);

struct pdfw_font_data_reader {
    pdfw_font_data_fn read;
    void *handle;
};
typedef struct pdfw_font_data_reader pdfw_font_data_reader;

/* A reader over a complete sfnt font held in memory (the font data of a
   font record).  Tables whose directory entry does not lie within the data
   are absent.  pdfw_memory_font_open returns 0 when the data are not an sfnt
   font. */
struct pdfw_memory_font {
    const unsigned char *data;
    size_t size;
};
typedef struct pdfw_memory_font pdfw_memory_font;
int pdfw_memory_font_open(pdfw_memory_font *font, const unsigned char *data, size_t size);
uint32_t pdfw_memory_font_read(void *handle, uint32_t table, uint32_t offset, void *buffer, uint32_t size);
/* The bytes of a table of such a font (the first directory entry of the
   tag), or null when absent or not within the data. */
const unsigned char *pdfw_memory_font_table(const pdfw_memory_font *font, const char *tag, uint32_t *length);

/* ---- Font files and installed TrueType fonts by name ------------------------ */

/* Font source of the lookup: reads the font (file, or the installed font of
   that name when file_name is null), then applies pdfw_set_font_flags;
   1 when usable, else 0. */
int pdfw_load_truetype_font(pdfw_context *ctx, pdfw_font *font, const char *font_name, int encoding_index,
                            const char *file_name, int embed);
/* The reader and loader; 1 on success, 0 when the font cannot be used. */
int pdfw_read_truetype_font(pdfw_context *ctx, const char *file_name, const char *font_name, pdfw_font *font,
                            int encoding_index, int embed);
/* The same over font data in memory (copied into the font's data). */
int pdfw_read_truetype_memory(pdfw_context *ctx, const unsigned char *data, size_t size, const char *font_name,
                              pdfw_font *font, int encoding_index, int embed);
/* The complete font file of the installed font of that face name into the
   font's data (only a font whose family, full or PostScript name is the face
   name: the lookup then goes on to its other sources for names it does not
   know).  1 when the data are an sfnt font, else 0 with nothing kept. */
int pdfw_read_host_font_data(pdfw_context *ctx, const char *face_name, pdfw_font *font);
/* Writes a loaded font of kind 1 or 2 with the widths, descriptor and
   (with embedding) the font file: a facility of the library that the close
   does not use (fonts of these kinds are written by pdfw_write_gdi_font). */
void pdfw_write_truetype_font(pdfw_context *ctx, int index);

/* Parser over the reading state (data_start .. data_end): 1, or 0 when the
   font cannot be used (faults reported, kind 2; absent cmap, head or hhea
   not reported). */
int pdfw_sfnt_parse(pdfw_context *ctx, pdfw_sfnt_tables *tables);
/* Directory index of a tag (exact comparison), -1 when absent. */
int pdfw_sfnt_find_table(pdfw_context *ctx, const pdfw_sfnt_tables *tables, const char *tag);
/* Glyph of a Unicode value / a Macintosh code; a fault (glyph index outside
   glyphIdArray, absent subtable) sets tables->fault and gives 0. */
int pdfw_sfnt_unicode_glyph(pdfw_context *ctx, pdfw_sfnt_tables *tables, int code);
int pdfw_sfnt_mac_glyph(pdfw_context *ctx, pdfw_sfnt_tables *tables, int code);
/* Advance width of a glyph in 1/1000 em (truncated); 0 without metrics. */
int pdfw_sfnt_glyph_width(pdfw_context *ctx, pdfw_sfnt_tables *tables, int glyph);
/* Releases the record and everything hung on it (the font file's data are
   not the record's); nothing for null. */
void pdfw_sfnt_free(pdfw_context *ctx, pdfw_sfnt_tables *tables);

/* value x 1000 / unitsPerEm, rounded half away from zero. */
int pdfw_sfnt_scale(double value, int units_per_em);

/* ---- Installed fonts by face name --------------------------------------------- */

/* Font source of pdfw_find_host_font: pdfw_read_gdi_font, then
   pdfw_set_font_flags; 1 when usable, else 0 (nothing reported). */
int pdfw_load_gdi_font(pdfw_context *ctx, pdfw_font *font, const char *face_name, int embed);
/* The loader; the embed flag is not consulted. */
int pdfw_read_gdi_font(pdfw_context *ctx, const char *face_name, pdfw_font *font, int embed);
/* The loader over any reader of the GetFontData shape, with the font's
   character set as the font system reports it. */
int pdfw_read_gdi_font_from(pdfw_context *ctx, const pdfw_font_data_reader *reader, const char *face_name,
                            pdfw_font *font, int charset);
/* The complete font file through the reader into the font's data: 1 when it
   is at least 10 bytes long and begins with 00 01 00 00 or "OTTO". */
int pdfw_gdi_read_font_data(pdfw_context *ctx, const pdfw_font_data_reader *reader, pdfw_font *font);
/* The table readers, each through its own read; a table that cannot be
   read leaves its fields empty.  Returns 1. */
int pdfw_gdi_read_tables(pdfw_context *ctx, const pdfw_font_data_reader *reader, pdfw_sfnt_tables *tables);
/* Glyph of a Unicode value through the kept format 4 subtable; 0 when
   unmapped.  Never fails. */
int pdfw_gdi_unicode_glyph(pdfw_context *ctx, const pdfw_sfnt_tables *tables, int code);
/* Advance width in 1/1000 em; 0 without metrics. */
int pdfw_gdi_glyph_width(pdfw_context *ctx, const pdfw_sfnt_tables *tables, int glyph);
/* Index of a tag in the kept directory, -1 when absent. */
int pdfw_gdi_find_table(const pdfw_sfnt_tables *tables, const char *tag);
/* Releases a record of the installed-font loader; nothing for null. */
void pdfw_gdi_free_tables(pdfw_context *ctx, pdfw_sfnt_tables *tables);

/* The last (3,1) or (3,0) format 4 subtable of the font behind the reader,
   as bytes in host order: with a null buffer (or a subtable longer than
   size) only *out_size is set and 0 returned; 1 when copied. */
int pdfw_gdi_read_unicode_cmap(const pdfw_font_data_reader *reader, void *buffer, uint32_t size, uint32_t *out_size);
/* Segment of a code in such a subtable; 1 when one covers it. */
int pdfw_gdi_find_segment(const void *subtable, uint32_t size, int code, int *segment);
/* Glyph of a code in such a subtable (0 when unmapped). */
uint16_t pdfw_gdi_subtable_glyph(const void *subtable, uint32_t size, uint16_t code);
/* Glyph of a Unicode value of the font behind the reader, re-reading its
   character map; 0 when unmapped or on any failure. */
uint16_t pdfw_gdi_unicode_to_glyph(const pdfw_font_data_reader *reader, uint16_t code);

/* Copy on the allocator of the context (null for null). */
char *pdfw_heap_strdup(pdfw_context *ctx, const char *text);
/* A block whose first int holds n, followed by (n + 7) / 8 clear bytes. */
unsigned char *pdfw_new_bitset(pdfw_context *ctx, int n);

/* ---- Installed-font objects and subsets ---------------------------------------- */

/* Writes a font of kind 1 or 2 at close: the shape follows the embed flag
   and whether the charset is a CJK one (128, 129, 134, 136). */
void pdfw_write_gdi_font(pdfw_context *ctx, int index);
void pdfw_write_gdi_simple_font(pdfw_context *ctx, int index);
void pdfw_write_gdi_cjk_font(pdfw_context *ctx, int index);
void pdfw_write_gdi_embedded_font(pdfw_context *ctx, int index);
void pdfw_write_gdi_cid_subset_font(pdfw_context *ctx, int index);
/* The ToUnicode CMap stream of the used characters as the given object
   (internal number). */
void pdfw_write_tounicode_cmap(pdfw_context *ctx, int index, int object);
/* Writes the subset font program of the used characters into the current
   output (inside or outside a compressed stream); returns its byte count.
   Glyph 0 is the font's .notdef, glyph i + 1 that of character i; composite
   glyphs bring their components into the subset (after the used
   characters' glyphs), with the component indices renumbered. */
long pdfw_write_truetype_subset(pdfw_context *ctx, pdfw_font *font);
/* A PDF name body with "#" escapes for bytes below 33, above 126 and each
   of ( ) < > [ ] { } / % #. */
void pdfw_write_name_gdi(pdfw_context *ctx, const char *text, size_t length);

/* Adds a Unicode value to an installed font's used-character list (the
   subset's characters); returns its character index i (shown as CID i + 1
   in the Identity-H shape, whose glyph 0 is .notdef), the existing one for
   a value already listed, or -1 (reported) when the list cannot take it. */
int pdfw_font_use_char(pdfw_context *ctx, int index, uint16_t unicode);

/* Installed fonts of a CJK character set (128, 129, 134, 136): their text is
   read in the Windows code page of that set.  Such a font is written as an
   Identity-H subset when it is embedded and has TrueType outlines to cut
   the subset from; else over the set's predefined CMap (the text's bytes
   as they are). */
int pdfw_font_is_cjk(const pdfw_font *font);
int pdfw_font_is_cid_subset(const pdfw_font *font);
/* Text shown in a CJK font.  For a subset font, *codes receives the
   two-byte codes (CIDs) of its characters, each recorded in the
   used-character list; for the other shape the bytes as they are.  With
   codes null the text is only measured (nothing is recorded).  The
   advance of the text in 1/1000 em (without spacing) and the number of
   characters and of single-byte spaces it holds are returned too.
   Returns 0 when the font is not a CJK font (or a list is full). */
int pdfw_cjk_text(pdfw_context *ctx, int index, const char *text, size_t length, std::string *codes, double *advance,
                  size_t *characters, size_t *spaces);

/* The module that installs pdfw_write_gdi_font as the context's writer of
   kinds 1 and 2 when a document is reset. */
extern const pdfw_module pdfw_truetype_module;

#endif

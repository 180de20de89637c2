/*
 * vexil PDF writer: the document's font table and the font lookup.
 *
 * Every font a document uses is an entry of the font table kept in the
 * context; the entry's index is the font handle.  Entries are made by
 * pdfw_findfont (standard fonts, CID fonts, metrics files, font files,
 * installed TrueType fonts) and pdfw_find_host_font (installed fonts by
 * face name); they are never removed before the document ends and an
 * entry's index never changes.  At close every entry becomes a font object.
 *
 * The context also holds 128 encoding slots: slots 0, 1 and 2 always hold
 * the built-in "winansi", "macroman" and "ebcdic"; slots 3 to 127 hold
 * encodings loaded from encoding files, filled in order.  A font's encoding
 * index is a slot number, PDFW_ENC_BUILTIN (-1) for the font's own encoding
 * or PDFW_ENC_CID (-2) for a CID font.
 *
 * Ownership: the table owns every text and array of its records (except the
 * font file path, which belongs to the resource configuration) and the
 * encodings in slots 3 to 127.  All of them are allocated and released
 * through the context's allocator (pdfw_alloc / pdfw_free); loaders that
 * fill a record must allocate the same way.
 */
#ifndef PDFW_FONTS_H
#define PDFW_FONTS_H

#include <stdint.h>

#include "pdfw_fontdata.h"
#include "pdfw_document.h"
#include "pdfw_fonts_api.h"

/* Font kinds. */
#define PDFW_FONT_TYPE1 0 /* Type 1 */
#define PDFW_FONT_TYPE1C 1 /* Type 1 in CFF form (OpenType with CFF outlines) */
#define PDFW_FONT_TRUETYPE 2 /* TrueType */
#define PDFW_FONT_MMTYPE1 3 /* multiple master Type 1 */
#define PDFW_FONT_CIDFONT 6 /* CID font with a predefined CMap */

/* Capacity of a fresh font table; it doubles whenever it is full. */
#define PDFW_FONT_TABLE_INITIAL 4
/* Font names are worked on in a buffer of this size: longer names are refused. */
#define PDFW_FONT_NAME_BUFFER 64
/* Room of the used-character list of an installed font. */
#define PDFW_USED_CHAR_CAPACITY 1024
/* Bits of the used-glyph set of an installed font loaded for embedding. */
#define PDFW_USED_GLYPH_BITS 65535

/* A ligature of an AFM character ("L successor ligature"). */
struct pdfw_ligature {
    char *successor;
    char *ligature;
    struct pdfw_ligature *next;
};
typedef struct pdfw_ligature pdfw_ligature;

/* One character metric of an AFM font. */
struct pdfw_char_metric {
    int code; /* -1 for an unencoded glyph */
    int wx; /* x advance */
    int wy; /* y advance */
    char *name; /* glyph name, owned */
    float bbox[4];
    pdfw_ligature *ligatures; /* owned list */
};
typedef struct pdfw_char_metric pdfw_char_metric;

/* One entry of an installed font's used-character list: character i of the
   subset is entry i. */
struct pdfw_used_char {
    uint16_t unicode;
};
typedef struct pdfw_used_char pdfw_used_char;

/* The parsed tables of a TrueType or OpenType font; defined by the sfnt
   reader.  A font record only holds a pointer to it. */
struct pdfw_sfnt_tables;

/* One font of the document. */
struct pdfw_font {
    char *name; /* /BaseFont: requested name, or the name the font file gives */
    int encoding_index; /* slot 0..127, PDFW_ENC_BUILTIN, PDFW_ENC_CID */
    int used_on_page; /* set when selected on the current page, cleared by the page's /Font resources */
    int used_in_document; /* set when selected on any page: a font no page selects is not written */
    int embed; /* 1: the font program is embedded */
    const char *font_file; /* path of the font file to embed (resource configuration's text), or null */
    int object; /* font dictionary object, as allocated (internal number) */
    int flags; /* /Flags of the font descriptor */
    int kind; /* PDFW_FONT_... */
    char *postscript_name; /* TrueType and installed fonts */
    char *encoding_name; /* simple fonts: own encoding scheme; CID fonts: the CMap name */
    int collection; /* CID fonts: index into PDFW_CID_ORDERINGS; PDFW_CID_NONE otherwise */
    float italic_angle; /* degrees */
    int fixed_pitch;
    float bbox[4]; /* llx, lly, urx, ury in 1/1000 em */
    int underline_position; /* 1/1000 em */
    int underline_thickness;
    int cap_height; /* 1/1000 em */
    int x_height;
    int ascent;
    int descent;
    int stem_v;
    int stem_h;
    int metric_count; /* AFM records, or 256 for the TrueType readers (no records) */
    pdfw_char_metric *metrics;
    /* Kerning sections are read and dropped: these lists stay empty. */
    int track_kern_count;
    void *track_kerns;
    int kern_pair_count;
    void *kern_pairs;
    int composite_count;
    void *composites;
    int widths[256]; /* advance of each code in 1/1000 em, in the font's encoding */
    int font_data_size;
    unsigned char *font_data; /* whole font file (TrueType and OpenType sources) */
    long cff_offset; /* CFF table position in font_data (kind 1) */
    long cff_length;
    struct pdfw_sfnt_tables *gdi_tables; /* installed fonts: tables kept for the writers */
    unsigned char *used_glyphs; /* installed fonts loaded for embedding: bit set (first int = bit count) */
    int used_char_count;
    int used_char_capacity;
    pdfw_used_char *used_chars;
    unsigned char charset; /* installed fonts: the font's character set */
};
typedef struct pdfw_font pdfw_font;

/*
 * The font sources that are not built in, as one table of functions.  The
 * lookup calls them in its fixed order; an absent (null) function means
 * "nothing found".  pdfw_default_font_sources is what a context uses unless
 * one is installed with pdfw_set_font_sources; each of its entries answers
 * "not found" until the reader it stands for is built:
 *   find_resource       resource configuration (FontAFM, FontPFM, FontOutline,
 *                       Encoding categories and the resource file);
 *   load_encoding_file  encoding files, into the next free slot 3..127;
 *   load_afm, load_pfm  AFM and PFM metrics readers;
 *   load_truetype       TrueType / OpenType reader (path) and installed
 *                       TrueType fonts by name (null path);
 *   load_gdi            installed system fonts by face name;
 *   free_gdi_tables     releases an installed font's table record.
 * Loaders fill the given record (which starts zeroed) and return nonzero
 * when the font is usable.  Whatever a failing loader left in the record is
 * released by the lookup before the next source is tried.
 */
struct pdfw_font_sources {
    const char *(*find_resource)(pdfw_context *ctx, const char *category, const char *key, int read_file);
    int (*load_encoding_file)(pdfw_context *ctx, const char *file_name, const char *encoding_name);
    int (*load_afm)(pdfw_context *ctx, pdfw_font *font, const char *name, int encoding_index, const char *path);
    int (*load_pfm)(pdfw_context *ctx, pdfw_font *font, const char *name, int encoding_index, const char *path);
    int (*load_truetype)(pdfw_context *ctx, pdfw_font *font, const char *name, int encoding_index, const char *path,
                         int embed);
    int (*load_gdi)(pdfw_context *ctx, pdfw_font *font, const char *face_name, int embed);
    void (*free_gdi_tables)(pdfw_context *ctx, struct pdfw_sfnt_tables *tables);
};
typedef struct pdfw_font_sources pdfw_font_sources;

extern const pdfw_font_sources pdfw_default_font_sources;

/* The font table as a document-level module (reset: new table; free_tables). */
extern const pdfw_module pdfw_font_module;

/* ---- Internal --------------------------------------------------------- */

/* The record of a font handle, or null when the handle is not in the table. */
pdfw_font *pdfw_font_at(pdfw_context *ctx, int handle);

/* The encoding of a slot 0..127, or null for an empty slot or another index. */
const pdfw_encoding *pdfw_font_encoding(pdfw_context *ctx, int encoding_index);

/* Installs the non-built-in font sources (null: the defaults). */
void pdfw_set_font_sources(pdfw_context *ctx, const pdfw_font_sources *sources);

/* New table of 16 records and fresh encoding slots (document reset). */
void pdfw_init_fonts(pdfw_context *ctx);
/* Releases the table and the loaded encodings (document tables freed). */
void pdfw_free_fonts(pdfw_context *ctx);
/* Doubles the table; returns 1, or 0 when memory runs out (table unchanged). */
int pdfw_grow_font_table(pdfw_context *ctx);

/* Record defaults that every metrics reader sets before it reads.  The
   charset, the table record, the used-glyph set and the used-character list
   are not touched. */
void pdfw_init_font_record(pdfw_font *font);
/* Releases everything a record owns and clears it to zero. */
void pdfw_release_font_record(pdfw_context *ctx, pdfw_font *font);

/* Fill font from the standard-font record of that exact name and encoding
   index; 1 on success, 0 when there is none. */
int pdfw_load_core14_font(pdfw_context *ctx, pdfw_font *font, const char *name, int encoding_index);
/* Fill font as a CID font of name in the CMap; 0 when the CMap is unknown or
   needs a later PDF version.  The caller gives the names. */
int pdfw_load_cid_font(pdfw_context *ctx, pdfw_font *font, const char *name, const char *cmap);
/* Handle of a CID font of name in the CMap (existing or new), or -1. */
int pdfw_find_cid_font(pdfw_context *ctx, const char *name, const char *cmap);

/* Canonical spelling of a standard font name given in any letter case, or
   null when name is not one of the 14. */
const char *pdfw_standard_font_name(const char *name);

/* ---- PDF names, metrics files and the resource configuration ------------ */

PDFW_EXTERN_C_BEGIN

/* Writes length bytes as the body of a PDF name (the caller writes the
   "/"): every byte below 33 or above 126 and each of "()<>[]{}/%#" becomes
   "#" and two upper-case hexadecimal digits; other bytes stay as they are. */
void pdfw_write_name(pdfw_context *ctx, const void *bytes, size_t length);

/* Fill font from an AFM file.  Returns 1 when the font was taken (parse
   problems are reported, kind 3, and the values read so far are kept), 0
   when the file cannot be opened.  name (may be null) is the requested
   name: a differing FontName is reported (kind 11) and kept. */
int pdfw_load_afm_font(pdfw_context *ctx, struct pdfw_font *font, const char *name, int encoding_index,
                       const char *path);
/* Fill font from a PFM file.  Returns 1 when the font was taken, 0 when the
   file cannot be opened or is refused (reported, kind 3). */
int pdfw_load_pfm_font(pdfw_context *ctx, struct pdfw_font *font, const char *name, int encoding_index,
                       const char *path);

/* Value of key in category (text owned by the configuration), or null.
   read_file: read the resource file first when it has not been tried. */
const char *pdfw_find_resource(pdfw_context *ctx, const char *category, const char *key, int read_file);
/* Reads the resource file, once per context. */
void pdfw_read_resource_file(pdfw_context *ctx);
/* Frees all categories, entries and the resource file's name (context
   deletion).  The read flag stays set. */
void pdfw_free_resources(pdfw_context *ctx);

PDFW_EXTERN_C_END

#endif

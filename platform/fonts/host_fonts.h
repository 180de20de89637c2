/*
 * Installed fonts by face name.
 *
 * The writer reads installed TrueType and OpenType fonts the way the Windows
 * font interface hands them out: a font is selected by its face name (the
 * closest installed font when none carries that name), and its data are then
 * read either as the complete font file or one table at a time, with the
 * character set of the selected font.  This layer gives that access on every
 * system:
 *
 *   Linux    fontconfig picks the font (family matching with its usual
 *            substitutions: an unknown name gives the closest installed
 *            font); only sfnt fonts (TrueType outlines or OpenType with CFF
 *            outlines) are taken.  A face of a font collection (.ttc, .otc)
 *            is handed out as a standalone sfnt file holding that face's
 *            tables, so that "the complete font file" is always one font.
 *   Windows  not implemented yet: hostfont_open answers "no font".
 *
 * Every byte handed out comes from a file that is not trusted: the layer
 * checks that the table directory lies within the file and drops tables that
 * do not; the readers above it still check every value they read.
 *
 * Plain C interface, usable from C and C++.  A handle is used by one thread
 * at a time; different handles are independent.
 */
#ifndef PLATFORM_FONTS_HOST_FONTS_H
#define PLATFORM_FONTS_HOST_FONTS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result of hostfont_get_data on failure (the value GDI_ERROR has). */
#define HOSTFONT_ERROR 0xFFFFFFFFu

/* Character sets reported by hostfont_charset (the Windows charset codes). */
#define HOSTFONT_CHARSET_ANSI 0
#define HOSTFONT_CHARSET_SYMBOL 2
#define HOSTFONT_CHARSET_SHIFTJIS 128
#define HOSTFONT_CHARSET_HANGUL 129
#define HOSTFONT_CHARSET_GB2312 134
#define HOSTFONT_CHARSET_CHINESEBIG5 136

/* Largest font file the layer reads (bytes). */
#define HOSTFONT_MAX_FILE_SIZE (256u * 1024u * 1024u)

/* Flags of hostfont_open. */
#define HOSTFONT_BOLD 1 /* prefer a bold face */
#define HOSTFONT_ITALIC 2 /* prefer an italic face */
#define HOSTFONT_EXACT                                                                                                 \
  4 /* only a font whose family, full name or PostScript                                                               \
       name equals the face name (ASCII case ignored) */

typedef struct hostfont hostfont;

/* Table tag as GetFontData takes it: the four letters packed with the first
   letter in the low byte.  0 means the complete font file. */
#define HOSTFONT_TAG(a, b, c, d)                                                                                       \
  ((uint32_t)(unsigned char)(a) | ((uint32_t)(unsigned char)(b) << 8) | ((uint32_t)(unsigned char)(c) << 16) |         \
   ((uint32_t)(unsigned char)(d) << 24))

/* Selects the installed font for a face name (flags: HOSTFONT_...).  Null
   when there is none (or, with HOSTFONT_EXACT, none of that name), for a
   null or empty name, and when the font file cannot be read or is not an
   sfnt font. */
hostfont *hostfont_open(const char *face_name, int flags);

/* Opens face `index` of a font file directly (no matching): a face of a
   collection is handed out as a standalone font.  Null when the file cannot
   be read or that face is not an sfnt font. */
hostfont *hostfont_open_file(const char *path, int index);

/* Opens a font file directly: a plain sfnt file as it is; a collection
   (.ttc, .otc) as its face whose family, full or PostScript name equals
   name (ASCII case ignored), else as its first usable face.  *faces (when
   not null) receives the collection's face count, 0 for a plain file.
   Null when the file cannot be read or no face is a usable sfnt font. */
hostfont *hostfont_open_file_named(const char *path, const char *name, int *faces);

/* Whether the face's family, full, typographic family or PostScript name
   equals name (ASCII case ignored; names beyond ASCII compare as '?'). */
int hostfont_has_name(const hostfont *font, const char *name);

/* Releases the handle; nothing for null. */
void hostfont_close(hostfont *font);

/* GetFontData: copies up to size bytes of the table (0: the complete font
   file) from offset into buffer and returns the count copied.  With a null
   buffer (or size 0) returns the number of bytes from offset to the table's
   end.  HOSTFONT_ERROR for a null handle, a table the font lacks, or an
   offset past the table's end. */
uint32_t hostfont_get_data(hostfont *font, uint32_t table, uint32_t offset, void *buffer, uint32_t size);

/* GetTextCharset of the selected font: its CJK character set when it serves
   one (128 Japanese, 129 Korean, 134 simplified Chinese, 136 traditional
   Chinese; see hostfont_choose_charset), else 2 for a symbol font without
   Latin 1, else 0.  0 for null. */
int hostfont_charset(const hostfont *font);

/* The character set of a face from what is known about it.  The sets are
   bit masks of the four CJK sets (1 Japanese, 2 Korean, 4 simplified
   Chinese, 8 traditional Chinese): code_page_sets as the OS/2 code-page
   ranges list them, language_sets the CJK languages the font system finds
   covered (0 when unknown), name_region the set a region word of the face's
   name gives ("JP", "KR", "SC", "TC", "HK"...), mac_script the set of the
   face's Macintosh character map script.  A face that serves no CJK set
   gets 2 with symbol_only (a symbol font without Latin 1), else 0.  A CJK
   face gets the set it is made for: the name's region, else its one
   covered language, else its Macintosh script, each when served; else the
   first served set in the order simplified Chinese, traditional Chinese,
   Korean, Japanese. */
int hostfont_choose_charset(unsigned code_page_sets, unsigned language_sets, unsigned name_region, unsigned mac_script,
                            int symbol_only);

/* Text in the Windows code page of a CJK character set (128 Shift-JIS as
   code page 932, 129 Unified Hangul 949, 134 GBK 936, 136 Big5 950) as
   UTF-16 code units: at most capacity units are stored in out; the result
   is the number of units the whole text gives.  A byte sequence the code
   page does not define is skipped.  0 for another character set. */
size_t hostfont_decode_text(int charset, const char *bytes, size_t length, uint16_t *out, size_t capacity);

/* The file the font came from and the face index in it (tests, reports). */
const char *hostfont_file(const hostfont *font);
int hostfont_face_index(const hostfont *font);

/* The family name of the selected font as the font system knows it. */
const char *hostfont_family(const hostfont *font);

#ifdef __cplusplus
}
#endif

#endif

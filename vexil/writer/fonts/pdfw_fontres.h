/*
 * vexil PDF writer: font resources.
 *
 * At the end of each page the fonts selected on it are listed in the page's
 * resources ("/Font <</F<tag><handle> n 0 R ...>> "); when a page of an
 * existing file is rewritten they are merged into its resource dictionary.
 * At document close every entry of the font table becomes a font object:
 *   - a standard font that is not embedded: a short Type 1 dictionary with
 *     its /Encoding and /BaseFont only;
 *   - any other Type 1 or multiple master font: widths, descriptor, an
 *     Encoding object when its encoding has no PDF name, and with embedding
 *     the font program from its PFB, PFA or binary-eexec file
 *     (a program that does not parse completely is reported and left out);
 *   - a CID font: a Type 0 font over one CIDFontType0 descendant;
 *   - TrueType and OpenType fonts: the writer installed in the context
 *     (write_gdi_font).
 * Strings inside font objects are encrypted when the document is.
 */
#ifndef PDFW_FONTRES_H
#define PDFW_FONTRES_H

#include <stdio.h>

#include <string>

#include "pdfw_fonts.h"

/* A Type 1 font program split into its three portions: the clear text
   (/Length1), the encrypted portion in binary form (/Length2) and the
   trailer (/Length3), one after the other in bytes. */
struct pdfw_type1_program {
    std::string bytes;
    size_t clear_length = 0;
    size_t binary_length = 0;
    size_t trailer_length = 0;
};

/* Parses a whole Type 1 font file: PFB segments (several of a portion in a
   row taken as one, then the end marker), or text with the encrypted
   portion in hexadecimal (PFA, line ends passed on as LF) or in binary form
   (the ".t1" form).  Returns null when every portion is there and complete,
   else the reason the file is refused (the program is then empty). */
const char *pdfw_parse_type1_program(const unsigned char *data, size_t size, pdfw_type1_program *program);

/* ---- Page resources ------------------------------------------------------- */

/* Appends "/Font <<...>> " with the fonts used on the page (their flags are
   cleared); nothing when none was used. */
void pdfw_write_page_font_resources(pdfw_context *ctx);

/* Merging the page's fonts into the resources dictionary text of an existing
   page, with the PDFW_MERGE_ codes and ownership rules of the colour-space
   merge (pdfw_graphics.h).  The used flags are cleared once the entries are
   merged. */
int pdfw_merge_font_resources(pdfw_context *ctx, const char *resources, size_t length, char **merged,
                              size_t *merged_length, int *object);
/* The /Font dictionary object text of an existing page with the page's
   fonts added before its closing ">>"; null when malformed (reported). */
char *pdfw_append_font_entries(pdfw_context *ctx, const char *dictionary, size_t length, size_t *merged_length);

/* ---- Font objects ---------------------------------------------------------- */

/* Every font of the table, in index order (document close, update). */
void pdfw_write_fonts(pdfw_context *ctx);
/* Kinds 0 (Type 1) and 3 (multiple master). */
void pdfw_write_type1_font(pdfw_context *ctx, int index);
/* Kind 6. */
void pdfw_write_cid_font(pdfw_context *ctx, int index);
/* One FontDescriptor object; font_file -1 for none.  Numbers are internal
   (the existing object count is added when written). */
void pdfw_write_font_descriptor(pdfw_context *ctx, const pdfw_font *font, int descriptor, int font_file);
/* One Encoding object with the 256 glyph names as /Differences. */
void pdfw_write_encoding_object(pdfw_context *ctx, const pdfw_encoding *encoding, int object);
/* ORs the /Flags bits of a font of kinds 0 to 3 into its flags. */
void pdfw_set_font_flags(pdfw_context *ctx, pdfw_font *font);

/* The font objects and /Font resources as a document-level module. */
extern const pdfw_module pdfw_fontres_module;

#endif

/*
 * vexil PDF writer: objects composed by the caller.
 *
 * A program that draws pages itself (an interpreter of another page
 * description) composes its content streams and the objects they use
 * (shadings, patterns, soft masks, form and image XObjects) and hands them
 * to the writer, which numbers, compresses, encrypts and files them with
 * the rest of the document: the page tree, the cross-reference table and
 * the security handler stay the writer's.
 *
 * Object numbers are those of pdfw_alloc_object_number; in a new document
 * an object is referred to by that number ("12 0 R").  Objects are written
 * between pages, or while a page is open (its content stream is then ended
 * and the page goes on in a new one).  Dictionary texts are taken as they
 * are: they hold no strings (a string would have to be encrypted), only
 * names, numbers, arrays, dictionaries and references.
 */
#ifndef PDFW_OBJECTS_H
#define PDFW_OBJECTS_H

#include <stddef.h>

#include "pdfw_export.h"

PDFW_EXTERN_C_BEGIN

struct pdfw_context;

/* Writes "number 0 obj text endobj"; number 0 takes a new number, any
   other must be one that pdfw_alloc_object_number handed out and no object
   took yet.  Returns the object's number, or 0 (reported) when the document
   is not open or the number is refused: one never allocated (kind 9), one
   already written (kind 3); the output is then marked incomplete
   (pdfw_output_failed), as a document missing an object it refers to is. */
PDFW_API int pdfw_write_object(struct pdfw_context *ctx, int number, const char *text, size_t length);

/* Writes a stream object: the entries (without "<<" and ">>"; the writer
   adds /Length and, with compress, /Filter /FlateDecode) and the count
   bytes of data, compressed when compress is nonzero and encrypted when the
   document is.  Data already encoded (a JPEG file) is given with its own
   /Filter entry and compress 0.  Numbers and result as above. */
PDFW_API int pdfw_write_stream_object(struct pdfw_context *ctx, int number, const char *entries, size_t entries_length,
                                      const void *data, size_t count, int compress);

/* Appends bytes of content (operators) to the open page's content stream. */
PDFW_API void pdfw_write_page_content(struct pdfw_context *ctx, const void *bytes, size_t count);

/* Adds entries ("/ExtGState << /G1 4 0 R >> /Shading << ... >>") to the
   resources dictionary of the open page.  Entries of a key given again, or
   of a key the writer fills itself (/Font, /XObject, /ColorSpace,
   /Pattern: fonts set and images placed through the writer), are merged
   into one dictionary; the same name with the same value again changes
   nothing.  A true clash (a name, or a key whose value is no dictionary,
   given with two different values; a /ProcSet other than the writer's) and
   text that is not dictionary entries are reported (kind 9) and mark the
   output incomplete (pdfw_output_failed): the first value is kept. */
PDFW_API void pdfw_add_page_resources(struct pdfw_context *ctx, const char *entries, size_t length);

/* The object number of an image's XObject (pdfw_open_image_pixels,
   pdfw_open_image_jpeg, pdfw_open_image_file; the first strip's), for a
   caller that names the image in its own resources ("/Im1 12 0 R") and
   draws it in its own content.  The XObject stays in the document when the
   handle is closed.  0 (reported, kind 9) for a handle not in use. */
PDFW_API int pdfw_image_object(struct pdfw_context *ctx, int image);

/* A glyph of an embedded font: its index in the font and the Unicode
   character it stands for (0: none known). */
typedef struct pdfw_glyph_use {
    unsigned glyph;
    unsigned unicode;
} pdfw_glyph_use;

/* Writes a Type0 font (Identity-H: two-byte codes that are the glyph
   indexes) over a CIDFont whose font file is the subset of the font data (a
   TrueType or OpenType font; a collection: its face face_index) holding the
   count glyphs given (and, for TrueType outlines, the glyphs they are made
   of), with the advances of those glyphs (/W, in thousandths of the em
   to three decimals) and a ToUnicode map of those with a known character.  TrueType outlines give a CIDFontType2 font
   (FontFile2); CFF and CFF2 outlines a CIDFontType0 font whose program is
   a CID-keyed CFF subset whose CIDs are the glyph indexes (FontFile3
   /CIDFontType0C).  name is the font's name (PDF name characters are kept,
   the subset's tag is added).  Returns the Type0 font's number, or 0
   (reported) when the data are not a usable font (a malformed one, or a
   glyph kept whose outline does not decode); nothing is written then. */
PDFW_API int pdfw_write_glyph_font(struct pdfw_context *ctx, int number, const unsigned char *font, size_t size,
                                   int face_index, const char *name, const pdfw_glyph_use *glyphs, size_t count);

/* A glyph of an embedded font and the text it stands for: length Unicode
   characters at text, several for a ligature ("fi"), none (length 0) when
   none is known.  A value that is no Unicode character (0, a surrogate,
   above 0x10FFFF) stands as U+FFFD.  font is 0 for the font written, else
   the number (pdfw_alloc_object_number) of a further Type0 font that the
   call writes over the same CIDFont with a ToUnicode map of its own: a
   glyph that stands for other text in some places is shown through such a
   font there. */
typedef struct pdfw_glyph_text {
    unsigned glyph;
    const unsigned *text;
    size_t length;
    int font;
} pdfw_glyph_text;

/* pdfw_write_glyph_font with each glyph's text a string: a glyph with
   several characters maps to all of them in the ToUnicode map (as many as
   fill 256 UTF-16 units, the longest destination a CMap holds); the first
   text given for a glyph in a font is its entry.  The further fonts named
   by the glyphs are written after the first, each with the same BaseFont,
   encoding and descendant CIDFont. */
PDFW_API int pdfw_write_glyph_font_text(struct pdfw_context *ctx, int number, const unsigned char *font, size_t size,
                                        int face_index, const char *name, const pdfw_glyph_text *glyphs, size_t count);

/* The revision of the standard security handler set up by
   pdfw_set_encryption (2, 3 or 4; 0 for the default of its key length):
   revision 3 with a 5-byte key gives a 40-bit revision-3 file.  Call it
   after pdfw_set_encryption, before the first object.  Reported: a value
   other than 0, 2, 3 and 4 (kind 9, nothing changed); no encryption set up,
   or objects already written (kind 3, nothing changed); a revision the
   handler cannot make with its cipher and key (2 with a 16-byte key, 2 or 3
   with AES, 4 with RC4: kind 9, the default revision used). */
PDFW_API void pdfw_set_encryption_revision(struct pdfw_context *ctx, int revision);

PDFW_EXTERN_C_END

#endif

/*
 * vexil PDF writer: font metrics files, the resource configuration, encoding
 * files and the PDF name writer.
 *
 * Metrics readers: an AFM file (Adobe Font Metrics, text) or a PFM file
 * (Windows printer font metrics, binary) fills a font record of the font
 * table, so that a Type 1 font can be used without its font program, or
 * embedded from a separate font file.  The font lookup reaches them through
 * the "FontAFM" and "FontPFM" resources.
 *
 * Resource configuration, kept in the context for its whole life: four
 * categories of key=value entries ("FontOutline", "FontAFM", "FontPFM",
 * "Encoding"), added through pdfw_add_resource or read once from the
 * resource file.  The resource file's name is the one given with
 * pdfw_set_resource_file, or else the value of the environment variable
 * PDFW_RESOURCE_FILE_VARIABLE; without either no file is read.
 *
 * Encoding files add single-byte encodings to the document's encoding slots
 * 3 to 127.
 *
 * Every file read here is treated as untrusted: malformed contents are
 * reported (kinds 2, 3, 9, 11) and never read past their end.
 */
#ifndef PDFW_METRICS_H
#define PDFW_METRICS_H

#include <stddef.h>
#include <stdio.h>

#include "pdfw_fonts.h"

/* Environment variable naming the resource file when the context has none. */
#define PDFW_RESOURCE_FILE_VARIABLE "VEXIL_RESOURCE_FILE"

/* Longest AFM word or line kept; longer ones are cut (the rest is skipped). */
#define PDFW_AFM_WORD_MAX 4095
/* Longest physical line of the resource file and of encoding files; the
   rest of a longer line is dropped. */
#define PDFW_RESOURCE_LINE_MAX 1023
/* Longest glyph name of an encoding file. */
#define PDFW_ENCODING_GLYPH_MAX 127
/* Number of AFM keywords; a word that is none of them gets this code. */
#define PDFW_AFM_KEYWORD_COUNT 45

/* One key=value entry of a resource category. */
struct pdfw_resource_entry {
    char *key;
    char *value;
    struct pdfw_resource_entry *next;
};
typedef struct pdfw_resource_entry pdfw_resource_entry;

/* One resource category with its entries in the order added. */
struct pdfw_resource_category {
    char *name;
    pdfw_resource_entry *entries;
    struct pdfw_resource_category *next;
};
typedef struct pdfw_resource_category pdfw_resource_category;

/* ---- Internal ------------------------------------------------------------ */

/* Opens a file for reading when it is a regular file (a device, pipe or
   folder named by a configuration could never end or block); null
   otherwise or when it cannot be opened. */
FILE *pdfw_open_regular_file(const char *path, const char *mode);

/* One logical line of a resource or encoding file (comments cut, trailing
   blanks removed, empty lines skipped, backslash continuation joined),
   allocated through the context; null at the end of the file. */
char *pdfw_read_resource_line(pdfw_context *ctx, FILE *file);

/* Cuts one physical line at its first "%" not preceded by a backslash and
   removes trailing blanks, tabs, CRs and LFs, in place. */
void pdfw_strip_resource_comment(char *line);

/* Parse an open AFM file into font; 1 on success, 0 on failure (the values
   read so far stay in the record). */
int pdfw_parse_afm(pdfw_context *ctx, FILE *file, pdfw_font *font);

/* Parse a PFM file held in memory into font; 1 on success, 0 when the file
   is refused (the record is then left at its defaults). */
int pdfw_parse_pfm(pdfw_context *ctx, const unsigned char *data, size_t size, pdfw_font *font);

/* The AFM keywords, sorted in byte order; a keyword's index is its code. */
extern const char *const PDFW_AFM_KEYWORDS[PDFW_AFM_KEYWORD_COUNT];

/* Code of an AFM word (exact comparison), PDFW_AFM_KEYWORD_COUNT for none. */
int pdfw_afm_keyword(const char *word);

/* Reads the next AFM word into buffer (size > PDFW_AFM_WORD_MAX); returns
   its length, or -1 at the end of the file with no word. */
int pdfw_afm_read_word(FILE *file, char *buffer, size_t size);

/* Reads the rest of the line into buffer, leading tabs and blanks skipped;
   returns its length, or -1 at the end of the file. */
int pdfw_afm_read_line(FILE *file, char *buffer, size_t size);

#endif

/*
 * vexil PDF writer: subsets of CFF font programs (the "CFF " table of an
 * OpenType font) for a CIDFontType0 font whose CIDs are glyph indexes.
 *
 * The subset is always CID-keyed, with the identity charset (glyph i is
 * CID i), so that every reader selects the same glyph for a code of an
 * Identity-H font whether it maps CIDs through the charset or not.  A
 * name-keyed program becomes a CID-keyed one with a single Font DICT that
 * holds its Private DICT; a CID-keyed program keeps its Font DICTs and the
 * Font DICT of every glyph.  The glyph indexes are kept: glyphs left out
 * become empty charstrings, and the subset ends after the highest glyph
 * kept.  Global and local subroutines are kept whole.
 *
 * The program is untrusted: every INDEX, DICT and offset is checked against
 * the table; a program that is not a usable CFF (CFF2, not Type 2
 * charstrings, a DICT that does not decode) gives no subset.
 */
#ifndef PDFW_CFF_H
#define PDFW_CFF_H

#include <stddef.h>

#include <set>
#include <string>

/* The subset of the CFF program cff[0..size) keeping the glyphs of keep
   (glyph indexes; those past the program's glyphs are left out) under the
   font name name.  Returns the program, or an empty string with why set
   when the program is not usable. */
std::string pdfw_cff_subset(const unsigned char *cff, size_t size, const std::set<unsigned> &keep,
                            const std::string &name, std::string &why);

/* The number of glyphs of the CFF program (its CharStrings INDEX), 0 when
   the program is not usable. */
unsigned pdfw_cff_glyph_count(const unsigned char *cff, size_t size);

#endif

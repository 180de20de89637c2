/*
 * vexil PDF writer: subsets of CFF font programs (the "CFF " or "CFF2" table
 * of an OpenType font) for a CIDFontType0 font whose CIDs are glyph indexes.
 *
 * The subset is a CID-keyed CFF program holding .notdef and the glyphs
 * kept, nothing else: its charset gives each of them its glyph index as
 * CID (the CIDs need not be dense), its FDSelect the Font DICT of each.  A
 * name-keyed program becomes a CID-keyed one with a single Font DICT that
 * holds its Private DICT; a CID-keyed program keeps the Font DICTs its
 * glyphs use.  Every charstring kept is run through a Type 2 interpreter
 * and written again without subroutine calls (the subset has no
 * subroutines):
 *   - a glyph made of two others by standard code (endchar with the
 *     operands of seac) becomes an ordinary glyph drawing both, without
 *     hints, as a CID-keyed program has no standard encoding;
 *   - a CFF2 program gives Type 2 charstrings at the default instance of
 *     its variations (blend keeps the default values), with the advance as
 *     width and an endchar, its FontMatrix and Font and Private DICTs
 *     carried over.
 *
 * The program is untrusted: every INDEX, DICT and offset is checked against
 * the table, and a glyph kept whose charstring does not decode (an unknown
 * operator, a stack overflow, a subroutine out of range or too deep, the
 * wrong number of operands, a charstring that ends early) gives no subset.
 */
#ifndef PDFW_CFF_H
#define PDFW_CFF_H

#include <stddef.h>

#include <functional>
#include <set>
#include <string>

/* What the subset takes from the font's other tables: its units per em
   (the FontMatrix of a CFF2 program that gives none) and the advance of a
   glyph in font units (the width of a CFF2 glyph). */
struct pdfw_cff_metrics {
    unsigned units_per_em = 1000;
    std::function<unsigned(unsigned glyph)> advance;
};

/* The subset of the CFF or CFF2 program cff[0..size) keeping the glyphs of
   keep (glyph indexes; those past the program's glyphs are left out) and
   .notdef under the font name name.  Returns the program, or an empty
   string with why set when the program is not usable. */
std::string pdfw_cff_subset(const unsigned char *cff, size_t size, const std::set<unsigned> &keep,
                            const std::string &name, const pdfw_cff_metrics &metrics, std::string &why);

/* The number of glyphs of the CFF or CFF2 program (its CharStrings INDEX),
   0 when the program is not usable. */
unsigned pdfw_cff_glyph_count(const unsigned char *cff, size_t size);

#endif

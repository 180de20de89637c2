// Changes to package parts, made while repacking, that let the XPS parser
// read what it would otherwise refuse.
#ifndef RENDAK_XPS_FIXUPS_H
#define RENDAK_XPS_FIXUPS_H

#include <string>

namespace rendak {

// The parser takes a Glyphs origin of exactly -1 for a missing attribute and
// refuses the page.  In fixed pages (parts named *.fpage), rewrites
// OriginX/OriginY values equal to -1 as -1.000000000001, a distance of 1e-12
// units (1e-14 inch) that no output can show.  Returns the number of values
// rewritten.
int fix_glyph_origins(const std::string &part_name, std::string &data);

}  // namespace rendak

#endif

// Structure checks of the fonts and images of a package, made before the
// parser and the drawing library see them.  Those libraries trust the
// offsets and lengths inside such parts: a damaged embedded font can make
// the PDF font subsetter read far past its data, and a JPEG marker whose
// length runs past the part can make the image reader loop forever.  A part
// that fails a check fails the conversion.
//
// The checks look at structure only (every offset, length and count the
// readers follow stays inside the part), not at whether a font or image is
// sensible in other ways.
#ifndef RENDAK_PART_CHECKS_H
#define RENDAK_PART_CHECKS_H

#include <string>

namespace rendak {

// TrueType/OpenType fonts and collections: the table directory and every
// table inside the data; head, maxp, hhea/hmtx, loca/glyf, cmap and the CFF
// indexes consistent with the glyph count; every TrueType glyph's outline
// or component list inside its glyph.  `data` must already be restored when
// it was obfuscated.
bool check_font(const std::string &data, std::string &error);

// JPEG: every marker segment inside the part, a frame header and a scan, and
// the end marker after the scan.  PNG: every chunk inside the part, a valid
// header chunk first and image data.  TIFF: the chain of directories, every
// entry's values and the strips or tiles inside the part.
bool check_image(const std::string &data, std::string &error);

// Which of the above applies is decided by the part's first bytes, whatever
// its name says.  Parts of other kinds pass.  A font that fails as it stands
// but passes with the obfuscation key of its name applied (a key whose
// first bytes are zero leaves the font's signature intact) is replaced by
// the restored copy.  On failure the message names the part.
// `restored`, when given, tells whether the key was applied here.
bool check_part(const std::string &name, std::string &data, std::string &error, bool *restored = nullptr);

}  // namespace rendak

#endif

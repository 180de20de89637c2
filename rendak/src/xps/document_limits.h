// The limits of an XPS document: its page count, the size of its pages,
// how deep its markup nests, how large a path or a glyph run may be and
// what is kept of its images.
#ifndef RENDAK_XPS_DOCUMENT_LIMITS_H
#define RENDAK_XPS_DOCUMENT_LIMITS_H

#include <cstddef>
#include <cstdint>

namespace rendak {

// Pages larger than this on either side are refused, in XPS units of 1/96
// inch: 200 inches, the largest page a PDF reader is required to handle.
constexpr double kMaxPageUnits = 200.0 * 96.0;
// Largest number of pages accepted in one package.
constexpr size_t kMaxPages = 100000;
// Nesting of visuals, brushes and resources within one another.
constexpr int kMaxNesting = 32;
// Operations of one geometry (a path's, a clip's): moves, lines, curves
// (an arc makes up to four) and closes.  A geometry that would have more is
// refused while it is read, before its memory is taken.
constexpr size_t kMaxPathOps = 4000000;
// Glyphs of one Glyphs element.
constexpr size_t kMaxRunGlyphs = 1000000;
// Decoded images kept for later pages, in bytes.  Before an image is
// decoded, those the page being drawn has not used are let go where the new
// one would pass this; a page's own images stay while it is drawn.
constexpr uint64_t kImageCacheBytes = uint64_t(16) << 20;

}  // namespace rendak

#endif

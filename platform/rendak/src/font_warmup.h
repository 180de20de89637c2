// Loading a package's fonts into the XPS parser's process-wide font cache
// before pages are drawn on several threads.
//
// The parser keeps loaded fonts in one cache keyed by the font's bytes, and
// neither that cache nor the FreeType library behind it may be changed by
// two threads at once.  Drawing a one-page helper package that uses every
// font of the package, on one thread, fills the cache; afterwards threads
// that draw pages only read it.
#ifndef RENDAK_FONT_WARMUP_H
#define RENDAK_FONT_WARMUP_H

#include <string>
#include <vector>

#include "zip_package.h"

namespace rendak {

// Returns false when a font cannot be loaded (then pages must be drawn on
// one thread, where the failure shows on the page that uses the font).
bool warm_font_cache(const std::vector<PackagePart> &fonts, std::string &error);

}  // namespace rendak

#endif

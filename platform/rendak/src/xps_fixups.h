// Changes to package parts, made while repacking, that let the XPS parser
// read what it would otherwise refuse.
#ifndef RENDAK_XPS_FIXUPS_H
#define RENDAK_XPS_FIXUPS_H

#include <functional>
#include <string>
#include <vector>

namespace rendak {

// The parser takes a Glyphs origin of exactly -1 for a missing attribute and
// refuses the page.  In fixed pages (parts named *.fpage), rewrites
// OriginX/OriginY values equal to -1 as -1.000000000001, a distance of 1e-12
// units (1e-14 inch) that no output can show.  Returns the number of values
// rewritten.
int fix_glyph_origins(const std::string &part_name, std::string &data);

// Another part of the package by its name without the leading slash
// ("Resources/a.dict"), or null when there is none.
using PartLookup = std::function<const std::string *(const std::string &name)>;

// Whether a part is a fixed page (named *.fpage).
bool is_fixed_page(const std::string &part_name);

// Rewrites a fixed page so that the parser draws it as the page says:
// - resources are resolved where they are used ({StaticResource key} for
//   brushes, geometries, transforms and visuals, from the dictionaries of the
//   page, its canvases and remote dictionaries) and the dictionaries removed;
// - geometries (Data, Clip, PathGeometry elements, arcs, FillRule, geometry
//   transforms) are written in the plain abbreviated syntax; a path whose
//   filled and stroked shapes differ (IsFilled, IsStroked) becomes two;
// - an image given as {ColorConvertedBitmap image profile} is used as the
//   image alone (the profile is ignored);
// - dash lengths, given in stroke widths, are written as lengths;
// - a VisualBrush Viewbox away from the origin is moved to it, the visual's
//   content moved with it;
// - an ImageBrush that does not repeat (TileMode None) and whose Viewbox
//   reaches beyond its image is cut to the image, its Viewport likewise;
// - every image that brushes use must be present and readable as JPEG, PNG
//   or TIFF.
// `images` gives an image part's size in units of 1/96 inch (from its pixel
// size and resolution); it may be empty, and then images are not checked.
// False with a message when the page cannot be drawn completely (a resource
// or image that cannot be found, a malformed geometry).  Markup the tree
// reader cannot read is left to the parser, which reports it.
// `bitmap` gives the pixels per unit across and down when the pages are
// drawn as bitmaps (zero otherwise).  Then, as the reference reader draws
// them, strokes thinner than a fifth of a pixel are widened to that, and
// paths filled or stroked with a tiled VisualBrush become copies of the
// tile at whole-pixel steps.
using ImageLookup = std::function<bool(const std::string &name, double &width, double &height)>;
struct BitmapScale {
    double x = 0, y = 0;
};
// How an image part is drawn on a bitmap page: `kx`, `ky` are the bitmap
// pixels per unit (1/96 inch) of the image's own extent, the largest over
// its uses on the page; infinite where a use is not a plain scaling (a
// tiled, rotated or skewed brush, relative units, a Viewbox or Viewport
// that does not read).
struct ImageUse {
    std::string part;  // without the leading slash, as resolved from the page
    double kx = 0, ky = 0;
};
// With `uses` (bitmaps only), the image brushes of the rewritten page are
// listed there.
bool fix_fixed_page(const std::string &part_name, std::string &data, const PartLookup &parts, std::string &error,
                    const ImageLookup &images = nullptr, BitmapScale bitmap = BitmapScale(),
                    std::vector<ImageUse> *uses = nullptr);

// The size of a JPEG, PNG or TIFF image in units of 1/96 inch (pixels at
// its stated resolution, 96 dpi when none is stated).  False when the data
// is none of these or its header is damaged.
bool image_extent(const std::string &data, double &width, double &height);

// The pixel size of a JPEG image; false when the data is not one.
bool jpeg_pixel_size(const std::string &data, int &width, int &height);

}  // namespace rendak

#endif

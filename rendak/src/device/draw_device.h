// The drawing interface between the XPS interpreter and its outputs.  The
// interpreter walks a page and calls a device; a device draws into its
// output (an image surface, a PDF file).  User space starts as the page's
// space in XPS units (1/96 inch, y down); transform() changes it.
#ifndef RENDAK_DEVICE_DRAW_DEVICE_H
#define RENDAK_DEVICE_DRAW_DEVICE_H

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "graphics/geometry.h"
#include "graphics/image_decode.h"

namespace rendak {

// sRGB components and alpha, 0 to 1, alpha not premultiplied.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
};

struct GradientStop {
    double offset;
    Rgba color;
};

enum class Spread { Pad, Reflect, Repeat };
enum class TileMode { None, Tile, FlipX, FlipY, FlipXY };

// Content drawn once into a device's own form (a recording) and used
// again as a brush, or as a mask.
class DeviceForm {
public:
    virtual ~DeviceForm() = default;
};

struct Paint {
    enum Kind { Solid, Linear, Radial, Pattern } kind = Solid;
    Rgba color;  // Solid
    // Linear: from (x0, y0) to (x1, y1).  Radial: offset 0 at (x0, y0),
    // offset 1 on the circle around (x1, y1) of radius r (an ellipse comes
    // from `matrix`).
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, r = 0;
    std::vector<GradientStop> stops;  // sorted by offset, opacity applied
    Spread spread = Spread::Pad;
    // Pattern: the form's content covers `tile` (x, y, w, h) and repeats by
    // `mode`.
    std::shared_ptr<DeviceForm> form;
    // An ImageBrush's image, drawn with `image_matrix` (the image's space to
    // the paint's space, the tile's clip applied) where a device draws
    // tiles itself; `form` holds the same drawing.
    std::shared_ptr<const DecodedImage> image;
    Matrix image_matrix;
    double tile[4] = {0, 0, 0, 0};
    TileMode mode = TileMode::None;
    // The paint's own space to user space.
    Matrix matrix;
};

// The finest tiling drawn.  A period whose copies lie closer together
// than kMinTilePeriod page units (a quarter of a pixel at 1200 dpi) either
// way is one the reference reader draws nothing of, and a period repeated
// more than kMaxTilePeriods times over the area painted keeps a reader
// repeating it for minutes: the interpreter draws neither in any output,
// and the PDF device (should one reach it) writes no such pattern.
constexpr double kMinTilePeriod = 96.0 / 1200 / 4;
constexpr double kMaxTilePeriods = double(1 << 22);

// Whether a tiling of period `pw` x `ph` (its space mapped to page units
// by `to_page`) is finer than that over an area of `area` square units of
// the page.
inline bool tiling_too_fine(double pw, double ph, const Matrix &to_page, double area)
{
    const double ax = pw * to_page.a, ay = pw * to_page.b, bx = ph * to_page.c, by = ph * to_page.d;
    const double cell = std::fabs(ax * by - ay * bx);
    if (!(cell > 0))
        return true;
    if (!std::isfinite(cell))
        return false;
    // The distances between neighbouring columns and rows of copies.
    return cell / std::hypot(bx, by) < kMinTilePeriod || cell / std::hypot(ax, ay) < kMinTilePeriod ||
        area / cell > kMaxTilePeriods;
}

struct GlyphRun {
    const Font *font = nullptr;
    // Glyph space (1 = the em, y down) to user space, without translation.
    Matrix glyph_matrix;
    // The run's text is cut into clusters, each the characters that a few
    // consecutive glyphs stand for together: one glyph for one character,
    // a ligature for several, several glyphs for one or for several.
    static constexpr size_t kNoText = static_cast<size_t>(-1);
    struct Glyph {
        unsigned index;
        double x, y;  // origin in user space
        // Its cluster in `clusters`; kNoText where the run gives no text
        // for it (the font's map then says what it stands for).
        size_t cluster = kNoText;
    };
    std::vector<Glyph> glyphs;
    std::vector<std::u32string> clusters;
    double bold_width = 0;  // > 0: outlines widened by a stroke this wide
};

class DrawDevice {
public:
    virtual ~DrawDevice() = default;

    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void transform(const Matrix &m) = 0;
    // User space to output pixels or points.
    virtual Matrix ctm() const = 0;
    virtual void clip(const DevicePath &path) = 0;

    virtual void fill(const DevicePath &path, const Paint &paint) = 0;
    virtual void stroke(const DevicePath &path, const StrokeStyle &style, const Paint &paint) = 0;
    virtual void glyphs(const GlyphRun &run, const Paint &paint) = 0;
    // Draws the image over the rectangle (0, 0, image.unit_width(),
    // image.unit_height()).
    virtual void image(const std::shared_ptr<const DecodedImage> &image) = 0;

    // What is drawn between the two is composited as one layer, with the
    // opacity and, if not null, the alpha of the mask paint (in the user
    // space of begin_group()).  `bounds` (x0, y0, x1, y1 in user space),
    // where not null, holds everything the group draws: a device may keep
    // no more of the layer than that.
    virtual void begin_group(const double *bounds) = 0;
    virtual void end_group(double opacity, const Paint *mask) = 0;

    // What is drawn between the two becomes a form, whose space is the
    // user space of begin_form() without its transforms; `bounds` (x, y,
    // w, h) is what it covers.
    virtual void begin_form(const double bounds[4]) = 0;
    virtual std::shared_ptr<DeviceForm> end_form() = 0;

    // Whether the output is pixels (strokes are then kept at least a
    // fifth of a pixel wide, as the reference reader draws them).
    virtual bool is_raster() const = 0;
    // Whether the device writes a JPEG image that has its bytes
    // (DecodedImage::jpeg) as they are, without its pixels.
    virtual bool copies_jpeg() const { return false; }
    // Whether the device has written the image part `id` (DecodedImage::id)
    // and draws it again from that alone: its pixels, samples and bytes are
    // not needed any more.
    virtual bool wrote_image(const std::string &id) const
    {
        (void)id;
        return false;
    }
    // The first failure of the device, empty when none.
    virtual std::string status() const = 0;
};

}  // namespace rendak

#endif

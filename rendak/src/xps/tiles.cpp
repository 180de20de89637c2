// tiles.cpp - ImageBrush and VisualBrush: their content (an image, or a
// visual drawn from the markup) mapped from the Viewbox to the Viewport,
// as a form that repeats by the TileMode, or drawn at once into the shape
// it fills.
#include "walker.h"

#include <algorithm>
#include <cmath>

#include "graphics/image_decode.h"
#include "package/part_names.h"
#include "values.h"

namespace rendak {

namespace {

// The reference reader draws no tile whose viewport or viewbox is smaller
// than this either way (in the brush's units).
constexpr double kMinTileSide = 0.01;

}  // namespace

// A tile brush read from its markup.
struct PageWalker::TileBrush {
    double viewbox[4], viewport[4];
    double opacity = 1;
    const Matrix *transform = nullptr;  // the brush's own, null when none
    Matrix mirrored;  // the brush's own after the mirroring of a viewport of negative size
    // An ImageBrush: its image, decoded, or not yet where it is `reducible`
    // (a JPEG image on a bitmap, decoded once the scale it is drawn at is
    // known) with its size in pixels and in XPS units.
    std::shared_ptr<const DecodedImage> image;
    std::string image_name;
    bool reducible = false;
    int image_px[2] = {0, 0};
    double image_units[2] = {0, 0};
    // A VisualBrush: its visual, and the part its URIs are relative to.
    const XmlNode *visual = nullptr;
    std::string visual_base;
};

bool PageWalker::tile_paint(const XmlNode &brush, const std::string &base, double opacity, const Matrix *transform,
                            const double bbox[4], Paint &paint, bool &visible, const DevicePath *direct,
                            double extra_opacity)
{
    TileBrush tile;
    double *viewbox = tile.viewbox, *viewport = tile.viewport;
    if (!read_rect(brush.attr("Viewbox"), viewbox) || !read_rect(brush.attr("Viewport"), viewport))
        return fail("a " + brush.name + " without Viewbox and Viewport");
    tile.opacity = opacity;
    tile.transform = transform;
    tile.visual_base = base;
    if (brush.name == "ImageBrush") {
        if (!tile_image(brush, base, tile))
            return false;
        if (relative(brush, "ViewboxUnits")) {
            viewbox[0] *= tile.image_units[0];
            viewbox[2] *= tile.image_units[0];
            viewbox[1] *= tile.image_units[1];
            viewbox[3] *= tile.image_units[1];
        }
    } else {
        const std::string *text;
        if (!property(brush, "Visual", "VisualBrush.Visual", tile.visual_base, tile.visual, text))
            return false;
        if (tile.visual == nullptr)
            return true;
    }
    if (!place_viewport(brush, bbox, tile))
        return draw_nothing(tile);
    transform = tile.transform;
    const std::string *tm = brush.attr("TileMode");
    const std::string mode = tm == nullptr ? "None" : trim(*tm);
    paint = Paint();
    paint.kind = Paint::Pattern;
    paint.mode = mode == "Tile" ? TileMode::Tile
        : mode == "FlipX"       ? TileMode::FlipX
        : mode == "FlipY"       ? TileMode::FlipY
        : mode == "FlipXY"      ? TileMode::FlipXY
                                : TileMode::None;
    std::copy(viewport, viewport + 4, paint.tile);
    if (transform != nullptr)
        paint.matrix = *transform;
    if (paint.mode != TileMode::None && too_fine(paint, bbox)) {
        paint = Paint();
        return draw_nothing(tile);
    }
    // The content, in the viewport's space.
    Matrix v;
    v.a = viewport[2] / viewbox[2];
    v.d = viewport[3] / viewbox[3];
    v.e = viewport[0] - viewbox[0] * v.a;
    v.f = viewport[1] - viewbox[1] * v.d;
    if (tile.reducible &&
        !decode_tile_image(tile, transform != nullptr ? v.then(*transform).then(dev_.ctm()) : v.then(dev_.ctm())))
        return false;
    return draw_tile(tile, v, paint, visible, direct, extra_opacity);
}

// The viewport in the brush's space: within the element's bounds where its
// units are relative.  As the reference reader draws them, a viewport or
// viewbox under a hundredth of a unit either way, or a viewbox of negative
// size, draws nothing (false); a viewport of negative size mirrors the
// content within it, the tile's space being the brush's mirrored.
bool PageWalker::place_viewport(const XmlNode &brush, const double bbox[4], TileBrush &tile)
{
    double *viewbox = tile.viewbox, *viewport = tile.viewport;
    if (relative(brush, "ViewportUnits")) {
        const Matrix m = box_matrix(bbox);
        viewport[0] = m.e + viewport[0] * m.a;
        viewport[1] = m.f + viewport[1] * m.d;
        viewport[2] *= m.a;
        viewport[3] *= m.d;
    }
    Matrix mirror;
    if (viewport[2] < 0) {
        mirror.a = -1;
        viewport[0] = -viewport[0];
        viewport[2] = -viewport[2];
    }
    if (viewport[3] < 0) {
        mirror.d = -1;
        viewport[1] = -viewport[1];
        viewport[3] = -viewport[3];
    }
    if (!(viewbox[2] >= kMinTileSide && viewbox[3] >= kMinTileSide && viewport[2] >= kMinTileSide &&
          viewport[3] >= kMinTileSide))
        return false;
    if (mirror.a < 0 || mirror.d < 0) {
        tile.mirrored = tile.transform != nullptr ? mirror.then(*tile.transform) : mirror;
        tile.transform = &tile.mirrored;
    }
    return true;
}

// A tile brush that draws nothing: its image is checked all the same.
bool PageWalker::draw_nothing(TileBrush &tile)
{
    return !tile.reducible || decode_tile_image(tile, Matrix {0, 0, 0, 0, 0, 0});
}

bool PageWalker::too_fine(const Paint &paint, const double bbox[4]) const
{
    const bool fx = paint.mode == TileMode::FlipX || paint.mode == TileMode::FlipXY;
    const bool fy = paint.mode == TileMode::FlipY || paint.mode == TileMode::FlipXY;
    // User space to the page's units.
    const Matrix out = dev_.ctm(), &p = page_to_out_;
    const double det = p.a * p.d - p.b * p.c;
    if (!(det != 0))
        return false;
    const Matrix from_page {
        p.d / det, -p.b / det, -p.c / det, p.a / det, (p.c * p.f - p.d * p.e) / det, (p.b * p.e - p.a * p.f) / det};
    const Matrix to_page = paint.matrix.then(out).then(from_page);
    // The area painted: the element's bounds within the page.
    const Matrix user_to_page = out.then(from_page);
    const double corners[4] = {bbox[0], bbox[1], bbox[0] + bbox[2], bbox[1] + bbox[3]};
    double on_page[4];
    map_box(user_to_page, corners, on_page);
    const double w = std::min(on_page[2], page_size_[0]) - std::max(on_page[0], 0.0);
    const double h = std::min(on_page[3], page_size_[1]) - std::max(on_page[1], 0.0);
    const double area = w > 0 && h > 0 ? w * h : 0;
    return tiling_too_fine(paint.tile[2] * (fx ? 2 : 1), paint.tile[3] * (fy ? 2 : 1), to_page, area);
}

// The ImageBrush's image: decoded now, or (a JPEG image on a bitmap) once
// its drawn size is known.
bool PageWalker::tile_image(const XmlNode &brush, const std::string &base, TileBrush &tile)
{
    const std::string *src = brush.attr("ImageSource");
    if (src == nullptr)
        return fail("an ImageBrush without ImageSource");
    std::string uri = trim(*src);
    const std::string ccb = "{ColorConvertedBitmap";
    if (uri.compare(0, ccb.size(), ccb) == 0 && uri.back() == '}') {
        // The image; its colour profile is not applied.
        std::string inner = trim(uri.substr(ccb.size(), uri.size() - ccb.size() - 1));
        uri = inner.substr(0, inner.find_first_of(" \t"));
    }
    std::string e;
    tile.image_name = lower(resolve_part_name(base, uri));
    // On bitmaps a JPEG image is decoded once its drawn size is
    // known, at a reduced scale where it is drawn small.
    tile.reducible = dev_.is_raster() &&
        x_.jpeg_header(tile.image_name, tile.image_px[0], tile.image_px[1], tile.image_units[0], tile.image_units[1]);
    if (!tile.reducible) {
        // A device that copies a JPEG image's bytes needs its
        // pixels only checked.
        tile.image = x_.image(tile.image_name, e, dev_.copies_jpeg() ? 0 : 1, !dev_.is_raster());
        if (!tile.image)
            return fail(e);
        tile.image_units[0] = tile.image->unit_width();
        tile.image_units[1] = tile.image->unit_height();
    }
    return true;
}

// A JPEG image not decoded yet: decoded at the scale it is drawn at
// (`to_device`: the image's units to output pixels), or where nothing is
// drawn at the smallest, to be checked.
bool PageWalker::decode_tile_image(TileBrush &tile, const Matrix &to_device)
{
    int reduce = 8;
    if (to_device.a != 0 || to_device.b != 0 || to_device.c != 0 || to_device.d != 0)
        reduce = image_reduction(tile.image_px[0], tile.image_px[1],
                                 tile.image_units[0] * std::hypot(to_device.a, to_device.b),
                                 tile.image_units[1] * std::hypot(to_device.c, to_device.d));
    std::string e;
    tile.image = x_.image(tile.image_name, e, reduce, false);
    return tile.image ? true : fail(e);
}

// Draws the content through `content` (its space to the viewport's) into
// a form that becomes the paint's, or at once within `direct` where the
// brush does not repeat.
bool PageWalker::draw_tile(TileBrush &tile, const Matrix &content, Paint &paint, bool &visible,
                           const DevicePath *direct, double extra_opacity)
{
    const std::shared_ptr<const DecodedImage> &img = tile.image;
    const double *viewport = tile.viewport;
    const bool at_once = direct != nullptr && paint.mode == TileMode::None;
    const double alpha = at_once ? tile.opacity * extra_opacity : tile.opacity;
    if (at_once) {
        dev_.save();
        dev_.clip(*direct);
        if (tile.transform != nullptr)
            dev_.transform(*tile.transform);
    } else {
        dev_.begin_form(viewport);
    }
    dev_.save();
    dev_.clip(rect_path(viewport));
    if (alpha < 1)
        dev_.begin_group(nullptr);
    dev_.transform(content);
    bool ok = true;
    if (img) {
        dev_.image(img);
        // What the device wrote it draws again without the image's pixels.
        if (dev_.wrote_image(img->id))
            x_.keep_image_size_only(tile.image_name);
    } else {
        // A brush's content is not the content of the canvases
        // the brush is used in.
        Scope scope(*this);
        std::vector<Bounds *> outer;
        outer.swap(collectors_);
        ok = element(*tile.visual, tile.visual_base);
        outer.swap(collectors_);
    }
    if (alpha < 1)
        dev_.end_group(alpha, nullptr);
    dev_.restore();
    if (at_once) {
        dev_.restore();
        return ok;
    }
    paint.form = dev_.end_form();
    if (!ok)
        return false;
    if (img && tile.opacity >= 1) {
        paint.image = img;
        paint.image_matrix = content;
    }
    visible = tile.opacity > 0;
    return true;
}

}  // namespace rendak

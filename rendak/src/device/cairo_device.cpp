// cairo_device.cpp - CairoDevice, the drawing device on a cairo context (image or PDF
// surface).
#include "cairo_device.h"
#include "graphics/stroke_outline.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace rendak {

namespace {

cairo_matrix_t to_cairo(const Matrix &m)
{
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.a, m.b, m.c, m.d, m.e, m.f);
    return c;
}

Matrix from_cairo(const cairo_matrix_t &c)
{
    Matrix m;
    m.a = c.xx;
    m.b = c.yx;
    m.c = c.xy;
    m.d = c.yy;
    m.e = c.x0;
    m.f = c.y0;
    return m;
}

bool invertible(const Matrix &m)
{
    const double det = m.a * m.d - m.b * m.c;
    return std::isfinite(det) && std::fabs(det) > 1e-12;
}

}  // namespace

struct CairoForm : DeviceForm {
    cairo_surface_t *surface = nullptr;
    // The form's space to the recording's.  On bitmaps the recording is in
    // pixels (cairo draws a recording used as a source at one pixel per
    // unit); in PDF its extent is a whole number of units, scaled from the
    // form's bounds, so that it can repeat as it is by the exact period.
    cairo_matrix_t to_rec;
    bool bounded = false;
    // On bitmaps, the tile drawn once into pixels of the recording's grid,
    // whose (0, 0) is the recording's (tile_x, tile_y); tiles are painted
    // from it.  (cairo replays a recording at a fractional offset with
    // parts of it missing.)
    mutable cairo_surface_t *tile_pixels = nullptr;
    mutable double tile_x = 0, tile_y = 0;
    ~CairoForm() override
    {
        cairo_surface_destroy(tile_pixels);
        cairo_surface_destroy(surface);
    }
};

namespace {

const cairo_user_data_key_t kImageKey = {};
const cairo_user_data_key_t kFaceKey = {};

void release_image(void *p) { delete static_cast<std::shared_ptr<const DecodedImage> *>(p); }

}  // namespace

namespace {

void release_face_holder(void *p) { delete static_cast<std::shared_ptr<void> *>(p); }

// The box (x0, y0, x1, y1) of the pixels of image surface `s` that are
// not fully transparent; false when there are none.
bool ink_box(cairo_surface_t *s, int box[4])
{
    cairo_surface_flush(s);
    const cairo_format_t format = cairo_image_surface_get_format(s);
    const unsigned char *data = cairo_image_surface_get_data(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    if (data == nullptr || w <= 0 || h <= 0) {
        box[0] = box[1] = box[2] = box[3] = 0;
        return false;
    }
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
        box[0] = box[1] = 0;
        box[2] = w;
        box[3] = h;
        return true;
    }
    const bool opaque = format == CAIRO_FORMAT_RGB24;
    int x0 = w, x1 = -1, y0 = -1, y1 = -1;
    for (int y = 0; y < h; ++y) {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(data + static_cast<size_t>(y) * stride);
        int a = 0;
        while (a < w && row[a] == 0 && !opaque)
            ++a;
        if (a == w)
            continue;
        int b = w - 1;
        while (b > a && row[b] == 0 && !opaque)
            --b;
        if (y0 < 0)
            y0 = y;
        y1 = y;
        x0 = std::min(x0, a);
        x1 = std::max(x1, b);
    }
    if (y0 < 0)
        return false;
    box[0] = x0;
    box[1] = y0;
    box[2] = x1 + 1;
    box[3] = y1 + 1;
    return true;
}

// Appends the path's operations to the current path of `c`.
void append_path(cairo_t *c, const DevicePath &path)
{
    for (const Geometry::Op &op : path.ops) {
        switch (op.kind) {
        case 'M':
            cairo_move_to(c, op.p[0], op.p[1]);
            break;
        case 'L':
            cairo_line_to(c, op.p[0], op.p[1]);
            break;
        case 'C':
            cairo_curve_to(c, op.p[0], op.p[1], op.p[2], op.p[3], op.p[4], op.p[5]);
            break;
        case 'Z':
            cairo_close_path(c);
            break;
        default:
            break;
        }
    }
}

}  // namespace

// ---- the device ----

CairoDevice::CairoDevice(cairo_t *cr, bool raster) : raster_(raster)
{
    cairo_matrix_t id;
    cairo_matrix_init_identity(&id);
    stack_.push_back(Level {cairo_reference(cr), nullptr, id, id, false});
    cairo_font_options_t *fo = cairo_font_options_create();
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);
}

CairoDevice::~CairoDevice()
{
    while (!stack_.empty()) {
        cairo_destroy(stack_.back().cr);
        cairo_surface_destroy(stack_.back().surface);
        stack_.pop_back();
    }
    for (auto &i : images_)
        cairo_surface_destroy(i.second);
}

void CairoDevice::save() { cairo_save(cr()); }

void CairoDevice::restore() { cairo_restore(cr()); }

void CairoDevice::transform(const Matrix &m)
{
    if (!invertible(m)) {
        // Nothing drawn under a degenerate transform shows: clip it all away.
        cairo_new_path(cr());
        cairo_rectangle(cr(), 0, 0, 0, 0);
        cairo_clip(cr());
        return;
    }
    cairo_matrix_t c = to_cairo(m);
    cairo_transform(cr(), &c);
}

Matrix CairoDevice::ctm() const
{
    cairo_matrix_t m;
    cairo_get_matrix(cr(), &m);
    cairo_matrix_t out;
    cairo_matrix_multiply(&out, &m, &stack_.back().outer);
    return from_cairo(out);
}

void CairoDevice::set_path(const DevicePath &path)
{
    cairo_t *c = cr();
    cairo_new_path(c);
    append_path(c, path);
    cairo_set_fill_rule(c, path.nonzero ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
}

void CairoDevice::clip(const DevicePath &path)
{
    set_path(path);
    cairo_clip(cr());
}

cairo_surface_t *CairoDevice::image_surface(const std::shared_ptr<const DecodedImage> &image)
{
    auto it = images_.find(image.get());
    if (it != images_.end())
        return it->second;
    const DecodedImage &img = *image;
    cairo_surface_t *s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char *>(const_cast<uint32_t *>(img.pixels.data())),
        img.opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, img.width, img.height, img.width * 4);
    cairo_surface_set_user_data(s, &kImageKey, new std::shared_ptr<const DecodedImage>(image), release_image);
    if (!raster_ && !img.jpeg.empty()) {
        // The PDF takes the JPEG bytes as they are, once per image.
        cairo_surface_set_mime_data(s, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char *>(img.jpeg.data()),
                                    img.jpeg.size(), nullptr, nullptr);
        std::string id = "rendak-image:" + img.id;
        unsigned char *copy = static_cast<unsigned char *>(malloc(id.size()));
        if (copy != nullptr) {
            std::memcpy(copy, id.data(), id.size());
            cairo_surface_set_mime_data(s, CAIRO_MIME_TYPE_UNIQUE_ID, copy, id.size(), free, copy);
        }
    }
    images_[image.get()] = s;
    if (keep_ != nullptr)
        keep_->push_back(cairo_surface_reference(s));
    return s;
}

void CairoDevice::image(const std::shared_ptr<const DecodedImage> &image)
{
    cairo_surface_t *s = image_surface(image);
    cairo_t *c = cr();
    cairo_save(c);
    cairo_scale(c, image->unit_width() / image->width, image->unit_height() / image->height);
    cairo_set_source_surface(c, s, 0, 0);
    cairo_pattern_t *p = cairo_get_source(c);
    cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
    // On bitmaps the edge pixels reach the edge of the image's area (an
    // image of one pixel's height stretched over an area is not faded
    // toward its edges); a PDF reader does that itself.
    cairo_pattern_set_extend(p, raster_ ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    // A clip, not a fill: cairo intersects it with the clips in force (a
    // brush's viewport) exactly, where a fill inside a clip would take the
    // coverage of a shared edge twice and leave it lighter.
    cairo_new_path(c);
    cairo_rectangle(c, 0, 0, image->width, image->height);
    cairo_clip(c);
    cairo_paint(c);
    cairo_restore(c);
}

cairo_pattern_t *CairoDevice::pattern(const Paint &paint)
{
    cairo_pattern_t *p = nullptr;
    switch (paint.kind) {
    case Paint::Solid:
        return cairo_pattern_create_rgba(paint.color.r, paint.color.g, paint.color.b, paint.color.a);
    case Paint::Linear:
    case Paint::Radial:
        if (paint.kind == Paint::Linear)
            p = cairo_pattern_create_linear(paint.x0, paint.y0, paint.x1, paint.y1);
        else
            p = cairo_pattern_create_radial(paint.x0, paint.y0, 0, paint.x1, paint.y1, paint.r);
        for (const GradientStop &s : paint.stops)
            cairo_pattern_add_color_stop_rgba(p, s.offset, s.color.r, s.color.g, s.color.b, s.color.a);
        cairo_pattern_set_extend(p,
                                 paint.spread == Spread::Pad           ? CAIRO_EXTEND_PAD
                                     : paint.spread == Spread::Reflect ? CAIRO_EXTEND_REFLECT
                                                                       : CAIRO_EXTEND_REPEAT);
        break;
    case Paint::Pattern: {
        auto *form = dynamic_cast<CairoForm *>(paint.form.get());
        if (form == nullptr)
            return cairo_pattern_create_rgba(0, 0, 0, 0);
        if (paint.mode == TileMode::None) {
            p = cairo_pattern_create_for_surface(form->surface);
            cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
            break;
        }
        if (paint.mode == TileMode::Tile && form->bounded) {
            // The recording's extent is the tile: it repeats as it is.
            p = cairo_pattern_create_for_surface(form->surface);
            cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
            break;
        }
        const bool fx = paint.mode == TileMode::FlipX || paint.mode == TileMode::FlipXY;
        const bool fy = paint.mode == TileMode::FlipY || paint.mode == TileMode::FlipXY;
        const double tw = paint.tile[2], th = paint.tile[3];
        const double pw = tw * (fx ? 2 : 1), ph = th * (fy ? 2 : 1);
        // The tile surface has a whole number of units a side; its content
        // is scaled to fit and the pattern scales it back, so the pattern
        // repeats by the exact period.
        double sx = 1, sy = 1;
        if (raster_) {
            const Matrix m = paint.matrix.then(ctm());
            sx = std::max(std::hypot(m.a, m.b), 1e-3);
            sy = std::max(std::hypot(m.c, m.d), 1e-3);
        }
        // Each copy of the tile gets a whole number of units (pixels on
        // bitmaps), so that no edge inside the period is drawn as a seam.
        const double cap = raster_ ? 2048 : 8192;
        const double wi = (fx ? 2 : 1) * std::min(std::max(std::ceil(tw * sx - 1e-6), 1.0), cap);
        const double hi = (fy ? 2 : 1) * std::min(std::max(std::ceil(th * sy - 1e-6), 1.0), cap);
        cairo_surface_t *tile;
        if (raster_) {
            tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(wi), static_cast<int>(hi));
        } else {
            cairo_rectangle_t ext = {0, 0, wi, hi};
            tile = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &ext);
        }
        cairo_t *t = cairo_create(tile);
        cairo_scale(t, wi / pw, hi / ph);
        draw_period(t, paint, 0, 0, raster_, false);
        if (cairo_status(t) != CAIRO_STATUS_SUCCESS && failure_.empty())
            failure_ = cairo_status_to_string(cairo_status(t));
        cairo_destroy(t);
        p = cairo_pattern_create_for_surface(tile);
        cairo_surface_destroy(tile);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
        Matrix m = paint.matrix;
        cairo_matrix_t pm = to_cairo(m);
        if (!invertible(m) || cairo_matrix_invert(&pm) != CAIRO_STATUS_SUCCESS) {
            cairo_pattern_destroy(p);
            return cairo_pattern_create_rgba(0, 0, 0, 0);
        }
        cairo_matrix_t shift, scale, a, b;
        cairo_matrix_init_translate(&shift, -paint.tile[0], -paint.tile[1]);
        cairo_matrix_init_scale(&scale, wi / pw, hi / ph);
        cairo_matrix_multiply(&a, &pm, &shift);
        cairo_matrix_multiply(&b, &a, &scale);
        cairo_pattern_set_matrix(p, &b);
        return p;
    }
    }
    cairo_matrix_t pm = to_cairo(paint.matrix);
    if (!invertible(paint.matrix) || cairo_matrix_invert(&pm) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(p);
        return cairo_pattern_create_rgba(0, 0, 0, 0);
    }
    if (paint.kind == Paint::Pattern) {
        cairo_matrix_t to_rec = static_cast<CairoForm *>(paint.form.get())->to_rec, full;
        cairo_matrix_multiply(&full, &pm, &to_rec);
        pm = full;
    }
    cairo_pattern_set_matrix(p, &pm);
    return p;
}

// One period of a tiling (the tile and its flipped copies) with its
// origin at (x, y) of `t`.  With `add`, the copies are added, so that where
// they meet at a fraction of a pixel their coverages sum to the whole pixel
// (bitmaps; PDF has no such operator, and its readers need none).  With
// `pixels`, a form's tile comes from its pixels (tiles drawn one by one at
// their places on bitmaps).
void CairoDevice::draw_period(cairo_t *t, const Paint &paint, double x, double y, bool add, bool pixels)
{
    const CairoForm &form = static_cast<const CairoForm &>(*paint.form);
    const bool fx = paint.mode == TileMode::FlipX || paint.mode == TileMode::FlipXY;
    const bool fy = paint.mode == TileMode::FlipY || paint.mode == TileMode::FlipXY;
    const double tw = paint.tile[2], th = paint.tile[3];
    for (int j = 0; j < (fy ? 2 : 1); ++j) {
        for (int i = 0; i < (fx ? 2 : 1); ++i) {
            cairo_save(t);
            cairo_translate(t, x + (i ? 2 * tw : 0), y + (j ? 2 * th : 0));
            cairo_scale(t, i ? -1 : 1, j ? -1 : 1);
            cairo_translate(t, -paint.tile[0], -paint.tile[1]);
            if (add)
                cairo_set_operator(t, CAIRO_OPERATOR_ADD);
            if (paint.image) {
                // An image is sampled where it lands, never through a
                // recording drawn at other pixels.
                cairo_rectangle(t, paint.tile[0], paint.tile[1], tw, th);
                cairo_clip(t);
                cairo_matrix_t im = to_cairo(paint.image_matrix);
                cairo_transform(t, &im);
                const DecodedImage &img = *paint.image;
                cairo_scale(t, img.unit_width() / img.width, img.unit_height() / img.height);
                cairo_set_source_surface(t, image_surface(paint.image), 0, 0);
                cairo_pattern_set_filter(cairo_get_source(t), CAIRO_FILTER_GOOD);
                cairo_pattern_set_extend(cairo_get_source(t), raster_ ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
            } else {
                // The form's content is clipped to the tile already: a
                // second clip at the same edge would take its coverage twice.
                cairo_pattern_t *src;
                if (cairo_surface_t *img = pixels ? tile_pixels(form, paint) : nullptr) {
                    src = cairo_pattern_create_for_surface(img);
                    cairo_matrix_t shift, m;
                    cairo_matrix_init_translate(&shift, -form.tile_x, -form.tile_y);
                    cairo_matrix_multiply(&m, &form.to_rec, &shift);
                    // Where the tile's pixels meet the output's one to one
                    // (no scale or rotation between them), they are copied
                    // to the nearest whole pixel, sharp, as the reference
                    // reader places its tiles; otherwise resampled.
                    cairo_matrix_t to_dev, user_to_dev, from_img = m;
                    cairo_get_matrix(t, &user_to_dev);
                    cairo_matrix_invert(&from_img);
                    cairo_matrix_multiply(&to_dev, &from_img, &user_to_dev);
                    auto unit = [](double v) { return std::fabs(std::fabs(v) - 1) < 1e-6; };
                    if (unit(to_dev.xx) && unit(to_dev.yy) && std::fabs(to_dev.xy) < 1e-9 &&
                        std::fabs(to_dev.yx) < 1e-9 && std::fabs(to_dev.x0) < 1e7 && std::fabs(to_dev.y0) < 1e7) {
                        to_dev.x0 = std::floor(to_dev.x0 - snap_[0] + 1e-6) + (snap_[0] >= 0.5 ? 1 : 0);
                        to_dev.y0 = std::floor(to_dev.y0 - snap_[1] + 1e-6) + (snap_[1] >= 0.5 ? 1 : 0);
                        cairo_matrix_t dev_to_img = to_dev;
                        cairo_matrix_invert(&dev_to_img);
                        cairo_matrix_multiply(&m, &user_to_dev, &dev_to_img);
                        cairo_pattern_set_filter(src, CAIRO_FILTER_NEAREST);
                    } else {
                        cairo_pattern_set_filter(src, CAIRO_FILTER_GOOD);
                    }
                    cairo_pattern_set_matrix(src, &m);
                } else {
                    src = cairo_pattern_create_for_surface(form.surface);
                    cairo_pattern_set_matrix(src, &form.to_rec);
                }
                cairo_set_source(t, src);
                cairo_pattern_destroy(src);
            }
            cairo_paint(t);
            cairo_restore(t);
        }
    }
}

cairo_surface_t *CairoDevice::tile_pixels(const CairoForm &form, const Paint &paint)
{
    if (!raster_ || form.surface == nullptr)
        return nullptr;
    if (form.tile_pixels != nullptr)
        return form.tile_pixels;
    // The tile's extent in the recording's space, in whole pixels with one
    // to spare around it for the edges' anti-aliasing.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (int k = 0; k < 4; ++k) {
        double x = paint.tile[0] + (k & 1 ? paint.tile[2] : 0), y = paint.tile[1] + (k & 2 ? paint.tile[3] : 0);
        cairo_matrix_transform_point(&form.to_rec, &x, &y);
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    x0 = std::floor(x0) - 1;
    y0 = std::floor(y0) - 1;
    x1 = std::ceil(x1) + 1;
    y1 = std::ceil(y1) + 1;
    if (!(x1 - x0 <= 4096 && y1 - y0 <= 4096 && std::fabs(x0) < 1e7 && std::fabs(y0) < 1e7))
        return nullptr;
    cairo_surface_t *img =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
    cairo_t *t = cairo_create(img);
    cairo_set_source_surface(t, form.surface, -x0, -y0);
    cairo_paint(t);
    if (cairo_status(t) != CAIRO_STATUS_SUCCESS && failure_.empty())
        failure_ = cairo_status_to_string(cairo_status(t));
    cairo_destroy(t);
    form.tile_pixels = img;
    form.tile_x = x0;
    form.tile_y = y0;
    return img;
}

bool CairoDevice::fill_tiles(const DevicePath &path, const Paint &paint)
{
    auto *form = dynamic_cast<CairoForm *>(paint.form.get());
    if (form == nullptr || !invertible(paint.matrix))
        return false;
    cairo_t *c = cr();
    const bool fx = paint.mode == TileMode::FlipX || paint.mode == TileMode::FlipXY;
    const bool fy = paint.mode == TileMode::FlipY || paint.mode == TileMode::FlipXY;
    const double pw = paint.tile[2] * (fx ? 2 : 1), ph = paint.tile[3] * (fy ? 2 : 1);
    // The area to cover (the shape within the clip), in the brush's space.
    set_path(path);
    double ux0, uy0, ux1, uy1, cx0, cy0, cx1, cy1;
    cairo_fill_extents(c, &ux0, &uy0, &ux1, &uy1);
    cairo_clip_extents(c, &cx0, &cy0, &cx1, &cy1);
    ux0 = std::max(ux0, cx0);
    uy0 = std::max(uy0, cy0);
    ux1 = std::min(ux1, cx1);
    uy1 = std::min(uy1, cy1);
    if (!(ux0 < ux1 && uy0 < uy1)) {
        cairo_new_path(c);
        return true;
    }
    cairo_matrix_t inv = to_cairo(paint.matrix);
    cairo_matrix_invert(&inv);
    double bx0 = INFINITY, by0 = INFINITY, bx1 = -INFINITY, by1 = -INFINITY;
    for (int k = 0; k < 4; ++k) {
        double x = k & 1 ? ux1 : ux0, y = k & 2 ? uy1 : uy0;
        cairo_matrix_transform_point(&inv, &x, &y);
        bx0 = std::min(bx0, x);
        bx1 = std::max(bx1, x);
        by0 = std::min(by0, y);
        by1 = std::max(by1, y);
    }
    const double k0 = std::floor((bx0 - paint.tile[0]) / pw), k1 = std::floor((bx1 - paint.tile[0]) / pw);
    const double l0 = std::floor((by0 - paint.tile[1]) / ph), l1 = std::floor((by1 - paint.tile[1]) / ph);
    if (!((k1 - k0 + 1) * (l1 - l0 + 1) <= 20000)) {
        cairo_new_path(c);
        return false;
    }
    // Every tile drawn where it belongs, exactly; the tiles are added up
    // in a layer of their own, so that where two meet within a pixel their
    // coverages make the whole pixel (no seams).  Within the layer the
    // clips are those of the area's whole pixels: the shape and the clips
    // in force apply once, when the layer fills the shape (applied inside
    // too, their edge pixels would be taken twice and come out faded).
    double dx[4] = {ux0, ux1, ux0, ux1}, dy[4] = {uy0, uy0, uy1, uy1};
    double px0 = INFINITY, py0 = INFINITY, px1 = -INFINITY, py1 = -INFINITY;
    for (int q = 0; q < 4; ++q) {
        cairo_user_to_device(c, &dx[q], &dy[q]);
        px0 = std::min(px0, dx[q]);
        py0 = std::min(py0, dy[q]);
        px1 = std::max(px1, dx[q]);
        py1 = std::max(py1, dy[q]);
    }
    cairo_new_path(c);
    // Clips to the area's whole pixels.
    auto clip_to_whole_pixels = [&]() {
        cairo_save(c);
        cairo_identity_matrix(c);
        cairo_rectangle(c, std::floor(px0), std::floor(py0), std::ceil(px1) - std::floor(px0),
                        std::ceil(py1) - std::floor(py0));
        cairo_restore(c);
        cairo_clip(c);
    };
    cairo_save(c);
    // The layer only as large as the area's whole pixels (else as large as
    // the clip, often the page).  On pixels a clip at whole pixels changes
    // nothing it contains.
    if (cairo_surface_get_type(cairo_get_group_target(c)) == CAIRO_SURFACE_TYPE_IMAGE)
        clip_to_whole_pixels();
    cairo_push_group(c);
    cairo_reset_clip(c);
    clip_to_whole_pixels();
    cairo_matrix_t pm = to_cairo(paint.matrix);
    cairo_transform(c, &pm);
    // Tiles copied to whole pixels keep the steps of the first tile's
    // whole pixel by the exact period, as the reference reader does.
    double ox = paint.tile[0], oy = paint.tile[1];
    cairo_user_to_device(c, &ox, &oy);
    snap_[0] = std::isfinite(ox) ? ox - std::floor(ox) : 0;
    snap_[1] = std::isfinite(oy) ? oy - std::floor(oy) : 0;
    for (double l = l0; l <= l1; ++l)
        for (double k = k0; k <= k1; ++k)
            draw_period(c, paint, paint.tile[0] + k * pw, paint.tile[1] + l * ph, true, true);
    cairo_pop_group_to_source(c);
    set_path(path);
    cairo_fill(c);
    cairo_restore(c);
    return true;
}

void CairoDevice::fill(const DevicePath &path, const Paint &paint)
{
    if (raster_ && paint.kind == Paint::Pattern && paint.mode != TileMode::None && fill_tiles(path, paint))
        return;
    cairo_pattern_t *p = pattern(paint);
    set_path(path);
    cairo_set_source(cr(), p);
    cairo_fill(cr());
    cairo_pattern_destroy(p);
}

namespace {

cairo_line_cap_t cairo_cap(StrokeStyle::Cap cap)
{
    return cap == StrokeStyle::Round ? CAIRO_LINE_CAP_ROUND
        : cap == StrokeStyle::Square ? CAIRO_LINE_CAP_SQUARE
                                     : CAIRO_LINE_CAP_BUTT;
}

}  // namespace

void CairoDevice::stroke(const DevicePath &path, const StrokeStyle &style, const Paint &paint)
{
    cairo_t *c = cr();
    double width = style.width;
    const Matrix m = ctm();
    const double k = std::min(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
    if (raster_ && width >= 0) {
        // At least a fifth of a pixel across, whichever way the stroke runs.
        if (k > 0 && width * k < 0.2)
            width = 0.2 / k;
    }
    if (!(width > 0))
        return;
    const bool dashed = !style.dashes.empty();
    // cairo gives every end of a stroke the same cap, and has no triangle:
    // other caps are drawn here.
    const bool own_caps = stroke_needs_own_caps(style);
    cairo_pattern_t *p = pattern(paint);
    set_path(path);
    cairo_set_line_width(c, width);
    cairo_set_line_join(c,
                        style.join == StrokeStyle::RoundJoin   ? CAIRO_LINE_JOIN_ROUND
                            : style.join == StrokeStyle::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                               : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(c, std::max(1.0, style.miter_limit));
    std::vector<StrokePiece> pieces;
    bool drawn = false;
    if (own_caps && stroke_pieces(flatten_path(path, k > 0 ? 0.1 / k : 0.1), style, pieces)) {
        // The stroke's coverage, lines and caps together, then the paint
        // through it (a paint with transparency is laid once).  The layer
        // covers the stroke's extent only (square caps reach as far as any
        // cap does).
        double ex0, ey0, ex1, ey1;
        cairo_set_line_cap(c, CAIRO_LINE_CAP_SQUARE);
        cairo_stroke_extents(c, &ex0, &ey0, &ex1, &ey1);
        cairo_save(c);
        cairo_new_path(c);
        cairo_rectangle(c, ex0 - width, ey0 - width, ex1 - ex0 + 2 * width, ey1 - ey0 + 2 * width);
        cairo_clip(c);
        cairo_push_group_with_content(c, CAIRO_CONTENT_ALPHA);
        cairo_set_source_rgba(c, 0, 0, 0, 1);
        cairo_set_dash(c, nullptr, 0, 0);
        cairo_set_line_cap(c, CAIRO_LINE_CAP_BUTT);
        cairo_new_path(c);
        for (const StrokePiece &pc : pieces) {
            cairo_move_to(c, pc.pts.front().x, pc.pts.front().y);
            for (size_t i = 1; i < pc.pts.size(); ++i)
                cairo_line_to(c, pc.pts[i].x, pc.pts[i].y);
            if (pc.closed)
                cairo_close_path(c);
        }
        cairo_stroke(c);
        const double half = width / 2;
        const double back = std::min(half, k > 0 ? 1.5 / k : half);
        cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
        DevicePath start, end;
        for (const StrokePiece &pc : pieces) {
            piece_caps(pc, half, back, start, end);
            append_path(c, start);
            cairo_fill(c);
            append_path(c, end);
            cairo_fill(c);
        }
        cairo_pattern_t *coverage = cairo_pop_group(c);
        cairo_set_source(c, p);
        cairo_mask(c, coverage);
        cairo_pattern_destroy(coverage);
        cairo_restore(c);
        drawn = true;
    }
    if (!drawn) {
        cairo_set_source(c, p);
        cairo_set_line_cap(c, cairo_cap(dashed ? style.dash_cap : style.start_cap));
        if (dashed)
            cairo_set_dash(c, style.dashes.data(), static_cast<int>(style.dashes.size()), style.dash_offset);
        else
            cairo_set_dash(c, nullptr, 0, 0);
        cairo_stroke(c);
        cairo_set_dash(c, nullptr, 0, 0);
    }
    cairo_new_path(c);
    cairo_pattern_destroy(p);
}

void CairoDevice::glyphs(const GlyphRun &run, const Paint &paint)
{
    if (run.font == nullptr || run.glyphs.empty() || !invertible(run.glyph_matrix))
        return;
    cairo_t *c = cr();
    cairo_font_face_t *face = static_cast<cairo_font_face_t *>(run.font->device_data.get());
    if (face == nullptr) {
        // Outlines only (never the font's bitmap strikes), unhinted: XPS
        // gives every glyph's position.
        face = cairo_ft_font_face_create_for_ft_face(run.font->face(), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
        cairo_font_face_set_user_data(face, &kFaceKey, new std::shared_ptr<void>(run.font->holding()),
                                      release_face_holder);
        run.font->device_data =
            std::shared_ptr<void>(face, [](void *f) { cairo_font_face_destroy(static_cast<cairo_font_face_t *>(f)); });
    }
    std::vector<cairo_glyph_t> gl;
    gl.reserve(run.glyphs.size());
    for (const GlyphRun::Glyph &g : run.glyphs)
        gl.push_back(cairo_glyph_t {g.index, g.x, g.y});
    cairo_pattern_t *p = pattern(paint);
    cairo_save(c);
    cairo_set_font_face(c, face);
    Matrix fm = run.glyph_matrix;
    fm.e = fm.f = 0;
    cairo_matrix_t cm = to_cairo(fm);
    cairo_set_font_matrix(c, &cm);
    cairo_set_source(c, p);
    if (run.bold_width > 0) {
        cairo_new_path(c);
        cairo_glyph_path(c, gl.data(), static_cast<int>(gl.size()));
        cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
        cairo_fill_preserve(c);
        cairo_set_line_width(c, run.bold_width);
        cairo_set_line_join(c, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(c);
    } else {
        cairo_show_glyphs(c, gl.data(), static_cast<int>(gl.size()));
    }
    cairo_restore(c);
    cairo_pattern_destroy(p);
}

void CairoDevice::begin_group() { cairo_push_group(cr()); }

void CairoDevice::end_group(double opacity, const Paint *mask)
{
    cairo_t *c = cr();
    cairo_pattern_t *content = cairo_pop_group(c);
    cairo_save(c);
    // A group's surface covers the whole clip (on bitmaps often the page),
    // while its content is mostly small: the composite is limited to the
    // pixels the content covers.  Elsewhere the content is transparent and
    // changes nothing, with a mask or without, so the result is the same.
    cairo_surface_t *group = nullptr;
    if (raster_ && cairo_pattern_get_surface(content, &group) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(group) == CAIRO_SURFACE_TYPE_IMAGE) {
        int box[4];
        if (!ink_box(group, box)) {
            cairo_restore(c);
            cairo_pattern_destroy(content);
            return;
        }
        double ox = 0, oy = 0;
        cairo_surface_get_device_offset(group, &ox, &oy);
        cairo_matrix_t m;
        cairo_get_matrix(c, &m);
        cairo_identity_matrix(c);
        cairo_new_path(c);
        cairo_rectangle(c, box[0] - ox, box[1] - oy, box[2] - box[0], box[3] - box[1]);
        cairo_clip(c);
        cairo_set_matrix(c, &m);
    }
    cairo_set_source(c, content);
    if (mask != nullptr) {
        cairo_pattern_t *m = pattern(*mask);
        if (opacity < 1) {
            cairo_push_group(c);
            cairo_set_source(c, m);
            cairo_paint_with_alpha(c, std::max(0.0, opacity));
            cairo_pattern_destroy(m);
            m = cairo_pop_group(c);
            cairo_set_source(c, content);
        }
        cairo_mask(c, m);
        cairo_pattern_destroy(m);
    } else {
        cairo_paint_with_alpha(c, std::max(0.0, std::min(1.0, opacity)));
    }
    cairo_restore(c);
    cairo_pattern_destroy(content);
}

void CairoDevice::begin_form(const double bounds[4])
{
    const Matrix m = ctm();
    cairo_matrix_t to_rec;
    cairo_surface_t *rec = nullptr;
    bool bounded = false;
    if (raster_) {
        double k = std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
        k = std::min(std::max(k, 1.0 / 64), 64.0);
        cairo_matrix_init_scale(&to_rec, k, k);
        rec = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    } else if (bounds[2] > 0 && bounds[3] > 0 && bounds[2] < 1e7 && bounds[3] < 1e7 && std::isfinite(bounds[0]) &&
               std::isfinite(bounds[1])) {
        const double wi = std::max(1.0, std::ceil(bounds[2] - 1e-9)), hi = std::max(1.0, std::ceil(bounds[3] - 1e-9));
        const double sx = wi / bounds[2], sy = hi / bounds[3];
        cairo_matrix_init(&to_rec, sx, 0, 0, sy, -bounds[0] * sx, -bounds[1] * sy);
        cairo_rectangle_t ext = {0, 0, wi, hi};
        rec = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &ext);
        bounded = true;
    } else {
        cairo_matrix_init_identity(&to_rec);
        rec = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    }
    cairo_t *c = cairo_create(rec);
    cairo_font_options_t *fo = cairo_font_options_create();
    cairo_get_font_options(cr(), fo);
    cairo_set_font_options(c, fo);
    cairo_font_options_destroy(fo);
    cairo_set_matrix(c, &to_rec);
    cairo_matrix_t from_rec = to_rec, outer = to_cairo(m), combined;
    cairo_matrix_invert(&from_rec);
    cairo_matrix_multiply(&combined, &from_rec, &outer);
    stack_.push_back(Level {c, rec, combined, to_rec, bounded});
}

std::shared_ptr<DeviceForm> CairoDevice::end_form()
{
    auto form = std::make_shared<CairoForm>();
    if (stack_.size() < 2)
        return form;
    Level level = stack_.back();
    stack_.pop_back();
    if (cairo_status(level.cr) != CAIRO_STATUS_SUCCESS && failure_.empty())
        failure_ = cairo_status_to_string(cairo_status(level.cr));
    cairo_destroy(level.cr);
    form->surface = level.surface;
    form->to_rec = level.to_rec;
    form->bounded = level.bounded;
    return form;
}

std::string CairoDevice::status() const
{
    if (!failure_.empty())
        return failure_;
    for (const Level &l : stack_)
        if (cairo_status(l.cr) != CAIRO_STATUS_SUCCESS)
            return cairo_status_to_string(cairo_status(l.cr));
    return std::string();
}

}  // namespace rendak

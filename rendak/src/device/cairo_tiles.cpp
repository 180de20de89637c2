// cairo_tiles.cpp - the cairo device's paints: solid colours, gradients and
// forms as cairo patterns, and a repeating form's tiles drawn one by one
// into the pixels they cover (bitmaps).
#include "cairo_device.h"
#include "cairo_form.h"

#include <algorithm>
#include <cmath>

namespace rendak {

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
        const bool fx = paint.mode == TileMode::FlipX || paint.mode == TileMode::FlipXY;
        const bool fy = paint.mode == TileMode::FlipY || paint.mode == TileMode::FlipXY;
        const double tw = paint.tile[2], th = paint.tile[3];
        const double pw = tw * (fx ? 2 : 1), ph = th * (fy ? 2 : 1);
        // The tile surface has a whole number of units a side; its content
        // is scaled to fit and the pattern scales it back, so the pattern
        // repeats by the exact period.
        const Matrix to_device = paint.matrix.then(ctm());
        const double sx = std::max(std::hypot(to_device.a, to_device.b), 1e-3),
                     sy = std::max(std::hypot(to_device.c, to_device.d), 1e-3);
        // Each copy of the tile gets a whole number of pixels, so that no
        // edge inside the period is drawn as a seam.
        const double cap = 2048;
        const double wi = (fx ? 2 : 1) * std::min(std::max(std::ceil(tw * sx - 1e-6), 1.0), cap);
        const double hi = (fy ? 2 : 1) * std::min(std::max(std::ceil(th * sy - 1e-6), 1.0), cap);
        cairo_surface_t *tile =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(wi), static_cast<int>(hi));
        cairo_t *t = cairo_create(tile);
        cairo_scale(t, wi / pw, hi / ph);
        draw_period(t, paint, 0, 0, true, false);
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
// they meet at a fraction of a pixel their coverages sum to the whole
// pixel.  With `pixels`, a form's tile comes from its pixels (tiles drawn
// one by one at their places).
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
                cairo_pattern_set_extend(cairo_get_source(t), CAIRO_EXTEND_PAD);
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
    if (form.surface == nullptr)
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

}  // namespace rendak

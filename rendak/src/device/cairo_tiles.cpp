// cairo_tiles.cpp - the cairo device's paints: solid colours, gradients and
// forms as cairo patterns, and a repeating form's period drawn once into
// the device's pixels and copied whole pixels apart.
#include "cairo_device.h"
#include "cairo_form.h"

#include <algorithm>
#include <cmath>

namespace rendak {

namespace {

// A tiling's period is drawn into at most this many pixels, and copied at
// most this many times; larger tilings repeat a pattern (pattern()).
constexpr double kMaxTilePixels = double(1 << 26);
constexpr double kMaxTileCopies = double(1 << 16);

}  // namespace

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
        const cairo_status_t status = cairo_status(t);
        cairo_destroy(t);
        if (status != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(tile);
            note(status);
            return cairo_pattern_create_rgba(0, 0, 0, 0);
        }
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
// pixel.  With `pixels`, `t`'s device space is the output's pixels.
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
                clip_rectangle(t, paint.tile[0], paint.tile[1], tw, th, pixels);
                cairo_matrix_t im = to_cairo(paint.image_matrix);
                cairo_transform(t, &im);
                draw_image(t, paint.image, pixels);
            } else {
                // The form's content is clipped to the tile already: a
                // second clip at the same edge would take its coverage twice.
                cairo_pattern_t *src = cairo_pattern_create_for_surface(form.surface);
                cairo_pattern_set_matrix(src, &form.to_rec);
                cairo_set_source(t, src);
                cairo_pattern_destroy(src);
                cairo_paint(t);
            }
            cairo_restore(t);
        }
    }
}

cairo_pattern_t *CairoDevice::tiles(const Paint &paint, const double area[4])
{
    auto *form = dynamic_cast<CairoForm *>(paint.form.get());
    if (form == nullptr || !invertible(paint.matrix))
        return nullptr;
    cairo_t *c = cr();
    const bool fx = paint.mode == TileMode::FlipX || paint.mode == TileMode::FlipXY;
    const bool fy = paint.mode == TileMode::FlipY || paint.mode == TileMode::FlipXY;
    const double pw = paint.tile[2] * (fx ? 2 : 1), ph = paint.tile[3] * (fy ? 2 : 1);
    // The paint's space to the device's pixels.
    cairo_matrix_t pm = to_cairo(paint.matrix), user, m;
    cairo_get_matrix(c, &user);
    cairo_matrix_multiply(&m, &pm, &user);
    cairo_matrix_t inv = m;
    if (cairo_matrix_invert(&inv) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    // The period's whole pixels.
    double box[4];
    transformed_box(m, paint.tile[0], paint.tile[1], pw, ph, box);
    const double bx = std::floor(box[0]), by = std::floor(box[1]);
    const double bw = std::max(1.0, std::ceil(box[2]) - bx), bh = std::max(1.0, std::ceil(box[3]) - by);
    if (!(std::fabs(bx) < 1e7 && std::fabs(by) < 1e7 && bw < 1e7 && bh < 1e7))
        return nullptr;
    // The copies that reach the area: each covers its period's pixels, a
    // pixel more for the whole-pixel step, which in the paint's space is
    // the box `reach` around the period's origin.
    double reach[4], want[4];
    transformed_box(inv, bx - 1, by - 1, bw + 2, bh + 2, reach);
    transformed_box(inv, area[0], area[1], area[2] - area[0], area[3] - area[1], want);
    const double k0 = std::floor((want[0] - reach[2]) / pw), k1 = std::ceil((want[2] - reach[0]) / pw);
    const double l0 = std::floor((want[1] - reach[3]) / ph), l1 = std::ceil((want[3] - reach[1]) / ph);
    if (!((k1 - k0 + 1) * (l1 - l0 + 1) <= kMaxTileCopies))
        return nullptr;
    // Copy (k, l) lies whole pixels away from the first, at the whole pixel
    // its exact place falls in, as the reference reader places them.
    const double ax = std::floor(area[0]), ay = std::floor(area[1]);
    const double ax1 = std::ceil(area[2]), ay1 = std::ceil(area[3]);
    auto place = [&](double k, double l, double &dx, double &dy) {
        dx = std::trunc(bx + k * pw * m.xx + l * ph * m.xy);
        dy = std::trunc(by + k * pw * m.yx + l * ph * m.yy);
        return dx < ax1 && dy < ay1 && dx + bw > ax && dy + bh > ay;
    };
    // The part of the period any copy shows (all of it for a small period,
    // about the area for a large one), in the period's pixels.
    double cx0 = bw, cy0 = bh, cx1 = 0, cy1 = 0;
    for (double l = l0; l <= l1; ++l) {
        for (double k = k0; k <= k1; ++k) {
            double dx, dy;
            if (!place(k, l, dx, dy))
                continue;
            cx0 = std::min(cx0, std::max(0.0, ax - dx));
            cy0 = std::min(cy0, std::max(0.0, ay - dy));
            cx1 = std::max(cx1, std::min(bw, ax1 - dx));
            cy1 = std::max(cy1, std::min(bh, ay1 - dy));
        }
    }
    if (!(cx0 < cx1 && cy0 < cy1))
        return cairo_pattern_create_rgba(0, 0, 0, 0);
    if (!((cx1 - cx0) * (cy1 - cy0) <= kMaxTilePixels))
        return nullptr;
    // That part drawn once, with the paint's exact transform (an image
    // sampled once, never resampled again), kept for a next use alike.
    const double key[10] = {m.xx, m.yx, m.xy, m.yy, m.x0 - bx, m.y0 - by, cx0, cy0, cx1, cy1};
    if (form->cell == nullptr || !std::equal(key, key + 10, form->cell_key)) {
        cairo_surface_destroy(form->cell);
        form->cell =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(cx1 - cx0), static_cast<int>(cy1 - cy0));
        cairo_t *t = cairo_create(form->cell);
        cairo_translate(t, -bx - cx0, -by - cy0);
        cairo_transform(t, &m);
        draw_period(t, paint, paint.tile[0], paint.tile[1], false, on_pixels());
        const cairo_status_t status = cairo_status(t);
        cairo_destroy(t);
        std::copy(key, key + 10, form->cell_key);
        if (status != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(form->cell);
            form->cell = nullptr;
            note(status);
            return nullptr;
        }
    }
    // The copies laid over one another in a layer of the area's whole
    // pixels (a later copy covers an earlier one where their pixels meet,
    // as in the reference reader).
    cairo_save(c);
    cairo_identity_matrix(c);
    cairo_new_path(c);
    cairo_rectangle(c, ax, ay, ax1 - ax, ay1 - ay);
    cairo_clip(c);
    cairo_set_matrix(c, &user);
    cairo_push_group(c);
    cairo_identity_matrix(c);
    for (double l = l0; l <= l1; ++l) {
        for (double k = k0; k <= k1; ++k) {
            double dx, dy;
            if (!place(k, l, dx, dy))
                continue;
            cairo_set_source_surface(c, form->cell, dx + cx0, dy + cy0);
            cairo_paint(c);
        }
    }
    cairo_pattern_t *p = cairo_pop_group(c);
    cairo_restore(c);
    return p;
}

}  // namespace rendak

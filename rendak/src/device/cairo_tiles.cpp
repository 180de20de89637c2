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

namespace {

// Where the copies of a tiling's period fall: its whole pixels (bx, by; bw
// x bh) under `m` (the paint's space to the device's pixels), its steps pw
// and ph, the copies k0..k1 x l0..l1 that may reach the area, and the
// area's whole pixels.
struct TileGrid {
    cairo_matrix_t m;
    double pw, ph;
    double bx, by, bw, bh;
    double k0, k1, l0, l1;
    double ax, ay, ax1, ay1;

    // Copy (k, l) lies whole pixels away from the first, at the whole pixel
    // its exact place falls in, as the reference reader places them; true
    // when it reaches the area.
    bool place(double k, double l, double &dx, double &dy) const
    {
        dx = std::trunc(bx + k * pw * m.xx + l * ph * m.xy);
        dy = std::trunc(by + k * pw * m.yx + l * ph * m.yy);
        return dx < ax1 && dy < ay1 && dx + bw > ax && dy + bh > ay;
    }
};

// The grid of `paint`'s copies over `area` with the device's transform
// `user`; false when it cannot be drawn as copies (too large, too many).
bool tile_grid(const Paint &paint, const cairo_matrix_t &user, const double area[4], TileGrid &g)
{
    const bool fx = paint.mode == TileMode::FlipX || paint.mode == TileMode::FlipXY;
    const bool fy = paint.mode == TileMode::FlipY || paint.mode == TileMode::FlipXY;
    g.pw = paint.tile[2] * (fx ? 2 : 1);
    g.ph = paint.tile[3] * (fy ? 2 : 1);
    cairo_matrix_t pm = to_cairo(paint.matrix);
    cairo_matrix_multiply(&g.m, &pm, &user);
    cairo_matrix_t inv = g.m;
    if (cairo_matrix_invert(&inv) != CAIRO_STATUS_SUCCESS)
        return false;
    // The period's whole pixels.
    double box[4];
    transformed_box(g.m, paint.tile[0], paint.tile[1], g.pw, g.ph, box);
    g.bx = std::floor(box[0]);
    g.by = std::floor(box[1]);
    g.bw = std::max(1.0, std::ceil(box[2]) - g.bx);
    g.bh = std::max(1.0, std::ceil(box[3]) - g.by);
    if (!(std::fabs(g.bx) < 1e7 && std::fabs(g.by) < 1e7 && g.bw < 1e7 && g.bh < 1e7))
        return false;
    // The copies that reach the area: each covers its period's pixels, a
    // pixel more for the whole-pixel step, which in the paint's space is
    // the box `reach` around the period's origin.
    double reach[4], want[4];
    transformed_box(inv, g.bx - 1, g.by - 1, g.bw + 2, g.bh + 2, reach);
    transformed_box(inv, area[0], area[1], area[2] - area[0], area[3] - area[1], want);
    g.k0 = std::floor((want[0] - reach[2]) / g.pw);
    g.k1 = std::ceil((want[2] - reach[0]) / g.pw);
    g.l0 = std::floor((want[1] - reach[3]) / g.ph);
    g.l1 = std::ceil((want[3] - reach[1]) / g.ph);
    if (!((g.k1 - g.k0 + 1) * (g.l1 - g.l0 + 1) <= kMaxTileCopies))
        return false;
    g.ax = std::floor(area[0]);
    g.ay = std::floor(area[1]);
    g.ax1 = std::ceil(area[2]);
    g.ay1 = std::ceil(area[3]);
    return true;
}

// The part of the period any copy shows (all of it for a small period,
// about the area for a large one), in the period's pixels: x0, y0, x1, y1.
void shown_part(const TileGrid &g, double part[4])
{
    part[0] = g.bw;
    part[1] = g.bh;
    part[2] = part[3] = 0;
    for (double l = g.l0; l <= g.l1; ++l) {
        for (double k = g.k0; k <= g.k1; ++k) {
            double dx, dy;
            if (!g.place(k, l, dx, dy))
                continue;
            part[0] = std::min(part[0], std::max(0.0, g.ax - dx));
            part[1] = std::min(part[1], std::max(0.0, g.ay - dy));
            part[2] = std::max(part[2], std::min(g.bw, g.ax1 - dx));
            part[3] = std::max(part[3], std::min(g.bh, g.ay1 - dy));
        }
    }
}

// The copies of `cell` (the shown `part` of the period) laid over one
// another in a layer of the area's whole pixels (a later copy covers an
// earlier one where their pixels meet, as in the reference reader).
cairo_pattern_t *lay_copies(cairo_t *c, const cairo_matrix_t &user, const TileGrid &g, cairo_surface_t *cell,
                            const double part[4])
{
    cairo_save(c);
    cairo_identity_matrix(c);
    cairo_new_path(c);
    cairo_rectangle(c, g.ax, g.ay, g.ax1 - g.ax, g.ay1 - g.ay);
    cairo_clip(c);
    cairo_set_matrix(c, &user);
    cairo_push_group(c);
    cairo_identity_matrix(c);
    for (double l = g.l0; l <= g.l1; ++l) {
        for (double k = g.k0; k <= g.k1; ++k) {
            double dx, dy;
            if (!g.place(k, l, dx, dy))
                continue;
            cairo_set_source_surface(c, cell, dx + part[0], dy + part[1]);
            cairo_paint(c);
        }
    }
    cairo_pattern_t *p = cairo_pop_group(c);
    cairo_restore(c);
    return p;
}

}  // namespace

bool CairoDevice::tile_cell(CairoForm &form, const Paint &paint, const cairo_matrix_t &m, double bx, double by,
                            const double part[4])
{
    // The shown part drawn once, with the paint's exact transform (an image
    // sampled once, never resampled again), kept for a next use alike.
    const double key[10] = {m.xx, m.yx, m.xy, m.yy, m.x0 - bx, m.y0 - by, part[0], part[1], part[2], part[3]};
    if (form.cell != nullptr && std::equal(key, key + 10, form.cell_key))
        return true;
    cairo_surface_destroy(form.cell);
    form.cell = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(part[2] - part[0]),
                                           static_cast<int>(part[3] - part[1]));
    cairo_t *t = cairo_create(form.cell);
    cairo_translate(t, -bx - part[0], -by - part[1]);
    cairo_transform(t, &m);
    draw_period(t, paint, paint.tile[0], paint.tile[1], false, on_pixels());
    const cairo_status_t status = cairo_status(t);
    cairo_destroy(t);
    std::copy(key, key + 10, form.cell_key);
    if (status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(form.cell);
        form.cell = nullptr;
        note(status);
        return false;
    }
    return true;
}

cairo_pattern_t *CairoDevice::tiles(const Paint &paint, const double area[4])
{
    auto *form = dynamic_cast<CairoForm *>(paint.form.get());
    if (form == nullptr || !invertible(paint.matrix))
        return nullptr;
    cairo_t *c = cr();
    cairo_matrix_t user;
    cairo_get_matrix(c, &user);
    TileGrid g;
    if (!tile_grid(paint, user, area, g))
        return nullptr;
    double part[4];
    shown_part(g, part);
    if (!(part[0] < part[2] && part[1] < part[3]))
        return cairo_pattern_create_rgba(0, 0, 0, 0);
    if (!((part[2] - part[0]) * (part[3] - part[1]) <= kMaxTilePixels))
        return nullptr;
    if (!tile_cell(*form, paint, g.m, g.bx, g.by, part))
        return nullptr;
    return lay_copies(c, user, g, form->cell, part);
}

}  // namespace rendak

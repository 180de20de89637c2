// The cairo device's own values shared by its files: conversions between
// matrices, paths appended to a context, and the form a recording makes.
#ifndef RENDAK_DEVICE_CAIRO_FORM_H
#define RENDAK_DEVICE_CAIRO_FORM_H

#include <cairo.h>

#include <cmath>

#include "draw_device.h"

namespace rendak {

inline cairo_matrix_t to_cairo(const Matrix &m)
{
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.a, m.b, m.c, m.d, m.e, m.f);
    return c;
}

inline Matrix from_cairo(const cairo_matrix_t &c)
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

inline bool invertible(const Matrix &m)
{
    const double det = m.a * m.d - m.b * m.c;
    return std::isfinite(det) && std::fabs(det) > 1e-12;
}

struct CairoForm : DeviceForm {
    cairo_surface_t *surface = nullptr;
    // The form's space to the recording's, which is in pixels (cairo draws
    // a recording used as a source at one pixel per unit).
    cairo_matrix_t to_rec;
    // The tile drawn once into pixels of the recording's grid,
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

// Appends the path's operations to the current path of `c`.
inline void append_path(cairo_t *c, const DevicePath &path)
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

}  // namespace rendak

#endif

// The cairo device's own values shared by its files: conversions between
// matrices, paths appended to a context, boxes in device space, and the
// form a recording makes.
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
    // The period of a tiling drawn into device pixels (see
    // CairoDevice::tiles()), kept for the next use alike: the transform's
    // linear part, the phase of the period's first pixel and the part of
    // the period drawn.
    mutable cairo_surface_t *cell = nullptr;
    mutable double cell_key[10] = {};
    ~CairoForm() override
    {
        cairo_surface_destroy(cell);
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

// Appends `path` to the current path of `c`; with `whole_pixels`, a
// rectangle along the device's axes as the whole pixels it touches
// (cairo_paths.cpp).
void add_path(cairo_t *c, const DevicePath &path, bool whole_pixels);

// The path of the rectangle (x, y, w, h).
DevicePath rectangle_path(double x, double y, double w, double h);

// The box (x0, y0, x1, y1) of the rectangle (x, y, w, h) under `m`.
void transformed_box(const cairo_matrix_t &m, double x, double y, double w, double h, double out[4]);

// The device box (x0, y0, x1, y1) that filling (or stroking, as set up)
// the current path of `c` paints within the clip; false when empty.
bool drawn_area(cairo_t *c, bool stroke, double area[4]);

}  // namespace rendak

#endif

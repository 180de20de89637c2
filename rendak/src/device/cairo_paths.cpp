// cairo_paths.cpp - the cairo device's paths: rectangles at whole pixels,
// the areas a drawing covers, and the size of a path cairo is given, held
// to what the memory allows.
#include "cairo_device.h"
#include "cairo_form.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace rendak {

namespace {

// Whether `path` is one rectangle whose sides run along the device's axes
// under `m`; its box (x0, y0, x1, y1) in device space into `r`.
bool device_rectangle(const DevicePath &path, const cairo_matrix_t &m, double r[4])
{
    double x[5], y[5];
    int n = 0;
    for (size_t i = 0; i < path.ops.size(); ++i) {
        const Geometry::Op &op = path.ops[i];
        if (op.kind == 'Z' && i + 1 == path.ops.size())
            break;
        if ((op.kind != (i == 0 ? 'M' : 'L')) || n == 5)
            return false;
        x[n] = op.p[0];
        y[n] = op.p[1];
        cairo_matrix_transform_point(&m, &x[n], &y[n]);
        ++n;
    }
    if (n == 5) {
        if (std::fabs(x[4] - x[0]) > 1e-6 || std::fabs(y[4] - y[0]) > 1e-6)
            return false;
        n = 4;
    }
    if (n != 4)
        return false;
    // Each side vertical or horizontal, by turns.
    const bool first_vertical = std::fabs(x[1] - x[0]) <= 1e-6;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const bool vertical = (i % 2 == 0) == first_vertical;
        if (std::fabs(vertical ? x[j] - x[i] : y[j] - y[i]) > 1e-6)
            return false;
    }
    r[0] = std::min(x[0], x[2]);
    r[1] = std::min(y[0], y[2]);
    r[2] = std::max(x[0], x[2]);
    r[3] = std::max(y[0], y[2]);
    return r[0] < r[2] && r[1] < r[3] && std::fabs(r[0]) < 1e7 && std::fabs(r[1]) < 1e7 && std::fabs(r[2]) < 1e7 &&
        std::fabs(r[3]) < 1e7;
}

// cairo's tolerance in device pixels when it flattens curves and pens.
constexpr double kTolerance = 0.1;

// The lines cairo cuts a cubic curve into, at most (from the curve's
// second differences, with a factor of two for its halving).
double curve_lines(const cairo_matrix_t &m, double x0, double y0, const double p[6])
{
    double x[4] = {x0, p[0], p[2], p[4]}, y[4] = {y0, p[1], p[3], p[5]};
    // cairo holds coordinates in 24.8 fixed point.
    constexpr double kFixedMax = 8388607;
    for (int i = 0; i < 4; ++i) {
        cairo_matrix_transform_point(&m, &x[i], &y[i]);
        x[i] = std::max(-kFixedMax, std::min(kFixedMax, x[i]));
        y[i] = std::max(-kFixedMax, std::min(kFixedMax, y[i]));
    }
    const double d = std::max(std::hypot(x[0] - 2 * x[1] + x[2], y[0] - 2 * y[1] + y[2]),
                              std::hypot(x[1] - 2 * x[2] + x[3], y[1] - 2 * y[2] + y[3]));
    return 2 * std::ceil(std::sqrt(0.75 * d / kTolerance)) + 1;
}

// The vertices of cairo's pen for a line `width` device pixels wide.
double pen_vertices(double width)
{
    const double r = width / 2;
    if (!(r > kTolerance))
        return 4;
    return std::max(4.0, std::ceil(M_PI / std::acos(1 - kTolerance / r)));
}

// The edges cairo's scan converter gets for `path` under `m`, filled, or
// stroked with `style` `width` user units wide: an estimate from above.
double path_edges(const DevicePath &path, const cairo_matrix_t &m, const StrokeStyle *style, double width)
{
    double lines = 0, figures = 0, length = 0, x = 0, y = 0, sx = 0, sy = 0;
    for (const Geometry::Op &op : path.ops) {
        double px = op.p[0], py = op.p[1];
        switch (op.kind) {
        case 'M':
            ++figures;
            sx = x = px;
            sy = y = py;
            continue;
        case 'L':
            ++lines;
            break;
        case 'C':
            lines += curve_lines(m, x, y, op.p);
            px = op.p[4];
            py = op.p[5];
            break;
        case 'Z':
            ++lines;
            px = sx;
            py = sy;
            break;
        default:
            continue;
        }
        if (style != nullptr) {
            double dx = px - x, dy = py - y;
            cairo_matrix_transform_distance(&m, &dx, &dy);
            length += std::hypot(dx, dy);
        }
        x = px;
        y = py;
    }
    if (style == nullptr)
        return lines + figures;
    // A stroke: both sides of every line, a join between lines, two caps
    // a figure and two more for every dash.
    const double scale = std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
    const double pen = pen_vertices(width * scale);
    const double join = style->join == StrokeStyle::RoundJoin ? pen / 2 + 2 : 2;
    auto cap_edges = [&](StrokeStyle::Cap cap) {
        return cap == StrokeStyle::Round ? pen / 2 + 2 : cap == StrokeStyle::Flat ? 1 : 3;
    };
    double ends = figures * (cap_edges(style->start_cap) + cap_edges(style->end_cap));
    if (!style->dashes.empty()) {
        double period = 0;
        for (double d : style->dashes)
            period += d;
        period *= scale;
        const double dashes = period > 0 ? (length / period + 1) * static_cast<double>(style->dashes.size()) / 2 : 0;
        ends += (dashes + figures) * 2 * cap_edges(style->dash_cap);
        lines += dashes;
    }
    return lines * (2 + join) + ends;
}

// A path is drawn when cairo takes at most this many edges
// for it (see path_edges()); a page with a larger one fails.  Each edge
// takes up to kBytesPerEdge bytes while cairo draws; for paths of
// kCheckedEdges edges or more the address space left is looked at first.
constexpr double kMaxPathEdges = 4e6;
constexpr double kBytesPerEdge = 160;
constexpr double kCheckedEdges = 65536;

// Whether `bytes` more (and a reserve) fit in the address space the
// process may still take (RLIMIT_AS); true without a limit.
bool address_space_left(double bytes)
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    unsigned long long pages = 0;
    FILE *f = std::fopen("/proc/self/statm", "re");
    if (f == nullptr)
        return true;
    const bool read = std::fscanf(f, "%llu", &pages) == 1;
    std::fclose(f);
    if (!read)
        return true;
    const double used = double(pages) * double(::sysconf(_SC_PAGESIZE));
    constexpr double kReserve = double(32 << 20);
    return used + bytes + kReserve <= double(limit.rlim_cur);
}

}  // namespace

DevicePath rectangle_path(double x, double y, double w, double h)
{
    DevicePath p;
    p.ops = {{'M', {x, y, 0, 0, 0, 0}},
             {'L', {x + w, y, 0, 0, 0, 0}},
             {'L', {x + w, y + h, 0, 0, 0, 0}},
             {'L', {x, y + h, 0, 0, 0, 0}},
             {'Z', {0, 0, 0, 0, 0, 0}}};
    return p;
}

void add_path(cairo_t *c, const DevicePath &path, bool whole_pixels)
{
    cairo_matrix_t m;
    cairo_get_matrix(c, &m);
    double r[4];
    if (whole_pixels && device_rectangle(path, m, r)) {
        cairo_identity_matrix(c);
        cairo_rectangle(c, std::floor(r[0]), std::floor(r[1]), std::ceil(r[2]) - std::floor(r[0]),
                        std::ceil(r[3]) - std::floor(r[1]));
        cairo_set_matrix(c, &m);
        return;
    }
    append_path(c, path);
}

void transformed_box(const cairo_matrix_t &m, double x, double y, double w, double h, double out[4])
{
    out[0] = out[1] = INFINITY;
    out[2] = out[3] = -INFINITY;
    for (int k = 0; k < 4; ++k) {
        double px = x + (k & 1 ? w : 0), py = y + (k & 2 ? h : 0);
        cairo_matrix_transform_point(&m, &px, &py);
        out[0] = std::min(out[0], px);
        out[1] = std::min(out[1], py);
        out[2] = std::max(out[2], px);
        out[3] = std::max(out[3], py);
    }
}

bool drawn_area(cairo_t *c, bool stroke, double area[4])
{
    double x0, y0, x1, y1;
    if (stroke) {
        cairo_stroke_extents(c, &x0, &y0, &x1, &y1);
        cairo_matrix_t m;
        cairo_get_matrix(c, &m);
        transformed_box(m, x0, y0, x1 - x0, y1 - y0, area);
    } else {
        cairo_save(c);
        cairo_identity_matrix(c);
        cairo_fill_extents(c, &area[0], &area[1], &area[2], &area[3]);
        cairo_restore(c);
    }
    cairo_save(c);
    cairo_identity_matrix(c);
    cairo_clip_extents(c, &x0, &y0, &x1, &y1);
    cairo_restore(c);
    area[0] = std::max(area[0], x0);
    area[1] = std::max(area[1], y0);
    area[2] = std::min(area[2], x1);
    area[3] = std::min(area[3], y1);
    return area[0] < area[2] && area[1] < area[3];
}

void CairoDevice::note(cairo_status_t status)
{
    if (status == CAIRO_STATUS_NO_MEMORY)
        throw std::bad_alloc();
    if (status != CAIRO_STATUS_SUCCESS && failure_.empty())
        failure_ = cairo_status_to_string(status);
}

bool CairoDevice::drawable(const DevicePath &path, const StrokeStyle *style, double width)
{
    if (!failure_.empty())
        return false;  // the page fails: nothing more is drawn
    const double edges = path_edges(path, to_cairo(ctm()), style, width);
    if (!(edges <= kMaxPathEdges)) {
        char what[160];
        std::snprintf(what, sizeof what, "a path of %.0f edges to draw, more than %.0f, the most drawn on bitmaps",
                      std::min(edges, 1e18), kMaxPathEdges);
        failure_ = what;
        return false;
    }
    // cairo's scan converter cannot fail cleanly while it takes in a
    // path's edges (it jumps through an unset jmp_buf): the memory they
    // take is made sure of first.
    if (edges >= kCheckedEdges && !address_space_left(edges * kBytesPerEdge))
        throw std::bad_alloc();
    return true;
}

void CairoDevice::set_path(const DevicePath &path, bool whole_pixels)
{
    cairo_t *c = cr();
    cairo_new_path(c);
    cairo_set_fill_rule(c, path.nonzero ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    add_path(c, path, whole_pixels && on_pixels());
}

void CairoDevice::clip_rectangle(cairo_t *t, double x, double y, double w, double h, bool pixels)
{
    cairo_new_path(t);
    add_path(t, rectangle_path(x, y, w, h), pixels);
    cairo_clip(t);
}

void CairoDevice::clip(const DevicePath &path)
{
    // The reference reader clips to the whole pixels a rectangle touches
    // (as a clip, and as the shape a brush other than a colour paints).
    if (!drawable(path, nullptr, 0)) {
        cairo_new_path(cr());
        return;
    }
    set_path(path, true);
    cairo_clip(cr());
    note(cairo_status(cr()));
}

}  // namespace rendak

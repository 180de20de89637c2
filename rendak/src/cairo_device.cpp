// cairo_device.cpp - CairoDevice, the drawing device on a cairo context (image or PDF
// surface).
#include "cairo_device.h"
#include "stroke_outline.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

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
    // On bitmaps, the period of a tiling drawn into device pixels (see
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

namespace {

const cairo_user_data_key_t kImageKey = {};
const cairo_user_data_key_t kFaceKey = {};

void release_image(void *p) { delete static_cast<std::shared_ptr<const DecodedImage> *>(p); }

const cairo_user_data_key_t kPixelsKey = {};

void release_pixels(void *p) { delete static_cast<std::shared_ptr<std::vector<uint32_t>> *>(p); }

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

// Moves the sides of the rectangle (0, 0, w, h) under `m`, where it lies
// along the device's axes, out to the pixels it touches (a side that is
// within a thousandth of a pixel of a pixel's edge stays there), as the
// reference reader fits its images; false where it does not lie so.
bool grid_fit(cairo_matrix_t &m, double w, double h)
{
    // The rectangle's extent along each device axis, and its origin.
    double ax, ay, ox = m.x0, oy = m.y0;
    const bool straight = std::fabs(m.yx) < 1e-9 && std::fabs(m.xy) < 1e-9;
    const bool turned = std::fabs(m.xx) < 1e-9 && std::fabs(m.yy) < 1e-9;
    if (straight) {
        ax = m.xx * w;
        ay = m.yy * h;
    } else if (turned) {
        ax = m.xy * h;
        ay = m.yx * w;
    } else {
        return false;
    }
    if (!(std::fabs(ox) < 1e7 && std::fabs(oy) < 1e7 && std::fabs(ax) < 1e7 && std::fabs(ay) < 1e7))
        return false;
    constexpr double eps = 0.001;
    auto fit = [](double origin, double extent, double &o, double &e) {
        // The side at the smaller coordinate down, the other up.
        double lo = std::min(origin, origin + extent), hi = std::max(origin, origin + extent);
        double flo = std::floor(lo), fhi = std::floor(hi);
        lo = flo;
        hi = hi - fhi > eps ? fhi + 1 : fhi;
        if (hi <= lo)
            hi = lo + 1;
        if (extent >= 0) {
            o = lo;
            e = hi - lo;
        } else {
            o = hi;
            e = lo - hi;
        }
    };
    double nx, ex, ny, ey;
    fit(ox, ax, nx, ex);
    fit(oy, ay, ny, ey);
    m.x0 = nx;
    m.y0 = ny;
    if (straight) {
        m.xx = ex / w;
        m.yy = ey / h;
    } else {
        m.xy = ex / h;
        m.yx = ey / w;
    }
    return true;
}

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

// Appends `path` to the current path of `c`; with `whole_pixels`, a
// rectangle along the device's axes as the whole pixels it touches.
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

// The box (x0, y0, x1, y1) of the rectangle (x, y, w, h) under `m`.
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

// The device box (x0, y0, x1, y1) that filling (or stroking, as set up)
// the current path of `c` paints within the clip; false when empty.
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

}  // namespace

// ---- the device ----

namespace {

// A tiling's period is drawn into at most this many pixels, and copied at
// most this many times; larger tilings repeat a pattern (pattern()).
constexpr double kMaxTilePixels = double(1 << 26);
constexpr double kMaxTileCopies = double(1 << 16);

// On bitmaps a path is drawn when cairo takes at most this many edges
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
    if (!raster_)
        return true;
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
    if (!failure_.empty())
        return;
    draw_image(cr(), image, on_pixels());
    note(cairo_status(cr()));
}

void CairoDevice::draw_image(cairo_t *t, const std::shared_ptr<const DecodedImage> &image, bool pixels)
{
    cairo_surface_t *s = image_surface(image);
    int w = image->width, h = image->height;
    cairo_save(t);
    // From here on user space is the image's pixels.
    cairo_scale(t, image->unit_width() / w, image->unit_height() / h);
    cairo_filter_t filter = CAIRO_FILTER_GOOD;
    if (pixels) {
        // Along the axes an image covers the whole pixels it touches, as
        // the reference reader draws it.
        cairo_matrix_t m;
        cairo_get_matrix(t, &m);
        const bool straight = grid_fit(m, w, h);
        // The output's pixels an image pixel spans, each way.
        const double sx = std::hypot(m.xx, m.yx), sy = std::hypot(m.xy, m.yy);
        if (sx < 1 && sy < 1) {
            // Drawn smaller than it is: resampled once to the pixels it
            // covers (with the reference reader's filter), then each of
            // those taken as it is, or between its neighbours when turned.
            const int tw = std::max(1, static_cast<int>(std::lround(w * sx)));
            const int th = std::max(1, static_cast<int>(std::lround(h * sy)));
            if (cairo_surface_t *small = shrunk_surface(image, tw, th)) {
                cairo_matrix_t to_small;
                cairo_matrix_init_scale(&to_small, double(w) / tw, double(h) / th);
                cairo_matrix_multiply(&m, &to_small, &m);
                s = small;
                w = tw;
                h = th;
            }
            filter = straight ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR;
        } else {
            // Enlarged more than twice: each pixel a block of its own;
            // else between neighbours, but along the axes at its size.
            filter = sx > 2 || sy > 2           ? CAIRO_FILTER_NEAREST
                : !straight || sx > 1 || sy > 1 ? CAIRO_FILTER_BILINEAR
                                                : CAIRO_FILTER_NEAREST;
        }
        cairo_set_matrix(t, &m);
    }
    cairo_set_source_surface(t, s, 0, 0);
    cairo_pattern_t *p = cairo_get_source(t);
    cairo_pattern_set_filter(p, filter);
    // On bitmaps the edge pixels reach the edge of the image's area (an
    // image of one pixel's height stretched over an area is not faded
    // toward its edges); a PDF reader does that itself.
    cairo_pattern_set_extend(p, raster_ ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    // A clip, not a fill: cairo intersects it with the clips in force (a
    // brush's viewport) exactly, where a fill inside a clip would take the
    // coverage of a shared edge twice and leave it lighter.
    cairo_new_path(t);
    cairo_rectangle(t, 0, 0, w, h);
    cairo_clip(t);
    cairo_paint(t);
    cairo_restore(t);
}

cairo_surface_t *CairoDevice::shrunk_surface(const std::shared_ptr<const DecodedImage> &image, int width, int height)
{
    const auto key = std::make_tuple(image.get(), width, height);
    auto it = shrunk_.find(key);
    if (it != shrunk_.end())
        return it->second.get();
    auto pixels = std::make_shared<std::vector<uint32_t>>(
        shrink_pixels(image->pixels.data(), image->width, image->height, width, height));
    if (pixels->empty())
        return nullptr;
    cairo_surface_t *s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(pixels->data()),
                                                             image->opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                             width, height, width * 4);
    cairo_surface_set_user_data(s, &kPixelsKey, new std::shared_ptr<std::vector<uint32_t>>(pixels), release_pixels);
    shrunk_[key] = SurfaceRef(s);
    return s;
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
// they meet at a fraction of a pixel their coverages sum to the whole pixel
// (a tile surface; PDF has no such operator, and its readers need none).
// With `pixels`, `t`'s device space is the output's pixels.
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

void CairoDevice::fill(const DevicePath &path, const Paint &paint)
{
    if (!drawable(path, nullptr, 0))
        return;
    cairo_t *c = cr();
    const bool whole = paint.kind != Paint::Solid;
    set_path(path, whole);
    cairo_pattern_t *p = nullptr;
    if (tiled(paint)) {
        double area[4];
        if (!drawn_area(c, false, area)) {
            cairo_new_path(c);
            return;
        }
        p = tiles(paint, area);
        if (p != nullptr)
            set_path(path, whole);
    }
    if (p == nullptr)
        p = pattern(paint);
    cairo_set_source(c, p);
    cairo_fill(c);
    cairo_pattern_destroy(p);
    note(cairo_status(c));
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
    if (!(width > 0) || !drawable(path, &style, width))
        return;
    const bool dashed = !style.dashes.empty();
    // cairo gives every end of a stroke the same cap, and has no triangle:
    // other caps are drawn here.
    const bool own_caps = stroke_needs_own_caps(style);
    set_path(path);
    cairo_set_line_width(c, width);
    cairo_set_line_join(c,
                        style.join == StrokeStyle::RoundJoin   ? CAIRO_LINE_JOIN_ROUND
                            : style.join == StrokeStyle::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                               : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(c, std::max(1.0, style.miter_limit));
    cairo_pattern_t *p = nullptr;
    if (tiled(paint)) {
        // Square caps reach as far as any cap does.
        cairo_set_line_cap(c, CAIRO_LINE_CAP_SQUARE);
        double area[4];
        if (!drawn_area(c, true, area)) {
            cairo_new_path(c);
            return;
        }
        p = tiles(paint, area);
        set_path(path);
    }
    if (p == nullptr)
        p = pattern(paint);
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
    note(cairo_status(c));
}

void CairoDevice::glyphs(const GlyphRun &run, const Paint &paint)
{
    if (run.font == nullptr || run.glyphs.empty() || !invertible(run.glyph_matrix) || !failure_.empty())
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
    cairo_save(c);
    cairo_set_font_face(c, face);
    Matrix fm = run.glyph_matrix;
    fm.e = fm.f = 0;
    cairo_matrix_t cm = to_cairo(fm);
    cairo_set_font_matrix(c, &cm);
    cairo_pattern_t *p = nullptr;
    if (tiled(paint)) {
        cairo_new_path(c);
        cairo_glyph_path(c, gl.data(), static_cast<int>(gl.size()));
        double area[4];
        const bool shows = drawn_area(c, false, area);
        cairo_new_path(c);
        if (!shows) {
            cairo_restore(c);
            return;
        }
        p = tiles(paint, area);
    }
    if (p == nullptr)
        p = pattern(paint);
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
    note(cairo_status(c));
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
    double area[4];
    bool bounded = false;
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
        area[0] = box[0] - ox;
        area[1] = box[1] - oy;
        area[2] = box[2] - ox;
        area[3] = box[3] - oy;
        bounded = true;
    }
    cairo_set_source(c, content);
    if (mask != nullptr) {
        cairo_pattern_t *m = bounded && tiled(*mask) ? tiles(*mask, area) : nullptr;
        if (m == nullptr)
            m = pattern(*mask);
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
    note(cairo_status(c));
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
    const cairo_status_t status = cairo_status(level.cr);
    cairo_destroy(level.cr);
    form->surface = level.surface;
    form->to_rec = level.to_rec;
    form->bounded = level.bounded;
    note(status);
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

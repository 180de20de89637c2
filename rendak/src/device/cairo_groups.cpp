// cairo_groups.cpp - CairoDevice's groups: a layer as large as what the
// group draws, composited with its opacity and mask over the pixels its
// content covers.
#include "cairo_device.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/system/fresh_memory.h"

namespace rendak {

namespace {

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
    if (format == CAIRO_FORMAT_RGB24) {
        box[0] = box[1] = 0;
        box[2] = w;
        box[3] = h;
        return true;
    }
    // Mostly the surface is empty: each row is first tested whole (a loop
    // the compiler makes vector operations of), and of a row with ink only
    // the parts outside the columns found so far are searched.
    auto empty = [](const uint32_t *p, int n) {
        uint32_t any = 0;
        for (int i = 0; i < n; ++i)
            any |= p[i];
        return any == 0;
    };
    int x0 = w, x1 = -1, y0 = -1, y1 = -1;
    for (int y = 0; y < h; ++y) {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(data + static_cast<size_t>(y) * stride);
        if (empty(row, w))
            continue;
        if (y0 < 0)
            y0 = y;
        y1 = y;
        if (x0 > 0 && !empty(row, x0)) {
            int a = 0;
            while (row[a] == 0)
                ++a;
            x0 = a;
        }
        if (x1 < w - 1 && !empty(row + x1 + 1, w - 1 - x1)) {
            int b = w - 1;
            while (row[b] == 0)
                --b;
            x1 = b;
        }
    }
    if (y0 < 0)
        return false;
    box[0] = x0;
    box[1] = y0;
    box[2] = x1 + 1;
    box[3] = y1 + 1;
    return true;
}

// A layer of some megabytes is paged in on huge pages where the system has
// them (the layer is not touched yet: cairo takes it zeroed).
void on_huge_pages(cairo_surface_t *s)
{
    if (s == nullptr || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE)
        return;
    unsigned char *data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s), h = cairo_image_surface_get_height(s);
    if (data != nullptr && stride > 0 && h > 0)
        platform::system::advise_huge_pages(data, static_cast<size_t>(stride) * static_cast<size_t>(h));
}

}  // namespace

void CairoDevice::begin_group(const double *bounds)
{
    cairo_t *c = cr();
    // A group's layer on the output's pixels covers the clip, often the
    // whole page.  Where the group's extent is known the layer covers no
    // more than it, its whole pixels and two more each way (antialiasing,
    // the thinnest strokes): less memory to clear and page in, less to
    // composite.  (In a form the layer is a recording, which holds no
    // pixels.)
    const bool bounded = on_pixels() && bounds != nullptr && std::isfinite(bounds[0]) && std::isfinite(bounds[1]) &&
        std::isfinite(bounds[2]) && std::isfinite(bounds[3]);
    if (bounded) {
        // (On the output's pixels ctm() is cairo's own matrix.)
        double box[4];
        map_box(ctm(), bounds, box);
        // Within what cairo's coordinates hold.
        const double far = 1 << 22;
        auto held = [far](double v) { return std::max(-far, std::min(far, v)); };
        const double x0 = held(std::floor(box[0]) - 2), y0 = held(std::floor(box[1]) - 2);
        const double x1 = held(std::ceil(box[2]) + 2), y1 = held(std::ceil(box[3]) + 2);
        cairo_save(c);
        cairo_matrix_t m;
        cairo_get_matrix(c, &m);
        cairo_identity_matrix(c);
        cairo_new_path(c);
        cairo_rectangle(c, x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0));
        cairo_clip(c);
        cairo_set_matrix(c, &m);
    }
    bounded_groups_.push_back(bounded);
    cairo_push_group(c);
    on_huge_pages(cairo_get_group_target(c));
}

void CairoDevice::end_group(double opacity, const Paint *mask)
{
    composite_group(opacity, mask);
    if (!bounded_groups_.empty()) {
        if (bounded_groups_.back())
            cairo_restore(cr());
        bounded_groups_.pop_back();
    }
}

void CairoDevice::composite_group(double opacity, const Paint *mask)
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
    if (cairo_pattern_get_surface(content, &group) == CAIRO_STATUS_SUCCESS &&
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

}  // namespace rendak

// cairo_images.cpp - the cairo device's images: decoded pixels as cairo
// surfaces, fitted to the output's whole pixels along the axes and
// resampled once when drawn smaller than they are.
#include "cairo_device.h"
#include "cairo_form.h"
#include "graphics/image_decode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace rendak {

namespace {

const cairo_user_data_key_t kImageKey = {};

void release_image(void *p) { delete static_cast<std::shared_ptr<const DecodedImage> *>(p); }

const cairo_user_data_key_t kPixelsKey = {};

void release_pixels(void *p) { delete static_cast<std::shared_ptr<PixelWords> *>(p); }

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

}  // namespace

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
    images_[image.get()] = s;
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
    if (image->pixels.size() < static_cast<size_t>(image->width) * static_cast<size_t>(image->height)) {
        // Samples held for a PDF alone (DecodedImage::gray, rgb) are no
        // pixels to draw.
        if (failure_.empty())
            failure_ = "image " + image->id + " has no pixels to draw";
        return;
    }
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
    // The edge pixels reach the edge of the image's area (an image of one
    // pixel's height stretched over an area is not faded toward its edges).
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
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
    auto pixels =
        std::make_shared<PixelWords>(shrink_pixels(image->pixels.data(), image->width, image->height, width, height));
    if (pixels->empty())
        return nullptr;
    cairo_surface_t *s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(pixels->data()),
                                                             image->opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                             width, height, width * 4);
    cairo_surface_set_user_data(s, &kPixelsKey, new std::shared_ptr<PixelWords>(pixels), release_pixels);
    shrunk_[key] = SurfaceRef(s);
    return s;
}

}  // namespace rendak

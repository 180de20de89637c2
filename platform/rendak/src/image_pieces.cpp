// image_pieces.cpp - image brushes painted into a PDF page without copies of their
// images.
#include "image_pieces.h"

#include "jpeg_passthrough.h"

#include <cairo.h>
#include <dlfcn.h>

#include <cmath>

namespace rendak {

namespace {

thread_local ImagePieceScope *t_scope = nullptr;

const cairo_user_data_key_t kOwner = {};

void release_owner(void *image) { cairo_surface_destroy(static_cast<cairo_surface_t *>(image)); }

}  // namespace

ImagePieceScope::ImagePieceScope() : outer_(t_scope) { t_scope = this; }

ImagePieceScope::~ImagePieceScope()
{
    t_scope = outer_;
    for (cairo_surface_t *s : held_)
        cairo_surface_destroy(s);
}

ImagePieceScope *ImagePieceScope::current() { return t_scope; }

cairo_surface_t *ImagePieceScope::piece(cairo_surface_t *image, double x, double y, double w, double h)
{
    // cairo_image_surface_get_width() is 0 for anything but an image
    // surface (pieces of one included).
    const int iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
    const cairo_format_t format = cairo_image_surface_get_format(image);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS || iw <= 0 || ih <= 0 ||
        (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) || !std::isfinite(x) || !std::isfinite(y) ||
        !std::isfinite(w) || !std::isfinite(h))
        return nullptr;
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(image, &sx, &sy);
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(image, &ox, &oy);
    if (sx != 1 || sy != 1 || ox != 0 || oy != 0)
        return nullptr;
    // The extents cairo gives a piece: whole pixels inside the rectangle.
    const double x0 = std::ceil(x), y0 = std::ceil(y);
    const double x1 = std::floor(x + w), y1 = std::floor(y + h);
    if (!(x0 >= 0 && y0 >= 0 && x1 <= iw && y1 <= ih && x1 > x0 && y1 > y0))
        return nullptr;
    try {
        held_.reserve(held_.size() + 1);
    } catch (...) {
        return nullptr;
    }
    cairo_surface_t *out = nullptr;
    const unsigned char *jpeg = nullptr;
    unsigned long jpeg_length = 0;
    cairo_surface_get_mime_data(image, CAIRO_MIME_TYPE_JPEG, &jpeg, &jpeg_length);
    if (x0 == 0 && y0 == 0 && x1 == iw && y1 == ih) {
        out = cairo_surface_reference(image);
    } else if (jpeg != nullptr && JpegPassThroughScope::is_undecoded(image) &&
               JpegPassThroughScope::keep_for_good(image)) {
        // A view would lose the JPEG bytes the PDF can carry as they are (and
        // read pixels never decoded): the piece is drawn as the whole image
        // seen through its rectangle.  The recording's snapshot of the image
        // outlives the PDF surface in cairo, hence the image is kept.
        const cairo_rectangle_t extents = {0, 0, x1 - x0, y1 - y0};
        out = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
        cairo_t *cr = cairo_create(out);
        cairo_set_source_surface(cr, image, -x0, -y0);
        cairo_paint(cr);
        const cairo_status_t status = cairo_status(cr);
        cairo_destroy(cr);
        if (status != CAIRO_STATUS_SUCCESS || cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(out);
            return nullptr;
        }
    } else {
        cairo_surface_flush(image);
        unsigned char *data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        if (data == nullptr)
            return nullptr;
        out = cairo_image_surface_create_for_data(data + static_cast<size_t>(y0) * stride + static_cast<size_t>(x0) * 4,
                                                  format, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), stride);
        if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS ||
            cairo_surface_set_user_data(out, &kOwner, cairo_surface_reference(image), release_owner) !=
                CAIRO_STATUS_SUCCESS) {
            // (set_user_data failing leaves the reference with us)
            if (cairo_surface_status(out) == CAIRO_STATUS_SUCCESS)
                cairo_surface_destroy(image);
            cairo_surface_destroy(out);
            return nullptr;
        }
    }
    held_.push_back(cairo_surface_reference(out));
    return out;
}

}  // namespace rendak

// Takes the place of cairo's function for the libraries loaded with the
// program (libgxps calls it through its symbol table).
extern "C" __attribute__((visibility("default"))) cairo_surface_t *
cairo_surface_create_for_rectangle(cairo_surface_t *target, double x, double y, double width, double height)
{
    using Create = cairo_surface_t *(*)(cairo_surface_t *, double, double, double, double);
    static const Create create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "cairo_surface_create_for_rectangle"));
    if (rendak::ImagePieceScope *scope = rendak::ImagePieceScope::current()) {
        if (target != nullptr)
            if (cairo_surface_t *piece = scope->piece(target, x, y, width, height))
                return piece;
    }
    if (create == nullptr)
        return cairo_image_surface_create(CAIRO_FORMAT_INVALID, 0, 0);  // an error surface
    return create(target, x, y, width, height);
}

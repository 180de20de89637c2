// bitmap_output.cpp - the pages of a document as 24-bit BMP files.
#include "bitmap_output.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "base/name_pattern.h"
#include "base/options.h"
#include "base/output_set.h"
#include "cairo_handles.h"
#include "device/bmp_writer.h"
#include "device/cairo_device.h"
#include "page_loop.h"
#include "platform/system/fresh_memory.h"

namespace rendak {

namespace {

bool bitmap_size(double units, int dpi, int &pixels)
{
    // Multiplying first keeps sizes such as A4 (793.76 units) exact.
    double v = std::round(units * dpi / 96.0);
    if (!(v >= 1) || v > kMaxBitmapSide)
        return false;
    pixels = static_cast<int>(v);
    return true;
}

// The pixels of a page surface, a block of fresh memory of their own; a
// page of another size takes the same block when it fits (pages of one
// document often differ by a row).
class PageBuffer {
public:
    PageBuffer() = default;
    PageBuffer(const PageBuffer &) = delete;
    PageBuffer &operator=(const PageBuffer &) = delete;
    ~PageBuffer() { platform::system::give_fresh_memory(data_, size_); }

    unsigned char *take(size_t bytes)
    {
        if (data_ != nullptr && bytes <= size_ && bytes >= size_ / 4 * 3)
            return data_;
        platform::system::give_fresh_memory(data_, size_);
        data_ = static_cast<unsigned char *>(platform::system::take_fresh_memory(bytes));
        size_ = data_ != nullptr ? bytes : 0;
        return data_;
    }

private:
    unsigned char *data_ = nullptr;
    size_t size_ = 0;
};

// Each page drawn on an image surface and written as a BMP file.
class BitmapOutput : public PageOutput {
public:
    BitmapOutput(const Options &opt, const NamePattern &pattern) : opt_(opt), pattern_(pattern) { }

    DrawDevice *begin_page(size_t number, const XpsPageMarkup &page, int &rc, std::string &error) override
    {
        int pw = 0, ph = 0;
        if (!bitmap_size(page.width, opt_.xdpi, pw) || !bitmap_size(page.height, opt_.ydpi, ph) ||
            static_cast<int64_t>(pw) * ph > kMaxBitmapPixels) {
            error = "page " + std::to_string(number) + ": bitmap too large or empty at this resolution";
            rc = kResultOutput;
            return nullptr;
        }
        // Pages of one size share one surface: a new one would be
        // cleared and paged in again for every page.
        if (!surface_ || cairo_image_surface_get_width(surface_.get()) != pw ||
            cairo_image_surface_get_height(surface_.get()) != ph) {
            surface_.reset();
            const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, pw);
            unsigned char *pixels = stride > 0 ? pixels_.take(static_cast<size_t>(stride) * ph) : nullptr;
            surface_.reset(pixels == nullptr
                               ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph)
                               : cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, pw, ph, stride));
        }
        if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS) {
            error = "page " + std::to_string(number) + ": out of memory";
            rc = kResultInternal;
            return nullptr;
        }
        cr_.reset(cairo_create(surface_.get()));
        cairo_set_source_rgb(cr_.get(), 1, 1, 1);
        cairo_paint(cr_.get());
        cairo_scale(cr_.get(), opt_.xdpi / 96.0, opt_.ydpi / 96.0);
        device_.reset(new CairoDevice(cr_.get()));
        return device_.get();
    }

    int end_page(size_t number, bool drawn, std::string &error) override
    {
        device_.reset();
        cr_.reset();
        return drawn ? 0 : not_drawn(number, error);
    }

    int page_done(size_t number, std::string &error) override
    {
        cairo_surface_flush(surface_.get());
        const std::string name = pattern_.expand(static_cast<unsigned>(number));
        FILE *out = outputs_.open(name, error);
        if (out == nullptr)
            return kResultOutput;
        if (!write_bmp24(out, cairo_image_surface_get_data(surface_.get()),
                         cairo_image_surface_get_width(surface_.get()), cairo_image_surface_get_height(surface_.get()),
                         cairo_image_surface_get_stride(surface_.get()), opt_.xdpi, opt_.ydpi)) {
            std::string ignored;
            outputs_.close(out, ignored);
            error = "cannot write " + name;
            return kResultOutput;
        }
        return outputs_.close(out, error) ? 0 : kResultOutput;
    }

    bool commit(std::string &error) { return outputs_.commit(error); }

private:
    const Options &opt_;
    const NamePattern &pattern_;
    OutputSet outputs_;
    PageBuffer pixels_;  // before the surface that draws on it
    SurfacePtr surface_;
    ContextPtr cr_;
    std::unique_ptr<CairoDevice> device_;
};

}  // namespace

int write_bitmaps(const Options &opt, XpsInterpreter &x, std::string &error)
{
    NamePattern pattern(opt.output);
    const size_t n = x.page_count();
    if (!pattern.has_number() && n > 1) {
        error = "the output name has no page number (%d) for a document of " + std::to_string(n) + " pages";
        return kResultOutput;
    }
    BitmapOutput out(opt, pattern);
    const int rc = draw_pages(x, out, error);
    if (rc != 0)
        return rc;
    if (!x.check_unread_parts(error))
        return kResultInput;
    return out.commit(error) ? 0 : kResultOutput;
}

}  // namespace rendak

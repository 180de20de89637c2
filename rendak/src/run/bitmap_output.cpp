// bitmap_output.cpp - the pages of a document as 24-bit BMP files.
#include "bitmap_output.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// A page's pixels are drawn in bands of about this many bytes, at most
// kMaxBands of them and each at least kMinBandRows rows high (see
// band_rows()).
constexpr uint64_t kBandBytes = uint64_t(9) << 19;
constexpr uint64_t kMaxBands = 16;
constexpr uint64_t kMinBandRows = 64;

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

// The rows of a page's band.  A page is drawn a band at a time where its
// markup is small beside its pixels: the pixels held are a band's (a page
// at 150 dpi is two), the markup is held until the last band is drawn
// (where it is otherwise let go of as it is drawn) and each band draws it
// again, which costs about what drawing a page of fewer pixels saves.
// Bands of one page are of one height but the top one.  (Where a gradient
// or an image is sampled, a band's pixels may differ from the page's drawn
// whole by a level or so: the sampling's fixed-point steps start from the
// band's place.)
int band_rows(int width, int height, const XpsPageMarkup &page)
{
    const uint64_t stride = static_cast<uint64_t>(cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width));
    const uint64_t bytes = stride * static_cast<uint64_t>(height);
    uint64_t bands = std::min(kMaxBands, (bytes + kBandBytes - 1) / kBandBytes);
    bands = std::min(bands, static_cast<uint64_t>(height) / kMinBandRows);
    if (bands < 2 || page.markup_bytes > bytes / 4)
        return height;
    return static_cast<int>((static_cast<uint64_t>(height) + bands - 1) / bands);
}

// Each page drawn on an image surface and written as a BMP file, a band at
// a time from the bottom up (the order of the file's rows).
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
        const int rows = band_rows(pw, ph, page);
        // Bands of one size share one surface: a new one would be cleared
        // and paged in again for every page.
        if (!surface_ || cairo_image_surface_get_width(surface_.get()) != pw ||
            cairo_image_surface_get_height(surface_.get()) != rows) {
            surface_.reset();
            const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, pw);
            unsigned char *pixels = stride > 0 ? pixels_.take(static_cast<size_t>(stride) * rows) : nullptr;
            surface_.reset(pixels == nullptr
                               ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, rows)
                               : cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, pw, rows, stride));
        }
        if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS) {
            error = "page " + std::to_string(number) + ": out of memory";
            rc = kResultInternal;
            return nullptr;
        }
        file_ = nullptr;
        band_bottom_ = ph;
        band_top_ = ph - rows;
        cr_.reset(cairo_create(surface_.get()));
        start_band();
        cairo_scale(cr_.get(), opt_.xdpi / 96.0, opt_.ydpi / 96.0);
        device_.reset(new CairoDevice(cr_.get()));
        return device_.get();
    }

    size_t bands() const override
    {
        const int rows = cairo_image_surface_get_height(surface_.get());
        return static_cast<size_t>((band_bottom_ + rows - 1) / rows);
    }

    int next_band(size_t number, std::string &error) override
    {
        if (const int rc = write_band(number, error))
            return rc;
        band_top_ = std::max(0, band_top_ - cairo_image_surface_get_height(surface_.get()));
        start_band();
        return 0;
    }

    int end_page(size_t number, bool drawn, std::string &error) override
    {
        device_.reset();
        cr_.reset();
        return drawn ? 0 : not_drawn(number, error);
    }

    int page_done(size_t number, std::string &error) override
    {
        if (const int rc = write_band(number, error))
            return rc;
        FILE *out = file_;
        file_ = nullptr;
        return outputs_.close(out, error) ? 0 : kResultOutput;
    }

    bool commit(std::string &error) { return outputs_.commit(error); }

private:
    // The band's rows (band_top_ to band_bottom_ of the page) at the
    // surface's top, on white.
    void start_band()
    {
        cairo_surface_set_device_offset(surface_.get(), 0, -band_top_);
        cairo_save(cr_.get());
        cairo_set_source_rgb(cr_.get(), 1, 1, 1);
        cairo_paint(cr_.get());
        cairo_restore(cr_.get());
    }

    // Writes the band drawn (the file begun with the page's first).
    int write_band(size_t number, std::string &error)
    {
        cairo_surface_t *s = surface_.get();
        cairo_surface_flush(s);
        const int width = cairo_image_surface_get_width(s);
        if (file_ == nullptr) {
            name_ = pattern_.expand(static_cast<unsigned>(number));
            if ((file_ = outputs_.open(name_, error)) == nullptr)
                return kResultOutput;
            if (!write_bmp24_header(file_, width, band_bottom_, opt_.xdpi, opt_.ydpi))
                return write_failed(error);
        }
        if (!write_bmp24_rows(file_, cairo_image_surface_get_data(s), width, band_bottom_ - band_top_,
                              cairo_image_surface_get_stride(s)))
            return write_failed(error);
        band_bottom_ = band_top_;
        return 0;
    }

    int write_failed(std::string &error)
    {
        std::string ignored;
        outputs_.close(file_, ignored);
        file_ = nullptr;
        error = "cannot write " + name_;
        return kResultOutput;
    }

    const Options &opt_;
    const NamePattern &pattern_;
    OutputSet outputs_;
    PageBuffer pixels_;  // before the surface that draws on it
    SurfacePtr surface_;
    ContextPtr cr_;
    std::unique_ptr<CairoDevice> device_;
    // The page's rows band_top_ to band_bottom_ are drawn on the surface;
    // those below are written to file_ (named name_).
    int band_top_ = 0, band_bottom_ = 0;
    FILE *file_ = nullptr;
    std::string name_;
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

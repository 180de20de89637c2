// interpreter.cpp - the interpreter behind InterpreterMain: the bitmap and PDF outputs
// of a package, its pages drawn one after the other.
#include "interpreter.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "cairo_device.h"
#include "child_channel.h"
#include "name_pattern.h"
#include "options.h"
#include "output_set.h"
#include "pdf_finish.h"
#include "xps_interp.h"
#include "pdf_device.h"

namespace rendak {

namespace {

// Every failure that run and interpreter_main report goes through here as one line on the standard
// error, prefixed with "rendak: ".
void report(const std::string &message) { std::fprintf(stderr, "rendak: %s\n", message.c_str()); }

// These deleters let unique_ptr destroy cairo surfaces and contexts on every early return of the
// writers below.
struct SurfaceDeleter {
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t *c) const { cairo_destroy(c); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

// This is the cairo write callback for the PDF surface, whose closure is the std::string given at
// creation. An exception from append, such as bad_alloc, must not cross into cairo's C code, so it
// becomes CAIRO_STATUS_WRITE_ERROR. Cairo then shows that error in the surface status checked
// after finishing.
cairo_status_t append_to_string(void *closure, const unsigned char *data, unsigned int length)
{
    try {
        static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

// Converts a length in units of 1/96 inch to whole pixels at dpi. For example, 816 units at 300
// dpi give 816 * 300 / 96 = 2550 pixels.
bool bitmap_size(double units, int dpi, int &pixels)
{
    // Multiplying first keeps sizes such as A4 (793.76 units) exact.
    double v = std::round(units * dpi / 96.0);
    // Written as !(v >= 1) so that a NaN size fails as well. A size that rounds to 0, or one
    // beyond cairo's side limit, is refused.
    if (!(v >= 1) || v > kMaxBitmapSide)
        return false;
    pixels = static_cast<int>(v);
    return true;
}

// Encryption settings are filled in only when the options ask for them; otherwise the default
// PdfSecurity goes to finish_pdf. The outputs are committed only after the whole file has been
// written without error.
bool write_pdf_file(const Options &opt, std::string &pdf, std::string &error)
{
    PdfSecurity security;
    if (opt.wants_encryption()) {
        security.enabled = true;
        security.key_bits = opt.effective_key_length();
        security.p = permission_value(opt.permissions);
        security.owner_password = opt.owner_password;
        security.user_password = opt.user_password;
    }
    OutputSet outputs;
    FILE *out = outputs.open(opt.output, error);
    if (out == nullptr)
        return false;
    if (!finish_pdf(pdf, security, out, error))
        return false;
    return outputs.commit(error);
}

// Result 3 for what the document holds, 4 for the output.
int write_bitmaps(const Options &opt, XpsInterpreter &x, std::string &error)
{
    NamePattern pattern(opt.output);
    const size_t n = x.page_count();
    // A single page, or no page, may use a fixed name; with more pages every bitmap would go to
    // the same file.
    if (!pattern.has_number() && n > 1) {
        error = "the output name has no page number (%d) for a document of " + std::to_string(n) + " pages";
        return 4;
    }
    OutputSet outputs;
    SurfacePtr surface;
    for (size_t i = 0; i < n; ++i) {
        std::unique_ptr<XpsPageMarkup> page = x.load_page(i, error);
        if (!page)
            return 3;
        int pw = 0, ph = 0;
        // The product is taken in 64 bits before comparing. For example, 20000 x 8000 is exactly
        // the 160000000 limit and passes, while 20000 x 8001 fails.
        if (!bitmap_size(page->width, opt.xdpi, pw) || !bitmap_size(page->height, opt.ydpi, ph) ||
            static_cast<int64_t>(pw) * ph > kMaxBitmapPixels) {
            error = "page " + std::to_string(i + 1) + ": bitmap too large or empty at this resolution";
            return 4;
        }
        // Pages of one size share one surface: a new one would be
        // cleared and paged in again for every page.
        if (!surface || cairo_image_surface_get_width(surface.get()) != pw ||
            cairo_image_surface_get_height(surface.get()) != ph) {
            // The old surface is released before the new one is allocated, so two large bitmaps
            // are never held at once.
            surface.reset();
            surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph));
        }
        // A failed cairo_image_surface_create returns an error surface rather than null, so
        // allocation failure shows up here and gives result 5.
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
            error = "page " + std::to_string(i + 1) + ": out of memory";
            return 5;
        }
        {
            // The context and device live only in this block, so they are gone before the pixels
            // are flushed and read.
            ContextPtr cr(cairo_create(surface.get()));
            // The white fill runs before scaling and covers the whole surface, which a reused
            // surface needs because it still holds the previous page.
            cairo_set_source_rgb(cr.get(), 1, 1, 1);
            cairo_paint(cr.get());
            // Maps 96-per-inch units to device pixels: at 300 dpi the factor is 3.125.
            cairo_scale(cr.get(), opt.xdpi / 96.0, opt.ydpi / 96.0);
            CairoDevice device(cr.get(), true);
            std::string e;
            if (!x.draw_page(*page, device, e)) {
                error = "page " + std::to_string(i + 1) + ": " + e;
                return 3;
            }
        }
        // The page markup and interpreter caches are dropped before the bitmap is written, so they
        // do not add to memory while each page is saved.
        page.reset();
        x.trim_caches();
        // Cairo requires a flush before its pixel data is read directly.
        cairo_surface_flush(surface.get());
        const std::string name = pattern.expand(static_cast<unsigned>(i + 1));
        FILE *out = outputs.open(name, error);
        if (out == nullptr)
            return 4;
        // The stride is passed because cairo rows may be wider than 4 * pw bytes.
        if (!write_bmp24(out, cairo_image_surface_get_data(surface.get()), pw, ph,
                         cairo_image_surface_get_stride(surface.get()), opt.xdpi, opt.ydpi)) {
            // The close error is discarded so that the message names the file that could not be
            // written.
            std::string ignored;
            outputs.close(out, ignored);
            error = "cannot write " + name;
            return 4;
        }
        if (!outputs.close(out, error))
            return 4;
    }
    // Runs only after every page is written; failing here gives result 3 and skips the commit.
    if (!x.check_unread_parts(error))
        return 3;
    return outputs.commit(error) ? 0 : 4;
}

int write_pdf(const Options &opt, XpsInterpreter &x, std::string &error)
{
    // The direct device first (but with RENDAK_PDF=cairo); a document it
    // does not draw, cairo draws whole.  RENDAK_PDF_EXPLAIN set: why, on
    // the standard error.
    if (direct_pdf_wanted()) {
        // When write_direct_pdf returns true, rc is the final result, success or failure. When it
        // returns false, the direct device did not draw the document: why says so, and error is
        // cleared before cairo starts.
        int rc = 0;
        std::string why;
        if (write_direct_pdf(opt, x, rc, error, why))
            return rc;
        if (std::getenv("RENDAK_PDF_EXPLAIN") != nullptr)
            std::fprintf(stderr, "rendak: the PDF is drawn through cairo: %s\n", why.c_str());
        error.clear();
    }
    std::string pdf;
    // Images stay until the file is complete: cairo writes some of them
    // (those inside repeating patterns) only then, and copies an image that
    // goes before.
    struct Kept {
        // kept is declared outside the surface's block, so its destructor runs after the surface
        // is finished and destroyed.
        std::vector<cairo_surface_t *> surfaces;
        ~Kept()
        {
            for (cairo_surface_t *s : surfaces)
                cairo_surface_destroy(s);
        }
    } kept;
    {
        // The 612 x 792 size is only a start; each page sets its own size before drawing, and all
        // bytes accumulate in pdf.
        SurfacePtr surface(cairo_pdf_surface_create_for_stream(append_to_string, &pdf, 612, 792));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
            error = "cannot create the PDF surface";
            return 5;
        }
        for (size_t i = 0; i < x.page_count(); ++i) {
            std::unique_ptr<XpsPageMarkup> page = x.load_page(i, error);
            if (!page)
                return 3;
            // Converts 96-per-inch units to 72-per-inch points. For example, 816 x 1056 units give
            // a 612 x 792 point page.
            cairo_pdf_surface_set_size(surface.get(), page->width * 72.0 / 96.0, page->height * 72.0 / 96.0);
            ContextPtr cr(cairo_create(surface.get()));
            cairo_scale(cr.get(), 72.0 / 96.0, 72.0 / 96.0);
            {
                // The device keeps the page's images until the page is
                // written (cairo copies an image that goes before that).
                CairoDevice device(cr.get(), false);
                device.keep_images(&kept.surfaces);
                std::string e;
                if (!x.draw_page(*page, device, e)) {
                    error = "page " + std::to_string(i + 1) + ": " + e;
                    return 3;
                }
                // The page is emitted while the device, and the images it keeps, are still alive.
                cairo_show_page(cr.get());
            }
            // Drawing errors are recorded in the context status, so they are checked once per page
            // and reported as output failures.
            if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
                error = "page " + std::to_string(i + 1) + ": " + cairo_status_to_string(cairo_status(cr.get()));
                return 4;
            }
            x.trim_caches();
        }
        // Finishing writes the rest of the file through append_to_string, including any deferred
        // images; a write error from the callback appears in the status checked next.
        cairo_surface_finish(surface.get());
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
            error =
                std::string("cannot complete the PDF: ") + cairo_status_to_string(cairo_surface_status(surface.get()));
            return 4;
        }
    }
    if (!x.check_unread_parts(error))
        return 3;
    return write_pdf_file(opt, pdf, error) ? 0 : 4;
}

// Exit results: 2 for bad options, 3 for a package that cannot be opened or drawn, 4 for output
// failures, and 5 for memory or a lost caller. The page count goes to the caller before any page
// is drawn.
int run(int argc, char **argv)
{
    Options opt;
    std::string error;
    if (!parse_options(argc, argv, opt, error)) {
        report(error);
        return 2;
    }
    XpsInterpreter x;
    if (!x.open(opt.input, PackageLimits(), error)) {
        report(opt.input + ": " + error);
        return 3;
    }
    if (!child_report_pages(x.page_count())) {
        report("lost the connection to the caller");
        return 5;
    }
    const int rc = opt.device == Device::PdfWrite ? write_pdf(opt, x, error) : write_bitmaps(opt, x, error);
    if (rc != 0)
        report(opt.input + ": " + error);
    return rc;
}

}  // namespace

// No exception escapes to the caller: each one is reported and becomes result 5, and reserved is
// not used.
int interpreter_main(int argc, char **argv, int reserved)
{
    (void)reserved;
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        report("out of memory");
    } catch (const std::exception &e) {
        report(e.what());
    } catch (...) {
        report("internal error");
    }
    return 5;
}

}  // namespace rendak

// interpreter.cpp - the interpreter behind InterpreterMain: the bitmap and PDF outputs
// of a package, pages drawn on worker threads within a memory budget.
#include "interpreter.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bmp_writer.h"
#include "child_channel.h"
#include "font_warmup.h"
#include "name_pattern.h"
#include "options.h"
#include "output_set.h"
#include "package_file.h"
#include "pdf_finish.h"
#include "image_pieces.h"
#include "jpeg_passthrough.h"
#include "xps_document.h"
#include "xps_interp.h"
#include "cairo_device.h"

namespace rendak {

namespace {

void report(const std::string &message) { std::fprintf(stderr, "rendak: %s\n", message.c_str()); }

struct SurfaceDeleter {
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t *c) const { cairo_destroy(c); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

cairo_status_t append_to_string(void *closure, const unsigned char *data, unsigned int length)
{
    try {
        static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

bool bitmap_size(double units, int dpi, int &pixels)
{
    // Multiplying first keeps sizes such as A4 (793.76 units) exact.
    double v = std::round(units * dpi / 96.0);
    if (!(v >= 1) || v > kMaxBitmapSide)
        return false;
    pixels = static_cast<int>(v);
    return true;
}

// Bounds the memory of the pages that threads draw at once: each page's
// bitmap and what drawing it costs besides (its parsed markup, decoded
// images, the drawing's own buffers).  A page larger than the budget waits
// until it is the only one.
class MemoryBudget {
public:
    explicit MemoryBudget(int64_t limit) : limit_(limit) { }
    void acquire(int64_t n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return used_ == 0 || used_ + n <= limit_; });
        used_ += n;
    }
    void release(int64_t n)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            used_ -= n;
        }
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int64_t used_ = 0;
    const int64_t limit_;
};

// Pages drawn at once hold at most this much between them (estimated)...
constexpr int64_t kPagesInFlightBytes = int64_t(48) << 20;
// ...a page its bitmap and this much besides (about what a letter page of
// the corpus adds to the peak at 150 dpi beyond its bitmap).
constexpr int64_t kPageOverheadBytes = int64_t(12) << 20;

struct BudgetGuard {
    MemoryBudget &budget;
    int64_t n;
    ~BudgetGuard() { budget.release(n); }
};

bool render_bitmap(const XpsDocument &doc, PageLoader &loader, size_t index, int xdpi, int ydpi, OutputSet &outputs,
                   const std::string &name, MemoryBudget &budget, std::string &error)
{
    // JPEG images decoded at the scale the page draws them (they are decoded while the page is drawn).
    JpegScaleScope scaled(doc.page_jpegs(index));
    std::unique_ptr<XpsPage> page = loader.load(index, error);
    if (!page)
        return false;
    int pw = 0, ph = 0;
    if (!bitmap_size(page->width(), xdpi, pw) || !bitmap_size(page->height(), ydpi, ph) ||
        static_cast<int64_t>(pw) * ph > kMaxBitmapPixels) {
        error = "page " + std::to_string(index + 1) + ": bitmap too large or empty at this resolution";
        return false;
    }
    const int64_t bytes = static_cast<int64_t>(pw) * ph * 4 + kPageOverheadBytes;
    budget.acquire(bytes);
    BudgetGuard hold {budget, bytes};
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        error = "page " + std::to_string(index + 1) + ": out of memory";
        return false;
    }
    {
        ContextPtr cr(cairo_create(surface.get()));
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        cairo_paint(cr.get());
        cairo_scale(cr.get(), xdpi / 96.0, ydpi / 96.0);
        // Glyph positions in XPS are exact: draw outlines unhinted, which
        // also spares the font bytecode interpreter.
        cairo_font_options_t *fo = cairo_font_options_create();
        cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr.get(), fo);
        cairo_font_options_destroy(fo);
        std::string e;
        if (!page->render(cr.get(), e)) {
            error = "page " + std::to_string(index + 1) + ": " + e;
            return false;
        }
    }
    cairo_surface_flush(surface.get());
    // The page (with the images libgxps decoded for it) goes before the
    // bitmap is written.
    page.reset();
    FILE *out = outputs.open(name, error);
    if (out == nullptr)
        return false;
    if (!write_bmp24(out, cairo_image_surface_get_data(surface.get()), pw, ph,
                     cairo_image_surface_get_stride(surface.get()), xdpi, ydpi)) {
        std::string ignored;
        outputs.close(out, ignored);
        error = "cannot write " + name;
        return false;
    }
    return outputs.close(out, error);
}

// Whether pages may be drawn on several threads at all. The parser shares its
// fonts between threads, so threads drawing the same text share cairo's
// scaled fonts. Cairo before 1.18 counts a scaled font's last reference down
// before it locks its font map: when another thread takes the font up again
// in between, the process aborts on an assertion (now and then, more often
// under load). There pages are drawn on one thread.
bool threads_may_share_fonts() { return cairo_version() >= CAIRO_VERSION_ENCODE(1, 18, 0); }

// Threads that draw pages: the number of processors, at most 8, at most one
// per page; RENDAK_THREADS (1 to 64) overrides the processor count. One
// where cairo cannot share fonts between threads.
unsigned worker_count(size_t pages)
{
    if (!threads_may_share_fonts())
        return 1;
    unsigned n = std::thread::hardware_concurrency();
    if (n == 0)
        n = 1;
    n = std::min(n, 8u);
    if (const char *env = std::getenv("RENDAK_THREADS")) {
        char *end = nullptr;
        long v = std::strtol(env, &end, 10);
        if (end != env && *end == '\0' && v >= 1 && v <= 64)
            n = static_cast<unsigned>(v);
    }
    return static_cast<unsigned>(std::min<size_t>(n, pages));
}

// Collects the first failure of several threads.
class FirstError {
public:
    void set(const std::string &e)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failed_.load())
            error_ = e;
        failed_ = true;
    }
    bool failed() const { return failed_.load(); }
    std::string get()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }

private:
    std::mutex mutex_;
    std::atomic<bool> failed_ {false};
    std::string error_;
};

bool write_bitmaps(const Options &opt, const PackageFile &package, const XpsDocument &doc, std::string &error)
{
    NamePattern pattern(opt.output);
    const size_t n = doc.page_count();
    if (!pattern.has_number() && n > 1) {
        error = "the output name has no page number (%d) for a document of " + std::to_string(n) + " pages";
        return false;
    }
    unsigned threads = worker_count(n);
    if (threads > 1) {
        std::string e;
        if (package.has_unreadable_fonts() || !warm_font_cache(package.fonts(), e))
            threads = 1;  // the failing font is reported by the page that uses it
    }
    OutputSet outputs;
    MemoryBudget budget(kPagesInFlightBytes);
    FirstError first;
    std::atomic<size_t> next {0};
    auto work = [&]() {
        try {
            PageLoader loader(doc);
            while (!first.failed()) {
                size_t i = next.fetch_add(1);
                if (i >= n)
                    break;
                std::string e;
                if (!render_bitmap(doc, loader, i, opt.xdpi, opt.ydpi, outputs,
                                   pattern.expand(static_cast<unsigned>(i + 1)), budget, e))
                    first.set(e);
            }
        } catch (const std::bad_alloc &) {
            first.set("out of memory");
        } catch (...) {
            first.set("internal error");
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error &) {
            break;  // the threads that started share the pages
        }
    }
    work();
    for (std::thread &t : pool)
        t.join();
    if (first.failed()) {
        error = first.get();
        return false;
    }
    return outputs.commit(error);
}

// Draws pages [first, last) into one PDF held in `pdf`.
bool render_pdf_pages(const XpsDocument &doc, size_t first, size_t last, const FirstError &others,
                      bool leave_jpegs_undecoded, std::string &pdf, std::string &error)
{
    SurfacePtr surface(cairo_pdf_surface_create_for_stream(append_to_string, &pdf, 612, 792));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        error = "cannot create the PDF surface";
        return false;
    }
    PageLoader loader(doc);
    JpegPassThroughScope jpegs(leave_jpegs_undecoded);  // JPEG images written as they are
    for (size_t i = first; i < last && !others.failed(); ++i) {
        JpegPassThroughScope::page_starts();
        std::unique_ptr<XpsPage> page = loader.load(i, error);
        if (!page)
            return false;
        cairo_pdf_surface_set_size(surface.get(), page->width() * 72.0 / 96.0, page->height() * 72.0 / 96.0);
        ImagePieceScope pieces;  // until the page is shown
        ContextPtr cr(cairo_create(surface.get()));
        cairo_scale(cr.get(), 72.0 / 96.0, 72.0 / 96.0);
        std::string e;
        if (!page->render(cr.get(), e)) {
            error = "page " + std::to_string(i + 1) + ": " + e;
            return false;
        }
        cairo_show_page(cr.get());
        JpegPassThroughScope::page_written();
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
            error = "page " + std::to_string(i + 1) + ": " + cairo_status_to_string(cairo_status(cr.get()));
            return false;
        }
    }
    JpegPassThroughScope::page_starts();  // what is written last is watched too
    cairo_surface_finish(surface.get());
    JpegPassThroughScope::document_written();
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot complete the PDF: ") + cairo_status_to_string(cairo_surface_status(surface.get()));
        return false;
    }
    return true;
}

// The pages are drawn in one run, on one thread.  Runs of neighbouring
// pages drawn on several threads and joined afterwards cost more processor
// time and memory than they save in elapsed time (measured over the shared
// corpus: the same or more processor time, 1.6 to 1.8 times the memory, 10 %
// larger files as each run embeds its own font subsets, and elapsed time
// from 20 % less to 10 % more).
bool write_pdf_file(const Options &opt, const std::vector<std::string> &parts, std::string &error);

bool write_pdf(const Options &opt, const XpsDocument &doc, std::string &error)
{
    std::vector<std::string> parts(1);
    FirstError none;
    // JPEG images whose bytes go into the file as they are need no pixels,
    // unless cairo draws something over them as pixels (a fallback image):
    // then the document is drawn again with every image decoded.
    JpegPassThroughScope::reset_undecoded_reads();
    bool drawn = render_pdf_pages(doc, 0, doc.page_count(), none, true, parts[0], error);
    if (JpegPassThroughScope::undecoded_pixels_read()) {
        parts[0].clear();
        error.clear();
        drawn = render_pdf_pages(doc, 0, doc.page_count(), none, false, parts[0], error);
    }
    if (!drawn)
        return false;
    return write_pdf_file(opt, parts, error);
}

bool write_pdf_file(const Options &opt, const std::vector<std::string> &parts, std::string &error)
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
    if (!finish_pdf(parts, security, out, error))
        return false;
    return outputs.commit(error);
}

// ---- the interpreter's own drawing ----

// Whether pages are drawn by rendak's own interpreter (RENDAK_ENGINE=own).
bool own_engine()
{
    const char *e = std::getenv("RENDAK_ENGINE");
    return e != nullptr && std::strcmp(e, "own") == 0;
}

// Result 3 for what the document holds, 4 for the output.
int own_bitmaps(const Options &opt, XpsInterpreter &x, std::string &error)
{
    NamePattern pattern(opt.output);
    const size_t n = x.page_count();
    if (!pattern.has_number() && n > 1) {
        error = "the output name has no page number (%d) for a document of " + std::to_string(n) + " pages";
        return 4;
    }
    OutputSet outputs;
    for (size_t i = 0; i < n; ++i) {
        std::unique_ptr<XpsPageMarkup> page = x.load_page(i, error);
        if (!page)
            return 3;
        int pw = 0, ph = 0;
        if (!bitmap_size(page->width, opt.xdpi, pw) || !bitmap_size(page->height, opt.ydpi, ph) ||
            static_cast<int64_t>(pw) * ph > kMaxBitmapPixels) {
            error = "page " + std::to_string(i + 1) + ": bitmap too large or empty at this resolution";
            return 4;
        }
        SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
            error = "page " + std::to_string(i + 1) + ": out of memory";
            return 5;
        }
        {
            ContextPtr cr(cairo_create(surface.get()));
            cairo_set_source_rgb(cr.get(), 1, 1, 1);
            cairo_paint(cr.get());
            cairo_scale(cr.get(), opt.xdpi / 96.0, opt.ydpi / 96.0);
            CairoDevice device(cr.get(), true);
            std::string e;
            if (!x.draw_page(*page, device, e)) {
                error = "page " + std::to_string(i + 1) + ": " + e;
                return 3;
            }
        }
        page.reset();
        x.trim_caches();
        cairo_surface_flush(surface.get());
        const std::string name = pattern.expand(static_cast<unsigned>(i + 1));
        FILE *out = outputs.open(name, error);
        if (out == nullptr)
            return 4;
        if (!write_bmp24(out, cairo_image_surface_get_data(surface.get()), pw, ph,
                         cairo_image_surface_get_stride(surface.get()), opt.xdpi, opt.ydpi)) {
            std::string ignored;
            outputs.close(out, ignored);
            error = "cannot write " + name;
            return 4;
        }
        if (!outputs.close(out, error))
            return 4;
    }
    return outputs.commit(error) ? 0 : 4;
}

int own_pdf(const Options &opt, XpsInterpreter &x, std::string &error)
{
    std::vector<std::string> parts(1);
    // Images stay until the file is complete: cairo writes some of them
    // (those inside repeating patterns) only then, and copies an image that
    // goes before.
    struct Kept {
        std::vector<cairo_surface_t *> surfaces;
        ~Kept()
        {
            for (cairo_surface_t *s : surfaces)
                cairo_surface_destroy(s);
        }
    } kept;
    {
        SurfacePtr surface(cairo_pdf_surface_create_for_stream(append_to_string, &parts[0], 612, 792));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
            error = "cannot create the PDF surface";
            return 5;
        }
        for (size_t i = 0; i < x.page_count(); ++i) {
            std::unique_ptr<XpsPageMarkup> page = x.load_page(i, error);
            if (!page)
                return 3;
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
                cairo_show_page(cr.get());
            }
            if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
                error = "page " + std::to_string(i + 1) + ": " + cairo_status_to_string(cairo_status(cr.get()));
                return 4;
            }
            x.trim_caches();
        }
        cairo_surface_finish(surface.get());
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
            error =
                std::string("cannot complete the PDF: ") + cairo_status_to_string(cairo_surface_status(surface.get()));
            return 4;
        }
    }
    return write_pdf_file(opt, parts, error) ? 0 : 4;
}

int run_own(const Options &opt)
{
    std::string error;
    XpsInterpreter x;
    if (!x.open(opt.input, PackageLimits(), error)) {
        report(opt.input + ": " + error);
        return 3;
    }
    if (!child_report_pages(x.page_count())) {
        report("lost the connection to the caller");
        return 5;
    }
    const int rc = opt.device == Device::PdfWrite ? own_pdf(opt, x, error) : own_bitmaps(opt, x, error);
    if (rc != 0)
        report(opt.input + ": " + error);
    return rc;
}

int run(int argc, char **argv)
{
    Options opt;
    std::string error;
    if (!parse_options(argc, argv, opt, error)) {
        report(error);
        return 2;
    }
    if (own_engine())
        return run_own(opt);
    PackageFile package;
    BitmapScale bitmap;
    if (opt.device == Device::Bmp16m) {
        bitmap.x = opt.xdpi / 96.0;
        bitmap.y = opt.ydpi / 96.0;
    }
    if (!package.load(opt.input, PackageLimits(), error, bitmap)) {
        report(error);
        return 3;
    }
    XpsDocument doc;
    if (!doc.open(package, error)) {
        report(opt.input + ": " + error);
        return 3;
    }
    if (!child_report_pages(doc.page_count())) {
        report("lost the connection to the caller");
        return 5;
    }
    bool ok = opt.device == Device::PdfWrite ? write_pdf(opt, doc, error) : write_bitmaps(opt, package, doc, error);
    if (!ok) {
        report(opt.input + ": " + error);
        return 4;
    }
    return 0;
}

}  // namespace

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

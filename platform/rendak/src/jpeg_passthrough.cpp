// jpeg_passthrough.cpp - JPEG images copied into the PDF as they are.
#include "jpeg_passthrough.h"

#include <cairo.h>
#include <dlfcn.h>
#include <glib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <memory>
#include <new>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace rendak {

namespace {

thread_local JpegPassThroughScope *t_scope = nullptr;

using FillFn = boolean (*)(j_decompress_ptr);

// One JPEG decode being watched.  libgxps decodes one image at a time on a
// thread and abandons the decoder without destroying it when libjpeg
// fails, so a thread keeps the capture of its latest decode only.
struct Capture {
    j_decompress_ptr cinfo = nullptr;
    FillFn fill = nullptr;
    std::string bytes;
    bool usable = true;  // every byte read kept, nothing made up
    bool started = false;  // between jpeg_start_decompress and the end
    bool finished = false;  // decoded; attached once libgxps marks the pixels dirty
    bool undecoded = false;  // the pixels are left undecoded
    bool draining = false;  // reading the rest of the data past the decoder
    cairo_surface_t *surface = nullptr;  // not a reference: libgxps owns it
};

thread_local std::unique_ptr<Capture> t_capture;

// libgxps's fill function (the same for all its decoders), found once.
std::atomic<FillFn> g_gxps_fill {nullptr};

// Only libgxps's decoders are watched: their use is known (one pass, never
// reused, never suspended), unlike those of other libraries such as
// libtiff's for JPEG-compressed strips.
bool is_gxps_source(FillFn fill)
{
    if (fill == nullptr)
        return false;
    if (fill == g_gxps_fill.load())
        return true;
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(fill), &info) == 0 || info.dli_fname == nullptr ||
        std::strstr(info.dli_fname, "libgxps") == nullptr)
        return false;
    g_gxps_fill.store(fill);
    return true;
}

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

Capture *capture_of(j_decompress_ptr cinfo)
{
    Capture *c = t_capture.get();
    return c != nullptr && c->cinfo == cinfo ? c : nullptr;
}

void keep(Capture &c, const JOCTET *data, size_t n)
{
    if (!c.usable || n == 0)
        return;
    try {
        c.bytes.append(reinterpret_cast<const char *>(data), n);
    } catch (const std::bad_alloc &) {
        c.usable = false;
        std::string().swap(c.bytes);
    }
}

boolean capture_fill(j_decompress_ptr cinfo)
{
    Capture *c = capture_of(cinfo);
    if (c == nullptr) {
        // A decoder read again after its capture ended: not libgxps's way,
        // but it still gets its data.
        FillFn fill = g_gxps_fill.load();
        return fill != nullptr ? fill(cinfo) : FALSE;
    }
    boolean r = c->fill(cinfo);
    jpeg_source_mgr *src = cinfo->src;
    // A source must hand over at least one byte; at the end of its data
    // libgxps's hands over none (or a negative count).  The decoder then
    // sees the end-of-image marker it would have inserted.
    if (r &&
        (src->bytes_in_buffer == 0 || src->bytes_in_buffer > (static_cast<size_t>(-1) >> 1) ||
         src->next_input_byte == nullptr)) {
        src->next_input_byte = kEndOfImage;
        src->bytes_in_buffer = sizeof kEndOfImage;
        if (!c->draining)
            c->usable = false;
        return TRUE;
    }
    if (r)
        keep(*c, src->next_input_byte, src->bytes_in_buffer);
    return r;
}

// Skips through the wrapped fill, so that skipped bytes are kept too.
void capture_skip(j_decompress_ptr cinfo, long num_bytes)
{
    jpeg_source_mgr *src = cinfo->src;
    if (num_bytes <= 0)
        return;
    size_t n = static_cast<size_t>(num_bytes);
    while (n > src->bytes_in_buffer) {
        n -= src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
        if (!capture_fill(cinfo))
            return;  // a suspending source; not libgxps's
        if (src->next_input_byte == kEndOfImage)
            return;  // the data ended inside the skipped bytes
    }
    src->next_input_byte += n;
    src->bytes_in_buffer -= n;
}

template <typename Fn> Fn real(const char *name) { return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name)); }

void release_string(void *s) { delete static_cast<std::string *>(s); }

// Pixels left undecoded: an untouched anonymous mapping costs no memory,
// and reading it maps pages of zeros, which mincore() then reports.
struct Region {
    void *address;
    size_t length;
    bool clean;  // found unread when a page was written
    bool reported;  // found read (once is enough: it may be kept for good)
};

std::mutex g_regions_mutex;
std::set<Region *> g_regions;
std::atomic<bool> g_region_read {false};
// Reads count until the page is written; afterwards cairo copies released
// images it keeps snapshots of, pixels the page no longer needs.
std::atomic<bool> g_page_open {true};

bool region_was_read(const Region &r)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident;
    try {
        resident.resize((r.length + page - 1) / page);
    } catch (const std::bad_alloc &) {
        return true;
    }
    if (mincore(r.address, r.length, resident.data()) != 0)
        return true;
    for (unsigned char v : resident)
        if (v & 1)
            return true;
    return false;
}

void release_region(void *p)
{
    Region *r = static_cast<Region *>(p);
    if (g_page_open && !r->reported && region_was_read(*r))
        g_region_read = true;
    {
        std::lock_guard<std::mutex> lock(g_regions_mutex);
        g_regions.erase(r);
    }
    munmap(r->address, r->length);
    delete r;
}

const cairo_user_data_key_t kRegion = {};

// Images kept for good (see keep_for_good()): address space only, never
// touched.  Past the budget, pieces of undecoded images are views whose
// reading makes the document be drawn again decoded.
const size_t kKeptAddressSpace = size_t(1) << 30;
std::mutex g_kept_mutex;
// Never destroyed, so that the images stay reachable to the end (leak checkers).
std::vector<cairo_surface_t *> *const g_kept = new std::vector<cairo_surface_t *>;
size_t g_kept_bytes = 0;

// An RGB24 image surface over a fresh region, or null.
cairo_surface_t *undecoded_surface(int width, int height)
{
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    if (stride <= 0 || height <= 0)
        return nullptr;
    const size_t length = static_cast<size_t>(stride) * static_cast<size_t>(height);
    void *address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (address == MAP_FAILED)
        return nullptr;
    Region *r = new (std::nothrow) Region {address, length, false, false};
    if (r == nullptr) {
        munmap(address, length);
        return nullptr;
    }
    try {
        std::lock_guard<std::mutex> lock(g_regions_mutex);
        g_regions.insert(r);
    } catch (const std::bad_alloc &) {
        munmap(address, length);
        delete r;
        return nullptr;
    }
    cairo_surface_t *s = cairo_image_surface_create_for_data(static_cast<unsigned char *>(address), CAIRO_FORMAT_RGB24,
                                                             width, height, stride);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(s, &kRegion, r, release_region) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        {
            std::lock_guard<std::mutex> lock(g_regions_mutex);
            g_regions.erase(r);
        }
        munmap(address, length);
        delete r;
        return nullptr;
    }
    return s;
}

// The decoded image is what a PDF reader gets from the same bytes.
bool passable(j_decompress_ptr cinfo)
{
    if (cinfo->err == nullptr || cinfo->err->num_warnings != 0 || cinfo->data_precision != 8 || cinfo->arith_code)
        return false;
    if (cinfo->jpeg_color_space == JCS_GRAYSCALE)
        return cinfo->num_components == 1;
    // YCbCr, which a PDF reader takes three components to be unless an
    // Adobe marker says otherwise.
    return cinfo->jpeg_color_space == JCS_YCbCr && cinfo->num_components == 3 &&
        (!cinfo->saw_Adobe_marker || cinfo->Adobe_transform == 1);
}

// At the end of a decode: whether its bytes may stand for the image (the
// bytes after the end marker, read but not used, are dropped).
bool ready(Capture &c)
{
    j_decompress_ptr cinfo = c.cinfo;
    if (!c.usable || c.surface == nullptr || !passable(cinfo))
        return false;
    if (cairo_surface_status(c.surface) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_width(c.surface) != static_cast<int>(cinfo->output_width) ||
        cairo_image_surface_get_height(c.surface) != static_cast<int>(cinfo->output_height))
        return false;
    const size_t unread = cinfo->src != nullptr ? cinfo->src->bytes_in_buffer : 0;
    if (unread > c.bytes.size())
        return false;
    c.bytes.resize(c.bytes.size() - unread);
    return c.bytes.size() >= 4 && static_cast<unsigned char>(c.bytes[0]) == 0xFF &&
        static_cast<unsigned char>(c.bytes[1]) == 0xD8;
}

void attach(Capture &c)
{
    if (cairo_surface_status(c.surface) != CAIRO_STATUS_SUCCESS)
        return;
    gchar *digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar *>(c.bytes.data()),
                                                c.bytes.size());
    if (digest == nullptr)
        return;
    std::string *id = nullptr, *data = nullptr;
    try {
        id = new std::string("rendak-jpeg-");
        id->append(digest);
        data = new std::string(std::move(c.bytes));
    } catch (const std::bad_alloc &) {
        delete id;
        g_free(digest);
        return;
    }
    g_free(digest);
    if (cairo_surface_set_mime_data(c.surface, CAIRO_MIME_TYPE_JPEG,
                                    reinterpret_cast<const unsigned char *>(data->data()), data->size(), release_string,
                                    data) != CAIRO_STATUS_SUCCESS) {
        delete data;
        delete id;
        return;
    }
    if (cairo_surface_set_mime_data(c.surface, CAIRO_MIME_TYPE_UNIQUE_ID,
                                    reinterpret_cast<const unsigned char *>(id->data()), id->size(), release_string,
                                    id) != CAIRO_STATUS_SUCCESS)
        delete id;
    if (t_scope != nullptr)
        t_scope->count_attached();
}

}  // namespace

JpegPassThroughScope::JpegPassThroughScope(bool leave_undecoded) : outer_(t_scope), leave_undecoded_(leave_undecoded)
{
    t_scope = this;
}

JpegPassThroughScope::~JpegPassThroughScope()
{
    t_scope = outer_;
    if (t_scope == nullptr)
        t_capture.reset();
}

JpegPassThroughScope *JpegPassThroughScope::current() { return t_scope; }

void JpegPassThroughScope::reset_undecoded_reads()
{
    g_region_read = false;
    g_page_open = true;
}

void JpegPassThroughScope::page_starts() { g_page_open = true; }

namespace {

void check_regions(bool all)
{
    std::lock_guard<std::mutex> lock(g_regions_mutex);
    for (Region *r : g_regions) {
        if (r->reported || (r->clean && !all))
            continue;
        if (region_was_read(*r)) {
            g_region_read = true;
            r->reported = true;
        } else {
            r->clean = true;
        }
    }
}

}  // namespace

void JpegPassThroughScope::page_written()
{
    // Images of earlier pages still alive are those kept for the PDF
    // surface; document_written() looks at them again.
    check_regions(false);
    g_page_open = false;
}

void JpegPassThroughScope::document_written()
{
    check_regions(true);
    g_page_open = false;
}

bool JpegPassThroughScope::is_undecoded(cairo_surface_t *image)
{
    return cairo_surface_get_user_data(image, &kRegion) != nullptr;
}

bool JpegPassThroughScope::keep_for_good(cairo_surface_t *image)
{
    const size_t bytes = static_cast<size_t>(cairo_image_surface_get_stride(image)) *
        static_cast<size_t>(cairo_image_surface_get_height(image));
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    if (bytes > kKeptAddressSpace - g_kept_bytes)
        return false;
    try {
        g_kept->push_back(image);
    } catch (const std::bad_alloc &) {
        return false;
    }
    g_kept_bytes += bytes;
    cairo_surface_reference(image);
    return true;
}

bool JpegPassThroughScope::undecoded_pixels_read() { return g_region_read; }

namespace {
thread_local JpegScaleScope *t_scale = nullptr;
}

JpegScaleScope::JpegScaleScope(const std::vector<JpegNeed> *needs) : outer_(t_scale), needs_(needs) { t_scale = this; }

JpegScaleScope::~JpegScaleScope() { t_scale = outer_; }

JpegScaleScope *JpegScaleScope::current() { return t_scale; }

void JpegScaleScope::choose(jpeg_decompress_struct *cinfo)
{
    if (needs_ == nullptr || cinfo->image_width == 0 || cinfo->image_height == 0)
        return;
    const JpegNeed *need = nullptr;
    for (const JpegNeed &n : *needs_)
        if (n.width == static_cast<int>(cinfo->image_width) && n.height == static_cast<int>(cinfo->image_height))
            need = &n;
    if (need == nullptr || !std::isfinite(need->kx) || !std::isfinite(need->ky))
        return;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 1)
            return;  // Exif data, whose resolution libgxps may use
    // The resolution libgxps gives the image (whole dots per inch).
    unsigned rx = 96, ry = 96;
    if (cinfo->density_unit == 1) {
        rx = cinfo->X_density;
        ry = cinfo->Y_density;
    } else if (cinfo->density_unit != 0) {
        return;  // dots per centimetre: a scaled density would be inexact
    }
    if (rx == 0 || ry == 0)
        return;
    const double w = cinfo->image_width, h = cinfo->image_height;
    const double nx = need->kx * w * 96.0 / rx + 2, ny = need->ky * h * 96.0 / ry + 2;
    for (unsigned m = 1; m < 8; ++m) {
        if ((rx * m) % 8 != 0 || (ry * m) % 8 != 0)
            continue;
        if (std::ceil(w * m / 8) < nx || std::ceil(h * m / 8) < ny)
            continue;
        cinfo->scale_num = m;
        cinfo->scale_denom = 8;
        cinfo->density_unit = 1;
        cinfo->X_density = static_cast<UINT16>(rx * m / 8);
        cinfo->Y_density = static_cast<UINT16>(ry * m / 8);
        return;
    }
}

void JpegScaleScope::record(const jpeg_decompress_struct *cinfo)
{
    try {
        decodes_.push_back(Decode {static_cast<int>(cinfo->image_width), static_cast<int>(cinfo->image_height),
                                   static_cast<int>(cinfo->output_width), static_cast<int>(cinfo->output_height)});
    } catch (const std::bad_alloc &) {
    }
}

}  // namespace rendak

using rendak::Capture;
using rendak::t_capture;

// These take the place of libjpeg's and cairo's functions for the libraries
// loaded with the program (libgxps calls them through its symbol table).

extern "C" __attribute__((visibility("default"))) int jpeg_read_header(j_decompress_ptr cinfo, boolean require_image)
{
    static const auto read_header = rendak::real<int (*)(j_decompress_ptr, boolean)>("jpeg_read_header");
    if (rendak::JpegPassThroughScope::current() != nullptr && cinfo != nullptr && cinfo->src != nullptr &&
        cinfo->global_state == 200 /* DSTATE_START */ && rendak::is_gxps_source(cinfo->src->fill_input_buffer)) {
        t_capture.reset();
        try {
            std::unique_ptr<Capture> c(new Capture);
            c->cinfo = cinfo;
            c->fill = cinfo->src->fill_input_buffer;
            {
                if (cinfo->src->bytes_in_buffer != 0 && cinfo->src->next_input_byte != nullptr)
                    rendak::keep(*c, cinfo->src->next_input_byte, cinfo->src->bytes_in_buffer);
                cinfo->src->fill_input_buffer = rendak::capture_fill;
                cinfo->src->skip_input_data = rendak::capture_skip;
                t_capture = std::move(c);
            }
        } catch (const std::bad_alloc &) {
        }
    }
    return read_header(cinfo, require_image);
}

extern "C" __attribute__((visibility("default"))) boolean jpeg_start_decompress(j_decompress_ptr cinfo)
{
    static const auto start = rendak::real<boolean (*)(j_decompress_ptr)>("jpeg_start_decompress");
    rendak::JpegScaleScope *scale = rendak::JpegScaleScope::current();
    const bool watched = scale != nullptr && cinfo != nullptr && cinfo->src != nullptr &&
        cinfo->global_state == 202 /* DSTATE_READY */ &&
        (cinfo->src->fill_input_buffer == rendak::capture_fill ||
         rendak::is_gxps_source(cinfo->src->fill_input_buffer));
    if (watched)
        scale->choose(cinfo);
    boolean r = start(cinfo);
    if (watched && r)
        scale->record(cinfo);
    if (Capture *c = rendak::capture_of(cinfo)) {
        c->started = r != 0;
        const rendak::JpegPassThroughScope *scope = rendak::JpegPassThroughScope::current();
        c->undecoded =
            c->started && c->usable && scope != nullptr && scope->leave_undecoded() && rendak::passable(cinfo);
    }
    return r;
}

extern "C" __attribute__((visibility("default"))) boolean jpeg_finish_decompress(j_decompress_ptr cinfo)
{
    static const auto finish = rendak::real<boolean (*)(j_decompress_ptr)>("jpeg_finish_decompress");
    static const auto abort = rendak::real<void (*)(j_decompress_ptr)>("jpeg_abort_decompress");
    Capture *u = rendak::capture_of(cinfo);
    if (u != nullptr && u->undecoded && u->surface != nullptr) {
        // The decoder stopped after the headers: the rest of the data is
        // read as it is, up to the end marker.
        jpeg_source_mgr *src = cinfo->src;
        u->draining = true;
        while (u->usable) {
            src->bytes_in_buffer = 0;
            if (!rendak::capture_fill(cinfo) || src->next_input_byte == rendak::kEndOfImage)
                break;
        }
        src->bytes_in_buffer = 0;
        const size_t end = u->bytes.rfind("\xFF\xD9");
        if (end == std::string::npos)
            u->usable = false;
        else
            u->bytes.resize(end + 2);
        if (rendak::ready(*u))
            u->finished = true;
        else
            t_capture.reset();  // its pixels were never decoded: the page must be drawn again, decoded
        abort(cinfo);
        return TRUE;
    }
    boolean r = finish(cinfo);
    if (Capture *c = rendak::capture_of(cinfo)) {
        // cairo refuses to mark an image with mime data dirty, and libgxps
        // marks the image dirty after this: the bytes are attached then.
        if (r && rendak::ready(*c))
            c->finished = true;
        else
            t_capture.reset();
    }
    return r;
}

extern "C" __attribute__((visibility("default"))) void jpeg_destroy_decompress(j_decompress_ptr cinfo)
{
    static const auto destroy = rendak::real<void (*)(j_decompress_ptr)>("jpeg_destroy_decompress");
    if (Capture *c = rendak::capture_of(cinfo)) {
        if (c->finished)
            c->cinfo = nullptr;  // what attach() needs was taken at the end of the decode
        else
            t_capture.reset();
    }
    destroy(cinfo);
}

extern "C" __attribute__((visibility("default"))) void cairo_surface_mark_dirty(cairo_surface_t *surface)
{
    static const auto mark_dirty = rendak::real<void (*)(cairo_surface_t *)>("cairo_surface_mark_dirty");
    mark_dirty(surface);
    Capture *c = t_capture.get();
    if (c != nullptr && c->finished && c->surface == surface) {
        rendak::attach(*c);
        t_capture.reset();
    }
}

extern "C" __attribute__((visibility("default"))) JDIMENSION
jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION max_lines)
{
    static const auto read =
        rendak::real<JDIMENSION (*)(j_decompress_ptr, JSAMPARRAY, JDIMENSION)>("jpeg_read_scanlines");
    Capture *c = rendak::capture_of(cinfo);
    if (c != nullptr && c->undecoded && c->surface != nullptr) {
        // No lines are decoded; libgxps's loop ends at the last line.
        cinfo->output_scanline = cinfo->output_height;
        return 0;
    }
    return read(cinfo, scanlines, max_lines);
}

extern "C" __attribute__((visibility("default"))) cairo_surface_t *cairo_image_surface_create(cairo_format_t format,
                                                                                              int width, int height)
{
    static const auto create =
        rendak::real<cairo_surface_t *(*)(cairo_format_t, int, int)>("cairo_image_surface_create");
    Capture *c = t_capture.get();
    if (c != nullptr && c->started && c->surface == nullptr && format == CAIRO_FORMAT_RGB24 &&
        width == static_cast<int>(c->cinfo->output_width) && height == static_cast<int>(c->cinfo->output_height)) {
        cairo_surface_t *s = c->undecoded ? rendak::undecoded_surface(width, height) : nullptr;
        if (s == nullptr) {
            c->undecoded = false;
            s = create(format, width, height);
        }
        c->surface = s;
        return s;
    }
    return create(format, width, height);
}

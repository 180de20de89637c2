#include "xps_document.h"

#include <libgxps/gxps.h>

#include <cmath>

namespace rendak {

namespace {

std::string take_message(GError *&err, const char *fallback)
{
    std::string m = err != nullptr && err->message != nullptr ? err->message : fallback;
    g_clear_error(&err);
    return m;
}

}  // namespace

XpsDocument::~XpsDocument()
{
    for (GXPSDocument *d : docs_)
        g_object_unref(d);
    if (file_ != nullptr)
        g_object_unref(file_);
}

bool XpsDocument::open(const std::string &path, std::string &error)
{
    GFile *gfile = g_file_new_for_path(path.c_str());
    GError *err = nullptr;
    file_ = gxps_file_new(gfile, &err);
    g_object_unref(gfile);
    if (file_ == nullptr) {
        error = "not an XPS package: " + take_message(err, "unknown error");
        return false;
    }
    const guint n_docs = gxps_file_get_n_documents(file_);
    for (guint d = 0; d < n_docs; ++d) {
        GXPSDocument *doc = gxps_file_get_document(file_, d, &err);
        if (doc == nullptr) {
            error = "cannot read document " + std::to_string(d + 1) + ": " + take_message(err, "unknown error");
            return false;
        }
        docs_.push_back(doc);
        const guint n = gxps_document_get_n_pages(doc);
        for (guint p = 0; p < n; ++p) {
            if (pages_.size() >= kMaxPages) {
                error = "too many pages";
                return false;
            }
            pages_.push_back(PageRef{doc, p});
        }
    }
    if (pages_.empty()) {
        error = "the package holds no page";
        return false;
    }
    return true;
}

GXPSPage *XpsDocument::load_page(size_t index, double &width, double &height, std::string &error) const
{
    if (index >= pages_.size()) {
        error = "no such page";
        return nullptr;
    }
    GError *err = nullptr;
    GXPSPage *page = gxps_document_get_page(pages_[index].doc, pages_[index].index, &err);
    if (page == nullptr) {
        error = "page " + std::to_string(index + 1) + ": " + take_message(err, "cannot be read");
        return nullptr;
    }
    gxps_page_get_size(page, &width, &height);
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0 ||
        width > kMaxPageUnits || height > kMaxPageUnits) {
        error = "page " + std::to_string(index + 1) + " has unusable dimensions";
        g_object_unref(page);
        return nullptr;
    }
    return page;
}

void XpsDocument::release_page(GXPSPage *page)
{
    if (page != nullptr)
        g_object_unref(page);
}

bool XpsDocument::render(GXPSPage *page, cairo_t *cr, std::string &error)
{
    GError *err = nullptr;
    if (!gxps_page_render(page, cr, &err)) {
        error = take_message(err, "rendering failed");
        return false;
    }
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        error = std::string("rendering failed: ") + cairo_status_to_string(cairo_status(cr));
        return false;
    }
    return true;
}

}  // namespace rendak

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

GXPSFile *open_file(const std::string &path, std::string &error)
{
    GFile *gfile = g_file_new_for_path(path.c_str());
    GError *err = nullptr;
    GXPSFile *file = gxps_file_new(gfile, &err);
    g_object_unref(gfile);
    if (file == nullptr)
        error = "not an XPS package: " + take_message(err, "unknown error");
    return file;
}

}  // namespace

XpsPage::~XpsPage()
{
    if (page_ != nullptr)
        g_object_unref(page_);
    if (doc_ != nullptr)
        g_object_unref(doc_);
    if (file_ != nullptr)
        g_object_unref(file_);
}

bool XpsPage::render(cairo_t *cr, std::string &error) const
{
    GError *err = nullptr;
    if (!gxps_page_render(page_, cr, &err)) {
        error = take_message(err, "rendering failed");
        return false;
    }
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        error = std::string("rendering failed: ") + cairo_status_to_string(cairo_status(cr));
        return false;
    }
    return true;
}

bool XpsDocument::open(const std::string &path, std::string &error)
{
    path_ = path;
    pages_.clear();
    GXPSFile *file = open_file(path, error);
    if (file == nullptr)
        return false;
    const guint n_docs = gxps_file_get_n_documents(file);
    bool ok = true;
    for (guint d = 0; d < n_docs && ok; ++d) {
        GError *err = nullptr;
        GXPSDocument *doc = gxps_file_get_document(file, d, &err);
        if (doc == nullptr) {
            error = "cannot read document " + std::to_string(d + 1) + ": " + take_message(err, "unknown error");
            ok = false;
            break;
        }
        const guint n = gxps_document_get_n_pages(doc);
        for (guint p = 0; p < n; ++p) {
            if (pages_.size() >= kMaxPages) {
                error = "too many pages";
                ok = false;
                break;
            }
            pages_.push_back(PageRef{d, p});
        }
        g_object_unref(doc);
    }
    g_object_unref(file);
    if (ok && pages_.empty()) {
        error = "the package holds no page";
        ok = false;
    }
    return ok;
}

std::unique_ptr<XpsPage> XpsDocument::load_page(size_t index, std::string &error) const
{
    if (index >= pages_.size()) {
        error = "no such page";
        return nullptr;
    }
    const std::string label = "page " + std::to_string(index + 1) + ": ";
    std::unique_ptr<XpsPage> page(new XpsPage);
    page->file_ = open_file(path_, error);
    if (page->file_ == nullptr) {
        error = label + error;
        return nullptr;
    }
    GError *err = nullptr;
    page->doc_ = gxps_file_get_document(page->file_, pages_[index].doc, &err);
    if (page->doc_ == nullptr) {
        error = label + take_message(err, "cannot read its document");
        return nullptr;
    }
    page->page_ = gxps_document_get_page(page->doc_, pages_[index].index, &err);
    if (page->page_ == nullptr) {
        error = label + take_message(err, "cannot be read");
        return nullptr;
    }
    double w = 0, h = 0;
    gxps_page_get_size(page->page_, &w, &h);
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0 || w > kMaxPageUnits || h > kMaxPageUnits) {
        error = label + "unusable dimensions";
        return nullptr;
    }
    page->width_ = w;
    page->height_ = h;
    return page;
}

}  // namespace rendak

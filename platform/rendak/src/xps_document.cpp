// xps_document.cpp - the pages of every FixedDocument of an XPS package, in order.
#include "xps_document.h"

#include <libgxps/gxps.h>

#include <algorithm>
#include <cmath>

#include "package_file.h"

namespace rendak {

namespace {

// Prefers the GError's message and falls back to `fallback`. It always clears `err` to null, so
// the caller can pass it to another call.
std::string take_message(GError *&err, const char *fallback)
{
    std::string m = err != nullptr && err->message != nullptr ? err->message : fallback;
    g_clear_error(&err);
    return m;
}

// Drops the reference from new_gfile() once the parser object exists. Returns null with `error`
// set when the package cannot be opened.
GXPSFile *open_file(const PackageFile &package, std::string &error)
{
    GFile *gfile = package.new_gfile();
    GError *err = nullptr;
    GXPSFile *file = gxps_file_new(gfile, &err);
    g_object_unref(gfile);
    if (file == nullptr)
        error = "not an XPS package: " + take_message(err, "unknown error");
    return file;
}

}  // namespace

// Drops the references in the reverse order from load(): page, document, then file.
XpsPage::~XpsPage()
{
    if (page_ != nullptr)
        g_object_unref(page_);
    if (doc_ != nullptr)
        g_object_unref(doc_);
    if (file_ != nullptr)
        g_object_unref(file_);
}

// Checks the cairo status as well as the parser's result, since a drawing error can show only on
// the context.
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

XpsDocument::~XpsDocument()
{
    if (GXPSFile *spare = spare_.exchange(nullptr))
        g_object_unref(spare);
}

// Lists every page as a (document, index) pair. The parser object used for counting is kept in
// spare_, so the first PageLoader can take it instead of opening the package again.
bool XpsDocument::open(const PackageFile &package, std::string &error)
{
    package_ = &package;
    pages_.clear();
    if (GXPSFile *spare = spare_.exchange(nullptr))
        g_object_unref(spare);
    GXPSFile *file = open_file(package, error);
    if (file == nullptr)
        return false;
    const guint n_docs = gxps_file_get_n_documents(file);
    const std::vector<std::vector<std::string>> &named = package.documents();
    // Resource keys and JPEG lists are only looked up when the package's own structure has the
    // same number of documents and pages as the parser reports. Example: a structure naming 2
    // documents while the parser finds 3 turns this off.
    pages_known_ = named.size() == n_docs;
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
        if (pages_known_ && named[d].size() != n)
            pages_known_ = false;
        for (guint p = 0; p < n; ++p) {
            if (pages_.size() >= kMaxPages) {
                error = "too many pages";
                ok = false;
                break;
            }
            // Looked up by the part name the structure gives for this page.
            const std::vector<std::string> *keys = pages_known_ ? package.page_keys(named[d][p]) : nullptr;
            const std::vector<JpegNeed> *jpegs = pages_known_ ? package.page_jpegs(named[d][p]) : nullptr;
            pages_.push_back(PageRef {d, p, keys, jpegs});
        }
        g_object_unref(doc);
    }
    if (ok)
        spare_.store(file);
    else
        g_object_unref(file);
    if (ok && pages_.empty()) {
        error = "the package holds no page";
        ok = false;
    }
    return ok;
}

PageLoader::~PageLoader() { close(); }

// Releases every cached document and the parser object, and forgets the loaded keys, so the next
// load starts a fresh parser object.
void PageLoader::close()
{
    for (GXPSDocument *d : docs_)
        if (d != nullptr)
            g_object_unref(d);
    docs_.clear();
    if (file_ != nullptr)
        g_object_unref(file_);
    file_ = nullptr;
    keys_.clear();
}

std::unique_ptr<XpsPage> PageLoader::load(size_t index, std::string &error)
{
    if (index >= doc_.pages_.size()) {
        error = "no such page";
        return nullptr;
    }
    const XpsDocument::PageRef ref = doc_.pages_[index];
    const std::string label = "page " + std::to_string(index + 1) + ": ";
    // A fresh parser object where this page's resource keys meet those
    // already loaded, or where the pages are not known by name.
    bool fresh = !doc_.pages_known_;
    // Example: with keys_ = {"a", "b"}, a page with keys {"b", "c"} needs a fresh parser; a page
    // with {"c"} can reuse the current one.
    if (ref.keys != nullptr)
        for (const std::string &k : *ref.keys)
            fresh = fresh || keys_.count(k) != 0;
    // Takes the spare parser object from open() when one is left, else opens the package again.
    // opened_ counts both cases.
    if (fresh || file_ == nullptr) {
        close();
        file_ = doc_.spare_.exchange(nullptr);
        if (file_ == nullptr)
            file_ = open_file(*doc_.package_, error);
        if (file_ == nullptr) {
            error = label + error;
            return nullptr;
        }
        ++opened_;
    }
    if (ref.keys != nullptr)
        keys_.insert(ref.keys->begin(), ref.keys->end());
    // Documents are fetched lazily from this parser object, indexed by their number.
    if (docs_.size() <= ref.doc)
        docs_.resize(ref.doc + 1, nullptr);
    GError *err = nullptr;
    if (docs_[ref.doc] == nullptr) {
        docs_[ref.doc] = gxps_file_get_document(file_, ref.doc, &err);
        if (docs_[ref.doc] == nullptr) {
            error = label + take_message(err, "cannot read its document");
            return nullptr;
        }
    }
    // The page holds its own references to the file and the document, so it stays usable after
    // close() or a switch to a fresh parser object.
    std::unique_ptr<XpsPage> page(new XpsPage);
    page->file_ = GXPS_FILE(g_object_ref(file_));
    page->doc_ = GXPS_DOCUMENT(g_object_ref(docs_[ref.doc]));
    page->page_ = gxps_document_get_page(page->doc_, ref.index, &err);
    if (page->page_ == nullptr) {
        error = label + take_message(err, "cannot be read");
        return nullptr;
    }
    double w = 0, h = 0;
    gxps_page_get_size(page->page_, &w, &h);
    // Rejects NaN, infinite, zero, negative or oversized sizes before any surface is sized from
    // them.
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0 || w > kMaxPageUnits || h > kMaxPageUnits) {
        error = label + "unusable dimensions";
        return nullptr;
    }
    page->width_ = w;
    page->height_ = h;
    return page;
}

}  // namespace rendak

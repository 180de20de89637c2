// The pages of every FixedDocument of an XPS package, in order.
//
// Pages are loaded through a PageLoader, which keeps one parser object open
// from page to page (opening one reads the whole package index again).  The
// parser keeps the resource dictionaries of a page alive afterwards, and a
// later page that uses the same resource key would get the earlier page's
// resource (an image of page 1 drawn on page 2); so the loader opens a fresh
// parser object before a page whose resource keys meet those of the pages
// already drawn with the current one (see PackageFile::page_keys).  Threads
// drawing pages at once each use a loader of their own.
#ifndef RENDAK_XPS_DOCUMENT_H
#define RENDAK_XPS_DOCUMENT_H

#include <cairo.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jpeg_passthrough.h"

typedef struct _GXPSFile GXPSFile;
typedef struct _GXPSDocument GXPSDocument;
typedef struct _GXPSPage GXPSPage;

namespace rendak {

// Pages larger than this on either side are refused, in XPS units of 1/96
// inch: 200 inches, the largest page a PDF reader is required to handle.
constexpr double kMaxPageUnits = 200.0 * 96.0;
// Largest number of pages accepted in one package.
constexpr size_t kMaxPages = 100000;

class PackageFile;
class PageLoader;

// One loaded page with the parser objects it depends on.
class XpsPage {
public:
    XpsPage() = default;
    XpsPage(const XpsPage &) = delete;
    XpsPage &operator=(const XpsPage &) = delete;
    ~XpsPage();

    double width() const { return width_; }  // XPS units
    double height() const { return height_; }

    // Draws the page into `cr` (whose user space is in XPS units).
    bool render(cairo_t *cr, std::string &error) const;

private:
    friend class PageLoader;
    GXPSFile *file_ = nullptr;
    GXPSDocument *doc_ = nullptr;
    GXPSPage *page_ = nullptr;
    double width_ = 0;
    double height_ = 0;
};

class XpsDocument {
public:
    XpsDocument() = default;
    XpsDocument(const XpsDocument &) = delete;
    XpsDocument &operator=(const XpsDocument &) = delete;
    ~XpsDocument();

    // Opens the repacked package (which must outlive this object) and lists
    // the pages of all its documents.  False with a message when it cannot
    // be interpreted or holds no page.
    bool open(const PackageFile &package, std::string &error);

    size_t page_count() const { return pages_.size(); }
    // The JPEG images page `index` shows on bitmaps (see JpegScaleScope), or null.
    const std::vector<JpegNeed> *page_jpegs(size_t index) const
    {
        return index < pages_.size() ? pages_[index].jpegs : nullptr;
    }

private:
    struct PageRef {
        unsigned doc;
        unsigned index;
        // Resource keys of the page (PackageFile::page_keys), null for none.
        const std::vector<std::string> *keys;
        // The page's JPEG images on bitmaps (PackageFile::page_jpegs), null when not known.
        const std::vector<JpegNeed> *jpegs;
    };
    friend class PageLoader;
    const PackageFile *package_ = nullptr;
    std::vector<PageRef> pages_;
    // Whether the pages are known by name; if not, each page gets a fresh
    // parser object.
    bool pages_known_ = false;
    // The parser object open() used, for the first loader to take.
    mutable std::atomic<GXPSFile *> spare_ {nullptr};
};

// Loads the pages that one thread draws (see above).  One loader per thread.
class PageLoader {
public:
    explicit PageLoader(const XpsDocument &doc) : doc_(doc) { }
    PageLoader(const PageLoader &) = delete;
    PageLoader &operator=(const PageLoader &) = delete;
    ~PageLoader();

    // Loads page `index` (from 0) with checked dimensions, or returns null
    // with a message.  Loaders of several threads may load at once once the
    // fonts are in the parser's cache (see font_warmup.h).
    std::unique_ptr<XpsPage> load(size_t index, std::string &error);

    // Parser objects opened so far.
    unsigned opened() const { return opened_; }

private:
    void close();
    const XpsDocument &doc_;
    GXPSFile *file_ = nullptr;
    std::vector<GXPSDocument *> docs_;
    std::set<std::string> keys_;  // resource keys the open parser object holds
    unsigned opened_ = 0;
};

}  // namespace rendak

#endif

// The pages of every FixedDocument of an XPS package, in order.
//
// Each page is loaded from a fresh parser object of its own: the parser keeps
// the resource dictionaries of a page alive afterwards, and a later page that
// uses the same resource key would otherwise get the earlier page's resource
// (an image of page 1 drawn on page 2).  Loading pages independently also
// lets threads draw different pages at once.
#ifndef RENDAK_XPS_DOCUMENT_H
#define RENDAK_XPS_DOCUMENT_H

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

typedef struct _GXPSFile GXPSFile;
typedef struct _GXPSDocument GXPSDocument;
typedef struct _GXPSPage GXPSPage;

namespace rendak {

// Pages larger than this on either side are refused, in XPS units of 1/96
// inch: 200 inches, the largest page a PDF reader is required to handle.
constexpr double kMaxPageUnits = 200.0 * 96.0;
// Largest number of pages accepted in one package.
constexpr size_t kMaxPages = 100000;

// One loaded page with the parser objects it depends on.
class XpsPage {
public:
    XpsPage() = default;
    XpsPage(const XpsPage &) = delete;
    XpsPage &operator=(const XpsPage &) = delete;
    ~XpsPage();

    double width() const { return width_; }    // XPS units
    double height() const { return height_; }

    // Draws the page into `cr` (whose user space is in XPS units).
    bool render(cairo_t *cr, std::string &error) const;

private:
    friend class XpsDocument;
    GXPSFile *file_ = nullptr;
    GXPSDocument *doc_ = nullptr;
    GXPSPage *page_ = nullptr;
    double width_ = 0;
    double height_ = 0;
};

class XpsDocument {
public:
    // Opens the package file at `path` and lists the pages of all its
    // documents.  False with a message when it cannot be interpreted or holds
    // no page.
    bool open(const std::string &path, std::string &error);

    size_t page_count() const { return pages_.size(); }

    // Loads page `index` (from 0) with checked dimensions, or returns null
    // with a message.  Safe to call from several threads at once once the
    // fonts are in the parser's cache (see font_warmup.h).
    std::unique_ptr<XpsPage> load_page(size_t index, std::string &error) const;

private:
    struct PageRef {
        unsigned doc;
        unsigned index;
    };
    std::string path_;
    std::vector<PageRef> pages_;
};

}  // namespace rendak

#endif

// The pages of every FixedDocument of an XPS package, in order.
#ifndef RENDAK_XPS_DOCUMENT_H
#define RENDAK_XPS_DOCUMENT_H

#include <cairo.h>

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

class XpsDocument {
public:
    XpsDocument() = default;
    XpsDocument(const XpsDocument &) = delete;
    XpsDocument &operator=(const XpsDocument &) = delete;
    ~XpsDocument();

    // Opens the package file at `path` and lists the pages of all its
    // documents.  False with a message when it cannot be interpreted or holds
    // no page.
    bool open(const std::string &path, std::string &error);

    size_t page_count() const { return pages_.size(); }

    // Loads page `index` (from 0): returns it with its size in XPS units, or
    // null with a message.  Release it with release_page().
    GXPSPage *load_page(size_t index, double &width, double &height, std::string &error) const;
    static void release_page(GXPSPage *page);

    // Draws `page` into `cr` (whose user space is in XPS units).
    static bool render(GXPSPage *page, cairo_t *cr, std::string &error);

private:
    struct PageRef {
        GXPSDocument *doc;
        unsigned index;
    };
    GXPSFile *file_ = nullptr;
    std::vector<GXPSDocument *> docs_;
    std::vector<PageRef> pages_;
};

}  // namespace rendak

#endif

// page.cpp - a FixedPage: its markup read and parsed, and drawn element by
// element.
#include "walker.h"

#include "document_limits.h"
#include "package/xps_markup.h"
#include "values.h"

namespace rendak {

std::unique_ptr<XpsPageMarkup> XpsInterpreter::load_page(size_t index, std::string &error)
{
    // Page numbers in messages count from 1, so index 0 is reported as "page 1".
    const std::string where = "page " + std::to_string(index + 1);
    if (index >= pages_.size()) {
        error = where + " does not exist";
        return nullptr;
    }
    std::unique_ptr<XmlNode> root;
    std::string e;
    uint64_t bytes = 0;
    // A false result with `e` empty means the part is absent. A true result with a null root means
    // its markup failed to parse, with the reason in `e`.
    if (!read_markup(pages_[index], root, e, &bytes)) {
        error = where + ": " + (e.empty() ? "the part " + pages_[index] + " is missing" : e);
        return nullptr;
    }
    if (!root || root->name != "FixedPage") {
        error = where + ": " + (root ? "not a FixedPage" : e);
        return nullptr;
    }
    std::unique_ptr<XpsPageMarkup> page(new XpsPageMarkup);
    page->part = pages_[index];
    if (!number_attr(*root, "Width", -1, page->width, e) || !number_attr(*root, "Height", -1, page->height, e)) {
        error = where + ": " + e;
        return nullptr;
    }
    // The negated test also rejects NaN, since every comparison with NaN is false.
    if (!(page->width > 0 && page->height > 0 && page->width <= kMaxPageUnits && page->height <= kMaxPageUnits)) {
        error = where + ": the page's Width and Height are missing or out of range";
        return nullptr;
    }
    page->root = std::move(root);
    page->markup_bytes = bytes;
    return page;
}

bool XpsInterpreter::draw_page(XpsPageMarkup &page, DrawDevice &device, std::string &error, bool again)
{
    // The serial marks which images this drawing used, so trim_caches() and image() can drop those
    // of earlier pages.
    ++page_serial_;
    PageWalker walker(*this, device);
    if (!walker.page(page, !again)) {
        error = walker.error;
        return false;
    }
    // The walk can succeed while the device has recorded its own failure, so the device status is
    // checked as well.
    const std::string status = device.status();
    if (!status.empty()) {
        error = "drawing failed: " + status;
        return false;
    }
    return true;
}

bool PageWalker::page(XpsPageMarkup &p, bool release)
{
    Scope scope(*this);
    page_to_out_ = dev_.ctm();
    page_size_[0] = p.width;
    page_size_[1] = p.height;
    // Resources are pushed before any child is walked, so each element can look them up.
    if (!push_resources(*p.root, "FixedPage.Resources", p.part))
        return false;
    // The elements drawn are let go of; the page's own properties stay
    // (its resources are looked up to the end).
    for (auto &c : p.root->children) {
        if (!element(*c, p.part))
            return false;
        // Only drawn elements are freed. A name containing a dot is a property element, such as
        // FixedPage.Resources, and is kept because lookups still need it.
        if (release && !c->is_text && c->name.find('.') == std::string::npos)
            c.reset();
    }
    return true;
}

bool PageWalker::element(const XmlNode &n, const std::string &base)
{
    if (n.is_text)
        return true;
    Nest nest(*this);
    // `depth_` is compared only after Nest is built, so a document nesting past 4 × kMaxNesting
    // fails instead of recursing further.
    if (depth_ > 4 * kMaxNesting)
        return fail("elements nest too deeply");
    if (n.name == "Canvas")
        return canvas(n, base);
    if (n.name == "Path")
        return path(n, base);
    if (n.name == "Glyphs")
        return glyphs(n, base);
    return true;  // property elements, resources and others draw nothing
}

}  // namespace rendak

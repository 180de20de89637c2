// font_warmup.cpp - loading a package's fonts into the XPS parser's font cache before
// pages are drawn on several threads.
#include "font_warmup.h"

#include <cairo.h>

#include <memory>

#include "package_file.h"
#include "xps_document.h"

namespace rendak {

bool warm_font_cache(const std::vector<PackagePart> &fonts, std::string &error)
{
    if (fonts.empty())
        return true;
    const std::string ns = "http://schemas.microsoft.com/xps/2005/06";
    std::vector<PackagePart> parts;
    parts.push_back(
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
         "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
         "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
         "<Default Extension=\"ttf\" ContentType=\"application/vnd.ms-opentype\"/>"
         "</Types>"});
    parts.push_back({"_rels/.rels",
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"R0\" Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
                     "Target=\"/seq.fdseq\"/></Relationships>"});
    parts.push_back({"seq.fdseq",
                     "<FixedDocumentSequence xmlns=\"" + ns +
                         "\"><DocumentReference Source=\"/doc.fdoc\"/></FixedDocumentSequence>"});
    parts.push_back(
        {"doc.fdoc", "<FixedDocument xmlns=\"" + ns + "\"><PageContent Source=\"/page.fpage\"/></FixedDocument>"});
    std::string page = "<FixedPage xmlns=\"" + ns + "\" Width=\"8\" Height=\"8\" xml:lang=\"und\">";
    for (size_t i = 0; i < fonts.size(); ++i) {
        const std::string name = "f/" + std::to_string(i) + ".ttf";
        page += "<Glyphs FontUri=\"/" + name +
            "\" FontRenderingEmSize=\"1\" OriginX=\"1\" OriginY=\"1\" Indices=\"0\" "
            "UnicodeString=\".\" Fill=\"#FF000000\"/>";
        parts.push_back({name, fonts[i].data});
    }
    page += "</FixedPage>";
    parts.push_back({"page.fpage", page});

    PackageFile helper;
    if (!helper.build(parts, error))
        return false;
    XpsDocument doc;
    if (!doc.open(helper, error))
        return false;
    PageLoader loader(doc);
    std::unique_ptr<XpsPage> helper_page = loader.load(0, error);
    if (!helper_page)
        return false;
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
    cairo_t *cr = cairo_create(surface);
    bool ok = helper_page->render(cr, error);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace rendak

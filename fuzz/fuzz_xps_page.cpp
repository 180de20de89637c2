// The page markup of the XPS interpreter: a fixed page (with a remote
// resource dictionary beside it) parsed and drawn, as a bitmap or by the
// direct PDF device into a document written to nowhere.
//
// Input: one byte choosing the output (bit 0: PDF) and the part name of the
// page (bit 1), then the page's bytes; a line "--part--" splits off the
// resource dictionary, found as /Doc/R.dict and as any name ending in .dict
// that the page asks for beside it.
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/cairo_device.h"
#include "device/pdf_device.h"
#include "fuzz_common.h"
#include "fuzz_input.h"
#include "xps/interpreter.h"

namespace {

std::vector<rendak::PackagePart> package(const std::string &page_name, std::string page, std::string dictionary)
{
    const std::string ns = "http://schemas.microsoft.com/xps/2005/06";
    std::vector<rendak::PackagePart> parts;
    parts.push_back({"_rels/.rels",
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"R0\" Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
                     "Target=\"/FixedDocumentSequence.fdseq\"/></Relationships>"});
    parts.push_back({"FixedDocumentSequence.fdseq",
                     "<FixedDocumentSequence xmlns=\"" + ns +
                         "\"><DocumentReference Source=\"/Doc/FixedDocument.fdoc\"/>"
                         "</FixedDocumentSequence>"});
    parts.push_back(
        {"Doc/FixedDocument.fdoc",
         "<FixedDocument xmlns=\"" + ns + "\"><PageContent Source=\"/" + page_name + "\"/></FixedDocument>"});
    parts.push_back({page_name, std::move(page)});
    parts.push_back({"Doc/R.dict", std::move(dictionary)});
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const unsigned choice = in.byte();
    const bool pdf = (choice & 1) != 0;
    const std::string name = (choice & 2) != 0 ? "Doc/Pages/1.FPage" : "Doc/1.fpage";
    std::string page = in.rest();
    std::string dictionary;
    const size_t cut = page.find("\n--part--\n");
    if (cut != std::string::npos) {
        dictionary = page.substr(cut + 10);
        page.resize(cut);
    }
    rendak::XpsInterpreter x;
    std::string error;
    if (!x.open_parts(package(name, std::move(page), std::move(dictionary)), error)) {
        FUZZ_CHECK(!error.empty(), "a package that cannot be read says why");
        return 0;
    }
    FUZZ_CHECK(x.page_count() == 1, "the one page is listed");
    std::unique_ptr<rendak::XpsPageMarkup> markup = x.load_page(0, error);
    if (!markup) {
        FUZZ_CHECK(!error.empty(), "a page that cannot be read says why");
        return 0;
    }
    if (pdf) {
        FILE *nowhere = std::fopen("/dev/null", "wb");
        if (nowhere == nullptr)
            return 0;
        bool drawn;
        {
            rendak::PdfDocumentWriter doc;
            std::string e;
            if (doc.open(nowhere, rendak::PdfSecurity(), e)) {
                rendak::PdfDevice device(doc, markup->width, markup->height);
                drawn = x.draw_page(*markup, device, error);
                if (drawn && device.unhandled().empty() && device.status().empty())
                    device.finish_page(e);
                doc.close(e);
            } else {
                drawn = true;
            }
        }
        std::fclose(nowhere);
        FUZZ_CHECK(drawn || !error.empty(), "a page that cannot be drawn says why");
        return 0;
    }
    // A tenth of the page's size, at most 200 pixels a side: the drawing is
    // what is tried, not the pixels.
    const double scale = 0.1;
    const int w = static_cast<int>(std::min(200.0, markup->width * scale + 1));
    const int h = static_cast<int>(std::min(200.0, markup->height * scale + 1));
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t *cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    bool drawn;
    {
        rendak::CairoDevice device(cr);
        drawn = x.draw_page(*markup, device, error);
    }
    FUZZ_CHECK(drawn || !error.empty(), "a page that cannot be drawn says why");
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return 0;
}

// page_loop.cpp - the pages of a document drawn one after the other through an
// output's device.
#include "page_loop.h"

#include <memory>

namespace rendak {

// Prefixes the interpreter's message with the page number, as in "page 3: ...", and gives
// kResultInput.
int PageOutput::not_drawn(size_t number, std::string &error)
{
    error = "page " + std::to_string(number) + ": " + error;
    return kResultInput;
}

int draw_pages(XpsInterpreter &x, PageOutput &out, std::string &error)
{
    for (size_t i = 0; i < x.page_count(); ++i) {
        const size_t number = i + 1;
        // When load_page fails, its message is already in error and no page number is added.
        std::unique_ptr<XpsPageMarkup> page = x.load_page(i, error);
        if (!page)
            return kResultInput;
        int rc = 0;
        DrawDevice *device = out.begin_page(number, *page, rc, error);
        if (device == nullptr)
            return rc;
        std::string e;
        const size_t bands = out.bands();
        bool drawn = true;
        for (size_t band = 0; band < bands && drawn; ++band) {
            if (band > 0 && (rc = out.next_band(number, error)) != 0)
                return rc;
            // The last argument is true for every band except the last. A failed drawing ends the
            // band loop, and its message in e reaches end_page.
            drawn = x.draw_page(*page, *device, e, band + 1 < bands);
        }
        if ((rc = out.end_page(number, drawn, e)) != 0) {
            error = e;
            return rc;
        }
        // The markup is freed and the caches trimmed before page_done, so an output that writes
        // the page there does so after that memory is released.
        page.reset();
        x.trim_caches();
        if ((rc = out.page_done(number, error)) != 0)
            return rc;
    }
    return 0;
}

}  // namespace rendak

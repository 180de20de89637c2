// pdf_output.cpp - the document as one PDF file: drawn by the direct PDF
// device, else by cairo on its PDF surface and given its final form there.
#include "pdf_output.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/options.h"
#include "base/output_set.h"
#include "cairo_handles.h"
#include "device/cairo_device.h"
#include "device/pdf_device.h"
#include "device/pdf_finish.h"
#include "page_loop.h"

namespace rendak {

namespace {

// The security handler the options ask for.
PdfSecurity pdf_security(const Options &opt)
{
    PdfSecurity security;
    if (opt.wants_encryption()) {
        security.enabled = true;
        security.key_bits = opt.effective_key_length();
        security.p = permission_value(opt.permissions);
        security.owner_password = opt.owner_password;
        security.user_password = opt.user_password;
    }
    return security;
}

// Whether PDF files are to be written by the direct device: always, but
// with RENDAK_PDF=cairo (cairo's PDF surface for the whole document).
bool direct_pdf_wanted()
{
    const char *e = std::getenv("RENDAK_PDF");
    return e == nullptr || std::strcmp(e, "cairo") != 0;
}

// ---- the direct PDF device ----

// Each page drawn by the direct device into the document.  Any page it
// does not draw whole fails with the reason.
class DirectPdfOutput : public PageOutput {
public:
    explicit DirectPdfOutput(PdfDocumentWriter &doc) : doc_(doc) { }

    DrawDevice *begin_page(size_t, const XpsPageMarkup &page, int &, std::string &) override
    {
        device_.reset(new PdfDevice(doc_, page.width, page.height));
        return device_.get();
    }

    int end_page(size_t, bool drawn, std::string &error) override
    {
        PdfDevice &device = *device_;
        if (!drawn || !device.unhandled().empty() || !device.status().empty() || !device.finish_page(error)) {
            if (!device.unhandled().empty())
                error = device.unhandled();
            else if (!device.status().empty())
                error = device.status();
            return kResultInput;
        }
        return 0;
    }

private:
    PdfDocumentWriter &doc_;
    std::unique_ptr<PdfDevice> device_;
};

// Writes the document through the direct device.  Returns false when the
// document needs another way (a construct the device does not handle, a
// page that does not draw, a font it cannot embed; the reason in `why`):
// nothing is written then.  Otherwise `rc` is the result (0, or 3, 4 and 5
// with `error`).
bool write_direct_pdf(const Options &opt, XpsInterpreter &x, int &rc, std::string &error, std::string &why)
{
    OutputSet outputs;
    std::string e;
    FILE *out = outputs.open(opt.output, e);
    if (out == nullptr) {
        error = e;
        rc = kResultOutput;
        return true;
    }
    bool drawn = true;
    {
        PdfDocumentWriter doc;
        if (!doc.open(out, pdf_security(opt), e))
            drawn = false;
        if (drawn) {
            DirectPdfOutput pages(doc);
            drawn = draw_pages(x, pages, e) == 0;
        }
        if (drawn && !doc.close(e))
            drawn = false;
    }
    if (!drawn) {
        // Another way draws the document (and reports what fails in it).
        why = e;
        outputs.discard();
        return false;
    }
    if (!x.check_unread_parts(error)) {
        // A damaged part no page uses: no output.
        outputs.discard();
        rc = kResultInput;
        return true;
    }
    if (!outputs.close(out, error) || !outputs.commit(error)) {
        rc = kResultOutput;
        return true;
    }
    rc = 0;
    return true;
}

// ---- cairo's PDF surface ----

cairo_status_t append_to_string(void *closure, const unsigned char *data, unsigned int length)
{
    try {
        static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

// Each page drawn by the cairo device on one PDF surface, whose file
// builds up in memory.
class CairoPdfOutput : public PageOutput {
public:
    explicit CairoPdfOutput(std::string &pdf)
        : surface_(cairo_pdf_surface_create_for_stream(append_to_string, &pdf, 612, 792))
    {
    }
    ~CairoPdfOutput() override
    {
        device_.reset();
        cr_.reset();
        surface_.reset();
        for (cairo_surface_t *s : kept_)
            cairo_surface_destroy(s);
    }

    bool created() const { return cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS; }

    DrawDevice *begin_page(size_t, const XpsPageMarkup &page, int &, std::string &) override
    {
        cairo_pdf_surface_set_size(surface_.get(), page.width * 72.0 / 96.0, page.height * 72.0 / 96.0);
        cr_.reset(cairo_create(surface_.get()));
        cairo_scale(cr_.get(), 72.0 / 96.0, 72.0 / 96.0);
        // The device keeps the page's images until the file is complete
        // (cairo copies an image that goes before that).
        device_.reset(new CairoDevice(cr_.get(), false));
        device_->keep_images(&kept_);
        return device_.get();
    }

    int end_page(size_t number, bool drawn, std::string &error) override
    {
        if (!drawn) {
            device_.reset();
            cr_.reset();
            return not_drawn(number, error);
        }
        cairo_show_page(cr_.get());
        device_.reset();
        const cairo_status_t status = cairo_status(cr_.get());
        cr_.reset();
        if (status != CAIRO_STATUS_SUCCESS) {
            error = "page " + std::to_string(number) + ": " + cairo_status_to_string(status);
            return kResultOutput;
        }
        return 0;
    }

    // Completes the file after the last page.
    bool finish(std::string &error)
    {
        cairo_surface_finish(surface_.get());
        if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS) {
            error =
                std::string("cannot complete the PDF: ") + cairo_status_to_string(cairo_surface_status(surface_.get()));
            return false;
        }
        return true;
    }

private:
    // Images stay until the file is complete: cairo writes some of them
    // (those inside repeating patterns) only then.
    std::vector<cairo_surface_t *> kept_;
    SurfacePtr surface_;
    ContextPtr cr_;
    std::unique_ptr<CairoDevice> device_;
};

bool write_pdf_file(const Options &opt, std::string &pdf, std::string &error)
{
    OutputSet outputs;
    FILE *out = outputs.open(opt.output, error);
    if (out == nullptr)
        return false;
    if (!finish_pdf(pdf, pdf_security(opt), out, error))
        return false;
    return outputs.commit(error);
}

int write_cairo_pdf(const Options &opt, XpsInterpreter &x, std::string &error)
{
    std::string pdf;
    {
        CairoPdfOutput pages(pdf);
        if (!pages.created()) {
            error = "cannot create the PDF surface";
            return kResultInternal;
        }
        const int rc = draw_pages(x, pages, error);
        if (rc != 0)
            return rc;
        if (!pages.finish(error))
            return kResultOutput;
    }
    if (!x.check_unread_parts(error))
        return kResultInput;
    return write_pdf_file(opt, pdf, error) ? 0 : kResultOutput;
}

}  // namespace

int write_pdf(const Options &opt, XpsInterpreter &x, std::string &error)
{
    // The direct device first (but with RENDAK_PDF=cairo); a document it
    // does not draw, cairo draws whole.
    if (direct_pdf_wanted()) {
        int rc = 0;
        std::string why;
        if (write_direct_pdf(opt, x, rc, error, why))
            return rc;
        if (std::getenv("RENDAK_PDF_EXPLAIN") != nullptr)
            std::fprintf(stderr, "rendak: the PDF is drawn through cairo: %s\n", why.c_str());
        error.clear();
    }
    return write_cairo_pdf(opt, x, error);
}

}  // namespace rendak

// pdf_output.cpp - the document as one PDF file, drawn by the direct PDF
// device and written through the project's PDF writer.
#include "pdf_output.h"

#include <cstdio>
#include <memory>

#include "base/options.h"
#include "base/output_set.h"
#include "device/pdf_device.h"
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

// Each page drawn by the direct device into the document.  A page the
// interpreter does not draw whole, or one holding what the device cannot
// draw, fails the document with the reason.
class DirectPdfOutput : public PageOutput {
public:
    explicit DirectPdfOutput(PdfDocumentWriter &doc) : doc_(doc) { }

    DrawDevice *begin_page(size_t, const XpsPageMarkup &page, int &, std::string &) override
    {
        device_.reset(new PdfDevice(doc_, page.width, page.height));
        return device_.get();
    }

    int end_page(size_t number, bool drawn, std::string &error) override
    {
        PdfDevice &device = *device_;
        if (!drawn)
            return not_drawn(number, error);
        if (!device.unhandled().empty()) {
            error = "page " + std::to_string(number) + ": the PDF output cannot draw " + device.unhandled();
            return kResultInput;
        }
        if (!device.status().empty()) {
            error = "page " + std::to_string(number) + ": " + device.status();
            return kResultInput;
        }
        if (!device.finish_page(error)) {
            error = "page " + std::to_string(number) + ": " + error;
            return kResultInput;
        }
        return 0;
    }

private:
    PdfDocumentWriter &doc_;
    std::unique_ptr<PdfDevice> device_;
};

// Draws every page into the document open on `out` and ends it: 0, or a
// result with `error`.
int draw_document(const Options &opt, XpsInterpreter &x, FILE *out, std::string &error)
{
    PdfDocumentWriter doc;
    if (!doc.open(out, pdf_security(opt), error))
        return kResultInternal;
    DirectPdfOutput pages(doc);
    const int rc = draw_pages(x, pages, error);
    if (rc != 0)
        return rc;
    if (!doc.close(error))
        return doc.write_failed() ? kResultOutput : kResultInput;
    return 0;
}

}  // namespace

int write_pdf(const Options &opt, XpsInterpreter &x, std::string &error)
{
    OutputSet outputs;
    FILE *out = outputs.open(opt.output, error);
    if (out == nullptr)
        return kResultOutput;
    int rc = draw_document(opt, x, out, error);
    // A damaged part no page uses fails the document too.
    if (rc == 0 && !x.check_unread_parts(error))
        rc = kResultInput;
    if (rc != 0) {
        outputs.discard();
        return rc;
    }
    if (!outputs.close(out, error) || !outputs.commit(error))
        return kResultOutput;
    return 0;
}

}  // namespace rendak

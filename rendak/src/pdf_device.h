// The direct PDF device: draws the interpreter's pages as PDF content
// through the project's PDF writer (libpdfw), each construct of XPS as its
// PDF counterpart (paths, clips, soft masks, shadings, tiling patterns with
// their exact steps, text in embedded TrueType subsets, JPEG images as they
// are).  A construct it does not handle is reported (unhandled()), and the
// caller then draws the whole document another way (cairo's PDF surface).
#ifndef RENDAK_PDF_DEVICE_H
#define RENDAK_PDF_DEVICE_H

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "draw_device.h"

struct pdfw_context;

namespace rendak {

struct Options;
class XpsInterpreter;

// One PDF document being written: the writer's context and what the pages
// share (images, fonts, graphics-state dictionaries).
class PdfDocumentWriter {
public:
    PdfDocumentWriter() = default;
    PdfDocumentWriter(const PdfDocumentWriter &) = delete;
    PdfDocumentWriter &operator=(const PdfDocumentWriter &) = delete;
    ~PdfDocumentWriter();

    struct Security {
        bool enabled = false;
        int key_bits = 128;  // 40 or 128 (RC4, revision 3)
        int32_t p = 0;
        std::string owner_password, user_password;
    };
    // Starts the document, written to `out` (not closed) as it goes.
    bool open(FILE *out, const Security &security, std::string &error);
    // Ends the document: fonts, page tree, cross-reference table.
    bool close(std::string &error);

    pdfw_context *context() const { return ctx_; }
    // The first failure of the writer (a report other than a warning).
    const std::string &failure() const { return failure_; }

    int write_object(const std::string &text);
    int write_stream(const std::string &entries, const std::string &data, bool compress);
    // The number of an ExtGState dictionary holding `entries`, written once.
    int ext_gstate(const std::string &entries);
    // The image XObject of an image, written once; 0 on failure.
    int image(const std::shared_ptr<const DecodedImage> &image);
    // The Type0 font object (written at close) of a run's font, and the
    // glyph widths (1/1000 em) and characters it records; 0 when the font
    // cannot be embedded (its reason in `why`).
    struct FontUse {
        int object = 0;
        std::shared_ptr<void> holding;
        const unsigned char *data = nullptr;
        size_t size = 0;
        int face_index = 0;
        double units_per_em = 1000;
        std::map<unsigned, double> widths;  // glyph -> advance in 1/1000 em, as /W gives it
        std::map<unsigned, unsigned> unicode;  // glyph -> character (from the font's cmap)
        std::map<unsigned, unsigned> text;  // glyph -> character (from the document's text, first given)
        std::set<unsigned> used;
        std::string name;
    };
    FontUse *font(const Font &font, std::string &why);
    double glyph_width(FontUse &use, const Font &font, unsigned glyph);

private:
    static void report(pdfw_context *ctx, int kind, const char *text);
    static size_t write_out(pdfw_context *ctx, const void *bytes, size_t count);

    pdfw_context *ctx_ = nullptr;
    FILE *out_ = nullptr;
    std::string failure_;
    std::map<std::string, int> gstates_;
    std::map<const DecodedImage *, std::pair<std::shared_ptr<const DecodedImage>, int>> images_;
    std::map<std::string, int> named_images_;
    std::map<std::string, std::unique_ptr<FontUse>> fonts_;
};

class PdfDevice : public DrawDevice {
public:
    // A page of `width` x `height` XPS units of the document.
    PdfDevice(PdfDocumentWriter &doc, double width, double height);
    ~PdfDevice() override;

    void save() override;
    void restore() override;
    void transform(const Matrix &m) override;
    Matrix ctm() const override;
    void clip(const DevicePath &path) override;
    void fill(const DevicePath &path, const Paint &paint) override;
    void stroke(const DevicePath &path, const StrokeStyle &style, const Paint &paint) override;
    void glyphs(const GlyphRun &run, const Paint &paint) override;
    void image(const std::shared_ptr<const DecodedImage> &image) override;
    void begin_group() override;
    void end_group(double opacity, const Paint *mask) override;
    void begin_form(const double bounds[4]) override;
    std::shared_ptr<DeviceForm> end_form() override;
    bool is_raster() const override { return false; }
    bool copies_jpeg() const override { return true; }
    std::string status() const override { return failure_; }

    // What this device met and does not draw; empty when it drew it all.
    const std::string &unhandled() const { return unhandled_; }

    // Adds the page, drawn, to the document.
    bool finish_page(std::string &error);

private:
    struct Level;
    Level &top() { return *levels_.back(); }
    const Level &top() const { return *levels_.back(); }
    void refuse(const std::string &what);
    void put_path(const DevicePath &path);
    void use(const char *category, int object);
    // Writes the operators that make `paint` the fill (or stroke) colour;
    // false when nothing shows (or the paint is not handled).  `box` is
    // what is to be painted, in user space (x0, y0, x1, y1).
    bool set_paint(const Paint &paint, bool stroke, const double box[4]);
    int shading(const Paint &paint, bool alpha, const double box[4]);
    int alpha_mask(const Paint &paint, const double box[4]);
    // A tiling pattern of the brush; `box` is what it paints (user space).
    int tiling_pattern(const Paint &paint, const double box[4]);
    // A transparency group (a form) that paints the box with the paint.
    int paint_form(const Paint &paint, const double box[4]);
    Matrix pattern_space() const;
    // Ends a level into a form XObject with the level's resources.
    int write_form(Level &level, const double bbox[4], const std::string &extra);

    PdfDocumentWriter &doc_;
    double width_, height_;
    std::vector<std::unique_ptr<Level>> levels_;
    std::string failure_, unhandled_;
};

// Whether PDF files are to be written by the direct device: always, but
// with RENDAK_PDF=cairo (cairo's PDF surface for the whole document).
bool direct_pdf_wanted();

// Writes the document as PDF through PdfDevice.  Returns false when the
// document needs another way (a construct the device does not handle, a
// page that does not draw, a font it cannot embed; the reason in `why`):
// nothing is written then.  Otherwise `rc` is the result (0, or 4 and 5
// with `error` for the output).
bool write_direct_pdf(const Options &opt, XpsInterpreter &x, int &rc, std::string &error, std::string &why);

}  // namespace rendak

#endif

// The direct PDF device: draws the interpreter's pages as PDF content
// through the project's PDF writer (libpdfw), each construct of XPS as its
// PDF counterpart (paths, clips, soft masks, shadings, tiling patterns with
// their exact steps, text in embedded TrueType subsets, JPEG images as they
// are).  A construct it does not handle is reported (unhandled()), and the
// caller then draws the whole document another way (cairo's PDF surface).
// Its parts: the document the pages go into (pdf_document.h), numbers and
// levels (pdf_content.h), paths, strokes, text, images, groups and forms
// (pdf_device.cpp) and paints (pdf_paint.cpp).
#ifndef RENDAK_DEVICE_PDF_DEVICE_H
#define RENDAK_DEVICE_PDF_DEVICE_H

#include <memory>
#include <string>
#include <vector>

#include "draw_device.h"
#include "pdf_document.h"

namespace rendak {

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
    void begin_group(const double *bounds) override;
    void end_group(double opacity, const Paint *mask) override;
    void begin_form(const double bounds[4]) override;
    std::shared_ptr<DeviceForm> end_form() override;
    bool is_raster() const override { return false; }
    bool copies_jpeg() const override { return true; }
    bool wrote_image(const std::string &id) const override { return doc_.wrote_image(id); }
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
    // The Type0 font each glyph of a run's cluster [begin, end) is shown
    // through (into `fonts`, by the glyph's place in the run), so that the
    // fonts' maps give the cluster's characters: false
    // where they cannot (fewer characters than glyphs, or a glyph of too
    // many texts), the cluster then a span with its characters as
    // ActualText.
    bool cluster_fonts(PdfDocumentWriter::FontUse &font, const GlyphRun &run, size_t begin, size_t end,
                       std::vector<int> &fonts);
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
    // The part of `box` (user space, x0, y0, x1, y1) that can show: within
    // the level's extent (all of that extent when the box lies outside).
    void visible_part(const double box[4], double area[4]) const;
    // Ends a level into a form XObject with the level's resources.
    int write_form(Level &level, const double bbox[4], const std::string &extra);

    PdfDocumentWriter &doc_;
    double width_, height_;
    std::vector<std::unique_ptr<Level>> levels_;
    // The page's content made before what its level holds, in pieces of
    // about kContentPiece bytes each held at its size.
    std::vector<std::string> content_aside_;
    std::string failure_, unhandled_;
};

}  // namespace rendak

#endif

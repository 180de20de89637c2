// pdf_device.cpp - PdfDevice, the drawing device that writes PDF content through the
// project's PDF writer: its levels, paths and clips, strokes, text, images,
// groups and forms (its paints in pdf_paint.cpp).
#include "pdf_device.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/stroke_outline.h"
#include "pdf_content.h"
#include "pdfw.h"
#include "pdfw_objects.h"

namespace rendak {

PdfDevice::PdfDevice(PdfDocumentWriter &doc, double width, double height) : doc_(doc), width_(width), height_(height)
{
    auto page = std::make_unique<Level>();
    const double k = 72.0 / 96.0;
    page->base = Matrix {k, 0, 0, -k, 0, height * k};
    page->to_out = Matrix {k, 0, 0, k, 0, 0};
    page->content = matrix_text(page->base) + "cm\n";
    page->extent[2] = width;
    page->extent[3] = height;
    levels_.push_back(std::move(page));
}

PdfDevice::~PdfDevice() = default;

void PdfDevice::refuse(const std::string &what)
{
    if (unhandled_.empty())
        unhandled_ = what;
}

void PdfDevice::use(const char *category, int object)
{
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(kCategories[i], category) == 0)
            top().resources.insert({i, object});
}

void PdfDevice::save()
{
    top().saved.push_back(top().ctm);
    top().content += "q\n";
}

void PdfDevice::restore()
{
    if (top().saved.empty())
        return;
    top().ctm = top().saved.back();
    top().saved.pop_back();
    top().content += "Q\n";
}

void PdfDevice::transform(const Matrix &m)
{
    if (!invertible(m)) {
        // Nothing drawn under a degenerate transform shows.
        top().content += "0 0 0 0 re W n\n";
        return;
    }
    top().ctm = m.then(top().ctm);
    top().content += matrix_text(m) + "cm\n";
}

Matrix PdfDevice::ctm() const { return top().ctm.then(top().to_out); }

void PdfDevice::put_path(const DevicePath &path)
{
    std::string &s = top().content;
    for (const Geometry::Op &op : path.ops) {
        switch (op.kind) {
        case 'M':
            put_number(s, op.p[0]);
            put_number(s, op.p[1]);
            s += "m\n";
            break;
        case 'L':
            put_number(s, op.p[0]);
            put_number(s, op.p[1]);
            s += "l\n";
            break;
        case 'C':
            for (int i = 0; i < 6; ++i)
                put_number(s, op.p[i]);
            s += "c\n";
            break;
        case 'Z':
            s += "h\n";
            break;
        default:
            break;
        }
    }
}

void PdfDevice::clip(const DevicePath &path)
{
    if (path.ops.empty()) {
        top().content += "0 0 0 0 re W n\n";
        return;
    }
    put_path(path);
    top().content += path.nonzero ? "W n\n" : "W* n\n";
}

// A form whose content is the level's: its resources, bbox and group.
int PdfDevice::write_form(Level &level, const double bbox[4], const std::string &extra)
{
    std::string res[5];
    for (const auto &r : level.resources)
        res[r.first] += "/R" + std::to_string(r.second) + " " + ref(r.second) + " ";
    std::string d = "/Type /XObject /Subtype /Form /BBox [" + num(bbox[0]) + " " + num(bbox[1]) + " " + num(bbox[2]) +
        " " + num(bbox[3]) + "] /Resources <<";
    for (int i = 0; i < 5; ++i)
        if (!res[i].empty())
            d += "/" + std::string(kCategories[i]) + " <<" + res[i] + ">> ";
    d += ">> " + extra;
    return doc_.shared_stream(d, level.content, true);
}

void PdfDevice::fill(const DevicePath &path, const Paint &paint)
{
    double box[4];
    if (!path_box(path, box))
        return;
    if (paint.kind == Paint::Pattern && paint.mode == TileMode::None) {
        // The form drawn once, within the shape.
        auto *form = dynamic_cast<PdfForm *>(paint.form.get());
        if (form == nullptr || form->object == 0 || !invertible(paint.matrix))
            return;
        top().content += "q\n";
        put_path(path);
        top().content += path.nonzero ? "W n\n" : "W* n\n";
        top().content += matrix_text(paint.matrix) + "cm /R" + std::to_string(form->object) + " Do Q\n";
        use("XObject", form->object);
        return;
    }
    top().content += "q ";
    if (set_paint(paint, false, box)) {
        put_path(path);
        top().content += path.nonzero ? "f\n" : "f*\n";
    }
    top().content += "Q\n";
}

namespace {

// The line's width, join and miter limit as operators.
void put_line_style(std::string &s, const StrokeStyle &style)
{
    put_number(s, style.width);
    s += "w ";
    s += style.join == StrokeStyle::RoundJoin ? "1 j " : style.join == StrokeStyle::Bevel ? "2 j " : "0 j ";
    put_number(s, std::max(1.0, style.miter_limit));
    s += "M ";
}

void put_points(std::string &s, const std::vector<StrokePt> &pts, bool closed)
{
    put_number(s, pts.front().x);
    put_number(s, pts.front().y);
    s += "m\n";
    for (size_t i = 1; i < pts.size(); ++i) {
        put_number(s, pts[i].x);
        put_number(s, pts[i].y);
        s += "l\n";
    }
    if (closed)
        s += "h\n";
}

}  // namespace

void PdfDevice::stroke(const DevicePath &path, const StrokeStyle &style, const Paint &paint)
{
    if (!(style.width > 0))
        return;
    double box[4];
    if (!path_box(path, box))
        return;
    const double w = style.width;
    const double reach = w * std::max(1.5, style.miter_limit);
    box[0] -= reach;
    box[1] -= reach;
    box[2] += reach;
    box[3] += reach;
    std::string &s = top().content;
    if (stroke_needs_own_caps(style)) {
        // PDF has one cap for both ends of a figure and its dashes' ends,
        // and no triangle: the pieces are stroked with flat ends and each
        // cap filled on its own.
        const Matrix m = ctm();
        const double k = std::min(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
        std::vector<StrokePiece> pieces;
        if (!stroke_pieces(flatten_path(path, k > 0 ? 0.02 / k : 0.02), style, pieces)) {
            refuse("a stroke of too many dashes");
            return;
        }
        std::string cover;
        put_line_style(cover, style);
        cover += "0 J\n";
        for (const StrokePiece &pc : pieces)
            put_points(cover, pc.pts, pc.closed);
        cover += "S\n";
        const double half = w / 2;
        // Caps reach a little into their line, so that no seam shows
        // between them (half a point).
        const double back = std::min(half, k > 0 ? 0.5 / k : half);
        DevicePath start, end;
        for (const StrokePiece &pc : pieces) {
            piece_caps(pc, half, back, start, end);
            for (const DevicePath *cap : {&start, &end}) {
                if (cap->ops.empty())
                    continue;
                std::string one;
                std::swap(one, top().content);
                put_path(*cap);
                std::swap(one, top().content);
                cover += one + "f\n";
            }
        }
        if (paint.kind == Paint::Solid && paint.color.a >= 1) {
            // Opaque: what overlaps is painted over with the same colour.
            s += "q ";
            if (set_paint(paint, true, box) && set_paint(paint, false, box))
                s += cover;
            s += "Q\n";
            return;
        }
        // Otherwise the paint goes through the coverage as a soft mask,
        // laid once.
        Level mask;
        mask.content = "0 g 0 G\n" + cover;
        const int mf = write_form(mask, box, "/Group <</S /Transparency /CS /DeviceRGB>> ");
        if (mf == 0)
            return;
        const int g = doc_.ext_gstate("/SMask <</Type /Mask /S /Alpha /G " + ref(mf) + ">> ");
        const int form = paint_form(paint, box);
        if (form == 0)
            return;
        use("ExtGState", g);
        use("XObject", form);
        top().content += "q /R" + std::to_string(g) + " gs /R" + std::to_string(form) + " Do Q\n";
        return;
    }
    const StrokeStyle::Cap cap = style.start_cap;
    s += "q ";
    if (set_paint(paint, true, box)) {
        put_line_style(s, style);
        s += cap == StrokeStyle::Round ? "1 J " : cap == StrokeStyle::Square ? "2 J " : "0 J ";
        if (!style.dashes.empty()) {
            bool all_zero = true;
            s += "[";
            for (double d : style.dashes) {
                put_number(s, std::max(0.0, d));
                all_zero = all_zero && !(d > 0);
            }
            if (all_zero)
                s += "0.000001 ";
            s += "] ";
            put_number(s, style.dash_offset);
            s += "d\n";
        }
        put_path(path);
        s += "S\n";
    }
    s += "Q\n";
}

namespace {

// The area of a run, for gradients and masks: its origins, an em around.
void run_box(const GlyphRun &run, double box[4])
{
    const Matrix &g = run.glyph_matrix;
    const double em = std::hypot(g.a, g.b) + std::hypot(g.c, g.d);
    box[0] = box[1] = INFINITY;
    box[2] = box[3] = -INFINITY;
    for (const GlyphRun::Glyph &gl : run.glyphs) {
        box[0] = std::min(box[0], gl.x - em);
        box[1] = std::min(box[1], gl.y - em);
        box[2] = std::max(box[2], gl.x + em);
        box[3] = std::max(box[3], gl.y + em);
    }
}

// A run's glyph codes as TJ arrays: a line begun (Tm) where a glyph leaves
// the line of the one before, the others placed by adjustments; the arrays
// closed around the marked-content spans between them.
class TextArrays {
public:
    TextArrays(std::string &s, const Matrix &tm) : s_(s), tm_(tm), inverse_(inverse(tm)) { }

    void glyph(const GlyphRun::Glyph &gl, double width);
    // A span whose ActualText is `text` (UTF-16BE with its byte order mark).
    void begin_span(const std::u32string &text);
    void end_span()
    {
        close();
        s_ += "EMC\n";
    }
    void close()
    {
        if (in_array_)
            s_ += in_string_ ? ">] TJ\n" : "] TJ\n";
        in_array_ = in_string_ = false;
    }

private:
    std::string &s_;
    const Matrix tm_, inverse_;
    bool on_line_ = false, in_array_ = false, in_string_ = false;
    double line_u_ = 0, line_v_ = 0, pen_ = 0;  // the line's origin in text space, and the pen along it
};

void TextArrays::glyph(const GlyphRun::Glyph &gl, double width)
{
    double u = gl.x, v = gl.y;
    inverse_.apply(u, v);
    if (!on_line_ || std::fabs(v - line_v_) > 1e-4 || std::fabs(u - line_u_ - pen_) > 50) {
        close();
        Matrix at = tm_;
        at.e = gl.x;
        at.f = gl.y;
        s_ += matrix_text(at) + "Tm [";
        on_line_ = in_array_ = true;
        line_u_ = u;
        line_v_ = v;
        pen_ = 0;
    } else {
        if (!in_array_)
            s_ += '[';
        in_array_ = true;
        const double adjust = -(u - line_u_ - pen_) * 1000;
        if (std::fabs(adjust) > 0.05) {
            if (in_string_)
                s_ += "> ";
            in_string_ = false;
            put_number(s_, adjust);
            pen_ = u - line_u_;
        }
    }
    static const char hex[] = "0123456789ABCDEF";
    if (!in_string_)
        s_ += '<';
    in_string_ = true;
    const char code[4] = {hex[gl.index >> 12 & 15], hex[gl.index >> 8 & 15], hex[gl.index >> 4 & 15],
                          hex[gl.index & 15]};
    s_.append(code, 4);
    pen_ += width / 1000.0;
}

void TextArrays::begin_span(const std::u32string &text)
{
    close();
    static const char hex[] = "0123456789ABCDEF";
    auto unit = [this](unsigned u) {
        const char digits[4] = {hex[u >> 12 & 15], hex[u >> 8 & 15], hex[u >> 4 & 15], hex[u & 15]};
        s_.append(digits, 4);
    };
    s_ += "/Span <</ActualText <FEFF";
    for (char32_t c : text) {
        const unsigned u = static_cast<unsigned>(c);
        if (u >= 0x10000) {
            unit(0xD800 + ((u - 0x10000) >> 10));
            unit(0xDC00 + ((u - 0x10000) & 0x3FF));
        } else {
            unit(u);
        }
    }
    s_ += ">>> BDC\n";
}

}  // namespace

bool PdfDevice::cluster_fonts(PdfDocumentWriter::FontUse &font, const GlyphRun &run, size_t begin, size_t end,
                              std::vector<int> &fonts)
{
    std::fill(fonts.begin() + static_cast<std::ptrdiff_t>(begin), fonts.begin() + static_cast<std::ptrdiff_t>(end),
              font.object);
    const size_t cluster = run.glyphs[begin].cluster;
    const size_t n = end - begin;
    if (cluster == GlyphRun::kNoText || run.clusters[cluster].size() < n) {
        for (size_t k = begin; k < end; ++k)
            font.note_fonts_character(run.glyphs[k].index);
        return cluster == GlyphRun::kNoText;
    }
    // The first glyph stands for the characters the others leave.
    const std::u32string &text = run.clusters[cluster];
    for (size_t k = 0; k < n; ++k) {
        const std::u32string part = k == 0 ? text.substr(0, text.size() - n + 1) : text.substr(text.size() - n + k, 1);
        fonts[begin + k] = doc_.font_for_text(font, run.glyphs[begin + k].index, part);
        if (fonts[begin + k] == 0) {
            std::fill(fonts.begin() + static_cast<std::ptrdiff_t>(begin),
                      fonts.begin() + static_cast<std::ptrdiff_t>(end), font.object);
            return false;
        }
    }
    return true;
}

void PdfDevice::glyphs(const GlyphRun &run, const Paint &paint)
{
    if (run.font == nullptr || run.glyphs.empty() || !invertible(run.glyph_matrix))
        return;
    std::string why;
    PdfDocumentWriter::FontUse *font = doc_.font(*run.font, why);
    if (font == nullptr) {
        refuse(why);
        return;
    }
    if (font->object == 0)
        return;
    double box[4];
    run_box(run, box);
    std::string &s = top().content;
    s += "q ";
    if (!set_paint(paint, false, box)) {
        s += "Q\n";
        return;
    }
    if (run.bold_width > 0 && !set_paint(paint, true, box)) {
        s += "Q\n";
        return;
    }
    // The Type0 font that shows each glyph, and the clusters that are spans.
    std::vector<int> fonts(run.glyphs.size());
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t i = 0, end = 0; i < run.glyphs.size(); i = end) {
        const size_t cluster = run.glyphs[i].cluster;
        end = i + 1;
        while (cluster != GlyphRun::kNoText && end < run.glyphs.size() && run.glyphs[end].cluster == cluster)
            ++end;
        if (!cluster_fonts(*font, run, i, end, fonts))
            spans.emplace_back(i, end);
    }
    int shown = fonts[0];
    use("Font", shown);
    s += "BT /R" + std::to_string(shown) + " 1 Tf ";
    if (run.bold_width > 0) {
        put_number(s, run.bold_width);
        s += "w 1 j 2 Tr ";
    }
    // Text space: glyph space with y up.
    const Matrix &g = run.glyph_matrix;
    TextArrays arrays(s, Matrix {g.a, g.b, -g.c, -g.d, 0, 0});
    auto span = spans.begin();
    for (size_t k = 0; k < run.glyphs.size(); ++k) {
        if (span != spans.end() && span->first == k)
            arrays.begin_span(run.clusters[run.glyphs[k].cluster]);
        if (fonts[k] != shown) {
            shown = fonts[k];
            arrays.close();
            use("Font", shown);
            s += "/R" + std::to_string(shown) + " 1 Tf ";
        }
        arrays.glyph(run.glyphs[k], doc_.glyph_width(*font, *run.font, run.glyphs[k].index));
        if (span != spans.end() && span->second == k + 1) {
            arrays.end_span();
            ++span;
        }
    }
    arrays.close();
    s += "ET Q\n";
}

void PdfDevice::image(const std::shared_ptr<const DecodedImage> &image)
{
    if (!image || image->width <= 0 || image->height <= 0)
        return;
    const int object = doc_.image(image);
    if (object == 0)
        return;
    use("XObject", object);
    const double w = image->unit_width(), h = image->unit_height();
    top().content += "q " + matrix_text(Matrix {w, 0, 0, -h, 0, h}) + "cm /R" + std::to_string(object) + " Do Q\n";
}

void PdfDevice::begin_group()
{
    auto level = std::make_unique<Level>();
    level->to_out = ctm();
    // What the group can cover: its parent's extent, in the group's space.
    if (invertible(top().ctm))
        map_box(inverse(top().ctm), top().extent, level->extent);
    levels_.push_back(std::move(level));
}

void PdfDevice::end_group(double opacity, const Paint *mask)
{
    if (levels_.size() < 2 || top().form)
        return;
    std::unique_ptr<Level> group = std::move(levels_.back());
    levels_.pop_back();
    const double *bbox = group->extent;
    if (!(opacity > 0) || !(bbox[0] < bbox[2] && bbox[1] < bbox[3]))
        return;
    const int form = write_form(*group, bbox, "/Group <</S /Transparency /CS /DeviceRGB>> ");
    if (form == 0)
        return;
    std::string gs;
    if (opacity < 1)
        gs += "/CA " + num(opacity) + " /ca " + num(opacity) + " ";
    if (mask != nullptr) {
        // The mask's alpha: a group that paints the mask over the extent,
        // in the same space as the group's.
        const int mf = paint_form(*mask, bbox);
        if (mf == 0)
            return;
        gs += "/SMask <</Type /Mask /S /Alpha /G " + ref(mf) + ">> ";
    }
    std::string &s = top().content;
    s += "q ";
    if (!gs.empty()) {
        const int g = doc_.ext_gstate(gs);
        use("ExtGState", g);
        s += "/R" + std::to_string(g) + " gs ";
    }
    use("XObject", form);
    s += "/R" + std::to_string(form) + " Do Q\n";
}

void PdfDevice::begin_form(const double bounds[4])
{
    auto level = std::make_unique<Level>();
    level->to_out = ctm();
    level->form = true;
    std::copy(bounds, bounds + 4, level->bounds);
    level->extent[0] = bounds[0];
    level->extent[1] = bounds[1];
    level->extent[2] = bounds[0] + bounds[2];
    level->extent[3] = bounds[1] + bounds[3];
    levels_.push_back(std::move(level));
}

std::shared_ptr<DeviceForm> PdfDevice::end_form()
{
    auto form = std::make_shared<PdfForm>();
    if (levels_.size() < 2 || !top().form)
        return form;
    std::unique_ptr<Level> level = std::move(levels_.back());
    levels_.pop_back();
    const double *b = level->bounds;
    if (!(b[2] >= 0 && b[3] >= 0 && std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) &&
          std::isfinite(b[3])))
        return form;
    const double bbox[4] = {b[0], b[1], b[0] + b[2], b[1] + b[3]};
    form->object = write_form(*level, bbox, "");
    return form;
}

bool PdfDevice::finish_page(std::string &error)
{
    if (levels_.size() != 1) {
        error = "unbalanced groups or forms on the page";
        return false;
    }
    pdfw_context *ctx = doc_.context();
    pdfw_begin_page(ctx, static_cast<float>(width_ * 0.75), static_cast<float>(height_ * 0.75), 0);
    Level &page = top();
    while (!page.saved.empty())
        restore();
    pdfw_write_page_content(ctx, page.content.data(), page.content.size());
    std::string res[5];
    for (const auto &r : page.resources)
        res[r.first] += "/R" + std::to_string(r.second) + " " + ref(r.second) + " ";
    std::string entries;
    for (int i = 0; i < 5; ++i)
        if (!res[i].empty())
            entries += "/" + std::string(kCategories[i]) + " <<" + res[i] + ">> ";
    if (!entries.empty())
        pdfw_add_page_resources(ctx, entries.data(), entries.size());
    pdfw_end_page(ctx);
    if (!doc_.failure().empty()) {
        error = doc_.failure();
        return false;
    }
    return true;
}

}  // namespace rendak

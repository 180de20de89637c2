// pdf_device.cpp - PdfDevice, the drawing device that writes PDF content through the
// project's PDF writer: its levels, paths and clips, strokes, images,
// groups and forms (its text in pdf_text.cpp, its paints in pdf_paint.cpp).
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
    // 72/96 turns XPS units into PDF points.
    const double k = 72.0 / 96.0;
    // Flips y: XPS y = 0 lands at the page's top in points, so a page 1056 units high maps y = 0
    // to 792 and y = 1056 to 0.
    page->base = Matrix {k, 0, 0, -k, 0, height * k};
    // to_out keeps y down and only scales, as ctm() promises for the output.
    page->to_out = Matrix {k, 0, 0, k, 0, 0};
    // The page content opens with this cm, so every later operator works in XPS units.
    page->content = matrix_text(page->base) + "cm\n";
    page->extent[2] = width;
    page->extent[3] = height;
    levels_.push_back(std::move(page));
}

PdfDevice::~PdfDevice() = default;

void PdfDevice::refuse(const std::string &what)
{
    // Only the first refusal is kept; later ones do not overwrite it.
    if (unhandled_.empty())
        unhandled_ = what;
}

void PdfDevice::use(const char *category, int object)
{
    // The category's index in kCategories is what write_form and finish_page group by; a name not
    // in the table records nothing, and the set drops repeats.
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(kCategories[i], category) == 0)
            top().resources.insert({i, object});
}

namespace {

// The page's content is set aside in pieces of about this size: one string
// that grew to the whole content would be held twice while it grows, and a
// piece this small is taken from memory the page's markup gave back.
constexpr size_t kContentPiece = 32 * 1024;

}  // namespace

void PdfDevice::save()
{
    // Each element of the page begins with a save: its content so far is
    // whole operators.
    if (levels_.size() == 1 && top().content.size() >= kContentPiece) {
        content_aside_.emplace_back(top().content);
        top().content.clear();
    }
    // The saved matrices track q and Q one for one, so restore() can bring back the user space.
    top().saved.push_back(top().ctm);
    top().content += "q\n";
}

void PdfDevice::restore()
{
    // A restore with no matching save is ignored, so the content never has more Q than q.
    if (top().saved.empty())
        return;
    top().ctm = top().saved.back();
    top().saved.pop_back();
    top().content += "Q\n";
}

void PdfDevice::transform(const Matrix &m)
{
    // A singular cm is replaced by a clip to an empty rectangle; the ctm is left as it was and the
    // clip lasts until the enclosing restore.
    if (!invertible(m)) {
        // Nothing drawn under a degenerate transform shows.
        top().content += "0 0 0 0 re W n\n";
        return;
    }
    // The new user space maps through m into the old one, as the cm written next does.
    top().ctm = m.then(top().ctm);
    top().content += matrix_text(m) + "cm\n";
}

Matrix PdfDevice::ctm() const { return top().ctm.then(top().to_out); }

void PdfDevice::put_path(const DevicePath &path)
{
    std::string &s = top().content;
    // Coordinates are written in the current user space; an op of any other kind is skipped.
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
    // An empty clip path clips everything away rather than writing a clip with no path.
    if (path.ops.empty()) {
        top().content += "0 0 0 0 re W n\n";
        return;
    }
    put_path(path);
    // The path's fill rule picks the nonzero or even-odd clip operator.
    top().content += path.nonzero ? "W n\n" : "W* n\n";
}

// A form whose content is the level's: its resources, bbox and group.
int PdfDevice::write_form(Level &level, const double bbox[4], const std::string &extra)
{
    std::string res[5];
    // Every resource is named /R followed by its object number, the same name the content
    // operators use.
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
    // A path with no points draws nothing.
    if (!path_box(path, box))
        return;
    // An untiled pattern is drawn as its form XObject clipped to the path, not as a PDF pattern.
    if (paint.kind == Paint::Pattern && paint.mode == TileMode::None) {
        // The form drawn once, within the shape.
        auto *form = dynamic_cast<PdfForm *>(paint.form.get());
        // A form whose object is 0 was never written (see end_form), and a singular matrix shows
        // nothing.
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
    // The second argument selects fill (false) or stroke (true); when set_paint fails, nothing is
    // painted, but q and Q still pair up.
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
    // The miter limit is written as at least 1.
    put_number(s, std::max(1.0, style.miter_limit));
    s += "M ";
}

void put_points(std::string &s, const std::vector<StrokePt> &pts, bool closed)
{
    // Expects at least one point.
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
    // The paint's box grows by the width times the larger of 1.5 and the miter limit: width 2 with
    // miter limit 10 adds 20 on every side.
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
        // k is the smaller scale from user space to points, so a tolerance of 0.02 / k user units
        // is about 0.02 points; at k = 0.75 that is about 0.027.
        const double k = std::min(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
        std::vector<StrokePiece> pieces;
        if (!stroke_pieces(flatten_path(path, k > 0 ? 0.02 / k : 0.02), style, pieces)) {
            refuse("a stroke of too many dashes");
            return;
        }
        // The coverage is built in its own string, so it can be laid directly or used as a mask.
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
                // Swapping the strings makes put_path write the cap into `one`; the second swap
                // puts the level's content back untouched.
                std::swap(one, top().content);
                put_path(*cap);
                std::swap(one, top().content);
                cover += one + "f\n";
            }
        }
        if (paint.kind == Paint::Solid && paint.color.a >= 1) {
            // Opaque: what overlaps is painted over with the same colour.
            s += "q ";
            // Both the stroke and the fill colour are set, because the pieces are stroked and the
            // caps filled.
            if (set_paint(paint, true, box) && set_paint(paint, false, box))
                s += cover;
            s += "Q\n";
            return;
        }
        // Otherwise the paint goes through the coverage as a soft mask,
        // laid once.
        Level mask;
        // Black drawn into an alpha mask gives full alpha wherever the coverage reaches, however
        // often pieces and caps overlap, so a translucent paint is applied only once.
        mask.content = "0 g 0 G\n" + cover;
        const int mf = write_form(mask, box, "/Group <</S /Transparency /CS /DeviceRGB>> ");
        if (mf == 0)
            return;
        const int g = doc_.ext_gstate("/SMask <</Type /Mask /S /Alpha /G " + ref(mf) + ">> ");
        // paint_form gives a form that paints the paint over the box; the mask limits it to the
        // coverage.
        const int form = paint_form(paint, box);
        if (form == 0)
            return;
        use("ExtGState", g);
        use("XObject", form);
        top().content += "q /R" + std::to_string(g) + " gs /R" + std::to_string(form) + " Do Q\n";
        return;
    }
    // In this branch one cap serves both ends and every dash.
    const StrokeStyle::Cap cap = style.start_cap;
    s += "q ";
    if (set_paint(paint, true, box)) {
        put_line_style(s, style);
        s += cap == StrokeStyle::Round ? "1 J " : cap == StrokeStyle::Square ? "2 J " : "0 J ";
        if (!style.dashes.empty()) {
            bool all_zero = true;
            s += "[";
            for (double d : style.dashes) {
                // Negative dash lengths become 0; if all are zero, a tiny extra entry keeps the
                // array from being all zeros.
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

void PdfDevice::image(const std::shared_ptr<const DecodedImage> &image)
{
    // An image with no pixels draws nothing.
    if (!image || image->width <= 0 || image->height <= 0)
        return;
    // An object number of 0 means the writer made no image.
    const int object = doc_.image(image);
    if (object == 0)
        return;
    use("XObject", object);
    const double w = image->unit_width(), h = image->unit_height();
    // PDF draws an image over the unit square with row 0 at the top; this matrix sends y = 1 to 0
    // and y = 0 to h, so w = 100, h = 50 puts the top row at y = 0 and the image over (0, 0, 100,
    // 50).
    top().content += "q " + matrix_text(Matrix {w, 0, 0, -h, 0, h}) + "cm /R" + std::to_string(object) + " Do Q\n";
}

void PdfDevice::begin_group(const double *)
{
    auto level = std::make_unique<Level>();
    // The group's initial space is the parent's current user space, and its extent comes from the
    // parent, not from `bounds`.
    level->to_out = ctm();
    // What the group can cover: its parent's extent, in the group's space.
    if (invertible(top().ctm))
        map_box(inverse(top().ctm), top().extent, level->extent);
    levels_.push_back(std::move(level));
}

void PdfDevice::end_group(double opacity, const Paint *mask)
{
    // An end_group that would close the page or a form is ignored.
    if (levels_.size() < 2 || top().form)
        return;
    std::unique_ptr<Level> group = std::move(levels_.back());
    levels_.pop_back();
    const double *bbox = group->extent;
    // The level is already popped, so a group with no opacity or an empty extent is dropped while
    // nesting stays balanced.
    if (!(opacity > 0) || !(bbox[0] < bbox[2] && bbox[1] < bbox[3]))
        return;
    const int form = write_form(*group, bbox, "/Group <</S /Transparency /CS /DeviceRGB>> ");
    if (form == 0)
        return;
    std::string gs;
    // The opacity applies to both stroking and filling.
    if (opacity < 1)
        gs += "/CA " + num(opacity) + " /ca " + num(opacity) + " ";
    if (mask != nullptr) {
        // The mask's alpha: a group that paints the mask over the extent,
        // in the same space as the group's.
        const int mf = paint_form(*mask, bbox);
        // If the mask form cannot be made, the whole group is dropped.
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
    // (x, y, w, h) becomes corners: bounds (10, 20, 30, 40) give the extent (10, 20, 40, 60).
    level->extent[0] = bounds[0];
    level->extent[1] = bounds[1];
    level->extent[2] = bounds[0] + bounds[2];
    level->extent[3] = bounds[1] + bounds[3];
    levels_.push_back(std::move(level));
}

std::shared_ptr<DeviceForm> PdfDevice::end_form()
{
    auto form = std::make_shared<PdfForm>();
    // A mismatched end_form returns a form with object 0, which fill() then skips.
    if (levels_.size() < 2 || !top().form)
        return form;
    std::unique_ptr<Level> level = std::move(levels_.back());
    levels_.pop_back();
    const double *b = level->bounds;
    // A negative or non-finite size leaves the form unwritten, with object 0.
    if (!(b[2] >= 0 && b[3] >= 0 && std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) &&
          std::isfinite(b[3])))
        return form;
    const double bbox[4] = {b[0], b[1], b[0] + b[2], b[1] + b[3]};
    form->object = write_form(*level, bbox, "");
    return form;
}

bool PdfDevice::finish_page(std::string &error)
{
    // Only the page level may remain open.
    if (levels_.size() != 1) {
        error = "unbalanced groups or forms on the page";
        return false;
    }
    pdfw_context *ctx = doc_.context();
    // 0.75 turns XPS units into points for the page size.
    pdfw_begin_page(ctx, static_cast<float>(width_ * 0.75), static_cast<float>(height_ * 0.75), 0);
    Level &page = top();
    // Closes every q still open, so the page's content is balanced.
    while (!page.saved.empty())
        restore();
    // The set-aside pieces come first, in order, followed by the rest; the swap also frees their
    // memory.
    for (const std::string &piece : content_aside_)
        pdfw_write_page_content(ctx, piece.data(), piece.size());
    std::vector<std::string>().swap(content_aside_);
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
    // Any failure the document writer recorded fails the page.
    if (!doc_.failure().empty()) {
        error = doc_.failure();
        return false;
    }
    return true;
}

}  // namespace rendak

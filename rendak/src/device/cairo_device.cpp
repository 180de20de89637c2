// cairo_device.cpp - CairoDevice, the drawing device on a cairo context over
// an image surface; its paints and tiles are in cairo_tiles.cpp, its paths'
// whole pixels and limits in cairo_paths.cpp, its images in
// cairo_images.cpp, its groups in cairo_groups.cpp.
#include "cairo_device.h"
#include "cairo_form.h"
#include "graphics/stroke_outline.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace rendak {

namespace {

// Only the address of this key matters; it names the font face's user data slot.
const cairo_user_data_key_t kFaceKey = {};

}  // namespace

namespace {

// Called by cairo when the font face is destroyed; it deletes the heap-allocated shared_ptr and
// releases its hold on the font's data.
void release_face_holder(void *p) { delete static_cast<std::shared_ptr<void> *>(p); }

}  // namespace

// ---- the device ----

CairoDevice::CairoDevice(cairo_t *cr)
{
    cairo_matrix_t id;
    cairo_matrix_init_identity(&id);
    // The page level has no recording, and its identity `outer` and `to_rec` make ctm() return
    // cairo's own matrix; the extra reference is the one the destructor's cairo_destroy releases.
    stack_.push_back(Level {cairo_reference(cr), nullptr, id, id});
    cairo_font_options_t *fo = cairo_font_options_create();
    // Hinting of outlines and metrics is turned off, so glyphs land exactly at the positions the
    // run gives.
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);
}

CairoDevice::~CairoDevice()
{
    // Each level's context and form recording is released, top level first, then every cached
    // image surface.
    while (!stack_.empty()) {
        cairo_destroy(stack_.back().cr);
        cairo_surface_destroy(stack_.back().surface);
        stack_.pop_back();
    }
    for (auto &i : images_)
        cairo_surface_destroy(i.second);
}

// save() and restore() act on the top level's context only, so a pair must stay within one form or
// the page.
void CairoDevice::save() { cairo_save(cr()); }

void CairoDevice::restore() { cairo_restore(cr()); }

void CairoDevice::transform(const Matrix &m)
{
    // The matrix is not passed to cairo here. Instead an empty clip hides everything drawn until
    // the matching restore().
    if (!invertible(m)) {
        // Nothing drawn under a degenerate transform shows: clip it all away.
        cairo_new_path(cr());
        cairo_rectangle(cr(), 0, 0, 0, 0);
        cairo_clip(cr());
        return;
    }
    cairo_matrix_t c = to_cairo(m);
    cairo_transform(cr(), &c);
}

Matrix CairoDevice::ctm() const
{
    cairo_matrix_t m;
    cairo_get_matrix(cr(), &m);
    cairo_matrix_t out;
    // Inside a form, cairo's matrix maps into the recording and `outer` maps the recording to the
    // output's pixels, so the product maps user space to output pixels.
    cairo_matrix_multiply(&out, &m, &stack_.back().outer);
    return from_cairo(out);
}

void CairoDevice::fill(const DevicePath &path, const Paint &paint)
{
    if (!drawable(path, nullptr, 0))
        return;
    cairo_t *c = cr();
    // Paints other than a solid colour fill whole pixels, as described at on_pixels().
    const bool whole = paint.kind != Paint::Solid;
    set_path(path, whole);
    cairo_pattern_t *p = nullptr;
    if (tiled(paint)) {
        double area[4];
        // When no part of the filled area shows, the path is dropped and nothing is drawn.
        if (!drawn_area(c, false, area)) {
            cairo_new_path(c);
            return;
        }
        p = tiles(paint, area);
        if (p != nullptr)
            set_path(path, whole);
    }
    // Used when the paint is not tiled, or when tiles() gave null because the tiling is too large.
    if (p == nullptr)
        p = pattern(paint);
    cairo_set_source(c, p);
    cairo_fill(c);
    cairo_pattern_destroy(p);
    note(cairo_status(c));
}

namespace {

cairo_line_cap_t cairo_cap(StrokeStyle::Cap cap)
{
    // Any other cap, a triangle included, maps to butt; the device draws those caps itself.
    return cap == StrokeStyle::Round ? CAIRO_LINE_CAP_ROUND
        : cap == StrokeStyle::Square ? CAIRO_LINE_CAP_SQUARE
                                     : CAIRO_LINE_CAP_BUTT;
}

}  // namespace

void CairoDevice::stroke(const DevicePath &path, const StrokeStyle &style, const Paint &paint)
{
    cairo_t *c = cr();
    double width = style.width;
    const Matrix m = ctm();
    // k is the ctm's smallest column length, the scale in the thinnest direction. Example: x
    // scaled by 2 and y by 0.5 give k = 0.5; a width of 0.1 spans 0.05 pixels, so it becomes 0.4.
    const double k = std::min(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
    if (width >= 0) {
        // At least a fifth of a pixel across, whichever way the stroke runs.
        if (k > 0 && width * k < 0.2)
            width = 0.2 / k;
    }
    // A negative or NaN width, or a path that is not to be drawn, ends the call here.
    if (!(width > 0) || !drawable(path, &style, width))
        return;
    const bool dashed = !style.dashes.empty();
    // cairo gives every end of a stroke the same cap, and has no triangle:
    // other caps are drawn here.
    const bool own_caps = stroke_needs_own_caps(style);
    set_path(path);
    cairo_set_line_width(c, width);
    cairo_set_line_join(c,
                        style.join == StrokeStyle::RoundJoin   ? CAIRO_LINE_JOIN_ROUND
                            : style.join == StrokeStyle::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                               : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(c, std::max(1.0, style.miter_limit));
    cairo_pattern_t *p = nullptr;
    if (tiled(paint)) {
        // Square caps reach as far as any cap does.
        cairo_set_line_cap(c, CAIRO_LINE_CAP_SQUARE);
        double area[4];
        if (!drawn_area(c, true, area)) {
            cairo_new_path(c);
            return;
        }
        p = tiles(paint, area);
        set_path(path);
    }
    if (p == nullptr)
        p = pattern(paint);
    std::vector<StrokePiece> pieces;
    bool drawn = false;
    // Flattened to 0.1 pixel in user units. When stroke_pieces() fails, the plain cairo stroke
    // below is used.
    if (own_caps && stroke_pieces(flatten_path(path, k > 0 ? 0.1 / k : 0.1), style, pieces)) {
        // The stroke's coverage, lines and caps together, then the paint
        // through it (a paint with transparency is laid once).  The layer
        // covers the stroke's extent only (square caps reach as far as any
        // cap does).
        double ex0, ey0, ex1, ey1;
        cairo_set_line_cap(c, CAIRO_LINE_CAP_SQUARE);
        cairo_stroke_extents(c, &ex0, &ey0, &ex1, &ey1);
        cairo_save(c);
        cairo_new_path(c);
        // The clip is the stroke extents widened by one width on every side, so the alpha group
        // stays only as large as the stroke.
        cairo_rectangle(c, ex0 - width, ey0 - width, ex1 - ex0 + 2 * width, ey1 - ey0 + 2 * width);
        cairo_clip(c);
        // Opaque coverage in an alpha-only group: where lines and caps overlap, the coverage is
        // still 1, so the paint is laid once.
        cairo_push_group_with_content(c, CAIRO_CONTENT_ALPHA);
        cairo_set_source_rgba(c, 0, 0, 0, 1);
        cairo_set_dash(c, nullptr, 0, 0);
        // Dashing is turned off and caps are butt: the pieces are stroked as they are, and their
        // caps are filled separately below.
        cairo_set_line_cap(c, CAIRO_LINE_CAP_BUTT);
        cairo_new_path(c);
        for (const StrokePiece &pc : pieces) {
            cairo_move_to(c, pc.pts.front().x, pc.pts.front().y);
            for (size_t i = 1; i < pc.pts.size(); ++i)
                cairo_line_to(c, pc.pts[i].x, pc.pts[i].y);
            if (pc.closed)
                cairo_close_path(c);
        }
        cairo_stroke(c);
        const double half = width / 2;
        // Example: a width of 10 user units at k = 1 gives half = 5 and back = 1.5.
        const double back = std::min(half, k > 0 ? 1.5 / k : half);
        // Winding rule, so self-overlapping cap outlines fill completely.
        cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
        DevicePath start, end;
        for (const StrokePiece &pc : pieces) {
            piece_caps(pc, half, back, start, end);
            append_path(c, start);
            cairo_fill(c);
            append_path(c, end);
            cairo_fill(c);
        }
        // The coverage group becomes a mask for the paint; the restore then removes the clip.
        cairo_pattern_t *coverage = cairo_pop_group(c);
        cairo_set_source(c, p);
        cairo_mask(c, coverage);
        cairo_pattern_destroy(coverage);
        cairo_restore(c);
        drawn = true;
    }
    if (!drawn) {
        cairo_set_source(c, p);
        // cairo uses one cap for every end: the dash cap when dashed, otherwise the start cap.
        cairo_set_line_cap(c, cairo_cap(dashed ? style.dash_cap : style.start_cap));
        if (dashed)
            cairo_set_dash(c, style.dashes.data(), static_cast<int>(style.dashes.size()), style.dash_offset);
        else
            cairo_set_dash(c, nullptr, 0, 0);
        cairo_stroke(c);
        // The dash is reset because it stays on the context for later strokes.
        cairo_set_dash(c, nullptr, 0, 0);
    }
    cairo_new_path(c);
    cairo_pattern_destroy(p);
    note(cairo_status(c));
}

void CairoDevice::glyphs(const GlyphRun &run, const Paint &paint)
{
    // Nothing is drawn without a font or glyphs, under a singular glyph matrix, or after a
    // failure.
    if (run.font == nullptr || run.glyphs.empty() || !invertible(run.glyph_matrix) || !failure_.empty())
        return;
    cairo_t *c = cr();
    // The cairo face is cached in the font's device_data, made on first use and reused after that.
    cairo_font_face_t *face = static_cast<cairo_font_face_t *>(run.font->device_data.get());
    if (face == nullptr) {
        // Outlines only (never the font's bitmap strikes), unhinted: XPS
        // gives every glyph's position.
        face = cairo_ft_font_face_create_for_ft_face(run.font->face(), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
        // The face keeps a hold on the font's data for as long as cairo keeps the face, even after
        // device_data releases its reference.
        cairo_font_face_set_user_data(face, &kFaceKey, new std::shared_ptr<void>(run.font->holding()),
                                      release_face_holder);
        run.font->device_data =
            std::shared_ptr<void>(face, [](void *f) { cairo_font_face_destroy(static_cast<cairo_font_face_t *>(f)); });
    }
    std::vector<cairo_glyph_t> gl;
    gl.reserve(run.glyphs.size());
    for (const GlyphRun::Glyph &g : run.glyphs)
        gl.push_back(cairo_glyph_t {g.index, g.x, g.y});
    cairo_save(c);
    cairo_set_font_face(c, face);
    Matrix fm = run.glyph_matrix;
    // Translation is cleared because each glyph carries its own x and y; the font matrix keeps
    // only scale, rotation and skew.
    fm.e = fm.f = 0;
    cairo_matrix_t cm = to_cairo(fm);
    cairo_set_font_matrix(c, &cm);
    cairo_pattern_t *p = nullptr;
    if (tiled(paint)) {
        cairo_new_path(c);
        cairo_glyph_path(c, gl.data(), static_cast<int>(gl.size()));
        double area[4];
        const bool shows = drawn_area(c, false, area);
        cairo_new_path(c);
        if (!shows) {
            cairo_restore(c);
            return;
        }
        p = tiles(paint, area);
    }
    if (p == nullptr)
        p = pattern(paint);
    cairo_set_source(c, p);
    // Synthetic bold fills the outlines, then strokes them bold_width wide with round joins,
    // thickening each edge by half that width.
    if (run.bold_width > 0) {
        cairo_new_path(c);
        cairo_glyph_path(c, gl.data(), static_cast<int>(gl.size()));
        cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
        cairo_fill_preserve(c);
        cairo_set_line_width(c, run.bold_width);
        cairo_set_line_join(c, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(c);
    } else {
        cairo_show_glyphs(c, gl.data(), static_cast<int>(gl.size()));
    }
    cairo_restore(c);
    cairo_pattern_destroy(p);
    note(cairo_status(c));
}

void CairoDevice::begin_form(const double[4])
{
    const Matrix m = ctm();
    cairo_matrix_t to_rec;
    // The recording is in pixels: cairo draws a recording used as a source
    // at one pixel per unit.
    double k = std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
    // k is the ctm's larger scale, clamped to the range 1/64 to 64: a form drawn at scale 3 is
    // recorded at 3 units per form unit.
    k = std::min(std::max(k, 1.0 / 64), 64.0);
    cairo_matrix_init_scale(&to_rec, k, k);
    // The recording is unbounded; the `bounds` argument is not used.
    cairo_surface_t *rec = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t *c = cairo_create(rec);
    cairo_font_options_t *fo = cairo_font_options_create();
    cairo_get_font_options(cr(), fo);
    cairo_set_font_options(c, fo);
    cairo_font_options_destroy(fo);
    cairo_set_matrix(c, &to_rec);
    cairo_matrix_t from_rec = to_rec, outer = to_cairo(m), combined;
    cairo_matrix_invert(&from_rec);
    // `combined` maps the recording back to the output's pixels and becomes the new level's
    // `outer`.
    cairo_matrix_multiply(&combined, &from_rec, &outer);
    stack_.push_back(Level {c, rec, combined, to_rec});
}

std::shared_ptr<DeviceForm> CairoDevice::end_form()
{
    auto form = std::make_shared<CairoForm>();
    // With only the page level open, an empty form is returned.
    if (stack_.size() < 2)
        return form;
    Level level = stack_.back();
    stack_.pop_back();
    const cairo_status_t status = cairo_status(level.cr);
    cairo_destroy(level.cr);
    // The recording's reference moves to the form; only the context is destroyed.
    form->surface = level.surface;
    form->to_rec = level.to_rec;
    note(status);
    return form;
}

std::string CairoDevice::status() const
{
    // The first noted failure wins; otherwise the first level whose context is in error, starting
    // from the page. An empty string means no error.
    if (!failure_.empty())
        return failure_;
    for (const Level &l : stack_)
        if (cairo_status(l.cr) != CAIRO_STATUS_SUCCESS)
            return cairo_status_to_string(cairo_status(l.cr));
    return std::string();
}

}  // namespace rendak

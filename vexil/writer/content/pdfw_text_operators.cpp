// Text objects and the text state of a page's content stream: BT/ET, font
// selection, the text-state operators (each written only when its value
// changes, leading and spacing just before the first string of a text
// object), the show operators with their decorations, and string widths.

#include "pdfw_content.h"

#include <math.h>
#include <string.h>

#include "pdfw_document.h"
#include "pdfw_fonts.h"
#include "pdfw_truetype.h"

namespace {

constexpr int kProcSetText = 8;

inline int level_of(const pdfw_context *ctx)
{
    int level = ctx->save_level;
    return level >= 0 && level < PDFW_SAVE_LEVELS ? level : 0;
}

inline pdfw_text_state &tstate(pdfw_context *ctx) { return ctx->tstate[level_of(ctx)]; }

inline bool finite(float v) { return isfinite(v) != 0; }

inline double d(float v) { return static_cast<double>(v); }

inline bool document_scope(const pdfw_context *ctx)
{
    return pdfw_current_scope(ctx) & (PDFW_SCOPE_DOCUMENT | PDFW_SCOPE_OBJECT);
}

// What a text-state setter may do now.
enum class Where {
    Write,  // a content stream is open outside a path: write the operator
    Store,  // document scope (no stream): the value is only stored
    Refuse  // inside a path, or a page with no open stream: neither
};

// Operators go only into an open content stream and never between the
// operators of a path.  Outside a page (document scope) the text state is
// only stored: the next page starts from a reset state.  Elsewhere a stored
// value that was not written would make later "only when changed" checks
// compare with a value the reader never saw, so nothing changes.
Where where(pdfw_context *ctx, const char *what)
{
    if (pdfw_content_writable(ctx, what))
        return Where::Write;  // a stream is open outside a path
    if (pdfw_get_content_state(ctx) == PDFW_CONTENT_CLOSED) {
        if (document_scope(ctx))
            return Where::Store;
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "%s without an open content stream", what);
    }
    return Where::Refuse;  // inside a path: reported by the check above
}

bool check_finite(pdfw_context *ctx, const char *what, float value)
{
    if (finite(value))
        return true;
    pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s is not a number", what);
    return false;
}

void write_matrix(pdfw_context *ctx)
{
    const float *m = tstate(ctx).matrix;
    pdfw_printf(ctx, "%f %f %f %f %f %f Tm ", d(m[0]), d(m[1]), d(m[2]), d(m[3]), d(m[4]), d(m[5]));
    // A Tm also sets the reader's line matrix: its x is where "'" returns to.
    ctx->text_line_x = m[4];
    ctx->text_matrix_synced = 1;
}

// Leading, word spacing and character spacing, once per text object and
// again after they change.
void write_pending_state(pdfw_context *ctx)
{
    if (ctx->text_state_written)
        return;
    const pdfw_text_state &t = tstate(ctx);
    pdfw_printf(ctx, "%f TL ", d(t.leading));
    if (t.word_spacing != 0)
        pdfw_printf(ctx, "%f Tw ", d(t.word_spacing));
    if (t.char_spacing != 0)
        pdfw_printf(ctx, "%f Tc ", d(t.char_spacing));
    ctx->text_state_written = 1;
}

// The selected font's record, or null when none is selected (or the handle
// no longer names an entry of the table).
const pdfw_font *selected_font(pdfw_context *ctx) { return pdfw_font_at(ctx, tstate(ctx).font); }

size_t text_length(const char *text, int length) { return length > 0 ? static_cast<size_t>(length) : strlen(text); }

void draw_decorations(pdfw_context *ctx, const char *text, int length)
{
    if (!ctx->underline && !ctx->overline && !ctx->strikeout)
        return;
    const pdfw_text_state &t = tstate(ctx);
    float x = t.matrix[4], y = t.matrix[5];
    if (ctx->underline)
        pdfw_draw_underline(ctx, text, length, x, y);
    if (ctx->overline)
        pdfw_draw_overline(ctx, text, length, x, y);
    if (ctx->strikeout)
        pdfw_draw_strikeout(ctx, text, length, x, y);
}

// After a string: a clipping rendering mode ends the text object (the clip
// takes effect at "ET"), and the position moves on by the string's width.
void after_string(pdfw_context *ctx, const char *text, size_t length)
{
    pdfw_text_state &t = tstate(ctx);
    if (t.rendering >= 4)
        pdfw_end_text(ctx);
    float width = pdfw_measure_string(ctx, text, static_cast<int>(length), t.font, t.font_size);
    tstate(ctx).matrix[4] += width;
}

// The string operand of a text: the text's bytes, or for a CJK font written
// as a subset the codes of its characters (which records them for the
// subset).
void write_shown_string(pdfw_context *ctx, const char *text, size_t length)
{
    int font = tstate(ctx).font;
    std::string codes;
    double advance = 0;
    size_t characters = 0, spaces = 0;
    if (pdfw_font_is_cid_subset(pdfw_font_at(ctx, font)) &&
        pdfw_cjk_text(ctx, font, text, length, &codes, &advance, &characters, &spaces)) {
        pdfw_write_literal_string(ctx, codes.data(), codes.size());
        return;
    }
    pdfw_write_literal_string(ctx, text, length);
}

// One decoration: a stroked line from (x, y1) to (x + width, y1) under its
// own save level.
enum class Decoration { Under, Over, Through };

void draw_decoration(pdfw_context *ctx, Decoration kind, const char *text, int length, float x, float y)
{
    if (!pdfw_live(ctx) || !text)
        return;
    const pdfw_text_state &t = tstate(ctx);
    const pdfw_font *font = pdfw_font_at(ctx, t.font);
    if (!font || font->encoding_index == PDFW_ENC_CID)
        return;
    float width = pdfw_measure_string(ctx, text, length, t.font, t.font_size);
    if (width == 0 || !finite(width))
        return;
    double m = fabs(d(t.matrix[0])) > fabs(d(t.matrix[3])) ? fabs(d(t.matrix[0])) : fabs(d(t.matrix[3]));
    double s = d(t.font_size);
    double h = d(t.horiz_scaling);
    double line_width = fabs(font->underline_thickness * s * h * m * 0.001);
    double offset = (font->underline_position * s * 0.001 + d(t.rise)) * fabs(h) * m;
    double y1 = y;
    switch (kind) {
    case Decoration::Under:
        y1 = y + offset;
        break;
    case Decoration::Over:
        y1 = y + font->ascent * s * 0.001 - offset;
        break;
    case Decoration::Through:
        y1 = y + font->ascent * s * 0.001 * 0.5 + offset;
        break;
    }
    int level = ctx->save_level;
    pdfw_save(ctx);
    if (ctx->save_level != level + 1)
        return;  // no level left to draw under: the line would change the page's line style
    pdfw_set_line_width(ctx, static_cast<float>(line_width));
    pdfw_set_line_cap(ctx, 0);
    pdfw_set_dash(ctx, 0, 0);
    pdfw_move_to(ctx, x, static_cast<float>(y1));
    pdfw_line_to(ctx, x + width, static_cast<float>(y1));
    pdfw_stroke(ctx);
    pdfw_restore(ctx);
}

void text_reset(pdfw_context *ctx) { pdfw_reset_text_state(ctx); }

}  // namespace

// ---- internal ----------------------------------------------------------------

int pdfw_begin_text(pdfw_context *ctx, int write_tm)
{
    if (!pdfw_live(ctx))
        return 0;
    if (pdfw_get_content_state(ctx) != PDFW_CONTENT_PAGE && pdfw_get_content_state(ctx) != PDFW_CONTENT_TEXT)
        return 0;
    if (pdfw_get_content_state(ctx) != PDFW_CONTENT_TEXT) {
        ctx->procset |= kProcSetText;
        pdfw_set_content_state(ctx, PDFW_CONTENT_TEXT);
        ctx->text_state_written = 0;
        pdfw_puts(ctx, "BT ");
        // A new text object starts with the identity matrix: the reader's
        // position is the kept one only while that is still the origin.
        ctx->text_line_x = 0;
        ctx->text_matrix_synced = pdfw_is_identity_matrix(tstate(ctx).matrix);
        pdfw_gstate &g = ctx->gstate[level_of(ctx)];
        g.x = 0;
        g.y = 0;
    }
    if (write_tm)
        write_matrix(ctx);
    return 1;
}

void pdfw_reset_text_state(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_text_state &t = tstate(ctx);
    t.char_spacing = 0;
    t.word_spacing = 0;
    t.horiz_scaling = 1.0f;
    t.leading = 0;
    t.font = -1;
    t.font_size = 0;
    t.matrix[0] = 1;
    t.matrix[1] = 0;
    t.matrix[2] = 0;
    t.matrix[3] = 1;
    t.matrix[4] = 0;
    t.matrix[5] = 0;
    t.rendering = 0;
    t.rise = 0;
    t.line_start_x = 0;
    ctx->text_state_written = 0;
    ctx->underline = 0;
    ctx->overline = 0;
    ctx->strikeout = 0;
}

float pdfw_measure_string(pdfw_context *ctx, const char *text, int length, int font_handle, float size)
{
    if (!pdfw_live(ctx) || !text || length < 0)
        return 0;
    const pdfw_font *font = pdfw_font_at(ctx, font_handle);
    if (!font || font->encoding_index == PDFW_ENC_CID)
        return 0;
    const pdfw_text_state &t = tstate(ctx);
    size_t n = text_length(text, length);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(text);
    double scale = d(size) * 0.001;
    double sum = 0;
    double advance = 0;
    size_t characters = 0, spaces = 0;
    if (pdfw_cjk_text(ctx, font_handle, text, n, nullptr, &advance, &characters, &spaces)) {
        // Characters of one or two bytes, with the widths the font is
        // written with.
        sum = advance * scale + static_cast<double>(characters) * d(t.char_spacing) +
            static_cast<double>(spaces) * d(t.word_spacing);
        return static_cast<float>(sum * d(t.matrix[0]) * d(t.horiz_scaling));
    }
    for (size_t i = 0; i < n; ++i) {
        sum += font->widths[b[i]] * scale + d(t.char_spacing);
        if (b[i] == 32)
            sum += d(t.word_spacing);
    }
    return static_cast<float>(sum * d(t.matrix[0]) * d(t.horiz_scaling));
}

void pdfw_draw_underline(pdfw_context *ctx, const char *text, int length, float x, float y)
{
    draw_decoration(ctx, Decoration::Under, text, length, x, y);
}

void pdfw_draw_overline(pdfw_context *ctx, const char *text, int length, float x, float y)
{
    draw_decoration(ctx, Decoration::Over, text, length, x, y);
}

void pdfw_draw_strikeout(pdfw_context *ctx, const char *text, int length, float x, float y)
{
    draw_decoration(ctx, Decoration::Through, text, length, x, y);
}

const pdfw_module pdfw_text_module = {
    "text",
    text_reset,  // reset
    text_reset,  // page_begin
    text_reset,  // page_end
    nullptr,  // page_entries
    nullptr,  // page_objects
    nullptr,  // page_resources
    nullptr,  // page_done
    nullptr,  // close_objects
    nullptr,  // catalog_entries
    nullptr,  // after_catalog
    nullptr,  // final_objects
    nullptr,  // free_tables
};

// ---- public ------------------------------------------------------------------

extern "C" {

void pdfw_set_char_spacing(pdfw_context *ctx, float spacing)
{
    if (!pdfw_live(ctx) || !check_finite(ctx, "character spacing", spacing))
        return;
    Where w = where(ctx, "character spacing");
    if (w == Where::Refuse)
        return;
    if (w == Where::Write && spacing == 0) {
        pdfw_begin_text(ctx, 0);
        pdfw_printf(ctx, "%f Tc ", d(spacing));
    }
    tstate(ctx).char_spacing = spacing;
    ctx->text_state_written = 0;
}

void pdfw_set_word_spacing(pdfw_context *ctx, float spacing)
{
    if (!pdfw_live(ctx) || !check_finite(ctx, "word spacing", spacing))
        return;
    Where w = where(ctx, "word spacing");
    if (w == Where::Refuse)
        return;
    if (w == Where::Write && spacing == 0) {
        pdfw_begin_text(ctx, 0);
        pdfw_printf(ctx, "%f Tw ", d(spacing));
    }
    tstate(ctx).word_spacing = spacing;
    ctx->text_state_written = 0;
}

void pdfw_set_horiz_scaling(pdfw_context *ctx, float percent)
{
    if (!pdfw_live(ctx) || !check_finite(ctx, "horizontal scaling", percent))
        return;
    if (percent == 0)
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "horizontal scaling %f", d(percent));
    Where w = where(ctx, "horizontal scaling");
    if (w == Where::Refuse)
        return;
    pdfw_text_state &t = tstate(ctx);
    float factor = static_cast<float>(d(percent) * 0.01);
    if (w == Where::Write) {
        if (percent == t.horiz_scaling * 100.0f || factor == t.horiz_scaling)
            return;
        pdfw_begin_text(ctx, 0);
        pdfw_printf(ctx, "%f Tz ", d(percent));
    }
    tstate(ctx).horiz_scaling = factor;
}

void pdfw_set_leading(pdfw_context *ctx, float leading)
{
    if (!pdfw_live(ctx) || !check_finite(ctx, "leading", leading))
        return;
    pdfw_text_state &t = tstate(ctx);
    if (leading == t.leading)
        return;
    t.leading = leading;
    ctx->text_state_written = 0;
}

void pdfw_set_text_rendering(pdfw_context *ctx, int mode)
{
    if (!pdfw_live(ctx))
        return;
    if (mode < 0 || mode > 7) {
        pdfw_report(ctx, PDFW_REPORT_WARNING, "text rendering %d", mode);
        return;
    }
    if (mode == tstate(ctx).rendering)
        return;
    Where w = where(ctx, "text rendering");
    if (w == Where::Refuse)
        return;
    if (w == Where::Write) {
        pdfw_begin_text(ctx, 0);
        pdfw_printf(ctx, "%d Tr ", mode);
    }
    tstate(ctx).rendering = mode;
}

void pdfw_set_text_rise(pdfw_context *ctx, float rise)
{
    if (!pdfw_live(ctx) || !check_finite(ctx, "text rise", rise))
        return;
    Where w = where(ctx, "text rise");
    if (w == Where::Refuse)
        return;
    if (w == Where::Write) {
        if (rise == tstate(ctx).rise)
            return;
        pdfw_begin_text(ctx, 0);
        pdfw_printf(ctx, "%f Ts ", d(rise));
    }
    tstate(ctx).rise = rise;
}

void pdfw_set_text_decorations(pdfw_context *ctx, int underline, int overline, int strikeout)
{
    if (!pdfw_live(ctx))
        return;
    ctx->underline = underline ? 1 : 0;
    ctx->overline = overline ? 1 : 0;
    ctx->strikeout = strikeout ? 1 : 0;
}

void pdfw_set_font(pdfw_context *ctx, int font, float size)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, PDFW_SCOPE_PAGE | PDFW_SCOPE_PATH, "pdfw_set_font");
    pdfw_font *record = pdfw_font_at(ctx, font);
    if (!record) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "font %d", font);
        return;
    }
    if (!check_finite(ctx, "font size", size))
        return;
    if (size == 0)
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "font size %f", d(size));
    Where w = where(ctx, "font");
    if (w == Where::Refuse)
        return;
    pdfw_text_state &t = tstate(ctx);
    t.font_size = size;
    t.font = font;
    if (w == Where::Write) {
        record->used_on_page = 1;
        record->used_in_document = 1;
        pdfw_begin_text(ctx, 0);
        pdfw_printf(ctx, "/F%s%d %f Tf ", ctx->resource_tag, font, d(size));
    }
    pdfw_set_leading(ctx, size);
}

void pdfw_set_text_pos(pdfw_context *ctx, float x, float y)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, PDFW_SCOPE_PAGE | PDFW_SCOPE_PATH, "pdfw_set_text_pos");
    if (!check_finite(ctx, "text position", x) || !check_finite(ctx, "text position", y))
        return;
    Where w = where(ctx, "text position");
    if (w == Where::Refuse)
        return;
    pdfw_text_state &t = tstate(ctx);
    t.matrix[4] = x;
    t.matrix[5] = y;
    t.line_start_x = x;
    if (w == Where::Write)
        pdfw_begin_text(ctx, 1);
}

void pdfw_show(pdfw_context *ctx, const char *text) { pdfw_show_text(ctx, text, 0); }

void pdfw_show_text(pdfw_context *ctx, const char *text, int length)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, PDFW_SCOPE_PAGE | PDFW_SCOPE_PATH, "pdfw_show_text");
    if (!selected_font(ctx)) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "no font selected");
        return;
    }
    if (!text)
        return;
    if (length < 0) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "text length %d", length);
        return;
    }
    size_t n = text_length(text, length);
    if (n == 0 || n > INT32_MAX)
        return;
    if (where(ctx, "text") != Where::Write)
        return;
    draw_decorations(ctx, text, static_cast<int>(n));
    // The matrix goes with a new text object, and also into one that was
    // opened by another operator while the position was not the origin.
    bool open = pdfw_get_content_state(ctx) == PDFW_CONTENT_TEXT;
    pdfw_begin_text(ctx, !open || !ctx->text_matrix_synced);
    write_pending_state(ctx);
    write_shown_string(ctx, text, n);
    pdfw_puts(ctx, "Tj ");
    after_string(ctx, text, n);
}

void pdfw_continue_text(pdfw_context *ctx, const char *text) { pdfw_continue_text_len(ctx, text, 0); }

void pdfw_continue_text_len(pdfw_context *ctx, const char *text, int length)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, PDFW_SCOPE_PAGE | PDFW_SCOPE_PATH, "pdfw_continue_text");
    if (length < 0) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "text length %d", length);
        return;
    }
    Where w = where(ctx, "text");
    if (w == Where::Refuse)
        return;
    pdfw_text_state &t = tstate(ctx);
    t.matrix[4] = t.line_start_x;
    t.matrix[5] -= t.leading;
    if (!text)
        text = "";
    size_t n = text_length(text, length);
    if (n > INT32_MAX)
        return;
    if (!selected_font(ctx)) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "no font selected");
        return;
    }
    if (w != Where::Write)
        return;
    if (n > 0)
        draw_decorations(ctx, text, static_cast<int>(n));
    if (pdfw_get_content_state(ctx) != PDFW_CONTENT_TEXT) {
        pdfw_begin_text(ctx, 1);
        write_pending_state(ctx);
        write_shown_string(ctx, text, n);
        pdfw_puts(ctx, "Tj ");
    } else if (!ctx->text_matrix_synced || ctx->text_line_x != t.line_start_x) {
        // The reader's line starts elsewhere (this text object began after the
        // position had advanced, or without a matrix): "'" would go there, so
        // the position is set outright.
        write_pending_state(ctx);
        write_matrix(ctx);
        write_shown_string(ctx, text, n);
        pdfw_puts(ctx, "Tj ");
    } else {
        write_pending_state(ctx);
        write_shown_string(ctx, text, n);
        pdfw_puts(ctx, "'\n");
    }
    after_string(ctx, text, n);
}

float pdfw_string_width(pdfw_context *ctx, const char *text, int font, float size)
{
    return pdfw_string_width_len(ctx, text, 0, font, size);
}

float pdfw_string_width_len(pdfw_context *ctx, const char *text, int length, int font, float size)
{
    if (!pdfw_live(ctx))
        return 0;
    pdfw_check_scope(ctx, PDFW_SCOPE_DOCUMENT | PDFW_SCOPE_PAGE | PDFW_SCOPE_PATH, "pdfw_string_width");
    if (!text || length < 0 || (length == 0 && *text == 0))
        return 0;
    if (!pdfw_font_at(ctx, font)) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "font %d", font);
        return 0;
    }
    if (size == 0)
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "font size %f", d(size));
    return pdfw_measure_string(ctx, text, length, font, size);
}

}  // extern "C"

// Graphics state of a page's content stream: the ten save levels with q/Q,
// coordinate transformations, line-style settings that are written only when
// they change, and the path vocabulary (move, line, rectangle, stroke, fill
// and stroke) with its path scope.

#include <math.h>
#include <string.h>

#include "pdfw_document.h"
#include "pdfw_content.h"

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
// Where the general operators belong: on a page.  Inside a path they are
// refused by the content state (pdfw_content_writable), which reports it;
// the scope stack reports only an operator outside a page.
constexpr int kDrawingScope = PDFW_SCOPE_PAGE | PDFW_SCOPE_PATH;

inline int level_of(const pdfw_context *ctx)
{
    int level = ctx->save_level;
    return level >= 0 && level < PDFW_SAVE_LEVELS ? level : 0;
}

inline pdfw_gstate &current(pdfw_context *ctx) { return ctx->gstate[level_of(ctx)]; }

// Operators go only into an open content stream: outside one (document
// scope, between pages) they would land between the file's objects.
inline bool stream_open(const pdfw_context *ctx) { return pdfw_get_content_state(ctx) != PDFW_CONTENT_CLOSED; }

inline bool finite(float v) { return isfinite(v) != 0; }

}  // namespace

int pdfw_is_identity_matrix(const float m[6])
{
    return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == 0 && m[5] == 0;
}

void pdfw_reset_gstate(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_gstate &g = current(ctx);
    g.x = 0;
    g.y = 0;
    g.line_width = 1.0f;
    g.line_cap = 0;
    g.line_join = 0;
    g.miter_limit = 10.0f;
    g.flatness = -1.0f;
    g.dash = 0;
    ctx->fill_rule = 0;
}

void pdfw_reset_line_style(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_set_color(ctx, "both", "gray", 0, 0, 0, 0);
    pdfw_set_line_width(ctx, 1.0f);
    pdfw_set_line_cap(ctx, 0);
    pdfw_set_line_join(ctx, 0);
    pdfw_set_miter_limit(ctx, 10.0f);
    pdfw_set_dash(ctx, 0, 0);
    if (current(ctx).flatness != -1.0f)
        pdfw_set_flat(ctx, 1.0f);
}

extern "C" {

// ---- save levels -------------------------------------------------------------

void pdfw_save(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, kDrawingScope, "pdfw_save");
    if (!pdfw_content_writable(ctx, "save"))
        return;
    if (ctx->save_level >= PDFW_SAVE_LEVELS - 1) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "save at the deepest level");
        return;
    }
    pdfw_end_text(ctx);
    pdfw_puts(ctx, "q ");
    int from = level_of(ctx);
    ctx->save_level = from + 1;
    ctx->gstate[from + 1] = ctx->gstate[from];
    ctx->tstate[from + 1] = ctx->tstate[from];
    ctx->cstate[from + 1] = ctx->cstate[from];
}

void pdfw_restore(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, kDrawingScope, "pdfw_restore");
    if (!pdfw_content_writable(ctx, "restore"))
        return;
    if (ctx->save_level <= 0) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "restore without a save");
        return;
    }
    pdfw_end_text(ctx);
    pdfw_puts(ctx, "Q ");
    ctx->save_level = level_of(ctx) - 1;
}

// ---- transformations ---------------------------------------------------------

void pdfw_concat(pdfw_context *ctx, const float m[6])
{
    if (!pdfw_live(ctx) || !m || pdfw_is_identity_matrix(m))
        return;
    for (int i = 0; i < 6; ++i)
        if (!finite(m[i])) {
            // A matrix of NaN or infinity would be written clamped: refuse it.
            pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "matrix value %d is not finite", i);
            return;
        }
    if (!pdfw_content_writable(ctx, "transformation"))
        return;
    pdfw_end_text(ctx);
    pdfw_printf(ctx, "%f %f %f %f %f %f cm ", static_cast<double>(m[0]), static_cast<double>(m[1]),
                static_cast<double>(m[2]), static_cast<double>(m[3]), static_cast<double>(m[4]),
                static_cast<double>(m[5]));
}

void pdfw_translate(pdfw_context *ctx, float tx, float ty)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, kDrawingScope, "pdfw_translate");
    if (tx == 0 && ty == 0)
        return;
    const float m[6] = {1, 0, 0, 1, tx, ty};
    pdfw_concat(ctx, m);
}

void pdfw_scale(pdfw_context *ctx, float sx, float sy)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, kDrawingScope, "pdfw_scale");
    if (sx == 0 || sy == 0)
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "scale %f %f", static_cast<double>(sx), static_cast<double>(sy));
    if (sx == 1 && sy == 1)
        return;
    const float m[6] = {sx, 0, 0, sy, 0, 0};
    pdfw_concat(ctx, m);
}

void pdfw_rotate(pdfw_context *ctx, float degrees)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, kDrawingScope, "pdfw_rotate");
    if (degrees == 0)
        return;
    double t = static_cast<double>(degrees) * kDegreesToRadians;
    float c = static_cast<float>(cos(t));
    float s = static_cast<float>(sin(t));
    const float m[6] = {c, s, -s, c, 0, 0};
    pdfw_concat(ctx, m);
}

// ---- line style ------------------------------------------------------------
// The setters do not end a text object: these operators are allowed inside one.

void pdfw_set_line_width(pdfw_context *ctx, float width)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, kDrawingScope, "pdfw_set_line_width");
    if (!(width > 0) || !finite(width) || !pdfw_content_writable(ctx, "line width"))
        return;
    pdfw_gstate &g = current(ctx);
    if (width == g.line_width)
        return;
    g.line_width = width;
    pdfw_printf(ctx, "%f w ", static_cast<double>(width));
}

void pdfw_set_line_cap(pdfw_context *ctx, int cap)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, kDrawingScope, "pdfw_set_line_cap");
    if (cap < 0 || cap > 2 || !pdfw_content_writable(ctx, "line cap"))
        return;
    pdfw_gstate &g = current(ctx);
    if (cap == g.line_cap)
        return;
    g.line_cap = cap;
    pdfw_printf(ctx, "%d J ", cap);
}

void pdfw_set_line_join(pdfw_context *ctx, int join)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, kDrawingScope, "pdfw_set_line_join");
    if (join < 0 || join > 2 || !pdfw_content_writable(ctx, "line join"))
        return;
    pdfw_gstate &g = current(ctx);
    if (join == g.line_join)
        return;
    g.line_join = join;
    pdfw_printf(ctx, "%d j ", join);
}

void pdfw_set_miter_limit(pdfw_context *ctx, float limit)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, kDrawingScope, "pdfw_set_miter_limit");
    if (!(limit >= 1) || !finite(limit) || !pdfw_content_writable(ctx, "miter limit"))
        return;
    pdfw_gstate &g = current(ctx);
    if (limit == g.miter_limit)
        return;
    g.miter_limit = limit;
    pdfw_printf(ctx, "%f M ", static_cast<double>(limit));
}

void pdfw_set_flat(pdfw_context *ctx, float flatness)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, kDrawingScope, "pdfw_set_flat");
    if (!(flatness >= 0 && flatness <= 100) || !pdfw_content_writable(ctx, "flatness"))
        return;
    pdfw_gstate &g = current(ctx);
    if (flatness == g.flatness)
        return;
    g.flatness = flatness;
    pdfw_printf(ctx, "%f i ", static_cast<double>(flatness));
}

void pdfw_set_dash(pdfw_context *ctx, float on, float off)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, kDrawingScope, "pdfw_set_dash");
    if (!(on >= 0) || !(off >= 0) || !finite(on) || !finite(off) || !pdfw_content_writable(ctx, "dash pattern"))
        return;
    pdfw_gstate &g = current(ctx);
    if (on == 0 && off == 0) {
        if (g.dash) {
            pdfw_puts(ctx, "[] 0 d ");
            g.dash = 0;
        }
        return;
    }
    pdfw_printf(ctx, "[%f %f] 0 d ", static_cast<double>(on), static_cast<double>(off));
    g.dash = 1;
}

// ---- paths -------------------------------------------------------------------

void pdfw_move_to(pdfw_context *ctx, float x, float y)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, PDFW_SCOPE_PAGE | PDFW_SCOPE_PATH, "pdfw_move_to");
    if (!stream_open(ctx))
        return;
    pdfw_gstate &g = current(ctx);
    g.x = x;
    g.y = y;
    pdfw_enter_path(ctx);
    pdfw_printf(ctx, "%f %f m ", static_cast<double>(x), static_cast<double>(y));
}

void pdfw_line_to(pdfw_context *ctx, float x, float y)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, PDFW_SCOPE_PATH, "pdfw_line_to");
    // Without a path there is no current point for "l" to start from.
    if (pdfw_get_content_state(ctx) != PDFW_CONTENT_PATH)
        return;
    pdfw_printf(ctx, "%f %f l ", static_cast<double>(x), static_cast<double>(y));
    pdfw_gstate &g = current(ctx);
    g.x = x;
    g.y = y;
}

void pdfw_rect(pdfw_context *ctx, float x, float y, float width, float height)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, PDFW_SCOPE_PAGE | PDFW_SCOPE_PATH, "pdfw_rect");
    if (!stream_open(ctx))
        return;
    pdfw_gstate &g = current(ctx);
    g.x = x;
    g.y = y;
    pdfw_enter_path(ctx);
    pdfw_printf(ctx, "%f %f %f %f re ", static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
                static_cast<double>(height));
}

void pdfw_stroke(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, PDFW_SCOPE_PATH, "pdfw_stroke");
    // A painting operator outside a path object is not valid content: the
    // call is reported (above) and writes nothing.
    if (pdfw_get_content_state(ctx) != PDFW_CONTENT_PATH)
        return;
    pdfw_puts(ctx, "S ");
    pdfw_leave_path(ctx);
}

void pdfw_fill_stroke(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, PDFW_SCOPE_PATH, "pdfw_fill_stroke");
    if (pdfw_get_content_state(ctx) != PDFW_CONTENT_PATH)
        return;  // outside a path: reported above, nothing painted
    if (ctx->fill_rule == 0) {
        pdfw_puts(ctx, "B ");
    } else if (ctx->fill_rule == 1) {
        pdfw_puts(ctx, "B* ");
    } else {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "fill rule %d", ctx->fill_rule);
        pdfw_puts(ctx, "n ");  // ends the path object without painting it
    }
    pdfw_leave_path(ctx);
}

// ---- read-outs -----------------------------------------------------------------

float pdfw_get_current_x(pdfw_context *ctx) { return pdfw_live(ctx) ? current(ctx).x : 0.0f; }

float pdfw_get_current_y(pdfw_context *ctx) { return pdfw_live(ctx) ? current(ctx).y : 0.0f; }

int pdfw_get_fill_rule(pdfw_context *ctx) { return pdfw_live(ctx) ? ctx->fill_rule : 0; }

void pdfw_set_fill_rule(pdfw_context *ctx, int rule)
{
    if (!pdfw_live(ctx))
        return;
    if (rule != 0 && rule != 1) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "fill rule %d", rule);
        return;
    }
    ctx->fill_rule = rule;
}

}  // extern "C"

// ---- module ------------------------------------------------------------------

namespace {

// A document, a new page and the end of a page start the current level
// afresh: the reader begins every content sequence with the defaults.
void graphics_reset(pdfw_context *ctx)
{
    pdfw_reset_gstate(ctx);
    pdfw_reset_color_state(ctx);
}

void graphics_page_end(pdfw_context *ctx) { pdfw_reset_color_state(ctx); }

}  // namespace

const pdfw_module pdfw_graphics_module = {
    "graphics",
    graphics_reset,  // reset
    graphics_reset,  // page_begin
    graphics_page_end,  // page_end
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

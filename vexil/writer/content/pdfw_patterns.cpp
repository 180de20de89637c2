// The document's table of tiling patterns: their page resources, their merge
// into an existing page's resources, and their selection as fill or stroke
// colour.  The writer defines no patterns of its own, so the table normally
// stays empty and every pattern colour request is refused.

#include <string.h>

#include "pdfw_document.h"
#include "pdfw_content.h"

namespace {

constexpr int kInitialCapacity = 4;
constexpr int kFill = 1;
constexpr int kStroke = 2;

inline pdfw_color_state &current(pdfw_context *ctx)
{
    // Clamps an out-of-range save level to 0, so a bad level reads and writes the base colour
    // state rather than indexing past the array.
    int level = ctx->save_level >= 0 && ctx->save_level < PDFW_SAVE_LEVELS ? ctx->save_level : 0;
    return ctx->cstate[level];
}

bool any_used(const pdfw_context *ctx)
{
    for (int i = 0; i < ctx->pattern_count; ++i)
        if (ctx->patterns[i].used)
            return true;
    return false;
}

void used_entries(pdfw_context *ctx, pdfw_text *entries)
{
    // Writes one reference per used pattern; e.g. with resource tag "a", if pattern 2's object
    // resolves through pdfw_written to 17, the text gets "/Pa2 17 0 R ".
    for (int i = 0; i < ctx->pattern_count; ++i)
        if (ctx->patterns[i].used)
            pdfw_text_printf(entries, "/P%s%d %ld 0 R ", ctx->resource_tag, i,
                             static_cast<long>(pdfw_written(ctx, ctx->patterns[i].object)));
}

void clear_used(pdfw_context *ctx)
{
    for (int i = 0; i < ctx->pattern_count; ++i)
        ctx->patterns[i].used = 0;
}

bool is_base_space(int space)
{
    return space == PDFW_CS_DEVICEGRAY || space == PDFW_CS_DEVICERGB || space == PDFW_CS_DEVICECMYK ||
        space == PDFW_CS_SEPARATION;
}

}  // namespace

void pdfw_init_patterns(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    // Freeing first lets reset run on a live table without leaking the previous allocation.
    pdfw_free_patterns(ctx);
    // The block comes zero-filled, so each of the four slots has object set to -1 explicitly
    // instead of keeping 0.
    ctx->patterns = static_cast<pdfw_pattern_entry *>(pdfw_zalloc(ctx, sizeof(pdfw_pattern_entry) * kInitialCapacity));
    if (ctx->patterns)
        for (int i = 0; i < kInitialCapacity; ++i)
            ctx->patterns[i].object = -1;
    // If allocation failed the capacity stays 0, matching the null table that pdfw_select_pattern
    // checks for.
    ctx->pattern_capacity = ctx->patterns ? kInitialCapacity : 0;
    ctx->pattern_count = 0;
}

void pdfw_free_patterns(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_free(ctx, ctx->patterns);
    ctx->patterns = nullptr;
    ctx->pattern_capacity = 0;
    ctx->pattern_count = 0;
}

// One descriptor drives the generic page-resource writer and both merge helpers: "any_used"
// decides whether a /Pattern dictionary is needed, "used_entries" fills it, and "clear_used"
// resets the flags.
static const pdfw_page_resource_kind kPatternResources = {"Pattern", "/Pattern <<", any_used, used_entries, clear_used};

void pdfw_write_page_pattern_resources(pdfw_context *ctx) { pdfw_write_page_kind_resources(ctx, kPatternResources); }

int pdfw_merge_pattern_resources(pdfw_context *ctx, const char *resources, size_t length, char **merged,
                                 size_t *merged_length, int *object)
{
    return pdfw_merge_page_resources(ctx, kPatternResources, resources, length, merged, merged_length, object);
}

char *pdfw_append_pattern_entries(pdfw_context *ctx, const char *dictionary, size_t length, size_t *merged_length)
{
    return pdfw_append_page_resources(ctx, kPatternResources, dictionary, length, merged_length);
}

// Writes the components of the current save level's fill or stroke colour; pdfw_select_pattern
// puts them between the "cs" and "scn" operators of an uncoloured pattern.
void pdfw_write_pattern_base_color(pdfw_context *ctx, int fill)
{
    if (!pdfw_live(ctx))
        return;
    const pdfw_color_half &h = fill ? current(ctx).fill : current(ctx).stroke;
    // Gray and separation give one number, RGB three and CMYK four; any other space writes nothing
    // and is reported.
    switch (h.space) {
    case PDFW_CS_DEVICEGRAY:
    case PDFW_CS_SEPARATION:
        pdfw_printf(ctx, "%f", static_cast<double>(h.c[0]));
        break;
    case PDFW_CS_DEVICERGB:
        pdfw_printf(ctx, "%f %f %f", static_cast<double>(h.c[0]), static_cast<double>(h.c[1]),
                    static_cast<double>(h.c[2]));
        break;
    case PDFW_CS_DEVICECMYK:
        pdfw_printf(ctx, "%f %f %f %f", static_cast<double>(h.c[0]), static_cast<double>(h.c[1]),
                    static_cast<double>(h.c[2]), static_cast<double>(h.c[3]));
        break;
    default:
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "pattern base colour in space %d", h.space);
        break;
    }
}

void pdfw_set_pattern_color(pdfw_context *ctx, const char *target, int index)
{
    if (!pdfw_live(ctx))
        return;
    if (!target || !*target) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "colour target missing");
        return;
    }
    int mask = 0;
    if (strcmp(target, "fill") == 0)
        mask = kFill;
    else if (strcmp(target, "stroke") == 0)
        mask = kStroke;
    else if (strcmp(target, "both") == 0)
        mask = kFill | kStroke;
    else
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "colour target %s", target);
    // An unknown target leaves the mask at 0 and still reaches pdfw_select_pattern.
    pdfw_select_pattern(ctx, mask, index);
}

void pdfw_select_pattern(pdfw_context *ctx, int mask, int index)
{
    if (!pdfw_live(ctx))
        return;
    // An empty or missing table refuses every index, which is the normal case when no pattern was
    // defined.
    if (!ctx->patterns || index < 0 || index >= ctx->pattern_count) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "pattern %d not defined", index);
        return;
    }
    if (pdfw_get_content_state(ctx) == PDFW_CONTENT_PATH) {
        pdfw_content_writable(ctx, "pattern colour");  // reported; neither written nor kept
        return;
    }
    const pdfw_pattern_entry &p = ctx->patterns[index];
    // Without an open stream no operator is written, but a coloured pattern is still recorded in
    // the colour state.
    bool stream = pdfw_get_content_state(ctx) != PDFW_CONTENT_CLOSED;  // outside a content stream nothing is written
    pdfw_color_state &cs = current(ctx);
    // The loop visits fill (1) and then stroke (2); a mask of 3 handles both with one call.
    for (int half = kFill; half <= kStroke; half <<= 1) {
        if (!(mask & half))
            continue;
        bool fill = half == kFill;
        pdfw_color_half &h = fill ? cs.fill : cs.stroke;
        // A coloured pattern selects the Pattern colour space and records it as the half's space.
        // Clearing h.pattern marks that no uncoloured pattern overrides the recorded colour.
        if (p.paint_type == 1) {
            if (stream) {
                pdfw_puts(ctx, fill ? "/Pattern cs " : "/Pattern CS ");
                pdfw_printf(ctx, fill ? "/P%s%d scn " : "/P%s%d SCN ", ctx->resource_tag, index);
            }
            h.space = PDFW_CS_PATTERN;
            h.index = index;
            h.pattern = -1;
        } else if (p.paint_type == 2) {
            // An uncoloured pattern needs a colour space built on the colour in force, so nothing
            // is done or recorded outside a stream.
            if (!stream)
                continue;
            // The underlying colour is the colour in force for this half.
            if (h.space == PDFW_CS_SEPARATION)
                pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "uncoloured pattern over a separation colour");
            // Gray, RGB, CMYK and separation are the bases accepted. A separation is reported but
            // still used.
            if (!is_base_space(h.space)) {
                pdfw_report(ctx, PDFW_REPORT_INTERNAL, "pattern base colour in space %d", h.space);
                continue;
            }
            // Gets the index of a pattern colour space whose base is this half's colour; a
            // negative index skips the half.
            int space = pdfw_add_colorspace_with_base(ctx, PDFW_CS_PATTERN, nullptr, &h);
            if (space < 0)
                continue;
            pdfw_printf(ctx, fill ? "/CS%s%d cs " : "/CS%s%d CS ", ctx->resource_tag, space);
            pdfw_write_pattern_base_color(ctx, fill);
            pdfw_printf(ctx, fill ? "/P%s%d scn " : "/P%s%d SCN ", ctx->resource_tag, index);
            // The reader's colour is now the pattern: the next colour setter
            // must write its operator even for the recorded colour.
            h.pattern = index;
        } else {
            // Any other paint type writes only "scn" against the current colour space.
            if (stream)
                pdfw_printf(ctx, fill ? "/P%s%d scn " : "/P%s%d SCN ", ctx->resource_tag, index);
            h.pattern = index;
        }
    }
    // Marking the entry used makes "used_entries" list it in the page's /Pattern resources, even
    // when a half was skipped.
    ctx->patterns[index].used = 1;
}

// ---- module ------------------------------------------------------------------

namespace {

// Reset rebuilds an empty table with the initial capacity of four.
void pattern_reset(pdfw_context *ctx) { pdfw_init_patterns(ctx); }

}  // namespace

// Only reset, page_resources and free_tables are hooked; the pattern table needs no work at page
// begin or end, or at catalog time.
const pdfw_module pdfw_pattern_module = {
    "pattern",
    pattern_reset,  // reset
    nullptr,  // page_begin
    nullptr,  // page_end
    nullptr,  // page_entries
    nullptr,  // page_objects
    pdfw_write_page_pattern_resources,  // page_resources
    nullptr,  // page_done
    nullptr,  // close_objects
    nullptr,  // catalog_entries
    nullptr,  // after_catalog
    nullptr,  // final_objects
    pdfw_free_patterns,  // free_tables
};

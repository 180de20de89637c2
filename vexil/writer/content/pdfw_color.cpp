// Fill and stroke colours of a page's content stream, and the document's
// table of colour spaces that need objects of their own (separations and
// the pattern colour spaces of uncoloured patterns): their page resources,
// their objects at close, and their merge into an existing page's resources.

#include <math.h>
#include <string.h>

#include "pdfw_document.h"
#include "pdfw_content.h"

namespace {

// Bit flags for the two halves of a colour state; the setters walk them with half = 1, then 2, and
// act only on the bits set in the mask, so "both" (3) writes the fill operator before the stroke
// operator.
constexpr int kInitialCapacity = 4;
constexpr float kComponentMax = 1.000015f;  // single-precision tolerance above 1
constexpr size_t kMaxSpotName = 127;  // the longest name a PDF reader must accept
constexpr int kFill = 1;
constexpr int kStroke = 2;

inline pdfw_color_state &current(pdfw_context *ctx)
{
    // A save level outside 0 to PDFW_SAVE_LEVELS - 1 falls back to level 0, so the array is never
    // indexed out of range.
    int level = ctx->save_level >= 0 && ctx->save_level < PDFW_SAVE_LEVELS ? ctx->save_level : 0;
    return ctx->cstate[level];
}

// Colour operators are written in a page's content stream; in document
// scope the colour is only recorded.
inline bool writes(const pdfw_context *ctx)
{
    // The stream is also closed between pages; outside it the colour is still stored, so the state
    // stays current for the next comparison.
    return pdfw_current_scope(ctx) != PDFW_SCOPE_DOCUMENT && pdfw_get_content_state(ctx) != PDFW_CONTENT_CLOSED;
}

// NaN fails both comparisons and is rejected, as is any negative value; 1.00001 passes under the
// tolerance, 1.0001 does not.
inline bool component_ok(float v) { return v >= 0 && v <= kComponentMax; }

// A caller's value for a report text: the formatter would itself report a
// NaN, and clamps what lies beyond the integer range.
inline double reportable(float v) { return isfinite(v) && fabsf(v) < 1e9f ? static_cast<double>(v) : -1.0; }

// "fill" 1, "stroke" 2, "both" 3; another word is reported and gives 0 (the
// setters then change nothing); a missing word is reported and gives -1.
// Inside a path a colour is reported and neither written nor kept: -1.
int target_mask(pdfw_context *ctx, const char *target)
{
    // Returns before the target word is looked at, so inside a path even a bad or missing target
    // gives only the path report.
    if (pdfw_get_content_state(ctx) == PDFW_CONTENT_PATH) {
        pdfw_content_writable(ctx, "colour");
        return -1;
    }
    if (!target || !*target) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "colour target missing");
        return -1;
    }
    if (strcmp(target, "fill") == 0)
        return kFill;
    if (strcmp(target, "stroke") == 0)
        return kStroke;
    if (strcmp(target, "both") == 0)
        return kFill | kStroke;
    pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "colour target %s", target);
    return 0;
}

// Also clears the pattern selection, so a half that held a pattern is compared as a plain colour
// from then on.
void store(pdfw_color_half &h, int space, float c0, float c1, float c2, float c3, int index)
{
    h.space = space;
    h.c[0] = c0;
    h.c[1] = c1;
    h.c[2] = c2;
    h.c[3] = c3;
    h.index = index;
    h.pattern = -1;
}

void gray(pdfw_context *ctx, int mask, float g)
{
    if (!component_ok(g)) {
        pdfw_report(ctx, PDFW_REPORT_WARNING, "gray value %f out of range", reportable(g));
        return;
    }
    pdfw_color_state &cs = current(ctx);
    for (int half = kFill; half <= kStroke; half <<= 1) {
        if (!(mask & half))
            continue;
        pdfw_color_half &h = half == kFill ? cs.fill : cs.stroke;
        // Skips a repeated setting: gray 0.5 set twice on the fill writes "0.5 g" once. A pattern
        // in force forces the write even when the stored value matches.
        if (h.pattern < 0 && h.space == PDFW_CS_DEVICEGRAY && h.c[0] == g)
            continue;
        if (writes(ctx))
            pdfw_printf(ctx, half == kFill ? "%f g " : "%f G ", static_cast<double>(g));
        // Stored whether or not an operator was written, so document-scope colours still update
        // the state used for the skip test.
        store(h, PDFW_CS_DEVICEGRAY, g, 0, 0, 0, 0);
    }
}

void rgb(pdfw_context *ctx, int mask, float r, float g, float b)
{
    const float v[3] = {r, g, b};
    for (float x : v)
        if (!component_ok(x)) {
            pdfw_report(ctx, PDFW_REPORT_WARNING, "RGB value %f out of range", reportable(x));
            return;
        }
    // Equal components are written as gray: rgb 0.2 0.2 0.2 becomes "0.2 g" and is stored as
    // DeviceGray, so a later gray 0.2 is skipped.
    if (r == g && g == b) {
        gray(ctx, mask, r);
        return;
    }
    pdfw_color_state &cs = current(ctx);
    for (int half = kFill; half <= kStroke; half <<= 1) {
        if (!(mask & half))
            continue;
        pdfw_color_half &h = half == kFill ? cs.fill : cs.stroke;
        if (h.pattern < 0 && h.space == PDFW_CS_DEVICERGB && h.c[0] == r && h.c[1] == g && h.c[2] == b)
            continue;
        if (writes(ctx))
            pdfw_printf(ctx, half == kFill ? "%f %f %f rg " : "%f %f %f RG ", static_cast<double>(r),
                        static_cast<double>(g), static_cast<double>(b));
        store(h, PDFW_CS_DEVICERGB, r, g, b, 0, 0);
    }
}

void cmyk(pdfw_context *ctx, int mask, float c, float m, float y, float k)
{
    // Any component out of range ends the call with nothing written or stored.
    if (!component_ok(c) || !component_ok(m) || !component_ok(y) || !component_ok(k))
        return;
    pdfw_color_state &cs = current(ctx);
    for (int half = kFill; half <= kStroke; half <<= 1) {
        if (!(mask & half))
            continue;
        pdfw_color_half &h = half == kFill ? cs.fill : cs.stroke;
        if (h.pattern < 0 && h.space == PDFW_CS_DEVICECMYK && h.c[0] == c && h.c[1] == m && h.c[2] == y && h.c[3] == k)
            continue;
        if (writes(ctx))
            pdfw_printf(ctx, half == kFill ? "%f %f %f %f k " : "%f %f %f %f K ", static_cast<double>(c),
                        static_cast<double>(m), static_cast<double>(y), static_cast<double>(k));
        store(h, PDFW_CS_DEVICECMYK, c, m, y, k, 0);
    }
}

void spot(pdfw_context *ctx, int mask, int index, float tint)
{
    // The index is checked against the number of entries in use, not the capacity of the table.
    if (index < 0 || index >= ctx->colorspace_count || !ctx->colorspaces) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "spot colour %d not defined", index);
        return;
    }
    if (!isfinite(tint)) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "spot tint is not a number");
        return;
    }
    // A finite tint beyond the range is reported but still written and stored.
    if (!component_ok(tint))
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "spot tint %f out of range", static_cast<double>(tint));
    pdfw_color_state &cs = current(ctx);
    for (int half = kFill; half <= kStroke; half <<= 1) {
        if (!(mask & half))
            continue;
        pdfw_color_half &h = half == kFill ? cs.fill : cs.stroke;
        if (h.pattern < 0 && h.space == PDFW_CS_SEPARATION && h.index == index && h.c[0] == tint)
            continue;
        if (writes(ctx))
            pdfw_printf(ctx, half == kFill ? "/CS%s%d cs %f scn " : "/CS%s%d CS %f SCN ", ctx->resource_tag, index,
                        static_cast<double>(tint));
        store(h, PDFW_CS_SEPARATION, tint, 0, 0, 0, index);
    }
    // Marked used even when the mask is 0 or the colour was unchanged, so the page's resources
    // list the separation in every such case.
    ctx->colorspaces[index].used = 1;
}

// The whole int range, checked before a caller's float becomes an index.
bool index_from_float(pdfw_context *ctx, float value, int *index)
{
    // NaN fails both comparisons; 2147483648.0f is exactly 2 to the 31st, so every accepted value
    // fits an int, and the cast truncates toward zero (2.7 gives 2, -2.7 gives -2).
    if (!(value > -2147483648.0f && value < 2147483648.0f)) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "index %f out of range", reportable(value));
        return false;
    }
    *index = static_cast<int>(value);
    return true;
}

// The body of a PDF name: bytes outside the printable range, "#" and the
// delimiters are written as "#" and two hexadecimal digits.
void write_name_body(pdfw_context *ctx, const char *name)
{
    static const char hex[] = "0123456789ABCDEF";
    // Three bytes per input byte: a name of 127 bytes that all need escaping fills 381 of the 382
    // bytes. The loop stops while three bytes are still free, so a longer name is cut rather than
    // overflowing the buffer.
    char area[3 * kMaxSpotName + 1];
    size_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p && n + 3 < sizeof area; ++p) {
        unsigned char c = *p;
        // A space (0x20) is written as "#20", a slash as "#2F"; "#" itself is escaped so a reader
        // does not take it as the start of an escape.
        if (c < 0x21 || c > 0x7E || strchr("#()<>[]{}/%", c)) {
            area[n++] = '#';
            area[n++] = hex[c >> 4];
            area[n++] = hex[c & 15];
        } else {
            area[n++] = static_cast<char>(c);
        }
    }
    // Exactly n bytes, with no terminator; an empty name writes nothing.
    pdfw_write(ctx, area, n);
}

// Entries "/CS<tag><n> <object> 0 R " of the used colour spaces.
void used_entries(pdfw_context *ctx, pdfw_text *entries)
{
    // Only the entries marked used get a key; the number printed is what pdfw_written returns for
    // the entry's object.
    for (int i = 0; i < ctx->colorspace_count; ++i)
        if (ctx->colorspaces[i].used)
            pdfw_text_printf(entries, "/CS%s%d %ld 0 R ", ctx->resource_tag, i,
                             static_cast<long>(pdfw_written(ctx, ctx->colorspaces[i].object)));
}

// Unmarks every entry so that the next page lists only the colour spaces it uses itself.
void clear_used(pdfw_context *ctx)
{
    for (int i = 0; i < ctx->colorspace_count; ++i)
        ctx->colorspaces[i].used = 0;
}

bool any_used(const pdfw_context *ctx)
{
    for (int i = 0; i < ctx->colorspace_count; ++i)
        if (ctx->colorspaces[i].used)
            return true;
    return false;
}

}  // namespace

// ---- colour state -------------------------------------------------------------

void pdfw_reset_color_state(pdfw_context *ctx)
{
    // Both halves become DeviceGray 0, which is also the colour a reader starts a content stream
    // with, so a first request for gray 0 writes nothing.
    if (!pdfw_live(ctx))
        return;
    pdfw_color_state &cs = current(ctx);
    store(cs.fill, PDFW_CS_DEVICEGRAY, 0, 0, 0, 0, 0);
    store(cs.stroke, PDFW_CS_DEVICEGRAY, 0, 0, 0, 0, 0);
}

void pdfw_set_gray(pdfw_context *ctx, const char *target, float value)
{
    if (!pdfw_live(ctx))
        return;
    // A target of 0 (unknown word) and -1 (missing, or inside a path) both stop here.
    int mask = target_mask(ctx, target);
    if (mask > 0)
        gray(ctx, mask, value);
}

void pdfw_set_rgb_color(pdfw_context *ctx, const char *target, float r, float g, float b)
{
    if (!pdfw_live(ctx))
        return;
    int mask = target_mask(ctx, target);
    if (mask > 0)
        rgb(ctx, mask, r, g, b);
}

void pdfw_set_cmyk_color(pdfw_context *ctx, const char *target, float c, float m, float y, float k)
{
    if (!pdfw_live(ctx))
        return;
    int mask = target_mask(ctx, target);
    if (mask > 0)
        cmyk(ctx, mask, c, m, y, k);
}

void pdfw_set_spot_color(pdfw_context *ctx, const char *target, int index, float tint)
{
    if (!pdfw_live(ctx))
        return;
    int mask = target_mask(ctx, target);
    // Unlike the other setters, a mask of 0 still reaches spot, which checks the index and tint
    // and marks the separation used without writing.
    if (mask >= 0)
        spot(ctx, mask, index, tint);
}

extern "C" {

void pdfw_set_color(pdfw_context *ctx, const char *target, const char *space, float c1, float c2, float c3, float c4)
{
    if (!pdfw_live(ctx))
        return;
    // The scope check reports a wrong scope but does not end the call.
    pdfw_check_scope(ctx, PDFW_SCOPE_DOCUMENT | PDFW_SCOPE_PAGE | PDFW_SCOPE_PATH, "pdfw_set_color");
    int mask = target_mask(ctx, target);
    // Mask 0 goes on so that spot and pattern still run their own checks; gray, rgb and cmyk are
    // skipped for it below.
    if (mask < 0)
        return;
    if (!space || !*space) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "colour space missing");
        return;
    }
    int index = 0;
    if (strcmp(space, "gray") == 0) {
        if (mask)
            gray(ctx, mask, c1);
    } else if (strcmp(space, "rgb") == 0) {
        if (mask)
            rgb(ctx, mask, c1, c2, c3);
    } else if (strcmp(space, "cmyk") == 0) {
        if (mask)
            cmyk(ctx, mask, c1, c2, c3, c4);
    } else if (strcmp(space, "spot") == 0) {
        // For "spot" c1 carries the separation index and c2 the tint, e.g. ("fill", "spot", 2,
        // 0.5, 0, 0).
        if (index_from_float(ctx, c1, &index))
            spot(ctx, mask, index, c2);
    } else if (strcmp(space, "pattern") == 0) {
        // For "pattern" c1 carries the pattern index; c2 to c4 are ignored.
        if (index_from_float(ctx, c1, &index))
            pdfw_select_pattern(ctx, mask, index);
    } else {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "colour space %s", space);
    }
}

int pdfw_make_spot_color(pdfw_context *ctx, const char *name)
{
    if (!pdfw_live(ctx))
        return -1;
    pdfw_check_scope(ctx, PDFW_SCOPE_DOCUMENT | PDFW_SCOPE_PAGE, "pdfw_make_spot_color");
    // An empty name or one longer than 127 bytes is refused.
    if (!name || !*name || strlen(name) > kMaxSpotName) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "spot colour name");
        return -1;
    }
    // The separation's alternate colour is the current fill colour.
    return pdfw_add_colorspace(ctx, PDFW_CS_SEPARATION, name);
}

}  // extern "C"

// ---- colour-space table ---------------------------------------------------------

void pdfw_init_colorspace_table(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    // Frees any earlier table first, so this serves both as first set-up and as the reset for each
    // new document.
    pdfw_free_colorspace_table(ctx);
    ctx->colorspaces =
        static_cast<pdfw_colorspace_entry *>(pdfw_zalloc(ctx, sizeof(pdfw_colorspace_entry) * kInitialCapacity));
    // When allocation fails the table stays null with capacity 0, and
    // pdfw_add_colorspace_with_base then reports it.
    ctx->colorspace_capacity = ctx->colorspaces ? kInitialCapacity : 0;
    ctx->colorspace_count = 0;
}

void pdfw_grow_colorspace_table(pdfw_context *ctx)
{
    // Doubling stops once capacity passes 1 << 24; the next add then returns -1 because the table
    // is full.
    if (!pdfw_live(ctx) || !ctx->colorspaces || ctx->colorspace_capacity > (1 << 24))
        return;
    size_t old = static_cast<size_t>(ctx->colorspace_capacity);
    auto *grown = static_cast<pdfw_colorspace_entry *>(
        pdfw_grow_array(ctx, ctx->colorspaces, old, old * 2, sizeof(pdfw_colorspace_entry)));
    if (!grown)
        return;
    ctx->colorspaces = grown;
    // Capacity goes 4, 8, 16 and so on; the count and the existing entries are kept.
    ctx->colorspace_capacity = static_cast<int>(old * 2);
}

void pdfw_free_colorspace_table(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    if (ctx->colorspaces) {
        for (int i = 0; i < ctx->colorspace_count; ++i)
            pdfw_free(ctx, ctx->colorspaces[i].name);
        pdfw_free(ctx, ctx->colorspaces);
    }
    ctx->colorspaces = nullptr;
    ctx->colorspace_capacity = 0;
    ctx->colorspace_count = 0;
}

int pdfw_add_colorspace(pdfw_context *ctx, int kind, const char *name)
{
    if (!pdfw_live(ctx))
        return -1;
    // The base is the fill colour of the current save level, as the header states.
    return pdfw_add_colorspace_with_base(ctx, kind, name, &current(ctx).fill);
}

int pdfw_add_colorspace_with_base(pdfw_context *ctx, int kind, const char *name, const pdfw_color_half *base)
{
    if (!pdfw_live(ctx) || !base)
        return -1;
    // Both the colour-space table and the object offsets must exist.
    if (!ctx->colorspaces || !ctx->offsets) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "no document for a colour space");
        return -1;
    }
    pdfw_color_half b = *base;
    // The copy drops any pattern selection, so a pattern in force never becomes part of the new
    // space's base.
    b.pattern = -1;
    if (kind == PDFW_CS_SEPARATION) {
        if (!name || !*name) {
            pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "separation without a name");
            return -1;
        }
        // For example, a separation whose base is RGB 1 0.5 0, used at tint 0.4, gives the new
        // separation the alternate RGB 0.4 0.2 0; the fourth component is scaled too.
        if (b.space == PDFW_CS_SEPARATION) {
            // Over another separation: the alternate is that separation's
            // alternate at the tint in force (the tint transforms are linear).
            int j = b.index;
            if (j < 0 || j >= ctx->colorspace_count || ctx->colorspaces[j].kind != PDFW_CS_SEPARATION) {
                pdfw_report(ctx, PDFW_REPORT_INTERNAL, "separation base %d", j);
                return -1;
            }
            float tint = b.c[0];
            b = ctx->colorspaces[j].base;
            for (float &c : b.c)
                c *= tint;
        }
        if (b.space != PDFW_CS_DEVICEGRAY && b.space != PDFW_CS_DEVICERGB && b.space != PDFW_CS_DEVICECMYK) {
            pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "separation over a %s colour",
                        PDFW_COLORSPACE_NAMES[b.space >= 0 && b.space < 10 ? b.space : 9]);
            return -1;
        }
    } else if (kind == PDFW_CS_PATTERN) {
        // A pattern space may sit over a device space or over a separation, whose own object is
        // then referred to at close.
        if (b.space != PDFW_CS_DEVICEGRAY && b.space != PDFW_CS_DEVICERGB && b.space != PDFW_CS_DEVICECMYK &&
            b.space != PDFW_CS_SEPARATION) {
            pdfw_report(ctx, PDFW_REPORT_INTERNAL, "pattern space over a %s colour",
                        PDFW_COLORSPACE_NAMES[b.space >= 0 && b.space < 10 ? b.space : 9]);
            return -1;
        }
    } else {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "colour-space kind %d", kind);
        return -1;
    }

    // Grows once and checks again: when growing fails or capacity is capped, the call returns -1
    // with nothing allocated.
    if (ctx->colorspace_count >= ctx->colorspace_capacity) {
        pdfw_grow_colorspace_table(ctx);
        if (ctx->colorspace_count >= ctx->colorspace_capacity)
            return -1;
    }
    // Only separations keep a name; a pattern entry's name stays null.
    char *copy = nullptr;
    if (kind == PDFW_CS_SEPARATION) {
        copy = pdfw_strdup(ctx, name);
        if (!copy)
            return -1;
    }
    // The object number is reserved now and the object is written only at close; on failure the
    // name copy is freed so nothing is left behind.
    int object = pdfw_alloc_object_number(ctx);
    if (object <= 0) {
        pdfw_free(ctx, copy);
        return -1;
    }
    int index = ctx->colorspace_count;
    pdfw_colorspace_entry &e = ctx->colorspaces[index];
    e.object = object;
    e.name = copy;
    e.kind = kind;
    e.base = b;
    // The new space starts out used, so the page that creates it lists it in its resources.
    e.used = 1;
    ctx->colorspace_count++;
    return index;
}

// One description, the resource key with the three helpers, serves both for writing a new page's
// resources and for merging them into an existing page.
static const pdfw_page_resource_kind kColorSpaceResources = {"ColorSpace", "/ColorSpace <<", any_used, used_entries,
                                                             clear_used};

void pdfw_write_colorspace_resources(pdfw_context *ctx) { pdfw_write_page_kind_resources(ctx, kColorSpaceResources); }

void pdfw_write_colorspaces(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->colorspaces)
        return;
    for (int i = 0; i < ctx->colorspace_count; ++i) {
        const pdfw_colorspace_entry &e = ctx->colorspaces[i];
        // An entry whose object cannot be begun is skipped and nothing is written for it.
        if (!pdfw_begin_object(ctx, e.object))
            continue;
        const pdfw_color_half &b = e.base;
        // A type 2 function with N 1 maps tint t linearly from C0 (all zeros) to C1 (the base): a
        // gray base of 0.8 gives gray 0.4 at tint 0.5.
        if (e.kind == PDFW_CS_SEPARATION && b.space >= PDFW_CS_DEVICEGRAY && b.space <= PDFW_CS_DEVICECMYK) {
            pdfw_puts(ctx, "[/Separation/");
            // "None" is written only when the entry has no name.
            write_name_body(ctx, e.name ? e.name : "None");
            pdfw_puts(ctx, " ");
            if (b.space == PDFW_CS_DEVICEGRAY) {
                pdfw_puts(ctx, "/DeviceGray<< ");
                pdfw_puts(ctx, "/Range[0 1] ");
                pdfw_puts(ctx, "/C0[0] ");
                pdfw_printf(ctx, "/C1[%f] ", static_cast<double>(b.c[0]));
            } else if (b.space == PDFW_CS_DEVICERGB) {
                pdfw_puts(ctx, "/DeviceRGB<< ");
                pdfw_puts(ctx, "/Range[0 1 0 1 0 1] ");
                pdfw_puts(ctx, "/C0[0 0 0] ");
                pdfw_printf(ctx, "/C1[%f %f %f] ", static_cast<double>(b.c[0]), static_cast<double>(b.c[1]),
                            static_cast<double>(b.c[2]));
            } else {
                pdfw_puts(ctx, "/DeviceCMYK<< ");
                pdfw_puts(ctx, "/Range[0 1 0 1 0 1 0 1] ");
                pdfw_puts(ctx, "/C0[0 0 0 0] ");
                pdfw_printf(ctx, "/C1[%f %f %f %f] ", static_cast<double>(b.c[0]), static_cast<double>(b.c[1]),
                            static_cast<double>(b.c[2]), static_cast<double>(b.c[3]));
            }
            pdfw_puts(ctx, "/FunctionType 2 ");
            pdfw_puts(ctx, "/Domain[0 1] ");
            pdfw_puts(ctx, "/N 1 ");
            pdfw_puts(ctx, ">> ");
            pdfw_puts(ctx, "] ");
        } else if (e.kind == PDFW_CS_PATTERN && b.space >= PDFW_CS_DEVICEGRAY && b.space <= PDFW_CS_DEVICECMYK) {
            // For example "[/Pattern/DeviceRGB] "; the range test relies on the three device
            // spaces having consecutive numbers from gray to CMYK.
            pdfw_printf(ctx, "[/Pattern/%s] ", PDFW_COLORSPACE_NAMES[b.space]);
        } else if (e.kind == PDFW_CS_PATTERN && b.space == PDFW_CS_SEPARATION && b.index >= 0 &&
                   b.index < ctx->colorspace_count) {
            // The underlying space is the separation's own object.
            pdfw_printf(ctx, "[/Pattern %ld 0 R] ",
                        static_cast<long>(pdfw_written(ctx, ctx->colorspaces[b.index].object)));
        } else {
            // An unexpected combination is reported, and "null" still gives the begun object a
            // body.
            pdfw_report(ctx, PDFW_REPORT_INTERNAL, "colour space %d of kind %d", i, e.kind);
            pdfw_puts(ctx, "null ");
        }
        // Each begun object is closed, whichever branch wrote its body.
        pdfw_puts(ctx, "endobj ");
    }
}

// ---- merging into an existing page's resources -----------------------------------

int pdfw_merge_colorspace_resources(pdfw_context *ctx, const char *resources, size_t length, char **merged,
                                    size_t *merged_length, int *object)
{
    // The code returned comes from pdfw_merge_page_resources (the PDFW_MERGE_ codes).
    return pdfw_merge_page_resources(ctx, kColorSpaceResources, resources, length, merged, merged_length, object);
}

char *pdfw_append_colorspace_entries(pdfw_context *ctx, const char *dictionary, size_t length, size_t *merged_length)
{
    return pdfw_append_page_resources(ctx, kColorSpaceResources, dictionary, length, merged_length);
}

// ---- module ------------------------------------------------------------------

namespace {

// A new document starts with an empty table of four free entries.
void colorspace_reset(pdfw_context *ctx) { pdfw_init_colorspace_table(ctx); }

}  // namespace

// The module takes part in four stages: the table is built at reset, listed per page in the
// resources, written as objects at close, and freed last.
const pdfw_module pdfw_colorspace_module = {
    "colorspace",
    colorspace_reset,  // reset
    nullptr,  // page_begin
    nullptr,  // page_end
    nullptr,  // page_entries
    nullptr,  // page_objects
    pdfw_write_colorspace_resources,  // page_resources
    nullptr,  // page_done
    pdfw_write_colorspaces,  // close_objects
    nullptr,  // catalog_entries
    nullptr,  // after_catalog
    nullptr,  // final_objects
    pdfw_free_colorspace_table,  // free_tables
};

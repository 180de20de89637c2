// Named parameters: the table of names with their scope masks, and the
// numeric setter and getter.
//
// Values that belong to other modules of the writer (the text state, the
// current font, the current point, font metrics and the image table) are
// reached through the hook functions below; a hook whose module does not
// keep the value yet reports the parameter as not available (kind 9) and
// changes nothing.

#include <math.h>
#include <string.h>

#include "pdfw_document.h"
#include "pdfw_info_internal.h"
#include "pdfw_params_internal.h"
#include "pdfw_image_table.h"
#include "pdfw_fonts.h"
#include "pdfw_content.h"

namespace {

// Keeps the writer's named numeric parameters: a table of their names with scope masks, and a
// setter and a getter that find a name there and dispatch on its position. pdfw_set_value and
// pdfw_get_value look the name up in pdfw_param_table, check the current scope against that
// entry's mask, and switch on the Param position. Each value is handled either here or in the
// module that keeps it: the text state, font table, current point, font metrics or image table.
// The enum order and the table order must therefore agree row for row. The scope masks are bit
// sets: kNotObject is kAny without kObject's bit, and kDocPageText is kPageText plus bit 0x02.
constexpr int kAny = 0x3F;
constexpr int kObject = 0x01;
constexpr int kPage = 0x04;
constexpr int kPageText = 0x1C;
constexpr int kDocPageText = 0x1E;
constexpr int kNotObject = 0x3E;

// Positions in pdfw_param_table.
enum Param {
    P_COMPRESS,
    P_FLUSH,
    P_RESOURCEFILE,
    P_DEBUG,
    P_NODEBUG,
    P_COMPATIBILITY,
    P_PREFIX,
    P_WARNING,
    P_BINDING,
    P_INERROR,
    P_FLOATDIGITS,
    P_MAJOR,
    P_MINOR,
    P_REVISION,
    P_VERSION,
    P_PAGEWIDTH,
    P_PAGEHEIGHT,
    P_CROPBOX_LLX,
    P_CROPBOX_LLY,
    P_CROPBOX_URX,
    P_CROPBOX_URY,
    P_BLEEDBOX_LLX,
    P_BLEEDBOX_LLY,
    P_BLEEDBOX_URX,
    P_BLEEDBOX_URY,
    P_TRIMBOX_LLX,
    P_TRIMBOX_LLY,
    P_TRIMBOX_URX,
    P_TRIMBOX_URY,
    P_ARTBOX_LLX,
    P_ARTBOX_LLY,
    P_ARTBOX_URX,
    P_ARTBOX_URY,
    P_FONTAFM,
    P_FONTPFM,
    P_FONTOUTLINE,
    P_ENCODING,
    P_TEXTX,
    P_TEXTY,
    P_FONT,
    P_FONTSIZE,
    P_LEADING,
    P_TEXTRISE,
    P_HORIZSCALING,
    P_TEXTRENDERING,
    P_CHARSPACING,
    P_WORDSPACING,
    P_UNDERLINE,
    P_OVERLINE,
    P_STRIKEOUT,
    P_FONTNAME,
    P_FONTENCODING,
    P_CAPHEIGHT,
    P_ASCENDER,
    P_DESCENDER,
    P_NATIVEUNICODE,
    P_FONTWARNING,
    P_CURRENTX,
    P_CURRENTY,
    P_FILLRULE,
    P_IMAGEWARNING,
    P_INHERITGSTATE,
    P_PASSTHROUGH,
    P_IMAGEWIDTH,
    P_IMAGEHEIGHT,
    P_RESX,
    P_RESY,
    P_OPENACTION,
    P_OPENMODE,
    P_BOOKMARKDEST,
    P_TRANSITION,
    P_DURATION,
    P_BASE,
    P_COUNT
};

// Only the count is checked. A position moved without moving its table row would silently pair a
// name with another parameter's handling.
static_assert(P_COUNT == PDFW_PARAM_COUNT, "parameter positions and table size differ");

// ---- hooks to the modules that own the values -----------------------------

void not_available(pdfw_context *ctx, const char *name)
{
    // Parameters whose value no hook keeps are reported this way, and the caller then changes or
    // returns nothing else.
    pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s: not available", name);
}

// Text-state setters: leading, rise, horizontal scaling, character and word
// spacing (value) and the rendering mode (mode).  Owned by the text module.
void set_text_state_value(pdfw_context *ctx, int param, const char *name, float value, int mode)
{
    // Only the rendering mode uses `mode`; every other setter takes the float `value`, so callers
    // pass 0 for `mode` in those cases.
    switch (param) {
    case P_LEADING:
        pdfw_set_leading(ctx, value);
        break;
    case P_TEXTRISE:
        pdfw_set_text_rise(ctx, value);
        break;
    case P_HORIZSCALING:
        pdfw_set_horiz_scaling(ctx, value);
        break;
    case P_CHARSPACING:
        pdfw_set_char_spacing(ctx, value);
        break;
    case P_WORDSPACING:
        pdfw_set_word_spacing(ctx, value);
        break;
    case P_TEXTRENDERING:
        pdfw_set_text_rendering(ctx, mode);
        break;
    default:
        not_available(ctx, name);
        break;
    }
}

// Text-state read-outs of the current save level: text matrix e and f,
// leading, rise, spacing, scaling in percent, rendering mode.
float get_text_state_value(pdfw_context *ctx, int param, const char *name)
{
    // A save level outside 0 .. PDFW_SAVE_LEVELS-1 falls back to level 0 rather than indexing past
    // tstate.
    int level = ctx->save_level >= 0 && ctx->save_level < PDFW_SAVE_LEVELS ? ctx->save_level : 0;
    const pdfw_text_state &t = ctx->tstate[level];
    switch (param) {
    case P_TEXTX:
        return t.matrix[4];
    case P_TEXTY:
        return t.matrix[5];
    case P_LEADING:
        return t.leading;
    case P_TEXTRISE:
        return t.rise;
    case P_CHARSPACING:
        return t.char_spacing;
    case P_WORDSPACING:
        return t.word_spacing;
    case P_HORIZSCALING:
        // Scaling is kept as a factor and reported in percent: a stored 1.0 reads as 100.
        return t.horiz_scaling * 100.0f;
    case P_TEXTRENDERING:
        return static_cast<float>(t.rendering);
    default:
        not_available(ctx, name);
        return 0;
    }
}

// Current font number and size.  Owned by the font table.
float get_current_font_value(pdfw_context *ctx, int param, const char * /*name*/)
{
    // Callers reach this only with P_FONT or P_FONTSIZE, so every other position is taken as the
    // size.
    if (param == P_FONT)
        return static_cast<float>(pdfw_get_current_font(ctx));
    return pdfw_get_current_fontsize(ctx);
}

// Current point of the graphics state of the current save level.
float get_current_point_value(pdfw_context *ctx, int param, const char * /*name*/)
{
    return param == P_CURRENTX ? pdfw_get_current_x(ctx) : pdfw_get_current_y(ctx);
}

// Cap height, ascent or descent (1/1000 em) x 0.001 of font `index`; an index
// outside the font table is reported with "%d %s".
float get_font_metric_value(pdfw_context *ctx, int param, int index, const char * /*name*/)
{
    // Any position other than cap height or ascender selects the descender; callers pass only
    // these three.
    int which = param == P_CAPHEIGHT ? PDFW_FONT_METRIC_CAPHEIGHT
        : param == P_ASCENDER        ? PDFW_FONT_METRIC_ASCENDER
                                     : PDFW_FONT_METRIC_DESCENDER;
    // Stays 0 when the metric getter does not store a value.
    float value = 0;
    pdfw_get_font_metric(ctx, which, index, &value);  // reports a bad index itself
    return value;
}

// Width, height, horizontal or vertical resolution of image `index`; an
// index outside the image table, or an unused entry, is reported with "%d %s".
float get_image_value(pdfw_context *ctx, int param, int index, const char *name)
{
    // A null entry covers both an index outside the table and an unused slot.
    const pdfw_image *im = pdfw_image_at(ctx, index);
    if (!im) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%d %s", index, name);
        return 0;
    }
    switch (param) {
    case P_IMAGEWIDTH:
        return im->width;
    case P_IMAGEHEIGHT:
        return im->height;
    case P_RESX:
        return im->x_resolution;
    default:
        // The default branch serves P_RESY.
        return im->y_resolution;
    }
}

// ---- helpers ----------------------------------------------------------------

// The value truncated toward zero, when it is a number within int's range.
bool to_int(double value, int *out)
{
    // NaN and infinities are refused before trunc, and the range is checked before the cast, so
    // the int conversion never sees a value it cannot hold. For example, -3.7 becomes -3, and 3e9
    // is refused.
    if (!isfinite(value))
        return false;
    double t = trunc(value);
    if (t < -2147483648.0 || t > 2147483647.0)
        return false;
    *out = static_cast<int>(t);
    return true;
}

// A rejected value: "%f" with the value, or the parameter's name for values
// that are not numbers or lie outside the range of the real formatter.
void report_value(pdfw_context *ctx, const char *name, float value)
{
    // Keeps "%f" within the range the real formatter accepts; larger or non-finite values are
    // reported by name instead.
    if (isfinite(value) && fabs(value) <= 2147483647.0)
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%f", static_cast<double>(value));
    else
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s", name);
}

// Example: TrimBox.urx is position 27 and CropBox.llx is 17, so 27 - 17 = 10 gives box 10 / 4 = 2
// (TrimBox).
int box_of(int param) { return (param - P_CROPBOX_LLX) / 4; }
// The same position gives corner 10 % 4 = 2 (urx), the third entry of that box's row.
int corner_of(int param) { return (param - P_CROPBOX_LLX) % 4; }

void set_compression(pdfw_context *ctx, const char *name, float value)
{
    int n = 0;
    // Only whole levels 0 through 9 are accepted after truncation; 9.5 truncates to 9 and is
    // taken.
    if (!to_int(value, &n) || n < 0 || n > 9) {
        report_value(ctx, name, value);
        return;
    }
    // Inside a page the open stream is closed first, so content already written keeps its old
    // level and what follows starts in a stream with the new one.
    if (pdfw_current_scope(ctx) == PDFW_SCOPE_PAGE) {
        // The level is fixed for a stream once it is open: the page goes on
        // in a new content stream.
        pdfw_end_content_stream(ctx);
        ctx->compression = n;
        pdfw_begin_content_stream(ctx);
    } else {
        ctx->compression = n;
    }
}

void report_page_size(pdfw_context *ctx, int kind, const char *name, float value)
{
    // Prints the value only while it fits the real formatter's range.
    if (fabs(value) <= 2147483647.0)
        pdfw_report(ctx, kind, "%s %f", name, static_cast<double>(value));
    else
        pdfw_report(ctx, kind, "%s", name);
}

void set_page_size(pdfw_context *ctx, int param, const char *name, float value)
{
    // Non-finite sizes are refused and stored nowhere.
    if (!isfinite(value)) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s", name);
        return;
    }
    // Versions are coded as major * 10 + minor, so 13 is 1.3. From 1.3 on, sizes outside 3 ..
    // 14400 give a warning; at 1.2, sizes outside 72 .. 3240 give a limit report. No return
    // follows either report.
    if (ctx->version >= 13) {
        if (value < 3 || value > 14400)
            report_page_size(ctx, PDFW_REPORT_WARNING, name, value);
    } else if (ctx->version == 12) {
        if (value < 72 || value > 3240)
            report_page_size(ctx, PDFW_REPORT_LIMIT, name, value);
    }
    // The final check also reports a size that is not positive. The value is then stored
    // unchanged.
    value = pdfw_check_box_value(ctx, name, value, 12);
    if (param == P_PAGEWIDTH)
        ctx->page_width = value;
    else
        ctx->page_height = value;
}

void set_box_corner(pdfw_context *ctx, int param, const char *name, float value)
{
    if (!isfinite(value)) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s", name);
        return;
    }
    int box = box_of(param);
    // CropBox (box 0) is accepted from version 1.2; the bleed, trim and art boxes need 1.3.
    value = pdfw_check_box_value(ctx, name, value, box == 0 ? 12 : 13);
    ctx->boxes[box][corner_of(param)] = value;
}

}  // namespace

extern "C" {

// Rows must follow the Param enum. The second field marks parameters whose getter takes no index.
// Font metrics and image sizes carry 0 because their index selects a font or an image. Both masks
// are equal in every row.
const pdfw_param_entry pdfw_param_table[PDFW_PARAM_COUNT] = {
    {"compress", 1, kAny, kAny},
    {"flush", 1, kAny, kAny},
    {"resourcefile", 1, kAny, kAny},
    {"debug", 1, kAny, kAny},
    {"nodebug", 1, kAny, kAny},
    {"compatibility", 1, kObject, kObject},
    {"prefix", 1, kAny, kAny},
    {"warning", 1, kAny, kAny},
    {"binding", 1, kAny, kAny},
    {"inerror", 1, kAny, kAny},
    {"floatdigits", 1, kAny, kAny},
    {"major", 1, kAny, kAny},
    {"minor", 1, kAny, kAny},
    {"revision", 1, kAny, kAny},
    {"version", 1, kAny, kAny},
    {"pagewidth", 1, kPage, kPage},
    {"pageheight", 1, kPage, kPage},
    {"CropBox.llx", 1, kPage, kPage},
    {"CropBox.lly", 1, kPage, kPage},
    {"CropBox.urx", 1, kPage, kPage},
    {"CropBox.ury", 1, kPage, kPage},
    {"BleedBox.llx", 1, kPage, kPage},
    {"BleedBox.lly", 1, kPage, kPage},
    {"BleedBox.urx", 1, kPage, kPage},
    {"BleedBox.ury", 1, kPage, kPage},
    {"TrimBox.llx", 1, kPage, kPage},
    {"TrimBox.lly", 1, kPage, kPage},
    {"TrimBox.urx", 1, kPage, kPage},
    {"TrimBox.ury", 1, kPage, kPage},
    {"ArtBox.llx", 1, kPage, kPage},
    {"ArtBox.lly", 1, kPage, kPage},
    {"ArtBox.urx", 1, kPage, kPage},
    {"ArtBox.ury", 1, kPage, kPage},
    {"FontAFM", 1, kAny, kAny},
    {"FontPFM", 1, kAny, kAny},
    {"FontOutline", 1, kAny, kAny},
    {"Encoding", 1, kAny, kAny},
    {"textx", 1, kPageText, kPageText},
    {"texty", 1, kPageText, kPageText},
    {"font", 1, kPageText, kPageText},
    {"fontsize", 1, kPageText, kPageText},
    {"leading", 1, kPageText, kPageText},
    {"textrise", 1, kPageText, kPageText},
    {"horizscaling", 1, kDocPageText, kDocPageText},
    {"textrendering", 1, kPageText, kPageText},
    {"charspacing", 1, kDocPageText, kDocPageText},
    {"wordspacing", 1, kDocPageText, kDocPageText},
    {"underline", 1, kPageText, kPageText},
    {"overline", 1, kPageText, kPageText},
    {"strikeout", 1, kPageText, kPageText},
    {"fontname", 1, kPageText, kPageText},
    {"fontencoding", 1, kPageText, kPageText},
    {"capheight", 0, kAny, kAny},
    {"ascender", 0, kAny, kAny},
    {"descender", 0, kAny, kAny},
    {"nativeunicode", 1, kAny, kAny},
    {"fontwarning", 1, kAny, kAny},
    {"currentx", 1, kPageText, kPageText},
    {"currenty", 1, kPageText, kPageText},
    {"fillrule", 1, kPageText, kPageText},
    {"imagewarning", 1, kAny, kAny},
    {"inheritgstate", 1, kAny, kAny},
    {"passthrough", 1, kAny, kAny},
    {"imagewidth", 0, kNotObject, kNotObject},
    {"imageheight", 0, kNotObject, kNotObject},
    {"resx", 0, kNotObject, kNotObject},
    {"resy", 0, kNotObject, kNotObject},
    {"openaction", 1, kDocPageText, kDocPageText},
    {"openmode", 1, kDocPageText, kDocPageText},
    {"bookmarkdest", 1, kDocPageText, kDocPageText},
    {"transition", 1, kAny, kAny},
    {"duration", 1, kAny, kAny},
    {"base", 1, kDocPageText, kDocPageText},
};

// A linear, case-sensitive search, so "CropBox.llx" matches but "cropbox.llx" does not. A null or
// unknown name gives -1.
int pdfw_find_parameter(const char *name)
{
    if (!name)
        return -1;
    for (int i = 0; i < PDFW_PARAM_COUNT; ++i)
        if (strcmp(pdfw_param_table[i].name, name) == 0)
            return i;
    return -1;
}

// Reports without changing anything: a version below the minimum prints the name with major and
// minor (12 gives "1 2"). Zero, negative and NaN values fail the `> 0` test. The value is returned
// as given.
float pdfw_check_box_value(pdfw_context *ctx, const char *name, float value, int minimum_version)
{
    if (!pdfw_live(ctx))
        return value;
    // Lets the reports print an empty name instead of dereferencing null.
    if (!name)
        name = "";
    if (ctx->version < minimum_version)
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "%s %d %d", name, minimum_version / 10, minimum_version % 10);
    if (!(value > 0))
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s", name);
    return value;
}

void pdfw_set_value(pdfw_context *ctx, const char *name, float value)
{
    if (!pdfw_live(ctx))
        return;
    if (!name || !*name) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "no parameter name");
        return;
    }
    int param = pdfw_find_parameter(name);
    if (param < 0) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s", name);
        return;
    }
    // The scope check's result is not used to stop the set.
    pdfw_check_scope(ctx, pdfw_param_table[param].set_scope, name);

    switch (param) {
    case P_COMPRESS:
        set_compression(ctx, name, value);
        break;
    // Only 3 through 6 digits are kept; anything else leaves float_digits unchanged.
    case P_FLOATDIGITS: {
        int n = 0;
        if (to_int(value, &n) && n >= 3 && n <= 6)
            ctx->float_digits = n;
        else
            report_value(ctx, name, value);
        break;
    }
    case P_PAGEWIDTH:
    case P_PAGEHEIGHT:
        set_page_size(ctx, param, name, value);
        break;
    case P_LEADING:
    case P_TEXTRISE:
    case P_HORIZSCALING:
    case P_CHARSPACING:
    case P_WORDSPACING:
        set_text_state_value(ctx, param, name, value, 0);
        break;
    // The mode is the value truncated toward zero: 2.9 sets mode 2.
    case P_TEXTRENDERING: {
        int n = 0;
        if (!to_int(value, &n)) {
            report_value(ctx, name, value);
            break;
        }
        set_text_state_value(ctx, param, name, value, n);
        break;
    }
    case P_DURATION:
        if (!isfinite(value))
            pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s", name);
        else
            pdfw_set_duration(ctx, value);
        break;
    default:
        // Named parameters without a case here, such as "flush", reach this branch and are
        // reported by name like unknown names, unless they are box corners.
        if (param >= P_CROPBOX_LLX && param <= P_ARTBOX_URY)
            set_box_corner(ctx, param, name, value);
        else
            pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s", name);
        break;
    }
}

float pdfw_get_value(pdfw_context *ctx, const char *name, float index)
{
    // These three names return 0 before the context is checked, so they answer even when the
    // context is not live.
    if (name && (strcmp(name, "major") == 0 || strcmp(name, "minor") == 0 || strcmp(name, "revision") == 0))
        return 0;
    if (!pdfw_live(ctx))
        return 0;
    if (!name || !*name) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "no parameter name");
        return 0;
    }
    int param = pdfw_find_parameter(name);
    if (param < 0) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s", name);
        return 0;
    }
    pdfw_check_scope(ctx, pdfw_param_table[param].get_scope, name);

    // The index is truncated like any value. One that cannot be converted is reported and becomes
    // -1, which selects no font or image.
    int i = 0;
    if (!to_int(index, &i)) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s index", name);
        i = -1;  // selects nothing
    } else if (pdfw_param_table[param].modifiable && i != 0) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%f %s", static_cast<double>(index), name);
    }

    switch (param) {
    case P_TEXTX:
    case P_TEXTY:
    case P_LEADING:
    case P_TEXTRISE:
    case P_CHARSPACING:
    case P_WORDSPACING:
    case P_HORIZSCALING:
    case P_TEXTRENDERING:
        return get_text_state_value(ctx, param, name);
    case P_FONT:
    case P_FONTSIZE:
        return get_current_font_value(ctx, param, name);
    case P_CURRENTX:
    case P_CURRENTY:
        return get_current_point_value(ctx, param, name);
    case P_CAPHEIGHT:
    case P_ASCENDER:
    case P_DESCENDER:
        return get_font_metric_value(ctx, param, i, name);
    case P_IMAGEWIDTH:
    case P_IMAGEHEIGHT:
    case P_RESX:
    case P_RESY:
        return get_image_value(ctx, param, i, name);
    default:
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s", name);
        // Returns the truncated index after reporting the name.
        return static_cast<float>(i);
    }
}

// Kind 1 gives the width and kind 2 the height. Any other kind, or a context that is not live,
// gives -1 without a report.
float pdfw_get_image_size(pdfw_context *ctx, int kind, int index)
{
    if (!pdfw_live(ctx))
        return -1.0f;
    if (kind == 1)
        return get_image_value(ctx, P_IMAGEWIDTH, index, "imagewidth");
    if (kind == 2)
        return get_image_value(ctx, P_IMAGEHEIGHT, index, "imageheight");
    return -1.0f;
}

}  // extern "C"

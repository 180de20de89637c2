// path.cpp - Path elements: their geometry filled and stroked.
#include "walker.h"

#include <algorithm>
#include <cmath>

#include "path_data.h"
#include "values.h"

namespace rendak {

// Wraps path_inner in a device save and restore, so device state it changes is undone on every
// return, early failures included.
bool PageWalker::path(const XmlNode &n, const std::string &base)
{
    dev_.save();
    bool ok = path_inner(n, base);
    dev_.restore();
    return ok;
}

bool PageWalker::path_inner(const XmlNode &n, const std::string &base)
{
    Common c;
    if (!begin_common(n, base, c))
        return false;
    Geometry g;
    bool has = false;
    if (!geometry_of(n, "Data", "Path.Data", base, g, has))
        return false;
    // A path with no Data geometry draws nothing and counts as success.
    if (!has)
        return true;
    double bbox[4];
    // The bounds hold x, y, width and height, as the lambda below reads them. They come from the
    // fill operations and serve the mask, the group bounds and both brushes.
    bounds_of(g.fill_ops(), bbox);
    note_bounds(bbox);
    if (!mask_of(n, base, bbox, c))
        return false;
    // Opacity is checked only after mask_of, so a malformed mask still fails even when nothing
    // would be drawn.
    if (c.opacity <= 0)
        return true;
    StrokeStyle style;
    if (!stroke_style(n, style))
        return false;
    const bool has_fill = n.attr("Fill") != nullptr || n.child("Path.Fill") != nullptr;
    const bool has_stroke = n.attr("Stroke") != nullptr || n.child("Path.Stroke") != nullptr;
    // Translucent fill and stroke are drawn opaque into one group and faded together. At opacity
    // 0.5, where the stroke covers the fill the result is 0.5, not the 0.75 of two separate
    // half-transparent layers. A mask also needs a group, since end_group applies it.
    const bool group = (c.opacity < 1 && has_fill && has_stroke) || c.masked;
    const double alpha = group ? 1 : c.opacity;
    if (group) {
        // All the group draws: the figure, and as far as a stroke reaches
        // beyond it (half its width; a square cap half the diagonal more, a
        // miter joint at most half the miter limit times the width).
        double drawn[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
        auto add = [&drawn](const double b[4], double pad) {
            drawn[0] = std::min(drawn[0], b[0] - pad);
            drawn[1] = std::min(drawn[1], b[1] - pad);
            drawn[2] = std::max(drawn[2], b[0] + b[2] + pad);
            drawn[3] = std::max(drawn[3], b[1] + b[3] + pad);
        };
        if (has_fill)
            add(bbox, 0);
        if (has_stroke) {
            double sb[4];
            bounds_of(g.stroke_ops(), sb);
            // The pad factor is at least 1.5, which covers a square cap (half the diagonal, about
            // 0.71 of the width, against 0.75). For width 4, a miter join and limit 10, the pad is
            // 4 / 2 * 10 = 20.
            const double reach = std::max(1.5, style.join == StrokeStyle::Miter ? style.miter_limit : 1.0);
            add(sb, style.width / 2 * reach);
        }
        dev_.begin_group(drawn);
    }
    bool ok = true;
    if (has_fill) {
        Paint fill;
        bool visible = false;
        // The device path is built once and used both by brush_of and for the fill itself.
        const DevicePath shape = device_path(g.fill_ops(), g.nonzero);
        ok = brush_of(n, "Fill", "Path.Fill", base, bbox, fill, visible, &shape, alpha);
        if (ok && visible) {
            // Inside a group alpha is 1, so the paint is only scaled when there is no group.
            if (alpha < 1)
                scale_opacity(fill, alpha);
            dev_.fill(shape, fill);
        }
    }
    // The stroke is tried only if the fill succeeded. It uses the stroke operations, not the fill
    // ones, while the brush still gets the fill bounds.
    if (ok && has_stroke) {
        Paint stroke;
        bool visible = false;
        ok = brush_of(n, "Stroke", "Path.Stroke", base, bbox, stroke, visible);
        if (ok && visible) {
            if (alpha < 1)
                scale_opacity(stroke, alpha);
            dev_.stroke(device_path(g.stroke_ops(), g.nonzero), style, stroke);
        }
    }
    // The group's opacity and mask are applied once, here, to the fill and stroke together.
    if (group)
        dev_.end_group(c.opacity, c.masked ? &c.mask : nullptr);
    return ok;
}

bool PageWalker::stroke_style(const XmlNode &n, StrokeStyle &style)
{
    double miter_limit, dash_offset;
    // Defaults: thickness 1, miter limit 10, dash offset 0.
    if (!number_of(n, "StrokeThickness", 1, style.width) || !number_of(n, "StrokeMiterLimit", 10, miter_limit) ||
        !number_of(n, "StrokeDashOffset", 0, dash_offset))
        return false;
    // Written as a negation so that NaN, like a negative width, becomes 1.
    if (!(style.width >= 0))
        style.width = 1;
    // Unknown or missing cap names fall back to Flat.
    auto cap = [&](const char *key) {
        const std::string *v = n.attr(key);
        const std::string s = v == nullptr ? "Flat" : trim(*v);
        return s == "Round"   ? StrokeStyle::Round
            : s == "Square"   ? StrokeStyle::Square
            : s == "Triangle" ? StrokeStyle::Triangle
                              : StrokeStyle::Flat;
    };
    style.start_cap = cap("StrokeStartLineCap");
    style.end_cap = cap("StrokeEndLineCap");
    // Without the attribute the join stays as StrokeStyle left it.
    if (const std::string *j = n.attr("StrokeLineJoin"))
        style.join = trim(*j) == "Round" ? StrokeStyle::RoundJoin
            : trim(*j) == "Bevel"        ? StrokeStyle::Bevel
                                         : StrokeStyle::Miter;
    // A miter limit below 1 is raised to 1.
    style.miter_limit = std::max(1.0, miter_limit);
    if (const std::string *d = n.attr("StrokeDashArray")) {
        std::vector<double> v;
        if (!read_numbers(*d, v))
            return fail("malformed StrokeDashArray " + quoted(*d) + " of " + n.name + ": not all finite numbers");
        // Dash lengths and offset are in stroke widths: with width 2, "1 2" becomes 2, 4 and
        // offset 0.5 becomes 1.
        if (!v.empty()) {
            double sum = 0;
            bool negative = false;
            for (double &x : v) {
                negative = negative || x < 0;
                x *= style.width;
                sum += x;
            }
            // A negative entry or an all-zero sum leaves dashes unset, so the stroke stays solid.
            if (!negative && sum > 0) {
                // An odd list is doubled so dash and gap alternate: "1 2 3" becomes 1, 2, 3, 1, 2,
                // 3.
                if (v.size() % 2 == 1) {
                    const std::vector<double> copy = v;
                    v.insert(v.end(), copy.begin(), copy.end());
                }
                style.dashes = v;
                style.dash_offset = dash_offset * style.width;
                style.dash_cap = cap("StrokeDashCap");
            }
        }
    }
    return true;
}

}  // namespace rendak

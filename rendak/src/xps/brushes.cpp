// brushes.cpp - brushes as paints: solid colours and linear and radial
// gradients here, image and visual brushes in tiles.cpp; a property's
// brush, and an element's opacity applied to its paint.
#include "walker.h"

#include <algorithm>

#include "document_limits.h"
#include "values.h"

namespace rendak {

bool PageWalker::paint_of(const XmlNode &brush, const std::string &base, const double bbox[4], Paint &paint,
                          bool &visible, const DevicePath *direct, double extra_opacity)
{
    Nest nest(*this);
    // This is checked on every call, so brushes or visuals that reach themselves fail here instead
    // of recursing without end.
    if (depth_ > kMaxNesting)
        return fail("brushes and visuals nest too deeply (or refer to themselves)");
    visible = false;
    double opacity;
    if (!number_of(brush, "Opacity", 1, opacity))
        return false;
    // An Opacity outside 0..1 is clamped: 1.5 becomes 1 and -0.2 becomes 0.
    opacity = clamp01(opacity);
    Matrix transform;
    bool has_transform = false;
    const std::string prop = brush.name + ".Transform";
    if (!matrix_of(brush, "Transform", prop, base, transform, has_transform))
        return false;
    // Null when the brush has no Transform, so the gradient and tile helpers can tell an absent
    // transform from one that was given.
    const Matrix *own = has_transform ? &transform : nullptr;
    if (brush.name == "SolidColorBrush")
        return solid_paint(brush, opacity, paint, visible);
    if (brush.name == "LinearGradientBrush" || brush.name == "RadialGradientBrush")
        return gradient_paint(brush, opacity, own, bbox, paint, visible);
    if (brush.name == "ImageBrush" || brush.name == "VisualBrush")
        return tile_paint(brush, base, opacity, own, bbox, paint, visible, direct, extra_opacity);
    return fail("unknown brush " + brush.name);
}

// The brush's Opacity scales the colour's own alpha, so a Color with alpha 0.5 and an Opacity of
// 0.4 give 0.2. A fully transparent result is still a valid paint, but it is marked not visible.
bool PageWalker::solid_paint(const XmlNode &brush, double opacity, Paint &paint, bool &visible)
{
    const std::string *c = brush.attr("Color");
    Rgba color;
    if (c == nullptr || !parse_color(*c, color))
        return fail("a SolidColorBrush without a valid Color");
    color.a *= opacity;
    paint = Paint();
    paint.kind = Paint::Solid;
    paint.color = color;
    visible = color.a > 0;
    return true;
}

// Gathers the stops and fixes their order and range, then builds one matrix from the gradient's
// own space into user space. Text and children other than GradientStop are skipped.
bool PageWalker::gradient_paint(const XmlNode &brush, double opacity, const Matrix *transform, const double bbox[4],
                                Paint &paint, bool &visible)
{
    const bool linear = brush.name == "LinearGradientBrush";
    paint = Paint();
    paint.kind = linear ? Paint::Linear : Paint::Radial;
    const XmlNode *stops = brush.child(brush.name + ".GradientStops");
    if (stops != nullptr) {
        for (const auto &s : stops->children) {
            if (s->is_text || s->name != "GradientStop")
                continue;
            Rgba c;
            const std::string *cv = s->attr("Color");
            // Offset must be present, because the fallback of 0 in number_of would otherwise apply
            // silently.
            if (cv == nullptr || !parse_color(*cv, c) || s->attr("Offset") == nullptr)
                return fail("a GradientStop without a valid Color and Offset");
            c.a *= opacity;
            double offset;
            if (!number_of(*s, "Offset", 0, offset))
                return false;
            paint.stops.push_back(GradientStop {offset, c});
        }
    }
    // With no stops the result is success with visible still false, so nothing is painted. A
    // non-positive radius below has the same effect.
    if (paint.stops.empty())
        return true;
    // A stable sort keeps stops with equal offsets in document order, which gives a hard colour
    // step at that offset. Clamping comes after sorting and cannot reorder: offsets -0.5 and 0.2
    // become 0 and 0.2.
    std::stable_sort(paint.stops.begin(), paint.stops.end(),
                     [](const GradientStop &a, const GradientStop &b) { return a.offset < b.offset; });
    for (GradientStop &s : paint.stops)
        s.offset = clamp01(s.offset);
    // Any other SpreadMethod value, and a missing one, falls back to Pad.
    const std::string *spread = brush.attr("SpreadMethod");
    paint.spread = spread == nullptr ? Spread::Pad
        : trim(*spread) == "Reflect" ? Spread::Reflect
        : trim(*spread) == "Repeat"  ? Spread::Repeat
                                     : Spread::Pad;
    Matrix space;
    // With RelativeToBoundingBox, points in 0..1 map onto the box: StartPoint 0.5,0 on the bbox
    // {10,20,100,50} lands at 60,20. Otherwise points are used as given.
    if (relative(brush, "MappingMode"))
        space = box_matrix(bbox);
    if (linear) {
        if (!read_point(brush.attr("StartPoint"), paint.x0, paint.y0) ||
            !read_point(brush.attr("EndPoint"), paint.x1, paint.y1))
            return fail("a LinearGradientBrush without StartPoint and EndPoint");
    } else {
        double cx, cy, ox, oy;
        if (!read_point(brush.attr("Center"), cx, cy) || !read_point(brush.attr("GradientOrigin"), ox, oy))
            return fail("a RadialGradientBrush without Center and GradientOrigin");
        double rx, ry;
        if (!number_of(brush, "RadiusX", 0, rx) || !number_of(brush, "RadiusY", 0, ry))
            return false;
        // A radius of zero or less, or NaN (which fails both comparisons), leaves the paint
        // invisible instead of failing the page.
        if (!(rx > 0 && ry > 0))
            return true;
        // A unit circle, scaled into the ellipse.
        Matrix ellipse;
        ellipse.a = rx;
        ellipse.d = ry;
        ellipse.e = cx;
        ellipse.f = cy;
        // The origin is expressed in the unit circle's coordinates: with Center 50,50, radii 25
        // and 10 and origin 75,50, x0 is 1 and y0 is 0. The end circle is the unit circle at 0,0.
        paint.x0 = (ox - cx) / rx;
        paint.y0 = (oy - cy) / ry;
        paint.x1 = paint.y1 = 0;
        paint.r = 1;
        // The ellipse mapping comes before the bounding-box mapping.
        space = ellipse.then(space);
    }
    // The brush's own Transform is applied last, after the mapping into space.
    paint.matrix = transform != nullptr ? space.then(*transform) : space;
    visible = true;
    return true;
}

// A property given as text must be a colour. A property given as an element is a brush, passed to
// paint_of with the base that property leaves in b. The optional found flag separates an absent
// brush from a present but transparent one.
bool PageWalker::brush_of(const XmlNode &n, const char *attr, const std::string &prop, const std::string &base,
                          const double bbox[4], Paint &paint, bool &visible, const DevicePath *direct,
                          double extra_opacity, bool *found)
{
    visible = false;
    if (found != nullptr)
        *found = false;
    std::string b = base;
    const XmlNode *el;
    const std::string *text;
    if (!property(n, attr, prop, b, el, text))
        return false;
    if (found != nullptr)
        *found = text != nullptr || el != nullptr;
    if (text != nullptr) {
        Rgba c;
        if (!parse_color(*text, c))
            return fail("malformed colour \"" + *text + "\"");
        paint = Paint();
        paint.color = c;
        visible = c.a > 0;
        return true;
    }
    // When neither form is given, the result is success with nothing visible and found false.
    if (el == nullptr)
        return true;
    return paint_of(*el, b, bbox, paint, visible, direct, extra_opacity);
}

// Solid and gradient paints take the opacity into their alpha. A pattern cannot, so its form is
// drawn again inside a group of that opacity.
void PageWalker::scale_opacity(Paint &p, double opacity)
{
    if (p.kind == Paint::Solid) {
        p.color.a *= opacity;
    } else if (p.kind != Paint::Pattern) {
        for (GradientStop &s : p.stops)
            s.color.a *= opacity;
    } else {
        // Wrap the form in a group of that opacity.
        double big[4] = {-1e6, -1e6, 2e6, 2e6};
        dev_.begin_form(big);
        dev_.begin_group(nullptr);
        dev_.fill(rect_path(big), p);
        dev_.end_group(opacity, nullptr);
        // The wrapped form is in user space and already repeats.
        p.form = dev_.end_form();
        p.mode = TileMode::None;
        p.matrix = Matrix();
    }
}

}  // namespace rendak

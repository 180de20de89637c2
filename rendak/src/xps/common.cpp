// common.cpp - what Canvas, Path and Glyphs share: transforms, clips,
// opacity and masks, geometries given as properties, bounds.
#include "walker.h"

#include <cmath>

#include "path_data.h"
#include "values.h"

namespace rendak {

// Maps device-space bounds back through the inverse of ctm, one corner at a time, and gives x, y,
// width, height. For example, with a=d=2 and e=10, bounds 10..30 by 0..20 give the box
// {0,0,10,10}.
void PageWalker::Bounds::in_user_space(const Matrix &ctm, double box[4]) const
{
    box[0] = box[1] = box[2] = box[3] = 0;
    const double det = ctm.a * ctm.d - ctm.b * ctm.c;
    // Bounds that are out of order, or a ctm whose determinant is not finite or is under 1e-12,
    // leave the all-zero box.
    if (!(x0 <= x1 && y0 <= y1) || !std::isfinite(det) || std::fabs(det) < 1e-12)
        return;
    Bounds u;
    for (int k = 0; k < 4; ++k) {
        const double x = (k & 1 ? x1 : x0) - ctm.e, y = (k & 2 ? y1 : y0) - ctm.f;
        // The translation is removed first, then the inverse of the 2x2 part is applied.
        u.add((ctm.d * x - ctm.c * y) / det, (ctm.a * y - ctm.b * x) / det);
    }
    box[0] = u.x0;
    box[1] = u.y0;
    box[2] = u.x1 - u.x0;
    box[3] = u.y1 - u.y0;
}

// Each corner of a user-space box is mapped through the current ctm and added to every active
// collector, so nested masked canvases all see the content. A negative width or height adds
// nothing.
void PageWalker::note_bounds(const double box[4])
{
    if (collectors_.empty() || !(box[2] >= 0 && box[3] >= 0))
        return;
    const Matrix m = dev_.ctm();
    for (int k = 0; k < 4; ++k) {
        const double x = box[0] + (k & 1 ? box[2] : 0), y = box[1] + (k & 2 ? box[3] : 0);
        const double dx = m.a * x + m.c * y + m.e, dy = m.b * x + m.d * y + m.f;
        // Stops at the first corner that maps to a non-finite point; corners before it have
        // already been added.
        if (!std::isfinite(dx) || !std::isfinite(dy))
            return;
        for (Bounds *b : collectors_)
            b->add(dx, dy);
    }
}

// Only the first message is kept, so failures further up the call chain return false without
// overwriting the original cause.
bool PageWalker::fail(const std::string &message)
{
    if (error.empty())
        error = message;
    return false;
}

// A parse failure's message goes through fail, so it is kept only if it is the first.
bool PageWalker::number_of(const XmlNode &n, const char *key, double fallback, double &v)
{
    std::string e;
    return number_attr(n, key, fallback, v, e) || fail(e);
}

// The transform may be given as attribute text or as a property element, which must be a
// MatrixTransform; that element's Matrix attribute is then parsed like the text. When neither is
// given, the result is true with has false.
bool PageWalker::matrix_of(const XmlNode &n, const char *attr, const std::string &prop, const std::string &base,
                           Matrix &m, bool &has)
{
    has = false;
    std::string b = base;
    const XmlNode *el;
    const std::string *text;
    if (!property(n, attr, prop, b, el, text))
        return false;
    if (el != nullptr) {
        if (el->name != "MatrixTransform")
            return fail("a transform is a " + el->name);
        text = el->attr("Matrix");
        if (text == nullptr)
            return fail("a MatrixTransform without Matrix");
    }
    if (text == nullptr)
        return true;
    std::string why;
    if (!parse_matrix(*text, m, &why))
        return fail("malformed transform \"" + *text + "\": " + why);
    has = true;
    return true;
}

// Text is read as abbreviated syntax and an element must be a PathGeometry. The path_too_large
// message is passed on without the "malformed geometry" prefix.
bool PageWalker::geometry_of(const XmlNode &n, const char *attr, const std::string &prop, const std::string &base,
                             Geometry &g, bool &has)
{
    has = false;
    std::string b = base;
    const XmlNode *el;
    const std::string *text;
    if (!property(n, attr, prop, b, el, text))
        return false;
    std::string e;
    if (text != nullptr) {
        if (!parse_abbreviated(*text, g, e))
            return fail(e == path_too_large() ? e : "malformed geometry: " + e);
        has = true;
    } else if (el != nullptr) {
        if (el->name != "PathGeometry")
            return fail("a geometry is a " + el->name);
        if (!parse_path_geometry(*el, g, e))
            return fail(e == path_too_large() ? e : "malformed geometry: " + e);
        has = true;
    }
    return true;
}

// A 'C' op contributes three points, 'Z' none, and every other kind one. Control points are
// included, so the box can be larger than the curve. With no points the box is all zero.
void PageWalker::bounds_of(const std::vector<Geometry::Op> &ops, double b[4])
{
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Geometry::Op &op : ops) {
        const int n = op.kind == 'C' ? 3 : op.kind == 'Z' ? 0 : 1;
        for (int i = 0; i < n; ++i) {
            x0 = std::min(x0, op.p[2 * i]);
            x1 = std::max(x1, op.p[2 * i]);
            y0 = std::min(y0, op.p[2 * i + 1]);
            y1 = std::max(y1, op.p[2 * i + 1]);
        }
    }
    if (!(x0 <= x1 && y0 <= y1)) {
        x0 = y0 = x1 = y1 = 0;
    }
    b[0] = x0;
    b[1] = y0;
    b[2] = x1 - x0;
    b[3] = y1 - y0;
}

DevicePath PageWalker::device_path(const std::vector<Geometry::Op> &ops, bool nonzero)
{
    DevicePath p;
    p.ops = ops;
    p.nonzero = nonzero;
    return p;
}

// The four corners come from x, y, width and height, followed by a close; nonzero keeps
// DevicePath's default.
DevicePath PageWalker::rect_path(const double r[4])
{
    DevicePath p;
    p.ops.push_back(Geometry::Op {'M', {r[0], r[1], 0, 0, 0, 0}});
    p.ops.push_back(Geometry::Op {'L', {r[0] + r[2], r[1], 0, 0, 0, 0}});
    p.ops.push_back(Geometry::Op {'L', {r[0] + r[2], r[1] + r[3], 0, 0, 0, 0}});
    p.ops.push_back(Geometry::Op {'L', {r[0], r[1] + r[3], 0, 0, 0, 0}});
    p.ops.push_back(Geometry::Op {'Z', {0, 0, 0, 0, 0, 0}});
    return p;
}

// Maps the unit square onto the box: 0,0 goes to b[0],b[1] and 1,1 goes to b[0]+b[2],b[1]+b[3].
Matrix PageWalker::box_matrix(const double b[4])
{
    Matrix m;
    m.a = b[2];
    m.d = b[3];
    m.e = b[0];
    m.f = b[1];
    return m;
}

// Only the exact trimmed value RelativeToBoundingBox counts; an absent or different value means
// the values are used as given.
bool PageWalker::relative(const XmlNode &n, const char *key)
{
    const std::string *v = n.attr(key);
    return v != nullptr && trim(*v) == "RelativeToBoundingBox";
}

// The RenderTransform is applied before the clip, so the clip lies in the transformed space.
// Opacity is only read and clamped here; the caller applies it and undoes these device changes
// with restore, as canvas does.
bool PageWalker::begin_common(const XmlNode &n, const std::string &base, Common &c)
{
    Matrix m;
    bool has = false;
    if (!matrix_of(n, "RenderTransform", n.name + ".RenderTransform", base, m, has))
        return false;
    if (has)
        dev_.transform(m);
    Geometry clip;
    bool has_clip = false;
    if (!geometry_of(n, "Clip", n.name + ".Clip", base, clip, has_clip))
        return false;
    if (has_clip)
        dev_.clip(device_path(clip.fill_ops(), clip.nonzero));
    if (!number_of(n, "Opacity", 1, c.opacity))
        return false;
    c.opacity = clamp01(c.opacity);
    return true;
}

// An absent mask leaves c.masked false. A present but invisible mask becomes a paint with zero
// alpha, so the content is masked out entirely instead of being left unmasked.
bool PageWalker::mask_of(const XmlNode &n, const std::string &base, const double bbox[4], Common &c)
{
    bool visible = false, found = false;
    if (!brush_of(n, "OpacityMask", n.name + ".OpacityMask", base, bbox, c.mask, visible, nullptr, 1, &found))
        return false;
    if (!found)
        return true;
    if (!visible) {
        c.mask = Paint();
        c.mask.color = Rgba {0, 0, 0, 0};
    }
    c.masked = true;
    return true;
}

}  // namespace rendak

// pdf_paint.cpp - paints of the direct PDF device: solid colours, gradients
// as shadings (repeating ones over the periods that can show), soft masks
// of their alpha, tiled brushes as tiling patterns.
#include <algorithm>
#include <cmath>

#include "pdf_content.h"
#include "pdf_device.h"

namespace rendak {

namespace {

// The stops of a gradient as the segments of one period: offsets from 0 to
// 1, colours (or alphas) at both ends.
struct Segment {
    // Offsets of the segment's ends within one period, in [0, 1], with t0 below t1; only the first
    // component of c0 and c1 is set when the segment holds alphas.
    double t0, t1;
    double c0[3], c1[3];
};

// Offsets are clamped to [0, 1], and the first and last colours are repeated out to 0 and 1. Any
// pair whose offset does not rise is skipped, so a hard step at 0.3 from red to blue, taken as (0
// red) (0.3 red) (0.3 blue) (1 blue), gives two flat segments. When every stop shares one offset,
// a single flat segment of the last colour covers [0, 1]. `stops` must not be empty, which
// set_paint checks before any shading is made.
std::vector<Segment> segments(const std::vector<GradientStop> &stops, bool alpha)
{
    auto comps = [alpha](const Rgba &c, double out[3]) {
        if (alpha) {
            out[0] = c.a;
        } else {
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
        }
    };
    std::vector<std::pair<double, Rgba>> pts;
    for (const GradientStop &s : stops)
        pts.emplace_back(std::min(1.0, std::max(0.0, s.offset)), s.color);
    if (pts.front().first > 0)
        pts.insert(pts.begin(), {0.0, pts.front().second});
    if (pts.back().first < 1)
        pts.push_back({1.0, pts.back().second});
    std::vector<Segment> out;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        if (!(pts[i + 1].first > pts[i].first))
            continue;  // a step: the next segment begins with the next colour
        Segment s;
        s.t0 = pts[i].first;
        s.t1 = pts[i + 1].first;
        comps(pts[i].second, s.c0);
        comps(pts[i + 1].second, s.c1);
        out.push_back(s);
    }
    if (out.empty()) {
        Segment s {0, 1, {0, 0, 0}, {0, 0, 0}};
        comps(pts.back().second, s.c0);
        comps(pts.back().second, s.c1);
        out.push_back(s);
    }
    return out;
}

// The function of one period over [0, 1] (reversed: over [1, 0]).
std::string period_function(const std::vector<Segment> &segs, bool alpha)
{
    // One component (the gray of an alpha mask) or three (red, green, blue).
    const int n = alpha ? 1 : 3;
    auto type2 = [n](const Segment &s) {
        std::string f = "<</FunctionType 2 /Domain [0 1] /N 1 /C0 [";
        for (int i = 0; i < n; ++i)
            put_number(f, s.c0[i]);
        f += "] /C1 [";
        for (int i = 0; i < n; ++i)
            put_number(f, s.c1[i]);
        return f + "]>>";
    };
    // A single segment spanning the whole period needs no stitching.
    if (segs.size() == 1 && segs[0].t0 == 0 && segs[0].t1 == 1)
        return type2(segs[0]);
    // Each segment's own Type 2 function is encoded over 0 to 1. The bounds are the starts of the
    // second and later segments.
    std::string f = "<</FunctionType 3 /Domain [0 1] /Functions [";
    for (const Segment &s : segs)
        f += type2(s);
    f += "] /Bounds [";
    for (size_t i = 1; i < segs.size(); ++i)
        put_number(f, segs[i].t0);
    f += "] /Encode [";
    for (size_t i = 0; i < segs.size(); ++i)
        f += "0 1 ";
    return f + "]>>";
}

}  // namespace

// Pattern matrices are carried through the current transformation and the level's base, because a
// pattern is placed in the space its level's content starts in, not the space current when it is
// used.
Matrix PdfDevice::pattern_space() const { return top().ctm.then(top().base); }

// The box is clipped to the level's extent mapped back into the current space. It is left whole
// when the current transformation cannot be inverted, and replaced by the whole visible area when
// the two do not meet.
void PdfDevice::visible_part(const double box[4], double area[4]) const
{
    std::copy(box, box + 4, area);
    if (!invertible(top().ctm))
        return;
    double visible[4];
    map_box(inverse(top().ctm), top().extent, visible);
    area[0] = std::max(area[0], visible[0]);
    area[1] = std::max(area[1], visible[1]);
    area[2] = std::min(area[2], visible[2]);
    area[3] = std::min(area[3], visible[3]);
    if (!(area[0] <= area[2] && area[1] <= area[3]))
        std::copy(visible, visible + 4, area);
}

// Returns the shading's object number, or 0 when there is nothing to draw or the gradient is
// refused. A pad gradient has domain [0, 1] with both ends extended. A repeating one stitches one
// copy of the period for each whole t that the visible area reaches.
int PdfDevice::shading(const Paint &paint, bool alpha, const double box[4])
{
    // The area to cover in the gradient's space decides how far a
    // repeating gradient repeats.
    double tmin = 0, tmax = 1;
    std::string coords;
    if (paint.spread != Spread::Pad) {
        if (!invertible(paint.matrix))
            return 0;
        double area[4];
        visible_part(box, area);
        double gb[4];
        map_box(inverse(paint.matrix), area, gb);
        // Linear: t is the projection of each corner onto the axis. With x0 = 0 and x1 = 10 on a
        // horizontal axis, an area from x = -5 to 25 gives t from -0.5 to 2.5, rounded out to -1
        // and 3: four periods, with Coords running from x = -10 to 30.
        if (paint.kind == Paint::Linear) {
            const double dx = paint.x1 - paint.x0, dy = paint.y1 - paint.y0, len2 = dx * dx + dy * dy;
            if (!(len2 > 1e-18))
                return 0;
            tmin = INFINITY;
            tmax = -INFINITY;
            for (int k = 0; k < 4; ++k) {
                const double x = k & 1 ? gb[2] : gb[0], y = k & 2 ? gb[3] : gb[1];
                const double t = ((x - paint.x0) * dx + (y - paint.y0) * dy) / len2;
                tmin = std::min(tmin, t);
                tmax = std::max(tmax, t);
            }
            tmin = std::floor(tmin);
            tmax = std::ceil(tmax);
        } else {
            // The circles grow from the focus (t = 0, radius 0) to the
            // gradient's circle (t = 1) and on.  A point at a distance D
            // from the focus lies on circles up to t = D / (r - d) when the
            // focus is inside the circle (d < r), and D / (d - r) when it is
            // outside (the cone the circles sweep holds the point then).
            const double d = std::hypot(paint.x1 - paint.x0, paint.y1 - paint.y0);
            const double gap = std::fabs(paint.r - d);
            if (!(gap > 1e-9 * std::max(1.0, paint.r))) {
                refuse("a repeating radial gradient whose focus is on its circle");
                return 0;
            }
            double far = 0;
            for (int k = 0; k < 4; ++k)
                far = std::max(far, std::hypot((k & 1 ? gb[2] : gb[0]) - paint.x0, (k & 2 ? gb[3] : gb[1]) - paint.y0));
            // With the focus at the centre (d = 0), r = 10 and the farthest corner 35 away, gap is
            // 10 and tmax is ceil(3.5) = 4, so the outer circle has radius 40.
            tmin = 0;
            tmax = std::max(1.0, std::ceil(far / gap));
        }
        // A non-finite range also fails this test, since NaN compares false.
        if (!(tmax - tmin <= 512)) {
            refuse("a repeating gradient of too many periods");
            return 0;
        }
    }
    const std::vector<Segment> segs = segments(paint.stops, alpha);
    std::string function;
    if (paint.spread == Spread::Pad) {
        function = period_function(segs, alpha);
    } else {
        const std::string once = period_function(segs, alpha);
        // The periods are laid end to end over [tmin, tmax], each copy taking one unit of t.
        function = "<</FunctionType 3 /Domain [" + num(tmin) + " " + num(tmax) + "] /Functions [";
        for (double k = tmin; k < tmax; ++k)
            function += once;
        function += "] /Bounds [";
        for (double k = tmin + 1; k < tmax; ++k)
            put_number(function, k);
        function += "] /Encode [";
        // Odd periods of a reflected gradient run backwards, encoded 1 0. fabs keeps this right
        // for negative k, so k = -1 is reversed just as k = 1 is.
        for (double k = tmin; k < tmax; ++k)
            function += paint.spread == Spread::Reflect && std::fmod(std::fabs(k), 2.0) == 1 ? "1 0 " : "0 1 ";
        function += "]>>";
    }
    std::string sh = "<</ShadingType ";
    if (paint.kind == Paint::Linear) {
        const double dx = paint.x1 - paint.x0, dy = paint.y1 - paint.y0;
        sh += "2 /Coords [" + num(paint.x0 + tmin * dx) + " " + num(paint.y0 + tmin * dy) + " " +
            num(paint.x0 + tmax * dx) + " " + num(paint.y0 + tmax * dy) + "]";
    } else {
        const double dx = paint.x1 - paint.x0, dy = paint.y1 - paint.y0;
        sh += "3 /Coords [" + num(paint.x0) + " " + num(paint.y0) + " 0 " + num(paint.x0 + tmax * dx) + " " +
            num(paint.y0 + tmax * dy) + " " + num(tmax * paint.r) + "]";
    }
    sh += alpha ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB";
    // Extend holds the end colours past the domain. For pad this is the padding itself, and for a
    // repeating gradient it covers the area outside the periods counted.
    sh += " /Domain [" + num(tmin) + " " + num(tmax) + "] /Extend [true true] /Function " +
        ref(doc_.shared_object(function)) + ">>";
    return doc_.shared_object(sh);
}

// A soft mask (an ExtGState) whose luminosity is the alpha of a gradient
// over the box.
int PdfDevice::alpha_mask(const Paint &paint, const double box[4])
{
    // The alpha of every stop becomes a gray level, so the luminosity of the form is the
    // gradient's opacity.
    const int sh = shading(paint, true, box);
    if (sh == 0)
        return 0;
    Level level;
    level.content = "q " + matrix_text(paint.matrix) + "cm /R" + std::to_string(sh) + " sh Q\n";
    level.resources.insert({2, sh});
    // The group's DeviceGray space makes the luminosity be measured in gray, matching the shading.
    const int form = write_form(level, box, "/Group <</S /Transparency /CS /DeviceGray>> ");
    return doc_.ext_gstate("/SMask <</Type /Mask /S /Luminosity /G " + ref(form) + ">>");
}

// Returns the pattern's object number, or 0 when the brush has no written form, a tile that is
// empty or out of range, or a tiling too fine to allow.
int PdfDevice::tiling_pattern(const Paint &paint, const double box[4])
{
    auto *form = dynamic_cast<PdfForm *>(paint.form.get());
    if (form == nullptr || form->object == 0 || !invertible(paint.matrix))
        return 0;
    const bool fx = paint.mode == TileMode::FlipX || paint.mode == TileMode::FlipXY;
    const bool fy = paint.mode == TileMode::FlipY || paint.mode == TileMode::FlipXY;
    const double x = paint.tile[0], y = paint.tile[1], tw = paint.tile[2], th = paint.tile[3];
    if (!(tw > 0 && th > 0 && std::isfinite(x) && std::isfinite(y) && tw < 1e7 && th < 1e7))
        return 0;
    // A flipped axis doubles the period, since one cell holds the tile and its mirror image.
    double pw = tw * (fx ? 2 : 1), ph = th * (fy ? 2 : 1);
    if (paint.mode != TileMode::None) {
        // No pattern that keeps a reader repeating it past all reason: its
        // period and the area it covers in the page's units.
        const Matrix out = ctm();
        const Matrix to_page = paint.matrix.then(out).then(Matrix {96.0 / 72, 0, 0, 96.0 / 72, 0, 0});
        double area[4];
        visible_part(box, area);
        const double painted = (area[2] - area[0]) * (area[3] - area[1]) * std::fabs(out.a * out.d - out.b * out.c) *
            (96.0 / 72) * (96.0 / 72);
        if (tiling_too_fine(pw, ph, to_page, painted))
            return 0;
    }
    // Here no pattern repeat can reach back into the box. With far = 100 and tw = 10, the step
    // becomes 2 * 100 + 10 + 1 = 211.
    if (paint.mode == TileMode::None) {
        // Drawn once: steps so long that no other tile reaches the area
        // painted (the box, in the tile's space).
        double gb[4];
        map_box(inverse(paint.matrix), box, gb);
        double far = 0;
        for (double v : {gb[0], gb[1], gb[2], gb[3], x, y, x + tw, y + th})
            far = std::max(far, std::fabs(v));
        if (!std::isfinite(far) || far > 1e8)
            return 0;
        pw = std::max(pw, 2 * far + tw + 1);
        ph = std::max(ph, 2 * far + th + 1);
    }
    std::string content;
    for (int j = 0; j < (fy ? 2 : 1); ++j) {
        for (int i = 0; i < (fx ? 2 : 1); ++i) {
            // The mirrored copy is scaled by -1 and shifted by 2 * (x + tw), so a tile over [0,
            // 10] is drawn again over [10, 20].
            Matrix m {i ? -1.0 : 1.0, 0, 0, j ? -1.0 : 1.0, i ? 2 * (x + tw) : 0, j ? 2 * (y + th) : 0};
            content += "q " + matrix_text(m) + "cm /R" + std::to_string(form->object) + " Do Q\n";
        }
    }
    const Matrix pm = paint.matrix.then(pattern_space());
    // A tile drawn once keeps its own bounds. A repeating one spans the whole period, mirrored
    // copies included.
    const double bw = paint.mode == TileMode::None ? tw : pw, bh = paint.mode == TileMode::None ? th : ph;
    const std::string d = "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [" + num(x) + " " + num(y) +
        " " + num(x + bw) + " " + num(y + bh) + "] /XStep " + num(pw) + " /YStep " + num(ph) + " /Matrix [" +
        matrix_text(pm) + "] /Resources <</XObject <</R" + std::to_string(form->object) + " " + ref(form->object) +
        ">>>> ";
    return doc_.shared_stream(d, content, true);
}

// Sets the fill (or, with `stroke`, the stroke) colour in the top level's content and returns
// false when nothing would show. That covers a fully transparent colour, stops that are all
// transparent, an empty or degenerate gradient, and a refused shading or pattern. Callers open a q
// before calling and close it when this fails.
bool PdfDevice::set_paint(const Paint &paint, bool stroke, const double box[4])
{
    std::string &s = top().content;
    switch (paint.kind) {
    case Paint::Solid: {
        const Rgba &c = paint.color;
        if (!(c.a > 0))
            return false;
        // Opacity below 1 is set through a graphics state (ca for fills, CA for strokes), because
        // a colour operator carries none.
        if (c.a < 1) {
            const int g = doc_.ext_gstate(std::string(stroke ? "/CA " : "/ca ") + num(c.a));
            use("ExtGState", g);
            s += "/R" + std::to_string(g) + " gs ";
        }
        put_number(s, c.r);
        put_number(s, c.g);
        put_number(s, c.b);
        s += stroke ? "RG\n" : "rg\n";
        return true;
    }
    case Paint::Linear:
    case Paint::Radial: {
        if (paint.stops.empty() || !invertible(paint.matrix))
            return false;
        bool any = false, translucent = false;
        for (const GradientStop &st : paint.stops) {
            any = any || st.color.a > 0;
            translucent = translucent || st.color.a < 1;
        }
        if (!any)
            return false;
        // The soft mask goes in first, so the pattern colour set next is painted through the
        // gradient's alpha.
        if (translucent) {
            const int g = alpha_mask(paint, box);
            if (g == 0)
                return false;
            use("ExtGState", g);
            s += "/R" + std::to_string(g) + " gs ";
        }
        const int sh = shading(paint, false, box);
        if (sh == 0)
            return false;
        const Matrix pm = paint.matrix.then(pattern_space());
        const int pattern = doc_.shared_object("<</Type /Pattern /PatternType 2 /Shading " + ref(sh) + " /Matrix [" +
                                               matrix_text(pm) + "]>>");
        use("Pattern", pattern);
        s += stroke ? "/Pattern CS /R" : "/Pattern cs /R";
        s += std::to_string(pattern) + (stroke ? " SCN\n" : " scn\n");
        return true;
    }
    case Paint::Pattern: {
        const int pattern = tiling_pattern(paint, box);
        if (pattern == 0)
            return false;
        use("Pattern", pattern);
        s += stroke ? "/Pattern CS /R" : "/Pattern cs /R";
        s += std::to_string(pattern) + (stroke ? " SCN\n" : " scn\n");
        return true;
    }
    }
    return false;
}

// A transparency group that paints the box with the paint.
int PdfDevice::paint_form(const Paint &paint, const double box[4])
{
    // A new level takes the current transformation and the box as its extent, so fill writes into
    // it and not into the page. It must be popped only after the fill and before the form is
    // written.
    auto level = std::make_unique<Level>();
    level->to_out = ctm();
    std::copy(box, box + 4, level->extent);
    levels_.push_back(std::move(level));
    DevicePath r;
    r.ops.push_back(Geometry::Op {'M', {box[0], box[1], 0, 0, 0, 0}});
    r.ops.push_back(Geometry::Op {'L', {box[2], box[1], 0, 0, 0, 0}});
    r.ops.push_back(Geometry::Op {'L', {box[2], box[3], 0, 0, 0, 0}});
    r.ops.push_back(Geometry::Op {'L', {box[0], box[3], 0, 0, 0, 0}});
    r.ops.push_back(Geometry::Op {'Z', {0, 0, 0, 0, 0, 0}});
    // The rectangle is filled by the nonzero rule, so it covers the box with no hole.
    r.nonzero = true;
    fill(r, paint);
    std::unique_ptr<Level> l = std::move(levels_.back());
    levels_.pop_back();
    return write_form(*l, box, "/Group <</S /Transparency /CS /DeviceRGB>> ");
}

}  // namespace rendak

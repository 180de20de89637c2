// geometry.cpp - matrices and the path builder.
#include "geometry.h"

#include <algorithm>
#include <cmath>

namespace rendak {

void Matrix::apply(double &x, double &y) const
{
    const double nx = a * x + c * y + e;
    const double ny = b * x + d * y + f;
    x = nx;
    y = ny;
}

// Bit 0 of k picks x0 or x1, and bit 1 picks y0 or y1, so k = 0..3 visits all four corners. The
// infinite start values let the first corner set the box.
void map_box(const Matrix &m, const double in[4], double out[4])
{
    out[0] = out[1] = INFINITY;
    out[2] = out[3] = -INFINITY;
    for (int k = 0; k < 4; ++k) {
        double x = k & 1 ? in[2] : in[0], y = k & 2 ? in[3] : in[1];
        m.apply(x, y);
        out[0] = std::min(out[0], x);
        out[1] = std::min(out[1], y);
        out[2] = std::max(out[2], x);
        out[3] = std::max(out[3], y);
    }
}

// Applying the result equals applying this matrix, then n. Example: a translation with e = 5
// followed by a scale with a = 2 gives r.e = 10.
Matrix Matrix::then(const Matrix &n) const
{
    Matrix r;
    r.a = a * n.a + b * n.c;
    r.b = a * n.b + b * n.d;
    r.c = c * n.a + d * n.c;
    r.d = c * n.b + d * n.d;
    r.e = e * n.a + f * n.c + n.e;
    r.f = e * n.b + f * n.d + n.f;
    return r;
}

// The count grows even on a counter, which keeps no ops, so a counter run reports the size a real
// run would need.
void Geometry::add(const Op &fill, const Op &stroke)
{
    ++ops_;
    if (counting_)
        return;
    if (filled_)
        fill_.push_back(fill);
    stroke_.push_back(stroke);
}

void Geometry::move_to(double x, double y)
{
    const Op move {'M', {x, y, 0, 0, 0, 0}};
    add(move, move);
    cx_ = sx_ = x;
    cy_ = sy_ = y;
    has_point_ = true;
    skipped_stroke_ = false;
    open_ = true;
}

// A segment after end_figure() opens a new figure at the current point.
void Geometry::start_if_needed()
{
    if (!open_)
        move_to(cx_, cy_);
}

void Geometry::line_to(double x, double y, bool stroked)
{
    start_if_needed();
    // An unstroked segment becomes a move to its end in the stroked shape, so both shapes still
    // advance to the same point.
    add(Op {'L', {x, y, 0, 0, 0, 0}}, Op {stroked ? 'L' : 'M', {x, y, 0, 0, 0, 0}});
    if (!stroked)
        skipped_stroke_ = true;
    cx_ = x;
    cy_ = y;
}

void Geometry::curve_to(double x1, double y1, double x2, double y2, double x3, double y3, bool stroked)
{
    start_if_needed();
    const Op curve {'C', {x1, y1, x2, y2, x3, y3}};
    add(curve, stroked ? curve : Op {'M', {x3, y3, 0, 0, 0, 0}});
    if (!stroked)
        skipped_stroke_ = true;
    cx_ = x3;
    cy_ = y3;
}

// Cubic control points lie 2/3 of the way toward q. Example: x0 = 0, qx = 3, ex = 6 gives 2 and 4.
void Geometry::quad_to(double qx, double qy, double ex, double ey, bool stroked)
{
    const double x0 = x(), y0 = y();
    curve_to(x0 + 2.0 / 3.0 * (qx - x0), y0 + 2.0 / 3.0 * (qy - y0), ex + 2.0 / 3.0 * (qx - ex),
             ey + 2.0 / 3.0 * (qy - ey), ex, ey, stroked);
}

void Geometry::arc_to(double rx, double ry, double angle, bool large, bool sweep, double x2, double y2, bool stroked)
{
    start_if_needed();
    const double x1 = cx_, y1 = cy_;
    // Coincident end points draw nothing.
    if (x1 == x2 && y1 == y2)
        return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx < 1e-9 || ry < 1e-9) {
        line_to(x2, y2, stroked);
        return;
    }
    const double phi = angle * M_PI / 180.0;
    const double cphi = std::cos(phi), sphi = std::sin(phi);
    const double dx2 = (x1 - x2) / 2, dy2 = (y1 - y2) / 2;
    const double x1p = cphi * dx2 + sphi * dy2;
    const double y1p = -sphi * dx2 + cphi * dy2;
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    // Radii too small to reach the end point are scaled up; lambda 4 doubles both.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // A negative num from rounding gives coef 0, which puts the centre at the chord's midpoint.
    double coef = den > 0 && num > 0 ? std::sqrt(num / den) : 0;
    // Of the two possible centres, large == sweep picks the other one.
    if (large == sweep)
        coef = -coef;
    const double cxp = coef * rx * y1p / ry;
    const double cyp = -coef * ry * x1p / rx;
    const double ccx = cphi * cxp - sphi * cyp + (x1 + x2) / 2;
    const double ccy = sphi * cxp + cphi * cyp + (y1 + y2) / 2;
    const double th1 = std::atan2((y1p - cyp) / ry, (x1p - cxp) / rx);
    const double th2 = std::atan2((-y1p - cyp) / ry, (-x1p - cxp) / rx);
    double dth = th2 - th1;
    // dth is forced to the sweep direction, going the long way round if needed.
    if (sweep && dth < 0)
        dth += 2 * M_PI;
    else if (!sweep && dth > 0)
        dth -= 2 * M_PI;
    // Splits the arc into pieces of at most 90 degrees; dth = pi gives 2. The 1e-9 keeps an exact
    // quarter turn at one piece.
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(dth) / (M_PI / 2) - 1e-9)));
    const double step = dth / n;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    auto point = [&](double ux, double uy, double &px, double &py) {
        px = ccx + rx * ux * cphi - ry * uy * sphi;
        py = ccy + rx * ux * sphi + ry * uy * cphi;
    };
    double t = th1;
    for (int i = 0; i < n; ++i) {
        const double t2 = t + step;
        const double c1 = std::cos(t), s1 = std::sin(t), c2 = std::cos(t2), s2 = std::sin(t2);
        double ax, ay, bx, by, ex, ey;
        point(c1 - k * s1, s1 + k * c1, ax, ay);
        point(c2 + k * s2, s2 - k * c2, bx, by);
        // The last piece ends exactly at (x2, y2), so the arc does not drift from its end point.
        if (i == n - 1) {
            ex = x2;
            ey = y2;
        } else {
            point(c2, s2, ex, ey);
        }
        curve_to(ax, ay, bx, by, ex, ey, stroked);
        t = t2;
    }
}

void Geometry::end_figure(bool closed)
{
    if (closed && open_) {
        const Op close {'Z', {0, 0, 0, 0, 0, 0}};
        // After an unstroked segment, the stroked shape's last subpath begins at that move, so a
        // 'Z' would close to the wrong point; a line to the figure's start is used instead.
        add(close, skipped_stroke_ ? Op {'L', {sx_, sy_, 0, 0, 0, 0}} : close);
        cx_ = sx_;
        cy_ = sy_;
    }
    open_ = false;
    skipped_stroke_ = false;
}

void Geometry::transform(const Matrix &m)
{
    // A 'C' carries 3 points, a 'Z' none, and every other op carries 1.
    for (std::vector<Op> *ops : {&fill_, &stroke_})
        for (Op &op : *ops)
            for (int i = 0; i < (op.kind == 'C' ? 3 : op.kind == 'Z' ? 0 : 1); ++i)
                m.apply(op.p[2 * i], op.p[2 * i + 1]);
}

}  // namespace rendak

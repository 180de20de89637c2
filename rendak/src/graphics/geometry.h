// The geometry that pages are drawn with: affine matrices, paths as moves,
// lines and cubic curves (a builder that turns elliptical arcs into
// curves), and the style of a stroke.
//
// A geometry has two shapes: the one that is filled (figures whose
// IsFilled is false left out) and the one that is stroked (segments whose
// IsStroked is false become moves).
#ifndef RENDAK_GRAPHICS_GEOMETRY_H
#define RENDAK_GRAPHICS_GEOMETRY_H

#include <cstddef>
#include <vector>

namespace rendak {

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;  // x' = a x + c y + e, y' = b x + d y + f
    void apply(double &x, double &y) const;
    // This matrix followed by `then`.
    Matrix then(const Matrix &next) const;
};

// The box (x0, y0, x1, y1) of the corners of box `in` through m.
void map_box(const Matrix &m, const double in[4], double out[4]);

class Geometry {
public:
    bool nonzero = false;  // fill rule: false = EvenOdd

    // A geometry that keeps no operations and only counts them (ops(),
    // from `ops` on): how large a path is, known before its memory is
    // taken.
    static Geometry counter(size_t ops = 0)
    {
        Geometry g;
        g.counting_ = true;
        g.ops_ = ops;
        return g;
    }
    bool counting() const { return counting_; }
    // The operations made so far: those of the stroked shape, which has
    // one for each (the filled shape has as many or fewer).
    size_t ops() const { return ops_; }

    void move_to(double x, double y);
    void line_to(double x, double y, bool stroked = true);
    void curve_to(double x1, double y1, double x2, double y2, double x3, double y3, bool stroked = true);
    // A quadratic curve through the control point (qx, qy), as the cubic
    // curve that draws it.
    void quad_to(double qx, double qy, double x, double y, bool stroked = true);
    void arc_to(double rx, double ry, double angle, bool large, bool sweep, double x, double y, bool stroked = true);
    // Ends the current figure; `closed` joins it to its start point.
    void end_figure(bool closed);
    // Whether the figure being built is filled (from its start on).
    void set_filled(bool filled) { filled_ = filled; }
    bool has_current_point() const { return has_point_; }
    double x() const { return cx_; }
    double y() const { return cy_; }

    void transform(const Matrix &m);

    struct Op {
        char kind;  // 'M', 'L', 'C', 'Z'
        double p[6];
    };
    // The shapes as drawing operations.
    const std::vector<Op> &fill_ops() const { return fill_; }
    const std::vector<Op> &stroke_ops() const { return stroke_; }

private:
    void start_if_needed();
    // Adds `fill` to the filled shape (when the figure is filled) and
    // `stroke` to the stroked one.
    void add(const Op &fill, const Op &stroke);
    std::vector<Op> fill_, stroke_;
    size_t ops_ = 0;
    bool counting_ = false;
    bool filled_ = true;
    bool has_point_ = false;
    bool skipped_stroke_ = false;
    bool open_ = false;
    double cx_ = 0, cy_ = 0, sx_ = 0, sy_ = 0;
};

// A path as the devices draw it.
struct DevicePath {
    std::vector<Geometry::Op> ops;  // 'M', 'L', 'C', 'Z'
    bool nonzero = false;  // fill rule; false = even-odd
};

struct StrokeStyle {
    double width = 1;
    enum Cap { Flat, Square, Round, Triangle };
    // The caps where an open figure starts and ends, and those of the
    // dashes' other ends.
    Cap start_cap = Flat, end_cap = Flat, dash_cap = Flat;
    enum Join { Miter, Bevel, RoundJoin } join = Miter;
    double miter_limit = 10;
    std::vector<double> dashes;  // lengths in user units
    double dash_offset = 0;
};

}  // namespace rendak

#endif

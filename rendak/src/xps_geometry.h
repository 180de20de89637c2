// Path geometries of fixed pages: the abbreviated syntax ("F1 M 0,0 L ...",
// arcs included) and PathGeometry elements (figures, segments, a transform),
// turned into the plain subset that the XPS parser reads correctly: absolute
// moves, lines and cubic curves with the transform applied, one explicit
// fill rule in front.
//
// A geometry has two shapes: the one that is filled (figures whose IsFilled
// is false left out) and the one that is stroked (segments whose IsStroked
// is false become moves).  For the abbreviated syntax both are the same.
#ifndef RENDAK_XPS_GEOMETRY_H
#define RENDAK_XPS_GEOMETRY_H

#include <string>
#include <vector>

namespace rendak {

struct XmlNode;

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;  // x' = a x + c y + e, y' = b x + d y + f
    void apply(double &x, double &y) const;
    // This matrix followed by `then`.
    Matrix then(const Matrix &next) const;
};

// The number that [begin, end) spells as [+-]digits[.digits], the double
// nearest to it (as strtod gives it).  False where the text is anything
// else or carries more digits than a double holds exactly: callers then
// use strtod, which this saves on the numbers markup is made of.
bool quick_decimal(const char *begin, const char *end, double &v);
double parse_decimal(const std::string &text);  // quick_decimal, else strtod(text)

// "a,b,c,d,e,f" (commas or blanks).  False where the text is anything else,
// a number that is not finite (Infinity, INF, NaN, too large) included;
// `why`, when given, says which.  Path data refuses such numbers alike.
bool parse_matrix(const std::string &text, Matrix &m, std::string *why = nullptr);

class Geometry {
public:
    bool nonzero = false;  // fill rule: false = EvenOdd

    void move_to(double x, double y);
    void line_to(double x, double y, bool stroked = true);
    void curve_to(double x1, double y1, double x2, double y2, double x3, double y3, bool stroked = true);
    void arc_to(double rx, double ry, double angle, bool large, bool sweep, double x, double y, bool stroked = true);
    // Ends the current figure; `closed` joins it to its start point.
    void end_figure(bool closed);
    // Whether the figure being built is filled (from its start on).
    void set_filled(bool filled) { filled_ = filled; }
    bool has_current_point() const { return has_point_; }
    double x() const { return cx_; }
    double y() const { return cy_; }

    void transform(const Matrix &m);

    // The shapes in the abbreviated syntax, fill rule first.
    std::string fill_data() const;
    std::string stroke_data() const;

    struct Op {
        char kind;  // 'M', 'L', 'C', 'Z'
        double p[6];
    };
    // The shapes as drawing operations.
    const std::vector<Op> &fill_ops() const { return fill_; }
    const std::vector<Op> &stroke_ops() const { return stroke_; }

private:
    static std::string write(const std::vector<Op> &ops, bool nonzero);
    void start_if_needed();
    std::vector<Op> fill_, stroke_;
    bool filled_ = true;
    bool has_point_ = false;
    bool skipped_stroke_ = false;
    bool open_ = false;
    double cx_ = 0, cy_ = 0, sx_ = 0, sy_ = 0;
};

// Reads the abbreviated syntax into `g` (appending).  False with a message
// on malformed data.
bool parse_abbreviated(const std::string &data, Geometry &g, std::string &error);

// Reads a PathGeometry element (Figures, FillRule, Transform, PathFigure
// children).
bool parse_path_geometry(const XmlNode &element, Geometry &g, std::string &error);

}  // namespace rendak

#endif

// xps_geometry.cpp - path geometries of fixed pages turned into the plain subset that
// the XPS parser reads correctly.
#include "xps_geometry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xml_tree.h"

namespace rendak {

// Reads only an optional sign, digits and at most one point, with no exponent or blanks. It
// returns false and leaves v untouched whenever the quotient might not be exact, so callers fall
// back to strtod. E.g. "-12.5" gives mantissa 125 and one decimal, 125 / 10 = 12.5, negated.
bool quick_decimal(const char *begin, const char *end, double &v)
{
    // A mantissa below 2^53 and a power of ten up to 10^22 are both exact
    // doubles, so their quotient is correctly rounded.
    static const double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char *p = begin;
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    uint64_t mantissa = 0;
    int digits = 0, decimals = 0;
    bool point = false;
    for (; p != end; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            // The test comes before the multiply: a mantissa of at most 2^53/10 reaches at most
            // 2^53 + 9 after one more digit, so the uint64 never overflows, and the test after the
            // loop refuses anything over 2^53.
            if (mantissa > (uint64_t(1) << 53) / 10)
                return false;
            mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
            ++digits;
            decimals += point ? 1 : 0;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // "", "+" and "." have no digits and are refused; "5." and ".5" are accepted.
    if (digits == 0 || decimals > 22 || mantissa > (uint64_t(1) << 53))
        return false;
    const double m = static_cast<double>(mantissa);
    v = decimals == 0 ? m : m / kTens[decimals];
    if (negative)
        v = -v;
    return true;
}

double parse_decimal(const std::string &text)
{
    double v;
    if (quick_decimal(text.data(), text.data() + text.size(), v))
        return v;
    // strtod gives 0 for text in which no number starts, so malformed text becomes 0 here with no
    // error.
    return std::strtod(text.c_str(), nullptr);
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads numbers separated by blanks and commas.
class NumberReader {
public:
    // The reader keeps a reference, so the string must outlive it.
    explicit NumberReader(const std::string &s) : s_(s) { }
    // Commas count as blanks, so any run of blanks and commas separates two numbers.
    void skip()
    {
        while (i_ < s_.size() && (is_blank(s_[i_]) || s_[i_] == ','))
            ++i_;
    }
    bool at_end()
    {
        skip();
        return i_ >= s_.size();
    }
    // Only the first character is tested; number() decides whether a whole number follows it.
    bool at_number()
    {
        skip();
        if (i_ >= s_.size())
            return false;
        char c = s_[i_];
        return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
    }
    // Separators are skipped first; at the end of the text the result is '\0'.
    char peek() { return at_end() ? '\0' : s_[i_]; }
    // There is no bounds check, so callers take a character only after peek() has seen one.
    char take() { return s_[i_++]; }
    // Whether the text at the current place spells a number that is not
    // finite, as XML Schema ("INF", "NaN") or .NET ("Infinity") write them.
    bool at_non_finite()
    {
        skip();
        // A sign may come before the word, and "Infinity" is tried before its prefix "INF".
        // Lowercase spellings are not caught here; they fail later as no number.
        size_t i = i_;
        if (i < s_.size() && (s_[i] == '-' || s_[i] == '+'))
            ++i;
        if (i >= s_.size() || (s_[i] != 'I' && s_[i] != 'N'))
            return false;
        for (const char *w : {"Infinity", "INF", "NaN"})
            if (s_.compare(i, std::strlen(w), w) == 0)
                return true;
        return false;
    }
    // A number not finite, spelled so or too large for a double, is no
    // number: reading it fails and non_finite() tells why.
    bool non_finite() const { return non_finite_; }
    // On failure the position may already be past part of the text, so callers give up on the
    // whole string.
    bool number(double &v)
    {
        if (at_non_finite()) {
            non_finite_ = true;
            return false;
        }
        if (!at_number())
            return false;
        size_t start = i_;
        // Digits, then an optional point and digits, with at least one digit on either side of the
        // point.
        if (s_[i_] == '-' || s_[i_] == '+')
            ++i_;
        bool digits = false;
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
            ++i_;
            digits = true;
        }
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
                ++i_;
                digits = true;
            }
        }
        if (!digits)
            return false;
        // An exponent is taken only when a digit follows its optional sign: in "1e" the reader
        // stops after "1" and leaves "e" to the caller.
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            size_t e = i_ + 1;
            if (e < s_.size() && (s_[e] == '-' || s_[e] == '+'))
                ++e;
            if (e < s_.size() && std::isdigit(static_cast<unsigned char>(s_[e]))) {
                while (e < s_.size() && std::isdigit(static_cast<unsigned char>(s_[e])))
                    ++e;
                i_ = e;
            }
        }
        // Text with an exponent always fails quick_decimal and goes to strtod, which turns "1e999"
        // into an infinity that the next test catches.
        if (!quick_decimal(s_.data() + start, s_.data() + i_, v))
            v = std::strtod(s_.substr(start, i_ - start).c_str(), nullptr);
        if (!std::isfinite(v)) {
            non_finite_ = true;
            return false;
        }
        return true;
    }
    // Stops at the first failure, with the earlier entries of v already filled.
    bool numbers(double *v, int n)
    {
        for (int k = 0; k < n; ++k)
            if (!number(v[k]))
                return false;
        return true;
    }

private:
    const std::string &s_;
    size_t i_ = 0;
    bool non_finite_ = false;
};

const char kNonFinite[] = "a number that is not finite (Infinity, INF, NaN or too large)";

// Blanks are dropped wherever they stand and case is ignored, so " True " reads as true. Anything
// other than true or false, and an absent attribute, gives the fallback.
bool parse_bool(const std::string *v, bool fallback)
{
    if (v == nullptr)
        return fallback;
    std::string s;
    for (char c : *v)
        if (!is_blank(c))
            s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (s == "true")
        return true;
    if (s == "false")
        return false;
    return fallback;
}

void append_number(std::string &out, double v)
{
    if (!std::isfinite(v))
        v = 0;
    char buf[64];
    if (std::fabs(v) < 1e12) {
        // Four decimals without printf, which takes most of the time spent
        // on large pages.
        long long q = std::llround(v * 10000.0);
        char *p = buf + sizeof buf;
        *--p = '\0';
        const bool negative = q < 0;
        if (negative)
            q = -q;
        long long frac = q % 10000, whole = q / 10000;
        if (frac != 0) {
            int digits = 4;
            while (frac % 10 == 0) {
                frac /= 10;
                --digits;
            }
            for (int k = 0; k < digits; ++k) {
                *--p = static_cast<char>('0' + frac % 10);
                frac /= 10;
            }
            *--p = '.';
        }
        do {
            *--p = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole != 0);
        if (negative)
            *--p = '-';
        out += p;
        return;
    }
    // Larger values go through printf with the same four decimals and the same trimming.
    std::snprintf(buf, sizeof buf, "%.4f", v);
    // Trailing zeros and a bare point are left out.
    size_t n = std::strlen(buf);
    if (std::strchr(buf, '.') != nullptr) {
        while (n > 0 && buf[n - 1] == '0')
            --n;
        if (n > 0 && buf[n - 1] == '.')
            --n;
    }
    buf[n] = '\0';
    // A "-0" left after trimming is written as "0".
    if (std::strcmp(buf, "-0") == 0)
        std::strcpy(buf, "0");
    out += buf;
}

}  // namespace

// Maps the point in place: x' = a*x + c*y + e and y' = b*x + d*y + f.
void Matrix::apply(double &x, double &y) const
{
    const double nx = a * x + c * y + e;
    const double ny = b * x + d * y + f;
    x = nx;
    y = ny;
}

// The result applies this matrix first and n second, so r.apply(p) equals n.apply of
// this->apply(p). E.g. a scale by 2 then a shift by (5, 0) gives a = 2 and e = 5, which maps x = 1
// to 7.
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

bool parse_matrix(const std::string &text, Matrix &m, std::string *why)
{
    NumberReader r(text);
    double v[6];
    // The text must hold exactly six numbers with nothing after them; m is written only on
    // success.
    if (!r.numbers(v, 6) || !r.at_end()) {
        if (why != nullptr)
            *why = r.non_finite() ? kNonFinite : "not six numbers";
        return false;
    }
    m.a = v[0];
    m.b = v[1];
    m.c = v[2];
    m.d = v[3];
    m.e = v[4];
    m.f = v[5];
    return true;
}

// Each figure is kept twice, in fill_ (only while filled_) and in stroke_. A move records the
// figure's start (sx_, sy_) for a later close and opens the figure.
void Geometry::move_to(double x, double y)
{
    if (filled_)
        fill_.push_back(Op {'M', {x, y, 0, 0, 0, 0}});
    stroke_.push_back(Op {'M', {x, y, 0, 0, 0, 0}});
    cx_ = sx_ = x;
    cy_ = sy_ = y;
    has_point_ = true;
    skipped_stroke_ = false;
    open_ = true;
}

// A drawing step after a figure has ended begins a new figure at the current point; after a close,
// end_figure(true) has set that point back to the start.
void Geometry::start_if_needed()
{
    if (!open_)
        move_to(cx_, cy_);
}

void Geometry::line_to(double x, double y, bool stroked)
{
    start_if_needed();
    if (filled_)
        fill_.push_back(Op {'L', {x, y, 0, 0, 0, 0}});
    // An unstroked segment goes into stroke_ as a move, leaving a gap in the outline while fill_
    // keeps the line. skipped_stroke_ records that the stroke's subpath no longer begins at the
    // figure's start.
    stroke_.push_back(Op {stroked ? 'L' : 'M', {x, y, 0, 0, 0, 0}});
    if (!stroked)
        skipped_stroke_ = true;
    cx_ = x;
    cy_ = y;
}

void Geometry::curve_to(double x1, double y1, double x2, double y2, double x3, double y3, bool stroked)
{
    start_if_needed();
    if (filled_)
        fill_.push_back(Op {'C', {x1, y1, x2, y2, x3, y3}});
    // As with lines, an unstroked curve leaves only a move to its end point in stroke_.
    if (stroked)
        stroke_.push_back(Op {'C', {x1, y1, x2, y2, x3, y3}});
    else
        stroke_.push_back(Op {'M', {x3, y3, 0, 0, 0, 0}});
    if (!stroked)
        skipped_stroke_ = true;
    cx_ = x3;
    cy_ = y3;
}

// Turns the end-point-and-radii arc into its centre form, then draws it as cubic curves of at most
// a quarter turn each.
void Geometry::arc_to(double rx, double ry, double angle, bool large, bool sweep, double x2, double y2, bool stroked)
{
    start_if_needed();
    const double x1 = cx_, y1 = cy_;
    // Coincident end points draw nothing; a radius near zero draws a straight line instead.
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
    // x1p and y1p are half the chord, rotated into the ellipse's axes.
    const double dx2 = (x1 - x2) / 2, dy2 = (y1 - y2) / 2;
    const double x1p = cphi * dx2 + sphi * dy2;
    const double y1p = -sphi * dx2 + cphi * dy2;
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    // lambda > 1 means the radii cannot reach both points. Scaling both by sqrt(lambda) makes the
    // ellipse just pass through them; num then comes out at or near zero, and coef is clamped to 0
    // so the centre is the chord's middle.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    double coef = den > 0 && num > 0 ? std::sqrt(num / den) : 0;
    // There are two possible centres; when large == sweep the one on the other side of the chord
    // is taken.
    if (large == sweep)
        coef = -coef;
    const double cxp = coef * rx * y1p / ry;
    const double cyp = -coef * ry * x1p / rx;
    const double ccx = cphi * cxp - sphi * cyp + (x1 + x2) / 2;
    const double ccy = sphi * cxp + cphi * cyp + (y1 + y2) / 2;
    const double th1 = std::atan2((y1p - cyp) / ry, (x1p - cxp) / rx);
    const double th2 = std::atan2((-y1p - cyp) / ry, (-x1p - cxp) / rx);
    // The angle is adjusted so its sign follows the sweep: positive when sweep is set, negative
    // otherwise.
    double dth = th2 - th1;
    if (sweep && dth < 0)
        dth += 2 * M_PI;
    else if (!sweep && dth > 0)
        dth -= 2 * M_PI;
    // The small slack keeps an exact quarter turn in one piece; a half turn of pi gives n = 2.
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(dth) / (M_PI / 2) - 1e-9)));
    const double step = dth / n;
    // k is the control-point distance for an arc of angle step on the unit circle, about 0.552 for
    // a quarter turn.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    // Maps a point of the unit circle onto the rotated, scaled ellipse.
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
        // The last piece ends exactly on (x2, y2), so rounding in the trigonometry leaves no gap
        // before the next segment.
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
    // Only an open figure is closed, and closing returns the current point to the figure's start.
    if (closed && open_) {
        if (filled_)
            fill_.push_back(Op {'Z', {0, 0, 0, 0, 0, 0}});
        // After an unstroked segment, a Z in stroke_ would close to the last move (the end of the
        // gap) rather than to the figure's start, so a line back to the start is written instead.
        if (skipped_stroke_)
            stroke_.push_back(Op {'L', {sx_, sy_, 0, 0, 0, 0}});
        else
            stroke_.push_back(Op {'Z', {0, 0, 0, 0, 0, 0}});
        cx_ = sx_;
        cy_ = sy_;
    }
    // The figure ends either way; the next drawing step reopens one through start_if_needed().
    open_ = false;
    skipped_stroke_ = false;
}

void Geometry::transform(const Matrix &m)
{
    // Points per op: three for a curve, none for Z and one otherwise. Both lists are mapped.
    for (std::vector<Op> *ops : {&fill_, &stroke_})
        for (Op &op : *ops)
            for (int i = 0; i < (op.kind == 'C' ? 3 : op.kind == 'Z' ? 0 : 1); ++i)
                m.apply(op.p[2 * i], op.p[2 * i + 1]);
}

std::string Geometry::write(const std::vector<Op> &ops, bool nonzero)
{
    std::string out;
    out.reserve(4 + ops.size() * 24);
    // F1 selects the non-zero fill rule, F0 even-odd.
    out = nonzero ? "F1" : "F0";
    char last = 0;
    for (const Op &op : ops) {
        out += ' ';
        // A command letter is written only when the kind changes, except M and Z, which are always
        // written: M, L, L gives "F0 M 0,0 L 1,1 2,2".
        if (op.kind != last || op.kind == 'M' || op.kind == 'Z') {
            out += op.kind;
            if (op.kind != 'Z')
                out += ' ';
        }
        last = op.kind;
        const int points = op.kind == 'C' ? 3 : op.kind == 'Z' ? 0 : 1;
        for (int i = 0; i < points; ++i) {
            if (i > 0)
                out += ' ';
            append_number(out, op.p[2 * i]);
            out += ',';
            append_number(out, op.p[2 * i + 1]);
        }
    }
    return out;
}

// Both lists are written with the same fill rule.
std::string Geometry::fill_data() const { return write(fill_, nonzero); }

std::string Geometry::stroke_data() const { return write(stroke_, nonzero); }

namespace {

// Reads the abbreviated path syntax into g. Under a lowercase command every coordinate is relative
// to the current point as it stood when that command's values began.
bool read_abbreviated(NumberReader &r, Geometry &g, std::string &error)
{
    char cmd = 0;
    bool have_control = false;  // the last command was a cubic curve
    double ctrl_x = 0, ctrl_y = 0;
    while (!r.at_end()) {
        char c = r.peek();
        // A letter starts a new command; otherwise the previous command repeats with more values.
        if (std::isalpha(static_cast<unsigned char>(c))) {
            double ignored;
            if (r.at_non_finite())
                return r.number(ignored);  // false, and non_finite() tells why
            cmd = r.take();
            if (cmd == 'Z' || cmd == 'z') {
                g.end_figure(true);
                have_control = false;
                cmd = 0;
                continue;
            }
            if (cmd == 'F' || cmd == 'f') {
                double v = 0;
                if (!r.number(v)) {
                    error = "fill rule without a value";
                    return false;
                }
                // Any non-zero value selects the non-zero rule.
                g.nonzero = v != 0;
                cmd = 0;
                continue;
            }
            if (std::strchr("MmLlHhVvCcQqSsAa", cmd) == nullptr) {
                error = std::string("unknown path command ") + cmd;
                return false;
            }
        } else if (cmd == 0 || !r.at_number()) {
            // This fails for values with no command before them, and for a character that starts
            // neither a command nor a number.
            error = "path data without a command";
            return false;
        }
        const bool rel = std::islower(static_cast<unsigned char>(cmd)) != 0;
        // ox and oy are taken once per command, so all three points of one relative C share the
        // same origin.
        const double ox = rel ? g.x() : 0, oy = rel ? g.y() : 0;
        double v[7];
        bool control = false;
        switch (std::toupper(static_cast<unsigned char>(cmd))) {
        case 'M':
            if (!r.numbers(v, 2))
                goto bad;
            // A move ends the figure before it, left open.
            g.end_figure(false);
            g.move_to(ox + v[0], oy + v[1]);
            cmd = rel ? 'l' : 'L';  // further pairs draw lines
            break;
        case 'L':
            if (!r.numbers(v, 2))
                goto bad;
            g.line_to(ox + v[0], oy + v[1]);
            break;
        case 'H':
            if (!r.numbers(v, 1))
                goto bad;
            g.line_to(ox + v[0], g.y());
            break;
        case 'V':
            if (!r.numbers(v, 1))
                goto bad;
            g.line_to(g.x(), oy + v[0]);
            break;
        case 'C':
            if (!r.numbers(v, 6))
                goto bad;
            g.curve_to(ox + v[0], oy + v[1], ox + v[2], oy + v[3], ox + v[4], oy + v[5]);
            // The second control point is kept for a following S to reflect.
            ctrl_x = ox + v[2];
            ctrl_y = oy + v[3];
            control = true;
            break;
        case 'S': {
            if (!r.numbers(v, 4))
                goto bad;
            double x1 = g.x(), y1 = g.y();
            // S reflects the previous second control point through the current point, but only
            // right after a C or S; otherwise its first control point is the current point.
            if (have_control) {
                x1 = 2 * g.x() - ctrl_x;
                y1 = 2 * g.y() - ctrl_y;
            }
            g.curve_to(x1, y1, ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
            ctrl_x = ox + v[0];
            ctrl_y = oy + v[1];
            control = true;
            break;
        }
        case 'Q': {
            if (!r.numbers(v, 4))
                goto bad;
            const double x0 = g.x(), y0 = g.y();
            const double qx = ox + v[0], qy = oy + v[1], ex = ox + v[2], ey = oy + v[3];
            // A quadratic with control q becomes a cubic whose control points lie two thirds of
            // the way from each end toward q: from (0,0) with q (3,3) to (6,0) they are (2,2) and
            // (4,2). Q sets no control, so a following S does not reflect it.
            g.curve_to(x0 + 2.0 / 3.0 * (qx - x0), y0 + 2.0 / 3.0 * (qy - y0), ex + 2.0 / 3.0 * (qx - ex),
                       ey + 2.0 / 3.0 * (qy - ey), ex, ey);
            break;
        }
        case 'A':
            if (!r.numbers(v, 7))
                goto bad;
            // Only the end point is relative; radii, angle and flags never are, and any non-zero
            // flag counts as true.
            g.arc_to(v[0], v[1], v[2], v[3] != 0, v[4] != 0, ox + v[5], oy + v[6]);
            break;
        }
        // have_control stays true only for the command right after a C or S.
        have_control = control;
        continue;
    bad:
        error = std::string("malformed values after path command ") + cmd;
        return false;
    }
    return true;
}

// Succeeds only when the whole text is numbers and their count is even. A null attribute, a
// non-finite value or a stray character fails.
bool read_points(const std::string *text, std::vector<double> &v)
{
    v.clear();
    if (text == nullptr)
        return false;
    NumberReader r(*text);
    double x;
    while (r.number(x))
        v.push_back(x);
    return r.at_end() && v.size() % 2 == 0;
}

}  // namespace

// Every failure caused by a non-finite number gets the same message, replacing whatever
// read_abbreviated set.
bool parse_abbreviated(const std::string &data, Geometry &g, std::string &error)
{
    NumberReader r(data);
    if (read_abbreviated(r, g, error))
        return true;
    if (r.non_finite())
        error = kNonFinite;
    return false;
}

bool parse_path_geometry(const XmlNode &el, Geometry &g, std::string &error)
{
    // Exactly "NonZero" selects the non-zero rule and any other value selects even-odd; without
    // the attribute g.nonzero keeps its current value.
    if (const std::string *rule = el.attr("FillRule"))
        g.nonzero = *rule == "NonZero";
    if (const std::string *figures = el.attr("Figures")) {
        if (!parse_abbreviated(*figures, g, error))
            return false;
        // The abbreviated figures come first; ending the last of them open makes each PathFigure
        // start a figure of its own.
        g.end_figure(false);
    }
    Matrix m;
    bool transformed = false;
    std::string why;
    // The attribute and the property element both write m, and the property element, read later,
    // wins. The transform is applied once at the end, to the abbreviated figures as well.
    if (const std::string *t = el.attr("Transform")) {
        if (!parse_matrix(*t, m, &why)) {
            error = "malformed geometry transform: " + why;
            return false;
        }
        transformed = true;
    }
    for (const auto &fig : el.children) {
        if (fig->is_text)
            continue;
        if (fig->name == "PathGeometry.Transform") {
            const XmlNode *mt = fig->child("MatrixTransform");
            const std::string *mv = mt != nullptr ? mt->attr("Matrix") : nullptr;
            if (mv == nullptr || !parse_matrix(*mv, m, &why)) {
                error = "malformed geometry transform" + (mv == nullptr ? std::string() : ": " + why);
                return false;
            }
            transformed = true;
            continue;
        }
        if (fig->name != "PathFigure")
            continue;
        std::vector<double> p;
        // StartPoint must hold exactly one pair of numbers.
        if (!read_points(fig->attr("StartPoint"), p) || p.size() != 2) {
            error = "path figure without a start point";
            return false;
        }
        // IsFilled defaults to true and is set back to true after the figure, so it affects only
        // this figure's fill_ entries.
        g.set_filled(parse_bool(fig->attr("IsFilled"), true));
        g.move_to(p[0], p[1]);
        for (const auto &seg : fig->children) {
            if (seg->is_text)
                continue;
            const bool stroked = parse_bool(seg->attr("IsStroked"), true);
            if (seg->name == "PolyLineSegment") {
                if (!read_points(seg->attr("Points"), p))
                    goto bad;
                for (size_t i = 0; i + 1 < p.size(); i += 2)
                    g.line_to(p[i], p[i + 1], stroked);
            } else if (seg->name == "PolyBezierSegment") {
                if (!read_points(seg->attr("Points"), p))
                    goto bad;
                // Only complete groups of six numbers (three points) are drawn.
                for (size_t i = 0; i + 5 < p.size(); i += 6)
                    g.curve_to(p[i], p[i + 1], p[i + 2], p[i + 3], p[i + 4], p[i + 5], stroked);
            } else if (seg->name == "PolyQuadraticBezierSegment") {
                if (!read_points(seg->attr("Points"), p))
                    goto bad;
                // Each quadratic uses the same two-thirds conversion as Q, starting from the
                // current point left by the one before.
                for (size_t i = 0; i + 3 < p.size(); i += 4) {
                    const double x0 = g.x(), y0 = g.y();
                    const double qx = p[i], qy = p[i + 1], ex = p[i + 2], ey = p[i + 3];
                    g.curve_to(x0 + 2.0 / 3.0 * (qx - x0), y0 + 2.0 / 3.0 * (qy - y0), ex + 2.0 / 3.0 * (qx - ex),
                               ey + 2.0 / 3.0 * (qy - ey), ex, ey, stroked);
                }
            } else if (seg->name == "ArcSegment") {
                std::vector<double> size, angle;
                if (!read_points(seg->attr("Point"), p) || p.size() != 2 || !read_points(seg->attr("Size"), size) ||
                    size.size() != 2)
                    goto bad;
                double rot = 0;
                // strtod gives 0 for text with no number, so only an infinite or NaN angle fails.
                if (const std::string *ra = seg->attr("RotationAngle"))
                    rot = std::strtod(ra->c_str(), nullptr);
                if (!std::isfinite(rot))
                    goto bad;
                const std::string *sweep = seg->attr("SweepDirection");
                // Only the exact text "Clockwise" turns the sweep on; IsLargeArc defaults to
                // false.
                g.arc_to(size[0], size[1], rot, parse_bool(seg->attr("IsLargeArc"), false),
                         sweep != nullptr && *sweep == "Clockwise", p[0], p[1], stroked);
            }
            // Segments with any other name are skipped.
            continue;
        bad:
            error = "malformed " + seg->name;
            return false;
        }
        // IsClosed defaults to false.
        g.end_figure(parse_bool(fig->attr("IsClosed"), false));
        g.set_filled(true);
    }
    if (transformed)
        g.transform(m);
    return true;
}

}  // namespace rendak

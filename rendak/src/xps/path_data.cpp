// path_data.cpp - path data, PathGeometry elements and matrices of fixed pages.
#include "path_data.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "document_limits.h"
#include "package/xml_tree.h"

namespace rendak {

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
    if (digits == 0 || decimals > 22 || mantissa > (uint64_t(1) << 53))
        return false;
    const double m = static_cast<double>(mantissa);
    v = decimals == 0 ? m : m / kTens[decimals];
    if (negative)
        v = -v;
    return true;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads numbers separated by blanks and commas.
class NumberReader {
public:
    explicit NumberReader(const std::string &s) : s_(s) { }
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
    bool at_number()
    {
        skip();
        if (i_ >= s_.size())
            return false;
        char c = s_[i_];
        return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
    }
    char peek() { return at_end() ? '\0' : s_[i_]; }
    char take() { return s_[i_++]; }
    // Whether the text at the current place spells a number that is not
    // finite, as XML Schema ("INF", "NaN") or .NET ("Infinity") write them.
    bool at_non_finite()
    {
        skip();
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
    bool number(double &v)
    {
        if (at_non_finite()) {
            non_finite_ = true;
            return false;
        }
        if (!at_number())
            return false;
        size_t start = i_;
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
        if (!quick_decimal(s_.data() + start, s_.data() + i_, v))
            v = std::strtod(s_.substr(start, i_ - start).c_str(), nullptr);
        if (!std::isfinite(v)) {
            non_finite_ = true;
            return false;
        }
        return true;
    }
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

}  // namespace

std::string path_too_large()
{
    return "a path of more than " + std::to_string(kMaxPathOps) + " segments, the most read";
}

std::string quoted(const std::string &text)
{
    constexpr size_t kShown = 40;
    return "\"" + (text.size() <= kShown ? text : text.substr(0, kShown) + "...") + "\"";
}

bool parse_number(const std::string &text, double &v, std::string *why)
{
    NumberReader r(text);
    if (text.find(',') == std::string::npos && r.number(v) && r.at_end())
        return true;
    if (why != nullptr)
        *why = r.non_finite() ? kNonFinite : "not a number";
    return false;
}

bool parse_matrix(const std::string &text, Matrix &m, std::string *why)
{
    NumberReader r(text);
    double v[6];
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

namespace {

// The second control point of the segment before, where it was a cubic
// curve: an S segment's first control point mirrors it.
struct LastControl {
    bool valid = false;
    double x = 0, y = 0;
};

// Draws one segment of command `cmd` (one of "MLHVCQSA", in lower case
// for points relative to the current point) from the numbers that follow;
// false when they are missing.  After a move `cmd` becomes the line that
// further pairs of numbers draw.
bool draw_segment(NumberReader &r, Geometry &g, char &cmd, LastControl &last)
{
    const bool rel = std::islower(static_cast<unsigned char>(cmd)) != 0;
    const double ox = rel ? g.x() : 0, oy = rel ? g.y() : 0;
    double v[7];
    bool control = false;
    switch (std::toupper(static_cast<unsigned char>(cmd))) {
    case 'M':
        if (!r.numbers(v, 2))
            return false;
        g.end_figure(false);
        g.move_to(ox + v[0], oy + v[1]);
        cmd = rel ? 'l' : 'L';  // further pairs draw lines
        break;
    case 'L':
        if (!r.numbers(v, 2))
            return false;
        g.line_to(ox + v[0], oy + v[1]);
        break;
    case 'H':
        if (!r.numbers(v, 1))
            return false;
        g.line_to(ox + v[0], g.y());
        break;
    case 'V':
        if (!r.numbers(v, 1))
            return false;
        g.line_to(g.x(), oy + v[0]);
        break;
    case 'C':
        if (!r.numbers(v, 6))
            return false;
        g.curve_to(ox + v[0], oy + v[1], ox + v[2], oy + v[3], ox + v[4], oy + v[5]);
        last.x = ox + v[2];
        last.y = oy + v[3];
        control = true;
        break;
    case 'S': {
        if (!r.numbers(v, 4))
            return false;
        double x1 = g.x(), y1 = g.y();
        if (last.valid) {
            x1 = 2 * g.x() - last.x;
            y1 = 2 * g.y() - last.y;
        }
        g.curve_to(x1, y1, ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
        last.x = ox + v[0];
        last.y = oy + v[1];
        control = true;
        break;
    }
    case 'Q':
        if (!r.numbers(v, 4))
            return false;
        g.quad_to(ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
        break;
    case 'A':
        if (!r.numbers(v, 7))
            return false;
        g.arc_to(v[0], v[1], v[2], v[3] != 0, v[4] != 0, ox + v[5], oy + v[6]);
        break;
    }
    last.valid = control;
    return true;
}

bool over_limit(const Geometry &g, std::string &error)
{
    if (g.ops() <= kMaxPathOps)
        return false;
    error = path_too_large();
    return true;
}

// Reads a command letter, or the fill rule ("F0", "F1") or a close that
// a letter gives on its own.  False with `error` set on anything else.
bool read_command(NumberReader &r, Geometry &g, char &cmd, LastControl &last, std::string &error)
{
    double ignored;
    if (r.at_non_finite())
        return r.number(ignored);  // false, and non_finite() tells why
    cmd = r.take();
    if (cmd == 'Z' || cmd == 'z') {
        g.end_figure(true);
        last.valid = false;
        cmd = 0;
    } else if (cmd == 'F' || cmd == 'f') {
        double v = 0;
        if (!r.number(v)) {
            error = "fill rule without a value";
            return false;
        }
        g.nonzero = v != 0;
        cmd = 0;
    } else if (std::strchr("MmLlHhVvCcQqSsAa", cmd) == nullptr) {
        error = std::string("unknown path command ") + cmd;
        return false;
    }
    return true;
}

bool read_abbreviated(NumberReader &r, Geometry &g, std::string &error)
{
    char cmd = 0;
    LastControl last;
    while (!r.at_end()) {
        if (std::isalpha(static_cast<unsigned char>(r.peek()))) {
            if (!read_command(r, g, cmd, last, error))
                return false;
        } else if (cmd == 0 || !r.at_number()) {
            error = "path data without a command";
            return false;
        }
        if (cmd != 0 && !draw_segment(r, g, cmd, last)) {
            error = std::string("malformed values after path command ") + cmd;
            return false;
        }
        if (over_limit(g, error))
            return false;
    }
    return true;
}

// Text that spells n operations has at least n / kOpsPerCharacter
// characters (PathGeometry elements counted as kElementCharacters each).
constexpr size_t kOpsPerCharacter = 2;
constexpr size_t kElementCharacters = 8;

// Reads with `read` (given the geometry to add to) into `g`.  Where text
// of `characters` might make more operations than the limit allows, they
// are first counted without being kept, so that a geometry too large is
// refused before its memory is taken.
template <typename Read> bool read_within_limit(size_t characters, Geometry &g, Read read)
{
    if (!g.counting() && characters > (kMaxPathOps - std::min(g.ops(), kMaxPathOps)) / kOpsPerCharacter) {
        Geometry count = Geometry::counter(g.ops());
        if (!read(count))
            return false;
    }
    return read(g);
}

// "x,y" into `x` and `y`; false when `text` is null or holds anything else.
bool read_pair(const std::string *text, double &x, double &y)
{
    if (text == nullptr)
        return false;
    NumberReader r(*text);
    return r.number(x) && r.number(y) && r.at_end();
}

// Calls `draw` with each `n` numbers of Points `text` (a group cut short at
// its end left out); false when the text is no even count of numbers or
// the geometry passes its limit.
template <typename Draw> bool read_points(const std::string *text, int n, Geometry &g, std::string &error, Draw draw)
{
    if (text == nullptr)
        return false;
    NumberReader r(*text);
    double v[6];
    size_t count = 0;
    for (int k = 0;; k = 0) {
        while (k < n && r.number(v[k]))
            ++k;
        count += static_cast<size_t>(k);
        if (k < n)
            break;
        draw(v);
        if (over_limit(g, error))
            return false;
    }
    return r.at_end() && count % 2 == 0;
}

// One segment element of a PathFigure; other elements are left out.
bool read_segment(const XmlNode &seg, Geometry &g, std::string &error)
{
    const bool stroked = parse_bool(seg.attr("IsStroked"), true);
    bool ok = true;
    if (seg.name == "PolyLineSegment") {
        ok = read_points(seg.attr("Points"), 2, g, error, [&](const double *p) { g.line_to(p[0], p[1], stroked); });
    } else if (seg.name == "PolyBezierSegment") {
        ok = read_points(seg.attr("Points"), 6, g, error,
                         [&](const double *p) { g.curve_to(p[0], p[1], p[2], p[3], p[4], p[5], stroked); });
    } else if (seg.name == "PolyQuadraticBezierSegment") {
        ok = read_points(seg.attr("Points"), 4, g, error,
                         [&](const double *p) { g.quad_to(p[0], p[1], p[2], p[3], stroked); });
    } else if (seg.name == "ArcSegment") {
        double x, y, rx, ry, rot = 0;
        const std::string *ra = seg.attr("RotationAngle");
        std::string why;
        ok = read_pair(seg.attr("Point"), x, y) && read_pair(seg.attr("Size"), rx, ry);
        if (ok && ra != nullptr && !parse_number(*ra, rot, &why)) {
            error = "malformed RotationAngle " + quoted(*ra) + " of ArcSegment: " + why;
            ok = false;
        }
        if (ok) {
            const std::string *sweep = seg.attr("SweepDirection");
            g.arc_to(rx, ry, rot, parse_bool(seg.attr("IsLargeArc"), false), sweep != nullptr && *sweep == "Clockwise",
                     x, y, stroked);
        }
    }
    if (!ok && error.empty())
        error = "malformed " + seg.name;
    return ok && !over_limit(g, error);
}

bool read_figure(const XmlNode &fig, Geometry &g, std::string &error)
{
    double x, y;
    if (!read_pair(fig.attr("StartPoint"), x, y)) {
        error = "path figure without a start point";
        return false;
    }
    g.set_filled(parse_bool(fig.attr("IsFilled"), true));
    g.move_to(x, y);
    for (const auto &seg : fig.children)
        if (!seg->is_text && !read_segment(*seg, g, error))
            return false;
    g.end_figure(parse_bool(fig.attr("IsClosed"), false));
    g.set_filled(true);
    return !over_limit(g, error);
}

// The characters that stand for the operations of PathGeometry `el` (see
// kOpsPerCharacter).
size_t geometry_characters(const XmlNode &el)
{
    const std::string *figures = el.attr("Figures");
    size_t n = figures != nullptr ? figures->size() : 0;
    for (const auto &fig : el.children) {
        n += kElementCharacters;
        for (const auto &seg : fig->children) {
            const std::string *points = seg->attr("Points");
            n += kElementCharacters + (points != nullptr ? points->size() : 0);
        }
    }
    return n;
}

bool read_path_geometry(const XmlNode &el, Geometry &g, std::string &error)
{
    if (const std::string *rule = el.attr("FillRule"))
        g.nonzero = *rule == "NonZero";
    if (const std::string *figures = el.attr("Figures")) {
        if (!parse_abbreviated(*figures, g, error))
            return false;
        g.end_figure(false);
    }
    Matrix m;
    bool transformed = false;
    std::string why;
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
        } else if (fig->name == "PathFigure" && !read_figure(*fig, g, error)) {
            return false;
        }
    }
    if (transformed)
        g.transform(m);
    return true;
}

}  // namespace

bool parse_abbreviated(const std::string &data, Geometry &g, std::string &error)
{
    return read_within_limit(data.size(), g, [&](Geometry &into) {
        NumberReader r(data);
        if (read_abbreviated(r, into, error))
            return true;
        if (r.non_finite())
            error = kNonFinite;
        return false;
    });
}

bool parse_path_geometry(const XmlNode &el, Geometry &g, std::string &error)
{
    return read_within_limit(geometry_characters(el), g,
                             [&](Geometry &into) { return read_path_geometry(el, into, error); });
}

}  // namespace rendak

// pdf_content.cpp - numbers, matrices and boxes as the direct PDF device
// writes them.
#include "pdf_content.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pdfw.h"

namespace rendak {

void put_number(std::string &s, double v)
{
    // Nine decimals below 1, five above, as the writer formats numbers.
    char text[32];
    // Precision depends on size: 0.5 is written with up to nine decimals and 12.3 with up to five,
    // so small scale factors in matrices keep their digits.
    const char *end = pdfw_format_number(text, v, std::fabs(v) < 1 ? 9 : 5);
    s.append(text, static_cast<size_t>(end - text));
    s += ' ';
}

std::string num(double v)
{
    std::string s;
    put_number(s, v);
    // Drops the trailing space that put_number always appends.
    s.pop_back();
    return s;
}

std::string matrix_text(const Matrix &m)
{
    std::string s;
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f})
        put_number(s, v);
    return s;
}

bool invertible(const Matrix &m)
{
    const double det = m.a * m.d - m.b * m.c;
    // A determinant at or below 1e-12 in size, or any non-finite part, counts as singular;
    // inverse() divides by the determinant without checking, so this test comes first.
    return std::isfinite(det) && std::fabs(det) > 1e-12 && std::isfinite(m.e) && std::isfinite(m.f);
}

Matrix inverse(const Matrix &m)
{
    const double det = m.a * m.d - m.b * m.c;
    Matrix r;
    r.a = m.d / det;
    r.b = -m.b / det;
    r.c = -m.c / det;
    r.d = m.a / det;
    // The translation is the original one negated and mapped through the inverse's linear part:
    // scale 2 with translation (4, 6) gives scale 0.5 and translation (-2, -3).
    r.e = -(m.e * r.a + m.f * r.c);
    r.f = -(m.e * r.b + m.f * r.d);
    return r;
}

std::string ref(int object) { return std::to_string(object) + " 0 R"; }

bool path_box(const DevicePath &path, double box[4])
{
    // The box starts inside out, so the first point replaces it and a path with no points fails
    // the test at the end.
    box[0] = box[1] = INFINITY;
    box[2] = box[3] = -INFINITY;
    for (const Geometry::Op &op : path.ops) {
        // A curve stores its two control points and its end in p, and all three count, so the box
        // can exceed the curve but never miss it; a close has no point.
        const int points = op.kind == 'C' ? 3 : op.kind == 'Z' ? 0 : 1;
        for (int i = 0; i < points; ++i) {
            box[0] = std::min(box[0], op.p[2 * i]);
            box[1] = std::min(box[1], op.p[2 * i + 1]);
            box[2] = std::max(box[2], op.p[2 * i]);
            box[3] = std::max(box[3], op.p[2 * i + 1]);
        }
    }
    return box[0] <= box[2] && box[1] <= box[3];
}

}  // namespace rendak

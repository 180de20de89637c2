// pdf_content.cpp - numbers, matrices and boxes as the direct PDF device
// writes them.
#include "pdf_content.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace rendak {

void put_number(std::string &s, double v)
{
    if (!std::isfinite(v))
        v = 0;
    v = std::max(-1e9, std::min(1e9, v));
    const double a = std::fabs(v);
    // Nine decimals below 1, five above; the divisions by constants and the
    // 32-bit parts keep this cheap (it writes most of a content stream).
    uint32_t whole, frac;
    int digits;
    if (a < 1) {
        const auto q = static_cast<uint32_t>(a * 1e9 + 0.5);
        whole = q / 1000000000u;
        frac = q % 1000000000u;
        digits = 9;
    } else {
        const auto q = static_cast<uint64_t>(a * 1e5 + 0.5);
        whole = static_cast<uint32_t>(q / 100000u);
        frac = static_cast<uint32_t>(q % 100000u);
        digits = 5;
    }
    if (whole == 0 && frac == 0) {
        s += "0 ";
        return;
    }
    char b[40];
    char *p = b + sizeof b;
    *--p = ' ';
    while (frac != 0 && frac % 10 == 0) {
        frac /= 10;
        --digits;
    }
    if (frac != 0) {
        for (int i = 0; i < digits; ++i, frac /= 10)
            *--p = static_cast<char>('0' + frac % 10);
        *--p = '.';
    }
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (v < 0)
        *--p = '-';
    s.append(p, static_cast<size_t>(b + sizeof b - p));
}

std::string num(double v)
{
    std::string s;
    put_number(s, v);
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
    r.e = -(m.e * r.a + m.f * r.c);
    r.f = -(m.e * r.b + m.f * r.d);
    return r;
}

std::string ref(int object) { return std::to_string(object) + " 0 R"; }

bool path_box(const DevicePath &path, double box[4])
{
    box[0] = box[1] = INFINITY;
    box[2] = box[3] = -INFINITY;
    for (const Geometry::Op &op : path.ops) {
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

}  // namespace rendak

// values.cpp - attribute values of XPS markup: numbers, points, rectangles, colours.
#include "values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "package/xml_tree.h"
#include "path_data.h"
#include "platform/system/hex_digit.h"

using platform::system::HexDigitValue;

namespace rendak {

// Only the ASCII letters A to Z change, one byte at a time; every other byte passes through as it
// is, including those of UTF-8 sequences.
std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trim(const std::string &s)
{
    // The blanks are space, tab, CR and LF; a string of blanks alone comes back empty because a
    // and b meet.
    size_t a = 0, b = s.size();
    while (a < b && std::strchr(" \t\r\n", s[a]) != nullptr)
        ++a;
    while (b > a && std::strchr(" \t\r\n", s[b - 1]) != nullptr)
        --b;
    return s.substr(a, b - a);
}

// Numbers separated by commas and blanks.
bool read_numbers(const std::string &s, std::vector<double> &out)
{
    // out is cleared first, so after a failure it holds the numbers read before the bad one. Runs
    // of blanks and commas count as one separator, so "1,,2" gives two numbers.
    out.clear();
    const char *p = s.c_str();
    while (true) {
        while (*p == ' ' || *p == ',' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        if (*p == 0)
            return true;
        char *end = nullptr;
        errno = 0;
        double v = std::strtod(p, &end);
        // strtod turns an overflowing value into an infinity and also reads spellings such as
        // "inf" and "nan"; isfinite refuses all of these, and end == p catches text where no
        // number starts.
        if (end == p || !std::isfinite(v))
            return false;
        out.push_back(v);
        p = end;
    }
}

// r is written only when exactly four numbers were read, so after a failure the caller's array
// keeps its old values.
bool read_rect(const std::string *s, double r[4])
{
    std::vector<double> v;
    if (s == nullptr || !read_numbers(*s, v) || v.size() != 4)
        return false;
    std::copy(v.begin(), v.end(), r);
    return true;
}

bool read_point(const std::string *s, double &x, double &y)
{
    std::vector<double> v;
    if (s == nullptr || !read_numbers(*s, v) || v.size() != 2)
        return false;
    x = v[0];
    y = v[1];
    return true;
}

// v takes the fallback before any parsing, so an absent attribute gives the fallback and true, and
// quick_decimal writes v only on success. parse_number runs only for text that quick_decimal
// refuses, and its reason goes into error.
bool number_attr(const XmlNode &n, const char *key, double fallback, double &v, std::string &error)
{
    const std::string *text = n.attr(key);
    v = fallback;
    if (text == nullptr || quick_decimal(text->data(), text->data() + text->size(), v))
        return true;
    std::string why;
    if (parse_number(*text, v, &why))
        return true;
    error = "malformed " + std::string(key) + " " + quoted(*text) + " of " + n.name + ": " + why;
    return false;
}

namespace {

// scRGB (linear light) to sRGB.
double srgb_from_linear(double c)
{
    // The input is clamped to 0..1, then encoded with the sRGB curve: a linear part near black and
    // a 1/2.4 power above it. E.g. 0.5 gives about 0.735.
    c = clamp01(c);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

}  // namespace

bool parse_color(const std::string &text, Rgba &out)
{
    const std::string s = trim(text);
    // Each character after '#' must be a hex digit; a single bad one refuses the whole value. The
    // channels come out in 0..1.
    if (!s.empty() && s[0] == '#') {
        const std::string h = s.substr(1);
        std::vector<int> d;
        for (char c : h) {
            int v = HexDigitValue(c);
            if (v < 0)
                return false;
            d.push_back(v);
        }
        int a = 255, r, g, b;
        if (d.size() == 3 || d.size() == 4) {
            size_t i = 0;
            // In the short forms each digit stands for a pair, so times 17 maps 0..15 onto 0..255:
            // "#F80" gives 255, 136, 0.
            if (d.size() == 4)
                a = d[i++] * 17;
            r = d[i] * 17;
            g = d[i + 1] * 17;
            b = d[i + 2] * 17;
        } else if (d.size() == 6 || d.size() == 8) {
            size_t i = 0;
            // Alpha comes first when present, as in #AARRGGBB.
            if (d.size() == 8) {
                a = d[0] * 16 + d[1];
                i = 2;
            }
            r = d[i] * 16 + d[i + 1];
            g = d[i + 2] * 16 + d[i + 3];
            b = d[i + 4] * 16 + d[i + 5];
        } else {
            return false;
        }
        out = Rgba {r / 255.0, g / 255.0, b / 255.0, a / 255.0};
        return true;
    }
    // Alpha, when given, is only clamped and stays as written; the three colour channels are
    // converted from linear light.
    if (s.compare(0, 3, "sc#") == 0) {
        std::vector<double> v;
        if (!read_numbers(s.substr(3), v) || (v.size() != 3 && v.size() != 4))
            return false;
        size_t i = 0;
        double a = 1;
        if (v.size() == 4)
            a = clamp01(v[i++]);
        out = Rgba {srgb_from_linear(v[i]), srgb_from_linear(v[i + 1]), srgb_from_linear(v[i + 2]), a};
        return true;
    }
    if (s.compare(0, 12, "ContextColor") == 0) {
        // The search starts past "ContextColor" and one more character, so the blank it finds ends
        // the profile name and the numbers follow it.
        const size_t blank = s.find_first_of(" \t", 13);
        if (blank == std::string::npos)
            return false;
        std::vector<double> v;
        // v[0] is alpha. Two numbers give grey, four give RGB, and five give CMYK as (1-C)(1-K)
        // per channel: C 0.2 with K 0.5 gives red 0.4. Three numbers, or six or more, give black
        // at that alpha.
        if (!read_numbers(s.substr(blank), v) || v.size() < 2)
            return false;
        const double a = clamp01(v[0]);
        if (v.size() == 2)
            out = Rgba {clamp01(v[1]), clamp01(v[1]), clamp01(v[1]), a};
        else if (v.size() == 4)
            out = Rgba {clamp01(v[1]), clamp01(v[2]), clamp01(v[3]), a};
        else if (v.size() == 5)
            out = Rgba {(1 - clamp01(v[1])) * (1 - clamp01(v[4])), (1 - clamp01(v[2])) * (1 - clamp01(v[4])),
                        (1 - clamp01(v[3])) * (1 - clamp01(v[4])), a};
        else
            out = Rgba {0, 0, 0, a};
        return true;
    }
    // Named colours and every other form are refused.
    return false;
}

}  // namespace rendak

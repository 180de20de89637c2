// xps_fixups.cpp - changes to package parts, made while repacking, that let the XPS
// parser read what it would otherwise refuse.
#include "xps_fixups.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <limits>
#include <memory>
#include <vector>

#include "part_names.h"
#include "xml_tree.h"
#include "xps_geometry.h"

namespace rendak {

namespace {

// Compares the last strlen(suffix) characters of `s`, folding only ASCII capitals to lower case,
// so `suffix` must be written in lower case: "Doc/Page1.FPage" ends with ".fpage".
bool ends_with_nocase(const std::string &s, const char *suffix)
{
    size_t n = std::strlen(suffix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[s.size() - n + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

// The four XML blank characters; a form feed or other whitespace counts as content.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// "-1", "-1.", "-1.000", with blanks around.
bool is_minus_one(const std::string &v)
{
    // Blanks are trimmed from both ends first; then the text must be "-1" followed by nothing, or
    // by a point and only zeros. So " -1.00 " and "-1." match, while "-10", "-1e0", "- 1" and
    // "-1.05" do not.
    size_t i = 0, n = v.size();
    while (i < n && is_space(v[i]))
        ++i;
    while (n > i && is_space(v[n - 1]))
        --n;
    if (n - i < 2 || v[i] != '-' || v[i + 1] != '1')
        return false;
    i += 2;
    if (i == n)
        return true;
    if (v[i] != '.')
        return false;
    for (++i; i < n; ++i)
        if (v[i] != '0')
            return false;
    return true;
}

}  // namespace

// Decides by the part name's extension alone, in any letter case; the content is not looked at.
bool is_fixed_page(const std::string &part_name) { return ends_with_nocase(part_name, ".fpage"); }

// Works on the raw text without parsing XML, so it finds these names in any element. Returns how
// many values it changed; parts that are not fixed pages are left untouched and give 0.
int fix_glyph_origins(const std::string &part_name, std::string &data)
{
    if (!is_fixed_page(part_name))
        return 0;
    static const char *const names[] = {"OriginX", "OriginY"};
    int fixed = 0;
    for (const char *name : names) {
        const size_t len = std::strlen(name);
        size_t pos = 0;
        // Every occurrence of the name is tested; when it is not a whole attribute name followed
        // by '=' and a quoted value, the search resumes just past the name.
        while ((pos = data.find(name, pos)) != std::string::npos) {
            size_t p = pos + len;
            // An attribute name stands alone: blank before it, '=' after it.
            bool alone = pos > 0 && is_space(data[pos - 1]);
            while (p < data.size() && is_space(data[p]))
                ++p;
            if (!alone || p >= data.size() || data[p] != '=') {
                pos += len;
                continue;
            }
            ++p;
            while (p < data.size() && is_space(data[p]))
                ++p;
            // Either quote kind is accepted, and the value ends at the next occurrence of that
            // same quote character.
            if (p >= data.size() || (data[p] != '"' && data[p] != '\'')) {
                pos += len;
                continue;
            }
            const char quote = data[p];
            size_t end = data.find(quote, p + 1);
            // An unclosed quote ends the search for this name; the other name is still scanned
            // from the start.
            if (end == std::string::npos)
                break;
            // Only values equal to -1 are touched. For example OriginX=" -1.000 " becomes
            // OriginX="-1.000000000001", losing its blanks because the whole quoted text is
            // replaced.
            if (is_minus_one(data.substr(p + 1, end - p - 1))) {
                static const std::string replacement = "-1.000000000001";
                data.replace(p + 1, end - p - 1, replacement);
                // The replacement changed the text's length, so `end` is moved to the new closing
                // quote and the scan resumes right after this value.
                end = p + 1 + replacement.size();
                ++fixed;
            }
            pos = end;
        }
    }
    return fixed;
}

namespace {

// Big-endian read with no bounds check: callers make sure that at + 1 (at + 3 for be32) lies
// inside `d`.
uint32_t be16(const std::string &d, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(d[at])) << 8 | static_cast<unsigned char>(d[at + 1]);
}

uint32_t be32(const std::string &d, size_t at) { return be16(d, at) << 16 | be16(d, at + 2); }

// Returns the size in XPS units (1/96 inch) from the IHDR width and height, scaled by a pHYs
// density given in metres. Without one, 96 dpi is assumed, so one pixel is one unit.
bool png_extent(const std::string &d, double &w, double &h)
{
    // The 33 bytes cover the 8-byte signature, the first chunk's length and type, the 13 IHDR data
    // bytes and the CRC; IHDR must be the first chunk.
    if (d.size() < 33 || d.compare(12, 4, "IHDR") != 0)
        return false;
    const double pw = be32(d, 16), ph = be32(d, 20);
    double xdpi = 96, ydpi = 96;
    // pHYs in pixels per metre
    for (size_t at = 8; at + 12 <= d.size();) {
        const uint32_t len = be32(d, at);
        if (len > d.size() - at - 12)
            break;
        // pHYs holds x and y densities, then a unit byte at data offset 8; unit 1 means metres,
        // and unit 0 gives only an aspect ratio, which is ignored here.
        if (d.compare(at + 4, 4, "pHYs") == 0 && len >= 9 && d[at + 16] == 1) {
            const double xm = be32(d, at + 8), ym = be32(d, at + 12);
            if (xm > 0 && ym > 0) {
                // Pixels per metre times 0.0254 gives dots per inch. For example, 11811 per metre
                // is about 300 dpi, so a 3000-pixel width comes to about 960 units, ten inches.
                xdpi = xm * 0.0254;
                ydpi = ym * 0.0254;
            }
        }
        if (d.compare(at + 4, 4, "IDAT") == 0)
            break;
        at += 12 + len;
    }
    w = pw * 96 / xdpi;
    h = ph * 96 / ydpi;
    return pw > 0 && ph > 0;
}

// Walks JPEG marker segments from offset 2, just past SOI, up to the first frame header. It takes
// the density from a JFIF APP0 segment met on the way. Pixel sizes are written only when both
// pointers are given.
bool jpeg_extent(const std::string &d, double &w, double &h, int *pixels_w = nullptr, int *pixels_h = nullptr)
{
    double xdpi = 96, ydpi = 96;
    size_t at = 2;
    while (at + 4 <= d.size()) {
        if (static_cast<unsigned char>(d[at]) != 0xFF)
            return false;
        const unsigned m = static_cast<unsigned char>(d[at + 1]);
        // A 0xFF fill byte before a marker is skipped one byte at a time.
        if (m == 0xFF) {
            ++at;
            continue;
        }
        // These markers carry no length field and take two bytes each.
        if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
            at += 2;
            continue;
        }
        const uint32_t len = be16(d, at + 2);
        // The length counts its own two bytes, so a value below 2 is malformed, and a segment
        // reaching past the end of the data fails.
        if (len < 2 || len > d.size() - at - 2)
            return false;
        // JFIF density unit 1 is dots per inch and 2 is dots per centimetre (times 2.54 for
        // inches). Unit 0 leaves the 96 dpi default.
        if (m == 0xE0 && len >= 14 && d.compare(at + 4, 5, std::string("JFIF\0", 5)) == 0) {
            const unsigned units = static_cast<unsigned char>(d[at + 11]);
            const double xd = be16(d, at + 12), yd = be16(d, at + 14);
            if (xd > 0 && yd > 0 && (units == 1 || units == 2)) {
                xdpi = units == 1 ? xd : xd * 2.54;
                ydpi = units == 1 ? yd : yd * 2.54;
            }
        }
        // Start-of-frame markers; C4, C8 and CC fall in this range but are other segments and are
        // passed over. The frame header stores precision, then height, then width.
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (len < 7)
                return false;
            const double ph = be16(d, at + 5), pw = be16(d, at + 7);
            w = pw * 96 / xdpi;
            h = ph * 96 / ydpi;
            if (pixels_w != nullptr && pixels_h != nullptr) {
                *pixels_w = static_cast<int>(pw);
                *pixels_h = static_cast<int>(ph);
            }
            // A zero dimension counts as failure even though w and h were already written.
            return pw > 0 && ph > 0;
        }
        at += 2 + len;
    }
    return false;
}

// Reads only the first image directory; byte order comes from the header's first byte ('I' is
// little-endian, anything else big-endian). The result is in XPS units, like png_extent.
bool tiff_extent(const std::string &d, double &w, double &h)
{
    if (d.size() < 8)
        return false;
    const bool le = d[0] == 'I';
    auto u16 = [&](size_t at) -> uint32_t {
        const unsigned a = static_cast<unsigned char>(d[at]), b = static_cast<unsigned char>(d[at + 1]);
        return le ? (b << 8 | a) : (a << 8 | b);
    };
    auto u32 = [&](size_t at) -> uint32_t {
        return le ? (u16(at + 2) << 16 | u16(at)) : (u16(at) << 16 | u16(at + 2));
    };
    // The directory offset and entry count are checked so that every 12-byte entry lies inside the
    // data before any entry is read.
    const uint32_t ifd = u32(4);
    if (ifd > d.size() - 2)
        return false;
    const uint32_t n = u16(ifd);
    if (n > (d.size() - ifd - 2) / 12)
        return false;
    double pw = 0, ph = 0, xres = 0, yres = 0;
    unsigned unit = 2;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = ifd + 2 + 12 * i;
        const uint32_t tag = u16(e), type = u16(e + 2);
        // Type 3 (SHORT) is read as 16 bits, anything else as 32 bits. Resolutions must be
        // RATIONAL (type 5): a numerator and a denominator at the given offset; otherwise, or with
        // a zero denominator, they read as 0.
        auto value = [&]() -> double { return type == 3 ? u16(e + 8) : u32(e + 8); };
        auto rational = [&]() -> double {
            const uint32_t off = u32(e + 8);
            if (type != 5 || off > d.size() - 8)
                return 0;
            const double den = u32(off + 4);
            return den > 0 ? u32(off) / den : 0;
        };
        // Tags 256 and 257 are image width and length, 282 and 283 the resolutions, 296 the
        // resolution unit (default 2, inches).
        if (tag == 256)
            pw = value();
        else if (tag == 257)
            ph = value();
        else if (tag == 282)
            xres = rational();
        else if (tag == 283)
            yres = rational();
        else if (tag == 296)
            unit = static_cast<unsigned>(value());
    }
    // Unit 3 is centimetres, converted to inches. Unit 1 (no absolute unit), or a missing or zero
    // resolution, falls back to 96 dpi.
    if (unit == 3) {
        xres *= 2.54;
        yres *= 2.54;
    }
    if (unit == 1 || !(xres > 0) || !(yres > 0))
        xres = yres = 96;
    // For example, 2550 pixels at 300 dpi gives 2550 * 96 / 300 = 816 units, 8.5 inches.
    w = pw * 96 / xres;
    h = ph * 96 / yres;
    return pw > 0 && ph > 0;
}

}  // namespace

// Pixel dimensions of a JPEG's first frame, after checking for the SOI marker; the unit sizes
// computed on the way are discarded.
bool jpeg_pixel_size(const std::string &d, int &w, int &h)
{
    double uw = 0, uh = 0;
    return d.size() >= 4 && static_cast<unsigned char>(d[0]) == 0xFF && static_cast<unsigned char>(d[1]) == 0xD8 &&
        jpeg_extent(d, uw, uh, &w, &h);
}

// Picks the format by signature: PNG's eight-byte signature, the JPEG SOI marker, or either TIFF
// byte-order header. Anything else fails and leaves w and h unset.
bool image_extent(const std::string &d, double &w, double &h)
{
    if (d.size() >= 8 && d.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0)
        return png_extent(d, w, h);
    if (d.size() >= 3 && static_cast<unsigned char>(d[0]) == 0xFF && static_cast<unsigned char>(d[1]) == 0xD8)
        return jpeg_extent(d, w, h);
    if (d.size() >= 4 && (d.compare(0, 4, "II*\0", 4) == 0 || d.compare(0, 4, "MM\0*", 4) == 0))
        return tiff_extent(d, w, h);
    return false;
}

namespace {

// Resource expansions inside one another deeper than this are refused (a
// resource that names itself).
constexpr int kMaxExpansion = 16;
// Elements copied from resources into one page, at most this many plus four
// for each element of the page itself: resources that use others several
// times each would otherwise grow without bound.
constexpr size_t kMaxCopiedElements = 100000;

// Counts the node and all of its descendants recursively, text nodes included; the resource and
// tile budgets are measured with it.
size_t element_count(const XmlNode &n)
{
    size_t c = 1;
    for (const auto &k : n.children)
        c += element_count(*k);
    return c;
}

std::string trim(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && is_space(s[a]))
        ++a;
    while (b > a && is_space(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

// "{Word rest}" -> rest, when the markup extension is `word`.
bool markup_extension(const std::string &value, const char *word, std::string &rest)
{
    // For example, "{StaticResource Brush1}" gives "Brush1", and "{StaticResource}" gives an empty
    // rest. "{StaticResourceX a}" fails, because the word must be followed by a blank or the
    // closing brace.
    const std::string v = trim(value);
    const size_t n = std::strlen(word);
    if (v.size() < n + 2 || v[0] != '{' || v.back() != '}' || v.compare(1, n, word) != 0 ||
        (v.size() > n + 2 && !is_space(v[n + 1])))
        return false;
    rest = trim(v.substr(n + 1, v.size() - n - 2));
    return true;
}

// Returns the first attribute named Key under any namespace prefix, such as x:Key; the value comes
// back untrimmed.
const std::string *key_of(const XmlNode &n)
{
    for (const auto &a : n.attrs) {
        const std::string &k = a.first;
        if (k == "Key" || (k.size() > 4 && k.compare(k.size() - 4, 4, ":Key") == 0))
            return &a.second;
    }
    return nullptr;
}

// Matches the same names as key_of and removes only the first, so a copy placed on the page
// carries no dictionary key.
void remove_key(XmlNode &n)
{
    for (auto it = n.attrs.begin(); it != n.attrs.end(); ++it) {
        const std::string &k = it->first;
        if (k == "Key" || (k.size() > 4 && k.compare(k.size() - 4, 4, ":Key") == 0)) {
            n.attrs.erase(it);
            return;
        }
    }
}

// One level of resource lookup. Entries point into nodes owned by PageFixer::kept_ or by the page
// tree, and `parent` links to the enclosing element's scope, which lives on a caller's stack
// frame.
struct Scope {
    const Scope *parent = nullptr;
    std::map<std::string, const XmlNode *> entries;
    const XmlNode *find(const std::string &key) const
    {
        // Searches the innermost level first, so a key defined nearer the element hides the same
        // key defined further out.
        for (const Scope *s = this; s != nullptr; s = s->parent) {
            auto it = s->entries.find(key);
            if (it != s->entries.end())
                return it->second;
        }
        return nullptr;
    }
};

// Erasing the owning pointer destroys the child, so pointers into it must not be used afterwards;
// only the first match is removed.
void remove_child(XmlNode &n, const XmlNode *c)
{
    for (auto it = n.children.begin(); it != n.children.end(); ++it) {
        if (it->get() == c) {
            n.children.erase(it);
            return;
        }
    }
}

// Moving the content of a visual (after the page rewrite: geometries in
// the abbreviated syntax, transforms as attributes) by a distance, without
// moving the origin of any element's own space: the parser draws the tile
// of a VisualBrush at the origin of the space the brush is used in, under
// the clips in force there, so a brush inside a visual whose origin is
// outside the visible tile would come out empty.

std::string format_matrix(const Matrix &m)
{
    char buf[160];
    // %.17g keeps each double exact through the text round trip; the values come in a, b, c, d, e,
    // f order, the translation last.
    std::snprintf(buf, sizeof buf, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g", m.a, m.b, m.c, m.d, m.e, m.f);
    return buf;
}

// A missing attribute needs no move and succeeds. A geometry that does not parse makes the shift
// fail, so the caller can fall back. The figures are translated and written back in fill form.
bool shift_geometry(XmlNode &n, const char *which, double tx, double ty)
{
    const std::string *v = n.attr(which);
    if (v == nullptr)
        return true;
    Geometry g;
    std::string e;
    if (!parse_abbreviated(*v, g, e))
        return false;
    g.end_figure(false);
    Matrix m;
    m.e = tx;
    m.f = ty;
    g.transform(m);
    n.set_attr(which, g.fill_data());
    return true;
}

// Solid colours and text carry no position and succeed unchanged; brush kinds not listed are
// refused. For the others the translation is applied after the brush's own transform, so the
// pattern moves with the content.
bool shift_brush(XmlNode &brush, double tx, double ty)
{
    if (brush.is_text || brush.name == "SolidColorBrush")
        return true;
    if (brush.name != "VisualBrush" && brush.name != "ImageBrush" && brush.name != "LinearGradientBrush" &&
        brush.name != "RadialGradientBrush")
        return false;
    Matrix move;
    move.e = tx;
    move.f = ty;
    XmlNode *prop = brush.child(brush.name + ".Transform");
    // When the Transform property element exists, it must hold a readable MatrixTransform; the
    // Transform attribute is not consulted then.
    if (prop != nullptr) {
        XmlNode *mt = prop->child("MatrixTransform");
        const std::string *v = mt != nullptr ? mt->attr("Matrix") : nullptr;
        Matrix m;
        if (v == nullptr || !parse_matrix(*v, m))
            return false;
        mt->set_attr("Matrix", format_matrix(m.then(move)));
        return true;
    }
    Matrix m;
    if (const std::string *v = brush.attr("Transform")) {
        if (!parse_matrix(*v, m))
            return false;
    }
    brush.set_attr("Transform", format_matrix(m.then(move)));
    return true;
}

// Returns false for anything it cannot move, which sends fix_visual_brush to its canvas fallback.
// By then the node is a clone, so a half-shifted tree is simply discarded.
bool shift_content(XmlNode &n, double tx, double ty)
{
    if (n.is_text)
        return true;
    if (n.name != "Canvas" && n.name != "Path" && n.name != "Glyphs")
        return false;
    // The distance in the element's own space.
    if (const std::string *rt = n.attr("RenderTransform")) {
        Matrix r;
        if (!parse_matrix(*rt, r))
            return false;
        // The distance is mapped back through the inverse of the transform's linear part. With
        // RenderTransform 2,0,0,2,5,5, a move of 10,0 becomes 5,0 in the element's space, which
        // the transform scales back to 10,0. A singular matrix cannot be inverted and fails.
        const double det = r.a * r.d - r.b * r.c;
        if (!(std::fabs(det) > 1e-12))
            return false;
        const double x = (r.d * tx - r.c * ty) / det, y = (r.a * ty - r.b * tx) / det;
        tx = x;
        ty = y;
    }
    if (!shift_geometry(n, "Clip", tx, ty) || !shift_geometry(n, "Data", tx, ty))
        return false;
    // Glyph origins are plain numbers, shifted on each axis; axis[6] is the letter after "Origin".
    // A missing or unreadable origin fails.
    if (n.name == "Glyphs") {
        for (const char *axis : {"OriginX", "OriginY"}) {
            const std::string *v = n.attr(axis);
            char *end = nullptr;
            const double o = v != nullptr ? std::strtod(v->c_str(), &end) : 0;
            if (v == nullptr || end == v->c_str())
                return false;
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", o + (axis[6] == 'X' ? tx : ty));
            n.set_attr(axis, buf);
        }
    }
    for (auto &c : n.children) {
        if (c->is_text)
            continue;
        const std::string &name = c->name;
        const size_t dot = name.find('.');
        // Element children are accepted only under a Canvas; they receive the distance already
        // expressed in this element's space, which is their parent space.
        if (dot == std::string::npos) {
            if (n.name != "Canvas" || !shift_content(*c, tx, ty))
                return false;
            continue;
        }
        // Only brush properties are moved; any other property element is refused.
        const std::string prop = name.substr(dot + 1);
        if (prop != "Fill" && prop != "Stroke" && prop != "OpacityMask")
            return false;  // a geometry or transform the rewrite left as it was
        for (auto &b : c->children) {
            if (!shift_brush(*b, tx, ty))
                return false;
        }
    }
    return true;
}

// Whether a geometry in the abbreviated syntax is already in the form the
// parser reads right, so that it need not be rewritten (most geometries of
// printer-driver output are): an optional fill rule first, then figures of
// absolute moves of one point, lines and cubic curves with "x,y" points and
// closes, blanks being spaces, numbers of digits with at most one point
// inside them and an optional sign.  `has_rule` tells whether the fill rule
// is given.
bool plain_abbreviated(const std::string &d, bool &has_rule)
{
    // For example, "F1 M 10,20 L 30,40 50,60 Z" passes with has_rule set, while "M 10 20" (no
    // comma), "m 1,2" (relative) and "M 1,2 A ..." (an arc) fail.
    const size_t n = d.size();
    size_t i = 0;
    auto skip = [&]() {
        while (i < n && d[i] == ' ')
            ++i;
    };
    auto digit = [&](size_t at) { return at < n && d[at] >= '0' && d[at] <= '9'; };
    auto number = [&]() {
        if (i < n && (d[i] == '-' || d[i] == '+'))
            ++i;
        if (!digit(i))
            return false;
        bool point = false;
        while (digit(i) || (i < n && d[i] == '.')) {
            if (d[i] == '.') {
                if (point)
                    return false;
                point = true;
            }
            ++i;
        }
        return true;
    };
    auto xy = [&]() {
        skip();
        if (!number())
            return false;
        skip();
        if (i >= n || d[i] != ',')
            return false;
        ++i;
        skip();
        return number();
    };
    auto more = [&]() {
        skip();
        return i < n && (digit(i) || d[i] == '-' || d[i] == '+');
    };
    skip();
    has_rule = false;
    if (i < n && d[i] == 'F') {
        ++i;
        // The rule must be a single digit 0 or 1, not followed by another digit or a point, so
        // "F1.5" and "F10" fail.
        if (i >= n || (d[i] != '0' && d[i] != '1') || digit(i + 1) || (i + 1 < n && d[i + 1] == '.'))
            return false;
        ++i;
        has_rule = true;
    }
    bool started = false;
    for (;;) {
        skip();
        // Reaching the end is accepted only after at least one move; an empty string or a rule
        // alone fails.
        if (i == n)
            return started;
        const char c = d[i++];
        // Every command but M needs a move before it. A run of points after L or C is repeated
        // segments: "L 1,2 3,4" gives two lines, and C reads its points in threes.
        if (c == 'M') {
            if (!xy())
                return false;
            started = true;
        } else if (!started) {
            return false;
        } else if (c == 'L') {
            do {
                if (!xy())
                    return false;
            } while (more());
        } else if (c == 'C') {
            do {
                if (!xy() || !xy() || !xy())
                    return false;
            } while (more());
        } else if (c != 'Z' && c != 'z') {
            return false;
        }
    }
}

// A plain geometry with its fill rule made explicit (EvenOdd when none is
// given), or empty when the geometry must be rewritten.
std::string plain_geometry(const std::string &d)
{
    // For example, "  M 0,0 L 1,1 " becomes "F0 M 0,0 L 1,1", and "F1 M 0,0 L 1,1" keeps its rule.
    // An empty result tells the caller to parse and rewrite the geometry instead.
    bool has_rule = false;
    if (!plain_abbreviated(d, has_rule))
        return std::string();
    size_t a = 0, b = d.size();
    while (a < b && d[a] == ' ')
        ++a;
    while (b > a && d[b - 1] == ' ')
        --b;
    return (has_rule ? std::string() : std::string("F0 ")) + d.substr(a, b - a);
}

// One fixer per page. fix() walks the tree once through process(), which takes each element's
// resources, expands StaticResource attributes, recurses into the children, then fixes brushes and
// geometries. The part name and both lookups are held by reference and must outlive the fixer.
class PageFixer {
public:
    PageFixer(const std::string &part, const PartLookup &parts, const ImageLookup &images)
        : part_(part), parts_(parts), images_(images)
    {
    }

    bool fix(XmlNode &root, std::string &error)
    {
        // Counted before any expansion, so the copy budget depends on the page as written, not on
        // what resources add.
        page_elements_ = element_count(root);
        if (!process(root, nullptr, 0)) {
            error = error_;
            return false;
        }
        return true;
    }

private:
    // Keeps only the first message, the innermost cause, since a failure then returns false up
    // through every enclosing call.
    bool fail(const std::string &e)
    {
        if (error_.empty())
            error_ = e;
        return false;
    }

    bool has_brush(const XmlNode &n, const char *which) const
    {
        // Matches the attribute form, such as Fill="#FF0000", or the property element form, such
        // as <Path.Fill>.
        return n.attr(which) != nullptr || n.child(n.name + "." + which) != nullptr;
    }

    // Takes the dictionary of n's "<name>.Resources" child into `scope`.
    bool take_resources(XmlNode &n, Scope &scope)
    {
        // The Resources property element is taken out of the tree so it is not written back into
        // the page. It is kept alive in kept_, because the scope entries point into it.
        XmlNode *res = n.child(n.name + ".Resources");
        if (res == nullptr)
            return true;
        std::unique_ptr<XmlNode> owned;
        for (auto it = n.children.begin(); it != n.children.end(); ++it) {
            if (it->get() == res) {
                owned = std::move(*it);
                n.children.erase(it);
                break;
            }
        }
        const XmlNode *dict = owned->child("ResourceDictionary");
        if (dict != nullptr) {
            // A Source attribute replaces the inline entries with those of another part, named
            // relative to this page and parsed here. Its root must be a ResourceDictionary, and a
            // missing part fails the page.
            if (const std::string *source = dict->attr("Source")) {
                const std::string name = resolve_part_name(part_, *source);
                const std::string *data = parts_ ? parts_(name) : nullptr;
                if (data == nullptr)
                    return fail("resource dictionary " + *source + " is missing");
                std::string e;
                std::unique_ptr<XmlNode> remote = parse_xml(*data, e);
                if (!remote || remote->name != "ResourceDictionary")
                    return fail("resource dictionary " + *source + " cannot be read: " + e);
                dict = remote.get();
                kept_.push_back(std::move(remote));
            }
            for (const auto &entry : dict->children) {
                if (entry->is_text)
                    continue;
                // Keys are trimmed; a later entry with the same key overwrites an earlier one, and
                // entries without a key are not added.
                if (const std::string *key = key_of(*entry))
                    scope.entries[trim(*key)] = entry.get();
            }
        }
        kept_.push_back(std::move(owned));
        return true;
    }

    bool expand_attributes(XmlNode &n, const Scope *scope, int depth, size_t &inserted)
    {
        // `inserted` reports how many property elements were added at the front of the children,
        // already processed, so process() skips them.
        inserted = 0;
        for (size_t i = 0; i < n.attrs.size();) {
            std::string key;
            // Depth counts nested expansions, not tree depth: a resource that uses itself fails
            // once kMaxExpansion levels are reached.
            if (markup_extension(n.attrs[i].second, "StaticResource", key)) {
                const XmlNode *res = scope != nullptr ? scope->find(key) : nullptr;
                if (res == nullptr)
                    return fail("resource " + key + " is not defined");
                if (depth >= kMaxExpansion)
                    return fail("resource " + key + " refers to itself");
                const std::string name = n.attrs[i].first;
                // A matrix transform becomes the attribute's value itself:
                // RenderTransform="{StaticResource T}" takes T's matrix text. The attribute stays,
                // so the index moves on.
                if (res->name == "MatrixTransform") {
                    const std::string *m = res->attr("Matrix");
                    if (m == nullptr)
                        return fail("resource " + key + " has no matrix");
                    n.attrs[i].second = *m;
                    ++i;
                    continue;
                }
                // Any other resource becomes a property element: Fill="{StaticResource B}" on a
                // Path turns into <Path.Fill> holding a copy of B without its key. The attribute
                // is erased, so i is not advanced.
                std::unique_ptr<XmlNode> prop(new XmlNode);
                prop->name = n.name + "." + name;
                copied_ += element_count(*res);
                // For example, a page of 1000 elements may copy 100000 + 4000 = 104000 elements in
                // all before this fails.
                if (copied_ > kMaxCopiedElements + 4 * page_elements_)
                    return fail("resources expand to too many elements");
                std::unique_ptr<XmlNode> copy = res->clone();
                remove_key(*copy);
                prop->children.push_back(std::move(copy));
                n.attrs.erase(n.attrs.begin() + static_cast<std::ptrdiff_t>(i));
                // Resources inside the copy are expanded in this scope.
                XmlNode *used = prop->children.front().get();
                if (!process(*used, scope, depth + 1))
                    return false;
                // If the copy itself is a Path marked for a fill split, the split is done here:
                // its parent is the new property element, which the caller's child loop never
                // visits.
                auto split_it = split_fill_.find(used);
                if (split_it != split_fill_.end()) {
                    std::unique_ptr<XmlNode> f = split(*used, split_it->second);
                    split_fill_.erase(split_it);
                    prop->children.insert(prop->children.begin(), std::move(f));
                }
                // Each new property element goes in front of the earlier ones, reversing their
                // order; only their count matters to process().
                n.children.insert(n.children.begin(), std::move(prop));
                ++inserted;
                continue;
            }
            // A colour-converted bitmap keeps only its first word, the image part name, as a plain
            // ImageSource; the rest of the extension is dropped.
            if (n.attrs[i].first == "ImageSource" && markup_extension(n.attrs[i].second, "ColorConvertedBitmap", key)) {
                size_t end = 0;
                while (end < key.size() && !is_space(key[end]))
                    ++end;
                n.attrs[i].second = key.substr(0, end);
            }
            ++i;
        }
        return true;
    }

    // The geometry of an attribute or of the property element that stands
    // for it.  `found` tells whether there was one.
    bool read_geometry(XmlNode &n, const char *which, Geometry &g, bool &found)
    {
        // An attribute is parsed in the abbreviated syntax. A property element is parsed only when
        // it holds a PathGeometry, and is then removed, since the caller writes the result as an
        // attribute. Other property forms stay in place with `found` false.
        found = false;
        std::string e;
        if (const std::string *v = n.attr(which)) {
            found = true;
            if (!parse_abbreviated(*v, g, e))
                return fail(n.name + " " + which + ": " + e);
            g.end_figure(false);
            return true;
        }
        XmlNode *prop = n.child(n.name + "." + which);
        if (prop == nullptr)
            return true;
        const XmlNode *pg = prop->child("PathGeometry");
        if (pg == nullptr)
            return true;  // left to the parser
        found = true;
        if (!parse_path_geometry(*pg, g, e))
            return fail(n.name + " " + which + ": " + e);
        remove_child(n, prop);
        return true;
    }

    // Dash lengths and the dash offset are given in stroke widths; the
    // parser takes them as lengths.  They are written as lengths (a pattern
    // that comes to nothing is left out: the stroke is solid).
    static void scale_dashes(XmlNode &n)
    {
        // For example, StrokeThickness 2 with dashes "3 1" and offset 0.5 becomes "6 2" and 1.
        // Without a thickness the width is 1, and the values are only rewritten in the same
        // amounts.
        const std::string *dashes = n.attr("StrokeDashArray");
        if (dashes == nullptr)
            return;
        double width = 1;
        if (const std::string *t = n.attr("StrokeThickness")) {
            char *end = nullptr;
            width = std::strtod(t->c_str(), &end);
            if (end == t->c_str() || !std::isfinite(width) || width < 0)
                return;  // left to the parser
        }
        std::string out;
        double total = 0;
        const char *p = dashes->c_str();
        while (*p != '\0') {
            if (is_space(*p)) {
                ++p;
                continue;
            }
            char *end = nullptr;
            const double v = std::strtod(p, &end);
            // One unreadable or negative entry leaves the whole dash array and its offset as
            // written.
            if (end == p || !std::isfinite(v) || v < 0)
                return;  // left to the parser
            char buf[40];
            std::snprintf(buf, sizeof buf, "%s%.9g", out.empty() ? "" : " ", v * width);
            out += buf;
            total += v * width;
            p = end;
        }
        // For example, "0 0" totals 0: both the dashes and the offset are removed, so the path is
        // stroked solid.
        if (!(total > 0)) {
            n.remove_attr("StrokeDashArray");
            n.remove_attr("StrokeDashOffset");
            return;
        }
        n.set_attr("StrokeDashArray", out);
        if (const std::string *offset = n.attr("StrokeDashOffset")) {
            char *end = nullptr;
            const double v = std::strtod(offset->c_str(), &end);
            if (end != offset->c_str() && std::isfinite(v)) {
                char buf[40];
                std::snprintf(buf, sizeof buf, "%.9g", v * width);
                n.set_attr("StrokeDashOffset", buf);
            }
        }
    }

    bool fix_geometries(XmlNode &n)
    {
        // Called after the element's children were processed, and only for visual elements.
        if (n.name != "Path" && n.name != "Canvas" && n.name != "Glyphs")
            return true;
        if (n.name == "Path")
            scale_dashes(n);
        // The parser applies attributes in their order and property
        // elements at their end: the transform goes into an attribute and
        // the clip after it, so that the clip is in the element's own space.
        if (XmlNode *rt = n.child(n.name + ".RenderTransform")) {
            const XmlNode *mt = rt->child("MatrixTransform");
            const std::string *m = mt != nullptr ? mt->attr("Matrix") : nullptr;
            if (m != nullptr) {
                n.set_attr("RenderTransform", *m);
                remove_child(n, rt);
            }
        }
        Geometry clip;
        bool found = false;
        // A clip that is already plain only gets an explicit fill rule; any other clip is parsed
        // and rewritten by Geometry. In both branches the attribute is removed first, so Clip is
        // set anew after the RenderTransform attribute set above.
        const std::string *clip_attr = n.attr("Clip");
        std::string plain = clip_attr != nullptr ? plain_geometry(*clip_attr) : std::string();
        if (!plain.empty()) {
            n.remove_attr("Clip");
            n.set_attr("Clip", plain);
        } else {
            if (!read_geometry(n, "Clip", clip, found))
                return false;
            if (found) {
                n.remove_attr("Clip");
                n.set_attr("Clip", clip.fill_data());
            }
        }
        if (n.name != "Path")
            return true;
        const std::string *data_attr = n.attr("Data");
        plain = data_attr != nullptr ? plain_geometry(*data_attr) : std::string();
        if (!plain.empty()) {
            n.set_attr("Data", plain);
            return true;
        }
        Geometry data;
        if (!read_geometry(n, "Data", data, found))
            return false;
        if (!found)
            return true;
        // A geometry's fill and stroke forms can differ. Data takes the stroke form when the path
        // is stroked. A path both filled and stroked with differing forms is recorded for split()
        // by its parent, so the fill is drawn by a separate copy.
        const std::string fill = data.fill_data(), stroke = data.stroke_data();
        const bool filled = has_brush(n, "Fill"), stroked = has_brush(n, "Stroke");
        n.set_attr("Data", stroked ? stroke : fill);
        if (filled && stroked && fill != stroke)
            split_fill_[&n] = fill;
        return true;
    }

    // A copy of `path` that only fills its fill shape, for a path whose
    // filled and stroked shapes differ; `path` itself then only strokes.
    std::unique_ptr<XmlNode> split(XmlNode &path, const std::string &fill)
    {
        // The copy keeps every other attribute, including Fill, RenderTransform and Clip. The
        // caller inserts it before `path`, so the fill is drawn before the stroke.
        std::unique_ptr<XmlNode> f = path.clone();
        f->set_attr("Data", fill);
        f->remove_attr("Stroke");
        if (XmlNode *s = f->child("Path.Stroke"))
            remove_child(*f, s);
        path.remove_attr("Fill");
        if (XmlNode *s = path.child("Path.Fill"))
            remove_child(path, s);
        return f;
    }

    // The order matters. Resources are taken before attributes are expanded, so an element can use
    // its own dictionary. Children are processed before this element's brush and geometry fixes,
    // and their pending splits are done in this loop.
    bool process(XmlNode &n, const Scope *outer, int depth)
    {
        if (n.is_text)
            return true;
        Scope local;
        local.parent = outer;
        if (!take_resources(n, local))
            return false;
        // An element without resources reuses the outer scope, so lookup chains hold only levels
        // that define keys.
        const Scope *scope = local.entries.empty() ? outer : &local;
        size_t inserted = 0;  // property elements made from resources, already done
        if (!expand_attributes(n, scope, depth, inserted))
            return false;
        // Starts past the property elements already processed during expansion, so they are not
        // expanded twice.
        for (size_t i = inserted; i < n.children.size(); ++i) {
            XmlNode &c = *n.children[i];
            if (!process(c, scope, depth))
                return false;
            auto it = split_fill_.find(&c);
            if (it != split_fill_.end()) {
                std::unique_ptr<XmlNode> f = split(c, it->second);
                split_fill_.erase(it);
                // The fill copy goes in at i, moving the original to i + 1, which ++i then passes
                // over.
                n.children.insert(n.children.begin() + static_cast<std::ptrdiff_t>(i), std::move(f));
                ++i;
            }
        }
        if (n.name == "ImageBrush" && !fix_image_brush(n))
            return false;
        if (n.name == "VisualBrush")
            fix_visual_brush(n);
        return fix_geometries(n);
    }

public:
    // Reads four numbers separated by commas or blanks, such as "0,0,96,48"; more or fewer fail.
    // It is public because the bitmap passes below read brush rectangles with it.
    static bool read_rect(const std::string *v, double r[4])
    {
        if (v == nullptr)
            return false;
        std::vector<double> nums;
        const char *p = v->c_str();
        char *end = nullptr;
        while (*p != '\0') {
            if (*p == ',' || is_space(*p)) {
                ++p;
                continue;
            }
            const double x = std::strtod(p, &end);
            if (end == p)
                return false;
            nums.push_back(x);
            p = end;
        }
        if (nums.size() != 4)
            return false;
        for (int i = 0; i < 4; ++i)
            r[i] = nums[i];
        return true;
    }

    static std::string write_rect_exact(const double r[4])
    {
        // %.17g for an exact round trip, used where rectangles must meet whole pixels.
        char buf[160];
        std::snprintf(buf, sizeof buf, "%.17g,%.17g,%.17g,%.17g", r[0], r[1], r[2], r[3]);
        return buf;
    }

private:
    static std::string write_rect(const double r[4])
    {
        // Six significant digits, enough for image brush rectangles.
        std::string out;
        for (int i = 0; i < 4; ++i) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%s%.6g", i ? "," : "", r[i]);
            out += buf;
        }
        return out;
    }

    bool fix_image_brush(XmlNode &n)
    {
        // A brush without an image source, or a fixer without an image lookup, is left as it is.
        const std::string *src = n.attr("ImageSource");
        if (src == nullptr || !images_)
            return true;
        double iw = 0, ih = 0;
        const std::string name = resolve_part_name(part_, *src);
        // Fails the page when the image is missing or of an unknown format; iw and ih come back as
        // the image's size in the units the Viewbox uses.
        if (!images_(name, iw, ih))
            return fail("image " + *src + " is missing or is not a JPEG, PNG or TIFF image");
        const std::string *tile = n.attr("TileMode");
        // Only untiled brushes are changed. So are Viewboxes of positive size whose rectangles
        // both read.
        if (tile != nullptr && trim(*tile) != "None")
            return true;
        double vb[4], vp[4];
        if (!read_rect(n.attr("Viewbox"), vb) || !read_rect(n.attr("Viewport"), vp) || !(vb[2] > 0) || !(vb[3] > 0))
            return true;
        // For example, an image of 100 by 100 with Viewbox -10,0,120,100 and Viewport 0,0,240,200
        // has scale 2. The Viewbox becomes 0,0,100,100 and the Viewport 20,0,200,200, the same
        // mapping without the part outside the image.
        const double x0 = std::max(vb[0], 0.0), y0 = std::max(vb[1], 0.0);
        const double x1 = std::min(vb[0] + vb[2], iw), y1 = std::min(vb[1] + vb[3], ih);
        // A Viewbox already inside the image is left unchanged.
        if (x0 == vb[0] && y0 == vb[1] && x1 == vb[0] + vb[2] && y1 == vb[1] + vb[3])
            return true;
        if (!(x1 > x0) || !(y1 > y0)) {
            n.set_attr("Opacity", "0");  // nothing of the image is shown
            return true;
        }
        const double sx = vp[2] / vb[2], sy = vp[3] / vb[3];
        const double nvb[4] = {x0, y0, x1 - x0, y1 - y0};
        const double nvp[4] = {vp[0] + (x0 - vb[0]) * sx, vp[1] + (y0 - vb[1]) * sy, (x1 - x0) * sx, (y1 - y0) * sy};
        n.set_attr("Viewbox", write_rect(nvb));
        n.set_attr("Viewport", write_rect(nvp));
        return true;
    }

    // The parser maps a VisualBrush's Viewbox onto its Viewport by moving
    // the visual by the Viewbox origin before scaling it, so that a Viewbox
    // that is both away from the origin and scaled shows the wrong part of
    // the visual (nothing at all, often).  The Viewbox is made to start at
    // 0,0 and the visual's content is moved by the old origin instead (or,
    // where some of it cannot be moved, a canvas around the visual moves it).
    void fix_visual_brush(XmlNode &n)
    {
        // A Viewbox already at 0,0, or an unreadable one, needs nothing, as does a brush without a
        // Visual property.
        double vb[4];
        if (!read_rect(n.attr("Viewbox"), vb) || (vb[0] == 0 && vb[1] == 0))
            return;
        XmlNode *prop = n.child("VisualBrush.Visual");
        if (prop == nullptr)
            return;
        char buf[128];
        std::snprintf(buf, sizeof buf, "0,0,%.17g,%.17g", vb[2], vb[3]);
        // Brushes inside the visual need their origin kept where it is:
        // the content itself is moved where it can be.
        std::vector<std::unique_ptr<XmlNode>> moved;
        // Every child is shifted as a clone. If any child cannot be moved, all the clones are
        // dropped and the originals are wrapped instead.
        bool all = true;
        for (const auto &c : prop->children) {
            moved.push_back(c->clone());
            if (!shift_content(*moved.back(), 0 - vb[0], 0 - vb[1])) {
                all = false;
                break;
            }
        }
        // For example, with Viewbox 50,20,100,80 the content is moved by -50,-20 and the Viewbox
        // is written as 0,0,100,80.
        if (all) {
            prop->children = std::move(moved);
            n.set_attr("Viewbox", buf);
            return;
        }
        // The fallback canvas translates by minus the old origin, which the content in place can't
        // do.
        std::unique_ptr<XmlNode> canvas(new XmlNode);
        canvas->name = "Canvas";
        char move[128];
        std::snprintf(move, sizeof move, "1,0,0,1,%.17g,%.17g", 0 - vb[0], 0 - vb[1]);
        canvas->set_attr("RenderTransform", move);
        canvas->children = std::move(prop->children);
        prop->children.clear();
        prop->children.push_back(std::move(canvas));
        n.set_attr("Viewbox", buf);
    }

    // The page's part name, against which resource dictionary and image names are resolved.
    const std::string &part_;
    const PartLookup &parts_;
    const ImageLookup &images_;
    // Owns the removed Resources elements and the parsed external dictionaries, so the Scope
    // pointers into them stay valid until the fixer is destroyed.
    std::vector<std::unique_ptr<XmlNode>> kept_;
    // Paths whose fill shape differs from their stroke shape, with the fill data, waiting for
    // their parent to split them.
    std::map<const XmlNode *, std::string> split_fill_;
    // Elements cloned from resources so far, checked against the limit in expand_attributes.
    size_t copied_ = 0;
    size_t page_elements_ = 0;
    std::string error_;
};

// The reference reader draws no stroke thinner than a fifth of a pixel
// (its anti-aliasing resolution); on bitmaps thinner strokes are widened to
// that, so that hairlines come out as dark as there.  `ctm` maps the
// element's space to bitmap pixels.
constexpr double kMinStrokePixels = 0.2;

// Walks the whole tree, carrying the matrix to bitmap pixels. An unreadable RenderTransform is
// ignored, and elements other than visuals and VisualBrush pass the outer matrix on unchanged.
void widen_thin_strokes(XmlNode &n, const Matrix &outer)
{
    if (n.is_text)
        return;
    Matrix ctm = outer;
    Matrix m;
    const bool visual_element = n.name == "Canvas" || n.name == "Path" || n.name == "Glyphs";
    if (visual_element) {
        if (const std::string *rt = n.attr("RenderTransform")) {
            if (parse_matrix(*rt, m))
                ctm = m.then(outer);
        }
    } else if (n.name == "VisualBrush") {
        // The visual's space: Viewbox onto Viewport, then the brush transform.
        double vb[4], vp[4];
        // The visual's matrix is built only when both rectangles read and the Viewbox has a
        // non-zero size; otherwise the visual keeps the outer matrix.
        if (PageFixer::read_rect(n.attr("Viewbox"), vb) && PageFixer::read_rect(n.attr("Viewport"), vp) && vb[2] != 0 &&
            vb[3] != 0) {
            Matrix map;
            map.a = vp[2] / vb[2];
            map.d = vp[3] / vb[3];
            map.e = vp[0] - vb[0] * map.a;
            map.f = vp[1] - vb[1] * map.d;
            Matrix brush;
            const XmlNode *prop = n.child("VisualBrush.Transform");
            const XmlNode *mt = prop != nullptr ? prop->child("MatrixTransform") : nullptr;
            const std::string *bt = n.attr("Transform");
            // The Transform attribute wins over the property element, and a matrix that does not
            // read counts as identity.
            if (bt == nullptr && mt != nullptr)
                bt = mt->attr("Matrix");
            if (bt != nullptr && !parse_matrix(*bt, brush))
                brush = Matrix();
            ctm = map.then(brush).then(outer);
        }
    }
    if (n.name == "Path" && (n.attr("Stroke") != nullptr || n.child("Path.Stroke") != nullptr)) {
        double width = 1;
        if (const std::string *t = n.attr("StrokeThickness")) {
            char *end = nullptr;
            width = std::strtod(t->c_str(), &end);
            if (end == t->c_str())
                width = -1;  // left to the parser
        }
        // The square root of |det| is the mean scale of the two axes. With 0.5 pixels per unit, a
        // thickness of 0.1 is 0.05 pixels, under 0.2, so it becomes 0.2 / 0.5 = 0.4.
        const double expansion = std::sqrt(std::fabs(ctm.a * ctm.d - ctm.b * ctm.c));
        if (width >= 0 && expansion > 0 && std::isfinite(expansion) && width * expansion < kMinStrokePixels) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.9g", kMinStrokePixels / expansion);
            n.set_attr("StrokeThickness", buf);
        }
    }
    for (auto &c : n.children)
        widen_thin_strokes(*c, ctm);
}

// On bitmaps the reference reader draws a tiled VisualBrush by drawing one
// tile into a pixmap and copying it to whole-pixel positions: tile k along
// an axis lands floor(k * period) pixels from the first, its content
// shifted by less than a pixel from where it belongs.  libgxps repeats a
// pattern of a whole number of pixels instead and resamples it, which
// blurs the tiles and lets them drift.  For paths drawn without rotation,
// a path filled or stroked with a tiled VisualBrush becomes copies of the
// tile at the positions the reference uses: clipped to the path's shape
// (fill) or masked by its stroke.
struct TileBudget {
    // Elements cloned so far for tile copies across the whole page; `limit` is set by
    // fix_fixed_page.
    size_t copied = 0;
    size_t limit = 0;
};

bool axis_aligned(const Matrix &m)
{
    // True only for a matrix without rotation or skew, with positive finite scales and a finite
    // translation.
    return m.b == 0 && m.c == 0 && m.a > 0 && m.d > 0 && std::isfinite(m.a) && std::isfinite(m.d) &&
        std::isfinite(m.e) && std::isfinite(m.f);
}

// A missing attribute gives `fallback` and succeeds; text that doesn't read as a finite number
// fails.
bool number_attr(const XmlNode &n, const char *key, double fallback, double &v)
{
    const std::string *t = n.attr(key);
    if (t == nullptr) {
        v = fallback;
        return true;
    }
    char *end = nullptr;
    v = std::strtod(t->c_str(), &end);
    return end != t->c_str() && std::isfinite(v);
}

// A closed rectangular figure, returned in fill form.
std::string rect_geometry(double x, double y, double w, double h)
{
    Geometry g;
    g.move_to(x, y);
    g.line_to(x + w, y);
    g.line_to(x + w, y + h);
    g.line_to(x, y + h);
    g.end_figure(true);
    return g.fill_data();
}

// The tiled brush of `prop` (Path.Fill or Path.Stroke) drawn as tile copies
// over `area` (user space bounds x0, y0, x1, y1), in a canvas of the path's
// user space; null when the brush is not one this handles.
std::unique_ptr<XmlNode> tile_copies(const XmlNode *prop, const Matrix &user, const double area[4], TileBudget &budget)
{
    const XmlNode *brush = prop != nullptr ? prop->child("VisualBrush") : nullptr;
    if (brush == nullptr)
        return nullptr;
    // Only Tile mode with a Visual and no Transform property element is handled. A Transform
    // attribute is accepted, as are units left out or set to Absolute.
    const std::string *mode = brush->attr("TileMode");
    const XmlNode *visual = brush->child("VisualBrush.Visual");
    if (mode == nullptr || trim(*mode) != "Tile" || visual == nullptr ||
        brush->child("VisualBrush.Transform") != nullptr)
        return nullptr;
    for (const char *units : {"ViewboxUnits", "ViewportUnits"}) {
        const std::string *u = brush->attr(units);
        if (u != nullptr && trim(*u) != "Absolute")
            return nullptr;
    }
    double vb[4], vp[4];
    if (!PageFixer::read_rect(brush->attr("Viewbox"), vb) || !PageFixer::read_rect(brush->attr("Viewport"), vp) ||
        !(vb[2] > 0) || !(vb[3] > 0) || !(vp[2] > 0) || !(vp[3] > 0))
        return nullptr;
    Matrix transform;
    if (const std::string *t = brush->attr("Transform")) {
        if (!parse_matrix(*t, transform))
            return nullptr;
    }
    // Pattern space (the visual's) to user space, and to the bitmap.
    Matrix to_user;
    // Maps the Viewbox onto the Viewport, then applies the brush transform. For example, Viewbox
    // 0,0,10,10 onto Viewport 5,5,20,20 gives scale 2 and offset 5,5.
    to_user.a = vp[2] / vb[2];
    to_user.d = vp[3] / vb[3];
    to_user.e = vp[0] - vb[0] * to_user.a;
    to_user.f = vp[1] - vb[1] * to_user.d;
    to_user = to_user.then(transform);
    const Matrix to_device = to_user.then(user);
    if (!axis_aligned(to_user) || !axis_aligned(to_device))
        return nullptr;
    // The area in pattern space, and the tiles that cover it.
    const double px0 = (area[0] - to_user.e) / to_user.a, px1 = (area[2] - to_user.e) / to_user.a;
    const double py0 = (area[1] - to_user.f) / to_user.d, py1 = (area[3] - to_user.f) / to_user.d;
    const double ix0 = std::floor((px0 - vb[0]) / vb[2]), ix1 = std::ceil((px1 - vb[0]) / vb[2]);
    const double iy0 = std::floor((py0 - vb[1]) / vb[3]), iy1 = std::ceil((py1 - vb[1]) / vb[3]);
    // An empty range, or more than 4096 tiles, is left to the parser.
    if (!(ix1 > ix0) || !(iy1 > iy0) || (ix1 - ix0) * (iy1 - iy0) > 4096)
        return nullptr;
    const size_t tiles = static_cast<size_t>((ix1 - ix0) * (iy1 - iy0));
    size_t content = 0;
    for (const auto &c : visual->children)
        content += element_count(*c);
    // Each tile costs its content plus its own canvas; over the budget the brush is left as it is,
    // and nothing is counted.
    if (budget.copied + tiles * (content + 1) > budget.limit)
        return nullptr;
    budget.copied += tiles * (content + 1);
    // Periods are in bitmap pixels. bx and by are the first tile's pixel origin, rounded down.
    const double periodx = vb[2] * to_device.a, periody = vb[3] * to_device.d;
    const double bx = std::floor(to_device.e + vb[0] * to_device.a), by = std::floor(to_device.f + vb[1] * to_device.d);
    std::unique_ptr<XmlNode> out(new XmlNode);
    out->name = "Canvas";
    double opacity = 1;
    if (number_attr(*brush, "Opacity", 1, opacity) && opacity < 1)
        out->set_attr("Opacity", brush->attr("Opacity") != nullptr ? *brush->attr("Opacity") : "1");
    const std::string clip = rect_geometry(vb[0], vb[1], vb[2], vb[3]);
    for (double iy = iy0; iy < iy1; ++iy) {
        for (double ix = ix0; ix < ix1; ++ix) {
            // Whole pixels from the first tile, as the reference places them.
            const double dx = std::trunc(bx + ix * periodx) - bx, dy = std::trunc(by + iy * periody) - by;
            Matrix shift;
            shift.e = dx / to_device.a;
            shift.f = dy / to_device.d;
            std::unique_ptr<XmlNode> tile(new XmlNode);
            tile->name = "Canvas";
            // The whole-pixel shift is applied in pattern space before to_user. The Clip, set
            // after it, lies in the same shifted space, so each tile's clip moves with its
            // content.
            tile->set_attr("RenderTransform", format_matrix(shift.then(to_user)));
            tile->set_attr("Clip", clip);
            for (const auto &c : visual->children)
                tile->children.push_back(c->clone());
            out->children.push_back(std::move(tile));
        }
    }
    return out;
}

// The bounds of a geometry in the abbreviated syntax (x0, y0, x1, y1).
bool geometry_bounds(const std::string &data, double b[4])
{
    // Treats the numbers as alternating x and y values, ignoring command letters. For example, "F1
    // M 0,0 L 10,5" gives 0,0,10,5.
    bool first = true;
    const char *p = data.c_str();
    bool x = true;
    double last_x = 0;
    while (*p != '\0') {
        if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.') {
            char *end = nullptr;
            const double v = std::strtod(p, &end);
            if (end == p)
                return false;
            if (x) {
                last_x = v;
            } else {
                if (first) {
                    b[0] = b[2] = last_x;
                    b[1] = b[3] = v;
                    first = false;
                }
                b[0] = std::min(b[0], last_x);
                b[2] = std::max(b[2], last_x);
                b[1] = std::min(b[1], v);
                b[3] = std::max(b[3], v);
            }
            x = !x;
            p = end;
            continue;
        }
        // Without this skip, the rule's digit would be read as an x coordinate and would shift
        // every pair after it.
        if (*p == 'F') {  // the fill rule's digit is no coordinate
            ++p;
            while (*p == ' ')
                ++p;
            if (*p == '0' || *p == '1')
                ++p;
            continue;
        }
        ++p;
    }
    // Fails when no point was read, or when a number is left without its pair.
    return !first && x;
}

// Descends only through Canvas children, relying on the rewrite having moved each matrix transform
// into the RenderTransform attribute. Each path is replaced in place by its tile copies.
void snap_tiles(XmlNode &n, const Matrix &outer, TileBudget &budget)
{
    Matrix ctm = outer;
    // A RenderTransform that does not read stops the walk of this subtree.
    if (const std::string *rt = n.attr("RenderTransform")) {
        Matrix m;
        if (!parse_matrix(*rt, m))
            return;
        ctm = m.then(outer);
    }
    for (size_t i = 0; i < n.children.size(); ++i) {
        XmlNode &c = *n.children[i];
        if (c.is_text)
            continue;
        if (c.name == "Canvas") {
            snap_tiles(c, ctm, budget);
            continue;
        }
        // Paths with an opacity mask or opacity of their own are skipped: the copies would not
        // combine with them the same way.
        if (c.name != "Path" || c.attr("OpacityMask") != nullptr || c.child("Path.OpacityMask") != nullptr ||
            c.attr("Opacity") != nullptr)
            continue;
        XmlNode *fill = c.child("Path.Fill");
        XmlNode *stroke = c.child("Path.Stroke");
        const std::string *data = c.attr("Data");
        if ((fill == nullptr && stroke == nullptr) || data == nullptr)
            continue;
        Matrix user = ctm;
        if (const std::string *rt = c.attr("RenderTransform")) {
            Matrix m;
            if (!parse_matrix(*rt, m))
                continue;
            user = m.then(ctm);
        }
        double b[4], width = 1;
        if (!geometry_bounds(*data, b) || !number_attr(c, "StrokeThickness", 1, width) || width < 0)
            continue;
        // Room for joins and caps.
        const double pad = width * 2 + 1;
        const double stroke_area[4] = {b[0] - pad, b[1] - pad, b[2] + pad, b[3] + pad};
        std::unique_ptr<XmlNode> fill_tiles = tile_copies(fill, user, b, budget);
        std::unique_ptr<XmlNode> stroke_tiles = tile_copies(stroke, user, stroke_area, budget);
        if (!fill_tiles && !stroke_tiles)
            continue;
        // The path's own transform and clip, around the copies.
        auto frame = [&](std::unique_ptr<XmlNode> inner) {
            std::unique_ptr<XmlNode> f(new XmlNode);
            f->name = "Canvas";
            if (const std::string *rt = c.attr("RenderTransform"))
                f->set_attr("RenderTransform", *rt);
            if (const std::string *cl = c.attr("Clip"))
                f->set_attr("Clip", *cl);
            f->children.push_back(std::move(inner));
            return f;
        };
        std::vector<std::unique_ptr<XmlNode>> drawn;
        if (fill_tiles) {
            // The fill copies are clipped to the path's own Data, the shape the fill would cover,
            // and framed by the path's transform and clip.
            fill_tiles->set_attr("Clip", *data);
            drawn.push_back(frame(std::move(fill_tiles)));
            remove_child(c, fill);
        }
        std::unique_ptr<XmlNode> stroke_frame;
        if (stroke_tiles) {
            // Masked by the stroke itself, drawn opaque in a mask whose
            // origin is on a whole pixel (so that it is not resampled).
            const double ax = std::floor(stroke_area[0] * user.a) / user.a;
            const double ay = std::floor(stroke_area[1] * user.d) / user.d;
            const double aw = std::ceil((stroke_area[2] - ax) * user.a) / user.a;
            const double ah = std::ceil((stroke_area[3] - ay) * user.d) / user.d;
            std::unique_ptr<XmlNode> line(new XmlNode);
            line->name = "Path";
            line->set_attr("Data", *data);
            line->set_attr("Stroke", "#FF000000");
            // Every attribute starting with "Stroke", except Stroke itself, is copied, so the mask
            // line has the path's thickness, dashes, joins and caps.
            for (const auto &a : c.attrs)
                if (a.first.compare(0, 6, "Stroke") == 0 && a.first != "Stroke")
                    line->set_attr(a.first, a.second);
            std::unique_ptr<XmlNode> mask_brush(new XmlNode);
            mask_brush->name = "VisualBrush";
            const double box[4] = {ax, ay, aw, ah};
            const std::string rect = PageFixer::write_rect_exact(box);
            mask_brush->set_attr("Viewbox", rect);
            mask_brush->set_attr("ViewboxUnits", "Absolute");
            mask_brush->set_attr("Viewport", rect);
            mask_brush->set_attr("ViewportUnits", "Absolute");
            std::unique_ptr<XmlNode> mask_visual(new XmlNode);
            mask_visual->name = "VisualBrush.Visual";
            mask_visual->children.push_back(std::move(line));
            mask_brush->children.push_back(std::move(mask_visual));
            std::unique_ptr<XmlNode> mask(new XmlNode);
            mask->name = "Canvas.OpacityMask";
            mask->children.push_back(std::move(mask_brush));
            // The mask goes first among the stroke canvas's children, as its Canvas.OpacityMask
            // property element.
            stroke_tiles->children.insert(stroke_tiles->children.begin(), std::move(mask));
            stroke_frame = frame(std::move(stroke_tiles));
            remove_child(c, stroke);
            c.remove_attr("Stroke");
        }
        // The path stays only if it still draws something, such as a Fill attribute or a stroke
        // that was not replaced.
        const bool keep_path = c.attr("Fill") != nullptr || c.child("Path.Fill") != nullptr ||
            c.attr("Stroke") != nullptr || c.child("Path.Stroke") != nullptr;
        // Fill before stroke, as the path draws them.
        std::unique_ptr<XmlNode> path = std::move(n.children[i]);
        n.children.erase(n.children.begin() + static_cast<std::ptrdiff_t>(i));
        std::vector<std::unique_ptr<XmlNode>> seq;
        // The new sequence keeps the order the path drew in: fill copies, the remaining path, then
        // stroke copies.
        if (fill_tiles == nullptr && drawn.empty()) {
            if (keep_path)
                seq.push_back(std::move(path));
        } else {
            for (auto &d : drawn)
                seq.push_back(std::move(d));
            if (keep_path)
                seq.push_back(std::move(path));
        }
        if (stroke_frame)
            seq.push_back(std::move(stroke_frame));
        const size_t count = seq.size();
        for (size_t k = 0; k < count; ++k)
            n.children.insert(n.children.begin() + static_cast<std::ptrdiff_t>(i + k), std::move(seq[k]));
        // Moves i to the last inserted node, so the loop's ++i passes the replacement. With
        // nothing inserted, i is decremented so the next node, now at i, is visited; at 0 this
        // wraps and ++i brings it back, since size_t arithmetic is modular.
        i += count == 0 ? 0 : count - 1;
        if (count == 0)
            --i;
    }
}

// Where the page's image brushes land on the bitmap (see ImageUse).  `ctm`
// maps the element's space to bitmap pixels, as in widen_thin_strokes.
void note_use(std::vector<ImageUse> &uses, const std::string &part, double kx, double ky)
{
    // One entry per image part, keeping the largest scale seen on each axis over all its uses.
    for (ImageUse &u : uses) {
        if (u.part == part) {
            u.kx = std::max(u.kx, kx);
            u.ky = std::max(u.ky, ky);
            return;
        }
    }
    uses.push_back(ImageUse {part, kx, ky});
}

bool absolute_units(const XmlNode &n, const char *key)
{
    // A missing unit attribute counts as Absolute.
    const std::string *v = n.attr(key);
    return v == nullptr || trim(*v) == "Absolute";
}

// The brush transform of a VisualBrush or ImageBrush (identity when none;
// false when it does not read).
bool brush_transform(const XmlNode &n, Matrix &brush)
{
    // The Transform attribute wins over the property element. A property element without a
    // MatrixTransform matrix fails, as does a matrix that does not read.
    brush = Matrix();
    const XmlNode *prop = n.child(n.name + ".Transform");
    const XmlNode *mt = prop != nullptr ? prop->child("MatrixTransform") : nullptr;
    const std::string *bt = n.attr("Transform");
    if (bt == nullptr && mt != nullptr)
        bt = mt->attr("Matrix");
    if (prop != nullptr && bt == nullptr)
        return false;
    return bt == nullptr || parse_matrix(*bt, brush);
}

void collect_image_uses(const XmlNode &n, const Matrix &outer, const std::string &page, std::vector<ImageUse> &uses)
{
    // ctm maps the element's space to bitmap pixels, starting from the bitmap scale, as in
    // widen_thin_strokes.
    if (n.is_text)
        return;
    Matrix ctm = outer;
    if (n.name == "Canvas" || n.name == "Path" || n.name == "Glyphs") {
        Matrix m;
        if (const std::string *rt = n.attr("RenderTransform")) {
            if (parse_matrix(*rt, m))
                ctm = m.then(outer);
        }
    } else if (n.name == "VisualBrush" || n.name == "ImageBrush") {
        const double inf = std::numeric_limits<double>::infinity();
        double vb[4], vp[4];
        Matrix brush;
        // The brush's mapping is known only with readable rectangles, a positive Viewbox, Absolute
        // units and a readable transform.
        bool known = PageFixer::read_rect(n.attr("Viewbox"), vb) && PageFixer::read_rect(n.attr("Viewport"), vp) &&
            vb[2] > 0 && vb[3] > 0 && absolute_units(n, "ViewboxUnits") && absolute_units(n, "ViewportUnits") &&
            brush_transform(n, brush);
        Matrix map;
        if (known) {
            map.a = vp[2] / vb[2];
            map.d = vp[3] / vb[3];
            map.e = vp[0] - vb[0] * map.a;
            map.f = vp[1] - vb[1] * map.d;
            ctm = map.then(brush).then(outer);
        }
        if (n.name == "ImageBrush") {
            if (const std::string *src = n.attr("ImageSource")) {
                const std::string *tile = n.attr("TileMode");
                // A scale is recorded only for an untiled brush whose mapping has no rotation or
                // skew and finite non-zero scales. Otherwise the use is noted with an infinite
                // scale on both axes.
                known = known && (tile == nullptr || trim(*tile) == "None") && ctm.b == 0 && ctm.c == 0 &&
                    std::isfinite(ctm.a) && std::isfinite(ctm.d) && ctm.a != 0 && ctm.d != 0;
                note_use(uses, resolve_part_name(page, *src), known ? std::fabs(ctm.a) : inf,
                         known ? std::fabs(ctm.d) : inf);
            }
            // An ImageBrush's children are not visited.
            return;
        }
        // An unknown visual mapping makes the scales infinite, so images inside fail the isfinite
        // test above and are noted as infinite.
        if (!known) {
            // What the visual's images come to on the bitmap is not known.
            ctm.a = ctm.d = inf;
            ctm.b = ctm.c = 0;
        }
    }
    for (auto &c : n.children)
        collect_image_uses(*c, ctm, page, uses);
}

}  // namespace

// Parts that are not fixed pages are left untouched. On success `data` is replaced by the
// rewritten page; on a fixer failure, `data` is unchanged and `error` names the part.
bool fix_fixed_page(const std::string &part_name, std::string &data, const PartLookup &parts, std::string &error,
                    const ImageLookup &images, BitmapScale bitmap, std::vector<ImageUse> *uses)
{
    if (!is_fixed_page(part_name))
        return true;
    std::string e;
    std::unique_ptr<XmlNode> root = parse_xml(data, e);
    // A page that does not parse as XML is left as it is, and reported as success.
    if (!root)
        return true;  // the parser reports what it cannot read
    PageFixer fixer(part_name, parts, images);
    if (!fixer.fix(*root, e)) {
        error = "/" + part_name + ": " + e;
        return false;
    }
    // The bitmap passes run only with positive scales in both axes (pixels per XPS unit). They
    // come after the fixer, whose rewrite puts transforms and geometries into the attribute form
    // they read.
    if (bitmap.x > 0 && bitmap.y > 0) {
        Matrix device;
        device.a = bitmap.x;
        device.d = bitmap.y;
        widen_thin_strokes(*root, device);
        TileBudget budget;
        // The tile budget is measured on the already fixed tree, after resource expansion.
        budget.limit = kMaxCopiedElements + 4 * element_count(*root);
        snap_tiles(*root, device, budget);
        if (uses != nullptr)
            collect_image_uses(*root, device, part_name, *uses);
    }
    data = write_xml(*root, data.size());
    return true;
}

}  // namespace rendak

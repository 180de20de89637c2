// pdf_device.cpp - PdfDevice, the drawing device that writes PDF content through the
// project's PDF writer, and the direct PDF output built on it.
#include "pdf_device.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "options.h"
#include "output_set.h"
#include "pdfw.h"
#include "pdfw_objects.h"
#include "stroke_outline.h"
#include "xps_interp.h"

namespace rendak {

namespace {

// A number as PDF content takes it: no exponent, at most the digits that
// matter (five decimals, nine below 1), followed by a space.
void put_number(std::string &s, double v)
{
    // Non-finite values become 0, and the magnitude is clamped to 1e9. That keeps a * 1e5 well
    // inside the 64-bit quotient and the whole part inside 32 bits.
    if (!std::isfinite(v))
        v = 0;
    v = std::max(-1e9, std::min(1e9, v));
    const double a = std::fabs(v);
    // Nine decimals below 1, five above; the divisions by constants and the
    // 32-bit parts keep this cheap (it writes most of a content stream).
    uint32_t whole, frac;
    int digits;
    // Worked example: 2.5 gives q = 250000, so whole is 2 and frac is 50000. Below 1, rounding can
    // carry: 0.9999999999 gives q = 1e9, so whole is 1 and frac is 0, and the text is "1 ".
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
    // A value that rounds to nothing, such as -1e-10, is written "0 " with no sign.
    if (whole == 0 && frac == 0) {
        s += "0 ";
        return;
    }
    // The buffer is filled from its end backwards: the space, the fraction digits, the point, the
    // integer digits, then the sign.
    char b[40];
    char *p = b + sizeof b;
    *--p = ' ';
    // Trailing zeros are dropped by lowering digits, so the fraction's leading zeros still print.
    // For 0.05, frac goes from 50000000 (9 digits) to 5 (2 digits), and the text is "0.05 ".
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

// The same text without the trailing space, for use inside arrays and dictionaries.
std::string num(double v)
{
    std::string s;
    put_number(s, v);
    s.pop_back();
    return s;
}

// Six numbers in the order a b c d e f, each followed by a space, ready for a following "cm" or
// "Tm".
std::string matrix_text(const Matrix &m)
{
    std::string s;
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f})
        put_number(s, v);
    return s;
}

// The translation must be finite too, because inverse() multiplies it.
bool invertible(const Matrix &m)
{
    const double det = m.a * m.d - m.b * m.c;
    return std::isfinite(det) && std::fabs(det) > 1e-12 && std::isfinite(m.e) && std::isfinite(m.f);
}

// Precondition: invertible(m). The linear part is inverted through the determinant, and the
// translation is sent back through that inverted part and negated.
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

// An indirect reference with generation 0, e.g. ref(12) is "12 0 R".
std::string ref(int object) { return std::to_string(object) + " 0 R"; }

// The bounding box of a path's points (x0, y0, x1, y1); false when empty.
bool path_box(const DevicePath &path, double box[4])
{
    // The box starts inverted, so that the first point sets it.
    box[0] = box[1] = INFINITY;
    box[2] = box[3] = -INFINITY;
    for (const Geometry::Op &op : path.ops) {
        // A curve counts its two control points as well, so the box holds the curve, though it may
        // be larger. Every op other than 'C' and 'Z' counts one point.
        const int points = op.kind == 'C' ? 3 : op.kind == 'Z' ? 0 : 1;
        for (int i = 0; i < points; ++i) {
            box[0] = std::min(box[0], op.p[2 * i]);
            box[1] = std::min(box[1], op.p[2 * i + 1]);
            box[2] = std::max(box[2], op.p[2 * i]);
            box[3] = std::max(box[3], op.p[2 * i + 1]);
        }
    }
    // A path with no points, or with only 'Z' ops, leaves the box inverted and returns false.
    return box[0] <= box[2] && box[1] <= box[3];
}

// The box's corners through m, as a box.
void map_box(const Matrix &m, const double in[4], double out[4])
{
    out[0] = out[1] = INFINITY;
    out[2] = out[3] = -INFINITY;
    for (int k = 0; k < 4; ++k) {
        // Bit 0 of k picks the x side and bit 1 picks the y side, so the loop visits all four
        // corners.
        double x = k & 1 ? in[2] : in[0], y = k & 2 ? in[3] : in[1];
        m.apply(x, y);
        out[0] = std::min(out[0], x);
        out[1] = std::min(out[1], y);
        out[2] = std::max(out[2], x);
        out[3] = std::max(out[3], y);
    }
}

struct PdfForm : DeviceForm {
    // The number of the written form XObject; 0 when none was written, which every user checks
    // before drawing it.
    int object = 0;
};

// The stops of a gradient as the segments of one period: offsets from 0 to
// 1, colours (or alphas) at both ends.
struct Segment {
    double t0, t1;
    double c0[3], c1[3];
};

// Offsets are clamped to [0, 1], and the ends are padded with the first and last colours. Example:
// red at 0.2, blue at 0.5 and green at 0.5 give the segments [0, 0.2] red to red, [0.2, 0.5] red
// to blue and [0.5, 1] green to green. Precondition: stops is not empty, since front() is read.
std::vector<Segment> segments(const std::vector<GradientStop> &stops, bool alpha)
{
    // For alpha only out[0] is filled, matching the one component period_function writes.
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
    // Falls back to a constant segment over [0, 1] in the last colour.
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
    const int n = alpha ? 1 : 3;
    // Type 2 with N 1 is a straight interpolation from C0 to C1 over the segment.
    auto type2 = [n](const Segment &s) {
        std::string f = "<</FunctionType 2 /Domain [0 1] /N 1 /C0 [";
        for (int i = 0; i < n; ++i)
            put_number(f, s.c0[i]);
        f += "] /C1 [";
        for (int i = 0; i < n; ++i)
            put_number(f, s.c1[i]);
        return f + "]>>";
    };
    // A single segment that covers [0, 1] needs no stitching.
    if (segs.size() == 1 && segs[0].t0 == 0 && segs[0].t1 == 1)
        return type2(segs[0]);
    // Type 3 stitches the segments: Bounds are the inner start offsets and each segment is encoded
    // 0 1. For [0, 0.2], [0.2, 0.5] and [0.5, 1], this gives Bounds [0.2 0.5] and Encode [0 1 0 1
    // 0 1].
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

// A category's index here is what Level::resources stores. write_form and finish_page emit the
// categories in this order.
const char *const kCategories[] = {"ExtGState", "Pattern", "Shading", "XObject", "Font"};

}  // namespace

// ---- the document ----

PdfDocumentWriter::~PdfDocumentWriter()
{
    if (ctx_ != nullptr)
        pdfw_delete(ctx_);
}

// Warnings are ignored. Only the first failure is kept, so failure_ names the earliest one.
void PdfDocumentWriter::report(pdfw_context *ctx, int kind, const char *text)
{
    auto *self = static_cast<PdfDocumentWriter *>(pdfw_get_opaque(ctx));
    if (self != nullptr && kind != PDFW_REPORT_WARNING && self->failure_.empty())
        self->failure_ = std::string("PDF writer: ") + (text != nullptr ? text : "failure");
}

size_t PdfDocumentWriter::write_out(pdfw_context *ctx, const void *bytes, size_t count)
{
    auto *self = static_cast<PdfDocumentWriter *>(pdfw_get_opaque(ctx));
    // Returns what fwrite wrote, or 0 when there is no context owner or file.
    return self != nullptr && self->out_ != nullptr ? std::fwrite(bytes, 1, count, self->out_) : 0;
}

bool PdfDocumentWriter::open(FILE *out, const Security &security, std::string &error)
{
    out_ = out;
    // `this` is passed as the opaque pointer, which report and write_out fetch back from the
    // context.
    ctx_ = pdfw_create_with_callbacks(nullptr, nullptr, nullptr, nullptr, this);
    if (ctx_ == nullptr) {
        error = "out of memory";
        return false;
    }
    // The hook is set before the file is opened, so a failure while opening reaches failure_.
    pdfw_set_report_hook(ctx_, report);
    if (pdfw_open_file(ctx_, nullptr) != 1) {
        error = failure_.empty() ? "cannot start the PDF" : failure_;
        return false;
    }
    // From here on every output byte goes through write_out to out_.
    pdfw_set_io_callbacks(ctx_, write_out, nullptr, nullptr, nullptr);
    // Deflate's fastest level: content and font streams come out some 5-10 %
    // larger than at the default level 6, still well under what other
    // compressing writers make of the same pages, for a third of the time
    // the compression took at level 6.
    pdfw_set_value(ctx_, "compress", 1);
    if (security.enabled) {
        // The key length is given in bytes: 40 bits gives 5, and any other length gives 16.
        pdfw_set_encryption(ctx_, PDFW_ENCRYPT_RC4, security.p, security.key_bits == 40 ? 5 : 16,
                            security.owner_password.c_str(), security.user_password.c_str());
        pdfw_set_encryption_revision(ctx_, 3);
    }
    // Failures during the encryption setup arrive only through the hook, so they are checked here.
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    return true;
}

bool PdfDocumentWriter::close(std::string &error)
{
    // Fonts are written at close because only now is every glyph known that any page used. Each
    // font is embedded as a subset of those glyphs, with a character for each.
    for (auto &f : fonts_) {
        FontUse &u = *f.second;
        std::vector<pdfw_glyph_use> glyphs;
        for (unsigned g : u.used) {
            // The document's own text where it gives one, else the font's map.
            auto t = u.text.find(g);
            if (t != u.text.end()) {
                glyphs.push_back(pdfw_glyph_use {g, t->second});
                continue;
            }
            auto it = u.unicode.find(g);
            glyphs.push_back(pdfw_glyph_use {g, it != u.unicode.end() ? it->second : 0u});
        }
        // A font that fails to embed is recorded but does not stop the document from closing.
        if (pdfw_write_glyph_font(ctx_, u.object, u.data, u.size, u.face_index, u.name.c_str(), glyphs.data(),
                                  glyphs.size()) == 0 &&
            failure_.empty())
            failure_ = "font " + u.name + " cannot be embedded";
    }
    pdfw_close_document(ctx_);
    const bool failed = pdfw_output_failed(ctx_) != 0;
    // The context is deleted even on failure, and ctx_ is set to null so that the destructor does
    // not delete it again.
    pdfw_delete(ctx_);
    ctx_ = nullptr;
    // A failed output is reported ahead of any earlier failure_ message.
    if (failed) {
        error = "cannot write the PDF";
        return false;
    }
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    return true;
}

int PdfDocumentWriter::write_object(const std::string &text)
{
    return pdfw_write_object(ctx_, 0, text.data(), text.size());
}

int PdfDocumentWriter::write_stream(const std::string &entries, const std::string &data, bool compress)
{
    return pdfw_write_stream_object(ctx_, 0, entries.data(), entries.size(), data.data(), data.size(),
                                    compress ? 1 : 0);
}

// Identical entry text shares one object, so repeated opacities and masks cost a single ExtGState.
int PdfDocumentWriter::ext_gstate(const std::string &entries)
{
    auto it = gstates_.find(entries);
    if (it != gstates_.end())
        return it->second;
    const int n = write_object("<<" + entries + ">>");
    gstates_[entries] = n;
    return n;
}

namespace {

// The number of components of a JPEG image (its frame header), 0 when not found.
int jpeg_components(const std::string &j, int width, int height)
{
    // The walk starts after the 2-byte start marker. A run of 0xFF fill bytes is skipped one byte
    // at a time, and a byte that is no marker ends the search with 0.
    size_t p = 2;
    while (p + 4 <= j.size()) {
        if (static_cast<unsigned char>(j[p]) != 0xFF)
            return 0;
        const unsigned char m = static_cast<unsigned char>(j[p + 1]);
        if (m == 0xFF) {
            ++p;
            continue;
        }
        const size_t len = static_cast<unsigned char>(j[p + 2]) << 8 | static_cast<unsigned char>(j[p + 3]);
        // Every frame marker from 0xC0 to 0xCF except 0xC4, 0xC8 and 0xCC, which are not frames.
        // Example: FF C0 00 11 08 01 E0 02 80 03 is an 8-bit frame, 480 high and 640 wide, with 3
        // components.
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (p + 10 > j.size() || static_cast<unsigned char>(j[p + 4]) != 8)
                return 0;
            const int h = static_cast<unsigned char>(j[p + 5]) << 8 | static_cast<unsigned char>(j[p + 6]);
            const int w = static_cast<unsigned char>(j[p + 7]) << 8 | static_cast<unsigned char>(j[p + 8]);
            if (w != width || h != height)
                return 0;
            return static_cast<unsigned char>(j[p + 9]);
        }
        // Any other segment is skipped by its length, which counts its two length bytes.
        p += 2 + len;
    }
    return 0;
}

}  // namespace

int PdfDocumentWriter::image(const std::shared_ptr<const DecodedImage> &image)
{
    // An image is written once however often it is drawn, and its pixels
    // are not kept: by its part name, or (without one) by the image itself.
    const std::string key = image->id.empty() ? std::string() : "part:" + image->id;
    if (!key.empty()) {
        auto named = named_images_.find(key);
        if (named != named_images_.end())
            return named->second;
    } else {
        auto it = images_.find(image.get());
        if (it != images_.end())
            return it->second.second;
    }
    const DecodedImage &img = *image;
    const std::string size = "/Type /XObject /Subtype /Image /Width " + std::to_string(img.width) + " /Height " +
        std::to_string(img.height) + " /BitsPerComponent 8 ";
    int object = 0;
    // The pixels of a JPEG image with its bytes may be decoded at a reduced
    // scale, only to check it: the file is of the image's own size.
    const int comps = img.jpeg.empty() ? 0 : jpeg_components(img.jpeg, img.source_width, img.source_height);
    // The JPEG bytes go in as they are only when the image is opaque and gray or RGB. Any other
    // component count, or any translucency, goes through the pixels.
    if (img.opaque && (comps == 1 || comps == 3)) {
        // The JPEG file as it is.
        object = write_stream("/Type /XObject /Subtype /Image /Width " + std::to_string(img.source_width) +
                                  " /Height " + std::to_string(img.source_height) + " /BitsPerComponent 8 " +
                                  (comps == 1 ? "/ColorSpace /DeviceGray " : "/ColorSpace /DeviceRGB ") +
                                  "/Filter /DCTDecode ",
                              img.jpeg, false);
    } else {
        // Pixels are packed alpha, red, green, blue from the high byte down, with colours
        // premultiplied. Undoing that with rounding: a = 128 and v = 64 give (16320 + 64) / 128 =
        // 128.
        const size_t n = static_cast<size_t>(img.width) * static_cast<size_t>(img.height);
        std::string rgb(n * 3, '\0'), alpha;
        if (!img.opaque)
            alpha.resize(n);
        // Pixels beyond the buffer's length stay zero.
        for (size_t i = 0; i < n && i < img.pixels.size(); ++i) {
            const uint32_t px = img.pixels[i];
            const unsigned a = px >> 24;
            unsigned c[3] = {px >> 16 & 0xFF, px >> 8 & 0xFF, px & 0xFF};
            if (!img.opaque) {
                alpha[i] = static_cast<char>(a);
                for (unsigned &v : c)
                    v = a == 0 ? 0 : std::min(255u, (v * 255 + a / 2) / a);
            }
            for (int k = 0; k < 3; ++k)
                rgb[3 * i + k] = static_cast<char>(c[k]);
        }
        std::string smask;
        if (!img.opaque) {
            // Alpha becomes a separate gray image, referenced as the colour image's /SMask.
            const int m = write_stream(size + "/ColorSpace /DeviceGray ", alpha, true);
            smask = "/SMask " + ref(m) + " ";
        }
        object = write_stream(size + "/ColorSpace /DeviceRGB " + smask, rgb, true);
    }
    // images_ keeps the shared_ptr, so the pointer used as the key stays alive and cannot be
    // reused by another image.
    if (!key.empty())
        named_images_[key] = object;
    else
        images_[image.get()] = {image, object};
    return object;
}

PdfDocumentWriter::FontUse *PdfDocumentWriter::font(const Font &font, std::string &why)
{
    // Every FreeType call below runs under the shared FreeType mutex.
    std::lock_guard<std::mutex> lock(Font::freetype_mutex());
    FT_Face face = font.face();
    // A part may hold several faces (a collection).
    const std::string key = font.name() + "#" + std::to_string(face != nullptr ? face->face_index : 0);
    auto it = fonts_.find(key);
    if (it != fonts_.end())
        return it->second.get();
    // TrueType outlines (glyf) or CFF or CFF2 outlines (the writer embeds
    // each as a subset by glyph index).
    FT_ULong length = 0;
    // The writer embeds glyf, CFF or CFF2 outlines from the whole font file in memory
    // (stream->base), and glyph_width divides by units_per_EM, so each of these is required.
    if (face == nullptr || !FT_IS_SFNT(face) ||
        (FT_Load_Sfnt_Table(face, TTAG_glyf, 0, nullptr, &length) != 0 &&
         FT_Load_Sfnt_Table(face, TTAG_CFF, 0, nullptr, &length) != 0 &&
         FT_Load_Sfnt_Table(face, TTAG_CFF2, 0, nullptr, &length) != 0) ||
        face->stream == nullptr || face->stream->base == nullptr || face->units_per_EM == 0) {
        why = "a font without TrueType, CFF or CFF2 outlines";
        return nullptr;
    }
    auto use = std::make_unique<FontUse>();
    use->object = pdfw_alloc_object_number(ctx_);
    use->holding = font.holding();
    // The writer reads these bytes only at close(), so the face's file must still be in memory
    // then.
    use->data = face->stream->base;
    use->size = face->stream->size;
    // FreeType keeps named-instance bits above the low 16 bits of face_index, so they are masked
    // off.
    use->face_index = static_cast<int>(face->face_index & 0xFFFF);
    use->units_per_em = face->units_per_EM;
    // Characters from the font's Unicode map, for the text of the PDF.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
        FT_UInt g = 0;
        FT_ULong c = FT_Get_First_Char(face, &g);
        size_t steps = 0;
        // The walk is capped at 200000 steps. emplace keeps the first code met for each glyph, so
        // a glyph that several characters map to gets the lowest code.
        while (g != 0 && ++steps < 200000) {
            use->unicode.emplace(g, static_cast<unsigned>(c));
            c = FT_Get_Next_Char(face, c, &g);
        }
    }
    // The style is added unless it is "Regular": a family "Sans" with style "Bold" gives
    // "Sans-Bold".
    std::string name = face->family_name != nullptr ? face->family_name : "";
    if (face->style_name != nullptr && std::strcmp(face->style_name, "Regular") != 0)
        name += std::string("-") + face->style_name;
    use->name = name;
    FontUse *p = use.get();
    fonts_[key] = std::move(use);
    return p;
}

double PdfDocumentWriter::glyph_width(FontUse &use, const Font &font, unsigned glyph)
{
    auto it = use.widths.find(glyph);
    if (it != use.widths.end())
        return it->second;
    // The writer's /W: thousandths of the em to three decimals.
    const double v = static_cast<double>(font.advance(glyph, false)) * 1000000.0 / use.units_per_em;
    const double w = std::round(v) / 1000;
    use.widths[glyph] = w;
    // Recording the glyph here is what puts it into the embedded subset at close().
    use.used.insert(glyph);
    return w;
}

// ---- the device ----

struct PdfDevice::Level {
    std::string content;
    std::set<std::pair<int, int>> resources;  // (category, object)
    Matrix ctm;  // user space to the level's initial space
    std::vector<Matrix> saved;
    Matrix base;  // the level's initial space to its default space
    Matrix to_out;  // the level's initial space to the output (points, y down)
    double bounds[4] = {0, 0, 0, 0};  // a form's (x, y, w, h)
    double extent[4] = {0, 0, 0, 0};  // what the level can cover, in its initial space (x0, y0, x1, y1)
    bool form = false;
};

// Page sizes are in units of 1/96 inch. base scales them to points and flips y, so a height of
// 1056 puts the page's top at 792 points.
PdfDevice::PdfDevice(PdfDocumentWriter &doc, double width, double height) : doc_(doc), width_(width), height_(height)
{
    auto page = std::make_unique<Level>();
    const double k = 72.0 / 96.0;
    page->base = Matrix {k, 0, 0, -k, 0, height * k};
    // to_out scales to points but keeps y pointing down, as ctm() callers expect.
    page->to_out = Matrix {k, 0, 0, k, 0, 0};
    page->content = matrix_text(page->base) + "cm\n";
    page->extent[2] = width;
    page->extent[3] = height;
    levels_.push_back(std::move(page));
}

PdfDevice::~PdfDevice() = default;

void PdfDevice::refuse(const std::string &what)
{
    // Only the first refusal is kept, and it becomes the reason the page is drawn some other way.
    if (unhandled_.empty())
        unhandled_ = what;
}

void PdfDevice::use(const char *category, int object)
{
    // A name not in kCategories records nothing.
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(kCategories[i], category) == 0)
            top().resources.insert({i, object});
}

void PdfDevice::save()
{
    top().saved.push_back(top().ctm);
    top().content += "q\n";
}

void PdfDevice::restore()
{
    // An unmatched restore is ignored, so the content never holds more Q than q.
    if (top().saved.empty())
        return;
    top().ctm = top().saved.back();
    top().saved.pop_back();
    top().content += "Q\n";
}

void PdfDevice::transform(const Matrix &m)
{
    if (!invertible(m)) {
        // Nothing drawn under a degenerate transform shows.
        top().content += "0 0 0 0 re W n\n";
        return;
    }
    // m is applied before the current transform, as PDF's cm does.
    top().ctm = m.then(top().ctm);
    top().content += matrix_text(m) + "cm\n";
}

Matrix PdfDevice::ctm() const { return top().ctm.then(top().to_out); }

void PdfDevice::put_path(const DevicePath &path)
{
    std::string &s = top().content;
    for (const Geometry::Op &op : path.ops) {
        switch (op.kind) {
        case 'M':
            put_number(s, op.p[0]);
            put_number(s, op.p[1]);
            s += "m\n";
            break;
        case 'L':
            put_number(s, op.p[0]);
            put_number(s, op.p[1]);
            s += "l\n";
            break;
        case 'C':
            for (int i = 0; i < 6; ++i)
                put_number(s, op.p[i]);
            s += "c\n";
            break;
        case 'Z':
            s += "h\n";
            break;
        default:
            break;
        }
    }
}

void PdfDevice::clip(const DevicePath &path)
{
    // An empty clip path clips everything away.
    if (path.ops.empty()) {
        top().content += "0 0 0 0 re W n\n";
        return;
    }
    put_path(path);
    // "n" ends the path without painting it; W takes the nonzero rule and W* the even-odd rule.
    top().content += path.nonzero ? "W n\n" : "W* n\n";
}

// Patterns live in the default space of the page or form, not in the current one, so a pattern
// matrix must carry ctm and base together.
Matrix PdfDevice::pattern_space() const { return top().ctm.then(top().base); }

int PdfDevice::shading(const Paint &paint, bool alpha, const double box[4])
{
    // The area to cover in the gradient's space decides how far a
    // repeating gradient repeats.
    double tmin = 0, tmax = 1;
    std::string coords;
    // A padded gradient spans one period and extends its ends. A repeating one gets a whole number
    // of periods covering what can show.
    if (paint.spread != Spread::Pad) {
        if (!invertible(paint.matrix))
            return 0;
        // Only what can show counts: the box within the level's extent.
        double area[4] = {box[0], box[1], box[2], box[3]};
        if (invertible(top().ctm)) {
            double visible[4];
            map_box(inverse(top().ctm), top().extent, visible);
            area[0] = std::max(area[0], visible[0]);
            area[1] = std::max(area[1], visible[1]);
            area[2] = std::min(area[2], visible[2]);
            area[3] = std::min(area[3], visible[3]);
            // When the box lies wholly outside the visible extent, the visible extent is used
            // instead.
            if (!(area[0] <= area[2] && area[1] <= area[3]))
                std::copy(visible, visible + 4, area);
        }
        double gb[4];
        map_box(inverse(paint.matrix), area, gb);
        if (paint.kind == Paint::Linear) {
            const double dx = paint.x1 - paint.x0, dy = paint.y1 - paint.y0, len2 = dx * dx + dy * dy;
            if (!(len2 > 1e-18))
                return 0;
            tmin = INFINITY;
            tmax = -INFINITY;
            // Each corner is projected onto the gradient's axis. For an axis from x = 0 to x = 10
            // and a box from x = -5 to 25, t runs from -0.5 to 2.5, so tmin = -1 and tmax = 3,
            // which is four periods.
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
            // With the focus on the circle, gap is 0, which the division below cannot take.
            if (!(gap > 1e-9 * std::max(1.0, paint.r))) {
                refuse("a repeating radial gradient whose focus is on its circle");
                return 0;
            }
            double far = 0;
            for (int k = 0; k < 4; ++k)
                far = std::max(far, std::hypot((k & 1 ? gb[2] : gb[0]) - paint.x0, (k & 2 ? gb[3] : gb[1]) - paint.y0));
            tmin = 0;
            // Example: r = 10 with the focus at the centre gives gap = 10, and a farthest corner
            // at 35 gives tmax = 4.
            tmax = std::max(1.0, std::ceil(far / gap));
        }
        // This bounds the function to 512 copies of the period; a NaN range fails the test as
        // well.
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
        // One copy of the period per unit of t, with bounds at the inner integers. For tmin = -1
        // and tmax = 3, the bounds are 0 1 2.
        function = "<</FunctionType 3 /Domain [" + num(tmin) + " " + num(tmax) + "] /Functions [";
        for (double k = tmin; k < tmax; ++k)
            function += once;
        function += "] /Bounds [";
        for (double k = tmin + 1; k < tmax; ++k)
            put_number(function, k);
        function += "] /Encode [";
        for (double k = tmin; k < tmax; ++k)
            function += paint.spread == Spread::Reflect && std::fmod(std::fabs(k), 2.0) == 1 ? "1 0 " : "0 1 ";
        function += "]>>";
    }
    std::string sh = "<</ShadingType ";
    if (paint.kind == Paint::Linear) {
        const double dx = paint.x1 - paint.x0, dy = paint.y1 - paint.y0;
        // The axis is stretched to run from tmin to tmax, so the shading's t matches the t
        // measured above.
        sh += "2 /Coords [" + num(paint.x0 + tmin * dx) + " " + num(paint.y0 + tmin * dy) + " " +
            num(paint.x0 + tmax * dx) + " " + num(paint.y0 + tmax * dy) + "]";
    } else {
        const double dx = paint.x1 - paint.x0, dy = paint.y1 - paint.y0;
        // The circles grow from the focus (x0, y0) with radius 0 to the circle reached at tmax, of
        // radius tmax * r.
        sh += "3 /Coords [" + num(paint.x0) + " " + num(paint.y0) + " 0 " + num(paint.x0 + tmax * dx) + " " +
            num(paint.y0 + tmax * dy) + " " + num(tmax * paint.r) + "]";
    }
    sh += alpha ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB";
    sh += " /Domain [" + num(tmin) + " " + num(tmax) + "] /Extend [true true] /Function " + function + ">>";
    return doc_.write_object(sh);
}

// A form whose content is the level's: its resources, bbox and group.
int PdfDevice::write_form(Level &level, const double bbox[4], const std::string &extra)
{
    std::string res[5];
    for (const auto &r : level.resources)
        res[r.first] += "/R" + std::to_string(r.second) + " " + ref(r.second) + " ";
    std::string d = "/Type /XObject /Subtype /Form /BBox [" + num(bbox[0]) + " " + num(bbox[1]) + " " + num(bbox[2]) +
        " " + num(bbox[3]) + "] /Resources <<";
    for (int i = 0; i < 5; ++i)
        if (!res[i].empty())
            d += "/" + std::string(kCategories[i]) + " <<" + res[i] + ">> ";
    d += ">> " + extra;
    return doc_.write_stream(d, level.content, true);
}

// A soft mask (an ExtGState) whose luminosity is the alpha of a gradient
// over the box.
int PdfDevice::alpha_mask(const Paint &paint, const double box[4])
{
    // The alpha shading is in DeviceGray, so its gray value is the gradient's alpha, and the
    // luminosity mask turns it into coverage.
    const int sh = shading(paint, true, box);
    if (sh == 0)
        return 0;
    Level level;
    level.content = "q " + matrix_text(paint.matrix) + "cm /R" + std::to_string(sh) + " sh Q\n";
    level.resources.insert({2, sh});
    const int form = write_form(level, box, "/Group <</S /Transparency /CS /DeviceGray>> ");
    return doc_.ext_gstate("/SMask <</Type /Mask /S /Luminosity /G " + ref(form) + ">>");
}

int PdfDevice::tiling_pattern(const Paint &paint, const double box[4])
{
    auto *form = dynamic_cast<PdfForm *>(paint.form.get());
    if (form == nullptr || form->object == 0 || !invertible(paint.matrix))
        return 0;
    // Flipping doubles the cell along that axis, and the cell holds mirrored copies of the tile.
    const bool fx = paint.mode == TileMode::FlipX || paint.mode == TileMode::FlipXY;
    const bool fy = paint.mode == TileMode::FlipY || paint.mode == TileMode::FlipXY;
    const double x = paint.tile[0], y = paint.tile[1], tw = paint.tile[2], th = paint.tile[3];
    if (!(tw > 0 && th > 0 && std::isfinite(x) && std::isfinite(y) && tw < 1e7 && th < 1e7))
        return 0;
    double pw = tw * (fx ? 2 : 1), ph = th * (fy ? 2 : 1);
    // Example: a box within 100 of the origin and a tile from 0 to 50 give a step of max(50, 251)
    // = 251, so no second tile reaches the box.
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
            // A mirror with i = 1 maps x to 2(x + tw) - x, sending the tile [x, x + tw] to [x +
            // tw, x + 2tw].
            Matrix m {i ? -1.0 : 1.0, 0, 0, j ? -1.0 : 1.0, i ? 2 * (x + tw) : 0, j ? 2 * (y + th) : 0};
            content += "q " + matrix_text(m) + "cm /R" + std::to_string(form->object) + " Do Q\n";
        }
    }
    const Matrix pm = paint.matrix.then(pattern_space());
    // With TileMode::None the bbox covers the tile alone, so the rest of each long step stays
    // empty.
    const double bw = paint.mode == TileMode::None ? tw : pw, bh = paint.mode == TileMode::None ? th : ph;
    const std::string d = "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [" + num(x) + " " + num(y) +
        " " + num(x + bw) + " " + num(y + bh) + "] /XStep " + num(pw) + " /YStep " + num(ph) + " /Matrix [" +
        matrix_text(pm) + "] /Resources <</XObject <</R" + std::to_string(form->object) + " " + ref(form->object) +
        ">>>> ";
    return doc_.write_stream(d, content, true);
}

// False means nothing would show or the paint could not be built, and the caller then skips the
// painting. Callers wrap this in q and Q, so any gs written here ends with them.
bool PdfDevice::set_paint(const Paint &paint, bool stroke, const double box[4])
{
    std::string &s = top().content;
    switch (paint.kind) {
    case Paint::Solid: {
        const Rgba &c = paint.color;
        if (!(c.a > 0))
            return false;
        // Opacity goes through a shared ExtGState, /CA for strokes and /ca for fills.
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
        // A translucent gradient is split in two: its alpha becomes a soft mask and its colours
        // become the shading.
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
        const int pattern = doc_.write_object("<</Type /Pattern /PatternType 2 /Shading " + ref(sh) + " /Matrix [" +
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

void PdfDevice::fill(const DevicePath &path, const Paint &paint)
{
    double box[4];
    if (!path_box(path, box))
        return;
    // An untiled pattern is drawn once, clipped to the shape, instead of as a pattern with huge
    // steps.
    if (paint.kind == Paint::Pattern && paint.mode == TileMode::None) {
        // The form drawn once, within the shape.
        auto *form = dynamic_cast<PdfForm *>(paint.form.get());
        if (form == nullptr || form->object == 0 || !invertible(paint.matrix))
            return;
        top().content += "q\n";
        put_path(path);
        top().content += path.nonzero ? "W n\n" : "W* n\n";
        top().content += matrix_text(paint.matrix) + "cm /R" + std::to_string(form->object) + " Do Q\n";
        use("XObject", form->object);
        return;
    }
    // q and Q keep the paint's colour and gs from reaching later drawing.
    top().content += "q ";
    if (set_paint(paint, false, box)) {
        put_path(path);
        top().content += path.nonzero ? "f\n" : "f*\n";
    }
    top().content += "Q\n";
}

namespace {

// The line's width, join and miter limit as operators.
void put_line_style(std::string &s, const StrokeStyle &style)
{
    put_number(s, style.width);
    s += "w ";
    s += style.join == StrokeStyle::RoundJoin ? "1 j " : style.join == StrokeStyle::Bevel ? "2 j " : "0 j ";
    // PDF takes no miter limit below 1.
    put_number(s, std::max(1.0, style.miter_limit));
    s += "M ";
}

void put_points(std::string &s, const std::vector<StrokePt> &pts, bool closed)
{
    // Precondition: pts is not empty.
    put_number(s, pts.front().x);
    put_number(s, pts.front().y);
    s += "m\n";
    for (size_t i = 1; i < pts.size(); ++i) {
        put_number(s, pts[i].x);
        put_number(s, pts[i].y);
        s += "l\n";
    }
    if (closed)
        s += "h\n";
}

}  // namespace

void PdfDevice::stroke(const DevicePath &path, const StrokeStyle &style, const Paint &paint)
{
    if (!(style.width > 0))
        return;
    double box[4];
    if (!path_box(path, box))
        return;
    const double w = style.width;
    // The box grows by the width times the larger of 1.5 and the miter limit, so joins and caps
    // stay inside the box given to gradients and masks.
    const double reach = w * std::max(1.5, style.miter_limit);
    box[0] -= reach;
    box[1] -= reach;
    box[2] += reach;
    box[3] += reach;
    std::string &s = top().content;
    if (stroke_needs_own_caps(style)) {
        // PDF has one cap for both ends of a figure and its dashes' ends,
        // and no triangle: the pieces are stroked with flat ends and each
        // cap filled on its own.
        const Matrix m = ctm();
        // The smaller scale of the transform sets the flattening tolerance: at a scale of 0.75,
        // 0.02 output units is about 0.027 user units.
        const double k = std::min(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
        std::vector<StrokePiece> pieces;
        if (!stroke_pieces(flatten_path(path, k > 0 ? 0.02 / k : 0.02), style, pieces)) {
            refuse("a stroke of too many dashes");
            return;
        }
        // cover is the whole coverage: pieces stroked with flat ends, then every cap filled.
        std::string cover;
        put_line_style(cover, style);
        cover += "0 J\n";
        for (const StrokePiece &pc : pieces)
            put_points(cover, pc.pts, pc.closed);
        cover += "S\n";
        const double half = w / 2;
        // Caps reach a little into their line, so that no seam shows
        // between them (half a point).
        const double back = std::min(half, k > 0 ? 0.5 / k : half);
        DevicePath start, end;
        for (const StrokePiece &pc : pieces) {
            piece_caps(pc, half, back, start, end);
            for (const DevicePath *cap : {&start, &end}) {
                if (cap->ops.empty())
                    continue;
                std::string one;
                // put_path writes into top().content, so that is swapped out to catch the cap's
                // text in `one`.
                std::swap(one, top().content);
                put_path(*cap);
                std::swap(one, top().content);
                cover += one + "f\n";
            }
        }
        if (paint.kind == Paint::Solid && paint.color.a >= 1) {
            // Opaque: what overlaps is painted over with the same colour.
            s += "q ";
            // Both stroke and fill colours are set, for cover's S and its f.
            if (set_paint(paint, true, box) && set_paint(paint, false, box))
                s += cover;
            s += "Q\n";
            return;
        }
        // Otherwise the paint goes through the coverage as a soft mask,
        // laid once.
        Level mask;
        mask.content = "0 g 0 G\n" + cover;
        const int mf = write_form(mask, box, "/Group <</S /Transparency /CS /DeviceRGB>> ");
        if (mf == 0)
            return;
        const int g = doc_.ext_gstate("/SMask <</Type /Mask /S /Alpha /G " + ref(mf) + ">> ");
        const int form = paint_form(paint, box);
        if (form == 0)
            return;
        use("ExtGState", g);
        use("XObject", form);
        top().content += "q /R" + std::to_string(g) + " gs /R" + std::to_string(form) + " Do Q\n";
        return;
    }
    // Without own caps, PDF's single cap style takes the start cap.
    const StrokeStyle::Cap cap = style.start_cap;
    s += "q ";
    if (set_paint(paint, true, box)) {
        put_line_style(s, style);
        s += cap == StrokeStyle::Round ? "1 J " : cap == StrokeStyle::Square ? "2 J " : "0 J ";
        if (!style.dashes.empty()) {
            bool all_zero = true;
            s += "[";
            for (double d : style.dashes) {
                put_number(s, std::max(0.0, d));
                all_zero = all_zero && !(d > 0);
            }
            // PDF takes no dash array whose entries are all zero, so a tiny dash is added.
            if (all_zero)
                s += "0.000001 ";
            s += "] ";
            put_number(s, style.dash_offset);
            s += "d\n";
        }
        put_path(path);
        s += "S\n";
    }
    s += "Q\n";
}

// A transparency group that paints the box with the paint.
int PdfDevice::paint_form(const Paint &paint, const double box[4])
{
    // A temporary level catches fill's output. Its to_out is the current ctm(), so nested paints
    // map to output correctly.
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
    r.nonzero = true;
    fill(r, paint);
    // The level is popped before write_form, so the caller's level is on top again.
    std::unique_ptr<Level> l = std::move(levels_.back());
    levels_.pop_back();
    return write_form(*l, box, "/Group <</S /Transparency /CS /DeviceRGB>> ");
}

void PdfDevice::glyphs(const GlyphRun &run, const Paint &paint)
{
    if (run.font == nullptr || run.glyphs.empty() || !invertible(run.glyph_matrix))
        return;
    std::string why;
    PdfDocumentWriter::FontUse *font = doc_.font(*run.font, why);
    if (font == nullptr) {
        refuse(why);
        return;
    }
    if (font->object == 0)
        return;
    // The area of the run, for gradients and masks: its origins, an em around.
    const Matrix &g = run.glyph_matrix;
    // The axis lengths of the glyph matrix are added to get a generous em, and the box covers
    // every origin by that much on each side.
    const double em = std::hypot(g.a, g.b) + std::hypot(g.c, g.d);
    double box[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const GlyphRun::Glyph &gl : run.glyphs) {
        box[0] = std::min(box[0], gl.x - em);
        box[1] = std::min(box[1], gl.y - em);
        box[2] = std::max(box[2], gl.x + em);
        box[3] = std::max(box[3], gl.y + em);
    }
    std::string &s = top().content;
    s += "q ";
    if (!set_paint(paint, false, box)) {
        s += "Q\n";
        return;
    }
    // A bold run is filled and stroked with bold_width (text mode 2), so it needs a stroke paint
    // too.
    if (run.bold_width > 0 && !set_paint(paint, true, box)) {
        s += "Q\n";
        return;
    }
    use("Font", font->object);
    // The font size is 1 because the glyph matrix carries the size.
    s += "BT /R" + std::to_string(font->object) + " 1 Tf ";
    if (run.bold_width > 0) {
        put_number(s, run.bold_width);
        s += "w 1 j 2 Tr ";
    }
    // Text space: glyph space with y up.
    const Matrix tm {g.a, g.b, -g.c, -g.d, 0, 0};
    // In text space a glyph's u is its place along the baseline in ems, and v is its height off
    // the baseline.
    const Matrix inv = inverse(tm);
    bool open = false, in_string = false;  // in a TJ array; in a string of it
    double line_u = 0, line_v = 0, pen = 0;  // the line's origin in text space, and the pen along it
    for (const GlyphRun::Glyph &gl : run.glyphs) {
        double u = gl.x, v = gl.y;
        inv.apply(u, v);
        const double width = doc_.glyph_width(*font, *run.font, gl.index);
        if (gl.text != 0)
            font->text.emplace(gl.index, gl.text);
        // A new Tm starts when the baseline moves or a glyph sits more than 50 ems from the pen.
        if (!open || std::fabs(v - line_v) > 1e-4 || std::fabs(u - line_u - pen) > 50) {
            if (open)
                s += in_string ? ">] TJ\n" : "] TJ\n";
            Matrix at = tm;
            at.e = gl.x;
            at.f = gl.y;
            s += matrix_text(at) + "Tm [";
            open = true;
            in_string = false;
            line_u = u;
            line_v = v;
            pen = 0;
        } else {
            // The TJ number is in thousandths of an em, and a negative one moves right. A glyph at
            // 0.6 em when the pen is at 0.5 gives -100.
            const double adjust = -(u - line_u - pen) * 1000;
            if (std::fabs(adjust) > 0.05) {
                if (in_string)
                    s += "> ";
                in_string = false;
                put_number(s, adjust);
                pen = u - line_u;
            }
        }
        // Each glyph index is written as a two-byte code in four hex digits.
        static const char hex[] = "0123456789ABCDEF";
        if (!in_string)
            s += '<';
        in_string = true;
        const char code[4] = {hex[gl.index >> 12 & 15], hex[gl.index >> 8 & 15], hex[gl.index >> 4 & 15],
                              hex[gl.index & 15]};
        s.append(code, 4);
        // The pen advances by the glyph's width in ems, so the next glyph needs an adjustment only
        // where the run moves it.
        pen += width / 1000.0;
    }
    if (open)
        s += in_string ? ">] TJ\n" : "] TJ\n";
    s += "ET Q\n";
}

void PdfDevice::image(const std::shared_ptr<const DecodedImage> &image)
{
    if (!image || image->width <= 0 || image->height <= 0)
        return;
    const int object = doc_.image(image);
    if (object == 0)
        return;
    use("XObject", object);
    const double w = image->unit_width(), h = image->unit_height();
    // The image's unit square is scaled to its size with y reversed, because PDF draws an image's
    // first row at the top of the unit square.
    top().content += "q " + matrix_text(Matrix {w, 0, 0, -h, 0, h}) + "cm /R" + std::to_string(object) + " Do Q\n";
}

void PdfDevice::begin_group()
{
    auto level = std::make_unique<Level>();
    level->to_out = ctm();
    // What the group can cover: its parent's extent, in the group's space.
    if (invertible(top().ctm))
        map_box(inverse(top().ctm), top().extent, level->extent);
    levels_.push_back(std::move(level));
}

void PdfDevice::end_group(double opacity, const Paint *mask)
{
    // Only a group is closed here; a form level on top is left for end_form.
    if (levels_.size() < 2 || top().form)
        return;
    std::unique_ptr<Level> group = std::move(levels_.back());
    levels_.pop_back();
    const double *bbox = group->extent;
    // A transparent or empty group is dropped together with its content.
    if (!(opacity > 0) || !(bbox[0] < bbox[2] && bbox[1] < bbox[3]))
        return;
    const int form = write_form(*group, bbox, "/Group <</S /Transparency /CS /DeviceRGB>> ");
    if (form == 0)
        return;
    std::string gs;
    if (opacity < 1)
        gs += "/CA " + num(opacity) + " /ca " + num(opacity) + " ";
    if (mask != nullptr) {
        // The mask's alpha: a group that paints the mask over the extent,
        // in the same space as the group's.
        const int mf = paint_form(*mask, bbox);
        if (mf == 0)
            return;
        gs += "/SMask <</Type /Mask /S /Alpha /G " + ref(mf) + ">> ";
    }
    std::string &s = top().content;
    s += "q ";
    if (!gs.empty()) {
        const int g = doc_.ext_gstate(gs);
        use("ExtGState", g);
        s += "/R" + std::to_string(g) + " gs ";
    }
    use("XObject", form);
    s += "/R" + std::to_string(form) + " Do Q\n";
}

void PdfDevice::begin_form(const double bounds[4])
{
    auto level = std::make_unique<Level>();
    level->to_out = ctm();
    level->form = true;
    std::copy(bounds, bounds + 4, level->bounds);
    level->extent[0] = bounds[0];
    level->extent[1] = bounds[1];
    level->extent[2] = bounds[0] + bounds[2];
    level->extent[3] = bounds[1] + bounds[3];
    levels_.push_back(std::move(level));
}

std::shared_ptr<DeviceForm> PdfDevice::end_form()
{
    auto form = std::make_shared<PdfForm>();
    // Object 0 tells fill and tiling_pattern that there is no form to draw.
    if (levels_.size() < 2 || !top().form)
        return form;
    std::unique_ptr<Level> level = std::move(levels_.back());
    levels_.pop_back();
    const double *b = level->bounds;
    if (!(b[2] >= 0 && b[3] >= 0 && std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) &&
          std::isfinite(b[3])))
        return form;
    const double bbox[4] = {b[0], b[1], b[0] + b[2], b[1] + b[3]};
    form->object = write_form(*level, bbox, "");
    return form;
}

bool PdfDevice::finish_page(std::string &error)
{
    if (levels_.size() != 1) {
        error = "unbalanced groups or forms on the page";
        return false;
    }
    pdfw_context *ctx = doc_.context();
    // Page sizes in 1/96 inch become points.
    pdfw_begin_page(ctx, static_cast<float>(width_ * 0.75), static_cast<float>(height_ * 0.75), 0);
    Level &page = top();
    // Any q left open is closed, so the page's content is balanced.
    while (!page.saved.empty())
        restore();
    pdfw_write_page_content(ctx, page.content.data(), page.content.size());
    std::string res[5];
    for (const auto &r : page.resources)
        res[r.first] += "/R" + std::to_string(r.second) + " " + ref(r.second) + " ";
    std::string entries;
    for (int i = 0; i < 5; ++i)
        if (!res[i].empty())
            entries += "/" + std::string(kCategories[i]) + " <<" + res[i] + ">> ";
    if (!entries.empty())
        pdfw_add_page_resources(ctx, entries.data(), entries.size());
    pdfw_end_page(ctx);
    if (!doc_.failure().empty()) {
        error = doc_.failure();
        return false;
    }
    return true;
}

// ---- the direct output ----

bool direct_pdf_wanted()
{
    const char *e = std::getenv("RENDAK_PDF");
    // Only RENDAK_PDF=cairo turns the direct output off; unset or any other value keeps it.
    return e == nullptr || std::strcmp(e, "cairo") != 0;
}

// Returns false with `why` when the document should be drawn another way. Otherwise it returns
// true with rc set: 0 when written, 3 for a damaged part that no page uses, 4 when the output
// fails.
bool write_direct_pdf(const Options &opt, XpsInterpreter &x, int &rc, std::string &error, std::string &why)
{
    OutputSet outputs;
    std::string e;
    FILE *out = outputs.open(opt.output, e);
    if (out == nullptr) {
        error = e;
        rc = 4;
        return true;
    }
    PdfDocumentWriter::Security security;
    if (opt.wants_encryption()) {
        security.enabled = true;
        security.key_bits = opt.effective_key_length();
        security.p = permission_value(opt.permissions);
        security.owner_password = opt.owner_password;
        security.user_password = opt.user_password;
    }
    bool drawn = true;
    {
        // The scope closes the writer before the output is committed or discarded.
        PdfDocumentWriter doc;
        if (!doc.open(out, security, e))
            drawn = false;
        for (size_t i = 0; drawn && i < x.page_count(); ++i) {
            std::unique_ptr<XpsPageMarkup> page = x.load_page(i, e);
            if (!page) {
                drawn = false;
                break;
            }
            PdfDevice device(doc, page->width, page->height);
            // A refused feature or a device status gives up on the whole document. The message
            // then prefers the refusal, then the status, then the drawing error.
            if (!x.draw_page(*page, device, e) || !device.unhandled().empty() || !device.status().empty() ||
                !device.finish_page(e)) {
                drawn = false;
                if (!device.unhandled().empty())
                    e = device.unhandled();
                else if (!device.status().empty())
                    e = device.status();
                break;
            }
            // Each page is freed and the caches are trimmed before the next page is loaded.
            page.reset();
            x.trim_caches();
        }
        if (drawn && !doc.close(e))
            drawn = false;
    }
    if (!drawn) {
        // Another way draws the document (and reports what fails in it).
        why = e;
        outputs.discard();
        return false;
    }
    // Parts no page read are checked only after every page is drawn.
    if (!x.check_unread_parts(error)) {
        // A damaged part no page uses: no output.
        outputs.discard();
        rc = 3;
        return true;
    }
    if (!outputs.close(out, error) || !outputs.commit(error)) {
        rc = 4;
        return true;
    }
    rc = 0;
    return true;
}

}  // namespace rendak

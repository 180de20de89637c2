// pdf_text.cpp - PdfDevice's glyph runs: text in the document's embedded
// font subsets, with the characters of every cluster for text extraction.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pdf_content.h"
#include "pdf_device.h"
#include "pdfw.h"
#include "pdfw_objects.h"

namespace rendak {

namespace {

// The area of a run, for gradients and masks: its origins, an em around.
void run_box(const GlyphRun &run, double box[4])
{
    const Matrix &g = run.glyph_matrix;
    const double em = std::hypot(g.a, g.b) + std::hypot(g.c, g.d);
    box[0] = box[1] = INFINITY;
    box[2] = box[3] = -INFINITY;
    for (const GlyphRun::Glyph &gl : run.glyphs) {
        box[0] = std::min(box[0], gl.x - em);
        box[1] = std::min(box[1], gl.y - em);
        box[2] = std::max(box[2], gl.x + em);
        box[3] = std::max(box[3], gl.y + em);
    }
}

// A run's glyph codes as TJ arrays: a line begun (Tm) where a glyph leaves
// the line of the one before, the others placed by adjustments; the arrays
// closed around the marked-content spans between them.
class TextArrays {
public:
    TextArrays(std::string &s, const Matrix &tm) : s_(s), tm_(tm), inverse_(inverse(tm)) { }

    void glyph(const GlyphRun::Glyph &gl, double width);
    // A span whose ActualText is `text` (UTF-16BE with its byte order mark).
    void begin_span(const std::u32string &text);
    void end_span()
    {
        close();
        s_ += "EMC\n";
    }
    void close()
    {
        if (in_array_)
            s_ += in_string_ ? ">] TJ\n" : "] TJ\n";
        in_array_ = in_string_ = false;
    }

private:
    std::string &s_;
    const Matrix tm_, inverse_;
    bool on_line_ = false, in_array_ = false, in_string_ = false;
    double line_u_ = 0, line_v_ = 0, pen_ = 0;  // the line's origin in text space, and the pen along it
};

void TextArrays::glyph(const GlyphRun::Glyph &gl, double width)
{
    double u = gl.x, v = gl.y;
    inverse_.apply(u, v);
    if (!on_line_ || std::fabs(v - line_v_) > 1e-4 || std::fabs(u - line_u_ - pen_) > 50) {
        close();
        Matrix at = tm_;
        at.e = gl.x;
        at.f = gl.y;
        s_ += matrix_text(at) + "Tm [";
        on_line_ = in_array_ = true;
        line_u_ = u;
        line_v_ = v;
        pen_ = 0;
    } else {
        if (!in_array_)
            s_ += '[';
        in_array_ = true;
        const double adjust = -(u - line_u_ - pen_) * 1000;
        if (std::fabs(adjust) > 0.05) {
            if (in_string_)
                s_ += "> ";
            in_string_ = false;
            put_number(s_, adjust);
            pen_ = u - line_u_;
        }
    }
    static const char hex[] = "0123456789ABCDEF";
    if (!in_string_)
        s_ += '<';
    in_string_ = true;
    const char code[4] = {hex[gl.index >> 12 & 15], hex[gl.index >> 8 & 15], hex[gl.index >> 4 & 15],
                          hex[gl.index & 15]};
    s_.append(code, 4);
    pen_ += width / 1000.0;
}

void TextArrays::begin_span(const std::u32string &text)
{
    close();
    static const char hex[] = "0123456789ABCDEF";
    auto unit = [this](unsigned u) {
        const char digits[4] = {hex[u >> 12 & 15], hex[u >> 8 & 15], hex[u >> 4 & 15], hex[u & 15]};
        s_.append(digits, 4);
    };
    s_ += "/Span <</ActualText <FEFF";
    for (char32_t c : text) {
        const unsigned u = static_cast<unsigned>(c);
        if (u >= 0x10000) {
            unit(0xD800 + ((u - 0x10000) >> 10));
            unit(0xDC00 + ((u - 0x10000) & 0x3FF));
        } else {
            unit(u);
        }
    }
    s_ += ">>> BDC\n";
}

}  // namespace

bool PdfDevice::cluster_fonts(PdfDocumentWriter::FontUse &font, const GlyphRun &run, size_t begin, size_t end,
                              std::vector<int> &fonts)
{
    std::fill(fonts.begin() + static_cast<std::ptrdiff_t>(begin), fonts.begin() + static_cast<std::ptrdiff_t>(end),
              font.object);
    const size_t cluster = run.glyphs[begin].cluster;
    const size_t n = end - begin;
    if (cluster == GlyphRun::kNoText || run.clusters[cluster].size() < n) {
        for (size_t k = begin; k < end; ++k)
            font.note_fonts_character(run.glyphs[k].index);
        return cluster == GlyphRun::kNoText;
    }
    // The first glyph stands for the characters the others leave.
    const std::u32string &text = run.clusters[cluster];
    for (size_t k = 0; k < n; ++k) {
        const std::u32string part = k == 0 ? text.substr(0, text.size() - n + 1) : text.substr(text.size() - n + k, 1);
        fonts[begin + k] = doc_.font_for_text(font, run.glyphs[begin + k].index, part);
        if (fonts[begin + k] == 0) {
            std::fill(fonts.begin() + static_cast<std::ptrdiff_t>(begin),
                      fonts.begin() + static_cast<std::ptrdiff_t>(end), font.object);
            return false;
        }
    }
    return true;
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
    double box[4];
    run_box(run, box);
    std::string &s = top().content;
    s += "q ";
    if (!set_paint(paint, false, box)) {
        s += "Q\n";
        return;
    }
    if (run.bold_width > 0 && !set_paint(paint, true, box)) {
        s += "Q\n";
        return;
    }
    // The Type0 font that shows each glyph, and the clusters that are spans.
    std::vector<int> fonts(run.glyphs.size());
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t i = 0, end = 0; i < run.glyphs.size(); i = end) {
        const size_t cluster = run.glyphs[i].cluster;
        end = i + 1;
        while (cluster != GlyphRun::kNoText && end < run.glyphs.size() && run.glyphs[end].cluster == cluster)
            ++end;
        if (!cluster_fonts(*font, run, i, end, fonts))
            spans.emplace_back(i, end);
    }
    int shown = fonts[0];
    use("Font", shown);
    s += "BT /R" + std::to_string(shown) + " 1 Tf ";
    if (run.bold_width > 0) {
        put_number(s, run.bold_width);
        s += "w 1 j 2 Tr ";
    }
    // Text space: glyph space with y up.
    const Matrix &g = run.glyph_matrix;
    TextArrays arrays(s, Matrix {g.a, g.b, -g.c, -g.d, 0, 0});
    auto span = spans.begin();
    for (size_t k = 0; k < run.glyphs.size(); ++k) {
        if (span != spans.end() && span->first == k)
            arrays.begin_span(run.clusters[run.glyphs[k].cluster]);
        if (fonts[k] != shown) {
            shown = fonts[k];
            arrays.close();
            use("Font", shown);
            s += "/R" + std::to_string(shown) + " 1 Tf ";
        }
        arrays.glyph(run.glyphs[k], doc_.glyph_width(*font, *run.font, run.glyphs[k].index));
        if (span != spans.end() && span->second == k + 1) {
            arrays.end_span();
            ++span;
        }
    }
    arrays.close();
    s += "ET Q\n";
}

}  // namespace rendak

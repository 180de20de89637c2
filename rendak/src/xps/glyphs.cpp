// glyphs.cpp - Glyphs elements: a run of glyphs of an embedded font placed
// from Indices (glyph indexes, advances, offsets and clusters) and
// UnicodeString, with BidiLevel, IsSideways and StyleSimulations.
#include "walker.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "document_limits.h"
#include "package/part_names.h"
#include "path_data.h"
#include "platform/system/utf8.h"
#include "values.h"

namespace rendak {

namespace {

std::vector<uint32_t> utf8_codes(const std::string &s)
{
    std::vector<uint32_t> out;
    const unsigned char *u = reinterpret_cast<const unsigned char *>(s.data());
    for (size_t i = 0; i < s.size();) {
        const platform::system::Utf8Sequence seq = platform::system::ReadUtf8(u + i, s.size() - i);
        out.push_back(seq.valid ? seq.code : 0xFFFD);
        i += seq.length;
    }
    return out;
}

// The glyph of a character (in a symbol font, also at U+F000 and the
// character's low byte).
unsigned glyph_for(FT_Face face, uint32_t code)
{
    std::lock_guard<std::mutex> lock(Font::freetype_mutex());
    unsigned gid = FT_Get_Char_Index(face, code);
    if (gid == 0 && face->charmap != nullptr && face->charmap->encoding == FT_ENCODING_MS_SYMBOL)
        gid = FT_Get_Char_Index(face, 0xF000 | (code & 0xFF));
    return gid;
}

// Glyph space (1 = the em, y down) to user space, without translation.
Matrix glyph_matrix(double em, const std::string &sim, bool sideways)
{
    Matrix gm;
    gm.a = gm.d = em;
    if (sim == "ItalicSimulation" || sim == "BoldItalicSimulation")
        gm.c = -0.36 * em;  // about 20 degrees of slant
    if (sideways) {
        Matrix rot;
        rot.a = 0;
        rot.b = -1;
        rot.c = 1;
        rot.d = 0;
        gm = rot.then(gm);
    }
    return gm;
}

// The pen that places a run's glyphs: each moves it by its advance
// (leftwards in a right-to-left run).
struct Pen {
    GlyphRun &run;
    const Font &font;
    FT_Face face;
    double em, upem;
    bool rtl, sideways;
    double x, y;

    // Glyph `gid` with its advance (hundredths of the em; null: the
    // font's), offsets u and v and the cluster of the run's text it is of.
    void place(unsigned gid, const double *adv, double u, double v, size_t cluster)
    {
        const double a =
            adv != nullptr ? *adv * em / 100 : static_cast<double>(font.advance(gid, sideways)) / upem * em;
        if (rtl)
            x -= a;
        const double gx = rtl ? x - u : x + u;
        if (gid < static_cast<unsigned>(face->num_glyphs))
            run.glyphs.push_back(GlyphRun::Glyph {gid, gx, y - v, cluster});
        if (!rtl)
            x += a;
    }
    // Whether the run has more glyphs than it may.
    bool full() const { return run.glyphs.size() > kMaxRunGlyphs; }

    // A new cluster of the `count` characters of `codes` from `at` (those
    // there are); kNoText when there are none.
    size_t cluster(const std::vector<uint32_t> &codes, size_t at, size_t count)
    {
        if (at >= codes.size() || count == 0)
            return GlyphRun::kNoText;
        const auto from = codes.begin() + static_cast<std::ptrdiff_t>(at);
        run.clusters.emplace_back(from, from + static_cast<std::ptrdiff_t>(std::min(count, codes.size() - at)));
        return run.clusters.size() - 1;
    }
};

// A glyph index of Indices: digits, or nothing.
bool glyph_index(const std::string &field) { return field.find_first_not_of("0123456789") == std::string::npos; }

// An advance or offset of Indices into `v` (left as it is where the field
// is empty); false where it is no finite number.
bool index_number(const std::string &field, double &v)
{
    return field.empty() || quick_decimal(field.data(), field.data() + field.size(), v) || parse_number(field, v);
}

// Places the glyphs that Indices `s` gives, each standing for the
// characters of `codes` from `ui` on that its cluster maps; false when it
// is malformed.
bool place_indices(const std::string &s, const std::vector<uint32_t> &codes, size_t &ui, Pen &pen)
{
    const double em = pen.em;
    int cluster_left = 0, cluster_chars = 0, cluster_glyphs = 0;
    size_t cluster = GlyphRun::kNoText;
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t end = s.find(';', pos);
        if (end == std::string::npos)
            end = s.size();
        std::string entry = trim(s.substr(pos, end - pos));
        pos = end + 1;
        if (!entry.empty() && entry[0] == '(') {
            const size_t close = entry.find(')');
            if (close == std::string::npos)
                return false;
            int cc = 1, gc = 1;
            std::sscanf(entry.c_str() + 1, "%d:%d", &cc, &gc);
            cluster_left = cluster_glyphs = std::max(1, gc);
            cluster_chars = std::max(0, cc);
            entry = entry.substr(close + 1);
        }
        // index, advance, u offset, v offset; each may be left out.
        std::string fields[4];
        size_t f = 0, p = 0;
        while (f < 4) {
            const size_t comma = entry.find(',', p);
            fields[f++] = trim(entry.substr(p, comma == std::string::npos ? std::string::npos : comma - p));
            if (comma == std::string::npos)
                break;
            p = comma + 1;
        }
        const uint32_t code = ui < codes.size() ? codes[ui] : 0;
        if (!glyph_index(fields[0]))
            return false;
        unsigned gid = fields[0].empty() ? glyph_for(pen.face, code)
                                         : static_cast<unsigned>(std::strtoul(fields[0].c_str(), nullptr, 10));
        double adv = 0, u = 0, v = 0;
        const bool has_adv = !fields[1].empty();
        if (!(index_number(fields[1], adv) && index_number(fields[2], u) && index_number(fields[3], v)))
            return false;
        u *= em / 100;
        v *= em / 100;
        if (!(std::isfinite(u) && std::isfinite(v)))
            return false;
        if (entry.empty() && ui >= codes.size() && end == s.size())
            break;
        // A glyph outside a cluster map stands for one character.
        if (cluster_left == 0 || cluster_left == cluster_glyphs)
            cluster = pen.cluster(codes, ui, cluster_left == 0 ? 1 : static_cast<size_t>(cluster_chars));
        pen.place(gid, has_adv ? &adv : nullptr, u, v, cluster);
        if (pen.full())
            return false;
        if (cluster_left > 0) {
            if (--cluster_left == 0)
                ui += static_cast<size_t>(cluster_chars);
        } else {
            ++ui;
        }
        if (end == s.size())
            break;
    }
    return true;
}

// The area of a run for its brush and mask: from its first glyph's origin
// to the pen's end `x` along the line, an em above the baseline `y` and a
// quarter below.
void run_bounds(const GlyphRun &run, double x, double y, double em, double bbox[4])
{
    double x0 = INFINITY, x1 = -INFINITY;
    for (const GlyphRun::Glyph &g : run.glyphs) {
        x0 = std::min(x0, g.x);
        x1 = std::max(x1, g.x);
    }
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    bbox[0] = x0;
    bbox[1] = y - em;
    bbox[2] = x1 - x0;
    bbox[3] = em * 1.25;
}

}  // namespace

bool PageWalker::glyphs(const XmlNode &n, const std::string &base)
{
    dev_.save();
    bool ok = glyphs_inner(n, base);
    dev_.restore();
    return ok;
}

const Font *PageWalker::font_of(const XmlNode &n, const std::string &base)
{
    const std::string *uri = n.attr("FontUri");
    if (uri == nullptr) {
        fail("Glyphs without FontUri");
        return nullptr;
    }
    int face_index = 0;
    const size_t hash = uri->find('#');
    if (hash != std::string::npos)
        face_index = std::atoi(uri->c_str() + hash + 1);
    std::string e;
    const Font *font = x_.font(lower(resolve_part_name(base, *uri)), std::max(0, face_index), e);
    if (font == nullptr)
        fail(e);
    return font;
}

bool PageWalker::glyphs_decode(const GlyphRun &run, double *drawn)
{
    auto &checked = x_.checked_glyphs_[run.font];
    const FT_Face face = run.font->face();
    std::lock_guard<std::mutex> lock(Font::freetype_mutex());
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    const double upem = face->units_per_EM;
    const Matrix &m = run.glyph_matrix;
    for (const GlyphRun::Glyph &g : run.glyphs) {
        auto at = checked.find(g.index);
        if (at == checked.end()) {
            if (FT_Load_Glyph(face, g.index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
                return fail("font " + run.font->name() + ": glyph " + std::to_string(g.index) + " does not decode");
            XpsInterpreter::GlyphBox b;
            if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
                FT_BBox cbox;
                FT_Outline_Get_CBox(&face->glyph->outline, &cbox);
                b = XpsInterpreter::GlyphBox {true, {cbox.xMin, cbox.yMin, cbox.xMax, cbox.yMax}};
            }
            at = checked.emplace(g.index, b).first;
        }
        if (drawn == nullptr)
            continue;
        const XpsInterpreter::GlyphBox &b = at->second;
        if (!b.outline || !(upem > 0)) {
            x0 = NAN;
            continue;
        }
        // The box in glyph space (the em 1, y down), then placed.
        const double in_glyph[4] = {b.box[0] / upem, -b.box[3] / upem, b.box[2] / upem, -b.box[1] / upem};
        double placed[4];
        map_box(Matrix {m.a, m.b, m.c, m.d, g.x, g.y}, in_glyph, placed);
        x0 = std::min(x0, placed[0]);
        y0 = std::min(y0, placed[1]);
        x1 = std::max(x1, placed[2]);
        y1 = std::max(y1, placed[3]);
    }
    if (drawn != nullptr) {
        // A simulated bold widens the outlines by a stroke.
        const double pad = run.bold_width;
        const bool known = x0 <= x1 && y0 <= y1;
        drawn[0] = known ? x0 - pad : NAN;
        drawn[1] = y0 - pad;
        drawn[2] = x1 + pad;
        drawn[3] = y1 + pad;
    }
    return true;
}

bool PageWalker::glyphs_inner(const XmlNode &n, const std::string &base)
{
    Common c;
    if (!begin_common(n, base, c))
        return false;
    const Font *font = font_of(n, base);
    if (font == nullptr)
        return false;
    double em, ox, oy, bidi;
    if (!number_of(n, "FontRenderingEmSize", 0, em) || !number_of(n, "OriginX", 0, ox) ||
        !number_of(n, "OriginY", 0, oy) || !number_of(n, "BidiLevel", 0, bidi))
        return false;
    if (!(em > 0))
        return true;
    const bool rtl = static_cast<long>(bidi) % 2 == 1;
    const std::string *sideways_v = n.attr("IsSideways");
    const bool sideways = sideways_v != nullptr && trim(*sideways_v) == "true";
    const std::string *sim_v = n.attr("StyleSimulations");
    const std::string sim = sim_v == nullptr ? "None" : trim(*sim_v);

    std::string text;
    if (const std::string *u = n.attr("UnicodeString"))
        text = u->compare(0, 2, "{}") == 0 ? u->substr(2) : *u;
    const std::vector<uint32_t> codes = utf8_codes(text);
    FT_Face face = font->face();
    const double upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;

    GlyphRun run;
    run.font = font;
    run.glyph_matrix = glyph_matrix(em, sim, sideways);
    if (sim == "BoldSimulation" || sim == "BoldItalicSimulation")
        run.bold_width = em / 40;
    Pen pen {run, *font, face, em, upem, rtl, sideways, ox, oy};
    size_t ui = 0;
    const std::string *indices = n.attr("Indices");
    const bool placed = indices == nullptr || place_indices(*indices, codes, ui, pen);
    while (placed && ui < codes.size() && !pen.full()) {
        const size_t cluster = pen.cluster(codes, ui, 1);
        pen.place(glyph_for(face, codes[ui++]), nullptr, 0, 0, cluster);
    }
    if (pen.full())
        return fail("a glyph run of more than " + std::to_string(kMaxRunGlyphs) + " glyphs, the most read");
    if (!placed)
        return fail("malformed Indices of Glyphs");
    if (run.glyphs.empty())
        return true;
    // Every glyph drawn must decode.
    const bool masked = n.attr("OpacityMask") != nullptr || n.child("Glyphs.OpacityMask") != nullptr;
    double drawn[4];
    if (!glyphs_decode(run, masked ? drawn : nullptr))
        return false;
    double bbox[4];
    run_bounds(run, pen.x, oy, em, bbox);
    note_bounds(bbox);
    Paint fill;
    bool visible = false;
    if (!brush_of(n, "Fill", "Glyphs.Fill", base, bbox, fill, visible) || !mask_of(n, base, bbox, c))
        return false;
    if (!visible || c.opacity <= 0)
        return true;
    if (c.masked) {
        dev_.begin_group(masked && std::isfinite(drawn[0]) ? drawn : nullptr);
        dev_.glyphs(run, fill);
        dev_.end_group(c.opacity, &c.mask);
        return true;
    }
    if (c.opacity < 1)
        scale_opacity(fill, c.opacity);
    dev_.glyphs(run, fill);
    return true;
}

}  // namespace rendak

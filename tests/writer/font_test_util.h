// Helpers of the text and font-resource tests: font metrics read straight
// from AFM files (an oracle independent of the writer's tables), Latin-1 to
// UTF-8, and splitting a binary Type 1 font (.t1) into its three portions
// to build PFA and PFB files.
#pragma once

#include <stdio.h>
#include <string.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace fonttest {

// Glyph names of the WinAnsi codes used by the tests' strings: ASCII 32 to
// 126 (where WinAnsi differs from the AFM's standard codes: 39 and 96) and a
// few Latin-1 letters.
inline std::string winansi_glyph(unsigned char code)
{
    static const std::map<unsigned char, std::string> latin1 = {
        {0xC4, "Adieresis"}, {0xD6, "Odieresis"},   {0xDC, "Udieresis"}, {0xDF, "germandbls"},
        {0xE0, "agrave"},    {0xE4, "adieresis"},   {0xE7, "ccedilla"},  {0xE8, "egrave"},
        {0xE9, "eacute"},    {0xF1, "ntilde"},      {0xF6, "odieresis"}, {0xFC, "udieresis"},
        {0xC9, "Eacute"},    {0xEA, "ecircumflex"}, {0xF8, "oslash"},    {0xE5, "aring"},
    };
    if (code == 39)
        return "quotesingle";
    if (code == 96)
        return "grave";
    auto it = latin1.find(code);
    return it == latin1.end() ? "" : it->second;
}

// AFM glyph metrics: name -> advance width, and standard code -> name.
struct Afm {
    std::string font_name;
    std::map<std::string, int> widths;
    std::map<int, std::string> by_code;
    int ascender = 0, descender = 0, cap_height = 0, x_height = 0;
    int underline_position = -100, underline_thickness = 50;
    float italic_angle = 0;
    float bbox[4] = {0, 0, 0, 0};
    bool fixed = false;
    bool ok = false;

    int width_of_name(const std::string &name) const
    {
        auto it = widths.find(name);
        return it == widths.end() ? -1 : it->second;
    }
    // Width of a WinAnsi code: by glyph name, ASCII codes by the AFM's own
    // code when the names agree.
    int winansi_width(unsigned char code) const
    {
        std::string name = winansi_glyph(code);
        if (name.empty()) {
            auto it = by_code.find(code);
            if (it == by_code.end())
                return -1;
            name = it->second;
        }
        return width_of_name(name);
    }
};

inline Afm read_afm(const std::string &path)
{
    Afm afm;
    std::string text = testutil::read_file(path);
    if (text.empty())
        return afm;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "FontName")
            words >> afm.font_name;
        else if (key == "Ascender")
            words >> afm.ascender;
        else if (key == "Descender")
            words >> afm.descender;
        else if (key == "CapHeight")
            words >> afm.cap_height;
        else if (key == "XHeight")
            words >> afm.x_height;
        else if (key == "UnderlinePosition")
            words >> afm.underline_position;
        else if (key == "UnderlineThickness")
            words >> afm.underline_thickness;
        else if (key == "ItalicAngle")
            words >> afm.italic_angle;
        else if (key == "IsFixedPitch") {
            std::string v;
            words >> v;
            afm.fixed = v == "true";
        } else if (key == "FontBBox")
            words >> afm.bbox[0] >> afm.bbox[1] >> afm.bbox[2] >> afm.bbox[3];
        else if (key == "C") {
            int code = -1, wx = 0;
            std::string name;
            words >> code;
            std::string item;
            while (words >> item) {
                if (item == "WX")
                    words >> wx;
                else if (item == "N")
                    words >> name;
            }
            if (!name.empty()) {
                afm.widths[name] = wx;
                if (code >= 0)
                    afm.by_code[code] = name;
            }
        }
    }
    afm.ok = !afm.widths.empty();
    return afm;
}

inline std::string afm_dir()
{
#ifdef FOLIVANE_SOURCE_DIR
    return std::string(FOLIVANE_SOURCE_DIR) + "/tests/writer/fixtures/afm/";
#else
    return "tests/writer/fixtures/afm/";
#endif
}

inline std::string latin1_to_utf8(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The three portions of a Type 1 font program.
struct Type1Parts {
    std::string clear, binary, trailer;
    bool ok = false;
};

// Splits a binary-eexec font (.t1: clear text up to "currentfile eexec" and
// its line end, binary portion, then the lines of zeros and cleartomark).
inline Type1Parts split_t1(const std::string &font)
{
    Type1Parts p;
    size_t eexec = font.find("currentfile eexec");
    if (eexec == std::string::npos)
        return p;
    size_t body = eexec + 17;
    while (body < font.size() && (font[body] == '\r' || font[body] == '\n' || font[body] == ' ' || font[body] == '\t'))
        ++body;
    // The trailer begins with the first of its lines of 64 zeros.
    size_t zeros = font.find(std::string(64, '0'), body);
    if (zeros == std::string::npos)
        return p;
    p.clear = font.substr(0, body);
    p.binary = font.substr(body, zeros - body);
    p.trailer = font.substr(zeros);
    p.ok = !p.binary.empty();
    return p;
}

// A PFB file of the parts; binary_segments > 1 splits the binary portion.
inline std::string make_pfb(const Type1Parts &p, int binary_segments = 1)
{
    auto segment = [](int type, const std::string &data) {
        std::string s;
        s += static_cast<char>(0x80);
        s += static_cast<char>(type);
        uint32_t n = static_cast<uint32_t>(data.size());
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>((n >> (8 * i)) & 0xFF);
        return s + data;
    };
    std::string out = segment(1, p.clear);
    size_t piece = (p.binary.size() + binary_segments - 1) / binary_segments;
    for (size_t at = 0; at < p.binary.size(); at += piece)
        out += segment(2, p.binary.substr(at, piece));
    out += segment(1, p.trailer);
    out += std::string("\x80\x03", 2);
    return out;
}

// The text with every line end (CR LF, CR or LF) replaced by line_end.
inline std::string with_line_ends(const std::string &text, const std::string &line_end)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += line_end;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A PFA file of the parts: the binary portion as hexadecimal lines of
// digits_per_line digits (an odd count splits pairs across lines); every
// line ends with line_end.
inline std::string make_pfa(const Type1Parts &p, bool lower_case = false, const std::string &line_end = "\n",
                            int digits_per_line = 64)
{
    const char *digits = lower_case ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string out = with_line_ends(p.clear, line_end);
    int column = 0;
    auto put = [&](char c) {
        out += c;
        if (++column == digits_per_line) {
            out += line_end;
            column = 0;
        }
    };
    for (unsigned char c : p.binary) {
        put(digits[c >> 4]);
        put(digits[c & 15]);
    }
    if (column)
        out += line_end;
    return out + with_line_ends(p.trailer, line_end);
}

// CR LF and lone CR as LF: how a PFA reader passes text lines on.
inline std::string lf_lines(const std::string &text) { return with_line_ends(text, "\n"); }

// A gray-level image rendered by mutool ("P5" PGM).
struct Gray {
    int width = 0, height = 0;
    std::string pixels;
    int at(int x, int y) const { return static_cast<unsigned char>(pixels[static_cast<size_t>(y) * width + x]); }
};

inline Gray render(const std::string &pdf, const testutil::TempDir &dir, const std::string &name, int dpi = 72)
{
    Gray g;
    std::string out = dir.file(name + ".pgm");
    testutil::run("mutool draw -q -F pgm -r " + std::to_string(dpi) + " -o " + testutil::quote(out) + " " +
                  testutil::quote(pdf) + " 1");
    std::string data = testutil::read_file(out);
    if (data.size() < 15 || data.compare(0, 2, "P5") != 0)
        return g;
    std::istringstream in(data);
    std::string magic;
    int maxval = 0;
    in >> magic >> g.width >> g.height >> maxval;
    in.get();
    g.pixels = data.substr(static_cast<size_t>(in.tellg()));
    if (g.pixels.size() < static_cast<size_t>(g.width) * g.height)
        g.width = g.height = 0;
    return g;
}

inline int dark_pixels(const Gray &g, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1 && y < g.height; ++y)
        for (int x = x0; x < x1 && x < g.width; ++x)
            if (g.at(x, y) < 128)
                ++n;
    return n;
}

}  // namespace fonttest

// Helpers of the image kit and image engine tests: test pictures, a BMP
// writer of the tests' own, and the independent decoders (Pillow through
// pil_probe.py, ImageMagick's identify, tiffinfo).
#pragma once

#include <stdint.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace imgtest {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// A picture as plain RGB rows, top-down.
struct Picture {
    long w = 0, h = 0;
    std::vector<uint8_t> rgb;
    Rgb at(long x, long y) const
    {
        const uint8_t *p = rgb.data() + (size_t(y) * w + x) * 3;
        return Rgb {p[0], p[1], p[2]};
    }
};

inline Picture make_picture(long w, long h, const std::function<Rgb(long, long)> &fn)
{
    Picture p;
    p.w = w, p.h = h;
    p.rgb.resize(size_t(w) * h * 3);
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++) {
            Rgb c = fn(x, y);
            uint8_t *d = p.rgb.data() + (size_t(y) * w + x) * 3;
            d[0] = c.r, d[1] = c.g, d[2] = c.b;
        }
    return p;
}

// Eight flat colour bars (a few colours, so palettes are exact) with a
// black frame marking the top-left corner.
inline Rgb bars(long x, long y, long w, long)
{
    static const Rgb colors[8] = {{255, 255, 255}, {255, 0, 0}, {0, 160, 0},   {0, 0, 255},
                                  {255, 255, 0},   {0, 0, 0},   {128, 64, 32}, {200, 200, 200}};
    if (x < 3 && y < 3)
        return Rgb {0, 0, 0};
    return colors[(x * 8 / w) % 8 ^ (y < 4 ? 1 : 0)];
}

inline Picture bars_picture(long w, long h)
{
    return make_picture(w, h, [&](long x, long y) { return bars(x, y, w, h); });
}

// A smooth picture with many colours (for the lossy codecs and quantizers).
inline Picture gradient_picture(long w, long h)
{
    return make_picture(w, h, [&](long x, long y) {
        return Rgb {uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), uint8_t(((x + y) * 255) / (w + h - 2))};
    });
}

inline void put16(std::string &s, uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void put32(std::string &s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A 24-bit bottom-up BMP as the interpreter writes them.
inline std::string bmp24_bytes(const Picture &p, long dpi = 150)
{
    size_t stride = (size_t(p.w) * 3 + 3) & ~size_t(3);
    std::string s = "BM";
    put32(s, uint32_t(54 + stride * p.h));
    put32(s, 0);
    put32(s, 54);
    put32(s, 40);
    put32(s, uint32_t(p.w));
    put32(s, uint32_t(p.h));
    put16(s, 1);
    put16(s, 24);
    put32(s, 0);
    put32(s, uint32_t(stride * p.h));
    uint32_t ppm = uint32_t(dpi * 10000 / 254);
    put32(s, ppm);
    put32(s, ppm);
    put32(s, 0);
    put32(s, 0);
    for (long y = p.h - 1; y >= 0; y--) {
        std::string row;
        for (long x = 0; x < p.w; x++) {
            Rgb c = p.at(x, y);
            row += char(c.b), row += char(c.g), row += char(c.r);
        }
        row.resize(stride, '\0');
        s += row;
    }
    return s;
}

inline void write_bmp24(const std::filesystem::path &path, const Picture &p, long dpi = 150)
{
    testutil::write_file(path, bmp24_bytes(p, dpi));
}

// What Pillow found in a file.
struct Probe {
    bool ok = false;
    std::string output;
    std::map<std::string, std::string> fields;
    Picture pixels;  // RGB of the page read
    std::string get(const std::string &k) const
    {
        auto it = fields.find(k);
        return it == fields.end() ? std::string() : it->second;
    }
};

inline Probe pil_probe(const std::filesystem::path &file, bool with_pixels = true, int page = 0)
{
    Probe pr;
    std::filesystem::path raw = file;
    raw += ".rgb";
    std::string script = std::string(FOLIVANE_SOURCE_DIR) + "/tests/imagekit/pil_probe.py";
    testutil::CommandResult r = testutil::run(
        std::string(testutil::python()) + " " + testutil::quote(script) + " " + testutil::quote(file.string()) + " " +
        (with_pixels ? testutil::quote(raw.string()) : "-") + " " + std::to_string(page));
    pr.output = r.output;
    if (r.exit_code != 0)
        return pr;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        size_t sp = line.find(' ');
        if (sp != std::string::npos)
            pr.fields[line.substr(0, sp)] = line.substr(sp + 1);
    }
    std::istringstream sz(pr.get("size"));
    sz >> pr.pixels.w >> pr.pixels.h;
    if (with_pixels) {
        std::string bytes = testutil::read_file(raw);
        std::filesystem::remove(raw);
        pr.pixels.rgb.assign(bytes.begin(), bytes.end());
        if (pr.pixels.rgb.size() != size_t(pr.pixels.w) * pr.pixels.h * 3)
            return pr;
    }
    pr.ok = true;
    return pr;
}

// Largest difference of one channel between two pictures of the same size
// (-1 when the sizes differ).
inline int max_diff(const Picture &a, const Picture &b)
{
    if (a.w != b.w || a.h != b.h || a.rgb.size() != b.rgb.size())
        return -1;
    int m = 0;
    for (size_t i = 0; i < a.rgb.size(); i++)
        m = std::max(m, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
    return m;
}

// Mean absolute difference per channel.
inline double mean_diff(const Picture &a, const Picture &b)
{
    if (a.w != b.w || a.h != b.h || a.rgb.size() != b.rgb.size() || a.rgb.empty())
        return 1e9;
    double s = 0;
    for (size_t i = 0; i < a.rgb.size(); i++)
        s += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return s / double(a.rgb.size());
}

// ImageMagick's identify with a format string ("" when it failed).
inline std::string identify(const std::filesystem::path &file, const std::string &format)
{
    testutil::CommandResult r =
        testutil::run("/usr/bin/identify -format " + testutil::quote(format) + " " + testutil::quote(file.string()));
    return r.exit_code == 0 ? r.output : std::string();
}

// tiffinfo's report of a file (all directories).
inline std::string tiffinfo(const std::filesystem::path &file)
{
    return testutil::run("tiffinfo " + testutil::quote(file.string())).output;
}

inline int count_of(const std::string &text, const std::string &word)
{
    int n = 0;
    for (size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1))
        n++;
    return n;
}

}  // namespace imgtest

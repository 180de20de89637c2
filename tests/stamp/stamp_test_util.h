// Helpers of the stamp and page-item tests: one-page documents written with
// the writer, words with their boxes from pdftotext, pixels from mutool.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "api/pdf_page.h"
#include "api/document_state.h"
#include "pdfw.h"
#include "test_util.h"

namespace stamptest {

using testutil::quote;
using testutil::run;
using namespace vexil;

// Writes a document of one page (width x height, /Rotate rotation) on which draw runs.
inline bool writePage(const std::string &path, float width, float height, int rotation,
                      const std::function<void(pdfw_context *)> &draw)
{
    pdfw_context *ctx = pdfw_new_document(path.c_str(), 14);
    if (!ctx)
        return false;
    resetLayoutDefaults(ctx, 0);
    // The rotation is set after the reset, because resetting with 0 puts the rotation back to 0.
    pdfw_set_page_rotation(ctx, rotation);
    beginLayoutPage(ctx, width, height, 0);
    // draw runs while the page is open; what it returns or reports is not passed back, and the
    // result is false only when no document could be created.
    draw(ctx);
    pdfw_end_page(ctx);
    pdfw_close(ctx);
    return true;
}

inline void expectQpdfClean(const std::string &path)
{
    auto check = run("qpdf --check " + quote(path));
    // qpdf's output is shown when the check fails.
    EXPECT_EQ(check.exit_code, 0) << check.output;
}

struct Word {
    // A box in points on the displayed page, with y measured down from the top.
    double xMin, yMin, xMax, yMax;
    std::string text;
    // The page number counts the page tags met before the word, so it starts at 1.
    int page;
};

// Words with their boxes (displayed page, origin top-left) from pdftotext -bbox.
inline std::vector<Word> words(const std::string &path)
{
    std::vector<Word> out;
    auto r = run("pdftotext -bbox " + quote(path) + " -");
    std::regex pageRe("<page ");
    std::regex wordRe(
        "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
    int page = 0;
    std::string &text = r.output;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nextPage = text.find("<page ", pos);
        size_t nextWord = text.find("<word ", pos);
        // Stops at the last word; page tags after it no longer matter.
        if (nextWord == std::string::npos)
            break;
        // A page tag before the next word starts a new page; the scan moves past it and looks
        // again.
        if (nextPage != std::string::npos && nextPage < nextWord) {
            ++page;
            pos = nextPage + 6;
            continue;
        }
        size_t end = text.find("</word>", nextWord);
        if (end == std::string::npos)
            break;
        // The 7 added characters keep the closing tag, which the word pattern needs to match.
        std::string one = text.substr(nextWord, end + 7 - nextWord);
        std::smatch m;
        // An element that does not match the pattern is skipped rather than stopping the scan.
        if (std::regex_match(one, m, wordRe))
            out.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5], page});
        pos = end + 7;
    }
    return out;
}

// A page rendered at 72 dpi as RGB pixels.
struct Raster {
    int width = 0, height = 0;
    // Rows from top to bottom, three bytes per pixel.
    std::vector<unsigned char> rgb;
    bool ok() const { return width > 0 && height > 0; }
    // Does no clipping: x and y must lie inside the raster; count and inked clip their rectangles
    // before calling it.
    const unsigned char *at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    // Pixels within the rectangle whose colour is within tolerance of (r, g, b).
    int count(int x0, int y0, int x1, int y1, int r, int g, int b, int tolerance = 40) const
    {
        int n = 0;
        // The rectangle is clipped to the raster, and x1 and y1 are exclusive, so (x, y, x + 1, y
        // + 1) covers one pixel.
        for (int y = y0 < 0 ? 0 : y0; y < y1 && y < height; ++y)
            for (int x = x0 < 0 ? 0 : x0; x < x1 && x < width; ++x) {
                const unsigned char *p = at(x, y);
                if (abs(p[0] - r) <= tolerance && abs(p[1] - g) <= tolerance && abs(p[2] - b) <= tolerance)
                    ++n;
            }
        return n;
    }
    // Pixels that are not near white.
    int inked(int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0 < 0 ? 0 : y0; y < y1 && y < height; ++y)
            for (int x = x0 < 0 ? 0 : x0; x < x1 && x < width; ++x) {
                const unsigned char *p = at(x, y);
                // A pixel counts as ink when any channel is below 200.
                if (p[0] < 200 || p[1] < 200 || p[2] < 200)
                    ++n;
            }
        return n;
    }
};

inline Raster render(const std::string &pdf, int page = 1)
{
    Raster raster;
    std::string ppm = pdf + ".ppm";
    // A failed render returns the empty raster, whose ok() is false.
    auto r = run("mutool draw -q -r 72 -c rgb -o " + quote(ppm) + " " + quote(pdf) + " " + std::to_string(page));
    if (r.exit_code != 0)
        return raster;
    std::string data = testutil::read_file(ppm);
    // P6 header: magic, width, height, maximum, one whitespace byte.
    size_t pos = 0;
    std::vector<long> fields;
    if (data.compare(0, 2, "P6") != 0)
        return raster;
    pos = 2;
    // Reads width, height and maximum, skipping whitespace and comment lines between them.
    while (fields.size() < 3 && pos < data.size()) {
        while (pos < data.size() && isspace(static_cast<unsigned char>(data[pos])))
            ++pos;
        if (pos < data.size() && data[pos] == '#') {
            while (pos < data.size() && data[pos] != '\n')
                ++pos;
            continue;
        }
        size_t start = pos;
        while (pos < data.size() && isdigit(static_cast<unsigned char>(data[pos])))
            ++pos;
        fields.push_back(std::stol(data.substr(start, pos - start)));
    }
    // Skips the single whitespace byte that ends the header before the samples.
    ++pos;
    // The samples are read as one byte per channel; a file too short for width × height × 3 bytes
    // yields the empty raster.
    if (fields.size() < 3 || data.size() < pos + static_cast<size_t>(fields[0] * fields[1] * 3))
        return raster;
    raster.width = static_cast<int>(fields[0]);
    raster.height = static_cast<int>(fields[1]);
    raster.rgb.assign(data.begin() + static_cast<long>(pos),
                      data.begin() + static_cast<long>(pos) + fields[0] * fields[1] * 3);
    return raster;
}

inline bool haveTools()
{
    // All three tools are needed; the tests that use them skip when any is missing.
    return testutil::have_tool("pdftotext") && testutil::have_tool("mutool") && testutil::have_tool("qpdf");
}

}  // namespace stamptest

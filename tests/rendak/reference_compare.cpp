/*
 * Reads page bitmaps written by rendak (24-bit BMP) and by `mutool draw` (binary PPM) into
 * top-down RGB rasters, and scores a pair by the share of pixels whose 3x3 box sums differ by more
 * than a threshold. compare_with_reference runs the reference first, then rendak in process, into
 * the same folder, and reads each side's numbered files from 1 up. Before it scores a page, it
 * checks that the reference could read the file, that rendak succeeded, that rendak wrote a bitmap
 * for every reference page and no extra one, and that the sizes agree. Any failed check sets
 * problem and leaves pages empty.
 */
#include "reference_compare.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "rendak_test_util.h"

namespace rendak_test {

namespace {

// Little-endian 32-bit read with no bounds check, so the caller must make sure that bytes at..at+3
// exist.
uint32_t le32(const std::string &d, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) |
        static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 8 |
        static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 16 |
        static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24;
}

// Sums of the 3x3 neighbourhood of every sample (edges repeated).
std::vector<int> box_sums(const Raster &r, int w, int h)
{
    // Separable box filter. The first pass stores horizontal 3-sums in rows, and the second adds
    // three of those vertically, so each output is the sum of 9 samples (0..2295). Clamping
    // repeats edge samples: at x=0 the horizontal sum is p[0]+p[0]+p[1].
    std::vector<int> rows(static_cast<size_t>(w) * h * 3), out(rows.size());
    auto at = [&](int x, int y, int c) {
        // Indexes with the raster's own width rather than w, so a raster wider than the common
        // area is still read in its own row layout.
        return static_cast<int>(r.rgb[(static_cast<size_t>(y) * r.width + x) * 3 + c]);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                rows[(static_cast<size_t>(y) * w + x) * 3 + c] =
                    at(std::max(x - 1, 0), y, c) + at(x, y, c) + at(std::min(x + 1, w - 1), y, c);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                auto row = [&](int yy) { return rows[(static_cast<size_t>(yy) * w + x) * 3 + c]; };
                out[(static_cast<size_t>(y) * w + x) * 3 + c] =
                    row(std::max(y - 1, 0)) + row(y) + row(std::min(y + 1, h - 1));
            }
    return out;
}

}  // namespace

bool read_bmp24(const std::string &path, Raster &out)
{
    const std::string d = read_file(path);
    // 54 bytes is enough for every header field read below, the last of which (bits per pixel)
    // ends at byte 32.
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M')
        return false;
    const uint32_t offset = le32(d, 10);
    const int w = static_cast<int>(le32(d, 18));
    const int h = static_cast<int>(le32(d, 22));
    // Only the low 16 bits at offset 28 hold the bit count, and only 24 is accepted. The 20000
    // bound keeps w*h*3 well inside size_t arithmetic.
    if (w <= 0 || h <= 0 || w > 20000 || h > 20000 || (le32(d, 28) & 0xFFFF) != 24)
        return false;
    // BMP rows are padded to a multiple of 4 bytes: w=5 gives 15 bytes of pixels and a stride of
    // 16.
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
    // The offset is checked first so that the subtraction after it cannot wrap around.
    if (offset > d.size() || d.size() - offset < stride * h)
        return false;
    out.width = w;
    out.height = h;
    out.rgb.assign(static_cast<size_t>(w) * h * 3, 0);
    for (int y = 0; y < h; ++y) {
        // Rows are stored bottom-up, so output row y comes from file row h-1-y.
        const char *row = d.data() + offset + stride * (h - 1 - y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)  // stored as B, G, R
                out.rgb[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(row[x * 3 + 2 - c]);
    }
    return true;
}

bool read_ppm(const std::string &path, Raster &out)
{
    const std::string d = read_file(path);
    size_t pos = 0;
    // Skips whitespace and '#' comments up to the end of their line, then returns the next run of
    // non-space characters. At the end of the data it returns an empty string, which atoi turns
    // into 0 and the checks below reject.
    auto token = [&]() {
        while (pos < d.size()) {
            if (d[pos] == '#') {
                while (pos < d.size() && d[pos] != '\n')
                    ++pos;
            } else if (std::isspace(static_cast<unsigned char>(d[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
        size_t start = pos;
        while (pos < d.size() && !std::isspace(static_cast<unsigned char>(d[pos])))
            ++pos;
        return d.substr(start, pos - start);
    };
    if (token() != "P6")
        return false;
    const int w = std::atoi(token().c_str());
    const int h = std::atoi(token().c_str());
    const int maxval = std::atoi(token().c_str());
    ++pos;  // the single blank after the header
    // As for the BMP, pos is compared with the size before the subtraction, so the remainder
    // cannot wrap.
    if (w <= 0 || h <= 0 || w > 20000 || h > 20000 || maxval != 255 || pos > d.size() ||
        d.size() - pos < static_cast<size_t>(w) * h * 3)
        return false;
    out.width = w;
    out.height = h;
    // PPM pixels are already top-down RGB, so they are copied as they are; any bytes after w*h*3
    // are ignored.
    out.rgb.assign(d.begin() + static_cast<std::ptrdiff_t>(pos),
                   d.begin() + static_cast<std::ptrdiff_t>(pos + static_cast<size_t>(w) * h * 3));
    return true;
}

double differing_percent(const Raster &a, const Raster &b, int threshold)
{
    // Only the top-left area shared by both rasters is compared, since compare_with_reference
    // accepts sizes that differ by one pixel.
    const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
    if (w <= 0 || h <= 0)
        return 100.0;
    const std::vector<int> sa = box_sums(a, w, h), sb = box_sums(b, w, h);
    size_t differing = 0;
    for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p) {
        for (int c = 0; c < 3; ++c) {
            // A box sum is nine times the local mean, so the threshold is scaled by 9: 48 becomes
            // 432. One pixel off by 100 moves a sum by at most 400 (it is counted four times at a
            // corner), so it never counts.
            if (std::abs(sa[p * 3 + c] - sb[p * 3 + c]) > threshold * 9) {
                // A pixel counts once, however many of its channels differ.
                ++differing;
                break;
            }
        }
    }
    return 100.0 * static_cast<double>(differing) / (static_cast<double>(w) * h);
}

double ReferenceComparison::worst() const
{
    // Starting at 0 makes an empty pages vector report 0.
    double m = 0;
    for (double p : pages)
        m = std::max(m, p);
    return m;
}

ReferenceComparison compare_with_reference(const std::string &xps, const std::string &folder, int dpi)
{
    ReferenceComparison result;
    const std::string res = std::to_string(dpi);
    // mutool replaces %d with the page number, so the loop reads ref1.ppm, ref2.ppm and so on
    // until the first file that cannot be read. It reads nothing if mutool failed.
    CommandResult ref = run_command({"mutool", "draw", "-q", "-r", res, "-o", folder + "/ref%d.ppm", xps});
    std::vector<Raster> expected;
    for (int i = 1; ref.status == 0; ++i) {
        Raster r;
        if (!read_ppm(folder + "/ref" + std::to_string(i) + ".ppm", r))
            break;
        expected.push_back(std::move(r));
    }
    result.reference_read = ref.status == 0 && !expected.empty();
    // rendak runs in the same process through convert, writing rendak1.bmp, rendak2.bmp, ... at
    // the same resolution.
    result.rendak_status = convert({"-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=bmp16m", "-r" + res,
                                    "-sOutputFile=" + folder + "/rendak%d.bmp", xps});
    if (!result.reference_read || result.rendak_status != 0) {
        result.problem = result.reference_read ? "rendak failed" : "the reference cannot read the file";
        return result;
    }
    std::vector<double> pages;
    for (size_t i = 0; i < expected.size(); ++i) {
        Raster got;
        if (!read_bmp24(folder + "/rendak" + std::to_string(i + 1) + ".bmp", got)) {
            result.problem = "rendak wrote no bitmap for page " + std::to_string(i + 1);
            return result;
        }
        // A difference of one pixel in either dimension is tolerated, since the two programs may
        // round the page size at this dpi differently.
        if (std::abs(got.width - expected[i].width) > 1 || std::abs(got.height - expected[i].height) > 1) {
            result.problem = "page " + std::to_string(i + 1) + " is " + std::to_string(got.width) + "x" +
                std::to_string(got.height) + " pixels, the reference's " + std::to_string(expected[i].width) + "x" +
                std::to_string(expected[i].height);
            return result;
        }
        pages.push_back(differing_percent(got, expected[i]));
    }
    // Fewer pages would already have failed at the read above. A file one past the reference's
    // count means rendak drew more.
    if (file_exists(folder + "/rendak" + std::to_string(expected.size() + 1) + ".bmp")) {
        result.problem = "rendak drew more pages than the reference";
        return result;
    }
    // pages is filled only once every page has passed, so a non-empty pages means problem is
    // empty.
    result.pages = pages;
    return result;
}

std::vector<Raster> mutool_pages(const std::string &file, const std::string &prefix, int dpi)
{
    std::vector<Raster> out;
    const CommandResult r =
        run_command({"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o", prefix + "%d.ppm", file});
    for (int i = 1; r.status == 0; ++i) {
        Raster p;
        if (!read_ppm(prefix + std::to_string(i) + ".ppm", p))
            break;
        out.push_back(std::move(p));
    }
    return out;
}

std::string format_pages(const std::vector<double> &pages)
{
    std::string s;
    char buf[32];
    for (double p : pages) {
        // Two decimals separated by single spaces: {1.234, 0.04} gives "1.23 0.04".
        std::snprintf(buf, sizeof buf, "%s%.2f", s.empty() ? "" : " ", p);
        s += buf;
    }
    return s;
}

}  // namespace rendak_test

// Image files whose samples are easy to misread: an RGB TIFF with a fourth
// sample that is not declared as alpha (its colours are taken as they
// stand), and PNG files whose zlib header declares a smaller window than
// their data use.  The files are made here; the written XObjects are taken
// out with pdfimages and compared sample by sample (Pillow).

#include <gtest/gtest.h>

#include <stdint.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pdfw_document.h"
#include "pdfw_images.h"
#include "report_log.h"
#include "test_util.h"

namespace {

using testutil::Report;

bool have_checkers()
{
    return testutil::have_tool("pdfimages") && testutil::have_tool("qpdf") &&
        testutil::run_python("import PIL").exit_code == 0;
}

// Opens one image file in a new one-page document; the handle (or -1) and
// the reports are returned.
int place_image(const std::string &pdf, const char *type, const std::string &image, std::vector<Report> *reports)
{
    pdfw_context *ctx = pdfw_create();
    testutil::ReportLog log(ctx);
    EXPECT_EQ(pdfw_open_file(ctx, pdf.c_str()), 1);
    pdfw_begin_page(ctx, 300, 300, 0);
    int handle = pdfw_open_image_file(ctx, type, image.c_str(), "", 0);
    if (handle >= 0)
        pdfw_place_image(ctx, handle, 10, 10, 1);
    pdfw_end_page(ctx);
    pdfw_close_document(ctx);
    pdfw_free_tables(ctx);
    pdfw_delete(ctx);
    *reports = log.reports;
    return handle;
}

// The largest difference between the document's one image (taken out by
// pdfimages) and the expected RGB samples, or a message.
std::string compare_rgb(const std::string &pdf, const testutil::TempDir &dir, const std::string &rgb, int width,
                        int height)
{
    std::string raw = dir.file("expected.rgb");
    testutil::write_file(raw, rgb);
    std::string prefix = dir.file("out");
    testutil::CommandResult r = testutil::run("pdfimages -png " + testutil::quote(pdf) + " " + testutil::quote(prefix));
    if (r.exit_code != 0)
        return "pdfimages: " + r.output;
    r = testutil::run_python("import sys\nfrom PIL import Image\n"
                             "im = Image.open(sys.argv[1]).convert('RGB')\n"
                             "w, h = int(sys.argv[3]), int(sys.argv[4])\n"
                             "if im.size != (w, h):\n    print('size', im.size); sys.exit()\n"
                             "a = im.tobytes(); b = open(sys.argv[2], 'rb').read()\n"
                             "print('max', max(abs(x - y) for x, y in zip(a, b)))",
                             testutil::quote(prefix + "-000.png") + " " + testutil::quote(raw) + " " +
                                 std::to_string(width) + " " + std::to_string(height));
    return r.output;
}

// ---- TIFF -------------------------------------------------------------------------------

void le16(std::string &s, uint32_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void le32(std::string &s, uint32_t v)
{
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
}

// PackBits: literal runs of at most 128 bytes.
std::string packbits(const std::string &data, int row_bytes)
{
    std::string out;
    for (size_t row = 0; row < data.size(); row += static_cast<size_t>(row_bytes))
        for (size_t at = row; at < row + static_cast<size_t>(row_bytes);) {
            size_t n = std::min<size_t>(128, row + static_cast<size_t>(row_bytes) - at);
            out += static_cast<char>(n - 1);
            out += data.substr(at, n);
            at += n;
        }
    return out;
}

std::string deflated(const std::string &data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(data.data()),
             static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}

// A little-endian, one-strip, chunky 8-bit RGB TIFF with four samples per
// pixel; extra < 0 writes no ExtraSamples tag.
std::string rgb4_tiff(int width, int height, const std::string &pixels, int compression, int extra)
{
    std::string strip = compression == 32773 ? packbits(pixels, width * 4)
        : compression == 8                   ? deflated(pixels)
                                             : pixels;
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    std::vector<Entry> entries = {{256, 4, 1, static_cast<uint32_t>(width)},
                                  {257, 4, 1, static_cast<uint32_t>(height)},
                                  {258, 3, 4, 0 /* offset, below */},
                                  {259, 3, 1, static_cast<uint32_t>(compression)},
                                  {262, 3, 1, 2},
                                  {273, 4, 1, 0 /* offset, below */},
                                  {277, 3, 1, 4},
                                  {278, 4, 1, static_cast<uint32_t>(height)},
                                  {279, 4, 1, static_cast<uint32_t>(strip.size())},
                                  {284, 3, 1, 1}};
    if (extra >= 0)
        entries.push_back({338, 3, 1, static_cast<uint32_t>(extra)});
    uint32_t ifd_size = 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    uint32_t bits_at = 8 + ifd_size, strip_at = bits_at + 8;
    entries[2].value = bits_at;
    entries[5].value = strip_at;
    std::string out = "II";
    le16(out, 42);
    le32(out, 8);
    le16(out, static_cast<uint32_t>(entries.size()));
    for (const Entry &e : entries) {
        le16(out, e.tag);
        le16(out, e.type);
        le32(out, e.count);
        if (e.type == 3 && e.count == 1) {
            le16(out, e.value);
            le16(out, 0);
        } else {
            le32(out, e.value);
        }
    }
    le32(out, 0);
    for (int i = 0; i < 4; ++i)
        le16(out, 8);
    return out + strip;
}

}  // namespace

// A fourth sample that no tag declares as alpha (none at all, or declared
// unspecified) is dropped: the colours are the file's.  Declared associated
// alpha is divided out as before.  Copied codings that cannot drop the
// sample (Deflate) refuse the file.
TEST(ImageSamples, RgbTiffWithAFourthSample)
{
    if (!have_checkers())
        GTEST_SKIP() << "pdfimages, qpdf or Pillow missing";
    const int width = 24, height = 16;
    std::string pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int a = (x * 53 + y * 29 + 7) % 256;
            int r = (x * 37 + y * 11) % 256, g = (x * 5 + y * 71) % 256, b = (x * 97 + y * 3) % 256;
            pixels += static_cast<char>(std::min(r, a));
            pixels += static_cast<char>(std::min(g, a));
            pixels += static_cast<char>(std::min(b, a));
            pixels += static_cast<char>(a);
        }
    // The RGB as it stands, and divided by an associated alpha.
    std::string plain, divided;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        unsigned a = static_cast<unsigned char>(pixels[i + 3]);
        for (int k = 0; k < 3; ++k) {
            unsigned c = static_cast<unsigned char>(pixels[i + k]);
            plain += static_cast<char>(c);
            unsigned d = a == 0 || a == 255 ? c : (c * 255 + a / 2 >= a * 255 ? 255 : (c * 255 + a / 2) / a);
            divided += static_cast<char>(d);
        }
    }
    struct Case {
        const char *label;
        int compression;
        int extra;  // ExtraSamples value, -1 for no tag
        const std::string *expect;  // null: refused
    } cases[] = {
        {"undeclared, uncompressed", 1, -1, &plain},
        {"undeclared, PackBits", 32773, -1, &plain},
        {"declared unspecified, uncompressed", 1, 0, &plain},
        {"declared unspecified, PackBits", 32773, 0, &plain},
        {"associated alpha", 1, 1, &divided},
        {"undeclared, Deflate", 8, -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        testutil::TempDir dir;
        std::string tiff = dir.file("four.tif"), pdf = dir.file("four.pdf");
        testutil::write_file(tiff, rgb4_tiff(width, height, pixels, c.compression, c.extra));
        std::vector<Report> reports;
        int handle = place_image(pdf, "tiff", tiff, &reports);
        testutil::CommandResult check = testutil::run("qpdf --check " + testutil::quote(pdf));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        if (!c.expect) {
            EXPECT_EQ(handle, -1);
            continue;
        }
        ASSERT_GE(handle, 0);
        EXPECT_EQ(compare_rgb(pdf, dir, *c.expect, width, height), "max 0\n");
    }
}

// A PNG whose zlib header declares a window of 256 bytes while its data
// refer back a whole row (more than 256 bytes): read with the largest
// window, decoded (alpha, 16 bits) or copied alike.
TEST(ImageSamples, PngWithASmallDeclaredWindow)
{
    if (!have_checkers())
        GTEST_SKIP() << "pdfimages, qpdf or Pillow missing";
    const char kMake[] = R"PY(
import sys, zlib, struct
kind, window, path, rgb_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
w, h = 200, 12
rgb = bytearray()
for x in range(w):
    rgb += bytes(((x * 37) % 256, (x * 11 + 5) % 256, (x * 71 + 9) % 256))
if kind == 'rgb8':
    row, depth, ctype = bytes(rgb), 8, 2
elif kind == 'rgba8':
    row = bytearray()
    for x in range(w):
        row += rgb[3 * x:3 * x + 3] + bytes(((x * 13) % 256,))
    row, depth, ctype = bytes(row), 8, 6
else:
    row = b''.join(struct.pack('>H', v * 257) for v in rgb)
    depth, ctype = 16, 2
raw = b''.join(b'\0' + row for _ in range(h))
data = bytearray(zlib.compress(raw, 9))
# The header's window: CINFO = log2(window) - 8, with FCHECK made right.
cmf = ((window - 8) << 4) | 8
flg = data[1] & 0xE0
flg |= 31 - ((cmf * 256 + flg) % 31) if (cmf * 256 + flg) % 31 else 0
data[0], data[1] = cmf, flg
def chunk(t, d):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, ctype, 0, 0, 0))
png += chunk(b'IDAT', bytes(data)) + chunk(b'IEND', b'')
open(path, 'wb').write(png)
open(rgb_path, 'wb').write(bytes(rgb) * h)
)PY";
    struct Case {
        const char *kind;
        int window;  // log2 of the declared window
    } cases[] = {{"rgb8", 15}, {"rgb8", 8}, {"rgba8", 15}, {"rgba8", 8}, {"rgb16", 15}, {"rgb16", 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " window " + std::to_string(c.window));
        testutil::TempDir dir;
        std::string png = dir.file("window.png"), rgb = dir.file("window.rgb"), pdf = dir.file("window.pdf");
        testutil::CommandResult made = testutil::run_python(kMake,
                                                            std::string(c.kind) + " " + std::to_string(c.window) + " " +
                                                                testutil::quote(png) + " " + testutil::quote(rgb));
        ASSERT_EQ(made.exit_code, 0) << made.output;
        std::vector<Report> reports;
        int handle = place_image(pdf, "png", png, &reports);
        ASSERT_GE(handle, 0);
        testutil::CommandResult check = testutil::run("qpdf --check " + testutil::quote(pdf));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        EXPECT_EQ(compare_rgb(pdf, dir, testutil::read_file(rgb), 200, 12), "max 0\n");
    }
}

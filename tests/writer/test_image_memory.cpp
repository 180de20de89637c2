// Images from memory (pdfw_images.h): gray, RGB and CMYK samples of 8 bits
// and fewer, and indexed ones, with an optional alpha as the soft mask, JPEG
// bytes copied as they are, the writer's JPEG header reader over headers
// made here, and an image drawn through a device's own resources
// (pdfw_image_object).  Samples are read back by pikepdf, pages drawn by
// MuPDF, files checked by qpdf.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfw.h"
#include "pdfw_objects.h"
#include "report_log.h"
#include "test_util.h"

namespace {

using testutil::quote;
using testutil::run;

// True only when qpdf and mutool are found and the Python interpreter can import pikepdf; the
// tests that read files back skip themselves otherwise.
bool have_readers()
{
    return testutil::have_tool("qpdf") && testutil::have_tool("mutool") &&
        run(std::string(testutil::python()) + " -c 'import pikepdf'").exit_code == 0;
}

// Two lowercase digits per byte, high nibble first, the same form as Python's bytes.hex(), so
// expected strings compare directly with pikepdf's output; byte 0xA3 gives "a3".
std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The page's images as pikepdf decodes them: for each, in the order of
// their names, "W H colour space: samples in hexadecimal" and, with a soft
// mask, " smask: its samples".
std::string decoded_images(const std::string &pdf, const std::string &password = "")
{
    // Keys are sorted so that several images print in a fixed order; the password goes in as
    // argv[2], and the tests pass the empty default for unencrypted files.
    auto r = testutil::run_python("import pikepdf, sys\n"
                                  "p = pikepdf.open(sys.argv[1], password=sys.argv[2])\n"
                                  "xs = p.pages[0].Resources.XObject\n"
                                  "for k in sorted(xs.keys()):\n"
                                  "    x = xs[k]\n"
                                  "    s = '%d %d %s: %s' % (x.Width, x.Height, x.ColorSpace, x.read_bytes().hex())\n"
                                  "    if '/SMask' in x:\n"
                                  "        s += ' smask: ' + x.SMask.read_bytes().hex()\n"
                                  "    print(s)\n",
                                  quote(pdf) + " " + quote(password));
    // On a Python failure the output is prefixed, so the comparison fails and shows the error
    // text.
    return r.exit_code == 0 ? r.output : "pikepdf: " + r.output;
}

// The page drawn by MuPDF at 72 dpi, as RGB samples (width x height).
struct Drawn {
    // The whole PAM file as mutool wrote it.
    std::string pam;
    // Offset of "ENDHDR\n" in pam, or npos when the file was not written; callers check it before
    // calling at().
    size_t header = std::string::npos;
    int width = 0;
    std::string at(int x, int y_from_top) const
    {
        // Skips the 7 bytes of "ENDHDR\n", then 3 bytes per pixel, rows from the top; for x 1, y 2
        // and width 60 the pixel starts at header + 7 + 121 * 3.
        return pam.substr(header + 7 + (static_cast<size_t>(y_from_top) * width + x) * 3, 3);
    }
};

// At 72 dpi one point is one pixel, so the page width in points is the image width in pixels; the
// PAM lands beside the PDF, and -p is added only for a non-empty password.
Drawn draw(const std::string &pdf, int width, const std::string &password = "")
{
    Drawn d;
    d.width = width;
    const std::string out = pdf + ".pam";
    auto r = run("mutool draw -q -r 72 -F pam -c rgb" + (password.empty() ? "" : " -p " + quote(password)) + " -o " +
                 quote(out) + " " + quote(pdf));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    d.pam = testutil::read_file(out);
    d.header = d.pam.find("ENDHDR\n");
    return d;
}

// Samples of a width x height image of n components, rows padded to
// row_bytes with 0xEE bytes that must not be read.
std::string samples(int width, int height, int n, size_t row_bytes, unsigned seed)
{
    // Values step by 53 per sample and 37 per seed, so colour and alpha differ; seed 1 starts a
    // row-0 run at 37, 90, 143.
    std::string s;
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int i = 0; i < width * n; ++i)
            row += static_cast<char>((seed * 37 + static_cast<unsigned>(y * width * n + i) * 53) & 0xFF);
        // Pads only when row_bytes exceeds the samples, so passing the bare sample count or 0
        // gives unpadded rows.
        row.resize(row_bytes > row.size() ? row_bytes : row.size(), '\xEE');
        s += row;
    }
    return s;
}

// Keeps the first width * n bytes of each row_bytes-long row, the samples without their padding,
// which is what the writer is expected to store; for RGB with 5 pad bytes, 9 of each 14.
std::string packed(const std::string &rows, int width, int height, int n, size_t row_bytes)
{
    std::string s;
    for (int y = 0; y < height; ++y)
        s += rows.substr(static_cast<size_t>(y) * row_bytes, static_cast<size_t>(width) * n);
    return s;
}

// Gray, RGB and CMYK samples, with and without alpha, with rows packed and
// padded, in plain and encrypted documents: the decoded samples are the
// caller's, the soft mask holds the alpha, and the drawn page shows the
// samples over white as the alpha lets them.
TEST(ImageMemory, PixelsAreTheCallersSamplesDrawnWithTheirAlpha)
{
    if (!have_readers())
        GTEST_SKIP() << "qpdf, mutool or pikepdf missing";
    // One document per case: components picks the colour space, alpha adds a soft mask, and pad
    // and mode exercise strided rows and both encryption methods.
    struct Case {
        const char *label;
        int components;
        bool alpha;
        size_t pad;  // bytes after each row
        int mode;  // encryption
    } cases[] = {
        {"gray", 1, false, 0, PDFW_ENCRYPT_NONE},
        {"RGB", 3, false, 0, PDFW_ENCRYPT_NONE},
        {"CMYK", 4, false, 0, PDFW_ENCRYPT_NONE},
        {"gray with alpha", 1, true, 0, PDFW_ENCRYPT_NONE},
        {"RGB with alpha, padded rows", 3, true, 5, PDFW_ENCRYPT_NONE},
        {"CMYK with alpha", 4, true, 0, PDFW_ENCRYPT_NONE},
        {"RGB with alpha, RC4", 3, true, 0, PDFW_ENCRYPT_RC4},
        {"gray with alpha, padded rows, AES", 1, true, 3, PDFW_ENCRYPT_AES},
    };
    // A 3 x 2 image drawn at 20 points per sample fills a 60 x 40 page, one 20-point square per
    // pixel.
    const int w = 3, h = 2, scale = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        testutil::TempDir dir;
        const std::string pdf = dir.file("pixels.pdf");
        const size_t row_bytes = static_cast<size_t>(w) * c.components + c.pad;
        const std::string colour = samples(w, h, c.components, row_bytes, 1);
        // The alpha rows carry the same padding as the colour rows, so both strides are exercised
        // together.
        const std::string alpha_rows = samples(w, h, 1, w + c.pad, 2);
        testutil::ReportLog log;
        pdfw_context *ctx = pdfw_create();
        log.attach(ctx);
        ASSERT_EQ(pdfw_open_file(ctx, pdf.c_str()), 1);
        if (c.mode != PDFW_ENCRYPT_NONE)
            pdfw_set_encryption(ctx, c.mode, 4, 16, "owner", "user");
        pdfw_begin_page(ctx, w * scale, h * scale, 0);
        // A stride is passed only for padded rows; 0 is passed when the rows are tight, for colour
        // and alpha alike.
        const int image = pdfw_open_image_pixels(
            ctx, w, h, c.components, reinterpret_cast<const unsigned char *>(colour.data()), c.pad ? row_bytes : 0,
            c.alpha ? reinterpret_cast<const unsigned char *>(alpha_rows.data()) : nullptr, c.pad ? w + c.pad : 0);
        ASSERT_GE(image, 0) << log.describe();
        pdfw_place_image(ctx, image, 0, 0, scale);
        pdfw_close_image(ctx, image);
        pdfw_end_page(ctx);
        pdfw_close(ctx);
        // A valid call must leave no report at all.
        EXPECT_TRUE(log.empty()) << log.describe();

        // An encrypted file is opened with the user password both by qpdf and by pikepdf.
        const std::string password = c.mode != PDFW_ENCRYPT_NONE ? "user" : "";
        auto check = run("qpdf --check" + (password.empty() ? "" : " --password=" + password) + " " + quote(pdf));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        // Indexed by component count; only 1, 3 and 4 occur in the cases.
        const char *spaces[] = {"", "/DeviceGray", "", "/DeviceRGB", "/DeviceCMYK"};
        std::string expected =
            "3 2 " + std::string(spaces[c.components]) + ": " + hex(packed(colour, w, h, c.components, row_bytes));
        if (c.alpha)
            expected += " smask: " + hex(packed(alpha_rows, w, h, 1, w + c.pad));
        EXPECT_EQ(decoded_images(pdf, password), expected + "\n");
        if (c.components == 4)
            continue;  // CMYK is drawn through MuPDF's colour management
        const Drawn d = draw(pdf, w * scale, password);
        ASSERT_NE(d.header, std::string::npos);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Each pixel is sampled at the centre of its 20-point square, away from edges
                // where drawing may blend neighbours; image row 0 is the top row, as the PAM is.
                const std::string px = d.at(x * scale + scale / 2, y * scale + scale / 2);
                // The alpha is read with its own padded stride w + pad.
                const int a = c.alpha ? static_cast<unsigned char>(alpha_rows[y * (w + c.pad) + x]) : 255;
                for (int k = 0; k < 3; ++k) {
                    // Gray gives one sample for all three channels; RGB gives channel k.
                    const int sample = static_cast<unsigned char>(
                        colour[y * row_bytes + x * c.components + (c.components == 3 ? k : 0)]);
                    // White showing through the alpha, rounded: sample 37 with alpha 74 gives
                    // (2738 + 46155 + 127) / 255 = 192; the tolerance of 2 allows MuPDF's own
                    // rounding.
                    const int over_white = (sample * a + 255 * (255 - a) + 127) / 255;
                    EXPECT_NEAR(static_cast<unsigned char>(px[k]), over_white, 2) << "pixel " << x << "," << y;
                }
            }
    }
}

// Samples of fewer bits, gray and indexed: the stream holds the caller's
// packed rows (padding dropped), the dictionary their bits and colour space
// (an indexed one with its palette), and MuPDF draws each pixel in its
// colour, over white as the alpha lets it.
TEST(ImageMemory, PackedSamplesGrayAndIndexed)
{
    if (!have_readers())
        GTEST_SKIP() << "qpdf, mutool or pikepdf missing";
    // Sixteen RGB triples, enough for every index of 4 bits.
    const unsigned char palette[16 * 3] = {
        255, 0,   0,   0,   128, 0,   0,   0,   255, 10,  20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150,
        160, 170, 180, 190, 200, 210, 220, 230, 240, 250, 1,  2,  3,  4,  5,  6,  7,  8,  9,   11,  12,  13,  14,  15};
    struct Case {
        const char *label;
        int components, bits, colors;  // colors 0: no palette
        size_t pad;
        bool alpha;
        // The colour space as the script prints it; an indexed one ends with its highest index,
        // colours - 1.
        const char *space;
    } cases[] = {
        {"gray, 1 bit", 1, 1, 0, 0, false, "/DeviceGray"},
        {"gray, 2 bits, padded rows", 1, 2, 0, 2, false, "/DeviceGray"},
        {"gray, 4 bits, with alpha", 1, 4, 0, 0, true, "/DeviceGray"},
        {"RGB, 4 bits", 3, 4, 0, 0, false, "/DeviceRGB"},
        {"indexed, 1 bit of 2 colours", 1, 1, 2, 0, false, "/Indexed/DeviceRGB 1"},
        {"indexed, 2 bits of 3 colours, padded rows", 1, 2, 3, 1, false, "/Indexed/DeviceRGB 2"},
        {"indexed, 4 bits of 16 colours, with alpha", 1, 4, 16, 0, true, "/Indexed/DeviceRGB 15"},
        {"indexed, 8 bits of 5 colours", 1, 8, 5, 0, false, "/Indexed/DeviceRGB 4"},
    };
    // Five pixels make rows end inside a byte: 1 bit gives 5 bits in one byte, 2 bits give 10 bits
    // in two.
    const int w = 5, h = 3, scale = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const int per_pixel = c.components * c.bits;
        // Rows round up to whole bytes before the padding; RGB of 4 bits is 5 * 12 = 60 bits, 8
        // bytes.
        const size_t row_bytes = (static_cast<size_t>(w) * per_pixel + 7) / 8 + c.pad;
        // Sample values cycling through what the bits (or the palette) hold.
        const int values = c.colors ? c.colors : 1 << c.bits;
        std::vector<int> value(static_cast<size_t>(w) * h * c.components);
        // Every byte starts as 0xEE so padding stays marked; the sample bytes are zeroed below so
        // the bit ORs start clean.
        std::string rows(row_bytes * h, '\xEE');
        for (int y = 0; y < h; ++y) {
            for (size_t b = 0; b < row_bytes - c.pad; ++b)
                rows[y * row_bytes + b] = 0;
            for (int i = 0; i < w * c.components; ++i) {
                // Row 1, sample 2 of 2-bit gray gives (7 + 6) % 4 = 1.
                const int v = (y * 7 + i * 3) % values;
                value[static_cast<size_t>(y) * w * c.components + i] = v;
                // Samples pack high bit first: with 2 bits, sample 1 sits at bit 2 and is shifted
                // by 8 - 2 - 2 = 4 into bits 5 and 4 of byte 0; trailing bits of a row's last byte
                // stay 0.
                const size_t bit = static_cast<size_t>(i) * c.bits;
                rows[y * row_bytes + bit / 8] =
                    static_cast<char>(rows[y * row_bytes + bit / 8] | v << (8 - c.bits - bit % 8));
            }
        }
        // Alpha rows are unpadded, so its stride argument is 0.
        const std::string alpha_rows = samples(w, h, 1, w, 2);
        testutil::TempDir dir;
        const std::string pdf = dir.file("packed.pdf");
        testutil::ReportLog log;
        pdfw_context *ctx = pdfw_create();
        log.attach(ctx);
        ASSERT_EQ(pdfw_open_file(ctx, pdf.c_str()), 1);
        pdfw_begin_page(ctx, w * scale, h * scale, 0);
        const int image =
            pdfw_open_image_packed(ctx, w, h, c.components, c.bits, c.colors ? palette : nullptr, c.colors,
                                   reinterpret_cast<const unsigned char *>(rows.data()), c.pad ? row_bytes : 0,
                                   c.alpha ? reinterpret_cast<const unsigned char *>(alpha_rows.data()) : nullptr, 0);
        ASSERT_GE(image, 0) << log.describe();
        pdfw_place_image(ctx, image, 0, 0, scale);
        pdfw_close_image(ctx, image);
        pdfw_end_page(ctx);
        pdfw_close(ctx);
        EXPECT_TRUE(log.empty()) << log.describe();

        auto check = run("qpdf --check " + quote(pdf));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        // Only one image exists, so the first key is it; an indexed space is an array, flattened
        // to base and highest index to match the case's string.
        auto r = testutil::run_python("import pikepdf, sys\n"
                                      "p = pikepdf.open(sys.argv[1])\n"
                                      "xs = p.pages[0].Resources.XObject\n"
                                      "x = xs[list(xs.keys())[0]]\n"
                                      "cs = x.ColorSpace\n"
                                      "if isinstance(cs, pikepdf.Array):\n"
                                      "    cs = '%s%s %d' % (cs[0], cs[1], cs[2])\n"
                                      "print(x.BitsPerComponent, cs, x.read_bytes().hex())\n",
                                      quote(pdf));
        // Each row keeps its sample bytes, zero tail bits included, and loses only its padding.
        EXPECT_EQ(r.output,
                  std::to_string(c.bits) + " " + c.space + " " +
                      hex(packed(rows, static_cast<int>(row_bytes - c.pad), h, 1, row_bytes)) + "\n");
        const Drawn d = draw(pdf, w * scale);
        ASSERT_NE(d.header, std::string::npos);
        // The largest sample value; gray scales to 0..255, so 2 of 2 bits is 2 * 255 / 3 = 170.
        const int top = (1 << c.bits) - 1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::string px = d.at(x * scale + scale / 2, y * scale + scale / 2);
                const int a = c.alpha ? static_cast<unsigned char>(alpha_rows[y * w + x]) : 255;
                for (int k = 0; k < 3; ++k) {
                    // Index of the pixel's first component in value.
                    const size_t at = (static_cast<size_t>(y) * w + x) * c.components;
                    // An indexed pixel takes its palette triple; RGB of 4 bits takes component k,
                    // gray component 0.
                    const int sample =
                        c.colors ? palette[value[at] * 3 + k] : value[at + (c.components == 3 ? k : 0)] * 255 / top;
                    const int over_white = (sample * a + 255 * (255 - a) + 127) / 255;
                    EXPECT_NEAR(static_cast<unsigned char>(px[k]), over_white, 2) << "pixel " << x << "," << y;
                }
            }
    }
}

// A soft mask needs PDF 1.4: a 1.3 document with one is raised to 1.4; one
// without stays 1.3.
TEST(ImageMemory, SoftMaskRaisesTheVersion)
{
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "with alpha" : "without");
        testutil::TempDir dir;
        const std::string pdf = dir.file("v13.pdf");
        // The version is given in tenths, 13 for 1.3, as the header check below shows.
        pdfw_context *ctx = pdfw_new_document(pdf.c_str(), 13);
        ASSERT_NE(ctx, nullptr);
        // The same four bytes serve as the alpha when one is wanted.
        const unsigned char gray[4] = {0, 80, 160, 240};
        pdfw_begin_page(ctx, 100, 100, 0);
        // Only opening the image with alpha is expected to raise the version; it is not placed.
        ASSERT_GE(pdfw_open_image_pixels(ctx, 2, 2, 1, gray, 0, alpha ? gray : nullptr, 0), 0);
        pdfw_end_page(ctx);
        pdfw_close(ctx);
        // The header's first 8 bytes hold the version line.
        EXPECT_EQ(testutil::read_file(pdf).substr(0, 8), alpha ? "%PDF-1.4" : "%PDF-1.3");
    }
}

// Faults of the call: reported, -1, and nothing written.
TEST(ImageMemory, FaultsAreReportedAndWriteNothing)
{
    // Zeroed bytes long enough for the samples of every case but the over-wide one, whose width is
    // what is meant to be refused.
    const unsigned char bytes[64] = {0};
    struct Case {
        const char *label;
        int width, height, components;
        const unsigned char *samples;
        size_t row_bytes;
        const unsigned char *alpha;
        size_t alpha_row_bytes;
        int bits;  // pdfw_open_image_packed's; 8 without a palette: pdfw_open_image_pixels's too
        const unsigned char *palette;
        int colors;
    } cases[] = {
        {"no samples", 2, 2, 1, nullptr, 0, nullptr, 0, 8, nullptr, 0},
        {"two components", 2, 2, 2, bytes, 0, nullptr, 0, 8, nullptr, 0},
        {"no width", 0, 2, 1, bytes, 0, nullptr, 0, 8, nullptr, 0},
        {"negative height", 2, -1, 1, bytes, 0, nullptr, 0, 8, nullptr, 0},
        {"rows shorter than their samples", 4, 2, 3, bytes, 11, nullptr, 0, 8, nullptr, 0},
        {"alpha rows shorter than a row", 4, 2, 1, bytes, 0, bytes, 3, 8, nullptr, 0},
        {"wider than the writer takes", 2000000, 1, 1, bytes, 0, nullptr, 0, 8, nullptr, 0},
        {"three bits", 2, 2, 1, bytes, 0, nullptr, 0, 3, nullptr, 0},
        {"no bits", 2, 2, 1, bytes, 0, nullptr, 0, 0, nullptr, 0},
        {"packed rows shorter than their samples", 9, 2, 1, bytes, 1, nullptr, 0, 1, nullptr, 0},
        {"a palette of no colours", 2, 2, 1, bytes, 0, nullptr, 0, 8, bytes, 0},
        {"a palette of more colours than the bits index", 2, 2, 1, bytes, 0, nullptr, 0, 2, bytes, 5},
        {"a palette of RGB samples", 2, 2, 3, bytes, 0, nullptr, 0, 8, bytes, 2},
    };
    for (const Case &c : cases)
        for (bool packed_call : {false, true}) {
            // The pixels call only takes 8-bit samples without a palette, so the other cases run
            // packed alone.
            if (!packed_call && (c.bits != 8 || c.palette))
                continue;
            SCOPED_TRACE(std::string(c.label) + (packed_call ? ", packed" : ""));
            testutil::ReportLog log;
            pdfw_context *ctx = pdfw_create();
            log.attach(ctx);
            // Opened with no file name, the document's bytes are measured through pdfw_output_data
            // before and after the refused call.
            ASSERT_EQ(pdfw_open_file(ctx, nullptr), 1);
            size_t before = 0;
            pdfw_output_data(ctx, &before);
            EXPECT_EQ(packed_call ? pdfw_open_image_packed(ctx, c.width, c.height, c.components, c.bits, c.palette,
                                                           c.colors, c.samples, c.row_bytes, c.alpha, c.alpha_row_bytes)
                                  : pdfw_open_image_pixels(ctx, c.width, c.height, c.components, c.samples, c.row_bytes,
                                                           c.alpha, c.alpha_row_bytes),
                      -1);
            // Exactly one argument report per refused call.
            EXPECT_EQ(log.count(PDFW_REPORT_ARGUMENT), 1) << log.describe();
            size_t after = 0;
            pdfw_output_data(ctx, &after);
            EXPECT_EQ(after, before);
            // The context is discarded without writing the document out.
            pdfw_free_tables(ctx);
            pdfw_delete(ctx);
        }
    // No document: reported, and nothing to write into.
    testutil::ReportLog log;
    // A context never given a document.
    pdfw_context *ctx = pdfw_create();
    log.attach(ctx);
    EXPECT_EQ(pdfw_open_image_pixels(ctx, 2, 2, 1, bytes, 0, nullptr, 0), -1);
    EXPECT_EQ(pdfw_open_image_jpeg(ctx, bytes, sizeof bytes), -1);
    EXPECT_FALSE(log.empty());
    // A handle with no image has object number 0.
    EXPECT_EQ(pdfw_image_object(ctx, 0), 0);
    pdfw_delete(ctx);
}

// ---- JPEG headers made here ----------------------------------------------------------

std::string be16(unsigned v) { return std::string(1, static_cast<char>(v >> 8)) + static_cast<char>(v & 0xFF); }

std::string segment(unsigned marker, const std::string &payload)
{
    // The marker byte follows 0xFF, and the length counts its own two bytes but not the marker: a
    // 14-byte payload gets length 16.
    return std::string("\xFF") + static_cast<char>(marker) + be16(static_cast<unsigned>(payload.size() + 2)) + payload;
}

std::string frame(unsigned marker, int precision, unsigned height, unsigned width, int components)
{
    // A frame header: precision, then height before width, then the component count, each
    // component with id i + 1, sampling factors 0x11 and table 0; three components give a 15-byte
    // payload.
    std::string p =
        std::string(1, static_cast<char>(precision)) + be16(height) + be16(width) + static_cast<char>(components);
    for (int i = 0; i < components; ++i)
        p += std::string(1, static_cast<char>(i + 1)) + "\x11" + std::string(1, '\0');
    return segment(marker, p);
}

std::string jfif(int units, unsigned x, unsigned y)
{
    // An APP0 JFIF segment: identifier, version 1.2, units, x and y density, and a zero thumbnail
    // size.
    return segment(
        0xE0, std::string("JFIF\0\x01\x02", 7) + static_cast<char>(units) + be16(x) + be16(y) + std::string(2, '\0'));
}

// Photoshop image resources: another resource (with a name of odd length)
// before the resolution resource of x and y dots per inch (16.16).
std::string photoshop(double x, double y)
{
    auto fixed = [](double v) {
        // 16.16 fixed point: 150.5 is whole 150 and fraction 32768.
        unsigned whole = static_cast<unsigned>(v), fraction = static_cast<unsigned>((v - whole) * 65536);
        return be16(whole) + be16(fraction);
    };
    // A Pascal name of 3 bytes makes 4 with its length byte, already even; the 3 data bytes take
    // one pad byte to an even size.
    std::string other = std::string("8BIM") + be16(0x0404) +
        std::string("\x03"
                    "abc",
                    4) +
        std::string("\0\0\0\x03", 4) + "xyz" + std::string(1, '\0');
    // An empty name of two zero bytes, then 16 data bytes: each resolution in fixed point followed
    // by two 16-bit fields.
    std::string resolution = std::string("8BIM") + be16(0x03ED) + std::string(2, '\0') + std::string("\0\0\0\x10", 4) +
        fixed(x) + be16(1) + be16(1) + fixed(y) + be16(1) + be16(1);
    return segment(0xED, std::string("Photoshop 3.0\0", 14) + other + resolution);
}

// Explicit lengths keep each two-byte marker whole.
const std::string kSoi("\xFF\xD8", 2), kEoi("\xFF\xD9", 2);

// The writer's one JPEG header reader: what it reads, what it finds
// embeddable, and what it refuses.
TEST(JpegHeader, ValuesAndVerdicts)
{
    // result is 1 for an embeddable image, 0 for a header read in full but refused, -1 for bytes
    // not read; start is the offset of the start marker.
    struct Case {
        const char *label;
        std::string bytes;
        int result;
        int width, height, components, frame, adobe;
        float xres, yres;
        size_t start;
    } cases[] = {
        {"baseline gray", kSoi + frame(0xC0, 8, 20, 30, 1) + kEoi, 1, 30, 20, 1, 0xC0, 0, 0, 0, 0},
        {"JFIF in dots per inch", kSoi + jfif(1, 300, 150) + frame(0xC0, 8, 2, 3, 3) + kEoi, 1, 3, 2, 3, 0xC0, 0, 300,
         150, 0},
        {"JFIF in dots per centimetre", kSoi + jfif(2, 100, 100) + frame(0xC1, 8, 2, 3, 3) + kEoi, 1, 3, 2, 3, 0xC1, 0,
         254, 254, 0},
        {"JFIF aspect ratio only", kSoi + jfif(0, 1, 2) + frame(0xC0, 8, 2, 3, 3) + kEoi, 1, 3, 2, 3, 0xC0, 0, -1, -2,
         0},
        {"Photoshop resolution", kSoi + photoshop(150.5, 75.25) + frame(0xC0, 8, 2, 3, 3) + kEoi, 1, 3, 2, 3, 0xC0, 0,
         150.5f, 75.25f, 0},
        {"Adobe CMYK",
         kSoi + segment(0xEE, std::string("Adobe\0\x64\0\0\0\0\x02", 12)) + frame(0xC0, 8, 2, 3, 4) + kEoi, 1, 3, 2, 4,
         0xC0, 1, 0, 0, 0},
        {"progressive", kSoi + frame(0xC2, 8, 5, 6, 3) + kEoi, 1, 6, 5, 3, 0xC2, 0, 0, 0, 0},
        {"fill bytes before a marker", kSoi + "\xFF\xFF\xFF" + frame(0xC0, 8, 5, 6, 3).substr(1) + kEoi, 1, 6, 5, 3,
         0xC0, 0, 0, 0, 0},
        {"700 bytes before the image", std::string(700, 'x') + kSoi + frame(0xC0, 8, 5, 6, 1) + kEoi, 1, 6, 5, 1, 0xC0,
         0, 0, 0, 700},
        {"12-bit samples", kSoi + frame(0xC1, 12, 5, 6, 3) + kEoi, 0, 6, 5, 3, 0xC1, 0, 0, 0, 0},
        {"lossless", kSoi + frame(0xC3, 8, 5, 6, 3) + kEoi, 0, 6, 5, 3, 0xC3, 0, 0, 0, 0},
        {"arithmetic sequential", kSoi + frame(0xC9, 8, 5, 6, 3) + kEoi, 0, 6, 5, 3, 0xC9, 0, 0, 0, 0},
        {"two components", kSoi + frame(0xC0, 8, 5, 6, 2) + kEoi, 0, 6, 5, 2, 0xC0, 0, 0, 0, 0},
        {"no height", kSoi + frame(0xC0, 8, 0, 6, 3) + kEoi, 0, 6, 0, 3, 0xC0, 0, 0, 0, 0},
        {"800 bytes before the image", std::string(800, 'x') + kSoi + frame(0xC0, 8, 5, 6, 1) + kEoi, -1, 0, 0, 0, 0, 0,
         0, 0, 0},
        {"the end before a frame", kSoi + jfif(1, 72, 72) + kEoi, -1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"cut inside a segment", (kSoi + jfif(1, 72, 72)).substr(0, 12), -1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"cut inside the frame header", (kSoi + frame(0xC0, 8, 5, 6, 3)).substr(0, 8), -1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"a Photoshop segment longer than the data",
         kSoi + segment(0xED, std::string("Photoshop 3.0\0", 14)).substr(0, 10), -1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"not a JPEG image", "GIF89a, not a JPEG", -1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"nothing", "", -1, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        pdfw_jpeg_info info;
        // The fields are checked on every result, so a failed read must leave them zero, as the -1
        // cases expect.
        EXPECT_EQ(pdfw_read_jpeg_info(c.bytes.data(), c.bytes.size(), &info), c.result);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.components, c.components);
        EXPECT_EQ(info.frame, c.frame);
        EXPECT_EQ(info.adobe, c.adobe);
        EXPECT_FLOAT_EQ(info.x_resolution, c.xres);
        EXPECT_FLOAT_EQ(info.y_resolution, c.yres);
        EXPECT_EQ(info.start, c.start);
        if (c.result == 1) {
            EXPECT_EQ(info.bits_per_component, 8);
        }
    }
    // No data and no info to fill: refused.
    EXPECT_EQ(pdfw_read_jpeg_info(nullptr, 10, nullptr), -1);
}

// JPEG bytes that are not an image the writer embeds: reported, nothing
// written; progressive data are refused in a PDF 1.2 document only.
TEST(JpegHeader, BytesTheWriterCannotEmbedAreRefused)
{
    const std::string lossless = kSoi + frame(0xC3, 8, 5, 6, 3) + kEoi;
    const std::string progressive = kSoi + frame(0xC2, 8, 5, 6, 3) + kEoi;
    for (int version : {12, 14}) {
        SCOPED_TRACE(version);
        testutil::ReportLog log;
        pdfw_context *ctx = pdfw_new_document("", version);
        ASSERT_NE(ctx, nullptr);
        log.attach(ctx);
        size_t before = 0, after = 0;
        pdfw_output_data(ctx, &before);
        // Lossless data and bytes that are not JPEG are refused in both versions, each with an
        // argument report.
        EXPECT_EQ(pdfw_open_image_jpeg(ctx, lossless.data(), lossless.size()), -1);
        EXPECT_EQ(pdfw_open_image_jpeg(ctx, "not JPEG", 8), -1);
        EXPECT_EQ(log.count(PDFW_REPORT_ARGUMENT), 2) << log.describe();
        pdfw_output_data(ctx, &after);
        // Neither refused call adds any bytes to the document.
        EXPECT_EQ(after, before);
        const int image = pdfw_open_image_jpeg(ctx, progressive.data(), progressive.size());
        // Progressive data embed only from version 1.3 on: refused at 12, taken at 14.
        EXPECT_EQ(image >= 0, version >= 13);
        pdfw_free_tables(ctx);
        pdfw_delete(ctx);
    }
}

// A device names the writer's image in its own resources and draws it in
// its own content; the writer places the same image elsewhere on the page.
// Both are drawn, from one XObject, under one /XObject key.
TEST(ImageMemory, DeviceDrawsTheImageThroughItsObjectNumber)
{
    if (!have_readers())
        GTEST_SKIP() << "qpdf, mutool or pikepdf missing";
    testutil::TempDir dir;
    const std::string pdf = dir.file("device.pdf");
    testutil::ReportLog log;
    pdfw_context *ctx = pdfw_create();
    log.attach(ctx);
    ASSERT_EQ(pdfw_open_file(ctx, pdf.c_str()), 1);
    const unsigned char red[3] = {255, 0, 0};
    // The image is opened before any page, so its object does not belong to the page.
    const int image = pdfw_open_image_pixels(ctx, 1, 1, 3, red, 0, nullptr, 0);
    ASSERT_GE(image, 0);
    const int object = pdfw_image_object(ctx, image);
    ASSERT_GT(object, 0);
    pdfw_begin_page(ctx, 100, 100, 0);
    // The cm scales the unit square to 40 x 40 points at 10, 10, so the device's copy covers 10 to
    // 50 on both axes.
    const std::string content = "q 40 0 0 40 10 10 cm /Im Do Q ";
    pdfw_write_page_content(ctx, content.data(), content.size());
    // A 1 x 1 image at scale 30 covers 60 to 90 on both axes.
    pdfw_place_image(ctx, image, 60, 60, 30);
    // The device names the image by the object number the writer returned.
    const std::string entries = "/XObject <</Im " + std::to_string(object) + " 0 R>>";
    pdfw_add_page_resources(ctx, entries.data(), entries.size());
    pdfw_close_image(ctx, image);
    pdfw_end_page(ctx);
    EXPECT_EQ(pdfw_image_object(ctx, image), 0);  // closed: the handle is free again
    EXPECT_EQ(log.count(PDFW_REPORT_ARGUMENT), 1) << log.describe();
    pdfw_close(ctx);

    auto names = testutil::run_python("import pikepdf, sys\n"
                                      "p = pikepdf.open(sys.argv[1])\n"
                                      "xs = p.pages[0].Resources.XObject\n"
                                      "print(len(xs), len(set(xs[k].objgen for k in xs.keys())))\n",
                                      quote(pdf));
    // Two names resolve to one object, so the image was written once.
    EXPECT_EQ(names.output, "2 1\n") << "two names of one XObject under one key";
    auto check = run("qpdf --check " + quote(pdf));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    const Drawn d = draw(pdf, 100);
    ASSERT_NE(d.header, std::string::npos);
    // Pixel rows count from the top of the 100-point page, so row 70 is PDF height 30, inside the
    // device's square.
    EXPECT_EQ(d.at(30, 70), std::string("\xff\0\0", 3)) << "drawn by the device";
    // Row 25 is PDF height 75, inside the writer's square.
    EXPECT_EQ(d.at(75, 25), std::string("\xff\0\0", 3)) << "placed by the writer";
    // Row 45 is PDF height 55 at x 55, outside both squares, so the page stays white there.
    EXPECT_EQ(d.at(55, 45), std::string("\xff\xff\xff", 3));
}

}  // namespace

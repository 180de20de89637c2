// Reading BMP files: the interpreter's 24-bit bottom-up pages and the other
// uncompressed layouts, and a table of malformed files that must be refused
// without reading outside the data (the sanitizer build checks that), plus
// a loop of truncated and mutated files.
#include <gtest/gtest.h>

#include <random>

#include "kit_helpers.h"

using namespace imgtest;

namespace {

// BMP builder for the malformed cases: header fields can be overridden.
struct BmpSpec {
    // Defaults describe a 6×4 24-bit file that loads. Each row is ((6·24+31)/32)·4 = 20 bytes, so
    // 80 pixel bytes follow a 54-byte header. Every bad case changes one or two fields from here.
    int32_t width = 6, height = 4;
    uint16_t planes = 1, bpp = 24;
    uint32_t compression = 0;
    uint32_t header_size = 40;
    int64_t off_bits = -1;  // -1: right after header and palette
    uint32_t clr_used = 0;
    uint32_t palette_entries = 0;
    int64_t pixel_bytes = -1;  // -1: exactly what the size needs
    // The magic is written as given, so a string of another length shifts every later field.
    std::string magic = "BM";
};

// Lays out the 14-byte file header, with its size and reserved fields written as 0. It then always
// writes the forty bytes of an info header, whatever header_size claims, so a claimed size below
// 40 disagrees with what follows. Padding, palette and pixel bytes are appended only within size
// limits, so absurd fields never produce huge test data.
std::string build_bmp(const BmpSpec &s)
{
    std::string b = s.magic;
    put32(b, 0);
    put32(b, 0);
    uint32_t off = s.off_bits >= 0 ? uint32_t(s.off_bits) : 14 + s.header_size + s.palette_entries * 4;
    put32(b, off);
    put32(b, s.header_size);
    put32(b, uint32_t(s.width));
    put32(b, uint32_t(s.height));
    put16(b, s.planes);
    put16(b, s.bpp);
    put32(b, s.compression);
    put32(b, 0);
    // Both resolution fields are 3780 pixels per metre, about 96 dpi.
    put32(b, 3780);
    put32(b, 3780);
    put32(b, s.clr_used);
    put32(b, 0);
    // Only a header claimed larger than 40 and at most 4096 bytes is padded with zeros. A size of
    // 124 gives 84 extra bytes, while 0x7FFFFFF0 leaves the claimed header running past the end of
    // the file.
    if (s.header_size > 40 && s.header_size <= 4096)
        b.append(s.header_size - 40, '\0');
    // Each entry is its index times a constant, so for up to 300 entries the values are distinct
    // and fit in 32 bits.
    for (uint32_t i = 0; i < s.palette_entries; i++)
        put32(b, i * 0x00102030u);
    // Zeros fill the gap up to a near offset: 54 + 8 = 62 for PaletteOverPixels adds 8 bytes. An
    // offset below the current size, such as 20, appends nothing, so the pixel bytes then start
    // right after the header.
    if (b.size() < off && off <= 4096)  // a far offset is left pointing past the end
        b.append(off - b.size(), '\0');
    // For a height of INT32_MIN, negation in 64 bits gives 2^31, where 32-bit negation would
    // overflow.
    int64_t abs_h = s.height < 0 ? -int64_t(s.height) : s.height;
    // A non-positive width counts as 0, so its stride and pixel byte count are 0.
    int64_t stride = ((int64_t(s.width > 0 ? s.width : 0) * s.bpp + 31) / 32) * 4;
    int64_t need = s.pixel_bytes >= 0 ? s.pixel_bytes : stride * abs_h;
    // Pixel data is appended only when the count is between 1 byte and 16 MiB. HugeSize gets none,
    // while WideButShort (stride 600000, one row) gets all 600000 bytes.
    if (need > 0 && need < (1 << 24))
        b.append(size_t(need), '\x5A');
    return b;
}

// 33 pixels at 3 bytes make 99-byte rows padded to 100. So row padding, row order and the 300 dpi
// resolution are all checked exactly.
TEST(ImageKitBmp, ReadsTheInterpretersPages)
{
    testutil::TempDir dir;
    Picture p = bars_picture(33, 21);
    write_bmp24(dir.file("p.bmp"), p, 300);
    CxImage img;
    ASSERT_TRUE(img.Load(dir.file("p.bmp").c_str(), CXIMAGE_FORMAT_BMP)) << img.GetLastError();
    EXPECT_EQ(img.GetBpp(), 24u);
    EXPECT_EQ(max_diff(to_picture(img), p), 0);
    EXPECT_EQ(img.GetXDPI(), 300);
    EXPECT_EQ(img.GetYDPI(), 300);
}

TEST(ImageKitBmp, ReadsOtherUncompressedLayoutsAsTrueColour)
{
    // Files written by ImageMagick (an outside writer) at several depths.
    testutil::TempDir dir;
    Picture p = bars_picture(21, 13);
    write_bmp24(dir.file("src.bmp"), p);
    // Each args string ends with the output format prefix that goes before the file name. The
    // exact flag says whether the decoded pixels must equal the source, which the flipped and
    // two-colour cases cannot.
    struct {
        const char *args;
        bool exact;
    } cases[] = {{"-type palette BMP3:", true},
                 {"-type truecolor BMP3:", true},
                 {"-type truecoloralpha BMP:", true},
                 {"-flip -define bmp:top-down=true BMP3:", false},
                 {"-colors 2 -type palette BMP3:", false}};
    int n = 0;
    for (auto &c : cases) {
        std::string out = dir.file("o" + std::to_string(n++) + ".bmp");
        std::string args = c.args;
        // "-type palette BMP3:" splits at its last space into prefix "BMP3:" and args "-type
        // palette".
        std::string prefix = args.substr(args.rfind(' ') + 1);
        args = args.substr(0, args.rfind(' '));
        auto r = testutil::run("/usr/bin/convert " + testutil::quote(dir.file("src.bmp")) + " " + args + " " +
                               testutil::quote(prefix + out));
        ASSERT_EQ(r.exit_code, 0) << r.output;
        CxImage img;
        ASSERT_TRUE(img.Load(out.c_str(), CXIMAGE_FORMAT_BMP)) << c.args << ": " << img.GetLastError();
        EXPECT_EQ(img.GetWidth(), 21);
        EXPECT_EQ(img.GetHeight(), 13);
        // Pillow's decode of the same file is the reference for every case, including those whose
        // pixels differ from the source.
        Probe pr = pil_probe(out);
        ASSERT_TRUE(pr.ok);
        EXPECT_EQ(max_diff(to_picture(img), pr.pixels), 0) << c.args;
        if (c.exact) {
            EXPECT_EQ(max_diff(to_picture(img), p), 0) << c.args;
        }
    }
}

// Each case produces its bytes on demand, and its name becomes the test name.
struct BadBmp {
    const char *name;
    std::function<std::string()> bytes;
};

// Starts from the loading defaults and applies one change, so each case differs from a good file
// only where its lambda says.
std::string with(std::function<void(BmpSpec &)> f)
{
    BmpSpec s;
    f(s);
    return build_bmp(s);
}

// OneByteShort gives 79 of the 80 pixel bytes. PaletteMissing claims 256 colours but has no
// palette entries and no pixels, so the file ends at the 54-byte header. PaletteOverPixels puts
// the pixels at 62, inside the span that 16 four-byte entries after the header would fill up to
// 118.
const BadBmp kBad[] = {
    {"Empty", [] { return std::string(); }},
    {"OnlyMagic", [] { return std::string("BM"); }},
    {"WrongMagic", [] { return with([](BmpSpec &s) { s.magic = "MB"; }); }},
    {"HeaderSizeZero", [] { return with([](BmpSpec &s) { s.header_size = 0; }); }},
    {"HeaderSizeOdd", [] { return with([](BmpSpec &s) { s.header_size = 20; }); }},
    {"HeaderPastEnd", [] { return with([](BmpSpec &s) { s.header_size = 0x7FFFFFF0; }); }},
    {"ZeroWidth", [] { return with([](BmpSpec &s) { s.width = 0; }); }},
    {"NegativeWidth", [] { return with([](BmpSpec &s) { s.width = -6; }); }},
    {"ZeroHeight", [] { return with([](BmpSpec &s) { s.height = 0; }); }},
    {"MinHeight", [] { return with([](BmpSpec &s) { s.height = INT32_MIN; }); }},
    {"HugeSize", [] { return with([](BmpSpec &s) { s.width = 1 << 30, s.height = 1 << 30; }); }},
    {"WideButShort", [] { return with([](BmpSpec &s) { s.width = 200000, s.height = 1; }); }},
    {"TwoPlanes", [] { return with([](BmpSpec &s) { s.planes = 2; }); }},
    {"SixteenBits", [] { return with([](BmpSpec &s) { s.bpp = 16; }); }},
    {"ZeroBits", [] { return with([](BmpSpec &s) { s.bpp = 0; }); }},
    {"Rle8", [] { return with([](BmpSpec &s) { s.bpp = 8, s.compression = 1, s.palette_entries = 256; }); }},
    {"Jpeg", [] { return with([](BmpSpec &s) { s.compression = 4; }); }},
    {"BitFields24", [] { return with([](BmpSpec &s) { s.compression = 3; }); }},
    {"TruncatedPixels", [] { return with([](BmpSpec &s) { s.pixel_bytes = 10; }); }},
    {"OneByteShort", [] { return with([](BmpSpec &s) { s.pixel_bytes = 4 * 20 - 1; }); }},
    {"OffsetPastEnd", [] { return with([](BmpSpec &s) { s.off_bits = 1 << 20; }); }},
    {"OffsetInsideHeader", [] { return with([](BmpSpec &s) { s.off_bits = 20, s.pixel_bytes = 200; }); }},
    {"PaletteTooLarge", [] { return with([](BmpSpec &s) { s.bpp = 8, s.clr_used = 300, s.palette_entries = 300; }); }},
    {"PaletteMissing", [] { return with([](BmpSpec &s) { s.bpp = 8, s.clr_used = 256, s.pixel_bytes = 0; }); }},
    {"PaletteOverPixels", [] { return with([](BmpSpec &s) { s.bpp = 4, s.clr_used = 16, s.off_bits = 54 + 8; }); }},
    {"CoreHeaderTruncated",
     [] {
         std::string b = "BM";
         // The offset 26 is 14 plus a 12-byte core header, but the file stops at 18 bytes, right
         // after the header size field.
         put32(b, 0), put32(b, 0), put32(b, 26), put32(b, 12);
         return b;  // no room for the core header's fields
     }},
};

class ImageKitBadBmp : public ::testing::TestWithParam<BadBmp> { };

// Each malformed file must be refused both from memory and from a file. The image must stay
// invalid and carry an error message.
TEST_P(ImageKitBadBmp, RefusedAndEmpty)
{
    std::string bytes = GetParam().bytes();
    CxImage img;
    EXPECT_FALSE(img.LoadBmpFromMemory(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
    EXPECT_FALSE(img.IsValid());
    EXPECT_FALSE(img.GetLastError().empty());
    // Through a file as well, and the empty image then saves nothing.
    testutil::TempDir dir;
    testutil::write_file(dir.file("bad.bmp"), bytes);
    // The same object is reused after the memory refusal, so the file load also starts from a
    // failed image.
    EXPECT_FALSE(img.Load(dir.file("bad.bmp").c_str(), CXIMAGE_FORMAT_BMP));
    // Saving an image that never loaded must fail before the output file is created.
    EXPECT_FALSE(img.Save(dir.file("out.png").c_str(), CXIMAGE_FORMAT_PNG));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
}

// Case names become test names, so each must be distinct and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(All, ImageKitBadBmp, ::testing::ValuesIn(kBad),
                         [](const ::testing::TestParamInfo<BadBmp> &i) { return std::string(i.param.name); });

TEST(ImageKitBmp, ValidBuilderFilesLoad)
{
    // The builder's well-formed variants load, so the refusals above are due
    // to the one field each case breaks.
    for (auto f : {std::function<void(BmpSpec &)>([](BmpSpec &) {}),
                   std::function<void(BmpSpec &)>([](BmpSpec &s) { s.height = -4; }),
                   std::function<void(BmpSpec &)>([](BmpSpec &s) { s.bpp = 8, s.palette_entries = 256; }),
                   std::function<void(BmpSpec &)>([](BmpSpec &s) { s.bpp = 4, s.clr_used = 3, s.palette_entries = 3; }),
                   std::function<void(BmpSpec &)>([](BmpSpec &s) { s.bpp = 1, s.palette_entries = 2; }),
                   std::function<void(BmpSpec &)>([](BmpSpec &s) { s.bpp = 32; }),
                   std::function<void(BmpSpec &)>([](BmpSpec &s) { s.header_size = 124; })}) {
        // Each variant must still report 6×4. A height of -4 marks a top-down file, and the
        // 124-byte header gets 84 zero bytes of padding from build_bmp.
        std::string bytes = with(f);
        CxImage img;
        EXPECT_TRUE(img.LoadBmpFromMemory(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()))
            << img.GetLastError();
        EXPECT_EQ(img.GetWidth(), 6);
        EXPECT_EQ(img.GetHeight(), 4);
    }
}

TEST(ImageKitBmp, TruncatedAndMutatedFilesNeverOverrun)
{
    // There are two well-formed bases: a 19×11 24-bit file, and a 9×7 8-bit file with 256 palette
    // entries. The 8-bit file's rows are ((9·8+31)/32)·4 = 12 bytes, and its pixels start at 14 +
    // 40 + 1024 = 1078.
    std::string good = bmp24_bytes(bars_picture(19, 11));
    BmpSpec pal;
    pal.bpp = 8, pal.palette_entries = 256, pal.width = 9, pal.height = 7;
    std::string good8 = build_bmp(pal);
    // A fixed seed gives the same mutations on every run.
    std::mt19937 rng(1234);
    int loaded = 0;
    for (const std::string *base : {&good, &good8}) {
        // Every prefix length up to 80 is tried, covering each header field boundary. Beyond that,
        // every 37th length samples the palette and pixels.
        for (size_t n = 0; n <= base->size(); n += (n < 80 ? 1 : 37)) {
            CxImage img;
            if (img.LoadBmpFromMemory(reinterpret_cast<const uint8_t *>(base->data()), n))
                loaded++;
        }
        for (int round = 0; round < 1500; round++) {
            std::string m = *base;
            int flips = 1 + int(rng() % 4);
            for (int i = 0; i < flips; i++) {
                // Changes land in the first 70 bytes, which span both headers, or anywhere in a
                // shorter file.
                size_t at = rng() % std::min<size_t>(m.size(), 70);  // the headers
                m[at] = char(rng());
            }
            CxImage img;
            if (img.LoadBmpFromMemory(reinterpret_cast<const uint8_t *>(m.data()), m.size())) {
                loaded++;
                // Even a 1-bit image holds only 8 pixels per byte, so a loaded area larger than
                // that means dimensions the file's bytes cannot back.
                EXPECT_LE(uint64_t(img.GetWidth()) * uint64_t(img.GetHeight()), uint64_t(m.size()) * 8);
            }
        }
    }
    // At least one load must succeed, so the loops cannot pass just because every input is
    // refused.
    EXPECT_GT(loaded, 0);
}

}  // namespace

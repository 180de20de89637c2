// Structure checks of fonts and images before the drawing libraries see
// them: sound parts pass, and each kind of damage is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "package/part_checks.h"
#include "rendak_test_util.h"
#include "package/obfuscated_font.h"

namespace {

// Reads a big-endian 16-bit value at `o`, with no bounds check: bytes 0x01 0x02 give 258.
uint16_t be16(const std::string &d, size_t o)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(d[o]) << 8 | static_cast<unsigned char>(d[o + 1]));
}
// The high half comes from `o` and the low half from `o + 2`, as sfnt tables store 32-bit fields.
uint32_t be32(const std::string &d, size_t o) { return uint32_t(be16(d, o)) << 16 | be16(d, o + 2); }
// Overwrites two bytes in place, high byte first; `d` must already hold `o + 1`.
void put16(std::string &d, size_t o, uint16_t v)
{
    d[o] = static_cast<char>(v >> 8);
    d[o + 1] = static_cast<char>(v);
}
void put32(std::string &d, size_t o, uint32_t v)
{
    put16(d, o, static_cast<uint16_t>(v >> 16));
    put16(d, o + 2, static_cast<uint16_t>(v));
}

// The directory record of table `tag`, or 0.
size_t table_record(const std::string &font, const char *tag)
{
    // The table count sits at offset 4, and the 16-byte records start at 12, each with its tag
    // first, the table offset at +8 and the length at +12. Offset 0 is never a record, so it can
    // mean "not found".
    for (uint16_t i = 0; i < be16(font, 4); ++i)
        if (font.compare(12 + 16 * i, 4, tag) == 0)
            return 12 + 16 * i;
    return 0;
}

// Returns the first of the two fonts that exists; an empty string makes the font tests skip.
std::string system_font()
{
    for (const char *p : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                          "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"})
        if (rendak_test::file_exists(p))
            return rendak_test::read_file(p);
    return std::string();
}

TEST(PartChecks, FontsWithDamagedStructureAreRefused)
{
    const std::string font = system_font();
    if (font.empty())
        GTEST_SKIP() << "no system TrueType font";
    std::string error;
    // The sound font must pass first, so each refusal below comes only from its one damage.
    ASSERT_TRUE(rendak::check_font(font, error)) << error;

    struct Damage {
        const char *what;
        std::function<void(std::string &)> apply;
    };
    // Each damage goes through a directory record (+8 is the offset, +12 the length) to a standard
    // field: numGlyphs at 4 in maxp, numberOfHMetrics at 34 in hhea, unitsPerEm at 18 in head.
    const Damage damages[] = {
        {"table past the end", [](std::string &f) { put32(f, table_record(f, "glyf") + 12, uint32_t(f.size())); }},
        {"glyph count above the outline index",
         [](std::string &f) { put16(f, be32(f, table_record(f, "maxp") + 8) + 4, 0xFFFF); }},
        {"horizontal metrics count above the table",
         [](std::string &f) { put16(f, be32(f, table_record(f, "hhea") + 8) + 34, 0xFFFF); }},
        {"outline index past the outlines",
         [](std::string &f) {
             // The last loca entry is overwritten for both index formats at once: the long format
             // ends at 0x7FFFFFFF, and the short one ends at 0xFFFF, which means 131070 bytes of
             // outlines.
             size_t loca = be32(f, table_record(f, "loca") + 8);
             size_t len = be32(f, table_record(f, "loca") + 12);
             put32(f, loca + len - 4, 0x7FFFFFFF);  // long index format
             put16(f, loca + len - 2, 0xFFFF);  // short index format
         }},
        {"one byte inserted into the outlines",
         [](std::string &f) {
             // The directory stays consistent (later offsets +1, glyf length +1), so only the
             // outline data itself is misaligned. The font's glyf table must be longer than 1000
             // bytes.
             size_t rec = table_record(f, "glyf");
             size_t glyf = be32(f, rec + 8);
             f.insert(glyf + 1000, 1, '\x7f');
             // Tables behind the outlines move with them.
             for (uint16_t i = 0; i < be16(f, 4); ++i)
                 if (be32(f, 12 + 16 * i + 8) > glyf)
                     put32(f, 12 + 16 * i + 8, be32(f, 12 + 16 * i + 8) + 1);
             put32(f, rec + 12, be32(f, rec + 12) + 1);
         }},
        {"units per em zero", [](std::string &f) { put16(f, be32(f, table_record(f, "head") + 8) + 18, 0); }},
        {"cut in the middle", [](std::string &f) { f.resize(f.size() / 2); }},
    };
    // Each damage starts from a fresh copy of the sound font.
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        std::string f = font;
        d.apply(f);
        // The error is cleared, so the next check shows that check_font wrote a message of its
        // own.
        error.clear();
        EXPECT_FALSE(rendak::check_font(f, error));
        EXPECT_FALSE(error.empty());
        // check_part can rewrite the data it is given (see the next test), so it gets its own
        // copy. Its message must name the part.
        std::string as_part = f;
        EXPECT_FALSE(rendak::check_part("Resources/font.ttf", as_part, error));
        EXPECT_NE(error.find("Resources/font.ttf"), std::string::npos) << error;
    }
}

// The key derived from the part name XORs the font; check_font refuses the scrambled bytes, while
// check_part, given the .odttf name, restores them in place before checking.
TEST(PartChecks, AnObfuscatedFontWhoseKeyKeepsItsSignatureIsRestored)
{
    const std::string font = system_font();
    if (font.empty())
        GTEST_SKIP() << "no system TrueType font";
    // The key's last four bytes are zero: the first four bytes of the font
    // stay as they were and it still looks like a font, but its table count
    // is scrambled.
    const std::string name = "Resources/61790736-0001-0000-0000-ABCD00000000.odttf";
    std::string obfuscated = font;
    ASSERT_TRUE(rendak::xor_font_key(name, obfuscated));
    ASSERT_EQ(obfuscated.compare(0, 4, font, 0, 4), 0);
    ASSERT_NE(obfuscated, font);
    std::string error;
    EXPECT_FALSE(rendak::check_font(obfuscated, error));
    EXPECT_TRUE(rendak::check_part(name, obfuscated, error)) << error;
    EXPECT_EQ(obfuscated, font);
}

// Builds a chunk as length (big-endian), type, data, then four zero bytes in the checksum slot. An
// IHDR of 13 data bytes becomes 25 bytes.
std::string png_chunk(const std::string &type, const std::string &data)
{
    std::string c(4, '\0');
    put32(c, 0, static_cast<uint32_t>(data.size()));
    return c + type + data + std::string(4, '\0');  // the checksum is not checked here
}

// Bytes 10 to 12 of IHDR (compression, filter, interlace) stay zero. png(2, 2, 8, 2) is 8 + 25 +
// 14 + 12 = 59 bytes, so a cut at 40 ends inside the IDAT chunk, which spans bytes 33 to 47.
std::string png(uint32_t w, uint32_t h, uint8_t depth, uint8_t color, bool idat = true, bool iend = true)
{
    std::string ihdr(13, '\0');
    put32(ihdr, 0, w);
    put32(ihdr, 4, h);
    ihdr[8] = static_cast<char>(depth);
    ihdr[9] = static_cast<char>(color);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + (idat ? png_chunk("IDAT", "xx") : "") +
        (iend ? png_chunk("IEND", "") : "");
}

// SOI, then the caller's markers, a baseline frame of one 1x1 component, a scan header, four scan
// bytes holding a stuffed 0xFF 0x00, and EOI.
std::string jpeg(const std::string &middle)
{
    const std::string sof("\xff\xc0\x00\x0b\x08\x00\x01\x00\x01\x01\x01\x11\x00", 13);
    const std::string sos("\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00", 10);
    return std::string("\xff\xd8", 2) + middle + sof + sos + std::string("\x12\xff\x00\x34", 4) + "\xff\xd9";
}

// A little-endian TIFF: one directory of width, height, strip offset and
// strip byte count (one strip of `strip_bytes` at offset 8+2+4*12+4 = 62).
std::string tiff(uint32_t strip_offset, uint32_t strip_bytes, uint32_t next_ifd = 0)
{
    // "II", 42, and the first directory at 8. Each entry is a tag, type 4, count 1 and a value in
    // 12 bytes, so the directory ends at 8 + 2 + 48 + 4 = 62, where "abcd" is the whole strip.
    // Thus 5 bytes overrun, a next offset of 8 points back at itself, and 4000 lies past the end.
    std::string t("II*\0\x08\0\0\0", 8);
    auto le16 = [&](uint16_t v) { t.push_back(static_cast<char>(v)), t.push_back(static_cast<char>(v >> 8)); };
    auto le32 = [&](uint32_t v) { le16(static_cast<uint16_t>(v)), le16(static_cast<uint16_t>(v >> 16)); };
    le16(4);
    const uint32_t entries[4][2] = {{256, 1}, {257, 1}, {273, strip_offset}, {279, strip_bytes}};
    for (const auto &e : entries) {
        le16(static_cast<uint16_t>(e[0]));
        le16(4);
        le32(1);
        le32(e[1]);
    }
    le32(next_ifd);
    t += "abcd";
    return t;
}

TEST(PartChecks, ImagesWithDamagedStructureAreRefused)
{
    struct Case {
        const char *what;
        std::string data;
        bool ok;
    };
    // The last case has no image signature and passes, so check_image only refuses what it
    // recognises. The 14-byte JPEG declares an APP0 length of 0xFFFF.
    const Case cases[] = {
        {"JPEG", jpeg(""), true},
        {"JPEG with an APP0",
         jpeg(std::string("\xff\xe0\x00\x04"
                          "ab",
                          6)),
         true},
        {"JPEG: APP0 running past the part (14 bytes)",
         std::string("\xff\xd8\xff\xe0\xff\xff"
                     "JFIF\0\x01\x01\0",
                     14),
         false},
        {"JPEG: APP0 length below 2", jpeg(std::string("\xff\xe0\x00\x01", 4)), false},
        {"JPEG without an end marker", jpeg("").substr(0, jpeg("").size() - 2), false},
        {"JPEG without a frame", std::string("\xff\xd8\xff\xd9", 4), false},
        {"PNG", png(2, 2, 8, 2), true},
        {"PNG without an end chunk", png(2, 2, 8, 2, true, false), false},
        {"PNG without image data", png(2, 2, 8, 2, false, true), false},
        {"PNG of width zero", png(0, 2, 8, 2), false},
        {"PNG of an unknown pixel format", png(2, 2, 3, 2), false},
        {"PNG cut inside a chunk", png(2, 2, 8, 2).substr(0, 40), false},
        {"TIFF", tiff(62, 4), true},
        {"TIFF strip past the part", tiff(62, 5), false},
        {"TIFF directory loop", tiff(62, 4, 8), false},
        {"TIFF directory past the part", tiff(62, 4, 4000), false},
        {"not an image", "<FixedPage/>", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        // The error is printed only to explain a mismatch.
        EXPECT_EQ(rendak::check_image(c.data, error), c.ok) << error;
    }
}

}  // namespace

// The installed-font layer: selection by face name through fontconfig, the
// whole-file and single-table reads with GetFontData's rules, the character
// set, collections handed out as standalone fonts, and unusable files.

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fonts/host_fonts.h"
#include "test_util.h"

// fontconfig keeps the configuration it loads on first use for the life of
// the process (a one-time cache it never frees).
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions()
{
    // LeakSanitizer calls this hook to get extra suppressions, one per line. This one hides leaks
    // whose stack passes through the fontconfig shared library.
    return "leak:libfontconfig.so\n";
}

namespace {

// Usual install paths of two DejaVu faces. The collection test builds its file from them and skips
// when either file is absent.
const char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kDejaVuSerif[] = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// sfnt files store integers big-endian, so the bytes are combined most significant first: 00 01 00
// 00 gives 0x00010000.
uint32_t be32(const unsigned char *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
        (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint16_t be16(const unsigned char *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

bool have_file(const char *path) { return std::filesystem::exists(path); }

// Table tag 0 asks for the whole font. The first call, with a null buffer, only returns the size;
// the second copies exactly that many bytes. An error gives an empty vector, so callers check the
// size before use.
std::vector<unsigned char> whole(hostfont *f)
{
    uint32_t size = hostfont_get_data(f, 0, 0, nullptr, 0);
    std::vector<unsigned char> data(size == HOSTFONT_ERROR ? 0 : size);
    if (!data.empty()) {
        EXPECT_EQ(hostfont_get_data(f, 0, 0, data.data(), size), size);
    }
    return data;
}

std::vector<unsigned char> table(hostfont *f, const char *tag)
{
    // HOSTFONT_TAG packs the four characters into one value. Their order matters, as the
    // reversed-letters case below shows.
    uint32_t t = HOSTFONT_TAG(tag[0], tag[1], tag[2], tag[3]);
    uint32_t size = hostfont_get_data(f, t, 0, nullptr, 0);
    // An absent table comes back as an empty vector, which the tests treat as the not-found
    // result.
    if (size == HOSTFONT_ERROR)
        return {};
    std::vector<unsigned char> data(size);
    EXPECT_EQ(hostfont_get_data(f, t, 0, data.data(), size), size);
    return data;
}

// The table of an sfnt file by tag, straight from its directory.
std::string file_table(const std::string &file, size_t base, const char *tag)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(file.data());
    // The table count sits at byte 4 of the font header, and the 16-byte directory entries begin
    // at byte 12. Each entry holds the tag at 0, the offset at 8 and the length at 12. The offset
    // counts from the start of the whole string, not from base, which is how offsets inside a
    // collection are counted.
    uint16_t n = be16(p + base + 4);
    for (uint16_t i = 0; i < n; ++i) {
        const unsigned char *e = p + base + 12 + 16 * i;
        if (memcmp(e, tag, 4) == 0)
            return file.substr(be32(e + 8), be32(e + 12));
    }
    // Returns an empty string when no entry carries the tag.
    return {};
}

TEST(InstalledFontLayer, DejaVuSansByFamilyName)
{
    hostfont *f = hostfont_open("DejaVu Sans", HOSTFONT_EXACT);
    if (!f)
        GTEST_SKIP() << "DejaVu Sans is not installed";
    // hostfont_file names the file that was chosen, so the whole-font read can be compared with
    // that file's bytes on disk.
    EXPECT_STREQ(hostfont_family(f), "DejaVu Sans");
    std::string file = testutil::read_file(hostfont_file(f));
    std::vector<unsigned char> data = whole(f);
    // A plain font file is handed out as it is.
    ASSERT_EQ(data.size(), file.size());
    EXPECT_EQ(memcmp(data.data(), file.data(), file.size()), 0);
    // head through its tag: the magic number at offset 12.
    std::vector<unsigned char> head = table(f, "head");
    // The head table is 54 bytes, so the size and the magic number together show that the right
    // table was found.
    ASSERT_EQ(head.size(), 54u);
    EXPECT_EQ(be32(head.data() + 12), 0x5F0F3CF5u);
    // Reading by tag and reading the file's own directory must give identical bytes.
    EXPECT_EQ(std::string(head.begin(), head.end()), file_table(file, 0, "head"));
    EXPECT_EQ(hostfont_charset(f), HOSTFONT_CHARSET_ANSI);
    hostfont_close(f);
}

TEST(InstalledFontLayer, GetFontDataRules)
{
    hostfont *f = hostfont_open("DejaVu Sans", HOSTFONT_EXACT);
    if (!f)
        GTEST_SKIP() << "DejaVu Sans is not installed";
    const uint32_t head = HOSTFONT_TAG('h', 'e', 'a', 'd');
    // 64 bytes covers the largest copy that any case asks for.
    unsigned char buffer[64];
    // With head at 54 bytes, a size query returns what lies from the offset to the end, so offset
    // 50 gives 4. An offset exactly at the end gives 0 rather than an error, and one byte past
    // gives HOSTFONT_ERROR. A copy returns the smaller of the requested size and the rest: from 48
    // with 64 asked, it returns 6.
    struct Case {
        const char *label;
        uint32_t table;
        uint32_t offset;
        bool with_buffer;
        uint32_t size;
        uint32_t expected;
    } cases[] = {
        {"size query of a table", head, 0, false, 0, 54},
        {"size query from an offset", head, 50, false, 0, 4},
        {"offset at the end", head, 54, false, 0, 0},
        {"offset past the end", head, 55, false, 0, HOSTFONT_ERROR},
        {"copy shorter than the table", head, 0, true, 10, 10},
        {"copy longer than the rest", head, 48, true, 64, 6},
        {"absent table", HOSTFONT_TAG('C', 'F', 'F', ' '), 0, true, 4, HOSTFONT_ERROR},
        {"tag letters in the wrong order", HOSTFONT_TAG('d', 'a', 'e', 'h'), 0, false, 0, HOSTFONT_ERROR},
    };
    for (const Case &c : cases) {
        // Adds the label to any failure in this iteration, since all cases share a single EXPECT.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(hostfont_get_data(f, c.table, c.offset, c.with_buffer ? buffer : nullptr, c.size), c.expected);
    }
    // A null font gives the error value rather than a size.
    EXPECT_EQ(hostfont_get_data(nullptr, 0, 0, nullptr, 0), HOSTFONT_ERROR);
    hostfont_close(f);
}

TEST(InstalledFontLayer, UnknownNameGivesTheClosestFontUnlessExact)
{
    // With HOSTFONT_EXACT an unknown name gives no font; without the flag, the nearest match is
    // opened instead.
    EXPECT_EQ(hostfont_open("No Such Face Qwxz", HOSTFONT_EXACT), nullptr);
    hostfont *f = hostfont_open("No Such Face Qwxz", 0);
    if (!f)
        GTEST_SKIP() << "no installed sfnt font at all";
    // More than 12 bytes means more than a bare sfnt header, so the fallback is a real font.
    EXPECT_GT(hostfont_get_data(f, 0, 0, nullptr, 0), 12u);
    hostfont_close(f);
    // An empty or null name gives no font, even without HOSTFONT_EXACT.
    EXPECT_EQ(hostfont_open("", 0), nullptr);
    EXPECT_EQ(hostfont_open(nullptr, 0), nullptr);
}

TEST(InstalledFontLayer, ExactMatchAcceptsFullAndPostScriptNames)
{
    // The full name, the PostScript name and the lower-case family all count as exact matches and
    // lead back to the same family.
    for (const char *name : {"DejaVu Sans Bold", "DejaVuSans-Bold", "dejavu sans"}) {
        SCOPED_TRACE(name);
        hostfont *f = hostfont_open(name, HOSTFONT_EXACT);
        // GTEST_SKIP returns from the whole test, so one missing face skips the remaining names
        // too.
        if (!f)
            GTEST_SKIP() << "DejaVu Sans is not installed";
        EXPECT_STREQ(hostfont_family(f), "DejaVu Sans");
        hostfont_close(f);
    }
}

TEST(InstalledFontLayer, BoldFlagSelectsTheBoldFace)
{
    hostfont *regular = hostfont_open("DejaVu Sans", 0);
    hostfont *bold = hostfont_open("DejaVu Sans", HOSTFONT_BOLD);
    // Both handles are closed before skipping, so whichever one did open is not left open.
    if (!regular || !bold) {
        hostfont_close(regular);
        hostfont_close(bold);
        GTEST_SKIP() << "DejaVu Sans is not installed";
    }
    // The bold flag must resolve to a different file from the regular face, and that file's path
    // has to contain Bold.
    EXPECT_NE(std::string(hostfont_file(regular)), std::string(hostfont_file(bold)));
    EXPECT_NE(std::string(hostfont_file(bold)).find("Bold"), std::string::npos);
    hostfont_close(regular);
    hostfont_close(bold);
}

TEST(InstalledFontLayer, TypeOneFontsAreNeverHandedOut)
{
    // The URW fonts come as Type 1 and as OpenType: only the latter qualifies.
    hostfont *f = hostfont_open("Nimbus Roman", HOSTFONT_EXACT);
    if (!f)
        GTEST_SKIP() << "Nimbus Roman is not installed as OpenType";
    // The data must start with the OTTO sfnt signature and carry a CFF table, which a Type 1 file
    // does not have.
    std::vector<unsigned char> data = whole(f);
    ASSERT_GE(data.size(), 4u);
    EXPECT_EQ(memcmp(data.data(), "OTTO", 4), 0);
    EXPECT_FALSE(table(f, "CFF ").empty());
    hostfont_close(f);
}

// A collection of two fonts: each face comes out as a standalone font whose
// tables equal the original's.
TEST(InstalledFontLayer, CollectionFaceIsAStandaloneFont)
{
    // Both files must exist, because the collection is assembled from their bytes.
    if (!have_file(kDejaVuSans) || !have_file(kDejaVuSerif))
        GTEST_SKIP() << "DejaVu fonts are not installed";
    std::string a = testutil::read_file(kDejaVuSans), b = testutil::read_file(kDejaVuSerif);
    // ttcf header, then each font moved by the header's size and by the
    // first font's size: the table offsets are rebased accordingly.
    const uint32_t header = 12 + 8;
    // Writes v big-endian, the counterpart of be32.
    auto put32 = [](std::string &s, size_t at, uint32_t v) {
        s[at] = static_cast<char>(v >> 24);
        s[at + 1] = static_cast<char>(v >> 16);
        s[at + 2] = static_cast<char>(v >> 8);
        s[at + 3] = static_cast<char>(v);
    };
    // Takes the font by value and adds shift to each directory entry's offset. Table offsets in a
    // collection count from the start of the collection file, not from the start of each font.
    auto rebase = [&](std::string font, uint32_t shift) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(font.data());
        uint16_t n = be16(p + 4);
        for (uint16_t i = 0; i < n; ++i)
            put32(font, 12 + 16 * i + 8, be32(p + 12 + 16 * i + 8) + shift);
        return font;
    };
    // The second font follows the header and the whole first font, so with a 20-byte header and a
    // first font of N bytes it starts at 20 + N.
    uint32_t second = header + static_cast<uint32_t>(a.size());
    std::string ttc(header, '\0');
    // Collection header: the tag, version 0x00010000, font count 2, then the two font offsets at
    // bytes 12 and 16.
    memcpy(&ttc[0], "ttcf", 4);
    put32(ttc, 4, 0x00010000);
    put32(ttc, 8, 2);
    put32(ttc, 12, header);
    put32(ttc, 16, second);
    ttc += rebase(a, header) + rebase(b, second);
    testutil::TempDir dir;
    std::string path = dir.file("pair.ttc");
    testutil::write_file(path, ttc);

    for (int face = 0; face < 2; ++face) {
        SCOPED_TRACE(face);
        // Faces follow the header's order, so face 0 must match DejaVu Sans and face 1 DejaVu
        // Serif.
        hostfont *f = hostfont_open_file(path.c_str(), face);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(hostfont_face_index(f), face);
        std::vector<unsigned char> data = whole(f);
        std::string standalone(data.begin(), data.end());
        const std::string &original = face == 0 ? a : b;
        ASSERT_GE(standalone.size(), 12u);
        // The standalone copy starts with the plain TrueType version instead of the ttcf tag.
        EXPECT_EQ(be32(data.data()), 0x00010000u);
        for (const char *tag : {"head", "hhea", "hmtx", "cmap", "glyf", "loca", "name", "OS/2", "post", "maxp"}) {
            SCOPED_TRACE(tag);
            // Each table is compared three ways: through the standalone file's directory, through
            // the original file's directory, and read by tag.
            std::string mine = file_table(standalone, 0, tag);
            EXPECT_FALSE(mine.empty());
            EXPECT_EQ(mine, file_table(original, 0, tag));
            std::vector<unsigned char> through_tag = table(f, tag);
            EXPECT_EQ(std::string(through_tag.begin(), through_tag.end()), mine);
        }
        // Every table starts on a 4-byte boundary of the standalone file.
        uint16_t n = be16(data.data() + 4);
        for (uint16_t i = 0; i < n; ++i)
            EXPECT_EQ(be32(data.data() + 12 + 16 * i + 8) % 4, 0u);
        hostfont_close(f);
    }
    // Only faces 0 and 1 exist, so face 2 gives no font.
    EXPECT_EQ(hostfont_open_file(path.c_str(), 2), nullptr);
}

TEST(InstalledFontLayer, UnusableFilesAreRefused)
{
    testutil::TempDir dir;
    // The first four bytes of a TrueType font; the broken headers below are built after them.
    std::string sfnt_head("\x00\x01\x00\x00", 4);
    struct Case {
        const char *label;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"empty file", "", false},
        {"text", "hello, this is not a font at all", false},
        {"Type 1 font", "%!PS-AdobeFont-1.0: Foo 001.000\n", false},
        {"directory beyond the end", sfnt_head + std::string("\x00\x09\x00\x80\x00\x03\x00\x10", 8), false},
        {"no tables", sfnt_head + std::string(8, '\0'), false},
        {"ttcf with a face offset past the end",
         std::string("ttcf\x00\x01\x00\x00\x00\x00\x00\x01\x7f\xff\xff\xff", 16), false},
        {"ttcf with no offsets", std::string("ttcf\x00\x01\x00\x00\x00\x00\x00\x05", 12), false},
    };
    // A table whose range leaves the file is absent; the others stay.
    std::string one = sfnt_head + std::string("\x00\x02\x00\x20\x00\x01\x00\x00", 8);
    one += std::string("abcd\x00\x00\x00\x00\x00\x00\x00\x2c\x00\x00\x00\x04", 16);
    one += std::string("wxyz\x00\x00\x00\x00\x00\x00\x00\x2c\x00\x00\x10\x00", 16);
    one += "DATA";
    // Every case reuses the path bad.bin, overwriting the previous content.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = dir.file("bad.bin");
        testutil::write_file(path, c.bytes);
        hostfont *f = hostfont_open_file(path.c_str(), 0);
        // Each row states whether its file should open; every row listed here expects refusal.
        EXPECT_EQ(f != nullptr, c.opens);
        hostfont_close(f);
    }
    std::string path = dir.file("partial.ttf");
    testutil::write_file(path, one);
    hostfont *f = hostfont_open_file(path.c_str(), 0);
    ASSERT_NE(f, nullptr);
    // The table that fits keeps its size of 4 and the one running past the end is absent. The
    // whole-font read still spans every byte written.
    EXPECT_EQ(hostfont_get_data(f, HOSTFONT_TAG('a', 'b', 'c', 'd'), 0, nullptr, 0), 4u);
    EXPECT_EQ(hostfont_get_data(f, HOSTFONT_TAG('w', 'x', 'y', 'z'), 0, nullptr, 0), HOSTFONT_ERROR);
    EXPECT_EQ(hostfont_get_data(f, 0, 0, nullptr, 0), one.size());
    hostfont_close(f);
    // A path that does not exist gives no font.
    EXPECT_EQ(hostfont_open_file(dir.file("missing.ttf").c_str(), 0), nullptr);
}

// The character set of real CJK faces is the set each is made for, by face
// name and also when the file is opened without the font system (the name
// table and the character maps then decide); the text decoder reads each
// set's code page.
TEST(InstalledFontLayer, CjkFacesGetTheSetTheyAreMadeFor)
{
    struct Case {
        const char *face;
        int charset;
    } cases[] = {
        {"Noto Sans CJK JP", 128}, {"Noto Sans CJK KR", 129},  {"Noto Sans CJK SC", 134},  {"Noto Sans CJK TC", 136},
        {"Noto Sans CJK HK", 136}, {"Noto Serif CJK KR", 129}, {"Noto Serif CJK SC", 134}, {"WenQuanYi Zen Hei", 134},
        {"IPAGothic", 128},        {"IPAMincho", 128},         {"DejaVu Sans", 0},
    };
    // A missing CJK face is recorded as a failure, not a skip, and the loop then moves on to the
    // next face.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.face);
        hostfont *f = hostfont_open(c.face, HOSTFONT_EXACT);
        if (!f) {
            ADD_FAILURE() << c.face << " is not installed (scripts/install-deps)";
            continue;
        }
        EXPECT_EQ(hostfont_charset(f), c.charset);
        // The reopened handle has no font-system match behind it, yet it must report the same set
        // as the handle found by name.
        hostfont *direct = hostfont_open_file(hostfont_file(f), hostfont_face_index(f));
        ASSERT_NE(direct, nullptr);
        EXPECT_EQ(hostfont_charset(direct), c.charset);
        hostfont_close(direct);
        hostfont_close(f);
    }
    struct Text {
        int charset;
        std::string bytes;
        std::vector<uint16_t> units;
    } texts[] = {
        {128, "A\x93\xfa\x96\x7b", {0x41, 0x65E5, 0x672C}},
        {129, "\xc7\xd1\xb1\xb9", {0xD55C, 0xAD6D}},
        {134, "\xd6\xd0\xce\xc4 ", {0x4E2D, 0x6587, 0x20}},
        {136, "\xa4\xa4\xa4\xe5", {0x4E2D, 0x6587}},
        {134, "\xd6", {}},  // a cut character is skipped
        {128,
         "\x93\xfa\xff"
         "B",
         {0x65E5, 0x42}},  // so is an undefined byte
        {0, "abc", {}},
    };
    // Set 0 decodes "abc" to no units at all, while each listed set must produce exactly the units
    // given.
    for (const Text &t : texts) {
        uint16_t out[16];
        size_t n = hostfont_decode_text(t.charset, t.bytes.data(), t.bytes.size(), out, 16);
        // n is clamped to 16 before the vector is built, so a count above the buffer size cannot
        // read past out.
        EXPECT_EQ(std::vector<uint16_t>(out, out + std::min<size_t>(n, 16)), t.units) << t.charset << " " << t.bytes;
    }
}

}  // namespace

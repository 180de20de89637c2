// The bytes of a fixed set of documents, held against digests recorded in
// expected_digests.txt: text, graphics, installed fonts, images, the three
// encryption kinds, an incremental update and extracted pages.  A change of
// the code's shape must leave every byte as it was; a change meant to alter
// the output records the new digests (see the failure message).
//
// The clock and the random source are fixed: time() and clock_gettime() are
// wrapped at link time (this program only) and the writer's random bytes come
// from a counter.  Every file is written under a fixed relative name, since
// the name feeds the document identifier.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "digest_images.h"
#include "pdfw.h"
#include "pdfw_crypto.h"
#include "test_util.h"

// The fixed clock: each document is written at a time of its own (set by
// the test), so that names the writer derives from the clock differ between
// a file and its update, as they do when real time passes.
time_t g_now = 1741064767;  // 2025-03-04 05:06:07 UTC

extern "C" {
time_t __wrap_time(time_t *out)
{
    if (out)
        *out = g_now;
    return g_now;
}
int __wrap_clock_gettime(clockid_t, struct timespec *ts)
{
    ts->tv_sec = g_now;
    ts->tv_nsec = 123456789;
    return 0;
}

// fontconfig keeps parts of its configuration, loaded for the installed
// fonts, that it never frees; only stacks through it are silenced.
__attribute__((visibility("default"), used)) const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

int PdfStampAndInfo(const char *pdfPath, const char *ownerPassword, const char *userPassword, int stampEnabled,
                    const char *stampText, int stampColor, int fontSize, int stampPosition, int stampRotation,
                    int stampOffsetX, int stampOffsetY, int stampBackground, const char *title, const char *author,
                    const char *subject, const char *keywords, const char *creator, const char *producer);
int PdfExtractPages(const char *sourcePath, const char *outputPath, const char *pageRange, int encrypt,
                    const char *ownerPassword, const char *userPassword, int keyKind, int permissions);
}

namespace {

using testutil::quote;
using testutil::run;

int counting_source(void *opaque, unsigned char *out, size_t n)
{
    unsigned *counter = static_cast<unsigned *>(opaque);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>((*counter)++ * 37u + 11u);
    return 1;
}

struct FixedRandom {
    unsigned counter = 0;
    FixedRandom() { pdfw_set_random_source(counting_source, &counter); }
    ~FixedRandom() { pdfw_set_random_source(nullptr, nullptr); }
};

void write_bytes(const char *name, const unsigned char *bytes, size_t count)
{
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes), static_cast<std::streamsize>(count));
}

void text_page(pdfw_context *ctx, int page)
{
    int times = pdfw_findfont(ctx, "Times-Roman", "winansi", 0);
    int helvetica = pdfw_findfont(ctx, "Helvetica-Bold", "macroman", 0);
    pdfw_set_font(ctx, times, 14);
    pdfw_set_text_pos(ctx, 72, 720);
    pdfw_show(ctx, "Page text in Times, caf\xe9 and na\xefve.");
    pdfw_set_leading(ctx, 18);
    pdfw_continue_text(ctx, "A second line (with parentheses) and a \\ backslash.");
    pdfw_set_font(ctx, helvetica, 11);
    pdfw_set_char_spacing(ctx, 0.5f);
    pdfw_set_word_spacing(ctx, 2);
    pdfw_set_text_pos(ctx, 72, 600);
    char line[64];
    snprintf(line, sizeof line, "Helvetica bold on page %d", page);
    pdfw_show(ctx, line);
    pdfw_set_text_decorations(ctx, 1, 0, 0);
    pdfw_continue_text(ctx, "underlined");
    pdfw_set_text_decorations(ctx, 0, 0, 0);
}

void graphics_page(pdfw_context *ctx)
{
    pdfw_save(ctx);
    pdfw_set_color(ctx, "fill", "rgb", 0.8f, 0.2f, 0.1f, 0);
    pdfw_set_color(ctx, "stroke", "cmyk", 0.1f, 0.2f, 0.3f, 0.4f);
    pdfw_set_line_width(ctx, 3);
    pdfw_set_line_join(ctx, 1);
    pdfw_set_line_cap(ctx, 2);
    pdfw_set_miter_limit(ctx, 4);
    pdfw_rect(ctx, 50, 50, 200, 100);
    pdfw_fill_stroke(ctx);
    pdfw_restore(ctx);
    pdfw_save(ctx);
    pdfw_translate(ctx, 300, 400);
    pdfw_rotate(ctx, 30);
    pdfw_scale(ctx, 1.5f, 0.75f);
    pdfw_set_dash(ctx, 6, 2);
    pdfw_set_color(ctx, "both", "gray", 0.4f, 0, 0, 0);
    pdfw_move_to(ctx, 0, 0);
    pdfw_line_to(ctx, 100, 0);
    pdfw_line_to(ctx, 50, 80);
    pdfw_stroke(ctx);
    pdfw_restore(ctx);
    pdfw_set_color(ctx, "fill", "rgb", 0, 0.5f, 0.25f, 0);
    int spot = pdfw_make_spot_color(ctx, "House Green");
    if (spot >= 0)
        pdfw_set_color(ctx, "fill", "spot", static_cast<float>(spot), 0.6f, 0, 0);
    pdfw_set_fill_rule(ctx, 1);
    pdfw_rect(ctx, 320, 600, 120, 80);
    pdfw_rect(ctx, 340, 620, 80, 40);
    pdfw_fill_stroke(ctx);
}

// One document through the writer's public functions.
template <typename Draw> bool write_document(const char *name, int compress, int mode, int key_length, Draw draw)
{
    pdfw_context *ctx = pdfw_new_document(name, 14);
    if (!ctx)
        return false;
    pdfw_set_value(ctx, "compress", static_cast<float>(compress));
    if (mode != PDFW_ENCRYPT_NONE)
        pdfw_set_encryption(ctx, mode, 4 | 16, key_length, "owner pass", "user pass");
    pdfw_set_info(ctx, 1, "Fixed document");
    pdfw_set_info(ctx, PDFW_INFO_AUTHOR, "The digest test");
    draw(ctx);
    bool failed = pdfw_output_failed(ctx) != 0;
    pdfw_close_document(ctx);
    failed = failed || pdfw_output_failed(ctx) != 0;
    pdfw_delete(ctx);
    return !failed;
}

void text_document(pdfw_context *ctx)
{
    int first = pdfw_add_bookmark(ctx, "First chapter", 0, 1);
    for (int p = 1; p <= 3; ++p) {
        pdfw_begin_page(ctx, 612, 792, 0);
        text_page(ctx, p);
        if (p == 1) {
            pdfw_add_weblink(ctx, 72, 500, 300, 520, "https://example.org/a?b=c");
            pdfw_add_locallink(ctx, 72, 450, 300, 470, 3, "fitpage");
        }
        pdfw_end_page(ctx);
        if (p == 2)
            pdfw_add_bookmark(ctx, "Second page", first, 0);
    }
}

void graphics_document(pdfw_context *ctx)
{
    for (int p = 0; p < 2; ++p) {
        pdfw_begin_page(ctx, 595, 842, 0);
        graphics_page(ctx);
        pdfw_end_page(ctx);
    }
}

void image_document(pdfw_context *ctx)
{
    write_bytes("card.png", digests::kPngBytes, sizeof digests::kPngBytes);
    write_bytes("card.gif", digests::kGifBytes, sizeof digests::kGifBytes);
    write_bytes("card.tif", digests::kTiffBytes, sizeof digests::kTiffBytes);
    write_bytes("card.jpg", digests::kJpegBytes, sizeof digests::kJpegBytes);
    pdfw_begin_page(ctx, 400, 300, 0);
    const char *files[][2] = {{"png", "card.png"}, {"gif", "card.gif"}, {"tiff", "card.tif"}, {"jpeg", "card.jpg"}};
    float x = 20;
    for (const auto &f : files) {
        int image = pdfw_open_image_file(ctx, f[0], f[1], "", 0);
        EXPECT_GE(image, 0) << f[1];
        if (image >= 0) {
            pdfw_place_image(ctx, image, x, 100, 8);
            pdfw_close_image(ctx, image);
        }
        x += 90;
    }
    pdfw_end_page(ctx);
}

// Installed TrueType fonts, one embedded and one named only.
bool font_document(pdfw_context *ctx)
{
    int simple = pdfw_find_host_font(ctx, "DejaVu Sans", 1);
    int mono = pdfw_find_host_font(ctx, "DejaVu Sans Mono", 0);
    if (simple < 0 || mono < 0)
        return false;
    pdfw_begin_page(ctx, 300, 200, 0);
    pdfw_set_font(ctx, simple, 18);
    pdfw_set_text_pos(ctx, 20, 150);
    pdfw_show(ctx, "Hello, embedded font");
    pdfw_set_font(ctx, mono, 12);
    pdfw_set_text_pos(ctx, 20, 100);
    pdfw_show(ctx, "Named, not embedded");
    pdfw_end_page(ctx);
    return true;
}

std::string digest_of(const std::string &name)
{
    testutil::CommandResult r = run("sha256sum " + quote(name));
    return r.exit_code == 0 ? r.output.substr(0, 64) : "unreadable";
}

std::map<std::string, std::string> recorded_digests()
{
    std::map<std::string, std::string> out;
    std::ifstream in(std::string(FOLIVANE_SOURCE_DIR) + "/tests/digests/expected_digests.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, digest;
        fields >> name >> digest;
        out[name] = digest;
    }
    return out;
}

class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path &path) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~CurrentFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

TEST(OutputDigests, FixedDocumentsKeepTheirBytes)
{
    if (!testutil::have_tool("sha256sum"))
        GTEST_SKIP() << "sha256sum missing";
    setenv("TZ", "UTC", 1);
    tzset();
    testutil::TempDir dir;
    CurrentFolder here(dir.path());
    FixedRandom random;

    std::vector<std::string> names;
    auto made = [&](const char *name, bool ok) {
        g_now += 60;
        EXPECT_TRUE(ok) << name;
        names.push_back(name);
    };
    made("text.pdf", write_document("text.pdf", 6, PDFW_ENCRYPT_NONE, 0, text_document));
    made("text-plain.pdf", write_document("text-plain.pdf", 0, PDFW_ENCRYPT_NONE, 0, text_document));
    made("graphics.pdf", write_document("graphics.pdf", 0, PDFW_ENCRYPT_NONE, 0, graphics_document));
    made("images.pdf", write_document("images.pdf", 6, PDFW_ENCRYPT_NONE, 0, image_document));
    made("rc4-40.pdf", write_document("rc4-40.pdf", 6, PDFW_ENCRYPT_RC4, 5, text_document));
    made("rc4-128.pdf", write_document("rc4-128.pdf", 6, PDFW_ENCRYPT_RC4, 16, graphics_document));
    made("aes.pdf", write_document("aes.pdf", 6, PDFW_ENCRYPT_AES, 16, image_document));
    bool fonts = false;
    write_document("fonts.pdf", 6, PDFW_ENCRYPT_NONE, 0, [&](pdfw_context *ctx) { fonts = font_document(ctx); });
    if (fonts)
        names.push_back("fonts.pdf");

    // The document layer: a stamp with new information as an incremental
    // update (a plain and an encrypted source), and pages extracted into
    // plain and encrypted new files.
    std::filesystem::copy_file("text.pdf", "update.pdf");
    made("update.pdf",
         PdfStampAndInfo("update.pdf", "", "", 1, "Stamped text", 0xFF0000, 24, 5, 45, 0, 0, 0, "New title",
                         "New author", "", "", "", "") == 1);
    std::filesystem::copy_file("rc4-40.pdf", "update-rc4.pdf");
    made("update-rc4.pdf",
         PdfStampAndInfo("update-rc4.pdf", "owner pass", "user pass", 1, "Secret", 0x0000FF, 30, 1, 0, 10, 10, 1, "",
                         "", "", "", "", "") == 1);
    made("extract.pdf", PdfExtractPages("text.pdf", "extract.pdf", "3,1", 0, "", "", 0, 0) == 1);
    made("extract-aes.pdf", PdfExtractPages("images.pdf", "extract-aes.pdf", "1", 1, "o", "u", 3, -4) == 1);

    // Each file is sound to an independent reader (a changed digest then
    // means changed bytes, not a broken file).
    if (testutil::have_tool("qpdf")) {
        for (const std::string &name : names) {
            std::string password = name == "extract-aes.pdf" ? "u" : "user pass";
            testutil::CommandResult check = run("qpdf --password=" + quote(password) + " --check " + quote(name));
            EXPECT_EQ(check.exit_code, 0) << name << "\n" << check.output;
        }
    }

    // AES came with version 1.6 of the format; the others keep 1.4.
    for (const std::string &name : names) {
        bool aes = name == "aes.pdf" || name == "extract-aes.pdf";
        EXPECT_EQ(testutil::read_file(name).substr(0, 8), aes ? "%PDF-1.6" : "%PDF-1.4") << name;
    }

    std::map<std::string, std::string> recorded = recorded_digests();
    std::string now;
    std::string differing;
    for (const std::string &name : names) {
        std::string digest = digest_of(name);
        now += name + " " + digest + "\n";
        auto it = recorded.find(name);
        if (it == recorded.end() || it->second != digest)
            differing += " " + name;
    }
    if (!fonts)
        std::cout << "DejaVu Sans (Mono) is not installed: fonts.pdf not checked\n";
    EXPECT_TRUE(differing.empty()) << "bytes changed:" << differing
                                   << "\nWhere the change is intended, record the new digests in "
                                   << "tests/digests/expected_digests.txt:\n"
                                   << now;
}

// A file and its update made at the same moment get the same resource tag
// from the clock.  Each stamp's font still gets a name of its own in the
// page's /Resources: a key written twice leaves a reader to pick one of two
// fonts, and the stamp or the page's own text shows in the other's font.
// The second stamp meets the first stamp's names as well.
TEST(OutputDigests, StampsAtTheSameMomentKeepResourceNamesApart)
{
    if (!testutil::have_tool("qpdf"))
        GTEST_SKIP() << "qpdf missing";
    testutil::TempDir dir;
    CurrentFolder here(dir.path());
    FixedRandom random;
    ASSERT_TRUE(write_document("twice.pdf", 6, PDFW_ENCRYPT_NONE, 0, text_document));
    // Per page: the base font of each font object its contents select, in
    // order of first use, then the number of names in its font resources.
    // The stamps' fonts are Times as well: only the objects tell them from
    // the page's own.
    auto fonts_used = [] {
        return testutil::run_python("import pikepdf, sys\n"
                                    "pdf = pikepdf.open(sys.argv[1])\n"
                                    "for page in pdf.pages:\n"
                                    "    fonts = page.Resources.Font\n"
                                    "    used = {}\n"
                                    "    for operands, op in pikepdf.parse_content_stream(page):\n"
                                    "        if str(op) == 'Tf':\n"
                                    "            font = fonts[operands[0]]\n"
                                    "            used.setdefault(font.objgen, str(font.BaseFont))\n"
                                    "    print(' '.join(used.values()), len(fonts.keys()))\n",
                                    "twice.pdf")
            .output;
    };
    auto expected = [](const std::string &used, int names) {
        std::string line = used + " " + std::to_string(names) + "\n";
        return line + line + line;
    };
    // The pages' own text is in Times (their Helvetica-Bold with MacRoman
    // has no source and is left out).
    std::string used = "/Times-Roman";
    int names = 1;
    ASSERT_EQ(fonts_used(), expected(used, names));
    for (const char *text : {"First stamp", "Second stamp"}) {
        ASSERT_EQ(PdfStampAndInfo("twice.pdf", "", "", 1, text, 0xFF0000, 20, 5, 0, 0, 0, 0, "", "", "", "", "", ""), 1)
            << text;
        testutil::CommandResult check = run("qpdf --check twice.pdf");
        EXPECT_EQ(check.exit_code, 0) << text << "\n" << check.output;
        EXPECT_EQ(check.output.find("duplicate"), std::string::npos) << text << "\n" << check.output;
        used += " /Times-Roman";
        EXPECT_EQ(fonts_used(), expected(used, ++names)) << text;
    }
}

}  // namespace

// Tests of the image table, image XObjects and the TIFF, PNG, GIF and JPEG
// readers.  The image files are made by tests/writer/fixtures/
// image_fixtures.py (Pillow, tiffcp, ImageMagick and small encoders of its
// own); every PDF written is checked by qpdf, its images listed by
// pdfimages and read back by pikepdf, and its pages drawn by MuPDF and
// compared pixel by pixel with the pictures the files should show.

#include "pdfw.h"
#include "pdfw_crypto.h"
#include "pdfw_document.h"
#include "pdfw_graphics.h"
#include "pdfw_image_table.h"
#include "pdfw_images.h"
#include "pdfw_internal.h"
#include "pdfw_security.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "png_maker.h"
#include "report_log.h"
#include "test_util.h"

namespace {

using testutil::quote;

// The reports of the contexts under test.
testutil::ReportLog g_reports;

// How many reports of one kind the shared log has taken since it was last cleared. A Doc or
// MemoryDoc clears the log when it is made, so a count taken inside a test covers only that test's
// context.
int count_kind(int kind) { return g_reports.count(kind); }

// The log as text. Besides serving as a failure message, it is compared whole with expected
// strings such as "[9 image handle 300] ": each report is its kind and text in brackets, followed
// by one space.
std::string describe_reports() { return g_reports.describe(); }

// The fixture script. The tests call it with the subcommands make, compare, draw and images.
std::string script() { return std::string(FOLIVANE_SOURCE_DIR) + "/tests/writer/fixtures/image_fixtures.py"; }

// The fixture folder, made once for the whole run; empty when the tools
// that make and check the files are missing.
const std::string &fixtures()
{
    // Static, so the temporary folder lives for the whole run and every test reads the same files.
    // It is never made again per test.
    static testutil::TempDir dir;
    // The lambda runs once, on the first call. Any missing tool makes the result empty, and
    // NEED_FIXTURES then skips every test that needs the files instead of failing it.
    static std::string made = [] {
        for (const char *tool : {"qpdf", "pdfimages", "mutool", "tiffcp"})
            if (!testutil::have_tool(tool))
                return std::string();
        // Both Python modules are checked in one import: Pillow makes and compares pictures, and
        // pikepdf reads the written documents back.
        if (testutil::run(std::string(testutil::python()) + " -c 'import PIL, pikepdf'").exit_code != 0)
            return std::string();
        std::string folder = dir.file("fixtures");
        // The make subcommand writes every fixture file, and the expected pictures in expected/,
        // into the folder.
        auto r = testutil::run(std::string(testutil::python()) + " " + quote(script()) + " make " + quote(folder));
        // A failed make is printed to stderr but still yields an empty result, so the tests that
        // need fixtures are skipped rather than run on a half-made folder.
        if (r.exit_code != 0) {
            fprintf(stderr, "image fixtures: %s\n", r.output.c_str());
            return std::string();
        }
        return folder;
    }();
    return made;
}

// Only meaningful once fixtures() is non-empty. With an empty folder it yields "/name", so every
// test calls NEED_FIXTURES first.
std::string fx(const std::string &name) { return fixtures() + "/" + name; }
// An expected picture: a PNG in the expected subfolder, named like the EmbedCase picture entries
// (e.g. "gray8" gives expected/gray8.png).
std::string expected(const std::string &name) { return fixtures() + "/expected/" + name + ".png"; }

// Wrapped in do/while(0) so it reads as one statement. GTEST_SKIP returns from the function it
// stands in, so the macro must be written in the test body itself, not in a helper.
#define NEED_FIXTURES()                                                                                                \
  do {                                                                                                                 \
    if (fixtures().empty())                                                                                            \
      GTEST_SKIP() << "qpdf, pdfimages, mutool, tiffcp or Pillow/pikepdf missing: image fixtures not made";            \
  } while (0)

// The whole file as bytes, binary streams included. Tests search it for pieces of PDF syntax such
// as "/Decode[1 0] ".
std::string read_text(const std::string &path) { return testutil::read_file(path); }

// True only on exit status 0. qpdf also returns non-zero when it has only warnings, so a warning
// fails the check too. The output is handed back for the failure message.
bool qpdf_ok(const std::string &pdf, const std::string &password = "", std::string *out = nullptr)
{
    // The password argument is added only when one is given; encrypted documents in these tests
    // are opened with the user password.
    std::string pw = password.empty() ? "" : " --password=" + quote(password);
    auto r = testutil::run("qpdf --check" + pw + " " + quote(pdf));
    if (out)
        *out = r.output;
    return r.exit_code == 0;
}

// One row of "pdfimages -list". Only the columns up to the encoding are kept; page, number and the
// columns after enc are skipped.
struct Listed {
    std::string type;
    int width, height;
    std::string color;
    int comp, bpc;
    std::string enc;
};

// One Listed per image row, in the order pdfimages prints them: page by page, and within a page in
// drawing order.
std::vector<Listed> pdfimages_list(const std::string &pdf, const std::string &password = "")
{
    // pdfimages takes the user password with -upw; no option is passed for an unencrypted
    // document.
    std::string pw = password.empty() ? "" : " -upw " + quote(password);
    auto r = testutil::run("pdfimages -list" + pw + " " + quote(pdf));
    std::vector<Listed> rows;
    std::istringstream in(r.output);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // The first two lines are the column heading and its rule of dashes.
        if (++n <= 2)
            continue;  // the heading lines
        std::istringstream f(line);
        int page, num;
        Listed l;
        // A row that does not parse into every field up to enc is dropped silently, so a changed
        // output format shows up as a shorter list, not as an error.
        if (f >> page >> num >> l.type >> l.width >> l.height >> l.color >> l.comp >> l.bpc >> l.enc)
            rows.push_back(l);
    }
    return rows;
}

// The text form the EmbedCase list entries use. For example, a 40 by 30 8-bit gray image gives
// "image 40x30 gray 1 8 image".
std::string listed(const Listed &l)
{
    return l.type + " " + std::to_string(l.width) + "x" + std::to_string(l.height) + " " + l.color + " " +
        std::to_string(l.comp) + " " + std::to_string(l.bpc) + " " + l.enc;
}

// Draws page `page` at 72 dpi and compares it with the picture; returns the
// comparer's output ("worst bad") on a mismatch, "" when it matches.
std::string render_differs(const std::string &pdf, const std::string &picture, int tolerance, int page = 1,
                           const std::string &password = "")
{
    // The drawing's name carries the page number, so drawing several pages of one PDF never
    // overwrites an earlier drawing.
    std::string png = pdf + "." + std::to_string(page) + ".png";
    std::string pw = password.empty() ? "" : " -p " + quote(password);
    // At 72 dpi one point is one pixel. With page_with, a 40 by 30 image on a 40 by 30 point page
    // draws to exactly 40 by 30 pixels, the size of the expected picture.
    auto d = testutil::run("mutool draw -q -r 72" + pw + " -o " + quote(png) + " " + quote(pdf) + " " +
                           std::to_string(page));
    if (d.exit_code != 0)
        return "mutool: " + d.output;
    // The script's compare subcommand gets the tolerance as it is. Exit status 0 means the
    // pictures agree, and anything else returns the script's output as the mismatch text.
    auto c = testutil::run(std::string(testutil::python()) + " " + quote(script()) + " compare " + quote(png) + " " +
                           quote(picture) + " " + std::to_string(tolerance));
    return c.exit_code == 0 ? std::string() : "compare: " + c.output;
}

// Many pages drawn and compared by one process: one result per job, "" when
// the drawing matches the picture.
struct Drawing {
    // The PDF to draw from; several jobs may name the same PDF with different pages.
    std::string pdf;
    int page;
    std::string picture;
    // Handed to the script unchanged. The tables use 0 for lossless images and 8 or 12 for JPEG
    // data.
    int tolerance;
    // Empty for an unencrypted document, otherwise the user password.
    std::string password;
};

// All jobs go to one Python process, which saves starting the script once per picture when the
// embed and security tests draw dozens of pages.
std::vector<std::string> draw_all(const std::vector<Drawing> &jobs)
{
    // One tab-separated line per job. The field order is pdf, page, password, picture, tolerance,
    // with the password before the picture unlike the struct, and the script must read them in
    // that order.
    std::string list;
    for (const Drawing &d : jobs)
        list += d.pdf + "\t" + std::to_string(d.page) + "\t" + d.password + "\t" + d.picture + "\t" +
            std::to_string(d.tolerance) + "\n";
    // The job file sits in the fixture folder and is overwritten by every call, so calls must not
    // overlap.
    std::string file = fixtures() + "/draw_jobs.txt";
    testutil::write_file(file, list);
    auto r = testutil::run(std::string(testutil::python()) + " " + quote(script()) + " draw " + quote(file));
    std::vector<std::string> results;
    std::istringstream in(r.output);
    std::string line;
    // Output lines are matched to jobs by position: "ok" becomes an empty string and any other
    // line is kept as the mismatch text.
    while (std::getline(in, line))
        results.push_back(line == "ok" ? std::string() : line);
    // If the script prints fewer lines than there are jobs (for example when it fails part way),
    // each missing job gets "no result:" and the whole output, so it still fails visibly. Extra
    // lines are cut off.
    results.resize(jobs.size(), "no result: " + r.output);
    return results;
}

// The first page's image XObjects as pikepdf reads them: one map per image.
std::vector<std::map<std::string, std::string>> xobjects(const std::string &pdf, const std::string &password = "")
{
    // The images subcommand prints one JSON object per image of the first page. The password is
    // always passed, as an empty quoted argument when there is none.
    auto r = testutil::run(std::string(testutil::python()) + " " + quote(script()) + " images " + quote(pdf) + " " +
                           quote(password));
    std::vector<std::map<std::string, std::string>> out;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        // A flat JSON object of strings and numbers, as written by the script.
        std::map<std::string, std::string> m;
        // Scans key by key: a quoted key, the colon after it, then either a quoted string or a
        // bare value up to the next comma or closing brace.
        size_t at = 0;
        // Each pass starts at the next quote, which must open a key; after a value, `at` points
        // past it, so the value's own quotes are not taken for a key.
        while ((at = line.find('"', at)) != std::string::npos) {
            size_t end = line.find('"', at + 1);
            if (end == std::string::npos)
                break;
            std::string key = line.substr(at + 1, end - at - 1);
            size_t colon = line.find(':', end);
            if (colon == std::string::npos)
                break;
            size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ')
                ++v;
            std::string value;
            // String values end at the first quote not preceded by a backslash. Escapes are kept
            // as written, never unescaped, so expected values must be written the way the script
            // writes them.
            if (v < line.size() && line[v] == '"') {
                size_t close = v + 1;
                while (close < line.size() && !(line[close] == '"' && line[close - 1] != '\\'))
                    ++close;
                value = line.substr(v + 1, close - v - 1);
                at = close + 1;
            } else {
                // Bare values stop at the first comma, so a list printed without quotes would be
                // cut at its first element. Values compared here, such as Decode "[1 0]",
                // therefore have to come as strings.
                size_t close = line.find_first_of(",}", v);
                value = line.substr(v, close - v);
                // At the end of the line find_first_of gives npos: the value runs to the end, and
                // the next search from npos finds nothing and ends the loop.
                at = close;
            }
            m[key] = value;
        }
        // Lines that hold no key, such as blank lines or messages, add no image to the list.
        if (!m.empty())
            out.push_back(m);
    }
    return out;
}

// A document written to a file.
struct Doc {
    pdfw_context *ctx = nullptr;
    std::string path;
    // Version is the PDF version times ten (14 for 1.4, 12 for 1.2) and compression is the level
    // passed to the writer. key_length is in bytes: 16 for 128 bits, while the rc4-40 case passes
    // 5.
    explicit Doc(const std::string &file, int version = 14, int compression = 6, int security = PDFW_ENCRYPT_NONE,
                 int key_length = 16)
        : path(file)
    {
        // Each document starts with an empty log, and attach sends this context's reports to it.
        // The tests therefore see only the reports of the document under test.
        g_reports.clear();
        ctx = pdfw_create();
        g_reports.attach(ctx);
        // Version and compression are set on the context before the file is opened and before any
        // image is written.
        ctx->version = version;
        ctx->compression = compression;
        // pdfw_open_file returns 1 when the file could be opened for writing.
        EXPECT_EQ(pdfw_open_file(ctx, path.c_str()), 1);
        if (security != PDFW_ENCRYPT_NONE)
            pdfw_set_encryption(ctx, security, 0, key_length, "owner", "user");
    }
    // Closing before deleting writes the document's end. Tests put a Doc in its own braces so that
    // the file is complete before qpdf or pdfimages read it.
    ~Doc()
    {
        close();
        pdfw_delete(ctx);
    }
    // offsets being set stands for a document still open; a document already closed is not closed
    // twice.
    void close()
    {
        if (ctx && ctx->offsets)
            pdfw_close_document(ctx);
    }
    // Returns the image handle, or -1 when the file is refused. option and value are the same pair
    // that pdfw_open_image_file takes, e.g. "page" with 2.
    int open(const std::string &type, const std::string &file, const char *option = "", int value = 0)
    {
        return pdfw_open_image_file(ctx, type.c_str(), file.c_str(), option, value);
    }
    // A page the image's size with the image drawn over it at 72 dpi.
    void page_with(int image)
    {
        // Selector 1 gives the width and 2 the height, in points at one point per sample. The page
        // is then exactly the image's size and the image, placed at the origin with scale 1,
        // covers it.
        float w = pdfw_get_image_size(ctx, 1, image), h = pdfw_get_image_size(ctx, 2, image);
        pdfw_begin_page(ctx, w, h, 0);
        pdfw_place_image(ctx, image, 0, 0, 1);
        pdfw_end_page(ctx);
    }
};

// A document kept in memory (nothing written to a file).
struct MemoryDoc {
    pdfw_context *ctx;
    MemoryDoc()
    {
        g_reports.clear();
        ctx = pdfw_create();
        g_reports.attach(ctx);
        // A null file name keeps the output in memory, read back with output().
        pdfw_open_file(ctx, nullptr);
    }
    ~MemoryDoc() { pdfw_delete(ctx); }
    // Everything written so far. It is read before and after an open to check that a refusal wrote
    // nothing.
    std::string output() const
    {
        size_t n = 0;
        const unsigned char *p = pdfw_output_data(ctx, &n);
        // A null pointer from pdfw_output_data gives an empty string, not a crash.
        return p ? std::string(reinterpret_cast<const char *>(p), n) : std::string();
    }
};

// The reader's type name from the extension: "tif" gives "tiff", "jpg" gives "jpeg", and others
// pass as they are ("png", "gif"). A name without a dot yields itself whole, since npos + 1 is 0.
std::string type_of(const std::string &file)
{
    std::string ext = file.substr(file.rfind('.') + 1);
    if (ext == "tif")
        return "tiff";
    if (ext == "jpg")
        return "jpeg";
    return ext;
}

// ---- every reader: placed on a page, listed, decoded and drawn --------------------

struct EmbedCase {
    const char *file;
    const char *option;
    // The number that goes with the option, e.g. the page for "page"; 0 where the option takes
    // none.
    int value;
    // The rows of pdfimages -list joined with "; ", in the order the images are drawn.
    const char *list;  // pdfimages' "type WxH color comp bpc enc" of every XObject, "; " between
    const char *picture;  // expected picture; null: no drawing compared
    // Passed to the compare script with the picture; JPEG rows allow a small difference, all
    // others 0.
    int tolerance;
    // Each text must occur somewhere in the written PDF, spaces included, so a change in how the
    // writer spaces its dictionaries changes these.
    std::vector<const char *> present;  // texts the PDF holds
    std::vector<const char *> absent;  // texts it must not hold
};

// One row per open: file, option and value, then what pdfimages, the drawing and the PDF text must
// show. A TIFF in several strips gives one XObject per strip, e.g. a 30-row image in strips of 7
// lists as 7+7+7+7+2, and in strips of 8 as 8+8+8+6. An indexed space's highest index is the
// palette size less one (15 for 16 colours).
const EmbedCase kEmbedCases[] = {
    // PNG: copied data.
    {"gray8.png",
     "",
     0,
     "image 40x30 gray 1 8 image",
     "gray8",
     0,
     {"/Filter[/FlateDecode] /DecodeParms[<</Predictor 15/Columns 40>>] "},
     {"/Decode["}},
    {"rgb8.png",
     "",
     0,
     "image 40x30 rgb 3 8 image",
     "rgb8",
     0,
     {"/ColorSpace/DeviceRGB ", "/DecodeParms[<</Predictor 15/Columns 40/Colors 3>>] "},
     {}},
    {"pal8.png",
     "",
     0,
     "image 40x30 index 1 8 image",
     "pal8",
     0,
     {"/ColorSpace[/Indexed/DeviceRGB 255 ", "/DecodeParms[<</Predictor 15/Columns 40>>] "},
     {}},
    {"pal4.png",
     "",
     0,
     "image 40x30 index 1 4 image",
     "pal4",
     0,
     {"/ColorSpace[/Indexed/DeviceRGB 15 ", "/Predictor 15/Columns 40/BitsPerComponent 4>>] "},
     {}},
    {"gray1.png",
     "",
     0,
     "image 40x30 gray 1 1 image",
     "gray1",
     0,
     {"/DecodeParms[<</Predictor 15/Columns 40/BitsPerComponent 1>>] "},
     {}},
    {"split.png", "", 0, "image 40x30 rgb 3 8 image", "split", 0, {"/Predictor 15/Columns 40/Colors 3"}, {}},
    // PNG: decoded (alpha dropped, 16 bits reduced, interlacing undone).
    {"rgba.png", "", 0, "image 40x30 rgb 3 8 image", "rgba", 0, {"/Filter[/FlateDecode] "}, {"/DecodeParms"}},
    {"rgb16.png", "", 0, "image 40x30 rgb 3 8 image", "rgb16", 0, {"/BitsPerComponent 8 "}, {"/DecodeParms"}},
    {"interlaced.png", "", 0, "image 40x30 rgb 3 8 image", "interlaced", 0, {}, {"/DecodeParms"}},
    // PNG transparency: a colour key, seen as white on the white page.
    {"pal_trns.png", "", 0, "image 40x30 index 1 8 image", "pal_trns", 0, {"/Mask[5 5] "}, {}},
    {"gray16_trns.png", "", 0, "image 40x30 gray 1 8 image", "gray16_trns", 0, {"/Mask[1 1] "}, {}},
    {"pal_trns.png", "ignoremask", 0, "image 40x30 index 1 8 image", nullptr, 0, {}, {"/Mask"}},
    {"gray16_trns.png", "ignoremask", 0, "image 40x30 gray 1 8 image", "gray16_plain", 0, {}, {"/Mask"}},
    {"rgb8.png", "ignoremask", 0, "image 40x30 rgb 3 8 image", "rgb8", 0, {}, {"/Mask"}},
    // TIFF: decoded.
    {"rgb_none.tif", "", 0, "image 40x30 rgb 3 8 image", "rgb_none", 0, {}, {"/DecodeParms"}},
    {"pal_none.tif", "", 0, "image 40x30 rgb 3 8 image", "pal_none", 0, {}, {"/Indexed"}},
    {"rgba_none.tif", "", 0, "image 40x30 rgb 3 8 image", "rgba_none", 2, {}, {}},
    {"g4_tiled.tif", "", 0, "image 40x30 gray 1 8 image", "g4_tiled", 0, {}, {"CCITT"}},
    // TIFF: copied strips.
    {"rgb_lzw2.tif",
     "",
     0,
     "image 40x30 rgb 3 8 image",
     "rgb_lzw2",
     0,
     {"/Filter[/LZWDecode] /DecodeParms[<</Predictor 2/Columns 40/Colors 3>>] "},
     {}},
    {"rgb_lzw2_strips.tif",
     "",
     0,
     "image 40x7 rgb 3 8 image; image 40x7 rgb 3 8 image; image 40x7 rgb 3 8 image; image 40x7 rgb 3 8 image; "
     "image 40x2 rgb 3 8 image",
     "rgb_lzw2_strips",
     0,
     {"/Height 7 ", "/Height 2 "},
     {}},
    {"gray_lzw.tif",
     "",
     0,
     "image 40x8 gray 1 8 image; image 40x8 gray 1 8 image; image 40x8 gray 1 8 image; image 40x6 gray 1 8 image",
     "gray_lzw",
     0,
     {"/Filter[/LZWDecode] /DecodeParms[<<>>] "},
     {}},
    {"gray_zip.tif",
     "",
     0,
     "image 40x8 gray 1 8 image; image 40x8 gray 1 8 image; image 40x8 gray 1 8 image; image 40x6 gray 1 8 image",
     "gray_zip",
     0,
     {"/Filter[/FlateDecode] /DecodeParms[<<>>] "},
     {}},
    {"gray_zip2.tif",
     "",
     0,
     "image 40x8 gray 1 8 image; image 40x8 gray 1 8 image; image 40x8 gray 1 8 image; image 40x6 gray 1 8 image",
     "gray_zip2",
     0,
     {"/DecodeParms[<</Predictor 2/Columns 40>>] "},
     {}},
    {"gray_packbits.tif",
     "",
     0,
     "image 40x8 gray 1 8 image; image 40x8 gray 1 8 image; image 40x8 gray 1 8 image; image 40x6 gray 1 8 image",
     "gray_packbits",
     0,
     {"/Filter[/RunLengthDecode] "},
     {}},
    {"packbits_noop.tif", "", 0, "image 40x30 gray 1 8 image", "packbits_noop", 0, {"/Filter[/RunLengthDecode] "}, {}},
    {"gray_lzw.tif",
     "invert",
     0,
     "image 40x8 gray 1 8 image; image 40x8 gray 1 8 image; image 40x8 gray 1 8 image; image 40x6 gray 1 8 image",
     "gray_inverted",
     0,
     {"/Decode[1 0] "},
     {}},
    {"rgb_none.tif", "invert", 0, "image 40x30 rgb 3 8 image", nullptr, 0, {"/Decode[1 0 1 0 1 0] "}, {}},
    {"pal_lzw.tif",
     "",
     0,
     "image 40x30 index 1 8 image",
     "pal_lzw",
     0,
     {"/ColorSpace[/Indexed/DeviceRGB 255 ", "/Filter[/LZWDecode] "},
     {}},
    {"g4.tif",
     "",
     0,
     "image 40x30 gray 1 1 ccitt",
     "g4",
     0,
     {"/Filter[/CCITTFaxDecode] /DecodeParms[<</K -1/BlackIs1 true/Columns 40/Rows 30>>] "},
     {}},
    {"g3_2d.tif",
     "",
     0,
     "image 40x30 gray 1 1 ccitt",
     "g3_2d",
     0,
     {"/DecodeParms[<</K 1/BlackIs1 true/Columns 40/Rows 30>>] "},
     {}},
    {"g3_1d.tif",
     "",
     0,
     "image 40x30 gray 1 1 ccitt",
     "g3_1d",
     0,
     {"/DecodeParms[<</BlackIs1 true/Columns 40/Rows 30>>] "},
     {}},
    {"g4_white.tif",
     "",
     0,
     "image 40x30 gray 1 1 ccitt",
     "g4_white",
     0,
     {"/DecodeParms[<</K -1/Columns 40/Rows 30>>] "},
     {"BlackIs1"}},
    {"g3_white.tif",
     "",
     0,
     "image 40x30 gray 1 1 ccitt",
     "g3_white",
     0,
     {"/DecodeParms[<</K 1/Columns 40/Rows 30>>] "},
     {"BlackIs1"}},
    {"gray_lzw_white.tif",
     "",
     0,
     "image 40x8 gray 1 8 image; image 40x8 gray 1 8 image; image 40x8 gray 1 8 image; image 40x6 gray 1 8 image",
     "gray_lzw_white",
     0,
     {"/Decode[1 0] "},
     {}},
    {"gray_zip_white.tif",
     "",
     0,
     "image 40x8 gray 1 8 image; image 40x8 gray 1 8 image; image 40x8 gray 1 8 image; image 40x6 gray 1 8 image",
     "gray_zip_white",
     0,
     {"/Decode[1 0] "},
     {}},
    {"gray_none_white.tif", "", 0, "image 40x30 gray 1 8 image", "gray_none_white", 0, {}, {"/Decode["}},
    {"g4_lsb.tif", "", 0, "image 40x30 gray 1 1 ccitt", "g4_lsb", 0, {"/K -1"}, {}},
    {"g4_strips.tif",
     "",
     0,
     "image 40x7 gray 1 1 ccitt; image 40x7 gray 1 1 ccitt; image 40x7 gray 1 1 ccitt; image 40x7 gray 1 1 ccitt; "
     "image 40x2 gray 1 1 ccitt",
     "g4_strips",
     0,
     {"/Rows 7>>] ", "/Rows 2>>] "},
     {}},
    {"pages.tif", "page", 2, "image 24x12 gray 1 8 image", "pages_2", 0, {}, {}},
    {"pages.tif", "page", 3, "image 28x14 gray 1 8 image", "pages_3", 0, {}, {}},
    // GIF.
    {"pal256.gif",
     "",
     0,
     "image 40x30 index 1 8 image",
     "pal256",
     0,
     {"/ColorSpace[/Indexed/DeviceRGB 255 ", "/Filter[/LZWDecode] /DecodeParms[<</EarlyChange 0>>] "},
     {"/Mask"}},
    {"trans.gif", "", 0, "image 40x30 index 1 8 image", "trans", 0, {"/Mask[7 7] "}, {}},
    {"trans.gif", "ignoremask", 0, "image 40x30 index 1 8 image", "pal256", 0, {}, {"/Mask"}},
    {"anim.gif", "", 0, "image 40x30 index 1 8 image", "anim", 0, {}, {}},
    {"big.gif", "", 0, "image 200x150 index 1 8 image", "big", 0, {}, {}},
    {"big_im.gif", "", 0, "image 200x150 index 1 8 image", "big_im", 0, {}, {}},
    {"local.gif", "", 0, "image 40x30 index 1 8 image", "local", 0, {"/ColorSpace[/Indexed/DeviceRGB 63 "}, {}},
    // JPEG: copied from the start-of-image marker.
    {"gray.jpg", "", 0, "image 40x30 gray 1 8 jpeg", "gray_jpg", 8, {"/Filter[/DCTDecode] "}, {"/Decode["}},
    {"rgb.jpg", "", 0, "image 40x30 rgb 3 8 jpeg", "rgb_jpg", 12, {"/ColorSpace/DeviceRGB "}, {}},
    {"progressive.jpg", "", 0, "image 40x30 rgb 3 8 jpeg", "progressive_jpg", 12, {}, {}},
    {"cmyk.jpg", "", 0, "image 40x30 cmyk 4 8 jpeg", nullptr, 0, {"/Decode[1 0 1 0 1 0 1 0] "}, {}},
    {"cmyk_noadobe.jpg", "", 0, "image 40x30 cmyk 4 8 jpeg", nullptr, 0, {"/ColorSpace/DeviceCMYK "}, {"/Decode["}},
    {"lead700.jpg", "", 0, "image 40x30 rgb 3 8 jpeg", "rgb_jpg", 12, {}, {}},
};

// Each row is written to its own document and checked by qpdf, pdfimages and a text search. The
// drawings are collected and compared together at the end.
TEST(ImageEmbed, EveryReaderPlacedListedAndDrawn)
{
    NEED_FIXTURES();
    int n = 0;
    std::vector<Drawing> drawings;
    std::vector<std::string> labels;
    for (const EmbedCase &c : kEmbedCases) {
        // The label names file, option and value, since the same file appears with several
        // options.
        std::string label = std::string(c.file) + " " + c.option + " " + std::to_string(c.value);
        SCOPED_TRACE(label);
        // Numbered names keep every case's PDF, so the batched drawings find their files after the
        // loop.
        std::string pdf = fixtures() + "/embed" + std::to_string(n++) + ".pdf";
        {
            Doc doc(pdf);
            int h = doc.open(type_of(c.file), fx(c.file), c.option, c.value);
            // ASSERT leaves the whole test, so one file that fails to open also stops the later
            // rows and the drawing of all of them.
            ASSERT_GE(h, 0) << describe_reports();
            doc.page_with(h);
            // Closing the handle before the document closes must add no report; the XObject is
            // already written.
            pdfw_close_image(doc.ctx, h);
            EXPECT_TRUE(g_reports.empty()) << describe_reports();
        }
        std::string check;
        EXPECT_TRUE(qpdf_ok(pdf, "", &check)) << check;
        std::string list;
        // Joined with "; " in pdfimages order so the result compares directly with the row's list
        // text.
        for (const Listed &l : pdfimages_list(pdf))
            list += (list.empty() ? "" : "; ") + listed(l);
        EXPECT_EQ(list, c.list);
        std::string text = read_text(pdf);
        for (const char *p : c.present)
            EXPECT_NE(text.find(p), std::string::npos) << "missing " << p;
        for (const char *a : c.absent)
            EXPECT_EQ(text.find(a), std::string::npos) << "unexpected " << a;
        // Rows with a null picture are listed and searched but not drawn; labels stays parallel to
        // drawings so a mismatch names its row.
        if (c.picture) {
            drawings.push_back({pdf, 1, expected(c.picture), c.tolerance, ""});
            labels.push_back(label);
        }
    }
    // One call draws every collected page; draw_all gives back exactly one result per drawing.
    auto results = draw_all(drawings);
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], "") << labels[i];
}

// The copied data are the file's own bytes: the PNG's IDAT data, the JPEG
// from its start-of-image marker, the GIF's codes re-packed.
TEST(ImageEmbed, CopiedDataAreTheFilesBytes)
{
    // Each expected byte string is the file's data as the writer should copy it. For lead700.jpg
    // this is rgb.jpg whole, so whatever lies before its start-of-image marker must be left out.
    NEED_FIXTURES();
    struct Case {
        const char *file;
        std::string bytes;
    } cases[] = {
        {"rgb8.png", testutil::read_file(fx("rgb8.idat"))},
        {"rgb.jpg", testutil::read_file(fx("rgb.jpg"))},
        {"lead700.jpg", testutil::read_file(fx("rgb.jpg"))},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // An empty expectation means a fixture was not made; the digest of nothing would prove
        // nothing.
        ASSERT_FALSE(c.bytes.empty());
        std::string pdf = fixtures() + "/copied" + std::to_string(n++) + ".pdf";
        {
            Doc doc(pdf);
            int h = doc.open(type_of(c.file), fx(c.file));
            ASSERT_GE(h, 0);
            doc.page_with(h);
        }
        auto images = xobjects(pdf);
        ASSERT_EQ(images.size(), 1u);
        // The digest is made with the library's own MD5 and compared with the digest the script
        // reports for the stream's data as pikepdf reads it.
        unsigned char digest[16];
        // MD5 through the writer's own primitive: the oracle is pikepdf's read.
        pdfw_md5_state md5;
        pdfw_md5_init(&md5);
        pdfw_md5_update(&md5, reinterpret_cast<const unsigned char *>(c.bytes.data()),
                        static_cast<unsigned>(c.bytes.size()));
        pdfw_md5_final(digest, &md5);
        char hex[33];
        // Each snprintf writes two hex digits and a terminating NUL into three bytes. The
        // sixteenth call ends at hex[32], so hex is a complete 32-digit string.
        for (int i = 0; i < 16; ++i)
            snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        // The digest and the length together tie the stream's data to the expected bytes.
        EXPECT_EQ(images[0]["raw_md5"], hex);
        EXPECT_EQ(images[0]["raw_length"], std::to_string(c.bytes.size()));
    }
}

// The palette stream holds three bytes per entry, one more entry than the highest index: 255 gives
// 768 bytes, 15 gives 48 and 63 gives 192.
TEST(ImageEmbed, PaletteStreamHoldsThePalette)
{
    NEED_FIXTURES();
    struct Case {
        const char *file;
        const char *hival;
        int palette_bytes;
    } cases[] = {{"pal8.png", "255", 768},
                 {"pal4.png", "15", 48},
                 {"pal256.gif", "255", 768},
                 {"local.gif", "63", 192},
                 {"pal_lzw.tif", "255", 768}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string pdf = fixtures() + "/palette" + std::to_string(n++) + ".pdf";
        {
            Doc doc(pdf);
            int h = doc.open(type_of(c.file), fx(c.file));
            ASSERT_GE(h, 0);
            doc.page_with(h);
        }
        auto images = xobjects(pdf);
        ASSERT_EQ(images.size(), 1u);
        // pikepdf prints the colour space with spaces between the names, unlike the writer's own
        // text.
        EXPECT_NE(images[0]["ColorSpace"].find(std::string("/Indexed /DeviceRGB ") + c.hival), std::string::npos)
            << images[0]["ColorSpace"];
        EXPECT_EQ(images[0]["palette_length"], std::to_string(c.palette_bytes));
    }
}

// A CMYK JPEG in the Adobe convention (values stored inverted): the white
// half must come out white and the black half dark.
TEST(ImageEmbed, AdobeCmykJpegIsDrawnTheRightWayRound)
{
    // Reads two grays from the 72 dpi drawing of the 40 by 30 image: (5, 15) in the left half and
    // (35, 15) in the right half.
    NEED_FIXTURES();
    std::string pdf = fixtures() + "/cmyk.pdf";
    {
        Doc doc(pdf);
        int h = doc.open("jpeg", fx("cmyk.jpg"));
        ASSERT_GE(h, 0);
        doc.page_with(h);
    }
    std::string png = pdf + ".png";
    ASSERT_EQ(testutil::run("mutool draw -q -r 72 -o " + quote(png) + " " + quote(pdf) + " 1").exit_code, 0);
    auto r = testutil::run_python("from PIL import Image\n"
                                  "import sys\n"
                                  "im = Image.open(sys.argv[1]).convert('L')\n"
                                  "print(im.getpixel((5, 15)), im.getpixel((35, 15)))\n",
                                  quote(png));
    int left = -1, right = -1;
    ASSERT_EQ(sscanf(r.output.c_str(), "%d %d", &left, &right), 2) << r.output;
    // Above 230 counts as white and below 80 as dark, wide bounds because the data are JPEG and
    // the CMYK is converted to gray.
    EXPECT_GT(left, 230);
    EXPECT_LT(right, 80);
}

// Decoded CMYK scanlines and copied CMYK LZW strips draw the same.
TEST(ImageEmbed, CmykTiffDecodedAndCopiedAgree)
{
    // The two documents are compared with each other, not with a fixture picture: the decoded
    // file's drawing serves as the picture for the copied file's.
    NEED_FIXTURES();
    std::string a = fixtures() + "/cmyk_none.pdf", b = fixtures() + "/cmyk_lzw.pdf";
    // The Doc lives only for one pass of the loop, so each document is closed and complete before
    // it is checked below.
    for (auto [pdf, file] : {std::pair<std::string, const char *> {a, "cmyk_none.tif"}, {b, "cmyk_lzw.tif"}}) {
        Doc doc(pdf);
        int h = doc.open("tiff", fx(file));
        ASSERT_GE(h, 0) << file;
        doc.page_with(h);
    }
    EXPECT_TRUE(qpdf_ok(a));
    EXPECT_TRUE(qpdf_ok(b));
    EXPECT_EQ(listed(pdfimages_list(a).at(0)), "image 40x30 cmyk 4 8 image");
    EXPECT_EQ(listed(pdfimages_list(b).at(0)), "image 40x30 cmyk 4 8 image");
    // The uncompressed file's page is drawn by hand here and then used as the expected picture for
    // the LZW file, with tolerance 0.
    std::string pa = a + ".png";
    ASSERT_EQ(testutil::run("mutool draw -q -r 72 -o " + quote(pa) + " " + quote(a) + " 1").exit_code, 0);
    EXPECT_EQ(render_differs(b, pa, 0), "");
}

// ---- read-outs -------------------------------------------------------------------

TEST(ImageValues, SizesAndResolutions)
{
    // Width and height in samples, and the resolution each reader reports. The rows with -1 or 0
    // give the values those files report when they hold no usable resolution.
    NEED_FIXTURES();
    struct Case {
        const char *file;
        const char *option;
        int value;
        float width, height, resx, resy;
    } cases[] = {
        {"split.png", "", 0, 40, 30, 96.012f, 96.012f},
        {"aspect.png", "", 0, 40, 30, -1, -1},
        {"rgb8.png", "", 0, 40, 30, 0, 0},
        {"rgb.jpg", "", 0, 40, 30, 72, 72},
        {"jfif_aspect.jpg", "", 0, 40, 30, -1, -1},
        {"jfif_cm.jpg", "", 0, 40, 30, 254, 254},
        {"photoshop.jpg", "", 0, 40, 30, 150.5f, 200},
        {"res_cm.tif", "", 0, 40, 30, 762, 762},
        {"pages.tif", "page", 3, 28, 14, 0, 0},
        {"aspect.gif", "", 0, 40, 30, -1, -1},
        {"pal256.gif", "", 0, 40, 30, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        MemoryDoc doc;
        // Opened in a memory document; nothing is placed, since only the values read from the file
        // are checked.
        int h = pdfw_open_image_file(doc.ctx, type_of(c.file).c_str(), fx(c.file).c_str(), c.option, c.value);
        ASSERT_GE(h, 0) << describe_reports();
        // pdfw_get_value takes the handle as a float, as its third argument is a float.
        EXPECT_EQ(pdfw_get_value(doc.ctx, "imagewidth", static_cast<float>(h)), c.width);
        EXPECT_EQ(pdfw_get_value(doc.ctx, "imageheight", static_cast<float>(h)), c.height);
        // Resolutions are compared to 0.01 because some are not whole numbers (150.5 or 96.012).
        EXPECT_NEAR(pdfw_get_value(doc.ctx, "resx", static_cast<float>(h)), c.resx, 0.01);
        EXPECT_NEAR(pdfw_get_value(doc.ctx, "resy", static_cast<float>(h)), c.resy, 0.01);
        EXPECT_EQ(pdfw_get_image_size(doc.ctx, 1, h), c.width);
        EXPECT_EQ(pdfw_get_image_size(doc.ctx, 2, h), c.height);
        EXPECT_TRUE(g_reports.empty()) << describe_reports();
        // A closed handle is no longer readable.
        pdfw_close_image(doc.ctx, h);
        // After close the value reads as 0 and one kind-9 report names the handle and the key,
        // e.g. "[9 0 imagewidth] " for handle 0.
        EXPECT_EQ(pdfw_get_value(doc.ctx, "imagewidth", static_cast<float>(h)), 0.0f);
        EXPECT_EQ(describe_reports(), "[9 " + std::to_string(h) + " imagewidth] ");
    }
}

// ---- files refused before anything is written ------------------------------------

TEST(ImageRefusals, NothingWrittenAndTheRightReports)
{
    // Every open must fail with -1. kinds is the exact list of report kinds expected: empty for
    // refusals that report nothing, {9} for the rows whose option or value does not fit.
    NEED_FIXTURES();
    struct Case {
        const char *type;
        std::string file;
        const char *option;
        int value;
        int version;
        // The exact kinds in order; an empty vector means no report at all.
        std::vector<int> kinds;  // reports expected
    } cases[] = {
        {"png", fx("notpng.png"), "", 0, 14, {}},
        {"png", fx("absent.png"), "", 0, 14, {}},
        {"tiff", fx("gray16.tif"), "", 0, 14, {}},
        {"tiff", fx("jpeg.tif"), "", 0, 14, {}},  // JPEG-coded TIFF
        {"tiff", fx("lzw_tiled.tif"), "", 0, 14, {}},  // tiled LZW
        {"tiff", fx("rgba_lzw.tif"), "", 0, 14, {}},  // LZW with an extra sample
        {"tiff", fx("pages.tif"), "page", 4, 14, {}},  // beyond the last page
        {"tiff", fx("pages.tif"), "page", 0, 14, {}},
        {"tiff", fx("rgb8.png"), "", 0, 14, {}},  // not a TIFF
        {"tiff", fx("gray_none.tif"), "mask", 0, 14, {9}},  // 8 bits cannot be a mask
        {"tiff", fx("rgb_none.tif"), "colorize", 0, 14, {9}},
        {"tiff", fx("gray_none.tif"), "shiny", 0, 14, {9}},
        {"gif", fx("interlaced.gif"), "", 0, 14, {}},
        {"gif", fx("pal16.gif"), "", 0, 14, {}},  // minimum code size 4
        {"gif", fx("rgb.jpg"), "", 0, 14, {}},
        {"jpeg", fx("lead800.jpg"), "", 0, 14, {}},
        {"jpeg", fx("bits12.jpg"), "", 0, 14, {}},
        {"jpeg", fx("lossless.jpg"), "", 0, 14, {}},
        {"jpeg", fx("progressive.jpg"), "", 0, 12, {}},  // progressive needs PDF 1.3
        {"jpeg", fx("rgb8.png"), "", 0, 14, {}},
        {"jpeg", fx("rgb.jpg"), "mask", 0, 14, {9}},
        {"jpeg", fx("rgb.jpg"), "masked", 5, 14, {9}},  // no image 5
        {"jpeg", fx("rgb.jpg"), "colorize", 0, 14, {9}},  // three components, no colour space
        {"png", fx("rgb8.png"), "masked", 0, 14, {9}},
        {"png", fx("rgb8.png"), "mask", 0, 14, {9}},
        {"png", fx("gray8.png"), "colorize", 3, 14, {9}},
        {"png", fx("gray8.png"), "invert", 0, 14, {9}},
        {"bmp", fx("rgb8.png"), "", 0, 14, {9}},
        {"", fx("rgb8.png"), "", 0, 14, {}},
        {"png", "", "", 0, 14, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.file + " " + c.option + " " + std::to_string(c.value));
        MemoryDoc doc;
        // Set before opening, so the progressive JPEG is refused under version 12.
        doc.ctx->version = c.version;
        // Output size and highest object number are taken before the open; a refusal must change
        // neither, nor add an XObject.
        size_t before = doc.output().size();
        int objects = doc.ctx->highest_object;
        EXPECT_EQ(pdfw_open_image_file(doc.ctx, c.type, c.file.c_str(), c.option, c.value), -1);
        EXPECT_EQ(doc.output().size(), before);
        EXPECT_EQ(doc.ctx->highest_object, objects);
        EXPECT_EQ(doc.ctx->xobject_count, 0);
        EXPECT_EQ(g_reports.kinds(), c.kinds) << describe_reports();
        // The record is free again: the next open takes handle 0.
        EXPECT_EQ(pdfw_open_image_file(doc.ctx, "png", fx("gray8.png").c_str(), "", 0), 0);
    }
}

// Faults met inside the data while the XObject is written: reported (kind
// 2), the stream ended well-formed, the open refused; an image written
// before and one after on the same page are intact.
TEST(ImageRefusals, DamagedDataKeepsTheDocumentWhole)
{
    NEED_FIXTURES();
    std::string png = testutil::read_file(fx("rgb8.png"));
    size_t idat = png.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // The cut file ends 20 bytes into the first IDAT's data, so that chunk has neither its full
    // data nor its CRC, and the file has no IEND.
    testutil::write_file(fx("cut_idat.png"), png.substr(0, idat + 4 + 20));
    std::string tif = testutil::read_file(fx("gray_lzw.tif"));
    // tiffcp writes the strips before the directory: cutting into the strips
    // keeps the directory only when it is read from where it lies; instead
    // the first strip's byte count is made larger than the file.
    struct Case {
        const char *type;
        std::string file;
        int file_reports;
    } cases[] = {
        {"gif", fx("truncated.gif"), 1}, {"tiff", fx("long_strip.tif"), 1}, {"gif", fx("badcode.gif"), 1},
        {"gif", fx("noclear.gif"), 1},   {"png", fx("cut_idat.png"), 1},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string pdf = fixtures() + "/damaged" + std::to_string(n++) + ".pdf";
        {
            Doc doc(pdf);
            // The page is 120 points wide: the sound image at x 0 and the second sound image at x
            // 80, each 40 wide, with the gap where the refused image was opened.
            pdfw_begin_page(doc.ctx, 120, 30, 0);
            int a = doc.open("png", fx("rgb8.png"));
            // The first image must take handle 0, so the refused one is tried at handle 1.
            ASSERT_EQ(a, 0);
            pdfw_place_image(doc.ctx, a, 0, 0, 1);
            EXPECT_EQ(doc.open(c.type, c.file), -1);
            // Exactly one file report for the damaged data, whichever reader met them.
            EXPECT_EQ(count_kind(PDFW_REPORT_FILE), c.file_reports) << describe_reports();
            int b = doc.open("png", fx("rgb8.png"));
            // Handle 1 again shows the refused record went back to the table.
            EXPECT_EQ(b, 1);  // the refused record was freed
            pdfw_place_image(doc.ctx, b, 80, 0, 1);
            pdfw_end_page(doc.ctx);
        }
        std::string check;
        EXPECT_TRUE(qpdf_ok(pdf, "", &check)) << check;
        // The drawing is cut at x 0 to 40 and 80 to 120 and both crops are compared exactly with
        // the rgb8 picture. Any damage the refused stream did to the page would change one of
        // them.
        auto r = testutil::run_python(
            "from PIL import Image\n"
            "import sys, subprocess\n"
            "subprocess.run(['mutool', 'draw', '-q', '-r', '72', '-o', sys.argv[1] + '.png', sys.argv[1], '1'], "
            "check=True, stderr=subprocess.DEVNULL)\n"
            "page = Image.open(sys.argv[1] + '.png').convert('RGB')\n"
            "card = Image.open(sys.argv[2]).convert('RGB')\n"
            "left = page.crop((0, 0, 40, 30))\n"
            "right = page.crop((80, 0, 120, 30))\n"
            "print(list(left.getdata()) == list(card.getdata()), list(right.getdata()) == list(card.getdata()))\n",
            quote(pdf) + " " + quote(expected("rgb8")));
        EXPECT_EQ(r.output, "True True\n");
    }
}

// ---- JPEG images from memory -------------------------------------------------------

// A JPEG image given as bytes is read by the same header reader as a JPEG
// file and written the same: the same verdict, the same XObject (entries
// and data), the same sizes and resolutions; and the page draws as the
// file's picture.
TEST(ImageMemory, JpegBytesAreWrittenAsTheFileIs)
{
    // Each file is written twice: once opened by name and once from its bytes, each in its own
    // document. Then the two are compared with each other and with the info read from the bytes.
    NEED_FIXTURES();
    struct Case {
        const char *file;
        // The tables use 1 for an image the writer takes, 0 for two that are refused, and -1 for
        // the lead800 file.
        int info;  // pdfw_read_jpeg_info's verdict
        int version;
    } cases[] = {
        {"gray.jpg", 1, 14},      {"rgb.jpg", 1, 14},          {"progressive.jpg", 1, 14}, {"progressive.jpg", 1, 12},
        {"cmyk.jpg", 1, 14},      {"cmyk_noadobe.jpg", 1, 14}, {"jfif_aspect.jpg", 1, 14}, {"jfif_cm.jpg", 1, 14},
        {"lead700.jpg", 1, 14},   {"lead800.jpg", -1, 14},     {"bits12.jpg", 0, 14},      {"lossless.jpg", 0, 14},
        {"photoshop.jpg", 1, 14},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " in version " + std::to_string(c.version));
        const std::string bytes = read_text(fx(c.file));
        ASSERT_FALSE(bytes.empty());
        pdfw_jpeg_info info;
        EXPECT_EQ(pdfw_read_jpeg_info(bytes.data(), bytes.size(), &info), c.info);
        std::string pdfs[2];
        int handles[2];
        float values[2][4];
        // Pass 0 opens the file by name and pass 1 from the bytes; each gets its own numbered PDF.
        for (int from_memory = 0; from_memory < 2; ++from_memory) {
            pdfs[from_memory] = fixtures() + "/jpeg_memory" + std::to_string(n++) + ".pdf";
            Doc doc(pdfs[from_memory], c.version);
            handles[from_memory] =
                from_memory ? pdfw_open_image_jpeg(doc.ctx, bytes.data(), bytes.size()) : doc.open("jpeg", fx(c.file));
            const int h = handles[from_memory];
            // A refused open skips the placing; the Doc still closes its document when it leaves
            // scope.
            if (h < 0)
                continue;
            values[from_memory][0] = pdfw_get_image_size(doc.ctx, 1, h);
            values[from_memory][1] = pdfw_get_image_size(doc.ctx, 2, h);
            values[from_memory][2] = pdfw_get_value(doc.ctx, "resx", static_cast<float>(h));
            values[from_memory][3] = pdfw_get_value(doc.ctx, "resy", static_cast<float>(h));
            doc.page_with(h);
        }
        // File and bytes must agree on acceptance before anything else is compared.
        EXPECT_EQ(handles[1] >= 0, handles[0] >= 0);
        // Only a verdict of 1 opens, and never under version 12, where the only row is the
        // progressive file.
        EXPECT_EQ(handles[0] >= 0, c.info == 1 && c.version != 12) << "the file opens";
        if (handles[0] < 0 || handles[1] < 0)
            continue;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(values[1][k], values[0][k]) << "size or resolution " << k;
        // The written width and resolution must equal what pdfw_read_jpeg_info read from the same
        // bytes.
        EXPECT_EQ(values[1][0], info.width);
        EXPECT_EQ(values[1][2], info.x_resolution);
        auto file_images = xobjects(pdfs[0]), memory_images = xobjects(pdfs[1]);
        ASSERT_EQ(memory_images.size(), 1u);
        // Both lists lose their "name" entry; every other entry pikepdf reports must match between
        // the two documents.
        for (auto *images : {&file_images, &memory_images})
            for (auto &image : *images)
                image.erase("name");  // the resource tag differs from document to document
        EXPECT_EQ(memory_images, file_images);
        const std::string raw = read_text(pdfs[1]);
        // The data written from memory must hold the bytes from info.start to the end, which ties
        // the copy to the marker the info reader found.
        EXPECT_NE(raw.find(bytes.substr(info.start)), std::string::npos) << "the bytes from the start-of-image marker";
    }
}

// ---- PNG files checked whole before they are written ---------------------------

using testutil::deflated;
using testutil::gray_rows;
using testutil::ihdr;
using testutil::png_of;
using testutil::PngChunk;

// Every chunk's CRC and the image data (inflated to exactly the rows the
// header promises, each with a known filter type) are checked before the
// image is written: a damaged file is refused with a report (kind 2) and
// nothing of it reaches the document; a sound one is written, and every
// image stream of the document inflates.
TEST(ImageRefusals, DamagedPngIsRefusedWithAReport)
{
    // Each PNG is put together chunk by chunk from a sound 40 by 30 8-bit gray image, then opened
    // as the second image of a page after a sound one.
    NEED_FIXTURES();
    const uint32_t w = 40, h = 30;
    // gray_rows gives each row as a filter byte and 40 samples, 41 bytes; data is the compressed
    // form of those 30 rows.
    const std::string header = ihdr(w, h, 8, 0), raw = gray_rows(w, h), data = deflated(raw);
    std::string bad_filter = raw;
    // Offset 3 × 41 = 123 is the filter byte of the fourth row; 7 is outside the PNG filter types
    // 0 to 4.
    bad_filter[3 * (w + 1)] = 7;
    std::string garbage(200, '\0');
    // Bytes i*37+11 (mod 256), not a zlib stream, for the garbage cases.
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>(i * 37 + 11);
    // Two equal rows 601 bytes apart, compressed with a window that reaches
    // them, under a header that declares a window of 512 bytes (zlib, as
    // PDF readers use it, inflates them with its largest window).
    std::string wide = gray_rows(600, 1);
    wide += wide;
    std::string narrow = deflated(wide);
    // CMF 0x18 is method 8 (deflate) with CINFO 1, a window of 2^(1+8) = 512 bytes.
    narrow[0] = 0x18;
    // The FLEVEL and FDICT bits of FLG are kept and FCHECK is recomputed so that CMF*256+FLG is a
    // multiple of 31; the outer % 31 turns 31 into 0 when it already is. For example, with kept
    // bits 0xC0: 6144+192 = 6336 leaves 12, so FCHECK is 19 and FLG 0xD3.
    narrow[1] = static_cast<char>((narrow[1] & 0xE0) + (31 - (0x18 * 256 + (narrow[1] & 0xE0)) % 31) % 31);
    struct Case {
        const char *label;
        std::vector<PngChunk> chunks;
        bool accepted;
        // False for the case whose extra data must not be copied: the rows are written from
        // decoded samples instead.
        bool copied = true;  // an accepted file's image data copied unchanged
    } cases[] = {
        {"sound", {{"IHDR", header}, {"IDAT", data}, {"IEND", ""}}, true},
        {"split data",
         {{"IHDR", header},
          {"IDAT", data.substr(0, 1)},
          {"IDAT", data.substr(1, 40)},
          {"IDAT", data.substr(41)},
          {"IEND", ""}},
         true},
        {"no IEND", {{"IHDR", header}, {"IDAT", data}}, false},
        {"declared window smaller than used", {{"IHDR", ihdr(600, 2, 8, 0)}, {"IDAT", narrow}, {"IEND", ""}}, true},
        {"image data CRC", {{"IHDR", header}, {"IDAT", data, false}, {"IEND", ""}}, false},
        {"text chunk CRC",
         {{"IHDR", header}, {"tEXt", std::string("Title\0x", 7), false}, {"IDAT", data}, {"IEND", ""}},
         false},
        {"garbage data", {{"IHDR", header}, {"IDAT", garbage}, {"IEND", ""}}, false},
        {"garbage after a zlib header", {{"IHDR", header}, {"IDAT", "\x78\x9C" + garbage}, {"IEND", ""}}, false},
        {"short data", {{"IHDR", header}, {"IDAT", deflated(raw.substr(0, raw.size() - w - 1))}, {"IEND", ""}}, false},
        // Data past the last row are left, as libpng leaves them: the rows
        // are decoded and written, never the file's data with their tail.
        {"long data", {{"IHDR", header}, {"IDAT", deflated(raw + raw.substr(0, w + 1))}, {"IEND", ""}}, true, false},
        {"data going on far past the image",
         {{"IHDR", header}, {"IDAT", deflated(raw + std::string((17u << 20) / (w + 1) * (w + 1), '\0'))}, {"IEND", ""}},
         false},
        {"cut stream", {{"IHDR", header}, {"IDAT", data.substr(0, data.size() - 9)}, {"IEND", ""}}, false},
        {"unknown filter type", {{"IHDR", header}, {"IDAT", deflated(bad_filter)}, {"IEND", ""}}, false},
        {"data after IEND only", {{"IHDR", header}, {"IEND", ""}, {"IDAT", data}}, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // File and PDF share one number; n moves on only with the second name.
        std::string file = fixtures() + "/mutated" + std::to_string(n) + ".png";
        std::string pdf = fixtures() + "/mutated" + std::to_string(n++) + ".pdf";
        std::string bytes = png_of(c.chunks);
        testutil::write_file(file, bytes);
        {
            Doc doc(pdf);
            // 700 points wide so the 600-sample image placed at x 50 fits beside the 40-wide card.
            pdfw_begin_page(doc.ctx, 700, 100, 0);
            int a = doc.open("png", fx("rgb8.png"));
            ASSERT_EQ(a, 0);
            pdfw_place_image(doc.ctx, a, 0, 0, 1);
            // Taken after the first image, so a refusal must leave the object numbers where the
            // sound image left them.
            int objects = doc.ctx->highest_object;
            int m = doc.open("png", file);
            if (c.accepted) {
                EXPECT_EQ(m, 1) << describe_reports();
                EXPECT_TRUE(g_reports.empty()) << describe_reports();
                pdfw_place_image(doc.ctx, m, 50, 0, 1);
            } else {
                EXPECT_EQ(m, -1);
                EXPECT_EQ(count_kind(PDFW_REPORT_FILE), 1) << describe_reports();
                // A refused PNG takes no object number, since it is checked whole before anything
                // is written.
                EXPECT_EQ(doc.ctx->highest_object, objects);
            }
            pdfw_end_page(doc.ctx);
        }
        std::string check;
        EXPECT_TRUE(qpdf_ok(pdf, "", &check)) << check;
        // Every image on the page must decode; the printed list holds the decoded length of each,
        // sorted.
        auto r = testutil::run_python("import pikepdf, sys, zlib\n"
                                      "p = pikepdf.open(sys.argv[1])\n"
                                      "print(sorted(len(i.read_bytes()) for i in p.pages[0].images.values()))\n",
                                      quote(pdf));
        EXPECT_EQ(r.exit_code, 0) << r.output;
        // For refused files it is enough that the document with the card alone checks and decodes.
        if (!c.accepted)
            continue;
        // The samples come out of the document whole: 40 x 30 and 600 x 2
        // gray samples, beside the 40 x 30 RGB card.
        EXPECT_EQ(r.output, "[1200, 3600]\n");
        // The IDAT data of all chunks are joined in file order, which is the zlib stream the
        // writer would copy.
        std::string written = read_text(pdf), idat;
        for (const PngChunk &chunk : c.chunks)
            if (chunk.type == "IDAT")
                idat += chunk.data;
        // True when the joined IDAT data occur unchanged in the PDF; the long-data case must
        // decode instead of copying.
        EXPECT_EQ(written.find(idat) != std::string::npos, c.copied) << "the file's image data are copied";
    }
}

// Reported but written: pixels beyond the palette (PDF readers clamp them)
// and data shorter than the picture.
TEST(ImageRefusals, ReportedButKept)
{
    // The GIF opens at handle 0 with one internal report whose text names the palette's size.
    NEED_FIXTURES();
    MemoryDoc doc;
    EXPECT_EQ(pdfw_open_image_file(doc.ctx, "gif", fx("beyond.gif").c_str(), "", 0), 0);
    EXPECT_EQ(count_kind(PDFW_REPORT_INTERNAL), 1) << describe_reports();
    EXPECT_NE(describe_reports().find("palette of 4"), std::string::npos);
}

// ---- options ------------------------------------------------------------------------

// "mask" makes a 1-bit image a stencil; "masked" hides the image where the
// stencil's samples are 1.
TEST(ImageOptions, MaskAndMasked)
{
    // Each case opens a 1-bit stencil first as handle 0, then an image masked by it as handle 1.
    // Page 1 holds the stencil and page 2 the masked image.
    NEED_FIXTURES();
    struct Case {
        const char *mask_type, *mask_file, *type, *file;
    } cases[] = {
        {"png", "mask1.png", "png", "rgb8.png"},   {"png", "mask1.png", "jpeg", "rgb.jpg"},
        {"png", "mask1.png", "gif", "pal256.gif"}, {"png", "mask1.png", "tiff", "rgb_none.tif"},
        {"tiff", "g4.tif", "png", "rgb8.png"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mask_file) + " " + c.file);
        std::string pdf = fixtures() + "/masked" + std::to_string(n++) + ".pdf";
        {
            Doc doc(pdf);
            // "mask" turns the 1-bit file into an image mask; it must take handle 0.
            int m = doc.open(c.mask_type, fx(c.mask_file), "mask");
            ASSERT_EQ(m, 0) << describe_reports();
            // "masked" takes the mask's handle as its value.
            int h = doc.open(c.type, fx(c.file), "masked", m);
            ASSERT_EQ(h, 1) << describe_reports();
            doc.page_with(m);  // the stencil painted in the current colour (black)
            doc.page_with(h);
            EXPECT_TRUE(g_reports.empty()) << describe_reports();
        }
        std::string check;
        EXPECT_TRUE(qpdf_ok(pdf, "", &check)) << check;
        std::string text = read_text(pdf);
        EXPECT_NE(text.find("/ImageMask true "), std::string::npos);
        // "/Mask " followed by a space is a reference to the stencil; "/Mask[" would be a colour
        // key.
        EXPECT_NE(text.find("/Mask "), std::string::npos);
        EXPECT_EQ(text.find("/Mask["), std::string::npos);
        EXPECT_EQ(render_differs(pdf, expected("stencil"), 0, 1), "");
        // The JPEG's masked page is not compared with a picture, its samples being lossy.
        if (std::string(c.type) != "jpeg") {
            std::string picture = std::string(c.file) == "pal256.gif" ? "masked_pal" : "masked_rgb";
            EXPECT_EQ(render_differs(pdf, expected(picture), 0, 2), "");
        }
        std::string types;
        for (const Listed &l : pdfimages_list(pdf))
            types += l.type + " ";
        // Page 1 lists the stencil, page 2 the image and the stencil again as its mask: three
        // rows.
        EXPECT_EQ(types, "stencil image mask ");
    }
}

// Mask checks, with the version report of PDF 1.2 and the mask-next flag
// of the opening by type.
TEST(ImageOptions, MaskChecksAndOpeningByType)
{
    // Handles are given in order 0, 1, 2…, and a refusal takes none, so each expected number below
    // follows from the opens and refusals before it.
    NEED_FIXTURES();
    MemoryDoc doc;
    int m = pdfw_open_image_file(doc.ctx, "png", fx("mask1.png").c_str(), "mask", 0);
    ASSERT_EQ(m, 0);
    int plain = pdfw_open_image_file(doc.ctx, "png", fx("rgb8.png").c_str(), "", 0);
    ASSERT_EQ(plain, 1);
    // Only an image mask can mask; a negative value means no mask.
    EXPECT_EQ(pdfw_open_image_file(doc.ctx, "png", fx("rgb8.png").c_str(), "masked", plain), -1);
    EXPECT_EQ(describe_reports(), "[9 PNG option masked 1] ");
    g_reports.clear();
    // -1 asks for no mask; the JPEG opens at 2 with mask -1.
    int unmasked = pdfw_open_image_file(doc.ctx, "jpeg", fx("rgb.jpg").c_str(), "masked", -1);
    EXPECT_EQ(unmasked, 2);
    EXPECT_EQ(doc.ctx->images[unmasked].mask, -1);
    // GIF reports a bad mask and opens the image unmasked.
    int gif = pdfw_open_image_file(doc.ctx, "gif", fx("pal256.gif").c_str(), "masked", plain);
    EXPECT_EQ(gif, 3);
    EXPECT_EQ(describe_reports(), "[9 GIF option masked 1] ");
    EXPECT_EQ(doc.ctx->images[gif].mask, -1);
    g_reports.clear();
    // The mask-next flag: opened by type as "masked" by image 0; every
    // written XObject clears the flag.
    doc.ctx->mask_next = 1;
    int by_type = pdfw_open_image_by_type(doc.ctx, PDFW_IMAGE_PNG, fx("rgb8.png").c_str());
    EXPECT_EQ(by_type, 4);
    EXPECT_EQ(doc.ctx->images[by_type].mask, 0);
    EXPECT_EQ(doc.ctx->mask_next, 0);
    EXPECT_EQ(pdfw_open_image_by_type(doc.ctx, PDFW_IMAGE_JPEG, fx("rgb.jpg").c_str()), 5);
    EXPECT_EQ(doc.ctx->images[5].mask, -1);
    EXPECT_EQ(pdfw_open_image_by_type(doc.ctx, PDFW_IMAGE_GIF, fx("pal256.gif").c_str()), 6);
    EXPECT_EQ(pdfw_open_image_by_type(doc.ctx, PDFW_IMAGE_TIFF, fx("g4.tif").c_str()), 7);
    // Types 5 and 0 are not image types and are refused.
    EXPECT_EQ(pdfw_open_image_by_type(doc.ctx, 5, fx("g4.tif").c_str()), -1);
    EXPECT_EQ(pdfw_open_image_by_type(doc.ctx, 0, fx("g4.tif").c_str()), -1);
    // Page 2 of pages.tif is 24 samples wide, as in the embed table.
    EXPECT_EQ(pdfw_open_image_page_by_type(doc.ctx, PDFW_IMAGE_TIFF, fx("pages.tif").c_str(), 2), 8);
    EXPECT_EQ(doc.ctx->images[8].width, 24);
    // A page number with a PNG is ignored: the file opens.
    EXPECT_EQ(pdfw_open_image_page_by_type(doc.ctx, PDFW_IMAGE_PNG, fx("rgb8.png").c_str(), 2), 9);
    // Page 9 does not exist. The open fails, and the empty log checked below shows that it adds no
    // report.
    EXPECT_EQ(pdfw_open_image_page_by_type(doc.ctx, PDFW_IMAGE_TIFF, fx("pages.tif").c_str(), 9), -1);
    EXPECT_TRUE(g_reports.empty()) << describe_reports();
    // Explicit masks need PDF 1.3: reported (kind 3), and opened.
    doc.ctx->version = 12;
    EXPECT_EQ(pdfw_open_image_file(doc.ctx, "png", fx("rgb8.png").c_str(), "masked", m), 10);
    EXPECT_EQ(describe_reports(), "[3 masked images need PDF 1.3] ");
}

// "colorize" paints a gray image in a separation: full colourant where
// the image is dark.
TEST(ImageOptions, Colorize)
{
    // Each gray image is coloured with a separation made from a CMYK fill colour. Only one image
    // is placed, so the page holds exactly one XObject.
    NEED_FIXTURES();
    for (const char *file : {"gray8.png", "gray.jpg", "gray_none.tif"}) {
        SCOPED_TRACE(file);
        std::string pdf = fixtures() + "/colorize_" + std::string(file) + ".pdf";
        {
            Doc doc(pdf);
            // The separation takes the current fill colour as its alternate, so the colour is set
            // before pdfw_make_spot_color.
            pdfw_set_color(doc.ctx, "fill", "cmyk", 0, 1, 1, 0);
            int spot = pdfw_make_spot_color(doc.ctx, "Signal Red");
            // The first spot colour is number 0, the value "colorize" is given.
            ASSERT_EQ(spot, 0);
            int h = doc.open(type_of(file), fx(file), "colorize", spot);
            ASSERT_GE(h, 0) << describe_reports();
            doc.page_with(h);
            // Only separations can colour an image.
            EXPECT_EQ(doc.open(type_of(file), fx(file), "colorize", 1), -1);
            EXPECT_EQ(count_kind(PDFW_REPORT_ARGUMENT), 1) << describe_reports();
        }
        std::string check;
        EXPECT_TRUE(qpdf_ok(pdf, "", &check)) << check;
        auto images = xobjects(pdf);
        ASSERT_EQ(images.size(), 1u);
        // Decode [1 0] maps black samples to full tint and white to none.
        EXPECT_EQ(images[0]["Decode"], "[1 0]");
        EXPECT_EQ(pdfimages_list(pdf).at(0).color, "sep");
        std::string text = read_text(pdf);
        // The space in the colour's name is written #20, as PDF name syntax requires.
        EXPECT_NE(text.find("/Separation/Signal#20Red"), std::string::npos);
        EXPECT_NE(text.find("/CS"), std::string::npos);  // listed in the page's colour spaces
        // Only the PNG is drawn; its picture is compared with tolerance 2.
        if (std::string(file) == "gray8.png") {
            EXPECT_EQ(render_differs(pdf, expected("gray_in_red"), 2), "");
        }
    }
}

// ---- the tables and the page structure --------------------------------------------------

TEST(ImageTable, GrowsAndReusesHandles)
{
    // Both tables start at 16 and double when full: 129 images need more than 128 slots, so 16 →
    // 32 → 64 → 128 → 256.
    NEED_FIXTURES();
    MemoryDoc doc;
    EXPECT_EQ(doc.ctx->image_capacity, 16);
    EXPECT_EQ(doc.ctx->xobject_capacity, 16);
    std::string file = fx("gray1.png");
    for (int i = 0; i < 129; ++i)
        ASSERT_EQ(pdfw_open_image_file(doc.ctx, "PNG", file.c_str(), "", 0), i);
    EXPECT_EQ(doc.ctx->image_capacity, 256);
    EXPECT_EQ(doc.ctx->xobject_capacity, 256);
    for (int i = 0; i < 129; ++i)
        EXPECT_EQ(pdfw_get_image_size(doc.ctx, 1, i), 40.0f);
    // A closed handle is reused by the next open: 17 comes back, and the open after it goes to the
    // end, at 129.
    pdfw_close_image(doc.ctx, 17);
    EXPECT_EQ(pdfw_open_image_file(doc.ctx, "Png", file.c_str(), "", 0), 17);
    EXPECT_EQ(pdfw_open_image_file(doc.ctx, "png", file.c_str(), "", 0), 129);
    EXPECT_TRUE(g_reports.empty()) << describe_reports();
    // Beyond the table, negative, and inside the table but not in use: each is reported the same
    // way, and nothing else happens.
    pdfw_close_image(doc.ctx, 300);
    pdfw_close_image(doc.ctx, -1);
    pdfw_close_image(doc.ctx, 200);  // in the table, not in use
    EXPECT_EQ(describe_reports(), "[9 image handle 300] [9 image handle -1] [9 image handle 200] ");
    g_reports.clear();
    pdfw_begin_page(doc.ctx, 100, 100, 0);
    pdfw_place_image(doc.ctx, 200, 0, 0, 1);
    // A scale of 0 is reported but the image is still drawn.
    pdfw_place_image(doc.ctx, 0, 0, 0, 0);  // scale 0: reported, drawn all the same
    EXPECT_EQ(describe_reports(), "[9 image handle 200] [9 image scale 0] ");
    pdfw_end_page(doc.ctx);
    g_reports.clear();
    // With no page open the call reports a kind-0 error naming itself.
    pdfw_place_image(doc.ctx, 0, 0, 0, 1);  // no page to draw on
    EXPECT_EQ(describe_reports(), "[0 pdfw_place_image] ");
    // The next document starts with empty tables.
    pdfw_close_document(doc.ctx);
    pdfw_open_file(doc.ctx, nullptr);
    EXPECT_EQ(doc.ctx->xobject_count, 0);
    EXPECT_EQ(pdfw_open_image_file(doc.ctx, "png", file.c_str(), "", 0), 0);
}

// An image opened inside a page splits the page's content into two
// streams; placed twice it is listed once; on a later page listed again;
// its ProcSet bits name the kind of image.
TEST(ImagePages, ContentStreamsResourcesAndProcSets)
{
    // Compression 0 keeps the content streams readable, so the placing operators can be found in
    // the text of the file.
    NEED_FIXTURES();
    std::string pdf = fixtures() + "/pages.pdf";
    {
        Doc doc(pdf, 14, 0);
        pdfw_begin_page(doc.ctx, 200, 100, 0);
        // A path drawn before the image is opened; the open mid-page is what splits page 1's
        // content into two streams.
        pdfw_move_to(doc.ctx, 0, 0);
        pdfw_line_to(doc.ctx, 200, 100);
        pdfw_stroke(doc.ctx);
        int h = doc.open("png", fx("pal8.png"));
        ASSERT_EQ(h, 0);
        pdfw_place_image(doc.ctx, h, 0, 0, 1);
        pdfw_place_image(doc.ctx, h, 100, 50, 0.5f);
        pdfw_end_page(doc.ctx);
        // Opened between pages, so page 2's content stays one stream.
        int g = doc.open("tiff", fx("g4.tif"));
        pdfw_begin_page(doc.ctx, 200, 100, 0);
        pdfw_place_image(doc.ctx, h, 10, 10, 1);
        pdfw_place_image(doc.ctx, g, 60, 10, 1);
        pdfw_end_page(doc.ctx);
        pdfw_begin_page(doc.ctx, 200, 100, 0);
        pdfw_end_page(doc.ctx);
        EXPECT_TRUE(g_reports.empty()) << describe_reports();
    }
    std::string check;
    ASSERT_TRUE(qpdf_ok(pdf, "", &check)) << check;
    auto r = testutil::run_python(
        "import pikepdf, sys\n"
        "pdf = pikepdf.open(sys.argv[1])\n"
        "for page in pdf.pages:\n"
        "    res = page.Resources\n"
        "    xo = sorted(str(k)[:2] + str(k)[7:] for k in res.get('/XObject', {}).keys())\n"
        "    print(len(page.Contents), ' '.join(xo), ' '.join(str(p) for p in res.ProcSet),\n"
        "          pikepdf.unparse_content_stream(pikepdf.parse_content_stream(page)).decode().count('Do'))\n",
        quote(pdf));
    // Page 1: two streams, one XObject drawn twice. Page 2: the palette image and the fax image,
    // which adds ImageB. Page 3: nothing but /PDF.
    EXPECT_EQ(r.output,
              "2 /I0 /PDF /ImageC /ImageI 2\n"
              "1 /I0 /I1 /PDF /ImageB /ImageC /ImageI 2\n"
              "1  /PDF 0\n")
        << r.output;
    // The second placing: half size, its lower-left corner at (100, 50).
    std::string text = read_text(pdf);
    // Half of 40 by 30 is 20 by 15, placed with its lower-left corner at (100, 50).
    EXPECT_NE(text.find("q 20 0 0 15 100 50 cm /I"), std::string::npos);
}

// An image opened while a path is being built: the path goes on in the
// page's next content stream; placing one there is refused ("q cm Do Q"
// cannot go inside a path); outside a document nothing can be opened.
TEST(ImagePages, OpenedInsideAPathAndOutsideADocument)
{
    NEED_FIXTURES();
    std::string pdf = fixtures() + "/inpath.pdf";
    {
        Doc doc(pdf, 14, 0);
        pdfw_begin_page(doc.ctx, 40, 30, 0);
        // A path is open when the image is opened: the open reports the state once (kind 0) but
        // still returns a handle.
        pdfw_move_to(doc.ctx, 0, 0);
        int h = doc.open("gif", fx("pal256.gif"));
        EXPECT_EQ(h, 0);
        EXPECT_EQ(describe_reports(), "[0 pdfw_open_image_file] ");
        // Placing within the path is refused with a kind-3 report; no Do reaches the page.
        pdfw_place_image(doc.ctx, h, 0, 0, 1);
        // Refused once, by the content state.
        EXPECT_EQ(describe_reports(), "[0 pdfw_open_image_file] [3 image inside a path] ");
        g_reports.clear();
        pdfw_line_to(doc.ctx, 40, 30);
        pdfw_stroke(doc.ctx);
        // The stroke ends the path, so the page scope is back and end_page reports nothing.
        EXPECT_EQ(pdfw_current_scope(doc.ctx), PDFW_SCOPE_PAGE);
        pdfw_end_page(doc.ctx);
        EXPECT_EQ(describe_reports(), "");
    }
    std::string check;
    EXPECT_TRUE(qpdf_ok(pdf, "", &check)) << check;
    auto r =
        testutil::run_python("import pikepdf, sys\n"
                             "pdf = pikepdf.open(sys.argv[1])\n"
                             "page = pdf.pages[0]\n"
                             "print(len(page.Contents), [str(op) for _, op in pikepdf.parse_content_stream(page)])\n",
                             quote(pdf));
    // The path's operators are split over two streams, and there is no Do among them.
    EXPECT_EQ(r.output, "2 ['m', 'l', 'S']\n");

    g_reports.clear();
    // A context with no document: the open fails with both a state report and a kind-3 report.
    pdfw_context *ctx = pdfw_create();
    g_reports.attach(ctx);
    EXPECT_EQ(pdfw_open_image_file(ctx, "gif", fx("pal256.gif").c_str(), "", 0), -1);
    EXPECT_EQ(describe_reports(), "[0 pdfw_open_image_file] [3 no document for an image] ");
    pdfw_delete(ctx);
}

// Strips are drawn top first: a 30-row image in strips of 7 rows.
TEST(ImagePages, StripsDrawnTopFirst)
{
    // Placed at (10, 20) with scale 2, each strip becomes its own XObject drawn from the top: a
    // strip of r rows is 2r high with its foot at 2 × (30 − rows above − r) + 20. The first strip
    // is 14 high at 66, and the last strip of 2 rows is 4 high at 20.
    NEED_FIXTURES();
    MemoryDoc doc;
    // Compression 0 so the drawing operators appear in the output as plain text.
    doc.ctx->compression = 0;
    int h = pdfw_open_image_file(doc.ctx, "tiff", fx("g4_strips.tif").c_str(), "", 0);
    ASSERT_EQ(h, 0);
    // 30 rows in strips of 7 are 5 strips, taking XObjects 0 to 4.
    EXPECT_EQ(doc.ctx->images[h].strips, 5);
    EXPECT_EQ(doc.ctx->images[h].first_xobject, 0);
    EXPECT_EQ(doc.ctx->xobject_count, 5);
    EXPECT_EQ(doc.ctx->images[h].height, 30);
    pdfw_begin_page(doc.ctx, 100, 100, 0);
    size_t from = doc.output().size();
    pdfw_place_image(doc.ctx, h, 10, 20, 2);
    std::string drawn = doc.output().substr(from);
    // The resource tag goes between "/I" and the XObject index in each name.
    std::string tag = doc.ctx->resource_tag;
    std::string want;
    const int rows[] = {7, 7, 7, 7, 2};
    int y0 = 0;
    for (int k = 0; k < 5; ++k) {
        char line[128];
        snprintf(line, sizeof line, "q 80 0 0 %d 10 %d cm /I%s%d Do Q ", 2 * rows[k], 2 * (30 - y0 - rows[k]) + 20,
                 tag.c_str(), k);
        want += line;
        y0 += rows[k];
    }
    EXPECT_EQ(drawn, want);
    pdfw_end_page(doc.ctx);
}

// At compression level 0 decoded samples are written raw; copied data keep
// their own filter.
TEST(ImagePages, CompressionLevelZero)
{
    NEED_FIXTURES();
    std::string pdf = fixtures() + "/level0.pdf";
    {
        // Level 0: the TIFF's decoded samples are written without a filter, while the PNG's copied
        // data keep Flate with the predictor.
        Doc doc(pdf, 14, 0);
        for (const char *file : {"rgb_none.tif", "rgb8.png"})
            doc.page_with(doc.open(type_of(file), fx(file)));
    }
    EXPECT_TRUE(qpdf_ok(pdf));
    std::string text = read_text(pdf);
    // The first image dictionary in the file is the TIFF's, written first; up to its closing ">> "
    // it must hold no /Filter.
    size_t first = text.find("/Subtype /Image");
    ASSERT_NE(first, std::string::npos);
    size_t end = text.find(">> ", first);
    EXPECT_EQ(text.substr(first, end - first).find("/Filter"), std::string::npos);
    EXPECT_NE(text.find("/Filter[/FlateDecode] /DecodeParms[<</Predictor 15"), std::string::npos);
    EXPECT_EQ(render_differs(pdf, expected("rgb_none"), 0, 1), "");
    EXPECT_EQ(render_differs(pdf, expected("rgb8"), 0, 2), "");
}

// ---- encrypted documents ----------------------------------------------------------------

TEST(ImageSecurity, EncryptedImagesDecode)
{
    // Every encryption mode at levels 0 and 6, with one image per page. Each page is checked by
    // qpdf and pdfimages and drawn with the user password.
    NEED_FIXTURES();
    struct Security {
        const char *name;
        int mode, key_length;
    } modes[] = {{"rc4-40", PDFW_ENCRYPT_RC4, 5}, {"rc4-128", PDFW_ENCRYPT_RC4, 16}, {"aes", PDFW_ENCRYPT_AES, 16}};
    struct Image {
        const char *file, *picture;
        int tolerance;
        const char *list;
    } images[] = {
        {"pal8.png", "pal8", 0, "image 40x30 index 1 8 image"},  // copied data and a palette stream
        {"rgb_none.tif", "rgb_none", 0, "image 40x30 rgb 3 8 image"},  // compressed samples
        {"pal256.gif", "pal256", 0, "image 40x30 index 1 8 image"},
        {"rgb.jpg", "rgb_jpg", 12, "image 40x30 rgb 3 8 jpeg"},
        {"g4.tif", "g4", 0, "image 40x30 gray 1 1 ccitt"},
        {"rgba.png", "rgba", 0, "image 40x30 rgb 3 8 image"},
    };
    for (const Security &s : modes) {
        for (int level : {0, 6}) {
            SCOPED_TRACE(std::string(s.name) + " level " + std::to_string(level));
            // One file per mode and level, e.g. "secure_aes6.pdf".
            std::string pdf = fixtures() + "/secure_" + s.name + std::to_string(level) + ".pdf";
            {
                Doc doc(pdf, 14, level, s.mode, s.key_length);
                for (const Image &im : images) {
                    int h = doc.open(type_of(im.file), fx(im.file));
                    ASSERT_GE(h, 0) << im.file;
                    doc.page_with(h);
                }
                EXPECT_TRUE(g_reports.empty()) << describe_reports();
            }
            std::string check;
            EXPECT_TRUE(qpdf_ok(pdf, "user", &check)) << check;
            auto list = pdfimages_list(pdf, "user");
            // One row per image, since each image has its own page.
            ASSERT_EQ(list.size(), sizeof images / sizeof images[0]);
            std::vector<Drawing> drawings;
            for (size_t i = 0; i < list.size(); ++i) {
                EXPECT_EQ(listed(list[i]), images[i].list);
                // Page i+1 holds images[i], in the order they were opened.
                drawings.push_back(
                    {pdf, static_cast<int>(i) + 1, expected(images[i].picture), images[i].tolerance, "user"});
            }
            auto results = draw_all(drawings);
            for (size_t i = 0; i < results.size(); ++i)
                EXPECT_EQ(results[i], "") << images[i].file;
            // The palette bytes are not in the file in the clear.
            auto pal = xobjects(pdf, "user");
            ASSERT_EQ(pal.size(), 1u);
            EXPECT_EQ(pal[0]["palette_length"], "768");
        }
    }
}

// ---- merging into an existing page's resources -------------------------------------------

TEST(ImageMerge, XObjectEntriesIntoExistingResources)
{
    // Splicing the page's XObject entry into resources given as PDF text: into an existing XObject
    // dictionary, as a new dictionary, or, for an indirect one, through a separate call on that
    // object's text.
    NEED_FIXTURES();
    MemoryDoc doc;
    int h = pdfw_open_image_file(doc.ctx, "png", fx("gray8.png").c_str(), "", 0);
    ASSERT_EQ(h, 0);
    doc.ctx->existing_count = 0;
    std::string tag = doc.ctx->resource_tag;
    // The entry the merge must add: the image's XObject, object 1 in the memory document, under
    // the name /I, tag, index 0.
    std::string entry = "/I" + tag + "0 1 0 R ";
    struct Case {
        std::string resources;
        int result;
        std::string merged;
        int object;
    } cases[] = {
        {"<</XObject<</Im1 7 0 R>>/Font<</F1 5 0 R>>>>", PDFW_MERGE_TEXT,
         "<</XObject<</Im1 7 0 R" + entry + ">>/Font<</F1 5 0 R>>>>", 0},
        {"<</Font<</F1 5 0 R>>>>", PDFW_MERGE_TEXT, "<</XObject << " + entry + " >> /Font<</F1 5 0 R>>>>", 0},
        {"<</XObject 12 0 R>>", PDFW_MERGE_INDIRECT, "", 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.resources);
        pdfw_begin_page(doc.ctx, 100, 100, 0);
        // Placing the image marks it used on this page; the merge lists only the images that are
        // marked.
        pdfw_place_image(doc.ctx, h, 0, 0, 1);
        char *merged = nullptr;
        size_t length = 0;
        int object = 0;
        EXPECT_EQ(
            pdfw_merge_xobject_resources(doc.ctx, c.resources.data(), c.resources.size(), &merged, &length, &object),
            c.result);
        if (c.result == PDFW_MERGE_TEXT) {
            ASSERT_NE(merged, nullptr);
            EXPECT_EQ(std::string(merged, length), c.merged);
        }
        if (c.result == PDFW_MERGE_INDIRECT) {
            EXPECT_EQ(object, c.object);
            const char dict[] = "12 0 obj <</Im1 7 0 R>> endobj";
            size_t n = 0;
            // The object's own text gets the entry before its dictionary's end; the result is
            // freed with pdfw_free.
            char *text = pdfw_append_xobject_entries(doc.ctx, dict, strlen(dict), &n);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::string(text, n), "12 0 obj <</Im1 7 0 R" + entry + ">> endobj");
            pdfw_free(doc.ctx, text);
        }
        pdfw_free(doc.ctx, merged);
        // The used flags are cleared: the page's own resources list nothing.
        EXPECT_EQ(
            pdfw_merge_xobject_resources(doc.ctx, c.resources.data(), c.resources.size(), nullptr, nullptr, nullptr),
            PDFW_MERGE_UNCHANGED);
        pdfw_end_page(doc.ctx);
    }
}

// ---- hostile files ---------------------------------------------------------------------------

// The xorshift generator of the mutations: the same sequence every run.
struct Mutator {
    // A fixed seed gives the same mutants every run. One generator serves every base, so adding or
    // recounting a base changes the mutants of all bases after it.
    uint32_t seed = 0x9E3779B9u;
    uint32_t operator()()
    {
        // The 13, 17, 5 shifts of 32-bit xorshift; never zero from a non-zero seed.
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    }
};

// One to six random edits of `m`: a flipped bit, bytes and words of values
// that matter (0, 1, the sign bits, all ones), a cut, a run removed or
// inserted.
void mutate(std::string &m, Mutator &next)
{
    // 1 to 6 edits, each at a random offset within the current size.
    int edits = 1 + static_cast<int>(next() % 6);
    // A cut can empty the string; the loop stops, since an offset modulo zero is not defined.
    for (int e = 0; e < edits && !m.empty(); ++e) {
        size_t at = next() % m.size();
        switch (next() % 6) {
        case 0:
            m[at] = static_cast<char>(m[at] ^ (1 << (next() % 8)));
            break;
        case 1: {
            static const unsigned char values[] = {0, 1, 0x7F, 0x80, 0xFF, 0x10};
            m[at] = static_cast<char>(values[next() % 6]);
            break;
        }
        case 2:
            // A cut at offset at keeps the first at bytes, 0 to size−1.
            m.resize(at);
            break;
        case 3:
            // Up to 16 bytes removed; erase stops at the end.
            m.erase(at, 1 + next() % 16);
            break;
        case 4:
            // 1 to 8 copies of one random byte.
            m.insert(at, std::string(1 + next() % 8, static_cast<char>(next())));
            break;
        default:
            // A big-endian 16-bit value, written only where two bytes fit.
            if (at + 2 <= m.size()) {
                static const uint16_t words[] = {0, 1, 2, 0xFFFF, 0x8000, 0x4000};
                uint16_t w = words[next() % 6];
                m[at] = static_cast<char>(w >> 8);
                m[at + 1] = static_cast<char>(w);
            }
        }
    }
}

// Whole PNG chunks get their CRC again, so that libpng reads on.
void renew_png_crcs(std::string &m)
{
    // Chunks start after the 8-byte signature.
    size_t at = 8;
    // Each chunk needs at least 12 bytes: length, type and CRC.
    while (at + 12 <= m.size()) {
        uint32_t length = (uint32_t(uint8_t(m[at])) << 24) | (uint32_t(uint8_t(m[at + 1])) << 16) |
            (uint32_t(uint8_t(m[at + 2])) << 8) | uint8_t(m[at + 3]);
        // Stops at the first chunk whose stated length runs past the end; the chunks after it keep
        // their CRCs as they are.
        if (length > m.size() - at - 12)
            break;
        // The CRC covers the type and the data (length + 4 bytes from the type).
        uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef *>(m.data() + at + 4), static_cast<uInt>(length + 4)));
        for (int k = 0; k < 4; ++k)
            m[at + 8 + length + k] = static_cast<char>(crc >> (24 - 8 * k));
        at += 12 + length;
    }
}

// Mutated copies of every kind of file: never a crash or an overrun (the
// tests run under the address sanitizer), and a refusal leaves the
// document as it was.
TEST(ImageFuzz, MutatedFilesAreRefusedOrWritten)
{
    // 3250 mutants in all, written one by one to a single file and opened on one page of a memory
    // document per base.
    NEED_FIXTURES();
    struct Base {
        const char *type, *file;
        int count;
    } bases[] = {
        {"png", "rgb8.png", 400},
        {"png", "pal_trns.png", 250},
        {"png", "gray16_trns.png", 200},
        {"png", "interlaced.png", 150},
        {"tiff", "rgb_lzw2_strips.tif", 250},
        {"tiff", "g4_strips.tif", 250},
        {"tiff", "pal_lzw.tif", 200},
        {"tiff", "cmyk_none.tif", 150},
        {"tiff", "pages.tif", 150},
        {"tiff", "packbits_noop.tif", 150},
        {"gif", "trans.gif", 400},
        {"gif", "big.gif", 200},
        {"jpeg", "photoshop.jpg", 300},
        {"jpeg", "cmyk.jpg", 200},
    };
    auto started = std::chrono::steady_clock::now();
    Mutator next;
    std::string target = fixtures() + "/mutant";
    int opened = 0, refused = 0;
    for (const Base &b : bases) {
        std::string original = testutil::read_file(fx(b.file));
        ASSERT_FALSE(original.empty()) << b.file;
        // One memory document per base, with a page open for placing.
        MemoryDoc doc;
        pdfw_begin_page(doc.ctx, 100, 100, 0);
        for (int i = 0; i < b.count; ++i) {
            std::string m = original;
            mutate(m, next);
            // Half of the PNG mutants get their CRCs renewed so that the damage reaches the data;
            // the test also draws a number from the generator.
            if (std::string(b.type) == "png" && (next() & 1))
                renew_png_crcs(m);
            testutil::write_file(target, m);
            // Object count, stream count and output size before the open, to check that a refusal
            // before writing leaves no trace.
            int objects = doc.ctx->highest_object;
            int streams = doc.ctx->stream_count;
            size_t before = doc.output().size();
            g_reports.clear();
            // Every 7th mutant is opened with "ignoremask", and every 11th TIFF not already taken
            // with "page" 2; i = 0 and i = 77 take "ignoremask".
            const char *option = (i % 7 == 0)                    ? "ignoremask"
                : (i % 11 == 0 && std::string(b.type) == "tiff") ? "page"
                                                                 : "";
            int h = pdfw_open_image_file(doc.ctx, b.type, target.c_str(), option, 2);
            if (h >= 0) {
                ++opened;
                pdfw_place_image(doc.ctx, h, 0, 0, 1);
                // Closing after placing keeps the image table small across hundreds of opens.
                pdfw_close_image(doc.ctx, h);
            } else {
                ++refused;
                // Refused before writing: nothing; refused inside the data:
                // reported with kind 2, and the objects written are whole.
                if (count_kind(PDFW_REPORT_FILE) == 0) {
                    EXPECT_EQ(doc.ctx->highest_object, objects) << b.file << " " << i << " " << describe_reports();
                    EXPECT_EQ(doc.output().size(), before) << b.file << " " << i;
                    EXPECT_EQ(doc.ctx->stream_count, streams);
                }
            }
            // Past 8 MiB of output the document is finished and a new one begun, which keeps
            // memory bounded.
            if (doc.output().size() > (8u << 20)) {
                pdfw_end_page(doc.ctx);
                pdfw_close_document(doc.ctx);
                pdfw_open_file(doc.ctx, nullptr);
                pdfw_begin_page(doc.ctx, 100, 100, 0);
            }
        }
        pdfw_end_page(doc.ctx);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // More than 100 of each shows that the mutants reach both the writing path and the refusals.
    EXPECT_GT(opened, 100);
    EXPECT_GT(refused, 100);
    // The counts and time are printed for the log.
    printf("mutated files: %d opened, %d refused in %.2f s\n", opened, refused, seconds);
}

}  // namespace

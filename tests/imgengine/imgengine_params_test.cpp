// The engine's handle interface and parameters: defaults, every id with its
// normalisation, refused handles, the depth decision, and the worker's
// parameter pass from the image settings.
#include <gtest/gtest.h>

#include <functional>

#include "ImageConverter.h"
#include "Settings.h"
#include "imagekit_test_util.h"

namespace {

// Frees the handle when the test scope ends, including when an ASSERT returns early, so each test
// works on a fresh converter from ImageConverterCreate.
struct Owned {
    CImageConverter *h = ImageConverterCreate();
    ~Owned() { ImageConverterFree(h); }
};

// Pins the values a new handle starts with. The cases below rely on them: the unknown-id row
// expects Format 4 and Depth 24 untouched, and the negative width and angle rows expect 0 to
// remain.
TEST(ImageEngineParams, Defaults)
{
    Owned o;
    ASSERT_NE(o.h, nullptr);
    EXPECT_EQ(o.h->Format(), 4);
    EXPECT_EQ(o.h->Depth(), 24);
    EXPECT_EQ(o.h->Multipage(), 0);
    EXPECT_EQ(o.h->Compression(), 2);
    EXPECT_EQ(o.h->Gray(), 0);
    EXPECT_EQ(o.h->Quality(), 75);
    EXPECT_EQ(o.h->Angle(), 0);
    EXPECT_EQ(o.h->Width(), 0);
    EXPECT_EQ(o.h->Height(), 0);
    EXPECT_EQ(o.h->XDpi(), 150);
    EXPECT_EQ(o.h->YDpi(), 150);
    EXPECT_EQ(o.h->JpegMode(), 0);
    EXPECT_TRUE(o.h->Inputs().empty());
    EXPECT_TRUE(o.h->OutputPath().empty());
}

// One row per parameter set: id and value go to ImageConverterSetParam, and get reads back the
// field that id should change, to be compared with expected.
struct ParamCase {
    const char *name;
    int id;
    int value;
    std::function<int(const CImageConverter &)> get;
    int expected;
};

// The rows encode the normalisation rules. A format outside 1..12 falls back to the default 4. Dpi
// is clamped into 72..600, so 50 gives 72 and 1200 gives 600. Any nonzero multipage or gray value
// becomes 1. A negative width or angle is not stored, so -5 and -90 leave 0. The unknown-id getter
// folds two fields into one number, 4 * 1000 + 24 = 4024, so a single comparison checks both
// defaults.
const ParamCase kParams[] = {
    {"Format0GivesJpeg", IMGCONV_FORMAT, 0, [](const CImageConverter &c) { return c.Format(); }, 4},
    {"Format13GivesJpeg", IMGCONV_FORMAT, 13, [](const CImageConverter &c) { return c.Format(); }, 4},
    {"Format12", IMGCONV_FORMAT, 12, [](const CImageConverter &c) { return c.Format(); }, 12},
    {"Format1", IMGCONV_FORMAT, 1, [](const CImageConverter &c) { return c.Format(); }, 1},
    {"DepthAsGiven", IMGCONV_DEPTH, 5, [](const CImageConverter &c) { return c.Depth(); }, 5},
    {"Xdpi50Gives72", IMGCONV_XDPI, 50, [](const CImageConverter &c) { return c.XDpi(); }, 72},
    {"Xdpi1200Gives600", IMGCONV_XDPI, 1200, [](const CImageConverter &c) { return c.XDpi(); }, 600},
    {"Xdpi300", IMGCONV_XDPI, 300, [](const CImageConverter &c) { return c.XDpi(); }, 300},
    {"Ydpi50Gives72", IMGCONV_YDPI, 50, [](const CImageConverter &c) { return c.YDpi(); }, 72},
    {"Ydpi601Gives600", IMGCONV_YDPI, 601, [](const CImageConverter &c) { return c.YDpi(); }, 600},
    {"Quality", IMGCONV_QUALITY, 33, [](const CImageConverter &c) { return c.Quality(); }, 33},
    {"Compression", IMGCONV_TIFF_COMPRESSION, 5, [](const CImageConverter &c) { return c.Compression(); }, 5},
    {"Multipage7Gives1", IMGCONV_MULTIPAGE, 7, [](const CImageConverter &c) { return c.Multipage(); }, 1},
    {"Gray2Gives1", IMGCONV_GRAY, 2, [](const CImageConverter &c) { return c.Gray(); }, 1},
    {"Width0Unchanged", IMGCONV_WIDTH, 0, [](const CImageConverter &c) { return c.Width(); }, 0},
    {"WidthMinus5Unchanged", IMGCONV_WIDTH, -5, [](const CImageConverter &c) { return c.Width(); }, 0},
    {"Width800", IMGCONV_WIDTH, 800, [](const CImageConverter &c) { return c.Width(); }, 800},
    {"Height0Unchanged", IMGCONV_HEIGHT, 0, [](const CImageConverter &c) { return c.Height(); }, 0},
    {"Height600", IMGCONV_HEIGHT, 600, [](const CImageConverter &c) { return c.Height(); }, 600},
    {"AngleNegativeUnchanged", IMGCONV_ANGLE, -90, [](const CImageConverter &c) { return c.Angle(); }, 0},
    {"Angle270", IMGCONV_ANGLE, 270, [](const CImageConverter &c) { return c.Angle(); }, 270},
    {"JpegMode0Unchanged", IMGCONV_JPEG_MODE, 0, [](const CImageConverter &c) { return c.JpegMode(); }, 0},
    {"JpegMode3", IMGCONV_JPEG_MODE, 3, [](const CImageConverter &c) { return c.JpegMode(); }, 3},
    {"UnknownIdNoEffect", 99, 1, [](const CImageConverter &c) { return c.Format() * 1000 + c.Depth(); }, 4024},
};

class ImageEngineParam : public ::testing::TestWithParam<ParamCase> { };

// SetParam must report 1 for every row, including the unknown id 99, so the return value alone
// does not show that an id exists.
TEST_P(ImageEngineParam, Normalised)
{
    const ParamCase &c = GetParam();
    Owned o;
    EXPECT_EQ(ImageConverterSetParam(o.h, c.id, nullptr, c.value, 0), 1);
    EXPECT_EQ(c.get(*o.h), c.expected);
}

// Names each instance after the row's name field, so a failure shows as
// All/ImageEngineParam.Xdpi50Gives72. These names must therefore stay unique and be valid test
// identifiers.
INSTANTIATE_TEST_SUITE_P(All, ImageEngineParam, ::testing::ValuesIn(kParams),
                         [](const ::testing::TestParamInfo<ParamCase> &i) { return std::string(i.param.name); });

// Relative paths are resolved against the current working directory at the time of the call, while
// absolute ones are stored as given.
TEST(ImageEngineParams, PathsMadeAbsoluteAndEmptyTextIgnored)
{
    Owned o;
    ImageConverterSetParam(o.h, IMGCONV_OUTPUT_PATH, "out/a.png", 0, 0);
    EXPECT_EQ(o.h->OutputPath(), (std::filesystem::current_path() / "out/a.png").string());
    // Neither an empty string nor a null text clears the path, so the earlier value has to survive
    // both calls.
    ImageConverterSetParam(o.h, IMGCONV_OUTPUT_PATH, "", 0, 0);
    ImageConverterSetParam(o.h, IMGCONV_OUTPUT_PATH, nullptr, 0, 0);
    EXPECT_EQ(o.h->OutputPath(), (std::filesystem::current_path() / "out/a.png").string());
    ImageConverterSetParam(o.h, IMGCONV_MERGED_TIFF_PATH, "/tmp/m.tif", 0, 0);
    EXPECT_EQ(o.h->MergedPath(), "/tmp/m.tif");
    // A long path is kept whole, never cut.
    std::string long_path = "/tmp/" + std::string(600, 'x') + ".png";
    ImageConverterSetParam(o.h, IMGCONV_OUTPUT_PATH, long_path.c_str(), 0, 0);
    EXPECT_EQ(o.h->OutputPath(), long_path);

    // Inputs keep the order in which they were added, and relative entries are made absolute in
    // the same way as the output path.
    EXPECT_EQ(ImageConverterAddFile(o.h, "p_001.bmp", 1), 1);
    EXPECT_EQ(ImageConverterAddFile(o.h, "/abs/p_002.bmp", 1), 1);
    ASSERT_EQ(o.h->Inputs().size(), 2u);
    EXPECT_EQ(o.h->Inputs()[0], (std::filesystem::current_path() / "p_001.bmp").string());
    EXPECT_EQ(o.h->Inputs()[1], "/abs/p_002.bmp");
}

// Each entry point reports 0 for a handle it does not recognise.
TEST(ImageEngineParams, RefusedHandles)
{
    EXPECT_EQ(ImageConverterSetParam(nullptr, IMGCONV_FORMAT, nullptr, 1, 0), 0);
    EXPECT_EQ(ImageConverterAddFile(nullptr, "a.bmp", 1), 0);
    EXPECT_EQ(ImageConverterRun(nullptr), 0);
    EXPECT_EQ(ImageConverterFree(nullptr), 0);
    // A handle that was freed, and an address that was never a handle, are
    // refused without being used.
    CImageConverter *h = ImageConverterCreate();
    ASSERT_NE(h, nullptr);
    // Only the first free of a live handle reports 1. After it, the same pointer is refused like
    // any unknown address.
    EXPECT_EQ(ImageConverterFree(h), 1);
    EXPECT_EQ(ImageConverterRun(h), 0);
    EXPECT_EQ(ImageConverterFree(h), 0);
    int not_a_converter = 0;
    CImageConverter *foreign = reinterpret_cast<CImageConverter *>(&not_a_converter);
    EXPECT_EQ(ImageConverterSetParam(foreign, IMGCONV_FORMAT, nullptr, 1, 0), 0);
    EXPECT_EQ(ImageConverterFree(foreign), 0);
}

// Depth decision: requested depth, grey and format to the working depth,
// reduction target and grey after Convert.
struct DepthCase {
    // Inputs: the requested format, depth and grey flag, all set through SetParam before Run.
    int format, depth, gray;
    // Expected after Run: the working depth, the reduction target (0 for BMP at 24 and at 7, 8 for
    // BMP at 8) and the grey flag, which Run may switch on.
    int working, reduction, gray_after;
};

class ImageEngineDepth : public ::testing::TestWithParam<DepthCase> { };

TEST_P(ImageEngineDepth, Decided)
{
    const DepthCase &c = GetParam();
    Owned o;
    ImageConverterSetParam(o.h, IMGCONV_FORMAT, nullptr, c.format, 0);
    ImageConverterSetParam(o.h, IMGCONV_DEPTH, nullptr, c.depth, 0);
    ImageConverterSetParam(o.h, IMGCONV_GRAY, nullptr, c.gray, 0);
    // Even with no input files Run reports 1, which lets the test read back the depth decision
    // alone.
    EXPECT_EQ(ImageConverterRun(o.h), 1);  // no inputs: decides, writes nothing
    EXPECT_EQ(o.h->WorkingDepth(), c.working);
    EXPECT_EQ(o.h->ReductionTarget(), c.reduction);
    EXPECT_EQ(o.h->Gray(), c.gray_after);
}

// Every row expects a working depth of 24; the rows differ in reduction and grey. GIF at 24 is
// reduced to 8. JPEG at 8 turns grey on. JPEG at 4 gets no reduction unless grey was asked, and
// then gets 8. TGA at 4 with grey keeps grey but reduces nothing.
INSTANTIATE_TEST_SUITE_P(
    All, ImageEngineDepth,
    ::testing::Values(DepthCase {IMGFMT_BMP, 24, 0, 24, 0, 0}, DepthCase {IMGFMT_BMP, 8, 0, 24, 8, 0},
                      DepthCase {IMGFMT_PNG, 4, 1, 24, 4, 1}, DepthCase {IMGFMT_PCX, 1, 0, 24, 1, 0},
                      DepthCase {IMGFMT_BMP, 7, 0, 24, 0, 0}, DepthCase {IMGFMT_GIF, 24, 0, 24, 8, 0},
                      DepthCase {IMGFMT_GIF, 1, 0, 24, 1, 0}, DepthCase {IMGFMT_JPEG, 8, 0, 24, 8, 1},
                      DepthCase {IMGFMT_JPEG, 4, 0, 24, 0, 0}, DepthCase {IMGFMT_JPEG, 4, 1, 24, 8, 1},
                      DepthCase {IMGFMT_JPEG, 1, 0, 24, 0, 0}, DepthCase {IMGFMT_TGA, 8, 0, 24, 8, 0},
                      DepthCase {IMGFMT_TGA, 4, 1, 24, 0, 1}, DepthCase {IMGFMT_TGA, 1, 0, 24, 0, 0},
                      DepthCase {IMGFMT_JP2, 8, 0, 24, 0, 0}, DepthCase {IMGFMT_RAS, 8, 1, 24, 8, 1},
                      DepthCase {IMGFMT_JPC, 1, 1, 24, 8, 1}, DepthCase {IMGFMT_TIFF, 1, 0, 24, 1, 0},
                      DepthCase {IMGFMT_EMF, 8, 0, 24, 8, 0}));

// TiffCodecOption is static, so the table is checked without a handle. Each call maps an engine
// compression code, a bit depth and a grey flag to the table's value.
TEST(ImageEngineParams, TiffCompressionTable)
{
    // Rows: engine codes 0..6; columns: d = 1, 4, 8 (colour), 8 (grey), 24.
    const int table[7][5] = {
        {1, 1, 1, 1, 1},     {5, 5, 5, 5, 5},     {4, 5, 5, 19999, 19999}, {4, 32773, 32773, 32773, 32773},
        {4, 5, 5, 5, 19999}, {3, 5, 5, 5, 19999}, {2, 5, 5, 5, 19999},
    };
    for (int code = 0; code < 7; code++) {
        EXPECT_EQ(CImageConverter::TiffCodecOption(code, 1, 0), table[code][0]) << code;
        EXPECT_EQ(CImageConverter::TiffCodecOption(code, 4, 0), table[code][1]) << code;
        EXPECT_EQ(CImageConverter::TiffCodecOption(code, 8, 0), table[code][2]) << code;
        EXPECT_EQ(CImageConverter::TiffCodecOption(code, 8, 1), table[code][3]) << code;
        EXPECT_EQ(CImageConverter::TiffCodecOption(code, 24, 0), table[code][4]) << code;
        // A depth with no column, here 16, gives 1 for every code, and so does the out-of-range
        // code 9 below.
        EXPECT_EQ(CImageConverter::TiffCodecOption(code, 16, 0), 1) << code;
    }
    EXPECT_EQ(CImageConverter::TiffCodecOption(9, 24, 0), 1);
}

TEST(ImageEngineParams, WorkersParameterPass)
{
    struct {
        const char *text;
        int depth, gray;
    } texts[] = {{"True Color", 24, 0}, {"256 Color", 8, 0}, {"256 Grays", 8, 1}, {"16 Color", 4, 0},
                 {"16 grays", 4, 1},    {"b&w", 1, 0},       {"", 24, 0},         {"Millions", 24, 0}};
    // Colour text is matched without regard to case: "16 grays" and "16 Grays" both give 4 with
    // grey. Text that matches nothing, including the empty string, gives 24 without grey.
    for (auto &t : texts) {
        // Starts at -1 so the check proves that ImageColorTextDepth wrote the grey flag, even when
        // the flag is 0.
        int g = -1;
        EXPECT_EQ(ImageColorTextDepth(t.text, &g), t.depth) << t.text;
        EXPECT_EQ(g, t.gray) << t.text;
    }
    // Maps settings index to engine compression code. Indices outside 0..6 fall back to 2, the
    // same value as the handle's default compression.
    const int codes[] = {0, 1, 6, 2, 3, 5, 4};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(ImageTiffCompressionCode(i), codes[i]);
    EXPECT_EQ(ImageTiffCompressionCode(7), 2);
    EXPECT_EQ(ImageTiffCompressionCode(-1), 2);

    ImageSettings s;
    // With resize on, width and height are copied. Dpi 100 and 200 already lie inside 72..600, so
    // they pass through unchanged.
    s.resize = 1, s.width = 300, s.height = 200, s.angle = 90, s.xdpi = 100, s.ydpi = 200;
    // The TIFF and JPEG fields hold different values, so each block below shows which pair
    // ApplySettings read for its format.
    s.tifc = "16 Grays", s.compress = 5, s.TJQu = 60, s.jpgc = "256 Color", s.JQu = 40;
    {
        Owned o;
        ImageConverterApplySettings(o.h, s, IMGFMT_TIFF);
        EXPECT_EQ(o.h->Width(), 300);
        EXPECT_EQ(o.h->Height(), 200);
        EXPECT_EQ(o.h->Angle(), 90);
        EXPECT_EQ(o.h->XDpi(), 100);
        EXPECT_EQ(o.h->YDpi(), 200);
        EXPECT_EQ(o.h->Format(), IMGFMT_TIFF);
        EXPECT_EQ(o.h->Depth(), 4);
        EXPECT_EQ(o.h->Gray(), 1);
        // compress 5 goes through the code table to codes[5] = 5, the value expected here as
        // IMGCONV_TIFF_FAX3, and TJQu 60 becomes the quality.
        EXPECT_EQ(o.h->Compression(), IMGCONV_TIFF_FAX3);
        EXPECT_EQ(o.h->Quality(), 60);
    }
    {
        Owned o;
        // resize stays 0 for the EMF block as well, because all three blocks share s.
        s.resize = 0;
        ImageConverterApplySettings(o.h, s, IMGFMT_JPEG);
        EXPECT_EQ(o.h->Width(), 0);
        EXPECT_EQ(o.h->Depth(), 8);
        EXPECT_EQ(o.h->Gray(), 0);
        EXPECT_EQ(o.h->Quality(), 40);
        // For JPEG the TIFF compression field is not applied, so the default 2 remains, and JQu 40
        // supplies the quality.
        EXPECT_EQ(o.h->Compression(), 2);
    }
    {
        Owned o;  // metafiles have no colour text: depth 24
        ImageConverterApplySettings(o.h, s, IMGFMT_EMF);
        EXPECT_EQ(o.h->Depth(), 24);
        // Neither quality field is used for a metafile, so the default 75 remains.
        EXPECT_EQ(o.h->Quality(), 75);
    }
}

}  // namespace

// Numbers of simple attributes (opacities, stroke and glyph measures,
// gradient stops and radii, page sizes, Indices advances and offsets): one
// that is not finite (Infinity, INF, NaN, too large for a double) or no
// number at all fails the page with a message naming the attribute and its
// element, as a transform's or path data's does, instead of falling back
// to the attribute's default.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rendak_test_util.h"

namespace {

using rendak_test::run_command;
using rendak_test::TempDir;

const char kGuid[] = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
const std::string kFontName = std::string("f/") + kGuid + ".odttf";
// A closed triangle, used by every Path case.
const std::string kSquare = "M 10,10 L 100,10 100,100 Z";

// `markup` with each "@" replaced by `value`.
std::string with_value(std::string markup, const std::string &value)
{
    // The search resumes after the inserted text, so a value that itself holds '@' is never
    // replaced again. Every '@' is filled, for example both in a markup holding two of them.
    for (size_t at = markup.find('@'); at != std::string::npos; at = markup.find('@', at + value.size()))
        markup.replace(at, 1, value);
    return markup;
}

std::string glyphs(const std::string &attributes)
{
    return "<Glyphs FontUri=\"/" + kFontName + "\" UnicodeString=\"Ab\" Fill=\"#FF000000\" " + attributes + "/>";
}

TEST(NumberAttributes, NotFiniteOrNotANumberFailsThePage)
{
    // The font comes from the system. Without it the Glyphs cases cannot draw, so the test is
    // skipped rather than failed.
    const std::string font = rendak_test::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (font.empty())
        GTEST_SKIP() << "DejaVu Sans is not installed";
    const struct {
        // A value starting with <FixedPage is written as the whole page; otherwise it is the
        // page's content. The last row relies on this.
        std::string markup;  // the page's content (or the whole page), "@" where the value goes
        const char *value;
        // Matched as a substring after the prefix, so the exact wording of each attribute and
        // element name matters.
        const char *message;  // what the failure says, after "page 1: "
    } cases[] = {
        {"<Path Data=\"" + kSquare + "\" Fill=\"#FF000000\" Opacity=\"@\"/>", "NaN",
         "malformed Opacity \"NaN\" of Path"},
        {"<Canvas Opacity=\"@\"><Path Data=\"" + kSquare + "\" Fill=\"#FF000000\"/></Canvas>", "Infinity",
         "malformed Opacity \"Infinity\" of Canvas"},
        {"<Path Data=\"" + kSquare +
             "\"><Path.Fill><SolidColorBrush Color=\"#FF000000\" Opacity=\"@\"/></Path.Fill></Path>",
         "-INF", "malformed Opacity \"-INF\" of SolidColorBrush"},
        {"<Path Data=\"" + kSquare + "\" Stroke=\"#FF000000\" StrokeThickness=\"@\"/>", "1e999",
         "malformed StrokeThickness \"1e999\" of Path"},
        {"<Path Data=\"" + kSquare + "\" Stroke=\"#FF000000\" StrokeMiterLimit=\"@\"/>", "INF",
         "malformed StrokeMiterLimit \"INF\" of Path"},
        {"<Path Data=\"" + kSquare + "\" Stroke=\"#FF000000\" StrokeDashArray=\"1 1\" StrokeDashOffset=\"@\"/>", "two",
         "malformed StrokeDashOffset \"two\" of Path"},
        {"<Path Data=\"" + kSquare + "\" Stroke=\"#FF000000\" StrokeDashArray=\"@\"/>", "1 NaN",
         "malformed StrokeDashArray \"1 NaN\" of Path"},
        {"<Path Data=\"" + kSquare +
             "\"><Path.Fill><LinearGradientBrush MappingMode=\"Absolute\" StartPoint=\"0,0\" EndPoint=\"100,0\">"
             "<LinearGradientBrush.GradientStops><GradientStop Color=\"#FFFF0000\" Offset=\"@\"/>"
             "<GradientStop Color=\"#FF0000FF\" Offset=\"1\"/></LinearGradientBrush.GradientStops>"
             "</LinearGradientBrush></Path.Fill></Path>",
         "NaN", "malformed Offset \"NaN\" of GradientStop"},
        {"<Path Data=\"" + kSquare +
             "\"><Path.Fill><RadialGradientBrush MappingMode=\"Absolute\" Center=\"50,50\" GradientOrigin=\"50,50\" "
             "RadiusX=\"@\" RadiusY=\"40\"><RadialGradientBrush.GradientStops>"
             "<GradientStop Color=\"#FFFF0000\" Offset=\"0\"/><GradientStop Color=\"#FF0000FF\" Offset=\"1\"/>"
             "</RadialGradientBrush.GradientStops></RadialGradientBrush></Path.Fill></Path>",
         "Infinity", "malformed RadiusX \"Infinity\" of RadialGradientBrush"},
        {"<Path Fill=\"#FF000000\"><Path.Data><PathGeometry><PathFigure StartPoint=\"10,10\">"
         "<ArcSegment Point=\"90,90\" Size=\"50,50\" RotationAngle=\"@\" SweepDirection=\"Clockwise\"/>"
         "</PathFigure></PathGeometry></Path.Data></Path>",
         "NaN", "malformed geometry: malformed RotationAngle \"NaN\" of ArcSegment"},
        {glyphs("FontRenderingEmSize=\"@\" OriginX=\"10\" OriginY=\"50\""), "Infinity",
         "malformed FontRenderingEmSize \"Infinity\" of Glyphs"},
        {glyphs("FontRenderingEmSize=\"12\" OriginX=\"@\" OriginY=\"50\""), "-Infinity",
         "malformed OriginX \"-Infinity\" of Glyphs"},
        {glyphs("FontRenderingEmSize=\"12\" OriginX=\"10\" OriginY=\"@\""), "1O", "malformed OriginY \"1O\" of Glyphs"},
        {glyphs("FontRenderingEmSize=\"12\" OriginX=\"10\" OriginY=\"50\" BidiLevel=\"@\""), "NaN",
         "malformed BidiLevel \"NaN\" of Glyphs"},
        {glyphs("FontRenderingEmSize=\"12\" OriginX=\"10\" OriginY=\"50\" Indices=\"@\""), ",NaN",
         "malformed Indices of Glyphs"},
        {glyphs("FontRenderingEmSize=\"12\" OriginX=\"10\" OriginY=\"50\" Indices=\"@\""), ",50,x",
         "malformed Indices of Glyphs"},
        {glyphs("FontRenderingEmSize=\"12\" OriginX=\"10\" OriginY=\"50\" Indices=\"@\""), "3x",
         "malformed Indices of Glyphs"},
        {std::string("<FixedPage xmlns=\"") + rendak_test::kXpsNs + "\" Width=\"@\" Height=\"240\" xml:lang=\"und\"/>",
         "INF", "malformed Width \"INF\" of FixedPage"},
    };
    // One font part serves every case, including those without Glyphs.
    const rendak_test::Parts font_part = {{kFontName, rendak_test::obfuscate_font(font, kGuid)}};
    for (const auto &c : cases) {
        // Labels every failure inside the loop with the case's message.
        SCOPED_TRACE(c.message);
        // A fresh folder for each case, so the listing check below only sees this case's files.
        TempDir dir;
        const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
        rendak_test::write_xps(xps, with_value(c.markup, c.value), font_part);
        const auto run = run_command({RENDAK_TOOL_PATH, "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps});
        // A rejected attribute value must end the run with status 1.
        EXPECT_EQ(run.status, 1);
        // The message is searched in standard error behind "page 1: ".
        EXPECT_NE(run.err.find(std::string("page 1: ") + c.message), std::string::npos) << run.err;
        // The failed run must leave no PDF or temporary behind, only the input.
        EXPECT_EQ(dir.list(), std::vector<std::string> {"in.xps"});
        // Finite values in every accepted spelling draw.
        rendak_test::write_xps(xps, with_value(c.markup, "1"), font_part);
        const auto ok = run_command({RENDAK_TOOL_PATH, "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps});
        // The tool's error output is printed if the valid variant is refused.
        EXPECT_EQ(ok.status, 0) << ok.err;
    }
}

}  // namespace

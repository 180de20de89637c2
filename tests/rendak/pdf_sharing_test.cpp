// What the pages of a PDF share is written once: a document whose pages
// paint the same few gradients (linear and radial, opaque and translucent)
// over and over holds one shading, function, pattern and soft mask of
// each, counted with pikepdf; `qpdf --check` finds it clean, the reference
// reader draws it as it draws the XPS, and the same document is written
// to the same bytes (but for its dates) each time.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "reference_compare.h"
#include "rendak_test_util.h"

namespace {

using rendak_test::convert;
using rendak_test::rect;
using rendak_test::run_command;
using rendak_test::TempDir;

// Three gradients over the page: linear and opaque, radial with a
// translucent stop, and linear at half opacity.  Each fills two places of
// the page, the same on every page.
std::string gradient(int kind)
{
    switch (kind) {
    case 0:
        return "<LinearGradientBrush StartPoint=\"0,0\" EndPoint=\"240,240\" MappingMode=\"Absolute\">"
               "<LinearGradientBrush.GradientStops><GradientStop Color=\"#FFFF0000\" Offset=\"0\"/>"
               "<GradientStop Color=\"#FF0000FF\" Offset=\"1\"/></LinearGradientBrush.GradientStops>"
               "</LinearGradientBrush>";
    case 1:
        return "<RadialGradientBrush Center=\"120,120\" GradientOrigin=\"100,90\" RadiusX=\"120\" RadiusY=\"100\" "
               "MappingMode=\"Absolute\"><RadialGradientBrush.GradientStops>"
               "<GradientStop Color=\"#FF00C000\" Offset=\"0\"/><GradientStop Color=\"#4000A0A0\" Offset=\"1\"/>"
               "</RadialGradientBrush.GradientStops></RadialGradientBrush>";
    default:
        return "<LinearGradientBrush Opacity=\"0.5\" StartPoint=\"0,0\" EndPoint=\"240,0\" MappingMode=\"Absolute\">"
               "<LinearGradientBrush.GradientStops><GradientStop Color=\"#FFFFFF00\" Offset=\"0\"/>"
               "<GradientStop Color=\"#FF800080\" Offset=\"1\"/></LinearGradientBrush.GradientStops>"
               "</LinearGradientBrush>";
    }
}

std::string gradient_page()
{
    std::string page = "<Path Data=\"" + rect(0, 0, 240, 240) + "\" Fill=\"#FFE0E0E0\"/>";
    for (int kind = 0; kind < 3; ++kind)
        for (int row = 0; row < 2; ++row)
            page += "<Path Data=\"" + rect(10 + 75 * kind, 15 + 110 * row, 70, 100) + "\"><Path.Fill>" +
                gradient(kind) + "</Path.Fill></Path>";
    return page;
}

// Counts of the objects of each kind in the PDF, by pikepdf.
std::map<std::string, int> object_counts(const std::string &pdf)
{
    const auto r = run_command({"/usr/bin/python3", "-c",
                                "import sys, pikepdf\n"
                                "n = {}\n"
                                "def add(k): n[k] = n.get(k, 0) + 1\n"
                                "pdf = pikepdf.open(sys.argv[1])\n"
                                "for o in pdf.objects:\n"
                                "    if not isinstance(o, pikepdf.Dictionary) and not isinstance(o, pikepdf.Stream):\n"
                                "        continue\n"
                                "    if '/ShadingType' in o: add('shading ' + str(o.ColorSpace))\n"
                                "    if '/FunctionType' in o: add('function')\n"
                                "    if '/PatternType' in o: add('pattern ' + str(o.PatternType))\n"
                                "    if '/SMask' in o: add('soft mask')\n"
                                "    if o.get('/Subtype') == '/Form': add('form')\n"
                                "for k in sorted(n): print(k + '=' + str(n[k]))\n",
                                pdf});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, int> counts;
    size_t at = 0;
    while (at < r.out.size()) {
        const size_t end = r.out.find('\n', at), eq = r.out.find('=', at);
        if (end == std::string::npos || eq > end)
            break;
        counts[r.out.substr(at, eq - at)] = std::stoi(r.out.substr(eq + 1, end - eq - 1));
        at = end + 1;
    }
    return counts;
}

bool have_tools()
{
    return rendak_test::have_program("mutool") && rendak_test::have_program("qpdf") &&
        run_command({"/usr/bin/python3", "-c", "import pikepdf"}).status == 0;
}

TEST(PdfSharing, GradientsOfManyPagesWrittenOnce)
{
    if (!have_tools())
        GTEST_SKIP() << "mutool, qpdf or pikepdf is not installed";
    TempDir dir;
    const std::string xps = dir.file("in.xps"), pdf = dir.file("out.pdf");
    rendak_test::write_xps_pages(xps, std::vector<std::string>(4, gradient_page()));
    ASSERT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, xps}), 0);

    const auto check = run_command({"qpdf", "--check", pdf});
    EXPECT_EQ(check.status, 0) << check.out << check.err;

    // One colour shading and pattern a gradient and one alpha shading a
    // translucent one, each shading with its function; a soft mask (an
    // ExtGState and its group) a translucent gradient and place.
    const std::map<std::string, int> expected = {{"shading /DeviceRGB", 3}, {"shading /DeviceGray", 2}, {"function", 5},
                                                 {"pattern 2", 3},          {"soft mask", 4},           {"form", 4}};
    EXPECT_EQ(object_counts(pdf), expected);

    // Drawn as the reference draws the XPS.
    const auto reference = rendak_test::mutool_pages(xps, dir.file("ref"));
    const auto drawn = rendak_test::mutool_pages(pdf, dir.file("pdf"));
    ASSERT_EQ(reference.size(), 4u);
    ASSERT_EQ(drawn.size(), 4u);
    for (size_t i = 0; i < drawn.size(); ++i)
        EXPECT_LT(rendak_test::differing_percent(drawn[i], reference[i]), 1.0) << "page " << i + 1;

    // The same bytes again, but for the dates and the file's identifier.
    const std::string again = dir.file("again.pdf");
    ASSERT_EQ(convert({"-sDEVICE=pdfwrite", "-sOutputFile=" + again, xps}), 0);
    auto without_dates = [](std::string s) {
        for (const char *key : {"/CreationDate (", "/ModDate ("})
            for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + 1))
                s.erase(at, s.find(')', at) - at);
        const size_t id = s.find("/ID[");
        if (id != std::string::npos)
            s.erase(id, s.find(']', id) - id);
        return s;
    };
    EXPECT_EQ(without_dates(rendak_test::read_file(again)), without_dates(rendak_test::read_file(pdf)));
}

}  // namespace

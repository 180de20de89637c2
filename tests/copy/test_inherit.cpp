// Pages copied out of a page tree that holds their resources and boxes, and
// the number maps of the sources (shared by file name unless fixed).
#include "api/pdf_document.h"
#include "test_util.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testutil::quote;

namespace {

using namespace vexil;

// Two pages that hold nothing but their contents: the font resources, the
// media box and /Rotate 90 come from the root of the tree, the crop box from
// the node between.  The catalog has /Metadata.
const char *kInheritingSource = R"(import sys, pikepdf
from pikepdf import Name, Dictionary, Array
pdf = pikepdf.new()
font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
resources = pdf.make_indirect(Dictionary(Font=Dictionary(F1=font)))
root = pdf.Root.Pages
middle = pdf.make_indirect(Dictionary(Type=Name.Pages, Parent=root, Kids=Array([]), Count=2,
                                      CropBox=Array([20, 30, 260, 380])))
for i in range(2):
    text = b'BT /F1 28 Tf 30 300 Td (Page %d) Tj ET 0 0 1 rg 30 40 %d 60 re f 1 0 0 rg 200 330 40 40 re f' % (i + 1, 60 + 80 * i)
    page = pdf.make_indirect(Dictionary(Type=Name.Page, Parent=middle, Contents=pdf.make_stream(text)))
    middle.Kids.append(page)
root.Kids = Array([middle])
root.Count = 2
root.MediaBox = Array([0, 0, 300, 400])
root.Resources = resources
root.Rotate = 90
pdf.Root.Metadata = pdf.make_stream(b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"></x:xmpmeta><?xpacket end="w"?>', Type=Name.Metadata, Subtype=Name.XML)
pdf.save(sys.argv[1])
)";

// Prints the number of references (reached from the trailer) to objects the
// cross-reference table does not hold, then the number of objects.
const char *kDangling = R"(import sys, re, subprocess, pikepdf
path = sys.argv[1]
table = set()
for line in subprocess.run(['qpdf', '--show-xref', path], capture_output=True, text=True).stdout.splitlines():
    m = re.match(r'(\d+)/(\d+): (uncompressed|compressed)', line)
    if m:
        table.add((int(m[1]), int(m[2])))
pdf = pikepdf.open(path)
seen, missing = set(), set()
def walk(o):
    if not isinstance(o, pikepdf.Object):
        return
    if o.is_indirect:
        if o.objgen in seen:
            return
        seen.add(o.objgen)
        if o.objgen not in table:
            missing.add(o.objgen)
            return
    if isinstance(o, (pikepdf.Dictionary, pikepdf.Stream)):
        for k in list(o.keys()):
            walk(o[k])
    elif isinstance(o, pikepdf.Array):
        for x in o:
            walk(x)
walk(pdf.trailer)
print(len(missing), len(table))
)";

struct Dangling {
    int missing = -1, objects = -1;
};

Dangling danglingReferences(const std::string &path)
{
    auto result = testutil::run_python(kDangling, quote(path));
    Dangling d;
    if (result.exit_code != 0 || sscanf(result.output.c_str(), "%d %d", &d.missing, &d.objects) != 2)
        ADD_FAILURE() << result.output;
    return d;
}

// The pixels of a PPM picture (header dropped), empty when it cannot be read.
struct Picture {
    int width = 0, height = 0;
    std::string pixels;
};

Picture render(const std::string &pdf, int page, const fs::path &dir)
{
    std::string out = (dir / ("render-" + std::to_string(page) + ".ppm")).string();
    auto drawn = testutil::run("mutool draw -q -r 36 -o " + quote(out) + " " + quote(pdf) + " " + std::to_string(page));
    Picture p;
    std::string bytes = testutil::read_file(out);
    int maxval = 0, used = 0;
    if (drawn.exit_code != 0 || sscanf(bytes.c_str(), "P6 %d %d %d%n", &p.width, &p.height, &maxval, &used) != 3)
        return p;
    p.pixels = bytes.substr(static_cast<size_t>(used) + 1);
    return p;
}

class InheritedAttributes : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testutil::have_tool("mutool") || !testutil::have_tool("qpdf"))
            GTEST_SKIP() << "mutool or qpdf missing";
        source = dir.file("source.pdf");
        auto made = testutil::run_python(kInheritingSource, quote(source));
        ASSERT_EQ(made.exit_code, 0) << made.output;
    }
    testutil::TempDir dir;
    std::string source;
};

TEST_F(InheritedAttributes, ExtractedPagesRenderLikeTheSourceAndReferOnlyToCopiedObjects)
{
    std::string out = dir.file("out.pdf");
    {
        PdfDocument input;
        ASSERT_EQ(input.open(source.c_str(), "", "", nullptr, 0), 1);
        PdfDocument output;
        ASSERT_EQ(output.create(out.c_str(), 14), 1);
        for (int page : {2, 1})
            EXPECT_EQ(output.applyPage(input.pageView(page), -1, -1), 1);
        EXPECT_EQ(output.copyDocumentParts(&input), 1);  // /Metadata not selected
        output.close();
        input.close();
    }
    auto check = testutil::run("qpdf --check " + quote(out));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    EXPECT_EQ(danglingReferences(out).missing, 0);
    auto poppler = testutil::run("pdfinfo -meta " + quote(out));
    EXPECT_EQ(poppler.output.find("not found"), std::string::npos) << poppler.output;

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Picture want = render(source, 2 - i, dir.path());
        Picture got = render(out, 1 + i, dir.path());
        ASSERT_FALSE(want.pixels.empty());
        EXPECT_EQ(got.width, want.width);  // rotated crop box: 350 x 240 points
        EXPECT_EQ(got.height, want.height);
        ASSERT_EQ(got.pixels.size(), want.pixels.size());
        size_t off = 0;
        for (size_t k = 0; k < want.pixels.size(); ++k)
            off += std::abs(static_cast<int>(static_cast<unsigned char>(want.pixels[k])) -
                            static_cast<unsigned char>(got.pixels[k])) > 48;
        EXPECT_EQ(off, 0u);
    }
}

TEST_F(InheritedAttributes, MetadataCopiedWhenSelected)
{
    std::string out = dir.file("meta.pdf");
    {
        PdfDocument input;
        ASSERT_EQ(input.open(source.c_str(), "", "", nullptr, 0), 1);
        PdfDocument output;
        ASSERT_EQ(output.create(out.c_str(), 14), 1);
        output.setOption(304, 1, 0, nullptr, nullptr);
        EXPECT_EQ(output.applyPage(input.pageView(1), -1, -1), 1);
        EXPECT_EQ(output.copyDocumentParts(&input), 1);
        output.close();
    }
    auto meta = testutil::run_python(
        "import sys, pikepdf; print(pikepdf.open(sys.argv[1]).Root.Metadata.read_bytes()[:9])", quote(out));
    EXPECT_EQ(meta.output, "b'<?xpacket'\n");
    EXPECT_EQ(danglingReferences(out).missing, 0);
}

// Two page imports of one file name: without a fixed source the second
// import finds the font and resources of the first in the shared number
// map; a source fixed by option 311 has a map of its own, so they are copied
// again.
TEST_F(InheritedAttributes, FixedSourceHasANumberMapOfItsOwn)
{
    int objects[2] = {0, 0};
    for (int fixed = 0; fixed < 2; ++fixed) {
        SCOPED_TRACE(fixed);
        std::string out = dir.file("maps" + std::to_string(fixed) + ".pdf");
        PdfDocument first, second;
        ASSERT_EQ(first.open(source.c_str(), "", "", nullptr, 0), 1);
        ASSERT_EQ(second.open(source.c_str(), "", "", nullptr, 0), 1);
        PdfDocument output;
        ASSERT_EQ(output.create(out.c_str(), 14), 1);
        EXPECT_EQ(output.applyPage(first.pageView(1), -1, -1), 1);
        if (fixed) {
            EXPECT_EQ(output.setOption(311, 0, 0, source.c_str(), nullptr), 1);
        }
        EXPECT_EQ(output.applyPage(second.pageView(2), -1, -1), 1);
        output.close();
        auto check = testutil::run("qpdf --check " + quote(out));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        Dangling d = danglingReferences(out);
        EXPECT_EQ(d.missing, 0);
        objects[fixed] = d.objects;
    }
    // The resource dictionary and the font are written twice.
    EXPECT_EQ(objects[1], objects[0] + 2);
}

TEST(CopyOptions, EmptyFixedSourceChangesNothing)
{
    testutil::TempDir dir;
    PdfDocument output;
    EXPECT_EQ(output.setOption(311, 0, 0, "x.pdf", nullptr), 0);  // no writer yet
    ASSERT_EQ(output.create(dir.file("o.pdf").c_str(), 14), 1);
    EXPECT_EQ(output.setOption(311, 0, 0, "", nullptr), 1);
    EXPECT_EQ(output.setOption(311, 0, 0, nullptr, nullptr), 1);
}

}  // namespace

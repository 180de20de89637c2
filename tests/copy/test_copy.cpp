// Pages copied into created documents: annotation and document-part options.
#include "api/pdf_document.h"
#include "test_util.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testutil::quote;

namespace {

using namespace vexil;

// One page with a link and a form field (widget), an outline and an AcroForm.
const char *kFixture = R"(import sys, pikepdf
from pikepdf import Name, Dictionary, Array
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(300, 400))
page = pdf.pages[0]
link = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=[10, 10, 50, 50],
                                    A=Dictionary(S=Name.URI, URI=pikepdf.String('https://example.org/'))))
widget = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=pikepdf.String('field'),
                                      Rect=[60, 60, 200, 80], P=page.obj))
page.obj.Annots = pdf.make_indirect(Array([link, widget])) if sys.argv[2] == 'indirect' else Array([link, widget])
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array([widget])))
pdf.Root.PageMode = Name.UseNone
pdf.save(sys.argv[1])
)";

// Prints the sorted subtypes of the first page's annotations, whether the catalog has /AcroForm,
// and the /PageMode, joined by "|". A page with no /Annots gives an empty first part.
const char *kCount = R"(import sys, pikepdf
p = pikepdf.open(sys.argv[1])
annots = p.pages[0].obj.get('/Annots')
kinds = sorted(str(a.get('/Subtype')) for a in (annots or []) if isinstance(a, pikepdf.Dictionary))
print(','.join(kinds) + '|' + str('/AcroForm' in p.Root) + '|' + str(p.Root.get('/PageMode')))
)";

TEST(CopyAnnotations, OptionsSelectWidgetsAndOthers)
{
    // The process id in the folder name keeps runs in parallel processes apart. The remove_all
    // call clears what an earlier crashed run left.
    fs::path dir = fs::temp_directory_path() / ("vexil-copy-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    struct Case {
        const char *layout;
        int widgets, others;
        const char *expected;
    } cases[] = {
        {"direct", 0, 0, "|False|/UseNone"},
        {"direct", 1, 0, "/Widget|True|/UseNone"},
        {"direct", 0, 1, "/Link|False|/UseNone"},
        {"direct", 1, 1, "/Link,/Widget|True|/UseNone"},
    };
    // n numbers each row's source and output files and is the trace shown when a row fails.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        std::string src = (dir / ("src" + std::to_string(n) + ".pdf")).string();
        std::string out = (dir / ("out" + std::to_string(n) + ".pdf")).string();
        ++n;
        testutil::write_file(dir / "fixture.py", kFixture);
        auto made = testutil::run(std::string(testutil::python()) + " " + quote((dir / "fixture.py").string()) + " " +
                                  quote(src) + " " + c.layout);
        ASSERT_EQ(made.exit_code, 0) << made.output;
        PdfDocument source;
        // Empty owner and user passwords are given. The fixture is written without encryption.
        ASSERT_EQ(source.open(src.c_str(), "", "", nullptr, 0), 1);
        PdfDocument output;
        ASSERT_EQ(output.create(out.c_str(), 14), 1);
        // Each row sets option 303 from its widgets flag and option 307 from its others flag. The
        // expected strings show that the widget flag also decides whether /AcroForm is copied,
        // while /PageMode is copied in every row.
        output.setOption(303, c.widgets, 0, nullptr, nullptr);
        output.setOption(307, c.others, 0, nullptr, nullptr);
        EXPECT_EQ(output.applyPage(source.pageView(1), -1, -1), 1);
        EXPECT_EQ(output.copyDocumentParts(&source), 1);
        // qpdf and the count script read the output only after output.close().
        output.close();
        source.close();
        auto check = testutil::run("qpdf --check " + quote(out));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        testutil::write_file(dir / "count.py", kCount);
        auto counted = testutil::run(std::string(testutil::python()) + " " + quote((dir / "count.py").string()) + " " +
                                     quote(out));
        // print adds the newline that the expected string must carry.
        EXPECT_EQ(counted.output, std::string(c.expected) + "\n");
    }
    fs::remove_all(dir);
}

// Importing a null page or a default PdfPage with no source document returns 0, as does copying
// document parts from null.
TEST(CopyAnnotations, ImportRefusesPagesWithoutSource)
{
    PdfDocument output;
    PdfPage page;
    EXPECT_EQ(output.importPage(nullptr), 0);
    EXPECT_EQ(output.importPage(&page), 0);
    EXPECT_EQ(output.copyDocumentParts(nullptr), 0);
}

}  // namespace

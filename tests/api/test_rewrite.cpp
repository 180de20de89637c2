// Files whose cross-references are streams: a page selection stamped and
// pages inserted through a rewritten copy that replaces the file at close.
#include "api/pdf_document.h"
#include "pdfw_document_seam.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using testutil::quote;
using testutil::run;

namespace {

using namespace vexil;

// Four pages "Page 1".."Page 4", then written again by qpdf with object
// streams (and cross-reference streams), plain or encrypted.
const char *kPages = R"(import sys, pikepdf
from pikepdf import Name, Dictionary
pdf = pikepdf.new()
font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
for i in range(4):
    pdf.add_blank_page(page_size=(300, 400))
    page = pdf.pages[i]
    page.obj.Resources = Dictionary(Font=Dictionary(F1=font))
    page.obj.Contents = pdf.make_stream(b'BT /F1 20 Tf 30 300 Td (Page %d) Tj ET' % (i + 1))
pdf.Root.Metadata = pdf.make_stream(b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"></x:xmpmeta><?xpacket end="w"?>', Type=Name.Metadata, Subtype=Name.XML)
pdf.save(sys.argv[1])
)";

// One test variant: the name becomes the suffix of each test's name, the encrypt text is spliced
// into the qpdf command in SetUp, and the password is used both to open the document and to let
// qpdf and pdftotext read the result.
struct Kind {
    const char *name;
    const char *encrypt;  // qpdf arguments, empty for a plain file
    // An empty password means none: password() and pageText() test only its first character, while
    // open() passes the empty text on as it is.
    const char *password;
};

// Each encrypted entry ends with "--", which closes qpdf's --encrypt option group so the input and
// output names that follow are read as files; RC4 also needs --allow-weak-crypto before qpdf will
// write it.
const Kind kKinds[] = {
    {"plain", "", ""},
    {"rc4", "--allow-weak-crypto --encrypt u o 128 --use-aes=n --print=none --", "u"},
    {"aes", "--encrypt u o 128 --use-aes=y --modify=none --", "u"},
};

// The descriptor stores the caller's pointer, so the text must stay alive as long as the stamp may
// be drawn; the const_cast is there only because the fields are declared non-const.
StampDescriptor stamp(const char *text)
{
    StampDescriptor s;
    s.text = const_cast<char *>(text);
    s.fontName = const_cast<char *>("Helvetica");
    return s;
}

// Each test gets a fresh temporary folder holding only doc.pdf: four pages built by Python, then
// rewritten by qpdf with object streams and, for rc4 and aes, encrypted. The encryption
// description read at the end of SetUp is the baseline that expectWholeFile compares against.
class Rewrite : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        // Missing tools skip the test instead of failing it.
        if (!testutil::have_tool("qpdf") || !testutil::have_tool("pdftotext"))
            GTEST_SKIP() << "qpdf or pdftotext missing";
        std::string plain = dir.file("plain-source.pdf");
        auto made = testutil::run_python(kPages, quote(plain));
        ASSERT_EQ(made.exit_code, 0) << made.output;
        path = dir.file("doc.pdf");
        // Generating object streams makes qpdf write cross-reference streams too; for the plain
        // kind the empty encrypt text only leaves a doubled space in the command.
        auto streams = run("qpdf --object-streams=generate " + std::string(GetParam().encrypt) + " " + quote(plain) +
                           " " + quote(path));
        ASSERT_EQ(streams.exit_code, 0) << streams.output;
        // The source is deleted so the folder holds doc.pdf alone, which alone() relies on.
        fs::remove(plain);
        // A mode other than the usual default, so the check in expectWholeFile shows that the
        // rewritten file kept the original's permissions.
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        // Taken before any change: after the rewrite the same qpdf description must come back.
        encryption = showEncryption();
    }
    std::string password() const
    {
        // Gives " --password=u" for the encrypted kinds and nothing for plain, ready to splice
        // after a qpdf option.
        return *GetParam().password ? std::string(" --password=") + GetParam().password : std::string();
    }
    std::string showEncryption() { return run("qpdf --show-encryption" + password() + " " + quote(path)).output; }
    std::string pageText(int n)
    {
        // pdftotext takes the user password with -upw; -f and -l both set to n extract that one
        // page, and "-" sends the text to standard output.
        std::string upw = *GetParam().password ? std::string(" -upw ") + GetParam().password : std::string();
        return run("pdftotext -q" + upw + " -f " + std::to_string(n) + " -l " + std::to_string(n) + " " + quote(path) +
                   " -")
            .output;
    }
    int open(PdfDocument &doc) { return doc.open(path.c_str(), "", GetParam().password, nullptr, 0); }
    // The rewritten file is whole, keeps encryption and permissions, and is alone in its folder.
    void expectWholeFile(int pages)
    {
        auto check = run("qpdf --check" + password() + " " + quote(path));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        // The exit code alone is not enough: qpdf's summary line must also report no errors.
        EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos) << check.output;
        auto count = run("qpdf --show-npages" + password() + " " + quote(path));
        // qpdf prints the count followed by a newline, e.g. "4\n".
        EXPECT_EQ(count.output, std::to_string(pages) + "\n");
        EXPECT_EQ(showEncryption(), encryption);
        struct stat info;
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // Only the permission bits are compared, against the 0640 set in SetUp.
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_TRUE(alone()) << "temporary file left behind";
    }
    // The document is the only file in its folder.
    bool alone() const
    {
        // Each entry other than the document adds 100, so the sum is 1 only when the document is
        // there and nothing else: one leftover temporary beside it gives 101, an empty folder 0.
        int files = 0;
        for (const auto &entry : fs::directory_iterator(dir.path()))
            files += entry.path() == path ? 1 : 100;
        return files == 1;
    }
    testutil::TempDir dir;
    std::string path, encryption;
};

TEST_P(Rewrite, SelectionStampedOnTheSelectedPagesOnly)
{
    {
        PdfDocument doc;
        int progress = 0;
        ASSERT_EQ(doc.open(path.c_str(), "", GetParam().password, &progress, 0), 1);
        ASSERT_EQ(doc.getPageCount(), 4);
        // One byte per page, nonzero marks the page; pages 1 and 3 are marked, which is what the n
        // % 2 == 1 check below expects.
        const char selection[4] = {1, 0, 1, 0};
        EXPECT_EQ(doc.setOption(312, 0, 0, selection, nullptr), 1);
        PdfPage page;
        StampDescriptor s = stamp("SELECTED");
        ASSERT_EQ(page.addTextStamp(&s), 1);
        // With these arguments the stamp goes onto the marked pages rather than onto one numbered
        // page.
        EXPECT_EQ(doc.applyPage(&page, 1, 0), 1);
        // 21, a step per page while copying (25), 51, 52, 53, a step per page while stamping.
        EXPECT_EQ(progress, 57);
        doc.close();
        EXPECT_EQ(progress, 99);
    }
    expectWholeFile(4);
    for (int n = 1; n <= 4; ++n) {
        std::string text = pageText(n);
        SCOPED_TRACE(text);
        EXPECT_NE(text.find("Page " + std::to_string(n)), std::string::npos);
        // Every page keeps its own text; only the odd pages carry the stamp.
        EXPECT_EQ(text.find("SELECTED") != std::string::npos, n % 2 == 1);
    }
}

TEST_P(Rewrite, PagesInsertedAtTheFrontMiddleAndEnd)
{
    {
        PdfDocument doc;
        ASSERT_EQ(open(doc), 1);
        // The first insertion rewrites the file, the later ones go to the rewritten copy.
        const struct {
            int before;
            const char *text;
        } inserts[] = {{1, "FRONT"}, {3, "MIDDLE"}, {0, "END"}};
        for (const auto &insert : inserts) {
            PdfPage page;
            StampDescriptor s = stamp(insert.text);
            ASSERT_EQ(page.addTextStamp(&s), 1);
            EXPECT_EQ(doc.applyPage(&page, 0, insert.before), 1) << insert.text;
        }
        doc.close();
    }
    // Four pages plus three insertions.
    expectWholeFile(7);
    const char *expected[] = {"FRONT", "Page 1", "MIDDLE", "Page 2", "Page 3", "Page 4", "END"};
    for (int n = 1; n <= 7; ++n)
        EXPECT_NE(pageText(n).find(expected[n - 1]), std::string::npos) << n << ": " << pageText(n);
}

// Every write fails: the rewritten copy cannot be made.
size_t failedWrite(const void *, size_t, FILE *) { return 0; }

TEST_P(Rewrite, FailureLeavesTheOriginalAsItWas)
{
    std::string before = testutil::read_file(path);
    // From here every file write goes through failedWrite and writes nothing.
    pdfw_set_file_write_hook(failedWrite);
    {
        PdfDocument doc;
        ASSERT_EQ(doc.open(path.c_str(), "", GetParam().password, nullptr, 0), 1);
        PdfPage page;
        StampDescriptor s = stamp("NEVER");
        ASSERT_EQ(page.addTextStamp(&s), 1);
        // Inserting needs the rewritten copy, so it must not report success; zero and negative
        // results are both accepted.
        EXPECT_LE(doc.applyPage(&page, 0, 1), 0);
        const char selection[4] = {1, 1, 1, 1};
        // Marking every page makes the stamping call below go through the same failing rewrite.
        doc.setOption(312, 0, 0, selection, nullptr);
        EXPECT_EQ(doc.applyPage(&page, 1, 0), 0);
        doc.close();
    }
    // The hook is cleared before the file is checked so later tests write normally.
    pdfw_set_file_write_hook(nullptr);
    EXPECT_TRUE(testutil::read_file(path) == before);
    EXPECT_TRUE(alone());
}

// A name near the length limit still gets a temporary copy beside it.
TEST_P(Rewrite, LongNameIsRewritten)
{
    // 250 characters plus ".pdf" make 254, one byte short of the 255-byte name limit of common
    // Linux file systems, so a temporary whose name added more than one byte to this one would not
    // fit.
    std::string longPath = dir.file(std::string(250, 'n') + ".pdf");
    fs::rename(path, longPath);
    {
        PdfDocument doc;
        ASSERT_EQ(doc.open(longPath.c_str(), "", GetParam().password, nullptr, 0), 1);
        PdfPage page;
        StampDescriptor s = stamp("FRONT");
        ASSERT_EQ(page.addTextStamp(&s), 1);
        EXPECT_EQ(doc.applyPage(&page, 0, 1), 1);
        // Here close must report success itself.
        EXPECT_EQ(doc.close(), 1);
    }
    // Moved back so expectWholeFile and pageText, which use path, see the rewritten file.
    fs::rename(longPath, path);
    expectWholeFile(5);
    EXPECT_NE(pageText(1).find("FRONT"), std::string::npos) << pageText(1);
}

// Each instance is named by its kind, e.g. XRefStreams/Rewrite.LongNameIsRewritten/aes.
INSTANTIATE_TEST_SUITE_P(XRefStreams, Rewrite, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind> &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Real files with cross-reference streams (copied out of the corpus first):
// the first and last pages stamped, the file whole and its page count kept.
TEST(RewriteCorpus, SelectionStampedInXRefStreamFiles)
{
    fs::path corpus = testutil::shared_dir() / "corpus" / "pdf";
    if (testutil::shared_dir().empty() || !testutil::have_tool("qpdf") || !testutil::have_tool("pdftotext"))
        GTEST_SKIP() << "corpus, qpdf or pdftotext missing";
    const struct {
        const char *file;
        const char *password;
    } files[] = {
        {"qpdf/c-object-streams.pdf", ""},      {"pypdf/crazyones.pdf", ""},    {"qpdf/enc-XI-base.pdf", ""},
        {"qpdf/encrypted-with-images.pdf", ""}, {"qpdf/object-stream.pdf", ""},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.file);
        // Corpus files that are not there are passed over without failing.
        if (!fs::exists(corpus / f.file))
            continue;
        // A folder per file, so the final count sees only this file's rewrite.
        testutil::TempDir dir;
        std::string path = dir.file("doc.pdf");
        fs::copy_file(corpus / f.file, path);
        int pages = 0;
        {
            PdfDocument doc;
            ASSERT_EQ(doc.open(path.c_str(), "", f.password, nullptr, 0), 1);
            pages = doc.getPageCount();
            ASSERT_GT(pages, 0);
            // With one page, front and back are the same byte and that page alone is marked.
            std::vector<char> selection(static_cast<size_t>(pages), 0);
            selection.front() = selection.back() = 1;
            doc.setOption(312, 0, 0, selection.data(), nullptr);
            PdfPage page;
            StampDescriptor s = stamp("CORPUSSTAMP");
            ASSERT_EQ(page.addTextStamp(&s), 1);
            EXPECT_EQ(doc.applyPage(&page, 1, 0), 1);
            doc.close();
        }
        // No password is given to qpdf or pdftotext, so each listed file must be readable with an
        // empty user password, as open was given above.
        auto check = run("qpdf --check " + quote(path));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        EXPECT_EQ(run("qpdf --show-npages " + quote(path)).output, std::to_string(pages) + "\n");
        EXPECT_NE(run("pdftotext -q -f 1 -l 1 " + quote(path) + " -").output.find("CORPUSSTAMP"), std::string::npos);
        // With two pages, page 2 is the last and is stamped too, so the unmarked check needs at
        // least three.
        if (pages > 2) {
            EXPECT_EQ(run("pdftotext -q -f 2 -l 2 " + quote(path) + " -").output.find("CORPUSSTAMP"),
                      std::string::npos);
        }
        // Exactly one entry: no temporary is left beside doc.pdf.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

}  // namespace

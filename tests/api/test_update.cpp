// Opening existing PDFs for update and the incremental update, checked with
// qpdf, pikepdf and MuPDF drawings.
#include <gtest/gtest.h>

#include "test_util.h"
#include "update_test_util.h"

#include "api/pdf_document.h"
#include "api/pdf_page.h"
#include "reader/pdf_reader.h"
#include "reader/reader_globals.h"

#include <XRef.h>

#include "pdfw.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using testutil::quote;
using testutil::run;

namespace {

using namespace vexil;

// The fixture script lives in the source tree, whose path the build supplies.
std::string fixtureScript() { return std::string(FOLIVANE_SOURCE_DIR) + "/tests/api/make_update_fixture.py"; }

// Success is judged by the exit code alone; kind picks the variant (plain, xrefstream, rc4, aes or
// pages25 in this file).
bool makeFixture(const std::string &path, const std::string &kind)
{
    return run(std::string(testutil::python()) + " " + quote(fixtureScript()) + " " + quote(path) + " " + kind)
               .exit_code == 0;
}

bool haveTools() { return testutil::have_tool("qpdf") && testutil::have_tool("mutool"); }

// A grey image drawn by MuPDF.
struct Gray {
    // pixels holds width * height bytes, row by row from the top.
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

// Reads a binary PGM with one byte per pixel. %n records the characters taken up to the end of
// maxval; one white-space byte follows before the pixels, hence the +1. For "P5 24 32 255\n",
// consumed is 12, pixels start at 13 and 768 bytes must follow. A bad header or short data gives
// an empty Gray with width 0.
Gray readPgm(const std::string &path)
{
    Gray g;
    std::string data = testutil::read_file(path);
    int maxval = 0, consumed = 0;
    // %n does not count toward sscanf's result, so a full header gives 3.
    if (sscanf(data.c_str(), "P5 %d %d %d%n", &g.width, &g.height, &maxval, &consumed) != 3 || consumed <= 0)
        return {};
    size_t start = static_cast<size_t>(consumed) + 1;
    size_t count = static_cast<size_t>(g.width) * static_cast<size_t>(g.height);
    if (data.size() < start + count)
        return {};
    g.pixels.assign(data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(start + count));
    return g;
}

// Renders one page at 24 dpi; mutool picks the output format from the .pgm name. The run's result
// is not checked: a failed draw shows up as width 0 from readPgm.
Gray draw(const std::string &pdf, int page, const std::string &password, const std::string &out)
{
    std::string pw = password.empty() ? "" : " -p " + quote(password);
    run("mutool draw -q -r 24" + pw + " -o " + quote(out) + " " + quote(pdf) + " " + std::to_string(page));
    return readPgm(out);
}

// Prints page count, Title, Author, Subject, Keywords and page 1's /Note separated by '|'; missing
// entries print as empty text, and an empty password is passed for plain files.
std::string pikepdfFacts(const std::string &path, const std::string &password)
{
    std::string script = "import sys, pikepdf\n"
                         "pdf = pikepdf.open(sys.argv[1], password=sys.argv[2])\n"
                         "info = pdf.docinfo\n"
                         "print(len(pdf.pages), str(info.get('/Title', '')), str(info.get('/Author', '')), "
                         "str(info.get('/Subject', '')),\n"
                         "      str(info.get('/Keywords', '')), str(pdf.pages[0].obj.get('/Note', '')), sep='|')\n";
    return run(std::string(testutil::python()) + " -c " + quote(script) + " " + quote(path) + " " + quote(password))
        .output;
}

// The descriptor keeps the caller's pointer, so the text must stay alive while the stamp is used.
StampDescriptor stamp(const char *text)
{
    StampDescriptor s;
    s.text = const_cast<char *>(text);
    s.fontName = const_cast<char *>("Helvetica");
    return s;
}

// Pages, Title (set), Author, Subject (UTF-16, kept whole), Keywords (Latin1)
// and the page's own string (escaped, or encrypted again under the page's key).
const char *const kFacts = "3|New title|Old author|\u03a9mega|Caf\u00e9|A (paren) \\ note\n";

// owner and user go to open; checkPassword goes to qpdf, pikepdf and mutool and is null for
// unencrypted kinds.
struct UpdateCase {
    const char *kind;
    const char *owner;
    const char *user;
    const char *checkPassword;
};

class UpdateFixture : public ::testing::TestWithParam<UpdateCase> { };

}  // namespace

TEST_P(UpdateFixture, StampsEveryPageAndKeepsThePriorBytes)
{
    const UpdateCase &c = GetParam();
    if (!haveTools())
        GTEST_SKIP() << "qpdf or mutool missing";
    testutil::TempDir dir;
    // The update is made on a copy; original stays as it was for the byte and drawing comparisons.
    std::string original = dir.file("original.pdf"), path = dir.file("update.pdf");
    ASSERT_TRUE(makeFixture(original, c.kind)) << "fixture " << c.kind;
    std::filesystem::copy_file(original, path);
    std::string prior = testutil::read_file(original);

    {
        PdfDocument doc;
        ASSERT_EQ(doc.open(path.c_str(), c.owner, c.user, nullptr, 0), 1);
        ASSERT_EQ(doc.getPageCount(), 3);
        for (int n = 1; n <= 3; ++n) {
            PdfPage page;
            StampDescriptor s = stamp("STAMP");
            ASSERT_EQ(page.addTextStamp(&s), 1);
            // With 1 and a page number the stamp is put onto that page.
            EXPECT_EQ(doc.applyPage(&page, 1, n), 1) << n;
        }
        // Only the title is given; the null fields leave Author, Subject and Keywords as they
        // were, which kFacts checks.
        EXPECT_EQ(doc.setInfo("New title", nullptr, nullptr, nullptr, nullptr, nullptr), 1);
        doc.close();
    }

    std::string updated = testutil::read_file(path);
    // An incremental update only appends: the file grows and every prior byte stays the same,
    // checked once in memory and once with cmp.
    ASSERT_GT(updated.size(), prior.size());
    EXPECT_EQ(updated.compare(0, prior.size(), prior), 0) << "prior bytes changed";
    EXPECT_EQ(run("cmp -n " + std::to_string(prior.size()) + " " + quote(original) + " " + quote(path)).exit_code, 0);

    std::string pw = c.checkPassword ? std::string(" --password=") + c.checkPassword : "";
    auto check = run("qpdf --check" + pw + " " + quote(path));
    EXPECT_EQ(check.exit_code, 0) << check.output;

    // Page 1's /Note is part of the facts, so for encrypted kinds the rewritten string must still
    // decrypt.
    std::string facts = pikepdfFacts(path, c.checkPassword ? c.checkPassword : "");
    EXPECT_EQ(facts, kFacts);
    if (c.checkPassword) {
        // Both passwords still open the file.
        EXPECT_EQ(pikepdfFacts(path, "owner"), kFacts);
        EXPECT_EQ(pikepdfFacts(path, "user"), kFacts);
    }

    // The prior drawing is still there: the lower half of every page (the
    // stamp sits at the top) draws as before, and the stamp changes the top.
    for (int n = 1; n <= 3; ++n) {
        std::string p = c.checkPassword ? c.checkPassword : "";
        Gray before = draw(original, n, p, dir.file("before" + std::to_string(n) + ".pgm"));
        Gray after = draw(path, n, p, dir.file("after" + std::to_string(n) + ".pgm"));
        ASSERT_GT(before.width, 0);
        ASSERT_EQ(before.width, after.width);
        ASSERT_EQ(before.height, after.height);
        // Pixels in the top half of the rows; e.g. a 612 x 792 point page at 24 dpi draws as 204 x
        // 264, so half is 204 * 132 = 26928.
        size_t half = static_cast<size_t>(before.width) * static_cast<size_t>(before.height / 2);
        size_t inked = 0, differing = 0, topDiffering = 0;
        for (size_t i = half; i < before.pixels.size(); ++i) {
            // Pixels below 200 count as ink; requiring some in the lower half keeps the
            // unchanged-half check from passing on a blank area.
            inked += before.pixels[i] < 200;
            differing += before.pixels[i] != after.pixels[i];
        }
        for (size_t i = 0; i < half; ++i)
            topDiffering += before.pixels[i] != after.pixels[i];
        EXPECT_GT(inked, 0u) << "page " << n;
        EXPECT_EQ(differing, 0u) << "page " << n;
        EXPECT_GT(topDiffering, 0u) << "page " << n << ": no stamp drawn";
    }
}

// rc4 is opened with its user password and aes with its owner password, so both kinds of open lead
// to an update.
INSTANTIATE_TEST_SUITE_P(Kinds, UpdateFixture,
                         ::testing::Values(UpdateCase {"plain", nullptr, nullptr, nullptr},
                                           UpdateCase {"xrefstream", nullptr, nullptr, nullptr},
                                           UpdateCase {"rc4", nullptr, "user", "user"},
                                           UpdateCase {"aes", "owner", nullptr, "owner"}),
                         [](const ::testing::TestParamInfo<UpdateCase> &info) { return std::string(info.param.kind); });

TEST(UpdateNoEdits, WritesNothingEvenAfterSetInfo)
{
    testutil::TempDir dir;
    std::string path = dir.file("same.pdf");
    ASSERT_TRUE(makeFixture(path, "plain"));
    std::string prior = testutil::read_file(path);
    {
        PdfDocument doc;
        ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1);
        // setInfo succeeds, but without a page edit nothing is written, although the document is
        // destroyed without close.
        EXPECT_EQ(doc.setInfo("x", "y", nullptr, nullptr, nullptr, nullptr), 1);
    }
    EXPECT_EQ(testutil::read_file(path), prior);
}

TEST(UpdateTrailer, PrevIsThePriorStartxrefAndIdRepeated)
{
    if (!testutil::have_tool("qpdf"))
        GTEST_SKIP() << "qpdf missing";
    testutil::TempDir dir;
    std::string path = dir.file("t.pdf");
    ASSERT_TRUE(makeFixture(path, "plain"));
    std::string prior = testutil::read_file(path);
    // The last startxref is the offset the update's trailer must name as /Prev; 9 skips the
    // keyword and stoll skips the newline after it.
    size_t at = prior.rfind("startxref");
    ASSERT_NE(at, std::string::npos);
    long long prev = std::stoll(prior.substr(at + 9));
    {
        PdfDocument doc;
        ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1);
        PdfPage page;
        StampDescriptor s = stamp("X");
        page.addTextStamp(&s);
        // No close call: the update is written when doc goes out of scope, which the reads below
        // depend on.
        ASSERT_EQ(doc.applyPage(&page, 1, 2), 1);
    }
    std::string updated = testutil::read_file(path);
    // Only the appended bytes are searched, so the prior trailer cannot satisfy the check.
    std::string tail = updated.substr(prior.size());
    EXPECT_NE(tail.find("/Prev " + std::to_string(prev)), std::string::npos) << tail.substr(tail.find("trailer"));
    std::string script =
        "import sys, pikepdf\n"
        "a = pikepdf.open(sys.argv[1]); b = pikepdf.open(sys.argv[2])\n"
        "print(bytes(a.trailer.ID[0]) == bytes(b.trailer.ID[0]) and bytes(a.trailer.ID[1]) == bytes(b.trailer.ID[1]))\n"
        "p = b.pages[1].obj\n"
        "print([float(x) for x in p.MediaBox], '/F1' in p.Resources.Font, len(p.Contents))\n";
    // The prior bytes are saved as a separate file so pikepdf can compare the IDs of the old and
    // new versions.
    std::string original = dir.file("o.pdf");
    testutil::write_file(original, prior);
    auto r = run(std::string(testutil::python()) + " -c " + quote(script) + " " + quote(original) + " " + quote(path));
    // Page 2 had no box of its own and shared resources: it gets both inline;
    // its contents: q, prior, Q, stamp (the section the stamp opened after
    // itself stays empty and is left out).
    EXPECT_EQ(r.output, "True\n[0.0, 0.0, 612.0, 792.0] True 4\n");
    EXPECT_EQ(run("qpdf --check " + quote(path)).exit_code, 0);
}

// ---- opening -----------------------------------------------------------------

struct OpenCase {
    const char *name;
    const char *kind;  // fixture kind, or "missing" / "readonly"
    const char *owner;
    const char *user;
    int expected;
};

class PdfDocumentOpen : public ::testing::TestWithParam<OpenCase> { };

TEST_P(PdfDocumentOpen, ResultCodes)
{
    const OpenCase &c = GetParam();
    testutil::TempDir dir;
    std::string path = dir.file("f.pdf");
    std::string kind = c.kind;
    // "missing" makes no file, so open sees a path that does not exist; "readonly" starts as a
    // plain fixture.
    if (kind != "missing") {
        ASSERT_TRUE(makeFixture(path, kind == "readonly" ? "plain" : kind));
    }
    if (kind == "readonly") {
        chmod(path.c_str(), 0444);
        // If the file still opens for reading and writing, the read-only case cannot be tested.
        FILE *probe = fopen(path.c_str(), "r+b");
        if (probe) {  // running as root: permissions do not bind
            fclose(probe);
            GTEST_SKIP() << "file permissions are not enforced for this user";
        }
    }
    PdfDocument doc;
    EXPECT_EQ(doc.open(path.c_str(), c.owner, c.user, nullptr, 0), c.expected);
    // A failed open leaves the document closed.
    EXPECT_EQ(doc.getMode(), c.expected == 1 ? PDF_DOCUMENT_OPENED : PDF_DOCUMENT_CLOSED);
    if (c.expected == 1) {
        // A second open on an opened document returns 0 and leaves it open, so the page count is
        // still readable.
        EXPECT_EQ(doc.open(path.c_str(), c.owner, c.user, nullptr, 0), 0);  // already open
        EXPECT_EQ(doc.getPageCount(), 3);
    }
}

// The rc4 user password given as owner is refused like a wrong one with -2; a read-only file gives
// -1, the same as a missing one.
INSTANTIATE_TEST_SUITE_P(Cases, PdfDocumentOpen,
                         ::testing::Values(OpenCase {"plain", "plain", nullptr, nullptr, 1},
                                           OpenCase {"rc4_no_password", "rc4", nullptr, nullptr, -2},
                                           OpenCase {"rc4_owner", "rc4", "owner", nullptr, 1},
                                           OpenCase {"rc4_user", "rc4", nullptr, "user", 1},
                                           OpenCase {"rc4_user_as_owner", "rc4", "user", nullptr, -2},
                                           OpenCase {"rc4_wrong", "rc4", "wrong", "wrong", -2},
                                           OpenCase {"aes_user", "aes", nullptr, "user", 1},
                                           OpenCase {"aes_wrong", "aes", "nope", nullptr, -2},
                                           OpenCase {"missing", "missing", nullptr, nullptr, -1},
                                           OpenCase {"readonly", "readonly", nullptr, nullptr, -1}),
                         [](const ::testing::TestParamInfo<OpenCase> &info) { return std::string(info.param.name); });

// Null and empty paths give 0, apart from the -1 of a path that cannot be opened.
TEST(PdfDocumentOpen, NullOrEmptyPathGivesZero)
{
    PdfDocument doc;
    EXPECT_EQ(doc.open(nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(doc.open("", nullptr, nullptr, nullptr, 0), 0);
}

TEST(PdfDocumentPageView, SizesRotationAndRange)
{
    testutil::TempDir dir;
    std::string path = dir.file("v.pdf");
    ASSERT_TRUE(makeFixture(path, "plain"));
    PdfDocument doc;
    ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1);
    // Page numbers count from 1, so 0 and 4 lie outside the three-page fixture.
    EXPECT_EQ(doc.pageView(0), nullptr);
    EXPECT_EQ(doc.pageView(4), nullptr);
    PdfPage *v = doc.pageView(1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->width(-1), 612);
    EXPECT_EQ(v->height(-1), 792);
    EXPECT_EQ(v->sourceDocument, &doc);
    EXPECT_EQ(v->sourcePage, 1);
    v = doc.pageView(3);  // /Rotate 90: the view is the page as displayed
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->width(-1), 792);
    EXPECT_EQ(v->height(-1), 612);
}

TEST(PdfDocumentEncryption, KindsAndOutOfRangePage)
{
    testutil::TempDir dir;
    struct {
        const char *kind;
        int expected;
    } cases[] = {{"plain", 0}, {"rc4", 2}, {"aes", 3}};
    for (const auto &c : cases) {
        std::string path = dir.file(std::string(c.kind) + ".pdf");
        ASSERT_TRUE(makeFixture(path, c.kind));
        PdfDocument doc;
        // "owner" also opens the plain fixture: an owner password given for an unencrypted file is
        // accepted.
        ASSERT_EQ(doc.open(path.c_str(), "owner", nullptr, nullptr, 0), 1) << c.kind;
        EXPECT_EQ(doc.getEncryptionKind(), c.expected) << c.kind;
        PdfPage page;
        // 0 and 4 are out of range for three pages, and both calls return 0.
        EXPECT_EQ(doc.applyPage(&page, 1, 0), 0);
        EXPECT_EQ(doc.applyPage(&page, 1, 4), 0);
    }
}

TEST(ReaderGlobals, DocumentsShareOneConfiguration)
{
    // Requires every earlier test to have released its documents.
    ASSERT_EQ(readerGlobalsHeld(), 0);
    {
        PdfDocument a;
        PdfDocument b;
        // Each live document counts once toward the shared configuration.
        EXPECT_EQ(readerGlobalsHeld(), 2);
    }
    EXPECT_EQ(readerGlobalsHeld(), 0);
}

TEST(ReaderProgress, StagesOfOpenAndClose)
{
    testutil::TempDir dir;
    std::string path = dir.file("p.pdf");
    ASSERT_TRUE(makeFixture(path, "plain"));
    int progress = 0;
    PdfDocument doc;
    ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, &progress, 0), 1);
    EXPECT_EQ(progress, 20);  // update set-up ends with the page list
    doc.close();
    // Closing takes the counter to 99.
    EXPECT_EQ(progress, 99);
}

TEST(ReaderFlags, XRefStreamFlagAndPageObjects)
{
    testutil::TempDir dir;
    for (const char *kind : {"plain", "xrefstream"}) {
        std::string path = dir.file(std::string(kind) + ".pdf");
        ASSERT_TRUE(makeFixture(path, kind));
        PdfReader reader(path.c_str(), nullptr, nullptr, nullptr, 0, nullptr);
        ASSERT_TRUE(reader.isOk());
        // Only the xrefstream fixture reports a cross-reference stream.
        EXPECT_EQ(reader.isXRefStream(), std::string(kind) == "xrefstream" ? 1 : 0) << kind;
        EXPECT_GT(reader.getLastXRefOffset(), 0);
        int pages = 0;
        // Numbers 0 to 99 cover every object of these small fixtures; exactly three are pages.
        for (int i = 0; i < 100; ++i)
            pages += reader.isPageObject(i);
        EXPECT_EQ(pages, 3);
        // Out-of-range numbers return 0 instead of failing.
        EXPECT_EQ(reader.isPageObject(-1), 0);
        EXPECT_EQ(reader.isPageObject(1 << 30), 0);
        // With 1 as the fifth argument, the reader reports no page objects at all.
        PdfReader catalogOnly(path.c_str(), nullptr, nullptr, nullptr, 1, nullptr);
        ASSERT_TRUE(catalogOnly.isOk());
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(catalogOnly.isPageObject(i), 0);
    }
}

// The quick look at an object's header says "there" only where fetching the
// object gives more than null; every doubt is left to the fetch.
TEST(ReaderPresence, SurelyPresentOnlyWhereTheObjectIs)
{
    // Objects 1-3: catalog, pages, page.  4: a stream; 5: null; 6: its entry
    // points at object 4's header; 7: generation 0 in the table; 8: free;
    // 9: "obj" run into the next word; 10: white space and a comment before
    // its header.
    std::vector<std::string> bodies = {
        "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n",
        "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n",
        "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >> endobj\n",
        "4 0 obj << /Length 8 >> stream\n0 0 m S \nendstream endobj\n",
        "5 0 obj null endobj\n",
        "",
        "7 0 obj [1 2] endobj\n",
        "",
        "9 0 objx endobj\n",
        "\n\n10 0 obj<</A 1>>endobj\n",
    };
    std::string file = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (const std::string &body : bodies) {
        // An empty body gets offset 0 in the table; object 8's entry is marked free below and
        // object 6's is overwritten next.
        offsets.push_back(body.empty() ? 0 : file.size());
        file += body;
    }
    // Object 6's entry points at bytes that begin "4 0 obj", so the header names another object.
    offsets[5] = offsets[3];  // object 6's entry: object 4's header
    size_t xref = file.size();
    // Eleven entries from object 0, the free-list head; each entry is 20 bytes ending in CR LF.
    file += "xref\n0 11\n0000000000 65535 f\r\n";
    for (size_t i = 0; i < offsets.size(); ++i) {
        char line[32];
        // Index i is object i + 1, so i == 7 marks object 8 free; every entry has generation 0.
        snprintf(line, sizeof line, "%010zu 00000 %c\r\n", offsets[i], i == 7 ? 'f' : 'n');
        file += line;
    }
    file += "trailer << /Size 11 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    testutil::TempDir dir;
    std::string path = dir.file("presence.pdf");
    testutil::write_file(path, file);

    PdfReader reader(path.c_str(), nullptr, nullptr, nullptr, 0, nullptr, false);
    ASSERT_TRUE(reader.isOk());
    // Absent: 5 holds null, 6's header names object 4, 7 is asked with generation 1 while the
    // table says 0, 8 is free, 9's "objx" is not the keyword, 11 is past /Size, 0 is the free-list
    // head, and -1 and 1 << 30 are outside the table. 10 counts despite blank lines before its
    // header.
    struct Case {
        Ref ref;
        bool present;
    } cases[] = {
        {{1, 0}, true},   {{3, 0}, true},   {{4, 0}, true},  {{5, 0}, false},       {{6, 0}, false},
        {{7, 1}, false},  {{7, 0}, true},   {{8, 0}, false}, {{9, 0}, false},       {{10, 0}, true},
        {{11, 0}, false}, {{-1, 0}, false}, {{0, 0}, false}, {{1 << 30, 0}, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(reader.surelyPresent(c.ref), c.present) << c.ref.num << " " << c.ref.gen;
        // Only "present" answers are checked against fetch; a "not present" answer claims nothing.
        if (c.present) {
            EXPECT_FALSE(reader.getXRef()->fetch(c.ref).isNull()) << c.ref.num;
        }
    }
    // The hand-built table was read as written.
    EXPECT_FALSE(reader.wasReconstructed());
}

// ---- corpus files -------------------------------------------------------------

TEST(ReaderCorpus, PasswordsOfCorpusFiles)
{
    auto shared = testutil::shared_dir();
    if (shared.empty())
        GTEST_SKIP() << "shared corpus absent";
    auto file = shared / "corpus/pdf/qpdf/enc-R3,V2,U=view,O=master.pdf";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << file << " absent";
    testutil::TempDir dir;
    std::string path = dir.file("enc.pdf");
    std::filesystem::copy_file(file, path);
    // "view" is the user password: given in the owner slot it is refused, while "master" opens as
    // owner; the file has 30 pages.
    struct {
        const char *owner, *user;
        int expected;
    } cases[] = {{nullptr, nullptr, -2},
                 {nullptr, "view", 1},
                 {"master", nullptr, 1},
                 {"view", nullptr, -2},
                 {"wrong", "wrong", -2}};
    for (const auto &c : cases) {
        PdfDocument doc;
        EXPECT_EQ(doc.open(path.c_str(), c.owner, c.user, nullptr, 0), c.expected)
            << (c.owner ? c.owner : "-") << " " << (c.user ? c.user : "-");
        if (c.expected == 1) {
            EXPECT_EQ(doc.getPageCount(), 30);
        }
    }
}

TEST(UpdateCorpus, ObjectStreamsAndEncryptedCorpusFiles)
{
    auto shared = testutil::shared_dir();
    if (shared.empty() || !testutil::have_tool("qpdf"))
        GTEST_SKIP() << "shared corpus or qpdf absent";
    struct {
        const char *file, *owner, *user;
    } cases[] = {{"qpdf/c-object-streams.pdf", nullptr, nullptr},
                 {"qpdf/enc-R3,V2,U=view,O=master.pdf", nullptr, "view"},
                 {"qpdf/V4-aes.pdf", nullptr, nullptr},
                 {"pypdf/crazyones.pdf", nullptr, nullptr}};
    for (const auto &c : cases) {
        auto file = shared / "corpus/pdf" / c.file;
        // Missing corpus files are skipped.
        if (!std::filesystem::exists(file))
            continue;
        testutil::TempDir dir;
        std::string path = dir.file("c.pdf");
        std::filesystem::copy_file(file, path);
        std::string prior = testutil::read_file(path);
        int pages = 0;
        {
            PdfDocument doc;
            ASSERT_EQ(doc.open(path.c_str(), c.owner, c.user, nullptr, 0), 1) << c.file;
            pages = doc.getPageCount();
            for (int n = 1; n <= pages; ++n) {
                PdfPage page;
                StampDescriptor s = stamp("Corpus stamp");
                page.addTextStamp(&s);
                EXPECT_EQ(doc.applyPage(&page, 1, n), 1);
            }
            // No close: the update is written when doc is destroyed at the end of the block.
            doc.setInfo("Stamped", nullptr, nullptr, nullptr, nullptr, nullptr);
        }
        std::string updated = testutil::read_file(path);
        // The prior bytes must stay a prefix of the updated file.
        EXPECT_EQ(updated.compare(0, prior.size(), prior), 0) << c.file;
        std::string pw = c.user ? std::string(" --password=") + c.user : "";
        auto check = run("qpdf --check" + pw + " " + quote(path));
        EXPECT_EQ(check.exit_code, 0) << c.file << "\n" << check.output;
        auto info = run("pdfinfo" + (c.user ? std::string(" -upw ") + c.user : std::string()) + " " + quote(path));
        // pdfinfo pads "Pages:" with spaces to a fixed column; the expected text keeps that
        // padding.
        EXPECT_NE(info.output.find("Pages:           " + std::to_string(pages)), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Stamped"), std::string::npos) << c.file;
    }
}

TEST(UpdatePageTree, TwentyFivePagesInLeavesOfTenTenAndFive)
{
    if (!testutil::have_tool("qpdf"))
        GTEST_SKIP() << "qpdf missing";
    testutil::TempDir dir;
    std::string path = dir.file("25.pdf");
    ASSERT_TRUE(makeFixture(path, "pages25"));
    {
        PdfDocument doc;
        ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1);
        ASSERT_EQ(doc.getPageCount(), 25);
        PdfPage page;
        StampDescriptor s = stamp("p");
        page.addTextStamp(&s);
        // Only the last page is stamped.
        ASSERT_EQ(doc.applyPage(&page, 1, 25), 1);
    }
    std::string script = "import sys, pikepdf\n"
                         "pdf = pikepdf.open(sys.argv[1])\n"
                         "root = pdf.Root.Pages\n"
                         "print(int(root.Count), [int(k.Count) for k in root.Kids], [len(k.Kids) for k in root.Kids],\n"
                         "      pdf.pages[24].obj.Parent.objgen == root.Kids[2].objgen,\n"
                         "      '/Parent' in root)\n";
    auto seen = testutil::check_with_qpdf_and_pikepdf(path, script);
    EXPECT_EQ(seen.qpdf.exit_code, 0) << seen.qpdf.output;
    // 25 pages under the root, split 10, 10 and 5 over three leaves; page 25's parent is the third
    // leaf and the root has no /Parent.
    EXPECT_EQ(seen.pikepdf, "25 [10, 10, 5] [10, 10, 5] True False\n");
}

TEST(UpdateContents, BackgroundStampBeforeThePriorContents)
{
    testutil::TempDir dir;
    std::string path = dir.file("bg.pdf");
    ASSERT_TRUE(makeFixture(path, "plain"));
    std::string script = "import sys, pikepdf\n"
                         "pdf = pikepdf.open(sys.argv[1])\n"
                         "c = pdf.pages[0].obj.Contents\n"
                         "print(c.objgen if not isinstance(c, pikepdf.Array) else [x.objgen for x in c])\n";
    // The first page's original /Contents as pikepdf prints it, a tuple such as "(4, 0)", which
    // the second script parses back.
    std::string prior = run(std::string(testutil::python()) + " -c " + quote(script) + " " + quote(path)).output;
    for (int background : {0, 1}) {
        std::string copy = dir.file("bg" + std::to_string(background) + ".pdf");
        std::filesystem::copy_file(path, copy);
        {
            PdfDocument doc;
            ASSERT_EQ(doc.open(copy.c_str(), nullptr, nullptr, nullptr, 0), 1);
            PdfPage page;
            StampDescriptor s = stamp("under");
            s.background = background;
            page.addTextStamp(&s);
            ASSERT_EQ(doc.applyPage(&page, 1, 1), 1);
        }
        // at is where the prior stream sits in the /Contents array; stamp lists the other streams
        // that show text.
        std::string order = "import sys, pikepdf\n"
                            "pdf = pikepdf.open(sys.argv[1])\n"
                            "prior = tuple(int(x) for x in sys.argv[2].strip('()\\n').split(','))\n"
                            "c = pdf.pages[0].obj.Contents\n"
                            "texts = [x.read_bytes().strip() for x in c]\n"
                            "at = [x.objgen for x in c].index(prior)\n"
                            "stamp = [i for i, t in enumerate(texts) if b'Tj' in t and i != at]\n"
                            "print(texts[0] == b'q', b'Q' in texts, at, stamp[0] < at if stamp else None)\n";
        auto r = run(std::string(testutil::python()) + " -c " + quote(order) + " " + quote(copy) + " " + quote(prior));
        // Foreground: q, prior, Q, stamp, so the prior stream is at 1 and the stamp after it.
        // Background: the prior stream moves to 2 with the stamp ahead of it. Both begin with a
        // lone q.
        EXPECT_EQ(r.output, background ? "True True 2 True\n" : "True True 1 False\n") << background;
    }
}

TEST(UpdateCorpus, AesTwoFiftySixIsNotContinued)
{
    auto shared = testutil::shared_dir();
    if (shared.empty())
        GTEST_SKIP() << "shared corpus absent";
    auto file = shared / "corpus/pdf/pypdf/r6-both-passwords.pdf";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << file << " absent";
    testutil::TempDir dir;
    std::string path = dir.file("r6.pdf");
    std::filesystem::copy_file(file, path);
    std::string prior = testutil::read_file(path);
    {
        // The writer has no AES-256 mode: an update would write strings and
        // streams that no reader can decrypt, so the open is refused.
        PdfDocument doc;
        EXPECT_EQ(doc.open(path.c_str(), nullptr, "foo", nullptr, 0), -1);
        // A wrong password still gives -2, so the -1 above comes from the refusal and not from the
        // password.
        EXPECT_EQ(doc.open(path.c_str(), nullptr, "wrong", nullptr, 0), -2);
    }
    // Neither open changes the file.
    EXPECT_EQ(testutil::read_file(path), prior);
}

TEST(UpdateCatalogOnly, OpensButChangesNothing)
{
    testutil::TempDir dir;
    std::string path = dir.file("c.pdf");
    ASSERT_TRUE(makeFixture(path, "plain"));
    std::string prior = testutil::read_file(path);
    {
        PdfDocument doc;
        // With 1 as the last argument the document opens and counts pages but takes no edits:
        // stamping returns 0, setInfo is accepted, and the file stays byte for byte as it was.
        ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 1), 1);
        EXPECT_EQ(doc.getPageCount(), 3);
        PdfPage page;
        StampDescriptor s = stamp("x");
        page.addTextStamp(&s);
        EXPECT_EQ(doc.applyPage(&page, 1, 1), 0);
        EXPECT_EQ(doc.setInfo("t", nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    }
    EXPECT_EQ(testutil::read_file(path), prior);
}

TEST(UpdateReopen, SecondUpdateOnTopOfTheFirst)
{
    if (!testutil::have_tool("qpdf"))
        GTEST_SKIP() << "qpdf missing";
    testutil::TempDir dir;
    // All three are opened with "owner", which is accepted for the unencrypted kinds.
    for (const char *kind : {"plain", "xrefstream", "aes"}) {
        std::string path = dir.file(std::string(kind) + ".pdf");
        ASSERT_TRUE(makeFixture(path, kind));
        // The second pass opens the file the first pass updated, so it reads an incrementally
        // updated file and appends on top of it.
        for (int pass = 0; pass < 2; ++pass) {
            std::string prior = testutil::read_file(path);
            {
                PdfDocument doc;
                ASSERT_EQ(doc.open(path.c_str(), "owner", nullptr, nullptr, 0), 1) << kind << pass;
                PdfPage page;
                StampDescriptor s = stamp(pass ? "second" : "first");
                page.addTextStamp(&s);
                ASSERT_EQ(doc.applyPage(&page, 1, 2), 1);
                doc.setInfo(pass ? "Two" : "One", nullptr, nullptr, nullptr, nullptr, nullptr);
            }
            EXPECT_EQ(testutil::read_file(path).compare(0, prior.size(), prior), 0);
            auto check = run("qpdf --check --password=owner " + quote(path));
            EXPECT_EQ(check.exit_code, 0) << kind << pass << check.output;
        }
        // Both stamps and page 2's prior text must be visible.
        auto text = run("pdftotext -opw owner " + quote(path) + " -");
        EXPECT_NE(text.output.find("first"), std::string::npos) << kind;
        EXPECT_NE(text.output.find("second"), std::string::npos) << kind;
        EXPECT_NE(text.output.find("Old content 2"), std::string::npos) << kind;
        // The latest title wins.
        EXPECT_NE(run("pdfinfo -opw owner " + quote(path)).output.find("Two"), std::string::npos) << kind;
    }
}

TEST(UpdateNewPage, InsertedPageInTheNewTree)
{
    if (!testutil::have_tool("qpdf"))
        GTEST_SKIP() << "qpdf missing";
    testutil::TempDir dir;
    // 2 inserts before page 2; 0 appends at the end.
    for (int position : {2, 0}) {
        std::string path = dir.file("n" + std::to_string(position) + ".pdf");
        ASSERT_TRUE(makeFixture(path, "plain"));
        {
            PdfDocument doc;
            ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1);
            PdfPage edit;
            StampDescriptor e = stamp("edited");
            edit.addTextStamp(&e);
            ASSERT_EQ(doc.applyPage(&edit, 1, 3), 1);
            // The arguments give a page 300 points wide; the check reads that width back to find
            // where the page landed.
            PdfPage page(0, 300, 400, 0, 64, 64, 64, 64, 4);
            StampDescriptor s = stamp("inserted page");
            page.addTextStamp(&s);
            ASSERT_EQ(doc.applyPage(&page, 0, position), 1);
        }
        std::string script = "import sys, pikepdf\n"
                             "pdf = pikepdf.open(sys.argv[1])\n"
                             "print(len(pdf.pages), [int(float(p.mediabox[2])) for p in pdf.pages],\n"
                             "      all(p.obj.Parent.objgen == pdf.Root.Pages.objgen for p in pdf.pages))\n";
        auto seen = testutil::check_with_qpdf_and_pikepdf(path, script);
        EXPECT_EQ(seen.qpdf.exit_code, 0) << seen.qpdf.output;
        // Every page's /Parent is the root: the tree written holds the four pages directly.
        EXPECT_EQ(seen.pikepdf, position == 2 ? "4 [612, 300, 612, 612] True\n" : "4 [612, 612, 612, 300] True\n");
        auto text = run("pdftotext " + quote(path) + " -");
        EXPECT_NE(text.output.find("inserted page"), std::string::npos);
        EXPECT_NE(text.output.find("edited"), std::string::npos);
    }
}

TEST(UpdateResources, IndirectFontDictionaryGetsTheStampFont)
{
    if (!testutil::have_tool("qpdf"))
        GTEST_SKIP() << "qpdf missing";
    testutil::TempDir dir;
    std::string path = dir.file("f.pdf");
    // Both pages share one indirect /Font dictionary; object streams are off so the file has a
    // classic table.
    std::string make =
        "import sys, pikepdf\n"
        "from pikepdf import Name, Dictionary\n"
        "pdf = pikepdf.new()\n"
        "font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Courier))\n"
        "fonts = pdf.make_indirect(Dictionary(F1=font))\n"
        "for i in range(2):\n"
        "    pdf.pages.append(pikepdf.Page(Dictionary(Type=Name.Page, MediaBox=[0, 0, 300, 300],\n"
        "        Resources=Dictionary(Font=fonts), Contents=pdf.make_stream(b'BT /F1 12 Tf 20 20 Td (page text) Tj "
        "ET'))))\n"
        "pdf.save(sys.argv[1], object_stream_mode=pikepdf.ObjectStreamMode.disable)\n";
    ASSERT_EQ(run(std::string(testutil::python()) + " -c " + quote(make) + " " + quote(path)).exit_code, 0);
    {
        PdfDocument doc;
        ASSERT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1);
        PdfPage page;
        StampDescriptor s = stamp("stamped text");
        page.addTextStamp(&s);
        ASSERT_EQ(doc.applyPage(&page, 1, 1), 1);
    }
    EXPECT_EQ(run("qpdf --check " + quote(path)).exit_code, 0);
    auto text = run("pdftotext -f 1 -l 1 " + quote(path) + " -");
    EXPECT_NE(text.output.find("page text"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("stamped text"), std::string::npos) << text.output;
    auto second = run("pdftotext -f 2 -l 2 " + quote(path) + " -");
    EXPECT_NE(second.output.find("page text"), std::string::npos) << second.output;
    // Giving page 1 the stamp's font must not spill into the shared dictionary's other user: page
    // 2 keeps its text and shows no stamp.
    EXPECT_EQ(second.output.find("stamped text"), std::string::npos) << second.output;
}

TEST(ReaderOpen, OnlyTheNamedFileIsOpened)
{
    testutil::TempDir dir;
    std::string lower = dir.file("doc.pdf");
    ASSERT_TRUE(makeFixture(lower, "plain"));
    std::string prior = testutil::read_file(lower);
    PdfDocument doc;
    // Another name that differs only in case is a different file here.
    EXPECT_EQ(doc.open(dir.file("DOC.PDF").c_str(), nullptr, nullptr, nullptr, 0), -1);
    // A folder path is refused with -1 too.
    EXPECT_EQ(doc.open(dir.path().string().c_str(), nullptr, nullptr, nullptr, 0), -1);  // a folder
    // Neither attempt alters the file.
    EXPECT_EQ(testutil::read_file(lower), prior);
}

TEST(UpdateEncrypt, DirectEncryptDictionaryBecomesAnObject)
{
    if (!testutil::have_tool("qpdf"))
        GTEST_SKIP() << "qpdf missing";
    testutil::TempDir dir;
    std::string source = dir.file("rc4.pdf"), path = dir.file("direct.pdf");
    ASSERT_TRUE(makeFixture(source, "rc4"));
    ASSERT_EQ(run(std::string(testutil::python()) + " " +
                  quote(std::string(FOLIVANE_SOURCE_DIR) + "/tests/api/make_direct_encrypt.py") + " " + quote(source) +
                  " " + quote(path))
                  .exit_code,
              0);
    // The prior file must itself be valid before the update.
    ASSERT_EQ(run("qpdf --check --password=user " + quote(path)).exit_code, 0) << "prior file";
    {
        PdfDocument doc;
        ASSERT_EQ(doc.open(path.c_str(), nullptr, "user", nullptr, 0), 1);
        PdfPage page;
        StampDescriptor s = stamp("direct");
        page.addTextStamp(&s);
        ASSERT_EQ(doc.applyPage(&page, 1, 1), 1);
        doc.setInfo("New title", nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    auto check = run("qpdf --check --password=user " + quote(path));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    // The owner password also opens the updated file and gives the same facts.
    EXPECT_EQ(pikepdfFacts(path, "owner"), kFacts);
    EXPECT_NE(run("pdftotext -upw user " + quote(path) + " -").output.find("direct"), std::string::npos);
}

TEST(PdfDocumentCreate, NewDocumentWithEncryptionOption)
{
    if (!testutil::have_tool("qpdf"))
        GTEST_SKIP() << "qpdf missing";
    testutil::TempDir dir;
    struct {
        int kind, permissions;
        const char *expectBits, *expectP;
    } cases[] = {{40, 1, "40", "print high resolution: allowed\nextract for any purpose: not allowed"},
                 {3, 0, "128", "print low resolution: not allowed\nmodify anything: not allowed"},
                 {0, 7, "128", "extract for any purpose: allowed\nmodify anything: allowed"}};
    for (const auto &c : cases) {
        std::string path = dir.file("new" + std::to_string(c.kind) + ".pdf");
        PdfDocument doc;
        // A null path is refused with 0.
        EXPECT_EQ(doc.create(nullptr, 14), 0);
        ASSERT_EQ(doc.create(path.c_str(), 14), 1);
        EXPECT_EQ(doc.create(path.c_str(), 14), 0);  // not closed
        // The option takes a kind, permissions and the passwords "own" and "use"; as the cases
        // show, kinds 40 and 3 give 40- and 128-bit keys and 0 gives 128.
        EXPECT_EQ(doc.setOption(313, c.kind, c.permissions, "own", "use"), 1);
        // An unknown option number returns 0.
        EXPECT_EQ(doc.setOption(999, 0, 0, nullptr, nullptr), 0);
        PdfPage page;
        StampDescriptor s = stamp("new page");
        page.addTextStamp(&s);
        // -1 and -1 add the stamped page to the new document.
        ASSERT_EQ(doc.applyPage(&page, -1, -1), 1);
        doc.close();
        auto enc = run("qpdf --show-encryption --password=use " + quote(path));
        std::string expected = c.expectP;
        // Each expected line is searched for on its own, since the lines need not be adjacent in
        // qpdf's output.
        for (size_t start = 0, end; start < expected.size(); start = end + 1) {
            end = expected.find('\n', start);
            if (end == std::string::npos)
                end = expected.size();
            EXPECT_NE(enc.output.find(expected.substr(start, end - start)), std::string::npos)
                << c.kind << ": " << expected.substr(start, end - start) << "\n"
                << enc.output;
        }
        auto check = run("qpdf --check --password=use " + quote(path));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        // grep picks the "bits" field out of qpdf's JSON.
        auto bits = run("qpdf --json --password=use " + quote(path) + " | grep -o '\"bits\": [0-9]*'");
        EXPECT_NE(bits.output.find(c.expectBits), std::string::npos) << bits.output;
    }
}

TEST(PdfDocumentCreate, EncryptionCopiedFromAnOpenedSource)
{
    if (!testutil::have_tool("qpdf"))
        GTEST_SKIP() << "qpdf missing";
    testutil::TempDir dir;
    for (const char *kind : {"rc4", "aes"}) {
        std::string source = dir.file(std::string("src-") + kind + ".pdf");
        std::string path = dir.file(std::string("copy-") + kind + ".pdf");
        ASSERT_TRUE(makeFixture(source, kind));
        // src is declared before doc, so it is destroyed after it and stays alive while doc is
        // written.
        PdfDocument src;
        ASSERT_EQ(src.open(source.c_str(), nullptr, "user", nullptr, 0), 1);
        PdfDocument doc;
        ASSERT_EQ(doc.create(path.c_str(), 14), 1);
        // The source document's address travels as the option's integer; the copy is then written
        // under src's encryption.
        EXPECT_EQ(doc.setOption(177, reinterpret_cast<intptr_t>(&src), 0, nullptr, nullptr), 1);
        PdfPage page;
        StampDescriptor s = stamp("copied key");
        page.addTextStamp(&s);
        ASSERT_EQ(doc.applyPage(&page, -1, -1), 1);
        doc.close();
        // Both of the source's passwords must open the copy.
        for (const char *password : {"user", "owner"}) {
            auto check = run(std::string("qpdf --check --password=") + password + " " + quote(path));
            EXPECT_EQ(check.exit_code, 0) << kind << " " << password << "\n" << check.output;
        }
        EXPECT_NE(run("pdftotext -upw user " + quote(path) + " -").output.find("copied key"), std::string::npos)
            << kind;
    }
}

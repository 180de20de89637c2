// File structure of new documents: header, objects, content streams, the
// balanced page tree, catalog, cross-reference table and trailer, checked
// byte for byte and through independent readers.

#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <string.h>
#include <string>
#include <vector>

#include "pdfw_document.h"
#include "pdfw_document_seam.h"
#include "report_log.h"
#include "test_util.h"

using testutil::quote;
using testutil::run;

namespace {

// Writes a document of n pages; page i draws a square whose size shows i.
std::string write_pages(const std::string &path, int n, int version = 14)
{
    pdfw_context *ctx = pdfw_create();
    ctx->version = version;
    EXPECT_EQ(pdfw_open_file(ctx, path.c_str()), 1);
    for (int i = 1; i <= n; ++i) {
        // Page widths cycle through 200 to 206 (200 + i % 7) so that neighbouring pages differ in
        // size as well as in content.
        pdfw_begin_page(ctx, 200 + (i % 7), 300, 0);
        // The doubled percent sign prints one '%', so each stream starts with "%page i" and a
        // newline, which kTreeCheck uses to check page order; the side is i % 100 + 1, so page 250
        // draws a 51-unit square.
        pdfw_printf(ctx, "%%page %d\n0 0 %d %d re f ", i, i % 100 + 1, i % 100 + 1);
        pdfw_end_page(ctx);
    }
    pdfw_close_document(ctx);
    // Checked before the context is deleted, because the failure flag lives in the context.
    EXPECT_FALSE(pdfw_output_failed(ctx));
    pdfw_delete(ctx);
    return testutil::read_file(path);
}

// Walks the page tree: at most ten kids per node, right /Count and /Parent
// everywhere, pages in the order written.  Prints "<pages nodes> <root kids>".
const char *kTreeCheck = R"PY(
import pikepdf, sys, re
pdf = pikepdf.open(sys.argv[1])
n = int(sys.argv[2])
root = pdf.Root.Pages
nodes = 0
pages = []
def walk(node, parent):
    global nodes
    if node.Type == '/Pages':
        nodes += 1
        kids = node.Kids
        assert len(kids) <= 10, 'more than ten kids'
        if parent is None:
            assert '/Parent' not in node, 'root with /Parent'
        else:
            assert node.Parent.objgen == parent.objgen, 'bad /Parent of a node'
        total = sum(walk(k, node) for k in kids)
        assert int(node.Count) == total, 'bad /Count'
        return total
    assert node.Type == '/Page'
    assert node.Parent.objgen == parent.objgen, 'bad /Parent of a page'
    pages.append(node)
    return 1
walk(root, None)
assert len(pages) == n, 'page count %d' % len(pages)
for i, p in enumerate(pages):
    data = p.Contents[0].read_bytes()
    assert data.startswith(b'%%page %d\n' % (i + 1)), 'page %d out of order' % (i + 1)
print(nodes, len(root.Kids))
)PY";

}  // namespace

TEST(Document, MinimalDocumentByteLayout)
{
    testutil::TempDir dir;
    std::string path = dir.file("minimal.pdf");
    pdfw_context *ctx = pdfw_create();
    ASSERT_EQ(pdfw_open_file(ctx, path.c_str()), 1);
    pdfw_begin_page(ctx, 612, 792, 0);
    pdfw_puts(ctx, "0 0 m 100 100 l S ");
    pdfw_end_page(ctx);
    pdfw_close_document(ctx);
    pdfw_delete(ctx);
    std::string pdf = testutil::read_file(path);

    // The stored body and the Info dictionary (dates) are taken from the
    // file; everything around them must be exactly as laid out here.
    size_t length_at = pdf.find("3 0 obj ");
    ASSERT_NE(length_at, std::string::npos);
    // Skips the 8 characters of "3 0 obj " and parses the stored stream length that follows, for
    // example 37 from "3 0 obj 37 endobj ".
    size_t stored = std::stoul(pdf.substr(length_at + 8));
    // The header is 15 bytes: "%PDF-1.4 " (9), a '%', four bytes above 127 and a carriage return.
    // The first content stream follows it directly.
    const std::string head = std::string("%PDF-1.4 %\xE2\xE3\xCF\xD3\r", 15) +
        "2 0 obj  <</Length 3 0 R /Filter /FlateDecode >>  stream\r\n";
    ASSERT_EQ(pdf.compare(0, head.size(), head), 0) << pdf.substr(0, 80);
    // The compressed body is not predicted; it is taken as the stored number of bytes right after
    // the stream keyword line.
    std::string body = pdf.substr(head.size(), stored);
    size_t info_at = pdf.find("6 0 obj  <<");
    ASSERT_NE(info_at, std::string::npos) << "no Info dictionary";
    size_t info_end = pdf.find(">> endobj ", info_at);
    // Adding 10 keeps the closing ">> endobj " inside the Info object, so it can be placed back
    // into the expected file unchanged.
    std::string info = pdf.substr(info_at, info_end + 10 - info_at);
    EXPECT_NE(info.find("/Producer "), std::string::npos);
    EXPECT_NE(info.find("/CreationDate (D:"), std::string::npos);
    EXPECT_NE(info.find("/ModDate (D:"), std::string::npos);
    size_t id_at = pdf.find("/ID[<");
    ASSERT_NE(id_at, std::string::npos);
    // The identifier is 32 hex digits after the 5 characters of "/ID[<"; the second element starts
    // at id_at + 39, after the "><" at id_at + 37.
    std::string id = pdf.substr(id_at + 5, 32);
    ASSERT_EQ(pdf.substr(id_at + 37, 2), "><");
    EXPECT_EQ(pdf.substr(id_at + 39, 32), id) << "the two /ID elements differ";
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;

    // Slot 0 stays empty because object 0 is only the free head entry of the cross-reference
    // table.
    std::vector<std::string> objects(8);
    objects[2] = head.substr(15) + body + "\rendstream endobj ";
    objects[3] = "3 0 obj " + std::to_string(stored) + " endobj ";
    objects[5] = "5 0 obj  <</ProcSet[/PDF ] >> endobj ";
    objects[6] = info;
    objects[4] = "4 0 obj  <</Type /Pages /Count 1 /Kids[1 0 R ]>> endobj ";
    objects[7] = "7 0 obj  <</Type /Catalog /Pages 4 0 R >> endobj ";
    // The spacing inside "/Parent 4     0 R" is part of the expected bytes and must match exactly.
    objects[1] = "1 0 obj  <</Parent 4     0 R /MediaBox[0 0 612.000000 792.000000] /Type /Page /Contents[2 0 R ] "
                 "/Resources 5 0 R >> endobj ";
    std::string expected = head.substr(0, 15);
    std::vector<size_t> offsets(8);
    // Objects are appended in the order the writer emits them, with page object 1 last, and each
    // offset is recorded before its text is appended.
    for (int n : {2, 3, 5, 6, 4, 7, 1}) {
        offsets[n] = expected.size();
        expected += objects[n];
    }
    expected += "\r";
    size_t xref = expected.size();
    // Every entry is 20 bytes: ten digits, a space, five digits, a space, a letter and two
    // carriage returns.
    expected += "xref\r0 8\r0000000000 65535 f\r\r";
    for (int n = 1; n <= 7; ++n) {
        char entry[32];
        snprintf(entry, sizeof entry, "%010zu 00000 n\r\r", offsets[n]);
        expected += entry;
    }
    // /Size is 8, one more than the highest object number 7, and startxref gives the offset
    // recorded just before "xref".
    expected += "trailer\r <</Size 8 /Root 7 0 R /Info 6 0 R /ID[<" + id + "><" + id + ">] >> \rstartxref\r" +
        std::to_string(xref) + "\r%%EOF\r\n";
    EXPECT_EQ(pdf, expected);
    EXPECT_EQ(run("qpdf --check " + quote(path)).exit_code, 0);
}

TEST(Document, PageTreesForManyPageCounts)
{
    testutil::TempDir dir;
    struct Case {
        int pages;
        const char *tree;  // "<pages nodes> <root kids>"
    } cases[] = {{0, "1 0"},  {1, "1 1"},     {7, "1 7"},    {10, "1 10"},  {11, "3 2"},
                 {25, "4 3"}, {100, "11 10"}, {101, "13 2"}, {125, "16 2"}, {1000, "111 10"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pages);
        std::string path = dir.file("tree" + std::to_string(c.pages) + ".pdf");
        write_pages(path, c.pages);
        auto check = run("qpdf --check " + quote(path));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        // With zero pages only qpdf and the tree walk run; the root then has an empty /Kids.
        if (c.pages > 0) {  // Poppler refuses a document without pages, rightly
            auto info = run("pdfinfo " + quote(path) + " >/dev/null");
            EXPECT_EQ(info.output, "") << "pdfinfo warned";
            // The redirections send stderr into the captured output and discard stdout, so only
            // warnings are searched.
            auto mutool = run("mutool info " + quote(path) + " 2>&1 >/dev/null");
            EXPECT_EQ(mutool.output.find("warning"), std::string::npos) << mutool.output;
        }
        auto tree = testutil::run_python(kTreeCheck, quote(path) + " " + std::to_string(c.pages));
        EXPECT_EQ(tree.exit_code, 0) << tree.output;
        EXPECT_EQ(tree.output, std::string(c.tree) + "\n");
    }
}

TEST(Document, ElevenPagesGetTheirLeafAfterTheirOwnObjects)
{
    pdfw_context *ctx = pdfw_create();
    ASSERT_EQ(pdfw_open_file(ctx, ""), 1);
    for (int i = 0; i < 10; ++i) {
        pdfw_begin_page(ctx, 100, 100, 0);
        pdfw_end_page(ctx);
    }
    pdfw_begin_page(ctx, 100, 100, 0);
    // Read while the eleventh page is still open, so these are the numbers given to that page and
    // to its content stream.
    int page11 = ctx->pages[11];
    int stream = ctx->streams[0];
    pdfw_end_page(ctx);
    // leaf_index 1 shows that the eleventh page started a second leaf, since a leaf holds ten
    // pages.
    EXPECT_EQ(ctx->leaf_index, 1);
    // The leaf's number is greater than the stream's, and the stream's is greater than the page's,
    // so the new leaf is numbered after the page's own objects.
    EXPECT_GT(ctx->leaves[1], stream);
    EXPECT_GT(stream, page11);
    pdfw_close_document(ctx);
    pdfw_delete(ctx);
}

TEST(Document, HeaderForEachVersionCode)
{
    for (int version : {10, 11, 12, 13, 14, 15, 16, 17, 18, 99, 9}) {
        pdfw_context *ctx = pdfw_create();
        ctx->version = version;
        ASSERT_EQ(pdfw_open_file(ctx, ""), 1);
        size_t n = 0;
        const unsigned char *data = pdfw_output_data(ctx, &n);
        ASSERT_EQ(n, 15u);
        // Codes 10 to 18 give their last digit as the minor version (17 gives 1.7); 99 and 9 fall
        // outside that range and give 1.4.
        int minor = version >= 10 && version <= 18 ? version % 10 : 4;
        std::string want = "%PDF-1." + std::to_string(minor) + " %\xE2\xE3\xCF\xD3\r";
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), n), want) << version;
        pdfw_close_document(ctx);
        pdfw_delete(ctx);
    }
}

TEST(Document, HeaderIsRewrittenWhenTheVersionChangesWhileWriting)
{
    testutil::TempDir dir;
    std::string path = dir.file("v.pdf");
    pdfw_context *ctx = pdfw_create();
    ASSERT_EQ(pdfw_open_file(ctx, path.c_str()), 1);
    pdfw_begin_page(ctx, 100, 100, 0);
    pdfw_end_page(ctx);
    // The version is raised after a page has already been written, so the header must be rewritten
    // in place when the document is closed.
    ctx->version = 16;
    pdfw_close_document(ctx);
    pdfw_delete(ctx);
    std::string pdf = testutil::read_file(path);
    EXPECT_EQ(pdf.substr(0, 9), "%PDF-1.6 ");
    EXPECT_EQ(pdf.substr(pdf.size() - 7), "%%EOF\r\n");
    EXPECT_EQ(run("qpdf --check " + quote(path)).exit_code, 0);
}

TEST(Document, OutputToAPipeKeepsTheFirstHeader)
{
    testutil::TempDir dir;
    std::string out = dir.file("piped.pdf");
    // A child process writes to standard output, which is a pipe.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child process writes the document; its exit code tells the parent which step failed (2
    // popen, 3 open, 4 output failed).
    if (pid == 0) {
        FILE *sink = popen(("cat > " + quote(out)).c_str(), "w");
        if (!sink)
            _exit(2);
        // Makes descriptor 1 the pipe to cat, so that opening "-" writes standard output into the
        // pipe.
        dup2(fileno(sink), 1);
        pdfw_context *ctx = pdfw_create();
        if (pdfw_open_file(ctx, "-") != 1)
            _exit(3);
        pdfw_begin_page(ctx, 100, 100, 0);
        pdfw_end_page(ctx);
        ctx->version = 17;  // cannot be rewritten into a pipe
        pdfw_close_document(ctx);
        int failed = pdfw_output_failed(ctx);
        pdfw_delete(ctx);
        fflush(stdout);
        // Closing descriptor 1 before pclose drops the last extra write end, so cat reads end of
        // input; otherwise pclose would wait for cat without end.
        close(1);
        pclose(sink);
        // _exit leaves the child without running the test framework's exit handlers, which belong
        // to the parent.
        _exit(failed ? 4 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::string pdf = testutil::read_file(out);
    // The header written first stays at 1.4 even though the version was raised to 17, because the
    // pipe cannot be rewritten.
    EXPECT_EQ(pdf.substr(0, 9), "%PDF-1.4 ");
    ASSERT_GT(pdf.size(), 7u);
    EXPECT_EQ(pdf.substr(pdf.size() - 7), "%%EOF\r\n");
    EXPECT_EQ(run("qpdf --check " + quote(out)).exit_code, 0);
}

TEST(Document, OutputHeldInMemory)
{
    pdfw_context *ctx = pdfw_create();
    testutil::ReportLog log(ctx);
    // A null path keeps the whole file in memory, where pdfw_output_data can read it after
    // closing.
    ASSERT_EQ(pdfw_open_file(ctx, nullptr), 1);
    pdfw_begin_page(ctx, 100, 100, 0);
    pdfw_end_page(ctx);
    pdfw_close_document(ctx);
    size_t n = 0;
    const unsigned char *data = pdfw_output_data(ctx, &n);
    std::string pdf(reinterpret_cast<const char *>(data), n);
    EXPECT_EQ(pdf.substr(0, 8), "%PDF-1.4");
    EXPECT_EQ(pdf.substr(pdf.size() - 7), "%%EOF\r\n");
    testutil::TempDir dir;
    testutil::write_file(dir.file("mem.pdf"), pdf);
    EXPECT_EQ(run("qpdf --check " + quote(dir.file("mem.pdf"))).exit_code, 0);
    // Earlier reports are cleared, so the expected kind 3 can only come from pdfw_delete.
    log.clear();
    pdfw_delete(ctx);
    EXPECT_EQ(log.kinds(), std::vector<int> {3}) << "deleting with output still in memory is reported";
}

TEST(Document, UnwrittenObjectNumberIsAFreeEntry)
{
    testutil::TempDir dir;
    std::string path = dir.file("free.pdf");
    pdfw_context *ctx = pdfw_create();
    ASSERT_EQ(pdfw_open_file(ctx, path.c_str()), 1);
    pdfw_begin_page(ctx, 100, 100, 0);
    // An object number is allocated inside the page and never written, so its cross-reference
    // entry has no offset.
    int unused = pdfw_alloc_object_number(ctx);
    pdfw_end_page(ctx);
    pdfw_close_document(ctx);
    pdfw_delete(ctx);
    std::string pdf = testutil::read_file(path);
    size_t xref = pdf.find("\rxref\r") + 1;
    ASSERT_NE(xref, std::string::npos);
    // Searching from 5 characters past "xref" skips "xref\r" and finds the end of the "0 N" line;
    // one past it is entry 0.
    size_t first = pdf.find("\r", xref + 5) + 1;  // after "0 N\r"
    // Entries are 20 bytes each, so entry k starts 20 * k bytes after entry 0.
    std::string entry = pdf.substr(first + 20 * static_cast<size_t>(unused), 20);
    // The unwritten number is a free entry with generation 00000, unlike entry 0 with 65535.
    EXPECT_EQ(entry, "0000000000 00000 f\r\r");
    EXPECT_EQ(run("qpdf --check " + quote(path)).exit_code, 0);
}

TEST(Document, PageBoxesRotationAndDuration)
{
    testutil::TempDir dir;
    std::string path = dir.file("boxes.pdf");
    pdfw_context *ctx = pdfw_create();
    testutil::ReportLog log(ctx);
    ASSERT_EQ(pdfw_open_file(ctx, path.c_str()), 1);
    pdfw_begin_page(ctx, 400, 500, 0);
    float crop[4] = {10, 20, 390, 480}, art[4] = {30, 40, 370, 460};
    // boxes[0] is written as /CropBox and boxes[3] as /ArtBox, as the reader output below shows.
    memcpy(ctx->boxes[0], crop, sizeof crop);
    memcpy(ctx->boxes[3], art, sizeof art);
    ctx->rotation = 90;
    ctx->duration = 2.5f;
    ctx->transition = 1;
    pdfw_end_page(ctx);
    pdfw_begin_page(ctx, 400, 500, 0);
    // The lower-left corner lies above the upper-right corner; this box gives the single report of
    // kind 9 expected below.
    float bad[4] = {10, 10, 5, 5};
    memcpy(ctx->boxes[0], bad, sizeof bad);  // written as given, and reported
    ctx->rotation = 45;  // not a quarter turn: no /Rotate
    // The second page keeps /Dur 2.5 and /Split from the first page but gets no ArtBox, so
    // duration and transition carry over while the boxes do not.
    pdfw_end_page(ctx);
    pdfw_close_document(ctx);
    pdfw_delete(ctx);
    EXPECT_EQ(log.kinds(), std::vector<int> {9});

    auto r = testutil::run_python(R"PY(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
for p in pdf.pages:
    o = p.obj
    print([float(v) for v in o.CropBox], [float(v) for v in o.get('/ArtBox', [])],
          int(o.get('/Rotate', 0)), float(o.get('/Dur', 0)), str(o.get('/Trans', {}).get('/S', '')))
)PY",
                                  quote(path));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output,
              "[10.0, 20.0, 390.0, 480.0] [30.0, 40.0, 370.0, 460.0] 90 2.5 /Split\n"
              "[10.0, 10.0, 5.0, 5.0] [] 0 2.5 /Split\n");
    std::string pdf = testutil::read_file(path);
    // The raw file must list /Rotate, /Dur and /Trans in this order, with the duration printed to
    // six decimals, before /Contents.
    EXPECT_NE(pdf.find("/Rotate 90 /Dur 2.500000 /Trans <</S/Split>> /Contents["), std::string::npos);
}

TEST(Document, PageSizeLimitsAreReportedAndUsed)
{
    struct Case {
        int version;
        float width, height;
        std::vector<int> kinds;
    } cases[] = {{14, 0, 100, {9}},  {14, 20000, 100, {11}}, {14, 2, 100, {11}},   {14, 14400, 3, {}},
                 {12, 50, 100, {3}}, {12, 3240, 72, {}},     {11, 20000, 100, {}}, {14, -5, 100, {9}}};
    for (const Case &c : cases) {
        pdfw_context *ctx = pdfw_create();
        testutil::ReportLog log(ctx);
        ctx->version = c.version;
        pdfw_open_file(ctx, "");
        pdfw_begin_page(ctx, c.width, c.height, 0);
        EXPECT_EQ(log.kinds(), c.kinds) << c.version << " " << c.width << "x" << c.height;
        // The width is used as given even when it is reported: the limits are reported, not
        // enforced.
        EXPECT_EQ(ctx->page_width, c.width);
        pdfw_end_page(ctx);
        pdfw_close_document(ctx);
        pdfw_delete(ctx);
    }
}

TEST(Document, ResourceTagIsFiveUpperCaseLettersAndChanges)
{
    pdfw_context *ctx = pdfw_create();
    pdfw_open_file(ctx, "");
    std::string first = ctx->resource_tag;
    EXPECT_EQ(first.size(), 5u);
    EXPECT_EQ(first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << first;
    // The document digest is left all zero by the tag, as the identifier expects.
    const unsigned char *d = reinterpret_cast<const unsigned char *>(ctx->digest);
    bool zero = true;
    // All bytes of the digest state are checked, so producing the tag must not touch the digest.
    for (size_t i = 0; i < sizeof(pdfw_md5_state); ++i)
        zero = zero && d[i] == 0;
    EXPECT_TRUE(zero);
    pdfw_close_document(ctx);
    std::set<std::string> tags {first};
    for (int i = 0; i < 5; ++i) {
        // Tags follow the clock, so the short pauses let the six opens see different times.
        usleep(2000);
        pdfw_open_file(ctx, "");
        tags.insert(ctx->resource_tag);
        pdfw_close_document(ctx);
    }
    // At least five distinct tags among six allows one collision.
    EXPECT_GE(tags.size(), 5u);
    pdfw_delete(ctx);
}

// Another tag for an update whose page already uses its own: derived from
// the tag alone (a fixed clock keeps fixed bytes), and refused while a page
// is open, whose contents already name resources with the tag in force.
TEST(Document, ChangedResourceTagFollowsFromTheTagAndWaitsForThePage)
{
    pdfw_context *ctx = pdfw_create();
    pdfw_open_file(ctx, "");
    std::string first = ctx->resource_tag;
    // A resource name is "F", the tag and a digit; a name such as "F0", without the tag, or a null
    // name is not recognised.
    EXPECT_TRUE(pdfw_resource_tag_in(ctx, ("F" + first + "0").c_str()));
    EXPECT_FALSE(pdfw_resource_tag_in(ctx, "F0"));
    EXPECT_FALSE(pdfw_resource_tag_in(ctx, nullptr));
    pdfw_begin_page(ctx, 200, 200, 0);
    // Changing the tag is refused with 0 while a page is open, and the tag stays as it was.
    EXPECT_EQ(pdfw_change_resource_tag(ctx), 0);
    EXPECT_EQ(std::string(ctx->resource_tag), first);
    pdfw_end_page(ctx);
    ASSERT_EQ(pdfw_change_resource_tag(ctx), 1);
    std::string second = ctx->resource_tag;
    EXPECT_NE(second, first);
    EXPECT_EQ(second.size(), 5u);
    EXPECT_EQ(second.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << second;
    // After the change, names built with the old tag are no longer recognised as the document's
    // own.
    EXPECT_FALSE(pdfw_resource_tag_in(ctx, ("F" + first + "0").c_str()));
    pdfw_close_document(ctx);
    pdfw_open_file(ctx, "");
    // Copies five letters plus the terminating zero into a new document. Changing that tag must
    // give the same second tag, which shows the new tag comes from the old tag alone.
    memcpy(ctx->resource_tag, first.c_str(), 6);
    pdfw_change_resource_tag(ctx);
    EXPECT_EQ(std::string(ctx->resource_tag), second);
    pdfw_close_document(ctx);
    pdfw_delete(ctx);
}

TEST(Document, TwoDocumentsGetDifferentIdentifiers)
{
    testutil::TempDir dir;
    std::string a = write_pages(dir.file("a.pdf"), 1), b = write_pages(dir.file("b.pdf"), 1);
    size_t ia = a.find("/ID[<"), ib = b.find("/ID[<");
    ASSERT_NE(ia, std::string::npos);
    ASSERT_NE(ib, std::string::npos);
    // Compares "/ID[<" and the 32 hex digits of the first element, 37 characters in all.
    EXPECT_NE(a.substr(ia, 37), b.substr(ib, 37));
}

TEST(Document, UnopenableOutputLeavesTheContextReusable)
{
    pdfw_context *ctx = pdfw_create();
    // Opening fails with -1 and the scope returns to object level, so the same context can open
    // another file.
    EXPECT_EQ(pdfw_open_file(ctx, "/nonexistent-folder/x.pdf"), -1);
    EXPECT_EQ(pdfw_current_scope(ctx), PDFW_SCOPE_OBJECT);
    testutil::TempDir dir;
    std::string path = dir.file("ok.pdf");
    EXPECT_EQ(pdfw_open_file(ctx, path.c_str()), 1);
    pdfw_begin_page(ctx, 100, 100, 0);
    pdfw_end_page(ctx);
    pdfw_close_document(ctx);
    pdfw_delete(ctx);
    EXPECT_EQ(run("qpdf --check " + quote(path)).exit_code, 0);
    // pdfw_new_document returns null when its file cannot be opened.
    EXPECT_EQ(pdfw_new_document("/nonexistent-folder/y.pdf", 14), nullptr);
}

// The five exported functions, reached through dlopen of the shared library;
// the test documents are written through the writer's own shared library.
#include "export_libraries.h"
#include "test_util.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using testutil::quote;
using testutil::run;

namespace {

using export_libraries::ExportNameFn;
using export_libraries::ExtractFn;
using export_libraries::StampAndInfoFn;
using export_libraries::StampFn;
using export_libraries::ToPsFn;
using export_libraries::ToTextFn;

using export_libraries::BeginPageFn;
using export_libraries::CtxFn;
using export_libraries::NewDocumentFn;
using export_libraries::PutsFn;

// Fixture shared by every test below. It holds the vexil library and the writer library as dlopen
// handles, plus a fresh scratch folder for each test, and offers helpers. Some helpers write PDFs
// through the writer. Others read results back through qpdf, pdftotext and pikepdf.
class ExportTest : public ::testing::Test {
protected:
    // Handle from dlopen of VEXIL_SHARED_LIBRARY. It is static so one load serves the whole suite.
    // It is never closed here.
    static void *library;
    // Handle from dlopen of PDFW_SHARED_LIBRARY. The helpers that build test documents use it,
    // kept apart from the library under test.
    static void *writer;

    // Runs once per suite and only opens a handle that is still null. RTLD_NOW makes any
    // unresolved name fail the dlopen itself, and RTLD_LOCAL keeps each library's names out of the
    // global scope. A failed load leaves the handle null, and SetUp then reports it.
    static void SetUpTestSuite()
    {
        if (!library)
            library = dlopen(VEXIL_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!writer)
            writer = dlopen(PDFW_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    }

    void SetUp() override
    {
        // A fatal assertion in SetUp skips the test body. dlerror() adds the loader's message for
        // the failed dlopen.
        ASSERT_NE(library, nullptr) << dlerror();
        ASSERT_NE(writer, nullptr) << dlerror();
        // The process id and the test name make the folder unique across parallel runs and across
        // tests. For example, it could be vexil-exports-4242-ExportToText in the temp directory.
        dir = fs::temp_directory_path() /
            ("vexil-exports-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run that died before TearDown.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Looks up an exported function and casts it to the given pointer type. It searches the vexil
    // library unless another handle is passed. A missing name is a non-fatal failure and returns
    // null, so tests that must not go on use ASSERT_NE on the result.
    template <typename F> F bind(const char *name, void *from = library)
    {
        F f = reinterpret_cast<F>(dlsym(from, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }

    // A PDF of `pages` pages (page p 300 + 100 p points wide) written by the library's own writer.
    std::string writePdf(const std::string &name, int pages)
    {
        // All five writer calls come from the writer's handle, never from the library under test.
        auto newDocument = bind<NewDocumentFn>("pdfw_new_document", writer);
        auto beginPage = bind<BeginPageFn>("pdfw_begin_page", writer);
        auto puts = bind<PutsFn>("pdfw_puts", writer);
        auto endPage = bind<CtxFn>("pdfw_end_page", writer);
        auto closeDocument = bind<CtxFn>("pdfw_close", writer);
        std::string path = (dir / name).string();
        // A null context means the document could not be created. The EXPECT already failed the
        // test, and the path is returned with no file behind it.
        pdfw_context *ctx = newDocument(path.c_str(), 14);
        EXPECT_NE(ctx, nullptr);
        if (!ctx)
            return path;
        for (int p = 1; p <= pages; ++p) {
            // Page p gets width 300 + 100·p, so a 3-page file has widths 400, 500 and 600.
            // pageWidths later uses this to tell which source page ended up where.
            beginPage(ctx, static_cast<float>(300 + 100 * p), 792, 0);  // the width tells the pages apart
            // Standard PDF content: line width 2, then a 540×720 rectangle at (36,36), stroked. It
            // gives each page some drawn content.
            puts(ctx, "2 w 36 36 540 720 re S ");
            endPage(ctx);
        }
        // The document is only complete on disk after this close.
        closeDocument(ctx);
        return path;
    }

    // The same PDF encrypted with 128-bit AES (user "usr", owner "own").
    std::string writeEncryptedPdf(const std::string &name)
    {
        // The "plain-" prefix keeps the unencrypted source from clashing with the encrypted
        // output's name.
        std::string plain = writePdf("plain-" + name, 2);
        std::string path = (dir / name).string();
        // qpdf writes an encrypted copy with user password usr and owner password own. A non-zero
        // exit fails the test but still returns the output path.
        auto r = run("qpdf --encrypt usr own 128 --use-aes=y -- " + quote(plain) + " " + quote(path));
        EXPECT_EQ(r.exit_code, 0) << r.output;
        return path;
    }

    // Calls PdfStampAndInfo with stamp settings fixed by the test. Only the path, passwords, stamp
    // text, title and author vary. Subject and creator are always "Subject text" and "Folivane
    // tests", which later tests check. Tests treat a return of 1 as success and 0 as refusal.
    int stampAndInfo(const std::string &path, const char *owner, const char *user, const char *text, const char *title,
                     const char *author)
    {
        auto f = bind<StampAndInfoFn>("PdfStampAndInfo");
        return f(path.c_str(), owner, user, 1, text, 0x0000FF, 24, -1, 0, 0, 0, 0, title, author, "Subject text",
                 nullptr, "Folivane tests", nullptr);
    }

    // The trailing "-" makes pdftotext write to stdout, so the text comes back in r.output.
    // Options such as "-upw usr" go before the path.
    std::string pdftotext(const std::string &path, const std::string &options = "")
    {
        auto r = run("pdftotext " + options + " " + quote(path) + " -");
        EXPECT_EQ(r.exit_code, 0) << r.output;
        return r.output;
    }

    std::string infoEntry(const std::string &path, const std::string &password, const std::string &key)
    {
        auto r = testutil::run_python("import pikepdf,sys\n"
                                      "p=pikepdf.open(sys.argv[1],password=sys.argv[2])\n"
                                      "print(str(p.docinfo.get(sys.argv[3],'<none>')))\n",
                                      quote(path) + " " + quote(password) + " " + quote(key));
        EXPECT_EQ(r.exit_code, 0) << r.output;
        std::string out = r.output;
        // Strips the trailing newline print adds, and any carriage return, so results compare
        // equal to bare strings like "New title".
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    // Per-test scratch folder, set in SetUp and removed in TearDown.
    fs::path dir;
};

// Starting null is what lets SetUpTestSuite perform the first load.
void *ExportTest::library = nullptr;
void *ExportTest::writer = nullptr;

// vexil_export_name maps ordinals to export names. Ordinals 1 to 5 must give the five functions in
// this order. Ordinals 0, 6 and -1 must give null. Each returned name must also resolve with
// dlsym.
TEST_F(ExportTest, ExportTableNamesTheFiveOrdinals)
{
    auto name = bind<ExportNameFn>("vexil_export_name");
    ASSERT_NE(name, nullptr);
    const char *expected[] = {nullptr,   "PdfStampAndInfo", "PdfStamp", "PdfToText",
                              "PdfToPs", "PdfExtractPages", nullptr};
    for (int ordinal = 0; ordinal <= 6; ++ordinal) {
        const char *got = name(ordinal);
        if (!expected[ordinal]) {
            EXPECT_EQ(got, nullptr) << ordinal;
            continue;
        }
        ASSERT_NE(got, nullptr) << ordinal;
        EXPECT_STREQ(got, expected[ordinal]);
        EXPECT_NE(dlsym(library, got), nullptr) << got;
    }
    EXPECT_EQ(name(-1), nullptr);
}

// The names a shared library defines for others (nm -D --defined-only).
std::set<std::string> definedNames(const char *library)
{
    // With --defined-only every line is "address type name". The third field is kept. Lines that
    // do not split into three fields, such as blank ones, are skipped.
    auto r = run(std::string("nm -D --defined-only ") + quote(library));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::set<std::string> names;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            names.insert(name);
    }
    return names;
}

// Compares the complete set of defined dynamic names, so any extra or missing export fails. On
// failure the names found are printed, cut to 4000 characters.
TEST_F(ExportTest, ExportsAreExactlyTheFiveAndTheNameMap)
{
    if (!testutil::have_tool("nm"))
        GTEST_SKIP() << "nm is not installed";
    std::set<std::string> expected = {"PdfStampAndInfo", "PdfStamp",        "PdfToText",
                                      "PdfToPs",         "PdfExtractPages", "vexil_export_name"};
    std::set<std::string> names = definedNames(VEXIL_SHARED_LIBRARY);
    std::string listed;
    for (const std::string &n : names)
        listed += n + "\n";
    EXPECT_EQ(names, expected) << listed.substr(0, 4000);
}

// Programs load libvexil lazily; it binds its own names when it is loaded
// (Poppler's carry no version the loader could check), so a name missing
// from the libraries found at run time fails the load, never a call.
TEST_F(ExportTest, LibraryBindsItsOwnNamesWhenLoaded)
{
    if (!testutil::have_tool("readelf"))
        GTEST_SKIP() << "readelf is not installed";
    // Eager binding shows up in the dynamic section either as a FLAGS entry containing BIND_NOW or
    // as a FLAGS_1 entry listing NOW. The regex accepts either form.
    auto dynamic = run(std::string("readelf -d ") + quote(VEXIL_SHARED_LIBRARY));
    ASSERT_EQ(dynamic.exit_code, 0) << dynamic.output;
    EXPECT_TRUE(std::regex_search(dynamic.output, std::regex(R"(\(FLAGS\)\s+BIND_NOW|\(FLAGS_1\)\s+Flags:.*\bNOW\b)")))
        << dynamic.output;
}

// The writer's library offers only the writer's names and loads no PDF
// reader (nor anything the reader alone needs).
TEST_F(ExportTest, WriterLibraryExportsOnlyWriterNamesAndLoadsNoReader)
{
    if (!testutil::have_tool("nm") || !testutil::have_tool("ldd"))
        GTEST_SKIP() << "nm or ldd is not installed";
    std::set<std::string> names = definedNames(PDFW_SHARED_LIBRARY);
    // Checks the writer exports at least its entry point, so a library exporting nothing cannot
    // pass the prefix loop vacuously.
    EXPECT_EQ(names.count("pdfw_new_document"), 1u);
    for (const std::string &n : names) {
        // A name shorter than five characters stays whole here, so it matches neither prefix and
        // fails.
        std::string prefix = n.substr(0, 5);
        EXPECT_TRUE(prefix == "pdfw_" || prefix == "PDFW_") << n;
    }
    auto needed = run(std::string("ldd ") + quote(PDFW_SHARED_LIBRARY));
    ASSERT_EQ(needed.exit_code, 0) << needed.output;
    // ldd lists the whole load-time closure. A plain substring search catches any version suffix,
    // for example libpoppler.so.N.
    for (const char *reader : {"libpoppler", "liblcms", "libopenjp2", "libnss3", "libsmime3", "libnspr4"})
        EXPECT_EQ(needed.output.find(reader), std::string::npos) << reader << "\n" << needed.output;
}

// The names the writer's public headers (include/) and its seam (seam/)
// declare for others: every declaration marked PDFW_API, comments left out.
std::set<std::string> declaredWriterNames()
{
    // Reads every .h file under the writer's include and seam folders. It collects the identifier
    // each PDFW_API declaration introduces.
    std::set<std::string> names;
    const fs::path writer = fs::path(FOLIVANE_SOURCE_DIR) / "vexil" / "writer";
    // Matches both block and line comments. They are replaced before scanning so a commented-out
    // declaration does not count.
    const std::regex comment(R"(/\*[\s\S]*?\*/|//[^\n]*)");
    // Lazily skips anything but ; { ( ) [ after PDFW_API and captures the first identifier
    // followed by "(", "[" or ";". For example, "PDFW_API pdfw_context *pdfw_new_document(" fails
    // on pdfw_context, since "*" follows it, and captures pdfw_new_document.
    const std::regex declaration(R"(PDFW_API\b[^;{()\[]*?\b([A-Za-z_]\w*)\s*[(\[;])");
    for (const char *folder : {"include", "seam"}) {
        for (const auto &entry : fs::directory_iterator(writer / folder)) {
            if (entry.path().extension() != ".h" || entry.path().filename() == "pdfw_export.h")
                continue;  // pdfw_export.h defines the mark itself
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            // Each comment becomes a space rather than nothing, so the tokens on either side
            // cannot fuse into one identifier.
            const std::string code = std::regex_replace(text.str(), comment, " ");
            for (std::sregex_iterator it(code.begin(), code.end(), declaration), end; it != end; ++it)
                names.insert((*it)[1]);
        }
    }
    return names;
}

// libpdfw exports what its public and seam headers declare for others,
// each of those names, and nothing more: a name the headers do not mark is
// the writer's own.
TEST_F(ExportTest, WriterExportsAreTheNamesItsPublicAndSeamHeadersDeclare)
{
    if (!testutil::have_tool("nm"))
        GTEST_SKIP() << "nm is not installed";
    const std::set<std::string> exported = definedNames(PDFW_SHARED_LIBRARY);
    const std::set<std::string> declared = declaredWriterNames();
    // Guards the header scan itself. If the paths or regex found nothing, this message names the
    // cause instead of a flood of per-name failures.
    ASSERT_GT(declared.size(), 100u) << "the headers' declarations were not found";
    // The check runs both ways: every export must be declared, and every declared name must be
    // exported.
    for (const std::string &n : exported)
        EXPECT_EQ(declared.count(n), 1u) << n << " is exported but declared in no public or seam header";
    for (const std::string &n : declared)
        EXPECT_EQ(exported.count(n), 1u) << n << " is declared for others but not exported";
}

TEST_F(ExportTest, ExportStampAndInfoOnWriterPdf)
{
    // Stamps a 3-page writer PDF in place. The file must then pass qpdf --check, carry the new
    // info entries and text, and still have three pages.
    std::string pdf = writePdf("plain.pdf", 3);
    ASSERT_EQ(stampAndInfo(pdf, "", "", "STAMPED-PAGE", "New title", "An author"), 1);
    EXPECT_EQ(run("qpdf --check " + quote(pdf)).exit_code, 0);
    EXPECT_EQ(infoEntry(pdf, "", "/Title"), "New title");
    EXPECT_EQ(infoEntry(pdf, "", "/Author"), "An author");
    EXPECT_EQ(infoEntry(pdf, "", "/Creator"), "Folivane tests");
    std::string text = pdftotext(pdf);
    EXPECT_NE(text.find("STAMPED-PAGE"), std::string::npos) << text;
    auto pages = run("pdfinfo " + quote(pdf));
    EXPECT_NE(pages.output.find("Pages:"), std::string::npos) << pages.output;
    // "Pages:" is six characters long. std::stoi skips the spaces after it and reads the count.
    EXPECT_EQ(std::stoi(pages.output.substr(pages.output.find("Pages:") + 6)), 3) << pages.output;
}

TEST_F(ExportTest, ExportStampAndInfoNullInfoKeepsEntries)
{
    // The first call sets the title and subject. The second call passes null for every text and
    // info argument and must still return 1. The entries set first must survive it, so null means
    // "leave as is".
    std::string pdf = writePdf("keep.pdf", 1);
    ASSERT_EQ(stampAndInfo(pdf, nullptr, nullptr, "FIRST", "Kept title", nullptr), 1);
    auto f = bind<StampAndInfoFn>("PdfStampAndInfo");
    ASSERT_EQ(f(pdf.c_str(), nullptr, nullptr, 0, nullptr, 0, 12, -1, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr),
              1);
    EXPECT_EQ(run("qpdf --check " + quote(pdf)).exit_code, 0);
    EXPECT_EQ(infoEntry(pdf, "", "/Title"), "Kept title");
    EXPECT_EQ(infoEntry(pdf, "", "/Subject"), "Subject text");
}

TEST_F(ExportTest, ExportStampAndInfoPasswordOrders)
{
    struct Case {
        const char *owner;
        const char *user;
        int expected;
    } cases[] = {
        {"own", "usr", 1},  // second try
        {"usr", "own", 1},  // third try: the two exchanged
        {"own", "", 1},  // the owner password alone opens
        {"bad", "worse", 0}, {"", "", 0},
    };
    // Numbers each case's file, because a successful stamp rewrites the encrypted file in place.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.owner) + "/" + c.user);
        std::string pdf = writeEncryptedPdf("enc" + std::to_string(n++) + ".pdf");
        std::string before = testutil::read_file(pdf);
        // The call must try the passwords in both roles, so the owner and user strings may arrive
        // swapped or with one empty.
        ASSERT_EQ(stampAndInfo(pdf, c.owner, c.user, "SECRET-STAMP", "Locked title", nullptr), c.expected);
        if (!c.expected) {
            // A refused call must leave the file byte for byte as it was.
            EXPECT_EQ(testutil::read_file(pdf), before);
            continue;
        }
        // After a success the file must still be encrypted. Both passwords open it, and both see
        // the new title and the stamped text.
        EXPECT_EQ(run("qpdf --check --password=own " + quote(pdf)).exit_code, 0);
        EXPECT_EQ(infoEntry(pdf, "own", "/Title"), "Locked title");
        EXPECT_EQ(infoEntry(pdf, "usr", "/Title"), "Locked title");
        std::string text = pdftotext(pdf, "-upw usr");
        EXPECT_NE(text.find("SECRET-STAMP"), std::string::npos) << text;
    }
}

TEST_F(ExportTest, ExportStampWithoutInfo)
{
    std::string pdf = writePdf("stamp.pdf", 2);
    // Sets a title first. PdfStamp must add its text without touching the info dictionary, so
    // "Before" must survive.
    ASSERT_EQ(stampAndInfo(pdf, "", "", "X", "Before", nullptr), 1);
    auto stamp = bind<StampFn>("PdfStamp");
    ASSERT_EQ(stamp(pdf.c_str(), "", "", 1, "ONLY-STAMP", 0xFF0000, 18, -9, 0, 5, 5, 1), 1);
    EXPECT_EQ(run("qpdf --check " + quote(pdf)).exit_code, 0);
    EXPECT_EQ(infoEntry(pdf, "", "/Title"), "Before");
    EXPECT_NE(pdftotext(pdf).find("ONLY-STAMP"), std::string::npos);
}

TEST_F(ExportTest, ExportStampRefusesUnopenable)
{
    auto stamp = bind<StampFn>("PdfStamp");
    std::string missing = (dir / "missing.pdf").string();
    // The 0 return is not enough here: the missing input must also not be created.
    EXPECT_EQ(stamp(missing.c_str(), "", "", 1, "X", 0, 12, -1, 0, 0, 0, 0), 0);
    EXPECT_FALSE(fs::exists(missing));
    std::string junk = (dir / "junk.pdf").string();
    testutil::write_file(junk, "not a PDF at all\n");
    // An unparsable file is refused and left unchanged. A null path is refused too, without a
    // crash.
    EXPECT_EQ(stampAndInfo(junk, "", "", "X", "T", nullptr), 0);
    EXPECT_EQ(testutil::read_file(junk), "not a PDF at all\n");
    EXPECT_EQ(stamp(nullptr, nullptr, nullptr, 1, nullptr, 0, 12, -1, 0, 0, 0, 0), 0);
}

TEST_F(ExportTest, ExportToPsAcceptedByGhostscript)
{
    if (!testutil::have_tool("gs"))
        GTEST_SKIP() << "gs (Ghostscript) is not installed";
    std::string pdf = writePdf("ps.pdf", 2);
    auto toPs = bind<ToPsFn>("PdfToPs");
    struct Case {
        int level, paperType, width, height;
    } cases[] = {{3, 0, 0, 0}, {5, 5, 0, 0}, {1, 13, 0, 500}, {3, 13, 300, 400}, {3, 20, 0, 0}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        std::string ps = (dir / ("out" + std::to_string(n++) + ".ps")).string();
        // Unlike the other exports, PdfToPs returns 0 on success. Its failures are tested below.
        ASSERT_EQ(toPs(pdf.c_str(), ps.c_str(), c.level, c.paperType, c.width, c.height, 0, 0, 0, 0), 0);
        // If the file is shorter than four bytes, substr returns fewer characters and the
        // comparison fails instead of throwing.
        std::string head = testutil::read_file(ps).substr(0, 4);
        EXPECT_EQ(head, "%!PS");
        auto r = run("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage " + quote(ps));
        EXPECT_EQ(r.exit_code, 0) << r.output;
    }
}

TEST_F(ExportTest, ExportToPsFailures)
{
    auto toPs = bind<ToPsFn>("PdfToPs");
    std::string ps = (dir / "out.ps").string();
    std::string missing = (dir / "missing.pdf").string();
    // Return codes separate the causes: 1 when the input cannot be opened (missing or null) and 2
    // when the output cannot be created. A failed input must not leave an output file.
    EXPECT_EQ(toPs(missing.c_str(), ps.c_str(), 3, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_FALSE(fs::exists(ps));
    std::string pdf = writePdf("ok.pdf", 1);
    std::string unwritable = (dir / "no-such-dir" / "out.ps").string();
    EXPECT_EQ(toPs(pdf.c_str(), unwritable.c_str(), 3, 0, 0, 0, 0, 0, 0, 0), 2);
    EXPECT_EQ(toPs(nullptr, ps.c_str(), 3, 0, 0, 0, 0, 0, 0, 0), 1);
}

TEST_F(ExportTest, ExportToText)
{
    std::string pdf = writePdf("text.pdf", 2);
    // Stamps known words first, because the writer's pages carry only a drawn rectangle and no
    // text.
    ASSERT_EQ(stampAndInfo(pdf, "", "", "WORDS ON PAGE", nullptr, nullptr), 1);
    auto toText = bind<ToTextFn>("PdfToText");
    for (int layout = 1; layout <= 3; ++layout) {
        SCOPED_TRACE(layout);
        std::string txt = (dir / ("out" + std::to_string(layout) + ".txt")).string();
        // Each of layouts 1 to 3 must keep the stamped words and a form feed, which separates the
        // pages. PdfToText returns 1 on success.
        ASSERT_EQ(toText(pdf.c_str(), txt.c_str(), layout, 1), 1);
        std::string text = testutil::read_file(txt);
        EXPECT_NE(text.find("WORDS ON PAGE"), std::string::npos) << text;
        EXPECT_NE(text.find('\f'), std::string::npos);
    }
    std::string missing = (dir / "missing.pdf").string();
    std::string txt = (dir / "missing.txt").string();
    // A missing input gives 0 and no output file. An output in a folder that does not exist gives
    // 0 as well.
    EXPECT_EQ(toText(missing.c_str(), txt.c_str(), 1, 0), 0);
    EXPECT_FALSE(fs::exists(txt));
    EXPECT_EQ(toText(pdf.c_str(), (dir / "no-such-dir" / "x.txt").string().c_str(), 1, 0), 0);
}

TEST_F(ExportTest, ExportExtractPagesRefusals)
{
    std::string pdf = writePdf("src.pdf", 3);
    auto extract = bind<ExtractFn>("PdfExtractPages");
    std::string out = (dir / "out.pdf").string();
    // A 300-character run of '1', used as an overlong range.
    std::string longRange(300, '1');
    const char *ranges[] = {"a", "", longRange.c_str()};
    for (const char *range : ranges) {
        SCOPED_TRACE(range);
        // A non-numeric range, an empty range and the overlong one are each refused with 0, and no
        // output file is written.
        EXPECT_EQ(extract(pdf.c_str(), out.c_str(), range, 0, "", "", 0, 0), 0);
        EXPECT_FALSE(fs::exists(out));
    }
    std::string missing = (dir / "missing.pdf").string();
    EXPECT_EQ(extract(missing.c_str(), out.c_str(), "1", 0, "", "", 0, 0), 0);
    EXPECT_EQ(extract(pdf.c_str(), out.c_str(), nullptr, 0, "", "", 0, 0), 0);
    EXPECT_FALSE(fs::exists(out));
}

// Widths of the pages as pikepdf reads them, comma-separated.
std::string pageWidths(const std::string &path, const std::string &password = "")
{
    // Prints the upper-right x of each page's MediaBox as an integer, in page order. For writer
    // files this tells source pages apart by the widths set in writePdf.
    auto r = testutil::run_python("import pikepdf,sys\n"
                                  "p=pikepdf.open(sys.argv[1],password=sys.argv[2])\n"
                                  "print(','.join(str(int(pg.mediabox[2])) for pg in p.pages))\n",
                                  quote(path) + " " + quote(password));
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

TEST_F(ExportTest, ExportExtractPagesSelections)
{
    std::string pdf = writePdf("src.pdf", 3);
    auto extract = bind<ExtractFn>("PdfExtractPages");
    struct Case {
        const char *range;
        const char *widths;
    } cases[] = {{"3,1", "600,400"}, {"1,1", "400"}, {"5", "600"}, {"2-", "500,600"}, {"1-3", "400,500,600"}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range);
        std::string out = (dir / ("out" + std::to_string(n++) + ".pdf")).string();
        ASSERT_EQ(extract(pdf.c_str(), out.c_str(), c.range, 0, "", "", 0, 0), 1);
        auto check = run("qpdf --check " + quote(out));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        EXPECT_EQ(pageWidths(out), c.widths);
    }
}

TEST_F(ExportTest, ExportExtractPagesSharedObjectsAndInheritedBox)
{
    std::string src = (dir / "fixture.pdf").string();
    // The Python script builds the fixture. Its "plain" argument selects an unencrypted file,
    // whose pages read "Old content N" and whose title is "Old title".
    auto r = run(std::string(testutil::python()) + " " +
                 quote(std::string(FOLIVANE_SOURCE_DIR) + "/tests/api/make_update_fixture.py") + " " + quote(src) +
                 " plain");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    auto extract = bind<ExtractFn>("PdfExtractPages");
    std::string out = (dir / "out.pdf").string();
    // Reverses the pages, so "Old content 3" must come before "Old content 1" in the extracted
    // text.
    ASSERT_EQ(extract(src.c_str(), out.c_str(), "3,2,1", 0, "", "", 0, 0), 1);
    auto check = run("qpdf --check " + quote(out));
    EXPECT_EQ(check.exit_code, 0) << check.output;
    std::string text = pdftotext(out);
    size_t three = text.find("Old content 3"), one = text.find("Old content 1");
    ASSERT_NE(three, std::string::npos) << text;
    ASSERT_NE(one, std::string::npos) << text;
    EXPECT_LT(three, one);
    // One font object serves all pages; page 2 (box inherited in the source) has a box of its own.
    auto fonts = testutil::run_python(
        "import pikepdf,sys\n"
        "p=pikepdf.open(sys.argv[1])\n"
        "print(sum(1 for o in p.objects if isinstance(o,pikepdf.Dictionary) and o.get('/Type')=='/Font'))\n"
        "print('/MediaBox' in p.pages[1].obj)\n"
        "print(str(p.docinfo.get('/Title')))\n",
        quote(out));
    // Expects one Font dictionary in the whole output and a /MediaBox directly on the second
    // output page (source page 2). It also expects the title carried over.
    EXPECT_EQ(fonts.output, "1\nTrue\nOld title\n");
}

TEST_F(ExportTest, ExportExtractPagesEncrypted)
{
    std::string src = (dir / "fixture.pdf").string();
    auto r = run(std::string(testutil::python()) + " " +
                 quote(std::string(FOLIVANE_SOURCE_DIR) + "/tests/api/make_update_fixture.py") + " " + quote(src) +
                 " plain");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    auto extract = bind<ExtractFn>("PdfExtractPages");
    struct Case {
        int keyKind, permissions;
        // The expected qpdf lines show that key kinds 40, 3 and 0 give R = 2, AESv2 and R = 3.
        // They also show permissions 1, 3 and 2 allowing print only, both, and extraction only.
        const char *method;  // a line of qpdf --show-encryption naming the handler
        const char *print;  // qpdf's line for printing
        const char *extract;  // qpdf's line for extraction
    } cases[] = {
        {40, 1, "R = 2", "print high resolution: allowed", "extract for any purpose: not allowed"},
        {3, 3, "stream encryption method: AESv2", "print high resolution: allowed", "extract for any purpose: allowed"},
        {0, 2, "R = 3", "print high resolution: not allowed", "extract for any purpose: allowed"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        std::string out = (dir / ("enc" + std::to_string(n++) + ".pdf")).string();
        // The fourth argument 1 asks for an encrypted output, with owner "ownerpw" and user
        // "userpw".
        ASSERT_EQ(extract(src.c_str(), out.c_str(), "3,1", 1, "ownerpw", "userpw", c.keyKind, c.permissions), 1);
        for (const char *password : {"ownerpw", "userpw"}) {
            auto check = run("qpdf --check --password=" + std::string(password) + " " + quote(out));
            EXPECT_EQ(check.exit_code, 0) << check.output;
            // Chooses pdftotext's owner or user password flag by the password's first letter.
            std::string text = pdftotext(out, std::string(password[0] == 'o' ? "-opw " : "-upw ") + password);
            size_t three = text.find("Old content 3"), one = text.find("Old content 1");
            EXPECT_NE(three, std::string::npos) << text;
            EXPECT_NE(one, std::string::npos) << text;
            EXPECT_LT(three, one);
        }
        auto shown = run("qpdf --show-encryption --password=ownerpw " + quote(out));
        EXPECT_NE(shown.output.find(c.method), std::string::npos) << shown.output;
        EXPECT_NE(shown.output.find(c.print), std::string::npos) << shown.output;
        EXPECT_NE(shown.output.find(c.extract), std::string::npos) << shown.output;
        EXPECT_EQ(infoEntry(out, "userpw", "/Title"), "Old title");
    }
}

TEST_F(ExportTest, ExportExtractPagesFromEncryptedSource)
{
    std::string src = (dir / "fixture.pdf").string();
    auto r = run(std::string(testutil::python()) + " " +
                 quote(std::string(FOLIVANE_SOURCE_DIR) + "/tests/api/make_update_fixture.py") + " " + quote(src) +
                 " plain");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    auto extract = bind<ExtractFn>("PdfExtractPages");
    const char *encryptions[] = {"128 --use-aes=y", "128 --use-aes=n"};
    int n = 0;
    for (const char *encryption : encryptions) {
        SCOPED_TRACE(encryption);
        std::string enc = (dir / ("src" + std::to_string(n) + ".pdf")).string();
        // --use-aes=n selects RC4, which qpdf will only write when weak crypto is allowed.
        auto e = run("qpdf --allow-weak-crypto --encrypt usr own " + std::string(encryption) + " -- " + quote(src) +
                     " " + quote(enc));
        ASSERT_EQ(e.exit_code, 0) << e.output;
        for (int encrypt = 0; encrypt <= 1; ++encrypt) {
            std::string out = (dir / ("out" + std::to_string(n) + "-" + std::to_string(encrypt) + ".pdf")).string();
            // The encrypted source must open with "own"/"usr", both for a plain output (0) and for
            // an encrypted one (1). In each case pages 2 and 3 must come through.
            EXPECT_EQ(extract(enc.c_str(), out.c_str(), "2,3", encrypt, "own", "usr", 3, 7), 1);
            auto check = run("qpdf --check --password=usr " + quote(out));
            EXPECT_EQ(check.exit_code, 0) << check.output;
            std::string text = pdftotext(out, "-upw usr");
            EXPECT_NE(text.find("Old content 2"), std::string::npos) << text;
            EXPECT_NE(text.find("Old content 3"), std::string::npos) << text;
        }
        // Wrong passwords for an encrypted source must be refused.
        EXPECT_EQ(extract(enc.c_str(), (dir / "bad.pdf").string().c_str(), "1", 0, "x", "y", 0, 0), 0);
        ++n;
    }
}

TEST_F(ExportTest, ExportExtractPagesHostileLength)
{
    std::string src = (dir / "fixture.pdf").string();
    auto r = run(std::string(testutil::python()) + " " +
                 quote(std::string(FOLIVANE_SOURCE_DIR) + "/tests/api/make_update_fixture.py") + " " + quote(src) +
                 " plain");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // Every stream claims far more data than the file holds (same digit count keeps the offsets).
    std::string bytes = testutil::read_file(src);
    for (size_t at = bytes.find("/Length "); at != std::string::npos; at = bytes.find("/Length ", at + 1)) {
        size_t i = at + 8;
        while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9')
            bytes[i++] = '9';
    }
    testutil::write_file(src, bytes);
    auto extract = bind<ExtractFn>("PdfExtractPages");
    std::string out = (dir / "out.pdf").string();
    // Despite the inflated lengths, extraction must still succeed and write the output.
    EXPECT_EQ(extract(src.c_str(), out.c_str(), "1-3", 0, "", "", 0, 0), 1);
    EXPECT_TRUE(fs::exists(out));
}

}  // namespace

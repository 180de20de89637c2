// The PDF-to-text job: option codes, text equal to Poppler's pdftotext for
// the same options, encodings, the minimal HTML file, and the result codes.
#include "api/conversion_job.h"
#include "api/tool_args.h"
#include "conv_fixtures.h"
#include "reader/reader_globals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using convtest::runTool;
using testutil::quote;
using testutil::read_file;
using testutil::run;

namespace {

using namespace vexil;

// Every test that compares against Poppler's output calls this first and skips when the tool is
// not installed, so a missing tool does not count as a failure.
bool havePdftotext() { return testutil::have_tool("pdftotext"); }

// pdftotext's output for the same file and options (Latin1 unless given).
std::string pdftotext(const std::string &pdf, const std::string &options, const std::string &out)
{
    // The -q switch keeps pdftotext's messages out of r.output. Passing the output file explicitly
    // makes pdftotext write there instead of choosing a name from the input.
    auto r = run("pdftotext -q " + options + " " + quote(pdf) + " " + quote(out));
    // On failure the helper returns a marker that holds pdftotext's own output, so the comparison
    // fails and prints why. Without it, an empty read_file result could match an empty output of
    // ours.
    if (r.exit_code != 0)
        return "<pdftotext failed: " + r.output + ">";
    return read_file(out);
}

// Each test gets a fresh temporary directory and a PDF written by writeWriterPdf with the argument
// 3. The progress count checked later depends on that argument.
class TextJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty path means the temporary directory could not be made. Every dir.file() call
        // after it would then point somewhere unintended.
        ASSERT_FALSE(dir.path().empty());
        pdf3 = dir.file("three.pdf");
        ASSERT_TRUE(convtest::writeWriterPdf(pdf3, 3));
    }
    testutil::TempDir dir;
    std::string pdf3;
};

// Checks setTextOption's 1/0 result code for each option, then the job fields it leaves behind.
// The fields are read after the whole table has run, so a later row can overwrite an earlier one.
TEST(TextJobOptions, Setters)
{
    ConversionJob *j = newConversionJob();
    ASSERT_NE(j, nullptr);
    struct Case {
        int code;
        const char *text;
        int num1, num2, result;
    } cases[] = {
        {TEXT_OPT_INPUT_FILE, nullptr, 0, 0, 0},  {TEXT_OPT_INPUT_FILE, "", 0, 0, 0},
        {TEXT_OPT_INPUT_FILE, "in.pdf", 0, 0, 1}, {TEXT_OPT_OUTPUT_FILE, "out.txt", 0, 0, 1},
        {TEXT_OPT_OWNER_PASSWORD, "", 0, 0, 0},   {TEXT_OPT_USER_PASSWORD, "u", 0, 0, 1},
        {TEXT_OPT_LAYOUT, nullptr, 5, 0, 1},      {TEXT_OPT_PAGE_BREAKS, nullptr, 7, 0, 1},
        {TEXT_OPT_PROGRESS, nullptr, 0, 0, 1},    {3329, "x", 1, 1, 0},
        {PS_OPT_INPUT_FILE, "x", 0, 0, 0},
    };
    // The failing code is streamed into the message so that a mismatch names the row.
    for (const Case &c : cases)
        EXPECT_EQ(setTextOption(j, c.code, c.text, c.num1, c.num2), c.result) << c.code;
    // Only the accepted "in.pdf" row is stored. The null and empty inputs before it were refused
    // without touching textInput.
    EXPECT_EQ(j->textInput, "in.pdf");
    EXPECT_EQ(j->textOutput, "out.txt");
    // The empty owner password was refused, so the pointer stays null rather than holding an empty
    // string.
    EXPECT_EQ(j->textOwnerPassword.get(), nullptr);
    EXPECT_STREQ(j->textUserPassword.get(), "u");
    // The PS input code was refused by the text setter, so the PS field keeps its empty default.
    EXPECT_EQ(j->psInput, "");
    // Layout 5 changed nothing.
    EXPECT_EQ(j->layout, 1);
    // Rows 7 and 0 for page breaks both ran above. noPageBreaks is still 0, so a nonzero count
    // keeps page breaks on.
    EXPECT_EQ(j->raw, 0);
    EXPECT_EQ(j->noPageBreaks, 0);

    struct {
        int code, layout, raw;
    } layouts[] = {{TEXT_LAYOUT_READING, 0, 0}, {TEXT_LAYOUT_RAW, 0, 1}, {0, 0, 1}, {TEXT_LAYOUT_PHYSICAL, 1, 0}};
    for (auto &l : layouts) {
        EXPECT_EQ(setTextOption(j, TEXT_OPT_LAYOUT, nullptr, l.code, 0), 1);
        EXPECT_EQ(j->layout, l.layout) << l.code;
        EXPECT_EQ(j->raw, l.raw) << l.code;
    }
    // Zero turns page breaks off. The -1 on the next call turns them back on, so any nonzero
    // value, negative ones included, means breaks.
    EXPECT_EQ(setTextOption(j, TEXT_OPT_PAGE_BREAKS, nullptr, 0, 0), 1);
    EXPECT_EQ(j->noPageBreaks, 1);
    EXPECT_EQ(setTextOption(j, TEXT_OPT_PAGE_BREAKS, nullptr, -1, 0), 1);
    EXPECT_EQ(j->noPageBreaks, 0);
    // A last page below the first is not kept as given. With 4 and 2, both bounds end up at 4.
    EXPECT_EQ(setTextOption(j, TEXT_OPT_PAGE_RANGE, nullptr, 4, 2), 1);
    EXPECT_EQ(j->textFirstPage, 4);
    EXPECT_EQ(j->textLastPage, 4);
    freeConversionJob(j);

    int count = 0;
    // The table is allocated by the call and reports its length through count. freeArgTable needs
    // that same count to release it.
    ArgDesc *table = buildTextArgTable(&count);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(count, 18);
    EXPECT_STREQ(table[3].arg, "-fixed");
    EXPECT_EQ(table[6].size, 128);
    EXPECT_EQ(table[7].size, 16);
    // The four help words share one cell.
    EXPECT_EQ(table[14].val, table[17].val);
    freeArgTable(table, count);
}

// Each row drives a job through the option API, with no argument parsing. Its file must equal
// pdftotext's for the matching switches, always with -enc Latin1, since the job writes Latin1
// unless told otherwise.
TEST_F(TextJob, EqualsPdftotextForTheSameOptions)
{
    if (!havePdftotext())
        GTEST_SKIP() << "pdftotext not installed";
    struct {
        int layoutCode, pageBreaks;
        const char *options;
    } cases[] = {
        {TEXT_LAYOUT_PHYSICAL, 1, "-enc Latin1 -layout"},
        {TEXT_LAYOUT_READING, 1, "-enc Latin1"},
        {TEXT_LAYOUT_RAW, 1, "-enc Latin1 -raw"},
        {TEXT_LAYOUT_PHYSICAL, 0, "-enc Latin1 -layout -nopgbrk"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.options);
        std::string ours = dir.file("ours.txt");
        // setProgressOption hands the job this counter's address. After the run it must hold 3,
        // one step per page of the fixture.
        int current = 0;
        ConversionJob *j = newConversionJob();
        setTextOption(j, TEXT_OPT_INPUT_FILE, pdf3.c_str(), 0, 0);
        setTextOption(j, TEXT_OPT_OUTPUT_FILE, ours.c_str(), 0, 0);
        setTextOption(j, TEXT_OPT_LAYOUT, nullptr, c.layoutCode, 0);
        setTextOption(j, TEXT_OPT_PAGE_BREAKS, nullptr, c.pageBreaks, 0);
        setProgressOption(j, TEXT_OPT_PROGRESS, &current);
        EXPECT_EQ(runPdfToText(j), 0);
        freeConversionJob(j);
        std::string text = read_file(ours);
        // The same theirs.txt is reused by every row; each pdftotext call overwrites it before it
        // is read.
        EXPECT_EQ(text, pdftotext(pdf3, c.options, dir.file("theirs.txt")));
        EXPECT_EQ(current, 3);
        EXPECT_NE(text.find("Caf\xE9"), std::string::npos);  // Latin1 by default
        // A form feed separates pages. It must appear exactly when pageBreaks is nonzero, which
        // ties the flag to the output and not only to the field.
        EXPECT_EQ(text.find('\f') != std::string::npos, c.pageBreaks != 0);
    }
}

// Runs the command-line entry point with word lists. Wherever a row's words leave the encoding
// out, the expected options add "-enc Latin1" so that both sides use the same encoding.
TEST_F(TextJob, EncodingsAndLineEnds)
{
    if (!havePdftotext())
        GTEST_SKIP() << "pdftotext not installed";
    std::string out = dir.file("enc.txt");
    struct {
        std::vector<std::string> extra;
        const char *options;
    } cases[] = {
        {{"-enc", "UTF-8"}, "-enc UTF-8"},
        {{"-enc", "Latin1", "-layout", "-f", "2", "-l", "2"}, "-enc Latin1 -layout -f 2 -l 2"},
        {{"-enc", "ASCII7", "-raw"}, "-enc ASCII7 -raw"},
        {{"-eol", "dos", "-layout"}, "-enc Latin1 -eol dos -layout"},
        {{"-eol", "mac"}, "-enc Latin1 -eol mac"},
        {{"-fixed", "8"}, "-enc Latin1 -fixed 8"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.options);
        // The input and output come first and the row's switches after them. The tool's word order
        // is the same in every test here.
        std::vector<std::string> words = {pdf3, out};
        words.insert(words.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(runTool(pdfToTextMain, words), 0);
        EXPECT_EQ(read_file(out), pdftotext(pdf3, c.options, dir.file("theirs.txt")));
    }
    // The loop's last row was "-fixed 8" with no -enc, so the file still left in out was written
    // with the Latin1 default.
    EXPECT_NE(read_file(out).find("Caf\xE9"), std::string::npos);
    EXPECT_EQ(runTool(pdfToTextMain, {pdf3, out, "-enc", "UTF-8"}), 0);
    EXPECT_NE(read_file(out).find("Caf\xC3\xA9"), std::string::npos);

    // An unknown -eol value warns and converts with the usual line ends.
    EXPECT_EQ(runTool(pdfToTextMain, {pdf3, out, "-eol", "vms"}), 0);
    // The expected text is plain pdftotext with Latin1. The unknown line-end word must fall back
    // to the usual line ends rather than fail the run.
    EXPECT_EQ(read_file(out), pdftotext(pdf3, "-enc Latin1", dir.file("theirs.txt")));
}

// Two runs in one process: the second gives only -layout. If raw mode, UTF-8 or the no-page-break
// setting survived from the first run, its file would differ from pdftotext's Latin1 layout
// output.
TEST_F(TextJob, NothingCarriesOverBetweenRuns)
{
    if (!havePdftotext())
        GTEST_SKIP() << "pdftotext not installed";
    std::string out = dir.file("carry.txt");
    EXPECT_EQ(runTool(pdfToTextMain, {pdf3, out, "-raw", "-enc", "UTF-8", "-nopgbrk"}), 0);
    EXPECT_EQ(runTool(pdfToTextMain, {pdf3, out, "-layout"}), 0);
    EXPECT_EQ(read_file(out), pdftotext(pdf3, "-enc Latin1 -layout", dir.file("theirs.txt")));
}

// The tool's codes as the rows show them: 1 when the input cannot be opened or parsed, 2 when the
// output cannot be written, and 99 for bad words. The bad words are an unknown encoding, no words
// at all, an extra word, a version or help switch, and a non-numeric -fixed.
TEST_F(TextJob, ResultCodes)
{
    std::string out = dir.file("r.txt");
    testutil::write_file(dir.file("junk.pdf"), "not a pdf");
    struct {
        std::vector<std::string> words;
        int result;
    } cases[] = {
        {{dir.file("missing.pdf"), out}, 1},
        {{dir.file("junk.pdf"), out}, 1},
        {{pdf3, dir.file("no/such/folder/r.txt")}, 2},
        {{pdf3, out, "-enc", "No-Such-Encoding"}, 99},
        {{}, 99},
        {{pdf3, out, "extra"}, 99},
        {{pdf3, out, "-v"}, 99},
        {{pdf3, out, "-h"}, 99},
        {{pdf3, out, "-?"}, 99},
        {{pdf3, out, "-fixed", "wide"}, 99},
        {{pdf3, out, "-q", "-cfg", "none"}, 0},
    };
    for (auto &c : cases) {
        // The row's words are joined so that a failure names the command that produced it.
        std::string joined;
        for (auto &w : c.words)
            joined += w + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(runTool(pdfToTextMain, c.words), c.result);
    }
    // The runner passes the codes on; a job without files does not run.
    ConversionJob *j = newConversionJob();
    // A job with neither file set still returns 1, the same code as a missing input.
    EXPECT_EQ(runPdfToText(j), 1);
    setTextOption(j, TEXT_OPT_INPUT_FILE, dir.file("missing.pdf").c_str(), 0, 0);
    setTextOption(j, TEXT_OPT_OUTPUT_FILE, out.c_str(), 0, 0);
    EXPECT_EQ(runPdfToText(j), 1);
    freeConversionJob(j);

    // The export: 1 when the text was written (a document without pages is
    // refused: see ExportRefusalsLeaveNoFile).
    EXPECT_EQ(pdfToTextExport(pdf3.c_str(), out.c_str(), TEXT_LAYOUT_READING, 0), 1);
    // Page-break flag 0 means no form feed anywhere in the exported text.
    EXPECT_EQ(read_file(out).find('\f'), std::string::npos);
    // Export codes run the other way from the tool's codes: 1 means written and 0 means refused,
    // here because the output folder does not exist.
    EXPECT_EQ(pdfToTextExport(pdf3.c_str(), dir.file("no/such/r.txt").c_str(), 1, 1), 0);
}

// With no output word, the tool builds the name from the input. The upper-case .PDF is still
// replaced, giving x.txt, and -htmlmeta makes it x.html.
TEST_F(TextJob, DefaultOutputName)
{
    std::string upper = dir.file("x.PDF");
    std::filesystem::copy_file(pdf3, upper);
    EXPECT_EQ(runTool(pdfToTextMain, {upper}), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("x.txt")));
    EXPECT_EQ(runTool(pdfToTextMain, {upper, "-htmlmeta"}), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("x.html")));
}

// The information dictionary mixes a hex title, markup in the author, an octal escape in the
// subject, a numeric keyword and two dates.
TEST_F(TextJob, HtmlFile)
{
    std::string pdf = dir.file("info.pdf");
    testutil::write_file(pdf,
                         convtest::handPdf("/Title <FEFF00410042> /Author (Ann <b>&amp;\"q\") /Subject (S\\351) "
                                           "/Keywords 42 /CreationDate (D:20240102030405Z) /ModDate (D:20250101)"));
    std::string html = dir.file("info.html");
    EXPECT_EQ(runTool(pdfToTextMain, {pdf, html, "-htmlmeta"}), 0);
    std::string text = read_file(html);
    // Subject comes before Author, although the dictionary lists Author first, so the head order
    // does not follow the dictionary. The numeric /Keywords has no line, the "D:" prefix is
    // dropped from both dates, and the author's existing "&amp;" is escaped again as "&amp;amp;".
    const std::string head = "<html>\n<head>\n<title>AB</title>\n"
                             "<meta name=\"Subject\" content=\"S\xE9\">\n"
                             "<meta name=\"Author\" content=\"Ann &lt;b&gt;&amp;amp;&quot;q&quot;\">\n"
                             "<meta name=\"CreationDate\" content=\"20240102030405Z\">\n"
                             "<meta name=\"ModDate\" content=\"20250101\">\n"
                             "</head>\n<body>\n<pre>\n";
    // A prefix comparison checks the head byte for byte without fixing the page text that follows
    // it.
    EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
    // The page's text, its markup characters escaped, then the closing tags.
    EXPECT_NE(text.find("Hello &lt;world&gt; &amp; more"), std::string::npos) << text;
    const std::string tail = "</pre>\n</body>\n</html>\n";
    // Without this guard, text.size() - tail.size() would wrap around as size_t for a short file
    // and make substr throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    // UTF-8 maps the information strings through the encoding too.
    EXPECT_EQ(runTool(pdfToTextMain, {pdf, html, "-htmlmeta", "-enc", "UTF-8"}), 0);
    // The octal subject byte now appears in its two-byte UTF-8 form, so the encoding applies
    // inside attributes too.
    EXPECT_NE(read_file(html).find("content=\"S\xC3\xA9\""), std::string::npos);

    // Without an information dictionary the head is bare.
    std::string bare = dir.file("bare.pdf");
    // handPdf with an empty string gives no information entries, so the head has no title and no
    // meta lines.
    std::string noInfo = convtest::handPdf("");
    testutil::write_file(bare, noInfo);
    EXPECT_EQ(runTool(pdfToTextMain, {bare, html, "-htmlmeta"}), 0);
    const std::string bareHead = "<html>\n<head>\n</head>\n<body>\n<pre>\n";
    EXPECT_EQ(read_file(html).compare(0, bareHead.size(), bareHead), 0) << read_file(html);
}

// Runs one Poppler comparison on a third-party file, then checks password handling. Without -upw
// the encrypted file fails with code 1; with it, the file must match pdftotext given the same
// password.
TEST_F(TextJob, CorpusFiles)
{
    std::string crazy = convtest::corpusFile("pypdf/crazyones.pdf");
    std::string encrypted = convtest::corpusFile("pypdf/encrypted-file.pdf");
    if (crazy.empty() || encrypted.empty())
        GTEST_SKIP() << "PDF corpus not found under FOLIVANE_SHARED_DIR/corpus/pdf";
    if (!havePdftotext())
        GTEST_SKIP() << "pdftotext not installed";
    std::string out = dir.file("c.txt");
    EXPECT_EQ(runTool(pdfToTextMain, {crazy, out, "-layout"}), 0);
    EXPECT_EQ(read_file(out), pdftotext(crazy, "-enc Latin1 -layout", dir.file("theirs.txt")));
    EXPECT_EQ(runTool(pdfToTextMain, {encrypted, out}), 1);
    EXPECT_EQ(runTool(pdfToTextMain, {encrypted, out, "-upw", "test", "-enc", "UTF-8"}), 0);
    EXPECT_EQ(read_file(out), pdftotext(encrypted, "-upw test -enc UTF-8", dir.file("theirs.txt")));
}

// A PDF whose page tree has no pages, with a correct cross-reference table.
std::string pdfWithoutPages()
{
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
    // ExportRefusalsLeaveNoFile uses this: a file that parses but has zero pages, which the export
    // must refuse.
    return convtest::pdfFromObjects(objects);
}

// The PdfToText export opens the file once: every page's text, byte for byte
// what pdftotext writes with the layout code's switches (Latin1).
TEST_F(TextJob, ExportWritesEveryPageLikePdftotext)
{
    if (!havePdftotext())
        GTEST_SKIP() << "pdftotext not installed";
    // The fixture is always tested. Each corpus file is added only when found, so the loop still
    // runs without the corpus.
    std::vector<std::string> files = {pdf3};
    // Object streams, an AES-256 file with an empty user password, a damaged table.
    for (const char *name : {"pypdf/crazyones.pdf", "qpdf/c-object-streams.pdf", "qpdf/enc-XI-R6,V5,O=master.pdf",
                             "qpdf/xref-errors.pdf"}) {
        std::string file = convtest::corpusFile(name);
        if (!file.empty())
            files.push_back(file);
    }
    // Code 0 is compared with -layout here, so the export treats 0 as physical layout, unlike the
    // job setter's row for code 0.
    struct Case {
        int layout, pageBreaks;
        const char *options;
    } cases[] = {
        {TEXT_LAYOUT_PHYSICAL, 1, "-layout"}, {0, 1, "-layout"},
        {TEXT_LAYOUT_READING, 1, ""},         {TEXT_LAYOUT_RAW, 1, "-raw"},
        {TEXT_LAYOUT_READING, 0, "-nopgbrk"}, {TEXT_LAYOUT_PHYSICAL, 0, "-layout -nopgbrk"},
    };
    std::string out = dir.file("export.txt");
    for (const std::string &file : files) {
        for (const Case &c : cases) {
            SCOPED_TRACE(file + " " + std::to_string(c.layout) + " " + std::to_string(c.pageBreaks));
            // ASSERT stops at the first refused export, because comparing the stale file left from
            // the previous row would only add misleading failures.
            ASSERT_EQ(pdfToTextExport(file.c_str(), out.c_str(), c.layout, c.pageBreaks), 1);
            EXPECT_EQ(read_file(out), pdftotext(file, std::string("-enc Latin1 ") + c.options, dir.file("theirs.txt")));
        }
    }
    // Every export must release the reader globals it took. A leftover holder would show here as a
    // nonzero count.
    EXPECT_EQ(readerGlobalsHeld(), 0);
}

// Where the export cannot write the text it makes no file.
TEST_F(TextJob, ExportRefusalsLeaveNoFile)
{
    std::string empty = dir.file("empty.pdf");
    testutil::write_file(empty, pdfWithoutPages());
    std::string damaged = dir.file("damaged.pdf");
    testutil::write_file(damaged, read_file(pdf3).substr(0, 40));
    // The inputs are a page tree with no pages, the first 40 bytes of the fixture, a path that
    // does not exist, and a directory.
    std::vector<std::string> inputs = {empty, damaged, dir.file("missing.pdf"), dir.path().string()};
    // A user password is needed.
    std::string locked = convtest::corpusFile("pypdf/encrypted-file.pdf");
    if (!locked.empty())
        inputs.push_back(locked);
    std::string out = dir.file("refused.txt");
    for (const std::string &input : inputs) {
        SCOPED_TRACE(input);
        EXPECT_EQ(pdfToTextExport(input.c_str(), out.c_str(), TEXT_LAYOUT_PHYSICAL, 1), 0);
        // out is never written by any refusal, so each row also proves that the earlier rows left
        // nothing behind.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // The folder is missing, so nothing can be opened for writing. Null input or output paths are
    // refused as well.
    EXPECT_EQ(pdfToTextExport(pdf3.c_str(), dir.file("no/such/x.txt").c_str(), TEXT_LAYOUT_PHYSICAL, 1), 0);
    EXPECT_EQ(pdfToTextExport(nullptr, out.c_str(), 1, 1), 0);
    EXPECT_EQ(pdfToTextExport(pdf3.c_str(), nullptr, 1, 1), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(readerGlobalsHeld(), 0);
}

}  // namespace

#include "reader/reader_globals.h"

#include <GlobalParams.h>

namespace {

TEST_F(TextJob, ConfigurationObjectBelongsToTheRun)
{
    // The test starts from no holders, so the runs below must create the configuration object and
    // destroy it themselves.
    ASSERT_EQ(readerGlobalsHeld(), 0);
    std::string out = dir.file("g.txt");
    EXPECT_EQ(runTool(pdfToTextMain, {pdf3, out}), 0);
    EXPECT_EQ(runTool(pdfToPsMain, {pdf3, dir.file("g.ps")}), 0);
    // Nothing is left behind.
    EXPECT_EQ(readerGlobalsHeld(), 0);
    EXPECT_EQ(globalParams.get(), nullptr);

    // A holder that is still open (as a document would be) keeps its object
    // and its settings; the run still writes Latin1 by default.
    ASSERT_EQ(acquireReaderGlobals(), 1);
    GlobalParams *held = globalParams.get();
    ASSERT_NE(held, nullptr);
    // The holder's own encoding is set to UTF-8 to see whether a run takes it over.
    held->setTextEncoding("UTF-8");
    EXPECT_EQ(runTool(pdfToTextMain, {pdf3, out}), 0);
    // The run still writes Latin1, so it applies its own defaults instead of reading the held
    // setting.
    EXPECT_NE(read_file(out).find("Caf\xE9"), std::string::npos);
    EXPECT_EQ(runTool(pdfToPsMain, {pdf3, dir.file("g.ps")}), 0);
    EXPECT_EQ(globalParams.get(), held);
    // The run did not reset the holder's encoding either; the setting it changed for itself did
    // not stay on the shared object.
    EXPECT_EQ(held->getTextEncodingName(), "UTF-8");
    EXPECT_EQ(readerGlobalsHeld(), 1);
    // Acquire returned 1 and release returns 0, matching the holder count; the last release also
    // clears globalParams.
    EXPECT_EQ(releaseReaderGlobals(), 0);
    EXPECT_EQ(globalParams.get(), nullptr);
}

TEST_F(TextJob, HtmlToUnwritableFile)
{
    // The HTML path reports an unwritable output with the same code 2 as plain text.
    EXPECT_EQ(runTool(pdfToTextMain, {pdf3, dir.file("none/x.html"), "-htmlmeta"}), 2);
}

// Damaged copies of a fixture: every tool run ends with a result code.
TEST_F(TextJob, DamagedInputsNeverCrash)
{
    std::string original = read_file(pdf3);
    ASSERT_FALSE(original.empty());
    std::string bad = dir.file("bad.pdf");
    // A fixed seed makes every damaged copy the same on each run, so a failure can be reproduced.
    unsigned seed = 12345;
    for (int round = 0; round < 24; ++round) {
        std::string data = original;
        if (round % 3 == 0) {
            // Every third round, 8 of the 24, truncates the file instead. With 2600 bytes, round 3
            // keeps 2600 * 4 / 26 = 400 bytes, and round 21 keeps 2200.
            data.resize(data.size() * (size_t)(round + 1) / 26);
        } else {
            for (int k = 0; k < 20; ++k) {
                // Each step advances a linear congruential seed. The bits above the lowest 8
                // choose the position, and the top 8 bits give the byte written there, 20 times
                // per round.
                seed = seed * 1103515245u + 12345u;
                data[(seed >> 8) % data.size()] = (char)(seed >> 24);
            }
        }
        testutil::write_file(bad, data);
        int t = runTool(pdfToTextMain, {bad, dir.file("bad.txt"), "-layout"});
        // Damage may make the input unreadable (1) but must never give an output error (2), an
        // argument error (99) or a crash.
        EXPECT_TRUE(t == 0 || t == 1) << round << " " << t;
        int p = runTool(pdfToPsMain, {bad, dir.file("bad.ps")});
        EXPECT_TRUE(p == 0 || p == 1) << round << " " << p;
    }
    EXPECT_EQ(readerGlobalsHeld(), 0);
}

}  // namespace

namespace {

// A device that accepts the open but no data: the failed writes are
// reported, not taken for success.
TEST_F(TextJob, WriteFailuresAreReported)
{
    // /dev/full accepts the open, but every write fails for lack of space, so only write checks
    // can catch the error.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "/dev/full not available";
    // Text, HTML and PostScript must all turn the failed writes into code 2, not 0.
    EXPECT_EQ(runTool(pdfToTextMain, {pdf3, "/dev/full"}), 2);
    EXPECT_EQ(runTool(pdfToTextMain, {pdf3, "/dev/full", "-htmlmeta"}), 2);
    EXPECT_EQ(runTool(pdfToPsMain, {pdf3, "/dev/full"}), 2);
}

}  // namespace

namespace {

// Files nobody here wrote: text equal to pdftotext's, PostScript that
// Ghostscript accepts (first two pages each, to stay fast).
TEST_F(TextJob, CorpusTable)
{
    const char *files[] = {"qpdf/c-object-streams.pdf", "qpdf/V4-aes.pdf", "qpdf/encrypted-with-images.pdf",
                           "qpdf/enc-R3,V2,O=master.pdf", "pypdf/encrypted_doc_no_id.pdf"};
    // Only the first file decides whether to skip. The others are skipped one by one below when
    // missing.
    if (convtest::corpusFile(files[0]).empty())
        GTEST_SKIP() << "PDF corpus not found under FOLIVANE_SHARED_DIR/corpus/pdf";
    if (!havePdftotext())
        GTEST_SKIP() << "pdftotext not installed";
    // Ghostscript is optional. Without it the PostScript is only required to be written with code
    // 0.
    bool gs = testutil::have_tool("gs");
    for (const char *name : files) {
        SCOPED_TRACE(name);
        std::string pdf = convtest::corpusFile(name);
        if (pdf.empty())
            continue;
        std::string out = dir.file("corpus.txt");
        EXPECT_EQ(runTool(pdfToTextMain, {pdf, out, "-layout", "-f", "1", "-l", "2"}), 0);
        EXPECT_EQ(read_file(out), pdftotext(pdf, "-enc Latin1 -layout -f 1 -l 2", dir.file("theirs.txt")));
        std::string ps = dir.file("corpus.ps");
        EXPECT_EQ(runTool(pdfToPsMain, {pdf, ps, "-f", "1", "-l", "2"}), 0);
        if (gs) {
            // The nullpage device interprets every page but writes nothing, so the exit code alone
            // says whether Ghostscript accepted the file.
            auto r = run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " + quote(ps));
            EXPECT_EQ(r.exit_code, 0) << r.output;
        }
    }
}

}  // namespace

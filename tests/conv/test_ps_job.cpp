// The PDF-to-PostScript job: option codes, the runner's argument vector,
// the tool's checks and results, and PostScript that Ghostscript accepts,
// with the requested pages, paper and language level.
#include "api/conversion_job.h"
#include "api/tool_args.h"
#include "conv_fixtures.h"
#include "mesh_pdf.h"
#include "reader/reader_globals.h"
#include "vexil.h"

#include <gtest/gtest.h>

#include <ctype.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

using convtest::runTool;
using testutil::quote;
using testutil::read_file;
using testutil::run;

namespace {

using namespace vexil;

// Reports whether the gs tool is available; checks that need Ghostscript return early or skip when
// it is not.
bool haveGs() { return testutil::have_tool("gs"); }

// Ghostscript processes the PostScript without error.
void expectGsAccepts(const std::string &ps)
{
    // Without Ghostscript the check passes silently, so acceptance is only tested where gs is
    // installed.
    if (!haveGs())
        return;
    // The nullpage device interprets the whole file without producing output, and -dBATCH makes gs
    // exit once the file ends.
    auto r = run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " + quote(ps));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // Both the exit code and any "Error" text in the output are checked, so an error message fails
    // the test even when gs exits with 0.
    EXPECT_EQ(r.output.find("Error"), std::string::npos) << r.output;
}

// Returns the rest of the first line that starts with `key`, after an optional colon and one
// optional space, or an empty string when no line matches; for example "%%Pages: 3" with key
// "%%Pages" gives "3".
std::string dscValue(const std::string &ps, const std::string &key)
{
    std::smatch m;
    // With the default ECMAScript grammar `^` matches only at the start of the text, so the `\n`
    // alternative is what finds keys on later lines; the key goes in unescaped, which works
    // because the keys used here hold only letters and percent signs.
    std::regex re("(^|\n)" + key + ":? ?([^\n]*)");
    if (std::regex_search(ps, m, re))
        return m[2];
    return {};
}

// Each test gets a fresh temporary directory holding a three-page PDF and a one-page PDF with a
// 300 x 400 page.
class PsJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops the test before any file is written when the temporary directory could not be
        // created.
        ASSERT_FALSE(dir.path().empty());
        pdf3 = dir.file("three.pdf");
        pdf1 = dir.file("one.pdf");
        ASSERT_TRUE(convtest::writeWriterPdf(pdf3, 3));
        // The 300 x 400 size of the one-page PDF is what the EPS bounding box and the export media
        // checks below expect.
        ASSERT_TRUE(convtest::writeWriterPdf(pdf1, 1, 300, 400));
    }
    // Returns a new job with its input and output set; the job is meant to be passed to runJob,
    // which frees it. EXPECT is used here because ASSERT cannot appear in a function that returns
    // a value.
    ConversionJob *job(const std::string &in, const std::string &out)
    {
        ConversionJob *j = newConversionJob();
        EXPECT_NE(j, nullptr);
        EXPECT_EQ(setPsOption(j, PS_OPT_INPUT_FILE, in.c_str(), 0, 0), 1);
        EXPECT_EQ(setPsOption(j, PS_OPT_OUTPUT_FILE, out.c_str(), 0, 0), 1);
        return j;
    }
    // Frees the job right after the run, so a job handed to runJob must not be used afterwards.
    int runJob(ConversionJob *j)
    {
        int r = runPdfToPs(j);
        freeConversionJob(j);
        return r;
    }
    // The job's PostScript of `pdf` at level `code` and pdftops' with the
    // same level `option`, read back, on paper of width x height when given.
    void oursAndPdftops(const std::string &pdf, int code, const char *option, std::string &ours, std::string &theirs,
                        int width = 0, int height = 0)
    {
        // Both outputs use fixed names in the test directory and are overwritten on every call.
        std::string ps = dir.file("ours.ps"), reference = dir.file("theirs.ps");
        ConversionJob *j = job(pdf, ps);
        setPsOption(j, PS_OPT_LEVEL, nullptr, code, 0);
        std::string paper;
        // Paper is set only when a width is given; pdftops then gets the same width and height
        // through -paperw and -paperh, so both files are made for the same paper.
        if (width > 0) {
            setPsOption(j, PS_OPT_PAPER, nullptr, width, height);
            paper = " -paperw " + std::to_string(width) + " -paperh " + std::to_string(height);
        }
        // An ASSERT failure in this void helper only leaves the helper, which is why callers wrap
        // it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(runJob(j), 0);
        // pdftops is run from the PATH with `option` as its level switch, and its output goes to
        // the reference file.
        auto r = run("pdftops" + paper + " " + option + " " + quote(pdf) + " " + quote(reference));
        ASSERT_EQ(r.exit_code, 0) << r.output;
        ours = read_file(ps);
        theirs = read_file(reference);
    }
    testutil::TempDir dir;
    std::string pdf3, pdf1;
};

// Checks a new job's defaults, then which option calls are accepted (return 1) or refused (return
// 0) and what they store.
TEST(PsJobOptions, DefaultsAndSetters)
{
    ConversionJob *j = newConversionJob();
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(isConversionJob(j), 1);
    EXPECT_EQ(isConversionJob(nullptr), 0);
    EXPECT_EQ(j->psLevel, PS_LEVEL2);
    EXPECT_EQ(j->shrink, 1);
    EXPECT_EQ(j->center, 1);
    EXPECT_EQ(j->expand, 0);
    EXPECT_EQ(j->duplex, 0);
    EXPECT_EQ(j->layout, 1);
    EXPECT_EQ(j->raw, 0);
    EXPECT_EQ(j->noPageBreaks, 0);

    // Each row is one setPsOption call and its expected return; all rows go to the same job in
    // order, so a later accepted row overwrites an earlier one.
    struct Case {
        int code;
        const char *text;
        int num1, num2, result;
    } cases[] = {
        {PS_OPT_INPUT_FILE, nullptr, 0, 0, 0},
        {PS_OPT_INPUT_FILE, "", 0, 0, 0},
        {PS_OPT_INPUT_FILE, "a.pdf", 0, 0, 1},
        {PS_OPT_OUTPUT_FILE, "", 0, 0, 0},
        {PS_OPT_LEVEL, nullptr, 0, 0, 0},
        {PS_OPT_LEVEL, nullptr, 9, 0, 0},
        {PS_OPT_LEVEL, nullptr, 8, 0, 1},
        {PS_OPT_OWNER_PASSWORD, "", 0, 0, 0},
        {PS_OPT_USER_PASSWORD, nullptr, 0, 0, 0},
        {PS_OPT_EXPAND, nullptr, 5, 0, 1},
        {PS_OPT_SHRINK, nullptr, 0, 0, 1},
        {PS_OPT_CENTER, nullptr, 0, 0, 1},
        {PS_OPT_DUPLEX, nullptr, -1, 0, 1},
        {PS_OPT_PAPER, nullptr, 0, 800, 1},
        {3300, "x", 1, 1, 0},
        {3313, "x", 1, 1, 0},
        {TEXT_OPT_INPUT_FILE, "x", 0, 0, 0},
        {PS_OPT_PROGRESS, nullptr, 0, 0, 1},
        {PS_OPT_PROGRESS_ALT, nullptr, 0, 0, 1},
    };
    // The option code is streamed with each failure so the failing row can be found.
    for (const Case &c : cases)
        EXPECT_EQ(setPsOption(j, c.code, c.text, c.num1, c.num2), c.result) << c.code;
    // The input stays "a.pdf" because the null and empty names were refused, and the output stays
    // empty because its only call was refused.
    EXPECT_EQ(j->psInput, "a.pdf");
    EXPECT_EQ(j->psOutput, "");
    // Levels 0 and 9 were refused and 8 accepted; the test expects the stored 8 to equal PS_FORM.
    EXPECT_EQ(j->psLevel, PS_FORM);
    // Nonzero numbers are stored as 1: expand 5 gives 1 and duplex -1 gives 1.
    EXPECT_EQ(j->expand, 1);
    EXPECT_EQ(j->shrink, 0);
    EXPECT_EQ(j->center, 0);
    EXPECT_EQ(j->duplex, 1);
    // Paper without a name and with a zero dimension changes nothing.
    EXPECT_EQ(j->paperWidth, 0);
    EXPECT_EQ(j->paperHeight, 0);
    EXPECT_FALSE(j->paperName.has_value());
    EXPECT_EQ(setPsOption(j, PS_OPT_PAPER, nullptr, 500, 700), 1);
    EXPECT_EQ(j->paperWidth, 500);
    EXPECT_EQ(j->paperHeight, 700);
    // Of two accepted names the last one is kept.
    EXPECT_EQ(setPsOption(j, PS_OPT_PAPER, "A4", 0, 0), 1);
    EXPECT_EQ(setPsOption(j, PS_OPT_PAPER, "letter", 0, 0), 1);
    EXPECT_EQ(j->paperName, std::string("letter"));
    // The previous input is replaced.
    EXPECT_EQ(setPsOption(j, PS_OPT_INPUT_FILE, "b.pdf", 0, 0), 1);
    EXPECT_EQ(j->psInput, "b.pdf");

    // Page ranges.
    EXPECT_EQ(setPsOption(j, PS_OPT_PAGE_RANGE, nullptr, 5, 3), 1);
    // Range (5, 3) gives first 5 and last 5: a last page below the first is raised to the first.
    EXPECT_EQ(j->psFirstPage, 5);
    EXPECT_EQ(j->psLastPage, 5);
    EXPECT_EQ(setPsOption(j, PS_OPT_PAGE_RANGE, nullptr, 0, 7), 1);
    // Range (0, 7) keeps first page 5, so a zero first page leaves the earlier value; the negative
    // pair below changes neither field.
    EXPECT_EQ(j->psFirstPage, 5);
    EXPECT_EQ(j->psLastPage, 7);
    EXPECT_EQ(setPsOption(j, PS_OPT_PAGE_RANGE, nullptr, -2, -9), 1);
    EXPECT_EQ(j->psFirstPage, 5);
    EXPECT_EQ(j->psLastPage, 7);

    // A null job is refused everywhere.
    EXPECT_EQ(setPsOption(nullptr, PS_OPT_LEVEL, nullptr, 1, 0), 0);
    EXPECT_EQ(setTextOption(nullptr, TEXT_OPT_LAYOUT, nullptr, 1, 0), 0);
    // Both run functions return 1 for a null job.
    EXPECT_EQ(runPdfToPs(nullptr), 1);
    EXPECT_EQ(runPdfToText(nullptr), 1);
    // Freeing a null job is accepted, so cleanup needs no null check.
    freeConversionJob(nullptr);
    freeConversionJob(j);
}

// splitArguments appends the blank-separated words of a string after the existing entries and
// returns the new count; each appended word is released with free.
TEST(PsJobOptions, SplitArguments)
{
    char *argv[PS_MAX_ARGS + 1];
    // A static writable buffer serves as argv[0] because the vector holds non-const char pointers.
    static char name[1] = "";
    argv[0] = name;
    // A null string adds nothing and returns the count it was given.
    EXPECT_EQ(splitArguments(argv, 1, nullptr), 1);
    // Runs of blanks, and leading or trailing blanks, separate nothing: four words after argv[0]
    // make 5.
    int n = splitArguments(argv, 1, "  -f 2   -l  3 ");
    ASSERT_EQ(n, 5);
    EXPECT_STREQ(argv[1], "-f");
    EXPECT_STREQ(argv[2], "2");
    EXPECT_STREQ(argv[4], "3");
    // Freeing starts at 1 because argv[0] was not allocated by splitArguments.
    for (int i = 1; i < n; ++i)
        free(argv[i]);
    // Never beyond the vector's capacity.
    std::string many;
    // 3000 words exceed the vector; the count stops at PS_MAX_ARGS, and the array has PS_MAX_ARGS
    // + 1 slots.
    for (int i = 0; i < 3000; ++i)
        many += "w ";
    n = splitArguments(argv, 1, many.c_str());
    EXPECT_EQ(n, PS_MAX_ARGS);
    for (int i = 1; i < n; ++i)
        free(argv[i]);
}

TEST(PsJobOptions, ArgumentTable)
{
    int count = 0;
    ArgDesc *table = buildPsArgTable(&count);
    ASSERT_NE(table, nullptr);
    // The table has 33 entries; entries 0, 15, 24 and 32 are checked by their option text, default
    // values and buffer size.
    EXPECT_EQ(count, 33);
    EXPECT_STREQ(table[0].arg, "-f");
    EXPECT_EQ(getArgInt(table, 0), 1);
    EXPECT_STREQ(table[15].arg, "-paper");
    EXPECT_EQ(table[15].size, 15);
    EXPECT_STREQ(table[24].arg, "-opw");
    // The default of "-opw" is compared byte for byte.
    EXPECT_STREQ(getArgString(table, 24), "\001");
    EXPECT_STREQ(table[32].arg, "-?");

    // Options and their values leave the vector; other words stay.
    std::vector<std::string> words = {"",         "-f",      "2",     "in.pdf", "-paper", "A-very-long-paper-name",
                                      "-unknown", "-expand", "out.ps"};
    // The vector points into the strings' own buffers, so parseToolArgs can reorder and drop the
    // pointers without copying.
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    int argc = (int)argv.size();
    // Recognised options and their values are removed and the remaining words are moved up: the
    // nine entries leave "", "in.pdf", "-unknown" and "out.ps", so an unknown option stays in
    // place instead of failing.
    EXPECT_TRUE(parseToolArgs(table, count, &argc, argv.data()));
    ASSERT_EQ(argc, 4);
    EXPECT_STREQ(argv[1], "in.pdf");
    EXPECT_STREQ(argv[2], "-unknown");
    EXPECT_STREQ(argv[3], "out.ps");
    EXPECT_EQ(getArgInt(table, 0), 2);
    // The paper buffer holds 15 bytes, so a longer value keeps 14 characters plus the terminator.
    EXPECT_STREQ(getArgString(table, 15), "A-very-long-pa");  // cut to 14
    // The flag at index 19 is the one set here by "-expand".
    EXPECT_EQ(getArgFlag(table, 19), 1);
    freePsArgTable(table, count);

    // A missing or malformed value fails the parse.
    const char *bad[][3] = {{"", "-f", "x"}, {"", "x.pdf", "-l"}, {"", "x.pdf", "-paper"}};
    for (auto &b : bad) {
        // A fresh table for each row keeps values parsed in one row from reaching the next.
        table = buildPsArgTable(&count);
        std::vector<std::string> w(b, b + 3);
        std::vector<char *> v;
        for (auto &s : w)
            v.push_back(s.data());
        int c = 3;
        EXPECT_FALSE(parseToolArgs(table, count, &c, v.data())) << b[1] << " " << b[2];
        freePsArgTable(table, count);
    }
}

// Each row gives a name, whether psPaperSize accepts it, and the width and height in points it
// must return; "match" and "original" return -1 for both.
TEST(PsJobOptions, PaperNames)
{
    struct {
        const char *name;
        int ok, w, h;
    } cases[] = {{"match", 1, -1, -1},
                 {"original", 1, -1, -1},
                 {"letter", 1, 612, 792},
                 {"legal", 1, 612, 1008},
                 {"A4", 1, 595, 842},
                 {"A3", 1, 842, 1190},
                 {"A0", 1, 2380, 3368},
                 {"A1", 1, 1684, 2380},
                 {"A2", 1, 1190, 1684},
                 {"A5", 1, 420, 595},
                 {"A6", 1, 298, 420},
                 {"B5", 1, 500, 709},
                 {"ledger", 1, 1224, 792},
                 {"P11x17", 1, 792, 1224},
                 {"a4", 0, 0, 0},
                 {"Letter", 0, 0, 0},
                 {"", 0, 0, 0},
                 {"A4 ", 0, 0, 0}};
    // Names are matched exactly: lowercase "a4", capitalised "Letter", the empty name and a
    // trailing blank are all refused.
    for (auto &c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(psPaperSize(c.name, &w, &h), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(w, c.w) << c.name;
            EXPECT_EQ(h, c.h) << c.name;
        }
    }
    // A null name with null outputs returns 0 instead of writing through them.
    EXPECT_EQ(psPaperSize(nullptr, nullptr, nullptr), 0);
}

TEST_F(PsJob, ThreePagesWithOwnHeaderAndPrologNames)
{
    std::string ps = dir.file("out.ps");
    int current = 0;
    ConversionJob *j = job(pdf3, ps);
    // The job writes its progress into `current`; after three pages it holds 3.
    EXPECT_EQ(setProgressOption(j, PS_OPT_PROGRESS, &current), 1);
    EXPECT_EQ(runJob(j), 0);
    EXPECT_EQ(current, 3);
    std::string text = read_file(ps);
    ASSERT_FALSE(text.empty());
    // The first 30 bytes are the two header lines exactly: "%!PS-Adobe-3.0\n" and "%Version:
    // 1.00\n" are 15 bytes each.
    EXPECT_EQ(text.compare(0, 30, "%!PS-Adobe-3.0\n%Version: 1.00\n"), 0) << text.substr(0, 80);
    EXPECT_EQ(dscValue(text, "%%Pages"), "3");
    EXPECT_NE(
        text.find(
            "\n%%BeginResource: procset w593 1.00 0\n%%Copyright:                \n/w593 75 dict def w593 begin\n"),
        std::string::npos);
    EXPECT_NE(text.find("\nw593 begin\n"), std::string::npos);
    // No "xpdf" text and no "%Produced by" line may appear anywhere in the output.
    EXPECT_EQ(text.find("xpdf"), std::string::npos);
    EXPECT_EQ(text.find("%Produced by"), std::string::npos);
    expectGsAccepts(ps);
    // Ghostscript sees three pages.
    if (haveGs()) {
        // The bbox device reports one %%BoundingBox line per page on stderr; merging stderr and
        // counting the lines with grep gives "3\n" for three pages.
        auto r = run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox " + quote(ps) + " 2>&1 | grep -c '%%BoundingBox'");
        EXPECT_EQ(r.output, "3\n");
    }
}

// One paper request and the size %%DocumentMedia must then show.
struct PaperCase {
    const char *name;  // null: width x height through the numbers
    int width, height;  // requested numbers (0: none)
    const char *media;  // expected %%DocumentMedia size
};

TEST_F(PsJob, PaperSizes)
{
    const PaperCase cases[] = {
        {"P11x17", 0, 0, "792 1224"},   {"A4", 0, 0, "595 842"},
        {"legal", 0, 0, "612 1008"},    {"ledger", 0, 0, "1224 792"},
        {nullptr, 500, 700, "500 700"}, {nullptr, 0, 0, "612 792"},  // the default paper is letter
        {"match", 0, 0, "612 792"},  // the pages' own size
    };
    // Every case writes the same file name, so each run overwrites the last one.
    for (const PaperCase &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "numbers");
        std::string ps = dir.file("paper.ps");
        ConversionJob *j = job(pdf3, ps);
        if (c.name)
            setPsOption(j, PS_OPT_PAPER, c.name, 0, 0);
        else
            setPsOption(j, PS_OPT_PAPER, nullptr, c.width, c.height);
        ASSERT_EQ(runJob(j), 0);
        std::string text = read_file(ps);
        std::string media = dscValue(text, "%%DocumentMedia");
        // The expected size must appear with a blank on both sides, so "612 792" cannot match
        // inside a longer number.
        EXPECT_NE(media.find(std::string(" ") + c.media + " "), std::string::npos) << media;
        expectGsAccepts(ps);
    }
}

// A name that psPaperSize refuses makes the run return 99 before any output file exists.
TEST_F(PsJob, UnknownPaperIsRefused)
{
    std::string ps = dir.file("a4.ps");
    ConversionJob *j = job(pdf3, ps);
    setPsOption(j, PS_OPT_PAPER, "a4", 0, 0);
    EXPECT_EQ(runJob(j), 99);
    EXPECT_FALSE(std::filesystem::exists(ps));
}

// The separable variants report the same %%LanguageLevel as their plain levels.
TEST_F(PsJob, LanguageLevels)
{
    struct {
        int code;
        const char *level;
    } cases[] = {{PS_LEVEL1, "1"},     {PS_LEVEL1_SEP, "1"}, {PS_LEVEL2, "2"},
                 {PS_LEVEL2_SEP, "2"}, {PS_LEVEL3, "3"},     {PS_LEVEL3_SEP, "3"}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.code);
        std::string ps = dir.file("level.ps");
        ConversionJob *j = job(pdf1, ps);
        ASSERT_EQ(setPsOption(j, PS_OPT_LEVEL, nullptr, c.code, 0), 1);
        ASSERT_EQ(runJob(j), 0);
        std::string text = read_file(ps);
        EXPECT_EQ(dscValue(text, "%%LanguageLevel"), c.level);
        EXPECT_EQ(text.find("xpdf"), std::string::npos);
        expectGsAccepts(ps);
    }
}

TEST_F(PsJob, EpsOfOnePageOnly)
{
    // Three pages and no range: refused, no file.
    std::string eps = dir.file("three.eps");
    // EPS output allows one page only: three pages with no range return 99 and write nothing.
    ConversionJob *j = job(pdf3, eps);
    setPsOption(j, PS_OPT_LEVEL, nullptr, PS_EPS, 0);
    EXPECT_EQ(runJob(j), 99);
    EXPECT_FALSE(std::filesystem::exists(eps));

    // One page: an EPS file with the page's bounding box.
    std::string one = dir.file("one.eps");
    j = job(pdf1, one);
    setPsOption(j, PS_OPT_LEVEL, nullptr, PS_EPS, 0);
    EXPECT_EQ(runJob(j), 0);
    std::string text = read_file(one);
    // The 39 bytes are the 24-byte EPSF header line and the 15-byte version line.
    EXPECT_EQ(text.compare(0, 39, "%!PS-Adobe-3.0 EPSF-3.0\n%Version: 1.00\n"), 0) << text.substr(0, 60);
    // The bounding box is the 300 x 400 page from SetUp.
    EXPECT_EQ(dscValue(text, "%%BoundingBox"), "0 0 300 400");
    expectGsAccepts(one);

    // A range of one page out of three is fine.
    std::string second = dir.file("second.eps");
    j = job(pdf3, second);
    setPsOption(j, PS_OPT_LEVEL, nullptr, PS_EPS, 0);
    // A range of 2 to 2 narrows the three pages to one, which EPS accepts.
    setPsOption(j, PS_OPT_PAGE_RANGE, nullptr, 2, 2);
    EXPECT_EQ(runJob(j), 0);
    expectGsAccepts(second);
}

// Form output also needs a single page: three pages return 99 with no file, one page succeeds.
TEST_F(PsJob, FormMode)
{
    std::string form = dir.file("form.ps");
    ConversionJob *j = job(pdf3, form);
    setPsOption(j, PS_OPT_LEVEL, nullptr, PS_FORM, 0);
    EXPECT_EQ(runJob(j), 99);
    EXPECT_FALSE(std::filesystem::exists(form));

    j = job(pdf1, form);
    setPsOption(j, PS_OPT_LEVEL, nullptr, PS_FORM, 0);
    EXPECT_EQ(runJob(j), 0);
    std::string text = read_file(form);
    // 44 bytes: the 29-byte Resource-Form header line and the 15-byte version line.
    EXPECT_EQ(text.compare(0, 44, "%!PS-Adobe-3.0 Resource-Form\n%Version: 1.00\n"), 0) << text.substr(0, 60);
    // The form output must contain these two exact procset lines.
    EXPECT_NE(text.find("\nw593 end begin dup begin\n"), std::string::npos);
    EXPECT_NE(text.find("\nbegin w593 begin\n"), std::string::npos);
    EXPECT_EQ(text.find("xpdf"), std::string::npos);
}

// Each row is a range, the %%Pages it must give and the final progress value; progress ends at the
// number of the last page written, not at the count, so 2..2 writes 1 page but reports 2, and
// 3..99 stops at page 3 and writes 1 page.
TEST_F(PsJob, PageRanges)
{
    struct {
        int first, last;
        const char *pages;
        int current;
    } cases[] = {{2, 0, "2", 3}, {0, 2, "2", 2}, {2, 2, "1", 2}, {3, 99, "1", 3}, {1, 3, "3", 3}};
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "-" + std::to_string(c.last));
        std::string ps = dir.file("range.ps");
        int current = 0;
        ConversionJob *j = job(pdf3, ps);
        setPsOption(j, PS_OPT_PAGE_RANGE, nullptr, c.first, c.last);
        // The alternate progress code is used here and reports the same way.
        setProgressOption(j, PS_OPT_PROGRESS_ALT, &current);
        EXPECT_EQ(runJob(j), 0);
        EXPECT_EQ(dscValue(read_file(ps), "%%Pages"), c.pages);
        EXPECT_EQ(current, c.current);
    }
}

// Return codes: 1 when the input cannot be read or is not a PDF, 2 when the output cannot be
// created.
TEST_F(PsJob, FailuresAndTheirCodes)
{
    // Missing input.
    ConversionJob *j = job(dir.file("missing.pdf"), dir.file("x.ps"));
    EXPECT_EQ(runJob(j), 1);
    // A file that is not a PDF.
    testutil::write_file(dir.file("junk.pdf"), "this is not a PDF at all\n");
    j = job(dir.file("junk.pdf"), dir.file("x.ps"));
    EXPECT_EQ(runJob(j), 1);
    // Unwritable output.
    j = job(pdf3, dir.file("no/such/folder/x.ps"));
    // A missing output folder gives 2.
    EXPECT_EQ(runJob(j), 2);
    // A job without its files does not run.
    ConversionJob *empty = newConversionJob();
    // A job with no input, or with input but no output, returns 1 without running.
    EXPECT_EQ(runPdfToPs(empty), 1);
    setPsOption(empty, PS_OPT_INPUT_FILE, pdf3.c_str(), 0, 0);
    EXPECT_EQ(runPdfToPs(empty), 1);
    freeConversionJob(empty);
    // A job may run more than once.
    j = job(pdf1, dir.file("again.ps"));
    // runPdfToPs leaves the job alive and settings intact, so a second run succeeds and overwrites
    // the output; the job is freed explicitly afterwards.
    EXPECT_EQ(runPdfToPs(j), 0);
    EXPECT_EQ(runPdfToPs(j), 0);
    freeConversionJob(j);
}

// Runs the tool's main through runTool with each word list; the expected results show conflicting
// levels, version and short help, no arguments, an extra word and a bad -f value giving 1, long
// help, -? and the accepted option sets giving 0, and an unknown paper giving 99.
TEST_F(PsJob, ToolVectorChecks)
{
    std::string ps = dir.file("v.ps");
    struct {
        std::vector<std::string> words;
        int result;
    } cases[] = {
        {{pdf1, ps, "-form", "-level1"}, 1},
        {{pdf1, ps, "-form", "-level1sep"}, 1},
        {{pdf1, ps, "-eps", "-form"}, 1},
        {{pdf1, ps, "-level2", "-level3"}, 1},
        {{pdf1, ps, "-v"}, 1},
        {{pdf1, ps, "-h"}, 1},
        {{}, 1},
        {{pdf1, ps, "extra"}, 1},
        {{pdf1, ps, "-f"}, 1},
        {{pdf1, ps, "-f", "x"}, 1},
        {{pdf1, ps, "-help"}, 0},
        {{pdf1, ps, "--help", "-?"}, 0},
        {{pdf1, ps, "-form", "-level3"}, 0},
        {{pdf1, ps, "-nocrop", "-pagecrop", "-noembt1", "-noembtt", "-noembcidps", "-noembcidtt", "-preload", "-q",
          "-cfg", "none"},
         0},
        {{pdf1, ps, "-paperw", "400"}, 0},
        {{pdf1, ps, "-paper", "nope"}, 99},
    };
    for (auto &c : cases) {
        std::string joined;
        for (auto &w : c.words)
            joined += w + " ";
        SCOPED_TRACE(joined);
        // Each word list is passed as the tool's arguments and the tool's return value is
        // compared.
        EXPECT_EQ(runTool(pdfToPsMain, c.words), c.result);
    }
    // The file checked is the one left by the last run that wrote it, since the final case is
    // refused.
    expectGsAccepts(ps);
}

// With only an input given, the tool names the output after it: a ".PDF" ending is replaced by
// ".ps", or by ".eps" with -eps.
TEST_F(PsJob, DefaultOutputName)
{
    std::string upper = dir.file("Doc.PDF");
    std::filesystem::copy_file(pdf1, upper);
    EXPECT_EQ(runTool(pdfToPsMain, {upper}), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("Doc.ps")));
    EXPECT_EQ(runTool(pdfToPsMain, {upper, "-eps"}), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("Doc.eps")));
    // Only the exact ".pdf" and ".PDF" endings are removed.
    std::string mixed = dir.file("Mixed.Pdf");
    std::filesystem::copy_file(pdf1, mixed);
    EXPECT_EQ(runTool(pdfToPsMain, {mixed}), 0);
    // "Mixed.Pdf" keeps its ending and gets ".ps" appended.
    EXPECT_TRUE(std::filesystem::exists(dir.file("Mixed.Pdf.ps")));
}

// Reads a binary PGM (P5) written by Ghostscript.
bool readPgm(const std::string &path, int &w, int &h, std::vector<unsigned char> &pixels)
{
    // The file starts with "P5", then width, height and maximum value as decimal numbers separated
    // by blanks, with "#" comment lines allowed between them.
    std::string data = read_file(path);
    if (data.compare(0, 2, "P5") != 0)
        return false;
    size_t pos = 2;
    int values[3];
    // Reads the three header numbers in order: width, height and maximum value.
    for (int k = 0; k < 3; ++k) {
        // Blanks and comment lines between the header values.
        for (;;) {
            while (pos < data.size() && isspace((unsigned char)data[pos]))
                ++pos;
            if (pos < data.size() && data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n')
                    ++pos;
                // After a comment line the loop goes back to skip blanks, including the newline
                // that ended the comment.
                continue;
            }
            break;
        }
        size_t start = pos;
        while (pos < data.size() && isdigit((unsigned char)data[pos]))
            ++pos;
        // A header value with no digits makes the file unreadable.
        if (pos == start)
            return false;
        values[k] = atoi(data.substr(start, pos - start).c_str());
    }
    ++pos;  // the single blank after the maximum value
    w = values[0];
    h = values[1];
    // Only a maximum of 255 is accepted, which means one byte per pixel, and the size check keeps
    // the copy below from reading past a short file.
    if (values[2] != 255 || w <= 0 || h <= 0 || data.size() < pos + (size_t)w * h)
        return false;
    // Only the first width x height bytes are taken, so anything after the first image is ignored.
    pixels.assign(data.begin() + (long)pos, data.begin() + (long)pos + (long)w * h);
    return true;
}

// Mean absolute difference of two renderings of page 1, or -1.
double renderDifference(const std::string &pdf, const std::string &ps, const std::string &dirPath)
{
    // Both renderings go to fixed names in `dirPath` and are overwritten on each call.
    std::string a = dirPath + "/a.pgm", b = dirPath + "/b.pgm";
    // Only page 1 of the PDF is rendered; the PostScript is rendered whole, so it should hold one
    // page. At 24 dpi a 612 x 792 page becomes 204 x 264 pixels.
    auto r1 = run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r24 -dFirstPage=1 -dLastPage=1 -o " + quote(a) +
                  " " + quote(pdf));
    auto r2 = run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r24 -o " + quote(b) + " " + quote(ps));
    if (r1.exit_code != 0 || r2.exit_code != 0)
        return -1;
    int wa, ha, wb, hb;
    std::vector<unsigned char> pa, pb;
    // Renderings of different sizes, which means different paper, return -1 like a failed render.
    if (!readPgm(a, wa, ha, pa) || !readPgm(b, wb, hb, pb) || wa != wb || ha != hb)
        return -1;
    double sum = 0;
    long dark = 0;
    // Sums the absolute grey difference per pixel and counts pixels darker than 128 in the
    // PostScript rendering.
    for (size_t i = 0; i < pa.size(); ++i) {
        sum += std::abs((int)pa[i] - (int)pb[i]);
        dark += pb[i] < 128;
    }
    if (dark == 0)
        return -1;  // a blank rendering proves nothing
    // The result is a mean on the 0..255 grey scale.
    return sum / (double)pa.size();
}

TEST_F(PsJob, RendersLikeThePdf)
{
    // Without Ghostscript the test is skipped rather than passed.
    if (!haveGs())
        GTEST_SKIP() << "Ghostscript (gs) not installed";
    const int levels[] = {PS_LEVEL1, PS_LEVEL2, PS_LEVEL3};
    for (int level : levels) {
        SCOPED_TRACE(level);
        std::string ps = dir.file("render.ps");
        ConversionJob *j = job(pdf3, ps);
        setPsOption(j, PS_OPT_LEVEL, nullptr, level, 0);
        setPsOption(j, PS_OPT_PAGE_RANGE, nullptr, 1, 1);
        // PaperSizes shows the three-page PDF's pages as 612 x 792, so letter paper gives both
        // renderings the same pixel size, which renderDifference requires.
        setPsOption(j, PS_OPT_PAPER, "letter", 0, 0);
        ASSERT_EQ(runJob(j), 0);
        double diff = renderDifference(pdf3, ps, dir.path().string());
        // -1 fails this check, so a failed render or a blank rendering fails the test.
        EXPECT_GE(diff, 0);
        EXPECT_LT(diff, 6.0);
    }
}

// The job's level codes with pdftops' options for them.
struct LevelOption {
    int code;
    const char *option;
};
// The transparency test uses only the first two entries; the mesh test uses all three.
const LevelOption kLevelOptions[] = {{PS_LEVEL1, "-level1"}, {PS_LEVEL2, "-level2"}, {PS_LEVEL3, "-level3"}};

// What the first page of a PostScript file draws of a mesh PDF's shading
// (mesh_pdf.h): from the shading's matrix to the page's %%PageTrailer
// (empty when there is none).  (The page's setup before it differs: the
// job clips to the page's box where pdftops does not.)
std::string meshDrawing(const std::string &ps)
{
    // Takes the text from the newline before the matrix line after "%%Page: 1 1" up to the newline
    // before the next %%PageTrailer.
    size_t start = ps.find("\n%%Page: 1 1\n");
    // When a search fails, the next search starts at the end of the text and also returns npos, so
    // the single check below covers all three searches.
    start = ps.find("\n[600 0 0 800 0 0] cm\n", start == std::string::npos ? ps.size() : start);
    size_t end = ps.find("\n%%PageTrailer\n", start == std::string::npos ? ps.size() : start);
    if (start == std::string::npos || end == std::string::npos)
        return {};
    return ps.substr(start, end - start);
}

// Mesh shadings (types 4 to 7) are split into pieces by the job itself, so
// that the run's limits can stop the splitting; the pieces are those of
// Poppler's own drawing, so each mesh is drawn as pdftops draws it, byte
// for byte, at every level (a tensor-product mesh is PostScript's own at
// level 3).
TEST_F(PsJob, MeshesAreDrawnAsPdftopsDrawsThem)
{
    if (!testutil::have_tool("pdftops"))
        GTEST_SKIP() << "pdftops not installed";
    const mesh_pdf::Mesh meshes[] = {
        {4, 2}, {4, 2, true}, {5, 2}, {5, 2, true}, {6, 2}, {6, 2, true}, {7, 2}, {7, 2, true}, {6, 20},
    };
    // The same PDF file is rewritten for each mesh and converted at every level.
    for (const mesh_pdf::Mesh &mesh : meshes) {
        SCOPED_TRACE("type " + std::to_string(mesh.type) + ", " + std::to_string(mesh.count) + " pieces" +
                     (mesh.parameterized ? ", through a function" : ""));
        std::string pdf = dir.file("mesh.pdf");
        testutil::write_file(pdf, mesh_pdf::meshPdf(mesh));
        for (const LevelOption &level : kLevelOptions) {
            SCOPED_TRACE(level.option);
            std::string ours, theirs;
            // Both files are made for 600 x 800 paper; ASSERT_NO_FATAL_FAILURE ends the test when
            // the helper's conversion or pdftops run failed.
            ASSERT_NO_FATAL_FAILURE(oursAndPdftops(pdf, level.code, level.option, ours, theirs, 600, 800));
            const std::string page = meshDrawing(ours), expected = meshDrawing(theirs);
            // The size floor keeps two empty extractions from passing as equal.
            EXPECT_GT(page.size(), 1000u);
            // The first difference, if any, with some context (the pages are long).
            size_t at =
                std::mismatch(page.begin(), page.begin() + std::min(page.size(), expected.size()), expected.begin())
                    .first -
                page.begin();
            // The message shows up to 400 bytes starting 200 before the first difference, or from
            // the start when the difference is within the first 200.
            EXPECT_TRUE(page == expected)
                << "sizes " << page.size() << " and " << expected.size() << "; first difference at " << at << ":\n"
                << page.substr(at < 200 ? 0 : at - 200, 400) << "\n---\n"
                << expected.substr(at < 200 ? 0 : at - 200, 400);
        }
    }
}

// PostScript cannot draw transparency: a page that uses it is written as
// an image of the page, and so, at level 1, a page that paints an image mask
// with a pattern.  The job decides this with a scan of its own (Poppler's
// would split every mesh of the page into pieces first); for every kind of
// content it decides as pdftops does (a page written as an image shows no
// text of its own in the PostScript).
TEST_F(PsJob, PagesThatNeedTransparencyAreWrittenAsPdftopsWritesThem)
{
    if (!testutil::have_tool("pdftops"))
        GTEST_SKIP() << "pdftops not installed";
    // A triangle of three colours, as a free-form mesh.
    const std::string mesh =
        std::string("\x00\x10\x10\xFF\x00\x00\x00\x80\xF0\x00\xFF\x00\x00\xF0\x10\x00\x00\xFF", 18);
    // The pattern cell paints a blue square; its stream Length is taken from the text's size.
    const std::string pattern = "0 0 1 rg 0 0 5 5 re f";
    // The objects are listed in order, and the references here show the entry at index i numbered
    // i + 1; index 4, object 5, holds each case's contents.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R /Resources << /Font << /F1 4 0 R >> "
        "/ExtGState << /Fill << /ca 0.5 >> /Stroke << /CA 0.5 >> /Blend << /BM /Multiply >> >> "
        "/Pattern << /P1 6 0 R >> /Shading << /Axial 7 0 R /Mesh 8 0 R >> >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "",  // the contents, per case
        "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >> "
        "/Length " +
            std::to_string(pattern.size()) + " >>\nstream\n" + pattern + "\nendstream",
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] "
        "/C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>",
        "<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
        "/Decode [0 100 0 100 0 1 0 1 0 1] /Length 18 >>\nstream\n" +
            mesh + "\nendstream",
    };
    const struct {
        const char *name;
        std::string content;
        bool image[2];  // written as an image at levels 1 and 2
    } cases[] = {
        {"opaque fill", "0 0 1 rg 10 10 50 50 re f", {false, false}},
        {"fill opacity", "/Fill gs 0 0 1 rg 10 10 50 50 re f", {true, true}},
        {"stroke opacity", "/Stroke gs 0 0 1 RG 10 10 50 50 re S", {true, true}},
        {"stroke opacity, filled", "/Stroke gs 0 0 1 rg 10 10 50 50 re f", {false, false}},
        {"blend mode", "/Blend gs 0 0 1 rg 10 10 50 50 re f", {true, true}},
        {"translucent text", "/Fill gs BT /F1 30 Tf 10 50 Td (Faint) Tj ET", {true, true}},
        {"opaque axial shading", "/Axial sh", {false, false}},
        {"translucent axial shading", "/Fill gs /Axial sh", {true, true}},
        {"opaque mesh", "/Mesh sh", {false, false}},
        {"translucent mesh", "/Fill gs /Mesh sh", {true, true}},
        {"image mask painted with a pattern",
         std::string("/Pattern cs /P1 scn q 50 0 0 50 10 10 cm BI /IM true /W 8 /H 1 /BPC 1 ID \xAA EI Q"),
         {true, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every page also shows the text "(Drawn)", which stays in the PostScript only when the
        // page is not written as an image; its absence is the test's sign of an image page.
        const std::string content = "BT /F1 12 Tf 5 5 Td (Drawn) Tj ET\n" + c.content + "\n";
        std::vector<std::string> page = objects;
        // The contents stream's Length is computed from the content so each case's PDF stays
        // consistent.
        page[4] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream";
        std::string pdf = dir.file("page.pdf");
        testutil::write_file(pdf, convtest::pdfFromObjects(page));
        // Only levels 1 and 2 are checked, matching the two columns of `image`.
        for (int l = 0; l < 2; ++l) {
            const LevelOption &level = kLevelOptions[l];
            SCOPED_TRACE(level.option);
            std::string ours, theirs;
            ASSERT_NO_FATAL_FAILURE(oursAndPdftops(pdf, level.code, level.option, ours, theirs));
            const bool image = ours.find("(Drawn)") == std::string::npos;
            // The job's choice must match pdftops' choice and also the table's expected value.
            EXPECT_EQ(image, theirs.find("(Drawn)") == std::string::npos);
            EXPECT_EQ(image, c.image[l]);
        }
    }
}

TEST_F(PsJob, CorpusFiles)
{
    std::string crazy = convtest::corpusFile("pypdf/crazyones.pdf");
    std::string encrypted = convtest::corpusFile("pypdf/encrypted-file.pdf");
    // Both corpus files are needed; without them the test is skipped.
    if (crazy.empty() || encrypted.empty())
        GTEST_SKIP() << "PDF corpus not found under FOLIVANE_SHARED_DIR/corpus/pdf";
    std::string ps = dir.file("crazy.ps");
    ConversionJob *j = job(crazy, ps);
    EXPECT_EQ(runJob(j), 0);
    // The corpus file converts to one page, and its rendering must stay within a mean difference
    // of 8.
    EXPECT_EQ(dscValue(read_file(ps), "%%Pages"), "1");
    expectGsAccepts(ps);
    if (haveGs()) {
        double diff = renderDifference(crazy, ps, dir.path().string());
        EXPECT_GE(diff, 0);
        EXPECT_LT(diff, 8.0);
    }

    // Encrypted with user password "test": refused without it.
    std::string eps = dir.file("enc.ps");
    j = job(encrypted, eps);
    // Without a password the encrypted file is refused with 1; with the user password it converts.
    EXPECT_EQ(runJob(j), 1);
    j = job(encrypted, eps);
    EXPECT_EQ(setPsOption(j, PS_OPT_USER_PASSWORD, "test", 0, 0), 1);
    EXPECT_EQ(runJob(j), 0);
    expectGsAccepts(eps);
    j = job(encrypted, eps);
    EXPECT_EQ(setPsOption(j, PS_OPT_OWNER_PASSWORD, "qwerty", 0, 0), 1);
    // The owner password given here does not open the file, and the run returns 1.
    EXPECT_EQ(runJob(j), 1);
}

// Each row gives an export paper type, an optional width and height, and the media the output must
// show; type 0 and type 13 without a width both give the page's 300 x 400.
TEST_F(PsJob, ExportJobPaperTypes)
{
    struct {
        int paperType, w, h;
        const char *media;
    } cases[] = {{0, 0, 0, "300 400"},      {5, 0, 0, "595 842"},    {12, 0, 0, "792 1224"},
                 {13, 350, 450, "350 450"}, {13, 0, 450, "300 400"}, {20, 0, 0, "612 792"}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.paperType);
        std::string ps = dir.file("export.ps");
        // The last two arguments are 300 and 400, the size of the one-page PDF.
        EXPECT_EQ(runPsExportJob(pdf1.c_str(), ps.c_str(), PS_LEVEL2, c.paperType, c.w, c.h, 0, 1, 1, 0, 300, 400), 0);
        std::string media = dscValue(read_file(ps), "%%DocumentMedia");
        EXPECT_NE(media.find(std::string(" ") + c.media + " "), std::string::npos) << media;
    }
    // The export refuses a three-page EPS with 99 and a missing input with 1, like the job.
    EXPECT_EQ(runPsExportJob(pdf3.c_str(), dir.file("e.eps").c_str(), PS_EPS, 0, 0, 0, 0, 1, 1, 0, 612, 792), 99);
    EXPECT_EQ(runPsExportJob(dir.file("missing.pdf").c_str(), dir.file("m.ps").c_str(), PS_LEVEL2, 0, 0, 0, 0, 1, 1, 0,
                             612, 792),
              1);
}

// A two-page PDF: page 1 with the given entries besides its MediaBox
// [0 0 612 792], under a page tree with `treeEntries`; page 2 of another size
// and rotation, which must not matter for the paper.
std::string firstPagePdf(const std::string &pageEntries, const std::string &treeEntries)
{
    // Both pages share one contents stream that fills a blue square.
    std::string content = "0 0 1 rg 50 50 100 100 re f\n";
    return convtest::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 " + treeEntries + " >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + pageEntries + " /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 250] /Rotate 90 /Contents 5 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
    });
}

// The PdfToPs export with paper type 0: the paper is page 1 as displayed,
// its crop box (inherited too) rounded to whole points, turned by its
// /Rotate (inherited too).
TEST_F(PsJob, ExportPaperIsTheFirstPageAsDisplayed)
{
    // Crop box [10.4 20 310.6 420.6] is 300.2 x 400.6, rounded to 300 x 401; /Rotate 90, 270 and
    // -90 swap width and height, 180 does not, and the page tree's /Rotate and /CropBox are
    // inherited by page 1.
    struct {
        const char *page, *tree, *media;
    } cases[] = {
        {"", "", "612 792"},
        {"/CropBox [10.4 20 310.6 420.6]", "", "300 401"},
        {"/CropBox [10.4 20 310.6 420.6] /Rotate 90", "", "401 300"},
        {"/Rotate 270", "", "792 612"},
        {"/Rotate -90", "", "792 612"},
        {"/Rotate 180", "", "612 792"},
        {"", "/Rotate 90", "792 612"},
        {"", "/CropBox [0 0 400 500]", "400 500"},
    };
    std::string pdf = dir.file("first.pdf");
    std::string ps = dir.file("first.ps");
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.page) + " | " + c.tree);
        testutil::write_file(pdf, firstPagePdf(c.page, c.tree));
        ASSERT_EQ(PdfToPs(pdf.c_str(), ps.c_str(), PS_LEVEL2, 0, 0, 0, 0, 1, 1, 0), 0);
        std::string text = read_file(ps);
        // Both pages are written; only page 1 sets the paper.
        EXPECT_EQ(dscValue(text, "%%Pages"), "2");
        std::string media = dscValue(text, "%%DocumentMedia");
        EXPECT_NE(media.find(std::string(" ") + c.media + " "), std::string::npos) << media;
        // Paper type 13 without a size takes the same paper.
        ASSERT_EQ(PdfToPs(pdf.c_str(), ps.c_str(), PS_LEVEL2, 13, 0, 0, 0, 1, 1, 0), 0);
        EXPECT_EQ(read_file(ps), text);
    }
    // After the exports no reader globals may remain held.
    EXPECT_EQ(readerGlobalsHeld(), 0);
}

// The export converts the file it opened once for the first page's size:
// the same bytes as the conversion job opening the file itself.
TEST_F(PsJob, ExportWritesWhatTheJobWrites)
{
    // Corpus files are added only when found, so the test always runs at least on the two fixture
    // PDFs.
    std::vector<std::string> files = {pdf3, pdf1};
    // Object streams, AES-256 and RC4 crypt filters with an empty user password, a damaged table.
    for (const char *name : {"pypdf/crazyones.pdf", "qpdf/c-object-streams.pdf", "qpdf/enc-XI-R6,V5,O=master.pdf",
                             "qpdf/V4.pdf", "qpdf/xref-errors.pdf"}) {
        std::string file = convtest::corpusFile(name);
        if (!file.empty())
            files.push_back(file);
    }
    struct {
        int level, paperType;
    } cases[] = {{PS_LEVEL2, 5}, {PS_LEVEL3, 20}, {PS_LEVEL1, 12}};
    std::string ours = dir.file("export.ps"), job = dir.file("job.ps");
    for (const std::string &file : files) {
        for (auto &c : cases) {
            SCOPED_TRACE(file + " " + std::to_string(c.level) + " " + std::to_string(c.paperType));
            // Each file and case is converted twice, through PdfToPs and through runPsExportJob
            // with zero page size, and the two outputs must be identical.
            ASSERT_EQ(PdfToPs(file.c_str(), ours.c_str(), c.level, c.paperType, 0, 0, 0, 1, 1, 0), 0);
            ASSERT_EQ(runPsExportJob(file.c_str(), job.c_str(), c.level, c.paperType, 0, 0, 0, 1, 1, 0, 0, 0), 0);
            EXPECT_EQ(read_file(ours), read_file(job));
        }
    }
    EXPECT_EQ(readerGlobalsHeld(), 0);
}

// What the export refuses it refuses before an output file is made.
TEST_F(PsJob, ExportRefusalsLeaveNoFile)
{
    // The inputs cover a page tree with no pages, a PDF cut to its first 40 bytes, a text file, a
    // missing file, a directory and an empty path.
    std::string empty = dir.file("empty.pdf");
    testutil::write_file(
        empty, convtest::pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
    std::string damaged = dir.file("damaged.pdf");
    testutil::write_file(damaged, read_file(pdf3).substr(0, 40));
    std::string junk = dir.file("junk.pdf");
    testutil::write_file(junk, "this is not a PDF at all\n");
    std::vector<std::string> inputs = {empty, damaged, junk, dir.file("missing.pdf"), dir.path().string(), ""};
    // A user password is needed.
    std::string locked = convtest::corpusFile("pypdf/encrypted-file.pdf");
    if (!locked.empty())
        inputs.push_back(locked);
    std::string out = dir.file("refused.ps");
    // Every refused input returns 1 and leaves no output file.
    for (const std::string &input : inputs) {
        SCOPED_TRACE(input);
        EXPECT_EQ(PdfToPs(input.c_str(), out.c_str(), PS_LEVEL2, 0, 0, 0, 0, 1, 1, 0), 1);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // An EPS file of more than one page, the PDF itself as the output.
    EXPECT_EQ(PdfToPs(pdf3.c_str(), out.c_str(), PS_EPS, 0, 0, 0, 0, 1, 1, 0), 99);
    EXPECT_FALSE(std::filesystem::exists(out));
    const std::string before = read_file(pdf3);
    // Naming the input as the output returns 2 and leaves the PDF's bytes unchanged.
    EXPECT_EQ(PdfToPs(pdf3.c_str(), pdf3.c_str(), PS_LEVEL2, 0, 0, 0, 0, 1, 1, 0), 2);
    EXPECT_EQ(read_file(pdf3), before);
    // An empty output path returns 1.
    EXPECT_EQ(PdfToPs(pdf3.c_str(), "", PS_LEVEL2, 0, 0, 0, 0, 1, 1, 0), 1);
    EXPECT_EQ(readerGlobalsHeld(), 0);
}

}  // namespace

namespace {

// A rectangle in points from its lower-left corner (x0, y0) to its upper-right corner (x1, y1).
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double width() const { return x1 - x0; }
};

// The bounding box of the marks on the first page, as Ghostscript measures it.
bool marksBox(const std::string &ps, Box &box)
{
    // Ghostscript's bbox device prints the bounds of each page's marks; the first
    // %%HiResBoundingBox line belongs to page 1.
    auto r = run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox " + quote(ps) + " 2>&1");
    // When the line is missing, find gives npos and std::min moves the start to the end of the
    // output, so sscanf reads an empty string and the function returns false; "%%%%" in the format
    // matches a literal "%%".
    return sscanf(r.output.c_str() + std::min(r.output.size(), r.output.find("%%HiResBoundingBox:")),
                  "%%%%HiResBoundingBox: %lf %lf %lf %lf", &box.x0, &box.y0, &box.x1, &box.y1) == 4;
}

TEST_F(PsJob, PageFitting)
{
    if (!haveGs())
        GTEST_SKIP() << "Ghostscript (gs) not installed";
    std::string big = dir.file("big.pdf");
    ASSERT_TRUE(convtest::writeWriterPdf(big, 1, 1224, 1584));
    struct {
        const std::string *pdf;
        int expand, shrink, center;
        // x0 is the leftmost mark and width the marks' width on the paper, both allowed 3 points
        // of error.
        double x0, width;  // expected, within 3 points
    } cases[] = {
        // 300 x 400 on letter: centred as it is, or scaled up by 1.98.
        {&pdf1, 0, 1, 1, 156 + 30, 150},
        // Expanding only grows pages when asked.
        {&pdf1, 0, 0, 1, 156 + 30, 150},
        {&pdf1, 0, 1, 0, 30, 150},
        {&pdf1, 1, 1, 1, 9 + 30 * 1.98, 150 * 1.98},
        // 1224 x 1584 on letter: scaled down by 0.5 (the text at x 50 is
        // leftmost, the block's right edge at 734.4 rightmost).
        {&big, 0, 1, 1, 25.5, (734.4 - 50.6) * 0.5},
    };
    // The 300 x 400 page on 612 x 792 letter sits at (612 - 300) / 2 = 156 when centred, or at 0
    // when not; expanding scales it by min(612/300, 792/400) = 1.98, so it is 594 wide and starts
    // at (612 - 594) / 2 = 9. The 1224 x 1584 page shrinks by 0.5 on both axes.
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.expand) + std::to_string(c.shrink) + std::to_string(c.center));
        std::string ps = dir.file("fit.ps");
        ConversionJob *j = job(*c.pdf, ps);
        setPsOption(j, PS_OPT_PAPER, "letter", 0, 0);
        setPsOption(j, PS_OPT_EXPAND, nullptr, c.expand, 0);
        setPsOption(j, PS_OPT_SHRINK, nullptr, c.shrink, 0);
        setPsOption(j, PS_OPT_CENTER, nullptr, c.center, 0);
        ASSERT_EQ(runJob(j), 0);
        Box box;
        ASSERT_TRUE(marksBox(ps, box));
        EXPECT_NEAR(box.x0, c.x0, 3.0);
        EXPECT_NEAR(box.width(), c.width, 3.0);
    }
    // Without shrinking the big page stays at full size (clipped to the paper).
    std::string ps = dir.file("noshrink.ps");
    ConversionJob *j = job(big, ps);
    setPsOption(j, PS_OPT_PAPER, "letter", 0, 0);
    setPsOption(j, PS_OPT_SHRINK, nullptr, 0, 0);
    ASSERT_EQ(runJob(j), 0);
    Box box;
    ASSERT_TRUE(marksBox(ps, box));
    EXPECT_GT(box.width(), 400);
}

// Converts the three-page PDF with duplex off and on.
TEST_F(PsJob, Duplex)
{
    for (int duplex : {0, 1}) {
        std::string ps = dir.file("duplex.ps");
        ConversionJob *j = job(pdf3, ps);
        setPsOption(j, PS_OPT_DUPLEX, nullptr, duplex, 0);
        ASSERT_EQ(runJob(j), 0);
        std::string text = read_file(ps);
        // The setup procedure receives the duplex switch.
        EXPECT_NE(text.find(duplex ? "\ntrue pdfSetup\n" : "\nfalse pdfSetup\n"), std::string::npos) << duplex;
        expectGsAccepts(ps);
    }
}

}  // namespace

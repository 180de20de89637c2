// Every file of the shared corpus of real XPS files, one test each: all
// pages of all documents (the counts of a second reader listed in
// SOURCES.txt), a PDF that qpdf checks clean, text where the file has
// Glyphs; the files known not to be interpretable fail with no output.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "rendak_test_util.h"

namespace {

using rendak_test::run_command;

// Corpus files that cannot be interpreted, and why (see the README).
const std::map<std::string, std::string> kKnownFailures = {
    {"a_corrupt_error2forum.xps", "damaged ZIP: the first local header's signature is broken"},
    {"PAGEJAVA-41.xps", "its only image is JPEG XR, for which there is no decoder"},
    {"test.xps", "a RenderTransform of page 1 has the number Infinity"},
};

// The two numbers one row of SOURCES.txt gives a corpus file; pages stays -1 where the row has "-"
// in its page column.
struct CorpusInfo {
    int pages = -1;  // second reader's page count
    int glyphs = -1;  // <Glyphs> elements
};

// Strips spaces only, not tabs, from both ends, so "  a b " gives "a b"; an empty or all-space
// string gives "" because find_first_not_of returns npos.
std::string trim(const std::string &s)
{
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Splits each line of SOURCES.txt at '|' and trims every column. A missing file reads as no lines
// and gives an empty map, and a name listed twice keeps its last row.
std::map<std::string, CorpusInfo> read_sources()
{
    std::map<std::string, CorpusInfo> info;
    std::ifstream f(rendak_test::corpus_dir() + "/SOURCES.txt");
    std::string line;
    while (std::getline(f, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '|'))
            cols.push_back(trim(col));
        // Only rows of at least 11 columns whose first column has at least one character before
        // ".xps" count; the length check also keeps substr inside the string.
        if (cols.size() < 11 || cols[0].size() < 5 || cols[0].substr(cols[0].size() - 4) != ".xps")
            continue;
        CorpusInfo ci;
        // stoi throws on a column that is not a number, and such a row is dropped rather than
        // failing the whole read.
        try {
            ci.glyphs = std::stoi(cols[6]);
            // Column 6 is the Glyphs count and column 10 the page count, where "-" leaves pages at
            // -1.
            ci.pages = cols[10] == "-" ? -1 : std::stoi(cols[10]);
        } catch (...) {
            continue;
        }
        info[cols[0]] = ci;
    }
    return info;
}

using rendak_test::corpus_files;

// Runs pdfinfo and reads the digits after "Pages:"; a failing run, or output without that field,
// gives -1.
int page_count(const std::string &pdf)
{
    auto r = run_command({"pdfinfo", pdf});
    std::smatch m;
    if (r.status != 0 || !std::regex_search(r.out, m, std::regex(R"(Pages:\s+(\d+))")))
        return -1;
    return std::stoi(m[1]);
}

class Corpus : public ::testing::TestWithParam<std::string> { };

// A known failure must end non-zero and leave the temporary folder empty. Every other file must
// convert, be listed in SOURCES.txt, match the listed page count and pass qpdf --check.
TEST_P(Corpus, PdfOfAllPages)
{
    const std::string name = GetParam();
    const std::string input = rendak_test::corpus_dir() + "/" + name;
    rendak_test::TempDir dir;
    const std::string pdf = dir.file("out.pdf");
    const int rc =
        rendak_test::convert({"-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, input});

    auto known = kKnownFailures.find(name);
    if (known != kKnownFailures.end()) {
        EXPECT_NE(rc, 0) << name << " was expected to fail: " << known->second;
        EXPECT_TRUE(dir.list().empty());
        return;
    }
    ASSERT_EQ(rc, 0) << name;
    auto sources = read_sources();
    auto it = sources.find(name);
    ASSERT_NE(it, sources.end()) << name << " is not listed in SOURCES.txt";
    EXPECT_EQ(page_count(pdf), it->second.pages) << name;
    auto check = run_command({"qpdf", "--check", pdf});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // Text is looked for only where the row counts Glyphs. Any character other than space, tab,
    // CR, LF or form feed counts as text.
    if (it->second.glyphs > 0) {
        auto text = run_command({"pdftotext", pdf, "-"});
        EXPECT_NE(text.out.find_first_not_of(" \t\r\n\f"), std::string::npos) << name << ": no text found";
    }
}

// Drops the last four characters and turns each character that is not a letter or digit into '_',
// so "PAGEJAVA-41.xps" gives "PAGEJAVA_41". The unsigned char cast keeps isalnum defined for bytes
// above 127.
std::string test_name(const ::testing::TestParamInfo<std::string> &info)
{
    std::string n;
    for (char c : info.param.substr(0, info.param.size() - 4))
        n.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return n;
}

// One test for each name corpus_files returns.
INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(corpus_files()), test_name);
// Without this, an empty corpus list would make gtest report the suite as never instantiated.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Corpus);

TEST(CorpusFolder, IsPresent)
{
    // An absent corpus is skipped here instead of failing, and a present one needs at least one
    // usable SOURCES.txt row.
    if (corpus_files().empty())
        GTEST_SKIP() << "corpus folder " << rendak_test::corpus_dir() << " is absent: corpus tests skipped";
    EXPECT_FALSE(read_sources().empty());
}

TEST(CorpusBitmaps, EveryDocumentOfASequence)
{
    const std::string input = rendak_test::corpus_dir() + "/XPSNET-11.xps";
    if (!rendak_test::file_exists(input))
        GTEST_SKIP() << input << " is absent";
    rendak_test::TempDir dir;
    // With %03d in the output name each page gets its own bitmap numbered from 001; -r20 keeps the
    // bitmaps small.
    ASSERT_EQ(
        rendak_test::convert({"-sDEVICE=bmp16m", "-sOutputFile=" + dir.file("XPSNET-11_%03d.bmp"), "-r20", input}), 0);
    auto files = dir.list();
    // All 13 pages across the documents of the sequence must be written, the first and last
    // numbered 001 and 013.
    ASSERT_EQ(files.size(), 13u);
    EXPECT_EQ(files.front(), "XPSNET-11_001.bmp");
    EXPECT_EQ(files.back(), "XPSNET-11_013.bmp");
}

}  // namespace

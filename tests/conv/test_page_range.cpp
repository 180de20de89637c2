// Page selections: the documented cases, clamping, duplicates, malformed
// input and the error messages.
#include "api/page_range.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

using namespace vexil;

struct RangeCase {
    const char *text;
    int maxPage;
    int keepDuplicates;
    int ok;
    std::vector<int> pages;
    const char *message;  // expected message when ok == 0
};

std::vector<int> collect(PageRangeParser &parser)
{
    std::vector<int> pages;
    for (int p = parser.nextPage(); p != 0; p = parser.nextPage())
        pages.push_back(p);
    return pages;
}

const RangeCase kCases[] = {
    {"3", 10, 0, 1, {3}, nullptr},
    {"0", 10, 0, 1, {1}, nullptr},
    {"15", 10, 0, 1, {10}, nullptr},
    {"-4", 10, 0, 1, {1, 2, 3, 4}, nullptr},
    {"8-", 10, 0, 1, {8, 9, 10}, nullptr},
    {"2-4,3-5", 10, 0, 1, {2, 3, 4, 5}, nullptr},
    {"2-4,3-5", 10, 1, 1, {2, 3, 4, 3, 4, 5}, nullptr},
    {"5-3", 10, 0, 1, {}, nullptr},
    {" 7 ", 10, 0, 1, {7}, nullptr},
    {"1,,2", 10, 0, 1, {1, 2}, nullptr},
    {",1,2,", 10, 0, 1, {1, 2}, nullptr},
    {"3,1", 10, 0, 1, {3, 1}, nullptr},
    {"1,1", 10, 0, 1, {1}, nullptr},
    {"5", 3, 0, 1, {3}, nullptr},
    {"1,3,5-9,12-", 14, 0, 1, {1, 3, 5, 6, 7, 8, 9, 12, 13, 14}, nullptr},
    {"0-2", 10, 0, 1, {1, 2}, nullptr},
    {"-0", 10, 0, 1, {1}, nullptr},
    {"12-20", 10, 0, 1, {10}, nullptr},
    {"99999999999999999999", 10, 0, 1, {10}, nullptr},
    {"9-,1-", 10, 0, 1, {9, 10, 1, 2, 3, 4, 5, 6, 7, 8}, nullptr},
    {"1-2-3", 10, 0, 0, {}, "Analysis syntax error,near by '1-2-3'"},
    {",,,", 10, 0, 0, {}, "Analysis syntax error,near by ',,,'"},
    {"1 - 5", 10, 0, 0, {}, "Analysis syntax error,near by '1 - 5'"},
    {"", 10, 0, 0, {}, "Invalid custom pages range!"},
    {"a", 10, 0, 0, {}, "Analysis syntax error,near by 'a'"},
    {"-", 10, 0, 0, {}, "Analysis syntax error,near by '-'"},
    {"--3", 10, 0, 0, {}, "Analysis syntax error,near by '--3'"},
    {"+3", 10, 0, 0, {}, "Analysis syntax error,near by '+3'"},
    {"2,x3 ,4", 10, 0, 0, {}, "Analysis syntax error,near by 'x3'"},
    {"1, ,2", 10, 0, 0, {}, "Analysis syntax error,near by ''"},
    {"3-", 10, 0, 1, {3, 4, 5, 6, 7, 8, 9, 10}, nullptr},
    {"1-3-", 10, 0, 0, {}, "Analysis syntax error,near by '1-3-'"},
};

TEST(PageRange, CaseTable)
{
    for (const RangeCase &c : kCases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        std::string copy = c.text;
        PageRangeParser parser;
        int ok = parser.parse(copy.data(), c.maxPage, c.keepDuplicates);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(collect(parser), c.pages);
            EXPECT_EQ(parser.getPageCount(), (int)c.pages.size());
            EXPECT_EQ(parser.nextPage(), 0);  // stays at the end
        } else {
            EXPECT_STREQ(parser.getMessage(), c.message);
            EXPECT_EQ(parser.getPageCount(), 0);
            EXPECT_EQ(parser.nextPage(), 0);
        }
    }
}

TEST(PageRange, NullText)
{
    PageRangeParser parser;
    EXPECT_EQ(parser.parse(nullptr, 10, 0), 0);
    EXPECT_STREQ(parser.getMessage(), "Invalid custom pages range!");
}

TEST(PageRange, ItemKindsAndBounds)
{
    std::string text = "4,-3,7-,2-6,9-1";
    PageRangeParser parser;
    ASSERT_EQ(parser.parse(text.data(), 10, 1), 1);
    struct Want {
        int kind, first, last;
    } want[] = {{PAGE_RANGE_SINGLE, 4, 4},
                {PAGE_RANGE_TO, 1, 3},
                {PAGE_RANGE_FROM, 7, 10},
                {PAGE_RANGE_SPAN, 2, 6},
                {PAGE_RANGE_SPAN, 9, 1}};
    int i = 0;
    for (const PageRangeItem &item : parser.items()) {
        ASSERT_LT(i, 5);
        EXPECT_EQ(item.kind, want[i].kind) << i;
        EXPECT_EQ(item.first, want[i].first) << i;
        EXPECT_EQ(item.last, want[i].last) << i;
        ++i;
    }
    EXPECT_EQ(i, 5);
    // The text was split in place at its commas.
    EXPECT_STREQ(text.c_str(), "4");
}

TEST(PageRange, DuplicatesKeepFirstOccurrenceInPlace)
{
    std::string text = "5,1-6,5,2";
    PageRangeParser parser;
    ASSERT_EQ(parser.parse(text.data(), 10, 0), 1);
    std::vector<int> expanded(parser.getPages(), parser.getPages() + parser.getTotal());
    EXPECT_EQ(expanded, (std::vector<int> {5, 1, 2, 3, 4, -1, 6, -1, -1}));
    EXPECT_EQ(parser.getPageCount(), 6);
    EXPECT_EQ(collect(parser), (std::vector<int> {5, 1, 2, 3, 4, 6}));
}

TEST(PageRange, LongTokensAndMessagesAreBounded)
{
    // A token too long for an item is refused, naming it.
    std::string token(60, '1');
    std::string text = "2," + token;
    PageRangeParser parser;
    EXPECT_EQ(parser.parse(text.data(), 10, 0), 0);
    EXPECT_EQ(std::string(parser.getMessage()), "Analysis syntax error,near by '" + token + "'");

    // 51 characters still fit an item.
    std::string fits = std::string(50, '0') + "7";
    PageRangeParser parser2;
    EXPECT_EQ(parser2.parse(fits.data(), 10, 0), 1);
    EXPECT_EQ(collect(parser2), (std::vector<int> {7}));

    // A message never grows beyond 255 characters.
    std::string commas(400, ',');
    PageRangeParser parser3;
    EXPECT_EQ(parser3.parse(commas.data(), 10, 0), 0);
    EXPECT_EQ(strlen(parser3.getMessage()), 255u);
    EXPECT_EQ(std::string(parser3.getMessage()).compare(0, 31, "Analysis syntax error,near by '"), 0);
}

TEST(PageRange, ReusedParserStartsAfresh)
{
    PageRangeParser parser;
    std::string a = "1-3";
    ASSERT_EQ(parser.parse(a.data(), 10, 0), 1);
    std::string b = "9";
    ASSERT_EQ(parser.parse(b.data(), 10, 0), 1);
    EXPECT_EQ(collect(parser), (std::vector<int> {9}));
}

TEST(PageRange, TrimSpaces)
{
    struct {
        const char *in, *out;
    } cases[] = {{"  a b  ", "a b"}, {"   ", ""}, {"", ""}, {"x", "x"}, {"\tx ", "\tx"}};
    for (auto &c : cases) {
        std::string s = c.in;
        trimSpaces(s.data());
        EXPECT_STREQ(s.c_str(), c.out) << "'" << c.in << "'";
    }
    EXPECT_EQ(PageRangeParser::isDigits("0123"), 1);
    EXPECT_EQ(PageRangeParser::isDigits(""), 0);
    EXPECT_EQ(PageRangeParser::isDigits("1a"), 0);
    EXPECT_EQ(PageRangeParser::isDigits(nullptr), 0);
}

TEST(PageRange, HugeRangeOnHugeDocumentDoesNotCrash)
{
    // The clamp keeps the list bounded by the page count.
    std::string text = "1-,1-";
    PageRangeParser parser;
    ASSERT_EQ(parser.parse(text.data(), 3000, 0), 1);
    EXPECT_EQ(parser.getPageCount(), 3000);
    EXPECT_EQ(parser.getTotal(), 6000);
}

}  // namespace

// Part names from the URIs of a package's markup: one resolution serves the
// package's reading order and resource keys (which look names up in lower
// case) and the page rewrite (remote dictionaries, images).
#include <gtest/gtest.h>

#include "package/part_names.h"

namespace {

struct NameCase {
    const char *base;
    const char *uri;
    const char *expected;
};

const char *const kPage = "Documents/1/Pages/1.fpage";

// Where the page rewrite's own resolver used to differ, the row says what it
// gave (the package's resolver gave the lower case of the expected name).
const NameCase kNameCases[] = {
    {kPage, "2.fpage", "Documents/1/Pages/2.fpage"},
    {kPage, "../Resources/a.dict", "Documents/1/Resources/a.dict"},
    {kPage, "/Resources/A.Dict", "Resources/A.Dict"},
    {kPage, "Img/x.PNG", "Documents/1/Pages/Img/x.PNG"},
    {kPage, "./x.png", "Documents/1/Pages/x.png"},
    {kPage, "a//b/./c.png", "Documents/1/Pages/a/b/c.png"},
    {kPage, "../../../../x.png", "x.png"},  // never above the root
    {kPage, "/../x.png", "x.png"},
    {kPage, " \tx.png\r\n", "Documents/1/Pages/x.png"},
    {kPage, "x.png#page=2", "Documents/1/Pages/x.png"},  // was "Documents/1/Pages/x.png#page=2"
    {kPage, "x.png?v=1", "Documents/1/Pages/x.png"},  // was "Documents/1/Pages/x.png?v=1"
    {kPage, "x.png?v=1#a", "Documents/1/Pages/x.png"},
    {kPage, "x%20y.png", "Documents/1/Pages/x%20y.png"},  // escapes as the zip item names hold them
    {kPage, "", "Documents/1/Pages"},
    {kPage, "/", ""},
    {"Documents//1/Pages/1.fpage", "x.png", "Documents/1/Pages/x.png"},  // was "Documents//1/Pages/x.png"
    {"Documents/1/../2/Pages/1.fpage", "x.png", "Documents/2/Pages/x.png"},  // was "Documents/1/../2/Pages/x.png"
    {"/Documents/1/Pages/1.fpage", "x.png", "Documents/1/Pages/x.png"},
    {"", "FixedDocumentSequence.fdseq", "FixedDocumentSequence.fdseq"},
    {"", "/FixedDocumentSequence.fdseq", "FixedDocumentSequence.fdseq"},
    {"FixedDocumentSequence.fdseq", "Documents/1/FixedDocument.fdoc", "Documents/1/FixedDocument.fdoc"},
};

class PartNames : public ::testing::TestWithParam<NameCase> { };

TEST_P(PartNames, Resolve)
{
    const NameCase &c = GetParam();
    EXPECT_EQ(rendak::resolve_part_name(c.base, c.uri), c.expected) << c.base << " + " << c.uri;
}

INSTANTIATE_TEST_SUITE_P(Table, PartNames, ::testing::ValuesIn(kNameCases));

}  // namespace

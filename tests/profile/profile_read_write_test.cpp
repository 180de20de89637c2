// The private-profile layer: reading, integer parsing and in-memory writing.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "platform/profile/private_profile.h"

using platform::profile::IniDocument;
using platform::profile::ParseProfileInt;

namespace {

// One parsing case: the file text, the section and key looked up, and the value Get should return,
// where std::nullopt means the key is not found.
struct ReadCase {
    const char *name;
    std::string content;
    const char *section;
    const char *key;
    std::optional<std::string> expected;
};

// Lets gtest print a failing case by its name rather than as the raw bytes of its content.
std::ostream &operator<<(std::ostream &os, const ReadCase &c) { return os << c.name; }

// Each name doubles as the generated test name, so it uses only letters, digits and underscores.
// The two cases holding NUL bytes build their strings with an explicit length (12 and 11), since
// building from a plain literal would stop at the first NUL. Quotes are removed only as one
// matching pair around the trimmed value, a semicolon starts a comment only at the start of a
// line, and the first duplicate section or key wins, so keys in a later repeat of a section are
// never seen.
const std::vector<ReadCase> kReadCases = {
    {"plain", "[Set]\nmode=0\n", "Set", "mode", "0"},
    {"names_ignore_case", "[set]\nMODE=3\n", "SET", "Mode", "3"},
    {"blanks_trimmed", "  [ Set ]  \n  mode  =  5  \n", "Set", "mode", "5"},
    {"tabs_trimmed", "[a]\n\tk\t=\tv\t\n", "a", "k", "v"},
    {"double_quotes_removed", "[a]\nk=\"  x y \"\n", "a", "k", "  x y "},
    {"single_quotes_removed", "[a]\nk='q'\n", "a", "k", "q"},
    {"only_one_pair_removed", "[a]\nk=\"\"q\"\"\n", "a", "k", "\"q\""},
    {"mismatched_quotes_kept", "[a]\nk=\"q'\n", "a", "k", "\"q'"},
    {"lone_quote_kept", "[a]\nk=\"\n", "a", "k", "\""},
    {"empty_quotes", "[a]\nk=\"\"\n", "a", "k", ""},
    {"comment_skipped", "[a]\n;k=1\nk=2\n", "a", "k", "2"},
    {"indented_comment", "[a]\n   ; k=1\n", "a", "k", std::nullopt},
    {"semicolon_in_value_kept", "[a]\nk=1 ; note\n", "a", "k", "1 ; note"},
    {"first_duplicate_key_wins", "[a]\nk=1\nk=2\n", "a", "k", "1"},
    {"first_duplicate_section_wins", "[a]\nk=1\n[a]\nk=2\n", "a", "k", "1"},
    {"later_duplicate_section_unseen", "[a]\nk=1\n[a]\nj=3\n", "a", "j", std::nullopt},
    {"crlf", "[a]\r\nk=v\r\n", "a", "k", "v"},
    {"crlf_empty_value", "[a]\r\nk=\r\n", "a", "k", ""},
    {"bom_skipped", "\xEF\xBB\xBF[a]\nk=v\n", "a", "k", "v"},
    {"no_final_newline", "[a]\nk=v", "a", "k", "v"},
    {"entry_without_equals", "[a]\nk\n", "a", "k", ""},
    {"equals_in_value", "[a]\nk=a=b\n", "a", "k", "a=b"},
    {"key_before_any_section", "k=1\n[a]\n", "a", "k", std::nullopt},
    {"key_of_other_section", "[a]\n[b]\nk=1\n", "a", "k", std::nullopt},
    {"section_ends_at_next", "[a]\nx=1\n[b]\nk=1\n", "b", "k", "1"},
    {"broken_header_skipped", "[a]\n[b\nk=1\n", "a", "k", "1"},
    {"header_with_trailing_text", "[a] ; c\nk=1\n", "a", "k", "1"},
    {"section_name_with_blank", "[My Sec]\nk=1\n", "my sec", "k", "1"},
    {"missing_section", "[a]\nk=1\n", "b", "k", std::nullopt},
    {"missing_key", "[a]\nk=1\n", "a", "j", std::nullopt},
    {"empty_key_never_matches", "[a]\n=1\n", "a", "", std::nullopt},
    {"empty_file", "", "a", "k", std::nullopt},
    {"binary_noise", std::string("\0\xff[\x01\n]\n=\n\r\r\n", 12), "a", "k", std::nullopt},
    {"nul_inside_value", std::string("[a]\nk=x\0y\n", 11), "a", "k", std::string("x\0y", 3)},
};

class ProfileRead : public ::testing::TestWithParam<ReadCase> { };

TEST_P(ProfileRead, Get)
{
    const ReadCase &c = GetParam();
    // Each case parses its whole text afresh and looks up a single key.
    EXPECT_EQ(IniDocument::Parse(c.content).Get(c.section, c.key), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileRead, ::testing::ValuesIn(kReadCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The text to parse, the default to pass, and the result expected.
struct IntCase {
    const char *text;
    int def;
    int expected;
};

class ProfileInt : public ::testing::TestWithParam<IntCase> { };

TEST_P(ProfileInt, Parse)
{
    const IntCase &c = GetParam();
    EXPECT_EQ(ParseProfileInt(c.text, c.def), c.expected) << "text \"" << c.text << "\"";
}

// Leading blanks and a sign are accepted and digits are read up to the first non-digit ("12abc"
// gives 12, "3.9" gives 3, "1 2" gives 1, "0x10" stops after its 0). Text with no digits gives 0,
// even a lone "-" or "- 5"; only empty or blank text gives the default; out-of-range numbers clamp
// to INT_MAX or INT_MIN.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileInt,
                         ::testing::Values(IntCase {"12abc", 5, 12}, IntCase {"abc", 5, 0}, IntCase {"", 72, 72},
                                           IntCase {"   ", 72, 72}, IntCase {"-5", 0, -5}, IntCase {"+7", 0, 7},
                                           IntCase {"  42", 0, 42}, IntCase {"007", 0, 7}, IntCase {"0x10", 9, 0},
                                           IntCase {"-", 9, 0}, IntCase {"- 5", 9, 0}, IntCase {"1 2", 0, 1},
                                           IntCase {"2147483647", 0, INT_MAX}, IntCase {"-2147483648", 0, INT_MIN},
                                           IntCase {"99999999999999999999", 0, INT_MAX},
                                           IntCase {"-99999999999999999999", 0, INT_MIN}, IntCase {"3.9", 0, 3}));

// One write case: the text before, the key to set, and the exact text Serialize must produce
// afterwards.
struct WriteCase {
    const char *name;
    std::string before;
    const char *section;
    const char *key;
    std::string value;
    std::string after;
};

// A replaced line is rewritten as key=value in the stored key's spelling, dropping its padding. A
// new key goes after the section's last entry, ahead of blank or comment lines. A new section is
// appended after one blank line. New lines take CRLF when the file uses it. Values with edge
// blanks or quotes get one added pair of double quotes. Each CR and LF in a value becomes a blank,
// so "l1\r\nl2" becomes "l1  l2".
const std::vector<WriteCase> kWriteCases = {
    {"new_file", "", "a", "k", "v", "[a]\nk=v\n"},
    {"replace_in_place_keeps_everything_else", "; top\n[a]\nx=1\nk=old\ny=2\n[b]\nz=3\n", "a", "k", "new",
     "; top\n[a]\nx=1\nk=new\ny=2\n[b]\nz=3\n"},
    {"replace_keeps_stored_key_spelling", "[A]\nKey=1\n", "a", "KEY", "2", "[A]\nKey=2\n"},
    {"replace_spaced_entry", "[a]\n  k  =  1  \n", "a", "k", "2", "[a]\nk=2\n"},
    {"add_after_last_entry", "[a]\nx=1\n\n[b]\ny=2\n", "a", "k", "v", "[a]\nx=1\nk=v\n\n[b]\ny=2\n"},
    {"add_before_trailing_comment", "[a]\nx=1\n; about b\n[b]\n", "a", "k", "v", "[a]\nx=1\nk=v\n; about b\n[b]\n"},
    {"add_to_empty_section", "[a]\n[b]\n", "a", "k", "v", "[a]\nk=v\n[b]\n"},
    {"add_section_at_end", "[a]\nx=1\n", "b", "k", "v", "[a]\nx=1\n\n[b]\nk=v\n"},
    {"add_section_after_blank", "[a]\nx=1\n\n", "b", "k", "v", "[a]\nx=1\n\n[b]\nk=v\n"},
    {"no_final_newline_add_key", "[a]\nx=1", "a", "k", "v", "[a]\nx=1\nk=v\n"},
    {"no_final_newline_add_section", "[a]\nx=1", "b", "k", "v", "[a]\nx=1\n\n[b]\nk=v\n"},
    {"crlf_kept", "[a]\r\nx=1\r\n", "a", "k", "v", "[a]\r\nx=1\r\nk=v\r\n"},
    {"crlf_new_section", "[a]\r\nx=1\r\n", "b", "k", "v", "[a]\r\nx=1\r\n\r\n[b]\r\nk=v\r\n"},
    {"mixed_endings_untouched", "[a]\r\nx=1\ny=2\r\n", "a", "x", "9", "[a]\r\nx=9\ny=2\r\n"},
    {"bom_kept", "\xEF\xBB\xBF[a]\nx=1\n", "a", "x", "2", "\xEF\xBB\xBF[a]\nx=2\n"},
    {"first_duplicate_key_replaced", "[a]\nk=1\nk=2\n", "a", "k", "9", "[a]\nk=9\nk=2\n"},
    {"first_duplicate_section_used", "[a]\nx=1\n[a]\ny=2\n", "a", "k", "v", "[a]\nx=1\nk=v\n[a]\ny=2\n"},
    {"unknown_and_odd_lines_kept", "junk\n[a]\n[broken\nodd line\n", "a", "k", "v",
     "junk\n[a]\n[broken\nodd line\nk=v\n"},
    {"blanks_quoted", "", "a", "k", "  pad  ", "[a]\nk=\"  pad  \"\n"},
    {"quotes_protected", "", "a", "k", "\"q\"", "[a]\nk=\"\"q\"\"\n"},
    {"single_quotes_protected", "", "a", "k", "'q'", "[a]\nk=\"'q'\"\n"},
    {"line_breaks_replaced", "", "a", "k", "l1\r\nl2\n[evil]\nx=1", "[a]\nk=l1  l2 [evil] x=1\n"},
    {"empty_value", "[a]\nk=1\n", "a", "k", "", "[a]\nk=\n"},
};

class ProfileWrite : public ::testing::TestWithParam<WriteCase> { };

TEST_P(ProfileWrite, Set)
{
    const WriteCase &c = GetParam();
    IniDocument doc = IniDocument::Parse(c.before);
    // Set succeeds for every case here; the whole serialised text is then compared, so any
    // unexpected change elsewhere in the file fails the case.
    ASSERT_TRUE(doc.Set(c.section, c.key, c.value));
    EXPECT_EQ(doc.Serialize(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ProfileWrite, InjectedLineBreaksAddNoKeysOrSections)
{
    IniDocument doc = IniDocument::Parse("[Pdf]\n");
    // The value tries to end its line and start a key and a section of its own.
    ASSERT_TRUE(doc.Set("Pdf", "title", "x\r\nencrypt=0\n[Set]\nmode=0"));
    // Parsing the written text back checks the result as a later reader would see it.
    IniDocument back = IniDocument::Parse(doc.Serialize());
    EXPECT_EQ(back.Get("Pdf", "encrypt"), std::nullopt);
    EXPECT_EQ(back.Get("Set", "mode"), std::nullopt);
    // The CR LF pair became two blanks and each lone LF one blank, leaving everything on the title
    // line.
    EXPECT_EQ(back.Get("Pdf", "title"), "x  encrypt=0 [Set] mode=0");
}

class ProfileRoundTrip : public ::testing::TestWithParam<std::string> { };

TEST_P(ProfileRoundTrip, ValueReadsBackUnchanged)
{
    IniDocument doc;
    ASSERT_TRUE(doc.Set("a", "k", GetParam()));
    // A second key set after k shows that the value neither spilled into nor swallowed the line
    // that follows it.
    ASSERT_TRUE(doc.Set("a", "after", "z"));
    IniDocument back = IniDocument::Parse(doc.Serialize());
    EXPECT_EQ(back.Get("a", "k"), GetParam());
    EXPECT_EQ(back.Get("a", "after"), "z");
}

// The values sit on the quoting and trimming rules: edge blanks and tabs, lone and paired quotes,
// text that looks like a comment, a header or key=value, backslashes, bytes above 0x7F, and a
// 5000-character value.
INSTANTIATE_TEST_SUITE_P(Values, ProfileRoundTrip,
                         ::testing::Values("", " ", "  a", "a  ", "\tx\t", "\"", "\"\"", "'x'", "\"x'", "a=b", ";x",
                                           "[x]", "=", "C:\\Users\\name\\My Doc\\", "\xC3\xA4\xE2\x82\xAC",
                                           std::string(5000, 'w')));

struct BadName {
    const char *section;
    const char *key;
};

class ProfileBadName : public ::testing::TestWithParam<BadName> { };

TEST_P(ProfileBadName, Refused)
{
    IniDocument doc = IniDocument::Parse("[a]\nk=1\n");
    const std::string before = doc.Serialize();
    EXPECT_FALSE(doc.Set(GetParam().section, GetParam().key, "v"));
    // A refused Set must leave the document exactly as it was parsed.
    EXPECT_EQ(doc.Serialize(), before);
}

// Refused names: empty ones, ones holding a header end, a key separator, a leading comment or
// section mark, or a line break, and ones with edge blanks that reading would trim away.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileBadName,
                         ::testing::Values(BadName {"", "k"}, BadName {"a", ""}, BadName {"a]", "k"},
                                           BadName {"a", "k=x"}, BadName {"a", ";k"}, BadName {"a", "[k"},
                                           BadName {"a\n", "k"}, BadName {"a", "k\r"}, BadName {" a", "k"},
                                           BadName {"a", "k "}));

}  // namespace

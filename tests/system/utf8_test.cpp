// UTF-8 read a sequence at a time: what the bytes spell, how many they
// take, and whether the sequence is whole and follows the Unicode rules.
// The text of page items keeps a whole sequence's value (its ANSI byte or
// '?') and writes '?' for one that is not whole; the XPS interpreter takes
// U+FFFD for any sequence that is not valid.
#include "platform/system/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace sys = platform::system;

namespace {

struct Utf8Case {
    const char *what;
    std::string bytes;
    uint32_t code;  // checked when complete
    std::size_t length;
    bool complete;
    bool valid;
};

TEST(Utf8, ReadsOneSequence)
{
    const Utf8Case cases[] = {
        {"ASCII", "A", 0x41, 1, true, true},
        {"NUL", std::string(1, '\0'), 0, 1, true, true},
        {"two bytes", "\xC3\xA9!", 0xE9, 2, true, true},
        {"three bytes", "\xE2\x82\xAC", 0x20AC, 3, true, true},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4, true, true},
        {"largest", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true, true},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0x110000, 4, true, false},
        {"lead F5", "\xF5\x80\x80\x80", 0x140000, 4, true, false},
        {"overlong NUL", "\xC0\x80", 0, 2, true, false},
        {"overlong A", "\xC1\x81", 0x41, 2, true, false},
        {"overlong three bytes", "\xE0\x80\xAF", 0x2F, 3, true, false},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0xFFFF, 4, true, false},
        {"high surrogate", "\xED\xA0\x80", 0xD800, 3, true, false},
        {"low surrogate", "\xED\xBF\xBF", 0xDFFF, 3, true, false},
        {"last before surrogates", "\xED\x9F\xBF", 0xD7FF, 3, true, true},
        {"lone continuation",
         "\x80"
         "A",
         0, 1, false, false},
        {"lead F8", "\xF8\x88\x80\x80\x80", 0, 1, false, false},
        {"lead FF", "\xFF", 0, 1, false, false},
        {"truncated at the end", "\xE2\x82", 0, 2, false, false},
        {"lead alone at the end", "\xF0", 0, 1, false, false},
        // The byte that breaks a sequence is left for the next one.
        {"broken by ASCII", "\xC3(", 0, 1, false, false},
        {"broken after one continuation",
         "\xE2\x82"
         "A",
         0, 2, false, false},
        {"broken by a lead", "\xF0\x9F\x98\xC3\xA9", 0, 3, false, false},
    };
    for (const Utf8Case &c : cases) {
        const sys::Utf8Sequence s =
            sys::ReadUtf8(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(s.length, c.length) << c.what;
        EXPECT_EQ(s.complete, c.complete) << c.what;
        EXPECT_EQ(s.valid, c.valid) << c.what;
        if (c.complete) {
            EXPECT_EQ(s.code, c.code) << c.what;
        }
    }
}

// Only the given size is read, even where the bytes go on.
TEST(Utf8, ReadsNoFurtherThanTheSize)
{
    const unsigned char bytes[] = {0xE2, 0x82, 0xAC};
    const sys::Utf8Sequence s = sys::ReadUtf8(bytes, 2);
    EXPECT_FALSE(s.complete);
    EXPECT_EQ(s.length, 2u);
}

}  // namespace

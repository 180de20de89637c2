// SecretString: the password holder of opened documents.  Absent and empty
// stay apart (a null password is not an empty one), a secret can take a new
// value made from its own text, and clearing overwrites the bytes it held.
#include <gtest/gtest.h>

#include <string>

#include "api/secret_string.h"

namespace {

using namespace vexil;

TEST(SecretString, AbsentEmptyAndText)
{
    SecretString s;
    EXPECT_EQ(s.get(), nullptr);
    s.assign("");
    ASSERT_NE(s.get(), nullptr);
    EXPECT_STREQ(s.get(), "");
    s.assign("owner");
    EXPECT_STREQ(s.get(), "owner");
    s.assign(nullptr);
    EXPECT_EQ(s.get(), nullptr);
}

TEST(SecretString, NewValueFromItsOwnText)
{
    const std::string longText(100, 'p');
    for (const std::string &text : {std::string("short"), longText}) {
        SecretString s;
        s.assign(text.c_str());
        s.assign(s.get());
        ASSERT_NE(s.get(), nullptr);
        EXPECT_EQ(std::string(s.get()), text);
    }
}

TEST(SecretString, ClearOverwritesTheBytes)
{
    // A text too long to sit inside the string object: clearing keeps the
    // buffer, so what it holds afterwards can be read.
    const std::string text(64, 'x');
    SecretString s;
    s.assign(text.c_str());
    const char *held = s.get();
    s.clear();
    EXPECT_EQ(s.get(), nullptr);
    EXPECT_EQ(std::string(held, text.size()), std::string(text.size(), '\0'));
}

}  // namespace

// Per-user protection of stored secrets.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/profile/protect.h"
#include "test_env.h"

namespace fs = std::filesystem;
using namespace platform::profile;

namespace {

class Protect : public folivane_test::TempHomeTest {
protected:
    // The key file lives under the test's temporary root, so each test starts without a key.
    fs::path KeyFile() const { return Root() / "data" / "Tarvolk" / "Folivane" / "Profile.key"; }
    // Builds a new protector on every call, all of them given the same key file path.
    DataProtector Protector() const { return DataProtector(KeyFile()); }
};

TEST_F(Protect, RoundTripHidesTheSecret)
{
    auto sealed = Protector().Protect("s3cret-Pass", "pdf/upass");
    ASSERT_TRUE(sealed);
    // The sealed text starts with kPrefix, does not show the secret and holds no CR or LF, so it
    // fits on one profile line.
    EXPECT_EQ(sealed->rfind(DataProtector::kPrefix, 0), 0u);
    EXPECT_EQ(sealed->find("s3cret"), std::string::npos);
    EXPECT_EQ(sealed->find_first_of("\r\n"), std::string::npos);
    // The same context string that sealed the value is passed to open it again.
    SecretValue back = Protector().Unprotect(*sealed, "pdf/upass");
    EXPECT_EQ(back.status, SecretStatus::Decrypted);
    EXPECT_EQ(back.value, "s3cret-Pass");
}

TEST_F(Protect, KeyFileCreatedOwnerOnly)
{
    ASSERT_TRUE(Protector().Protect("x", "c"));
    // The key is 32 bytes long; the file is 0600, and both folders above it are 0700.
    EXPECT_EQ(fs::file_size(KeyFile()), 32u);
    EXPECT_EQ(Mode(KeyFile()), 0600u);
    EXPECT_EQ(Mode(KeyFile().parent_path()), 0700u);
    EXPECT_EQ(Mode(KeyFile().parent_path().parent_path()), 0700u);
}

TEST_F(Protect, FreshNonceEachTime)
{
    auto a = Protector().Protect("same", "c");
    auto b = Protector().Protect("same", "c");
    ASSERT_TRUE(a && b);
    // Sealing the same secret twice gives different text, so equal stored values do not reveal
    // equal secrets.
    EXPECT_NE(*a, *b);
}

TEST_F(Protect, EmptySecretStoredEmptyWithoutKey)
{
    // An empty secret is stored as an empty string and needs no key, so none is created.
    EXPECT_EQ(Protector().Protect("", "c"), std::string());
    EXPECT_FALSE(fs::exists(KeyFile()));
}

TEST_F(Protect, PlainValuesPassThrough)
{
    // Near misses of the prefix, which differ in case, spacing or completeness, come back
    // unchanged as Plain, and reading them never creates a key.
    for (const char *plain : {"", "hunter2", "fvp1", "FVP1:abc", " fvp1:x"}) {
        SecretValue v = Protector().Unprotect(plain, "c");
        EXPECT_EQ(v.status, SecretStatus::Plain) << plain;
        EXPECT_EQ(v.value, plain);
    }
    EXPECT_FALSE(fs::exists(KeyFile()));
}

TEST_F(Protect, OtherContextCannotOpen)
{
    auto sealed = Protector().Protect("pw", "pdf/upass");
    ASSERT_TRUE(sealed);
    // A value sealed under one context cannot be opened under another.
    EXPECT_EQ(Protector().Unprotect(*sealed, "pdf/opass").status, SecretStatus::Unreadable);
}

TEST_F(Protect, TamperedValuesAreUnreadable)
{
    auto sealed = Protector().Protect("a fairly long password", "c");
    ASSERT_TRUE(sealed);
    const std::string &s = *sealed;
    const std::size_t body = DataProtector::kPrefix.size();
    std::vector<std::string> variants;
    // One character is changed at each of five positions, from just after the prefix to near the
    // end.
    for (std::size_t pos : {body, body + 10, body + 33, s.size() - 4, s.size() - 3}) {
        std::string t = s;
        t[pos] = t[pos] == 'A' ? 'B' : 'A';
        variants.push_back(t);
    }
    variants.push_back(s.substr(0, s.size() - 4));  // truncated
    variants.push_back(s + "AAAA");  // extended
    variants.push_back(std::string(DataProtector::kPrefix));
    variants.push_back(std::string(DataProtector::kPrefix) + "!!!!");
    variants.push_back(std::string(DataProtector::kPrefix) + "AAAA");  // shorter than nonce + tag
    variants.push_back(std::string(DataProtector::kPrefix) + std::string(200000, 'A'));
    // Every variant, including the 200000-character one, must come back Unreadable with an empty
    // value, never as partial plaintext.
    for (const std::string &v : variants) {
        SecretValue r = Protector().Unprotect(v, "c");
        EXPECT_EQ(r.status, SecretStatus::Unreadable) << v;
        EXPECT_EQ(r.value, "");
    }
}

TEST_F(Protect, AnotherUsersKeyCannotOpen)
{
    auto sealed = Protector().Protect("pw", "c");
    ASSERT_TRUE(sealed);
    fs::remove(KeyFile());
    // With the key gone, opening the value fails and does not create a new key.
    EXPECT_EQ(Protector().Unprotect(*sealed, "c").status, SecretStatus::Unreadable);
    EXPECT_FALSE(fs::exists(KeyFile()));  // reading never makes a key
    ASSERT_TRUE(Protector().Protect("other", "c"));  // new key
    // A freshly made key cannot open a value sealed under the old one.
    EXPECT_EQ(Protector().Unprotect(*sealed, "c").status, SecretStatus::Unreadable);
}

TEST_F(Protect, BadKeyFilesAreNotUsedOrReplaced)
{
    fs::create_directories(KeyFile().parent_path());
    // A key file of the wrong size is neither used nor overwritten.
    WriteFile(KeyFile(), "short");
    EXPECT_FALSE(Protector().Protect("pw", "c"));
    EXPECT_EQ(ReadFile(KeyFile()), "short");

    fs::remove(KeyFile());
    const fs::path elsewhere = Root() / "elsewhere.key";
    WriteFile(elsewhere, std::string(32, 'k'));
    // A link at the key path is refused, even though its target holds 32 bytes.
    fs::create_symlink(elsewhere, KeyFile());
    EXPECT_FALSE(Protector().Protect("pw", "c"));
}

TEST_F(Protect, NoKeyLocationMeansNoProtection)
{
    // Without a key path nothing can be sealed, and a prefixed value reads as Unreadable rather
    // than Plain.
    EXPECT_FALSE(DataProtector(fs::path()).Protect("pw", "c"));
    EXPECT_EQ(DataProtector(fs::path()).Unprotect("fvp1:AAAA", "c").status, SecretStatus::Unreadable);
}

}  // namespace

// Standard security revision 3: key lengths, passwords and permissions,
// checked with qpdf, Poppler, MuPDF and pikepdf.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "rendak_test_util.h"

namespace {

using rendak_test::convert;
using rendak_test::run_command;

// Which passwords the conversion is given; the owner and user passwords to open the file with are
// derived from it.
enum class Passwords { UserOnly, OwnerOnly, Both };

const char *kOwner = "Own3r pass";
const char *kUser = "us3r";

// The P value expected in the encrypted file for a given -dPermissions value. The bits of
// 0xFFFFF0C0 and 0x200 are always set, and print (4), modify (8) and annotations (32) also set
// 0x800, 0x400 and 0x100. For example, 0 gives 0xFFFFF2C0, that is -3392; 4 gives 0xFFFFFAC4, that
// is -1340; 60 gives 0xFFFFFFFC, that is -4.
int32_t expected_p(int given)
{
    uint32_t p = 0xFFFFF0C0u | static_cast<uint32_t>(given) | 0x200u;
    if (given & 4)
        p |= 0x800u;
    if (given & 8)
        p |= 0x400u;
    if (given & 32)
        p |= 0x100u;
    return static_cast<int32_t>(p);
}

// Parameters are the key length in bits, the passwords and the -dPermissions value. The input XPS
// is made once per suite and shared by all cases.
class Encryption : public ::testing::TestWithParam<std::tuple<int, Passwords, int>> {
protected:
    static void SetUpTestSuite()
    {
        // Kept on the heap so the folder lives from SetUpTestSuite to TearDownTestSuite, across
        // every case.
        fixture_dir_ = new rendak_test::TempDir;
        // make_fixture's result is stored for each case to check: 77 skips the case, and any other
        // non-zero value fails it.
        fixture_rc_ = rendak_test::make_fixture("basic", fixture_dir_->file("in.xps"));
    }
    static void TearDownTestSuite()
    {
        delete fixture_dir_;
        fixture_dir_ = nullptr;
    }
    static rendak_test::TempDir *fixture_dir_;
    static int fixture_rc_;
};
rendak_test::TempDir *Encryption::fixture_dir_ = nullptr;
// -1 fails the assertion in every case if the suite setup never stored a result.
int Encryption::fixture_rc_ = -1;

TEST_P(Encryption, ReadersAgree)
{
    if (fixture_rc_ == 77)
        GTEST_SKIP() << "no system TrueType font for the fixture";
    ASSERT_EQ(fixture_rc_, 0);
    const int bits = std::get<0>(GetParam());
    const Passwords pw = std::get<1>(GetParam());
    const int perms = std::get<2>(GetParam());
    rendak_test::TempDir dir;
    const std::string pdf = dir.file("out.pdf");

    std::vector<std::string> args = {"-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf};
    // UserOnly passes no owner password and OwnerOnly no user password; Both passes the two.
    if (pw != Passwords::UserOnly)
        args.push_back(std::string("-sOwnerPassword=") + kOwner);
    if (pw != Passwords::OwnerOnly)
        args.push_back(std::string("-sUserPassword=") + kUser);
    args.push_back("-dEncryptionR=3");
    args.push_back("-dKeyLength=" + std::to_string(bits));
    args.push_back("-dPermissions=" + std::to_string(perms));
    args.push_back(fixture_dir_->file("in.xps"));
    ASSERT_EQ(convert(args), 0);

    // Without an owner password the user password serves as both.
    const std::string owner = pw == Passwords::UserOnly ? kUser : kOwner;
    // OwnerOnly leaves the user password empty, which readers accept without any password given.
    const std::string user = pw == Passwords::OwnerOnly ? "" : kUser;
    const std::string p = std::to_string(expected_p(perms));

    EXPECT_EQ(run_command({"qpdf", "--is-encrypted", pdf}).status, 0);
    // Each reader must open the file with either password. In UserOnly both are the same string,
    // so the loop checks it twice.
    for (const std::string &password : {owner, user}) {
        auto show = run_command({"qpdf", "--show-encryption", "--password=" + password, pdf});
        EXPECT_EQ(show.status, 0) << show.err;
        // The searches include the newline so only the whole number matches; "P = -4" would
        // otherwise also be found in "P = -40".
        EXPECT_NE(show.out.find("R = 3\n"), std::string::npos) << show.out;
        EXPECT_NE(show.out.find("P = " + p + "\n"), std::string::npos) << show.out;
        EXPECT_NE(show.out.find("extract for accessibility: allowed"), std::string::npos);
        EXPECT_EQ(run_command({"qpdf", "--check", "--password=" + password, pdf}).status, 0);

        auto mu = run_command({"mutool", "info", "-p", password, pdf});
        EXPECT_EQ(mu.status, 0) << mu.err;

        // pdftotext is first given the password as an owner password. For the user password it is
        // rerun with -upw, and only that result is checked.
        auto text = run_command({"pdftotext", "-opw", password, pdf, "-"});
        if (password == user)
            text = run_command({"pdftotext", "-upw", password, pdf, "-"});
        EXPECT_NE(text.out.find("Hello Rendak"), std::string::npos) << text.err;
    }
    auto opw = run_command({"pdfinfo", "-opw", owner, pdf});
    EXPECT_EQ(opw.status, 0) << opw.err;
    EXPECT_NE(opw.out.find("Encrypted:       yes"), std::string::npos) << opw.out;
    auto upw = run_command({"pdfinfo", "-upw", user, pdf});
    EXPECT_EQ(upw.status, 0) << upw.err;

    auto plain = run_command({"pdfinfo", pdf});
    // An empty user password lets pdfinfo open the file unasked. Otherwise, opening without a
    // password or with a wrong one must fail.
    if (user.empty()) {
        EXPECT_EQ(plain.status, 0);
        EXPECT_NE(plain.out.find("Encrypted:       yes"), std::string::npos) << plain.out;
    } else {
        EXPECT_NE(plain.status, 0) << "opened without the user password";
        EXPECT_NE(run_command({"qpdf", "--check", pdf}).status, 0);
        EXPECT_NE(run_command({"mutool", "info", "-p", "wrong", pdf}).status, 0);
    }

    // The key length, read by a fourth implementation.
    auto py = run_command({"/usr/bin/python3", "-c",
                           "import sys, pikepdf\n"
                           "e = pikepdf.open(sys.argv[1], password=sys.argv[2]).encryption\n"
                           "print(e.bits, e.R, e.P)",
                           pdf, owner});
    // The pikepdf check runs only where Python can import it. Its line must give bits, revision 3
    // and P, e.g. "128 3 -4".
    if (py.err.find("No module named") == std::string::npos) {
        EXPECT_EQ(py.status, 0) << py.err;
        EXPECT_EQ(py.out, std::to_string(bits) + " 3 " + p + "\n");
    }
}

// Builds names such as "Key128_Both_P60". The array is indexed by the enum's value, so its order
// must follow the enum's declaration.
std::string name_of(const ::testing::TestParamInfo<std::tuple<int, Passwords, int>> &info)
{
    const char *pw[] = {"UserOnly", "OwnerOnly", "Both"};
    return "Key" + std::to_string(std::get<0>(info.param)) + "_" + pw[static_cast<int>(std::get<1>(info.param))] +
        "_P" + std::to_string(std::get<2>(info.param));
}

// Two key lengths, three password choices and three permission sets make 18 cases.
INSTANTIATE_TEST_SUITE_P(Table, Encryption,
                         ::testing::Combine(::testing::Values(40, 128),
                                            ::testing::Values(Passwords::UserOnly, Passwords::OwnerOnly,
                                                              Passwords::Both),
                                            ::testing::Values(0, 4, 60)),
                         name_of);

}  // namespace

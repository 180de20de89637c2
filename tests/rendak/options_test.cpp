// Switch parsing and the permission value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/options.h"

namespace {

using rendak::Device;
using rendak::Options;

// `args` is taken by value, so adding the program name leaves the caller's list alone. The argv
// pointers point into `args`, which lives until parse_options returns.
bool parse(std::vector<std::string> args, Options &out)
{
    args.insert(args.begin(), "rendak");
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    std::string error;
    // The error text is thrown away; only refusal or acceptance is checked here.
    return rendak::parse_options(static_cast<int>(argv.size()), argv.data(), out, error);
}

struct BadCase {
    const char *what;
    // The switches without the program name, which parse() adds.
    std::vector<std::string> args;
};

class BadSwitches : public ::testing::TestWithParam<BadCase> { };

TEST_P(BadSwitches, AreRefused)
{
    Options o;
    EXPECT_FALSE(parse(GetParam().args, o)) << GetParam().what;
}

const std::string kOut = "-sOutputFile=out.pdf";
const std::string kPdf = "-sDEVICE=pdfwrite";

// As the rows show: -q is unknown, and one device, one non-empty output name and exactly one input
// are required, with every switch before it. -r takes a positive integer N or NxM below 100000.
// EncryptionR and KeyLength reject the listed values. Permissions must be a number that fits.
INSTANTIATE_TEST_SUITE_P(
    Table, BadSwitches,
    ::testing::Values(BadCase {"unknown switch", {"-dNOPAUSE", "-q", kPdf, kOut, "in.xps"}},
                      BadCase {"unknown -d switch", {"-dFOO", kPdf, kOut, "in.xps"}},
                      BadCase {"unknown device", {"-sDEVICE=png16m", kOut, "in.xps"}},
                      BadCase {"no device", {kOut, "in.xps"}}, BadCase {"no output", {kPdf, "in.xps"}},
                      BadCase {"empty output", {kPdf, "-sOutputFile=", "in.xps"}}, BadCase {"no input", {kPdf, kOut}},
                      BadCase {"two inputs", {kPdf, kOut, "a.xps", "b.xps"}},
                      BadCase {"switch after input", {kPdf, "in.xps", kOut}},
                      BadCase {"resolution zero", {kPdf, kOut, "-r0", "in.xps"}},
                      BadCase {"resolution negative", {kPdf, kOut, "-r-72", "in.xps"}},
                      BadCase {"resolution text", {kPdf, kOut, "-rabc", "in.xps"}},
                      BadCase {"resolution half", {kPdf, kOut, "-r72x", "in.xps"}},
                      BadCase {"resolution trailing", {kPdf, kOut, "-r72x72x72", "in.xps"}},
                      BadCase {"resolution huge", {kPdf, kOut, "-r100000", "in.xps"}},
                      BadCase {"resolution fraction", {kPdf, kOut, "-r72.5", "in.xps"}},
                      BadCase {"revision 2", {kPdf, kOut, "-dEncryptionR=2", "in.xps"}},
                      BadCase {"revision text", {kPdf, kOut, "-dEncryptionR=three", "in.xps"}},
                      BadCase {"key length 64", {kPdf, kOut, "-dKeyLength=64", "in.xps"}},
                      BadCase {"key length empty", {kPdf, kOut, "-dKeyLength=", "in.xps"}},
                      BadCase {"permissions text", {kPdf, kOut, "-dPermissions=all", "in.xps"}},
                      BadCase {"permissions overflow", {kPdf, kOut, "-dPermissions=99999999999", "in.xps"}},
                      BadCase {"permissions trailing", {kPdf, kOut, "-dPermissions=4x", "in.xps"}},
                      BadCase {"empty input name", {kPdf, kOut, ""}}));

// Every switch of a complete encrypted-PDF call must be accepted and stored in its field.
TEST(Switches, FullPdfVectorOfTheConverter)
{
    Options o;
    ASSERT_TRUE(
        parse({"-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=C:/o/a.pdf", "-sOwnerPassword=own",
               "-sUserPassword=usr", "-dEncryptionR=3", "-dKeyLength=40", "-dPermissions=60", "in.xps"},
              o));
    EXPECT_EQ(o.device, Device::PdfWrite);
    EXPECT_EQ(o.output, "C:/o/a.pdf");
    EXPECT_EQ(o.owner_password, "own");
    EXPECT_EQ(o.user_password, "usr");
    EXPECT_EQ(o.encryption_r, 3);
    // The key length given with -dKeyLength is used as it is.
    EXPECT_EQ(o.effective_key_length(), 40);
    EXPECT_TRUE(o.permissions_given);
    EXPECT_EQ(o.permissions, 60u);
    // Passwords and permissions are given, so encryption is wanted.
    EXPECT_TRUE(o.wants_encryption());
    EXPECT_EQ(o.input, "in.xps");
}

struct ResolutionCase {
    std::string arg;
    int x, y;
};

// -rN sets both axes, -rXxY sets them separately, and with no -r both are 72.
TEST(Switches, Resolutions)
{
    const ResolutionCase cases[] = {
        {"-r72", 72, 72}, {"-r150x100", 150, 100}, {"-r300", 300, 300}, {"-r1x9600", 1, 9600}};
    for (const ResolutionCase &c : cases) {
        Options o;
        // The bitmap device with a numbered name, so only the resolution differs between rows.
        ASSERT_TRUE(parse({"-sDEVICE=bmp16m", "-sOutputFile=p%d.bmp", c.arg, "in.xps"}, o)) << c.arg;
        EXPECT_EQ(o.xdpi, c.x) << c.arg;
        EXPECT_EQ(o.ydpi, c.y) << c.arg;
    }
    // A fresh Options object, so the default is not left over from an earlier row.
    Options o;
    ASSERT_TRUE(parse({"-sDEVICE=bmp16m", "-sOutputFile=p%d.bmp", "in.xps"}, o));
    EXPECT_EQ(o.xdpi, 72);
    EXPECT_EQ(o.ydpi, 72);
}

// An empty owner password alone does not ask for encryption. -dPermissions=0 does, and without
// -dKeyLength the effective length is 128.
TEST(Switches, PlainPdfWantsNoEncryption)
{
    Options o;
    ASSERT_TRUE(parse({"-sDEVICE=pdfwrite", "-sOutputFile=a.pdf", "-sOwnerPassword=", "in.xps"}, o));
    EXPECT_FALSE(o.wants_encryption());
    ASSERT_TRUE(parse({"-sDEVICE=pdfwrite", "-sOutputFile=a.pdf", "-dPermissions=0", "in.xps"}, o));
    EXPECT_TRUE(o.wants_encryption());
    EXPECT_EQ(o.effective_key_length(), 128);
}

// The switch name is misspelled, so it is refused, and the refusal must not echo its value.
TEST(Switches, ErrorMessagesNeverCarryTheArgument)
{
    Options o;
    std::string error;
    const char *argv[] = {"rendak", "-sOwnerPasswrd=secret-value", "-sDEVICE=pdfwrite", "-sOutputFile=a.pdf", "in.xps"};
    // 5 is the number of entries in argv, program name included.
    ASSERT_FALSE(rendak::parse_options(5, argv, o, error));
    EXPECT_EQ(error.find("secret-value"), std::string::npos) << error;
}

struct PermissionCase {
    uint32_t given;
    uint32_t p;
};

// Each row gives the permission switch and the expected P value from permission_value. 60 is
// 4+8+16+32, all the single bits of the rows above, and 3 sets only bits that are ignored.
TEST(Permissions, ValueTable)
{
    const PermissionCase cases[] = {
        {0, 0xFFFFF2C0u},  // accessibility only
        {4, 0xFFFFFAC4u},  // print + full-quality print
        {8, 0xFFFFF6C8u},  // change + assembly
        {16, 0xFFFFF2D0u},  // copy
        {32, 0xFFFFF3E0u},  // annotations + form filling
        {60, 0xFFFFFFFCu},  // everything
        {3, 0xFFFFF2C0u},  // bits 1 and 2 stay clear
    };
    // The cast compares the result as a 32-bit pattern.
    for (const PermissionCase &c : cases)
        EXPECT_EQ(static_cast<uint32_t>(rendak::permission_value(c.given)), c.p) << c.given;
}

}  // namespace

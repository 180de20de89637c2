// The settings file: defaults, normalisation, blocks written and read back,
// protected passwords, and where the file lives.
#include <gtest/gtest.h>

#include <functional>

#include "PathUtil.h"
#include "Settings.h"
#include "platform/profile/private_profile.h"
#include "test_env.h"

namespace fs = std::filesystem;
using namespace folivane_settings;

namespace {

// Fixture that gives each test a private home from TempHomeTest and the settings path inside it.
// Only the folder is created, not the file, so every test starts with no profile.
class SettingsTest : public folivane_test::TempHomeTest {
protected:
    // The base SetUp must run first because GetProfilePath depends on the home and XDG variables
    // (see the location tests). The folder must exist before WriteProfile can create the file in
    // it.
    void SetUp() override
    {
        TempHomeTest::SetUp();
        profile_ = GetProfilePath();
        // A fatal failure in SetUp stops the test before its body runs, so no test writes into a
        // folder that could not be made.
        ASSERT_TRUE(EnsureProfileFolder(profile_));
    }
    const fs::path &Profile() const { return profile_; }
    void WriteProfile(const std::string &content) { WriteFile(profile_, content); }

private:
    // Fixed for the whole test; every read and write below goes through this one path.
    fs::path profile_;
};

// ---------------------------------------------------------------------------
// Location

TEST_F(SettingsTest, ProfileLivesUnderConfigHome)
{
    // The profile lands three levels below Home()/config and the key three levels below
    // Home()/data. Both folder levels above the profile must be owner-only (0700).
    EXPECT_EQ(Profile(), Home() / "config" / "Tarvolk" / "Folivane" / "Profile.ini");
    EXPECT_EQ(Mode(Profile().parent_path()), 0700u);
    EXPECT_EQ(Mode(Profile().parent_path().parent_path()), 0700u);
    EXPECT_EQ(GetSecretKeyPath(), Home() / "data" / "Tarvolk" / "Folivane" / "Profile.key");
}

// A relative XDG_CONFIG_HOME is ignored just like an unset XDG_DATA_HOME, so both paths fall back
// to ~/.config and ~/.local/share. The inner block ends both ScopedEnv objects before the test
// does.
TEST_F(SettingsTest, RelativeOrMissingXdgFallsBackToHome)
{
    {
        folivane_test::ScopedEnv config("XDG_CONFIG_HOME", std::string("relative/dir"));
        folivane_test::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(GetProfilePath(), Home() / ".config" / "Tarvolk" / "Folivane" / "Profile.ini");
        EXPECT_EQ(GetSecretKeyPath(), Home() / ".local" / "share" / "Tarvolk" / "Folivane" / "Profile.key");
    }
}

// ---------------------------------------------------------------------------
// Defaults with no file

TEST_F(SettingsTest, NoFileGivesEveryDefault)
{
    ASSERT_FALSE(fs::exists(Profile()));
    // Folder defaults are built from the home path plus a slash: output is home + "My Doc/", and
    // AddFile is the home itself.
    const std::string home = Home().string() + "/";

    OutputSettings o = ReadOutputSettings(Profile());
    EXPECT_EQ(o.otype, 0);
    EXPECT_EQ(o.type, 0);
    EXPECT_EQ(o.mode, 1);
    EXPECT_EQ(o.output, home + "My Doc/");
    EXPECT_EQ(o.AddFile, home);

    ImageSettings i = ReadImageSettings(Profile());
    EXPECT_EQ(i.each, 0);
    EXPECT_EQ(i.angle, 0);
    EXPECT_EQ(i.xdpi, 72);
    EXPECT_EQ(i.ydpi, 72);
    EXPECT_EQ(i.width, 594);
    EXPECT_EQ(i.height, 842);
    EXPECT_EQ(i.resize, 0);
    // Nine of the ten colour-depth fields default to "True Color"; only gifc differs.
    for (const std::string *c : {&i.bmpc, &i.pcxc, &i.pngc, &i.jpgc, &i.jp2c, &i.jpcc, &i.tgac, &i.rasc, &i.tifc}) {
        EXPECT_EQ(*c, "True Color");
    }
    EXPECT_EQ(i.gifc, "256 Color");
    EXPECT_EQ(i.JQu, 75);
    EXPECT_EQ(i.TJQu, 75);
    EXPECT_EQ(i.compress, 3);
    EXPECT_EQ(i.multpage, 0);

    PdfSettings p = ReadPdfSettings(Profile());
    for (int v : {p.encrypt, p.nocopy, p.noprint, p.nochange, p.noadd, p.level})
        EXPECT_EQ(v, 0);
    for (const std::string *t :
         {&p.upass, &p.opass, &p.title, &p.subject, &p.author, &p.keywords, &p.creator, &p.producer}) {
        EXPECT_EQ(*t, "");
    }
    // With nothing stored, no password can be flagged unreadable.
    EXPECT_FALSE(p.HasUnreadablePassword());

    StampSettings s = ReadStampSettings(Profile());
    EXPECT_EQ(s.tuse, 0);
    EXPECT_EQ(s.text, "watermark");
    EXPECT_EQ(s.fsize, 16);
    EXPECT_EQ(s.fcolor, 255);
    for (int v : {s.fpos, s.frotate, s.foffx, s.foffy, s.bground})
        EXPECT_EQ(v, 0);

    PsSettings ps = ReadPsSettings(Profile());
    EXPECT_EQ(ps.PaperSize, 0);
    EXPECT_EQ(ps.PaperW, 0);
    EXPECT_EQ(ps.PaperH, 0);
    EXPECT_EQ(ps.Expand, 0);
    EXPECT_EQ(ps.Shrink, 1);
    EXPECT_EQ(ps.Center, 1);
    EXPECT_EQ(ps.Duplex, 0);
    EXPECT_EQ(ps.PsLevel, 2);

    // Reading must neither create the profile nor the key file; only the writers may create them.
    EXPECT_FALSE(fs::exists(Profile()));  // reading creates nothing
    EXPECT_FALSE(fs::exists(GetSecretKeyPath()));
}

// ---------------------------------------------------------------------------
// Normalisation: one row per file content and the value it must give

struct NormCase {
    // Used as the test name suffix, so it must be unique and made only of letters, digits and
    // underscores.
    const char *name;
    const char *content;
    // A std::function, so a row can take either a named reader or a capture-free lambda that picks
    // one int field.
    std::function<int(const fs::path &)> read;
    int expected;
};

// Lets gtest print a failing row by its name instead of as raw bytes.
std::ostream &operator<<(std::ostream &os, const NormCase &c) { return os << c.name; }

// Named readers shared by several rows.
int ReadMode(const fs::path &p) { return ReadOutputSettings(p).mode; }
int Xdpi(const fs::path &p) { return ReadImageSettings(p).xdpi; }
int Ydpi(const fs::path &p) { return ReadImageSettings(p).ydpi; }

// The rows fix these rules. mode keeps only 0; any other value, including -1 and empty, reads 1.
// dpi values are clamped to 72..600, and text or negatives give 72. Leading digits are taken
// ("300dpi" gives 300, "800px" gives 800), and a number too big for int clamps to 600. Stamp
// offsets and rotation keep their sign, while fsize with no digits reads 0, not its default 16.
// PostScript values are not range-checked. Section names ignore case, but a key is found only in
// its own section.
const NormCase kNormCases[] = {
    {"mode_7_reads_1", "[Set]\nmode=7\n", ReadMode, 1},
    {"mode_0_stays_0", "[Set]\nmode=0\n", ReadMode, 0},
    {"mode_minus_1_reads_1", "[Set]\nmode=-1\n", ReadMode, 1},
    {"mode_empty_reads_default", "[Set]\nmode=\n", ReadMode, 1},
    {"xdpi_50_clamps_to_72", "[Img]\nxdpi=50\n", Xdpi, 72},
    {"xdpi_1200_clamps_to_600", "[Img]\nxdpi=1200\n", Xdpi, 600},
    {"xdpi_abc_reads_72", "[Img]\nxdpi=abc\n", Xdpi, 72},
    {"xdpi_negative_reads_72", "[Img]\nxdpi=-300\n", Xdpi, 72},
    {"xdpi_in_range_kept", "[Img]\nxdpi=300dpi\n", Xdpi, 300},
    {"xdpi_bounds_kept", "[Img]\nxdpi=600\n", Xdpi, 600},
    {"ydpi_huge_clamps", "[Img]\nydpi=99999999999999\n", Ydpi, 600},
    {"ydpi_72_kept", "[Img]\nydpi=72\n", Ydpi, 72},
    {"foffx_negative_survives", "[Pdf]\nfoffx=-20\n", [](const fs::path &p) { return ReadStampSettings(p).foffx; },
     -20},
    {"foffy_negative_survives", "[Pdf]\nfoffy=-7\n", [](const fs::path &p) { return ReadStampSettings(p).foffy; }, -7},
    {"frotate_negative_survives", "[Pdf]\nfrotate=-45\n",
     [](const fs::path &p) { return ReadStampSettings(p).frotate; }, -45},
    {"width_as_typed", "[Img]\nwidth=800px\n", [](const fs::path &p) { return ReadImageSettings(p).width; }, 800},
    {"fsize_text_reads_0", "[Pdf]\nfsize=big\n", [](const fs::path &p) { return ReadStampSettings(p).fsize; }, 0},
    {"paperw_negative_not_clamped", "[Ps]\nPaperW=-5\n", [](const fs::path &p) { return ReadPsSettings(p).PaperW; },
     -5},
    {"pslevel_out_of_range_not_clamped", "[Ps]\nPsLevel=99\n",
     [](const fs::path &p) { return ReadPsSettings(p).PsLevel; }, 99},
    {"section_names_ignore_case", "[img]\nXDPI=144\n", Xdpi, 144},
    {"key_in_wrong_section_ignored", "[Set]\nxdpi=300\n", Xdpi, 72},
};

// Reuses SettingsTest::SetUp, so each row gets a fresh home and an empty profile folder.
class SettingsNormalisation : public SettingsTest, public ::testing::WithParamInterface<NormCase> { };

TEST_P(SettingsNormalisation, Reads)
{
    // Only this row's content is written, so every other key reads as its default.
    WriteProfile(GetParam().content);
    EXPECT_EQ(GetParam().read(Profile()), GetParam().expected);
}

// The generator turns each row's name into the instance name, for example
// Cases/SettingsNormalisation.Reads/xdpi_50_clamps_to_72.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsNormalisation, ::testing::ValuesIn(kNormCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettingsTest, EmptyOutputGivesDefaultFolder)
{
    // An empty value, a whitespace-only value, a pair of empty quotes and a missing key must all
    // give the default folder.
    for (const char *content : {"[Set]\noutput=\n", "[Set]\noutput=  \n", "[Set]\noutput=\"\"\n", "[Set]\n"}) {
        WriteProfile(content);
        EXPECT_EQ(ReadOutputSettings(Profile()).output, Home().string() + "/My Doc/") << content;
    }
    // A non-empty value is kept exactly as written, trailing slash included.
    WriteProfile("[Set]\noutput=/srv/out/\n");
    EXPECT_EQ(ReadOutputSettings(Profile()).output, "/srv/out/");
}

TEST_F(SettingsTest, LongTextsAreNotCut)
{
    // A 402-character path and a 100-character colour name: neither may be shortened on reading.
    const std::string longPath = "/" + std::string(400, 'p') + "/";
    const std::string longColour(100, 'c');
    WriteProfile("[Set]\noutput=" + longPath + "\n[Img]\nbmpc=" + longColour + "\n");
    EXPECT_EQ(ReadOutputSettings(Profile()).output, longPath);
    EXPECT_EQ(ReadImageSettings(Profile()).bmpc, longColour);
}

// ---------------------------------------------------------------------------
// Blocks written and read back

TEST_F(SettingsTest, OutputSettingsWrittenInOrder)
{
    // Fields are set out of file order; the writer must emit output, type, mode, otype in that
    // fixed order and create the file as 0600.
    OutputSettings o;
    o.otype = 2;
    o.type = 5;
    o.mode = 0;
    o.output = "/data/out dir/";
    ASSERT_TRUE(WriteOutputSettings(Profile(), o));
    EXPECT_EQ(ReadFile(Profile()), "[Set]\noutput=/data/out dir/\ntype=5\nmode=0\notype=2\n");
    // AddFile has its own writer but is read back as part of the output block.
    ASSERT_TRUE(WriteAddFile(Profile(), "/data/in/a.xps"));
    OutputSettings back = ReadOutputSettings(Profile());
    EXPECT_EQ(back.otype, 2);
    EXPECT_EQ(back.type, 5);
    EXPECT_EQ(back.mode, 0);
    EXPECT_EQ(back.output, o.output);
    EXPECT_EQ(back.AddFile, "/data/in/a.xps");
    EXPECT_EQ(Mode(Profile()), 0600u);
}

TEST_F(SettingsTest, ImageSettingsRoundTrip)
{
    // Every field gets a non-default value, so a key that is not written or not read back shows up
    // as a mismatch.
    ImageSettings i;
    i.resize = 1;
    i.width = 1000;
    i.height = 2000;
    i.angle = 90;
    i.xdpi = 150;
    i.ydpi = 300;
    i.each = 1;
    i.bmpc = "16 Grays";
    i.pngc = "B&W";
    i.pcxc = "16 Color";
    i.gifc = "256 Grays";
    i.tgac = "256 Color";
    i.jp2c = "16 Grays";
    i.rasc = "B&W";
    i.jpcc = "256 Grays";
    i.jpgc = "256 Grays";
    i.JQu = 33;
    i.tifc = "B&W";
    i.compress = 5;
    i.TJQu = 44;
    i.multpage = 1;
    ASSERT_TRUE(WriteImageSettings(Profile(), i));
    ImageSettings b = ReadImageSettings(Profile());
    // Comparing std::tie tuples checks all fields in one assertion, and gtest prints both tuples
    // when they differ.
    EXPECT_EQ(
        std::tie(b.resize, b.width, b.height, b.angle, b.xdpi, b.ydpi, b.each, b.JQu, b.compress, b.TJQu, b.multpage),
        std::tie(i.resize, i.width, i.height, i.angle, i.xdpi, i.ydpi, i.each, i.JQu, i.compress, i.TJQu, i.multpage));
    EXPECT_EQ(std::tie(b.bmpc, b.pngc, b.pcxc, b.gifc, b.tgac, b.jp2c, b.rasc, b.jpcc, b.jpgc, b.tifc),
              std::tie(i.bmpc, i.pngc, i.pcxc, i.gifc, i.tgac, i.jp2c, i.rasc, i.jpcc, i.jpgc, i.tifc));
}

TEST_F(SettingsTest, PdfStampAndPsRoundTrip)
{
    PdfSettings p;
    p.encrypt = 1;
    p.nocopy = 1;
    p.noprint = 1;
    p.level = 1;
    p.upass = "user pw";
    // Surrounding spaces in a password and in subject, and quotes in title, must survive the round
    // trip unchanged.
    p.opass = "  owner  ";
    p.title = "A \"quoted\" title";
    p.subject = " padded ";
    p.author = "line1\nline2";
    p.keywords = "k1; k2";
    p.creator = "c";
    p.producer = "p";
    ASSERT_TRUE(WritePdfSecuritySettings(Profile(), p));
    // Security and info fields are written by two separate calls into the same file and come back
    // together from ReadPdfSettings.
    ASSERT_TRUE(WritePdfInfoSettings(Profile(), p));

    StampSettings s;
    s.tuse = 1;
    s.text = "Confidential";
    s.fsize = 30;
    s.fcolor = 0x00FF00;
    s.fpos = 8;
    // Negative rotation and x offset check that the stamp writer and reader keep the sign.
    s.frotate = -30;
    s.foffx = -12;
    s.foffy = 15;
    s.bground = 1;
    ASSERT_TRUE(WriteStampSettings(Profile(), s));

    PsSettings ps;
    ps.PsLevel = 4;
    ps.PaperSize = 13;
    ps.PaperW = 500;
    ps.PaperH = 700;
    ps.Expand = 1;
    ps.Shrink = 0;
    ps.Center = 0;
    ps.Duplex = 1;
    ASSERT_TRUE(WritePsSettings(Profile(), ps));

    PdfSettings pb = ReadPdfSettings(Profile());
    EXPECT_EQ(std::tie(pb.encrypt, pb.nocopy, pb.noprint, pb.nochange, pb.noadd, pb.level),
              std::tie(p.encrypt, p.nocopy, p.noprint, p.nochange, p.noadd, p.level));
    EXPECT_EQ(pb.upass, p.upass);
    EXPECT_EQ(pb.opass, p.opass);
    EXPECT_EQ(pb.title, p.title);
    EXPECT_EQ(pb.subject, p.subject);
    EXPECT_EQ(pb.author, "line1 line2");  // a line break cannot be stored
    EXPECT_EQ(pb.keywords, p.keywords);
    // With encryption on, the passwords that were just written must decrypt, so the block is
    // usable.
    EXPECT_TRUE(pb.PasswordsUsable());

    StampSettings sb = ReadStampSettings(Profile());
    EXPECT_EQ(std::tie(sb.tuse, sb.text, sb.fsize, sb.fcolor, sb.fpos, sb.frotate, sb.foffx, sb.foffy, sb.bground),
              std::tie(s.tuse, s.text, s.fsize, s.fcolor, s.fpos, s.frotate, s.foffx, s.foffy, s.bground));

    PsSettings psb = ReadPsSettings(Profile());
    EXPECT_EQ(
        std::tie(psb.PsLevel, psb.PaperSize, psb.PaperW, psb.PaperH, psb.Expand, psb.Shrink, psb.Center, psb.Duplex),
        std::tie(ps.PsLevel, ps.PaperSize, ps.PaperW, ps.PaperH, ps.Expand, ps.Shrink, ps.Center, ps.Duplex));
}

TEST_F(SettingsTest, SectionsKeepEachOthersKeys)
{
    // A comment line and a key the readers do not know must survive writes of other sections, and
    // the new [Img] section is appended after a blank line.
    WriteProfile("; hand-written note\n[Set]\nmode=0\nfuture=1\n");
    ASSERT_TRUE(WriteImageSettings(Profile(), ImageSettings {}));
    ASSERT_TRUE(WriteStampSettings(Profile(), StampSettings {}));
    const std::string content = ReadFile(Profile());
    EXPECT_EQ(content.rfind("; hand-written note\n[Set]\nmode=0\nfuture=1\n\n[Img]\n", 0), 0u) << content;
    // The unknown key is still readable through the low-level profile reader.
    EXPECT_EQ(platform::profile::ProfileReadString("Set", "future", "", Profile()), "1");
}

// ---------------------------------------------------------------------------
// Passwords

TEST_F(SettingsTest, StoredPasswordIsNotInTheFileAndReadsBack)
{
    PdfSettings p;
    p.encrypt = 1;
    p.upass = "Correct-Horse-42";
    p.opass = "Battery-Staple-99";
    ASSERT_TRUE(WritePdfSecuritySettings(Profile(), p));
    const std::string content = ReadFile(Profile());
    // Neither password may appear in the file in any part. The stored value must start with the
    // protected prefix, and the first password write must create the key file (0600) in an
    // owner-only folder.
    EXPECT_EQ(content.find("Correct-Horse"), std::string::npos);
    EXPECT_EQ(content.find("Battery-Staple"), std::string::npos);
    EXPECT_NE(content.find("upass=fvp1:"), std::string::npos);
    EXPECT_EQ(Mode(Profile()), 0600u);
    EXPECT_EQ(Mode(GetSecretKeyPath()), 0600u);
    EXPECT_EQ(Mode(GetSecretKeyPath().parent_path()), 0700u);

    PdfSettings back = ReadPdfSettings(Profile());
    EXPECT_EQ(back.upass, p.upass);
    EXPECT_EQ(back.opass, p.opass);
    EXPECT_FALSE(back.HasUnreadablePassword());
}

TEST_F(SettingsTest, EmptyPasswordStoredEmpty)
{
    PdfSettings p;
    // A default block has empty passwords: they are written as empty values, and no key file gets
    // created.
    ASSERT_TRUE(WritePdfSecuritySettings(Profile(), p));
    EXPECT_NE(ReadFile(Profile()).find("upass=\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(GetSecretKeyPath()));
}

TEST_F(SettingsTest, PlainPasswordOfOldFileIsUsed)
{
    // A value not in the protected form is taken as plain text and counts as usable.
    WriteProfile("[Pdf]\nencrypt=1\nupass=oldplain\nopass=\n");
    PdfSettings p = ReadPdfSettings(Profile());
    EXPECT_EQ(p.upass, "oldplain");
    EXPECT_EQ(p.opass, "");
    EXPECT_TRUE(p.PasswordsUsable());
}

TEST_F(SettingsTest, TamperedPasswordIsUnreadable)
{
    ASSERT_TRUE(WritePassword(Profile(), "upass", "secret-one"));
    std::string stored = platform::profile::ProfileReadString("Pdf", "upass", "", Profile());
    // Changes the middle character to 'Q', or to 'R' when it already is 'Q', so the value always
    // differs. For a 40-character value that is index 20, clear of the prefix.
    stored[stored.size() / 2] = stored[stored.size() / 2] == 'Q' ? 'R' : 'Q';
    ASSERT_TRUE(platform::profile::ProfileWriteString("Pdf", "upass", stored, Profile()));
    // encrypt=1 makes PasswordsUsable depend on whether the passwords could be read.
    ASSERT_TRUE(platform::profile::ProfileWriteString("Pdf", "encrypt", "1", Profile()));

    PdfSettings p = ReadPdfSettings(Profile());
    // A password that fails to decode is blanked and flagged rather than returned altered.
    EXPECT_EQ(p.upass, "");
    EXPECT_TRUE(p.upassUnreadable);
    EXPECT_FALSE(p.opassUnreadable);
    EXPECT_FALSE(p.PasswordsUsable());
    // Once encryption is off, an unreadable password no longer blocks use.
    p.encrypt = 0;
    EXPECT_TRUE(p.PasswordsUsable());
}

TEST_F(SettingsTest, SwappedPasswordsAreUnreadable)
{
    ASSERT_TRUE(WritePassword(Profile(), "upass", "user-secret"));
    ASSERT_TRUE(WritePassword(Profile(), "opass", "owner-secret"));
    const std::string u = platform::profile::ProfileReadString("Pdf", "upass", "", Profile());
    const std::string o = platform::profile::ProfileReadString("Pdf", "opass", "", Profile());
    // Each stored value is tied to its key: moved to the other key, both fail to decode, and both
    // are blanked and flagged.
    ASSERT_TRUE(platform::profile::ProfileWriteStrings("Pdf", {{"upass", o}, {"opass", u}}, Profile()));
    PdfSettings p = ReadPdfSettings(Profile());
    EXPECT_TRUE(p.upassUnreadable);
    EXPECT_TRUE(p.opassUnreadable);
    EXPECT_EQ(p.upass, "");
    EXPECT_EQ(p.opass, "");
}

TEST_F(SettingsTest, PasswordNeverWrittenInClearWhenKeyUnavailable)
{
    // Block the key location with a file where its folder must be.
    fs::create_directories(Home() / "data");
    // A plain file where the first folder level of the key path must be makes creating the key
    // folder fail.
    WriteFile(Home() / "data" / "Tarvolk", "not a folder");
    WriteProfile("[Pdf]\nupass=\nencrypt=0\n");
    PdfSettings p;
    p.encrypt = 1;
    p.upass = "must-not-leak";
    // Both writers must report failure rather than fall back to storing the password in plain
    // text.
    EXPECT_FALSE(WritePdfSecuritySettings(Profile(), p));
    EXPECT_FALSE(WritePassword(Profile(), "upass", "must-not-leak"));
    EXPECT_EQ(ReadFile(Profile()), "[Pdf]\nupass=\nencrypt=0\n");  // nothing written, not even encrypt
}

TEST_F(SettingsTest, WritePasswordOnlyForPasswordKeys)
{
    // Any key other than the password keys is refused before anything is written, so the profile
    // is not even created.
    EXPECT_FALSE(WritePassword(Profile(), "title", "x"));
    EXPECT_FALSE(fs::exists(Profile()));
}

}  // namespace

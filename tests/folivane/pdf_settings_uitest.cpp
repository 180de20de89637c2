// The "PDF Settings" sheet: security, information and watermark pages with
// their controls and texts, values from the settings file, enabling rules,
// passwords stored sealed (never readable in the file), an unreadable stored
// password shown empty and kept, the stamp colour swatch and colour choice,
// OK writing section Pdf and Cancel writing nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "PdfPages.h"
#include "platform/profile/private_profile.h"
#include "resource.h"
#include "ui_test_util.h"

using namespace folivane_uitest;

namespace {

// Replaces the colour dialog. Each call is counted and the colour it was given is recorded. When
// answer is true, chosen is written back as if the user picked it, and the return value acts as OK
// (true) or Cancel (false).
class TestStamp : public CStampDlg {
public:
    bool answer = false;
    wxColour chosen;
    wxColour offered;
    int asked = 0;

protected:
    bool ChooseColour(wxColour &colour) override
    {
        ++asked;
        offered = colour;
        if (answer)
            colour = chosen;
        return answer;
    }
};

// Collects message texts as UTF-8 instead of showing a box; the style argument is ignored.
class TestSecurity : public CSecurity {
public:
    std::vector<std::string> messages;

protected:
    void ShowMessage(const wxString &text, long) override { messages.push_back(text.utf8_string()); }
};

// Each test starts with a sheet opened from a known [Pdf] section, and Key reads back what OK
// wrote.
class PdfSheetTest : public ProfileTest {
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        // The settings start with encryption on, at level 1 (the 128-bit button). They hold a
        // plain, unsealed user password and an empty owner password, with the stamp switched off
        // (tuse=0). fcolor 65280 is 0x00FF00, which the watermark test shows as green.
        WriteProfile("[Pdf]\nencrypt=1\nnocopy=1\nnoprint=0\nnochange=1\nnoadd=0\nlevel=1\nupass=plainuser\nopass=\n"
                     "title=My Title\nsubject=Old subject\nauthor=Ann\nkeywords=a, b\ncreator=C\nproducer=P\n"
                     "text=DRAFT\nfsize=24\nfcolor=65280\nfpos=2\nfrotate=45\nfoffx=10\nfoffy=-5\ntuse=0\nbground=1\n");
        Open();
    }
    void TearDown() override
    {
        // The sheet is destroyed before the base fixture's own teardown runs.
        sheet_->Destroy();
        ProfileTest::TearDown();
    }
    // Can be called again after the profile changes: any previous sheet is destroyed and every
    // page is rebuilt from the file.
    void Open()
    {
        if (sheet_ != nullptr)
            sheet_->Destroy();
        sheet_ = new CMyPropSheet("PDF Settings", nullptr);
        // pdf and stamp are locals that go out of scope when Open returns, so each page must take
        // what it needs during SetSettings. The security and info pages share the same block.
        const PdfSettings pdf = folivane_settings::ReadPdfSettings(profile_);
        const StampSettings stamp = folivane_settings::ReadStampSettings(profile_);
        auto *security = new CSecurity;
        security->SetSettings(&pdf, profile_);
        sheet_->AddPage(security);
        auto *info = new CInfo;
        info->SetSettings(&pdf, profile_);
        sheet_->AddPage(info);
        // Kept as the derived type so tests can drive and inspect its ChooseColour.
        stamp_ = new TestStamp;
        stamp_->SetSettings(&stamp, profile_);
        sheet_->AddPage(stamp_);
        sheet_->Move(30, 30);
        sheet_->Show();
        // Runs pending events so the sheet is shown and painted before the test looks at it.
        Pump(30);
    }
    CSettingsPage *Page(int index)
    {
        // The page is made active first, as a user would select its tab, before it is returned.
        sheet_->SetActivePage(index);
        return sheet_->GetPage(index);
    }
    std::string Key(const char *key) { return platform::profile::ProfileReadString("Pdf", key, "<none>", profile_); }
    // dynamic_cast gives null when the id is missing or the control is of another type.
    template <class T> static T *C(wxWindow *page, int id) { return dynamic_cast<T *>(page->FindWindow(id)); }
    void Tick(wxWindow *page, int id, bool on)
    {
        // SetValue sends no event, so Notify delivers the checkbox event itself, with 1 or 0, and
        // the page's enabling rules run.
        C<wxCheckBox>(page, id)->SetValue(on);
        Notify(page, id, wxEVT_CHECKBOX, on ? 1 : 0);
    }
    // The colour in the middle of the swatch, as painted on the screen (once it
    // shows `expected`, when given).
    wxColour SwatchColour(wxWindow *page, const std::optional<wxColour> &expected = std::nullopt)
    {
        // When no colour could be read, (1, 2, 3) is returned so an equality check fails rather
        // than reading an empty optional.
        auto colour = ScreenColourAtCentre(page->FindWindow(IDC_STAMP_SWATCH), expected);
        return colour ? *colour : wxColour(1, 2, 3);
    }

    CMyPropSheet *sheet_ = nullptr;
    TestStamp *stamp_ = nullptr;
};

TEST_F(PdfSheetTest, PagesAndButtons)
{
    EXPECT_EQ(sheet_->GetTitle(), "PDF Settings");
    ASSERT_EQ(sheet_->GetPageCount(), 3);
    EXPECT_EQ(sheet_->GetBookCtrl()->GetPageText(0), "PDF Security");
    EXPECT_EQ(sheet_->GetBookCtrl()->GetPageText(1), "PDF Info");
    EXPECT_EQ(sheet_->GetBookCtrl()->GetPageText(2), "Watermark");
    // The sheet offers neither Apply nor Help.
    EXPECT_EQ(sheet_->FindWindow(wxID_APPLY), nullptr);
    EXPECT_EQ(sheet_->FindWindow(wxID_HELP), nullptr);
}

TEST_F(PdfSheetTest, SecurityControlsAndValues)
{
    CSettingsPage *page = Page(0);
    const struct {
        int id;
        const char *text;
    } labels[] = {{IDC_ENCRYPT, "Encrypt PDF"},
                  {IDC_LEVEL_40, "40-bit RC4"},
                  {IDC_LEVEL_128, "128-bit RC4"},
                  {IDC_PRINTING, "Printing"},
                  {IDC_CHANGING, "Changing the Document"},
                  {IDC_COPYING, "Content Copying or Extraction"},
                  {IDC_FORMS, "Adding or Changing Form Fields"}};
    for (const auto &l : labels)
        EXPECT_EQ(Label(page, l.id), l.text) << l.id;
    auto *user = C<wxTextCtrl>(page, IDC_USER_PASSWORD);
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(user->HasFlag(wxTE_PASSWORD));
    // The stored upass has no sealed form, and the field shows it unchanged.
    EXPECT_EQ(user->GetValue(), "plainuser") << "an old plain password is taken as it stands";
    EXPECT_TRUE(C<wxCheckBox>(page, IDC_ENCRYPT)->GetValue());
    EXPECT_TRUE(C<wxRadioButton>(page, IDC_LEVEL_128)->GetValue());
    // Each restriction box shows its "no" key directly: nocopy=1 and nochange=1 are ticked,
    // noprint=0 is not.
    EXPECT_TRUE(C<wxCheckBox>(page, IDC_COPYING)->GetValue());
    EXPECT_TRUE(C<wxCheckBox>(page, IDC_CHANGING)->GetValue());
    EXPECT_FALSE(C<wxCheckBox>(page, IDC_PRINTING)->GetValue());
    for (int id : {IDC_USER_PASSWORD, IDC_OWNER_PASSWORD, IDC_LEVEL_40, IDC_LEVEL_128, IDC_PRINTING, IDC_CHANGING,
                   IDC_COPYING, IDC_FORMS}) {
        EXPECT_TRUE(page->FindWindow(id)->IsEnabled()) << id;
    }
}

TEST_F(PdfSheetTest, EncryptOffGreysOutAndKeepsValuesWrittenOnOk)
{
    CSettingsPage *page = Page(0);
    // Tick sends the event, so the enabling rule runs; all eight controls below turn grey, but
    // their values stay.
    Tick(page, IDC_ENCRYPT, false);
    for (int id : {IDC_USER_PASSWORD, IDC_OWNER_PASSWORD, IDC_LEVEL_40, IDC_LEVEL_128, IDC_PRINTING, IDC_CHANGING,
                   IDC_COPYING, IDC_FORMS}) {
        EXPECT_FALSE(page->FindWindow(id)->IsEnabled()) << id;
    }
    EXPECT_TRUE(C<wxCheckBox>(page, IDC_COPYING)->GetValue());
    // ChangeValue sends no event, so the text is picked up when OK reads the fields.
    C<wxTextCtrl>(page, IDC_OWNER_PASSWORD)->ChangeValue("owner secret 42");
    Press(sheet_, wxID_OK);
    EXPECT_EQ(Key("encrypt"), "0");
    EXPECT_EQ(Key("level"), "1");
    EXPECT_EQ(Key("nocopy"), "1");
    EXPECT_EQ(Key("nochange"), "1");
    EXPECT_EQ(Key("noprint"), "0");
    EXPECT_EQ(Key("noadd"), "0");
    // The passwords are checked through ReadPdfSettings because the file holds them sealed.
    const PdfSettings back = folivane_settings::ReadPdfSettings(profile_);
    EXPECT_EQ(back.upass, "plainuser");
    EXPECT_EQ(back.opass, "owner secret 42");
}

TEST_F(PdfSheetTest, PasswordsAreStoredSealed)
{
    CSettingsPage *page = Page(0);
    C<wxTextCtrl>(page, IDC_USER_PASSWORD)->ChangeValue("Open-Sesame-7");
    // SetValue on the radio button alone is enough; OK reads the button state, and level 40-bit is
    // stored as 0.
    C<wxRadioButton>(page, IDC_LEVEL_40)->SetValue(true);
    Press(sheet_, wxID_OK);
    const std::string file = ReadProfile();
    EXPECT_EQ(file.find("Open-Sesame-7"), std::string::npos) << file;
    // A sealed value is stored with the prefix "fvp1:", and the plain text appears nowhere in the
    // file.
    EXPECT_EQ(Key("upass").rfind("fvp1:", 0), 0u);
    EXPECT_EQ(Key("level"), "0");
    EXPECT_EQ(folivane_settings::ReadPdfSettings(profile_).upass, "Open-Sesame-7");
}

TEST_F(PdfSheetTest, UnreadablePasswordShownEmptyAndKept)
{
    // Seal a password, then lose the key: the stored value no longer opens.
    ASSERT_TRUE(folivane_settings::WritePassword(profile_, "upass", "forgotten"));
    const std::string sealed = Key("upass");
    // Removing the key file makes the sealed value impossible to open on the next read.
    std::filesystem::remove(folivane_settings::GetSecretKeyPath());
    Open();
    CSettingsPage *page = Page(0);
    EXPECT_EQ(C<wxTextCtrl>(page, IDC_USER_PASSWORD)->GetValue(), "");
    // A change on another control, so OK has something to write besides the empty password field.
    Tick(page, IDC_FORMS, true);
    Press(sheet_, wxID_OK);
    // Other keys from the page are still written: noadd becomes 1 below.
    EXPECT_EQ(Key("upass"), sealed) << "an unreadable password left empty is not replaced by an empty one";
    EXPECT_EQ(Key("noadd"), "1");
    // The settings read back report their passwords as unusable while the key is gone.
    EXPECT_FALSE(folivane_settings::ReadPdfSettings(profile_).PasswordsUsable());
}

TEST_F(PdfSheetTest, LongTextsCutAt255Bytes)
{
    CSettingsPage *security = Page(0);
    C<wxTextCtrl>(security, IDC_USER_PASSWORD)->ChangeValue(wxString(300, 'p'));
    CSettingsPage *watermark = Page(2);
    // 200 two-byte characters: cut at a character boundary.
    std::string accented;
    for (int i = 0; i < 200; ++i)
        accented += "\xc3\xa9";
    C<wxTextCtrl>(watermark, IDC_STAMP_TEXT)->ChangeValue(wxString::FromUTF8(accented));
    Press(sheet_, wxID_OK);
    // 300 single-byte characters are cut to exactly 255.
    EXPECT_EQ(folivane_settings::ReadPdfSettings(profile_).upass, std::string(255, 'p'));
    const std::string text = Key("text");
    EXPECT_EQ(text.size(), 254u);
    EXPECT_EQ(wxString::FromUTF8(text).length(), 127u);
}

TEST_F(PdfSheetTest, PasswordsThatCannotBeSealedWriteNothingOfThePage)
{
    // With encryption off at the start, a write of encrypt=1 would show up as a change in the
    // file.
    WriteProfile("[Pdf]\nencrypt=0\n");
    // No place for the key file: a plain file stands where its folder would be.
    WriteFile(Root() / "nodata", "x");
    folivane_test::ScopedEnv data("XDG_DATA_HOME", (Root() / "nodata").string());
    // The sheet is rebuilt with only a TestSecurity page, so the failure message is captured
    // instead of shown.
    sheet_->Destroy();
    sheet_ = new CMyPropSheet("PDF Settings", nullptr);
    auto *security = new TestSecurity;
    const PdfSettings pdf = folivane_settings::ReadPdfSettings(profile_);
    security->SetSettings(&pdf, profile_);
    sheet_->AddPage(security);
    sheet_->Show();
    Tick(security, IDC_ENCRYPT, true);
    C<wxTextCtrl>(security, IDC_USER_PASSWORD)->ChangeValue("secret");
    const std::string before = ReadProfile();
    Press(sheet_, wxID_OK);
    // Sealing fails, one message is shown, and nothing of the page reaches the file, encrypt
    // included.
    ASSERT_EQ(security->messages.size(), 1u);
    EXPECT_EQ(ReadProfile(), before) << "encryption is not switched on without its passwords";
}

TEST_F(PdfSheetTest, InfoPage)
{
    CSettingsPage *page = Page(1);
    const struct {
        int id;
        const char *key;
        const char *stored;
    } fields[] = {{IDC_TITLE, "title", "My Title"}, {IDC_SUBJECT, "subject", "Old subject"},
                  {IDC_AUTHOR, "author", "Ann"},    {IDC_KEYWORDS, "keywords", "a, b"},
                  {IDC_CREATOR, "creator", "C"},    {IDC_PRODUCER, "producer", "P"}};
    for (const auto &f : fields)
        EXPECT_EQ(C<wxTextCtrl>(page, f.id)->GetValue(), f.stored) << f.key;
    C<wxTextCtrl>(page, IDC_SUBJECT)->ChangeValue("Quarterly report");
    // Texts are stored exactly as typed; surrounding spaces are kept.
    C<wxTextCtrl>(page, IDC_AUTHOR)->ChangeValue("  padded  ");
    Press(sheet_, wxID_OK);
    EXPECT_EQ(Key("subject"), "Quarterly report");
    EXPECT_EQ(Key("author"), "  padded  ");
    EXPECT_EQ(Key("title"), "My Title");
    EXPECT_EQ(folivane_settings::ReadPdfSettings(profile_).subject, "Quarterly report");
    // The security page was never shown in this test, and its stored encrypt=1 is unchanged after
    // OK.
    EXPECT_EQ(Key("encrypt"), "1") << "the security page was never opened";
}

TEST_F(PdfSheetTest, WatermarkPage)
{
    CSettingsPage *page = Page(2);
    EXPECT_EQ(Label(page, IDC_TEXT_STAMP), "Text Stamp");
    EXPECT_EQ(Label(page, IDC_STAMP_COLOR), "Color");
    EXPECT_EQ(Label(page, IDC_STAMP_BACKGROUND), "Background");
    auto *position = C<wxChoice>(page, IDC_STAMP_POSITION);
    ASSERT_EQ(position->GetCount(), 9u);
    EXPECT_EQ(position->GetString(0), "Top-Left of the page (default)");
    EXPECT_EQ(position->GetString(8), "Center of the page");
    // fpos=2 selects the third of the nine positions.
    EXPECT_EQ(position->GetSelection(), 2);
    EXPECT_EQ(C<wxTextCtrl>(page, IDC_STAMP_TEXT)->GetValue(), "DRAFT");
    EXPECT_EQ(C<wxTextCtrl>(page, IDC_STAMP_SIZE)->GetValue(), "24");
    EXPECT_EQ(C<wxTextCtrl>(page, IDC_STAMP_ROTATE)->GetValue(), "45");
    EXPECT_EQ(C<wxTextCtrl>(page, IDC_STAMP_OFFY)->GetValue(), "-5");
    EXPECT_TRUE(C<wxCheckBox>(page, IDC_STAMP_BACKGROUND)->GetValue());

    // Stamp off: everything greyed, the swatch blank, Color does nothing.
    for (int id : {IDC_STAMP_TEXT, IDC_STAMP_SIZE, IDC_STAMP_COLOR, IDC_STAMP_POSITION, IDC_STAMP_ROTATE,
                   IDC_STAMP_OFFX, IDC_STAMP_OFFY, IDC_STAMP_BACKGROUND}) {
        EXPECT_FALSE(page->FindWindow(id)->IsEnabled()) << id;
    }
    // With the stamp off the swatch must not show the stamp colour, and OnColor returns without
    // asking for a colour.
    EXPECT_NE(SwatchColour(page), wxColour(0, 255, 0));
    stamp_->OnColor();
    EXPECT_EQ(stamp_->asked, 0);

    // Stamp on: the swatch shows the stamp colour (65280 is green).
    Tick(page, IDC_TEXT_STAMP, true);
    EXPECT_TRUE(page->FindWindow(IDC_STAMP_COLOR)->IsEnabled());
    // The expected colour is passed so the reading waits until the swatch has repainted.
    EXPECT_EQ(SwatchColour(page, wxColour(0, 255, 0)), wxColour(0, 255, 0));

    // A colour dialog closed with Cancel keeps the colour; OK takes the new one.
    stamp_->answer = false;
    stamp_->chosen = wxColour(0, 0, 255);
    Press(page, IDC_STAMP_COLOR);
    EXPECT_EQ(stamp_->asked, 1);
    EXPECT_EQ(stamp_->offered, wxColour(0, 255, 0)) << "the dialog starts at the current colour";
    // Cancel keeps 65280. The stored number has red in the low byte and blue in the high byte, so
    // green (0, 255, 0) is 0x00FF00 = 65280 and blue (0, 0, 255) is 0xFF0000.
    EXPECT_EQ(stamp_->GetStampColor(), 65280u);
    stamp_->answer = true;
    Press(page, IDC_STAMP_COLOR);
    EXPECT_EQ(stamp_->GetStampColor(), 0xFF0000u);
    EXPECT_EQ(SwatchColour(page, wxColour(0, 0, 255)), wxColour(0, 0, 255));

    position->SetSelection(8);
    // The size is not checked on OK: "abc" is written as it stands and reads back as 0.
    C<wxTextCtrl>(page, IDC_STAMP_SIZE)->ChangeValue("abc");
    Press(sheet_, wxID_OK);
    EXPECT_EQ(Key("fpos"), "8");
    EXPECT_EQ(Key("fcolor"), std::to_string(0xFF0000));
    EXPECT_EQ(Key("tuse"), "1");
    EXPECT_EQ(Key("fsize"), "abc") << "written as typed";
    EXPECT_EQ(Key("foffy"), "-5");
    EXPECT_EQ(Key("text"), "DRAFT");
    const StampSettings back = folivane_settings::ReadStampSettings(profile_);
    EXPECT_EQ(back.fpos, 8);
    EXPECT_EQ(back.fsize, 0);
}

TEST_F(PdfSheetTest, CancelWritesNothing)
{
    const std::string before = ReadProfile();
    // Every page is shown and changed before Cancel, and the file must still match byte for byte.
    Page(0);
    Page(1);
    Page(2);
    C<wxTextCtrl>(sheet_->GetPage(1), IDC_TITLE)->ChangeValue("changed");
    Tick(sheet_->GetPage(0), IDC_ENCRYPT, false);
    Press(sheet_, wxID_CANCEL);
    EXPECT_EQ(ReadProfile(), before);
}

TEST_F(PdfSheetTest, Screenshots)
{
    Page(0);
    SaveScreenshot(sheet_, "pdf-settings-security");
    Page(1);
    SaveScreenshot(sheet_, "pdf-settings-info");
    Page(2);
    // The stamp is ticked so the watermark screenshot shows its controls enabled.
    Tick(sheet_->GetPage(2), IDC_TEXT_STAMP, true);
    SaveScreenshot(sheet_, "pdf-settings-watermark");
}

}  // namespace

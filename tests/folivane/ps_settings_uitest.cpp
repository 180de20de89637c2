// The PostScript settings dialog: its controls and texts, values from the
// settings file, the paper sizes shown per entry, the refused custom size,
// what OK writes to section Ps, and Cancel writing nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include "PsSettingsDlg.h"
#include "platform/profile/private_profile.h"
#include "resource.h"
#include "ui_test_util.h"

using namespace folivane_uitest;

namespace {

// Inherits the constructors and collects warning texts instead of showing them.
class TestPsDlg : public CPsSettingsDlg {
public:
    using CPsSettingsDlg::CPsSettingsDlg;
    std::vector<std::string> warnings;

protected:
    void ShowWarning(const wxString &text) override { warnings.push_back(text.utf8_string()); }
};

class PsSettingsTest : public ProfileTest {
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        // The settings use CRLF line ends. PaperSize=5 is A4 in the paper list, 700 × 900 is the
        // stored custom size, and PsLevel=4 selects the fifth level entry.
        WriteProfile(
            "[Ps]\r\nPaperSize=5\r\nPaperW=700\r\nPaperH=900\r\nExpand=1\r\nShrink=0\r\nCenter=1\r\nDuplex=1\r\n"
            "PsLevel=4\r\n");
    }
    // Opens the dialog (not modal) with the block read from the file.
    TestPsDlg *Open()
    {
        // A non-modal dialog; the caller must Destroy it. The block is a local, so SetSettings
        // must take what it needs before Open returns.
        auto *dlg = new TestPsDlg(nullptr);
        const PsSettings block = folivane_settings::ReadPsSettings(profile_);
        dlg->SetSettings(&block, profile_);
        dlg->Move(40, 40);
        dlg->Show();
        Pump(30);
        return dlg;
    }
    void SelectPaper(wxWindow *dlg, int index)
    {
        // SetSelection sends no event, so Notify delivers the choice event with the index, and the
        // size fields update.
        dynamic_cast<wxChoice *>(dlg->FindWindow(IDC_PAPER_SIZE))->SetSelection(index);
        Notify(dlg, IDC_PAPER_SIZE, wxEVT_CHOICE, index);
    }
    static wxTextCtrl *Edit(wxWindow *dlg, int id) { return dynamic_cast<wxTextCtrl *>(dlg->FindWindow(id)); }
    std::string Key(const char *key) { return platform::profile::ProfileReadString("Ps", key, "<none>", profile_); }
};

TEST_F(PsSettingsTest, ControlsTextsAndStoredValues)
{
    TestPsDlg *dlg = Open();
    EXPECT_EQ(dlg->GetId(), IDD_PS_SETTINGS);
    EXPECT_EQ(dlg->GetTitle(), "PS Settings");
    const struct {
        int id;
        const char *text;
    } labels[] = {
        {IDC_EXPAND, "Expand pages smaller than the paper size"},
        {IDC_SHRINK, "Shrink pages larger than the paper size"},
        {IDC_CENTER, "Center pages smaller than the paper size"},
        {IDC_DUPLEX, "Enable duplex printing"},
        {wxID_OK, "OK"},
        {wxID_CANCEL, "Cancel"},
    };
    for (const auto &l : labels)
        EXPECT_EQ(Label(dlg, l.id), l.text) << l.id;
    auto *paper = dynamic_cast<wxChoice *>(dlg->FindWindow(IDC_PAPER_SIZE));
    ASSERT_NE(paper, nullptr);
    const char *papers[] = {"Original", "A0", "A1",     "A2",    "A3",     "A4",     "A5",
                            "A6",       "B5", "Letter", "Legal", "Ledger", "P11x17", "Custom"};
    ASSERT_EQ(paper->GetCount(), 14u);
    for (unsigned i = 0; i < 14; ++i)
        EXPECT_EQ(paper->GetString(i), papers[i]);
    auto *level = dynamic_cast<wxChoice *>(dlg->FindWindow(IDC_PS_LEVEL));
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetCount(), 6u);
    EXPECT_EQ(level->GetString(3), "Level 2 Separable PostScript");
    EXPECT_EQ(dlg->GetDefaultItem(), dlg->FindWindow(wxID_OK));

    // Stored values.
    EXPECT_EQ(paper->GetSelection(), 5);
    EXPECT_EQ(level->GetSelection(), 4);
    EXPECT_TRUE(dynamic_cast<wxCheckBox *>(dlg->FindWindow(IDC_EXPAND))->GetValue());
    EXPECT_FALSE(dynamic_cast<wxCheckBox *>(dlg->FindWindow(IDC_SHRINK))->GetValue());
    EXPECT_TRUE(dynamic_cast<wxCheckBox *>(dlg->FindWindow(IDC_CENTER))->GetValue());
    EXPECT_TRUE(dynamic_cast<wxCheckBox *>(dlg->FindWindow(IDC_DUPLEX))->GetValue());
    EXPECT_EQ(Edit(dlg, IDC_PAPER_WIDTH)->GetValue(), "594");
    EXPECT_EQ(Edit(dlg, IDC_PAPER_HEIGHT)->GetValue(), "842");
    EXPECT_FALSE(Edit(dlg, IDC_PAPER_WIDTH)->IsEnabled());
    EXPECT_FALSE(Edit(dlg, IDC_PAPER_HEIGHT)->IsEnabled());
    dlg->Destroy();
}

TEST_F(PsSettingsTest, SizesShownPerEntry)
{
    TestPsDlg *dlg = Open();
    const struct {
        int index;
        const char *w;
        const char *h;
    } table[] = {{0, "Original", "Original"}, {1, "2380", "3368"}, {4, "842", "1190"},  {6, "420", "595"},
                 {8, "500", "709"},           {9, "612", "792"},   {11, "1224", "792"}, {12, "792", "1224"}};
    for (const auto &row : table) {
        SelectPaper(dlg, row.index);
        EXPECT_EQ(Edit(dlg, IDC_PAPER_WIDTH)->GetValue(), row.w) << row.index;
        EXPECT_EQ(Edit(dlg, IDC_PAPER_HEIGHT)->GetValue(), row.h) << row.index;
        EXPECT_FALSE(Edit(dlg, IDC_PAPER_WIDTH)->IsEnabled());
    }
    // Custom shows the stored size, editable; typed values are forgotten when
    // another entry is chosen and Custom chosen again.
    SelectPaper(dlg, 13);
    EXPECT_TRUE(Edit(dlg, IDC_PAPER_WIDTH)->IsEnabled());
    EXPECT_EQ(Edit(dlg, IDC_PAPER_WIDTH)->GetValue(), "700");
    EXPECT_EQ(Edit(dlg, IDC_PAPER_HEIGHT)->GetValue(), "900");
    Edit(dlg, IDC_PAPER_WIDTH)->ChangeValue("123");
    SelectPaper(dlg, 5);
    EXPECT_EQ(Edit(dlg, IDC_PAPER_WIDTH)->GetValue(), "594");
    EXPECT_EQ(Edit(dlg, IDC_PAPER_HEIGHT)->GetValue(), "842");
    EXPECT_FALSE(Edit(dlg, IDC_PAPER_HEIGHT)->IsEnabled());
    SelectPaper(dlg, 13);
    EXPECT_EQ(Edit(dlg, IDC_PAPER_WIDTH)->GetValue(), "700");
    dlg->Destroy();
}

TEST_F(PsSettingsTest, RefusedCustomSizeWritesNothingAndStaysOpen)
{
    const std::string before = ReadProfile();
    const struct {
        const char *w;
        const char *h;
    } refused[] = {{"0", "800"}, {"600", ""}, {"", ""}, {"000", "5"}};
    for (const auto &r : refused) {
        TestPsDlg *dlg = Open();
        SelectPaper(dlg, 13);
        Edit(dlg, IDC_PAPER_WIDTH)->ChangeValue(r.w);
        Edit(dlg, IDC_PAPER_HEIGHT)->ChangeValue(r.h);
        Press(dlg, wxID_OK);
        ASSERT_EQ(dlg->warnings.size(), 1u) << r.w << " x " << r.h;
        EXPECT_EQ(dlg->warnings[0], "Paper width and height must be greater than 0 !");
        // The dialog stays open after the refusal so the values can be corrected.
        EXPECT_TRUE(dlg->IsShown()) << "the dialog stays open";
        EXPECT_EQ(ReadProfile(), before) << "nothing is written";
        dlg->Destroy();
    }
}

TEST_F(PsSettingsTest, CustomSizeWritten)
{
    TestPsDlg *dlg = Open();
    SelectPaper(dlg, 13);
    Edit(dlg, IDC_PAPER_WIDTH)->ChangeValue("600");
    Edit(dlg, IDC_PAPER_HEIGHT)->ChangeValue("800");
    // Level index 2 is stored as "2"; the untouched Expand keeps its stored 1.
    dynamic_cast<wxChoice *>(dlg->FindWindow(IDC_PS_LEVEL))->SetSelection(2);
    dynamic_cast<wxCheckBox *>(dlg->FindWindow(IDC_DUPLEX))->SetValue(false);
    Press(dlg, wxID_OK);
    EXPECT_TRUE(dlg->warnings.empty());
    EXPECT_FALSE(dlg->IsShown());
    // An accepted OK hides the dialog and sets the return code to wxID_OK.
    EXPECT_EQ(dlg->GetReturnCode(), wxID_OK);
    dlg->Destroy();
    EXPECT_EQ(Key("PaperW"), "600");
    EXPECT_EQ(Key("PaperH"), "800");
    EXPECT_EQ(Key("PaperSize"), "13");
    EXPECT_EQ(Key("PsLevel"), "2");
    EXPECT_EQ(Key("Duplex"), "0");
    EXPECT_EQ(Key("Expand"), "1");
    const PsSettings back = folivane_settings::ReadPsSettings(profile_);
    EXPECT_EQ(back.PaperW, 600);
    EXPECT_EQ(back.PaperH, 800);
    EXPECT_EQ(back.PaperSize, 13);
}

TEST_F(PsSettingsTest, NamedPaperKeepsStoredCustomSize)
{
    TestPsDlg *dlg = Open();
    SelectPaper(dlg, 9);
    Press(dlg, wxID_OK);
    dlg->Destroy();
    EXPECT_EQ(Key("PaperSize"), "9");
    // A named paper writes only its index; the stored custom size stays 700 × 900 rather than
    // taking Letter's 612 × 792.
    EXPECT_EQ(Key("PaperW"), "700");
    EXPECT_EQ(Key("PaperH"), "900");
}

TEST_F(PsSettingsTest, NoFileGivesDefaultsAndOkWritesThem)
{
    // Without a file the dialog shows Original and level index 2.
    std::filesystem::remove(profile_);
    TestPsDlg *dlg = Open();
    EXPECT_EQ(dynamic_cast<wxChoice *>(dlg->FindWindow(IDC_PAPER_SIZE))->GetSelection(), 0);
    EXPECT_EQ(Edit(dlg, IDC_PAPER_WIDTH)->GetValue(), "Original");
    EXPECT_EQ(dynamic_cast<wxChoice *>(dlg->FindWindow(IDC_PS_LEVEL))->GetSelection(), 2);
    Press(dlg, wxID_OK);
    dlg->Destroy();
    EXPECT_EQ(Key("PaperSize"), "0");
    EXPECT_EQ(Key("Shrink"), "1");
    EXPECT_EQ(Key("Center"), "1");
    EXPECT_EQ(Key("PsLevel"), "2");
    // OK writes the defaults, Shrink and Center on, but no PaperW, since the paper is not Custom.
    EXPECT_EQ(Key("PaperW"), "<none>");
}

TEST_F(PsSettingsTest, ModalCancelWritesNothingModalOkWrites)
{
    const std::string before = ReadProfile();
    {
        // A dialog on the stack, so it is destroyed when the block ends.
        TestPsDlg dlg(nullptr);
        const PsSettings block = folivane_settings::ReadPsSettings(profile_);
        dlg.SetSettings(&block, profile_);
        Failsafe failsafe(&dlg);
        // CallAfter runs once the modal loop is running; the press inside it ends that loop, and
        // the Failsafe must not have fired.
        dlg.CallAfter([&] {
            dynamic_cast<wxCheckBox *>(dlg.FindWindow(IDC_EXPAND))->SetValue(false);
            Press(&dlg, wxID_CANCEL);
        });
        EXPECT_EQ(dlg.ShowModal(), wxID_CANCEL);
        EXPECT_FALSE(failsafe.fired);
    }
    // The Expand change made before Cancel must not reach the file.
    EXPECT_EQ(ReadProfile(), before);
    {
        TestPsDlg dlg(nullptr);
        const PsSettings block = folivane_settings::ReadPsSettings(profile_);
        dlg.SetSettings(&block, profile_);
        Failsafe failsafe(&dlg);
        dlg.CallAfter([&] {
            dynamic_cast<wxCheckBox *>(dlg.FindWindow(IDC_EXPAND))->SetValue(false);
            Press(&dlg, wxID_OK);
        });
        EXPECT_EQ(dlg.ShowModal(), wxID_OK);
        EXPECT_FALSE(failsafe.fired);
    }
    // The same change confirmed with OK is written.
    EXPECT_EQ(Key("Expand"), "0");
}

TEST_F(PsSettingsTest, Screenshot)
{
    TestPsDlg *dlg = Open();
    SaveScreenshot(dlg, "ps-settings-dialog");
    dlg->Destroy();
}

}  // namespace

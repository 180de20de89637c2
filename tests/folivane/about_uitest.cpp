// The About box under Xvfb: its controls and texts, Help (its picture and
// the opener it runs), closing, and a screenshot saved for a person to look
// at (<build>/test-artifacts/about-dialog.png). Every wait is for an event.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "AboutDlg.h"
#include "AppIcon.h"
#include "resource.h"
#include "ui_test_util.h"

namespace fs = std::filesystem;

namespace {

using folivane_uitest::WaitUntil;

std::string Label(wxWindow *dlg, int id)
{
    auto *w = dlg->FindWindow(id);
    return w ? w->GetLabel().ToStdString() : std::string("<no control>");
}

// Ends a modal dialog after `ms` when the test forgot to, so nothing hangs.
class Failsafe : public wxTimer {
public:
    explicit Failsafe(wxDialog *dlg, int ms = 120000) : dlg_(dlg) { StartOnce(ms); }
    void Notify() override
    {
        fired = true;
        if (dlg_->IsModal())
            dlg_->EndModal(wxID_ABORT);
    }
    bool fired = false;

private:
    wxDialog *dlg_;
};

class RecordingAboutDlg : public CAboutDlg {
public:
    using CAboutDlg::CAboutDlg;
    std::vector<std::string> opened;

protected:
    bool OpenDocument(const std::string &path) override
    {
        opened.push_back(path);
        return true;
    }
};

TEST(AboutDlg, ControlsAndTexts)
{
    RecordingAboutDlg dlg(nullptr);
    dlg.Show();
    ASSERT_TRUE(WaitUntil([&] { return dlg.IsShownOnScreen(); }));

    EXPECT_EQ(dlg.GetId(), IDD_ABOUT);
    EXPECT_EQ(dlg.GetTitle().ToStdString(), "About...");
    EXPECT_EQ(dlg.GetClientSize(), dlg.ConvertDialogToPixels(wxSize(297, 164)));

    const struct {
        int id;
        std::string text;
    } expected[] = {
        {IDC_ABOUT_PRODUCT, "Tarvolk Folivane"},
        {IDC_ABOUT_VERSION, "Version: 8.5.5"},
        {IDC_ABOUT_WEBSITE, CAboutDlg::kWebsiteText},
        {IDC_ABOUT_EMAIL, CAboutDlg::kEmailText},
        {IDC_ABOUT_HELP, "Help"},
    };
    for (const auto &e : expected)
        EXPECT_EQ(Label(&dlg, e.id), e.text) << "control " << e.id;
    EXPECT_NE(wxDynamicCast(dlg.FindWindow(IDC_ABOUT_HELP), wxButton), nullptr);

    EXPECT_EQ(dlg.GetWebsiteTarget(), CAboutDlg::kWebsiteTarget);
    EXPECT_EQ(dlg.GetEmailTarget().rfind("mailto:", 0), 0u);
    EXPECT_TRUE(dlg.GetIcon().IsOk());

    // Every control lies inside the dialog.
    const wxRect client(wxPoint(0, 0), dlg.GetClientSize());
    for (wxWindow *child : dlg.GetChildren()) {
        EXPECT_TRUE(client.Contains(child->GetRect())) << "control " << child->GetId() << " outside the dialog";
    }
    dlg.Destroy();
}

TEST(AboutDlg, HelpOpensHelpFileBesideProgram)
{
    RecordingAboutDlg dlg(nullptr);
    wxCommandEvent click(wxEVT_BUTTON, IDC_ABOUT_HELP);
    click.SetEventObject(dlg.FindWindow(IDC_ABOUT_HELP));
    dlg.FindWindow(IDC_ABOUT_HELP)->GetEventHandler()->ProcessEvent(click);
    ASSERT_EQ(dlg.opened.size(), 1u);
    EXPECT_EQ(dlg.opened[0], (fs::canonical("/proc/self/exe").parent_path() / "help.html").string());
    dlg.Destroy();
}

TEST(AboutDlg, ModalRunEndsOnClose)
{
    RecordingAboutDlg dlg(nullptr);
    Failsafe failsafe(&dlg);
    std::string product;
    dlg.CallAfter([&] {
        product = Label(&dlg, IDC_ABOUT_PRODUCT);  // initialised before it runs
        dlg.Close();
    });
    EXPECT_EQ(dlg.ShowModal(), wxID_CANCEL);
    EXPECT_FALSE(failsafe.fired);
    EXPECT_EQ(product, "Tarvolk Folivane");
    dlg.Destroy();
}

TEST(AboutDlg, EscapeEndsModalRun)
{
    RecordingAboutDlg dlg(nullptr);
    Failsafe failsafe(&dlg);
    dlg.CallAfter([&] {
        wxKeyEvent esc(wxEVT_CHAR_HOOK);
        esc.m_keyCode = WXK_ESCAPE;
        esc.SetEventObject(&dlg);
        dlg.GetEventHandler()->ProcessEvent(esc);
    });
    EXPECT_EQ(dlg.ShowModal(), wxID_CANCEL);
    EXPECT_FALSE(failsafe.fired);
    dlg.Destroy();
}

TEST(AboutDlg, Screenshot)
{
    RecordingAboutDlg dlg(nullptr);
    dlg.Move(40, 40);
    dlg.Show();
    if (!folivane_uitest::HaveImport()) {
        dlg.Destroy();
        GTEST_SKIP() << "ImageMagick's import is not installed";
    }
    // Waits until the screen shows the painted dialog, then keeps the picture.
    const wxRect r = dlg.GetScreenRect();
    wxImage image = folivane_uitest::Screenshot(&dlg, "about-dialog");
    dlg.Destroy();
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetWidth(), r.width);
    EXPECT_EQ(image.GetHeight(), r.height);
    // A painted dialog has text and an icon: many colours, not a blank area.
    EXPECT_GE(folivane_uitest::DistinctColours(image), 8u) << "the screenshot looks blank";
    std::printf("About box screenshot: %s/test-artifacts/about-dialog.png\n", FOLIVANE_BINARY_DIR);
}

// The Help button shows a picture from the desktop's icon theme, and Help
// hands help.html beside the program to the desktop's opener as one
// argument (a stand-in opener on PATH records it).
TEST(AboutDlg, HelpButtonPictureAndRealOpener)
{
    CAboutDlg dlg(nullptr);
    auto *help = wxDynamicCast(dlg.FindWindow(IDC_ABOUT_HELP), wxButton);
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->GetBitmap().IsOk());
    if (fs::exists("/usr/share/icons/Adwaita/index.theme")) {
        EXPECT_TRUE(ButtonIconFromTheme(IDI_HELP));
    }

    std::string scratch = (fs::temp_directory_path() / "folivane-opener-XXXXXX").string();
    ASSERT_NE(::mkdtemp(scratch.data()), nullptr);
    const fs::path record = fs::path(scratch) / "opened.txt";
    {
        std::ofstream script(fs::path(scratch) / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << ".part' && mv '" << record.string()
               << ".part' '" << record.string() << "'\n";
    }
    fs::permissions(fs::path(scratch) / "xdg-open", fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (scratch + ":" + oldPath).c_str(), 1);
    wxCommandEvent click(wxEVT_BUTTON, IDC_ABOUT_HELP);
    click.SetEventObject(help);
    help->GetEventHandler()->ProcessEvent(click);
    std::string opened;
    WaitUntil([&] {
        std::ifstream in(record);
        return static_cast<bool>(std::getline(in, opened));
    });
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(opened, (fs::canonical("/proc/self/exe").parent_path() / "help.html").string());
    dlg.Destroy();
    fs::remove_all(scratch);
}

}  // namespace

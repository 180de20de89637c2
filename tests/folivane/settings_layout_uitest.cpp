// The settings windows lay their controls out without squeezing any of
// them: every sheet, opened at each of its pages and taken through all of
// them, and the PostScript dialog give the toolkit no size it complains
// about (GTK reports a control allocated less than its own frame needs on
// standard error), and every check box and radio button keeps its height.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <wx/checkbox.h>
#include <wx/radiobut.h>

#include "ImagePages.h"
#include "PdfPages.h"
#include "PsSettingsDlg.h"
#include "ui_test_util.h"

using namespace folivane_uitest;

namespace {

// Check boxes and radio buttons of `page` that got less height than they need.
std::string SqueezedButtons(wxWindow *page)
{
    std::string found;
    for (wxWindow *child : page->GetChildren()) {
        if (dynamic_cast<wxCheckBox *>(child) == nullptr && dynamic_cast<wxRadioButton *>(child) == nullptr)
            continue;
        if (child->GetSize().y < child->GetBestSize().y)
            found += child->GetLabel().utf8_string() + " is " + std::to_string(child->GetSize().y) +
                " px high, needs " + std::to_string(child->GetBestSize().y) + "\n";
    }
    return found;
}

class SettingsLayoutTest : public ProfileTest {
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        WriteProfile("[Img]\ncompress=5\ntifc=B&W\nmultpage=1\nresize=1\n"
                     "[Pdf]\nencrypt=1\nnocopy=1\nlevel=1\ntitle=T\ntext=DRAFT\ntuse=1\n"
                     "[Ps]\nPaperSize=13\nPaperW=500\nPaperH=700\n");
    }

    // Opens a sheet filled by `add` at each of its pages in turn, shows every
    // page, and expects no complaint and no squeezed button.
    void CheckSheet(const char *caption, const std::function<void(CMyPropSheet &)> &add)
    {
        for (int start = 0;; ++start) {
            StandardErrorCapture capture(fs::temp_directory_path() /
                                         ("folivane-layout-" + std::to_string(::getpid()) + ".txt"));
            ASSERT_TRUE(capture.Start());
            auto *sheet = new CMyPropSheet(caption, nullptr, start);
            add(*sheet);
            const int pages = sheet->GetPageCount();
            sheet->Move(30, 30);
            sheet->Show();
            WaitUntil([&] { return sheet->IsShownOnScreen(); });
            Pump(60);
            std::string squeezed;
            for (int i = 0; i < pages; ++i) {
                const int index = (start + i) % pages;
                sheet->SetActivePage(index);
                Pump(60);
                squeezed += SqueezedButtons(sheet->GetPage(index));
            }
            sheet->Destroy();
            Pump(30);
            const std::string complaints = ToolkitComplaints(capture.Stop());
            EXPECT_EQ(complaints, "") << caption << " opened at page " << start;
            EXPECT_EQ(squeezed, "") << caption << " opened at page " << start;
            if (start + 1 >= pages)
                break;
        }
    }
};

TEST_F(SettingsLayoutTest, ImageSheetSqueezesNothing)
{
    const ImageSettings block = folivane_settings::ReadImageSettings(profile_);
    CheckSheet("Image Settings", [&](CMyPropSheet &sheet) { AddImageSettingsPages(sheet, block, profile_); });
}

TEST_F(SettingsLayoutTest, PdfSheetSqueezesNothing)
{
    const PdfSettings pdf = folivane_settings::ReadPdfSettings(profile_);
    const StampSettings stamp = folivane_settings::ReadStampSettings(profile_);
    CheckSheet("PDF Settings", [&](CMyPropSheet &sheet) { AddPdfSettingsPages(sheet, pdf, stamp, profile_); });
}

TEST_F(SettingsLayoutTest, PostScriptDialogSqueezesNothing)
{
    StandardErrorCapture capture(fs::temp_directory_path() /
                                 ("folivane-layout-" + std::to_string(::getpid()) + ".txt"));
    ASSERT_TRUE(capture.Start());
    const PsSettings block = folivane_settings::ReadPsSettings(profile_);
    auto *dlg = new CPsSettingsDlg(nullptr);
    dlg->SetSettings(&block, profile_);
    dlg->Move(30, 30);
    dlg->Show();
    WaitUntil([&] { return dlg->IsShownOnScreen(); });
    Pump(60);
    const std::string squeezed = SqueezedButtons(dlg);
    dlg->Destroy();
    Pump(30);
    EXPECT_EQ(ToolkitComplaints(capture.Stop()), "");
    EXPECT_EQ(squeezed, "");
}

}  // namespace

// The "Image Settings" sheet: only OK and Cancel, the eleven pages with their
// controls and texts, values from the settings file, the enabling rules of
// the Common and TIFF pages, the quality number following the slider, OK
// writing the keys of the pages that were opened and Cancel writing nothing.
#include <gtest/gtest.h>

#include <string>

#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ImagePages.h"
#include "platform/profile/private_profile.h"
#include "resource.h"
#include "ui_test_util.h"

using namespace folivane_uitest;

namespace {

const char *const kFixture =
    "[Set]\notype=0\n"
    "[Img]\nresize=0\nwidth=800\nheight=600\nangle=90\nxdpi=250\nydpi=96\neach=1\n"
    "bmpc=256 Grays\ngifc=16 Color\npngc=B&W\npcxc=16 Grays\ntgac=256 Color\njp2c=256 Grays\nrasc=True Color\n"
    "jpcc=256 Grays\njpgc=256 Grays\nJQu=40\ntifc=256 Color\ncompress=1\nTJQu=60\nmultpage=1\n";

class ImageSheetTest : public ProfileTest {
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        WriteProfile(kFixture);
        sheet_ = new CMyPropSheet("Image Settings", nullptr);
        AddImageSettingsPages(*sheet_, folivane_settings::ReadImageSettings(profile_), profile_);
        sheet_->Move(30, 30);
        sheet_->Show();
        Pump(30);
    }
    void TearDown() override
    {
        sheet_->Destroy();
        ProfileTest::TearDown();
    }
    CSettingsPage *Page(int index)
    {
        sheet_->SetActivePage(index);
        return sheet_->GetPage(index);
    }
    std::string Key(const char *key) { return platform::profile::ProfileReadString("Img", key, "<none>", profile_); }
    template <class T> static T *C(wxWindow *page, int id) { return dynamic_cast<T *>(page->FindWindow(id)); }

    CMyPropSheet *sheet_ = nullptr;
};

TEST_F(ImageSheetTest, OnlyOkAndCancel)
{
    EXPECT_EQ(sheet_->GetTitle(), "Image Settings");
    EXPECT_NE(sheet_->FindWindow(wxID_OK), nullptr);
    EXPECT_NE(sheet_->FindWindow(wxID_CANCEL), nullptr);
    EXPECT_EQ(sheet_->FindWindow(wxID_APPLY), nullptr);
    EXPECT_EQ(sheet_->FindWindow(wxID_HELP), nullptr);
    const wxRect ok = sheet_->FindWindow(wxID_OK)->GetScreenRect();
    const wxRect cancel = sheet_->FindWindow(wxID_CANCEL)->GetScreenRect();
    EXPECT_EQ(ok.y, cancel.y);
}

TEST_F(ImageSheetTest, PagesInOrderWithTheirControls)
{
    const struct {
        const char *caption;
        int dialog;
        int list;
        std::vector<std::string> entries;
        const char *introStart;
    } pages[] = {
        {"Common", IDD_COMN, 0, {}, ""},
        {"BMP",
         IDD_BMPP,
         IDC_BMP_COLOR,
         {"True Color", "256 Color", "256 Grays", "16 Color", "16 Grays", "B&W"},
         "The BMP file format"},
        {"TIFF",
         IDD_TIFF,
         IDC_TIF_COLOR,
         {"True Color", "256 Color", "256 Grays", "16 Color", "16 Grays", "B&W"},
         "Tagged Image File Format"},
        {"JPEG", IDD_JPG, IDC_JPG_COLOR, {"True Color", "256 Grays"}, "JPEG is a compression method"},
        {"GIF",
         IDD_GIF,
         IDC_GIF_COLOR,
         {"256 Color", "256 Grays", "16 Color", "16 Grays", "B&W"},
         "The Graphics Interchange Format"},
        {"PNG",
         IDD_PNG,
         IDC_PNG_COLOR,
         {"True Color", "256 Color", "256 Grays", "16 Color", "16 Grays", "B&W"},
         "Portable Network Graphics"},
        {"PCX",
         IDD_PCX,
         IDC_PCX_COLOR,
         {"True Color", "256 Color", "256 Grays", "16 Color", "16 Grays", "B&W"},
         "PCX is the native file format"},
        {"JP2", IDD_JP2, IDC_JP2_COLOR, {"True Color", "256 Grays"}, "JPEG 2000 is an image compression standard"},
        {"JPC", IDD_JPC, IDC_JPC_COLOR, {"True Color", "256 Grays"}, "JPC is an image file similar to JPEG-1"},
        {"RAS", IDD_RAS, IDC_RAS_COLOR, {"True Color", "256 Grays"}, "The RAS file extension"},
        {"TGA", IDD_TGA, IDC_TGA_COLOR, {"True Color", "256 Color", "256 Grays"}, "Truevision TGA"},
    };
    ASSERT_EQ(sheet_->GetPageCount(), 11);
    for (int i = 0; i < 11; ++i) {
        const auto &p = pages[i];
        EXPECT_EQ(sheet_->GetBookCtrl()->GetPageText(i), p.caption);
        CSettingsPage *page = Page(i);
        EXPECT_EQ(page->GetDialogId(), p.dialog);
        if (p.list == 0)
            continue;
        EXPECT_TRUE(std::string(Label(page, IDC_INTRODUCE)).rfind(p.introStart, 0) == 0) << p.caption;
        auto *list = C<wxChoice>(page, p.list);
        ASSERT_NE(list, nullptr) << p.caption;
        ASSERT_EQ(list->GetCount(), p.entries.size()) << p.caption;
        for (unsigned k = 0; k < list->GetCount(); ++k)
            EXPECT_EQ(list->GetString(k).utf8_string(), p.entries[k]);
    }
    // Stored colours selected (the TIFF page is checked on its own).
    EXPECT_EQ(C<wxChoice>(Page(1), IDC_BMP_COLOR)->GetStringSelection(), "256 Grays");
    EXPECT_EQ(C<wxChoice>(Page(4), IDC_GIF_COLOR)->GetStringSelection(), "16 Color");
    EXPECT_EQ(C<wxChoice>(Page(5), IDC_PNG_COLOR)->GetStringSelection(), "B&W");
    EXPECT_EQ(C<wxChoice>(Page(10), IDC_TGA_COLOR)->GetStringSelection(), "256 Color");
}

TEST_F(ImageSheetTest, CommonPageValuesAndResizeRule)
{
    CSettingsPage *page = Page(0);
    EXPECT_EQ(Label(page, IDC_RESIZE), "Resize image (Pixel)");
    EXPECT_EQ(Label(page, IDC_WIDTH_LABEL), "Width");
    EXPECT_EQ(Label(page, IDC_HEIGHT_LABEL), "Height");
    EXPECT_EQ(Label(page, IDC_EACH), "Create directories for each file");
    auto *xdpi = C<wxComboBox>(page, IDC_XDPI);
    ASSERT_EQ(xdpi->GetCount(), 7u);
    EXPECT_EQ(xdpi->GetString(6), "600");
    EXPECT_EQ(xdpi->GetValue(), "250") << "a value not in the list shows as stored";
    EXPECT_EQ(C<wxComboBox>(page, IDC_YDPI)->GetValue(), "96");
    EXPECT_EQ(C<wxChoice>(page, IDC_ROTATE)->GetStringSelection(), "90");
    EXPECT_EQ(C<wxTextCtrl>(page, IDC_WIDTH)->GetValue(), "800");
    EXPECT_EQ(C<wxTextCtrl>(page, IDC_HEIGHT)->GetValue(), "600");
    EXPECT_TRUE(C<wxCheckBox>(page, IDC_EACH)->GetValue());
    // Resize off: both edits and their labels greyed, values kept.
    for (int id : {IDC_WIDTH, IDC_HEIGHT, IDC_WIDTH_LABEL, IDC_HEIGHT_LABEL}) {
        EXPECT_FALSE(page->FindWindow(id)->IsEnabled()) << id;
    }
    C<wxCheckBox>(page, IDC_RESIZE)->SetValue(true);
    Notify(page, IDC_RESIZE, wxEVT_CHECKBOX, 1);
    for (int id : {IDC_WIDTH, IDC_HEIGHT, IDC_WIDTH_LABEL, IDC_HEIGHT_LABEL}) {
        EXPECT_TRUE(page->FindWindow(id)->IsEnabled()) << id;
    }
    C<wxCheckBox>(page, IDC_RESIZE)->SetValue(false);
    Notify(page, IDC_RESIZE, wxEVT_CHECKBOX, 0);
    EXPECT_FALSE(page->FindWindow(IDC_WIDTH)->IsEnabled());
    EXPECT_EQ(C<wxTextCtrl>(page, IDC_WIDTH)->GetValue(), "800");
}

TEST_F(ImageSheetTest, OkWithOnlyCommonOpenedWritesOnlyCommonKeys)
{
    // A file without the colour keys: they must stay absent.
    WriteProfile("[Img]\nxdpi=250\nangle=90\n");
    sheet_->Destroy();
    sheet_ = new CMyPropSheet("Image Settings", nullptr);
    AddImageSettingsPages(*sheet_, folivane_settings::ReadImageSettings(profile_), profile_);
    sheet_->Show();
    Pump(20);
    CSettingsPage *page = Page(0);
    C<wxTextCtrl>(page, IDC_WIDTH)->ChangeValue("1024");
    C<wxComboBox>(page, IDC_YDPI)->SetValue("12x");
    C<wxChoice>(page, IDC_ROTATE)->SetSelection(3);
    Press(sheet_, wxID_OK);
    EXPECT_EQ(sheet_->GetReturnCode(), wxID_OK);
    EXPECT_EQ(Key("width"), "1024");
    EXPECT_EQ(Key("height"), "842");
    EXPECT_EQ(Key("xdpi"), "250");
    EXPECT_EQ(Key("ydpi"), "12x") << "written as typed";
    EXPECT_EQ(Key("angle"), "270");
    EXPECT_EQ(Key("resize"), "0");
    EXPECT_EQ(Key("each"), "0");
    for (const char *key : {"bmpc", "gifc", "tifc", "jpgc", "JQu", "TJQu", "compress", "multpage"}) {
        EXPECT_EQ(Key(key), "<none>") << key;
    }
    // Reading clamps the typed resolution.
    EXPECT_EQ(folivane_settings::ReadImageSettings(profile_).ydpi, 72);
}

TEST_F(ImageSheetTest, CancelWritesNothing)
{
    const std::string before = ReadProfile();
    for (int i = 0; i < sheet_->GetPageCount(); ++i)
        Page(i);
    C<wxTextCtrl>(Page(0), IDC_WIDTH)->ChangeValue("1");
    Press(sheet_, wxID_CANCEL);
    EXPECT_EQ(ReadProfile(), before);
}

TEST_F(ImageSheetTest, ModalRunEndsWithOk)
{
    sheet_->Hide();
    Failsafe failsafe(sheet_);
    sheet_->CallAfter([this] {
        C<wxChoice>(Page(1), IDC_BMP_COLOR)->SetSelection(5);
        Press(sheet_, wxID_OK);
    });
    EXPECT_EQ(sheet_->ShowModal(), wxID_OK);
    EXPECT_FALSE(failsafe.fired);
    EXPECT_EQ(Key("bmpc"), "B&W");
    EXPECT_EQ(Key("gifc"), "16 Color") << "a page never opened keeps its stored value";
}

TEST_F(ImageSheetTest, TiffCompressionRules)
{
    CSettingsPage *page = Page(2);
    auto *colors = C<wxChoice>(page, IDC_TIF_COLOR);
    auto *compress = C<wxChoice>(page, IDC_COMPRESS);
    auto *slider = C<wxSlider>(page, IDC_TIF_QUALITY);
    EXPECT_EQ(Label(page, IDC_MULTIPAGE), "Merge images into one TIFF file");
    EXPECT_EQ(Label(page, IDC_TIF_QUALITY_LABEL), "Quality");
    ASSERT_EQ(compress->GetCount(), 7u);
    EXPECT_EQ(compress->GetString(6), "CCITT FAX4");
    // Stored: LZW with "256 Color", merge on, quality 60.
    EXPECT_EQ(compress->GetSelection(), 1);
    EXPECT_EQ(colors->GetStringSelection(), "256 Color");
    EXPECT_TRUE(colors->IsEnabled());
    EXPECT_FALSE(slider->IsEnabled());
    EXPECT_EQ(slider->GetValue(), 60);
    EXPECT_EQ(Label(page, IDC_QUALITY_VALUE), "60");
    EXPECT_TRUE(C<wxCheckBox>(page, IDC_MULTIPAGE)->GetValue());

    const struct {
        int index;
        const char *color;
        bool colorsOn;
        bool qualityOn;
    } rules[] = {{3, "True Color", false, true},
                 {6, "B&W", false, false},
                 {1, "True Color", true, false},
                 {5, "B&W", false, false},
                 {0, "True Color", true, false}};
    for (const auto &r : rules) {
        compress->SetSelection(r.index);
        Notify(page, IDC_COMPRESS, wxEVT_CHOICE, r.index);
        EXPECT_EQ(colors->GetStringSelection(), r.color) << r.index;
        EXPECT_EQ(colors->IsEnabled(), r.colorsOn) << r.index;
        EXPECT_EQ(slider->IsEnabled(), r.qualityOn) << r.index;
        EXPECT_EQ(page->FindWindow(IDC_TIF_QUALITY_LABEL)->IsEnabled(), r.qualityOn) << r.index;
        EXPECT_EQ(page->FindWindow(IDC_QUALITY_VALUE)->IsEnabled(), r.qualityOn) << r.index;
    }
    compress->SetSelection(3);
    Notify(page, IDC_COMPRESS, wxEVT_CHOICE, 3);
    slider->SetValue(33);
    Notify(page, IDC_TIF_QUALITY, wxEVT_SLIDER, 33);
    Press(sheet_, wxID_OK);
    EXPECT_EQ(Key("compress"), "3");
    EXPECT_EQ(Key("tifc"), "True Color");
    EXPECT_EQ(Key("TJQu"), "33");
    EXPECT_EQ(Key("multpage"), "1");
}

TEST_F(ImageSheetTest, TiffReopenedWithFax3AndBlackWhite)
{
    WriteProfile("[Img]\ncompress=5\ntifc=B&W\n");
    sheet_->Destroy();
    sheet_ = new CMyPropSheet("Image Settings", nullptr, 2);
    AddImageSettingsPages(*sheet_, folivane_settings::ReadImageSettings(profile_), profile_);
    sheet_->Show();
    Pump(20);
    CSettingsPage *page = sheet_->GetPage(2);
    ASSERT_TRUE(page->IsPageCreated()) << "the start page is built when the sheet opens";
    EXPECT_EQ(C<wxChoice>(page, IDC_COMPRESS)->GetStringSelection(), "CCITT FAX3");
    EXPECT_EQ(C<wxChoice>(page, IDC_TIF_COLOR)->GetStringSelection(), "B&W");
    EXPECT_FALSE(C<wxChoice>(page, IDC_TIF_COLOR)->IsEnabled());
    EXPECT_FALSE(sheet_->GetPage(0)->IsPageCreated());
}

TEST_F(ImageSheetTest, JpegSliderUpdatesNumberAtEveryStep)
{
    CSettingsPage *page = Page(3);
    auto *slider = C<wxSlider>(page, IDC_QUALITY);
    EXPECT_EQ(slider->GetMin(), 1);
    EXPECT_EQ(slider->GetMax(), 100);
    EXPECT_EQ(slider->GetPageSize(), 10);
    EXPECT_EQ(slider->GetValue(), 40);
    EXPECT_EQ(Label(page, IDC_QUALITY_VALUE), "40");
    EXPECT_EQ(C<wxChoice>(page, IDC_JPG_COLOR)->GetStringSelection(), "256 Grays");
    for (int v : {41, 42, 50, 1, 100}) {
        slider->SetValue(v);
        Notify(page, IDC_QUALITY, wxEVT_SLIDER, v);
        EXPECT_EQ(Label(page, IDC_QUALITY_VALUE), std::to_string(v));
    }
    slider->SetValue(85);
    Notify(page, IDC_QUALITY, wxEVT_SLIDER, 85);
    C<wxChoice>(page, IDC_JPG_COLOR)->SetSelection(0);
    Press(sheet_, wxID_OK);
    EXPECT_EQ(Key("JQu"), "85");
    EXPECT_EQ(Key("jpgc"), "True Color");
}

TEST_F(ImageSheetTest, UnmatchedStoredColourIsKept)
{
    WriteProfile("[Img]\ngifc=True Color\n");
    sheet_->Destroy();
    sheet_ = new CMyPropSheet("Image Settings", nullptr);
    AddImageSettingsPages(*sheet_, folivane_settings::ReadImageSettings(profile_), profile_);
    sheet_->Show();
    CSettingsPage *page = Page(4);
    EXPECT_EQ(C<wxChoice>(page, IDC_GIF_COLOR)->GetSelection(), wxNOT_FOUND);
    Press(sheet_, wxID_OK);
    EXPECT_EQ(Key("gifc"), "True Color");
}

TEST_F(ImageSheetTest, Screenshots)
{
    Page(0);
    SaveScreenshot(sheet_, "image-settings-common");
    Page(2);
    SaveScreenshot(sheet_, "image-settings-tiff");
}

}  // namespace

namespace {

// Whether a typed character is dropped by the edit's own filters (a dropped
// character is consumed by them; one let through goes on to the toolkit).
bool Dropped(wxTextCtrl *edit, int code)
{
    wxKeyEvent key(wxEVT_CHAR);
    key.m_keyCode = code;
    key.m_uniChar = static_cast<wxChar>(code);
    key.SetEventObject(edit);
    return edit->GetEventHandler()->ProcessEvent(key);
}

TEST_F(ImageSheetTest, SizeEditsTakeFourDigitsButShowLongerStoredValues)
{
    WriteProfile("[Img]\nwidth=12345\nheight=7\nresize=1\n");
    sheet_->Destroy();
    sheet_ = new CMyPropSheet("Image Settings", nullptr);
    AddImageSettingsPages(*sheet_, folivane_settings::ReadImageSettings(profile_), profile_);
    sheet_->Show();
    CSettingsPage *page = Page(0);
    auto *width = C<wxTextCtrl>(page, IDC_WIDTH);
    auto *height = C<wxTextCtrl>(page, IDC_HEIGHT);
    EXPECT_EQ(width->GetValue(), "12345") << "a stored value is shown whole";
    EXPECT_TRUE(width->IsEnabled());
    EXPECT_TRUE(Dropped(width, '1')) << "full: nothing more can be typed";
    EXPECT_FALSE(Dropped(height, '1'));
    EXPECT_TRUE(Dropped(height, 'a')) << "digits only";
    EXPECT_TRUE(Dropped(height, '-'));
    EXPECT_FALSE(Dropped(height, WXK_BACK));
    {
        wxKeyEvent key(wxEVT_CHAR);  // a digit beyond ASCII (ARABIC-INDIC FIVE)
        key.m_keyCode = WXK_NONE;
        key.m_uniChar = 0x0665;
        key.SetEventObject(height);
        EXPECT_TRUE(height->GetEventHandler()->ProcessEvent(key));
    }
    height->ChangeValue("1234");
    EXPECT_TRUE(Dropped(height, '5'));
    height->SetSelection(0, 2);
    EXPECT_FALSE(Dropped(height, '5')) << "typing over a selection";
}

}  // namespace

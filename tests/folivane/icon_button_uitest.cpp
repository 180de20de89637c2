// Icon buttons and themed buttons: the grey copy of an icon, icon and caption
// placement, frames on hover and press with and without a theme, the
// caption-less button, clicks (a double click counts twice), disabling the
// focused button, colours re-read on a system colour change, icons set again
// and again, and a screenshot of a row of buttons.
#include <gtest/gtest.h>

#include <cstdlib>

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/settings.h>

#include "AppIcon.h"
#include "IconButton.h"
#include "resource.h"
#include "ui_test_util.h"

using namespace folivane_uitest;

namespace {

// Draws the button into a bitmap of its size and returns it as an image.
wxImage Render(CIconButton *button)
{
    const wxSize size = button->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(wxColour(1, 2, 3)));
        dc.Clear();
        button->DrawItem(dc);
        dc.SelectObject(wxNullBitmap);
    }
    return bitmap.ConvertToImage();
}

wxColour At(const wxImage &image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

void Move(CIconButton *button, int x, int y, bool leftDown = false)
{
    wxMouseEvent move(wxEVT_MOTION);
    move.SetEventObject(button);
    move.m_x = x;
    move.m_y = y;
    move.m_leftDown = leftDown;
    button->GetEventHandler()->ProcessEvent(move);
}

void Mouse(CIconButton *button, wxEventType type)
{
    wxMouseEvent event(type);
    event.SetEventObject(button);
    event.m_x = 5;
    event.m_y = 5;
    event.m_leftDown = type != wxEVT_LEFT_UP;
    button->GetEventHandler()->ProcessEvent(event);
    // The pointer is where the press happened (taking the mouse may have made
    // the window system report the real pointer elsewhere).
    if (type != wxEVT_LEFT_UP)
        Move(button, 5, 5, true);
}

// Equal within rounding of the drawing library.
bool Near(const wxColour &a, const wxColour &b)
{
    return std::abs(a.Red() - b.Red()) <= 2 && std::abs(a.Green() - b.Green()) <= 2 &&
        std::abs(a.Blue() - b.Blue()) <= 2;
}

// A theme that paints a known colour, standing for the desktop theme.
class MagentaTheme : public CUxThemeLoader {
public:
    int lastState = 0;
    int DrawBackground(Theme, wxWindow *, wxDC &dc, int, int state, const wxRect &rect, const wxRect *) override
    {
        lastState = state;
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(255, 0, 255)));
        dc.DrawRectangle(rect);
        return 0;
    }
};

class IconButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dlg_ = new wxDialog(nullptr, wxID_ANY, "buttons", wxPoint(40, 40), wxSize(420, 160));
        dlg_->Show();
        Pump(20);
    }
    void TearDown() override
    {
        // The buttons go before the theme loaders they borrow.
        dlg_->DestroyChildren();
        dlg_->Destroy();
    }
    CUxThemeLoader theme_;
    CUxThemeLoader noTheme_ {false};
    MagentaTheme magenta_;
    wxDialog *dlg_ = nullptr;
};

TEST(IconButtonGrey, WhiteBecomes254AndTransparentBlackStays)
{
    wxImage image(4, 1);
    image.InitAlpha();
    const struct {
        unsigned char r, g, b, a;
        unsigned char grey;
        unsigned char alphaAfter;
    } px[] = {
        {255, 255, 255, 255, 254, 255},  // white -> 254
        {0, 0, 0, 0, 0, 0},  // transparent black unchanged
        {30, 60, 90, 128, 60, 128},  // average 60, alpha kept
        {10, 10, 11, 0, 10, 0},  // transparent but not black: greyed
    };
    for (int x = 0; x < 4; ++x) {
        image.SetRGB(x, 0, px[x].r, px[x].g, px[x].b);
        image.SetAlpha(x, 0, px[x].a);
    }
    const wxImage grey = CIconButton::MakeGreyImage(image);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(grey.GetRed(x, 0), px[x].grey) << x;
        EXPECT_EQ(grey.GetGreen(x, 0), px[x].grey) << x;
        EXPECT_EQ(grey.GetBlue(x, 0), px[x].grey) << x;
        EXPECT_EQ(grey.GetAlpha(x, 0), px[x].alphaAfter) << x;
    }
    // The first pixel keeps its colour in the original.
    EXPECT_EQ(image.GetRed(0, 0), 255);
}

TEST_F(IconButtonTest, SetIconsByIdAndRepeatedChanges)
{
    auto *button = new CIconButton(dlg_, 3001, "Start", wxPoint(10, 10), wxSize(100, 60));
    EXPECT_EQ(button->SetIconsById(IDR_MAINFRAME, 0), 0);
    ASSERT_TRUE(button->GetIconBitmap().IsOk());
    ASSERT_TRUE(button->GetDisabledIcon().IsOk());
    EXPECT_EQ(button->GetIconBitmap().GetSize(), button->GetDisabledIcon().GetSize());
    for (int i = 0; i < 20; ++i)
        button->SetIconsById(IDR_MAINFRAME, 0);
    EXPECT_TRUE(button->GetIconBitmap().IsOk());
    EXPECT_TRUE(button->GetDisabledIcon().IsOk());
    // An unknown resource leaves the button without an icon.
    EXPECT_EQ(button->SetIconsById(9999, 0), 0);
    EXPECT_FALSE(button->GetIconBitmap().IsOk());
    EXPECT_FALSE(button->GetDisabledIcon().IsOk());

    EXPECT_EQ(button->SetImageAlignment(4, false), 4);
    EXPECT_EQ(button->GetImageAlignment(), 0);
    EXPECT_EQ(button->SetImageAlignment(3, false), 0);
    EXPECT_EQ(button->GetImageAlignment(), 3);

    // From a worker: the change is done on the UI thread.
    button->PostIconsById(IDR_MAINFRAME);
    EXPECT_FALSE(button->GetIconBitmap().IsOk());
    EXPECT_TRUE(folivane_uitest::WaitUntil([&] { return button->GetIconBitmap().IsOk(); }));
}

TEST_F(IconButtonTest, IconAboveCaption)
{
    auto *button = new CIconButton(dlg_, 3001, "Start Converting", wxPoint(10, 10), wxSize(120, 70));
    ASSERT_EQ(button->SetIcons(LoadProgramIcon(32)), 0);
    button->SetImageAlignment(1, false);
    Render(button);
    EXPECT_EQ(button->GetLastIconRect(), wxRect((120 - 32) / 2, 3, 32, 32));
    EXPECT_EQ(button->GetLastCaptionRect(), wxRect(0, 32, 120, 70 - 32));
    // Left of the caption.
    button->SetImageAlignment(0, false);
    Render(button);
    EXPECT_EQ(button->GetLastIconRect(), wxRect(3, (70 - 32) / 2, 32, 32));
    EXPECT_EQ(button->GetLastCaptionRect().x, 3 + 32);
    // Pressed: the icon moves by one pixel each way.
    Mouse(button, wxEVT_LEFT_DOWN);
    Render(button);
    EXPECT_EQ(button->GetLastIconRect().GetPosition(), wxPoint(4, (70 - 32) / 2 + 1));
    Mouse(button, wxEVT_LEFT_UP);
}

TEST_F(IconButtonTest, FlatFrameOnHoverAndPressWithoutTheme)
{
    auto *button = new CThemedButton(dlg_, 3002, "Add File(s)", wxPoint(10, 10), wxSize(100, 40));
    EXPECT_FALSE(button->GetFrameVisible());
    button->SetThemeLoader(&noTheme_);
    EXPECT_TRUE(button->GetFrameVisible());
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    ASSERT_NE(highlight, shadow);

    wxImage idle = Render(button);
    EXPECT_EQ(At(idle, 0, 0), face) << "no frame without hover";
    EXPECT_EQ(At(idle, 99, 39), face);

    Move(button, 5, 5);
    ASSERT_TRUE(button->IsHovering());
    wxImage hover = Render(button);
    EXPECT_PRED2(Near, At(hover, 0, 0), highlight) << "raised frame";
    EXPECT_PRED2(Near, At(hover, 99, 39), shadow);

    Mouse(button, wxEVT_LEFT_DOWN);
    wxImage pressed = Render(button);
    EXPECT_PRED2(Near, At(pressed, 0, 0), shadow) << "sunken frame";
    EXPECT_PRED2(Near, At(pressed, 99, 39), highlight);
    Mouse(button, wxEVT_LEFT_UP);

    wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
    leave.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(leave);
    EXPECT_FALSE(button->IsHovering());
    EXPECT_EQ(At(Render(button), 0, 0), face);
}

TEST_F(IconButtonTest, ThemedButtonNeverDrawsAFrame)
{
    MagentaTheme &theme = magenta_;
    auto *button = new CThemedButton(dlg_, 3003, "Settings", wxPoint(10, 10), wxSize(100, 40));
    button->SetThemeLoader(&theme);
    EXPECT_FALSE(button->GetFrameVisible());
    Move(button, 5, 5);
    wxImage hover = Render(button);
    EXPECT_EQ(At(hover, 0, 0), wxColour(255, 0, 255));
    EXPECT_EQ(At(hover, 99, 39), wxColour(255, 0, 255));
    EXPECT_EQ(theme.lastState, 2) << "hot";
    Mouse(button, wxEVT_LEFT_DOWN);
    Render(button);
    EXPECT_EQ(theme.lastState, 3) << "pressed";
    Mouse(button, wxEVT_LEFT_UP);
    button->Enable(false);
    Render(button);
    EXPECT_EQ(theme.lastState, 4) << "disabled";
    button->Enable(true);
    button->SetDefaultButton(true);
    Render(button);
    EXPECT_EQ(theme.lastState, 5) << "default";

    // The real theme renderer paints something other than the plain face.
    CUxThemeLoader &native = theme_;
    auto *nativeButton = new CThemedButton(dlg_, 3004, "Native", wxPoint(120, 10), wxSize(100, 40));
    nativeButton->SetThemeLoader(&native);
    EXPECT_FALSE(nativeButton->GetFrameVisible());
    CUxThemeLoader::Theme handle = native.Open(nativeButton, L"BUTTON");
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(native.Close(handle), 0);
    EXPECT_EQ(native.Open(nativeButton, L"EDIT"), nullptr);
    EXPECT_EQ(CUxThemeLoader(false).Open(nativeButton, L"BUTTON"), nullptr);
}

TEST_F(IconButtonTest, CaptionlessButtonShowsOnlyCentredIcon)
{
    auto *button = new CThemedButton(dlg_, 3005, "", wxPoint(10, 10), wxSize(40, 40));
    button->SetIcons(LoadProgramIcon(16));
    button->SetFrameVisible(false, false);
    Move(button, 5, 5);
    wxImage image = Render(button);
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    EXPECT_EQ(button->GetLastIconRect(), wxRect(12, 12, 16, 16));
    EXPECT_EQ(At(image, 0, 0), face) << "no frame on hover";
    EXPECT_EQ(At(image, 39, 39), face);
    EXPECT_NE(At(image, 20, 20), face) << "the icon is drawn in the middle";
}

TEST_F(IconButtonTest, DisabledButtonDrawsGreyIcon)
{
    auto *button = new CIconButton(dlg_, 3006, "", wxPoint(10, 10), wxSize(40, 40));
    button->SetIcons(LoadProgramIcon(32));
    const wxImage enabled = Render(button);
    button->Enable(false);
    const wxImage disabled = Render(button);
    const wxColour c = At(disabled, 20, 20);
    EXPECT_EQ(c.Red(), c.Green());
    EXPECT_EQ(c.Green(), c.Blue());
    EXPECT_NE(At(enabled, 20, 20), c);
}

TEST_F(IconButtonTest, ClicksReachTheParentAndDoubleClickCountsTwice)
{
    auto *button = new CIconButton(dlg_, 3007, "Go", wxPoint(10, 10), wxSize(80, 30));
    int clicks = 0;
    dlg_->Bind(
        wxEVT_BUTTON, [&](wxCommandEvent &e) { clicks += e.GetId() == 3007; }, 3007);
    Mouse(button, wxEVT_LEFT_DOWN);
    Mouse(button, wxEVT_LEFT_UP);
    EXPECT_EQ(clicks, 1);
    Mouse(button, wxEVT_LEFT_DCLICK);
    Mouse(button, wxEVT_LEFT_UP);
    EXPECT_EQ(clicks, 2);
    // Released outside: no click.
    Mouse(button, wxEVT_LEFT_DOWN);
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetEventObject(button);
    up.m_x = 500;
    up.m_y = 5;
    button->GetEventHandler()->ProcessEvent(up);
    EXPECT_EQ(clicks, 2);
    // A disabled button sends nothing.
    button->Enable(false);
    Mouse(button, wxEVT_LEFT_DOWN);
    Mouse(button, wxEVT_LEFT_UP);
    EXPECT_EQ(clicks, 2);
}

TEST_F(IconButtonTest, DisablingFocusedButtonMovesFocusOn)
{
    auto *first = new CIconButton(dlg_, 3008, "First", wxPoint(10, 10), wxSize(80, 30));
    auto *second = new wxButton(dlg_, 3009, "Second", wxPoint(100, 10), wxSize(80, 30));
    dlg_->Raise();
    folivane_uitest::WaitUntil([&] { return dlg_->IsShownOnScreen(); });
    first->SetFocus();
    if (!folivane_uitest::WaitUntil([&] { return wxWindow::FindFocus() == first; }, 10000))
        GTEST_SKIP() << "the window system gave no keyboard focus";
    Move(first, 5, 5);
    first->Enable(false);
    folivane_uitest::WaitUntil([&] { return wxWindow::FindFocus() == second; });
    EXPECT_EQ(wxWindow::FindFocus(), second);
    EXPECT_FALSE(first->IsHovering());
}

TEST_F(IconButtonTest, DeactivatedWindowEndsHover)
{
    auto *button = new CIconButton(dlg_, 3012, "Hover", wxPoint(10, 10), wxSize(80, 30));
    Move(button, 5, 5);
    ASSERT_TRUE(button->IsHovering());
    wxActivateEvent active(wxEVT_ACTIVATE, true, dlg_->GetId());
    active.SetEventObject(dlg_);
    dlg_->GetEventHandler()->ProcessEvent(active);
    EXPECT_TRUE(button->IsHovering());
    wxActivateEvent inactive(wxEVT_ACTIVATE, false, dlg_->GetId());
    inactive.SetEventObject(dlg_);
    dlg_->GetEventHandler()->ProcessEvent(inactive);
    EXPECT_FALSE(button->IsHovering());
    // A button destroyed before its window no longer listens.
    button->Destroy();
    dlg_->GetEventHandler()->ProcessEvent(inactive);
}

TEST_F(IconButtonTest, SystemColourChangeRepaints)
{
    auto *button = new CIconButton(dlg_, 3010, "Colours", wxPoint(10, 10), wxSize(80, 30));
    wxSysColourChangedEvent event;
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
    EXPECT_EQ(At(Render(button), 2, 2), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
}

TEST_F(IconButtonTest, SubclassTakesThePlaceOfAPushButton)
{
    auto *original = new wxButton(dlg_, 3011, "&Start", wxPoint(10, 10), wxSize(90, 50));
    original->SetDefault();
    auto *button = new CThemedButton();
    ASSERT_TRUE(button->SubclassDlgItem(3011, dlg_));
    EXPECT_EQ(dlg_->FindWindow(3011), button);
    EXPECT_EQ(button->GetRect(), wxRect(10, 10, 90, 50));
    EXPECT_EQ(button->GetLabel(), "&Start");
    EXPECT_TRUE(button->IsDefaultButton());
}

TEST_F(IconButtonTest, Screenshot)
{
    auto *start = new CThemedButton(dlg_, 3020, "Start Converting", wxPoint(10, 10), wxSize(120, 70));
    start->SetThemeLoader(&theme_);
    start->SetIcons(LoadProgramIcon(32));
    start->SetImageAlignment(1, false);
    auto *add = new CThemedButton(dlg_, 3021, "Add File(s)", wxPoint(140, 10), wxSize(120, 34));
    add->SetThemeLoader(&noTheme_);
    add->SetIcons(LoadProgramIcon(16));
    Move(add, 5, 5);  // hovered: raised frame
    auto *off = new CIconButton(dlg_, 3022, "Disabled", wxPoint(140, 50), wxSize(120, 34));
    off->SetIcons(LoadProgramIcon(16));
    off->Enable(false);
    auto *small = new CThemedButton(dlg_, 3023, "", wxPoint(270, 10), wxSize(34, 34));
    small->SetIcons(LoadProgramIcon(16));
    small->SetFrameVisible(false, false);
    dlg_->Move(40, 40);
    Pump(100);
    SaveScreenshot(dlg_, "icon-buttons");
}

}  // namespace

// The hyperlink label: texts and targets, hover colour and underline, the
// hover ending by its timer, visited colour after a successful open, a
// failed open (also one the desktop's opener reports only when it ends),
// centred labels fitted to their text, and the About box's two links
// opening their targets through the opener.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/tooltip.h>

#include "AboutDlg.h"
#include "LinkLabel.h"
#include "resource.h"
#include "ui_test_util.h"

using folivane_uitest::Pump;
namespace fs = std::filesystem;

namespace {

// The static text and the label that replaces it share this id; every label in a dialog is found
// by it, so a test that attaches twice destroys the first label before attaching again.
constexpr int kLabelId = 2001;

// A label whose mouse position the test decides.
class TestLinkLabel : public CLinkLabel {
public:
    // The pointer starts far outside any label, so no label sees it over itself until a test moves
    // it.
    wxPoint mouse {-1000, -1000};

protected:
    // The label reads the pointer's screen position through this method, so the hover test can
    // move the pointer without a real mouse.
    wxPoint GetMessagePos() const override { return mouse; }
};

class LinkLabelTest : public ::testing::Test {
protected:
    // Each test gets its own shown dialog; its children, labels included, go with it in TearDown.
    void SetUp() override
    {
        dlg_ = new wxDialog(nullptr, wxID_ANY, "links", wxPoint(30, 30), wxSize(400, 200));
        dlg_->Show();
    }
    void TearDown() override { dlg_->Destroy(); }

    // A static text as a dialog resource would have it, then the label put in its place.
    TestLinkLabel *Attach(const wxString &text, const std::string &targetBefore = "", long style = 0,
                          wxSize size = wxSize(300, 20))
    {
        // wxST_NO_AUTORESIZE keeps the static text at the size given, so any size the label ends
        // with comes from its own fitting, which the sizing tests check.
        new wxStaticText(dlg_, kLabelId, text, wxPoint(20, 40), size, style | wxST_NO_AUTORESIZE);
        auto *label = new TestLinkLabel();
        // The target is set before subclassing, so a label whose static text is empty can take its
        // text from the target.
        if (!targetBefore.empty())
            label->SetTarget(targetBefore);
        // EXPECT rather than ASSERT because the helper returns a value; a failure is still
        // reported.
        EXPECT_TRUE(label->SubclassDlgItem(kLabelId, dlg_));
        return label;
    }

    wxDialog *dlg_ = nullptr;
};

TEST_F(LinkLabelTest, TakesThePlaceOfTheStatic)
{
    TestLinkLabel *label = Attach("www.example.org");
    EXPECT_EQ(dlg_->FindWindow(kLabelId), label);
    int statics = 0;
    for (wxWindow *child : dlg_->GetChildren())
        statics += dynamic_cast<wxStaticText *>(child) != nullptr;
    EXPECT_EQ(statics, 0) << "the static text should be gone";
    EXPECT_EQ(label->GetLabel(), "www.example.org");
    // No target was set, so the target falls back to the label text.
    EXPECT_EQ(label->GetTarget(), "www.example.org") << "an empty target takes the text";
    EXPECT_EQ(label->GetPosition(), wxPoint(20, 40));
    EXPECT_TRUE(label->GetHandCursor().IsOk());
    // This blue is the colour of an unvisited link that is not hovered.
    EXPECT_EQ(label->CtlColor(), wxColour(0, 0, 238));
    EXPECT_FALSE(label->IsUnderlinedNow());
}

TEST_F(LinkLabelTest, TargetKeepsTextAndShowsInTooltip)
{
    TestLinkLabel *label = Attach("Our web site");
    label->SetTarget("https://www.example.org/");
    EXPECT_EQ(label->GetLabel(), "Our web site");
    ASSERT_NE(label->GetToolTip(), nullptr);
    EXPECT_EQ(label->GetToolTip()->GetTip(), "https://www.example.org/");
}

TEST_F(LinkLabelTest, EmptyTextShowsTarget)
{
    TestLinkLabel *label = Attach("", "mailto:someone@example.org");
    EXPECT_EQ(label->GetLabel(), "mailto:someone@example.org");
    EXPECT_EQ(label->GetTarget(), "mailto:someone@example.org");
}

TEST_F(LinkLabelTest, FitsItselfToItsText)
{
    TestLinkLabel *label = Attach("short");
    wxClientDC dc(label);
    wxFont underlined = label->GetFont();
    underlined.SetUnderlined(true);
    dc.SetFont(underlined);
    // The expected size is the extent of the text in the underlined font.
    const wxSize text = dc.GetTextExtent("short");
    EXPECT_EQ(label->GetSize(), text);
    EXPECT_EQ(label->GetPosition(), wxPoint(20, 40)) << "left-aligned: the left edge stays";
}

TEST_F(LinkLabelTest, CentredLabelKeepsItsCentre)
{
    TestLinkLabel *label = Attach("centred", "", wxALIGN_CENTRE_HORIZONTAL, wxSize(300, 20));
    // The old centre is 20 + 150 = 170; a narrower label must put its midpoint within 1 pixel of
    // 170, allowing for odd widths rounding down.
    const int centre = 20 + 300 / 2;
    const wxRect r = label->GetRect();
    EXPECT_LT(r.width, 300);
    EXPECT_NEAR(r.x + r.width / 2, centre, 1);
}

TEST_F(LinkLabelTest, RightAlignedLabelKeepsItsRightEdge)
{
    TestLinkLabel *label = Attach("right", "", wxALIGN_RIGHT, wxSize(300, 20));
    // GetRight is x + width - 1, so the old right edge is 20 + 300 - 1 = 319 and must stay there.
    EXPECT_EQ(label->GetRect().GetRight(), 20 + 300 - 1);
}

TEST_F(LinkLabelTest, HoverTurnsRedAndUnderlinedThenEndsByTimer)
{
    TestLinkLabel *label = Attach("hover me", "https://example.org/");
    // GetMessagePos reports screen coordinates, so the client point (2, 2) inside the label is
    // converted first.
    label->mouse = label->ClientToScreen(wxPoint(2, 2));
    wxMouseEvent move(wxEVT_MOTION);
    move.SetEventObject(label);
    move.m_x = 2;
    move.m_y = 2;
    // The motion event is processed directly, so the hover starts without a real pointer.
    label->GetEventHandler()->ProcessEvent(move);
    EXPECT_TRUE(label->IsHovering());
    EXPECT_EQ(label->CtlColor(), wxColour(255, 0, 0));
    EXPECT_TRUE(label->IsUnderlinedNow());

    // Still inside: the timer keeps the hover.
    Pump(250);
    EXPECT_TRUE(label->IsHovering());

    // The mouse goes away: the next tick (100 ms) ends the hover.
    label->mouse = label->ClientToScreen(wxPoint(-50, -50));
    folivane_uitest::WaitUntil([&] { return !label->IsHovering(); });
    EXPECT_FALSE(label->IsHovering());
    EXPECT_EQ(label->CtlColor(), wxColour(0, 0, 238));
    EXPECT_FALSE(label->IsUnderlinedNow());
}

TEST_F(LinkLabelTest, ClickOpensTargetAndMarksVisited)
{
    TestLinkLabel *label = Attach("open me");
    label->SetTarget("https://example.org/page");
    std::vector<std::string> opened;
    // The opener reports success before returning, so the label is visited as soon as the event
    // has been handled.
    label->SetOpener([&](const std::string &t, CLinkLabel::Done done) {
        opened.push_back(t);
        done(true);
    });
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetEventObject(label);
    up.m_x = 1;
    up.m_y = 1;
    label->GetEventHandler()->ProcessEvent(up);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://example.org/page");
    EXPECT_TRUE(label->IsVisited());
    // This purple is the visited colour, applied only after done(true).
    EXPECT_EQ(label->CtlColor(), wxColour(0x55, 0x1A, 0x8B));
}

TEST_F(LinkLabelTest, FailedOpenStaysUnvisited)
{
    TestLinkLabel *label = Attach("broken", "https://example.org/");
    label->SetOpener([](const std::string &, CLinkLabel::Done done) { done(false); });
    // OnClicked is called directly, which skips the mouse event and goes straight to the opener.
    label->OnClicked();
    EXPECT_FALSE(label->IsVisited());
    EXPECT_EQ(label->CtlColor(), wxColour(0, 0, 238));
}

// The desktop's opener (a stand-in for xdg-open on PATH) that ends after
// `seconds` with `status`, leaving a mark once it has run.
class StandInOpener {
public:
    // The script sleeps, creates the mark file, then exits with the given status. Its folder is
    // put first on PATH, so it is the xdg-open that gets found.
    StandInOpener(const fs::path &dir, int status, const char *seconds) : mark_(dir / "ran")
    {
        fs::create_directories(dir / "bin");
        const fs::path script = dir / "bin" / "xdg-open";
        // ": > file" creates an empty mark file, or empties an existing one.
        std::ofstream(script) << "#!/bin/sh\nsleep " << seconds << "\n: > '" << mark_.string() << "'\nexit " << status
                              << "\n";
        // The script is made executable; otherwise PATH lookup would pass over it.
        fs::permissions(script, fs::perms::owner_all);
        const char *old = std::getenv("PATH");
        oldPath_ = old ? old : "/usr/bin:/bin";
        ::setenv("PATH", ((dir / "bin").string() + ":" + oldPath_).c_str(), 1);
    }
    // PATH is restored when the object goes out of scope, at the end of each loop pass or test.
    ~StandInOpener() { ::setenv("PATH", oldPath_.c_str(), 1); }
    // The mark is written just before the exit, so Ran can be true slightly before the label
    // learns the result.
    bool Ran() const { return fs::exists(mark_); }

private:
    fs::path mark_;
    std::string oldPath_;
};

// The label follows the desktop opener's result: visited once it ended
// well, never when it failed (xdg-open started, then reported an error),
// and the window goes on handling events while it runs.
TEST_F(LinkLabelTest, DesktopOpenerResultDecidesTheColour)
{
    struct Case {
        int status;
        bool visited;
    } cases[] = {{0, true}, {1, false}, {4, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        // The pid keeps concurrent runs apart, and remove_all clears anything left by an earlier
        // run.
        const fs::path dir = fs::temp_directory_path() / ("folivane-opener-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        // The 0.5 s sleep lets the checks below run while the script is still running, proving
        // OnClicked returns at once.
        StandInOpener opener(dir, c.status, "0.5");
        TestLinkLabel *label = Attach("site", "https://example.org/");
        label->OnClicked();
        EXPECT_FALSE(label->IsVisited()) << "visited before the opener has ended";
        EXPECT_EQ(label->CtlColor(), wxColour(0, 0, 238));
        ASSERT_TRUE(folivane_uitest::WaitUntil([&] { return opener.Ran(); }));
        if (c.visited) {
            // This waits because the exit status arrives after the mark.
            EXPECT_TRUE(folivane_uitest::WaitUntil([&] { return label->IsVisited(); }));
            EXPECT_EQ(label->CtlColor(), wxColour(0x55, 0x1A, 0x8B));
        } else {
            // 1500 ms leaves time for a failing exit status to be reported; the label must still
            // be unvisited afterwards.
            Pump(1500);
            EXPECT_FALSE(label->IsVisited());
            EXPECT_EQ(label->CtlColor(), wxColour(0, 0, 238));
        }
        // The label is destroyed so the next pass can attach a new one with the same id.
        label->Destroy();
        fs::remove_all(dir);
    }
}

// A label closed while its opener runs is not touched when the result
// arrives.
TEST_F(LinkLabelTest, ResultAfterTheLabelIsGone)
{
    const fs::path dir = fs::temp_directory_path() / ("folivane-opener-gone-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    StandInOpener opener(dir, 0, "0.3");
    TestLinkLabel *label = Attach("site", "https://example.org/");
    label->OnClicked();
    // The label is gone well before the 0.3 s sleep ends, so the result arrives for a window that
    // no longer exists.
    label->Destroy();
    ASSERT_TRUE(folivane_uitest::WaitUntil([&] { return opener.Ran(); }));
    // Events are handled for 800 ms after the mark appears, so the result is delivered; the test
    // passes if nothing is touched.
    Pump(800);
    fs::remove_all(dir);
}

TEST_F(LinkLabelTest, OpenTargetResults)
{
    TestLinkLabel *label = Attach("x", "https://example.org/");
    int calls = 0;
    bool succeed = true;
    label->SetOpener([&](const std::string &, CLinkLabel::Done done) {
        ++calls;
        done(succeed);
    });
    std::vector<int> results;
    auto keep = [&](int result) { results.push_back(result); };
    // With an empty target the opener is not called, and the callback still receives 36.
    label->OpenTarget("", 1, keep);
    EXPECT_EQ(calls, 0);
    label->OpenTarget("https://example.org/", 1, keep);
    EXPECT_EQ(calls, 1);
    succeed = false;
    label->OpenTarget("https://example.org/", 1, keep);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], 36) << "an empty target counts as success";
    // Results above 32 mean success and results of 32 or less mean failure: the second call
    // succeeds, the third fails.
    EXPECT_GT(results[1], 32);
    EXPECT_LE(results[2], 32);
}

TEST(AboutLinks, LinksOpenTheirTargetsThroughTheOpener)
{
    std::vector<std::string> opened;
    // The default opener applies to labels without their own opener, such as the About box's. It
    // is static, so it is reset at the end for later tests.
    CLinkLabel::SetDefaultOpener([&](const std::string &t, CLinkLabel::Done done) {
        opened.push_back(t);
        done(true);
    });
    CAboutDlg dlg(nullptr);
    dlg.Show();
    // A short pump lets the dialog finish creating and showing its controls before they are looked
    // up.
    Pump(50);
    auto *website = dynamic_cast<CLinkLabel *>(dlg.FindWindow(IDC_ABOUT_WEBSITE));
    auto *email = dynamic_cast<CLinkLabel *>(dlg.FindWindow(IDC_ABOUT_EMAIL));
    ASSERT_NE(website, nullptr);
    ASSERT_NE(email, nullptr);
    EXPECT_EQ(website->GetLabel(), CAboutDlg::kWebsiteText);
    EXPECT_EQ(website->GetTarget(), CAboutDlg::kWebsiteTarget);
    EXPECT_EQ(email->GetTarget(), CAboutDlg::kEmailTarget);
    website->OnClicked();
    email->OnClicked();
    // The opener runs synchronously, so both targets are recorded in click order.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], CAboutDlg::kWebsiteTarget);
    EXPECT_EQ(opened[1], CAboutDlg::kEmailTarget);
    EXPECT_TRUE(website->IsVisited());
    CLinkLabel::SetDefaultOpener(nullptr);
    dlg.Destroy();
}

}  // namespace

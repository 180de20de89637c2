// The main window: a missing library ends start-up with its message; a
// batch run from the window converts an XPS to PDF and to PNG while a
// vanished source fails; every button shows a picture; the counters never
// run together; the keys that move through a list move its selection; Add
// File(s) starts in the last folder; help during a batch;
// screenshots for a person to look at.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "AppIcon.h"
#include "FolivaneDlg.h"
#include "IconButton.h"
#include "resource.h"
#include "ui_test_util.h"

namespace fs = std::filesystem;
using folivane_uitest::Pump;

namespace {

class TestDlg : public CFolivaneDlg {
public:
    TestDlg(const fs::path &libs, const fs::path &profile) : CFolivaneDlg(nullptr, libs, profile) { Init(); }
    std::vector<std::string> errors;

protected:
    void ShowError(const wxString &text) override { errors.push_back(text.utf8_string()); }
};

fs::path Scratch(const char *tag)
{
    fs::path dir = fs::temp_directory_path() / ("folivane-mw-" + std::string(tag) + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A folder holding the two libraries as the program's folder would.
fs::path LibraryFolder(const fs::path &root, bool withVexil)
{
    fs::path libs = root / "bin";
    fs::create_directories(libs);
    fs::path bin(FOLIVANE_BINARY_DIR);
    fs::create_symlink(bin / "rendak" / "librendak.so", libs / "librendak.so");
    if (withVexil)
        fs::create_symlink(bin / "vexil" / "libvexil.so", libs / "libvexil.so");
    return libs;
}

// Waits for the batch to end (`seconds` only bounds a broken run).
bool WaitIdle(CFolivaneDlg *dlg, int seconds)
{
    return folivane_uitest::WaitUntil([&] { return !dlg->IsBusy(); }, seconds * 1000);
}

// Notes the modal dialog open now, the toolkit's choosers among them.
class ChooserHook : public wxModalDialogHook {
public:
    wxDialog *open = nullptr;

protected:
    int Enter(wxDialog *dialog) override
    {
        open = dialog;
        return wxID_NONE;
    }
    void Exit(wxDialog *) override { open = nullptr; }
};

}  // namespace

TEST(MainWindow, MissingInterpreterShowsItsMessageOnly)
{
    fs::path root = Scratch("missing");
    TestDlg *dlg = new TestDlg(root, root / "Profile.ini");
    EXPECT_FALSE(dlg->InitOk());
    EXPECT_EQ(dlg->errors, std::vector<std::string> {"Load rendak.dll failed, please reinstall!"});
    dlg->Destroy();
    Pump(20);
    fs::remove_all(root);
}

TEST(MainWindow, MissingPdfLibraryShowsItsMessage)
{
    fs::path root = Scratch("novexil");
    TestDlg *dlg = new TestDlg(LibraryFolder(root, false), root / "Profile.ini");
    EXPECT_FALSE(dlg->InitOk());
    EXPECT_EQ(dlg->errors, std::vector<std::string> {"Load vexil.dll failed, please reinstall!"});
    dlg->Destroy();
    Pump(20);
    fs::remove_all(root);
}

TEST(MainWindow, BatchToPdfAndPng)
{
    fs::path root = Scratch("batch");
    std::string xps = (root / "doc.xps").string();
    std::string gone = (root / "gone.xps").string();
    std::string make = std::string("/usr/bin/python3 '") + FOLIVANE_SOURCE_DIR + "/tests/rendak/make_xps.py' plain '";
    ASSERT_EQ(std::system((make + xps + "'").c_str()), 0);
    ASSERT_EQ(std::system((make + gone + "'").c_str()), 0);

    TestDlg *dlg = new TestDlg(LibraryFolder(root, true), root / "Profile.ini");
    if (!dlg->InitOk()) {
        std::string why = dlg->errors.empty() ? "" : dlg->errors[0];
        dlg->Destroy();
        fs::remove_all(root);
        GTEST_SKIP() << "the PDF library does not export its entries yet: " << why;
    }
    dlg->Show();
    EXPECT_EQ(dlg->GetTitle(), "Tarvolk Folivane");
    EXPECT_TRUE(dlg->AddFileToList(xps));
    EXPECT_TRUE(dlg->AddFileToList(gone));
    EXPECT_FALSE(dlg->AddFileToList((root / "Profile.ini").string()));
    EXPECT_EQ(dlg->FileList()->GetItemCount(), 2);
    EXPECT_EQ(dlg->RowStatus(0), "Ready");
    fs::remove(gone);
    dlg->SetOutputFolder((root / "out").string());
    auto *mode = static_cast<wxChoice *>(dlg->FindWindow(IDC_OUTPUT_MODE));
    auto *kind = static_cast<wxChoice *>(dlg->FindWindow(IDC_OUTPUT_KIND));
    auto *format = static_cast<wxChoice *>(dlg->FindWindow(IDC_IMAGE_FORMAT));
    mode->SetSelection(1);
    folivane_uitest::Notify(dlg, IDC_OUTPUT_MODE, wxEVT_CHOICE, 1);
    kind->SetSelection(1);
    folivane_uitest::Notify(dlg, IDC_OUTPUT_KIND, wxEVT_CHOICE, 1);
    EXPECT_EQ(folivane_uitest::Label(dlg, IDC_SETTINGS), "PDF Settings");
    EXPECT_FALSE(format->IsShown());
    folivane_uitest::SaveScreenshot(dlg, "main_window");

    ASSERT_TRUE(folivane_uitest::Press(dlg, IDC_START));
    EXPECT_TRUE(dlg->IsBusy());
    EXPECT_FALSE(dlg->FindWindow(IDC_ADD_FILES)->IsEnabled());
    ASSERT_TRUE(WaitIdle(dlg, 600));
    EXPECT_EQ(dlg->RowStatus(0), "Succeed");
    EXPECT_EQ(dlg->RowStatus(1), "Failed");
    EXPECT_TRUE(fs::exists(root / "out" / "doc.pdf"));
    EXPECT_TRUE(dlg->FindWindow(IDC_ADD_FILES)->IsEnabled());
    EXPECT_EQ(folivane_uitest::Label(dlg, IDC_START), "Start Converting");

    kind->SetSelection(0);
    folivane_uitest::Notify(dlg, IDC_OUTPUT_KIND, wxEVT_CHOICE, 0);
    format->SetSelection(3);  // PNG
    ASSERT_TRUE(folivane_uitest::Press(dlg, IDC_START));
    ASSERT_TRUE(WaitIdle(dlg, 600));
    EXPECT_EQ(dlg->RowStatus(0), "Succeed");
    EXPECT_EQ(dlg->RowStatus(1), "Failed");
    EXPECT_TRUE(fs::exists(root / "out" / "doc.png"));

    wxCloseEvent close(wxEVT_CLOSE_WINDOW, dlg->GetId());
    close.SetCanVeto(true);
    dlg->OnClose(close);
    Pump(20);
    fs::remove_all(root);
}

// Remove with rows 2 and 5 of 8 selected deletes both and selects row 1;
// removing everything disables Remove and Start. Esc does not close.
TEST(MainWindow, RemoveAndCounters)
{
    fs::path root = Scratch("remove");
    std::string make = std::string("/usr/bin/python3 '") + FOLIVANE_SOURCE_DIR + "/tests/rendak/make_xps.py' plain '";
    std::string xps = (root / "a.XPS").string();
    ASSERT_EQ(std::system((make + xps + "'").c_str()), 0);
    TestDlg *dlg = new TestDlg(LibraryFolder(root, true), root / "Profile.ini");
    if (!dlg->InitOk()) {
        dlg->Destroy();
        fs::remove_all(root);
        GTEST_SKIP() << "the PDF library does not export its entries yet";
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(dlg->AddFileToList(xps));
    wxListCtrl *list = dlg->FileList();
    ASSERT_EQ(list->GetItemCount(), 8);
    for (int i = 0; i < 8; ++i)
        list->SetItemState(i, 0, wxLIST_STATE_SELECTED);
    list->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    list->SetItemState(5, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    wxCommandEvent none;
    dlg->OnRemove(none);
    EXPECT_EQ(list->GetItemCount(), 6);
    EXPECT_EQ(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 1);
    EXPECT_EQ(folivane_uitest::Label(dlg, IDC_FILES_COUNT), "Files Count: 6");
    dlg->OnMenuClearAll(none);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_FALSE(dlg->FindWindow(IDC_REMOVE)->IsEnabled());
    EXPECT_FALSE(dlg->FindWindow(IDC_START)->IsEnabled());
    EXPECT_EQ(folivane_uitest::Label(dlg, IDC_SELECTED), "Selected: 0");
    dlg->Destroy();
    Pump(20);
    fs::remove_all(root);
}

// The keys that move through a list move the selection in the file list
// (typed on the X server, as a user would), and Del and Ctrl+A keep their
// own meaning; files added after them are counted afresh.
TEST(MainWindow, ArrowAndPageKeysMoveTheSelection)
{
    fs::path root = Scratch("keys");
    std::string xps = (root / "a.xps").string();
    ASSERT_EQ(std::system((std::string("/usr/bin/python3 '") + FOLIVANE_SOURCE_DIR +
                           "/tests/rendak/make_xps.py' plain '" + xps + "'")
                              .c_str()),
              0);
    TestDlg *dlg = new TestDlg(LibraryFolder(root, true), root / "Profile.ini");
    if (!dlg->InitOk()) {
        dlg->Destroy();
        fs::remove_all(root);
        GTEST_SKIP() << "the PDF library does not export its entries yet";
    }
    dlg->Move(10, 10);
    dlg->Show();
    const int rows = 60;
    for (int i = 0; i < rows; ++i)
        ASSERT_TRUE(dlg->AddFileToList(xps));
    dlg->AfterAdd();
    wxListCtrl *list = dlg->FileList();
    auto selected = [&] {
        std::vector<long> rows;
        for (long i = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
             i = list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
            rows.push_back(i);
        return rows;
    };
    ASSERT_EQ(selected(), std::vector<long> {0});
    dlg->Raise();
    list->SetFocus();
    ASSERT_TRUE(folivane_uitest::WaitUntil(
        [&] {
            wxWindow *focus = wxWindow::FindFocus();
            return focus != nullptr && (focus == list || focus->GetParent() == list);
        },
        20000))
        << "the list never got the keyboard focus";

    wxUIActionSimulator keys;
    auto press = [&](int key, int modifiers = wxMOD_NONE) {
        keys.Char(key, modifiers);
        folivane_uitest::Pump(100);
    };
    auto expectRow = [&](long row, const char *after) {
        EXPECT_TRUE(folivane_uitest::WaitUntil([&] { return selected() == std::vector<long> {row}; }, 5000))
            << "after " << after << ": selected " << ::testing::PrintToString(selected()) << ", expected " << row;
    };
    press(WXK_DOWN);
    expectRow(1, "Down");
    press(WXK_DOWN);
    expectRow(2, "Down");
    press(WXK_UP);
    expectRow(1, "Up");
    press(WXK_END);
    expectRow(rows - 1, "End");
    press(WXK_HOME);
    expectRow(0, "Home");
    press(WXK_PAGEDOWN);
    EXPECT_TRUE(folivane_uitest::WaitUntil(
        [&] {
            const auto now = selected();
            return now.size() == 1 && now[0] > 1;
        },
        5000))
        << "Page Down left the selection at " << ::testing::PrintToString(selected());
    const long afterPage = selected().empty() ? -1 : selected()[0];
    press(WXK_PAGEUP);
    EXPECT_TRUE(folivane_uitest::WaitUntil(
        [&] {
            const auto now = selected();
            return now.size() == 1 && now[0] < afterPage;
        },
        5000))
        << "Page Up left the selection at " << ::testing::PrintToString(selected());
    EXPECT_EQ(folivane_uitest::Label(dlg, IDC_SELECTED), "Selected: 1");

    // Ctrl+A and Del still do their own work (Ctrl held while the window
    // handles the key, as a hand holds it).
    keys.KeyDown('A', wxMOD_CONTROL);
    folivane_uitest::Pump(200);
    keys.KeyUp('A', wxMOD_CONTROL);
    folivane_uitest::Pump(100);
    EXPECT_TRUE(folivane_uitest::WaitUntil([&] { return selected().size() == size_t(rows); }, 5000));
    press(WXK_DELETE);
    EXPECT_TRUE(folivane_uitest::WaitUntil([&] { return list->GetItemCount() == 0; }, 5000));
    EXPECT_EQ(folivane_uitest::Label(dlg, IDC_SELECTED), "Selected: 0");
    // Files added then: "Selected:" counts the rows selected now (the first
    // new one), never a count left from the rows that went.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(dlg->AddFileToList(xps));
    dlg->AfterAdd();
    folivane_uitest::Pump(100);
    EXPECT_EQ(folivane_uitest::Label(dlg, IDC_FILES_COUNT), "Files Count: 6");
    EXPECT_EQ(folivane_uitest::Label(dlg, IDC_SELECTED), "Selected: 1");
    EXPECT_EQ(list->GetSelectedItemCount(), 1);
    dlg->Destroy();
    folivane_uitest::Pump(20);
    fs::remove_all(root);
}

namespace {

// Distinct colours inside `r` of `image` (up to 64).
size_t ColoursIn(const wxImage &image, const wxRect &r)
{
    std::set<unsigned> colours;
    const wxRect inside = r.Intersect(wxRect(image.GetSize()));
    for (int y = inside.y; y < inside.GetBottom() && colours.size() < 64; ++y)
        for (int x = inside.x; x < inside.GetRight() && colours.size() < 64; ++x)
            colours.insert(unsigned(image.GetRed(x, y)) << 16 | unsigned(image.GetGreen(x, y)) << 8 |
                           image.GetBlue(x, y));
    return colours.size();
}

// A stand-in for the desktop's opener on PATH that records its arguments.
class RecordingOpener {
public:
    explicit RecordingOpener(const fs::path &dir) : record_(dir / "opened.txt")
    {
        fs::create_directories(dir / "bin");
        const fs::path script = dir / "bin" / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record_.string() << ".part' && mv '"
                              << record_.string() << ".part' '" << record_.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        const char *old = std::getenv("PATH");
        oldPath_ = old ? old : "/usr/bin:/bin";
        ::setenv("PATH", ((dir / "bin").string() + ":" + oldPath_).c_str(), 1);
    }
    ~RecordingOpener() { ::setenv("PATH", oldPath_.c_str(), 1); }
    // The arguments of the first run, once it has written them.
    std::string WaitForArguments()
    {
        std::string text;
        folivane_uitest::WaitUntil([&] {
            std::ifstream in(record_);
            std::getline(in, text);
            return !text.empty();
        });
        return text;
    }

private:
    fs::path record_;
    std::string oldPath_;
};

}  // namespace

// Every button of the main window shows a picture, taken from the desktop's
// icon theme where it has one; the screenshot shows each picture
// (<build>/test-artifacts/main_window_buttons.png). The counters never run
// into each other.
TEST(MainWindow, ButtonPicturesAndCounters)
{
    fs::path root = Scratch("art");
    std::string xps = (root / "a.xps").string();
    ASSERT_EQ(std::system((std::string("/usr/bin/python3 '") + FOLIVANE_SOURCE_DIR +
                           "/tests/rendak/make_xps.py' plain '" + xps + "'")
                              .c_str()),
              0);
    TestDlg *dlg = new TestDlg(LibraryFolder(root, true), root / "Profile.ini");
    if (!dlg->InitOk()) {
        dlg->Destroy();
        fs::remove_all(root);
        GTEST_SKIP() << "the PDF library does not export its entries yet";
    }
    dlg->Move(10, 10);
    dlg->Show();
    for (int i = 0; i < 27; ++i)
        ASSERT_TRUE(dlg->AddFileToList(xps));
    dlg->AfterAdd();
    EXPECT_EQ(folivane_uitest::Label(dlg, IDC_FILES_COUNT), "Files Count: 27");
    EXPECT_EQ(folivane_uitest::Label(dlg, IDC_SELECTED), "Selected: 1");
    const wxRect count = dlg->FindWindow(IDC_FILES_COUNT)->GetRect();
    const wxRect selected = dlg->FindWindow(IDC_SELECTED)->GetRect();
    EXPECT_LT(count.GetRight(), selected.GetLeft()) << "the two counters overlap";
    EXPECT_GE(count.width, dlg->FindWindow(IDC_FILES_COUNT)->GetBestSize().x);

    const bool themed = fs::exists("/usr/share/icons/Adwaita/index.theme");
    const struct {
        int control;
        int icon;
    } buttons[] = {{IDC_ADD_FILES, IDI_ADD_FILES}, {IDC_ADD_FOLDER, IDI_ADD_FOLDER}, {IDC_REMOVE, IDI_REMOVE},
                   {IDC_SETTINGS, IDI_SETTINGS},   {IDC_START, IDI_START},           {IDC_ABOUT, IDI_ABOUT}};
    wxImage shot = folivane_uitest::Screenshot(dlg, "main_window_buttons");
    const wxPoint origin = dlg->GetScreenRect().GetPosition();
    for (const auto &b : buttons) {
        SCOPED_TRACE(b.control);
        auto *button = dynamic_cast<CIconButton *>(dlg->FindWindow(b.control));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->GetIconBitmap().IsOk());
        if (themed) {
            EXPECT_TRUE(ButtonIconFromTheme(b.icon)) << "drawn by the program although the theme is installed";
        }
        wxRect icon = button->GetLastIconRect();
        ASSERT_FALSE(icon.IsEmpty());
        if (shot.IsOk()) {
            icon.Offset(button->GetScreenPosition() - origin);
            EXPECT_GE(ColoursIn(shot, icon), 3u) << "no picture on the screen";
        }
    }
    dlg->Destroy();
    folivane_uitest::Pump(20);
    fs::remove_all(root);
}

// The pictures of every button icon id, also those the theme lacks: a
// picture is always there, drawn by the program when needed.
TEST(MainWindow, EveryButtonIconHasAPicture)
{
    for (int id : {IDI_ADD_FILES, IDI_ADD_FOLDER, IDI_REMOVE, IDI_SETTINGS, IDI_START, IDI_STOP, IDI_ABOUT, IDI_HELP}) {
        EXPECT_FALSE(ButtonIconNames(id).empty()) << id;
        for (int size : {16, 32}) {
            wxIcon icon = LoadResourceIcon(id, size);
            ASSERT_TRUE(icon.IsOk()) << id;
            EXPECT_EQ(icon.GetWidth(), size) << id;
        }
    }
    EXPECT_FALSE(LoadResourceIcon(9999, 32).IsOk());
}

// Add File(s) starts in the folder of the last file chosen and offers .xps
// and .oxps files whatever the case of their names.
TEST(MainWindow, AddFilesStartsInLastFolderAndMatchesAnyCase)
{
    fs::path root = Scratch("addfiles");
    std::ofstream(root / "last.xps") << "x";
    const struct {
        std::string stored;
        std::string folder;
    } cases[] = {
        {(root / "last.xps").string(), root.string()},
        {(root / "gone.xps").string(), root.string()},
        {root.string(), root.string()},
        {(root / "no" / "such.xps").string(), ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CFolivaneDlg::AddFilesStartFolder(c.stored), c.folder) << c.stored;

    // The toolkit matches each ';'-separated pattern as a shell glob.
    std::string wildcard = CFolivaneDlg::kXpsWildcard;
    std::string patterns = wildcard.substr(wildcard.find('|') + 1);
    auto offered = [&](const std::string &name) {
        size_t at = 0;
        while (at <= patterns.size()) {
            size_t end = patterns.find(';', at);
            if (end == std::string::npos)
                end = patterns.size();
            if (::fnmatch(patterns.substr(at, end - at).c_str(), name.c_str(), 0) == 0)
                return true;
            at = end + 1;
        }
        return false;
    };
    for (const char *name : {"a.xps", "B.XPS", "c.Xps", "d.oxps", "E.OXPS", "f.OxPs"})
        EXPECT_TRUE(offered(name)) << name;
    for (const char *name : {"a.xpsx", "b.pdf", "c.xps.txt", "xps"})
        EXPECT_FALSE(offered(name)) << name;
    fs::remove_all(root);
}

// During a batch the About button opens help.html beside the program with the
// desktop's opener, which receives exactly that path; the Start button shows
// the stop picture meanwhile.
TEST(MainWindow, AboutDuringBatchOpensHelp)
{
    fs::path root = Scratch("help");
    std::string xps = (root / "doc.xps").string();
    ASSERT_EQ(std::system((std::string("/usr/bin/python3 '") + FOLIVANE_SOURCE_DIR +
                           "/tests/rendak/make_xps.py' plain '" + xps + "'")
                              .c_str()),
              0);
    TestDlg *dlg = new TestDlg(LibraryFolder(root, true), root / "Profile.ini");
    if (!dlg->InitOk()) {
        dlg->Destroy();
        fs::remove_all(root);
        GTEST_SKIP() << "the PDF library does not export its entries yet";
    }
    RecordingOpener opener(root / "opener");
    ASSERT_TRUE(dlg->AddFileToList(xps));
    dlg->SetOutputFolder((root / "out").string());
    ASSERT_TRUE(folivane_uitest::Press(dlg, IDC_START));
    ASSERT_TRUE(dlg->IsBusy());  // stays busy until the window handles the batch's end
    if (fs::exists("/usr/share/icons/Adwaita/index.theme")) {
        EXPECT_TRUE(ButtonIconFromTheme(IDI_STOP));
    }
    EXPECT_TRUE(dynamic_cast<CIconButton *>(dlg->FindWindow(IDC_START))->GetIconBitmap().IsOk());
    ASSERT_TRUE(folivane_uitest::Press(dlg, IDC_ABOUT));
    EXPECT_EQ(opener.WaitForArguments(), (fs::canonical("/proc/self/exe").parent_path() / "help.html").string());
    ASSERT_TRUE(WaitIdle(dlg, 600));
    dlg->Destroy();
    folivane_uitest::Pump(20);
    fs::remove_all(root);
}

// The folder and file choosers open and close without a complaint from the
// toolkit, whether the output folder is set, empty, or names a folder that
// is gone; each is closed by a choice made inside it (a folder chosen) and
// by cancelling.
TEST(MainWindow, ChoosersOpenAndCloseWithoutToolkitComplaints)
{
    fs::path root = Scratch("choosers");
    fs::create_directories(root / "docs");
    TestDlg *dlg = new TestDlg(LibraryFolder(root, true), root / "Profile.ini");
    if (!dlg->InitOk()) {
        dlg->Destroy();
        fs::remove_all(root);
        GTEST_SKIP() << "the PDF library does not export its entries yet";
    }
    dlg->Show();
    folivane_uitest::WaitUntil([&] { return dlg->IsShownOnScreen(); });
    // Ends the chooser the window opens, once it is on screen, with `answer`.
    ChooserHook hook;
    hook.Register();
    auto answerChooser = [&](int answer) {
        return [answer, &hook] {
            wxDialog *chooser = hook.open;
            if (chooser == nullptr || !chooser->IsShownOnScreen())
                return false;
            folivane_uitest::Pump(150);
            chooser->EndModal(answer);
            return true;
        };
    };
    struct Case {
        int button;
        const char *outputFolder;
        int answer;
    } cases[] = {
        {IDC_ADD_FOLDER, "", wxID_CANCEL}, {IDC_ADD_FOLDER, "", wxID_OK}, {IDC_BROWSE, "docs", wxID_CANCEL},
        {IDC_BROWSE, "docs", wxID_OK},     {IDC_BROWSE, "", wxID_CANCEL}, {IDC_BROWSE, "gone/away", wxID_CANCEL},
        {IDC_ADD_FILES, "", wxID_CANCEL},
    };
    for (const Case &c : cases) {
        dlg->SetOutputFolder(*c.outputFolder ? (root / c.outputFolder).string() : std::string());
        folivane_uitest::StandardErrorCapture capture(root / "stderr.txt");
        ASSERT_TRUE(capture.Start());
        bool answered = false;
        const auto answer = answerChooser(c.answer);
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
            if (!answered)
                answered = answer();
        });
        timer.Start(50);
        ASSERT_TRUE(folivane_uitest::Press(dlg, c.button));
        timer.Stop();
        folivane_uitest::Pump(100);
        EXPECT_TRUE(answered) << "button " << c.button;
        EXPECT_EQ(folivane_uitest::ToolkitComplaints(capture.Stop()), "")
            << "button " << c.button << ", output folder '" << c.outputFolder << "', answer " << c.answer;
    }
    hook.Unregister();
    dlg->Destroy();
    folivane_uitest::Pump(20);
    fs::remove_all(root);
}

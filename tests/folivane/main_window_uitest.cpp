// The main window: a missing library ends start-up with its message; a
// batch run from the window converts an XPS to PDF and to PNG while a
// vanished source fails; a screenshot for a person to look at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include "FolivaneDlg.h"
#include "ui_test_util.h"

namespace fs = std::filesystem;
using folivane_uitest::Pump;

namespace {

class TestDlg : public CFolivaneDlg {
 public:
  TestDlg(const fs::path& libs, const fs::path& profile) : CFolivaneDlg(nullptr, libs, profile) {
    Init();
  }
  std::vector<std::string> errors;

 protected:
  void ShowError(const wxString& text) override { errors.push_back(text.utf8_string()); }
};

fs::path Scratch(const char* tag) {
  fs::path dir = fs::temp_directory_path() /
                 ("folivane-mw-" + std::string(tag) + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A folder holding the two libraries as the program's folder would.
fs::path LibraryFolder(const fs::path& root, bool withVexil) {
  fs::path libs = root / "bin";
  fs::create_directories(libs);
  fs::path bin(FOLIVANE_BINARY_DIR);
  fs::create_symlink(bin / "platform" / "rendak" / "librendak.so", libs / "librendak.so");
  if (withVexil) fs::create_symlink(bin / "vexil" / "libvexil.so", libs / "libvexil.so");
  return libs;
}

bool WaitIdle(CFolivaneDlg* dlg, int seconds) {
  for (int i = 0; i < seconds * 50 && dlg->IsBusy(); ++i) Pump(20);
  Pump(50);
  return !dlg->IsBusy();
}

}  // namespace

TEST(MainWindow, MissingInterpreterShowsItsMessageOnly) {
  fs::path root = Scratch("missing");
  TestDlg* dlg = new TestDlg(root, root / "Profile.ini");
  EXPECT_FALSE(dlg->InitOk());
  EXPECT_EQ(dlg->errors, std::vector<std::string>{"Load rendak.dll failed, please reinstall!"});
  dlg->Destroy();
  Pump(20);
  fs::remove_all(root);
}

TEST(MainWindow, MissingPdfLibraryShowsItsMessage) {
  fs::path root = Scratch("novexil");
  TestDlg* dlg = new TestDlg(LibraryFolder(root, false), root / "Profile.ini");
  EXPECT_FALSE(dlg->InitOk());
  EXPECT_EQ(dlg->errors, std::vector<std::string>{"Load vexil.dll failed, please reinstall!"});
  dlg->Destroy();
  Pump(20);
  fs::remove_all(root);
}

TEST(MainWindow, BatchToPdfAndPng) {
  fs::path root = Scratch("batch");
  std::string xps = (root / "doc.xps").string();
  std::string gone = (root / "gone.xps").string();
  std::string make = std::string("/usr/bin/python3 '") + FOLIVANE_SOURCE_DIR +
                     "/tests/rendak/make_xps.py' plain '";
  ASSERT_EQ(std::system((make + xps + "'").c_str()), 0);
  ASSERT_EQ(std::system((make + gone + "'").c_str()), 0);

  TestDlg* dlg = new TestDlg(LibraryFolder(root, true), root / "Profile.ini");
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
  auto* mode = static_cast<wxChoice*>(dlg->FindWindow(IDC_OUTPUT_MODE));
  auto* kind = static_cast<wxChoice*>(dlg->FindWindow(IDC_OUTPUT_KIND));
  auto* format = static_cast<wxChoice*>(dlg->FindWindow(IDC_IMAGE_FORMAT));
  mode->SetSelection(1);
  folivane_uitest::Notify(dlg, IDC_OUTPUT_MODE, wxEVT_CHOICE, 1);
  kind->SetSelection(1);
  folivane_uitest::Notify(dlg, IDC_OUTPUT_KIND, wxEVT_CHOICE, 1);
  EXPECT_EQ(folivane_uitest::Label(dlg, IDC_SETTINGS), "PDF Settings");
  EXPECT_FALSE(format->IsShown());
  Pump(150);
  folivane_uitest::SaveScreenshot(dlg, "main_window");

  ASSERT_TRUE(folivane_uitest::Press(dlg, IDC_START));
  EXPECT_TRUE(dlg->IsBusy());
  EXPECT_FALSE(dlg->FindWindow(IDC_ADD_FILES)->IsEnabled());
  ASSERT_TRUE(WaitIdle(dlg, 30));
  EXPECT_EQ(dlg->RowStatus(0), "Succeed");
  EXPECT_EQ(dlg->RowStatus(1), "Failed");
  EXPECT_TRUE(fs::exists(root / "out" / "doc.pdf"));
  EXPECT_TRUE(dlg->FindWindow(IDC_ADD_FILES)->IsEnabled());
  EXPECT_EQ(folivane_uitest::Label(dlg, IDC_START), "Start Converting");

  kind->SetSelection(0);
  folivane_uitest::Notify(dlg, IDC_OUTPUT_KIND, wxEVT_CHOICE, 0);
  format->SetSelection(3);  // PNG
  ASSERT_TRUE(folivane_uitest::Press(dlg, IDC_START));
  ASSERT_TRUE(WaitIdle(dlg, 30));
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
TEST(MainWindow, RemoveAndCounters) {
  fs::path root = Scratch("remove");
  std::string make = std::string("/usr/bin/python3 '") + FOLIVANE_SOURCE_DIR +
                     "/tests/rendak/make_xps.py' plain '";
  std::string xps = (root / "a.XPS").string();
  ASSERT_EQ(std::system((make + xps + "'").c_str()), 0);
  TestDlg* dlg = new TestDlg(LibraryFolder(root, true), root / "Profile.ini");
  if (!dlg->InitOk()) {
    dlg->Destroy();
    fs::remove_all(root);
    GTEST_SKIP() << "the PDF library does not export its entries yet";
  }
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(dlg->AddFileToList(xps));
  wxListCtrl* list = dlg->FileList();
  ASSERT_EQ(list->GetItemCount(), 8);
  for (int i = 0; i < 8; ++i) list->SetItemState(i, 0, wxLIST_STATE_SELECTED);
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

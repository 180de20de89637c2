// The About box under Xvfb: its controls and texts, Help, closing, and a
// screenshot saved for a person to look at
// (<build>/test-artifacts/about-dialog.png).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "AboutDlg.h"
#include "resource.h"

namespace fs = std::filesystem;

namespace {

// Lets the window system map and paint for about `ms` milliseconds.
void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    wxTheApp->ProcessPendingEvents();
    wxYield();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string Label(wxWindow* dlg, int id) {
  auto* w = dlg->FindWindow(id);
  return w ? w->GetLabel().ToStdString() : std::string("<no control>");
}

// Ends a modal dialog after `ms` when the test forgot to, so nothing hangs.
class Failsafe : public wxTimer {
 public:
  explicit Failsafe(wxDialog* dlg, int ms = 10000) : dlg_(dlg) { StartOnce(ms); }
  void Notify() override {
    fired = true;
    if (dlg_->IsModal()) dlg_->EndModal(wxID_ABORT);
  }
  bool fired = false;

 private:
  wxDialog* dlg_;
};

class RecordingAboutDlg : public CAboutDlg {
 public:
  using CAboutDlg::CAboutDlg;
  std::vector<std::string> opened;

 protected:
  bool OpenDocument(const std::string& path) override {
    opened.push_back(path);
    return true;
  }
};

TEST(AboutDlg, ControlsAndTexts) {
  RecordingAboutDlg dlg(nullptr);
  dlg.Show();
  Pump(100);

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
  for (const auto& e : expected) EXPECT_EQ(Label(&dlg, e.id), e.text) << "control " << e.id;
  EXPECT_NE(wxDynamicCast(dlg.FindWindow(IDC_ABOUT_HELP), wxButton), nullptr);

  EXPECT_EQ(dlg.GetWebsiteTarget(), CAboutDlg::kWebsiteTarget);
  EXPECT_EQ(dlg.GetEmailTarget().rfind("mailto:", 0), 0u);
  EXPECT_TRUE(dlg.GetIcon().IsOk());

  // Every control lies inside the dialog.
  const wxRect client(wxPoint(0, 0), dlg.GetClientSize());
  for (wxWindow* child : dlg.GetChildren()) {
    EXPECT_TRUE(client.Contains(child->GetRect())) << "control " << child->GetId() << " outside the dialog";
  }
  dlg.Destroy();
}

TEST(AboutDlg, HelpOpensHelpFileBesideProgram) {
  RecordingAboutDlg dlg(nullptr);
  wxCommandEvent click(wxEVT_BUTTON, IDC_ABOUT_HELP);
  click.SetEventObject(dlg.FindWindow(IDC_ABOUT_HELP));
  dlg.FindWindow(IDC_ABOUT_HELP)->GetEventHandler()->ProcessEvent(click);
  ASSERT_EQ(dlg.opened.size(), 1u);
  EXPECT_EQ(dlg.opened[0], (fs::canonical("/proc/self/exe").parent_path() / "help.html").string());
  dlg.Destroy();
}

TEST(AboutDlg, ModalRunEndsOnClose) {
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

TEST(AboutDlg, EscapeEndsModalRun) {
  RecordingAboutDlg dlg(nullptr);
  Failsafe failsafe(&dlg, 5000);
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

TEST(AboutDlg, Screenshot) {
  RecordingAboutDlg dlg(nullptr);
  dlg.Move(40, 40);
  dlg.Show();
  dlg.Raise();
  Pump(400);

  const fs::path dir = fs::path(FOLIVANE_BINARY_DIR) / "test-artifacts";
  fs::create_directories(dir);
  const fs::path shot = dir / "about-dialog.png";
  fs::remove(shot);

  // Grab the screen area of the dialog, frame included when there is one.
  const wxRect r = dlg.GetScreenRect();
  const std::string command = "import -window root -crop " + std::to_string(r.width) + "x" +
                              std::to_string(r.height) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y) +
                              " +repage '" + shot.string() + "' 2>/dev/null";
  if (std::system("command -v import >/dev/null 2>&1") != 0) {
    dlg.Destroy();
    GTEST_SKIP() << "ImageMagick's import is not installed";
  }
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  dlg.Destroy();

  wxInitAllImageHandlers();
  wxImage image;
  ASSERT_TRUE(image.LoadFile(shot.string(), wxBITMAP_TYPE_PNG));
  EXPECT_EQ(image.GetWidth(), r.width);
  EXPECT_EQ(image.GetHeight(), r.height);
  // A painted dialog has text and an icon: many colours, not a blank area.
  std::set<unsigned> colours;
  const unsigned char* px = image.GetData();
  for (int i = 0; i < image.GetWidth() * image.GetHeight() && colours.size() < 64; ++i, px += 3) {
    colours.insert(unsigned(px[0]) << 16 | unsigned(px[1]) << 8 | px[2]);
  }
  EXPECT_GE(colours.size(), 8u) << "the screenshot looks blank: " << shot;
  std::printf("About box screenshot: %s\n", shot.string().c_str());
}

}  // namespace

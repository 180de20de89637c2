// CFolivaneApp: one running copy per user; the main window runs modally and
// the program ends with it (exit status 0, also when another copy runs).
#include <wx/app.h>

#include "FolivaneDlg.h"
#include "platform/system/single_instance.h"
#include "platform/system/special_folders.h"

class CFolivaneApp : public wxApp {
 public:
  bool OnInit() override { return true; }

  int OnRun() override {
    std::string name = platform::system::ProgramFile().filename().string();
    if (name.empty()) name = "folivane";
    // Another copy running: end at once and silently.
    if (!m_instance.Acquire(name)) return 0;
    CFolivaneDlg* dlg = new CFolivaneDlg(nullptr);
    if (dlg->Init()) {
      SetTopWindow(dlg);
      dlg->ShowModal();
    }
    dlg->Destroy();
    return 0;
  }

 private:
  platform::system::SingleInstanceLock m_instance;
};

wxIMPLEMENT_APP(CFolivaneApp);

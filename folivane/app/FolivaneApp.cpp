// CFolivaneApp: one running copy per user; the main window runs modally and
// the program ends with it.
#include <wx/app.h>

#include "FolivaneDlg.h"
#include "platform/system/single_instance.h"
#include "platform/system/special_folders.h"

class CFolivaneApp : public wxApp {
 public:
  bool OnInit() override {
    std::string name = platform::system::ProgramFile().filename().string();
    if (name.empty()) name = "folivane";
    // Another copy running: end at once and silently.
    if (!m_instance.Acquire(name)) return false;
    CFolivaneDlg* dlg = new CFolivaneDlg(nullptr);
    if (dlg->Init()) {
      SetTopWindow(dlg);
      dlg->ShowModal();
    }
    dlg->Destroy();
    return false;
  }

 private:
  platform::system::SingleInstanceLock m_instance;
};

wxIMPLEMENT_APP(CFolivaneApp);

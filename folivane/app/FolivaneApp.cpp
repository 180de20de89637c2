// CFolivaneApp: one running copy per user; the main window runs modally and
// the program ends with it. Another copy already running is the one reason
// to end without a word (status 0); every other failure to start says why.
#include <wx/app.h>
#include <wx/msgdlg.h>

#include <cstdio>

#include "FolivaneDlg.h"
#include "platform/system/private_folder.h"
#include "platform/system/single_instance.h"
#include "platform/system/special_folders.h"

namespace {

const char *const kCaption = "Tarvolk Folivane";

void StartFailure(const std::string &text)
{
    std::fprintf(stderr, "folivane: %s\n", text.c_str());
    wxMessageBox(wxString::FromUTF8(text), kCaption, wxOK | wxICON_ERROR);
}

}  // namespace

class CFolivaneApp : public wxApp {
public:
    // A $TMPDIR that names no usable folder is replaced for this process
    // before the toolkit starts (the toolkit and the loaded libraries read it
    // too); a failure is reported once windows can be shown.
    CFolivaneApp() { m_tempOk = platform::system::RepairTempEnvironment(&m_tempWhy); }

    bool OnInit() override { return true; }

    int OnRun() override
    {
        namespace sys = platform::system;
        if (!m_tempOk) {
            StartFailure("No folder for temporary files can be used (" + m_tempWhy +
                         "). Set TMPDIR to a folder you can write to and start the program again.");
            return 1;
        }
        std::string name = sys::ProgramFile().filename().string();
        if (name.empty())
            name = "folivane";
        switch (m_instance.Acquire(name)) {
        case sys::SingleInstanceLock::Result::OtherRunning:
            return 0;  // the running copy stays as it is
        case sys::SingleInstanceLock::Result::Failed:
            StartFailure("The program cannot make its lock file (" + m_instance.Error() + ").");
            return 1;
        case sys::SingleInstanceLock::Result::Acquired:
            break;
        }
        CFolivaneDlg *dlg = new CFolivaneDlg(nullptr);
        // A library that cannot be loaded ends the program after its message.
        if (dlg->Init()) {
            SetTopWindow(dlg);
            dlg->ShowModal();
        }
        dlg->Destroy();
        return 0;
    }

private:
    platform::system::SingleInstanceLock m_instance;
    bool m_tempOk = false;
    std::string m_tempWhy;
};

wxIMPLEMENT_APP(CFolivaneApp);

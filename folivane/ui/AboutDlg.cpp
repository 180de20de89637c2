// AboutDlg.cpp - CAboutDlg, the About box.
#include "AboutDlg.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/iconbndl.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "AppIcon.h"
#include "LinkLabel.h"
#include "platform/system/shell_open.h"
#include "resource.h"

namespace {

// Positions in dialog units, as laid out for the 297 x 164 box.
wxPoint Du(wxWindow *w, int x, int y) { return w->ConvertDialogToPixels(wxPoint(x, y)); }
wxSize DuSize(wxWindow *w, int cx, int cy) { return w->ConvertDialogToPixels(wxSize(cx, cy)); }

}  // namespace

CAboutDlg::CAboutDlg(wxWindow *parent)
    : wxDialog(parent, IDD_ABOUT, "About...", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE & ~wxRESIZE_BORDER)
{
    SetClientSize(DuSize(this, 297, 164));

    new wxStaticBitmap(this, wxID_ANY, LoadProgramIcon(32), Du(this, 11, 11));
    new wxStaticText(this, IDC_ABOUT_PRODUCT, wxEmptyString, Du(this, 46, 14), DuSize(this, 230, 10));
    new wxStaticText(this, IDC_ABOUT_VERSION, wxEmptyString, Du(this, 46, 28), DuSize(this, 230, 10));
    new wxStaticLine(this, wxID_ANY, Du(this, 11, 60), DuSize(this, 275, 1));
    new wxStaticText(this, wxID_ANY, kNoticeText, Du(this, 11, 68), DuSize(this, 275, 10));
    new wxStaticText(this, IDC_ABOUT_WEBSITE, kWebsiteText, Du(this, 11, 110), DuSize(this, 180, 10));
    new wxStaticText(this, IDC_ABOUT_EMAIL, kEmailText, Du(this, 11, 124), DuSize(this, 180, 10));
    auto *help = new wxButton(this, IDC_ABOUT_HELP, "Help", Du(this, 230, 140), DuSize(this, 56, 14));
    const int iconSize = std::max(12, DuSize(this, 0, 10).y);
    wxIcon helpIcon = LoadResourceIcon(IDI_HELP, iconSize);
    if (helpIcon.IsOk()) {
        wxBitmap picture;
        picture.CopyFromIcon(helpIcon);
        help->SetBitmap(picture);
    }

    DoDataExchange();

    // Esc ends the dialog as the close box does (with wxID_CANCEL); the box has
    // no Cancel button of its own that the toolkit could press for it.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent &key) {
        if (key.GetKeyCode() == WXK_ESCAPE && !key.HasAnyModifiers()) {
            Close();
            return;
        }
        key.Skip();
    });
    Bind(wxEVT_INIT_DIALOG, &CAboutDlg::OnInitDialog, this);
    Bind(wxEVT_BUTTON, &CAboutDlg::OnHelp, this, IDC_ABOUT_HELP);
    CentreOnParent();
}

void CAboutDlg::DoDataExchange()
{
    // The two link statics become hyperlink labels in their place.
    if (m_linkWebsite == nullptr) {
        auto *link = new CLinkLabel();
        if (link->SubclassDlgItem(IDC_ABOUT_WEBSITE, this))
            m_linkWebsite = link;
        else
            delete link;
    }
    if (m_linkEmail == nullptr) {
        auto *link = new CLinkLabel();
        if (link->SubclassDlgItem(IDC_ABOUT_EMAIL, this))
            m_linkEmail = link;
        else
            delete link;
    }
}

void CAboutDlg::OnInitDialog(wxInitDialogEvent &event)
{
    event.Skip();  // the framework's own initialisation
    wxIconBundle icons;
    icons.AddIcon(LoadProgramIcon(32));
    icons.AddIcon(LoadProgramIcon(16));
    SetIcons(icons);

    m_websiteTarget = kWebsiteTarget;
    m_emailTarget = kEmailTarget;
    if (m_linkWebsite != nullptr)
        m_linkWebsite->SetTarget(m_websiteTarget);
    if (m_linkEmail != nullptr)
        m_linkEmail->SetTarget(m_emailTarget);

    if (auto *product = wxDynamicCast(FindWindow(IDC_ABOUT_PRODUCT), wxStaticText))
        product->SetLabel(kProductCaption);
    if (auto *version = wxDynamicCast(FindWindow(IDC_ABOUT_VERSION), wxStaticText))
        version->SetLabel(kVersionText);
}

void CAboutDlg::OnHelp(wxCommandEvent &)
{
    const std::string path = m_pathUtil.GetModulePath(kHelpFile);
    if (!path.empty())
        (void)OpenDocument(path);
}

bool CAboutDlg::OpenDocument(const std::string &path) { return platform::system::OpenWithShell(path); }

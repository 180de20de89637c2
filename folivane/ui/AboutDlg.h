// CAboutDlg: the About box (IDD_ABOUT, caption "About...").
//
// Shows the program icon, the product caption, the version, the maker's
// notice, links to the maker's web site and support address, and a Help
// button that opens "help.html" beside the program.
//
// The two links are hyperlink labels (CLinkLabel) put in place of their
// static texts; each opens its target (GetWebsiteTarget, GetEmailTarget).
#pragma once

#include <string>

#include <wx/dialog.h>

#include "PathUtil.h"

class CLinkLabel;
class wxInitDialogEvent;

class CAboutDlg : public wxDialog {
public:
    static constexpr const char *kProductCaption = "Tarvolk Folivane";
    static constexpr const char *kVersionText = "Version: 8.5.5";
    static constexpr const char *kWebsiteText = "www.tarvolk.example";
    static constexpr const char *kWebsiteTarget = "https://www.tarvolk.example/";
    static constexpr const char *kEmailText = "support@tarvolk.example";
    static constexpr const char *kEmailTarget = "mailto:support@tarvolk.example";
    static constexpr const char *kNoticeText = "Copyright (C) Tarvolk. All rights reserved.";
    static constexpr const char *kHelpFile = "help.html";

    explicit CAboutDlg(wxWindow *parent = nullptr);

    const std::string &GetWebsiteTarget() const { return m_websiteTarget; }
    const std::string &GetEmailTarget() const { return m_emailTarget; }

    // Handler of button IDC_ABOUT_HELP: opens help.html in the program folder
    // with the desktop's default application; failures are ignored.
    void OnHelp(wxCommandEvent &event);

protected:
    // Opens a document with the desktop's default application. Overridden by
    // tests so that nothing is launched.
    virtual bool OpenDocument(const std::string &path);

private:
    void DoDataExchange();
    void OnInitDialog(wxInitDialogEvent &event);

    CLinkLabel *m_linkWebsite = nullptr;  // IDC_ABOUT_WEBSITE
    CLinkLabel *m_linkEmail = nullptr;  // IDC_ABOUT_EMAIL
    std::string m_websiteTarget;
    std::string m_emailTarget;
    CPathUtil m_pathUtil;
};

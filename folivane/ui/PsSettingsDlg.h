// CPsSettingsDlg: the "PS Settings" dialog (IDD_PS_SETTINGS): paper size
// (named, the first page's own, or custom in points), PostScript language
// level and four page-fitting and printing options. OK writes section Ps of
// the settings file; a custom size below 1 x 1 is refused with a warning and
// the dialog stays open. Cancel writes nothing.
#pragma once

#include <filesystem>

#include <wx/dialog.h>

#include "Settings.h"

class wxInitDialogEvent;

class CPsSettingsDlg : public wxDialog {
public:
    static constexpr int kCustomIndex = 13;

    explicit CPsSettingsDlg(wxWindow *parent = nullptr);

    void SetSettings(const PsSettings *block, const std::filesystem::path &profilePath);

    void OnSelchangePaperSize();
    // Ends the dialog with OK when SaveSettings succeeds.
    void OnOK(wxCommandEvent &event);
    // Validates and writes section Ps; false (nothing written) when the custom
    // size is refused.
    bool SaveSettings();

protected:
    // The warning box; tests override it.
    virtual void ShowWarning(const wxString &text);

private:
    void OnInitDialog(wxInitDialogEvent &event);

    // Members of the data exchange, as the constructor sets them.
    int m_paper = 4;
    int m_expand = 0;
    int m_duplex = 0;
    int m_shrink = 1;
    int m_center = 1;
    int m_level = -1;
    PsSettings m_settings;
    std::filesystem::path m_profilePath;
};

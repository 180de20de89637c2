// CMyPropSheet: the settings property sheet ("Image Settings", "PDF
// Settings"), and CSettingsPage, the base of its pages.
//
// The sheet shows its pages as tabs with only OK and Cancel below them (no
// Apply, no Help). A page builds its controls the first time it is shown and
// fills them from its private copy of a settings block (OnInitDialog). OK
// calls OnOK of every page that was shown, and each writes its own keys of
// the settings file; Cancel writes nothing.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <wx/panel.h>
#include <wx/bookctrl.h>
#include <wx/propdlg.h>

class wxChoice;
class wxControlWithItems;
class wxInitDialogEvent;
class wxStaticBoxSizer;
class wxTextCtrl;

class CSettingsPage : public wxPanel {
public:
    // `templateDu`: the page size in dialog units.
    CSettingsPage(int dialogId, const wxString &caption, wxSize templateDu);

    // Creates the (still empty) page window inside the sheet's book.
    bool CreatePage(wxWindow *book);
    // Builds the controls and fills them, the first time only.
    void EnsureCreated();
    bool IsPageCreated() const { return m_created; }

    int GetDialogId() const { return m_dialogId; }
    const wxString &GetCaption() const { return m_caption; }
    const std::filesystem::path &GetProfilePath() const { return m_profilePath; }

    // Writes the page's keys; only called for pages that were created.
    virtual void OnOK() { }

    // Lays the controls out in the page, never in less room than they need:
    // while the sheet has not yet grown to a newly built page (the book gives
    // the page its old size first), what does not fit is cut off at the
    // page's edge rather than squeezed to nothing.
    bool Layout() override;

protected:
    virtual void CreateControls() = 0;
    virtual void OnInitDialog() = 0;

    // Shows a message to the user; tests override it.
    virtual void ShowMessage(const wxString &text, long icon);

    template <class T> T *Ctrl(int id) const { return dynamic_cast<T *>(FindWindow(id)); }
    void EnableItem(int id, bool enable);
    wxStaticBoxSizer *Group(const wxString &label);

    std::filesystem::path m_profilePath;

private:
    int m_dialogId;
    wxString m_caption;
    wxSize m_templateDu;
    bool m_created = false;
};

class CMyPropSheet : public wxPropertySheetDialog {
public:
    CMyPropSheet(const wxString &caption, wxWindow *parent = nullptr, int selectPage = 0);

    // Adds a page; the sheet owns it from here on.
    void AddPage(CSettingsPage *page);
    CSettingsPage *GetPage(int index) const;
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    // Shows page `index` (building it when it is shown the first time).
    void SetActivePage(int index);

    int ShowModal() override;

    // Writes every created page and ends the sheet with OK.
    void OnOK(wxCommandEvent &event);

private:
    void OnInitDialog();
    void OnPageChanged(wxBookCtrlEvent &event);
    void BuildPage(CSettingsPage *page);

    std::vector<CSettingsPage *> m_pages;
    int m_startPage;
    bool m_initialised = false;
};

// Helpers shared by the settings windows.
namespace settings_ui {

// Selects the first entry that begins with `text` (ASCII case ignored); no
// selection when none does. Returns the index or wxNOT_FOUND.
int SelectPrefix(wxControlWithItems *list, const wxString &text);

// Lets only digits (and editing keys) be typed into `edit`.
void DigitsOnly(wxTextCtrl *edit);

// Lets at most `n` characters be typed into `edit`. Texts set by the program
// are not cut (a stored value longer than the limit shows whole).
void LimitText(wxTextCtrl *edit, std::size_t n);

// "%d" of a value as a wxString.
wxString Int(int value);

}  // namespace settings_ui

// PropSheet.cpp - CMyPropSheet, the settings property sheet, and CSettingsPage, the
// base of its pages.
#include "PropSheet.h"

#include <algorithm>

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

// ---------------------------------------------------------------------------
// CSettingsPage

CSettingsPage::CSettingsPage(int dialogId, const wxString &caption, wxSize templateDu)
    : m_dialogId(dialogId), m_caption(caption), m_templateDu(templateDu)
{
}

// The page window takes the dialog id as its id. Its minimum size is the template converted to
// pixels, so even a page whose controls are not built yet reserves that room.
bool CSettingsPage::CreatePage(wxWindow *book)
{
    if (!wxPanel::Create(book, m_dialogId))
        return false;
    SetMinSize(ConvertDialogToPixels(m_templateDu));
    return true;
}

void CSettingsPage::EnsureCreated()
{
    // Already built, or no native window yet: nothing is done, and a later call can still build.
    if (m_created || GetHandle() == nullptr)
        return;
    // Marked before building, so a call made during CreateControls or OnInitDialog returns at
    // once.
    m_created = true;
    CreateControls();
    Layout();
    // Filling comes after CreateControls because OnInitDialog finds its controls by id through
    // Ctrl.
    OnInitDialog();
}

bool CSettingsPage::Layout()
{
    wxSizer *sizer = GetSizer();
    if (sizer == nullptr)
        return wxPanel::Layout();
    // Each side of the room is at least the sizer's minimum. For example, a client size of 400x200
    // with a minimum of 450x180 gives 450x200, and whatever lies past x = 400 is cut off.
    wxSize room = GetClientSize();
    room.IncTo(sizer->GetMinSize());
    sizer->SetDimension(wxPoint(0, 0), room);
    return true;
}

void CSettingsPage::ShowMessage(const wxString &text, long icon)
{
    wxMessageBox(text, "Tarvolk Folivane", wxOK | icon, this);
}

void CSettingsPage::EnableItem(int id, bool enable)
{
    // An id with no window is ignored.
    if (wxWindow *w = FindWindow(id))
        w->Enable(enable);
}

wxStaticBoxSizer *CSettingsPage::Group(const wxString &label) { return new wxStaticBoxSizer(wxVERTICAL, this, label); }

// ---------------------------------------------------------------------------
// CMyPropSheet

CMyPropSheet::CMyPropSheet(const wxString &caption, wxWindow *parent, int selectPage) : m_startPage(selectPage)
{
    Create(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
    // OK and Cancel only: no Apply, no Help.
    CreateButtons(wxOK | wxCANCEL);
    // Pages are built lazily, when their tab is first selected.
    GetBookCtrl()->Bind(wxEVT_BOOKCTRL_PAGE_CHANGED, &CMyPropSheet::OnPageChanged, this);
    Bind(wxEVT_BUTTON, &CMyPropSheet::OnOK, this, wxID_OK);
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent &event) {
        OnInitDialog();
        // Skip lets the dialog's own handling of the init event run as well.
        event.Skip();
    });
}

void CMyPropSheet::AddPage(CSettingsPage *page)
{
    if (page == nullptr)
        return;
    page->CreatePage(GetBookCtrl());
    m_pages.push_back(page);
    GetBookCtrl()->AddPage(page, page->GetCaption(), false);
    // Clearing the flag makes the next OnInitDialog pick the start page and lay the sheet out
    // again with the new page.
    m_initialised = false;
}

CSettingsPage *CMyPropSheet::GetPage(int index) const
{
    // Any index outside 0 to count-1 gives nullptr.
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

void CMyPropSheet::SetActivePage(int index)
{
    CSettingsPage *page = GetPage(index);
    if (page == nullptr)
        return;
    BuildPage(page);
    GetBookCtrl()->SetSelection(static_cast<std::size_t>(index));
}

void CMyPropSheet::BuildPage(CSettingsPage *page)
{
    if (page->IsPageCreated())
        return;
    page->EnsureCreated();
    // A page whose controls need more room than its template makes the sheet grow.
    const wxSize best = page->GetSizer() != nullptr ? page->GetSizer()->GetMinSize() : page->GetMinSize();
    const wxSize min = page->GetMinSize();
    if (best.x > min.x || best.y > min.y) {
        page->SetMinSize(wxSize(std::max(best.x, min.x), std::max(best.y, min.y)));
        // Before initialisation the dialog is not laid out here, since OnInitDialog lays it out
        // once after building the start page.
        if (m_initialised)
            LayoutDialog();
    }
}

void CMyPropSheet::OnInitDialog()
{
    if (m_initialised)
        return;
    // An invalid start page falls back to 0. For example, selectPage 5 with three pages shows page
    // 0.
    int start = m_startPage >= 0 && m_startPage < GetPageCount() ? m_startPage : 0;
    if (CSettingsPage *page = GetPage(start))
        BuildPage(page);
    m_initialised = true;
    LayoutDialog();
    SetActivePage(start);
}

int CMyPropSheet::ShowModal()
{
    // The init event calls OnInitDialog again; m_initialised turns that second call into a no-op.
    OnInitDialog();
    return wxPropertySheetDialog::ShowModal();
}

void CMyPropSheet::OnPageChanged(wxBookCtrlEvent &event)
{
    // Skip lets the book finish its own handling of the change.
    event.Skip();
    if (CSettingsPage *page = GetPage(event.GetSelection()))
        BuildPage(page);
}

void CMyPropSheet::OnOK(wxCommandEvent &)
{
    // Pages that were never shown write nothing, so their keys stay as stored.
    for (CSettingsPage *page : m_pages) {
        if (page->IsPageCreated())
            page->OnOK();
    }
    if (IsModal()) {
        EndModal(wxID_OK);
    } else {
        // A sheet shown without ShowModal is hidden instead, with the OK code set.
        SetReturnCode(wxID_OK);
        Hide();
    }
}

// ---------------------------------------------------------------------------
// Helpers

namespace settings_ui {

namespace {
// The key code of a character event; characters beyond ASCII (which have no
// key code of their own) give kOtherCharacter.
constexpr int kOtherCharacter = -2;
int CharCode(const wxKeyEvent &key)
{
    const int code = key.GetKeyCode();
    if (code != WXK_NONE)
        return code;
    // WXK_NONE with a character of 0x80 or above (such as 'é') becomes kOtherCharacter; other
    // WXK_NONE events stay WXK_NONE.
    return key.GetUnicodeKey() >= 0x80 ? kOtherCharacter : code;
}
}  // namespace

int SelectPrefix(wxControlWithItems *list, const wxString &text)
{
    if (list == nullptr)
        return wxNOT_FOUND;
    const wxString wanted = text.Lower();
    for (unsigned i = 0; i < list->GetCount(); ++i) {
        // An empty `text` matches the first entry, since every string starts with "".
        if (list->GetString(i).Lower().StartsWith(wanted)) {
            list->SetSelection(static_cast<int>(i));
            return static_cast<int>(i);
        }
    }
    list->SetSelection(wxNOT_FOUND);
    return wxNOT_FOUND;
}

void DigitsOnly(wxTextCtrl *edit)
{
    if (edit == nullptr)
        return;
    edit->Bind(wxEVT_CHAR, [](wxKeyEvent &key) {
        const int code = CharCode(key);
        if (code >= '0' && code <= '9') {
            key.Skip();
            return;
        }
        // Editing and moving keys go through; any other character is dropped.
        if (code == kOtherCharacter)
            return;
        // Lets through control codes below space (such as Backspace and Tab), Delete, the special
        // keys above WXK_START (arrows, Home, function keys), and any key pressed with a modifier.
        if (code < WXK_SPACE || code == WXK_DELETE || code > WXK_START || key.HasAnyModifiers())
            key.Skip();
    });
}

void LimitText(wxTextCtrl *edit, std::size_t n)
{
    if (edit == nullptr)
        return;
    edit->Bind(wxEVT_CHAR, [edit, n](wxKeyEvent &key) {
        const int code = CharCode(key);
        // A "typed" key is one that adds a character: printable ASCII or a character beyond ASCII.
        // Editing keys and Ctrl or Alt chords always go through.
        const bool typed = (code >= WXK_SPACE && code != WXK_DELETE && code < WXK_START) || code == kOtherCharacter;
        if (typed && !key.ControlDown() && !key.AltDown()) {
            long from = 0, to = 0;
            edit->GetSelection(&from, &to);
            // Counts the length the text will have once the character replaces the selection. For
            // example, with n = 256, a 256-character text with 3 characters selected counts as
            // 253, so the key is accepted.
            const std::size_t length = edit->GetValue().length() - static_cast<std::size_t>(to - from);
            if (length >= n)
                return;  // full: the character is dropped
        }
        key.Skip();
    });
}

wxString Int(int value) { return wxString::Format("%d", value); }

}  // namespace settings_ui

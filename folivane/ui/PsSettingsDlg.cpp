// PsSettingsDlg.cpp - CPsSettingsDlg, the "PS Settings" dialog.
#include "PsSettingsDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "PropSheet.h"
#include "platform/profile/private_profile.h"
#include "resource.h"

using settings_ui::Int;

namespace {

struct PaperEntry {
    const char *name;
    const char *width;
    const char *height;
};

// Sizes shown for the named papers, in points (for display only).
const PaperEntry kPapers[] = {
    {"Original", "Original", "Original"},
    {"A0", "2380", "3368"},
    {"A1", "1684", "2380"},
    {"A2", "1190", "1684"},
    {"A3", "842", "1190"},
    {"A4", "594", "842"},
    {"A5", "420", "595"},
    {"A6", "298", "420"},
    {"B5", "500", "709"},
    {"Letter", "612", "792"},
    {"Legal", "612", "1008"},
    {"Ledger", "1224", "792"},
    {"P11x17", "792", "1224"},
    {"Custom", "", ""},
};

// The decimal value of an edit, as a dialog reads an unsigned number:
// digits only, otherwise 0.
long EditNumber(const wxString &text)
{
    // The text is copied before trimming, so the caller's string keeps its spaces. Both ends are
    // trimmed, so " 42 " reads as 42.
    wxString t = text;
    t.Trim(true).Trim(false);
    // Empty text gives 0. So does text longer than nine characters, which keeps the largest value
    // at 999,999,999, well inside long, so the loop below cannot overflow.
    if (t.empty() || t.size() > 9)
        return 0;
    long value = 0;
    // Any character that is not a digit makes the whole value 0, not the digits before it: "12a"
    // gives 0, while "612" gives ((6*10)+1)*10+2 = 612.
    for (wxUniChar c : t) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (static_cast<int>(c.GetValue()) - '0');
    }
    return value;
}

}  // namespace

namespace {
// Finds a child control by id and casts it to the expected type; the result is null when no child
// has that id or its type differs. The callers here rely on each id having been created with that
// control type in the constructor.
template <class T> T *Item(wxWindow *w, int id) { return dynamic_cast<T *>(w->FindWindow(id)); }
}  // namespace

// The dialog is laid out in code. The ids from resource.h are how every later handler finds its
// control again through Item, so each id must stay unique within this dialog.
CPsSettingsDlg::CPsSettingsDlg(wxWindow *parent)
    : wxDialog(parent, IDD_PS_SETTINGS, "PS Settings", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE & ~wxRESIZE_BORDER)
{
    auto *top = new wxBoxSizer(wxVERTICAL);

    auto *paper = new wxStaticBoxSizer(wxVERTICAL, this, "Paper size ( in points )");
    wxArrayString names;
    for (const PaperEntry &p : kPapers)
        names.Add(p.name);
    // The choice lists kPapers in order, so a selection index is both a kPapers index and the
    // stored PaperSize value; kCustomIndex (13) must stay the position of "Custom", the last of
    // the 14 rows.
    paper->Add(new wxChoice(this, IDC_PAPER_SIZE, wxDefaultPosition, ConvertDialogToPixels(wxSize(90, -1)), names), 0,
               wxBOTTOM, 6);
    auto *sizes = new wxBoxSizer(wxHORIZONTAL);
    sizes->Add(new wxStaticText(this, wxID_ANY, "Width"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    auto *width = new wxTextCtrl(this, IDC_PAPER_WIDTH, wxEmptyString, wxDefaultPosition,
                                 ConvertDialogToPixels(wxSize(50, -1)), wxTE_RIGHT);
    sizes->Add(width, 0, wxRIGHT, 12);
    sizes->Add(new wxStaticText(this, wxID_ANY, "Height"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    auto *height = new wxTextCtrl(this, IDC_PAPER_HEIGHT, wxEmptyString, wxDefaultPosition,
                                  ConvertDialogToPixels(wxSize(50, -1)), wxTE_RIGHT);
    sizes->Add(height);
    paper->Add(sizes);
    // Both edits take digits only and start disabled; OnSelchangePaperSize enables them only when
    // Custom is selected.
    settings_ui::DigitsOnly(width);
    settings_ui::DigitsOnly(height);
    width->Enable(false);
    height->Enable(false);
    top->Add(paper, 0, wxEXPAND | wxALL, 8);

    auto *ps = new wxStaticBoxSizer(wxVERTICAL, this, "PostScript Settings");
    auto *levelRow = new wxBoxSizer(wxHORIZONTAL);
    levelRow->Add(new wxStaticText(this, wxID_ANY, "PostScript Level"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    // The selected index (0 to 5) is what SaveSettings stores as PsLevel, so reordering these
    // strings changes the meaning of values already saved.
    const wxString levels[] = {"Level 1 PostScript", "Level 1 Separable PostScript",
                               "Level 2 PostScript", "Level 2 Separable PostScript",
                               "Level 3 PostScript", "Level 3 Separable PostScript"};
    levelRow->Add(new wxChoice(this, IDC_PS_LEVEL, wxDefaultPosition, wxDefaultSize, 6, levels), 1);
    ps->Add(levelRow, 0, wxEXPAND | wxBOTTOM, 6);
    ps->Add(new wxCheckBox(this, IDC_EXPAND, "Expand pages smaller than the paper size"), 0, wxBOTTOM, 4);
    ps->Add(new wxCheckBox(this, IDC_SHRINK, "Shrink pages larger than the paper size"), 0, wxBOTTOM, 4);
    ps->Add(new wxCheckBox(this, IDC_CENTER, "Center pages smaller than the paper size"), 0, wxBOTTOM, 4);
    ps->Add(new wxCheckBox(this, IDC_DUPLEX, "Enable duplex printing"));
    top->Add(ps, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);

    auto *buttons = new wxStdDialogButtonSizer();
    auto *ok = new wxButton(this, wxID_OK, "OK");
    ok->SetDefault();
    buttons->AddButton(ok);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
    buttons->Realize();
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);

    SetSizer(top);
    top->SetMinSize(ConvertDialogToPixels(wxSize(217, 0)));
    top->Fit(this);

    // OnInitDialog copies m_settings into the controls when the dialog initialises, so SetSettings
    // has to be called before the dialog is shown.
    Bind(wxEVT_INIT_DIALOG, &CPsSettingsDlg::OnInitDialog, this);
    Bind(
        wxEVT_CHOICE, [this](wxCommandEvent &) { OnSelchangePaperSize(); }, IDC_PAPER_SIZE);
    // Only OK has a handler of its own; Cancel keeps the default handling, which never reaches
    // SaveSettings.
    Bind(wxEVT_BUTTON, &CPsSettingsDlg::OnOK, this, wxID_OK);
}

// A null block keeps whatever m_settings already holds. An empty path makes SaveSettings skip the
// write while still succeeding.
void CPsSettingsDlg::SetSettings(const PsSettings *block, const std::filesystem::path &profilePath)
{
    if (block != nullptr)
        m_settings = *block;
    m_profilePath = profilePath;
}

void CPsSettingsDlg::OnInitDialog(wxInitDialogEvent &)
{
    settings_ui::LimitText(Item<wxTextCtrl>(this, IDC_PAPER_WIDTH), 6);
    settings_ui::LimitText(Item<wxTextCtrl>(this, IDC_PAPER_HEIGHT), 6);
    m_shrink = m_settings.Shrink;
    m_expand = m_settings.Expand;
    m_paper = m_settings.PaperSize;
    m_duplex = m_settings.Duplex;
    m_center = m_settings.Center;
    m_level = m_settings.PsLevel;
    auto *paper = Item<wxChoice>(this, IDC_PAPER_SIZE);
    // An index outside the choice becomes no selection instead of an invalid one: a stored
    // PaperSize of 20 against 14 entries gives wxNOT_FOUND, and SaveSettings then leaves PaperSize
    // unwritten.
    paper->SetSelection(m_paper >= 0 && m_paper < static_cast<int>(paper->GetCount()) ? m_paper : wxNOT_FOUND);
    auto *level = Item<wxChoice>(this, IDC_PS_LEVEL);
    level->SetSelection(m_level >= 0 && m_level < static_cast<int>(level->GetCount()) ? m_level : wxNOT_FOUND);
    Item<wxCheckBox>(this, IDC_EXPAND)->SetValue(m_expand != 0);
    Item<wxCheckBox>(this, IDC_SHRINK)->SetValue(m_shrink != 0);
    Item<wxCheckBox>(this, IDC_CENTER)->SetValue(m_center != 0);
    Item<wxCheckBox>(this, IDC_DUPLEX)->SetValue(m_duplex != 0);
    // Runs last, so the size edits match the selection just restored.
    OnSelchangePaperSize();
}

// Index 13 enables the edits and fills them from the stored PaperW and PaperH; indexes 0 to 12
// disable them and show the row's text, e.g. Letter (9) gives "612" and "792"; no selection leaves
// the edits untouched. Returning to Custom refills from m_settings, so values typed earlier in the
// dialog are lost. ChangeValue, unlike SetValue, sends no text-change event.
void CPsSettingsDlg::OnSelchangePaperSize()
{
    const int index = Item<wxChoice>(this, IDC_PAPER_SIZE)->GetSelection();
    auto *width = Item<wxTextCtrl>(this, IDC_PAPER_WIDTH);
    auto *height = Item<wxTextCtrl>(this, IDC_PAPER_HEIGHT);
    if (index == kCustomIndex) {
        width->Enable(true);
        height->Enable(true);
        width->ChangeValue(Int(m_settings.PaperW));
        height->ChangeValue(Int(m_settings.PaperH));
    } else if (index >= 0 && index < kCustomIndex) {
        width->Enable(false);
        height->Enable(false);
        width->ChangeValue(kPapers[index].width);
        height->ChangeValue(kPapers[index].height);
    }
}

// Virtual, so a test can capture the text instead of raising a modal box.
void CPsSettingsDlg::ShowWarning(const wxString &text)
{
    wxMessageBox(text, "Tarvolk Folivane", wxOK | wxICON_WARNING, this);
}

bool CPsSettingsDlg::SaveSettings()
{
    // The controls are read back into the exchange members, with each check box reduced to 0 or 1.
    m_paper = Item<wxChoice>(this, IDC_PAPER_SIZE)->GetSelection();
    m_level = Item<wxChoice>(this, IDC_PS_LEVEL)->GetSelection();
    m_expand = Item<wxCheckBox>(this, IDC_EXPAND)->GetValue() ? 1 : 0;
    m_shrink = Item<wxCheckBox>(this, IDC_SHRINK)->GetValue() ? 1 : 0;
    m_center = Item<wxCheckBox>(this, IDC_CENTER)->GetValue() ? 1 : 0;
    m_duplex = Item<wxCheckBox>(this, IDC_DUPLEX)->GetValue() ? 1 : 0;

    std::vector<std::pair<std::string, std::string>> pairs;
    // Only Custom is validated. Empty, zero or non-digit text gives EditNumber 0 and is refused
    // before anything is written, so the file stays unchanged and OnOK keeps the dialog open.
    if (m_paper == kCustomIndex) {
        const wxString w = Item<wxTextCtrl>(this, IDC_PAPER_WIDTH)->GetValue();
        const wxString h = Item<wxTextCtrl>(this, IDC_PAPER_HEIGHT)->GetValue();
        if (EditNumber(w) < 1 || EditNumber(h) < 1) {
            ShowWarning("Paper width and height must be greater than 0 !");
            return false;
        }
        // The edits' text is stored as typed, not EditNumber's trimmed value.
        pairs.emplace_back("PaperW", w.utf8_string());
        pairs.emplace_back("PaperH", h.utf8_string());
    }
    // No selection in a list: its stored value stays.
    if (m_paper != wxNOT_FOUND)
        pairs.emplace_back("PaperSize", Int(m_paper).utf8_string());
    // The four check box values are written on every save.
    pairs.emplace_back("Expand", Int(m_expand).utf8_string());
    pairs.emplace_back("Shrink", Int(m_shrink).utf8_string());
    pairs.emplace_back("Center", Int(m_center).utf8_string());
    pairs.emplace_back("Duplex", Int(m_duplex).utf8_string());
    if (m_level != wxNOT_FOUND)
        pairs.emplace_back("PsLevel", Int(m_level).utf8_string());
    // With an empty path nothing is written, yet the result is still true, so OK closes the
    // dialog.
    if (!m_profilePath.empty()) {
        folivane_settings::EnsureProfileFolder(m_profilePath);
        // The folder is made first, then every collected pair goes to section Ps in a single
        // write.
        platform::profile::ProfileWriteStrings(folivane_settings::kSectionPs, pairs, m_profilePath);
    }
    return true;
}

void CPsSettingsDlg::OnOK(wxCommandEvent &)
{
    // On refusal the dialog stays open with the user's entries intact.
    if (!SaveSettings())
        return;
    // Serves both uses: a modal dialog ends with wxID_OK, while a modeless one records the code
    // and is only hidden, so the window stays alive for the caller to read.
    if (IsModal()) {
        EndModal(wxID_OK);
    } else {
        SetReturnCode(wxID_OK);
        Hide();
    }
}

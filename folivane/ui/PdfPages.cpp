// PdfPages.cpp - the pages of the "PDF Settings" sheet: "PDF Security", "PDF Info"
// and "Watermark" (with its stamp dialog).
#include "PdfPages.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/colordlg.h>
#include <wx/dcclient.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/profile/private_profile.h"
#include "resource.h"

using settings_ui::Int;

namespace {

const wxSize kPdfPageDu(277, 139);

std::string Utf8(const wxString &s) { return s.utf8_string(); }

// The first `n` bytes of `s`, not cutting a UTF-8 sequence in two.
std::string FirstBytes(std::string s, std::size_t n)
{
    // A string that already fits is returned whole; this check also makes s[n] below a valid
    // index.
    if (s.size() <= n)
        return s;
    // Backs up while byte n is a UTF-8 continuation byte (10xxxxxx), so the cut falls before the
    // first byte of a sequence. For example, "aé" is 61 C3 A9; with n = 2, s[2] is A9, n drops to
    // 1, and the result is "a".
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    s.resize(n);
    return s;
}

// Reads a 0x00BBGGRR value with red in the low byte. For example, 0x0000FF (the default m_color of
// 255) gives wxColour(255, 0, 0).
wxColour FromColorRef(unsigned ref) { return wxColour(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }
unsigned ToColorRef(const wxColour &c)
{
    // Inverse of FromColorRef; alpha is dropped, so blue (0, 0, 255) gives 0xFF0000.
    return unsigned(c.Red()) | unsigned(c.Green()) << 8 | unsigned(c.Blue()) << 16;
}

// An empty profile path writes nothing and gives false. Otherwise the folder is made first, and
// every pair goes into section Pdf in one write call.
bool WritePdfKeys(const std::filesystem::path &profile, const std::vector<std::pair<std::string, std::string>> &pairs)
{
    if (profile.empty())
        return false;
    folivane_settings::EnsureProfileFolder(profile);
    return platform::profile::ProfileWriteStrings(folivane_settings::kSectionPdf, pairs, profile);
}

}  // namespace

// ---------------------------------------------------------------------------
// CSecurity

CSecurity::CSecurity() : CSettingsPage(IDD_SECURITY, "PDF Security", kPdfPageDu) { }

// Copies the block into the page's own settings; OnInitDialog reads this copy, so it must come
// before the page is built. A null block leaves the defaults, but the path is still stored.
void CSecurity::SetSettings(const PdfSettings *block, const std::filesystem::path &profilePath)
{
    if (block != nullptr)
        m_settings = *block;
    m_profilePath = profilePath;
}

void CSecurity::CreateControls()
{
    auto *page = new wxBoxSizer(wxVERTICAL);
    // The Encrypt box is the only control that starts enabled; the loop below disables the rest
    // until OnEncrypt runs.
    page->Add(new wxCheckBox(this, IDC_ENCRYPT, "Encrypt PDF"), 0, wxALL, 6);
    page->Add(new wxStaticText(this, wxID_ANY, "Password Required to Open Password (user password):"), 0,
              wxLEFT | wxRIGHT, 6);
    page->Add(new wxTextCtrl(this, IDC_USER_PASSWORD, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD),
              0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    page->Add(new wxStaticText(this, wxID_ANY, "Password Required to Change Permissions (owner password):"), 0,
              wxLEFT | wxRIGHT, 6);
    page->Add(new wxTextCtrl(this, IDC_OWNER_PASSWORD, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD),
              0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);

    auto *row = new wxBoxSizer(wxHORIZONTAL);
    auto *level = Group("Encryption Level");
    // wxRB_GROUP starts a radio group, so the 40-bit and 128-bit buttons exclude each other.
    level->Add(new wxRadioButton(this, IDC_LEVEL_40, "40-bit RC4", wxDefaultPosition, wxDefaultSize, wxRB_GROUP), 0,
               wxBOTTOM, 4);
    level->Add(new wxRadioButton(this, IDC_LEVEL_128, "128-bit RC4"));
    row->Add(level, 0, wxEXPAND | wxRIGHT, 6);
    auto *permission = Group("Permission");
    // Two columns with gaps of 4 (vertical) and 8 (horizontal), so the four permission boxes form
    // a 2 by 2 grid.
    auto *grid = new wxGridSizer(2, 4, 8);
    grid->Add(new wxCheckBox(this, IDC_PRINTING, "Printing"));
    grid->Add(new wxCheckBox(this, IDC_CHANGING, "Changing the Document"));
    grid->Add(new wxCheckBox(this, IDC_COPYING, "Content Copying or Extraction"));
    grid->Add(new wxCheckBox(this, IDC_FORMS, "Adding or Changing Form Fields"));
    permission->Add(grid);
    row->Add(permission, 1, wxEXPAND);
    page->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    SetSizer(page);

    for (int id : {IDC_USER_PASSWORD, IDC_OWNER_PASSWORD, IDC_LEVEL_40, IDC_LEVEL_128, IDC_PRINTING, IDC_CHANGING,
                   IDC_COPYING, IDC_FORMS}) {
        EnableItem(id, false);
    }
    // Each click on Encrypt re-applies the enable state of the dependent controls.
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent &) { OnEncrypt(); }, IDC_ENCRYPT);
}

void CSecurity::OnInitDialog()
{
    auto *user = Ctrl<wxTextCtrl>(IDC_USER_PASSWORD);
    auto *owner = Ctrl<wxTextCtrl>(IDC_OWNER_PASSWORD);
    // Limits typing to 256 characters; OnOK still cuts the UTF-8 value to 255 bytes, which also
    // covers longer text that arrives some other way.
    settings_ui::LimitText(user, 256);
    settings_ui::LimitText(owner, 256);
    // Each box shows its stored "no..." flag as is, and OnOK writes the box back to the same key,
    // so a value that is neither changed nor read differently survives the round trip.
    Ctrl<wxCheckBox>(IDC_COPYING)->SetValue(m_settings.nocopy != 0);
    Ctrl<wxCheckBox>(IDC_FORMS)->SetValue(m_settings.noadd != 0);
    Ctrl<wxCheckBox>(IDC_CHANGING)->SetValue(m_settings.nochange != 0);
    Ctrl<wxCheckBox>(IDC_PRINTING)->SetValue(m_settings.noprint != 0);
    Ctrl<wxCheckBox>(IDC_ENCRYPT)->SetValue(m_settings.encrypt != 0);
    // Level 0 is 40-bit, 1 is 128-bit; any other value selects neither.
    Ctrl<wxRadioButton>(IDC_LEVEL_40)->SetValue(m_settings.level == 0);
    Ctrl<wxRadioButton>(IDC_LEVEL_128)->SetValue(m_settings.level == 1);
    if (m_settings.level != 0 && m_settings.level != 1)
        Ctrl<wxRadioButton>(IDC_LEVEL_40)->SetValue(false);
    // A stored password that cannot be opened shows empty; left empty, it is
    // kept as stored on OK (see OnOK).
    user->ChangeValue(wxString::FromUTF8(m_settings.upass));
    owner->ChangeValue(wxString::FromUTF8(m_settings.opass));
    // A hint is only visible while the box is empty, which is exactly the state of an unreadable
    // password.
    if (m_settings.upassUnreadable)
        user->SetHint("stored password cannot be read");
    if (m_settings.opassUnreadable)
        owner->SetHint("stored password cannot be read");
    // Brings the enabled state into line with the stored encrypt flag; CreateControls left
    // everything disabled.
    OnEncrypt();
}

// Enables or disables the eight controls that depend on Encrypt; the Encrypt box itself stays
// enabled.
void CSecurity::OnEncrypt()
{
    const bool on = Ctrl<wxCheckBox>(IDC_ENCRYPT)->GetValue();
    for (int id : {IDC_LEVEL_40, IDC_LEVEL_128, IDC_USER_PASSWORD, IDC_OWNER_PASSWORD, IDC_PRINTING, IDC_CHANGING,
                   IDC_COPYING, IDC_FORMS}) {
        EnableItem(id, on);
    }
}

void CSecurity::OnOK()
{
    // Example: 300 ASCII characters in the box become the first 255 bytes; a multi-byte character
    // at the limit is dropped whole.
    const std::string upass = FirstBytes(Utf8(Ctrl<wxTextCtrl>(IDC_USER_PASSWORD)->GetValue()), 255);
    const std::string opass = FirstBytes(Utf8(Ctrl<wxTextCtrl>(IDC_OWNER_PASSWORD)->GetValue()), 255);
    // Passwords first, sealed: when they cannot be protected nothing of the
    // page is written, so encryption is never switched on without them.
    // A stored password that could not be opened and was not retyped stays as
    // stored rather than being replaced by an empty one.
    bool sealed = true;
    // The user password is written unless it was unreadable and the box was left empty.
    if (!(m_settings.upassUnreadable && upass.empty())) {
        sealed = folivane_settings::WritePassword(m_profilePath, "upass", upass) && sealed;
    }
    // The owner password is only tried when the user step did not fail.
    if (sealed && !(m_settings.opassUnreadable && opass.empty())) {
        sealed = folivane_settings::WritePassword(m_profilePath, "opass", opass);
    }
    if (!sealed) {
        ShowMessage("The passwords could not be stored protected; the security settings were not saved.",
                    wxICON_WARNING);
        return;
    }
    // Starts from the stored level, so when neither button is selected (a stored level other than
    // 0 or 1), that value is written back unchanged. For example, a stored 5 is written as "5".
    int level = m_settings.level;
    if (Ctrl<wxRadioButton>(IDC_LEVEL_40)->GetValue())
        level = 0;
    if (Ctrl<wxRadioButton>(IDC_LEVEL_128)->GetValue())
        level = 1;
    auto box = [this](int id) { return std::string(Ctrl<wxCheckBox>(id)->GetValue() ? "1" : "0"); };
    // All six keys go in one write, and only after both password steps succeeded.
    WritePdfKeys(m_profilePath,
                 {{"encrypt", box(IDC_ENCRYPT)},
                  {"level", Utf8(Int(level))},
                  {"noprint", box(IDC_PRINTING)},
                  {"nochange", box(IDC_CHANGING)},
                  {"nocopy", box(IDC_COPYING)},
                  {"noadd", box(IDC_FORMS)}});
}

// ---------------------------------------------------------------------------
// CInfo

namespace {
// One row per info text links its control id, label, profile key and member of PdfSettings.
// CreateControls, OnInitDialog and OnOK all walk this table, so a new row appears in all three.
struct InfoField {
    int id;
    const char *label;
    const char *key;
    std::string PdfSettings::*field;
};
// The row order is both the order on screen and the order of the keys in the write.
const InfoField kInfoFields[] = {
    {IDC_TITLE, "Title:", "title", &PdfSettings::title},
    {IDC_SUBJECT, "Subject:", "subject", &PdfSettings::subject},
    {IDC_AUTHOR, "Author:", "author", &PdfSettings::author},
    {IDC_KEYWORDS, "Keywords:", "keywords", &PdfSettings::keywords},
    {IDC_CREATOR, "Creator:", "creator", &PdfSettings::creator},
    {IDC_PRODUCER, "Producer:", "producer", &PdfSettings::producer},
};
}  // namespace

CInfo::CInfo() : CSettingsPage(IDD_INFO, "PDF Info", kPdfPageDu) { }

// Same contract as CSecurity::SetSettings: a null block keeps the defaults, and the path is always
// stored.
void CInfo::SetSettings(const PdfSettings *block, const std::filesystem::path &profilePath)
{
    if (block != nullptr)
        m_settings = *block;
    m_profilePath = profilePath;
}

void CInfo::CreateControls()
{
    auto *page = new wxBoxSizer(wxVERTICAL);
    auto *group = Group("PDF Info");
    // Two columns (label, edit); column 1 grows, so the edits take the spare width.
    auto *grid = new wxFlexGridSizer(2, 4, 6);
    grid->AddGrowableCol(1);
    for (const InfoField &f : kInfoFields) {
        grid->Add(new wxStaticText(this, wxID_ANY, f.label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(new wxTextCtrl(this, f.id, wxEmptyString), 1, wxEXPAND);
    }
    group->Add(grid, 1, wxEXPAND);
    page->Add(group, 1, wxEXPAND | wxALL, 6);
    SetSizer(page);
}

void CInfo::OnInitDialog()
{
    for (const InfoField &f : kInfoFields) {
        auto *edit = Ctrl<wxTextCtrl>(f.id);
        settings_ui::LimitText(edit, 256);
        // Reads the member named by the table's pointer-to-member from the page's copy.
        edit->ChangeValue(wxString::FromUTF8(m_settings.*f.field));
    }
}

// All six keys are written, empty ones included, and their values are not cut to a byte limit
// here.
void CInfo::OnOK()
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const InfoField &f : kInfoFields)
        pairs.emplace_back(f.key, Utf8(Ctrl<wxTextCtrl>(f.id)->GetValue()));
    WritePdfKeys(m_profilePath, pairs);
}

// ---------------------------------------------------------------------------
// CStampDlg

CStampDlg::CStampDlg() : CSettingsPage(IDD_STAMP, "Watermark", kPdfPageDu) { }

// Same contract as the other pages: a null block keeps the defaults, and the path is always
// stored.
void CStampDlg::SetSettings(const StampSettings *block, const std::filesystem::path &profilePath)
{
    if (block != nullptr)
        m_settings = *block;
    m_profilePath = profilePath;
}

void CStampDlg::CreateControls()
{
    auto *page = new wxBoxSizer(wxVERTICAL);
    page->Add(new wxCheckBox(this, IDC_TEXT_STAMP, "Text Stamp"), 0, wxALL, 6);
    // Four columns, so label and control pairs sit two per row; column 1 (the first control
    // column) grows.
    auto *grid = new wxFlexGridSizer(4, 4, 8);
    grid->AddGrowableCol(1);
    auto label = [&](const char *text) {
        grid->Add(new wxStaticText(this, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL);
    };
    label("Text");
    grid->Add(new wxTextCtrl(this, IDC_STAMP_TEXT), 1, wxEXPAND);
    label("Size");
    grid->Add(
        new wxTextCtrl(this, IDC_STAMP_SIZE, wxEmptyString, wxDefaultPosition, ConvertDialogToPixels(wxSize(40, -1))));
    label("Color");
    auto *colorRow = new wxBoxSizer(wxHORIZONTAL);
    // A plain window filled by OnPaint with the stamp colour; wxFULL_REPAINT_ON_RESIZE repaints
    // all of it on every resize.
    auto *swatch = new wxWindow(this, IDC_STAMP_SWATCH, wxDefaultPosition, ConvertDialogToPixels(wxSize(30, 12)),
                                wxBORDER_SUNKEN | wxFULL_REPAINT_ON_RESIZE);
    colorRow->Add(swatch, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    colorRow->Add(new wxButton(this, IDC_STAMP_COLOR, "Color"));
    grid->Add(colorRow);
    label("Position");
    const wxString positions[] = {
        "Top-Left of the page (default)", "Top-Center of the page",   "Top-Right of the page",
        "Right-Center of the page",       "Right-Bottom of the page", "Bottom-Center of the page",
        "Left-Bottom of the page",        "Left-Center of the page",  "Center of the page"};
    // Nine entries; the selected index is stored as fpos, which OnInitDialog accepts only in the
    // range 0–8.
    grid->Add(new wxChoice(this, IDC_STAMP_POSITION, wxDefaultPosition, wxDefaultSize, 9, positions));
    label("Rotate");
    grid->Add(new wxTextCtrl(this, IDC_STAMP_ROTATE, wxEmptyString, wxDefaultPosition,
                             ConvertDialogToPixels(wxSize(40, -1))));
    label("Off X");
    grid->Add(
        new wxTextCtrl(this, IDC_STAMP_OFFX, wxEmptyString, wxDefaultPosition, ConvertDialogToPixels(wxSize(40, -1))));
    label("Off Y");
    grid->Add(
        new wxTextCtrl(this, IDC_STAMP_OFFY, wxEmptyString, wxDefaultPosition, ConvertDialogToPixels(wxSize(40, -1))));
    // An empty cell in the label column, so the Background box lines up with the controls.
    grid->AddSpacer(0);
    grid->Add(new wxCheckBox(this, IDC_STAMP_BACKGROUND, "Background"));
    page->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    SetSizer(page);

    // The handler belongs to the dialog, not the swatch, so OnPaint looks the swatch up again by
    // id.
    swatch->Bind(wxEVT_PAINT, &CStampDlg::OnPaint, this);
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent &) { OnTextStamp(); }, IDC_TEXT_STAMP);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent &) { OnColor(); }, IDC_STAMP_COLOR);
}

void CStampDlg::OnInitDialog()
{
    Ctrl<wxTextCtrl>(IDC_STAMP_TEXT)->ChangeValue(wxString::FromUTF8(m_settings.text));
    Ctrl<wxTextCtrl>(IDC_STAMP_SIZE)->ChangeValue(Int(m_settings.fsize));
    // Keeps only the low 24 bits. For example, a stored -1 becomes 0xFFFFFF (white).
    m_color = static_cast<unsigned>(m_settings.fcolor) & 0xFFFFFFu;
    auto *position = Ctrl<wxChoice>(IDC_STAMP_POSITION);
    // An out-of-range fpos leaves no entry selected, and OnOK then leaves the fpos key out of the
    // write.
    position->SetSelection(m_settings.fpos >= 0 && m_settings.fpos < 9 ? m_settings.fpos : wxNOT_FOUND);
    Ctrl<wxCheckBox>(IDC_STAMP_BACKGROUND)->SetValue(m_settings.bground != 0);
    Ctrl<wxCheckBox>(IDC_TEXT_STAMP)->SetValue(m_settings.tuse != 0);
    Ctrl<wxTextCtrl>(IDC_STAMP_ROTATE)->ChangeValue(Int(m_settings.frotate));
    Ctrl<wxTextCtrl>(IDC_STAMP_OFFX)->ChangeValue(Int(m_settings.foffx));
    Ctrl<wxTextCtrl>(IDC_STAMP_OFFY)->ChangeValue(Int(m_settings.foffy));
    OnTextStamp();
}

// Enables the eight stamp controls with the checkbox. The swatch is not among them, so it is
// repainted instead, switching between the colour and the face colour.
void CStampDlg::OnTextStamp()
{
    const bool on = Ctrl<wxCheckBox>(IDC_TEXT_STAMP)->GetValue();
    for (int id : {IDC_STAMP_TEXT, IDC_STAMP_SIZE, IDC_STAMP_COLOR, IDC_STAMP_POSITION, IDC_STAMP_ROTATE,
                   IDC_STAMP_OFFX, IDC_STAMP_OFFY, IDC_STAMP_BACKGROUND}) {
        EnableItem(id, on);
    }
    if (wxWindow *swatch = FindWindow(IDC_STAMP_SWATCH))
        swatch->Refresh(true);
}

void CStampDlg::OnPaint(wxPaintEvent &)
{
    wxWindow *swatch = FindWindow(IDC_STAMP_SWATCH);
    if (swatch == nullptr)
        return;
    wxPaintDC dc(swatch);
    // Unpainted (the face colour) while the stamp is off.
    const bool on = Ctrl<wxCheckBox>(IDC_TEXT_STAMP) != nullptr && Ctrl<wxCheckBox>(IDC_TEXT_STAMP)->GetValue();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(on ? FromColorRef(m_color) : swatch->GetBackgroundColour()));
    dc.DrawRectangle(swatch->GetClientRect());
}

bool CStampDlg::ChooseColour(wxColour &colour)
{
    wxColourData data;
    // Opens the dialog with its custom-colour part already expanded.
    data.SetChooseFull(true);
    data.SetColour(colour);
    wxColourDialog dialog(this, &data);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    // `colour` is only changed when the dialog ends with OK.
    colour = dialog.GetColourData().GetColour();
    return true;
}

// Does nothing while the stamp is off, even when called directly rather than through the disabled
// button. Cancel or an invalid colour keeps m_color, and the swatch is repainted either way.
void CStampDlg::OnColor()
{
    if (!Ctrl<wxCheckBox>(IDC_TEXT_STAMP)->GetValue())
        return;
    wxColour colour = FromColorRef(m_color);
    if (ChooseColour(colour) && colour.IsOk())
        m_color = ToColorRef(colour);
    if (wxWindow *swatch = FindWindow(IDC_STAMP_SWATCH))
        swatch->Refresh(true);
}

void CStampDlg::OnOK()
{
    auto text = [this](int id) { return Utf8(Ctrl<wxTextCtrl>(id)->GetValue()); };
    std::vector<std::pair<std::string, std::string>> pairs;
    // Only the stamp text is cut, to 255 bytes; size, rotation and offsets are written as typed,
    // without checks.
    pairs.emplace_back("text", FirstBytes(text(IDC_STAMP_TEXT), 255));
    pairs.emplace_back("fsize", text(IDC_STAMP_SIZE));
    // The colour is written as the decimal value of 0x00BBGGRR. For example, red is "255" and blue
    // is "16711680".
    pairs.emplace_back("fcolor", std::to_string(static_cast<int>(m_color)));
    const int position = Ctrl<wxChoice>(IDC_STAMP_POSITION)->GetSelection();
    if (position != wxNOT_FOUND)
        pairs.emplace_back("fpos", std::to_string(position));
    pairs.emplace_back("frotate", text(IDC_STAMP_ROTATE));
    pairs.emplace_back("foffx", text(IDC_STAMP_OFFX));
    pairs.emplace_back("foffy", text(IDC_STAMP_OFFY));
    pairs.emplace_back("tuse", Ctrl<wxCheckBox>(IDC_TEXT_STAMP)->GetValue() ? "1" : "0");
    pairs.emplace_back("bground", Ctrl<wxCheckBox>(IDC_STAMP_BACKGROUND)->GetValue() ? "1" : "0");
    WritePdfKeys(m_profilePath, pairs);
}

// ---------------------------------------------------------------------------

void AddPdfSettingsPages(CMyPropSheet &sheet, const PdfSettings &pdf, const StampSettings &stamp,
                         const std::filesystem::path &profile)
{
    // Adds the pages in the order Security, Info, Watermark, which become indices 0, 1 and 2 for
    // the sheet's selectPage. Security and Info each copy the same PdfSettings, and the sheet owns
    // all three pages once they are added.
    auto *security = new CSecurity;
    security->SetSettings(&pdf, profile);
    sheet.AddPage(security);
    auto *info = new CInfo;
    info->SetSettings(&pdf, profile);
    sheet.AddPage(info);
    auto *watermark = new CStampDlg;
    watermark->SetSettings(&stamp, profile);
    sheet.AddPage(watermark);
}

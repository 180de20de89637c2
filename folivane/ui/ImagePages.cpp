// ImagePages.cpp - the pages of the "Image Settings" sheet: "Common", the colour
// page and one page per image format.
#include "ImagePages.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/profile/private_profile.h"
#include "resource.h"

using settings_ui::Int;
using settings_ui::SelectPrefix;

namespace {

// Page size in dialog units, passed to the base constructor by the Common page and by every colour
// page.
const wxSize kImagePageDu(247, 164);

// Shared by BMP, PNG, PCX and TIFF. CTiff::OnSelchangeCompress selects entries by index: 0 for
// True Color and 5 for B&W. Reordering this list therefore changes what the TIFF page picks.
const std::vector<wxString> kSixColors = {"True Color", "256 Color", "256 Grays", "16 Color", "16 Grays", "B&W"};
// Used by the JPEG, JP2, JPC and RAS pages.
const std::vector<wxString> kTwoColors = {"True Color", "256 Grays"};

// Profile keys and values are written as std::string, so every control text passes through here
// before WriteKeys.
std::string Utf8(const wxString &s) { return s.utf8_string(); }

}  // namespace

// ---------------------------------------------------------------------------
// CImagePage

void CImagePage::SetSettings(const ImageSettings *block, const std::filesystem::path &profilePath)
{
    // A null block leaves m_settings as it already was, while the path is replaced in either case.
    if (block != nullptr)
        m_settings = *block;
    m_profilePath = profilePath;
}

void CImagePage::WriteKeys(const std::vector<std::pair<std::string, std::string>> &pairs)
{
    // Nothing is written when there are no pairs or no path. A page that never received
    // SetSettings leaves the file alone.
    if (pairs.empty() || m_profilePath.empty())
        return;
    // The folder is created before the write, so the first save to a new profile location has
    // somewhere to go.
    folivane_settings::EnsureProfileFolder(m_profilePath);
    platform::profile::ProfileWriteStrings(folivane_settings::kSectionImg, pairs, m_profilePath);
}

// ---------------------------------------------------------------------------
// CComn

CComn::CComn() : CImagePage(IDD_COMN, "Common", kImagePageDu) { }

// Controls are found again later by id through Ctrl<>, so the ids given here must match the ones
// OnInitDialog and OnOK look up.
void CComn::CreateControls()
{
    auto *page = new wxBoxSizer(wxVERTICAL);

    auto *size = Group(wxEmptyString);
    // The two size labels get real ids rather than wxID_ANY, so OnResize can enable and disable
    // them together with the edits.
    size->Add(new wxCheckBox(this, IDC_RESIZE, "Resize image (Pixel)"), 0, wxBOTTOM, 4);
    auto *sizeRow = new wxBoxSizer(wxHORIZONTAL);
    sizeRow->Add(new wxStaticText(this, IDC_WIDTH_LABEL, "Width"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    auto *width =
        new wxTextCtrl(this, IDC_WIDTH, wxEmptyString, wxDefaultPosition, ConvertDialogToPixels(wxSize(40, -1)));
    sizeRow->Add(width, 0, wxRIGHT, 12);
    sizeRow->Add(new wxStaticText(this, IDC_HEIGHT_LABEL, "Height"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    auto *height =
        new wxTextCtrl(this, IDC_HEIGHT, wxEmptyString, wxDefaultPosition, ConvertDialogToPixels(wxSize(40, -1)));
    sizeRow->Add(height);
    size->Add(sizeRow);
    settings_ui::DigitsOnly(width);
    settings_ui::DigitsOnly(height);
    page->Add(size, 0, wxEXPAND | wxALL, 6);

    auto *row = new wxBoxSizer(wxHORIZONTAL);
    auto *resolution = Group("Resolution");
    // The DPI boxes are drop-down combos, so a typed value that is not in this list is accepted
    // and saved as typed.
    const wxString dpis[] = {"72", "96", "150", "200", "300", "500", "600"};
    auto *grid = new wxFlexGridSizer(2, 4, 4);
    grid->Add(new wxStaticText(this, wxID_ANY, "X-DPI"), 0, wxALIGN_CENTER_VERTICAL);
    // The 7 is the entry count of dpis and must change with that array.
    grid->Add(new wxComboBox(this, IDC_XDPI, wxEmptyString, wxDefaultPosition, wxDefaultSize, 7, dpis, wxCB_DROPDOWN));
    grid->Add(new wxStaticText(this, wxID_ANY, "Y-DPI"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxComboBox(this, IDC_YDPI, wxEmptyString, wxDefaultPosition, wxDefaultSize, 7, dpis, wxCB_DROPDOWN));
    resolution->Add(grid);
    row->Add(resolution, 1, wxEXPAND | wxRIGHT, 6);

    auto *rotate = Group("Rotate");
    const wxString angles[] = {"0", "90", "180", "270"};
    // The 4 is the entry count of angles.
    rotate->Add(new wxChoice(this, IDC_ROTATE, wxDefaultPosition, wxDefaultSize, 4, angles), 0, wxEXPAND);
    row->Add(rotate, 1, wxEXPAND);
    page->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);

    auto *output = Group("Convert Output");
    output->Add(new wxCheckBox(this, IDC_EACH, "Create directories for each file"));
    page->Add(output, 0, wxEXPAND | wxALL, 6);
    SetSizer(page);

    // Each click on the resize box re-runs OnResize, so the width and height fields follow the
    // box.
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent &) { OnResize(); }, IDC_RESIZE);
}

void CComn::OnInitDialog()
{
    auto *width = Ctrl<wxTextCtrl>(IDC_WIDTH);
    auto *height = Ctrl<wxTextCtrl>(IDC_HEIGHT);
    settings_ui::LimitText(width, 4);
    settings_ui::LimitText(height, 4);
    // Edit texts, so that a value that is not an entry shows as stored.
    Ctrl<wxComboBox>(IDC_XDPI)->SetValue(Int(m_settings.xdpi));
    Ctrl<wxComboBox>(IDC_YDPI)->SetValue(Int(m_settings.ydpi));
    SelectPrefix(Ctrl<wxChoice>(IDC_ROTATE), Int(m_settings.angle));
    // ChangeValue fills the text without sending a text-changed event, unlike SetValue.
    width->ChangeValue(Int(m_settings.width));
    height->ChangeValue(Int(m_settings.height));
    Ctrl<wxCheckBox>(IDC_RESIZE)->SetValue(m_settings.resize != 0);
    Ctrl<wxCheckBox>(IDC_EACH)->SetValue(m_settings.each != 0);
    // This runs last so the enabled state matches the loaded resize flag. Setting a checkbox value
    // does not send its click event, so nothing else would update it.
    OnResize();
}

void CComn::OnResize()
{
    // Unchecking only disables the fields; their values are kept and are still written by OnOK.
    const bool resize = Ctrl<wxCheckBox>(IDC_RESIZE)->GetValue();
    for (int id : {IDC_WIDTH, IDC_HEIGHT, IDC_WIDTH_LABEL, IDC_HEIGHT_LABEL})
        EnableItem(id, resize);
}

void CComn::OnOK()
{
    // All keys go into one WriteKeys call. For example, with resize off and width "640", the call
    // still writes width=640 and resize=0.
    std::vector<std::pair<std::string, std::string>> pairs;
    // A stored angle that is none of the entries stays as stored.
    auto *rotate = Ctrl<wxChoice>(IDC_ROTATE);
    if (rotate->GetSelection() != wxNOT_FOUND)
        pairs.emplace_back("angle", Utf8(rotate->GetStringSelection()));
    // Width and height are written as raw text, so an empty field stores an empty value.
    pairs.emplace_back("width", Utf8(Ctrl<wxTextCtrl>(IDC_WIDTH)->GetValue()));
    pairs.emplace_back("height", Utf8(Ctrl<wxTextCtrl>(IDC_HEIGHT)->GetValue()));
    pairs.emplace_back("resize", Ctrl<wxCheckBox>(IDC_RESIZE)->GetValue() ? "1" : "0");
    pairs.emplace_back("each", Ctrl<wxCheckBox>(IDC_EACH)->GetValue() ? "1" : "0");
    // The DPI is taken from the edit text, not the selection, so a typed value such as "120" is
    // stored.
    pairs.emplace_back("xdpi", Utf8(Ctrl<wxComboBox>(IDC_XDPI)->GetValue()));
    pairs.emplace_back("ydpi", Utf8(Ctrl<wxComboBox>(IDC_YDPI)->GetValue()));
    WriteKeys(pairs);
}

// ---------------------------------------------------------------------------
// CColorPage

CColorPage::CColorPage(int dialogId, const wxString &caption, int listId, const char *key,
                       std::string ImageSettings::*field, std::vector<wxString> entries, const wxString &introduction)
    : CImagePage(dialogId, caption, kImagePageDu)
    , m_listId(listId)
    , m_key(key)
    , m_field(field)
    , m_entries(std::move(entries))
    , m_introduction(introduction)
{
}

// The introduction label starts empty; OnInitDialog sets and wraps its text once the page has a
// size. The colour list uses m_listId so subclasses can find it again.
void CColorPage::CreateControls()
{
    auto *page = new wxBoxSizer(wxVERTICAL);
    page->Add(new wxStaticText(this, wxID_ANY, "Introduce:"), 0, wxLEFT | wxRIGHT | wxTOP, 6);
    auto *intro = new wxStaticText(this, IDC_INTRODUCE, wxEmptyString);
    page->Add(intro, 0, wxEXPAND | wxALL, 6);
    auto *color = Group("Color");
    color->Add(new wxChoice(this, m_listId, wxDefaultPosition, ConvertDialogToPixels(wxSize(90, -1)),
                            static_cast<int>(m_entries.size()), m_entries.data()));
    page->Add(color, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    // The hook runs after the colour group, so JPEG and TIFF groups appear below it, and before
    // SetSizer, so they join the same layout.
    CreateExtraControls(page);
    SetSizer(page);
}

void CColorPage::OnInitDialog()
{
    auto *intro = Ctrl<wxStaticText>(IDC_INTRODUCE);
    intro->SetLabel(m_introduction);
    // The 12 takes off the 6-pixel border on each side that the intro was added with.
    intro->Wrap(GetMinSize().x - 12);
    // m_field picks which string of the block this page shows; for BMP it is &ImageSettings::bmpc.
    SelectPrefix(Ctrl<wxChoice>(m_listId), wxString::FromUTF8(m_settings.*m_field));
    // Wrapping changes the label's height, so the page must be laid out again.
    Layout();
}

std::string CColorPage::SelectedColor() const
{
    auto *list = Ctrl<wxChoice>(m_listId);
    // A list that has not been created yet, or one with no selection, yields an empty string.
    // Callers treat empty as "keep the stored colour".
    if (list == nullptr || list->GetSelection() == wxNOT_FOUND)
        return std::string();
    std::string text = Utf8(list->GetStringSelection());
    // The cut counts bytes of the UTF-8 text. The entries given here are at most 10 characters
    // ("True Color"), so they pass unchanged.
    if (text.size() > 31)
        text.resize(31);
    return text;
}

void CColorPage::OnOK()
{
    // No selection (a stored text that no entry begins with): keep the stored value.
    const std::string color = SelectedColor();
    if (!color.empty())
        WriteKeys({{m_key, color}});
}

// A labelId of 0 leaves out the "Quality" text. JPEG passes 0 because its group box is already
// titled Quality. TIFF passes an id so OnSelchangeCompress can disable the label.
void CColorPage::AddQualityGroup(wxSizer *page, int sliderId, int labelId)
{
    auto *quality = new wxBoxSizer(wxHORIZONTAL);
    if (labelId != 0) {
        quality->Add(new wxStaticText(this, labelId, "Quality"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    }
    quality->Add(new wxStaticText(this, wxID_ANY, "Small Size"), 0, wxALIGN_CENTER_VERTICAL);
    // The 75 only lasts until InitQuality sets the stored value.
    quality->Add(new wxSlider(this, sliderId, 75, 1, 100, wxDefaultPosition, ConvertDialogToPixels(wxSize(110, -1)),
                              wxSL_HORIZONTAL | wxSL_AUTOTICKS),
                 1, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 4);
    quality->Add(new wxStaticText(this, wxID_ANY, "High Quality"), 0, wxALIGN_CENTER_VERTICAL);
    // The label starts as "100" and cannot auto-resize, so it keeps the width of the widest value;
    // later changes only replace its text.
    quality->Add(new wxStaticText(this, IDC_QUALITY_VALUE, "100", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE),
                 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 8);
    page->Add(quality, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
}

void CColorPage::InitQuality(int sliderId, int value)
{
    auto *slider = Ctrl<wxSlider>(sliderId);
    // Ticks and page steps of 10 split the 1–100 range into ten parts.
    slider->SetTickFreq(10);
    slider->SetPageSize(10);
    slider->SetRange(1, 100);
    slider->SetValue(value);
    // The number beside the slider is set to the same value, so it matches before the first slider
    // event.
    Ctrl<wxStaticText>(IDC_QUALITY_VALUE)->SetLabel(Int(value));
}

// ---------------------------------------------------------------------------
// Format pages

CBmpp::CBmpp()
    : CColorPage(IDD_BMPP, "BMP", IDC_BMP_COLOR, "bmpc", &ImageSettings::bmpc, kSixColors,
                 "The BMP file format, also known as bitmap or Device Independent Bitmap (DIB) file format, is a "
                 "image file format used to store bitmap digital images, especially on Microsoft Windows and OS/2 "
                 "operating systems.")
{
}

// GIF has no True Color entry, so its list starts at "256 Color".
CGif::CGif()
    : CColorPage(IDD_GIF, "GIF", IDC_GIF_COLOR, "gifc", &ImageSettings::gifc,
                 {"256 Color", "256 Grays", "16 Color", "16 Grays", "B&W"},
                 "The Graphics Interchange Format (GIF) is a bitmap image format that was introduced by CompuServe "
                 "in 1987 and has since come into widespread usage on the World Wide Web due to its wide support "
                 "and portability.")
{
}

CPng::CPng()
    : CColorPage(IDD_PNG, "PNG", IDC_PNG_COLOR, "pngc", &ImageSettings::pngc, kSixColors,
                 "Portable Network Graphics is a bitmapped image format that employs lossless data compression.")
{
}

CPcx::CPcx()
    : CColorPage(IDD_PCX, "PCX", IDC_PCX_COLOR, "pcxc", &ImageSettings::pcxc, kSixColors,
                 "PCX is the native file format for PC Paintbrush (PCX = 'Personal Computer eXchange') and became "
                 "one of the first widely accepted DOS imaging standards.")
{
}

CJp2::CJp2()
    : CColorPage(IDD_JP2, "JP2", IDC_JP2_COLOR, "jp2c", &ImageSettings::jp2c, kTwoColors,
                 "JPEG 2000 is an image compression standard and coding system. It was created by the Joint "
                 "Photographic Experts Group committee in 2000 with the intention of superseding their original "
                 "discrete cosine transform-based JPEG standard (created in 1992) with a newly designed, "
                 "wavelet-based method.")
{
}

CJpc::CJpc()
    : CColorPage(IDD_JPC, "JPC", IDC_JPC_COLOR, "jpcc", &ImageSettings::jpcc, kTwoColors,
                 "JPC is an image file similar to JPEG-1, and it is in connection with File containing JPEG 2000 "
                 "Code. There is no standardized extension for code-stream data because code-stream data is not to "
                 "be considered to be stored in files in first place, though when done for testing purposes, the "
                 "extension .JPC or .J2K appear frequently.")
{
}

CRas::CRas()
    : CColorPage(IDD_RAS, "RAS", IDC_RAS_COLOR, "rasc", &ImageSettings::rasc, kTwoColors,
                 "The RAS file extension is related to Sun Raster format. The Sun Raster format is the native "
                 "bitmap format on the Sun UNIX platforms. It is a simple bitmap format with wide distribution, "
                 "particularly in the UNIX world. The default extension for Sun Raster files is RAS.")
{
}

// TGA offers only three entries.
CTga::CTga()
    : CColorPage(IDD_TGA, "TGA", IDC_TGA_COLOR, "tgac", &ImageSettings::tgac, {"True Color", "256 Color", "256 Grays"},
                 "Truevision TGA, often referred to as TARGA, is a raster graphics file format. TARGA is an acronym "
                 "for Truevision Advanced Raster Graphics Adapter; TGA is an initialism for Truevision Graphics "
                 "Adapter.")
{
}

// ---------------------------------------------------------------------------
// CJpg

CJpg::CJpg()
    : CColorPage(IDD_JPG, "JPEG", IDC_JPG_COLOR, "jpgc", &ImageSettings::jpgc, kTwoColors,
                 "JPEG is a compression method specifically intended for continuous-tone images.")
{
}

// The group is titled Quality, so AddQualityGroup gets 0 and adds no separate label.
void CJpg::CreateExtraControls(wxSizer *page)
{
    auto *group = Group("Quality");
    AddQualityGroup(group, IDC_QUALITY, 0);
    page->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    // wxEVT_SLIDER fires on each change, so the number follows the thumb while it is dragged.
    Bind(wxEVT_SLIDER, &CJpg::OnHScroll, this, IDC_QUALITY);
}

void CJpg::OnInitDialog()
{
    // The base call comes first so the introduction and colour are in place before the slider is
    // set.
    CColorPage::OnInitDialog();
    InitQuality(IDC_QUALITY, m_settings.JQu);
}

void CJpg::OnHScroll(wxCommandEvent &event)
{
    if (auto *slider = Ctrl<wxSlider>(IDC_QUALITY))
        Ctrl<wxStaticText>(IDC_QUALITY_VALUE)->SetLabel(Int(slider->GetValue()));
    // Skip lets any other handler of the slider event still run.
    event.Skip();
}

// The colour and the quality go out in one WriteKeys call. "jpgc" is the same key the constructor
// gave the base class.
void CJpg::OnOK()
{
    std::vector<std::pair<std::string, std::string>> pairs;
    const std::string color = SelectedColor();
    if (!color.empty())
        pairs.emplace_back("jpgc", color);
    // The quality is always written, as a decimal string from 1 to 100.
    pairs.emplace_back("JQu", Utf8(Int(Ctrl<wxSlider>(IDC_QUALITY)->GetValue())));
    WriteKeys(pairs);
}

// ---------------------------------------------------------------------------
// CTiff

CTiff::CTiff()
    : CColorPage(IDD_TIFF, "TIFF", IDC_TIF_COLOR, "tifc", &ImageSettings::tifc, kSixColors,
                 "Tagged Image File Format (abbreviated TIFF) is a file format for storing images, including "
                 "photographs and line art.")
{
}

// The order of methods matters: OnSelchangeCompress tests indices 3, 5 and 6, and OnOK stores the
// index itself.
void CTiff::CreateExtraControls(wxSizer *page)
{
    auto *group = Group("Compress");
    const wxString methods[] = {"Uncompressed", "LZW", "RLE", "JPEG", "PACKBITS", "CCITT FAX3", "CCITT FAX4"};
    // The 7 is the entry count of methods.
    group->Add(new wxChoice(this, IDC_COMPRESS, wxDefaultPosition, ConvertDialogToPixels(wxSize(90, -1)), 7, methods),
               0, wxBOTTOM, 4);
    AddQualityGroup(group, IDC_TIF_QUALITY, IDC_TIF_QUALITY_LABEL);
    page->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    page->Add(new wxCheckBox(this, IDC_MULTIPAGE, "Merge images into one TIFF file"), 0, wxLEFT | wxRIGHT, 6);
    // Both handlers are bound here because their controls exist only after this method has run.
    Bind(wxEVT_SLIDER, &CTiff::OnHScroll, this, IDC_TIF_QUALITY);
    Bind(
        wxEVT_CHOICE, [this](wxCommandEvent &) { OnSelchangeCompress(); }, IDC_COMPRESS);
}

void CTiff::OnInitDialog()
{
    CColorPage::OnInitDialog();
    auto *compress = Ctrl<wxChoice>(IDC_COMPRESS);
    const int index = m_settings.compress;
    // A stored index outside the list, such as 9 with 7 entries, leaves nothing selected. OnOK
    // then writes no compress key, so the stored value stays.
    compress->SetSelection(index >= 0 && index < static_cast<int>(compress->GetCount()) ? index : wxNOT_FOUND);
    Ctrl<wxCheckBox>(IDC_MULTIPAGE)->SetValue(m_settings.multpage != 0);
    InitQuality(IDC_TIF_QUALITY, m_settings.TJQu);
    // This sets which controls are enabled for the stored compression. It also overwrites the
    // colour selection, which the next step puts back.
    OnSelchangeCompress();
    // The stored colour replaces the one the compression chose.
    SelectPrefix(Ctrl<wxChoice>(m_listId), wxString::FromUTF8(m_settings.tifc));
}

void CTiff::OnHScroll(wxCommandEvent &event)
{
    if (auto *slider = Ctrl<wxSlider>(IDC_TIF_QUALITY)) {
        Ctrl<wxStaticText>(IDC_QUALITY_VALUE)->SetLabel(Int(slider->GetValue()));
    }
    // Skip lets any other handler of the slider event still run.
    event.Skip();
}

// Each call first restores the defaults: colours enabled and quality disabled. The switch then
// adjusts for the chosen method. Any change of compression therefore resets the colour selection.
void CTiff::OnSelchangeCompress()
{
    auto *colors = Ctrl<wxChoice>(m_listId);
    colors->Enable(true);
    for (int id : {IDC_TIF_QUALITY, IDC_TIF_QUALITY_LABEL, IDC_QUALITY_VALUE})
        EnableItem(id, false);
    switch (Ctrl<wxChoice>(IDC_COMPRESS)->GetSelection()) {
    case 3:  // JPEG
        colors->Enable(false);
        for (int id : {IDC_TIF_QUALITY, IDC_TIF_QUALITY_LABEL, IDC_QUALITY_VALUE})
            EnableItem(id, true);
        // JPEG forces True Color (index 0) and locks the list, while the quality controls become
        // active.
        colors->SetSelection(0);
        break;
    case 5:  // CCITT FAX3
    case 6:  // CCITT FAX4
        colors->Enable(false);
        // The fax modes force B&W (index 5) and lock the list.
        colors->SetSelection(5);
        break;
    default:
        // Every other method, and no selection, picks True Color but leaves the list open.
        colors->SetSelection(0);
        break;
    }
}

void CTiff::OnOK()
{
    std::vector<std::pair<std::string, std::string>> pairs;
    const std::string color = SelectedColor();
    if (!color.empty())
        pairs.emplace_back("tifc", color);
    // TJQu is written even when the slider is disabled because the compression is not JPEG.
    pairs.emplace_back("TJQu", Utf8(Int(Ctrl<wxSlider>(IDC_TIF_QUALITY)->GetValue())));
    const int compress = Ctrl<wxChoice>(IDC_COMPRESS)->GetSelection();
    if (compress != wxNOT_FOUND)
        pairs.emplace_back("compress", Utf8(Int(compress)));
    pairs.emplace_back("multpage", Ctrl<wxCheckBox>(IDC_MULTIPAGE)->GetValue() ? "1" : "0");
    WriteKeys(pairs);
}

// ---------------------------------------------------------------------------

void AddImageSettingsPages(CMyPropSheet &sheet, const ImageSettings &block, const std::filesystem::path &profile)
{
    // The pages are added to the sheet in this order. Each one gets its own copy of block through
    // SetSettings.
    CImagePage *pages[] = {new CComn, new CBmpp, new CTiff, new CJpg, new CGif, new CPng,
                           new CPcx,  new CJp2,  new CJpc,  new CRas, new CTga};
    for (CImagePage *page : pages) {
        page->SetSettings(&block, profile);
        sheet.AddPage(page);
    }
}

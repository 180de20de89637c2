// FolivaneDlg.cpp - CFolivaneDlg, the main window: the file list, the output choices
// and the worker thread that runs a batch.
#include "FolivaneDlg.h"

#include <filesystem>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "AboutDlg.h"
#include "AppIcon.h"
#include "BatchArgs.h"
#include "IconButton.h"
#include "ImagePages.h"
#include "PdfPages.h"
#include "PropSheet.h"
#include "PsSettingsDlg.h"
#include "resource.h"
#include "platform/system/dynlib.h"
#include "platform/system/private_folder.h"
#include "platform/system/shell_open.h"

namespace fs = std::filesystem;
namespace sys = platform::system;
using namespace folivane_settings;

namespace {

const char *const kCaption = "Tarvolk Folivane";

// A format's index in this array is the number stored as m_nImageFormat and in the profile, and
// TransferToControls accepts only 0 to 11. The batch receives the selected text itself, not the
// index.
const char *const kFormats[] = {"JPEG Files(*.jpg)",     "TIFF Files(*.tif) ",    "BMP Files(*.bmp)",
                                "PNG Files(*.png)",      "GIF Files(*.gif)",      "PCX Files(*.pcx)",
                                "WMF Files(*.wmf)",      "EMF Files(*.emf)",      "TGA Files(*.tga)",
                                "JPEG2000 Files(*.jp2)", "JPEG2000 Files(*.jpc)", "RAS Files(*.ras)"};

// The compare ignores case through the extension only. For example, "A.XPS" and "b.Oxps" pass, but
// "c.xps.bak" (extension ".bak") does not. Each char is cast to unsigned char so that tolower
// never receives a negative value.
bool EndsWithXps(const std::string &path)
{
    std::string ext = fs::path(path).extension().string();
    for (char &c : ext)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return ext == ".xps" || ext == ".oxps";
}

// Appends a slash to non-empty strings only: "/tmp/x" becomes "/tmp/x/", while "/tmp/x/" and ""
// are returned unchanged. Keeping "" empty lets an empty m_szTempFolder still signal that no temp
// folder was made.
std::string WithSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

}  // namespace

// Reports of the worker, carried to the user-interface thread.
class CFolivaneDlg::Sink : public folivane::BatchSink {
public:
    explicit Sink(CFolivaneDlg *dlg) : m_dlg(dlg) { }
    // Runs on the worker thread, so the list is touched only inside CallAfter, on the
    // user-interface thread. The text is captured by value because the caller's string may be gone
    // by then. Rows at or past the list's end are ignored.
    void SetStatus(int row, const std::string &text) override
    {
        CFolivaneDlg *d = m_dlg;
        d->CallAfter([d, row, text] {
            if (row < d->m_list->GetItemCount())
                d->m_list->SetItem(row, 2, wxString::FromUTF8(text));
        });
    }
    void SetProgress(int percent) override
    {
        CFolivaneDlg *d = m_dlg;
        // Queued the same way; the gauge was created with range 100.
        d->CallAfter([d, percent] { d->m_progress->SetValue(percent); });
    }
    void SelectRow(int row) override
    {
        CFolivaneDlg *d = m_dlg;
        // Selecting a row also scrolls it into view and clears every other selection.
        d->CallAfter([d, row] { d->SelectListItem(row); });
    }

private:
    // Remains usable while the worker runs because both the destructor and OnClose join the thread
    // before the dialog goes away.
    CFolivaneDlg *m_dlg;
};

// An empty profile path falls back to GetProfilePath(). The temp folder is made here. On failure
// m_szTempFolder stays empty and m_tempError holds the reason, which Init then reports.
CFolivaneDlg::CFolivaneDlg(wxWindow *parent, const fs::path &libraryFolder, const fs::path &profile)
    : wxDialog(parent, IDD_MAIN, "Convert", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX)
    , m_libraryFolder(libraryFolder)
    , m_profilePath(profile.empty() ? GetProfilePath() : profile)
{
    SetIcon(LoadProgramIcon(32));
    fs::path temp = sys::MakePrivateTempFolder("folivane-", &m_tempError);
    if (!temp.empty())
        m_szTempFolder = WithSlash(temp.string());
}

// Must run before the window is used. On any failure it returns false without building the
// controls. Controls are created before the settings are read because TransferToControls writes
// into them. The two selection handlers are then called with a dummy event so that Browse,
// Explore, the Settings caption and the format list match the loaded choices.
bool CFolivaneDlg::Init()
{
    if (!LoadInterpreterLibrary() || !LoadCoreLibrary())
        return false;
    if (m_szTempFolder.empty()) {
        ShowError(wxString::FromUTF8("No folder for temporary files can be made (" + m_tempError +
                                     "). Set TMPDIR to a folder you can write to and start the program again."));
        return false;
    }
    EnsureProfileFolder(m_profilePath);
    CreateControls();
    InitButtonIcons();
    SetTitle(kCaption);
    m_output = ReadOutputSettings(m_profilePath);
    m_imageSettings = ReadImageSettings(m_profilePath);
    m_pdfSettings = ReadPdfSettings(m_profilePath);
    m_stampSettings = ReadStampSettings(m_profilePath);
    m_psSettings = ReadPsSettings(m_profilePath);
    m_szOutputFolder = WithSlash(m_output.output);
    m_nImageFormat = m_output.type;
    m_nOutputMode = m_output.mode;
    m_nOutputKind = m_output.otype;
    TransferToControls();
    wxCommandEvent none;
    OnSelchangeOutputMode(none);
    OnSelchangeOutputKind(none);
    m_initOk = true;
    return true;
}

CFolivaneDlg::~CFolivaneDlg()
{
    // The stop flag is raised before joining, so a running batch is asked to end. The libraries
    // are freed only after the join because the worker calls into them.
    m_bStop = 1;
    if (m_worker.joinable())
        m_worker.join();
    FreeCoreLibrary();
    FreeInterpreterLibrary();
    delete m_themeLoader;
    if (!m_szTempFolder.empty()) {
        std::error_code ec;
        // This is the error_code overload, so a failed removal does not throw from the destructor.
        fs::remove_all(m_szTempFolder, ec);
    }
}

bool CFolivaneDlg::OpenDocument(const std::string &path) { return sys::OpenWithShell(path); }

void CFolivaneDlg::ShowError(const wxString &text) { wxMessageBox(text, kCaption, wxOK | wxICON_ERROR, this); }

bool CFolivaneDlg::LoadInterpreterLibrary()
{
    // The interpreter's entry point is looked up by ordinal 1. If either the load or the lookup
    // fails, the user is told, the handle is released and the pointers are cleared.
    m_hInterpreterLib = sys::LoadLibraryFrom(m_libraryFolder, "rendak");
    m_pfnInterpreterMain =
        reinterpret_cast<folivane::InterpreterMainFn>(sys::LibraryEntryByOrdinal(m_hInterpreterLib, "rendak", 1));
    if (!m_pfnInterpreterMain) {
        ShowError("Load rendak.dll failed, please reinstall!");
        FreeInterpreterLibrary();
        return false;
    }
    return true;
}

bool CFolivaneDlg::LoadCoreLibrary()
{
    // Both ordinal 1 and ordinal 4 must resolve, or the core library is released again.
    m_hCoreLib = sys::LoadLibraryFrom(m_libraryFolder, "vexil");
    m_pfnStampAndInfo =
        reinterpret_cast<folivane::PdfStampAndInfoFn>(sys::LibraryEntryByOrdinal(m_hCoreLib, "vexil", 1));
    m_pfnPdfToPs = reinterpret_cast<folivane::PdfToPsFn>(sys::LibraryEntryByOrdinal(m_hCoreLib, "vexil", 4));
    if (!m_pfnStampAndInfo || !m_pfnPdfToPs) {
        ShowError("Load vexil.dll failed, please reinstall!");
        FreeCoreLibrary();
        return false;
    }
    return true;
}

// Resets the handle and the entry pointer to null after releasing them. When OnClose has already
// run, the destructor's call then passes a null handle.
void CFolivaneDlg::FreeInterpreterLibrary()
{
    sys::FreeLibraryHandle(m_hInterpreterLib);
    m_hInterpreterLib = nullptr;
    m_pfnInterpreterMain = nullptr;
}

void CFolivaneDlg::FreeCoreLibrary()
{
    // Also called from OnClose, so by the time the destructor runs this handle may already be
    // null.
    sys::FreeLibraryHandle(m_hCoreLib);
    m_hCoreLib = nullptr;
    m_pfnStampAndInfo = nullptr;
    m_pfnPdfToPs = nullptr;
}

void CFolivaneDlg::CreateControls()
{
    wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
    const struct {
        int id;
        const char *text;
    } kButtons[] = {{IDC_ADD_FILES, "Add File(s)"},
                    {IDC_ADD_FOLDER, "Add Folder"},
                    {IDC_REMOVE, "Remove"},
                    {IDC_SETTINGS, "Settings"},
                    {IDC_START, "Start Converting"}};
    // Index i here must match kIcons and the captions in InitButtonIcons. Index 4 is Start, made
    // wider at 120 px, and OnStartConverting and FinishBatch address it as m_buttons[4].
    for (int i = 0; i < 5; ++i) {
        m_buttons[i] = new CThemedButton();
        m_buttons[i]->Create(this, kButtons[i].id, kButtons[i].text, wxDefaultPosition, wxSize(i == 4 ? 120 : 96, 56));
        buttons->Add(m_buttons[i], 0, wxALL, 3);
    }
    buttons->AddStretchSpacer();
    m_about = new CIconButton(this, IDC_ABOUT, "", wxDefaultPosition, wxSize(40, 40));
    buttons->Add(m_about, 0, wxALL, 3);
    top->Add(buttons, 0, wxEXPAND);

    m_list = new wxListCtrl(this, IDC_FILE_LIST, wxDefaultPosition, wxSize(600, 240), wxLC_REPORT | wxBORDER_SUNKEN);
    // Column 0 holds the path, column 1 the size and column 2 the status. The Sink and RowStatus
    // write and read column 2.
    m_list->AppendColumn("Files", wxLIST_FORMAT_LEFT, 350);
    m_list->AppendColumn("Size", wxLIST_FORMAT_CENTRE, 100);
    m_list->AppendColumn("Status", wxLIST_FORMAT_CENTRE, 120);
    top->Add(m_list, 1, wxEXPAND | wxLEFT | wxRIGHT, 6);

    wxBoxSizer *counters = new wxBoxSizer(wxHORIZONTAL);
    m_count = new wxStaticText(this, IDC_FILES_COUNT, "Files Count: 0");
    m_selected = new wxStaticText(this, IDC_SELECTED, "Selected: 0");
    counters->Add(m_count, 0, wxALL, 4);
    counters->Add(m_selected, 0, wxALL, 4);
    m_progress = new wxGauge(this, IDC_PROGRESS, 100);
    counters->Add(m_progress, 1, wxALL | wxEXPAND, 4);
    top->Add(counters, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);

    // "&&" shows a single ampersand, because a lone one would mark a mnemonic.
    wxStaticBoxSizer *group = new wxStaticBoxSizer(wxVERTICAL, this, "Output Format && Folder");
    wxBoxSizer *row1 = new wxBoxSizer(wxHORIZONTAL);
    m_kind = new wxChoice(this, IDC_OUTPUT_KIND);
    m_kind->Append("Image Files -->");
    m_kind->Append("PDF Files (*.pdf)");
    m_kind->Append("PS Files (*.ps)");
    m_format = new wxChoice(this, IDC_IMAGE_FORMAT);
    for (const char *f : kFormats)
        m_format->Append(f);
    row1->Add(m_kind, 0, wxALL, 3);
    row1->Add(m_format, 0, wxALL, 3);
    group->Add(row1);
    wxBoxSizer *row2 = new wxBoxSizer(wxHORIZONTAL);
    m_mode = new wxChoice(this, IDC_OUTPUT_MODE);
    m_mode->Append("Convert to the source file folder");
    m_mode->Append("Convert to the specified directory");
    m_folderEdit = new wxTextCtrl(this, IDC_OUTPUT_FOLDER, "", wxDefaultPosition, wxSize(240, -1), wxTE_READONLY);
    row2->Add(m_mode, 0, wxALL, 3);
    row2->Add(m_folderEdit, 1, wxALL, 3);
    row2->Add(new wxButton(this, IDC_BROWSE, "Browse..."), 0, wxALL, 3);
    row2->Add(new wxButton(this, IDC_EXPLORE, "Explore..."), 0, wxALL, 3);
    group->Add(row2, 0, wxEXPAND);
    top->Add(group, 0, wxEXPAND | wxALL, 6);
    // The window is fitted while the gauge is still shown; the gauge stays hidden until a batch
    // starts. Remove and Start wait until files are added.
    SetSizerAndFit(top);
    m_progress->Hide();
    FindWindow(IDC_REMOVE)->Enable(false);
    FindWindow(IDC_START)->Enable(false);
    // Enables the wxEVT_DROP_FILES event that is bound below.
    DragAcceptFiles(true);

    Bind(wxEVT_BUTTON, &CFolivaneDlg::OnAddFiles, this, IDC_ADD_FILES);
    Bind(wxEVT_BUTTON, &CFolivaneDlg::OnAddFolder, this, IDC_ADD_FOLDER);
    Bind(wxEVT_BUTTON, &CFolivaneDlg::OnRemove, this, IDC_REMOVE);
    Bind(wxEVT_BUTTON, &CFolivaneDlg::OnSettings, this, IDC_SETTINGS);
    Bind(wxEVT_BUTTON, &CFolivaneDlg::OnStartConverting, this, IDC_START);
    Bind(wxEVT_BUTTON, &CFolivaneDlg::OnAbout, this, IDC_ABOUT);
    Bind(wxEVT_BUTTON, &CFolivaneDlg::OnBrowse, this, IDC_BROWSE);
    Bind(wxEVT_BUTTON, &CFolivaneDlg::OnExplore, this, IDC_EXPLORE);
    // The context-menu ids share their handlers with the buttons.
    Bind(wxEVT_MENU, &CFolivaneDlg::OnAddFiles, this, ID_LIST_ADD_FILES);
    Bind(wxEVT_MENU, &CFolivaneDlg::OnAddFolder, this, ID_LIST_ADD_FOLDER);
    Bind(wxEVT_MENU, &CFolivaneDlg::OnRemove, this, ID_LIST_DELETE_SELECTED);
    Bind(wxEVT_MENU, &CFolivaneDlg::OnMenuClearAll, this, ID_LIST_CLEAR_ALL);
    Bind(wxEVT_MENU, &CFolivaneDlg::OnMenuViewOriginal, this, ID_LIST_VIEW_ORIGINAL);
    Bind(wxEVT_CHOICE, &CFolivaneDlg::OnSelchangeOutputMode, this, IDC_OUTPUT_MODE);
    Bind(wxEVT_CHOICE, &CFolivaneDlg::OnSelchangeOutputKind, this, IDC_OUTPUT_KIND);
    m_list->Bind(wxEVT_LIST_KEY_DOWN, &CFolivaneDlg::OnListKeyDown, this);
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, &CFolivaneDlg::OnListSelection, this);
    m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, &CFolivaneDlg::OnListSelection, this);
    m_list->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &CFolivaneDlg::OnListRightClick, this);
    Bind(wxEVT_DROP_FILES, &CFolivaneDlg::OnDropFiles, this);
    Bind(wxEVT_CLOSE_WINDOW, &CFolivaneDlg::OnClose, this);
    Bind(wxEVT_CHAR_HOOK, &CFolivaneDlg::OnCharHook, this);
}

void CFolivaneDlg::InitButtonIcons()
{
    // One loader serves all five themed buttons; the dialog owns it and deletes it in its
    // destructor.
    m_themeLoader = new CUxThemeLoader(true);
    const int kIcons[] = {IDI_ADD_FILES, IDI_ADD_FOLDER, IDI_REMOVE, IDI_SETTINGS, IDI_START};
    for (int i = 0; i < 5; ++i) {
        m_buttons[i]->SetThemeLoader(m_themeLoader);
        m_buttons[i]->SetIconsById(kIcons[i], 0);
    }
    m_buttons[4]->SetImageAlignment(1);
    m_about->SetIconsById(IDI_ABOUT, 0);
    m_about->SetFrameVisible(false);
    // Each button is wide enough for its picture and the longest caption it
    // shows (Settings and Start change theirs).
    const std::vector<std::vector<const char *>> captions = {
        {}, {}, {}, {"Image Settings", "PDF Settings", "PS Settings"}, {"Start Converting", "Stop Converting"}};
    // For each button, the minimum size becomes the largest best size over its current label and
    // every caption it can later show. For example, Settings is measured with "Settings", then
    // with the Image, PDF and PS captions. InvalidateBestSize is needed after each SetLabel so
    // that GetBestSize measures the new text. IncTo keeps the larger value in each dimension.
    for (int i = 0; i < 5; ++i) {
        CThemedButton *b = m_buttons[i];
        const wxString keep = b->GetLabel();
        wxSize size = b->GetMinSize();
        b->InvalidateBestSize();
        size.IncTo(b->GetBestSize());
        for (const char *text : captions[static_cast<size_t>(i)]) {
            b->SetLabel(text);
            b->InvalidateBestSize();
            size.IncTo(b->GetBestSize());
        }
        b->SetLabel(keep);
        b->InvalidateBestSize();
        b->SetMinSize(size);
    }
    // Lets the window grow to fit the new minimum sizes.
    GetSizer()->SetSizeHints(this);
    Layout();
}

void CFolivaneDlg::TransferToControls()
{
    // Values out of range, such as from a damaged profile, leave that choice unselected.
    // ChangeValue sets the text without sending a text event.
    if (m_nImageFormat >= 0 && m_nImageFormat < 12)
        m_format->SetSelection(m_nImageFormat);
    if (m_nOutputMode >= 0 && m_nOutputMode < 2)
        m_mode->SetSelection(m_nOutputMode);
    if (m_nOutputKind >= 0 && m_nOutputKind < 3)
        m_kind->SetSelection(m_nOutputKind);
    m_folderEdit->ChangeValue(wxString::FromUTF8(m_szOutputFolder));
}

void CFolivaneDlg::ReadControls()
{
    // GetSelection returns -1 when nothing is selected; SaveOutputSettings replaces such values
    // before storing them.
    m_nImageFormat = m_format->GetSelection();
    m_nOutputMode = m_mode->GetSelection();
    m_nOutputKind = m_kind->GetSelection();
}

void CFolivaneDlg::SetOutputFolder(const std::string &folder)
{
    m_szOutputFolder = WithSlash(folder);
    m_folderEdit->ChangeValue(wxString::FromUTF8(m_szOutputFolder));
}

std::string CFolivaneDlg::RowStatus(int row) const { return m_list->GetItemText(row, 2).utf8_string(); }

bool CFolivaneDlg::AddFileToList(const std::string &path)
{
    // Rejects empty paths, missing files and anything that is not .xps or .oxps. A path already in
    // the list gets a second row. Each new row is selected as it is added.
    if (path.empty() || !m_pathUtil.FileExists(path) || !EndsWithXps(path))
        return false;
    long row = m_list->InsertItem(m_list->GetItemCount(), wxString::FromUTF8(path));
    m_list->SetItem(row, 1,
                    wxString::Format("%llu KB", static_cast<unsigned long long>(m_pathUtil.GetFileSizeKB(path))));
    m_list->SetItem(row, 2, folivane::kStatusReady);
    SelectListItem(static_cast<int>(row));
    return true;
}

void CFolivaneDlg::AddFolderFiles(const std::string &folder)
{
    std::error_code ec;
    std::string dir = WithSlash(folder);
    // Goes one level deep; subfolders are skipped, not entered. The loop stops at the first
    // iteration error, and AddFileToList filters out the non-XPS files.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec))
            AddFileToList(dir + it->path().filename().string());
    }
}

void CFolivaneDlg::SelectListItem(int index)
{
    // Out-of-range indices, including any index on an empty list, are ignored. Otherwise every
    // selected row is cleared first, so exactly one row ends up selected and focused.
    if (index < 0 || index >= m_list->GetItemCount())
        return;
    m_list->SetFocus();
    for (long i = -1; (i = m_list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;)
        m_list->SetItemState(i, 0, wxLIST_STATE_SELECTED);
    m_list->SetItemState(index, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_list->EnsureVisible(index);
}

void CFolivaneDlg::SetCounterLabel(wxStaticText *label, const wxString &text)
{
    // An unchanged label returns early, which skips the relayout.
    if (label->GetLabel() == text)
        return;
    label->SetLabel(text);
    // The row is laid out again, so a longer text never runs into its
    // neighbour.
    if (wxSizer *row = label->GetContainingSizer())
        row->Layout();
    Layout();
}

// Does nothing on an empty list, for example after a folder with no XPS files. Otherwise it always
// selects row 0, so "Selected: 1" matches the list.
void CFolivaneDlg::AfterAdd()
{
    if (m_list->GetItemCount() == 0)
        return;
    SetCounterLabel(m_count, wxString::Format("Files Count: %d", m_list->GetItemCount()));
    SetCounterLabel(m_selected, "Selected: 1");
    SelectListItem(0);
    FindWindow(IDC_REMOVE)->Enable(true);
    FindWindow(IDC_START)->Enable(true);
}

int CFolivaneDlg::SelectedRowCount() const
{
    // The rows themselves, not the list's own count of them (which goes
    // stale when selected rows are deleted).
    int count = 0;
    for (long i = -1; (i = m_list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;)
        ++count;
    return count;
}

void CFolivaneDlg::RefreshCounters()
{
    SetCounterLabel(m_count, wxString::Format("Files Count: %d", m_list->GetItemCount()));
    SetCounterLabel(m_selected, wxString::Format("Selected: %d", SelectedRowCount()));
}

std::string CFolivaneDlg::AddFilesStartFolder(const std::string &lastFile)
{
    // For example, "/docs/a.xps" gives "/docs", and a path that is itself a folder is returned as
    // is. It returns "" when the folder no longer exists, so the file dialog chooses its own
    // start.
    if (lastFile.empty())
        return std::string();
    std::error_code ec;
    fs::path p(lastFile);
    if (fs::is_directory(p, ec))
        return p.string();
    fs::path folder = p.parent_path();
    if (!folder.empty() && fs::is_directory(folder, ec))
        return folder.string();
    return std::string();
}

void CFolivaneDlg::OnAddFiles(wxCommandEvent &)
{
    if (IsBusy())
        return;
    wxFileDialog dlg(this, kCaption, wxString::FromUTF8(AddFilesStartFolder(m_output.AddFile)), "", kXpsWildcard,
                     wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
    if (dlg.ShowModal() != wxID_OK)
        return;
    wxArrayString paths;
    dlg.GetPaths(paths);
    for (const wxString &p : paths)
        AddFileToList(p.utf8_string());
    if (!paths.empty()) {
        // The last chosen path is stored in the profile even when AddFileToList rejected it, and
        // it becomes the start folder next time.
        m_output.AddFile = paths.back().utf8_string();
        WriteAddFile(m_profilePath, m_output.AddFile);
    }
    AfterAdd();
}

void CFolivaneDlg::OnAddFolder(wxCommandEvent &)
{
    if (IsBusy())
        return;
    wxDirDialog dlg(this, "Select folder:", "", wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dlg.ShowModal() != wxID_OK || dlg.GetPath().empty())
        return;
    AddFolderFiles(dlg.GetPath().utf8_string());
    AfterAdd();
}

void CFolivaneDlg::OnDropFiles(wxDropFilesEvent &event)
{
    if (IsBusy() || event.GetNumberOfFiles() <= 0)
        return;
    const wxString *files = event.GetFiles();
    for (int i = 0; i < event.GetNumberOfFiles(); ++i) {
        std::string p = files[i].utf8_string();
        std::error_code ec;
        // Dropped folders are ignored; only existing non-folder paths go on to AddFileToList.
        if (fs::exists(p, ec) && !fs::is_directory(p, ec))
            AddFileToList(p);
    }
    AfterAdd();
}

void CFolivaneDlg::OnRemove(wxCommandEvent &)
{
    if (IsBusy() || SelectedRowCount() == 0)
        return;
    // GetNextItem returns rows in ascending order, and deleting from the back keeps the lower
    // indices valid. For example, with {2, 5}, row 5 goes first, then row 2.
    std::vector<long> rows;
    for (long i = -1; (i = m_list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;)
        rows.push_back(i);
    // Each row is unselected before it goes: the toolkit's list keeps a count
    // of selected rows that deleting a selected row does not lower.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        m_list->SetItemState(*it, 0, wxLIST_STATE_SELECTED);
        m_list->DeleteItem(*it);
    }
    SetCounterLabel(m_count, wxString::Format("Files Count: %d", m_list->GetItemCount()));
    if (m_list->GetItemCount() == 0) {
        FindWindow(IDC_REMOVE)->Enable(false);
        FindWindow(IDC_START)->Enable(false);
        SetCounterLabel(m_selected, "Selected: 0");
    } else {
        // Selects the row just above the first deleted one, for example row 1 after deleting {2,
        // 5}, or row 0 when row 0 was deleted.
        SelectListItem(rows.front() > 0 ? static_cast<int>(rows.front() - 1) : 0);
        SetCounterLabel(m_selected, "Selected: 1");
    }
}

void CFolivaneDlg::OnMenuClearAll(wxCommandEvent &)
{
    if (IsBusy() || m_list->GetItemCount() == 0)
        return;
    m_list->DeleteAllItems();
    FindWindow(IDC_REMOVE)->Enable(false);
    FindWindow(IDC_START)->Enable(false);
    SetCounterLabel(m_count, "Files Count: 0");
    SetCounterLabel(m_selected, "Selected: 0");
}

void CFolivaneDlg::OnMenuViewOriginal(wxCommandEvent &)
{
    // Only the first selected row is opened.
    long i = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (i >= 0)
        sys::OpenWithShell(m_list->GetItemText(i, 0).utf8_string());
}

void CFolivaneDlg::OnListKeyDown(wxListEvent &event)
{
    // While busy the event is not skipped, so the list ignores every key.
    if (IsBusy())
        return;
    int key = event.GetKeyCode();
    if (key == WXK_DELETE) {
        wxCommandEvent none;
        OnRemove(none);
    } else if ((key == 'A' || key == 'a') && wxGetKeyState(WXK_CONTROL)) {
        // Ctrl+A adds every row to the selection without going through SelectListItem.
        for (int i = 0; i < m_list->GetItemCount(); ++i)
            m_list->SetItemState(i, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        FindWindow(IDC_REMOVE)->Enable(m_list->GetItemCount() > 0);
        SetCounterLabel(m_selected, wxString::Format("Selected: %d", m_list->GetItemCount()));
    } else {
        // Every other key keeps its meaning in the list: the arrows, Home, End,
        // Page Up and Page Down move the selection, a letter finds a row.
        event.Skip();
    }
}

void CFolivaneDlg::OnListSelection(wxListEvent &event)
{
    // Skip comes first, so the list's own handling still runs when the checks below return early.
    event.Skip();
    if (IsBusy() || m_list->GetItemCount() == 0)
        return;
    FindWindow(IDC_REMOVE)->Enable(SelectedRowCount() > 0);
    RefreshCounters();
}

void CFolivaneDlg::OnListRightClick(wxListEvent &)
{
    if (IsBusy())
        return;
    // The Remove button and the counters are refreshed before the menu is built, so both agree
    // with the selection at the moment of the click.
    bool any = SelectedRowCount() > 0;
    FindWindow(IDC_REMOVE)->Enable(any);
    RefreshCounters();
    wxMenu menu;
    menu.Append(ID_LIST_ADD_FILES, "Add File(s)...");
    menu.Append(ID_LIST_ADD_FOLDER, "Add Folder...");
    menu.AppendSeparator();
    menu.Append(ID_LIST_DELETE_SELECTED, "Delete Selected Items            Del");
    menu.Append(ID_LIST_CLEAR_ALL, "Clear All Items");
    menu.AppendSeparator();
    menu.Append(ID_LIST_VIEW_ORIGINAL, "View Original File");
    menu.Enable(ID_LIST_DELETE_SELECTED, any);
    menu.Enable(ID_LIST_VIEW_ORIGINAL, any);
    menu.Enable(ID_LIST_CLEAR_ALL, m_list->GetItemCount() > 0);
    PopupMenu(&menu);
}

void CFolivaneDlg::OnSelchangeOutputMode(wxCommandEvent &)
{
    ReadControls();
    // Mode 0 writes next to the source files. The folder edit is then shown empty and Browse and
    // Explore are disabled, but m_szOutputFolder keeps the folder for when mode 1 is chosen again.
    bool specified = m_nOutputMode != 0;
    FindWindow(IDC_BROWSE)->Enable(specified);
    FindWindow(IDC_EXPLORE)->Enable(specified);
    m_folderEdit->ChangeValue(specified ? wxString::FromUTF8(m_szOutputFolder) : wxString());
}

void CFolivaneDlg::OnSelchangeOutputKind(wxCommandEvent &)
{
    ReadControls();
    wxWindow *settings = FindWindow(IDC_SETTINGS);
    // Kind 0 is images, 1 is PDF and 2 is PS, and the format list is shown only for images. With
    // no selection (-1), the Settings button is hidden.
    switch (m_nOutputKind) {
    case 0:
        settings->Show();
        settings->SetLabel("Image Settings");
        m_format->Show();
        break;
    case 1:
        settings->Show();
        settings->SetLabel("PDF Settings");
        m_format->Hide();
        break;
    case 2:
        settings->Show();
        settings->SetLabel("PS Settings");
        m_format->Hide();
        break;
    default:
        settings->Hide();
    }
    settings->Refresh();
    Layout();
}

void CFolivaneDlg::OnSettings(wxCommandEvent &)
{
    if (IsBusy())
        return;
    ReadControls();
    // The pages receive the profile path. After OK, the settings are read back from the profile
    // rather than from the pages, so the profile holds what was saved.
    if (m_nOutputKind == 0) {
        CMyPropSheet sheet("Image Settings", this);
        AddImageSettingsPages(sheet, m_imageSettings, m_profilePath);
        if (sheet.ShowModal() == wxID_OK)
            m_imageSettings = ReadImageSettings(m_profilePath);
    } else if (m_nOutputKind == 1) {
        CMyPropSheet sheet("PDF Settings", this);
        AddPdfSettingsPages(sheet, m_pdfSettings, m_stampSettings, m_profilePath);
        if (sheet.ShowModal() == wxID_OK) {
            m_pdfSettings = ReadPdfSettings(m_profilePath);
            m_stampSettings = ReadStampSettings(m_profilePath);
        }
    } else if (m_nOutputKind == 2) {
        CPsSettingsDlg dlg(this);
        dlg.SetSettings(&m_psSettings, m_profilePath);
        if (dlg.ShowModal() == wxID_OK)
            m_psSettings = ReadPsSettings(m_profilePath);
    }
}

void CFolivaneDlg::OnAbout(wxCommandEvent &)
{
    // While a batch runs, the About button opens the help page instead of the modal About dialog.
    if (IsBusy()) {
        OpenDocument(m_pathUtil.GetModulePath("help.html"));
        return;
    }
    CAboutDlg dlg(this);
    dlg.ShowModal();
}

void CFolivaneDlg::OnBrowse(wxCommandEvent &)
{
    if (IsBusy())
        return;
    wxDirDialog dlg(this, "Please select an output folder...", wxString::FromUTF8(m_szOutputFolder));
    if (dlg.ShowModal() != wxID_OK || dlg.GetPath().empty())
        return;
    SetOutputFolder(dlg.GetPath().utf8_string());
}

void CFolivaneDlg::OnExplore(wxCommandEvent &)
{
    // Reads the edit, not m_szOutputFolder, so in mode 0, with the edit empty, nothing is opened.
    std::string folder = m_folderEdit->GetValue().utf8_string();
    if (!folder.empty())
        sys::OpenWithShell(folder);
}

void CFolivaneDlg::OnCharHook(wxKeyEvent &event)
{
    // Esc never closes the window; Enter neither (there is no OK button).
    if (event.GetKeyCode() == WXK_ESCAPE)
        return;
    // Enter is swallowed only while the list has focus. An event that is not skipped is consumed.
    if ((event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER) && FindFocus() == m_list)
        return;
    event.Skip();
}

void CFolivaneDlg::SaveOutputSettings()
{
    ReadControls();
    // Unselected choices are stored as kind 0, format 0 and mode 1.
    m_output.otype = m_nOutputKind < 0 ? 0 : m_nOutputKind;
    m_output.type = m_nImageFormat < 0 ? 0 : m_nImageFormat;
    m_output.mode = m_nOutputMode < 0 ? 1 : m_nOutputMode;
    m_output.output = m_szOutputFolder;
    WriteOutputSettings(m_profilePath, m_output);
}

void CFolivaneDlg::OnClose(wxCloseEvent &event)
{
    // A close that can be vetoed is refused while busy. A close that cannot be vetoed falls
    // through to the join, which waits for the batch to end.
    if (IsBusy() && event.CanVeto()) {
        event.Veto();
        return;
    }
    if (m_worker.joinable())
        m_worker.join();
    FreeCoreLibrary();
    // Settings are saved on every close that gets past the veto. The interpreter library stays
    // loaded until the destructor.
    SaveOutputSettings();
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Destroy();
}

void CFolivaneDlg::EnableControls(bool enable)
{
    // The gauge is visible exactly while the controls are disabled.
    m_progress->Show(!enable);
    for (int id :
         {IDC_ADD_FILES, IDC_ADD_FOLDER, IDC_REMOVE, IDC_SETTINGS, IDC_OUTPUT_KIND, IDC_IMAGE_FORMAT, IDC_OUTPUT_MODE})
        FindWindow(id)->Enable(enable);
    // Browse is touched only in mode 1, so in mode 0 it stays disabled. Explore is not in this
    // list and stays as it was.
    if (m_nOutputMode == 1)
        FindWindow(IDC_BROWSE)->Enable(enable);
    Layout();
}

void CFolivaneDlg::OnStartConverting(wxCommandEvent &)
{
    ReadControls();
    // The Start button doubles as Stop. While busy, it only raises the flag that RunBatch
    // receives, and the batch itself winds down.
    if (IsBusy()) {
        m_bStop = 1;
        return;
    }
    // A finished thread must be joined before m_worker is assigned again, because assigning to a
    // joinable std::thread ends the program.
    if (m_worker.joinable())
        m_worker.join();
    m_buttons[4]->SetIconsById(IDI_STOP, 0);
    m_buttons[4]->SetLabel("Stop Converting");
    m_bBusy = 1;
    EnableControls(false);
    SetCounterLabel(m_selected, "Selected: 1");

    // The job is a full snapshot: paths, choices, settings and library entry points are copied
    // into it and moved into the thread, so edits made during the batch do not reach it.
    folivane::BatchJob job;
    for (int i = 0; i < m_list->GetItemCount(); ++i)
        job.rows.push_back(m_list->GetItemText(i, 0).utf8_string());
    job.outputKind = m_nOutputKind;
    job.outputMode = m_nOutputMode;
    job.outputFolder = m_szOutputFolder;
    job.formatText = m_format->GetStringSelection().utf8_string();
    job.image = m_imageSettings;
    job.pdf = m_pdfSettings;
    job.stamp = m_stampSettings;
    job.ps = m_psSettings;
    job.tempRoot = m_szTempFolder;
    job.interpreterMain = m_pfnInterpreterMain;
    job.stampAndInfo = m_pfnStampAndInfo;
    job.pdfToPs = m_pfnPdfToPs;
    m_worker = std::thread([this, job = std::move(job)] {
        Sink sink(this);
        folivane::RunBatch(job, sink, m_bStop);
        // The worker's last act is to queue FinishBatch on the user-interface thread.
        CallAfter([this] { FinishBatch(); });
    });
}

void CFolivaneDlg::FinishBatch()
{
    // The thread queued this call as its last step, so the join returns promptly.
    if (m_worker.joinable())
        m_worker.join();
    // Clearing the stop flag here keeps the next batch from stopping at once after a Stop.
    m_bStop = 0;
    m_bBusy = 0;
    m_buttons[4]->SetIconsById(IDI_START, 0);
    m_buttons[4]->SetLabel("Start Converting");
    EnableControls(true);
    SelectListItem(0);
}

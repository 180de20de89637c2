// CFolivaneDlg: the main window ("Tarvolk Folivane"): the list of source
// XPS files, the output choices, and Start, which hands the list to a
// worker thread. The two run-time libraries are loaded when the window is
// made; a library that cannot be loaded ends the program with a message.
#ifndef FOLIVANE_UI_FOLIVANEDLG_H
#define FOLIVANE_UI_FOLIVANEDLG_H

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include <wx/dialog.h>
#include <wx/listctrl.h>

#include "Batch.h"
#include "PathUtil.h"
#include "Settings.h"

class wxListCtrl;
class wxChoice;
class wxGauge;
class wxStaticText;
class wxTextCtrl;
class CIconButton;
class CThemedButton;
class CUxThemeLoader;

#define IDD_MAIN 102
#define IDC_FILE_LIST 1001
#define IDC_START 1002
#define IDC_IMAGE_FORMAT 1003
#define IDC_ADD_FILES 1007
#define IDC_ADD_FOLDER 1008
#define IDC_REMOVE 1009
#define IDC_SETTINGS 1010
#define IDC_PROGRESS 1011
#define IDC_OUTPUT_FOLDER 1012
#define IDC_BROWSE 1013
#define IDC_EXPLORE 1014
#define IDC_ABOUT 1016
#define IDC_FILES_COUNT 1047
#define IDC_SELECTED 1048
#define IDC_OUTPUT_MODE 1058
#define IDC_OUTPUT_KIND 1059
#define ID_LIST_ADD_FILES 32771
#define ID_LIST_ADD_FOLDER 32772
#define ID_LIST_DELETE_SELECTED 32773
#define ID_LIST_CLEAR_ALL 32774
#define ID_LIST_VIEW_ORIGINAL 32776

class CFolivaneDlg : public wxDialog {
public:
    // `libraryFolder` is where librendak.so and libvexil.so are looked for
    // (the program's folder when empty); `profile` the settings file (the
    // user's default when empty).
    explicit CFolivaneDlg(wxWindow *parent = nullptr, const std::filesystem::path &libraryFolder = {},
                          const std::filesystem::path &profile = {});
    ~CFolivaneDlg() override;

    // Loads the libraries, makes the controls and reads the settings. False
    // when a library failed (its message was shown): the program ends.
    bool Init();
    bool InitOk() const { return m_initOk; }

    bool AddFileToList(const std::string &path);
    void AddFolderFiles(const std::string &folder);
    void SelectListItem(int index);
    void OnStartConverting(wxCommandEvent &event);
    void OnRemove(wxCommandEvent &event);
    void OnMenuClearAll(wxCommandEvent &event);
    void OnSelchangeOutputMode(wxCommandEvent &event);
    void OnSelchangeOutputKind(wxCommandEvent &event);
    void OnClose(wxCloseEvent &event);

    bool IsBusy() const { return m_bBusy.load() != 0; }
    wxListCtrl *FileList() const { return m_list; }
    std::string RowStatus(int row) const;

    // The folder Add File(s) starts in: the folder of the last file chosen
    // (key AddFile), or nothing (the toolkit's choice) when it is gone.
    static std::string AddFilesStartFolder(const std::string &lastFile);
    // The file types of Add File(s): .xps and .oxps in any case.
    static constexpr const char *kXpsWildcard = "XPS Files (*.xps, *.oxps)|*.[xX][pP][sS];*.[oO][xX][pP][sS]";
    void SetOutputFolder(const std::string &folder);
    // The counters and buttons after files were added.
    void AfterAdd();

protected:
    virtual void ShowError(const wxString &text);
    // Opens a document (the help file) with the desktop's default program.
    virtual bool OpenDocument(const std::string &path);

private:
    bool LoadInterpreterLibrary();
    bool LoadCoreLibrary();
    void FreeInterpreterLibrary();
    void FreeCoreLibrary();
    void CreateControls();
    void InitButtonIcons();
    void TransferToControls();
    void ReadControls();
    void SaveOutputSettings();
    void RefreshCounters();
    int SelectedRowCount() const;
    void SetCounterLabel(wxStaticText *label, const wxString &text);
    void EnableControls(bool enable);
    void FinishBatch();

    void OnAddFiles(wxCommandEvent &event);
    void OnAddFolder(wxCommandEvent &event);
    void OnSettings(wxCommandEvent &event);
    void OnAbout(wxCommandEvent &event);
    void OnBrowse(wxCommandEvent &event);
    void OnExplore(wxCommandEvent &event);
    void OnMenuViewOriginal(wxCommandEvent &event);
    void OnListKeyDown(wxListEvent &event);
    void OnListSelection(wxListEvent &event);
    void OnListRightClick(wxListEvent &event);
    void OnDropFiles(wxDropFilesEvent &event);
    void OnCharHook(wxKeyEvent &event);

    class Sink;

    std::filesystem::path m_libraryFolder;
    std::filesystem::path m_profilePath;
    bool m_initOk = false;

    wxGauge *m_progress = nullptr;
    wxChoice *m_format = nullptr;
    wxChoice *m_kind = nullptr;
    wxChoice *m_mode = nullptr;
    wxListCtrl *m_list = nullptr;
    wxTextCtrl *m_folderEdit = nullptr;
    wxStaticText *m_count = nullptr;
    wxStaticText *m_selected = nullptr;
    CUxThemeLoader *m_themeLoader = nullptr;
    CThemedButton *m_buttons[5] = {};
    CIconButton *m_about = nullptr;

    int m_nImageFormat = -1;
    int m_nOutputMode = -1;
    int m_nOutputKind = -1;

    void *m_hCoreLib = nullptr;
    folivane::PdfStampAndInfoFn m_pfnStampAndInfo = nullptr;
    folivane::PdfToPsFn m_pfnPdfToPs = nullptr;
    void *m_hInterpreterLib = nullptr;
    folivane::InterpreterMainFn m_pfnInterpreterMain = nullptr;

    CPathUtil m_pathUtil;
    std::atomic<int> m_bBusy {0};
    std::atomic<int> m_bStop {0};
    OutputSettings m_output;
    ImageSettings m_imageSettings;
    PdfSettings m_pdfSettings;
    StampSettings m_stampSettings;
    PsSettings m_psSettings;
    std::string m_szOutputFolder;
    std::string m_szTempFolder;  // private per-process folder, removed on close
    std::string m_tempError;  // why no such folder could be made
    std::thread m_worker;
};

#endif

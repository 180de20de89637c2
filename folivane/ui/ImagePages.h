// Pages of the "Image Settings" sheet: "Common" (size, rotation, resolution,
// folders) and one page per image format with its colour choice; the JPEG
// and TIFF pages also have quality and compression. Each page writes its own
// keys of section Img when the sheet is closed with OK.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "PropSheet.h"
#include "Settings.h"

class wxCommandEvent;
class wxScrollEvent;

// Base of the image pages: a private copy of the block and the file path.
class CImagePage : public CSettingsPage {
public:
    using CSettingsPage::CSettingsPage;
    void SetSettings(const ImageSettings *block, const std::filesystem::path &profilePath);

protected:
    // Writes `pairs` to section Img in one go.
    void WriteKeys(const std::vector<std::pair<std::string, std::string>> &pairs);
    ImageSettings m_settings;
};

class CComn : public CImagePage {
public:
    CComn();
    void OnResize();
    void OnOK() override;

protected:
    void CreateControls() override;
    void OnInitDialog() override;
};

// A format page with its introduction and colour list.
class CColorPage : public CImagePage {
public:
    CColorPage(int dialogId, const wxString &caption, int listId, const char *key, std::string ImageSettings::*field,
               std::vector<wxString> entries, const wxString &introduction);
    void OnOK() override;

    int GetListId() const { return m_listId; }

protected:
    void CreateControls() override;
    void OnInitDialog() override;
    // Controls below the colour group (quality, compression); none here.
    virtual void CreateExtraControls(wxSizer * /*page*/) { }
    // The selected colour text, at most 31 characters; empty for none.
    std::string SelectedColor() const;
    void AddQualityGroup(wxSizer *page, int sliderId, int labelId);
    void InitQuality(int sliderId, int value);

    int m_listId;
    const char *m_key;
    std::string ImageSettings::*m_field;
    std::vector<wxString> m_entries;
    wxString m_introduction;
};

class CBmpp : public CColorPage {
public:
    CBmpp();
};
class CGif : public CColorPage {
public:
    CGif();
};
class CPng : public CColorPage {
public:
    CPng();
};
class CPcx : public CColorPage {
public:
    CPcx();
};
class CJp2 : public CColorPage {
public:
    CJp2();
};
class CJpc : public CColorPage {
public:
    CJpc();
};
class CRas : public CColorPage {
public:
    CRas();
};
class CTga : public CColorPage {
public:
    CTga();
};

class CJpg : public CColorPage {
public:
    CJpg();
    void OnHScroll(wxCommandEvent &event);
    void OnOK() override;

protected:
    void CreateExtraControls(wxSizer *page) override;
    void OnInitDialog() override;
};

class CTiff : public CColorPage {
public:
    CTiff();
    void OnHScroll(wxCommandEvent &event);
    void OnSelchangeCompress();
    void OnOK() override;

protected:
    void CreateExtraControls(wxSizer *page) override;
    void OnInitDialog() override;
};

// Adds the eleven pages of "Image Settings" to `sheet`, each with a copy of
// `block` and the settings-file path.
void AddImageSettingsPages(CMyPropSheet &sheet, const ImageSettings &block, const std::filesystem::path &profile);

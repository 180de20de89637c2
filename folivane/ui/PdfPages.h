// Pages of the "PDF Settings" sheet: "PDF Security" (encryption, passwords,
// key length, permissions), "PDF Info" (the six document-information texts)
// and "Watermark" (the text stamp). Each writes its keys of section Pdf when
// the sheet is closed with OK.
#pragma once

#include <filesystem>
#include <string>

#include <wx/colour.h>

#include "PropSheet.h"
#include "Settings.h"

class wxPaintEvent;

class CSecurity : public CSettingsPage {
public:
    CSecurity();
    void SetSettings(const PdfSettings *block, const std::filesystem::path &profilePath);
    void OnEncrypt();
    void OnOK() override;

protected:
    void CreateControls() override;
    void OnInitDialog() override;

private:
    PdfSettings m_settings;
};

class CInfo : public CSettingsPage {
public:
    CInfo();
    void SetSettings(const PdfSettings *block, const std::filesystem::path &profilePath);
    void OnOK() override;

protected:
    void CreateControls() override;
    void OnInitDialog() override;

private:
    PdfSettings m_settings;
};

class CStampDlg : public CSettingsPage {
public:
    CStampDlg();
    void SetSettings(const StampSettings *block, const std::filesystem::path &profilePath);
    void OnTextStamp();
    void OnColor();
    void OnOK() override;

    // The stamp colour as 0x00BBGGRR.
    unsigned GetStampColor() const { return m_color; }

protected:
    void CreateControls() override;
    void OnInitDialog() override;
    // The colour dialog, fully expanded, starting at `colour`; false on Cancel.
    // Tests override it.
    virtual bool ChooseColour(wxColour &colour);

private:
    void OnPaint(wxPaintEvent &event);

    StampSettings m_settings;
    unsigned m_color = 255;
};

// Adds "PDF Security", "PDF Info" and "Watermark" to `sheet`.
void AddPdfSettingsPages(CMyPropSheet &sheet, const PdfSettings &pdf, const StampSettings &stamp,
                         const std::filesystem::path &profile);

// AppIcon.cpp - the program icon, drawn in code, and the pictures of the buttons.
#include "AppIcon.h"

#include <algorithm>
#include <map>

#include <wx/artprov.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/image.h>

#include "resource.h"

// Sizes under 8 are raised to 8, so the margin m = size / 8 is at least 1. The icon is drawn fresh
// on each call: a filled rounded square with a white bold "F" centred on it, on a white ground,
// and then part of that ground is made transparent.
wxIcon LoadProgramIcon(int size)
{
    if (size < 8)
        size = 8;
    // A rounded blue page with a folded corner, and an "F" across it.
    wxBitmap bitmap(size, size, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        // This is the margin of the page. At 32 px, m = 4, so the page spans pixels 4 to 27 and
        // the corner radius is 32 / 6.0, about 5.3.
        const int m = size / 8;
        dc.SetPen(wxPen(wxColour(30, 70, 140), size >= 24 ? 2 : 1));
        dc.SetBrush(wxBrush(wxColour(60, 120, 210)));
        dc.DrawRoundedRectangle(m, m, size - 2 * m, size - 2 * m, size / 6.0);
        // wxFontInfo takes a point size, so the letter is half the icon size in points, for
        // example 16 for a 32 px icon.
        wxFont font(wxFontInfo(size / 2).Bold().Family(wxFONTFAMILY_SWISS));
        dc.SetFont(font);
        dc.SetTextForeground(*wxWHITE);
        wxSize extent = dc.GetTextExtent("F");
        dc.DrawText("F", (size - extent.x) / 2, (size - extent.y) / 2);
        // The bitmap is taken out of the DC here, before ConvertToImage reads it below.
        dc.SelectObject(wxNullBitmap);
    }
    // InitAlpha on the next line gives every pixel an opaque alpha, and the loop then clears only
    // some of them.
    wxImage drawn = bitmap.ConvertToImage();
    // Corners outside the rounded page become transparent.
    drawn.InitAlpha();
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            bool white = drawn.GetRed(x, y) == 255 && drawn.GetGreen(x, y) == 255 && drawn.GetBlue(x, y) == 255;
            const int m = size / 8;
            // Only pixels that are pure white and lie in the outer band of width m are cleared. At
            // 32 px that band is rows and columns 0 to 3 and 28 to 31.
            bool outside = x < m || y < m || x >= size - m || y >= size - m;
            if (white && outside)
                drawn.SetAlpha(x, y, 0);
        }
    }
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(drawn));
    return icon;
}

namespace {

// Holds one button id and the names tried for it, in order. The first name that the art provider
// resolves is the one used.
struct ButtonArt {
    int id;
    std::vector<std::string> names;  // freedesktop icon names, then wx art ids
};

const std::vector<ButtonArt> &ButtonArtTable()
{
    // The table is built once, on the first call. The entry for IDI_SETTINGS ends with a theme
    // name rather than a wx art id.
    static const std::vector<ButtonArt> table = {
        {IDI_ADD_FILES, {"document-open", "list-add", std::string(wxART_FILE_OPEN)}},
        {IDI_ADD_FOLDER, {"folder-open", "folder", std::string(wxART_FOLDER_OPEN)}},
        {IDI_REMOVE, {"list-remove", "edit-delete", std::string(wxART_DELETE)}},
        {IDI_SETTINGS, {"preferences-system", "document-properties", "emblem-system"}},
        {IDI_START, {"media-playback-start", "system-run", std::string(wxART_GO_FORWARD)}},
        {IDI_STOP, {"media-playback-stop", "process-stop", std::string(wxART_CLOSE)}},
        {IDI_ABOUT, {"help-about", "dialog-information", std::string(wxART_INFORMATION)}},
        {IDI_HELP, {"help-browser", "help-contents", std::string(wxART_HELP)}},
    };
    return table;
}

// Records, per button id, whether the most recent LoadResourceIcon for it took its picture from
// the theme. An id that was never loaded has no entry, and ButtonIconFromTheme reports that as
// false.
std::map<int, bool> &FromTheme()
{
    static std::map<int, bool> found;
    return found;
}

// The program's own picture of a button, for a theme without a fitting
// icon: simple shapes in the colours of the program icon.
wxIcon DrawButtonIcon(int id, int size)
{
    wxBitmap bitmap(size, size, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        const wxColour ink(30, 70, 140), fill(60, 120, 210);
        // The line width grows with size: 1 up to 23 px, then 2 at 24 px.
        dc.SetPen(wxPen(ink, std::max(1, size / 12)));
        dc.SetBrush(wxBrush(fill));
        // At 24 px, m = 4 and w = 16.
        const int m = size / 6, w = size - 2 * m;
        switch (id) {
        case IDI_ADD_FILES:
        case IDI_ADD_FOLDER:
        // A page shape (add files, remove) or a wider, lower folder shape gets a white minus; the
        // two add buttons also get a vertical bar that makes it a plus. At 24 px the page is at x
        // = 6 with width 10 and height 16, and the folder is at y = 8 with width 16 and height 12.
        // The minus runs from x = 8 to 16 at y = 14, and the bar runs from y = 10 to 18 at x = 12.
        case IDI_REMOVE: {
            if (id == IDI_ADD_FOLDER)
                dc.DrawRectangle(m, m + w / 4, w, w * 3 / 4);
            else
                dc.DrawRectangle(m + w / 6, m, w * 2 / 3, w);
            dc.SetPen(wxPen(*wxWHITE, std::max(2, size / 8)));
            const int c = size / 2;
            dc.DrawLine(c - w / 4, c + w / 8, c + w / 4, c + w / 8);
            if (id != IDI_REMOVE)
                dc.DrawLine(c, c + w / 8 - w / 4, c, c + w / 8 + w / 4);
            break;
        }
        case IDI_SETTINGS:
            dc.DrawCircle(size / 2, size / 2, w / 2);
            dc.SetBrush(*wxWHITE_BRUSH);
            dc.DrawCircle(size / 2, size / 2, w / 5);
            break;
        case IDI_START: {
            wxPoint tri[] = {{m, m}, {size - m, size / 2}, {m, size - m}};
            dc.DrawPolygon(3, tri);
            break;
        }
        case IDI_STOP:
            dc.SetBrush(wxBrush(wxColour(200, 40, 40)));
            dc.DrawRectangle(m, m, w, w);
            break;
        case IDI_ABOUT:
        case IDI_HELP:
        // Any id without a shape of its own, unknown ids included, gets the circled "i".
        default: {
            dc.DrawCircle(size / 2, size / 2, w / 2);
            wxFont font(wxFontInfo(std::max(6, size / 2)).Bold().Family(wxFONTFAMILY_ROMAN));
            dc.SetFont(font);
            dc.SetTextForeground(*wxWHITE);
            wxSize extent = dc.GetTextExtent("i");
            dc.DrawText("i", (size - extent.x) / 2, (size - extent.y) / 2);
            break;
        }
        }
        dc.SelectObject(wxNullBitmap);
    }
    wxImage drawn = bitmap.ConvertToImage();
    // Pure white becomes the mask, so the background becomes transparent, and so do the white
    // strokes and letter.
    drawn.SetMaskColour(255, 255, 255);
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(drawn));
    return icon;
}

}  // namespace

std::vector<std::string> ButtonIconNames(int id)
{
    for (const ButtonArt &art : ButtonArtTable()) {
        if (art.id == id)
            return art.names;
    }
    return {};
}

bool ButtonIconFromTheme(int id)
{
    auto it = FromTheme().find(id);
    return it != FromTheme().end() && it->second;
}

// Each theme name is requested at size x size. A result of another size, say 24 px when 32 was
// asked, is rescaled to size. The first valid icon is returned and recorded as true in FromTheme.
// If no name gives one, the id is recorded as false and the picture is drawn instead. An id that
// is neither IDR_MAINFRAME nor in the table gets an invalid wxIcon, and FromTheme is left
// unchanged.
wxIcon LoadResourceIcon(int id, int size)
{
    if (size < 8)
        size = 8;
    if (id == IDR_MAINFRAME)
        return LoadProgramIcon(size);
    const std::vector<std::string> names = ButtonIconNames(id);
    if (names.empty())
        return wxIcon();
    for (const std::string &name : names) {
        wxBitmap bitmap = wxArtProvider::GetBitmap(wxString::FromUTF8(name), wxART_BUTTON, wxSize(size, size));
        if (!bitmap.IsOk())
            continue;
        if (bitmap.GetWidth() != size || bitmap.GetHeight() != size) {
            wxImage image = bitmap.ConvertToImage();
            bitmap = wxBitmap(image.Rescale(size, size, wxIMAGE_QUALITY_HIGH));
        }
        wxIcon icon;
        icon.CopyFromBitmap(bitmap);
        if (icon.IsOk()) {
            FromTheme()[id] = true;
            return icon;
        }
    }
    FromTheme()[id] = false;
    return DrawButtonIcon(id, size);
}

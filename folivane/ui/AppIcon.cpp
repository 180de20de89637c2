#include "AppIcon.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/image.h>

wxIcon LoadProgramIcon(int size) {
  if (size < 8) size = 8;
  // A rounded blue page with a folded corner, and an "F" across it.
  wxBitmap bitmap(size, size, 24);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    const int m = size / 8;
    dc.SetPen(wxPen(wxColour(30, 70, 140), size >= 24 ? 2 : 1));
    dc.SetBrush(wxBrush(wxColour(60, 120, 210)));
    dc.DrawRoundedRectangle(m, m, size - 2 * m, size - 2 * m, size / 6.0);
    wxFont font(wxFontInfo(size / 2).Bold().Family(wxFONTFAMILY_SWISS));
    dc.SetFont(font);
    dc.SetTextForeground(*wxWHITE);
    wxSize extent = dc.GetTextExtent("F");
    dc.DrawText("F", (size - extent.x) / 2, (size - extent.y) / 2);
    dc.SelectObject(wxNullBitmap);
  }
  wxImage drawn = bitmap.ConvertToImage();
  // Corners outside the rounded page become transparent.
  drawn.InitAlpha();
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      bool white = drawn.GetRed(x, y) == 255 && drawn.GetGreen(x, y) == 255 && drawn.GetBlue(x, y) == 255;
      const int m = size / 8;
      bool outside = x < m || y < m || x >= size - m || y >= size - m;
      if (white && outside) drawn.SetAlpha(x, y, 0);
    }
  }
  wxIcon icon;
  icon.CopyFromBitmap(wxBitmap(drawn));
  return icon;
}

// Push buttons with an icon and a caption, drawn by the program:
//
//   CIconButton     flat button: a thin raised frame while the mouse is over
//                   it, a sunken one while pressed, a generated grey copy of
//                   its icon when disabled.
//   CThemedButton   paints its face with the desktop theme's push button when
//                   given a theme loader and the theme is available, and
//                   otherwise as CIconButton.
//   CUxThemeLoader  the theme drawing the buttons borrow: on this system the
//                   toolkit's native renderer (wxRendererNative); when it is
//                   not available each operation has a harmless substitute.
//
// The buttons send wxEVT_BUTTON to their parent like any push button; a
// double click counts as two clicks.
//
// Threads: every member function must be called on the UI thread. A worker
// thread changes a button's icon with PostIconsById, which hands the change to
// the UI thread, so it never overlaps a paint of the button.
#pragma once

#include <functional>

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/icon.h>
#include <wx/image.h>

class wxDC;
class wxPaintEvent;

class CUxThemeLoader {
public:
    using Theme = void *;
    static constexpr int kFail = -1;  // the failure result (E_FAIL)

    // `available`: whether themed drawing may be used at all (false stands for
    // a system without a theme engine).
    explicit CUxThemeLoader(bool available = true);
    virtual ~CUxThemeLoader();

    // A theme for `classList` (only "BUTTON" is known), or null (no theme).
    virtual Theme Open(wxWindow *window, const wchar_t *classList);
    // 0, or kFail for a theme that was not opened here.
    virtual int Close(Theme theme);
    // Paints the parent's background into `rect` (when `window` is given), then
    // the themed part in state `state`. 0, or kFail.
    virtual int DrawBackground(Theme theme, wxWindow *window, wxDC &dc, int part, int state, const wxRect &rect,
                               const wxRect *clip);
    virtual bool IsThemed() const;

private:
    bool m_module;
};

class CIconButton : public wxControl {
public:
    // Loads program icon `id` at `size` pixels; an invalid icon when unknown.
    using IconLoader = std::function<wxIcon(int id, int size)>;

    CIconButton();
    CIconButton(wxWindow *parent, wxWindowID id, const wxString &label, const wxPoint &pos = wxDefaultPosition,
                const wxSize &size = wxDefaultSize, long style = 0);
    ~CIconButton() override;

    bool Create(wxWindow *parent, wxWindowID id, const wxString &label, const wxPoint &pos = wxDefaultPosition,
                const wxSize &size = wxDefaultSize, long style = 0);
    // Takes the place of the push button `id` of `parent` (id, text, position,
    // size, tab order, default status); false when there is none.
    bool SubclassDlgItem(int id, wxWindow *parent);

    // Sets icon resource `id` at the default icon size: 0, or 1 when the icon
    // cannot be read (the button then has none). `id2` must be 0.
    int SetIconsById(int id, int id2 = 0);
    // Sets an icon directly (same rules as SetIconsById).
    int SetIcons(const wxIcon &icon);
    // From any thread: SetIconsById on the UI thread, after pending events.
    void PostIconsById(int id);
    // 0, or 4 when `align` is above 3 (nothing changed). 0 icon left of the
    // caption, 1 above it, 2 right of it, 3 at the top-left corner.
    int SetImageAlignment(int align, bool redraw = true);
    int SetFrameVisible(bool visible, bool redraw = true);
    void SetDefaultButton(bool isDefault);

    static void SetIconLoader(IconLoader loader);

    // The grey copy of an icon image, as shown on a disabled button.
    static wxImage MakeGreyImage(const wxImage &image);

    // Paints the button in its present state (the WM_DRAWITEM of the button).
    void DrawItem(wxDC &dc);

    // State, for the dialog and for tests.
    bool IsHovering() const { return m_hovering; }
    bool IsDefaultButton() const { return m_default; }
    bool GetFrameVisible() const { return m_drawFrame; }
    int GetImageAlignment() const { return m_imageAlign; }
    const wxBitmap &GetIconBitmap() const { return m_icon; }
    const wxBitmap &GetDisabledIcon() const { return m_disabledIcon; }
    const wxRect &GetLastIconRect() const { return m_lastIconRect; }
    const wxRect &GetLastCaptionRect() const { return m_lastCaptionRect; }

    bool Enable(bool enable = true) override;
    bool AcceptsFocus() const override { return IsEnabled() && IsShown(); }

    // Handlers.
    void OnMouseMove(wxMouseEvent &event);
    void OnMouseLeave(wxMouseEvent &event);
    void OnSysColorChange(wxSysColourChangedEvent &event);
    void EndHover();

protected:
    virtual void PaintBackground(wxDC &dc, const wxRect &rect);
    virtual void PaintFrame(wxDC &dc, const wxRect &rect);
    virtual void PaintIcon(wxDC &dc, bool hasCaption, const wxRect &itemRect, wxRect &captionRect, bool pressed,
                           bool disabled);
    virtual void PaintCaption(wxDC &dc, const wxString &caption, const wxRect &itemRect, wxRect &captionRect,
                              bool pressed, bool disabled);
    wxSize DoGetBestSize() const override;

    int m_marginX = 3, m_marginY = 3;
    int m_pressOffsetX = 1, m_pressOffsetY = 1;
    bool m_flat = true;
    bool m_hovering = false;
    bool m_pressed = false, m_focused = false, m_disabled = false;
    bool m_default = false;
    unsigned char m_imageAlign = 0;
    bool m_drawFrame = true;
    wxColour m_hotBack, m_hotText, m_otherBack, m_otherText, m_focusBack, m_focusText;

private:
    void Init();
    void BindEvents();
    void ReadSysColors();
    void ReleaseIcons();
    void OnPaint(wxPaintEvent &event);
    void OnLeftDown(wxMouseEvent &event);
    void OnLeftUp(wxMouseEvent &event);
    void OnCaptureLost(wxMouseCaptureLostEvent &event);
    void OnKeyDown(wxKeyEvent &event);
    void OnKeyUp(wxKeyEvent &event);
    void OnFocus(wxFocusEvent &event);
    void OnActivate(wxActivateEvent &event);
    void Click();

    wxWindow *m_topLevel = nullptr;  // whose deactivation ends the hover

    wxBitmap m_icon;
    wxBitmap m_disabledIcon;
    int m_iconWidth = 0, m_iconHeight = 0;
    bool m_mouseDown = false;  // the left button went down on this button
    bool m_mouseInside = false;  // the pointer is over the button
    bool m_keyDown = false;  // the space bar is held on this button
    wxRect m_lastIconRect, m_lastCaptionRect;
};

class CThemedButton : public CIconButton {
public:
    CThemedButton();
    CThemedButton(wxWindow *parent, wxWindowID id, const wxString &label, const wxPoint &pos = wxDefaultPosition,
                  const wxSize &size = wxDefaultSize, long style = 0);

    // Borrows `loader` (not owned); without one or without a theme the button
    // draws its own frame.
    void SetThemeLoader(CUxThemeLoader *loader);

protected:
    void PaintBackground(wxDC &dc, const wxRect &rect) override;
    void PaintFrame(wxDC &dc, const wxRect &rect) override;

private:
    bool Themed() const { return m_themeLoader != nullptr && m_themeLoader->IsThemed(); }
    CUxThemeLoader *m_themeLoader = nullptr;
};

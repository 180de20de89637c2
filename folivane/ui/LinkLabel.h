// CLinkLabel: a static text that behaves like a web link.
//
// Drawn in the link colour (blue), in the visited colour after its target was
// opened, and in red while the mouse is over it, when it is also underlined.
// Shows a hand cursor and a tooltip with its target, fits its size to its
// text, and opens the target with the desktop's default program on a click.
//
// A dialog attaches a label to one of its static texts with SubclassDlgItem:
// the label takes the static's place (id, position, size, text, alignment,
// font, tab order) and the static goes away.
//
// Opening goes through an opener function; tests put their own in its place.
// The default one runs the desktop's opener (xdg-open) and learns from its
// exit status whether the target was opened, without holding up the window:
// the label turns "visited" only then, and a failure beeps.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <wx/control.h>
#include <wx/cursor.h>
#include <wx/font.h>
#include <wx/timer.h>

class wxPaintEvent;
class wxSetCursorEvent;
class wxTimerEvent;

class CLinkLabel : public wxControl {
public:
    // An opener starts opening `target` and calls `done` on the window
    // thread once it knows whether it was opened (possibly before it returns).
    using Done = std::function<void(bool opened)>;
    using Opener = std::function<void(const std::string &target, Done done)>;

    static constexpr int kTimerId = 100;
    static constexpr int kHoverPeriodMs = 100;

    CLinkLabel() = default;
    CLinkLabel(wxWindow *parent, wxWindowID id, const wxString &label, const wxPoint &pos = wxDefaultPosition,
               const wxSize &size = wxDefaultSize, long style = 0);
    ~CLinkLabel() override;

    bool Create(wxWindow *parent, wxWindowID id, const wxString &label, const wxPoint &pos = wxDefaultPosition,
                const wxSize &size = wxDefaultSize, long style = 0);

    // Puts this label in place of the static control `id` of `parent`. False
    // (and nothing changed) when there is no such control.
    bool SubclassDlgItem(int id, wxWindow *parent);

    // Stores the target; when the window exists, refits the control to its text
    // and shows the target as its tooltip.
    void SetTarget(const std::string &target);
    const std::string &GetTarget() const { return m_target; }

    // The opener of this label; an empty function restores the default.
    void SetOpener(Opener opener) { m_opener = std::move(opener); }
    // The opener used by labels without their own (process-wide).
    static void SetDefaultOpener(Opener opener);

    // Opens `target` and hands `done` the result once it is known: > 32
    // success (an empty target counts as success, 36, at once), otherwise a
    // failure code. `show` is kept for the window-show state. `done` is not
    // called when the label is gone by then.
    void OpenTarget(const std::string &target, int show, std::function<void(int result)> done);
    void MarkVisited(bool visited);
    void SetCaption(const wxString &text);
    void FitToText();

    // The colour the text is drawn in now.
    wxColour CtlColor() const;
    bool IsHovering() const { return m_hovering; }
    bool IsVisited() const { return m_visited; }
    bool IsUnderlinedNow() const { return GetFont().GetUnderlined(); }
    const wxCursor &GetHandCursor() const { return m_handCursor; }

    // Handlers, public so that a dialog or a test can drive them.
    void OnMouseMove(wxMouseEvent &event);
    void OnTimer(wxTimerEvent &event);
    void OnClicked();

    bool AcceptsFocus() const override { return false; }

protected:
    // The screen position of the mouse for the hover check; tests override it.
    virtual wxPoint GetMessagePos() const;
    wxSize DoGetBestSize() const override;

private:
    void PreSubclassWindow();
    void LoadHandCursor();
    void OnPaint(wxPaintEvent &event);
    void OnEraseBkgnd(wxDC &dc);
    void OnSetCursor(wxSetCursorEvent &event);
    void OnLeftUp(wxMouseEvent &event);
    void EndHover();

    wxColour m_linkColor {0, 0, 238};
    wxColour m_visitedColor {0x55, 0x1A, 0x8B};
    wxColour m_hoverColor {255, 0, 0};
    bool m_hovering = false;
    bool m_visited = false;
    int m_underlineMode = -1;  // underline while hovering
    bool m_autoSize = true;
    std::string m_target;
    wxFont m_underlineFont;
    wxFont m_normalFont;
    wxCursor m_handCursor;
    wxTimer m_timer;
    Opener m_opener;
    // Results of openers that are still running look at this first.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

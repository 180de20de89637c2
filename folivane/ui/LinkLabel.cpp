// LinkLabel.cpp - CLinkLabel, a static text that behaves like a web link and opens
// its target with the desktop's opener.
#include "LinkLabel.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/process.h>
#include <wx/settings.h>
#include <wx/timer.h>
#include <wx/tooltip.h>
#include <wx/utils.h>

#include "platform/system/shell_open.h"

namespace {

#if defined(_WIN32)

// On Windows the shell reports its result at once, so done runs before this returns.
void OpenWithDesktop(const std::string &target, CLinkLabel::Done done)
{
    done(platform::system::OpenWithShell(target));  // the shell's result is known at once
}

#else

// The desktop's opener, run with an argument vector (no shell) and watched
// by the window system's event loop: its exit status says whether the
// target was opened. Some openers stay until the program they started ends;
// one still running after kStillRunningMs has handed the target on, which
// counts as opened.
class OpenerProcess : public wxProcess {
public:
    // Milliseconds after which a still-running opener counts as having opened the target.
    static constexpr int kStillRunningMs = 5000;

    explicit OpenerProcess(CLinkLabel::Done done) : m_done(std::move(done)), m_timer(this)
    {
        // The timer's owner is the process object itself, so its tick arrives here and reports
        // success early. The object stays alive until OnTerminate.
        Bind(wxEVT_TIMER, [this](wxTimerEvent &) { Report(true); });
    }

    static void Start(const std::string &target, CLinkLabel::Done done)
    {
        // A target that fails the check is refused at once; done(false) runs before Start returns.
        if (!platform::system::IsOpenableTarget(target)) {
            done(false);
            return;
        }
        auto *process = new OpenerProcess(std::move(done));
        // The target is passed as one argument, so spaces or shell characters in it are not
        // interpreted.
        const char *argv[] = {"xdg-open", target.c_str(), nullptr};
        if (wxExecute(argv, wxEXEC_ASYNC, process) <= 0) {
            // Not started: the process object is still ours.
            CLinkLabel::Done failed = std::move(process->m_done);
            delete process;
            failed(false);
            return;
        }
        // The timer starts only after a successful launch, so a failed start never reports
        // success.
        process->m_timer.StartOnce(kStillRunningMs);
    }

    // The object frees itself here because nothing else holds it once Start has returned.
    void OnTerminate(int, int status) override
    {
        m_timer.Stop();
        Report(status == 0);
        delete this;
    }

private:
    void Report(bool opened)
    {
        // This guarantees done runs at most once, even when the timer has already reported and the
        // process exits later.
        if (!m_done)
            return;
        CLinkLabel::Done done = std::move(m_done);
        // A moved-from std::function has an unspecified state, so it is cleared explicitly before
        // the test above can run again.
        m_done = nullptr;
        done(opened);
    }

    CLinkLabel::Done m_done;
    wxTimer m_timer;
};

void OpenWithDesktop(const std::string &target, CLinkLabel::Done done)
{
    OpenerProcess::Start(target, std::move(done));
}

#endif

// A function-local static lets SetDefaultOpener change the opener for every label that has no
// opener of its own.
CLinkLabel::Opener &DefaultOpener()
{
    static CLinkLabel::Opener opener = OpenWithDesktop;
    return opener;
}

// Only these alignment bits are kept from a caller's style; a border-less, fully repainted window
// is always forced.
constexpr long kAlignBits = wxALIGN_CENTRE_HORIZONTAL | wxALIGN_RIGHT | wxALIGN_CENTRE_VERTICAL;

}  // namespace

CLinkLabel::CLinkLabel(wxWindow *parent, wxWindowID id, const wxString &label, const wxPoint &pos, const wxSize &size,
                       long style)
{
    Create(parent, id, label, pos, size, style);
}

// Stopping the timer here prevents a hover tick from reaching a destroyed label.
CLinkLabel::~CLinkLabel() { m_timer.Stop(); }

bool CLinkLabel::Create(wxWindow *parent, wxWindowID id, const wxString &label, const wxPoint &pos, const wxSize &size,
                        long style)
{
    if (!wxControl::Create(parent, id, pos, size, (style & kAlignBits) | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE)) {
        return false;
    }
    // The paint style is needed for wxAutoBufferedPaintDC, and OnPaint fills the background
    // itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetLabel(label);
    // The timer id must match the one the wxEVT_TIMER binding filters on.
    m_timer.SetOwner(this, kTimerId);
    Bind(wxEVT_PAINT, &CLinkLabel::OnPaint, this);
    Bind(wxEVT_SET_CURSOR, &CLinkLabel::OnSetCursor, this);
    Bind(wxEVT_MOTION, &CLinkLabel::OnMouseMove, this);
    Bind(wxEVT_LEFT_UP, &CLinkLabel::OnLeftUp, this);
    Bind(wxEVT_TIMER, &CLinkLabel::OnTimer, this, kTimerId);
    // This runs after SetLabel because it fills an empty target from the label text.
    PreSubclassWindow();
    return true;
}

// Replaces an existing child with the same id, taking over its text, rectangle, alignment and
// font. It fails if this label already has a window, if there is no parent, or if no such child
// exists.
bool CLinkLabel::SubclassDlgItem(int id, wxWindow *parent)
{
    if (parent == nullptr || GetHandle() != nullptr)
        return false;
    wxWindow *original = parent->FindWindow(id);
    if (original == nullptr || original == this)
        return false;
    const wxString text = original->GetLabel();
    const wxRect rect = original->GetRect();
    const long align = original->GetWindowStyleFlag() & kAlignBits;
    const wxFont font = original->GetFont();
    if (!wxControl::Create(parent, id, rect.GetPosition(), rect.GetSize(),
                           align | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE)) {
        return false;
    }
    // The tab position is taken before the original is destroyed, because the original is needed
    // as the anchor.
    MoveAfterInTabOrder(original);
    original->Destroy();
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (font.IsOk())
        SetFont(font);
    SetLabel(text);
    m_timer.SetOwner(this, kTimerId);
    Bind(wxEVT_PAINT, &CLinkLabel::OnPaint, this);
    Bind(wxEVT_SET_CURSOR, &CLinkLabel::OnSetCursor, this);
    Bind(wxEVT_MOTION, &CLinkLabel::OnMouseMove, this);
    Bind(wxEVT_LEFT_UP, &CLinkLabel::OnLeftUp, this);
    Bind(wxEVT_TIMER, &CLinkLabel::OnTimer, this, kTimerId);
    PreSubclassWindow();
    return true;
}

// Builds a plain font and an underlined font from the current font, falling back to two system
// fonts. It then sizes the window, loads the cursor and shows the target as the tooltip.
void CLinkLabel::PreSubclassWindow()
{
    // An empty target takes the text; an empty text shows the target.
    if (m_target.empty()) {
        m_target = GetLabel().utf8_string();
    } else if (GetLabel().empty()) {
        SetCaption(wxString::FromUTF8(m_target));
    }
    wxFont font = GetFont();
    if (!font.IsOk())
        font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (!font.IsOk())
        font = wxSystemSettings::GetFont(wxSYS_ANSI_VAR_FONT);
    m_normalFont = font;
    m_normalFont.SetUnderlined(false);
    m_underlineFont = font;
    m_underlineFont.SetUnderlined(true);
    SetFont(m_normalFont);
    FitToText();
    LoadHandCursor();
    SetToolTip(wxString::FromUTF8(m_target));
}

void CLinkLabel::SetTarget(const std::string &target)
{
    m_target = target;
    // Before the window exists the target is only stored; PreSubclassWindow uses it later.
    if (GetHandle() != nullptr) {
        FitToText();
        SetToolTip(wxString::FromUTF8(m_target));
    }
}

void CLinkLabel::SetDefaultOpener(Opener opener)
{
    // Passing an empty opener restores the desktop opener.
    if (!opener)
        opener = OpenWithDesktop;
    DefaultOpener() = std::move(opener);
}

void CLinkLabel::SetCaption(const wxString &text)
{
    // The window is repainted once with an empty label before the new text is set, so the old text
    // does not remain drawn.
    SetLabel(wxEmptyString);
    Refresh(true);
    Update();
    SetLabel(text);
    FitToText();
}

// Shrinks or grows the window to fit the label while keeping its alignment anchor. For example, a
// right-aligned window at x=10 with width 100, no border and text 40 wide moves to x=70, so its
// right edge stays at 109.
void CLinkLabel::FitToText()
{
    if (!m_autoSize || GetHandle() == nullptr)
        return;
    const wxRect window = GetRect();
    const wxSize nonClient = GetSize() - GetClientSize();
    wxClientDC dc(this);
    // The underlined font is used for measuring, so the text still fits when hovering switches to
    // it.
    dc.SetFont(m_underlineFont.IsOk() ? m_underlineFont : GetFont());
    wxCoord tw = 0, th = 0;
    dc.GetMultiLineTextExtent(GetLabel(), &tw, &th);
    // An empty label measures as zero high; one character height keeps the window one line tall.
    if (th == 0)
        th = dc.GetCharHeight();

    wxRect fitted = window;
    fitted.height = th + nonClient.y;
    if (HasFlag(wxALIGN_CENTRE_VERTICAL))
        fitted.y = window.y + (window.height - fitted.height) / 2;
    fitted.width = tw + nonClient.x;
    if (HasFlag(wxALIGN_CENTRE_HORIZONTAL)) {
        fitted.x = window.x + (window.width - fitted.width) / 2;
    } else if (HasFlag(wxALIGN_RIGHT)) {
        fitted.x = window.GetRight() + 1 - fitted.width;
    }
    SetSize(fitted);
    // The minimum size stops sizers from shrinking the label below its text.
    SetMinSize(fitted.GetSize());
    Refresh();
}

wxSize CLinkLabel::DoGetBestSize() const
{
    wxClientDC dc(const_cast<CLinkLabel *>(this));
    dc.SetFont(m_underlineFont.IsOk() ? m_underlineFont : GetFont());
    wxCoord tw = 0, th = 0;
    dc.GetMultiLineTextExtent(GetLabel(), &tw, &th);
    return wxSize(tw, th > 0 ? th : dc.GetCharHeight());
}

void CLinkLabel::LoadHandCursor()
{
    // The cursor is loaded only once.
    if (m_handCursor.IsOk())
        return;
    m_handCursor = wxCursor(wxCURSOR_HAND);
}

wxColour CLinkLabel::CtlColor() const
{
    // The hover colour wins over the visited colour, and the visited colour wins over the plain
    // link colour.
    if (m_hovering)
        return m_hoverColor;
    return m_visited ? m_visitedColor : m_linkColor;
}

void CLinkLabel::OnEraseBkgnd(wxDC &dc)
{
    // With the paint background style nothing else clears the window, so the button-face colour is
    // filled in first.
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(GetClientRect());
}

void CLinkLabel::OnPaint(wxPaintEvent &)
{
    wxAutoBufferedPaintDC dc(this);
    OnEraseBkgnd(dc);
    dc.SetFont(GetFont());
    dc.SetTextForeground(CtlColor());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    // If both alignment flags are set, right alignment overrides centre; if neither is set, the
    // text is left aligned.
    int align = wxALIGN_LEFT | wxALIGN_TOP;
    if (HasFlag(wxALIGN_CENTRE_HORIZONTAL))
        align = wxALIGN_CENTRE_HORIZONTAL;
    if (HasFlag(wxALIGN_RIGHT))
        align = wxALIGN_RIGHT;
    align |= HasFlag(wxALIGN_CENTRE_VERTICAL) ? wxALIGN_CENTRE_VERTICAL : wxALIGN_TOP;
    dc.DrawLabel(GetLabel(), GetClientRect(), align);
}

void CLinkLabel::OnSetCursor(wxSetCursorEvent &event)
{
    if (m_handCursor.IsOk()) {
        event.SetCursor(m_handCursor);
        return;
    }
    event.Skip();
}

void CLinkLabel::OnMouseMove(wxMouseEvent &event)
{
    // Only the first movement starts a hover. No leave event is bound, so the timer polls the
    // pointer instead.
    if (!m_hovering) {
        m_hovering = true;
        // The label is underlined on hover only when m_underlineMode is negative.
        if (m_underlineMode < 0 && m_underlineFont.IsOk())
            SetFont(m_underlineFont);
        Refresh(true);
        m_timer.Start(kHoverPeriodMs);
    }
    event.Skip();
}

wxPoint CLinkLabel::GetMessagePos() const { return wxGetMousePosition(); }

void CLinkLabel::OnTimer(wxTimerEvent &)
{
    const wxPoint client = ScreenToClient(GetMessagePos());
    // The pointer position is converted from screen to client coordinates, and the hover ends once
    // it is outside the client area.
    if (!GetClientRect().Contains(client))
        EndHover();
}

void CLinkLabel::EndHover()
{
    m_hovering = false;
    m_timer.Stop();
    if (m_normalFont.IsOk())
        SetFont(m_normalFont);
    Refresh(true);
}

void CLinkLabel::OnLeftUp(wxMouseEvent &event)
{
    event.Skip();
    // Only a release inside the label counts. A press that is dragged out and released elsewhere
    // opens nothing.
    if (GetClientRect().Contains(event.GetPosition()))
        OnClicked();
}

void CLinkLabel::OnClicked()
{
    // Setting this to false returns the text to its link or visited colour at the Refresh below.
    m_hovering = false;
    // The colour changes when the opener's result is in.
    OpenTarget(m_target, 1, [this](int result) {
        // OpenTarget reports 42 when the target was opened and 2 when it was not, so only the
        // first case marks the link as visited. An empty target reports 36, which is also above
        // 32.
        if (result > 32) {
            MarkVisited(true);
        } else {
            wxBell();
        }
    });
    Refresh();
}

void CLinkLabel::OpenTarget(const std::string &target, int /*show*/, std::function<void(int result)> done)
{
    if (target.empty()) {
        done(36);
        return;
    }
    // The label's own opener is preferred over the shared default.
    const Opener &opener = m_opener ? m_opener : DefaultOpener();
    if (!opener) {
        done(2);
        return;
    }
    // The opener may answer later. If the label is destroyed first, alive has expired and done is
    // skipped, so the this captured in OnClicked's callback is never used.
    std::weak_ptr<int> alive = m_alive;
    opener(target, [alive, done = std::move(done)](bool opened) {
        if (!alive.expired())
            done(opened ? 42 : 2);
    });
}

void CLinkLabel::MarkVisited(bool visited)
{
    m_visited = visited;
    Refresh();
}

// IconButton.cpp - the push buttons with an icon and a caption that the program draws
// itself, and the loader of the theme that draws them.
#include "IconButton.h"

#include <array>
#include <cwchar>

#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include "AppIcon.h"
#include "resource.h"

// ---------------------------------------------------------------------------
// CUxThemeLoader

namespace {

// Part and state numbers of a push button in a theme.
constexpr int kPartPushButton = 1;
constexpr int kStateNormal = 1, kStateHot = 2, kStatePressed = 3, kStateDisabled = 4, kStateDefaulted = 5;

// The only theme this loader opens; its address is the theme handle.
int g_buttonTheme = 0;

bool SameClass(const wchar_t *a, const wchar_t *b)
{
    if (a == nullptr)
        return false;
    for (; *a != 0 && *b != 0; ++a, ++b) {
        wchar_t ca = (*a >= L'a' && *a <= L'z') ? wchar_t(*a - L'a' + L'A') : *a;
        if (ca != *b)
            return false;
    }
    return *a == 0 && *b == 0;
}

}  // namespace

CUxThemeLoader::CUxThemeLoader(bool available) : m_module(available) { }

CUxThemeLoader::~CUxThemeLoader() = default;

CUxThemeLoader::Theme CUxThemeLoader::Open(wxWindow *window, const wchar_t *classList)
{
    if (!m_module || window == nullptr || !SameClass(classList, L"BUTTON"))
        return nullptr;
    return &g_buttonTheme;
}

int CUxThemeLoader::Close(Theme theme) { return m_module && theme == &g_buttonTheme ? 0 : kFail; }

int CUxThemeLoader::DrawBackground(Theme theme, wxWindow *window, wxDC &dc, int part, int state, const wxRect &rect,
                                   const wxRect *clip)
{
    if (m_module && window != nullptr && window->GetParent() != nullptr) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(window->GetParent()->GetBackgroundColour()));
        dc.DrawRectangle(rect);
    }
    if (!m_module || theme != &g_buttonTheme || part != kPartPushButton || window == nullptr)
        return kFail;
    int flags = 0;
    switch (state) {
    case kStateHot:
        flags = wxCONTROL_CURRENT;
        break;
    case kStatePressed:
        flags = wxCONTROL_PRESSED | wxCONTROL_CURRENT;
        break;
    case kStateDisabled:
        flags = wxCONTROL_DISABLED;
        break;
    case kStateDefaulted:
        flags = wxCONTROL_ISDEFAULT;
        break;
    default:
        break;
    }
    if (clip != nullptr)
        dc.SetClippingRegion(*clip);
    wxRendererNative::Get().DrawPushButton(window, dc, rect, flags);
    if (clip != nullptr)
        dc.DestroyClippingRegion();
    return 0;
}

bool CUxThemeLoader::IsThemed() const { return m_module; }

// ---------------------------------------------------------------------------
// CIconButton

namespace {

CIconButton::IconLoader &TheIconLoader()
{
    static CIconButton::IconLoader loader = [](int id, int size) { return LoadResourceIcon(id, size); };
    return loader;
}

// Entry k is the grey of value 255 - k.
const std::array<unsigned char, 256> &GreyTable()
{
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t {};
        for (int k = 0; k < 256; ++k)
            t[static_cast<std::size_t>(k)] = static_cast<unsigned char>(255 - k);
        return t;
    }();
    return table;
}

int DefaultIconSize()
{
    int size = wxSystemSettings::GetMetric(wxSYS_ICON_X);
    return size > 0 ? size : 32;
}

// A one-pixel frame: `topLeft` on the top and left edges, `bottomRight` on
// the others.
void Draw3dRect(wxDC &dc, const wxRect &r, const wxColour &topLeft, const wxColour &bottomRight)
{
    dc.SetPen(wxPen(topLeft));
    dc.DrawLine(r.x, r.y, r.GetRight(), r.y);
    dc.DrawLine(r.x, r.y, r.x, r.GetBottom());
    dc.SetPen(wxPen(bottomRight));
    dc.DrawLine(r.x, r.GetBottom(), r.GetRight() + 1, r.GetBottom());
    dc.DrawLine(r.GetRight(), r.y, r.GetRight(), r.GetBottom());
}

}  // namespace

CIconButton::CIconButton() { Init(); }

CIconButton::CIconButton(wxWindow *parent, wxWindowID id, const wxString &label, const wxPoint &pos, const wxSize &size,
                         long style)
{
    Init();
    Create(parent, id, label, pos, size, style);
}

CIconButton::~CIconButton()
{
    if (m_topLevel != nullptr)
        m_topLevel->Unbind(wxEVT_ACTIVATE, &CIconButton::OnActivate, this);
    if (HasCapture())
        ReleaseMouse();
    ReleaseIcons();
}

void CIconButton::Init() { ReadSysColors(); }

bool CIconButton::Create(wxWindow *parent, wxWindowID id, const wxString &label, const wxPoint &pos, const wxSize &size,
                         long style)
{
    if (!wxControl::Create(parent, id, pos, size, style | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS)) {
        return false;
    }
    SetLabel(label);
    BindEvents();
    return true;
}

bool CIconButton::SubclassDlgItem(int id, wxWindow *parent)
{
    if (parent == nullptr || GetHandle() != nullptr)
        return false;
    wxWindow *original = parent->FindWindow(id);
    if (original == nullptr || original == this)
        return false;
    const wxString label = original->GetLabel();
    const wxRect rect = original->GetRect();
    auto *tlw = dynamic_cast<wxTopLevelWindow *>(wxGetTopLevelParent(original));
    const bool isDefault = tlw != nullptr && tlw->GetDefaultItem() == original;
    if (!wxControl::Create(parent, id, rect.GetPosition(), rect.GetSize(),
                           wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS)) {
        return false;
    }
    MoveAfterInTabOrder(original);
    if (isDefault)
        tlw->SetDefaultItem(nullptr);
    original->Destroy();
    SetLabel(label);
    m_default = isDefault;
    BindEvents();
    return true;
}

void CIconButton::BindEvents()
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CIconButton::OnPaint, this);
    Bind(wxEVT_MOTION, &CIconButton::OnMouseMove, this);
    Bind(wxEVT_LEAVE_WINDOW, &CIconButton::OnMouseLeave, this);
    Bind(wxEVT_LEFT_DOWN, &CIconButton::OnLeftDown, this);
    // A double click is taken as a second press, so it counts as two clicks.
    Bind(wxEVT_LEFT_DCLICK, &CIconButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CIconButton::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CIconButton::OnCaptureLost, this);
    Bind(wxEVT_KEY_DOWN, &CIconButton::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &CIconButton::OnKeyUp, this);
    Bind(wxEVT_SET_FOCUS, &CIconButton::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &CIconButton::OnFocus, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, &CIconButton::OnSysColorChange, this);
    // The window losing activation ends the hover.
    if (wxWindow *top = wxGetTopLevelParent(this); top != nullptr && top != this) {
        m_topLevel = top;
        top->Bind(wxEVT_ACTIVATE, &CIconButton::OnActivate, this);
    }
}

void CIconButton::OnActivate(wxActivateEvent &event)
{
    event.Skip();
    if (!event.GetActive())
        EndHover();
}

void CIconButton::ReadSysColors()
{
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    m_hotBack = m_otherBack = m_focusBack = face;
    m_hotText = m_otherText = m_focusText = text;
}

void CIconButton::SetIconLoader(IconLoader loader)
{
    if (!loader)
        loader = [](int id, int size) { return LoadResourceIcon(id, size); };
    TheIconLoader() = std::move(loader);
}

void CIconButton::ReleaseIcons()
{
    m_icon = wxNullBitmap;
    m_disabledIcon = wxNullBitmap;
    m_iconWidth = m_iconHeight = 0;
}

int CIconButton::SetIconsById(int id, int /*id2*/)
{
    const IconLoader &loader = TheIconLoader();
    return SetIcons(loader ? loader(id, DefaultIconSize()) : wxIcon());
}

int CIconButton::SetIcons(const wxIcon &icon)
{
    ReleaseIcons();
    int result = 0;
    if (icon.IsOk()) {
        wxBitmap bitmap;
        bitmap.CopyFromIcon(icon);
        if (bitmap.IsOk() && bitmap.GetWidth() > 0 && bitmap.GetHeight() > 0) {
            m_icon = bitmap;
            m_iconWidth = bitmap.GetWidth();
            m_iconHeight = bitmap.GetHeight();
            wxImage image = bitmap.ConvertToImage();
            if (image.IsOk())
                m_disabledIcon = wxBitmap(MakeGreyImage(image));
        } else {
            result = 1;  // the icon's information cannot be read
        }
    }
    Refresh();
    return result;
}

void CIconButton::PostIconsById(int id)
{
    CallAfter([this, id] { SetIconsById(id, 0); });
}

wxImage CIconButton::MakeGreyImage(const wxImage &source)
{
    wxImage image = source.Copy();
    if (!image.IsOk())
        return image;
    const auto &table = GreyTable();
    const bool hasAlpha = image.HasAlpha();
    unsigned char *rgb = image.GetData();
    unsigned char *alpha = hasAlpha ? image.GetAlpha() : nullptr;
    const long count = static_cast<long>(image.GetWidth()) * image.GetHeight();
    for (long i = 0; i < count; ++i) {
        unsigned char *p = rgb + 3 * i;
        const int avg = (p[0] + p[1] + p[2]) / 3;
        const int a = alpha != nullptr ? alpha[i] : 255;
        if (a == 0 && avg == 0)
            continue;
        const int c = 255 - avg;
        const unsigned char grey = table[static_cast<std::size_t>(c == 0 ? 1 : c)];
        p[0] = p[1] = p[2] = grey;
    }
    return image;
}

int CIconButton::SetImageAlignment(int align, bool redraw)
{
    if (align < 0 || align > 3)
        return 4;
    m_imageAlign = static_cast<unsigned char>(align);
    if (redraw)
        Refresh();
    return 0;
}

int CIconButton::SetFrameVisible(bool visible, bool redraw)
{
    m_drawFrame = visible;
    if (redraw)
        Refresh();
    return 0;
}

void CIconButton::SetDefaultButton(bool isDefault)
{
    m_default = isDefault;
    Refresh();
}

wxSize CIconButton::DoGetBestSize() const
{
    wxClientDC dc(const_cast<CIconButton *>(this));
    dc.SetFont(GetFont());
    wxCoord tw = 0, th = 0;
    if (!GetLabel().empty())
        dc.GetMultiLineTextExtent(GetLabel(), &tw, &th);
    int w = tw + 2 * m_marginX + 8, h = th + 2 * m_marginY + 4;
    if (m_iconWidth > 0) {
        if (m_imageAlign == 1) {
            w = std::max(w, m_iconWidth + 2 * m_marginX);
            h += m_iconHeight;
        } else {
            w += m_iconWidth + m_marginX;
            h = std::max(h, m_iconHeight + 2 * m_marginY);
        }
    }
    return wxSize(w, h);
}

void CIconButton::OnPaint(wxPaintEvent &)
{
    wxAutoBufferedPaintDC dc(this);
    DrawItem(dc);
}

void CIconButton::DrawItem(wxDC &dc)
{
    m_pressed = (m_mouseDown && m_mouseInside) || m_keyDown;
    m_focused = HasFocus();
    m_disabled = !IsEnabled();
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetFont(GetFont());

    const wxRect item(wxPoint(0, 0), GetClientSize());
    PaintBackground(dc, item);
    PaintFrame(dc, item);

    const wxString caption = GetLabel();
    wxRect captionRect = item;
    if (m_icon.IsOk())
        PaintIcon(dc, !caption.empty(), item, captionRect, m_pressed, m_disabled);
    m_lastCaptionRect = captionRect;
    if (!caption.empty())
        PaintCaption(dc, caption, item, captionRect, m_pressed, m_disabled);
}

void CIconButton::PaintBackground(wxDC &dc, const wxRect &rect)
{
    const wxColour &back = (m_hovering || m_pressed) ? m_hotBack : m_focused ? m_focusBack : m_otherBack;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(back));
    dc.DrawRectangle(rect);
}

void CIconButton::PaintFrame(wxDC &dc, const wxRect &rect)
{
    if (!m_flat || !m_drawFrame)
        return;
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    if (m_pressed) {
        Draw3dRect(dc, rect, shadow, highlight);  // sunken
    } else if (m_hovering) {
        Draw3dRect(dc, rect, highlight, shadow);  // raised
    }
}

void CIconButton::PaintIcon(wxDC &dc, bool hasCaption, const wxRect &item, wxRect &caption, bool pressed, bool disabled)
{
    wxRect icon(0, 0, m_iconWidth, m_iconHeight);
    const int centreX = item.x + (item.width - m_iconWidth) / 2;
    const int centreY = item.y + (item.height - m_iconHeight) / 2;
    switch (m_imageAlign) {
    case 1:  // above the caption
        icon.x = centreX;
        if (hasCaption) {
            icon.y = item.y + m_marginY;
            caption.y += m_iconHeight;
            caption.height -= m_iconHeight;
        } else {
            icon.y = centreY;
        }
        break;
    case 2:  // right of the caption
        if (hasCaption) {
            icon.x = item.GetRight() + 1 - m_marginX - m_iconWidth;
            caption.width -= m_marginX + m_iconWidth;
        } else {
            icon.x = centreX;
        }
        icon.y = hasCaption ? centreY : item.y + m_marginY;
        break;
    case 3:  // top-left corner
        icon.x = item.x + m_marginX;
        icon.y = item.y + m_marginY;
        break;
    default:  // left of the caption
        if (hasCaption) {
            icon.x = item.x + m_marginX;
            caption.x += m_marginX + m_iconWidth;
            caption.width -= m_marginX + m_iconWidth;
        } else {
            icon.x = centreX;
        }
        icon.y = centreY;
        break;
    }
    if (pressed)
        icon.Offset(m_pressOffsetX, m_pressOffsetY);
    m_lastIconRect = icon;
    if (disabled) {
        if (m_disabledIcon.IsOk()) {
            dc.DrawBitmap(m_disabledIcon, icon.x, icon.y, true);
        } else {
            dc.DrawBitmap(m_icon.ConvertToDisabled(), icon.x, icon.y, true);
        }
    } else {
        dc.DrawBitmap(m_icon, icon.x, icon.y, true);
    }
}

void CIconButton::PaintCaption(wxDC &dc, const wxString &caption, const wxRect & /*item*/, wxRect &rect, bool pressed,
                               bool disabled)
{
    if (pressed)
        rect.Offset(m_pressOffsetX, m_pressOffsetY);
    wxCoord tw = 0, th = 0;
    dc.GetMultiLineTextExtent(caption, &tw, &th);
    wxRect text(rect.x + (rect.width - tw) / 2, rect.y + (rect.height - th) / 2, tw, th);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    if (disabled) {
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
        wxRect emboss = text;
        emboss.Offset(1, 1);
        dc.DrawLabel(caption, emboss, wxALIGN_CENTRE_HORIZONTAL | wxALIGN_TOP);
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    } else {
        dc.SetTextForeground((m_hovering || m_pressed) ? m_hotText : m_focused ? m_focusText : m_otherText);
    }
    dc.DrawLabel(caption, text, wxALIGN_CENTRE_HORIZONTAL | wxALIGN_TOP);
}

void CIconButton::OnMouseMove(wxMouseEvent &event)
{
    event.Skip();
    if (!m_flat || !IsEnabled())
        return;
    // A drag that started elsewhere does not light the button up.
    if (event.LeftIsDown() && !m_hovering && !m_mouseDown)
        return;
    const bool inside = GetClientRect().Contains(event.GetPosition());
    m_mouseInside = inside;
    if (inside && !m_hovering) {
        m_hovering = true;
        Refresh();
    } else if (!inside && !m_mouseDown) {
        EndHover();
    } else if (m_mouseDown) {
        Refresh();  // pressed look follows the pointer while the button is held
    }
}

void CIconButton::OnMouseLeave(wxMouseEvent &event)
{
    event.Skip();
    if (!m_mouseDown)
        EndHover();
}

void CIconButton::EndHover()
{
    if (!m_hovering)
        return;
    m_hovering = false;
    Refresh();
}

void CIconButton::OnSysColorChange(wxSysColourChangedEvent &event)
{
    event.Skip();
    ReadSysColors();
    Refresh();
}

void CIconButton::OnLeftDown(wxMouseEvent &event)
{
    if (!IsEnabled())
        return;
    if (AcceptsFocus())
        SetFocus();
    m_mouseDown = true;
    m_mouseInside = GetClientRect().Contains(event.GetPosition());
    if (!HasCapture())
        CaptureMouse();
    Refresh();
    event.Skip(false);
}

void CIconButton::OnLeftUp(wxMouseEvent &event)
{
    if (!m_mouseDown)
        return;
    m_mouseDown = false;
    if (HasCapture())
        ReleaseMouse();
    Refresh();
    if (GetClientRect().Contains(event.GetPosition())) {
        Click();
    } else {
        EndHover();
    }
}

void CIconButton::OnCaptureLost(wxMouseCaptureLostEvent &)
{
    m_mouseDown = false;
    EndHover();
    Refresh();
}

void CIconButton::OnKeyDown(wxKeyEvent &event)
{
    const int code = event.GetKeyCode();
    if (code == WXK_SPACE && !event.HasAnyModifiers()) {
        m_keyDown = true;
        Refresh();
        return;
    }
    if ((code == WXK_RETURN || code == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers()) {
        Click();
        return;
    }
    if (code == WXK_TAB) {
        Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
        return;
    }
    event.Skip();
}

void CIconButton::OnKeyUp(wxKeyEvent &event)
{
    if (event.GetKeyCode() == WXK_SPACE && m_keyDown) {
        m_keyDown = false;
        Refresh();
        Click();
        return;
    }
    event.Skip();
}

void CIconButton::OnFocus(wxFocusEvent &event)
{
    event.Skip();
    if (event.GetEventType() == wxEVT_KILL_FOCUS) {
        m_keyDown = false;
        EndHover();
    }
    Refresh();
}

void CIconButton::Click()
{
    if (!IsEnabled())
        return;
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    ProcessWindowEvent(click);
}

bool CIconButton::Enable(bool enable)
{
    if (!enable && IsEnabled()) {
        // The focus goes on to the next control that takes it, or the parent.
        if (HasFocus()) {
            wxWindow *parent = GetParent();
            if (!Navigate(wxNavigationKeyEvent::IsForward) && parent != nullptr)
                parent->SetFocus();
        }
        m_mouseDown = m_keyDown = false;
        if (HasCapture())
            ReleaseMouse();
        m_hovering = false;
    }
    const bool changed = wxControl::Enable(enable);
    Refresh();
    return changed;
}

// ---------------------------------------------------------------------------
// CThemedButton

CThemedButton::CThemedButton() { m_drawFrame = false; }

CThemedButton::CThemedButton(wxWindow *parent, wxWindowID id, const wxString &label, const wxPoint &pos,
                             const wxSize &size, long style)
    : CIconButton(parent, id, label, pos, size, style)
{
    m_drawFrame = false;
}

void CThemedButton::SetThemeLoader(CUxThemeLoader *loader)
{
    m_themeLoader = loader;
    if (loader == nullptr || !loader->IsThemed())
        m_drawFrame = true;
    Refresh();
}

void CThemedButton::PaintBackground(wxDC &dc, const wxRect &rect)
{
    if (Themed()) {
        if (CUxThemeLoader::Theme theme = m_themeLoader->Open(this, L"BUTTON")) {
            int state = kStateNormal;
            if (m_default)
                state = kStateDefaulted;
            if (m_hovering)
                state = kStateHot;
            if (m_pressed)
                state = kStatePressed;
            if (m_disabled)
                state = kStateDisabled;
            m_themeLoader->DrawBackground(theme, this, dc, kPartPushButton, state, rect, nullptr);
            m_themeLoader->Close(theme);
            return;
        }
    }
    CIconButton::PaintBackground(dc, rect);
}

void CThemedButton::PaintFrame(wxDC &dc, const wxRect &rect)
{
    if (Themed())
        return;
    CIconButton::PaintFrame(dc, rect);
}

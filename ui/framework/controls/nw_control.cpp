/*
 * Carries the shared behaviour of windowless controls: user input changes the value or a state
 * field, and the site is then told what to repaint, format or report. Presses open an edit,
 * SetValue stores the number and has the site format its text, and the release closes the edit, so
 * the host sees begin, changes, end in that order. Changes of size, position or visibility also
 * pass through UpdateToolRect, which keeps the tooltip area in step with the rectangle. The
 * drawing helpers read the look and the state fields and lean on one process-wide set of fonts and
 * pens, counted by living controls.
 */
#include "ui/framework/controls/nw_control.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/text/colour.h"
#include "foundation/text/string_helpers.h"
#include "platform/system/clock.h"
#include "platform/ui/gdi.h"
#include "platform/ui/system_info.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/ctrl_mouse_tip.h"
#include "ui/framework/controls/our_tooltip.h"

namespace {

constexpr BYTE kAntialiasedQuality = 4;

// Fonts and pens shared by every control of the process, made with the first control and
// deleted with the last.
struct SharedDrawing {
    int instances = 0;
    HFONT small = nullptr;
    HFONT normal = nullptr;
    HFONT large = nullptr;
    HFONT bold = nullptr;
    HPEN red1 = nullptr;
    HPEN red2 = nullptr;
};
// The count is a plain int with no lock, so controls may be made and destroyed on one thread only.
SharedDrawing g_shared;

// Rounds to nearest by adding half the divisor before dividing: 8 * 96 / 80 is 9.6, and (768 + 40)
// / 80 gives 10. This holds for a product of zero or more and a positive c. The product is formed
// in 64 bits so that it can't overflow an int.
int roundedMulDiv(int a, int b, int c) {
    const long long p = static_cast<long long>(a) * b;
    return static_cast<int>((p + c / 2) / c);
}

// A positive lfHeight asks GDI for a cell height, not a character height. The face name is read
// from the app when the font is made, so a later change of face has no effect on the shared fonts
// until the last control is gone and a new first one is made.
HFONT makeSharedFont(int height, LONG weight) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = kAntialiasedQuality;
    if (CBaseApp* app = GetBaseApp()) {
        const CString& face = app->GetFaceName();
        // lfFaceName holds 32 characters with its terminator, so at most 31 are copied.
        const int n = std::min(face.GetLength(), 31);
        std::copy(face.GetString(), face.GetString() + n, lf.lfFaceName);
        lf.lfFaceName[n] = 0;
    }
    return ::CreateFontIndirectW(&lf);
}

// Heights scale with the screen's vertical DPI, and 96 stands in when no DC or no positive value
// is to be had. At 96 DPI the small font gets height 10, the normal one 11, the large and bold
// ones 13.
void createSharedDrawing() {
    int dpi = 96;
    if (HDC screen = ::CreateCompatibleDC(nullptr)) {
        if (int d = ::GetDeviceCaps(screen, LOGPIXELSY); d > 0) dpi = d;
        ::DeleteDC(screen);
    }
    g_shared.small = makeSharedFont(roundedMulDiv(8, dpi, 80), FW_NORMAL);
    g_shared.normal = makeSharedFont(roundedMulDiv(8, dpi, 72), FW_NORMAL);
    g_shared.large = makeSharedFont(roundedMulDiv(10, dpi, 72), FW_NORMAL);
    g_shared.bold = makeSharedFont(roundedMulDiv(10, dpi, 72), FW_BOLD);
    g_shared.red1 = ::CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    g_shared.red2 = ::CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
}

void deleteSharedDrawing() {
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(g_shared.small), static_cast<HGDIOBJ>(g_shared.normal),
                      static_cast<HGDIOBJ>(g_shared.large), static_cast<HGDIOBJ>(g_shared.bold),
                      static_cast<HGDIOBJ>(g_shared.red1), static_cast<HGDIOBJ>(g_shared.red2)}) {
        if (o) ::DeleteObject(o);
    }
    // Clearing the handles makes the font getters answer null instead of a deleted font, until a
    // next first control fills them again.
    g_shared = SharedDrawing{};
}

}  // namespace

NWCTRLLOOK DefaultNWLook() {
    NWCTRLLOOK look{};
    look.crBack = look.crBackChecked = look.crBackDisabled = ::GetSysColor(COLOR_BTNFACE);
    look.crText = look.crTextChecked = ::GetSysColor(COLOR_BTNTEXT);
    look.crTextDisabled = ::GetSysColor(COLOR_GRAYTEXT);
    look.crFrame = ::GetSysColor(COLOR_BTNHIGHLIGHT);
    // Sets the 2-bit fields at bits 4, 8 and 12 to 1: hot tracking, value tip and interactive. The
    // other style fields are off.
    look.style = 0x1110;
    look.nAlign = 0;
    look.nMargin = 0;
    look.nAbbrevLength = 8;
    look.nLongName = 12;
    // SetLook never changes the stored mask, so a look read by GetLook still has every bit set
    // and, passed on to another control, replaces its whole look.
    look.dwMask = NWLM_ALL;
    return look;
}

// These handles belong to the shared set; callers must not delete them.
HFONT CNWControl::SmallFont() { return g_shared.small; }
HFONT CNWControl::NormalFont() { return g_shared.normal; }
HFONT CNWControl::LargeFont() { return g_shared.large; }
HFONT CNWControl::BoldFont() { return g_shared.bold; }
int CNWControl::InstanceCount() { return g_shared.instances; }

// The site must exist, as it hands out the id here. The first control makes the shared fonts and
// pens before any drawing can ask for them.
CNWControl::CNWControl(CNWControlSite* site)
    : m_pSite(site), m_nId(site->TakeNextControlId()), m_look(DefaultNWLook()), m_strSeparator(u" = ") {
    if (g_shared.instances++ == 0) createSharedDrawing();
}

CNWControl::~CNWControl() {
    if (m_hOwnFont) ::DeleteObject(m_hOwnFont);
    if (--g_shared.instances == 0) deleteSharedDrawing();
}

// Stored 0, 1, 2 and 3 read as 0, 1, -2 and -1. A field set to 2 therefore doesn't compare equal
// to 2 afterwards, which is why callers test against 0.
int CNWControl::GetField(int bit) const {
    const int raw = static_cast<int>((m_dwState >> bit) & 3);
    return raw >= 2 ? raw - 4 : raw;
}

void CNWControl::SetField(int bit, int value) {
    m_dwState = (m_dwState & ~(3u << bit)) | ((static_cast<DWORD>(value) & 3u) << bit);
}

// Compares the values as read back, not the argument, because only two bits survive: storing 3
// over -1 is no change and causes no repaint.
void CNWControl::SetFieldAndInvalidate(int bit, int value) {
    const int before = GetField(bit);
    SetField(bit, value);
    if (GetField(bit) != before) m_pSite->InvalidateControl(this);
}

// The mark is sticky: an unchanged state never clears it here.
void CNWControl::MarkGeometryChange(bool changed) {
    if (changed || GetField(kNWStateRedraw) != 0) SetField(kNWStateRedraw, 1);
}

void CNWControl::SetFocusState(int state, BOOL redraw) {
    const int before = GetField(kNWStateFocus);
    SetField(kNWStateFocus, state);
    MarkGeometryChange(GetField(kNWStateFocus) != before);
    if (redraw) m_pSite->InvalidateControl(this);
    if (GetField(kNWStateRedraw) != 0 && state != 0) m_pSite->ShowControlStatus(this);
}

void CNWControl::Update() { m_pSite->UpdateControl(this); }

void CNWControl::SetSize(const SIZE* size, BOOL redraw) {
    const bool changed = size->cx != m_rect.right - m_rect.left || size->cy != m_rect.bottom - m_rect.top;
    // The redraw field starts set in the state word, so a first SetSize goes through even when the
    // size equals the empty initial rectangle.
    if (!changed && GetField(kNWStateRedraw) == 0) return;
    SetField(kNWStateRedraw, 1);
    if (redraw) m_pSite->InvalidateControl(this);  // the old area
    m_rect.right = m_rect.left + size->cx;
    m_rect.bottom = m_rect.top + size->cy;
    if (redraw) m_pSite->InvalidateControl(this);
    UpdateToolRect();
    // Runs last, so an override finds both m_rect and the tooltip area up to date.
    OnRectChanged();
}

void CNWControl::GetSize(SIZE* size) {
    size->cx = m_rect.right - m_rect.left;
    size->cy = m_rect.bottom - m_rect.top;
}

// The size is kept and the rectangle moved as a whole. With redraw, the site is told both before
// and after the move, so the place left behind is repainted too.
void CNWControl::SetPosition(const POINT* point, BOOL redraw) {
    if (point->x == m_rect.left && point->y == m_rect.top) return;
    SetField(kNWStateRedraw, 1);
    if (redraw) m_pSite->InvalidateControl(this);
    const int w = m_rect.right - m_rect.left;
    const int h = m_rect.bottom - m_rect.top;
    m_rect = RECT{point->x, point->y, point->x + w, point->y + h};
    if (redraw) m_pSite->InvalidateControl(this);
    UpdateToolRect();
    OnRectChanged();
}

void CNWControl::SetVisible(int visible) {
    const int before = GetField(kNWStateVisible);
    SetField(kNWStateVisible, visible);
    if (GetField(kNWStateVisible) == before) return;
    m_pSite->InvalidateControl(this);
    // The rectangle itself stays as it was; only the tooltip area is emptied for a hidden control
    // and restored for a visible one.
    UpdateToolRect();
}

void CNWControl::EnableInput(int enable) { SetFieldAndInvalidate(kNWStateInput, enable); }

DWORD CNWControl::GetTimeSinceChange() {
    const std::uint32_t now = GetTickCount();
    return now >= m_dwChangeTime ? now - m_dwChangeTime : m_dwChangeTime - now;
}

// The mark changes only when this is called, so it has to be called again after 300 ms for the
// mark to go out.
void CNWControl::UpdateRecentChange() { SetFieldAndInvalidate(kNWStateRecent, GetTimeSinceChange() < 300 ? 1 : 0); }

void CNWControl::SetLook(const NWCTRLLOOK* look) {
    const DWORD m = look->dwMask;
    if (m & NWLM_BACK) m_look.crBack = look->crBack;
    if (m & NWLM_BACKCHECKED) m_look.crBackChecked = look->crBackChecked;
    if (m & NWLM_BACKDISABLED) m_look.crBackDisabled = look->crBackDisabled;
    if (m & NWLM_TEXT) m_look.crText = look->crText;
    if (m & NWLM_TEXTCHECKED) m_look.crTextChecked = look->crTextChecked;
    if (m & NWLM_TEXTDISABLED) m_look.crTextDisabled = look->crTextDisabled;
    if (m & NWLM_FRAME) m_look.crFrame = look->crFrame;
    // Each style field travels with its own mask bit.
    struct StyleMask {
        int bit;
        DWORD mask;
    };
    for (const StyleMask& s : {StyleMask{kNWStyleShowName, NWLM_SHOWNAME}, StyleMask{kNWStyleShowValue, NWLM_SHOWVALUE},
                               StyleMask{kNWStyleHotTrack, NWLM_HOTTRACK}, StyleMask{kNWStyleFocusFrame, NWLM_FOCUSFRAME},
                               StyleMask{kNWStyleValueTip, NWLM_VALUETIP}, StyleMask{kNWStyleBold, NWLM_BOLD},
                               StyleMask{kNWStyleInteractive, NWLM_INTERACTIVE},
                               StyleMask{kNWStyleTransparent, NWLM_TRANSPARENT}, StyleMask{kNWStyleOwnFont, NWLM_OWNFONT}}) {
        // Clears the two bits of this field and takes them from the new look, leaving its
        // neighbours alone. For the field at bit 10 the bits are 0xC00.
        if (m & s.mask) m_look.style = (m_look.style & ~(3u << s.bit)) | (look->style & (3u << s.bit));
    }
    if (m & NWLM_ALIGN) m_look.nAlign = look->nAlign;
    if (m & NWLM_MARGIN) m_look.nMargin = look->nMargin;
    if (m & NWLM_ABBREV) {
        const bool changed = m_look.nAbbrevLength != look->nAbbrevLength || m_look.nLongName != look->nLongName;
        m_look.nAbbrevLength = look->nAbbrevLength;
        m_look.nLongName = look->nLongName;
        if (changed) RebuildDisplayName();
    }
    m_pSite->InvalidateControl(this);
}

void CNWControl::GetLook(NWCTRLLOOK* look) {
    if (look) *look = m_look;
}

// Right and bottom edges are outside: a control from 10 to 20 is hit at 10 through 19, so two
// controls that touch never both claim a point.
BOOL CNWControl::HitTest(const POINT* point) {
    return IsVisible() && point->x >= m_rect.left && point->x < m_rect.right && point->y >= m_rect.top &&
           point->y < m_rect.bottom;
}

void CNWControl::OnLButtonDown(UINT, POINT* point) {
    m_ptAnchor = m_ptLast = *point;
    SetField(kNWStateDrag, 1);
    BeginUserEdit();
    // GetValue is virtual. The base answers the stored value, so nothing changes; a kind that
    // answers another value has it stored and reported here. The edit is already open, so SetValue
    // adds no second begin and end.
    if (LookHas(kNWStyleInteractive)) SetValue(GetValue(), TRUE);
}

void CNWControl::OnLButtonUp(UINT, POINT*) {
    // The edit closes before the drag field is cleared, so the site still sees the drag state
    // during its end notification.
    EndUserEdit();
    SetField(kNWStateDrag, 0);
}

// Unlike a left press, this opens no edit and leaves m_ptLast alone.
void CNWControl::BeginTrack(UINT, POINT* point) {
    m_ptAnchor = *point;
    SetField(kNWStateDrag, 1);
}

void CNWControl::OnRButtonDown(UINT, POINT* point) {
    m_ptAnchor = *point;
    SetField(kNWStateDrag, 1);
}

void CNWControl::OnRButtonUp(UINT, POINT*) { SetField(kNWStateDrag, 0); }

// The edit opened here stays open until OnLButtonUp closes it.
void CNWControl::OnLButtonDblClk(UINT, POINT* point) {
    m_ptAnchor = m_ptLast = *point;
    SetField(kNWStateDrag, 1);
    BeginUserEdit();
    if (LookHas(kNWStyleInteractive)) SetValue(m_dDefault, TRUE);
}

void CNWControl::OnMouseMove(UINT, POINT* point) { m_ptLast = *point; }

// TRUE means the command was known and input is on, even if the value was already at its limit.
// Each step is held at the end it moves towards: with range 0 to 1 and divisor 127, a step up from
// 0.995 would reach about 1.003 and is cut to 1.
BOOL CNWControl::StepValue(int command) {
    if (!IsInputEnabled()) return FALSE;
    double v = m_dValue;
    switch (command) {
        case kNWCmdMinimum: v = m_dMin; break;
        case kNWCmdMaximum: v = m_dMax; break;
        case kNWCmdStepDown: v = std::max(m_dMin, m_dValue - GetSmallStep()); break;
        case kNWCmdStepUp: v = std::min(m_dMax, m_dValue + GetSmallStep()); break;
        case kNWCmdLargeStepDown: v = std::max(m_dMin, m_dValue - GetLargeStep()); break;
        case kNWCmdLargeStepUp: v = std::min(m_dMax, m_dValue + GetLargeStep()); break;
        default: return FALSE;
    }
    SetValue(v, TRUE);
    return TRUE;
}

void CNWControl::OnMouseEnter() {
    if (LookHas(kNWStyleHotTrack)) SetFieldAndInvalidate(kNWStateHot, 1);
}

void CNWControl::OnMouseLeave() {
    if (LookHas(kNWStyleHotTrack)) SetFieldAndInvalidate(kNWStateHot, 0);
}

// The result is inverted from what one might expect: TRUE means input is off and no edit was
// opened, FALSE means it was. Edits nest, and only the outermost one tells the site.
BOOL CNWControl::BeginUserEdit() {
    if (!IsInputEnabled()) return TRUE;
    if (m_nEditDepth++ == 0) m_pSite->OnBeginControlEdit(this);
    return FALSE;
}

// Must pair with BeginUserEdit, under the same input state, since neither touches the depth while
// input is off.
BOOL CNWControl::EndUserEdit() {
    if (!IsInputEnabled()) return TRUE;
    if (--m_nEditDepth == 0) {
        m_pSite->OnEndControlEdit(this);
        m_pSite->ShowControlStatus(this);
    }
    return FALSE;
}

void CNWControl::SetName(const CString& name) {
    if (name == m_strName) return;
    m_strName = name;
    // The full name goes in first, so an override of RebuildDisplayName that does nothing leaves
    // it as the display name.
    m_strDisplayName = name;
    RebuildDisplayName();
    if (IsVisible()) {
        m_pSite->InvalidateControl(this);
        if (GetField(kNWStateFocus) != 0) m_pSite->ShowControlStatus(this);
    }
}

void CNWControl::GetToolTipText(CString* text) {
    if (!text) return;
    CString tip;
    GetTipText(&tip);
    const int index = m_pSite->GetIndex();
    // The site's index is shown counted from 1: tip "Gain = 3" at index 0 becomes "Gain = 3@1". An
    // index of -1 adds nothing.
    if (index != -1) text->Format(u"%s@%d", tip.GetString(), index + 1);
    else *text = tip;
}

// With notify, the call counts as a user change and is dropped while input is off; without it, the
// value is set silently in either state. The value is not held to the range. As m_dValue starts at
// -1, a first value of 0 already counts as a change.
void CNWControl::SetValue(double value, BOOL notify) {
    if (notify && !IsInputEnabled()) return;
    // A notified change outside a gesture gets its own begin and end, even when the value turns
    // out equal. Inside a gesture the open edit covers it.
    const bool bracket = notify && m_nEditDepth == 0;
    if (bracket) BeginUserEdit();
    if (value != m_dValue) {
        m_dwChangeTime = GetTickCount();
        m_dValue = value;
        // The site is called with the new value stored but the old text still in place. Formatting
        // follows, so a value the site sets again from this call is the one formatted.
        if (notify) m_pSite->OnControlValueChanged(this);
        m_pSite->FormatControlValue(this, &m_strValueText);
        if (IsVisible()) m_pSite->InvalidateControl(this);
    } else if (m_strValueText.IsEmpty()) {
        // An equal value keeps its text; only a missing text is made here.
        m_pSite->FormatControlValue(this, &m_strValueText);
    }
    if (bracket) EndUserEdit();
}

double CNWControl::GetDefaultValue() { return GetField(kNWStateAltRange) != 0 ? m_dAltDefault : m_dDefault; }

void CNWControl::SetDefaultValue(double value) {
    if (GetField(kNWStateAltRange) != 0) m_dAltDefault = value;
    else m_dDefault = value;
}

// The current value is not moved into the new range, and nothing is repainted. Steps are derived
// from these limits, so minimum should not exceed maximum.
void CNWControl::SetRange(double minimum, double maximum) {
    m_dMin = minimum;
    m_dMax = maximum;
}

void CNWControl::SetUserWords(int cx, int cy) {
    m_nIndicatorWidth = cx;
    m_nIndicatorHeight = cy;
}

// Does nothing until the host window and its tooltip exist. Earlier moves are not queued, so it
// must be called again once they do.
void CNWControl::UpdateToolRect() {
    if (!m_pSite->GetLiveHostWindow()) return;
    COurToolTipCtrl* tip = m_pSite->GetToolTipObject();
    if (!tip || !tip->GetSafeHwnd()) return;
    const RECT empty{0, 0, 0, 0};
    tip->SetToolRect(m_pSite->GetWnd(), m_nId, IsVisible() ? &m_rect : &empty);
}

// Uses the full name, not the abbreviated one, and puts the separator in only when both name and
// value text are present.
void CNWControl::GetTipText(CString* text) {
    if (!text) return;
    *text = m_strName;
    if (!m_strValueText.IsEmpty()) {
        if (!m_strName.IsEmpty()) *text += m_strSeparator;
        *text += m_strValueText;
    }
}

void CNWControl::SetIndicatorColor(COLORREF colour) {
    if (colour == m_crIndicator) return;
    m_crIndicator = colour;
    m_pSite->InvalidateControl(this);
}

void CNWControl::RebuildDisplayName() {
    CBaseApp* app = GetBaseApp();
    if (app && app->IsJapaneseUI()) {
        m_strDisplayName = m_strName;
        return;
    }
    // Held to 255 so that the terminator written at buffer[length] stays inside the 256
    // characters. A negative setting counts as 0 and gives an empty name.
    const int length = std::clamp(m_look.nAbbrevLength, 0, 255);
    WCHAR buffer[256] = {};
    AbbreviateName(m_strName.GetString(), m_strName.GetLength(), buffer, length, 0);
    buffer[length] = 0;
    m_strDisplayName = buffer;
}

void CNWControl::DrawFrame(CDC* dc) { dc->Draw3dRect(&m_rect, m_look.crFrame, m_look.crFrame); }

// The box sits one pixel inside the edge it hangs from. In a control from 10 to 50, width 5 spans
// 11 to 16, and width -5 spans 44 to 49.
void CNWControl::DrawIndicator(CDC* dc) {
    RECT box;
    if (m_nIndicatorWidth >= 0) {
        box.left = m_rect.left + 1;
        box.right = box.left + m_nIndicatorWidth;
    } else {
        box.right = m_rect.right - 1;
        box.left = box.right + m_nIndicatorWidth;
    }
    if (m_nIndicatorHeight >= 0) {
        box.top = m_rect.top + 1;
        box.bottom = box.top + m_nIndicatorHeight;
    } else {
        box.bottom = m_rect.bottom - 1;
        box.top = box.bottom + m_nIndicatorHeight;
    }
    dc->FillSolidRect(&box, m_crIndicator);
    const COLORREF edge = DarkenColor(m_crIndicator, 0.2);
    dc->Draw3dRect(&box, edge, edge);
}

// Text and place are set before the tip is shown, so it doesn't appear with its old content.
void CNWControl::ShowValueTip(POINT point) {
    UpdateValueTip(&point);
    if (CCtrlMouseTip* tip = m_pSite->GetMouseTip()) tip->Show(TRUE);
}

// A point is in client coordinates and is converted for the tip. Null refreshes the text and
// leaves the tip where it is.
void CNWControl::UpdateValueTip(const POINT* point) {
    CCtrlMouseTip* tip = m_pSite->GetMouseTip();
    if (!tip || !tip->GetSafeHwnd()) return;
    CString text;
    GetTipText(&text);
    POINT at{};
    if (point) {
        at = *point;
        m_pSite->ClientToScreen(&at);
    } else {
        RECT r;
        tip->GetWindowRect(&r);
        at = POINT{r.left, r.top};
    }
    tip->SetTextAt(at.x, at.y, text);
    tip->Invalidate(TRUE);
}

void CNWControl::HideValueTip() {
    if (CCtrlMouseTip* tip = m_pSite->GetMouseTip()) tip->Show(FALSE);
}

namespace {
// GDI's LineTo leaves out its end point, so each corner is drawn by the line that starts there.
// Right and bottom are exclusive, hence the extra 1: a rectangle from 0 to 20 with inset 1 has its
// corners at 1 and 18.
void outlineAt(CDC* dc, const RECT& r, int inset) {
    const int l = r.left + inset, t = r.top + inset, rr = r.right - 1 - inset, b = r.bottom - 1 - inset;
    dc->MoveTo(l, t);
    dc->LineTo(rr, t);
    dc->LineTo(rr, b);
    dc->LineTo(l, b);
    dc->LineTo(l, t);
}
}  // namespace

void CNWControl::DrawOutline(CDC* dc) {
    HGDIOBJ old = dc->SelectObject(g_shared.red1);
    outlineAt(dc, m_rect, 1);
    dc->SelectObject(old);
}

void CNWControl::DrawThickOutline(CDC* dc) {
    // Two pixels wide: the rings one and two pixels inside the rectangle.
    HGDIOBJ old = dc->SelectObject(g_shared.red1);
    outlineAt(dc, m_rect, 1);
    outlineAt(dc, m_rect, 2);
    dc->SelectObject(old);
}

// Null drops the own font, and TextFont falls back to a shared one. A new font shows only while
// the own-font style is on, and no repaint is asked for here.
void CNWControl::SetFont(const LOGFONTW* font) {
    if (m_hOwnFont) ::DeleteObject(m_hOwnFont);
    m_hOwnFont = font ? ::CreateFontIndirectW(font) : nullptr;
}

int CNWControl::GetMenuState(POINT* where) {
    const int state = GetField(kNWStateMenuOpen);
    if (state != 0 && where) *where = m_ptAnchor;
    return state;
}

// The order matters where the parts overlap: the hot edge and focus frame both run along the edge
// of m_rect, so the frame covers the raised edge. The thick setting has no effect unless the
// outline is on.
void CNWControl::DrawDecorations(CDC* dc) {
    DrawHotEdge(dc);
    if (GetField(kNWStateIndicator) != 0) DrawIndicator(dc);
    DrawFocusFrameIfFocused(dc);
    if (GetField(kNWStateOutline) != 0) {
        if (GetField(kNWStateThickOutline) != 0) DrawThickOutline(dc);
        else DrawOutline(dc);
    }
}

HFONT CNWControl::TextFont() const {
    if (LookHas(kNWStyleOwnFont) && m_hOwnFont) return m_hOwnFont;
    return LookHas(kNWStyleBold) ? g_shared.bold : g_shared.normal;
}

COLORREF CNWControl::TextColour() { return IsInputEnabled() ? m_look.crText : m_look.crTextDisabled; }

// The area is a copy, so the margin doesn't reach the caller. Centred text ignores the margin, and
// an nAlign other than 1 or 2 is drawn left.
void CNWControl::DrawLookText(CDC* dc, const CString& text, RECT area) {
    UINT align = DT_LEFT;
    if (m_look.nAlign == 1) {
        align = DT_CENTER;
    } else if (m_look.nAlign == 2) {
        align = DT_RIGHT;
        area.right -= m_look.nMargin;
    } else {
        area.left += m_look.nMargin;
    }
    dc->DrawText(text, &area, align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
}

void CNWControl::FillSolid(CDC* dc, const RECT& r, COLORREF colour) {
    const COLORREF old = dc->SetBkColor(colour);
    dc->ExtTextOut(0, 0, ETO_OPAQUE, &r, CString());
    dc->SetBkColor(old);
}

// Putting the old font back also matters for SetFont, as a font still selected into a DC can't be
// deleted.
void CNWControl::DrawTextIn(CDC* dc, const CString& text, const RECT& area, HFONT font, COLORREF colour) {
    HGDIOBJ oldFont = dc->SelectObject(font);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const COLORREF oldColour = dc->SetTextColor(colour);
    DrawLookText(dc, text, area);
    dc->SetTextColor(oldColour);
    dc->SetBkMode(oldMode);
    dc->SelectObject(oldFont);
}

void CNWControl::DrawHotEdge(CDC* dc) {
    // Both tests are needed: if hot tracking is turned off while the mouse is over the control,
    // OnMouseLeave no longer clears the hot field.
    if (GetField(kNWStateHot) != 0 && LookHas(kNWStyleHotTrack))
        dc->Draw3dRect(&m_rect, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
}

void CNWControl::DrawFocusFrameIfFocused(CDC* dc) {
    if (GetField(kNWStateFocus) != 0 && LookHas(kNWStyleFocusFrame)) DrawFrame(dc);
}

/*
 * Holds the toggle steps shared by the button kinds and the drawing of three looks. A press,
 * release or keyboard command flips the control's value through SetCheck and then reports the
 * click to the site. Drawing stores no visual state: each look picks its bitmap, frame or colours
 * from the current value and the enabled state, the bitmap looks also from dragging. CNWMultiBtn
 * depends on ComputeFrames having run for its bitmap, which SetBitmap sees to.
 */
#include "ui/framework/controls/nw_buttons.h"

#include <algorithm>

#include "foundation/ui/drawing.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "ui/framework/controls/nw_bitmap_draw.h"

namespace nwtoggle {

// With notify set, a control without the interactive style keeps its value; without notify the
// value is set whatever the style.
void SetCheck(CNWControl* control, BOOL check, BOOL notify) {
    if (notify && !control->LookHas(kNWStyleInteractive)) return;
    control->SetValue(check ? 1.0 : 0.0, notify);
}

// Pairs with BeforeButtonUp: for a given toggleOnRelease just one of the two flips the value, so a
// full click flips it once. Both invalidate in either case, because the pressed look can change
// even when the value does not.
void BeforeButtonDown(CNWControl* control, BOOL toggleOnRelease, UINT flags) {
    if (!toggleOnRelease && control->IsInputEnabled()) {
        SetCheck(control, control->GetValue() < 0.5, TRUE);
        control->GetSite()->OnControlClicked(control, flags);
    }
    control->GetSite()->InvalidateControl(control);
}

void BeforeButtonUp(CNWControl* control, BOOL toggleOnRelease, UINT flags, const POINT* point) {
    if (toggleOnRelease && control->IsInputEnabled()) {
        SetCheck(control, control->GetValue() < 0.5, TRUE);
        const RECT& r = control->GetRect();
        // The click is reported only for a release inside the rectangle, with the right and bottom
        // edges outside; a null point reports none. The flip above does not look at the point.
        if (point && point->x >= r.left && point->x < r.right && point->y >= r.top && point->y < r.bottom)
            control->GetSite()->OnControlClicked(control, flags);
    }
    control->GetSite()->InvalidateControl(control);
}

void ContextMenu(CNWControl* control, UINT flags) {
    HMENU menu = ::CreatePopupMenu();
    control->GetSite()->OnControlContextMenu(control, flags, menu);
    ::DestroyMenu(menu);
}

// Returns FALSE when input is disabled, TRUE when the command was handled and -1 for a command it
// does not know, so callers must not treat the result as a plain BOOL.
int StepToggle(CNWControl* control, int command, double minimum, double maximum) {
    if (!control->IsInputEnabled()) return FALSE;
    // For a range of 0 to 1 this is 0.5, the threshold used by the mouse steps.
    const bool checked = control->GetValue() >= (maximum - minimum) * 0.5;
    switch (command) {
        case kNWCmdMinimum:
        case kNWCmdStepDown:
        case kNWCmdLargeStepDown:
            // The minimum and maximum groups set a fixed state, so a repeated step down on an
            // unchecked control reports no second click. Activate flips the value and reports a
            // click each time.
            SetCheck(control, FALSE, TRUE);
            if (checked) control->GetSite()->OnControlClicked(control, 0);
            return TRUE;
        case kNWCmdMaximum:
        case kNWCmdStepUp:
        case kNWCmdLargeStepUp:
            SetCheck(control, TRUE, TRUE);
            if (!checked) control->GetSite()->OnControlClicked(control, 0);
            return TRUE;
        case kNWCmdActivate:
            SetCheck(control, !checked, TRUE);
            control->GetSite()->OnControlClicked(control, 0);
            return TRUE;
        default: return -1;
    }
}

}  // namespace nwtoggle

// ---- CNWBitmapButton

CNWBitmapButton::CNWBitmapButton(CNWControlSite* site, UINT normalId, UINT checkedId, UINT disabledId,
                                 BOOL toggleOnRelease, int stretchBorder)
    : CNWToggleControl(site, toggleOnRelease), m_nNormal(normalId), m_nChecked(checkedId), m_nDisabled(disabledId) {
    m_look.nAlign = 1;
    nwdraw::LoadRef(m_nNormal);
    nwdraw::LoadRef(m_nChecked);
    nwdraw::LoadRef(m_nDisabled);
    // The bitmaps are loaded first because the metrics are taken from the bitmap's id alone.
    m_metrics = NWStretchMetrics::Of(m_nNormal, stretchBorder);
    m_rect = RECT{0, 0, m_metrics.width, m_metrics.height};
}

CNWBitmapButton::~CNWBitmapButton() {
    nwdraw::ReleaseRef(m_nNormal);
    nwdraw::ReleaseRef(m_nChecked);
    nwdraw::ReleaseRef(m_nDisabled);
}

void CNWBitmapButton::SetBitmaps(UINT normalId, UINT checkedId, UINT disabledId) {
    nwdraw::Replace(&m_nNormal, normalId);
    nwdraw::Replace(&m_nChecked, checkedId);
    nwdraw::Replace(&m_nDisabled, disabledId);
    // Measured after the swap, when the new normal bitmap has been loaded.
    const SIZE size = nwdraw::BitmapSize(m_nNormal);
    SetSize(&size, TRUE);
}

UINT CNWBitmapButton::CurrentBitmap() {
    // A disabled control without a disabled bitmap falls through and can still show the checked
    // one.
    if (!IsInputEnabled() && m_nDisabled) return m_nDisabled;
    // Dragging borrows the checked bitmap only when the pressed look is on.
    if (m_nChecked && (GetValue() >= 0.5 || (m_bPressedLook && GetDragState() != 0))) return m_nChecked;
    return m_nNormal;
}

void CNWBitmapButton::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    DrawBitmapFace(dc, CurrentBitmap(), m_metrics, m_bSunken);
}

// ---- CNWMultiBtn

namespace {
// The order is part of the bitmap layout: entry i belongs to m_offsets[i + 1], and the frames
// present follow each other from left to right in this order.
constexpr UINT kFrameFlags[6] = {kNWFramePressed, kNWFrameHot, kNWFrameChecked, kNWFrameCheckedPressed,
                                 kNWFrameCheckedHot, kNWFrameDisabled};
int frameSlot(UINT frame) {
    for (int i = 0; i < 6; ++i) {
        if (kFrameFlags[i] == frame) return i + 1;
    }
    // Zero and unknown flags land in slot 0, the normal frame, which is present in every bitmap.
    return 0;
}
}  // namespace

CNWMultiBtn::CNWMultiBtn(CNWControlSite* site, BOOL toggleOnRelease) : CNWToggleControl(site, toggleOnRelease) {
    m_rect = RECT{0, 0, 1, 1};
}

void CNWMultiBtn::SetBitmap(UINT id, UINT frameSet, int rowCount, int rowIndex) {
    m_nBitmap = id;
    m_nFrameSet = frameSet;
    m_nRowCount = rowCount;
    m_nRow = rowIndex;
    // Loaded before ComputeFrames, which reads the size from the cache.
    nwdraw::LoadRef(id);
    ComputeFrames();
    const SIZE size{m_nFrameWidth, m_nRowHeight};
    SetSize(&size, TRUE);
}

void CNWMultiBtn::SetBitmapId(UINT id) { SetBitmap(id, m_nFrameSet, m_nRowCount, m_nRow); }

void CNWMultiBtn::SetRow(int index) {
    // An index out of range is ignored. Nothing is redrawn here, so the caller must invalidate the
    // control.
    if (index >= 0 && index < m_nRowCount) m_nRow = index;
}

void CNWMultiBtn::NextRow(BOOL pingPong) {
    // With a single row, the bounce below would step to a row that does not exist.
    if (m_nRowCount < 2) return;
    // SetBitmap stores its row index unchecked, so it is brought into range before stepping.
    if (m_nRow < 0 || m_nRow >= m_nRowCount) m_nRow = 0;
    if (!pingPong) {
        m_nRow = (m_nRow + 1) % m_nRowCount;
    } else if (m_bForward) {
        // Each end shows once per bounce: three rows run 0, 1, 2, 1, 0, 1.
        if (m_nRow == m_nRowCount - 1) {
            m_bForward = FALSE;
            m_nRow = m_nRowCount - 2;
        } else {
            ++m_nRow;
        }
    } else if (m_nRow == 0) {
        m_bForward = TRUE;
        m_nRow = 1;
    } else {
        --m_nRow;
    }
}

// Splits the bitmap into equal columns, one for the normal frame and one per flag set, and into
// rows. A bitmap 90 wide and 40 high with pressed and checked frames and 2 rows gives frames of 30
// × 20, with pressed at 30, checked at 60 and the others at -1.
void CNWMultiBtn::ComputeFrames() {
    int count = 1;
    for (UINT flag : kFrameFlags) count += (m_nFrameSet & flag) ? 1 : 0;
    m_nFrameCount = count;
    const SIZE size = nwdraw::BitmapSize(m_nBitmap);
    // The minimum of 1 keeps the control's size above zero when the bitmap is not cached; a row
    // count of 0 is kept out of the division below.
    m_nFrameWidth = std::max(1, static_cast<int>(size.cx) / count);
    m_nRowHeight = std::max(1, m_nRowCount > 0 ? static_cast<int>(size.cy) / m_nRowCount : 0);
    m_offsets[0] = 0;
    int next = m_nFrameWidth;
    for (int i = 0; i < 6; ++i) {
        if (m_nFrameSet & kFrameFlags[i]) {
            m_offsets[i + 1] = next;
            next += m_nFrameWidth;
        } else {
            m_offsets[i + 1] = -1;
        }
    }
}

int CNWMultiBtn::GetFrameOffset(UINT frame) const { return m_offsets[frameSlot(frame)]; }

int CNWMultiBtn::CurrentFrameOffset() {
    const bool dragging = GetDragState() != 0;
    const bool hot = GetField(kNWStateHot) != 0;
    auto present = [&](UINT frame) { return GetFrameOffset(frame) >= 0; };
    if (!IsInputEnabled() && present(kNWFrameDisabled)) return GetFrameOffset(kNWFrameDisabled);
    // Tries the most specific frame first, with dragging ahead of hot. A checked control whose
    // bitmap has no fitting checked frame goes on to the pressed, hot and normal frames, so a
    // missing frame never yields -1.
    if (GetValue() >= 0.5 || (m_bPressedLook && dragging)) {
        if (dragging && present(kNWFrameCheckedPressed)) return GetFrameOffset(kNWFrameCheckedPressed);
        if (hot && present(kNWFrameCheckedHot)) return GetFrameOffset(kNWFrameCheckedHot);
        if (present(kNWFrameChecked)) return GetFrameOffset(kNWFrameChecked);
    }
    if (dragging && present(kNWFramePressed)) return GetFrameOffset(kNWFramePressed);
    if (hot && present(kNWFrameHot)) return GetFrameOffset(kNWFrameHot);
    return 0;
}

void CNWMultiBtn::Draw(CDC* dc) {
    if (m_nBitmap == 0 || !IsVisible() || !dc->RectVisible(&m_rect)) return;
    // The state picks the column and the row picks the height: row 2 of rows 20 high is copied
    // from y = 40.
    nwdraw::Blit(dc, m_nBitmap, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top,
                 CurrentFrameOffset(), m_nRow * m_nRowHeight);
    if (LookHas(kNWStyleShowName) || LookHas(kNWStyleShowValue))
        DrawTextIn(dc, LookHas(kNWStyleShowName) ? m_strName : GetCaption(), m_rect, TextFont(), TextColour());
    DrawFocusFrameIfFocused(dc);
    if (GetField(kNWStateOutline) != 0) DrawOutline(dc);
}

// ---- CNWLabelButton

CNWLabelButton::CNWLabelButton(CNWControlSite* site, BOOL toggleOnRelease) : CNWToggleControl(site, toggleOnRelease) {
    m_look.nAlign = 1;
}

void CNWLabelButton::SetStyle(COLORREF colour, int style) {
    m_crBorder = colour;
    // Only the low two bits count, so style 5 is stored as 1, and 4 becomes 0, which draws no
    // border.
    m_nBorderStyle = style & 3;
}

void CNWLabelButton::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    COLORREF back = m_look.crBack, text = m_look.crText;
    // Disabled colours win over checked ones, so a disabled button looks the same in both states.
    if (!IsInputEnabled()) {
        back = m_look.crBackDisabled;
        text = m_look.crTextDisabled;
    } else if (IsChecked()) {
        back = m_look.crBackChecked;
        text = m_look.crTextChecked;
    }
    const bool transparent = LookHas(kNWStyleTransparent);
    if (!transparent) FillSolid(dc, m_rect, back);
    if (LookHas(kNWStyleShowName)) {
        HGDIOBJ oldFont = dc->SelectObject(TextFont());
        const int oldMode = dc->SetBkMode(transparent ? TRANSPARENT : OPAQUE);
        const COLORREF oldBack = dc->SetBkColor(back);
        const COLORREF oldColour = dc->SetTextColor(text);
        DrawLookText(dc, m_strName, m_rect);
        dc->SetTextColor(oldColour);
        dc->SetBkColor(oldBack);
        dc->SetBkMode(oldMode);
        dc->SelectObject(oldFont);
    }
    DrawHotEdge(dc);
    DrawFocusFrameIfFocused(dc);
    if (GetField(kNWStateIndicator) != 0) DrawIndicator(dc);
    if (GetField(kNWStateOutline) != 0) DrawOutline(dc);
    // Drawn last, so the border lies over the fill, the text and the other marks.
    if (m_nBorderStyle != 0) DrawBorder(dc);
}

void CNWLabelButton::DrawBorder(CDC* dc) {
    // The frame covers columns left .. right - 2 and rows top .. bottom - 2.
    const int l = m_rect.left, t = m_rect.top, r = m_rect.right - 2, b = m_rect.bottom - 2;
    // Rectangles less than 4 pixels wide or high have no room for the corners and get no border.
    if (r - l < 2 || b - t < 2) return;
    CPen pen;
    pen.CreatePen(PS_SOLID, 1, m_crBorder);
    HGDIOBJ old = dc->SelectObject(pen.GetSafeHandle());
    // LineTo leaves out its end point, and each side starts one pixel after a corner, so the four
    // corner pixels stay unpainted. For a rectangle of 20 × 10 at the origin, r is 18 and the top
    // line covers columns 1 to 17.
    dc->MoveTo(l + 1, t);
    dc->LineTo(r, t);
    dc->MoveTo(r, t + 1);
    dc->LineTo(r, b);
    dc->MoveTo(r - 1, b);
    dc->LineTo(l, b);
    dc->MoveTo(l, b - 1);
    dc->LineTo(l, t);
    dc->SelectObject(old);
    // One pixel diagonally inside each empty corner thickens the bend and makes it look round.
    for (POINT p : {POINT{l + 1, t + 1}, POINT{r - 1, t + 1}, POINT{r - 1, b - 1}, POINT{l + 1, b - 1}})
        dc->SetPixel(p.x, p.y, m_crBorder);
}

/*
 * Turns mouse drags, clicks and host commands into value changes, and paints each control from its
 * current value. A drag is relative: each mouse move measures the distance from the press anchor,
 * adds it to the current value and puts the cursor back on the anchor, so the next move carries
 * only new movement. Geometry derived from m_rect is stored whenever the rectangle changes and
 * read again by hit tests and drawing. Bitmaps are counted through nwdraw, so each LoadRef in a
 * constructor or setter needs its ReleaseRef in a setter or destructor.
 */
#include "ui/framework/controls/nw_sliders.h"

#include <algorithm>
#include <cmath>

#include "foundation/text/colour.h"
#include "foundation/ui/drawing.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/nw_bitmap_draw.h"

namespace {

// Puts the cursor back to a client point of the site's host.
void cursorBackTo(CNWControlSite* site, POINT anchor) {
    // The anchor is a by-value copy, so converting it to screen coordinates leaves the caller's
    // m_ptAnchor in client coordinates for the next move.
    site->ClientToScreen(&anchor);
    ::SetCursorPos(anchor.x, anchor.y);
}

// The context menu of the value controls: the anchor marks where it was asked for; with
// markOpen the menu-open state is set while the host fills and tracks it.
template <typename SetState>
void valueContextMenu(CNWControl* control, UINT flags, SetState setState, bool markOpen) {
    if (markOpen) setState(1);
    HMENU menu = ::CreatePopupMenu();
    // The host must be done with the menu when this call returns, because the handle is destroyed
    // right after it.
    control->GetSite()->OnControlContextMenu(control, flags, menu);
    if (markOpen) setState(0);
    ::DestroyMenu(menu);
}

}  // namespace

// ---- CNWHorizGradientCtrl

CNWHorizGradientCtrl::CNWHorizGradientCtrl(CNWControlSite* site, UINT bitmapId, int stretchBorder, int barMode)
    : CNWControl(site), m_nBitmap(bitmapId), m_nBorder(stretchBorder), m_nBarMode(barMode) {
    nwdraw::LoadRef(bitmapId);
    const SIZE size = nwdraw::BitmapSize(bitmapId);
    m_nBitmapWidth = size.cx;
    m_nBitmapHeight = size.cy;
    // The middle piece is what the two fixed borders leave: a bitmap 100 wide with a border of 10
    // gives 80.
    m_nTileWidth = size.cx - 2 * stretchBorder;
    // COLORREF stores blue in the high byte, so this default is red 109, green 141, blue 177.
    SetBarColor(0xB18D6D, 0.1);
    m_rect = RECT{0, 0, size.cx, size.cy};
    // The qualified call runs this class's layout only. A derived class with its own OnRectChanged
    // has to run it from its own constructor.
    CNWHorizGradientCtrl::OnRectChanged();
}

CNWHorizGradientCtrl::~CNWHorizGradientCtrl() { nwdraw::ReleaseRef(m_nBitmap); }

// The dark end is computed once here, not while drawing, so both colours have to change together
// through this method.
void CNWHorizGradientCtrl::SetBarColor(COLORREF colour, double darken) {
    m_crBar = colour;
    m_crDark = DarkenColor(colour, darken);
}

void CNWHorizGradientCtrl::OnLButtonDown(UINT flags, POINT* point) {
    // Leaving before the base handler means that a disabled slider starts no drag.
    if (!IsInputEnabled()) return;
    m_dValueAtPress = m_dValue;
    CNWControl::OnLButtonDown(flags, point);
    m_pSite->ShowDragCursor(FALSE);
    if (LookHas(kNWStyleValueTip)) ShowValueTip(POINT{m_rect.left, m_rect.bottom});
}

void CNWHorizGradientCtrl::OnMouseMove(UINT flags, POINT* point) {
    if (GetDragState() != 0) {
        const int movement = point->x - m_ptAnchor.x;
        const double d = movement * GetDragFactor();
        // With the factor 0.45 and the divisor 128, 10 pixels to the right add 4.5 / 128, about
        // 3.5 percent of the range, and the full range takes about 284 pixels. The fine divisor
        // 1280 makes that ten times longer. The clamp stops the value at either end.
        const double v = std::clamp(m_dValue + d * (m_dMax - m_dMin) / DragDivisor(flags), m_dMin, m_dMax);
        SetValue(v, TRUE);
        if (LookHas(kNWStyleValueTip)) UpdateValueTip(nullptr);
        // Moving the cursor produces another mouse move. That one arrives at the anchor with a
        // movement of 0, changes nothing and does not move the cursor again, which ends the chain.
        if (point->x != m_ptAnchor.x) cursorBackTo(m_pSite, m_ptAnchor);
    }
    m_ptLast = *point;
}

void CNWHorizGradientCtrl::OnLButtonUp(UINT flags, POINT* point) {
    if (!IsInputEnabled()) return;
    CNWControl::OnLButtonUp(flags, point);
    m_pSite->ShowDragCursor(TRUE);
    if (LookHas(kNWStyleValueTip)) HideValueTip();
}

void CNWHorizGradientCtrl::OnLButtonDblClk(UINT flags, POINT* point) {
    if (!IsInputEnabled()) return;
    CNWControl::OnLButtonDblClk(flags, point);
    // The button is still down after a double-click; without this, moves before the release would
    // drag the value away from what the double-click set.
    ClearDragState();
    m_dValueAtPress = m_dValue;
}

void CNWHorizGradientCtrl::OnRButtonUp(UINT flags, POINT* point) {
    m_ptAnchor = *point;
    valueContextMenu(this, flags, [this](int s) { SetField(kNWStateMenuOpen, s); }, true);
}

BOOL CNWHorizGradientCtrl::StepValue(int command) {
    if (!IsInputEnabled()) return FALSE;
    if (command == kNWCmdActivate) {
        m_pSite->OnControlClicked(this, 0);
        return TRUE;
    }
    return CNWControl::StepValue(command);
}

void CNWHorizGradientCtrl::OnRectChanged() {
    RECT inner = m_rect;
    inner.left += m_look.nMargin;
    inner.right -= m_look.nMargin;
    m_rcName = m_rcValue = inner;
    // Name and value share the width only when both are shown. With a rectangle from 0 to 100 and
    // a margin of 4, the name gets 4 to 50 and the value 50 to 96; one alone keeps 4 to 96.
    if (LookHas(kNWStyleShowName) && LookHas(kNWStyleShowValue)) {
        const int centre = (m_rect.left + m_rect.right) / 2;
        m_rcName.right = centre;
        m_rcValue.left = centre;
    }
    m_rcIndicator = RECT{m_rect.left, m_rect.top + 1, m_rect.left + 3, m_rect.bottom - 1};
}

void CNWHorizGradientCtrl::DrawIndicator(CDC* dc) {
    dc->FillSolidRect(&m_rcIndicator, m_crIndicator);
    dc->Draw3dRect(&m_rcIndicator, m_crIndicator, m_crIndicator);
}

void CNWHorizGradientCtrl::DrawBackground(CDC* dc) {
    nwdraw::ThreeSlice(dc, m_nBitmap, m_rect, m_nBorder, m_nBitmapWidth, m_nBitmapHeight, m_nTileWidth);
}

RECT CNWHorizGradientCtrl::BarArea() const {
    return RECT{m_rect.left + m_nLeftInset + 2, m_rect.top + 4, m_rect.right - m_nRightInset - 2, m_rect.bottom - 4};
}

void CNWHorizGradientCtrl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    DrawBackground(dc);
    // The saved state covers the text mode, font and text colour set below, so one RestoreDC at
    // the end undoes them all. An early return added in between would have to restore too.
    const int saved = dc->SaveDC();
    dc->SetBkMode(TRANSPARENT);
    RECT bar = BarArea();
    const double v = std::max(m_dValue, m_dMin);
    const double range = m_dMax - m_dMin;
    // An empty range would divide by zero in each mode, so the bar is left out and only the texts
    // and frames are drawn.
    if (range > 0.0) {
        int w = bar.right - bar.left;
        if (m_nBarMode == kNWBarFill) {
            RECT fill = bar;
            // A bar 200 wide at a quarter of the range is filled for 50 pixels.
            fill.right = bar.left + static_cast<int>(w * (v - m_dMin) / range);
            if (m_bGradient) {
                FillGradientRect(dc, &fill, m_crDark, m_crBar, 0xFFFFFFFF);
            } else {
                // The right end takes the colour that belongs to the current value, so the bar
                // brightens as it grows. Position and total are passed as integer hundredths: 0.25
                // in a range of 0 to 1 gives 25 of 100.
                const COLORREF end = InterpolateColor(m_crDark, m_crBar, static_cast<int>(v * 100),
                                                      static_cast<int>(range) * 100);
                FillGradientRectH(dc, &fill, m_crDark, end, 0xFFFFFFFF);
            }
        } else if (m_nBarMode == kNWBarMarker) {
            RECT marker = bar;
            // The marker is 4 pixels wide and centred on the value: width 200 and value 0.5 in a
            // range of 0 to 1 give 98 to 102.
            marker.left = bar.left + static_cast<int>(w * v / range - 2.0);
            marker.right = marker.left + 4;
            if (m_bGradient) FillGradientRect(dc, &marker, m_crDark, m_crBar, 0xFFFFFFFF);
            else dc->FillSolidRect(&marker, m_crBar);
        } else if (m_nBarMode == kNWBarBipolar) {
            // Two pixels are taken off each side because the part drawn below reaches 2 pixels
            // past the value and past the middle; at the extremes it then ends exactly at the
            // bar's edge.
            bar.left += 2;
            bar.right -= 2;
            w = bar.right - bar.left;
            const double half = range * 0.5;
            RECT part = bar;
            if (v > half) {
                // The part runs from the middle to the value. With 200 usable pixels and a range
                // of 0 to 1, 0.75 covers 98 to 152 and, in the other branch, 0.25 covers 48 to
                // 102. The dark colour is at the middle on both sides.
                part.left = bar.left + static_cast<int>(w * half / range - 2);
                part.right = bar.left + static_cast<int>(w * v / range + 2);
                FillGradientRectH(dc, &part, m_crDark, m_crBar, 0xFFFFFFFF);
            } else {
                part.left = bar.left + static_cast<int>(w * v / range - 2);
                part.right = bar.left + static_cast<int>(w * half / range + 2);
                // Within a quarter percent below the middle the part is just a few pixels wide, so
                // it is painted in the solid dark colour instead of a gradient.
                if (v >= range * 0.4975 && v <= range * 0.5025) dc->FillSolidRect(&part, m_crDark);
                else FillGradientRectH(dc, &part, m_crBar, m_crDark, 0xFFFFFFFF);
            }
        }
    }
    dc->SelectObject(NormalFont());
    dc->SetTextColor(TextColour());
    const bool plain = GetField(kNWStatePlainText) != 0;
    if (LookHas(kNWStyleShowValue)) {
        CString text = m_strValueText;
        if (!plain) text.Format(u"(%s)", m_strValueText.GetString());
        RECT r = m_rcValue;
        dc->DrawText(text, &r, DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
    }
    if (LookHas(kNWStyleShowName)) {
        CString name = m_strName.GetLength() > m_look.nLongName ? m_strDisplayName : m_strName;
        // The plus sign is added after the choice between long and short name, so it does not
        // count towards the length limit.
        if (GetField(kNWStateAltRange) != 0) name += u"+";
        // When both texts are shown, the value already carries the parentheses; the name gets them
        // only when it stands alone.
        if (!LookHas(kNWStyleShowValue) && !plain) {
            CString wrapped;
            wrapped.Format(u"(%s)", name.GetString());
            name = wrapped;
        }
        DrawLookText(dc, name, m_rcName);
    }
    if (GetField(kNWStateIndicator) != 0) DrawIndicator(dc);
    DrawFocusFrameIfFocused(dc);
    if (GetField(kNWStateOutline) != 0) {
        if (GetField(kNWStateThickOutline) != 0) DrawThickOutline(dc);
        else DrawOutline(dc);
    }
    dc->RestoreDC(saved);
}

// ---- CNWBitmapKnob

CNWBitmapKnob::CNWBitmapKnob(CNWControlSite* site, UINT bitmapId, int columns, int rows, int width, int height)
    : CNWControl(site),
      m_nBitmap(bitmapId),
      m_nColumns(columns),
      m_nRows(rows),
      m_bWidthFollows(width == -1),
      m_bHeightFollows(height == -1) {
    nwdraw::LoadRef(bitmapId);
    // The frame size has to be known before the rectangle is built, since a following width or
    // height is taken from it.
    MeasureFrames();
    m_rect = RECT{0, 0, m_bWidthFollows ? m_nFrameWidth : width, m_bHeightFollows ? m_nFrameHeight : height};
    CNWBitmapKnob::OnRectChanged();
}

CNWBitmapKnob::~CNWBitmapKnob() { nwdraw::ReleaseRef(m_nBitmap); }

// A strip of 640 by 64 pixels with 10 columns and 2 rows gives frames of 64 by 32. A count of zero
// or less gives size 0 instead of a division by zero.
void CNWBitmapKnob::MeasureFrames() {
    const SIZE size = nwdraw::BitmapSize(m_nBitmap);
    m_nFrameHeight = m_nRows > 0 ? size.cy / m_nRows : 0;
    m_nFrameWidth = m_nColumns > 0 ? size.cx / m_nColumns : 0;
}

void CNWBitmapKnob::SetBitmap(UINT id, int columns, int rows) {
    nwdraw::LoadRef(id);  // before the release, so that the same id survives
    nwdraw::ReleaseRef(m_nBitmap);
    m_nBitmap = id;
    m_nColumns = columns;
    m_nRows = rows;
    MeasureFrames();
    if (m_bWidthFollows || m_bHeightFollows) {
        SIZE size{m_rect.right - m_rect.left, m_rect.bottom - m_rect.top};
        if (m_bWidthFollows) size.cx = m_nFrameWidth;
        if (m_bHeightFollows) size.cy = m_nFrameHeight;
        SetSize(&size, TRUE);
    }
    // Needed even when the rectangle stays the same, because the image and label areas also depend
    // on the frame size.
    OnRectChanged();
}

void CNWBitmapKnob::OnRectChanged() {
    // The frame is centred, and adding 1 before halving puts an odd spare pixel on the left: 11
    // spare pixels leave 6 there.
    const int left = m_rect.left + (m_rect.right - m_rect.left - m_nFrameWidth + 1) / 2;
    m_rcImage = RECT{left, m_rect.top, left + m_nFrameWidth, m_rect.top + m_nFrameHeight};
    m_rcLabel = RECT{m_rect.left, m_rcImage.bottom, m_rect.right, m_rect.bottom};
}

void CNWBitmapKnob::OnLButtonDown(UINT flags, POINT* point) {
    m_dValueAtPress = m_dValue;
    CNWControl::OnLButtonDown(flags, point);
    m_pSite->ShowDragCursor(FALSE);
    if (LookHas(kNWStyleValueTip)) ShowValueTip(POINT{m_rect.left, m_rect.bottom});
}

void CNWBitmapKnob::OnMouseMove(UINT flags, POINT* point) {
    if (GetDragState() != 0 && (m_nDirection == 0 || m_nDirection == 1)) {
        // Screen y grows downwards, so the vertical distance is taken as anchor minus point to
        // make an upward drag positive.
        const int movement = m_nDirection == 0 ? m_ptAnchor.y - point->y : point->x - m_ptAnchor.x;
        const double d = movement * GetDragScale();
        SetValue(std::clamp(m_dValue + d * (m_dMax - m_dMin) / 128.0, m_dMin, m_dMax), TRUE);
        if (LookHas(kNWStyleValueTip)) UpdateValueTip(nullptr);
        if (movement != 0) cursorBackTo(m_pSite, m_ptAnchor);
    }
    m_ptLast = *point;
}

void CNWBitmapKnob::OnLButtonUp(UINT flags, POINT* point) {
    CNWControl::OnLButtonUp(flags, point);
    m_pSite->ShowDragCursor(TRUE);
    if (LookHas(kNWStyleValueTip)) HideValueTip();
}

void CNWBitmapKnob::OnLButtonDblClk(UINT flags, POINT* point) {
    CNWControl::OnLButtonDblClk(flags, point);
    ClearDragState();
    m_dValueAtPress = m_dValue;
}

void CNWBitmapKnob::OnRButtonUp(UINT flags, POINT* point) {
    m_ptAnchor = *point;
    valueContextMenu(this, flags, [this](int s) { SetField(kNWStateMenuOpen, s); }, true);
}

int CNWBitmapKnob::CurrentColumn() {
    const double range = m_dMax - m_dMin;
    if (range <= 0.0 || m_nColumns < 1) return 0;
    // Rounds to the nearest frame: 11 columns at 0.26 of the range give 2.6 + 0.5, so column 3.
    // The minimum shows column 0 and the maximum the last one; the clamp covers values outside the
    // range.
    const int column = static_cast<int>((m_dValue - m_dMin) / range * (m_nColumns - 1) + 0.5);
    return std::clamp(column, 0, m_nColumns - 1);
}

// The number of rows decides what they mean: with two, the second is the highlighted look; with
// three, the third is the disabled look. Any other count shows the first row.
int CNWBitmapKnob::CurrentRow() {
    if (m_nRows == 2)
        return (GetField(kNWStateRecent) != 0 || (GetField(kNWStateHot) != 0 && LookHas(kNWStyleHotTrack))) ? 1 : 0;
    if (m_nRows == 3) return IsInputEnabled() ? 0 : 2;
    return 0;
}

void CNWBitmapKnob::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    nwdraw::Blit(dc, m_nBitmap, m_rcImage.left, m_rcImage.top, m_nFrameWidth, m_nFrameHeight,
                 CurrentColumn() * m_nFrameWidth, CurrentRow() * m_nFrameHeight);
    if (LookHas(kNWStyleShowName)) {
        HFONT font = GetDisplayFonts().normal ? GetDisplayFonts().normal : NormalFont();
        HGDIOBJ oldFont = dc->SelectObject(font);
        const int oldMode = dc->SetBkMode(TRANSPARENT);
        const COLORREF oldColour = dc->SetTextColor(m_look.crText);
        RECT r = m_rcLabel;
        const UINT align = m_look.nAlign == 1 ? DT_CENTER : m_look.nAlign == 2 ? DT_RIGHT : DT_LEFT;
        dc->DrawText(m_strName.GetLength() > m_look.nLongName ? m_strDisplayName : m_strName, &r,
                     align | DT_SINGLELINE | DT_VCENTER);
        dc->SetTextColor(oldColour);
        dc->SetBkMode(oldMode);
        dc->SelectObject(oldFont);
    }
    if (GetField(kNWStateIndicator) != 0) DrawIndicator(dc);
    DrawFocusFrameIfFocused(dc);
    if (GetField(kNWStateOutline) != 0) {
        if (GetField(kNWStateThickOutline) != 0) DrawThickOutline(dc);
        else DrawOutline(dc);
    }
}

// ---- CNWSpinner

CNWSpinner::CNWSpinner(CNWControlSite* site, UINT bitmapId, UINT disabledId)
    : CNWControl(site), m_nBitmap(bitmapId), m_nDisabled(disabledId) {
    // 0.5 is the resting value between steps; Step returns to it after reporting 1.0 or 0.0.
    m_dValue = 0.5;
    m_look.nAlign = 0;
    nwdraw::LoadRef(bitmapId);
    nwdraw::LoadRef(disabledId);
    const SIZE size = nwdraw::BitmapSize(bitmapId);
    m_rect = RECT{0, 0, size.cx, size.cy};
    ComputeArrow();
}

CNWSpinner::~CNWSpinner() {
    nwdraw::ReleaseRef(m_nBitmap);
    nwdraw::ReleaseRef(m_nDisabled);
}

// The area is kept in the same coordinates as m_rect, so this has to run after each move or
// resize. A width of 30 and the fraction 2/3 start the arrows 20 pixels from the left. A new
// fraction takes effect at the next run.
void CNWSpinner::ComputeArrow() {
    m_rcArrow = m_rect;
    m_rcArrow.left += static_cast<int>((m_rect.right - m_rect.left) * m_fArrowFraction);
}

void CNWSpinner::SetPosition(const POINT* point, BOOL redraw) {
    CNWControl::SetPosition(point, redraw);
    ComputeArrow();
}

void CNWSpinner::SetBitmaps(UINT id, UINT disabledId) {
    // Both new bitmaps are loaded before the old ones are released, so an id used before and after
    // keeps its reference.
    nwdraw::LoadRef(id);
    nwdraw::LoadRef(disabledId);
    nwdraw::ReleaseRef(m_nBitmap);
    nwdraw::ReleaseRef(m_nDisabled);
    m_nBitmap = id;
    m_nDisabled = disabledId;
    const SIZE size = nwdraw::BitmapSize(id);
    // The base version is called by name because this class overrides SetSize to do nothing.
    CNWControl::SetSize(&size, TRUE);
    ComputeArrow();
}

void CNWSpinner::Step(double value) {
    SetValue(value, TRUE);
    // The silent return to the middle makes the next step a change of value again, even in the
    // same direction.
    SetValue(0.5, FALSE);
}

void CNWSpinner::OnLButtonDown(UINT flags, POINT* point) {
    m_dValueAtPress = m_dValue;
    CNWControl::OnLButtonDown(flags, point);
}

void CNWSpinner::OnMouseMove(UINT flags, POINT* point) {
    if (GetDragState() != 0) {
        const int dy = point->y - m_ptAnchor.y;
        // One pixel of jitter is ignored. Beyond that, each move gives one step however far it
        // went, and m_bMoved keeps the release from adding another.
        if (dy < -1 || dy > 1) {
            Step(dy < 0 ? 1.0 : 0.0);
            m_bMoved = TRUE;
            cursorBackTo(m_pSite, m_ptAnchor);
        }
    }
    m_ptLast = *point;
}

void CNWSpinner::OnLButtonUp(UINT flags, POINT* point) {
    const bool inArrow = point->x >= m_rcArrow.left && point->x < m_rcArrow.right && point->y >= m_rcArrow.top &&
                         point->y < m_rcArrow.bottom;
    // A plain click steps on release: the upper half of the control, middle line included, goes up
    // and the lower half goes down.
    if (IsInputEnabled() && !m_bMoved && inArrow) Step(point->y <= (m_rect.top + m_rect.bottom) / 2 ? 1.0 : 0.0);
    m_bMoved = FALSE;
    // A double-click outside the arrows has closed its gesture already; the release that
    // follows must not close one more.
    if (m_nEditDepth > 0) CNWControl::OnLButtonUp(flags, point);
    else ClearDragState();
}

void CNWSpinner::OnLButtonDblClk(UINT flags, POINT* point) {
    CNWControl::OnLButtonDblClk(flags, point);
    m_dValueAtPress = m_dValue;
    m_bMoved = FALSE;
    ClearDragState();
    const bool inArrow = point->x >= m_rcArrow.left && point->x < m_rcArrow.right && point->y >= m_rcArrow.top &&
                         point->y < m_rcArrow.bottom;
    // A double-click on the arrows leaves the gesture open and m_bMoved cleared, so the release
    // after it steps once more and two quick clicks give two steps.
    if (IsInputEnabled() && !inArrow) {
        m_pSite->OnControlClicked(this, flags);
        EndUserEdit();
    }
}

void CNWSpinner::OnRButtonUp(UINT flags, POINT* point) {
    m_ptAnchor = *point;
    valueContextMenu(this, flags, [](int) {}, false);
}

BOOL CNWSpinner::Spin(int command) {
    if (!IsInputEnabled()) return FALSE;
    switch (command) {
        case kNWCmdMinimum:
        case kNWCmdStepDown:
        case kNWCmdLargeStepDown: SetValue(m_dMin, TRUE); break;
        case kNWCmdMaximum:
        case kNWCmdStepUp:
        case kNWCmdLargeStepUp: SetValue(m_dMax, TRUE); break;
        case kNWCmdActivate: m_pSite->OnControlClicked(this, 0); return TRUE;
        default: return FALSE;
    }
    // Back to the middle without notifying, as in Step, but computed from the range. A click
    // command returns earlier because it changes no value.
    SetValue((m_dMax - m_dMin) * 0.5, FALSE);
    return TRUE;
}

void CNWSpinner::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    const UINT id = (!IsInputEnabled() && m_nDisabled) ? m_nDisabled : m_nBitmap;
    nwdraw::Blit(dc, id, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, 0, 0);
    // The name wins when both texts are enabled, since they share the whole rectangle.
    if (LookHas(kNWStyleShowName) || LookHas(kNWStyleShowValue))
        DrawTextIn(dc, LookHas(kNWStyleShowName) ? m_strName : m_strValueText, m_rect, TextFont(), TextColour());
    DrawHotEdge(dc);
    DrawFocusFrameIfFocused(dc);
    if (GetField(kNWStateIndicator) != 0) DrawIndicator(dc);
    if (GetField(kNWStateOutline) != 0) DrawOutline(dc);
}

/*
 * Draws and operates text fields and drop-down buttons that have no window of their own, in plain
 * and bitmap-backed forms. Input reaches a control through its mouse handlers or StepValue, and
 * the outcome goes to the site as a click or a request for a menu. The drawing methods skip hidden
 * or clipped controls, then paint background, text and, in most variants, a focus frame. Bitmaps
 * are held by paired load and release calls, while the arrow glyphs are shared by the drop-downs
 * through an instance count.
 */
#include "ui/framework/controls/nw_edits.h"

#include <algorithm>

#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/nw_bitmap_draw.h"

namespace {

// The application's shared display font, or the controls' normal font before it exists.
HFONT displayFont() {
    HFONT f = GetDisplayFonts().normal;
    return f ? f : CNWControl::NormalFont();
}

// Right and bottom edges are outside: with right at 100, x = 99 hits and 100 does not. Adjoining
// text and arrow areas therefore never both claim a point. A null point is in neither.
bool inside(const RECT& r, const POINT* p) {
    return p && p->x >= r.left && p->x < r.right && p->y >= r.top && p->y < r.bottom;
}

// Text colour, font and transparent background for the length of one drawing.
class TextScope {
public:
    // Each select or set call returns the previous setting, which the destructor puts back. The dc
    // must outlive this object.
    TextScope(CDC* dc, HFONT font, COLORREF colour)
        : m_dc(dc), m_font(dc->SelectObject(font)), m_mode(dc->SetBkMode(TRANSPARENT)), m_colour(dc->SetTextColor(colour)) {}
    ~TextScope() {
        m_dc->SetTextColor(m_colour);
        m_dc->SetBkMode(m_mode);
        m_dc->SelectObject(m_font);
    }
    TextScope(const TextScope&) = delete;
    TextScope& operator=(const TextScope&) = delete;

private:
    CDC* m_dc;
    HGDIOBJ m_font;
    int m_mode;
    COLORREF m_colour;
};

// Arrow images shared by the drop-downs. The count is a plain int without a lock, so drop-downs
// must be created and destroyed on one thread.
struct DropDownGlyphs {
    int instances = 0;
    HIMAGELIST list = nullptr;
};
DropDownGlyphs g_glyphs;

}  // namespace

// ---- CNWEditControl

CNWEditControl::CNWEditControl(CNWControlSite* site) : CNWControl(site) {
    m_dValue = 0.0;
    // Clears two neighbouring style bits, the one at kNWStyleInteractive and the next above it.
    m_look.style &= ~(3u << kNWStyleInteractive);
}

void CNWEditControl::SetMargins(int top, int left, int bottom, int right) {
    m_nMarginTop = top;
    m_nMarginLeft = left;
    m_nMarginBottom = bottom;
    m_nMarginRight = right;
}

RECT CNWEditControl::MarginRect() const {
    RECT r = m_rect;
    // The look's margin adds to the left margin instead of replacing it. With m_rect {0,0,100,20},
    // a look margin of 4 and margins of top 2, left 3, bottom 2, right 5, the result is
    // {7,2,95,18}.
    if (m_look.nMargin != 0) r.left += m_look.nMargin;
    r.top += m_nMarginTop;
    r.left += m_nMarginLeft;
    r.bottom -= m_nMarginBottom;
    r.right -= m_nMarginRight;
    return r;
}

BOOL CNWEditControl::StepValue(int command) {
    if (!IsInputEnabled()) return FALSE;
    if (command == kNWCmdActivate) {
        m_pSite->OnControlClicked(this, 0);
        return TRUE;
    }
    // Value steps (1 to 6) and the commands from context to next (8 to 12) are refused here, so
    // the base never applies them to a text field. Activate (7) has been handled above; other
    // numbers, such as 0, go to the base.
    if ((command >= kNWCmdMinimum && command <= kNWCmdLargeStepUp) || (command >= kNWCmdContext && command <= kNWCmdNext))
        return FALSE;
    return CNWControl::StepValue(command);
}

void CNWEditControl::OnLButtonDblClk(UINT flags, POINT* point) {
    CNWControl::OnLButtonDblClk(flags, point);
    if (IsInputEnabled()) m_pSite->OnControlClicked(this, flags);
}

void CNWEditControl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    FillSolid(dc, m_rect, m_look.crBack);
    {
        // The inner block ends the scope before the focus frame is drawn, so the frame starts from
        // the dc's own font and colours.
        TextScope text(dc, displayFont(), TextColour());
        if (LookHas(kNWStyleShowName)) DrawLookText(dc, m_strName, m_rect);
        if (LookHas(kNWStyleShowValue)) DrawLookText(dc, m_strValueText, m_rect);
    }
    DrawFocusFrameIfFocused(dc);
}

// ---- CNWEditControlLong

void CNWEditControlLong::Draw(CDC* dc) {
    // No background is filled, so whatever was painted beneath stays visible around the text.
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    {
        TextScope text(dc, TextFont(), TextColour());
        if (LookHas(kNWStyleShowValue)) {
            RECT r = MarginRect();
            // The wrapped text is m_strName, although kNWStyleShowValue is the flag that turns it
            // on.
            dc->DrawText(m_strName, &r, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
        }
    }
    DrawFocusFrameIfFocused(dc);
}

void CNWEditControlLong::GetTipText(CString* text) {
    if (text) text->Empty();
}

// ---- CNWBitmapEditControl

CNWBitmapEditControl::CNWBitmapEditControl(CNWControlSite* site, UINT bitmapId, int stretchBorder)
    : CNWEditControl(site), m_nBitmap(bitmapId), m_nBorder(stretchBorder) {
    // Matched by ReleaseRef in the destructor. The reference is taken before the size is read.
    nwdraw::LoadRef(bitmapId);
    const SIZE size = nwdraw::BitmapSize(bitmapId);
    m_nBitmapWidth = size.cx;
    m_nBitmapHeight = size.cy;
    // The middle slice is what remains between the two end pieces: a bitmap 60 wide with a border
    // of 8 leaves 44.
    m_nTileWidth = size.cx - 2 * stretchBorder;
    m_rect = RECT{0, 0, size.cx, size.cy};
}

CNWBitmapEditControl::~CNWBitmapEditControl() { nwdraw::ReleaseRef(m_nBitmap); }

void CNWBitmapEditControl::DrawBackground(CDC* dc) {
    nwdraw::ThreeSlice(dc, m_nBitmap, m_rect, m_nBorder, m_nBitmapWidth, m_nBitmapHeight, m_nTileWidth);
}

void CNWBitmapEditControl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    DrawBackground(dc);
    {
        TextScope text(dc, LookHas(kNWStyleBold) ? BoldFont() : NormalFont(), TextColour());
        const RECT r = MarginRect();
        UINT align = m_look.nAlign == 1 ? DT_CENTER : m_look.nAlign == 2 ? DT_RIGHT : DT_LEFT;
        align |= DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
        if (LookHas(kNWStyleShowName)) {
            RECT area = r;
            // A name longer than nLongName characters gives way to m_strDisplayName; one of
            // exactly that length is still drawn in full.
            dc->DrawText(m_strName.GetLength() > m_look.nLongName ? m_strDisplayName : m_strName, &area, align);
        }
        if (LookHas(kNWStyleShowValue)) {
            CString shown = m_strValueText;
            // Unless the control is marked as plain text, the value is bracketed: 12 is drawn as
            // (12).
            if (GetField(kNWStatePlainText) == 0) shown.Format(u"(%s)", m_strValueText.GetString());
            RECT area = r;
            dc->DrawText(shown, &area, align);
        }
    }
    DrawFocusFrameIfFocused(dc);
}

void CNWBitmapEditControlLong::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    DrawBackground(dc);
    TextScope text(dc, TextFont(), TextColour());
    RECT r = MarginRect();
    // No style flag is asked here, so the name is drawn whenever the control is.
    dc->DrawText(m_strName, &r, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
}

// ---- CNWDropDownCtrl

CNWDropDownCtrl::CNWDropDownCtrl(CNWControlSite* site) : CNWControl(site) {
    m_dValue = 0.5;
    m_look.style &= ~(3u << kNWStyleInteractive);
    // Only the first live drop-down loads the glyphs. If loading fails the list stays null, Draw
    // leaves the arrow out, and no new attempt is made until the count has returned to zero.
    if (g_glyphs.instances++ == 0) {
        CBitmap glyphs;
        if (glyphs.LoadBitmap(kArrowGlyphsBitmap)) {
            BITMAP bm{};
            glyphs.GetObject(sizeof(bm), &bm);
            // The strip is cut into cells 9 pixels wide, with magenta as the transparent colour.
            // The image list keeps its own copy, so the local bitmap may go at the end of the
            // block.
            g_glyphs.list = ::ImageList_Create(9, bm.bmHeight, ILC_COLOR32 | ILC_MASK, 12, 1);
            if (g_glyphs.list) ::ImageList_AddMasked(g_glyphs.list, glyphs, RGB(255, 0, 255));
        }
    }
    OnRectChanged();
}

CNWDropDownCtrl::~CNWDropDownCtrl() {
    if (--g_glyphs.instances == 0 && g_glyphs.list) {
        ::ImageList_Destroy(g_glyphs.list);
        g_glyphs.list = nullptr;
    }
}

HIMAGELIST CNWDropDownCtrl::GlyphList() { return g_glyphs.list; }

void CNWDropDownCtrl::SetGlyphs(int enabledIndex, int disabledIndex) {
    // Valid indexes are 0 to 11; anything else falls back to 0 for enabled and 1 for disabled, so
    // (12, -1) gives 0 and 1.
    m_nGlyphEnabled = enabledIndex >= 0 && enabledIndex < 12 ? enabledIndex : 0;
    m_nGlyphDisabled = disabledIndex >= 0 && disabledIndex < 12 ? disabledIndex : 1;
}

void CNWDropDownCtrl::OnRectChanged() {
    m_rcArrow = m_rect;
    // In a control narrower than kArrowWidth the arrow takes the whole width and the text area
    // becomes empty, instead of the arrow starting left of the control.
    m_rcArrow.left = std::max(m_rect.left, m_rect.right - kArrowWidth);
    m_rcText = m_rect;
    m_rcText.right = m_rcArrow.left;
}

void CNWDropDownCtrl::SetEditText(const CString& text) {
    m_strValueText = text;
    m_pSite->InvalidateControl(this);
}

void CNWDropDownCtrl::OpenMenu(UINT flags) {
    HMENU menu = ::CreatePopupMenu();
    // The menu is handed over empty for the host to fill and show. It is destroyed as soon as this
    // call returns, so the host must be finished with it by then and must not keep the handle.
    m_pSite->OnControlContextMenu(this, flags, menu);
    ::DestroyMenu(menu);
}

void CNWDropDownCtrl::Activate(UINT flags, const POINT* point) {
    // A click on the text takes precedence over the menu when m_bTextClick is set. Otherwise the
    // menu opens from anywhere, or from the arrow alone when m_bArrowOnly is set.
    if (m_bTextClick && inside(m_rcText, point)) {
        m_pSite->OnControlClicked(this, flags);
        return;
    }
    if (!m_bArrowOnly || inside(m_rcArrow, point)) OpenMenu(flags);
}

void CNWDropDownCtrl::OnLButtonDown(UINT flags, POINT* point) {
    // m_bOpenOnRelease selects either this handler or OnLButtonUp, so one click does not activate
    // twice.
    if (!m_bOpenOnRelease && IsInputEnabled()) Activate(flags, point);
}

void CNWDropDownCtrl::OnLButtonUp(UINT flags, POINT* point) {
    if (m_bOpenOnRelease && IsInputEnabled()) Activate(flags, point);
    // A double-click opened a gesture (the base's); its release closes it, so the host's
    // begin-edit is always matched by an end-edit.
    if (GetDragState() != 0) {
        EndUserEdit();
        ClearDragState();
    }
}

void CNWDropDownCtrl::OnLButtonDblClk(UINT flags, POINT* point) {
    CNWControl::OnLButtonDblClk(flags, point);
    if (IsInputEnabled()) m_pSite->OnControlClicked(this, flags);
}

void CNWDropDownCtrl::SetSignal(double value) {
    // The value is a pulse and does not stay at the limit: with a range of 0 to 1, stepping up
    // sets 1.0 and then 0.5, ready for the next step in either direction.
    SetValue(value, TRUE);
    SetValue((m_dMax - m_dMin) * 0.5, FALSE);
}

BOOL CNWDropDownCtrl::StepValue(int command) {
    if (!IsInputEnabled()) return FALSE;
    // Only the direction matters: minimum, small and large steps down all send the same signal,
    // and likewise upwards.
    switch (command) {
        case kNWCmdMinimum:
        case kNWCmdStepDown:
        case kNWCmdLargeStepDown: SetSignal(m_dMin); return TRUE;
        case kNWCmdMaximum:
        case kNWCmdStepUp:
        case kNWCmdLargeStepUp: SetSignal(m_dMax); return TRUE;
        case kNWCmdActivate: OpenMenu(0); return TRUE;
        default: break;
    }
    if (command >= kNWCmdContext && command <= kNWCmdNext) return FALSE;
    return CNWControl::StepValue(command);
}

void CNWDropDownCtrl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    FillSolid(dc, m_rect, m_look.crBack);
    {
        TextScope text(dc, displayFont(), TextColour());
        if (g_glyphs.list) {
            const int glyph = IsInputEnabled() ? m_nGlyphEnabled : m_nGlyphDisabled;
            // Subtracting 4 centres a cell 9 pixels wide: an arrow area from 84 to 100 has its
            // middle at 92, so the glyph starts at 88.
            const int cx = (m_rcArrow.left + m_rcArrow.right) / 2 - 4;
            const int cy = (m_rcArrow.top + m_rcArrow.bottom) / 2 - 4;
            ::ImageList_Draw(g_glyphs.list, glyph, dc->GetSafeHdc(), cx, cy, ILD_TRANSPARENT);
        }
        DrawLookText(dc, m_strName, m_rcText);
    }
    DrawHotEdge(dc);
    DrawFocusFrameIfFocused(dc);
}

// ---- CNWBitmapDropDownCtrl

CNWBitmapDropDownCtrl::CNWBitmapDropDownCtrl(CNWControlSite* site, UINT normalId, UINT openId, UINT thirdId,
                                             int stretchBorder)
    : CNWDropDownCtrl(site), m_nNormal(normalId), m_nOpen(openId), m_nThird(thirdId), m_nBorder(stretchBorder) {
    if (normalId) {
        nwdraw::LoadRef(normalId);
        const SIZE size = nwdraw::BitmapSize(normalId);
        m_nBitmapWidth = size.cx;
        m_nBitmapHeight = size.cy;
        m_nTileWidth = size.cx - 2 * stretchBorder;
        m_rect = RECT{0, 0, size.cx, size.cy};
        // The base constructor worked out the arrow and text areas before the bitmap size was
        // known, so they are computed again.
        OnRectChanged();
    }
    nwdraw::LoadRef(openId);
    nwdraw::LoadRef(thirdId);
}

CNWBitmapDropDownCtrl::~CNWBitmapDropDownCtrl() {
    nwdraw::ReleaseRef(m_nNormal);
    nwdraw::ReleaseRef(m_nOpen);
    nwdraw::ReleaseRef(m_nThird);
}

void CNWBitmapDropDownCtrl::SetTextMargins(int top, int left, int bottom, int right) {
    m_nMarginTop = top;
    m_nMarginLeft = left;
    m_nMarginBottom = bottom;
    m_nMarginRight = right;
}

void CNWBitmapDropDownCtrl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    const UINT id = (GetValue() >= 0.5 && m_nOpen) ? m_nOpen : m_nNormal;
    // Both bitmaps are drawn with the slice sizes taken from the normal one, so the open bitmap
    // needs the same dimensions.
    nwdraw::ThreeSlice(dc, id, m_rect, m_nBorder, m_nBitmapWidth, m_nBitmapHeight, m_nTileWidth);
    {
        TextScope text(dc, LookHas(kNWStyleBold) ? BoldFont() : NormalFont(), TextColour());
        RECT r = m_rect;
        r.right = m_rcText.right;
        // The look's margin applies only on the side the text is aligned to, and not to centred
        // text; the four text margins then always apply. With right alignment, a text edge at 104,
        // a look margin of 4 and a right margin of 2, the text ends at 98.
        if (m_look.nAlign == 2) r.right -= m_look.nMargin;
        else if (m_look.nAlign == 0) r.left += m_look.nMargin;
        r.top += m_nMarginTop;
        r.left += m_nMarginLeft;
        r.bottom -= m_nMarginBottom;
        r.right -= m_nMarginRight;
        const UINT align = (m_look.nAlign == 1 ? DT_CENTER : m_look.nAlign == 2 ? DT_RIGHT : DT_LEFT) | DT_SINGLELINE |
                           DT_VCENTER | DT_END_ELLIPSIS;
        // Name and value share one area, so the name wins when both flags are set.
        if (LookHas(kNWStyleShowName)) dc->DrawText(m_strName, &r, align);
        else if (LookHas(kNWStyleShowValue)) dc->DrawText(m_strValueText, &r, align);
    }
    DrawHotEdge(dc);
    DrawFocusFrameIfFocused(dc);
}

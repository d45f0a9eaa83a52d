/*
 * Draws a flat tool bar with a dotted gripper, either by adding to the control's own drawing
 * through custom draw or by painting the buttons itself. The constructor registers the message
 * handlers, and paintsItself() decides which way WM_PAINT goes; hot tracking and the repainting
 * command update depend on the same test. Size, font and image setup must come before painting,
 * which reads the results. The arrow bitmap, the measured width of a plain button and the theme
 * flags are shared by the bars, and the last bar destroyed frees the arrow bitmap.
 */
#include "ui/framework/controls/flat_bar.h"

#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "resources/templates.h"

BOOL g_bOldComCtl = FALSE;
// Stays -1 until a button without a drop-down arrow is drawn. The first width measured then serves
// all bars until OverrideEnvironment resets it.
int g_cxPlainButton = -1;
BOOL g_bThemedControls = FALSE;
CBitmap* g_pArrowBitmap = nullptr;

namespace {

int g_nBars = 0;
// False makes the next CreateEx copy g_bThemed into g_bThemedControls; later creations leave that
// value alone.
bool g_bThemesRead = false;
// Our toolbar window class's version, unless the environment is overridden.
DWORD g_nMajor = 4, g_nMinor = 70;
BOOL g_bThemed = FALSE;

constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kFlatBarLightGrey = RGB(192, 192, 192);
constexpr int kFaceWidth = 23, kFaceHeight = 22;
constexpr int kNarrowSeparator = 9;
constexpr UINT kSysColorChange = 0x0015;

}  // namespace

HRESULT GetComCtlVersion(DWORD* major, DWORD* minor) {
    if (!major || !minor) return E_INVALIDARG;
    *major = g_nMajor;
    *minor = g_nMinor;
    return S_OK;
}

// Call this before creating the bars it is meant for. The version is turned into g_bOldComCtl by a
// bar constructed while no other is alive, and the theme setting is picked up by the next
// CreateEx.
void CFlatBar::OverrideEnvironment(DWORD major, DWORD minor, BOOL themed) {
    g_nMajor = major;
    g_nMinor = minor;
    g_bThemed = themed;
    g_bThemesRead = false;
    g_cxPlainButton = -1;
}

int CFlatBar::LiveBars() { return g_nBars; }

CFlatBar::CFlatBar() : m_crBack(GetSysColor(COLOR_BTNFACE)) {
    if (g_nBars == 0) {
        DWORD major = 0, minor = 0;
        // Versions below 4.71 count as old: the default 4.70 does, while 4.71 and 5.0 do not.
        if (SUCCEEDED(GetComCtlVersion(&major, &minor))) g_bOldComCtl = major < 5 && !(major == 4 && minor >= 71);
    }
    // Counted after the zero test above, so the first bar is the one that evaluates the version.
    ++g_nBars;
    readSysColors();
    LOGFONTW lf{};
    HGDIOBJ gui = GetStockObject(DEFAULT_GUI_FONT);
    // When the GUI font cannot be read, the system font supplies the other attributes and gets a
    // normal weight and a new face name.
    if (!gui || !GetObjectW(gui, sizeof lf, &lf)) {
        GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
        lf.lfWeight = 400;
        const char16_t face[] = u"MS Sans Serif";
        // The array range includes the terminating zero, so the face name ends properly even over
        // a longer one.
        std::copy(std::begin(face), std::end(face), lf.lfFaceName);
    }
    // A positive height is the cell height, and width 0 lets the font mapper choose a width to
    // suit it.
    lf.lfHeight = 6;
    lf.lfWidth = 0;
    m_labelFont.CreateFontIndirect(&lf);
    m_staticBrush.CreateSolidBrush(m_crBack);
    computeImageOffset();

    onMessage(WM_NCCALCSIZE, [this](WPARAM w, LPARAM l) -> LRESULT {
        const LRESULT result = Default();
        // With wParam set, lParam points to NCCALCSIZE_PARAMS, otherwise to a bare RECT. Moving
        // just left and top shrinks the client area: docked horizontally, a left edge at 100
        // becomes 104.
        RECT* r = w ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(l)->rgrc[0] : reinterpret_cast<RECT*>(l);
        const POINT offset = GetClientOffset();
        r->left += offset.x;
        r->top += offset.y;
        return result;
    });
    onMessage(WM_NCPAINT, [this](WPARAM, LPARAM) -> LRESULT {
        CWindowDC dc(this);
        RECT window{}, client{};
        GetWindowRect(&window);
        GetClientRect(&client);
        const POINT offset = GetClientOffset();
        RECT whole{0, 0, window.right - window.left, window.bottom - window.top};
        // Everything outside the client area, in window coordinates.
        RECT inner{offset.x, offset.y, offset.x + client.right, offset.y + client.bottom};
        const int saved = dc.SaveDC();
        // Keeps the background fill from wiping out the buttons. The saved state drops this clip
        // again before the gripper is drawn.
        dc.ExcludeClipRect(inner);
        dc.FillSolidRect(&whole, m_crBack);
        dc.RestoreDC(saved);
        DrawGripper(&dc);
        return 0;
    });
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        CPaintDC dc(this);
        if (paintsItself())
            PaintButtons(&dc, &dc.m_ps.rcPaint);
        else
            PaintDefault(&dc, &dc.m_ps.rcPaint);
        return 0;
    });
    onReflectNotify(NM_CUSTOMDRAW, [this](NMHDR* hdr, LRESULT* result) -> BOOL {
        *result = OnCustomDraw(reinterpret_cast<NMTBCUSTOMDRAW*>(hdr));
        return TRUE;
    });
    onMessage(kSysColorChange, [this](WPARAM, LPARAM) -> LRESULT {
        // Refreshes the face, highlight, shadow and light colours; m_crBack, which the fills use,
        // is left as it was.
        readSysColors();
        return Default();
    });
    onMessage(WM_MOUSEMOVE, [this](WPARAM, LPARAM l) -> LRESULT {
        OnMouseMoveHot(POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
        return 0;
    });
    onMessage(WM_TIMER, [this](WPARAM id, LPARAM) -> LRESULT {
        // Other timers on this window still reach the default handling.
        if (id == m_nHotTimer) {
            OnHotTimer();
            return 0;
        }
        return Default();
    });
    onMessage(TB_SETBUTTONSIZE, [this](WPARAM, LPARAM size) -> LRESULT {
        // Width is in the low word and height in the high word. The image offset depends on both
        // sizes, so it is recomputed here and in the bitmap size handler.
        SetSizes(SIZE{LOWORD(static_cast<std::uintptr_t>(size)), HIWORD(static_cast<std::uintptr_t>(size))}, m_sizeImage);
        computeImageOffset();
        return TRUE;
    });
    onMessage(TB_SETBITMAPSIZE, [this](WPARAM, LPARAM size) -> LRESULT {
        m_sizeImage = SIZE{LOWORD(static_cast<std::uintptr_t>(size)), HIWORD(static_cast<std::uintptr_t>(size))};
        computeImageOffset();
        return TRUE;
    });
    onMessage(WM_CTLCOLORSTATIC, [this](WPARAM dc, LPARAM) -> LRESULT {
        SetBkColor(reinterpret_cast<HDC>(dc), m_crBack);
        // The brush stays the bar's property; child controls just borrow it to match the
        // background.
        return reinterpret_cast<LRESULT>(static_cast<HBRUSH>(m_staticBrush));
    });
}

CFlatBar::~CFlatBar() {
    for (HIMAGELIST& list : m_images)
        if (list) ImageList_Destroy(list);
    if (--g_nBars == 0) {
        delete g_pArrowBitmap;
        g_pArrowBitmap = nullptr;
    }
}

BOOL CFlatBar::CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, UINT id) {
    // The flat style is added for newer versions of the control alone, as already decided in the
    // constructor.
    if (!g_bOldComCtl) ctrlStyle |= TBSTYLE_FLAT;
    if (!CToolBar::CreateEx(parent, ctrlStyle, style, id)) return FALSE;
    m_hWndParent = parent ? parent->m_hWnd : nullptr;
    if (!g_bThemesRead) {
        // No visual-styles library on this platform: themed drawing applies only when the
        // environment says so.
        g_bThemedControls = g_bThemed;
        g_bThemesRead = true;
    }
    return TRUE;
}

BOOL CFlatBar::LoadToolBar(UINT id) {
    const resources::ToolbarRecord* record = resources::findToolbar(id);
    if (!record) return FALSE;
    // The button is 7 pixels larger than its image each way: a 16 by 15 image gives a 23 by 22
    // button.
    SetSizes(SIZE{record->width + 7, record->height + 7}, SIZE{record->width, record->height});
    std::vector<UINT> ids(record->ids.begin(), record->ids.end());
    if (!SetButtons(ids.data(), static_cast<int>(ids.size()))) return FALSE;
    // Must follow SetSizes and SetButtons, because it reads the sizes and looks through the
    // buttons for text.
    computeImageOffset();
    return LoadBitmap(id);
}

void CFlatBar::readSysColors() {
    m_crFace = GetSysColor(COLOR_BTNFACE);
    m_crHilite = GetSysColor(COLOR_BTNHIGHLIGHT);
    m_crShadow = GetSysColor(COLOR_BTNSHADOW);
    m_cr3dLight = GetSysColor(COLOR_3DLIGHT);
    // A light colour equal to the face would be invisible on it, so the highlight colour stands
    // in.
    if (m_cr3dLight == m_crFace) m_cr3dLight = m_crHilite;
}

void CFlatBar::computeImageOffset() {
    bool hasText = false;
    for (int i = 0; i < GetCount(); ++i) hasText |= !GetButtonText(i).IsEmpty();
    // Centres the image with integer division: button width 23 and image width 16 give 3. If even
    // one button has text, the vertical offset becomes the top border, which leaves the space
    // below for labels.
    m_ptImageOffset.x = (m_sizeButton.cx - m_sizeImage.cx) / 2;
    m_ptImageOffset.y = hasText ? m_cyTopBorder : (m_sizeButton.cy - m_sizeImage.cy) / 2;
}

// Nothing is repainted here, and an arrow bitmap already loaded keeps the colour it was mapped to
// until LoadSharedArrowBitmap runs again.
void CFlatBar::SetColors(COLORREF background, COLORREF dots) {
    m_crBack = background;
    m_crDots = dots;
    m_staticBrush.DeleteObject();
    m_staticBrush.CreateSolidBrush(m_crBack);
}

void CFlatBar::LoadSharedArrowBitmap() {
    // The bitmap's light grey becomes this bar's background. The bitmap is shared, so the colour
    // of the last bar to load it shows on all bars.
    COLORMAP map{kFlatBarLightGrey, m_crBack};
    HBITMAP bitmap = CreateMappedBitmap(nullptr, kArrowBitmap, 0, &map, 1);
    // The old bitmap is deleted only once the new one exists, so a failed load keeps the previous
    // arrow.
    if (!bitmap) return;
    delete g_pArrowBitmap;
    g_pArrowBitmap = new CBitmap;
    g_pArrowBitmap->Attach(bitmap);
}

void CFlatBar::SetFlat(BOOL flat) {
    // Compared as truth values, so 1 and 2 count as the same setting.
    if ((flat != FALSE) == (m_bFlat != FALSE)) return;
    m_bFlat = flat;
    if (!m_hWnd) return;
    if (!g_bOldComCtl) {
        LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
        style = flat ? (style | static_cast<LONG>(TBSTYLE_FLAT)) : (style & ~static_cast<LONG>(TBSTYLE_FLAT));
        SetWindowLongW(m_hWnd, GWL_STYLE, style);
    }
    // RDW_FRAME makes the area outside the client repaint too, including the gripper.
    RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}

BOOL CFlatBar::SetImageLists(UINT normal, UINT disabled, UINT hot, UINT checked, UINT pressed) {
    // Ordered by image kind, which is also the index into m_images, and not in parameter order.
    // Both orders must be kept in step with the kinds.
    const UINT ids[kImageKinds] = {normal, disabled, pressed, checked, hot};
    BOOL ok = TRUE;
    for (int k = 0; k < kImageKinds; ++k) {
        if (m_images[k]) ImageList_Destroy(m_images[k]);
        m_images[k] = nullptr;
        // Zero means there are no pictures of this kind, and PaintButtons falls back to another.
        // The normal kind is attempted regardless.
        if (k != kNormal && ids[k] == 0) continue;
        HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(ids[k]));
        // One failed load leaves its slot null and makes the result FALSE, but the remaining kinds
        // are still loaded.
        if (!bitmap) {
            ok = FALSE;
            continue;
        }
        m_images[k] = ImageList_Create(kFaceWidth, kFaceHeight, ILC_COLOR32 | ILC_MASK, 0, 4);
        // The list copies the pixels and treats magenta as transparent, so the bitmap can be
        // deleted right after. It is cut into faces 23 pixels wide: a strip of 92 gives 4.
        ImageList_AddMasked(m_images[k], bitmap, kMagenta);
        DeleteObject(bitmap);
    }
    return ok;
}

bool CFlatBar::dockedHorizontally() const { return (m_dwStyle & CBRS_ORIENT_HORZ) != 0; }

POINT CFlatBar::GetClientOffset() const {
    // Uses the same conditions as DrawGripper, so space is reserved just where a gripper is drawn.
    // Change the two together.
    if ((m_dwDockStyle & CBRS_ALIGN_ANY) == 0 || IsFloating()) return POINT{0, 0};
    if (m_dwStyle & CBRS_ORIENT_HORZ) return POINT{4, 0};
    if (m_dwStyle & CBRS_ORIENT_VERT) return POINT{0, 6};
    return POINT{0, 0};
}

void CFlatBar::DrawGripper(CDC* dc) const {
    if ((m_dwDockStyle & CBRS_ALIGN_ANY) == 0 || IsFloating()) return;
    if (m_dwStyle & CBRS_ORIENT_HORZ) {
        // Three columns at 3, 5 and 7 and ten rows from 7 to 25 make 30 dots; the vertical case
        // swaps the axes.
        for (int x = 3; x <= 7; x += 2)
            for (int y = 7; y <= 25; y += 2) dc->SetPixel(x, y, m_crDots);
    } else if (m_dwStyle & CBRS_ORIENT_VERT) {
        for (int x = 7; x <= 25; x += 2)
            for (int y = 3; y <= 7; y += 2) dc->SetPixel(x, y, m_crDots);
    }
}

void CFlatBar::DrawSeparator(CDC* dc, const RECT& rect) const {
    // A separator from 10 to 18 gets its dots at x 14, on every second row from the top.
    const int x = (rect.left + rect.right) / 2;
    for (int y = rect.top; y < rect.bottom; y += 2) dc->SetPixel(x, y, m_crDots);
}

// The arrow part of a drop-down button: from the width of a plain button to its right edge.
// Until a plain button was measured it takes the standard drop-down width at the right.
void CFlatBar::drawArrow(CDC* dc, const RECT& button) const {
    if (!g_pArrowBitmap || !g_pArrowBitmap->GetSafeHandle()) return;
    RECT part = button;
    // With a measured plain width of 23, a button from 40 to 75 has its arrow between 63 and 75. A
    // button no wider than a plain one has no arrow part and is left alone.
    part.left = g_cxPlainButton >= 0 ? button.left + g_cxPlainButton : button.right - kDropDownArrowWidth;
    if (part.left >= part.right) return;
    BITMAP info{};
    g_pArrowBitmap->GetObject(sizeof info, &info);
    CDC mem;
    mem.CreateCompatibleDC(dc);
    HGDIOBJ old = mem.SelectObject(*g_pArrowBitmap);
    dc->StretchBlt(part.left, part.top, part.right - part.left, part.bottom - part.top, &mem, 0, 0, info.bmWidth,
                   info.bmHeight, SRCCOPY);
    // The shared bitmap must leave this DC, or the next drawArrow could not select it.
    mem.SelectObject(old);
}

LRESULT CFlatBar::OnCustomDraw(NMTBCUSTOMDRAW* draw) {
    NMCUSTOMDRAW& cd = draw->nmcd;
    CDC dc;
    // The DC belongs to the control, so it is detached before returning; otherwise the destructor
    // of dc would delete it. Each case therefore leaves by break, not by return.
    dc.Attach(cd.hdc);
    LRESULT result = CDRF_DODEFAULT;
    switch (cd.dwDrawStage) {
        case CDDS_PREPAINT: {
            RECT client{};
            GetClientRect(&client);
            dc.FillSolidRect(&client, m_crBack);
            // Without the item flag the control would send no notifications for single buttons,
            // and the arrows would never be drawn.
            result = CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
            break;
        }
        // Asks for the stage after this button is painted, where the arrow goes on top of the
        // finished face.
        case CDDS_ITEMPREPAINT: result = CDRF_NOTIFYPOSTPAINT; break;
        case CDDS_ITEMPOSTPAINT:
            if (g_bThemedControls) {
                const int index = CommandToIndex(static_cast<UINT>(cd.dwItemSpec));
                if (index >= 0) {
                    RECT r{};
                    GetItemRect(index, &r);
                    if (GetButtonStyle(index) & TBSTYLE_DROPDOWN)
                        drawArrow(&dc, r);
                    else if (g_cxPlainButton == -1)
                        g_cxPlainButton = r.right - r.left;
                }
            }
            break;
        default: break;
    }
    dc.Detach();
    return result;
}

void CFlatBar::PaintButtons(CDC* dc, const RECT* update) {
    if (!m_hImageList && !m_images[kNormal]) {
        // A bar without images still gets a list of its image size.
        m_hImageList = ImageList_Create(m_sizeImage.cx, m_sizeImage.cy, ILC_MASK, 0, 4);
        m_bOwnImageList = true;
    }
    RECT client{};
    GetClientRect(&client);
    // Fills the whole client area although just some buttons may be redrawn. In WM_PAINT the DC is
    // clipped to the update region, so buttons skipped below keep their pixels.
    dc->FillSolidRect(&client, m_crBack);
    HGDIOBJ oldFont = dc->SelectObject(m_labelFont);
    dc->SetTextColor(RGB(0, 0, 0));
    dc->SetBkMode(TRANSPARENT);
    POINT cursor{};
    GetCursorPos(&cursor);
    ::ScreenToClient(m_hWnd, &cursor);
    for (int i = 0; i < GetCount(); ++i) {
        const Item& item = m_buttons[static_cast<size_t>(i)];
        const TBBUTTON& b = item.button;
        const RECT& r = item.rect;
        if (b.fsState & TBSTATE_HIDDEN) continue;
        if (b.fsStyle & TBSTYLE_SEP) {
            // Dots appear in separators narrower than 9 pixels on a horizontal bar; wider ones
            // remain plain gaps. A wrapping separator on a floating bar acts as a line break and
            // stays empty.
            const bool wrapsFloating = IsFloating() && (b.fsState & TBSTATE_WRAP);
            if (!wrapsFloating && dockedHorizontally() && r.right - r.left < kNarrowSeparator) DrawSeparator(dc, r);
            continue;
        }
        RECT overlap{};
        if (update && !IntersectRect(&overlap, &r, update)) continue;
        const bool pressed = b.fsState & TBSTATE_PRESSED;
        const bool enabled = b.fsState & TBSTATE_ENABLED;
        const bool checked = b.fsState & TBSTATE_CHECKED;
        // The live cursor position counts as well as m_nHot, so a button under the pointer looks
        // hot even before a mouse move arrives.
        const bool hot = i == m_nHot || PtInRect(&r, cursor);
        dc->FillSolidRect(&r, m_crBack);
        HIMAGELIST list = GetButtonImageList(i);
        if (!list) {
            // The button's own list comes first, then disabled, pressed, checked, hot and normal.
            // A state without its list falls through: a checked button under the pointer shows the
            // hot picture if no checked list exists.
            if (!enabled && m_images[kDisabled])
                list = m_images[kDisabled];
            else if (pressed && m_images[kPressed])
                list = m_images[kPressed];
            else if (checked && m_images[kChecked])
                list = m_images[kChecked];
            else if (hot && !pressed && enabled && m_bHotImage && m_images[kHot])
                list = m_images[kHot];
            else
                list = m_images[kNormal] ? m_images[kNormal] : m_hImageList;
        }
        // A negative index means no image. The face is placed at the button's corner, and
        // m_ptImageOffset goes just into the label position below.
        if (list && b.iBitmap >= 0) ImageList_Draw(list, b.iBitmap, *dc, r.left, r.top, ILD_TRANSPARENT);
        if (!item.text.IsEmpty()) {
            const int shift = pressed ? 2 : 0;
            // The label starts under the image and moves 2 pixels right and down while pressed.
            // With button top 0, image height 15 and vertical offset 2, it starts at 18, or at 20
            // when pressed.
            RECT text{r.left + 3 + shift, r.top + m_sizeImage.cy + m_ptImageOffset.y + 1 + shift, r.right - 3 + shift,
                      r.bottom - 3 + shift};
            CString label = item.text;
            dc->DrawText(label, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
        }
        if (b.fsStyle & TBSTYLE_DROPDOWN)
            drawArrow(dc, r);
        else if (g_cxPlainButton == -1)
            g_cxPlainButton = r.right - r.left;
    }
    dc->SelectObject(oldFont);
}

void CFlatBar::RepaintButton(int index, BOOL erase) {
    RECT r{};
    GetItemRect(index, &r);
    InvalidateRect(&r, erase);
}

void CFlatBar::OnMouseMoveHot(POINT pt) {
    if (!paintsItself()) return;
    int hot = HitTestButton(pt);
    if (hot >= 0) {
        const TBBUTTON& b = Button(hot);
        // Separators and disabled buttons count as no button, so moving onto one also clears the
        // previous hot face.
        if ((b.fsStyle & TBSTYLE_SEP) || !(b.fsState & TBSTATE_ENABLED)) hot = -1;
    }
    if (hot != m_nHot) {
        if (m_nHot >= 0) RepaintButton(m_nHot, FALSE);
        m_nHot = hot;
        if (hot >= 0) RepaintButton(hot, FALSE);
    }
    // No mouse move arrives after the pointer has left, so a timer looks for that. Setting it
    // again under the same id restarts the wait with each move.
    CWnd::SetTimer(m_nHotTimer, kHotTimerMs);
}

void CFlatBar::OnHotTimer() {
    POINT cursor{};
    GetCursorPos(&cursor);
    RECT window{};
    GetWindowRect(&window);
    // While the pointer is still over the window the timer keeps running; it stops after the first
    // tick that finds the pointer outside.
    if (PtInRect(&window, cursor)) return;
    if (m_nHot >= 0) {
        RepaintButton(m_nHot, FALSE);
        m_nHot = -1;
    }
    CWnd::KillTimer(m_nHotTimer);
}

void CFlatBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    if (!paintsItself()) {
        CToolBar::OnUpdateCmdUI(target, disableIfNoHandler);
        return;
    }
    // The styles are remembered so that just the buttons changed by the update handlers are
    // repainted at the end.
    std::vector<UINT> before;
    for (int i = 0; i < GetCount(); ++i) before.push_back(GetButtonStyle(i));
    CFlatBarCmdUI state;
    // Enable and SetCheck find the bar through this pointer and the button through m_nIndex.
    state.m_pOther = this;
    state.m_nIndexMax = static_cast<UINT>(GetCount());
    for (int i = 0; i < GetCount(); ++i) {
        if (Button(i).fsStyle & TBSTYLE_SEP) continue;
        state.m_nIndex = static_cast<UINT>(i);
        state.m_nID = GetItemID(i);
        // One state object serves all buttons, so the mark left by Enable for the previous one
        // must be cleared.
        state.m_bEnableChanged = FALSE;
        state.DoUpdate(target, disableIfNoHandler);
    }
    for (int i = 0; i < GetCount(); ++i)
        if (GetButtonStyle(i) != before[static_cast<size_t>(i)]) RepaintButton(i, TRUE);
}

void CFlatBarCmdUI::Enable(BOOL on) {
    // Set even if the style stays the same, because it records that Enable was called, not that
    // something changed.
    m_bEnableChanged = TRUE;
    auto* bar = dynamic_cast<CFlatBar*>(m_pOther);
    if (!bar) return;
    const int index = static_cast<int>(m_nIndex);
    const UINT old = bar->GetButtonStyle(index);
    const UINT style = on ? (old & ~TBBS_DISABLED) : (old | TBBS_DISABLED);
    if (style != old) bar->SetButtonStyle(index, style);
}

void CFlatBarCmdUI::SetCheck(int check) {
    auto* bar = dynamic_cast<CFlatBar*>(m_pOther);
    if (!bar) return;
    const int index = static_cast<int>(m_nIndex);
    const UINT old = bar->GetButtonStyle(index);
    // Clearing both bits first lets checked and indeterminate replace each other. Values other
    // than 1 and 2 leave the button unchecked.
    UINT style = old & ~(TBBS_CHECKED | TBBS_INDETERMINATE);
    if (check == 1) style |= TBBS_CHECKED;
    if (check == 2) style |= TBBS_INDETERMINATE;
    // A plain button becomes a check button on the first call, even for 0; a button in a group
    // keeps its kind.
    if (!(style & (TBBS_CHECKBOX | TBBS_GROUP))) style |= TBBS_CHECKBOX;
    if (style != old) bar->SetButtonStyle(index, style);
}

void CFlatBar::OnButtonUp(POINT pt) {
    // The whole bar shows without hot faces at once, before the click goes out.
    if (paintsItself()) {
        m_bHotImage = FALSE;
        // RDW_UPDATENOW paints before this call returns, while the flag is still off. Plain
        // invalidation would paint later, with hot faces allowed again.
        RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        m_bHotImage = TRUE;
    }
    CToolBar::OnButtonUp(pt);
}

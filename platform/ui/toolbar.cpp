/*
 * A toolbar that keeps its buttons in a list, each with its rectangle, and does its own layout,
 * painting and mouse handling. Changes to sizes, buttons or visibility go through layout(), which
 * recomputes the rectangles that hit testing and painting read. A click runs from button down,
 * which marks the item pressed and captures the mouse, to OnButtonUp, which sends the command to
 * the owner. The TB_ messages reach the same state as the methods. In the update pass CToolCmdUI
 * changes buttons through GetButtonStyle and SetButtonStyle, whose packed form holds style and
 * state together.
 */
#include "platform/ui/toolbar.h"

#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "platform/ui/message_loop.h"

namespace {

constexpr LPCWSTR kToolbarClass = u"VexilToolbarWindow";

void registerToolbarClass() {
    WNDCLASSW existing{};
    // The class is registered once; later toolbars find it and return here.
    if (GetClassInfoW(nullptr, kToolbarClass, &existing)) return;
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW));
    wc.lpszClassName = kToolbarClass;
    RegisterClassW(&wc);
}

}  // namespace

// The handlers capture this, so they work on the object that owns them and need no lookup from the
// window handle.
CToolBar::CToolBar() {
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        CPaintDC dc(this);
        PaintDefault(&dc, &dc.m_ps.rcPaint);
        return 0;
    });
    // Claims the erase as done, because PaintDefault fills the background itself.
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return TRUE; });
    onMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM lp) -> LRESULT {
        const int hit = HitTestButton(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        if (hit < 0) return 0;
        const TBBUTTON& b = m_buttons[static_cast<size_t>(hit)].button;
        // Separators and disabled buttons swallow the click without a press or a command.
        if ((b.fsStyle & TBSTYLE_SEP) || !(b.fsState & TBSTATE_ENABLED)) return 0;
        // A copy, so the notification below does not depend on the button list staying as it is.
        const RECT rect = m_buttons[static_cast<size_t>(hit)].rect;
        // The face takes the first m_sizeButton.cx pixels and the arrow the rest: for a button
        // starting at x = 10 with a width of 23, the arrow begins at 33.
        if ((b.fsStyle & TBSTYLE_DROPDOWN) && GET_X_LPARAM(lp) >= rect.left + m_sizeButton.cx) {
            // The arrow: the owner shows its menu; the button itself is not pressed.
            NMTOOLBARW nm{};
            nm.hdr.hwndFrom = m_hWnd;
            nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
            nm.hdr.code = TBN_DROPDOWN;
            nm.iItem = b.idCommand;
            nm.tbButton = b;
            nm.rcButton = rect;
            // Commands and drop-downs go to the owner set at creation, with the parent as
            // fallback.
            HWND owner = m_hWndOwner ? m_hWndOwner : ::GetParent(m_hWnd);
            if (owner) ::SendMessageW(owner, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
            return 0;
        }
        // Remembers which button went down; OnButtonUp compares it with the button under the
        // mouse. The capture taken below makes the release arrive here even when the mouse has
        // left the bar.
        m_nPressed = hit;
        m_buttons[static_cast<size_t>(hit)].button.fsState |= TBSTATE_PRESSED;
        ::SetCapture(m_hWnd);
        InvalidateRect(&m_buttons[static_cast<size_t>(hit)].rect, FALSE);
        return 0;
    });
    onMessage(WM_LBUTTONUP, [this](WPARAM, LPARAM lp) -> LRESULT {
        OnButtonUp(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        return 0;
    });
    // A right click asks the parent for a context menu, naming the toolbar and the screen point,
    // as a standard control's default handling does.
    onMessage(WM_RBUTTONUP, [this](WPARAM, LPARAM lp) -> LRESULT {
        POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        ::ClientToScreen(m_hWnd, &at);
        if (HWND parent = ::GetParent(m_hWnd))
            ::SendMessageW(parent, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd), MAKELPARAM(at.x, at.y));
        return 0;
    });
    onMessage(TB_BUTTONCOUNT, [this](WPARAM, LPARAM) -> LRESULT { return GetCount(); });
    onMessage(TB_GETBUTTON, [this](WPARAM index, LPARAM out) -> LRESULT {
        // The index is unsigned, so a negative value passed by a caller becomes huge and fails
        // this one test.
        if (index >= m_buttons.size() || !out) return FALSE;
        *reinterpret_cast<TBBUTTON*>(out) = m_buttons[index].button;
        return TRUE;
    });
    onMessage(TB_GETITEMRECT, [this](WPARAM index, LPARAM out) -> LRESULT {
        if (index >= m_buttons.size() || !out) return FALSE;
        *reinterpret_cast<RECT*>(out) = m_buttons[index].rect;
        return TRUE;
    });
    onMessage(TB_COMMANDTOINDEX, [this](WPARAM id, LPARAM) -> LRESULT { return CommandToIndex(static_cast<UINT>(id)); });
    onMessage(TB_GETSTATE, [this](WPARAM id, LPARAM) -> LRESULT {
        const int i = CommandToIndex(static_cast<UINT>(id));
        // An unknown id gives -1, which no real state byte can equal.
        return i < 0 ? -1 : m_buttons[static_cast<size_t>(i)].button.fsState;
    });
    onMessage(TB_SETSTATE, [this](WPARAM id, LPARAM state) -> LRESULT {
        const int i = CommandToIndex(static_cast<UINT>(id));
        if (i < 0) return FALSE;
        // The state byte is replaced as a whole, so a caller must pass TBSTATE_ENABLED again to
        // keep a button enabled. The layout follows because the hidden bit may have changed.
        m_buttons[static_cast<size_t>(i)].button.fsState = static_cast<BYTE>(state);
        layout();
        return TRUE;
    });
    onMessage(TB_SETBUTTONSIZE, [this](WPARAM, LPARAM size) -> LRESULT {
        // Width is in the low word and height in the high word, the same packing TB_GETBUTTONSIZE
        // returns.
        m_sizeButton = SIZE{LOWORD(static_cast<std::uintptr_t>(size)), HIWORD(static_cast<std::uintptr_t>(size))};
        layout();
        return TRUE;
    });
    onMessage(TB_SETBITMAPSIZE, [this](WPARAM, LPARAM size) -> LRESULT {
        // No layout is needed: the rectangles come from the button size, and the image is centred
        // when drawn.
        m_sizeImage = SIZE{LOWORD(static_cast<std::uintptr_t>(size)), HIWORD(static_cast<std::uintptr_t>(size))};
        return TRUE;
    });
    onMessage(TB_GETBUTTONSIZE, [this](WPARAM, LPARAM) -> LRESULT { return MAKELPARAM(m_sizeButton.cx, m_sizeButton.cy); });
    onMessage(TB_SETIMAGELIST, [this](WPARAM, LPARAM list) -> LRESULT {
        HIMAGELIST old = m_hImageList;
        m_hImageList = reinterpret_cast<HIMAGELIST>(list);
        return reinterpret_cast<LRESULT>(old);
    });
    onMessage(TB_GETIMAGELIST, [this](WPARAM, LPARAM) -> LRESULT { return reinterpret_cast<LRESULT>(m_hImageList); });
    // The low 16 bits of the window style hold the toolbar's own styles; the high half belongs to
    // the window.
    onMessage(TB_GETSTYLE, [this](WPARAM, LPARAM) -> LRESULT { return GetWindowLongW(m_hWnd, GWL_STYLE) & 0xFFFF; });
    onMessage(TB_SETSTYLE, [this](WPARAM, LPARAM style) -> LRESULT {
        const LONG s = GetWindowLongW(m_hWnd, GWL_STYLE);
        // Keeps the high half, so bits such as WS_VISIBLE survive a change of toolbar style.
        SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>((s & ~0xFFFF) | (style & 0xFFFF)));
        return 0;
    });
    onMessage(TB_HITTEST, [this](WPARAM, LPARAM pt) -> LRESULT {
        return pt ? HitTestButton(*reinterpret_cast<POINT*>(pt)) : -1;
    });
}

void CToolBar::OnButtonUp(POINT pt) {
    // A release without a press on this bar, for example after a click on a separator, does
    // nothing.
    if (m_nPressed < 0) return;
    const int index = m_nPressed;
    // Cleared before the capture is released and the command sent, so a nested call finds no press
    // to finish a second time.
    m_nPressed = -1;
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    Item& item = m_buttons[static_cast<size_t>(index)];
    item.button.fsState &= static_cast<BYTE>(~TBSTATE_PRESSED);
    InvalidateRect(&item.rect, FALSE);
    // Releasing over another button, or outside the bar, cancels the click; the button has already
    // been drawn up again.
    if (HitTestButton(pt) != index) return;
    // The check is flipped before the command goes out, so the owner reads the new state in its
    // handler.
    if (item.button.fsStyle & TBSTYLE_CHECK) item.button.fsState ^= TBSTATE_CHECKED;
    HWND owner = m_hWndOwner ? m_hWndOwner : ::GetParent(m_hWnd);
    // Sent last: the owner may rebuild the buttons while it handles the command, and item is not
    // used after this.
    if (owner) ::SendMessageW(owner, WM_COMMAND, MAKEWPARAM(item.button.idCommand, BN_CLICKED), reinterpret_cast<LPARAM>(m_hWnd));
}

CToolBar::~CToolBar() {
    // LoadBitmap sets the flag for the list it creates; without the flag the handle is left alone.
    if (m_bOwnImageList && m_hImageList) ImageList_Destroy(m_hImageList);
}

BOOL CToolBar::CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, UINT id) {
    registerToolbarClass();
    m_dwStyle = style & (CBRS_ALIGN_ANY | CBRS_FLOATING | CBRS_TOOLTIPS | CBRS_FLYBY);
    // Without an alignment bit the bar docks at the top.
    if (!(m_dwStyle & CBRS_ALIGN_ANY)) m_dwStyle |= CBRS_ALIGN_TOP;
    m_hWndOwner = parent ? parent->m_hWnd : nullptr;
    // The low word of ctrlStyle becomes the toolbar style that drawFace tests for TBSTYLE_FLAT and
    // that TB_GETSTYLE returns.
    const DWORD windowStyle = WS_CHILD | (style & WS_VISIBLE) | (ctrlStyle & 0xFFFF);
    return CWnd::CreateEx(0, kToolbarClass, nullptr, windowStyle, RECT{0, 0, 100, m_sizeButton.cy + 4}, parent, id);
}

// The bitmap is loaded before the old list is touched, so a failure leaves the bar with its
// images.
BOOL CToolBar::LoadBitmap(UINT id) {
    HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(id));
    if (!bitmap) return FALSE;
    if (m_bOwnImageList && m_hImageList) ImageList_Destroy(m_hImageList);
    // The image size is read here, so it must be set before the load; a later change does not cut
    // the bitmap again.
    m_hImageList = ImageList_Create(m_sizeImage.cx, m_sizeImage.cy, ILC_MASK, 0, 4);
    m_bOwnImageList = true;
    // Pixels of this light grey become transparent. The list keeps its own copy of the images,
    // which is why the bitmap can be deleted next.
    ImageList_AddMasked(m_hImageList, bitmap, RGB(192, 192, 192));
    DeleteObject(bitmap);
    return TRUE;
}

// Replaces all buttons. An id of 0 makes a separator; the others take images in order without
// counting separators, so ids 10, 0, 20 get image 0, a separator and image 1.
BOOL CToolBar::SetButtons(const UINT* ids, int count) {
    if (count < 0 || (count > 0 && !ids)) return FALSE;
    m_buttons.clear();
    int image = 0;
    for (int i = 0; i < count; ++i) {
        Item item;
        item.button.idCommand = static_cast<int>(ids[i]);
        item.button.fsState = TBSTATE_ENABLED;
        if (ids[i] == 0) {
            item.button.fsStyle = TBSTYLE_SEP;
            // For a separator iBitmap is its width in pixels, not an image index; layout() reads
            // it that way.
            item.button.iBitmap = kSeparatorWidth;
        } else {
            item.button.fsStyle = TBSTYLE_BUTTON;
            item.button.iBitmap = image++;
        }
        m_buttons.push_back(item);
    }
    layout();
    return TRUE;
}

BOOL CToolBar::InsertButton(int index, const TBBUTTON& button) {
    // An index equal to the count is allowed and appends.
    if (index < 0 || index > GetCount()) return FALSE;
    Item item;
    item.button = button;
    m_buttons.insert(m_buttons.begin() + index, item);
    layout();
    return TRUE;
}

void CToolBar::SetSizes(SIZE button, SIZE image) {
    m_sizeButton = button;
    m_sizeImage = image;
    layout();
}

UINT CToolBar::GetItemID(int index) const {
    if (index < 0 || index >= GetCount()) return 0;
    return static_cast<UINT>(m_buttons[static_cast<size_t>(index)].button.idCommand);
}

// Separators are passed over, so a search for id 0 does not stop at one. With duplicate ids the
// first button wins.
int CToolBar::CommandToIndex(UINT id) const {
    for (int i = 0; i < GetCount(); ++i)
        if (static_cast<UINT>(m_buttons[static_cast<size_t>(i)].button.idCommand) == id &&
            !(m_buttons[static_cast<size_t>(i)].button.fsStyle & TBSTYLE_SEP))
            return i;
    return -1;
}

void CToolBar::GetItemRect(int index, RECT* rect) const {
    if (!rect) return;
    *rect = (index >= 0 && index < GetCount()) ? m_buttons[static_cast<size_t>(index)].rect : RECT{0, 0, 0, 0};
}

// Packs the style byte in the low bits and the state byte from bit 16 up, with the enabled bit
// inverted. A plain enabled button therefore has a high part of 0, and a set bit there means
// disabled. An index out of range also gives 0.
UINT CToolBar::GetButtonStyle(int index) const {
    if (index < 0 || index >= GetCount()) return 0;
    const TBBUTTON& b = m_buttons[static_cast<size_t>(index)].button;
    return static_cast<UINT>(b.fsStyle) | (static_cast<UINT>(b.fsState ^ TBSTATE_ENABLED) << 16);
}

// Undoes the packing of GetButtonStyle: the same exclusive or turns the inverted bit back. It does
// not repaint unless it lays out, so CToolCmdUI invalidates the button itself.
void CToolBar::SetButtonStyle(int index, UINT style) {
    if (index < 0 || index >= GetCount()) return;
    TBBUTTON& b = m_buttons[static_cast<size_t>(index)].button;
    const BYTE oldStyle = b.fsStyle;
    b.fsStyle = static_cast<BYTE>(style & 0xFF);
    b.fsState = static_cast<BYTE>(((style >> 16) & 0xFF) ^ TBSTATE_ENABLED);
    // Of the style bits, these two decide how much room a button takes.
    if ((oldStyle ^ b.fsStyle) & (TBSTYLE_DROPDOWN | TBSTYLE_SEP)) layout();
}

void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int image) {
    if (index < 0 || index >= GetCount()) return;
    TBBUTTON& b = m_buttons[static_cast<size_t>(index)].button;
    b.idCommand = static_cast<int>(id);
    b.iBitmap = image;
    b.fsStyle = static_cast<BYTE>(style & 0xFF);
    b.fsState = static_cast<BYTE>(((style >> 16) & 0xFF) ^ TBSTATE_ENABLED);
    // Always laid out, because the image argument is a width when the button is a separator.
    layout();
}

// Null clears the text. Nothing is laid out or repainted, since drawFace draws the image alone.
void CToolBar::SetButtonText(int index, LPCWSTR text) {
    if (index < 0 || index >= GetCount()) return;
    m_buttons[static_cast<size_t>(index)].text = text ? text : u"";
}

CString CToolBar::GetButtonText(int index) const {
    if (index < 0 || index >= GetCount()) return CString();
    return m_buttons[static_cast<size_t>(index)].text;
}

// A separator can be the result, so callers must test for it. The right and bottom edges do not
// belong to a rectangle, so a point on the border of two neighbours hits the second.
int CToolBar::HitTestButton(POINT pt) const {
    for (int i = 0; i < GetCount(); ++i) {
        const Item& item = m_buttons[static_cast<size_t>(i)];
        if (!(item.button.fsState & TBSTATE_HIDDEN) && PtInRect(&item.rect, pt)) return i;
    }
    return -1;
}

SIZE CToolBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
    layout();
    // Starts from one button's height, so a bar without buttons still has a height but no width
    // beyond its borders and gripper.
    int right = m_cxLeftBorder, bottom = m_cyTopBorder + m_sizeButton.cy;
    for (const Item& item : m_buttons) {
        right = std::max<int>(right, item.rect.right);
        bottom = std::max<int>(bottom, item.rect.bottom);
    }
    SIZE size{right + m_cxRightBorder, bottom + m_cyBottomBorder};
    if (m_dwStyle & CBRS_ORIENT_HORZ) size.cx += GripperSize();
    else size.cy += GripperSize();
    // 32767 stands for as long as possible along the direction asked for; the other dimension
    // keeps its computed value.
    if (bStretch) (bHorz ? size.cx : size.cy) = 32767;
    return size;
}

// Places the buttons in a single line without wrapping. With no borders, a button width of 23 and
// a separator of 8, a button, a separator and a button span 0 to 23, 23 to 31 and 31 to 54.
void CToolBar::layout() {
    // A floating bar is laid out as a row even if its style says vertical.
    const bool vertical = (m_dwStyle & CBRS_ORIENT_VERT) && !(m_dwStyle & CBRS_FLOATING);
    int x = m_cxLeftBorder, y = m_cyTopBorder;
    for (Item& item : m_buttons) {
        if (item.button.fsState & TBSTATE_HIDDEN) {
            // A hidden button gets an empty rectangle and no room, so the next one moves into its
            // place.
            item.rect = RECT{0, 0, 0, 0};
            continue;
        }
        int extent = m_sizeButton.cx;
        if (item.button.fsStyle & TBSTYLE_SEP)
            extent = item.button.iBitmap > 0 ? item.button.iBitmap : kSeparatorWidth;
        else if (item.button.fsStyle & TBSTYLE_DROPDOWN)
            extent += kDropDownArrowWidth;
        if (vertical) {
            // In a column the separator's extent is its height, and its width is that of a button.
            const int height = (item.button.fsStyle & TBSTYLE_SEP) ? extent : m_sizeButton.cy;
            item.rect = RECT{x, y, x + m_sizeButton.cx, y + height};
            y += height;
        } else {
            item.rect = RECT{x, y, x + extent, y + m_sizeButton.cy};
            x += extent;
        }
    }
    if (m_hWnd) Invalidate(TRUE);
}

// Asks the parent, not the owner, through NM_CUSTOMDRAW. The answer is a set of CDRF_ flags that
// PaintDefault acts on; without a parent the default drawing is chosen.
LRESULT CToolBar::customDraw(DWORD stage, HDC dc, const RECT& rc, DWORD_PTR item, UINT state) {
    HWND parent = ::GetParent(m_hWnd);
    if (!parent) return CDRF_DODEFAULT;
    NMTBCUSTOMDRAW nm{};
    nm.nmcd.hdr.hwndFrom = m_hWnd;
    nm.nmcd.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    nm.nmcd.hdr.code = NM_CUSTOMDRAW;
    nm.nmcd.dwDrawStage = stage;
    nm.nmcd.hdc = dc;
    nm.nmcd.rc = rc;
    nm.nmcd.dwItemSpec = item;
    nm.nmcd.uItemState = state;
    return ::SendMessageW(parent, WM_NOTIFY, nm.nmcd.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

void CToolBar::drawFace(CDC* dc, int index) {
    const Item& item = m_buttons[static_cast<size_t>(index)];
    const TBBUTTON& b = item.button;
    RECT r = item.rect;
    if (b.fsStyle & TBSTYLE_SEP) {
        // The etched line is centred: edges 23 and 31 give a middle of 27 and a line from 26 to
        // 28.
        const int mid = (r.left + r.right) / 2;
        RECT line{mid - 1, r.top + 2, mid + 1, r.bottom - 2};
        dc->DrawEdge(&line, EDGE_ETCHED, BF_LEFT);
        return;
    }
    const bool down = b.fsState & (TBSTATE_PRESSED | TBSTATE_CHECKED);
    // A flat bar draws no raised edge, but a pressed or checked button is sunken in both styles.
    const bool flat = GetWindowLongW(m_hWnd, GWL_STYLE) & TBSTYLE_FLAT;
    if (down)
        dc->DrawEdge(&r, BDR_SUNKENOUTER, BF_RECT);
    else if (!flat)
        dc->DrawEdge(&r, BDR_RAISEDINNER, BF_RECT);
    // A button that is down moves its image one pixel right and down, in step with the sunken
    // edge.
    const int shift = down ? 1 : 0;
    const int faceWidth = m_sizeButton.cx;
    if (m_hImageList && b.iBitmap >= 0) {
        // Centred in the face without the arrow: a 16-pixel image in a 23-pixel face starts (23 -
        // 16) / 2 = 3 pixels in, or 4 when down.
        const int x = r.left + (faceWidth - m_sizeImage.cx) / 2 + shift;
        const int y = r.top + (m_sizeButton.cy - m_sizeImage.cy) / 2 + shift;
        ImageList_Draw(m_hImageList, b.iBitmap, *dc, x, y, ILD_TRANSPARENT);
    }
    if (b.fsStyle & TBSTYLE_DROPDOWN) {
        const int ax = r.left + faceWidth + kDropDownArrowWidth / 2, ay = (r.top + r.bottom) / 2;
        // Draws a small triangle pointing down, in rows of 5, 3 and 1 pixels.
        for (int k = 0; k < 3; ++k)
            for (int dx = -2 + k; dx <= 2 - k; ++dx) dc->SetPixel(ax + dx, ay - 1 + k, GetSysColor(COLOR_BTNTEXT));
    }
}

void CToolBar::PaintDefault(CDC* dc, const RECT* update) {
    RECT client{};
    GetClientRect(&client);
    dc->FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
    // The parent is asked after the background is filled, so what it paints in this stage is not
    // covered by the fill.
    const LRESULT paint = customDraw(CDDS_PREPAINT, *dc, client, 0, 0);
    if (!(paint & CDRF_SKIPDEFAULT)) {
        for (int i = 0; i < GetCount(); ++i) {
            const Item& item = m_buttons[static_cast<size_t>(i)];
            if (item.button.fsState & TBSTATE_HIDDEN) continue;
            RECT overlap{};
            // Buttons outside the update rectangle are skipped; a null update draws them all.
            if (update && !IntersectRect(&overlap, &item.rect, update)) continue;
            UINT state = 0;
            if (item.button.fsState & TBSTATE_PRESSED) state |= CDIS_SELECTED;
            if (item.button.fsState & TBSTATE_CHECKED) state |= CDIS_CHECKED;
            if (!(item.button.fsState & TBSTATE_ENABLED)) state |= CDIS_DISABLED;
            LRESULT itemPaint = CDRF_DODEFAULT;
            // The parent hears of single buttons only if it asked for that in its first answer.
            if (paint & CDRF_NOTIFYITEMDRAW)
                itemPaint = customDraw(CDDS_ITEMPREPAINT, *dc, item.rect, static_cast<DWORD_PTR>(item.button.idCommand), state);
            if (!(itemPaint & CDRF_SKIPDEFAULT)) drawFace(dc, i);
            if (itemPaint & CDRF_NOTIFYPOSTPAINT)
                customDraw(CDDS_ITEMPOSTPAINT, *dc, item.rect, static_cast<DWORD_PTR>(item.button.idCommand), state);
        }
    }
    // Sent even when the parent skipped the default drawing, as long as it asked for it.
    if (paint & CDRF_NOTIFYPOSTPAINT) customDraw(CDDS_POSTPAINT, *dc, client, 0, 0);
}

// One state object is reused for all buttons, and its handlers' calls reach this bar through
// m_pOther.
void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    CToolCmdUI state;
    state.m_pOther = this;
    state.m_nIndexMax = static_cast<UINT>(GetCount());
    for (int i = 0; i < GetCount(); ++i) {
        const TBBUTTON& b = m_buttons[static_cast<size_t>(i)].button;
        if (b.fsStyle & TBSTYLE_SEP) continue;
        state.m_nIndex = static_cast<UINT>(i);
        state.m_nID = static_cast<UINT>(b.idCommand);
        // Cleared for each button, or an Enable call made for an earlier one would carry over to
        // the next.
        state.m_bEnableChanged = FALSE;
        state.DoUpdate(target, disableIfNoHandler);
    }
}

void CToolCmdUI::Enable(BOOL on) {
    m_bEnableChanged = TRUE;
    auto* bar = dynamic_cast<CToolBar*>(m_pOther);
    if (!bar) return;
    const int index = static_cast<int>(m_nIndex);
    UINT style = bar->GetButtonStyle(index) & ~TBBS_DISABLED;
    // Disabling also drops the pressed look, so a button does not stay sunken when it can no
    // longer be clicked.
    if (!on) style = (style | TBBS_DISABLED) & ~TBBS_PRESSED;
    // Repaints only on a real change, which keeps regular update passes from flickering.
    if (style != bar->GetButtonStyle(index)) {
        RECT r{};
        bar->GetItemRect(index, &r);
        bar->SetButtonStyle(index, style);
        bar->InvalidateRect(&r, TRUE);
    }
}

void CToolCmdUI::SetCheck(int check) {
    auto* bar = dynamic_cast<CToolBar*>(m_pOther);
    if (!bar) return;
    const int index = static_cast<int>(m_nIndex);
    // Both marks are cleared first, so a value of 0 leaves the button unchecked, and checked and
    // indeterminate are never set together.
    UINT style = bar->GetButtonStyle(index) & ~(TBBS_CHECKED | TBBS_INDETERMINATE);
    if (check == 1) style |= TBBS_CHECKED;
    if (check == 2) style |= TBBS_INDETERMINATE;
    // Any call makes the button a check button, a value of 0 too, so a later click flips its check
    // in OnButtonUp.
    style |= TBBS_CHECKBOX;
    if (style != bar->GetButtonStyle(index)) {
        RECT r{};
        bar->GetItemRect(index, &r);
        bar->SetButtonStyle(index, style);
        bar->InvalidateRect(&r, TRUE);
    }
}

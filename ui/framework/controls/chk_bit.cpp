/*
 * Implements a self-painted button that can act as a push button, a check box, an auto-repeating
 * button or one that latches on a double-click. registerHandlers routes window messages to the
 * mouse methods, which change m_bPushed (how it looks) and m_bChecked (its value) and then report
 * through notify. m_bCheckAtPress remembers the value at the press, so that a drag, a release or a
 * cancel can be worked out from it. notify sends synchronously and its receiver may destroy the
 * window, so code that goes on afterwards tests a saved handle first. OnPaint draws everything
 * from these fields.
 */
#include "ui/framework/controls/chk_bit.h"

#include <climits>
#include <utility>

#include "foundation/text/colour.h"
#include "platform/system/clock.h"
#include "platform/system/thread.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"

namespace {

constexpr LPCWSTR kClassName = u"CC:ChkBit";
// Horizontal text alignment of the button style.
constexpr DWORD kAlignMask = 0x300, kAlignRight = 0x200, kAlignCenter = 0x300;
// Any of these bits makes the control a check box: a release inside toggles it.
constexpr DWORD kCheckStyles = 0xB;
constexpr COLORREF kLightGrey = RGB(192, 192, 192);

// One hook serves all controls of this class; the static is built on first use.
std::function<void()>& repeatIdleHook() {
    static std::function<void()> hook;
    return hook;
}

void registerClassOnce() {
    WNDCLASSW existing{};
    // Makes repeated calls harmless: the class is registered by the first control created.
    if (GetClassInfoW(nullptr, kClassName, &existing)) return;
    WNDCLASSW wc{};
    // Without this style Windows sends no WM_LBUTTONDBLCLK, and latching could not start.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW));
    wc.lpszClassName = kClassName;
    RegisterClassW(&wc);
}

bool keyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

}  // namespace

CChkBit::CChkBit(int displayMode, BOOL latchOnDoubleClick)
    : m_nDisplayMode(displayMode), m_crBackground(GetSysColor(COLOR_BTNFACE)), m_bLatchOption(latchOnDoubleClick) {
    registerHandlers();
}

CChkBit::~CChkBit() {
    // Cursors of the resource module are shared handles: nothing of them is ours to free.
    if (m_hNormalBitmap && m_nNormalId) DeleteObject(m_hNormalBitmap);
}

void CChkBit::SetRepeatIdleHook(std::function<void()> hook) { repeatIdleHook() = std::move(hook); }

BOOL CChkBit::createWindow(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    registerClassOnce();
    // The border is remembered and taken out of the window style, so that the system draws none
    // and OnPaint can draw an edge that follows the pushed state.
    m_bBorder = (style & WS_BORDER) != 0;
    return CWnd::Create(kClassName, text, style & ~WS_BORDER, rect, parent, id);
}

BOOL CChkBit::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id, UINT normalBitmapId) {
    m_nNormalId = normalBitmapId;
    return createWindow(text, style, rect, parent, id);
}

BOOL CChkBit::CreateWithBitmap(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id, HBITMAP bitmap) {
    m_hNormalBitmap = bitmap;
    return createWindow(text, style, rect, parent, id);
}

void CChkBit::SetCursors(LPCWSTR normal, LPCWSTR shift, LPCWSTR ctrl) {
    // A null name leaves the cursor that was set before.
    if (normal) m_hCursorNormal = LoadCursorW(nullptr, normal);
    if (shift) m_hCursorShift = LoadCursorW(nullptr, shift);
    if (ctrl) m_hCursorCtrl = LoadCursorW(nullptr, ctrl);
}

// Sets the value from code and sends no notification. Any non-zero state counts as checked. An
// unchanged value returns early, so a repeated call neither restarts the blink timer nor repaints.
void CChkBit::SetCheck(int state) {
    const BOOL checked = state ? TRUE : FALSE;
    if (checked == m_bChecked) return;
    m_bChecked = m_bPushed = checked;
    if (m_bBlink && m_hWnd) {
        // Phase 0 is the hidden one, so blinking starts with the content visible.
        m_nBlinkPhase = 1;
        if (checked)
            CWnd::SetTimer(kBlinkTimer, kBlinkMs);
        else
            CWnd::KillTimer(kBlinkTimer);
    }
    if (m_hWnd) Invalidate(FALSE);
}

void CChkBit::SetState(int value) {
    // Only 0 and 1 pass: 2 fails the second test and 4 fails the first, and both leave the control
    // unchanged.
    if ((value & ~3) == 0 && (value & 3) <= 1) SetCheck(value & 1);
}

void CChkBit::SetCheckedBitmap(UINT resourceId) { m_nCheckedId = resourceId; }

void CChkBit::notify(UINT code) {
    // An explicit owner takes precedence over the parent window.
    CWnd* target = m_pOwner ? m_pOwner : GetParent();
    if (!target || !m_hWnd) return;
    target->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(m_hWnd));
}

void CChkBit::redrawNow() {
    // Paints before returning, so the new look shows even while a notification handler or the
    // repeat loop keeps the thread busy.
    if (m_hWnd) RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

bool CChkBit::cursorInside() const {
    // Asks for the cursor's present position, since the repeat loop has no mouse message to take
    // it from.
    POINT pt{};
    GetCursorPos(&pt);
    ScreenToClient(m_hWnd, &pt);
    RECT client{};
    GetClientRect(&client);
    return PtInRect(&client, pt);
}

void CChkBit::registerHandlers() {
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        OnPaint();
        return 0;
    });
    // Claims the erase without doing it: OnPaint fills the whole client area, and erasing first
    // would flicker.
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return TRUE; });
    onMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM) -> LRESULT {
        onLButtonDown();
        return 0;
    });
    onMessage(WM_MOUSEMOVE, [this](WPARAM keys, LPARAM lp) -> LRESULT {
        onMouseMove(keys, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        return 0;
    });
    onMessage(WM_LBUTTONUP, [this](WPARAM, LPARAM lp) -> LRESULT {
        onLButtonUp(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        return 0;
    });
    onMessage(WM_LBUTTONDBLCLK, [this](WPARAM, LPARAM) -> LRESULT {
        onLButtonDblClk();
        return 0;
    });
    onMessage(WM_CANCELMODE, [this](WPARAM, LPARAM) -> LRESULT {
        cancel();
        return Default();
    });
    onMessage(WM_RBUTTONDOWN, [this](WPARAM, LPARAM) -> LRESULT {
        ::SetCapture(m_hWnd);
        return 0;
    });
    onMessage(WM_RBUTTONUP, [this](WPARAM, LPARAM) -> LRESULT {
        // The press took the capture, so this release arrives even when the cursor has left the
        // control; the position is not tested. The notification is posted, not sent, and goes to
        // the parent even when an owner is set.
        if (::GetCapture() == m_hWnd) ::ReleaseCapture();
        if (HWND parent = ::GetParent(m_hWnd))
            PostMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_RIGHTCLICK), reinterpret_cast<LPARAM>(m_hWnd));
        return 0;
    });
    onMessage(WM_TIMER, [this](WPARAM id, LPARAM) -> LRESULT {
        if (id != kBlinkTimer) return Default();
        // Phases run 1, 2, 3, 0, so the content shows for three ticks and is hidden for one.
        m_nBlinkPhase = (m_nBlinkPhase + 1) % 4;
        redrawNow();
        return 0;
    });
    onMessage(BM_SETCHECK, [this](WPARAM state, LPARAM) -> LRESULT {
        SetCheck(static_cast<int>(state));
        return 0;
    });
    onMessage(BM_GETCHECK, [this](WPARAM, LPARAM) -> LRESULT { return m_bChecked; });
    onMessage(BM_GETSTATE, [this](WPARAM, LPARAM) -> LRESULT { return m_bChecked; });
    onMessage(BM_SETSTATE, [this](WPARAM value, LPARAM) -> LRESULT {
        SetState(static_cast<int>(value));
        return 0;
    });
    onMessage(WM_SETTEXT, [this](WPARAM, LPARAM) -> LRESULT {
        // The default handling stores the text first; the repaint then reads the new one.
        const LRESULT result = Default();
        Invalidate(FALSE);
        return result;
    });
    onMessage(WM_SETFONT, [this](WPARAM font, LPARAM redraw) -> LRESULT {
        m_hFont = reinterpret_cast<HFONT>(font);
        if (redraw) Invalidate(FALSE);
        return 0;
    });
    onMessage(WM_GETFONT, [this](WPARAM, LPARAM) -> LRESULT { return reinterpret_cast<LRESULT>(m_hFont); });
    onMessage(WM_ENABLE, [this](WPARAM, LPARAM) -> LRESULT {
        const LRESULT result = Default();
        Invalidate(FALSE);
        return result;
    });
    onMessage(WM_GETDLGCODE, [](WPARAM, LPARAM) -> LRESULT { return DLGC_BUTTON | DLGC_RADIOBUTTON; });
    onMessage(WM_IDLEUPDATECMDUI, [this](WPARAM, LPARAM) -> LRESULT {
        updateCmdUI();
        return 0;
    });
}

void CChkBit::onLButtonDown() {
    if (m_bAutoRepeat) {
        autoRepeat();
        return;
    }
    ::SetCapture(m_hWnd);
    m_bLatched = FALSE;
    // Later steps compute from this value, not from the current one, so moving in and out
    // repeatedly cannot toggle twice.
    m_bCheckAtPress = m_bChecked;
    if (!m_bPushed) m_bPushed = TRUE;
    redrawNow();
}

// Clicks while the button is held inside the control: at once, after the first delay, then at
// the repeat rate. Messages keep flowing meanwhile, so the release (or a lost capture) ends it.
void CChkBit::autoRepeat() {
    // The loop below dispatches messages, so a further press can arrive while it runs; a held
    // capture shows that and prevents a nested loop.
    if (::GetCapture() == m_hWnd) return;
    ::SetCapture(m_hWnd);
    m_bPushed = TRUE;
    redrawNow();
    const HWND self = m_hWnd;
    // Due at once, so the first click needs no wait. Later times are added to the previous due
    // time, not to the current time, so a slow handler does not stretch the rhythm.
    std::uint64_t due = GetTickCount64();
    bool first = true;
    // The window test comes first because a click handler may destroy the control.
    // GetAsyncKeyState sees the release even before its message is handled. Leaving the control
    // ends the repetition for good, until the next press.
    while (IsWindow(self) && ::GetCapture() == self && (GetAsyncKeyState(VK_LBUTTON) & 0x8000) && cursorInside()) {
        if (GetTickCount64() >= due) {
            // Marks the coming button release as used up; onLButtonUp clears the mark and sends no
            // further click.
            m_bRepeated = TRUE;
            notify(BN_CLICKED);
            due += first ? kFirstRepeatMs : kRepeatMs;
            first = false;
            continue;
        }
        MSG msg;
        bool pumped = false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            pumped = true;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (!pumped) {
            // With no messages waiting, the hook or a short sleep keeps the loop from spinning at
            // full load.
            if (repeatIdleHook())
                repeatIdleHook()();
            else
                ::Sleep(1);
        }
    }
    // Fields and handle are touched only if the window survived its handlers.
    if (!IsWindow(self)) return;
    if (::GetCapture() == self) ::ReleaseCapture();
    m_bPushed = FALSE;
    redrawNow();
}

void CChkBit::onMouseMove(WPARAM, POINT at) {
    const bool shift = keyDown(VK_SHIFT), ctrl = keyDown(VK_CONTROL);
    HCURSOR cursor = nullptr;
    // Shift wins over Ctrl when both are down and both cursors are set. A key whose cursor is
    // missing falls through, at the end to the standard arrow.
    if (!shift && !ctrl && m_hCursorNormal)
        cursor = m_hCursorNormal;
    else if (shift && m_hCursorShift)
        cursor = m_hCursorShift;
    else if (ctrl && m_hCursorCtrl)
        cursor = m_hCursorCtrl;
    else
        cursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW));
    ::SetCursor(cursor);

    if (m_bAutoRepeat || ::GetCapture() != m_hWnd || !(GetKeyState(VK_LBUTTON) & 0x8000)) return;
    RECT client{};
    GetClientRect(&client);
    // Previews the result of a release here. For an unchecked control, inside shows pushed and
    // outside shows raised; for a checked one it is the reverse. m_bChecked does not change until
    // the release.
    const BOOL pushed = PtInRect(&client, at) ? !m_bCheckAtPress : m_bCheckAtPress;
    if (pushed != m_bPushed) {
        m_bPushed = pushed;
        redrawNow();
    }
}

void CChkBit::onLButtonUp(POINT at) {
    // After a latching double-click the second release still arrives, and must not toggle the
    // control back.
    if (m_bLatched) return;
    if (m_bRepeated) {
        m_bRepeated = FALSE;
        return;
    }
    if (m_bAutoRepeat || ::GetCapture() != m_hWnd) return;
    RECT client{};
    GetClientRect(&client);
    // Releasing outside withdraws the press: the old state returns and no click is sent.
    if (!PtInRect(&client, at)) {
        cancel();
        return;
    }
    ::ReleaseCapture();
    const DWORD style = static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE));
    // A check box takes the opposite of its value at the press and stays that way; a plain button
    // pops up and leaves m_bChecked alone.
    if (style & kCheckStyles)
        m_bChecked = m_bPushed = !m_bCheckAtPress;
    else
        m_bPushed = FALSE;
    const HWND self = m_hWnd;
    // Sent after the state is settled, so a handler that asks with BM_GETCHECK gets the new value.
    notify(BN_CLICKED);
    if (IsWindow(self)) redrawNow();
}

void CChkBit::cancel() {
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    // In repeat mode, losing the capture is enough: autoRepeat sees it, leaves its loop and resets
    // m_bPushed itself.
    if (m_bAutoRepeat) return;
    // Compared before the fields are overwritten, so an unchanged control is not repainted.
    const bool changed = m_bChecked != m_bCheckAtPress || m_bPushed != m_bCheckAtPress;
    m_bChecked = m_bPushed = m_bCheckAtPress;
    if (changed) redrawNow();
}

void CChkBit::onLButtonDblClk() {
    if (!m_bLatchOption) {
        // Without latching, the second press of a quick pair counts as an ordinary press;
        // otherwise fast clicking would lose every other click.
        onLButtonDown();
        return;
    }
    const HWND self = m_hWnd;
    // The first click of the pair may have left the button up, so another click is reported before
    // the double-click. The receiver thus sees an additional BN_CLICKED in that case.
    if (!m_bPushed) notify(BN_CLICKED);
    if (!IsWindow(self)) return;
    notify(BN_DOUBLECLICKED);
    if (!IsWindow(self)) return;
    // The latch lasts until the next ordinary press clears it in onLButtonDown.
    m_bLatched = m_bPushed = m_bChecked = TRUE;
    redrawNow();
}

void CChkBit::updateCmdUI() {
    if (!m_bUpdateCmdUI) return;
    CCmdTarget* target = nullptr;
    // An owner that is a frame window handles the update; otherwise the enclosing frame does. With
    // neither, the control keeps its state.
    if (auto* frame = dynamic_cast<CFrameWnd*>(m_pOwner))
        target = frame;
    else
        target = GetParentFrame();
    if (!target) return;
    // The handler's answers come back through this object's Enable, SetCheck and SetText, which
    // act on the control.
    CChkBitCmdUI cmdUI(this);
    cmdUI.m_nID = static_cast<UINT>(GetDlgCtrlID());
    cmdUI.DoUpdate(target, FALSE);
}

void CChkBit::DrawTransparent(HDC dc, HBITMAP bitmap, int x, int y, int width, int height, COLORREF colourMask,
                              HPALETTE palette) {
    if (!dc || !bitmap) return;
    BITMAP info{};
    if (!GetObjectW(bitmap, sizeof info, &info)) return;
    // INT_MIN asks for the bitmap's own width or height; zero or negative sizes draw nothing.
    if (width == INT_MIN) width = info.bmWidth;
    if (height == INT_MIN) height = info.bmHeight;
    if (width <= 0 || height <= 0) return;
    HPALETTE oldPalette = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bitmap);
    // The top-left pixel names the transparent colour, so a bitmap passed here needs its
    // background in that corner.
    const COLORREF transparent = GetPixel(mem, 0, 0);
    // The colour mask limits what the opaque pixels may show; white (every use here) keeps them.
    if (colourMask != RGB(255, 255, 255)) {
        for (int py = 0; py < info.bmHeight; ++py)
            for (int px = 0; px < info.bmWidth; ++px) {
                const COLORREF c = GetPixel(mem, px, py);
                if (c != transparent) SetPixel(mem, px, py, c & colourMask);
            }
    }
    SetStretchBltMode(dc, COLORONCOLOR);
    TransparentBlt(dc, x, y, width, height, mem, 0, 0, info.bmWidth, info.bmHeight, transparent);
    // The caller's bitmap is deselected before the memory DC is deleted, leaving it free for other
    // use.
    SelectObject(mem, old);
    DeleteDC(mem);
    if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
}

void CChkBit::OnPaint() {
    CPaintDC dc(this);
    RECT client{};
    GetClientRect(&client);
    const BOOL enabled = IsWindowEnabled();
    COLORREF back = m_crBackground;
    // A tinted background needs both flags. A plain button that is merely pressed keeps its base
    // colour, as does a checked one while a drag previews it as raised.
    if (enabled && m_bChecked && m_bPushed)
        back = m_bLatched ? DarkenColor(m_crBackground, 0.2) : LightenColor(m_crBackground, 0.2);
    dc.FillSolidRect(&client, back);
    dc.SetTextColor(GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));

    // Blinking hides only the text or bitmap; background and border are still drawn.
    const bool hidden = m_bBlink && m_bChecked && m_nBlinkPhase == 0;
    // Moves the content by one pixel to make it look pressed in.
    const int shift = m_bPushed ? 1 : 0;
    HPALETTE palette = m_hPalette ? m_hPalette : GetHalftonePalette();
    if (!hidden && m_nDisplayMode == kTextMode) {
        CString text;
        GetWindowText(text);
        RECT r{client.left + 4 + shift, client.top, client.right - 4 + shift, client.bottom};
        const DWORD align = static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE)) & kAlignMask;
        UINT format = DT_SINGLELINE | DT_VCENTER;
        // The centre value contains the bit of the right value, so the masked bits are compared
        // whole; testing single bits would confuse the two. Anything else is left-aligned.
        if (align == kAlignCenter)
            format |= DT_CENTER;
        else if (align == kAlignRight)
            format |= DT_RIGHT;
        HFONT font = m_hFont ? m_hFont : GetDisplayFonts().normal;
        HGDIOBJ oldFont = font ? dc.SelectObject(font) : nullptr;
        dc.SetBkMode(TRANSPARENT);
        dc.DrawText(text, &r, format);
        if (oldFont) dc.SelectObject(oldFont);
    } else if (!hidden && (m_hNormalBitmap || m_hCheckedBitmap)) {
        // Without a checked bitmap the normal one serves both states.
        HBITMAP bitmap = (m_bChecked && m_hCheckedBitmap) ? m_hCheckedBitmap : m_hNormalBitmap;
        BITMAP info{};
        if (bitmap && GetObjectW(bitmap, sizeof info, &info)) {
            const int x = (client.right - info.bmWidth) / 2 + shift, y = (client.bottom - info.bmHeight) / 2 + shift;
            DrawTransparent(dc, bitmap, x, y, INT_MIN, INT_MIN, RGB(255, 255, 255), palette);
        }
    } else if (!hidden) {
        const UINT id = (m_bChecked && m_nCheckedId) ? m_nCheckedId : m_nNormalId;
        // Loaded anew for each paint and deleted below, so a changed resource id takes effect at
        // the next repaint.
        HBITMAP bitmap = id ? LoadBitmapW(nullptr, MAKEINTRESOURCEW(id)) : nullptr;
        BITMAP info{};
        if (bitmap && GetObjectW(bitmap, sizeof info, &info)) {
            CDC mem;
            mem.CreateCompatibleDC(&dc);
            HGDIOBJ old = mem.SelectObject(bitmap);
            HPALETTE oldPalette = palette ? dc.SelectPalette(palette, FALSE) : nullptr;
            // A bitmap larger than the client area in either direction is scaled to the client
            // size, without keeping proportions. Otherwise it is centred unscaled: 16 pixels in a
            // width of 100 start at 42, or 43 when pushed. Light grey is the transparent colour
            // here, not the corner pixel.
            if (info.bmWidth > client.right || info.bmHeight > client.bottom) {
                dc.SetStretchBltMode(COLORONCOLOR);
                TransparentBlt(dc, shift + 1, shift + 1, client.right, client.bottom, mem, 0, 0, info.bmWidth,
                               info.bmHeight, kLightGrey);
            } else {
                const int x = (client.right - info.bmWidth) / 2 + shift, y = (client.bottom - info.bmHeight) / 2 + shift;
                TransparentBlt(dc, x, y, info.bmWidth, info.bmHeight, mem, 0, 0, info.bmWidth, info.bmHeight, kLightGrey);
            }
            if (oldPalette) dc.SelectPalette(oldPalette, FALSE);
            // GDI does not delete a bitmap that is still selected into a DC, so this must come
            // before DeleteObject.
            mem.SelectObject(old);
        }
        if (bitmap) DeleteObject(bitmap);
    }

    if (m_bBorder) {
        RECT edge = client;
        if (m_bPushed) {
            dc.DrawEdge(&edge, BDR_SUNKENOUTER | BDR_SUNKENINNER, BF_TOPLEFT);
            dc.DrawEdge(&edge, BDR_RAISEDOUTER, BF_BOTTOMRIGHT);
        } else {
            dc.DrawEdge(&edge, EDGE_RAISED, BF_RECT);
        }
    }
}

void CChkBitCmdUI::Enable(BOOL bOn) {
    m_bEnableChanged = TRUE;
    if (!m_pControl || !m_pControl->m_hWnd) return;
    // Both sides are reduced to true or false before comparing. Skipping an unchanged state avoids
    // a repaint on every idle update.
    if ((m_pControl->IsWindowEnabled() != FALSE) != (bOn != FALSE)) m_pControl->EnableWindow(bOn);
}

void CChkBitCmdUI::SetCheck(int nCheck) {
    // Needs no window check, since the control's SetCheck also works before the window exists; a
    // value of 2 counts as checked.
    if (m_pControl) m_pControl->SetCheck(nCheck);
}

void CChkBitCmdUI::SetText(LPCWSTR lpszText) {
    // The text passes through the WM_SETTEXT handler, which also invalidates the control.
    if (m_pControl && m_pControl->m_hWnd) m_pControl->SetWindowText(lpszText);
}

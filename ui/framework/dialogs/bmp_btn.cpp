/*
 * Implements a button drawn entirely from an image list, with the picture chosen by its disabled,
 * checked, pressed and hot flags. A left press takes the mouse capture and remembers the check
 * state; moves, release and cancel mode all work from that remembered state. Holding the capture
 * is what marks a gesture as running. Hover is polled with a timer, and results go out as posted
 * WM_COMMAND messages. During idle time a command-update object can also enable, check or rename
 * the button.
 */
#include "ui/framework/dialogs/bmp_btn.h"

#include "platform/ui/controls.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace {

constexpr const char16_t* kClass = u"CC:CBmpBtn";
constexpr UINT_PTR kHoverTimer = 2;
constexpr UINT kHoverMs = 10;
constexpr UINT kNotifyPressed = 2, kNotifyRightClick = 8;

POINT pointOf(LPARAM l) { return POINT{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))}; }

}  // namespace

CBmpBtn::CBmpBtn() {
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        paint();
        return 0;
    });
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return TRUE; });
    onMessage(BM_SETCHECK, [this](WPARAM w, LPARAM) -> LRESULT {
        SetCheck(w ? TRUE : FALSE);
        return 0;
    });
    onMessage(BM_GETCHECK, [this](WPARAM, LPARAM) -> LRESULT { return m_bChecked; });
    onMessage(BM_GETSTATE, [this](WPARAM, LPARAM) -> LRESULT { return m_bChecked; });
    // Only the low two bits count: 0 clears the check, 1 sets it, and 2 or 3 leave it alone.
    onMessage(BM_SETSTATE, [this](WPARAM w, LPARAM) -> LRESULT {
        if ((w & 3) == 0) SetCheck(FALSE);
        else if ((w & 3) == 1) SetCheck(TRUE);
        return 0;
    });
    onMessage(WM_SETTEXT, [this](WPARAM, LPARAM) -> LRESULT {
        const LRESULT r = Default();
        Invalidate(TRUE);
        UpdateWindow();
        return r;
    });
    onMessage(WM_ENABLE, [this](WPARAM, LPARAM) -> LRESULT {
        const LRESULT r = Default();
        Invalidate(FALSE);
        return r;
    });
    onMessage(WM_SETFONT, [this](WPARAM w, LPARAM l) -> LRESULT {
        m_hFont = reinterpret_cast<HFONT>(w);
        if (l) Invalidate(TRUE);
        return 0;
    });
    onMessage(WM_GETFONT, [this](WPARAM, LPARAM) -> LRESULT { return reinterpret_cast<LRESULT>(m_hFont); });
    onMessage(WM_GETDLGCODE, [](WPARAM, LPARAM) -> LRESULT { return DLGC_BUTTON | DLGC_RADIOBUTTON; });
    // Serves double clicks too, since the second of two quick presses arrives as WM_LBUTTONDBLCLK.
    // A checked button already has m_bPressed set, so pressing it sends no pressed notification.
    auto press = [this](WPARAM, LPARAM) -> LRESULT {
        ::SetCapture(m_hWnd);
        m_bCheckedAtPress = m_bChecked;
        if (!m_bPressed) {
            m_bPressed = TRUE;
            Invalidate(FALSE);
            UpdateWindow();
            notify(kNotifyPressed);
        }
        return 0;
    };
    onMessage(WM_LBUTTONDOWN, press);
    onMessage(WM_LBUTTONDBLCLK, press);
    onMessage(WM_MOUSEMOVE, [this](WPARAM w, LPARAM l) -> LRESULT {
        if (GetCapture() == m_hWnd && (w & MK_LBUTTON)) {
            RECT c{};
            GetClientRect(&c);
            const POINT pt = pointOf(l);
            // Inside the button the flag previews the toggled state, outside it returns to the
            // state at the press. A button that was unchecked gets TRUE inside and FALSE outside.
            const BOOL shown = PtInRect(&c, pt) ? !m_bCheckedAtPress : m_bCheckedAtPress;
            if (shown != m_bPressed) {
                m_bPressed = shown;
                Invalidate(FALSE);
            }
        } else if (!GetCapture() && !m_bHot && !m_bChecked && !m_bPressed) {
            // No leave message is handled, so the timer keeps testing the cursor until
            // hoverCheck() stops it.
            SetTimer(kHoverTimer, kHoverMs);
            hoverCheck();
        }
        return 0;
    });
    onMessage(WM_TIMER, [this](WPARAM w, LPARAM) -> LRESULT {
        if (w == kHoverTimer) hoverCheck();
        return 0;
    });
    onMessage(WM_LBUTTONUP, [this](WPARAM, LPARAM l) -> LRESULT {
        // Without the capture the gesture was cancelled or began elsewhere, so this release is no
        // click.
        if (GetCapture() != m_hWnd) return 0;
        ReleaseCapture();
        RECT c{};
        GetClientRect(&c);
        if (!PtInRect(&c, pointOf(l))) {
            // Letting go outside abandons the click: the state at the press returns and no
            // BN_CLICKED is posted.
            m_bChecked = m_bPressed = m_bCheckedAtPress;
            Invalidate(FALSE);
            return 0;
        }
        const DWORD style = static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE));
        // With none of these style bits the button springs back after the click; with one of them
        // set, the click toggles the check.
        if ((style & (0x1 | 0x2 | 0x8)) == 0) {
            m_bPressed = FALSE;
        } else {
            m_bChecked = m_bCheckedAtPress;  // SetCheck compares against the state at the press
            SetCheck(!m_bCheckedAtPress);
        }
        // Comes after the state is settled, so a receiver that asks for the check state gets the
        // new one.
        notify(BN_CLICKED);
        Invalidate(FALSE);
        UpdateWindow();
        return 0;
    });
    // Cancel mode ends a gesture in progress (the button holds the capture) as it began;
    // outside a gesture (disabling the button sends it too) the state stays.
    onMessage(WM_CANCELMODE, [this](WPARAM, LPARAM) -> LRESULT {
        if (GetCapture() != m_hWnd) return 0;
        ReleaseCapture();
        m_bChecked = m_bPressed = m_bCheckedAtPress;
        Invalidate(FALSE);
        return 0;
    });
    onMessage(WM_IDLEUPDATECMDUI, [this](WPARAM, LPARAM) -> LRESULT {
        if (!m_bCommandUpdate) return 0;
        // An owner that is not a frame window cannot serve as the target here, so the parent frame
        // is used instead.
        CWnd* target = m_pOwner && dynamic_cast<CFrameWnd*>(m_pOwner) ? m_pOwner : GetParentFrame();
        if (!target) return 0;
        CBmpBtnCmdUI ui(this);
        ui.m_nID = static_cast<UINT>(GetDlgCtrlID());
        ui.m_pOther = this;
        ui.DoUpdate(target, FALSE);
        return 0;
    });
    onMessage(WM_RBUTTONDOWN, [this](WPARAM, LPARAM) -> LRESULT {
        ::SetCapture(m_hWnd);
        return 0;
    });
    onMessage(WM_RBUTTONUP, [this](WPARAM w, LPARAM) -> LRESULT {
        if (GetCapture() != m_hWnd) return 0;
        // While the left button is still down its gesture needs the capture, so the capture is
        // kept until that button's own release.
        if (!(w & MK_LBUTTON)) ReleaseCapture();
        notify(kNotifyRightClick, true);
        return 0;
    });
}

// The window goes first, so that no paint can reach an image list that has been destroyed.
CBmpBtn::~CBmpBtn() {
    if (m_hWnd) DestroyWindow();
    if (m_hImages) ImageList_Destroy(m_hImages);
}

// The list order is fixed: normal, hot, pressed, disabled and optionally checked. With four images
// a checked button shows the pressed one (2); with five or more it has its own (4). Needs
// m_hImages to be set.
void CBmpBtn::setImageIndices() {
    m_nNormal = 0;
    m_nHot = 1;
    m_nPressed = 2;
    m_nDisabled = 3;
    m_nChecked = ImageList_GetImageCount(m_hImages) >= 5 ? 4 : 2;
    ImageList_GetIconSize(m_hImages, &m_cxImage, &m_cyImage);
}

BOOL CBmpBtn::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id, HIMAGELIST images) {
    if (m_hWnd || !images) return FALSE;
    if (m_hImages && m_hImages != images) ImageList_Destroy(m_hImages);
    // From here the button owns the list and destroys it in the destructor, even if a later step
    // returns FALSE. On the earlier return the list stays with the caller.
    m_hImages = images;
    if (ImageList_GetImageCount(images) < 4) return FALSE;
    setImageIndices();
    m_dwBorder = style & WS_BORDER;
    WNDCLASSW wc{};
    // The first button registers the window class and later ones find it. CS_DBLCLKS is what makes
    // the double-click messages arrive.
    if (!GetClassInfoW(nullptr, kClass, &wc)) {
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW));
        wc.lpszClassName = kClass;
        if (!RegisterClassW(&wc)) return FALSE;
    }
    return CWnd::Create(kClass, text, style & ~WS_BORDER, rect, parent, id);
}

// With deleteOld FALSE the previous list is returned and becomes the caller's to destroy. Null can
// mean that the new list was refused, that the old one was deleted, or that there was none.
HIMAGELIST CBmpBtn::SetImageList(HIMAGELIST images, BOOL deleteOld) {
    if (!images) return nullptr;
    HIMAGELIST old = m_hImages;
    if (deleteOld && old) {
        ImageList_Destroy(old);
        old = nullptr;
    }
    m_hImages = images;
    setImageIndices();
    if (m_hWnd) Invalidate(TRUE);
    return old;
}

// The argument is first reduced to TRUE or FALSE, so 5 equals a stored TRUE and changes nothing.
// Both flags move together, which also keeps a checked button from turning hot. No notification is
// posted.
void CBmpBtn::SetCheck(BOOL check) {
    check = check ? TRUE : FALSE;
    if (check == m_bChecked) return;
    m_bChecked = m_bPressed = check;
    if (m_hWnd) Invalidate(FALSE);
}

// The order sets the priority: disabled hides every other state, and checked wins over pressed.
int CBmpBtn::GetCurrentImage() const {
    if (m_hWnd && !IsWindowEnabled()) return m_nDisabled;
    if (m_bChecked) return m_nChecked;
    if (m_bPressed) return m_nPressed;
    if (m_bHot) return m_nHot;
    return m_nNormal;
}

// Goes to the owner if one is set, else to the parent; toParent skips the owner, as right clicks
// do.
void CBmpBtn::notify(UINT code, bool toParent) {
    CWnd* target = (!toParent && m_pOwner) ? m_pOwner : GetParent();
    if (target)
        target->PostMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(m_hWnd));
}

bool CBmpBtn::cursorInside() const {
    POINT pt{};
    GetCursorPos(&pt);
    RECT w{};
    GetWindowRect(&w);
    return PtInRect(&w, pt) != FALSE;
}

// Runs on the first move and then on each timer tick. While the button stays hot the timer goes
// on; once the cursor leaves, or a press or check rules hover out, the timer stops and the hot
// image is dropped.
void CBmpBtn::hoverCheck() {
    if (GetCapture() == m_hWnd || !cursorInside() || m_bChecked || m_bPressed) {
        KillTimer(kHoverTimer);
        if (m_bHot) {
            m_bHot = FALSE;
            Invalidate(FALSE);
        }
    } else if (!m_bHot) {
        m_bHot = TRUE;
        Invalidate(FALSE);
    }
}

// BeginPaint and EndPaint run even without images, because otherwise the area would stay invalid
// and WM_PAINT would keep coming.
void CBmpBtn::paint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (m_hImages) ImageList_Draw(m_hImages, GetCurrentImage(), dc, 0, 0, ILD_NORMAL);
    EndPaint(m_hWnd, &ps);
}

// Updates arrive repeatedly during idle time, so the window is touched only on a real change.
// Comparing with FALSE makes nonzero values such as 1 and 2 count as equal.
void CBmpBtnCmdUI::Enable(BOOL bOn) {
    m_bEnableChanged = TRUE;
    if (m_pButton->m_hWnd && (m_pButton->IsWindowEnabled() != FALSE) != (bOn != FALSE)) m_pButton->EnableWindow(bOn);
}

// Any nonzero check value counts as checked, so 2 does not show as a third state.
void CBmpBtnCmdUI::SetCheck(int nCheck) {
    if ((nCheck != 0) != (m_pButton->GetCheck() != FALSE)) m_pButton->SetCheck(nCheck ? TRUE : FALSE);
}

void CBmpBtnCmdUI::SetText(LPCWSTR lpszText) {
    if (m_pButton->m_hWnd) m_pButton->SetWindowText(lpszText);
}

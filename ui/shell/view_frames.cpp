/*
 * Runs the frames that hold the program's views, either as MDI children or floating above the main
 * window, with their lock button, lock menu and system menu items. FloatView and DockView do not
 * move a window: both reopen the view in a new frame on the same document and then close the old
 * one. Activating a child frame records it in g_activeFrame and tells the advise sinks when the
 * document changes. The rest registers the MDI area as a host, asks whether commands are enabled,
 * fits rectangles to the MDI client and wraps docked toolbars into rows.
 */
#include "ui/shell/view_frames.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "foundation/text/string_helpers.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/menu.h"
#include "platform/ui/notify_icon.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/framework/views/base_document.h"
#include "ui/shell/app_view.h"
#include "ui/shell/command_catalogue.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/transport_bar.h"

namespace {

constexpr UINT kFloatText = 18203;
constexpr UINT kDockText = 18204;
constexpr UINT kLockText = 18244;

// The program's active frame: a view frame as it is activated, or the play list's frame.
CMDIChildWnd* g_activeFrame = nullptr;
BOOL g_wrapToolbars = FALSE;
// The frame that a press activated last, until its WM_MOUSEACTIVATE has been answered.
CChildFrame* g_clickActivatedFrame = nullptr;

void AppendSeparatorOnce(HMENU menu) {
    // The count is 0 for an empty menu and -1 for an unreadable one, so both skip the look at the
    // last item and go on to the append.
    const int n = GetMenuItemCount(menu);
    if (n > 0 && (GetMenuState(menu, static_cast<UINT>(n - 1), MF_BYPOSITION) & MF_SEPARATOR)) return;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
}

// The app view that a frame holds.
CBaseAppView* FrameAppView(CFrameWnd* frame) {
    CView* view = frame->GetActiveView();
    return view ? FindAppViewOfWindow(view) : nullptr;
}

// The view type's icon becomes the frame's small icon, and its help identifier the frame's.
void TakeViewTypeIconAndHelp(CFrameWnd* frame) {
    CBaseAppView* view = FrameAppView(frame);
    auto* factory = view ? dynamic_cast<CAppViewFactory*>(view->GetFactory()) : nullptr;
    if (!factory) return;
    // A factory without an icon reports 0 and the frame keeps the icon it has; the help identifier
    // is set either way.
    if (const UINT id = factory->GetResourceId())
        ::SendMessageW(frame->m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(LoadIconNumber(id)));
    ::SetWindowContextHelpId(frame->m_hWnd, factory->GetHelpId());
}

// A null window, a window that is no frame and a frame without a view all give null, so
// OnMDIActivate can pass its two windows unchecked.
CDocument* FrameDocument(CWnd* frame) {
    auto* f = dynamic_cast<CFrameWnd*>(frame);
    CView* view = f ? f->GetActiveView() : nullptr;
    return view ? view->GetDocument() : nullptr;
}

// Re-opens the view of `frame` in a new frame of the factory's class for `kind`. The new frame is
// made before the old one goes, so the document never loses its last view and a failed creation
// leaves everything as it was.
BOOL ReopenViewInFrame(CFrameWnd* frame, CBaseAppFrame* appFrame, CBaseAppViewFactory* factory, const RECT* rect,
                       const GUID& kind) {
    if (!factory) return FALSE;
    const CRuntimeClass* frameClass = factory->GetFrameClass(&kind);
    if (!frameClass) return FALSE;
    CView* view = frame->GetActiveView();
    CDocument* doc = view ? view->GetDocument() : nullptr;
    auto* base = dynamic_cast<CBaseDocument*>(doc);
    CBaseDocTemplate* tmpl = base ? base->GetDocTemplate() : nullptr;
    // Every refusal up to here comes before anything has been changed, so nothing has to be
    // undone.
    if (!view || !doc || !tmpl) return FALSE;

    // The old view gives up its place with the factory so that the new one can take it.
    CBaseAppView* oldView = FindAppViewOfWindow(view);
    if (oldView) oldView->UnregisterFromFactory(base);

    const CRuntimeClass* oldFrameClass = nullptr;
    const CRuntimeClass* oldViewClass = nullptr;
    // The template makes whatever classes it holds, so it borrows the new pair for one creation
    // and hands back its own pair for the swap further down.
    tmpl->SwapFrameAndViewClass(frameClass, factory->GetViewClass(), &oldFrameClass, &oldViewClass);
    CFrameWnd* made = tmpl->CreateNewFrame(doc, nullptr);
    // The handle is kept apart from the pointer because an MFC frame deletes itself with its
    // window. If the initial update closes the frame, the handle can still be tested but the
    // pointer can't.
    const HWND madeWnd = made ? made->GetSafeHwnd() : nullptr;
    if (madeWnd) {
        tmpl->InitialUpdateFrame(made, doc, TRUE);
        // Without a rectangle the frame stays where creation put it. SetWindowPos reads a child's
        // position in its parent's client coordinates and a top-level window's in screen
        // coordinates, so the caller's rectangle must suit the kind of frame being made.
        if (rect && ::IsWindow(madeWnd)) {
            ::SetWindowPos(madeWnd, nullptr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                           SWP_NOZORDER);
        }
    }
    // This comes before the test for success, so that a failed creation can't leave the borrowed
    // classes in the template for the next window it makes.
    tmpl->SwapFrameAndViewClass(oldFrameClass, oldViewClass, nullptr, nullptr);

    if (!madeWnd || !::IsWindow(madeWnd)) {
        if (oldView) oldView->RegisterWithFactory(base);
        return FALSE;
    }
    if (CBaseAppView* newView = FindAppViewOfWindow(CWnd::FromHandlePermanent(madeWnd)); newView && !newView->GetOwnerFrame())
        newView->SetOwnerFrame(dynamic_cast<CBaseAppFrame*>(made));
    factory->SetDefaultHost(kind);
    // This has to stay last. FloatView and DockView pass themselves as both frame and appFrame, so
    // the call may end the very object that is running, and nothing after it may use either
    // pointer.
    appFrame->CloseFrame();
    return TRUE;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CChildFrame

CSet<CChildFrame::IAdviseSink*>& CChildFrame::AdviseSinks() {
    // The set is built on first use and holds plain pointers, so a sink must be taken out before
    // it is destroyed, or the next document switch calls into a dead object.
    static CSet<IAdviseSink*> sinks;
    return sinks;
}

// This is null as well when the active frame is an MDI child of another class;
// GetProgramActiveFrame still returns that one.
CChildFrame* CChildFrame::GetActiveFrame() { return dynamic_cast<CChildFrame*>(g_activeFrame); }

CMDIChildWnd* GetProgramActiveFrame() { return g_activeFrame; }

void TakeProgramActiveFrameIfEmpty(CMDIChildWnd* frame) {
    if (!g_activeFrame)
        g_activeFrame = frame;
}

// A frame that has already been replaced leaves its successor alone. CChildFrame clears itself in
// its destructor; a frame of another class that took the place has to call this before it goes, or
// g_activeFrame is left dangling.
void ReleaseProgramActiveFrame(CMDIChildWnd* frame) {
    if (frame && g_activeFrame == frame)
        g_activeFrame = nullptr;
}

CChildFrame::CChildFrame(BOOL mayFloat) : m_mayFloat(mayFloat) {
    onMessage(WM_SYSCOMMAND, [this](WPARAM wParam, LPARAM) -> LRESULT {
        const UINT id = static_cast<UINT>(wParam & 0xFFFF);
        if (id == ID_FRAME_FLOAT && m_mayFloat) {
            RECT r{};
            ::GetWindowRect(m_hWnd, &r);
            FloatAt(&r);
            return 0;
        }
        if (id == ID_FRAME_LOCK) {
            SetLockState(GetLockState() ? 0 : 1);
            return 0;
        }
        return Default();
    });
    onMessage(WM_INITMENUPOPUP, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        // A nonzero high word of lParam marks the window menu. The default handling goes first so
        // that whatever it did to the float item is overruled here.
        const LRESULT result = Default();
        if (HIWORD(static_cast<std::uint32_t>(lParam)) && m_mayFloat)
            EnableMenuItem(reinterpret_cast<HMENU>(wParam), ID_FRAME_FLOAT, MF_BYCOMMAND | MF_ENABLED);
        return result;
    });
    onMessage(WM_FLOAT_FRAME_AT, [this](WPARAM, LPARAM lParam) -> LRESULT {
        // The message carries a pointer, so it must be sent rather than posted, unless the
        // rectangle outlives its time in the queue.
        const auto* r = reinterpret_cast<const RECT*>(lParam);
        if (!r) return FALSE;
        FloatAt(r);
        return TRUE;
    });
    // A press into a window of this frame while another child is active: the activation that
    // follows comes from the mouse.
    onMessage(WM_PARENTNOTIFY, [this](WPARAM wParam, LPARAM) -> LRESULT {
        const UINT event = LOWORD(static_cast<std::uint32_t>(wParam));
        if (event == WM_LBUTTONDOWN || event == WM_RBUTTONDOWN) {
            CMDIFrameWnd* main = GetMDIFrame();
            // The mark must be set before the activation arrives, because OnMDIActivate turns it
            // into g_clickActivatedFrame. A press in the frame that is already active sets
            // nothing.
            if (main && main->MDIGetActive() != this) m_activatingByClick = TRUE;
        }
        return Default();
    });
    // With "WinEat1stClick" the press that activated the frame stops there when it landed in
    // the client area or a scroll bar.
    onMessage(WM_MOUSEACTIVATE, [this](WPARAM, LPARAM lParam) -> LRESULT {
        const CQuorvaneApp* app = GetQuorvaneApp();
        const bool eatFirst = app ? app->m_bWinEat1stClick != 0 : true;
        if (eatFirst && g_clickActivatedFrame == this) {
            // Cleared before the hit is examined, so one activation can swallow one press at most.
            g_clickActivatedFrame = nullptr;
            const LRESULT hit = static_cast<SHORT>(LOWORD(static_cast<std::uint32_t>(lParam)));
            // MA_ACTIVATEANDEAT activates the window and discards the press. Hits on the caption
            // or the borders are let through, so the press that activates a frame can also start
            // to drag or size it.
            if (hit == HTCLIENT || hit == HTVSCROLL || hit == HTHSCROLL) return MA_ACTIVATEANDEAT;
        }
        // If the press brought no activation the mark would still be set, and a later activation
        // from the keyboard would be taken for a click.
        m_activatingByClick = FALSE;
        return Default();
    });
}

CChildFrame::~CChildFrame() {
    // Both globals are plain pointers. No other frame is put in their place, so GetActiveFrame
    // gives null until the next activation or until TakeProgramActiveFrameIfEmpty fills the gap.
    if (g_activeFrame == this) g_activeFrame = nullptr;
    if (g_clickActivatedFrame == this) g_clickActivatedFrame = nullptr;
}

BOOL CChildFrame::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
    if (!CMDIChildWnd::LoadFrame(nIDResource, dwDefaultStyle, pParentWnd, pContext)) return FALSE;  // gone
    TakeViewTypeIconAndHelp(this);
    HMENU system = ::GetSystemMenu(m_hWnd, FALSE);
    if (!system) return TRUE;
    // The window layer gives every child a lock item; only frames that lock keep one.
    DeleteMenu(system, ID_FRAME_LOCK, MF_BYCOMMAND);
    // Removing the lock item can leave a separator at the end. It goes too, so that the groups
    // added below don't start with two in a row.
    if (const int n = GetMenuItemCount(system);
        n > 0 && (GetMenuState(system, static_cast<UINT>(n - 1), MF_BYPOSITION) & MF_SEPARATOR)) {
        DeleteMenu(system, static_cast<UINT>(n - 1), MF_BYPOSITION);
    }
    if (m_mayFloat) {
        AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(system, MF_STRING, ID_FRAME_FLOAT, LoadResString(kFloatText));
    }
    if (CanLock()) {
        // A frame that both floats and locks ends with separator, float, separator, lock. One that
        // only locks gets a single separator, since the trailing one was removed above.
        AppendSeparatorOnce(system);
        AppendMenuW(system, MF_STRING | (GetLockState() ? MF_CHECKED : 0), ID_FRAME_LOCK, LoadResString(kLockText));
    }
    return TRUE;
}

BOOL CChildFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header && header->code == TTN_GETDISPINFOW) {
        shell::FillToolTipText(header, pResult);
        return TRUE;
    }
    return CMDIChildWnd::OnNotify(wParam, lParam, pResult);
}

// After TRUE this frame has been told to close and the view lives in the new one, so the caller
// should treat this object as gone. After FALSE it is still in use.
BOOL CChildFrame::FloatView(CBaseAppViewFactory* factory, const RECT* rect, const GUID& kind) {
    return ReopenViewInFrame(this, this, factory, rect, kind);
}

void CChildFrame::OnUpdateFrameTitle(BOOL bAddToTitle) {
    CMDIChildWnd::OnUpdateFrameTitle(bAddToTitle);
    if (!bAddToTitle || !m_hWnd || !(::GetWindowLongW(m_hWnd, GWL_STYLE) & FWS_ADDTOTITLE)) return;
    CBaseAppView* appView = FrameAppView(this);
    CView* view = appView ? appView->GetMainView() : nullptr;
    CDocument* doc = view ? view->GetDocument() : nullptr;
    if (!doc) return;
    // The title set by the base class stands for a frame that gets no further than the tests
    // above. Here the app view reworks the document's title, which then replaces it.
    CString title = doc->GetTitle();
    appView->FormatTitle(title);
    SetWindowText(title);
}

void CChildFrame::CaptureWindowPlacement(WINDOWPLACEMENT* out) {
    if (out) ::GetWindowPlacement(m_hWnd, out);
}

void CChildFrame::ShowFrame() {
    // SW_SHOWNA shows the window without activating it, so the active frame stays as it is.
    if (!IsWindowVisible()) ::ShowWindow(m_hWnd, SW_SHOWNA);
}

BOOL CChildFrame::LoadFrameState(CFile* file) {
    const BOOL ok = CBaseAppMDIFrame::LoadFrameState(file);
    // The check mark was set in LoadFrame from the state at that time, and the file may have
    // brought another. On a frame without the lock item CheckMenuItem finds nothing to change.
    if (HMENU system = ::GetSystemMenu(m_hWnd, FALSE))
        CheckMenuItem(system, ID_FRAME_LOCK, MF_BYCOMMAND | (GetLockState() ? MF_CHECKED : MF_UNCHECKED));
    return ok;
}

void CChildFrame::SetLockState(std::uint32_t state) {
    CBaseAppMDIFrame::SetLockState(state);
    if (m_hWnd) SetLockCheck(state ? TRUE : FALSE);
}

void CChildFrame::OnMDIActivate(BOOL bActivate, CWnd* pActivateWnd, CWnd* pDeactivateWnd) {
    CMDIChildWnd::OnMDIActivate(bActivate, pActivateWnd, pDeactivateWnd);
    if (!bActivate) return;
    g_activeFrame = this;
    // An activation that did not come from a press clears the pointer, so an unanswered press on
    // an earlier frame can't swallow a later one. The mark is used up at the same time.
    g_clickActivatedFrame = m_activatingByClick ? this : nullptr;
    m_activatingByClick = FALSE;
    CDocument* now = FrameDocument(pActivateWnd);
    CDocument* before = FrameDocument(pDeactivateWnd);
    // Moving between two windows of one document is not reported. Either side may be null, for
    // example when no child was active before, so sinks must accept null documents.
    if (now != before) {
        CSet<IAdviseSink*>& sinks = AdviseSinks();
        for (int i = 0; i < sinks.GetCount(); ++i) sinks.GetAt(i)->OnDocumentSwitch(now, before);
    }
}

// ---------------------------------------------------------------------------------------------
// Lock button and CLockingChildFrame

UINT LockBitmapId(int buttonWidth, BOOL locked) {
    // The width is SM_CXSIZE less 2: a system value of 18 gives 16 and the small bitmap, 19 gives
    // 17 and the large one.
    if (buttonWidth < 17) return locked ? IDB_LOCK_SET_SMALL : IDB_LOCK_CLEAR_SMALL;
    return locked ? IDB_LOCK_SET : IDB_LOCK_CLEAR;
}

int CLockViewButton::Width() { return GetSystemMetrics(SM_CXSIZE) - 2; }
int CLockViewButton::Height() { return GetSystemMetrics(SM_CYSIZE) - 4; }

void CLockViewButton::GetRect(RECT* out) {
    if (!out) return;
    RECT window{};
    if (m_owner && m_owner->GetSafeHwnd()) ::GetWindowRect(m_owner->m_hWnd, &window);
    // The result is in screen coordinates, and m_position counts caption button widths from the
    // right edge. With a window right edge of 800, SM_CXSIZE 18, SM_CYFRAME 4 and position 3,
    // right is 800 - (54 + 4) = 742 and left is 726.
    out->right = window.right - (GetSystemMetrics(SM_CXSIZE) * m_position + GetSystemMetrics(SM_CYFRAME));
    out->left = out->right - Width();
    // The button is centred in the caption's height: a window top of 100, a frame of 4, a caption
    // of 19 and a button of 14 give 100 + 4 + 5 / 2 = 106, the half pixel being dropped.
    out->top = window.top + GetSystemMetrics(SM_CYFRAME) + (GetSystemMetrics(SM_CYCAPTION) - Height()) / 2;
    out->bottom = out->top + Height();
}

void CLockViewButton::DrawFrameState(BOOL canLock, BOOL locked, BOOL pressed) {
    // A maximized MDI child has no caption of its own to draw in; CLockingChildFrame shows the
    // state in the main menu bar instead.
    if (!canLock || !m_owner || !m_owner->GetSafeHwnd() || ::IsZoomed(m_owner->m_hWnd)) return;
    Draw(pressed ? !locked : locked);
}

void CLockViewButton::Draw(BOOL locked) {
    if (!m_owner || !m_owner->GetSafeHwnd()) return;
    const HWND hwnd = m_owner->m_hWnd;
    RECT button{};
    RECT window{};
    GetRect(&button);
    ::GetWindowRect(hwnd, &window);
    // The bitmap's greys take the system's button colours.
    HBITMAP bitmap = CreateMappedBitmap(nullptr, LockBitmapId(Width(), locked), 0, nullptr, 0);
    if (!bitmap) return;
    // A window DC reaches the caption, and its origin is the window's top left corner. The screen
    // rectangle is shifted by that corner: a button at x 726 in a window that starts at 200 is
    // drawn at 526.
    HDC dc = GetWindowDC(hwnd);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap);
    BitBlt(dc, button.left - window.left, button.top - window.top, Width(), Height(), source, 0, 0, SRCCOPY);
    // The bitmap has to leave the DC first, because DeleteObject fails on a bitmap that is still
    // selected.
    SelectObject(source, old);
    DeleteDC(source);
    ReleaseDC(hwnd, dc);
    DeleteObject(bitmap);
}

namespace {

// What the lock button's message handling needs of the frame that shows it.
struct LockButtonFrame {
    // Registers a handler for a message of the frame.
    std::function<void(UINT, std::function<LRESULT(WPARAM, LPARAM)>)> on;
    std::function<LRESULT()> defaultAnswer;
    std::function<BOOL()> canLock;
    // Draws the button showing the state, pressed or not.
    std::function<void(BOOL pressed)> draw;
    std::function<void()> toggle;
};

// The lock button's messages: drawn after every frame paint and activation, hit-tested in the
// caption, pressed with the left button (the capture follows it), and toggling the lock only when
// released on it.
void HandleLockButton(CWnd* wnd, CLockViewButton* button, BOOL* pressed, const LockButtonFrame& frame) {
    // The handlers copy `frame`, since the caller passes a temporary. The pointers wnd, button and
    // pressed lead to the frame window and its own members, which live as long as the handlers
    // registered on it.
    auto drawAfterDefault = [frame, pressed](WPARAM, LPARAM) -> LRESULT {
        // The default handling paints the caption over the button, so the button has to be drawn
        // after it.
        const LRESULT result = frame.defaultAnswer();
        frame.draw(*pressed);
        return result;
    };
    frame.on(WM_NCPAINT, drawAfterDefault);
    frame.on(WM_NCACTIVATE, drawAfterDefault);
    frame.on(WM_NCHITTEST, [frame, button](WPARAM, LPARAM lParam) -> LRESULT {
        const LRESULT hit = frame.defaultAnswer();
        if (hit != HTCAPTION || !frame.canLock()) return hit;
        RECT r{};
        button->GetRect(&r);
        const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Windows passes this code back as wParam of the non-client button messages, which is how
        // pressButton and the WM_NCLBUTTONUP handler recognise the button.
        return PtInRect(&r, pt) ? HTLOCKBUTTON : hit;
    });
    // A quick second click on the button arrives as a double click and presses it again.
    auto pressButton = [wnd, frame, pressed](WPARAM wParam, LPARAM) -> LRESULT {
        if (static_cast<LRESULT>(wParam) != HTLOCKBUTTON) return frame.defaultAnswer();
        ::SetCapture(wnd->m_hWnd);
        *pressed = TRUE;
        // From here the capture delivers mouse messages as client ones wherever the pointer goes,
        // which is why the move and the release are handled as WM_MOUSEMOVE and WM_LBUTTONUP.
        frame.draw(TRUE);
        return 0;
    };
    frame.on(WM_NCLBUTTONDOWN, pressButton);
    frame.on(WM_NCLBUTTONDBLCLK, pressButton);
    // While pressed the button shows the state that releasing on it would give.
    auto pointOnButton = [wnd, button](LPARAM lParam) {
        // The coordinates must be read as signed: the caption lies above the client area, so a
        // point on the button may have y -15, which an unsigned word would turn into 65521.
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ClientToScreen(wnd->m_hWnd, &pt);
        RECT r{};
        button->GetRect(&r);
        return PtInRect(&r, pt) != FALSE;
    };
    frame.on(WM_MOUSEMOVE, [frame, pressed, pointOnButton](WPARAM, LPARAM lParam) -> LRESULT {
        if (*pressed) frame.draw(pointOnButton(lParam) ? TRUE : FALSE);
        return frame.defaultAnswer();
    });
    auto release = [wnd, frame, pressed](bool onButton) {
        *pressed = FALSE;
        // The pressed flag is already down at this point. The toggle can make the frame repaint,
        // and WM_NCPAINT draws from the flag, so a flag still up would show the opposite of the
        // new state.
        if (::GetCapture() == wnd->m_hWnd) ::ReleaseCapture();
        if (onButton) frame.toggle();
        else frame.draw(FALSE);
    };
    frame.on(WM_LBUTTONUP, [frame, pressed, pointOnButton, release](WPARAM, LPARAM lParam) -> LRESULT {
        if (!*pressed) return frame.defaultAnswer();
        release(pointOnButton(lParam));
        return 0;
    });
    // A release that came before the press took the capture arrives hit-tested.
    frame.on(WM_NCLBUTTONUP, [frame, pressed, release](WPARAM wParam, LPARAM) -> LRESULT {
        if (!*pressed) return frame.defaultAnswer();
        release(static_cast<LRESULT>(wParam) == HTLOCKBUTTON);
        return 0;
    });
}

}  // namespace

CLockingChildFrame::CLockingChildFrame(UINT menuId, BOOL mayFloat)
    : CChildFrame(mayFloat), m_button(this, 3), m_menuId(menuId) {
    HandleLockButton(this, &m_button, &m_pressed,
                     LockButtonFrame{[this](UINT m, std::function<LRESULT(WPARAM, LPARAM)> h) { onMessage(m, std::move(h)); },
                                     [this] { return Default(); }, [this] { return CanLock(); },
                                     [this](BOOL pressed) { DrawLockButton(pressed); },
                                     [this] { SetLockState(GetLockState() ? 0 : 1); }});
    onMessage(WM_SIZE, [this](WPARAM wParam, LPARAM) -> LRESULT {
        const LRESULT result = Default();
        // A minimized frame has no client area worth laying out, but the menu below is still
        // updated, because maximizing and restoring also arrive as WM_SIZE and decide whether the
        // lock menu is shown.
        if (wParam != SIZE_MINIMIZED) RecalcLayout();
        UpdateLockMenu();
        return result;
    });
    onCommand(ID_WINDOW_LOCK_VIEW, [this] { SetLockState(GetLockState() ? 0 : 1); });
}

CLockingChildFrame::~CLockingChildFrame() = default;

void CLockingChildFrame::DrawLockButton(BOOL pressed) {
    m_button.DrawFrameState(CanLock(), GetLockState() ? TRUE : FALSE, pressed);
}

void CLockingChildFrame::SetLockState(std::uint32_t state) {
    CChildFrame::SetLockState(state);
    // The button and the menu both read GetLockState, so the base class has to store the new state
    // first.
    DrawLockButton(FALSE);
    UpdateLockMenu();
}

void CLockingChildFrame::UpdateLockMenu() {
    CMDIFrameWnd* main = m_hWnd ? GetMDIFrame() : nullptr;
    if (!main || !::GetMenu(main->m_hWnd) || !CanLock()) return;
    BOOL maximized = FALSE;
    const bool show = main->MDIGetActive(&maximized) == this && maximized;
    // m_hMenuShared is the menu that MFC puts in the main window while this child is active, so
    // comparing it with the lock menu tells whether the swap has already been made.
    const bool shown = m_lockMenu.GetSafeHmenu() && m_hMenuShared == m_lockMenu.GetSafeHmenu();
    if (show) {
        if (!m_lockMenu.GetSafeHmenu() && !m_lockMenu.Build(m_menuId)) return;
        // The template's menu is remembered only at the moment of the swap. A second call while
        // maximized, as after a toggle, would otherwise store the lock menu as its own predecessor
        // and the original could not be brought back.
        if (!shown) m_templateMenu = m_hMenuShared;
        m_hMenuShared = m_lockMenu.GetSafeHmenu();
        m_lockMenu.ShowState(GetLockState() ? TRUE : FALSE);
    } else if (shown) {
        m_hMenuShared = m_templateMenu;
    } else {
        return;
    }
    // Given no other menu, the MDI frame takes the active child's m_hMenuShared, the handle
    // exchanged above.
    main->OnUpdateFrameMenu(nullptr);
    ::DrawMenuBar(main->m_hWnd);
}

CLockViewMenu::~CLockViewMenu() {
    // The menu goes before the bitmap, since its item still refers to it.
    DestroyMenu();
    if (m_bitmap) DeleteObject(m_bitmap);
}

BOOL CLockViewMenu::Build(UINT menuId) {
    if (!Attach(::LoadMenuW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(menuId))))) return FALSE;
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_ID | MIIM_FTYPE;
    item.fType = MFT_RIGHTJUSTIFY;
    item.wID = ID_WINDOW_LOCK_VIEW;
    // Inserting at the item count puts the item last: a menu of 9 items gets it at position 9. It
    // has no text, and ShowState must give it a bitmap before there is anything to see.
    return InsertMenuItemW(m_hMenu, static_cast<UINT>(GetMenuItemCount()), TRUE, &item);
}

void CLockViewMenu::ShowState(BOOL locked) {
    if (!m_hMenu) return;
    // The old bitmap is kept until the item has the new one, so the menu never points at a deleted
    // bitmap. If the new one can't be made, the item is left without a picture.
    HBITMAP former = m_bitmap;
    m_bitmap = CreateMappedBitmap(nullptr, LockBitmapId(CLockViewButton::Width(), locked), 0, nullptr, 0);
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_BITMAP;
    item.hbmpItem = m_bitmap;
    SetMenuItemInfoW(m_hMenu, ID_WINDOW_LOCK_VIEW, FALSE, &item);
    if (former) DeleteObject(former);
}

// ---------------------------------------------------------------------------------------------
// CFloatingFrame

CFloatingFrame::CFloatingFrame() : m_button(this, 3) {
    HandleLockButton(this, &m_button, &m_pressed,
                     LockButtonFrame{[this](UINT m, std::function<LRESULT(WPARAM, LPARAM)> h) { onMessage(m, std::move(h)); },
                                     [this] { return Default(); }, [this] { return CanLock(); },
                                     [this](BOOL pressed) { DrawLockButton(pressed); },
                                     [this] { SetLockState(GetLockState() ? 0 : 1); }});
    onMessage(WM_SYSCOMMAND, [this](WPARAM wParam, LPARAM) -> LRESULT {
        const UINT id = static_cast<UINT>(wParam & 0xFFFF);
        if (id == ID_FRAME_DOCK) {
            AttachToHost(&kMdiMainHostGuid);
            return 0;
        }
        if (id == ID_FRAME_LOCK) {
            SetLockState(GetLockState() ? 0 : 1);
            return 0;
        }
        return Default();
    });
    onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
        ReleaseFromHost();
        return Default();
    });
    onMessage(WM_WINDOWPOSCHANGED, [this](WPARAM, LPARAM) -> LRESULT {
        const LRESULT result = Default();
        // Moving the frame here sends WM_WINDOWPOSCHANGED again; the neighbour test in
        // KeepBehindTransportBar ends that loop.
        KeepBehindTransportBar();
        return result;
    });
    // Activating a floating frame while a child frame of another document is active makes this
    // frame's document the active one.
    onMessage(WM_ACTIVATE, [this](WPARAM wParam, LPARAM) -> LRESULT {
        if (LOWORD(static_cast<std::uint32_t>(wParam)) != WA_INACTIVE) {
            NoteActivated();
            auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
            CMDIChildWnd* child = main ? main->MDIGetActive() : nullptr;
            CView* childView = child ? child->GetActiveView() : nullptr;
            CView* view = GetActiveView();
            auto* doc = view ? dynamic_cast<CQuorvaneDoc*>(view->GetDocument()) : nullptr;
            // With a child of document A active, activating a floating frame of B brings B's first
            // MDI child forward, so OnMDIActivate reports the switch. If no child is active, or B
            // has no MDI child, nothing changes.
            if (childView && doc && childView->GetDocument() != doc) doc->ActivateFirstFrame();
        }
        return Default();
    });
}

CFloatingFrame::~CFloatingFrame() = default;

BOOL CFloatingFrame::LoadFrame(UINT nIDResource, DWORD, CWnd* pParentWnd, CCreateContext* pContext) {
    // The main window becomes the owner when none is given. Windows keeps an owned window above
    // its owner and destroys it along with the owner.
    CWnd* owner = pParentWnd ? pParentWnd : AfxGetMainWnd();
    if (!CFrameWnd::LoadFrame(nIDResource, 0x80CF0000u, owner, pContext)) return FALSE;  // gone
    TakeViewTypeIconAndHelp(this);
    if (HMENU system = ::GetSystemMenu(m_hWnd, FALSE)) {
        AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(system, MF_STRING, ID_FRAME_DOCK, LoadResString(kDockText));
        CBaseAppView* view = FrameAppView(this);
        // A frame without an app view counts as command 0, which matches none of the five view
        // types below, so it gets no lock item.
        const int command = view ? view->GetViewCommandId() : 0;
        if (command == static_cast<int>(ID_VIEW_EVENT_LIST) || command == static_cast<int>(ID_VIEW_PIANO_ROLL) ||
            command == static_cast<int>(ID_VIEW_STAFF) || command == static_cast<int>(ID_VIEW_LYRICS) ||
            command == static_cast<int>(ID_VIEW_LOOP_CONSTRUCTION)) {
            AppendMenuW(system, MF_STRING | (GetLockState() ? MF_CHECKED : 0), ID_FRAME_LOCK, LoadResString(kLockText));
        }
    }
    return TRUE;
}

BOOL CFloatingFrame::DockView(CBaseAppViewFactory* factory, const RECT* rect, const GUID& kind) {
    return ReopenViewInFrame(this, this, factory, rect, kind);
}

void CFloatingFrame::KeepBehindTransportBar() {
    auto* main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
    auto* bar = main ? dynamic_cast<CTransportBar*>(main->GetControlBar(CMainFrame::kTransportBarId)) : nullptr;
    if (!m_hWnd || !bar || !bar->GetSafeHwnd() || !bar->IsWindowVisible() || ::GetActiveWindow() != m_hWnd) return;
    // Only the bar's own floating frame: the main window, which owns this frame, stays below it.
    CFrameWnd* barFrame = bar->GetParentFrame();
    // While the bar is docked its parent frame is the main window, and there is nothing to stay
    // behind.
    if (!barFrame || barFrame == main || barFrame == this || !barFrame->GetSafeHwnd()) return;
    // When the frame already sits directly below the bar's frame, stopping here avoids another
    // round of position messages.
    if (::GetWindow(barFrame->m_hWnd, GW_HWNDNEXT) == m_hWnd) return;
    ::SetWindowPos(m_hWnd, barFrame->m_hWnd, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CFloatingFrame::ReleaseFromHost() { ReleaseFrameFromAppHost(GetHostGuid(), this); }

void CFloatingFrame::FloatAt(const RECT* rect) {
    // The flag is set even without a window or rectangle, and AttachToHost reads it later to
    // choose its path.
    m_floating = 1;
    if (!m_hWnd || !rect) return;
    ::SetParent(m_hWnd, nullptr);
    LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
    // WS_CHILD has to go, because the window now belongs to the desktop. The SWP_FRAMECHANGED
    // below makes Windows apply the new style to the borders and caption.
    style = (style & ~(WS_CHILD | WS_VISIBLE)) | static_cast<LONG>(0x90CC0000u);
    ::SetWindowLongW(m_hWnd, GWL_STYLE, style);
    ::SetWindowPos(m_hWnd, nullptr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    ReleaseFromHost();
}

void CFloatingFrame::AttachToHost(const GUID* host) {
    if (!host) return;
    const GUID current = GetHostGuid();
    // FloatAt has already released a floated window from its host, and a frame that returns to its
    // own host needs no release either. Both cases are restyled in place; a docked frame that
    // changes hosts takes the other branch.
    if (std::memcmp(host, &current, sizeof(GUID)) == 0 || m_floating) {
        m_hostGuid = *host;
        m_floating = 0;
        if (m_hWnd) {
            ::ShowWindow(m_hWnd, SW_HIDE);
            LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
            style = (style & ~static_cast<LONG>(0x90CC0000u)) | static_cast<LONG>(0x50000000u);
            ::SetWindowLongW(m_hWnd, GWL_STYLE, style);
            ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, ::GetWindowLongW(m_hWnd, GWL_EXSTYLE) & ~WS_EX_CLIENTEDGE);
        }
    } else {
        if (m_hWnd) ::ShowWindow(m_hWnd, SW_HIDE);
        // ReleaseFromHost asks GetHostGuid which host to leave, so it must run before m_hostGuid
        // takes the new one.
        ReleaseFromHost();
        m_hostGuid = *host;
        m_floating = 0;
    }
    DockFrameToAppHost(*host, this, nullptr);
}

void CFloatingFrame::CaptureWindowPlacement(WINDOWPLACEMENT* out) {
    if (out) ::GetWindowPlacement(m_hWnd, out);
}

void CFloatingFrame::SetSavedPlacement(const WINDOWPLACEMENT* placement) {
    CBaseAppDockingFrame::SetSavedPlacement(placement);
    if (placement && m_hWnd) ::SetWindowPlacement(m_hWnd, placement);
}

BOOL CFloatingFrame::LoadFrameState(CFile* file) {
    const BOOL ok = CBaseAppDockingFrame::LoadFrameState(file);
    // The state may be loaded before the window exists; LoadFrame then sets the check mark from it
    // when it builds the menu.
    if (HMENU system = m_hWnd ? ::GetSystemMenu(m_hWnd, FALSE) : nullptr)
        CheckMenuItem(system, ID_FRAME_LOCK, MF_BYCOMMAND | (GetLockState() ? MF_CHECKED : MF_UNCHECKED));
    return ok;
}

void CFloatingFrame::SetLockState(std::uint32_t state) {
    CBaseAppDockingFrame::SetLockState(state);
    if (!m_hWnd) return;
    if (HMENU system = ::GetSystemMenu(m_hWnd, FALSE))
        CheckMenuItem(system, ID_FRAME_LOCK, MF_BYCOMMAND | (state ? MF_CHECKED : MF_UNCHECKED));
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    DrawLockButton(FALSE);
}

void CFloatingFrame::DrawLockButton(BOOL pressed) {
    m_button.DrawFrameState(CanLock(), GetLockState() ? TRUE : FALSE, pressed);
}

BOOL CFloatingFrame::PreTranslateMessage(MSG* pMsg) {
    // VK_F1 + 3 is VK_F4. The MDI accelerators close the active child on Ctrl+F4, but a floating
    // frame is no MDI child, so it handles the key itself.
    if (pMsg && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_F1 + 3 && GetKeyState(VK_CONTROL) < 0) {
        OnClose();
        return TRUE;
    }
    return CFrameWnd::PreTranslateMessage(pMsg);
}

BOOL CFloatingFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // Commands go to the active view, then this frame, the main window and the application, and
    // the first to handle one ends the search. CWnd's version is called for the frame because
    // CFrameWnd's would ask the view again and reach the application before the main window.
    if (CView* view = GetActiveView(); view && view->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    if (CWnd* main = AfxGetMainWnd(); main && main != this && main->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app ? app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo) : FALSE;
}

// ---------------------------------------------------------------------------------------------
// CMDIHost, CCanDoCmdUI, helpers

CMDIHost::CMDIHost() { AddAppHost(kMdiMainHostGuid, this); }

CMDIHost::~CMDIHost() {
    // The entry is removed only while it still names this object, so a host registered later under
    // the same identifier survives.
    if (GetAppHostAt(FindAppHost(kMdiMainHostGuid)) == this) RemoveAppHost(kMdiMainHostGuid);
}

BOOL CMDIHost::AcceptsDrop(const RECT* rect, const GUID* kind) {
    if (!rect || !kind || std::memcmp(kind, &kMdiHostGuid, sizeof(GUID)) != 0) return FALSE;
    CWnd* main = AfxGetMainWnd();
    if (!main || !main->GetSafeHwnd()) return FALSE;
    RECT window{};
    ::GetWindowRect(main->m_hWnd, &window);
    // A drop counts when it overlaps the top left 300 by 100 pixels of the main window. With the
    // window at 200,150 that is 200,150 to 500,250: a rectangle starting at 480,240 is accepted,
    // one starting at x 500 merely touches and is refused.
    const RECT corner{window.left, window.top, window.left + 300, window.top + 100};
    RECT out{};
    return IntersectRect(&out, &corner, rect);
}

BOOL CCanDoCmdUI::IsCommandEnabled(UINT id, CWnd* target) {
    m_nID = id;
    m_enabled = FALSE;
    // This tells a command that was disabled from one that no handler answered. A target that
    // disables the command settles it; the main window is asked only when Enable was not called,
    // and silence from both counts as disabled.
    m_answered = FALSE;
    if (target) target->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, this, nullptr);
    if (!m_answered) {
        if (CWnd* main = AfxGetMainWnd(); main && main != target) main->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, this, nullptr);
    }
    return m_answered ? m_enabled : FALSE;
}

void CCanDoCmdUI::Enable(BOOL bOn) {
    // The answer is only recorded, so asking about a command changes no menu item or button.
    m_enabled = bOn ? TRUE : FALSE;
    m_answered = TRUE;
}

void FitFloatingRectToMDIClient(RECT* rect) {
    auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
    if (!rect || !main || !main->m_hWndMDIClient) return;
    RECT client{};
    ::GetWindowRect(main->m_hWndMDIClient, &client);
    auto inside = [&client](LONG x, LONG y) {
        // A corner counts as visible when the 7 by 7 pixel square around it lies wholly in the MDI
        // client area, both in screen coordinates.
        const RECT square{x - 3, y - 3, x + 4, y + 4};
        return square.left >= client.left && square.top >= client.top && square.right <= client.right &&
               square.bottom <= client.bottom;
    };
    // One visible top corner is enough, since the caption can then be reached. With neither, the
    // size is kept and the place dropped: 900,50 to 1300,350 becomes 10,10 to 410,310.
    if (!inside(rect->left, rect->top) && !inside(rect->right, rect->top)) {
        const LONG w = rect->right - rect->left;
        const LONG h = rect->bottom - rect->top;
        *rect = RECT{10, 10, 10 + w, 10 + h};
        return;
    }
    // The result is in client coordinates, as an MDI child needs. With the client area at screen
    // 4,120, a rectangle from 104,220 to 504,520 becomes 100,100 to 500,400.
    POINT tl{rect->left, rect->top};
    POINT br{rect->right, rect->bottom};
    ::ScreenToClient(main->m_hWndMDIClient, &tl);
    ::ScreenToClient(main->m_hWndMDIClient, &br);
    *rect = RECT{tl.x, tl.y, br.x, br.y};
}

void MDIActivateFrame(CMDIChildWnd* frame) {
    // WM_MDIACTIVATE has to go to the MDI client window, which is the child frame's parent; the
    // frame then hears of it through OnMDIActivate.
    if (frame && frame->GetSafeHwnd())
        ::SendMessageW(::GetParent(frame->m_hWnd), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(frame->m_hWnd), 0);
}

// Setting this lays nothing out by itself; COurDockBar reads it at the next layout.
void SetWrapToolbars(BOOL wrap) { g_wrapToolbars = wrap ? TRUE : FALSE; }
BOOL IsWrapToolbarsOn() { return g_wrapToolbars; }

SIZE COurDockBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
    if (!g_wrapToolbars) return CDockBar::CalcFixedLayout(bStretch, bHorz);
    const bool horz = IsHorz();
    RECT avail = m_rectLayout;
    // Before a layout rectangle has been set, the parent's client area serves as the available
    // room.
    if (IsRectEmpty(&avail)) {
        if (CWnd* parent = GetParent()) parent->GetClientRect(&avail);
    }
    const int length = horz ? avail.right - avail.left : avail.bottom - avail.top;
    const int borders = 2 * GetSystemMetrics(horz ? SM_CXBORDER : SM_CYBORDER);
    int pos = 0;    // where the row's next bar may start
    int shift = 0;  // how far the rest of a wrapped row moves back
    // A null entry in m_arrBars separates rows. Take a length of 800, borders of 2 and bars of
    // 500, 400 and 200 at 0, 500 and 900. The second would end at 900, past 798, so it opens a new
    // row at 0 and shift becomes 502. The third moves to 398, is pushed to 400 by its neighbour,
    // and ends at 600.
    for (std::size_t i = 0; i < m_arrBars.size(); ++i) {
        CControlBar* bar = m_arrBars[i];
        if (!bar) {
            pos = 0;
            shift = 0;
            continue;
        }
        // Hidden bars keep their entry but take no room in the row.
        if (!bar->m_hWnd || !(::GetWindowLongW(bar->m_hWnd, GWL_STYLE) & WS_VISIBLE)) continue;
        bar->m_nDockPos = std::max(0, bar->m_nDockPos - shift);
        const SIZE size = bar->CalcFixedLayout(FALSE, horz ? TRUE : FALSE);
        const int extent = horz ? size.cx : size.cy;
        const int at = std::max(pos, bar->m_nDockPos);
        // A bar that is first in its row is not wrapped even when it is too long, since that would
        // only put an empty row before it.
        if (at + extent >= length - borders && i > 0 && m_arrBars[i - 1] != nullptr) {
            m_arrBars.insert(m_arrBars.begin() + static_cast<std::ptrdiff_t>(i), nullptr);
            // The insertion moved this bar up by one. Without the extra step the loop would meet
            // it again and count its length twice.
            ++i;
            shift += at + borders;
            bar->m_nDockPos = 0;
            pos = extent;
            continue;
        }
        pos = at + extent;
    }
    // The base class now places the bars using the new row breaks and positions, which stay in
    // m_arrBars and the bars after this call.
    return CDockBar::CalcFixedLayout(bStretch, bHorz);
}

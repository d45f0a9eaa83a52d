#include "platform/ui/win_app.h"

#include <set>
#include <string>

#include "platform/ui/cdc.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace {
CWinApp* theApp = nullptr;
}  // namespace

CWinApp::CWinApp() {
    if (!theApp) theApp = this;
}

CWinApp::~CWinApp() {
    if (theApp == this) theApp = nullptr;
}

CWinApp* AfxGetApp() { return theApp; }

CWnd* AfxGetMainWnd() { return theApp ? theApp->m_pMainWnd : nullptr; }

int CWinThread::Run() {
    bool idle = true;
    LONG idleCount = 0;
    for (;;) {
        while (idle && !PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++)) idle = false;
        }
        do {
            if (!PumpMessage()) return ExitInstance();
            if (IsIdleMessage(&m_msgCur)) {
                idle = true;
                idleCount = 0;
            }
        } while (PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWinThread::PumpMessage() {
    if (!GetMessageW(&m_msgCur, nullptr, 0, 0)) return FALSE;
    if (!PreTranslateMessage(&m_msgCur)) {
        TranslateMessage(&m_msgCur);
        DispatchMessageW(&m_msgCur);
    }
    return TRUE;
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
    CWnd* main = m_pMainWnd;
    return CWnd::WalkPreTranslateTree(main ? main->m_hWnd : nullptr, pMsg);
}

BOOL CWinThread::IsIdleMessage(MSG* pMsg) {
    // Paint, timer and repeated mouse moves come all the time; they do not restart idle work.
    return pMsg->message != WM_PAINT && pMsg->message != WM_TIMER && pMsg->message != WM_MOUSEMOVE &&
           pMsg->message != WM_NCMOUSEMOVE;
}

BOOL CWinThread::OnIdle(LONG lCount) {
    if (lCount <= 0) {
        CWnd* main = m_pMainWnd;
        if (main && main->m_hWnd && IsWindowVisible(main->m_hWnd)) {
            main->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
            if (main->m_hWnd) main->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
        }
        return TRUE;
    }
    if (lCount == 1) {
        CWnd::DeleteTempMap();
        CDC::DeleteTempMap();
    }
    return FALSE;
}

int CWinThread::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

LPCWSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
    static std::set<std::u16string>* names = new std::set<std::u16string>;
    std::string ascii = "VexilWnd:" + std::to_string(nClassStyle) + ":" +
                        std::to_string(reinterpret_cast<std::uintptr_t>(hCursor)) + ":" +
                        std::to_string(reinterpret_cast<std::uintptr_t>(hbrBackground)) + ":" +
                        std::to_string(reinterpret_cast<std::uintptr_t>(hIcon));
    std::u16string name(ascii.begin(), ascii.end());
    auto [it, added] = names->insert(name);
    if (added) {
        WNDCLASSW wc{};
        wc.style = nClassStyle;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.hCursor = hCursor;
        wc.hbrBackground = hbrBackground;
        wc.hIcon = hIcon;
        wc.lpszClassName = it->c_str();
        RegisterClassW(&wc);
    }
    return it->c_str();
}

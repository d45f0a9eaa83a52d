/*
 * Shows the progress of long operations in a modeless dialog and runs a four-answer question box.
 * UpdatePercentDoneDlg creates one shared dialog on demand and forwards to its SetProgress, which
 * redraws the bar when it has moved and then pumps messages, so that a click on Cancel can set the
 * flag returned at the end. A call with total 0 destroys the dialog and hands activation and focus
 * back from the handles saved at opening.
 */
#include "ui/framework/dialogs/percent_done.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/system/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/win_app.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"

namespace {

constexpr UINT kTemplate = 16072;
constexpr int kBarId = 16073;
constexpr std::uint32_t kPercentText = 16230;
constexpr DWORD kPumpMs = 50;

// Modal box behind AskYesNoAll. The texts are copied into members because the controls that show
// them exist only once OnInitDialog runs.
class CYesNoAllDlg : public CDialog {
public:
    CYesNoAllDlg(LPCWSTR message, LPCWSTR caption)
        : CDialog(16079), m_strMessage(message ? message : u""), m_strCaption(caption ? caption : u"") {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetWindowText(m_strCaption);
        SetDlgItemTextW(m_hWnd, 16082, m_strMessage);
        return TRUE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        const int id = LOWORD(wParam);
        // Each of the four buttons ends the dialog with its own id, which DoModal then returns;
        // other commands go to the base class.
        if (HIWORD(wParam) == BN_CLICKED && (id == IDYES || id == IDNO || id == IDYESTOALL || id == IDNOTOALL)) {
            EndDialog(id);
            return TRUE;
        }
        return CDialog::OnCommand(wParam, lParam);
    }

private:
    CString m_strMessage;
    CString m_strCaption;
};

}  // namespace

CPercentDoneDlg::CPercentDoneDlg(LPCWSTR title, LPCWSTR text, BOOL cancellable, CWnd* parent, BOOL embedded)
    : CDialog(kTemplate, parent), m_strTitle(title ? title : u""), m_strText(text ? text : u""),
      m_bCancellable(cancellable), m_bEmbedded(embedded), m_pParent(parent) {
    // Registered before Create, so the bar can already be painted while the window is being set up
    // and shown.
    onMessage(WM_DRAWITEM, [this](WPARAM id, LPARAM) -> LRESULT {
        if (static_cast<int>(id) != kBarId) return Default();
        drawBar(::GetDlgItem(m_hWnd, kBarId));
        return TRUE;
    });
    // The window is made in the constructor, which cannot report failure; callers test m_hWnd
    // afterwards.
    Create(kTemplate, parent);
}

CPercentDoneDlg::~CPercentDoneDlg() {
    if (m_hWnd) DestroyWindow();
}

BOOL CPercentDoneDlg::OnInitDialog() {
    if (m_bEmbedded) {
        const DWORD style = static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE));
        SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(style & ~(WS_CAPTION | DS_MODALFRAME)));
    }
    CDialog::OnInitDialog();
    SetWindowText(m_strTitle);
    if (!m_bEmbedded) {
        // Closing from the system menu is greyed out, since the owner decides when the dialog
        // goes.
        if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    }
    m_barColour = GetSysColor(COLOR_ACTIVECAPTION);
    m_barTextColour = GetSysColor(COLOR_CAPTIONTEXT);
    const HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL);
    const HWND bar = ::GetDlgItem(m_hWnd, kBarId);
    RECT self{};
    GetWindowRect(&self);
    if (!m_bEmbedded) {
        EnableWindow(TRUE);
        int height = self.bottom - self.top;
        if (!m_bCancellable && cancel) {
            RECT b{};
            ::GetWindowRect(cancel, &b);
            ::ShowWindow(cancel, SW_HIDE);
            // Without Cancel the dialog shrinks by the button's height plus one pixel: 120 high
            // with a 23 pixel button becomes 96. The centring below uses the reduced height.
            height -= (b.bottom - b.top) + 1;
        }
        RECT over{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (m_pParent && m_pParent->m_hWnd) m_pParent->GetWindowRect(&over);
        const int width = self.right - self.left;
        const int x = over.left + ((over.right - over.left) - width) / 2;
        const int y = over.top + ((over.bottom - over.top) - height) / 2;
        SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_SHOWWINDOW);
    } else if (m_pParent && m_pParent->m_hWnd) {
        // A strip along the bottom of the parent. As a child it lives in the parent's client
        // area, which already lies inside the parent's sizing frame, so it spans that area.
        RECT client{};
        m_pParent->GetClientRect(&client);
        RECT b{};
        if (cancel) ::GetWindowRect(cancel, &b);
        // The strip is as tall as the Cancel button, and at least one pixel if the button is
        // missing.
        const int stripH = std::max<int>(b.bottom - b.top, 1);
        SetParent(m_hWnd, m_pParent->m_hWnd);
        // SetParent does not touch the style bits, so the change from popup to child is made by
        // hand.
        SetWindowLongW(m_hWnd, GWL_STYLE,
                       static_cast<LONG>((static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE)) & ~WS_POPUP) | WS_CHILD));
        const int width = client.right - client.left;
        SetWindowPos(nullptr, client.left, client.bottom - stripH, width, stripH, SWP_NOZORDER);
        const int buttonW = b.right - b.left;
        if (cancel) ::MoveWindow(cancel, 0, 0, buttonW, stripH, TRUE);
        // The bar takes what the button leaves after a gap of 6: in an 800 pixel client area with
        // a 75 pixel button it starts at 81 and is 719 wide. In a very narrow parent the width
        // stops at 0.
        if (bar) ::MoveWindow(bar, buttonW + 6, 0, std::max(0, width - buttonW - 6), stripH, TRUE);
    }
    if (cancel) ::EnableWindow(cancel, m_bCancellable);
    ShowWindow(SW_SHOW);
    UpdateWindow();
    m_bCancelled = FALSE;
    SetFocus();
    return TRUE;
}

void CPercentDoneDlg::OnCancel() {
    if (m_bCancellable) m_bCancelled = TRUE;
    // Modeless: the window stays until the owner's update with total 0 or its destruction.
}

CString CPercentDoneDlg::GetBarText() const {
    const std::u16string* format = resources::strings().find(kPercentText);
    CString percent;
    percent.Format(format ? format->c_str() : u"%d%%", m_nPercent);
    CString text;
    if (m_bEmbedded) {
        text = m_strTitle;
        text += u" - ";
        text += m_strText;
    } else {
        text = m_strText;
    }
    text += u" ";
    text += percent;
    return text;
}

// Draws the whole text twice at the same position, each time clipped to one side of the split and
// with the two colours swapped. A letter that straddles the split therefore changes colour in the
// middle and stays readable. It takes its own device context, so both the WM_DRAWITEM handler and
// SetProgress can call it.
void CPercentDoneDlg::drawBar(HWND bar) {
    if (!bar) return;
    RECT r{};
    ::GetClientRect(bar, &r);
    HDC dc = GetDC(bar);
    const CString text = GetBarText();
    HGDIOBJ oldFont = SelectObject(dc, GetDisplayFonts().normal ? GetDisplayFonts().normal : GetStockObject(SYSTEM_FONT));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &extent);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    const int x = (r.right - r.left - extent.cx) / 2;
    const int y = (r.bottom - r.top - tm.tmHeight) / 2;
    // Multiplied in 64 bits before dividing; 40 percent of a 250 pixel bar puts the split at 100.
    const int split = static_cast<int>(std::int64_t(m_nPercent) * (r.right - r.left) / 100);
    RECT left{r.left, r.top, r.left + split, r.bottom};
    RECT right{r.left + split, r.top, r.right, r.bottom};
    const COLORREF bar1 = GetNearestColor(dc, m_barColour), bar2 = GetNearestColor(dc, m_barTextColour);
    SetBkColor(dc, bar1);
    SetTextColor(dc, bar2);
    ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &left, text.GetString(), static_cast<UINT>(text.GetLength()), nullptr);
    SetBkColor(dc, bar2);
    SetTextColor(dc, bar1);
    ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &right, text.GetString(), static_cast<UINT>(text.GetLength()), nullptr);
    SelectObject(dc, oldFont);
    ReleaseDC(bar, dc);
}

BOOL CPercentDoneDlg::SetProgress(int done, int total) {
    // Zero means close, and it must be handled before the divisions by total below.
    if (total == 0) {
        if (m_hWnd) DestroyWindow();
        return FALSE;
    }
    if (CBaseApp* app = GetBaseApp()) app->PollTransport();
    if (!m_hWnd || !IsWindow(m_hWnd)) return FALSE;
    const HWND self = m_hWnd;
    const HWND bar = ::GetDlgItem(self, kBarId);
    RECT r{};
    if (bar) ::GetClientRect(bar, &r);
    const int width = r.right - r.left;
    // A negative total is allowed if done has the same sign: -3 of -10 on a 200 pixel bar gives 60
    // pixels. Clamping keeps the result between 0 and the bar's width.
    done = total > 0 ? std::clamp(done, 0, total) : std::clamp(done, total, 0);
    const int pixels = static_cast<int>(std::int64_t(done) * width / total);
    m_nBarPixels = pixels;
    // Redraws only when the bar moves by a pixel, which keeps frequent calls cheap. The percentage
    // is refreshed here too, so on a 50 pixel bar 41 of 100 still reads 40%. The initial -1 makes
    // the first call draw.
    if (pixels != m_nPrevBarPixels) {
        m_nPrevBarPixels = pixels;
        m_nPercent = std::clamp(static_cast<int>(std::int64_t(done) * 100 / total), 0, 100);
        drawBar(bar);
    }
    // The elapsed time is an unsigned difference, which stays right when the tick count wraps
    // around.
    const DWORD start = GetTickCount();
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // The quit message is posted again for the outer message loop, and pumping stops at once,
        // or this loop would fetch it again.
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (GetTickCount() - start >= kPumpMs) break;  // taken out after the time is up: dropped
        // Gives the dialog its keyboard handling, such as Tab and Esc, before normal dispatch.
        if (!IsDialogMessageW(self, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // A handler may have destroyed the window, so the check uses the local handle and leaves
        // without reading members.
        if (!IsWindow(self)) return FALSE;
    }
    if (!IsWindow(self)) return FALSE;
    return m_bCancelled;
}

int AskYesNoAll(LPCWSTR message, LPCWSTR caption) {
    CYesNoAllDlg dlg(message, caption);
    return static_cast<int>(dlg.DoModal());
}

namespace {

// State of the one shared dialog, with the windows that get activation and focus back when it
// closes.
struct SharedProgress {
    std::unique_ptr<CPercentDoneDlg> dialog;
    HWND previousActive = nullptr;
    HWND previousFocus = nullptr;
    HWND parent = nullptr;
};

SharedProgress& shared() {
    static SharedProgress s;
    return s;
}

}  // namespace

CPercentDoneDlg* GetSharedPercentDoneDlg() { return shared().dialog.get(); }

BOOL UpdatePercentDoneDlg(CWnd* parent, int done, int total, LPCWSTR title, BOOL cancellable, LPCWSTR text) {
    SharedProgress& s = shared();
    if (total == 0) {
        if (!s.dialog) {
            // Nothing to close: the focus still goes back to the caller's window.
            if (parent && parent->m_hWnd && IsWindow(parent->m_hWnd))
                SetFocus(parent->m_hWnd);
            else if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd)
                SetFocus(main->m_hWnd);
            return TRUE;
        }
        // This destroys the window; the reset then frees the object, and only after that is the
        // focus handed back.
        s.dialog->SetProgress(0, 0);
        s.dialog.reset();
        if (s.previousActive && IsWindow(s.previousActive)) {
            // Activating a window moves the focus as well, so the saved focus is restored second.
            SetActiveWindow(s.previousActive);
            if (s.previousFocus && IsWindow(s.previousFocus)) SetFocus(s.previousFocus);
        } else if (s.parent && IsWindow(s.parent)) {
            SetFocus(s.parent);
        } else if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd) {
            SetFocus(main->m_hWnd);
        }
        s = SharedProgress{};
        return TRUE;
    }
    if (!s.dialog) {
        CWnd* main = AfxGetMainWnd();
        CWnd* owner = parent ? parent : main;
        // Read before the dialog is constructed, because OnInitDialog takes the focus for itself.
        s.previousActive = GetActiveWindow();
        s.previousFocus = GetFocus();
        s.parent = owner ? owner->m_hWnd : nullptr;
        const BOOL embedded = owner && main && owner == main;
        s.dialog = std::make_unique<CPercentDoneDlg>(title, text, cancellable, owner, embedded);
        if (!s.dialog->m_hWnd) {
            s.dialog.reset();
            return FALSE;
        }
    }
    const HCURSOR old = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT)));
    const BOOL cancelled = s.dialog->SetProgress(done, total);
    SetCursor(old);
    // SetProgress answers "cancelled" while this function answers "carry on", hence the reversal.
    // Cancelling does not close the dialog; the caller still has to call with total 0.
    return cancelled ? FALSE : TRUE;
}

/*
 * Reads the first tip during construction, before any window exists, and moves it to the controls
 * through DoDataExchange. The open stream is shared with m_reader, and its position is the
 * bookmark: after a tip is read it stands behind that tip, and the destructor stores it for the
 * next run. Without a tips file a resource text takes the tip's place and the next button is
 * disabled.
 */
#include "ui/framework/dialogs/tip_dlg.h"

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "foundation/settings/reg_key.h"
#include "foundation/settings/user_paths.h"
#include "foundation/text/string_helpers.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/win_consts.h"
#include "platform/ui/window.h"

namespace {

constexpr LPCWSTR kTipKey = u"Tip";

// The modification time as ctime writes it, without the trailing line break.
CString stampOf(std::FILE* file) {
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) return CString();
    char buffer[32] = {};
    const std::time_t when = info.st_mtime;
    // ctime_r needs room for at least 26 characters.
    if (!ctime_r(&when, buffer)) return CString();
    std::string text(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return CString(std::u16string(text.begin(), text.end()).c_str());
}

}  // namespace

CString CTipDlg::DefaultTipsPath() {
    CString path = foundation::ProgramFolder();
    if (!path.IsEmpty() && path[path.GetLength() - 1] != u'/') path += u"/";
    path += u"TipOfTheDay.txt";
    return path;
}

BOOL CTipDlg::ShowsAtStartup() {
    // With nothing stored the answer is yes, the same default Open uses.
    return CAppRegKey(kTipKey, 0, kRegRootCurrentUser, FALSE).GetDWord(u"StartUp", 1) != 0 ? TRUE : FALSE;
}

CTipDlg::CTipDlg(CWnd* pParent) : CTipDlg(DefaultTipsPath(), pParent) {}

CTipDlg::CTipDlg(const CString& tipsPath, CWnd* pParent) : CDialog(kTemplate, pParent) { Open(tipsPath); }

void CTipDlg::Open(const CString& tipsPath) {
    CAppRegKey key(kTipKey, 1, kRegRootCurrentUser, FALSE);
    m_bStartup = static_cast<int>(key.GetDWord(u"StartUp", 1));
    // Going through the signed 32-bit type turns a stored 0xFFFFFFFF into -1, which the range test
    // below rejects, instead of an offset of about 4 GB.
    long position = static_cast<long>(static_cast<std::int32_t>(key.GetDWord(u"FilePos", 0)));

    m_pStream = std::fopen(platform::text::toUtf8(tipsPath.GetString()).c_str(), "r");
    if (!m_pStream) {
        m_strTip = LoadResString(kNoFileString);
        return;
    }
    m_reader = CTipReader(m_pStream);
    const CString stamp = stampOf(m_pStream);
    CString stored;
    key.GetString(u"TimeStamp", u"", &stored);
    // An offset into the former contents could land in the middle of a tip. The new stamp is
    // stored at once, so the next start resumes normally.
    if (!(stored == stamp)) {
        position = 0;
        key.SetString(u"TimeStamp", stamp);
    }
    if (position < 0 || std::fseek(m_pStream, position, SEEK_SET) != 0) {
        MessageBoxW(nullptr, LoadResString(kSeekFailedString), nullptr, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    ReadNextTip();
}

CTipDlg::~CTipDlg() {
    if (!m_pStream) return;
    const long position = std::ftell(m_pStream);
    if (position >= 0)
        CAppRegKey(kTipKey, 1, kRegRootCurrentUser, FALSE).SetDWord(u"FilePos", static_cast<std::uint32_t>(position));
    std::fclose(m_pStream);
}

void CTipDlg::ReadNextTip() {
    m_strTip.Empty();
    if (!m_pStream || !m_hasMoreTips) return;
    if (!m_reader.ReadNextTip(m_strTip)) {
        // The constructor can get here before the window exists; OnInitDialog then disables the
        // button from this flag.
        m_hasMoreTips = FALSE;
        if (m_reader.IsRewindFailed())
            MessageBoxW(m_hWnd, LoadResString(kSeekFailedString), nullptr, MB_OK | MB_ICONEXCLAMATION);
        if (m_hWnd) ::EnableWindow(::GetDlgItem(m_hWnd, kNextTip), FALSE);
    }
}

void CTipDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, kShowAtStartup, m_bStartup);
    DDX_Text(pDX, kTipText, m_strTip);
}

BOOL CTipDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!m_pStream || !m_hasMoreTips) ::EnableWindow(::GetDlgItem(m_hWnd, kNextTip), FALSE);
    ::SetFocus(::GetDlgItem(m_hWnd, IDOK));
    // FALSE keeps the focus set above; TRUE would let the dialog manager choose the control.
    return FALSE;
}

BOOL CTipDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kNextTip && HIWORD(wParam) == BN_CLICKED) {
        // Fetches the check box first; otherwise the transfer back to the controls would undo a
        // tick the user has just changed.
        UpdateData(TRUE);
        ReadNextTip();
        UpdateData(FALSE);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CTipDlg::OnOK() {
    // The base call comes first because its data transfer brings the check box into m_bStartup.
    // The choice is saved on OK alone, while the file position is saved however the dialog closes.
    CDialog::OnOK();
    CAppRegKey(kTipKey, 1, kRegRootCurrentUser, FALSE).SetDWord(u"StartUp", static_cast<std::uint32_t>(m_bStartup));
}

LRESULT CTipDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The returned brush fills the background of the tip text, matching the white panel; a stock
    // brush needs no deletion.
    if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == ::GetDlgItem(m_hWnd, kTipText))
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    if (message == WM_PAINT) {
        Paint();
        return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

void CTipDlg::Paint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (!dc) return;
    RECT panel{};
    RECT icon{};
    const HWND panelWnd = ::GetDlgItem(m_hWnd, kPanel);
    const HWND iconWnd = ::GetDlgItem(m_hWnd, kIcon);
    if (panelWnd) {
        ::GetWindowRect(panelWnd, &panel);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&panel), 2);
        FillRect(dc, &panel, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    if (panelWnd && iconWnd) {
        ::GetWindowRect(iconWnd, &icon);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&icon), 2);
        // The heading starts 2 pixels right of the icon and is centred on its height: an icon from
        // x = 10 to 42 puts the text at 44.
        RECT heading{icon.right + 2, icon.top, panel.right, icon.bottom};
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(255, 255, 255));
        DrawTextW(dc, LoadResString(kHeadingString), -1, &heading, DT_SINGLELINE | DT_VCENTER);
    }
    EndPaint(m_hWnd, &ps);
}

#include "platform/ui/data_exchange.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

HWND CDataExchange::PrepareCtrl(int nIDC) {
    HWND h = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->GetSafeHwnd(), nIDC) : nullptr;
    m_hWndLastControl = h;
    m_bEditLastControl = FALSE;
    return h;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
    HWND h = PrepareCtrl(nIDC);
    m_bEditLastControl = TRUE;
    return h;
}

void CDataExchange::Fail() {
    if (m_hWndLastControl && IsWindow(m_hWndLastControl)) {
        ::SetFocus(m_hWndLastControl);
        if (m_bEditLastControl) ::SendMessageW(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
    throw CUserException();
}

namespace {

void ddxFailWith(CDataExchange* pDX, const std::u16string& text) {
    const HWND owner = pDX->m_pDlgWnd ? pDX->m_pDlgWnd->GetSafeHwnd() : nullptr;
    MessageBoxW(owner, text.c_str(), u"Vexil", MB_OK | MB_ICONEXCLAMATION);
    pDX->Fail();
}

std::u16string ddxAscii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string ddxTrimmedAscii(HWND h) {
    const std::string text = platform::text::toUtf8(platform::ui::windowText(h));
    const std::size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    return text.substr(a, text.find_last_not_of(" \t") - a + 1);
}

void ddxSetText(HWND h, const std::string& s) {
    const std::u16string w = ddxAscii(s);
    ::SetWindowTextW(h, w.c_str());
}

// Shows `shown` in the edit when loading (false), else gives its trimmed text to parse (true).
bool ddxNumberText(CDataExchange* pDX, int nIDC, const std::string& shown, std::string& text) {
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (!h) return false;
    if (!pDX->m_bSaveAndValidate) {
        ddxSetText(h, shown);
        return false;
    }
    text = ddxTrimmedAscii(h);
    return true;
}

}  // namespace

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) value = CString(platform::ui::windowText(h));
    else ::SetWindowTextW(h, value.GetString());
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    std::string text;
    if (!ddxNumberText(pDX, nIDC, std::to_string(value), text)) return;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        ddxFailWith(pDX, u"Please enter an integer.");
    }
    value = static_cast<int>(v);
}

void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) {
    std::string text;
    if (!ddxNumberText(pDX, nIDC, std::to_string(value), text)) return;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != 0 || errno == ERANGE || v > 0xFFFFFFFFull) {
        ddxFailWith(pDX, u"Please enter a positive integer.");
    }
    value = static_cast<UINT>(v);
}

void DDX_Text(CDataExchange* pDX, int nIDC, double& value) {
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.15g", value);
    std::string text;
    if (!ddxNumberText(pDX, nIDC, shown, text)) return;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != 0 || !std::isfinite(v)) ddxFailWith(pDX, u"Please enter a number.");
    value = v;
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) value = static_cast<int>(::SendMessageW(h, BM_GETCHECK, 0, 0));
    else ::SendMessageW(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) value = -1;
    int index = 0;
    // The group: this button and the following siblings up to the next WS_GROUP.
    for (HWND c = h; c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        if (c != h && (static_cast<DWORD>(::GetWindowLongW(c, GWL_STYLE)) & WS_GROUP)) break;
        if (!(::SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) continue;
        if (pDX->m_bSaveAndValidate) {
            if (::SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
        } else {
            ::SendMessageW(c, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        ++index;
    }
}

void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index) {
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) index = static_cast<int>(::SendMessageW(h, LB_GETCURSEL, 0, 0));
    else ::SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) index = static_cast<int>(::SendMessageW(h, CB_GETCURSEL, 0, 0));
    else ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (rControl.GetSafeHwnd()) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (h) rControl.SubclassWindow(h);
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
    ddxFailWith(pDX, u"Please enter an integer between " + ddxAscii(std::to_string(minVal)) + u" and " +
                         ddxAscii(std::to_string(maxVal)) + u".");
}

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
    if (pDX->m_hWndLastControl && !pDX->m_bSaveAndValidate) {
        ::SendMessageW(pDX->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
        return;
    }
    if (pDX->m_bSaveAndValidate && value.GetLength() > nChars) {
        ddxFailWith(pDX, u"Enter no more than " + ddxAscii(std::to_string(nChars)) + u" characters.");
    }
}

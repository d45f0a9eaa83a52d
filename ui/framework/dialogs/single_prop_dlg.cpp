/*
 * Edits a single property in a dialog laid out to fit its prompt. The constructor binds the
 * property to the value field; once the window exists, the caption and prompt are set, the
 * controls are lined up in one row from left to right, and the base class then fills in the value.
 * Each position in the row follows from the one before, so the prompt's text width shifts
 * everything after it.
 */
#include "ui/framework/dialogs/single_prop_dlg.h"

#include <algorithm>

#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_consts.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/props/prop_text.h"

namespace {

constexpr int kOk = 1;
constexpr int kCancel = 2;
constexpr int kHelp = 57670;

// The rectangle of a child in its dialog's client coordinates.
RECT ChildRect(HWND dialog, HWND child) {
    // GetWindowRect answers in screen coordinates, while MoveWindow on a child expects those of
    // its parent; a null source window in MapWindowPoints stands for the screen.
    RECT r{};
    ::GetWindowRect(child, &r);
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ::MapWindowPoints(nullptr, dialog, corners, 2);
    return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

}  // namespace

// A caption id of 0 becomes an empty string, which OnInitDialog takes as leaving the title alone.
CSinglePropDlg::CSinglePropDlg(CProperty* property, UINT captionId, UINT promptId, DWORD helpId,
                               CWnd* pParent)
    : CSinglePropDlg(property, captionId != 0 ? CString(resources::loadString(captionId)) : CString(),
                     CString(resources::loadString(promptId)), helpId, pParent) {}

CSinglePropDlg::CSinglePropDlg(CProperty* property, const CString& caption, const CString& prompt, DWORD helpId,
                               CWnd* pParent)
    : CGenDialog(kTemplate, pParent), m_caption(caption), m_prompt(prompt), m_helpId(helpId),
      m_textValue(dynamic_cast<CPropText*>(property) != nullptr) {
    // Bound before the window exists, so the value field is known when the base class initialises
    // the dialog.
    BindProperty(kValue, property);
}

BOOL CSinglePropDlg::OnInitDialog() {
    if (!m_caption.IsEmpty())
        SetWindowText(m_caption.GetString());
    HWND prompt = ::GetDlgItem(m_hWnd, kPrompt);
    if (prompt)
        ::SetWindowTextW(prompt, m_prompt.GetString());
    Arrange();
    if (m_helpId != 0)
        SetWindowContextHelpId(m_hWnd, m_helpId);
    // The base moves the value in last.
    return CGenDialog::OnInitDialog();
}

// Without a prompt or a value field nothing is moved, and the dialog keeps its template layout.
void CSinglePropDlg::Arrange() {
    HWND prompt = ::GetDlgItem(m_hWnd, kPrompt);
    HWND value = ::GetDlgItem(m_hWnd, kValue);
    if (!prompt || !value)
        return;
    // The prompt exactly as wide as its text in the dialog's font, plus one average character.
    HDC dc = ::GetDC(m_hWnd);
    // A fresh device context starts with the system font, so the dialog's font must be selected
    // before measuring. The old font goes back in before the context is released.
    HFONT font = ::GetWindowFont(m_hWnd);
    HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, m_prompt.GetString(), m_prompt.GetLength(), &extent);
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    if (old)
        ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    // At least 1, so the gaps and the field width never shrink to nothing.
    const int average = std::max<int>(1, tm.tmAveCharWidth);

    const RECT label = ChildRect(m_hWnd, prompt);
    const int labelWidth = extent.cx + average;
    ::MoveWindow(prompt, label.left, label.top, labelWidth, label.bottom - label.top, TRUE);

    // The value field right after the prompt: 60 average characters for a text, 12 for any
    // other value, plus 2.
    const RECT field = ChildRect(m_hWnd, value);
    // With an average width of 6, a number field is 12 * 6 + 2 = 74 wide and a text field 362. If
    // the prompt starts at 10 and its text measures 50, the field starts at 66 and the first
    // button at 66 + 74 + 18 = 158.
    m_valueWidth = (m_textValue ? 60 : 12) * average + 2;
    const int fieldLeft = label.left + labelWidth;
    ::MoveWindow(value, fieldLeft, label.top, m_valueWidth, field.bottom - field.top, TRUE);

    // OK, Cancel and Help follow three average characters right of the field.
    int x = fieldLeft + m_valueWidth + 3 * average;
    for (const int id : {kOk, kCancel, kHelp}) {
        HWND button = ::GetDlgItem(m_hWnd, id);
        // A button the template lacks takes up no room; the next one moves into its place.
        if (!button)
            continue;
        const RECT b = ChildRect(m_hWnd, button);
        ::MoveWindow(button, x, b.top, b.right - b.left, b.bottom - b.top, TRUE);
        x += (b.right - b.left) + average;
    }

    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    // x is a client coordinate that already includes one character of margin after the last
    // button, so both side frames are added. The window only grows: a short row keeps the
    // template's width.
    const int width = std::max<int>(window.right - window.left, x + 2 * ::GetSystemMetrics(SM_CXFRAME));
    const int height = window.bottom - window.top;
    // Centred on the screen.
    const int screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
    // The lower limit of 0 keeps the left and top edges visible on a small screen: a width of 2000
    // on 1920 would otherwise start at -40.
    const int screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
    ::MoveWindow(m_hWnd, std::max(0, (screenWidth - width) / 2), std::max(0, (screenHeight - height) / 2), width,
                 height, TRUE);
}

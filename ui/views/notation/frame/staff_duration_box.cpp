/*
 * Takes a typed duration into a shared value and reports the end of each edit once through a
 * callback. The key, character and focus handlers all lead to End, which parses the text when
 * committing and then calls m_taken. Gaining the focus arms the next edit by clearing m_done.
 */
#include "ui/views/notation/frame/staff_duration_box.h"

#include <memory>
#include <utility>

#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

CDurationEdit::CDurationEdit(CPropDur* value, std::function<void(bool)> taken)
    : CPropEditCtrl(value, FALSE, nullptr), m_value(value), m_taken(std::move(taken)) {}

LRESULT CDurationEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETFOCUS) {
        m_commit = true;
        m_done = false;
    }
    return CPropEditCtrl::WindowProc(message, wParam, lParam);
}

void CDurationEdit::Show(std::int32_t ticks) {
    *m_value = CPropDur(m_value->GetTimeHost(), ticks);
    // The value changes even before the window exists; just the displayed text needs one.
    if (GetSafeHwnd()) {
        ShowText(m_value->Format());
        Invalidate(FALSE);
    }
}

void CDurationEdit::End(bool commit) {
    if (m_done) return;
    // Set before the callback runs: when that moves the focus away, OnKillFocus calls End(false),
    // which must return at once instead of reporting a second time.
    m_done = true;
    m_commit = commit;
    bool taken = false;
    if (commit) {
        // A copy decides whether the text parses; the value changes only when it does.
        std::unique_ptr<CProperty> trial = m_value->Clone();
        const CString text = GetText();
        if (trial && trial->Parse(text.GetString())) taken = m_value->Parse(text.GetString()) != FALSE;
    }
    if (m_taken) m_taken(taken);
}

LRESULT CDurationEdit::OnKeyDown(WPARAM vk, LPARAM lParam) {
    if (vk == VK_ESCAPE || vk == VK_RETURN || vk == VK_TAB || vk == VK_UP || vk == VK_DOWN) {
        End(vk != VK_ESCAPE);
        return 0;
    }
    if (vk == VK_LEFT || vk == VK_RIGHT) {
        DWORD start = 0, end = 0;
        ::SendMessageW(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        const auto length = static_cast<DWORD>(GetText().GetLength());
        // An arrow leaves the box only with nothing selected and the caret at that end: in a text
        // of 5 characters, Right ends the edit at start = end = 5, while at 4 the base class moves
        // the caret.
        if ((vk == VK_LEFT && start == 0 && end == 0) || (vk == VK_RIGHT && start == length && end == length)) {
            End(true);
            return 0;
        }
    }
    return CPropEditCtrl::OnKeyDown(vk, lParam);
}

LRESULT CDurationEdit::OnChar(WPARAM ch, LPARAM lParam) {
    switch (ch) {
    case u'\t': case u'\n': case u'\r': case u' ': End(true); return 0;
    case 0x1B: End(false); return 0;
    default: return CPropEditCtrl::OnChar(ch, lParam);
    }
}

LRESULT CDurationEdit::OnKillFocus(WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CPropEditCtrl::OnKillFocus(wParam, lParam);
    // A click elsewhere discards the typed text.
    End(false);
    return result;
}

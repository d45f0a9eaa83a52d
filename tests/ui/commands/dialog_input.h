// Real input into the program's dialogs for tests: the visible dialog of this thread that has a
// control, a click on one of its controls, a typed text replacing a field's text, and the text a
// control shows.
#pragma once

#include <QTest>
#include <QWidget>

#include <string>
#include <utility>

#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"

namespace dialog_input {

// The visible dialog of this thread that has the control.
inline HWND FindEditDialog(int control) {
    std::pair<int, HWND> search{control, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            auto* result = reinterpret_cast<std::pair<int, HWND>*>(out);
            if (GetDlgItem(h, result->first) && IsWindowVisible(h)) {
                result->second = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
}

inline void ClickEditDialogButton(HWND dialog, int id) {
    QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(dialog, id));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// Selects the field's text and types the new text.
inline void TypeIntoEditDialog(HWND dialog, int id, const QString& text) {
    const HWND field = GetDlgItem(dialog, id);
    SetFocus(field);
    QWidget* widget = platform::ui::qt::widgetOf(field);
    QTest::keyClick(widget, Qt::Key_End);
    QTest::keyClick(widget, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClicks(widget, text);
}

// The text the dialog's control shows (up to 63 characters).
inline std::u16string ShownText(HWND dialog, int id) {
    WCHAR text[64] = {};
    GetDlgItemTextW(dialog, id, text, 64);
    return text;
}

}  // namespace dialog_input

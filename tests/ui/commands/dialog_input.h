// Real input into the program's dialogs for tests: the visible dialog of this thread that has a
// control, a click on one of its controls, and a typed text replacing a field's text.
#pragma once

#include <QTest>
#include <QWidget>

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

// The visible child page, holding `control`, of the open sheet that has `sheetControl`.
inline HWND FindSheetPage(int control, int sheetControl) {
    const HWND sheet = FindEditDialog(sheetControl);
    if (!sheet)
        return nullptr;
    std::pair<int, HWND> found{control, nullptr};
    EnumChildWindows(
        sheet,
        [](HWND child, LPARAM out) {
            auto* f = reinterpret_cast<std::pair<int, HWND>*>(out);
            if (GetDlgItem(child, f->first)) {
                f->second = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.second && IsWindowVisible(found.second) ? found.second : nullptr;
}

}  // namespace dialog_input

// Real input into the program's dialogs for tests: the visible dialog of this thread that has a
// control, a click on one of its controls, a typed text replacing a field's text, the text a
// control shows, and the dark (text) pixels of a control as it is painted.
#pragma once

#include <QImage>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"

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

// The visible page (a child dialog of one of this thread's windows, such as
// a property sheet's page) that has the control.
inline HWND FindPageWith(int control) {
    std::pair<int, HWND> search{control, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND top, LPARAM out) {
            if (!IsWindowVisible(top))
                return TRUE;
            EnumChildWindows(
                top,
                [](HWND child, LPARAM out2) {
                    auto* result = reinterpret_cast<std::pair<int, HWND>*>(out2);
                    if (GetDlgItem(child, result->first)) {
                        result->second = child;
                        return FALSE;
                    }
                    return TRUE;
                },
                out);
            return reinterpret_cast<std::pair<int, HWND>*>(out)->second ? FALSE : TRUE;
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

// The whole text, however long (a file path runs past any fixed buffer).
inline std::u16string ShownText(HWND dialog, int id) {
    return platform::ui::windowText(GetDlgItem(dialog, id));
}

// Dark pixels (grey level under 110) of the control as it is painted, inside a 3-pixel border
// and over the given share of its width from the left.
inline int DarkPixelsOf(HWND control, double widthShare = 1.0) {
    QWidget* widget = platform::ui::qt::widgetOf(control);
    if (!widget)
        return -1;
    const QImage picture = widget->grab().toImage();
    const int right = static_cast<int>(picture.width() * widthShare);
    int dark = 0;
    for (int y = 3; y < picture.height() - 3; ++y)
        for (int x = 3; x < right && x < picture.width() - 3; ++x)
            if (qGray(picture.pixel(x, y)) < 110)
                ++dark;
    return dark;
}

// Queues steps for the next modal dialog: the first waits for the dialog that holds `control`, each
// step then acts on it from its own turn of the loop.
inline void WhenDialogWith(int control, std::vector<std::function<void(HWND)>> steps) {
    auto dialog = std::make_shared<HWND>(nullptr);
    std::vector<vexil_test::ModalStep> modal{[dialog, control] {
        *dialog = FindEditDialog(control);
        return *dialog != nullptr;
    }};
    for (auto& step : steps)
        modal.push_back([dialog, step] {
            step(*dialog);
            return true;
        });
    vexil_test::whenModal(std::move(modal));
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

// The visible page, in any visible top-level window of this thread, that holds the control
// (also inside a sheet opened over another sheet).
inline HWND FindVisiblePageWith(int control) {
    std::pair<int, HWND> search{control, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND top, LPARAM out) {
            if (IsWindowVisible(top))
                EnumChildWindows(
                    top,
                    [](HWND child, LPARAM found) {
                        auto* f = reinterpret_cast<std::pair<int, HWND>*>(found);
                        if (!GetDlgItem(child, f->first) || !IsWindowVisible(child))
                            return TRUE;
                        f->second = child;
                        return FALSE;
                    },
                    out);
            return reinterpret_cast<std::pair<int, HWND>*>(out)->second ? FALSE : TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
}

}  // namespace dialog_input

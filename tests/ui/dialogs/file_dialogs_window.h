// Test helper for the program's file dialogs run from the main window: finds the open dialog,
// its extra controls and its standard ones, and acts on them as a user does (clicks on a
// drop-down list's popup, keys typed into the name box). Each step waits for what it needs.
#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>
#include <QWidget>

#include <string>

#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"

namespace file_dialogs_test {

// The file dialog that is open (the active window holding the name box and the file list).
inline HWND FdOuter() {
    const HWND active = GetActiveWindow();
    if (active && GetDlgItem(active, edt1) && GetDlgItem(active, lst1)) return active;
    return nullptr;
}
// The dialog's extra-controls window.
inline HWND FdExtra() {
    const HWND outer = FdOuter();
    if (!outer) return nullptr;
    for (HWND child = GetWindow(outer, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        WCHAR cls[16] = {};
        GetClassNameW(child, cls, 16);
        if (std::u16string(cls) == u"#32770") return child;
    }
    return nullptr;
}
inline std::u16string FdText(HWND window) { return window ? platform::ui::windowText(window) : std::u16string(); }
inline std::u16string FdFolder() {
    const HWND outer = FdOuter();
    if (!outer) return {};
    WCHAR buffer[1024] = {};
    SendMessageW(outer, CDM_GETFOLDERPATH, 1024, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}
inline int FdComboSel(HWND combo) { return combo ? static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)) : -2; }
inline RECT FdScreenRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// Two steps: open the drop-down list by a click, then click its row.
inline void FdChooseRow(std::vector<vexil_test::ModalStep>& steps, std::function<HWND()> combo, int row) {
    steps.push_back([combo] {
        const HWND h = combo();
        QWidget* window = h ? platform::ui::qt::widgetOf(h) : nullptr;
        if (!window) return false;
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(6, window->height() / 2));
        return true;
    });
    steps.push_back([combo, row] {
        const HWND h = combo();
        QWidget* window = h ? platform::ui::qt::widgetOf(h) : nullptr;
        auto* box = window ? window->findChild<QComboBox*>() : nullptr;
        if (!box || !box->view()->isVisible()) return false;
        QAbstractItemView* list = box->view();
        const QRect item = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        return true;
    });
}

// Types the text into the dialog's name box (after emptying it), as keys.
inline vexil_test::ModalStep FdTypeName(const QString& text, bool enter) {
    return [text, enter] {
        const HWND outer = FdOuter();
        const HWND box = outer ? GetDlgItem(outer, edt1) : nullptr;
        if (!box) return false;
        SetFocus(box);
        SendMessageW(box, EM_SETSEL, 0, -1);
        QWidget* w = platform::ui::qt::widgetOf(box);
        QTest::keyClick(w, Qt::Key_Delete);
        QTest::keyClicks(w, text);
        if (enter) QTest::keyClick(w, Qt::Key_Return);
        return true;
    };
}

inline vexil_test::ModalStep FdWhen(std::function<bool()> ready, std::function<void()> then = {}) {
    return [ready, then] {
        if (!FdOuter() || !ready()) return false;
        if (then) then();
        return true;
    };
}

// A click on a button of the dialog (the outer one's, else the extra controls').
inline vexil_test::ModalStep FdClick(int id) {
    return [id] {
        const HWND outer = FdOuter();
        HWND button = outer ? GetDlgItem(outer, id) : nullptr;
        if (!button && FdExtra()) button = GetDlgItem(FdExtra(), id);
        QWidget* w = button ? platform::ui::qt::widgetOf(button) : nullptr;
        if (!w) return false;
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        return true;
    };
}

}  // namespace file_dialogs_test

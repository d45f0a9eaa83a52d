// The key-bindings dialog through real input: keys typed into the key list choose their row,
// clicks choose a command and press Bind, Unbind and Cancel; the store, the command list's
// key column and the painted stars show the result.
#include <gtest/gtest.h>

#include <QTest>

#include <string>
#include <vector>

#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/shell/key_bindings_fake_host.h"
#include "ui/shell/command_catalogue.h"
#include "ui/shell/key_bindings_dlg.h"
#include "ui/shell/key_tables.h"

namespace {

using shell::CKeyBindings;
using shell::CKeyBindingsDlg;
namespace keys = shell::keys;

using vexil_test::KeySlot;
using vexil_test::kTrackView;
constexpr COLORREF kRed = 0x0000FF;

HWND OpenBindingsDialog() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            if (GetDlgItem(h, CKeyBindingsDlg::kKeyList) && IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

void Click(HWND window, QPoint at = QPoint(-1, -1)) {
    QWidget* w = platform::ui::qt::widgetOf(window);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at.x() < 0 ? w->rect().center() : at);
}

// Clicks the command list's item `index` (scrolled into view first).
void ClickCommand(HWND dlg, int index) {
    const HWND list = GetDlgItem(dlg, CKeyBindingsDlg::kCommandList);
    SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
    RECT r{};
    r.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    Click(list, QPoint(r.left + 10, (r.top + r.bottom) / 2));
}

// The key list gets the focus and the key is typed into it.
void TypeIntoKeyList(HWND dlg, Qt::Key key, Qt::KeyboardModifiers mods) {
    const HWND list = GetDlgItem(dlg, CKeyBindingsDlg::kKeyList);
    SetFocus(list);
    vexil_test::typeKey(list, key, mods);
}

std::u16string CommandColumn(HWND dlg, int index, int column) {
    WCHAR buffer[128] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = 128;
    SendMessageW(GetDlgItem(dlg, CKeyBindingsDlg::kCommandList), LVM_GETITEMTEXTW, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&item));
    return buffer;
}

// Whether the star drawn before the selected row of the key list is red.
bool SelectedRowHasRedStar(HWND dlg) {
    const HWND list = GetDlgItem(dlg, CKeyBindingsDlg::kKeyList);
    const auto row = SendMessageW(list, LB_GETCURSEL, 0, 0);
    RECT r{};
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(list);
    bool red = false;
    for (int x = r.left; x < r.left + 40 && !red; ++x)
        for (int y = r.top; y < r.bottom && !red; ++y) red = GetPixel(dc, x, y) == kRed;
    ReleaseDC(list, dc);
    return red;
}

class KeyBindingsDialog : public vexil_test::UiAppTest {
protected:
    void SetUp() override { CKeyBindingsDlg::s_lastContext = 0; }
    vexil_test::ScopedRegistryFolder registry;
    vexil_test::BindingsHost host;
};

TEST_F(KeyBindingsDialog, BindMoveUnbindAndTheRedStarOfAGlobalKeyThenCancelRestoresEveryContext) {
    CKeyBindings store(host);
    const int ctrlA = KeySlot(0x0B, 'A'), ctrlB = KeySlot(0x0B, 'B');
    std::uint32_t first = 0, second = 0, afterBind = 0, afterMove = 0, afterUnbind = 0;
    std::u16string firstKeysBound, firstKeysMoved, secondKeysMoved, secondKeysUnbound;
    bool redInTrackView = true, redInGlobal = true, trackViewBindingMade = false;
    HWND dlg = nullptr;
    // Each input is its own step: the dialog's loop takes it before the next step runs.
    auto bindKeyTo = [&](Qt::Key key, int command) -> std::vector<vexil_test::ModalStep> {
        return {[&, key] { TypeIntoKeyList(dlg, key, Qt::ControlModifier); return true; },
                [&, command] { ClickCommand(dlg, command); return true; },
                [&] { Click(GetDlgItem(dlg, CKeyBindingsDlg::kBind)); return true; }};
    };
    std::vector<vexil_test::ModalStep> steps{[&] {
        dlg = OpenBindingsDialog();
        if (!dlg) return false;
        const HWND commands = GetDlgItem(dlg, CKeyBindingsDlg::kCommandList);
        first = shell::CommandListEntryOf(commands, 1)->target;
        second = shell::CommandListEntryOf(commands, 2)->target;
        return true;
    }};
    auto add = [&](std::vector<vexil_test::ModalStep> more) { steps.insert(steps.end(), more.begin(), more.end()); };
    // Bind: Ctrl+A typed into the key list, the first command clicked, Bind pressed.
    add(bindKeyTo(Qt::Key_A, 1));
    add({[&] {
        afterBind = (*store.SetOf(0))[static_cast<std::size_t>(ctrlA)];
        firstKeysBound = CommandColumn(dlg, 1, 1);
        return true;
    }});
    // Move: the same key bound to the second command leaves the first one.
    add(bindKeyTo(Qt::Key_A, 2));
    add({[&] {
        afterMove = (*store.SetOf(0))[static_cast<std::size_t>(ctrlA)];
        firstKeysMoved = CommandColumn(dlg, 1, 1);
        secondKeysMoved = CommandColumn(dlg, 2, 1);
        return true;
    }});
    // Unbind: choosing the key selects its command; Unbind frees it.
    add({[&] { TypeIntoKeyList(dlg, Qt::Key_A, Qt::ControlModifier); return true; },
         [&] { Click(GetDlgItem(dlg, CKeyBindingsDlg::kUnbind)); return true; },
         [&] {
             afterUnbind = (*store.SetOf(0))[static_cast<std::size_t>(ctrlA)];
             secondKeysUnbound = CommandColumn(dlg, 2, 1);
             return true;
         }});
    // Ctrl+B bound globally: a plain star here, a red one in the track view.
    add(bindKeyTo(Qt::Key_B, 1));
    add({[&] {
             redInGlobal = SelectedRowHasRedStar(dlg);
             const HWND contexts = GetDlgItem(dlg, CKeyBindingsDlg::kContextCombo);
             SetFocus(contexts);
             vexil_test::typeKey(contexts, Qt::Key_Down);
             return true;
         },
         [&] { TypeIntoKeyList(dlg, Qt::Key_B, Qt::ControlModifier); return true; },
         [&] {
             redInTrackView = SelectedRowHasRedStar(dlg);
             return true;
         }});
    // A binding in the track view too, then Cancel.
    add(bindKeyTo(Qt::Key_F, 1));
    add({[&] {
             trackViewBindingMade =
                 (*store.SetOf(kTrackView))[static_cast<std::size_t>(KeySlot(0x0B, 'F'))] != CKeyBindings::kUnbound;
             Click(GetDlgItem(dlg, IDCANCEL));
             return true;
         }});
    vexil_test::whenModal(std::move(steps));
    shell::OpenKeyBindingsDialog(store, nullptr);

    ASSERT_NE(first, CKeyBindings::kUnbound);
    ASSERT_NE(second, CKeyBindings::kUnbound);
    EXPECT_EQ(afterBind, first);
    EXPECT_EQ(firstKeysBound, u"Ctrl+A");
    EXPECT_EQ(afterMove, second);
    EXPECT_EQ(firstKeysMoved, u"---");
    EXPECT_EQ(secondKeysMoved, u"Ctrl+A");
    EXPECT_EQ(afterUnbind, CKeyBindings::kUnbound);
    EXPECT_EQ(secondKeysUnbound, u"---");
    EXPECT_FALSE(redInGlobal);
    EXPECT_TRUE(redInTrackView);
    EXPECT_TRUE(trackViewBindingMade);
    // Cancel: the global and the track view's bindings are as they were.
    EXPECT_EQ((*store.SetOf(0))[static_cast<std::size_t>(ctrlB)], CKeyBindings::kUnbound);
    EXPECT_EQ((*store.SetOf(kTrackView))[static_cast<std::size_t>(KeySlot(0x0B, 'F'))], CKeyBindings::kUnbound);
    EXPECT_FALSE(store.IsSuspended());
}

}  // namespace

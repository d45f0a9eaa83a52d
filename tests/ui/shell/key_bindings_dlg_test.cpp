// The key-bindings dialog through real input: keys typed into the key list choose their row,
// clicks choose a command and press Bind, Unbind and Cancel; the store, the command list's
// key column and the painted stars show the result.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "platform/system/text.h"
#include "platform/system/thread.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/shell/key_bindings_fake_host.h"
#include "tests/ui/shell/quiet_startup_log.h"
#include "tests/ui/shell/ui_pump.h"
#include "ui/shell/command_catalogue.h"
#include "ui/shell/key_bindings_dlg.h"
#include "ui/shell/key_tables.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_app.h"

namespace {

using shell::CKeyBindings;
using shell::CKeyBindingsDlg;
namespace keys = shell::keys;

using vexil_test::KeySlot;
using vexil_test::kTrackView;
// A COLORREF keeps red in its lowest byte (0x00BBGGRR), so this is pure red. The pixel test
// compares for equality, so a blended or smoothed pixel does not count as red.
constexpr COLORREF kRed = 0x0000FF;

// Knows the dialog by its key-list control, not by its title. Returns null while no such window is
// visible; the steps turn that into false, which means "not yet, run me again". It does not ask
// whether the dialog is enabled, so it also finds it while another dialog lies on top.
HWND OpenBindingsDialog() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            // The callback has to be a plain function, so the lambda captures nothing and hands
            // its result back through the LPARAM.
            if (GetDlgItem(h, CKeyBindingsDlg::kKeyList) && IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                // Stops the enumeration at the first match; otherwise a later window could
                // overwrite the result.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// `at` is in the widget's own coordinates. A negative x, as in the default, means the centre of
// the widget, whatever y says.
void Click(HWND window, QPoint at = QPoint(-1, -1)) {
    QWidget* w = platform::ui::qt::widgetOf(window);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at.x() < 0 ? w->rect().center() : at);
}

// Clicks the command list's item `index` (scrolled into view first).
void ClickCommand(HWND dlg, int index) {
    const HWND list = GetDlgItem(dlg, CKeyBindingsDlg::kCommandList);
    // FALSE asks for the whole item to be in view. This has to come before the rectangle is asked
    // for, because scrolling moves the item.
    SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
    RECT r{};
    // LVM_GETITEMRECT reads from `left` which part of the item is wanted, then overwrites the
    // whole rectangle with the answer.
    r.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    // Ten pixels in from the left edge and halfway down: an item from y 40 to 56 is clicked at y
    // 48.
    Click(list, QPoint(r.left + 10, (r.top + r.bottom) / 2));
}

// The key list gets the focus and the key is typed into it.
void TypeIntoKeyList(HWND dlg, Qt::Key key, Qt::KeyboardModifiers mods) {
    const HWND list = GetDlgItem(dlg, CKeyBindingsDlg::kKeyList);
    // The focus is part of what is tested, not just a way to deliver the key: the dialog treats
    // MIDI notes differently depending on whether a list has it.
    SetFocus(list);
    vexil_test::typeKey(list, key, mods);
}

// Reads one cell of the command list. Column 0 is the command's name and column 1 its keys, shown
// as "---" when it has none. At most 127 characters come back, because the buffer also holds the
// terminating zero.
std::u16string CommandColumn(HWND dlg, int index, int column) {
    WCHAR buffer[128] = {};
    LVITEMW item{};
    // The row travels in the message's wParam, so the structure needs just the column, the buffer
    // and its size.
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
    // A row must be selected: without one this is LB_ERR (-1), and the rectangle below would
    // belong to no row.
    const auto row = SendMessageW(list, LB_GETCURSEL, 0, 0);
    RECT r{};
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    // RDW_UPDATENOW paints before the call returns, so the pixels read next show the present state
    // and not an earlier one.
    RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(list);
    bool red = false;
    // Looks at the first 40 pixels of the row, where the star is. Both loops also test `red`, so
    // the scan ends at the first hit and still passes the ReleaseDC below.
    for (int x = r.left; x < r.left + 40 && !red; ++x)
        for (int y = r.top; y < r.bottom && !red; ++y) red = GetPixel(dc, x, y) == kRed;
    ReleaseDC(list, dc);
    return red;
}

// The visible top-level window that has a control of this id (a dialog of ours), else null.
HWND KbdVisibleDialogWith(int controlId) {
    // The enumeration callback gets a single LPARAM, so the id to look for and the window found
    // share one structure.
    struct Search {
        int id;
        HWND found;
    } search{controlId, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            auto* s = reinterpret_cast<Search*>(out);
            // The enabled test leaves out a dialog that is blocked by a modal one above it; what
            // is returned can take input right now.
            if (GetDlgItem(h, s->id) && IsWindowVisible(h) && IsWindowEnabled(h)) {
                s->found = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The weight of the font a control draws with.
LONG KbdFontWeightOf(HWND control) {
    // Zeroed first, so if no font data is filled in the weight reads as 0 and counts as not bold.
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    return lf.lfWeight;
}

// The command list's items by their text, in the order shown.
std::vector<std::u16string> KbdCommandTexts(HWND dlg) {
    std::vector<std::u16string> out;
    // Group headings such as "Window Layouts" are items of the list too, so they are counted and
    // take up indexes.
    const auto count = SendMessageW(GetDlgItem(dlg, CKeyBindingsDlg::kCommandList), LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) out.push_back(CommandColumn(dlg, i, 0));
    return out;
}

// Compares the whole text, case included, and returns the lowest matching index, or -1 if there is
// none. Check that a name is listed before handing the result to ClickCommand.
int KbdCommandItemNamed(HWND dlg, const std::u16string& text) {
    const std::vector<std::u16string> texts = KbdCommandTexts(dlg);
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == text) return static_cast<int>(i);
    return -1;
}

// While keys are shown, the row equals the key's position in the bindable-key table; once the list
// shows notes, it is the note number. With nothing selected it is -1.
int KbdSelectedKeyRow(HWND dlg) {
    return static_cast<int>(SendMessageW(GetDlgItem(dlg, CKeyBindingsDlg::kKeyList), LB_GETCURSEL, 0, 0));
}

// The row of a key in the key list, for example 104 for Ctrl+A (flags 0x0B, 'A'). KeySlot differs:
// it adds the MIDI entries that come before the keys in a binding set.
int KbdKeyRowOf(BYTE flags, WORD key) { return keys::KeyPositionOf(keys::KeyCodeOf(flags, key)); }

// The pixels of the text colour in the name part of a key-list row.
int KbdInkOfRow(HWND dlg, int row) {
    const HWND list = GetDlgItem(dlg, CKeyBindingsDlg::kKeyList);
    // Scrolls the row into view first, since a row that is not painted has no pixels to count. The
    // rectangle is read afterwards because scrolling changes it.
    SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(row), 0);
    RECT r{};
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(list);
    const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
    int count = 0;
    // Starts 20 pixels in, past the star. Only pixels of exactly the window text colour count, so
    // the row should not be the selected one, which may be drawn in other colours. Bold strokes
    // are wider and give a higher count.
    for (int x = r.left + 20; x < r.right; ++x)
        for (int y = r.top; y < r.bottom; ++y) count += GetPixel(dc, x, y) == ink ? 1 : 0;
    ReleaseDC(list, dc);
    return count;
}

// A step that waits for a file dialog (the program's own, with its name box) to show, types the
// path into it and presses its OK button.
vexil_test::ModalStep KbdChooseFile(const std::filesystem::path& file) {
    // The path is captured by value: the step runs long after this function has returned, when a
    // reference to the parameter would dangle.
    return [file] {
        const HWND outer = KbdVisibleDialogWith(edt1);
        if (!outer) return false;
        SetDlgItemTextW(outer, edt1, platform::text::fromUtf8(file.string()).c_str());
        Click(GetDlgItem(outer, IDOK));
        return true;
    };
}

// The dialog keeps its last context and the standard keys in static state, which outlives a dialog
// and a test. The fixture resets both before each test, so that one test's choice of context does
// not decide what the next one opens with.
class KeyBindingsDialog : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        CKeyBindingsDlg::s_lastContext = 0;
        CKeyBindingsDlg::ForgetStandardKeys();
    }
    void TearDown() override {
        CKeyBindingsDlg::ForgetStandardKeys();
        UiAppTest::TearDown();
    }
    vexil_test::ScopedRegistryFolder registry;
    vexil_test::BindingsHost host;
};

// OpenKeyBindingsDialog returns only after the dialog has closed, so the input is queued as steps
// beforehand. The steps copy what they see into locals, and the checks follow at the end: an
// ASSERT macro returns without a value and so cannot be used in a lambda that returns bool.
TEST_F(KeyBindingsDialog, BindMoveUnbindAndTheRedStarOfAGlobalKeyThenCancelRestoresEveryContext) {
    CKeyBindings store(host);
    // The flags are those of an ACCEL: 0x0B is FVIRTKEY (1), FNOINVERT (2) and FCONTROL (8). Shift
    // adds 4 and Alt adds 0x10.
    const int ctrlA = KeySlot(0x0B, 'A'), ctrlB = KeySlot(0x0B, 'B');
    std::uint32_t first = 0, second = 0, afterBind = 0, afterMove = 0, afterUnbind = 0;
    std::u16string firstKeysBound, firstKeysMoved, secondKeysMoved, secondKeysUnbound;
    bool redInTrackView = true, redInGlobal = true, trackViewBindingMade = false;
    HWND dlg = nullptr;
    // Each input is its own step: the dialog's loop takes it before the next step runs.
    auto bindKeyTo = [&](Qt::Key key, int command) -> std::vector<vexil_test::ModalStep> {
        // `key` and `command` are parameters of bindKeyTo and gone when the steps run, so they are
        // copied. `dlg` must stay a reference: it is still null while the steps are being built
        // and is set by the first one to run.
        return {[&, key] { TypeIntoKeyList(dlg, key, Qt::ControlModifier); return true; },
                [&, command] { ClickCommand(dlg, command); return true; },
                [&] { Click(GetDlgItem(dlg, CKeyBindingsDlg::kBind)); return true; }};
    };
    std::vector<vexil_test::ModalStep> steps{[&] {
        dlg = OpenBindingsDialog();
        if (!dlg) return false;
        const HWND commands = GetDlgItem(dlg, CKeyBindingsDlg::kCommandList);
        // The expected targets are read from the list itself, so the test does not depend on which
        // commands the catalogue happens to put in rows 1 and 2.
        first = shell::CommandListEntryOf(commands, 1)->target;
        second = shell::CommandListEntryOf(commands, 2)->target;
        return true;
    }};
    auto add = [&](std::vector<vexil_test::ModalStep> more) { steps.insert(steps.end(), more.begin(), more.end()); };
    // Bind: Ctrl+A typed into the key list, the first command clicked, Bind pressed.
    add(bindKeyTo(Qt::Key_A, 1));
    add({[&] {
        // Read while the dialog is still open: Bind writes to the store at once and does not wait
        // for OK. That is why Cancel has something to undo.
        afterBind = (*store.SetOf(0))[static_cast<std::size_t>(ctrlA)];
        firstKeysBound = CommandColumn(dlg, 1, 1);
        return true;
    }});
    // Move: the same key bound to the second command leaves the first one.
    add(bindKeyTo(Qt::Key_A, 2));
    add({[&] {
        // A slot holds one target, so binding Ctrl+A again replaces the first command. Both rows
        // are read to see that the old one fell back to "---".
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
             // Ctrl+B is still the selected row after Bind, so its star can be read without
             // choosing it again. One step down in the combo box then leads from the global
             // context to the track view, which is context 1.
             redInGlobal = SelectedRowHasRedStar(dlg);
             const HWND contexts = GetDlgItem(dlg, CKeyBindingsDlg::kContextCombo);
             SetFocus(contexts);
             vexil_test::typeKey(contexts, Qt::Key_Down);
             return true;
         },
         [&] { TypeIntoKeyList(dlg, Qt::Key_B, Qt::ControlModifier); return true; },
         [&] {
             // The track view has no binding of its own for Ctrl+B. The red star therefore comes
             // from the global binding, which applies here as well.
             redInTrackView = SelectedRowHasRedStar(dlg);
             return true;
         }});
    // A binding in the track view too, then Cancel.
    add(bindKeyTo(Qt::Key_F, 1));
    add({[&] {
             // Proves that a track view binding existed before Cancel; without this, finding the
             // slot unbound at the end would show nothing.
             trackViewBindingMade =
                 (*store.SetOf(kTrackView))[static_cast<std::size_t>(KeySlot(0x0B, 'F'))] != CKeyBindings::kUnbound;
             Click(GetDlgItem(dlg, IDCANCEL));
             return true;
         }});
    // Has to come before the call that opens the dialog, which does not return until one of these
    // steps has closed it.
    vexil_test::whenModal(std::move(steps));
    shell::OpenKeyBindingsDialog(store, nullptr);

    // Guards the comparisons below: if the rows had no target, "bound to the first command" and
    // "unbound" would be the same value.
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
    // A suspended store refuses to run commands, so the dialog must not leave it in that state,
    // even after Cancel.
    EXPECT_FALSE(store.IsSuspended());
}

// Opens the locate dialog twice from the same bindings dialog: once with Keep open off, when a
// found key closes it, and once with it on, when it stays. The steps alternate between the two
// windows, so each first makes sure of the one it needs.
TEST_F(KeyBindingsDialog, LocateKeyFindsThePressedKeysRowAndWithKeepOpenStaysForTheNext) {
    CKeyBindings store(host);
    HWND dlg = nullptr, locate = nullptr;
    RECT bindingsRect{}, locateRect{}, locateClient{}, workArea{};
    LONG ctrlHeld = 0, ctrlReleased = 0;
    bool closedOnFind = false, stayedOpen = false;
    int rowAfterClose = -1, rowKeepOpen = -1, beepsBefore = 0, beepsAfterMiss = 0;
    std::u16string shownName;
    // Used for both openings. `locate` is captured by reference, so the second round replaces the
    // handle of the first window, which is gone by then.
    auto openLocate = std::vector<vexil_test::ModalStep>{
        [&] { Click(GetDlgItem(dlg, CKeyBindingsDlg::kLocate)); return true; },
        [&] {
            locate = KbdVisibleDialogWith(shell::CLocateKeyDlg::kName);
            return locate != nullptr;
        }};
    std::vector<vexil_test::ModalStep> steps{[&] {
        dlg = OpenBindingsDialog();
        return dlg != nullptr;
    }};
    steps.insert(steps.end(), openLocate.begin(), openLocate.end());
    steps.insert(steps.end(), {
        [&] {
            GetWindowRect(dlg, &bindingsRect);
            GetWindowRect(locate, &locateRect);
            GetClientRect(locate, &locateClient);
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
            // Pressed without a release, so that Ctrl is still down when the next step reads the
            // indicator's font.
            QTest::keyPress(platform::ui::qt::widgetOf(locate), Qt::Key_Control);
            return true;
        },
        [&] {
            ctrlHeld = KbdFontWeightOf(GetDlgItem(locate, shell::CLocateKeyDlg::kCtrl));
            QTest::keyRelease(platform::ui::qt::widgetOf(locate), Qt::Key_Control);
            return true;
        },
        [&] {
            ctrlReleased = KbdFontWeightOf(GetDlgItem(locate, shell::CLocateKeyDlg::kCtrl));
            vexil_test::typeKey(locate, Qt::Key_F, Qt::ControlModifier);
            return true;
        },
        [&] {
            // Keep open is off: the key found closes the dialog and its row is chosen.
            closedOnFind = !IsWindow(locate);
            rowAfterClose = KbdSelectedKeyRow(dlg);
            return true;
        }});
    steps.insert(steps.end(), openLocate.begin(), openLocate.end());
    steps.insert(steps.end(), {
        [&] { Click(GetDlgItem(locate, shell::CLocateKeyDlg::kKeepOpen)); return true; },
        [&] { vexil_test::typeKey(locate, Qt::Key_F5, Qt::ShiftModifier); return true; },
        [&] {
            stayedOpen = IsWindow(locate) && IsWindowVisible(locate);
            rowKeepOpen = KbdSelectedKeyRow(dlg);
            shownName = platform::ui::windowText(GetDlgItem(locate, shell::CLocateKeyDlg::kName));
            beepsBefore = host.beeps;
            vexil_test::typeKey(locate, Qt::Key_Tab, Qt::AltModifier);  // Alt+Tab is not bindable
            return true;
        },
        [&] {
            beepsAfterMiss = host.beeps;
            vexil_test::typeKey(locate, Qt::Key_Escape);
            return true;
        },
        [&] {
            // The locate dialog may still be closing after Escape. The step repeats until it is
            // gone and only then cancels the dialog beneath.
            if (IsWindow(locate)) return false;
            Click(GetDlgItem(dlg, IDCANCEL));
            return true;
        }});
    vexil_test::whenModal(std::move(steps));
    shell::OpenKeyBindingsDialog(store, nullptr);

    // Left edges line up; the locate dialog stands half its height above the bindings dialog.
    EXPECT_EQ(locateRect.left, bindingsRect.left);
    // With the bindings dialog at y 300 and a locate client area 120 high, the expected top is 300
    // - 60 = 240. At y 40 the sum gives -20, and the top of the work area is used instead.
    EXPECT_EQ(locateRect.top, std::max<LONG>(bindingsRect.top - locateClient.bottom / 2, workArea.top));
    EXPECT_EQ(ctrlHeld, FW_BOLD) << "the Ctrl indicator lights while Ctrl is held";
    EXPECT_LT(ctrlReleased, FW_BOLD);
    EXPECT_TRUE(closedOnFind);
    EXPECT_EQ(rowAfterClose, KbdKeyRowOf(0x0B, 'F'));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(rowKeepOpen, KbdKeyRowOf(0x07, 0x74));
    EXPECT_EQ(shownName, u"Shift+F5");
    EXPECT_EQ(beepsAfterMiss, beepsBefore + 1);
    // Read back from the registry, not from the dialog, because the setting has to outlast the
    // window.
    CAppRegKey settings(u"Settings", 0, kRegRootCurrentUser, FALSE);
    EXPECT_EQ(settings.GetDWord(u"LocateKey Keep Open", 0), 1u) << "the check box is remembered";
}

// Exports two bindings, changes the store so that it differs from the file, imports the file again
// and closes with OK. The same KbdChooseFile step serves the save and the open dialog.
TEST_F(KeyBindingsDialog, ExportAndImportThroughTheFileDialogsRestoreTheBindings) {
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "key_bindings_dlg_export";
    // Clears what an earlier run may have left; an old keys.ini would make the export look
    // successful.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "keys.ini";
    CKeyBindings store(host);
    // A main window the dialogs are owned by: disabled while they are open.
    const HWND main = CreateWindowExW(0, u"STATIC", u"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                      nullptr, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    // Starts at the value its check rejects, so the test fails if the step that samples it never
    // runs.
    bool mainEnabledMeanwhile = true;
    const auto ctrlA = static_cast<std::size_t>(KeySlot(0x0B, 'A'));
    const auto f5 = static_cast<std::size_t>(KeySlot(0x03, 0x74));
    const auto ctrlB = static_cast<std::size_t>(KeySlot(0x0B, 'B'));
    HWND dlg = nullptr;
    std::uint32_t first = 0;
    bool exported = false;
    std::u16string firstKeysAfterImport;
    vexil_test::whenModal({
        [&] {
            dlg = OpenBindingsDialog();
            if (!dlg) return false;
            first = shell::CommandListEntryOf(GetDlgItem(dlg, CKeyBindingsDlg::kCommandList), 1)->target;
            // Must be sampled here, while the dialog is open; by the time OpenKeyBindingsDialog
            // returns, the main window is enabled again.
            mainEnabledMeanwhile = IsWindowEnabled(main) != FALSE;
            (*store.SetOf(0))[ctrlA] = first;
            (*store.SetOf(kTrackView))[f5] = 3;
            Click(GetDlgItem(dlg, CKeyBindingsDlg::kExport));
            return true;
        },
        KbdChooseFile(file),
        [&] {
            // The bindings dialog stays visible under the file dialog, so being visible is not
            // enough: it must also be enabled again before its buttons are pressed.
            if (OpenBindingsDialog() != dlg || !IsWindowEnabled(dlg)) return false;  // back in the bindings dialog
            // From here the store is made to differ from the file in both directions: two exported
            // bindings are removed and Ctrl+B, which the file lacks, is added. The import has to
            // restore the former and clear the latter.
            exported = std::filesystem::exists(file);
            (*store.SetOf(0))[ctrlA] = CKeyBindings::kUnbound;
            (*store.SetOf(kTrackView))[f5] = CKeyBindings::kUnbound;
            (*store.SetOf(0))[ctrlB] = first;
            Click(GetDlgItem(dlg, CKeyBindingsDlg::kImport));
            return true;
        },
        KbdChooseFile(file),
        [&] {
            if (OpenBindingsDialog() != dlg || !IsWindowEnabled(dlg)) return false;
            // Column 1 of row 1 belongs to the command whose target was saved as `first`, so the
            // import must bring "Ctrl+A" back there.
            firstKeysAfterImport = CommandColumn(dlg, 1, 1);
            Click(GetDlgItem(dlg, IDOK));
            return true;
        },
    });
    shell::OpenKeyBindingsDialog(store, main);

    ASSERT_NE(first, CKeyBindings::kUnbound);
    EXPECT_FALSE(mainEnabledMeanwhile);
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_TRUE(exported);
    EXPECT_EQ((*store.SetOf(0))[ctrlA], first);
    EXPECT_EQ((*store.SetOf(kTrackView))[f5], 3u);
    EXPECT_EQ((*store.SetOf(0))[ctrlB], CKeyBindings::kUnbound) << "a binding the file lacks is unbound";
    EXPECT_EQ(firstKeysAfterImport, u"Ctrl+A") << "the key column follows the import";
    // Each direction starts next time in the folder chosen last.
    EXPECT_EQ(std::filesystem::path(platform::text::toUtf8(CKeyBindingsDlg::s_exportFolder)), folder);
    EXPECT_EQ(std::filesystem::path(platform::text::toUtf8(CKeyBindingsDlg::s_importFolder)), folder);
    std::filesystem::remove_all(folder);
}

// Fills the three folders with files that belong in the list and others that do not, compares the
// end of the command list, then binds a layout and looks at the stored target.
TEST_F(KeyBindingsDialog, ScriptsLayoutsAndPanelsOfTheirFoldersAreListedAndBound) {
    const std::filesystem::path root = std::filesystem::path(testing::TempDir()) / "key_bindings_dlg_files";
    std::filesystem::remove_all(root);
    // sub.QEM is a folder whose name ends like a script's, so matching on the extension alone
    // would list it wrongly.
    for (const char* sub : {"scripts/sub.QEM", "layouts", "panels"}) std::filesystem::create_directories(root / sub);
    // The scripts differ in case in both name and extension: a plain character comparison would
    // put "A.QEM" and "b.qem" in an order that says nothing about case, but skipping "A.QEM" would
    // show up. The text file and the dot file must not appear.
    for (const char* f : {"scripts/b.qem", "scripts/A.QEM", "scripts/notes.txt", "layouts/Mix.QuorvaneWindowLayout",
                          "layouts/.hidden.QuorvaneWindowLayout", "panels/Faders.QuorvanePanelvox"})
        std::ofstream(root / f) << "x";
    host.scriptFolder = platform::text::fromUtf8((root / "scripts").string());
    host.layoutFolder = platform::text::fromUtf8((root / "layouts").string());
    host.panelFolder = platform::text::fromUtf8((root / "panels").string());
    CKeyBindings store(host);
    HWND dlg = nullptr;
    std::vector<std::u16string> texts;
    std::u16string description;
    vexil_test::whenModal({
        [&] {
            dlg = OpenBindingsDialog();
            if (!dlg) return false;
            texts = KbdCommandTexts(dlg);
            return true;
        },
        [&] { TypeIntoKeyList(dlg, Qt::Key_A, Qt::ControlModifier); return true; },
        [&] { ClickCommand(dlg, KbdCommandItemNamed(dlg, u"Mix")); return true; },
        [&] { Click(GetDlgItem(dlg, CKeyBindingsDlg::kBind)); return true; },
        [&] {
            description = platform::ui::windowText(GetDlgItem(dlg, CKeyBindingsDlg::kDescription));
            Click(GetDlgItem(dlg, IDOK));
            return true;
        },
    });
    shell::OpenKeyBindingsDialog(store, nullptr);

    // The groups come last, after the catalogue's commands: three headings and four files make
    // seven. The count is asserted first because end() - 7 is invalid on a shorter list.
    ASSERT_GE(texts.size(), 7u);
    const std::vector<std::u16string> groups(texts.end() - 7, texts.end());
    EXPECT_EQ(groups, (std::vector<std::u16string>{u"QEM Scripts", u"A.QEM", u"b.qem", u"Window Layouts", u"Mix",
                                                    u"Control Panels", u"Faders"}))
        << "each group sorted without regard to case; folders, hidden and other files left out";
    // The low word of a file target is its kind; the name is found through FileTargetText. The
    // list shows "Mix" without an extension, while the target's text has it.
    const std::uint32_t bound = (*store.SetOf(0))[static_cast<std::size_t>(KeySlot(0x0B, 'A'))];
    EXPECT_EQ(bound & 0xFFFF, CKeyBindings::kKindLayout);
    EXPECT_EQ(CKeyBindings::FileTargetText(bound), u"Mix.QuorvaneWindowLayout");
    EXPECT_EQ(description, u"Loads the layout Mix");
    std::filesystem::remove_all(root);
}

// Gives keys to two commands so that key order and list order disagree, then sorts by the key
// column and back by the name column's header.
TEST_F(KeyBindingsDialog, AColumnHeaderClickSortsByThatColumnAndTheFirstRestoresTheOrder) {
    CKeyBindings store(host);
    HWND dlg = nullptr;
    std::vector<std::u16string> before, byKeys, restored;
    std::u16string third, fifth;
    auto clickHeader = [&](int column) {
        const HWND list = GetDlgItem(dlg, CKeyBindingsDlg::kCommandList);
        // Four pixels into the wanted column: the widths of the columns to its left are added up,
        // so with a first column of 200 pixels column 1 is clicked at x 204. The y of 3 lies in
        // the header strip at the top of the list.
        int x = 4;
        for (int c = 0; c < column; ++c) x += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
        Click(list, QPoint(x, 3));
        return true;
    };
    vexil_test::whenModal({
        [&] {
            dlg = OpenBindingsDialog();
            if (!dlg) return false;
            before = KbdCommandTexts(dlg);
            // Row 3 gets Ctrl+B and row 5 gets Ctrl+A, the reverse of their order in the list, so
            // a sort that did nothing would be noticed.
            third = before.at(3);
            fifth = before.at(5);
            return true;
        },
        // Ctrl+B to the third command, Ctrl+A to the fifth.
        [&] { TypeIntoKeyList(dlg, Qt::Key_B, Qt::ControlModifier); return true; },
        [&] { ClickCommand(dlg, 3); return true; },
        [&] { Click(GetDlgItem(dlg, CKeyBindingsDlg::kBind)); return true; },
        [&] { TypeIntoKeyList(dlg, Qt::Key_A, Qt::ControlModifier); return true; },
        [&] { ClickCommand(dlg, 5); return true; },
        [&] { Click(GetDlgItem(dlg, CKeyBindingsDlg::kBind)); return true; },
        [&] { return clickHeader(1); },
        [&] {
            byKeys = KbdCommandTexts(dlg);
            return clickHeader(0);
        },
        [&] {
            restored = KbdCommandTexts(dlg);
            Click(GetDlgItem(dlg, IDCANCEL));
            return true;
        },
    });
    shell::OpenKeyBindingsDialog(store, nullptr);

    ASSERT_EQ(byKeys.size(), before.size());
    EXPECT_EQ(byKeys[0], fifth) << "\"Ctrl+A\" sorts first";
    EXPECT_EQ(byKeys[1], third);
    // The rest keep catalogue order.
    std::vector<std::u16string> rest = before;
    // Removes by text, so the two names must occur once each in the list. What is left must match
    // the sorted list from its third row on, which shows that rows with equal keys keep their
    // order.
    std::erase(rest, third);
    std::erase(rest, fifth);
    EXPECT_EQ(std::vector<std::u16string>(byKeys.begin() + 2, byKeys.end()), rest);
    EXPECT_EQ(restored, before);
}

// Three things in one session of the dialog: the marks and descriptions of standard keys, the name
// in the controller list, and the note list following the last MIDI note, which the host supplies.
TEST_F(KeyBindingsDialog, StandardKeysAreBoldTheNoteListFollowsMidiInputAndControllersAreNamed) {
    // Set before the dialog opens. FNOINVERT is missing here, yet the row with flags 0x0B must
    // still be marked.
    host.accelerators = {ACCEL{FVIRTKEY | FCONTROL, 'S', 0xE103}};
    CKeyBindings store(host);
    HWND dlg = nullptr;
    // Each flag starts at the opposite of what is expected, so a step that never ran cannot pass.
    bool ctrlSMarked = false, ctrlAMarked = true;
    int boldInk = 0, plainInk = 0, noteRowBefore = -1, noteRow = -1, ignoredRow = -1;
    std::u16string ctrlSText, f1Text, controller7;
    const int f1 = KbdKeyRowOf(0x03, 0x70);
    std::uint64_t since = 0;
    vexil_test::whenModal({
        [&] {
            dlg = OpenBindingsDialog();
            if (!dlg) return false;
            // Bit 0x02 of `mark` flags a standard key. Ctrl+A is the counter-example: the host
            // lists no accelerator for it.
            ctrlSMarked = (keys::BindableKeys()[static_cast<std::size_t>(KbdKeyRowOf(0x0B, 'S'))].mark & 0x02) != 0;
            ctrlAMarked = (keys::BindableKeys()[static_cast<std::size_t>(KbdKeyRowOf(0x0B, 'A'))].mark & 0x02) != 0;
            WCHAR name[64] = {};
            // CB_GETLBTEXT takes no buffer size. The host's names are 12 characters long, such as
            // "Controller H" for 7, so 64 is ample.
            SendMessageW(GetDlgItem(dlg, CKeyBindingsDlg::kControllerCombo), CB_GETLBTEXT, 7, reinterpret_cast<LPARAM>(name));
            controller7 = name;
            return true;
        },
        [&] { TypeIntoKeyList(dlg, Qt::Key_S, Qt::ControlModifier); return true; },
        [&] {
            ctrlSText = platform::ui::windowText(GetDlgItem(dlg, CKeyBindingsDlg::kDescription));
            TypeIntoKeyList(dlg, Qt::Key_F1, Qt::NoModifier);
            return true;
        },
        [&] {
            // F1 is not among the host's accelerators and must still be described as "Help".
            f1Text = platform::ui::windowText(GetDlgItem(dlg, CKeyBindingsDlg::kDescription));
            // The F1 row drawn unselected, with and without its mark.
            SendMessageW(GetDlgItem(dlg, CKeyBindingsDlg::kKeyList), LB_SETCURSEL, 0, 0);
            boldInk = KbdInkOfRow(dlg, f1);
            // The table is shared state, so the bit is cleared just for the second count and put
            // back at once. The row is otherwise the same, so a difference in ink comes from the
            // mark alone.
            keys::BindableKeys()[static_cast<std::size_t>(f1)].mark &= static_cast<BYTE>(~0x02);
            plainInk = KbdInkOfRow(dlg, f1);
            keys::BindableKeys()[static_cast<std::size_t>(f1)].mark |= 0x02;
            Click(GetDlgItem(dlg, CKeyBindingsDlg::kShowNotes));
            return true;
        },
        [&] {
            noteRowBefore = KbdSelectedKeyRow(dlg);
            SetFocus(GetDlgItem(dlg, CKeyBindingsDlg::kContextCombo));
            host.lastNote = 70;  // heard while neither list has the focus
            since = GetTickCount64();
            return true;
        },
        [&] {
            // Waits three timer periods so that the timer had its chance to react; reading at once
            // would prove nothing about note 70 being ignored.
            if (GetTickCount64() - since < 3 * CKeyBindingsDlg::kNoteTimerMs) return false;
            ignoredRow = KbdSelectedKeyRow(dlg);
            SetFocus(GetDlgItem(dlg, CKeyBindingsDlg::kKeyList));
            // Replaces note 70 in case it was never taken, so the row can only move to 61.
            host.lastNote = 61;
            return true;
        },
        [&] {
            // Gives up five seconds after `since` and records whatever row is selected, so a
            // failure ends in a wrong value and not in a dialog that never closes.
            if (KbdSelectedKeyRow(dlg) != 61 && GetTickCount64() - since < 5000) return false;
            noteRow = KbdSelectedKeyRow(dlg);
            Click(GetDlgItem(dlg, IDCANCEL));
            return true;
        },
    });
    shell::OpenKeyBindingsDialog(store, nullptr);

    EXPECT_TRUE(ctrlSMarked);
    EXPECT_FALSE(ctrlAMarked);
    EXPECT_EQ(ctrlSText, u"Save") << "an unbound key describes its standard use";
    EXPECT_EQ(f1Text, u"Help");
    EXPECT_GT(boldInk, plainInk) << "a standard key's name is drawn in bold";
    EXPECT_EQ(controller7, host.ControllerName(7));
    EXPECT_EQ(noteRowBefore, 24);
    EXPECT_EQ(ignoredRow, 24) << "notes count only while a list has the focus";
    EXPECT_EQ(noteRow, 61);
}

// Takes the real way in: main window, menu bar, popup, dialog and file dialog. The steps cover the
// popup as well as the dialogs, so they are queued before the menu is clicked.
TEST_F(KeyBindingsDialog, OptionsKeyBindingsInTheMainWindowOpensTheDialogAndItsExportFileDialog) {
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "key_bindings_dlg_menu";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "menu.ini";
    shell_test::QuietStartupLog log;
    CQuorvaneApp app(log, CQuorvaneAppParts{});
    auto* frame = new CMainFrame(MainFrameParts{});
    ASSERT_TRUE(frame->LoadFrame(156, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    app.m_pMainWnd = frame;
    frame->ShowWindow(SW_SHOWNORMAL);
    SetActiveWindow(frame->m_hWnd);
    shell_test::pump();
    HWND dlg = nullptr;
    bool mainDisabled = false;
    vexil_test::whenModal({
        [] {
            // The Options popup: eight items, a separator and one more; Key Bindings is the fifth.
            QMenu* options = nullptr;
            // The popup is recognised by being visible and having ten actions, the separator
            // included. A change to the Options menu needs this count and the index below changed
            // with it.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible() && m->actions().size() == 10) options = m;
            if (!options) return false;
            // actions() counts from 0 and includes separators, so index 4 is the fifth item. The
            // click goes to the child widget found over that item; until there is one, the step is
            // repeated.
            QWidget* item = options->childAt(options->actionGeometry(options->actions()[4]).center());
            if (!item) return false;
            QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
            return true;
        },
        [&] {
            dlg = OpenBindingsDialog();
            if (!dlg) return false;
            // Sampled while the dialog is open, to show that it took the main window as its owner.
            mainDisabled = !IsWindowEnabled(app.m_pMainWnd->m_hWnd);
            Click(GetDlgItem(dlg, CKeyBindingsDlg::kExport));
            return true;
        },
        KbdChooseFile(file),
        [&] {
            if (OpenBindingsDialog() != dlg || !IsWindowEnabled(dlg)) return false;
            Click(GetDlgItem(dlg, IDCANCEL));
            return true;
        },
    });
    CMenuBarWnd* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    // Only now, with the steps waiting, is the menu opened.
    vexil_test::clickMenuBarItem(bar, 2);
    shell_test::pump();
    shell_test::pump();

    EXPECT_NE(dlg, nullptr) << "the menu item opened the dialog";
    EXPECT_TRUE(mainDisabled);
    EXPECT_TRUE(std::filesystem::exists(file)) << "the file dialog showed and the bindings were written";
    EXPECT_FALSE(app.GetKeyBindings().IsSuspended());
    // The frame is destroyed and the application's pointer to it cleared while `app` still exists,
    // so that its destructor does not meet a dead window.
    frame->DestroyWindow();
    app.m_pMainWnd = nullptr;
    std::filesystem::remove_all(folder);
}

}  // namespace

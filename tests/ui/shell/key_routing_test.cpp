// Key presses through the real window layer: the application's pre-translation offers them to
// the key bindings (global context here), edit fields type plain keys, a disabled command
// beeps; tooltips and menus list the bound keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QtTest/QTest>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/input.h"
#include "platform/ui/mdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "resources/templates.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/shell/ui_pump.h"
#include "ui/framework/menus/cool_menu_manager.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/shell/command_catalogue.h"
#include "ui/shell/key_bindings.h"
#include "ui/shell/key_routing.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/transport_shell.h"
#include "ui/shell/startup.h"
#include "tests/ui/shell/quiet_startup_log.h"

namespace {

using shell::CKeyBindings;
namespace keys = shell::keys;

using RoutingLog = shell_test::QuietStartupLog;

// Bindings and windows name the same command differently: messages, menus and tooltips carry the
// identifier 0xE103 (57603), while a slot in a binding set holds the command's index, here 3.
// Passing one where the other is expected would address another command.
constexpr UINT kSave = 0xE103;  // index 3
constexpr int kSaveIndex = 3;
constexpr int kDisabledIndex = 16;

class CommandFrame : public CFrameWnd {
public:
    // The handler of the disabled command is installed on purpose: if a key ran the command
    // despite its disabled state, disabledRuns would rise above zero and show it.
    CommandFrame() {
        onCommand(kSave, [this] { ++saves; });
        onUpdateCommandUI(static_cast<UINT>(keys::CommandIdFromIndex(kDisabledIndex)), [](CCmdUI* ui) { ui->Enable(FALSE); });
        onCommand(static_cast<UINT>(keys::CommandIdFromIndex(kDisabledIndex)), [this] { ++disabledRuns; });
    }
    int saves = 0;
    int disabledRuns = 0;
};

class KeyRoutingTest : public vexil_test::UiAppTest {
protected:
    // The order matters: the application exists before its main window, and the frame holds the
    // focus at the end because Press sends its keys to whatever window GetFocus returns.
    void SetUp() override {
        app = std::make_unique<CQuorvaneApp>(log, CQuorvaneAppParts{});
        frame = new CommandFrame();
        ASSERT_TRUE(frame->CreateEx(0, nullptr, u"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
        app->m_pMainWnd = frame;
        edit = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, frame->m_hWnd, nullptr, nullptr,
                               nullptr);
        ASSERT_NE(edit, nullptr);
        SetActiveWindow(frame->m_hWnd);
        SetFocus(frame->m_hWnd);
        shell_test::pump();
    }
    // The application lets go of the frame before the window is destroyed, so it holds no pointer
    // to a dead main window. The edit field is a child and goes with the frame.
    void TearDown() override {
        app->m_pMainWnd = nullptr;
        if (IsWindow(frame->m_hWnd)) frame->DestroyWindow();
        app.reset();
        UiAppTest::TearDown();
    }
    // Writes the target straight into the binding set of a context. The key's code is turned into
    // a position, negative when the key has none, and the slot is kMidiTargets plus that position,
    // as the slots before it are indexed by MIDI note. In flags, 0x04 is Shift, 0x08 Ctrl and 0x10
    // Alt, so 0x0B is 0x03 with Ctrl. A failed assertion leaves this helper but not the calling
    // test.
    void Bind(BYTE flags, WORD key, std::uint32_t target, UINT context = 0) {
        const int pos = keys::KeyPositionOf(keys::KeyCodeOf(flags, key));
        ASSERT_GE(pos, 0);
        (*app->GetKeyBindings().SetOf(context))[static_cast<std::size_t>(CKeyBindings::kMidiTargets + pos)] = target;
    }
    // Sends press and release to the focused widget, then pumps, so that messages the key left in
    // the queue are handled before the caller reads its counters.
    void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(platform::ui::qt::widgetOf(GetFocus()), key, mods);
        shell_test::pump();
    }

    vexil_test::ScopedRegistryFolder home;
    RoutingLog log;
    std::unique_ptr<CQuorvaneApp> app;
    CommandFrame* frame = nullptr;
    HWND edit = nullptr;
};

// Both keys lead to the same command, so one counter tells the story: 1 after Ctrl+S, 2 after B in
// the frame, still 2 after B in the edit field, and 3 after Ctrl+S there.
TEST_F(KeyRoutingTest, GlobalBindingsRunTheirCommandsAndEditFieldsTypePlainKeys) {
    Bind(0x0B, 'S', kSaveIndex);  // Ctrl+S
    Bind(0x03, 'B', kSaveIndex);  // B
    Press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(frame->saves, 1);
    Press(Qt::Key_B);
    EXPECT_EQ(frame->saves, 2);

    SetFocus(edit);
    Press(Qt::Key_B);
    EXPECT_EQ(frame->saves, 2) << "the edit field types the plain key";
    WCHAR text[16] = {};
    GetWindowTextW(edit, text, 16);
    // The text is lower case because the click carries no Shift, although the binding names the
    // key as 'B'.
    EXPECT_EQ(std::u16string(text), u"b");
    Press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(frame->saves, 3) << "with Ctrl the key reaches the bindings";
}

TEST_F(KeyRoutingTest, ADisabledCommandBeepsAndStopsThere) {
    Bind(0x0B, 'D', static_cast<std::uint32_t>(kDisabledIndex));
    // The beep counter is not reset between tests, so the expectations compare against its value
    // at the start.
    const unsigned beeps = platform::ui::beepCount();
    Press(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
    EXPECT_EQ(frame->disabledRuns, 0);
    // Modifier keys alone are never offered, so nothing beeps for them.
    Press(Qt::Key_Control, Qt::ControlModifier);
    Press(Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
}

// A key pressed while a modal dialog runs its loop belongs to the dialog: the application's
// pre-translation does not offer it to the bindings, even when handed it from inside that loop,
// while the same key in the main window runs its binding once the dialog has gone.
TEST_F(KeyRoutingTest, KeysInsideAModalDialogNeverReachTheBindings) {
    Bind(0x03, 'B', kSaveIndex);  // B
    auto t = resources::parseDialog("DIALOG 0 0 120 60\nSTYLE 0x90C80000\n"
                                    "CONTROL 1 \"BUTTON\" \"OK\" 0x50010001 10 10 50 14\n",
                                    nullptr);
    ASSERT_TRUE(t);
    // Each field starts at the opposite of its expected value, so the test fails if the step
    // inside the modal loop does not get to run.
    struct Seen {
        bool inLoop = false, pathInLoop = false, outsideInLoop = true;
        BOOL taken = TRUE;
    } seen;
    // The dialog procedure must convert to a plain function pointer and so can't capture; a static
    // local is reachable without capture. It is cleared separately because its initializer runs
    // once per process, and a repeated test would otherwise start with the old handle.
    static HWND s_dialog = nullptr;
    s_dialog = nullptr;
    auto proc = +[](HWND dlg, UINT msg, WPARAM wParam, LPARAM) -> LONG_PTR {
        if (msg == WM_INITDIALOG) {
            s_dialog = dlg;
            return TRUE;
        }
        if (msg == WM_COMMAND && LOWORD(wParam) == IDOK) {
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        return FALSE;
    };
    // The step is registered before the dialog opens because DialogBoxIndirectParamW returns only
    // once the dialog has ended. It answers false until WM_INITDIALOG has stored the handle, and
    // true when its work is done.
    vexil_test::whenModal({[&] {
        if (!s_dialog) return false;
        const HWND button = GetDlgItem(s_dialog, 1);
        SetFocus(button);
        seen.inLoop = platform::ui::isInModalLoop(s_dialog);
        seen.pathInLoop = shell::IsInModalLoop(button, frame->m_hWnd);
        seen.outsideInLoop = shell::IsInModalLoop(frame->m_hWnd, nullptr);
        // Typed as a user would, and handed to the pre-translation directly.
        QTest::keyClick(platform::ui::qt::widgetOf(button), Qt::Key_B);
        MSG key{button, WM_KEYDOWN, 'B', 0x00300001, 0, {}};
        seen.taken = app->PreTranslateMessage(&key);
        // Posting lets this step finish first; the dialog's own loop then delivers the command and
        // the procedure ends the dialog with IDOK, the value the call below must return.
        PostMessageW(s_dialog, WM_COMMAND, IDOK, 0);
        return true;
    }});
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &*t, frame->m_hWnd, proc, 0), IDOK);
    EXPECT_TRUE(seen.inLoop);
    EXPECT_TRUE(seen.pathInLoop) << "the dialog's button lies inside the loop";
    EXPECT_FALSE(seen.outsideInLoop) << "the main window runs no loop of its own";
    EXPECT_FALSE(seen.taken);
    // Neither the typed B nor the one handed to the pre-translation may have run the command.
    EXPECT_EQ(frame->saves, 0);
    EXPECT_FALSE(platform::ui::isInModalLoop(s_dialog)) << "the loop has ended";

    // The same key message, now aimed at the main window, must be taken and run the command. This
    // shows that the binding was live throughout and that the modal loop alone kept the count at
    // zero.
    SetActiveWindow(frame->m_hWnd);
    SetFocus(frame->m_hWnd);
    MSG key{frame->m_hWnd, WM_KEYDOWN, 'B', 0x00300001, 0, {}};
    EXPECT_TRUE(app->PreTranslateMessage(&key));
    shell_test::pump();
    EXPECT_EQ(frame->saves, 1);
}

// The program's transport shell reads Shift from the keyboard as the user holds it, which
// the tempo-ratio commands take as "edit" rather than "choose".
TEST_F(KeyRoutingTest, TheProgramsTransportShellSeesShiftWhileItIsHeld) {
    CProgramTransportShell shell(*app);
    EXPECT_FALSE(shell.IsShiftDown());
    // The widget is fetched once so that press and release reach the same one. Press would not do
    // here, since it releases the key before the state could be read.
    QWidget* focus = platform::ui::qt::widgetOf(GetFocus());
    ASSERT_NE(focus, nullptr);
    QTest::keyPress(focus, Qt::Key_Shift, Qt::ShiftModifier);
    shell_test::pump();
    EXPECT_TRUE(shell.IsShiftDown());
    QTest::keyRelease(focus, Qt::Key_Shift, Qt::NoModifier);
    shell_test::pump();
    EXPECT_FALSE(shell.IsShiftDown());
}

// The first binding lacks bit 0x01 and so names a character key: ';' with 0x04 for Shift. On a US
// layout that combination types ':', which is why Qt reports it as Key_Colon. The keypad's Enter
// is bound under 0x6C, the virtual key Windows calls the separator, and thus stays distinct from
// the main Enter.
TEST_F(KeyRoutingTest, CharacterKeysAndTheKeypadEnter) {
    Bind(0x06, ';', kSaveIndex);  // Shift with the key that types ';'
    Bind(0x03, 0x6C, kSaveIndex);  // keypad Enter
    Press(Qt::Key_Semicolon);
    EXPECT_EQ(frame->saves, 0) << "';' without Shift is another key";
    Press(Qt::Key_Colon, Qt::ShiftModifier);
    EXPECT_EQ(frame->saves, 1);
    Press(Qt::Key_Return);
    EXPECT_EQ(frame->saves, 1) << "Enter is not the keypad's Enter";
    Press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(frame->saves, 2);
}

TEST_F(KeyRoutingTest, TooltipsAndMenusEndInTheBoundKeys) {
    CKeyBindings& store = app->GetKeyBindings();
    Bind(0x0B, 'S', kSaveIndex);                           // Ctrl+S, global
    Bind(0x03, 0x74, kSaveIndex, 33428);                   // F5 in the track view
    std::u16string tip;
    // With a window and the context 33428 the tip lists the global key first and the context's key
    // after it; with no window and context 0, as in the next call, F5 drops out.
    ASSERT_TRUE(shell::GetCommandTipWithKeys(store, tip, kSave, 0, frame->m_hWnd, 33428));
    EXPECT_EQ(tip, u"Save, [Ctrl+S], [F5]");
    ASSERT_TRUE(shell::GetCommandTipWithKeys(store, tip, kSave, 0, nullptr, 0));
    EXPECT_EQ(tip, u"Save, [Ctrl+S]");
    // While the dialog suspends the store no keys are appended.
    store.SetSuspended(true);
    ASSERT_TRUE(shell::GetCommandTipWithKeys(store, tip, kSave, 0, frame->m_hWnd, 33428));
    EXPECT_EQ(tip, u"Save");
    store.SetSuspended(false);
    EXPECT_FALSE(shell::GetCommandTipWithKeys(store, tip, 64999, 0, nullptr, 0)) << "no string";

    // Character keys print the character that Shift produces instead of the word Shift: 0x06 with
    // ';' gives ":", and 0x0E with an apostrophe gives Ctrl and a double quote. Virtual keys spell
    // out their modifiers: 0x1F is 0x03 plus 0x04, 0x08 and 0x10, hence "Ctrl+Alt+Shift+A".
    const std::pair<keys::BindableKey, std::u16string> names[] = {
        {{0, 0x06, ';'}, u":"},        {{0, 0x07, 0x74}, u"Shift+F5"}, {{0, 0x1F, 'A'}, u"Ctrl+Alt+Shift+A"},
        {{0, 0x03, 0x6C}, u"Separator"}, {{0, 0x0E, '\''}, u"Ctrl+\""},  {{0, 0x03, 0x14}, u"Caps Lock"},
    };
    for (const auto& [key, name] : names) EXPECT_EQ(shell::FormatKeyName(key), name);
}

TEST_F(KeyRoutingTest, TheMainWindowAnswersTooltipRequestsWithTheBoundKeys) {
    Bind(0x0B, 'S', kSaveIndex);  // Ctrl+S, global
    auto* main = new CMainFrame(MainFrameParts{});
    ASSERT_TRUE(main->LoadFrame(156, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    const HWND tip = CreateWindowExW(0, u"tooltips_class32", nullptr, TTS_ALWAYSTIP, 0, 0, 0, 0, main->m_hWnd, nullptr,
                                     nullptr, nullptr);
    // For a child window the menu argument carries the control identifier. Setting it to the
    // command's identifier lets the main window find the command behind a tool that is given as a
    // window handle.
    const HWND button = CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, main->m_hWnd,
                                        reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kSave)), nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    // A tool named by its command, and a window tool named by its control's identifier.
    for (const bool windowTool : {false, true}) {
        SCOPED_TRACE(windowTool ? "window tool" : "command tool");
        TTTOOLINFOW info{};
        info.cbSize = sizeof info;
        info.uFlags = windowTool ? TTF_IDISHWND : 0;
        info.hwnd = main->m_hWnd;
        info.uId = windowTool ? reinterpret_cast<UINT_PTR>(button) : kSave;
        // The callback value makes the tooltip ask the owner window for the text when it is
        // needed. The structure is then reused with a real buffer, into which TTM_GETTEXTW copies
        // the answer.
        info.lpszText = LPSTR_TEXTCALLBACKW;
        SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
        WCHAR text[128] = {};
        info.lpszText = text;
        SendMessageW(tip, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(std::u16string(text), u"Save, [Ctrl+S]");
    }
    main->DestroyWindow();
}

// The File menu's item of a command as it is painted while the popup, opened from the menu bar,
// shows.
QImage FileItemPicture(CMainFrame* main, UINT command) {
    CMenuBarWnd* bar = main->GetMenuBar();
    HMENU file = GetSubMenu(main->GetMenu(), 0);
    const int count = GetMenuItemCount(file);
    int position = -1;
    for (int i = 0; i < count; ++i)
        if (GetMenuItemID(file, i) == command) position = i;
    // An EXPECT is used since an ASSERT can't stand in a function that returns a value. The null
    // image returned below for a missing item is caught by the caller.
    EXPECT_GE(position, 0);
    if (!bar || position < 0) return {};
    QImage picture;
    // Registered before the click, because the popup may hold control until it closes. The popup
    // is recognised as a visible QMenu with as many actions as the File menu has items, and
    // closing it after the grab lets the click return.
    vexil_test::whenModal({[&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* m = qobject_cast<QMenu*>(w);
            if (!m || !m->isVisible() || m->actions().size() != count) continue;
            QWidget* item = m->childAt(m->actionGeometry(m->actions()[position]).center());
            if (!item) return false;
            picture = item->grab().toImage();
            m->close();
            return true;
        }
        return false;
    }});
    vexil_test::clickMenuBarItem(bar, 0);
    shell_test::pump();
    return picture;
}

// A key bound to a command shows beside the command's menu item, before the keys of the
// accelerator tables; unbound, the item is as before.
TEST_F(KeyRoutingTest, MenuItemsShowTheirBoundKeys) {
    constexpr UINT kExit = 57665;
    const int exitIndex = keys::CommandIndexFromId(static_cast<int>(kExit));
    ASSERT_GT(exitIndex, 0);
    auto* main = new CMainFrame(MainFrameParts{});
    ASSERT_TRUE(main->LoadFrame(156, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    main->ShowWindow(SW_SHOWNORMAL);
    app->m_pMainWnd = main;
    SetActiveWindow(main->m_hWnd);
    shell_test::pump();
    // This picture without a bound key is the baseline: the one with F5 must differ from it, and
    // the one after unbinding must match it exactly.
    const QImage plain = FileItemPicture(main, kExit);
    ASSERT_FALSE(plain.isNull());

    Bind(0x03, 0x74, static_cast<std::uint32_t>(exitIndex));  // F5
    EXPECT_EQ(main->GetMenuManager()->GetAcceleratorText(kExit), CString(u"\tF5"));
    const QImage bound = FileItemPicture(main, kExit);
    EXPECT_NE(bound, plain) << "the key is drawn beside the item";
    EXPECT_EQ(main->GetMenuManager()->GetAcceleratorText(57601), CString(u"\tCtrl+O")) << "a table's key alone";

    Bind(0x03, 0x74, CKeyBindings::kUnbound);
    EXPECT_EQ(FileItemPicture(main, kExit), plain);
    // The fixture's frame becomes the main window again before this one is destroyed, so the
    // application is not left pointing at a dead window.
    app->m_pMainWnd = frame;
    main->DestroyWindow();
    shell_test::pump();
}

// ---- view cycling ----

// A view of a plain document that is an app view of the track-view type.
class CycleView : public CView, public CBaseAppView {
public:
    CycleView() : CBaseAppView(nullptr) {}
    CBaseAppViewFactory* GetFactory() override { return nullptr; }
    // The same number serves as the binding context of the track view in the tooltip test.
    int GetViewCommandId() override { return 33428; }
    void FormatTitle(CString&) override {}
    CWnd* GetViewWnd() override { return this; }
};
const CRuntimeClass kCycleChild("key_routing_test::Child", []() -> CWnd* { return new CMDIChildWnd; });
const CRuntimeClass kCycleView("key_routing_test::View", []() -> CWnd* { return new CycleView; });

class ViewCyclingTest : public vexil_test::UiAppTest {
protected:
    // Opens three documents with one view each and keeps their frames in opening order, so
    // frames[2] is the last opened and the tests start from it. The template is a fixture member
    // and outlives the application, which TearDown destroys.
    void SetUp() override {
        app = std::make_unique<CQuorvaneApp>(log, CQuorvaneAppParts{});
        views.SetDocumentFactory([]() -> CDocument* { return new CDocument; });
        app->AddDocTemplate(&views);
        main = new CMDIFrameWnd;
        ASSERT_TRUE(main->LoadFrame(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, nullptr));
        app->m_pMainWnd = main;
        for (int i = 0; i < 3; ++i) {
            CDocument* doc = views.OpenDocumentFile(nullptr);
            ASSERT_NE(doc, nullptr);
            frames.push_back(doc->GetViews().at(0)->GetParentFrame());
        }
        SetActiveWindow(main->m_hWnd);
        SetFocus(frames[2]->GetActiveView()->m_hWnd);
        shell_test::pump();
    }
    // Documents are closed while the main window that holds their frames still exists; the window
    // and then the application follow.
    void TearDown() override {
        app->CloseAllDocuments(FALSE);
        app->m_pMainWnd = nullptr;
        if (IsWindow(main->m_hWnd)) main->DestroyWindow();
        app.reset();
        UiAppTest::TearDown();
    }
    void Press(Qt::Key key, Qt::KeyboardModifiers mods) {
        QTest::keyClick(platform::ui::qt::widgetOf(GetFocus()), key, mods);
        shell_test::pump();
    }
    CWnd* Active() const { return main->MDIGetActive(); }

    vexil_test::ScopedRegistryFolder home;
    RoutingLog log;
    std::unique_ptr<CQuorvaneApp> app;
    CMultiDocTemplate views{1, &kCycleChild, &kCycleView};
    CMDIFrameWnd* main = nullptr;
    std::vector<CFrameWnd*> frames;
};

// The active index runs 2, 0, 1, 0, 2: Ctrl+Tab wraps forward, Ctrl+F6 steps the same way, and two
// back steps wrap again. Qt reports Tab with Shift as Key_Backtab, so the back steps press that
// key.
TEST_F(ViewCyclingTest, CtrlTabWrapsForwardAndCtrlShiftTabBack) {
    ASSERT_EQ(Active(), frames[2]);
    Press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Active(), frames[0]) << "from the last view to the first";
    Press(Qt::Key_F6, Qt::ControlModifier);
    EXPECT_EQ(Active(), frames[1]);
    Press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Active(), frames[0]);
    Press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Active(), frames[2]) << "from the first back to the last";
    // The view of the activated frame has the focus.
    EXPECT_EQ(GetFocus(), frames[2]->GetActiveView() ? frames[2]->GetActiveView()->m_hWnd : nullptr);
    Press(Qt::Key_Tab, Qt::NoModifier);
    EXPECT_EQ(Active(), frames[2]) << "Tab alone cycles nothing";
}

// ---- the main window's binding messages ----

TEST_F(ViewCyclingTest, TheMainWindowRunsMidiNotesAndPostedTargets) {
    // Note 60 closes the window it reaches (the close-window command, index 353), in the
    // global context; so does the same target posted for later.
    (*app->GetKeyBindings().SetOf(0))[60] = 353;
    // Each round needs a frame of its own because the command destroys it. The note goes through
    // slot 60 of the global set, while the posted target 353 names the command directly.
    for (const bool midi : {true, false}) {
        SCOPED_TRACE(midi ? "MIDI note" : "posted target");
        auto* frame = new CMainFrame(MainFrameParts{});
        ASSERT_TRUE(frame->LoadFrame(156, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
        // The handle is copied first, since the frame object may be gone once its window has
        // closed.
        const HWND hwnd = frame->m_hWnd;
        app->m_pMainWnd = frame;
        shell_test::pump();
        if (midi) PostMessageW(hwnd, shell::kMsgMidiKeyBinding, 60, 0);
        else shell::PostDeferredCommand(hwnd, 353);
        shell_test::pump();
        EXPECT_FALSE(IsWindow(hwnd));
        // Points the application back at the fixture's window, so the next round and TearDown do
        // not meet the destroyed frame.
        app->m_pMainWnd = main;
    }
}

}  // namespace

// The main window on the offscreen platform: it opens with the toolbars the table shows and the
// transport bar floating at (100, 100); its placement survives a close and a new start (only a
// 44-byte record counts, one on no monitor is fitted back); "DefaultToolBars" leaves the stored
// bar layout alone; a bar is toggled from the menu with a real click, its check mark and its
// pixels following, and from the bars menu of a right click on a toolbar or a dock bar (none over
// the client area); closing while playing only beeps; deferred records reach the working
// document and are freed even when the window goes first; a file posted to it opens.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "platform/system/thread.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/ole_drop.h"
#include "platform/ui/dock.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/registry_folder.h"
#include "tests/ui/shell/transport_test_support.h"
#include "tests/ui/shell/ui_pump.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/menus/cool_menu_manager.h"
#include "ui/shell/hardware_owner.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/tools_menu.h"
#include "ui/shell/startup.h"
#include "ui/shell/main_frame_state.h"
#include "ui/shell/toolbar_dlg.h"
#include "ui/shell/view_frames.h"
#include "ui/shell/transport_bar.h"
#include "tests/ui/shell/quiet_startup_log.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using shell_test::pump;

std::optional<Bytes> storedBinary(LPCWSTR subkey, LPCWSTR name) {
    CAppRegKey key(subkey, 0, kRegRootCurrentUser, FALSE);
    const std::uint32_t size = key.GetBinarySize(name);
    if (size == 0) return std::nullopt;
    Bytes bytes(size);
    if (key.GetBinary(name, bytes.data(), size) != size) return std::nullopt;
    return bytes;
}

void storeBinary(LPCWSTR name, const Bytes& bytes) {
    CAppRegKey key(nullptr, 1, kRegRootCurrentUser, FALSE);
    key.SetBinary(name, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// The visible popup whose first item has this text.
QMenu* popupStartingWith(const QString& text) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* m = qobject_cast<QMenu*>(w);
        if (m && m->isVisible() && !m->actions().isEmpty() && m->actions().front()->text() == text) return m;
    }
    return nullptr;
}

// The visible popup with this many items.
QMenu* popupWithItems(int count) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* m = qobject_cast<QMenu*>(w);
        if (m && m->isVisible() && m->actions().size() == count) return m;
    }
    return nullptr;
}

class MainFrameTest : public vexil_test::UiAppTest {
protected:
    void TearDown() override {
        if (frame && IsWindow(frameHwnd)) frame->DestroyWindow();
        app.m_pMainWnd = nullptr;
        vexil_test::UiAppTest::TearDown();
    }

    MainFrameParts parts() {
        MainFrameParts p;
        p.isTransportRunning = [this] { return playing; };
        p.defaultToolBars = [this] { return defaultToolBars; };
        p.workingDocument = [this]() -> IProjectDocument* { return working; };
        p.openDocumentFile = [this](LPCWSTR path) { opened.emplace_back(path); };
        p.transportShell = &transport;
        if (extraParts) extraParts(p);
        return p;
    }

    CMainFrame* open() {
        frame = new CMainFrame(parts());
        if (!frame->LoadFrame(156, WS_OVERLAPPEDWINDOW, nullptr, nullptr)) {
            frame = nullptr;
            return nullptr;
        }
        frameHwnd = frame->m_hWnd;
        app.m_pMainWnd = frame;
        pump();
        return frame;
    }

    // The frame opened, shown and active, as a user finds it.
    CMainFrame* openShown() {
        if (!open()) return nullptr;
        frame->ShowWindow(SW_SHOWNORMAL);
        SetActiveWindow(frame->m_hWnd);
        pump();
        return frame;
    }
    // A shown bar paints its own background past its last button.
    static void ExpectPaintedBackground(CFlatBar* bar) {
        RECT client{};
        bar->GetClientRect(&client);
        ASSERT_GT(client.right, 4);
        EXPECT_EQ(platform::ui::clientPixel(bar->m_hWnd, client.right - 2, client.bottom / 2),
                  GetColorFromTable(kColorToolbarBack));
    }

    // Closes the frame as the user does; true when the window went.
    bool close() {
        frame->SendMessage(WM_CLOSE);
        pump();
        if (IsWindow(frameHwnd)) return false;
        frame = nullptr;
        app.m_pMainWnd = nullptr;
        return true;
    }

    vexil_test::ScopedRegistryFolder registry;
    CWinApp app;
    CMainFrame* frame = nullptr;
    HWND frameHwnd = nullptr;
    bool playing = false;
    bool defaultToolBars = false;
    IProjectDocument* working = nullptr;
    vexil_test::FakeTransportShell transport;
    std::function<void(MainFrameParts&)> extraParts;
    std::vector<std::u16string> opened;
};

TEST_F(MainFrameTest, OpensWithTheTablesBarsAndTheTransportBarFloatingAt100x100) {
    ASSERT_NE(open(), nullptr);
    WCHAR cls[64] = {};
    GetClassNameW(frame->m_hWnd, cls, 64);
    EXPECT_EQ(std::u16string(cls), u"Vexil 4.0") << "a second instance finds the window by this class name";
    EXPECT_TRUE(IsZoomed(frame->m_hWnd)) << "no stored placement: maximised";

    auto* top = dynamic_cast<CDockBar*>(frame->GetControlBar(AFX_IDW_DOCKBAR_TOP));
    ASSERT_NE(top, nullptr);
    const auto& table = shell::ToolbarTable();
    for (int row = 0; row < CMainFrame::kToolbarRows; ++row) {
        CFlatBar* bar = frame->GetToolbar(row);
        ASSERT_NE(bar, nullptr) << row;
        EXPECT_EQ(bar->GetDlgCtrlID(), static_cast<int>(CMainFrame::kFirstToolbarId + row));
        EXPECT_EQ(bar->IsWindowVisible() != FALSE, table[static_cast<size_t>(row)].shown != FALSE) << row;
        EXPECT_GE(top->RowOf(bar), 0) << "row " << row << " docked at the top";
        EXPECT_EQ(frame->GetBarByTitle(table[static_cast<size_t>(row)].title), bar);
    }
    CString title;
    frame->GetToolbar(2)->GetWindowText(title);
    EXPECT_EQ(title, CString(u"Transport"));
    // Shown bars run left to right along their dock row.
    RECT a{}, b{};
    frame->GetToolbar(0)->GetWindowRect(&a);
    frame->GetToolbar(1)->GetWindowRect(&b);
    EXPECT_TRUE(b.left > a.left || b.top > a.top);

    CTransportBar* transportBar = frame->GetTransportBar();
    ASSERT_NE(transportBar, nullptr);
    EXPECT_EQ(transportBar->GetDlgCtrlID(), static_cast<int>(CMainFrame::kTransportBarId));
    EXPECT_TRUE(transportBar->IsFloating());
    EXPECT_FALSE(transportBar->IsWindowVisible()) << "hidden until the user or the stored layout shows it";
    RECT mini{};
    GetWindowRect(transportBar->GetParent()->m_hWnd, &mini);
    EXPECT_EQ(mini.left, 100);
    EXPECT_EQ(mini.top, 100);
    EXPECT_EQ(frame->GetBarByTitle(shell::kTransportBarTitle), transportBar);

    // The status line: its idle prompt, a formatted text, the prompt again.
    frame->SetStatusText(u"Loading %s", u"song.qzp");
    EXPECT_EQ(frame->GetStatusBar().GetPaneText(0), CString(u"Loading song.qzp"));
    frame->SetStatusText(nullptr);
    EXPECT_EQ(frame->GetStatusBar().GetPaneText(0), CString(u"Ready"));
    EXPECT_EQ(frame->GetStatusBar().GetCount(), 9);
}

TEST_F(MainFrameTest, PlacementSurvivesACloseAndOnlyA44ByteRecordCounts) {
    ASSERT_NE(open(), nullptr);
    WINDOWPLACEMENT wp{};
    wp.length = sizeof(wp);
    wp.showCmd = SW_SHOWNORMAL;
    wp.rcNormalPosition = RECT{60, 70, 760, 570};
    ASSERT_TRUE(SetWindowPlacement(frame->m_hWnd, &wp));
    ASSERT_TRUE(close());

    const auto stored = storedBinary(nullptr, u"Main Window");
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 44u);
    const auto decoded = shell::DecodePlacement(stored->data(), stored->size());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->rcNormalPosition.left, 60);
    EXPECT_EQ(decoded->rcNormalPosition.bottom, 570);

    ASSERT_NE(open(), nullptr);
    WINDOWPLACEMENT back{};
    back.length = sizeof(back);
    ASSERT_TRUE(GetWindowPlacement(frame->m_hWnd, &back));
    EXPECT_FALSE(IsZoomed(frame->m_hWnd));
    EXPECT_EQ(back.rcNormalPosition.left, 60);
    EXPECT_EQ(back.rcNormalPosition.top, 70);
    EXPECT_EQ(back.rcNormalPosition.right, 760);
    EXPECT_EQ(back.rcNormalPosition.bottom, 570);
    ASSERT_TRUE(close());

    // One byte more is not a placement: the window opens maximised.
    Bytes longer = *stored;
    longer.push_back(0);
    storeBinary(u"Main Window", longer);
    ASSERT_NE(open(), nullptr);
    EXPECT_TRUE(IsZoomed(frame->m_hWnd));
    ASSERT_TRUE(close());
}

TEST_F(MainFrameTest, AWindowStoredOnNoMonitorOpensOnTheScreen) {
    WINDOWPLACEMENT wp{};
    wp.showCmd = SW_SHOWNORMAL;
    wp.rcNormalPosition = RECT{6000, 4000, 6600, 4500};  // a monitor that is gone
    const auto bytes = shell::EncodePlacement(wp);
    storeBinary(u"Main Window", Bytes(bytes.begin(), bytes.end()));
    ASSERT_NE(open(), nullptr);
    RECT r{};
    GetWindowRect(frame->m_hWnd, &r);
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    EXPECT_TRUE(shell::RectsMeet(r, screen)) << r.left << "," << r.top;
    EXPECT_EQ(r.right - r.left, 600) << "the size is kept";
}

TEST_F(MainFrameTest, DefaultToolBarsShowTheTableLayoutAndLeaveTheStoredOneAlone) {
    // A run that hides the File bar and stores that layout.
    ASSERT_NE(open(), nullptr);
    frame->ToggleControlBar(frame->GetToolbar(0));
    ASSERT_TRUE(close());
    const auto stored = storedBinary(u"ToolBars0.95", u"BarState");
    ASSERT_TRUE(stored.has_value());

    // The next run restores it.
    ASSERT_NE(open(), nullptr);
    EXPECT_FALSE(frame->GetToolbar(0)->IsWindowVisible());
    ASSERT_TRUE(close());

    // With "DefaultToolBars" the table's layout shows, and changes are not kept.
    defaultToolBars = true;
    ASSERT_NE(open(), nullptr);
    EXPECT_TRUE(frame->GetToolbar(0)->IsWindowVisible());
    EXPECT_FALSE(frame->GetToolbar(9)->IsWindowVisible());
    frame->ToggleControlBar(frame->GetToolbar(9));
    ASSERT_TRUE(close());
    EXPECT_EQ(storedBinary(u"ToolBars0.95", u"BarState"), stored);
}

// The state of a command as the frame's update rule leaves it: enabled, checked.
std::pair<bool, bool> commandState(CFrameWnd* frame, UINT id) {
    struct Probe : CCmdUI {
        void Enable(BOOL on) override { enabled = on != FALSE; }
        void SetCheck(int check) override { checked = check != 0; }
        bool enabled = false, checked = false;
    } probe;
    probe.m_nID = id;
    probe.DoUpdate(frame, TRUE);
    return {probe.enabled, probe.checked};
}

TEST_F(MainFrameTest, EachShowHideCommandTogglesItsOwnBarAndChecksWhileItShows) {
    ASSERT_NE(open(), nullptr);
    std::vector<std::pair<UINT, CControlBar*>> toggles;
    for (int row = 0; row < CMainFrame::kToolbarRows; ++row) {
        toggles.emplace_back(shell::ToolbarTable()[static_cast<size_t>(row)].toggle, frame->GetToolbar(row));
    }
    toggles.emplace_back(shell::kTransportBarToggle, frame->GetTransportBar());
    for (const auto& [id, bar] : toggles) {
        const bool shown = bar->IsWindowVisible() != FALSE;
        EXPECT_EQ(commandState(frame, id), std::make_pair(true, shown)) << id;
        frame->SendMessage(WM_COMMAND, id);
        pump();
        EXPECT_EQ(bar->IsWindowVisible() != FALSE, !shown) << id;
        EXPECT_EQ(commandState(frame, id), std::make_pair(true, !shown)) << id;
        for (const auto& [otherId, other] : toggles) {
            if (other != bar) EXPECT_EQ(commandState(frame, otherId).second, other->IsWindowVisible() != FALSE);
        }
    }
}

TEST_F(MainFrameTest, ANarrowFrameWrapsItsToolbarsOntoNewRowsAtTheLeftEdge) {
    WINDOWPLACEMENT wp{};
    wp.showCmd = SW_SHOWNORMAL;
    // Narrower than the shown bars side by side, wider than the widest of them (the now bar with
    // its two fields and its slider).
    wp.rcNormalPosition = RECT{0, 0, 400, 500};
    const auto bytes = shell::EncodePlacement(wp);
    storeBinary(u"Main Window", Bytes(bytes.begin(), bytes.end()));
    ASSERT_NE(open(), nullptr);
    auto* top = dynamic_cast<CDockBar*>(frame->GetControlBar(AFX_IDW_DOCKBAR_TOP));
    ASSERT_NE(top, nullptr);
    RECT frameRect{};
    frame->GetWindowRect(&frameRect);
    int lastRow = 0;
    for (int row = 0; row < CMainFrame::kToolbarRows; ++row) {
        CFlatBar* bar = frame->GetToolbar(row);
        if (!bar->IsWindowVisible()) continue;
        RECT r{};
        bar->GetWindowRect(&r);
        EXPECT_LE(r.right, frameRect.right) << "row " << row << " fits the frame";
        lastRow = std::max(lastRow, top->RowOf(bar));
    }
    EXPECT_GT(lastRow, 0) << "the shown bars do not fit one row of 400 pixels";
    // The first bar of the second dock row starts at the left edge.
    for (int row = 1; row < CMainFrame::kToolbarRows; ++row) {
        CFlatBar* bar = frame->GetToolbar(row);
        if (bar->IsWindowVisible() && top->RowOf(bar) == 1) {
            RECT r{}, dock{};
            bar->GetWindowRect(&r);
            top->GetWindowRect(&dock);
            EXPECT_LE(r.left - dock.left, 2);
            break;
        }
    }
}

TEST_F(MainFrameTest, FloatingBarsComeBackWhereTheyWereUnlessThatIsOffTheScreen) {
    ASSERT_NE(open(), nullptr);
    CFlatBar* loop = frame->GetToolbar(5);
    frame->FloatControlBar(loop, POINT{240, 180}, CBRS_ALIGN_TOP);
    pump();
    ASSERT_TRUE(loop->IsFloating());
    ASSERT_TRUE(close());
    const auto stored = storedBinary(u"FloatingBars", u"Loop");
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 16u);
    EXPECT_EQ(shell::DecodeBarRect(stored->data(), stored->size())->left, 240);

    // A position moved between runs is where the bar comes back; one off the screen is not.
    auto reopenWith = [&](RECT r) {
        const auto bytes = shell::EncodeBarRect(r);
        CAppRegKey key(u"FloatingBars", 1, kRegRootCurrentUser, FALSE);
        key.SetBinary(u"Loop", bytes.data(), 16);
        EXPECT_NE(open(), nullptr);
        RECT mini{};
        GetWindowRect(frame->GetToolbar(5)->GetParent()->m_hWnd, &mini);
        return mini;
    };
    RECT moved = reopenWith(RECT{320, 260, 420, 300});
    EXPECT_EQ(moved.left, 320);
    EXPECT_EQ(moved.top, 260);
    ASSERT_TRUE(close());
    RECT offScreen = reopenWith(RECT{-9000, -9000, -8900, -8960});
    EXPECT_EQ(offScreen.left, 320) << "the off-screen position is ignored";
}

TEST_F(MainFrameTest, ShowingABarFloatingOnNoMonitorBringsItToTheFramesMiddle) {
    ASSERT_NE(open(), nullptr);
    frame->ShowWindow(SW_SHOWNORMAL);
    frame->SetWindowPos(nullptr, 100, 100, 800, 600, SWP_NOZORDER);
    pump();
    CFlatBar* record = frame->GetToolbar(10);
    frame->FloatControlBar(record, POINT{9000, 9000}, CBRS_ALIGN_TOP);
    frame->ShowControlBar(record, FALSE, FALSE);
    pump();
    frame->ToggleControlBar(record);
    pump();
    ASSERT_TRUE(record->IsWindowVisible());
    EXPECT_TRUE(record->IsFloating());
    RECT mini{};
    GetWindowRect(record->GetParent()->m_hWnd, &mini);
    EXPECT_EQ(mini.left, 500);
    EXPECT_EQ(mini.top, 400);

    // A docked bar shown again stays docked where it is.
    CFlatBar* loop = frame->GetToolbar(5);
    frame->ToggleControlBar(loop);
    frame->ToggleControlBar(loop);
    pump();
    EXPECT_TRUE(loop->IsWindowVisible());
    EXPECT_FALSE(loop->IsFloating());
}

// The open toolbars dialog, else null.
HWND toolbarsDialogOpen() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            if (GetDlgItem(h, CToolbarDlg::kWrapBox) && IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// View > Toolbars...: the dialog's boxes show which bars are shown; unchecking Markers hides the
// markers toolbar while the dialog stays open; the wrap box flips wrapping; Close closes.
TEST_F(MainFrameTest, TheToolbarsDialogShowsAndHidesBarsWhileItIsOpen) {
    ASSERT_NE(open(), nullptr);
    frame->ShowWindow(SW_SHOWNORMAL);
    SetActiveWindow(frame->m_hWnd);
    pump();
    CFlatBar* markers = frame->GetToolbar(3);
    CFlatBar* metronome = frame->GetToolbar(9);
    ASSERT_TRUE(markers->IsWindowVisible());
    ASSERT_FALSE(metronome->IsWindowVisible());
    const BOOL wrapBefore = frame->IsWrapToolbars();
    CMenuBarWnd* bar = frame->GetMenuBar();
    const RECT view = bar->GetItemRect(1);
    bool markersCheckedAtOpen = false, metronomeCheckedAtOpen = true, hiddenWhileOpen = false;
    BOOL wrapWhileOpen = wrapBefore;
    auto clickBox = [](HWND dialog, int id) {
        QTest::mouseClick(platform::ui::qt::widgetOf(GetDlgItem(dialog, id)), Qt::LeftButton, {}, QPoint(4, 4));
    };
    vexil_test::whenModal({
        [] {
            QMenu* m = popupStartingWith(QStringLiteral("&Toolbars"));
            if (!m) return false;
            QWidget* item = m->childAt(m->actionGeometry(m->actions()[2]).center());
            if (!item) return false;
            QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
            return true;
        },
        [&] {
            HWND dialog = toolbarsDialogOpen();
            if (!dialog) return false;
            markersCheckedAtOpen = SendMessageW(GetDlgItem(dialog, 1782), BM_GETCHECK, 0, 0) == BST_CHECKED;
            metronomeCheckedAtOpen = SendMessageW(GetDlgItem(dialog, 1783), BM_GETCHECK, 0, 0) == BST_CHECKED;
            clickBox(dialog, 1782);
            return true;
        },
        [&] {
            HWND dialog = toolbarsDialogOpen();
            if (!dialog || markers->IsWindowVisible()) return false;  // the posted command runs first
            hiddenWhileOpen = true;
            clickBox(dialog, CToolbarDlg::kWrapBox);
            return true;
        },
        [&] {
            HWND dialog = toolbarsDialogOpen();
            if (!dialog) return false;
            wrapWhileOpen = frame->IsWrapToolbars();
            clickBox(dialog, IDOK);
            return true;
        },
    });
    QTest::mouseClick(platform::ui::qt::widgetOf(bar->m_hWnd), Qt::LeftButton, {},
                      QPoint((view.left + view.right) / 2, (view.top + view.bottom) / 2));
    pump();
    pump();
    EXPECT_TRUE(markersCheckedAtOpen);
    EXPECT_FALSE(metronomeCheckedAtOpen);
    EXPECT_TRUE(hiddenWhileOpen) << "Markers hid before the dialog closed";
    EXPECT_EQ(toolbarsDialogOpen(), nullptr);
    EXPECT_FALSE(markers->IsWindowVisible());
    EXPECT_NE(wrapWhileOpen, wrapBefore);
    EXPECT_EQ(IsWrapToolbarsOn(), frame->IsWrapToolbars()) << "the application's flag follows";
    frame->FlipWrapToolbars();
    EXPECT_EQ(frame->IsWrapToolbars(), wrapBefore);
}

TEST_F(MainFrameTest, TheMenuTogglesABarWithItsCheckMarkAndPixels) {
    ASSERT_NE(openShown(), nullptr);
    CFlatBar* metronome = frame->GetToolbar(9);
    ASSERT_FALSE(metronome->IsWindowVisible());
    CMenuBarWnd* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetItemCount(), 5);
    const RECT view = bar->GetItemRect(1);
    const QPoint viewCentre((view.left + view.right) / 2, (view.top + view.bottom) / 2);

    // View > Toolbars > Metronome, clicked and chosen; the item shows the bar's state.
    auto chooseMetronome = [&](std::optional<bool>* checked) {
        vexil_test::whenModal({
            [] {
                QMenu* m = popupStartingWith(QStringLiteral("&Toolbars"));
                if (!m) return false;
                QTest::keyClick(m, Qt::Key_T);
                return true;
            },
            [this, checked] {
                // The menu manager draws the items itself, so the Toolbars popup is known by its
                // fifteen items; the Metronome item is the tenth. Its check mark is the menu
                // item's state as the frame's update rule left it for this opening.
                QMenu* m = popupWithItems(15);
                if (!m) return false;
                *checked = (GetMenuState(frame->GetMenu(), 33150, MF_BYCOMMAND) & MF_CHECKED) != 0;
                // An owner-drawn item is a widget of its own in the popup: the click goes to it.
                QWidget* item = m->childAt(m->actionGeometry(m->actions()[9]).center());
                if (!item) return false;
                QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
                return true;
            },
        });
        QTest::mouseClick(platform::ui::qt::widgetOf(bar->m_hWnd), Qt::LeftButton, {}, viewCentre);
        pump();
        pump();
    };

    std::optional<bool> checkedBefore;
    chooseMetronome(&checkedBefore);
    ASSERT_TRUE(checkedBefore.has_value());
    EXPECT_FALSE(*checkedBefore);
    EXPECT_TRUE(metronome->IsWindowVisible());
    ExpectPaintedBackground(metronome);

    std::optional<bool> checkedAfter;
    chooseMetronome(&checkedAfter);
    ASSERT_TRUE(checkedAfter.has_value());
    EXPECT_TRUE(*checkedAfter);
    EXPECT_FALSE(metronome->IsWindowVisible());
}

// The visible popup that holds an item of this command.
QMenu* popupWithCommand(uint id) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* m = qobject_cast<QMenu*>(w);
        if (!m || !m->isVisible()) continue;
        for (QAction* a : m->actions())
            if (a->data().toUInt() == id) return m;
    }
    return nullptr;
}

TEST_F(MainFrameTest, ARightClickOnADockedOrFloatingBarOrADockBarShowsTheBarsMenuButNotOverTheClientArea) {
    constexpr uint kToolbarsDialog = 33218;
    constexpr uint kMetronome = 33150;
    ASSERT_NE(openShown(), nullptr);
    CFlatBar* metronome = frame->GetToolbar(9);
    ASSERT_FALSE(metronome->IsWindowVisible());
    auto* top = dynamic_cast<CDockBar*>(frame->GetControlBar(AFX_IDW_DOCKBAR_TOP));
    ASSERT_NE(top, nullptr);

    // Right-clicks `window` at a client point; while the bars menu shows, the picture of its
    // Metronome item is kept and the item of `choose` is clicked (0: the menu is only closed).
    // False when no bars menu appeared.
    auto rightClick = [&](HWND window, POINT at, uint choose, QImage* metronomeItem) {
        bool shown = false;
        bool finished = false;
        int looks = 0;
        vexil_test::whenModal({[&] {
            QMenu* m = popupWithCommand(kToolbarsDialog);
            if (!m) return finished = ++looks > 50;  // no menu once the click was taken: it gave nothing
            shown = finished = true;
            EXPECT_EQ(m->actions().size(), 18) << "fifteen toolbars, a separator, the transport bar, the dialog";
            const auto itemOf = [m](uint id) -> QWidget* {
                for (QAction* a : m->actions())
                    if (a->data().toUInt() == id) return m->childAt(m->actionGeometry(a).center());
                return nullptr;
            };
            if (QWidget* item = itemOf(kMetronome); item && metronomeItem) *metronomeItem = item->grab().toImage();
            QWidget* chosen = choose ? itemOf(choose) : nullptr;
            if (chosen) QTest::mouseClick(chosen, Qt::LeftButton, {}, chosen->rect().center());
            else m->close();
            return true;
        }});
        QTest::mouseClick(platform::ui::qt::widgetOf(window), Qt::RightButton, {}, QPoint(at.x, at.y));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!finished && std::chrono::steady_clock::now() < until) {
            pump();
            QTest::qWait(2);
        }
        EXPECT_TRUE(finished) << "the menu step ran to its end";
        pump();
        return shown;
    };
    // A place on the bar that none of its own windows covers.
    auto bareSpotOf = [](HWND bar) {
        RECT client{};
        GetClientRect(bar, &client);
        for (int x = client.right - 2; x > client.left; x -= 7)
            for (int y = client.top + 2; y < client.bottom; y += 5)
                if (ChildWindowFromPoint(bar, POINT{x, y}) == bar) return POINT{x, y};
        return POINT{-1, -1};
    };

    // On a docked toolbar: the menu; Metronome chosen shows that bar, painted.
    CFlatBar* first = frame->GetToolbar(0);
    RECT client{};
    first->GetClientRect(&client);
    QImage unchecked;
    ASSERT_TRUE(rightClick(first->m_hWnd, POINT{client.right - 3, client.bottom / 2}, kMetronome, &unchecked));
    EXPECT_TRUE(metronome->IsWindowVisible());
    ExpectPaintedBackground(metronome);

    // On the dock bar beside its toolbars: the menu again, its Metronome item now drawn with
    // its check mark; chosen, the bar goes.
    const POINT empty = bareSpotOf(top->m_hWnd);
    ASSERT_GE(empty.x, 0) << "a place on the dock bar no toolbar covers";
    QImage checked;
    ASSERT_TRUE(rightClick(top->m_hWnd, empty, kMetronome, &checked));
    EXPECT_FALSE(metronome->IsWindowVisible());
    ASSERT_FALSE(unchecked.isNull());
    ASSERT_EQ(checked.size(), unchecked.size());
    EXPECT_NE(checked, unchecked) << "the item shows the bar's state";

    // Over the MDI client's area: no menu, and nothing changes.
    RECT area{};
    GetClientRect(frame->m_hWndMDIClient, &area);
    ASSERT_GT(area.right, 20);
    EXPECT_FALSE(rightClick(frame->m_hWndMDIClient, POINT{area.right / 2, area.bottom / 2}, 0, nullptr));
    EXPECT_FALSE(metronome->IsWindowVisible());

    // The floating transport bar, shown from the menu, gives the same menu from its face.
    CTransportBar* transportBar = frame->GetTransportBar();
    ASSERT_FALSE(transportBar->IsWindowVisible());
    ASSERT_TRUE(rightClick(top->m_hWnd, empty, shell::kTransportBarToggle, nullptr));
    ASSERT_TRUE(transportBar->IsWindowVisible());
    ASSERT_TRUE(transportBar->IsFloating());
    const POINT face = bareSpotOf(transportBar->m_hWnd);
    ASSERT_GE(face.x, 0) << "a place on the transport bar no button covers";
    ASSERT_TRUE(rightClick(transportBar->m_hWnd, face, shell::kTransportBarToggle, nullptr));
    EXPECT_FALSE(transportBar->IsWindowVisible());
}

TEST_F(MainFrameTest, MenusListTheKeysOfTheFramesTable) {
    ASSERT_NE(open(), nullptr);
    frame->ShowWindow(SW_SHOWNORMAL);
    pump();
    CMenuBarWnd* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    const RECT file = bar->GetItemRect(0);
    CString openKeys, exitKeys;
    vexil_test::whenModal({[&] {
        QMenu* m = popupWithItems(7);  // the File popup: New, New from Template, Open, a separator, Recent, a separator, Exit
        if (!m) return false;
        openKeys = frame->GetMenuManager()->GetAcceleratorText(57601);
        exitKeys = frame->GetMenuManager()->GetAcceleratorText(57665);
        m->close();
        return true;
    }});
    QTest::mouseClick(platform::ui::qt::widgetOf(bar->m_hWnd), Qt::LeftButton, {},
                      QPoint((file.left + file.right) / 2, (file.top + file.bottom) / 2));
    pump();
    EXPECT_EQ(openKeys, CString(u"\tCtrl+O"));
    EXPECT_EQ(exitKeys, CString());
}

// A watcher that only counts its polls.
class CountingToolWatcher final : public shell::CWatcher {
public:
    explicit CountingToolWatcher(int* polls) : polls_(polls) {}
    int Poll() override {
        ++*polls_;
        return 1;
    }

private:
    int* polls_;
};

TEST_F(MainFrameTest, TheApplicationComingToTheFrontLetsTheToolWatchersLookOnce) {
    ASSERT_NE(open(), nullptr);
    frame->ShowWindow(SW_SHOWNORMAL);
    shell::ResetToolsMenu();
    int polls = 0;
    shell::AddToolWatcher(std::make_unique<CountingToolWatcher>(&polls));
    SetActiveWindow(frame->m_hWnd);
    pump();
    polls = 0;
    // Another program takes the input and gives it back.
    SetActiveWindow(nullptr);
    pump();
    EXPECT_EQ(polls, 0);
    SetActiveWindow(frame->m_hWnd);
    pump();
    EXPECT_EQ(polls, 1);
    // Moving between windows of the program is no activation of the program.
    HWND other = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
    SetActiveWindow(other);
    SetActiveWindow(frame->m_hWnd);
    pump();
    EXPECT_EQ(polls, 1);
    DestroyWindow(other);
    shell::ResetToolsMenu();
}

TEST_F(MainFrameTest, ClosingWhilePlayingOnlyBeeps) {
    ASSERT_NE(open(), nullptr);
    playing = true;
    const unsigned beeps = platform::ui::beepCount();
    ASSERT_FALSE(close());
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
    EXPECT_FALSE(storedBinary(nullptr, u"Main Window").has_value()) << "nothing saved";
    playing = false;
    EXPECT_TRUE(close());
    EXPECT_TRUE(storedBinary(nullptr, u"Main Window").has_value());
}

TEST_F(MainFrameTest, SpaceRunsPlayStopAndBeepsWithoutAProject) {
    ASSERT_NE(open(), nullptr);
    frame->ShowWindow(SW_SHOWNORMAL);
    SetActiveWindow(frame->m_hWnd);
    pump();
    QWidget* widget = platform::ui::qt::widgetOf(frame->m_hWnd);
    const unsigned beeps = platform::ui::beepCount();
    QTest::keyClick(widget, Qt::Key_Space);
    pump();
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1) << "play/stop is disabled without a project";
    EXPECT_FALSE(transport.playing);
}

TEST_F(MainFrameTest, AMinimisedWindowClosesWithoutSavingItsState) {
    ASSERT_NE(open(), nullptr);
    frame->ShowWindow(SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(frame->m_hWnd));
    EXPECT_TRUE(close());
    EXPECT_FALSE(storedBinary(nullptr, u"Main Window").has_value());
    EXPECT_FALSE(storedBinary(u"ToolBars0.95", u"BarState").has_value());
}

TEST_F(MainFrameTest, DeferredRecordsReachTheWorkingDocumentAndAreFreed) {
    vexil_test::FakeProjectDocument doc;
    working = &doc;
    ASSERT_NE(open(), nullptr);
    const int freed = CMainFrame::DeferredRecordsFreed();
    frame->PostDeferredRecord(0, 14, 960);
    pump();
    ASSERT_EQ(doc.notices.size(), 1u);
    EXPECT_EQ(doc.notices[0], (vexil_test::FakeProjectDocument::Notice{14, 960}));
    EXPECT_EQ(CMainFrame::DeferredRecordsFreed(), freed + 1);

    // Without a working document the record is still freed.
    working = nullptr;
    frame->PostDeferredRecord(0, 14, 1);
    pump();
    EXPECT_EQ(CMainFrame::DeferredRecordsFreed(), freed + 2);
}

TEST_F(MainFrameTest, DeferredRecordsPostedToAWindowThatGoesAreFreed) {
    ASSERT_NE(open(), nullptr);
    const int freed = CMainFrame::DeferredRecordsFreed();
    for (int i = 0; i < 3; ++i) frame->PostDeferredRecord(0, 6, i);
    // The window goes before the queue is drained: the records must not leak.
    frame->DestroyWindow();
    frame = nullptr;
    app.m_pMainWnd = nullptr;
    pump();
    EXPECT_EQ(CMainFrame::DeferredRecordsFreed(), freed + 3);
}

TEST_F(MainFrameTest, AMenuOrDialogLoopKeepsThePlayingDisplaysMovingUntilTheTransportStops) {
    vexil_test::FakeProjectDocument doc;
    working = &doc;
    int polls = 0;
    extraParts = [&](MainFrameParts& p) {
        p.playingNowTime = [] { return std::int64_t{1920}; };
        p.pollTransportState = [&] {
            if (++polls == 3) playing = false;  // the end of the project
        };
    };
    ASSERT_NE(open(), nullptr);
    playing = true;
    constexpr UINT kEnterIdle = 0x0121;
    frame->SendMessage(kEnterIdle, 1 /* neither a dialog nor a menu */);
    EXPECT_EQ(polls, 0);
    frame->SendMessage(kEnterIdle, 2 /* a menu */);
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(doc.notices, (std::vector<vexil_test::FakeProjectDocument::Notice>(3, {14, 1920})));
}

TEST_F(MainFrameTest, APostedFileOpensAsADocument) {
    ASSERT_NE(open(), nullptr);
    frame->PostOpenFile(u"songs/song.mid");
    pump();
    EXPECT_EQ(opened, std::vector<std::u16string>{u"songs/song.mid"});
}

}  // namespace

namespace {

using SilentStartupLog = shell_test::QuietStartupLog;

// The frame made over the application object follows the application's flags and services.
class ProgramFrameTest : public vexil_test::UiAppTest {
protected:
    void TearDown() override {
        if (frame && IsWindow(frameHwnd)) frame->DestroyWindow();
        app.m_pMainWnd = nullptr;
        shell::ResetHardwareHandOver();
        vexil_test::UiAppTest::TearDown();
    }
    vexil_test::ScopedRegistryFolder registry;
    SilentStartupLog log;
    CQuorvaneApp app{log, CQuorvaneAppParts{}};
    CMainFrame* frame = nullptr;
    HWND frameHwnd = nullptr;
};

TEST_F(ProgramFrameTest, TheApplicationsFlagsAndStatusLineReachTheFrame) {
    frame = CreateProgramMainFrame(app, nullptr);
    ASSERT_NE(frame, nullptr);
    frameHwnd = frame->m_hWnd;
    app.m_pMainWnd = frame;
    pump();

    app.SetStatusText(u"%d tracks", 12);
    EXPECT_EQ(frame->GetStatusBar().GetPaneText(0), CString(u"12 tracks"));

    app.m_bPlaying = 1;
    const unsigned beeps = platform::ui::beepCount();
    frame->SendMessage(WM_CLOSE);
    pump();
    EXPECT_TRUE(IsWindow(frameHwnd)) << "the application plays";
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
    app.m_bPlaying = 0;
}

}  // namespace

namespace {

TEST_F(MainFrameTest, TheFrameTakesFileDropsAndLeavesNoPromiseOnTheClipboard) {
    ASSERT_NE(open(), nullptr);
    EXPECT_TRUE(platform::ui::qt::widgetOf(frameHwnd)->acceptDrops()) << "the file drop target is registered";

    const UINT format = RegisterClipboardFormatW(u"Main Frame Test Promise");
    ASSERT_TRUE(OpenClipboard(frameHwnd));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(format, nullptr, 0));
    ASSERT_TRUE(CloseClipboard());
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(GetClipboardData(format, &bytes)) << "a request for one format is ignored";
    EXPECT_TRUE(IsClipboardFormatAvailable(format));
    frame->SendMessage(WM_RENDERALLFORMATS);
    EXPECT_FALSE(IsClipboardFormatAvailable(format)) << "leaving owning the clipboard empties it";
}

}  // namespace

// The main frame's own commands through its menu bar with real clicks: positioning by measures
// and its rule without a project, mute, solo and arm for all tracks, "CropMidi" with its check
// mark, the fade-shape codes, the virtual keyboard's message, the web commands (only web
// addresses and existing files reach the desktop's opener) and a burst of control-surface
// refresh messages handled in one pass.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "foundation/threads/seq_edit_guard.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/instrument_settings.h"
#include "midi/ui/assign_instruments_dlg.h"
#include "model/seq/seq.h"
#include "platform/midi/devices.h"
#include "model/seq/track.h"
#include "platform/system/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "tests/platform/com/temp_folder.h"
#include "tests/support/fake_instr_mgr_host_app.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_time_property_host.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/shell/transport_test_support.h"
#include "tests/ui/shell/ui_pump.h"
#include "tests/support/jack_peer.h"
#include "ui/shell/fade_settings.h"
#include "ui/shell/instr_mgr_host_app.h"
#include "ui/shell/main_frame.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/dialogs/quick_start_dlg.h"
#include "ui/framework/dialogs/single_prop_dlg.h"
#include "ui/shell/main_frame_commands.h"
#include "tests/support/setup_only_shell_dialogs.h"

namespace {

// The visible popup with this many items.
QMenu* mfcPopupWithItems(int count) {
    // Popups are top-level widgets, so an open one is found without a parent to ask. The item
    // count is its only mark: with two popups of the same length open, the first in Qt's list
    // would be returned. Null means that none is up.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* m = qobject_cast<QMenu*>(w);
        if (m && m->isVisible() && m->actions().size() == count) return m;
    }
    return nullptr;
}

// Notes how deep in transport pauses each document hint was sent.
class MfcPauseWatchingShell final : public vexil_test::FakeTransportShell {
public:
    // The depth is noted before the base class gets the hint, in the same call, so pauseDepths
    // runs parallel to the hints the fake records. A test that compares the two has to clear both
    // first.
    void NotifyDocument(CSeq* seq, std::int32_t hint, std::int64_t arg) override {
        pauseDepths.push_back(GetTransportPauseDepth());
        FakeTransportShell::NotifyDocument(seq, hint, arg);
    }
    std::vector<std::int32_t> pauseDepths;
};

// Builds a real main frame over a three-track sequence and fakes for the shell, the document and
// the time host. Tests set flags such as shell_.playing, run a command through Choose or a message
// sent to the frame, then read the sequence, the fake shell's records or the registry. The fixture
// owns the sequence; the fakes are just handed its pointer, which gives TearDown its order.
class MainFrameCommandsTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        seq_ = CSeq::CreateDefault();
        ASSERT_NE(seq_, nullptr);
        // Three tracks is the number that the mute, solo and arm tests expect in their counters.
        for (std::int32_t id = 1; id <= 3; ++id) ASSERT_NE(CTrack::CreateTrack(seq_, id, 0, 1), nullptr);
        ASSERT_EQ(seq_->ConnectHost(), S_OK);
        document_ = std::make_unique<vexil_test::FakeProjectDocument>(seq_);
        shell_.active = seq_;
        shell_.document = document_.get();
        timeHost_.host = seq_;
        shell_.timeHost = &timeHost_;
        MainFrameParts parts;
        // The lambda reads the flag on each call instead of copying it, so a test can start or
        // stop the transport after the frame exists and the next menu update sees it.
        parts.isTransportRunning = [this] { return shell_.playing != 0; };
        parts.transportShell = &shell_;
        frame_ = new CMainFrame(parts);
        // The menu a project's window brings.
        ASSERT_TRUE(frame_->LoadFrame(158, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
        // Kept apart from the frame object so that TearDown can ask whether the window still lives
        // without reading through frame_.
        frameHwnd_ = frame_->m_hWnd;
        app_.m_pMainWnd = frame_;
        frame_->ShowWindow(SW_SHOWNORMAL);
        SetActiveWindow(frameHwnd_);
        shell_test::pump();
        // With this opener in place a web command starts no program: the argument list it would
        // run is recorded and true is answered, as for a successful start. The lambda holds this,
        // so TearDown has to take it out again.
        shell::SetDesktopOpener([this](const std::vector<std::string>& argv) {
            opened_.push_back(argv);
            return true;
        });
    }
    void TearDown() override {
        // These settings belong to free functions, not to the frame, and would outlast the test.
        // The functions installed capture the fixture or locals of a test body, so a call after
        // the test would reach dead objects.
        shell::SetDesktopOpener({});
        shell::SetFrameMessageHandler(shell::kMsgSurfaceRefresh, {});
        shell::SetSurfaceRefreshDone({});
        // The order matters: the frame goes first because it was given pointers to shell_ and,
        // through it, to the document and the sequence. The document wraps the sequence and so
        // goes before it, and the sequence is destroyed last.
        if (frame_ && IsWindow(frameHwnd_)) frame_->DestroyWindow();
        app_.m_pMainWnd = nullptr;
        document_.reset();
        if (seq_) EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
        vexil_test::UiAppTest::TearDown();
    }

    // Opens the menu bar's popup by a click and clicks the command's item (the items are drawn
    // by the menu manager, each a widget of its own). Answers whether the item was enabled when
    // the popup opened; a disabled one is left with Escape.
    bool Choose(int popup, UINT command, std::vector<vexil_test::ModalStep> then = {}) {
        CMenuBarWnd* bar = frame_->GetMenuBar();
        EXPECT_NE(bar, nullptr);
        if (!bar) return false;
        HMENU sub = GetSubMenu(frame_->GetMenu(), popup);
        // The count serves twice: it bounds the search for the command and later tells the popup's
        // widget from other menus. Separators count in both the menu handle and the widget's
        // actions.
        const int count = GetMenuItemCount(sub);
        int position = -1;
        // Looks at the popup's direct items, not into submenus. The position found is also used as
        // the index into the widget's actions, so both lists must be in the same order. Should a
        // command stand twice in the popup, the later place wins.
        for (int i = 0; i < count; ++i)
            if (GetMenuItemID(sub, i) == command) position = i;
        EXPECT_GE(position, 0) << command;
        if (position < 0) return false;
        const RECT r = bar->GetItemRect(popup);
        bool enabled = false;
        // The click further down opens a popup that runs modally, so what is to happen inside it
        // is queued beforehand as steps. This first step writes enabled and reads position and
        // count through references to this call's locals, so it has to run before Choose returns.
        std::vector<vexil_test::ModalStep> steps{[&] {
            QMenu* m = mfcPopupWithItems(count);
            if (!m) return false;
            // The state is read here and not before the click, because the update rules set it as
            // the popup opens. Either the grayed or the disabled flag counts as disabled.
            const UINT state = GetMenuState(frame_->GetMenu(), command, MF_BYCOMMAND);
            enabled = (state & (MF_GRAYED | MF_DISABLED)) == 0;
            checkedAtOpen_ = (state & MF_CHECKED) != 0;
            // Clicking a disabled item would choose nothing and leave the popup up, so Escape ends
            // it. The step has then done its work and answers true, while Choose answers false.
            if (!enabled) {
                QTest::keyClick(m, Qt::Key_Escape);
                return true;
            }
            // The item's own widget is found under the centre of its action's rectangle. The click
            // is given in that widget's coordinates, not the menu's.
            QWidget* item = m->childAt(m->actionGeometry(m->actions()[position]).center());
            if (!item) return false;
            QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
            return true;
        }};
        // The caller's steps come after the menu's, so they meet the dialog that the chosen
        // command opens.
        for (auto& step : then) steps.push_back(std::move(step));
        vexil_test::whenModal(std::move(steps));
        QTest::mouseClick(platform::ui::qt::widgetOf(bar->m_hWnd), Qt::LeftButton, {},
                          QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        shell_test::pump();
        shell_test::pump();
        return enabled;
    }
    // Zero-based places of popups in the menu bar loaded with the frame, as GetSubMenu takes them.
    // They have to follow the menu if a popup is inserted before them; PopupHolding searches by
    // command instead.
    static constexpr int kTransportMenu = 3, kOptionsMenu = 4;
    // The menu bar's popup that holds the command, -1 when none does.
    int PopupHolding(UINT command) {
        // Goes through the bar from the left and answers the first popup with the command among
        // its direct items. A bar entry without a popup gives a null handle, which the inner
        // loop's condition passes over.
        HMENU bar = frame_->GetMenu();
        for (int i = 0; i < GetMenuItemCount(bar); ++i) {
            HMENU sub = GetSubMenu(bar, i);
            for (int j = 0; sub && j < GetMenuItemCount(sub); ++j)
                if (GetMenuItemID(sub, j) == command) return i;
        }
        return -1;
    }

    // The third part of the time is fixed at 0, so the result lies exactly on a beat. Tick(5, 1),
    // for example, is the time written 5:01:000.
    std::int32_t Tick(std::int32_t measure, std::int32_t beat) {
        std::int32_t t = 0;
        seq_->MbtToTicks(&t, measure, beat, 0);
        return t;
    }
    // The tracks come in the order of the sequence's id list. An id whose lookup fails is left out
    // without a message, so a test that indexes the result checks its size first.
    std::vector<CTrack*> Tracks() {
        std::vector<CTrack*> out;
        for (std::int32_t id : seq_->GetAllTrackIds()) {
            CTrack* t = nullptr;
            if (SUCCEEDED(seq_->GetTrackById(id, &t)) && t) out.push_back(t);
        }
        return out;
    }

    // Members are constructed in this order and destroyed in reverse: the registry folder is there
    // before the application object and goes after it, and the journal exists before the factory
    // that takes its address.
    vexil_test::ScopedRegistryFolder registry_;
    vexil_test::Journal journal_;
    vexil_test::FakeAudioDocumentFactory factory_{&journal_};
    CBaseApp app_{u"Vexil", u"4.0"};
    CSeq* seq_ = nullptr;
    std::unique_ptr<vexil_test::FakeProjectDocument> document_;
    vexil_test::FakeTimeHostProvider timeHost_;
    MfcPauseWatchingShell shell_;
    // Made with new but ended through DestroyWindow on the frame, not with delete.
    CMainFrame* frame_ = nullptr;
    HWND frameHwnd_ = nullptr;
    std::vector<std::vector<std::string>> opened_;
    // The item's check mark as the update rule left it when the popup opened.
    bool checkedAtOpen_ = false;
};

TEST_F(MainFrameCommandsTest, PreviousMeasureGoesBackAMeasureOnlyFromAMeasureStart) {
    struct Case {
        std::int32_t fromMeasure, fromBeat, toMeasure;
    };
    // Three starting points cover the rule: from 3:1, a measure's start, the command goes to 2:1;
    // from 3:2 it goes just to the start of the same measure, 3:1; from 1:1 there is no earlier
    // measure and the time stays.
    for (const Case c : {Case{3, 1, 2}, Case{3, 2, 3}, Case{1, 1, 1}}) {
        ASSERT_EQ(seq_->SetNowWholeTicks(Tick(c.fromMeasure, c.fromBeat)), S_OK);
        // The checks below ask for exactly one hint and one time, so what setting the now time or
        // the previous case left must go first.
        shell_.hints.clear();
        shell_.auxTimes.clear();
        ASSERT_TRUE(Choose(kTransportMenu, shell::kCmdPreviousMeasure)) << c.fromMeasure << ":" << c.fromBeat;
        EXPECT_EQ(seq_->GetNowWholeTicks(), Tick(c.toMeasure, 1)) << c.fromMeasure << ":" << c.fromBeat;
        // The expected value is the tick shifted left by 16 bits. It is widened to 64 bits before
        // the shift, since from tick 32768 on the shifted value no longer fits in a signed 32-bit
        // number.
        EXPECT_EQ(shell_.auxTimes, std::vector<std::int64_t>{static_cast<std::int64_t>(Tick(c.toMeasure, 1)) << 16});
        EXPECT_EQ(shell_.hints.size(), 1u);
        // A failed EXPECT does not end the test, so an empty list must be kept from being indexed.
        if (!shell_.hints.empty()) EXPECT_EQ(shell_.hints[0].first, 14);
    }
    // Next measure from the middle of measure 3.
    ASSERT_EQ(seq_->SetNowWholeTicks(Tick(3, 2)), S_OK);
    // From 3:2 the next measure's start is 4:1, not 4:2: the beat is not carried over.
    ASSERT_TRUE(Choose(kTransportMenu, shell::kCmdNextMeasure));
    EXPECT_EQ(seq_->GetNowWholeTicks(), Tick(4, 1));
}

TEST_F(MainFrameCommandsTest, GoToStartAndEndSetTheNowAndReturnToTimesTogether) {
    // Starts away from 0, so that arriving at 0 shows that the command moved the time.
    ASSERT_EQ(seq_->SetNowWholeTicks(Tick(3, 2)), S_OK);
    ASSERT_TRUE(Choose(kTransportMenu, shell::kCmdGoToStart));
    EXPECT_EQ(seq_->GetNowWholeTicks(), 0);
    ASSERT_FALSE(shell_.auxTimes.empty());
    EXPECT_EQ(shell_.auxTimes.back(), 0);
    // The project holds nothing, so it ends at 0: the now time comes back from measure 2.
    ASSERT_EQ(seq_->SetNowWholeTicks(Tick(2, 1)), S_OK);
    // If the project's end were at 2:1 as well, a command that does nothing would pass the check
    // below.
    ASSERT_NE(seq_->GetEndTicks(0), Tick(2, 1));
    ASSERT_TRUE(Choose(kTransportMenu, shell::kCmdGoToEnd));
    EXPECT_EQ(seq_->GetNowWholeTicks(), seq_->GetEndTicks(0));
    EXPECT_EQ(shell_.auxTimes.back(), static_cast<std::int64_t>(seq_->GetEndTicks(0)) << 16);
}

TEST_F(MainFrameCommandsTest, GoToTimeMovesTheNowAndReturnToTimesToTheTypedTimeWhileStopped) {
    ASSERT_EQ(seq_->SetNowWholeTicks(Tick(2, 1)), S_OK);
    HWND dlg = nullptr;
    std::u16string shown;
    // The command does not return until its dialog closes, so the typing is handed to Choose as a
    // step that runs while the dialog is open.
    ASSERT_TRUE(Choose(kTransportMenu, shell::kCmdGoToTime,
                       {[&] {
                            EnumThreadWindows(
                                GetCurrentThreadId(),
                                [](HWND h, LPARAM out) {
                                    // The test gets no handle from the command, so the dialog is
                                    // recognized among the thread's windows as the visible one
                                    // with this control. FALSE ends the enumeration at the first
                                    // match.
                                    if (GetDlgItem(h, CSinglePropDlg::kValue) && IsWindowVisible(h)) {
                                        *reinterpret_cast<HWND*>(out) = h;
                                        return FALSE;
                                    }
                                    return TRUE;
                                },
                                reinterpret_cast<LPARAM>(&dlg));
                            if (!dlg) return false;
                            const HWND edit = GetDlgItem(dlg, CSinglePropDlg::kValue);
                            // Read before typing replaces it; the check after the dialog wants the
                            // text it opened with.
                            shown = platform::ui::windowText(edit);
                            SetFocus(edit);
                            // Selecting from 0 to -1 marks the whole text, so the keys typed next
                            // replace the old time instead of being added to it.
                            SendMessageW(edit, EM_SETSEL, 0, -1);
                            QTest::keyClicks(platform::ui::qt::widgetOf(edit), QStringLiteral("5:01:000"));
                            // Posted, not sent, so that the step returns first and the dialog
                            // handles OK from its own message loop.
                            PostMessageW(dlg, WM_COMMAND, IDOK, 0);
                            return true;
                        }}));
    // The now time was set to measure 2, so the text has to begin with that digit. The rest of the
    // format is left open.
    EXPECT_EQ(shown.substr(0, 1), u"2") << "the dialog opens on the now time";
    EXPECT_EQ(seq_->GetNowWholeTicks(), Tick(5, 1));
    EXPECT_EQ(shell_.auxTimes.back(), static_cast<std::int64_t>(Tick(5, 1)) << 16);
    // While playing it is disabled.
    shell_.playing = TRUE;
    // The frame asks its transport callback again when the menu opens, so changing the flag is
    // enough to disable the item.
    EXPECT_FALSE(Choose(kTransportMenu, shell::kCmdGoToTime));
}

TEST_F(MainFrameCommandsTest, SetupDialogsAreDisabledUntilTheirOwnerOffersThem) {
    // An owner that offers a single dialog, notes each run and answers what the test sets. It
    // shows that a menu item depends on what the owner offers and not just on there being an
    // owner.
    struct OneDialog final : vexil_test::SetupOnlyShellDialogs {
        BOOL HasDialog(Dialog which) override { return which == Dialog::kAudioOptions; }
        std::intptr_t RunDialog(Dialog which, CWnd*) override {
            ran.push_back(which);
            return answer;
        }
        std::intptr_t RunDropoutReport(BOOL*, CWnd*) override { return IDCANCEL; }
        std::vector<Dialog> ran;
        std::intptr_t answer = 0;
    } dialogs;
    // No owner is set yet, so even the dialog that is offered later is disabled here.
    EXPECT_FALSE(Choose(kOptionsMenu, shell::kCmdAudioOptions));
    shell::SetShellDialogs(&dialogs);
    EXPECT_FALSE(Choose(kOptionsMenu, shell::kCmdMidiDevices)) << "not offered";
    EXPECT_TRUE(Choose(kOptionsMenu, shell::kCmdAudioOptions));
    EXPECT_EQ(dialogs.ran, std::vector<IShellDialogs::Dialog>{IShellDialogs::Dialog::kAudioOptions});
    // The run answered 0, and after that the open projects are told once, with hint 27 and value
    // -1. The list is compared whole, so a second hint would fail as well.
    EXPECT_EQ(shell_.allDocHints, (std::vector<std::pair<std::int32_t, std::int64_t>>{{27, -1}}));
    // A sheet left with Cancel (1) tells no project.
    dialogs.answer = 1;
    EXPECT_TRUE(Choose(kOptionsMenu, shell::kCmdAudioOptions));
    EXPECT_EQ(dialogs.ran.size(), 2u);
    // The dialog ran a second time but the number of hints stays at one.
    EXPECT_EQ(shell_.allDocHints.size(), 1u);
    // Not while the transport runs.
    shell_.playing = TRUE;
    EXPECT_FALSE(Choose(kOptionsMenu, shell::kCmdAudioOptions));
    // The owner is a local of this test, so the program must let go of the pointer before it
    // leaves scope.
    shell::SetShellDialogs(nullptr);
}

TEST_F(MainFrameCommandsTest, OptionsInstrumentsRunsTheAssignmentDialogWhileStopped) {
    // The name lists are set up by hand and shut down at the end; the instrument added below is
    // handed to them and not deleted here.
    InitNameLists();
    vexil_test::FakeInstrMgrHostApp host;
    host.ports = {u"Loopback"};
    SetInstrumentPortProvider(&host);
    auto* piano = new CInstrument(u"Piano");
    AddInstrument(piano);
    HWND dialog = nullptr;
    int rows = 0;
    EXPECT_TRUE(Choose(kOptionsMenu, shell::kCmdInstruments,
                       {[&] {
                            EnumThreadWindows(
                                GetCurrentThreadId(),
                                [](HWND h, LPARAM out) {
                                    if (!GetDlgItem(h, CAssignInstrumentsDlg::kPortList) || !IsWindowVisible(h)) return TRUE;
                                    *reinterpret_cast<HWND*>(out) = h;
                                    return FALSE;
                                },
                                reinterpret_cast<LPARAM>(&dialog));
                            if (!dialog) return false;
                            const HWND list = GetDlgItem(dialog, CAssignInstrumentsDlg::kInstrumentList);
                            // The list has a row for each channel of each port, so the one port
                            // named above should give 16.
                            rows = static_cast<int>(SendMessageW(GetDlgItem(dialog, CAssignInstrumentsDlg::kPortList), LB_GETCOUNT, 0, 0));
                            // Choosing the instrument assigns it to the chosen port and channel.
                            SendMessageW(list, LB_SETCURSEL, 1, 0);
                            // A list box does not notify its parent when LB_SETCURSEL changes the
                            // selection, so the dialog would not learn of the choice. The test
                            // sends the notification a user's click would have caused.
                            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(CAssignInstrumentsDlg::kInstrumentList, LBN_SELCHANGE),
                                         reinterpret_cast<LPARAM>(list));
                            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                            return true;
                        }}));
    EXPECT_EQ(rows, 16);
    // The steps leave the port list alone, so the assignment lands on the row selected when the
    // dialog opened: the first port's first channel.
    EXPECT_EQ(GetPortInstrument(0, 0), piano);
    EXPECT_EQ(host.changes, 1);
    shell_.playing = TRUE;
    EXPECT_FALSE(Choose(kOptionsMenu, shell::kCmdInstruments)) << "not while the transport runs";
    SetInstrumentPortProvider(nullptr);
    ShutdownNameLists();
}

// The same command over the program's own ports: the application's host names the platform's
// MIDI outputs (the loopback port and the JACK ports of the test run's server), and rows
// clicked on two of those ports take the instrument chosen.
TEST_F(MainFrameCommandsTest, OptionsInstrumentsListsTheLoopbackAndJackPortsAndAssignsRowsClickedOnThem) {
    // Held by pointer so that the peer can be dropped before the test ends and the device list
    // read again without its ports.
    auto jack = std::make_unique<vexil_test::JackMidiPeer>();
    vexil_test::JackMidiPeer& peer = *jack;
    if (!peer.Running()) GTEST_SKIP() << "no JACK server answers (tools/jack_service.sh starts one)";
    // The peer's ports appeared only with the object above, so the list is read again before the
    // host is asked for names.
    platform::midi::RefreshDevices();
    InitNameLists();
    shell::CInstrMgrHostApp host;
    SetInstrumentPortProvider(&host);
    auto* piano = new CInstrument(u"Piano");
    AddInstrument(piano);
    std::vector<std::u16string> names;
    for (int i = 0; i < host.GetPortCount(); ++i) names.push_back(host.GetPortName(i));
    // The index in names is also the host's port number, from which the row numbers below are
    // worked out. A missing port gives -1, which would make those rows negative; the assertions
    // after the lookups stop the test first.
    auto indexOf = [&](const std::u16string& name) {
        const auto at = std::find(names.begin(), names.end(), name);
        return at == names.end() ? -1 : static_cast<int>(at - names.begin());
    };
    const int in = indexOf(peer.PortName("in")), sink = indexOf(peer.PortName("sink"));
    ASSERT_GE(in, 0);
    ASSERT_GE(sink, 0);
    const bool loopback = std::any_of(names.begin(), names.end(),
                                      [](const std::u16string& n) { return n.find(u"Loopback") != std::u16string::npos; });
    HWND dialog = nullptr;
    int rows = 0;
    std::u16string inRow, sinkRow;
    auto rowText = [](HWND list, int row) {
        // The length reported leaves out the terminating zero that LB_GETTEXT writes, so the
        // buffer has one character more, cut off again before the text is returned.
        std::u16string text(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0)) + 1, u'\0');
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
        text.resize(text.size() - 1);
        return text;
    };
    // A real click on a row, scrolled into view first as a user would.
    auto clickRow = [](HWND list, int row, Qt::KeyboardModifiers mods) {
        // Scrolling comes before the rectangle is asked for, because the rectangle is in the list
        // window's coordinates and moves with the scroll position.
        SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(row), 0);
        RECT r{};
        SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        QTest::mouseClick(platform::ui::qt::widgetOf(list), Qt::LeftButton, mods, QPoint(r.left + 10, (r.top + r.bottom) / 2));
    };
    // Reads dialog by reference at the time of the call. The first step fills it, and the later
    // steps use the same handle.
    auto list = [&](int id) { return GetDlgItem(dialog, id); };
    EXPECT_TRUE(Choose(kOptionsMenu, shell::kCmdInstruments,
                       {[&] {
                            EnumThreadWindows(
                                GetCurrentThreadId(),
                                [](HWND h, LPARAM out) {
                                    if (!GetDlgItem(h, CAssignInstrumentsDlg::kPortList) || !IsWindowVisible(h)) return TRUE;
                                    *reinterpret_cast<HWND*>(out) = h;
                                    return FALSE;
                                },
                                reinterpret_cast<LPARAM>(&dialog));
                            if (!dialog) return false;
                            const HWND ports = list(CAssignInstrumentsDlg::kPortList);
                            rows = static_cast<int>(SendMessageW(ports, LB_GETCOUNT, 0, 0));
                            // A port's rows are consecutive: port p has rows 16p to 16p + 15. With
                            // in at 2 the first channel is row 32; with sink at 3 the sixteenth is
                            // row 63.
                            inRow = rowText(ports, in * 16);
                            sinkRow = rowText(ports, sink * 16 + 15);
                            clickRow(ports, in * 16, Qt::NoModifier);
                            return true;
                        },
                        [&] {
                            // The Ctrl key adds this row to the one clicked before. A plain click
                            // would replace that selection, and the instrument would then reach
                            // one port only.
                            clickRow(list(CAssignInstrumentsDlg::kPortList), sink * 16 + 15, Qt::ControlModifier);
                            return true;
                        },
                        [&] {
                            // One click assigns the instrument to both selected rows.
                            clickRow(list(CAssignInstrumentsDlg::kInstrumentList), 1, Qt::NoModifier);  // after "<default>"
                            return true;
                        },
                        [&] {
                            const HWND ok = GetDlgItem(dialog, IDOK);
                            QTest::mouseClick(platform::ui::qt::widgetOf(ok), Qt::LeftButton);
                            return true;
                        }}));
    EXPECT_TRUE(loopback) << "the loopback port is among the ports";
    EXPECT_EQ(rows, 16 * static_cast<int>(names.size()));
    // Ports and channels are numbered from 0 in the program but from 1 in the row text: with in at
    // 2 the row begins "3: " and ends " / 1".
    EXPECT_EQ(inRow, platform::text::fromUtf8(std::to_string(in + 1) + ": ") + names[static_cast<std::size_t>(in)] + u" / 1");
    EXPECT_EQ(sinkRow,
              platform::text::fromUtf8(std::to_string(sink + 1) + ": ") + names[static_cast<std::size_t>(sink)] + u" / 16");
    EXPECT_EQ(GetPortInstrument(static_cast<std::uint32_t>(in), 0), piano);
    EXPECT_EQ(GetPortInstrument(static_cast<std::uint32_t>(sink), 15), piano);
    // The row right below the first clicked one shows that the assignment went to the two selected
    // rows and not to the whole port.
    EXPECT_EQ(GetPortInstrument(static_cast<std::uint32_t>(in), 1), GetDefaultInstrument()) << "an unclicked row keeps its own";
    SetInstrumentPortProvider(nullptr);
    ShutdownNameLists();
    // The peer has to be gone before the devices are read again, or its ports would stay listed
    // for later tests.
    jack.reset();
    platform::midi::RefreshDevices();
}

TEST_F(MainFrameCommandsTest, WithoutAProjectOrWhileRecordingThePositioningAndTrackCommandsAreDisabled) {
    // Measure 3 has measures on both sides, so a command that ran in spite of its disabled item
    // would change this time.
    ASSERT_EQ(seq_->SetNowWholeTicks(Tick(3, 1)), S_OK);
    shell_.active = nullptr;
    EXPECT_FALSE(Choose(kTransportMenu, shell::kCmdPreviousMeasure));
    EXPECT_FALSE(Choose(kTransportMenu, shell::kCmdGoToEnd));
    EXPECT_FALSE(Choose(kTransportMenu, shell::kCmdMuteAll));
    EXPECT_EQ(seq_->GetNowWholeTicks(), Tick(3, 1));
    shell_.active = seq_;
    // The project is active again, so recording alone must be what disables the command.
    shell_.recording = TRUE;
    EXPECT_FALSE(Choose(kTransportMenu, shell::kCmdNextMeasure));
    EXPECT_EQ(seq_->GetNowWholeTicks(), Tick(3, 1));
}

TEST_F(MainFrameCommandsTest, MuteAllUnmutesEveryTrackWhenSomeAreMutedAndMutesAllWhenNone) {
    std::vector<CTrack*> tracks = Tracks();
    ASSERT_EQ(tracks.size(), 3u);
    tracks[1]->SetMute(TRUE);
    // Makes sure of the mixed state, one of three muted, which tells "unmute all" from a plain
    // flip of each track: flipping would leave two muted.
    ASSERT_EQ(seq_->GetCounter(CSeq::kMutedCounter), 1);
    ASSERT_TRUE(Choose(kTransportMenu, shell::kCmdMuteAll));
    EXPECT_TRUE(checkedAtOpen_) << "checked while a track is muted";
    EXPECT_EQ(seq_->GetCounter(CSeq::kMutedCounter), 0);
    // With none muted the same command goes the other way, from 0 to 3. The check mark is noted as
    // the popup opens, so it shows the state before the command.
    ASSERT_TRUE(Choose(kTransportMenu, shell::kCmdMuteAll));
    EXPECT_FALSE(checkedAtOpen_);
    EXPECT_EQ(seq_->GetCounter(CSeq::kMutedCounter), 3);
    EXPECT_EQ(shell_.hints.back().first, 6);

    // Solo the same way.
    ASSERT_TRUE(Choose(kTransportMenu, shell::kCmdSoloAll));
    // No track is soloed at the start, so the first choice goes straight to all three.
    EXPECT_EQ(seq_->GetCounter(CSeq::kSoloCounter), 3);
}

TEST_F(MainFrameCommandsTest, ArmAllIsDisabledWhilePlayingAndArmsEveryTrackWhenStopped) {
    shell_.playing = TRUE;
    EXPECT_FALSE(Choose(kTransportMenu, shell::kCmdArmAll));
    EXPECT_EQ(seq_->GetCounter(CSeq::kArmedCounter), 0);
    shell_.playing = FALSE;
    // Both lists are emptied together, so that they hold just what the arm command sends.
    shell_.hints.clear();
    shell_.pauseDepths.clear();
    ASSERT_TRUE(Choose(kTransportMenu, shell::kCmdArmAll));
    EXPECT_EQ(seq_->GetCounter(CSeq::kArmedCounter), 3);
    // The command sends two hints, 6 and then 8, in that order. The size is asserted since both
    // are indexed next.
    ASSERT_EQ(shell_.hints.size(), 2u);
    EXPECT_EQ(shell_.hints[0].first, 6);
    EXPECT_EQ(shell_.hints[1].first, 8);
    // The whole switch runs inside a transport pause, which ends with it.
    EXPECT_EQ(shell_.pauseDepths, (std::vector<std::int32_t>{1, 1}));
    EXPECT_EQ(GetTransportPauseDepth(), 0);
    // With all three armed, a second choice disarms them.
    ASSERT_TRUE(Choose(kTransportMenu, shell::kCmdArmAll));
    EXPECT_EQ(seq_->GetCounter(CSeq::kArmedCounter), 0);
}

TEST_F(MainFrameCommandsTest, CropMidiTogglesTheStoredOptionAndItsCheckMark) {
    auto stored = [] {
        CAppRegKey key(nullptr, 0, kRegRootCurrentUser, FALSE);
        // The default of 7 is neither of the option's values, so a missing entry cannot pass for a
        // stored 0 or 1.
        return key.GetDWord(u"CropMidi", 7);
    };
    // The mark seen at opening is the old state and the stored value the new one: first unmarked
    // and then 1, the second time marked and then 0.
    ASSERT_TRUE(Choose(kOptionsMenu, shell::kCmdCropMidi));
    EXPECT_FALSE(checkedAtOpen_);
    EXPECT_EQ(stored(), 1u);
    ASSERT_TRUE(Choose(kOptionsMenu, shell::kCmdCropMidi));
    EXPECT_TRUE(checkedAtOpen_);
    EXPECT_EQ(stored(), 0u);
}

TEST_F(MainFrameCommandsTest, FadeShapeCommandsStoreTheirCodes) {
    // A command stores one code or two; a null second name means that b is not looked at.
    struct Case {
        UINT id;
        const char16_t* first;
        std::int32_t a;
        const char16_t* second;
        std::int32_t b;
    };
    const Case cases[] = {
        {33718, shell::kFadeCurveA, 1, nullptr, 0},   {33722, shell::kFadeCurveA, -2, nullptr, 0},
        {33719, shell::kFadeCurveB, -2, nullptr, 0},  {33721, shell::kFadeCurveB, 2, nullptr, 0},
        {33729, shell::kCrossfadeCurveFirst, -2, shell::kCrossfadeCurveSecond, 1},
        {33730, shell::kCrossfadeCurveFirst, 1, shell::kCrossfadeCurveSecond, -2},
        {33726, shell::kCrossfadeCurveFirst, 2, shell::kCrossfadeCurveSecond, -2},
    };
    // The program-wide kinds the open track views' tools read change with the stored codes.
    const TrackViewFadeSettings saved = GetTrackViewFadeSettings();
    // Finds the field in the shared settings that belongs to a registry name. The names are
    // compared by their text, since equal strings need not have the same address. A name that
    // matches none of the first three is taken as the second crossfade curve.
    auto kept = [](const char16_t* name) {
        const TrackViewFadeSettings& f = GetTrackViewFadeSettings();
        const std::u16string_view n(name);
        return n == shell::kFadeCurveA ? f.fadeIn
               : n == shell::kFadeCurveB ? f.fadeOut
               : n == shell::kCrossfadeCurveFirst ? f.crossfadeIn
                                                  : f.crossfadeOut;
    };
    for (const Case& c : cases) {
        // Sent straight to the frame, without the menu, so this checks the handlers and not the
        // items.
        frame_->SendMessage(WM_COMMAND, c.id, 0);
        CAppRegKey key(nullptr, 0, kRegRootCurrentUser, FALSE);
        // The registry holds unsigned values, so -2 is stored as 0xFFFFFFFE and the cast brings it
        // back to -2. The default 99 is no code in the table, so a missing entry fails the check.
        EXPECT_EQ(static_cast<std::int32_t>(key.GetDWord(c.first, 99)), c.a) << c.id;
        EXPECT_EQ(kept(c.first), c.a) << c.id;
        if (c.second) {
            EXPECT_EQ(static_cast<std::int32_t>(key.GetDWord(c.second, 99)), c.b) << c.id;
            EXPECT_EQ(kept(c.second), c.b) << c.id;
        }
    }
    GetTrackViewFadeSettings() = saved;
}

TEST_F(MainFrameCommandsTest, OnlyWebAddressesAndExistingFilesReachTheDesktopOpener) {
    vexil_test::TempFolder folder;
    const std::string document = (folder.path() / "notes.txt").string();
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before a command asks about it.
    std::ofstream(document) << "notes";
    struct Case {
        std::u16string stored;
        bool opened;
    };
    const std::u16string documentText(document.begin(), document.end());
    // The accepted rows are two web addresses, one with its scheme in capitals, and a text file
    // that exists. The others are programs, other schemes and an empty text; for those the opener
    // must not be called at all.
    const Case cases[] = {
        {u"https://vexil.example.org/a", true},
        {u"HTTP://vexil.example.org/b", true},
        {documentText, true},
        {u"/bin/sh", false},  // a program, though it exists
        {u"calc.exe", false},
        {u"file:///etc/passwd", false},
        {u"javascript:alert(1)", false},
        {u"", false},
    };
    for (const Case& c : cases) {
        {
            // The inner block closes the key before the command is sent, so the frame reads the
            // address from a finished write.
            CAppRegKey key(nullptr, 1, kRegRootCurrentUser, FALSE);
            key.SetString(u"Quorvane URL", c.stored.c_str());
        }
        opened_.clear();
        frame_->SendMessage(WM_COMMAND, shell::kCmdHomePage, 0);
        const std::string narrowText(c.stored.begin(), c.stored.end());
        if (c.opened) {
            ASSERT_EQ(opened_.size(), 1u) << narrowText;
            // The address arrives as an argument of its own and unchanged, with the capitals of
            // "HTTP" kept.
            EXPECT_EQ(opened_[0], (std::vector<std::string>{"xdg-open", narrowText}));
        } else {
            EXPECT_TRUE(opened_.empty()) << narrowText;
        }
    }
}

TEST_F(MainFrameCommandsTest, ABurstOfSurfaceMessagesIsDrainedInOrderAndUnclaimedMessagesDoNothing) {
    std::vector<std::pair<UINT, LPARAM>> handled;
    // One handler function serves both messages; m is captured by value, so each copy notes the
    // message it was set for. The shared list shows the order across both kinds.
    for (UINT m : {shell::kMsgSurfaceA, shell::kMsgSurfaceB})
        shell::SetFrameMessageHandler(m, [&handled, m](WPARAM, LPARAM l) { handled.emplace_back(m, l); });
    // Nobody claims the track views' message: it is taken and dropped.
    ASSERT_TRUE(PostMessageW(frameHwnd_, shell::kMsgTrackViews, 0, 9));
    ASSERT_TRUE(PostMessageW(frameHwnd_, shell::kMsgSurfaceA, 0, 1));
    ASSERT_TRUE(PostMessageW(frameHwnd_, shell::kMsgSurfaceB, 0, 2));
    ASSERT_TRUE(PostMessageW(frameHwnd_, shell::kMsgSurfaceA, 0, 3));
    MSG first{};
    // Takes just the first message from the queue, past the track views' message posted before it.
    // Dispatching it must also handle the other two that wait.
    ASSERT_TRUE(PeekMessageW(&first, frameHwnd_, shell::kMsgSurfaceA, shell::kMsgSurfaceA, PM_REMOVE));
    DispatchMessageW(&first);
    const std::vector<std::pair<UINT, LPARAM>> expected{
        {shell::kMsgSurfaceA, 1}, {shell::kMsgSurfaceB, 2}, {shell::kMsgSurfaceA, 3}};
    // The order is that of posting, 1, 2, 3, with the B message between the two A messages.
    // Handling one kind first and then the other would give 1, 3, 2.
    EXPECT_EQ(handled, expected);
    // The pump delivers what is still queued, the unclaimed message among it. The list must not
    // grow, so nothing drained before comes a second time.
    shell_test::pump();
    EXPECT_EQ(handled, expected);
    // The handlers refer to a local list, and TearDown clears another message's handler but not
    // these two.
    for (UINT m : {shell::kMsgSurfaceA, shell::kMsgSurfaceB}) shell::SetFrameMessageHandler(m, {});
}

TEST_F(MainFrameCommandsTest, TheVirtualKeyboardCommandSaysItIsNotThere) {
    frame_->SendMessage(WM_COMMAND, shell::kCmdVirtualKeyboard, 0);
    // The command hands the shell a message by its number, which the fake records, so no message
    // box waits for an answer.
    EXPECT_EQ(shell_.messages, std::vector<UINT>{17109});
}

TEST_F(MainFrameCommandsTest, FiftyQueuedSurfaceRefreshesAreHandledInOnePass) {
    std::vector<LPARAM> handled;
    int passes = 0;
    shell::SetFrameMessageHandler(shell::kMsgSurfaceRefresh, [&](WPARAM, LPARAM l) { handled.push_back(l); });
    shell::SetSurfaceRefreshDone([&] { ++passes; });
    // The numbers 0 to 49 travel in the message's parameter, so a lost, repeated or reordered
    // message shows in the list.
    for (LPARAM i = 0; i < 50; ++i) ASSERT_TRUE(PostMessageW(frameHwnd_, shell::kMsgSurfaceRefresh, 0, i));
    MSG first{};
    // The test removes message 0 itself and dispatches it. The other 49 have to be fetched by the
    // frame while it handles that one.
    ASSERT_TRUE(PeekMessageW(&first, frameHwnd_, shell::kMsgSurfaceRefresh, shell::kMsgSurfaceRefresh, PM_REMOVE));
    DispatchMessageW(&first);
    // The done callback runs once after the whole burst and not once for each message, which keeps
    // the work at its end from being repeated 50 times.
    EXPECT_EQ(passes, 1);
    ASSERT_EQ(handled.size(), 50u);
    for (LPARAM i = 0; i < 50; ++i) EXPECT_EQ(handled[static_cast<size_t>(i)], i);
    MSG left{};
    // Looks without removing: no refresh may be left in the queue to start a second pass.
    EXPECT_FALSE(PeekMessageW(&left, frameHwnd_, shell::kMsgSurfaceRefresh, shell::kMsgSurfaceRefresh, PM_NOREMOVE));
}

// Help > Quick Start shows the dialog with its box as "ShowQuickStart" says; the box the user
// leaves it with is written back when a picture button ends the dialog, and Close keeps the
// stored value.
TEST_F(MainFrameCommandsTest, QuickStartShowsAndStoresTheShowAtStartUpBox) {
    auto stored = [] {
        CAppRegKey key(nullptr, 0, kRegRootCurrentUser, FALSE);
        return key.GetDWord(u"ShowQuickStart", 7);
    };
    {
        CAppRegKey key(nullptr, 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(u"ShowQuickStart", 0);
    }
    struct Run {
        int button;       // what ends the dialog: a button, or IDCANCEL for the Escape key
        LRESULT shown;    // the box as the dialog opens
        std::uint32_t after;
    };
    // New and Close keep the clicked box, Escape leaves it as it was.
    const Run runs[] = {{CQuickStartDlg::kNew, BST_UNCHECKED, 1u}, {IDOK, BST_CHECKED, 0u}, {IDCANCEL, BST_UNCHECKED, 0u}};
    // Each run starts from the value the one before it left. The stored 0 opens unchecked and the
    // click with New stores 1; that opens checked and the click with Close stores 0; that opens
    // unchecked, and Escape drops the click, so 0 stays.
    for (const Run& run : runs) {
        SCOPED_TRACE(run.button);
        LRESULT shown = -1;
        ASSERT_TRUE(Choose(PopupHolding(shell::kCmdQuickStart), shell::kCmdQuickStart,
                           {[&] {
                               HWND dlg = nullptr;
                               EnumThreadWindows(
                                   GetCurrentThreadId(),
                                   [](HWND h, LPARAM out) {
                                       if (GetDlgItem(h, CQuickStartDlg::kShowAtStartup) && IsWindowVisible(h)) {
                                           *reinterpret_cast<HWND*>(out) = h;
                                           return FALSE;
                                       }
                                       return TRUE;
                                   },
                                   reinterpret_cast<LPARAM>(&dlg));
                               if (!dlg) return false;
                               const HWND box = GetDlgItem(dlg, CQuickStartDlg::kShowAtStartup);
                               // The state is taken before the click below changes it, because it
                               // has to match the stored value the dialog opened with.
                               shown = SendMessageW(box, BM_GETCHECK, 0, 0);
                               QTest::mouseClick(platform::ui::qt::widgetOf(box), Qt::LeftButton, {}, QPoint(4, 4));
                               // Escape has no button to click, so the key goes to the box that
                               // was just clicked. The two other ways out look up their button and
                               // click it.
                               if (run.button == IDCANCEL) {
                                   QTest::keyClick(platform::ui::qt::widgetOf(box), Qt::Key_Escape);
                                   return true;
                               }
                               const HWND end = GetDlgItem(dlg, run.button);
                               if (!end) return false;
                               QTest::mouseClick(platform::ui::qt::widgetOf(end), Qt::LeftButton, {}, QPoint(4, 4));
                               return true;
                           }}));
        EXPECT_EQ(shown, run.shown);
        EXPECT_EQ(stored(), run.after);
    }
}

// Help > Contents opens its topic; the framework's finder and default-help commands open the
// help's finder, and so does F1 in the main window; the quick-start dialog's Help button opens its
// topic; without a menu the help command opens its fixed topic.
TEST_F(MainFrameCommandsTest, HelpCommandsOpenTheirTopicsAndTheFinder) {
    std::vector<std::pair<UINT, std::uintptr_t>> help;
    app_.GetHelpHost() = CHtmlHelpHost([&help](void*, LPCWSTR, UINT command, std::uintptr_t data) -> std::uintptr_t {
        // The initialization call is answered with a cookie of 1 and left out of the list, so that
        // help holds just the requests for topics and the finder.
        if (command == HH_INITIALIZE) {
            *reinterpret_cast<DWORD*>(data) = 1;
            return 1;
        }
        help.emplace_back(command, data);
        return 1;
    });
    ASSERT_TRUE(app_.GetHelpHost().Init(nullptr, nullptr, u"/help/vexil"));
    ASSERT_TRUE(Choose(PopupHolding(shell::kCmdHelpTopics), shell::kCmdHelpTopics));
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0], (std::pair<UINT, std::uintptr_t>{HH_HELP_CONTEXT, 98518}));
    for (UINT id : {shell::kCmdHelpFinder, shell::kCmdDefaultHelp}) {
        help.clear();
        SendMessageW(frameHwnd_, WM_COMMAND, id, 0);
        ASSERT_EQ(help.size(), 1u) << id;
        // The framework's commands use the older help system's numbers, so the expected value goes
        // through the same mapping as the request.
        EXPECT_EQ(help[0].first, CHtmlHelpHost::MapCommand(HELP_FINDER)) << id;
    }
    // The second help command sits on no menu and no key; sent to the frame it opens its topic.
    help.clear();
    SendMessageW(frameHwnd_, WM_COMMAND, shell::kCmdHelp2, 0);
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0], (std::pair<UINT, std::uintptr_t>{HH_HELP_CONTEXT, 99107}));
    // F1 in a frame with a menu: the frame's own help, which has no topic of its own.
    help.clear();
    // Here a real key press goes to the frame's widget, so the way from the key to the help
    // command is tested along with the command.
    QTest::keyClick(platform::ui::qt::widgetOf(frameHwnd_), Qt::Key_F1);
    shell_test::pump();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].first, CHtmlHelpHost::MapCommand(HELP_FINDER));

    // The quick-start dialog's Help button asks the main window for its topic.
    help.clear();
    // The topic is asked for from inside the dialog, so the click on Help is a step that runs
    // while the quick-start dialog is open.
    ASSERT_TRUE(Choose(PopupHolding(shell::kCmdQuickStart), shell::kCmdQuickStart,
                       {[&] {
                           HWND dlg = nullptr;
                           EnumThreadWindows(
                               GetCurrentThreadId(),
                               [](HWND h, LPARAM out) {
                                   if (GetDlgItem(h, CQuickStartDlg::kHelp) && IsWindowVisible(h)) {
                                       *reinterpret_cast<HWND*>(out) = h;
                                       return FALSE;
                                   }
                                   return TRUE;
                               },
                               reinterpret_cast<LPARAM>(&dlg));
                           if (!dlg) return false;
                           QTest::mouseClick(platform::ui::qt::widgetOf(GetDlgItem(dlg, CQuickStartDlg::kHelp)),
                                             Qt::LeftButton, {}, QPoint(4, 4));
                           return true;
                       }}));
    shell_test::pump();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0], (std::pair<UINT, std::uintptr_t>{HH_HELP_CONTEXT, shell::kQuickStartHelpContext}));

    // Without a menu the help command opens its fixed topic.
    help.clear();
    // Comes last because Choose and PopupHolding read the frame's menu and cannot be used once it
    // is gone.
    SetMenu(frameHwnd_, nullptr);
    SendMessageW(frameHwnd_, WM_COMMAND, shell::kCmdHelp, 0);
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0], (std::pair<UINT, std::uintptr_t>{HH_HELP_CONTEXT, shell::kNoMenuHelpContext}));
    // The host's callback refers to the local list, while the application object outlives this
    // test body. An empty host takes its place before the list goes.
    app_.GetHelpHost() = CHtmlHelpHost();
}

}  // namespace

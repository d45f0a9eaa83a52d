// The loop, range, marker, tempo-ratio, automation and audio-engine commands through real input:
// Alt+T opens the project menu's Transport popup and a mnemonic chooses the item, Ctrl+PgUp and
// Ctrl+PgDn are the marker keys of a project window's key table. The effect is checked on the
// project, the automation document and the shell's record of what the frame was asked.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "interfaces/automation.h"
#include "interfaces/engine_transport.h"
#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/time/marker_map.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "platform/com/unknown.h"
#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/inert_render_engine.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/shell/transport_test_support.h"
#include "tests/ui/shell/transport_menu_driver.h"
#include "tests/ui/shell/ui_pump.h"
#include "ui/framework/dialogs/single_prop_dlg.h"
#include "ui/shell/automation_pass.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/transport_setup_commands.h"

namespace {

// Equals 62,914,560, since the low 16 bits hold fractions of a tick. A test value such as `4 *
// kBeat + 1` is therefore 1/65536 of a tick past the beat, enough to catch rounding.
constexpr std::int64_t kBeat = 960LL * 65536;  // one quarter in 48.16 ticks

// The main frame as it is while a project window is active: the project's menu and its keys.
class ProjectMenuFrame final : public CMainFrame {
public:
    using CMainFrame::CMainFrame;
    // Frees whatever table the frame holds before replacing it, so the handle does not leak. SetUp
    // calls this once the frame is loaded and shown.
    void UseProjectKeys() {
        if (m_hAccelTable)
            DestroyAcceleratorTable(m_hAccelTable);
        // The key table shares its resource number with the project menu, so one constant selects
        // both.
        m_hAccelTable = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(shell_test::kProjectMenu));
    }
};

// A render engine whose run state the commands switch.
class SwitchedRenderEngine final : public vexil_test::InertRenderEngine {
public:
    // Reports the last value written. Tests also assign `state` directly to change the engine
    // behind the program's back, and that leaves no entry in `sets`.
    std::uint32_t GetRunState() override { return state; }
    // Logs each request in order, even one that repeats the current state, so a test can tell
    // "asked again" from "not asked".
    void SetRunState(std::uint32_t s) override {
        state = s;
        sets.push_back(s);
    }
    std::uint32_t state = kRunStopped;
    std::vector<std::uint32_t> sets;
};

using shell_test::kAutomationMenu;
using shell_test::kRatioMenu;
using shell_test::kTransportMenu;
using shell_test::OpenTransportPopup;

// Wires one project into the fake shell, the fake sequencer engine and a fake document, then puts
// a real main frame over them. Tests change the fakes' public fields between commands; the frame
// sees the new values because it holds references to them.
class SetupCommandsTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        // Has to precede CreateDefault, which makes the project with this automation document. The
        // call is virtual and runs after construction, so a derived fixture can supply its own
        // document here.
        factory_.defaultAutomationDoc = AutomationDoc();
        seq_ = CSeq::CreateDefault();
        ASSERT_NE(seq_, nullptr);
        // As its document does when it opens the project: the now time moves only then.
        ASSERT_EQ(seq_->ConnectHost(), S_OK);
        document_ = std::make_unique<vexil_test::FakeProjectDocument>(seq_);
        // The project is registered twice: the shell's active one here and the engine's current
        // one below. Commands take the engine's while playing, so tests can clear one and keep the
        // other.
        shell_.active = seq_;
        shell_.document = document_.get();
        engine_.current = seq_;
        SetGuardRenderEngine(&render_);
        MainFrameParts parts = shell_test::PartsOverShell(shell_);
        // Reads the member at each call, not once, so a test can flip the option after the frame
        // exists.
        parts.releaseAudioForOtherApps = [this] { return releaseAudio_; };
        // The frame is ended through DestroyWindow in TearDown and is not deleted here.
        frame_ = new ProjectMenuFrame(std::move(parts));
        ASSERT_TRUE(shell_test::ShowProjectFrame(frame_, app_));
        frame_->UseProjectKeys();
        // A separate copy of the handle lets TearDown ask IsWindow without reading from a frame
        // object that may already be gone.
        frameHwnd_ = frame_->m_hWnd;
    }
    // Undoes SetUp from the outside in: the window first, then the global render engine pointer,
    // then the document, and last the project that document was built on. GoogleTest also calls
    // this after a failed or skipped SetUp, hence the null checks.
    void TearDown() override {
        if (frame_ && IsWindow(frameHwnd_))
            frame_->DestroyWindow();
        app_.m_pMainWnd = nullptr;
        // The pointer is global while `render_` belongs to this fixture, so leaving it set would
        // make it dangle in the next test.
        SetGuardRenderEngine(nullptr);
        document_.reset();
        if (seq_)
            EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
        vexil_test::UiAppTest::TearDown();
    }

    // The automation document the project is made with.
    virtual IAutomationDoc* AutomationDoc() { return &fakeAutomation_; }

    // Takes the full route, one pair per key: the popup that must be open and the mnemonic pressed
    // in it. Steps in `more` run after the route, for a dialog the command opens.
    void Choose(std::vector<std::pair<QString, Qt::Key>> path, std::vector<vexil_test::ModalStep> more = {}) {
        shell_test::ChooseFromTransport(frameHwnd_, std::move(path), std::move(more));
    }
    // Short form for an item that sits directly in the Transport popup, sent as a route of one
    // key.
    void Choose(Qt::Key key, std::vector<vexil_test::ModalStep> more = {}) {
        Choose({{kTransportMenu, key}}, std::move(more));
    }

    // The defaults describe a disabled, unchecked item without text; Shown overwrites them from
    // its last step, while the popup is open.
    struct ItemState {
        bool enabled = false;
        bool checked = false;
        CString text;
    };
    // The item as the Transport popup shows it once opened (its update rules run as it opens).
    ItemState Shown(UINT id, QString submenuFirst = {}, Qt::Key submenuKey = Qt::Key_unknown) {
        // Filled by reference from inside the menu's modal loop, so it has to live until the key
        // click and the pump below have finished.
        ItemState state;
        std::vector<vexil_test::ModalStep> steps;
        if (!submenuFirst.isEmpty())
            steps.push_back([submenuKey] {
                // A step answers false while its popup is not visible and has pressed nothing by
                // then.
                QMenu* m = OpenTransportPopup(kTransportMenu);
                if (!m)
                    return false;
                QTest::keyClick(m, submenuKey);
                return true;
            });
        const QString first = submenuFirst;
        // The id and submenu title are captured by value and the result by reference. With no
        // submenu named, this step looks at the Transport popup itself.
        steps.push_back([this, id, first, &state] {
            QMenu* m = OpenTransportPopup(first);
            if (!m)
                return false;
            // Lookup by command id also searches nested submenus, so the same call serves an item
            // in the popup and one in Tempo Ratio or Automation. Grayed and disabled both count as
            // not enabled.
            const UINT flags = GetMenuState(frame_->GetMenu(), id, MF_BYCOMMAND);
            state.enabled = (flags & (MF_GRAYED | MF_DISABLED)) == 0;
            state.checked = (flags & MF_CHECKED) != 0;
            WCHAR text[128] = {};
            GetMenuStringW(frame_->GetMenu(), id, text, 128, MF_BYCOMMAND);
            state.text = text;
            // Closes submenu and parent alike without choosing an item, so the menu loop can end
            // and looking at an item does not run its command.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* open = qobject_cast<QMenu*>(w); open && open->isVisible())
                    open->close();
            return true;
        });
        // The steps must be queued before Alt+T is sent, because the key click opens the popup and
        // its modal loop is where they run.
        vexil_test::whenModal(std::move(steps));
        QTest::keyClick(platform::ui::qt::widgetOf(frameHwnd_), Qt::Key_T, Qt::AltModifier);
        shell_test::pump();
        return state;
    }

    // Sends the key to the frame's own widget so it passes through the accelerator table, then
    // pumps so the resulting command has run before the caller checks anything.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        QTest::keyClick(platform::ui::qt::widgetOf(frameHwnd_), key, modifiers);
        shell_test::pump();
    }

    std::int64_t Now() {
        CXTime now;
        seq_->GetNow(&now);
        return now.GetTicks64();
    }
    // Sets the project's time directly, without a command. The current time is read first just for
    // its converter, which the new value needs.
    void SetNow(std::int64_t uticks) {
        CXTime now;
        seq_->GetNow(&now);
        seq_->SetNow(CXTime(now.GetConverter(), uticks));
    }
    // The marker's time is built with the converter of the project's now time, as in SetNow.
    // AddMarker is expected to answer 1 for the marker added.
    void AddMarker(std::int64_t uticks) {
        CMarkerMap* markers = seq_->GetMarkerMap();
        CMarker marker;
        CXTime now;
        seq_->GetNow(&now);
        markers->SetMarkerTime(&marker, CXTime(now.GetConverter(), uticks));
        ASSERT_EQ(markers->AddMarker(marker), 1);
    }

    // Declared first, so it is constructed before the other members of this fixture and destroyed
    // after them.
    vexil_test::ScopedRegistryFolder registry_;
    // Must stay above `factory_` and `engine_`: both are given its address, and members are
    // destroyed in reverse order.
    vexil_test::Journal journal_;
    vexil_test::FakeAudioDocumentFactory factory_{&journal_};
    vexil_test::FakeSeqEngineState engine_{&journal_};
    automation_test::FakeAutomationDoc fakeAutomation_;
    bool releaseAudio_ = false;  // the option "ReleaseWaveForOtherApps"
    SwitchedRenderEngine render_;
    CWinApp app_;
    // Owned by the fixture, but released with CSeq::Destroy in TearDown instead of delete.
    CSeq* seq_ = nullptr;
    std::unique_ptr<vexil_test::FakeProjectDocument> document_;
    vexil_test::FakeTransportShell shell_;
    ProjectMenuFrame* frame_ = nullptr;
    HWND frameHwnd_ = nullptr;
};

// Runs each table row as set time, clear records, press key, compare. For example, at beat 5
// Ctrl+PgDn must land on beat 8, with exactly one now-time request and one return-to request, both
// for beat 8.
TEST_F(SetupCommandsTest, MarkerKeysJumpBetweenMarkersAndSetTheReturnToTime) {
    // Without a marker next is disabled: its key only beeps.
    const unsigned beeps = platform::ui::beepCount();
    Key(Qt::Key_PageDown);
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
    EXPECT_TRUE(shell_.nowTimes.empty());

    AddMarker(2 * kBeat);
    AddMarker(4 * kBeat);
    AddMarker(8 * kBeat);
    struct Case {
        std::int64_t now;
        Qt::Key key;
        std::int64_t expected;  // -1: the now time stays
    };
    const Case cases[] = {
        {0, Qt::Key_PageDown, 2 * kBeat},              // before the first: the first
        {2 * kBeat, Qt::Key_PageDown, 4 * kBeat},      // on a marker: the one after it
        {5 * kBeat, Qt::Key_PageDown, 8 * kBeat},      // between two
        {8 * kBeat, Qt::Key_PageDown, -1},             // on the last: nowhere
        {9 * kBeat, Qt::Key_PageDown, -1},             // after the last
        {4 * kBeat, Qt::Key_PageUp, 2 * kBeat},        // on a marker: the one before it
        {4 * kBeat + 1, Qt::Key_PageUp, 4 * kBeat},    // just after one: that one
        {2 * kBeat, Qt::Key_PageUp, -1},               // on the first: nowhere
        {kBeat, Qt::Key_PageUp, -1},                   // before the first: not forward to it
    };
    for (const Case& c : cases) {
        SetNow(c.now);
        // Cleared after SetNow, so the lists hold just what the key press caused.
        shell_.nowTimes.clear();
        shell_.auxTimes.clear();
        Key(c.key);
        // A row marked -1 expects the time to stay where it was set; at beat 8, the last marker,
        // `want` is 8 beats again.
        const std::int64_t want = c.expected < 0 ? c.now : c.expected;
        // The division prints whole beats, so the row `4 * kBeat + 1` is reported as beat 4 with
        // key PgUp.
        EXPECT_EQ(Now(), want) << "now " << c.now / kBeat << " key " << c.key;
        if (c.expected < 0) {
            EXPECT_TRUE(shell_.nowTimes.empty()) << "now " << c.now / kBeat;
        } else {
            EXPECT_EQ(shell_.nowTimes, std::vector<std::int64_t>{c.expected});
            EXPECT_EQ(shell_.auxTimes, std::vector<std::int64_t>{c.expected});
        }
    }

    // The project at hand while playing is the engine's.
    shell_.playing = TRUE;
    // The shell still has its active project with markers at 2, 4 and 8. If the command used that
    // one while playing, the time would move from 0 to beat 2.
    engine_.current = nullptr;
    SetNow(0);
    Key(Qt::Key_PageDown);
    EXPECT_EQ(Now(), 0) << "no engine project: next is disabled";
    shell_.playing = FALSE;
}

TEST_F(SetupCommandsTest, LoopAndLoopFromSelectionFromTheMenu) {
    ASSERT_FALSE(seq_->IsLoopEnabled());
    EXPECT_FALSE(Shown(ID_LOOP_TOGGLE).checked);
    Choose(Qt::Key_B);
    EXPECT_TRUE(seq_->IsLoopEnabled());
    EXPECT_EQ(shell_.modifiedMarks, 1);
    // One hint, {1, -1}, goes to all documents per change. The list is compared whole, so a second
    // notification would fail the test.
    EXPECT_EQ(shell_.allDocHints, (std::vector<std::pair<std::int32_t, std::int64_t>>{{1, -1}}));
    EXPECT_TRUE(Shown(ID_LOOP_TOGGLE).checked);
    Choose(Qt::Key_B);
    EXPECT_FALSE(seq_->IsLoopEnabled());

    // From the selection: the loop takes its edges, automation punches at them (mode 2).
    shell_.hasSelection = TRUE;
    shell_.selectionFrom = 3 * kBeat;
    // The extra 5 is 5/65536 of a tick: the loop end must take the selection's edge exactly,
    // without rounding to a tick or a beat.
    shell_.selectionThru = 7 * kBeat + 5;
    shell_.allDocHints.clear();
    Choose(Qt::Key_F);
    EXPECT_TRUE(seq_->IsLoopEnabled());
    EXPECT_EQ(seq_->GetLoopStart(), 3 * kBeat);
    EXPECT_EQ(seq_->GetLoopEnd(), 7 * kBeat + 5);
    // This list is not cleared after the two plain toggles above, so a single entry also shows
    // that switching the loop alone leaves the automation record mode untouched.
    EXPECT_EQ(fakeAutomation_.recordModes, std::vector<AUTOMATION_RECORDMODE>{AUTOMATION_RECORDMODE_AUTOPUNCH});
    EXPECT_EQ(shell_.allDocHints, (std::vector<std::pair<std::int32_t, std::int64_t>>{{1, -1}}));

    // Neither while recording.
    shell_.recording = TRUE;
    EXPECT_FALSE(Shown(ID_LOOP_TOGGLE).enabled);
    EXPECT_FALSE(Shown(ID_LOOP_FROM_SELECTION).enabled);
    shell_.recording = FALSE;
}

TEST_F(SetupCommandsTest, PlayRangeSwitchesBothFlagsAndTakesTheSelection) {
    struct Case {
        BOOL on, repeat, wantOn;
    };
    // The two flags act as one switch that counts as on when both are set. A half-set pair such as
    // on=1, repeat=0 shows unchecked, and choosing the item sets both; from 1 and 1 it clears
    // both.
    for (const Case& c : {Case{0, 0, 1}, Case{1, 0, 1}, Case{0, 1, 1}, Case{1, 1, 0}}) {
        // Copies the current properties and changes two flags, so the range's other values go back
        // as they were.
        CSeqShuttleProps range(seq_->GetShuttleProps());
        range.flag1 = c.on;
        range.flag3 = c.repeat;
        seq_->SetShuttleProps(range);
        EXPECT_EQ(Shown(ID_RANGE_TOGGLE).checked, c.on && c.repeat);
        Choose(Qt::Key_Y);
        EXPECT_EQ(seq_->GetShuttleProps().flag1, c.wantOn) << c.on << c.repeat;
        EXPECT_EQ(seq_->GetShuttleProps().flag3, c.wantOn) << c.on << c.repeat;
    }
    shell_.hasSelection = TRUE;
    shell_.selectionFrom = kBeat;
    shell_.selectionThru = 6 * kBeat;
    // The toggles in the loop above ran through the same shell, so the record is emptied before
    // the one expected hint is compared.
    shell_.hints.clear();
    Choose(Qt::Key_N);
    const CSeqShuttleProps& range = seq_->GetShuttleProps();
    EXPECT_TRUE(range.flag1 && range.flag3);
    EXPECT_EQ(range.from, kBeat);
    EXPECT_EQ(range.thru, 6 * kBeat);
    EXPECT_EQ(shell_.hints, (std::vector<std::pair<std::int32_t, std::int64_t>>{{1, -1}}));

    // A pending automation write keeps the switch off.
    shell_.automationWrite = TRUE;
    EXPECT_FALSE(Shown(ID_RANGE_TOGGLE).enabled);
    shell_.automationWrite = FALSE;
}

// Recognises the dialog by its value control, not by its title, among the visible top-level
// windows of this thread. Returns null while there is none, which the modal steps use as "not yet
// open".
HWND FindSinglePropDialog() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            if (GetDlgItem(h, CSinglePropDlg::kValue) && IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                // FALSE ends the enumeration at the first match. The callback captures nothing, so
                // the result travels through the LPARAM.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Reads at most 63 characters plus the terminator; the buffer starts zeroed, so a window without
// text gives an empty string.
CString WindowText(HWND h) {
    WCHAR text[64] = {};
    GetWindowTextW(h, text, 64);
    return CString(text);
}

TEST_F(SetupCommandsTest, TempoRatiosSelectAndShiftEditsTheValueWithinOneTo255) {
    CTempoMap* tempo = seq_->GetTempoMap();
    ASSERT_EQ(tempo->GetSelectedTempoRatio(), 1u);
    const std::pair<QString, Qt::Key> openRatios{kTransportMenu, Qt::Key_I};
    Choose({openRatios, {kRatioMenu, Qt::Key_3}});
    // The digits count from 1 and the map's index from 0, so key 3 selects ratio 2, whose command
    // id is the first one plus 2.
    EXPECT_EQ(tempo->GetSelectedTempoRatio(), 2u);
    EXPECT_TRUE(Shown(ID_TEMPO_RATIO_FIRST + 2, kRatioMenu, Qt::Key_I).checked);

    // Shift: the second choice (64, normal speed) is edited, not selected.
    shell_.shift = TRUE;
    CString shown;
    HWND dlg = nullptr;
    // Builds a step for later. It reads `dlg` by reference because an earlier step fills that in
    // once the dialog is up, but copies the text, whose parameter is gone when the step runs.
    auto typeAndOk = [&](const QString& typed) {
        return [&, typed] {
            const HWND value = GetDlgItem(dlg, CSinglePropDlg::kValue);
            SetFocus(value);
            // Selects the whole value so that typing replaces it instead of adding to it.
            SendMessageW(value, EM_SETSEL, 0, -1);
            QTest::keyClicks(platform::ui::qt::widgetOf(value), typed);
            QWidget* ok = platform::ui::qt::widgetOf(GetDlgItem(dlg, IDOK));
            QTest::mouseClick(ok, Qt::LeftButton, {}, QPoint(4, ok->height() / 2));
            return true;
        };
    };
    Choose({openRatios, {kRatioMenu, Qt::Key_2}},
           {[&] {
                dlg = FindSinglePropDialog();
                if (!dlg)
                    return false;
                shown = WindowText(GetDlgItem(dlg, CSinglePropDlg::kValue));
                return true;
            },
            typeAndOk(QStringLiteral("0.50"))});
    EXPECT_EQ(shown, CString(u"1.00")) << "64 shows as one";
    EXPECT_FALSE(IsWindow(dlg));
    // The field shows value / 64, so typing 0.50 stores 0.5 × 64 = 32.
    EXPECT_EQ(tempo->GetTempoRatio(1), 32u);
    EXPECT_EQ(tempo->GetSelectedTempoRatio(), 2u) << "editing selects nothing";

    // 3.99 is the largest value (255); 4.00 and 0 lie outside and change nothing.
    Choose({openRatios, {kRatioMenu, Qt::Key_2}},
           {[&] {
                dlg = FindSinglePropDialog();
                return dlg != nullptr;
            },
            typeAndOk(QStringLiteral("3.99"))});
    // 3.99 × 64 = 255.36, stored as 255. The next step up, 4.00, would be 256 and is past the
    // limit.
    EXPECT_EQ(tempo->GetTempoRatio(1), 255u);
    for (const QString& outside : {QStringLiteral("4.00"), QStringLiteral("0")}) {
        Choose({openRatios, {kRatioMenu, Qt::Key_2}},
               {[&] {
                    dlg = FindSinglePropDialog();
                    return dlg != nullptr;
                },
                typeAndOk(outside),
                [&] {
                    // A refused value keeps the dialog open; it is left with Cancel.
                    if (IsWindow(dlg))
                        SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
                    // Answers true whether or not the dialog was still there, so the sequence
                    // finishes either way.
                    return true;
                }});
        // The 255 from the edit before must survive both refused values.
        EXPECT_EQ(tempo->GetTempoRatio(1), 255u) << outside.toStdString();
    }
    shell_.shift = FALSE;

    // Only with the internal clock.
    seq_->SetClockSource(1);
    // Clock source 1 disables the ratio items; 0 is put back afterwards.
    EXPECT_FALSE(Shown(ID_TEMPO_RATIO_FIRST, kRatioMenu, Qt::Key_I).enabled);
    seq_->SetClockSource(0);
}

TEST_F(SetupCommandsTest, TheAudioEngineItemShowsTheEnginesStateAndSwitchesIt) {
    ItemState state = Shown(ID_AUDIO_ENGINE_TOGGLE);
    EXPECT_TRUE(state.enabled);
    EXPECT_FALSE(state.checked);
    EXPECT_EQ(state.text, CString(LoadResString(CTransportSetupCommands::kEngineStopped)));

    // Emptied here and not again, so the later counts cover the start and the stop together: 0
    // after starting, 1 after stopping.
    journal_.clear();
    Choose(Qt::Key_W);
    EXPECT_EQ(render_.sets, std::vector<std::uint32_t>{IRenderEngine::kRunRunning});
    EXPECT_EQ(std::count(journal_.begin(), journal_.end(), "now while stopped"), 0) << "a starting engine keeps its place";
    state = Shown(ID_AUDIO_ENGINE_TOGGLE);
    EXPECT_TRUE(state.checked);
    EXPECT_EQ(state.text, CString(LoadResString(CTransportSetupCommands::kEngineRunning)));

    // While playing the item is disabled and keeps what it showed, though the engine stopped.
    shell_.playing = TRUE;
    // Written straight to the field, so no request is logged and the menu is not told. The item
    // must keep its old check and text because it is not refreshed while playing.
    render_.state = IRenderEngine::kRunStopped;
    state = Shown(ID_AUDIO_ENGINE_TOGGLE);
    EXPECT_FALSE(state.enabled);
    EXPECT_TRUE(state.checked);
    EXPECT_EQ(state.text, CString(LoadResString(CTransportSetupCommands::kEngineRunning)));
    shell_.playing = FALSE;
    // Brings the engine back to running, so the next choice is a stop.
    render_.state = IRenderEngine::kRunRunning;

    Choose(Qt::Key_W);
    // The direct changes to `state` do not appear, which leaves exactly the two menu choices.
    EXPECT_EQ(render_.sets, (std::vector<std::uint32_t>{IRenderEngine::kRunRunning, IRenderEngine::kRunStopped}));
    EXPECT_EQ(std::count(journal_.begin(), journal_.end(), "now while stopped"), 1)
        << "the sequencer engine places the now time again once the audio clock stopped";

    // Without an engine project there is nothing to switch.
    engine_.current = nullptr;
    EXPECT_FALSE(Shown(ID_AUDIO_ENGINE_TOGGLE).enabled);
}

TEST_F(SetupCommandsTest, WithTheAudioReleasedForOtherProgramsTheEngineStopsWhileAnotherProgramIsActive) {
    // Another program takes the input, then this one gets it back.
    const auto leaveAndComeBack = [this](std::vector<std::uint32_t>* whileAway) {
        // Cleared once per round trip. The snapshot taken while away holds the first half, and the
        // list afterwards holds both halves, so the expected "back" value repeats the stop before
        // the start.
        render_.sets.clear();
        SetActiveWindow(nullptr);
        shell_test::pump();
        *whileAway = render_.sets;
        SetActiveWindow(frameHwnd_);
        shell_test::pump();
    };
    const std::vector<std::uint32_t> none;
    const std::vector<std::uint32_t> stopped{IRenderEngine::kRunStopped};
    const std::vector<std::uint32_t> stoppedThenRunning{IRenderEngine::kRunStopped, IRenderEngine::kRunRunning};
    // The last row matters most: an engine the user had already stopped gets no request on
    // leaving, and must not be started on return.
    const struct {
        const char* name;
        bool option;
        BOOL playing;
        std::uint32_t engine;  // as the user left it
        std::vector<std::uint32_t> away, back;
    } cases[] = {
        {"option off", false, FALSE, IRenderEngine::kRunRunning, none, none},
        {"option on", true, FALSE, IRenderEngine::kRunRunning, stopped, stoppedThenRunning},
        {"option on, playing", true, TRUE, IRenderEngine::kRunRunning, none, none},
        {"option on, engine switched off by the user", true, FALSE, IRenderEngine::kRunStopped, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        releaseAudio_ = c.option;
        shell_.playing = c.playing;
        render_.state = c.engine;
        std::vector<std::uint32_t> away;
        leaveAndComeBack(&away);
        EXPECT_EQ(away, c.away);
        EXPECT_EQ(render_.sets, c.back);
        // The frame tracks what it has suspended; a value left over here would mean the return did
        // not give everything back.
        EXPECT_EQ(frame_->GetSuspendedHardware(), 0u) << "nothing stays taken once the program is back";
        EXPECT_EQ(render_.state, c.engine) << "the engine is as the user left it";
    }
    // The menu shows the engine running again.
    shell_.playing = FALSE;
    releaseAudio_ = true;
    // The last table row left the engine stopped, so it is set running again before this final
    // round trip.
    render_.state = IRenderEngine::kRunRunning;
    std::vector<std::uint32_t> away;
    leaveAndComeBack(&away);
    EXPECT_TRUE(Shown(ID_AUDIO_ENGINE_TOGGLE).checked);
}

TEST_F(SetupCommandsTest, DroppingATakeWithoutRecordedTakesIsDisabledAndOnlyBeeps) {
    EXPECT_FALSE(Shown(ID_DROP_LAST_RECORD_STREAM).enabled);
    // The frame refuses a disabled command; the handler reached anyway only beeps.
    CTransportCommands transport(shell_);
    CTransportSetupCommands setup(shell_, transport);
    // Calls the handler directly, past the frame's enabled check. Exactly one beep and no status
    // text show that it gives up before doing any work.
    setup.OnDropLastRecordStream();
    EXPECT_EQ(shell_.beeps, 1);
    EXPECT_TRUE(shell_.statusTexts.empty());
}

// The automation commands against the real automation library.
class AutomationCommandsTest : public SetupCommandsTest {
protected:
    void SetUp() override {
        // Checked before the base SetUp, so a skipped test creates no project and no frame.
        // TearDown still runs then and finds null pointers.
        if (!pelmoxa_.Registered())
            GTEST_SKIP() << "the automation library could not be registered";
        SetupCommandsTest::SetUp();
    }
    // Group references go before the project is destroyed, while the fixture's reference to the
    // automation document is kept until after that.
    void TearDown() override {
        groups_.clear();
        SetupCommandsTest::TearDown();
        automation_.Reset();
    }
    // Called by the base SetUp through the virtual. The raw pointer returned stays valid because
    // `automation_` keeps a reference for the length of the test.
    IAutomationDoc* AutomationDoc() override {
        automation_ = pelmoxa_.NewDocument(nullptr);
        return automation_.Get();
    }

    platform::com::ComPtr<IParamConnectionGroups> Groups() {
        platform::com::ComPtr<IParamConnectionGroups> groups;
        EXPECT_EQ(seq_->GetParamConnectionGroups(groups.GetAddressOf()), S_OK);
        return groups;
    }
    // Gives each group its own id, 0x5100, 0x5101 and so on, and keeps the references so tests can
    // reach a group by index. A failure stops just this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void MakeGroups(int n) {
        auto groups = Groups();
        for (int i = 0; i < n; ++i) {
            platform::com::ComPtr<IParamConnectionGroup> group;
            GUID id{};
            id.Data1 = static_cast<std::uint32_t>(0x5100 + i);
            ASSERT_EQ(groups->Create(&id, nullptr, group.GetAddressOf()), S_OK);
            groups_.push_back(group);
        }
    }
    // Asks the library itself, so the count reflects what the command really did to the groups. It
    // reads 0 if the call writes nothing.
    std::uint32_t ArmedGroups() {
        std::uint32_t armed = 0;
        Groups()->GetRecordEnabledCount(&armed);
        return armed;
    }
    AUTOMATION_MODE Mode() {
        AUTOMATION_MODE mode = AUTOMATION_MODE_NONE;
        automation_->GetAutomationMode(&mode);
        return mode;
    }

    vexil_test::PelmoxaDocuments pelmoxa_;
    platform::com::ComPtr<IAutomationDoc> automation_;
    std::vector<platform::com::ComPtr<IParamConnectionGroup>> groups_;
};

// Both tracks start armed and differ in the archived flag, so the check isolates that flag. Arming
// sends hints 6 and then 8, in that order; disarming the groups sends 6 alone.
TEST_F(AutomationCommandsTest, ArmAllDisarmsTracksArmsEveryGroupAndDisarmAllTakesThemBack) {
    ASSERT_NE(automation_.Get(), nullptr);
    ASSERT_NO_FATAL_FAILURE(MakeGroups(3));
    CTrack* armed = CTrack::CreateTrack(seq_, 1, 0, 1);
    CTrack* archived = CTrack::CreateTrack(seq_, 2, 1, 1);
    ASSERT_TRUE(armed && archived);
    armed->SetRecordArm(TRUE);
    archived->SetRecordArm(TRUE);
    archived->GetStrip().archived = TRUE;

    Choose({{kTransportMenu, Qt::Key_U}, {kAutomationMenu, Qt::Key_A}});
    EXPECT_EQ(ArmedGroups(), 3u);
    EXPECT_FALSE(armed->GetStrip().recordArmed);
    EXPECT_TRUE(archived->GetStrip().recordArmed) << "an archived track keeps its arm";
    EXPECT_EQ(shell_.hints, (std::vector<std::pair<std::int32_t, std::int64_t>>{{6, -1}, {8, -1}}));

    shell_.hints.clear();
    Choose({{kTransportMenu, Qt::Key_U}, {kAutomationMenu, Qt::Key_D}});
    EXPECT_EQ(ArmedGroups(), 0u);
    EXPECT_EQ(shell_.hints, (std::vector<std::pair<std::int32_t, std::int64_t>>{{6, -1}}));

    // Only while stopped.
    shell_.playing = TRUE;
    EXPECT_FALSE(Shown(ID_ARM_ALL_AUTOMATION, kAutomationMenu, Qt::Key_U).enabled);
    shell_.playing = FALSE;
}

// Walks 1 to 2, 2 back to 1, then 0 to 1. The last step shows that the command is not a plain
// swap: from a mode that is neither, it goes to 1 and not to 2.
TEST_F(AutomationCommandsTest, TheModeToggleSwitchesBetweenOneAndTwoAndChecksOnTwo) {
    ASSERT_NE(automation_.Get(), nullptr);
    ASSERT_EQ(automation_->SetAutomationMode(AUTOMATION_MODE_LIVE), S_OK);
    EXPECT_FALSE(Shown(ID_AUTOMATION_MODE_TOGGLE, kAutomationMenu, Qt::Key_U).checked);
    Choose({{kTransportMenu, Qt::Key_U}, {kAutomationMenu, Qt::Key_R}});
    EXPECT_EQ(Mode(), AUTOMATION_MODE_READWRITE);
    EXPECT_TRUE(Shown(ID_AUTOMATION_MODE_TOGGLE, kAutomationMenu, Qt::Key_U).checked);
    Choose({{kTransportMenu, Qt::Key_U}, {kAutomationMenu, Qt::Key_R}});
    EXPECT_EQ(Mode(), AUTOMATION_MODE_LIVE);
    // Any mode other than 1 goes to 1.
    ASSERT_EQ(automation_->SetAutomationMode(AUTOMATION_MODE_NONE), S_OK);
    Choose({{kTransportMenu, Qt::Key_U}, {kAutomationMenu, Qt::Key_R}});
    EXPECT_EQ(Mode(), AUTOMATION_MODE_LIVE);
}

TEST_F(AutomationCommandsTest, ASnapshotNeedsAnArmedGroupAndOneThatCannotBeginLeavesNoPassOpen) {
    ASSERT_NE(automation_.Get(), nullptr);
    ASSERT_NO_FATAL_FAILURE(MakeGroups(1));
    EXPECT_FALSE(Shown(ID_AUTOMATION_SNAPSHOT, kAutomationMenu, Qt::Key_U).enabled);
    // The item's enabled state follows this shell flag, not the library's groups; the group itself
    // is armed separately below, so the command has something to work on.
    shell_.automationArmed = TRUE;
    EXPECT_TRUE(Shown(ID_AUTOMATION_SNAPSHOT, kAutomationMenu, Qt::Key_U).enabled);
    ASSERT_EQ(groups_[0]->EnableRecord(1), S_OK);
    Choose({{kTransportMenu, Qt::Key_U}, {kAutomationMenu, Qt::Key_S}});
    // Without the change journal (the program's commands library registers it) the pass cannot
    // begin: it is dropped at once, no step is kept and no pass stays open for a later one.
    EXPECT_FALSE(shell::IsAutomationRecordPassOpen());
    // A failed begin must leave no undo step in the document's history either.
    EXPECT_EQ(document_->history.GetCount(), 0);
}

}  // namespace

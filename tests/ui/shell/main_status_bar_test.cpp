// The main status bar with real clicks and its back buffer: the lamps clear their state for
// every track, the dropout indicator is acknowledged by a click and shows the report again on
// Shift-click even with "Show Dropout Dialog" off, the disk text is written only when what it
// says changes, and the meters come from a stored picture while nothing changed and stay inside
// the pane for any load.
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <fstream>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "audio/data/aud_layer.h"
#include "foundation/settings/reg_key.h"
#include "interfaces/aud_meters.h"
#include "interfaces/shell_dialogs.h"
#include "interfaces/time_server.h"
#include "midi/engine_state.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/ui/dialog.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/cstring_printer.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/registry_folder.h"
#include "tests/ui/shell/transport_test_support.h"
#include "ui/shell/main_frame_commands.h"
#include "ui/shell/main_status_bar.h"
#include "tests/support/setup_only_shell_dialogs.h"
#include "audio/engine/aud_extension.h"
#include "interfaces/aud_config.h"
#include "interfaces/automation.h"
#include "platform/audio/devices.h"
#include "platform/com/guid.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"

namespace {

using platform::ui::clientPixel;
using vexil_test::pumpAll;

// Stands in for the shell's dialogs so that no real window opens. The dropout report keeps the box
// value it was called with in shownWith, whose size therefore tells how often the report came up,
// and hands back answerShowAgain as the user's choice.
class MsbDialogs final : public vexil_test::SetupOnlyShellDialogs {
public:
    BOOL HasDialog(Dialog) override { return FALSE; }
    std::intptr_t RunDialog(Dialog, CWnd*) override { return -1; }
    std::intptr_t RunDropoutReport(BOOL* showAgain, CWnd*) override {
        // The incoming value has to be stored before the next line overwrites it with the answer.
        shownWith.push_back(*showAgain);
        *showAgain = answerShowAgain;
        // Closing with IDCANCEL is enough: the Shift-click test expects the dropout to be
        // acknowledged after this result.
        return IDCANCEL;
    }
    std::vector<BOOL> shownWith;
    BOOL answerShowAgain = FALSE;
};

// Both meter interfaces are served by the one GetLoad override, so the same class can be installed
// as processor and as disk meter. The load is passed on unclamped, which lets a test feed in
// values below 0, above 1 or NaN.
class MsbLoad final : public IAudProcessorMeter, public IAudDiskMeter {
public:
    HRESULT GetLoad(float* value) override {
        *value = load;
        return S_OK;
    }
    float load = 0.0f;
};

// Holds a project with three tracks, an engine state, a fake shell and a bar in a real frame
// window. Tests change the project or the fakes, let the bar catch up through Idle() or a direct
// call such as CheckDropouts(), and then read pixels, pane texts or lamp values. Time comes from
// shell_.clockMs, so intervals are stepped by hand instead of waited for.
class MainStatusBarTest : public vexil_test::UiAppTest {
protected:
    // The bar is made last, after the engine state, the dialogs and the shell's active project are
    // in place, because it is built on top of them.
    void SetUp() override {
        seq_ = CSeq::CreateDefault();
        ASSERT_NE(seq_, nullptr);
        for (std::int32_t id = 1; id <= 3; ++id) ASSERT_NE(CTrack::CreateTrack(seq_, id, 0, 1), nullptr);
        SetSeqEngineState(&state_);
        ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
        shell::SetShellDialogs(&dialogs_);
        shell_.active = seq_;
        MakeBar();
    }
    // The bar in a frame of its own; the bar reads its settings as it is made.
    void MakeBar() {
        // A test that changes a setting calls MakeBar again, so an earlier frame may exist. It is
        // destroyed and the messages are pumped while the old bar object still lives; only then is
        // status_ replaced. The old frame deletes itself, so frame_ must not be used again until
        // it is assigned below.
        if (frame_ && frame_->m_hWnd) frame_->DestroyWindow();
        pumpAll();
        status_ = std::make_unique<CMainStatusBar>(shell_);
        // A fixed folder and the disk query below make the disk text depend on the fixture's own
        // numbers and not on the machine running the test.
        status_->SetAudioFolderQuery([](CSeq*) { return CString(u"/audio"); });
        // Counts each question and remembers the folder asked about. The sizes are filled in even
        // when diskAnswers_ is FALSE, so a bar that ignored the result would show them and be
        // caught.
        status_->SetDiskSpaceQuery([this](const WCHAR* folder, std::uint64_t* total, std::uint64_t* free) {
            ++diskQueries_;
            diskFolder_ = folder;
            *total = diskTotal_;
            *free = diskFree_;
            return diskAnswers_;
        });
        // Created with plain new and never deleted here, because destroying the window also
        // deletes the object.
        frame_ = new CFrameWnd;
        ASSERT_TRUE(frame_->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
        frame_->SetWindowPos(nullptr, 0, 0, 700, 300, SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(status_->Create(frame_));
        ASSERT_TRUE(status_->SetIndicators(CMainStatusBar::kIndicators, CMainStatusBar::kPaneCount));
        // Pane 0 stays as SetIndicators left it. The format, plain and disk panes show text; the
        // others are owner-drawn, so their pixels come from the bar's own painting. The meters get
        // a width of 100, the disk pane 150 and the rest 50.
        for (int pane = 1; pane < CMainStatusBar::kPaneCount; ++pane) {
            const bool text = pane == CMainStatusBar::kFormat || pane == CMainStatusBar::kPlain ||
                              pane == CMainStatusBar::kDiskSpace;
            status_->SetPaneInfo(pane, CMainStatusBar::kIndicators[pane], text ? SBPS_NORMAL : SBPS_OWNERDRAW,
                                 pane == CMainStatusBar::kMeters ? 100 : pane == CMainStatusBar::kDiskSpace ? 150 : 50);
        }
        // Pane rectangles and pixels mean something only once the frame is shown, laid out and its
        // messages handled, so this happens before a test measures or clicks.
        frame_->ShowWindow(SW_SHOW);
        frame_->RecalcLayout();
        pumpAll();
    }
    // The window goes first, while the bar object behind it still exists. The global pointers to
    // fixture members are then cleared before those members die, and the project is taken out of
    // the engine state before it is destroyed.
    void TearDown() override {
        if (frame_->m_hWnd) frame_->DestroyWindow();
        pumpAll();
        status_.reset();
        shell::SetShellDialogs(nullptr);
        SetProcessorMeter(nullptr);
        SetDiskMeter(nullptr);
        state_.SetCurrentSeq(nullptr, 0);
        SetSeqEngineState(nullptr);
        if (seq_) EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
        UiAppTest::TearDown();
    }
    // The message goes to the frame and then separately to its descendants, since
    // SendMessageToDescendants leaves out the window it is called on. Lamps and texts changed
    // through the project or the shell show up after this call.
    void Idle() {
        frame_->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
        frame_->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
        pumpAll();
    }
    // The pane's rectangle in bar coordinates without its border and text margin; negative amounts
    // make InflateRect shrink it.
    RECT PaneInside(int pane) {
        RECT r{};
        status_->GetItemRect(pane, &r);
        InflateRect(&r, -CStatusBar::kTextMargin, -1);
        return r;
    }
    // UpdateWindow carries out a pending paint first, otherwise the pixel could still show the
    // earlier state. A rectangle's bottom edge lies outside it, so bottom - 1 is the last row
    // inside, and dx counts from the left inner edge.
    COLORREF PanePixel(int pane, int dx) {
        status_->UpdateWindow();
        const RECT r = PaneInside(pane);
        return clientPixel(status_->m_hWnd, r.left + dx, r.bottom - 1);
    }
    // Sends a real mouse click to the widget behind the bar, so the bar itself has to work out
    // which pane was hit. The click lands in the middle: a pane from 100 to 150 is clicked at 125.
    void ClickPane(int pane, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        RECT r{};
        status_->GetItemRect(pane, &r);
        QTest::mouseClick(platform::ui::qt::widgetOf(status_->m_hWnd), Qt::LeftButton, modifiers,
                          QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        pumpAll();
    }
    // Returns the tracks in the order of the project's id list, leaving out ids that do not
    // resolve. A test that depends on the number should check the size before indexing.
    std::vector<CTrack*> Tracks() {
        std::vector<CTrack*> out;
        for (std::int32_t id : seq_->GetAllTrackIds()) {
            CTrack* t = nullptr;
            if (SUCCEEDED(seq_->GetTrackById(id, &t)) && t) out.push_back(t);
        }
        return out;
    }

    // Declared first, so it is constructed before the other members and destroyed after them;
    // settings read or written by the bar stay within this test's folder.
    vexil_test::ScopedRegistryFolder registry_;
    // Each journal stands before the fake that takes its address, so it outlives that fake. The
    // factory's last member gives tests the project's fake audio document, where they set dropout
    // counts, folders and topology.
    vexil_test::Journal journal_;
    vexil_test::FakeAudioDocumentFactory factory_{&journal_};
    vexil_test::ClockJournal audioJournal_;
    vexil_test::FakeAudioTransport audio_{&audioJournal_};
    CEngineState state_;
    CSeq* seq_ = nullptr;
    vexil_test::FakeTransportShell shell_;
    MsbDialogs dialogs_;
    std::unique_ptr<CMainStatusBar> status_;
    CFrameWnd* frame_ = nullptr;  // deletes itself with its window
    int diskQueries_ = 0;
    std::u16string diskFolder_;
    // Shifting by 20 bits turns megabytes into bytes: 400 MB in total with 100 MB free, which the
    // pane shows as 25%.
    std::uint64_t diskTotal_ = 400ull << 20;
    std::uint64_t diskFree_ = 100ull << 20;
    BOOL diskAnswers_ = TRUE;
};

TEST_F(MainStatusBarTest, ClickingALampClearsItsStateForEveryTrack) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    std::vector<CTrack*> tracks = Tracks();
    ASSERT_EQ(tracks.size(), 3u);
    // Two separate tracks are muted, so clearing just one of them would leave the muted counter at
    // 1 after the click.
    tracks[0]->SetMute(TRUE);
    tracks[2]->SetMute(TRUE);
    tracks[1]->SetSolo(TRUE);
    tracks[1]->SetRecordArm(TRUE);
    Idle();
    EXPECT_EQ(PanePixel(CMainStatusBar::kMute, 0), CMainStatusBar::kYellow);
    EXPECT_EQ(PanePixel(CMainStatusBar::kSolo, 0), CMainStatusBar::kGreen);
    EXPECT_EQ(PanePixel(CMainStatusBar::kArm, 0), CMainStatusBar::kRed);

    ClickPane(CMainStatusBar::kMute);
    Idle();
    EXPECT_EQ(seq_->GetCounter(CSeq::kMutedCounter), 0);
    EXPECT_EQ(PanePixel(CMainStatusBar::kMute, 0), face);
    EXPECT_EQ(seq_->GetCounter(CSeq::kSoloCounter), 1) << "the solo lamp was not clicked";

    ClickPane(CMainStatusBar::kSolo);
    Idle();
    EXPECT_EQ(seq_->GetCounter(CSeq::kSoloCounter), 0);
    EXPECT_EQ(PanePixel(CMainStatusBar::kSolo, 0), face);

    // The arm lamp clears only while the transport stands.
    shell_.playing = TRUE;
    ClickPane(CMainStatusBar::kArm);
    EXPECT_EQ(seq_->GetCounter(CSeq::kArmedCounter), 1);
    shell_.playing = FALSE;
    shell_.hints.clear();
    ClickPane(CMainStatusBar::kArm);
    Idle();
    EXPECT_EQ(seq_->GetCounter(CSeq::kArmedCounter), 0);
    EXPECT_EQ(PanePixel(CMainStatusBar::kArm, 0), face);
    // The hints were cleared after the refused click, so these two, 6 and then 8, belong to the
    // click that took the arming away.
    ASSERT_EQ(shell_.hints.size(), 2u);
    EXPECT_EQ(shell_.hints[0].first, 6);
    EXPECT_EQ(shell_.hints[1].first, 8);
}

TEST_F(MainStatusBarTest, AutomationArmedWithoutArmedTracksLightsTheArmLampAsAutomation) {
    shell_.automationArmed = TRUE;
    Idle();
    // No track is armed, so the value 2 comes from the automation alone. The colour is the same
    // red as for armed tracks, and the lamp value is what tells the two apart.
    EXPECT_EQ(status_->GetArmLamp(), 2);
    EXPECT_EQ(PanePixel(CMainStatusBar::kArm, 0), CMainStatusBar::kRed);
}

TEST_F(MainStatusBarTest, AClickAcknowledgesADropoutAndShiftClickShowsTheReportAgainWhenItWasSwitchedOff) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    {
        // The inner block closes the key before MakeBar creates the bar that reads the setting.
        CAppRegKey key(u"Audio Dropout", 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(u"Show Dropout Dialog", 0);
    }
    // The setting is read when the bar is made.
    MakeBar();
    ASSERT_EQ(status_->GetShowDropoutReport(), 0);
    status_->ResetDropoutCount();

    // The fake's count is raised to 2 here and to 3 further down, and CheckDropouts is expected to
    // find a new dropout each time.
    factory_.last->dropoutCount = 2;
    shell_.playing = TRUE;
    status_->CheckDropouts();
    EXPECT_TRUE(dialogs_.shownWith.empty()) << "the report is switched off";
    EXPECT_EQ(PanePixel(CMainStatusBar::kDropout, 0), CMainStatusBar::kRed);

    // Shift-click: the report comes again for the pending dropout.
    dialogs_.answerShowAgain = FALSE;
    ClickPane(CMainStatusBar::kDropout, Qt::ShiftModifier);
    // The report was opened once and with its box on, although the stored setting is 0:
    // Shift-click switches the report on before showing it.
    EXPECT_EQ(dialogs_.shownWith, std::vector<BOOL>{TRUE});
    EXPECT_FALSE(status_->IsDropoutPending()) << "closing the report acknowledges the dropout";
    {
        CAppRegKey key(u"Audio Dropout", 0, kRegRootCurrentUser, FALSE);
        // The default of 7 is neither on nor off, so a missing value cannot pass for the expected
        // 0.
        EXPECT_EQ(key.GetDWord(u"Show Dropout Dialog", 7), 0u) << "the box is written back";
    }
    // Without a pending dropout a Shift-click does nothing.
    ClickPane(CMainStatusBar::kDropout, Qt::ShiftModifier);
    EXPECT_EQ(dialogs_.shownWith.size(), 1u);

    // A plain click acknowledges a new one: the pane goes back to blank.
    factory_.last->dropoutCount = 3;
    status_->CheckDropouts();
    EXPECT_EQ(PanePixel(CMainStatusBar::kDropout, 0), CMainStatusBar::kRed);
    ClickPane(CMainStatusBar::kDropout);
    EXPECT_FALSE(status_->IsDropoutPending());
    EXPECT_EQ(PanePixel(CMainStatusBar::kDropout, 0), face);
    // Still one report from the earlier Shift-click: a plain click acknowledges without opening
    // it.
    EXPECT_EQ(dialogs_.shownWith.size(), 1u);
}

// A dropout while stopped: the clock goes back to the project's now time and the audio transport
// stops; one while playing leaves both to the transport.
TEST_F(MainStatusBarTest, ADropoutWhileStoppedTakesTheClockBackToTheNowTimeAndStopsTheAudio) {
    {
        CAppRegKey key(u"Audio Dropout", 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(u"Show Dropout Dialog", 0);
    }
    MakeBar();
    // Connected, the project moves its clock when it places the now time.
    ASSERT_TRUE(SUCCEEDED(seq_->ConnectHost()));
    // Places the now time at 480 ticks, the position a dropout while stopped has to return to.
    ASSERT_EQ(seq_->SetNowWholeTicks(480), S_OK);
    ITimeServer* clock = seq_->GetTimeServer();
    ASSERT_NE(clock, nullptr);
    std::uint32_t dropouts = 1;
    for (const BOOL playing : {FALSE, TRUE}) {
        SCOPED_TRACE(playing ? "playing" : "stopped");
        // Moves the clock away from 480 as if it had run on. The check that ranOn differs from 480
        // makes sure a return to the now time can be noticed at all.
        ASSERT_EQ(clock->SetNow(4.0), S_OK);
        const std::int32_t ranOn = seq_->GetNowWholeTicks();
        ASSERT_NE(ranOn, 480);
        // Reading the resync request and the journal empties them of what the preparation left
        // behind, so the checks below see just what CheckDropouts caused.
        state_.TakeCoreResyncRequest();
        audioJournal_.Take();
        shell_.playing = playing;
        factory_.last->dropoutCount = ++dropouts;
        status_->CheckDropouts();
        EXPECT_TRUE(status_->IsDropoutPending());
        // Stopped, the clock is back at 480, one resync is requested and the audio is stopped.
        // Playing, the clock stays where it ran to, no resync is requested and no stop appears in
        // the journal.
        EXPECT_EQ(seq_->GetNowWholeTicks(), playing ? ranOn : 480);
        EXPECT_EQ(state_.TakeCoreResyncRequest(), playing ? 0 : 1);
        EXPECT_EQ(audioJournal_.Contains("audio stop"), !playing);
        // Acknowledges this dropout so that the second pass does not start with one pending.
        status_->ResetDropoutCount();
    }
}

TEST_F(MainStatusBarTest, TheDiskTextIsWrittenOnlyWhenWhatItSaysChanges) {
    shell_.clockMs = 10000;
    Idle();
    ASSERT_EQ(diskQueries_, 1);
    EXPECT_EQ(status_->GetPaneText(CMainStatusBar::kDiskSpace), CString(u"/: 100 MB free (25%)"));
    // Not asked again within two seconds.
    shell_.clockMs += 1999;
    Idle();
    EXPECT_EQ(diskQueries_, 1);
    // Asked again; the same answer leaves the pane alone.
    status_->SetPaneText(CMainStatusBar::kDiskSpace, u"untouched");
    // Now exactly 2000 ms have passed since the query at 10000, so the two-second limit itself
    // already counts as due.
    shell_.clockMs += 1;
    Idle();
    EXPECT_EQ(diskQueries_, 2);
    // The marker text would be gone if the bar had written the pane again, even with the same
    // words.
    EXPECT_EQ(status_->GetPaneText(CMainStatusBar::kDiskSpace), CString(u"untouched"));
    // No answer, or a disk of no size: the pane keeps its text.
    diskFree_ = 50ull << 20;
    // The free space is already down to 50 MB, so any write would replace the marker. The first
    // case gives a usable size but reports failure; the second reports success with a total of 0,
    // from which no percentage can be formed.
    for (const auto& [answers, total] : {std::pair{FALSE, 400ull << 20}, std::pair{TRUE, 0ull}}) {
        diskAnswers_ = answers;
        diskTotal_ = total;
        shell_.clockMs += 2000;
        Idle();
        EXPECT_EQ(status_->GetPaneText(CMainStatusBar::kDiskSpace), CString(u"untouched"));
    }
    // A change is written; while recording the disk is asked every second.
    diskAnswers_ = TRUE;
    diskTotal_ = 400ull << 20;
    shell_.recording = TRUE;
    // One second is half the normal interval, so this query comes about only because recording is
    // on.
    shell_.clockMs += 1000;
    Idle();
    // 50 of 400 MB is 12.5%, which the pane shows as 12%.
    EXPECT_EQ(status_->GetPaneText(CMainStatusBar::kDiskSpace), CString(u"/: 50 MB free (12%)"));
}

TEST_F(MainStatusBarTest, MetersComeFromTheStoredPictureWhileNothingChangedAndStayInsideThePane) {
    MsbLoad processor, disk;
    SetProcessorMeter(&processor);
    SetDiskMeter(&disk);
    RECT inside = PaneInside(CMainStatusBar::kMeters);
    // One pixel further in than the pane's inside, so the probes fall within the meters. The
    // processor meter lies left of the middle and the disk meter right of it.
    InflateRect(&inside, -1, -1);
    const int middle = (inside.left + inside.right) / 2;
    auto at = [&](int x) {
        status_->UpdateWindow();
        return clientPixel(status_->m_hWnd, x, inside.bottom - 1);
    };
    struct Case {
        float cpu, io;
        // A COLORREF keeps red in its lowest byte, so 0x4020FF is the lit red at a meter's end and
        // 0x000080 its dark form; 0x5AF050 and 0x607B60 are the lit and dark green at the start.
        COLORREF cpuStart, ioEnd;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.5f, 1.0f, 0x5AF050, 0x4020FF},
        {3.0f, -0.5f, 0x5AF050, 0x000080},  // over full: lit to the end; below 0: dark
        {nan, 2.0f, 0x607B60, 0x4020FF},    // no number: dark
    };
    std::int64_t clock = 100000;
    for (const Case& c : cases) {
        processor.load = c.cpu;
        disk.load = c.io;
        clock += 1000;
        shell_.clockMs = clock;
        status_->RefreshMeters();
        EXPECT_EQ(at(inside.left + 1), c.cpuStart) << c.cpu;
        // The right end of the processor meter lights only at full load: 0.5 leaves it dark and
        // 3.0 lights it. NaN fails the comparison, so dark is expected there too.
        EXPECT_EQ(at(middle - 3), c.cpu >= 1.0f ? COLORREF{0x4020FF} : COLORREF{0x000080}) << c.cpu;
        EXPECT_EQ(at(inside.right - 1), c.ioEnd) << c.io;
    }
    // Unchanged values: the pane is painted again from the stored picture.
    const int draws = status_->GetMeterPictureDraws();
    // Forces a full repaint without a new reading. The processor load is still NaN from the last
    // case, so the stored picture has to serve even for a value that does not equal itself.
    status_->Invalidate(TRUE);
    EXPECT_EQ(at(inside.right - 1), COLORREF{0x4020FF});
    EXPECT_EQ(status_->GetMeterPictureDraws(), draws);
    disk.load = 0.0f;
    shell_.clockMs += 1000;
    status_->RefreshMeters();
    EXPECT_EQ(at(inside.right - 1), COLORREF{0x000080});
    // One changed load costs exactly one new drawing of the picture.
    EXPECT_EQ(status_->GetMeterPictureDraws(), draws + 1);
}

// The disk pane asks about the project's own audio folder; without one, the configured folder.
TEST_F(MainStatusBarTest, TheDiskPaneAsksAboutTheProjectsOwnAudioFolder) {
    // Replaces the fixture's fixed folder with the bar's own lookup, which takes the folder from
    // the project's audio document.
    status_->SetAudioFolderQuery(&CMainStatusBar::ProjectAudioFolder);
    factory_.last->recordFolder = u"/songs/first/Audio";
    shell_.clockMs = 10000;
    Idle();
    ASSERT_EQ(diskQueries_, 1);
    EXPECT_EQ(diskFolder_, u"/songs/first/Audio");
    factory_.last->recordFolder.clear();
    EXPECT_EQ(CMainStatusBar::ProjectAudioFolder(seq_), CString()) << "no program: no configured folder";
    EXPECT_EQ(CMainStatusBar::ProjectAudioFolder(nullptr), CString());
}

// When the last project goes, the lamps go dark and the format pane shows what the audio
// engine would give a new project.
TEST_F(MainStatusBarTest, WithoutAProjectTheFormatComesFromTheEngineAndTheLampsGoDark) {
    // The extension factory, the output path and AUD.INI must all be in place before
    // StartAudioEngine, which works from them.
    SetAudioExtensionFactory(&GetAudExtensionFactory());
    platform::audio::SetFileOutputPath((registry_.path() / "played.wav").string());
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when the engine starts. Its rate of 22050 and depth of 24 reappear in the expected text
    // "22.05 kHz, 24-bit".
    std::ofstream(registry_.path() / "AUD.INI")
        << "[Wave]\nProfiledMME=1\nDefaultSampleRate=22050\nFileBitDepth=24\nLatencyMsec=100\n";
    ASSERT_EQ(StartAudioEngine(kCoreValueWave), 0);
    std::vector<CTrack*> tracks = Tracks();
    tracks[0]->SetMute(TRUE);
    Idle();
    // Kept to show later that the text really changed and did not merely happen to match the
    // engine's format.
    const CString withProject = status_->GetPaneText(CMainStatusBar::kFormat);
    EXPECT_TRUE(status_->GetMuteLamp());
    // Only the shell loses its project; seq_ itself lives on until TearDown destroys it, its muted
    // track included. The dark lamp therefore follows from the missing active project.
    shell_.active = nullptr;
    Idle();
    const CString engine = status_->GetPaneText(CMainStatusBar::kFormat);
    EXPECT_NE(engine, withProject);
    EXPECT_EQ(engine, CString(u"22.05 kHz, 24-bit"));
    EXPECT_FALSE(status_->GetMuteLamp());
    EXPECT_EQ(PanePixel(CMainStatusBar::kMute, 0), GetSysColor(COLOR_BTNFACE));
    while (GetAudioStartCount() > 0) StopAudioEngine();
    // Reset after the loop above has stopped the engine as often as it was started.
    SetAudioExtensionFactory(nullptr);
    platform::audio::SetFileOutputPath({});
}

// The lamps against the real automation library: groups that switch a bus or an aux path off
// light the mute lamp, a soloed bus in the graph lights the solo lamp, and the lamp clicks
// give those groups 0 and take the automation's record arming away.
class MainStatusBarAutomationTest : public MainStatusBarTest {
protected:
    void SetUp() override {
        if (!pelmoxa_.Registered())
            GTEST_SKIP() << "the automation library could not be registered";
        automation_ = pelmoxa_.NewDocument(&time_);
        ASSERT_TRUE(automation_);
        // The document has to be handed to the factory before the base SetUp creates the project.
        // The factory gets a bare pointer, and automation_ holds the reference.
        factory_.defaultAutomationDoc = automation_.Get();
        MainStatusBarTest::SetUp();
    }
    // The connections drop their groups before the base class destroys the project, and the
    // automation document is released last, after the project that used it.
    void TearDown() override {
        for (auto& c : connections_)
            c->DropGroup();
        connections_.clear();
        MainStatusBarTest::TearDown();
        automation_.Reset();
    }
    // A group holding one connection of the container kind and parameter.
    platform::com::ComPtr<IParamConnectionGroup> Group(std::uint8_t n, const GUID& container, const GUID& parameter) {
        platform::com::ComPtr<IParamConnectionGroups> groups;
        EXPECT_EQ(seq_->GetParamConnectionGroups(groups.GetAddressOf()), S_OK);
        GUID groupId = platform::com::guidOf("6E000000-0000-0000-0000-000000000001");
        // Adding n to the first field gives each call its own ids: n = 2 turns the group id into
        // 6E000002-… and the connection id into C0000002-…. Within one test n must therefore not
        // repeat.
        groupId.Data1 += n;
        platform::com::ComPtr<IParamConnectionGroup> group;
        EXPECT_EQ(groups->Create(&groupId, nullptr, group.GetAddressOf()), S_OK);
        GUID connId = platform::com::guidOf("C0000000-0000-0000-0000-000000000001");
        connId.Data1 += n;
        auto c = vexil_test::FakeParamConnection::Make(connId, CONNTYPE_STRIP);
        c->containerId = container;
        c->containerNum = 1;
        c->containerHandle = 1;
        c->parameterType = parameter;
        c->parameterNum = n;
        EXPECT_EQ(group->Advise(c.Get()), S_OK);
        // Kept so that TearDown can detach the connection from its group.
        connections_.push_back(c);
        return group;
    }
    // Starts at -1.0, so a call that wrote nothing cannot be mistaken for a switch at 0 or 1.
    static double Current(IParamConnectionGroup* group) {
        double value = -1.0;
        EXPECT_EQ(group->GetCurrentValue(&value), S_OK);
        return value;
    }

    vexil_test::FakeTimeConvert time_;
    vexil_test::PelmoxaDocuments pelmoxa_;
    platform::com::ComPtr<IAutomationDoc> automation_;
    std::vector<platform::com::ComPtr<vexil_test::FakeParamConnection>> connections_;
};

// Used as the connections' parameter type; the two ids below serve as container kinds next to
// CONTAINER_BUS.
constexpr GUID kMsbSwitch = platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A");
constexpr GUID kMsbAux = platform::com::guidOf("C4CC0A5F-D848-4AF6-BA70-19645791BCBC");
constexpr GUID kMsbMain = platform::com::guidOf("4EBCC744-E83E-4C85-AC92-6177217BD097");

TEST_F(MainStatusBarAutomationTest, SwitchedOffBusesLightTheMuteLampAndItsClickSwitchesThemOn) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    struct Case {
        const char* name;
        GUID container;
        bool lights;
    };
    // The mains are the counterexample: their group at 1.0 must not light the lamp, yet the click
    // still sets it to 0.
    const Case cases[] = {{"bus", CONTAINER_BUS, true}, {"aux", kMsbAux, true}, {"mains", kMsbMain, false}};
    std::uint8_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Groups from earlier cases stay in the project. They do not disturb this one because the
        // click of their own case brought them to 0.
        auto group = Group(++n, c.container, kMsbSwitch);
        ASSERT_EQ(group->Notify(nullptr, 1.0, FALSE), S_OK);
        ASSERT_EQ(Current(group.Get()), 1.0);
        Idle();
        EXPECT_EQ(status_->GetMuteLamp(), c.lights ? TRUE : FALSE);
        EXPECT_EQ(PanePixel(CMainStatusBar::kMute, 0), c.lights ? CMainStatusBar::kYellow : face);
        ClickPane(CMainStatusBar::kMute);
        Idle();
        EXPECT_EQ(Current(group.Get()), 0.0) << "the click switches every bus kind back on";
        EXPECT_FALSE(status_->GetMuteLamp());
        EXPECT_EQ(PanePixel(CMainStatusBar::kMute, 0), face);
    }
    // A switch group left at 0 keeps the lamp dark.
    Idle();
    EXPECT_FALSE(status_->GetMuteLamp());
}

TEST_F(MainStatusBarAutomationTest, ASoloedBusInTheGraphLightsTheSoloLamp) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // The answer is an HRESULT in which S_OK means soloed and S_FALSE means not. Both are success
    // codes, so SUCCEEDED could not tell them apart.
    factory_.last->topology.busSoloed = S_OK;
    Idle();
    EXPECT_TRUE(status_->GetSoloLamp());
    EXPECT_EQ(PanePixel(CMainStatusBar::kSolo, 0), CMainStatusBar::kGreen);
    factory_.last->topology.busSoloed = S_FALSE;
    Idle();
    EXPECT_FALSE(status_->GetSoloLamp());
    EXPECT_EQ(PanePixel(CMainStatusBar::kSolo, 0), face);
}

TEST_F(MainStatusBarAutomationTest, TheArmLampClickTakesTheRecordArmingFromTheAutomation) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // One group belongs to a track and one to a bus, so the click has to reach both kinds.
    auto first = Group(1, CONTAINER_TRACK, kMsbSwitch);
    auto second = Group(2, CONTAINER_BUS, kMsbSwitch);
    ASSERT_EQ(first->EnableRecord(TRUE), S_OK);
    ASSERT_EQ(second->EnableRecord(TRUE), S_OK);
    shell_.automationArmed = TRUE;
    Idle();
    EXPECT_EQ(status_->GetArmLamp(), 2);
    // Not while the transport runs.
    shell_.playing = TRUE;
    ClickPane(CMainStatusBar::kArm);
    // IsRecordEnabled answers S_OK for armed and S_FALSE for not armed; the click during playback
    // must leave it at S_OK.
    EXPECT_EQ(first->IsRecordEnabled(), S_OK);
    shell_.playing = FALSE;
    shell_.hints.clear();
    ClickPane(CMainStatusBar::kArm);
    EXPECT_EQ(first->IsRecordEnabled(), S_FALSE);
    EXPECT_EQ(second->IsRecordEnabled(), S_FALSE);
    shell_.automationArmed = FALSE;  // what the shell reads from the groups now
    Idle();
    EXPECT_EQ(status_->GetArmLamp(), 0);
    EXPECT_EQ(PanePixel(CMainStatusBar::kArm, 0), face);
    // The same two hints in the same order as when armed tracks are cleared.
    ASSERT_EQ(shell_.hints.size(), 2u);
    EXPECT_EQ(shell_.hints[0].first, 6);
    EXPECT_EQ(shell_.hints[1].first, 8);
}

}  // namespace

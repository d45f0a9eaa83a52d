// The document's catalogue rows that act without an edit command, in the program's main window:
// their enable tests over the transport states, commands sent to the main window as a bound key
// sends them, and the automation offset switch over a fake set of connection groups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "foundation/text/string_helpers.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/status_bar.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_param_group.h"
#include "tests/support/setup_only_shell_dialogs.h"
#include "interfaces/time_view_dialogs.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/commands/bus_commands.h"
#include "ui/commands/doc_catalogue_rows.h"
#include "ui/commands/freeze_command_rows.h"
#include "ui/commands/freeze_settings.h"
#include "ui/commands/loop_clip_rows.h"
#include "ui/commands/loop_remix.h"
#include "ui/shell/shell_state.h"

namespace {

using doc_window_test::DocWindowTest;
using doc_window_test::ItemAnswerCmdUI;

class DocCatalogueWindowTest : public DocWindowTest {
protected:
    ItemAnswerCmdUI Ask(UINT id) {
        ItemAnswerCmdUI ui = AskItem(id);
        EXPECT_NE(ui.enabled, -1) << id;
        return ui;
    }
    // The command as a bound key sends it: through the main window's queue.
    void Send(UINT id) {
        ::PostMessageW(frameHwnd_, WM_COMMAND, id, 0);
        Turn();
    }
    // Edit > Clips > Clip Looping and Options > Cache Patches, by mouse.
    void ClipLoopingByMenu() { ClickEditSubmenu(Qt::Key_I, kClipsItems, kClipLoopingItem, {}); }
    void CachePatchesByMenu() { ClickMenu(kOptionsMenu, kOptionsItems, kCachePatchesItem); }
    static constexpr int kClipsItems = 6, kClipLoopingItem = 5;
    static constexpr int kOptionsMenu = 4, kOptionsItems = 19, kCachePatchesItem = 13;
    std::int64_t Samples(const CXTime& t) { return t.GetSamples(nullptr, 0); }
    std::int64_t LoopSamples(std::int64_t uticks) {
        return CXTime(doc_->GetSeq()->GetTimeServer(), uticks).GetSamples(nullptr, 0);
    }
};

TEST_F(DocCatalogueWindowTest, EnableTestsFollowTheTransportStates) {
    enum State { kIdle, kPlaying, kRecording, kSpecialPlay };
    struct Row {
        UINT id;
        bool on[4];  // idle, playing, recording, special play
    };
    std::vector<Row> rows;
    for (const UINT id : commands::kReservedDocCommands)
        rows.push_back({id, {false, false, false, false}});
    rows.push_back({commands::kCmdReservedWhileNotRecording, {true, true, false, true}});
    rows.push_back({commands::kCmdDocumentSwitch, {true, true, true, true}});
    rows.push_back({commands::kCmdAutomationOffsetMode, {true, true, true, true}});
    rows.push_back({commands::kCmdAutomationOffsetModeAlt, {true, true, true, true}});
    rows.push_back({commands::kCmdEchoAllTracks, {true, true, false, true}});
    rows.push_back({commands::kCmdInsertAudioBus, {true, true, false, true}});
    rows.push_back({commands::kCmdInsertSurroundBus, {true, true, false, true}});
    for (int state = kIdle; state <= kSpecialPlay; ++state) {
        shell::ResetShellState();
        if (state == kPlaying || state == kSpecialPlay)
            shell::SetTransportPlaying(TRUE);
        if (state == kRecording) {
            shell::SetTransportPlaying(TRUE);
            shell::SetTransportRecording(TRUE);
        }
        if (state == kSpecialPlay)
            shell::SetSpecialPlayRunning(TRUE);
        for (const Row& row : rows)
            EXPECT_EQ(Ask(row.id).enabled, row.on[state] ? 1 : 0) << "id " << row.id << " state " << state;
    }
    shell::ResetShellState();
    // The reserved commands change nothing when they arrive anyway.
    const int hints = view_.selectionHints;
    for (const UINT id : commands::kReservedDocCommands)
        Send(id);
    EXPECT_EQ(view_.selectionHints, hints);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
}

TEST_F(DocCatalogueWindowTest, LoopRangeBecomesTheSelection) {
    CSeq* seq = doc_->GetSeq();
    seq->SetLoopStart(std::int64_t{960} * 65536);
    seq->SetLoopEnd(std::int64_t{3840} * 65536);
    const int hints = view_.selectionHints;
    Send(commands::kCmdLoopRangeToSelection);
    EXPECT_EQ(Samples(Selection()->GetFrom()), LoopSamples(std::int64_t{960} * 65536));
    EXPECT_EQ(Samples(Selection()->GetThru()), LoopSamples(std::int64_t{3840} * 65536));
    EXPECT_GT(Samples(Selection()->GetThru()), Samples(Selection()->GetFrom()));
    EXPECT_EQ(view_.selectionHints, hints + 1);
}

TEST_F(DocCatalogueWindowTest, AnInvertedLoopGivesTheEmptyRangeAtItsStart) {
    CSeq* seq = doc_->GetSeq();
    seq->SetLoopEnd(std::int64_t{960} * 65536);
    seq->SetLoopStart(std::int64_t{1920} * 65536);
    Send(commands::kCmdLoopRangeToSelection);
    const std::int64_t start = LoopSamples(std::int64_t{1920} * 65536);
    EXPECT_EQ(Samples(Selection()->GetFrom()), start);
    EXPECT_EQ(Samples(Selection()->GetThru()), start);
}

TEST_F(DocCatalogueWindowTest, PlayRangeBecomesTheSelectionWithThruNeverBeforeFrom) {
    CSeq* seq = doc_->GetSeq();
    CSeqShuttleProps shuttle(seq->GetShuttleProps());
    shuttle.from = 480 * CSeqShuttleProps::kOneTick;
    shuttle.thru = 1920 * CSeqShuttleProps::kOneTick;
    seq->SetShuttleProps(shuttle);
    Send(commands::kCmdShuttleRangeToSelection);
    ITimeServer* times = seq->GetTimeServer();
    EXPECT_EQ(Samples(Selection()->GetFrom()), Samples(CXTime(times, std::int32_t{480})));
    EXPECT_EQ(Samples(Selection()->GetThru()), Samples(CXTime(times, std::int32_t{1920})));
}

TEST_F(DocCatalogueWindowTest, TheDocumentSwitchFlipsClearsTheSelectionAndSendsHint13) {
    AddTrack(102);
    Selection()->SelectTrack(102, TRUE, 0, 0xFFFFFFFF);
    EXPECT_EQ(Ask(commands::kCmdDocumentSwitch).checked, 1);
    const int hints = view_.selectionHints;
    Send(commands::kCmdDocumentSwitch);
    EXPECT_EQ(Ask(commands::kCmdDocumentSwitch).checked, 0);
    EXPECT_FALSE(Selection()->CheckTrackSelected(102, FALSE));
    EXPECT_EQ(view_.selectionHints, hints + 1);
    Send(commands::kCmdDocumentSwitch);
    EXPECT_EQ(Ask(commands::kCmdDocumentSwitch).checked, 1);
    EXPECT_EQ(view_.selectionHints, hints + 2);
}

// Freeze options (sent as a bound key sends it): the page opens in its own sheet and, once the
// sheet is closed, the window that had the focus has it again.
TEST_F(DocCatalogueWindowTest, FreezeOptionsOpenInTheirSheetAndGiveTheFocusBack) {
    const HWND field = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, 0, 0, 60, 20, frameHwnd_, nullptr,
                                       nullptr, nullptr);
    ASSERT_NE(field, nullptr);
    ::SetFocus(field);
    ASSERT_EQ(::GetFocus(), field);
    bool shown = false;
    vexil_test::whenModal({[&shown] {
        const HWND page = dialog_input::FindPageWith(CFreezeOptionsDlg::kTailDuration);
        if (!page)
            return false;
        shown = true;
        const HWND dialog = dialog_input::FindEditDialog(IDCANCEL);
        if (!dialog)
            return false;
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    }});
    Send(commands::kCmdFreezeOptions);
    Turn();
    EXPECT_TRUE(shown);
    EXPECT_EQ(::GetFocus(), field);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
    ::DestroyWindow(field);
}

// The loop-clip pitch steps (sent as their bound keys send them): each selected loop clip moves a
// semitone as an undo step of its own; a selected clip that does not loop and a loop clip without
// selected events are left alone.
TEST_F(DocCatalogueWindowTest, LoopPitchStepsMoveEachSelectedLoopClipASemitone) {
    const double semitone = std::pow(2.0, 1.0 / 12.0);
    AddTrack(102);
    AddTrack(103);
    AddTrack(104);
    CStream* loop = Track(102)->GetStreamAt(0);
    CStream* plain = Track(103)->GetStreamAt(0);
    CStream* unselected = Track(104)->GetStreamAt(0);
    PutSelectedNotes(unselected, {0});
    ASSERT_NE(unselected->EnsureLoopRemix(), nullptr);
    unselected->GetLoopRemix()->SetLoopClip(TRUE);
    Selection()->SelectNone();
    PutSelectedNotes(loop, {0, 480});
    PutSelectedNotes(plain, {0, 480});
    ASSERT_NE(loop->EnsureLoopRemix(), nullptr);
    loop->GetLoopRemix()->SetLoopClip(TRUE);
    ASSERT_FALSE(Selection()->HasSelectedEvents(unselected));

    Send(commands::kCmdLoopPitchUp);
    EXPECT_NEAR(loop->GetLoopRemix()->GetPitchRatio(), semitone, 1e-12);
    EXPECT_EQ(plain->GetLoopRemix(), nullptr);
    EXPECT_DOUBLE_EQ(unselected->GetLoopRemix()->GetPitchRatio(), 1.0);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
    Send(commands::kCmdLoopPitchUp);
    Send(commands::kCmdLoopPitchDown);
    EXPECT_NEAR(loop->GetLoopRemix()->GetPitchRatio(), semitone, 1e-12);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 3);
    UndoByKey();
    EXPECT_NEAR(loop->GetLoopRemix()->GetPitchRatio(), semitone * semitone, 1e-12);
    RedoByKey();
    EXPECT_NEAR(loop->GetLoopRemix()->GetPitchRatio(), semitone, 1e-12);
}

TEST_F(DocCatalogueWindowTest, EchoOfAllTracksSwitchesThePlayedTracksTogether) {
    AddTrack(102);
    AddTrack(103);
    Track(103)->GetStrip().SetInputEcho(1);
    EXPECT_EQ(Ask(commands::kCmdEchoAllTracks).checked, 1);
    // One echoing track: every track goes off.
    Send(commands::kCmdEchoAllTracks);
    EXPECT_EQ(Track(102)->GetStrip().GetInputEcho(), 0);
    EXPECT_EQ(Track(103)->GetStrip().GetInputEcho(), 0);
    EXPECT_EQ(Ask(commands::kCmdEchoAllTracks).checked, 0);
    // None: every track goes on.
    Send(commands::kCmdEchoAllTracks);
    EXPECT_NE(Track(102)->GetStrip().GetInputEcho(), 0);
    EXPECT_NE(Track(103)->GetStrip().GetInputEcho(), 0);
    EXPECT_EQ(Ask(commands::kCmdEchoAllTracks).checked, 1);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
}

// Select Linked Clips (sent as its bound key sends it): with one clip of a linked pair selected the
// item is on, and the command selects the other one too; a selected clip that is linked to none,
// or no selected events, keeps it off.
TEST_F(DocCatalogueWindowTest, SelectLinkedClipsTakesTheOtherClipsOfTheSelectedClipsData) {
    AddTrack(102);
    AddTrack(103);
    AddTrack(104);
    CStream* a = Track(102)->GetStreamAt(0);
    PutSelectedNotes(a, {0, 480});
    CStream* b = a->Clone(Track(103), CStream::kCloneShared, 1, nullptr);
    ASSERT_NE(b, nullptr);
    CStream* plain = Track(104)->GetStreamAt(0);
    Selection()->SelectNone();
    EXPECT_EQ(Ask(commands::kCmdSelectLinkedClips).enabled, 0) << "nothing selected";
    PutSelectedNotes(plain, {0});
    EXPECT_EQ(Ask(commands::kCmdSelectLinkedClips).enabled, 0) << "a clip linked to none";
    Selection()->SelectNone();
    ASSERT_EQ(Selection()->SelectStream(a), 1);
    ASSERT_FALSE(Selection()->IsStreamSelected(b));
    EXPECT_EQ(Ask(commands::kCmdSelectLinkedClips).enabled, 1);
    const int hints = view_.selectionHints;
    Send(commands::kCmdSelectLinkedClips);
    EXPECT_TRUE(Selection()->IsStreamSelected(b));
    EXPECT_TRUE(Selection()->IsStreamSelected(a));
    EXPECT_FALSE(Selection()->IsStreamSelected(plain));
    EXPECT_EQ(view_.selectionHints, hints + 1);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
}

// The shell's dialogs, offering the project files and clean-audio-disk dialogs and counting them.
class FileDialogsDouble final : public vexil_test::SetupOnlyShellDialogs {
public:
    BOOL HasDialog(Dialog which) override {
        return which == Dialog::kProjectFiles || which == Dialog::kCleanAudioDisk ? TRUE : FALSE;
    }
    std::intptr_t RunDialog(Dialog which, CWnd*) override {
        runs.push_back(which);
        return IDOK;
    }
    std::intptr_t RunDropoutReport(BOOL*, CWnd*) override { return IDCANCEL; }
    LONG_PTR RunProjectFiles(HWND, const ProjectFilesInfo& info) override {
        titles.push_back(info.title);
        return IDOK;
    }
    std::vector<Dialog> runs;
    std::vector<std::u16string> titles;
};

// File > Project Files (by mouse) and the document's Clean Audio Disk (sent as a command message):
// each runs its dialog once; the clean-up only while the transport stands, and neither item does
// anything without its dialog.
TEST_F(DocCatalogueWindowTest, ProjectFilesAndCleanAudioDiskRunTheirDialogs) {
    // File: New, New from Template, Open, Close, a separator, Save, Save As, Copy Project Audio,
    // Project Files, Import, Export, a separator, the recent files, a separator and Exit.
    constexpr int kFileItems = 15, kProjectFilesItem = 8;
    EXPECT_EQ(Ask(commands::kCmdDocCleanAudioDisk).enabled, 0) << "no dialogs";
    ClickMenu(0, kFileItems, kProjectFilesItem);
    FileDialogsDouble dialogs;
    shell::SetShellDialogs(&dialogs);
    ClickMenu(0, kFileItems, kProjectFilesItem);
    ASSERT_EQ(dialogs.titles.size(), 1u);
    EXPECT_EQ(dialogs.titles[0], doc_->GetTitle().str());
    EXPECT_EQ(Ask(commands::kCmdDocCleanAudioDisk).enabled, 1);
    Send(commands::kCmdDocCleanAudioDisk);
    EXPECT_EQ(dialogs.runs, std::vector<IShellDialogs::Dialog>{IShellDialogs::Dialog::kCleanAudioDisk});
    shell::SetTransportPlaying(TRUE);
    EXPECT_EQ(Ask(commands::kCmdDocCleanAudioDisk).enabled, 0) << "not while the transport runs";
    shell::ResetShellState();
    shell::SetShellDialogs(nullptr);
}

// The time views' dialogs as far as the marker item uses them: the documents it was asked for.
class MarkerDialogsDouble final : public ITimeViewDialogs {
public:
    BOOL PickMarkerTime(void*, std::int64_t*) override { return FALSE; }
    BOOL RunMeterKeyDialog(void*) override { return FALSE; }
    BOOL RunTempoDialog(void*, BOOL) override { return FALSE; }
    BOOL RunSeriesOfTemposDialog(void*) override { return FALSE; }
    BOOL InsertMarkerAtNow(void* document) override {
        asked.push_back(document);
        return TRUE;
    }
    BOOL EditMarker(void*, CMarkerMap*, CMarker*, CWnd*) override { return FALSE; }
    std::vector<void*> asked;
};

// Insert > Marker, by mouse: the time views add the marker at the project's now time; without
// them the item is off.
TEST_F(DocCatalogueWindowTest, InsertMarkerAsksTheTimeViewsForAMarkerAtNow) {
    // Insert without plug-ins: two greyed plug-in placeholders, Audio Files, Audio Bus, Surround
    // Bus, a separator, Bank/Patch Change, Marker and the greyed MIDI plug-ins placeholder.
    constexpr int kInsertMenu = 7, kInsertItems = 9, kMarkerItem = 7;
    const auto off = ClickMenu(kInsertMenu, kInsertItems, -1, {commands::kCmdInsertMarkerAtNow});
    ASSERT_EQ(off.size(), 1u);
    EXPECT_FALSE(off[0].enabled);
    MarkerDialogsDouble dialogs;
    SetTimeViewDialogs(&dialogs);
    ClickMenu(kInsertMenu, kInsertItems, kMarkerItem);
    SetTimeViewDialogs(nullptr);
    EXPECT_EQ(dialogs.asked, std::vector<void*>{static_cast<CQuorvaneDoc*>(doc_)});
}

// Options > Cache Patches, by mouse: on only while a port keeps a patch cache; the
// status text shows while the ports cache and is cleared afterwards, and a port that refuses is
// told with message 17333 after the work.
TEST_F(DocCatalogueWindowTest, PatchCachingShowsItsStatusAndTellsARefusingPort) {
    vexil_test::FakeMidiOutPorts ports;
    ports.portCount = 2;
    AddTrack(102);
    EXPECT_EQ(Ask(commands::kCmdCachePatches).enabled, 0) << "no port keeps a cache";
    ports.portProperties = {{1, kMidiPortCachesPatches}};
    EXPECT_EQ(Ask(commands::kCmdCachePatches).enabled, 1);
    CStatusBar& status = frame_->GetStatusBar();
    const CString idle = CString(LoadResString(CMainFrame::kIdlePrompt));
    std::vector<CString> shown;
    ports.whileCaching = [&] { shown.push_back(status.GetPaneText(0)); };
    struct Case {
        const char* name;
        bool refuses;
    };
    for (const Case c : {Case{"accepted", false}, Case{"refused", true}}) {
        SCOPED_TRACE(c.name);
        ports.refusingPorts.clear();
        if (c.refuses)
            ports.refusingPorts.insert(1);
        ports.cached.clear();
        shown.clear();
        messages_.texts.clear();
        status.SetPaneText(0, u"before");
        CachePatchesByMenu();
        ASSERT_EQ(ports.cached.size(), 1u);
        EXPECT_EQ(ports.cached[0].port, 1);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], CString(LoadResString(commands::kCachingPatchesText)));
        EXPECT_EQ(status.GetPaneText(0), idle) << "cleared in every case";
        if (c.refuses) {
            ASSERT_EQ(messages_.texts.size(), 1u);
            EXPECT_EQ(messages_.texts[0], std::u16string(LoadResString(commands::kPatchCachingFailedText)));
        } else {
            EXPECT_TRUE(messages_.texts.empty());
        }
    }
}

// Edit > Clips > Clip Looping, by mouse, over audio clips and a MIDI clip: a clip of
// 256 beats and a MIDI clip loop; one whose estimate is 512 beats is told with message 17572 and
// left; a looping clip stops looping. Each switched clip is one undo step; afterwards the
// selection holds the last stream of the dictionary whole.
TEST_F(DocCatalogueWindowTest, TheLoopClipSwitchLoopsTheSelectedClipsWithinTheLimits) {
    for (std::int32_t id : {102, 103, 104, 105})
        AddTrack(id);
    const std::int32_t beat = static_cast<std::int32_t>(doc_->GetSeq()->GetTimeServer()->GetSampleRate() / 2);
    auto audioClip = [&](std::int32_t track, std::int32_t frames) {
        CStream* stream = CStream::CreateStream(Track(track), 0, CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        CEvent wave{vexil_test::FakeAudioEvent(frames)};
        CXTime at(doc_->GetSeq()->GetTimeServer(), std::int32_t{0});
        wave.SetTime(at);
        EXPECT_EQ(stream->InsertEvent(0, wave), 1);
        stream->SetLength(CXTime(doc_->GetSeq()->GetTimeServer(), std::int64_t{frames / beat} * 960 * 65536), 0);
        return stream;
    };
    CStream* longest = audioClip(102, 256 * beat);
    CStream* tooLong = audioClip(103, 512 * beat);
    CStream* looping = audioClip(104, 4 * beat);
    ASSERT_TRUE(ApplyLoopRemixSettings(looping, TRUE, FALSE, doc_));
    ASSERT_TRUE(looping->IsLoopEnabled());
    CStream* midi = Track(105)->GetStreamAt(0);
    Selection()->SelectNone();
    EXPECT_EQ(Ask(commands::kCmdToggleLoopClips).enabled, 0) << "nothing selected";
    PutSelectedNotes(midi, {0, 960, 1920, 2880});
    for (CStream* s : {longest, tooLong, looping})
        ASSERT_EQ(Selection()->SelectStream(s), 1);
    const std::int32_t before = doc_->GetUndoHistory()->GetCount();
    EXPECT_EQ(Ask(commands::kCmdToggleLoopClips).enabled, 1);
    messages_.texts.clear();
    ClipLoopingByMenu();
    EXPECT_TRUE(midi->IsLoopEnabled());
    EXPECT_TRUE(longest->IsLoopEnabled()) << "256 beats is within the limits";
    EXPECT_FALSE(tooLong->IsLoopEnabled());
    EXPECT_FALSE(looping->IsLoopEnabled());
    ASSERT_EQ(messages_.texts.size(), 1u);
    CString expected;
    expected.Format(LoadResString(commands::kLoopBeatsOutOfRangeText), 512, 1, 256);
    EXPECT_EQ(messages_.texts[0], expected.str());
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), before + 3) << "one step per switched clip";
    CStream* last = Selection()->GetStreamCount() > 0 ? Selection()->GetStreamAt(Selection()->GetStreamCount() - 1)
                                                      : nullptr;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(Selection()->GetStreamCount(), 1) << "the rest of the selection is cleared";
    EXPECT_TRUE(Selection()->IsStreamSelected(last));
    // One undo takes back one clip's switch; redo applies it again.
    auto switched = [&] {
        return int{midi->IsLoopEnabled()} + int{longest->IsLoopEnabled()} + int{!looping->IsLoopEnabled()};
    };
    EXPECT_EQ(switched(), 3);
    UndoByKey();
    EXPECT_EQ(switched(), 2);
    RedoByKey();
    EXPECT_EQ(switched(), 3);

    shell::SetTransportPlaying(TRUE);
    shell::SetTransportRecording(TRUE);
    EXPECT_EQ(Ask(commands::kCmdToggleLoopClips).enabled, 0) << "not while recording";
    shell::ResetShellState();
}

// The rows that need a selection or a service, as one table over the selection (a linked clip
// selected, or nothing) and the transport states, with every service they use present.
TEST_F(DocCatalogueWindowTest, SelectionAndServiceRowsFollowTheSelectionAndTheTransportStates) {
    vexil_test::FakeMidiOutPorts ports;
    ports.portCount = 1;
    ports.portProperties = {{0, kMidiPortCachesPatches}};
    FileDialogsDouble dialogs;
    MarkerDialogsDouble markers;
    SetTimeViewDialogs(&markers);
    AddTrack(102);
    AddTrack(103);
    CStream* a = Track(102)->GetStreamAt(0);
    PutSelectedNotes(a, {0, 480});
    ASSERT_NE(a->Clone(Track(103), CStream::kCloneShared, 1, nullptr), nullptr);
    enum State { kIdle, kPlaying, kRecording, kSpecialPlay };
    struct Row {
        UINT id;
        bool on[4];     // with the linked clip selected: idle, playing, recording, special play
        bool empty[4];  // with nothing selected
    };
    const Row rows[] = {
        {commands::kCmdSelectLinkedClips, {true, true, true, true}, {false, false, false, false}},
        {commands::kCmdToggleLoopClips, {true, true, false, true}, {false, false, false, false}},
        {commands::kCmdCachePatches, {true, true, true, true}, {true, true, true, true}},
        {commands::kCmdDocCleanAudioDisk, {true, false, false, false}, {true, false, false, false}},
        {commands::kCmdInsertMarkerAtNow, {true, true, true, true}, {true, true, true, true}},
    };
    for (const bool selected : {true, false}) {
        Selection()->SelectNone();
        if (selected)
            ASSERT_EQ(Selection()->SelectStream(a), 1);
        for (int state = kIdle; state <= kSpecialPlay; ++state) {
            shell::ResetShellState();
            shell::SetShellDialogs(&dialogs);
            if (state != kIdle)
                shell::SetTransportPlaying(TRUE);
            if (state == kRecording)
                shell::SetTransportRecording(TRUE);
            if (state == kSpecialPlay)
                shell::SetSpecialPlayRunning(TRUE);
            for (const Row& row : rows)
                EXPECT_EQ(Ask(row.id).enabled, (selected ? row.on : row.empty)[state] ? 1 : 0)
                    << "id " << row.id << " state " << state << (selected ? " selected" : " empty");
        }
    }
    shell::ResetShellState();
    SetTimeViewDialogs(nullptr);
}

// The loop-clip switch on a MIDI clip takes the project's tempo at the clip as the loop's: 8 and
// 1000 beats a minute loop, just outside them message 17573 leaves the clip alone.
TEST_F(DocCatalogueWindowTest, TheLoopClipSwitchKeepsAMidiClipsTempoWithinTheLimits) {
    AddTrack(102);
    CStream* midi = Track(102)->GetStreamAt(0);
    PutSelectedNotes(midi, {0, 960, 1920, 2880});
    const struct {
        std::int32_t tempo;  // beats a minute times 100
        bool loops;
    } cases[] = {{100001, false}, {100000, true}, {799, false}, {800, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tempo);
        doc_->GetSeq()->GetTempoMap()->GetEntry(0)->tempo = c.tempo;
        if (!Selection()->IsStreamSelected(midi))
            ASSERT_EQ(Selection()->SelectStream(midi), 1);
        messages_.texts.clear();
        ClipLoopingByMenu();
        EXPECT_EQ(midi->IsLoopEnabled(), c.loops);
        if (c.loops) {
            EXPECT_TRUE(messages_.texts.empty());
            // Switched off again for the next case.
            Send(commands::kCmdToggleLoopClips);
            EXPECT_FALSE(midi->IsLoopEnabled());
        } else {
            ASSERT_EQ(messages_.texts.size(), 1u);
            EXPECT_EQ(messages_.texts[0], std::u16string(LoadResString(commands::kLoopTempoOutOfRangeText)));
        }
    }
}

// The offset switch over a set of groups: two offsetable, one that is not.
class AutomationOffsetSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        groups_.allGroups = {&a_, &b_, &fixed_};
        groups_.offsetableGroups = {&a_, &b_};
    }
    vexil_test::FakeAutomationDocument groups_;
    vexil_test::FakeParamGroup a_{platform::com::guidOf("6E1B2A10-0000-4000-8000-000000000001")};
    vexil_test::FakeParamGroup b_{platform::com::guidOf("6E1B2A10-0000-4000-8000-000000000002")};
    vexil_test::FakeParamGroup fixed_{platform::com::guidOf("6E1B2A10-0000-4000-8000-000000000003")};
};

TEST_F(AutomationOffsetSwitchTest, WithNoGroupInOffsetModeTheOffsetableGroupsAndTheDefaultGoToOffset) {
    groups_.offsetModeCount = 0;
    EXPECT_FALSE(commands::IsAnyGroupInOffsetMode(&groups_));
    EXPECT_TRUE(commands::ToggleAutomationOffsetMode(&groups_));
    EXPECT_EQ(groups_.defaultOffsetModesSet, std::vector<std::int32_t>{1});
    EXPECT_EQ(a_.notifyModesSet, std::vector<std::int32_t>{1});
    EXPECT_EQ(b_.notifyModesSet, std::vector<std::int32_t>{1});
    EXPECT_TRUE(fixed_.notifyModesSet.empty());
}

TEST_F(AutomationOffsetSwitchTest, WithAGroupInOffsetModeEveryGroupAndTheDefaultGoToAbsolute) {
    groups_.offsetModeCount = 1;
    EXPECT_TRUE(commands::IsAnyGroupInOffsetMode(&groups_));
    EXPECT_TRUE(commands::ToggleAutomationOffsetMode(&groups_));
    EXPECT_EQ(groups_.defaultOffsetModesSet, std::vector<std::int32_t>{0});
    for (auto* group : {&a_, &b_, &fixed_})
        EXPECT_EQ(group->notifyModesSet, std::vector<std::int32_t>{0});
}

TEST_F(AutomationOffsetSwitchTest, AFailingCountCountsAsNoGroupInOffsetMode) {
    groups_.offsetModeCount = 3;
    groups_.offsetModeCountResult = E_FAIL;
    EXPECT_FALSE(commands::IsAnyGroupInOffsetMode(&groups_));
    EXPECT_TRUE(commands::ToggleAutomationOffsetMode(&groups_));
    EXPECT_EQ(groups_.defaultOffsetModesSet, std::vector<std::int32_t>{1});
    EXPECT_FALSE(commands::ToggleAutomationOffsetMode(nullptr));
}

}  // namespace

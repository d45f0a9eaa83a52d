// Recording through the record command on the real engine: MIDI input from a JACK client
// lands on the armed tracks whose input filters take it, the stop commits each pass as named
// clips under one undo group, pressing record again punches out (loop off) or stops (loop
// on), and an auto-armed current track is disarmed again after the commit. A run in which the
// JACK server missed a cycle is not judged.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "midi/engine/seq_engine.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "audio/data/aud_error.h"
#include "audio/data/status/last_audio_error.h"
#include "model/streams/clip.h"
#include "model/streams/record_streams.h"
#include "model/streams/stream.h"
#include "model/undo/undo_history.h"
#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/name_list.h"
#include "midi/engine_state.h"
#include "midi/ports/port_selection.h"
#include "platform/com/class_registry.h"
#include "platform/midi/devices.h"
#include "platform/system/clock.h"
#include "platform/system/dynlib.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/loopback_engine_rig.h"
#include "tests/support/registry_folder.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/ui/shell/record_test_support.h"
#include "tests/ui/shell/transport_menu_driver.h"
#include "interfaces/track_folder_edits.h"
#include "ui/shell/record_commit.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/shell/transport_commands.h"

namespace {

using vexil_test::RecordJackTest;

CString PassName(int pass) {
    CString name(LoadResString(shell::kUntitledTakeText));
    CString suffix;
    suffix.Format(u" %d", pass);
    return name + suffix;
}

TEST_F(RecordJackTest, RecordFromStoppedCommitsOneNamedClipThatUndoAndRedoMove) {
    ASSERT_NO_FATAL_FAILURE(BuildRecordProject());
    EXPECT_TRUE(commands_.GetCommandState(ID_TRANSPORT_RECORD).enabled);
    commands_.OnRecord();
    ASSERT_TRUE(shell_.playing);
    ASSERT_TRUE(shell_.recording);
    EXPECT_TRUE(commands_.GetCommandState(ID_TRANSPORT_RECORD).checked);
    ASSERT_TRUE(PlayNote(60));
    ASSERT_TRUE(PlayNote(64));
    commands_.OnStop();
    SKIP_ON_XRUN();
    EXPECT_FALSE(shell_.playing);
    EXPECT_FALSE(shell_.recording);

    CTrack* track = Track(1);
    std::vector<CStream*> clips = StreamsWithEvents(track);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(Keys(clips[0]), (std::vector<int>{60, 64}));
    EXPECT_EQ(clips[0]->GetName(), PassName(1));
    // The clip's window holds the notes, so that playback plays them.
    std::int32_t lastNote = 0;
    clips[0]->GetLastEventTick(&lastNote, false);
    EXPECT_LE(clips[0]->GetAbsStart().GetTick(), lastNote);
    EXPECT_GT(clips[0]->GetAbsEnd().GetTick(), lastNote);
    // The events were spread under the wait cursor and the status text, both given back after.
    const HCURSOR wait = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT));
    ASSERT_EQ(shell_.statusTexts.size(), 2u);
    EXPECT_EQ(shell_.statusTexts[0], CString(LoadResString(shell::kDistributingText)));
    EXPECT_EQ(shell_.statusCursors[0], wait);
    EXPECT_NE(GetCursor(), wait);
    // One undo step, named for the recording.
    ASSERT_EQ(document_->history.GetCount(), 1);
    EXPECT_EQ(document_->history.GetAt(0)->GetName(), CString(LoadResString(shell::kRecordUndoText)));

    ASSERT_TRUE(document_->history.Undo());
    EXPECT_TRUE(StreamsWithEvents(track).empty());
    ASSERT_TRUE(document_->history.Redo());
    clips = StreamsWithEvents(track);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(Keys(clips[0]), (std::vector<int>{60, 64}));

    // A plain play and stop afterwards commits nothing again.
    commands_.OnPlay();
    ASSERT_TRUE(shell_.playing);
    commands_.OnStop();
    EXPECT_EQ(document_->history.GetCount(), 1);
    EXPECT_EQ(StreamsWithEvents(track).size(), 1u);
}

// A clip takes the name the output instrument gives the track's bank and patch, else the
// untitled text, then the pass number.
TEST_F(RecordJackTest, ClipsAreNamedByThePatchOfTheOutputInstrumentThenThePass) {
    ASSERT_NO_FATAL_FAILURE(BuildRecordProject());
    InitNameLists();
    auto* synth = new CInstrument(u"Record Test Synth");
    ASSERT_TRUE(AddInstrument(synth));
    CWComPtr<CNameList> pads(new CRealNameList(128, u"Pads", nullptr));
    pads->SetName(5, u"Warm Pad");
    synth->SetPatchNames(2, pads);
    CTrack* track = Track(1);
    CStrip& strip = track->GetStrip();
    AssignInstrument(strip.port.load(), strip.channel, synth);
    strip.bank = 2;
    strip.patch = 5;

    std::vector<CString> names;
    for (const std::int32_t patch : {5, -1}) {
        strip.patch = patch;
        const std::vector<CStream*> before = StreamsWithEvents(track);
        commands_.OnRecord();
        ASSERT_TRUE(shell_.recording);
        ASSERT_TRUE(PlayNote(60));
        commands_.OnStop();
        for (CStream* clip : StreamsWithEvents(track))
            if (std::find(before.begin(), before.end(), clip) == before.end())
                names.push_back(clip->GetName());
    }
    delete synth;
    ShutdownNameLists();
    SKIP_ON_XRUN();
    EXPECT_EQ(names, (std::vector<CString>{CString(u"Warm Pad 1"), PassName(2)}));
}

TEST_F(RecordJackTest, RecordAgainPunchesOutWithTheLoopOffAndStopsWithTheLoopOn) {
    ASSERT_NO_FATAL_FAILURE(BuildRecordProject());
    // Loop off: the second press punches out and playback goes on; notes after it stay out.
    commands_.OnRecord();
    ASSERT_TRUE(shell_.recording);
    ASSERT_TRUE(PlayNote(60));
    commands_.OnRecord();
    EXPECT_TRUE(shell_.playing);
    EXPECT_FALSE(shell_.recording);
    EXPECT_TRUE(GetSeqEngineState()->IsPlaying());
    ASSERT_TRUE(PlayNote(62));
    // Punching in again while playing records into a further take.
    commands_.OnRecord();
    ASSERT_TRUE(shell_.recording);
    ASSERT_TRUE(PlayNote(65));
    commands_.OnStop();
    SKIP_ON_XRUN();
    std::vector<int> keys;
    for (CStream* s : StreamsWithEvents(Track(1)))
        for (int k : Keys(s))
            keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<int>{60, 65}));
    EXPECT_EQ(document_->history.GetCount(), 1);

    // Loop on: record while only playing beeps and changes nothing; while recording it stops.
    seq_->SetLoopEnabled(TRUE);
    commands_.OnPlay();
    ASSERT_TRUE(shell_.playing);
    commands_.OnRecord();
    EXPECT_EQ(shell_.beeps, 1);
    EXPECT_FALSE(shell_.recording);
    EXPECT_TRUE(shell_.playing);
    commands_.OnStop();
    commands_.OnRecord();
    ASSERT_TRUE(shell_.recording);
    commands_.OnRecord();
    EXPECT_FALSE(shell_.recording);
    EXPECT_FALSE(shell_.playing);
    EXPECT_FALSE(GetSeqEngineState()->IsPlaying());
}

// The recording tests with the program's main frame over the same shell, for the commands as
// the user reaches them: Alt+T and the Transport popup's mnemonics.
class RecordMenuJackTest : public RecordJackTest {
protected:
    void TearDown() override {
        if (frame_ && IsWindow(frameHwnd_))
            frame_->DestroyWindow();
        app_.m_pMainWnd = nullptr;
        RecordJackTest::TearDown();
    }
    bool OpenFrame() {
        frame_ = new CMainFrame(shell_test::PartsOverShell(shell_));
        if (!shell_test::ShowProjectFrame(frame_, app_)) {
            frame_ = nullptr;
            return false;
        }
        frameHwnd_ = frame_->m_hWnd;
        return true;
    }
    // Transport > Record.
    void ChooseRecord() { shell_test::ChooseFromTransport(frameHwnd_, {{shell_test::kTransportMenu, Qt::Key_C}}); }

    CWinApp app_;
    CMainFrame* frame_ = nullptr;
    HWND frameHwnd_ = nullptr;
};

// With the loop on, Transport > Record loops the MIDI engine over the loop range (its pending
// locate, in whole ticks, halves rounded up): the engine goes round and each pass becomes a take
// in the track, the clips named with their takes and counted on from the track's takes. Record
// chosen again stops, dropping the locate; the pass is one undo step.
TEST_F(RecordMenuJackTest, ALoopRecordingLoopsTheEngineAndKeepsATakePerPass) {
    ASSERT_NO_FATAL_FAILURE(BuildRecordProject());
    ASSERT_TRUE(OpenFrame());
    seq_->SetLoopEnabled(TRUE);
    seq_->SetLoopStart(0x8000);  // half a tick: the engine loops from tick 1
    seq_->SetLoopEnd(std::int64_t{960} << 16);
    seq_->SetLoopRecordMode(0);
    seq_->SetRecordMode(0);
    ChooseRecord();
    ASSERT_TRUE(shell_.recording);
    std::int32_t start = 0;
    std::int32_t end = 0;
    ASSERT_TRUE(GetSeqEngineState()->GetPendingLocate(&start, &end));
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 960);
    ASSERT_TRUE(PlayNote(60));
    // One pass lasts 0.6 s; the engine's wrap is a take boundary of the recording.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (GetRecordTakeNumber() < 1 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(GetRecordTakeNumber(), 1) << "the engine did not loop";
    EXPECT_LT(seq_->GetNowWholeTicks(), 960) << "the now time stays inside the loop";
    ASSERT_TRUE(PlayNote(64));
    ChooseRecord();  // the loop is on: chosen again it stops
    SKIP_ON_XRUN();
    EXPECT_FALSE(shell_.playing);
    EXPECT_FALSE(shell_.recording);
    EXPECT_FALSE(GetSeqEngineState()->GetPendingLocate(nullptr, nullptr));

    CTrack* track = Track(1);
    CStream* first = nullptr;
    CStream* second = nullptr;
    for (CStream* clip : StreamsWithEvents(track)) {
        const std::vector<int> keys = Keys(clip);
        if (keys == std::vector<int>{60})
            first = clip;
        else if (keys == std::vector<int>{64})
            second = clip;
    }
    ASSERT_TRUE(first && second) << "each note in the take of its pass";
    EXPECT_LT(first->GetTakeNumber(), second->GetTakeNumber());
    EXPECT_EQ(first->GetTakeIndex(), first->GetTakeNumber()) << "a fresh track counts from 0";
    EXPECT_EQ(second->GetTakeIndex(), second->GetTakeNumber());
    EXPECT_TRUE(track->IsTakeCountValid());
    EXPECT_GT(track->GetTakeCount(), second->GetTakeNumber());
    CString takeText;
    takeText.Format(LoadResString(shell::kTakeText), second->GetTakeNumber() + 1);
    EXPECT_EQ(second->GetName(), PassName(1) + CString(u", ") + takeText);
    ASSERT_EQ(document_->history.GetCount(), 1);
    ASSERT_TRUE(document_->history.Undo());
    EXPECT_TRUE(StreamsWithEvents(track).empty());
    ASSERT_TRUE(document_->history.Redo());
    EXPECT_EQ(StreamsWithEvents(track).size(), 2u);
}

TEST_F(RecordJackTest, AnAutoArmedCurrentTrackIsDisarmedAfterTheCommit) {
    ASSERT_NO_FATAL_FAILURE(BuildRecordProject());
    CTrack* track = Track(1);
    track->SetRecordArm(FALSE);
    EXPECT_FALSE(commands_.GetCommandState(ID_TRANSPORT_RECORD).enabled);
    shell_.allowUnArmed = TRUE;
    shell_.recordIntoCurrent = TRUE;
    ASSERT_TRUE(commands_.GetCommandState(ID_TRANSPORT_RECORD).enabled);
    commands_.OnRecord();
    ASSERT_TRUE(shell_.recording);
    EXPECT_TRUE(track->GetStrip().recordArmed);
    ASSERT_TRUE(PlayNote(67));
    commands_.OnStop();
    SKIP_ON_XRUN();
    EXPECT_FALSE(track->GetStrip().recordArmed);
    EXPECT_EQ(commands_.GetRecordCommit().GetAutoArmedTrack(), -1);
    // Armed and disarmed, each told for the track.
    const auto& notices = document_->notices;
    int armChanges = 0;
    for (std::size_t i = 0; i + 1 < notices.size(); ++i)
        if (notices[i] == vexil_test::FakeProjectDocument::Notice{kHintTrackState, 1} &&
            notices[i + 1] == vexil_test::FakeProjectDocument::Notice{kHintTrackStrip, 1})
            ++armChanges;
    EXPECT_EQ(armChanges, 2);
    const std::vector<CStream*> clips = StreamsWithEvents(track);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(Keys(clips[0]), (std::vector<int>{67}));
}

// Two armed tracks, the first taking only channel 3 and the second every channel but 3: a
// note on channel 3 lands on the first only, one on channel 1 on the second only.
TEST_F(RecordJackTest, EachArmedTrackTakesTheChannelsItsFilterLetsThrough) {
    ASSERT_NO_FATAL_FAILURE(BuildRecordProject());
    CTrack* second = CTrack::CreateTrack(seq_, 2, 0, 1);
    ASSERT_NE(second, nullptr);
    rig_->factory.last->topology.tracks.push_back(2);
    second->GetStrip().input = 0;
    second->GetStrip().inputFilter.EnableAllInputs();
    second->GetStrip().inputFilter.SetChannelMaskOfAllInputs(0xFFFF & ~(1u << 2));
    second->GetStrip().SetInputEcho(1);
    second->SetRecordArm(TRUE);
    Track(1)->GetStrip().inputFilter.SetChannelMaskOfAllInputs(1u << 2);
    Track(1)->GetStrip().SetInputEcho(1);
    commands_.OnRecord();
    ASSERT_TRUE(shell_.recording);
    ASSERT_TRUE(PlayNote(50, 2));
    ASSERT_TRUE(PlayNote(51, 0));
    commands_.OnStop();
    SKIP_ON_XRUN();
    const std::vector<CStream*> first = StreamsWithEvents(Track(1));
    const std::vector<CStream*> other = StreamsWithEvents(second);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(Keys(first[0]), (std::vector<int>{50}));
    EXPECT_EQ(Keys(other[0]), (std::vector<int>{51}));
    // Both clips of the pass carry its name, and one undo step takes both away.
    EXPECT_EQ(first[0]->GetName(), PassName(1));
    EXPECT_EQ(other[0]->GetName(), PassName(1));
    ASSERT_TRUE(document_->history.Undo());
    EXPECT_TRUE(StreamsWithEvents(Track(1)).empty());
    EXPECT_TRUE(StreamsWithEvents(second).empty());
}

// Replace mode with no track armed: the current track is armed for the pass and what the pass
// covered, from its start to the stop, is wiped from the track's clip as part of the Record
// step; undo brings it back and redo wipes it again.
TEST_F(RecordJackTest, AReplaceRecordingWipesWhatItCoveredAsPartOfTheRecordStep) {
    ASSERT_NO_FATAL_FAILURE(BuildRecordProject({{0, 60, 60}, {480, 62, 60}, {960, 64, 60},
                                               {2880, 65, 60}, {9600, 67, 60}}));
    CTrack* track = Track(1);
    track->SetRecordArm(FALSE);
    track->GetStrip().input = -1;
    shell_.allowUnArmed = TRUE;
    seq_->SetRecordMode(1);
    commands_.OnRecord();
    ASSERT_TRUE(shell_.recording);
    EXPECT_EQ(commands_.GetRecordCommit().GetWipeList().GetCount(), 1);
    EXPECT_TRUE(track->GetStrip().statusFlags & shell::kStripReplacing);
    ASSERT_TRUE(WaitForNowPast(1000));
    commands_.OnStop();
    SKIP_ON_XRUN();
    const std::int32_t stoppedAt = static_cast<std::int32_t>(seq_->GetAuxTime() >> 16);
    ASSERT_LT(stoppedAt, 2880) << "the machine was too slow to stop in time";
    EXPECT_FALSE(track->GetStrip().statusFlags & shell::kStripReplacing);
    EXPECT_EQ(commands_.GetRecordCommit().GetWipeList().GetCount(), 0);

    std::vector<CStream*> clips = StreamsWithEvents(track);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(Keys(clips[0]), (std::vector<int>{65, 67}));
    ASSERT_EQ(document_->history.GetCount(), 1);
    ASSERT_TRUE(document_->history.Undo());
    EXPECT_EQ(Keys(clips[0]), (std::vector<int>{60, 62, 64, 65, 67}));
    ASSERT_TRUE(document_->history.Redo());
    EXPECT_EQ(Keys(clips[0]), (std::vector<int>{65, 67}));
}

// The record command with the engine's state but no running engine, so that every start is
// refused.
class RecordNoEngine : public testing::Test {
protected:
    RecordNoEngine() { SetSeqEngineState(&state_); }
    ~RecordNoEngine() override {
        state_.SetCurrentSeq(nullptr, 0);
        SetSeqEngineState(nullptr);
    }
    vexil_test::ScopedConfigFolder home_;
    vexil_test::Journal journal_;
    vexil_test::FakeAudioDocumentFactory factory_{&journal_};
    CEngineState state_;
};

// A loop recording in replace mode wipes the loop range before it starts; when the start is
// refused the range comes back and the wipe is not left to be redone.
TEST_F(RecordNoEngine, ARefusedLoopRecordStartPutsTheLoopRangeBackAndLeavesNothingToRedo) {
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    factory_.last->topology.tracks.push_back(1);  // in the project's track order
    CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    std::int32_t index = 0;
    const std::pair<std::int32_t, int> notes[] = {{0, 60}, {480, 62}, {960, 64}, {4800, 65}};
    for (const auto& [tick, key] : notes) {
        CEvent e(CEvent::NOTE);
        e.SetKey(static_cast<std::uint8_t>(key));
        e.SetVelocity(100);
        e.SetDuration(60);
        e.SetTick(tick);
        ASSERT_TRUE(stream->InsertEvent(index++, e));
    }
    track->GetStrip().input = 0;
    track->SetRecordArm(TRUE);
    seq->SetLoopEnabled(TRUE);
    seq->SetLoopStart(0);
    seq->SetLoopEnd(std::int64_t{1920} << 16);
    seq->SetRecordMode(1);
    {
        vexil_test::FakeProjectDocument doc(seq);
        vexil_test::FakeTransportShell shell;
        shell.active = seq;
        shell.document = &doc;
        shell.currentTrack = 1;
        CTransportCommands commands(shell);
        commands.OnRecord();
        EXPECT_FALSE(shell.playing);
        EXPECT_FALSE(shell.recording);
        EXPECT_EQ(vexil_test::RecordJackTest::Keys(stream), (std::vector<int>{60, 62, 64, 65}));
        EXPECT_EQ(doc.history.GetCount(), 0);
        EXPECT_FALSE(doc.history.CanRedo());
        doc.history.Redo();
        EXPECT_EQ(vexil_test::RecordJackTest::Keys(stream), (std::vector<int>{60, 62, 64, 65}));
    }
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
}

// A loop recording hands the audio engine its record loop in samples before the start and
// resets the graph once (as play does); the refused start takes the record loop back and drops the MIDI
// engine's pending locate. The engine takes no locate to a loop that does not end after it
// starts.
TEST_F(RecordNoEngine, ALoopRecordStartGivesTheAudioLoopAndARefusedStartTakesTheLoopsBack) {
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    factory_.last->topology.tracks.push_back(1);
    track->GetStrip().input = 0;
    track->SetRecordArm(TRUE);
    seq->SetLoopEnabled(TRUE);
    seq->SetLoopStart(std::int64_t{480} << 16);
    seq->SetLoopEnd(std::int64_t{1920} << 16);
    seq->SetRecordMode(0);
    vexil_test::ClockJournal audioJournal;
    vexil_test::FakeAudioTransport audio(&audioJournal);
    {
        vexil_test::FakeProjectDocument doc(seq);
        vexil_test::FakeTransportShell shell;
        shell.active = seq;
        shell.document = &doc;
        shell.currentTrack = 1;
        CTransportCommands commands(shell);
        commands.OnRecord();
        EXPECT_FALSE(shell.recording);
        std::vector<std::string> loops;
        for (const std::string& entry : audioJournal.Take())
            if (entry.rfind("audio record loop", 0) == 0)
                loops.push_back(entry);
        const std::string given = "audio record loop " + std::to_string(seq->TicksToSamples(480, 0)) + " " +
                                  std::to_string(seq->TicksToSamples(1920, 0));
        EXPECT_EQ(loops, (std::vector<std::string>{given, "audio record loop clear"}));
        EXPECT_FALSE(state_.GetPendingLocate(nullptr, nullptr)) << "the refusal drops the locate";
        EXPECT_EQ(factory_.last->topology.resetNodesCalls, 1);
        // Play resets the graph before its start too.
        commands.OnPlay();
        EXPECT_EQ(factory_.last->topology.resetNodesCalls, 2);
    }
    state_.SetPendingLocate(1920, 1920);
    EXPECT_FALSE(state_.GetPendingLocate(nullptr, nullptr)) << "an empty loop is no locate";
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
}

// A pass on the audio clock that the audio engine ended with a full disk says so at the commit
// (the engine's last error is taken); on another clock the commit leaves the error alone.
TEST_F(RecordNoEngine, AnAudioClockPassEndedByAFullDiskShowsItsMessage) {
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    {
        vexil_test::FakeProjectDocument doc(seq);
        vexil_test::FakeTransportShell shell;
        shell.active = seq;
        shell.document = &doc;
        shell::CRecordCommit commit(shell);
        struct Case {
            std::int32_t clock;
            HRESULT error;
            std::vector<UINT> messages;
        };
        const Case cases[] = {
            {3, static_cast<HRESULT>(0x8CA00106u), {shell::kAudioDiskFullText}},
            {3, static_cast<HRESULT>(0x8CA00101u), {}},
            {0, static_cast<HRESULT>(0x8CA00106u), {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "clock " << c.clock << " error " << std::hex << c.error);
            shell.messages.clear();
            seq->SetClockSource(c.clock);
            ASSERT_EQ(seq->GetClockSource(), c.clock);
            SetLastAudioError(c.error);
            commit.CommitRecording(seq, FALSE);
            EXPECT_EQ(shell.messages, c.messages);
            EXPECT_TRUE(shell.messageTexts.empty());
            HRESULT left = S_OK;
            GetLastAudioError(nullptr, &left);
            EXPECT_EQ(left, c.clock == 3 ? S_OK : c.error) << "only the audio clock takes the error";
        }
    }
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
}

// Three loop passes kept in one track: the engine's list holds a take per pass. In replace mode
// only the newest take sounds: the first, which began before the range, keeps what it recorded
// before the range start, the middle one is muted; in add mode every take sounds. The clips
// are named with their take, and the commit is one undo step.
TEST_F(RecordNoEngine, LoopTakesInOneTrackLeaveOnlyTheNewestSoundingInReplaceMode) {
    for (const std::int32_t recordMode : {1, 0}) {
        SCOPED_TRACE(recordMode == 1 ? "replace" : "add");
        CSeq* seq = CSeq::CreateDefault();
        ASSERT_NE(seq, nullptr);
        CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
        ASSERT_NE(track, nullptr);
        factory_.last->topology.tracks.push_back(1);
        track->GetStrip().input = 0;
        track->SetRecordArm(TRUE);
        seq->SetRecordMode(recordMode);
        seq->SetLoopRecordMode(0);
        CSeqShuttleProps range = seq->GetShuttleProps();
        range.from = std::int64_t{480} << 16;
        range.thru = std::int64_t{1440} << 16;
        seq->SetShuttleProps(range);
        // Take 0 from tick 0 (before the range), takes 1 and 2 inside it.
        const std::int32_t starts[] = {0, 480, 480};
        for (std::int32_t take = 0; take < 3; ++take) {
            CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
            ASSERT_NE(stream, nullptr);
            for (std::int32_t i = 0; i < 2; ++i) {
                CEvent e(CEvent::NOTE);
                e.SetKey(static_cast<std::uint8_t>(60 + take * 2 + i));
                e.SetVelocity(100);
                e.SetDuration(60);
                e.SetTick(starts[take] + i * 600);
                ASSERT_TRUE(stream->InsertEvent(i, e));
            }
            stream->SetTakeNumber(take);
            GetRecordStreamList().Add(stream);
        }
        SetRecordTakeNumber(2);
        // In add mode the track holds two takes of an earlier loop recording: the new takes
        // count on from the last of them.
        if (recordMode == 0) {
            track->SetTakeCountValid();
            track->SetTakeCount(2);
        }
        {
            vexil_test::FakeProjectDocument doc(seq);
            vexil_test::FakeTransportShell shell;
            shell.active = seq;
            shell.document = &doc;
            shell::CRecordCommit commit(shell);
            commit.CommitRecording(seq, FALSE);

            std::vector<CStream*> takes = vexil_test::RecordJackTest::StreamsWithEvents(track);
            ASSERT_EQ(takes.size(), 3u);
            std::sort(takes.begin(), takes.end(),
                      [](CStream* a, CStream* b) { return a->GetTakeNumber() < b->GetTakeNumber(); });
            std::vector<std::uint32_t> flags;
            std::vector<CString> names;
            std::vector<std::int32_t> indices;
            for (CStream* take : takes) {
                ASSERT_NE(take->GetClipPtr(), nullptr);
                flags.push_back(take->GetClipPtr()->GetFlags() & CClip::kMuted);
                names.push_back(take->GetName());
                indices.push_back(take->GetTakeIndex());
            }
            EXPECT_TRUE(track->IsTakeCountValid());
            EXPECT_EQ(track->GetTakeCount(), 3);
            EXPECT_EQ(indices, recordMode == 0 ? (std::vector<std::int32_t>{1, 2, 3}) : (std::vector<std::int32_t>{0, 1, 2}));
            const std::int64_t firstEnd = takes[0]->GetAbsEnd().GetTicks64();
            if (recordMode == 1) {
                EXPECT_EQ(flags, (std::vector<std::uint32_t>{0, CClip::kMuted, 0}));
                EXPECT_EQ(firstEnd, range.from) << "the first take ends where the range starts";
            } else {
                EXPECT_EQ(flags, (std::vector<std::uint32_t>{0, 0, 0}));
                EXPECT_GT(firstEnd, range.from) << "an added take keeps its end";
            }
            for (std::int32_t take = 0; take < 3; ++take) {
                CString expected = LoadResString(shell::kUntitledTakeText);
                CString takeText;
                takeText.Format(LoadResString(shell::kTakeText), take + 1);
                expected += u" 1, ";
                expected += takeText;
                EXPECT_EQ(names[static_cast<std::size_t>(take)], expected);
            }
            ASSERT_EQ(doc.history.GetCount(), 1);
            ASSERT_TRUE(doc.history.Undo());
            EXPECT_TRUE(vexil_test::RecordJackTest::StreamsWithEvents(track).empty());
            ASSERT_TRUE(doc.history.Redo());
            EXPECT_EQ(vexil_test::RecordJackTest::StreamsWithEvents(track).size(), 3u);
        }
        ResetRecordState();
        EXPECT_EQ(CSeq::Destroy(seq), S_OK);
    }
}

// An audio recording in replace mode without the loop wipes, on the recording track, exactly
// the spans its audio events sound: a clip the first span lies inside is split into two clips
// around it, a clip the second span covers whole leaves the track, and a clip on a track that
// did not record stays. Undo brings the old clips back as they were and takes the recording
// away; redo wipes again.
TEST_F(RecordNoEngine, AnAudioReplaceRecordingWipesExactlyTheRecordedSpansAndSplitsAClip) {
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    CTrack* track = CTrack::CreateTrack(seq, 1, -1, 1);
    CTrack* other = CTrack::CreateTrack(seq, 2, -1, 1);
    ASSERT_TRUE(track && other);
    factory_.last->topology.tracks.push_back(1);
    factory_.last->topology.tracks.push_back(2);
    ASSERT_TRUE(track->IsAudioTrack());
    auto audioClip = [](CTrack* on, std::int32_t tick, std::int32_t frames) {
        CStream* stream = CStream::CreateStream(on, 0, CStream::kTrackStream);
        if (!stream)
            return stream;
        CEvent wave{vexil_test::FakeAudioEvent(frames)};
        wave.SetTick(tick);
        EXPECT_EQ(stream->InsertEvent(0, wave), 1);
        return stream;
    };
    const std::int32_t rate = 44100;
    CStream* whole = audioClip(track, 0, 8 * rate);     // split around the first span
    CStream* covered = audioClip(track, 15360, rate / 4);  // under the second span
    CStream* elsewhere = audioClip(other, 0, 8 * rate);
    ASSERT_TRUE(whole && covered && elsewhere);
    if (whole->GetAudioEventCount() == 0)
        GTEST_SKIP() << "an audio event cannot be made here";
    auto edges = [](CStream* s) {
        return std::pair<std::int64_t, std::int64_t>(s->GetAbsStart().GetTicks64(), s->GetAbsEnd().GetTicks64());
    };
    const auto wholeEdges = edges(whole);
    const auto elsewhereEdges = edges(elsewhere);
    ASSERT_GT(wholeEdges.second, std::int64_t{3840} << 16) << "the clip lasts past the first span";

    // The pass: one record stream on the armed track with two takes of audio.
    CStream* recorded = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(recorded, nullptr);
    CEvent first{vexil_test::FakeAudioEvent(rate / 2)};
    first.SetTick(1920);
    CEvent second{vexil_test::FakeAudioEvent(rate)};
    second.SetTick(14400);
    ASSERT_EQ(recorded->InsertEvent(0, first), 1);
    ASSERT_EQ(recorded->InsertEvent(1, second), 1);
    auto span = [&](std::int32_t i) {
        CXTime start;
        const CEvent* event = recorded->GetEventAndTime(i, &start);
        CXTime end(start);
        end += event->GetDuration(recorded->GetConverter(), false);
        return std::pair<std::int64_t, std::int64_t>(start.GetTicks64(), end.GetTicks64());
    };
    const auto firstSpan = span(0);
    const auto secondSpan = span(1);
    ASSERT_LT(firstSpan.second, wholeEdges.second);
    ASSERT_LE(secondSpan.first, edges(covered).first);
    ASSERT_GE(secondSpan.second, edges(covered).second);
    GetRecordStreamList().Add(recorded);
    track->GetStrip().input = 0;
    track->SetRecordArm(TRUE);
    seq->SetRecordMode(1);
    seq->SetLoopEnabled(FALSE);
    {
        vexil_test::FakeProjectDocument doc(seq);
        vexil_test::FakeTransportShell shell;
        shell.active = seq;
        shell.document = &doc;
        shell::CRecordCommit commit(shell);
        commit.CommitRecording(seq, FALSE);

        auto clipsOf = [](CTrack* t) {
            std::vector<std::pair<std::int64_t, std::int64_t>> clips;
            for (std::int32_t i = 0; i < t->GetStreamCount(); ++i)
                if (CStream* s = t->GetStreamAt(i); s && s->GetAudioEventCount() > 0)
                    clips.emplace_back(s->GetAbsStart().GetTicks64(), s->GetAbsEnd().GetTicks64());
            std::sort(clips.begin(), clips.end());
            return clips;
        };
        const auto recordedEdges = edges(recorded);
        const std::vector<std::pair<std::int64_t, std::int64_t>> wiped = {
            {wholeEdges.first, firstSpan.first},
            recordedEdges,
            {firstSpan.second, wholeEdges.second},
        };
        auto sorted = [](std::vector<std::pair<std::int64_t, std::int64_t>> v) {
            std::sort(v.begin(), v.end());
            return v;
        };
        EXPECT_EQ(clipsOf(track), sorted(wiped)) << "head, the recording, tail; the covered clip is gone";
        EXPECT_EQ(edges(whole), std::make_pair(firstSpan.second, wholeEdges.second));
        EXPECT_NE(covered->GetParent(), static_cast<CBaseSeqCont*>(track)) << "the covered clip left the track";
        EXPECT_EQ(edges(elsewhere), elsewhereEdges) << "a track that did not record keeps its audio";
        ASSERT_EQ(doc.history.GetCount(), 1) << "wipe and recording are one step";

        ASSERT_TRUE(doc.history.Undo());
        EXPECT_EQ(clipsOf(track), sorted({wholeEdges, edges(covered)}));
        EXPECT_EQ(edges(whole), wholeEdges);
        EXPECT_EQ(covered->GetParent(), static_cast<CBaseSeqCont*>(track));
        ASSERT_TRUE(doc.history.Redo());
        EXPECT_EQ(clipsOf(track), sorted(wiped));
        EXPECT_EQ(edges(elsewhere), elsewhereEdges);
        ASSERT_TRUE(doc.history.Undo());
        EXPECT_EQ(clipsOf(track), sorted({wholeEdges, edges(covered)}));
    }
    ResetRecordState();
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
}

// Track edits that make each asked-for track at once (no undo of their own).
class MakingTrackEdits final : public ITrackFolderEdits {
public:
    HRESULT ApplyOrder(IProjectDocument*, const std::vector<std::int32_t>&, BOOL, BOOL) override { return E_NOTIMPL; }
    HRESULT MoveTracks(IProjectDocument*, const std::vector<std::int32_t>&, std::int32_t, std::int32_t) override {
        return E_NOTIMPL;
    }
    HRESULT InsertFolder(IProjectDocument*, std::int32_t, const CString&, const CString&, std::int32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT RemoveFolder(IProjectDocument*, std::int32_t) override { return E_NOTIMPL; }
    BOOL IsTrackSelected(IProjectDocument*, std::int32_t) override { return FALSE; }
    BOOL IsAnyTrackSelected(IProjectDocument*) override { return FALSE; }
    HRESULT InsertTrack(IProjectDocument* doc, CUndoComposite*, std::int32_t id, std::int32_t, BOOL audio,
                        std::int32_t) override {
        made.push_back(id);
        return CTrack::CreateTrack(doc->GetSeq(), id, audio ? -1 : 0, 1) ? S_OK : E_FAIL;
    }
    // Recording makes its take tracks through InsertTrack only.
    HRESULT InsertNewTrack(IProjectDocument*, CUndoComposite*, std::int32_t, std::int32_t, BOOL,
                           std::int32_t) override {
        ADD_FAILURE() << "a recording made a new track as the document's new-track operation";
        return E_FAIL;
    }
    std::vector<std::int32_t> made;
};

// A loop recording on an audio track that puts its second take on a track of its own: the new
// track plays to the bus the source track plays to.
TEST_F(RecordNoEngine, ANewAudioTakeTrackPlaysToTheBusOfItsSource) {
    vexil_test::FakeTopologyGraph graph;
    graph.consumedIdsJoinTracks = true;
    graph.givesTrackIds = true;
    graph.nextId = 1;
    factory_.defaultTopology = &graph;
    CSeq* seq = CSeq::CreateDefault();
    factory_.defaultTopology = nullptr;
    ASSERT_NE(seq, nullptr);
    std::uint32_t sourceId = 0;
    ASSERT_EQ(graph.AllocNodeId(&sourceId, TRUE), S_OK);  // the source track's node
    const std::int32_t busId = graph.AddBus(0)->id;
    graph.Feed(static_cast<std::int32_t>(sourceId), 0, busId);
    CTrack* source = CTrack::CreateTrack(seq, static_cast<std::int32_t>(sourceId), -1, 1);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->IsAudioTrack());
    source->GetStrip().input = 0;
    source->SetRecordArm(TRUE);
    seq->SetLoopRecordMode(1);
    for (std::int32_t take = 0; take < 2; ++take) {
        CStream* stream = CStream::CreateStream(source, 0, CStream::kTrackStream);
        ASSERT_NE(stream, nullptr);
        CEvent wave{vexil_test::FakeAudioEvent(4410)};
        wave.SetTick(960);
        ASSERT_EQ(stream->InsertEvent(0, wave), 1);
        ASSERT_EQ(stream->GetAudioEventCount(), 1);
        stream->SetTakeNumber(take);
        GetRecordStreamList().Add(stream);
    }
    SetRecordTakeNumber(1);
    MakingTrackEdits edits;
    SetTrackFolderEdits(&edits);
    {
        vexil_test::FakeProjectDocument doc(seq);
        vexil_test::FakeTransportShell shell;
        shell.active = seq;
        shell.document = &doc;
        shell::CRecordCommit commit(shell);
        commit.CommitRecording(seq, FALSE);
        ASSERT_EQ(edits.made.size(), 1u);
        const std::int32_t takeTrack = edits.made[0];
        CTrack* track = nullptr;
        ASSERT_EQ(seq->GetTrackById(takeTrack, &track), S_OK);
        EXPECT_EQ(vexil_test::RecordJackTest::StreamsWithEvents(track).size(), 1u) << "the second take moved";
        EXPECT_EQ(graph.PeerOf(takeTrack, 0), busId) << "the take track plays to the source's bus";
        EXPECT_EQ(graph.PeerOf(static_cast<std::int32_t>(sourceId), 0), busId);
    }
    SetTrackFolderEdits(nullptr);
    ResetRecordState();
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
}

// Passes started and stopped over and over while MIDI input keeps arriving: the engine runs
// with its play thread on the loopback output and virtual time passes on a thread, another
// thread plays notes into the loopback input that the engine's input thread records, and the
// user-interface thread punches, ends and commits passes, some of them loop recordings. Nothing races (ThreadSanitizer),
// every pass ends with both flags clear, and undoing every step leaves the track bare.
TEST(RecordStress, PassesStartAndStopWhileInputArrives) {
    vexil_test::LoopbackEngineRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Start(VEXIL_PELMOXA_LIBRARY, true));
    SetMidiInPorts(&MidiPortServices());
    InstallRecordedEventPath();

    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    seq->GetOutputProps().ZeroControllersOnStop = 0;
    CTrack* track = CTrack::CreateTrack(seq, 1, rig.port, 1);
    ASSERT_NE(track, nullptr);
    rig.factory.last->topology.tracks.push_back(1);
    track->GetStrip().input = 0;
    track->GetStrip().inputFilter.EnableAllInputs();
    track->SetRecordArm(TRUE);
    ASSERT_EQ(seq->ConnectHost(), S_OK);
    auto document = std::make_unique<vexil_test::FakeProjectDocument>(seq);
    vexil_test::FakeTransportShell shell;
    shell.active = seq;
    shell.document = document.get();
    shell.currentTrack = 1;
    CTransportCommands commands(shell);

    std::atomic<bool> done{false};
    rig.StartVirtualTime();
    // Input plays all the time: through starts (the new play view replacing the one the echo
    // uses), punches out and in, and stops.
    std::thread player([&] {
        std::uint8_t key = 40;
        while (!done.load()) {
            const std::uint8_t on[] = {0x90, key, 90};
            const std::uint8_t off[] = {0x80, key, 0};
            platform::midi::InjectLoopbackInput(0, on, sizeof on);
            platform::midi::InjectLoopbackInput(0, off, sizeof off);
            key = static_cast<std::uint8_t>(key == 80 ? 40 : key + 1);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    int passes = 0;
    // Every fourth pass loops over a short range: the play thread reads the pending locate
    // while this thread sets and drops it.
    seq->SetLoopStart(0);
    seq->SetLoopEnd(std::int64_t{240} << 16);
    for (int i = 0; i < 24; ++i) {
        const bool loop = i % 4 == 3;
        seq->SetLoopEnabled(loop ? TRUE : FALSE);
        commands.OnRecord();
        if (!shell.recording)
            continue;
        ++passes;
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 3 * (i % 4)));
        if (loop) {
            commands.OnRecord();  // the loop is on: pressed again it stops
            EXPECT_FALSE(shell.playing);
            EXPECT_FALSE(GetSeqEngineState()->GetPendingLocate(nullptr, nullptr));
            continue;
        }
        if (i % 3 == 1) {
            commands.OnRecord();  // punch out, play on, punch in again
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            commands.OnRecord();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        commands.OnStop();
        EXPECT_FALSE(shell.playing);
        EXPECT_FALSE(shell.recording);
    }
    done.store(true);
    player.join();
    rig.StopVirtualTime();
    EXPECT_EQ(passes, 24);
    EXPECT_GT(document->history.GetCount(), 0);
    while (document->history.Undo()) {
    }
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
        EXPECT_EQ(track->GetStreamAt(i)->GetEventCount(), 0) << "a recorded clip outlived its undo";

    document.reset();
    SetRecordPathHook(nullptr);
    SetMidiInPorts(nullptr);
    ASSERT_EQ(rig.state.SetCurrentSeq(nullptr, 0), S_OK);
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
    rig.Stop();
    ResetRecordState();
}

}  // namespace

// The transport commands driving the real sequencer engine, which plays a project built here
// to a JACK peer on a private JACK server (dummy backend): play reaches the peer in order,
// stop sends the note-offs and places the now time by "StickyNow", the poll notices the end
// of the project, rewind goes back to where playback started. A run in which the server
// missed a cycle is not judged.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "midi/engine/seq_engine.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "interfaces/notation_playback.h"
#include "model/time/tempo_map.h"
#include "tests/support/jack_engine_rig.h"
#include "tests/support/jack_peer.h"
#include "tests/support/private_jack.h"
#include "tests/ui/shell/transport_test_support.h"
#include "ui/shell/transport_commands.h"

namespace {

using vexil_test::FakeTransportShell;

// The commands with the engine down. Projects get the fake audio document.
class TransportCommandsNoEngine : public testing::Test {
protected:
    vexil_test::ScopedConfigFolder home_;
    vexil_test::Journal journal_;
    vexil_test::FakeAudioDocumentFactory factory_{&journal_};
};

// Nothing starts, and nothing is left claiming to run.
TEST_F(TransportCommandsNoEngine, AStartTheEngineRefusesLeavesThePlayingFlagClear) {
    FakeTransportShell shell;
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    shell.active = seq;
    CTransportCommands commands(shell);
    EXPECT_FALSE(commands.StartProjectPlayback(seq, nullptr, TRUE));
    EXPECT_FALSE(shell.playing);
    commands.OnPlay();
    EXPECT_FALSE(shell.playing);
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
}

TEST_F(TransportCommandsNoEngine, UpdateRulesFollowTheActiveProjectAndThePlayingFlag) {
    FakeTransportShell shell;
    CTransportCommands commands(shell);
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    struct Case {
        bool active;
        BOOL playing;
        UINT id;
        BOOL enabled;
        BOOL checked;
    };
    const Case cases[] = {
        {false, 0, ID_TRANSPORT_PLAY, 0, 0},        {true, 0, ID_TRANSPORT_PLAY, 1, 0},
        {true, 1, ID_TRANSPORT_PLAY, 1, 1},         {false, 0, ID_TRANSPORT_STOP, 0, 0},
        {true, 1, ID_TRANSPORT_STOP, 1, 0},         {false, 1, ID_TRANSPORT_STOP, 1, 0},
        {false, 0, ID_TRANSPORT_REWIND, 0, 0},      {true, 1, ID_TRANSPORT_REWIND, 1, 0},
        {true, 1, ID_TRANSPORT_PLAY_STOP, 1, 1},    {false, 0, ID_TRANSPORT_PLAY_STOP, 0, 0},
        {true, 0, ID_TRANSPORT_SYNC_PLAY_REQUEST, 1, 0}, {true, 1, ID_TRANSPORT_RECORD, 0, 0},
    };
    for (const Case& c : cases) {
        shell.active = c.active ? seq : nullptr;
        shell.playing = c.playing;
        const TransportCommandState state = commands.GetCommandState(c.id);
        EXPECT_EQ(state.enabled, c.enabled) << c.id << " active " << c.active << " playing " << c.playing;
        EXPECT_EQ(state.checked, c.checked) << c.id << " active " << c.active << " playing " << c.playing;
    }
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
}

TEST_F(TransportCommandsNoEngine, AnArmedInputTrackNeedsBothTheArmAndAnInput) {
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    track->GetStrip().recordArmed = TRUE;
    EXPECT_FALSE(CTransportCommands::HasArmedInputTrack(seq));  // armed, no input
    track->GetStrip().input = 0;
    EXPECT_TRUE(CTransportCommands::HasArmedInputTrack(seq));
    track->GetStrip().recordArmed = FALSE;
    EXPECT_FALSE(CTransportCommands::HasArmedInputTrack(seq));
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
}

// The engine on the fixture's private JACK server (see transport_test_support.h).
using vexil_test::TransportJackTest;

TEST_F(TransportJackTest, PlayReachesThePeerInOrderAndTheEndClearsThePlayingFlag) {
    shell_.sticky = TRUE;
    BuildProject({{0, 60, 60}, {240, 62, 60}, {480, 64, 60}, {720, 65, 60}});
    commands_.OnPlay();
    ASSERT_TRUE(shell_.playing);
    EXPECT_TRUE(commands_.GetCommandState(ID_TRANSPORT_PLAY).checked);
    EXPECT_TRUE(commands_.GetCommandState(ID_TRANSPORT_STOP).enabled);
    EXPECT_EQ(GetSeqEngineState()->GetCurrentSeq(), seq_);

    const std::vector<std::uint8_t> got = Normalised(peer_->WaitForSink(24), 24);
    const std::vector<std::uint8_t> expected = {
        0x90, 60, 100, 0x80, 60, 0, 0x90, 62, 100, 0x80, 62, 0,
        0x90, 64, 100, 0x80, 64, 0, 0x90, 65, 100, 0x80, 65, 0,
    };
    ASSERT_TRUE(PollUntilStopped()) << "the poll never saw the end of the project";
    SKIP_ON_XRUN();
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(shell_.playing);
    EXPECT_FALSE(commands_.GetCommandState(ID_TRANSPORT_STOP).enabled);
    // "StickyNow" on: back to where playback started.
    EXPECT_EQ(seq_->GetNowWholeTicks(), 0);
}

TEST_F(TransportJackTest, StopSendsTheNoteOffOfAHeldNote) {
    BuildProject({{0, 60, 9600}});
    commands_.OnPlay();
    ASSERT_TRUE(shell_.playing);
    ASSERT_GE(peer_->WaitForSink(3).size(), 3u);
    commands_.OnStop();
    EXPECT_FALSE(shell_.playing);
    const std::vector<std::uint8_t> got = Normalised(peer_->WaitForSink(6), 6);
    SKIP_ON_XRUN();
    EXPECT_EQ(got, (std::vector<std::uint8_t>{0x90, 60, 100, 0x80, 60, 0}));
}

// Where the now time goes when playback is stopped: stop and play/stop, "StickyNow" on and off.
TEST_F(TransportJackTest, StopAndPlayStopPlaceTheNowTimeByStickyNow) {
    struct Case {
        BOOL sticky;
        bool playStop;
        bool goesBack;
    };
    const Case cases[] = {
        {TRUE, false, true}, {FALSE, false, false}, {TRUE, true, false}, {FALSE, true, true}};
    BuildProject({{0, 60, 9600}});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sticky " << c.sticky << " play/stop " << c.playStop);
        shell_.sticky = c.sticky;
        shell_.auxTimes.clear();
        // Placed at the top as the positioning commands place it: now and return-to time.
        ASSERT_EQ(seq_->SetNowWholeTicks(0), S_OK);
        seq_->SetAuxTime(0);
        commands_.OnPlay();
        ASSERT_TRUE(shell_.playing);
        ASSERT_TRUE(WaitForNowPast(120));
        if (c.playStop)
            commands_.OnPlayStop();
        else
            commands_.OnStop();
        ASSERT_FALSE(shell_.playing);
        const std::int32_t now = seq_->GetNowWholeTicks();
        if (c.goesBack) {
            EXPECT_EQ(now, 0);
            EXPECT_TRUE(shell_.auxTimes.empty());
        } else {
            EXPECT_GE(now, 120);
            ASSERT_EQ(shell_.auxTimes.size(), 1u);
            EXPECT_EQ(shell_.auxTimes[0] >> 16, now) << "the stop position becomes the return-to time";
        }
    }
    SKIP_ON_XRUN();
}

// The staff views hear each start and stop with the now time: (1, where playback starts), then
// (0, where it stands after the stop or after the end of the project); the fretboards hear the
// same flag each time.
class StaffViewCalls final : public INotationPlayback {
public:
    StaffViewCalls() { SetNotationPlayback(this); }
    ~StaffViewCalls() { SetNotationPlayback(nullptr); }
    void PostStaffViewCommand(BOOL flag, std::int32_t time) override { calls.emplace_back(flag, time); }
    void BroadcastToAll(BOOL clear) override { fretboards.push_back(clear); }
    std::vector<std::pair<BOOL, std::int32_t>> calls;
    std::vector<BOOL> fretboards;
};

TEST_F(TransportJackTest, TheStaffViewsHearEachStartAndStopWithTheNowTime) {
    StaffViewCalls views;
    shell_.sticky = FALSE;
    BuildProject({{0, 60, 1920}});
    commands_.OnPlay();
    ASSERT_TRUE(shell_.playing);
    ASSERT_EQ(views.calls.size(), 1u);
    EXPECT_EQ(views.calls[0], std::make_pair(BOOL{1}, std::int32_t{0}));
    ASSERT_TRUE(WaitForNowPast(120));
    commands_.OnStop();
    ASSERT_FALSE(shell_.playing);
    ASSERT_EQ(views.calls.size(), 2u);
    const std::int32_t stoppedAt = seq_->GetNowWholeTicks();
    EXPECT_GE(stoppedAt, 120);
    EXPECT_EQ(views.calls[1], std::make_pair(BOOL{0}, stoppedAt)) << "the stop tells where it left the now time";
    // Stopping again while stopped tells nobody.
    commands_.OnStop();
    EXPECT_EQ(views.calls.size(), 2u);
    // Played on to the end: the poll that notices it tells the views.
    commands_.OnPlay();
    ASSERT_TRUE(shell_.playing);
    ASSERT_EQ(views.calls.size(), 3u);
    EXPECT_EQ(views.calls[2], std::make_pair(BOOL{1}, stoppedAt));
    ASSERT_TRUE(PollUntilStopped()) << "the poll never saw the end of the project";
    ASSERT_EQ(views.calls.size(), 4u);
    EXPECT_EQ(views.calls[3], std::make_pair(BOOL{0}, static_cast<std::int32_t>(seq_->GetNowWholeTicks())));
    EXPECT_EQ(views.fretboards, (std::vector<BOOL>{1, 0, 1, 0}));
}

TEST_F(TransportJackTest, RewindGoesBackToTheStartAndMakesItTheReturnToTime) {
    shell_.sticky = FALSE;
    BuildProject({{0, 60, 9600}});
    commands_.OnPlay();
    ASSERT_TRUE(WaitForNowPast(120));
    commands_.OnStop();
    ASSERT_GE(seq_->GetNowWholeTicks(), 120);
    shell_.hints.clear();

    commands_.OnRewind();
    EXPECT_EQ(seq_->GetNowWholeTicks(), 0);
    EXPECT_EQ(seq_->GetAuxTime(), 0);
    ASSERT_EQ(shell_.hints.size(), 1u);
    EXPECT_EQ(shell_.hints[0], (std::pair<std::int32_t, std::int64_t>{kHintReturnToTime, -1}));
    // A rewind while playing stops first.
    commands_.OnPlay();
    ASSERT_TRUE(WaitForNowPast(120));
    commands_.OnRewind();
    EXPECT_FALSE(shell_.playing);
    EXPECT_EQ(seq_->GetNowWholeTicks(), 0);
    SKIP_ON_XRUN();
}

TEST_F(TransportJackTest, PlayFromPastTheEndStartsAtTheTop) {
    BuildProject({{0, 60, 60}});
    ASSERT_EQ(seq_->SetNowWholeTicks(20000), S_OK);
    commands_.OnPlay();
    ASSERT_TRUE(shell_.playing);
    const std::vector<std::uint8_t> got = Normalised(peer_->WaitForSink(3), 3);
    SKIP_ON_XRUN();
    EXPECT_EQ(got, (std::vector<std::uint8_t>{0x90, 60, 100}));
}

// A status bar whose dropout state the test sets; a reset acknowledges, as the real one does.
class DropoutBar final : public ITransportStatusBar {
public:
    BOOL IsBarVisible() override { return FALSE; }
    void RefreshMeters() override {}
    BOOL IsDropoutPending() override { return pending; }
    void CheckDropouts() override {}
    void ResetDropoutCount() override {
        pending = FALSE;
        ++resets;
    }
    BOOL pending = FALSE;
    int resets = 0;
};

void SetRepeat(CSeq* seq) {
    CSeqShuttleProps range = seq->GetShuttleProps();
    range.flag1 = 0;  // no range: playback ends when the project has played out
    range.flag3 = 1;
    seq->SetShuttleProps(range);
}

TEST_F(TransportJackTest, RepeatStartsThePlayedOutProjectAgainFromItsStart) {
    shell_.sticky = TRUE;
    BuildProject({{0, 60, 60}});
    SetRepeat(seq_);
    commands_.OnPlay();
    ASSERT_TRUE(shell_.playing);
    // The note twice: the poll saw the end and started again.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<std::uint8_t> got;
    while ((got = peer_->WaitForSink(0)).size() < 12 && std::chrono::steady_clock::now() < limit) {
        commands_.PollTransportState();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(shell_.playing);
    commands_.OnStop();
    SKIP_ON_XRUN();
    EXPECT_EQ(Normalised(got, 12),
              (std::vector<std::uint8_t>{0x90, 60, 100, 0x80, 60, 0, 0x90, 60, 100, 0x80, 60, 0}));
}

// A range on with repeat whose start was set equal to its end (kept with the end one tick
// later) has nothing to repeat: playback ends at the range's end and is not started again,
// rather than playing the range's first tick for ever.
TEST_F(TransportJackTest, RepeatOverARangeThatStartsWhereItEndsEndsAndDoesNotRestart) {
    shell_.sticky = FALSE;
    BuildProject({{0, 60, 60}, {480, 62, 60}, {1920, 64, 60}});
    CSeqShuttleProps range = seq_->GetShuttleProps();
    range.flag1 = 1;
    range.flag3 = 1;
    range.from = range.thru = 480 * CSeqShuttleProps::kOneTick;
    seq_->SetShuttleProps(range);
    commands_.OnPlay();
    ASSERT_TRUE(shell_.playing);
    ASSERT_TRUE(PollUntilStopped()) << "the engine never reported the end of the range";
    for (int i = 0; i < 20; ++i) {
        commands_.PollTransportState();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(shell_.playing) << "no restart over an empty range";
    EXPECT_EQ(seq_->GetShuttleProps().thru, 481 * CSeqShuttleProps::kOneTick);
    SKIP_ON_XRUN();
    const std::vector<std::uint8_t> got = Normalised(peer_->WaitForSink(0), 64);
    int onsAtRangeStart = 0;
    for (std::size_t i = 0; i + 2 < got.size(); i += 3) {
        EXPECT_NE(got[i + 1], 64) << "nothing after the range plays";
        onsAtRangeStart += got[i] == 0x90 && got[i + 1] == 62;
    }
    EXPECT_LE(onsAtRangeStart, 1) << "the range's first tick is not played over and over";
    EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.begin() + std::min<std::size_t>(6, got.size())),
              (std::vector<std::uint8_t>{0x90, 60, 100, 0x80, 60, 0}));
}

TEST_F(TransportJackTest, ADropoutPendingAtTheEndLeavesTheNowTimeAndDoesNotRepeat) {
    DropoutBar bar;
    shell_.statusBar = &bar;
    shell_.sticky = TRUE;
    BuildProject({{0, 60, 60}});
    SetRepeat(seq_);
    commands_.OnPlay();
    ASSERT_TRUE(shell_.playing);
    EXPECT_EQ(bar.resets, 1) << "a start acknowledges earlier dropouts";
    bar.pending = TRUE;
    ASSERT_TRUE(PollUntilStopped());
    commands_.PollTransportState();
    EXPECT_FALSE(shell_.playing) << "no repeat over a dropout";
    EXPECT_GT(seq_->GetNowWholeTicks(), 0) << "no rewind over a dropout";
    EXPECT_TRUE(shell_.auxTimes.empty());
    EXPECT_TRUE(rig_->clockJournal.Contains("audio stop"));
    SKIP_ON_XRUN();
}

// Play selection: the selected clip plays alone over the selection's range, and the stop (by
// command, or the end of playback) puts the range back, makes every clip playable again and
// does not repeat.
TEST_F(TransportJackTest, PlaySelectionPlaysTheSelectedClipAloneAndTheStopRestoresRangeAndClips) {
    BuildProject({{0, 60, 60}, {240, 62, 60}, {480, 64, 60}});
    CTrack* track = nullptr;
    ASSERT_EQ(seq_->GetTrackById(1, &track), S_OK);
    CStream* selected = track->GetStreamAt(0);
    CStream* other = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(other, nullptr);
    std::int32_t index = 0;
    for (const std::pair<std::int32_t, std::uint8_t> n : {std::pair{120, 70}, std::pair{360, 72}}) {
        CEvent e(CEvent::NOTE);
        e.SetKey(n.second);
        e.SetVelocity(100);
        e.SetDuration(60);
        e.SetTick(n.first);
        other->InsertEvent(index++, e);
    }
    ASSERT_NE(selected->GetClipPtr(), nullptr);
    ASSERT_NE(other->GetClipPtr(), nullptr);
    SetRepeat(seq_);
    CSeqShuttleProps before = seq_->GetShuttleProps();
    before.from = 960LL << 16;
    before.thru = 1920LL << 16;
    seq_->SetShuttleProps(before);

    shell_.selectionFrom = 0;
    shell_.selectionThru = 600LL << 16;
    shell_.selectedClips = {selected};
    EXPECT_FALSE(commands_.GetCommandState(ID_TRANSPORT_PLAY_SELECTION).enabled) << "nothing selected";
    shell_.hasSelection = TRUE;
    ASSERT_TRUE(commands_.GetCommandState(ID_TRANSPORT_PLAY_SELECTION).enabled);

    for (const bool byCommand : {true, false}) {
        SCOPED_TRACE(byCommand ? "stopped by command" : "played out");
        const std::size_t heard = peer_->WaitForSink(0).size();
        commands_.OnPlaySelection();
        ASSERT_TRUE(shell_.playing);
        EXPECT_TRUE(shell_.playSelection);
        EXPECT_FALSE(selected->GetClipPtr()->TestFlags(2));
        EXPECT_TRUE(other->GetClipPtr()->TestFlags(2));
        const CSeqShuttleProps& playing = seq_->GetShuttleProps();
        EXPECT_EQ(std::vector<std::int64_t>({playing.flag1, playing.flag2, playing.flag3, playing.from, playing.thru}),
                  std::vector<std::int64_t>({1, 1, 0, 0, 600LL << 16}));
        const std::vector<std::uint8_t> all = peer_->WaitForSink(heard + 12);
        const std::vector<std::uint8_t> got =
            Normalised(std::vector<std::uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(std::min(heard, all.size())), all.end()), 12);
        if (byCommand)
            commands_.OnPlaySelection();  // pressed again while playing: stops
        else
            ASSERT_TRUE(PollUntilStopped());
        commands_.PollTransportState();
        EXPECT_FALSE(shell_.playing) << "play selection does not repeat";
        EXPECT_FALSE(shell_.playSelection);
        EXPECT_FALSE(selected->GetClipPtr()->TestFlags(2));
        EXPECT_FALSE(other->GetClipPtr()->TestFlags(2));
        const CSeqShuttleProps& after = seq_->GetShuttleProps();
        EXPECT_EQ(std::vector<std::int64_t>({after.flag1, after.flag2, after.flag3, after.from, after.thru}),
                  std::vector<std::int64_t>({before.flag1, before.flag2, before.flag3, before.from, before.thru}));
        SKIP_ON_XRUN();
        EXPECT_EQ(got, (std::vector<std::uint8_t>{0x90, 60, 100, 0x80, 60, 0, 0x90, 62, 100, 0x80, 62, 0}));
    }
}

// A range change while the transport runs pauses it around the change: the held note stops,
// and playback goes on over the new range.
TEST_F(TransportJackTest, ApplyShuttlePropsPausesARunningTransport) {
    BuildProject({{0, 60, 9600}});
    commands_.OnPlay();
    ASSERT_TRUE(shell_.playing);
    ASSERT_GE(peer_->WaitForSink(3).size(), 3u);
    CSeqShuttleProps range = seq_->GetShuttleProps();
    range.from = 480LL << 16;
    range.thru = 4800LL << 16;
    commands_.ApplyShuttleProps(seq_, range);
    EXPECT_EQ(seq_->GetShuttleProps().from, 480LL << 16);
    EXPECT_EQ(seq_->GetShuttleProps().thru, 4800LL << 16);
    const std::vector<std::uint8_t> got = Normalised(peer_->WaitForSink(6), 6);
    EXPECT_TRUE(shell_.playing);
    EXPECT_TRUE(GetSeqEngineState()->IsPlaying()) << "playback resumed after the change";
    commands_.OnStop();
    SKIP_ON_XRUN();
    EXPECT_EQ(got, (std::vector<std::uint8_t>{0x90, 60, 100, 0x80, 60, 0}));
}

}  // namespace

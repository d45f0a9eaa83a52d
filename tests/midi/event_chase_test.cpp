// The chase at a start or locate: which events before the position are sent
// again, their order by chase key, and the whole way through the track queues
// and a play packet to the loopback port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/mfx/midi_event_queue.h"
#include "midi/playback/event_chase.h"
#include "midi/playback/track_queue_set.h"
#include "tests/midi/seq_core_fixture.h"
#include "tests/support/fake_play_project.h"

namespace {

using vexil_test::FakePlayProject;
using vexil_test::FakePlayStream;
using vexil_test::FakePlayTrack;

// The kind and the channel share the status byte, so the channel is ORed into the low bits; 0 to
// 15 fits without touching the kind.
CEvent EcController(std::uint8_t number, std::uint8_t value, std::uint8_t channel = 0) {
    return CEvent(static_cast<std::uint8_t>(CEvent::CONTROL | channel), number, value);
}

CEvent EcPatch(std::uint8_t patch, std::uint8_t channel = 0) {
    CEvent e(static_cast<std::uint8_t>(CEvent::PATCH | channel));
    e.SetPatch(patch, 0, -1);
    return e;
}

// What was queued, as short texts in queue order.
std::vector<std::string> EcQueued(CTrackQueueSet& set, std::int32_t trackId,
                                  std::int32_t expectedTime) {
    // It stays null when the track has no queue, and the loop then does not run, so "nothing
    // chased" reads as an empty list either way.
    CMidiEventQueue* in = nullptr;
    set.GetTrackQueues(trackId, &in, nullptr);
    std::vector<std::string> out;
    for (std::int32_t i = 0; in && i < in->GetEventCount(); ++i) {
        const MfxEvent& e = *in->GetRecord(i);
        // A chased event carries the chase position as its time, not the tick it has in the
        // stream; a controller from tick 100 chased at 500 must read 500 here.
        EXPECT_EQ(std::int32_t{e.time}, expectedTime);
        const std::string ch = "/" + std::to_string(e.channel);
        switch (e.type) {
            case kMfxPatch:
                out.push_back("patch " + std::to_string(e.patch.patch) + ch);
                break;
            // The wheel is queued as an offset from its centre 0x2000, so an event of 0x2100 reads
            // as 256.
            case kMfxWheel:
                out.push_back("wheel " + std::to_string(e.wheel) + ch);
                break;
            case kMfxController:
                out.push_back("cc" + std::to_string(e.key.first) + "=" +
                              std::to_string(e.key.second) + ch);
                break;
            case kMfxNote:
                out.push_back("note " + std::to_string(e.note.key) + ch);
                break;
            case kMfxRpn:
            case kMfxNrpn:
                out.push_back((e.type == kMfxRpn ? "rpn " : "nrpn ") +
                              std::to_string(e.parameter.number) + "=" +
                              std::to_string(e.parameter.value) + ch);
                break;
            // An unexpected kind gets a text of its own, so it breaks the comparison instead of
            // going unnoticed.
            default:
                out.push_back("type " + std::to_string(e.type));
        }
    }
    return out;
}

// One project with one track (id 1, index 0, port 0) and one stream on it. The project and the
// streams hold plain pointers to members, so a test can change the track or add events after the
// setup and the next chase sees it. The queue set is declared last and so is destroyed first,
// while the project it points to still exists.
class EventChaseTest : public ::testing::Test {
protected:
    EventChaseTest() {
        project.tracks = {&track};
        set.SetProject(&project);
    }
    // Chases at position with the play position where the pump would put it.
    std::vector<std::string> Chase(std::int32_t position, bool playing = false) {
        for (FakePlayStream* s : streams)
            s->playPosition = s->FindEventIndexAtTick(position);
        ChaseEvents(position, Views(), set, playing);
        // Reading goes by index and leaves the events queued, so a second chase into the same set
        // would be listed behind the first. Tests that chase twice use a fresh set for the second.
        return EcQueued(set, track.id, position);
    }

    // The order of the list is kept, which matters because the chase stops at the first stream
    // that starts after the position.
    std::vector<IPlayStream*> Views() const { return {streams.begin(), streams.end()}; }

    FakePlayProject project;
    FakePlayTrack track{1, 0, 0};
    FakePlayStream stream{&track};
    std::vector<FakePlayStream*> streams{&stream};
    CTrackQueueSet set;
};

// Both events share one chase key, so the value from tick 200 replaces the one from tick 100 and a
// single event is queued.
TEST_F(EventChaseTest, TheLaterOfTwoControllerValuesWins) {
    stream.Add(100, EcController(7, 10));
    stream.Add(200, EcController(7, 90));
    EXPECT_EQ(Chase(500), std::vector<std::string>{"cc7=90/0"});
}

TEST_F(EventChaseTest, TheTracksPatchGoesOutOnlyWithoutAPatchEvent) {
    track.patch = 5;
    stream.Add(100, EcController(7, 10));
    EXPECT_EQ(Chase(500), (std::vector<std::string>{"patch 5/0", "cc7=10/0"}));

    CTrackQueueSet other;
    other.SetProject(&project);
    stream.Add(300, EcPatch(9));
    // The index is looked up again because the patch added at 300 lies before the position and
    // shifts it.
    stream.playPosition = stream.FindEventIndexAtTick(500);
    ChaseEvents(500, Views(), other, false);
    EXPECT_EQ(EcQueued(other, 1, 500), (std::vector<std::string>{"patch 9/0", "cc7=10/0"}));
}

// The border lies between 119 and 120: controllers from 120 up get chase key 0 and are left out,
// while 119 is still an ordinary value.
TEST_F(EventChaseTest, ResetAndAllNotesOffAreNeverChased) {
    stream.Add(100, EcController(121, 0));
    stream.Add(110, EcController(123, 0));
    stream.Add(120, EcController(119, 3));
    EXPECT_EQ(Chase(500), std::vector<std::string>{"cc119=3/0"});
}

TEST_F(EventChaseTest, EventsOfAMutedTrackAreNotChased) {
    stream.Add(100, EcController(7, 10));
    stream.Add(200, EcController(10, 64));
    // Muting is asked at the event's own tick: controller 10 at 200 is dropped and controller 7 at
    // 100 stays, though both are chased at 500.
    track.mutedTicks = {200};
    EXPECT_EQ(Chase(500), std::vector<std::string>{"cc7=10/0"});
}

TEST_F(EventChaseTest, EventsAfterThePositionAreNeverChasedEvenFirstOnes) {
    stream.Add(1000, EcPatch(3));
    stream.Add(1200, EcController(7, 100));
    EXPECT_TRUE(Chase(500).empty());
    // At the position itself it counts.
    CTrackQueueSet other;
    other.SetProject(&project);
    // Index 0 is the patch at 1000 itself, so the chase must also take events that stand at the
    // position and not just those before the index. The controller at 1200 stays out.
    stream.playPosition = 0;
    ChaseEvents(1000, Views(), other, false);
    EXPECT_EQ(EcQueued(other, 1, 1000), std::vector<std::string>{"patch 3/0"});
}

// The controller comes first in the stream, yet the patch is queued first, because a patch key
// starts with 1 and a controller key with 3.
TEST_F(EventChaseTest, APatchAndControllerZeroAtThePositionGoPatchFirst) {
    stream.Add(500, EcController(0, 1));
    stream.Add(500, EcPatch(12));
    EXPECT_EQ(Chase(500), (std::vector<std::string>{"patch 12/0", "cc0=1/0"}));
}

// The events are added nearly in reverse of the expected order, so stream order cannot pass for
// key order. Kinds go patch, wheel, controller, note, RPN, NRPN, and within a kind the lower
// number goes first: controller 7 before 10, RPN 0 before 2. Every event is on channel 1 and must
// leave on 4.
TEST_F(EventChaseTest, QueuedInKeyOrderWithTheForcedChannel) {
    track.channel = 4;
    // The entry names channel 4, the forced one, and the note is chased although its own channel
    // is 1.
    project.notesAsControllers = {{0, 4}};
    stream.Add(10, CEvent(CEvent::NRPN | 1, 300, 5));
    stream.Add(20, CEvent(CEvent::RPN | 1, 2, 64));
    stream.Add(30, CEvent(CEvent::RPN | 1, 0, 12));
    CEvent note(static_cast<std::uint8_t>(CEvent::NOTE | 1));
    note.SetKey(60);
    stream.Add(40, note);
    stream.Add(50, EcController(10, 64, 1));
    stream.Add(60, EcController(7, 100, 1));
    stream.Add(70, CEvent(CEvent::WHEEL | 1, 0x2100));
    stream.Add(80, EcPatch(40, 1));
    stream.Add(90, CEvent(CEvent::CHANAFT | 1, 50));  // not a chased kind
    const std::vector<std::string> expected = {"patch 40/4", "wheel 256/4", "cc7=100/4",
                                               "cc10=64/4",  "note 60/4",   "rpn 0=12/4",
                                               "rpn 2=64/4", "nrpn 300=5/4"};
    EXPECT_EQ(Chase(500), expected);
}

// With no entry in notesAsControllers the note gets key 0 and nothing is queued.
TEST_F(EventChaseTest, NotesOnlyForInstrumentsThatUseThemAsControllers) {
    stream.Add(40, CEvent(CEvent::NOTE));
    EXPECT_TRUE(Chase(500).empty());
}

TEST_F(EventChaseTest, WhichStreamsAreWalked) {
    FakePlayTrack audio(2, 1, -1);
    FakePlayStream audioStream(&audio);
    audioStream.Add(10, EcController(7, 1));
    FakePlayStream late(&track);
    late.start = 600;
    late.Add(600, EcController(11, 1));
    // Its event at 20 lies before the position, but it stands behind the late stream in the list
    // and is never reached. The chase therefore relies on streams sorted by start.
    FakePlayStream afterLate(&track);
    afterLate.Add(20, EcController(12, 1));
    project.tracks = {&track, &audio};
    stream.Add(30, EcController(7, 99));
    streams = {&audioStream, &stream, &late, &afterLate};
    // The audio track's stream has no port; the list stops at the stream
    // that starts after the position.
    EXPECT_EQ(Chase(500), std::vector<std::string>{"cc7=99/0"});

    // While playing, streams that hold controller events play them themselves.
    CTrackQueueSet other;
    other.SetProject(&project);
    // The play positions are still those of the chase above, so the playing flag alone makes the
    // result empty.
    ChaseEvents(500, Views(), other, true);
    EXPECT_TRUE(EcQueued(other, 1, 500).empty());
}

// Key 0 means the event is not chased. Otherwise the top hex digit is the kind, which sets the
// queue order, followed by the controller, note or parameter number, and the two other arguments
// fill the low end. Of 0x103 just 03 is left.
TEST(ChaseKeyTest, KeysByKind) {
    struct Case {
        CEvent event;
        bool usesNotes;
        std::uint32_t key;
    };
    // Controller 7 gives 3, 007, 03, 05. A parameter number needs 14 bits, so the low fields are
    // packed closer: RPN 0x3FFF gives 5, 3FFF, 03, 5.
    const std::vector<Case> cases = {
        {EcPatch(1), false, 0x10000305},
        {CEvent(CEvent::WHEEL, 0), false, 0x20000305},
        {EcController(7, 1), false, 0x30070305},
        {EcController(119, 1), false, 0x30770305},
        {EcController(120, 1), false, 0},
        {CEvent(CEvent::NOTE), true, 0x403C0305},
        {CEvent(CEvent::NOTE), false, 0},
        {CEvent(CEvent::RPN, 0x3FFF, 1), false, 0x53FFF035},
        {CEvent(CEvent::NRPN, 2, 1), false, 0x60002035},
        {CEvent(CEvent::CHANAFT, 1), false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChaseKey(c.event, 0x103, 5, c.usesNotes), c.key) << int(c.event.GetKind());
}

using ChaseThroughCoreTest = seq_core_test::SeqCoreTest;

TEST_F(ChaseThroughCoreTest, ChasedEventsPlayThroughTheCoreToTheLoopbackPort) {
    FakePlayProject project;
    FakePlayTrack track(1, 0, 0);
    track.patch = 20;
    track.bank = 1;
    track.bankMethod = 1;  // controller 0 only
    project.tracks = {&track};
    project.handles[0] = handle();
    FakePlayStream stream(&track);
    stream.Add(100, EcController(7, 90, 2));
    stream.Add(200, EcController(7, 70, 2));
    stream.Add(300, CEvent(CEvent::WHEEL | 2, 0x2000));
    stream.Add(900, EcController(10, 3, 2));  // after the position
    // The index of the event at 900, set by hand; the three events before it are the ones to
    // chase.
    stream.playPosition = 3;

    core_->SetTrackMute(0, 0, 0);
    CTrackQueueSet set;
    set.SetProject(&project);
    ChaseEvents(500, {&stream}, set, false);
    // The chase fills the input queues; this moves the events on to the output queues that
    // FillPacket reads, so it has to run in between.
    set.ProcessTrackQueues(500, 2880);
    seqpkt::PlayPacket& packet = packetA();
    seq_core_test::writePacket(packet, 0, 2880, {});
    packet.store16(seqpkt::kReady, 0);
    // The filler drops events earlier than the packet's start, so the window begins at the chase
    // position while it is filled. Afterwards the start goes back to 0 for a playback from there,
    // and the ready flag is set last, when the records are complete.
    packet.store32(seqpkt::kStartTick, 500);
    set.FillPacket(packet, false);
    // Four records come from the chase: the patch takes two, bank and program, and the wheel and
    // the volume one each.
    ASSERT_EQ(packet.load16(seqpkt::kCount), 6);  // the tempo and meter in force, the chase
    packet.store32(seqpkt::kStartTick, 0);
    packet.store16(seqpkt::kReady, 1);

    startPlaying();
    clock_.advance(2000);
    std::vector<std::uint32_t> channelMessages;
    // The status is in the low byte; 0x80 to 0xEF keeps the channel messages and leaves out system
    // messages.
    for (std::uint32_t m : seq_core_test::messagesOf(seq_core_test::loopbackSent()))
        if ((m & 0xF0) >= 0x80 && (m & 0xF0) < 0xF0)
            channelMessages.push_back(m);
    // The track's patch (bank by controller 0 on channel 0), then the wheel
    // and the later volume on channel 2.
    const std::vector<std::uint32_t> expected = {0x0100B0, 0x14C0, 0x4000E2, 0x4607B2};
    // Each word holds status, first and second data byte from the low end: 0x4607B2 is controller
    // 7 = 70 on channel 2, and 0x4000E2 is the wheel at its centre, 0x2000.
    EXPECT_EQ(channelMessages, expected);
}

}  // namespace

// Copying a stream's due events into its track's queue: offset, forced
// channel, loop transposition, note cutting, velocity and mute envelopes,
// play range, the window's end, and what goes to the immediate list instead.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "midi/mfx/midi_event_queue.h"
#include "midi/playback/track_queue_set.h"
#include "tests/support/fake_play_project.h"

namespace {

using vexil_test::FakeImmediateEvents;
using vexil_test::FakePlayEnvelope;
using vexil_test::FakePlayProject;
using vexil_test::FakePlayStream;
using vexil_test::FakePlayTrack;

// Checks how stream events are copied into track queues, first with a table of single notes and
// then with fixtures for windows, banks, muting, echo routing and ports. A test sets up a fake
// project, track and stream, hands the project to a queue set, queues a tick window and reads the
// track's input queue back. Events that can't travel in the queue are looked for in the immediate
// list instead. The project and its tracks must be set before anything is queued, since the set
// finds a track's queues through them.
CEvent QseNote(std::uint8_t key, std::uint8_t velocity, std::int32_t duration,
               std::uint8_t channel = 0) {
    CEvent e(static_cast<std::uint8_t>(CEvent::NOTE | channel));
    e.SetKey(key);
    e.SetVelocity(velocity);
    e.SetDuration(duration);
    return e;
}

// One note with its surroundings and the result expected of it. The defaults are neutral: -1
// stands for no forced channel, root key or project key, and the limits of plus or minus 2^29 lie
// far outside the ticks used, so a case sets only what it is about.
struct QseCase {
    std::string name;
    std::int32_t tick = 100;
    std::uint8_t key = 60;
    std::uint8_t velocity = 100;
    std::int32_t duration = 240;
    std::int32_t offset = 0;
    std::int32_t forcedChannel = -1;
    bool loopData = false;
    std::int32_t rootKey = -1;
    std::int32_t pitchSteps = 0;
    std::int32_t projectKey = -1;
    bool loopOn = false;
    std::int32_t loopEnd = 0;
    std::int32_t streamEnd = 1 << 29;
    std::int32_t playStart = -1 << 29;
    std::int32_t playEnd = 1 << 29;
    std::optional<double> velocityEnvelope;
    std::optional<double> muteEnvelope;
    // Expected; no time means the note is not queued.
    std::optional<std::int32_t> time;
    std::uint8_t channel = 0;
    std::uint8_t outKey = 60;
    std::uint8_t outVelocity = 100;
    std::int32_t outDuration = 240;
};

// Starts from a note that is expected at its own tick, 100. A case that expects a drop has to
// reset the time.
QseCase QseBase(std::string name) {
    QseCase c;
    c.name = std::move(name);
    c.time = 100;
    return c;
}

std::vector<QseCase> QseCases() {
    std::vector<QseCase> cases;
    cases.push_back(QseBase("plain"));
    {
        QseCase c = QseBase("track offset moves the note");
        c.offset = 50;
        c.time = 150;
        cases.push_back(c);
    }
    {
        QseCase c = QseBase("a negative offset moves the note earlier");
        c.offset = -50;
        c.time = 50;
        cases.push_back(c);
    }
    {
        // 100 - 200 gives -100, and a time below zero is dropped rather than moved up to 0.
        QseCase c = QseBase("a note moved before the project start is not played");
        c.offset = -200;
        c.time.reset();
        cases.push_back(c);
    }
    {
        QseCase c = QseBase("forced channel");
        c.forcedChannel = 5;
        c.channel = 5;
        cases.push_back(c);
    }
    {
        // The shift is project key minus root key plus pitch steps: 62 - 60 + 1 = 3, so key 60
        // goes out as 63.
        QseCase c = QseBase("loop transposed to the project key plus pitch steps");
        c.loopData = true;
        c.rootKey = 60;
        c.projectKey = 62;
        c.pitchSteps = 1;
        c.outKey = 63;
        cases.push_back(c);
    }
    {
        // With no root key the project key has no say, and only the two pitch steps are added: 60
        // + 2 = 62.
        QseCase c = QseBase("loop without a pitch is not transposed by the key");
        c.loopData = true;
        c.rootKey = -1;
        c.projectKey = 62;
        c.pitchSteps = 2;
        c.outKey = 62;
        cases.push_back(c);
    }
    {
        // The shift is 67 - 60 = 7, so 126 becomes 133. Taking off an octave gives 121, where a
        // clamp to 127 would change the note's name.
        QseCase c = QseBase("a key pushed above 127 keeps its pitch class");
        c.key = 126;
        c.loopData = true;
        c.rootKey = 60;
        c.projectKey = 67;
        c.outKey = 121;  // 133 folds into the top octave: C# stays C#
        cases.push_back(c);
    }
    {
        // The shift is 60 - 67 = -7, so 2 becomes -5, and adding an octave gives 7.
        QseCase c = QseBase("a key pushed below 0 keeps its pitch class");
        c.key = 2;
        c.loopData = true;
        c.rootKey = 67;
        c.projectKey = 60;
        c.outKey = 7;  // -5 is a G
        cases.push_back(c);
    }
    {
        // The note starts at 100 and the loop ends at 300, which leaves 200 of its 400 ticks.
        QseCase c = QseBase("cut at the loop end while looping");
        c.loopOn = true;
        c.loopEnd = 300;
        c.duration = 400;
        c.outDuration = 200;
        cases.push_back(c);
    }
    {
        QseCase c = QseBase("cut at the stream end");
        c.streamEnd = 250;
        c.duration = 400;
        c.outDuration = 150;
        cases.push_back(c);
    }
    {
        // 100 - 100 leaves a length of 0, so the cut is skipped and the full 400 ticks remain.
        QseCase c = QseBase("not cut when the stream end would leave nothing");
        c.streamEnd = 100;
        c.duration = 400;
        c.outDuration = 400;
        cases.push_back(c);
    }
    {
        QseCase c = QseBase("velocity envelope 0 takes 125");
        c.velocity = 127;
        c.velocityEnvelope = 0.0;
        c.outVelocity = 2;
        cases.push_back(c);
    }
    {
        // 100 - 125 is -25, held at 1 because a note-on with velocity 0 means note-off in MIDI.
        QseCase c = QseBase("velocity envelope 0 never reaches 0");
        c.velocity = 100;
        c.velocityEnvelope = 0.0;
        c.outVelocity = 1;
        cases.push_back(c);
    }
    {
        QseCase c = QseBase("velocity envelope 0.5 leaves the velocity");
        c.velocityEnvelope = 0.5;
        cases.push_back(c);
    }
    {
        QseCase c = QseBase("velocity envelope 1 adds 126");
        c.velocity = 1;
        c.velocityEnvelope = 1.0;
        c.outVelocity = 127;
        cases.push_back(c);
    }
    {
        // 100 + 126 is 226, held at the highest MIDI velocity.
        QseCase c = QseBase("velocity envelope 1 stops at 127");
        c.velocityEnvelope = 1.0;
        c.outVelocity = 127;
        cases.push_back(c);
    }
    {
        QseCase c = QseBase("a stored velocity 0 goes out as 1");
        c.velocity = 0;
        c.outVelocity = 1;
        cases.push_back(c);
    }
    {
        QseCase c = QseBase("mute envelope at exactly 0.5 plays");
        c.muteEnvelope = 0.5;
        cases.push_back(c);
    }
    {
        // Together with the case before it, this fixes the threshold: only values strictly above
        // 0.5 mute.
        QseCase c = QseBase("mute envelope above 0.5 drops");
        c.muteEnvelope = 0.5001;
        c.time.reset();
        cases.push_back(c);
    }
    {
        QseCase c = QseBase("before the play range");
        c.playStart = 101;
        c.time.reset();
        cases.push_back(c);
    }
    {
        // The range includes its start and excludes its end: a note at 100 is dropped when the end
        // is 100 and plays when the end is 101.
        QseCase c = QseBase("at the play range end");
        c.playEnd = 100;
        c.time.reset();
        cases.push_back(c);
    }
    {
        QseCase c = QseBase("just inside the play range");
        c.playStart = 100;
        c.playEnd = 101;
        cases.push_back(c);
    }
    return cases;
}

TEST(QueueStreamEventsTest, NotesAsTheTableSays) {
    for (const QseCase& c : QseCases()) {
        SCOPED_TRACE(c.name);
        // The project, track, stream and queue set are built anew for each case, so no queued
        // event or read position carries over to the next.
        FakePlayProject project;
        FakePlayTrack track(1, 0, 2);
        track.offset = c.offset;
        track.channel = c.forcedChannel;
        project.tracks = {&track};
        project.key = c.projectKey;
        project.loopOn = c.loopOn;
        project.loopEnd = c.loopEnd;
        FakePlayStream stream(&track);
        stream.hasLoop = c.loopData;
        stream.rootKey = c.rootKey;
        stream.pitchSteps = c.pitchSteps;
        stream.end = c.streamEnd;
        stream.playStart = c.playStart;
        stream.playEnd = c.playEnd;
        stream.Add(c.tick, QseNote(c.key, c.velocity, c.duration));

        // Both envelopes are built in each pass, but one is entered in its map only when the case
        // gives a value. The fallback values are therefore not consulted; a stream missing from
        // the map has no envelope.
        FakePlayEnvelope velocity(c.velocityEnvelope.value_or(0.5));
        FakePlayEnvelope mute(c.muteEnvelope.value_or(0.0));
        PlayEnvelopeMap velocities;
        PlayEnvelopeMap mutes;
        if (c.velocityEnvelope)
            velocities[&stream] = &velocity;
        if (c.muteEnvelope)
            mutes[&stream] = &mute;

        CTrackQueueSet set;
        set.SetProject(&project);
        set.SetVelocityEnvelopes(&velocities);
        set.SetMuteEnvelopes(&mutes);
        // True means that the stream has no events left, and this holds for a dropped note too: it
        // is consumed, not kept for later.
        EXPECT_TRUE(set.QueueStreamEvents(&stream, 0, 10000));

        CMidiEventQueue* in = nullptr;
        // The input queue is expected even where the note is dropped, so an empty queue can be
        // told from a missing one.
        ASSERT_EQ(set.GetTrackQueues(1, &in, nullptr), 1);
        ASSERT_NE(in, nullptr);
        if (!c.time) {
            EXPECT_EQ(in->GetEventCount(), 0);
            continue;
        }
        ASSERT_EQ(in->GetEventCount(), 1);
        const MfxEvent& e = *in->GetRecord(0);
        EXPECT_EQ(std::uint32_t{e.type}, kMfxNote);
        EXPECT_EQ(std::int32_t{e.time}, *c.time);
        EXPECT_EQ(e.port, 2);
        EXPECT_EQ(e.channel, c.channel);
        EXPECT_EQ(e.note.key, c.outKey);
        EXPECT_EQ(e.note.velocity, c.outVelocity);
        EXPECT_EQ(std::int32_t{e.note.duration}, c.outDuration);
        // The envelope is asked once, one tick after the output time: 101 for a note at 100.
        if (c.muteEnvelope) {
            ASSERT_EQ(mute.asked.size(), 1u);
            EXPECT_EQ(mute.asked[0], *c.time + 1);  // evaluated just after the note starts
        }
    }
}

// Shares one track with id 7 on port 1, its stream, and a set wired to both the project and the
// immediate list. The order of the members matters: the stream takes the track's address, and the
// set, declared last, is destroyed first while the objects it points to still exist.
class QueueStreamFixture : public ::testing::Test {
protected:
    QueueStreamFixture() {
        project.tracks = {&track};
        set.SetProject(&project);
        set.SetImmediateEvents(&immediate);
    }
    CMidiEventQueue* InQueue() {
        CMidiEventQueue* in = nullptr;
        // A non-fatal check, because the fatal gtest assertions can't be used in a function that
        // returns a value.
        EXPECT_EQ(set.GetTrackQueues(track.id, &in, nullptr), 1);
        return in;
    }

    FakePlayProject project;
    FakePlayTrack track{7, 0, 1};
    FakePlayStream stream{&track};
    FakeImmediateEvents immediate;
    CTrackQueueSet set;
};

// With the offset the notes fall at 10, 99 and 100. The window is tested against the moved time
// and excludes its end, so the third note waits and the call returns false. The next window picks
// up from there: the count grows to 3, with nothing copied twice.
TEST_F(QueueStreamFixture, TheWindowEndsTheCopyAndTheResultTellsWhetherEventsRemain) {
    track.offset = 10;
    stream.Add(0, QseNote(60, 100, 10));
    stream.Add(89, QseNote(61, 100, 10));
    stream.Add(90, QseNote(62, 100, 10));  // 100 with the offset: the next window's
    EXPECT_FALSE(set.QueueStreamEvents(&stream, 0, 100));
    ASSERT_EQ(InQueue()->GetEventCount(), 2);
    EXPECT_EQ(std::int32_t{InQueue()->GetRecord(1)->time}, 99);

    EXPECT_TRUE(set.QueueStreamEvents(&stream, 100, 200));
    ASSERT_EQ(InQueue()->GetEventCount(), 3);
    EXPECT_EQ(std::int32_t{InQueue()->GetRecord(2)->time}, 100);
}

// The banks sit on both sides of a size limit: 16 bytes still go through the queue, while 17 bytes
// go to the immediate list by reference. A number with no bank behind it takes the list as well.
TEST_F(QueueStreamFixture, MciCommandsAndBankReferencesGoToTheImmediateList) {
    project.banks[3] = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xF7};  // 16 bytes
    project.banks[4] = std::vector<std::uint8_t>(17, 0x11);
    project.banks[4].front() = 0xF0;
    project.banks[4].back() = 0xF7;
    stream.Add(10, CEvent(CEvent::MCI, u"play cd"));
    stream.Add(20, CEvent(CEvent::SYSX, 3));
    stream.Add(30, CEvent(CEvent::SYSX, 4));
    stream.Add(40, CEvent(CEvent::SYSX, 9));  // no such bank
    track.offset = 5;
    EXPECT_TRUE(set.QueueStreamEvents(&stream, 0, 1000));

    // The offset of 5 applies here too: ticks 10, 30 and 40 arrive as 15, 35 and 45. The bank at
    // 20 is absent because it went to the queue.
    ASSERT_EQ(immediate.entries.size(), 3u);
    EXPECT_EQ(immediate.entries[0].tick, 15);
    EXPECT_EQ(immediate.entries[0].kind, CEvent::MCI);
    EXPECT_EQ(immediate.entries[1].tick, 35);
    EXPECT_EQ(immediate.entries[1].kind, CEvent::SYSX);
    EXPECT_EQ(immediate.entries[2].tick, 45);
    EXPECT_EQ(immediate.entries[2].kind, CEvent::SYSX);

    // The short bank travels as system-exclusive data through the queue and
    // reaches the list as port data once the window is processed.
    ASSERT_EQ(InQueue()->GetEventCount(), 1);
    EXPECT_EQ(std::uint32_t{InQueue()->GetRecord(0)->type}, kMfxSysx);
    // Only this step moves the short bank on, so it lands after the three direct entries although
    // its tick, 20 + 5 = 25, is earlier than two of them.
    set.ProcessTrackQueues(0, 1000);
    ASSERT_EQ(immediate.entries.size(), 4u);
    EXPECT_EQ(immediate.entries[3].tick, 25);
    EXPECT_EQ(immediate.entries[3].port, 1);
    EXPECT_EQ(immediate.entries[3].bytes, project.banks[3]);
}

TEST_F(QueueStreamFixture, AMutedTrackSendsNoCommandsOrBanks) {
    project.banks[3] = {0xF0, 0x7E, 0xF7};
    track.status = 0x01;
    stream.Add(10, CEvent(CEvent::MCI, u"play cd"));
    stream.Add(20, CEvent(CEvent::SYSX, 3));
    // The muted events are consumed all the same: the call reports that nothing remains, and
    // neither the list nor the queue holds anything.
    EXPECT_TRUE(set.QueueStreamEvents(&stream, 0, 1000));
    EXPECT_TRUE(immediate.entries.empty());
    EXPECT_EQ(InQueue()->GetEventCount(), 0);
}

TEST_F(QueueStreamFixture, ARecordedStreamPlaysEachEventOnTheEchoTrackThatTakesItsInput) {
    FakePlayTrack echoA(8, 1, 4);
    echoA.inputRouting = true;
    echoA.filter[2] = 0x0001;  // input 2, channel 0
    FakePlayTrack echoB(9, 2, 5);
    echoB.inputRouting = true;
    echoB.filter[3] = 0xFFFF;
    project.tracks = {&track, &echoA, &echoB};
    // Echo tracks are gathered here, so the track list and filters have to be complete before the
    // call.
    set.PrepareForPlay(0, 3);
    ASSERT_EQ(set.GetEchoTrackCount(), 2);

    // Kind 1 marks the stream as recorded, which makes the input number given with each event
    // count. An event goes to the echo track whose filter has the bit for its channel under that
    // input, and otherwise to the stream's own track.
    stream.kind = 1;
    stream.Add(10, QseNote(60, 100, 10, 0), 2);
    stream.Add(20, QseNote(61, 100, 10, 1), 2);  // channel 1 of input 2: nobody's
    stream.Add(30, QseNote(62, 100, 10, 1), 3);
    EXPECT_TRUE(set.QueueStreamEvents(&stream, 0, 1000));

    // Pairs each key with its port, which shows that an event takes on the port of the track it
    // lands on. A track without a queue gives an empty list.
    auto keysOf = [&](std::int32_t id) {
        CMidiEventQueue* in = nullptr;
        set.GetTrackQueues(id, &in, nullptr);
        std::vector<std::pair<int, int>> keys;
        for (std::int32_t i = 0; in && i < in->GetEventCount(); ++i)
            keys.emplace_back(in->GetRecord(i)->note.key, in->GetRecord(i)->port);
        return keys;
    };
    EXPECT_EQ(keysOf(8), (std::vector<std::pair<int, int>>{{60, 4}}));
    EXPECT_EQ(keysOf(9), (std::vector<std::pair<int, int>>{{62, 5}}));
    EXPECT_EQ(keysOf(7), (std::vector<std::pair<int, int>>{{61, 1}}));
}

TEST_F(QueueStreamFixture, ATrackWithoutAPortPlaysPortZeroUnlessItKeepsItsPort) {
    track.port = -1;
    stream.Add(10, QseNote(60, 100, 10));
    EXPECT_TRUE(set.QueueStreamEvents(&stream, 0, 1000));
    ASSERT_EQ(InQueue()->GetEventCount(), 1);
    EXPECT_EQ(InQueue()->GetRecord(0)->port, 0);

    // Emptied so that the count of 1 below can only come from the second pass, which starts again
    // at tick 0 and copies the same note.
    InQueue()->Clear();
    track.portKeep = true;
    EXPECT_TRUE(set.QueueStreamEvents(&stream, 0, 1000));
    ASSERT_EQ(InQueue()->GetEventCount(), 1);
    EXPECT_EQ(InQueue()->GetRecord(0)->port, 0xFF);  // the negative port as its low byte
}

// Sends the same two controllers, both on channel 1, to tracks that force channel 4. With port 3
// controller 91 is moved to channel 4; with port -1 it stays on channel 1, while controller 7 is
// still moved. The port -1 goes out as 0.
TEST(QueueEventTest, ForcedChannelExceptReverbAndChorusDepthOnATrackWithoutAPort) {
    FakePlayProject project;
    FakePlayTrack midi(1, 0, 3);
    midi.channel = 4;
    FakePlayTrack audio(2, 1, -1);
    audio.channel = 4;
    project.tracks = {&midi, &audio};
    CTrackQueueSet set;
    set.SetProject(&project);

    const CEvent reverb(static_cast<std::uint8_t>(CEvent::CONTROL | 1), 91, 40);
    const CEvent volume(static_cast<std::uint8_t>(CEvent::CONTROL | 1), 7, 90);
    // The result is 1 whether or not the event was queued, as the last check shows, so the queues
    // have to be read to see what happened.
    EXPECT_EQ(set.QueueEvent(&midi, 500, reverb), 1);
    EXPECT_EQ(set.QueueEvent(&audio, 500, reverb), 1);
    EXPECT_EQ(set.QueueEvent(&audio, 500, volume), 1);

    CMidiEventQueue* in = nullptr;
    set.GetTrackQueues(1, &in, nullptr);
    ASSERT_EQ(in->GetEventCount(), 1);
    EXPECT_EQ(in->GetRecord(0)->channel, 4);
    EXPECT_EQ(in->GetRecord(0)->port, 3);
    EXPECT_EQ(std::int32_t{in->GetRecord(0)->time}, 500);
    set.GetTrackQueues(2, &in, nullptr);
    ASSERT_EQ(in->GetEventCount(), 2);
    EXPECT_EQ(in->GetRecord(0)->channel, 1);  // 91 keeps its channel
    EXPECT_EQ(in->GetRecord(0)->port, 0);
    EXPECT_EQ(in->GetRecord(1)->channel, 4);

    // A track that is not in the project: nothing queued, 1.
    FakePlayTrack stranger(99, 5, 0);
    EXPECT_EQ(set.QueueEvent(&stranger, 0, volume), 1);
}

}  // namespace

// Recorded events reaching a record stream: notes paired with their
// note-offs, input ports remembered, events held while a view reads.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "model/events/event.h"
#include "model/streams/record_event_to_stream.h"
#include "model/streams/recorded_events.h"
#include "model/seq/recursive_lock_hold.h"
#include "model/streams/stream.h"
#include "tests/support/fake_stream_track.h"
#include "tests/support/recorded_notes.h"

namespace {

using vexil_test::FakeProject;
using vexil_test::FakeStreamTrack;
using NoteSeen = vexil_test::RecordedNote;

// Builds a note as live input delivers it: the channel goes into the low four bits of the kind
// byte and the duration starts as kOpenNoteDuration. With velocity 0 the same helper makes a
// note-off.
CEvent RecNote(std::int32_t tick, std::uint8_t key, std::uint8_t velocity,
               std::uint8_t channel = 0) {
    CEvent e(static_cast<std::uint8_t>(CEvent::NOTE | channel));
    e.SetKey(key);
    e.SetVelocity(velocity);
    e.SetDuration(kOpenNoteDuration);
    e.SetTick(tick);
    return e;
}

// The controller number is fixed at 7, so tests tell controllers apart by tick and value alone.
CEvent RecControl(std::int32_t tick, std::int32_t value) {
    CEvent e(CEvent::CONTROL, 7, value);
    e.SetTick(tick);
    return e;
}

// Members are built in declaration order: the project, then the track that points to it, then the
// stream that points to the track. The constructor body therefore already has a stream to mark as
// recording.
class RecordedEventsTest : public testing::Test {
protected:
    RecordedEventsTest() {
        // The reset takes no stream: pairing and port state lives outside the fixture, and what an
        // earlier test left there would otherwise reach this one.
        ResetRecordedEvents();
        InstallRecordedEventPath();
        s->SetRecordFlag(1);
    }
    ~RecordedEventsTest() override {
        // The hook and the recorded state go first, while the stream still exists; the stream is
        // destroyed last.
        SetRecordPathHook(nullptr);
        ResetRecordedEvents();
        CStream::DestroyStream(s);
    }
    // Each entry reads as tick, key, duration. Channel and velocity are not part of it, so notes
    // that differ only in channel look alike here.
    std::vector<NoteSeen> Notes() { return vexil_test::RecordedNotes(s, &project.server); }

    FakeProject project;
    FakeStreamTrack track{&project};
    CStream* s = CStream::CreateStream(&track, 0, CStream::kTrackStream);
};

TEST_F(RecordedEventsTest, NoteOffsCloseTheirNotes) {
    RecordEventToStream(s, RecNote(0, 60, 100), nullptr);
    // Asking consumes the answer: the first call after an event reports true, the second false.
    EXPECT_TRUE(TakeFirstEventSeen());
    EXPECT_FALSE(TakeFirstEventSeen());
    // The note-off adds no event. It sets the open note's duration to 480 - 0 = 480.
    RecordEventToStream(s, RecNote(480, 60, 0), nullptr);
    EXPECT_EQ(Notes(), (std::vector<NoteSeen>{{0, 60, 480}}));

    // A second note-on of the key closes the first at its time; another
    // channel's note of the same key stays open.
    RecordEventToStream(s, RecNote(1000, 62, 90), nullptr);
    // Same tick and key as the note before, but on channel 3, so only the channel can keep the two
    // apart.
    RecordEventToStream(s, RecNote(1000, 62, 90, 3), nullptr);
    // Gives the channel 0 note at 1000 a duration of 1100 - 1000 = 100 and opens a new note at
    // 1100, which the note-off at 1300 closes with 200.
    RecordEventToStream(s, RecNote(1100, 62, 80), nullptr);
    RecordEventToStream(s, RecNote(1300, 62, 0), nullptr);
    EXPECT_EQ(Notes(), (std::vector<NoteSeen>{{0, 60, 480},
                                              {1000, 62, 100},
                                              {1000, 62, kOpenNoteDuration},
                                              {1100, 62, 200}}));
    // The pass ends: what is still open closes there.
    CloseAllRecordedNotes(s, 2000);
    // Index 2 is the channel 3 note, the only one still open: 2000 - 1000 = 1000.
    EXPECT_EQ(Notes()[2], (NoteSeen{1000, 62, 1000}));
    // Six events were recorded but four are stored, because the two note-offs only changed
    // durations.
    EXPECT_EQ(s->GetEventCount(), 4);
}

TEST_F(RecordedEventsTest, OpenNotesAreFoundAfterTheTakeMoves) {
    // A late controller sorts in front of the open note.
    RecordEventToStream(s, RecNote(480, 60, 100), nullptr);
    RecordEventToStream(s, RecControl(0, 33), nullptr);
    // The note moves from index 0 to index 1 here. Pairing that relied on the old index would now
    // write a duration into the controller.
    ASSERT_EQ(s->Resort(), 1);
    CEvent first;
    s->GetEventAbs(&first, 0);
    ASSERT_EQ(first.GetKind(), CEvent::CONTROL);
    RecordEventToStream(s, RecNote(960, 60, 0), nullptr);
    EXPECT_EQ(Notes(), (std::vector<NoteSeen>{{480, 60, 480}}));
    // The controller must still be at the front with its value 33, which shows that closing the
    // note left its neighbour alone.
    s->GetEventAbs(&first, 0);
    EXPECT_EQ(first.GetKind(), CEvent::CONTROL);
    EXPECT_EQ(first.GetControlValue(), 33);

    // An event removed in front of an open note: the note-off still finds it;
    // a note that was removed is not replaced by its neighbour.
    RecordEventToStream(s, RecNote(1000, 62, 90), nullptr);
    RecordEventToStream(s, RecNote(1100, 64, 90), nullptr);
    // Removes the controller, so the notes for keys 60, 62 and 64 move down to indexes 0, 1 and 2
    // while the last two are still open.
    s->DeleteEvents(0, 1);
    RecordEventToStream(s, RecNote(1200, 62, 0), nullptr);
    // Now the open note of key 64 itself is deleted. Its note-off at 1300 has nothing to close, so
    // key 62 must keep 1200 - 1000 = 200.
    s->DeleteEvents(s->GetEventCount() - 1, 1);
    RecordEventToStream(s, RecNote(1300, 64, 0), nullptr);
    EXPECT_EQ(Notes(), (std::vector<NoteSeen>{{480, 60, 480}, {1000, 62, 200}}));
}

TEST_F(RecordedEventsTest, PortsAreRememberedPerEvent) {
    // The casts only supply two distinct addresses to compare. Neither object is an input port, so
    // nothing may be called through these pointers.
    const auto* port = reinterpret_cast<const IMfxInputPort*>(&project);
    const auto* other = reinterpret_cast<const IMfxInputPort*>(&track);
    RecordEventToStream(s, RecControl(10, 1), port);
    RecordEventToStream(s, RecControl(20, 2), nullptr);
    // Two alike events from two ports: one port each, in arrival order.
    RecordEventToStream(s, RecControl(30, 3), other);
    // Tick, kind and value equal those of the event before, so the event's contents cannot say
    // which port it came from; arrival order decides.
    RecordEventToStream(s, RecControl(30, 3), port);
    // A note keeps its port once its note-off has set its duration.
    RecordEventToStream(s, RecNote(40, 60, 100), other);
    // The note-off comes from a different port than its note-on. The stored note must still answer
    // with the port of the note-on, although its duration has changed to 50 since it was recorded.
    RecordEventToStream(s, RecNote(90, 60, 0), port);
    ASSERT_EQ(s->GetEventCount(), 5);
    CEvent e;
    const IMfxInputPort* expected[] = {port, nullptr, other, port, other};
    // The order of this loop matters because each lookup takes the port away: of the two alike
    // events at 30, the first lookup gets other and the second gets port.
    for (std::int32_t i = 0; i < 5; ++i) {
        s->GetEventAbs(&e, i);
        EXPECT_EQ(TakeRecordedEventPort(s, e), expected[i]) << i;
    }
    // Handed out once; another stream's events have none.
    s->GetEventAbs(&e, 0);
    EXPECT_EQ(TakeRecordedEventPort(s, e), nullptr);
    RecordEventToStream(s, RecControl(50, 5), port);
    s->GetEventAbs(&e, 5);
    // The event has a remembered port, but under s. A lookup for another stream, here null, must
    // not find it.
    EXPECT_EQ(TakeRecordedEventPort(nullptr, e), nullptr);
    ForgetRecordedEventPorts(s);
    EXPECT_EQ(TakeRecordedEventPort(s, e), nullptr);
}

TEST_F(RecordedEventsTest, EventsWaitWhileAViewHoldsTheStream) {
    {
        // The hold is nested: the inner view ends while the outer one is open, and that must not
        // let the events through.
        CAutoLockRecStream outer(s);
        RecordEventToStream(s, RecControl(10, 1), nullptr);
        {
            CAutoLockRecStream inner(s);
            RecordEventToStream(s, RecNote(20, 60, 100), nullptr);
        }
        RecordEventToStream(s, RecNote(40, 60, 0), nullptr);
        // Three events have been recorded by now, the last after the inner view ended, and none
        // may be in the stream yet.
        EXPECT_EQ(s->GetEventCount(), 0);
    }
    // When the outer view ends, the held events go through the usual pairing in arrival order. The
    // controller and the note are stored, and the note-off turns into the duration 40 - 20 = 20.
    ASSERT_EQ(s->GetEventCount(), 2);
    EXPECT_EQ(s->GetEvent(0)->GetKind(), CEvent::CONTROL);
    EXPECT_EQ(Notes(), (std::vector<NoteSeen>{{20, 60, 20}}));

    // A reset while a view holds the stream drops the held events with it.
    {
        CAutoLockRecStream view(s);
        RecordEventToStream(s, RecControl(45, 4), nullptr);
        // The reset comes before the view closes, so the controller at 45 is gone by the time held
        // events would be delivered and the count stays at 2.
        ResetRecordedEvents();
    }
    EXPECT_EQ(s->GetEventCount(), 2);

    // A stream that does not record is never held.
    s->SetRecordFlag(0);
    // This view is still open at the count below, so the third event must have gone straight into
    // the stream.
    CAutoLockRecStream view(s);
    RecordEventToStream(s, RecControl(50, 3), nullptr);
    EXPECT_EQ(s->GetEventCount(), 3);
}

TEST_F(RecordedEventsTest, ChannelMessagesBecomeEvents) {
    struct Case {
        // The status is in the low byte, then come data1 and data2. For example 0x643C91 is status
        // 0x91, key 0x3C = 60 and velocity 0x64 = 100.
        std::uint32_t message;
        RecordedMessage result;
        std::uint8_t kindByte;
        std::uint8_t d0, d1;  // data bytes 0 and 1 of the event
    };
    // A note-off status turns into a note with velocity 0, and its own release velocity is
    // discarded: 0x403C81 gives 0x91, 60, 0. The data columns of the controller row are unused;
    // the switch below checks that row with constants.
    const Case cases[] = {
        {0x643C91, RecordedMessage::kEvent, 0x91, 60, 100},  // note-on
        {0x003C91, RecordedMessage::kEvent, 0x91, 60, 0},    // velocity 0: off
        {0x403C81, RecordedMessage::kEvent, 0x91, 60, 0},    // note-off status
        {0x203CA2, RecordedMessage::kEvent, 0xA2, 60, 0x20},
        {0x0055D3, RecordedMessage::kEvent, 0xD3, 0, 0},
        {0xFF7FE0, RecordedMessage::kEvent, 0xE0, 0x7F, 0x7F},  // data2 masked
        {0x4007B5, RecordedMessage::kController, 0xB5, 0, 0},
        {0x007BB5, RecordedMessage::kIgnored, 0, 0, 0},  // all notes off
        {0x0005C4, RecordedMessage::kPatch, 0xC4, 5, 0},
        {0x0000F8, RecordedMessage::kIgnored, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CEvent e;
        // The tick passed in is -5, and the event must come out at 0. The owner word 0x0203 has to
        // arrive unchanged.
        ASSERT_EQ(ChannelMessageToEvent(c.message, -5, 0x0203, &e), c.result) << c.message;
        if (c.result == RecordedMessage::kIgnored)
            continue;
        EXPECT_EQ(e.GetKindByte(), c.kindByte) << c.message;
        EXPECT_EQ(e.GetTick(), 0) << c.message;
        EXPECT_EQ(e.GetOwnerWord(), 0x0203) << c.message;
        switch (e.GetKind()) {
            case CEvent::NOTE:
                EXPECT_EQ(e.GetKey(), c.d0);
                EXPECT_EQ(e.GetVelocity(), c.d1);
                break;
            case CEvent::KEYAFT:
                EXPECT_EQ(e.GetKey(), c.d0);
                EXPECT_EQ(e.GetPressure(), c.d1);
                break;
            case CEvent::CHANAFT:
                // The table has one channel pressure row, so its value is written here directly;
                // the row's d0 and d1 are not compared.
                EXPECT_EQ(e.GetPressure(), 0x55);
                break;
            case CEvent::WHEEL:
            case CEvent::PATCH:
                EXPECT_EQ(e.GetData()[0], c.d0);
                EXPECT_EQ(e.GetData()[1], c.d1);
                break;
            case CEvent::CONTROL:
                EXPECT_EQ(e.GetControlNumber(), 7);
                EXPECT_EQ(e.GetControlValue(), 0x40);
                break;
            default:
                ADD_FAILURE() << c.message;
        }
    }

    // Recorded without a translator: notes paired, all-notes-off dropped.
    RecordChannelMessage(s, 0, 1, 0x643C90);
    // Had this all-notes-off closed the note, the duration would be 100. The expected 480 shows
    // that it neither ended the note nor became an event.
    RecordChannelMessage(s, 100, 1, 0x007BB0);
    RecordChannelMessage(s, 480, 1, 0x003C90);
    EXPECT_EQ(Notes(), (std::vector<NoteSeen>{{0, 60, 480}}));
    EXPECT_EQ(s->GetEventCount(), 1);
}

// A MIDI-effect record with the given type and data bytes from offset 10.
std::vector<std::uint8_t> RecMfx(std::uint32_t type, std::vector<std::uint8_t> data) {
    // Ten header bytes plus eight data bytes. The copy below does not check the size, so callers
    // must pass at most eight data bytes.
    std::vector<std::uint8_t> r(18, 0);
    const std::uint32_t time = 960;
    std::memcpy(r.data(), &time, 4);
    r[4] = 2;  // port
    r[5] = 9;  // channel
    // The type starts at offset 6, which is not aligned for a 32-bit value; memcpy writes it
    // without an aligned access.
    std::memcpy(r.data() + 6, &type, 4);
    std::copy(data.begin(), data.end(), r.begin() + 10);
    return r;
}

TEST_F(RecordedEventsTest, EffectRecordsBecomeEvents) {
    struct Case {
        std::uint32_t type;
        std::vector<std::uint8_t> data;
        std::uint8_t kindByte;
        std::vector<std::uint8_t> bytes;  // the event's leading data bytes
    };
    // Channel 9 from the record becomes the low half of the kind byte. Wheel values are signed
    // 16-bit and are shifted by 8192 before being split into seven-bit halves: -8192 gives 0, so
    // {0, 0}, and 8191 gives 16383, so {0x7F, 0x7F}. An unknown type such as 42 still converts,
    // with kind byte 0.
    const Case cases[] = {
        {0, {60, 100, 0, 0xE0, 1, 0, 0}, 0x99, {60, 100}},  // duration 480
        {0, {60, 100, 0, 0, 0, 0, 0}, 0x99, {60, 0}},       // duration 0: off
        {1, {60, 33}, 0xA9, {60, 33}},
        {2, {7, 99}, 0xB9, {7, 99}},
        {3, {5, 1, 0x10, 0x00}, 0xC9, {5, 1, 0x10, 0x00}},
        {4, {0, 77}, 0xD9, {77}},
        {5, {0x00, 0xE0}, 0xE9, {0, 0}},        // -8192
        {5, {0xFF, 0x1F}, 0xE9, {0x7F, 0x7F}},  // 8191
        {6, {0x01, 0x02, 0x03, 0x04}, 0x69, {}},
        {7, {0x01, 0x02, 0x03, 0x04}, 0x79, {}},
        {9, {}, CEvent::TEXT, {}},
        {10, {}, CEvent::LYRIC, {}},
        {42, {}, 0, {}},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> r = RecMfx(c.type, c.data);
        CEvent e;
        ASSERT_TRUE(MfxEventToEvent(r.data(), r.size(), &e)) << c.type;
        EXPECT_EQ(e.GetKindByte(), c.kindByte) << c.type;
        EXPECT_EQ(e.GetTick(), 960) << c.type;
        EXPECT_EQ(e.GetOwnerWord(), 2) << c.type;
        for (std::size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(e.GetData()[i], c.bytes[i]) << c.type << " byte " << i;
        // The type test comes first because only note rows are sure to have a fourth data byte;
        // rows such as type 9 have no data. Bytes 0xE0, 1, 0, 0 read low byte first give 0x01E0 =
        // 480.
        if (c.type == 0 && c.data[3] != 0) {
            CXTime d = e.GetDuration(&project.server, false);
            EXPECT_EQ(d.GetTick(), 480);
        }
        // Number and value are 16 bits each, low byte first: bytes 1, 2 give 0x0201 and bytes 3, 4
        // give 0x0403.
        if (c.type == 6) {
            EXPECT_EQ(e.GetControlNumber(), 0x0201);
            EXPECT_EQ(e.GetControlValue(), 0x0403);
        }
    }
    const std::vector<std::uint8_t> sysx = RecMfx(8, {1, 0, 0, 0});
    CEvent e;
    EXPECT_FALSE(MfxEventToEvent(sysx.data(), sysx.size(), &e));
    EXPECT_FALSE(MfxEventToEvent(sysx.data(), 12, &e));
}

class RecordedEventsStress : public RecordedEventsTest {};

// One thread records while this one keeps opening and closing views, so events arrive both during
// a hold and between holds.
TEST_F(RecordedEventsStress, InputRecordsWhileAViewLocks) {
    constexpr int kEvents = 3000;
    std::atomic<bool> done{false};
    // The lambda captures locals by reference, so the thread must be joined before they go out of
    // scope. The loop below uses EXPECT for that reason: a failing ASSERT would return early and
    // destroy a thread that is still joinable, which ends the process.
    std::thread input([&] {
        for (int i = 0; i < kEvents; ++i)
            RecordEventToStream(s, RecControl(i, i & 127), nullptr);
        done = true;
    });
    while (!done.load()) {
        CAutoLockRecStream view(s);
        // Keeps the count and the event read from it in step. Being declared after the view, the
        // lock is released before the hold ends.
        CRecursiveLockHold held(s->GetLock());
        const std::int32_t n = s->GetEventCount();
        if (n > 0) {
            EXPECT_GE(s->GetEvent(n - 1)->GetTick(), 0);
        }
    }
    input.join();
    ASSERT_EQ(s->GetEventCount(), kEvents);
    // Tick i at index i, together with the exact count, shows that no event was lost, doubled or
    // reordered.
    for (std::int32_t i = 0; i < kEvents; ++i)
        ASSERT_EQ(s->GetEvent(i)->GetTick(), i);
}

}  // namespace

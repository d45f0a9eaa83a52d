// Recorded events reaching a record stream: notes paired with their
// note-offs, input ports remembered, events held while a view reads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "model/events/event.h"
#include "model/streams/record_event_to_stream.h"
#include "model/streams/recorded_events.h"
#include "model/seq/recursive_lock_hold.h"
#include "model/streams/stream.h"
#include "tests/support/fake_stream_track.h"

namespace {

using vexil_test::FakeProject;
using vexil_test::FakeStreamTrack;

CEvent RecNote(std::int32_t tick, std::uint8_t key, std::uint8_t velocity,
               std::uint8_t channel = 0) {
    CEvent e(static_cast<std::uint8_t>(CEvent::NOTE | channel));
    e.SetKey(key);
    e.SetVelocity(velocity);
    e.SetDuration(kOpenNoteDuration);
    e.SetTick(tick);
    return e;
}

CEvent RecControl(std::int32_t tick, std::int32_t value) {
    CEvent e(CEvent::CONTROL, 7, value);
    e.SetTick(tick);
    return e;
}

class RecordedEventsTest : public testing::Test {
protected:
    RecordedEventsTest() {
        ResetRecordedEvents();
        InstallRecordedEventPath();
        s->SetRecordFlag(1);
    }
    ~RecordedEventsTest() override {
        SetRecordPathHook(nullptr);
        ResetRecordedEvents();
        CStream::DestroyStream(s);
    }
    struct NoteSeen {
        std::int32_t tick, key, duration;
        bool operator==(const NoteSeen&) const = default;
    };
    std::vector<NoteSeen> Notes() {
        std::vector<NoteSeen> out;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i) {
            CEvent e;
            s->GetEventAbs(&e, i);
            if (e.GetKind() != CEvent::NOTE)
                continue;
            CXTime d = e.GetDuration(&project.server, false);
            out.push_back({e.GetTick(), e.GetKey(), static_cast<std::int32_t>(d.GetTick())});
        }
        return out;
    }

    FakeProject project;
    FakeStreamTrack track{&project};
    CStream* s = CStream::CreateStream(&track, 0, CStream::kTrackStream);
};

TEST_F(RecordedEventsTest, NoteOffsCloseTheirNotes) {
    RecordEventToStream(s, RecNote(0, 60, 100), nullptr);
    EXPECT_TRUE(TakeFirstEventSeen());
    EXPECT_FALSE(TakeFirstEventSeen());
    RecordEventToStream(s, RecNote(480, 60, 0), nullptr);
    EXPECT_EQ(Notes(), (std::vector<NoteSeen>{{0, 60, 480}}));

    // A second note-on of the key closes the first at its time; another
    // channel's note of the same key stays open.
    RecordEventToStream(s, RecNote(1000, 62, 90), nullptr);
    RecordEventToStream(s, RecNote(1000, 62, 90, 3), nullptr);
    RecordEventToStream(s, RecNote(1100, 62, 80), nullptr);
    RecordEventToStream(s, RecNote(1300, 62, 0), nullptr);
    EXPECT_EQ(Notes(), (std::vector<NoteSeen>{{0, 60, 480},
                                              {1000, 62, 100},
                                              {1000, 62, kOpenNoteDuration},
                                              {1100, 62, 200}}));
    // The pass ends: what is still open closes there.
    CloseAllRecordedNotes(s, 2000);
    EXPECT_EQ(Notes()[2], (NoteSeen{1000, 62, 1000}));
    EXPECT_EQ(s->GetEventCount(), 4);
}

TEST_F(RecordedEventsTest, PortsAreRememberedPerEvent) {
    const auto* port = reinterpret_cast<const IMfxInputPort*>(&project);
    RecordEventToStream(s, RecControl(10, 1), port);
    RecordEventToStream(s, RecControl(20, 2), nullptr);
    EXPECT_EQ(GetRecordedEventPort(s->GetEvent(0)), port);
    EXPECT_EQ(GetRecordedEventPort(s->GetEvent(1)), nullptr);
}

TEST_F(RecordedEventsTest, EventsWaitWhileAViewHoldsTheStream) {
    {
        CAutoLockRecStream outer(s);
        RecordEventToStream(s, RecControl(10, 1), nullptr);
        {
            CAutoLockRecStream inner(s);
            RecordEventToStream(s, RecNote(20, 60, 100), nullptr);
        }
        RecordEventToStream(s, RecNote(40, 60, 0), nullptr);
        EXPECT_EQ(s->GetEventCount(), 0);
    }
    ASSERT_EQ(s->GetEventCount(), 2);
    EXPECT_EQ(s->GetEvent(0)->GetKind(), CEvent::CONTROL);
    EXPECT_EQ(Notes(), (std::vector<NoteSeen>{{20, 60, 20}}));

    // A stream that does not record is never held.
    s->SetRecordFlag(0);
    CAutoLockRecStream view(s);
    RecordEventToStream(s, RecControl(50, 3), nullptr);
    EXPECT_EQ(s->GetEventCount(), 3);
}

class RecordedEventsStress : public RecordedEventsTest {};

TEST_F(RecordedEventsStress, InputRecordsWhileAViewLocks) {
    constexpr int kEvents = 3000;
    std::atomic<bool> done{false};
    std::thread input([&] {
        for (int i = 0; i < kEvents; ++i)
            RecordEventToStream(s, RecControl(i, i & 127), nullptr);
        done = true;
    });
    while (!done.load()) {
        CAutoLockRecStream view(s);
        CRecursiveLockHold held(s->GetLock());
        const std::int32_t n = s->GetEventCount();
        if (n > 0)
            EXPECT_GE(s->GetEvent(n - 1)->GetTick(), 0);
    }
    input.join();
    ASSERT_EQ(s->GetEventCount(), kEvents);
    for (std::int32_t i = 0; i < kEvents; ++i)
        ASSERT_EQ(s->GetEvent(i)->GetTick(), i);
}

}  // namespace

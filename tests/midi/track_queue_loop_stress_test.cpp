// The play thread queues a track's notes and runs its effects while the user
// moves the project's loop: the note clip and the effect window each follow
// one whole setting of the loop, never the flag of one and the end of another.
// Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "midi/mfx/midi_event_queue.h"
#include "midi/playback/seq_play_project.h"
#include "midi/playback/track_queue_set.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "tests/support/fake_mfx_plugins.h"
#include "tests/support/fake_play_project.h"
#include "tests/support/fake_seq_project.h"

namespace {

// The fake project with its loop answered by a real project, as the play
// thread finds it.
class LoopFromSeq final : public vexil_test::FakePlayProject {
public:
    explicit LoopFromSeq(CSeq* seq) : m_played(seq) {}
    bool IsLoopOn() override { return m_played.IsLoopOn(); }
    std::int32_t GetLoopStartTick() override { return m_played.GetLoopStartTick(); }
    std::int32_t GetLoopEndTick() override { return m_played.GetLoopEndTick(); }
    void GetLoopRange(bool* on, std::int32_t* start, std::int32_t* end) override {
        m_played.GetLoopRange(on, start, end);
    }

private:
    CSeqPlayProject m_played;
};

class TrackQueueLoopStress : public vexil_test::SeqFixture {};

TEST_F(TrackQueueLoopStress, NotesAndEffectWindowsFollowOneWholeLoop) {
    CreateSeq();
    constexpr std::int64_t kTick = CSeqShuttleProps::kOneTick;
    // Looping to 300, or not looping with the end at 150: a note from 100
    // lasting 400 is clipped to 200 or kept whole; clipped to 50 it was cut
    // by the loop flag of one setting at the end of the other.
    CSeqShuttleProps looping;
    looping.flag1 = looping.flag3 = 1;
    looping.from = 0;
    looping.thru = 300 * kTick;
    CSeqShuttleProps plain;
    plain.flag1 = 1;
    plain.flag3 = 0;
    plain.from = 0;
    plain.thru = 150 * kTick;
    seq->SetShuttleProps(looping);

    LoopFromSeq project(seq);
    project.canLoop = true;
    vexil_test::FakePlayTrack track(1, 0, 2);
    auto effect = platform::com::MakeComObject<vexil_test::FakeMfxEffect>();
    track.inserts = {effect.Get()};
    project.tracks = {&track};
    vexil_test::FakePlayStream stream(&track);
    CEvent note(CEvent::NOTE);
    note.SetKey(60);
    note.SetVelocity(100);
    note.SetDuration(400);
    stream.Add(100, note);
    CTrackQueueSet set;
    set.SetProject(&project);

    std::atomic<bool> done{false};
    std::atomic<int> tornNotes{0};
    std::atomic<int> tornWindows{0};
    std::thread play([&] {
        for (int i = 0; i < 20000; ++i) {
            set.QueueStreamEvents(&stream, 0, 10000);
            CMidiEventQueue* in = nullptr;
            if (set.GetTrackQueues(1, &in, nullptr) != 1 || !in || in->GetEventCount() != 1) {
                tornNotes.fetch_add(1);
                break;
            }
            const std::int32_t duration = in->GetRecord(0)->note.duration;
            if (duration != 200 && duration != 400)
                tornNotes.fetch_add(1);
            in->Clear();
            // The effect sees the window cut at the loop end only while
            // looping.
            effect->calls.clear();
            set.ProcessTrackQueues(0, 1000);
            if (effect->calls.size() != 1 ||
                (effect->calls[0] != "events 0 299" && effect->calls[0] != "events 0 999"))
                tornWindows.fetch_add(1);
        }
        done = true;
    });
    for (int i = 0; !done.load(); ++i)
        seq->SetShuttleProps(i % 2 ? looping : plain);
    play.join();

    EXPECT_EQ(tornNotes.load(), 0);
    EXPECT_EQ(tornWindows.load(), 0);
}

}  // namespace

// Stream timing: the streams of a clip move together, loop repetitions,
// loop estimates, crossfades with neighbours, the clip's content offset and
// the bridge calls that follow a move.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_stream_track.h"

namespace vexil_test {
namespace {

class StreamTimingTest : public ::testing::Test {
protected:
    ~StreamTimingTest() override {
        for (auto it = owned.rbegin(); it != owned.rend(); ++it)
            CStream::DestroyStream(*it);
    }
    CStream* Make(FakeStreamTrack* on = nullptr) {
        CStream* s = CStream::CreateStream(on ? on : &track, 0, CStream::kTrackStream);
        EXPECT_NE(s, nullptr);
        owned.push_back(s);
        return s;
    }
    CXTime T(std::int64_t ticks) { return CXTime(&project.server, ticks * kTick); }
    CXTime Samples(std::int64_t n) {
        CXTime t(&project.server, std::int32_t{0});
        t.SetSamples(n, 0);
        return t;
    }
    CEvent Wave(std::int64_t atSamples, std::int32_t frames) {
        CEvent e{FakeAudioEvent(frames)};
        e.SetTime(Samples(atSamples));
        return e;
    }
    // An audio stream whose window is exactly its clip of audio.
    CStream* AudioAt(std::int64_t from, std::int64_t to, FakeStreamTrack* on = nullptr) {
        CStream* s = Make(on);
        EXPECT_EQ(s->InsertEvent(0, Wave(from, static_cast<std::int32_t>(to - from))), 1);
        return s;
    }
    std::vector<std::int64_t> Stored(CStream* s) {
        std::vector<std::int64_t> ticks;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i)
            ticks.push_back(s->GetData()->GetEventPtr(i)->GetTick());
        return ticks;
    }

    FakeProject project;
    FakeSeqAudBridge bridge;
    FakeStreamTrack track{&project, &bridge};
    // A second track without a bridge, for the neighbour tests.
    FakeStreamTrack lane{&project};
    // Destroyed by the fixture before the tracks above go.
    std::vector<CStream*> owned;
};

TEST_F(StreamTimingTest, TheStreamsOfAClipMoveTogetherADetachedCopyAlone) {
    CStream* midi = Make();
    ASSERT_EQ(midi->InsertEvent(0, NoteAt(100)), 1);
    CStream* envelope = Make();
    ASSERT_EQ(envelope->SetClip(midi->GetClipPtr()), S_OK);
    EXPECT_EQ(envelope->SetClip(nullptr), E_INVALIDARG);
    EXPECT_EQ(midi->FindPrimaryLinkedStream(), midi);

    EXPECT_EQ(envelope->SetOffset(T(500)), S_OK);
    EXPECT_EQ(midi->GetAbsOffset().GetTick(), 500);
    EXPECT_EQ(envelope->GetAbsOffset().GetTick(), 500);

    CStream* detached = midi->CloneDetached();
    ASSERT_NE(detached, nullptr);
    owned.push_back(detached);
    EXPECT_NE(detached->GetClipPtr(), midi->GetClipPtr());
    EXPECT_EQ(detached->SetOffset(T(900)), S_OK);
    EXPECT_EQ(midi->GetAbsOffset().GetTick(), 500);
    EXPECT_EQ(envelope->GetAbsOffset().GetTick(), 500);
    EXPECT_EQ(detached->GetAbsOffset().GetTick(), 900);
}

TEST_F(StreamTimingTest, MovingAnAudioStreamReRegistersItsAudio) {
    CStream* s = AudioAt(0, 4800);
    ASSERT_FALSE(s->GetStart().IsTickForm());  // audio lives in seconds
    bridge.calls.clear();
    ASSERT_EQ(s->SetOffset(T(960)), S_OK);
    ASSERT_GE(bridge.calls.size(), 3u);
    EXPECT_EQ(bridge.calls[0], (FakeSeqAudBridge::Call{FakeSeqAudBridge::kRemoveStream, s, 0}));
    EXPECT_EQ(bridge.calls[1], (FakeSeqAudBridge::Call{FakeSeqAudBridge::kAddStream, s, 0}));
    EXPECT_EQ(bridge.calls[2], (FakeSeqAudBridge::Call{FakeSeqAudBridge::kRefresh, s, 0}));
    // The clip learns the new sample range.
    std::int32_t start = 0, end = 0;
    s->GetClipPtr()->GetRange(&start, &end);
    EXPECT_EQ(start, s->GetAbsStart().GetSamples(nullptr, 0));
    EXPECT_EQ(end - start, 4800);
    EXPECT_GT(start, 0);
}

// The clip's sample range follows every re-timing, whichever of the
// stream's cached absolute times the step left stale.
TEST_F(StreamTimingTest, TheClipRangeFollowsStartOffsetAndLength) {
    CStream* s = Make();
    ASSERT_EQ(s->InsertEvent(0, NoteAt(0)), 1);
    auto samplesAt = [&](std::int64_t ticks) {
        return static_cast<std::int32_t>(T(ticks).GetSamples(nullptr, 0));
    };
    struct Step {
        const char* what;
        std::function<void()> apply;
        std::int64_t absStartTicks;
        std::int64_t absEndTicks;
    } const steps[] = {
        {"length", [&] { s->SetLength(T(1920), 0); }, 0, 1920},
        {"start", [&] { s->SetStart(T(480)); }, 480, 2400},
        {"offset", [&] { s->SetOffset(T(960)); s->SetStart(T(480)); }, 1440, 3360},
        {"start again", [&] { s->SetStart(T(720)); }, 1680, 3600},
        {"length again", [&] { s->SetLength(T(100), 0); }, 1680, 1780},
        {"after load", [&] { s->FixLengthAfterLoad(); }, 1680, 1780},
    };
    for (const Step& step : steps) {
        step.apply();
        std::int32_t start = -1, end = -1;
        ASSERT_EQ(s->GetClipPtr()->GetRange(&start, &end), S_OK) << step.what;
        EXPECT_EQ(start, samplesAt(step.absStartTicks)) << step.what;
        EXPECT_EQ(end, samplesAt(step.absEndTicks)) << step.what;
    }

    // A start in seconds, relative to the audio's origin: the range counts
    // its samples, not those of a rounded tick.
    CStream* audio = AudioAt(1000, 5800);
    ASSERT_FALSE(audio->GetStart().IsTickForm());
    audio->SetStart(Samples(333));
    std::int32_t start = -1, end = -1;
    audio->GetClipPtr()->GetRange(&start, &end);
    EXPECT_EQ(start, audio->GetAbsOffset().GetSamples(nullptr, 0) + 333);
    EXPECT_EQ(end, audio->GetAbsEnd().GetSamples(nullptr, 0));
}

TEST_F(StreamTimingTest, LoopRepetitionsRoundUp) {
    CStream* s = Make();
    s->EnsureLoopRemix();
    struct Case {
        std::uint32_t beats;
        std::int64_t uticks;
        std::int64_t repetitions;
    } const cases[] = {
        {0, 0, 0},
        {0, 2 * 3840 * kTick, 2},      // a loop of no beats repeats every bar
        {0, 2 * 3840 * kTick + kTick, 3},
        {0, 1, 1},
        {2, 1920 * kTick, 1},
        {2, 1921 * kTick, 2},
    };
    for (const Case& c : cases) {
        s->GetLoopRemix()->SetBeats(c.beats);
        EXPECT_EQ(s->GetLoopRepetitionsUpTo(c.uticks), c.repetitions) << c.beats << " " << c.uticks;
    }
}

TEST_F(StreamTimingTest, LengthRendersAndDropsLoopRepetitions) {
    CStream* s = Make();
    ASSERT_EQ(s->InsertEvent(0, NoteAt(0, 1)), 1);
    ASSERT_EQ(s->InsertEvent(1, NoteAt(480, 2)), 1);
    CStreamLoopRemix* loop = s->EnsureLoopRemix();
    loop->SetBeats(1);
    loop->SetEnabled(1);

    s->SetLength(T(3 * 960), 0);
    EXPECT_EQ(Stored(s), (std::vector<std::int64_t>{0, 480, 960, 1440, 1920, 2400}));
    EXPECT_EQ(s->GetData()->GetRenderedLoopCount(), 3);
    s->SetLength(T(960), 0);
    EXPECT_EQ(Stored(s), (std::vector<std::int64_t>{0, 480}));
}

TEST_F(StreamTimingTest, ShorteningNeverDeletesTheFirstEvent) {
    CStream* s = Make();
    s->CBaseSeqCont::SetLength(T(100), 0);
    ASSERT_EQ(s->GetData()->InsertEvents(0, NoteAt(960), 1, false), 1);
    ASSERT_EQ(s->GetData()->InsertEvents(1, NoteAt(1200), 1, false), 1);
    CStreamLoopRemix* loop = s->EnsureLoopRemix();
    loop->SetBeats(1);
    loop->SetEnabled(1);
    s->SetLength(T(3 * 960), 0);  // nothing lies in the first repetition
    EXPECT_EQ(Stored(s), (std::vector<std::int64_t>{960, 1200}));
    s->SetLength(T(960), 0);
    EXPECT_EQ(Stored(s), std::vector<std::int64_t>{960});
}

TEST_F(StreamTimingTest, AnUnboundedLoopRendersABoundedNumberOfRepetitions) {
    CStream* s = Make();
    ASSERT_EQ(s->InsertEvent(0, NoteAt(0)), 1);
    CStreamLoopRemix* loop = s->EnsureLoopRemix();
    loop->SetEnabled(1);  // no beats: one bar per repetition
    s->SetLength(CXTime(&project.server, CBaseSeqCont::kUnboundedTicks), 0);
    EXPECT_EQ(s->GetData()->GetRenderedLoopCount(), CStream::kMaxLoopRepetitions);
    EXPECT_EQ(s->GetEventCount(), CStream::kMaxLoopRepetitions);
    EXPECT_EQ(s->GetData()->GetEventPtr(s->GetEventCount() - 1)->GetTicks64(),
              (CStream::kMaxLoopRepetitions - 1) * 3840 * kTick);
}

TEST_F(StreamTimingTest, EstimateLoopBeatsOfAFourPointTwoSecondLoop) {
    for (const std::int32_t rate : {44100, 48000, 96000}) {
        project.server.sampleRate = rate;
        CStream* s = AudioAt(0, rate * 42 / 10);
        std::int32_t beats = -1;
        double tempo = -1.0;
        s->EstimateLoopBeats(&beats, &tempo, 0);
        EXPECT_EQ(beats, 8) << rate;
        EXPECT_NEAR(tempo, 8.0 / 0.07, 1e-6) << rate;
        // Mode 1: quarter notes per minute of the loop's musical length,
        // which is the project's tempo of 100 BPM.
        s->EstimateLoopBeats(&beats, &tempo, 1);
        EXPECT_EQ(beats, 0);
        EXPECT_NEAR(tempo, 100.0, 0.01) << rate;
    }
}

TEST_F(StreamTimingTest, EstimateLoopBeatsWritesNothingWithoutADuration) {
    struct Case {
        const char* name;
        std::int32_t rate;
        bool audio;
    } const cases[] = {{"no samples", 44100, false}, {"no rate", 0, true}};
    for (const Case& c : cases) {
        project.server.sampleRate = 44100;
        CStream* s = c.audio ? AudioAt(0, 44100) : Make();
        project.server.sampleRate = c.rate;
        for (const std::int32_t mode : {0, 1}) {
            std::int32_t beats = -7;
            double tempo = -7.0;
            if (!c.audio && mode == 0)
                continue;  // a MIDI stream's mode 0 reads the maps, not samples
            s->EstimateLoopBeats(&beats, &tempo, mode);
            EXPECT_EQ(beats, -7) << c.name << mode;
            EXPECT_EQ(tempo, -7.0) << c.name << mode;
        }
    }
    project.server.sampleRate = 44100;
}

class StreamCrossfadeTest : public StreamTimingTest {
protected:
    void SetUp() override { project.server.sampleRate = 48000; }
};

TEST_F(StreamCrossfadeTest, OnlyPartlyOverlappingNeighboursAreCrossfaded) {
    CStream* s = AudioAt(48000, 96000, &lane);
    for (const auto& [from, to] : {std::pair<std::int64_t, std::int64_t>{52800, 91200},  // inside
                                   {24000, 120000},                                   // around
                                   {96000, 144000},                                   // touching
                                   {0, 48000}}) {                                     // touching
        AudioAt(from, to, &lane);
    }
    EXPECT_FALSE(s->IsPartlyOverlapped());
    CStream* left = reinterpret_cast<CStream*>(1);
    CStream* right = reinterpret_cast<CStream*>(1);
    s->CrossfadeWithNeighbours(2, 2, &right, &left, nullptr, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(left, nullptr);
    EXPECT_EQ(right, nullptr);
    std::int32_t in = -1, out = -1;
    s->GetClipPtr()->GetFades(&in, &out);
    EXPECT_EQ(in, 0);
    EXPECT_EQ(out, 0);
}

TEST_F(StreamCrossfadeTest, AnOverlappingNeighbourIsReportedThenCrossfaded) {
    CStream* s = AudioAt(48000, 96000, &lane);
    CStream* x = AudioAt(24000, 60000, &lane);  // overlaps s from the left by 12000
    EXPECT_TRUE(s->IsPartlyOverlapped());

    CStream* left = nullptr;
    CStream* right = nullptr;
    s->CrossfadeWithNeighbours(2, 2, &right, &left, nullptr, 3, nullptr, nullptr, nullptr);
    EXPECT_EQ(left, x);
    EXPECT_EQ(right, nullptr);
    std::int32_t in = -1, out = -1;
    x->GetClipPtr()->GetFades(&in, &out);
    EXPECT_EQ(out, 0);  // mode 3 only reports

    // Mode 2 takes only neighbours on the right: none.
    s->CrossfadeWithNeighbours(2, 2, &right, &left, nullptr, 2, nullptr, nullptr, nullptr);
    EXPECT_EQ(left, nullptr);

    std::int32_t before = -1, after = -1;
    s->CrossfadeWithNeighbours(2, 2, &right, &left, nullptr, 0, &before, &after, nullptr);
    EXPECT_EQ(left, x);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 0);
    x->GetClipPtr()->GetFades(&in, &out);
    EXPECT_EQ(out, 12000);
    s->GetClipPtr()->GetFades(&in, &out);
    EXPECT_EQ(in, 12000);
    std::int32_t inCurve = 0, outCurve = 0;
    s->GetClipPtr()->GetFadeCurves(&inCurve, &outCurve);
    EXPECT_EQ(inCurve, 2);
    x->GetClipPtr()->GetFadeCurves(&inCurve, &outCurve);
    EXPECT_EQ(outCurve, 2);

    // An excluded neighbour is not looked at.
    CSet<CStream*> exclude{4};
    exclude.Add(x, true);
    s->CrossfadeWithNeighbours(2, 2, &right, &left, nullptr, 0, nullptr, nullptr, &exclude);
    EXPECT_EQ(left, nullptr);
}

TEST_F(StreamTimingTest, ContentOffsetMovesTheOriginAndKeepsTheAudioInPlace) {
    CClip* bare = nullptr;
    ASSERT_EQ(CClip::Create(&bare), S_OK);
    EXPECT_EQ(bare->SetContentOffset(10), E_FAIL);  // no stream
    bare->Release();
    CStream* midi = Make();
    ASSERT_EQ(midi->InsertEvent(0, NoteAt(100)), 1);
    EXPECT_EQ(midi->GetClipPtr()->SetContentOffset(10), E_FAIL);  // musical form

    CStream* s = AudioAt(44100, 88200);
    CClip* clip = s->GetClipPtr();
    std::int64_t offset = -1;
    ASSERT_EQ(clip->GetContentOffset(&offset), S_OK);
    EXPECT_EQ(clip->SetContentOffset(offset), S_FALSE);
    EXPECT_EQ(clip->SetContentOffset(-50000), E_INVALIDARG);

    ASSERT_EQ(clip->SetContentOffset(4410), S_OK);
    ASSERT_EQ(clip->GetContentOffset(&offset), S_OK);
    EXPECT_EQ(offset, 4410);
    // The window and the audio stay where they were.
    EXPECT_EQ(s->GetAbsStart().GetSamples(nullptr, 0), 44100);
    EXPECT_EQ(s->GetAbsEnd().GetSamples(nullptr, 0), 88200);
    std::int32_t from = 0, to = 0;
    s->GetEventSamples(0, &from, &to);
    EXPECT_EQ(from, 44100);
    EXPECT_EQ(to, 88200);
}

TEST_F(StreamTimingTest, TrimmedEdgesAreStrict) {
    CStream* s = Make();
    ASSERT_EQ(s->InsertEvent(0, NoteAt(100)), 1);
    CEvent note = NoteAt(200);
    note.SetDuration(50);
    ASSERT_EQ(s->InsertEvent(1, note), 1);
    EXPECT_FALSE(s->IsTrimmedAtStart());
    EXPECT_FALSE(s->IsTrimmedAtEnd());
    s->SetAbsStart(T(101));
    s->SetAbsEnd(T(249));
    EXPECT_TRUE(s->IsTrimmedAtStart());
    EXPECT_TRUE(s->IsTrimmedAtEnd());
}

TEST_F(StreamTimingTest, LinkedAudioFollowsTheClip) {
    CStream* midi = Make();
    EXPECT_FALSE(midi->HasLinkedAudio());  // empty clip that lacks media
    midi->GetClipPtr()->SetMediaWord(1);
    EXPECT_TRUE(midi->HasLinkedAudio());
    ASSERT_EQ(midi->InsertEvent(0, NoteAt(10)), 1);
    EXPECT_FALSE(midi->HasLinkedAudio());
    CStream* audio = AudioAt(0, 100);
    EXPECT_TRUE(audio->HasLinkedAudio());
    audio->GetClipPtr()->SetMediaMode(1);
    EXPECT_FALSE(audio->HasLinkedAudio());
}

TEST_F(StreamTimingTest, ALoopKeepsItsStartWithinTheFirstRepetition) {
    CStream* s = Make();
    ASSERT_EQ(s->InsertEvent(0, NoteAt(3840)), 1);  // anchors the offset at 3840
    CStream* envelope = Make();
    ASSERT_EQ(envelope->SetClip(s->GetClipPtr()), S_OK);
    ASSERT_EQ(envelope->GetData()->InsertEvents(0, NoteAt(100), 1, false), 1);
    CStreamLoopRemix* loop = s->EnsureLoopRemix();
    loop->SetBeats(1);  // 960 ticks
    loop->SetEnabled(1);
    struct Case {
        std::int64_t start;
        std::int64_t offset, storedStart;
    } const cases[] = {
        {-100, 2880, 860},   // one repetition back
        {2000, 4800, 80},    // two repetitions on (from 2880)
        {500, 4800, 500},    // within the first: nothing moves
    };
    for (const Case& c : cases) {
        s->SetStart(T(c.start));
        EXPECT_EQ(s->GetAbsOffset().GetTick(), c.offset) << c.start;
        EXPECT_EQ(s->GetStart().GetTick(), c.storedStart) << c.start;
        EXPECT_EQ(envelope->GetAbsOffset().GetTick(), c.offset) << c.start;
    }
}

TEST_F(StreamTimingTest, AnEarlierEventMovesTheOriginAndKeepsTheOthers) {
    CStream* s = Make();
    ASSERT_EQ(s->InsertEvent(0, NoteAt(700, 1)), 1);
    ASSERT_EQ(s->InsertEvent(0, NoteAt(500, 2)), 1);
    EXPECT_EQ(s->GetAbsOffset().GetTick(), 500);
    std::vector<std::int64_t> abs;
    for (std::int32_t i = 0; i < s->GetEventCount(); ++i) {
        std::int32_t tick = 0;
        s->GetEventAndTick(i, &tick);
        abs.push_back(tick);
    }
    EXPECT_EQ(abs, (std::vector<std::int64_t>{500, 700}));
    EXPECT_EQ(Stored(s), (std::vector<std::int64_t>{0, 200}));
    EXPECT_EQ(s->GetAbsStart().GetTick(), 500);
    EXPECT_EQ(s->GetAbsEnd().GetTick(), 700 + 960);  // a new note lasts a quarter

    // An audio loop clip keeps its origin.
    CStreamLoopRemix* loop = s->EnsureLoopRemix();
    loop->SetLoopClip(1);
    EXPECT_EQ(s->MoveOriginKeepEvents(T(0)), E_FAIL);
    EXPECT_EQ(s->GetAbsOffset().GetTick(), 500);
    loop->SetNoAudio(1);
    EXPECT_EQ(s->MoveOriginKeepEvents(T(0)), S_OK);
    EXPECT_EQ(s->GetAbsOffset().GetTick(), 0);
    EXPECT_EQ(Stored(s), (std::vector<std::int64_t>{500, 700}));
    EXPECT_EQ(s->GetAbsStart().GetTick(), 500);
}

TEST_F(StreamTimingTest, EstimateLoopBeatsOfMidiReadsTheMeterAndTempo) {
    CStream* s = Make();
    ASSERT_EQ(s->InsertEvent(0, NoteAt(0)), 1);
    s->SetLength(T(3 * 960 + 1), 0);  // rounds up to a fourth beat
    std::int32_t beats = -1;
    double tempo = -1.0;
    s->EstimateLoopBeats(&beats, &tempo, 0);
    EXPECT_EQ(beats, 4);
    EXPECT_DOUBLE_EQ(tempo, 100.0);
}

TEST_F(StreamTimingTest, ASliceEditReachesEveryRepetition) {
    CStream* s = Make();
    for (std::int32_t i = 0; i < 4; ++i) {
        CEvent e{FakeAudioEvent(100 + i)};
        e.SetTickValue(i * 480 * kTick);
        ASSERT_EQ(s->GetData()->InsertEvents(i, e, 1, false), 1);
    }
    CStreamLoopRemix* loop = s->EnsureLoopRemix();
    loop->SetBeats(1);  // two slices per 960-tick repetition
    loop->SetEnabled(1);
    s->PropagateSliceEdit(1);
    std::vector<std::int32_t> lengths;
    for (std::int32_t i = 0; i < 4; ++i)
        lengths.push_back(s->GetEvent(i)->GetAudioEvent()->GetLength());
    EXPECT_EQ(lengths, (std::vector<std::int32_t>{100, 101, 102, 101}));
}

TEST_F(StreamTimingTest, FadeLengthsReachTheClipAndEveryLinkedStream) {
    CStream* s = AudioAt(48000, 96000);
    CStream* envelope = Make();
    ASSERT_EQ(envelope->SetClip(s->GetClipPtr()), S_OK);
    ASSERT_EQ(s->SetFadeLengths(Samples(4800), Samples(9600)), S_OK);
    std::int32_t in = 0, out = 0;
    s->GetClipPtr()->GetFades(&in, &out);
    EXPECT_EQ(in, 4800);
    EXPECT_EQ(out, 9600);
    const CXTime origin(s->GetAbsOffset());
    for (CStream* linked : {s, envelope}) {
        CXTime inEnd(origin);
        inEnd += linked->GetFadeInEnd();
        CXTime outStart(origin);
        outStart += linked->GetFadeOutStart();
        EXPECT_EQ(inEnd.GetSamples(nullptr, 0), 48000 + 4800);
        EXPECT_EQ(outStart.GetSamples(nullptr, 0), 96000 - 9600);
    }
    CXTime a, b;
    ASSERT_EQ(s->GetFadeLengths(&a, &b), S_OK);
    EXPECT_EQ(a.GetSamples(nullptr, 0), 4800);
    EXPECT_EQ(b.GetSamples(nullptr, 0), 9600);
    EXPECT_EQ(s->GetFadeLengths(nullptr, &b), E_POINTER);
}

}  // namespace
}  // namespace vexil_test

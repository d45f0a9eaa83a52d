// Loop-clip settings: defaults and clamping, copying to another stream, the
// mirror in the clip, the slices of one loop, and the persisted bytes of all
// three versions with the nested marker chunk.
#include "model/streams/stream_loop_remix.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/persist/persist_ids.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_stream_track.h"
#include "tests/support/persist_fixtures.h"

namespace vexil_test {
namespace {

using persist_test::Bytes;
using persist_test::Image;

constexpr std::int64_t kBeat = CStreamLoopRemix::kBeatUTicks;

class StreamLoopRemixTest : public ::testing::Test {
protected:
    ~StreamLoopRemixTest() override {
        for (CStream* s : owned)
            CStream::DestroyStream(s);
    }
    // A stream with one audio event at each of the given beats.
    CStream* AudioAtBeats(std::initializer_list<std::int64_t> beats) {
        CStream* s = CStream::CreateStream(&track, 0, CStream::kTrackStream);
        EXPECT_NE(s, nullptr);
        owned.push_back(s);
        for (std::int64_t beat : beats) {
            CEvent e{FakeAudioEvent(100)};
            e.SetTickValue(beat * kBeat);
            EXPECT_EQ(s->GetData()->InsertEvents(s->GetEventCount(), e, 1, false), 1);
        }
        return s;
    }

    FakeProject project;
    FakeStreamTrack track{&project};
    std::vector<CStream*> owned;
};

TEST_F(StreamLoopRemixTest, DefaultsAndPitchRatioLimits) {
    CStream* s = AudioAtBeats({});
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(s->EnsureLoopRemix(), r);  // made once
    EXPECT_EQ(r->GetStream(), s);
    EXPECT_EQ(r->GetMarkerManager().GetStream(), s);
    EXPECT_EQ(r->GetMarkerManager().GetOwner(), r);
    EXPECT_EQ(r->GetPitchRatio(), 1.0);
    EXPECT_EQ(r->IsEnabled(), 0);
    EXPECT_EQ(r->IsLoopClip(), 0);
    EXPECT_EQ(r->GetBeats(), 0u);
    EXPECT_EQ(r->GetNativeTempo(), 0.0);
    struct Case {
        double in, want;
    } const cases[] = {{8.0, 4.0}, {0.1, 0.25}, {2.0, 2.0}, {0.25, 0.25}, {-1.0, 0.25}};
    for (const Case& c : cases) {
        r->SetPitchRatio(c.in);
        EXPECT_EQ(r->GetPitchRatio(), c.want) << c.in;
    }
}

TEST_F(StreamLoopRemixTest, LoopClipSwitchIsMirroredInTheClip) {
    CStream* s = AudioAtBeats({});
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    r->SetLoopClip(1);
    EXPECT_EQ(s->GetClipPtr()->GetLoopClipMirror(), 1);
    r->SetLoopClip(0);
    EXPECT_EQ(s->GetClipPtr()->GetLoopClipMirror(), 0);
}

TEST_F(StreamLoopRemixTest, SlicesPerLoopStopAtTheLoopLength) {
    CStream* s = AudioAtBeats({0, 1, 2, 3, 4, 5, 6, 7});
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    EXPECT_EQ(r->GetSlicesPerLoop(true), 8);  // not looping
    r->SetEnabled(1);
    EXPECT_EQ(r->GetSlicesPerLoop(true), 8);  // no beats
    r->SetBeats(4);
    EXPECT_EQ(r->GetSlicesPerLoop(true), 4);
    EXPECT_EQ(r->GetSlicesPerLoop(false), 8);
    CStream* none = AudioAtBeats({});
    EXPECT_EQ(none->EnsureLoopRemix()->GetSlicesPerLoop(true), 0);
}

TEST_F(StreamLoopRemixTest, CopyFromTakesEverySettingForTheNewStream) {
    CStream* s = AudioAtBeats({});
    CStream* t = AudioAtBeats({});
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    r->SetEnabled(1);
    r->SetLoopClip(1);
    r->SetFollowPitch(1);
    r->SetSwitch5(1);
    r->SetNoAudio(1);
    r->SetBeats(8);
    r->SetNativeTempo(97.5);
    r->SetRootNote(7);
    r->SetPitchRatio(2.0);
    r->SetSliceGrid(5);
    r->SetTransientThreshold(30);
    r->Transients().push_back({44, 0.75f});
    r->GetMarkerManager().Markers().push_back({0, 5, 6, 0, 1, -1});

    CStreamLoopRemix* copy = t->EnsureLoopRemix();
    copy->CopyFrom(*r, t);
    EXPECT_EQ(copy->GetStream(), t);
    EXPECT_EQ(copy->GetMarkerManager().GetStream(), t);
    EXPECT_EQ(copy->IsEnabled(), 1);
    EXPECT_EQ(copy->IsLoopClip(), 1);
    EXPECT_EQ(t->GetClipPtr()->GetLoopClipMirror(), 1);  // through the setter
    EXPECT_EQ(copy->GetFollowPitch(), 1);
    EXPECT_EQ(copy->GetSwitch4(), 0);
    EXPECT_EQ(copy->GetSwitch5(), 1);
    EXPECT_EQ(copy->HasNoAudio(), 1);
    EXPECT_EQ(copy->GetBeats(), 8u);
    EXPECT_EQ(copy->GetNativeTempo(), 97.5);
    EXPECT_EQ(copy->GetRootNote(), 7u);
    EXPECT_EQ(copy->GetPitchRatio(), 2.0);
    EXPECT_EQ(copy->GetSliceGrid(), 5u);
    EXPECT_EQ(copy->GetTransientThreshold(), 30u);
    EXPECT_EQ(copy->Transients(), r->Transients());
    EXPECT_EQ(copy->GetMarkerManager().GetMarkers(), r->GetMarkerManager().GetMarkers());
}

// Looping, loop clip, switch 4; 4 beats at 120 BPM, root 3, ratio 1.5, grid
// 4, threshold 20; one transient; one user marker; audio; two slices, the
// first with its own values.
Image GoldenRemix() {
    const Image markers = Bytes()
                              .u64(45)
                              .u32(0x100A0000)
                              .u32(1)      // marker count
                              .u32(0)      // kind: user
                              .u64(kBeat)  // position
                              .u32(22050)  // sample position
                              .u32(0)      // deleted
                              .u8(1)       // replaces
                              .u64(~0ULL)  // replaced position -1
                              .data();
    return Bytes()
        .u64(187)
        .u32(0x10090002)
        .u64(106)
        .u32(0x10090000)
        .u8(1)
        .u8(1)
        .u8(0)
        .u8(1)
        .u8(0)                    // looping, loop clip, follow, switches 4 and 5
        .u32(4)                   // beats
        .u64(0x405E000000000000)  // 120.0
        .u32(3)                   // root note
        .u64(0x3FF8000000000000)  // 1.5
        .u32(4)                   // slice grid
        .u32(20)                  // threshold
        .u32(1)                   // transient count
        .u32(100)
        .u32(0x3F000000)  // 0.5f
        .append(markers)
        .u64(13)
        .u32(0x10090001)
        .u8(0)  // no audio
        .u64(56)
        .u32(0x10090002)
        .u32(2)                   // slices
        .u32(0x3F000000)          // gain 0.5
        .u32(0x3E800000)          // pan 0.25
        .u32(3)                   // semitones
        .u64(0x4029000000000000)  // cents 12.5
        .u32(0x3F800000)          // defaults: gain 1, pan 0.5, 0, 0.0
        .u32(0x3F000000)
        .u32(0)
        .u64(0)
        .data();
}

TEST_F(StreamLoopRemixTest, SavesTheGoldenChunk) {
    CStream* s = AudioAtBeats({0, 2});
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    r->SetEnabled(1);
    r->SetLoopClip(1);
    r->SetSwitch4(1);
    r->SetBeats(4);
    r->SetNativeTempo(120.0);
    r->SetRootNote(3);
    r->SetPitchRatio(1.5);
    r->SetSliceGrid(4);
    r->SetTransientThreshold(20);
    r->Transients().push_back({100, 0.5f});
    r->GetMarkerManager().Markers().push_back({0, kBeat, 22050, 0, 1, -1});
    r->SetSliceGain(0, 0.5f, false);
    r->SetSlicePan(0, 0.25f, false);
    r->SetSliceSemitones(0, 3, false);
    r->SetSliceCents(0, 12.5, false);
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(r->Save(out.Get(), TRUE), S_OK);
    EXPECT_EQ(persist_test::StreamBytes(out.Get()), GoldenRemix());
}

TEST_F(StreamLoopRemixTest, LoadsTheGoldenChunkKeepingOnlyTheSlicesItHas) {
    CStream* s = AudioAtBeats({0});  // one slice: only the first record applies
    // The audio event carries the time scale it was saved with: 120 BPM at
    // 44,100 Hz, so that a beat lies 22,050 samples in.
    dynamic_cast<FakeAudioEvent*>(s->GetData()->GetEventPtr(0)->GetAudioEvent())->scale =
        120.0 * 1048576.0 / 44100.0;
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    r->Transients().push_back({1, 1.0f});  // loading appends to the list
    auto in = persist_test::MemoryStream(GoldenRemix());
    ASSERT_EQ(r->Load(in.Get()), S_OK);
    EXPECT_EQ(persist_test::Position(in.Get()), GoldenRemix().size());
    EXPECT_EQ(r->IsEnabled(), 1);
    EXPECT_EQ(r->IsLoopClip(), 1);
    EXPECT_EQ(r->GetSwitch4(), 1);
    EXPECT_EQ(r->GetBeats(), 4u);
    EXPECT_EQ(r->GetNativeTempo(), 120.0);
    EXPECT_EQ(r->GetRootNote(), 3u);
    EXPECT_EQ(r->GetPitchRatio(), 1.5);
    EXPECT_EQ(r->GetSliceGrid(), 4u);
    EXPECT_EQ(r->GetTransientThreshold(), 20u);
    EXPECT_EQ(r->Transients(), (std::vector<CStreamLoopRemix::Transient>{{1, 1.0f}, {100, 0.5f}}));
    ASSERT_EQ(r->GetMarkerManager().GetMarkers().size(), 1u);
    EXPECT_EQ(r->GetMarkerManager().GetMarkers()[0],
              (CLoopMarkerManager::Marker{0, kBeat, 22050, 0, 1, -1}));
    EXPECT_EQ(r->GetSliceGain(0), 0.5f);
    EXPECT_EQ(r->GetSlicePan(0), 0.25f);
    EXPECT_EQ(r->GetSliceSemitones(0), 3);
    EXPECT_EQ(r->GetSliceCents(0), 12.5);
}

TEST_F(StreamLoopRemixTest, SavingAfterLoadingGivesTheSameBytes) {
    CStream* s = AudioAtBeats({0, 2});
    dynamic_cast<FakeAudioEvent*>(s->GetData()->GetEventPtr(0)->GetAudioEvent())->scale =
        120.0 * 1048576.0 / 44100.0;
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    auto in = persist_test::MemoryStream(GoldenRemix());
    ASSERT_EQ(r->Load(in.Get()), S_OK);
    // The second slice kept its defaults; the first took the record's values.
    EXPECT_EQ(r->GetSliceGain(1), 1.0f);
    EXPECT_EQ(r->GetSlicePan(1), 0.5f);
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(r->Save(out.Get(), TRUE), S_OK);
    EXPECT_EQ(persist_test::StreamBytes(out.Get()), GoldenRemix());
}

TEST_F(StreamLoopRemixTest, SliceRecordsAreReadEvenBeforeTheStreamHasSlices) {
    // The events of a stream may load after its settings: the records must
    // still be read, or whatever follows the chunk is read out of step.
    CStream* s = AudioAtBeats({});
    Image twice = GoldenRemix();
    const Image one = GoldenRemix();
    twice.insert(twice.end(), one.begin(), one.end());
    auto in = persist_test::MemoryStream(twice);
    ASSERT_EQ(s->EnsureLoopRemix()->Load(in.Get()), S_OK);
    EXPECT_EQ(persist_test::Position(in.Get()), one.size());
    CStream* t = AudioAtBeats({});
    ASSERT_EQ(t->EnsureLoopRemix()->Load(in.Get()), S_OK);
    EXPECT_EQ(t->EnsureLoopRemix()->GetBeats(), 4u);
}

TEST_F(StreamLoopRemixTest, RefusesUnknownVersionsAndCutInput) {
    CStream* s = AudioAtBeats({0});
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    auto out = persist_test::MemoryStream();
    CPersistDDX ddx(out.Get(), TRUE, FALSE);
    EXPECT_EQ(r->Persist(0x10090003, &ddx), E_PERSIST_UNKNOWNVERSION);
    CLoopMarkerManager& markers = r->GetMarkerManager();
    EXPECT_EQ(markers.Persist(0x100A0001, &ddx), E_PERSIST_UNKNOWNVERSION);

    const Image golden = GoldenRemix();
    for (std::size_t cut = 0; cut < golden.size(); ++cut) {
        CStream* t = AudioAtBeats({0});
        auto in = persist_test::MemoryStream(Image(golden.begin(), golden.begin() + cut));
        EXPECT_TRUE(FAILED(t->EnsureLoopRemix()->Load(in.Get()))) << "cut at " << cut;
    }

    // A marker count far beyond the data fails at the end of the data.
    Image huge = Bytes().u64(16).u32(0x100A0000).u32(0xFFFFFFFF).data();
    auto in = persist_test::MemoryStream(huge);
    EXPECT_TRUE(FAILED(markers.Load(in.Get())));
    EXPECT_TRUE(markers.GetMarkers().empty());
}

}  // namespace
}  // namespace vexil_test

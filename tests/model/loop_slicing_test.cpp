// Loop slicing: grid and transient markers, their merge with the user's
// markers, the marker edits, and cutting an audio loop clip at the markers
// with its slice values kept.
#include <gtest/gtest.h>

#include <vector>

#include "model/streams/loop_services.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_stream_track.h"
#include "tests/support/persist_fixtures.h"

namespace vexil_test {
namespace {

using Marker = CLoopMarkerManager::Marker;
constexpr std::int64_t kLsBeat = CStreamLoopRemix::kBeatUTicks;
// 120 BPM at 44,100 Hz: a beat is 22,050 samples.
constexpr std::int32_t kLsBeatSamples = 22050;

FakeAudioEvent* LsAudio(CStream* s, std::int32_t i) {
    return dynamic_cast<FakeAudioEvent*>(s->GetData()->GetEventPtr(i)->GetAudioEvent());
}

// Copies positions in list order and does not filter out deleted markers, so a placeholder appears
// in the result too.
std::vector<std::int64_t> LsPositions(const std::vector<Marker>& markers) {
    std::vector<std::int64_t> out;
    for (const Marker& m : markers)
        out.push_back(m.position);
    return out;
}

// Acts as both the reporter and the report it hands out, so everything a re-slice reports ends up
// in one object.
class LsProgress final : public IProgressReporter, public IProgressReport {
public:
    LsProgress() { SetProgressReporter(this); }
    // Clears the reporter instead of restoring an earlier one, so an enclosing LsProgress receives
    // nothing more once an inner one has been made.
    ~LsProgress() { SetProgressReporter(nullptr); }
    IProgressReport* Begin(std::uint32_t titleId) override {
        titles.push_back(titleId);
        return this;
    }
    IProgressReport* BeginTitled(const WCHAR*) override { return nullptr; }
    bool Update(std::int64_t done, std::int64_t total) override {
        updates.push_back({done, total});
        return false;  // asks to cancel: the re-slice goes on
    }
    void End() override { ++ends; }

    std::vector<std::uint32_t> titles;
    std::vector<std::pair<std::int64_t, std::int64_t>> updates;
    int ends = 0;
};

class LoopSlicingTest : public ::testing::Test {
protected:
    // The streams have to go first: members are destroyed only after this body, and the streams
    // still refer to the track.
    ~LoopSlicingTest() override {
        for (CStream* s : owned)
            CStream::DestroyStream(s);
    }
    // An audio loop clip of `beats` beats at 120 BPM, one event of audio.
    CStream* Loop(std::uint32_t beats, std::uint32_t grid) {
        CStream* s = CStream::CreateStream(&track, 0, CStream::kTrackStream);
        EXPECT_NE(s, nullptr);
        owned.push_back(s);
        // The event is exactly as long as the loop at 120 BPM, 22,050 samples a beat, so the
        // measured tempo is 120 whatever the beat count.
        CEvent e{FakeAudioEvent(static_cast<std::int32_t>(beats) * kLsBeatSamples)};
        EXPECT_EQ(s->GetData()->InsertEvents(0, e, 1, false), 1);
        CStreamLoopRemix* r = s->EnsureLoopRemix();
        // Chosen before the clip is made, so the grid is already in place when a test first calls
        // Reslice.
        r->SetSliceGrid(grid);
        EXPECT_EQ(r->MakeLoopClipByBeats(beats), 1);
        EXPECT_DOUBLE_EQ(r->GetNativeTempo(), 120.0);
        return s;
    }
    std::vector<std::int64_t> SlicePositions(CStream* s) {
        std::vector<std::int64_t> out;
        // Assumes that every event of the stream is fake audio; another kind would make the cast
        // in LsAudio give null.
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i)
            out.push_back(LsAudio(s, i)->position);
        return out;
    }

    FakeProject project;
    FakeSeqAudBridge bridge;
    FakeStreamTrack track{&project, &bridge};
    std::vector<CStream*> owned;
};

// Grid 1 is a slice of four beats, and each step up halves it: 2 is two beats, 3 one beat, 4 half
// a beat. Grid 0 makes no markers. Neither the start nor the end of the loop gets one.
TEST_F(LoopSlicingTest, TheGridDividesTheLoopIntoEqualSlices) {
    CStream* s = CStream::CreateStream(&track, 0, CStream::kTrackStream);
    owned.push_back(s);
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    struct Case {
        std::uint32_t grid, beats;
        std::vector<std::int64_t> positions;
    } const cases[] = {
        {3, 4, {kLsBeat, 2 * kLsBeat, 3 * kLsBeat}},
        {2, 5, {2 * kLsBeat}},  // two and a half halves: one marker
        {1, 4, {}},             // one whole note: no marker
        {0, 4, {}},
        {4, 2, {kLsBeat / 2, kLsBeat, 3 * kLsBeat / 2}},
    };
    for (const Case& c : cases) {
        r->SetSliceGrid(c.grid);
        r->SetBeats(c.beats);
        r->GetMarkerManager().BuildGridMarkers();
        // For grid 2 over 5 beats only two whole slices fit, and n slices need n - 1 markers. So
        // there is one at beat 2 and none at beat 4, although beat 4 is inside the loop.
        EXPECT_EQ(LsPositions(r->GetMarkerManager().GridMarkers()), c.positions)
            << c.grid << "/" << c.beats;
        for (const Marker& m : r->GetMarkerManager().GridMarkers())
            EXPECT_EQ(m.kind, CLoopMarkerManager::kAutomatic);
    }
}

TEST_F(LoopSlicingTest, TransientsCloserThanAFifteenthOfASecondAreDropped) {
    CStream* s = Loop(4, 3);
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    r->SetTransientThreshold(30);  // strength 70 and up
    // The minimum gap is 44,100 / 15 = 2,940 samples. The third transient lies 4,000 after the
    // second, far enough away, so only its strength of 69 keeps it out.
    r->Transients() = {
        {kLsBeatSamples + 2000, 100.0f},  // 2,000 samples after the grid marker: dropped
        {kLsBeatSamples + 5000, 100.0f},  // 5,000 after it: taken
        {kLsBeatSamples + 9000, 69.0f},   // too weak
    };
    CLoopMarkerManager& markers = r->GetMarkerManager();
    markers.Reslice(1);
    // Sample positions become ticks through the clip's time scale, rounded to the nearest tick.
    // The expected value has to round the same way to compare equal.
    const std::int64_t taken = static_cast<std::int64_t>(r->GetTimeScale() * (kLsBeatSamples + 5000) + 0.5);
    EXPECT_EQ(LsPositions(markers.GetMarkers()),
              (std::vector<std::int64_t>{kLsBeat, taken, 2 * kLsBeat, 3 * kLsBeat}));
    EXPECT_NEAR(markers.GetMinimumGap(), 8388608, 1);  // 2,940 samples, truncated
    // Four markers inside the audio make five slices, since the first slice begins at 0 without a
    // marker.
    EXPECT_EQ(s->GetAudioEventCount(), 5);
}

TEST_F(LoopSlicingTest, ReslicingKeepsTheValuesOfSlicesThatStay) {
    CStream* s = Loop(4, 3);
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    CLoopMarkerManager& markers = r->GetMarkerManager();
    markers.Reslice(1);
    ASSERT_EQ(s->GetAudioEventCount(), 4);
    EXPECT_EQ(SlicePositions(s), (std::vector<std::int64_t>{0, kLsBeat, 2 * kLsBeat, 3 * kLsBeat}));
    for (std::int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(LsAudio(s, i)->length, kLsBeatSamples);
        EXPECT_EQ(LsAudio(s, i)->fileOffset, i * kLsBeatSamples);
        // Gives each slice its own gain, 0.1 to 0.4, so that after the next cut it is visible
        // which values went where.
        r->SetSliceGain(i, 0.1f * static_cast<float>(i + 1), false);
    }

    // A user marker half a beat in: n live markers inside the audio give
    // n + 1 slices, the new one with default values.
    markers.InsertMarker(CLoopMarkerManager::kUser, kLsBeat / 2, 0, 0, -1);
    // The call passed 0 as the sample position, but the marker holds 11,025: the manager works it
    // out from the tick position. The new marker is at index 0 because the list is ordered by
    // position.
    EXPECT_EQ(markers.GetMarker(0).samplePosition, kLsBeatSamples / 2);
    markers.Reslice(1);
    ASSERT_EQ(markers.GetMarkerCount(), 4);
    ASSERT_EQ(s->GetAudioEventCount(), 5);
    EXPECT_EQ(SlicePositions(s),
              (std::vector<std::int64_t>{0, kLsBeat / 2, kLsBeat, 2 * kLsBeat, 3 * kLsBeat}));
    // Values follow the slice's start position. The slice at 0 keeps 0.1 although it is now half
    // as long, the one starting at the new marker gets the default 1.0, and the later ones keep
    // theirs although their indexes moved up by one.
    const float gains[] = {0.1f, 1.0f, 0.2f, 0.3f, 0.4f};
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(LsAudio(s, i)->gain, gains[i]) << i;
        total += LsAudio(s, i)->length;
    }
    // Cutting must neither lose nor repeat samples, so the slice lengths still add up to the whole
    // audio.
    EXPECT_EQ(total, 4 * kLsBeatSamples);
    // Keeping the length does not raise the audio side's re-slice flag.
    EXPECT_TRUE(bridge.resliceFlags.empty());
    // An argument of 0 does not ask to keep the length. The flag then goes up before the work and
    // down after it, and has to end at 0.
    markers.Reslice(0);
    EXPECT_EQ(bridge.resliceFlags, (std::vector<int>{1, 0}));
    EXPECT_EQ(s->GetAudioEventCount(), 5);
}

TEST_F(LoopSlicingTest, ARemovedAutomaticMarkerStaysAwayAsAPlaceholder) {
    CStream* s = Loop(4, 3);
    CLoopMarkerManager& markers = s->EnsureLoopRemix()->GetMarkerManager();
    markers.Reslice(1);
    ASSERT_EQ(markers.GetMarkerCount(), 3);
    // Removal only marks an automatic marker as deleted. The count stays 3 and the indexes of the
    // later markers do not shift.
    ASSERT_EQ(markers.RemoveMarker(1), 1);
    EXPECT_EQ(markers.GetMarker(1).deleted, 1u);
    // The grid is built again here and would offer beat 2 once more; the deleted entry at that
    // position is what keeps it from coming back.
    markers.Reslice(1);
    ASSERT_EQ(markers.GetMarkerCount(), 3);
    EXPECT_EQ(markers.GetMarker(1).position, 2 * kLsBeat);
    EXPECT_EQ(markers.GetMarker(1).deleted, 1u);
    EXPECT_EQ(markers.GetMarker(1).kind, CLoopMarkerManager::kAutomatic);
    EXPECT_EQ(SlicePositions(s), (std::vector<std::int64_t>{0, kLsBeat, 3 * kLsBeat}));
    // Slice 0 starts at the loop's start, the marker at beat 1 starts slice 1, and the deleted one
    // starts none. So the marker at index 2 starts slice 2.
    EXPECT_EQ(markers.FindSliceOfMarker(2), 2);
    EXPECT_EQ(markers.FindSliceOfMarker(1), -1);
    // The search also finds deleted markers: index 1 is the placeholder at beat 2. The + 1 keeps
    // the marker at beat 1 out of the range.
    EXPECT_EQ(markers.FindMarkerInRange(kLsBeat + 1, 3 * kLsBeat), 1);
    EXPECT_EQ(markers.FindMarkerInRange(3 * kLsBeat + 1, 4 * kLsBeat), -1);
    // Purging really takes the placeholder out of the list, so the marker at beat 3 moves from
    // index 2 to 1.
    markers.PurgeDeleted();
    EXPECT_EQ(LsPositions(markers.GetMarkers()), (std::vector<std::int64_t>{kLsBeat, 3 * kLsBeat}));
}

TEST_F(LoopSlicingTest, AMovedGridMarkerReplacesItsGridPosition) {
    CStream* s = Loop(4, 3);
    CLoopMarkerManager& markers = s->EnsureLoopRemix()->GetMarkerManager();
    markers.Reslice(1);
    ASSERT_EQ(markers.MoveMarker(0, kLsBeat / 2), 1);
    const Marker moved = markers.GetMarker(0);
    // Moving turns an automatic marker into a user marker that remembers the grid position it came
    // from. A re-slice compares the new grid with that position and leaves beat 1 out.
    EXPECT_EQ(moved.kind, CLoopMarkerManager::kUser);
    EXPECT_NE(moved.replaces, 0u);
    EXPECT_EQ(moved.replacedPosition, kLsBeat);
    // Neither the next re-slice nor the one after brings the grid marker back.
    for (int pass = 0; pass < 2; ++pass) {
        markers.Reslice(1);
        EXPECT_EQ(LsPositions(markers.GetMarkers()),
                  (std::vector<std::int64_t>{kLsBeat / 2, 2 * kLsBeat, 3 * kLsBeat}))
            << pass;
    }
    // Moved to 0, a marker is gone; an index out of range changes nothing.
    EXPECT_EQ(markers.MoveMarker(0, 0), 1);
    EXPECT_EQ(markers.GetMarkerCount(), 2);
    EXPECT_EQ(markers.MoveMarker(5, kLsBeat), 0);
    EXPECT_EQ(markers.RemoveMarker(-1), 0);
    // With two markers left, index 2 is the first one out of range. A result of 0 means that
    // nothing was changed.
    EXPECT_EQ(markers.MarkDeleted(2), 0);
    EXPECT_EQ(markers.GetMarkerCount(), 2);
}

TEST_F(LoopSlicingTest, ManyMarkersReportProgressAndCannotBeCancelled) {
    LsProgress progress;
    // Grid 5 is a slice of a quarter beat, so 32 beats give 128 slices and 127 markers between
    // them.
    CStream* s = Loop(32, 5);  // 127 grid markers
    CLoopMarkerManager& markers = s->EnsureLoopRemix()->GetMarkerManager();
    markers.Reslice(1);
    EXPECT_EQ(markers.GetMarkerCount(), 127);
    EXPECT_EQ(s->GetAudioEventCount(), 128);
    EXPECT_EQ(progress.titles, std::vector<std::uint32_t>{26808});
    // There is one update per marker although each Update returned false, and the count starts
    // from 0 rather than 1.
    ASSERT_EQ(progress.updates.size(), 127u);
    EXPECT_EQ(progress.updates.front(), (std::pair<std::int64_t, std::int64_t>{0, 127}));
    EXPECT_EQ(progress.ends, 1);

    // Takes over as the reporter from here on. Three markers are too few for any update, yet the
    // report is still closed once.
    LsProgress few;
    CStream* t = Loop(4, 3);
    t->EnsureLoopRemix()->GetMarkerManager().Reslice(1);
    EXPECT_TRUE(few.updates.empty());
    EXPECT_EQ(few.ends, 1);
}

// Marker data is kept only when the clip's loop settings are in use, but it must be read past in
// either case.
TEST_F(LoopSlicingTest, MarkersOfSettingsNotInUseAreNotLoaded) {
    // The leading size counts the whole chunk including itself: 8 + 4 + 4 bytes of header and 29
    // bytes for the one marker make 45.
    const auto chunk = persist_test::Bytes()
                           .u64(45)
                           .u32(0x100A0000)
                           .u32(1)
                           .u32(1)          // automatic
                           .u64(kLsBeat)    // position
                           .u32(0)          // sample position
                           .u32(1)          // deleted
                           .u8(0)           // replaces
                           .u64(~0ULL)      // replaced position -1
                           .data();
    CStream* s = CStream::CreateStream(&track, 0, CStream::kTrackStream);
    owned.push_back(s);
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    auto idle = persist_test::MemoryStream(chunk);
    ASSERT_EQ(r->GetMarkerManager().Load(idle.Get()), S_OK);
    // The load has to leave the stream at the end of the chunk even when it drops the markers, or
    // whatever follows in a project would be read from the wrong place.
    EXPECT_EQ(persist_test::Position(idle.Get()), chunk.size());
    EXPECT_EQ(r->GetMarkerManager().GetMarkerCount(), 0);

    // Following the pitch is enough on its own to count as settings in use; the stream is neither
    // enabled nor a loop clip here.
    r->SetFollowPitch(1);
    auto active = persist_test::MemoryStream(chunk);
    ASSERT_EQ(r->GetMarkerManager().Load(active.Get()), S_OK);
    ASSERT_EQ(r->GetMarkerManager().GetMarkerCount(), 1);
    // The stored replaced position has all bits set and comes back as the signed -1, which goes
    // with a replaces value of 0.
    EXPECT_EQ(r->GetMarkerManager().GetMarker(0), (Marker{1, kLsBeat, 0, 1, 0, -1}));
}

TEST_F(LoopSlicingTest, MarkersAtOnePositionKeepTheirSavedOrderThroughSaveAndLoad) {
    // Three automatic markers, two of them at one position: the load sorts
    // by position and must keep those two in the order of the file, or every
    // save of the project swaps them.
    auto record = [](persist_test::Bytes& b, std::int64_t position, std::uint32_t deleted) {
        b.u32(1).u64(static_cast<std::uint64_t>(position)).u32(0).u32(deleted).u8(0).u64(~0ULL);
    };
    persist_test::Bytes body;
    body.u64(12 + 4 + 3 * 29).u32(0x100A0000).u32(3);
    // The last position comes first in the file, so the load really has to sort and cannot pass by
    // keeping the file's order.
    record(body, 2 * kLsBeat, 1);
    record(body, kLsBeat, 0);
    record(body, kLsBeat, 1);
    const auto chunk = body.data();

    CStream* s = CStream::CreateStream(&track, 0, CStream::kTrackStream);
    owned.push_back(s);
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    r->SetFollowPitch(1);
    CLoopMarkerManager& markers = r->GetMarkerManager();
    auto in = persist_test::MemoryStream(chunk);
    ASSERT_EQ(markers.Load(in.Get()), S_OK);
    // The two markers at beat 1 stay live first and deleted second, as in the file. This needs a
    // stable sort, since the position alone does not order them.
    const std::vector<Marker> expected{{1, kLsBeat, 0, 0, 0, -1},
                                       {1, kLsBeat, 0, 1, 0, -1},
                                       {1, 2 * kLsBeat, 0, 1, 0, -1}};
    EXPECT_EQ(markers.GetMarkers(), expected);

    auto saved = persist_test::MemoryStream();
    ASSERT_EQ(markers.Save(saved.Get(), FALSE), S_OK);
    // Saving leaves the stream's position after the written data, so it goes back to the start
    // before the load.
    persist_test::Rewind(saved.Get());
    // Loads into the same manager, which already holds three markers. The list must be replaced,
    // not extended to six.
    ASSERT_EQ(markers.Load(saved.Get()), S_OK);
    EXPECT_EQ(markers.GetMarkers(), expected);
}

}  // namespace
}  // namespace vexil_test

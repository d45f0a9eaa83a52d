// The track mix reader over clips of real wave files: layers for clips that
// overlap, one layer across a gap, what stays silent, the size limit, the
// 16-bit sum's saturation, and the stereo mix source's equal weighting.
#include "audio/plugins/offline/mix_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/data/aud_track.h"
#include "model/streams/clip.h"
#include "tests/audio/data/aud_fx_fixtures.h"

namespace {

// The helpers share the fixture's track_: Level makes a clip of constant value, PlaceOn inserts
// it, and Mix16 reads a range into slot 0 of a reader and sums its layers. With constant clips
// each output sample shows directly which clips contributed to it.
class MixReaderTest : public aud_fx_test::FxFixture {
protected:
    // A mono 16-bit clip of `frames` frames all holding `value`.
    CAudEvent* Level(const std::string& leaf, std::int32_t frames, std::int32_t value,
                     std::uint16_t channels = 1) {
        return Clip(Wave(leaf, channels, 16, frames, [value](std::int64_t) { return value; }));
    }
    CAudEventInTrack* PlaceOn(CAudTrack* track, CAudEvent* event, std::int32_t start,
                              IClip* clip = nullptr) {
        // Starts at -1, so an insertion that sets no index is caught by the check below.
        std::int32_t index = -1;
        track->InsertEvent(start, event, clip, &index, false);
        EXPECT_GE(index, 0);
        return &track->GetEventList()->EntryAt(index);
    }
    std::vector<std::int16_t> Mix16(CAudMixReader& reader, std::int32_t start, std::int32_t end) {
        const MixRange range{start, end, 1};
        EXPECT_EQ(reader.Read(0, nullptr, track_, &range, 1, false, false), S_OK);
        // Filled with -1 so that written silence, which is 0, can be told from samples that were
        // not written at all.
        std::vector<std::int16_t> out(std::size_t(end - start) * reader.GetChannels(), -1);
        EXPECT_EQ(reader.MixToInt16(out.data(), 0), S_OK);
        return out;
    }
};

TEST_F(MixReaderTest, OverlappingClipsTakeTwoLayersAndAGapStaysInOneSilentLayer) {
    PlaceOn(track_, Level("a.wav", 100, 1000), 0);
    PlaceOn(track_, Level("b.wav", 100, 2000), 50);
    PlaceOn(track_, Level("c.wav", 100, 4000), 200);
    CAudMixReader reader(1, 8, 1, 4096);
    const std::vector<std::int16_t> out = Mix16(reader, 0, 300);
    // a alone; b over a in a second layer, where c follows after the gap.
    EXPECT_EQ(reader.GetLayerCount(0), 2);
    // Clip a covers frames 0 to 100 and b covers 50 to 150, so they add up to 3000 between 50 and
    // 100. Clip c starts at 200, after a silent gap that must be written as 0.
    const struct {
        int from, to, value;
    } spans[] = {{0, 50, 1000}, {50, 100, 3000}, {100, 150, 2000}, {150, 200, 0}, {200, 300, 4000}};
    for (const auto& s : spans)
        for (int i = s.from; i < s.to; ++i)
            ASSERT_EQ(out[i], s.value) << i;
}

TEST_F(MixReaderTest, ClipsApartShareOneLayerWithSilenceBetween) {
    PlaceOn(track_, Level("a.wav", 100, 700), 10);
    PlaceOn(track_, Level("b.wav", 100, -700), 150);
    // Two output channels, so frame f lies at out[2 * f] and out[2 * f + 1].
    CAudMixReader reader(2, 8, 1, 4096);
    const std::vector<std::int16_t> out = Mix16(reader, 0, 260);
    EXPECT_EQ(reader.GetLayerCount(0), 1);
    for (int f = 0; f < 260; ++f) {
        const int expected = f >= 10 && f < 110 ? 700 : f >= 150 && f < 250 ? -700 : 0;
        ASSERT_EQ(out[2 * f], expected) << f;  // the mono clips fill both channels
        ASSERT_EQ(out[2 * f + 1], expected) << f;
    }
}

TEST_F(MixReaderTest, ArchivedAndMutedTracksAndMutedClipsAreSilent) {
    enum Kind { kArchived, kMutedTrack, kMutedClip };
    for (Kind kind : {kArchived, kMutedTrack, kMutedClip}) {
        SCOPED_TRACE(kind);
        // The passes share one track, so its clips and both flags are reset first; otherwise the
        // archived state of the first pass would silence the later ones too.
        track_->ClearEvents();
        track_->SetArchived(false);
        track_->SetMute(false);
        CClip* clip = nullptr;
        ASSERT_EQ(CClip::Create(&clip), S_OK);
        PlaceOn(track_, Level("a" + std::to_string(kind) + ".wav", 100, 1234), 0,
                kind == kMutedClip ? clip : nullptr);
        if (kind == kMutedClip)
            clip->SetFlags(CClip::kMuted, CClip::kMuted);
        else if (kind == kMutedTrack)
            track_->SetMute(true);
        else
            track_->SetArchived(true);
        CAudMixReader reader(1, 8, 1, 4096);
        const std::vector<std::int16_t> out = Mix16(reader, 0, 100);
        EXPECT_EQ(reader.GetLayerCount(0), 0);
        // With no layers the mix reports success but leaves the buffer alone, so the -1 fill
        // survives. A gap between audible clips is different: there zeros are written.
        EXPECT_EQ(out, std::vector<std::int16_t>(100, -1));  // nothing written
        // The track lets go of its entries before the test gives up its own reference to the clip.
        track_->ClearEvents();
        clip->Release();
    }
}

TEST_F(MixReaderTest, AReadFillsExactlyOneLayerAndNotAFrameMore) {
    PlaceOn(track_, Level("a.wav", 3000, 5), 0);
    CAudMixReader reader(1, 4, 1, 4096);  // one page: 2048 mono 16-bit frames
    const MixRange fits{0, 2048, 1};
    // One frame more than the page holds: 4096 bytes / 2 bytes per sample = 2048 frames.
    const MixRange over{0, 2049, 1};
    EXPECT_EQ(reader.Read(0, nullptr, track_, &fits, 1, false, false), S_OK);
    EXPECT_EQ(reader.GetFrameCount(0), 2048);
    EXPECT_EQ(reader.Read(0, nullptr, track_, &over, 1, false, false), E_INVALIDARG);
    // The reader was made with one slot, so slot 1 is out of range although the range itself would
    // fit.
    EXPECT_EQ(reader.Read(1, nullptr, track_, &fits, 1, false, false), E_INVALIDARG);
    // A repeated range counts every pass.
    const MixRange twice{0, 1025, 2};
    EXPECT_EQ(reader.Read(0, nullptr, track_, &twice, 1, false, false), E_INVALIDARG);
}

TEST_F(MixReaderTest, MoreLayersThanTheParameterTableHoldsAreRefused) {
    // A constructor cannot return a result, so the refusal is read from InitStatus. The same
    // object can be set up afterwards with Init, where exactly kMaxLayers passes and three
    // channels are refused.
    CAudMixReader reader(1, CAudMixReader::kMaxLayers + 1, 1, 4096);
    EXPECT_EQ(reader.InitStatus(), E_INVALIDARG);
    EXPECT_EQ(reader.Init(1, CAudMixReader::kMaxLayers, 1, 4096), S_OK);
    EXPECT_EQ(reader.Init(3, 4, 1, 4096), E_INVALIDARG);
}

TEST_F(MixReaderTest, TwoFullScaleLayersSaturate) {
    // Both ends of the range are tried. 32767 + 32767 = 65534 must stay at 32767, where a wrapped
    // sum would give -2; two samples of -32768 must stay at -32768, where wrapping would give 0.
    for (const std::int32_t level : {32767, -32768}) {
        track_->ClearEvents();
        PlaceOn(track_, Level("p" + std::to_string(level) + ".wav", 50, level), 0);
        // Both clips start at frame 0 and overlap completely, which forces the second layer.
        PlaceOn(track_, Level("q" + std::to_string(level) + ".wav", 50, level), 0);
        CAudMixReader reader(1, 8, 1, 4096);
        EXPECT_EQ(Mix16(reader, 0, 50), std::vector<std::int16_t>(50, std::int16_t(level)));
        EXPECT_EQ(reader.GetLayerCount(0), 2);
    }
}

TEST_F(MixReaderTest, TheStereoMixWeightsEveryTrackAlikeWhateverItsOwnSettings) {
    CAudTrack* other = doc_->GetTrack(2, true, 0);
    ASSERT_NE(other, nullptr);
    CAudEvent* a = Level("a.wav", 20000, 1000);
    CAudEvent* b = Level("b.wav", 20000, 3000, 2);
    PlaceOn(track_, a, 0);
    PlaceOn(other, b, 0);
    auto mix = [&](const std::map<std::int32_t, CAudTrack*>& tracks) {
        CAudioStereoMixSource source(tracks, 100, 19100);
        EXPECT_EQ(source.GetChannelCount(), 2);
        EXPECT_EQ(source.length, 19000);
        // 19000 frames of two channels. The fill of -9 is no possible result of these positive
        // clips, so a sample missed between chunks fails the comparisons below.
        std::vector<float> out(2 * 19000, -9.0f);
        EXPECT_EQ(source.Read(100, 19100, out.data()), 1);  // three chunks
        return out;
    };
    const std::vector<float> alone = mix({{1, track_}});
    // What a level of 1000 contributes to one output channel. The test measures it instead of
    // fixing the scale, and the next checks require it in every sample of both channels.
    const float unit = alone[0];
    ASSERT_GT(unit, 0.0f);
    EXPECT_EQ(alone, std::vector<float>(alone.size(), unit));

    // Gains and pans are moved away from their defaults after the reference mix was taken. The
    // same track must then give an exactly equal result, so none of these settings enters the mix.
    track_->SetGainDb(-12.0f);
    a->SetPan(0.1f);
    other->SetGainDb(6.0f);
    b->SetPan(0.9f);
    EXPECT_EQ(mix({{1, track_}}), alone);
    const std::vector<float> both = mix({{1, track_}, {2, other}});
    // Levels 1000 and 3000 at equal weight add up to four times the unit. The step is odd, so the
    // samples checked alternate between left and right.
    for (std::size_t i = 0; i < both.size(); i += 331)
        ASSERT_FLOAT_EQ(both[i], 4.0f * unit) << i;
}

}  // namespace

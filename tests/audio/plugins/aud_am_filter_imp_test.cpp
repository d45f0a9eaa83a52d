// The offline effect runner end to end on clips of real wave files: the
// channel arrangements it falls back to, the tail over the following audio
// and past the clip's end, groove clips, multi-pass plug-ins, the stereo
// mix onto a track, exact samples through the gain and delay libraries,
// and what a failure or a cancel leaves behind.
#include "audio/plugins/offline/aud_am_filter_imp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_track.h"
#include "audio/data/last_audio_error.h"
#include "platform/com/class_registry.h"
#include "platform/system/dynlib.h"
#include "tests/audio/data/aud_fx_fixtures.h"
#include "tests/audio/plugins/offline_test_filters.h"
#include "tests/support/plugins/gain_plugin.h"

namespace {

using offline_test::CScriptedFx;
using offline_test::FxScript;
using platform::com::ComPtr;

struct RunnerDeleter {
    void operator()(CAudAMFilterImp* r) const { delete r; }
};
using RunnerPtr = std::unique_ptr<CAudAMFilterImp, RunnerDeleter>;

// Remembers the largest total the progress was told.
class RunnerProgressLog final : public CAudProgressAdvise {
public:
    // Keeps the maxima, since reports arrive repeatedly during a run. Returning 1 lets the run go
    // on.
    int OnProgress(std::int64_t done, std::int64_t total, const WCHAR*, const WCHAR*,
                   std::uint32_t) override {
        largestTotal = std::max(largestTotal, total);
        largestDone = std::max(largestDone, done);
        return 1;
    }
    std::int64_t largestTotal = 0;
    std::int64_t largestDone = 0;
};

// Runs the effect runner on clips placed on the fixture's track. The runner of the last Apply
// stays in runner_, so a test can question it after processing.
class EffectRunnerTest : public aud_fx_test::FxFixture {
protected:
    void TearDown() override {
        // The runner's progress reports its end to whatever sink is set.
        SetAudProgressAdvise(nullptr);
        // The runner was created on doc_, so it goes before the fixture's own teardown.
        runner_.reset();
        FxFixture::TearDown();
    }

    // A plug-in of the test libraries, created by class identifier.
    ComPtr<IBaseFilter> Library(const char* path, const CLSID& clsid) {
        auto lib = std::make_unique<platform::DynamicLibrary>();
        EXPECT_TRUE(lib->load(std::filesystem::absolute(path))) << lib->error();
        // The library registers its classes through this entry point; CoCreateInstance below can
        // find the plug-in only after it has run.
        auto reg = lib->function<HRESULT (*)()>("DllRegisterServer");
        EXPECT_NE(reg, nullptr);
        if (reg) {
            EXPECT_EQ(reg(), S_OK);
        }
        // The plug-in's code lives in the library, so the library must stay loaded for as long as
        // the plug-in or a runner using it exists.
        libs_.push_back(std::move(lib));
        ComPtr<IBaseFilter> plugin;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                                   platform::com::uuidof<IBaseFilter>(),
                                   platform::com::ppvArg(plugin.GetAddressOf())),
                  S_OK);
        return plugin;
    }
    CScriptedFx* Scripted(const FxScript& script) {
        auto* fx = new CScriptedFx(script);
        // Takes over the new object's first reference. The raw pointer returned is for reading
        // counters and is kept alive here only until the next call replaces it.
        scripted_.Attach(fx);
        return fx;
    }
    HRESULT Apply(IBaseFilter* plugin, std::int32_t start, std::int32_t end, std::int32_t mode,
                  AudTrackSet tracks = {}, AudTrackSet destinations = {}) {
        // The new runner is created before the old one is deleted, because reset receives it as a
        // finished argument.
        runner_.reset(CAudAMFilterImp::Create(doc_, plugin));
        EXPECT_NE(runner_, nullptr);
        // An empty set means the fixture's track alone, so a run with really no tracks cannot be
        // tested through this helper.
        if (tracks.empty())
            tracks = {{track_->GetId(), track_}};
        return runner_->ProcessTracks(tracks, destinations, start, end, mode);
    }
    // Mono 16-bit frames all at one value, or value(i) per sample.
    CAudEvent* Level(const std::string& leaf, std::int32_t frames, std::int32_t value) {
        return Clip(Wave(leaf, 1, 16, frames, [value](std::int64_t) { return value; }));
    }

    // Declared before the plug-in and the runner, and so destroyed after them: members go in
    // reverse order.
    std::vector<std::unique_ptr<platform::DynamicLibrary>> libs_;
    ComPtr<IBaseFilter> scripted_;
    RunnerPtr runner_;
};

TEST_F(EffectRunnerTest, AMonoOnlyPlugInGetsTheStereoClipFoldedAndItsOutputWidened) {
    FxScript script;
    script.inputMask = 0x2;  // mono in, mono out
    CScriptedFx* fx = Scripted(script);
    // The index counts interleaved samples, so frame f holds f on the left and 3f on the right.
    // Folding averages them to 2f: frame 10 has 10 and 30, and comes out as 20 on both sides.
    CAudEvent* clip = Clip(Wave("s.wav", 2, 16, 1000, [](std::int64_t i) {
        return static_cast<std::int32_t>((i / 2) * (i % 2 ? 3 : 1));
    }));
    Place(clip, 0);
    ASSERT_EQ(Apply(fx, 0, 1000, CAudAMFilterImp::kStereo), S_OK);
    EXPECT_EQ(runner_->GetSourceChannels(), 1);
    EXPECT_TRUE(runner_->GetRenderer()->GetConvert());
    ASSERT_EQ(clip->GetChannelCount(), 2);
    const std::vector<std::int16_t> out = Read16(clip, 2);
    ASSERT_EQ(out.size(), 2000u);
    for (int f = 0; f < 1000; ++f) {
        ASSERT_EQ(out[2 * f], 2 * f) << f;
        ASSERT_EQ(out[2 * f + 1], 2 * f) << f;
    }
}

TEST_F(EffectRunnerTest, AnOutputWidthThePlugInRefusesIsSwappedWhenWriting) {
    FxScript script;
    script.outputChannels = 2;  // always stereo out
    CScriptedFx* fx = Scripted(script);
    CAudEvent* clip = Clip(MonoWave("m.wav", 800));
    Place(clip, 0);
    ASSERT_EQ(Apply(fx, 0, 800, CAudAMFilterImp::kMono), S_OK);
    // The plug-in delivers two channels although mono was asked for. The renderer converts while
    // writing, so the clip stays mono.
    EXPECT_TRUE(runner_->GetRenderer()->GetConvert());
    EXPECT_EQ(runner_->GetRenderer()->GetOutputChannels(), 1);
    ASSERT_EQ(clip->GetChannelCount(), 1);
    const std::vector<std::int16_t> out = Read16(clip, 1);
    ASSERT_EQ(out.size(), 800u);
    for (int f = 0; f < 800; ++f)
        ASSERT_EQ(out[f], f) << f;
}

TEST_F(EffectRunnerTest, TheTailLiesOverTheFollowingAudioOrGrowsTheClip) {
    struct Case {
        std::int32_t clipFrames, start, end, expectedLength;
    };
    // Range ends 600 before the clip's end: the 200-frame tail mixes in.
    // Range ends 50 before: 50 frames mix in and the clip grows by 150.
    for (const Case c : {Case{1000, 100, 400, 1000}, Case{500, 250, 450, 650}}) {
        SCOPED_TRACE(c.end);
        track_->ClearEvents();
        FxScript script;
        script.gain = 0.5f;
        script.tailFrames = 200;
        // A quarter of full scale is 8192 in 16 bits. Where the tail overlaps the clip's audio the
        // sum is 8192 + 1000 = 9192; past the old end it is 8192 alone. In the second case the
        // tail runs from 450 to 650, which becomes the new length.
        script.tailValue = 0.25f;
        CScriptedFx* fx = Scripted(script);
        CAudEvent* clip =
            Level("t" + std::to_string(c.clipFrames) + ".wav", c.clipFrames, 1000);
        Place(clip, 0);
        ASSERT_EQ(Apply(fx, c.start, c.end, CAudAMFilterImp::kMono), S_OK);
        ASSERT_EQ(clip->GetLength(), c.expectedLength);
        const std::vector<std::int16_t> out = Read16(clip, 1);
        for (std::int32_t f = 0; f < c.expectedLength; ++f) {
            int expected = 1000;  // untouched
            if (f >= c.start && f < c.end)
                expected = 500;
            else if (f >= c.end && f < c.end + 200)
                expected = 8192 + (f < c.clipFrames ? 1000 : 0);
            ASSERT_EQ(out[f], expected) << f;
        }
    }
}

TEST_F(EffectRunnerTest, AGrooveClipIsProcessedWholeWithoutEndOfStream) {
    FxScript script;
    script.gain = 0.5f;
    // This tail must never appear: the plug-in gets no end of stream, so the clip keeps its 600
    // frames.
    script.tailFrames = 100;
    CScriptedFx* fx = Scripted(script);
    CAudEvent* clip = Level("g.wav", 600, 1000);
    clip->SetGrooveClip(true);
    Place(clip, 0);
    // Only frames 200 to 300 are asked for, yet all 600 are processed and halved.
    ASSERT_EQ(Apply(fx, 200, 300, CAudAMFilterImp::kMono), S_OK);
    EXPECT_EQ(fx->endOfStreams, 0);
    ASSERT_EQ(clip->GetLength(), 600);
    EXPECT_EQ(Read16(clip, 1), std::vector<std::int16_t>(600, 500));
    EXPECT_EQ(runner_->GetTotalFrames(), 600);
}

TEST_F(EffectRunnerTest, SixteenAndTwentyFourBitClipsThroughTheGainLibrary) {
    for (const std::uint16_t bits : {16, 24}) {
        SCOPED_TRACE(bits);
        track_->ClearEvents();
        // Gives the 24-bit clip the same relative loudness as the 16-bit one. The values are
        // multiples of 8, so halving them is exact for negative samples too.
        const std::int32_t scale = bits == 16 ? 1 : 256;
        CAudEvent* clip = Clip(Wave("g" + std::to_string(bits) + ".wav", 2, bits, 5000,
                                    [scale](std::int64_t i) {
                                        return static_cast<std::int32_t>((i % 4000) - 2000) * 8 *
                                               scale;
                                    }));
        Place(clip, 1000);
        ComPtr<IBaseFilter> gain = Library(VEXIL_GAIN_PLUGIN_LIBRARY, CLSID_TestGainPlugin);
        ASSERT_EQ(Apply(gain.Get(), 2000, 4000, CAudAMFilterImp::kStereo), S_OK);
        ASSERT_EQ(clip->GetLength(), 5000);
        const std::vector<std::int32_t> out = Read32(clip, 2);
        for (std::int64_t i = 0; i < 10000; ++i) {
            const std::int32_t in = static_cast<std::int32_t>((i % 4000) - 2000) * 8 * scale;
            const bool inside = i >= 2000 && i < 6000;  // frames 1000..2999 of the clip
            const std::int32_t expected = inside ? in / 2 : in;
            // Read32 returns samples aligned to the top of 32 bits; the shift, 16 or 8 bits,
            // brings them back to the clip's own scale.
            ASSERT_EQ(out[std::size_t(i)] >> (32 - bits), expected) << i;
        }
    }
}

TEST_F(EffectRunnerTest, TheDelayListensOnceWritesOnceAndEchoesPastTheRange) {
    // One impulse at frame 50 of a silent clip.
    CAudEvent* clip = Clip(Wave("d.wav", 1, 16, 1000, [](std::int64_t i) {
        // A power of two, so that each echo halves without rounding: 16384 at frame 50, 8192 at
        // 150, down to 256 at 650. That last one still lies within the 300 frames of the range
        // plus 400 of tail.
        return i == 50 ? 16384 : 0;
    }));
    Place(clip, 0);
    RunnerProgressLog log;
    SetAudProgressAdvise(&log);
    ComPtr<IBaseFilter> delay = Library(VEXIL_DELAY_PLUGIN_LIBRARY, CLSID_TestDelayPlugin);
    ASSERT_EQ(Apply(delay.Get(), 0, 300, CAudAMFilterImp::kMono), S_OK);
    EXPECT_EQ(runner_->GetPassCount(), kTestDelayPasses);
    // Twice the 300-frame range, which fits one listening and one writing pass. The 400 tail
    // frames are not counted, either here or in the progress totals.
    EXPECT_EQ(runner_->GetTotalFrames(), 600);
    EXPECT_EQ(log.largestTotal, 600);
    EXPECT_EQ(log.largestDone, 600);
    ASSERT_EQ(clip->GetLength(), 1000);
    const std::vector<std::int16_t> out = Read16(clip, 1);
    std::vector<std::int16_t> expected(1000, 0);
    // Every 100 frames half as loud, into the 400 tail frames after the range.
    for (int k = 0, v = 16384; k < 7; ++k, v /= 2)
        expected[50 + 100 * k] = static_cast<std::int16_t>(v);
    EXPECT_EQ(out, expected);
}

TEST_F(EffectRunnerTest, MixingThreeTracksMakesOneStereoClipAtTheStart) {
    CAudTrack* second = doc_->GetTrack(2, true, 0);
    CAudTrack* third = doc_->GetTrack(3, true, 0);
    CAudTrack* target = doc_->GetTrack(9, true, 0);
    // The clips start at 0, 500 and 1000. Within the range, which begins at 200, the second
    // therefore enters at output frame 300 and the third at 800.
    Place(Level("a.wav", 3000, 1000), 0);
    std::int32_t index = -1;
    second->InsertEvent(500, Level("b.wav", 3000, 2000), nullptr, &index, false);
    third->InsertEvent(1000, Level("c.wav", 3000, 4000), nullptr, &index, false);
    FxScript script;
    CScriptedFx* fx = Scripted(script);
    ASSERT_EQ(Apply(fx, 200, 2200, CAudAMFilterImp::kMixToTrack,
                    {{1, track_}, {2, second}, {3, third}}, {{9, target}}),
              S_OK);
    ASSERT_EQ(target->GetEventCount(), 1);
    std::int32_t at = -1;
    CAudEvent* made = nullptr;
    target->GetEventAt(0, &at, &made);
    // The caller takes ownership of the new clip, while the target track merely refers to it.
    std::unique_ptr<CAudEvent, aud_fx_test::EventDeleter> owned(runner_->TakeCreatedEvent());
    ASSERT_EQ(made, owned.get());
    EXPECT_EQ(at, 200);
    ASSERT_EQ(made->GetChannelCount(), 2);
    ASSERT_EQ(made->GetLength(), 2000);
    // Only the first track sounds at frame 0, so this value stands for level 1000. Scaling by it
    // removes the mixing weight from the comparison: at output frame 800 all three tracks sound
    // and the expected level is 7000.
    const std::vector<std::int16_t> out = Read16(made, 2);
    // Each track at the same weight: the sums of the levels step with each entry.
    const std::int16_t first = out[0];
    ASSERT_GT(first, 0);
    auto level = [&](std::int32_t t) {
        return (t >= 0 ? 1000 : 0) + (t >= 500 ? 2000 : 0) + (t >= 1000 ? 4000 : 0);
    };
    // Output frames count from the range's start, hence the 200 added before looking up the level.
    // The tolerance covers 16-bit rounding magnified by the scaling.
    for (std::int32_t f = 0; f < 2000; f += 50) {
        EXPECT_EQ(out[2 * f], out[2 * f + 1]);
        EXPECT_NEAR(out[2 * f] * 1000.0 / first, level(200 + f), 2.0) << f;
    }
    // The track must let go of the clip before owned deletes it at the end of the test.
    target->ClearEvents();
}

TEST_F(EffectRunnerTest, AFailureOrACancelLeavesTheClipInProgressAndNoFileOnceDropped) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        track_->ClearEvents();
        FxScript script;
        script.gain = 0.5f;
        // The second clip's first buffer fails; or the user cancels at the
        // first report of the second clip, before its first buffer.
        script.failAtReceive = cancel ? -1 : 1;
        CScriptedFx* fx = Scripted(script);
        CAudEvent* done = Level("x" + std::to_string(cancel) + ".wav", 1000, 1000);
        CAudEvent* stopped = Level("y" + std::to_string(cancel) + ".wav", 40000, 1000);
        Place(done, 0);
        Place(stopped, 2000);
        aud_fx_test::CancelAt at(3);
        if (cancel)
            SetAudProgressAdvise(&at);
        // The range covers both clips, at 0 to 1000 and 2000 to 42000, and they are processed in
        // that order.
        const HRESULT hr = Apply(fx, 0, 42000, CAudAMFilterImp::kMono);
        EXPECT_EQ(hr, cancel ? E_ABORT : E_FAIL);
        EXPECT_EQ(TakeLastAudioError(), hr);
        // Finished work is not rolled back: the first clip already plays its halved audio, while
        // the interrupted one still has its original samples.
        EXPECT_EQ(Read16(done, 1), std::vector<std::int16_t>(1000, 500));
        EXPECT_EQ(Read16(stopped, 1), std::vector<std::int16_t>(40000, 1000));
        EXPECT_FALSE(NewFiles().empty());
        // The caller drops its changes: nothing refers to the new files then.
        SetAudProgressAdvise(nullptr);
        // The runner, the track and the clips can each keep a new file in use, so all three are
        // emptied before checking that no file is left.
        runner_.reset();
        track_->ClearEvents();
        events_.clear();
        EXPECT_TRUE(NewFiles().empty());
    }
}

TEST_F(EffectRunnerTest, NoTracksIsNothingToDo) {
    FxScript script;
    // Calls the runner directly, because Apply would replace the empty track set with the
    // fixture's track.
    runner_.reset(CAudAMFilterImp::Create(doc_, Scripted(script)));
    EXPECT_EQ(runner_->ProcessTracks({}, {}, 0, 100, CAudAMFilterImp::kMono), S_FALSE);
}

}  // namespace

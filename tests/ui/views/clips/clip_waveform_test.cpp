// Waveforms in the clips pane, drawn from real WAVE files through their waveform pictures:
// lanes, gain, the pieces of tempo changes, the line of an empty clip and the placeholder of a
// picture still being built, repainted on the pane's timer once the picture is ready.
#include "tests/ui/views/clips/clips_view_fixture.h"

#include <atomic>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <thread>

#include "audio/data/aud_config.h"
#include "audio/data/aud_event.h"
#include "audio/data/file_ref.h"
#include "audio/data/wave_picture.h"
#include "model/time/tempo_map.h"
#include "platform/system/clock.h"
#include "platform/system/text.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/sound_signals.h"
#include "ui/dialogs/base/clip_peaks.h"
#include "ui/dialogs/base/track_colors.h"
#include "ui/views/clips/clip_pictures.h"
#include "ui/views/clips/wave_draw_context.h"

namespace clips_view_test {
namespace {

// The renderer asks through a plain function pointer, so the state it reads sits at namespace
// scope. While this is true a requested picture stays unbuilt, which lets a test look at the pane
// before the picture is ready.
std::atomic<bool> g_waveRendererHeld{false};
bool WaveRendererHeld() { return g_waveRendererHeld.load(); }

// Picture folder, zoom and transport query are global settings, so the fixture saves or replaces
// them before each test and puts them back afterwards. Pictures are written below the test's own
// temporary folder.
class ClipWaveformTest : public ClipsViewTest {
protected:
    void SetUp() override {
        ClipsViewTest::SetUp();
        CAudConfig& config = GetAudConfig();
        savedDir = config.pictureDir;
        savedZoom = config.picCacheZoom;
        std::filesystem::create_directories(folder.path() / "pics");
        config.pictureDir = platform::text::fromUtf8((folder.path() / "pics").string());
        config.picCacheZoom = 128;
        g_waveRendererHeld = false;
        CFileRef::GetRenderer().SetTransportQuery(&WaveRendererHeld);
    }
    // The order matters: the clips go before the files they were bound to, the hold is lifted
    // before the renderer is stopped, and the query is removed only once nothing can ask it any
    // more. The base class comes down last.
    void TearDown() override {
        for (CStream* s : streams)
            CStream::DestroyStream(s);
        g_waveRendererHeld = false;
        CFileRef::GetRenderer().Stop();
        CFileRef::GetRenderer().SetTransportQuery(nullptr);
        CFileRef::FreeAll();
        GetAudConfig().pictureDir = savedDir;
        GetAudConfig().picCacheZoom = savedZoom;
        ClipsViewTest::TearDown();
    }
    // A clip on track 1 of the whole file, from the quarter on; the file's picture is built
    // first unless `build` is off.
    CStream* AudioClip(const std::string& leaf, const platform::SoundBuffer& sound, double atQuarter,
                       bool build = true) {
        const std::filesystem::path path = folder.path() / leaf;
        vexil_test::WriteWave16(path, sound);
        CStream* s = CStream::CreateStream(Track(1), 0, CStream::kTrackStream);
        // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used
        // in a function that returns a stream.
        EXPECT_NE(s, nullptr);
        streams.push_back(s);
        CAudEvent* clip = CAudEvent::Create();
        CRegion block;
        EXPECT_EQ(block.BindToFile(nullptr, platform::text::fromUtf8(path.string()).c_str()), 1);
        clip->GetImp()->SetBlocks({block});
        if (build) {
            EXPECT_EQ(clip->UpdateWaveformPicture(), S_OK);
            // The deadline uses the steady clock, not the platform clock, which a test may have
            // replaced with one that moves only when stepped.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!CAudEvent::IsPictureRequestDone(clip->GetBlock(0).file) &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        }
        // The event that goes into the stream is made from the clip, which is then deleted. Tests
        // that need the audio event afterwards fetch it from the stream with GetEvent(0).
        CEvent wave(*clip);
        CAudEvent::Delete(clip);
        ITimeConvert* conv = seq->GetTimeServer();
        s->SetOffset(CXTime(conv, static_cast<std::int64_t>(atQuarter * kQuarter)));
        wave.SetTime(CXTime(conv, static_cast<std::int64_t>(atQuarter * kQuarter)));
        EXPECT_EQ(s->InsertEvent(0, wave), 1);
        // 100 quarter notes a minute: a quarter lasts 0.6 seconds.
        const double seconds = static_cast<double>(sound.frames()) / sound.rate;
        s->SetStart(CXTime(conv, std::int64_t{0}));
        // Seconds divided by 0.6 give quarters: a sound of 6 seconds becomes a clip of 10
        // quarters, one of 12 seconds a clip of 20.
        s->SetLength(CXTime(conv, static_cast<std::int64_t>(seconds / 0.6 * kQuarter)), 0);
        vexil_test::AttachNewClip(s, -1);
        return s;
    }
    // Every frame flips between +level and -level: each column spans the whole range.
    static platform::SoundBuffer Square(std::uint16_t channels, double seconds, float level) {
        platform::SoundBuffer b;
        b.channels = channels;
        const std::size_t frames = static_cast<std::size_t>(seconds * b.rate);
        for (std::size_t i = 0; i < frames; ++i)
            for (std::uint16_t c = 0; c < channels; ++c)
                b.samples.push_back(i % 2 ? level : -level);
        return b;
    }
    // Channel 0 holds `first` and every other channel `second`, so `second` has no effect on a
    // mono sound.
    static platform::SoundBuffer Constant(std::uint16_t channels, double seconds, float first, float second) {
        platform::SoundBuffer b;
        b.channels = channels;
        const std::size_t frames = static_cast<std::size_t>(seconds * b.rate);
        for (std::size_t i = 0; i < frames; ++i)
            for (std::uint16_t c = 0; c < channels; ++c)
                b.samples.push_back(c == 0 ? first : second);
        return b;
    }
    // The clip's track has number 1 but is shown in row 0, and GetClipRect takes the row.
    RECT ClipRect(CStream* s) {
        RECT r{};
        EXPECT_TRUE(view->GetClipRect(0, s, &r));
        return r;
    }
    COLORREF Wave() { return GetTrackColor(1, seq); }

    vexil_test::ScopedConfigFolder folder;
    std::u16string savedDir;
    std::int32_t savedZoom = 0;
    std::vector<CStream*> streams;
};

// Needs no device context, since only the limits and the lane arithmetic are checked. Every pass
// of the loop uses the same rectangle, so the lane values read after it do not depend on the gain.
TEST_F(ClipWaveformTest, GainIsLimitedToOneTo128AndLanesFollowTheRectangle) {
    CWaveDrawContext context(nullptr);
    const RECT r{10, 20, 110, 60};
    for (const auto& [gain, kept] : {std::pair{0.5f, 1.0f}, {1.0f, 1.0f}, {7.5f, 7.5f}, {128.0f, 128.0f},
                                     {400.0f, 128.0f}}) {
        context.Init(gain, RGB(1, 2, 3), r);
        EXPECT_EQ(context.m_fGain, kept) << gain;
    }
    EXPECT_EQ(context.m_nHeight, 40);
    EXPECT_EQ(context.m_nCenterY, 39);  // trunc(20 + 20 - 0.5)
    // The lanes lie a quarter of the height from the centre: 40 / 4 = 10, so 39 - 10 = 29 and 39 +
    // 10 = 49.
    EXPECT_EQ(context.m_nUpperLaneY, 29);
    EXPECT_EQ(context.m_nLowerLaneY, 49);
    EXPECT_NE(context.m_penDotted, nullptr);
}

TEST_F(ClipWaveformTest, AFullScaleStereoClipFillsEachLaneAndNeverCrossesTheCentre) {
    CStream* s = AudioClip("full.wav", Square(2, 6.0, 0.999f), 2);
    Paint();
    const RECT r = ClipRect(s);
    CWaveDrawContext lanes(nullptr);
    // This context draws nothing; it only works out the lanes. The rectangle leaves out one pixel
    // row at the top and the bottom of the clip, so that its centre matches the one the pane draws
    // with.
    lanes.Init(1.0f, 0, RECT{r.left, r.top + 1, r.right, r.bottom - 1});
    const int x = r.left + 30;
    const COLORREF lane = colours.GetColorFromTable(CClipsView::kColorDashPen);
    EXPECT_EQ(Pixel(x, lanes.m_nCenterY), lane) << "the centre line stays clear of both lanes";
    EXPECT_EQ(Pixel(x, lanes.m_nCenterY - 1), Wave()) << "the upper lane reaches down to the centre";
    EXPECT_EQ(Pixel(x, lanes.m_nCenterY + 1), Wave()) << "the lower lane starts under it";
    EXPECT_EQ(Pixel(x, lanes.m_nUpperLaneY - 3), Wave());
    EXPECT_EQ(Pixel(x, lanes.m_nLowerLaneY + 3), Wave());
}

TEST_F(ClipWaveformTest, SilenceShowsOnlyTheLaneLines) {
    CStream* s = AudioClip("quiet.wav", Constant(1, 3.0, 0.0f, 0.0f), 2);
    Paint();
    const RECT r = ClipRect(s);
    CWaveDrawContext lanes(nullptr);
    lanes.Init(1.0f, 0, RECT{r.left, r.top + 1, r.right, r.bottom - 1});
    const int x = r.left + 30;
    // Five pixels above the centre the clip's background, the track's second colour, must still
    // show; the next check requires another colour on the centre itself, so the line is really
    // drawn.
    EXPECT_EQ(Pixel(x, lanes.m_nCenterY - 5), GetTrackColor2(1, seq)) << "nothing above the centre";
    EXPECT_NE(Pixel(x, lanes.m_nCenterY), GetTrackColor2(1, seq));
}

// The clip starts at quarter 1 and is made 20 quarters long. With 960 ticks a quarter, the changes
// fall at quarters 4, 8 and 12, all inside it, so three cuts leave four pieces. The count of 1
// taken first shows that the pieces come from the tempo entries.
TEST_F(ClipWaveformTest, ThreeTempoChangesCutTheClipIntoFourPieces) {
    AudioClip("long.wav", Constant(1, 12.0, 0.5f, 0.5f), 1);
    Paint();
    EXPECT_EQ(view->GetAudioPieceCount(), 1);
    CTempoMap* tempo = seq->GetTempoMap();
    for (const auto& [tick, bpm] : {std::pair{960 * 4, 12000}, {960 * 8, 9000}, {960 * 12, 15000}}) {
        CTempoEntry e;
        e.tick = tick;
        e.tempo = bpm;
        int index = 0;
        ASSERT_EQ(tempo->InsertEntry(seq, e, &index), 1);
    }
    Paint();
    EXPECT_EQ(view->GetAudioPieceCount(), 4);
}

TEST_F(ClipWaveformTest, AnEmptyAudioEventIsTheInvertedCentreLine) {
    CAudEvent* empty = CAudEvent::Create();
    ASSERT_EQ(empty->GetLength(), 0);
    Paint();
    CWaveDrawContext context(nullptr);
    const RECT r{100, 10, 140, 50};
    context.Init(1.0f, RGB(0, 0, 0), r);
    // Read after Paint() and before the drawing, because the expected colour is the inverse of
    // whatever the pane has there.
    const COLORREF before = Pixel(120, 30);
    {
        // The inner block releases the device context before the pixels are read back.
        CClientDC dc(view);
        view->DrawAudioPiece(&dc, 0, r, empty, 0, 0, 0, 0, 0, 1.0f, &context, FALSE);
    }
    // The line lies at the plain middle of the rectangle, (10 + 50) / 2 = 30, one row below the
    // context's m_nCenterY of 29. XOR with 0xFFFFFF flips all three colour bytes, and row 29 must
    // stay as it was.
    EXPECT_EQ(Pixel(120, 30), before ^ 0xFFFFFF);
    EXPECT_EQ(Pixel(120, 29), before);
    CAudEvent::Delete(empty);
}

TEST_F(ClipWaveformTest, APendingPictureDrawsThePlaceholderAndTheRowIsRepaintedWhenBuilt) {
    // With a manual clock the pane's timer is due only when the test advances the time, so the
    // states before and after a tick can be checked without a race.
    platform::ManualClock clock(1000);
    // Must be set before the clip is painted, or the picture could be finished before the
    // placeholder is seen. For the same reason AudioClip is told not to build, as its wait could
    // not succeed under the hold.
    g_waveRendererHeld = true;
    CStream* s = AudioClip("late.wav", Square(1, 6.0, 0.9f), 2, false);
    Paint();
    const RECT r = ClipRect(s);
    const int x = r.left + 30;
    const int middle = (r.top + r.bottom) / 2 - 2;
    EXPECT_TRUE(view->GetDeferredRows().IsQueued(1));
    EXPECT_TRUE(view->GetDeferredRows().IsRunning());
    const COLORREF placeholder = colours.GetColorFromTable(CClipsView::kColorWavePlaceholder);
    // The pattern does not colour every pixel, so one of two neighbours in the placeholder colour
    // is enough.
    const bool patterned = Pixel(x, middle) == placeholder || Pixel(x + 1, middle) == placeholder;
    EXPECT_TRUE(patterned) << "the band is the shared pattern over colour 17";
    // Still building: the timer leaves the row queued.
    clock.advance(200);
    vexil_test::pumpUi();
    EXPECT_TRUE(view->GetDeferredRows().IsQueued(1));
    // Built: the next tick repaints the row, with its waveform, and stops the timer.
    CFileRef* file = dynamic_cast<CAudEvent*>(s->GetEvent(0)->GetAudioEvent())->GetBlock(0).file;
    // Proves that the hold worked; otherwise the row could have stayed queued for another reason.
    ASSERT_FALSE(CAudEvent::IsPictureRequestDone(file));
    g_waveRendererHeld = false;
    // The renderer waits on the platform clock too: step it until the picture is built.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!CAudEvent::IsPictureRequestDone(file) && std::chrono::steady_clock::now() < until) {
        clock.advance(20);
        std::this_thread::yield();
    }
    ASSERT_TRUE(CAudEvent::IsPictureRequestDone(file));
    // Advancing makes the timer due, pumpUi delivers it, and UpdateWindow carries out the repaint
    // it asked for. Only then are the queue and the pixels meaningful.
    clock.advance(200);
    vexil_test::pumpUi();
    view->UpdateWindow();
    EXPECT_FALSE(view->GetDeferredRows().IsQueued(1));
    EXPECT_FALSE(view->GetDeferredRows().IsRunning());
    CWaveDrawContext lanes(nullptr);
    lanes.Init(1.0f, 0, RECT{r.left, r.top + 1, r.right, r.bottom - 1});
    EXPECT_EQ(Pixel(x, lanes.m_nCenterY - 5), Wave()) << "the waveform replaced the placeholder";
    // The placeholder was never kept as the clip's picture: the repaint shows what a pane that
    // keeps no pictures paints.
    const std::vector<std::uint32_t> repainted = WindowPixels();
    CClipPictures::SetEnabled(false);
    Paint();
    EXPECT_TRUE(repainted == WindowPixels());
    CClipPictures::SetEnabled(true);
}

}  // namespace
}  // namespace clips_view_test

namespace clips_view_test {
namespace {

TEST_F(ClipWaveformTest, PeakReadsNeverPassTheColumnBuffer) {
    CStream* s = AudioClip("reader.wav", Square(1, 3.0, 0.5f), 2);
    auto* clip = dynamic_cast<CAudEvent*>(s->GetEvent(0)->GetAudioEvent());
    ASSERT_NE(clip, nullptr);
    CClipPeakBuffer buffer(50);  // 204 values
    ASSERT_EQ(buffer.GetSize(), 204u);
    // Starts at 1 so that the 0 expected below shows the call has written it.
    std::uintptr_t pending = 1;
    // More samples than columns with a ratio below 1.0: peak columns, not 100,000 raw samples.
    const void* data = ComputeClipPeakColumns(&buffer, clip, 0, 100000, 0.5, 100, &pending);
    ASSERT_EQ(data, buffer.GetData());
    EXPECT_EQ(pending, 0u);
    std::int32_t column[2];
    // A column is two 32-bit values, 8 bytes, so this reads column 10 at byte 80.
    std::memcpy(column, static_cast<const char*>(data) + 8 * 10, 8);
    EXPECT_LT(column[0], 0) << "a column holds the minimum and the maximum of its samples";
    EXPECT_GT(column[1], 0);
    // The limit follows the width, not the space left: 100 columns need 200 of the 204 values and
    // pass, while 101 would need 202 and are still refused.
    EXPECT_EQ(ComputeClipPeakColumns(&buffer, clip, 0, 100000, 1.0, 101, &pending), nullptr)
        << "more columns than twice the width";
    EXPECT_EQ(ComputeClipPeakColumns(&buffer, clip, 0, 90, 1.0, 100, &pending), buffer.GetData());
    // A range whose end, 40, lies before its start, 50, yields no data.
    EXPECT_EQ(ComputeClipPeakColumns(&buffer, clip, 50, 40, 1.0, 100, &pending), nullptr);
}

}  // namespace
}  // namespace clips_view_test

namespace clips_view_test {
namespace {

TEST_F(ClipWaveformTest, RawSamplesAreStepsAndTheClosingPointRepeatsTheLastSample) {
    // 100 mono frames, the first half at +0.5 and the second at -0.5, into 200 columns.
    platform::SoundBuffer half;
    for (int i = 0; i < 100; ++i)
        half.samples.push_back(i < 50 ? 0.5f : -0.5f);
    CStream* s = AudioClip("steps.wav", half, 30);  // far right: nothing of it in view
    auto* clip = dynamic_cast<CAudEvent*>(s->GetEvent(0)->GetAudioEvent());
    ASSERT_NE(clip, nullptr);
    Paint();
    const RECT r{100, 20, 300, 80};
    CWaveDrawContext context(nullptr);
    context.Init(1.0f, RGB(255, 0, 0), r);
    {
        CClientDC dc(view);
        // One hundred samples over 200 pixels give each sample two columns: x = 150 falls on
        // sample 25, at +0.5, and x = 250 on sample 75, at -0.5.
        view->DrawAudioPiece(&dc, 0, r, clip, 0, 0, 100, 0, 0, 1.0f, &context, TRUE);
    }
    // y = centre - floor(v x height / 2^32) with v the sample in the upper 16 bits.
    const auto yOf = [&](float f) {
        // For 0.5 the 16-bit value is 16384, which becomes 2^30 here; times 60 and divided by 2^32
        // that is 15. With the centre at 49 the two levels lie at y = 34 and y = 64. The product
        // does not fit in 32 bits.
        const std::int64_t v = std::int64_t{static_cast<std::int16_t>(f * 32768.0f)} * 65536;  // the file's 16-bit value
        std::int64_t p = v * 60;
        std::int64_t q = p / (std::int64_t{1} << 32);
        // C++ division rounds toward zero, so a negative quotient with a remainder is lowered by
        // one to get the floor.
        if (p % (std::int64_t{1} << 32) != 0 && p < 0)
            --q;
        return context.m_nCenterY - static_cast<int>(q);
    };
    const COLORREF red = RGB(255, 0, 0);
    EXPECT_EQ(Pixel(150, yOf(0.5f)), red) << "the first half holds its value";
    EXPECT_EQ(Pixel(250, yOf(-0.5f)), red);
    EXPECT_EQ(Pixel(299, yOf(-0.5f)), red) << "the last sample reaches the right edge";
    // Column 300 is the first one past the rectangle, where the closing point lies. A closing
    // value other than the last sample would leave a vertical stroke there, so rows 36 to 62,
    // between the two levels, must be free of red.
    for (int y = yOf(0.5f) + 2; y < yOf(-0.5f) - 1; ++y)
        EXPECT_NE(Pixel(300, y), red) << "no step at the closing point: " << y;
}

}  // namespace
}  // namespace clips_view_test

// The growing picture of an audio recording, painted into a memory DC from a scripted record
// source: a shade while nothing (or no peak period) is there, E_INVALIDARG and nothing painted
// for a span that ends before the recording, a lane per channel or only the first channel, the
// start and stop of the source, and the shared peak buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "interfaces/audio_record_source.h"
#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "platform/ui/gdi.h"
#include "platform/ui/system_info.h"
#include "tests/support/dib_canvas.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/framework/controls/console_services.h"
#include "audio/engine/take_peaks.h"
#include "ui/shell/record_preview.h"

namespace {

constexpr COLORREF kPreviewWhite = 0xFFFFFF;
// 10 ms a peak.
constexpr std::int64_t kPreviewPeriod = 100'000;

// A record source of two channels with a fixed peak value each; counts what it is asked.
class ScriptedRecordSource final : public IAudioRecordSource {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    HRESULT GetChannelCount(std::int32_t* channels) override {
        *channels = static_cast<std::int32_t>(values.size());
        return S_OK;
    }
    HRESULT GetFirstSample(std::int64_t* sample) override {
        *sample = firstSample;
        return S_OK;
    }
    std::int64_t GetPeakPeriod() override { return period; }
    BOOL HasNoData() override { return available == 0; }
    HRESULT ReadPeaks(std::int64_t from, std::int32_t count, float* dest, std::int32_t* delivered) override {
        reads.push_back(from);
        const std::int64_t index = from - firstSample;
        const std::int64_t n = std::max<std::int64_t>(0, std::min<std::int64_t>(count, available - index));
        for (std::int64_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < values.size(); ++c)
                dest[i * static_cast<std::int64_t>(values.size()) + static_cast<std::int64_t>(c)] = values[c];
        *delivered = static_cast<std::int32_t>(n);
        return S_OK;
    }
    HRESULT Stop(std::int64_t, std::int64_t) override {
        ++stops;
        return S_OK;
    }

    int refs = 0;
    int stops = 0;
    std::vector<float> values{0.5f, 1.0f};
    std::int64_t firstSample = 4410;
    std::int64_t available = 1000;
    std::int64_t period = kPreviewPeriod;
    std::vector<std::int64_t> reads;
};

class RecordPreviewTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        seq_ = CSeq::CreateDefault();
        ASSERT_NE(seq_, nullptr);
        CTempoEntry tempo;
        tempo.tempo = 12000;  // 120 beats a minute: 960 ticks last half a second
        ASSERT_TRUE(seq_->GetTempoMap()->Reset(seq_, tempo));
        seq_->GetNow(&origin_);
        ASSERT_EQ(InitRecordPreviewBuffer(), S_OK);
        Clear();
    }
    void TearDown() override {
        FreeRecordPreviewBuffer();
        EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
        vexil_test::UiAppTest::TearDown();
    }

    CXTime At(std::int32_t ticks) const { return CXTime(origin_.GetConverter(), ticks); }
    static std::int64_t Uticks(std::int32_t ticks) { return static_cast<std::int64_t>(ticks) << 16; }
    void Clear() { ::PatBlt(canvas_.dc.GetSafeHdc(), 0, 0, 100, 40, WHITENESS); }
    bool Painted(int x, int y) { return ::GetPixel(canvas_.dc.GetSafeHdc(), x, y) != kPreviewWhite; }
    int PaintedCount() {
        int n = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 100; ++x)
                n += Painted(x, y) ? 1 : 0;
        return n;
    }

    vexil_test::Journal journal_;
    vexil_test::FakeAudioDocumentFactory factory_{&journal_};
    CSeq* seq_ = nullptr;
    CXTime origin_;
    vexil_test::DibCanvas canvas_{100, 40};
    const RECT rect_{0, 0, 100, 40};
    ScriptedRecordSource source_;
};

TEST_F(RecordPreviewTest, WithoutPeaksOrAPeriodTheRectangleIsShaded) {
    for (const bool noPeriod : {false, true}) {
        SCOPED_TRACE(noPeriod ? "a peak period of 0" : "nothing recorded yet");
        source_.available = noPeriod ? 1000 : 0;
        source_.period = noPeriod ? 0 : kPreviewPeriod;
        Clear();
        CRecordPreviewEvent preview(&source_, 0, 0, Uticks(9600), FALSE);
        ASSERT_EQ(preview.CreateGdiObjects(TRUE), S_OK);
        CXTime end;
        EXPECT_EQ(preview.Draw(canvas_.dc.GetSafeHdc(), rect_, At(0), At(960), &end), S_OK);
        EXPECT_EQ(end.GetTicks64(), Uticks(960));
        EXPECT_EQ(PaintedCount(), 100 * 40) << "the whole rectangle is shaded";
        EXPECT_TRUE(source_.reads.empty());
    }
}

TEST_F(RecordPreviewTest, ASpanEndingBeforeTheRecordingStartsIsRefusedAndPaintsNothing) {
    CRecordPreviewEvent preview(&source_, 0, Uticks(1920), Uticks(9600), FALSE);
    ASSERT_EQ(preview.CreateGdiObjects(TRUE), S_OK);
    EXPECT_EQ(preview.Draw(canvas_.dc.GetSafeHdc(), rect_, At(0), At(960), nullptr), E_INVALIDARG);
    EXPECT_EQ(PaintedCount(), 0);
    EXPECT_TRUE(source_.reads.empty());
}

// Channel 0 peaks at half, channel 1 at full scale: with a lane per channel each fills its own
// half of the height; with one lane only channel 0 is drawn, around the middle.
TEST_F(RecordPreviewTest, TwoChannelsDrawTwoLanesOrOnlyTheFirstChannelInOneLane) {
    {
        CRecordPreviewEvent preview(&source_, 0, 0, Uticks(9600), FALSE);
        ASSERT_EQ(preview.CreateGdiObjects(TRUE), S_OK);
        EXPECT_EQ(preview.GetLaneCount(), 2);
        CXTime end;
        EXPECT_EQ(preview.Draw(canvas_.dc.GetSafeHdc(), rect_, At(0), At(960), &end), S_OK);
        EXPECT_EQ(end.GetTicks64(), Uticks(960));
        // From the recording's start: 51 peaks from the first sample.
        EXPECT_EQ(source_.reads, (std::vector<std::int64_t>{source_.firstSample}));
        EXPECT_TRUE(Painted(50, 10)) << "lane 0 around its centre";
        EXPECT_FALSE(Painted(50, 2)) << "lane 0 at half scale leaves its edge";
        EXPECT_TRUE(Painted(50, 21)) << "lane 1 at full scale reaches its top";
        EXPECT_TRUE(Painted(50, 38));
    }
    EXPECT_EQ(source_.stops, 1) << "a started preview stops its source when it goes";
    EXPECT_EQ(source_.refs, 0);

    Clear();
    source_.reads.clear();
    CRecordPreviewEvent single(&source_, 1, 0, Uticks(9600), FALSE);
    ASSERT_EQ(single.CreateGdiObjects(TRUE), S_OK);
    // A later span reads from one peak before its first.
    EXPECT_EQ(single.Draw(canvas_.dc.GetSafeHdc(), rect_, At(960), At(1920), nullptr), S_OK);
    EXPECT_EQ(source_.reads, (std::vector<std::int64_t>{source_.firstSample + 50 - 1}));
    EXPECT_TRUE(Painted(50, 20));
    EXPECT_TRUE(Painted(50, 11));
    EXPECT_FALSE(Painted(50, 5)) << "channel 1 is not drawn";
    EXPECT_FALSE(Painted(50, 35));
    EXPECT_EQ(single.Stop(), S_OK);
    EXPECT_EQ(single.Stop(), 1) << "stopped already";

    // A recording shorter than the span: the picture ends after the last peak (26 peaks of
    // 10 ms from the start, 0.26 s, about tick 499).
    source_.available = 26;
    CRecordPreviewEvent shorter(&source_, 0, 0, Uticks(9600), FALSE);
    ASSERT_EQ(shorter.CreateGdiObjects(TRUE), S_OK);
    CXTime end;
    EXPECT_EQ(shorter.Draw(canvas_.dc.GetSafeHdc(), rect_, At(0), At(960), &end), S_OK);
    EXPECT_GT(end.GetTicks64(), Uticks(495));
    EXPECT_LT(end.GetTicks64(), Uticks(503));
}

// The picture is drawn in the colour it was made with (its track's), a copy keeping it; made
// without one it is drawn in the screen colour of recording previews.
TEST_F(RecordPreviewTest, ThePictureIsDrawnInTheColourItWasGivenOrTheScreenColour) {
    const COLORREF own = RGB(10, 200, 30);
    const COLORREF screen = GetColorFromTable(CRecordPreviewEvent::kWaveColour);
    ASSERT_NE(own, screen);
    ASSERT_NE(screen, kPreviewWhite);
    CRecordPreviewEvent coloured(&source_, 1, 0, Uticks(9600), FALSE, own);
    CRecordPreviewEvent copy(coloured);
    CRecordPreviewEvent plain(&source_, 1, 0, Uticks(9600), FALSE);
    const std::pair<CRecordPreviewEvent*, COLORREF> cases[] = {{&coloured, own}, {&copy, own}, {&plain, screen}};
    for (const auto& [preview, colour] : cases) {
        EXPECT_EQ(preview->GetColour(), colour);
        Clear();
        ASSERT_EQ(preview->CreateGdiObjects(TRUE), S_OK);
        ASSERT_EQ(preview->Draw(canvas_.dc.GetSafeHdc(), rect_, At(0), At(960), nullptr), S_OK);
        EXPECT_EQ(::GetPixel(canvas_.dc.GetSafeHdc(), 50, 20), colour) << "the lane's centre";
        EXPECT_EQ(::GetPixel(canvas_.dc.GetSafeHdc(), 50, 2), kPreviewWhite) << "outside the half-scale peak";
    }
}

// The preview over the audio engine's own record source: a quarter of a second recorded at half
// scale from the take's start grows the picture over the first half of the span (960 ticks are
// half a second here) and leaves the rest; nothing recorded yet is the shaded rectangle.
TEST_F(RecordPreviewTest, TheEnginesTakePeaksGrowThePictureAsFarAsTheyReach) {
    platform::com::ComPtr<CTakePeakSource> take = CTakePeakSource::Create(1, 44100);
    ASSERT_NE(take.Get(), nullptr);
    CRecordPreviewEvent preview(take.Get(), 0, 0, Uticks(9600), FALSE);
    ASSERT_EQ(preview.CreateGdiObjects(TRUE), S_OK);
    ASSERT_EQ(preview.Draw(canvas_.dc.GetSafeHdc(), rect_, At(0), At(960), nullptr), S_OK);
    EXPECT_EQ(PaintedCount(), 100 * 40) << "shaded before any frame arrived";

    Clear();
    std::vector<std::int16_t> frames(44100 / 4);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<std::int16_t>(i % 2 ? -16384 : 16384);
    take->AddFrames(frames.data(), static_cast<std::int32_t>(frames.size()), 2, 0);
    CXTime end;
    ASSERT_EQ(preview.Draw(canvas_.dc.GetSafeHdc(), rect_, At(0), At(960), &end), S_OK);
    EXPECT_GT(end.GetTicks64(), Uticks(470));
    EXPECT_LT(end.GetTicks64(), Uticks(490));
    EXPECT_TRUE(Painted(25, 20)) << "around the lane's centre";
    EXPECT_TRUE(Painted(25, 11));
    EXPECT_FALSE(Painted(25, 5)) << "half scale leaves the lane's edge";
    EXPECT_FALSE(Painted(75, 20)) << "nothing recorded there yet";
    EXPECT_EQ(preview.Stop(), S_OK);
    EXPECT_TRUE(take->IsStopped());
}

TEST_F(RecordPreviewTest, TheSharedBufferStartsAtTheScreensWidthAndGrowsForALongerSpan) {
    const std::size_t initial = GetRecordPreviewBufferSize();
    EXPECT_EQ(initial, (static_cast<std::size_t>(GetSystemMetrics(SM_CXVIRTUALSCREEN)) + 1) * 32);
    source_.available = 1'000'000;
    CRecordPreviewEvent preview(&source_, 0, 0, Uticks(0x7FFFFFFF), FALSE);
    ASSERT_EQ(preview.CreateGdiObjects(TRUE), S_OK);
    // Ten minutes at 10 ms a peak, in two channels: more than a screen's width holds.
    ASSERT_LT(initial, 2u * 60'000u);
    EXPECT_EQ(preview.Draw(canvas_.dc.GetSafeHdc(), rect_, At(0), At(960 * 2 * 600), nullptr), S_OK);
    EXPECT_GE(GetRecordPreviewBufferSize(), 2u * 60'000u);
    EXPECT_GT(GetRecordPreviewBufferSize(), initial);
    FreeRecordPreviewBuffer();
    EXPECT_EQ(GetRecordPreviewBufferSize(), 0u);
}

}  // namespace

// What the clips pane's paint pass draws for a recording in the real track view: the MIDI take
// growing in its track's row up to the now time while the transport records, and the growing
// pictures of the take that a strip keeps, clipped to the pane and drawn only while recording.

#include "tests/ui/views/clips/clips_frame_fixture.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "interfaces/audio_record_source.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/record_streams.h"
#include "model/streams/recorded_events.h"
#include "model/streams/stream.h"
#include "platform/ui/gdi.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/record_preview.h"
#include "ui/shell/shell_state.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_view.h"

namespace {

constexpr std::int64_t kQuarter = std::int64_t{960} << 16;

// One channel of full-scale peaks, 10 ms each, as many as asked for.
class FullScaleSource final : public IAudioRecordSource {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    HRESULT GetChannelCount(std::int32_t* channels) override {
        *channels = 1;
        return S_OK;
    }
    HRESULT GetFirstSample(std::int64_t* sample) override {
        *sample = 0;
        return S_OK;
    }
    std::int64_t GetPeakPeriod() override { return 100'000; }
    BOOL HasNoData() override { return FALSE; }
    HRESULT ReadPeaks(std::int64_t, std::int32_t count, float* dest, std::int32_t* delivered) override {
        std::fill_n(dest, count, 1.0f);
        *delivered = count;
        return S_OK;
    }
    HRESULT Stop(std::int64_t, std::int64_t) override { return S_OK; }
    int refs = 0;
};

// Every screen colour its own.
class DistinctColours final : public IScreenColorTable {
public:
    COLORREF GetColorFromTable(int index) override { return RGB(index % 256, (index * 7) % 256, 90); }
};

class ClipsViewRecordTest : public clip_project::ClipsViewFrameTest {
protected:
    void SetUp() override {
        SetScreenColorTable(&colours_);
        ClipsViewFrameTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        OpenTrackViewWithTracks();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(InitRecordPreviewBuffer(), S_OK);
    }
    void TearDown() override {
        shell::SetTransportRecording(FALSE);
        ResetRecordState();
        if (CTVStripBase* strip = Strip(0))
            strip->GetRecordPreview().Clear();
        ClipsViewFrameTest::TearDown();
        SetScreenColorTable(nullptr);
    }
    DistinctColours colours_;
    CTVStripBase* Strip(int row) {
        CTrackView* strips = frame_ ? frame_->GetTrackView() : nullptr;
        return strips ? strips->GetStrip(row, TRUE) : nullptr;
    }
    void Paint() {
        pane_->Invalidate(FALSE);
        pane_->UpdateWindow();
    }
    COLORREF Pixel(int x, int y) { return clip_project::WindowPixel(pane_->GetSafeHwnd(), x, y); }
    // The now time as the transport moves it (whole ticks).
    void MoveNow(std::intptr_t ticks) {
        doc_->Notify(nullptr, 14, ticks);
        Pump();
    }
};

TEST_F(ClipsViewRecordTest, TheMidiTakeGrowsInItsRowUpToTheNowTimeWhileRecording) {
    CSeq* seq = doc_->GetSeq();
    ASSERT_NE(Strip(0), nullptr);
    ASSERT_EQ(Strip(0)->GetStripKind(), kStripMidiTrack);
    const COLORREF back = GetColorFromTable(CClipsView::kColorBackground);
    SetRecordTrack(seq, 101);
    ASSERT_TRUE(BeginRecordStreams(seq));
    CStream* take = nullptr;
    ASSERT_TRUE(GetCurrentRecordStream(&take));
    ASSERT_EQ(take->GetKind(), CStream::kPending) << "the take is in no track list yet";
    shell::SetTransportRecording(TRUE);
    pane_->OnTransportStarted();
    // A held note from tick 480 (x 5); the rows are 40 pixels high, row 0 from y 0.
    RecordChannelMessage(take, 480, 0, 0x90u | 60u << 8 | 100u << 16);
    MoveNow(1920);  // x 20
    Paint();
    EXPECT_NE(Pixel(12, 20), back) << "the take's body";
    EXPECT_EQ(Pixel(40, 20), back) << "nothing beyond the now time";
    EXPECT_EQ(Pixel(12, 60), back) << "only in its own track's row";
    MoveNow(4800);  // x 50
    Paint();
    EXPECT_NE(Pixel(40, 20), back) << "it grows with the now time";
    EXPECT_EQ(Pixel(70, 20), back);
    // Once the transport no longer records, the pending take is not drawn.
    shell::SetTransportRecording(FALSE);
    Paint();
    EXPECT_EQ(Pixel(12, 20), back);
}

TEST_F(ClipsViewRecordTest, AStripsPreviewPicturesAreDrawnInItsRowWhileRecording) {
    CTVStripBase* strip = Strip(0);
    ASSERT_NE(strip, nullptr);
    const COLORREF wave = GetColorFromTable(CRecordPreviewEvent::kWaveColour);
    const COLORREF back = GetColorFromTable(CClipsView::kColorBackground);
    ASSERT_NE(wave, back);
    FullScaleSource source;
    TVRecordPreviewState& state = strip->GetRecordPreview();
    // A picture from quarter 2 (x 20) reaching 4 quarters (to x 60).
    auto preview = std::make_unique<CRecordPreviewEvent>(&source, 0, 2 * kQuarter, 4 * kQuarter, FALSE);
    ASSERT_EQ(preview->CreateGdiObjects(TRUE), S_OK);
    state.Add(2 * kQuarter, std::move(preview));
    shell::SetTransportRecording(TRUE);
    Paint();
    EXPECT_EQ(Pixel(10, 20), back) << "not yet active: nothing";

    state.active = TRUE;
    Paint();
    EXPECT_EQ(Pixel(10, 20), back) << "before the picture's start";
    EXPECT_EQ(Pixel(30, 20), wave);
    EXPECT_EQ(Pixel(55, 20), wave);
    EXPECT_EQ(Pixel(70, 20), back) << "beyond its length";
    EXPECT_EQ(Pixel(30, 60), back) << "the row below is not the strip's";
    EXPECT_GE(state.lastDrawn, 5 * kQuarter) << "the strip learns how far the picture was drawn";
    EXPECT_LE(state.lastDrawn, 6 * kQuarter);

    // A partial repaint draws only the part of the picture inside it.
    state.lastDrawn = -1;
    const RECT part{0, 0, 40, 40};
    pane_->InvalidateRect(&part, FALSE);
    pane_->UpdateWindow();
    EXPECT_GE(state.lastDrawn, 3 * kQuarter);
    EXPECT_LE(state.lastDrawn, 4 * kQuarter) << "drawn up to the clip box's right side";

    // A MIDI strip after the transport stopped recording keeps its pictures out of the row.
    shell::SetTransportRecording(FALSE);
    Paint();
    EXPECT_EQ(Pixel(30, 20), back);
    state.Clear();
}

}  // namespace

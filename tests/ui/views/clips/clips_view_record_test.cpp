// What the clips pane's paint pass draws for a recording in the real track view: the MIDI take
// growing in its track's row up to the now time while the transport records, and the growing
// pictures of the take that a strip keeps, clipped to the pane and drawn only while recording;
// the row of a strip whose preview is active is never left as the last pass painted it.

#include "tests/ui/views/clips/clips_frame_fixture.h"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "interfaces/audio_record_source.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/track.h"
#include "model/streams/record_streams.h"
#include "model/streams/recorded_events.h"
#include "model/streams/stream.h"
#include "platform/system/clock.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/record_preview.h"
#include "ui/shell/shell_state.h"
#include "ui/views/clips/clip_pictures.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_view.h"

namespace {

constexpr std::int64_t kPreviewQuarter = std::int64_t{960} << 16;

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
    // Paint passes are timed on this clock: a slow pass on a loaded machine would lower the pane's
    // detail for the next one.
    platform::ManualClock clock(1000);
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
    auto preview = std::make_unique<CRecordPreviewEvent>(&source, 0, 2 * kPreviewQuarter, 4 * kPreviewQuarter, FALSE);
    ASSERT_EQ(preview->CreateGdiObjects(TRUE), S_OK);
    state.Add(2 * kPreviewQuarter, std::move(preview));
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
    EXPECT_GE(state.lastDrawn, 5 * kPreviewQuarter) << "the strip learns how far the picture was drawn";
    EXPECT_LE(state.lastDrawn, 6 * kPreviewQuarter);

    // A partial repaint draws only the part of the picture inside it.
    state.lastDrawn = -1;
    const RECT part{0, 0, 40, 40};
    pane_->InvalidateRect(&part, FALSE);
    pane_->UpdateWindow();
    EXPECT_GE(state.lastDrawn, 3 * kPreviewQuarter);
    EXPECT_LE(state.lastDrawn, 4 * kPreviewQuarter) << "drawn up to the clip box's right side";

    // A MIDI strip after the transport stopped recording keeps its pictures out of the row.
    shell::SetTransportRecording(FALSE);
    Paint();
    EXPECT_EQ(Pixel(30, 20), back);
    state.Clear();
}

TEST_F(ClipsViewRecordTest, ARowWithAnActivePreviewIsPaintedEveryPassOutsideARecording) {
    CTVStripBase* strip = Strip(0);
    ASSERT_NE(strip, nullptr);
    const CClipPictures& kept = pane_->GetClipPictures();
    const std::size_t rows = static_cast<std::size_t>(pane_->GetRowCount());
    Paint();
    Paint();
    ASSERT_EQ(kept.GetRowsDrawnCount(), rows) << "an unchanged pane leaves every row";
    FullScaleSource source;
    TVRecordPreviewState& state = strip->GetRecordPreview();
    auto preview = std::make_unique<CRecordPreviewEvent>(&source, 0, 2 * kPreviewQuarter, 4 * kPreviewQuarter, FALSE);
    ASSERT_EQ(preview->CreateGdiObjects(TRUE), S_OK);
    state.Add(2 * kPreviewQuarter, std::move(preview));
    state.active = TRUE;
    for (int pass = 0; pass < 2; ++pass) {
        Paint();
        EXPECT_EQ(kept.GetRowsDrawnCount(), rows - 1) << "the strip's row is painted afresh, pass " << pass;
    }
    state.Clear();
    Paint();
    Paint();
    EXPECT_EQ(kept.GetRowsDrawnCount(), rows) << "kept again once the preview ends";
}

// The take's preview lives through a recording as the now time moves: it starts at the now
// time when recording begins on an armed track, grows by whole pixels and repaints only the
// part it newly covers, starts again on each loop pass, and ends once recording has stopped.
TEST_F(ClipsViewRecordTest, ArmedRowsPreviewTheirTakeGrowingInStepsRestartingEachLoopPass) {
    platform::ManualClock clock(1000);
    CSeq* seq = doc_->GetSeq();
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(101, &track), S_OK);
    track->SetRecordArm(TRUE);
    track->GetStrip().input = 0;  // every MIDI input channel
    ASSERT_TRUE(doc_->WillTrackRecord(track));
    CTVStripBase* strip = Strip(0);
    ASSERT_NE(strip, nullptr);
    TVRecordPreviewState& state = strip->GetRecordPreview();
    const HWND hwnd = pane_->GetSafeHwnd();
    // What the armed rows look like before anything records (10 pixels a quarter note).
    MoveNow(0);
    Paint();
    const std::vector<int> xs{25, 35, 45, 55, 75};
    std::vector<COLORREF> armed;
    for (int x : xs)
        armed.push_back(Pixel(x, 20));
    const auto updateRect = [&] {
        RECT r{};
        return ::GetUpdateRect(hwnd, &r, FALSE) ? r : RECT{0, 0, 0, 0};
    };

    // Recording begins at quarter 2: row 0's track records, row 1's does not.
    shell::SetTransportRecording(TRUE);
    MoveNow(1920);
    ASSERT_TRUE(state.active);
    ASSERT_EQ(state.events.size(), 1u);
    ASSERT_NE(state.current, nullptr);
    EXPECT_EQ(state.current->GetStart(), 2 * kPreviewQuarter);
    EXPECT_EQ(state.events.begin()->first, 2 * kPreviewQuarter);
    EXPECT_FALSE(Strip(1)->GetRecordPreview().active) << "a track that does not record";
    EXPECT_TRUE(pane_->HasRecordSet());
    EXPECT_EQ(pane_->GetRecordSet(), (std::set<std::int32_t>{101}));

    // Quarter 5 (x 50): the preview covers x 20..50 and only that part, 2 pixels wider, is
    // repainted.
    Paint();
    doc_->Notify(nullptr, 14, 4800);
    EXPECT_EQ(state.current->GetLength(), 3 * kPreviewQuarter);
    RECT dirty = updateRect();
    EXPECT_EQ(dirty.left, 18);
    EXPECT_EQ(dirty.right, 52);
    EXPECT_EQ(dirty.top, 1);
    EXPECT_EQ(dirty.bottom, 39);
    Paint();
    EXPECT_NE(Pixel(25, 20), armed[0]) << "the take's picture";
    EXPECT_NE(Pixel(45, 20), armed[2]);
    EXPECT_EQ(Pixel(55, 20), armed[3]) << "nothing beyond the now time";

    // Less than a pixel's time later nothing changes; a pixel and more grows the picture from
    // where it was drawn.
    doc_->Notify(nullptr, 14, 4850);
    EXPECT_EQ(state.current->GetLength(), 3 * kPreviewQuarter);
    EXPECT_TRUE(::IsRectEmpty(&(dirty = updateRect()))) << "within a pixel: no repaint";
    doc_->Notify(nullptr, 14, 5760);
    EXPECT_EQ(state.current->GetLength(), 4 * kPreviewQuarter);
    dirty = updateRect();
    EXPECT_GE(dirty.left, 40) << "the part drawn before is not repainted again";
    EXPECT_LE(dirty.left, 50);
    EXPECT_EQ(dirty.right, 62);
    Paint();
    EXPECT_NE(Pixel(55, 20), armed[3]);
    EXPECT_EQ(Pixel(75, 20), armed[4]);

    // A new loop pass (the record pass number moves while the loop range is on): the last
    // pass's picture goes and the row is repainted; the next hint starts the new take.
    CSeqShuttleProps range = seq->GetShuttleProps();
    range.flag1 = TRUE;
    range.flag3 = TRUE;
    range.from = kPreviewQuarter;
    range.thru = 8 * kPreviewQuarter;
    seq->SetShuttleProps(range);
    SetRecordTakeNumber(1);
    MoveNow(1000);
    EXPECT_TRUE(state.events.empty());
    EXPECT_EQ(state.current, nullptr);
    EXPECT_TRUE(state.active);
    Paint();
    for (std::size_t i = 0; i < xs.size(); ++i)
        EXPECT_EQ(Pixel(xs[i], 20), armed[i]) << "x " << xs[i] << ": the last pass's picture is gone";
    MoveNow(1100);
    ASSERT_EQ(state.events.size(), 1u);
    ASSERT_NE(state.current, nullptr);
    EXPECT_EQ(state.current->GetStart(), std::int64_t{1100} << 16);
    MoveNow(3840);
    Paint();
    EXPECT_NE(Pixel(25, 20), armed[0]) << "the new pass grows from its own start";
    EXPECT_EQ(Pixel(45, 20), armed[2]);

    // The transport stops: nothing grows any more, but the take's picture stays drawn.
    pane_->OnTransportStopped();
    EXPECT_EQ(state.current, nullptr);
    EXPECT_EQ(state.events.size(), 1u);
    EXPECT_TRUE(state.active);
    // Recording has ended and the pass is committed: the previews go, the row is repainted.
    shell::SetTransportRecording(FALSE);
    doc_->Notify(nullptr, 6, 101);
    Pump();
    EXPECT_FALSE(state.active);
    EXPECT_TRUE(state.events.empty());
    EXPECT_FALSE(pane_->HasRecordSet());
    Paint();
    EXPECT_EQ(Pixel(25, 20), armed[0]);
    track->SetRecordArm(FALSE);
}

}  // namespace

#include "audio/data/aud_layer.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/file_sys.h"
#include "tests/support/fake_aud_engine.h"

namespace {

// The audio layer's engine answers every input's record source with one counted source, so
// that a test sees how often the pane asks for it and whether it is stopped and given back.
class RecordSourceEngine final : public vexil_test::FakeWaveDevBase {
public:
    using FakeWaveDevBase::FakeWaveDevBase;
    HRESULT OpenDevices() override { return S_OK; }
    HRESULT GetRecordSource(std::int32_t choice, IAudioRecordSource** out) override {
        ++asks;
        lastChoice = choice;
        source.AddRef();
        *out = &source;
        return S_OK;
    }
    struct CountingSource final : IAudioRecordSource {
        HRESULT QueryInterface(REFIID, void** out) override {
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
        HRESULT Stop(std::int64_t, std::int64_t) override {
            ++stops;
            return S_OK;
        }
        int refs = 0;
        int stops = 0;
    } source;
    int asks = 0;
    std::int32_t lastChoice = -1;
};

class RecordSourceRoot final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        if (riid == platform::com::uuidof<IAudConfig>())
            *out = static_cast<IAudConfig*>(&config);
        else if (riid == platform::com::uuidof<IFileSys>())
            *out = static_cast<IFileSys*>(&fileSys);
        else if (riid == platform::com::uuidof<IWaveDev>())
            *out = static_cast<IWaveDev*>(&engine);
        else if (riid == IID_IUnknown)
            *out = this;
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 0;
    vexil_test::FakeAudConfigBase config{this};
    CDosFileSys fileSys{this};
    RecordSourceEngine engine{this};
};

class RecordSourceFactory final : public IAudExtensionFactory {
public:
    HRESULT CreateAudioExtension(std::int32_t, IUnknown** root) override {
        root_.AddRef();
        *root = &root_;
        return S_OK;
    }
    HRESULT OpenRenderEngine() override { return S_OK; }
    void CloseRenderEngine() override {}
    RecordSourceRoot root_;
};

// Track 102 plays audio; the audio layer runs on the engine above.
class ClipsViewAudioRecordTest : public ClipsViewRecordTest {
protected:
    void SetUp() override {
        while (GetAudioStartCount() > 0)
            StopAudioEngine();
        SetAudioExtensionFactory(&factory_);
        const std::int32_t started = StartAudioEngine(32);
        ASSERT_TRUE(started == 0 || started == 3) << started;
        ASSERT_EQ(GetAudWaveDev(), &factory_.root_.engine);
        ClipsViewRecordTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // A fourth track, playing audio, in row 3 (y 120..160).
        CSeq* seq = doc_->GetSeq();
        ASSERT_NE(commands::CreateTrackStream(seq, 104, 0, TRUE, FALSE), nullptr);
        ASSERT_EQ(audioDocs_.graphs.back()->CreateBus(ITopologyManager::kListTracks, 104, 0, nullptr), S_OK);
        CTrack* track = nullptr;
        ASSERT_EQ(seq->GetTrackById(104, &track), S_OK);
        track->GetStrip().port = -1;
        ASSERT_TRUE(track->IsAudioTrack());
        ASSERT_EQ(seq->GetFolderColl()->RebuildLayout(), S_OK);
        doc_->UpdateAllViews(nullptr, 20, nullptr);
        Pump();
        ASSERT_EQ(frame_->GetStateManager()->SyncStrips(0), S_OK);
        ASSERT_EQ(frame_->GetStateManager()->SetRowHeight(0, 3, 40, kStripUserSized), S_OK);
        doc_->UpdateAllViews(nullptr, 20, nullptr);
        Pump();
    }
    void TearDown() override {
        if (CTVStripBase* strip = Strip(3))
            strip->GetRecordPreview().Clear();
        ClipsViewRecordTest::TearDown();
        while (GetAudioStartCount() > 0)
            StopAudioEngine();
        SetAudioExtensionFactory(nullptr);
        FreeDiskBufferPool();
    }
    RecordSourceFactory factory_;
};

// An audio track's preview reads the take's input: the pane asks for it once per recording and
// keeps it through every loop pass, and the end of the preview stops that input and gives it
// back, leaving no reference behind.
TEST_F(ClipsViewAudioRecordTest, TheInputTakenAtTheStartIsKeptThroughLoopPassesAndStoppedAtTheEnd) {
    platform::ManualClock clock(1000);
    CSeq* seq = doc_->GetSeq();
    CTVStripBase* strip = Strip(3);
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->GetStripKind(), kStripAudioTrack);
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(104, &track), S_OK);
    track->GetStrip().input = 3;
    track->SetRecordArm(TRUE);
    ASSERT_TRUE(doc_->WillTrackRecord(track));
    RecordSourceEngine& engine = factory_.root_.engine;
    TVRecordPreviewState& state = strip->GetRecordPreview();
    const COLORREF wave = GetColorFromTable(CRecordPreviewEvent::kWaveColour);
    // The armed row as it looks before anything records.
    Paint();
    const COLORREF idle20 = Pixel(20, 140);
    const COLORREF idle60 = Pixel(60, 140);
    ASSERT_NE(idle20, wave);

    shell::SetTransportRecording(TRUE);
    MoveNow(1920);
    EXPECT_EQ(engine.asks, 1);
    EXPECT_EQ(engine.lastChoice, 3) << "the track's input";
    ASSERT_NE(state.current, nullptr);
    EXPECT_TRUE(state.current->IsStarted()) << "its pictures are made at once";
    MoveNow(4800);
    Paint();
    EXPECT_EQ(Pixel(30, 140), wave) << "the take's waveform in row 3 (y 120..160)";
    EXPECT_EQ(Pixel(45, 140), wave);
    EXPECT_EQ(Pixel(60, 140), idle60) << "nothing beyond the now time";

    // Two loop passes: each new take reads the same input, never asked for again.
    CSeqShuttleProps range = seq->GetShuttleProps();
    range.flag1 = TRUE;
    range.flag3 = TRUE;
    seq->SetShuttleProps(range);
    for (std::int32_t pass = 1; pass <= 2; ++pass) {
        SetRecordTakeNumber(pass);
        MoveNow(960);
        EXPECT_TRUE(state.events.empty());
        MoveNow(1000);
        ASSERT_NE(state.current, nullptr) << "pass " << pass;
        EXPECT_TRUE(state.current->IsStarted()) << "pass " << pass << ": the kept input feeds the new take";
    }
    EXPECT_EQ(engine.asks, 1);
    MoveNow(3840);
    Paint();
    EXPECT_EQ(Pixel(20, 140), wave) << "the last pass's take grows from quarter 1";

    const int stopsBefore = engine.source.stops;
    shell::SetTransportRecording(FALSE);
    doc_->Notify(nullptr, 6, 104);
    Pump();
    EXPECT_TRUE(state.events.empty());
    EXPECT_GT(engine.source.stops, stopsBefore) << "the input's preview data is stopped";
    EXPECT_EQ(engine.source.refs, 0) << "every reference is given back";
    Paint();
    EXPECT_EQ(Pixel(20, 140), idle20);
    track->SetRecordArm(FALSE);
}

// The preview's colour is the one the audio side gives the track's engine-side track (shown in
// the running program's recording test). Here the audio side keeps no engine-side tracks: an
// audio track with a colour of its own, like a MIDI track, gives none, and its take grows in the
// preview's default colour.
TEST_F(ClipsViewAudioRecordTest, WithoutAnEngineSideTrackTheTakeGrowsInTheDefaultColour) {
    CSeq* seq = doc_->GetSeq();
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(104, &track), S_OK);
    ASSERT_EQ(track->GetAudioTrack(), nullptr);
    CTrack* midi = nullptr;
    ASSERT_EQ(seq->GetTrackById(101, &midi), S_OK);
    const COLORREF wave = GetColorFromTable(CRecordPreviewEvent::kWaveColour);
    const COLORREF own = RGB(0x30, 0xC0, 0x50);
    ASSERT_NE(own, wave);
    for (CTrack* t : {track, midi}) {
        TrackColors colors = t->GetColors();
        colors.color1 = static_cast<std::int32_t>(own);
        t->SetColors(colors);
        EXPECT_EQ(pane_->GetPreviewColour(t), 0u);
    }
    EXPECT_EQ(pane_->GetPreviewColour(nullptr), 0u);

    track->GetStrip().input = 3;
    track->SetRecordArm(TRUE);
    TVRecordPreviewState& state = Strip(3)->GetRecordPreview();
    shell::SetTransportRecording(TRUE);
    MoveNow(1920);
    ASSERT_NE(state.current, nullptr);
    EXPECT_EQ(state.current->GetColour(), wave);
    MoveNow(4800);
    Paint();
    EXPECT_EQ(Pixel(30, 140), wave);
    EXPECT_EQ(Pixel(45, 140), wave);
    shell::SetTransportRecording(FALSE);
    doc_->Notify(nullptr, 6, 104);
    Pump();
    track->SetRecordArm(FALSE);
}

}  // namespace

#include <filesystem>

#include "model/seq/folder_tracks.h"
#include "tests/ui/views/clips/audio_clip_helpers.h"
#include "tests/ui/views/clips/clip_project_helpers.h"
#include "ui/dialogs/base/track_colors.h"
#include "ui/framework/views/window_instances.h"
#include "ui/shell/app_view.h"

namespace {

// A native project saved with a MIDI track, an audio track and a folder holding a third track,
// opened again: its track view paints every row, read from the pane's off-screen picture.
// Rows are 40 pixels high, 10 pixels a quarter note.
class ClipsViewNativeProjectTest : public ClipsViewRecordTest {
protected:
    COLORREF BackBuffer(int x, int y) { return ::GetPixel(pane_->GetMemDC()->GetSafeHdc(), x, y); }
};

TEST_F(ClipsViewNativeProjectTest, AnOpenedProjectPaintsItsMidiAudioAndFolderRows) {
    CSeq* seq = doc_->GetSeq();
    CTrack* audioTrack = nullptr;
    ASSERT_EQ(seq->GetTrackById(102, &audioTrack), S_OK);
    audioTrack->GetStrip().port = -1;  // an audio track
    ASSERT_NE(clip_project::NoteClip(seq, 101, 2, 6), nullptr);
    CTrack* folded = nullptr;
    ASSERT_EQ(seq->GetTrackById(103, &folded), S_OK);
    ASSERT_NE(clip_project::NoteClip(seq, 103, 12, 4), nullptr);
    std::int32_t folderId = 50;
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(seq->GetFolderColl()->CreateFolder(&folderId, &folder), S_OK);
    ASSERT_EQ(folder->AddTrack(103), S_OK);
    ASSERT_EQ(seq->GetFolderColl()->RebuildLayout(), S_OK);
    ASSERT_TRUE(SaveViewsToDocument(doc_));
    const std::filesystem::path path = dir_ / "three rows.qzp";
    ASSERT_TRUE(doc_->SaveAs(Wide(path).c_str(), TRUE));
    frame_ = nullptr;
    pane_ = nullptr;
    CloseAll();
    Pump();

    CQuorvaneMFCDoc* opened = Open(path);
    ASSERT_NE(opened, nullptr);
    Pump();
    for (CView* v : opened->GetViews())
        if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame()))
            frame_ = f;
    if (!frame_) {
        ASSERT_NE(OpenAppView(opened, ID_VIEW_TRACK, FALSE), nullptr);
        for (CView* v : opened->GetViews())
            if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame()))
                frame_ = f;
    }
    ASSERT_NE(frame_, nullptr) << "the project's track view";
    ::MoveWindow(frame_->m_hWnd, 0, 0, 900, 600, TRUE);
    Pump();
    pane_ = dynamic_cast<CClipsView*>(frame_->GetClipsView());
    ASSERT_NE(pane_, nullptr);
    CSeq* project = opened->GetSeq();
    // The audio clip joins the opened project's audio track (the test's stand-in audio
    // documents keep no audio of their own in the file).
    CTrack* audio = nullptr;
    ASSERT_EQ(project->GetTrackById(102, &audio), S_OK);
    ASSERT_TRUE(audio->IsAudioTrack()) << "the track came back as an audio track";
    ASSERT_NE(clip_project::QuietAudioClip(audio, dir_ / "quiet.wav", 4, 6), nullptr);
    CTVStateManager* strips = frame_->GetStateManager();
    ASSERT_EQ(strips->SyncStrips(0), S_OK);
    // The folder collapsed: its track's row goes under the folder's bar.
    ASSERT_EQ(strips->SetStripExpanded(0, 103, FALSE), S_OK);
    for (int row = 0; row < pane_->GetRowCount(); ++row)
        strips->SetRowHeight(0, row, 40, kStripUserSized);
    pane_->RebuildFolderRows(FALSE);
    pane_->Invalidate(FALSE);
    pane_->UpdateWindow();
    ASSERT_NE(pane_->GetMemDC(), nullptr);

    const COLORREF back = GetColorFromTable(CClipsView::kColorBackground);
    int folderRow = -1;
    for (int row = 0; row < pane_->GetRowCount(); ++row) {
        BOOL isFolder = FALSE;
        if (pane_->GetRowTrackId(row, &isFolder) == folderId && isFolder)
            folderRow = row;
    }
    ASSERT_GE(folderRow, 0);
    struct Row {
        const char* what;
        int row;
        int inside;  // an x inside the row's clip or bar
        int outside;
    };
    const Row rows[] = {
        {"MIDI clip", pane_->GetRowOfTrack(101), 50, 120},
        {"audio clip", pane_->GetRowOfTrack(102), 70, 130},
        {"folder bar", folderRow, 140, 200},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_GE(r.row, 0);
        const RECT rowRect = pane_->GetRowRect(r.row, -1);
        ASSERT_GT(rowRect.bottom, rowRect.top);
        const int y = rowRect.top + (rowRect.bottom - rowRect.top) / 3;
        EXPECT_NE(BackBuffer(r.inside, y), back);
        EXPECT_EQ(BackBuffer(r.outside, y), back);
    }
    CTrack* midi = nullptr;
    ASSERT_EQ(project->GetTrackById(101, &midi), S_OK);
    ASSERT_GT(midi->GetStreamCount(), 0);
    const RECT midiRow = pane_->GetRowRect(pane_->GetRowOfTrack(101), -1);
    EXPECT_EQ(BackBuffer(30, midiRow.top + 3), GetStreamColor2(midi->GetStreamAt(0), -1))
        << "the MIDI clip's body in its colour";
    EXPECT_EQ(BackBuffer(30, midiRow.top + 3), clip_project::WindowPixel(pane_->GetSafeHwnd(), 30, midiRow.top + 3))
        << "the back buffer is what the window shows";
}

}  // namespace

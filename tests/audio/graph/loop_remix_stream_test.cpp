// Loop remix streams: the track bus they own, event lists, a loop played as
// one piece (repeating, or once after a mark), a sliced loop re-timed to the
// tempo, the gain shared between playing loops, the loop end and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include "audio/graph/loop_remix_stream.h"
#include "interfaces/track_input.h"
#include "interfaces/wave_import_converter.h"
#include "tests/audio/data/wave_picture_fixtures.h"
#include "tests/audio/graph/stream_test_support.h"
#include "tests/support/fake_time_server.h"

namespace {

using stream_test::WaveValue;

class LoopRemixStreamTest : public stream_test::StreamFixture {
protected:
    // Picture requests go to a folder of the test's own and are never built.
    void SetUp() override {
        StreamFixture::SetUp();
        pictures_.emplace(Path("pics"));
        wave_picture_test::g_pictureSteps = 0;
    }
    void TearDown() override {
        StreamFixture::TearDown();
        pictures_.reset();
    }
    static bool PictureRequested(const CAudEvent* event) {
        return CFileRef::GetRenderer().Contains(event->GetBlock(0).file);
    }
    CLoopRemixStream* AddLoop(std::int32_t trackId, std::int32_t* outputId = nullptr) {
        std::int32_t id = -1;
        EXPECT_EQ(source->AddStream(1, trackId, &id), S_OK);
        if (outputId != nullptr)
            *outputId = id;
        auto* loop = static_cast<CLoopRemixStream*>(source->GetStream(source->GetStreamCount() - 1));
        EXPECT_EQ(source->SetLoopStreamMuted(id, FALSE), S_OK);
        return loop;
    }
    // A mono 16-bit wave of `frames` frames valued WaveValue(k).
    CAudEvent* RampEvent(const std::string& leaf, std::int32_t frames) {
        return MakeEvent(Wave(leaf, file_ref_test::PcmFormat(1, 44100, 16), frames, WaveValue));
    }
    // A mono wave of one constant value.
    CAudEvent* FlatEvent(const std::string& leaf, std::int32_t frames, std::int32_t value) {
        return MakeEvent(Wave(leaf, file_ref_test::PcmFormat(1, 44100, 16), frames,
                              [value](std::int64_t) { return value; }));
    }
    static float Level(std::int32_t value) { return static_cast<float>(value) / 32768.0f; }
    // Silence as the engine writes it (a tiny alternating offset that keeps
    // later stages out of denormals).
    static bool Silent(float v) { return std::fabs(v) < 1e-9f; }

    std::optional<wave_picture_test::PictureSettingsScope> pictures_;
};

TEST_F(LoopRemixStreamTest, TheStreamOwnsItsTrackBusAndStartsDisabled) {
    MakeGraph();
    std::int32_t id = -1;
    ASSERT_EQ(source->AddStream(1, 7, &id), S_OK);
    CBaseAudioStream* stream = source->GetStream(0);
    EXPECT_EQ(stream->GetKind(), 1);
    EXPECT_FALSE(stream->IsEnabled());
    IAudioBus* bus = nullptr;
    ASSERT_EQ(topology->GetBus(7, &bus), S_OK);
    EXPECT_EQ(stream->GetTarget(), bus);
    EXPECT_TRUE(stream->NeedsFloat());

    // A disabled stream gives stereo silence and still moves on.
    const std::vector<float> got = Fill(stream, 64);
    ASSERT_EQ(got.size(), 128u);
    for (float v : got)
        ASSERT_TRUE(Silent(v)) << v;

    // A bus that is there already is taken, not made twice.
    IAudioBus* existing = nullptr;
    ASSERT_EQ(topology->CreateBus(1, 8, 0, &existing), S_OK);
    std::int32_t second = -1;
    ASSERT_EQ(source->AddStream(1, 8, &second), S_OK);
    EXPECT_EQ(source->GetStream(1)->GetTarget(), existing);

    // Removing the stream deletes its bus.
    ASSERT_EQ(source->RemoveOutputStream(id), S_OK);
    EXPECT_TRUE(FAILED(topology->GetBus(7, &bus)));
}

TEST_F(LoopRemixStreamTest, EventListsAndBadInput) {
    MakeGraph();
    CLoopRemixStream* loop = AddLoop(3);
    std::int64_t offset = -1;
    EXPECT_EQ(loop->GetLoopOffset(nullptr), E_POINTER);
    EXPECT_EQ(loop->GetLoopOffset(&offset), S_FALSE);
    EXPECT_EQ(loop->SetEventList({}, 0), S_FALSE);
    EXPECT_TRUE(loop->GetSourceName().empty());
    EXPECT_EQ(loop->FillMediaSample(nullptr, 16, 0), E_POINTER);
    IMediaSample* none = nullptr;
    EXPECT_EQ(loop->FillMediaSample(&none, 16, 0), E_POINTER);

    // A list whose first clip is not a groove clip keeps only that clip,
    // made a groove clip that plays as one piece.
    CAudEvent* plain = RampEvent("plain.wav", 100);
    ASSERT_EQ(loop->SetEventList({plain, RampEvent("extra.wav", 50)}, 0), S_OK);
    EXPECT_EQ(loop->GetSourceName(), u"#EventList#");
    ASSERT_EQ(loop->GetEntries().size(), 1u);
    EXPECT_EQ(loop->GetEntries()[0].event, plain);
    EXPECT_TRUE(plain->IsGrooveClip());
    EXPECT_FALSE(plain->IsLoopClip());
    EXPECT_TRUE(PictureRequested(plain));  // views will draw it

    // Groove clips go in at their index positions, replacing the old list.
    std::vector<CAudEvent*> slices;
    for (int i = 0; i < 3; ++i) {
        slices.push_back(RampEvent("slice" + std::to_string(i) + ".wav", 40));
        slices.back()->SetGrooveClip(true);
    }
    ASSERT_EQ(loop->SetEventList(slices, 0), S_OK);
    ASSERT_EQ(loop->GetEntries().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loop->GetEntries()[i].event, slices[i]);
        EXPECT_EQ(loop->GetEntries()[i].start, static_cast<std::int64_t>(i));
        EXPECT_FALSE(PictureRequested(slices[i]));  // taken as they are
    }

    // A clip whose file has gone is still taken; its picture cannot be had.
    CAudEvent* gone = RampEvent("gone.wav", 100);
    CFileRef::CloseAllFiles();
    ASSERT_TRUE(std::filesystem::remove(platform::text::toUtf8(Path("gone.wav"))));
    TakeLastAudioError();
    ASSERT_EQ(loop->SetEventList({gone}, 0), S_OK);
    ASSERT_EQ(loop->GetEntries().size(), 1u);
    EXPECT_EQ(loop->GetEntries()[0].event, gone);
    EXPECT_TRUE(FAILED(TakeLastAudioError()));
    EXPECT_FALSE(PictureRequested(gone));
}

TEST_F(LoopRemixStreamTest, APlainClipRepeatsAtMultiplesOfItsLength) {
    MakeGraph();
    CLoopRemixStream* loop = AddLoop(1);
    ASSERT_EQ(loop->SetEventList({RampEvent("loop.wav", 1000)}, 0), S_OK);
    const std::vector<float> got = Fill(loop, 2500);
    ASSERT_EQ(got.size(), 5000u);
    for (std::int32_t f = 0; f < 2500; ++f) {
        ASSERT_FLOAT_EQ(got[2 * f], Level(WaveValue(f % 1000))) << f;
        ASSERT_FLOAT_EQ(got[2 * f + 1], got[2 * f]) << f;
    }
    EXPECT_EQ(loop->GetPosition(), 2500);
    std::int64_t offset = -1;
    ASSERT_EQ(loop->GetLoopOffset(&offset), S_OK);
    EXPECT_EQ(offset, 0);  // the last piece began at 2000

    ASSERT_EQ(loop->SetPosition(3300), S_OK);
    const std::vector<float> later = Fill(loop, 10);
    EXPECT_FLOAT_EQ(later[0], Level(WaveValue(300)));
    ASSERT_EQ(loop->GetLoopOffset(&offset), S_OK);
    EXPECT_EQ(offset, 300);
}

TEST_F(LoopRemixStreamTest, AMarkedLoopPlaysOnceFromWhereTheNextFillFindsIt) {
    MakeGraph();
    CLoopRemixStream* loop = AddLoop(1);
    ASSERT_EQ(loop->SetPosition(500), S_OK);
    ASSERT_EQ(loop->SetEventList({RampEvent("once.wav", 1000)}, 1), S_OK);
    const std::vector<float> first = Fill(loop, 600);
    for (std::int32_t f = 0; f < 600; ++f)
        ASSERT_FLOAT_EQ(first[2 * f], Level(WaveValue(f))) << f;
    std::int64_t offset = -1;
    ASSERT_EQ(loop->GetLoopOffset(&offset), S_OK);
    EXPECT_EQ(offset, 0);

    const std::vector<float> second = Fill(loop, 600);
    for (std::int32_t f = 0; f < 400; ++f)
        ASSERT_FLOAT_EQ(second[2 * f], Level(WaveValue(600 + f))) << f;
    for (std::int32_t f = 400; f < 600; ++f)
        ASSERT_TRUE(Silent(second[2 * f])) << f;
    // The pass is over: the loop let go of its clip.
    EXPECT_EQ(loop->GetLoopOffset(&offset), S_FALSE);
    for (float v : Fill(loop, 100))
        ASSERT_TRUE(Silent(v)) << v;
}

TEST_F(LoopRemixStreamTest, PlayingNamedLoopsShareTheGain) {
    MakeGraph();
    CLoopRemixStream* a = AddLoop(1);
    CLoopRemixStream* b = AddLoop(2);
    std::int32_t mutedId = -1;
    CLoopRemixStream* muted = AddLoop(3, &mutedId);
    ASSERT_EQ(source->SetLoopStreamMuted(mutedId, TRUE), S_OK);
    AddLoop(4);  // enabled but unnamed: not counted
    ASSERT_EQ(a->SetEventList({FlatEvent("a.wav", 500, 8000)}, 0), S_OK);
    ASSERT_EQ(b->SetEventList({FlatEvent("b.wav", 500, 8000)}, 0), S_OK);
    ASSERT_EQ(muted->SetEventList({FlatEvent("c.wav", 500, 8000)}, 0), S_OK);
    const float expected = Level(8000) * static_cast<float>(std::sqrt(0.5));
    EXPECT_FLOAT_EQ(Fill(a, 4)[0], expected);
    EXPECT_FLOAT_EQ(Fill(b, 4)[1], expected);
}

TEST_F(LoopRemixStreamTest, ASlicedLoopFollowsTheTempo) {
    MakeGraph();
    vexil_test::FakeTimeServer time;
    doc->SetTimeServer(&time);
    ASSERT_DOUBLE_EQ(time.ToSeconds(CLoopRemixStream::kTicksPerBeat, 0), 0.6);  // 100 bpm
    constexpr std::int32_t kBeat = 26460;                                         // frames
    CLoopRemixStream* loop = AddLoop(1);
    // One beat in four slices of 6000 frames, each slice its own level; a
    // slice sounds from its musical start for 6000 frames, then silence
    // until the next one (a quarter beat is 6615 frames).
    std::vector<CAudEvent*> slices;
    for (int i = 0; i < 4; ++i) {
        CAudEvent* e = FlatEvent("s" + std::to_string(i) + ".wav", 6000, 1000 * (i + 1));
        e->SetGrooveClip(true);
        e->SetLooping(true);
        e->SetGrooveTimeScale(double(CLoopRemixStream::kTicksPerBeat) / kBeat);
        e->SetGrooveTimeValue(i * CLoopRemixStream::kTicksPerBeat / 4);
        slices.push_back(e);
    }
    slices[0]->SetBeats(1);
    ASSERT_EQ(loop->SetEventList(slices, 0), S_OK);
    // Two passes, in blocks that do not line up with the slices.
    std::vector<float> got;
    for (int block = 0; block < 12; ++block) {
        const std::vector<float> part = Fill(loop, kBeat / 6);
        got.insert(got.end(), part.begin(), part.end());
    }
    struct Probe {
        std::int32_t frame;
        std::int32_t value;
    };
    for (const Probe& p : {Probe{0, 1000}, Probe{5999, 1000}, Probe{6000, 0}, Probe{6614, 0},
                           Probe{6615, 2000}, Probe{13230, 3000}, Probe{19845, 4000},
                           Probe{kBeat - 1, 0}, Probe{kBeat, 1000},
                           Probe{kBeat + 13230 + 10, 3000}, Probe{kBeat + 19845 + 5999, 4000}}) {
        EXPECT_NEAR(got[2 * p.frame], Level(p.value), 1e-6) << p.frame;
    }
    std::int64_t offset = -1;
    ASSERT_EQ(loop->GetLoopOffset(&offset), S_OK);
    EXPECT_GE(offset, 3 * CLoopRemixStream::kTicksPerBeat / 4);
    EXPECT_LT(offset, CLoopRemixStream::kTicksPerBeat);
    doc->SetTimeServer(nullptr);
}

TEST_F(LoopRemixStreamTest, AFillStopsAtTheLoopEnd) {
    MakeGraph();
    CLoopRemixStream* loop = AddLoop(1);
    ASSERT_EQ(loop->SetEventList({RampEvent("loop.wav", 1000)}, 0), S_OK);
    engine.loopStart = 0;
    engine.loopEnd = 300;
    HRESULT hr = S_OK;
    const std::vector<float> got = Fill(loop, 500, &hr);
    EXPECT_EQ(hr, E_UNEXPECTED);
    EXPECT_EQ(loop->GetPosition(), 300);
    EXPECT_FLOAT_EQ(got[2 * 299], Level(WaveValue(299)));
    for (std::int32_t f = 300; f < 500; ++f)
        ASSERT_TRUE(Silent(got[2 * f])) << f;
}

// Imports every file in place, handing back a loop record with a beat count
// when asked (the source's own loop record), or fails with a set status.
struct LoopImportConverter final : IWaveImportConverter {
    HRESULT Convert(const Request& request, Result* result) override {
        ++calls;
        if (FAILED(status))
            return status;
        result->paths[0] = request.source;
        if (beats > 0) {
            // Flags 0 (a loop, not a one-shot); the beats at byte 12.
            result->acid.assign(24, 0);
            result->acid[12] = static_cast<std::uint8_t>(beats);
        }
        return S_OK;
    }
    HRESULT status = S_OK;
    std::int32_t beats = 0;
    int calls = 0;
};

// A decoder that hands out two events of one file, or a failure.
struct FakeDecoder {
    static HRESULT Decode(CAudDocument*, const WCHAR*, std::vector<CAudEvent*>* events) {
        ++calls;
        if (FAILED(status))
            return status;
        for (int i = 0; i < 2; ++i) {
            CAudEvent* event = CAudEvent::Create();
            CRegion block;
            block.BindToFile(nullptr, file.c_str());
            event->GetImp()->SetBlocks({block});
            events->push_back(event);
        }
        return S_OK;
    }
    static inline HRESULT status = S_OK;
    static inline int calls = 0;
    static inline std::u16string file;
};

class LoopFileTest : public LoopRemixStreamTest {
protected:
    void SetUp() override {
        LoopRemixStreamTest::SetUp();
        SetWaveImportConverter(&converter);
        FakeDecoder::calls = 0;
        FakeDecoder::status = S_OK;
    }
    void TearDown() override {
        SetWaveImportConverter(nullptr);
        SetMediaFileDecoder(nullptr);
        LoopRemixStreamTest::TearDown();
    }
    // A mono ramp file of `frames` frames.
    std::u16string RampFile(const std::string& leaf, std::int32_t frames) {
        return Wave(leaf, file_ref_test::PcmFormat(1, 44100, 16), frames, WaveValue);
    }
    LoopImportConverter converter;
};

TEST_F(LoopFileTest, APlainFileLoopsAsOnePieceAndTheSameNameKeepsIt) {
    MakeGraph();
    CLoopRemixStream* loop = AddLoop(1);
    const std::u16string path = RampFile("plain.wav", 1000);
    ASSERT_EQ(loop->SetSourceName(path.c_str()), S_OK);
    EXPECT_EQ(loop->GetSourceName(), path);
    ASSERT_EQ(loop->GetEntries().size(), 1u);
    CAudEvent* clip = loop->GetEntries()[0].event;
    EXPECT_TRUE(clip->IsGrooveClip());
    EXPECT_FALSE(clip->IsLoopClip());
    EXPECT_TRUE(clip->IsLoadedInMemory());

    ASSERT_EQ(loop->SetPosition(400), S_OK);
    const std::vector<float> got = Fill(loop, 1500);
    for (std::int32_t f = 0; f < 1500; ++f)
        ASSERT_FLOAT_EQ(got[2 * f], Level(WaveValue((400 + f) % 1000))) << f;

    // The same name again changes nothing.
    EXPECT_EQ(loop->SetSourceName(path.c_str()), S_FALSE);
    ASSERT_EQ(loop->GetEntries().size(), 1u);
    EXPECT_EQ(loop->GetEntries()[0].event, clip);
    EXPECT_EQ(converter.calls, 1);

    // An empty name lets the loop go.
    ASSERT_EQ(loop->SetSourceName(u""), S_OK);
    EXPECT_TRUE(loop->GetEntries().empty());
    for (float v : Fill(loop, 64))
        ASSERT_TRUE(Silent(v)) << v;
}

TEST_F(LoopFileTest, AFourBeatGrooveFileIsCutIntoSixteenSlicesThatPlayInTime) {
    MakeGraph();
    vexil_test::FakeTimeServer time;
    doc->SetTimeServer(&time);  // 100 bpm: a beat is 26460 frames
    constexpr std::int32_t kLength = 4 * 26460;
    constexpr std::int32_t kSlice = kLength / 16;
    converter.beats = 4;
    CLoopRemixStream* loop = AddLoop(1);
    const std::u16string path = RampFile("groove.wav", kLength);
    ASSERT_EQ(loop->SetSourceName(path.c_str()), S_OK);

    const auto& entries = loop->GetEntries();
    ASSERT_EQ(entries.size(), 16u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CAudEvent* slice = entries[i].event;
        EXPECT_EQ(entries[i].start, static_cast<std::int64_t>(i) * kSlice) << i;
        EXPECT_EQ(slice->GetLength(), kSlice) << i;
        EXPECT_NEAR(static_cast<double>(slice->GetGrooveTimeValue()),
                    static_cast<double>(i) * CLoopRemixStream::kTicksPerBeat / 4, 1.0)
            << i;
        EXPECT_TRUE(slice->GetSliceList()->empty()) << i;
    }

    // At the file's own tempo the slices put the file back together, pass
    // after pass.
    std::vector<float> got;
    while (got.size() < std::size_t(2 * kLength + 6000) * 2) {
        const std::vector<float> part = Fill(loop, 4000);
        got.insert(got.end(), part.begin(), part.end());
    }
    for (std::int32_t f = 0; f < 2 * kLength + 6000; ++f)
        ASSERT_FLOAT_EQ(got[2 * std::size_t(f)], Level(WaveValue(f % kLength))) << f;
    doc->SetTimeServer(nullptr);
}

TEST_F(LoopFileTest, AFileThatDoesNotImportIsDecodedOrLeftSilentWithoutAName) {
    MakeGraph();
    SetMediaFileDecoder(&FakeDecoder::Decode);
    FakeDecoder::file = RampFile("decoded.wav", 300);
    CLoopRemixStream* loop = AddLoop(1);
    struct Case {
        const char* what;
        HRESULT importStatus;
        HRESULT decodeStatus;
        int decodes;
        bool loaded;
    };
    for (const Case& c : {Case{"decoded instead", E_FAIL, S_OK, 1, true},
                          Case{"neither works", E_FAIL, E_FAIL, 1, false},
                          Case{"the user cancelled", E_ABORT, S_OK, 0, false}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SUCCEEDED(loop->SetSourceName(u"")));
        converter.status = c.importStatus;
        FakeDecoder::status = c.decodeStatus;
        FakeDecoder::calls = 0;
        const std::u16string name = u"song.media";
        EXPECT_EQ(loop->SetSourceName(name.c_str()), S_OK);
        EXPECT_EQ(FakeDecoder::calls, c.decodes);
        if (c.loaded) {
            // The first decoded event, held in memory; the other is deleted.
            EXPECT_EQ(loop->GetSourceName(), name);
            ASSERT_EQ(loop->GetEntries().size(), 1u);
            EXPECT_TRUE(loop->GetEntries()[0].event->IsLoadedInMemory());
            EXPECT_FLOAT_EQ(Fill(loop, 8)[2 * 5], Level(WaveValue(5)));
        } else {
            EXPECT_TRUE(loop->GetSourceName().empty());
            EXPECT_TRUE(loop->GetEntries().empty());
        }
    }
}

// A decoder that hands out one sliced loop of a file without a beat count:
// its loop length is the file's length at the given time scale, cut in two
// by one slice marker halfway.
struct SlicedLoopDecoder {
    static HRESULT Decode(CAudDocument*, const WCHAR*, std::vector<CAudEvent*>* events) {
        CAudEvent* event = CAudEvent::Create();
        CRegion block;
        block.BindToFile(nullptr, file.c_str());
        event->GetImp()->SetBlocks({block});
        event->SetGrooveClip(true);
        event->SetLooping(true);
        event->SetGrooveTimeScale(scale);
        event->GetImp()->beatCount = 0;
        event->GetImp()->sliceList = {event->GetLength() / 2};
        events->push_back(event);
        return S_OK;
    }
    static inline std::u16string file;
    static inline double scale = 0.0;
};

// Without a beat count the loop is as long as the whole file was, not as its
// first slice is once cut: both halves play, in order, pass after pass.
TEST_F(LoopFileTest, ASlicedLoopWithoutBeatsKeepsTheLengthOfTheWholeFile) {
    MakeGraph();
    vexil_test::FakeTimeServer time;
    doc->SetTimeServer(&time);  // 100 bpm: a beat is 26460 frames
    // Let go of the time server however the test ends.
    const std::unique_ptr<CAudDocument, void (*)(CAudDocument*)> timeUser(
        doc, [](CAudDocument* d) { d->SetTimeServer(nullptr); });
    constexpr std::int32_t kLength = 26460;
    SetMediaFileDecoder(&SlicedLoopDecoder::Decode);
    SlicedLoopDecoder::file = RampFile("beatless.wav", kLength);
    SlicedLoopDecoder::scale = double(CLoopRemixStream::kTicksPerBeat) / kLength;
    converter.status = E_FAIL;  // the import fails: the decoder makes the loop
    CLoopRemixStream* loop = AddLoop(1);
    ASSERT_EQ(loop->SetSourceName(u"beatless.media"), S_OK);
    const auto& entries = loop->GetEntries();
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_EQ(entries[0].event->GetGrooveBeats(), 0);
    ASSERT_EQ(entries[0].event->GetLength(), kLength / 2);

    std::vector<float> got;
    while (got.size() < std::size_t(2 * kLength) * 2) {
        const std::vector<float> part = Fill(loop, 3000);
        got.insert(got.end(), part.begin(), part.end());
    }
    for (std::int32_t f = 0; f < 2 * kLength; ++f)
        ASSERT_FLOAT_EQ(got[2 * std::size_t(f)], Level(WaveValue(f % kLength))) << f;
}

// The project's key at each time asked for; -1 answers none.
struct KeyHost final : IAudHostObject {
    HRESULT GetValueAt(std::int32_t sampleTime, std::int32_t* value) override {
        asked.push_back(sampleTime);
        if (key < 0)
            return S_FALSE;
        *value = key;
        return S_OK;
    }
    std::int32_t key = -1;
    std::vector<std::int32_t> asked;
};

TEST_F(LoopFileTest, AHeldLoopIsTransposedToTheHostKeyOfEachChunk) {
    MakeGraph();
    KeyHost host;
    doc->SetHostObject(&host);
    CLoopRemixStream* loop = AddLoop(1);
    const std::u16string path = RampFile("keyed.wav", 1000);
    ASSERT_EQ(loop->SetSourceName(path.c_str()), S_OK);
    CAudEvent* clip = loop->GetEntries()[0].event;
    clip->GetImp()->rootNoteFlag = 1;
    clip->SetRootNote(0);

    // In the clip's own key it plays as it is; the host is asked at the
    // middle of each chunk (the piece up to the loop's repeat, then the
    // rest).
    host.key = 12;
    ASSERT_EQ(loop->SetPosition(400), S_OK);
    const std::vector<float> same = Fill(loop, 1000);
    EXPECT_EQ(host.asked, (std::vector<std::int32_t>{700, 1200}));
    for (std::int32_t f = 0; f < 1000; ++f)
        ASSERT_FLOAT_EQ(same[2 * f], Level(WaveValue((400 + f) % 1000))) << f;

    // Three semitones up sounds as the clip's own pitch ratio of that
    // interval would.
    host.key = 3;
    ASSERT_EQ(loop->SetPosition(0), S_OK);
    const std::vector<float> keyed = Fill(loop, 600);
    host.key = -1;
    clip->SetPitchRatio(std::pow(2.0, 3.0 / 12.0));
    ASSERT_EQ(loop->SetPosition(0), S_OK);
    const std::vector<float> byRatio = Fill(loop, 600);
    EXPECT_EQ(keyed, byRatio);
    EXPECT_NE(keyed[2 * 300], Level(WaveValue(300)));
    doc->SetHostObject(nullptr);
}

TEST_F(LoopFileTest, TheSourceReachesLoopsByOutputId) {
    MakeGraph();
    AddTrack(9);
    AddStream(9);
    std::int32_t trackOutput = -1;
    ASSERT_EQ(source->GetOutputIdForTrack(9, &trackOutput), S_OK);
    std::int32_t id = -1;
    CLoopRemixStream* loop = AddLoop(1, &id);
    std::int32_t quiet = -1;
    AddLoop(2, &quiet);
    ASSERT_EQ(source->SetLoopStreamMuted(quiet, TRUE), S_OK);

    // Only loop remix streams answer.
    const std::u16string path = RampFile("loop.wav", 100);
    EXPECT_EQ(source->SetLoopSourceName(trackOutput, path.c_str()), E_UNEXPECTED);
    EXPECT_EQ(source->SetLoopSourceName(999, path.c_str()), E_UNEXPECTED);
    std::u16string name = u"stale";
    EXPECT_EQ(source->GetLoopSourceName(trackOutput, &name), E_UNEXPECTED);
    EXPECT_TRUE(name.empty());
    std::int64_t offset = -1;
    EXPECT_EQ(source->GetLoopOffset(trackOutput, &offset), E_UNEXPECTED);
    EXPECT_EQ(source->SetLoopEventList(id, nullptr, 0), E_POINTER);

    EXPECT_EQ(source->GetLoopSourceName(id, &name), S_FALSE);
    ASSERT_EQ(source->SetLoopSourceName(id, path.c_str()), S_OK);
    EXPECT_EQ(source->GetLoopSourceName(id, &name), S_OK);
    EXPECT_EQ(name, path);
    EXPECT_EQ(source->GetLoopOffset(id, &offset), S_OK);
    EXPECT_EQ(source->CountLoopStreams(), 1);  // the muted one has no name

    std::vector<CAudEvent*> list{RampEvent("listed.wav", 50)};
    ASSERT_EQ(source->SetLoopEventList(quiet, &list, 0), S_OK);
    EXPECT_EQ(source->CountLoopStreams(), 1);
    ASSERT_EQ(source->SetLoopStreamMuted(quiet, FALSE), S_OK);
    EXPECT_EQ(source->CountLoopStreams(), 2);
    EXPECT_EQ(loop->GetSourceName(), path);

    // The topology counts every loop remix stream, playing or not.
    std::uint32_t all = 0;
    ASSERT_EQ(topology->CountLoopStreams(&all), S_OK);
    EXPECT_EQ(all, 2u);
}

}  // namespace

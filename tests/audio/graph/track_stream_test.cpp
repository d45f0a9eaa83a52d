// Track streams reading real WAVE files through the disk cache: sample-exact
// frames at their timeline positions for 16-, 24-, 32-bit and float files,
// seeks, the loop end, reverse scrub, overlapping clips, fades, clip flags,
// muted and archived tracks, the float decision and input monitoring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/data/last_audio_error.h"
#include "audio/graph/vu_meter.h"
#include "audio/graph/vu_meter_server.h"
#include "platform/media/media_sample.h"
#include "interfaces/track_input.h"
#include "platform/media/reference_clock.h"
#include "tests/audio/graph/stream_test_support.h"
#include "tests/support/set_time_clock.h"
#include "platform/media/wave_format.h"

namespace {

using stream_test::StreamTestClip;
using stream_test::WaveValue;

class TrackStreamTest : public stream_test::StreamFixture {
protected:
    // Starts playback at `position`: the disk reader reads its first two
    // windows into the cache.
    void StartAt(std::int32_t position) {
        ASSERT_EQ(source->Seek(position), S_OK);
        ASSERT_EQ(source->StartStreaming(), S_OK);
    }
};

struct TrackWaveCase {
    const char* name;
    std::uint16_t bits;
    bool isFloat;
};

// Every frame of a stereo clip at 1000 (3000 frames long), filled block by
// block from 900, against the file's values.
TEST_F(TrackStreamTest, RealWaveFilesReadSampleExactAtTheirPositions) {
    const TrackWaveCase cases[] = {{"16-bit", 16, false},
                                   {"24-bit", 24, false},
                                   {"32-bit", 32, false},
                                   {"float", 32, true}};
    for (const TrackWaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        MakeGraph(c.bits);
        CAudTrack* track = AddTrack(1);
        const WAVEFORMATEX format = c.isFloat ? stream_test::FloatFormat(2, 44100)
                                              : file_ref_test::PcmFormat(2, 44100, c.bits);
        auto stored = [&](std::int64_t k) -> std::int32_t {
            const std::int32_t v = WaveValue(k);
            if (c.isFloat) {
                const float f = static_cast<float>(v) / 32768.0f;
                std::int32_t bits = 0;
                std::memcpy(&bits, &f, 4);
                return bits;
            }
            if (c.bits == 32)
                return v * 65536 + static_cast<std::int32_t>(k % 65521);
            return c.bits == 24 ? v * 256 + static_cast<std::int32_t>(k % 251) : v;
        };
        auto expected = [&](std::int64_t k) -> float {
            if (c.isFloat)
                return static_cast<float>(WaveValue(k)) / 32768.0f;
            if (c.bits == 32)
                return static_cast<float>(
                    (WaveValue(k) * 65536.0 + static_cast<double>(k % 65521)) / 2147483648.0);
            if (c.bits == 24)
                return static_cast<float>((WaveValue(k) * 256.0 + static_cast<double>(k % 251)) /
                                          8388608.0);
            return static_cast<float>(WaveValue(k) / 32768.0);
        };
        const std::u16string path =
            Wave(std::string("exact-") + c.name + ".wav", format, 3000, stored);
        AddClip(track, 1000, path);
        CTrackStream* stream = AddStream(1);
        ASSERT_NE(stream, nullptr);
        StartAt(900);
        for (std::int32_t block = 0; block < 13; ++block) {
            HRESULT hr = E_FAIL;
            const std::vector<float> got = Fill(stream, 256, &hr);
            ASSERT_EQ(hr, S_OK);
            for (std::int32_t i = 0; i < 256; ++i) {
                const std::int32_t t = 900 + block * 256 + i;
                for (std::int32_t ch = 0; ch < 2; ++ch) {
                    const float want =
                        t >= 1000 && t < 4000 ? expected(std::int64_t{t - 1000} * 2 + ch) : 0.0f;
                    ASSERT_NEAR(got[std::size_t(2 * i + ch)], want, 1e-6)
                        << "frame " << t << " channel " << ch;
                }
            }
        }
        EXPECT_EQ(stream->GetPosition(), 900 + 13 * 256);
        TearDown();
        SetUp();
    }
}

TEST_F(TrackStreamTest, FramesNotReadAheadAreSilentUntilTheReaderFetchesThem) {
    MakeGraph();
    CAudTrack* track = AddTrack(1);
    AddClip(track, 0, Wave("cache.wav", file_ref_test::PcmFormat(1, 44100, 16), 200000, WaveValue));
    CTrackStream* stream = AddStream(1);
    stream->SetChannels(1);
    // Nothing read yet: the clip plays silence.
    stream->SetPosition(100);
    for (float v : Fill(stream, 64))
        ASSERT_EQ(v, 0.0f);
    // A seek far ahead, the reader relocated there: exact samples again.
    StartAt(0);
    ASSERT_EQ(source->Seek(150000), S_OK);
    source->GetDiskReader().RequestRelocate(0, 150000);
    ASSERT_EQ(source->GetDiskReader().ReadAhead(false), S_OK);
    const std::vector<float> got = Fill(stream, 64);
    for (std::int32_t i = 0; i < 64; ++i)
        ASSERT_FLOAT_EQ(got[std::size_t(i)], static_cast<float>(WaveValue(150000 + i) / 32768.0));
}

TEST_F(TrackStreamTest, FillPastTheLoopEndStopsThereWithUnexpected) {
    MakeGraph();
    CAudTrack* track = AddTrack(1);
    AddClip(track, 0, Wave("loop.wav", file_ref_test::PcmFormat(1, 44100, 16), 4000, WaveValue));
    CTrackStream* stream = AddStream(1);
    stream->SetChannels(1);
    engine.loopStart = 1000;
    engine.loopEnd = 1100;
    StartAt(1050);
    HRESULT hr = S_OK;
    const std::vector<float> got = Fill(stream, 100, &hr);
    EXPECT_EQ(hr, E_UNEXPECTED);
    EXPECT_EQ(stream->GetPosition(), 1100);
    for (std::int32_t i = 0; i < 50; ++i)
        ASSERT_FLOAT_EQ(got[std::size_t(i)], static_cast<float>(WaveValue(1050 + i) / 32768.0));
    for (std::int32_t i = 50; i < 100; ++i)
        ASSERT_EQ(got[std::size_t(i)], 0.0f) << i;
}

TEST_F(TrackStreamTest, ReverseScrubReadsTheFramesBeforeThePosition) {
    MakeGraph();
    CAudTrack* track = AddTrack(1);
    AddClip(track, 0, Wave("scrub.wav", file_ref_test::PcmFormat(1, 44100, 16), 4000, WaveValue));
    CTrackStream* stream = AddStream(1);
    stream->SetChannels(1);
    StartAt(0);
    engine.scrubbing = 1;
    engine.scrubRate = -0.5;
    stream->SetPosition(2000);
    const std::vector<float> got = Fill(stream, 100);
    EXPECT_EQ(stream->GetPosition(), 1900);
    for (std::int32_t i = 0; i < 100; ++i)
        ASSERT_FLOAT_EQ(got[std::size_t(i)], static_cast<float>(WaveValue(1900 + i) / 32768.0));
}

TEST_F(TrackStreamTest, OverlappingClipsAddAndTheRestIsZero) {
    MakeGraph();
    CAudTrack* track = AddTrack(1);
    const WAVEFORMATEX mono = file_ref_test::PcmFormat(1, 44100, 16);
    AddClip(track, 100, Wave("a.wav", mono, 200, [](std::int64_t) { return 8192; }));
    AddClip(track, 200, Wave("b.wav", mono, 200, [](std::int64_t) { return 4096; }));
    CTrackStream* stream = AddStream(1);
    stream->SetChannels(1);
    StartAt(0);
    const std::vector<float> got = Fill(stream, 512);
    for (std::int32_t t = 0; t < 512; ++t) {
        float want = 0.0f;
        if (t >= 100 && t < 300)
            want += 0.25f;
        if (t >= 200 && t < 400)
            want += 0.125f;
        ASSERT_FLOAT_EQ(got[std::size_t(t)], want) << t;
    }
}

class TrackStreamTestHost final : public IAudHostObject {
public:
    HRESULT GetValueAt(std::int32_t time, std::int32_t* value) override {
        asked.push_back(time);
        *value = 5;
        return S_OK;
    }
    std::vector<std::int32_t> asked;
};

TEST_F(TrackStreamTest, TheHostIsAskedForItsValueInTheMiddleOfEachSegment) {
    MakeGraph();
    CAudTrack* track = AddTrack(1);
    const WAVEFORMATEX mono = file_ref_test::PcmFormat(1, 44100, 16);
    AddClip(track, 100, Wave("a.wav", mono, 200, [](std::int64_t) { return 8192; }));
    AddClip(track, 250, Wave("b.wav", mono, 201, [](std::int64_t) { return 4096; }));
    TrackStreamTestHost host;
    doc->SetHostObject(&host);
    CTrackStream* stream = AddStream(1);
    stream->SetChannels(1);
    StartAt(0);
    const std::vector<float> got = Fill(stream, 512);
    doc->SetHostObject(nullptr);
    const AudSegmentBuffer& segments = track->GetEventList()->StreamSegments();
    ASSERT_GE(segments.used, 2);
    std::vector<std::int32_t> middles;
    for (std::int32_t i = 0; i < segments.used; ++i) {
        const AudSegment& segment = segments.slots[std::size_t(i)];
        middles.push_back((segment.start + segment.end) / 2);
    }
    EXPECT_EQ(host.asked, middles);
    EXPECT_FLOAT_EQ(got[150], 0.25f);  // plain clips play unchanged by the value
}

TEST_F(TrackStreamTest, GainPhaseFlagsMuteAndArchiveShapeTheOutput) {
    MakeGraph();
    CAudTrack* track = AddTrack(1);
    StreamTestClip& clip = NewClip(300);
    AddClip(track, 0, Wave("gain.wav", file_ref_test::PcmFormat(1, 44100, 16), 300,
                           [](std::int64_t) { return 16384; }),
            &clip);
    CTrackStream* stream = AddStream(1);
    stream->SetChannels(1);
    StartAt(0);
    track->SetPhase(0);
    EXPECT_FLOAT_EQ(Fill(stream, 100)[10], -0.5f);  // phase 0 inverts
    track->SetPhase(1);
    for (std::uint32_t flag : {1u, 2u, 4u}) {
        clip.flags = flag;
        stream->SetPosition(0);
        for (float v : Fill(stream, 100))
            ASSERT_EQ(v, 0.0f) << "flag " << flag;
    }
    clip.flags = 8;  // not one of the silencing bits
    stream->SetPosition(0);
    EXPECT_FLOAT_EQ(Fill(stream, 100)[10], 0.5f);
    track->SetMute(true);
    stream->SetPosition(0);
    for (float v : Fill(stream, 100))
        ASSERT_EQ(v, 0.0f);
    track->SetMute(false);
    track->SetArchived(true);
    stream->SetPosition(0);
    for (float v : Fill(stream, 100))
        ASSERT_EQ(v, 0.0f);
}

// Fade-in shapes against their quadratic gains at every frame of a
// 100-frame fade, and the slopes where the curves flatten.
TEST_F(TrackStreamTest, FadeInShapesFollowTheirQuadraticGains) {
    struct Case {
        std::int32_t shape;
        double (*gain)(double t);
    };
    const Case cases[] = {
        {2, [](double t) { return 1.0 - (1.0 - t) * (1.0 - t); }},
        {-2, [](double t) { return t * t; }},
        {0, [](double t) { return t; }},
    };
    MakeGraph();
    CAudTrack* track = AddTrack(1);
    StreamTestClip& clip = NewClip(400);
    clip.fadeIn = 100;
    AddClip(track, 0, Wave("fade.wav", file_ref_test::PcmFormat(1, 44100, 16), 400,
                           [](std::int64_t) { return 16384; }),
            &clip);
    CTrackStream* stream = AddStream(1);
    stream->SetChannels(1);
    StartAt(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        clip.inShape = c.shape;
        stream->SetPosition(0);
        const std::vector<float> got = Fill(stream, 200);
        for (std::int32_t j = 0; j < 100; ++j)
            ASSERT_NEAR(got[std::size_t(j)], 0.5 * c.gain(j / 100.0), 1e-5) << j;
        for (std::int32_t j = 100; j < 200; ++j)
            ASSERT_NEAR(got[std::size_t(j)], 0.5, 1e-5) << j;
        const double linearStep = 0.5 / 100.0;
        if (c.shape == 2) {
            EXPECT_LT(got[99] - got[98], 0.05 * linearStep);  // flat into full gain
        }
        if (c.shape == -2) {
            EXPECT_LT(got[1] - got[0], 0.05 * linearStep);  // flat out of silence
        }
    }
}

// A mono clip of constant 0.5 at 1000 played into a stereo stream through
// its envelope player.
class TrackEnvelopeTest : public TrackStreamTest {
protected:
    void SetUp() override {
        TrackStreamTest::SetUp();
        MakeGraph();
        CAudTrack* track = AddTrack(1);
        clip = &NewClip(400);
        clip->targets = &targets;
        player().values = {1.0f, 0.5f, 0.0f};  // volume, pan, mute
        player().logging = true;
        AddClip(track, 0, Wave("env.wav", file_ref_test::PcmFormat(1, 44100, 16), 400,
                                  [](std::int64_t) { return 16384; }),
                clip);
        stream = AddStream(1);
        StartAt(0);
    }
    vexil_test::FakeAudParamCollection& player() { return targets.player; }
    stream_test::StreamTestTargets targets;
    StreamTestClip* clip = nullptr;
    CTrackStream* stream = nullptr;
};

TEST_F(TrackEnvelopeTest, ConstantGainsScaleEachSide) {
    struct Case {
        float volume, pan, mute;
        double left, right;
    };
    // The fake's law: left min(1, 2(1 - pan)), right min(1, 2 pan), both
    // times the volume; a mute of 0.5 or more silences.
    const Case cases[] = {
        {1.0f, 0.5f, 0.0f, 0.5, 0.5},
        {0.5f, 0.5f, 0.0f, 0.25, 0.25},
        {1.0f, 0.0f, 0.0f, 0.5, 0.0},
        {1.0f, 0.75f, 0.0f, 0.25, 0.5},
        {1.0f, 0.5f, 1.0f, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.volume << " " << c.pan << " " << c.mute);
        player().values = {c.volume, c.pan, c.mute};
        player().moves.clear();
        stream->SetPosition(0);
        const std::vector<float> got = Fill(stream, 256);
        for (std::int32_t i = 0; i < 256; ++i) {
            ASSERT_NEAR(got[std::size_t(2 * i)], c.left, 1e-6) << i;
            ASSERT_NEAR(got[std::size_t(2 * i + 1)], c.right, 1e-6) << i;
        }
        // Told the segment's absolute start, then moved on by the block.
        ASSERT_FALSE(player().moves.empty());
        EXPECT_EQ(player().moves.front().position, 0);
        EXPECT_EQ(player().moves.front().relative, FALSE);
        EXPECT_EQ(player().time, 256);
    }
}

TEST_F(TrackEnvelopeTest, AMovingVolumeIsMixedPieceByPieceUpToItsNodes) {
    player().moving = {0};
    player().rampedIndex = 0;
    player().step = 0.001;
    player().values = {0.5f, 0.5f, 0.0f};
    player().nextChange = 100;  // a node 100 frames into the block
    stream->SetPosition(0);
    const std::vector<float> got = Fill(stream, 256);
    // Each piece starts from the player's gain with its step; the fake's
    // gains do not move with time, so the ramp restarts at the node.
    for (std::int32_t i = 0; i < 256; ++i) {
        const std::int32_t k = i < 100 ? i : i - 100;
        const double want = 0.5 * (0.5 + 0.001 * k);
        ASSERT_NEAR(got[std::size_t(2 * i)], want, 1e-5) << i;
        ASSERT_NEAR(got[std::size_t(2 * i + 1)], want, 1e-5) << i;
    }
    ASSERT_EQ(player().moves.size(), 3u);
    EXPECT_EQ(player().moves[1].position, 100);
    EXPECT_EQ(player().moves[1].relative, TRUE);
    EXPECT_EQ(player().moves[2].position, 156);
}

TEST_F(TrackEnvelopeTest, FadesComeBeforeTheEnvelopeAndScrubbingSkipsIt) {
    clip->fadeIn = 100;
    player().values = {0.5f, 0.0f, 0.0f};  // left only, at half volume
    stream->SetPosition(0);
    std::vector<float> got = Fill(stream, 200);
    for (std::int32_t i = 0; i < 200; ++i) {
        const double fade = i < 100 ? i / 100.0 : 1.0;
        ASSERT_NEAR(got[std::size_t(2 * i)], 0.5 * 0.5 * fade, 1e-5) << i;
        ASSERT_NEAR(got[std::size_t(2 * i + 1)], 0.0, 1e-6) << i;
    }
    engine.scrubbing = 1;
    engine.scrubRate = 1.0;
    stream->SetPosition(100);
    got = Fill(stream, 100);
    for (std::int32_t i = 0; i < 100; ++i) {
        ASSERT_NEAR(got[std::size_t(2 * i)], 0.5, 1e-6) << i;
        ASSERT_NEAR(got[std::size_t(2 * i + 1)], 0.5, 1e-6) << i;
    }
}

TEST_F(TrackStreamTest, FadeOutEndsAtSilence) {
    MakeGraph();
    CAudTrack* track = AddTrack(1);
    StreamTestClip& clip = NewClip(200);
    clip.fadeOut = 100;
    clip.outShape = -2;
    AddClip(track, 0, Wave("fadeout.wav", file_ref_test::PcmFormat(1, 44100, 16), 200,
                           [](std::int64_t) { return 16384; }),
            &clip);
    CTrackStream* stream = AddStream(1);
    stream->SetChannels(1);
    StartAt(0);
    const std::vector<float> got = Fill(stream, 200);
    for (std::int32_t j = 0; j < 100; ++j) {
        const double t = j / 100.0;
        ASSERT_NEAR(got[std::size_t(100 + j)], 0.5 * (1.0 - t * t), 1e-5) << j;
    }
}

TEST_F(TrackStreamTest, SixteenBitStreamsConvertTheMix) {
    MakeGraph();
    CAudTrack* track = AddTrack(1);
    AddClip(track, 0, Wave("s16.wav", file_ref_test::PcmFormat(1, 44100, 16), 300, WaveValue));
    CTrackStream* stream = AddStream(1);
    stream->SetChannels(1);
    stream->SetFloat(false);
    StartAt(0);
    IMediaSample* sample = pool.Make(std::vector<float>(512, 0.0f));
    ASSERT_EQ(stream->FillMediaSample(&sample, 100, 0), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 200);
    BYTE* raw = nullptr;
    sample->GetPointer(&raw);
    std::vector<std::int16_t> got(100);
    std::memcpy(got.data(), raw, 200);
    for (std::int32_t i = 0; i < 100; ++i)
        ASSERT_EQ(got[std::size_t(i)], WaveValue(i)) << i;
    sample->Release();
}

TEST_F(TrackStreamTest, NeedsFloatFollowsEachReason) {
    struct Case {
        const char* reason;
        std::int32_t bits;
        std::function<void(CAudTrack*, StreamTestClip&)> set;
        bool expected;
    };
    const Case cases[] = {
        {"nothing", 16, [](CAudTrack*, StreamTestClip&) {}, false},
        {"24-bit project", 24, [](CAudTrack*, StreamTestClip&) {}, true},
        {"a fade", 16, [](CAudTrack*, StreamTestClip& c) { c.fadeIn = 10; }, true},
        {"input mode with an input", 16,
         [](CAudTrack* t, StreamTestClip&) {
             t->SetInputId(3);
             t->SetInputMode(true);
         },
         true},
        {"input mode without an input", 16,
         [](CAudTrack* t, StreamTestClip&) { t->SetInputMode(true); }, false},
        {"groove clips", 16,
         [](CAudTrack* t, StreamTestClip&) { t->GetEvent(0)->GetImp()->grooveFlag = 1; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        MakeGraph(c.bits);
        CAudTrack* track = AddTrack(1);
        StreamTestClip& clip = NewClip(100);
        const WAVEFORMATEX format = file_ref_test::PcmFormat(1, 44100, std::uint16_t(c.bits));
        AddClip(track, 0, Wave("nf.wav", format, 100, [](std::int64_t) { return 1; }), &clip);
        CTrackStream* stream = AddStream(1);
        c.set(track, clip);
        EXPECT_EQ(stream->NeedsFloat(), c.expected);
        TearDown();
        SetUp();
    }
}

TEST_F(TrackStreamTest, ScratchFollowsTheSecondBlockSize) {
    ASSERT_EQ(CTrackStream::SetScratchSize(256, 512), S_OK);
    EXPECT_EQ(CTrackStream::GetScratchBlock(), 512);
    ASSERT_EQ(CTrackStream::SetScratchSize(512, 128), S_OK);
    EXPECT_EQ(CTrackStream::GetScratchBlock(), 128);
}

// ---- Input monitoring ------------------------------------------------------

class MonitorDevices final : public IInputDeviceBuffers {
public:
    bool GetTrackInput(std::int32_t port, InputDeviceFrames* frames) override {
        if (port != 0 || !open)
            return false;
        *frames = input;
        return true;
    }
    bool open = true;
    InputDeviceFrames input;
};

class MonitorService final : public IAudInputService {
public:
    HRESULT TestInputId(std::int32_t id) override { return id == 5 ? S_OK : S_FALSE; }
    HRESULT TestHandle(const TrackServiceHandle& h) override {
        return h.first == 7 ? S_OK : S_FALSE;
    }
    HRESULT GetSample(const TrackServiceHandle&, IMediaSample** sample,
                      std::int32_t* channels) override {
        served->AddRef();
        *sample = served;
        *channels = 2;
        return S_OK;
    }
    IMediaSample* served = nullptr;
};

class TrackMonitorTest : public TrackStreamTest {
protected:
    void SetUp() override {
        TrackStreamTest::SetUp();
        CTrackStream::SetInputDeviceBuffers(&devices);
        engine.open = 1;
        layer.Engine().inputs.push_back({2, 0, u"In 1-2", 0});
    }
    void TearDown() override {
        CTrackStream::SetInputDeviceBuffers(nullptr);
        TrackStreamTest::TearDown();
    }
    CAudTrack* EchoTrack() {
        CAudTrack* track = AddTrack(1);
        track->SetInputPort(0);
        track->SetInputEcho(true);
        return track;
    }
    MonitorDevices devices;
    std::vector<std::int16_t> deviceFrames;
};

TEST_F(TrackMonitorTest, RightChannelOfAPairIsHeardCentredAtItsLevel) {
    MakeGraph();
    EchoTrack();
    CTrackStream* stream = AddStream(1);
    // A four-channel device; the input is the right side of channels 2-3.
    for (int i = 0; i < 64; ++i)
        deviceFrames.insert(deviceFrames.end(), {100, 200, 1000, 8192});
    devices.input.data = deviceFrames.data();
    devices.input.frames = 64;
    devices.input.deviceChannels = 4;
    devices.input.pairChannel = 2;
    devices.input.selection = 2;
    source->SetState(FALSE);  // stopped: only the input is heard
    const std::int32_t before = stream->GetPosition();
    const std::vector<float> got = Fill(stream, 64);
    for (std::int32_t i = 0; i < 64; ++i) {
        ASSERT_NEAR(got[std::size_t(2 * i)], 0.25, 1e-6) << i;
        ASSERT_NEAR(got[std::size_t(2 * i + 1)], 0.25, 1e-6) << i;
    }
    EXPECT_EQ(stream->GetPosition(), before + 64);
}

TEST_F(TrackMonitorTest, InputIsMixedIntoPlaybackAndSilentWithoutEcho) {
    MakeGraph();
    CAudTrack* track = EchoTrack();
    AddClip(track, 0, Wave("play.wav", file_ref_test::PcmFormat(2, 44100, 16), 100,
                           [](std::int64_t) { return 4096; }));
    CTrackStream* stream = AddStream(1);
    for (int i = 0; i < 32; ++i)
        deviceFrames.insert(deviceFrames.end(), {8192, -8192});
    devices.input.data = deviceFrames.data();
    devices.input.frames = 32;
    StartAt(0);
    std::vector<float> got = Fill(stream, 32);
    for (std::int32_t i = 0; i < 32; ++i) {
        ASSERT_NEAR(got[std::size_t(2 * i)], 0.125 + 0.25, 1e-6);
        ASSERT_NEAR(got[std::size_t(2 * i + 1)], 0.125 - 0.25, 1e-6);
    }
    track->SetInputEcho(false);
    stream->SetPosition(0);
    got = Fill(stream, 32);
    ASSERT_NEAR(got[0], 0.125, 1e-6);
}

TEST_F(TrackMonitorTest, NonzeroAdjustmentResamplesTheInput) {
    MakeGraph();
    EchoTrack();
    CTrackStream* stream = AddStream(1);
    for (int i = 0; i < 100; ++i)
        deviceFrames.insert(deviceFrames.end(), {static_cast<std::int16_t>(i * 64), 0});
    devices.input.data = deviceFrames.data();
    devices.input.frames = 100;
    source->SetState(FALSE);
    const std::vector<float> got = Fill(stream, 100, nullptr, 1);
    ASSERT_EQ(got.size(), 202u);
    const double r = 100.0 / 101.0;
    for (std::int32_t i = 0; i < 101; ++i) {
        const double at = i * r;
        const double want = i == 100 ? 99 * 64 : at * 64;  // the last frame repeats
        ASSERT_NEAR(got[std::size_t(2 * i)], want / 32768.0, 1e-4) << i;
    }
}

TEST_F(TrackMonitorTest, ServiceFedTrackAtUnityHandsOnTheServicesSample) {
    MakeGraph();
    CAudTrack* track = EchoTrack();
    track->SetInputId(5);
    track->SetServiceHandle({7, 0});
    MonitorService service;
    service.served = pool.Make(std::vector<float>(64, 0.75f));
    service.served->SetActualDataLength(32 * 8);
    doc->SetInputService(&service);
    CTrackStream* stream = AddStream(1);
    StartAt(0);
    IMediaSample* sample = pool.Make(std::vector<float>(64, 9.0f));
    ASSERT_EQ(stream->FillMediaSample(&sample, 32, 0), S_OK);
    EXPECT_EQ(sample, service.served);
    sample->Release();
    // At another gain the service's frames are written over the sample.
    track->SetGainDb(-6.0206f);
    sample = pool.Make(std::vector<float>(64, 9.0f));
    ASSERT_EQ(stream->FillMediaSample(&sample, 32, 0), S_OK);
    EXPECT_NE(sample, service.served);
    EXPECT_NEAR(node_test::Floats(sample, 64)[10], 0.375, 1e-4);
    sample->Release();
    doc->SetInputService(nullptr);
    service.served->Release();
}

// The largest left peak the meter holds, committed frames included.
float MonitorMeterPeak(const CVUMeterServer& meter) {
    float peak = meter.CurrentFrame().levels.empty() ? 0.0f : meter.CurrentFrame().levels[0].peak;
    for (const CVUMeterFrame& frame : meter.BufferedFramesForTest())
        if (!frame.levels.empty())
            peak = std::max(peak, frame.levels[0].peak);
    return peak;
}

// With a live meter the meter is fed the monitored input, while the sample
// carries the playback (plus the input only when it is echoed).
TEST_F(TrackMonitorTest, LiveMeterIsFedTheInputNotThePlayback) {
    MakeGraph();
    CAudTrack* track = EchoTrack();
    track->SetInputEcho(false);
    track->SetInputMode(true);
    AddClip(track, 0, Wave("meter.wav", file_ref_test::PcmFormat(2, 44100, 16), 4000,
                           [](std::int64_t) { return 4096; }));
    CTrackStream* stream = AddStream(1);
    for (int i = 0; i < 64; ++i)
        deviceFrames.insert(deviceFrames.end(), {8192, 8192});
    devices.input.data = deviceFrames.data();
    devices.input.frames = 64;
    CVUMeterServer* meter = stream->GetMeter();
    ASSERT_NE(meter, nullptr);
    CMediaType type;
    type.majortype = MEDIATYPE_Audio;
    type.formattype = FORMAT_WaveFormatEx;
    WAVEFORMATEX wave = stream_test::FloatFormat(2, 44100);
    platform::media::StoreWaveFormat(wave, type.AllocFormatBuffer(platform::media::kWaveFormatExBytes));
    ASSERT_EQ(meter->SetFormat(&type), S_OK);
    vexil_test::SetTimeClock clock;
    ASSERT_EQ(meter->SetClock(&clock), S_OK);
    IVUMeter* client = nullptr;
    ASSERT_EQ(meter->CreateClient(&client), S_OK);
    client->SetFlags(kVUMeterPeak);
    ASSERT_TRUE(meter->IsActive());
    StartAt(0);

    std::vector<float> got = Fill(stream, 64);
    EXPECT_NEAR(got[0], 0.125, 1e-6);  // playback only: the input is not echoed
    // Float peaks are kept squared: 0.25 is the input's level, 0.125 the clip's.
    EXPECT_FLOAT_EQ(MonitorMeterPeak(*meter), 0.0625f);

    track->SetInputEcho(true);
    got = Fill(stream, 64);
    EXPECT_NEAR(got[0], 0.375, 1e-6);  // echoed: playback and input
    EXPECT_FLOAT_EQ(MonitorMeterPeak(*meter), 0.0625f);
    client->Release();
    meter->SetClock(nullptr);
}

}  // namespace

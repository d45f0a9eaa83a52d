// Meter server and meter client: frame sizing, accumulation and commits, the frame
// buffer, lookups, dB conversion, and the client's ballistics and hold. The reference
// clock and the client's ticks both follow a ManualClock.
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include <unistd.h>
#include <vector>

#include "audio/graph/vu_meter_client.h"
#include "audio/graph/vu_meter_server.h"
#include "foundation/threads/debug_log.h"
#include "platform/system/clock.h"
#include "tests/audio/graph/node_test_support.h"
#include "tests/support/fake_log_server.h"
#include "platform/media/wave_format.h"

namespace {

using platform::com::ComPtr;

// IReferenceClock over the installed millisecond clock.
class TickReferenceClock final : public IReferenceClock {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetTime(REFERENCE_TIME* time) override {
        if (failing) return E_FAIL;
        *time = static_cast<REFERENCE_TIME>(GetTickCount64()) * 10'000;
        return S_OK;
    }
    HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, std::uintptr_t, std::uintptr_t*) override { return E_NOTIMPL; }
    HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, std::uintptr_t, std::uintptr_t*) override {
        return E_NOTIMPL;
    }
    HRESULT Unadvise(std::uintptr_t) override { return E_NOTIMPL; }
    int refs = 1;
    bool failing = false;
};

CMediaType WaveType(int channels, int rate, int tag = 3) {
    CMediaType type;
    type.majortype = MEDIATYPE_Audio;
    type.formattype = FORMAT_WaveFormatEx;
    BYTE* block = type.AllocFormatBuffer(platform::media::kWaveFormatExBytes);
    WAVEFORMATEX wave{};
    wave.wFormatTag = static_cast<std::uint16_t>(tag);
    wave.nChannels = static_cast<std::uint16_t>(channels);
    wave.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    wave.wBitsPerSample = tag == 1 ? 16 : 32;
    platform::media::StoreWaveFormat(wave, block);  // the record's bytes, never its padding
    return type;
}

constexpr std::int64_t kMs = 10'000;

class VUMeterTest : public ::testing::Test {
protected:
    // A server of `durationMs` frames in media time with this test's clock.
    CVUMeterServer* MakeServer(int channels, int rate, std::int64_t durationMs = 40) {
        const std::int64_t d = durationMs * kMs;
        auto* s = new CVUMeterServer(static_cast<std::uint32_t>(d), static_cast<std::int32_t>(d >> 32),
                                     TIME_FORMAT_MEDIA_TIME, &clock);
        CMediaType type = WaveType(channels, rate);
        EXPECT_EQ(s->SetFormat(&type), S_OK);
        return s;
    }
    // A client wanting `flags`.
    ComPtr<IVUMeter> Client(CVUMeterServer* s, std::uint32_t flags) {
        IVUMeter* raw = nullptr;
        EXPECT_EQ(s->CreateClient(&raw), S_OK);
        ComPtr<IVUMeter> c;
        c.Attach(raw);
        c->SetFlags(flags);
        return c;
    }
    // A float sample of `frames` stereo frames, every value `v` (left) and -v/2 (right),
    // or a silent (unfilled) one; `buffers` chained members, member k scaled by k + 1.
    IMediaSample* Sample(std::int64_t frames, float v, bool silent = false, std::uint32_t buffers = 1,
                         REFERENCE_TIME start = 0) {
        IMediaSample* s = nullptr;
        GetSampleBuffer(&s, buffers, "meter test");
        EXPECT_NE(s, nullptr);
        s->SetActualDataLength(static_cast<LONG>(frames * 8));
        REFERENCE_TIME stop = start + 1;
        s->SetTime(&start, &stop);
        float* p[8];
        std::uint32_t n = buffers;
        GetChainPointers(s, p, &n, nullptr);
        for (std::uint32_t k = 0; k < n; ++k)
            for (std::int64_t i = 0; i < frames; ++i) {
                p[k][2 * i] = v * static_cast<float>(k + 1);
                p[k][2 * i + 1] = -v * static_cast<float>(k + 1) / 2;
            }
        if (silent) {
            IDeferZeroFill* d = nullptr;
            s->QueryInterface(platform::com::uuidof<IDeferZeroFill>(), reinterpret_cast<void**>(&d));
            d->SetZeroFill(TRUE);
            d->Release();
        }
        return s;
    }
    HRESULT Feed(CVUMeterServer* s, std::int64_t frames, float v, bool silent = false, std::uint32_t buffers = 1,
                 REFERENCE_TIME start = 0) {
        IMediaSample* sample = Sample(frames, v, silent, buffers, start);
        const HRESULT hr = s->AddSample(sample);
        sample->Release();
        return hr;
    }

    platform::ManualClock ticks{1000};
    TickReferenceClock clock;
    node_test::EnginePool pool{16, 65536};
};

TEST_F(VUMeterTest, FrameLengthAndBufferLengthFollowRateAndDuration) {
    struct Case {
        int rate;
        std::int64_t ms;
        std::int32_t length;
        std::int32_t buffer;
    } cases[] = {{44100, 40, 1764, 100}, {8000, 1000, 8000, 5}, {48000, 10, 480, 400}, {44100, 0, 1, 176400}};
    for (const Case& c : cases) {
        CVUMeterServer* s = MakeServer(2, c.rate, c.ms);
        EXPECT_EQ(s->FrameLength(), c.length) << c.rate << " " << c.ms;
        EXPECT_EQ(s->BufferLength(), c.buffer) << c.rate << " " << c.ms;
        s->Release();
    }
}

TEST_F(VUMeterTest, SetFormatRejectsBadTypes) {
    CVUMeterServer* s = MakeServer(2, 44100);
    EXPECT_EQ(s->SetFormat(nullptr), E_POINTER);
    CMediaType none;
    EXPECT_EQ(s->SetFormat(&none), E_INVALIDARG);
    // A stored format's rate beyond the int range is refused, and the
    // server keeps the format it had.
    CMediaType huge = WaveType(2, static_cast<int>(0x80000000u));
    EXPECT_EQ(s->SetFormat(&huge), E_INVALIDARG);
    EXPECT_EQ(s->FrameLength(), 1764);
    EXPECT_EQ(s->SetLookupMode(2), E_INVALIDARG);
    EXPECT_EQ(s->AddSample(nullptr), E_INVALIDARG);
    s->Release();
}

// A restart (Reset, then SetFixedBuffer(0)) lets the next one be passed over while it
// stands; anything done to the meter since ends it.
TEST_F(VUMeterTest, ARestartStandsUntilTheMeterIsTouched) {
    const CMediaType stereo = WaveType(2, 44100);
    const CMediaType mono = WaveType(1, 44100);
    struct Case {
        const char* what;
        std::function<void(CVUMeterServer*)> touch;
    };
    std::vector<ComPtr<IVUMeter>> kept;
    const Case cases[] = {
        {"fixed buffer on", [](CVUMeterServer* s) { s->SetFixedBuffer(1); }},
        {"another format", [&](CVUMeterServer* s) { s->SetFormat(&mono); }},
        {"a client come and gone", [&](CVUMeterServer* s) { Client(s, kVUMeterPeak); }},
        {"a client fed", [&](CVUMeterServer* s) {
             // Kept: a meter with a client is never passed over.
             kept.push_back(Client(s, kVUMeterPeak));
             Feed(s, 480, 0.5f);
         }},
        {"another clock", [](CVUMeterServer* s) { s->SetClock(nullptr); }},
        {"a lookup mode", [](CVUMeterServer* s) { s->SetLookupMode(1); }},
        {"a rewound history", [](CVUMeterServer* s) { s->Rewind(); }},
        {"a reset alone", [](CVUMeterServer* s) { s->Reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVUMeterServer* s = MakeServer(2, 44100);
        EXPECT_FALSE(s->IsRestartedWith(&stereo));  // formatted, never restarted
        ASSERT_EQ(s->Reset(), S_OK);
        EXPECT_FALSE(s->IsRestartedWith(&stereo));  // half a restart
        ASSERT_EQ(s->SetFixedBuffer(0), S_OK);
        EXPECT_TRUE(s->IsRestartedWith(&stereo));
        EXPECT_FALSE(s->IsRestartedWith(&mono));
        ASSERT_EQ(s->SetFormat(&stereo), S_OK);  // the same format again changes nothing
        EXPECT_TRUE(s->IsRestartedWith(&stereo));
        c.touch(s);
        EXPECT_FALSE(s->IsRestartedWith(&stereo));
        s->Release();
    }
    kept.clear();
    // Something done between the reset and the fixed-buffer step spoils the restart.
    CVUMeterServer* s = MakeServer(2, 44100);
    ASSERT_EQ(s->Reset(), S_OK);
    ASSERT_EQ(s->SetLookupMode(1), S_OK);
    ASSERT_EQ(s->SetFixedBuffer(0), S_OK);
    EXPECT_FALSE(s->IsRestartedWith(&stereo));
    s->Release();
}

TEST_F(VUMeterTest, BlocksCommitAFrameWhenItFills) {
    CVUMeterServer* s = MakeServer(2, 44100);
    auto c = Client(s, kVUMeterPeak | kVUMeterRms);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Feed(s, 480, 0.25f), S_OK);
    EXPECT_EQ(s->FramesCommitted(), 0);
    ASSERT_EQ(Feed(s, 480, 0.5f), S_OK);
    EXPECT_EQ(s->FramesCommitted(), 1);
    EXPECT_EQ(s->SamplesLeft(), 1764 - 156);
    EXPECT_EQ(s->SamplesSeen(), 1920);
    const std::vector<CVUMeterFrame> frames = s->BufferedFramesForTest();
    ASSERT_EQ(frames.size(), 1u);
    // Float peaks are squares; the sum holds 1,764 squares of the two values.
    EXPECT_FLOAT_EQ(frames[0].levels[0].peak, 0.25f);
    EXPECT_FLOAT_EQ(frames[0].levels[1].peak, 0.0625f);
    EXPECT_NEAR(frames[0].levels[0].sum, 1440 * 0.0625 + 324 * 0.25, 0.01);
    // The next frame holds the 156 samples of 0.5 only.
    EXPECT_FLOAT_EQ(s->CurrentFrame().levels[0].peak, 0.25f);
    EXPECT_NEAR(s->CurrentFrame().levels[0].sum, 156 * 0.25, 1e-3);
    s->Release();
}

TEST_F(VUMeterTest, SilentSampleCommitsWholeFramesAndKeepsEarlierPeaks) {
    CVUMeterServer* s = MakeServer(2, 44100);
    auto c = Client(s, kVUMeterPeak);
    ASSERT_EQ(Feed(s, 764, 0.5f), S_OK);
    ASSERT_EQ(s->SamplesLeft(), 1000);
    ASSERT_EQ(Feed(s, 4000, 0.0f, true), S_OK);
    EXPECT_EQ(s->FramesCommitted(), 2);
    EXPECT_EQ(s->SamplesLeft(), 528);
    const std::vector<CVUMeterFrame> frames = s->BufferedFramesForTest();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_FLOAT_EQ(frames[0].levels[0].peak, 0.25f);
    EXPECT_EQ(frames[1].levels[0].peak, kVUMeterFloor);
    EXPECT_EQ(frames[1].start - frames[0].start, 40 * kMs);
    s->Release();
}

TEST_F(VUMeterTest, ManyChannelsArriveAsChainsOfStereoSamples) {
    CVUMeterServer* six = MakeServer(6, 48000, 10);
    auto c = Client(six, kVUMeterPeak);
    ASSERT_EQ(Feed(six, 480, 0.1f), S_OK);  // plain sample: records 0 and 1 only
    ASSERT_EQ(Feed(six, 480, 0.1f, false, 3), S_OK);
    std::vector<CVUMeterFrame> frames = six->BufferedFramesForTest();
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(frames[0].levels.size(), 6u);
    EXPECT_NEAR(frames[0].levels[0].peak, 0.01f, 1e-6);
    EXPECT_EQ(frames[0].levels[2].peak, kVUMeterFloor);
    EXPECT_EQ(frames[0].levels[5].peak, kVUMeterFloor);
    for (int k = 0; k < 3; ++k) {
        const float left = 0.1f * static_cast<float>(k + 1);
        EXPECT_NEAR(frames[1].levels[2 * k].peak, left * left, 1e-6) << k;
        EXPECT_NEAR(frames[1].levels[2 * k + 1].peak, left * left / 4, 1e-6) << k;
    }
    six->Release();

    CVUMeterServer* three = MakeServer(3, 48000, 10);
    auto c3 = Client(three, kVUMeterPeak);
    ASSERT_EQ(Feed(three, 480, 0.1f, false, 2), S_OK);
    frames = three->BufferedFramesForTest();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].levels.size(), 4u);
    EXPECT_NEAR(frames[0].levels[2].peak, 0.04f, 1e-6);
    three->Release();
}

TEST_F(VUMeterTest, FullBufferDropsOrGrowsWhileFramesAreAhead) {
    for (const int fixed : {1, 0}) {
        // 8,000 Hz with one-second frames: five slots, all ahead of the clock.
        CVUMeterServer* s = MakeServer(2, 8000, 1000);
        auto c = Client(s, kVUMeterPeak);
        s->SetFixedBuffer(fixed);
        const REFERENCE_TIME start = static_cast<REFERENCE_TIME>(GetTickCount64()) * kMs;
        for (int i = 0; i < 5; ++i) ASSERT_EQ(Feed(s, 8000, 0.1f, false, 1, start), S_OK);
        ASSERT_EQ(s->BufferedFrames(), 5);
        ASSERT_EQ(Feed(s, 8000, 0.5f), S_OK);
        EXPECT_EQ(s->FramesCommitted(), 6);
        const std::vector<CVUMeterFrame> frames = s->BufferedFramesForTest();
        if (fixed) {
            EXPECT_EQ(frames.size(), 5u);
            EXPECT_NEAR(frames.back().levels[0].peak, 0.01f, 1e-6);
        } else {
            ASSERT_EQ(frames.size(), 6u);
            EXPECT_EQ(s->BufferCapacity(), 6);
            EXPECT_NEAR(frames.back().levels[0].peak, 0.25f, 1e-6);
            EXPECT_EQ(frames.front().start, start);
            EXPECT_EQ(frames.back().start, start + 5 * 1000 * kMs);
        }
        // Once the clock has passed the oldest frame's end it is overwritten.
        ticks.advance(1001);
        ASSERT_EQ(Feed(s, 8000, 0.3f), S_OK);
        EXPECT_EQ(s->BufferedFramesForTest().front().start, start + 1000 * kMs);
        s->Release();
    }
}

TEST_F(VUMeterTest, LookupInRealTimeFindsThePlayingFrameAndConsumesPlayedOnes) {
    CVUMeterServer* s = MakeServer(2, 8000, 1000);
    auto c = Client(s, kVUMeterPeak);
    std::int64_t time = -1;
    VUMeterLevel out[3]{};
    out[2].hold = 7.0f;
    EXPECT_EQ(s->LookupFrame(&time, 3, out), S_FALSE);  // nothing buffered
    EXPECT_EQ(out[0].peak, kVUMeterFloor);
    EXPECT_EQ(out[2].hold, 7.0f);

    const REFERENCE_TIME start = static_cast<REFERENCE_TIME>(GetTickCount64()) * kMs;
    ASSERT_EQ(Feed(s, 8000, 0.1f, false, 1, start), S_OK);
    ASSERT_EQ(Feed(s, 8000, 0.2f), S_OK);
    ASSERT_EQ(Feed(s, 8000, 0.3f), S_OK);
    ticks.advance(1500);  // the middle frame plays
    time = -1;
    EXPECT_EQ(s->LookupFrame(&time, 3, out), S_OK);
    EXPECT_EQ(time, start + 1500 * kMs);
    EXPECT_NEAR(out[0].peak, 0.04f, 1e-6);
    EXPECT_EQ(out[2].peak, kVUMeterFloor);
    EXPECT_EQ(out[2].sum, 0.0f);
    EXPECT_EQ(s->BufferedFrames(), 2);  // the first was consumed

    EXPECT_EQ(s->SetLookupMode(1), S_OK);
    time = 0;
    EXPECT_EQ(s->LookupFrame(&time, 2, out), S_FALSE);
    EXPECT_EQ(time, start + 2000 * kMs);
    EXPECT_NEAR(out[0].peak, 0.09f, 1e-6);
    EXPECT_EQ(s->BufferedFrames(), 0);
    EXPECT_EQ(s->LookupFrame(&time, 1, nullptr), E_POINTER);
    s->Release();
}

TEST_F(VUMeterTest, LevelsToDbOfSilenceAndTheChangeTest) {
    for (const int tag : {1, 3}) {
        auto* s = new CVUMeterServer(400000, 0, TIME_FORMAT_MEDIA_TIME, &clock);
        CMediaType type = WaveType(2, 44100, tag);
        ASSERT_EQ(s->SetFormat(&type), S_OK);
        auto c = Client(s, kVUMeterPeak | kVUMeterRms);
        VUMeterLevel silent{kVUMeterFloor, 0.0f, kVUMeterFloor};
        ASSERT_EQ(s->LevelsToDb(static_cast<CVUMeterClient*>(c.Get()), &silent, false), S_OK);
        EXPECT_EQ(silent.peak, tag == 1 ? -1e30f : -5e29f) << tag;
        EXPECT_EQ(silent.sum, -5e29f) << tag;
        EXPECT_EQ(silent.hold, silent.peak);

        VUMeterLevel full{tag == 1 ? 32767.0f : 1.0f, 0, 0};
        s->LevelsToDb(static_cast<CVUMeterClient*>(c.Get()), &full, false);
        EXPECT_NEAR(full.peak, 0.0f, 1e-3);

        const VUMeterLevel a{100, 5, 1}, b{100, 5, 9}, d{100.5f, 5, 1};
        EXPECT_TRUE(s->LevelsWithin(a, b, 0.0f));
        EXPECT_FALSE(s->LevelsWithin(a, d, 0.0f));
        s->Release();
    }
}

TEST_F(VUMeterTest, WantedMeasuresAreTheUnionAndTheLastRemovalResets) {
    CVUMeterServer* s = MakeServer(2, 44100);
    auto a = Client(s, kVUMeterPeak);
    auto b = Client(s, kVUMeterRms);
    auto h = Client(s, kVUMeterPeakHold);
    EXPECT_EQ(s->WantedMeasures(), 7u);
    ASSERT_EQ(Feed(s, 2000, 0.5f), S_OK);
    ASSERT_EQ(s->FramesCommitted(), 1);
    b = nullptr;
    h = nullptr;
    EXPECT_EQ(s->WantedMeasures(), 1u);
    EXPECT_EQ(s->FramesCommitted(), 1);
    a = nullptr;
    EXPECT_EQ(s->WantedMeasures(), 0u);
    EXPECT_EQ(s->FramesCommitted(), 0);
    EXPECT_EQ(s->SamplesSeen(), 0);
    EXPECT_EQ(s->BufferedFrames(), 0);
    EXPECT_EQ(s->RemoveClient(nullptr), E_INVALIDARG);
    s->Release();
}

TEST_F(VUMeterTest, PcmPeaksAreIntegerMagnitudes) {
    auto* s = new CVUMeterServer(10, 0, TIME_FORMAT_SAMPLE, &clock);  // 10-sample frames
    CMediaType type = WaveType(2, 1000, 1);
    ASSERT_EQ(s->SetFormat(&type), S_OK);
    EXPECT_EQ(s->FrameDuration(), 100'000);
    auto c = Client(s, kVUMeterPeak | kVUMeterRms);
    std::vector<std::int16_t> data(20, 0);
    data[4] = -32768;
    data[7] = 1000;
    CMediaSample sample(nullptr, reinterpret_cast<BYTE*>(data.data()), 40);
    sample.AddRef();
    ASSERT_EQ(s->AddSample(&sample), S_OK);
    const std::vector<CVUMeterFrame> frames = s->BufferedFramesForTest();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].levels[0].peak, 32768.0f);
    EXPECT_EQ(frames[0].levels[1].peak, 1000.0f);
    EXPECT_TRUE(s->IsNearClip(frames[0].levels[0]));
    // The clip test reads the raw sum too: 1,000² over one sample already exceeds it.
    EXPECT_TRUE(s->IsNearClip(frames[0].levels[1]));
    EXPECT_FALSE(s->IsNearClip(VUMeterLevel{32729.0f, 30000.0f, 0}));
    s->Release();
}

TEST_F(VUMeterTest, FrameWhoseCommitFailedIsCommittedWithTheNextSample) {
    CVUMeterServer* s = MakeServer(2, 44100);
    auto c = Client(s, kVUMeterPeak);
    clock.failing = true;
    EXPECT_EQ(Feed(s, 2000, 0.5f), E_FAIL);
    EXPECT_EQ(s->FramesCommitted(), 0);
    clock.failing = false;
    ASSERT_EQ(Feed(s, 100, 0.1f), S_OK);
    ASSERT_EQ(s->FramesCommitted(), 1);
    // The complete frame keeps its peak; the new data starts the next frame.
    EXPECT_FLOAT_EQ(s->BufferedFramesForTest()[0].levels[0].peak, 0.25f);
    EXPECT_EQ(s->SamplesLeft(), 1764 - 100);
    s->Release();
}

// ---- construction ----

// One process: the channel numbers are kept for the program's life, so the test starts
// with nothing registered and ends with everything registered.
TEST_F(VUMeterTest, ConstructionRegistersTheLogChannelsOnce) {
    // Without a log server nothing is registered and the meters still work.
    ASSERT_EQ(foundation::AppLog().GetServer(), nullptr);
    CVUMeterServer* quiet = MakeServer(2, 1000, 40);
    auto quietClient = Client(quiet, kVUMeterPeak);
    EXPECT_EQ(Feed(quiet, 40, 0.5f), S_OK);
    VUMeterLogChannels none = GetVUMeterLogChannels();
    EXPECT_EQ(none.addFrame, -1);
    EXPECT_EQ(none.lookupFrame, -1);
    EXPECT_EQ(none.historyRecorder, -1);
    EXPECT_EQ(none.client, -1);

    vexil_test::FakeLogServer server;
    ASSERT_EQ(foundation::AppLog().Attach(&server, u"Vexil"), S_OK);
    for (int i = 0; i < 2; ++i) {
        CVUMeterServer* s = MakeServer(2, 1000, 40);
        auto c = Client(s, kVUMeterPeak);
        auto second = Client(s, kVUMeterRms);
        c = nullptr;
        second = nullptr;
        s->Release();
    }
    auto late = Client(quiet, kVUMeterPeak);  // a client of the server built before
    foundation::AppLog().Close();
    late = nullptr;
    quietClient = nullptr;
    quiet->Release();

    EXPECT_EQ(server.registered,
              (std::vector<std::u16string>{u"Vexil", u"VUMeterSvrAddFrame", u"VUMeterSvrLookupFrame",
                                           u"VUMeterHistoryRecorder", u"VUMeterClient"}));
    const VUMeterLogChannels kept = GetVUMeterLogChannels();
    EXPECT_EQ(kept.addFrame, 2);
    EXPECT_EQ(kept.lookupFrame, 3);
    EXPECT_EQ(kept.historyRecorder, 4);
    EXPECT_EQ(kept.client, 5);
    EXPECT_EQ(server.refs, 1u);
    EXPECT_TRUE(server.lines.empty());  // nothing is logged under them
}

TEST_F(VUMeterTest, ConstructionStartsTheScheduleThread) {
    GetScheduleThread().Stop();
    ASSERT_FALSE(GetScheduleThread().IsRunning());
    CVUMeterServer* s = MakeServer(2, 1000, 40);
    EXPECT_TRUE(GetScheduleThread().IsRunning());
    // A second server leaves the running worker alone.
    CVUMeterServer* t = MakeServer(2, 1000, 40);
    EXPECT_TRUE(GetScheduleThread().IsRunning());
    t->Release();
    s->Release();
    GetScheduleThread().Stop();
}

// ---- client ----

TEST_F(VUMeterTest, ClientOfAnInactiveServerShowsNoSignal) {
    auto* s = new CVUMeterServer(400000, 0, TIME_FORMAT_MEDIA_TIME, nullptr);
    CMediaType type = WaveType(2, 44100);
    s->SetFormat(&type);
    auto c = Client(s, kVUMeterPeak);
    VUMeterLevel out[2]{};
    EXPECT_EQ(c->GetLevels(2, out), S_FALSE);
    EXPECT_EQ(out[0].peak, -1e30f);
    EXPECT_EQ(out[1].sum, -1e30f);
    WAVEFORMATEX wave{};
    EXPECT_EQ(c->GetFormat(&wave), S_OK);
    EXPECT_EQ(wave.nSamplesPerSec, 44100u);
    s->Release();
}

class VUMeterClientTest : public VUMeterTest {
protected:
    void SetUp() override {
        s = MakeServer(2, 1000, 40);  // 40-sample frames
        s->SetLookupMode(1);
    }
    void TearDown() override {
        meter = nullptr;
        s->Release();
    }
    // One frame of amplitude `v`, then a poll 40 ms later.
    HRESULT Frame(float v, VUMeterLevel* out, std::int32_t count = 2, std::uint64_t ms = 40) {
        EXPECT_EQ(Feed(s, 40, v, v == 0.0f), S_OK);
        ticks.advance(ms);
        return meter->GetLevels(count, out);
    }
    CVUMeterServer* s = nullptr;
    ComPtr<IVUMeter> meter;
};

TEST_F(VUMeterClientTest, PeakFallMovesAShareOfTheDropPerPoll) {
    meter = Client(s, kVUMeterPeak);
    meter->SetPeakBallistics(0, 1000);
    VUMeterLevel out[2];
    ASSERT_EQ(Frame(0.9f, out), S_OK);
    EXPECT_NEAR(out[0].peak, 20 * std::log10(0.9f), 1e-3);  // rises instantly
    ASSERT_EQ(Frame(0.45f, out), S_OK);
    const double share = 1 - std::exp(-40.0 / (1000.0 / std::log(10.0)));
    EXPECT_NEAR(share, 0.088, 0.001);
    EXPECT_NEAR(out[0].peak, 20 * std::log10(0.9 - share * 0.45), 1e-3);
    // Still moving: the same raw frame is recomputed and keeps falling.
    ASSERT_EQ(Frame(0.45f, out), S_OK);
    EXPECT_LT(out[0].peak, 20 * std::log10(0.9 - share * 0.45) - 0.1);
}

TEST_F(VUMeterClientTest, SettledChannelWithinThresholdRepeatsItsValues) {
    // Peak only: the clip test compares the raw sum of squares, which a loud frame's sum exceeds.
    meter = Client(s, kVUMeterPeak);
    ASSERT_EQ(meter->SetChangeThreshold(-20.0f), S_OK);
    float dB = 0;
    ASSERT_EQ(meter->GetChangeThreshold(&dB), S_OK);
    EXPECT_NEAR(dB, -20.0f, 1e-3);
    VUMeterLevel first[4], second[4];
    ASSERT_EQ(Frame(0.5f, first, 4), S_OK);
    EXPECT_EQ(first[2].peak, -1e30f);  // beyond the channels
    EXPECT_EQ(first[3].sum, -1e30f);
    ASSERT_EQ(Frame(0.5001f, second, 4), S_FALSE);
    EXPECT_EQ(second[0].peak, first[0].peak);
    EXPECT_EQ(second[1].peak, first[1].peak);
    ASSERT_EQ(Frame(0.6f, second, 4), S_OK);
    EXPECT_GT(second[0].peak, first[0].peak);
}

TEST_F(VUMeterClientTest, HoldRenewsNearThePeakAndIsDroppedAfterItsEnd) {
    meter = Client(s, kVUMeterPeak | kVUMeterPeakHold);
    auto amp = [](double db) { return static_cast<float>(std::pow(10.0, db / 20)); };
    VUMeterLevel out[2];
    ASSERT_EQ(Frame(amp(-6.0), out), S_OK);
    EXPECT_NEAR(out[0].hold, -6.0f, 1e-3);
    ASSERT_EQ(Frame(amp(-6.05), out), S_OK);
    EXPECT_NEAR(out[0].hold, -6.05f, 1e-3);  // renewed
    ASSERT_EQ(Frame(amp(-6.25), out), S_OK);
    EXPECT_NEAR(out[0].hold, -6.05f, 1e-3);  // kept

    // Fall 50 ms per dB: dropped 4,801 ms after it was taken (here 80 ms ago).
    ASSERT_EQ(meter->SetHoldFallRate(50), S_OK);
    // Silence shows -97 dB, below the falling hold.
    ASSERT_EQ(Frame(0.0f, out, 2, 4800 - 40), S_OK);
    EXPECT_NEAR(out[0].peak, -97.0f, 0.01);
    EXPECT_NEAR(out[0].hold, -6.05f - (4800 - 750) / 50.0f, 1e-2);
    Frame(0.0f, out, 2, 1);
    EXPECT_NEAR(out[0].hold, -6.05f - (4801 - 750) / 50.0f, 1e-2);
    Frame(0.0f, out, 2, 1);
    EXPECT_EQ(out[0].hold, -1e30f);
    Frame(0.0f, out, 2, 1);
    EXPECT_NEAR(out[0].hold, -97.0f, 0.01);  // taken anew by the current peak
}

TEST_F(VUMeterClientTest, AccumulatedLevelsAndResets) {
    meter = Client(s, kVUMeterPeak | kVUMeterRms);
    VUMeterLevel out[3];
    Frame(0.5f, out);
    Frame(0.25f, out);
    ASSERT_EQ(meter->GetAccumulatedLevels(3, out), S_OK);
    EXPECT_NEAR(out[0].peak, 20 * std::log10(0.5f), 1e-3);
    EXPECT_NEAR(out[0].sum, 10 * std::log10((0.25 + 0.0625) / 2), 1e-3);
    EXPECT_EQ(out[2].peak, -1e30f);
    ASSERT_EQ(meter->ResetAccumulated(), S_OK);
    ASSERT_EQ(meter->GetAccumulatedLevels(2, out), S_OK);
    EXPECT_LT(out[0].peak, -300.0f);  // the reset peak is the smallest normal float
    EXPECT_EQ(out[0].sum, -5e29f);
    EXPECT_EQ(meter->GetAccumulatedLevels(2, nullptr), E_INVALIDARG);
}

// The ring's frames from head to tail, oldest first, by their start times.
std::vector<std::int64_t> VURingStarts(const CVUMeterFrameRing& ring) {
    std::vector<std::int64_t> starts;
    std::int32_t index = ring.Head();
    for (std::int32_t i = 0; i < ring.Count(); ++i) {
        starts.push_back(ring.At(index).start);
        index = (index + 1) % ring.Capacity();
    }
    return starts;
}

// Each counted slot holds the records its frame was pushed with (made from its start).
void ExpectRecordsOfTheirFrames(const CVUMeterFrameRing& ring) {
    std::int32_t index = ring.Head();
    for (std::int32_t i = 0; i < ring.Count(); ++i) {
        const CVUMeterSlot slot = ring.At(index);
        const auto start = static_cast<float>(slot.start);
        ASSERT_EQ(slot.levels.size(), 2u);
        EXPECT_EQ(slot.levels[0].peak, start) << "slot " << index;
        EXPECT_EQ(slot.levels[0].sum, 0.5f);
        EXPECT_EQ(slot.levels[1].peak, start + 0.5f) << "slot " << index;
        EXPECT_EQ(slot.levels[1].hold, 2.5f);
        index = (index + 1) % ring.Capacity();
    }
}

TEST(VUMeterFrameRingTest, GrowKeepsOrderWhetherOrNotALookupFreedASlot) {
    const auto frame = [](std::int64_t start) {
        CVUMeterFrame f;
        f.start = start;
        // Records that tell the frame by its start, so that a slot given another's shows.
        f.levels = {VUMeterLevel{static_cast<float>(start), 0.5f, 0.25f},
                    VUMeterLevel{static_cast<float>(start) + 0.5f, 1.5f, 2.5f}};
        return f;
    };
    // Full ring whose head sits mid-way: grows by one, the new frame is the newest.
    CVUMeterFrameRing full;
    full.Allocate(3, 2);
    for (std::int64_t t : {1, 2, 3, 4}) full.Push(frame(t));  // 1 drops out
    full.Grow(frame(5));
    EXPECT_EQ(full.Capacity(), 4);
    EXPECT_EQ(VURingStarts(full), (std::vector<std::int64_t>{2, 3, 4, 5}));
    ExpectRecordsOfTheirFrames(full);
    // A lookup popped the oldest after the producer saw the ring full: the frame takes the
    // freed slot, and the next push must not land on the oldest frame.
    CVUMeterFrameRing freed;
    freed.Allocate(3, 2);
    for (std::int64_t t : {1, 2, 3, 4}) freed.Push(frame(t));
    freed.PopOldest();
    freed.Grow(frame(5));
    EXPECT_EQ(VURingStarts(freed), (std::vector<std::int64_t>{3, 4, 5}));
    EXPECT_TRUE(freed.Full());
    freed.PopOldest();
    freed.Push(frame(6));
    EXPECT_EQ(VURingStarts(freed), (std::vector<std::int64_t>{4, 5, 6}));
    ExpectRecordsOfTheirFrames(freed);
    // Grown well past the room the ring was made with, every frame keeps its own records.
    CVUMeterFrameRing grown;
    grown.Allocate(2, 2);
    for (std::int64_t t = 1; t <= 2; ++t) grown.Push(frame(t));
    for (std::int64_t t = 3; t <= 40; ++t) grown.Grow(frame(t));
    EXPECT_EQ(grown.Capacity(), 40);
    EXPECT_EQ(VURingStarts(grown).front(), 1);
    EXPECT_EQ(VURingStarts(grown).back(), 40);
    ExpectRecordsOfTheirFrames(grown);
}

// Producer commits (and grows the buffer) while two meters poll, accumulate and reset.
class VUMeterStressTest : public VUMeterTest {};

TEST_F(VUMeterStressTest, ProducerAgainstPollingAndResettingMeters) {
    CVUMeterServer* s = MakeServer(2, 48000, 10);
    auto a = Client(s, kVUMeterPeak | kVUMeterRms | kVUMeterPeakHold);
    auto b = Client(s, kVUMeterPeak);
    a->SetPeakBallistics(0, 300);
    std::atomic<bool> stop{false};
    std::vector<IMediaSample*> samples;
    // Frames start ahead of the clock, so the buffer fills and grows as well as being consumed.
    const REFERENCE_TIME ahead = static_cast<REFERENCE_TIME>(GetTickCount64() + 5000) * kMs;
    for (int i = 0; i < 4; ++i) samples.push_back(Sample(480, 0.1f * static_cast<float>(i + 1), i == 3, 1, ahead));
    const auto initialCapacity = s->BufferCapacity();
    std::thread producer([&] {
        for (int i = 0; i < 3000; ++i) {
            EXPECT_TRUE(SUCCEEDED(s->AddSample(samples[static_cast<std::size_t>(i) % samples.size()])));
            if (i % 3 == 0) ticks.advance(10);
        }
        stop = true;
    });
    auto poll = [&](IVUMeter* m, bool resets) {
        VUMeterLevel out[3];
        int n = 0;
        while (!stop) {
            EXPECT_TRUE(SUCCEEDED(m->GetLevels(3, out)));
            EXPECT_TRUE(SUCCEEDED(m->GetAccumulatedLevels(3, out)));
            EXPECT_LE(out[0].peak, 1.0f);
            if (resets && ++n % 7 == 0) m->ResetLevels();
            if (resets && n % 11 == 0) m->ResetAccumulated();
            // Meters poll at display rate; a poller that never lets go of the lookup lock
            // would starve every commit that needs it, which no real client does.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    };
    std::thread pa(poll, a.Get(), true);
    std::thread pb(poll, b.Get(), false);
    producer.join();
    pa.join();
    pb.join();
    EXPECT_EQ(s->FramesCommitted(), 3000);
    // A frame that finds the buffer full while a meter holds the lookup lock is dropped rather
    // than waited for, so whether the buffer grew during the storm depends on scheduling; it
    // must never have overflowed or shrunk.
    const auto stormCapacity = s->BufferCapacity();
    EXPECT_GE(stormCapacity, initialCapacity);
    EXPECT_LE(s->BufferedFrames(), stormCapacity);
    // Afterwards the ring is still sound: frames far ahead of the clock first replace the
    // frames that are due, then fill the ring and make it grow.
    IMediaSample* later = Sample(480, 0.5f, false, 1, static_cast<REFERENCE_TIME>(GetTickCount64() + 60'000) * kMs);
    for (std::int32_t i = 0; i <= 2 * stormCapacity && s->BufferCapacity() == stormCapacity; ++i)
        ASSERT_TRUE(SUCCEEDED(s->AddSample(later)));
    EXPECT_GT(s->BufferCapacity(), stormCapacity);
    EXPECT_EQ(s->BufferedFrames(), s->BufferCapacity());
    later->Release();
    for (IMediaSample* m : samples) m->Release();
    a = nullptr;
    b = nullptr;
    s->Release();
}

// ---- level history ----

class VUMeterHistoryTest : public VUMeterTest {
protected:
    // 1 ms frames of one sample at 1,000 Hz.
    void SetUp() override { folder = platform::text::fromUtf8(::testing::TempDir()); }
    CVUMeterServer* Recording(int channels, std::int32_t pages, std::int32_t perEntry) {
        CVUMeterServer* s = MakeServer(channels, 1000, 1);
        EXPECT_EQ(s->StartRecording(pages, perEntry, folder.c_str()), S_OK);
        EXPECT_EQ(s->BeginCapture(nullptr), S_OK);
        return s;
    }
    // Frame i of a stereo pair chain carries |left| = Amp(i) × (member + 1).
    static float Amp(int i) { return static_cast<float>((i % 50) + 1) / 256.0f; }
    std::vector<std::uint8_t> FileBytes(CVUMeterServer* s) {
        std::ifstream in(s->Recorder().FileName(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::u16string folder;
};

TEST_F(VUMeterHistoryTest, StereoBlocksAreWrittenWholeAtTheirOffsets) {
    CVUMeterServer* s = Recording(2, 4, 1);
    const std::int32_t perBlock = static_cast<std::int32_t>(4 * sysconf(_SC_PAGESIZE) / 8);
    ASSERT_EQ(s->Recorder().EntriesPerBlock(), perBlock);
    EXPECT_EQ(s->StartRecording(4, 1, folder.c_str()), S_FALSE);  // already recording
    EXPECT_EQ(s->IsRecording(), S_OK);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(Feed(s, 1, 0.9f), S_OK);
    ASSERT_EQ(s->Rewind(), S_OK);
    for (int i = 0; i <= perBlock; ++i) ASSERT_EQ(Feed(s, 1, Amp(i)), S_OK);
    std::int64_t entries = 0;
    ASSERT_EQ(s->GetEntryCount(&entries), S_OK);
    EXPECT_EQ(entries, 10 + perBlock + 1);

    // A plain reader: block 0 at offset 0 holds the entries after the rewind.
    const std::vector<std::uint8_t> bytes = FileBytes(s);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(perBlock) * 8);
    for (int i : {0, 1, perBlock - 1}) {
        float left = 0, right = 0;
        std::memcpy(&left, &bytes[static_cast<std::size_t>(i) * 8], 4);
        std::memcpy(&right, &bytes[static_cast<std::size_t>(i) * 8 + 4], 4);
        EXPECT_NEAR(left, Amp(i), 1e-6) << i;
        EXPECT_NEAR(right, Amp(i) / 2, 1e-6) << i;
    }
    // The newest entry is the first of the next block, read from memory.
    float e[2] = {};
    std::int32_t read = 0;
    ASSERT_EQ(s->ReadEntries(entries - 1, 1, e, &read), S_OK);
    EXPECT_EQ(read, 1);
    EXPECT_NEAR(e[0], Amp(perBlock), 1e-6);

    EXPECT_EQ(s->StopRecording(), S_OK);
    EXPECT_EQ(s->IsRecording(), S_FALSE);
    const std::string name = s->Recorder().FileName();
    EXPECT_TRUE(name.empty());
    EXPECT_EQ(s->ReadEntries(0, 1, e, &read), S_FALSE);
    EXPECT_EQ(read, 0);
    s->Release();
}

// The temporary's name replaced, between its creation and the recorder's second open, by a
// link to a file of the same folder: the recorder writes its blocks to the file it made,
// never through the link, and still reads its history back.
namespace swapped_name {
std::string victim;
bool hardLink = false;
void Swap(const char* path) {
    unlink(path);
    if (hardLink)
        EXPECT_EQ(link(victim.c_str(), path), 0);
    else
        EXPECT_EQ(symlink(victim.c_str(), path), 0);
}
}  // namespace swapped_name

TEST_F(VUMeterHistoryTest, ATemporaryNameSwappedForALinkIsNeverWrittenThrough) {
    const std::string dir = ::testing::TempDir();
    const std::string original(8192, 'v');
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        swapped_name::victim = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + "vu_victim";
        swapped_name::hardLink = hard;
        {
            std::ofstream out(swapped_name::victim, std::ios::binary | std::ios::trunc);
            out << original;
        }
        SetVUMeterHistoryTempMadeHook(&swapped_name::Swap);
        CVUMeterServer* s = MakeServer(2, 1000, 1);
        const HRESULT started = s->StartRecording(1, 1, folder.c_str());
        SetVUMeterHistoryTempMadeHook(nullptr);
        ASSERT_EQ(started, S_OK);
        // Captured, with the blocks written as they fill (no capture timer).
        ASSERT_EQ(s->BeginCapture(nullptr), S_OK);
        ASSERT_EQ(s->Rewind(), S_OK);
        const std::int32_t perBlock = s->Recorder().EntriesPerBlock();
        ASSERT_GT(perBlock, 0);
        // Block 0 fills and is written; the next entry starts block 1.
        for (int i = 0; i <= perBlock; ++i) ASSERT_EQ(Feed(s, 1, Amp(i)), S_OK);
        float e[2] = {};
        std::int32_t read = 0;
        ASSERT_EQ(s->ReadEntries(1, 1, e, &read), S_OK);
        EXPECT_NEAR(e[0], Amp(1), 1e-6);
        EXPECT_EQ(s->StopRecording(), S_OK);
        s->Release();

        std::ifstream in(swapped_name::victim, std::ios::binary);
        const std::string now{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(now == original) << "the linked file was written";
        unlink(swapped_name::victim.c_str());
    }
}

TEST_F(VUMeterHistoryTest, EntriesHoldTheLargestRootPeakOfTheirGroup) {
    CVUMeterServer* s = Recording(2, 1, 4);
    std::int64_t duration = 0;
    ASSERT_EQ(s->GetEntryDuration(&duration), S_OK);
    EXPECT_EQ(duration, 4 * 10'000);
    const float values[] = {0.1f, 0.7f, 0.3f, 0.2f, 0.05f, 0.05f, 0.4f, 0.05f};
    for (float v : values) ASSERT_EQ(Feed(s, 1, v), S_OK);
    float e[4] = {};
    std::int32_t read = 0;
    ASSERT_EQ(s->ReadEntries(0, 2, e, &read), S_OK);
    EXPECT_NEAR(e[0], 0.7f, 1e-6);
    EXPECT_NEAR(e[1], 0.35f, 1e-6);
    EXPECT_NEAR(e[2], 0.4f, 1e-6);
    // Beyond the end: what exists is copied, with the count.
    ASSERT_EQ(s->ReadEntries(1, 3, e, &read), E_ACCESSDENIED);
    EXPECT_EQ(read, 1);
    EXPECT_EQ(s->ReadEntries(2, 1, e, &read), E_ACCESSDENIED);
    EXPECT_EQ(s->ReadEntries(-1, 1, e, &read), E_INVALIDARG);
    s->Release();

    auto* media = new CVUMeterServer(400000, 0, TIME_FORMAT_MEDIA_TIME, &clock);
    CMediaType type = WaveType(2, 44100);
    media->SetFormat(&type);
    ASSERT_EQ(media->StartRecording(4, 4, folder.c_str()), S_OK);
    ASSERT_EQ(media->GetEntryDuration(&duration), S_OK);
    EXPECT_EQ(duration, 1'600'000);
    media->Release();
}

TEST_F(VUMeterHistoryTest, StartRejectsArgumentsThatWouldDivideByZero) {
    CVUMeterServer* s = MakeServer(2, 1000, 1);
    EXPECT_EQ(s->StartRecording(0, 1, folder.c_str()), E_INVALIDARG);
    EXPECT_EQ(s->StartRecording(1, 0, folder.c_str()), E_INVALIDARG);
    EXPECT_EQ(s->StartRecording(1 << 30, 1, folder.c_str()), E_INVALIDARG);
    EXPECT_EQ(s->StartRecording(1, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(s->IsRecording(), S_FALSE);
    s->Release();
    auto* none = new CVUMeterServer(10'000, 0, TIME_FORMAT_MEDIA_TIME, &clock);
    EXPECT_EQ(none->StartRecording(1, 1, folder.c_str()), E_INVALIDARG);  // no format, no channels
    none->Release();
}

TEST_F(VUMeterHistoryTest, OddChannelCountsNeverRunPastABlock) {
    for (const int channels : {3, 5, 7}) {
        CVUMeterServer* s = Recording(channels, 1, 1);
        const std::int32_t perBlock = s->Recorder().EntriesPerBlock();
        ASSERT_EQ(perBlock, static_cast<std::int32_t>(sysconf(_SC_PAGESIZE) / (4 * channels)));
        const int members = (channels + 1) / 2;
        const int total = 2 * perBlock + 5;
        for (int i = 0; i < total; ++i)
            ASSERT_EQ(Feed(s, 1, Amp(i), false, static_cast<std::uint32_t>(members)), S_OK);
        std::vector<float> e(static_cast<std::size_t>(total * channels));
        std::int32_t read = 0;
        ASSERT_EQ(s->ReadEntries(0, total, e.data(), &read), S_OK) << channels;
        ASSERT_EQ(read, total);
        for (int i : {0, perBlock - 1, perBlock, 2 * perBlock + 4})
            for (int c = 0; c < channels; ++c) {
                const float member = static_cast<float>(c / 2 + 1);
                const float want = Amp(i) * member / (c % 2 ? 2.0f : 1.0f);
                EXPECT_NEAR(e[static_cast<std::size_t>(i * channels + c)], want, 1e-6) << channels << " " << i << " " << c;
            }
        // Zero padding after each block's last whole entry.
        const std::vector<std::uint8_t> bytes = FileBytes(s);
        ASSERT_EQ(bytes.size(), 2 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
        for (std::size_t b = static_cast<std::size_t>(perBlock) * 4 * channels; b < bytes.size() / 2; ++b)
            ASSERT_EQ(bytes[b], 0) << channels;
        const std::string name = s->Recorder().FileName();
        s->Release();
        EXPECT_NE(access(name.c_str(), F_OK), 0) << "the file outlives its server";
    }
}

TEST_F(VUMeterHistoryTest, CaptureHandsFullBlocksToTheScheduleThread) {
    // The process-wide worker restarts under this test's clock.
    GetScheduleThread().Stop();
    CVUMeterServer* s = Recording(2, 1, 1);
    const std::int32_t perBlock = s->Recorder().EntriesPerBlock();
    for (int i = 0; i <= perBlock; ++i) ASSERT_EQ(Feed(s, 1, Amp(i)), S_OK);
    auto& recorder = const_cast<CVUMeterHistoryRecorder&>(s->Recorder());
    EXPECT_TRUE(recorder.HasPendingBlock());
    EXPECT_TRUE(FileBytes(s).empty());  // not written yet
    // The capture timer fires within 15 s and writes the block at offset 0.
    for (int wait = 0; wait < 500 && !GetScheduleThread().HasSeenAllChanges(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ticks.awaitTimedWaiters(1);
    ticks.advance(15'001);
    for (int wait = 0; wait < 500 && recorder.HasPendingBlock(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(recorder.HasPendingBlock());
    std::vector<std::uint8_t> bytes = FileBytes(s);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
    float left = 0;
    std::memcpy(&left, &bytes[8 * 7], 4);
    EXPECT_NEAR(left, Amp(7), 1e-6);

    // A reader that needs a block still pending writes it first.
    for (int i = perBlock + 1; i < 2 * perBlock + 1; ++i) ASSERT_EQ(Feed(s, 1, Amp(i)), S_OK);
    ASSERT_TRUE(recorder.HasPendingBlock());
    float e[2] = {};
    std::int32_t read = 0;
    ASSERT_EQ(s->ReadEntries(perBlock + 3, 1, e, &read), S_OK);
    EXPECT_NEAR(e[0], Amp(perBlock + 3), 1e-6);
    EXPECT_FALSE(recorder.HasPendingBlock());
    EXPECT_EQ(s->EndCapture(nullptr), S_OK);
    s->Release();
    GetScheduleThread().Stop();
}

}  // namespace

// The program's pitch-and-time component in offline graphs: generated tones
// go in through the source filter, what comes out is captured, and what it
// reports is read back: the pitch it detects, the length a time ratio gives
// and the pitch a shift gives. Then the audio layer's start makes it, and a
// clip's pitch is detected through it.
#include "audio/plugins/offline/pitch_time_component.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <vector>

#include "audio/data/aud_layer.h"
#include "audio/media/graph/media_graph.h"
#include "audio/media/graph/system_graph.h"
#include "audio/plugins/offline/offline_graph.h"
#include "audio/plugins/offline/pitch_detect.h"
#include "platform/media/base_filter.h"
#include "tests/audio/data/aud_fx_fixtures.h"

namespace {

using platform::com::ComPtr;

// Generated tones are sent through the real component and judged by what leaves it and what it
// reports. Run builds an offline graph for this: PtMemorySource feeds CPlugInSrc, the component
// sits in the middle and PtCapture collects its output as floats. A PtSink set on the component
// gathers the reported periods, which are lengths in samples, so kPtRate / period is the pitch in
// Hz and Cents measures its distance from the expected one. Analyse repeats this with a new
// component to find the pitch of audio that another one produced. The last test replaces the
// hand-built graph with the engine start and DetectPitch.
constexpr std::int32_t kPtRate = 44100;

// Interleaved floats in memory.
class PtMemorySource final : public CAudDataSource {
public:
    PtMemorySource(std::vector<float> samples, std::int32_t channels)
        : data(std::move(samples)), channels(channels) {
        // The length is in frames, not values: 88200 stereo floats are 44100 frames.
        length = static_cast<std::int32_t>(data.size()) / channels;
        endFrame = length;
    }
    // Start and end are frames, end exclusive: with two channels, 100 to 200 copies values 200 to
    // 399. There is no bounds check, so the range must lie within length.
    int Read(std::int32_t start, std::int32_t end, float* destination) override {
        std::copy(data.begin() + start * channels, data.begin() + end * channels, destination);
        return 1;
    }
    int ReadInt16(std::int32_t start, std::int32_t end, std::int16_t* destination) override {
        // Rounds to the nearest step. Samples must stay below 1.0: the tones' peak of 0.5 gives
        // 16384, but 1.0 would give 32768, one more than 16 bits hold.
        for (std::int32_t i = start * channels; i < end * channels; ++i)
            *destination++ = static_cast<std::int16_t>(std::lround(data[i] * 32768.0f));
        return 1;
    }
    std::int32_t GetChannelCount() override { return channels; }
    std::vector<float> data;
    std::int32_t channels;
};

class PtCapture;

class PtCaptureInput final : public CBaseInputPin {
public:
    PtCaptureInput(PtCapture* c, std::recursive_mutex* lock, HRESULT* status);
    HRESULT CheckMediaType(const CMediaType* type) override { return CheckOfflineAudioType(type); }
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

private:
    PtCapture* m_c;
};

// Keeps every sample it receives, as floats, channels interleaved.
class PtCapture final : public CBaseFilter {
public:
    PtCapture() : CBaseFilter("PtCapture", &m_lock, GUID_NULL), m_in(this, &m_lock, &m_status) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_in : nullptr; }
    PtCaptureInput& In() { return m_in; }

    std::vector<float> samples;
    // Counted rather than flagged, so that Run can insist on exactly one end.
    int endOfStreams = 0;

private:
    ~PtCapture() override = default;
    // Declared before the pin, which is given the addresses of the lock and the status.
    std::recursive_mutex m_lock;
    HRESULT m_status = S_OK;
    PtCaptureInput m_in;
};

PtCaptureInput::PtCaptureInput(PtCapture* c, std::recursive_mutex* lock, HRESULT* status)
    : CBaseInputPin("PtCaptureInput", c, lock, status, u"In"), m_c(c) {}

HRESULT PtCaptureInput::Receive(IMediaSample* sample) {
    const HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG bytes = sample->GetActualDataLength();
    // The connected type decides how the bytes are read; both branches append, so the samples of a
    // run join into one list.
    if (CurrentMediaType().WaveFormat()->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        const auto* f = reinterpret_cast<const float*>(data);
        m_c->samples.insert(m_c->samples.end(), f, f + bytes / 4);
    } else {
        for (LONG i = 0; i < bytes; i += 2) {
            // memcpy reads the value without assuming that the byte pointer is suitably aligned.
            std::int16_t s;
            std::memcpy(&s, data + i, 2);
            // Dividing by 32768 is exact in a float, so 16-bit audio that passed through untouched
            // compares equal to its source.
            m_c->samples.push_back(s / 32768.0f);
        }
    }
    return S_OK;
}

HRESULT PtCaptureInput::EndOfStream() {
    ++m_c->endOfStreams;
    return S_OK;
}

// Records each report; answers `stopAfter` reports with 1 (never when 0).
class PtSink final : public IPitchAdviseSink {
public:
    // With stopAfter 3 the first two reports are answered with 0 and the third with 1, as is any
    // later one. The report is stored before the answer is chosen, so the stopping one is in the
    // lists too.
    std::int32_t OnPitch(std::int32_t period, double confidence) override {
        periods.push_back(period);
        confidences.push_back(confidence);
        return stopAfter > 0 && static_cast<int>(periods.size()) >= stopAfter ? 1 : 0;
    }
    // The median period of the confident reports, the first 8 (the window
    // filling up) left out; 0 when there are none.
    std::int32_t MedianPeriod() const {
        // A period of 0 means no pitch was found, so it is dropped even if its confidence were
        // high.
        std::vector<std::int32_t> sure;
        for (std::size_t i = 8; i < periods.size(); ++i)
            if (confidences[i] > 0.8 && periods[i] > 0)
                sure.push_back(periods[i]);
        if (sure.empty())
            return 0;
        // Only the middle element has to be in its sorted place, so a full sort is not needed.
        // With an even number this takes the upper of the two middle values: index 2 of 4. The
        // empty case has already returned, since there would be no element to read.
        std::nth_element(sure.begin(), sure.begin() + sure.size() / 2, sure.end());
        return sure[sure.size() / 2];
    }
    std::vector<std::int32_t> periods;
    std::vector<double> confidences;
    int stopAfter = 0;
};

// A sine of `hz` at a 0.5 amplitude, the same in every channel.
std::vector<float> Tone(double hz, std::int32_t frames, std::int32_t channels = 1) {
    // The cast comes before the product, so the size is computed in size_t and not in 32 bits.
    std::vector<float> out(static_cast<std::size_t>(frames) * channels);
    // The phase is computed from the frame number, not accumulated, so no rounding drift builds up
    // over a long tone.
    for (std::int32_t i = 0; i < frames; ++i)
        for (std::int32_t c = 0; c < channels; ++c)
            out[i * channels + c] =
                static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * i / kPtRate));
    return out;
}

// 1200 cents make an octave. A period of 100 samples at 44100 Hz is 441 Hz, about 3.9 cents above
// 440; 99 or 101 would be more than 13 cents off, so periods in whole samples set the limit of
// accuracy here.
double Cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

class PitchTimeComponentTest : public aud_fx_test::FxFixture {
protected:
    void SetUp() override {
        FxFixture::SetUp();
        // Attach takes over the reference that the create function returns, without adding
        // another.
        component_.Attach(CreatePitchTimeComponent());
        ASSERT_TRUE(component_);
        ASSERT_EQ(component_.As(&control_), S_OK);
    }

    // Runs `samples` through a component in a graph source -> "In", "Out" ->
    // capture, and answers what came out; the sink (may be null) gets the
    // reports.
    std::vector<float> Run(IUnknown* component, const std::vector<float>& samples,
                           std::int32_t channels, bool pcm16 = false) {
        WAVEFORMATEX format{};
        // The same type is used for both connections below, so the component must put out the
        // format it takes in.
        CMediaType type;
        BuildFloatMediaType(kPtRate, channels, &type, &format);
        // Replaces both the type and the format, as the source filter is built from the format and
        // the pins are connected with the type.
        if (pcm16) {
            format = file_ref_test::PcmFormat(static_cast<std::uint16_t>(channels), kPtRate, 16);
            InitAudioMediaType(&type, format);
        }
        // The source and the advise object are locals passed on by address. They are declared
        // before the smart pointers, so they are destroyed after the filters that use them.
        PtMemorySource source(samples, channels);
        CSourceAdvise advise;
        HRESULT status = S_OK;
        ComPtr<CPlugInSrc> src;
        src.Attach(new CPlugInSrc(&status, format, kOfflineBufferBytes));
        // EXPECT is used throughout, because the ASSERT macros can only return from a function
        // without a result.
        EXPECT_EQ(status, S_OK);
        src->Stream()->SetSourceRange(&source, 0, source.length);
        src->Stream()->SetAdviseSink(&advise);
        ComPtr<PtCapture> capture;
        capture.Attach(new PtCapture());
        ComPtr<IBaseFilter> filter;
        ComPtr<IPin> in;
        ComPtr<IPin> out;
        ComPtr<IGraphBuilder> graph;
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        EXPECT_EQ(component->QueryInterface(IID_PPV_ARGS(filter.GetAddressOf())), S_OK);
        // The pins are looked up by name, so the component has to call them "In" and "Out".
        EXPECT_EQ(filter->FindPin(u"In", in.GetAddressOf()), S_OK);
        EXPECT_EQ(filter->FindPin(u"Out", out.GetAddressOf()), S_OK);
        EXPECT_EQ(CreateSystemFilterGraph(graph.GetAddressOf()), S_OK);
        EXPECT_EQ(graph->AddFilter(src.Get(), u"Src"), S_OK);
        EXPECT_EQ(graph->AddFilter(filter.Get(), u"Stretch"), S_OK);
        EXPECT_EQ(graph->AddFilter(capture.Get(), u"Dst"), S_OK);
        // Connected from the source onwards, so the component's input has its format before its
        // output is connected.
        EXPECT_EQ(graph->ConnectDirect(src->Stream(), in.Get(), &type), S_OK);
        EXPECT_EQ(graph->ConnectDirect(out.Get(), &capture->In(), &type), S_OK);
        EXPECT_EQ(graph.As(&control), S_OK);
        EXPECT_EQ(graph.As(&events), S_OK);
        // Exactly S_FALSE is expected from this run; a check with SUCCEEDED would let S_OK through
        // as well.
        EXPECT_EQ(RunOfflineGraph(src.Get(), nullptr, control.Get(), events.Get(),
                                  &advise.delivered, source.length),
                  S_FALSE);
        control->Stop();
        // The graph is stopped and then taken apart, which frees the component for another Run
        // with its settings in place; one test below runs the same component twice.
        TearDownGraph(graph.Get());
        EXPECT_EQ(capture->endOfStreams, 1);
        return capture->samples;
    }

    // The median period the component finds in `samples` (mono), analysing
    // only; `samples` must come through unchanged.
    std::int32_t Analyse(const std::vector<float>& samples) {
        // Declared before the component, so the sink still exists when the component that points
        // to it is released.
        PtSink sink;
        ComPtr<IUnknown> fresh;
        // A new component, so the ratio or shift set on the one under test has no effect on the
        // measurement.
        fresh.Attach(CreatePitchTimeComponent());
        ComPtr<IPitchTimeControl> control;
        EXPECT_EQ(fresh.As(&control), S_OK);
        control->SetMode(kPitchTimeAnalyse);
        control->SetResultSink(&sink);
        // Confirms in passing that analysis does not alter the audio. The tones are float here, so
        // the comparison is exact.
        EXPECT_EQ(Run(fresh.Get(), samples, 1), samples);
        return sink.MedianPeriod();
    }

    // Two interfaces of one object: component_ goes into the graph, control_ changes its settings.
    ComPtr<IUnknown> component_;
    ComPtr<IPitchTimeControl> control_;
};

TEST_F(PitchTimeComponentTest, ATone440IsReportedWithinAFewCentsAndPassesThroughUnchanged) {
    struct Case {
        std::int32_t channels;
        bool pcm16;
    };
    for (const Case& c : {Case{1, false}, Case{2, false}, Case{2, true}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, pcm16 " << c.pcm16);
        ComPtr<IUnknown> component;
        component.Attach(CreatePitchTimeComponent());
        ComPtr<IPitchTimeControl> control;
        ASSERT_EQ(component.As(&control), S_OK);
        PtSink sink;
        control->SetMode(kPitchTimeAnalyse);
        // The limits are pitches in Hz and lie two octaves below and above the 440 Hz tone.
        control->SetAnalysisParams(110.0, 1760.0);
        control->SetResultSink(&sink);
        std::vector<float> tone = Tone(440.0, kPtRate, c.channels);
        // Puts the tone on the 16-bit grid first; otherwise the conversion in the source would
        // change it and the exact comparison below would fail.
        if (c.pcm16)
            for (float& v : tone)
                v = static_cast<float>(std::lround(v * 32768.0f)) / 32768.0f;
        EXPECT_EQ(Run(component.Get(), tone, c.channels, c.pcm16), tone);
        // One report per 512-frame step of the second.
        EXPECT_EQ(sink.periods.size(), static_cast<std::size_t>(kPtRate / 512));
        const std::int32_t period = sink.MedianPeriod();
        ASSERT_GT(period, 0);
        // Under 5 cents leaves only a period of 100 samples, which is 441 Hz.
        EXPECT_LT(std::fabs(Cents(double(kPtRate) / period, 440.0)), 5.0) << period;
    }
}

TEST_F(PitchTimeComponentTest, APitchOutsideTheAskedRangeIsReportedAsNone) {
    PtSink sink;
    control_->SetMode(kPitchTimeAnalyse);
    // The tone of 440 Hz lies below the lower limit of 500 Hz, so there is nothing valid to find.
    ASSERT_EQ(control_->SetAnalysisParams(500.0, 2000.0), S_OK);
    control_->SetResultSink(&sink);
    Run(component_.Get(), Tone(440.0, kPtRate / 2), 1);
    // Without any reports the loop below would check nothing and pass.
    ASSERT_FALSE(sink.periods.empty());
    for (std::size_t i = 0; i < sink.periods.size(); ++i) {
        EXPECT_EQ(sink.periods[i], 0) << i;
        EXPECT_EQ(sink.confidences[i], 0.0) << i;
    }
}

TEST_F(PitchTimeComponentTest, TheSinkStopsTheReportsAndProcessOnlyMakesNone) {
    PtSink sink;
    sink.stopAfter = 3;
    control_->SetMode(kPitchTimeAnalyse);
    control_->SetResultSink(&sink);
    const std::vector<float> tone = Tone(440.0, kPtRate / 2);
    // The whole tone must still come through after the sink has ended the reports: stopping them
    // does not stop the audio.
    EXPECT_EQ(Run(component_.Get(), tone, 1), tone);
    EXPECT_EQ(sink.periods.size(), 3u);

    sink.periods.clear();
    // The same sink remains set and no longer asks for a stop, so only the mode can be the reason
    // that no reports arrive.
    sink.stopAfter = 0;
    control_->SetMode(kPitchTimeProcessOnly);
    EXPECT_EQ(Run(component_.Get(), tone, 1), tone);
    EXPECT_TRUE(sink.periods.empty());
}

// 440 Hz, then 660 Hz: each half of the output keeps its own pitch, so
// output that was cut or padded to length instead of stretched shows.
TEST_F(PitchTimeComponentTest, ATimeRatioScalesTheLengthAndKeepsThePitch) {
    const std::int32_t half = kPtRate;
    std::vector<float> input = Tone(440.0, half);
    const std::vector<float> upper = Tone(660.0, half);
    input.insert(input.end(), upper.begin(), upper.end());
    // A new component for each ratio, so neither run depends on the one before.
    for (double ratio : {2.0, 0.5}) {
        SCOPED_TRACE(ratio);
        ComPtr<IUnknown> component;
        component.Attach(CreatePitchTimeComponent());
        ComPtr<IPitchTimeControl> control;
        ASSERT_EQ(component.As(&control), S_OK);
        ASSERT_EQ(control->SetTimeRatio(ratio), S_OK);
        const std::vector<float> out = Run(component.Get(), input, 1);
        // The input has 88200 frames, so 2.0 must give 176400 and 0.5 must give 44100.
        ASSERT_EQ(out.size(), static_cast<std::size_t>(std::lround(2 * half * ratio)));
        // Each half, away from the change.
        const std::size_t middle = out.size() / 2;
        // Keeps 4096 frames on either side of the change out of the analysis, where both pitches
        // may be present. At ratio 0.5 the middle is 22050, which leaves 17954 frames for each
        // half.
        const std::size_t margin = 4096;
        const std::int32_t first = Analyse({out.begin(), out.begin() + (middle - margin)});
        const std::int32_t second = Analyse({out.begin() + (middle + margin), out.end()});
        // 0 means no confident report; the division below would then give an infinite pitch.
        ASSERT_GT(first, 0);
        ASSERT_GT(second, 0);
        EXPECT_LT(std::fabs(Cents(double(kPtRate) / first, 440.0)), 10.0) << first;
        // 660 Hz is 66.8 samples long. The nearest whole period, 67, is about 4.7 cents off and 66
        // is already about 21, so 10 cents admits only 67.
        EXPECT_LT(std::fabs(Cents(double(kPtRate) / second, 660.0)), 10.0) << second;
    }
}

TEST_F(PitchTimeComponentTest, AShiftOfTwelveSemitonesDoublesTheDetectedPitch) {
    const std::vector<float> tone = Tone(220.0, kPtRate);
    const std::int32_t before = Analyse(tone);
    ASSERT_GT(before, 0);
    // 220 Hz is 200.45 samples long, and both 200 and 201 lie within 5 cents.
    EXPECT_LT(std::fabs(Cents(double(kPtRate) / before, 220.0)), 5.0) << before;

    // Twelve semitones are a factor of 2^(12/12) = 2, so 220 Hz should come out as 440 Hz.
    ASSERT_EQ(control_->SetPitchShift(12.0), S_OK);
    const std::vector<float> out = Run(component_.Get(), tone, 1);
    // A shift changes the pitch but not the length.
    EXPECT_EQ(out.size(), tone.size());
    const std::int32_t after = Analyse(out);
    ASSERT_GT(after, 0);
    EXPECT_LT(std::fabs(Cents(double(kPtRate) / after, 440.0)), 10.0) << after;
}

TEST_F(PitchTimeComponentTest, SettingsOutsideTheirRangeAreRefusedAndKeepTheOldValue) {
    struct Case {
        const char* what;
        HRESULT got;
    };
    // Every ordered comparison with NaN is false, so a test such as r <= 0 would not catch it; it
    // has to be refused on its own account.
    const double nan = std::nan("");
    // The setters run while the list is being built, in the order written, so all of them have
    // been called before the first result is checked.
    for (const Case& c : {Case{"ratio 0", control_->SetTimeRatio(0.0)},
                          Case{"ratio -1", control_->SetTimeRatio(-1.0)},
                          Case{"ratio nan", control_->SetTimeRatio(nan)},
                          Case{"shift nan", control_->SetPitchShift(nan)},
                          Case{"mode 2", control_->SetMode(2)},
                          Case{"low -1", control_->SetAnalysisParams(-1.0, 100.0)},
                          Case{"flags 4", control_->Initialise(4)}})
        EXPECT_EQ(c.got, E_INVALIDARG) << c.what;
    // The ratio and shift start from values other than those expected, so a getter that wrote
    // nothing would fail the test.
    double ratio = 0, shift = 1;
    std::int32_t mode = -1;
    control_->GetTimeRatio(&ratio);
    control_->GetPitchShift(&shift);
    control_->GetMode(&mode);
    EXPECT_EQ(ratio, 1.0);
    EXPECT_EQ(shift, 0.0);
    EXPECT_EQ(mode, kPitchTimeProcessOnly);
}

// The audio layer's start creates the registered component, and a clip's
// pitch is detected through it.
TEST_F(PitchTimeComponentTest, TheLayersStartMakesItAndAClipsPitchIsDetectedThroughIt) {
    // Starts are counted, and the base fixture has left the engine running. It has to be stopped
    // fully, because the component is made when the engine starts.
    while (GetAudioStartCount() > 0)
        StopAudioEngine();
    EXPECT_FALSE(GetAudPitchTime(nullptr, nullptr));
    // Has to come before the start, which looks for the registered component.
    ASSERT_EQ(RegisterPitchTimeComponent(), S_OK);
    ASSERT_EQ(StartAudioEngine(32), 0);
    EXPECT_EQ(RegisterPitchTimeComponent(false), S_OK);
    ComPtr<IUnknown> made;
    ComPtr<IPitchTimeControl> control;
    ASSERT_TRUE(GetAudPitchTime(made.GetAddressOf(), control.GetAddressOf()));

    // A peak of 16000 stays well inside the 16-bit range; the clip is one second long.
    CAudEvent* clip = Clip(Wave("a440.wav", 1, 16, kPtRate, [](std::int64_t i) {
        return static_cast<std::int32_t>(
            std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / kPtRate)));
    }));
    PtSink sink;
    PitchDetectRequest request;
    request.document = doc_;
    request.start = 0;
    request.end = kPtRate;
    request.param1 = 110.0;
    request.param2 = 1760.0;
    // The field is an untyped pointer, so the cast fixes which address is stored: that of the
    // interface, not whatever the class's own layout might begin with.
    request.resultSink = static_cast<IPitchAdviseSink*>(&sink);
    // 1 is not a multiple of 14, so the clip's own algorithm plays no part.
    request.algorithm = 1;
    ASSERT_TRUE(DetectPitch(clip, request));
    const std::int32_t period = sink.MedianPeriod();
    ASSERT_GT(period, 0);
    EXPECT_LT(std::fabs(Cents(double(kPtRate) / period, 440.0)), 5.0) << period;

    // The test's references go before the engine stops, so the layer's own is not outlived by
    // them.
    made.Reset();
    control.Reset();
    StopAudioEngine();
    EXPECT_FALSE(GetAudPitchTime(nullptr, nullptr));
    EXPECT_EQ(StartAudioEngine(32), 0);  // as the fixture left it
}

}  // namespace

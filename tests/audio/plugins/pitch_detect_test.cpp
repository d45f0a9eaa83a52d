// Pitch detection through a stand-in pitch-and-time component registered
// under the component's class identifier: what it is told, in which order,
// what audio reaches it, and the answers without a component and after a
// cancel.
#include "audio/plugins/offline/pitch_detect.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "audio/data/aud_layer.h"
#include "audio/data/last_audio_error.h"
#include "audio/plugins/offline/offline_graph.h"
#include "platform/com/class_registry.h"
#include "platform/media/base_filter.h"
#include "tests/audio/data/aud_fx_fixtures.h"

namespace {

using platform::com::ComPtr;

// DetectPitch is run against a recording component instead of a real one. SetUp registers PdCreate
// as the class factory, creates one component through it and hands that to the audio layer, so the
// tests can read afterwards what the component was told and sent. Setter calls end up as text in
// one ordered list, while the input pin copies the audio into a float or a 16-bit list and sends
// nothing on. The fixture holds its own reference, so these records outlive the run and stay
// readable after the layer has let go of the component.
class PdComponent;

class PdInput final : public CBaseInputPin {
public:
    PdInput(PdComponent* c, std::recursive_mutex* lock, HRESULT* status);
    HRESULT CheckMediaType(const CMediaType* type) override {
        return CheckOfflineAudioType(type);
    }
    HRESULT Receive(IMediaSample* sample) override;

private:
    PdComponent* m_c;
};

class PdOutput final : public CBaseOutputPin {
public:
    PdOutput(CBaseFilter* f, std::recursive_mutex* lock, HRESULT* status)
        : CBaseOutputPin("PdOutput", f, lock, status, u"Out") {}
    HRESULT CheckMediaType(const CMediaType* type) override {
        return CheckOfflineAudioType(type);
    }
    // No data is delivered through this pin, so the size does not limit what the component can
    // record.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        request->cBuffers = 1;
        request->cbBuffer = 4096;
        ALLOCATOR_PROPERTIES got{};
        return allocator->SetProperties(request, &got);
    }
};

// Records its settings and the audio it receives; delivers nothing.
class PdComponent final : public CBaseFilter, public IPitchTimeControl {
public:
    PdComponent()
        : CBaseFilter("PdComponent", &m_lock, CLSID_PitchTimeComponent),
          m_in(this, &m_lock, &m_status),
          m_out(this, &m_lock, &m_status) {}

    HRESULT QueryInterface(REFIID riid, void** out) override {
        // The control interface is answered here and everything else by the base class; both paths
        // count on the same object.
        if (riid == platform::com::uuidof<IPitchTimeControl>()) {
            *out = static_cast<IPitchTimeControl*>(this);
            AddRef();
            return S_OK;
        }
        return CBaseFilter::QueryInterface(riid, out);
    }
    // Both bases declare AddRef and Release. Forwarding them to the filter base keeps one count,
    // whichever interface a reference was taken through.
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override {
        return n == 0 ? static_cast<CBasePin*>(&m_in) : n == 1 ? &m_out : nullptr;
    }
    // The format of the samples received (the connection is gone after the run).
    const WAVEFORMATEX* InputFormat() const { return received ? &seen : nullptr; }

    // The reserved slots and the getters refuse without logging, so a call to one of them would
    // not show in the list.
    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT Reserved2() override { return E_NOTIMPL; }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    // std::to_string writes a double with six decimals, so 1.0 is logged as "ratio 1.000000", the
    // text the tests compare with.
    HRESULT SetTimeRatio(double r) override { return Log("ratio " + std::to_string(r)); }
    HRESULT GetTimeRatio(double*) override { return E_NOTIMPL; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT Reserved10() override { return E_NOTIMPL; }
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT Reserved12() override { return E_NOTIMPL; }
    HRESULT Reserved13() override { return E_NOTIMPL; }
    HRESULT Reserved14() override { return E_NOTIMPL; }
    HRESULT Reserved15() override { return E_NOTIMPL; }
    HRESULT SetMode(std::int32_t m) override { return Log("mode " + std::to_string(m)); }
    HRESULT GetMode(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT SetAlgorithm(std::int32_t a) override {
        return Log("algorithm " + std::to_string(a));
    }
    HRESULT GetAlgorithm(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT SetPitchShift(double s) override { return Log("shift " + std::to_string(s)); }
    HRESULT GetPitchShift(double*) override { return E_NOTIMPL; }
    // The pointer is kept only to be compared and is never called through. The log entry leaves
    // the address out because it has no fixed value to expect.
    HRESULT SetResultSink(void* sink) override {
        this->sink = sink;
        return Log("sink");
    }
    HRESULT GetResultSink(void**) override { return E_NOTIMPL; }
    HRESULT SetAnalysisParams(double a, double b) override {
        return Log("params " + std::to_string(a) + " " + std::to_string(b));
    }
    HRESULT GetAnalysisParams(double*, double*) override { return E_NOTIMPL; }
    // Accepted but not logged, so the expected call lists do not mention it.
    HRESULT Initialise(std::int32_t) override { return S_OK; }

    std::vector<std::string> calls;
    // A copy, overwritten with each sample, since the pin's own type is gone once the graph is
    // taken apart. It means nothing until received is true, which is why InputFormat answers null
    // before that.
    WAVEFORMATEX seen{};
    bool received = false;
    std::vector<float> floats;
    std::vector<std::int16_t> shorts;
    void* sink = nullptr;

private:
    ~PdComponent() override = default;
    // Answers S_OK so that a setter can record and succeed in one expression.
    HRESULT Log(std::string s) {
        calls.push_back(std::move(s));
        return S_OK;
    }
    // The pins get the addresses of the lock and the status, so both are declared ahead of them.
    std::recursive_mutex m_lock;
    HRESULT m_status = S_OK;
    PdInput m_in;
    PdOutput m_out;
};

PdInput::PdInput(PdComponent* c, std::recursive_mutex* lock, HRESULT* status)
    : CBaseInputPin("PdInput", c, lock, status, u"In"), m_c(c) {}

HRESULT PdInput::Receive(IMediaSample* sample) {
    const HRESULT hr = CBaseInputPin::Receive(sample);
    // Samples the base class does not accept with S_OK leave no trace in the records.
    if (hr != S_OK)
        return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG bytes = sample->GetActualDataLength();
    m_c->seen = *CurrentMediaType().WaveFormat();
    m_c->received = true;
    // The sample width alone picks the list: 32 bits are read as floats, anything else as 16-bit
    // integers. The data is appended, so a run split over several samples ends up as one
    // continuous list; 4096 bytes add 1024 floats or 2048 shorts.
    if (m_c->seen.wBitsPerSample == 32) {
        const auto* f = reinterpret_cast<const float*>(data);
        m_c->floats.insert(m_c->floats.end(), f, f + bytes / 4);
    } else {
        const auto* s = reinterpret_cast<const std::int16_t*>(data);
        m_c->shorts.insert(m_c->shorts.end(), s, s + bytes / 2);
    }
    return S_OK;
}

// Gives the fixture the concrete object, as CoCreateInstance returns only an interface. It holds
// no reference and is valid only while someone else keeps the component alive.
PdComponent* g_pdLast = nullptr;

HRESULT PdCreate(IUnknown* outer, REFIID riid, void** out) {
    // The component cannot be part of an outer object, so a request for aggregation is refused
    // before anything is made.
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* c = new (std::nothrow) PdComponent();
    if (!c)
        return E_OUTOFMEMORY;
    g_pdLast = c;
    const HRESULT hr = c->QueryInterface(riid, out);
    // Drops the reference the object was born with. After a successful QueryInterface the caller's
    // is the only one left; after a failed one the object is destroyed here.
    c->Release();
    return hr;
}

class PitchDetectTest : public aud_fx_test::FxFixture {
protected:
    void SetUp() override {
        // The base fixture comes first; then the factory has to be registered before
        // CoCreateInstance can find it.
        FxFixture::SetUp();
        factory_ = platform::com::MakeComObject<platform::com::ClassFactory>(&PdCreate);
        ASSERT_EQ(platform::com::RegisterClassFactory(CLSID_PitchTimeComponent, factory_.Get()),
                  S_OK);
        // As the audio layer's start would: the component and its control face.
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(CoCreateInstance(CLSID_PitchTimeComponent, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IUnknown, platform::com::ppvArg(unknown.GetAddressOf())),
                  S_OK);
        ComPtr<IPitchTimeControl> control;
        ASSERT_EQ(unknown.As(&control), S_OK);
        // Read right after the creation above, so it is the very object that unknown refers to.
        component_ = g_pdLast;
        held_ = unknown;
        // Both interfaces belong to the same component; from here on DetectPitch has one to work
        // with.
        SetAudPitchTime(unknown.Get(), control.Get());
    }
    void TearDown() override {
        // Clears the progress pointer, which in the cancel test refers to a local of the test
        // body.
        SetAudProgressAdvise(nullptr);
        // The layer gives up its pointers before the fixture drops its own reference and revokes
        // the factory, the reverse of SetUp.
        SetAudPitchTime(nullptr, nullptr);
        held_.Reset();
        platform::com::RevokeClassFactory(CLSID_PitchTimeComponent);
        FxFixture::TearDown();
    }
    // The two analysis values are exact in binary and print as 0.250000 and 4.000000. The sink is
    // just a recognisable address, which suits a component that never calls it.
    PitchDetectRequest Request(std::int32_t start, std::int32_t end, std::int32_t algorithm) {
        PitchDetectRequest r;
        r.document = doc_;
        r.start = start;
        r.end = end;
        r.param1 = 0.25;
        r.param2 = 4.0;
        r.resultSink = &sinkWord_;
        r.algorithm = algorithm;
        return r;
    }

    ComPtr<platform::com::ClassFactory> factory_;
    ComPtr<IUnknown> held_;  // keeps the recorded calls readable
    PdComponent* component_ = nullptr;
    int sinkWord_ = 0;
};

TEST_F(PitchDetectTest, AStereoTwentyFourBitClipIsAnalysedAsMonoFloat) {
    // The index runs over interleaved values: i / 2 is the frame, even values are left at 100
    // times the frame and odd ones right at 300 times. The mono mix is therefore 200 times the
    // frame.
    CAudEvent* clip = Clip(Wave("s.wav", 2, 24, 3000, [](std::int64_t i) {
        return static_cast<std::int32_t>((i / 2) * (i % 2 ? 300 : 100));
    }));
    ASSERT_TRUE(DetectPitch(clip, Request(500, 2500, 3)));
    const WAVEFORMATEX* in = component_->InputFormat();
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
    EXPECT_EQ(in->nChannels, 1);
    EXPECT_EQ(in->wBitsPerSample, 32);
    // The end is exclusive: frames 500 to 2499 make 2000 values.
    ASSERT_EQ(component_->floats.size(), 2000u);
    // Checks every 41st value. The first is frame 500: 500 * 200 = 100000, divided by 2^23, the
    // full scale of 24 bits, about 0.0119.
    for (std::size_t i = 0; i < 2000; i += 41)
        EXPECT_FLOAT_EQ(component_->floats[i], (500 + i) * 200 / 8388608.0f) << i;
    EXPECT_EQ(component_->sink, &sinkWord_);
    // Comparing the whole list fixes the order and also fails on an extra or repeated call.
    EXPECT_EQ(component_->calls,
              (std::vector<std::string>{"algorithm 3", "ratio 1.000000", "shift 0.000000",
                                        "mode 1", "params 0.250000 4.000000", "sink"}));
}

TEST_F(PitchDetectTest, AMultipleOfFourteenTakesTheClipsOwnAlgorithm) {
    CAudEvent* clip = Clip(MonoWave("m.wav", 100));
    struct Case {
        std::int32_t given, own;
        std::string expected;
    };
    // 17 leaves 3 when divided by 14, so the clip's own 9 is ignored. 14, 28 and 0 leave nothing,
    // so the clip's own value counts: 5 stays 5, 0 stays 0, and the negative -2 is expected as 0.
    for (const Case& c : {Case{17, 9, "algorithm 3"}, Case{14, 5, "algorithm 5"},
                          Case{28, 0, "algorithm 0"}, Case{0, -2, "algorithm 0"}}) {
        // All cases share one component, so the calls of the previous case must go before the
        // first entry is looked at.
        component_->calls.clear();
        PitchDetectRequest r = Request(0, 100, c.given);
        r.eventAlgorithm = c.own;
        ASSERT_TRUE(DetectPitch(clip, r));
        // Stops the test before front() is called on an empty list, which would be undefined.
        ASSERT_FALSE(component_->calls.empty());
        EXPECT_EQ(component_->calls.front(), c.expected) << c.given;
    }
}

TEST_F(PitchDetectTest, ASixteenBitMonoClipReachesTheComponentSampleForSample) {
    // The formula gives -30000 to 29999, which fits 16 bits, and repeats only after 60000 samples,
    // so lost, doubled or swapped blocks show up.
    CAudEvent* clip = Clip(Wave("m.wav", 1, 16, 70000, [](std::int64_t i) {
        return static_cast<std::int32_t>((i * 37) % 60000 - 30000);
    }));
    ASSERT_TRUE(DetectPitch(clip, Request(1000, 69000, 1)));
    // The format has to stay 16-bit PCM; a detour through float would put the samples in the other
    // list.
    EXPECT_EQ(component_->InputFormat()->wFormatTag, WAVE_FORMAT_PCM);
    ASSERT_EQ(component_->shorts.size(), 68000u);
    // The request starts at frame 1000, so entry 0 must be 37000 - 30000 = 7000. ASSERT stops at
    // the first mismatch instead of reporting up to 68000.
    for (std::size_t i = 0; i < 68000; ++i)
        ASSERT_EQ(component_->shorts[i], static_cast<std::int16_t>(((1000 + i) * 37) % 60000 - 30000))
            << i;
}

TEST_F(PitchDetectTest, ACancelAnswersFalseWithAbortAsTheLastStatus) {
    CAudEvent* clip = Clip(MonoWave("m.wav", 30000));
    aud_fx_test::CancelAt cancel(2);
    SetAudProgressAdvise(&cancel);
    // Takes whatever status is already there, so that the E_ABORT read below can only come from
    // this run.
    TakeLastAudioError();
    EXPECT_FALSE(DetectPitch(clip, Request(0, 30000, 1)));
    EXPECT_EQ(TakeLastAudioError(), E_ABORT);
}

TEST_F(PitchDetectTest, AFinishedRunLeavesItsSuccessInTheStatusWord) {
    CAudEvent* clip = Clip(MonoWave("m.wav", 3000));
    // An earlier operation's failure must not outlive a run that went well.
    SetLastAudioError(E_OUTOFMEMORY);
    ASSERT_TRUE(DetectPitch(clip, Request(0, 3000, 1)));
    // Any success code will do, not just S_OK; the failure set beforehand must be gone.
    EXPECT_TRUE(SUCCEEDED(PeekLastAudioError())) << std::hex << PeekLastAudioError();
}

TEST_F(PitchDetectTest, WithoutAComponentTheAnswerIsFalseAtOnce) {
    CAudEvent* clip = Clip(MonoWave("m.wav", 100));
    // Only the layer's pointers are cleared. The fixture still holds the component, so its call
    // list can be read to show that DetectPitch never reached it.
    SetAudPitchTime(nullptr, nullptr);
    TakeLastAudioError();
    EXPECT_FALSE(DetectPitch(clip, Request(0, 100, 1)));
    EXPECT_TRUE(component_->calls.empty());
    // The missing component is reported by the return value alone; no error status is left behind.
    EXPECT_EQ(TakeLastAudioError(), S_OK);
}

}  // namespace

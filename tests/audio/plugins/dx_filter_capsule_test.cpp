// The plug-in capsule as a node: a filter scripted in the test (channel
// ranges on each side, how many buffers it emits per input, a per-channel
// gain, an optional soft-synth face) runs in the capsule's private graph on
// buffers of a real engine pool.
#include "audio/plugins/host/dx_filter_capsule.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "audio/graph/surround_config.h"
#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "interfaces/mfx_filters.h"
#include "platform/media/base_filter.h"
#include "tests/support/fake_plugin_linker.h"
#include "tests/support/plugins/test_plugin_kit.h"

namespace {

using platform::com::ComPtr;

constexpr LONG kCapFrames = 64;
const CLSID kCapFilterClsid = platform::com::guidOf("6F0C31D2-5B7E-4A0B-9C3D-2E1F4A5B6C7D");

// Read by the filter on its calls and not copied into the pins, so a test can change `emit`
// between two inputs. The defaults describe one input and one output, mono or stereo, at half
// gain.
struct CapScript {
    int inMin = 1, inMax = 2;    // channel range the input accepts
    int outMin = 1, outMax = 2;  // and the output
    int emit = 1;                // buffers delivered per input
    bool perChannelGain = false; // channel k × (k + 1), else × 0.5
    bool softSynth = false;
    bool linker = false;         // answers the linker face
    int inputs = 1;              // input pins (1 or 2)
    int outputs = 1;             // output pins (0 to 2)
};

class CapFilter;

// Shared by both pin classes: accepts 32-bit audio described by a WAVEFORMATEX whose channel count
// lies in lo..hi, both ends included. A null type or a missing format block is refused like a
// wrong one.
HRESULT CapCheck(const CMediaType* type, int lo, int hi) {
    if (!type || type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX* wave = type->WaveFormat();
    if (!wave || wave->wBitsPerSample != 32 || wave->nChannels < lo || wave->nChannels > hi)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Passes on what CapIn::Receive computes. Its accepted channel range comes from the filter's
// script, so tests can force a negotiation to fail.
class CapOut final : public CBaseOutputPin {
public:
    CapOut(CapFilter* f, std::recursive_mutex* lock, HRESULT* status, const char16_t* name);
    HRESULT CheckMediaType(const CMediaType* type) override;
    // Proposes no formats of its own, so a connection rests on the types the other side offers to
    // CheckMediaType.
    HRESULT GetMediaType(int, CMediaType*) override { return VFW_S_NO_MORE_ITEMS; }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        request->cBuffers = 2;
        // 64 frames × 8 channels × 4 bytes = 2048, enough for the widest range a test scripts.
        request->cbBuffer = kCapFrames * 8 * 4;
        ALLOCATOR_PROPERTIES got{};
        return allocator->SetProperties(request, &got);
    }

private:
    // Not owned: the pin is a member of this filter and lives exactly as long.
    CapFilter* m_cap;
};

// The filter's processing happens in this pin's Receive, on the thread that pushes the sample, so
// outputs are queued before the push returns.
class CapIn final : public CBaseInputPin {
public:
    CapIn(CapFilter* f, std::recursive_mutex* lock, HRESULT* status, int index);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;

private:
    CapFilter* m_cap;
    // Tells the two inputs apart, in lastInput and as the 1000 per input added to the audio.
    int m_index;
};

// The filter under the capsule. It records what reaches it (last sample, byte count, input, number
// of stops, soft-synth calls) so tests can look at the filter's side as well as the capsule's
// output.
class CapFilter final : public CBaseFilter, public test_plugin_kit::QuietSoftSynth<IMfxSoftSynth> {
public:
    // The pins keep the addresses of the lock and status. Both are declared before the pins, so
    // they are constructed by the time a pin constructor runs.
    explicit CapFilter(const CapScript& s)
        : CBaseFilter("CapFilter", &m_lock, kCapFilterClsid),
          script(s),
          m_in(this, &m_lock, &m_status, 0),
          m_in2(this, &m_lock, &m_status, 1),
          m_out(this, &m_lock, &m_status, u"Out"),
          m_out2(this, &m_lock, &m_status, u"Out 2"),
          linkerFace(static_cast<CBaseFilter*>(this)) {}

    // The two optional faces exist only when the script asks for them; otherwise the request falls
    // through to the base class. Both hand out a reference counted on the filter, whose lifetime
    // they share.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (script.softSynth && riid == platform::com::uuidof<IMfxSoftSynth>()) {
            *out = static_cast<IMfxSoftSynth*>(this);
            AddRef();
            return S_OK;
        }
        if (script.linker && riid == platform::com::uuidof<IPluginLinker>()) {
            *out = static_cast<IPluginLinker*>(&linkerFace);
            AddRef();
            return S_OK;
        }
        return CBaseFilter::QueryInterface(riid, out);
    }
    // Both bases declare reference counting; these two overrides send them to the one count in
    // CBaseFilter.
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    // Inputs first, then outputs, as many of each as the script asks.
    int GetPinCount() override { return script.inputs + script.outputs; }
    CBasePin* GetPin(int n) override {
        // An index past the scripted pins gives null, even though the second pin objects exist in
        // the filter.
        if (n < 0 || n >= GetPinCount())
            return nullptr;
        // With two inputs and one output, n = 0 and 1 are the inputs and n = 2 is the first
        // output.
        if (n < script.inputs)
            return n == 0 ? &m_in : &m_in2;
        return n - script.inputs == 0 ? static_cast<CBasePin*>(&m_out) : &m_out2;
    }
    HRESULT Stop() override {
        // Counted before the base does its work. Tests compare the count before and after a call
        // to see whether the graph was restarted.
        ++stops;
        return CBaseFilter::Stop();
    }

    HRESULT OnStart(std::int32_t t) override {
        // The journal keeps order as well as values, so a test can check that stop came before
        // start.
        journal.push_back("start " + std::to_string(t));
        return S_OK;
    }
    HRESULT OnStop(std::int32_t t) override {
        journal.push_back("stop " + std::to_string(t));
        return S_OK;
    }

    CapIn& In() { return m_in; }
    // Zero gives the first output; other values give the second without a range check.
    CapOut& Out(int o = 0) { return o == 0 ? m_out : m_out2; }

    CapScript script;
    // Holds no reference, so it may be compared with a pointer but not used to reach the sample.
    IMediaSample* lastReceived = nullptr;  // identity only
    LONG lastReceivedBytes = 0;
    int receives = 0;
    int lastInput = -1;
    int stops = 0;
    std::vector<std::string> journal;

private:
    // Private, so a test cannot delete the filter or put it on the stack; it goes away when the
    // last reference is released.
    ~CapFilter() override = default;
    // One lock for the filter and its four pins, recursive so that a thread already inside may
    // enter again.
    std::recursive_mutex m_lock;
    HRESULT m_status = S_OK;
    CapIn m_in;
    CapIn m_in2;
    CapOut m_out;
    CapOut m_out2;

public:
    vexil_test::FakePluginLinker linkerFace;
};

CapOut::CapOut(CapFilter* f, std::recursive_mutex* lock, HRESULT* status, const char16_t* name)
    : CBaseOutputPin("CapOut", f, lock, status, name), m_cap(f) {}
HRESULT CapOut::CheckMediaType(const CMediaType* type) {
    return CapCheck(type, m_cap->script.outMin, m_cap->script.outMax);
}
CapIn::CapIn(CapFilter* f, std::recursive_mutex* lock, HRESULT* status, int index)
    : CBaseInputPin("CapIn", f, lock, status, index == 0 ? u"In" : u"In 2"),
      m_cap(f),
      m_index(index) {}
HRESULT CapIn::CheckMediaType(const CMediaType* type) {
    return CapCheck(type, m_cap->script.inMin, m_cap->script.inMax);
}

HRESULT CapIn::Receive(IMediaSample* sample) {
    // The base class decides first whether the pin may take data. Anything but S_OK goes straight
    // back and leaves the records below untouched.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    // Recorded before any output is made, so an input counts as received even when the script
    // emits nothing.
    m_cap->lastReceived = sample;
    m_cap->lastReceivedBytes = sample->GetActualDataLength();
    ++m_cap->receives;
    m_cap->lastInput = m_index;
    // Taken from the connected format, so it follows a reconnection at another channel count.
    const int ch = CurrentMediaType().WaveFormat()->nChannels;
    BYTE* src = nullptr;
    if (FAILED(hr = sample->GetPointer(&src)))
        return hr;
    const LONG bytes = sample->GetActualDataLength();
    // Output o of input j carries + 100 o + 1000 j, so each path is told apart.
    for (int n = 0; n < m_cap->script.emit * m_cap->script.outputs; ++n) {
        // Goes round the outputs: two buffers on two outputs give o = 0, 1, 0, 1 and buffer
        // numbers n / outputs = 0, 0, 1, 1. With no outputs the loop does not start, so this never
        // divides by zero.
        const int o = n % m_cap->script.outputs;
        IMediaSample* out = nullptr;
        // Comes with a reference that is released after Deliver. Failing here ends the call with
        // that error, and output already delivered stays delivered.
        if (FAILED(hr = m_cap->Out(o).GetDeliveryBuffer(&out, nullptr, nullptr, 0)))
            return hr;
        BYTE* dst = nullptr;
        out->GetPointer(&dst);
        const LONG count = bytes / 4;
        for (LONG i = 0; i < count; ++i) {
            float v = 0;
            std::memcpy(&v, src + i * 4, 4);
            // i % ch is the channel of an interleaved float: with six channels float 8 belongs to
            // channel 2 and is multiplied by 3.
            v *= m_cap->script.perChannelGain ? static_cast<float>(i % ch + 1) : 0.5f;
            // For float 4 at half gain, the second buffer on output 1 of input 1 carries 2 + 1 +
            // 100 + 1000 = 1103.
            v += static_cast<float>(n / m_cap->script.outputs + 100 * o + 1000 * m_index);
            std::memcpy(dst + i * 4, &v, 4);
        }
        out->SetActualDataLength(bytes);
        hr = m_cap->Out(o).Deliver(out);
        // Released before the Deliver result is looked at, so a failure does not leak the buffer.
        out->Release();
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// ---- fixture ---------------------------------------------------------------------

class DxFilterCapsuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before a capsule exists and given back in TearDown after the capsule is destroyed.
        ProgramAudRefClockHook().EnsureAudRefClock();
        ASSERT_EQ(CreateAudMemAllocator(pool.GetAddressOf(), "capsule pool"), S_OK);
        // The engine's buffers come from a pool of their own here, so that
        // they outlive a disconnection of the capsule's graph.
        ASSERT_EQ(CreateAudMemAllocator(engine.GetAddressOf(), "engine pool"), S_OK);
        // Eight buffers of 2048 bytes, room for 64 frames of eight channels.
        ALLOCATOR_PROPERTIES want{8, kCapFrames * 8 * 4, 1, 0};
        ALLOCATOR_PROPERTIES got{};
        ASSERT_EQ(engine->SetProperties(&want, &got), S_OK);
        ASSERT_EQ(engine->Commit(), S_OK);
    }
    void TearDown() override {
        // The capsule goes first, since it still has the filter in its graph; then the test's own
        // reference, and last the pool the samples came from.
        capsule.reset();
        // Null in tests that did not call Build, or that have already released it.
        if (filter)
            filter->Release();
        engine->Decommit();
        ProgramAudRefClockHook().ReleaseAudRefClock();
    }

    // A connected, running capsule at 48 kHz, 64-frame blocks.
    void Build(const CapScript& s, CSurroundConfig* surround = nullptr) {
        // Overwrites both `capsule` and `filter`. A test that builds twice must first reset the
        // capsule and release the old filter, or the reference it held is lost.
        capsule = std::make_unique<CDxFilterCapsule>();
        ASSERT_EQ(capsule->CreateGraph(), S_OK);
        ASSERT_EQ(capsule->SetSampleRate(48000), S_OK);
        ASSERT_EQ(capsule->SetBlockSizes(kCapFrames, kCapFrames), S_OK);
        ASSERT_EQ(capsule->SetAllocator(pool.Get()), S_OK);
        if (surround) {
            ASSERT_EQ(capsule->SetSurroundConfig(surround), S_OK);
        }
        filter = new CapFilter(s);  // born with the reference the test holds
        ASSERT_EQ(capsule->SetFilter(filter), S_OK);
        // Connects while the graph is stopped; Pause and Run follow once both sides have agreed on
        // a format.
        ASSERT_EQ(capsule->Reconnect(), S_OK);
        ASSERT_TRUE(capsule->IsConnected());
        ASSERT_EQ(capsule->Pause(), S_OK);
        ASSERT_EQ(capsule->Run(), S_OK);
    }

    // A pool sample of `bytes` filled with value i at float i.
    ComPtr<IMediaSample> Sample(LONG bytes, BOOL tail = FALSE, bool discontinuity = false) {
        ComPtr<IMediaSample> s;
        EXPECT_EQ(engine->GetBuffer(s.GetAddressOf(), nullptr, nullptr, 0), S_OK);
        BYTE* p = nullptr;
        s->GetPointer(&p);
        // A size of 0 writes nothing and gives an empty sample, which the tail test uses as an
        // idle cycle.
        for (LONG i = 0; i < bytes / 4; ++i) {
            const float v = static_cast<float>(i);
            std::memcpy(p + i * 4, &v, 4);
        }
        s->SetActualDataLength(bytes);
        // This flag and the tail flag are written whether set or not, so a reused pool buffer
        // brings nothing over from its last use.
        s->SetDiscontinuity(discontinuity ? TRUE : FALSE);
        CAudMediaSample::FromSample(s.Get())->SetChainFlag(tail);
        return s;
    }

    // The allocator given to the capsule; `engine` supplies the samples the tests push in.
    ComPtr<IMemAllocator> pool;
    ComPtr<IMemAllocator> engine;
    std::unique_ptr<CDxFilterCapsule> capsule;
    CapFilter* filter = nullptr;
};

// The index counts floats, not frames: in a stereo buffer index 2 is the left channel of frame 1.
float CapFloat(IMediaSample* s, LONG index) {
    BYTE* p = nullptr;
    s->GetPointer(&p);
    float v = 0;
    std::memcpy(&v, p + index * 4, 4);
    return v;
}

// ---- without a graph, and the fixed answers ------------------------------------------

TEST_F(DxFilterCapsuleTest, OperationsWithoutAGraphAndSecondGraph) {
    CDxFilterCapsule bare;
    IMediaSample* out = nullptr;
    std::uint32_t n = 0;
    // Without a graph, PutInput, GetOutput, Stop and GetInputCount answer E_FAIL, while
    // SetAllocator, Reconnect and ReconfigureAllocator answer E_UNEXPECTED. Asking for the state
    // still works and gives 0.
    EXPECT_EQ(bare.PutInput(0, nullptr), E_FAIL);
    EXPECT_EQ(bare.GetOutput(0, &out), E_FAIL);
    EXPECT_EQ(bare.Stop(), E_FAIL);
    EXPECT_EQ(bare.SetAllocator(pool.Get()), E_UNEXPECTED);
    EXPECT_EQ(bare.Reconnect(), E_UNEXPECTED);
    EXPECT_EQ(bare.ReconfigureAllocator(4096, -1), E_UNEXPECTED);
    EXPECT_EQ(bare.GetInputCount(&n), E_FAIL);
    EXPECT_EQ(bare.GetState(&n), S_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(bare.IsConnected());

    ASSERT_EQ(bare.CreateGraph(), S_OK);
    CDxFilterGraph* first = bare.Graph();
    // The second call is refused and the first graph stays in place.
    EXPECT_EQ(bare.CreateGraph(), E_UNEXPECTED);
    EXPECT_EQ(bare.Graph(), first);
    std::int32_t id = -1;
    EXPECT_EQ(bare.AddInputStream(&id), E_FAIL);
    EXPECT_EQ(bare.RemoveOutputStream(0), E_FAIL);
    EXPECT_EQ(bare.GetInputId(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(bare.GetInputId(0, &id), E_INVALIDARG);  // no filter: no streams
    EXPECT_EQ(bare.GetOutputIndex(1, &n), E_INVALIDARG);
    EXPECT_EQ(bare.GetOutputIndex(-1, &n), E_INVALIDARG);
    std::uint32_t rate = 0;
    EXPECT_EQ(bare.GetSampleRate(&rate), S_OK);
    // The rate before one is set; a rate of 0 is refused below.
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(bare.SetSampleRate(0), E_INVALIDARG);
    // The same call gave E_UNEXPECTED above; now that a graph exists, the missing allocator is
    // what it reports.
    EXPECT_EQ(bare.ReconfigureAllocator(4096, -1), E_POINTER);  // no allocator
    EXPECT_EQ(bare.SetName(nullptr), E_POINTER);
    ASSERT_EQ(bare.SetName(u"Chorus"), S_OK);
    CString name;
    ASSERT_EQ(bare.GetName(&name), S_OK);
    EXPECT_TRUE(name == u"Chorus");
}

// ---- the stereo path ------------------------------------------------------------------

TEST_F(DxFilterCapsuleTest, StereoReachesTheFilterAsTheEnginesOwnSample) {
    Build({});
    auto in = Sample(kCapFrames * 8);
    ASSERT_EQ(capsule->PutInput(0, in.Get()), S_OK);
    // Pointer equality shows that stereo goes in without being copied.
    EXPECT_EQ(filter->lastReceived, in.Get());
    IMediaSample* out = nullptr;
    ASSERT_EQ(capsule->GetOutput(0, &out), S_OK);
    ASSERT_NE(out, nullptr);
    // The filter fills a buffer of its own, so the output is a different sample, though still one
    // of the program's own sample class.
    EXPECT_NE(out, in.Get());
    EXPECT_NE(CAudMediaSample::FromSample(out), nullptr);
    ASSERT_EQ(out->GetActualDataLength(), kCapFrames * 8);
    for (LONG i = 0; i < kCapFrames * 2; ++i)
        ASSERT_EQ(CapFloat(out, i), static_cast<float>(i) * 0.5f) << i;
    // Nothing more this cycle: the out sample is released and cleared.
    EXPECT_EQ(capsule->GetOutput(0, &out), S_FALSE);
    // `out` held the first buffer going in. GetOutput takes over that reference, so callers must
    // pass either null or a sample they still own.
    EXPECT_EQ(out, nullptr);
}

TEST_F(DxFilterCapsuleTest, InputAndOutputCases) {
    struct Case {
        const char* what;
        int emit;
        std::uint32_t index;
        bool nullSample;
        bool disableInput;
        bool disconnect;
        HRESULT put;
    };
    const Case cases[] = {
        {"bad index", 1, 1, false, false, false, E_INVALIDARG},
        {"null sample", 1, 0, true, false, false, E_POINTER},
        {"disabled input", 1, 0, false, true, false, S_OK},
        {"unconnected input", 1, 0, false, false, true, VFW_E_NOT_CONNECTED},
    };
    // The capsule and filter are built anew for each row, so a disabled or disconnected input does
    // not affect the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapScript s;
        s.emit = c.emit;
        Build(s);
        if (c.disableInput) {
            // Disabling is not an error for the caller: PutInput still answers S_OK, but the
            // filter sees nothing.
            ASSERT_EQ(capsule->EnableInput(0, 0), S_OK);
        }
        if (c.disconnect) {
            ASSERT_EQ(capsule->Disconnect(), S_OK);
            ASSERT_FALSE(capsule->IsConnected());
        }
        auto in = Sample(kCapFrames * 8);
        EXPECT_EQ(capsule->PutInput(c.index, c.nullSample ? nullptr : in.Get()), c.put);
        // None of the four rows lets a sample reach the filter, whatever PutInput answers.
        EXPECT_EQ(filter->receives, 0);
        if (c.disableInput) {
            EXPECT_EQ(capsule->IsInputDisabled(0), S_FALSE);
            IMediaSample* out = nullptr;
            EXPECT_EQ(capsule->GetOutput(0, &out), S_FALSE);
            EXPECT_EQ(out, nullptr);
        }
        if (c.disconnect) {
            // The refused sample was still counted: a tail now owes its bytes.
            // Connections are made while stopped; Run (unlike Pause) keeps
            // the counters.
            ASSERT_EQ(capsule->Stop(), S_OK);
            ASSERT_EQ(capsule->Reconnect(), S_OK);
            ASSERT_EQ(capsule->Run(), S_OK);
            ASSERT_TRUE(capsule->IsConnected());
            // The filter must stay silent here, because real output would clear the debt this row
            // wants to measure.
            filter->script.emit = 0;
            auto tail = Sample(kCapFrames * 8, TRUE);
            ASSERT_EQ(capsule->PutInput(0, tail.Get()), S_OK);
            IMediaSample* out = nullptr;
            ASSERT_EQ(capsule->GetOutput(0, &out), S_OK);
            // Two inputs of 512 bytes are owed, the refused one and the tail: 64 × 16 = 1024, cut
            // to what one buffer holds.
            EXPECT_EQ(out->GetActualDataLength(), out->GetSize() < kCapFrames * 16
                                                      ? out->GetSize()
                                                      : kCapFrames * 16);
            out->Release();
        }
        capsule.reset();
        filter->Release();
        // Cleared so that neither the next Build nor TearDown releases this filter again.
        filter = nullptr;
    }
}

TEST_F(DxFilterCapsuleTest, UncollectedOutputIsDiscardedAndASecondBufferWaits) {
    CapScript s;
    s.emit = 2;
    Build(s);
    auto a = Sample(kCapFrames * 8);
    ASSERT_EQ(capsule->PutInput(0, a.Get()), S_OK);
    // Not collected: the next cycle starts afresh.
    ASSERT_EQ(capsule->PutInput(0, a.Get()), S_OK);
    IMediaSample* out = nullptr;
    ASSERT_EQ(capsule->GetOutput(0, &out), S_OK);
    EXPECT_EQ(CapFloat(out, 2), 1.0f);  // the first buffer: 2 × 0.5 + 0
    // `out` still holds the first buffer; the call releases it before handing over the second.
    ASSERT_EQ(capsule->GetOutput(0, &out), S_OK);
    EXPECT_EQ(CapFloat(out, 2), 2.0f);  // the second: 2 × 0.5 + 1
    // Two inputs made four buffers, yet two reads empty the queue, so the first input's pair was
    // dropped by the second PutInput.
    EXPECT_EQ(capsule->GetOutput(0, &out), S_FALSE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(DxFilterCapsuleTest, ATailRingsOutInZeroFilledBuffersUntilRealOutput) {
    CapScript s;
    // The filter takes input and emits nothing, so the capsule's count of bytes in runs ahead of
    // its count of bytes out.
    s.emit = 0;
    Build(s);
    IMediaSample* out = nullptr;
    const LONG bytes = kCapFrames * 8;
    for (int i = 0; i < 3; ++i) {  // the filter holds everything, no tail yet
        auto in = Sample(bytes);
        ASSERT_EQ(capsule->PutInput(0, in.Get()), S_OK);
        // Without the tail flag the missing output is not made up with silence.
        ASSERT_EQ(capsule->GetOutput(0, &out), S_FALSE);
    }
    auto last = Sample(bytes, TRUE);
    ASSERT_EQ(capsule->PutInput(0, last.Get()), S_OK);
    ASSERT_EQ(capsule->GetOutput(0, &out), S_OK);
    ASSERT_NE(out, nullptr);
    const LONG size = out->GetSize();
    // Three held inputs and the tail itself: 4 × 512 = 2048 bytes.
    LONG owed = 4 * bytes;
    LONG got = 0;
    // One call gives at most one buffer. With 1024-byte buffers, for example, the 2048 bytes would
    // take two cycles.
    EXPECT_EQ(out->GetActualDataLength(), std::min(owed, size));
    EXPECT_TRUE(IsZeroFilled(out, TRUE));
    EXPECT_TRUE(CAudMediaSample::FromSample(out)->GetChainFlag());
    got += out->GetActualDataLength();
    // Later cycles without the tail flag keep ringing until the debt is paid.
    while (got < owed) {
        // Empty inputs add nothing to the debt, so what remains shrinks by exactly what was handed
        // out. If the first buffer paid it all, the loop does not run.
        auto in = Sample(0);
        ASSERT_EQ(capsule->PutInput(0, in.Get()), S_OK);
        ASSERT_EQ(capsule->GetOutput(0, &out), S_OK);
        EXPECT_EQ(out->GetActualDataLength(), std::min(owed - got, size));
        EXPECT_TRUE(IsZeroFilled(out, TRUE));
        got += out->GetActualDataLength();
    }
    EXPECT_EQ(got, owed);
    auto idle = Sample(0);
    ASSERT_EQ(capsule->PutInput(0, idle.Get()), S_OK);
    // Once in and out balance, an idle cycle gives nothing, and the call clears the pointer left
    // from the last buffer.
    EXPECT_EQ(capsule->GetOutput(0, &out), S_FALSE);
    EXPECT_EQ(out, nullptr);

    // Cut short: real output clears what is still owed.
    auto again = Sample(bytes, TRUE);
    ASSERT_EQ(capsule->PutInput(0, again.Get()), S_OK);
    ASSERT_EQ(capsule->GetOutput(0, &out), S_OK);  // silence
    filter->script.emit = 1;
    auto real = Sample(bytes);
    ASSERT_EQ(capsule->PutInput(0, real.Get()), S_OK);
    ASSERT_EQ(capsule->GetOutput(0, &out), S_OK);
    EXPECT_FALSE(IsZeroFilled(out, FALSE));
    EXPECT_EQ(out->GetActualDataLength(), bytes);
    // Back to holding. This input has no tail flag and the earlier debt is gone, so no silence may
    // follow.
    filter->script.emit = 0;
    auto quiet = Sample(bytes);
    ASSERT_EQ(capsule->PutInput(0, quiet.Get()), S_OK);
    EXPECT_EQ(capsule->GetOutput(0, &out), S_FALSE);
}

TEST_F(DxFilterCapsuleTest, ADiscontinuityRestartsOnlyWhileDataIsHeldAndKeepsThePool) {
    Build({});
    auto plain = Sample(kCapFrames * 8);
    ASSERT_EQ(capsule->PutInput(0, plain.Get()), S_OK);
    IMediaSample* out = nullptr;
    ASSERT_EQ(capsule->GetOutput(0, &out), S_OK);
    out->Release();
    // Must be nulled after the manual release: GetOutput releases what it finds in `out`, and a
    // stale pointer would be released twice.
    out = nullptr;
    // Compared as a difference, because building the graph may already have stopped the filter.
    const int stops = filter->stops;
    auto jump = Sample(kCapFrames * 8, FALSE, true);
    ASSERT_EQ(capsule->PutInput(0, jump.Get()), S_OK);  // in == out: no restart
    EXPECT_EQ(filter->stops, stops);
    ASSERT_EQ(capsule->GetOutput(0, &out), S_OK);
    out->Release();
    out = nullptr;

    filter->script.emit = 0;  // now the filter holds a buffer
    auto held = Sample(kCapFrames * 8);
    ASSERT_EQ(capsule->PutInput(0, held.Get()), S_OK);
    auto* cap = static_cast<CAudMemAllocator*>(pool.Get());
    // Taken before the restart and compared after it, to show that restarting neither frees nor
    // regrows the pool.
    const LONG allocated = cap->AllocatedCount();
    filter->script.emit = 1;
    auto jump2 = Sample(kCapFrames * 8, FALSE, true);
    BYTE* jumpData = nullptr;
    jump2->GetPointer(&jumpData);
    ASSERT_EQ(capsule->PutInput(0, jump2.Get()), S_OK);
    // Exactly one restart, caused by the discontinuity arriving while the filter held a buffer.
    EXPECT_EQ(filter->stops, stops + 1);
    std::uint32_t state = 0;
    ASSERT_EQ(capsule->GetState(&state), S_OK);
    // The capsule is back in the running state without the test calling Run.
    EXPECT_EQ(state, IAudioProcessor::kRunning);
    EXPECT_TRUE(cap->IsCommitted());
    EXPECT_EQ(cap->AllocatedCount(), allocated);
    // The sample in hand still points into the pool's block.
    BYTE* after = nullptr;
    jump2->GetPointer(&after);
    EXPECT_EQ(after, jumpData);
    ASSERT_EQ(capsule->GetOutput(0, &out), S_OK);
    // Float 4 × 0.5 = 2: the sample that caused the restart was itself processed afterwards, not
    // lost.
    EXPECT_EQ(CapFloat(out, 4), 2.0f);
    out->Release();
}

TEST_F(DxFilterCapsuleTest, RateBlockSizesAndChannelCountsReconnectOnlyOnChange) {
    Build({});
    EXPECT_EQ(capsule->SetSampleRate(0), E_INVALIDARG);
    EXPECT_TRUE(capsule->IsConnected());
    const int connects = filter->In().IsConnected() ? 1 : 0;
    ASSERT_EQ(connects, 1);
    IPin* peerBefore = nullptr;
    filter->In().ConnectedTo(&peerBefore);
    // This and the next two calls repeat values already in force: 48000 Hz, two channels and
    // 64-frame blocks.
    ASSERT_EQ(capsule->SetSampleRate(48000), S_OK);
    EXPECT_EQ(capsule->SetInputChannels(0, 2), S_OK);
    EXPECT_EQ(capsule->SetBlockSizes(kCapFrames, kCapFrames), S_OK);
    // Nothing was torn down: the filter's allocator choice is the same.
    IPin* peerAfter = nullptr;
    filter->In().ConnectedTo(&peerAfter);
    EXPECT_EQ(peerAfter, peerBefore);
    // ConnectedTo hands out a reference with the pin, so both must be given back.
    peerBefore->Release();
    peerAfter->Release();

    ASSERT_EQ(capsule->SetSampleRate(44100), S_OK);
    EXPECT_TRUE(capsule->IsConnected());
    // The format on the filter's own pin shows that a real change of rate reconnected the graph
    // instead of just being stored.
    EXPECT_EQ(filter->In().CurrentMediaType().WaveFormat()->nSamplesPerSec, 44100u);
    std::uint32_t frames = 0;
    std::uint32_t maxFrames = 0;
    ASSERT_EQ(capsule->SetBlockSizes(32, 128), S_OK);
    ASSERT_EQ(capsule->GetBlockSizes(&frames, &maxFrames), S_OK);
    EXPECT_EQ(frames, 32u);
    EXPECT_EQ(maxFrames, 128u);
    EXPECT_TRUE(capsule->IsConnected());
    std::uint32_t channels = 0;
    ASSERT_EQ(capsule->GetOutputChannels(0, &channels), S_OK);
    EXPECT_EQ(channels, 2u);
}

TEST_F(DxFilterCapsuleTest, AStereoOnlyOutputConnectsAtTwoAfterAMonoInput) {
    CapScript s;
    // The output refuses mono while the input still accepts one or two channels.
    s.outMin = 2;
    Build(s);
    // The output would follow to one channel, which the filter refuses, so the capsule settles on
    // two for the output and leaves the input mono.
    ASSERT_EQ(capsule->SetInputChannels(0, 1), S_OK);
    std::uint32_t channels = 0;
    ASSERT_EQ(capsule->GetInputChannels(0, &channels), S_OK);
    EXPECT_EQ(channels, 1u);
    ASSERT_EQ(capsule->GetOutputChannels(0, &channels), S_OK);
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(filter->Out().CurrentMediaType().WaveFormat()->nChannels, 2);
    EXPECT_EQ(filter->In().CurrentMediaType().WaveFormat()->nChannels, 1);
    // Keeping counts, an output the filter refuses is an error.
    EXPECT_EQ(capsule->SetOutputChannels(0, 1), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_FALSE(capsule->IsConnected());
}

TEST_F(DxFilterCapsuleTest, EnablingAnOutputConnectsItAndDisablingGivesNothing) {
    Build({});
    // Disabling takes the filter's pin out of its connection; it does not merely discard what
    // arrives there.
    ASSERT_EQ(capsule->EnableOutput(0, 0), S_OK);
    EXPECT_FALSE(filter->Out().IsConnected());
    EXPECT_EQ(capsule->IsOutputDisabled(0), S_FALSE);
    auto in = Sample(kCapFrames * 8);
    IMediaSample* out = nullptr;
    // The result is left unchecked, since the filter has no connected output to deliver to; what
    // matters is that GetOutput has nothing.
    capsule->PutInput(0, in.Get());
    EXPECT_EQ(capsule->GetOutput(0, &out), S_FALSE);
    ASSERT_EQ(capsule->EnableOutput(0, 1), S_OK);
    EXPECT_TRUE(filter->Out().IsConnected());
    std::uint32_t state = 0;
    capsule->GetState(&state);
    // Reconnecting the output ends in the running state again, with no call to Run.
    EXPECT_EQ(state, IAudioProcessor::kRunning);
    ASSERT_EQ(capsule->PutInput(0, in.Get()), S_OK);
    ASSERT_EQ(capsule->GetOutput(0, &out), S_OK);
    out->Release();
    EXPECT_EQ(capsule->IsOutputDisabled(3), E_INVALIDARG);
    std::int32_t id = -1;
    // Starts at a value that is not the answer, so the check below proves that the call wrote it.
    std::uint32_t index = 9;
    EXPECT_EQ(capsule->GetOutputId(0, &id), S_OK);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(capsule->GetInputIndex(0, &index), S_OK);
    EXPECT_EQ(index, 0u);
}

TEST_F(DxFilterCapsuleTest, RestartGraphTellsASoftSynthWithTheValue) {
    CapScript s;
    s.softSynth = true;
    Build(s);
    const int stops = filter->stops;
    ASSERT_EQ(capsule->RestartGraph(4800), S_OK);
    EXPECT_EQ(filter->stops, stops + 1);
    // The value passed in reaches both calls, stop before start. Comparing the whole journal also
    // shows that Build's Pause and Run wrote no entries.
    EXPECT_EQ(filter->journal, (std::vector<std::string>{"stop 4800", "start 4800"}));
    std::uint32_t state = 0;
    capsule->GetState(&state);
    EXPECT_EQ(state, IAudioProcessor::kRunning);
}

// ---- surround --------------------------------------------------------------------------

class DxFilterCapsuleSurroundTest : public DxFilterCapsuleTest {
protected:
    // A 5.1 chain of three pair samples; pair channel c carries 100 c + frame.
    ComPtr<IMediaSample> Chain(LONG frames) {
        ComPtr<IMediaSample> head;
        for (int e = 0; e < 3; ++e) {
            ComPtr<IMediaSample> s;
            EXPECT_EQ(engine->GetBuffer(s.GetAddressOf(), nullptr, nullptr, 0), S_OK);
            BYTE* p = nullptr;
            s->GetPointer(&p);
            for (LONG f = 0; f < frames; ++f) {
                for (int k = 0; k < 2; ++k) {
                    // Steps of 100 leave room for the 16 frames used here: pair 1, k = 1, frame 5
                    // gives 305.
                    const float v = static_cast<float>(100 * (2 * e + k) + f);
                    std::memcpy(p + (f * 2 + k) * 4, &v, 4);
                }
            }
            // With frames = 0 the three samples are still chained, but empty.
            s->SetActualDataLength(frames * 8);
            if (!head) {
                head = s;
            } else {
                ComPtr<IPolyMediaSample> poly;
                head->QueryInterface(platform::com::uuidof<IPolyMediaSample>(),
                                     platform::com::ppvArg(poly.GetAddressOf()));
                // Appends to the head, so the one returned pointer stands for the whole chain.
                EXPECT_EQ(poly->AppendToChain(s.Get()), S_OK);
            }
        }
        return head;
    }

    // The capsule is given a pointer to this member. TearDown destroys the capsule before the
    // fixture's members go, so the pointer stays valid throughout.
    CSurroundConfig surround;  // 5.1 by default
};

TEST_F(DxFilterCapsuleSurroundTest, FiveOneIsSpreadOverOnePinAndGatheredIntoTheSameChain) {
    CapScript s;
    // The default range stops at two channels and would refuse the six-channel format.
    s.inMax = s.outMax = 8;
    // A different factor for each place on the pin makes a swapped channel visible in the result.
    s.perChannelGain = true;
    Build(s, &surround);
    ASSERT_EQ(capsule->SetInputChannels(0, 6), S_OK);
    std::uint32_t channels = 0;
    ASSERT_EQ(capsule->GetOutputChannels(0, &channels), S_OK);
    ASSERT_EQ(channels, 6u);
    EXPECT_EQ(filter->In().CurrentMediaType().WaveFormat()->nChannels, 6);

    // Where each surround channel sits on the filter's pin: its speaker's
    // place in the channel mask. The six places must be distinct.
    std::uint32_t mask = 0;
    ASSERT_EQ(surround.GetChannelMask(&mask), S_OK);
    EXPECT_EQ(mask, 0x3Fu);
    int place[6];
    std::uint32_t seen = 0;
    for (std::uint32_t c = 0; c < 6; ++c) {
        std::uint32_t speaker = 0;
        ASSERT_EQ(surround.GetChannelSpeaker(c, &speaker), S_OK);
        const std::uint32_t bit = SpeakerIndexToChannelMask(speaker);
        // Mask bits below the speaker's bit: for bit 0x10, 0x3F & 0x0F has four bits, so the place
        // is 4.
        place[c] = std::popcount(mask & (bit - 1));
        seen |= 1u << place[c];
    }
    // Six places from 0 to 5 fill all six bits; two channels sharing a place would leave a gap.
    ASSERT_EQ(seen, 0x3Fu);

    // A quarter of the 64-frame block, so the byte count must follow the data and not the block
    // size.
    constexpr LONG kFrames = 16;
    auto head = Chain(kFrames);
    ASSERT_EQ(capsule->PutInput(0, head.Get()), S_OK);
    ASSERT_EQ(filter->receives, 1);
    // 16 × 6 × 4 = 384 bytes in a single Receive: the three pairs were merged into one interleaved
    // buffer.
    EXPECT_EQ(filter->lastReceivedBytes, kFrames * 6 * 4);
    IMediaSample* out = nullptr;
    ASSERT_EQ(capsule->GetOutput(0, &out), S_OK);
    // The gathered result lands in the samples that went in, so the caller gets its own head back
    // with the chain still three long.
    ASSERT_EQ(out, head.Get());
    ASSERT_EQ(ChainLength(out), 3u);
    std::vector<float*> pointers(3);
    std::uint32_t count = 3;
    ASSERT_EQ(GetChainPointers(out, pointers.data(), &count, nullptr), S_OK);
    for (int e = 0; e < 3; ++e) {
        for (int k = 0; k < 2; ++k) {
            const int c = 2 * e + k;
            for (LONG f = 0; f < kFrames; ++f) {
                // Channel 3, frame 2 went in as 302 and must come back as 302 × (place + 1), in
                // the pair and side it came from.
                const float want = static_cast<float>(100 * c + f) * static_cast<float>(place[c] + 1);
                ASSERT_EQ(pointers[e][f * 2 + k], want) << "channel " << c << " frame " << f;
            }
        }
    }
    out->Release();
}

TEST_F(DxFilterCapsuleSurroundTest, AnEmptyFirstPairDeliversNothing) {
    CapScript s;
    s.inMax = s.outMax = 8;
    Build(s, &surround);
    ASSERT_EQ(capsule->SetInputChannels(0, 6), S_OK);
    auto head = Chain(0);
    // Having no frames is a success, not an error; the filter is simply not called.
    EXPECT_EQ(capsule->PutInput(0, head.Get()), S_OK);
    EXPECT_EQ(filter->receives, 0);
    IMediaSample* out = nullptr;
    EXPECT_EQ(capsule->GetOutput(0, &out), S_FALSE);
    EXPECT_EQ(out, nullptr);
}

}  // namespace

// ---- filters with other pin layouts ------------------------------------------------------

TEST_F(DxFilterCapsuleTest, EachInputAndOutputPinIsAStreamOfItsOwn) {
    struct Case {
        int inputs;
        int outputs;
    };
    const Case cases[] = {{2, 1}, {1, 2}, {2, 2}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inputs << " in, " << c.outputs << " out");
        CapScript s;
        s.inputs = c.inputs;
        s.outputs = c.outputs;
        // Nothing is built on the first pass; afterwards the previous capsule and filter must go
        // before Build overwrites both pointers.
        if (filter) {
            capsule.reset();
            filter->Release();
            filter = nullptr;
        }
        Build(s);
        std::uint32_t n = 0;
        ASSERT_EQ(capsule->GetInputCount(&n), S_OK);
        EXPECT_EQ(n, static_cast<std::uint32_t>(c.inputs));
        ASSERT_EQ(capsule->GetOutputCount(&n), S_OK);
        EXPECT_EQ(n, static_cast<std::uint32_t>(c.outputs));
        for (int j = 0; j < c.inputs; ++j) {
            SCOPED_TRACE(testing::Message() << "input " << j);
            auto in = Sample(kCapFrames * 8);
            ASSERT_EQ(capsule->PutInput(static_cast<std::uint32_t>(j), in.Get()), S_OK);
            // The stream index given to PutInput selects the filter's pin of the same number.
            EXPECT_EQ(filter->lastInput, j);
            EXPECT_EQ(filter->lastReceived, in.Get());
            for (int o = 0; o < c.outputs; ++o) {
                SCOPED_TRACE(testing::Message() << "output " << o);
                IMediaSample* out = nullptr;
                ASSERT_EQ(capsule->GetOutput(static_cast<std::uint32_t>(o), &out), S_OK);
                ASSERT_NE(out, nullptr);
                // Steps of 37 check floats 0, 37, 74 and 111, which fall on both stereo channels.
                for (LONG i = 0; i < kCapFrames * 2; i += 37)
                    ASSERT_EQ(CapFloat(out, i), static_cast<float>(i) * 0.5f + 100.0f * o + 1000.0f * j) << i;
                // One buffer per output and input; the call also releases the one just checked.
                EXPECT_EQ(capsule->GetOutput(static_cast<std::uint32_t>(o), &out), S_FALSE);
            }
        }
        // A filter without outputs takes its input and has no output stream to ask.
        IMediaSample* out = nullptr;
        // One past the last output is refused; with no outputs that is already index 0.
        EXPECT_EQ(capsule->GetOutput(static_cast<std::uint32_t>(c.outputs), &out), E_INVALIDARG);
        EXPECT_EQ(filter->receives, c.inputs);
    }
}

TEST_F(DxFilterCapsuleTest, GetLinkerAnswersTheFiltersLinkerFaceWithoutAReference) {
    CDxFilterCapsule bare;
    // Not a real object, so GetLinker may overwrite the pointer but must not release it. The null
    // check below shows that a failure clears it.
    IPluginLinker* linker = reinterpret_cast<IPluginLinker*>(0x1);
    EXPECT_EQ(bare.GetLinker(nullptr), E_INVALIDARG);
    EXPECT_EQ(bare.GetLinker(&linker), E_FAIL);  // no graph
    EXPECT_EQ(linker, nullptr);
    ASSERT_EQ(bare.CreateGraph(), S_OK);
    EXPECT_EQ(bare.GetLinker(&linker), S_FALSE);  // no filter

    Build({});
    // The default script does not offer the linker face, so a loaded filter gives the same answer
    // as no filter.
    EXPECT_EQ(capsule->GetLinker(&linker), S_FALSE);
    EXPECT_EQ(linker, nullptr);

    CapScript s;
    s.linker = true;
    // The same steps as TearDown, done by hand because Build is about to run again.
    capsule.reset();
    filter->Release();
    filter = nullptr;
    Build(s);
    // AddRef returns the raised count, so subtracting one gives the count as it was; the Release
    // restores it.
    const ULONG before = filter->AddRef() - 1;
    filter->Release();
    ASSERT_EQ(capsule->GetLinker(&linker), S_OK);
    EXPECT_EQ(linker, static_cast<IPluginLinker*>(&filter->linkerFace));
    // An unchanged count means the linker pointer is borrowed: callers must not release it, and it
    // is good only while the filter lives.
    EXPECT_EQ(filter->AddRef() - 1, before);
    filter->Release();
}

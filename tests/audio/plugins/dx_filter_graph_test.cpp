// The private plug-in graph: its float media types byte for byte, the source
// and sink pins (types, buffer sizes, allocator choice, queues), hosting a
// filter, and a real plug-in library created by class identifier that
// scales a ramp on its way from "NullSrc" to "BufRender".
#include "audio/plugins/host/dx_filter_graph.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "platform/com/class_registry.h"
#include "platform/system/dynlib.h"
#include "platform/system/registry.h"
#include "tests/audio/plugins/dx_graph_support.h"
#include "tests/support/plugins/gain_plugin.h"

namespace {

using dx_graph_test::DgFilter;
using platform::com::ComPtr;

// Copies the format block out, so one vector comparison checks both its length and its contents.
std::vector<BYTE> DfgBytes(const CMediaType& type) {
    return std::vector<BYTE>(type.pbFormat, type.pbFormat + type.cbFormat);
}

// An allocator that grants what it is asked for and remembers the request.
class DfgPlainAllocator final : public IMemAllocator {
public:
    // Only IUnknown and IMemAllocator are answered. A query for IAudMemAllocator gets
    // E_NOINTERFACE, and that is how a pin can tell this allocator from the engine's pool.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == platform::com::uuidof<IMemAllocator>()) {
            *out = static_cast<IMemAllocator*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Counts but never deletes: the object lives on the stack or inside DfgInput, so its lifetime
    // is its scope.
    ULONG Release() override { return --refs; }
    // Reports success even when it grants less than was asked. With shortBy at 1, a request for
    // 8192 bytes comes back as S_OK with 8191 in actual, so a caller has to compare the sizes
    // itself.
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        asked = *request;
        *actual = *request;
        actual->cbBuffer = request->cbBuffer - shortBy;
        return S_OK;
    }
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override {
        *props = asked;
        return S_OK;
    }
    HRESULT Commit() override { return S_OK; }
    HRESULT Decommit() override { return S_OK; }
    HRESULT GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT ReleaseBuffer(IMediaSample*) override { return E_NOTIMPL; }

    // Starts at the owner's own reference; a count of 1 later means that every borrowed reference
    // was given back.
    ULONG refs = 1;
    ALLOCATOR_PROPERTIES asked{};
    LONG shortBy = 0;
};

// The memory face of a downstream input pin offering a plain allocator.
class DfgInput final : public IMemInputPin {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts, as the object is a local of the test and nothing may free it through Release.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // The reference added here belongs to the caller, so plain.refs stays above 1 until the caller
    // releases it.
    HRESULT GetAllocator(IMemAllocator** allocator) override {
        plain.AddRef();
        *allocator = &plain;
        return S_OK;
    }
    // Keeps the bare pointer without a reference. It serves for comparing addresses only and must
    // not be followed once the allocator is released.
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL) override {
        notified = allocator;
        return S_OK;
    }
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT Receive(IMediaSample*) override { return S_OK; }
    HRESULT ReceiveMultiple(IMediaSample**, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT ReceiveCanBlock() override { return S_FALSE; }

    DfgPlainAllocator plain;
    IMemAllocator* notified = nullptr;
};

class DxFilterGraphTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(graph.Init(), S_OK); }

    // Members are destroyed in reverse order, so the graph goes first, even when a failed
    // assertion ends a test with a filter still hosted. Keep this declaration above the graph.
    std::vector<std::unique_ptr<DgFilter>> filters;  // outlive the graph
    CDxFilterGraph graph;
};

TEST_F(DxFilterGraphTest, FloatMediaTypesByteForByte) {
    ASSERT_EQ(graph.SetSampleRate(48000), S_OK);
    CMediaType stereo;
    // A channel mask of 0 gives the plain 18-byte format here; the six-channel call below passes a
    // mask and gets the 40-byte extensible one.
    ASSERT_EQ(graph.BuildAudioMediaType(&stereo, 2, 0), S_OK);
    EXPECT_EQ(stereo.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(stereo.subtype, MEDIASUBTYPE_IEEE_FLOAT);
    EXPECT_EQ(stereo.formattype, FORMAT_WaveFormatEx);
    EXPECT_EQ(stereo.lSampleSize, 8u);
    EXPECT_FALSE(stereo.bTemporalCompression);
    // Little-endian fields: tag 3 for float, 2 channels, 48000 (0xBB80) frames a second, 384000
    // (0x5DC00) bytes a second from 48000 * 8, block align 8, 32 bits, and no extra bytes.
    const std::vector<BYTE> ex = {0x03, 0x00, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00, 0x00,
                                  0xDC, 0x05, 0x00, 0x08, 0x00, 0x20, 0x00, 0x00, 0x00};
    EXPECT_EQ(DfgBytes(stereo), ex);

    CMediaType surround;
    ASSERT_EQ(graph.BuildAudioMediaType(&surround, 6, 0x3F), S_OK);
    EXPECT_EQ(surround.lSampleSize, 24u);
    // Tag 0xFFFE, 6 channels, 1152000 (0x119400) bytes a second from 48000 * 24, block align 24,
    // then 0x16 = 22 extra bytes: 32 valid bits, the mask 0x3F with one bit for each of the six
    // channels, and the sub-format.
    const std::vector<BYTE> extensible = {
        0xFE, 0xFF, 0x06, 0x00, 0x80, 0xBB, 0x00, 0x00, 0x00, 0x94, 0x11, 0x00, 0x18, 0x00,
        0x20, 0x00, 0x16, 0x00, 0x20, 0x00, 0x3F, 0x00, 0x00, 0x00,
        // the float sub-format {00000003-0000-0010-8000-00AA00389B71}
        0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38,
        0x9B, 0x71};
    EXPECT_EQ(DfgBytes(surround), extensible);
}

TEST_F(DxFilterGraphTest, SourceAndSinkPinsOfferOneTypeAndCheckWhatTheyGet) {
    // The casts give the list one element type, so both pins go through the same checks by way of
    // their base class.
    for (CBasePin* pin : {static_cast<CBasePin*>(graph.Source()->Pin(0)),
                          static_cast<CBasePin*>(graph.Sink()->Pin(0))}) {
        CMediaType type;
        EXPECT_EQ(pin->GetMediaType(0, &type), S_OK);
        EXPECT_EQ(pin->CheckMediaType(&type), S_OK);
        EXPECT_EQ(pin->GetMediaType(1, &type), VFW_S_NO_MORE_ITEMS);
        EXPECT_EQ(pin->GetMediaType(-1, &type), E_INVALIDARG);
        // Each altered copy differs from the accepted type in one field, so a refusal can be put
        // down to that field. This relies on the two failed GetMediaType calls leaving the type as
        // it was.
        CMediaType compressed = type;
        compressed.bTemporalCompression = TRUE;
        EXPECT_EQ(pin->CheckMediaType(&compressed), E_INVALIDARG);
        CMediaType video = type;
        video.majortype = GUID_NULL;
        EXPECT_EQ(pin->CheckMediaType(&video), E_INVALIDARG);
        CMediaType bare;
        bare.majortype = MEDIATYPE_Audio;
        bare.formattype = FORMAT_WaveFormatEx;
        EXPECT_EQ(pin->CheckMediaType(&bare), E_INVALIDARG);  // no format block
    }
}

TEST_F(DxFilterGraphTest, TheHostedFilterSetsThePinCounts) {
    filters.push_back(std::make_unique<DgFilter>("two-in", 2, 1));
    DgFilter& twoIn = *filters.back();
    EXPECT_EQ(graph.GetInputCount(), 0);
    ASSERT_EQ(graph.SetFilter(&twoIn), S_OK);
    EXPECT_EQ(graph.GetInputCount(), 2);
    EXPECT_EQ(graph.GetOutputCount(), 1);
    EXPECT_EQ(twoIn.joinedAs, u"Xform");
    ComPtr<IBaseFilter> held;
    ASSERT_EQ(graph.GetFilter(held.GetAddressOf()), S_OK);
    EXPECT_EQ(held.Get(), static_cast<IBaseFilter*>(&twoIn));
    // Dropped before the count is checked below; while this pointer holds the filter, refs could
    // not return to 1.
    held = nullptr;

    // No filter: the source and sink keep their pins but count none.
    ASSERT_EQ(graph.SetFilter(nullptr), S_OK);
    EXPECT_EQ(twoIn.graph, nullptr);
    EXPECT_EQ(twoIn.refs, 1u);
    EXPECT_EQ(graph.Source()->GetPinCount(), 2);
    EXPECT_EQ(graph.Sink()->GetPinCount(), 1);
    EXPECT_EQ(graph.GetInputCount(), 0);
    // The two failures differ: E_POINTER says that no filter is hosted, E_INVALIDARG that the
    // caller gave nowhere to put one.
    EXPECT_EQ(graph.GetFilter(held.GetAddressOf()), E_POINTER);
    EXPECT_EQ(graph.GetFilter(nullptr), E_INVALIDARG);
}

// The larger block size, 1024 frames, sets the buffer, with 4 bytes a sample and never fewer than
// two channels: mono and stereo both need 8192 bytes, six channels need 24576.
TEST_F(DxFilterGraphTest, SourceBuffersAreSizedForTwoChannelsAtLeast) {
    ASSERT_EQ(graph.SetBlockSizes(256, 1024), S_OK);
    CDxNullSourcePin* pin = graph.Source()->Pin(0);
    struct Case {
        std::int32_t channels;
        LONG bytes;
    };
    for (const Case& k : {Case{1, 1024 * 2 * 4}, Case{2, 1024 * 2 * 4}, Case{6, 1024 * 6 * 4}}) {
        SCOPED_TRACE(k.channels);
        // Set straight on the pin's record, so no connection is needed to try a channel count.
        pin->record.channels = k.channels;
        DfgPlainAllocator allocator;
        ALLOCATOR_PROPERTIES request{};
        ASSERT_EQ(pin->DecideBufferSize(&allocator, &request), S_OK);
        EXPECT_EQ(allocator.asked.cBuffers, 2);
        EXPECT_EQ(allocator.asked.cbBuffer, k.bytes);
        // The allocator still returns S_OK with one byte too few, so E_FAIL can only come from the
        // pin checking what was granted.
        allocator.shortBy = 1;
        EXPECT_EQ(pin->DecideBufferSize(&allocator, &request), E_FAIL);
    }
}

// A downstream allocator that is not the engine's pool is never used: the
// graph's shared pool, or a pool of the source's own, takes its place.
TEST_F(DxFilterGraphTest, ADownstreamAllocatorWithoutThePoolFaceIsNotUsed) {
    CDxNullSourcePin* pin = graph.Source()->Pin(0);
    {
        DfgInput input;
        IMemAllocator* chosen = nullptr;
        ASSERT_EQ(pin->DecideAllocator(&input, &chosen), S_OK);
        ASSERT_NE(chosen, nullptr);
        EXPECT_NE(chosen, static_cast<IMemAllocator*>(&input.plain));
        // The downstream pin must be told of the allocator finally picked, not the one it offered.
        EXPECT_EQ(input.notified, chosen);
        ComPtr<IAudMemAllocator> pool;
        EXPECT_EQ(chosen->QueryInterface(platform::com::uuidof<IAudMemAllocator>(),
                                         platform::com::ppvArg(pool.GetAddressOf())),
                  S_OK);
        // The name shows that this is the source's own pool, since no shared one is set yet. The
        // cast is unchecked and relies on the chosen allocator being a CAudMemAllocator.
        EXPECT_EQ(std::u16string(static_cast<CAudMemAllocator*>(chosen)->Name().GetString()),
                  u"DxNullSource");
        pool = nullptr;
        chosen->Release();
        // Back at 1: whatever reference the pin took on the offered allocator has been returned.
        EXPECT_EQ(input.plain.refs, 1u);
    }
    ComPtr<IMemAllocator> shared;
    ASSERT_EQ(CreateAudMemAllocator(shared.GetAddressOf(), "shared"), S_OK);
    graph.SetAllocator(shared.Get());
    DfgInput input;
    IMemAllocator* chosen = nullptr;
    ASSERT_EQ(pin->DecideAllocator(&input, &chosen), S_OK);
    EXPECT_EQ(chosen, shared.Get());
    EXPECT_EQ(input.notified, shared.Get());
    chosen->Release();
    // The fixture's graph outlives this test's locals, so the pool is taken out of it while the
    // pool is still alive.
    graph.SetAllocator(nullptr);
}

TEST_F(DxFilterGraphTest, TheSinkQueuesSamplesWithDataOnly) {
    ComPtr<IMemAllocator> shared;
    ASSERT_EQ(CreateAudMemAllocator(shared.GetAddressOf(), "sink test"), S_OK);
    // Four buffers of 256 bytes, alignment 1, no prefix. The properties have to be set and
    // committed before GetBuffer can hand out samples.
    ALLOCATOR_PROPERTIES want{4, 256, 1, 0}, got{};
    ASSERT_EQ(shared->SetProperties(&want, &got), S_OK);
    ASSERT_EQ(shared->Commit(), S_OK);
    CDxBufRendererPin* pin = graph.Sink()->Pin(0);
    EXPECT_EQ(pin->Receive(nullptr), S_FALSE);
    IMediaSample* empty = nullptr;
    IMediaSample* full = nullptr;
    ASSERT_EQ(shared->GetBuffer(&empty, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(shared->GetBuffer(&full, nullptr, nullptr, 0), S_OK);
    empty->SetActualDataLength(0);
    full->SetActualDataLength(16);
    // An empty sample is accepted but not queued, which is why the first TakeSample below yields
    // the full one.
    EXPECT_EQ(pin->Receive(empty), S_OK);
    EXPECT_EQ(pin->Receive(full), S_OK);
    IMediaSample* taken = nullptr;
    ASSERT_EQ(pin->TakeSample(&taken), S_OK);
    EXPECT_EQ(taken, full);
    // The pointer passed in is both input and output: the sample from the previous call is
    // released and the pointer nulled. Releasing it by hand as well would drop one reference too
    // many.
    EXPECT_EQ(pin->TakeSample(&taken), S_FALSE);  // releases what it was given
    EXPECT_EQ(taken, nullptr);
    EXPECT_EQ(pin->TakeSample(nullptr), E_POINTER);
    // What is still queued goes when the sink stops.
    ASSERT_EQ(pin->Receive(full), S_OK);
    graph.Sink()->Stop();
    EXPECT_EQ(pin->TakeSample(&taken), S_FALSE);
    // These are the test's own references from GetBuffer, separate from those the queue held and
    // let go.
    empty->Release();
    full->Release();
    shared->Decommit();
}

// ---- a real plug-in ----------------------------------------------------------

class DxFilterGraphPluginTest : public ::testing::Test {
protected:
    // RTLD_NOLOAD yields a handle only if the library is already in the process, but that handle
    // adds to its load count. Without the dlclose, asking would itself keep the library loaded.
    static bool Loaded() {
        void* h = ::dlopen(kLibrary().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h)
            ::dlclose(h);
        return h != nullptr;
    }
    static std::filesystem::path kLibrary() {
        return std::filesystem::absolute(VEXIL_GAIN_PLUGIN_LIBRARY);
    }
    void SetUp() override {
        platform::DynamicLibrary lib;
        ASSERT_TRUE(lib.load(kLibrary())) << lib.error();
        auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
        // Held for the whole test and paired with the release in TearDown.
        ProgramAudRefClockHook().EnsureAudRefClock();
    }
    void TearDown() override {
        ProgramAudRefClockHook().ReleaseAudRefClock();
        // Undoes the registration made in SetUp, so the class does not stay registered for later
        // tests.
        platform::com::UnregisterInprocServer(CLSID_TestGainPlugin);
    }
};

TEST_F(DxFilterGraphPluginTest, APluginLibraryScalesARampBetweenSourceAndSink) {
    constexpr int kFrames = 64;
    // Declared outside the block so that the pool outlives the graph using it.
    ComPtr<IMemAllocator> shared;
    ASSERT_EQ(CreateAudMemAllocator(shared.GetAddressOf(), "engine pool"), S_OK);
    {
        CDxFilterGraph graph;
        ASSERT_EQ(graph.Init(), S_OK);
        ASSERT_EQ(graph.SetSampleRate(48000), S_OK);
        // With both sizes at 64 frames, a stereo buffer holds 64 * 2 * 4 = 512 bytes, exactly the
        // ramp copied in below.
        ASSERT_EQ(graph.SetBlockSizes(kFrames, kFrames), S_OK);
        graph.SetAllocator(shared.Get());
        ComPtr<IBaseFilter> plugin;
        ASSERT_EQ(CoCreateInstance(CLSID_TestGainPlugin, nullptr, CLSCTX_INPROC_SERVER,
                                   platform::com::uuidof<IBaseFilter>(),
                                   platform::com::ppvArg(plugin.GetAddressOf())),
                  S_OK);
        ASSERT_EQ(graph.SetFilter(plugin.Get()), S_OK);
        ASSERT_EQ(graph.GetInputCount(), 1);
        ASSERT_EQ(graph.GetOutputCount(), 1);

        CMediaType type;
        ASSERT_EQ(graph.BuildAudioMediaType(&type, 2, 0), S_OK);
        ASSERT_EQ(graph.ConnectInputs(&type), S_OK);
        ComPtr<IPin> out;
        // Attach takes over the reference that GetFilterPin returned; a plain assignment would add
        // a second one and leak the pin.
        out.Attach(graph.GetFilterPin(PINDIR_OUTPUT, 0));
        ASSERT_TRUE(out);
        ASSERT_EQ(graph.Builder()->ConnectDirect(out.Get(), graph.Sink()->Pin(0), &type), S_OK);
        // The output was joined by hand through the builder, so the flag is set by hand too;
        // DisconnectAll is later expected to clear it.
        graph.connected = 1;

        ASSERT_EQ(graph.Run(), S_OK);
        EXPECT_EQ(graph.GetState(), State_Running);
        CDxNullSourcePin* src = graph.Source()->Pin(0);
        IMediaSample* in = nullptr;
        ASSERT_EQ(src->GetDeliveryBuffer(&in, nullptr, nullptr, 0), S_OK);
        BYTE* p = nullptr;
        ASSERT_EQ(in->GetPointer(&p), S_OK);
        std::vector<float> ramp(kFrames * 2);
        // Runs from -0.25 to 0.7421875 in steps of 1/128, values a float holds exactly, with both
        // signs and zero among them.
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = static_cast<float>(i) / 128.0f - 0.25f;
        std::memcpy(p, ramp.data(), ramp.size() * sizeof(float));
        // Must come before Deliver: the length says how much data the sample carries, and the sink
        // drops samples whose length is 0.
        ASSERT_EQ(in->SetActualDataLength(static_cast<LONG>(ramp.size() * sizeof(float))), S_OK);
        ASSERT_EQ(src->Deliver(in), S_OK);
        in->Release();

        IMediaSample* result = nullptr;
        // Taken with no wait, so the whole path through the plug-in must have finished by the time
        // Deliver returns.
        ASSERT_EQ(graph.Sink()->Pin(0)->TakeSample(&result), S_OK);
        ASSERT_NE(result, nullptr);
        EXPECT_NE(CAudMediaSample::FromSample(result), nullptr);  // a buffer of the pool
        ASSERT_EQ(result->GetActualDataLength(), static_cast<LONG>(ramp.size() * sizeof(float)));
        BYTE* q = nullptr;
        ASSERT_EQ(result->GetPointer(&q), S_OK);
        std::vector<float> scaled(ramp.size());
        std::memcpy(scaled.data(), q, scaled.size() * sizeof(float));
        // Compared without tolerance: the plug-in has to give the same float as this single
        // multiplication.
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ASSERT_EQ(scaled[i], ramp[i] * kTestGainPluginGain) << i;
        result->Release();

        // A new rate below 1 is refused and the graph stays connected.
        EXPECT_EQ(graph.SetSampleRate(0), E_INVALIDARG);
        EXPECT_TRUE(src->IsConnected());
        // The same filter again changes nothing either.
        EXPECT_EQ(graph.SetFilter(plugin.Get()), S_OK);
        EXPECT_TRUE(src->IsConnected());
        EXPECT_EQ(graph.Stop(), S_OK);
        EXPECT_EQ(graph.DisconnectAll(), S_OK);
        EXPECT_FALSE(src->IsConnected());
        EXPECT_EQ(graph.connected, 0);
        // The graph's hold on the plug-in goes first, then the test's own; the library cannot be
        // unloaded while one of its objects lives.
        graph.SetFilter(nullptr);
        plugin = nullptr;
    }
    shared = nullptr;
    EXPECT_TRUE(Loaded());
    // Releasing the last object does not unload the library by itself, as the check above shows. A
    // delay of 0 asks for unloading at once, and a leaked plug-in reference would make the next
    // check fail.
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(Loaded());
}

}  // namespace

// The renderer's position pass-through between a seeking source and a
// renderer in the system filter graph: questions and positions go upstream
// (in seconds through IMediaPosition), the current position follows the
// registered samples and the end of the stream, and without a peer or a
// seeking peer it says so.
#include "platform/media/pos_pass_thru.h"

#include <gtest/gtest.h>

#include "platform/media/base_renderer.h"
#include "platform/media/mem_allocator.h"
#include "platform/media/system_filter_graph.h"
#include "tests/support/audio_source_filter.h"

namespace {

using platform::com::ComPtr;
using platform::com::uuidof;

// Media-time seeking over fixed answers; it remembers the positions set.
class PptSeeker final : public CMediaTimeSeeking {
public:
    // The owner is the source filter, kept as a plain pointer without a reference. The seeker is a
    // member of the pin, and the pin a member of that filter, so a counted reference would keep
    // the filter alive forever. The three IUnknown methods below go to it, so a caller holding the
    // seeker is really holding the filter.
    explicit PptSeeker(IUnknown* owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID riid, void** out) override { return m_owner->QueryInterface(riid, out); }
    ULONG AddRef() override { return m_owner->AddRef(); }
    ULONG Release() override { return m_owner->Release(); }
    // Backward seeking is left out of the answer on purpose: the test expects CanSeekForward to
    // give -1 and CanSeekBackward to give 0 from these same bits.
    HRESULT GetCapabilities(DWORD* caps) override {
        *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanGetDuration;
        return S_OK;
    }
    // Media time counts units of 100 nanoseconds, so 500000000 is 50 seconds.
    HRESULT GetDuration(LONGLONG* duration) override {
        *duration = 500000000;
        return S_OK;
    }
    HRESULT GetStopPosition(LONGLONG* value) override {
        *value = stop;
        return S_OK;
    }
    HRESULT GetCurrentPosition(LONGLONG* value) override {
        *value = current;
        return S_OK;
    }
    // Each position changes only when its own flags ask for absolute positioning; the mask first
    // drops modifier bits that may be set beside the mode. A caller can so move one and leave the
    // other: a new current of 15000000 with no positioning asked for the stop leaves the stop at
    // 500000000.
    HRESULT SetPositions(LONGLONG* newCurrent, DWORD currentFlags, LONGLONG* newStop, DWORD stopFlags) override {
        if ((currentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning)
            current = *newCurrent;
        if ((stopFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning)
            stop = *newStop;
        ++sets;
        return S_OK;
    }
    LONGLONG current = 7;
    LONGLONG stop = 500000000;
    int sets = 0;

private:
    IUnknown* m_owner;
};

// An output pin that offers IMediaSeeking beside the usual pin interfaces, which is what makes it
// a peer that seeks. The seeker is built on the filter rather than on the pin, so references to it
// count on the filter.
class PptSourcePin final : public CBaseOutputPin {
public:
    PptSourcePin(CBaseFilter* filter, std::recursive_mutex* lock, HRESULT* status)
        : CBaseOutputPin("PptSourcePin", filter, lock, status, u"Out"), seeker(filter) {}
    // The seeking interface is a member object, so it has to be handed out here; the base class
    // answers the other requests, including one with a null out pointer. The reference taken
    // through the seeker lands on the filter, and the caller's Release drops it there.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (out != nullptr && riid == uuidof<IMediaSeeking>()) {
            *out = static_cast<IMediaSeeking*>(&seeker);
            seeker.AddRef();
            return S_OK;
        }
        return CBaseOutputPin::QueryInterface(riid, out);
    }
    HRESULT CheckMediaType(const CMediaType* type) override {
        return type->majortype == MEDIATYPE_Audio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Offers a single type, at index 0, with only its major type filled in. That is enough because
    // both this pin and the renderer check nothing but the major type.
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        type->majortype = MEDIATYPE_Audio;
        return S_OK;
    }
    // Overwrites whatever count and size came in with one buffer of 4096 bytes. What the allocator
    // settled on is not looked at; only its result code goes back.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        request->cBuffers = 1;
        request->cbBuffer = 4096;
        ALLOCATOR_PROPERTIES got{};
        return allocator->SetProperties(request, &got);
    }
    HRESULT InitAllocator(IMemAllocator** allocator) override {
        *allocator = CMemAllocator::Create();
        return *allocator != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    PptSeeker seeker;
};

class PptSource final : public CBaseFilter {
public:
    explicit PptSource(HRESULT* status) : CBaseFilter("PptSource", &m_lock, GUID_NULL), pin(this, &m_lock, status) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }
    PptSourcePin pin;

private:
    // Private, so the filter can be neither a local variable nor deleted directly; it goes when
    // its last reference is released. The tests therefore create it with new and give it to a
    // ComPtr.
    ~PptSource() override = default;
    std::recursive_mutex m_lock;
};

class PptRenderer final : public CBaseRenderer {
public:
    explicit PptRenderer(HRESULT* status) : CBaseRenderer(GUID_NULL, "PptRenderer", status) {}
    HRESULT CheckMediaType(const CMediaType* type) override {
        return type->majortype == MEDIATYPE_Audio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};

class RendererPosPassThruTest : public ::testing::Test {
protected:
    // An assertion that fails here keeps the test body from running. Constructors cannot return an
    // error, so the renderer reports one through status, which has to start as S_OK.
    void SetUp() override {
        ASSERT_EQ(platform::media::CreateSystemFilterGraphObject(uuidof<IGraphBuilder>(),
                                                                 platform::com::ppvArg(graph.GetAddressOf())),
                  S_OK);
        HRESULT status = S_OK;
        renderer.Attach(new PptRenderer(&status));
        ASSERT_EQ(status, S_OK);
        ASSERT_EQ(graph->AddFilter(renderer.Get(), u"renderer"), S_OK);
    }
    // Runs after a failed SetUp or an abandoned test body as well, hence the check for a graph.
    // The renderer's pin is disconnected before its filter leaves the graph; the source's end is
    // handled in the test bodies.
    void TearDown() override {
        if (graph) {
            graph->Disconnect(renderer->InputPin());
            graph->RemoveFilter(renderer.Get());
        }
    }
    ComPtr<IGraphBuilder> graph;
    ComPtr<PptRenderer> renderer;
};

TEST_F(RendererPosPassThruTest, PassesSeekingUpstreamAndAnswersThePositionOfTheSamples) {
    HRESULT status = S_OK;
    ComPtr<PptSource> source;
    source.Attach(new PptSource(&status));
    ASSERT_EQ(graph->AddFilter(source.Get(), u"source"), S_OK);
    // Built with the renderer as its outer object and before there is a connection. The calls
    // below go from VFW_E_NOT_CONNECTED to real answers on this same object, so the peer is looked
    // up after construction and not fixed by it.
    CRendererPosPassThru pass(nullptr, static_cast<IBaseFilter*>(renderer.Get()), &status, renderer->InputPin());
    ASSERT_EQ(status, S_OK);

    LONGLONG value = 0;
    EXPECT_EQ(pass.GetDuration(&value), VFW_E_NOT_CONNECTED) << "no peer yet";
    ASSERT_EQ(graph->ConnectDirect(&source->pin, renderer->InputPin(), nullptr), S_OK);
    // The far end of the chain: reading its fields shows what arrived upstream, independently of
    // what the pass-through answers.
    PptSeeker& up = source->pin.seeker;

    ASSERT_EQ(pass.GetDuration(&value), S_OK);
    EXPECT_EQ(value, 500000000);
    // IMediaPosition speaks in seconds as a double: 500000000 / 10000000 = 50.0. Setters convert
    // the other way, so 1.5 becomes 15000000 and 30.0 becomes 300000000.
    REFTIME seconds = 0;
    ASSERT_EQ(pass.get_Duration(&seconds), S_OK);
    EXPECT_DOUBLE_EQ(seconds, 50.0);
    ASSERT_EQ(pass.put_CurrentPosition(1.5), S_OK);
    EXPECT_EQ(up.current, 15000000);
    EXPECT_EQ(up.stop, 500000000) << "the stop is left alone";
    ASSERT_EQ(pass.put_StopTime(30.0), S_OK);
    EXPECT_EQ(up.stop, 300000000);
    EXPECT_EQ(up.current, 15000000);
    ASSERT_EQ(pass.get_StopTime(&seconds), S_OK);
    EXPECT_DOUBLE_EQ(seconds, 30.0);
    // The answer is an automation boolean, where true is -1 and not 1.
    LONG can = 0;
    ASSERT_EQ(pass.CanSeekForward(&can), S_OK);
    EXPECT_EQ(can, -1);
    ASSERT_EQ(pass.CanSeekBackward(&can), S_OK);
    EXPECT_EQ(can, 0);
    EXPECT_EQ(pass.put_PrerollTime(1.0), E_NOTIMPL);

    // The current position: upstream's, then the registered samples', the
    // stop at the end of the stream, and upstream's again after a reset.
    ASSERT_EQ(pass.GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 15000000);
    // A sample without a time has nothing to register, which is reported as S_FALSE, a success
    // code; a plain SUCCEEDED check would not tell it from S_OK.
    CMediaSample untimed(nullptr, nullptr, 0);
    EXPECT_EQ(pass.RegisterMediaTime(&untimed), S_FALSE);
    REFERENCE_TIME start = 20000000;
    REFERENCE_TIME stop = 30000000;
    CMediaSample timed(nullptr, nullptr, 0);
    // SetTime takes both times by address. The sample runs from 2 to 3 seconds, and the position
    // reported afterwards is its start, 2.0, not its end.
    timed.SetTime(&start, &stop);
    ASSERT_EQ(pass.RegisterMediaTime(&timed), S_OK);
    ASSERT_EQ(pass.get_CurrentPosition(&seconds), S_OK);
    EXPECT_DOUBLE_EQ(seconds, 2.0);
    LONGLONG current = 0;
    // The two answers have different origins: the current position is the registered start, the
    // stop is still the one held upstream.
    ASSERT_EQ(pass.GetPositions(&current, &value), S_OK);
    EXPECT_EQ(current, 20000000);
    EXPECT_EQ(value, 300000000);
    // With a stop known upstream, the end of the stream moves the position there, to 300000000,
    // and not to the last sample's end at 30000000.
    ASSERT_EQ(pass.EOS(), S_OK);
    ASSERT_EQ(pass.GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 300000000) << "the end is the stop position";
    ASSERT_EQ(pass.ResetMediaTime(), S_OK);
    LONGLONG media = -1;
    // S_FALSE says that no time is registered; the end may be left null. Position questions then
    // fall back to upstream, which still holds the 15000000 set earlier.
    EXPECT_EQ(pass.GetMediaTime(&media, nullptr), S_FALSE);
    ASSERT_EQ(pass.GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 15000000);

    // Its faces are the renderer's object.
    ComPtr<IMediaPosition> position;
    // The non-delegating query is the pass-through's own and knows its seeking interfaces only. An
    // interface obtained from it delegates its QueryInterface to the outer object, so IBaseFilter
    // is found through position but refused when asked of pass directly.
    ASSERT_EQ(pass.NonDelegatingQueryInterface(uuidof<IMediaPosition>(), platform::com::ppvArg(position.GetAddressOf())),
              S_OK);
    ComPtr<IBaseFilter> owner;
    ASSERT_EQ(position->QueryInterface(uuidof<IBaseFilter>(), platform::com::ppvArg(owner.GetAddressOf())), S_OK);
    EXPECT_EQ(owner.Get(), static_cast<IBaseFilter*>(renderer.Get()));
    void* none = nullptr;
    EXPECT_EQ(pass.NonDelegatingQueryInterface(uuidof<IBaseFilter>(), &none), E_NOINTERFACE);
    position.Reset();
    owner.Reset();

    graph->Disconnect(&source->pin);
    graph->RemoveFilter(source.Get());
}

// This source connects but offers no seeking, so questions give E_NOTIMPL, distinct from the
// VFW_E_NOT_CONNECTED of a pin without a peer.
TEST_F(RendererPosPassThruTest, APeerThatDoesNotSeekAndAMissingPin) {
    HRESULT status = S_OK;
    ComPtr<vexil_test::AudioSourceFilter> source;
    source.Attach(new vexil_test::AudioSourceFilter(&status));
    ASSERT_EQ(graph->AddFilter(source.Get(), u"source"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(&source->pin, renderer->InputPin(), nullptr), S_OK);
    CRendererPosPassThru pass(nullptr, static_cast<IBaseFilter*>(renderer.Get()), &status, renderer->InputPin());
    LONGLONG value = 0;
    EXPECT_EQ(pass.GetDuration(&value), E_NOTIMPL);
    EXPECT_EQ(pass.GetCurrentPosition(&value), E_NOTIMPL) << "nothing registered, nothing upstream";
    // The end without an upstream stop is where the last sample ended.
    ASSERT_EQ(pass.RegisterMediaTime(10, 20), S_OK);
    ASSERT_EQ(pass.EOS(), S_OK);
    ASSERT_EQ(pass.GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 20);
    graph->Disconnect(&source->pin);
    graph->RemoveFilter(source.Get());

    // A separate status, so that the E_POINTER for the null pin can only come from this
    // constructor.
    HRESULT missing = S_OK;
    CRendererPosPassThru without(nullptr, static_cast<IBaseFilter*>(renderer.Get()), &missing, nullptr);
    EXPECT_EQ(missing, E_POINTER);
}

}  // namespace

// The system filter graph stand-in: made by class identifier, it holds the
// filters put into it under unique names, connects pins directly, runs them
// together, and queues the events its filters raise; the memory pool and the
// base renderer that offline graphs are made of.
#include "platform/media/system_filter_graph.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/com/class_registry.h"
#include "platform/media/base_renderer.h"
#include "platform/media/mem_allocator.h"
#include "tests/support/audio_source_filter.h"

namespace {

using platform::com::ComPtr;
using platform::com::uuidof;

// A renderer that counts what reaches it; it takes any audio type.
class SfgCountingRenderer final : public CBaseRenderer {
public:
    explicit SfgCountingRenderer(HRESULT* status)
        : CBaseRenderer(GUID_NULL, "SfgCountingRenderer", status) {}
    HRESULT CheckMediaType(const CMediaType* type) override {
        return type->majortype == MEDIATYPE_Audio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Adds up the bytes marked as valid, not the size of the buffer: a sample set to 100 counts
    // 100 however large its buffer is.
    HRESULT DoRenderSample(IMediaSample* sample) override {
        bytes += sample->GetActualDataLength();
        return S_OK;
    }
    LONG bytes = 0;
};

using SfgSource = vexil_test::AudioSourceFilter;

// The class has to be registered before CoCreateInstance can find it. The other interfaces are
// then asked of the object it made, so one graph serves building, control and events.
TEST(SystemFilterGraph, ComesByClassIdentifierWithItsFaces) {
    ASSERT_EQ(platform::media::RegisterSystemFilterGraph(), S_OK);
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                               uuidof<IGraphBuilder>(), platform::com::ppvArg(graph.GetAddressOf())),
              S_OK);
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ComPtr<IMediaEventSink> sink;
    ComPtr<IFilterGraph2> graph2;
    EXPECT_EQ(graph.As(&control), S_OK);
    EXPECT_EQ(graph.As(&events), S_OK);
    EXPECT_EQ(graph.As(&sink), S_OK);
    EXPECT_EQ(graph.As(&graph2), S_OK);
}

TEST(SystemFilterGraph, FiltersGetUniqueNamesAndLeaveWithTheirConnections) {
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(platform::media::CreateSystemFilterGraphObject(
                  uuidof<IGraphBuilder>(), platform::com::ppvArg(graph.GetAddressOf())),
              S_OK);
    HRESULT status = S_OK;
    ComPtr<SfgSource> source;
    source.Attach(new SfgSource(&status));
    ComPtr<SfgCountingRenderer> renderer;
    renderer.Attach(new SfgCountingRenderer(&status));
    ASSERT_EQ(graph->AddFilter(source.Get(), u"Same"), S_OK);
    // A taken name does not keep a filter out: the graph adds it under a changed name, here "Same
    // 1", and says so with a success code. Adding a filter that is already in the graph is an
    // error, even under a name that is free.
    EXPECT_EQ(graph->AddFilter(renderer.Get(), u"Same"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(graph->AddFilter(renderer.Get(), u"Again"), VFW_E_DUPLICATE_NAME);
    ComPtr<IBaseFilter> found;
    ASSERT_EQ(graph->FindFilterByName(u"Same 1", found.GetAddressOf()), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(renderer.Get()));
    // ReleaseAndGetAddressOf drops the renderer found before, so the failing lookup cannot leave
    // that pointer behind or leak its reference.
    EXPECT_EQ(graph->FindFilterByName(u"Other", found.ReleaseAndGetAddressOf()),
              VFW_E_NOT_FOUND);

    ComPtr<IEnumFilters> walk;
    ASSERT_EQ(graph->EnumFilters(walk.GetAddressOf()), S_OK);
    // Asking for three when two are there gives S_FALSE with got set to 2. Each pointer handed out
    // carries a reference that has to be released, and only the first got entries are valid.
    IBaseFilter* listed[3] = {};
    ULONG got = 0;
    EXPECT_EQ(walk->Next(3, listed, &got), S_FALSE);
    ASSERT_EQ(got, 2u);
    for (ULONG i = 0; i < got; ++i)
        listed[i]->Release();

    ASSERT_EQ(graph->ConnectDirect(&source->pin, renderer->InputPin(), nullptr), S_OK);
    EXPECT_TRUE(renderer->InputPin()->IsConnected());
    // Removing one filter breaks the connection at both ends, so the source that stays behind is
    // free as well. The renderer also loses its link to the graph, and removing it again finds
    // nothing.
    ASSERT_EQ(graph->RemoveFilter(renderer.Get()), S_OK);
    EXPECT_FALSE(source->pin.IsConnected());
    EXPECT_FALSE(renderer->InputPin()->IsConnected());
    EXPECT_EQ(renderer->Graph(), nullptr);
    EXPECT_EQ(graph->RemoveFilter(renderer.Get()), VFW_E_NOT_FOUND);
}

// Follows a graph through its life: connect while stopped, run, deliver one buffer and the end of
// the stream, collect the events, stop. The order matters, since a running graph refuses
// connections.
TEST(SystemFilterGraph, RunsItsFiltersAndQueuesTheEventsTheyRaise) {
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(platform::media::CreateSystemFilterGraphObject(
                  uuidof<IGraphBuilder>(), platform::com::ppvArg(graph.GetAddressOf())),
              S_OK);
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(graph.As(&control), S_OK);
    ASSERT_EQ(graph.As(&events), S_OK);
    HRESULT status = S_OK;
    ComPtr<SfgSource> source;
    source.Attach(new SfgSource(&status));
    ComPtr<SfgCountingRenderer> renderer;
    renderer.Attach(new SfgCountingRenderer(&status));
    ASSERT_EQ(graph->AddFilter(renderer.Get(), u"render"), S_OK);
    ASSERT_EQ(graph->AddFilter(source.Get(), u"source"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(&source->pin, renderer->InputPin(), nullptr), S_OK);

    LONG code = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    // With a timeout of 0 an empty queue answers E_ABORT at once. The same call further down shows
    // that no second event is waiting.
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    ASSERT_EQ(control->Run(), S_OK);
    FILTER_STATE state = State_Stopped;
    renderer->GetState(0, &state);
    EXPECT_EQ(state, State_Running);
    // The test sets no clock, so one found on the source after Run was supplied by the graph.
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(source->GetSyncSource(clock.GetAddressOf()), S_OK);
    EXPECT_NE(clock.Get(), nullptr);
    EXPECT_EQ(graph->ConnectDirect(&source->pin, renderer->InputPin(), nullptr),
              VFW_E_NOT_STOPPED);

    // One buffer through the renderer's own pool, then the end of the stream.
    IMediaSample* sample = nullptr;
    // The sample comes from the allocator agreed on when the pins connected. The test owns a
    // reference to it, and its Release after delivery lets the buffer go back to the pool.
    ASSERT_EQ(source->pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
    sample->SetActualDataLength(100);
    EXPECT_EQ(source->pin.Deliver(sample), S_OK);
    sample->Release();
    EXPECT_EQ(renderer->bytes, 100);
    EXPECT_EQ(source->pin.DeliverEndOfStream(), S_OK);
    // Two ends of stream must still give one EC_COMPLETE. The first GetEvent may wait up to five
    // seconds for it, and the next one has to find the queue empty.
    EXPECT_EQ(source->pin.DeliverEndOfStream(), S_OK);  // reported once
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 5000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);

    ComPtr<IMediaEventSink> sink;
    ASSERT_EQ(graph.As(&sink), S_OK);
    // An event put in through the sink comes out with both parameters unchanged, even for a code
    // that no filter here raised.
    ASSERT_EQ(sink->Notify(EC_ERRORABORT, E_OUTOFMEMORY, 7), S_OK);
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    EXPECT_EQ(p1, E_OUTOFMEMORY);
    EXPECT_EQ(p2, 7);

    ASSERT_EQ(control->Stop(), S_OK);
    // Starts as the opposite of the expected answer, so a GetState that wrote nothing would be
    // noticed.
    OAFilterState graphState = State_Running;
    ASSERT_EQ(control->GetState(0, &graphState), S_OK);
    EXPECT_EQ(graphState, State_Stopped);
}

// Walks the pool through its required order: set the properties, commit, take a buffer, decommit,
// give the buffer back. Each step tried too early or too late has its own error code.
TEST(MemAllocator, HandsOutItsBuffersAndFreesThemOnceAllAreBack) {
    ComPtr<CMemAllocator> pool;
    pool.Attach(CMemAllocator::Create());
    IMediaSample* sample = nullptr;
    EXPECT_EQ(pool->Commit(), VFW_E_SIZENOTSET);
    // One buffer of 64 bytes, with an alignment of 3 and no prefix. The alignment of 3 is refused
    // and 4 is accepted, with nothing else changed between the two calls.
    ALLOCATOR_PROPERTIES want{1, 64, 3, 0};
    ALLOCATOR_PROPERTIES got{};
    EXPECT_EQ(pool->SetProperties(&want, &got), VFW_E_BADALIGN);
    want.cbAlign = 4;
    ASSERT_EQ(pool->SetProperties(&want, &got), S_OK);
    EXPECT_EQ(pool->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(pool->Commit(), S_OK);
    // Sizes are fixed while the pool is committed; even the same properties are refused.
    EXPECT_EQ(pool->SetProperties(&want, &got), VFW_E_ALREADY_COMMITTED);
    ASSERT_EQ(pool->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetSize(), 64);
    // Decommitted while the sample is out: the buffer stays until it is back.
    ASSERT_EQ(pool->Decommit(), S_OK);
    EXPECT_EQ(pool->AllocatedBuffers(), 1);
    BYTE* data = nullptr;
    ASSERT_EQ(sample->GetPointer(&data), S_OK);
    data[63] = 1;
    sample->Release();
    EXPECT_EQ(pool->AllocatedBuffers(), 0);
}

}  // namespace

// The plug-in graph's builder: filter names made unique, removal, the filter
// enumerator, direct connections and reconnections, and state changes that
// reach only the filters upstream of the renderer, on the sync source's or
// the engine's clock.
#include "audio/plugins/host/dx_graph_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/plugins/host/aud_ref_clock.h"
#include "tests/audio/plugins/dx_graph_support.h"

namespace {

using dx_graph_test::DgClock;
using dx_graph_test::DgFilter;
using dx_graph_test::DgJournal;
using platform::com::ComPtr;
using platform::com::uuidof;

// Four interface pointers come from a single CreateGraphBuilder call, so the tests can reach the
// graph through whichever interface carries the method they need. The filters are kept outside the
// graph, which lets a test read their counts and fields after the graph has dropped them.
class DxGraphBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateGraphBuilder(graph.GetAddressOf()), S_OK);
        ASSERT_EQ(graph.As(&control), S_OK);
        ASSERT_EQ(graph.As(&mediaFilter), S_OK);
        ASSERT_EQ(graph.As(&graph2), S_OK);
    }
    void TearDown() override {
        // The graph goes only when the last of these four pointers is cleared. Leaving that to the
        // member destructors would reverse the needed order: filters is declared last and so
        // destroyed first, and the graph would then release filters that are already freed.
        graph2 = nullptr;
        mediaFilter = nullptr;
        control = nullptr;
        graph = nullptr;
    }
    static std::u16string NameOf(const DgFilter& f) { return f.joinedAs; }
    // Filters outlive the graph: it lets go of them in TearDown.
    DgFilter& Filter(const char* name, int inputs, int outputs, bool logged = false) {
        // Each filter is a heap object of its own, so the reference returned stays valid when a
        // later call makes the vector grow. Without logged the filter gets no journal and its
        // state changes leave no trace.
        filters.push_back(
            std::make_unique<DgFilter>(name, inputs, outputs, logged ? &journal : nullptr));
        return *filters.back();
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaFilter> mediaFilter;
    ComPtr<IFilterGraph2> graph2;
    DgJournal journal;
    std::vector<std::unique_ptr<DgFilter>> filters;
};

TEST_F(DxGraphBuilderTest, NamesAreMadeUniqueWithTheProcessCounter) {
    DgFilter& first = Filter("a", 1, 1);
    DgFilter& second = Filter("b", 1, 1);
    DgFilter& third = Filter("c", 1, 1);
    DgFilter& unnamed = Filter("d", 1, 1);
    DgFilter& clash = Filter("e", 1, 1);
    DgFilter& taken = Filter("f", 1, 1);
    // The counter lives outside the graph and keeps its value from one graph to the next, so it is
    // set to a known 3 before the numbered names below can be predicted.
    SetDxDuplicateNameCounter(3);
    struct Case {
        DgFilter* filter;
        const WCHAR* name;
        HRESULT result;
        std::u16string joinedAs;
        std::int32_t counterAfter;
    };
    // The rows share one graph and run in order, each building on the names before it. The second
    // Xform takes the counter's 3 and moves it to 4; a free name or a null one leaves it alone.
    // Xform.5 is then occupied by hand, the third Xform takes 4, and the last one draws 5, finds
    // Xform.5 in use and is refused with the counter at 6.
    const Case cases[] = {
        {&first, u"Xform", S_OK, u"Xform", 3},
        {&second, u"Xform", S_OK, u"Xform.3", 4},
        {&unnamed, nullptr, S_OK, u"Filter", 4},
        {&taken, u"Xform.5", S_OK, u"Xform.5", 4},
        {&third, u"Xform", S_OK, u"Xform.4", 5},
        // The numbered name is taken as well: refused, the counter moved on.
        {&clash, u"Xform", VFW_E_DUPLICATE_NAME, u"", 6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.joinedAs.begin(), k.joinedAs.end()));
        EXPECT_EQ(graph->AddFilter(k.filter, k.name), k.result);
        EXPECT_EQ(NameOf(*k.filter), k.joinedAs);
        EXPECT_EQ(DxDuplicateNameCounter(), k.counterAfter);
        if (SUCCEEDED(k.result)) {
            EXPECT_EQ(k.filter->graph, static_cast<IFilterGraph*>(graph.Get()));
            // One reference is the count the filter starts with, the other is the graph's.
            EXPECT_EQ(k.filter->refs, 2u);
        }
    }
    // The refusal comes before JoinFilterGraph is called: the filter has neither gained a
    // reference nor counted a join.
    EXPECT_EQ(clash.refs, 1u);
    EXPECT_EQ(clash.joins, 0);

    ComPtr<IBaseFilter> found;
    ASSERT_EQ(graph->FindFilterByName(u"Xform", found.GetAddressOf()), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(&first));
    EXPECT_EQ(graph->FindFilterByName(u"Nothing", found.ReleaseAndGetAddressOf()), E_FAIL);
    EXPECT_EQ(found.Get(), nullptr);
    EXPECT_EQ(graph->AddFilter(nullptr, u"x"), E_POINTER);
}

TEST_F(DxGraphBuilderTest, RemovingLeavesTheGraphAndStrangersAreRefused) {
    DgFilter& member = Filter("m", 1, 0);
    DgFilter& stranger = Filter("s", 1, 0);
    ASSERT_EQ(graph->AddFilter(&member, u"Sink"), S_OK);
    EXPECT_EQ(graph->RemoveFilter(&stranger), E_FAIL);
    EXPECT_EQ(stranger.joins, 0);
    ASSERT_EQ(graph->RemoveFilter(&member), S_OK);
    // DgFilter writes this field in JoinFilterGraph, so null here shows that the graph told the
    // filter it was leaving, not merely that it forgot it.
    EXPECT_EQ(member.graph, nullptr);
    EXPECT_EQ(member.refs, 1u);
    // It was the renderer: without one no state can change.
    EXPECT_EQ(mediaFilter->Pause(), E_FAIL);

    // A filter refusing to join is not kept.
    DgFilter& refusing = Filter("r", 1, 0);
    // DgFilter notes the graph and the name before it returns this failure, so those fields prove
    // nothing here. What counts is that the graph gave its reference back and no longer finds the
    // name.
    refusing.joinResult = E_UNEXPECTED;
    EXPECT_EQ(graph->AddFilter(&refusing, u"R"), E_UNEXPECTED);
    EXPECT_EQ(refusing.refs, 1u);
    ComPtr<IBaseFilter> found;
    EXPECT_EQ(graph->FindFilterByName(u"R", found.GetAddressOf()), E_FAIL);
}

// The filters are added as C, A, B but must come out as A, B, C, so the order of insertion cannot
// pass for the order of names.
TEST_F(DxGraphBuilderTest, TheEnumeratorHandsOutFiltersInNameOrder) {
    DgFilter& a = Filter("a", 0, 1);
    DgFilter& b = Filter("b", 1, 1);
    DgFilter& c = Filter("c", 1, 0);
    ASSERT_EQ(graph->AddFilter(&c, u"C"), S_OK);
    ASSERT_EQ(graph->AddFilter(&a, u"A"), S_OK);
    ASSERT_EQ(graph->AddFilter(&b, u"B"), S_OK);
    ComPtr<IEnumFilters> all;
    ASSERT_EQ(graph->EnumFilters(all.GetAddressOf()), S_OK);
    // Next hands out raw pointers that carry a reference each, and the test must release every one
    // it receives.
    IBaseFilter* got[3] = {};
    ULONG fetched = 0;
    ASSERT_EQ(all->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(got[0], static_cast<IBaseFilter*>(&a));
    EXPECT_EQ(got[1], static_cast<IBaseFilter*>(&b));
    got[0]->Release();
    got[1]->Release();
    // One left, three asked for.
    EXPECT_EQ(all->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(got[0], static_cast<IBaseFilter*>(&c));
    got[0]->Release();
    // A null count is accepted when one filter is asked for, since the result alone tells whether
    // it came; the slot is cleared at the end of the list. For two or more the caller could not
    // know how many slots were filled, hence E_POINTER below.
    EXPECT_EQ(all->Next(1, got, nullptr), S_FALSE);
    EXPECT_EQ(got[0], nullptr);
    EXPECT_EQ(all->Next(2, got, nullptr), E_POINTER);

    ComPtr<IEnumFilters> copy;
    ASSERT_EQ(all->Clone(copy.GetAddressOf()), S_OK);
    // Ten is past the three filters, yet Skip reports success; the end of the list shows only in
    // the following Next. Reset then returns to the first name, A, wherever the copy started.
    EXPECT_EQ(copy->Skip(10), S_OK);
    EXPECT_EQ(copy->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(copy->Reset(), S_OK);
    ASSERT_EQ(copy->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(got[0], static_cast<IBaseFilter*>(&a));
    got[0]->Release();
}

TEST_F(DxGraphBuilderTest, ConnectionsReconnectTheOutputFiltersInputs) {
    DgFilter& src = Filter("src", 0, 1);
    DgFilter& xform = Filter("xform", 1, 1);
    DgFilter& sink = Filter("sink", 1, 0);
    for (DgFilter* f : {&src, &xform, &sink})
        ASSERT_EQ(graph->AddFilter(f, nullptr), S_OK);
    // These three fields match what a connected DgPin reports from ConnectionMediaType, which
    // fixes the major and format types itself. With other values here, the check for the type
    // already in use would find a difference.
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_IEEE_FLOAT;
    type.formattype = FORMAT_WaveFormatEx;

    // The filter's input must be connected before its output.
    EXPECT_EQ(graph->ConnectDirect(xform.Out(0), sink.In(0), &type), VFW_E_NOT_CONNECTED);
    ASSERT_EQ(graph->ConnectDirect(src.Out(0), xform.In(0), &type), S_OK);
    // Connecting an output also reconnects the inputs of the filter that owns it. This call
    // therefore runs the link from src to xform again, and the count of Connect calls on src's
    // output goes from 1 to 2.
    ASSERT_EQ(graph->ConnectDirect(xform.Out(0), sink.In(0), &type), S_OK);
    EXPECT_EQ(xform.In(0)->peer, src.Out(0));
    EXPECT_EQ(src.Out(0)->connects, 2);  // connected, then reconnected

    // The type in use: nothing is touched.
    const int before = xform.In(0)->disconnects;
    EXPECT_EQ(graph2->ReconnectEx(xform.In(0), &type), S_OK);
    EXPECT_EQ(xform.In(0)->disconnects, before);
    // Another type: both sides let go, the output side connects again.
    AM_MEDIA_TYPE pcm = type;
    pcm.subtype = MEDIASUBTYPE_PCM;
    EXPECT_EQ(graph2->ReconnectEx(xform.In(0), &pcm), S_OK);
    EXPECT_EQ(xform.In(0)->disconnects, before + 1);
    EXPECT_EQ(xform.In(0)->type_, MEDIASUBTYPE_PCM);
    EXPECT_EQ(src.Out(0)->connects, 3);
    EXPECT_EQ(graph->Reconnect(sink.In(0)), S_OK);

    // A refused connection leaves both pins disconnected.
    DgFilter& other = Filter("o", 1, 0);
    src.Out(0)->failConnect = true;
    ASSERT_EQ(graph->Disconnect(src.Out(0)), S_OK);
    EXPECT_EQ(graph->ConnectDirect(src.Out(0), other.In(0), &type), E_FAIL);
    EXPECT_EQ(src.Out(0)->peer, nullptr);
    // DgPin's Disconnect clears only its own end, so the missing peer here shows that the graph
    // told xform's input as well.
    EXPECT_EQ(xform.In(0)->peer, nullptr);
    // The output pin still answers E_FAIL to Connect, so E_POINTER means that a null type is
    // refused on its own account.
    EXPECT_EQ(graph->ConnectDirect(src.Out(0), other.In(0), nullptr), E_POINTER);
    EXPECT_EQ(graph->Reconnect(src.Out(0)), VFW_E_NOT_CONNECTED);
}

TEST_F(DxGraphBuilderTest, StateChangesGoUpstreamFromTheRendererOnly) {
    DgFilter& src = Filter("src", 0, 1, true);
    DgFilter& xform = Filter("xform", 1, 1, true);
    DgFilter& sink = Filter("sink", 1, 0, true);
    // A filter with both pins unconnected is neither a renderer nor upstream of one. Its name must
    // not turn up in the journal, although it is a member of the graph.
    DgFilter& loose = Filter("loose", 1, 1, true);
    for (DgFilter* f : {&src, &xform, &loose, &sink})
        ASSERT_EQ(graph->AddFilter(f, nullptr), S_OK);
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(graph->ConnectDirect(src.Out(0), xform.In(0), &type), S_OK);
    ASSERT_EQ(graph->ConnectDirect(xform.Out(0), sink.In(0), &type), S_OK);
    DgClock clock;
    clock.now = 12345;
    ASSERT_EQ(mediaFilter->SetSyncSource(&clock), S_OK);
    EXPECT_EQ(src.clock_, &clock);

    OAFilterState state = -1;
    EXPECT_EQ(control->Stop(), S_OK);  // stopped already: no filter hears of it
    EXPECT_TRUE(journal.Take().empty());
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    // From stopped, Run goes by way of Pause: the whole chain is paused, then the whole chain is
    // run, both times from the sink back to the source. The three filters get the same start time,
    // the 12345 read from the clock.
    EXPECT_EQ(journal.Take(),
              (std::vector<std::string>{"sink:Pause", "xform:Pause", "src:Pause", "sink:Run@12345",
                                        "xform:Run@12345", "src:Run@12345"}));
    EXPECT_EQ(control->Run(), S_OK);
    EXPECT_TRUE(journal.Take().empty());
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"sink:Pause", "xform:Pause", "src:Pause",
                                                        "sink:Stop", "xform:Stop", "src:Stop"}));
    ASSERT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);

    // Every filter is told even after one fails; the last failure counts
    // and the state stays.
    xform.stateResult = E_UNEXPECTED;
    EXPECT_EQ(control->Pause(), E_UNEXPECTED);
    // xform is the second of three, so three entries mean that src was still told after the
    // failure. Its success did not replace the error returned by Pause.
    EXPECT_EQ(journal.Take().size(), 3u);
    ASSERT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    // The clock is a local of this test and is gone before TearDown releases the graph, so the
    // graph has to let go of it here. Its count must be back at the starting 1.
    ASSERT_EQ(mediaFilter->SetSyncSource(nullptr), S_OK);
    EXPECT_EQ(clock.refs, 1u);
}

TEST_F(DxGraphBuilderTest, WithoutASyncSourceTheEngineClockIsUsed) {
    DgFilter& sink = Filter("sink", 1, 0, true);
    ASSERT_EQ(graph->AddFilter(&sink, nullptr), S_OK);
    // The hook is shared by the whole process, so a clock held from earlier is released first;
    // otherwise Run would find one and succeed.
    ProgramAudRefClockHook().ReleaseAudRefClock();
    // No clock at all: the run fails and the graph stays paused.
    EXPECT_EQ(control->Run(), E_FAIL);
    OAFilterState state = -1;
    ASSERT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    // The failed run had already paused the sink. That entry is thrown away so that the next check
    // sees only what follows; starting from paused, the second Run adds no further Pause.
    journal.Take();

    ProgramAudRefClockHook().EnsureAudRefClock();
    ComPtr<IReferenceClock> engine;
    ASSERT_EQ(ProgramAudRefClockHook().TakeHeldClock(engine.GetAddressOf()), S_OK);
    REFERENCE_TIME now = -1;
    // The expected entry is built from this reading, so the engine's clock must still show the
    // same time when Run asks for it.
    ASSERT_EQ(engine->GetTime(&now), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"sink:Run@" + std::to_string(now)}));
    engine = nullptr;
    ProgramAudRefClockHook().ReleaseAudRefClock();
    EXPECT_EQ(ProgramAudRefClockHook().TakeHeldClock(engine.GetAddressOf()), E_FAIL);
}

// A filter still held elsewhere when the graph goes must not keep pointing
// at the freed graph.
TEST(DxGraphBuilder, TheLastReleaseDetachesTheFilters) {
    // Declared outside the inner block so that it outlives the graph, which loses its last pointer
    // at the block's end.
    DgFilter kept("kept", 1, 0);
    {
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(CreateGraphBuilder(graph.GetAddressOf()), S_OK);
        ASSERT_EQ(graph->AddFilter(&kept, u"Kept"), S_OK);
        ComPtr<IUnknown> unknown;
        EXPECT_EQ(graph->QueryInterface(uuidof<IPersist>(),
                                        platform::com::ppvArg(unknown.GetAddressOf())),
                  E_NOINTERFACE);
    }
    EXPECT_EQ(kept.graph, nullptr);
    EXPECT_EQ(kept.refs, 1u);
    EXPECT_EQ(CreateGraphBuilder(nullptr), E_POINTER);
}

}  // namespace

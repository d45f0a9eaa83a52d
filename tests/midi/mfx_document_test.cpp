// A plug-in's private document: made through the host context's factory,
// without a current project it fails everything, it loads through the
// registered file reader, gives a track's events with the forced channel
// applied, and its map views answer from its own copy of the maps.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "interfaces/mfx_document.h"
#include "interfaces/mfx_host.h"
#include "interfaces/mfx_maps.h"
#include "interfaces/mfx_queues.h"
#include "midi/host/midi_fx_context.h"
#include "midi/host/mfx_document.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "platform/com/memory_stream.h"
#include "platform/com/task_mem.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/fake_time_server.h"

namespace {

using platform::com::ComPtr;

// Reads "MThd" streams as a clean load; anything else fails. A chosen result
// stands in for warnings.
class MdLoader final : public ISeqStreamLoader {
public:
    // The reader slot is shared by the whole process, so a loader registers for exactly as long as
    // it is in scope. Declare one before the Load that needs it; declare none to test the case
    // without a reader.
    MdLoader() { SetSeqStreamLoader(this); }
    ~MdLoader() { SetSeqStreamLoader(nullptr); }
    // A copy's destructor would clear the registration while the first object still relied on it.
    MdLoader(const MdLoader&) = delete;
    MdLoader& operator=(const MdLoader&) = delete;

    // The target is recorded before the stream is looked at, so loadedInto stays null only when
    // the reader was not called at all, not when it rejected the data. A stream shorter than four
    // bytes fails like one with a wrong header.
    std::int32_t LoadFromStream(CSeq* seq, IStream* stream) override {
        loadedInto = seq;
        char magic[4] = {};
        ULONG read = 0;
        stream->Read(magic, sizeof magic, &read);
        if (read != 4 || std::memcmp(magic, "MThd", 4) != 0)
            return 3;
        return result;
    }
    CSeq* loadedInto = nullptr;
    std::int32_t result = CSeq::kFileResultSuccess;
};

ComPtr<IStream> MdStream(const std::string& bytes) {
    ComPtr<IStream> stream;
    EXPECT_EQ(platform::com::CreateMemoryStream(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size()),
                                 stream.GetAddressOf()),
              S_OK);
    return stream;
}

class MfxDocumentTest : public vexil_test::SeqFixture {
protected:
    // The context is built on seq, so CreateSeq has to run first. Attach takes over the reference
    // that Create returns without adding another.
    MfxDocumentTest() {
        CreateSeq();
        context.Attach(CMidiFxContext::Create(seq));
    }
    // Lets go of the context while the base fixture, which owns the project and the fake engine,
    // is still whole.
    ~MfxDocumentTest() override { context = nullptr; }

    // A failed creation is recorded but does not stop the test, so the result can be null; callers
    // that dereference it should assert first.
    ComPtr<IMfxDocument> NewDocument() {
        ComPtr<IMfxDocument> document;
        EXPECT_EQ(context->CreateDocument(nullptr, IMfxDocument::iid,
                                          platform::com::ppvArg(document.GetAddressOf())),
                  S_OK);
        return document;
    }
    // The downcast holds only for documents made by the context's factory. The result is a plain
    // pointer without a reference of its own, so keep the document alive while using it.
    static CSeq* SeqOf(IMfxDocument* document) {
        return static_cast<CIMfxDocument*>(document)->GetSeq();
    }

    ComPtr<CMidiFxContext> context;
};

TEST_F(MfxDocumentTest, TheFactoryMakesPrivateProjectsOnly) {
    // Starting from a non-null value makes the later null check meaningful: it proves that the
    // failing call cleared the pointer. It is set again before the second call for the same
    // reason.
    void* out = &out;
    IUnknown* outer = context->GetHostServices();
    EXPECT_EQ(context->CreateDocument(outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    out = &out;
    EXPECT_EQ(context->CreateDocument(nullptr, IMfxTempoMap::iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(context->Reserved(nullptr), E_NOTIMPL);

    ComPtr<IMfxDocument> document = NewDocument();
    ASSERT_NE(document, nullptr);
    CSeq* own = SeqOf(document.Get());
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, seq);
    // The user's project stays the engine's current one.
    EXPECT_EQ(engine.current, seq);
}

TEST_F(MfxDocumentTest, WithoutACurrentProjectEverythingFails) {
    // This has to come before NewDocument, because the document gets its project when it is
    // created. Creation itself still succeeds and leaves it without one.
    engine.current = nullptr;
    ComPtr<IMfxDocument> document = NewDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(SeqOf(document.Get()), nullptr);
    // With a reader registered, the E_FAIL from Load cannot be blamed on a missing reader, and
    // loadedInto staying null shows that the call stopped before reaching it.
    MdLoader loader;
    ComPtr<IStream> smf = MdStream("MThd");
    IMfxEventQueue* events = nullptr;
    IMfxTempoMap* tempo = nullptr;
    IMfxMeterMap* meter = nullptr;
    IMfxMarkerMap* markers = nullptr;
    EXPECT_EQ(document->Load(smf.Get()), E_FAIL);
    EXPECT_EQ(document->GetTrackEvents(0, &events), E_FAIL);
    EXPECT_EQ(document->GetTempoMap(&tempo), E_FAIL);
    EXPECT_EQ(document->GetMeterMap(&meter), E_FAIL);
    EXPECT_EQ(document->GetMarkerMap(&markers), E_FAIL);
    EXPECT_EQ(events, nullptr);
    EXPECT_EQ(tempo, nullptr);
    EXPECT_EQ(loader.loadedInto, nullptr);
    // Out pointers are checked first.
    EXPECT_EQ(document->Load(nullptr), E_POINTER);
    EXPECT_EQ(document->GetTrackEvents(0, nullptr), E_POINTER);
    EXPECT_EQ(document->GetTempoMap(nullptr), E_POINTER);
    EXPECT_EQ(document->GetMarkerMap(nullptr), E_POINTER);
    // Its identity still answers.
    void* out = nullptr;
    EXPECT_EQ(document->QueryInterface(IID_IUnknown, &out), S_OK);
    // QueryInterface handed out its own reference, which has to be given back here.
    static_cast<IUnknown*>(out)->Release();
}

TEST_F(MfxDocumentTest, LoadingSucceedsOnlyOnACleanRead) {
    ComPtr<IMfxDocument> document = NewDocument();
    // No reader registered: nothing can load.
    EXPECT_EQ(document->Load(MdStream("MThd").Get()), STG_E_WRITEFAULT);

    MdLoader loader;
    EXPECT_EQ(document->Load(MdStream("MThd\0\0\0\6").Get()), S_OK);
    // The file goes into the document's private project, not into the user's.
    EXPECT_EQ(loader.loadedInto, SeqOf(document.Get()));
    // The reader answers 3 here. The number is the value of STG_E_WRITEFAULT, so a rejected file
    // and a missing reader look the same to the plug-in.
    EXPECT_EQ(document->Load(MdStream("\x13\x8a\xff\x02 random").Get()), HRESULT(0x8003001D));
    loader.result = 9;  // read with a warning
    // The header matches this time, yet any reader result other than full success becomes the same
    // failure.
    EXPECT_EQ(document->Load(MdStream("MThd").Get()), STG_E_WRITEFAULT);
}

class MfxDocumentEventsTest : public MfxDocumentTest {
protected:
    // The base constructor has already made the context, so the document can be created here. own
    // is borrowed from it and valid while document is held.
    MfxDocumentEventsTest() {
        document = NewDocument();
        own = SeqOf(document.Get());
    }
    // A track of the document's project at the next position, with one
    // stream of the events.
    void AddTrack(std::int32_t id, std::int32_t port, std::int32_t channel,
                  const std::vector<CEvent>& events) {
        // The assertions below return from this helper only; the calling test runs on after a
        // failure.
        CTrack* track = CTrack::CreateTrack(own, id, port, 1);
        ASSERT_NE(track, nullptr);
        // The fake project's topology sets the track order: the first id pushed is the track at
        // position 0. factory.last must still be the document's project, so do not create another
        // one before adding tracks.
        factory.last->topology.tracks.push_back(id);
        track->GetStrip().channel = channel;
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        ASSERT_NE(stream, nullptr);
        for (std::size_t i = 0; i < events.size(); ++i)
            ASSERT_TRUE(stream->InsertEvent(std::int32_t(i), events[i]));
    }
    static CEvent Cc(std::uint8_t channel, std::int32_t number, std::int32_t tick) {
        // The channel is merged into the low bits of the status byte, so it has to be small enough
        // not to touch the type bits.
        CEvent e(static_cast<std::uint8_t>(CEvent::CONTROL | channel), number, 64);
        e.SetTick(tick);
        return e;
    }
    static CEvent Note(std::uint8_t channel, std::int32_t tick) {
        CEvent e(static_cast<std::uint8_t>(CEvent::NOTE | channel), 60, 100);
        e.SetTick(tick);
        return e;
    }
    // What the queue holds, as "type/number@time ch".
    static std::vector<std::string> Queued(IMfxEventQueue* queue) {
        std::vector<std::string> out;
        std::int32_t count = 0;
        EXPECT_EQ(queue->GetCount(&count), S_OK);
        for (std::int32_t i = 0; i < count; ++i) {
            MfxEvent e{};
            EXPECT_EQ(queue->GetAt(i, &e), S_OK);
            const std::int32_t time = e.time;
            // Everything that is not a controller prints as "note", so other event types cannot be
            // told apart here. A controller 91 at tick 10 on channel 5, port 2 gives "cc91@10 ch5
            // port2".
            const std::string what =
                e.type == kMfxController ? "cc" + std::to_string(e.key.first) : "note";
            out.push_back(what + "@" + std::to_string(time) + " ch" + std::to_string(e.channel) +
                          " port" + std::to_string(e.port));
        }
        return out;
    }
    std::vector<std::string> EventsOf(std::int32_t position) {
        ComPtr<IMfxEventQueue> queue;
        EXPECT_EQ(document->GetTrackEvents(position, queue.GetAddressOf()), S_OK);
        // After a failed call the queue is null; the empty list then fails the comparison instead
        // of crashing the test.
        return queue ? Queued(queue.Get()) : std::vector<std::string>{};
    }

    ComPtr<IMfxDocument> document;
    CSeq* own = nullptr;
};

TEST_F(MfxDocumentEventsTest, AForcedChannelSparesReverbAndChorusOnlyWithoutAPort) {
    // Each event has a different source channel or controller, so the output shows which ones were
    // rewritten. The three tracks differ only in port and forced channel, where -1 stands for
    // none.
    const std::vector<CEvent> events = {Note(0, 0), Cc(5, 91, 10), Cc(6, 94, 20), Cc(1, 7, 30)};
    AddTrack(1, -1, 3, events);
    AddTrack(2, 2, 3, events);
    AddTrack(3, 2, -1, events);
    // No port, forced channel 3: the note moves from 0 to 3 and controller 7 from 1 to 3, while 91
    // and 94 keep 5 and 6. Port -1 shows as 255 in the queue's unsigned byte.
    EXPECT_EQ(EventsOf(0), (std::vector<std::string>{"note@0 ch3 port255", "cc91@10 ch5 port255",
                                                     "cc94@20 ch6 port255", "cc7@30 ch3 port255"}));
    // With a real port the exception is gone, and 91 and 94 move to channel 3 as well.
    EXPECT_EQ(EventsOf(1), (std::vector<std::string>{"note@0 ch3 port2", "cc91@10 ch3 port2",
                                                     "cc94@20 ch3 port2", "cc7@30 ch3 port2"}));
    // Without a forced channel each event keeps its own, port or not.
    EXPECT_EQ(EventsOf(2), (std::vector<std::string>{"note@0 ch0 port2", "cc91@10 ch5 port2",
                                                     "cc94@20 ch6 port2", "cc7@30 ch1 port2"}));
}

TEST_F(MfxDocumentEventsTest, EveryStreamOfTheTrackIsRead) {
    AddTrack(1, 0, -1, {Cc(0, 1, 500)});
    CTrack* track = nullptr;
    ASSERT_EQ(own->GetTrack(0, &track), S_OK);
    CStream* second = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(second, nullptr);
    // The second stream holds the earlier event, 100 against 500, so reading the streams one after
    // the other without sorting would give the wrong order.
    ASSERT_TRUE(second->InsertEvent(0, Cc(0, 2, 100)));
    // Time order in the queue, whatever the stream order.
    EXPECT_EQ(EventsOf(0), (std::vector<std::string>{"cc2@100 ch0 port0", "cc1@500 ch0 port0"}));

    // A position the project does not have is the engine's last error too.
    SetSeqLastError(S_OK);
    IMfxEventQueue* queue = nullptr;
    EXPECT_EQ(document->GetTrackEvents(4, &queue), E_INVALIDARG);
    EXPECT_EQ(queue, nullptr);
    EXPECT_EQ(GetSeqLastError(), E_INVALIDARG);
}

TEST_F(MfxDocumentTest, ANewDocumentsViewsCopyTheCurrentProjectsMaps) {
    // The maps are copied when the document is created, so all these edits have to precede
    // NewDocument.
    ASSERT_EQ(seq->SetTimebase(480), S_OK);
    CTempoEntry faster;
    faster.tick = 1920;
    faster.tempo = 12000;
    ASSERT_TRUE(seq->GetTempoMap()->InsertEntry(nullptr, faster, nullptr));
    CMeterEntry odd;
    odd.measure = 2;
    odd.beats = 7;
    odd.denominatorCode = 6;  // a 64th note: beyond what plug-ins know
    ASSERT_TRUE(seq->GetMeterMap()->InsertEntry(odd));

    ComPtr<IMfxDocument> document = NewDocument();
    ComPtr<IMfxTempoMap> tempo;
    ASSERT_EQ(document->GetTempoMap(tempo.GetAddressOf()), S_OK);
    // The view counts 960 ticks per quarter although the user's project was set to 480; entry
    // ticks come across unscaled, as 1920 below shows.
    EXPECT_EQ(tempo->GetTicksPerQuarter(), 960);
    ASSERT_EQ(tempo->GetTempoEntryCount(), 2);
    std::int32_t tick = 0, value = 0;
    EXPECT_EQ(tempo->GetTempoEntry(1, &tick, &value), S_OK);
    EXPECT_EQ(tick, 1920);
    EXPECT_EQ(value, 12000);
    // Tempo is in hundredths of a beat per minute. The first 1920 ticks are two quarters at the
    // starting tempo of 100, 1200 ms; the other 960 are one quarter at 120, 500 ms.
    EXPECT_EQ(tempo->TickToMilliseconds(2880), 1700);

    // A copy: later edits of the user's project do not reach it.
    CTempoEntry later;
    later.tick = 9600;
    later.tempo = 9000;
    ASSERT_TRUE(seq->GetTempoMap()->InsertEntry(nullptr, later, nullptr));
    EXPECT_EQ(tempo->GetTempoEntryCount(), 2);

    // The meter view reports codes up to 5; beyond that E_FAIL after the
    // tick and the beats. It is never pinned.
    vexil_test::FakeTimeServerEngine timeEngine;
    // The pin is set on the document's own time server, where it would take effect if the view
    // heeded it. Both entries must still be readable.
    timeEngine.activeServer = SeqOf(document.Get())->GetTimeServer();
    timeEngine.meterPinned = true;
    timeEngine.pinnedMeterIndex = 0;
    ComPtr<IMfxMeterMap> meter;
    ASSERT_EQ(document->GetMeterMap(meter.GetAddressOf()), S_OK);
    EXPECT_EQ(meter->GetMeterEntryCount(), 2);
    std::int32_t beats = 0, code = -1;
    EXPECT_EQ(meter->GetMeterEntry(1, &tick, &beats, &code), E_FAIL);
    // Measures count from 1, so measure 2 starts after one bar of four quarters: 4 * 960 = 3840.
    EXPECT_EQ(tick, 3840);
    EXPECT_EQ(beats, 7);
    // Still the starting value: the failing call filled in tick and beats but left the code alone.
    EXPECT_EQ(code, -1);
    EXPECT_EQ(meter->GetMeterEntry(0, &tick, &beats, &code), S_OK);
    EXPECT_EQ(code, 2);
    // The edit goes straight into the document's map and the existing view sees it, so the view
    // reads live from that project. Code 5, a 32nd note, is the highest one accepted.
    SeqOf(document.Get())->GetMeterMap()->GetEntry(1)->denominatorCode = 5;
    EXPECT_EQ(meter->GetMeterEntry(1, &tick, &beats, &code), S_OK);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(meter->GetMeterEntry(2, &tick, &beats, &code), E_INVALIDARG);
}

TEST_F(MfxDocumentTest, TheMarkerViewHasNoPitchQueryAndViewsOutliveTheDocument) {
    ComPtr<IMfxDocument> document = NewDocument();
    CMarkerMap* markers = SeqOf(document.Get())->GetMarkerMap();
    CMarker m;
    m.name = u"Hook";
    markers->SetMarkerTime(&m, CXTime(SeqOf(document.Get())->GetTimeServer(), std::int32_t{1440}));
    ASSERT_EQ(markers->AddMarker(m), 1);

    ComPtr<IMfxMarkerMap> view;
    ASSERT_EQ(document->GetMarkerMap(view.GetAddressOf()), S_OK);
    void* out = &out;
    EXPECT_EQ(view->QueryInterface(IMfxMarkerMap2::iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    ComPtr<IMfxTempoMap> tempo;
    ASSERT_EQ(document->GetTempoMap(tempo.GetAddressOf()), S_OK);

    // A plug-in that lets go of the document first still reads safely.
    document = nullptr;
    EXPECT_EQ(view->GetMarkerCount(), 1);
    // Tick 2000 lies past the marker at 1440 and still finds it, so the time need not match
    // exactly.
    EXPECT_EQ(view->FindMarkerIndex(2000), 0);
    std::int32_t time = 0, format = -1;
    WCHAR* name = nullptr;
    ASSERT_EQ(view->GetMarker(0, &time, &format, &name), S_OK);
    EXPECT_EQ(time, 1440);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(std::u16string(name), u"Hook");
    // The view allocates the name with the COM task allocator and the caller has to free it.
    CoTaskMemFree(name);
    EXPECT_EQ(tempo->GetTicksPerQuarter(), 960);
    // Only the starting tempo is there, since this test added none before creating the document.
    EXPECT_EQ(tempo->GetTempoEntryCount(), 1);
}

}  // namespace

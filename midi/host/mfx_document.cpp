#include "midi/host/mfx_document.h"

#include <atomic>

#include "interfaces/engine_state.h"
#include "midi/host/mfx_map_answers.h"
#include "midi/mfx/midi_event_queue.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/time_server.h"

namespace {

std::atomic<ISeqStreamLoader*> g_loader{nullptr};

// Whether a track's forced channel leaves the event's channel alone: on a
// track without a MIDI port the reverb and chorus sends keep theirs.
bool KeepsChannel(const CEvent& event, std::int32_t port) {
    if (port >= 0 || event.GetKind() != CEvent::CONTROL)
        return false;
    const std::int32_t number = event.GetControlNumber();
    return number == 91 || number == 94;
}

}  // namespace

void SetSeqStreamLoader(ISeqStreamLoader* loader) {
    g_loader.store(loader, std::memory_order_release);
}

ISeqStreamLoader* GetSeqStreamLoader() {
    return g_loader.load(std::memory_order_acquire);
}

// --- CIMfxDocument ------------------------------------------------------------------------

platform::com::ComPtr<CIMfxDocument> CIMfxDocument::Create() {
    platform::com::ComPtr<CIMfxDocument> document = platform::com::MakeComObject<CIMfxDocument>();
    if (document && !document->MakeProject())
        return nullptr;
    return document;
}

bool CIMfxDocument::MakeProject() {
    ISeqEngineState* engine = GetSeqEngineState();
    CSeq* current = engine ? engine->GetCurrentSeq() : nullptr;
    if (!current)
        return true;
    // A project of its own that never becomes the engine's current one: the
    // plug-in's document must not take the user's project off the engine.
    CSeq* seq = CSeq::Create(nullptr, 0, 0);
    if (!seq)
        return false;
    CTimeServer* server = CTimeServer::CreateCopy(current);
    const HRESULT bound = server ? seq->SetTimeServer(server) : E_OUTOFMEMORY;
    if (server)
        server->Release();
    if (FAILED(bound)) {
        CSeq::Destroy(seq);
        return false;
    }
    m_seq = seq;
    return true;
}

CIMfxDocument::~CIMfxDocument() {
    if (m_seq)
        CSeq::Destroy(m_seq);
}

HRESULT CIMfxDocument::Load(IStream* stream) {
    if (!stream)
        return E_POINTER;
    if (!m_seq)
        return E_FAIL;
    ISeqStreamLoader* loader = GetSeqStreamLoader();
    const std::int32_t result = loader ? loader->LoadFromStream(m_seq, stream) : 0;
    return result == CSeq::kFileResultSuccess ? S_OK : STG_E_WRITEFAULT;
}

HRESULT CIMfxDocument::GetTrackEvents(std::int32_t track, IMfxEventQueue** events) {
    if (!events)
        return E_POINTER;
    if (!m_seq)
        return E_FAIL;
    CTrack* source = nullptr;
    const HRESULT found = m_seq->GetTrack(track, &source);
    if (FAILED(found)) {
        SetSeqLastError(found);
        return found;
    }
    platform::com::ComPtr<CMidiEventQueue> queue = CMidiEventQueue::Create(nullptr, kQueueGrowth);
    if (!queue)
        return E_OUTOFMEMORY;
    const std::int32_t port = source->GetStrip().port.load();
    const std::int32_t forced = source->GetStrip().channel.load();
    for (std::int32_t s = 0; s < source->GetStreamCount(); ++s) {
        CStream* stream = source->GetStreamAt(s);
        if (!stream)
            continue;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            CEvent event;
            stream->GetEventAbs(&event, i);
            if (forced >= 0 && event.IsChannelKind() && !KeepsChannel(event, port))
                event.SetChannel(static_cast<std::uint8_t>(forced & 0x0F));
            // Kinds without an effect-event form are left out.
            queue->PushSeqEvent(event, static_cast<std::uint8_t>(port));
        }
    }
    *events = queue.Detach();
    return S_OK;
}

template <class View, class Face>
HRESULT CIMfxDocument::MakeView(Face** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_seq)
        return E_FAIL;
    platform::com::ComPtr<View> view = platform::com::MakeComObject<View>(this);
    if (!view)
        return E_OUTOFMEMORY;
    *out = view.Detach();
    return S_OK;
}

HRESULT CIMfxDocument::GetTempoMap(IMfxTempoMap** map) {
    return MakeView<CIMfxDocTempoMap>(map);
}

HRESULT CIMfxDocument::GetMeterMap(IMfxMeterMap** map) {
    return MakeView<CIMfxDocMeterMap>(map);
}

HRESULT CIMfxDocument::GetMarkerMap(IMfxMarkerMap** map) {
    return MakeView<CIMfxDocMarkerMap>(map);
}

// --- the views ----------------------------------------------------------------------------

platform::com::ComPtr<IMfxTempoMap> CIMfxDocTempoMap::Server() const {
    return mfx_host::ServerFace<IMfxTempoMap>(m_document->GetSeq()->GetTimeServer());
}

std::int32_t CIMfxDocTempoMap::TickToMilliseconds(std::int32_t tick) {
    const auto server = Server();
    return server ? server->TickToMilliseconds(tick) : 0;
}

std::int32_t CIMfxDocTempoMap::MillisecondsToTick(std::int32_t milliseconds) {
    const auto server = Server();
    return server ? server->MillisecondsToTick(milliseconds) : 0;
}

std::int32_t CIMfxDocTempoMap::GetTicksPerQuarter() {
    return 960;
}

std::int32_t CIMfxDocTempoMap::FindTempoIndexAtTick(std::int32_t tick) {
    const auto server = Server();
    return server ? server->FindTempoIndexAtTick(tick) : 0;
}

std::int32_t CIMfxDocTempoMap::GetTempoEntryCount() {
    const auto server = Server();
    return server ? server->GetTempoEntryCount() : 0;
}

HRESULT CIMfxDocTempoMap::GetTempoEntry(std::int32_t index, std::int32_t* tick,
                                        std::int32_t* tempo) {
    const auto server = Server();
    return server ? server->GetTempoEntry(index, tick, tempo) : E_FAIL;
}

platform::com::ComPtr<IMfxMeterMap> CIMfxDocMeterMap::Server() const {
    return mfx_host::ServerFace<IMfxMeterMap>(m_document->GetSeq()->GetTimeServer());
}

HRESULT CIMfxDocMeterMap::TickToMbt(std::int32_t tick, std::int32_t* measure, std::int32_t* beat,
                                    std::int32_t* tickInBeat) {
    const auto server = Server();
    return server ? server->TickToMbt(tick, measure, beat, tickInBeat) : E_FAIL;
}

std::int32_t CIMfxDocMeterMap::MbtToTick(std::int32_t measure, std::int32_t beat,
                                         std::int32_t tickInBeat) {
    const auto server = Server();
    return server ? server->MbtToTick(measure, beat, tickInBeat) : 0;
}

std::int32_t CIMfxDocMeterMap::FindMeterIndexAtTick(std::int32_t tick) {
    const auto server = Server();
    return server ? server->FindMeterIndexAtTick(tick) : 0;
}

std::int32_t CIMfxDocMeterMap::GetMeterEntryCount() {
    const auto server = Server();
    return server ? server->GetMeterEntryCount() : 0;
}

HRESULT CIMfxDocMeterMap::GetMeterEntry(std::int32_t index, std::int32_t* tick,
                                        std::int32_t* beats, std::int32_t* denominatorCode) {
    const auto server = Server();
    return server ? server->GetMeterEntry(index, tick, beats, denominatorCode) : E_FAIL;
}

std::int32_t CIMfxDocMarkerMap::FindMarkerIndex(std::int32_t tick) {
    return mfx_host::FindMarkerIndex(m_document->GetSeq()->GetMarkerMap(), tick);
}

std::int32_t CIMfxDocMarkerMap::GetMarkerCount() {
    return mfx_host::GetMarkerCount(m_document->GetSeq()->GetMarkerMap());
}

HRESULT CIMfxDocMarkerMap::GetMarker(std::int32_t index, std::int32_t* time, std::int32_t* format,
                                     WCHAR** name) {
    return mfx_host::GetMarker(m_document->GetSeq()->GetMarkerMap(), index, time, format, name);
}

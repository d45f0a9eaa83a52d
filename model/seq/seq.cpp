#include "model/seq/seq.h"

#include <algorithm>
#include <climits>
#include <new>

#include "foundation/threads/debug_log.h"
#include "foundation/containers/warray.h"
#include "interfaces/audio_document.h"
#include "interfaces/automation.h"
#include "interfaces/engine_state.h"
#include "interfaces/folder_tracks.h"
#include "model/seq/folder_tracks.h"
#include "interfaces/pitch_markers.h"
#include "interfaces/time_server.h"
#include "interfaces/audio_bus.h"
#include "interfaces/topology_manager.h"
#include "model/project/metronome.h"
#include "model/project/seq_bag.h"
#include "model/project/soundfont_banks.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/pitch_markers.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/seq_services.h"
#include "model/time/tempo_map.h"
#include "model/time/time_server.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"

namespace {

constexpr std::int32_t kSpecialId = CTrack::kSpecialId;

// A decimal number at the start of the text (blanks and a sign allowed);
// 0 when there is none, clamped to the 32-bit range.
std::int32_t ParseDecimal(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (text[i] - u'0'), std::int64_t{INT_MAX} + 1);
    if (negative)
        value = -value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

}  // namespace

CDebugLog& CSeq::GetLog() {
    static CDebugLog log;
    return log;
}

CSeq::CSeq(ITimeServer* converter)
    : CBaseSeqCont(converter),
      m_versionText(u"not available"),
      m_zeroTime(converter, std::int32_t{0}),
      m_lengthTime(converter, kUnboundedTicks) {
    m_texts[0] = u"untitled";
    if (converter) {
        converter->SetTimebase(960);
        converter->AddRef();
        m_timeServer = converter;
    }
    if (ISynthRackFactory* racks = GetSynthRackFactory())
        m_synthRack = racks->CreateSynthRack(this);
}

CSeq::~CSeq() = default;

HRESULT CSeq::Fail(HRESULT hr) {
    SetSeqLastError(hr);
    return hr;
}

CSeq* CSeq::Create(CSeq* source, BOOL makeCurrent, std::uint32_t flags) {
    CSeq* seq = new (std::nothrow) CSeq(nullptr);
    if (!seq)
        return nullptr;

    // The audio document, sharing the source's automation and format.
    IAudioDocumentFactory* factory = GetAudioDocumentFactory();
    IAutomationDoc* automationDoc = nullptr;
    std::int32_t rate = -1;
    std::int32_t bits = -1;
    bool ok = factory != nullptr;
    if (ok && source) {
        ok = SUCCEEDED(source->GetAutomationDoc(&automationDoc)) && automationDoc;
        if (ok) {
            rate = source->m_audioDoc->GetSampleRate();
            bits = source->m_audioDoc->GetBitDepth();
        }
    }
    if (ok)
        seq->m_audioDoc = factory->CreateAudioDocument(automationDoc, rate, bits, flags);
    if (automationDoc)
        automationDoc->Release();
    if (!seq->m_audioDoc) {
        seq->Teardown();
        return nullptr;
    }
    seq->m_audioDoc->SetSafeMode(seq);
    seq->m_folderColl = new CFolderTrackColl(seq);
    seq->m_folderTracks = seq->m_folderColl;
    // The bridge to the audio side, when the audio side offers one.
    if (ISeqAudBridgeFactory* bridges = GetSeqAudBridgeFactory()) {
        seq->m_audioBridge = bridges->CreateSeqAudBridge(seq);
        if (!seq->m_audioBridge) {
            seq->Teardown();
            return nullptr;
        }
    }

    // The time server: the source's, or a new one; it hears the document's
    // sample-rate changes.
    ITimeServer* server = nullptr;
    if (source) {
        server = source->m_timeServer;
        if (server)
            server->AddRef();
    } else {
        server = CTimeServer::Create();
    }
    if (!server) {
        seq->Teardown();
        return nullptr;
    }
    const HRESULT bound = seq->SetConverter(server);
    server->Release();
    if (FAILED(bound)) {
        seq->Teardown();
        return nullptr;
    }

    ISeqEngineState* engine = GetSeqEngineState();
    CSeq* previousCurrent = nullptr;
    const bool madeCurrent = !source && makeCurrent && engine && !engine->IsPlaying();
    if (madeCurrent) {
        previousCurrent = engine->GetCurrentSeq();
        engine->SetCurrentSeq(seq, 1);
    }

    seq->m_markers = CMarkerMap::Create(seq);
    if (!seq->m_markers) {
        // Unwinding undoes the engine step too: it must not keep a project
        // that is about to be deleted.
        if (madeCurrent && engine->GetCurrentSeq() == seq)
            engine->SetCurrentSeq(previousCurrent, 1);
        seq->Teardown();
        return nullptr;
    }
    seq->m_metronome.reset(new (std::nothrow) CMetronome());
    seq->m_soundFonts.reset(new (std::nothrow) CSoundFontBanks());
    seq->m_bags.reset(new (std::nothrow) CSeqBagSet());
    if (!seq->m_metronome || !seq->m_soundFonts || !seq->m_bags ||
        (source && source->m_bags && !seq->m_bags->CopyFrom(*source->m_bags))) {
        if (madeCurrent && engine->GetCurrentSeq() == seq)
            engine->SetCurrentSeq(previousCurrent, 1);
        seq->Teardown();
        return nullptr;
    }
    // Without pitch markers the audio side only loses pitch answers.
    if (SUCCEEDED(CreatePitchMarkers(nullptr, &seq->m_pitchMarkers, seq->m_markers)))
        seq->m_audioDoc->SetPitchMarkers(seq->m_pitchMarkers);
    else
        seq->m_pitchMarkers = nullptr;
    // The MIDI host (the source's, shared) and the MIDI-effect context, when
    // the engine makes them; a project without a host has no output routers,
    // one without a context connects no effects.
    if (source && source->m_perProjectHost) {
        seq->m_perProjectHost = source->m_perProjectHost;
        seq->m_perProjectHost->AddRef();
    } else if (!source) {
        if (ISeqPerProjectHostFactory* hosts = GetSeqPerProjectHostFactory())
            seq->m_perProjectHost = hosts->CreateSeqHostObjects(seq);
    }
    if (IMidiFxContextFactory* contexts = GetMidiFxContextFactory())
        seq->m_midiFxContext = contexts->CreateMidiFxContext(seq);
    // The graph and the render engine find the project's synths through its
    // audio document.
    seq->m_audioDoc->SetSynthRack(seq->m_synthRack);
    return seq;
}

HRESULT CSeq::Destroy(CSeq* seq) {
    if (!seq)
        return E_POINTER;
    ISeqEngineState* engine = GetSeqEngineState();
    if (engine && engine->GetCurrentSeq() == seq && engine->IsPlaying()) {
        // Tearing down what the play thread is reading would crash it; the
        // caller has to stop playback first.
        GetLog().Warning("Project not destroyed: it is playing; stop playback first");
        return E_ACCESSDENIED;
    }
    // The engine's threads read the current project without a lock: it is
    // detached before anything of it goes.
    if (engine && engine->GetCurrentSeq() == seq)
        engine->SetCurrentSeq(nullptr, 0);
    seq->Teardown();
    return S_OK;
}

void CSeq::AddPendingStream(CStream* stream) {
    if (stream && std::find(m_pendingStreams.begin(), m_pendingStreams.end(), stream) ==
                      m_pendingStreams.end())
        m_pendingStreams.push_back(stream);
}

std::vector<CStream*> CSeq::TakePendingStreams() {
    std::vector<CStream*> taken;
    taken.swap(m_pendingStreams);
    return taken;
}

void CSeq::Teardown() {
    // Plug-ins may hold a context of this project past its end: each one lets
    // go of the project before any part of it goes.
    if (IMidiFxContextFactory* contexts = GetMidiFxContextFactory())
        contexts->ProjectGone(this);
    // The synths' parameters leave their groups while the automation is there.
    while (!m_synthParams.empty())
        ReleaseSynthParamConnections(m_synthParams.begin()->first);
    // Left-over streams still name their tracks: they go first.
    for (CStream* stream : TakePendingStreams())
        CStream::DestroyStream(stream);
    while (!m_tracks.empty()) {
        const auto first = m_tracks.begin();
        CTrack* track = first->second;
        // Forget the entry first, so that a track whose index no longer
        // matches its key cannot keep the loop going.
        m_tracks.erase(first);
        CTrack::DestroyTrack(track);
    }
    // One by one, first first: a bank's destructor may look at the others.
    while (!m_sysxBanks.empty())
        m_sysxBanks.erase(m_sysxBanks.begin());
    if (m_timeServer) {
        m_timeServer->Release();
        m_timeServer = nullptr;
    }
    if (m_pitchMarkers) {
        // The audio side must not ask a marker map that is about to go.
        if (m_audioDoc)
            m_audioDoc->SetPitchMarkers(nullptr);
        m_pitchMarkers->Release();
        m_pitchMarkers = nullptr;
    }
    CMarkerMap::Delete(m_markers);
    m_markers = nullptr;
    std::map<std::int32_t, IMidiFxInsert*> inserts;
    {
        std::lock_guard<std::mutex> hold(m_midiFxInsertLock);
        inserts.swap(m_midiFxInserts);
    }
    for (auto& [id, insert] : inserts)
        insert->Release();
    if (m_synthRack) {
        // The audio document outlives the rack by a few steps: it must not
        // hand the rack out once it is gone.
        if (m_audioDoc && m_audioDoc->GetSynthRack() == m_synthRack)
            m_audioDoc->SetSynthRack(nullptr);
        m_synthRack->Destroy();
        m_synthRack = nullptr;
    }
    if (m_perProjectHost) {
        m_perProjectHost->Release();
        m_perProjectHost = nullptr;
    }
    if (m_midiFxContext) {
        m_midiFxContext->Release();
        m_midiFxContext = nullptr;
    }
    ReleaseAudioBridge();
    if (m_audioDoc) {
        m_audioDoc->Delete();
        m_audioDoc = nullptr;
    }
    if (m_folderTracks == m_folderColl)
        m_folderTracks = nullptr;
    delete m_folderColl;
    m_folderColl = nullptr;
    delete this;
}

void CSeq::ReleaseAudioBridge() {
    ISeqAudBridge* bridge = m_audioBridge;
    m_audioBridge = nullptr;
    if (bridge) {
        if (ISeqAudBridgeFactory* bridges = GetSeqAudBridgeFactory())
            bridges->DestroySeqAudBridge(bridge);
    }
}

BOOL CSeq::IsBeingLoaded() const {
    return GetSeqBeingLoaded() == this ? 1 : 0;
}

// Tracks -------------------------------------------------------------------

std::int32_t CSeq::GetTrackCount(BOOL withSpecial) {
    const auto n = static_cast<std::int32_t>(m_tracks.size());
    if (withSpecial)
        return n;
    return m_tracks.count(kSpecialId) ? n - 1 : n;
}

HRESULT CSeq::GetTrack(std::int32_t position, CTrack** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const std::int32_t n = GetTrackCount(0);
    if (position < 0 || position > n)
        return E_INVALIDARG;
    std::int32_t id = kSpecialId;
    if (position < n) {
        ITopologyManager* topology = GetTopology();
        if (!topology)
            return Fail(E_FAIL);
        IAudioBus* bus = nullptr;
        const HRESULT hr = topology->GetBusByIndex(static_cast<std::uint32_t>(position),
                                                   ITopologyManager::kListTracks, &bus);
        if (FAILED(hr))
            return Fail(hr);
        if (!bus)
            return E_UNEXPECTED;
        id = bus->GetId();
    }
    const auto it = m_tracks.find(id);
    if (it == m_tracks.end())
        return position == n ? E_INVALIDARG : E_UNEXPECTED;
    *out = it->second;
    return S_OK;
}

HRESULT CSeq::GetTrackById(std::int32_t id, CTrack** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const auto it = m_tracks.find(id);
    if (it == m_tracks.end())
        return E_INVALIDARG;
    *out = it->second;
    return S_OK;
}

BOOL CSeq::HasTrackId(std::int32_t id) {
    // A load asks for each id before entering it, in ascending order: an id
    // past the highest one is answered without a search.
    if (m_tracks.empty() || m_tracks.rbegin()->first < id)
        return 0;
    return m_tracks.count(id) ? 1 : 0;
}

std::int32_t CSeq::GetTrackIdAt(std::int32_t position) {
    const std::int32_t n = GetTrackCount(0);
    if (position == n)
        return m_tracks.count(kSpecialId) ? kSpecialId : -1;
    if (position < 0 || position > n)
        return -1;
    ITopologyManager* topology = GetTopology();
    if (!topology)
        return -1;
    IAudioBus* bus = nullptr;
    const HRESULT hr = topology->GetBusByIndex(static_cast<std::uint32_t>(position),
                                               ITopologyManager::kListTracks, &bus);
    if (FAILED(hr)) {
        Fail(hr);
        return -1;
    }
    return bus ? bus->GetId() : -1;
}

std::int32_t CSeq::GetTrackIndex(std::int32_t id) {
    if (id == kSpecialId || id == -1)
        return -1;
    ITopologyManager* topology = GetTopology();
    if (!topology)
        return -1;
    std::int32_t position = -1;
    const HRESULT hr = topology->GetBusIndex(ITopologyManager::kListTracks, id, &position);
    if (FAILED(hr)) {
        Fail(hr);
        return -1;
    }
    return position;
}

HRESULT CSeq::AddTrack(CTrack* track) {
    if (!track)
        return E_POINTER;
    try {
        // Tracks mostly arrive in ascending ids (a load), so the end is
        // tried first.
        const auto it = m_tracks.emplace_hint(m_tracks.end(), track->GetIndex(), track);
        return it->second == track ? S_OK : S_FALSE;
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
}

HRESULT CSeq::RemoveTrack(CTrack* track) {
    if (!track)
        return E_POINTER;
    const auto it = m_tracks.find(track->GetIndex());
    // Only the track's own entry goes: another track under the same id
    // would be lost with it.
    if (it == m_tracks.end() || it->second != track)
        return E_UNEXPECTED;
    m_tracks.erase(it);
    return S_OK;
}

void CSeq::AfterTrackMove() {
    ISeqEngineState* engine = GetSeqEngineState();
    if (engine && engine->GetCurrentSeq() == this && engine->IsPlaying())
        m_resyncPending = 1;
}

HRESULT CSeq::MoveTrack(std::int32_t from, std::int32_t to) {
    const std::int32_t n = GetTrackCount(0);
    if (from < 0 || from > n || to < 0 || to > n)
        return E_INVALIDARG;
    ITopologyManager* topology = GetTopology();
    if (!topology)
        return Fail(E_FAIL);
    const HRESULT hr = topology->MoveBus(ITopologyManager::kListTracks,
                                         static_cast<std::uint32_t>(from),
                                         static_cast<std::uint32_t>(to));
    if (FAILED(hr))
        return Fail(hr);
    AfterTrackMove();
    return S_OK;
}

HRESULT CSeq::MoveTrackLast(std::int32_t id) {
    if (id == kSpecialId)
        return S_FALSE;
    ITopologyManager* topology = GetTopology();
    if (!topology)
        return Fail(E_FAIL);
    std::int32_t position = -1;
    const HRESULT hr = topology->GetBusIndex(ITopologyManager::kListTracks, id, &position);
    if (FAILED(hr))
        return Fail(hr);
    const std::int32_t last = GetTrackCount(0) - 1;
    if (position == last)
        return S_OK;
    return MoveTrack(position, last);
}

HRESULT CSeq::ReorderTracks(const std::vector<std::int32_t>& ids) {
    const std::size_t special = m_tracks.count(kSpecialId);
    if (ids.size() + special != m_tracks.size())
        return E_UNEXPECTED;
    std::set<std::int32_t> seen;
    for (const std::int32_t id : ids) {
        // An unknown or repeated id would leave some track out of the order.
        if (id == kSpecialId || !m_tracks.count(id) || !seen.insert(id).second)
            return E_INVALIDARG;
    }
    ITopologyManager* topology = GetTopology();
    if (!topology)
        return Fail(E_FAIL);
    const HRESULT hr = topology->SetBusOrder(ITopologyManager::kListTracks,
                                             std::vector<std::uint32_t>(ids.begin(), ids.end()));
    if (FAILED(hr))
        return Fail(hr);
    AfterTrackMove();
    return S_OK;
}

std::vector<std::int32_t> CSeq::GetAllTrackIds() const {
    std::vector<std::int32_t> ids;
    ids.reserve(m_tracks.size());
    for (const auto& [id, track] : m_tracks) {
        if (id != CTrack::kSpecialId)
            ids.push_back(id);
    }
    return ids;
}

HRESULT CSeq::GetTrackIds(std::vector<std::int32_t>* ids, BOOL appendSpecial) {
    if (!ids)
        return E_POINTER;
    ITopologyManager* topology = GetTopology();
    if (!topology)
        return Fail(E_FAIL);
    std::uint32_t count = 0;
    HRESULT hr = topology->GetBusCount(&count, ITopologyManager::kListTracks);
    if (FAILED(hr))
        return Fail(hr);
    std::vector<std::uint32_t> order;
    hr = topology->GetBusOrder(ITopologyManager::kListTracks, &order, count);
    if (FAILED(hr))
        return Fail(hr);
    try {
        ids->assign(order.begin(), order.end());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (appendSpecial && m_tracks.count(kSpecialId)) {
        try {
            ids->push_back(kSpecialId);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

HRESULT CSeq::GetTrackIds(CWArray<std::int32_t>* ids, BOOL appendSpecial) {
    if (!ids)
        return E_POINTER;
    std::vector<std::int32_t> order;
    HRESULT hr = S_OK;
    try {
        hr = GetTrackIds(&order, appendSpecial);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr))
        return hr;
    ids->RemoveAll();
    for (const std::int32_t id : order)
        if (!ids->Add(id))
            return E_OUTOFMEMORY;
    return S_OK;
}

// Neighbours -----------------------------------------------------------------

CMeterMap* CSeq::GetMeterMap() {
    return m_timeServer ? m_timeServer->GetMeterMap() : nullptr;
}

CTempoMap* CSeq::GetTempoMap() {
    return m_timeServer ? m_timeServer->GetTempoMap() : nullptr;
}

ITopologyManager* CSeq::GetTopology() {
    return m_audioDoc ? m_audioDoc->GetTopology() : nullptr;
}

HRESULT CSeq::GetAutomationDoc(IAutomationDoc** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return m_audioDoc ? m_audioDoc->GetAutomationDoc(out) : E_FAIL;
}

HRESULT CSeq::GetParamConnectionGroups(IParamConnectionGroups** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::com::ComPtr<IAutomationDoc> doc;
    if (FAILED(GetAutomationDoc(doc.GetAddressOf())) || !doc)
        return E_FAIL;
    if (FAILED(doc->QueryInterface(platform::com::uuidof<IParamConnectionGroups>(),
                                   platform::com::ppvArg(out))) ||
        !*out)
        return E_FAIL;
    return S_OK;
}

std::int32_t CSeq::CountStreamsOfClip(std::int32_t trackId, const GUID& clip) {
    auto it = m_tracks.find(trackId);
    if (it == m_tracks.end())
        return 0;
    std::int32_t count = 0;
    CTrack* track = it->second;
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
        GUID guid = GUID_NULL;
        track->GetStreamAt(i)->GetClipGuid(&guid);
        if (guid == clip)
            ++count;
    }
    return count;
}

std::int64_t CSeq::GetNowRefTime() {
    return CXTime(m_timeServer, m_nowTicks).GetRefTime();
}

HRESULT CSeq::GetLoopRefTimes(std::int64_t* start, std::int64_t* end) {
    if (!start || !end)
        return E_POINTER;
    platform::com::ComPtr<IAutomationDoc> doc;
    HRESULT hr = GetAutomationDoc(doc.GetAddressOf());
    if (FAILED(hr) || !doc)
        return FAILED(hr) ? hr : E_FAIL;
    std::int32_t loop = 0;
    return doc->GetLoopProperties(&loop, start, end);
}

CSeq::FileResult CSeq::AddFileResult(FileResult code) {
    if (code < kFirstWarningResult || code == kFileResultSuccess)
        return code;
    m_fileResults.insert(code);
    return kFileResultSuccess;
}

void CSeq::SetFileVersion(const CString& text) {
    m_versionText = text;
    std::u16string_view rest(text.str());
    for (int i = 0; i < 3; ++i) {
        std::size_t separator = rest.find(u'.');
        if (separator == std::u16string_view::npos)
            separator = rest.find(u',');
        if (separator == std::u16string_view::npos)
            continue;
        m_version[i] = ParseDecimal(rest.substr(0, separator));
        rest.remove_prefix(separator + 1);
    }
    m_version[3] = ParseDecimal(rest);
}

HRESULT CSeq::SetTimebase(std::int32_t ticksPerQuarter) {
    return m_timeServer ? m_timeServer->SetTimebase(ticksPerQuarter) : E_FAIL;
}

// The container --------------------------------------------------------------

CBaseSeqCont* CSeq::GetParent() {
    return nullptr;
}

void CSeq::SetParent(CBaseSeqCont*) {}

BOOL CSeq::IsAbsolute() {
    return 1;
}

const CXTime& CSeq::GetAbsOffset() {
    return m_zeroTime;
}

HRESULT CSeq::SetOffset(const CXTime& time) {
    return time.IsZero() ? S_OK : E_FAIL;
}

void CSeq::GetRelativeOffset(CXTime* out) {
    if (out)
        *out = m_zeroTime;
}

const CXTime& CSeq::GetStart() {
    return m_zeroTime;
}

CXTime CSeq::GetAbsStart() {
    return m_zeroTime;
}

const CXTime& CSeq::GetLength() {
    return m_lengthTime;
}

HRESULT CSeq::SetConverter(ITimeConvert* converter) {
    if (!converter)
        return E_INVALIDARG;
    ITimeServer* server = nullptr;
    if (FAILED(converter->QueryInterface(platform::com::uuidof<ITimeServer>(),
                                         reinterpret_cast<void**>(&server))) ||
        !server)
        return E_INVALIDARG;
    if (server == m_timeServer) {
        server->Release();
        return S_FALSE;
    }
    if (m_timeServer)
        m_timeServer->Release();
    m_timeServer = server;  // keeps the reference of the query
    m_zeroTime.SetConverter(server);
    m_lengthTime.SetConverter(server);
    if (m_audioDoc)
        m_audioDoc->SetTimeServer(server);
    HRESULT result = S_OK;
    for (const auto& [id, track] : m_tracks) {
        const HRESULT hr = track->SetConverter(server);
        if (FAILED(hr) && SUCCEEDED(result))
            result = Fail(hr);
    }
    CBaseSeqCont::SetConverter(server);
    return result;
}

void CSeq::InvalidateTimes() {
    CBaseSeqCont::InvalidateTimes();
    for (const auto& [id, track] : m_tracks)
        track->InvalidateTimes();
}

// Time properties --------------------------------------------------------------

std::int32_t CSeq::GetTimebase() {
    return m_timeServer ? m_timeServer->GetTimebase() : 0;
}

void CSeq::MbtToTicks(std::int32_t* tick, std::int32_t measure, std::int32_t beat,
                      std::int32_t tickInBeat) {
    if (CMeterMap* map = GetMeterMap())
        map->MbtToTicks(tick, measure, beat, tickInBeat);
    else if (tick)
        *tick = 0;
}

void CSeq::TicksToMbt(std::int32_t tick, std::int32_t* measure, std::int32_t* beat,
                      std::int32_t* tickInBeat) {
    if (CMeterMap* map = GetMeterMap()) {
        map->TicksToMbt(tick, measure, beat, tickInBeat);
        return;
    }
    for (std::int32_t* out : {measure, beat, tickInBeat})
        if (out)
            *out = 0;
}

int CSeq::FormatMbt(std::int32_t tick, WCHAR* buffer, std::size_t capacity, bool padBeat) {
    if (CMeterMap* map = GetMeterMap())
        return map->FormatMbt(tick, buffer, capacity, padBeat);
    if (buffer && capacity)
        buffer[0] = 0;
    return 0;
}

void CSeq::PrevBeatStart(std::int32_t* out, std::int32_t tick) {
    if (CMeterMap* map = GetMeterMap())
        map->PrevBeatStart(out, tick);
    else if (out)
        *out = 0;
}

void CSeq::NextBeatStart(std::int32_t* out, std::int32_t tick) {
    if (CMeterMap* map = GetMeterMap())
        map->NextBeatStart(out, tick);
    else if (out)
        *out = 0;
}

std::int32_t CSeq::TicksToFrames(std::int32_t tick, int rounding) {
    CTempoMap* map = GetTempoMap();
    return map ? map->TicksToFrames(tick, rounding) : 0;
}

std::int32_t CSeq::FramesToTicks(std::int32_t frames, int rounding) {
    CTempoMap* map = GetTempoMap();
    return map ? map->FramesToTicks(frames, rounding) : 0;
}

std::int32_t CSeq::GetSmpteOffset() {
    CTempoMap* map = GetTempoMap();
    return map ? map->GetSmpteOffset() : 0;
}

std::uint32_t CSeq::GetSmpteFormat() {
    CTempoMap* map = GetTempoMap();
    return map ? map->GetSmpteFormat() : 0;
}

void CSeq::FramesToHmsf(std::int32_t frames, std::int32_t* hours, std::int32_t* minutes,
                        std::int32_t* seconds, std::int32_t* frameField) {
    if (CTempoMap* map = GetTempoMap()) {
        map->FramesToHmsf(frames, hours, minutes, seconds, frameField);
        return;
    }
    for (std::int32_t* out : {hours, minutes, seconds, frameField})
        if (out)
            *out = 0;
}

std::int32_t CSeq::HmsfToFrames(std::int32_t hours, std::int32_t minutes, std::int32_t seconds,
                                std::int32_t frames, bool clampToOffset) {
    CTempoMap* map = GetTempoMap();
    return map ? map->HmsfToFrames(hours, minutes, seconds, frames, clampToOffset) : 0;
}

std::int32_t CSeq::SamplesToFrames(std::int64_t samples) {
    CTempoMap* map = GetTempoMap();
    return map ? map->SamplesToFrames(samples) : 0;
}

std::int32_t CSeq::GetSampleRate() {
    return m_audioDoc ? m_audioDoc->GetSampleRate() : 0;
}

double CSeq::GetFrameRate() {
    CTempoMap* map = GetTempoMap();
    return map ? map->GetFrameRate() : 0.0;
}

std::int32_t CSeq::TicksToSamples(std::int32_t tick, std::int32_t rate) {
    CTempoMap* map = GetTempoMap();
    return map ? map->TicksToSamples(tick, rate) : 0;
}

std::int32_t CSeq::SamplesToTicks(std::int64_t samples, std::int32_t rate) {
    CTempoMap* map = GetTempoMap();
    return map ? map->SamplesToTicks(samples, rate) : 0;
}

std::int32_t CSeq::GetFramesPerSecond() {
    CTempoMap* map = GetTempoMap();
    return map ? static_cast<std::int32_t>(map->GetFrameRate() + 0.5) : 0;
}

std::uint32_t CSeq::GetAudioDocWord() {
    return m_audioDoc ? m_audioDoc->GetFolderWord() : 0;
}

std::int32_t CSeq::GetLastMidiInNote() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine ? engine->GetLastMidiInNote() : 0;
}

void CSeq::ParseTimeFields(std::u16string_view text, std::int32_t* hours, std::int32_t* minutes,
                           std::int32_t* seconds, std::int32_t* frames) {
    ::ParseTimeFields(text, hours, minutes, seconds, frames);
}

void CSeq::SmpteTextToMbt(std::u16string_view text, std::int32_t* measure, std::int32_t* beat,
                          std::int32_t* tickInBeat) {
    if (CTempoMap* map = GetTempoMap()) {
        map->SmpteTextToMbt(text, measure, beat, tickInBeat);
        return;
    }
    for (std::int32_t* out : {measure, beat, tickInBeat})
        if (out)
            *out = 0;
}

void CSeq::ParseMbt(std::u16string_view text, std::int32_t* measure, std::int32_t* beat,
                    std::int32_t* tickInBeat) {
    if (CMeterMap* map = GetMeterMap()) {
        map->ParseMbt(text, measure, beat, tickInBeat);
        return;
    }
    for (std::int32_t* out : {measure, beat, tickInBeat})
        if (out)
            *out = 0;
}

ITimeServer* CSeq::GetTimeServer() {
    return m_timeServer;
}

void CSeq::NotifyAudioTempoChange(std::int32_t) {}

void CSeq::AdjustCounter(int which, std::int32_t delta) {
    if (which >= 0 && which < 3)
        m_counters[which] += delta;
}

std::int32_t CSeq::GetCounter(int which) const {
    return which >= 0 && which < 3 ? m_counters[which] : 0;
}

HRESULT CSeq::ConnectHost() {
    m_connected = 1;
    if (m_perProjectHost)
        m_perProjectHost->SetContextProject(this);
    for (auto& [id, track] : m_tracks)
        track->UpdateConnections();
    // The audio document goes live and gets its hardware output; its answer
    // is the project's.
    return m_audioDoc ? m_audioDoc->Connect() : S_OK;
}

std::int32_t CSeq::GetMaxTrackEnd() {
    std::int32_t best = 0;
    for (auto& [id, track] : m_tracks) {
        std::int32_t end = 0;
        track->GetLastEventTick(&end, false);
        if (end > best)
            best = end;
    }
    return best;
}

void CSeq::NotifyFolderTracksChanged() {
    if (m_connected && m_folderTracks)
        m_folderTracks->Changed(1);
}

// Synth links and MIDI-effect chains ------------------------------------------

BOOL CSeq::ApplyToTrackRange(std::vector<CTrack*>* out, const GuidSet& synths,
                             std::int32_t input, BOOL followRouters) {
    if (!out)
        return 1;
    for (auto& [id, track] : m_tracks) {
        if (track->IsSpecial())
            continue;
        GuidSet played;
        if (track->GetSoftSynths(&played, followRouters) != S_OK)
            continue;
        if (!synths.empty()) {
            bool shared = false;
            for (const GUID& g : played)
                shared = shared || synths.count(g) != 0;
            if (!shared)
                continue;
        }
        if (track->IsSynthInput() && input != -1 && input != track->GetStrip().input)
            continue;
        out->push_back(track);
    }
    return out->empty() ? 1 : 0;
}

BOOL CSeq::GetMidiFxInsert(std::int32_t id, IMidiFxInsert** out, BOOL create) {
    if (out)
        *out = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_midiFxInsertLock);
        const auto it = m_midiFxInserts.find(id);
        if (it != m_midiFxInserts.end()) {
            if (out)
                *out = it->second;
            return 1;
        }
    }
    // Made outside the lock: the input thread's lookups do not wait for it.
    IMidiFxInsertFactory* factory = create ? GetMidiFxInsertFactory() : nullptr;
    IMidiFxInsert* made = factory ? factory->CreateMidiFxInsert(this) : nullptr;
    if (!made)
        return 0;
    IMidiFxInsert* surplus = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_midiFxInsertLock);
        const auto [it, added] = m_midiFxInserts.emplace(id, made);
        if (!added)
            surplus = made;  // another caller entered one meanwhile
        if (out)
            *out = it->second;
    }
    if (surplus)
        surplus->Release();
    return 1;
}

BOOL CSeq::HasActiveMidiFx(std::int32_t id) {
    std::lock_guard<std::mutex> hold(m_midiFxInsertLock);
    const auto it = m_midiFxInserts.find(id);
    return it != m_midiFxInserts.end() && it->second->GetEffectCount() > 0 ? 1 : 0;
}

HRESULT CSeq::RenameMidiFxInsert(std::int32_t oldId, std::int32_t newId) {
    std::lock_guard<std::mutex> hold(m_midiFxInsertLock);
    auto it = m_midiFxInserts.find(oldId);
    if (it == m_midiFxInserts.end())
        return S_FALSE;
    if (oldId == newId)
        return S_OK;
    // Taking over another track's chain would lose it.
    if (m_midiFxInserts.count(newId))
        return E_INVALIDARG;
    IMidiFxInsert* insert = it->second;
    m_midiFxInserts.erase(it);
    m_midiFxInserts.emplace(newId, insert);
    return S_OK;
}

HRESULT CSeq::RemoveMidiFxInsert(std::int32_t id) {
    IMidiFxInsert* insert = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_midiFxInsertLock);
        auto it = m_midiFxInserts.find(id);
        if (it == m_midiFxInserts.end())
            return S_FALSE;
        insert = it->second;
        m_midiFxInserts.erase(it);
    }
    // Once out of the map no lookup reaches it: released without the lock.
    insert->Release();
    return S_OK;
}

// Settings and copies ----------------------------------------------------------

void CSeq::CopySettingsFrom(CSeq* source) {
    if (!source || source == this)
        return;
    if (m_timeServer && source->m_timeServer)
        m_nowTicks = source->m_nowTicks & ~std::int64_t{0xFFFF};
    m_timebase = source->m_timebase;
    m_midiFileFormat = source->m_midiFileFormat;
    // Every text but the subtitle.
    for (int i = 0; i < 7; ++i)
        if (i != 1)
            m_texts[i] = source->m_texts[i];
}

void CSeq::SwapSettings(CSeq* a, CSeq* b) {
    if (!a || !b || a == b)
        return;
    CSeq* held = new (std::nothrow) CSeq(nullptr);
    if (!held)
        return;
    held->CopySettingsFrom(a);
    a->CopySettingsFrom(b);
    b->CopySettingsFrom(held);
    held->Teardown();
}

CSeq* CSeq::CreateMixdownCopy(BOOL connectCopy, std::int32_t cloneFlag) {
    CSeq* copy = Create(nullptr, 0, 0);
    if (!copy)
        return nullptr;
    // Its own snapshot of the tempo and meter maps.
    CTimeServer* server = CTimeServer::CreateCopy(this);
    const HRESULT bound = server ? copy->SetConverter(server) : E_OUTOFMEMORY;
    if (server)
        server->Release();
    if (FAILED(bound)) {
        copy->Teardown();
        return nullptr;
    }
    // The copy plays through this project's MIDI host.
    if (copy->m_perProjectHost != m_perProjectHost) {
        if (copy->m_perProjectHost)
            copy->m_perProjectHost->Release();
        copy->m_perProjectHost = m_perProjectHost;
        if (m_perProjectHost)
            m_perProjectHost->AddRef();
    }
    // And the same synths, shared with this project's rack.
    if (m_synthRack && copy->m_synthRack)
        m_synthRack->CopyTo(copy->m_synthRack);
    copy->CopySettingsFrom(this);
    if (m_bags && copy->m_bags && !copy->m_bags->CopyFrom(*m_bags)) {
        copy->Teardown();
        return nullptr;
    }
    std::vector<std::uint32_t> order;
    const std::int32_t n = GetTrackCount(1);
    for (std::int32_t position = 0; position < n; ++position) {
        CTrack* track = nullptr;
        if (FAILED(GetTrack(position, &track)) || !track ||
            !track->Clone(copy, cloneFlag, 1, 1, 0, TRUE, nullptr, 0, TRUE)) {
            copy->Teardown();
            return nullptr;
        }
        if (track->GetIndex() != kSpecialId)
            order.push_back(static_cast<std::uint32_t>(track->GetIndex()));
    }
    if (ITopologyManager* topology = copy->GetTopology())
        topology->SetBusOrder(ITopologyManager::kListTracks, order);
    // Connected once its tracks exist and its node ids are past every id of
    // this project's graph: the copy's hardware output and main buses then
    // take ids that no track's bus holds, nor any bus of this project that
    // is made in the copy under its own id (an aux bus on the hardware
    // output's id would take over the output's routes).
    if (ITopologyManager* own = GetTopology(); own && connectCopy) {
        std::uint32_t next = 0, taken = 0;
        ITopologyManager* topology = copy->GetTopology();
        if (topology && SUCCEEDED(own->AllocNodeId(&next, FALSE)))
            while (SUCCEEDED(topology->AllocNodeId(&taken, FALSE)) && taken < next &&
                   SUCCEEDED(topology->AllocNodeId(&taken, TRUE))) {
            }
    }
    if (connectCopy)
        copy->ConnectHost();
    return copy;
}

CString CSeq::GetText(int index) const {
    return (index >= 0 && index < 7) ? m_texts[index] : CString();
}

void CSeq::SetText(int index, const CString& text) {
    if (index >= 0 && index < 7)
        m_texts[index] = text;
}

void CSeq::SetClockSource(std::int32_t source) {
    ISeqEngineState* engine = GetSeqEngineState();
    if (engine && engine->GetCurrentSeq() == this && engine->IsPlaying())
        return;
    m_clockSource = source;
}

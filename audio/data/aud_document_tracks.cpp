// CAudDocument: its tracks with their graph sources, the loop range, the
// settings copied between documents, the mixdown copy and the legacy id
// table.
#include <algorithm>
#include <new>
#include <utility>

#include "audio/data/aud_document.h"
#include "audio/data/aud_track.h"
#include "audio/data/last_audio_error.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/automation.h"
#include "interfaces/engine_transport.h"
#include "interfaces/pitch_markers.h"
#include "interfaces/time_server.h"
#include "interfaces/topology_edit_guard.h"

namespace {
// Keeps a document's tracks in a map by id and in step with the topology manager, which holds a
// source and a mixer slot for a track. GetTrack, RemoveTrack and ExchangeTrack change both sides
// inside a topology edit guard and reach the graph through GetTopology, so a mixdown copy works on
// the graph it shares. Requests to rebuild that graph meet in RebuildGraph, which a hold count can
// defer until the last release. The remaining code carries settings between documents, builds the
// mixdown copy and hands out the automation interfaces the document keeps.
constexpr std::uint32_t kTrackWithoutMeters = 0x4;
constexpr std::uint32_t kTrackOutputDetached = 0x2;
constexpr std::int32_t kTrackSourceKind = 1;

// Destruction has to go through Delete because the document's destructor is private, which rules
// out the default deleter of unique_ptr.
struct DocumentDeleter {
    void operator()(CAudDocument* doc) const { doc->Delete(); }
};
}  // namespace

// For a track that exists already, both create and flags are ignored. For a new one, flags 0x6
// would switch off the meters and detach the output, and the same word goes on to
// CreateTrackSource.
CAudTrack* CAudDocument::GetTrack(std::int32_t id, bool create, std::uint32_t flags) {
    if (const auto it = m_tracks.find(id); it != m_tracks.end()) {
        return it->second.get();
    }
    if (!create) {
        return nullptr;
    }
    std::unique_ptr<CAudTrack> owned(new (std::nothrow) CAudTrack());
    if (!owned) {
        return nullptr;
    }
    ITopologyManager* topology = GetTopology();
    CTopologyEditGuard guard(topology, TOPO_EDIT_DEFAULT);
    CAudTrack* track = owned.get();
    track->SetNoMeters((flags & kTrackWithoutMeters) != 0);
    track->SetOutputDetached((flags & kTrackOutputDetached) != 0);
    try {
        m_tracks.emplace(id, std::move(owned));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    track->SetDocument(this);
    track->SetId(id);
    if (topology == nullptr) {
        return track;
    }
    // A source may be there before the track is, as in a mixdown copy, which starts without tracks
    // on a graph that already has them. It is then reused rather than made again. If creation
    // fails, the track still stays in the map and is returned, without a slot being set.
    if (topology->HasTrackSource(id)) {
        track->SetMixerSlot(topology->GetMixerSlot(id, TRUE));
    } else if (SUCCEEDED(topology->CreateTrackSource(id, kTrackSourceKind, flags,
                                                     track->HasNoMeters() ? TRUE : FALSE))) {
        track->SetMixerSlot(topology->GetMixerSlot(id, TRUE));
    }
    return track;
}

void CAudDocument::AttachTrack(std::int32_t id, CAudTrack* track) {
    // Ownership is taken at once, before the old track is destroyed. A null track therefore just
    // empties the id, and no source is made or removed in the graph.
    std::unique_ptr<CAudTrack> owned(track);
    m_tracks.erase(id);
    if (!owned) {
        return;
    }
    owned->SetDocument(this);
    m_tracks[id] = std::move(owned);
}

bool CAudDocument::RemoveTrack(std::int32_t id) {
    const auto it = m_tracks.find(id);
    if (it == m_tracks.end()) {
        return true;
    }
    CAudTrack* track = it->second.get();
    ITopologyManager* topology = GetTopology();
    {
        CTopologyEditGuard guard(topology, TOPO_EDIT_DEFAULT);
        // A mixdown copy does not own its topology, so dropping its track leaves the source and
        // slot in place for the document that does. The slot is released before its source is
        // removed.
        if (m_ownsTopology && topology != nullptr) {
            if (track->GetMixerSlot() != -1) {
                topology->ReleaseMixerSlot(track->GetMixerSlot());
                track->SetMixerSlot(-1);
            }
            topology->RemoveTrackSource(id);
        }
    }
    // The track leaves the map before its events are cleared, so a lookup of the id during
    // ClearEvents no longer finds it. It is destroyed on return, after the edit guard has closed.
    std::unique_ptr<CAudTrack> owned = std::move(it->second);
    m_tracks.erase(it);
    owned->ClearEvents();
    return true;
}

// Works also when only one document has the id: the track then moves across and the other side is
// left without one.
void CAudDocument::ExchangeTrack(CAudDocument& other, std::int32_t id) {
    if (&other == this) {
        return;
    }
    ITopologyManager* mine = GetTopology();
    ITopologyManager* theirs = other.GetTopology();
    CTopologyEditGuard guardMine(mine, TOPO_EDIT_DEFAULT);
    CTopologyEditGuard guardTheirs(theirs, TOPO_EDIT_DEFAULT);
    std::unique_ptr<CAudTrack> fromMine;
    std::unique_ptr<CAudTrack> fromTheirs;
    if (auto it = m_tracks.find(id); it != m_tracks.end()) {
        fromMine = std::move(it->second);
        m_tracks.erase(it);
    }
    if (auto it = other.m_tracks.find(id); it != other.m_tracks.end()) {
        fromTheirs = std::move(it->second);
        other.m_tracks.erase(it);
    }
    // Documents that share one topology, such as a mixdown copy and its origin, have a single
    // source for the id, so there is nothing to exchange. The exchange must come before the tracks
    // land, since landing reads the new slots.
    if (mine != nullptr && theirs != nullptr && mine != theirs) {
        mine->ExchangeTrackSource(id, theirs);
    }
    // Each track lands in the other document with the slot its source has
    // there now.
    auto land = [id](CAudDocument& doc, std::unique_ptr<CAudTrack> track) {
        if (!track) {
            return;
        }
        track->SetDocument(&doc);
        if (ITopologyManager* topology = doc.GetTopology()) {
            track->SetMixerSlot(topology->HasTrackSource(id) ? topology->GetMixerSlot(id, TRUE)
                                                             : -1);
        }
        doc.m_tracks[id] = std::move(track);
    };
    land(other, std::move(fromMine));
    land(*this, std::move(fromTheirs));
}

std::int32_t CAudDocument::ComputeEndTime() {
    // Starting from 0 keeps the result from going negative. The member is written once, after the
    // loop, so a play thread reading it never sees a half-computed maximum.
    std::int32_t end = 0;
    for (const auto& [id, track] : m_tracks) {
        end = std::max(end, track->GetEndTime());
    }
    m_endTime = end;
    return end;
}

bool CAudDocument::RecountSoloTracks() {
    std::int32_t count = 0;
    for (const auto& [id, track] : m_tracks) {
        count += track->IsSolo() ? 1 : 0;
    }
    if (count == m_soloCount) {
        return false;
    }
    // Stored before the rebuild, so code that reads the count while the graph is being rebuilt
    // gets the new one.
    m_soloCount = count;
    RebuildGraph();
    return true;
}

void CAudDocument::RebuildGraph() {
    // Requests made under a hold collapse into one flag: with two holds and three requests, the
    // second release rebuilds once.
    if (m_rebuildHolds > 0) {
        m_rebuildWanted = true;
        return;
    }
    if (ITopologyManager* topology = GetTopology()) {
        topology->RebuildGraph();
    }
}

void CAudDocument::ReleaseGraphRebuilds() {
    // A release without a matching hold is ignored, so the count cannot drop below 0 and let a
    // later hold go unnoticed.
    if (m_rebuildHolds == 0 || --m_rebuildHolds > 0) {
        return;
    }
    // The count is 0 by now, so RebuildGraph goes through instead of setting the flag again.
    if (std::exchange(m_rebuildWanted, false)) {
        RebuildGraph();
    }
}

void CAudDocument::SetLoopRange(std::int32_t start, std::int32_t end) {
    CTopologyEditGuard guard(GetTopology(), TOPO_EDIT_DEFAULT);
    m_loopStart = start;
    m_loopEnd = end;
    CAudTransportFacade& transport = GetAudioTransport();
    if (transport.GetActiveAudioDocument() != this) {
        return;
    }
    // Only the pair -1, -1 clears the loop; a range with just one end at -1 is still passed to
    // SetAudioLoop.
    if (start == -1 && end == start) {
        transport.ClearAudioLoop();
    } else {
        transport.SetAudioLoop(start, end);
    }
}

// Tracks, topology, flags and video stay as they are. The solo count does come over, so the next
// RecountSoloTracks compares this document's own tracks with the other's count.
void CAudDocument::CopySettingsFrom(const CAudDocument& other) {
    if (&other == this) {
        return;
    }
    m_loopStart = other.m_loopStart;
    m_loopEnd = other.m_loopEnd;
    m_currentFirst = other.m_currentFirst;
    m_currentSecond = other.m_currentSecond;
    m_beforeRate = other.m_beforeRate;
    m_sampleRate = other.m_sampleRate;
    // The time server is called while the bit depth and both locks still hold their old values;
    // only the loop range and rate are certain to be new here.
    if (m_listener) {
        m_listener->SetSampleRate(m_sampleRate);
    }
    m_bitDepth = other.m_bitDepth;
    m_rateLocked = other.m_rateLocked;
    m_depthLocked = other.m_depthLocked;
    m_soloCount = other.m_soloCount;
    m_audioFolder = other.m_audioFolder;
    m_projectTitle = other.m_projectTitle;
    m_afterTitle = other.m_afterTitle;
    m_lastWord = other.m_lastWord;
    m_idPairs = other.m_idPairs;
}

void CAudDocument::SwapSettings(CAudDocument& other) {
    using std::swap;
    swap(m_loopStart, other.m_loopStart);
    swap(m_loopEnd, other.m_loopEnd);
    swap(m_currentFirst, other.m_currentFirst);
    swap(m_currentSecond, other.m_currentSecond);
    swap(m_beforeRate, other.m_beforeRate);
    swap(m_sampleRate, other.m_sampleRate);
    swap(m_bitDepth, other.m_bitDepth);
    swap(m_rateLocked, other.m_rateLocked);
    swap(m_depthLocked, other.m_depthLocked);
    swap(m_soloCount, other.m_soloCount);
    swap(m_audioFolder, other.m_audioFolder);
    swap(m_projectTitle, other.m_projectTitle);
    swap(m_afterTitle, other.m_afterTitle);
    swap(m_lastWord, other.m_lastWord);
    swap(m_idPairs, other.m_idPairs);
}

CAudDocument* CAudDocument::CreateMixdownCopy() const {
    // Each early return below destroys the half-built copy through Delete.
    std::unique_ptr<CAudDocument, DocumentDeleter> copy(new (std::nothrow) CAudDocument());
    if (!copy) {
        return nullptr;
    }
    copy->m_automationDoc = m_automationDoc;
    copy->m_connections = m_connections;
    copy->m_groups = m_groups;
    copy->m_gangs = m_gangs;
    // GetTopology is not const, hence the cast. It also returns a shared topology, so a copy made
    // from a copy refers to the same graph.
    copy->m_sharedTopology = const_cast<CAudDocument*>(this)->GetTopology();
    copy->m_ownsTopology = false;
    try {
        copy->m_idPairs = m_idPairs;
        copy->m_audioFolder = m_audioFolder;
        copy->m_projectTitle = m_projectTitle;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    CreateErrorUI(copy->m_errorUI.ReleaseAndGetAddressOf(), nullptr);
    copy->m_loopStart = m_loopStart;
    copy->m_loopEnd = m_loopEnd;
    copy->m_currentFirst = m_currentFirst;
    copy->m_currentSecond = m_currentSecond;
    copy->m_beforeRate = m_beforeRate;
    copy->m_sampleRate = m_sampleRate;
    copy->m_bitDepth = m_bitDepth;
    copy->m_rateLocked = m_rateLocked;
    copy->m_depthLocked = m_depthLocked;
    copy->m_soloCount = m_soloCount;
    copy->m_afterTitle = m_afterTitle;
    copy->m_lastWord = m_lastWord;
    copy->m_flags = m_flags;
    copy->m_folderWord = m_folderWord;
    copy->m_listener = m_listener;
    copy->m_pitchMarkers = m_pitchMarkers;
    IVideoFactory* factory = GetVideoFactory();
    if (m_ownedVideoList && factory != nullptr) {
        copy->m_ownedVideoList = factory->CreatePlayerList();
        if (!copy->m_ownedVideoList) {
            return nullptr;
        }
        copy->m_videoList = copy->m_ownedVideoList.get();
    } else {
        copy->m_videoList = m_videoList;
    }
    if (m_ownedVideoEngine && factory != nullptr) {
        HRESULT status = S_OK;
        // The engine is given the copy and its player list, so the list has to be settled first. A
        // null engine and a failed status both count as failure, and an engine returned with a
        // failed status goes away with the copy.
        copy->m_ownedVideoEngine = factory->CreateEngine(copy.get(), copy->m_videoList, &status);
        if (!copy->m_ownedVideoEngine || FAILED(status)) {
            return nullptr;
        }
        copy->m_videoEngine = copy->m_ownedVideoEngine.get();
    } else {
        copy->m_videoEngine = m_videoEngine;
    }
    if (copy->m_videoEngine != nullptr && m_videoEngine != nullptr) {
        copy->m_videoEngine->SetVideoEnabled(m_videoEngine->IsVideoEnabled());
    }
    // A list that cannot be copied leaves the mixdown without video.
    if (copy->m_ownedVideoList && m_videoList != nullptr) {
        // The source is the list in use, which after SetVideo may differ from the one this
        // document made.
        m_videoList->CopyTo(copy->m_videoList);
    }
    return copy.release();
}

HRESULT CAudDocument::Connect() {
    ITopologyManager* topology = GetTopology();
    if (topology == nullptr) {
        return E_UNEXPECTED;
    }
    m_connected = 1;
    // Live before the hardware output exists: a bus moved in from another
    // project from now on keeps only the routes this graph can serve.
    SetLive(true);
    // The connected and live marks are set by now and stay set whatever ConnectGraph returns.
    return topology->ConnectGraph();
}

HRESULT CAudDocument::CountGraphItems(std::int32_t* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 0;
    ITopologyManager* topology = GetTopology();
    // No graph counts as an empty one: the caller gets 0 and success.
    if (topology == nullptr) {
        return S_OK;
    }
    const HRESULT hr = topology->CountTrackSourceItems(count);
    if (FAILED(hr)) {
        SetLastAudioError(hr);
    }
    return hr;
}

IParamConnectionGroups* CAudDocument::GetParamConnectionGroupsBorrowed() {
    return m_groups.Get();
}

void CAudDocument::RegisterAudioIdPair(std::int32_t first, std::int32_t second,
                                       std::int32_t value) {
    // Packs the pair into one key, second in the high half and first in the low: first 3 and
    // second 2 give 0x00020003. Bits above the low 16 of either number are lost, and the mask
    // keeps a negative first from spilling into second's half. LookupAudioIdPair must build its
    // key the same way.
    const std::uint32_t key = (std::uint32_t(second) << 16) | (std::uint32_t(first) & 0xFFFFu);
    m_idPairs[key] = value;
}

std::int32_t CAudDocument::LookupAudioIdPair(std::int32_t first, std::int32_t second) const {
    const std::uint32_t key = (std::uint32_t(second) << 16) | (std::uint32_t(first) & 0xFFFFu);
    const auto it = m_idPairs.find(key);
    // As -1 means not found, a pair registered with the value -1 looks the same as a missing one.
    return it != m_idPairs.end() ? it->second : -1;
}

namespace {
template <class I>
HRESULT CopyFace(const platform::com::ComPtr<I>& face, I** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    // CopyTo adds a reference that the caller must release; an interface the document does not
    // have gives E_FAIL and a null result.
    return face ? face.CopyTo(out) : E_FAIL;
}
}  // namespace

HRESULT CAudDocument::GetParamConnections(IParamConnections** out) {
    return CopyFace(m_connections, out);
}
HRESULT CAudDocument::GetParamConnectionGroups(IParamConnectionGroups** out) {
    return CopyFace(m_groups, out);
}
HRESULT CAudDocument::GetParamGangs(IParamGangs** out) {
    return CopyFace(m_gangs, out);
}

void CAudDocument::SetBatchMode(bool batch) {
    if (batch == m_batch) {
        return;
    }
    // Changed before the refresh, so IsBatchMode already answers false while the renderer
    // refreshes.
    m_batch = batch;
    if (!batch) {
        CTopologyEditGuard guard(GetTopology(), TOPO_EDIT_DEFAULT);
        if (IRenderEngine* render = GetGuardRenderEngine()) {
            render->Refresh();
        }
    }
}

HRESULT CAudDocument::CreateWaveFileForEvent(std::u16string* path, std::int32_t kind,
                                             std::int32_t trackId) {
    std::u16string source;
    // Looks up without creating, so asking for a name never adds a track or a source; for an
    // unknown id the name is built with no source part.
    if (CAudTrack* track = GetTrack(trackId, false, 0)) {
        track->GetSourceName(&source);
    }
    return CreateWaveFile(path, u"", kind, source, m_audioFolder.c_str(), 1, false);
}

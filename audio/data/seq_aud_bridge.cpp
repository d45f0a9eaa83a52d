#include "audio/data/seq_aud_bridge.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_layer.h"
#include "audio/data/file_ref.h"
#include "audio/data/region.h"
#include "audio/data/seq_aud_bridge_shared.h"
#include "audio/data/aud_track.h"
#include "audio/data/aud_transport.h"
#include "audio/data/aud_wave_import.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/aud_engine.h"
#include "interfaces/audio_bus.h"
#include "interfaces/effects_bin.h"
#include "interfaces/mfx_filters.h"
#include "interfaces/synth_rack.h"
#include "interfaces/time_server.h"
#include "interfaces/topology_edit_guard.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_enum.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/events/event.h"
#include "model/streams/clip.h"
#include "model/streams/record_streams.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"

namespace {

// The status bits that silence an audio track: the user's mute (bit 0) and
// the recording flags from bit 3 up. The mute automation (bit 1) and the
// silence of another track's solo (bit 2) are left out: the automation
// reaches the track bus's mute control over time, and the solo has a path
// of its own through the audio track's solo state.
constexpr std::uint8_t kAudioMuteBits = 0xF9;

// The strip's gain value (0..1) as the audio track's level, -18..+18 dB.
float StripGainDb(const CStrip& strip) {
    return CStrip::GainToDecibels(strip.GetGain());
}

bool IsMidiTrack(CTrack* track) {
    return !track->IsAudioTrack();
}

CTrack* TrackOf(CStream* stream) {
    return stream ? dynamic_cast<CTrack*>(stream->GetTrack()) : nullptr;
}

CAudEvent* ClipAudio(const CEvent& event) {
    return event.GetKind() == CEvent::WAVE ? dynamic_cast<CAudEvent*>(event.GetAudioEvent())
                                           : nullptr;
}

}  // namespace

CSeqAudBridge::CSeqAudBridge(CSeq* seq)
    : m_seq(seq), m_document(seq ? dynamic_cast<CAudDocument*>(seq->GetAudioDocument()) : nullptr) {}

CSeqAudBridge::~CSeqAudBridge() {
    ClearDeferredLoads();
}

CSeqAudBridge* CSeqAudBridge::Create(CSeq* seq) {
    return new (std::nothrow) CSeqAudBridge(seq);
}

CSeqAudBridge* CSeqAudBridge::CreateForMixdownCopy(CSeq* seq) {
    return Create(seq);
}

void CSeqAudBridge::Delete(CSeqAudBridge* bridge) {
    delete bridge;
}

void CSeqAudBridge::SetDocumentActive(std::int32_t value) {
    SetActiveAudioDocument(m_document, value);
}

void DetachAudioDocumentOnStop() {
    SetActiveAudioDocument(nullptr, 0);
}

void DetachAudioDocumentOnInit() {
    SetActiveAudioDocument(nullptr, 0);
}

BOOL CSeqAudBridge::HasAudioEvents() const {
    if (m_document == nullptr)
        return FALSE;
    for (CAudTrack* aud : m_document->GetTracks())
        if (aud->GetEventCount() > 0)
            return TRUE;
    return FALSE;
}

CAudTrack* CSeqAudBridge::FindAudTrack(std::int32_t id) const {
    return m_document ? m_document->GetTrack(id, false, 1) : nullptr;
}

BOOL CSeqAudBridge::EnsureAudTrack(CTrack* track, CAudTrack** out, std::uint32_t flags) {
    if (out)
        *out = nullptr;
    if (track == nullptr || m_document == nullptr)
        return FALSE;
    const std::int32_t id = track->GetTrackId();
    CAudTrack* aud = m_document->GetTrack(id, false, 1);
    const bool existed = aud != nullptr;
    const bool midi = IsMidiTrack(track);
    if (!existed) {
        const bool interactive = GetSeqBeingLoaded() == nullptr && id != CTrack::kSpecialId &&
                                 !midi && m_document->IsConnected();
        if (!interactive)
            flags &= ~kCreateInteractive;
        if (midi)
            flags |= kCreateMidiTrack;
        aud = m_document->GetTrack(id, true, flags);
    }
    if (aud != nullptr)
        aud->SetMidiTrack(midi);
    if (out)
        *out = aud;
    if (existed)
        return TRUE;
    if (aud == nullptr || m_seq == nullptr || FAILED(m_seq->MoveTrackLast(id)))
        return FALSE;
    CStrip& strip = track->GetStrip();
    aud->SetMute((strip.GetStatusFlags() & kAudioMuteBits) != 0);
    aud->SetGainDb(StripGainDb(strip));
    aud->SetSolo(strip.solo != FALSE);
    aud->SetArchived(strip.archived != FALSE);
    return TRUE;
}

void CSeqAudBridge::OnTrackCreated(CTrack* track, int flags) {
    EnsureAudTrack(track, nullptr, static_cast<std::uint32_t>(flags));
}

void CSeqAudBridge::BeginProjectLoad() {
    if (m_document == nullptr)
        return;
    m_document->HoldGraphRebuilds();
    if (ITopologyManager* topology = m_document->GetTopology())
        topology->HoldRouteSteps();
}

// The held rebuild runs first: the owed route steps then see the graph it
// leaves.
void CSeqAudBridge::EndProjectLoad() {
    if (m_document == nullptr)
        return;
    m_document->ReleaseGraphRebuilds();
    if (ITopologyManager* topology = m_document->GetTopology())
        topology->ReleaseRouteSteps();
}

void CSeqAudBridge::OnTrackDestroyed(CTrack* track) {
    if (track != nullptr && m_document != nullptr)
        m_document->RemoveTrack(track->GetTrackId());
}

void CSeqAudBridge::OnStripMuteChanged(CTrack* track) {
    if (CAudTrack* aud = track ? FindAudTrack(track->GetTrackId()) : nullptr)
        aud->SetMute((track->GetStrip().GetStatusFlags() & kAudioMuteBits) != 0);
}

void CSeqAudBridge::OnStripArchivedChanged(CTrack* track) {
    if (CAudTrack* aud = track ? FindAudTrack(track->GetTrackId()) : nullptr)
        aud->SetArchived(track->GetStrip().archived != FALSE);
}

void CSeqAudBridge::OnStripSoloChanged(CTrack* track) {
    if (track == nullptr || m_document == nullptr)
        return;
    if (CAudTrack* aud = m_document->GetTrack(track->GetTrackId(), true, 1))
        aud->SetSolo(track->GetStrip().solo != FALSE);
    if (m_seq != nullptr && m_seq->IsConnected())
        TellSynthPortsTrackStatus();
}

void CSeqAudBridge::TellSynthPortsTrackStatus() {
    // A solo changes the effective mute of every other track; ports that
    // play inside the project learn each track's status byte again.
    COutPortEnum ports(m_seq);
    const bool noOutputs = ports.GetHardwareAndSynthCount() < 1;
    const std::int32_t count = m_seq->GetTrackCount(FALSE);
    for (std::int32_t position = 0; position < count; ++position) {
        CTrack* track = nullptr;
        if (FAILED(m_seq->GetTrack(position, &track)) || track == nullptr ||
            track->GetTrackId() == CTrack::kSpecialId)
            continue;
        CStrip& strip = track->GetStrip();
        const std::int32_t port = strip.GetOutputPort();
        if (strip.archived || port < 0)
            continue;
        const bool projectPort = ports.IsProjectPort(port);
        if (!projectPort && !ports.IsSynthPort(port))
            continue;
        const std::uint8_t status = strip.GetStatusFlags();
        CMidiOutDev* out = ports.GetPort(port);
        if (out == nullptr || (projectPort && noOutputs))
            continue;
        out->SetTrackMute(position, status, static_cast<std::uint8_t>(~status));
    }
}

void CSeqAudBridge::OnStripOutputPortChanged(CTrack* track) {
    if (track == nullptr)
        return;
    CAudTrack* aud = FindAudTrack(track->GetTrackId());
    const bool audio = track->GetStrip().GetOutputPort() < 0;
    if (aud == nullptr && audio)
        EnsureAudTrack(track, &aud, kCreateInteractive);
    if (aud == nullptr)
        return;
    aud->SetMidiTrack(!audio);
    if (m_seq == nullptr || !m_seq->IsConnected())
        return;
    if (audio) {
        aud->SetInputPort(track->GetStrip().input);
        aud->SetRecordArmed(track->GetStrip().recordArmed != FALSE);
    } else {
        aud->SetRecordArmed(false);
        aud->SetInputPort(-1);
    }
}

BOOL CSeqAudBridge::OnStripInputChanged(CTrack* track) {
    if (track == nullptr)
        return FALSE;
    CAudTrack* aud = FindAudTrack(track->GetTrackId());
    BOOL result = TRUE;
    if (aud == nullptr && track->GetStrip().GetOutputPort() < 0)
        result = EnsureAudTrack(track, &aud, kCreateInteractive);
    if (aud != nullptr && m_seq != nullptr && m_seq->IsConnected())
        result = aud->SetInputPort(track->GetStrip().input) ? TRUE : FALSE;
    return result;
}

void CSeqAudBridge::OnStripArmChanged(CTrack* track) {
    if (track == nullptr)
        return;
    CAudTrack* aud = FindAudTrack(track->GetTrackId());
    if (aud == nullptr && track->GetStrip().GetOutputPort() < 0)
        EnsureAudTrack(track, &aud, kCreateInteractive);
    if (aud != nullptr)
        aud->SetRecordArmed(track->GetStrip().recordArmed != FALSE);
}

void CSeqAudBridge::OnStripGainChanged(CTrack* track) {
    if (CAudTrack* aud = track ? FindAudTrack(track->GetTrackId()) : nullptr)
        aud->SetGainDb(StripGainDb(track->GetStrip()));
}

void CSeqAudBridge::OnStripTimeOffsetChanged(CTrack* track) {
    if (track != nullptr)
        FindAudTrack(track->GetTrackId());
}

void CSeqAudBridge::RefreshTrackInputs() {
    if (m_document == nullptr)
        return;
    for (CAudTrack* aud : m_document->GetTracks())
        aud->SetInputPort(aud->GetInputPort());
}

std::int32_t CSeqAudBridge::EventSampleTime(CStream* stream, const CEvent& event) {
    // Event times are lengths from the stream's start, in ticks or seconds.
    CXTime at = stream->GetAbsOffset();
    at.SetConverter(stream->GetConverter());
    at = at + event.GetTime(stream->GetConverter());
    return static_cast<std::int32_t>(at.GetSamples(nullptr, 0));
}

BOOL CSeqAudBridge::OnStreamEventAdded(CStream* stream, const CEvent& event) {
    CTrack* track = TrackOf(stream);
    CAudTrack* aud = nullptr;
    if (track == nullptr || !EnsureAudTrack(track, &aud, kCreateInteractive) || aud == nullptr)
        return FALSE;
    CAudEvent* audio = ClipAudio(event);
    if (audio == nullptr)
        return FALSE;
    // A clip that has no program of its own takes the strip's.
    const std::int32_t patch = track->GetStrip().patch;
    if (patch >= 1 && audio->GetReservedC() <= 0)
        audio->SetReservedC(patch);
    // The clip keeps no separate multi-event flag: a stream of several
    // events links its entries.
    aud->InsertEvent(EventSampleTime(stream, event), audio, stream->GetClipPtr(), nullptr,
                     stream->GetEventCount() > 1);
    return TRUE;
}

void CSeqAudBridge::OnStreamEventRemoved(CStream* stream, const CEvent& event) {
    CTrack* track = TrackOf(stream);
    CAudTrack* aud = track ? FindAudTrack(track->GetTrackId()) : nullptr;
    CAudEvent* audio = ClipAudio(event);
    if (aud != nullptr && audio != nullptr)
        aud->RemoveEvent(EventSampleTime(stream, event), audio, stream->GetClipPtr());
}

void CSeqAudBridge::OnStreamRemoved(CStream* stream) {
    CTrack* track = TrackOf(stream);
    if (!IsAudioStream(stream) || track == nullptr)
        return;
    if (CAudTrack* aud = FindAudTrack(track->GetTrackId()))
        aud->RemoveEventsOfClip(stream->GetClipPtr());
}

void CSeqAudBridge::AddStreamEvents(CStream* stream) {
    CTrack* track = TrackOf(stream);
    if (!IsAudioStream(stream) || track == nullptr)
        return;
    CAudTrack* aud = FindAudTrack(track->GetTrackId());
    if (aud == nullptr)
        return;
    const bool multi = stream->GetEventCount() > 1;
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
        const CEvent* event = stream->GetEvent(i);
        CAudEvent* audio = event ? ClipAudio(*event) : nullptr;
        if (audio != nullptr)
            aud->InsertEvent(EventSampleTime(stream, *event), audio, stream->GetClipPtr(), nullptr,
                             multi);
    }
}

void CSeqAudBridge::AddStreamEvents(CStream* stream, const CXTime& oldOffset) {
    (void)oldOffset;
    AddStreamEvents(stream);
}

void CSeqAudBridge::SortTrackClips(CStream* stream) {
    CTrack* track = TrackOf(stream);
    if (CAudTrack* aud = track ? FindAudTrack(track->GetTrackId()) : nullptr)
        aud->SortEvents();
}

void CSeqAudBridge::ResortTrackEvents(CStream* stream) {
    if (!IsAudioStream(stream) || GetSeqBeingLoaded() == m_seq || m_resortSuspended != 0)
        return;
    CTrack* track = TrackOf(stream);
    if (CAudTrack* aud = track ? FindAudTrack(track->GetTrackId()) : nullptr)
        aud->SortEvents();
}

bool CSeqAudBridge::DeferPlugInLoad(IPersistStream* plugIn, IStream* state) {
    if (plugIn == nullptr || state == nullptr)
        return false;
    state->AddRef();
    plugIn->AddRef();
    const auto found = m_deferred.find(plugIn);
    if (found != m_deferred.end()) {
        found->second->Release();
        found->second = state;
        plugIn->Release();  // the entry holds its reference already
        return true;
    }
    m_deferred.emplace(plugIn, state);
    return true;
}

void CSeqAudBridge::ClearDeferredLoads() {
    for (auto& [plugIn, state] : m_deferred) {
        state->Release();
        plugIn->Release();
    }
    m_deferred.clear();
}

// --- the data model's view of an audio track --------------------------------

// Looks its audio track up by id on every call, so that a view handed out
// earlier never reaches a track the document has since replaced or removed.
class CSeqAudBridge::TrackView final : public IAudTrack {
public:
    TrackView(const CSeqAudBridge& bridge, std::int32_t id) : m_bridge(bridge), m_id(id) {}

    std::int32_t GetPhase() override {
        const CAudTrack* aud = Track();
        return aud ? aud->GetPhase() : 0;
    }
    void SetPhase(std::int32_t phase) override {
        if (CAudTrack* aud = Track())
            aud->SetPhase(phase);
    }
    // The widest channel count the track's audio has had.
    std::int32_t GetSourceChannelCount() override {
        const CAudTrack* aud = Track();
        return aud ? aud->GetMaxChannels() : 0;
    }
    std::int32_t GetWidestClipChannels() override {
        const CAudTrack* aud = Track();
        return aud ? aud->GetMaxChannelsInRange(0, std::numeric_limits<std::int32_t>::max()) : 1;
    }
    HRESULT SetInterleave(std::int32_t channels) override {
        CAudTrack* aud = Track();
        return aud ? aud->SetInterleave(channels) : E_FAIL;
    }
    void SetInputEcho(std::int32_t on) override {
        if (CAudTrack* aud = Track())
            aud->SetInputEcho(on != 0);
    }
    bool HasAudioSource() override {
        const CAudTrack* aud = Track();
        return aud != nullptr && aud->GetAudioSource() != nullptr;
    }
    // What belongs to one track in the graph lives on the track's bus, whose
    // id is the track id: the effects of the track's source are that bus's
    // chain. Null without a source, or when the id names another kind of bus.
    IFxChain* GetSourceEffects() override {
        const CAudTrack* aud = Track();
        if (aud == nullptr || aud->GetAudioSource() == nullptr || aud->GetDocument() == nullptr)
            return nullptr;
        ITopologyManager* topology = aud->GetDocument()->GetTopology();
        IAudioBus* bus = nullptr;
        if (topology == nullptr || FAILED(topology->GetBus(m_id, &bus)) || bus == nullptr ||
            bus->GetKind() != IAudioBus::kTrackBus)
            return nullptr;
        return bus->GetFxChain();
    }

private:
    CAudTrack* Track() const { return m_bridge.FindAudTrack(m_id); }

    const CSeqAudBridge& m_bridge;
    std::int32_t m_id;
};

IAudTrack* CSeqAudBridge::GetAudTrack(std::int32_t id) {
    if (FindAudTrack(id) == nullptr)
        return nullptr;
    std::unique_ptr<TrackView>& view = m_views[id];
    if (!view)
        view = std::make_unique<TrackView>(*this, id);
    return view.get();
}

DWORD CSeqAudBridge::GetTrackColour(std::int32_t id) const {
    CTrack* track = nullptr;
    if (FindAudTrack(id) == nullptr || m_seq == nullptr || m_seq->GetTrackById(id, &track) != S_OK ||
        track == nullptr)
        return 0;
    const std::int32_t colour = track->GetColors().color1;
    return colour >= 0 ? static_cast<DWORD>(colour) : 0;
}

DWORD GetEngineTrackColour(CSeq* seq, std::int32_t key) {
    auto* bridge = seq ? dynamic_cast<CSeqAudBridge*>(seq->GetAudioBridge()) : nullptr;
    return bridge ? bridge->GetTrackColour(key) : 0;
}

// --- copying and exchanging audio tracks -------------------------------------

void CSeqAudBridge::CopyTrackAudioSettings(CTrack* from, CTrack* to) {
    if (from == nullptr || to == nullptr)
        return;
    CAudTrack* source = FindAudTrack(from->GetTrackId());
    CSeq* otherSeq = to->GetSeq();
    CSeqAudBridge* other = otherSeq == m_seq ? this : nullptr;
    if (other == nullptr && otherSeq != nullptr)
        other = dynamic_cast<CSeqAudBridge*>(otherSeq->GetAudioBridge());
    if (source == nullptr || other == nullptr)
        return;
    CAudTrack* target = nullptr;
    if (other->EnsureAudTrack(to, &target, kCreateInteractive) && target != nullptr &&
        target != source)
        source->CopySettingsTo(*target);
}

namespace {

// The audio track of a track in its own project's document, never made.
CAudTrack* AudTrackInOwnProject(CTrack* track) {
    CSeq* seq = track ? track->GetSeq() : nullptr;
    auto* document = seq ? dynamic_cast<CAudDocument*>(seq->GetAudioDocument()) : nullptr;
    return document ? document->GetTrack(track->GetTrackId(), false, 1) : nullptr;
}

}  // namespace

void CSeqAudBridge::SwapTrackForJournal(CTrack* a, CTrack* b) {
    CAudTrack* first = AudTrackInOwnProject(a);
    CAudTrack* second = AudTrackInOwnProject(b);
    if (first == nullptr || second == nullptr || first == second)
        return;
    const bool muteA = first->IsMuted(), soloA = first->IsSolo();
    const bool muteB = second->IsMuted(), soloB = second->IsSolo();
    CAudTrack held;
    first->CopySettingsTo(held);
    second->CopySettingsTo(*first);
    held.CopySettingsTo(*second);
    first->SetMute(muteA);
    first->SetSolo(soloA);
    second->SetMute(muteB);
    second->SetSolo(soloB);
}

void CSeqAudBridge::ExchangeTrackAudio(CTrack* track, ISeqAudBridge* other) {
    auto* peer = dynamic_cast<CSeqAudBridge*>(other);
    if (track == nullptr || peer == nullptr || peer == this || m_document == nullptr ||
        peer->m_document == nullptr)
        return;
    const std::int32_t id = track->GetTrackId();
    // Synths in the track's effects stop hearing the MIDI host while their
    // track changes documents, and join it again afterwards.
    SetTrackSynthsActive(m_document, id, FALSE);
    SetTrackSynthsActive(peer->m_document, id, FALSE);
    m_document->ExchangeTrack(*peer->m_document, id);
    m_views.erase(id);
    peer->m_views.erase(id);
    SetTrackSynthsActive(m_document, id, TRUE);
    SetTrackSynthsActive(peer->m_document, id, TRUE);
    if (peer->m_seq != nullptr)
        peer->m_seq->MoveTrackLast(id);
    m_document->RecountSoloTracks();
    peer->m_document->RecountSoloTracks();
}

void CSeqAudBridge::SetTrackSynthsActive(CAudDocument* document, std::int32_t id,
                                         BOOL activate) {
    if (document == nullptr || !document->IsConnected() || document->GetTopology() == nullptr)
        return;
    CAudTrack* aud = document->GetTrack(id, false, 1);
    IEffectsBin* bin = aud ? aud->GetEffectsBin() : nullptr;
    if (bin == nullptr)
        return;
    for (std::int32_t i = 0; i < bin->GetEffectCount(); ++i) {
        PlugInReference reference;
        if (FAILED(bin->GetEffectReference(i, &reference)) ||
            reference.kind != PlugInReference::kPlugIn)
            continue;
        platform::com::ComPtr<IUnknown> plugIn;
        if (FAILED(bin->GetEffectObject(i, plugIn.GetAddressOf())) || !plugIn)
            continue;
        platform::com::ComPtr<IMfxSoftSynth> synth;
        if (FAILED(plugIn->QueryInterface(IMfxSoftSynth::iid,
                                          reinterpret_cast<void**>(synth.GetAddressOf()))) ||
            !synth)
            continue;
        if (!activate)
            synth->Disconnect();
        else if (m_seq != nullptr)
            m_seq->OnPlugInAdded(plugIn.Get());
    }
}

// --- rebuilding the lists from the streams -----------------------------------

namespace {

bool HoldsWaveEvents(CStream* stream) {
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
        const CEvent* event = stream->GetEvent(i);
        if (event != nullptr && event->GetKind() == CEvent::WAVE)
            return true;
    }
    return false;
}

std::int32_t ToSamples(CStream* stream, const CXTime& time) {
    CXTime at = time;
    at.SetConverter(stream->GetConverter());
    return static_cast<std::int32_t>(at.GetSamples(nullptr, 0));
}

}  // namespace

BOOL CSeqAudBridge::InsertTrackEvents(CTrack* track, CAudTrack* aud, bool setClipRanges) {
    BOOL any = FALSE;
    for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
        CStream* stream = track->GetStreamAt(s);
        if (stream == nullptr || !HoldsWaveEvents(stream))
            continue;
        any = TRUE;
        CClip* clip = stream->GetClipPtr();
        if (setClipRanges && clip != nullptr) {
            // The clip spans the stream's window, in samples.
            clip->SetRange(ToSamples(stream, stream->GetAbsStart()),
                           ToSamples(stream, stream->GetAbsEnd()));
        }
        const bool multi = stream->GetEventCount() > 1;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            const CEvent* event = stream->GetEvent(i);
            CAudEvent* audio = event ? ClipAudio(*event) : nullptr;
            if (audio == nullptr)
                continue;
            if (aud->InsertEvent(EventSampleTime(stream, *event), audio, clip, nullptr, multi) == 0)
                return -1;
        }
    }
    return any;
}

BOOL CSeqAudBridge::RebuildTrackAudio(CTrack* track, CAudTrack* aud) {
    if (track == nullptr || aud == nullptr)
        return FALSE;
    aud->ClearEvents();
    track->AfterLoad();
    return InsertTrackEvents(track, aud, true) > 0 ? TRUE : FALSE;
}

void CSeqAudBridge::RetimeAudioAfterTempoChange() {
    if (m_seq == nullptr || m_document == nullptr || m_seq->GetTempoMap() == nullptr)
        return;
    CTopologyEditGuard guard(m_document->GetTopology(), TOPO_EDIT_DEFAULT);
    for (CAudTrack* aud : m_document->GetTracks()) {
        CTrack* track = nullptr;
        if (SUCCEEDED(m_seq->GetTrackById(aud->GetId(), &track)) && track != nullptr)
            RebuildTrackAudio(track, aud);
    }
    if (GetActiveAudioDocument() == m_document && GetAudioTransport().IsLoopEnabled()) {
        // The loop end is inclusive: one unit past it, in the lowest bit.
        CXTime start(m_seq->GetTimeServer(), m_seq->GetLoopStart());
        CXTime end(m_seq->GetTimeServer(), m_seq->GetLoopEnd() + 1);
        const auto from = static_cast<std::int32_t>(start.GetSamples(nullptr, 0));
        const auto to = static_cast<std::int32_t>(end.GetSamples(nullptr, 0));
        GetAudioTransport().SetAudioLoop(from, to);
        m_document->SetLoopRange(from, to);
    }
}

void CSeqAudBridge::RebuildAllAudioTracks() {
    if (m_seq == nullptr || m_document == nullptr || m_seq->GetTempoMap() == nullptr)
        return;
    for (CAudTrack* old : m_document->GetTracks()) {
        const std::int32_t id = old->GetId();
        CTrack* track = nullptr;
        if (FAILED(m_seq->GetTrackById(id, &track)) || track == nullptr)
            continue;
        std::unique_ptr<CAudTrack> fresh(new (std::nothrow) CAudTrack);
        if (!fresh)
            return;
        fresh->SetDocument(m_document);
        fresh->SetId(id);
        fresh->SetMixerSlot(old->GetMixerSlot());
        old->CopySettingsTo(*fresh);
        const BOOL inserted = InsertTrackEvents(track, fresh.get(), false);
        // A failed insertion stops everything; the copy goes with it.
        if (inserted < 0)
            return;
        if (fresh->GetEventCount() > 0) {
            m_views.erase(id);
            m_document->AttachTrack(id, fresh.release());
        }
    }
}

// --- recordings ----------------------------------------------------------------

namespace {
// The file name of a path without its folder and extension.
std::u16string FileTitle(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u"/\\");
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string::npos && dot > 0)
        name.resize(dot);
    return name;
}
}  // namespace

BOOL CSeqAudBridge::NameRecordedTakeFile(CAudEvent* audio, std::int32_t kind,
                                         std::int32_t position, const std::u16string& trackName) {
    if (audio == nullptr || m_document == nullptr)
        return FALSE;
    std::u16string title;
    if (m_seq != nullptr)
        title = FileTitle(std::u16string(m_seq->GetFilePath().GetString()));
    std::u16string name = trackName;
    if (name.empty()) {
        const WCHAR* text = LoadResString(kUnnamedTrackText);
        std::u16string pattern = text != nullptr ? text : u"";
        const std::size_t at = pattern.find(u"%d");
        if (at != std::u16string::npos) {
            const std::string number = std::to_string(position + 1);
            pattern.replace(at, 2, std::u16string(number.begin(), number.end()));
        }
        name = pattern;
    }
    const std::u16string folder = m_document->GetRecordFolder();
    std::u16string path;
    m_document->CreateWaveFile(&path, title, kind, name, folder.empty() ? nullptr : folder.c_str(),
                               1, false);
    if (audio->GetBlockCount() != 1 || path.empty())
        return FALSE;
    CFileRef* file = audio->GetBlock(0).GetFile();
    if (file == nullptr)
        return FALSE;
    return file->Rename(path.c_str()) != 0 ? TRUE : FALSE;
}

void CSeqAudBridge::OnRecordingEnded(bool discard) {
    // A discarded MIDI take says nothing about the audio takes, which the
    // engine finished or dropped when the transport stopped.
    (void)discard;
    CreateClipsFromRecording();
}

void CSeqAudBridge::CreateClipsFromRecording() {
    IWaveDev* engine = GetAudWaveDev();
    if (engine == nullptr || m_seq == nullptr || m_document == nullptr)
        return;
    const std::int32_t inputs = engine->GetInputChoiceCount();
    bool batch = false;
    bool stopped = false;
    for (std::int32_t input = 0; input < inputs && !stopped; ++input) {
        CAudTrack takes;
        takes.SetDocument(m_document);
        if (engine->MoveTakeEvents(input, &takes) != S_OK || takes.GetEventCount() == 0) {
            takes.DeleteAllEvents();
            continue;
        }
        if (!batch) {
            m_document->SetBatchMode(true);
            batch = true;
        }
        const std::int32_t tracks = m_seq->GetTrackCount(FALSE);
        for (std::int32_t position = 0; position < tracks && !stopped; ++position) {
            CTrack* track = nullptr;
            if (FAILED(m_seq->GetTrack(position, &track)) || track == nullptr ||
                track->GetTrackId() == CTrack::kSpecialId)
                continue;
            const CStrip& strip = track->GetStrip();
            if (!strip.recordArmed || strip.input != input)
                continue;
            std::int32_t largestEnd = -1;
            std::int32_t take = 0;
            for (std::int32_t j = 0; j < takes.GetEventCount(); ++j) {
                std::int32_t start = 0;
                CAudEvent* audio = nullptr;
                takes.GetEventAt(j, &start, &audio);
                if (audio == nullptr)
                    continue;
                CStream* stream = CStream::CreateStream(track, 1, 0);
                if (stream == nullptr)
                    continue;
                const std::int32_t end = start + audio->GetLength();
                // A take that starts inside an earlier one is the next take
                // of the same place; a take after a gap starts over.
                take = end >= -1 && start <= largestEnd ? take + 1 : 0;
                stream->SetTakeNumber(take);
                stream->SetTakeIndex(take);
                largestEnd = std::max(largestEnd, end);
                NameRecordedTakeFile(audio, 2, position,
                                     std::u16string(track->GetName(TRUE).GetString()));
                CEvent wave(*audio);
                wave.SetTimeFromSamples(stream->GetConverter(), start);
                if (stream->InsertEvent(stream->GetEventCount(), wave) != 1) {
                    stopped = true;
                    break;
                }
                GetRecordStreamList().Add(stream);
            }
        }
        takes.DeleteAllEvents();
    }
    if (batch)
        m_document->SetBatchMode(false);
}

// --- loop range and clip files ------------------------------------------------

void CSeqAudBridge::OnLoopRangeChanged(bool loop, bool playRange, std::int64_t start,
                                       std::int64_t end) {
    if (m_document == nullptr)
        return;
    if (!loop || !playRange || m_seq == nullptr) {
        m_document->SetLoopRange(-1, -1);
        return;
    }
    const CXTime from(m_seq->GetTimeServer(), start);
    const CXTime to(m_seq->GetTimeServer(), end);
    m_document->SetLoopRange(static_cast<std::int32_t>(from.GetSamples(nullptr, 0)),
                             static_cast<std::int32_t>(to.GetSamples(nullptr, 0)));
}

BOOL CSeqAudBridge::LoadEventAudioFile(CEvent* event, const WCHAR* path) {
    CAudEvent* audio = event ? ClipAudio(*event) : nullptr;
    if (audio == nullptr || path == nullptr || m_document == nullptr)
        return FALSE;
    return ReplaceClipAudio(audio, path);
}

BOOL CSeqAudBridge::ReplaceClipAudio(CAudEvent* audio, const WCHAR* path) {
    // Imported into a scratch clip first: a failed import leaves the clip's
    // audio as it was.
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> scratch(CAudEvent::Create(),
                                                             &CAudEvent::Delete);
    if (!scratch || !scratch->CopyFrom(*audio))
        return FALSE;
    scratch->ClearData();
    if (ImportAudioFile(scratch.get(), m_document, path, nullptr, 0, false, false, nullptr,
                        false) == 0 ||
        scratch->GetBlockCount() == 0)
        return FALSE;
    return audio->CopyFrom(*scratch) ? TRUE : FALSE;
}

namespace {

class AudSeqBridgeFactory final : public ISeqAudBridgeFactory {
public:
    ISeqAudBridge* CreateSeqAudBridge(CSeq* seq) override { return CSeqAudBridge::Create(seq); }
    void DestroySeqAudBridge(ISeqAudBridge* bridge) override {
        CSeqAudBridge::Delete(dynamic_cast<CSeqAudBridge*>(bridge));
    }
};

}  // namespace

ISeqAudBridgeFactory& GetAudSeqBridgeFactory() {
    static AudSeqBridgeFactory factory;
    return factory;
}

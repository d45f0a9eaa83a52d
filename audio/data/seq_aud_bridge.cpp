#include "audio/data/seq_aud_bridge.h"

#include <new>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_track.h"
#include "audio/data/aud_transport.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/events/event.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"

namespace {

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

bool IsAudioStream(CStream* stream) {
    return stream != nullptr && stream->GetStreamClass() == CStream::kClassAudio;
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

CAudTrack* CSeqAudBridge::GetAudTrack(std::int32_t id) const {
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
    // Bits 1 and 2 (the mute automation) are left out here; the strip's own
    // mute bits decide.
    aud->SetMute((strip.GetStatusFlags() & 0xF9) != 0);
    aud->SetGainDb(StripGainDb(strip));
    aud->SetSolo(strip.solo != FALSE);
    aud->SetArchived(strip.archived != FALSE);
    return TRUE;
}

void CSeqAudBridge::OnTrackCreated(CTrack* track, std::uint32_t flags) {
    EnsureAudTrack(track, nullptr, flags);
}

void CSeqAudBridge::OnTrackDestroyed(CTrack* track) {
    if (track != nullptr && m_document != nullptr)
        m_document->RemoveTrack(track->GetTrackId());
}

void CSeqAudBridge::OnStripMuteChanged(CTrack* track) {
    if (CAudTrack* aud = track ? GetAudTrack(track->GetTrackId()) : nullptr)
        aud->SetMute((track->GetStrip().GetStatusFlags() & 0xF8) != 0);
}

void CSeqAudBridge::OnStripArchivedChanged(CTrack* track) {
    if (CAudTrack* aud = track ? GetAudTrack(track->GetTrackId()) : nullptr)
        aud->SetArchived(track->GetStrip().archived != FALSE);
}

void CSeqAudBridge::OnStripSoloChanged(CTrack* track) {
    if (track == nullptr || m_document == nullptr)
        return;
    if (CAudTrack* aud = m_document->GetTrack(track->GetTrackId(), true, 1))
        aud->SetSolo(track->GetStrip().solo != FALSE);
}

void CSeqAudBridge::OnStripOutputPortChanged(CTrack* track) {
    if (track == nullptr)
        return;
    CAudTrack* aud = GetAudTrack(track->GetTrackId());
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
    CAudTrack* aud = GetAudTrack(track->GetTrackId());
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
    CAudTrack* aud = GetAudTrack(track->GetTrackId());
    if (aud == nullptr && track->GetStrip().GetOutputPort() < 0)
        EnsureAudTrack(track, &aud, kCreateInteractive);
    if (aud != nullptr)
        aud->SetRecordArmed(track->GetStrip().recordArmed != FALSE);
}

void CSeqAudBridge::OnStripGainChanged(CTrack* track) {
    if (CAudTrack* aud = track ? GetAudTrack(track->GetTrackId()) : nullptr)
        aud->SetGainDb(StripGainDb(track->GetStrip()));
}

void CSeqAudBridge::OnStripTimeOffsetChanged(CTrack* track) {
    if (track != nullptr)
        GetAudTrack(track->GetTrackId());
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
    CAudTrack* aud = track ? GetAudTrack(track->GetTrackId()) : nullptr;
    CAudEvent* audio = ClipAudio(event);
    if (aud != nullptr && audio != nullptr)
        aud->RemoveEvent(EventSampleTime(stream, event), audio, stream->GetClipPtr());
}

void CSeqAudBridge::OnStreamRemoved(CStream* stream) {
    CTrack* track = TrackOf(stream);
    if (!IsAudioStream(stream) || track == nullptr)
        return;
    if (CAudTrack* aud = GetAudTrack(track->GetTrackId()))
        aud->RemoveEventsOfClip(stream->GetClipPtr());
}

void CSeqAudBridge::AddStreamEvents(CStream* stream) {
    CTrack* track = TrackOf(stream);
    if (!IsAudioStream(stream) || track == nullptr)
        return;
    CAudTrack* aud = GetAudTrack(track->GetTrackId());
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

void CSeqAudBridge::ResortTrackEvents(CStream* stream) {
    if (!IsAudioStream(stream) || GetSeqBeingLoaded() == m_seq || m_resortSuspended != 0)
        return;
    CTrack* track = TrackOf(stream);
    if (CAudTrack* aud = track ? GetAudTrack(track->GetTrackId()) : nullptr)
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

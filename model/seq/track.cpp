/*
 * Keeps one track of a project from creation through load and save to teardown: its streams, its
 * strip, its two layouts and its MIDI connection set. CreateTrack registers the track with the
 * project before the audio bridge hears of it, and DestroyTrack takes those ties apart before the
 * streams and the track itself go. Persist handles one part of the saved track per tag version,
 * and AfterLoad puts the streams in time order. The searches by time, clip and envelope walk the
 * same stream list, which adding, removing and sorting change under m_spinWords.
 * ImportLegacyAudioEnvelopes builds envelope streams from the records of old work files.
 */
#include "model/seq/track.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/data/laws/gain_law.h"
#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_io.h"
#include "interfaces/automation.h"
#include "interfaces/mp_curve_type.h"
#include "interfaces/per_project_host.h"
#include "interfaces/time_server.h"
#include "interfaces/track_layouts.h"
#include "model/automation/param_connection_envelope.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/active_seq.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/seq_services.h"
#include "model/seq/track_midi_connections.h"
#include "foundation/persist/legacy_file.h"
#include "model/streams/clip.h"
#include "model/streams/record_streams.h"
#include "model/streams/stream.h"
#include "model/streams/stream_persist.h"
#include "model/time/meter_map.h"

namespace {

// A tick-form value rounded to the nearest whole tick.
std::int32_t WholeTicks(std::int64_t uticks) {
    // Ticks carry 16 fraction bits, and bit 15 is the half: 0x18000 (1.5 ticks) gives 1 + 1 = 2,
    // 0x17FFF gives 1. Halves go upward for negative values too, so -0.5 gives 0.
    return static_cast<std::int32_t>((uticks >> 16) + ((uticks >> 15) & 1));
}

}  // namespace

namespace {

// Runs a group of 4-byte fields through the stream as one block, in the
// order given; on load the fields change only once the whole block was read.
template <std::size_t N>
HRESULT ExchangeWordGroup(CPersistDDX* ddx, std::int32_t* const (&fields)[N]) {
    std::int32_t words[N];
    const bool writing = ddx->IsWriting();
    if (writing)
        for (std::size_t i = 0; i < N; ++i)
            words[i] = *fields[i];
    const HRESULT hr = ddx->ExchangeBytes(static_cast<std::uint32_t>(sizeof words), words);
    if (FAILED(hr))
        return hr;
    if (!writing)
        for (std::size_t i = 0; i < N; ++i)
            *fields[i] = words[i];
    return S_OK;
}

}  // namespace

// PersistBody0 calls this directly instead of through ExchangeObject, so the two words sit inside
// the track's own body. Version 0 is the only one accepted.
HRESULT CTrackStaffProps::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (persist_ids::TagVersion(tag) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    std::int32_t* const fields[] = {&clef, &splitPitch};
    return ExchangeWordGroup(ddx, fields);
}

CTrack::CTrack(ITimeConvert* converter, std::int32_t port)
    : CBaseSeqCont(converter), CZrbPersistObject(persist_ids::kTrack.tag()), m_strip(this, port) {}

// Returns null for a negative id, without a project, or when the project refuses the track.
// Parent, project and id are set before AddTrack, so the project receives a track that already
// knows its place.
CTrack* CTrack::CreateTrack(CSeq* seq, std::int32_t id, std::int32_t port, std::int32_t created) {
    if (id < 0 || !seq)
        return nullptr;
    CTrack* track = new (std::nothrow) CTrack(seq->GetTimeServer(), port);
    if (!track)
        return nullptr;
    track->SetParent(seq);
    track->m_seq = seq;
    track->m_index = id;
    // An id that already has a track keeps it; the new one would belong to
    // nobody.
    if (seq->AddTrack(track) != S_OK) {
        // A plain delete is enough here: the bridge has not been told of the track and the project
        // did not take it, so DestroyTrack would undo steps that never happened.
        delete track;
        return nullptr;
    }
    if (ISeqAudBridge* bridge = seq->GetAudioBridge())
        bridge->OnTrackCreated(track, created);
    seq->NotifyFolderTracksChanged();
    // The special track gets its connection set directly and not through UpdateConnections, which
    // would leave it without one while the project is not connected.
    if (id == kSpecialId) {
        // The special track always plays port 0.
        track->m_special = 1;
        track->m_strip.port = 0;
        track->m_midiConnections = CTrackMidiConnections::Create(track);
        if (!track->m_midiConnections) {
            // By now the project and the bridge know the track, so a failure has to go through the
            // full teardown.
            DestroyTrack(track);
            return nullptr;
        }
    } else {
        // In a project that is not connected this leaves the track without a connection set;
        // PersistBody0 makes one if the track is then loaded.
        track->UpdateConnections();
    }
    // PersistBody0 fails for a track without a tab layout, so the layout is made with the track
    // and not on first use.
    if (ITrackLayoutFactory* layouts = GetTrackLayoutFactory())
        track->SetTabLayout(layouts->CreateTabLayout());
    return track;
}

// Accepts null. The track first withdraws from the project's counters, the bridge and the parent,
// then gives up its layouts and streams, and is deleted last.
void CTrack::DestroyTrack(CTrack* track) {
    if (!track)
        return;
    CSeq* seq = track->m_seq;
    if (seq) {
        // The project counts soloed, armed and user-muted tracks. The track takes out exactly what
        // its strip still adds, or the totals would stay too high after it is gone.
        if (track->m_strip.solo)
            seq->AdjustCounter(CSeq::kSoloCounter, -1);
        if (track->m_strip.recordArmed)
            seq->AdjustCounter(CSeq::kArmedCounter, -1);
        if (track->m_strip.statusFlags & CStrip::kMutedByUser)
            seq->AdjustCounter(CSeq::kMutedCounter, -1);
    }
    if (seq)
        if (ISeqAudBridge* bridge = seq->GetAudioBridge())
            bridge->OnTrackDestroyed(track);
    track->DisconnectAudioParams(0);
    CTrackMidiConnections::Destroy(track->m_midiConnections);
    track->m_midiConnections = nullptr;
    if (auto* parent = dynamic_cast<CSeq*>(track->GetParent()))
        parent->RemoveTrack(track);
    if (seq)
        seq->NotifyFolderTracksChanged();
    track->SetPercLayout(nullptr);
    track->SetTabLayout(nullptr);
    ForgetTrackRecordStreams(track);
    {
        // The guard works on a member of the track, so its scope has to close before the delete
        // below.
        CSeqContBusyGuard guard(&track->m_spinWords);
        // Each stream leaves the list as it goes.
        while (!track->m_streams.empty()) {
            CStream* last = track->m_streams.back();
            CStream::DestroyStream(last);
            // Only the pointer is compared, since the stream is already destroyed. If it is still
            // last in the list it is dropped here, which keeps the loop from meeting it again and
            // guarantees an end.
            if (!track->m_streams.empty() && track->m_streams.back() == last)
                track->m_streams.pop_back();
        }
    }
    delete track;
}

// The track owns its layout: the old one is destroyed and null just clears it. Setting the layout
// already held does nothing, because it would otherwise be destroyed and then kept.
void CTrack::SetTabLayout(ITrackLayout* layout) {
    if (layout && layout == m_tabLayout)
        return;
    if (m_tabLayout)
        m_tabLayout->Destroy();
    m_tabLayout = layout;
}

// Same ownership as the tab layout, but this one is optional: PersistBody0 saves a flag telling
// whether it exists.
void CTrack::SetPercLayout(ITrackLayout* layout) {
    if (layout && layout == m_percLayout)
        return;
    if (m_percLayout)
        m_percLayout->Destroy();
    m_percLayout = layout;
}

BOOL CTrack::IsInActiveProject() {
    // The project is tested first so that a track without one does not match when there is no
    // active project either, null against null.
    return m_seq && GetActiveSeq() == static_cast<CBaseSeqCont*>(m_seq) ? TRUE : FALSE;
}

HRESULT CTrack::UpdateTrackRouting() {
    m_strip.SetChannel(m_strip.channel);
    return S_OK;
}

// Brings the connections in line with the project's state. In a project that is not connected, or
// without one, the set is destroyed and the result is still S_OK; otherwise an existing set is
// kept and only a missing one is made.
HRESULT CTrack::UpdateConnections() {
    if (!m_seq || !m_seq->IsConnected()) {
        if (IsAudioTrack())
            DisconnectAudioParams(1);
        CTrackMidiConnections::Destroy(m_midiConnections);
        m_midiConnections = nullptr;
        return S_OK;
    }
    // During a load the stored port is left alone. Afterwards, with 4 ports, a track on port 6
    // moves to port 3; with none it goes to port 0.
    if (!GetSeqBeingLoaded() && !IsAudioTrack()) {
        // A track whose port went away plays the last port there is.
        if (IMidiOutPorts* ports = GetMidiOutPorts()) {
            const std::int32_t count = ports->GetMidiOutPortCount(m_seq);
            // Straight to the strip: the port stays MIDI, and going through
            // the track would come back here.
            if (m_strip.port >= count)
                m_strip.SetOutputPort(count > 0 ? count - 1 : 0);
        }
    }
    if (IsAudioTrack())
        ConnectAudioParams();
    if (!m_midiConnections && !(m_midiConnections = CTrackMidiConnections::Create(this)))
        return E_FAIL;
    return S_OK;
}

// Times made for this track use the project's time server; a track without a project falls back on
// the converter of its own start time.
ITimeConvert* CTrack::GetProjectConverter() {
    return m_seq ? static_cast<ITimeConvert*>(m_seq->GetTimeServer()) : m_start.GetConverter();
}

ISeqAudBridge* CTrack::GetSeqAudBridge() {
    return m_seq ? m_seq->GetAudioBridge() : nullptr;
}

IStreamProject* CTrack::GetStreamProject() {
    return m_seq;
}

std::uint32_t CTrack::GetStateWord(int number) {
    // Numbers run from 1 to 3 and map to slots 0 to 2; any other number reads as 0. Version 1 of
    // Persist saves these words.
    return number >= 1 && number <= 3 ? m_stateWords[number - 1] : 0;
}

// TRUE needs an audio track, a project and a per-project host that reports the strip's port as not
// usable. If one of these is missing the answer is FALSE.
BOOL CTrack::IsMidiPortUnavailable() {
    if (!IsAudioTrack() || !m_seq)
        return FALSE;
    ISeqPerProjectHost* host = m_seq->GetPerProjectHost();
    return host && !host->IsPortUsable(m_strip.port) ? TRUE : FALSE;
}

int CTrack::AddStream(std::int32_t index, CStream* stream) {
    CSeqContBusyGuard guard(&m_spinWords);
    // An index below 0 or above the count appends; one equal to the count ends up last as well,
    // through the insert. The return value is 1 in either case.
    if (index < 0 || index > GetStreamCount())
        m_streams.push_back(stream);
    else
        m_streams.insert(m_streams.begin() + index, stream);
    return 1;
}

// Takes the stream out of the list without destroying it; a stream that is not in the list is
// ignored.
void CTrack::RemoveStream(CStream* stream) {
    CSeqContBusyGuard guard(&m_spinWords);
    auto it = std::find(m_streams.begin(), m_streams.end(), stream);
    if (it != m_streams.end())
        m_streams.erase(it);
}

void CTrack::RemoveStreamAt(std::int32_t index) {
    CSeqContBusyGuard guard(&m_spinWords);
    if (index >= 0 && index < GetStreamCount())
        m_streams.erase(m_streams.begin() + index);
}

CStream* CTrack::GetStreamAt(std::int32_t index) {
    return index >= 0 && index < GetStreamCount() ? m_streams[static_cast<std::size_t>(index)]
                                                  : nullptr;
}

// --- streams ---

HRESULT CTrack::SetConverter(ITimeConvert* converter) {
    // The guard covers the base's change and the walk over the streams, so the list cannot change
    // between them. Only the base's result is returned; those of the streams are dropped.
    CSeqContBusyGuard guard(&m_spinWords);
    const HRESULT hr = CBaseSeqCont::SetConverter(converter);
    for (CStream* s : m_streams)
        s->SetConverter(converter);
    return hr;
}

void CTrack::InvalidateTimes() {
    CBaseSeqCont::InvalidateTimes();
    for (CStream* s : m_streams)
        if (s)
            s->InvalidateTimes();
}

// A Shell sort in place: by start, and for equal starts the longer stream first. Streams given as
// (start 960, length 10), (0, 100), (0, 200) end as (0, 200), (0, 100), (960, 10).
void CTrack::SortStreams() {
    CSeqContBusyGuard guard(&m_spinWords);
    const std::int64_t n = static_cast<std::int64_t>(m_streams.size());
    auto at = [this](std::int64_t i) -> CStream*& { return m_streams[static_cast<std::size_t>(i)]; };
    for (std::int64_t gap = n / 2; gap > 0; gap /= 2) {
        for (std::int64_t i = 0; i + gap < n; ++i) {
            // Indices are signed because j steps below 0 to end the pass. Two streams equal in
            // start and length count as ordered, so they are not swapped back and forth.
            for (std::int64_t j = i, k = i + gap; j >= 0; j -= gap, k -= gap) {
                const std::int64_t a = at(k)->GetAbsStart().GetTicks64();
                const std::int64_t b = at(j)->GetAbsStart().GetTicks64();
                if (b < a)
                    break;
                if (b == a &&
                    at(k)->GetLength().GetTicks64() <= at(j)->GetLength().GetTicks64())
                    break;
                std::swap(at(j), at(k));
            }
        }
    }
    // The bridge is told once, after the order is final, and not at all for an empty track.
    if (!m_streams.empty())
        if (ISeqAudBridge* bridge = GetSeqAudBridge())
            bridge->ResortTrackEvents(m_streams.front());
}

int CTrack::AfterLoad() {
    SortStreams();
    return 1;
}

std::int32_t CTrack::GetTotalEventCount() {
    // -1 marks a total that has not been counted. Any other value is returned as it stands,
    // without visiting the streams.
    if (m_eventCount == -1) {
        std::int32_t total = 0;
        for (CStream* s : m_streams)
            total += s->GetEventCount();
        m_eventCount = total;
    }
    return m_eventCount;
}

// Each stream's last event is rounded to a whole tick before comparing. The search starts from 0,
// so a track without events gives 0 and events before tick 0 do not show.
void CTrack::GetLastEventTick(std::int32_t* out, bool visibleOnly) {
    std::int32_t best = 0;
    for (CStream* s : m_streams) {
        const std::int32_t last = s->FindLastEventIndex(visibleOnly);
        if (last < 0)
            continue;
        CXTime time;
        s->GetEventAndTime(last, &time);
        const std::int32_t tick = WholeTicks(time.GetTicks64());
        if (tick > best)
            best = tick;
    }
    if (out)
        *out = best;
}

void CTrack::GetContentEnd(CXTime* out, BOOL useStreamEnds) {
    if (!out)
        return;
    // Starting from 0 on the project's converter gives an empty track a valid end of 0 and keeps
    // the result from being negative.
    CXTime best(GetProjectConverter(), std::int32_t{0});
    for (CStream* s : m_streams) {
        CXTime end;
        if (useStreamEnds)
            end = s->GetAbsEnd();
        else
            s->GetContentEnd(&end, 1, false);
        if (end.IsAfter(best))
            best = end;
    }
    *out = best;
}

void CTrack::GetEndTick(std::int32_t* out) {
    CXTime end;
    GetContentEnd(&end, 0);
    if (out)
        *out = WholeTicks(end.GetTicks64());
}

BOOL CTrack::GetStreamsAt(const CXTime& t, std::vector<CStream*>* out, int rangeFlag,
                          std::int32_t cls) {
    if (!out)
        return FALSE;
    out->clear();
    return CollectStreamsInRange(t, out, rangeFlag, cls) > 0 ? TRUE : FALSE;
}

// Adds to the list without clearing it, unlike GetStreamsAt, so a caller can gather from several
// tracks; the return value counts only what this call added.
std::int32_t CTrack::CollectStreamsInRange(const CXTime& t, std::vector<CStream*>* out, int rangeFlag,
                                           std::int32_t cls) {
    if (!out)
        return 0;
    std::int32_t added = 0;
    const std::int64_t at = t.GetTicks64();
    for (CStream* s : m_streams) {
        if (!s->IsStreamClass(cls))
            continue;
        CXTime first, last;
        s->GetContentRange(&first, &last, rangeFlag);
        // The range is half open: a stream from 960 to 1920 holds 960 but not 1920, so of two
        // streams that meet there only the later one is found.
        if (first.GetTicks64() <= at && at < last.GetTicks64()) {
            out->push_back(s);
            ++added;
        }
    }
    return added;
}

// Returns the layer number and not a yes or no. The result is 0 when the stream has no clip or
// layer data, does not lie on a track, or lies on one with layers off.
std::int32_t StreamHasLayer(CStream* stream) {
    if (!stream)
        return 0;
    CClip* clip = stream->GetClipPtr();
    CBaseSeqCont* parent = stream->GetParent();
    CTrack* track = parent ? dynamic_cast<CTrack*>(parent) : nullptr;
    if (!clip || !clip->HasLayerData() || !track || track->LayersOn() == 0)
        return 0;
    return clip->GetLayer();
}

// Works in two steps: a stream whose range holds t is preferred, and only when that gives none is
// the nearest one within a measure of t looked for.
CStream* CTrack::FindStreamForTime(const CXTime& t, std::int32_t cls, BOOL strict,
                                   CStream* excluded) {
    if (m_streams.empty())
        return nullptr;
    std::vector<CStream*> holding;
    if (GetStreamsAt(t, &holding, 1, -1)) {
        if (cls == -1)
            return holding.front();
        for (CStream* s : holding)
            if (s != excluded && s->IsStreamClass(cls))
                return s;
    }
    const std::int64_t at = t.GetTicks64();
    // The reach is one measure in 1/65536 ticks: 3840 ticks become 251658240. Without a project or
    // meter map it stays 0, so only a stream with an edge exactly at t can qualify.
    std::int64_t measure = 0;
    if (m_seq)
        if (CMeterMap* meters = m_seq->GetMeterMap())
            measure = std::int64_t{meters->GetTicksPerMeasureAt(WholeTicks(at))} * 65536;
    CStream* best = nullptr;
    std::int64_t bestDistance = std::int64_t{0x7FFFFFFF} * 65536;
    for (CStream* s : m_streams) {
        // Looped streams take part only in the first step, where t has to lie inside them.
        if (s == excluded || s->IsLoopEnabled())
            continue;
        CXTime b0, b1, e0, e1;
        s->GetContentRange(&b0, &b1, 1);
        s->GetContentRange(&e0, &e1, 0);
        // Measures from t forward to a stream that starts later. Unless strict, this start counts
        // only if it is not after the start the other range flag gives.
        if (strict || !b0.IsAfter(e0)) {
            const std::int64_t d = b0.GetTicks64() - at;
            if (d >= 0 && d <= measure && d < bestDistance) {
                best = s;
                bestDistance = d;
            }
        }
        // Measures back to a stream that ended earlier. As an end is exclusive, t exactly on it
        // gives distance 0. With t at 1000 and a measure of 3840, a stream ending at 500 (distance
        // 500) beats one starting at 4000 (distance 3000); on a tie the earlier find stays.
        if (strict || !e1.IsAfter(b1)) {
            const std::int64_t d = at - b1.GetTicks64();
            if (d >= 0 && d <= measure && d < bestDistance) {
                best = s;
                bestDistance = d;
            }
        }
    }
    return best && best->IsStreamClass(cls) ? best : nullptr;
}

// Inserts nothing: it returns the stream of class 0 that FindStreamForTime picks for this time.
// The two unnamed arguments have no effect.
CStream* CTrack::AddEventAtTime(std::int64_t uticks, std::int32_t, BOOL strict, std::int32_t) {
    if (m_streams.empty())
        return nullptr;
    return FindStreamForTime(CXTime(nullptr, uticks), 0, strict, nullptr);
}

std::int32_t CTrack::GetClipStreams(const GUID& clip, std::vector<CStream*>* out) {
    if (!out)
        return 0;
    out->clear();
    for (CStream* s : m_streams) {
        GUID g{};
        s->GetClipGuid(&g);
        // One match is enough, since that stream supplies the whole list of linked streams. The
        // list is not filtered by this track.
        if (g == clip) {
            *out = s->GetLinkedStreams();
            break;
        }
    }
    return static_cast<std::int32_t>(out->size());
}

namespace {

// The COM identity of an object, or null.
platform::com::ComPtr<IUnknown> TrackIdentityOf(IUnknown* object) {
    // COM guarantees one IUnknown pointer per object, whichever interface is asked. Pointers to
    // other interfaces of the same object may differ and cannot be compared directly.
    platform::com::ComPtr<IUnknown> identity;
    if (object)
        object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.GetAddressOf()));
    return identity;
}

}  // namespace

// Compares COM identities, so any interface of the envelope finds its stream. The walk does not
// stop at a match; if several match, the last one is returned.
CStream* CTrack::FindStreamByEnvelope(IUnknown* connection) {
    const platform::com::ComPtr<IUnknown> wanted = TrackIdentityOf(connection);
    if (!wanted)
        return nullptr;
    CStream* found = nullptr;
    for (CStream* s : m_streams) {
        CParamConnectionEnvelope* envelope = s->GetEnvelopeObject();
        if (!envelope)
            continue;
        const platform::com::ComPtr<IUnknown> identity =
            TrackIdentityOf(static_cast<IParamConnectionEnvelope*>(envelope));
        if (identity && identity.Get() == wanted.Get())
            found = s;
    }
    return found;
}

namespace {

// The kind an extraction compares: the byte itself for the kinds without a
// channel, else the byte without its channel.
std::uint8_t TrackExtractKind(std::uint8_t byte) {
    // 0xB3 compares as 0xB0 and 0x65 as 0x60, while 0x85 and 0xF8 stay as they are.
    if ((byte >= 0x60 && byte <= 0x7F) || (byte >= 0x90 && byte <= 0xEF))
        return static_cast<std::uint8_t>(byte & 0xF0);
    return byte;
}

}  // namespace

// Moves the matching events out of this track's MIDI streams into a new stream and returns it,
// even if it stayed empty. Null means only that the stream could not be made.
CStream* CTrack::ExtractControllerEvents(std::uint8_t kind, std::int32_t number,
                                         std::int32_t channel, const CXTime& from,
                                         const CXTime& to) {
    CStream* target = CStream::CreateStream(this, 1, 0);
    if (!target)
        return nullptr;
    CImportNestingScope nesting;
    // A channel outside 0 to 15 matches every channel. The number counts only for the three kinds
    // tested below.
    const bool anyChannel = channel < 0 || channel > 15;
    const bool numbered = kind == 0xB0 || kind == 0x60 || kind == 0x70;
    for (std::int64_t si = static_cast<std::int64_t>(m_streams.size()) - 1; si >= 0; --si) {
        CStream* s = m_streams[static_cast<std::size_t>(si)];
        if (s == target || s->GetStreamClass() != CStream::kClassMidi)
            continue;
        CXTime contentEnd;
        s->GetContentEnd(&contentEnd, 1, true);
        // Skips streams that do not overlap the span: with 960 to 1920, one starting at 1920 and
        // one whose content ends at 960 are both left out.
        if (!(s->GetAbsStart() < to) || !contentEnd.IsAfter(from))
            continue;
        const std::int32_t first = s->FindEventIndex(from, true);
        const std::int32_t last = s->FindEventCovering(to, true);
        if (first == s->GetEventCount())
            continue;
        // The stream gets its own event data before the first delete, so streams sharing that data
        // keep their events.
        s->DetachSharedData();
        // Runs from the back because a delete shifts only the events behind it; the indices still
        // to visit stay valid.
        for (std::int32_t i = last; i >= first; --i) {
            if (i >= s->GetEventCount())
                continue;
            const CEvent* e = s->GetEvent(i);
            const std::uint8_t byte = e->GetKindByte();
            if (!anyChannel && (byte & 0x0F) != channel)
                continue;
            if (TrackExtractKind(byte) != kind)
                continue;
            if (numbered && e->GetControlNumber() != number)
                continue;
            // The copy has to be taken before the delete, and with its absolute time, because it
            // moves to another stream.
            CEvent copy;
            s->GetEventAbs(&copy, i);
            s->DeleteEvents(i, 1);
            target->InsertEvent(target->GetEventCount(), copy);
        }
    }
    // Events were appended from the back of each stream, so the new stream has to be put in time
    // order before its end is read.
    target->Resort();
    CXTime end;
    target->GetContentEnd(&end, 1, false);
    end.MakeTicks();
    // The extra 1 is 1/65536 of a tick. It puts the exclusive end just behind the last content, so
    // that content still falls inside the stream.
    target->SetLength(end + CXTime(end.GetConverter(), std::int64_t{1}), 0);
    return target;
}

// --- persistence ---

HRESULT CTrack::PersistColors(CPersistDDX* ddx) {
    // Works on a copy so that a failed read leaves the track's colours unchanged.
    TrackColors c = m_colors;
    std::int32_t* const fields[] = {&c.color1, &c.color2, &c.colorIndex};
    if (const HRESULT hr = ExchangeWordGroup(ddx, fields); FAILED(hr))
        return hr;
    if (ddx->IsWriting())
        return S_OK;
    m_colors.color1 = c.color1;
    m_colors.color2 = c.color2;
    m_colors.colorIndex = -1;
    // A saved index is used only while at least one of the two colours is unset (-1). It wraps at
    // the number of default colours, so kDefaultColorCount + 2 becomes 2.
    if ((c.color1 == -1 || c.color2 == -1) && c.colorIndex != -1) {
        const std::int32_t index = c.colorIndex % kDefaultColorCount;
        // A negative remainder would pick no colour at all.
        m_colors.colorIndex = index >= 0 ? index : -1;
    }
    return S_OK;
}

// One sequence serves both directions, so the order of the calls is the file layout: moving one
// changes the format. A failure part way through a load leaves the fields read so far in place.
HRESULT CTrack::PersistBody0(CPersistDDX* ddx) {
    HRESULT hr;
    const bool writing = ddx->IsWriting();
    BOOL special = m_special;
    if (FAILED(hr = ddx->ExchangeBool(&special)))
        return hr;
    if (!writing)
        m_special = special ? 1 : 0;
    if (FAILED(hr = ddx->ExchangeObject(&m_strip)))
        return hr;
    CString name = GetName(TRUE);
    if (FAILED(hr = ddx->ExchangeString(&name)))
        return hr;
    if (!writing)
        SetName(name);
    if (FAILED(hr = ddx->ExchangeString(&m_text2)) ||
        FAILED(hr = m_staff.Persist(persist_ids::MakeTag(0, 0), ddx)))
        return hr;
    BOOL hasPerc = m_percLayout ? 1 : 0;
    if (FAILED(hr = ddx->ExchangeBool(&hasPerc)))
        return hr;
    // On load the layout has to exist before its contents can be read into it. When saving, the
    // flag is set only if there is one.
    if (hasPerc) {
        if (!writing) {
            ITrackLayoutFactory* layouts = GetTrackLayoutFactory();
            ITrackLayout* perc = layouts ? layouts->CreatePercLayout() : nullptr;
            if (!perc)
                return E_OUTOFMEMORY;
            SetPercLayout(perc);
        }
        if (FAILED(hr = ddx->ExchangeObject(m_percLayout->GetPersist())))
            return hr;
    }
    if (!m_tabLayout)
        return E_FAIL;
    if (FAILED(hr = ddx->ExchangeObject(m_tabLayout->GetPersist())))
        return hr;
    if (!m_midiConnections && !writing && !(m_midiConnections = CTrackMidiConnections::Create(this)))
        return E_FAIL;
    if (m_midiConnections) {
        // The connections use the older file view of the stream; their file
        // result starts as success and goes through the project's rule.
        CFile file(ddx->GetStream());
        if (writing) {
            if (FAILED(hr = m_midiConnections->SaveTrackMidiConnections(&file)))
                return hr;
        } else {
            std::int32_t result = CSeq::kFileResultSuccess;
            hr = m_midiConnections->LoadTrackMidiConnections(&file, &result, TRUE);
            // A failure that left no file result is given one, or the test below would take it for
            // success.
            if (FAILED(hr) && result == CSeq::kFileResultSuccess)
                result = CTrackMidiConnections::kReadError;
            if (m_seq)
                result = m_seq->AddFileResult(result);
            // Packs the file result into the low bits of a failure code: a result of 5 is returned
            // as 0x8CA20005.
            if (result != CSeq::kFileResultSuccess)
                return static_cast<HRESULT>(0x8CA20000u | static_cast<std::uint32_t>(result));
        }
    } else {
        // A track without a connection set has none of its own to save.
        std::uint64_t noConnections = 0;
        // Reached only when saving, because a load has made a set above or failed. The eight zero
        // bytes fill the set's place ahead of the stream count.
        if (FAILED(hr = ddx->ExchangeBytes(8, &noConnections)))
            return hr;
    }
    std::uint32_t count = static_cast<std::uint32_t>(m_streams.size());
    if (FAILED(hr = ddx->ExchangeBytes(4, &count)))
        return hr;
    if (writing) {
        for (CStream* s : m_streams) {
            CStreamChunk chunk(s);
            if (FAILED(hr = ddx->ExchangeObject(&chunk)))
                return hr;
        }
        return S_OK;
    }
    // Every stream chunk takes at least its 12-byte header: a count the
    // bytes left cannot hold is refused before anything is made.
    std::uint64_t left = 0;
    if (FAILED(hr = persist_io::BytesLeft(ddx->GetStream(), &left)))
        return hr;
    // The product is formed in 64 bits, so a huge count cannot wrap. With 100 bytes left, 8
    // streams (96 bytes) pass and 9 (108) are refused.
    if (std::uint64_t{count} * 12 > left)
        return STG_E_READFAULT;
    for (std::uint32_t i = 0; i < count; ++i) {
        CStream* s = CStream::CreateStreamToLoad(this, CStream::kTrackStream);
        if (!s)
            return E_OUTOFMEMORY;
        CStreamChunk chunk(s);
        if (FAILED(hr = ddx->ExchangeObject(&chunk)))
            return hr;
        // Streams that came in without events are noted with the project, not dropped here.
        if (s->GetEventCount() == 0 && m_seq)
            m_seq->GetEmptyLoadedStreams().insert(s);
    }
    {
        // The strip was filled directly from the file, so the port is set once more through the
        // track, which also updates the connections. The instrument is put back afterwards so that
        // the saved one survives the port change.
        const std::int32_t port = m_strip.port;
        const std::int32_t instrument = m_strip.instrument;
        SetOutputPort(port);
        m_strip.instrument = instrument;
    }
    return S_OK;
}

// Each version is a separate part of the track and not a newer form of the same data: 0 the body,
// 1 the state words, 2 the colours, 3 the pending levels.
HRESULT CTrack::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    HRESULT hr;
    switch (persist_ids::TagVersion(tag)) {
        case 0:
            return PersistBody0(ddx);
        case 1: {
            std::int32_t words[3];
            // The words travel as signed copies because ExchangeWordGroup takes signed fields;
            // memcpy carries the bits over unchanged.
            std::memcpy(words, m_stateWords, sizeof words);
            std::int32_t* const fields[] = {&words[0], &words[1], &words[2]};
            if (FAILED(hr = ExchangeWordGroup(ddx, fields)))
                return hr;
            std::memcpy(m_stateWords, words, sizeof words);
            return S_OK;
        }
        case 2:
            return PersistColors(ddx);
        case 3:
            return PersistPendingLevels(ddx);
        default:
            return E_PERSIST_UNKNOWNVERSION;
    }
}

// --- envelopes of old work files ---

namespace {

// One point takes 12 bytes in the file. Its position is in samples from the event's start, and its
// code shapes the stretch to the next point.
struct LegacyEnvelopePoint {
    std::uint32_t samples = 0;
    float value = 0.0f;
    std::int32_t code = 0;
};

std::uint32_t LegacyCurve(std::int32_t code) {
    switch (code) {
        case 0:
            return MP_CURVE_JUMP;
        case 2:
            return MP_CURVE_INVSQUARE;
        case -2:
            return MP_CURVE_SQUARE;
        default:
            return MP_CURVE_LINEAR;
    }
}

// Assembles the value byte by byte with the lowest first, whatever the machine's byte order: 01 02
// 00 00 reads as 513. On failure *v keeps its value.
HRESULT LegacyReadU32(IStream* reader, std::uint32_t* v) {
    std::uint8_t b[4];
    HRESULT hr = persist_io::ReadExact(reader, b, 4);
    if (FAILED(hr))
        return hr;
    *v = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
         std::uint32_t{b[3]} << 24;
    return S_OK;
}

// Whether `count` records of `size` bytes fit in what the reader has left.
bool LegacyFits(IStream* reader, std::uint64_t count, std::uint64_t size) {
    std::uint64_t left = 0;
    // Dividing what is left avoids the overflow that count times size could have. The size must
    // not be 0.
    return SUCCEEDED(persist_io::BytesLeft(reader, &left)) && count <= left / size;
}

}  // namespace

// Reads a count, then for each envelope seven words, a point count and the points. FALSE means bad
// arguments, data that ends early or a stream that could not be made; envelopes finished before
// that stay.
BOOL CTrack::ImportLegacyAudioEnvelopes(CStream* source, std::int32_t index, IStream* reader,
                                        CTrack* fallback) {
    if (!source || !reader || !fallback || index < 0 || index >= source->GetEventCount())
        return FALSE;
    CXTime eventTime;
    source->GetEventAndTime(index, &eventTime);
    eventTime.MakeSeconds();
    std::uint32_t count = 0;
    if (FAILED(LegacyReadU32(reader, &count)))
        return FALSE;
    // Read as signed, so a count with the top bit set is treated as no envelopes, like 0.
    if (static_cast<std::int32_t>(count) <= 0)
        return TRUE;
    // Each envelope takes at least eight words.
    if (!LegacyFits(reader, count, 32))
        return FALSE;
    if (source->HasSharerInProject())
        source->DetachSharedData();
    ITimeConvert* converter = fallback->GetProjectConverter();
    const std::uint32_t rate =
        converter ? static_cast<std::uint32_t>(converter->GetSampleRate()) : 0;
    // Turns a sample offset into project time: at 48000 samples a second, offset 24000 in an event
    // at 2 s gives 2.5 s, then converted to ticks.
    auto at = [&](std::uint32_t samples) {
        CXTime t(converter, std::int64_t{0});
        t.SetSamples(samples, rate);
        t += eventTime;
        t.MakeTicks();
        return t;
    };
    auto span = [&](std::uint32_t from, std::uint32_t to) {
        CXTime t(converter, std::int64_t{0});
        // Subtracting in 64 bits gives a negative length, not a huge one, when a point lies before
        // its predecessor.
        t.SetSamples(static_cast<std::int64_t>(to) - static_cast<std::int64_t>(from), rate);
        return t;
    };
    for (std::uint32_t k = 0; k < count; ++k) {
        std::uint32_t words[7] = {};
        std::uint32_t n = 0;
        for (std::uint32_t& w : words)
            if (FAILED(LegacyReadU32(reader, &w)))
                return FALSE;
        if (FAILED(LegacyReadU32(reader, &n)))
            return FALSE;
        if (static_cast<std::int32_t>(n) <= 0)
            continue;
        if (!LegacyFits(reader, n, 12))
            return FALSE;
        // Only the low byte of the first word is used; 7 marks a volume envelope. The other words
        // are read to reach the point count.
        const bool volume = (words[0] & 0xFF) == 7;
        std::vector<LegacyEnvelopePoint> points(n);
        for (LegacyEnvelopePoint& p : points) {
            std::uint32_t bits = 0, code = 0;
            if (FAILED(LegacyReadU32(reader, &p.samples)) || FAILED(LegacyReadU32(reader, &bits)) ||
                FAILED(LegacyReadU32(reader, &code)))
                return FALSE;
            std::memcpy(&p.value, &bits, sizeof bits);
            p.code = static_cast<std::int32_t>(code);
            // Volume points are stored as gain and the envelope works in fader positions; other
            // values are taken over as they are.
            if (volume)
                p.value = static_cast<float>(GainToFaderPosition(p.value));
        }
        CStream* target = CStream::CreateStream(fallback, 1, CStream::kTrackStream);
        if (!target)
            return FALSE;
        auto insert = [&](std::int32_t i, const LegacyEnvelopePoint& p, double endValue,
                          std::uint32_t curve, const CXTime* duration) {
            CShapeEvent shape(converter);
            shape.SetStart(at(p.samples));
            shape.SetStartValue(p.value);
            shape.SetEndValue(endValue);
            shape.SetCurveKind(curve);
            // A jump holds its value and gets no duration, even when the caller passes one.
            if (duration && curve != MP_CURVE_JUMP)
                shape.SetDuration(*duration);
            CEvent e(shape);
            e.SetTime(at(p.samples));
            target->InsertEventEx(i, e, 2);
        };
        // With one point there is no stretch to shape, so a single jump holds its value.
        if (n == 1) {
            insert(0, points[0], points[0].value, MP_CURVE_JUMP, nullptr);
        } else {
            std::uint32_t lastCurve = MP_CURVE_LINEAR;
            for (std::uint32_t i = 0; i + 1 < n; ++i) {
                const std::uint32_t curve = LegacyCurve(points[i].code);
                const CXTime duration = span(points[i].samples, points[i + 1].samples);
                // n points give n - 1 shapes, each ending at the next point's value, except that a
                // jump keeps its own value to the end.
                insert(static_cast<std::int32_t>(i), points[i],
                       curve == MP_CURVE_JUMP ? points[i].value : points[i + 1].value, curve,
                       &duration);
                lastCurve = curve;
            }
            // After a jump the last value has not been reached, so it needs its own shape. Points
            // 0.5 (code 0) and 0.8 give a jump at 0.5 and another shape at 0.8; with code 1 a
            // single line from 0.5 to 0.8 already ends there.
            if (lastCurve == MP_CURVE_JUMP) {
                const LegacyEnvelopePoint& last = points[n - 1];
                insert(static_cast<std::int32_t>(n - 1), last, last.value, LegacyCurve(last.code),
                       nullptr);
            }
        }
        GUID clip{};
        source->GetClipGuid(&clip);
        // A volume envelope is tied to the source's clip and stays on the fallback track. Any
        // other is tied to this track by its id and then moved here.
        if (volume) {
            target->SetEnvelopeTarget(CONTAINER_CLIP, kNoContainer, clip,
                                      platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A"),
                                      kAnyParameter, CATEGORY_MIXER, GUID_NULL, true);
        } else {
            target->SetEnvelopeTarget(CONTAINER_TRACK, GetTrackId(), GUID_NULL,
                                      platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A"),
                                      kAnyParameter, CATEGORY_MIXER, GUID_NULL, false);
            target->MoveToTrack(this, true);
        }
    }
    return TRUE;
}

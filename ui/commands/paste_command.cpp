/*
 * Pastes the clipboard project into a document as one undo entry. CCmdPaste takes its choices from
 * a dialog, a script or its caller, may first run a step that wipes or slides existing material,
 * then runs the worker, CCmdPasteImp; both steps end up in one composite. The worker has the
 * journal duplicate what will change in Prepare, and DoIt then pastes tracks, tempos, meters and
 * markers in that order. Prepare and DoIt both ask DestTrackIdFor for destinations, so the track
 * map and destination index must be settled before the worker runs.
 */
#include "ui/commands/paste_command.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "audio/data/status/last_audio_error.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/audio_document.h"
#include "interfaces/midi_out_ports.h"
#include "interfaces/script_context.h"
#include "interfaces/time_server.h"
#include "interfaces/topology_manager.h"
#include "model/automation/param_connection_envelope.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/undo/dupe_swap_records.h"
#include "model/undo/undo_composite.h"
#include "ui/framework/props/prop_numeric.h"
#include "platform/ui/message_box.h"
#include "ui/commands/clipboard_fill.h"
#include "ui/commands/cmd_transpose.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/paste_automation.h"
#include "ui/commands/script_args.h"
#include "ui/commands/selection.h"
#include "ui/commands/slide_or_wipe.h"
#include "ui/shell/clipboard_seq.h"
#include "ui/shell/quorvane_app.h"

namespace {

// Uticks in one tick. Positions in uticks need 64 bits: tick 480 is 31457280, and tick 40000 is
// already 2621440000, beyond a 32-bit signed value. That is why tick counts are widened before
// they are multiplied.
constexpr std::int64_t kPasteUTick = 65536;
constexpr UINT kIdsOtherAudioFormat = 16580;

// A plain pointer that nothing here deletes, so whoever sets a host has to keep it alive until
// another host or null takes its place.
IPasteDialogHost*& DialogHostSlot() {
    static IPasteDialogHost* host = nullptr;
    return host;
}

CSeq* ClipSeq() { return GetClipboardSeqRecord().project; }

std::int32_t WholeTicks(const CXTime& t) { return clipboard_fill::WholeTick(t); }

CXTime TickTime(ITimeConvert* converter, std::int64_t uticks) { return CXTime(converter, uticks); }

// The exact start time wins where the record has one, since it can lie between two ticks; the
// whole-tick field is the fallback. DoIt subtracts this from the paste time to get the shift for
// events.
std::int64_t ClipFromUTicks() {
    const CClipboardSeqRecord& record = GetClipboardSeqRecord();
    if (record.from)
        return record.from->GetTicks64();
    return std::int64_t{record.fromTicks} * kPasteUTick;
}

std::int64_t ClipLengthUTicks() {
    const CClipboardSeqRecord& record = GetClipboardSeqRecord();
    // Both exact ends have to be present. With only one of them the length comes from the pair of
    // tick fields, so that an exact end is not measured against a whole-tick one.
    if (record.from && record.thru)
        return record.thru->GetTicks64() - record.from->GetTicks64();
    return std::int64_t{record.thruTicks - record.fromTicks} * kPasteUTick;
}

bool ClipHasTracks() {
    CSeq* clip = ClipSeq();
    return clip && !clip->GetAllTrackIds().empty();
}

bool ClipHasMarkers() {
    CSeq* clip = ClipSeq();
    return clip && clip->GetMarkerMap() && clip->GetMarkerMap()->GetCount() > 0;
}

CTrack* TrackOf(CStream* stream) {
    IStreamTrack* home = stream ? stream->GetTrack() : nullptr;
    return home ? static_cast<CTrack*>(home->GetTrackContainer()) : nullptr;
}

// Splits a track's streams into two groups that PasteTrack handles apart: automation not tied to a
// clip, which PasteTrackAutomation copies by parameter, and everything else, which is pasted clip
// by clip.
bool IsTrackEnvelope(CStream* s) {
    return s->IsStreamClass(CStream::kClassAutomation) &&
           clipboard_fill::ContainerKindOf(s) != CONTAINER_CLIP && s->HasEnvelopeGuid();
}

// The clipboard's tracks in its display order; a clipboard project whose
// order does not list every track (its topology keeps no buses for them)
// gives them by ascending id.
std::vector<std::int32_t> ClipTrackIds(BOOL withSpecial) {
    std::vector<std::int32_t> ids;
    CSeq* clip = ClipSeq();
    if (!clip)
        return ids;
    clip->GetTrackIds(&ids, FALSE);
    std::vector<std::int32_t> all = clip->GetAllTrackIds();
    if (ids.size() != all.size())
        ids = std::move(all);
    // The special track goes last, so the other tracks keep the same positions with or without it.
    // Prepare numbers the list without it and DoIt with it, and both must reach the same
    // destinations.
    if (withSpecial && clip->HasTrackId(CTrack::kSpecialId))
        ids.push_back(CTrack::kSpecialId);
    return ids;
}

std::vector<CTrack*> ClipTracks(BOOL withSpecial) {
    std::vector<CTrack*> out;
    CSeq* clip = ClipSeq();
    if (!clip)
        return out;
    const std::vector<std::int32_t> ids = ClipTrackIds(withSpecial);
    for (const std::int32_t id : ids) {
        CTrack* t = nullptr;
        if (SUCCEEDED(clip->GetTrackById(id, &t)) && t)
            out.push_back(t);
    }
    return out;
}

bool AppOption(std::uint32_t CQuorvaneApp::* field) {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app && app->*field != 0;
}

// The next free track id of the project, reserved with its topology manager
// when there is one.
std::int32_t NewTrackId(CSeq* project, CSeq* working, HRESULT* error) {
    std::int32_t id = -1;
    if (ITopologyManager* topology = project ? project->GetTopology() : nullptr) {
        const HRESULT hr = topology->GetNextTrackId(&id, TRUE);
        if (FAILED(hr)) {
            if (error)
                *error = hr;
            return -1;
        }
        return id;
    }
    // Without a topology manager the id starts one past the highest listed one and moves on past
    // ids held by the project or the working copy. The working copy counts because this paste may
    // have made tracks there already: listed ids 1, 2 and 5 with a new track 6 give 7.
    std::vector<std::int32_t> ids;
    if (project)
        project->GetTrackIds(&ids, FALSE);
    id = ids.empty() ? 1 : *std::max_element(ids.begin(), ids.end()) + 1;
    while ((project && project->HasTrackId(id)) || (working && working->HasTrackId(id)))
        ++id;
    return id;
}

}  // namespace

void SetPasteDialogHost(IPasteDialogHost* host) { DialogHostSlot() = host; }

// The position is the one in the given project, not in the clipboard: 0 for an empty clipboard,
// and -1 when the project has no track with the id of the clipboard's first one.
std::int32_t ClipboardFirstTrackPosition(CSeq* project) {
    const std::vector<std::int32_t> ids = ClipTrackIds(FALSE);
    if (ids.empty())
        return 0;
    return TrackPositionOf(project, ids.front());
}
IPasteDialogHost* GetPasteDialogHost() { return DialogHostSlot(); }

std::int32_t TrackPositionOf(CSeq* seq, std::int32_t id) {
    if (!seq)
        return -1;
    std::vector<std::int32_t> ids;
    seq->GetTrackIds(&ids, FALSE);
    const auto it = std::find(ids.begin(), ids.end(), id);
    return it == ids.end() ? -1 : static_cast<std::int32_t>(it - ids.begin());
}

BOOL ProjectHasAudio(CSeq* seq) {
    if (!seq)
        return FALSE;
    // Every track the project holds: the clipboard's project lists none in
    // its display order.
    std::vector<std::int32_t> ids = seq->GetAllTrackIds();
    if (seq->HasTrackId(CTrack::kSpecialId))
        ids.push_back(CTrack::kSpecialId);
    for (const std::int32_t id : ids) {
        CTrack* t = nullptr;
        if (FAILED(seq->GetTrackById(id, &t)) || !t)
            continue;
        // Events count, not stream classes, so an audio stream without events neither triggers the
        // format check in RunInteractive nor the clock change at the end of DoIt.
        for (std::int32_t i = 0; i < t->GetStreamCount(); ++i)
            if (t->GetStreamAt(i)->GetAudioEventCount() > 0)
                return TRUE;
    }
    return FALSE;
}

CXTime AlignLengthToMeasures(CSeq* project, const CXTime& start, const CXTime& length) {
    ITimeConvert* converter = project ? project->GetTimeServer() : nullptr;
    CMeterMap* meters = project ? project->GetMeterMap() : nullptr;
    // Without a meter map there are no bar lines to round to, and the length comes back unrounded.
    if (!meters)
        return TickTime(converter, length.GetTicks64());
    const std::int32_t s = WholeTicks(start);
    CXTime endTime(start);
    endTime += length;
    const std::int32_t e = WholeTicks(endTime);
    const std::int32_t m1 = meters->TicksToMeasure(s);
    // Adding one measure less a tick rounds the end up to a bar line without moving an end that is
    // already on one. At 3840 ticks a measure and a start of 0, an end of 5000 becomes 8839,
    // inside the third measure, which gives a length of 7680; an end of 3840 gives exactly 3840.
    std::int32_t m2 = meters->TicksToMeasure(e + meters->GetTicksPerMeasureAt(e) - 1);
    // A zero length starting on a bar line rounds to no measures at all; one measure is the least
    // returned.
    if (m2 == m1)
        m2 = m1 + 1;
    std::int32_t t1 = 0;
    std::int32_t t2 = 0;
    // The result runs from bar line to bar line, so a start in the middle of a measure is counted
    // from the beginning of that measure.
    meters->MbtToTicks(&t1, m1, 1, 0);
    meters->MbtToTicks(&t2, m2, 1, 0);
    return TickTime(converter, std::int64_t{t2 - t1} * kPasteUTick);
}

// --- the worker ---

struct CCmdPasteImp::RunState {
    // The project behind the working selection, where new tracks and streams are made. Destination
    // positions are still counted in m_project.
    CSeq* edited = nullptr;
    std::int64_t shift = 0;     // uticks: paste time - From
    std::int32_t created = 0;   // tracks made so far
    std::int32_t baseCount = 0; // project tracks before the paste
    // Set only while several clipboard tracks are gathered into one new clip. PasteTrack then
    // appends events here instead of making clips.
    CStream* oneTrackStream = nullptr;
};

CCmdPasteImp::CCmdPasteImp(CSeq* project, const CPasteArgs& args)
    : m_args(args), m_project(project) {
    ITimeConvert* converter = project ? project->GetTimeServer() : nullptr;
    m_pasteTime = args.pasteTime ? *args.pasteTime : TickTime(converter, std::int64_t{0});
    m_interval = args.interval ? *args.interval : TickTime(converter, std::int64_t{0});
    // The times were copied above and the map is copied below, so the pointers are cleared: the
    // caller's objects may be gone by the time the command runs.
    m_args.pasteTime = nullptr;
    m_args.interval = nullptr;
    // A given map counts as given even when it is empty, and RunInteractive then builds none of
    // its own.
    if (args.givenTrackMap) {
        m_hasGivenMap = TRUE;
        for (int i = 0; i < args.givenTrackMap->GetCount(); ++i)
            m_trackMap.SetAt(args.givenTrackMap->GetKeyAt(i), args.givenTrackMap->GetAt(i));
    }
    m_args.givenTrackMap = nullptr;
    if (project) {
        // An id the project lacks gives the track count, one past the last position. Looked up by
        // position, that index yields -1 from DestTrackIdFor, and so a new track.
        const std::int32_t position = TrackPositionOf(project, args.trackId);
        m_destIndex = position >= 0 ? position : project->GetTrackCount(FALSE);
    }
}

CCmdPasteImp::~CCmdPasteImp() = default;

std::int64_t CCmdPasteImp::IntervalTicks() const { return m_interval.GetTicks64(); }

// TRUE only for a paste of automation or one to a bus: notes or audio, tempos, meter and key
// changes and markers each rule it out, whatever else is pasted with them.
BOOL CCmdPasteImp::CanSwapUnguarded(CSelection*) {
    const CClipboardSeqRecord& record = GetClipboardSeqRecord();
    if (m_args.eventsAndClips && (record.hasMidi || record.hasAudio))
        return FALSE;
    if (m_args.tempos || m_args.meterKey || m_args.markers)
        return FALSE;
    return (m_busMode || m_args.trackBusAutomation || m_args.clipAutomation) ? TRUE : FALSE;
}

// Bus mode comes first, then the single destination track, then the map, and last the position
// counted from m_destIndex. A result of -1 asks for a new track. The wipe or slide step, Prepare
// and DestinationTrack all call this, so it must keep giving one clipboard track the same answer
// while the worker runs.
std::int32_t CCmdPasteImp::DestTrackIdFor(CTrack* clipTrack, std::int32_t i) {
    if (m_busMode)
        return CTrack::kSpecialId;
    if (m_args.toOneTrack)
        return m_args.trackId;
    if (m_trackMap.GetCount() > 0) {
        // A clipboard track missing from the map is treated like one mapped to -1: it gets a new
        // track.
        std::int32_t d = -1;
        if (!clipTrack || !m_trackMap.Lookup(clipTrack->GetIndex(), &d))
            d = -1;
        if (m_destIndex == -1) {
            const std::int32_t p = TrackPositionOf(m_project, d);
            m_destIndex = p >= 0 ? p : m_project->GetTrackCount(FALSE);
        }
        return d;
    }
    if (m_destIndex == -1) {
        const std::int32_t p = TrackPositionOf(m_project, m_args.trackId);
        m_destIndex = p >= 0 ? p : m_project->GetTrackCount(FALSE);
    }
    // With m_destIndex 2 in a project of four tracks, clipboard tracks 0 and 1 go to positions 2
    // and 3, while track 2 falls off the end and gets -1.
    const std::int32_t at = m_destIndex + i;
    if (at < 0 || at >= m_project->GetTrackCount(FALSE))
        return -1;
    return m_project->GetTrackIdAt(at);
}

// Has the journal duplicate what DoIt is going to edit: the selection, each destination track that
// exists, and the streams, time maps or markers that the options touch. Destinations that do not
// exist yet are skipped, because DestinationTrack creates and journals those itself. Nothing has
// been pasted yet when this returns FALSE.
BOOL CCmdPasteImp::Prepare(CSelection* selection, CDuperSwapper* journal) {
    m_journal = journal;
    CClipboardSeqRecord& record = GetClipboardSeqRecord();
    if (!record.project || !journal || !selection)
        return FALSE;
    journal->SetNotifyDocument(m_notifyViews);
    CSelection* working = journal->GetSelectionDuplicate(selection);
    m_workingSelection = working && working->IsTrackEventSelection()
                             ? static_cast<CTrkEvtSelection*>(working)
                             : nullptr;
    // A direct run selects the clips and events it pastes, so the old selection is emptied first;
    // otherwise the earlier material would stay selected beside the new.
    if (m_directRun) {
        if (selection->IsTrackEventSelection()) {
            CXTime zero = TickTime(m_project->GetTimeServer(), std::int64_t{0});
            static_cast<CTrkEvtSelection*>(selection)->SetFromThru(zero, zero);
        }
        if (working)
            working->SelectNone();
    }
    if (m_args.trackBusAutomation && record.hasTrackBusAutomation)
        journal->DupeEnvelopeStreams();
    if (m_args.eventsAndClips && ClipHasTracks()) {
        const std::vector<CTrack*> tracks = ClipTracks(FALSE);
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(tracks.size()); ++i) {
            const std::int32_t d = DestTrackIdFor(tracks[static_cast<std::size_t>(i)], i);
            CTrack* dest = nullptr;
            if (d < 0 || FAILED(m_project->GetTrackById(d, &dest)) || !dest)
                continue;
            // New clips only join the track; a merge edits the streams there,
            // and a crossfade trims the audio the new clips overlap.
            if (!journal->DupeTrack(d, nullptr))
                return FALSE;
            if (m_args.method == CPasteArgs::kExistingClips || m_args.autoCrossfade) {
                // The streams are listed before the first one is duplicated, so the walk does not
                // depend on what DupeStream does to the track's own list.
                std::vector<CStream*> streams;
                for (std::int32_t k = 0; k < dest->GetStreamCount(); ++k)
                    streams.push_back(dest->GetStreamAt(k));
                for (CStream* s : streams) {
                    if (m_args.method != CPasteArgs::kExistingClips &&
                        !s->IsStreamClass(CStream::kClassAudio))
                        continue;
                    // Track envelopes are not touched by a clip merge. When track or bus
                    // automation is pasted, the DupeEnvelopeStreams call above covers them.
                    if (IsTrackEnvelope(s))
                        continue;
                    if (!journal->DupeStream(s, nullptr))
                        return FALSE;
                }
            }
        }
    }
    // A slide moves later tempos, meters and markers even when the clipboard brings none, so they
    // are duplicated in that case too. DoIt tests the same conditions; if the two drifted apart,
    // it would edit a map the journal has no copy of.
    const bool slide = m_args.existing == CPasteArgs::kSlide;
    if ((m_args.tempos && (slide || record.hasTempos)) ||
        (m_args.meterKey && (slide || record.hasMeterKey))) {
        if (!journal->DupeTimeServer())
            return FALSE;
    }
    if (m_args.markers && (slide || ClipHasMarkers()) && !journal->DupeMarkers())
        return FALSE;
    return TRUE;
}

// The result tells DestinationTrack whether the clipboard track's settings are carried over as a
// whole (true) or only the port is set (false).
bool CCmdPasteImp::ChooseNewTrackPort(CTrack* clipTrack, std::int32_t* port) const {
    const std::int32_t own = clipTrack->GetStrip().GetOutputPort();
    // A negative port on the special track does not count as a missing one.
    const bool noPort = own < 0 && !clipTrack->IsSpecial();
    // What a drag carries decides: only the streams it copied whole or
    // whose clip it copied count.
    bool midi = false;
    bool audio = false;
    // Outside a direct run both flags stay false, so neither special case below applies and the
    // track's own port and settings are used.
    if (m_directRun) {
        for (std::int32_t k = 0; k < clipTrack->GetStreamCount(); ++k) {
            CStream* s = clipTrack->GetStreamAt(k);
            if (s->GetEventCount() == 0 || !(CollectedCloneStreams().Contains(s) ||
                                              CollectedCloneClips().Contains(s->GetClipPtr())))
                continue;
            midi = midi || s->IsStreamClass(CStream::kClassMidi);
            audio = audio || s->IsStreamClass(CStream::kClassAudio);
        }
    }
    // Audio alone leaves a track that has a port without one; MIDI alone
    // gives a track without a port the first one.
    if (audio && !midi && !noPort) {
        *port = -1;
        return false;
    }
    if (midi && !audio && noPort) {
        *port = 0;
        return false;
    }
    *port = own;
    return true;
}

// Looks for the destination in three places in turn: the working project, the original project
// through the journal, and finally a newly created track. Null means failure and ends the paste,
// since PasteTrack passes it on as FALSE.
CTrack* CCmdPasteImp::DestinationTrack(RunState& run, CTrack* clipTrack, std::int32_t i) {
    std::int32_t d = DestTrackIdFor(clipTrack, i);
    if (d < 0) {
        HRESULT error = S_OK;
        d = NewTrackId(m_project, run.edited, &error);
        if (d < 0)
            return nullptr;
    }
    CTrack* dest = nullptr;
    // The working project is asked first because it holds the duplicates from Prepare and the
    // tracks made earlier in this paste. Two clipboard tracks sent to the same new id therefore
    // share one track instead of creating it twice.
    if (SUCCEEDED(run.edited->GetTrackById(d, &dest)) && dest)
        return dest;
    if (m_project->HasTrackId(d)) {
        // Prepare duplicates every existing destination; a late one still
        // goes through the journal.
        if (!m_journal || !m_journal->DupeTrack(d, &dest))
            return nullptr;
        return dest;
    }
    std::int32_t newPort = clipTrack->GetStrip().GetOutputPort();
    const bool copyAll = ChooseNewTrackPort(clipTrack, &newPort);
    dest = CTrack::CreateTrack(run.edited, d, newPort, 1);
    if (!dest)
        return nullptr;
    if (copyAll)
        clipTrack->CopySettingsFrom(dest);
    else
        dest->SetOutputPort(newPort);
    // Settings carried over from the clipboard may include a mute, so the new track is unmuted
    // whatever the source's state was.
    dest->SetMute(FALSE);
    const std::int32_t port = dest->GetStrip().GetOutputPort();
    if (port >= 0 || dest->IsSpecial()) {
        IMidiOutPorts* ports = GetMidiOutPorts();
        // The port number was chosen from the clipboard's track. Where this project gives that
        // number to a synth, port 0 is used instead.
        if (ports && ports->IsSynthPort(m_project, port))
            dest->SetOutputPort(0);
    }
    const std::int32_t freeze = dest->GetStrip().freezeState;
    if (freeze == 1 || freeze == 2)
        dest->GetStrip().SetFreezeState(0);
    // New tracks line up behind those that were there before the paste: with four tracks at the
    // start, the first new one gets position 4 and the next 5. The color index follows the
    // position and repeats after ten, so position 12 gets color 2.
    const std::int32_t position = run.baseCount + run.created;
    ++run.created;
    JournalAddNewTrack(dest, position);
    TrackColors colors = dest->GetColors();
    colors.colorIndex = position % 10;
    colors.color1 = -1;
    colors.color2 = -1;
    dest->SetColors(colors);
    return dest;
}

// Expects the tick at which the note is placed in the destination, because a diatonic
// transposition follows the key in force there. A chromatic one needs no key and leaves it at 0,
// as does a project without a meter map.
void CCmdPasteImp::TransposeEvent(CSeq* project, CEvent* event, std::int32_t tick) const {
    if (event->GetKind() != CEvent::NOTE)
        return;
    std::int32_t key = 0;
    if (!m_args.chromatic) {
        CMeterMap* meters = project ? project->GetMeterMap() : nullptr;
        if (meters) {
            const CMeterEntry* entry = meters->GetEntry(meters->FindEntryByTick(tick));
            key = entry ? entry->key : 0;
        }
    }
    // The note flags are an input to the calculation, so they can be cleared only after it.
    const std::int32_t q = CCmdTranspose::TransposeKey(event->GetKey() & 0x7F, m_args.transpose,
                                                        m_args.chromatic ? FALSE : TRUE, key,
                                                        event->GetNoteFlags());
    event->SetNoteFlags(0);
    event->SetKey(static_cast<std::uint8_t>(q));
}

void CCmdPasteImp::OffsetString(CEvent* event) const {
    if (event->GetKind() != CEvent::NOTE)
        return;
    // The string number is the low four bits. A sum of zero or less names no string and leaves the
    // note as it was: string 2 with an offset of -3 stays on string 2.
    const std::int32_t s = (event->GetNoteString() & 0x0F) + m_args.stringOffset;
    if (s > 0)
        event->SetNoteString(static_cast<std::uint8_t>(s & 0x0F));
}

void CCmdPasteImp::FinishEvents(CStream* stream, bool boundedOnly) {
    // Leaving here matters for linked clips as well as for speed: with nothing to change, the
    // stream keeps sharing its data, which the detach below would end.
    if (m_args.transpose == 0 && m_args.stringOffset == 0)
        return;
    stream->DetachSharedData();
    const std::int32_t n = stream->GetEventCount();
    const std::int64_t lo = stream->GetAbsStart().GetTicks64();
    const std::int64_t hi = stream->GetAbsEnd().GetTicks64();
    CSeq* project = m_journal ? m_journal->GetProjectSeq() : m_project;
    for (std::int32_t i = 0; i < n; ++i) {
        std::int64_t abs = 0;
        const CEvent* stored = stream->ReadEvent(i, &abs);
        if (!stored || stored->GetKind() != CEvent::NOTE)
            continue;
        // The window includes its start and excludes its end: a note at lo is changed, one at hi
        // is not. Notes hidden outside the clip's window keep their pitch and string.
        if (boundedOnly && (abs < lo || abs >= hi))
            continue;
        CEvent event(*stored);
        if (m_args.transpose != 0)
            TransposeEvent(project, &event, static_cast<std::int32_t>(abs / kPasteUTick));
        if (m_args.stringOffset != 0)
            OffsetString(&event);
        stream->SetEventAt(i, event);
    }
}

// Makes one repetition of a clip on the destination track. TRUE also covers the cases where no
// clip is wanted or none could be cloned, so the caller goes on with the next repetition.
BOOL CCmdPasteImp::NewClip(RunState& run, CStream* s, CTrack* dest, std::int32_t k,
                           std::vector<CStream*>* linkedSet) {
    // With linkToSource alone only the first repetition shares the source's data; linkRepetitions
    // shares it for all of them, and noLinks overrules both. Repetitions meant to be linked with
    // each other but not with the source also begin as shared clones, and PasteTrack splits them
    // off as a set afterwards.
    const bool link = !m_args.noLinks && ((m_args.linkToSource && k == 0) || m_args.linkRepetitions);
    const std::int32_t mode = link ? CStream::kCloneShared : CStream::kClonePrivate;
    const CClipboardSeqRecord& record = GetClipboardSeqRecord();
    if (m_busMode || !m_args.eventsAndClips || !(ClipHasTracks() || record.hasClipAutomation))
        return TRUE;
    CDict<CStream*, CStream*> made;
    CStream* copy = nullptr;
    // This call gathers the clip's streams as pairs of source and copy in the dictionary, so the
    // loop below can place each copy by its own source. PasteTrack marks the whole clip as
    // handled, which keeps its other streams from being cloned again.
    if (m_args.clipAutomation) {
        copy = s->CloneThroughClip(dest, mode, 0, &made);
    } else {
        if (s->IsStreamClass(CStream::kClassAutomation))
            return TRUE;
        copy = s->Clone(dest, mode, 1, nullptr);
        if (copy)
            made.SetAt(s, copy);
    }
    if (!copy)
        return TRUE;  // this repetition is left out
    // With the paste at tick 7680, a clipboard start of 1920 and an interval of 3840, the shift is
    // 5760 and the third repetition (k = 2) moves by 5760 + 7680 = 13440 ticks.
    const std::int64_t delta = run.shift + k * IntervalTicks();
    for (int i = 0; i < made.GetCount(); ++i) {
        CStream* source = made.GetKeyAt(i);
        CStream* m = made.GetAt(i);
        JournalAddNewStream(m);
        m_createdStreams.Add(m);
        ITimeConvert* converter = m_project->GetTimeServer();
        if (m->GetStart().IsTickForm()) {
            m->SetOffset(TickTime(converter, source->GetAbsOffset().GetTicks64() + delta));
        } else {
            // Audio placed in real time: its window starts at the shifted
            // start, and the audio keeps its sample distance from the window.
            std::int64_t contentOffset = 0;
            if (CClip* clip = source->GetClipPtr())
                clip->GetContentOffset(&contentOffset);
            CXTime offset = TickTime(converter, source->GetAbsStart().GetTicks64() + delta);
            const std::int64_t samples = offset.GetSamples(nullptr, 0);
            // The content offset is added in samples and only after the move, because at another
            // tempo the same number of samples spans a different number of ticks.
            offset.SetSamples(samples + contentOffset, 0);
            m->SetOffset(TickTime(converter, offset.GetTicks64()));
        }
        if (m->IsStreamClass(CStream::kClassAudio)) {
            if (m_args.noLinks && AppOption(&CQuorvaneApp::m_bAlwaysCopyAudio))
                m->RenderAudioToNewFile();
            else
                m->MarkExternalAudio();
        }
    }
    if (linkedSet && m_args.linkRepetitions && !m_directRun && !m_args.linkToSource)
        for (int i = 0; i < made.GetCount(); ++i)
            linkedSet->push_back(made.GetAt(i));
    // Has to follow the placing above: the key for a transposition is looked up at the notes'
    // absolute positions, which are right only once the offset is set. The crossfade below
    // likewise needs the copy at its final place.
    FinishEvents(copy, true);
    if (m_args.autoCrossfade && copy->IsStreamClass(CStream::kClassAudio))
        copy->CrossfadeWithNeighbours(m_args.crossfadeInCurve, m_args.crossfadeOutCurve,
                                      nullptr, nullptr, dest, 0, nullptr, nullptr,
                                      &m_createdStreams);
    if (m_directRun && m_workingSelection)
        m_workingSelection->SelectClip(copy);
    return TRUE;
}

// Merges one clipboard clip into the clips on the destination track. In each repetition the first
// stream handled settles the target clip, and its companions join the streams of their own class
// there. Where none fits, an empty clone is made to take the events.
BOOL CCmdPasteImp::PasteIntoExisting(RunState& run, CTrack* clipTrack, CStream* s, CTrack* dest) {
    if (dest->GetStreamCount() == 0) {
        CStream* fresh = CStream::CreateStream(dest, 0, CStream::kTrackStream);
        if (!fresh)
            return FALSE;
        JournalAddNewStream(fresh);
    }
    GUID clip;
    s->GetClipGuid(&clip);
    std::vector<CStream*> companions;
    clipTrack->GetClipStreams(clip, &companions);
    auto primary = std::find_if(companions.begin(), companions.end(), [](CStream* c) {
        return !c->IsStreamClass(CStream::kClassAutomation);
    });
    // Moves the first stream that is not automation to the front and keeps the others in order.
    // Notes or audio thus decide which clip is joined, and the clip's automation follows them.
    if (primary != companions.end())
        std::rotate(companions.begin(), primary, primary + 1);
    const bool cropMidi = clipboard_fill::CropMidiOn();
    for (std::int32_t k = 0; k < std::max(m_args.repetitions, 1); ++k) {
        const std::int64_t shift = run.shift + k * IntervalTicks();
        CStream* target = nullptr;
        for (CStream* c : companions) {
            // The first event's time is read next, so a stream without events has nothing to
            // search by and is passed over.
            if (c->GetEventCount() == 0)
                continue;
            std::int64_t first = 0;
            c->ReadEvent(0, &first);
            const CXTime t0 = TickTime(m_project->GetTimeServer(), first + shift);
            CStream* into = nullptr;
            if (!target) {
                // Audio does not look for a stream to join at this point, so an audio clip gets an
                // empty clone of its own.
                if (!c->IsStreamClass(CStream::kClassAudio))
                    into = dest->FindStreamForTime(t0, c->GetStreamClass(), FALSE, nullptr);
            } else {
                // Once the target is known, its clip is searched instead of the time line, so that
                // companions cannot end up in a different clip that happens to lie under them.
                GUID targetClip;
                target->GetClipGuid(&targetClip);
                std::vector<CStream*> same;
                dest->GetClipStreams(targetClip, &same);
                for (CStream* o : same)
                    if (o->IsStreamClass(c->GetStreamClass())) {
                        into = o;
                        break;
                    }
            }
            if (!into) {
                into = c->Clone(dest, CStream::kCloneEmpty, 1, target ? target->GetClipPtr() : nullptr);
                if (!into)
                    return FALSE;
                into->SetOffset(TickTime(m_project->GetTimeServer(),
                                         c->GetAbsOffset().GetTicks64() + shift));
                if (m_args.keepClipsWhole ||
                    (c->IsStreamClass(CStream::kClassMidi) && !cropMidi)) {
                    into->SetStart(TickTime(m_project->GetTimeServer(), std::int64_t{0}));
                    into->SetLength(TickTime(m_project->GetTimeServer(), std::int64_t{0}), 0);
                }
                JournalAddNewStream(into);
                m_createdStreams.Add(into);
            }
            // Fixed for this repetition only; the next one starts without a target and searches
            // again at its own time.
            if (!target)
                target = into;
            // Without this, clips linked to the target would receive the pasted events too.
            into->DetachSharedData();
            const std::int32_t i0 = c->FindEventIndex(c->GetAbsStart(), false);
            const std::int32_t i1 = c->FindEventIndex(c->GetAbsEnd(), false);
            const std::int32_t lo = std::max(i0, 0);
            // A negative i1 is taken to mean that no event lies at or past the window's end, so
            // the copying runs through the last event.
            const std::int32_t hi = i1 < 0 ? c->GetEventCount() : i1;
            ITimeConvert* conv = m_project->GetTimeServer();
            std::int64_t a = into->GetAbsStart().GetTicks64();
            std::int64_t b = into->GetAbsEnd().GetTicks64();
            // Hidden events of the target under the newly covered span go.
            for (std::int32_t i = lo; i < hi; ++i) {
                std::int64_t at = 0;
                const CEvent* e = c->ReadEvent(i, &at);
                if (!e)
                    continue;
                const std::int64_t t = at + shift;
                const std::int64_t len = e->GetDuration(conv, false).GetTicks64();
                const std::int64_t end = t + len;
                // Variables a and b hold the span cleared so far, and each event clears only what
                // it adds to that. With b at tick 3840, an event from 3600 lasting 480 ticks ends
                // at 4080: target events between 3840 and 4080 are deleted and b becomes 4080.
                // Target events inside the original window stay.
                if (b < end) {
                    std::int32_t from = into->FindEventIndex(TickTime(conv, b), false);
                    if (from >= 0)
                        into->DeleteEventsInRange(&from, TickTime(conv, b), TickTime(conv, end));
                    b = end;
                }
                if (t < a) {
                    std::int32_t from = into->FindEventIndex(TickTime(conv, t), false);
                    if (from >= 0)
                        into->DeleteEventsInRange(&from, TickTime(conv, t), TickTime(conv, a));
                    a = t;
                }
            }
            CSeq* project = m_journal ? m_journal->GetProjectSeq() : m_project;
            // A separate pass, because the clearing has to be finished first; the range deletions
            // would otherwise take freshly pasted events with them.
            for (std::int32_t i = lo; i < hi; ++i) {
                CEvent event;
                c->GetEventAbs(&event, i);
                const std::int64_t t = event.GetTicks64() + shift;
                event.SetTime(TickTime(conv, t));
                // Uses the shifted time, so the destination's key applies, not the one at the
                // clipboard position.
                if (m_args.transpose != 0)
                    TransposeEvent(project, &event, static_cast<std::int32_t>(t / kPasteUTick));
                if (m_args.stringOffset != 0)
                    OffsetString(&event);
                const std::int32_t at = into->GetEventCount();
                into->AddEvent(at, event);
                if (m_directRun && m_workingSelection)
                    m_workingSelection->SelectEvent(into, at);
            }
            // The events were appended at the end whatever their time, so the order is restored
            // once after the last of them.
            into->Resort();
        }
    }
    return TRUE;
}

BOOL CCmdPasteImp::PasteTrackAutomation(CTrack* dest, CStream* s, std::int64_t shift) {
    using namespace paste_automation;
    AutomationTarget target;
    if (m_busMode)
        target = AutomationTarget{CONTAINER_BUS, m_busNumber};
    else
        target = AutomationTarget{CONTAINER_TRACK, dest->GetTrackId()};
    EnvelopeParam param;
    // Nothing to paste is a success here: FALSE would make PasteTrack abandon the whole paste.
    if (!ReadEnvelopeParam(s, &param, nullptr) || s->GetEventCount() == 0)
        return TRUE;
    // In bus mode the target keeps the search to envelopes of the chosen bus; on a track it is
    // used only if a new envelope has to be connected.
    CStream* into = FindMatchingEnvelope(s, dest, m_busMode != FALSE, target);
    if (!into) {
        into = CStream::CreateStream(dest, 0, CStream::kTrackStream);
        if (!into)
            return FALSE;
        // The new stream has to exist before this call, since its home track is what tells the
        // kind to translate to.
        const EnvelopeParam used = TranslateEnvelopeParam(s, into, param);
        GUID category = GUID_NULL;
        GUID categoryClass = GUID_NULL;
        s->GetEnvelopeObject()->GetCategoryAttributes(&category, &categoryClass);
        // The stream is journaled only after it has been connected, so on failure it can be
        // destroyed directly without leaving an entry behind.
        if (FAILED(into->SetEnvelopeTarget(target.container, target.instance, GUID_NULL, used.id,
                                           static_cast<std::uint32_t>(used.index), category,
                                           categoryClass, false))) {
            CStream::DestroyStream(into);
            return FALSE;
        }
        JournalAddNewStream(into);
        m_createdStreams.Add(into);
    }
    // From the first shape to the end of the last one (a last jump has no
    // length, so the range reaches one utick past it).
    std::int64_t first = 0;
    s->ReadEvent(0, &first);
    std::int64_t last = 0;
    s->ReadEvent(s->GetEventCount() - 1, &last);
    CXTime lo;
    CXTime hi;
    s->GetContentRange(&lo, &hi, 1);
    ITimeConvert* converter = m_project->GetTimeServer();
    const std::int64_t end = std::max(hi.GetTicks64(), last + 1);
    s->CopyEnvelopeTo(TickTime(converter, first), TickTime(converter, end), into,
                      TickTime(converter, shift));
    return TRUE;
}

// Pastes one clipboard track in two rounds over its streams, first the track envelopes and then
// the clips. Each clip is merged into existing clips, appended to the shared one-track stream, or
// cloned as a new clip for each repetition. Index i is the track's place among those pasted and
// matters only where the destination is found by position.
BOOL CCmdPasteImp::PasteTrack(RunState& run, CTrack* clipTrack, std::int32_t i) {
    CTrack* dest = DestinationTrack(run, clipTrack, i);
    if (!dest)
        return FALSE;
    std::vector<CStream*> streams;
    for (std::int32_t k = 0; k < clipTrack->GetStreamCount(); ++k)
        streams.push_back(clipTrack->GetStreamAt(k));
    if (m_args.trackBusAutomation) {
        for (CStream* s : streams) {
            if (s->GetEventCount() == 0 || !IsTrackEnvelope(s))
                continue;
            for (std::int32_t k = 0; k < std::max(m_args.repetitions, 1); ++k)
                if (!PasteTrackAutomation(dest, s, run.shift + k * IntervalTicks()))
                    return FALSE;
        }
    }
    // Clips already dealt with. Several streams can belong to one clip, and both the merge and the
    // cloning take the clip as a unit, so a later stream of the same clip must not start it again.
    std::vector<GUID> handled;
    auto isHandled = [&handled](const GUID& g) {
        return std::find(handled.begin(), handled.end(), g) != handled.end();
    };
    for (CStream* s : streams) {
        if (s->GetEventCount() == 0 || IsTrackEnvelope(s))
            continue;
        GUID clip;
        s->GetClipGuid(&clip);
        if (isHandled(clip))
            continue;
        bool merge = false;
        // Applies only when pasting into existing clips. Dragged streams still become new clips;
        // clips to be kept whole merge, and so does unlooped MIDI while cropping is off. What
        // remains merges only if existing material is blended.
        if (m_args.method == CPasteArgs::kExistingClips) {
            const bool dragged = m_directRun && (CollectedCloneStreams().Contains(s) ||
                                                 CollectedCloneClips().Contains(s->GetClipPtr()));
            if (dragged)
                merge = false;
            else if (m_args.keepClipsWhole)
                merge = true;
            else if (s->IsStreamClass(CStream::kClassMidi) && !clipboard_fill::IsLoopedMidi(s) &&
                     !clipboard_fill::CropMidiOn())
                merge = true;
            else
                merge = m_args.existing == CPasteArgs::kBlend;
        }
        if (merge) {
            if (!PasteIntoExisting(run, clipTrack, s, dest))
                return FALSE;
            handled.push_back(clip);
            continue;
        }
        // The clip is deliberately not marked as handled here, because each of its streams has to
        // add its own events. They stay unsorted and untransposed until DoIt finishes the stream
        // after the last track.
        if (run.oneTrackStream) {
            for (std::int32_t k = 0; k < std::max(m_args.repetitions, 1); ++k) {
                const std::int64_t delta = run.shift + k * IntervalTicks();
                for (std::int32_t e = 0; e < s->GetEventCount(); ++e) {
                    CEvent event;
                    s->GetEventAbs(&event, e);
                    event.SetTime(TickTime(m_project->GetTimeServer(), event.GetTicks64() + delta));
                    run.oneTrackStream->AddEvent(run.oneTrackStream->GetEventCount(), event);
                }
            }
            continue;
        }
        handled.push_back(clip);
        std::vector<CStream*> linkedSet;
        for (std::int32_t k = 0; k < std::max(m_args.repetitions, 1); ++k)
            if (!NewClip(run, s, dest, k, &linkedSet))
                return FALSE;
        // Waits until the last repetition is made, because the set has to hold all of them: they
        // stay linked to each other while the link to the source is cut.
        if (!linkedSet.empty()) {
            CSet<CStream*> set;
            for (CStream* m : linkedSet)
                set.Add(m);
            if (!CStream::SplitSharingForSet(set))
                return FALSE;
        }
    }
    dest->SortStreams();
    return TRUE;
}

BOOL CCmdPasteImp::PasteTempos(CSeq* edited, const CXTime& base) {
    const CClipboardSeqRecord& record = GetClipboardSeqRecord();
    CTempoMap* target = edited->GetTempoMap();
    if (!target)
        return FALSE;
    // A scratch map owned by this method. The clipboard's own tempos must survive for the next
    // paste, so the trimming below works on this clone.
    CTempoMap* copy = nullptr;
    if (record.hasTempos && record.project->GetTempoMap()) {
        copy = record.project->GetTempoMap()->CloneForSeq(record.project);
        if (!copy)
            return FALSE;
        const std::int32_t from = record.from ? WholeTicks(*record.from) : record.fromTicks;
        const std::int32_t thru = record.thru ? WholeTicks(*record.thru) : record.thruTicks;
        // Runs backwards so that a removal does not shift entries still to be visited. Both ends
        // of the range are kept, and so is the last remaining entry even when it lies outside.
        // Entries at 0, 1920 and 7680 with a range of 1920 to 3840 leave the one at 1920.
        for (int i = copy->GetEntryCount(); i-- > 0;) {
            const std::int32_t tick = copy->GetEntry(i)->tick;
            if ((tick < from || tick > thru) && copy->GetEntryCount() > 1)
                copy->RemoveEntry(record.project, i);
        }
    } else {
        // A slide without clipboard tempos: the tempo in force at the paste
        // time alone, so that the later changes move by the slide.
        copy = target->CloneForSeq(record.project);
        if (!copy)
            return FALSE;
        CTempoEntry first = *target->GetEntry(target->FindEntryByTick(WholeTicks(base)));
        // As the only entry, placed at tick 0, it covers the whole length that the slide opens.
        first.tick = 0;
        copy->Reset(record.project, first);
    }
    const int ok = target->PasteRange(edited, copy, WholeTicks(base),
                                      std::max(m_args.repetitions, 1),
                                      static_cast<std::int32_t>(IntervalTicks() / kPasteUTick),
                                      m_args.existing == CPasteArgs::kSlide);
    // Freed before the result is tested, so that the failing path does not leak it.
    delete copy;
    if (!ok)
        return FALSE;
    ApplyTempoDrawing(m_journal ? m_journal->GetProjectSeq() : nullptr, m_journal);
    return TRUE;
}

BOOL CCmdPasteImp::PasteMeters(CSeq* edited, const CXTime& base) {
    const CClipboardSeqRecord& record = GetClipboardSeqRecord();
    CMeterMap* target = edited->GetMeterMap();
    CMeterMap* source = record.project->GetMeterMap();
    if (!target || !source)
        return FALSE;
    const std::int32_t first = target->TicksToMeasure(WholeTicks(base));
    const std::int32_t ticks = static_cast<std::int32_t>(IntervalTicks() / kPasteUTick);
    // Turns the interval into a number of measures. Counting measures from 1 with 3840 ticks each,
    // 7680 ticks fall on the start of measure 3 and are reduced to 2; 9000 ticks lie inside
    // measure 3 and stay 3, so a measure begun counts in full.
    std::int32_t count = source->TicksToMeasure(ticks);
    std::int32_t barTick = 0;
    source->MbtToTicks(&barTick, count, 1, 0);
    if (barTick == ticks)
        --count;
    // An interval of zero would come to no measures; at least one is pasted.
    count = std::max(count, 1);
    return source && target->PasteRange(source, first, std::max(m_args.repetitions, 1), count,
                                        m_args.existing == CPasteArgs::kSlide)
               ? TRUE
               : FALSE;
}

BOOL CCmdPasteImp::PasteMarkers(CSeq* edited, const CXTime& base) {
    CMarkerMap* target = edited->GetMarkerMap();
    CMarkerMap* source = ClipSeq()->GetMarkerMap();
    if (!target || !source)
        return FALSE;
    // Blending leaves the markers already there in place and adds copies one by one; the other
    // modes pass the whole range to PasteRange. A marker at tick 480, pasted at 3840 with an
    // interval of 1920, lands at 6240 in the second repetition.
    if (m_args.existing == CPasteArgs::kBlend) {
        for (std::int32_t k = 0; k < std::max(m_args.repetitions, 1); ++k)
            for (int i = 0; i < source->GetCount(); ++i) {
                const CMarker* m = source->GetMarker(i);
                const std::int64_t at =
                    source->GetMarkerTicks(*m) + base.GetTicks64() + k * IntervalTicks();
                CMarker copy(*m);
                target->SetMarkerTime(&copy, TickTime(edited->GetTimeServer(), at));
                if (!target->AddMarker(copy))
                    return FALSE;
            }
        return TRUE;
    }
    return target->PasteRange(source, base.GetTicks64(), std::max(m_args.repetitions, 1),
                              IntervalTicks(), m_args.existing == CPasteArgs::kSlide)
               ? TRUE
               : FALSE;
}

// Does the paste in the working project. It returns FALSE at the first part that fails and leaves
// it to RunWorker to give the command up and roll back the composite.
BOOL CCmdPasteImp::DoIt(CSelection* working) {
    CClipboardSeqRecord& record = GetClipboardSeqRecord();
    if (!working || !working->GetSeq() || !record.project)
        return FALSE;
    RunState run;
    run.edited = working->GetSeq();
    // Read before tracks are added, since the positions of new tracks are counted from it.
    run.baseCount = m_project->GetTrackCount(FALSE);
    ITimeConvert* converter = m_project->GetTimeServer();
    // Has to be taken before m_pasteTime is replaced by the shift below. Tempos, meters and
    // markers are placed from the paste time itself, events by the shift.
    const CXTime base = TickTime(converter, m_pasteTime.GetTicks64());
    run.shift = m_pasteTime.GetTicks64() - ClipFromUTicks();
    m_pasteTime = TickTime(converter, run.shift);
    m_createdStreams.RemoveAll();

    const bool anyTracks = (m_args.eventsAndClips && ClipHasTracks()) ||
                           (m_args.clipAutomation && record.hasClipAutomation) ||
                           (m_args.trackBusAutomation && record.hasTrackBusAutomation);
    if (anyTracks) {
        const std::vector<CTrack*> tracks = ClipTracks(TRUE);
        // One shared stream is made only for new clips without audio and with more than one track
        // in the list, the special one included. In other cases a paste to one track still reaches
        // that track through DestTrackIdFor, but as separate clips.
        if (m_args.toOneTrack && m_args.method == CPasteArgs::kNewClips && !record.hasAudio &&
            tracks.size() > 1) {
            CTrack* one = nullptr;
            // The same order of lookup as in DestinationTrack: the working copy, then a duplicate
            // through the journal, then a new track under the id that was asked for.
            if (FAILED(run.edited->GetTrackById(m_args.trackId, &one)) || !one) {
                if (m_project->HasTrackId(m_args.trackId)) {
                    if (!m_journal || !m_journal->DupeTrack(m_args.trackId, &one))
                        return FALSE;
                } else {
                    one = CTrack::CreateTrack(run.edited, m_args.trackId,
                                              tracks.front()->GetStrip().GetOutputPort(), 1);
                    if (!one)
                        return FALSE;
                    JournalAddNewTrack(one, m_destIndex);
                    tracks.front()->CopySettingsFrom(one);
                    TrackColors colors;
                    colors.colorIndex = m_destIndex >= 0 ? m_destIndex % 10 : -1;
                    one->SetColors(colors);
                }
            }
            run.oneTrackStream = CStream::CreateStream(one, 0, CStream::kTrackStream);
            if (!run.oneTrackStream)
                return FALSE;
            JournalAddNewStream(run.oneTrackStream);
        }
        // Goes up only for tracks that are really pasted, so an empty special track uses no
        // destination position.
        std::int32_t position = 0;
        for (CTrack* clipTrack : tracks) {
            if (clipTrack->IsSpecial() && clipTrack->GetTotalEventCount() == 0)
                continue;
            if (!PasteTrack(run, clipTrack, position++))
                return FALSE;
        }
        if (run.oneTrackStream) {
            // Sorting comes first because the events were appended track after track; transposing
            // and the string offset then need a single pass over the finished stream.
            run.oneTrackStream->Resort();
            FinishEvents(run.oneTrackStream, true);
            if (m_directRun && m_workingSelection)
                m_workingSelection->SelectClip(run.oneTrackStream);
        }
    }

    const bool slide = m_args.existing == CPasteArgs::kSlide;
    if (m_args.tempos && (slide || record.hasTempos) && !PasteTempos(run.edited, base))
        return FALSE;
    if (m_args.meterKey && (slide || record.hasMeterKey) && !PasteMeters(run.edited, base))
        return FALSE;
    if (m_args.markers && (slide || ClipHasMarkers()) && !PasteMarkers(run.edited, base))
        return FALSE;

    // Decided after the tracks are in, so that audio just pasted counts too. While the application
    // is playing the clock source is left alone.
    CQuorvaneApp* app = GetQuorvaneApp();
    const bool playing = app && app->m_bPlaying.load() != 0;
    if (!playing && run.edited->GetClockSource() == 0 && ProjectHasAudio(run.edited))
        run.edited->SetClockSource(3);
    return TRUE;
}

// --- the record ---

CCmdPaste::CCmdPaste(CSeq* project, const CPasteArgs& args) : m_ask(args.ask) {
    // Either allocation can fail and leave null without throwing, so the run methods test both
    // pointers before they do anything.
    m_composite = new (std::nothrow) CUndoComposite(CCmdPasteImp::kCommandId);
    m_worker = new (std::nothrow) CCmdPasteImp(project, args);
}

// After a successful run the composite owns the worker and m_worker is null, so nothing is deleted
// twice. After a failed one the worker is still deleted here.
CCmdPaste::~CCmdPaste() {
    delete m_composite;
    delete m_worker;
}

CString CCmdPaste::GetName() { return GetMenuItemText(CCmdPasteImp::kCommandId); }
// A worker still held here means that the paste has not succeeded, even if a wipe or slide step
// already sits in the composite.
BOOL CCmdPaste::IsDone() { return m_composite && m_worker == nullptr ? m_composite->IsDone() : FALSE; }
BOOL CCmdPaste::IsUndone() { return m_composite ? m_composite->IsUndone() : FALSE; }
BOOL CCmdPaste::Undo() { return m_composite ? m_composite->Undo() : FALSE; }
BOOL CCmdPaste::Redo() { return m_composite ? m_composite->Redo() : FALSE; }

BOOL CCmdPaste::CanPaste(CSelection*) {
    CQuorvaneApp* app = GetQuorvaneApp();
    if (app && app->m_bRecording.load() != 0)
        return FALSE;
    return HasClipboardSeq();
}

// Clears or moves existing material before the worker runs and puts that step into the composite,
// so that undo takes back both. TRUE without a step means there was nothing to do: a length of
// zero, or a start behind the project's end.
BOOL CCmdPaste::PrepareExisting(CSelection* selection) {
    CPasteArgs& a = m_worker->Args();
    CSeq* project = m_worker->GetProject();
    ITimeConvert* converter = project->GetTimeServer();
    CXTime start = m_worker->PasteTime();
    std::int64_t length = m_worker->Interval().GetTicks64();
    // Room is needed for all repetitions: three at an interval of 3840 ticks take 11520. A count
    // of 0 keeps the single length instead of turning it into zero.
    if (a.repetitions != 0)
        length *= a.repetitions;
    if (length == 0)
        return TRUE;
    // Only the start moves, back to the beginning of its measure: with 3840 ticks a measure, a
    // start of 5000 becomes 3840. Blending never gets here with alignment in effect, since nothing
    // is cleared for it.
    if (a.alignToMeasures && a.existing != CPasteArgs::kBlend) {
        CMeterMap* meters = project->GetMeterMap();
        const std::int32_t m = meters->TicksToMeasure(WholeTicks(start));
        std::int32_t tick = 0;
        meters->MbtToTicks(&tick, m, 1, 0);
        start = TickTime(converter, std::int64_t{tick < 0 ? -1 : tick} * kPasteUTick);
    }
    CXTime end;
    project->GetEndTime(0, &end);
    auto* trkEvt = selection && selection->IsTrackEventSelection()
                       ? static_cast<CTrkEvtSelection*>(selection)
                       : nullptr;
    if (start.GetTicks64() > end.GetTicks64()) {
        if (selection)
            selection->SelectNone();
        return TRUE;
    }
    CCmdSlideOrWipe* step = nullptr;
    const CXTime from = TickTime(converter, start.GetTicks64());
    const BOOL maySplit = a.keepClipsWhole ? FALSE : TRUE;
    if (a.existing == CPasteArgs::kReplace) {
        step = new (std::nothrow)
            CCmdSlideOrWipe(project, from, TickTime(converter, from.GetTicks64() + length), nullptr,
                            maySplit);
    } else {
        const CXTime by = TickTime(converter, length);
        // Reaches one tick past the last whole tick of the project, so that material placed right
        // at the end slides along.
        const std::int64_t thru = std::int64_t{WholeTicks(end) + 1} * kPasteUTick;
        step = new (std::nothrow)
            CCmdSlideOrWipe(project, from, TickTime(converter, thru), &by, maySplit);
    }
    if (!step)
        return FALSE;
    const std::vector<CTrack*> tracks = ClipTracks(FALSE);
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(tracks.size()); ++i) {
        const std::int32_t d = m_worker->DestTrackIdFor(tracks[static_cast<std::size_t>(i)], i);
        // Clipboard tracks that will get a new track have no existing material, so only ids the
        // project already holds are given to the step.
        if (d >= 0 && project->HasTrackId(d))
            step->Tracks().Add(d);
    }
    // The composite takes the step over only when Add succeeds. If running or adding it fails, it
    // still belongs to this method and is deleted.
    if (!step->RunInteractive(selection) || !step->IsDone() || !m_composite->Add(step)) {
        delete step;
        return FALSE;
    }
    (void)trkEvt;
    if (selection)
        selection->SelectNone();
    return TRUE;
}

BOOL CCmdPaste::RunWorker(CSelection* selection) {
    // The order counts: the worker is added only once it has run and reports itself done. After
    // that the composite owns it, and the pointer is cleared so that the destructor leaves it
    // alone.
    if (m_worker->Do(selection) && m_worker->IsDone() && m_composite->Add(m_worker)) {
        m_worker = nullptr;
        return TRUE;
    }
    // An executed clearing or sliding step must not stay behind without an
    // undo entry: take it back before the record is given up.
    m_composite->Rollback();
    return FALSE;
}

// Maps each clipboard track to a project track, beginning at position first. Within the same
// project the gaps between the copied tracks are kept: tracks from positions 2 and 5 pasted at 0
// go to 0 and 3. Material from another project fills consecutive positions.
void CCmdPaste::BuildTrackMap(std::int32_t first) {
    CSeq* project = m_worker->GetProject();
    const bool same = GetClipboardSeqRecord().source == project;
    const std::vector<std::int32_t> clipIds = ClipTrackIds(FALSE);
    std::int32_t p0 = -1;
    const std::int32_t count = project->GetTrackCount(FALSE);
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(clipIds.size()); ++i) {
        const std::int32_t c = clipIds[static_cast<std::size_t>(i)];
        std::int32_t p = -1;
        if (same)
            p = TrackPositionOf(project, c);
        else
            p = i;
        if (i == 0)
            p0 = p;
        // A track no longer found in the project has no old position to keep its distance from, so
        // it falls back to its place in the clipboard list.
        const std::int32_t d = p == -1 ? i + first : p - p0 + first;
        // Positions outside the project are stored as -1, which makes the worker create a track
        // for them.
        m_worker->TrackMap().SetAt(c, d >= 0 && d < count ? project->GetTrackIdAt(d) : -1);
    }
    // Linked clips share data inside one project, so links are allowed once source and destination
    // are the same.
    if (same)
        m_worker->Args().noLinks = FALSE;
}

BOOL CCmdPaste::RunInteractive(CSelection* selection) {
    if (!m_composite || !m_worker || !HasClipboardSeq() || !selection)
        return FALSE;
    CSeq* project = m_worker->GetProject();
    CSeq* clip = ClipSeq();
    // Checked before the dialog opens, so the user is not asked for choices that cannot be carried
    // out. Clipboards without audio events pass whatever their sample rate, and bit depths are
    // compared only when both projects have an audio document.
    if (ProjectHasAudio(clip)) {
        IAudioDocument* a = clip->GetAudioDocument();
        IAudioDocument* b = project->GetAudioDocument();
        const bool bitsDiffer = a && b && a->GetBitDepth() != b->GetBitDepth();
        if (clip->GetSampleRate() != project->GetSampleRate() || bitsDiffer) {
            if (CQuorvaneApp* app = GetQuorvaneApp())
                app->ShowMessageById(kIdsOtherAudioFormat, 0);
            else
                MessageBoxW(nullptr, LoadResString(kIdsOtherAudioFormat), nullptr,
                            MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
    }
    CPasteArgs& a = m_worker->Args();
    std::int32_t dialogIndex = 0;
    // Without asking, the arguments given to the constructor are used as they stand and this block
    // is skipped.
    if (m_ask) {
        IPasteDialogHost* host = GetPasteDialogHost();
        if (!host || !host->Attach(selection)) {
            if (!host)
                clipboard_fill::ReportOutOfMemory();
            return FALSE;
        }
        CPasteChoices choices;
        project->GetNow(&choices.pasteTime);
        choices.trackIndex = host->ProposedTrackIndex(selection);
        const CClipboardSeqRecord& record = GetClipboardSeqRecord();
        choices.interval = TickTime(project->GetTimeServer(), ClipLengthUTicks());
        // What the clipboard really holds. The order is tied to the indexes 0 to 5 used after the
        // dialog, where a ticked choice counts only if its entry here is set.
        const BOOL available[6] = {ClipHasTracks() ? TRUE : FALSE, record.hasClipAutomation,
                                   record.hasTrackBusAutomation, record.hasTempos,
                                   record.hasMeterKey, ClipHasMarkers() ? TRUE : FALSE};
        if (!host->Run(selection, &choices)) {
            return FALSE;
        }
        m_worker->PasteTime() = choices.pasteTime;
        dialogIndex = choices.trackIndex;
        // An index past the last track stands for a new one. Its id is obtained now, although the
        // track itself is made later by the worker.
        if (choices.trackIndex >= 0 && choices.trackIndex < project->GetTrackCount(FALSE)) {
            a.trackId = project->GetTrackIdAt(choices.trackIndex);
        } else {
            HRESULT error = S_OK;
            a.trackId = NewTrackId(project, nullptr, &error);
            if (a.trackId < 0) {
                SetLastAudioError(error);
                return FALSE;
            }
        }
        m_worker->SetBus(choices.busMode, choices.busNumber);
        a.toOneTrack = choices.toOneTrack;
        a.repetitions = choices.repetitions;
        m_worker->Interval() = choices.interval;
        a.method = choices.method;
        a.existing = choices.existing;
        a.alignToMeasures = choices.alignToMeasures;
        a.linkRepetitions = choices.linkRepetitions;
        a.linkToSource = choices.linkToSource;
        a.autoCrossfade = AppOption(&CQuorvaneApp::m_bAutoCrossfade) ? TRUE : FALSE;
        a.eventsAndClips = available[0] && choices.eventsAndClips;
        a.clipAutomation = available[1] && choices.clipAutomation;
        a.trackBusAutomation = available[2] && choices.trackBusAutomation;
        a.tempos = available[3] && choices.tempos;
        a.meterKey = available[4] && choices.meterKey;
        a.markers = available[5] && choices.markers;
        const std::int32_t position = TrackPositionOf(project, a.trackId);
        // A freshly obtained id has no position yet, so the index becomes the track count, which
        // again leads to new tracks behind the existing ones.
        m_worker->DestIndex() = position >= 0 ? position : project->GetTrackCount(FALSE);
    }
    // With no kind of content left there is nothing to undo either, so the command ends before
    // existing material is wiped or moved.
    if (!(a.eventsAndClips || a.clipAutomation || a.trackBusAutomation || a.tempos ||
          a.meterKey || a.markers))
        return FALSE;
    if (a.existing != CPasteArgs::kBlend && !PrepareExisting(selection))
        return FALSE;
    if (!m_worker->HasGivenMap()) {
        const std::int32_t first =
            m_worker->DestIndex() != -1 ? m_worker->DestIndex() : dialogIndex;
        BuildTrackMap(first);
    } else if (GetClipboardSeqRecord().source == project) {
        a.noLinks = FALSE;
    }
    const BOOL ok = RunWorker(selection);
    return ok;
}

// Runs with the constructor's arguments: no dialog opens and audio formats are not compared. If
// the wipe or slide fails, the composite is rolled back before giving up.
BOOL CCmdPaste::RunDirect(CSelection* selection, BOOL notify) {
    if (!m_composite || !m_worker || !HasClipboardSeq() || !selection)
        return FALSE;
    if (m_worker->Args().existing != CPasteArgs::kBlend && !PrepareExisting(selection)) {
        m_composite->Rollback();
        return FALSE;
    }
    // Has to be set before the worker starts, because Prepare and the paste methods read it to
    // empty the old selection, to select what they paste and to recognize dragged streams.
    m_worker->SetDirectRun(notify);
    return RunWorker(selection);
}

// Takes its options from script arguments. The returned value is empty on success and on failure
// alike, so it does not tell the script how the paste went.
CScriptValue CCmdPaste::RunFromScript(CSelection* selection, std::int32_t argc,
                                      const WCHAR* const* argv, CScriptContext* context) {
    if (!m_composite || !m_worker || !HasClipboardSeq() || !selection)
        return CScriptValue{};
    IPasteDialogHost* host = GetPasteDialogHost();
    // Unlike the dialog route, a missing host is no obstacle here; only one that refuses the
    // selection stops the paste.
    if (host && !host->Attach(selection))
        return CScriptValue{};
    // Times arrive as whole ticks.
    CPropInt time(0, 0, 2147483647);
    CPropInt trackIndex(0, 0, 2046);
    CPropBool toOneTrack(FALSE);
    CPropInt repetitions(1, 1, 100);
    CPropInt interval(0, 0, 2147483647);
    CPropInt method(0, 0, 1);
    CPropBool events(TRUE);
    CPropBool tempos(TRUE);
    CPropBool meterKey(TRUE);
    CPropBool markers(TRUE);
    CPropInt existing(0, 0, 2);
    CPropInt ignored(0, -2147483647 - 1, 2147483647);
    CPropBool align(FALSE);
    CPropBool linkRepetitions(FALSE);
    const std::initializer_list<CProperty*> ten = {&time,   &trackIndex, &toOneTrack, &repetitions,
                                                   &interval, &method,   &events,     &tempos,
                                                   &meterKey, &markers};
    std::vector<CProperty*> props(ten);
    // The count includes the command name in argv[0], so 11 arguments fill ten properties and 14
    // fill thirteen; other counts are passed on with all fourteen. Properties left out of a short
    // list keep the defaults set above.
    if (argc == 11) {
        SetPropsFromScriptArgs(argc, argv, context,
                               {props[0], props[1], props[2], props[3], props[4], props[5],
                                props[6], props[7], props[8], props[9]});
    } else if (argc == 14) {
        SetPropsFromScriptArgs(argc, argv, context,
                               {props[0], props[1], props[2], props[3], props[4], props[5],
                                props[6], props[7], props[8], props[9], &existing, &ignored,
                                &align});
    } else {
        SetPropsFromScriptArgs(argc, argv, context,
                               {props[0], props[1], props[2], props[3], props[4], props[5],
                                props[6], props[7], props[8], props[9], &existing, &ignored,
                                &align, &linkRepetitions});
    }
    CSeq* project = m_worker->GetProject();
    ITimeConvert* converter = project->GetTimeServer();
    CPasteArgs& a = m_worker->Args();
    if (trackIndex.Get() < project->GetTrackCount(FALSE)) {
        a.trackId = project->GetTrackIdAt(trackIndex.Get());
    } else {
        HRESULT error = S_OK;
        a.trackId = NewTrackId(project, nullptr, &error);
        if (a.trackId < 0)
            return CScriptValue{};
    }
    const std::int32_t position = TrackPositionOf(project, a.trackId);
    // No map is built on this route. Unless the caller gave one, the clipboard's tracks take
    // consecutive positions from this index, without the gaps that BuildTrackMap would keep.
    m_worker->DestIndex() = position >= 0 ? position : project->GetTrackCount(FALSE);
    m_worker->PasteTime() = TickTime(converter, std::int64_t{time.Get()} * kPasteUTick);
    a.toOneTrack = toOneTrack.Get();
    a.repetitions = repetitions.Get();
    a.method = method.Get();
    a.eventsAndClips = events.Get();
    a.tempos = tempos.Get();
    a.meterKey = meterKey.Get();
    a.markers = markers.Get();
    a.existing = existing.Get();
    a.alignToMeasures = align.Get();
    a.linkRepetitions = linkRepetitions.Get();
    a.linkToSource = FALSE;
    a.autoCrossfade = AppOption(&CQuorvaneApp::m_bAutoCrossfade) ? TRUE : FALSE;
    CXTime length = TickTime(converter, std::int64_t{interval.Get()} * kPasteUTick);
    // With alignment on, the script's interval is replaced by the clipboard's own length rounded
    // to whole measures, measured from the paste time set above.
    if (a.alignToMeasures)
        length = AlignLengthToMeasures(project, m_worker->PasteTime(),
                                       TickTime(converter, ClipLengthUTicks()));
    m_worker->Interval() = length;
    // As from the dialog: material of this project may be linked.
    if (GetClipboardSeqRecord().source == project)
        a.noLinks = FALSE;
    if (a.existing != CPasteArgs::kBlend && !PrepareExisting(selection)) {
        m_composite->Rollback();
        return CScriptValue{};
    }
    RunWorker(selection);
    return CScriptValue{};
}

// Rewrites the short argument form into the eleven entries that RunFromScript reads as its
// ten-property form. The track and the interval, which the short form may lack, come from the
// current track and the clipboard's length.
std::vector<std::u16string> PasteShortFormToFull(std::int32_t argc, const WCHAR* const* argv,
                                                 BOOL toOneTrack, std::int32_t currentTrackIndex) {
    const std::int32_t expected = toOneTrack ? 9 : 8;
    // The count has to be checked before the fixed positions below are read, up to argv[7] in both
    // forms and argv[8] when pasting to one track.
    if (argc != expected)
        ThrowScriptError(CScriptContext::kErrArgCount, CString(u"EditPaste"));
    const auto number = [](std::int64_t n) {
        // Decimal digits and the minus sign are plain ASCII, so widening them one character at a
        // time gives correct UTF-16.
        const std::string digits = std::to_string(n);
        return std::u16string(digits.begin(), digits.end());
    };
    // Half a tick is added before the division to round to the nearest tick: 100.5 ticks become
    // 101, while 100.4 stay 100.
    const std::int64_t lengthTicks = (ClipLengthUTicks() + kPasteUTick / 2) / kPasteUTick;
    std::vector<std::u16string> full;
    full.emplace_back(argv[0]);
    full.emplace_back(argv[1]);  // paste time
    full.push_back(toOneTrack ? std::u16string(argv[8]) : number(currentTrackIndex));
    full.push_back(toOneTrack ? u"TRUE" : u"FALSE");
    full.emplace_back(argv[2]);  // repetitions
    full.push_back(number(lengthTicks));
    full.push_back(u"FALSE");  // into new clips
    // These four switches keep their order, because RunFromScript reads them as events, tempos,
    // meter and key, and markers.
    for (int i = 4; i <= 7; ++i)
        full.emplace_back(argv[i]);
    return full;
}

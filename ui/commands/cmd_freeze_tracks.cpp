/*
 * Freezes tracks by rendering their ranges into new clips and silencing the originals, and thaws
 * them by deleting the renders or by swapping which of the two sounds. Both commands first walk
 * the selection: the track Visit sets m_currentTrack and starts an event walk, whose stream Visit
 * files streams and clip ids in SourceStreams, LiveClips and FrozenClips. Undo and Redo work from
 * these records and need no selection. With an m_undoGroup the operation is a full one; without it
 * the renders are kept and only states are switched. Rendering is done by a registered function,
 * without which a freeze that has to render fails.
 */
#include "ui/commands/cmd_freeze_tracks.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>

#include "foundation/settings/ui_hooks.h"
#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/project_document.h"
#include "interfaces/synth_rack.h"
#include "midi/host/rewire_device.h"
#include "model/seq/guid_set.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/undo/undo_history.h"
#include "model/undo/undo_services.h"
#include "model/time/xtime.h"
#include "interfaces/time_server.h"
#include "ui/commands/cmd_aud_rem_silence.h"
#include "ui/commands/cmd_freeze_synths.h"
#include "ui/commands/freeze_settings.h"
#include "ui/commands/cut_delete.h"
#include "ui/framework/props/prop_numeric.h"

namespace {

constexpr int kFreezeFilterAll = 5;   // every stream, silenced clips included
constexpr int kFreezeFilterMidi = 1;  // MIDI streams only

// A plain audio clip stream of the track being visited.
bool IsFreezeSourceStream(CTrack* current, CStream* stream) {
    return current && current->IsAudioTrack() && stream->GetKind() == CStream::kTrackStream &&
           stream->GetStreamClass() == CStream::kClassAudio;
}

// GetTrack yields an IStreamTrack pointer, so the track is converted to that base before the
// addresses are compared. Null on either side gives false.
bool StreamOfTrack(CStream* stream, CTrack* track) {
    return stream && track && stream->GetTrack() == static_cast<IStreamTrack*>(track);
}

void SetFreezePropBool(CPropBool& property, BOOL on) {
    property.SetValue(COleVariant(static_cast<std::int32_t>(on), VT_I4));
}

// Whether one of the synths the track plays is, in the project's rack, a
// device of a ReWire host.
bool PlaysReWireDevice(CSeq* seq, CTrack* track) {
    ISynthRack* rack = FreezeSynthRackOf(seq);
    GuidSet synths;
    if (!rack || track->GetSoftSynths(&synths, TRUE) != S_OK)
        return false;
    for (const GUID& clsid : synths) {
        const std::int32_t index = rack->FindByClsid(clsid);
        if (index < 0)
            continue;
        platform::com::ComPtr<IUnknown> synth;
        // Attach takes over the reference that GetSynth returns, so both pointers release theirs
        // at the end of each turn. A null synth does not count as a ReWire device.
        synth.Attach(rack->GetSynth(index));
        platform::com::ComPtr<IReWireDevice> device;
        if (synth && SUCCEEDED(synth->QueryInterface(platform::com::uuidof<IReWireDevice>(),
                                                     platform::com::ppvArg(device.GetAddressOf()))))
            return true;
    }
    return false;
}

}  // namespace

// ---- thaw ----------------------------------------------------------------------------------

CCmdThawTracks::~CCmdThawTracks() = default;

CSeq* CCmdThawTracks::Seq() const { return m_doc ? m_doc->GetSeq() : nullptr; }

CCmdThawTracks* CCmdThawTracks::Create(CSelection* selection, BOOL undoable) {
    auto* command = new (std::nothrow) CCmdThawTracks();
    if (!command)
        return nullptr;
    // Made before Do, because DoIt takes the group's presence as the choice between deleting the
    // frozen audio and keeping it.
    if (undoable)
        command->m_undoGroup = std::make_unique<CUndoComposite>(kCommandId);
    if (!command->Do(selection)) {
        delete command;
        return nullptr;
    }
    return command;
}

CString CCmdThawTracks::GetName() { return CString(LoadResString(m_undoGroup ? kNameFull : kNameKeeping)); }

BOOL CCmdThawTracks::Do(CSelection* selection) {
    CWaitCursorScope wait;
    m_doc = selection ? GetDocFromSeq(selection->GetSeq()) : nullptr;
    if (!m_doc)
        return FALSE;
    CTransportPauser pause(selection->GetSeq());
    // The visits only add to the records and ids, so a run has to start from empty ones.
    ClearRecords();
    m_trackIds.clear();
    const BOOL ok = DoIt(selection);
    if (ok) {
        m_state = kDone;
    } else {
        // The form without a group has nothing to roll back: it can fail only during the walk,
        // before anything has been changed.
        if (m_undoGroup)
            m_undoGroup->Rollback();
        m_state = kNew;
    }
    // This is the document's own selection, not the argument. It is cleared on failure too; left
    // in place after a thaw, it could still name clips that were deleted.
    if (CSelection* own = m_doc->GetSelection())
        own->SelectNone();
    return ok;
}

int CCmdThawTracks::Visit(CSelection* selection, CTrack* track) {
    // Has to be set before the event walk, since the stream Visit compares against it and drops
    // streams of other tracks. A failed event walk stops the track walk as well, and DoIt then
    // returns FALSE.
    m_currentTrack = track;
    m_trackIds.insert(track->GetTrackId());
    const int filter = track->IsAudioTrack() ? kFreezeFilterAll : kFreezeFilterMidi;
    return selection->ForEachSelectedEvent(this, TRUE, TRUE, filter) ? 0 : IForEachTrack::kStop;
}

int CCmdThawTracks::Visit(CSelection*, CStream* stream, std::int32_t) {
    if (!StreamOfTrack(stream, m_currentTrack) || !IsFreezeSourceStream(m_currentTrack, stream))
        return IForEachEvent::kNext;
    SourceStreams.insert(stream);
    CClip* clip = stream->GetClipPtr();
    GUID id{};
    // While a track is frozen its own clips carry kFreezeMuteFlag and the renders do not, so a
    // flagged clip goes to LiveClips. The freeze command's quick form reads the flag the other way
    // round, because it starts from the unfrozen state, where the renders are the silent ones. A
    // clip that gives no GUID enters neither set.
    if ((m_state == kNew || (m_state == kUndone && !m_undoGroup)) && clip && SUCCEEDED(clip->GetGuid(&id)))
        (clip->TestFlags(freeze::kFreezeMuteFlag) ? LiveClips : FrozenClips).insert(id);
    return IForEachEvent::kNext;
}

BOOL CCmdThawTracks::DoIt(CSelection* selection) {
    if (!selection->ForEachSelectedTrack(this))
        return FALSE;
    CSeq* seq = selection->GetSeq();
    // Nothing is deleted in this form: the originals sound again and the renders stay behind,
    // silent, ready for a quick refreeze.
    if (!m_undoGroup) {
        ApplyClipState(freeze::kUnfrozen);
        ApplyTrackState(seq, m_doc, m_trackIds, freeze::kUnfrozen);
        return TRUE;
    }
    auto deletion = std::make_unique<CTrkEvtSelection>(seq, m_doc);
    // Picks the renders, which are the clips without the flag. This relies on the tracks being
    // frozen, as only then are the originals the flagged ones.
    for (CStream* stream : SourceStreams) {
        CClip* clip = stream->GetClipPtr();
        if (clip && !clip->TestFlags(freeze::kFreezeMuteFlag))
            deletion->SelectClip(stream);
    }
    auto* erase = new (std::nothrow) CCmdDelete(seq);
    if (!erase)
        return FALSE;
    // Only the clips (and envelopes among them) go; the time line, track
    // envelopes, tempo, meter, key and markers stay.
    CCmdCutOrDeleteProps options;
    SetFreezePropBool(options.EventsAndClips, TRUE);
    SetFreezePropBool(options.Tempos, FALSE);
    SetFreezePropBool(options.MeterKey, FALSE);
    SetFreezePropBool(options.Markers, FALSE);
    SetFreezePropBool(options.TrackBusAutomation, FALSE);
    SetFreezePropBool(options.DeleteHole, FALSE);
    SetFreezePropBool(options.HoleShift, FALSE);
    SetFreezePropBool(options.HoleWholeMeasures, FALSE);
    const BOOL deleted = erase->RunWithOptions(deletion.get(), options);
    deletion.reset();
    if (!deleted) {
        delete erase;
        return FALSE;
    }
    // From here on the group owns the delete command; until this point a failure has to free it by
    // hand.
    m_undoGroup->Add(erase);
    // The states change only now, because picking the renders above relied on the flags of the
    // frozen state.
    ApplyClipState(freeze::kNotFrozen);
    ApplyTrackState(seq, m_doc, m_trackIds, freeze::kNotFrozen);
    return TRUE;
}

BOOL CCmdThawTracks::Undo() {
    if (m_state != kDone || !m_doc)
        return FALSE;
    // The delete's undo restores the strips only of tracks it changed; a
    // frozen track whose frozen audio was already gone would stay thawed,
    // so the state is always set here.
    if (m_undoGroup)
        m_undoGroup->Undo();
    ApplyClipState(freeze::kFrozen);
    ApplyTrackState(Seq(), m_doc, m_trackIds, freeze::kFrozen);
    m_state = kUndone;
    return TRUE;
}

BOOL CCmdThawTracks::Redo() {
    if (m_state != kUndone || !m_doc)
        return FALSE;
    if (m_undoGroup)
        m_undoGroup->Redo();
    // Has to match what DoIt reached: kNotFrozen when the renders were deleted, kUnfrozen when
    // they were only silenced.
    const std::int32_t state = m_undoGroup ? freeze::kNotFrozen : freeze::kUnfrozen;
    ApplyClipState(state);
    ApplyTrackState(Seq(), m_doc, m_trackIds, state);
    m_state = kDone;
    return TRUE;
}

// Takes ownership whatever the outcome: after a successful Push the history has the command,
// otherwise it is deleted here. The command has already run, so this only files it for undo. A
// null command, which is how a failed Create reports itself, gives FALSE.
BOOL PushFreezeCommand(CSelection* selection, CCommand* command) {
    if (!command)
        return FALSE;
    IProjectDocument* document = selection ? GetDocFromSeq(selection->GetSeq()) : nullptr;
    CUndoHistory* history = document ? document->GetUndoHistory() : nullptr;
    if (!history || !history->Push(command)) {
        delete command;
        return FALSE;
    }
    return TRUE;
}

BOOL RunThawTracks(CSelection* selection) {
    return PushFreezeCommand(selection, CCmdThawTracks::Create(selection, TRUE));
}

// ---- freeze --------------------------------------------------------------------------------

namespace {

// Built on first use, so a renderer can be registered whatever the order in which static objects
// elsewhere are set up.
FreezeRangeRenderer& FreezeRendererSlot() {
    static FreezeRangeRenderer renderer;
    return renderer;
}

// Whole ticks of a time, halves rounded up.
std::int32_t FreezeWholeTicks(const CXTime& time) { return time.GetTick(); }

}  // namespace

// An empty function unregisters the renderer; FreezeAudioRange then answers E_ABORT and the freeze
// is reverted.
void SetFreezeRangeRenderer(FreezeRangeRenderer renderer) { FreezeRendererSlot() = std::move(renderer); }

bool HasFreezeRangeRenderer() { return static_cast<bool>(FreezeRendererSlot()); }

CCmdFreezeTracks::~CCmdFreezeTracks() = default;

CSeq* CCmdFreezeTracks::Seq() const { return m_doc ? m_doc->GetSeq() : nullptr; }

CString CCmdFreezeTracks::GetName() { return CString(LoadResString(kName)); }

// Takes the keys alone, so tracks with an empty range list count too; the quick refreeze leaves
// such entries.
std::set<std::int32_t> CCmdFreezeTracks::TrackIdSet() const {
    std::set<std::int32_t> ids;
    for (const auto& entry : m_trackRanges)
        ids.insert(entry.first);
    return ids;
}

CCmdFreezeTracks* CCmdFreezeTracks::Create(CSelection* selection, BOOL undoable) {
    if (!selection)
        return nullptr;
    auto* command = new (std::nothrow) CCmdFreezeTracks();
    if (!command)
        return nullptr;
    if (undoable) {
        command->m_undoGroup = std::make_unique<CUndoComposite>(kCommandId);
        if (!command->Do(selection)) {
            delete command;
            command = nullptr;
        }
    } else {
        // The quick refreeze poses as an undone command. That makes the stream Visit sort the
        // existing clips by their flag instead of working out ranges, and it makes Redo accept the
        // call. Nothing is rendered; Redo just sets the states back to frozen.
        command->m_doc = GetDocFromSeq(selection->GetSeq());
        command->m_state = kUndone;
        if (!command->m_doc || !selection->ForEachSelectedTrack(command)) {
            delete command;
            command = nullptr;
        } else {
            command->Redo();
        }
    }
    // Runs after a failure as well, so a caller cannot count on its selection surviving the call.
    selection->SelectNone();
    return command;
}

BOOL CCmdFreezeTracks::Do(CSelection* selection) {
    CWaitCursorScope wait;
    m_doc = selection ? GetDocFromSeq(selection->GetSeq()) : nullptr;
    if (!m_doc)
        return FALSE;
    CTransportPauser pause(selection->GetSeq());
    ClearRecords();
    m_trackRanges.clear();
    m_synthTrackIds.clear();
    const BOOL ok = DoIt(selection);
    if (ok)
        m_state = kDone;
    else
        Revert();
    return ok;
}

// Both ends are inclusive, hence the + 1: with 0-100 and 300-400 in the list, adding 101-200 gives
// 0-200 and 300-400. One pass is enough because the list is kept sorted and without touching
// ranges, so a range already passed over cannot be reached by later growth.
void CCmdFreezeTracks::AddRange(RangeList* ranges, std::int32_t from, std::int32_t thru) {
    // Overlapping or touching ranges merge.
    RangeList merged;
    for (const auto& r : *ranges) {
        if (r.second + 1 < from || thru + 1 < r.first) {
            merged.push_back(r);
            continue;
        }
        from = std::min(from, r.first);
        thru = std::max(thru, r.second);
    }
    merged.emplace_back(from, thru);
    std::sort(merged.begin(), merged.end());
    *ranges = std::move(merged);
}

BOOL IsFreezeSynthTrack(CTrack* track) { return track && track->HasSoftSynth() ? TRUE : FALSE; }

int CCmdFreezeTracks::Visit(CSelection* selection, CTrack* track) {
    m_currentTrack = track;
    if (IsFreezeSynthTrack(track)) {
        // Entered before the event walk below, so that streams visited from now on add their
        // ranges to this synth track too.
        m_synthTrackIds.insert(track->GetTrackId());
        CSeq* seq = selection->GetSeq();
        // A ReWire device plays along with the whole song, not only where
        // MIDI drives it: its track renders the whole project in one range.
        const bool rewire = PlaysReWireDevice(seq, track);
        if (rewire)
            AddRange(&m_trackRanges[track->GetTrackId()], 0, std::max(seq->GetEndTicks(0), 0));
        // Otherwise the ranges of the MIDI tracks met before reach the synth
        // track; those met after reach it through their events.
        std::vector<std::pair<std::int32_t, std::int32_t>> midiRanges;
        // The ranges are copied out first, because the next loop adds to m_trackRanges, the map
        // being walked here.
        for (const auto& [id, ranges] : m_trackRanges) {
            if (rewire)
                break;
            CTrack* other = nullptr;
            if (SUCCEEDED(seq->GetTrackById(id, &other)) && other && !other->IsAudioTrack())
                midiRanges.insert(midiRanges.end(), ranges.begin(), ranges.end());
        }
        // Covers the synth tracks met so far, and ranges they already have merge without effect.
        // Which synth a MIDI track plays is not checked here; FreezeSynthRange later passes over a
        // synth track that no other track plays.
        for (const std::int32_t synthId : m_synthTrackIds)
            for (const auto& [from, thru] : midiRanges)
                AddRange(&m_trackRanges[synthId], from, thru);
    }
    const int filter = track->IsAudioTrack() ? kFreezeFilterAll : kFreezeFilterMidi;
    return selection->ForEachSelectedEvent(this, TRUE, TRUE, filter) ? 0 : IForEachTrack::kStop;
}

int CCmdFreezeTracks::Visit(CSelection*, CStream* stream, std::int32_t) {
    if (!StreamOfTrack(stream, m_currentTrack))
        return IForEachEvent::kNext;
    if (m_state == kNew) {
        CXTime first;
        CXTime last;
        stream->GetContentRange(&first, &last, 1);
        // Starts one tick early but not before 0: content from 960 to 1920 gives 959 to 1920, and
        // content from 0 still starts at 0.
        const std::int32_t start = std::max(0, FreezeWholeTicks(first) - 1);
        const std::int32_t end = FreezeWholeTicks(last);
        AddRange(&m_trackRanges[m_currentTrack->GetTrackId()], start, end);
        for (const std::int32_t synthId : m_synthTrackIds)
            AddRange(&m_trackRanges[synthId], start, end);
    } else {
        // Looking up the id is enough to create an entry with an empty list, and through it
        // TrackIdSet includes the track when Redo sets the states.
        m_trackRanges[m_currentTrack->GetTrackId()];
    }
    if (!IsFreezeSourceStream(m_currentTrack, stream))
        return IForEachEvent::kNext;
    SourceStreams.insert(stream);
    CClip* clip = stream->GetClipPtr();
    GUID id{};
    if (!clip || FAILED(clip->GetGuid(&id)))
        return IForEachEvent::kNext;
    // In a full freeze the clips found are taken as the originals. The quick form meets both
    // kinds, and in the unfrozen state the flagged ones are the renders.
    if (m_state == kNew && m_undoGroup)
        LiveClips.insert(id);
    else if (m_state == kUndone && !m_undoGroup)
        (clip->TestFlags(freeze::kFreezeMuteFlag) ? FrozenClips : LiveClips).insert(id);
    return IForEachEvent::kNext;
}

// Has to follow the whole walk, as it works on the finished ranges. With a tail worth 600 ticks,
// 0-1000 and 1500-2000 grow to 0-1600 and 1500-2600, which overlap and merge into 0-2600, so one
// render replaces two.
void CCmdFreezeTracks::WidenRanges() {
    const FREEZE_SETTINGS& settings = GetFreezeSettings();
    const double tail = settings.FreezeTailDuration.Get();
    const BOOL single = settings.SingleBouncePerTrack.Get();
    if (!(tail > 0.0) && !single)
        return;
    CSeq* seq = Seq();
    ITimeConvert* converter = seq ? seq->GetTimeServer() : nullptr;
    for (auto& [id, ranges] : m_trackRanges) {
        // Walks a copy, because AddRange replaces the list it is given.
        const RangeList copy = ranges;
        std::int32_t lo = std::numeric_limits<std::int32_t>::max();
        std::int32_t hi = std::numeric_limits<std::int32_t>::min();
        for (const auto& [start, end] : copy) {
            lo = std::min(lo, start);
            hi = std::max(hi, end);
            if (tail > 0.0) {
                // The tail is measured in seconds at the range's end, through the tempo map.
                CXTime at(converter, end);
                at.MakeSeconds();
                CXTime widened(converter, std::int32_t{0});
                // The seconds go in as the bit pattern of a double, and MakeTicks then turns them
                // into ticks. At a steady 120 quarter notes a minute, a tail of 2 seconds adds
                // four quarter notes.
                widened.SetRawValue(std::bit_cast<std::uint64_t>(at.GetSeconds() + tail));
                widened.MakeTicks();
                AddRange(&ranges, start, FreezeWholeTicks(widened));
                hi = std::max(hi, FreezeWholeTicks(widened));
            }
        }
        // One range then spans from the first start to the last end, tail included. An empty list
        // is left out because lo and hi would still hold their extreme starting values.
        if (single && !copy.empty())
            AddRange(&ranges, lo, hi);
    }
}

HRESULT CCmdFreezeTracks::FreezeAudioRange(CTrack* track, CSelection* range) {
    const FreezeRangeRenderer& render = FreezeRendererSlot();
    FreezeRenderResult result;
    const BOOL rendered =
        render ? render(range, track, GetFreezeSettings().FastBounce.Get(), &result) : FALSE;
    // Held by a smart pointer at once, so that the record is freed on a return that does not hand
    // it to the group.
    std::unique_ptr<CUndoAction> record(result.record);
    GUID id{};
    if (result.newStream && result.newStream->GetClipPtr() &&
        SUCCEEDED(result.newStream->GetClipPtr()->GetGuid(&id)))
        FrozenClips.insert(id);
    std::unique_ptr<CCmdAudRemSilence> silence;
    if (rendered && result.newStream && GetFreezeSettings().RemoveSilence.Get()) {
        auto own = std::make_unique<CTrkEvtSelection>(Seq(), m_doc);
        const CXTime from = range->GetFrom();
        const CXTime thru = range->GetThru();
        // The silence removal is confined to the new clip and the rendered time, which keeps it
        // away from the originals.
        own->SetTimeRange(&from, &thru, 0);
        own->SelectClip(result.newStream);
        silence = std::make_unique<CCmdAudRemSilence>();
        FREEZE_SETTINGS& settings = GetFreezeSettings();
        settings.RemoveSilenceSettings->EnsureDefaults();
        // Its own result is not looked at: unremoved silence is still a freeze.
        if (!silence->RunWithSettings(own.get(), *settings.RemoveSilenceSettings) || !silence->IsDone())
            silence.reset();
    }
    // E_ABORT is a failure code, so DoIt stops at this range and Do reverts what was made before
    // it.
    if (!rendered)
        return E_ABORT;
    if (m_undoGroup) {
        // Added in the order they were made: the render first, then the silence removal that
        // worked on its result.
        if (record)
            m_undoGroup->Add(record.release());
        if (silence)
            m_undoGroup->Add(silence.release());
    }
    return S_OK;
}

// A track counts when it shares at least one class id with the given synths; the track itself is
// left out. Audio tracks can be among the ids, so callers that want MIDI tracks alone have to
// check for that.
std::set<std::int32_t> FreezeTracksPlaying(CSeq* seq, CTrack* track, const GuidSet& synths) {
    std::set<std::int32_t> ids;
    const std::int32_t count = seq->GetTrackCount(FALSE);
    for (std::int32_t position = 0; position < count; ++position) {
        std::int32_t id = -1;
        CTrack* other = nullptr;
        if (FAILED(seq->GetTrackIndexAt(position, &id)) || FAILED(seq->GetTrackById(id, &other)) || !other ||
            other == track)
            continue;
        GuidSet its;
        if (other->GetSoftSynths(&its, TRUE) != S_OK)
            continue;
        if (std::any_of(its.begin(), its.end(), [&](const GUID& g) { return synths.count(g) != 0; }))
            ids.insert(id);
    }
    return ids;
}

HRESULT CCmdFreezeTracks::FreezeSynthRange(CTrack* track, CSelection* range) {
    if (!track)
        return E_POINTER;
    GuidSet synths;
    // S_FALSE is a success code: this track has nothing to render, but DoIt carries on with the
    // others.
    if (track->GetSoftSynths(&synths, TRUE) != S_OK)
        return S_FALSE;
    CSeq* seq = Seq();
    const std::set<std::int32_t> players = FreezeTracksPlaying(seq, track, synths);
    if (players.empty())
        return S_FALSE;
    for (const std::int32_t id : players) {
        CTrack* other = nullptr;
        // The synth sounds only from the MIDI that drives it, so those tracks have to be in the
        // range handed to the renderer.
        if (SUCCEEDED(seq->GetTrackById(id, &other)) && other && !other->IsAudioTrack())
            range->SelectTrack(id, TRUE, 0, 0xFFFFFFFFu);
    }
    return FreezeAudioRange(track, range);
}

BOOL CCmdFreezeTracks::DoIt(CSelection* selection) {
    if (!selection->ForEachSelectedTrack(this))
        return FALSE;
    WidenRanges();
    // No ranges at all means the walk found nothing to freeze, which counts as a failure.
    BOOL ok = m_trackRanges.empty() ? FALSE : TRUE;
    CSeq* seq = selection->GetSeq();
    ITimeConvert* converter = seq->GetTimeServer();
    for (const auto& [id, ranges] : m_trackRanges) {
        CTrack* track = nullptr;
        if (!ok)
            break;
        // MIDI tracks have ranges as well but are not rendered themselves. They still get the
        // frozen state below, through TrackIdSet.
        if (FAILED(seq->GetTrackById(id, &track)) || !track || !track->IsAudioTrack())
            continue;
        for (const auto& [start, end] : ranges) {
            auto range = std::make_unique<CTrkEvtSelection>(seq, m_doc);
            const CXTime from(converter, start);
            const CXTime thru(converter, end);
            range->SetTimeRange(&from, &thru, 0);
            range->SelectTrack(id, TRUE, 0, 0xFFFFFFFFu);
            const HRESULT hr = IsFreezeSynthTrack(track) ? FreezeSynthRange(track, range.get())
                                                         : FreezeAudioRange(track, range.get());
            if (FAILED(hr)) {
                ok = FALSE;
                break;
            }
        }
    }
    if (!ok)
        return FALSE;
    // The originals are silenced only after the last render, because a later range of the same
    // track still needs its clips to sound.
    for (CStream* stream : SourceStreams)
        if (CClip* clip = stream->GetClipPtr())
            clip->SetFlags(0, freeze::kFreezeMuteFlag);
    ApplyTrackState(seq, m_doc, TrackIdSet(), freeze::kFrozen);
    return TRUE;
}

BOOL CCmdFreezeTracks::Revert() {
    if (!m_doc)
        return FALSE;
    if (m_undoGroup)
        m_undoGroup->Rollback();
    ApplyClipState(freeze::kNotFrozen);
    ApplyTrackState(Seq(), m_doc, TrackIdSet(), freeze::kNotFrozen);
    // Undo and Redo both refuse a command in kNew, so a reverted freeze cannot be replayed.
    m_state = kNew;
    return TRUE;
}

BOOL CCmdFreezeTracks::Undo() {
    if (m_state != kDone || !m_doc)
        return FALSE;
    if (m_undoGroup) {
        // The renders go; the track's own clips sound again whatever the
        // renders' records kept of them.
        m_undoGroup->Undo();
        ApplyClipState(freeze::kNotFrozen);
        ApplyTrackState(Seq(), m_doc, TrackIdSet(), freeze::kNotFrozen);
    } else {
        // The renders are kept and only silenced, so a later Redo has nothing to render.
        ApplyClipState(freeze::kUnfrozen);
        ApplyTrackState(Seq(), m_doc, TrackIdSet(), freeze::kUnfrozen);
    }
    m_state = kUndone;
    return TRUE;
}

BOOL CCmdFreezeTracks::Redo() {
    if (m_state != kUndone || !m_doc)
        return FALSE;
    // Brings the renders back first, so that the frozen state is then applied to clips that exist
    // again.
    if (m_undoGroup)
        m_undoGroup->Redo();
    ApplyClipState(freeze::kFrozen);
    ApplyTrackState(Seq(), m_doc, TrackIdSet(), freeze::kFrozen);
    m_state = kDone;
    return TRUE;
}

// Create has already run the freeze and cleared the selection by the time of the push, which needs
// the selection only to find the document.
BOOL RunFreezeTracks(CSelection* selection) {
    return PushFreezeCommand(selection, CCmdFreezeTracks::Create(selection, TRUE));
}

// CStream: one list of timed events in the project tree, the events of a
// track or of one clip on it. It holds no events itself: they live in a
// shared, copy-on-write CStreamImp that linked copies use together. Around it
// the stream keeps its placement in time, its clip, its loop settings, two
// observer sets, derived caches, a use pin and its own recursive lock.
// User-interface thread (the editing thread); engine threads only read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/containers/dict.h"
#include "foundation/threads/recursive_lock.h"
#include "model/automation/pce_descendent.h"
#include "foundation/containers/ptr_set.h"
#include "model/seq/base_seq_cont.h"
#include "model/seq/seq_cont_busy_guard.h"
#include "model/streams/stream_imp.h"
#include "platform/com/guid.h"
#include "model/time/xtime.h"

class CClip;
class IBroadcastInfo;
class CParamConnectionEnvelope;
class CStreamLoopRemix;
class IStreamAdviseSink;
class IStreamEventsAdviseSink;
class IStreamTrack;
namespace stream_records {
struct StreamBaseRecord;
}

// Envelope side. An automation stream owns one envelope connection, made on
// first use, through which the automation engine reads the stream's shapes
// (GetValueAt, GetEnvelope) and records passes into it (OnInitRecord,
// OnPunchIn, OnNotify, OnPunchOut, OnEndRecord). Those calls come from the
// engine's threads: they run under the stream's lock, and every change of
// the stream's events takes that lock too, so a reader never sees the event
// array while it moves. Calls into the automation document are made outside
// the lock (the engine calls back into the stream while holding its own).
class CStream final : public CBaseSeqCont, public CPCEDescendent, public IStreamDataOwner {
public:
    // Kinds: in its track's stream list; pending (recording) with the track
    // as parent but not yet in the list; a detached copy in no list.
    static constexpr std::int32_t kTrackStream = 0;
    static constexpr std::int32_t kPending = 1;
    static constexpr std::int32_t kDetached = 2;

    // Stream classes by the events held.
    static constexpr std::int32_t kClassEmpty = -1;
    static constexpr std::int32_t kClassMidi = 0;
    static constexpr std::int32_t kClassAudio = 1;
    static constexpr std::int32_t kClassAutomation = 2;

    // Data modes of Clone.
    static constexpr std::int32_t kCloneEmpty = 0;
    static constexpr std::int32_t kCloneShared = 1;
    static constexpr std::int32_t kClonePrivate = 2;

    // --- creation and destruction ---
    // A new stream with empty data on the track's project time server, placed
    // at 0 in the track. Kind 0 joins the track's list at once; kinds 1 and 2
    // do not. Null (leaving no trace) on failure or without a track.
    static CStream* CreateStream(IStreamTrack* track, std::int32_t capacityHint, std::int32_t kind);
    // As CreateStream, for a stream whose events are read next: its list gets
    // its room from the read instead of a first block of its own.
    static CStream* CreateStreamToLoad(IStreamTrack* track, std::int32_t kind);
    // A copy of this track-list stream, appended to target's list: times,
    // identity and settings, with data by mode (empty, shared, private). The
    // copy joins `clip` when given, else a clip of its own with this stream's
    // clip attributes. Null, with no effect, for a stream of another kind,
    // mustBeOne other than 1, an unknown mode or any failure.
    CStream* Clone(IStreamTrack* target, std::int32_t mode, std::int32_t mustBeOne, CClip* clip);
    // A kind-2 copy with its own silent copy of the events, in no list.
    CStream* CloneDetached();
    // Has this stream's clip copy itself with all its streams onto target (in
    // `mode`) and returns this stream's copy; null when map is null, the
    // clip's copy fails or the map holds no copy of this stream. The last
    // value is passed through unread.
    CStream* CloneThroughClip(IStreamTrack* target, std::int32_t mode, std::int32_t reserved,
                              CDict<CStream*, CStream*>* map);
    // Tells the destruction observers, takes the stream out of its track's
    // list, clip and data, and deletes it. Null is ignored.
    static void DestroyStream(CStream* stream);
    // Copy-on-write before an edit of a selection: the streams of the set that
    // share data with streams outside it get one copy of their own. 1/0.
    static int SplitSharingForSet(const CSet<CStream*>& streams);

    // --- data ---
    CStreamImp* GetData() const { return m_data; }
    const CSet<IStreamDataOwner*>* GetDataOwners() const;
    std::int32_t GetEventCount() const;
    std::int32_t GetAudioEventCount() const;
    std::int32_t GetControllerEventCount() const;
    // The clip's own colours; -1 when none is set.
    std::int32_t GetDataAttribute() const;
    void SetDataAttribute(std::int32_t value);
    std::int32_t GetDataAttribute2() const;
    void SetDataAttribute2(std::int32_t value);
    // The class of event 0: 0 MIDI, 1 audio (WAVE), 2 automation (SHAPE);
    // for an empty stream 2 when it has an envelope object, else -1.
    std::int32_t GetStreamClass() const;
    // True for the class, or for any class when cls is -1.
    bool IsStreamClass(std::int32_t cls) const;
    // 1 WAVE, 2 SHAPE, 0 any other event; -1 outside the list.
    std::int32_t GetEventClass(std::int32_t index) const;
    // 0 when every event has event 0's class, else 1 (cached until the next
    // store or insert).
    std::int32_t GetMixState();
    // 0 one class, 1 mixed, 2 unknown (recomputed on the next GetMixState).
    void SetMixState(std::int32_t state) { m_mixState = state; }

    // Leaves its own data and becomes an owner of other's. 1/0.
    int ShareDataWith(CStream* other);
    // A private copy when the data has other owners. 1, or 0 (still sharing)
    // when the copy cannot be made.
    int DetachSharedData();
    // Taken before every change of events: when owners of another project
    // share the data, this project's owners move to one copy of their own.
    // True when this stream's data is then shared with no other project
    // (also when there was nothing to split); false when the copy failed and
    // the stream still shares: the change must then not be made.
    bool SplitSharingByProject();
    // Taken before a change that must not reach other tracks: when owners in
    // another track (or project) share the data, the owners in this stream's
    // track move to one copy of their own. True when this stream's data is
    // then shared with no other track, false when the copy failed.
    bool SplitSharingByTrack();
    // Other owners of the data in this stream's project (same grand-parent).
    std::int32_t CountSharersInProject() const;
    int HasSharerInProject() const;
    // The clip properties' name for the same count.
    std::int32_t CountSharingStreams() const { return CountSharersInProject(); }
    void SetHoldCapacity(std::uint32_t flag);

    // Exchanges the data of two streams. 1.
    int ExchangeData(CStream* other);
    // Exchanges the whole contents of two streams while each keeps its
    // place in the tree: address, parent, kind, converter, lock and
    // observers stay; everything else changes sides.
    void SwapForJournal(CStream* other);
    // Re-parents the stream to track; with moveInLists a listed stream also
    // changes lists.
    void MoveToTrack(IStreamTrack* track, bool moveInLists);
    // Puts a pending stream into its track's list: the list's result, 0 when
    // skip is set, 1 for a stream that is not pending (nothing happens).
    int AttachToTrack(bool skip);

    // --- reading events (indexes are not checked) ---
    // The record at index; out: its absolute time in UTicks.
    CEvent* GetEvent(std::int32_t index, std::int64_t* absUTicks = nullptr);
    // The same record for reading only: the list keeps its order marks.
    const CEvent* ReadEvent(std::int32_t index, std::int64_t* absUTicks = nullptr);
    // The event list's order marks (CStreamImp::kMark...); 0 without a list.
    std::uint8_t GetOrderMarks() const { return m_data ? m_data->GetOrderMarks() : 0; }
    // out: the absolute time in the event's own form.
    CEvent* GetEventAndTime(std::int32_t index, CXTime* out);
    // The same for reading only: the list keeps its order marks, so a reader
    // on one thread never writes what a reader on another thread looks at.
    const CEvent* ReadEventAndTime(std::int32_t index, CXTime* out);
    // out: the absolute time as a whole tick.
    CEvent* GetEventAndTick(std::int32_t index, std::int32_t* tick);
    // Absolute start and end in samples.
    CEvent* GetEventSamples(std::int32_t index, std::int32_t* start, std::int32_t* end);
    // A copy of the event whose time is absolute.
    void GetEventAbs(CEvent* out, std::int32_t index);
    void GetEventCopy(CEvent* out, std::int32_t index) { GetEventAbs(out, index); }
    // Absolute time of event 0; the offset when empty.
    void GetFirstEventTime(CXTime* out);

    // --- searching (bounded: only events inside the window count) ---
    // First event at or after the time.
    std::int32_t FindEventIndex(const CXTime& time, bool bounded);
    std::int32_t FindEventIndexAtTick(std::int32_t tick, bool bounded);
    // First event later than the time.
    std::int32_t FindEventIndexAfter(const CXTime& time, bool bounded);
    std::int32_t FindEventIndexAfterTick(std::int32_t tick);
    // The last event starting before the time (bounded: that also reaches
    // into the window); the count when there is none.
    std::int32_t FindEventCovering(const CXTime& time, bool bounded);
    // The events from the first one reaching `from` to the last one starting
    // before `to`; with clamp the range is cut to the window first.
    std::int32_t CountEventsInRange(const CXTime& from, const CXTime& to, bool clamp,
                                    std::int32_t* first = nullptr);

    // --- extents ---
    bool ContainsTime(const CXTime& time);
    void GetEndTime(CXTime* out);
    // The absolute end of the latest-ending event; with limit no later than
    // the window's end. `flag` is not read.
    void GetContentEnd(CXTime* out, int flag, bool limit);
    // Mode 0 the events, 1 the window, 2 both.
    void GetContentRange(CXTime* first, CXTime* last, int mode);
    // The last event starting before the window end (visibleOnly), else the
    // last event; -1 when none.
    std::int32_t FindLastEventIndex(bool visibleOnly);
    void GetLastEventTick(std::int32_t* out, bool visibleOnly);
    // 1 when none of the content lies in the window.
    int IsWindowEmpty();

    // --- changing events; event times come in absolute ---
    // Each change first stops sharing the events with streams of other
    // projects (SplitSharingByProject). When that copy cannot be made the
    // change is refused: nothing changes, and the operation gives its failure
    // result (0, E_FAIL), or its usual one when it has none.
    // Stores raw while the import nesting counter is raised or for a loop
    // clip; else merges automation shapes and grows every sharer's window.
    int InsertEvent(std::int32_t index, const CEvent& event);
    // Raw: no merging, no window growth.
    int InsertEventAt(std::int32_t index, const CEvent& event);
    void ReplaceEvent(std::int32_t index, const CEvent& event);
    void SetEventAt(std::int32_t index, const CEvent& event);
    // Inserts a copy at its sorted place: after the events at the same time
    // or earlier (absolute time; InsertEvent's rules for the time form,
    // shape merging and window growth). The hint is where a caller expects
    // the place to be; it is checked, never trusted. 1/0.
    int AddEvent(std::int32_t hint, const CEvent& event);
    // Automation only: the envelope over [from, to) (absolute) becomes one
    // straight segment between the values the envelope had at the two ends;
    // the shapes there are cut away. E_UNEXPECTED for another stream,
    // E_INVALIDARG when `to` is not after `from`, E_FAIL when the segment
    // cannot be stored.
    HRESULT InsertShapeEvent(const CXTime& from, const CXTime& to);
    // Mode 0 as ReplaceEvent/InsertEvent, 1 first deletes the events the
    // grown window would expose, 2 raw; E_INVALIDARG for other modes. E_FAIL
    // when the change is refused (for the insert also when it fails).
    HRESULT ReplaceEventEx(std::int32_t index, const CEvent& event, std::int32_t mode);
    HRESULT InsertEventEx(std::int32_t index, const CEvent& event, std::int32_t mode);
    // Appends without sorting (recording); Resort afterwards. 1/0.
    int AppendEvent(const CEvent& event);
    // Adds the n events at the end in their order, as n calls of InsertEvent
    // at the end would, under one edit lock: a bulk load (the import nesting
    // counter raised) moves the records into the list and tells the
    // observers once. Afterwards every record is empty, owning nothing,
    // whether it was taken or not. 1, or 0 when the stream refused (a load
    // then takes none of them).
    int TakeEventsAtEnd(CEvent* events, std::int32_t n);
    // During a load (an import under way, no loop, times in ticks), room for
    // up to `most` records at the end of the stream's single-owner list, for
    // a reader to build tick-form records (no SHAPE) in place: *room of them.
    // Null, with *room 0, when the list has no room or the stream does not
    // take records this way. Nothing else may read or change the stream
    // until AdoptEventsAtEnd takes them in.
    CEvent* EventRoomAtEnd(std::int32_t most, std::int32_t* room);
    // Takes in the first n records of that room, as TakeEventsAtEnd would
    // have stored them; 1, or 0 when n exceeds the room.
    int AdoptEventsAtEnd(std::int32_t n);
    // What a reader kept of the records it built in that room as it wrote
    // them: their number; how many are controllers, pitch wheels, patches or
    // parameter numbers (the kinds GetControllerCount counts); and the latest
    // end among them, a tick-form time plus a note's or hairpin's length in
    // the record's own time units. Every record has its flag 1 already and
    // none is an audio event or a shape.
    struct BuiltRecords {
        std::int32_t count = 0;
        std::uint32_t controllers = 0;
        std::int64_t latestEnd = 0;
    };
    // As AdoptEventsAtEnd(built.count), taking the counts and the content end
    // from `built` instead of reading every record again.
    int AdoptEventsAtEnd(const BuiltRecords& built);
    void DeleteEvents(std::int32_t index, std::int32_t count);
    int DeleteAllEvents();
    // Takes copies of every event of `source` (absolute times, stored raw) in place of all of
    // this stream's events, under this stream's lock in one step, so that a reader on another
    // thread sees either the old event set or the new one. 1, or 0 when the change is refused.
    int TransferEventsLocked(CStream* source);
    // Deletes the events at the ascending, distinct indexes in one pass.
    void DeleteEventsAt(const std::vector<std::int32_t>& ascending);
    // Deletes the events in [from, to), keeping *index on the same event.
    void DeleteEventsInRange(std::int32_t* index, const CXTime& from, const CXTime& to);
    // Inserts copies of the source's first `count` events (absolute times,
    // moved by shift); without keepOutside only WAVE events and events inside
    // this window. 1, or 0 at the first failure.
    int InsertEventsFrom(CStream* source, std::int32_t count, std::int32_t mode, bool keepOutside,
                         const CXTime* shift = nullptr);
    // Moves the events at or after `at` (absolute UTicks) by delta; at or
    // before the offset the stream moves instead. 1.
    int SlideEvents(std::int64_t at, std::int64_t delta);
    void ShiftAllEvents(std::int64_t delta);
    // For a negative delta moves the events at or after -delta back by it;
    // returns the absolute offset.
    CXTime ShiftEventsBack(std::int64_t delta);
    int Resort();
    // Automation only (else E_UNEXPECTED): removes duplicate shapes and
    // trims overlapping ones. 1 when anything changed.
    HRESULT ResolveShapeOverlaps();
    // Drops what lies outside the window (cuts the audio of an audio
    // stream). 1/0.
    int TrimToWindow();
    // Copies the slice's audio into the same slice of every loop repetition.
    void PropagateSliceEdit(std::int32_t index);
    // Makes an absolute event stream-relative and grows the windows of all
    // sharers to show it.
    void GrowOwnersToEvent(CEvent& event);
    // Cuts [start, end) (absolute) out of the envelope; the index where the
    // new shapes for that range go.
    std::int32_t ClearEnvelopeRange(const CXTime& start, const CXTime& end);
    // -1 for an empty stream, else ClearEnvelopeRange.
    std::int32_t ClearEnvelopeRangeIfAny(const CXTime& start, const CXTime& end);

    // --- timing: every linked stream moves, starts and ends together ---
    HRESULT SetOffset(const CXTime& time) override;
    void SetStart(const CXTime& time) override;
    void SetLength(const CXTime& time, int flag) override;
    // Moves the time origin of the stream and its linked streams so that
    // nothing moves in project time. E_FAIL for an audio loop clip.
    HRESULT MoveOriginKeepEvents(const CXTime& origin);
    // The start moves to `absolute` while the events keep their absolute
    // times (the origin moves there).
    HRESULT SetStartKeepEvents(const CXTime& absolute) { return MoveOriginKeepEvents(absolute); }
    // --- the audio in files (the service registered with SetStreamAudioFiles) ---
    // The first audio event draws on more than one file (0 for a loop stream).
    BOOL HasMultipleAudioSources();
    // Writes the first audio event into a new project wave file and reads it
    // from there. 1; 0 for a loop stream, without audio or service, or when
    // the file could not be written (the event is then untouched).
    int RenderAudioToNewFile();
    // The same for audio kept outside the project's audio folder (always with
    // force); 0 when nothing had to be done or the write failed.
    int MakeAudioLocal(BOOL force);
    // The bridge marks the sources outside the audio folders; its result.
    int MarkExternalAudio();
    // Writes the stream's audio (a loop stream's repetition with its slice
    // positions) into a wave file; the writer's result, 1 when a loop has no
    // events to write, 0 without path or audio.
    int ExportToWaveFile(const WCHAR* path, BOOL withDescription);
    // Description, time reference and originator of a written file.
    void FillBroadcastInfo(IBroadcastInfo* record);

    // --- persistence (the body of the stream's chunk) ---
    // Versions 0 to 3 of the stream's chunk body, in the direction of ddx.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx);
    // Gives every event the time form of the stream's start; whether any
    // changed.
    bool NormalizeEventTimeForms(bool writing);
    // After loading: length and start applied again in their proper forms.
    void FixLengthAfterLoad();
    // Takes the placement, identity and name of a stored base record (a
    // record without a body changes nothing).
    void ApplyBaseRecord(const stream_records::StreamBaseRecord& record);
    // A word older work files keep with a clip stream; stored only.
    std::uint32_t GetWorkFileValue() const { return m_workFileValue; }
    void SetWorkFileValue(std::uint32_t value) { m_workFileValue = value; }

    // --- clip links ---
    void GetClipGuid(GUID* out) const;
    // The clip's streams, or an empty list.
    const std::vector<CStream*>& GetLinkedStreams() const;
    // The first linked MIDI or audio stream.
    CStream* FindPrimaryLinkedStream() const;
    int GetPrimaryLinkedContentEnd(CXTime* out);
    bool HasLinkedAudio() const;
    bool IsPartlyOverlapped();
    bool IsTrimmedAtStart();
    bool IsTrimmedAtEnd();
    // Fade lengths as times in the start's form. E_POINTER, E_FAIL without
    // a clip.
    HRESULT GetFadeLengths(CXTime* fadeIn, CXTime* fadeOut);
    // Sets the fade points of every linked stream, then the clip's lengths
    // in samples (E_FAIL without a clip).
    HRESULT SetFadeLengths(const CXTime& fadeIn, const CXTime& fadeOut);
    void SetFadePoints(const CXTime& fadeInEnd, const CXTime& fadeOutStart);
    void UpdateFadePoints(bool propagate);
    void AlignToPrimaryStream();
    // Crossfades an audio stream with the audio streams of its track that
    // partly overlap it (mode 1 left only, 2 right only, 3 only reports).
    void CrossfadeWithNeighbours(std::int32_t fadeInKind, std::int32_t fadeOutKind,
                                 CStream** right, CStream** left, IStreamTrack* track,
                                 std::int32_t mode, std::int32_t* fadeIn, std::int32_t* fadeOut,
                                 const CSet<CStream*>* exclude);

    // --- loops ---
    // The most repetitions a loop renders: 16,384 (about nine hours of 4/4
    // bars at 120 BPM); an unbounded window would otherwise ask for half a
    // million.
    static constexpr std::int64_t kMaxLoopRepetitions = 16384;
    bool IsLoopEnabled() const;
    std::int32_t GetLoopValue() const;
    // Loop length in UTicks: beats x one beat, or one 4/4 bar for 0 beats.
    std::int64_t GetLoopLengthUTicks() const;
    // Repetitions needed up to a time (UTicks from the offset): ceil.
    std::int64_t GetLoopRepetitionsUpTo(std::int64_t uticks) const;
    void RenderLoopRepetitions(std::int64_t endUTicks, bool shift);
    void RenderLoopsForOwners(std::int64_t endUTicks, bool shift);
    void SyncDataRange();
    // Mode 0 beats and tempo, mode 1 tempo only; neither is written for a
    // loop of no samples, a sample rate of 0 or another mode.
    void EstimateLoopBeats(std::int32_t* beats, double* tempo, std::int32_t mode);
    // The beats and tempo the loop page offers: mode 0 when beats define the
    // tempo, 1 when the clip is made looping (tempo only).
    void RenderLoopedEvents(std::int32_t* beats, double* tempo, std::int32_t mode) {
        EstimateLoopBeats(beats, tempo, mode);
    }
    // The loop estimate (mode 0): from the loop settings of a looped clip, else
    // from the length of its audio, else (MIDI or empty) from the project's
    // tempo and meter at its start. Both are 0 when there is nothing to
    // measure (no samples, no rate, no time server).
    void GetLoopBeatsAndTempo(std::int32_t* beats, double* tempo, std::int32_t mode) {
        if (beats)
            *beats = 0;
        if (tempo)
            *tempo = 0.0;
        EstimateLoopBeats(beats, tempo, mode);
    }

    // --- clip and loop settings ---
    // The clip with an added reference (null when none).
    CClip* GetClip() const;
    // The clip without a reference.
    CClip* GetClipPtr() const { return m_clip; }
    // Leaves its clip and joins this one; E_INVALIDARG for null.
    HRESULT SetClip(CClip* clip);
    CStreamLoopRemix* GetLoopRemix() const { return m_loopRemix.get(); }
    // Creates the loop settings on first use; null when that fails.
    CStreamLoopRemix* EnsureLoopRemix();

    // --- observers ---
    // 1 when added or removed, 0 when refused (duplicate, absent, or while
    // the set is being called).
    int AddAdviseSink(IStreamAdviseSink* sink);
    int RemoveAdviseSink(IStreamAdviseSink* sink);
    int AddEventsAdviseSink(IStreamEventsAdviseSink* sink);
    int RemoveEventsAdviseSink(IStreamEventsAdviseSink* sink);
    // Every owner of the data tells its observers.
    void BroadcastEventsReset(std::int32_t flag);

    // --- IStreamDataOwner: called by the data ---
    CStream* GetOwnerStream() override { return this; }
    std::int32_t GetStreamKind() const override { return m_kind; }
    ISeqAudBridge* GetSeqAudBridge() override;
    void InvalidateTrackEventTotal() override;
    void NotifyEventsInserted(std::int32_t index, std::int32_t count) override;
    void NotifyEventsRemoved(std::int32_t index, std::int32_t count) override;
    void NotifyEventsSwapped(std::int32_t i, std::int32_t j) override;
    void NotifyEventsReset(std::int32_t flag) override;
    void NotifyEventStored(std::int32_t index) override;
    void MarkEventsChanged() override;

    // --- envelope ---
    // One day in REFERENCE_TIME: the time an empty envelope answers with.
    static constexpr std::int64_t kOneDay = 864000000000LL;
    // Markers in the recorded point list: a pass starts, a pass ends.
    static constexpr double kPassStart = -1e50;
    static constexpr double kPassEnd = 2e50;

    // The envelope connection with a reference, created on first use in the
    // project's automation document; null (and tried again next time) when
    // it cannot be made.
    IParamConnectionEnvelope* GetEnvelopeConnection();
    // The connection object without a reference; null when none was made.
    CParamConnectionEnvelope* GetEnvelopeObject() const { return m_envelope; }
    bool HasEnvelopeObject() const { return m_envelope != nullptr; }
    // Targets the envelope at one parameter and, with bind, joins its group.
    // S_FALSE for a detached stream; E_FAIL for an unknown container kind or
    // a connection that cannot be locked; E_OUTOFMEMORY without connection.
    HRESULT SetEnvelopeTarget(const GUID& containerKind, std::int32_t containerNum,
                              const GUID& containerGuid, const GUID& parameterType,
                              std::uint32_t parameterNum, const GUID& category,
                              const GUID& categoryClass, bool bind);
    // Copies the source's envelope attributes onto this stream's connection
    // (the container rewritten for this stream's track or clip). S_OK when
    // neither has an envelope object.
    HRESULT CopyEnvelopeSettings(CStream* source);
    // An automation stream whose envelope targets a container other than a
    // clip.
    bool HasContainerEnvelope();
    // An automation stream whose envelope is a clip-level parameter.
    bool IsEnvelopeOfParamType();
    // An automation stream whose envelope connection names a parameter
    // type; the clip edits leave such envelopes alone.
    bool HasEnvelopeGuid();
    // Unadvises the connection from its group; that result, the failure of
    // asking for the group, or S_FALSE without a group or connection.
    HRESULT ReleaseEnvelopeConnection();
    // While the transport plays: flushes the envelope's group from the start
    // (fromStart) or from now and, from now, has it sent again and pushes the
    // value held in a gap at now. S_OK when there is nothing to do.
    HRESULT SyncEnvelopeToEngine(bool fromStart);
    // Among the streams linked through the clip, the first automation stream
    // whose envelope has this parameter type; null when none.
    CStream* FindLinkedEnvelopeStream(const GUID& parameterType) const;
    // The linked stream of the clip-level parameters.
    CStream* FindClipEnvelopeStream() const;
    // Copies the shapes overlapping [start, end) (absolute) into target,
    // moved by offset and cut to the range; the number copied.
    std::int32_t CopyEnvelopeTo(const CXTime& start, const CXTime& end, CStream* target,
                                const CXTime& offset);
    // Joins a new clip of its own; E_FAIL when none can be made.
    HRESULT CreateOwnClip();
    // True while a punch-in at the current position waits for its punch-out.
    bool IsPunchPending() const { return m_pendingPunch > 0; }
    // Writes recorded points [first, first + count) as jumps into
    // [start, end] (absolute); 0, or E_UNEXPECTED at a point outside it.
    HRESULT WritePass(std::int32_t first, std::int32_t count, const CXTime& start,
                      const CXTime& end);
    // Replaces runs of steps (jumps and zero-length shapes) among the count
    // shapes from first by single curve segments of the best-fitting kind.
    // E_INVALIDARG for a negative count; S_OK otherwise. Shared event data
    // is copied first.
    HRESULT SimplifyShapes(std::int32_t first, std::int32_t count);

    // A recorded value: REFERENCE_TIME and normalized value (or a marker).
    struct RecordPoint {
        std::int64_t time;
        double value;
    };
    // The values recorded since the last OnInitRecord (engine threads write
    // them; read them only while no pass runs).
    const std::vector<RecordPoint>& GetRecordedPoints() const { return m_points; }
    std::int32_t GetRecordState() const { return m_recordState; }

    // --- CPCEDescendent: called through the envelope connection ---
    HRESULT OnAdvise(IParamConnection* connection) override;
    HRESULT OnUnadvise(IParamConnection* connection) override;
    HRESULT OnNotify(double value) override;
    HRESULT OnReset() override;
    HRESULT OnAddEnvelope(std::uint32_t, _MP_ENVELOPE_SEGMENT*, std::int64_t,
                          std::int64_t) override {
        return S_OK;
    }
    HRESULT OnFlushEnvelope(std::int64_t, std::int64_t) override { return S_OK; }
    HRESULT GetValueAt(std::int64_t* time, double* value) override;
    HRESULT GetEnvelope(std::int64_t start, std::int64_t end, std::uint32_t* count,
                        _MP_ENVELOPE_SEGMENT** segments, std::uint32_t filled) override;
    HRESULT OnInitRecord() override;
    HRESULT OnPunchIn(std::int64_t start, PUNCH_TYPE punch) override;
    HRESULT OnPunchOut(std::int64_t end, PUNCH_TYPE punch) override;
    HRESULT OnEndRecord() override;

    // --- the container ---
    // The name is the data's: streams that share data share their name.
    CString GetName(BOOL raw = FALSE) override;
    void SetName(const CString& name) override;
    // Binds every time of the stream, and the shapes of an automation stream.
    HRESULT SetConverter(ITimeConvert* converter) override;

    IStreamTrack* GetTrack() const { return m_track; }
    std::int32_t GetKind() const { return m_kind; }
    std::int32_t GetPinCount() const { return m_pinCount.load(std::memory_order_relaxed); }
    CRecursiveLock& GetLock() { return m_lock; }
    CSeqContSpinWords* GetBusyWords() { return &m_busy; }
    ITimeConvert* GetConverter() const { return m_start.GetConverter(); }

    // Fade edges relative to the absolute offset; copied with the stream.
    const CXTime& GetFadeInEnd() const { return m_fadeInEnd; }
    const CXTime& GetFadeOutStart() const { return m_fadeOutStart; }
    // The record flag: 1 while a recording pass writes into the stream,
    // which then takes its events through the record path.
    std::int32_t GetRecordFlag() const { return m_recordFlag; }
    void SetRecordFlag(std::int32_t flag) { m_recordFlag = flag; }
    // Whether an automation stream's envelope is drawn: 1 shown (a new stream), 0 hidden.
    std::int32_t GetEnvelopeShown() const { return m_envelopeShown; }
    void SetEnvelopeShown(std::int32_t shown) { m_envelopeShown = shown ? 1 : 0; }
    // The take of the recording pass that made the stream (0 for the first
    // take). Not carried by copies or journal swaps, like the record flag.
    std::int32_t GetTakeNumber() const { return m_takeNumber; }
    void SetTakeNumber(std::int32_t take) { m_takeNumber = take; }
    // Where the take lies among the takes of its track: the audio takes of one
    // pass that overlap count up from 0, loop takes in one track count on
    // from the track's earlier takes. Kept like the take number.
    std::int32_t GetTakeIndex() const { return m_takeIndex; }
    void SetTakeIndex(std::int32_t index) { m_takeIndex = index; }

    std::uint32_t GetContentEndStale() const { return m_contentEndStale; }
    std::uint32_t GetLastIndexStale() const { return m_lastIndexStale; }

private:
    friend class CContainerPin;
    friend class CStreamEditLock;
    friend class CStreamPairLock;

    // The body of both: an unreserved list has no block until events come.
    static CStream* MakeStream(IStreamTrack* track, std::int32_t capacityHint, bool unreserved,
                               std::int32_t kind);

    // Envelope helpers.
    // The parameter type the envelope connection names; GUID_NULL without
    // one or for a stream that is not an automation stream.
    GUID EnvelopeParameterType();
    // Adds a recorded point; an ordinary value equal in time and value to
    // the last point is dropped.
    void AddPoint(std::int64_t time, double value);
    // Loop settings of a stored stream; loading fits them to the events.
    HRESULT PersistLoopSettings(CPersistDDX* ddx);
    // After the body is read: sorting, the start again, an automation
    // stream's lead-in.
    void FinishLoad();
    // The connection's re-binding after the first shape was stored; run
    // outside the stream's lock.
    void RebindEnvelope();
    // Leaves the envelope connection: the owner pointer is cleared, the group
    // told, the reference released.
    void DropEnvelope();
    // The current value of the envelope's group (0.0 without one). The
    // envelope is read under the lock, the group asked outside it.
    double EnvelopeGroupValue();
    // The project time of the sequence as REFERENCE_TIME.
    std::int64_t NowRefTime();
    // The absolute start and end of shape i in UTicks.
    void ShapeSpan(std::int32_t index, std::int64_t* start, std::int64_t* end);

    // Event access helpers.
    std::int64_t OffsetUTicks();
    std::int64_t KeyAt(std::int32_t index);
    // The event's duration in UTicks, measured from its absolute time.
    std::int64_t DurationUTicks(const CEvent& event, std::int64_t absUTicks);
    std::int32_t FindIndexImpl(std::int64_t timeUTicks, bool bounded, bool byTick);
    bool IsAutomationStream() const { return GetStreamClass() == kClassAutomation; }
    void BindShape(CEvent& event);
    bool MergeShape(CEvent& event, std::int32_t* index);
    int TrimAudioToWindow();
    // Before an overwrite: deletes the events that the window, grown to the
    // event's span, would expose.
    void ClearExposed(std::int32_t* index, const CEvent& event);
    // Timing helpers.
    void TellClipRange();
    CXTime InFormOfStart(const CXTime& absolute, bool seconds);

    // Fields as in a new stream; creates the lock and a clip of its own.
    CStream(ITimeConvert* converter, std::int32_t kind);
    // Lets go of whatever the stream still holds (clip, data): a stream that
    // was never handed out is simply deleted.
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    bool IsInProject(CBaseSeqCont* project, IStreamDataOwner* owner) const;
    // The given owners of the current data move to one new copy of it (the
    // first gets the copy, the others join it); false when the copy fails.
    bool MoveOwnersToCopy(const std::vector<CStream*>& owners);
    // When some owner of the data is not `ours`, the owners that are move to
    // one copy of their own. True when no owner of this stream's data is
    // foreign afterwards.
    bool SplitSharingWhere(const std::function<bool(IStreamDataOwner*)>& ours);
    void ParentTo(IStreamTrack* track);
    void BindOwnTimes(ITimeConvert* converter);
    void RegisterAudio(ISeqAudBridge* bridge);
    std::uint32_t ParentWord(int number) const;
    // Copies the words the clone operations carry.
    void CopySettingsFrom(const CStream& source);

    std::uint32_t m_detachedAudioFlag = 0;
    std::int32_t m_kind;
    std::uint32_t m_cloneWord1 = 0;
    std::uint32_t m_contentEndStale = 1;
    std::uint32_t m_lastIndexStale = 1;
    std::int32_t m_lastIndexCache = 0;
    CXTime m_contentEndCache;
    CXTime m_derivedLength;
    CXTime m_fadeInEnd;
    CXTime m_fadeOutStart;
    CStreamImp* m_data = nullptr;  // one owner among several
    std::uint32_t m_cloneWord2 = 0;
    CSet<IStreamAdviseSink*> m_streamSinks{16};
    std::uint32_t m_sendingStreamSinks = 0;
    CSet<IStreamEventsAdviseSink*> m_eventSinks{16};
    std::uint32_t m_sendingEventSinks = 0;
    CClip* m_clip = nullptr;  // counted
    std::uint32_t m_settingsWord = 1;
    std::int32_t m_mixState = 2;
    CParamConnectionEnvelope* m_envelope = nullptr;  // counted
    std::uint32_t m_restart = 1;
    std::int64_t m_lastRequestEnd = 0;
    std::unique_ptr<CStreamLoopRemix> m_loopRemix;
    std::int32_t m_recordState = 0;
    std::int64_t m_punchInTime = INT64_MAX;
    std::int64_t m_punchOutTime = INT64_MAX;
    double m_lastRecordedTime = -1.0;
    std::uint32_t m_pendingPunch = 0;
    std::uint32_t m_punchedOut = 0;
    std::int32_t m_recordMode = 0;
    std::atomic<std::int32_t> m_pinCount{0};
    std::vector<RecordPoint> m_points;
    CRecursiveLock m_lock;
    // Edits in progress on this thread under the lock, and a re-binding
    // waiting for the outermost one to end.
    std::int32_t m_editDepth = 0;
    bool m_rebindPending = false;

    IStreamTrack* m_track = nullptr;  // the parent's stream side
    std::int32_t m_recordFlag = 0;
    std::int32_t m_envelopeShown = 1;
    std::int32_t m_takeNumber = 0;
    std::int32_t m_takeIndex = 0;
    std::uint32_t m_workFileValue = 0;
    CSeqContSpinWords m_busy;
};

// Pins a stream while it is in use (undo records, commands, copies): while
// pinned, inserting automation shapes does not merge them. Stack object.
class CContainerPin {
public:
    explicit CContainerPin(CStream* stream) : m_stream(stream) {
        if (m_stream)
            m_stream->m_pinCount.fetch_add(1);
    }
    ~CContainerPin() {
        if (m_stream)
            m_stream->m_pinCount.fetch_sub(1);
    }
    CContainerPin(const CContainerPin&) = delete;
    CContainerPin& operator=(const CContainerPin&) = delete;

private:
    CStream* m_stream;
};

// Holds, for the length of a change of a stream's events, the locks of every
// stream that shares those events, so that the engine's envelope readers
// never see the event array while it moves. Nests on one thread. Work that
// must not run inside the locks (re-binding the envelope) waits for the
// outermost one to end. Stack object.
class CStreamEditLock {
public:
    explicit CStreamEditLock(CStream* stream);
    ~CStreamEditLock();
    CStreamEditLock(const CStreamEditLock&) = delete;
    CStreamEditLock& operator=(const CStreamEditLock&) = delete;

private:
    // The stream alone with its events; else null and the sharers are listed.
    CStream* m_single = nullptr;
    std::vector<CStream*> m_streams;
};

// Both streams' locks, in address order, for an exchange between them.
class CStreamPairLock {
public:
    CStreamPairLock(CStream* a, CStream* b);
    ~CStreamPairLock();
    CStreamPairLock(const CStreamPairLock&) = delete;
    CStreamPairLock& operator=(const CStreamPairLock&) = delete;

private:
    CStream* m_first;
    CStream* m_second;
};

// CSelection and CTrkEvtSelection: what a project document has selected, as
// whole tracks, the selected events of each touched stream (one CEvtSel per
// stream, following every edit of it) and the time range From..Thru, which
// widens with the selected events and shrinks back when edges leave. Views,
// tools and commands select through CTrkEvtSelection; edit commands, script
// built-ins and the change journal see the abstract CSelection. A selection
// tells its observers only that it is destroyed. User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "foundation/containers/dict.h"
#include "foundation/containers/ptr_set.h"
#include "foundation/containers/range_set.h"
#include "interfaces/stream_advise_sink.h"
#include "model/time/xtime.h"
#include "platform/system/win_scalars.h"
#include "ui/commands/evt_sel.h"

class CDuperSwapper;
class CSelection;
class CSeq;
class CStream;
class CTrack;
class IProjectDocument;
struct ITimeConvert;

class ISelectionAdviseSink {
public:
    virtual void OnSelectionDestroyed(CSelection* selection) = 0;

protected:
    ~ISelectionAdviseSink() = default;
};

// A visitor of tempo, meter or marker entries inside From..Thru.
class ISelectionMapVisitor {
public:
    static constexpr int kNext = 0;
    // The visitor removed the entry at index: the walk stays on it.
    static constexpr int kRemoved = 1;
    static constexpr int kStop = 2;
    virtual int Visit(CSelection* selection, int index) = 0;

protected:
    ~ISelectionMapVisitor() = default;
};

// The visitors through which commands walk the selection's tracks, streams
// and events; each is usually a part of a command object.
class IForEachTrack {
public:
    static constexpr int kStop = 2;
    // kStop ends the walk; any other answer goes on.
    virtual int Visit(CSelection* selection, CTrack* track) = 0;

protected:
    ~IForEachTrack() = default;
};

class IForEachStream {
public:
    // The stream's shared event data is not dealt with yet: the other
    // streams sharing it are still visited.
    static constexpr int kDataNotDone = 1;
    static constexpr int kStop = 2;
    virtual int Visit(CSelection* selection, CStream* stream) = 0;

protected:
    ~IForEachStream() = default;
};

class IForEachEvent {
public:
    static constexpr int kNext = 0;
    // The visitor removed the event at index.
    static constexpr int kRemoved = 1;
    static constexpr int kStop = 2;
    static constexpr int kSkipStream = 3;
    // The visitor changed the stream (inserted or moved events).
    static constexpr int kChanged = 4;
    virtual int Visit(CSelection* selection, CStream* stream, std::int32_t index) = 0;

protected:
    ~IForEachEvent() = default;
};

// The root of every selection: the document that owns it, or none.
class CBaseSelection {
public:
    virtual ~CBaseSelection() = default;
    CBaseSelection(const CBaseSelection&) = delete;
    CBaseSelection& operator=(const CBaseSelection&) = delete;

    IProjectDocument* GetOwner() const { return m_owner; }

    virtual CXTime GetFrom() const = 0;
    virtual CXTime GetThru() const = 0;
    // No event of any stream is selected (selected tracks do not count).
    virtual bool IsEmpty() const = 0;
    virtual void SelectNone() = 0;
    virtual void SelectAllTracks() = 0;

protected:
    explicit CBaseSelection(IProjectDocument* owner) : m_owner(owner) {}

private:
    IProjectDocument* m_owner;
};

class CSelection : public CBaseSelection {
public:
    // Tells every observer, which may then neither register nor leave.
    ~CSelection() override;

    // 1 when registered; 0 for a sink already there or while the observers
    // are being told of the destruction.
    int Advise(ISelectionAdviseSink* sink);
    // 1 when removed; 0 for an unknown sink or during the destruction.
    int Unadvise(ISelectionAdviseSink* sink);

    CSeq* GetSeq() const { return m_seq; }
    IProjectDocument* GetDocument() const { return m_document; }
    // The process-wide range mode that the older script edit rows set around their command
    // (0 when none runs).
    static void SetRangeMode(std::int32_t mode);
    static std::int32_t GetRangeMode();

    // A copy over `seq` (the same streams), owned by the caller; null when
    // it cannot be made.
    virtual CSelection* Clone(CSeq* seq) = 0;
    virtual bool IsTrackEventSelection() const { return false; }
    virtual bool IsUsable() const { return true; }
    virtual bool IsOneLinkedDataSelected() { return false; }
    virtual bool SetTimeRangeLocked(bool locked) = 0;
    virtual bool IsTimeRangeLocked() const = 0;
    virtual void SelectByFilter() {}
    virtual void ReselectInTimeRange(const CXTime* from, const CXTime* thru) = 0;
    virtual void SelectLinkedClips() {}
    virtual void ApplyFilterInTimeRange() {}
    virtual CSeq* SetSeq(CSeq* seq) { return m_seq = seq; }
    virtual void SetTimeRange(const CXTime* from, const CXTime* thru, int clip) {
        (void)from, (void)thru, (void)clip;
    }
    virtual void FlushDeferredRecompute() {}
    virtual bool IsAnyTrackSelected() { return false; }
    virtual bool IsTrackSelected(std::int32_t id) const { return (void)id, false; }
    virtual bool HasSelectedAudioTracks() { return false; }
    virtual bool HasSelectedMidiTracks() { return false; }
    virtual bool HasSelectedTracksWithUnavailablePort() { return false; }
    virtual bool HasSelectedEvents() const { return false; }
    virtual bool HasSelectedAutomation() { return false; }
    virtual bool HasOnlyAutomationSelected() { return false; }
    virtual bool HasSelectedAudioLoops() { return false; }
    virtual bool HasOnlyAudioLoops() { return false; }
    virtual bool HasSelectedMidiLoops() { return false; }
    virtual bool HasOnlyMidiLoops() { return false; }
    virtual bool IsStreamSelected(CStream* stream) { return (void)stream, false; }
    virtual bool HasAnySelectedEvents() { return false; }
    virtual bool HasSelectedAudioEvents() { return false; }
    virtual bool HasSelectedAudioClipEvents() { return false; }
    virtual bool HasSelectedMidiEvents() { return false; }
    virtual bool HasSelectedReservedEnvelopeNodes() { return false; }
    virtual bool HasSelectedParameterEnvelopeNodes() { return false; }
    virtual bool HasSelectionInSeveralStreams() { return false; }
    virtual bool HasSeveralSelectedStreamsInOneTrack() { return false; }
    virtual bool IsEventSelectedInRange(CStream* stream, std::int32_t index, CXTime* start,
                                        CXTime* end) {
        return (void)stream, (void)index, (void)start, (void)end, false;
    }

    // Selects or deselects a track and the events of its streams whose layer
    // lies in [minLayer, maxLayer].
    virtual void SelectTrack(std::int32_t trackId, BOOL select, std::uint32_t minLayer,
                             std::uint32_t maxLayer) = 0;
    // Drops an id the project no longer has, then asks whether the track is
    // selected (with eventsOnly, only through selected events).
    virtual BOOL CheckTrackSelected(std::int32_t trackId, BOOL eventsOnly) = 0;
    // The walks answer FALSE when the visitor stopped them. Tracks go from the
    // highest id down; streams and events in the stream iterator's order for
    // `mode`, events in ascending index order. Without eachStream, streams
    // sharing one event data are walked once; includeHidden visits the
    // events outside a wholly selected stream's window.
    virtual BOOL ForEachSelectedTrack(IForEachTrack* visitor) = 0;
    virtual BOOL ForEachSelectedStream(IForEachStream* visitor, BOOL eachStream, int mode) = 0;
    virtual BOOL ForEachSelectedEvent(IForEachEvent* visitor, BOOL eachStream, BOOL includeHidden,
                                      int mode) = 0;

    // Tempo, meter and marker entries inside From..Thru (From inclusive,
    // Thru exclusive, compared in 1/65536 ticks). The walks return false
    // when the visitor stopped them.
    virtual bool AnyTempoChangeInRange();
    virtual bool IsTempoChangeInRange(int index);
    virtual bool ForEachTempoChangeInRange(ISelectionMapVisitor* visitor);
    virtual bool AnyMeterChangeInRange();
    virtual bool IsMeterChangeInRange(int index);
    // Reverse walks from the last entry down, so that a visitor may delete.
    virtual bool ForEachMeterChangeInRange(ISelectionMapVisitor* visitor, bool reverse);
    virtual bool AnyMarkerInRange();
    virtual bool IsMarkerInRange(int index);
    virtual bool ForEachMarkerInRange(ISelectionMapVisitor* visitor);

    // The journal's share. CreateJournal makes a command's journal and a
    // working selection over its private project (both owned by the caller);
    // FALSE, leaving nothing behind, when either cannot be made.
    virtual BOOL CreateJournal(CDuperSwapper** journal, CSelection** working) = 0;
    virtual void ReplaceStream(CStream* oldStream, CStream* newStream) {
        (void)oldStream, (void)newStream;
    }
    virtual void ExchangeStreamEntries(CSelection* other, CStream* a, CStream* b,
                                       BOOL recompute) = 0;
    virtual void SwapTimeRange(CSelection* other) { (void)other; }
    virtual void SetTimeConverter(ITimeConvert* converter) { (void)converter; }
    // Drops whatever the selection holds of a stream about to leave.
    virtual void ForgetStream(CStream* stream) { (void)stream; }

protected:
    CSelection(CSeq* seq, IProjectDocument* document);

private:
    enum class MapKind { kTempo, kMeter, kMarker };
    int MapCount(MapKind kind) const;
    std::int64_t EntryUTicks(MapKind kind, int index) const;
    // The first entry at or after From; the count when none.
    int FirstCandidate(MapKind kind, bool forWalk) const;
    bool AnyInRange(MapKind kind);
    bool IsInRange(MapKind kind, int index);
    bool WalkForward(MapKind kind, ISelectionMapVisitor* visitor);

    CSeq* m_seq;
    IProjectDocument* m_document;
    CSet<ISelectionAdviseSink*> m_observers;
    std::int32_t m_notifying = 0;
};

class CTrkEvtSelection final : public CSelection, public IStreamAdviseSink {
public:
    // Empty, with From = Thru = the project's Now, the four times bound to
    // the project's converter.
    CTrkEvtSelection(CSeq* seq, IProjectDocument* document);
    ~CTrkEvtSelection() override;

    CXTime GetFrom() const override;
    CXTime GetThru() const override;
    bool IsEmpty() const override;
    void SelectNone() override;
    void SelectAllTracks() override;
    CSelection* Clone(CSeq* seq) override;
    bool IsTrackEventSelection() const override { return true; }
    bool IsOneLinkedDataSelected() override;
    bool SetTimeRangeLocked(bool locked) override;
    bool IsTimeRangeLocked() const override;
    void ReselectInTimeRange(const CXTime* from, const CXTime* thru) override;
    void SelectLinkedClips() override;
    void SetTimeRange(const CXTime* from, const CXTime* thru, int clip) override;
    void FlushDeferredRecompute() override;
    bool IsTrackSelected(std::int32_t id) const override;
    bool IsStreamSelected(CStream* stream) override;
    void SetTimeConverter(ITimeConvert* converter) override;
    void SetTimeRangeParts(const CXTime& fromBase, const CXTime& fromOffset, const CXTime& thruBase,
                           const CXTime& thruOffset);
    void GetTimeRangeParts(CXTime* fromBase, CXTime* fromOffset, CXTime* thruBase,
                           CXTime* thruOffset) const;

    BOOL CreateJournal(CDuperSwapper** journal, CSelection** working) override;
    // The old stream's event set follows to the new stream.
    void ReplaceStream(CStream* oldStream, CStream* newStream) override;
    // Keeps this selection and other (the journal's copy) in step with
    // streams the journal exchanges. With a pair (a, b) the sets of a here
    // and b there exchange their indices, or the one set that exists changes
    // sides (the pairing (b, a) is tried when neither exists); without b the
    // set of a follows it into the other selection. With recompute, a
    // selection whose range the moved events widen, or (b null) whose range
    // the stream overlaps, recomputes its range at the next flush.
    void ExchangeStreamEntries(CSelection* other, CStream* a, CStream* b, BOOL recompute) override;
    // The same with recompute, for a pair whose selected events here are
    // those of b there, each moved by `shiftUTicks` within its stream (a
    // tick-form move that changed no length): the range upkeep reads the
    // moved events' extent from the old ones' instead of visiting them again.
    void ExchangeShiftedStreamEntries(CSelection* other, CStream* a, CStream* b,
                                      std::int64_t shiftUTicks);
    // The four times change sides, each pair ending in the form other's
    // field had (ticks, else seconds); each keeps its own converter.
    void SwapTimeRange(CSelection* other) override;
    void ForgetStream(CStream* stream) override { RemoveStreamEntry(stream); }

    // What a journal swap's range upkeep reads of this selection (event sets
    // with their streams' event counts and places, track ids, the four times,
    // the pending flag and the lock) and what it leaves behind. A swap that
    // meets the same state as two swaps before, on the events the journal
    // restored exactly, leaves the same range, so it can take that one
    // instead of visiting every selected event again.
    struct RangeUpkeepResult {
        CXTime times[4];
        std::vector<std::int32_t> trackIds;
        std::int32_t pending = 0;
    };
    void GetRangeUpkeepKey(std::vector<std::uint64_t>* key) const;
    bool MatchesRangeUpkeepKey(const std::vector<std::uint64_t>& key) const;
    RangeUpkeepResult GetRangeUpkeepResult() const;
    bool SetRangeUpkeepResult(const RangeUpkeepResult& result);

    // Queries and walks for the commands, menus and views
    // (selection_walks.cpp). While the time-range lock is set, every
    // per-event test and walk takes only events that pass event filter 0.
    void SelectTrack(std::int32_t trackId, BOOL select, std::uint32_t minLayer,
                     std::uint32_t maxLayer) override;
    BOOL CheckTrackSelected(std::int32_t trackId, BOOL eventsOnly) override;
    // Deselects the events that fail filter 0 once the user confirmed the
    // filter sheet, and tells the document.
    void SelectByFilter() override;
    // The selected tracks' events become those that pass filter 0: selected
    // ones that fail leave, passing ones inside From..Thru join.
    void ApplyFilterInTimeRange() override;
    bool IsAnyTrackSelected() override;
    BOOL ForEachSelectedTrack(IForEachTrack* visitor) override;
    bool HasSelectedAudioTracks() override;
    bool HasSelectedMidiTracks() override;
    bool HasSelectedTracksWithUnavailablePort() override;
    bool HasSelectedEvents() const override { return !IsEmpty(); }
    bool HasAnySelectedEvents() override { return !IsEmpty(); }
    bool HasSelectedAutomation() override;
    bool HasOnlyAutomationSelected() override;
    bool HasSelectedAudioLoops() override;
    bool HasOnlyAudioLoops() override;
    bool HasSelectedMidiLoops() override;
    bool HasOnlyMidiLoops() override;
    BOOL ForEachSelectedStream(IForEachStream* visitor, BOOL eachStream, int mode) override;
    bool HasSelectedAudioEvents() override;
    bool HasSelectedAudioClipEvents() override;
    bool HasSelectedMidiEvents() override;
    bool HasSelectedReservedEnvelopeNodes() override;
    bool HasSelectedParameterEnvelopeNodes() override;
    bool HasSelectionInSeveralStreams() override;
    bool HasSeveralSelectedStreamsInOneTrack() override;
    // The event is selected and its extent touches From..Thru; start and
    // end, when given, receive the extent cut to From..Thru.
    bool IsEventSelectedInRange(CStream* stream, std::int32_t index, CXTime* start,
                                CXTime* end) override;
    BOOL ForEachSelectedEvent(IForEachEvent* visitor, BOOL eachStream, BOOL includeHidden,
                              int mode) override;
    // The event is in the stream's set; From..Thru is not consulted.
    BOOL IsEventSelectedIgnoringRange(CStream* stream, std::int32_t index);
    // ForEachSelectedEvent from the highest index down; the position follows
    // the events the visitor inserts or removes.
    BOOL ForEachSelectedEventReverse(IForEachEvent* visitor, BOOL eachStream, BOOL includeHidden,
                                     int mode);
    // Whether the track is selected: by id (unless eventsOnly) or through a
    // selected event of one of its non-empty streams.
    BOOL IsTrackInSelection(std::int32_t trackId, BOOL eventsOnly) const;
    // Every event of the stream is selected and, with checkRange, the
    // stream's window lies inside From..Thru. Never while the lock is set.
    BOOL IsStreamWhollySelected(CStream* stream, BOOL checkRange);
    // The stream takes part in the selection: its events are marked wholly
    // selected, or its track is selected and its window overlaps From..Thru.
    BOOL IsStreamInSelection(CStream* stream);
    // The stream has selected events and they lie within From..Thru.
    BOOL HasSelectedEventsInRange(CStream* stream);
    // The selection has streams and every one of them is an envelope.
    BOOL HasOnlyEnvelopes() const;
    // The highest selected index of the stream; -1 when none.
    std::int32_t GetLastSelectedIndex(CStream* stream) const;
    // The stream's selected events are exactly the run From..Thru delimits.
    BOOL IsStreamSelectionExact(CStream* stream) const;
    // A selected track is an audio track fed by a soft synth of the rack.
    BOOL HasSynthInputTrack();

    // IStreamAdviseSink: the stream's set goes; the stream is not called.
    HRESULT OnStreamDestroyed(CStream* stream) override;

    // Event sets.
    CEvtSel* AddStreamEntry(CStream* stream, const CRangeSet* copyFrom);
    CEvtSel* GetOrCreateEventSet(CStream* stream);
    // The stream's set, or null.
    CEvtSel* FindEventSet(CStream* stream) const;
    int RemoveStreamEntry(CStream* stream);
    std::int32_t GetStreamCount() const { return m_eventSets.GetCount(); }
    CStream* GetStreamAt(int i) const { return m_eventSets.GetKeyAt(i); }
    CRangeSet* GetEventSetAt(int i) const { return &m_eventSets.GetAt(i)->Ranges(); }
    void AddStreamsOfTracks(const std::vector<std::int32_t>& ids);
    static bool CopyTrackIds(CSet<std::int32_t>* target, const CSet<std::int32_t>& source);

    // Selecting. 1 for success, 0 for failure.
    int SelectEvent(CStream* stream, std::int32_t index);
    int DeselectEvent(CStream* stream, std::int32_t index);
    int SelectStream(CStream* stream);
    int DeselectStreamEvents(CStream* stream);
    // Deselects every event of every stream; the tracks stay selected.
    int ClearEvents();
    int SelectClip(CStream* stream);
    int DeselectEnvelopeNodesInClip(CStream* stream);
    int SelectWholeTracks(const std::vector<std::int32_t>& ids);
    int SyncTracksFromFocusedView();
    int SelectStreamInRange(CStream* stream, const CXTime* from, const CXTime* thru);
    void ClipEventSetsToRange(const CXTime* from, const CXTime* thru);
    int DropDeletedTracks();
    bool IsAnyLinkedClipSelected();

    // Time range upkeep.
    void WidenRangeToStream(CStream* stream, BOOL replace);
    // The tick extents of a set's selected events, gathered by one visit:
    // usable when every one was read on raw tick values.
    struct SelectedExtent {
        bool usable = false;
        std::int32_t events = 0;
        std::int64_t minStart = 0;
        std::int64_t maxStart = 0;
        std::int64_t minEnd = 0;
        std::int64_t maxEnd = 0;
    };
    // With gather, the extent of the set's events is written there; with
    // known, a usable extent of them stands in for their visit.
    BOOL WidenRangeToEventSet(CEvtSel* set, SelectedExtent* gather = nullptr,
                              const SelectedExtent* known = nullptr);
    BOOL RecomputeTimeRange();
    bool IsRecomputePending() const { return m_recomputePending != 0; }

    // Shorthands the commands use.
    const CSet<std::int32_t>& GetTrackIds() const { return m_trackIds; }
    const CDict<CStream*, CEvtSel*>& GetEventSets() const { return m_eventSets; }
    // The ids selected as whole tracks, ascending.
    std::set<std::int32_t> GetSelectedTracks() const;
    // Adds or removes a whole-track id; event sets stay.
    void SelectTrackId(std::int32_t id, BOOL select);
    // Streams with event sets, in dictionary order.
    std::vector<CStream*> GetStreams() const;
    BOOL HasSelectedEvents(CStream* stream) const;
    BOOL IsEventInSelection(CStream* stream, std::int32_t index) const;
    const CRangeSet* GetEventSet(CStream* stream) const;
    // SetTimeRange without clipping the event sets.
    void SetFromThru(const CXTime& from, const CXTime& thru) { SetTimeRange(&from, &thru, 0); }

private:
    template <typename Sink>
    void WriteRangeUpkeepKey(Sink& sink) const;

    // The walks' shared parts (selection_walks.cpp).
    struct EventWalk;
    bool WalkSharedData(EventWalk& walk, CStream* stream, bool reverse);
    bool WalkStreamForward(EventWalk& walk, CStream* stream, CEvtSel* set);
    bool WalkStreamReverse(EventWalk& walk, CStream* stream, CEvtSel* set);
    BOOL WalkEvents(IForEachEvent* visitor, BOOL eachStream, BOOL includeHidden, int mode,
                    bool reverse);

    // Unregisters, deletes the set and removes the entry at position i.
    void DropEntryAt(int i);
    // The set of `from` joins target's dictionary under `to` and follows that
    // stream (the stream observers' registrations move with it). False,
    // leaving it here, on failure.
    bool HandEntryTo(CTrkEvtSelection* target, CStream* from, CStream* to);
    // A stream that moved to target's project: target gets a copy of set
    // (with recompute, both selections may be marked for a recomputation)
    // and this selection drops its own.
    void MoveStreamEntry(CTrkEvtSelection* target, CStream* stream, CEvtSel* set, BOOL recompute);
    // The four times take source's values (each keeps its converter).
    void CopyTimesFrom(const CTrkEvtSelection& source);
    CXTime ProjectNow() const;
    CXTime ProjectEndPlusOne() const;
    ITimeConvert* Converter() const { return m_fromBase.GetConverter(); }

    CSet<std::int32_t> m_trackIds;
    CDict<CStream*, CEvtSel*> m_eventSets;
    CXTime m_fromBase;
    CXTime m_fromOffset;
    CXTime m_thruBase;
    CXTime m_thruOffset;
    std::int32_t m_recomputePending = 0;
    // Extents known for sets of this selection until the next range upkeep
    // ends (a shifted exchange leaves them for the recomputation).
    std::vector<std::pair<CEvtSel*, SelectedExtent>> m_knownExtents;

    static std::int32_t s_timeRangeLocked;
};

// Walks the streams of a selection's event sets in track order: ordinary
// streams first, then the envelopes of the reserved parameter. Modes: 0 all
// (but audio of clips flagged 0x4), 1 MIDI, 2 audio, 3 all but automation,
// 4 automation, 5 all including flagged clips.
class CSelectedStreamIterator {
public:
    CSelectedStreamIterator(CSeq* seq, const CDict<CStream*, CEvtSel*>& sets, int mode);
    bool Next(CStream** stream, CEvtSel** set);

private:
    bool Keeps(CStream* stream) const;

    const CDict<CStream*, CEvtSel*>& m_sets;
    int m_mode;
    using Entries = std::multimap<std::int32_t, std::pair<CStream*, CEvtSel*>>;
    Entries m_ordinary;
    Entries m_reserved;
    Entries::const_iterator m_ordinaryAt;
    Entries::const_iterator m_reservedAt;
};

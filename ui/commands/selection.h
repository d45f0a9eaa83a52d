// CSelection and CTrkEvtSelection: what a document has selected (tracks,
// events of streams, a time range) and the members a change journal uses to
// duplicate, retarget and exchange it. This is the journal's share of the
// selection model; the rest of the selection (walks, probes) grows beside
// it. A selection tells its observers when it is destroyed. User-interface
// thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "foundation/containers/range_set.h"
#include "model/time/xtime.h"
#include "platform/system/win_scalars.h"

class CDuperSwapper;
class CSelection;
class CSeq;
class CStream;
class IProjectDocument;
struct ITimeServer;

class ISelectionAdviseSink {
public:
    virtual void OnSelectionDestroyed(CSelection* selection) = 0;

protected:
    ~ISelectionAdviseSink() = default;
};

class CSelection {
public:
    CSelection(const CSelection&) = delete;
    CSelection& operator=(const CSelection&) = delete;
    // Tells every observer, which may no longer register or leave.
    virtual ~CSelection();

    // A set without duplicates: 0 for a sink already there (or absent, when
    // removing) and while the selection is being destroyed.
    BOOL AddAdviseSink(ISelectionAdviseSink* sink);
    BOOL RemoveAdviseSink(ISelectionAdviseSink* sink);

    virtual CSeq* GetSeq() const = 0;
    // The document that owns the selection; null for copies.
    virtual IProjectDocument* GetDocument() const = 0;
    // A new selection over `seq` with the same tracks, event sets and
    // times, owned by the caller; null when it cannot be made.
    virtual CSelection* CopyForSequence(CSeq* seq) = 0;
    // Makes the journal of a command and a working selection over the
    // journal's private project (owned by the caller). FALSE, leaving
    // nothing behind, when either cannot be made.
    virtual BOOL CreateJournal(CDuperSwapper** journal, CSelection** working) = 0;
    virtual void RetargetStream(CStream* oldStream, CStream* newStream) = 0;
    virtual void SwapStreamSelection(CSelection* other, CStream* projectStream,
                                     CStream* duplicate, BOOL keep) = 0;
    virtual void SwapTimeRangeWith(CSelection* other) = 0;
    virtual void Refresh() = 0;
    virtual void SetTimeServer(ITimeServer* server) = 0;
    // Drops whatever the selection holds of a stream about to be destroyed.
    virtual void ForgetStream(CStream* stream) { (void)stream; }

protected:
    CSelection() = default;

private:
    std::vector<ISelectionAdviseSink*> m_sinks;
    bool m_destroying = false;
};

class CTrkEvtSelection final : public CSelection {
public:
    // The four time values: the range and two further values the range
    // keeps beside it.
    static constexpr int kFrom = 0;
    static constexpr int kThru = 1;
    static constexpr int kTimeCount = 4;

    // An empty selection over the project, its times at 0 ticks on the
    // project's time server.
    CTrkEvtSelection(CSeq* seq, IProjectDocument* document, std::uint32_t flags = 0);
    ~CTrkEvtSelection() override;

    // Time range.
    const CXTime& GetTime(int which) const { return m_times[which]; }
    const CXTime& GetFrom() const { return m_times[kFrom]; }
    const CXTime& GetThru() const { return m_times[kThru]; }
    // Sets From and Thru and resets the two further values; event sets stay.
    void SetFromThru(const CXTime& from, const CXTime& thru);
    void SetTimeValue(int which, const CXTime& time);

    // Tracks.
    void SelectTrackId(std::int32_t id, BOOL select);
    BOOL IsTrackSelected(std::int32_t id) const;
    const std::set<std::int32_t>& GetSelectedTracks() const { return m_tracks; }

    // Events, by index in their stream.
    BOOL SelectEvent(CStream* stream, std::int32_t index);
    BOOL SelectWholeStream(CStream* stream);
    BOOL IsEventInSelection(CStream* stream, std::int32_t index) const;
    // The stream's event set, or null when the selection has no entry.
    const CRangeSet* GetEventSet(CStream* stream) const;
    BOOL HasSelectedEvents(CStream* stream) const;
    std::int32_t GetStreamCount() const { return static_cast<std::int32_t>(m_sets.size()); }
    // Streams with entries, in key order.
    std::vector<CStream*> GetStreams() const;
    void ForgetStream(CStream* stream) override;
    // Set when the event sets changed since the last Refresh.
    BOOL IsChanged() const { return m_changed; }

    CSeq* GetSeq() const override { return m_seq; }
    IProjectDocument* GetDocument() const override { return m_document; }
    CSelection* CopyForSequence(CSeq* seq) override;
    BOOL CreateJournal(CDuperSwapper** journal, CSelection** working) override;
    // Moves the old stream's event set to the new stream.
    void RetargetStream(CStream* oldStream, CStream* newStream) override;
    // The event sets of a swapped stream pair change sides; a stream without
    // duplicate (moved between the projects) takes its set along into the
    // selection of the project it now lives in.
    void SwapStreamSelection(CSelection* other, CStream* projectStream, CStream* duplicate,
                             BOOL keep) override;
    // The four time values change sides; each keeps its own time server.
    void SwapTimeRangeWith(CSelection* other) override;
    // After the event sets changed: From and Thru widen to cover every
    // selected event.
    void Refresh() override;
    void SetTimeServer(ITimeServer* server) override;

private:
    CSeq* m_seq;
    IProjectDocument* m_document;
    std::set<std::int32_t> m_tracks;
    std::map<CStream*, CRangeSet> m_sets;
    CXTime m_times[kTimeCount];
    BOOL m_changed = FALSE;
};

// CDuperSwapper: the change journal of one undoable edit. Before anything in
// the project changes it makes private duplicates of the tracks, streams and
// maps the edit will touch, inside a private sequence; the edit changes only
// the duplicates, and Swap exchanges every duplicate with the project object
// it copies. The first swap commits the edit, the next undoes it, the next
// redoes it. Objects the edit created or removed have no counterpart: they
// move between the project and the private sequence at each swap. The
// journal also keeps a duplicate of each selection it was made for, and
// drops it when that selection is destroyed. User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "foundation/containers/dict.h"
#include "interfaces/change_journal.h"
#include "ui/commands/selection.h"

class CSeq;
class CStream;
class CTrack;
class IProjectDocument;

class CDuperSwapper final : public IChangeJournal, public ISelectionAdviseSink {
public:
    // Track ids of the private sequence's own new tracks start this far above
    // the project's next free id.
    static constexpr std::int32_t kPrivateIdOffset = 1000000;

    // A journal over the project for the selection (which gets a duplicate
    // and is observed); null without a project or when anything fails. The
    // selection's document counts the journal as live until Destroy.
    static CDuperSwapper* Create(CSeq* seq, CSelection* selection);
    static void Destroy(CDuperSwapper* journal);

    BOOL DupeTrack(std::int32_t trackId, CTrack** duplicate) override;
    BOOL DupeStream(CStream* stream, CStream** duplicate) override;
    BOOL DupeTimeServer() override;
    BOOL DupeMarkers();
    BOOL DupeEnvelopeStreams();
    BOOL DupeAudioStreams();
    // A track the edit created (living in the private sequence until the
    // commit) and where it goes in the display order; -1 for none.
    void AddNewTrack(CTrack* track, std::int32_t position);
    // The edit removes the project track whose duplicate this is.
    void DropTrackDuplicate(CTrack* duplicate);
    void AddNewStream(CStream* stream) override;
    void DropStreamDuplicate(CStream* duplicate) override;
    BOOL RemoveStreamEntry(CStream* stream) override;
    // A private stream the edit is about to destroy leaves the selection
    // duplicates the journal keeps.
    void ForgetPrivateStream(CStream* stream);
    void Swap(BOOL keepSelection, BOOL guarded) override;

    void Destroy() override { Destroy(this); }
    CSeq* GetPrivateSeq() override { return m_private; }
    CSeq* GetProjectSeq() override { return m_project; }
    void SetNotifyDocument(BOOL notify) override { m_notify = notify ? TRUE : FALSE; }
    BOOL GetNotifyDocument() override { return m_notify; }

    void OnSelectionDestroyed(CSelection* selection) override;

    // The duplicate recorded for a project stream; null for none.
    CStream* GetStreamDuplicate(CStream* stream) const;
    CTrack* GetTrackDuplicate(CTrack* track) const;
    // The project streams (and new or removed streams) in dictionary order.
    std::int32_t GetStreamEntryCount() const { return m_streams.GetCount(); }
    CStream* GetStreamKeyAt(std::int32_t i) const { return m_streams.GetKeyAt(i); }
    std::int32_t GetTrackEntryCount() const { return m_tracks.GetCount(); }
    // The duplicate of a selection the journal was made for; null for none.
    CSelection* GetSelectionDuplicate(CSelection* selection) const;
    BOOL IsChanged() const { return m_changed; }
    // Told by a command whose change to these duplicates was only to move
    // their selected events by shiftUTicks each (tick form, lengths kept):
    // the next swap derives the moved events' extent from the old ones'.
    void NoteSelectedEventShift(std::set<CStream*> duplicates, std::int64_t shiftUTicks) {
        m_shiftedStreams = std::move(duplicates);
        m_shiftUTicks = shiftUTicks;
    }
    IProjectDocument* GetDocument() const { return m_document; }

private:
    CDuperSwapper() = default;
    ~CDuperSwapper();

    BOOL DupeSingleStream(CStream* stream, CStream** duplicate);
    // The track's MIDI connections that carry the parameter of the stream's
    // envelope: removed (after leaving their groups) when the stream leaves
    // the project, made again (or rebound) when it comes back. TRUE when the
    // parameter is not one a track sends as MIDI; the failure of reading the
    // envelope's parameter; E_FAIL when a new connection cannot be made.
    static HRESULT DetachStreamMidiConnections(CStream* stream, CTrack* track);
    static HRESULT AttachStreamMidiConnection(CStream* stream);

    // The state of one selection and its duplicate before a swap and the
    // ranges that swap left them. The swap after next finds the events as
    // they were (each swap undoes the one before), so when the selections
    // are unchanged too it takes these ranges.
    struct RangeUpkeepMemo {
        CSelection* selection = nullptr;
        BOOL keepSelection = TRUE;
        std::vector<std::uint64_t> keys[2];
        CTrkEvtSelection::RangeUpkeepResult results[2];
    };
    // Any change to what the journal holds makes the memos stale.
    void ForgetRangeUpkeep();

    CSeq* m_private = nullptr;  // owned
    CSeq* m_project = nullptr;
    IProjectDocument* m_document = nullptr;
    CDict<CSelection*, CSelection*> m_selections;  // duplicates owned
    BOOL m_changed = FALSE;
    CDict<CTrack*, CTrack*> m_tracks;
    CDict<CStream*, CStream*> m_streams;
    std::map<std::int32_t, std::int32_t> m_trackPositions;
    BOOL m_timeServerDuped = FALSE;
    BOOL m_markersDuped = FALSE;
    BOOL m_notify = TRUE;
    // Indexed by the parity of the swap that recorded them.
    std::vector<RangeUpkeepMemo> m_rangeMemos[2];
    std::uint32_t m_swapCount = 0;
    // The duplicates a command's uniform shift moved; for the next swap only.
    std::set<CStream*> m_shiftedStreams;
    std::int64_t m_shiftUTicks = 0;
};

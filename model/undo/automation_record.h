// CUndoAutomationRecord: the undo step of one automation recording pass or
// snapshot. Begin duplicates, into a change journal, the envelope stream of
// every record-enabled parameter group of the active project (or makes a new
// envelope stream for a group that has none) and swaps once, so that the
// pass writes into fresh streams; ending the pass drops new streams that got
// no points and pushes the record. Undo and redo swap the journal.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "interfaces/undo_action.h"
#include "platform/com/hresult.h"

class CStream;
class IChangeJournal;
class IProjectDocument;

class CUndoAutomationRecord final : public CUndoAction {
public:
    static constexpr std::uint32_t kPassName = 17095;
    static constexpr std::uint32_t kSnapshotName = 17096;

    // E_POINTER without `out`; otherwise *out is the record and the result
    // is that of beginning the pass.
    static HRESULT Create(CUndoAutomationRecord** out, IProjectDocument* document,
                          std::int32_t flag);
    // Ends the pass; S_FALSE deletes the record (nothing to keep, discarded,
    // or never prepared).
    static HRESULT CommitOrDiscard(CUndoAutomationRecord* record, BOOL discard);

    ~CUndoAutomationRecord() override;
    CString GetName() override;
    BOOL IsDone() override { return m_state == 2; }
    BOOL IsUndone() override { return m_state == 3; }
    BOOL Undo() override;
    BOOL Redo() override;

    // Whether a track (by id) or a bus (by number) has a stream of this pass
    // with a punch-in open.
    BOOL HasActiveStream(std::int32_t trackId);
    BOOL HasActiveStream2(std::int32_t bus);
    // Whether the pass records into a bus (by identifier) at all, and whether it is writing
    // into one of that bus's streams now (a punch-in is open).
    BOOL RecordsBus(std::int32_t bus) const { return m_byBus.count(bus) ? TRUE : FALSE; }
    BOOL IsRecordingInto(std::int32_t bus) { return HasActiveStream2(bus); }

    std::int32_t GetState() const { return m_state; }

private:
    CUndoAutomationRecord() = default;
    HRESULT Begin(IProjectDocument* document, std::int32_t flag);
    HRESULT End(BOOL discard);

    std::int32_t m_state = 0;  // 0 new, 1 prepared, 2 done, 3 undone
    IChangeJournal* m_journal = nullptr;
    IProjectDocument* m_document = nullptr;
    std::uint32_t m_nameId = kPassName;
    std::map<std::int32_t, std::set<CStream*>> m_byTrack;
    std::map<std::int32_t, std::set<CStream*>> m_byBus;
};

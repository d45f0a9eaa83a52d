// CUndoHistory: a project document's list of undo records, oldest first, and
// the position up to which they are in effect: records below the position
// are done, the rest (the redo part) undone. It owns every record pushed and
// deletes it when it drops the redo part, trims the oldest or is cleared. It
// also counts the change journals alive for the document. User-interface
// thread only, except the live-journal count, which is atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/warray.h"
#include "interfaces/undo_action.h"
#include "platform/system/cstring.h"

class CUndoHistory {
public:
    static constexpr std::int32_t kDefaultMaxSteps = 128;
    // Menu texts: the Undo and Redo prefixes and the ending of the Redo text.
    static constexpr std::uint32_t kUndoPrefixText = 17158;
    static constexpr std::uint32_t kRedoPrefixText = 17160;
    static constexpr std::uint32_t kRedoSuffixText = 17161;

    // Empty; the maximum from "Undo"/"MaxUndoSteps" of the application key,
    // 128 when missing, taken as stored (0 or below keeps only the newest).
    CUndoHistory();
    // Frees the list only: the document clears the history first.
    ~CUndoHistory() = default;
    CUndoHistory(const CUndoHistory&) = delete;
    CUndoHistory& operator=(const CUndoHistory&) = delete;

    // Takes ownership of an applied record: drops the redo part, trims the
    // single oldest record when the list would exceed the maximum, appends.
    // TRUE always (a record that cannot be kept is deleted at once).
    BOOL Push(CUndoAction* record);
    BOOL GetUndoIndex(std::int32_t* index) const;
    BOOL GetRedoIndex(std::int32_t* index) const;
    BOOL CanUndo();
    BOOL CanRedo();
    // One step back or forward; the position moves only when the record
    // carried the step out. FALSE without a record to act on.
    BOOL Undo();
    BOOL Redo();
    void GetUndoText(CString* text);
    void GetRedoText(CString* text);
    BOOL DropOldest();
    // Deletes the newest record (an undone one never moves the position).
    BOOL DropNewest();
    void Clear();

    std::int32_t GetCount() const { return m_records.GetCount(); }
    CUndoAction* GetAt(std::int32_t index) const { return m_records[index]; }
    std::int32_t GetPosition() const { return m_position; }
    std::int32_t GetMaxSteps() const { return m_maxSteps; }
    void SetMaxSteps(std::int32_t steps) { m_maxSteps = steps; }

    // Change journals alive for the document.
    void AddLiveJournal() { m_liveJournals.fetch_add(1); }
    void ReleaseLiveJournal() { m_liveJournals.fetch_sub(1); }
    std::int32_t GetLiveJournalCount() const { return m_liveJournals.load(); }

private:
    CWArray<CUndoAction*> m_records;
    std::int32_t m_position = 0;
    std::int32_t m_maxSteps = kDefaultMaxSteps;
    std::atomic<std::int32_t> m_liveJournals{0};
};

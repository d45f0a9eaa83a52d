// Undo records for single events of a stream: inserting, removing and
// replacing (possibly moving to another time or stream) one event, and the
// snapshot of the bounds of every stream sharing the edited event list that
// inserting and replacing restore on undo. User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "interfaces/undo_action.h"
#include "model/events/event.h"
#include "model/time/xtime.h"

class CSelection;
class CStream;
class IChangeJournal;

class CCropSnapshot {
public:
    struct StmBounds {
        CXTime offset;
        CXTime start;
        CXTime length;
    };

    // Remembers the absolute offset, start and length of every stream
    // sharing the stream's events.
    void Take(CStream* stream);
    // Puts them back on every stream that still shares the events.
    void Restore();

private:
    CStream* m_stream = nullptr;
    std::map<CStream*, StmBounds> m_bounds;
};

class CInsertEvent final : public CUndoAction {
public:
    static constexpr std::uint32_t kNameId = 16541;
    // Inserts the event and pushes the record onto the stream's document's
    // history. FALSE when the insertion failed (nothing pushed).
    static BOOL Execute(CStream* stream, std::int32_t index, const CEvent& event, void* sender);

    CInsertEvent(CStream* stream, std::int32_t index, const CEvent& event);
    BOOL Do(void* sender);

    CString GetName() override;
    BOOL IsDone() override { return m_state == 1; }
    BOOL IsUndone() override { return m_state == 2; }
    BOOL Undo() override;
    BOOL Redo() override;

    const std::vector<CEvent>& GetCoveredEvents() const { return m_covered; }

private:
    BOOL Insert(void* sender);
    bool NeedsGuard(std::int32_t eventsBefore) const;

    std::int32_t m_state = 0;
    CStream* m_stream;
    std::int32_t m_index;
    CEvent m_event;
    std::int64_t m_tickDistance = 0;
    CCropSnapshot m_snapshot;
    BOOL m_notify = TRUE;
    std::vector<CEvent> m_covered;
};

// Removes one event. When the stream is left empty and may go, the removal
// runs through a change journal (the stream and its linked streams are
// destroyed in the project and come back when the journal swaps); otherwise
// the record keeps the event and puts it back itself.
class CRemoveEvent final : public CUndoAction {
public:
    static constexpr std::uint32_t kNameId = 16542;
    static CRemoveEvent* Create(CStream* stream, std::int32_t index, CSelection* selection,
                                BOOL deleteEmptyStream, BOOL notify);
    static BOOL Execute(CStream* stream, std::int32_t index, CSelection* selection);

    CString GetName() override;
    BOOL IsDone() override { return m_state == 1; }
    BOOL IsUndone() override { return m_state == 2; }
    BOOL Undo() override;
    BOOL Redo() override;
    // Never an edit command of the menus.
    std::int32_t GetCommandId() const { return 0; }
    BOOL UsedJournal() const { return m_journalUsed; }
    ~CRemoveEvent() override;

private:
    CRemoveEvent(CStream* stream, std::int32_t index, BOOL deleteEmptyStream, BOOL notify);
    BOOL Do(CSelection* selection);
    BOOL DoThroughJournal(CSelection* selection);
    BOOL Remove(void* sender);

    std::int32_t m_state = 0;
    IChangeJournal* m_journal = nullptr;
    CStream* m_stream;
    std::int32_t m_index;
    CEvent m_event;
    BOOL m_notify;
    BOOL m_deleteEmptyStream;
    BOOL m_journalUsed = FALSE;
};

class CModifyEvent final : public CUndoAction {
public:
    static constexpr std::uint32_t kNameId = 16624;
    static CModifyEvent* Create(CStream* source, std::int32_t sourceIndex, CStream* target,
                                const CEvent& event, void* sender, BOOL afterEqualTimes,
                                std::int32_t* targetIndex, const WCHAR* name);
    static BOOL Execute(CStream* source, std::int32_t sourceIndex, CStream* target,
                        const CEvent& event, void* sender, BOOL afterEqualTimes,
                        std::int32_t* targetIndex, const WCHAR* name);

    CString GetName() override;
    BOOL IsDone() override { return m_state == 1; }
    BOOL IsUndone() override { return m_state == 2; }
    BOOL Undo() override;
    BOOL Redo() override;

private:
    CModifyEvent(CStream* source, std::int32_t sourceIndex, CStream* target, const CEvent& event,
                 BOOL afterEqualTimes, const WCHAR* name);
    BOOL Do(void* sender, std::int32_t* targetIndex);
    // Puts the new event in place; `first` chooses the case and finds the
    // target index, later calls reuse them.
    BOOL Apply(bool first);
    BOOL Reverse();
    CEvent RelativeTo(CStream* stream, const CEvent& event) const;
    bool IsWave() const { return m_old.GetKind() == CEvent::WAVE; }
    bool TimeChanges() const;
    void NotifyBoth(void* sender);

    std::int32_t m_state = 0;
    CStream* m_source;
    std::int32_t m_sourceIndex;
    CEvent m_old;
    CStream* m_target;
    std::int32_t m_targetIndex = -1;
    CEvent m_new;
    BOOL m_afterEqualTimes;
    BOOL m_notify = TRUE;
    CString m_name;
    std::int64_t m_tickDistance = 0;
    CCropSnapshot m_snapshot;
    std::vector<CEvent> m_covered;
    enum class Case { InPlace, MoveStream, Move } m_case = Case::InPlace;
    bool m_looped = false;
    CXTime m_newOffset;
    CXTime m_oldOffset;
};

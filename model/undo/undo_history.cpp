/*
 * Keeps one list of records split by a position: Undo acts on the record just below it, Redo on
 * the record at it. A new record replaces the redo part, so after a push the position equals the
 * count. Each removal that touches the done part also lowers the position, which keeps it between
 * zero and the count.
 */
#include "model/undo/undo_history.h"

#include "foundation/settings/reg_key.h"
#include "foundation/settings/ui_hooks.h"
#include "foundation/text/string_helpers.h"

CUndoHistory::CUndoHistory() {
    CAppRegKey key(u"Undo", 0, kRegRootCurrentUser, FALSE);
    m_maxSteps = static_cast<std::int32_t>(
        key.GetDWord(u"MaxUndoSteps", static_cast<std::uint32_t>(kDefaultMaxSteps)));
}

BOOL CUndoHistory::Push(CUndoAction* record) {
    if (!record)
        return TRUE;
    // Removal shifts the next record into the same index, so the position stays put: with five
    // records and position 3, index 3 is removed twice.
    while (m_position < m_records.GetCount()) {
        CUndoAction* undone = m_records[m_position];
        m_records.RemoveAt(m_position);
        delete undone;
    }
    // At the limit of 128 the oldest goes first, leaving 127 before the append. Only one record
    // goes per push, so a limit lowered later does not shrink a longer list.
    if (m_records.GetCount() + 1 > m_maxSteps)
        DropOldest();
    if (!m_records.Add(record)) {
        // Out of memory: the history owns the record from the call on, so
        // it goes rather than leaks.
        delete record;
        return TRUE;
    }
    ++m_position;
    return TRUE;
}

BOOL CUndoHistory::GetUndoIndex(std::int32_t* index) const {
    if (m_position < 1)
        return FALSE;
    if (index)
        *index = m_position - 1;
    return TRUE;
}

BOOL CUndoHistory::GetRedoIndex(std::int32_t* index) const {
    if (m_position >= m_records.GetCount())
        return FALSE;
    if (index)
        *index = m_position;
    return TRUE;
}

BOOL CUndoHistory::CanUndo() {
    std::int32_t i = 0;
    return GetUndoIndex(&i) && m_records[i]->IsDone() ? TRUE : FALSE;
}

BOOL CUndoHistory::CanRedo() {
    std::int32_t i = 0;
    return GetRedoIndex(&i) && m_records[i]->IsUndone() ? TRUE : FALSE;
}

BOOL CUndoHistory::Undo() {
    std::int32_t i = 0;
    if (!GetUndoIndex(&i) || !m_records[i]->IsDone())
        return FALSE;
    CWaitCursorScope wait;
    // A record that refuses leaves the position alone, so the next Undo meets the same record
    // again.
    const BOOL done = m_records[i]->Undo();
    if (done)
        --m_position;
    return done;
}

BOOL CUndoHistory::Redo() {
    std::int32_t i = 0;
    if (!GetRedoIndex(&i) || !m_records[i]->IsUndone())
        return FALSE;
    CWaitCursorScope wait;
    const BOOL done = m_records[i]->Redo();
    if (done)
        ++m_position;
    return done;
}

void CUndoHistory::GetUndoText(CString* text) {
    if (!text)
        return;
    *text = LoadResString(kUndoPrefixText);
    std::int32_t i = 0;
    if (GetUndoIndex(&i))
        *text += m_records[i]->GetName();
}

void CUndoHistory::GetRedoText(CString* text) {
    if (!text)
        return;
    *text = LoadResString(kRedoPrefixText);
    std::int32_t i = 0;
    if (GetRedoIndex(&i))
        *text += m_records[i]->GetName();
    *text += LoadResString(kRedoSuffixText);
}

BOOL CUndoHistory::DropOldest() {
    if (m_records.GetCount() < 1)
        return FALSE;
    CUndoAction* oldest = m_records[0];
    m_records.RemoveAt(0);
    delete oldest;
    // Every later record moved down one index, so the position follows; at zero the dropped record
    // was an undone one.
    if (m_position >= 1)
        --m_position;
    return TRUE;
}

BOOL CUndoHistory::DropNewest() {
    const std::int32_t last = m_records.GetCount() - 1;
    if (last < 0)
        return FALSE;
    CUndoAction* newest = m_records[last];
    m_records.RemoveAt(last);
    delete newest;
    // With five records and position 5 the position becomes 4; with position 3 it stays.
    if (m_position > last)
        m_position = last;
    return TRUE;
}

void CUndoHistory::Clear() {
    while (m_records.GetCount() >= 1)
        DropOldest();
}

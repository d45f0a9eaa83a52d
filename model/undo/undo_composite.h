// CUndoComposite: one undo step made of several child records, undone last
// to first and redone first to last. CUndoCompositeNotify also tells the
// document about every track that shares the events of a given stream.
// A group owns its children. User-interface thread only.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "interfaces/undo_action.h"

class CSeq;
class CStream;

class CUndoComposite : public CUndoAction {
public:
    explicit CUndoComposite(std::uint32_t nameId);
    ~CUndoComposite() override;

    // The part of the name string after its first line break, or the whole
    // string when it has none.
    CString GetName() override;
    BOOL IsDone() override { return m_state == 0; }
    BOOL IsUndone() override { return m_state == 1; }
    // Both always answer TRUE: a child that refuses is logged and passed over.
    BOOL Undo() override;
    BOOL Redo() override;

    // Appends; the group takes ownership.
    BOOL Add(CUndoAction* record);
    // Undoes the children last to first, deleting each; the group is left
    // empty (for a command that fails half-way).
    void Rollback();

    std::int32_t GetChildCount() const { return static_cast<std::int32_t>(m_children.size()); }
    CUndoAction* GetChild(std::int32_t i) const { return m_children[static_cast<std::size_t>(i)]; }

    static CString NameFromText(const CString& text);

private:
    std::int32_t m_state = 0;  // 0 done, 1 undone
    std::uint32_t m_nameId;
    std::vector<CUndoAction*> m_children;
};

class CUndoCompositeNotify : public CUndoComposite {
public:
    CUndoCompositeNotify(std::uint32_t nameId, CStream* stream);

    BOOL Undo() override;
    BOOL Redo() override;

    const std::set<std::int32_t>& GetTrackIds() const { return m_trackIds; }

private:
    void NotifyTracks();

    std::set<std::int32_t> m_trackIds;
    CSeq* m_seq = nullptr;
};

/*
 * Runs a list of child records as one undo step and picks the display name out of a resource
 * string. Undo walks the children backwards and Redo walks them forwards, so children added in the
 * order they were applied meet the state they expect. The notifying variant collects the project
 * and track ids once, at construction, and reuses them after every Undo and Redo, while the
 * document is looked up afresh each time.
 */
#include "model/undo/undo_composite.h"

#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "foundation/threads/debug_log.h"
#include "model/undo/undo_records_support.h"
#include "model/undo/undo_services.h"

namespace {

void LogRefusal(const char* step, std::int32_t child) {
    CSeq::GetLog().Warning("Undo group: child record %d refused to %s", child, step);
}

}  // namespace

CUndoComposite::CUndoComposite(std::uint32_t nameId) : m_nameId(nameId) {}

CUndoComposite::~CUndoComposite() {
    for (CUndoAction* child : m_children)
        delete child;
}

// For "Move\nMove Notes" the break is at index 4, so Mid(5) gives "Move Notes".
CString CUndoComposite::NameFromText(const CString& text) {
    const int newline = text.Find(u'\n');
    if (newline < 0)
        return text;
    return text.Mid(newline + 1);
}

CString CUndoComposite::GetName() {
    // Returned by value: every group has its own text.
    return NameFromText(CString(LoadResString(m_nameId)));
}

BOOL CUndoComposite::Undo() {
    m_state = 1;
    // The test lowers `i` before the body runs: three children give 2, 1, 0, and an empty group
    // never enters the loop, so the unsigned index is not used after wrapping.
    for (std::size_t i = m_children.size(); i-- > 0;) {
        if (!m_children[i]->Undo())
            LogRefusal("undo", static_cast<std::int32_t>(i));
    }
    return TRUE;
}

BOOL CUndoComposite::Redo() {
    m_state = 0;
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        if (!m_children[i]->Redo())
            LogRefusal("redo", static_cast<std::int32_t>(i));
    }
    return TRUE;
}

BOOL CUndoComposite::Add(CUndoAction* record) {
    if (!record)
        return FALSE;
    m_children.push_back(record);
    return TRUE;
}

void CUndoComposite::Rollback() {
    while (!m_children.empty()) {
        CUndoAction* child = m_children.back();
        m_children.pop_back();
        // The child is already off the list, so the new size equals its former index: the last of
        // three logs as 2.
        if (!child->Undo())
            LogRefusal("undo", static_cast<std::int32_t>(m_children.size()));
        delete child;
    }
}

CUndoCompositeNotify::CUndoCompositeNotify(std::uint32_t nameId, CStream* stream)
    : CUndoComposite(nameId) {
    if (!stream)
        return;
    m_seq = undo_records::SeqOfStream(stream);
    undo_records::CollectSharingTracks(stream, m_seq, &m_trackIds);
}

BOOL CUndoCompositeNotify::Undo() {
    CUndoComposite::Undo();
    NotifyTracks();
    return TRUE;
}

BOOL CUndoCompositeNotify::Redo() {
    CUndoComposite::Redo();
    NotifyTracks();
    return TRUE;
}

void CUndoCompositeNotify::NotifyTracks() {
    IProjectDocument* doc = m_seq ? GetDocFromSeq(m_seq) : nullptr;
    if (!doc)
        return;
    for (const std::int32_t id : m_trackIds)
        doc->Notify(nullptr, IProjectDocument::kHintTrackTouched, id);
}

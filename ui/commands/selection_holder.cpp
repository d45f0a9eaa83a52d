#include "ui/commands/selection_holder.h"

#include <set>

#include "interfaces/project_document.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "ui/commands/command.h"

namespace {
constexpr std::int32_t kHintSelectionChanged = 13;
}  // namespace

CTrkEvtSelectionHolder::CTrkEvtSelectionHolder(CSeq* seq, IProjectDocument* document)
    : m_seq(seq), m_document(document), m_selection(seq, document) {}

void CTrkEvtSelectionHolder::Refresh(std::int32_t argument) {
    m_selection.FlushDeferredRecompute();
    if (m_document)
        m_document->Notify(nullptr, kHintSelectionChanged, argument);
}

void CTrkEvtSelectionHolder::OnDocumentHint(std::int32_t hint, std::intptr_t) {
    if (hint != IProjectDocument::kHintTrackListChanged || !m_seq)
        return;
    // Copied first: unselecting changes the set being walked.
    const std::set<std::int32_t> selected = m_selection.GetSelectedTracks();
    for (std::int32_t id : selected) {
        if (!m_seq->HasTrackId(id))
            m_selection.SelectTrackId(id, FALSE);
    }
}

void CTrkEvtSelectionHolder::SetTimeServer(ITimeServer* server) {
    m_selection.SetTimeConverter(server);
}

void CTrkEvtSelectionHolder::DropContents() {
    for (CStream* stream : m_selection.GetStreams())
        m_selection.ForgetStream(stream);
}

BOOL CTrkEvtSelectionHolder::RunInteractive(CUndoAction* command) {
    auto* edit = dynamic_cast<CCommand*>(command);
    return edit ? edit->RunInteractive(&m_selection) : FALSE;
}

CTrkEvtSelectionHolders& GetSelectionHolders() {
    static CTrkEvtSelectionHolders holders;
    return holders;
}

BOOL CTrkEvtSelectionHolder::GetSelectedRange(std::int64_t* from, std::int64_t* thru) {
    if (m_selection.IsEmpty())
        return FALSE;
    if (from)
        *from = m_selection.GetFrom().GetTicks64();
    if (thru)
        *thru = m_selection.GetThru().GetTicks64();
    return TRUE;
}

/*
 * Connects plug-in menus to the undoable filter commands: it answers questions about recording and
 * selection, creates the commands, runs them and notifies documents. The selection queries and
 * RunCommand go from a base document through its sequence to the project document, and a missing
 * link on that path yields false or no action. A created command belongs to the caller until it is
 * passed to RunCommand, which takes it over, or to DeleteCommand.
 */
#include "audio/plugins/commands/plugin_apply_host.h"

#include <memory>
#include <new>

#include "audio/plugins/commands/cmd_aud_am_filter.h"
#include "audio/plugins/commands/cmd_midi_filter.h"
#include "interfaces/engine_state.h"
#include "interfaces/mfx_filters.h"
#include "interfaces/project_document.h"
#include "model/seq/seq_services.h"
#include "model/undo/undo_history.h"
#include "model/undo/undo_services.h"
#include "platform/media/filter_graph.h"
#include "ui/commands/cmd_aud_base.h"
#include "ui/commands/selection.h"
#include "ui/framework/views/base_document.h"

namespace {

IProjectDocument* ProjectDocumentOf(CBaseDocument* document) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    return seq ? GetDocFromSeq(seq) : nullptr;
}

CTrkEvtSelection* SelectionOf(CBaseDocument* document) {
    IProjectDocument* project = ProjectDocumentOf(document);
    return project ? dynamic_cast<CTrkEvtSelection*>(project->GetSelection()) : nullptr;
}

bool AnyEventsSelected(const CTrkEvtSelection& selection) {
    for (CStream* stream : selection.GetStreams()) {
        if (selection.HasSelectedEvents(stream))
            return true;
    }
    return false;
}

}  // namespace

// Without a registered engine state the answer is false.
bool CPlugInApplyHost::IsRecording() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine && engine->IsRecording();
}

bool CPlugInApplyHost::HasSelectedEvents(CBaseDocument* document) {
    const CTrkEvtSelection* selection = SelectionOf(document);
    return selection && AnyEventsSelected(*selection);
}

bool CPlugInApplyHost::HasSelectedTracksOrEvents(CBaseDocument* document) {
    const CTrkEvtSelection* selection = SelectionOf(document);
    return selection && (!selection->GetSelectedTracks().empty() || AnyEventsSelected(*selection));
}

CCommand* CPlugInApplyHost::CreateAudioFilterCommand(IUnknown* filter, const CLSID& clsid,
                                                     std::uint32_t commandId) {
    // This reference lasts only for the call; the command's constructor adds its own. Null comes
    // back for a null filter, for an object without the interface and when memory runs out.
    platform::com::ComPtr<IBaseFilter> base;
    if (!filter ||
        FAILED(filter->QueryInterface(platform::com::uuidof<IBaseFilter>(),
                                      platform::com::ppvArg(base.GetAddressOf()))))
        return nullptr;
    return new (std::nothrow) CCmdAudAMFilter(base.Get(), clsid, commandId);
}

CCommand* CPlugInApplyHost::CreateMidiFilterCommand(IUnknown* effect, const CLSID& clsid,
                                                    std::uint32_t commandId) {
    platform::com::ComPtr<IMfxEventFilter> filter;
    if (!effect ||
        FAILED(effect->QueryInterface(platform::com::uuidof<IMfxEventFilter>(),
                                      platform::com::ppvArg(filter.GetAddressOf()))))
        return nullptr;
    return new (std::nothrow) CCmdMidiFilter(filter.Get(), clsid, commandId);
}

void CPlugInApplyHost::RunCommand(CBaseDocument* document, CCommand* command) {
    // Ownership is taken before any check, so the command is also destroyed on the early return.
    std::unique_ptr<CCommand> owned(command);
    IProjectDocument* project = ProjectDocumentOf(document);
    CSelection* selection = project ? project->GetSelection() : nullptr;
    CUndoHistory* history = project ? project->GetUndoHistory() : nullptr;
    if (!owned || !selection || !history)
        return;
    // Only a command that succeeded and reports itself done passes to the history, which then owns
    // it; a cancelled or failed one is deleted here.
    if (owned->RunInteractive(selection) && owned->IsDone())
        history->Push(owned.release());
}

void CPlugInApplyHost::DeleteCommand(CCommand* command) {
    delete command;
}

bool CPlugInApplyHost::FormatLastAudioError(std::u16string* text) {
    // The leading colons pick the free function; without them the method would call itself.
    return ::FormatLastAudioError(text);
}

void CPlugInApplyHost::NotifyAllDocuments(std::uint32_t hint, std::intptr_t argument) {
    std::vector<IProjectDocument*> documents;
    // A document source, when set, decides alone who is notified, even if it returns an empty
    // list. The engine's current sequence is used only when no source is set.
    if (m_documents) {
        documents = m_documents();
    } else if (ISeqEngineState* engine = GetSeqEngineState()) {
        if (CSeq* seq = engine->GetCurrentSeq())
            documents.push_back(GetDocFromSeq(seq));
    }
    for (IProjectDocument* document : documents) {
        // Null entries are skipped, as either source can put one in the list.
        if (document)
            document->Notify(nullptr, static_cast<std::int32_t>(hint), argument);
    }
}

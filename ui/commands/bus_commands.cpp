/*
 * Inserts, deletes and reorders buses through the project's topology and tells the views after
 * each change. Insertion and deletion run as commands that keep an HRESULT, which the document's
 * bus operations read before deleting the command. Moving is different: its record applies itself,
 * goes into the undo history and can be undone and redone. The install function connects the
 * operations and the two insert menu items to the document.
 */
#include "ui/commands/bus_commands.h"

#include <new>
#include <utility>

#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/audio_bus.h"
#include "interfaces/effect_props_views.h"
#include "interfaces/effects_bin.h"
#include "interfaces/project_document.h"
#include "interfaces/topology_manager.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "model/undo/undo_history.h"
#include "platform/com/unknown.h"
#include "platform/ui/cmd_target.h"
#include "ui/commands/track_commands.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace commands {

namespace {

// Null when the document or its sequence is missing, so a topology that is not null also proves
// that the document is there.
ITopologyManager* BusTopologyOf(IProjectDocument* document) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    return seq ? seq->GetTopology() : nullptr;
}

// The property windows of the bus's effects close before the bus goes.
void CloseBusEffectViews(IAudioBus* bus) { CloseEffectPropsViewsOf(bus ? bus->GetEffectsBin() : nullptr); }

}  // namespace

// --- CInsertBus ---

BOOL CInsertBus::Do() {
    m_result = InsertBus();
    return SUCCEEDED(m_result) ? TRUE : FALSE;
}

// The bus is created first and moved afterwards, because its index is known only once the topology
// holds it.
HRESULT CInsertBus::InsertBus() {
    ITopologyManager* topology = BusTopologyOf(m_document);
    if (!topology)
        return E_FAIL;
    std::int32_t id = -1;
    IAudioBus* made = nullptr;
    const HRESULT hr = CreateBusNode(topology, m_kind, m_creation, &id, &made);
    if (FAILED(hr))
        return hr;
    std::int32_t at = -1;
    // A negative position leaves the bus where it was created. If it landed at index 4 and
    // position 1 was asked for, this moves 4 to 1. A failed move is ignored: the bus exists, so
    // the insertion still counts as done.
    if (m_position >= 0 && SUCCEEDED(topology->GetBusIndex(m_kind, id, &at)) && at != m_position)
        topology->MoveBus(m_kind, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(m_position));
    // The topology keeps its buses; the caller borrows the new one.
    if (m_bus)
        *m_bus = made;
    // Sent after the move, so the views read the final order.
    m_document->Notify(nullptr, kHintBusesChanged, -1);
    return hr;
}

// --- CDeleteBus ---

BOOL CDeleteBus::Do() {
    m_result = DeleteBus();
    return SUCCEEDED(m_result) ? TRUE : FALSE;
}

// Turns the list index into a bus id, warns the views, closes the effect windows, deletes the node
// and then reports the new list.
HRESULT CDeleteBus::DeleteBus() {
    if (!m_document)
        return E_POINTER;
    ITopologyManager* topology = BusTopologyOf(m_document);
    std::int32_t id = -1;
    std::uint32_t kind = 0;
    // A failure is held rather than returned here, because the deleting hint goes out in either
    // case.
    HRESULT hr = topology ? GetBusAtIndex(topology, m_index, &id, &kind, TRUE) : E_FAIL;
    // The views let go of the bus's strip before anything changes. They know strips by object
    // id, so the hint carries the bus's id (-1, which names no strip, when there is no such bus);
    // the list index could name some other strip, a track's among them.
    m_document->Notify(nullptr, kHintBusDeleting, SUCCEEDED(hr) ? static_cast<std::intptr_t>(id) : -1);
    if (FAILED(hr))
        return hr;
    // Begun only after the views have had the deleting hint; it is held through the closing hint
    // below.
    CSeqEditGuard guard(m_document->GetSeq(), CSeqEditGuard::kNotifyDocument);
    IAudioBus* bus = nullptr;
    if (FAILED(hr = topology->GetBus(id, &bus)))
        return hr;
    CloseBusEffectViews(bus);
    if (FAILED(hr = DeleteBusNode(topology, id)))
        return hr;
    m_document->Notify(nullptr, kHintBusesChanged, -1);
    return S_OK;
}

// --- CCmdMoveBus ---

CString CCmdMoveBus::GetName() { return CString(LoadResString(kNameString)); }

// Shared by Apply, Undo and Redo; Undo swaps the two indexes. The views hear of the change only
// when the topology accepted it.
BOOL CCmdMoveBus::MoveBus(std::uint32_t from, std::uint32_t to) {
    ITopologyManager* topology = BusTopologyOf(m_document);
    if (!topology || FAILED(topology->MoveBus(m_kind, from, to)))
        return FALSE;
    m_document->Notify(nullptr, kHintBusesChanged, -1);
    return TRUE;
}

BOOL CCmdMoveBus::Apply() {
    if (!MoveBus(m_from, m_to))
        return FALSE;
    // State 1 means the move is in effect, 2 that it has been taken back.
    m_state = 1;
    return TRUE;
}

BOOL CCmdMoveBus::Undo() {
    // Without a document the guard gets a null sequence, and MoveBus then fails without changing
    // anything.
    CSeqEditGuard guard(m_document ? m_document->GetSeq() : nullptr, CSeqEditGuard::kNotifyDocument);
    if (MoveBus(m_to, m_from))
        m_state = 2;
    // Answers from the state: a failed move back leaves it at 1 and gives FALSE.
    return m_state == 2 ? TRUE : FALSE;
}

BOOL CCmdMoveBus::Redo() {
    if (MoveBus(m_from, m_to))
        m_state = 1;
    return m_state == 1 ? TRUE : FALSE;
}

// --- entry points ---

CInsertBus* RunInsertBus(IProjectDocument* document, IAudioBus** bus, std::int32_t kind, std::int32_t position,
                         std::uint32_t creation) {
    // The caller owns the command and must delete it. It comes back even when the insertion
    // failed, so that its result can be read; null means only that memory ran out.
    auto* command = new (std::nothrow) CInsertBus(document, kind, bus, position, creation);
    if (command)
        command->Run();
    return command;
}

CDeleteBus* RunDeleteBus(IProjectDocument* document, std::uint32_t index) {
    auto* command = new (std::nothrow) CDeleteBus(document, index);
    if (command)
        command->Run();
    return command;
}

// On success the record stays with the history and is not deleted here.
BOOL DoMoveBus(IProjectDocument* document, std::int32_t kind, std::uint32_t from, std::uint32_t to) {
    auto* record = new (std::nothrow) CCmdMoveBus(document, kind, from, to);
    if (!record)
        return FALSE;
    if (!record->Apply()) {
        delete record;
        return FALSE;
    }
    CUndoHistory* history = document->GetUndoHistory();
    // A move that cannot be undone is not kept. With 2 to 5 applied and the push refused, Undo
    // moves 5 back to 2 before the record is deleted.
    if (!history || !history->Push(record)) {
        record->Undo();
        delete record;
        return FALSE;
    }
    return TRUE;
}

void InstallBusCommandRows(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    // The operations answer what the command did (a failed insertion or deletion is reported as
    // such, not as success).
    doc.SetBusOperations(
        [d](IAudioBus** bus, std::int32_t kind, std::int32_t position, std::uint32_t creation) -> HRESULT {
            // The new bus reaches the caller through the bus argument, so the command can go as
            // soon as its result has been read.
            CInsertBus* command = RunInsertBus(d, bus, kind, position, creation);
            const HRESULT hr = command ? command->GetResult() : E_OUTOFMEMORY;
            delete command;
            return hr;
        },
        [d](std::uint32_t index) -> HRESULT {
            CDeleteBus* command = RunDeleteBus(d, index);
            const HRESULT hr = command ? command->GetResult() : E_OUTOFMEMORY;
            delete command;
            return hr;
        });
    for (const auto& [id, creation] : {std::pair<UINT, std::uint32_t>{kCmdInsertAudioBus, 1},
                                       std::pair<UINT, std::uint32_t>{kCmdInsertSurroundBus, 3}}) {
        // A plain copy for the lambda, since a structured binding cannot be captured before C++20.
        const std::uint32_t value = creation;
        doc.AddCommandRow(id, [d, value] {
            IAudioBus* bus = nullptr;
            d->InsertBus(&bus, IAudioBus::kAuxBus, -1, value);
            // The pointer stays null when no bus was made, and then no added hint is sent.
            if (bus)
                d->Notify(nullptr, kHintBusAdded, bus->GetId());
        });
        doc.AddUpdateRow(id, [](CCmdUI* ui) { ui->Enable(shell::IsTransportRecording() ? FALSE : TRUE); });
    }
}

}  // namespace commands

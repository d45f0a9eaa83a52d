#include "ui/commands/track_clone.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/audio_processor.h"
#include "interfaces/automation.h"
#include "interfaces/edit_command_prompts.h"
#include "interfaces/effects_bin.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/topology_manager.h"
#include "model/seq/bus_routing.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/dupe_swap_records.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "platform/com/guid.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/dialog.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/edit_prompts.h"
#include "ui/commands/track_commands.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/track_folder_commands.h"

namespace commands {

namespace {

using platform::com::ComPtr;

constexpr GUID kSendLevel = platform::com::guidOf("934C883C-1D13-11D4-854E-009027DC745A");
constexpr GUID kSendPan = platform::com::guidOf("E7C35994-2A89-11D4-8552-009027DC745A");
constexpr std::int32_t kViewHintTracks = 20;
constexpr std::int32_t kViewHintSends = 22;

// The stream ids of a node's outputs in output order; empty when the node cannot be asked.
std::vector<std::int32_t> OutputIds(ITopologyManager* topology, std::int32_t nodeId) {
    std::vector<std::int32_t> ids;
    IAudioProcessor* node = nullptr;
    std::uint32_t count = 0;
    if (FAILED(topology->GetNode(nodeId, &node, nullptr)) || !node || FAILED(node->GetOutputCount(&count)))
        return ids;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int32_t id = 0;
        if (FAILED(node->GetOutputId(i, &id)))
            return {};
        ids.push_back(id);
    }
    return ids;
}

// Gives the copy's send the value the source's send has for one send parameter (a send's
// parameters are numbered by the stream id of the output that carries it).
void CopySendParameter(CTrack* source, std::int32_t sourceSend, CTrack* copy, std::int32_t copySend,
                       const GUID& parameter) {
    ComPtr<IParamConnectionGroup> from;
    double value = 0.0, offset = 0.0;
    if (SUCCEEDED(source->FindParamGroup(from.GetAddressOf(), parameter, static_cast<std::uint32_t>(sourceSend),
                                         GUID_NULL, GUID_NULL)) &&
        from) {
        from->GetValue(&value);
        from->GetOffsetValue(&offset);
    }
    ComPtr<IParamConnectionGroup> to;
    if (SUCCEEDED(copy->FindParamGroup(to.GetAddressOf(), parameter, static_cast<std::uint32_t>(copySend), GUID_NULL,
                                       GUID_NULL)) &&
        to)
        to->NotifyEx(nullptr, value, offset);
}

// Feeds each copy to the bus the source's main output feeds and gives it a send to every bus a
// send of the source feeds, switched and placed before or after the fader as the source's, at
// the source's levels. FALSE when the routing cannot be read; *sendsMade tells whether any send
// was made.
bool CopyRouting(CSeq* seq, CTrack* source, const std::vector<CTrack*>& copies, bool* sendsMade) {
    ITopologyManager* topology = seq->GetTopology();
    if (!topology)
        return false;
    const std::int32_t sourceId = source->GetIndex();
    std::vector<std::int32_t> targets;
    if (FAILED(GetNodeSendTargets(topology, sourceId, &targets)))
        return false;
    const std::vector<std::int32_t> outputs = OutputIds(topology, sourceId);
    if (outputs.size() != targets.size())
        return false;
    for (CTrack* copy : copies) {
        const std::int32_t copyId = copy->GetIndex();
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (targets[i] < 0)
                continue;
            if (i == 0) {
                CopyOutputRouting(topology, sourceId, copyId);
                continue;
            }
            IAudioBus* bus = nullptr;
            if (FAILED(topology->GetBus(targets[i], &bus)) || !bus)
                continue;
            std::int32_t send = 0;
            if (FAILED(AddSend(topology, copyId, bus, 0, 0, &send, nullptr)))
                continue;
            *sendsMade = true;
            const HRESULT post = topology->GetSendPrePost(sourceId, outputs[i]);
            if (post == S_OK || post == S_FALSE)
                topology->SetSendPrePost(copyId, send, post == S_OK ? TRUE : FALSE);
            const HRESULT on = IsBusEnabled(topology, sourceId, outputs[i]);
            if (on == S_OK || on == S_FALSE)
                SetBusEnabled(topology, copyId, send, on == S_OK ? TRUE : FALSE);
            topology->UpdateNode(copyId, 1);
            CopySendParameter(source, outputs[i], copy, send, kSendLevel);
            CopySendParameter(source, outputs[i], copy, send, kSendPan);
        }
    }
    return true;
}

// The copy's plug-in that stands for the source's plug-in `instance` of class `clsid`: the one at
// the same place of the copy's effects when it has that class, else the copy's first of that
// class. GUID_NULL when the copy holds none.
GUID CopysPlugIn(CTrack* source, CTrack* copy, const GUID& instance, const GUID& clsid) {
    IEffectsBin* from = source->GetStrip().GetOutputDevice(FALSE);
    IEffectsBin* to = copy->GetStrip().GetOutputDevice(FALSE);
    if (!to)
        return GUID_NULL;
    std::int32_t place = -1;
    for (std::int32_t i = 0; from && i < from->GetEffectCount(); ++i) {
        PlugInReference reference;
        if (SUCCEEDED(from->GetEffectReference(i, &reference)) && reference.instance == instance) {
            place = i;
            break;
        }
    }
    PlugInReference reference;
    if (place >= 0 && SUCCEEDED(to->GetEffectReference(place, &reference)) && reference.clsid == clsid)
        return reference.instance;
    for (std::int32_t i = 0; i < to->GetEffectCount(); ++i)
        if (SUCCEEDED(to->GetEffectReference(i, &reference)) && reference.clsid == clsid)
            return reference.instance;
    return GUID_NULL;
}

// A copied envelope on a plug-in parameter still names the source's plug-in; it is pointed at
// the copy's own instance of that plug-in so the copy's envelope moves the copy's effect.
void RebindPlugInEnvelopes(CTrack* source, CTrack* copy) {
    for (std::int32_t s = 0; s < copy->GetStreamCount(); ++s) {
        CStream* stream = copy->GetStreamAt(s);
        if (!stream || !stream->HasEnvelopeObject())
            continue;
        ComPtr<IParamConnectionEnvelope> envelope;
        envelope.Attach(stream->GetEnvelopeConnection());
        if (!envelope)
            continue;
        GUID category = GUID_NULL, clsid = GUID_NULL;
        if (FAILED(envelope->GetCategoryAttributes(&category, &clsid)) || category != CATEGORY_PLUGIN)
            continue;
        GUID kind = GUID_NULL, instance = GUID_NULL;
        INT number = 0;
        if (FAILED(envelope->GetContainerAttributes(&kind, &number, &instance)))
            continue;
        const GUID own = CopysPlugIn(source, copy, instance, clsid);
        stream->ReleaseEnvelopeConnection();
        if (FAILED(envelope->Lock(TRUE)))
            continue;
        INT copyId = copy->GetTrackId();
        GUID target = own;
        envelope->SetContainerAttributes(&kind, kind == CONTAINER_TRACK ? copyId : number, &target);
        envelope->Lock(FALSE);
        // Without a plug-in of its own (a copy made without its effects) the envelope keeps its
        // events but names no plug-in and is joined to nothing: it never moves the source's.
        if (own != GUID_NULL)
            envelope->BindToConnectionGroup();
    }
}

std::int32_t PositionOf(const std::vector<std::int32_t>& order, std::int32_t id) {
    const auto it = std::find(order.begin(), order.end(), id);
    return it == order.end() ? -1 : static_cast<std::int32_t>(it - order.begin());
}

}  // namespace

BOOL CloneTrack(CQuorvaneDoc* doc, std::int32_t position, std::int32_t sourceId, const CloneParts& parts,
                std::int32_t repetitions) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CTrack* source = nullptr;
    if (!seq || FAILED(seq->GetTrackById(sourceId, &source)) || !source || repetitions < 1)
        return FALSE;
    ITopologyManager* topology = seq->GetTopology();
    if (!topology)
        return FALSE;
    auto composite = std::make_unique<CUndoComposite>(kCmdTrackClone);
    CSeq* working = nullptr;
    std::unique_ptr<CUndoDupeAndSwap> record(
        CUndoDupeAndSwap::CreateForObjects(kCmdTrackClone, doc->GetSelection(), seq, &working));
    auto* journal = record ? dynamic_cast<CDuperSwapper*>(record->GetJournal()) : nullptr;
    if (!journal || !working)
        return FALSE;
    const std::int32_t clipMode = !parts.events ? 0 : parts.linked ? 1 : 2;
    std::vector<std::int32_t> oldOrder;
    seq->GetTrackIds(&oldOrder, FALSE);

    std::vector<std::int32_t> ids;
    for (std::int32_t n = 0; n < repetitions; ++n) {
        std::int32_t id = -1;
        if (FAILED(topology->GetNextTrackId(&id, TRUE)) || id < 0 || seq->HasTrackId(id))
            return FALSE;
        CTrack* copy = source->Clone(working, clipMode, 0, 0, id, parts.effects, nullptr, 1, FALSE);
        if (!copy)
            return FALSE;
        RebindPlugInEnvelopes(source, copy);
        journal->AddNewTrack(copy, -1);
        for (std::int32_t s = 0; s < copy->GetStreamCount(); ++s)
            journal->AddNewStream(copy->GetStreamAt(s));
        ids.push_back(id);
    }
    // The copies enter the project after its last track.
    if (!record->ApplyOnce())
        return FALSE;
    std::vector<CTrack*> copies;
    for (std::int32_t id : ids) {
        CTrack* copy = nullptr;
        if (FAILED(seq->GetTrackById(id, &copy)) || !copy) {
            record->Undo();
            return FALSE;
        }
        copies.push_back(copy);
    }
    composite->Add(record.release());

    // A copy plays its audio as wide as the source.
    if (IAudTrack* from = source->GetAudioTrack())
        for (CTrack* copy : copies)
            if (IAudTrack* to = copy->GetAudioTrack())
                to->SetInterleave(from->GetSourceChannelCount());

    std::vector<std::int32_t> current;
    seq->GetTrackIds(&current, FALSE);
    std::vector<std::int32_t> wanted = oldOrder;
    std::size_t at = static_cast<std::size_t>(std::clamp<std::int32_t>(position, 0, static_cast<std::int32_t>(oldOrder.size())));
    for (std::int32_t id : ids)
        wanted.insert(wanted.begin() + static_cast<std::ptrdiff_t>(at++), id);
    auto order = std::make_unique<CCmdTrackOrder>(doc, current, wanted, 0, 1);
    if (!order->ApplyOrder(wanted)) {
        composite->Rollback();
        return FALSE;
    }
    composite->Add(order.release());

    bool sendsMade = false;
    if (source->IsAudioTrack() && !CopyRouting(seq, source, copies, &sendsMade)) {
        composite->Rollback();
        return FALSE;
    }
    if (parts.settings) {
        for (CTrack* copy : copies) {
            source->CopySettingsFrom(copy);
            if (source->GetStrip().freezeState != 0)
                copy->GetStrip().SetFreezeState(0);
        }
    }

    // Copies placed where a folder's track stood go into that folder.
    std::int32_t folderId = -1;
    CFolderTrackColl* folders = seq->GetFolderColl();
    if (folders && position >= 0 && static_cast<std::size_t>(position) < oldOrder.size() &&
        folders->FindFolderOfTrack(oldOrder[static_cast<std::size_t>(position)], &folderId) != S_OK)
        folderId = -1;
    if (folderId != -1) {
        for (std::int32_t id : ids) {
            auto move = std::make_unique<CCmdMoveTrack>(doc);
            move->m_from = move->m_to = PositionOf(wanted, id);
            move->m_fromFolder = -1;
            move->m_toFolder = folderId;
            if (move->Apply())
                composite->Add(move.release());
        }
    }
    if (sendsMade)
        doc->Notify(nullptr, kViewHintSends, -1);
    doc->GetUndoHistory()->Push(composite.release());
    return TRUE;
}

BOOL CloneCurrentTrack(CQuorvaneDoc* doc, const CloneParts& parts, std::int32_t position, std::int32_t repetitions) {
    if (!doc || position < 0 || position > doc->GetTrackCount(FALSE))
        return FALSE;
    if (!parts.events && !parts.settings && !parts.effects)
        return FALSE;
    const std::int32_t current = doc->GetCurrentTrack();
    if (!doc->HasTrack(current))
        return FALSE;
    if (!CloneTrack(doc, position, current, parts, repetitions))
        return FALSE;
    doc->Notify(nullptr, kViewHintTracks, -1);
    return TRUE;
}

namespace {

// The current track, or null.
CTrack* CurrentTrack(CQuorvaneDoc* doc) {
    CTrack* track = nullptr;
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq || !doc->HasTrack(doc->GetCurrentTrack()) || FAILED(seq->GetTrackById(doc->GetCurrentTrack(), &track)))
        return nullptr;
    return track;
}

// Asks for the clone's parts and place in the clone dialog, with events offered only when the
// track has any and the place just after the track; false when the user cancels or no dialog
// is registered.
bool AskCloneChoice(CQuorvaneDoc* doc, CTrack* track, CloneChoice* choice) {
    IEditCommandPrompts* prompts = GetEditCommandPrompts();
    if (!prompts)
        return false;
    choice->events = track->GetStreamCount() > 0 ? TRUE : FALSE;
    choice->firstPosition = doc->GetTrackIndex(track->GetIndex()) + 2;
    return prompts->RunCloneTrack(doc->GetTrackCount(FALSE), choice) == IDOK;
}

}  // namespace

BOOL RunTrackCloneCommand(CQuorvaneDoc* doc) {
    CTrack* track = CurrentTrack(doc);
    CloneChoice choice;
    if (!track || !AskCloneChoice(doc, track, &choice))
        return FALSE;
    const bool hasStreams = track->GetStreamCount() > 0;
    CloneParts parts{choice.events && hasStreams, choice.settings, choice.effects, choice.linked};
    CSeqEditGuard guard(doc->GetSeq(), CSeqEditGuard::kNotifyDocument);
    CloneCurrentTrack(doc, parts, choice.firstPosition - 1, choice.repetitions);
    return TRUE;
}

BOOL ScriptCloneCurrentTrack(CQuorvaneDoc* doc, const CloneParts& given) {
    CTrack* track = CurrentTrack(doc);
    if (!track)
        return FALSE;
    CloneParts parts = given;
    if (track->GetStreamCount() == 0)
        parts.events = FALSE;
    return CloneCurrentTrack(doc, parts, doc->GetTrackCount(FALSE), 1);
}

BOOL ScriptCloneCurrentTrackByDialog(CQuorvaneDoc* doc) {
    CTrack* track = CurrentTrack(doc);
    CloneChoice choice;
    if (!track || !AskCloneChoice(doc, track, &choice))
        return FALSE;
    return ScriptCloneCurrentTrack(doc, CloneParts{choice.events, choice.settings, choice.effects, choice.linked});
}

void InstallTrackCloneRow(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(kCmdTrackClone, [d] { RunTrackCloneCommand(d); });
    doc.AddUpdateRow(kCmdTrackClone, [d](CCmdUI* ui) { ui->Enable(CurrentTrack(d) ? TRUE : FALSE); });
}

}  // namespace commands

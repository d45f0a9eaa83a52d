#include "ui/commands/doc_catalogue_rows.h"

#include <cstdint>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/automation.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/time/xtime.h"
#include "platform/com/unknown.h"
#include "platform/ui/cmd_target.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace commands {

namespace {

using platform::com::ComPtr;

constexpr std::int32_t kCatalogueHintSettings = 6;

CTrkEvtSelection* CatalogueSelectionOf(CQuorvaneMFCDoc& doc) {
    CSelection* selection = doc.GetSelection();
    return selection && selection->IsTrackEventSelection() ? static_cast<CTrkEvtSelection*>(selection) : nullptr;
}

bool CatalogueSameTime(const CXTime& a, const CXTime& b) { return !(a < b) && !(b < a); }

// The loop points as the selection: an inverted loop gives the empty range at its start and
// keeps the selected tracks; otherwise the focused view's tracks are taken first unless the
// range is empty.
void LoopRangeToSelection(CQuorvaneMFCDoc& doc) {
    CSeq* seq = doc.GetSeq();
    CTrkEvtSelection* selection = CatalogueSelectionOf(doc);
    if (!seq || !selection)
        return;
    ITimeServer* times = seq->GetTimeServer();
    const std::int64_t start = CXTime(times, seq->GetLoopStart()).GetSamples(nullptr, 0);
    const std::int64_t end = CXTime(times, seq->GetLoopEnd()).GetSamples(nullptr, 0);
    std::int64_t thru = end;
    if (start > end)
        thru = start;
    else if (start != end)
        selection->SyncTracksFromFocusedView();
    CXTime from(times, std::int32_t{0});
    CXTime to(times, std::int32_t{0});
    from.SetSamples(start, 0);
    to.SetSamples(thru, 0);
    selection->SetTimeRange(&from, &to, 0);
    doc.NotifySelectionChanged(nullptr);
}

// The play range (the shuttle's From and Thru) as the selection; Thru before From becomes From.
void ShuttleRangeToSelection(CQuorvaneMFCDoc& doc) {
    CSeq* seq = doc.GetSeq();
    CTrkEvtSelection* selection = CatalogueSelectionOf(doc);
    if (!seq || !selection)
        return;
    const CSeqShuttleProps shuttle(seq->GetShuttleProps());
    ITimeServer* times = seq->GetTimeServer();
    const CXTime from(times, shuttle.from);
    CXTime thru(times, shuttle.thru);
    if (from.IsAfter(thru))
        thru = from;
    if (!CatalogueSameTime(from, thru))
        selection->SyncTracksFromFocusedView();
    selection->SetTimeRange(&from, &thru, 0);
    doc.NotifySelectionChanged(nullptr);
}

void FlipDocumentSwitch(CQuorvaneMFCDoc& doc) {
    doc.SetDocumentSwitch(!doc.GetDocumentSwitch());
    if (CSelection* selection = doc.GetSelection())
        selection->SelectNone();
    doc.Notify(nullptr, CQuorvaneDoc::kHintSelection, 0);
}

ComPtr<IParamConnectionGroups> CatalogueGroupsOf(CQuorvaneMFCDoc& doc) {
    ComPtr<IParamConnectionGroups> groups;
    if (CSeq* seq = doc.GetSeq(); !seq || FAILED(seq->GetParamConnectionGroups(groups.GetAddressOf())))
        groups = nullptr;
    return groups;
}

// Any track's input echo; with `playedOnly` only the tracks that no soft synth feeds.
bool AnyTrackEchoing(CQuorvaneMFCDoc& doc, bool playedOnly) {
    const std::int32_t count = doc.GetTrackCount(FALSE);
    for (std::int32_t position = 0; position < count; ++position) {
        CTrack* track = doc.GetTrack(position);
        if (track && !(playedOnly && track->IsSynthInput()) && track->GetStrip().GetInputEcho() != 0)
            return true;
    }
    return false;
}

// Every track that no soft synth feeds switches its echo off when one of them echoes, else on.
void EchoAllTracks(CQuorvaneMFCDoc& doc) {
    CSeq* seq = doc.GetSeq();
    if (!seq)
        return;
    std::int32_t changed = 0;
    {
        CTransportPauser pause(seq);
        const bool echoing = AnyTrackEchoing(doc, true);
        const std::int32_t count = doc.GetTrackCount(FALSE);
        for (std::int32_t position = 0; position < count; ++position) {
            CTrack* track = doc.GetTrack(position);
            if (!track || track->IsSynthInput())
                continue;
            track->GetStrip().SetInputEcho(echoing ? 0 : 1);
            ++changed;
        }
    }
    if (changed > 0)
        doc.Notify(nullptr, kCatalogueHintSettings, -1);
}

}  // namespace

BOOL IsAnyGroupInOffsetMode(IParamConnectionGroups* groups) {
    std::uint32_t count = 0;
    return groups && SUCCEEDED(groups->GetOffsetModeCount(&count)) && count > 0 ? TRUE : FALSE;
}

BOOL ToggleAutomationOffsetMode(IParamConnectionGroups* groups) {
    if (!groups)
        return FALSE;
    const std::int32_t mode = IsAnyGroupInOffsetMode(groups) ? 0 : 1;
    groups->SetDefaultOffsetMode(mode);
    ComPtr<IEnumParamConnectionGroups> walk;
    const HRESULT hr = mode == 1 ? groups->EnumOffsetable(walk.GetAddressOf()) : groups->Enum(walk.GetAddressOf());
    if (FAILED(hr) || !walk)
        return FALSE;
    for (;;) {
        IParamConnectionGroup* group = nullptr;
        std::uint32_t fetched = 0;
        if (walk->Next(1, &group, &fetched) != S_OK || !group)
            break;
        group->SetNotifyMode(mode);
        group->Release();
    }
    return TRUE;
}

void InstallDocCatalogueRows(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    for (const UINT id : kReservedDocCommands) {
        doc.AddCommandRow(id, [] {});
        doc.AddUpdateRow(id, [](CCmdUI* ui) { ui->Enable(FALSE); });
    }
    doc.AddCommandRow(kCmdReservedWhileNotRecording, [] {});
    doc.AddUpdateRow(kCmdReservedWhileNotRecording,
                     [](CCmdUI* ui) { ui->Enable(shell::IsTransportRecording() ? FALSE : TRUE); });

    doc.AddCommandRow(kCmdLoopRangeToSelection, [d] { LoopRangeToSelection(*d); });
    doc.AddCommandRow(kCmdShuttleRangeToSelection, [d] { ShuttleRangeToSelection(*d); });

    doc.AddCommandRow(kCmdDocumentSwitch, [d] { FlipDocumentSwitch(*d); });
    doc.AddUpdateRow(kCmdDocumentSwitch, [d](CCmdUI* ui) {
        ui->Enable(TRUE);
        ui->SetCheck(d->GetDocumentSwitch() ? 1 : 0);
    });

    for (const UINT id : {kCmdAutomationOffsetMode, kCmdAutomationOffsetModeAlt}) {
        doc.AddCommandRow(id, [d] {
            ComPtr<IParamConnectionGroups> groups = CatalogueGroupsOf(*d);
            if (groups && ToggleAutomationOffsetMode(groups.Get()))
                d->SetModifiedFlag(TRUE);
        });
        doc.AddUpdateRow(id, [d](CCmdUI* ui) {
            ui->Enable(TRUE);
            ComPtr<IParamConnectionGroups> groups = CatalogueGroupsOf(*d);
            ui->SetCheck(IsAnyGroupInOffsetMode(groups.Get()) ? 1 : 0);
        });
    }

    doc.AddCommandRow(kCmdEchoAllTracks, [d] { EchoAllTracks(*d); });
    doc.AddUpdateRow(kCmdEchoAllTracks, [d](CCmdUI* ui) {
        ui->Enable(shell::IsTransportRecording() ? FALSE : TRUE);
        ui->SetCheck(AnyTrackEchoing(*d, false) ? 1 : 0);
    });
}

}  // namespace commands

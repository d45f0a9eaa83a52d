#include "ui/commands/project_switch_rows.h"

#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/seq_services.h"
#include "model/time/xtime.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/dialog.h"
#include "platform/ui/win_app.h"
#include "ui/commands/command_context.h"
#include "ui/commands/edit_prompts.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/transport_commands.h"

namespace commands {

namespace {

CTrkEvtSelection* RangeSelectionOf(CQuorvaneMFCDoc& doc) {
    CSelection* selection = doc.GetSelection();
    return selection && selection->IsTrackEventSelection() ? static_cast<CTrkEvtSelection*>(selection) : nullptr;
}

bool SameTime(const CXTime& a, const CXTime& b) { return !(a < b) && !(b < a); }

// The selection's range from the now time or the project's bounds; each item takes the
// focused view's tracks first unless its range collapses onto the now time, and then tells the
// views (hint 13).
enum class RangeEdge { kFromNow, kThruNow, kFromStart, kThruEnd };

void SetRangeEdge(CQuorvaneMFCDoc& doc, RangeEdge edge) {
    CSeq* seq = doc.GetSeq();
    CTrkEvtSelection* selection = RangeSelectionOf(doc);
    if (!seq || !selection)
        return;
    ITimeServer* times = seq->GetTimeServer();
    const CXTime from = selection->GetFrom();
    const CXTime thru = selection->GetThru();
    CXTime now;
    seq->GetNow(&now);
    switch (edge) {
        case RangeEdge::kFromNow: {
            // A now time past Thru leaves an empty range at the now time.
            const CXTime newThru = now.IsAfter(thru) ? now : thru;
            if (!SameTime(now, newThru))
                selection->SyncTracksFromFocusedView();
            selection->SetTimeRange(&now, &newThru, 0);
            break;
        }
        case RangeEdge::kThruNow: {
            const CXTime newFrom = now < from ? now : from;
            if (!SameTime(newFrom, now))
                selection->SyncTracksFromFocusedView();
            selection->SetTimeRange(&newFrom, &now, 0);
            break;
        }
        case RangeEdge::kFromStart: {
            const CXTime start(times, std::int32_t{0});
            selection->SyncTracksFromFocusedView();
            selection->SetTimeRange(&start, &thru, 0);
            break;
        }
        case RangeEdge::kThruEnd: {
            const CXTime end(times, seq->GetEndTicks(0));
            selection->SyncTracksFromFocusedView();
            // A project that ends before From leaves both bounds at its end.
            if (end < from)
                selection->SetTimeRange(&end, &end, 0);
            else
                selection->SetTimeRange(&from, &end, 0);
            break;
        }
    }
    doc.NotifySelectionChanged(nullptr);
}

// Whether the transport runs with this project as the engine's one: its clock and its sync
// outputs then stay as they are.
bool PlaysThisProject(CSeq* seq) { return shell::IsTransportRunning() && seq && CurrentEngineSeq() == seq; }

// Flips one synchronisation output on a copy of the project's record and hands the copy back.
void FlipSyncOutput(CSeq* seq, BOOL CSeqOutputProps::*field) {
    if (!seq)
        return;
    CSeqOutputProps copy(seq->GetOutputProps());
    copy.*field = copy.*field ? 0 : 1;
    seq->SetOutputProps(copy);
}

// The loop and play range dialog over a copy of the project's settings; OK hands the copy to
// the transport commands, which apply it safely while the project plays, and tells the
// project's documents (hint 1).
void EditShuttle(CQuorvaneMFCDoc& doc) {
    CSeq* seq = doc.GetSeq();
    IEditCommandPrompts* prompts = GetEditCommandPrompts();
    if (!seq || shell::IsTransportRecording() || !prompts)
        return;
    CSeqShuttleProps copy(seq->GetShuttleProps());
    ShuttleChoice choice;
    choice.rangeOn = copy.flag1;
    choice.rewindToFrom = copy.flag2;
    choice.loop = copy.flag3;
    choice.from = RoundToWholeTicks(copy.from);
    choice.thru = RoundToWholeTicks(copy.thru);
    if (prompts->RunAutoShuttle(&doc, &choice) != IDOK)
        return;
    CMainFrame* frame = GetMainFrame();
    CTransportCommands* transport = frame ? frame->GetTransportCommands() : nullptr;
    if (!transport)
        return;
    copy.flag1 = choice.rangeOn;
    copy.flag2 = choice.rewindToFrom;
    copy.flag3 = choice.loop;
    copy.from = static_cast<std::int64_t>(choice.from) * CSeqShuttleProps::kOneTick;
    copy.thru = static_cast<std::int64_t>(choice.thru) * CSeqShuttleProps::kOneTick;
    transport->ApplyShuttleProps(seq, copy);
    doc.Notify(nullptr, 1, -1);
}

}  // namespace

std::int32_t RoundToWholeTicks(std::int64_t fixed) {
    return static_cast<std::int32_t>((fixed >> 16) + ((fixed >> 15) & 1));
}

std::int32_t ClockSourceOfCommand(UINT id) {
    switch (id) {
        case kCmdClockInternal: return 0;
        case kCmdClockMidi: return 1;
        case kCmdClockTimeCode: return 2;
        case kCmdClockAudio: return 3;
        default: return -1;
    }
}

void InstallProjectSwitchRows(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(kCmdFromNow, [d] { SetRangeEdge(*d, RangeEdge::kFromNow); });
    doc.AddCommandRow(kCmdThruNow, [d] { SetRangeEdge(*d, RangeEdge::kThruNow); });
    doc.AddCommandRow(kCmdFromStart, [d] { SetRangeEdge(*d, RangeEdge::kFromStart); });
    doc.AddCommandRow(kCmdThruEnd, [d] { SetRangeEdge(*d, RangeEdge::kThruEnd); });

    for (const UINT id : {kCmdClockInternal, kCmdClockMidi, kCmdClockTimeCode, kCmdClockAudio}) {
        const std::int32_t source = ClockSourceOfCommand(id);
        // The project itself keeps its clock while the engine plays it.
        doc.AddCommandRow(id, [d, source] {
            if (CSeq* seq = d->GetSeq())
                seq->SetClockSource(source);
        });
        doc.AddUpdateRow(id, [d, source](CCmdUI* ui) {
            CSeq* seq = d->GetSeq();
            ui->Enable(seq && !PlaysThisProject(seq) ? TRUE : FALSE);
            ui->SetCheck(seq && seq->GetClockSource() == source ? 1 : 0);
        });
    }

    doc.AddCommandRow(kCmdAutoShuttle, [d] { EditShuttle(*d); });
    doc.AddUpdateRow(kCmdAutoShuttle, [d](CCmdUI* ui) {
        ui->Enable(d->GetSeq() && !shell::IsTransportRecording() ? TRUE : FALSE);
    });

    // The options sheet edits the project's clock, which cannot change under a playing transport.
    doc.AddCommandRow(kCmdProjectOptions, [d] {
        if (IEditCommandPrompts* prompts = GetEditCommandPrompts(); prompts && d->GetSeq() && !shell::IsTransportPlaying())
            prompts->RunProjectOptions(d, -1);
    });
    doc.AddUpdateRow(kCmdProjectOptions, [d](CCmdUI* ui) {
        ui->Enable(d->GetSeq() && !shell::IsTransportPlaying() ? TRUE : FALSE);
    });
    const auto metronomeAllowed = [d] {
        return d->GetSeq() && !shell::IsTransportRunning() && !shell::IsTransportStartPending();
    };
    doc.AddCommandRow(kCmdMetronomeOptions, [d, metronomeAllowed] {
        if (IEditCommandPrompts* prompts = GetEditCommandPrompts(); prompts && metronomeAllowed())
            prompts->RunProjectOptions(d, 1);
    });
    doc.AddUpdateRow(kCmdMetronomeOptions, [metronomeAllowed](CCmdUI* ui) { ui->Enable(metronomeAllowed() ? TRUE : FALSE); });

    // Closing waits while the transport plays this project; a ReWire device that refuses keeps
    // it open; otherwise the framework's close asks the save question first.
    doc.AddCommandRow(ID_FILE_CLOSE, [d] {
        if (!PlaysThisProject(d->GetSeq()) && d->ConfirmReWireDevicesClose() && d->SaveModified())
            d->OnCloseDocument();
    });
    doc.AddUpdateRow(ID_FILE_CLOSE, [d](CCmdUI* ui) { ui->Enable(PlaysThisProject(d->GetSeq()) ? FALSE : TRUE); });

    // Neither switch marks the project modified.
    doc.AddCommandRow(kCmdSendMidiClock, [d] { FlipSyncOutput(d->GetSeq(), &CSeqOutputProps::SendMidiClock); });
    doc.AddCommandRow(kCmdSendMtc, [d] { FlipSyncOutput(d->GetSeq(), &CSeqOutputProps::SendMtc); });
    for (const UINT id : {kCmdSendMidiClock, kCmdSendMtc}) {
        doc.AddUpdateRow(id, [d, id](CCmdUI* ui) {
            CSeq* seq = d->GetSeq();
            ui->Enable(seq && !shell::IsTransportRunning() ? TRUE : FALSE);
            const CSeqOutputProps copy = seq ? seq->GetOutputProps() : CSeqOutputProps();
            ui->SetCheck((id == kCmdSendMidiClock ? copy.SendMidiClock : copy.SendMtc) ? 1 : 0);
        });
    }
}

}  // namespace commands

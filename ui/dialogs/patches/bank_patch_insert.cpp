#include "ui/dialogs/patches/bank_patch_insert.h"

#include <cstdint>
#include <memory>

#include "foundation/text/string_helpers.h"
#include "interfaces/change_journal.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "model/undo/dupe_swap_records.h"
#include "model/undo/event_records.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/message_box.h"
#include "ui/dialogs/patches/bank_patch_dlg.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace {

void ShowInsertFailed() {
    if (CQuorvaneApp* app = GetQuorvaneApp()) {
        app->ShowMessageById(kStrInsertFailed, 0);
        return;
    }
    MessageBoxW(nullptr, LoadResString(kStrInsertFailed), nullptr, MB_OK | MB_ICONEXCLAMATION);
}

// The strip's bank and patch through a duplicate of the track, swapped in as one undo step.
BOOL ChangeStripPatch(CQuorvaneMFCDoc* doc, CTrack* track, const CEvent& event) {
    const std::int32_t trackId = track->GetTrackId();
    std::unique_ptr<CUndoDupeAndSwap> record(
        CUndoDupeAndSwap::Create(kStrStripPatchUndo, doc->GetSelection(), track, 0));
    if (!record || !record->GetJournal())
        return FALSE;
    CTrack* copy = nullptr;
    if (!record->GetJournal()->DupeTrack(trackId, &copy) || !copy)
        return FALSE;
    // The duplicate is no project the engine plays, so its setters send nothing.
    copy->GetStrip().SetBank(event.GetBank());
    copy->GetStrip().SetPatch(event.GetPatchNumber());
    if (!record->Commit())
        return FALSE;
    record.release();  // the history owns it now
    // The project's own strip is heard with its new patch.
    CTrack* now = nullptr;
    if (SUCCEEDED(doc->GetSeq()->GetTrackById(trackId, &now)) && now)
        now->GetStrip().SendBankPatch();
    return TRUE;
}

// The index of the first event at or after the event's tick.
std::int32_t InsertionIndex(CStream* stream, const CEvent& event) {
    const std::int64_t at = event.GetTicks64();
    const std::int32_t count = stream->GetEventCount();
    std::int32_t index = 0;
    for (; index < count; ++index) {
        std::int64_t uticks = 0;
        if (!stream->GetEvent(index, &uticks) || uticks >= at)
            break;
    }
    return index;
}

// The event into the clip that covers its time, else into a new stream, as one undo step. A
// stream made here and left empty by a failure goes again.
BOOL InsertIntoClip(CTrack* track, const CEvent& event) {
    CStream* stream = nullptr;
    if (track->GetStreamCount() > 0)
        stream = track->AddEventAtTime(event.GetTicks64(), 0, FALSE, 0);
    bool created = false;
    if (!stream) {
        stream = CStream::CreateStream(track, 1, CStream::kTrackStream);
        created = stream != nullptr;
    }
    if (!stream)
        return FALSE;
    if (CInsertEvent::Execute(stream, InsertionIndex(stream, event), event, nullptr))
        return TRUE;
    if (created) {
        track->RemoveStream(stream);
        CStream::DestroyStream(stream);
    }
    return FALSE;
}

}  // namespace

BOOL InsertBankPatchEvent(CQuorvaneMFCDoc* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CTrack* track = nullptr;
    if (!seq || FAILED(seq->GetTrackById(doc->GetCurrentTrack(), &track)) || !track)
        return FALSE;
    const std::int32_t now = seq->GetNowWholeTicks();
    CEvent event(CEvent::PATCH, CXTime(seq->GetTimeServer(), std::int64_t{now} << 16));
    // The picker comes before any stream is looked for or made, so that Cancel leaves the
    // project exactly as it was.
    if (!EditEventBankPatch(seq, track->GetTrackId(), &event, 2))
        return FALSE;
    const BOOL done = now == 0 ? ChangeStripPatch(doc, track, event) : InsertIntoClip(track, event);
    if (!done)
        ShowInsertFailed();
    event.FreePayload();
    return done;
}

void InstallPatchCommandRows(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(kCmdInsertBankPatch, [d] { InsertBankPatchEvent(d); });
    doc.AddUpdateRow(kCmdInsertBankPatch, [d](CCmdUI* ui) {
        ui->Enable(!shell::IsTransportRunning() && d->GetTrackCount(FALSE) != 0 ? TRUE : FALSE);
    });
}

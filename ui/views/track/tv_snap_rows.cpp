/*
 * Connects the two snap commands to the time ruler of the document's track view, found through the
 * parent frames of the document's views. A command sets the ruler's switch and then has the header
 * reread it; the update rows read the same switch, so menu and header agree.
 */
#include "ui/views/track/tv_snap_rows.h"

#include "interfaces/time_ruler.h"
#include "platform/ui/cmd_target.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_header_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// The first view whose parent is a track view frame decides; null views are skipped.
CTrackViewFrame* TrackViewOf(CQuorvaneMFCDoc& doc) {
    for (CView* view : doc.GetViews())
        if (auto* frame = view ? dynamic_cast<CTrackViewFrame*>(view->GetParentFrame()) : nullptr)
            return frame;
    return nullptr;
}

void SetSnap(CQuorvaneMFCDoc& doc, BOOL on) {
    ITimeRuler* ruler = GetTrackViewSnapRuler(doc);
    if (!ruler)
        return;
    ruler->SetSnapOn(on);
    // The header's snap button shows the switch.
    if (auto* header = dynamic_cast<CTrackPropsHeaderView*>(TrackViewOf(doc)->GetTrackPropsHeaderView()))
        header->SyncWithRuler();
}

}  // namespace

ITimeRuler* GetTrackViewSnapRuler(CQuorvaneMFCDoc& doc) {
    CTrackViewFrame* frame = TrackViewOf(doc);
    return frame && frame->GetClipsView() ? frame->GetTimeRuler() : nullptr;
}

void InstallTrackViewSnapRows(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    for (const UINT id : {kCmdSnapOn, kCmdSnapOff}) {
        const BOOL on = id == kCmdSnapOn ? TRUE : FALSE;
        doc.AddCommandRow(id, [d, on] { SetSnap(*d, on); });
        doc.AddUpdateRow(id, [d, on](CCmdUI* ui) {
            ui->Enable(TRUE);
            // Both sides are reduced to true or false because a BOOL may hold any nonzero value.
            // With snap on, the on item gets 1 and the off item 0.
            if (ITimeRuler* ruler = GetTrackViewSnapRuler(*d))
                ui->SetCheck((ruler->GetSnapOn() != FALSE) == (on != FALSE) ? 1 : 0);
        });
    }
}

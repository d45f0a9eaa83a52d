/*
 * Searches the tracks of the application view for the next event that passes the filter and moves
 * the now time to it. The commands record script text and call GotoSearch, which runs
 * FindNextMatchingEvent up to twice: forward from the now time, then, if the user agrees, from the
 * start. That call turns the view's track ids into a map and hands it to FindMatchInTracks, which
 * walks the merged events. The last found tick is shared by all documents and decides whether a
 * repeated search steps forward.
 */
#include "ui/commands/goto_search.h"

#include <memory>
#include <vector>

#include "foundation/containers/ptr_set.h"
#include "foundation/settings/ui_hooks.h"
#include "interfaces/event_filters.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/streams/track_event_iterator.h"
#include "platform/ui/cmd_target.h"
#include "resources/string_table.h"
#include "ui/commands/cmd_interpolate.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/event_filter_props.h"
#include "ui/commands/event_filters.h"
#include "ui/commands/script_args.h"
#include "ui/commands/selection.h"
#include "ui/dialogs/base/message_boxes.h"
#include "ui/shell/app_view.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace commands {

namespace {

constexpr int kOk = 1;
constexpr int kYes = 6;

std::int32_t g_lastFoundTick = kLatestTick;

}  // namespace

std::int32_t GetLastFoundTick() { return g_lastFoundTick; }
void SetLastFoundTick(std::int32_t tick) { g_lastFoundTick = tick; }

BOOL RunSearchSheet(CQuorvaneMFCDoc* document, BOOL record) {
    IEventFilters* filters = GetEventFilters();
    if (!document || !filters)
        return FALSE;
    // Set before the sheet is created, so that the duration fields have this document to work with
    // from the start.
    GetEventFilterProps().SetDurationTimeHost(document);
    std::unique_ptr<IEventFilterSheet> sheet = filters->CreateFilterSheet(document, 1);
    if (!sheet)
        return FALSE;
    sheet->SetTitle(EventFilterSheetTitle(CCmdInterpolate::kSearchTitle));
    if (sheet->DoModal() != kOk)
        return FALSE;
    if (record)
        sheet->WriteFilterScript();
    return TRUE;
}

BOOL OnGotoSearch(CQuorvaneMFCDoc* document) {
    if (!RunSearchSheet(document, TRUE))
        return FALSE;
    // Recorded only after OK, and after the sheet has written its filter, so a script sets the
    // criteria before it searches.
    RecordScriptText(u"(GotoSearch 1)");
    return GotoSearch(document, FALSE);
}

BOOL OnGotoSearchNext(CQuorvaneMFCDoc* document) {
    // Recorded before the search runs, so the step is in the script even when nothing is found.
    RecordScriptText(u"(GotoSearchNext)");
    return GotoSearch(document, TRUE);
}

BOOL GotoSearch(CQuorvaneMFCDoc* document, BOOL next) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    if (!seq)
        return FALSE;
    std::int32_t now = seq->GetNowWholeTicks();
    // A repeated search starts past the event it found, but never past the latest tick.
    if (next && g_lastFoundTick == now && now < kLatestTick)
        ++now;
    g_lastFoundTick = now;
    BOOL found = FALSE;
    {
        // The scope ends before the question below, so the wait cursor is not left up while the
        // user is asked.
        CWaitCursorScope wait;
        found = FindNextMatchingEvent(document, now, kLatestTick, &g_lastFoundTick);
    }
    if (!found) {
        const std::u16string question = resources::loadString(kSearchFromStartQuestion);
        if (dialogs::MessageBoxYesNo(question.c_str(), 0, 0) == kYes) {
            CWaitCursorScope wait;
            // The end is exclusive, so this pass covers just what the first one left out. After a
            // step from 1920 to 1921 it includes 1920 again, so a project's only match is found
            // anew.
            found = FindNextMatchingEvent(document, kEarliestTick, now, &g_lastFoundTick);
            if (!found) {
                if (CQuorvaneApp* app = GetQuorvaneApp())
                    app->ShowMessageById(kSearchNothingFound, 0);
            }
        }
        if (!found) {
            // Also reached when the user declines to wrap. The now time has not been moved, and
            // the next repeat starts at it without a step.
            g_lastFoundTick = kLatestTick;
            return FALSE;
        }
    }
    seq->SetNowWholeTicks(g_lastFoundTick);
    return TRUE;
}

BOOL FindNextMatchingEvent(CQuorvaneMFCDoc* document, std::int32_t fromTick, std::int32_t thruTick,
                           std::int32_t* foundTick) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    CSet<std::int32_t> ids;
    if (!seq || !AskDocAppView(document, &ids, TRUE))
        return FALSE;
    // Ordered by track id.
    CTrackEventIterator::TrackMap tracks;
    for (int i = 0; i < ids.GetCount(); ++i) {
        CTrack* track = nullptr;
        // Ids that no longer name a track are dropped instead of failing the whole search.
        if (SUCCEEDED(seq->GetTrackById(ids.GetAt(i), &track)) && track)
            tracks.emplace(ids.GetAt(i), track);
    }
    return FindMatchInTracks(tracks, fromTick, thruTick, foundTick);
}

BOOL FindMatchInTracks(const CTrackEventIterator::TrackMap& tracks, std::int32_t fromTick, std::int32_t thruTick,
                       std::int32_t* foundTick) {
    CTrackEventIterator events(tracks);
    events.Reset(fromTick);
    // Event times carry 16 fraction bits below the tick. The bound is widened before the
    // multiplication because kLatestTick times 65536 does not fit in 32 bits.
    const std::int64_t thru = static_cast<std::int64_t>(thruTick) * 65536;
    CStream* stream = nullptr;
    std::int32_t index = 0;
    std::int64_t at = 0;
    CEvent event;
    for (; events.GetCurrent(&stream, &index) && events.GetCurrentTime(&at); events.Next()) {
        // Events come in time order, so the first one at or past the bound ends the walk.
        if (at >= thru)
            return FALSE;
        stream->GetEventAbs(&event, index);
        if (EventPassesFilter(1, &event)) {
            *foundTick = static_cast<std::int32_t>((at + 32768) / 65536);
            return TRUE;
        }
    }
    return FALSE;
}

void InstallSearchCommandRows(CQuorvaneMFCDoc& doc) {
    // The rows hold this pointer, so they must not run once the document is gone. The selection is
    // fetched on each call because it may differ by then.
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(kCmdSelectByFilter, [d] {
        if (CSelection* selection = d->GetSelection())
            selection->SelectByFilter();
    });
    doc.AddUpdateRow(kCmdSelectByFilter, [d](CCmdUI* ui) {
        CSelection* selection = d->GetSelection();
        ui->Enable(selection && selection->IsTrackEventSelection() && !selection->IsEmpty() ? TRUE : FALSE);
    });
    doc.AddCommandRow(kCmdInterpolate, [d] { RunNewCommand<CCmdInterpolate>(*d); });
    doc.AddUpdateRow(kCmdInterpolate, [d](CCmdUI* ui) { ui->Enable(CanEditSelectedEvents(d->GetSelection())); });
    // Shared by both search rows: they are disabled during playback, when the now time is moving
    // by itself.
    const auto stopped = [](CCmdUI* ui) { ui->Enable(shell::IsTransportPlaying() ? FALSE : TRUE); };
    doc.AddCommandRow(kCmdGotoSearch, [d] { OnGotoSearch(d); });
    doc.AddUpdateRow(kCmdGotoSearch, stopped);
    doc.AddCommandRow(kCmdGotoSearchNext, [d] { OnGotoSearchNext(d); });
    doc.AddUpdateRow(kCmdGotoSearchNext, stopped);
}

}  // namespace commands

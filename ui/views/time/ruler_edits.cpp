/*
 * Finds what lies under the pointer on a time ruler and carries out the edits that follow:
 * dragging the loop or punch ends, and adding or moving markers. Times are ticks with 16 fraction
 * bits. The two handle tests return 0 for none, 1 for the start and 2 for the end; the drag
 * functions take that number by pointer and may change it during a drag.
 */
#include "ui/views/time/ruler_edits.h"

#include <algorithm>

#include "interfaces/project_document.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/time/marker_map.h"
#include "model/time/xtime.h"
#include "model/undo/marker_records.h"
#include "platform/ui/win_app.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/transport_commands.h"
#include "ui/views/time/marker_dlg.h"

namespace ruler_edits {

bool HitsMarker(CSeq* seq, std::int64_t t, std::int64_t w2) {
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    if (!markers)
        return false;
    for (int i = 0; i < markers->GetCount(); ++i) {
        const std::int64_t m = markers->GetMarkerTicks(*markers->GetMarker(i));
        // Stops at the first marker beyond t, which relies on ascending marker times. With markers
        // at 100 and 200 and w2 = 10, 105 hits and 115 does not.
        if (m > t)
            return false;
        if (t <= m + w2)
            return true;
    }
    return false;
}

bool HitsAux(CSeq* seq, std::int64_t t, std::int64_t w2) {
    if (!seq)
        return false;
    const std::int64_t aux = seq->GetAuxTime();
    return aux <= t && t <= aux + w2;
}

int HitLoopHandle(CSeq* seq, std::int64_t t, std::int64_t w2) {
    if (!seq)
        return 0;
    const CSeqShuttleProps& loop = seq->GetShuttleProps();
    if (!loop.flag1 && !loop.flag3)
        return 0;
    if (loop.from <= t && t <= loop.from + w2)
        return 1;
    // The start zone lies wholly to the right of the start, this one is centred on the end. The
    // start is tested first and wins if they overlap.
    if (loop.thru - w2 / 2 <= t && t <= loop.thru + w2 / 2)
        return 2;
    return 0;
}

int HitPunchHandle(CSeq* seq, std::int64_t t, std::int64_t w1) {
    if (!seq || !seq->IsPunchEnabled())
        return 0;
    const std::int64_t in = seq->GetPunchIn(), out = seq->GetPunchOut();
    if (in - w1 <= t && t <= in + w1)
        return 1;
    if (out - w1 <= t && t <= out + w1)
        return 2;
    return 0;
}

// Writes a span even when it returns false, except without a sequence, when both outputs stay
// untouched.
bool FindClickSpan(CSeq* seq, std::int64_t t, std::int64_t* from, std::int64_t* thru) {
    if (!seq)
        return false;
    CMarkerMap* markers = seq->GetMarkerMap();
    const std::int64_t end = static_cast<std::int64_t>(seq->GetEndTicks(1)) << 16;
    std::int64_t a = 0, b = end;
    bool select = false;
    if (markers && markers->GetCount() > 0) {
        const int i = markers->FindMarkerAtOrBefore(t);
        a = markers->GetMarkerTicks(*markers->GetMarker(i));
        b = i + 1 < markers->GetCount() ? markers->GetMarkerTicks(*markers->GetMarker(i + 1)) : end;
        // Before the first marker the span runs from 0 to it: with markers at 100 and 200, t = 50
        // gives 0 to 100 and t = 150 gives 100 to 200.
        if (i == 0 && t < a) {
            b = a;
            a = 0;
        }
        b = std::max(a, b);
        select = true;
    }
    // The loop or punch range around the pointer narrows the span.
    const auto narrow = [&](std::int64_t s, std::int64_t e) {
        // The range must strictly contain t and not start before the span. For 100 to 200 and t =
        // 150, 120 to 300 is accepted, but 100 to 300 is not, as it shares the start and is
        // longer.
        if (s < t && t < e && s >= a && (s != a || e <= b)) {
            a = s;
            b = e;
            return true;
        }
        return false;
    };
    const CSeqShuttleProps& loop = seq->GetShuttleProps();
    if ((loop.flag1 || loop.flag3) && narrow(loop.from, loop.thru))
        select = true;
    if (seq->IsPunchEnabled() && narrow(seq->GetPunchIn(), seq->GetPunchOut()))
        select = true;
    *from = a;
    *thru = b;
    return select;
}

void DragLoopHandle(CSeq* seq, IProjectDocument* doc, int* handle, std::int64_t t) {
    if (!seq)
        return;
    CSeqShuttleProps loop(seq->GetShuttleProps());
    // An empty loop has no distinct ends, so the pointer's side picks the handle. Dragging the
    // start of 100 to 200 to 250 collapses both ends there; moving on to 300 then drags the end,
    // giving 250 to 299.
    if (loop.from == loop.thru)
        *handle = t < loop.from ? 1 : 2;
    if (*handle == 1) {
        loop.from = t;
        if (t > loop.thru)
            loop.thru = t;
    } else if (*handle == 2) {
        if (t <= loop.from) {
            loop.thru = t;
            if (t < loop.from)
                loop.from = t;
        } else {
            // The loop ends one unit before the pointer.
            loop.thru = t - 1;
        }
    }
    auto* main = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    if (CTransportCommands* transport = main ? main->GetTransportCommands() : nullptr)
        transport->ApplyShuttleProps(seq, loop);
    else
        seq->SetShuttleProps(loop);
    if (doc)
        doc->Notify(nullptr, 1, -1);
}

void DragPunchHandle(CSeq* seq, int* handle, std::int64_t t) {
    if (!seq)
        return;
    const std::int64_t in = seq->GetPunchIn(), out = seq->GetPunchOut();
    // As with the loop, equal ends let the drag cross over, but here the end lands exactly on t.
    if (in == out)
        *handle = t < in ? 1 : 2;
    if (*handle == 1) {
        seq->SetPunchIn(t);
        if (t > out)
            seq->SetPunchOut(t);
    } else if (*handle == 2) {
        seq->SetPunchOut(t);
        if (t < in)
            seq->SetPunchIn(t);
    }
    NotifyAllDocs(1, -1);
}

void AddMarkerAt(CSeq* seq, ITimePropertyHostProvider* host, CWnd* owner, int copyOf, bool playing, std::int64_t t,
                 void* sender) {
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    if (!markers)
        return;
    CMarker marker;
    if (copyOf >= 0 && copyOf < markers->GetCount())
        marker = *markers->GetMarker(copyOf);
    markers->SetMarkerTime(&marker, CXTime(seq->GetTimeServer(), t));
    // While playing, the marker gets an automatic name with no dialog to interrupt; otherwise
    // cancelling the dialog adds nothing.
    if (playing)
        markers->MakeAutoName(&marker.name);
    else if (!EditMarkerDialog(markers, &marker, host, owner))
        return;
    CAddMarker::Execute(seq, marker, sender);
}

void MoveMarkerTo(CSeq* seq, int index, std::int64_t t, void* sender) {
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    if (!markers || index < 0 || index >= markers->GetCount())
        return;
    // Edits a copy, so the change reaches the map only through the modify record.
    CMarker marker = *markers->GetMarker(index);
    markers->SetMarkerTime(&marker, CXTime(seq->GetTimeServer(), t));
    CModifyMarker::Execute(seq, index, marker, sender);
}

}  // namespace ruler_edits

// The tempo graph's tools: range selection and zoom, free-hand and line drawing, erasing, and
// the tempo edit the drawing tools end in.
#include "ui/views/time/tempo_tools.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "foundation/ui/drawing.h"
#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "model/undo/dupe_swap_records.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/views/splitter_ex.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/views/time/tempo_edits.h"
#include "ui/views/time/tempo_frame.h"
#include "ui/views/time/tempo_panes.h"
#include "ui/views/time/tempo_view.h"
#include "ui/views/time/time_ruler_view.h"

namespace {

// Turns mouse gestures on the tempo graph into a time selection, a zoom or a change of the tempo
// map. A press takes the mouse capture, and from then on the capture itself marks the gesture as
// live: moves collect pixels and paint temporary feedback, and the release ends it. The drawing
// tools then convert their pixel columns to ticks and rows to tempos and pass them to
// ApplyTempoEdit, the one place that alters the map. Cancelling runs the same release code with an
// abandon flag, so the capture and the feedback are cleaned up on one path.
CTempoView* AsTempoView(CWnd* wnd) { return dynamic_cast<CTempoView*>(wnd); }

bool HasCapture(CWnd* view) { return view && view->m_hWnd && ::GetCapture() == view->m_hWnd; }

void Capture(CWnd* view) {
    if (view && view->m_hWnd)
        ::SetCapture(view->m_hWnd);
}

// Gives the capture up only if this view holds it, so another window's capture is not broken.
void Release(CWnd* view) {
    if (HasCapture(view))
        ::ReleaseCapture();
}

// Fills the bar with both corners included: Rectangle leaves out its right and bottom edges, hence
// the + 1, and a bar with x0 equal to x1 is still drawn. The old pen and brush go back into the DC
// before the new ones are deleted, because GDI objects must not be deleted while selected.
void PaintBar(CWnd* view, int colourIndex, int x0, int y0, int x1, int y1) {
    HDC dc = ::GetDC(view->m_hWnd);
    const COLORREF c = GetColorFromTable(colourIndex);
    HPEN pen = ::CreatePen(PS_SOLID, 1, c);
    HBRUSH brush = ::CreateSolidBrush(c);
    HGDIOBJ op = ::SelectObject(dc, pen), ob = ::SelectObject(dc, brush);
    ::Rectangle(dc, x0, y0, x1 + 1, y1 + 1);
    ::SelectObject(dc, op);
    ::SelectObject(dc, ob);
    ::DeleteObject(pen);
    ::DeleteObject(brush);
    ::ReleaseDC(view->m_hWnd, dc);
}

// Valid only for the present scroll position and zoom: the same column means another tick once the
// view has scrolled.
std::int32_t ColumnTick(CTempoView* v, int x) { return v->GetLeftTick() + v->PixelToTick(x); }

std::int32_t ClampTempo(std::int32_t t) { return std::clamp(t, CTempoView::kMinTempo, CTempoView::kMaxTempo); }

}  // namespace

// ---------------------------------------------------------------- the edit

BOOL ApplyTempoEdit(CTempoView* v, std::int32_t fromTick, std::int32_t thruTick,
                    const std::vector<TempoPoint>& entries) {
    CQuorvaneDoc* doc = v ? v->GetQuorvaneDoc() : nullptr;
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq)
        return FALSE;
    // All changes below go to `m`, the copy that comes with the record; the project sees them only
    // through Commit. Every failure path before that deletes the record and so drops the edit
    // whole.
    CTempoMap* m = nullptr;
    CUndoDupeAndSwap* record = CUndoDupeAndSwap::CreateForTempoMap(kIdsTempoDrawUndo, doc->GetSelection(), seq, &m);
    if (!record || !m) {
        delete record;
        return FALSE;
    }
    // The wait cursor shows until the edit is done.
    struct WaitCursor {
        // SetCursor returns the cursor it replaces, and the destructor puts that back on each way
        // out of the function.
        HCURSOR old = ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT)));
        ~WaitCursor() { ::SetCursor(old); }
    } wait;
    // The cut's end is passed as one past the last tick so that an entry exactly on thruTick goes
    // too: a gesture over 480 through 960 passes 480 and 961. Cutting comes before inserting, or
    // the new entries would be removed with the old.
    m->CutRange(nullptr, nullptr, fromTick, thruTick + 1, false, nullptr);
    for (const TempoPoint& p : entries) {
        CTempoEntry entry;
        entry.tempo = p.tempo;
        entry.tick = p.tick;
        int index = 0;
        if (!m->InsertEntry(nullptr, entry, &index)) {
            delete record;
            if (CBaseApp* app = GetBaseApp())
                app->ShowMessageById(kIdsTempoEditFailed, 0);
            return FALSE;
        }
    }
    // Runs once after all the inserts, and before the clip starts are fixed, since that step
    // follows from the changed tempos. The fix writes to the record's journal, so it has to come
    // before Commit to belong to the same undo step.
    m->Recalculate(nullptr, 0);
    FixClipStartsAfterTempoChange(seq, record->GetJournal());
    if (!record->Commit()) {
        delete record;
        return FALSE;
    }
    return TRUE;
}

// ---------------------------------------------------------------- select

CGridToolSelect::CGridToolSelect() : CTool(-1, ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW))) {
    zoomCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(kCursorTempoZoom));
}

CGridToolSelect::~CGridToolSelect() = default;

// The point is a dummy: an abandoned release returns before any position is used.
void CGridToolSelect::OnCancel(CWnd* view) { OnLButtonUp(view, kToolAbandonCancel, POINT{0, 0}); }

void CGridToolSelect::OnLButtonDown(CWnd* view, UINT flags, POINT pt) {
    CTempoView* v = AsTempoView(view);
    if (!v)
        return;
    CTool::OnLButtonDown(view, flags, pt);
    downX = pt.x;
    downY = pt.y;
    v->band = RECT{pt.x, pt.y, pt.x, pt.y};
    const std::int32_t c = ColumnTick(v, pt.x);
    v->GetSelectionTicks(&rangeFrom, &rangeThru);
    const std::int32_t lo = std::min(rangeFrom, rangeThru), hi = std::max(rangeFrom, rangeThru);
    if (v->zoomMode) {
        v->DrawBand(nullptr);
        if (CQuorvaneDoc* doc = v->GetQuorvaneDoc())
            doc->NotifySelectionChanged(v);
    } else if (flags & (MK_SHIFT | MK_CONTROL)) {
        // Shift or Ctrl moves one end of the existing range. A click outside moves the end on that
        // side, a click inside the nearer one, and a tie moves the later end. With 100 to 200, a
        // click at 130 gives 130 to 200, at 150 gives 100 to 150, and at 250 gives 100 to 250.
        std::int32_t a = lo, b = hi;
        if (c <= lo)
            a = c;
        else if (c < hi) {
            if (c - lo < hi - c)
                a = c;
            else
                b = c;
        } else
            b = c;
        rangeFrom = a;
        rangeThru = b;
        v->SetSelectionTicks(a, b, v);
        ::InvalidateRect(v->m_hWnd, nullptr, TRUE);
        // Returns without taking the capture, so no drag follows and the button's release is
        // ignored.
        return;
    } else {
        v->SetSelectionTicks(c, c, nullptr);
        ::InvalidateRect(v->m_hWnd, nullptr, TRUE);
        ::UpdateWindow(v->m_hWnd);
    }
    // The press counts as a click until OnMouseMove sees enough travel; dragPending records that,
    // and the release reads it to tell a click from a drag.
    Capture(v);
    dragPending = TRUE;
    v->showToolRange = TRUE;
}

// In zoom mode the band is drawn once with its old corner and once with the new one, so the order
// of calls around the assignment matters. Otherwise DrawBand gets the new rectangle as argument
// while v->band still holds the old, and can work from both; v->band is therefore put back for the
// call and updated after it.
void CGridToolSelect::Feedback(CTempoView* v, int x, int y) {
    if (v->zoomMode) {
        v->DrawBand(nullptr);
        v->band.right = x;
        v->band.bottom = y;
        v->DrawBand(nullptr);
    } else {
        const RECT old = v->band;
        v->band.right = x;
        v->band.bottom = y;
        const RECT now = v->band;
        v->band = old;
        v->DrawBand(&now);
        v->band = now;
    }
}

void CGridToolSelect::OnMouseMove(CWnd* view, UINT, POINT pt) {
    CTempoView* v = AsTempoView(view);
    if (!v)
        return;
    ::SetCursor(v->zoomMode ? zoomCursor : m_hCursor);
    if (!HasCapture(v))
        return;
    int x = pt.x, y = pt.y;
    const int w = v->ClientWidth(), h = v->ClientHeight();
    bool scrolled = false;
    // The low byte of the code is the horizontal scroll, the high byte the vertical, and 0xFF
    // fills the axis that stays put: one line down is 0x01FF. Outside a splitter nothing scrolls
    // and `scrolled` stays false.
    auto scroll = [&](UINT code) {
        if (auto* splitter = dynamic_cast<CSplitterWnd*>(v->GetParent()))
            scrolled |= splitter->DoScroll(v, code, TRUE) != FALSE;
    };
    if (x < 0) {
        x = 0;
        scroll(0xFF00 | SB_LINELEFT);
    } else if (x >= w) {
        x = w - 1;
        scroll(0xFF00 | SB_LINERIGHT);
    }
    if (y < 0) {
        y = 0;
        scroll((SB_LINEUP << 8) | 0xFF);
    } else if (y >= h) {
        y = h - 1;
        scroll((SB_LINEDOWN << 8) | 0xFF);
    }
    if (scrolled)
        ::UpdateWindow(v->m_hWnd);
    if (dragPending) {
        // Only sideways travel counts: pressed at 50, a move to 52 is still a click and 53 starts
        // the drag. A scroll starts it at once.
        if (!scrolled && std::abs(downX - x) < 3)
            return;
        anchorTick = lastTick = rangeFrom = rangeThru = ColumnTick(v, std::max(downX, 0));
        Feedback(v, x, y);
        dragPending = FALSE;
    }
    const std::int32_t t = ColumnTick(v, std::max(x, 0));
    if (t != lastTick) {
        // Sorting against the anchor keeps rangeFrom at or below rangeThru in both directions:
        // anchor 960 with the pointer at 480 gives 480 to 960. Moves that stay within one tick are
        // skipped.
        rangeFrom = std::min(anchorTick, t);
        rangeThru = std::max(anchorTick, t);
        Feedback(v, x, y);
        lastTick = t;
    }
    if (scrolled)
        TrackMouseHold(v->m_hWnd, v->m_hWnd, 100);
}

void CGridToolSelect::OnRButtonDown(CWnd* view, UINT, POINT pt) {
    CTempoView* v = AsTempoView(view);
    if (!v)
        return;
    // Drawn once under the old axis and once under the new, so the change must stay between the
    // two calls. The axis cycles 0, 1, 2, 0; ApplyZoom reads 0 as both directions, 1 as tempo only
    // and 2 as time only.
    v->DrawBand(nullptr);
    v->zoomAxis = (v->zoomAxis + 1) % 3;
    v->band.right = pt.x;
    v->band.bottom = pt.y;
    v->DrawBand(nullptr);
}

void CGridToolSelect::ApplyZoom(CTempoView* v) {
    CTimeRulerView* ruler = v->GetRuler();
    CWnd* host = v->GetParentFrame();
    const RECT b = v->band;
    // A band without width or without height counts as a click: one zoom step in, or out with Alt.
    // The commands are posted, so they run after this function has returned, and the centring
    // below still uses the old scale.
    if (b.left == b.right || b.top == b.bottom) {
        const bool alt = IsAlt() || (::GetKeyState(VK_MENU) & 0x8000);
        if (host && host->m_hWnd) {
            ::PostMessageW(host->m_hWnd, WM_COMMAND, alt ? ID_TEMPO_ZOOM_OUT : ID_TEMPO_ZOOM_IN, 0);
            ::PostMessageW(host->m_hWnd, WM_COMMAND, alt ? ID_TEMPO_TIME_ZOOM_OUT : ID_TEMPO_TIME_ZOOM_IN, 0);
        }
        // The row is converted to a tempo first: with topTempo 20000, 64 units a pixel and row 50
        // the centre is 20000 - 3200 + 1 = 16801.
        v->CenterOnTempo(v->topTempo - b.bottom * v->tempoPerPixel + 1);
        if (ruler)
            ruler->ScrollToTick(rangeFrom);
    } else {
        if ((v->zoomAxis == 0 || v->zoomAxis == 2) && ruler)
            ruler->ZoomToRange(rangeFrom, rangeThru);
        if (v->zoomAxis == 0 || v->zoomAxis == 1) {
            const int top = std::min(b.top, b.bottom), bottom = std::max(b.top, b.bottom);
            // Both limits are worked out before ZoomToTempoRange, as they hold only for the
            // present top and scale. Rows 10 and 60 with topTempo 20000 and 64 units a pixel give
            // 19360 and 16160, centred on 17760. The lower limit never goes under 8, even for a
            // band reaching below tempo zero.
            const std::int32_t topT = v->topTempo - top * v->tempoPerPixel;
            std::int32_t bottomT = v->topTempo - bottom * v->tempoPerPixel;
            if (bottomT < 9)
                bottomT = 8;
            v->ZoomToTempoRange(v->topTempo, v->topTempo - v->ClientHeight() * v->tempoPerPixel, topT, bottomT);
            v->CenterOnTempo((bottomT + topT) / 2);
        }
    }
    CTempoViewFrame* frame = v->GetFrame();
    const bool locked = frame && frame->IsZoomModeLocked();
    // Zoom mode ends after one use unless its key is still held or the mode is locked.
    if (!v->zoomKeyHeld && !locked) {
        if (frame)
            frame->SetZoomModeButton(FALSE);
        if (host && host->m_hWnd)
            ::PostMessageW(host->m_hWnd, WM_COMMAND, ID_TEMPO_ZOOM_MODE, 0);
    }
    v->UpdateVerticalScrollBar();
    if (v->labelView && v->labelView->m_hWnd)
        ::InvalidateRect(v->labelView->m_hWnd, nullptr, TRUE);
}

void CGridToolSelect::OnLButtonUp(CWnd* view, UINT flags, POINT pt) {
    CTempoView* v = AsTempoView(view);
    // Without the capture there is no gesture to end, as after a Shift click or a second release.
    if (!v || !HasCapture(v))
        return;
    Release(v);
    CTool::OnLButtonUp(view, flags, pt);
    v->showToolRange = FALSE;
    // A drag in progress is repainted to remove its band; a press that never became a drag has
    // none. The selection is not set here, so a plain press that already collapsed it to the
    // clicked tick is not reversed.
    if (flags & (kToolAbandonCancel | kToolAbandonDelete)) {
        if (dragPending)
            dragPending = FALSE;
        else
            ::InvalidateRect(v->m_hWnd, nullptr, TRUE);
        return;
    }
    if (v->zoomMode) {
        dragPending = FALSE;
        ApplyZoom(v);
        return;
    }
    if (!dragPending) {
        v->SetSelectionTicks(rangeFrom, rangeThru, v);
    } else {
        dragPending = FALSE;
        v->DrawBand(nullptr);
        // A click selects the point where the button went down, not where it came up, which may be
        // up to two pixels away.
        rangeFrom = rangeThru = ColumnTick(v, std::max(downX, 0));
        v->SetSelectionTicks(rangeFrom, rangeThru, v);
    }
    ::InvalidateRect(v->m_hWnd, nullptr, TRUE);
}

// ---------------------------------------------------------------- free draw

CGridToolFreeDraw::CGridToolFreeDraw() : CTool(-1, ::LoadCursorW(nullptr, MAKEINTRESOURCEW(kCursorTempoDraw))) {}
CGridToolFreeDraw::~CGridToolFreeDraw() = default;

void CGridToolFreeDraw::OnCancel(CWnd* view) { OnLButtonUp(view, kToolAbandonCancel, POINT{0, 0}); }

void CGridToolFreeDraw::OnLButtonDown(CWnd* view, UINT flags, POINT pt) {
    CTempoView* v = AsTempoView(view);
    if (!v || shell::IsTransportRecording())
        return;
    CTool::OnLButtonDown(view, flags, pt);
    width = v->ClientWidth();
    if (width <= 0)
        return;
    columns.assign(static_cast<std::size_t>(width), 0);
    // The bounds start reversed, so the first sample sets both.
    maxX = 0;
    minX = width - 1;
    lastX = lastY = kToolNoValue;
    // The lowest row allowed is where a full kMaxTempo span below the top ends, or the client
    // height if that is less.
    maxY = std::min(CTempoView::kMaxTempo / v->tempoPerPixel, v->ClientHeight());
    // The capture comes first because OnMouseMove ignores moves without it. Feeding the press
    // through as a move makes a single click draw one column.
    Capture(v);
    OnMouseMove(view, flags, pt);
}

void CGridToolFreeDraw::OnMouseMove(CWnd* view, UINT, POINT pt) {
    CTempoView* v = AsTempoView(view);
    if (v)
        ::SetCursor(m_hCursor);
    if (!v || !HasCapture(v) || columns.empty())
        return;
    const int x = std::clamp<int>(pt.x, 0, width - 1);
    const int y = std::clamp<int>(pt.y, 0, maxY);
    if (lastX == kToolNoValue || lastY == kToolNoValue) {
        lastX = x;
        lastY = y;
    }
    // Only the column under the pointer is stored, while the painted bar also covers the columns
    // jumped over since the last move. Those stay 0 unless drawn earlier, and Apply lets the tempo
    // to their left run on through them.
    columns[static_cast<std::size_t>(x)] = y + 1;
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    PaintBar(v, 5, std::min(lastX, x), y, std::max(lastX, x), maxY);
    lastX = x;
    lastY = y;
}

void CGridToolFreeDraw::OnLButtonUp(CWnd* view, UINT flags, POINT pt) {
    CTempoView* v = AsTempoView(view);
    if (!v || !HasCapture(v))
        return;
    Release(v);
    CTool::OnLButtonUp(view, flags, pt);
    // minX and maxX turn into ticks here, at the scroll position of the release; the columns are
    // needed until Apply returns and are freed only then.
    if (!(flags & (kToolAbandonCancel | kToolAbandonDelete)) && minX <= maxX)
        Apply(v, ColumnTick(v, minX), ColumnTick(v, maxX));
    columns.clear();
    columns.shrink_to_fit();
    ::InvalidateRect(v->m_hWnd, nullptr, TRUE);
}

void CTempoToolFreeDraw::Apply(CTempoView* v, std::int32_t fromTick, std::int32_t thruTick) {
    CTimeRulerView* ruler = v->GetRuler();
    const bool snap = ruler && ruler->GetGrid().IsEnabled();
    std::vector<TempoPoint> points;
    std::int32_t prev = 0;
    for (int x = minX; x <= maxX && x < static_cast<int>(columns.size()); ++x) {
        const std::int32_t entry = columns[static_cast<std::size_t>(x)];
        // An entry is made only where the row changes, since a tempo holds until the next one.
        // Stored values 41, 0, 0, 41, 45 give two points, at the first and the last column.
        if (entry == 0 || entry == prev)
            continue;
        prev = entry;
        const int y = entry - 1;
        std::int32_t tick = ColumnTick(v, x);
        // SnapTime takes and returns ticks with 16 fraction bits, hence the shift up before and
        // down after; 64 bits keep a large tick from overflowing.
        if (snap)
            tick = static_cast<std::int32_t>(ruler->SnapTime(static_cast<std::int64_t>(tick) << 16, FALSE) >> 16);
        // Rows count downwards from topTempo: row 30 at 64 units a pixel under 20000 is 18080. The
        // clamp keeps the result a valid tempo however the view is scrolled.
        points.push_back({ClampTempo(v->topTempo - y * v->tempoPerPixel), tick});
    }
    ApplyTempoEdit(v, fromTick, thruTick, points);
}

// ---------------------------------------------------------------- line draw

CGridToolLineDraw::CGridToolLineDraw() : CTool(-1, ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_CROSS))) {}
CGridToolLineDraw::~CGridToolLineDraw() = default;

void CGridToolLineDraw::OnCancel(CWnd* view) { OnLButtonUp(view, kToolAbandonCancel, POINT{0, 0}); }

// R2_NOT inverts the pixels, so drawing the same line a second time restores the graph. Each line
// must be drawn again with exactly the same end before another replaces it; lastX and lastY
// remember that end, and kToolNoValue means no line is showing.
void CGridToolLineDraw::RubberLine(CWnd* view, int x, int y) {
    HDC dc = ::GetDC(view->m_hWnd);
    HPEN pen = ::CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    HGDIOBJ op = ::SelectObject(dc, pen);
    const int old = ::SetROP2(dc, R2_NOT);
    ::MoveToEx(dc, startX, startY, nullptr);
    ::LineTo(dc, x, y);
    ::SetROP2(dc, old);
    ::SelectObject(dc, op);
    ::DeleteObject(pen);
    ::ReleaseDC(view->m_hWnd, dc);
}

void CGridToolLineDraw::OnLButtonDown(CWnd* view, UINT flags, POINT pt) {
    CTempoView* v = AsTempoView(view);
    if (!v || shell::IsTransportRecording())
        return;
    CTool::OnLButtonDown(view, flags, pt);
    startX = pt.x;
    startY = pt.y;
    lastX = lastY = kToolNoValue;
    maxY = std::min(CTempoView::kMaxTempo / v->tempoPerPixel, v->ClientHeight());
    Capture(v);
}

void CGridToolLineDraw::OnMouseMove(CWnd* view, UINT, POINT pt) {
    if (view)
        ::SetCursor(m_hCursor);
    if (!HasCapture(view))
        return;
    if (lastX != kToolNoValue && lastY != kToolNoValue)
        RubberLine(view, lastX, lastY);
    RubberLine(view, pt.x, pt.y);
    lastX = pt.x;
    lastY = pt.y;
}

void CGridToolLineDraw::OnLButtonUp(CWnd* view, UINT flags, POINT pt) {
    CTempoView* v = AsTempoView(view);
    if (!v || !HasCapture(v))
        return;
    Release(v);
    CTool::OnLButtonUp(view, flags, pt);
    // Takes the last line off the screen before anything else changes the graph, also when the
    // gesture is abandoned.
    if (lastX != kToolNoValue && lastY != kToolNoValue)
        RubberLine(v, lastX, lastY);
    lastX = lastY = kToolNoValue;
    if (!(flags & (kToolAbandonCancel | kToolAbandonDelete))) {
        // With the capture held the pointer may be released outside the window, so the end is
        // brought into the client area. The inner max keeps the upper bound from falling below 0
        // in a view without width, which std::clamp does not allow.
        const int x = std::clamp<int>(pt.x, 0, std::max(0, v->ClientWidth() - 1));
        const int y = std::clamp<int>(pt.y, 0, maxY);
        minX = std::min(startX, x);
        maxX = std::max(startX, x);
        Apply(v, ColumnTick(v, minX), ColumnTick(v, maxX), x, y);
    }
    ::InvalidateRect(v->m_hWnd, nullptr, TRUE);
}

void CTempoToolLineDraw::Apply(CTempoView* v, std::int32_t fromTick, std::int32_t thruTick, int endX, int endY) {
    std::vector<TempoPoint> points;
    int prevY = kToolNoValue;
    for (int x = minX; x <= maxX; ++x) {
        int y = startY;
        // The row is interpolated in whole pixels. From (10, 20) to (14, 30) the columns give rows
        // 20, 22, 25, 27 and 30; drawn from right to left the signs cancel and the rows are the
        // same. The startX test prevents a division by zero, and a level line gives a single
        // entry.
        if (startX != endX && startY != endY)
            y = startY + (x - startX) * (endY - startY) / (endX - startX);
        if (y == prevY)
            continue;
        prevY = y;
        points.push_back({ClampTempo(v->topTempo - y * v->tempoPerPixel), ColumnTick(v, x)});
    }
    ApplyTempoEdit(v, fromTick, thruTick, points);
}

// ---------------------------------------------------------------- erase

CGridToolErase::CGridToolErase() : CTool(-1, ::LoadCursorW(nullptr, MAKEINTRESOURCEW(kCursorTempoErase))) {}
CGridToolErase::~CGridToolErase() = default;

void CGridToolErase::OnCancel(CWnd* view) { OnLButtonUp(view, kToolAbandonCancel, POINT{0, 0}); }

void CGridToolErase::OnLButtonDown(CWnd* view, UINT flags, POINT pt) {
    CTempoView* v = AsTempoView(view);
    if (!v || shell::IsTransportRecording())
        return;
    CTool::OnLButtonDown(view, flags, pt);
    // Reversed bounds again, so the first move sets both.
    minX = v->ClientWidth();
    maxX = 0;
    lastX = kToolNoValue;
    Capture(v);
    OnMouseMove(view, 1, pt);
}

void CGridToolErase::OnMouseMove(CWnd* view, UINT, POINT pt) {
    CTempoView* v = AsTempoView(view);
    if (v)
        ::SetCursor(m_hCursor);
    if (!v || !HasCapture(v))
        return;
    const int x = std::max<int>(pt.x, 0), y = std::max<int>(pt.y, 0);
    if (lastX == kToolNoValue)
        lastX = x;
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    // The bar's height is feedback only: the edit depends on the columns crossed, and entries of
    // any tempo within them are removed.
    PaintBar(v, 6, std::min(lastX, x), y, std::max(lastX, x), v->ClientHeight());
    lastX = x;
}

void CGridToolErase::OnLButtonUp(CWnd* view, UINT flags, POINT pt) {
    CTempoView* v = AsTempoView(view);
    if (!v || !HasCapture(v))
        return;
    Release(v);
    CTool::OnLButtonUp(view, flags, pt);
    if (!(flags & (kToolAbandonCancel | kToolAbandonDelete)) && minX <= maxX)
        Apply(v, ColumnTick(v, minX), ColumnTick(v, maxX));
    ::InvalidateRect(v->m_hWnd, nullptr, TRUE);
}

void CTempoToolErase::Apply(CTempoView* v, std::int32_t fromTick, std::int32_t thruTick) {
    // With no entries to insert, the edit is just the cut, from the first through the last tick
    // crossed.
    ApplyTempoEdit(v, fromTick, thruTick, {});
}

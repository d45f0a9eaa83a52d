/*
 * Turns presses, drags and releases on the controller pane into value edits or selection changes.
 * The draw, erase and line gestures take the mouse capture on the press, paint feedback straight
 * onto the window while they hold it, and call the pane to make the edit on release. The capture
 * doubles as their sign that a gesture is running, so a gesture that has lost it ends without an
 * edit. Cancelling goes through the release handler with kCancelCode, which keeps the clean-up in
 * one place. The select tool works on the document's selection instead and tells the document's
 * views afterwards.
 */
#include "ui/views/midi/value_tools.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/ui/gdi.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/views/splitter_ex.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/midi/ctrl_kinds.h"
#include "ui/views/midi/ctrl_view.h"
#include "ui/views/midi/pr_frame.h"

namespace {

constexpr std::uintptr_t kDrawCursor = 1357;
constexpr std::uintptr_t kEraseCursor = 1356;
constexpr std::uintptr_t kRefusedCursor = 1344;
// Colour table entries of the draw and erase feedback.
constexpr int kColourDraw = 5, kColourErase = 6;

HCURSOR VtCursor(std::uintptr_t id) {
    return ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(id));
}

bool VtShift(UINT flags) {
    return (flags & MK_SHIFT) != 0;
}
bool VtCtrl(UINT flags) {
    return (flags & MK_CONTROL) != 0;
}

// True only while this pane itself holds the capture; capture held by another window, a null pane
// and a pane without a window all count as no gesture.
bool VtCapturing(CControllerView* pane) {
    return pane && pane->m_hWnd && ::GetCapture() == pane->m_hWnd;
}

// A filled feedback rectangle in a colour of the table, straight onto the window.
void VtFeedback(CControllerView* pane, int colour, int x1, int x2, int top, int bottom) {
    HDC dc = ::GetDC(pane->m_hWnd);
    // FillRect leaves out the right edge, hence the + 1: with x1 and x2 both 30 exactly column 30
    // is filled, and a stroke may run in either direction.
    const RECT r{std::min(x1, x2), top, std::max(x1, x2) + 1, bottom};
    HBRUSH brush = ::CreateSolidBrush(GetColorFromTable(colour));
    ::FillRect(dc, &r, brush);
    ::DeleteObject(brush);
    ::ReleaseDC(pane->m_hWnd, dc);
}

// The row of value 0, counted down from the pane's top, but no lower than the client height. With
// a maximum of 127 and 2 values per pixel this is row 63. The inner max keeps a zero scale from
// dividing by zero.
int VtLowestRow(CControllerView* pane) {
    return std::min(pane->GetMaxValue() / std::max(1, pane->GetValuesPerPixel()),
                    pane->ClientHeight());
}

// Null when the pane has no document or the current selection is of another type, so callers must
// test the result.
CTrkEvtSelection* VtSelection(CControllerView* pane) {
    CQuorvaneDoc* doc = pane->GetProjectDocument();
    return doc ? dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()) : nullptr;
}

}  // namespace

void DrawRubberLine(CWnd* view, POINT from, POINT to) {
    if (!view || !view->m_hWnd)
        return;
    HDC dc = ::GetDC(view->m_hWnd);
    // R2_NOT inverts the pixels whatever the pen's colour, so drawing the same line twice restores
    // them. Callers must therefore remember the exact end point they drew last.
    const int oldRop = ::SetROP2(dc, R2_NOT);
    HPEN pen = ::CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    HGDIOBJ old = ::SelectObject(dc, pen);
    ::MoveToEx(dc, from.x, from.y, nullptr);
    ::LineTo(dc, to.x, to.y);
    ::SelectObject(dc, old);
    ::DeleteObject(pen);
    ::SetROP2(dc, oldRop);
    ::ReleaseDC(view->m_hWnd, dc);
}

// ---------------------------------------------------------------- base

CValueTool::~CValueTool() = default;

CControllerView* CValueTool::Pane(CWnd* view) {
    return dynamic_cast<CControllerView*>(view);
}

void CValueTool::ShowTip(CControllerView* pane, POINT point) {
    SetCursor();
    pane->ShowValueTip(pane->TickAtX(point.x), pane->ValueOfRow(point.y));
}

// ---------------------------------------------------------------- draw

CValueToolDraw::CValueToolDraw() : CValueTool(-1, VtCursor(kDrawCursor)) {}

// Sets up an empty stroke and then feeds the press point through OnMouseMove, so that a click
// without any movement still marks one column.
void CValueToolDraw::OnLButtonDown(CWnd* view, UINT flags, POINT point) {
    CControllerView* pane = Pane(view);
    if (!pane || !pane->m_hWnd)
        return;
    const int width = pane->ClientWidth();
    if (width <= 0)
        return;
    try {
        m_columns.assign(static_cast<std::size_t>(width), 0);
    } catch (const std::bad_alloc&) {
        // Without the column buffer no stroke starts: the capture is not taken, and an empty
        // m_columns also stops OnMouseMove and OnLButtonUp from acting.
        m_columns.clear();
        return;
    }
    CValueTool::OnLButtonDown(view, flags, point);
    // The bounds start at opposite ends so that the first sample sets both through min and max.
    m_leftmost = width - 1;
    m_rightmost = 0;
    m_lineMode = VtShift(flags);
    m_start = point;
    m_last = POINT{kNoPoint, kNoPoint};
    m_yLimit = VtLowestRow(pane);
    ::SetCapture(pane->m_hWnd);
    // This must follow SetCapture, because OnMouseMove records nothing unless the pane holds the
    // capture.
    OnMouseMove(view, MK_LBUTTON, point);
}

void CValueToolDraw::OnMouseMove(CWnd* view, UINT flags, POINT point) {
    CControllerView* pane = Pane(view);
    if (!pane)
        return;
    ShowTip(pane, point);
    if (!VtCapturing(pane) || m_columns.empty())
        return;
    // Line mode keeps no columns. It removes the previous rubber line, if one was drawn, and draws
    // the new one; m_last is the end point needed to remove it next time.
    if (m_lineMode) {
        if (m_last.x != kNoPoint)
            DrawRubberLine(pane, m_start, m_last);
        DrawRubberLine(pane, m_start, point);
        m_last = point;
        return;
    }
    // The width is that of the press, not the current client width, so indexes stay inside
    // m_columns even if the pane is resized during the stroke.
    const int width = static_cast<int>(m_columns.size());
    if (m_last.x == kNoPoint)
        m_last = point;
    // With the capture held, points arrive from outside the window too; they count for the nearest
    // edge column and row.
    const int x = std::clamp<int>(point.x, 0, width - 1);
    const int y = std::clamp<int>(point.y, 0, std::max(0, m_yLimit));
    const int lastX = std::clamp<int>(m_last.x, 0, width - 1);
    // Rows are stored plus one because 0 marks an untouched column: row 0 is stored as 1, row 40
    // as 41.
    m_columns[static_cast<std::size_t>(x)] = y + 1;
    m_leftmost = std::min(m_leftmost, x);
    m_rightmost = std::max(m_rightmost, x);
    if (pane->GetKind() == ctrl_kinds::kVelocity && std::abs(x - lastX) > 1) {
        // A fast stroke skips columns: each takes the row on the left side of its gap, so
        // that no note between two samples is missed.
        const int from = std::min(x, lastX), to = std::max(x, lastX);
        // Going from column 10 at row 40 to column 14 at row 20, columns 11 to 13 take row 40.
        // Going back from 14 to 10 they take the new row of column 10. Other kinds leave the gap
        // at 0, and commitStroke skips it.
        const int fill = m_columns[static_cast<std::size_t>(from)];
        for (int c = from + 1; c < to; ++c)
            m_columns[static_cast<std::size_t>(c)] = fill;
    }
    VtFeedback(pane, kColourDraw, lastX, x, y, m_yLimit + 1);
    m_last = point;
}

// Writes the finished stroke over the ticks between its outermost columns. Velocities are looked
// up per note through a callback, while other kinds are passed as a list of ticks and rows.
void CValueToolDraw::commitStroke(CControllerView* pane) {
    if (m_leftmost > m_rightmost)
        return;
    const std::int32_t t1 = pane->TickAtX(m_leftmost), t2 = pane->TickAtX(m_rightmost);
    if (pane->GetKind() == ctrl_kinds::kVelocity) {
        // A note whose column rounds outside the drawn columns takes the nearest drawn one.
        const auto rowOf = [this](int column) {
            int c = std::clamp(column, m_leftmost, m_rightmost);
            // Searches outwards from the clamped column, and at equal distance the left one wins.
            // With columns 10 to 14 drawn, column 8 is clamped to 10 and takes its row. The - 1
            // undoes the offset of the stored rows.
            for (int d = 0; d <= m_rightmost - m_leftmost; ++d) {
                if (c - d >= m_leftmost && m_columns[static_cast<std::size_t>(c - d)] != 0)
                    return m_columns[static_cast<std::size_t>(c - d)] - 1;
                if (c + d <= m_rightmost && m_columns[static_cast<std::size_t>(c + d)] != 0)
                    return m_columns[static_cast<std::size_t>(c + d)] - 1;
            }
            return 0;
        };
        pane->WriteVelocities(t1, t2, rowOf);
        return;
    }
    std::vector<std::pair<std::int32_t, int>> rows;
    // No drawn column stores 0, so the first drawn one is always emitted.
    int previous = 0;
    for (int c = m_leftmost; c <= m_rightmost; ++c) {
        const int stored = m_columns[static_cast<std::size_t>(c)];
        // Only changes of row are passed on. Stored values 41, 41, 42, 0, 42, 39 give three
        // entries, with rows 40, 41 and 38, each at the tick of the first column where it appears.
        if (stored == 0 || stored == previous)
            continue;
        previous = stored;
        rows.emplace_back(pane->TickAtX(c), stored - 1);
    }
    pane->WriteValues(t1, t2, rows);
}

void CValueToolDraw::OnLButtonUp(CWnd* view, UINT flags, POINT point) {
    CControllerView* pane = Pane(view);
    if (pane && VtCapturing(pane)) {
        ::ReleaseCapture();
        pane->Redraw();
        // The edit needs a track, a release that is no cancel and a stroke that really began; the
        // capture has been given up and the pane redrawn in either case.
        if (pane->GetTrack() && !IsCancel(flags) && !m_columns.empty()) {
            if (m_lineMode) {
                const int x = std::clamp<int>(point.x, 0, std::max(0, pane->ClientWidth() - 1));
                const int y = std::clamp<int>(point.y, 0, std::max(0, m_yLimit));
                pane->ApplyLine(m_start, m_last, x, y);
            } else {
                commitStroke(pane);
            }
        }
    }
    // Runs even when the capture was lost, since an empty m_columns is what makes IsStroking
    // report false.
    m_columns.clear();
    m_columns.shrink_to_fit();
    m_last = POINT{kNoPoint, kNoPoint};
    CValueTool::OnLButtonUp(view, flags, point);
}

void CValueToolDraw::OnCancel(CWnd* view) {
    OnLButtonUp(view, kCancelCode, POINT{0, 0});
}

// ---------------------------------------------------------------- erase

CValueToolErase::CValueToolErase()
    : CValueTool(-1, VtCursor(kEraseCursor)), m_refused(VtCursor(kRefusedCursor)) {}

CValueToolErase::~CValueToolErase() = default;

// For velocities it returns before the base class is called or the capture taken, so no gesture
// exists that OnLButtonUp would have to end.
void CValueToolErase::OnLButtonDown(CWnd* view, UINT flags, POINT point) {
    CControllerView* pane = Pane(view);
    if (!pane || !pane->m_hWnd)
        return;
    if (pane->GetKind() == ctrl_kinds::kVelocity) {
        // Notes are never erased from the value pane.
        if (m_refused)
            ::SetCursor(m_refused);
        return;
    }
    CValueTool::OnLButtonDown(view, flags, point);
    // An empty range, left bound beyond the right, until the first sample narrows it.
    m_leftmost = pane->ClientWidth();
    m_rightmost = 0;
    m_lastX = kNoPoint;
    ::SetCapture(pane->m_hWnd);
    OnMouseMove(view, MK_LBUTTON, point);
}

void CValueToolErase::OnMouseMove(CWnd* view, UINT, POINT point) {
    CControllerView* pane = Pane(view);
    if (!pane)
        return;
    if (pane->GetKind() == ctrl_kinds::kVelocity) {
        if (m_refused)
            ::SetCursor(m_refused);
        return;
    }
    ShowTip(pane, point);
    if (!VtCapturing(pane))
        return;
    // Only the left and top are limited. A drag beyond the right edge widens the range that is
    // erased on release.
    const int x = std::max<int>(0, point.x), y = std::max<int>(0, point.y);
    if (m_lastX == kNoPoint)
        m_lastX = x;
    m_leftmost = std::min(m_leftmost, x);
    m_rightmost = std::max(m_rightmost, x);
    // Paints from the pointer's row to the bottom of the pane, across the columns passed since the
    // last sample.
    VtFeedback(pane, kColourErase, m_lastX, x, y, pane->ClientHeight());
    m_lastX = x;
}

void CValueToolErase::OnLButtonUp(CWnd* view, UINT flags, POINT point) {
    CControllerView* pane = Pane(view);
    // The counterpart of the refused press, which never reached the base class. A release that
    // still holds the capture goes on below, so that the capture is given up.
    if (pane && pane->GetKind() == ctrl_kinds::kVelocity && !VtCapturing(pane)) {
        if (m_refused)
            ::SetCursor(m_refused);
        return;
    }
    if (pane && VtCapturing(pane)) {
        ::ReleaseCapture();
        if (CTrack* track = pane->GetTrack()) {
            pane->Redraw();
            if (!IsCancel(flags) && m_leftmost <= m_rightmost && track->GetStreamCount() > 0)
                pane->EraseValues(pane->TickAtX(m_leftmost), pane->TickAtX(m_rightmost));
        }
    }
    m_lastX = kNoPoint;
    CValueTool::OnLButtonUp(view, flags, point);
}

void CValueToolErase::OnCancel(CWnd* view) {
    OnLButtonUp(view, kCancelCode, POINT{0, 0});
}

// ---------------------------------------------------------------- line

CValueToolLine::CValueToolLine()
    : CValueTool(-1, ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_CROSS))) {}

// Unlike the draw tool it does not simulate a first move, so no rubber line appears before the
// mouse moves.
void CValueToolLine::OnLButtonDown(CWnd* view, UINT flags, POINT point) {
    CControllerView* pane = Pane(view);
    if (!pane || !pane->m_hWnd)
        return;
    CValueTool::OnLButtonDown(view, flags, point);
    m_start = point;
    m_last = POINT{kNoPoint, kNoPoint};
    m_yLimit = VtLowestRow(pane);
    ::SetCapture(pane->m_hWnd);
}

void CValueToolLine::OnMouseMove(CWnd* view, UINT, POINT point) {
    CControllerView* pane = Pane(view);
    if (!pane)
        return;
    ShowTip(pane, point);
    if (!VtCapturing(pane))
        return;
    // The old line has to be inverted away with the same end points before the new one is drawn.
    if (m_last.x != kNoPoint)
        DrawRubberLine(pane, m_start, m_last);
    DrawRubberLine(pane, m_start, point);
    m_last = point;
}

void CValueToolLine::OnLButtonUp(CWnd* view, UINT flags, POINT point) {
    CControllerView* pane = Pane(view);
    if (pane && VtCapturing(pane)) {
        ::ReleaseCapture();
        pane->Redraw();
        if (!IsCancel(flags)) {
            // The release point is limited to the client width and to the lowest value row found
            // at the press.
            const int x = std::clamp<int>(point.x, 0, std::max(0, pane->ClientWidth() - 1));
            const int y = std::clamp<int>(point.y, 0, std::max(0, m_yLimit));
            pane->ApplyLine(m_start, m_last, x, y);
        }
    }
    m_last = POINT{kNoPoint, kNoPoint};
    CValueTool::OnLButtonUp(view, flags, point);
}

void CValueToolLine::OnCancel(CWnd* view) {
    OnLButtonUp(view, kCancelCode, POINT{0, 0});
}

// ---------------------------------------------------------------- scrub

CValueToolScrub::CValueToolScrub() : CValueTool(-1, VtCursor(kDrawCursor)) {}

// All four handlers forward to the inner draw tool, which holds the whole stroke state. Handling
// one of them here without forwarding would leave that state out of step with the capture.
void CValueToolScrub::OnLButtonDown(CWnd* view, UINT flags, POINT point) {
    m_draw.OnLButtonDown(view, flags, point);
}
void CValueToolScrub::OnMouseMove(CWnd* view, UINT flags, POINT point) {
    m_draw.OnMouseMove(view, flags, point);
}
void CValueToolScrub::OnLButtonUp(CWnd* view, UINT flags, POINT point) {
    m_draw.OnLButtonUp(view, flags, point);
}
void CValueToolScrub::OnCancel(CWnd* view) {
    m_draw.OnCancel(view);
}

// ---------------------------------------------------------------- select

CValueToolSelect::CValueToolSelect()
    : CValueTool(-1, ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW))) {}

// Inverts the band's outline, so each call either shows or removes it, and m_bandShown follows.
// m_anchor and m_corner must not change between the two calls of a pair. Rectangle leaves out the
// right and bottom edges, hence the + 1.
void CValueToolSelect::drawBand(CControllerView* pane) {
    HDC dc = ::GetDC(pane->m_hWnd);
    const int oldRop = ::SetROP2(dc, R2_NOT);
    HPEN pen = ::CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    ::Rectangle(dc, std::min(m_anchor.x, m_corner.x), std::min(m_anchor.y, m_corner.y),
                std::max(m_anchor.x, m_corner.x) + 1, std::max(m_anchor.y, m_corner.y) + 1);
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(pen);
    ::SetROP2(dc, oldRop);
    ::ReleaseDC(pane->m_hWnd, dc);
    m_bandShown = !m_bandShown;
}

void CValueToolSelect::OnLButtonDown(CWnd* view, UINT flags, POINT point) {
    CControllerView* pane = Pane(view);
    if (!pane || !pane->m_hWnd)
        return;
    CValueTool::OnLButtonDown(view, flags, point);
    CStream* stream = nullptr;
    std::int32_t index = -1, tick = 0;
    // Empty ground starts a rubber band. A hit on an event changes the selection at once and takes
    // no capture, so its release only reaches the base class.
    if (!pane->HitTestEvent(point.x, point.y, &stream, &index, &tick)) {
        ::SetCapture(pane->m_hWnd);
        m_banding = true;
        m_bandShown = false;
        m_anchor = m_corner = point;
        return;
    }
    CTrkEvtSelection* selection = VtSelection(pane);
    if (!selection)
        return;
    // A plain click replaces the selection with this event; with Shift or Ctrl the click toggles
    // the event and leaves the others alone.
    if (!VtShift(flags) && !VtCtrl(flags)) {
        selection->SelectNone();
        pane->Redraw();
        selection->SelectEvent(stream, index);
    } else if (selection->IsEventSelectedIgnoringRange(stream, index)) {
        selection->DeselectEvent(stream, index);
    } else {
        selection->SelectEvent(stream, index);
    }
    pane->InvalidateEvent(stream, index);
    if (CQuorvaneDoc* doc = pane->GetProjectDocument())
        doc->NotifySelectionChanged(pane);
}

void CValueToolSelect::OnMouseMove(CWnd* view, UINT, POINT point) {
    CControllerView* pane = Pane(view);
    if (!pane)
        return;
    if (!m_banding || !VtCapturing(pane)) {
        ShowTip(pane, point);
        return;
    }
    // The band comes off before any scrolling, which would shift its inverted pixels so that a
    // second drawing no longer matched them.
    if (m_bandShown)
        drawBand(pane);
    RECT client{};
    ::GetClientRect(pane->m_hWnd, &client);
    int x = point.x, y = point.y;
    auto* splitter = dynamic_cast<CSplitterWndEx*>(CWnd::FromHandlePermanent(::GetParent(pane->m_hWnd)));
    // Scrolls one step through the splitter if the pane's parent is one, otherwise in the pane
    // itself. The low byte of the code is the horizontal step and the high byte the vertical one,
    // with 0xFF for the axis left alone.
    const auto scroll = [&](UINT code) {
        return splitter ? splitter->DoScroll(pane, code, TRUE) : pane->OnScroll(code, 0, TRUE);
    };
    if (x < 0 || x >= client.right) {
        const bool leftward = x < 0;
        x = leftward ? 0 : client.right - 1;
        const std::int32_t before = pane->GetLeftTick();
        if (scroll(leftward ? 0xFF00u : 0xFF01u)) {
            // The anchor moves with the content.
            const std::int32_t after = pane->GetLeftTick();
            // If the old left tick now lies 20 pixels left of the new one, an anchor at 100 moves
            // to 80. It may become negative.
            m_anchor.x += pane->XOfTick(before) - pane->XOfTick(after);
        }
    }
    if (y < 0 || y >= client.bottom) {
        const bool upward = y < 0;
        y = upward ? 0 : client.bottom - 1;
        const int before = pane->GetTopValue();
        if (scroll(upward ? 0x00FFu : 0x01FFu)) {
            // Values become rows through the scale: a top value going from 127 to 117 at 2 values
            // per pixel moves the anchor up by 5 rows.
            const int S = std::max(1, pane->GetValuesPerPixel());
            m_anchor.y += (pane->GetTopValue() - before) / S;
        }
    }
    m_corner = POINT{x, y};
    ::UpdateWindow(pane->m_hWnd);
    // UpdateWindow has just painted the uncovered area, so the band is inverted over finished
    // content and no pending paint wipes part of it.
    drawBand(pane);
}

void CValueToolSelect::OnLButtonUp(CWnd* view, UINT flags, POINT point) {
    CControllerView* pane = Pane(view);
    if (!pane || !m_banding) {
        CValueTool::OnLButtonUp(view, flags, point);
        return;
    }
    m_banding = false;
    if (VtCapturing(pane))
        ::ReleaseCapture();
    SetCursor();
    // This test must come before the modifiers are read: kCancelCode has the bits of both Shift
    // and Ctrl set and would pass for a release with both keys down.
    if (IsCancel(flags)) {
        if (m_bandShown)
            drawBand(pane);
        pane->Redraw();
        CValueTool::OnLButtonUp(view, flags, point);
        return;
    }
    CTrkEvtSelection* selection = VtSelection(pane);
    const bool shift = VtShift(flags), ctrl = VtCtrl(flags);
    if (!shift && !ctrl) {
        pane->Redraw();
        if (selection)
            selection->SelectNone();
    }
    // Removed with the corner it was drawn with, before m_corner takes the release point.
    if (m_bandShown)
        drawBand(pane);
    m_corner = POINT{std::max<int>(0, point.x), std::max<int>(0, point.y)};
    // The anchor is not limited to the window, so after sideways scrolling the tick range still
    // begins where the drag did.
    const int left = std::min(m_anchor.x, m_corner.x), right = std::max(m_anchor.x, m_corner.x);
    const int top = std::min(m_anchor.y, m_corner.y), bottom = std::max(m_anchor.y, m_corner.y);
    const std::int32_t t1 = pane->TickAtX(left), t2 = pane->TickAtX(right);
    // Rows grow downwards while values grow upwards, so the bottom row gives the lowest value.
    const int low = std::clamp(pane->ValueOfRow(bottom), 0, pane->GetTopValue());
    const int high = std::clamp(pane->ValueOfRow(top), 0, pane->GetTopValue());
    CPianoRollViewFrame* frame = pane->GetFrame();
    CQuorvaneDoc* doc = pane->GetProjectDocument();
    if (frame && doc && selection) {
        for (std::int32_t id : frame->GetTrackList()) {
            if (frame->Tracks().IsLocked(id))
                continue;
            // A listed track that left the project is passed over; the others are still
            // selected and the views still told.
            CTrack* track = doc->HasTrack(id) ? doc->GetTrackById(id) : nullptr;
            if (!track)
                continue;
            for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
                CStream* stream = track->GetStreamAt(s);
                if (!stream || !stream->IsStreamClass(CStream::kClassMidi))
                    continue;
                std::int32_t wStart = 0, wEnd = 0;
                CtrlStreamWindow(stream, &wStart, &wEnd);
                for (std::int32_t i = stream->FindEventIndexAtTick(t1, false);
                     i < stream->GetEventCount(); ++i) {
                    CEvent e;
                    stream->GetEventAbs(&e, i);
                    const std::int32_t tick = e.GetTick();
                    // Leaving the loop here relies on the stream keeping its events in tick order.
                    // An event exactly at t2 still belongs to the band.
                    if (tick > t2)
                        break;
                    int v = 0;
                    // The band includes both its end ticks, whereas the stream's window excludes
                    // wEnd. Events for which the pane has no value are passed over.
                    if (tick < t1 || tick < wStart || tick >= wEnd || !pane->GetEventValue(e, &v) ||
                        v < low || v > high)
                        continue;
                    // Ctrl toggles what the band covers, while Shift alone only adds. Without
                    // either key the selection was emptied above, so everything covered is
                    // selected.
                    if (!selection->IsEventSelectedIgnoringRange(stream, i))
                        selection->SelectEvent(stream, i);
                    else if (ctrl)
                        selection->DeselectEvent(stream, i);
                    pane->InvalidateEvent(stream, i);
                }
            }
        }
        doc->NotifySelectionChanged(pane);
    }
    CValueTool::OnLButtonUp(view, flags, point);
}

void CValueToolSelect::OnCancel(CWnd* view) {
    OnLButtonUp(view, kCancelCode, POINT{0, 0});
}

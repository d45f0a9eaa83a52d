/*
 * Turns mouse gestures on the staff into selection changes and edits, with m_state naming the
 * stage. A press on a note or chord symbol enters kPressed and becomes kDragging once the pointer
 * moves far enough or the timer fires; a press elsewhere enters kBand. The anchor members keep
 * where the gesture began and the current members its latest position, so the release works from
 * the two. The frame is drawn by inverting pixels, and drawing it again erases it, so m_frame may
 * change only while no frame is on screen.
 */
#include "ui/views/notation/tools/staff_tool_select.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "foundation/ui/drawing.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"
#include "platform/ui/cdc.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "ui/commands/cut_delete.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/drag_drop_edit.h"
#include "ui/commands/selection.h"
#include "ui/framework/props/pitch_str.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/notation/draw/notation_fonts.h"
#include "ui/views/notation/frame/staff_hit_test.h"
#include "ui/views/notation/frame/staff_view.h"

namespace {

// The document announces a changed selection to its views with this hint.
constexpr LPARAM kHintSelectionChanged = 13;
// Vertical class of a chord symbol (above every key).
constexpr std::int32_t kClassChord = 0x80;

// Null when the document is of another kind or holds no track event selection. dynamic_cast passes
// a null pointer through as null, so callers need to test only the result.
CTrkEvtSelection* SelectionOf(CStaffView* view) {
    auto* doc = dynamic_cast<CQuorvaneDoc*>(view->GetDocument());
    return doc ? dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()) : nullptr;
}

// The mouse capture marks a gesture in progress. The handle is tested first because a view without
// a window has a null handle, which would equal the null GetCapture returns when no window holds
// the mouse.
bool HeldBy(CStaffView* view) { return view->GetSafeHwnd() && ::GetCapture() == view->GetSafeHwnd(); }

// Paints this view before returning instead of waiting for a paint message. UpdateAllViews skips
// the view passed as sender, so this one has to be repainted here and only the others get the
// hint.
void RepaintSelection(CStaffView* view) {
    if (view->GetSafeHwnd()) {
        view->Invalidate(FALSE);
        view->UpdateWindow();
    }
    if (CDocument* doc = view->GetDocument()) doc->UpdateAllViews(view, kHintSelectionChanged, nullptr);
}

// y (layout) of a key's diatonic position moved by `steps` on the staff.
std::int32_t KeyY(const notation::StaffRecord& staff, std::int32_t key, std::int32_t steps, std::int32_t s) {
    // A diatonic step is half a staff space and y grows downwards, so a higher position gives a
    // smaller y. The added 1 rounds a half up: 3 steps below the reference with s = 7 give (21 +
    // 1) >> 1 = 11. The low byte of the spelling is signed, hence the cast.
    const std::int32_t n = static_cast<std::int8_t>(NoteToSpelling(key, 0, 0) & 0xFF) + steps;
    return staff.top + (((staff.reference - n) * s + 1) >> 1);
}

// The staff record of the row that shows a key (the lower staff of a split row below its key).
std::int32_t StaffOfKey(const notation::CNotationLayout& layout, std::int32_t row, std::int32_t key) {
    // A splitKey of 0 means the row is not split. With splitKey 60, key 59 lies on firstStaff + 1
    // and key 60 on firstStaff.
    const notation::StaffRow& rec = layout.Rows[row];
    return rec.firstStaff + ((rec.splitKey && key < rec.splitKey) ? 1 : 0);
}

}  // namespace

CStaffToolSelect::CStaffToolSelect(CStaffView*) : CStaffTool(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW))) {}

// Inverts the pixels along the rectangle, so a second call with the same m_frame, m_bandFrame and
// scroll origin restores them. Callers erase first, then change m_frame, then draw.
void CStaffToolSelect::ToggleFrame(CStaffView* view) {
    if (!view->GetSafeHwnd()) return;
    CClientDC dc(view);
    HDC h = dc.GetSafeHdc();
    const POINT origin = view->ScrollOrigin();
    POINT old{};
    // With the scroll origin as window origin, the device context takes layout coordinates and
    // m_frame needs no conversion.
    SetWindowOrgEx(h, origin.x, origin.y, &old);
    HPEN pen = CreatePen(m_bandFrame ? PS_DOT : PS_SOLID, m_bandFrame ? 0 : 1, 0);
    HGDIOBJ oldPen = SelectObject(h, pen);
    HGDIOBJ oldBrush = SelectObject(h, GetStockObject(HOLLOW_BRUSH));
    const int oldRop = SetROP2(h, R2_NOT);
    // The pointer may be above or left of the anchor, so the edges are sorted for drawing only.
    // m_frame itself keeps its direction, which SelectBand reads to tell top from bottom.
    const RECT r{std::min(m_frame.left, m_frame.right), std::min(m_frame.top, m_frame.bottom),
                 std::max(m_frame.left, m_frame.right), std::max(m_frame.top, m_frame.bottom)};
    Rectangle(h, r.left, r.top, r.right, r.bottom);
    SetROP2(h, oldRop);
    SelectObject(h, oldBrush);
    // GDI does not free a pen that is still selected, so the old pen goes back in before
    // DeleteObject.
    SelectObject(h, oldPen);
    DeleteObject(pen);
    SetWindowOrgEx(h, old.x, old.y, nullptr);
    m_frameShown = !m_frameShown;
}

void CStaffToolSelect::OnStaffLButtonDown(CStaffView* view, UINT flags, int x, int y) {
    CTrkEvtSelection* selection = SelectionOf(view);
    m_frame = RECT{};
    m_frameShown = false;
    m_altMode = FALSE;
    notation::StaffHit hit;
    const int code = view->HitTest(x, y, &hit, true, false, false);
    const bool adding = (flags & (MK_SHIFT | MK_CONTROL)) != 0;
    if (code == notation::kHitNote || code == notation::kHitChord) {
        // The pointer is moved onto the hit position, and OnStaffMouseMove measures its 3 pixels
        // from the same hit.X and hit.Y. Without this, a press at some distance from that point
        // could count as a drag at once.
        POINT p{hit.X, hit.Y};
        ::ClientToScreen(view->GetSafeHwnd(), &p);
        SetCursorPos(p.x, p.y);
        // Kept for the release, where Ctrl+click deselects the item only if it was selected before
        // this press. An item that is already selected leaves the selection alone, so a drag can
        // carry all of it.
        m_wasSelected = selection && selection->IsEventSelectedIgnoringRange(hit.Head.stream, hit.Head.eventIndex);
        if (selection && !m_wasSelected) {
            if (!adding) selection->ClearEvents();
            selection->SelectEvent(hit.Head.stream, hit.Head.eventIndex);
            RepaintSelection(view);
        }
        m_state = kPressed;
        // Turns a press held still into a drag. If the button comes up first, OnStaffLButtonUp
        // kills the timer.
        view->SetTimer(kDragTimer, 300);
        ::SetCapture(view->GetSafeHwnd());
        m_pressCode = code;
        m_pressHit = hit;
        m_anchorTick = hit.Event.GetTick();
        m_anchorRow = hit.Row;
        m_anchorStaff = hit.Staff;
        // A chord symbol has no key. Its class lies outside 0 to 127, which is how DragTo and the
        // release know that the drag has no pitch.
        m_anchorPitch = code == notation::kHitNote ? (hit.Event.GetKey() & 0x7F) : kClassChord;
        m_anchorPosition = static_cast<std::int8_t>(hit.Head.spelling & 0xFF);
        // Starting equal to the anchor means that a drag released before any accepted move has
        // differences of 0 and makes no edit.
        m_currentTick = m_anchorTick;
        m_currentRow = m_anchorRow;
        m_currentStaff = m_anchorStaff;
        m_currentPitch = m_anchorPitch;
        m_currentPosition = m_anchorPosition;
        return;
    }
    // Anywhere else a rubber band starts.
    m_state = kBand;
    m_bandFrame = true;
    ::SetCapture(view->GetSafeHwnd());
    const POINT origin = view->ScrollOrigin();
    const std::int32_t ax = x + origin.x, ay = y + origin.y;
    const notation::CNotationLayout& layout = view->Layout();
    m_anchorTick = hit.Event.GetTick();
    m_anchorStaff = std::clamp<std::int32_t>(hit.Staff, 0, std::max(layout.StaffCount - 1, 0));
    const std::int32_t measure = std::clamp<std::int32_t>(hit.Measure, 1, std::max<std::int32_t>(layout.LastMeasure, 1));
    // The corner is kept relative to its measure and, below, to an edge of its staff, so that it
    // can be found again when scrolling shows other measures. OnStaffMouseMove and BandCornerY
    // turn these offsets back into a layout point.
    m_anchorDX = ax - layout.Measures[measure].left;
    if (layout.StaffCount > 0) {
        const notation::StaffRecord& staff = layout.Staves[m_anchorStaff];
        // Since y grows downwards, a y beyond highestY is under the staff's range and gets -1, a
        // class below every key; a y short of lowestY is over it and gets the chord class. Both
        // ends then compare with keys 0 to 127 in one order.
        if (ay > staff.highestY) {
            m_anchorPitch = -1;
            m_anchorDY = ay - staff.highestY;
        } else if (ay < staff.lowestY) {
            m_anchorPitch = kClassChord;
            m_anchorDY = ay - staff.lowestY;
        } else {
            m_anchorDY = ay - staff.top;
            m_anchorPitch = hit.Event.GetKey() & 0x7F;
        }
    }
    // The frame is empty and m_frameShown still false, so the first move draws without erasing.
    m_frame = RECT{ax, ay, ax, ay};
    m_currentTick = m_anchorTick;
    m_currentStaff = m_anchorStaff;
    m_currentPitch = m_anchorPitch;
    // An unmodified press empties the selection now, so SelectBand only has to add to what is
    // left.
    if (!adding && selection) {
        selection->ClearEvents();
        RepaintSelection(view);
    }
}

// Called for the timer and also directly by OnStaffMouseMove, so either way of starting a drag
// stops the timer. The state test makes a late timer harmless once the button is up.
void CStaffToolSelect::OnStaffTimer(CStaffView* view, UINT_PTR id) {
    if (view->GetSafeHwnd()) view->KillTimer(kDragTimer);
    if (id == kDragTimer && m_state == kPressed) StartDrag(view);
}

void CStaffToolSelect::StartDrag(CStaffView* view) {
    m_state = kDragging;
    m_bandFrame = false;
    ::SetCursor((GetKeyState(VK_CONTROL) & 0x8000) ? view->InsertCursor() : view->MoveCursor());
    // Needed before the first DragTo, which shifts this box along with the pointer and tests it
    // against the limits of the score.
    ComputeSelectionBox(view);
    // -1 stands for not yet worked out; DragTo does so on its first move.
    m_snapOffset = -1;
    m_frameShown = false;
    m_dropAllowed = TRUE;
    view->PickUpEntry(m_pressCode, m_pressHit);
}

// Gathers the time, row and key extent of the selected events. The starting values are reversed
// extremes that also serve as signs: with nothing selected m_selFirstRow stays above m_selLastRow
// and ComputeDragFrame makes an empty frame; with no note selected m_selLowKey stays INT_MAX and
// DragTo applies no key limit.
void CStaffToolSelect::ComputeSelectionBox(CStaffView* view) {
    m_selFirstTick = INT_MAX;
    m_selEndTick = 0;
    m_selFirstRow = 0x7FFF;
    m_selLastRow = -32768;
    m_selLowKey = INT_MAX;
    m_selHighKey = INT_MIN;
    m_topClass = INT_MIN;
    m_bottomClass = INT_MAX;
    CTrkEvtSelection* selection = SelectionOf(view);
    const notation::CNotationLayout& layout = view->Layout();
    if (!selection) return;
    for (std::int32_t r = 0; r < layout.RowCount; ++r) {
        CTrack* track = nullptr;
        if (!layout.Project || FAILED(layout.Project->GetTrackById(layout.Rows[r].trackId, &track)) || !track) continue;
        for (std::int32_t k = 0; k < track->GetStreamCount(); ++k) {
            CStream* stream = track->GetStreamAt(k);
            if (!stream || !stream->IsStreamClass(0)) continue;
            for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
                if (!selection->IsEventSelectedIgnoringRange(stream, i)) continue;
                std::int32_t tick = 0;
                const CEvent* event = stream->GetEventAndTick(i, &tick);
                if (!event) continue;
                // An event that is neither note nor chord symbol keeps -1: it widens the time and
                // row extent but sets no key limit.
                std::int32_t cls = -1;
                if (event->GetKind() == CEvent::NOTE) {
                    cls = event->GetKey() & 0x7F;
                    m_selLowKey = std::min(m_selLowKey, cls);
                    m_selHighKey = std::max(m_selHighKey, cls);
                } else if (event->GetKind() == CEvent::CHORD) {
                    cls = kClassChord;
                }
                m_selFirstTick = std::min(m_selFirstTick, tick);
                // Lengths are not counted: this is the latest start among the selected events.
                m_selEndTick = std::max(m_selEndTick, tick);
                // Only the topmost row decides the top class and only the lowest row the bottom
                // class, so a new extreme row starts its class afresh. Keys 60 and 72 in row 0
                // with key 40 in row 2 give m_topClass 72 and m_bottomClass 40.
                if (r < m_selFirstRow) {
                    m_selFirstRow = r;
                    m_topClass = cls;
                } else if (r == m_selFirstRow) {
                    m_topClass = std::max(m_topClass, cls);
                }
                if (r > m_selLastRow) {
                    m_selLastRow = r;
                    m_bottomClass = cls;
                } else if (r == m_selLastRow) {
                    m_bottomClass = std::min(m_bottomClass, cls);
                }
            }
        }
    }
}

void CStaffToolSelect::ComputeDragFrame(CStaffView* view) {
    const notation::CNotationLayout& layout = view->Layout();
    const CNotationFonts* fonts = view->NotationViewOf().fonts;
    // A first row beyond the last is the mark of an empty selection. The row test also keeps the
    // lookups below inside layout.Rows.
    if (!fonts || m_selFirstRow > m_selLastRow || m_selLastRow >= layout.RowCount) {
        m_frame = RECT{};
        return;
    }
    const std::int32_t w = fonts->HeadWidth, s = std::max<std::int32_t>(fonts->StaffSpace, 1);
    m_frame.left = view->TimeToLayoutXOrEdge(m_selFirstTick) - w;
    m_frame.right = view->TimeToLayoutXOrEdge(m_selEndTick) + w;
    const auto yOf = [&](std::int32_t row, std::int32_t cls, bool top) {
        // A key gets a margin of 2 diatonic steps, one staff space, above or below. Other classes
        // have no staff position, so they take the strip from 3 to 1 staff spaces over lowestY on
        // the row's first staff.
        const notation::StaffRecord& staff =
            layout.Staves[cls >= 0 && cls < 128 ? StaffOfKey(layout, row, cls) : layout.Rows[row].firstStaff];
        if (cls >= 0 && cls < 128) return KeyY(staff, cls, top ? 2 : -2, s);
        return top ? staff.lowestY - 3 * s : staff.lowestY - s;
    };
    m_frame.top = yOf(m_selFirstRow, m_topClass, true);
    m_frame.bottom = yOf(m_selLastRow, m_bottomClass, false);
}

// Reverses the subtraction made at the press: m_anchorPitch tells which of the three staff edges
// m_anchorDY was measured from. The staff index is capped in case the layout now has fewer staves.
std::int32_t CStaffToolSelect::BandCornerY(CStaffView* view) const {
    const notation::CNotationLayout& layout = view->Layout();
    if (layout.StaffCount <= 0) return m_anchorDY;
    const notation::StaffRecord& staff = layout.Staves[std::min(m_anchorStaff, layout.StaffCount - 1)];
    if (m_anchorPitch == -1) return m_anchorDY + staff.highestY;
    if (m_anchorPitch == kClassChord) return m_anchorDY + staff.lowestY;
    return m_anchorDY + staff.top;
}

void CStaffToolSelect::OnStaffMouseMove(CStaffView* view, UINT flags, int x, int y) {
    if (!HeldBy(view)) {
        SetCursor();
        return;
    }
    if (m_state == kPressed) {
        // Either axis is enough: 2 pixels across and 2 down is still a click, 3 across is a drag.
        // Once the drag has started, this same move goes on to DragTo.
        if (std::abs(x - m_pressHit.X) >= 3 || std::abs(y - m_pressHit.Y) >= 3) OnStaffTimer(view, kDragTimer);
        if (m_state != kDragging) return;
    }
    if (m_state != kDragging && m_state != kBand) return;
    // Outside the window the row scrolls a step towards the pointer.
    RECT client{};
    view->GetClientRect(&client);
    // Sideways scrolling goes first: dy stays 0 while the pointer is left or right of the window.
    const int dx = x < 0 ? -1 : (x >= client.right ? 1 : 0);
    const int dy = dx ? 0 : (y < 0 ? -1 : (y >= client.bottom ? 1 : 0));
    const bool scrolled = (dx || dy) && view->ScrollForDrag(dx, dy);
    // After a scroll the old frame counts as gone, so the code below draws a new one without
    // trying to erase.
    if (scrolled) {
        view->UpdateWindow();
        m_frameShown = false;
    }
    // Held outside, the row keeps scrolling: a move follows after the hold interval.
    struct HoldAfter {
        // A destructor does this so that it runs on both ways out, after the frame has been drawn.
        // A null window means that nothing scrolled.
        HWND window;
        ~HoldAfter() {
            if (window) TrackMouseHold(window, nullptr, kStaffDragHoldInterval);
        }
    } hold{scrolled ? view->GetSafeHwnd() : nullptr};
    // The scroll direction came from the raw position; only now may the pointer be brought inside
    // the window for the hit test.
    x = std::clamp<int>(x, 0, std::max<int>(client.right - 1, 0));
    y = std::clamp<int>(y, 0, std::max<int>(client.bottom - 1, 0));
    if (m_state == kBand) {
        notation::StaffHit hit;
        view->HitTest(x, y, &hit, false, m_altMode != FALSE, false);
        if (m_frameShown) ToggleFrame(view);
        const notation::CNotationLayout& layout = view->Layout();
        const POINT origin = view->ScrollOrigin();
        // Index of the anchor's measure in the layout, where the first shown measure is 1: measure
        // 12 with a StartMeasure of 10 gives 3.
        const std::int32_t i = layout.Project ? layout.Project->GetMeterMap()->TicksToMeasure(m_anchorTick) -
                                                    view->StartMeasure() + 1
                                              : 1;
        std::int32_t ax = 0;
        // If the anchor's measure is no longer shown, the corner goes just outside the window on
        // the side where it left, and the band still reaches to that border.
        if (i < 1)
            ax = origin.x - 1;
        else if (i > layout.LastMeasure)
            ax = client.right + origin.x;
        else
            ax = layout.Measures[i].left + m_anchorDX;
        m_frame = RECT{ax, BandCornerY(view), x + origin.x, y + origin.y};
        m_currentTick = hit.Event.GetTick();
        m_currentStaff = hit.Staff;
        const notation::StaffRecord& staff = layout.Staves[std::clamp<std::int32_t>(hit.Staff, 0, layout.StaffCount - 1)];
        const std::int32_t yL = y + origin.y;
        // The same three classes as at the press, so that SelectBand can compare both ends.
        m_currentPitch = yL > staff.highestY ? -1 : (yL < staff.lowestY ? kClassChord : (hit.Event.GetKey() & 0x7F));
        ToggleFrame(view);
        return;
    }
    DragTo(view, flags, x, y);
}

// Moves in steps from the last accepted position. The selection box and the current members change
// together, and a refused position changes neither, so the anchor and current members always
// differ by a distance that fits the score.
void CStaffToolSelect::DragTo(CStaffView* view, UINT flags, int x, int y) {
    const bool pitched = m_anchorPitch >= 0 && m_anchorPitch < 128;
    const bool snap = view->SnapOn() != FALSE;
    notation::StaffHit hit;
    const int code = view->HitTest(x, y, &hit, false, m_altMode != FALSE, snap);
    // Keeps a note's distance from the grid while snapping. A note at tick 490 pressed where the
    // grid gives 480 has an offset of 10, so dropping it at grid tick 960 puts it at 970. Without
    // snapping the offset is 0.
    if (m_snapOffset == -1) {
        m_snapOffset = 0;
        notation::StaffHit grid;
        if (snap && view->HitTest(m_pressHit.X, m_pressHit.Y, &grid, false, false, true) == notation::kHitNotePlace)
            m_snapOffset = m_pressHit.Event.GetTick() - grid.Event.GetTick();
    }
    const std::int32_t t = hit.Event.GetTick() + m_snapOffset;
    // A place refused for its pitch is still good for a chord symbol, which has none.
    const bool valid = code == notation::kHitNotePlace || (code == notation::kHitPitchRefused && !pitched);
    bool inRange = valid;
    std::int32_t row = hit.Row, pitch = pitched ? (hit.Event.GetKey() & 0x7F) : m_anchorPitch;
    if (valid) {
        const std::int32_t dt = t - m_currentTick, dr = row - m_currentRow, dp = pitch - m_currentPitch;
        if (dt || dr || dp) {
            // The whole selection has to fit, not just the pressed item: with m_selHighKey at 120,
            // a step of 10 keys up would reach 130 and is refused.
            inRange = m_selFirstTick + dt >= 0 && m_selFirstRow + dr >= 0 &&
                      m_selLastRow + dr <= view->Layout().RowCount - 1 &&
                      (m_selLowKey == INT_MAX || (m_selLowKey + dp >= 0 && m_selHighKey + dp <= 127));
            if (inRange) {
                m_selFirstTick += dt;
                m_selEndTick += dt;
                m_selFirstRow += dr;
                m_selLastRow += dr;
                if (m_selLowKey != INT_MAX) {
                    m_selLowKey += dp;
                    m_selHighKey += dp;
                }
                // Only real keys move with the pitch; -1 and the chord class must keep their
                // meaning.
                if (m_topClass >= 0 && m_topClass < 128) m_topClass += dp;
                if (m_bottomClass >= 0 && m_bottomClass < 128) m_bottomClass += dp;
                m_currentTick = t;
                m_currentRow = row;
                m_currentPitch = pitch;
                m_currentPosition = static_cast<std::int8_t>(hit.Head.spelling & 0xFF);
                if (m_frameShown) ToggleFrame(view);
                ComputeDragFrame(view);
                ToggleFrame(view);
            }
        }
    }
    // Set anew by each move, so returning to a valid place allows the drop again. Meanwhile the
    // frame stays at the last accepted position.
    if (!inRange) {
        m_dropAllowed = FALSE;
        ::SetCursor(view->RefusedCursor());
    } else {
        m_dropAllowed = TRUE;
        ::SetCursor((flags & MK_CONTROL) ? view->InsertCursor() : view->MoveCursor());
    }
    // Covers the first move and a move after scrolling, when no frame is on screen even if the
    // position has not changed.
    if (!m_frameShown) {
        ComputeDragFrame(view);
        ToggleFrame(view);
    }
}

// Changes only the cursor; whether the release copies is decided there from MK_CONTROL.
void CStaffToolSelect::OnStaffControlKey(CStaffView* view, int down) {
    if (m_state != kDragging) return;
    ::SetCursor(down ? view->InsertCursor() : view->MoveCursor());
}

void CStaffToolSelect::SelectBand(CStaffView* view, CTrkEvtSelection* selection, bool ctrl) {
    const notation::CNotationLayout& layout = view->Layout();
    if (!selection || !layout.Project || layout.StaffCount <= 0) return;
    // The anchor becomes the top edge and the corner the bottom edge.
    if (m_anchorTick > m_currentTick) std::swap(m_anchorTick, m_currentTick);
    // Ticks and heights are swapped separately because the two directions are independent: a band
    // drawn up and to the right swaps only this pair.
    if (m_frame.top > m_frame.bottom) {
        std::swap(m_frame.top, m_frame.bottom);
        std::swap(m_anchorStaff, m_currentStaff);
        std::swap(m_anchorPitch, m_currentPitch);
    }
    // A band edge on a bar line: the band's start reaches half a display step back, its end stops
    // before the notes on the line.
    CMeterMap* meters = layout.Project->GetMeterMap();
    const std::int32_t half = static_cast<std::int32_t>(layout.Settings.HalfResolutionTicks);
    const auto onBarLine = [&](std::int32_t tick) {
        std::int32_t start = 0;
        meters->MbtToTicks(&start, meters->TicksToMeasure(tick), 1, 0);
        return start == tick;
    };
    // With half = 60 and bar lines at 1920 and 3840, a band between them covers 1860 to 3779:
    // notes at 1920 are in, notes at 3840 are out.
    std::int32_t from = m_anchorTick, to = m_currentTick;
    if (onBarLine(from)) from -= half;
    if (onBarLine(to)) to -= half + 1;
    bool changed = false;
    for (std::int32_t r = 0; r < layout.RowCount; ++r) {
        CTrack* track = nullptr;
        if (FAILED(layout.Project->GetTrackById(layout.Rows[r].trackId, &track)) || !track) continue;
        for (std::int32_t k = 0; k < track->GetStreamCount(); ++k) {
            CStream* stream = track->GetStreamAt(k);
            if (!stream || !stream->IsStreamClass(0)) continue;
            // from can be negative after the step back from tick 0, so the search starts no lower
            // than 0.
            for (std::int32_t i = stream->FindEventIndexAtTick(std::max(from, 0), false); i >= 0 && i < stream->GetEventCount();
                 ++i) {
                std::int32_t tick = 0;
                const CEvent* event = stream->GetEventAndTick(i, &tick);
                // Events come in tick order, so the first one past the end finishes the stream.
                if (!event || tick > to) break;
                if (tick < from) continue;
                std::int32_t cls = 0, staff = layout.Rows[r].firstStaff;
                if (event->GetKind() == CEvent::NOTE) {
                    cls = event->GetKey() & 0x7F;
                    staff = StaffOfKey(layout, r, cls);
                } else if (event->GetKind() == CEvent::CHORD) {
                    cls = kClassChord;
                } else {
                    continue;
                }
                // Staves are numbered downwards and classes fall downwards, so position is
                // compared by staff first and class second. With the top at staff 0, key 72 and
                // the bottom at staff 1, key 50, key 60 on staff 0 is inside, key 76 there is
                // above it, and key 48 on staff 1 is below it. Staves in between count whole.
                const bool inside = (staff > m_anchorStaff || (staff == m_anchorStaff && cls <= m_anchorPitch)) &&
                                    (staff < m_currentStaff || (staff == m_currentStaff && cls >= m_currentPitch));
                if (!inside) continue;
                // Ctrl flips a covered event; otherwise one that is already selected simply stays
                // and causes no repaint.
                if (selection->IsEventSelectedIgnoringRange(stream, i)) {
                    if (ctrl && selection->DeselectEvent(stream, i)) changed = true;
                } else if (selection->SelectEvent(stream, i)) {
                    changed = true;
                }
            }
        }
    }
    if (changed) RepaintSelection(view);
}

void CStaffToolSelect::OnStaffLButtonUp(CStaffView* view, UINT flags, int, int) {
    if (!::GetCapture()) return;
    // flags holds either mouse key bits or one of two command codes, so the Ctrl bit means
    // something only when it is neither code.
    const bool ctrl = (flags & MK_CONTROL) != 0 && flags != kStaffToolCancel && flags != kStaffToolDelete;
    const bool ended = flags == kStaffToolCancel || flags == kStaffToolDelete;
    CTrkEvtSelection* selection = SelectionOf(view);
    const int state = m_state;
    if (state == kBand) {
        if (m_frameShown) ToggleFrame(view);
        if (!ended) SelectBand(view, selection, ctrl);
    } else if (state == kPressed) {
        // The press never became a drag. An item selected by this very press has m_wasSelected
        // false and stays selected.
        if (!ended && ctrl && m_wasSelected && selection &&
            selection->DeselectEvent(m_pressHit.Head.stream, m_pressHit.Head.eventIndex))
            RepaintSelection(view);
    } else if (state == kDragging) {
        // Erasing works only over the pixels the frame was drawn on, so it comes before an edit
        // can change the score.
        if (m_frameShown) ToggleFrame(view);
        if (m_dropAllowed && flags != kStaffToolCancel && selection) {
            if (flags == kStaffToolDelete) {
                if (!(GetKeyState(VK_CONTROL) & 0x8000) && commands::SelectionStartsBeforeEnd(selection))
                    DoDeleteSelection(selection, TRUE);
            } else {
                const std::int32_t dt = m_currentTick - m_anchorTick;
                const std::int32_t dr = m_currentRow - m_anchorRow;
                const bool pitched = m_anchorPitch >= 0 && m_anchorPitch < 128;
                // Normal drags count diatonic steps, alternate mode counts keys: from C 60 to E 64
                // is 2 in the first case and 4 in the second. DragChromatic below tells the edit
                // which unit dp has.
                const std::int32_t dp = !m_altMode && pitched ? m_currentPosition - m_anchorPosition
                                                              : m_currentPitch - m_anchorPitch;
                if (dt || dr || dp) {
                    std::uint32_t options = DragWholeClips;
                    if (ctrl) options |= DragCopy;
                    if (m_altMode) options |= DragChromatic;
                    // dr is a number of rows, so the edit also gets the view's list of track ids
                    // to count in.
                    std::vector<std::int32_t> order = view->ShownTrackIds();
                    CSeq* seq = view->Layout().Project;
                    ::SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT)));
                    if (seq)
                        DoDragDropEdit(selection, &order, CXTime(seq->GetTimeServer(), dt), dr, dp, options, 0, FALSE,
                                       0, 0);
                }
            }
        }
    }
    ::ReleaseCapture();
    SetCursor();
    // In the other states the timer was killed when the drag began or was never set.
    if (state == kPressed && view->GetSafeHwnd()) view->KillTimer(kDragTimer);
    m_state = kIdle;
    m_altMode = FALSE;
}

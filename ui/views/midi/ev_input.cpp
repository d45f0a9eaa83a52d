// The event list's navigation: the current cell moved by clicks and keys (the now time follows
// it while stopped), selection marks, Shift and Ctrl+Enter selection, the keys and mouse
// messages that start the edits, the context menu and the commands that hide or show kinds.
#include <algorithm>
#include <cstdint>

#include "foundation/ui/drawing.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "interfaces/time_server.h"
#include "model/time/xtime.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/views/midi/ev_filter_dlg.h"
#include "ui/views/midi/ev_tables.h"
#include "ui/views/midi/ev_view.h"

namespace {

// Scroll codes.
constexpr UINT kScrollLineUp = 0, kScrollLineDown = 1, kScrollPageUp = 2, kScrollPageDown = 3, kScrollTop = 6, kScrollBottom = 7, kScrollNone = 0xFF;

// The kinds of the commands 33183..33199, in command order.
constexpr std::uint8_t kCommandKinds[] = {0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0x60, 0x70, 0xF0,
                                          0x08, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};

// The high bit of GetKeyState is the key's state as of the message being handled, so a modifier
// released after that message was queued still counts as held.
bool keyDown(int vk) {
    return (::GetKeyState(vk) & 0x8000) != 0;
}

// Null both for a missing document and for a document whose current selection is of another class,
// so callers test only the returned pointer.
CTrkEvtSelection* selectionOf(CQuorvaneDoc* doc) {
    return doc ? dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()) : nullptr;
}

}  // namespace

// The range test guards the table index: the table must hold one entry per command from first to
// last, in the same order. The first command gives 0x90, the second 0xA0. Zero means the command
// names no kind.
std::uint8_t EventListKindOfCommand(UINT id) {
    if (id >= ID_EVENT_LIST_KIND_FIRST && id <= ID_EVENT_LIST_KIND_LAST)
        return kCommandKinds[id - ID_EVENT_LIST_KIND_FIRST];
    // The shape command lies outside the consecutive range, so it has its own case here and its
    // own registration in installCommands.
    return id == ID_EVENT_LIST_KIND_SHAPE ? std::uint8_t{0x0A} : std::uint8_t{0};
}

BOOL CEventView::isPlaying() const {
    return shell::IsTransportPlaying();
}

void CEventView::installCommands() {
    auto kind = [this](UINT id) {
        // The kind is looked up once, at installation, and captured by value; the handlers then
        // work without the command id.
        const std::uint8_t k = EventListKindOfCommand(id);
        onCommand(id, [this, k] { ToggleKind(k, TRUE); });
        onUpdateCommandUI(id, [this, k](CCmdUI* ui) { UpdateKindCommand(ui, k); });
    };
    for (UINT id = ID_EVENT_LIST_KIND_FIRST; id <= ID_EVENT_LIST_KIND_LAST; ++id)
        kind(id);
    kind(ID_EVENT_LIST_KIND_SHAPE);
    onCommand(ID_EVENT_LIST_OUTSIDE_CLIPS, [this] { ToggleOutsideClips(); });
    onUpdateCommandUI(ID_EVENT_LIST_OUTSIDE_CLIPS, [this](CCmdUI* ui) {
        ui->Enable(TRUE);
        ui->SetCheck(m_cursor.GetAllEvents() ? 1 : 0);
    });
    // The dialog works on this view, so the list is repainted when it closes whatever button ended
    // it. The window is tested before it takes the focus back.
    onCommand(ID_EVENT_LIST_FILTER, [this] {
        CEventListManagerDlg dialog(this, this);
        dialog.DoModal();
        repaintNow();
        if (GetSafeHwnd())
            ::SetFocus(m_hWnd);
    });
    onCommand(ID_EVENT_LIST_INSERT, [this] { InsertEvent(); });
    onCommand(ID_EVENT_LIST_DELETE, [this] { DeleteCurrentEvent(); });
}

// ---------------------------------------------------------------- the now time

void CEventView::setNowTick(std::int32_t tick) {
    CQuorvaneDoc* doc = projectDoc();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    // An unchanged tick ends here, so moving the caret between the columns of one row sets nothing
    // and notifies nobody.
    if (!seq || nowTick() == tick)
        return;
    // The document and the sequence take the time in 1/65536 ticks. The widening comes before the
    // multiplication because 32 bits would overflow soon: tick 40000 already gives 2,621,440,000.
    const std::int64_t uticks = std::int64_t{tick} * 65536;
    doc->SetNowTime(CXTime(seq->GetTimeServer(), uticks));
    // A project the engine does not run keeps its now time here only.
    if (seq->GetNowTicks() != uticks)
        seq->SetNowTicks(uticks);
    // The view passes itself as the sender, and the hint carries whole ticks, not the scaled
    // value.
    doc->Notify(this, CQuorvaneDoc::kHintNowTime, tick);
}

// ---------------------------------------------------------------- the current cell

BOOL CEventView::MoveCaretTo(int x, int y, RECT* cell) {
    // Turns a point in client pixels into a row and column, makes that the current cell and, while
    // stopped, moves the now time to its event. FALSE means the point lies outside the cells and
    // nothing has changed.
    const EventListColumn* cols = GetEventListColumns();
    const int cw = CharWidth();
    const int lh = LineHeight();
    const int count = m_cursor.GetCount();
    if (x < 0 || y < 0)
        return FALSE;
    const int cx = x / cw;
    const int ry = y / lh;
    // Column starts are counted in characters from the list's left edge; subtracting the first
    // visible column's start makes them relative to the window.
    const int base = cols[m_firstColumn].start;
    // The row equal to the count is allowed: it is the empty row after the last event. With 12
    // events and row 10 on top, the third line (row 12) is accepted and the fourth (row 13)
    // refused.
    if (cx > cols[8].start - base + cols[8].width || m_topRow + ry > count)
        return FALSE;
    const int row = m_topRow + ry;
    int column = kEventListColumns - 1;
    // Takes the first column whose right edge lies beyond the point. The extra character counts
    // the gap after a column as part of it: a column starting at 10 with width 5 answers up to
    // character 15.
    for (int c = m_firstColumn; c < kEventListColumns; ++c)
        if (cx < cols[c].start - base + cols[c].width + 1) {
            column = c;
            break;
        }
    // Hide calls accumulate in Windows, so the hide and the show must stay paired; both are
    // skipped when the cell does not change.
    if (row != m_currentRow || column != m_currentColumn) {
        HideCaret(nullptr);
        m_currentRow = row;
        m_currentColumn = column;
        ShowCaret(nullptr);
    }
    // The empty last row has no event, so it uses the last event's tick. An empty list is left out
    // because its last index would be -1.
    if (!isPlaying() && count > 0) {
        std::int32_t tick = 0;
        if (m_cursor.GetTickAt(row < count ? row : count - 1, &tick))
            setNowTick(tick);
    }
    // The rectangle is in client pixels and includes the gap character, matching the hit test
    // above. With 8-pixel characters, a column at 10 of width 5 runs from 80 to 128 in an
    // unscrolled list.
    if (cell) {
        cell->left = (cols[column].start - base) * cw;
        cell->top = (row - m_topRow) * lh;
        cell->right = cell->left + (cols[column].width + 1) * cw;
        cell->bottom = cell->top + lh;
    }
    return TRUE;
}

// Scrolls first if the key needs it, then works out the caret's line relative to the new top row
// and lets MoveCaretTo do the move, so keys and clicks share one path, the now time included.
void CEventView::MoveCaretByKey(UINT key) {
    const EventListColumn* cols = GetEventListColumns();
    const int rows = RowsPerPage();
    const int count = m_cursor.GetCount();
    const int rel = m_currentRow - m_topRow;
    if (rel < 0 || rel > rows) {
        // Out of view: the key only brings the caret back.
        ComputeTopRow(FALSE);
        UpdateVScroll();
        repaintNow();
        return;
    }
    int column = m_currentColumn;
    int newRel = rel;
    switch (key) {
        case VK_PRIOR:
            // With less than a page above the top row the caret goes to row 0. Otherwise the list
            // pages and the caret keeps its line in the window, since newRel is untouched.
            if (m_topRow < rows) {
                if (m_currentRow == 0)
                    return;
                // The scroll code packs two directions: the high byte is vertical, the low byte
                // horizontal, and 0xFF leaves that direction alone.
                OnScroll((kScrollTop << 8) | kScrollNone, 0, TRUE);
                newRel = 0;
            } else {
                OnScroll((kScrollPageUp << 8) | kScrollNone, 0, TRUE);
            }
            break;
        case VK_NEXT:
            // With 100 events and 20 rows a page, top row 79 still pages; from 80 on the key goes
            // to the end instead.
            if (m_topRow < count - rows) {
                OnScroll((kScrollPageDown << 8) | kScrollNone, 0, TRUE);
            } else {
                if (m_currentRow == count)
                    return;
                OnScroll((kScrollBottom << 8) | kScrollNone, 0, TRUE);
                // Must follow the scroll, which changes the top row. The result is the line of the
                // empty row after the last event, which End also goes to.
                newRel = count - m_topRow;
            }
            break;
        case VK_END:
            if (m_currentRow == count)
                return;
            OnScroll((kScrollBottom << 8) | kScrollNone, 0, TRUE);
            newRel = count - m_topRow;
            break;
        case VK_HOME:
            if (m_currentRow == 0)
                return;
            OnScroll((kScrollTop << 8) | kScrollNone, 0, TRUE);
            newRel = 0;
            break;
        case VK_LEFT:
            if (column == 0)
                return;
            --column;
            // The horizontal scroll runs only when the new column lies left of the first visible
            // one.
            if (column < m_firstColumn)
                OnScroll((kScrollNone << 8) | kScrollLineUp, 0, TRUE);
            break;
        case VK_RIGHT: {
            if (column == kEventListColumns - 1)
                return;
            ++column;
            RECT client{};
            GetClientRect(&client);
            // Compares the width in whole characters with the column's right edge, measured from
            // the first visible column. A 400-pixel window with 8-pixel characters holds 50, so a
            // column ending at 54 scrolls the list.
            if (client.right / CharWidth() < cols[column].start + cols[column].width - cols[m_firstColumn].start)
                OnScroll((kScrollNone << 8) | kScrollLineDown, 0, TRUE);
            break;
        }
        case VK_UP:
            if (m_currentRow == 0)
                return;
            newRel = rel - 1;
            if (newRel < 1 && OnScroll((kScrollLineUp << 8) | kScrollNone, 0, TRUE))
                newRel = rel;
            break;
        case VK_DOWN:
            if (m_currentRow == count)
                return;
            newRel = rel + 1;
            // The mirror of the up key: once the caret would pass the last full line the list
            // scrolls instead, and the caret keeps its line while its row grows by one.
            if (newRel > rows - 1 && OnScroll((kScrollLineDown << 8) | kScrollNone, 0, TRUE))
                newRel = rel;
            break;
        default:
            return;
    }
    // Converts the cell back to pixels only because MoveCaretTo takes a point. The first column is
    // read here, after any horizontal scroll, so both methods use the same base.
    MoveCaretTo((cols[column].start - cols[m_firstColumn].start) * CharWidth(), newRel * LineHeight());
    UpdateVScroll();
    UpdateHScroll();
}

// ---------------------------------------------------------------- selection

void CEventView::PaintSelectionMark(int row, BOOL selected) {
    if (!GetSafeHwnd())
        return;
    // Pending painting is done first, so that the mark drawn directly below lands on an up-to-date
    // window.
    UpdateWindow();
    const EventListColumn* cols = GetEventListColumns();
    const int lh = LineHeight();
    // The mark is inset by a pixel above and below so that marks on adjoining rows stay apart:
    // with 16-pixel lines, the third visible row is filled from 33 to 47.
    const RECT mark{0, (row - m_topRow) * lh + 1, (cols[0].width + 1) * CharWidth() - 1, (row - m_topRow + 1) * lh - 1};
    HDC dc = ::GetDC(m_hWnd);
    HBRUSH brush = ::CreateSolidBrush(selected ? RGB(0, 0, 0) : GetColorFromTable(0));
    ::FillRect(dc, &mark, brush);
    ::DeleteObject(brush);
    ::ReleaseDC(m_hWnd, dc);
}

// A plain click replaces the selection with the clicked row, a Ctrl click toggles that row; either
// starts a marking drag.
void CEventView::markClick(BOOL ctrl, POINT at) {
    CQuorvaneDoc* doc = projectDoc();
    CTrkEvtSelection* selection = selectionOf(doc);
    if (!selection)
        return;
    // The clearing comes before the row is checked, so a plain click below the last event still
    // empties the selection, and views are told, before the beep.
    if (!ctrl) {
        selection->ClearEvents();
        repaintNow();
        doc->NotifySelectionChanged(this);
    }
    const int row = m_topRow + at.y / LineHeight();
    CStream* stream = nullptr;
    std::int32_t index = 0;
    if (row < 0 || row >= m_cursor.GetCount() || !m_cursor.GetAt(row, &stream, &index)) {
        ::MessageBeep(0);
        return;
    }
    if (!selection->IsEventSelectedIgnoringRange(stream, index)) {
        selection->SelectEvent(stream, index);
        PaintSelectionMark(row, TRUE);
    } else if (ctrl) {
        selection->DeselectEvent(stream, index);
        PaintSelectionMark(row, FALSE);
    }
    doc->NotifySelectionChanged(this);
    // State for markDrag: whether rows are toggled or only added, and the last row already
    // handled. Mode 2 sends mouse moves there until the button is released.
    m_toggleDrag = ctrl;
    m_dragAnchor = row;
    m_mouseMode = 2;
    ::SetCapture(m_hWnd);
}

void CEventView::markDrag(POINT at) {
    CQuorvaneDoc* doc = projectDoc();
    CTrkEvtSelection* selection = selectionOf(doc);
    const int count = m_cursor.GetCount();
    if (!selection || count == 0)
        return;
    RECT client{};
    GetClientRect(&client);
    bool scrolled = false;
    // Above or below the window the list scrolls one line and the point is pulled back to the
    // edge, so the row just brought into view becomes the target.
    if (at.y < 0) {
        scrolled = OnScroll((kScrollLineUp << 8) | kScrollNone, 0, TRUE) != FALSE;
        at.y = 0;
    } else if (at.y >= client.bottom) {
        scrolled = OnScroll((kScrollLineDown << 8) | kScrollNone, 0, TRUE) != FALSE;
        at.y = std::max(0, static_cast<int>(client.bottom) - 1);
    }
    // Limited to rows that hold events, so a drag does not reach the empty last row.
    const int target = std::clamp(m_topRow + at.y / LineHeight(), 0, count - 1);
    if (target != m_dragAnchor) {
        const int step = target > m_dragAnchor ? 1 : -1;
        // Starts beside the anchor, which is already handled, and covers rows a fast move skipped.
        // From anchor 5 to target 8 it handles 6, 7 and 8; going back to 6 then handles 7 and 6,
        // which a Ctrl drag toggles again.
        for (int row = m_dragAnchor + step;; row += step) {
            CStream* stream = nullptr;
            std::int32_t index = 0;
            if (m_cursor.GetAt(row, &stream, &index)) {
                const BOOL selected = selection->IsEventSelectedIgnoringRange(stream, index);
                // Only a Ctrl drag deselects; a plain drag leaves rows that are already selected
                // as they are.
                if (m_toggleDrag && selected) {
                    selection->DeselectEvent(stream, index);
                    PaintSelectionMark(row, FALSE);
                } else if (!selected) {
                    selection->SelectEvent(stream, index);
                    PaintSelectionMark(row, TRUE);
                }
            }
            if (row == target)
                break;
        }
        doc->NotifySelectionChanged(this);
        m_dragAnchor = target;
    }
    // Requested only after a real scroll, so it is not renewed once the list has reached its end.
    if (scrolled)
        TrackMouseHold(m_hWnd, m_hWnd, 100);
}

// Replaces the selection with the rows between the caret and the click. The caret stays, so it
// remains the anchor: from row 10, a click on 4 selects 4 to 10, and a following click on 12
// selects 10 to 12.
void CEventView::rangeClick(POINT at) {
    CQuorvaneDoc* doc = projectDoc();
    CTrkEvtSelection* selection = selectionOf(doc);
    const int count = m_cursor.GetCount();
    const int row = m_topRow + at.y / LineHeight();
    // Both ends must hold an event; the empty last row will not do. The check precedes the
    // clearing, so a refused click keeps the old selection.
    if (!selection || at.y < 0 || row >= count || m_currentRow >= count) {
        ::MessageBeep(0);
        return;
    }
    selection->ClearEvents();
    for (int r = std::min(row, m_currentRow); r <= std::max(row, m_currentRow); ++r) {
        CStream* stream = nullptr;
        std::int32_t index = 0;
        if (m_cursor.GetAt(r, &stream, &index))
            selection->SelectEvent(stream, index);
    }
    repaintNow();
    doc->NotifySelectionChanged(this);
}

// Adds the rows passed by a Shift key move to the selection without clearing it first, unlike
// rangeClick.
void CEventView::shiftSelect(int from, int to) {
    CQuorvaneDoc* doc = projectDoc();
    CTrkEvtSelection* selection = selectionOf(doc);
    const int count = m_cursor.GetCount();
    // The caret may have moved to the empty last row, so the end is pulled back to the last event:
    // with 10 events, a move from 9 to 10 selects row 9. The inner maximum keeps the clamp's
    // bounds in order for an empty list.
    to = std::clamp(to, 0, std::max(0, count - 1));
    if (!selection || from < 0 || from >= count || to >= count)
        return;
    for (int r = std::min(from, to); r <= std::max(from, to); ++r) {
        CStream* stream = nullptr;
        std::int32_t index = 0;
        if (m_cursor.GetAt(r, &stream, &index) && !selection->IsEventSelectedIgnoringRange(stream, index))
            selection->SelectEvent(stream, index);
    }
    RECT client{};
    GetClientRect(&client);
    // Only the strip left of the second column is repainted, since the event cells have not
    // changed.
    const RECT strip{0, 0, GetEventListColumns()[1].start * CharWidth(), client.bottom};
    InvalidateRect(&strip, FALSE);
    doc->NotifySelectionChanged(this);
}

void CEventView::toggleCurrentSelection() {
    CQuorvaneDoc* doc = projectDoc();
    CTrkEvtSelection* selection = selectionOf(doc);
    CStream* stream = nullptr;
    std::int32_t index = 0;
    if (!selection || m_currentRow >= m_cursor.GetCount() || !m_cursor.GetAt(m_currentRow, &stream, &index))
        return;
    // Read before the change, because the mark and the choice of call both depend on the old
    // state.
    const BOOL selected = selection->IsEventSelectedIgnoringRange(stream, index);
    if (selected)
        selection->DeselectEvent(stream, index);
    else
        selection->SelectEvent(stream, index);
    PaintSelectionMark(m_currentRow, selected ? FALSE : TRUE);
    doc->NotifySelectionChanged(this);
}

// ---------------------------------------------------------------- keys

BOOL CEventView::PreTranslateMessage(MSG* msg) {
    // Sends the navigation and edit keys straight to this window, before the frames above it can
    // match them as accelerators. With Ctrl held they take the normal route.
    if (msg && msg->hwnd == m_hWnd && msg->message == WM_KEYDOWN && !keyDown(VK_CONTROL)) {
        switch (msg->wParam) {
            case VK_HOME:
            case VK_END:
            case VK_PRIOR:
            case VK_NEXT:
            case VK_UP:
            case VK_DOWN:
            case VK_LEFT:
            case VK_RIGHT:
            case VK_INSERT:
            case VK_DELETE:
                ::DispatchMessageW(msg);
                return TRUE;
            default:
                break;
        }
    }
    return CPrintView::PreTranslateMessage(msg);
}

void CEventView::onKeyDown(UINT key, LPARAM flags) {
    // While the mouse is captured by a drag or an audition, keys are ignored so they cannot move
    // the current cell under it.
    if (::GetCapture())
        return;
    // Column moves are allowed during playback because MoveCaretTo leaves the now time alone then;
    // the row keys and the edits below are not.
    if (key == VK_LEFT || key == VK_RIGHT) {
        MoveCaretByKey(key);
        return;
    }
    if (isPlaying())
        return;
    switch (key) {
        case VK_DELETE:
            DeleteCurrentEvent();
            return;
        case VK_INSERT:
            InsertEvent();
            return;
        case VK_SPACE:
            // Not for the key's auto-repeat.
            if (keyDown(VK_SHIFT) && keyDown(VK_CONTROL) && !(flags & (LPARAM{1} << 30)))
                m_auditioning = AuditionCurrentEvent(FALSE);
            return;
        case VK_PRIOR:
        case VK_NEXT:
        case VK_END:
        case VK_HOME:
        case VK_UP:
        case VK_DOWN: {
            // Saved before the move, since MoveCaretByKey overwrites the current row and
            // shiftSelect needs both ends.
            const int from = m_currentRow;
            MoveCaretByKey(key);
            if (keyDown(VK_SHIFT))
                shiftSelect(from, m_currentRow);
            return;
        }
        // The numeric pad's signs are passed as edit keys, as valueDrag does. The main keyboard's
        // signs go with Enter's code and the sign as the character, the form onChar uses for typed
        // text.
        case VK_ADD:
            EditCurrentCell('+', 0);
            return;
        case VK_SUBTRACT:
            EditCurrentCell('-', 0);
            return;
        case VK_OEM_PLUS:
            EditCurrentCell(VK_RETURN, '+');
            return;
        case VK_OEM_MINUS:
            EditCurrentCell(VK_RETURN, '-');
            return;
        default:
            return;
    }
}

void CEventView::onKeyUp(UINT key) {
    if (!m_auditioning)
        return;
    // After Space is released the flag stays set and the caret is one row on, ready for the next
    // Space. Releasing a modifier takes that last step back: auditioning row 5 moves to 6, then
    // returns to 5. Clearing the flag keeps the second modifier's release from moving it again.
    if (key == VK_SHIFT || key == VK_CONTROL) {
        MoveCaretByKey(VK_UP);
        m_auditioning = FALSE;
    } else if (key == VK_SPACE) {
        AuditionCurrentEvent(TRUE);
        MoveCaretByKey(VK_DOWN);
    }
}

void CEventView::onChar(UINT ch) {
    if (::GetCapture())
        return;
    // Ctrl+Enter arrives as a line feed. It is tested before the playback check, so the selection
    // can be toggled while playing.
    if (ch == '\n') {
        toggleCurrentSelection();
        return;
    }
    if (isPlaying()) {
        ::MessageBeep(0);
        return;
    }
    switch (ch) {
        // onKeyDown has already dealt with the keys behind these characters; letting them through
        // would edit the cell twice for one press.
        case '-':
        case ' ':
        case '+':
        case '=':
        case '_':
            return;
        case '\t':
            MoveCaretByKey(keyDown(VK_SHIFT) ? VK_LEFT : VK_RIGHT);
            return;
        case '\r':
            EditCurrentCell(VK_RETURN, 0);
            return;
        case '[':
        case ']':
            EditCurrentCell(ch, 0);
            return;
        default:
            break;
    }
    // Ctrl characters, Escape, Backspace and text typed in column 5 are refused. Enter and the
    // brackets were handled above, so they still reach column 5.
    if (keyDown(VK_CONTROL) || ch == 27 || ch == 8 || m_currentColumn == 5) {
        ::MessageBeep(0);
        return;
    }
    EditCurrentCell(VK_RETURN, static_cast<WCHAR>(ch));
}

// ---------------------------------------------------------------- mouse

void CEventView::auditionWhileButtonDown() {
    if (!AuditionCurrentEvent(FALSE))
        return;
    // The button's state changes only as input is taken: pump until it is up or the capture
    // has gone elsewhere.
    ::SetCapture(m_hWnd);
    // Reads the button's present state rather than the queue's, and also stops when another window
    // takes the capture.
    while ((::GetAsyncKeyState(VK_LBUTTON) & 0x8000) && ::GetCapture() == m_hWnd) {
        MSG msg{};
        // With no message waiting the thread sleeps until input arrives instead of spinning, then
        // tests the button again.
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::WaitMessage();
            continue;
        }
        // This inner loop has removed the quit message, so it is posted again for the outer
        // message loop to end on.
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // The release ends the wait; other input waits until it has.
        if (msg.hwnd == m_hWnd && msg.message == WM_LBUTTONUP)
            break;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
        if (!GetSafeHwnd())
            return;
    }
    // The button release was taken by the loop and not dispatched, so onLButtonUp does not run for
    // this click and the capture must be given up here.
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    AuditionCurrentEvent(TRUE);
}

void CEventView::onLButtonDown(UINT flags, POINT at) {
    if (isPlaying()) {
        ::MessageBeep(0);
        return;
    }
    ::SetFocus(m_hWnd);
    // Shift is tested before the mark column, so a Shift click there selects a range too.
    if (flags & MK_SHIFT) {
        rangeClick(at);
        return;
    }
    const EventListColumn* cols = GetEventListColumns();
    // The mark column can be clicked only while the list is not scrolled sideways.
    if (m_firstColumn == 0 && at.x < cols[1].start * CharWidth()) {
        markClick((flags & MK_CONTROL) ? TRUE : FALSE, at);
        return;
    }
    RECT cell{};
    if (!MoveCaretTo(at.x, at.y, &cell))
        return;
    // The caret has already moved, so the audition plays the clicked event rather than the
    // previous one.
    if (flags & MK_CONTROL) {
        auditionWhileButtonDown();
        return;
    }
    ::SetCapture(m_hWnd);
    // The clip rectangle is given in screen coordinates. Confining the pointer to the cell keeps a
    // value drag on the cell it began in.
    POINT corners[2] = {{cell.left, cell.top}, {cell.right, cell.bottom}};
    ::ClientToScreen(m_hWnd, &corners[0]);
    ::ClientToScreen(m_hWnd, &corners[1]);
    m_dragCell = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    ::ClipCursor(&m_dragCell);
    // Minus one means no reference position yet: the first move only records where the pointer is
    // and changes no value.
    m_lastDragY = -1;
    m_mouseMode = 1;
    s_busy = FALSE;
}

void CEventView::onLButtonDblClk(UINT flags, POINT at) {
    if (isPlaying()) {
        ::MessageBeep(0);
        return;
    }
    const EventListColumn* cols = GetEventListColumns();
    const bool markColumn = m_firstColumn == 0 && at.x < cols[1].start * CharWidth();
    // The first click of the pair has already made this cell current. Ctrl and the mark column are
    // left out because their clicks audition and select.
    if (!(flags & MK_CONTROL) && !markColumn)
        EditCurrentCell(VK_RETURN, 0);
}

void CEventView::onLButtonUp() {
    if (::GetCapture())
        ::ReleaseCapture();
    // The clip rectangle applies to the whole desktop, so it must be lifted here or the pointer
    // would stay locked in the cell. A marking drag never sets one.
    if (m_mouseMode == 1) {
        ::ClipCursor(nullptr);
        m_lastDragY = -1;
        s_busy = FALSE;
    }
    m_mouseMode = 0;
}

// Ends a drag the system interrupts, when no button release may come; capture and clip are dropped
// as in onLButtonUp.
void CEventView::onCancelMode() {
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    if (m_mouseMode == 1)
        ::ClipCursor(nullptr);
    m_mouseMode = 0;
}

void CEventView::onMouseMove(UINT flags, POINT at) {
    if (::GetCapture() != m_hWnd)
        return;
    if (m_mouseMode == 1)
        valueDrag(flags, at);
    else if (m_mouseMode == 2)
        markDrag(at);
}

void CEventView::valueDrag(UINT flags, POINT at) {
    // Works in screen coordinates, because the position is later handed to SetCursorPos.
    POINT screen = at;
    ::ClientToScreen(m_hWnd, &screen);
    if (m_lastDragY == -1) {
        m_lastDragY = screen.y;
        return;
    }
    // Holding the right button as well during the drag chooses the bracket keys instead of plus
    // and minus.
    const bool large = (flags & MK_RBUTTON) != 0;
    if (screen.y < m_lastDragY) {
        EditCurrentCell(large ? ']' : '+', 0);
        // From 300 to 290 gives one step; the reference becomes 291 and the pointer is put there.
        // The move message this causes equals the reference and is ignored, and at the cell's top
        // edge a pixel remains for the next step up.
        m_lastDragY = screen.y + 1;
    } else if (screen.y > m_lastDragY) {
        EditCurrentCell(large ? '[' : '-', 0);
        m_lastDragY = screen.y - 1;
    } else {
        return;
    }
    // One step per message whatever the distance: the pointer goes back beside the last
    // position, inside the cell.
    ::SetCursorPos(screen.x, m_lastDragY);
}

void CEventView::onRButtonDown(POINT at) {
    // During a left-button drag the right button belongs to valueDrag, so no menu opens.
    if (keyDown(VK_LBUTTON))
        return;
    HMENU menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kEventListContextMenu));
    if (!menu)
        return;
    if (HMENU popup = ::GetSubMenu(menu, 0)) {
        POINT screen = at;
        ::ClientToScreen(m_hWnd, &screen);
        // The chosen command goes to the parent frame, or to the view itself when there is no
        // frame window. The popup belongs to the loaded menu and is destroyed with it.
        CWnd* parent = GetParentFrame();
        ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0,
                         parent && parent->GetSafeHwnd() ? parent->m_hWnd : m_hWnd, nullptr);
    }
    ::DestroyMenu(menu);
}

// ---------------------------------------------------------------- kinds

void CEventView::ToggleKind(std::uint8_t kind, BOOL resetTop) {
    m_cursor.ToggleKind(kind);
    // The rows must be rebuilt before the caret is limited, since the count changes. If 30 of 50
    // events remain, a caret on row 45 moves to 30, the empty row after the last one.
    m_cursor.RebuildAndSeek(nowTick());
    m_currentRow = std::min(m_currentRow, m_cursor.GetCount());
    if (resetTop)
        m_topRow = 0;
    repaintNow();
    UpdateVScroll();
}

void CEventView::SetKindShown(std::uint8_t kind, BOOL show) {
    // Toggles only on a real change, but rebuilds either way. The top row is kept, unlike in
    // ToggleOutsideClips.
    if (m_cursor.IsKindShown(kind) != (show != FALSE))
        m_cursor.ShowKind(kind, show != FALSE);
    m_cursor.RebuildAndSeek(nowTick());
    m_currentRow = std::min(m_currentRow, m_cursor.GetCount());
    repaintNow();
    UpdateVScroll();
}

void CEventView::UpdateKindCommand(CCmdUI* ui, std::uint8_t kind) {
    ui->Enable(TRUE);
    // A menu item is checked while the kind is shown, a toolbar button pressed while hidden.
    const bool menu = ui->m_pOther == nullptr;
    // Comparing the two flags reverses the sense for toolbar buttons: for a hidden kind on a
    // button both are false, which gives a check.
    ui->SetCheck(m_cursor.IsKindShown(kind) == menu ? 1 : 0);
}

void CEventView::ToggleOutsideClips() {
    m_cursor.SetAllEvents(!m_cursor.GetAllEvents());
    m_cursor.RebuildAndSeek(nowTick());
    m_currentRow = std::min(m_currentRow, m_cursor.GetCount());
    // The list may now be much longer or shorter, so the old top row would show unrelated events;
    // the view starts again from the first row.
    m_topRow = 0;
    repaintNow();
    UpdateVScroll();
}

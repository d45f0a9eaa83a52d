// The piano roll grid's side of the note tools (the shared side is CNoteGridView's): the note
// rectangles, the context menu and the note properties dialog, scrolling by rows and the saved
// state.
#include <algorithm>
#include <string>

#include "audio/plugins/managers/plugin_managers.h"
#include "audio/plugins/ui/plugin_menus.h"
#include "interfaces/time_ruler.h"
#include "interfaces/track_layouts.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"
#include "model/undo/event_records.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/props/prop_time.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/views/splitter_ex.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/midi/note_props_dlg.h"
#include "ui/views/midi/note_tool.h"
#include "ui/views/midi/note_tool_brush.h"
#include "ui/views/midi/note_tool_draw.h"
#include "ui/views/midi/note_tool_erase_scrub.h"
#include "ui/views/midi/note_tool_select.h"
#include "ui/views/midi/pr_frame.h"
#include "ui/views/midi/pr_note_grid.h"

namespace {

}  // namespace

// Supplies the grid's geometry for single notes and handles right clicks, scrolling and saved
// state. A right click is hit-tested first: a note goes to the properties dialog, whose result
// replaces it in the stream and sets the defaults for drawing, while empty space opens a menu
// whose command is posted to the main window. Scrolling and state restoring both work on m_topRow
// and the shared time ruler, and each copes with a missing ruler. Rectangles keep at least one
// pixel each way, so short notes and low rows stay visible.
RECT CPianoRollView::GetEventRect(const CEvent& note, bool rawLength) const {
    CXTime d;
    note.GetDurationTime(d, false);
    const std::int32_t start = note.GetTick();
    const std::int32_t length =
        IsDrumStyle() ? kDrumHitTicks : (rawLength ? d.GetTick() : GetDisplayLength(d.GetTick()));
    RECT r{};
    r.left = TickToX(start);
    r.right = std::max<LONG>(r.left + 1, TickToX(start + length));
    r.top = PitchToY(note.GetKey() & 0x7F) + 1;
    r.bottom = std::max<LONG>(r.top + 1, r.top + RowHeight() - 2);
    return r;
}

int CPianoRollView::VelocityBarTop(const CEvent& note) const {
    const int top = PitchToY(note.GetKey() & 0x7F) + 1;
    const int height = std::max(1, RowHeight() - 2);
    // The bar grows up from the note's bottom edge: with a height of 10, velocity 127 gives the
    // top itself, 64 gives top + 5 and 0 gives top + 10.
    return top + height - (height * (note.GetVelocity() & 0x7F)) / 127;
}

void CPianoRollView::OnContextMenuAt(POINT client) {
    CStream* stream = nullptr;
    std::int32_t index = -1;
    std::int32_t tick = 0;
    if (HitTestNote(client.x, client.y, &stream, &index, &tick) != 0 && stream) {
        EditNoteProperties(stream, index);
        return;
    }
    // Empty space: the editing menu, its commands going to the main window.
    HMENU menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kContextMenu));
    HMENU popup = menu ? ::GetSubMenu(menu, 0) : nullptr;
    if (popup) {
        // The plug-in entries go in before the popup is shown, so their commands come back through
        // the same return value as the fixed ones.
        InsertPlugInMenu(CMidiPlugInManager::GetInstance(), popup, FALSE);
        POINT screen = client;
        ::ClientToScreen(m_hWnd, &screen);
        // With TPM_RETURNCMD the choice is returned rather than sent to this window; 0 means the
        // menu was dismissed. Posting it lets the menu be destroyed before the command runs.
        const UINT command = static_cast<UINT>(::TrackPopupMenu(
            popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0, m_hWnd, nullptr));
        CWnd* main = AfxGetMainWnd();
        if (command != 0 && main && main->m_hWnd)
            ::PostMessageW(main->m_hWnd, WM_COMMAND, command, 0);
    }
    if (menu)
        ::DestroyMenu(menu);
}

BOOL CPianoRollView::EditNoteProperties(CStream* stream, std::int32_t index) {
    CQuorvaneDoc* doc = GetProjectDocument();
    // The index is checked against the stream's present count, since it is used to read the event
    // directly below.
    if (!doc || !stream || index < 0 || index >= stream->GetEventCount())
        return FALSE;
    CEvent note;
    stream->GetEventAbs(&note, index);
    if (note.GetKind() != CEvent::NOTE)
        return FALSE;
    auto* track = dynamic_cast<CTrack*>(stream->GetTrack());
    const auto* tab = track ? dynamic_cast<const ITabLayout*>(track->GetTabLayout()) : nullptr;
    // The key signature in force at the note spells its pitch.
    std::int32_t key = 0;
    // Without a track, sequence, meter map or entry, the key stays 0 and the dialog still opens.
    if (CSeq* seq = track ? track->GetSeq() : nullptr)
        if (CMeterMap* meters = seq->GetMeterMap())
            if (const CMeterEntry* entry = meters->GetEntry(meters->FindEntryByTick(note.GetTick())))
                key = entry->key;
    CNotePropsDlg dialog(dynamic_cast<ITimePropertyHostProvider*>(doc), tab, note, key, this);
    if (dialog.DoModal() != IDOK)
        return FALSE;
    const CEvent edited = dialog.MakeNote();
    // The drawing defaults below change only once the stream has accepted the edit; a cancel or a
    // failure leaves them as they were.
    if (!ModifyNote(stream, index, edited)) {
        ShowEditFailure(kMessageEditFailed);
        return FALSE;
    }
    // The next drawn note takes the edited one's length, velocity and channel.
    SetDrawLength(dialog.m_duration.Get());
    SetDrawVelocity(dialog.m_velocity.Get());
    // The dialog counts channels from 1 and the drawing default from 0, so channel 10 is passed on
    // as 9.
    SetDrawChannel(dialog.m_channel.Get() - 1);
    return TRUE;
}

BOOL CPianoRollView::OnScroll(UINT code, UINT position, BOOL doScroll) {
    BOOL moved = FALSE;
    // The low byte of the code is the horizontal action and the next byte the vertical one; 0xFF
    // marks an axis that is not scrolled.
    const UINT h = code & 0xFF;
    const UINT v = (code >> 8) & 0xFF;
    if (h != 0xFF) {
        if (ITimeRuler* ruler = GetRuler()) {
            // The ruler takes its origin with 16 fraction bits, hence the shift, done in 64 bits
            // so that large ticks keep their upper bits.
            std::int64_t origin = std::int64_t{GetLeftTick()} << 16;
            moved |= ruler->HandleScroll(h, position, doScroll, &origin);
        }
    }
    if (v != 0xFF) {
        // Vertically only the line codes move the grid, by one row; other codes keep the row and
        // so report no movement.
        const int row = v == SB_LINEUP ? m_topRow - 1 : v == SB_LINEDOWN ? m_topRow + 1 : m_topRow;
        // At row 0 a line up gives -1 and is refused. With doScroll false, the result still tells
        // whether the row could move, but nothing changes.
        if (row >= 0 && row <= 127 && row != m_topRow) {
            moved = TRUE;
            if (doScroll) {
                // With a frame present the new row goes through it, tagged as the note grid's; the
                // direct call is for a view without one.
                if (CPianoRollViewFrame* frame = GetFrame())
                    frame->SetTopRow(CPianoRollViewFrame::kNoteKind, row);
                else
                    SetTopRow(row);
            }
        }
    }
    if (moved && doScroll && m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    return moved;
}

void CPianoRollView::WriteState(CPianoRollStateRecord& record, int) {
    // The record holds the top pitch, not the row: row 55 is stored as 72, and reading subtracts
    // from 127 again.
    record.Set(pr_state::kPianoRollTopRow, 127 - m_topRow);
    if (ITimeRuler* ruler = GetRuler()) {
        record.Set(pr_state::kSnapOn, ruler->GetSnapOn() ? 1 : 0);
        record.Set(pr_state::kSnapAmount, ruler->GetSnapAmount());
    }
}

void CPianoRollView::ReadState(const CPianoRollStateRecord& record, int) {
    // The clamp keeps a damaged record within the 128 rows: a stored 200 would give row -73 and
    // becomes 0.
    SetTopRow(std::clamp(127 - record.Get(pr_state::kPianoRollTopRow), 0, kRows - 1));
    if (ITimeRuler* ruler = GetRuler()) {
        ruler->SetSnapOn(record.Get(pr_state::kSnapOn) ? TRUE : FALSE);
        // Older records give the amount in their own timebase.
        const std::int32_t timebase = record.Get(pr_state::kSnapTimebase);
        // An amount of 120 at timebase 480 becomes 240 at 960 ticks per quarter; a timebase of 0
        // or less leaves it unscaled. The product is 64-bit and is clamped before it is narrowed.
        const std::int64_t amount =
            timebase > 0 ? std::int64_t{record.Get(pr_state::kSnapAmount)} * 960 / timebase
                         : record.Get(pr_state::kSnapAmount);
        ruler->SetSnapAmount(
            static_cast<std::int32_t>(std::clamp<std::int64_t>(amount, 0, 0x7FFFFFFF)));
    }
}

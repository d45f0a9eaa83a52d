// The controller pane's edits (lines, strokes, erasing), its value tip and its handling of the
// label view's three lists.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "interfaces/change_journal.h"
#include "midi/instruments/name_list.h"
#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "model/undo/dupe_swap_records.h"
#include "model/undo/event_records.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/props/prop_time.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/midi/ctrl_kinds.h"
#include "ui/views/midi/ctrl_label_view.h"
#include "ui/views/midi/ctrl_numbers.h"
#include "ui/views/midi/ctrl_view.h"
#include "ui/views/midi/pr_frame.h"
#include "ui/views/midi/value_tools.h"

namespace {

// Shows the wait cursor for the life of the object.
class CtrlWaitCursor {
public:
    // SetCursor hands back the cursor it replaces. It is kept so that the destructor can restore
    // it on whichever return path ends the scope.
    CtrlWaitCursor() : m_old(::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)))) {}
    ~CtrlWaitCursor() { ::SetCursor(m_old); }
    CtrlWaitCursor(const CtrlWaitCursor&) = delete;
    CtrlWaitCursor& operator=(const CtrlWaitCursor&) = delete;

private:
    HCURSOR m_old;
};

// Gives the event kind that a new value is stored as. Velocities live in the notes and have no
// event kind of their own, so they fall to 0, which commitJournal refuses when there are rows to
// write.
std::uint8_t CtrlKindByte(int kind) {
    switch (kind) {
        case ctrl_kinds::kWheel:
            return CEvent::WHEEL;
        case ctrl_kinds::kChannelPressure:
            return CEvent::CHANAFT;
        case ctrl_kinds::kController:
            return CEvent::CONTROL;
        case ctrl_kinds::kRpn:
            return CEvent::RPN;
        case ctrl_kinds::kNrpn:
            return CEvent::NRPN;
        default:
            return 0;
    }
}

CString CtrlListText(HWND list, int index) {
    const LRESULT n = ::SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // CB_ERR is negative, so a bad index and an empty item both end here with an empty string.
    if (n <= 0)
        return CString();
    // CB_GETLBTEXT also writes a terminating null, which the length leaves out, hence the extra
    // element. The resize below drops it again.
    std::u16string text(static_cast<std::size_t>(n) + 1, u'\0');
    ::SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(n));
    return CString(text.c_str());
}

CString CtrlWindowText(HWND wnd) {
    const int n = ::GetWindowTextLengthW(wnd);
    // The length is held at 0 or more before it becomes a size, since a negative value would turn
    // into a huge one.
    std::u16string text(static_cast<std::size_t>(std::max(0, n)) + 1, u'\0');
    ::GetWindowTextW(wnd, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(std::max(0, n)));
    return CString(text.c_str());
}

// The last tip shown, for the whole program.
std::int32_t g_tipTick = INT32_MIN;
// ShowValueTip clamps its tick to 0 or more, so the starting tick INT32_MIN matches no real tip
// and the first one is shown.
int g_tipValue = INT32_MIN;

}  // namespace

// ---------------------------------------------------------------- lines and strokes

void CControllerView::ApplyLine(POINT start, POINT last, int endX, int endY) {
    // The rubber line is taken off before the track is looked up, so it does not stay on the
    // screen when there is no track to edit.
    if (last.x != CValueTool::kNoPoint)
        DrawRubberLine(this, start, last);
    if (!GetTrack())
        return;
    // A line may be drawn from right to left. Sorting the columns gives an ascending tick range,
    // while rowAt goes on using the unsorted ends and so keeps the slope.
    const int x0 = std::min<int>(start.x, endX), x1 = std::max<int>(start.x, endX);
    const std::int32_t t1 = TickAtX(x0), t2 = TickAtX(x1);
    // Gives the line's row at a column by linear interpolation. From (10, 20) to (30, 60), column
    // 15 gives 40 * 5 / 20 + 20 = 30. A vertical line returns early, which also keeps the division
    // from having a zero divisor, and the product is formed in 64 bits.
    const auto rowAt = [&](int x) -> int {
        if (start.x == endX || start.y == endY)
            return start.y;
        return static_cast<int>(std::int64_t{endY - start.y} * (x - start.x) / (endX - start.x) +
                                start.y);
    };
    // Velocities belong to existing notes, so the line only changes them. The other kinds replace
    // the events in the range with new ones.
    if (m_kind == ctrl_kinds::kVelocity) {
        WriteVelocities(t1, t2, rowAt);
        return;
    }
    std::vector<std::pair<std::int32_t, int>> rows;
    // Walks the columns from left to right, which gives WriteValues its points in tick order. A
    // point is kept only where the row changes: rows 20, 20, 21, 21, 22 give three events, and a
    // flat line gives a single one at its left end.
    for (int x = x0; x <= x1; ++x) {
        const int y = rowAt(x);
        if (rows.empty() || y != rows.back().second)
            rows.emplace_back(TickAtX(x), y);
    }
    WriteValues(t1, t2, rows);
}

// Collects one modify record for each note changed in the MIDI streams of the edited track, then
// pushes them together, so one undo takes back the whole stroke.
BOOL CControllerView::WriteVelocities(std::int32_t from, std::int32_t to,
                                      const std::function<int(int)>& rowOfColumn) {
    CTrack* track = GetTrack();
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!track || !doc)
        return FALSE;
    auto group = std::make_unique<CUndoComposite>(kVelocityUndoName);
    for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
        CStream* stream = track->GetStreamAt(s);
        if (!stream || !stream->IsStreamClass(CStream::kClassMidi))
            continue;
        std::int32_t wStart = 0, wEnd = 0;
        CtrlStreamWindow(stream, &wStart, &wEnd);
        // The search starts at the index found for the first tick and stops at the first event
        // past the last one, which relies on the stream's events being in tick order.
        for (std::int32_t i = stream->FindEventIndexAtTick(from, false);
             i < stream->GetEventCount(); ++i) {
            CEvent note;
            stream->GetEventAbs(&note, i);
            const std::int32_t tick = note.GetTick();
            if (tick > to)
                break;
            // Notes outside the stream's window are not drawn in the pane, so the stroke leaves
            // them alone.
            if (note.GetKind() != CEvent::NOTE || tick < wStart || tick >= wEnd)
                continue;
            // The row is asked for at the note's own column and not at a mouse position, so notes
            // on the same tick get the same velocity.
            const int row = rowOfColumn(XOfTick(tick));
            // Row 0 stands for m_top and each row down is m_perPixel less. With a top of 127 and 2
            // values per pixel, row 20 gives 87, and row 70 gives -13, which becomes 1. The lower
            // limit is 1 because MIDI reads a note-on with velocity 0 as a note-off.
            const int velocity =
                static_cast<int>(std::clamp<std::int64_t>(std::int64_t{m_top} - std::int64_t{m_perPixel} * row, 1, 127));
            note.SetVelocity(static_cast<std::uint8_t>(velocity));
            std::int32_t target = -1;
            // Create can return null. Such a note adds nothing to the group, and a group without
            // children is dropped below.
            if (CModifyEvent* record =
                    CModifyEvent::Create(stream, i, stream, note, this, FALSE, &target, nullptr))
                group->Add(record);
        }
    }
    // A stroke over no note leaves no undo step.
    if (group->GetChildCount() == 0)
        return FALSE;
    // The history takes over the group here, so the unique_ptr must give it up. On the early
    // return above, the unique_ptr still frees it.
    doc->GetUndoHistory()->Push(group.release());
    return TRUE;
}

BOOL CControllerView::WriteValues(std::int32_t from, std::int32_t to,
                                  const std::vector<std::pair<std::int32_t, int>>& rows) {
    return commitJournal(kValueUndoName, from, to, &rows);
}

BOOL CControllerView::EraseValues(std::int32_t from, std::int32_t to) {
    return commitJournal(kEraseUndoName, from, to, nullptr);
}

// Does the work of both WriteValues and EraseValues; a null `rows` means erase only. Streams are
// duplicated through the record's journal and changed there, and the edit counts only once Commit
// succeeds. Each earlier return drops the record and with it the journal's work.
BOOL CControllerView::commitJournal(UINT nameId, std::int32_t from, std::int32_t to,
                                    const std::vector<std::pair<std::int32_t, int>>* rows) {
    CTrack* track = GetTrack();
    CQuorvaneDoc* doc = GetProjectDocument();
    const std::uint8_t kindByte = CtrlKindByte(m_kind);
    // Writing needs an event kind, but a track without streams will do, since a stream can be made
    // for it. Erasing needs no kind, but has nothing to do without streams.
    if (!track || !doc || (rows && kindByte == 0) || (!rows && track->GetStreamCount() == 0))
        return FALSE;
    CStream* receiving = nullptr;
    if (rows && track->GetStreamCount() > 0)
        receiving = track->AddEventAtTime(std::int64_t{from} << 16, 0, FALSE, 0);
    std::unique_ptr<CUndoDupeAndSwap> record(
        CUndoDupeAndSwap::Create(nameId, doc->GetSelection(), track, 0));
    if (!record || !record->GetJournal())
        return FALSE;
    IChangeJournal* journal = record->GetJournal();
    CtrlWaitCursor wait;

    // The stream the new values go to: the journal's copy of the chosen one, or a new stream
    // over the line's range made inside the journal, so that nothing is left behind in the
    // project when the edit is given up.
    CStream* target = nullptr;
    if (rows) {
        if (receiving) {
            if (!journal->DupeStream(receiving, &target))
                target = nullptr;
        } else {
            // No stream takes the values, so the track itself is duplicated and the new stream is
            // made in that copy.
            CTrack* copy = nullptr;
            if (journal->DupeTrack(track->GetTrackId(), &copy) && copy) {
                target = CStream::CreateStream(copy, 0, CStream::kTrackStream);
                if (target) {
                    ITimeConvert* conv = target->GetConverter();
                    target->SetStart(CXTime(conv, std::int64_t{from} << 16));
                    // Both ends of the range count, hence the + 1. From tick 960 to 1919 the
                    // length is 960 and the end 1920, so a value on the last tick still lies
                    // before the exclusive end.
                    target->SetLength(CXTime(conv, std::int64_t{to - from + 1} << 16), 0);
                    journal->AddNewStream(target);
                }
            }
        }
        if (!target)
            return FALSE;
    }

    std::int32_t removed = 0;
    // The old events go before the new ones are added further down. In the other order this sweep
    // could remove the values just written.
    for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
        CStream* original = track->GetStreamAt(s);
        CStream* stream = nullptr;
        if (!original || !original->IsStreamClass(CStream::kClassMidi) ||
            !journal->DupeStream(original, &stream) || !stream)
            continue;
        // Erasing is limited to what the stream's window shows. Writing leaves the limits wide
        // open, so matching events in the range are replaced even where the window hides them.
        std::int32_t wStart = INT32_MIN, wEnd = INT32_MAX;
        if (!rows)
            CtrlStreamWindow(stream, &wStart, &wEnd);
        // The indices are gathered first and deleted in one call, because deleting inside the loop
        // would shift the indices still to be visited.
        std::vector<std::int32_t> doomed;
        for (std::int32_t i = stream->FindEventIndexAtTick(from, false);
             i < stream->GetEventCount(); ++i) {
            CEvent e;
            stream->GetEventAbs(&e, i);
            if (e.GetTick() > to)
                break;
            if (e.GetTick() >= from && e.GetTick() >= wStart && e.GetTick() < wEnd && IsShownEvent(e))
                doomed.push_back(i);
        }
        if (!doomed.empty())
            stream->DeleteEventsAt(doomed);
        removed += static_cast<std::int32_t>(doomed.size());
    }

    if (rows) {
        // One event serves for all points. Its kind and channel stay the same, while tick and
        // value are set afresh on each pass.
        CEvent event(kindByte);
        event.SetChannel(static_cast<std::uint8_t>(GetChannelForNewEvents()));
        for (const auto& [tick, row] : *rows) {
            // The same row scale as for velocities, in 64 bits: top 127, 1 value per pixel and row
            // 27 give 100. Each kind then clamps the result to its own range.
            const std::int64_t raw = std::int64_t{m_top} - std::int64_t{m_perPixel} * row;
            event.SetTick(tick);
            if (m_kind == ctrl_kinds::kWheel) {
                // The wheel is stored one above its row value, so 8191, which ShowValueTip shows
                // as 0, is written as 8192, the MIDI centre position.
                event.SetWheelValue(static_cast<std::int32_t>(std::clamp<std::int64_t>(raw + 1, 0, 16383)));
            } else if (m_kind == ctrl_kinds::kChannelPressure) {
                event.SetPressure(static_cast<std::uint8_t>(std::clamp<std::int64_t>(raw, 0, 127)));
            } else {
                // Controllers, RPNs and NRPNs share this branch. They differ only in the event
                // kind set above and in the maximum that GetMaxValue gives.
                event.SetControlNumber(m_number);
                event.SetControlValue(static_cast<std::int32_t>(std::clamp<std::int64_t>(raw, 0, GetMaxValue())), 0);
            }
            // One failed insertion gives up the whole edit. The return comes before Commit and the
            // record is dropped, so neither the deletions nor the points added so far are
            // committed.
            if (!target->AddEvent(target->GetEventCount(), event)) {
                if (CBaseApp* app = GetBaseApp())
                    app->ShowMessageById(kInsertFailedMessage, 0);
                return FALSE;
            }
        }
    } else if (removed == 0) {
        // Nothing of the swept range was shown: no undo step.
        return FALSE;
    }
    // Ownership leaves the unique_ptr before Commit. After a success the record is no longer
    // touched here; after a failure it has to be deleted by hand.
    CUndoDupeAndSwap* committed = record.release();
    if (!committed->Commit()) {
        delete committed;
        return FALSE;
    }
    return TRUE;
}

// ---------------------------------------------------------------- the tip

void CControllerView::ShowValueTip(std::int32_t tick, int value) {
    tick = std::max(0, tick);
    // The wheel is shown as an offset from its middle, so 8191 reads 0 and 0 reads -8191.
    const int shown = m_kind == ctrl_kinds::kWheel ? value - 8191 : value;
    // Mouse moves that stay on the same tick and value end here, which saves formatting the time
    // and setting the status text again.
    if (tick == g_tipTick && shown == g_tipValue)
        return;
    g_tipTick = tick;
    g_tipValue = shown;
    CQuorvaneDoc* doc = GetProjectDocument();
    CPropTime time(dynamic_cast<ITimePropertyHostProvider*>(doc), tick, 0, 0x7FFFFFFF, FALSE);
    CString timeText;
    time.Format(timeText);
    // The time stands on the first line and the value on the second. The text stays in m_tipText
    // for GetTipText as well as going to the status bar.
    m_tipText.Format(u"%s\n%d", timeText.GetString(), shown);
    if (CPianoRollViewFrame* frame = GetFrame())
        frame->SetStatusText(m_tipText.GetString(), FALSE);
}

// ---------------------------------------------------------------- the lists

HWND CControllerView::listOf(UINT id) const {
    CControllerLabelView* label = GetLabelView();
    // Null when the pane has no label view. The callers test for it, so the lists may be filled or
    // read before that view exists.
    return label ? label->GetList(id) : nullptr;
}

// Without an edited track in the frame, the document's current track supplies the output port. The
// names depend on kind, port and channel, so the number list must be refilled when the kind or
// channel changes.
CWComPtr<CNameList> CControllerView::GetNameList() const {
    CTrack* track = GetTrack();
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!track && doc && doc->HasTrack(doc->GetCurrentTrack()))
        track = doc->GetTrackById(doc->GetCurrentTrack());
    if (!track)
        return CWComPtr<CNameList>();
    return ControllerNameListFor(m_kind, track->GetStrip().GetOutputPort(), m_channel);
}

CString CControllerView::NumberText(std::int32_t number) const {
    CWComPtr<CNameList> names = GetNameList();
    // Where the name list has no entry, the number itself is formatted for the kind, so the field
    // is still given a text for it.
    if (names && names->HasName(number, true))
        return CString(names->GetName(number)).TrimRight();
    return FormatControllerNumber(m_kind, number);
}

void CControllerView::FillKindList() {
    HWND list = listOf(kCtrlKindList);
    if (!list)
        return;
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    // An item's position is its kind number: m_kind selects by it below, and OnKindSelChange hands
    // the chosen index straight to SetKind. The strings must therefore stay in the order of the
    // kinds.
    for (UINT id : ctrl_kinds::kKindStrings)
        ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(id)));
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(m_kind), 0);
}

void CControllerView::FillNumberList() {
    HWND list = listOf(kCtrlNumberList);
    if (!list)
        return;
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    // The kinds below kController carry no number, so the list is blanked and disabled. The
    // comparison relies on the numbered kinds coming last in the kind order.
    if (m_kind >= 0 && m_kind < ctrl_kinds::kController) {
        ::EnableWindow(list, FALSE);
        ::SetWindowTextW(list, u"");
    } else if (m_kind >= ctrl_kinds::kController) {
        ::EnableWindow(list, TRUE);
        int selected = -1;
        if (CWComPtr<CNameList> names = GetNameList()) {
            std::int32_t position = -1, number = 0;
            const WCHAR* text = nullptr;
            while (names->EnumNames(&position, &number, &text)) {
                const LRESULT at = ::SendMessageW(
                    list, CB_ADDSTRING, 0,
                    reinterpret_cast<LPARAM>(CString(text ? text : u"").TrimRight().GetString()));
                // The index to select is the one CB_ADDSTRING returns, which holds even if the
                // list sorts its items. Its error results are negative and are passed over.
                if (number == m_number && at >= 0)
                    selected = static_cast<int>(at);
            }
        }
        // A number without an entry in the list is still shown, as plain text in the field.
        if (selected >= 0) {
            ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
        } else {
            ::SetWindowTextW(list, FormatControllerNumber(m_kind, m_number).GetString());
        }
    }
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

void CControllerView::FillChannelList() {
    HWND list = listOf(kCtrlChannelList);
    if (!list)
        return;
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    if (m_kind == ctrl_kinds::kVelocity) {
        ::EnableWindow(list, FALSE);
    } else {
        ::EnableWindow(list, TRUE);
        ::SendMessageW(list, CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(LoadResString(kAllChannelsString)));
        const CString format(LoadResString(kChannelFormatString));
        // Item 0 stands for all channels and items 1 to 16 for channels 0 to 15. An m_channel of
        // -1 thus selects item 0, and an m_channel of 9 selects item 10, labelled with 10.
        for (int c = 1; c <= 16; ++c) {
            CString text;
            text.Format(format.GetString(), c);
            ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
        }
        ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(m_channel + 1), 0);
    }
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

std::int32_t CControllerView::ReadNumber() {
    HWND list = listOf(kCtrlNumberList);
    if (!list)
        return m_number;
    const std::int32_t number = ParseControllerNumber(m_kind, CtrlWindowText(list), GetNameList().Get());
    // Text that does not parse gives a negative number, and the current number is kept.
    return number >= 0 ? number : m_number;
}

void CControllerView::ApplyNumber() {
    const std::int32_t number = ReadNumber();
    // An unchanged number costs no redraw. Unreadable text ends here too, since ReadNumber then
    // returns m_number.
    if (number == m_number)
        return;
    m_number = number;
    Redraw();
    if (CControllerLabelView* label = GetLabelView(); label && label->m_hWnd)
        ::InvalidateRect(label->m_hWnd, nullptr, TRUE);
}

// Rewrites the field from m_number and gives the focus back to the pane. Called alone it throws
// away what was typed; after ApplyNumber it shows the accepted number under its name.
void CControllerView::RevertNumber() {
    if (HWND list = listOf(kCtrlNumberList); list && m_kind >= ctrl_kinds::kController)
        ::SetWindowTextW(list, NumberText(m_number).GetString());
    if (m_hWnd)
        ::SetFocus(m_hWnd);
}

void CControllerView::CommitNumber() {
    // The order matters: RevertNumber writes m_number into the field, so the typed text has to be
    // read first.
    ApplyNumber();
    RevertNumber();
}

void CControllerView::OnKindSelChange() {
    HWND list = listOf(kCtrlKindList);
    const int index = list ? static_cast<int>(::SendMessageW(list, CB_GETCURSEL, 0, 0)) : -1;
    if (index == -1 || index == m_kind)
        return;
    // The kind is set before the lists are refilled, because both of them read m_kind to decide
    // what they hold and whether they are enabled.
    SetKind(index);
    FillNumberList();
    FillChannelList();
    Redraw();
    if (CControllerLabelView* label = GetLabelView()) {
        label->UpdateVScroll();
        if (label->m_hWnd)
            ::InvalidateRect(label->m_hWnd, nullptr, TRUE);
    }
    UpdateVScroll();
}

void CControllerView::OnNumberSelChange() {
    HWND list = listOf(kCtrlNumberList);
    const int index = list ? static_cast<int>(::SendMessageW(list, CB_GETCURSEL, 0, 0)) : -1;
    if (index < 0)
        return;
    ::SetWindowTextW(list, CtrlListText(list, index).GetString());
    // ApplyNumber reads the field's text and not the selection. During a selection change the
    // field can still hold the old text, so the chosen item's text is copied into it first.
    ApplyNumber();
}

void CControllerView::OnChannelSelChange() {
    HWND list = listOf(kCtrlChannelList);
    const int index = list ? static_cast<int>(::SendMessageW(list, CB_GETCURSEL, 0, 0)) : -1;
    if (index < 0 || index - 1 == m_channel)
        return;
    // Undoes the shift of the list, where item 0 means all channels: item 0 gives -1 and item 10
    // gives 9.
    m_channel = index - 1;
    Redraw();
    if (CControllerLabelView* label = GetLabelView(); label && label->m_hWnd)
        ::InvalidateRect(label->m_hWnd, nullptr, TRUE);
    // The names in the number list depend on the channel, so they are fetched again once m_channel
    // is set.
    FillNumberList();
}

// The event list's edits: a cell edited in place (typed, stepped by keys or by dragging the
// mouse), an event's kind changed, an event moved to a neighbouring track, events inserted,
// deleted and played. Every change of the project is one undoable event record.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "interfaces/audio_event_payload.h"
#include "interfaces/audio_import.h"
#include "interfaces/event_props_dialogs.h"
#include "interfaces/instrument_assignments.h"
#include "interfaces/midi_out_ports.h"
#include "midi/instruments/instrument.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "interfaces/time_server.h"
#include "model/time/xtime.h"
#include "model/undo/event_records.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/commands/audio_import_command.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/dialogs/prop_edit_ctrl.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/framework/props/prop_text.h"
#include "ui/framework/props/prop_time.h"
#include "ui/shell/app_view.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/views/midi/ev_kind_dlg.h"
#include "ui/views/midi/ev_tables.h"
#include "ui/views/midi/ev_view.h"

namespace {

// Null until SetEventPropsDialogs is called, so each use in this code tests it first. The pointer
// is merely stored and not deleted here.
IEventPropsDialogs* g_propsDialogs = nullptr;

constexpr UINT kBeepRefused = 0;
constexpr UINT kBeepNever = 0xFFFFFFFF;

// Either sign of a loop is enough. Time edits, moves to another track and inserts all decline to
// work on such a stream.
bool isLooped(CStream* stream) {
    return stream && (stream->IsLoopEnabled() || stream->GetLoopValue() != 0);
}

}  // namespace

// Static, so it is shared by all event views: a chord dialog open in one of them keeps the others
// from opening a second.
BOOL CEventView::s_busy = FALSE;

void SetEventPropsDialogs(IEventPropsDialogs* dialogs) {
    g_propsDialogs = dialogs;
}

IEventPropsDialogs* GetEventPropsDialogs() {
    return g_propsDialogs;
}

BOOL CEventView::IsBusy() {
    return s_busy;
}

// Null both for a null stream and for one whose owner is not a CTrack; callers have to allow for
// it.
CTrack* CEventView::trackOfStream(CStream* stream) const {
    return stream ? dynamic_cast<CTrack*>(stream->GetTrack()) : nullptr;
}

std::int32_t CEventView::bankMethodFor(CTrack* track, const CEvent& event) const {
    // Without an instrument on the track's port a new patch event sends its bank the plain way.
    IInstrumentAssignments* assign = GetInstrumentAssignments();
    CInstrumentArray* all = GetInstruments();
    if (!track || !assign || !all)
        return 0;
    // A channel of 0 or more set on the track's strip overrides the event's own channel; a
    // negative one leaves the event's in force. The instrument is looked up for the channel that
    // results.
    const std::int32_t forced = track->GetStrip().channel.load();
    const std::int32_t channel = forced >= 0 ? forced : event.GetChannel();
    const std::int32_t index = assign->GetPortInstrumentIndex(track->GetStrip().GetOutputPort(), channel);
    // The assignment's index is checked against the instrument list before use, as the two come
    // from separate services.
    if (index < 0 || index >= all->GetCount() || !all->GetAt(index))
        return 0;
    return static_cast<std::int32_t>(all->GetAt(index)->GetBankSelMethod());
}

// The field follows the column the edit started from: 0 for column 6, 1 for column 7 and 2 for
// column 8. FALSE means the event must not be written back, whether the dialog was unavailable or
// answered no change.
BOOL CEventView::pickBankPatch(CTrack* track, CEvent* event, int field) {
    CQuorvaneDoc* doc = projectDoc();
    if (!g_propsDialogs || !track || !doc) {
        ::MessageBeep(kBeepRefused);
        return FALSE;
    }
    return g_propsDialogs->EditEventBankPatch(doc->GetSeq(), track->GetTrackId(), event, field);
}

void CEventView::showEditFailed() {
    if (CBaseApp* app = GetBaseApp())
        app->ShowMessageById(kIdsEventListEditFailed, 0);
}

// For changes that reach past one cell: an inserted or deleted row shifts everything beneath it.
// With row 12 current, row 10 on top and lines of 16 pixels, the area starts at y 32.
void CEventView::invalidateFromCurrentRow() {
    if (!GetSafeHwnd())
        return;
    RECT client{};
    GetClientRect(&client);
    const RECT below{0, (m_currentRow - m_topRow) * LineHeight(), client.right, client.bottom};
    InvalidateRect(&below, TRUE);
}

void CEventView::invalidateCurrentCell() {
    if (!GetSafeHwnd())
        return;
    const EventListColumn* cols = GetEventListColumns();
    const int cw = CharWidth();
    // Column starts are in characters and measured from the first visible column. A column
    // starting at 20, with the first visible one at 8 and characters 8 pixels wide, begins at x
    // 96.
    const int left = (cols[m_currentColumn].start - cols[m_firstColumn].start) * cw;
    const int top = (m_currentRow - m_topRow) * LineHeight();
    const RECT cell{left, top, left + (cols[m_currentColumn].width + 1) * cw, top + LineHeight()};
    InvalidateRect(&cell, TRUE);
    // Paints at once instead of waiting for the next paint message.
    UpdateWindow();
}

// Used when a replaced event crosses the kind filter: the number of rows changes then, so the
// current row, the top row and the scroll bar are all worked out again.
void CEventView::rebuildAtNow() {
    const std::int32_t now = nowTick();
    m_currentRow = m_cursor.RebuildAndSeek(now);
    ComputeTopRow(FALSE);
    UpdateVScroll();
    repaintNow();
}

// ---------------------------------------------------------------- one value

BOOL CEventView::EditProperty(UINT key, WCHAR first, CProperty* property, BOOL extend) {
    // Return opens the in-place editor over the cell, with the first character passed on to it;
    // any other key steps the property, if it can be stepped. The new value is left in the
    // property, and the caller reads it and writes the event only on TRUE.
    CQuorvaneDoc* doc = projectDoc();
    if (!property || !doc || !GetSafeHwnd())
        return FALSE;
    if (key == VK_RETURN) {
        const EventListColumn* cols = GetEventListColumns();
        const int cw = CharWidth();
        RECT cell{};
        cell.left = (cols[m_currentColumn].start - cols[m_firstColumn].start) * cw;
        cell.right = cell.left + (cols[m_currentColumn].width + 1) * cw;
        // Long values, such as text or system exclusive bytes, get the rest of the row instead of
        // the cell's width.
        if (extend) {
            RECT client{};
            GetClientRect(&client);
            cell.right = client.right;
        }
        cell.top = (m_currentRow - m_topRow) * LineHeight();
        cell.bottom = cell.top + LineHeight();
        HideCaret(nullptr);
        CCellPropEditCtrl editor(static_cast<ITimePropertyHostProvider*>(doc), property, -1);
        const BOOL changed = editor.EditCell(this, cell, ES_AUTOHSCROLL, first, 2, GetDisplayFonts().normal, 1, nullptr);
        // Messages run while the editor is open, so the window may be gone when it returns; the
        // caret and the posted messages below need a live window.
        if (!GetSafeHwnd())
            return FALSE;
        ShowCaret(nullptr);
        // Tab and the arrows move the caret on after the edit.
        const int exitKey = editor.GetExitKey();
        // Posted and not sent, so that the caret moves after the caller has stored the event. A
        // move made right here would change m_currentRow and m_currentColumn before commitEdit
        // repaints the cell they name. It is posted for an unchanged value as well.
        if (exitKey == VK_TAB)
            PostMessage(WM_CHAR, '\t', 0);
        else if (exitKey == VK_LEFT || exitKey == VK_RIGHT || exitKey == VK_UP || exitKey == VK_DOWN)
            PostMessage(WM_KEYDOWN, static_cast<WPARAM>(exitKey), 0);
        if (!changed)
            return FALSE;
    } else if (property->CanStep()) {
        property->StepByKey(static_cast<WCHAR>(key));
    } else {
        ::MessageBeep(kBeepRefused);
        return FALSE;
    }
    doc->SetModifiedFlag(TRUE);
    return TRUE;
}

// ---------------------------------------------------------------- the current cell

void CEventView::commitEdit(CStream* stream, std::int32_t index, const CEvent& event) {
    // The event stays in its stream, so source and target are the same. Its new index is not asked
    // for, because the cell to repaint is found from the current row and column.
    if (!ReplaceEvent(stream, index, stream, event, nullptr)) {
        showEditFailed();
        return;
    }
    invalidateCurrentCell();
}

// Works on a copy of the event: the column and the event's kind choose the editor, the editor
// changes the copy, and commitEdit writes it back as one undoable record. Each early return
// therefore leaves the project's event as it was. Track and time edits have helpers of their own,
// since they can move the event to another row.
void CEventView::EditCurrentCell(UINT key, WCHAR first) {
    CQuorvaneDoc* doc = projectDoc();
    CStream* s = nullptr;
    std::int32_t i = 0;
    if (!doc || m_currentRow >= m_cursor.GetCount() || !m_cursor.GetAt(m_currentRow, &s, &i)) {
        ::MessageBeep(kBeepRefused);
        return;
    }
    CEvent ev;
    s->GetEventAbs(&ev, i);
    const std::uint8_t kind = ev.GetKind();
    if (kind == CEvent::SHAPE || m_currentColumn == 0) {
        ::MessageBeep(kBeepNever);
        return;
    }
    CTrack* track = trackOfStream(s);
    CSeq* seq = doc->GetSeq();
    const bool enter = key == VK_RETURN;
    // Return with no typed character asks for the bank and patch dialog where a patch event has
    // one; with a character it opens the plain editor on that character.
    const bool picker = enter && first == 0;
    auto beep = [] { ::MessageBeep(kBeepRefused); };
    // An integer cell: typed into the editor or stepped; false when nothing changed.
    auto editInt = [&](std::int32_t value, std::int32_t lo, std::int32_t hi, BOOL extend, std::int32_t* out) {
        // The output is set only on success, so callers can return at once on false.
        CPropInt property(value, lo, hi);
        if (!EditProperty(key, first, &property, extend))
            return false;
        *out = property.Get();
        return true;
    };
    switch (m_currentColumn) {
        case 1:
            moveToNeighbour(s, i, ev, key);
            return;
        case 2:
        case 3:
            editTime(s, i, ev, key, first);
            return;
        case 4: {
            if (!ev.IsChannelKind()) {
                beep();
                return;
            }
            std::int32_t channel = 0;
            // Channels are shown as 1 to 16 and stored as 0 to 15: typing 10 stores 9.
            if (!editInt(ev.GetChannel() + 1, 1, 16, FALSE, &channel))
                return;
            ev.SetChannel(static_cast<std::uint8_t>(channel - 1));
            InvalidateCurrentRow(FALSE);
            commitEdit(s, i, ev);
            return;
        }
        case 5: {
            const std::uint8_t oldKind = kind;
            // Changes the copy alone, so backing out here or in the import below leaves the
            // project untouched.
            if (!ChangeEventKind(track, &ev))
                return;
            const std::uint8_t newKind = ev.GetKind();
            if (newKind == CEvent::PATCH || oldKind == CEvent::PATCH)
                Invalidate(TRUE);
            if (newKind == CEvent::WAVE) {
                IAudioImportService* import = commands::GetAudioImportService();
                std::vector<IAudioEventPayload*> made;
                // An event turned into a clip needs audio at once. When the import fails or its
                // first result is null, whatever it did make is deleted and the old event stays.
                if (!import || !import->ImportAudioFileWithWait(doc, &made) || made.empty() || !made.front()) {
                    for (IAudioEventPayload* audio : made)
                        if (audio)
                            audio->DeleteEvent();
                    return;
                }
                ev.SetAudioEvent(*made.front());
                // The event keeps a copy: every audio event the import made goes, not only
                // the first, so that none is left owned by nothing.
                for (IAudioEventPayload* audio : made)
                    if (audio)
                        audio->DeleteEvent();
                // The refresh is requested only while the transport is stopped and none is
                // pending, so a request already waiting is not overwritten.
                if (seq && !shell::IsTransportRunning() && seq->GetPendingRefresh() == 0) {
                    seq->SetPendingRefresh(3);
                    doc->SetModifiedFlag(TRUE);
                }
            } else {
                InvalidateCurrentRow(FALSE);
            }
            commitEdit(s, i, ev);
            return;
        }
        default:
            break;
    }

    // These two cells of a clip have no value to edit. They open the audio view instead, but not
    // while m_mouseMode is nonzero.
    if (kind == CEvent::WAVE && (m_currentColumn == 6 || m_currentColumn == 7)) {
        if (m_mouseMode == 0)
            OpenAppView(doc, kEventListAudioViewCommand, TRUE);
        return;
    }

    if (m_currentColumn == 6) {
        switch (kind) {
            case CEvent::NOTE:
            case CEvent::KEYAFT: {
                CPropPitch pitch(ev.GetKey() & 0x7F, KeySignatureAt(seq, track, ev.GetTick()), 0, 127);
                if (!EditProperty(key, first, &pitch, FALSE))
                    return;
                ev.SetKey(static_cast<std::uint8_t>(pitch.GetNote() & 0x7F));
                // The low two bits of the note flags hold the spelling and the others are kept:
                // flags 0x0D with spelling 2 become 0x0E.
                ev.SetNoteFlags(static_cast<std::uint8_t>((ev.GetNoteFlags() & ~3u) | (pitch.GetSpellingIndex() & 3)));
                break;
            }
            case CEvent::CONTROL: {
                std::int32_t number = 0;
                if (!editInt(ev.GetControlNumber(), 0, 127, FALSE, &number))
                    return;
                ev.SetControlNumber(number);
                break;
            }
            case CEvent::RPN:
            case CEvent::NRPN: {
                CPropRPN number(ev.GetControlNumber(), 0);
                if (!EditProperty(key, first, &number, FALSE))
                    return;
                ev.SetControlNumber(number.Get());
                break;
            }
            case CEvent::PATCH: {
                if (picker) {
                    if (!pickBankPatch(track, &ev, 0))
                        return;
                    invalidateFromCurrentRow();
                    break;
                }
                std::int32_t method = 0;
                if (!editInt(ev.GetBankMethod(), 0, 3, TRUE, &method))
                    return;
                // SetPatch takes patch, method and bank together, so the two parts not being
                // edited are passed back unchanged. The bank and patch columns do the same.
                ev.SetPatch(ev.GetPatchNumber(), static_cast<std::uint8_t>(method), ev.GetBank());
                break;
            }
            case CEvent::CHANAFT: {
                std::int32_t pressure = 0;
                if (!editInt(ev.GetPressure(), 0, 127, FALSE, &pressure))
                    return;
                ev.SetPressure(static_cast<std::uint8_t>(pressure));
                break;
            }
            case CEvent::WHEEL: {
                const std::uint8_t* d = ev.GetData();
                std::int32_t wheel = 0;
                // Two seven-bit halves, the low one first, shown around a centre of zero: bytes 0
                // and 64 give 8192 - 8192 = 0, and 127 and 127 give 16383 - 8192 = 8191. The
                // offset is added back before storing.
                if (!editInt(((d[1] * 128) | d[0]) - 8192, -8192, 8191, FALSE, &wheel))
                    return;
                ev.SetWheelValue(wheel + 8192);
                break;
            }
            case CEvent::SYSX: {
                const std::uint8_t* d = ev.GetData();
                std::int32_t value = 0;
                // Low byte first: 0x2C and 0x01 read as 300.
                if (!editInt(d[0] | (d[1] << 8), 0, 8192, FALSE, &value))
                    return;
                // The 16-bit value has no setter of its own: a new event of the value takes the
                // old one's time and marks.
                CEvent bank(CEvent::SYSX, value);
                bank.SetTime(ev.GetTime(s->GetConverter()));
                bank.SetFlag(ev.GetFlag());
                bank.SetOwnerWord(ev.GetOwnerWord());
                ev = bank;
                break;
            }
            case CEvent::TEXT:
            case CEvent::MCI:
            case CEvent::EXPRESSION:
            case CEvent::LYRIC: {
                std::unique_ptr<CPropTextBase> text;
                if (kind == CEvent::LYRIC)
                    text = std::make_unique<CPropLyric>(ev.GetText(), INT_MAX);
                else
                    text = std::make_unique<CPropText>(ev.GetText(), INT_MAX);
                if (!EditProperty(key, first, text.get(), TRUE))
                    return;
                ev.SetText(text->Get().GetString());
                // The editor reached to the right edge, so the whole row is repainted and not just
                // the cell that commitEdit covers.
                InvalidateCurrentRow(FALSE);
                break;
            }
            case CEvent::CHORD: {
                // The chord dialog handles messages while it is open, so another key or click
                // could arrive here again; the flag turns that second call away.
                if (s_busy)
                    return;
                if (!g_propsDialogs || !track) {
                    beep();
                    return;
                }
                s_busy = TRUE;
                const BOOL changed = g_propsDialogs->RunChordPropsDialog(track, &ev);
                s_busy = FALSE;
                if (!changed)
                    return;
                break;
            }
            case CEvent::HAIRPIN:
                // There are just two states, so any key flips the direction without an editor.
                ev.SetCrescendo(!ev.IsCrescendo());
                break;
            case CEvent::SYSXDATA: {
                CPropSysx bytes(static_cast<std::int32_t>(ev.GetSysxLength()), ev.GetSysxData());
                if (!EditProperty(key, first, &bytes, TRUE))
                    return;
                ev.SetSysxData(bytes.GetBytes(), static_cast<std::uint32_t>(bytes.GetCount()));
                InvalidateCurrentRow(FALSE);
                break;
            }
            default:
                return;
        }
        commitEdit(s, i, ev);
        return;
    }

    if (m_currentColumn == 7) {
        switch (kind) {
            case CEvent::NOTE: {
                std::int32_t velocity = 0;
                if (!editInt(ev.GetVelocity(), 0, 127, FALSE, &velocity))
                    return;
                ev.SetVelocity(static_cast<std::uint8_t>(velocity));
                break;
            }
            case CEvent::KEYAFT: {
                std::int32_t pressure = 0;
                if (!editInt(ev.GetPressure(), 0, 127, FALSE, &pressure))
                    return;
                ev.SetPressure(static_cast<std::uint8_t>(pressure));
                break;
            }
            case CEvent::CONTROL: {
                std::int32_t value = 0;
                if (!editInt(ev.GetControlValue(), 0, 127, FALSE, &value))
                    return;
                ev.SetControlValue(value, 0);
                break;
            }
            case CEvent::RPN:
            case CEvent::NRPN: {
                CPropRPN value(ev.GetControlValue(), 0);
                if (!EditProperty(key, first, &value, FALSE))
                    return;
                ev.SetControlValue(value.Get(), 0);
                break;
            }
            case CEvent::PATCH: {
                if (picker) {
                    if (!pickBankPatch(track, &ev, 1))
                        return;
                } else {
                    std::int32_t bank = 0;
                    // The upper limit is the largest 14-bit bank, 127 * 128 + 127. -1 is accepted
                    // too; it is the bank ChangeEventKind gives to a new patch event.
                    if (!editInt(ev.GetBank(), -1, 16383, TRUE, &bank))
                        return;
                    ev.SetPatch(ev.GetPatchNumber(), ev.GetBankMethod(), static_cast<std::int16_t>(bank));
                }
                invalidateFromCurrentRow();
                break;
            }
            default:
                beep();
                return;
        }
        commitEdit(s, i, ev);
        return;
    }

    // Column 8.
    switch (kind) {
        case CEvent::NOTE:
        case CEvent::HAIRPIN: {
            CXTime d;
            ev.GetDurationTime(d, false);
            // The editor works in whole ticks; the document it is given serves as its time
            // context.
            CPropDur duration(doc, d.GetTick());
            if (!EditProperty(key, first, &duration, FALSE))
                return;
            ev.SetDuration(duration.Get());
            break;
        }
        case CEvent::PATCH: {
            if (picker) {
                if (!pickBankPatch(track, &ev, 2))
                    return;
            } else {
                std::int32_t patch = 0;
                if (!editInt(ev.GetPatchNumber(), 0, 127, TRUE, &patch))
                    return;
                ev.SetPatch(static_cast<std::uint8_t>(patch), ev.GetBankMethod(), ev.GetBank());
            }
            invalidateFromCurrentRow();
            break;
        }
        default:
            beep();
            return;
    }
    commitEdit(s, i, ev);
}

// ---------------------------------------------------------------- time

void CEventView::editTime(CStream* s, std::int32_t i, CEvent ev, UINT key, WCHAR first) {
    // The event came by value, so the new time is set on a private copy. The order matters: the
    // now time moves first, then the event is replaced, then the list is rebuilt, and only then
    // can the new row be looked up.
    CQuorvaneDoc* doc = projectDoc();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    const std::int32_t t = EventTick(s, ev);
    if (t < 0) {
        // No editor for a time before the start: the event is written back as it is.
        commitEdit(s, i, ev);
        return;
    }
    // Events of a looped stream keep their times; the cell is just painted again.
    if (isLooped(s)) {
        invalidateCurrentCell();
        return;
    }
    std::int32_t newTick = t;
    // Both properties start from ticks and answer ticks, so the code after them does not depend on
    // which form was edited.
    if (m_currentColumn == 3) {
        CPropMBT mbt(doc, t, 0, INT_MAX);
        if (!EditProperty(key, first, &mbt, FALSE))
            return;
        newTick = mbt.GetTicks();
    } else {
        CPropHMSF hmsf(doc, t, 0, INT_MAX, TRUE);
        if (!EditProperty(key, first, &hmsf, FALSE))
            return;
        newTick = hmsf.Get();
    }
    // An unchanged time ends here, without an undo record that would change nothing.
    if (newTick == t || !seq)
        return;
    // A clip's time is built with its stream's converter, while the other kinds take the plain
    // tick.
    if (ev.GetKind() == CEvent::WAVE)
        ev.SetTime(CXTime(s->GetConverter(), newTick));
    else
        ev.SetTick(newTick);
    // Set before the event is replaced because ReplaceEvent may rebuild the cursor at the now
    // time, which should already be the event's new place.
    setNowTick(newTick);
    std::int32_t newIndex = -1;
    if (!ReplaceEvent(s, i, s, ev, &newIndex)) {
        showEditFailed();
        return;
    }
    // The event may have a new index and sort among other neighbours, so the ticks are indexed
    // afresh before PositionOf searches them.
    m_cursor.RebuildAndSeek(newTick);
    const int row = m_cursor.PositionOf(s, newIndex);
    if (row == m_currentRow) {
        InvalidateCurrentRow(FALSE);
        invalidateCurrentCell();
        return;
    }
    HideCaret(nullptr);
    // PositionOf answers the count when the cursor does not show the event; the current row is
    // then the empty one after the last event.
    m_currentRow = std::min(row, m_cursor.GetCount());
    ComputeTopRow(FALSE);
    m_caretShown = TRUE;
    UpdateVScroll();
    repaintNow();
    // Sent last, when this view's row and scroll state agree with the changed list again.
    doc->Notify(this, IProjectDocument::kHintTrackTouched, -1);
}

// ---------------------------------------------------------------- tracks

CTrack* CEventView::FindNeighbourTrack(const CMultiTrackEventCursor::TrackMap& tracks, CTrack* track, int direction,
                                       CQuorvaneDoc* doc) {
    // Answering the track itself means "no move"; moveToNeighbour compares the result with the
    // event's own track.
    if (!track || !doc)
        return track;
    // The map is ordered by track id, which need not be the project's order, so the last shown
    // track is found by comparing track indexes.
    std::int32_t highest = -1;
    for (const auto& [id, shown] : tracks)
        highest = std::max(highest, doc->GetTrackIndex(id));
    std::int32_t p = doc->GetTrackIndex(track->GetTrackId()) + direction;
    // Steps wrap at both ends. With tracks 0, 1 and 2 shown, a step forward from 2 gives 3 and
    // becomes 0, and a step back from 0 gives -1 and becomes 2.
    if (p >= 0 && p > highest)
        p = 0;
    if (p < 0)
        p = highest;
    for (const auto& [id, shown] : tracks)
        if (doc->GetTrackIndex(id) == p)
            return shown;
    // No shown track has that index, so the event stays where it is.
    return track;
}

void CEventView::moveToNeighbour(CStream* s, std::int32_t i, const CEvent& ev, UINT key) {
    CQuorvaneDoc* doc = projectDoc();
    // With a single track shown there is nowhere to go; the mode is cancelled before the message
    // appears.
    if (m_tracks.size() < 2) {
        onCancelMode();
        if (CBaseApp* app = GetBaseApp())
            app->ShowMessageById(kIdsEventListOneTrackShown, 0);
        return;
    }
    if (isLooped(s))
        return;
    int direction = 0;
    // Only these four keys move an event. Others, Return included, are refused with a beep.
    if (key == '+' || key == ']')
        direction = 1;
    else if (key == '-' || key == '[')
        direction = -1;
    if (direction == 0) {
        ::MessageBeep(kBeepRefused);
        return;
    }
    CTrack* own = trackOfStream(s);
    CTrack* target = FindNeighbourTrack(m_tracks, own, direction, doc);
    if (!target || target == own)
        return;
    // Rounded as the cursor rounds, so the later seek starts at the tick the event is listed
    // under.
    const std::int32_t tick = CMultiTrackEventCursor::RoundTick(ev.GetTicks64());
    CStream* into = nullptr;
    // Only the stream it answers is used here; the event itself goes in through ReplaceEvent, so
    // that the move is recorded for undo.
    if (target->GetStreamCount() > 0)
        into = target->AddEventAtTime(ev.GetTicks64(), 0, FALSE, 0);
    // A track with no streams, or one that offers none for this time, gets a new stream.
    if (!into)
        into = CStream::CreateStream(target, 1, CStream::kTrackStream);
    std::int32_t newIndex = -1;
    if (!into || !ReplaceEvent(s, i, into, ev, &newIndex)) {
        showEditFailed();
        return;
    }
    m_cursor.RebuildAndSeek(tick);
    // The target stream's window may leave the event out; the row is then the count, one past the
    // last event.
    const int row = std::min(m_cursor.PositionOf(into, newIndex), m_cursor.GetCount());
    // The row can stay the same, for instance when no other event shares the tick. The list order
    // is then unchanged and a smaller repaint will do.
    if (row != m_currentRow) {
        HideCaret(nullptr);
        m_currentRow = row;
        ComputeTopRow(FALSE);
        m_caretShown = TRUE;
        UpdateVScroll();
        repaintNow();
        doc->Notify(this, IProjectDocument::kHintTrackTouched, -1);
        return;
    }
    // The key signature is looked up by track, so the same key may be spelled differently on the
    // new one; the whole row is repainted for these two kinds.
    if (ev.GetKind() == CEvent::NOTE || ev.GetKind() == CEvent::KEYAFT)
        InvalidateCurrentRow(FALSE);
    invalidateCurrentCell();
}

// ---------------------------------------------------------------- kind

BOOL CEventView::ChangeEventKind(CTrack* track, CEvent* event) {
    // Ends any mode in progress before the modal dialog takes the input.
    onCancelMode();
    if (!event)
        return FALSE;
    CEventKindDlg dialog(track && track->IsAudioTrack() ? TRUE : FALSE, this);
    dialog.SetEventKind(event->GetKind());
    if (dialog.DoModal() != IDOK)
        return FALSE;
    const std::uint8_t kind = dialog.GetEventKind();
    // Choosing the same kind counts as no change, so the caller writes no undo record.
    if (kind == event->GetKind())
        return FALSE;
    CQuorvaneDoc* doc = projectDoc();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    // Read before SetKind and put back after it for kinds that have a channel, so a note on
    // channel 5 that becomes a controller stays on channel 5 whatever the conversion does.
    const std::uint8_t channel = event->GetChannel();
    event->SetKind(kind, seq ? seq->GetTimeServer() : nullptr);
    if (CEvent::IsChannelKind(kind))
        event->SetChannel(channel);
    // Has to follow the channel being restored, because bankMethodFor finds the instrument by the
    // event's channel. The bank starts at -1.
    if (kind == CEvent::PATCH)
        event->SetPatch(event->GetPatchNumber(), static_cast<std::uint8_t>(bankMethodFor(track, *event)), -1);
    return TRUE;
}

// ---------------------------------------------------------------- replacing

BOOL CEventView::ReplaceEvent(CStream* s, std::int32_t i, CStream* s2, const CEvent& event, std::int32_t* newIndex) {
    // The one path by which edits here change an existing event. It runs the undo record, carries
    // the selection over to the event's new place and refreshes the cursor; on FALSE callers show
    // the failure message.
    CQuorvaneDoc* doc = projectDoc();
    CTrkEvtSelection* selection = doc ? dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()) : nullptr;
    if (!s || !s2)
        return FALSE;
    // Asked before the change, since afterwards index i may name a different event or none.
    const BOOL wasSelected = selection ? selection->IsEventSelectedIgnoringRange(s, i) : FALSE;
    // The old event is copied for its kind, which the visibility test below needs after the
    // original has been replaced.
    CEvent old;
    s->GetEventAbs(&old, i);
    std::int32_t index = -1;
    if (!CModifyEvent::Execute(s, i, s2, event, this, TRUE, &index, nullptr))
        return FALSE;
    if (newIndex)
        *newIndex = index;
    // Selected again only if the record has not already done so.
    if (wasSelected && selection && index >= 0 && !selection->IsEventSelectedIgnoringRange(s2, index))
        selection->SelectEvent(s2, index);
    // The event appears in or drops out of the list. With controllers hidden, a note made a
    // controller loses its row, and a rebuild with a full repaint is needed.
    if (m_cursor.IsKindShown(old.GetKind()) != m_cursor.IsKindShown(event.GetKind())) {
        rebuildAtNow();
    } else if (s2->IsStreamClass(1)) {
        if (GetSafeHwnd())
            Invalidate(TRUE);
    } else {
        // The record told every other view; this one keeps its rows fresh itself.
        m_cursor.RebuildAndSeek(nowTick());
    }
    return TRUE;
}

// ---------------------------------------------------------------- insert and delete

void CEventView::InsertEvent() {
    // There are three sources for the new event: on a row, a copy of that row's event at the same
    // time; past the last row, a copy of the last event moved to the now time; in an empty list, a
    // default note on the first track.
    CQuorvaneDoc* doc = projectDoc();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (m_tracks.empty() || !seq)
        return;
    const std::int32_t now = nowTick();
    const int count = m_cursor.GetCount();
    CEvent ev;
    CStream* stream = nullptr;
    std::int32_t index = 0;
    bool copied = true;
    if (m_currentRow < count) {
        if (!m_cursor.GetAt(m_currentRow, &stream, &index))
            return;
        stream->GetEventAbs(&ev, index);
    } else if (count > 0) {
        std::int32_t last = 0;
        if (!m_cursor.GetAt(count - 1, &stream, &last))
            return;
        stream->GetEventAbs(&ev, last);
        // As in editTime, a clip's time goes through the stream's converter.
        if (ev.GetKind() == CEvent::WAVE)
            ev.SetTime(CXTime(stream->GetConverter(), now));
        else
            ev.SetTick(now);
        // One past the last index, so the copy is placed at the end of the stream.
        index = stream->GetEventCount();
    } else {
        copied = false;
        CTrack* track = m_tracks.begin()->second;
        // Widened to 64 bits before scaling to 48.16 time: tick 40000 times 65536 is 2621440000,
        // too large for 32 bits.
        if (track && track->GetStreamCount() > 0)
            stream = track->AddEventAtTime(std::int64_t{now} * 65536, 0, FALSE, 0);
        if (!stream && track)
            stream = CStream::CreateStream(track, 1, CStream::kTrackStream);
        if (!stream) {
            showEditFailed();
            return;
        }
        ev = CEvent(CEvent::NOTE);
        // The default note has key 60, velocity 100 and a duration of 960 at the now time.
        ev.SetKey(60);
        ev.SetVelocity(100);
        ev.SetNoteFlags(0);
        ev.SetDuration(960);
        ev.SetTick(now);
        index = stream->FindEventIndexAtTick(now, false);
    }
    // Shape events are not duplicated, just as EditCurrentCell does not edit them.
    if (copied && ev.GetKind() == CEvent::SHAPE) {
        ::MessageBeep(kBeepNever);
        return;
    }
    // A looped clip skips this step and is turned away just below, so no empty stream is created
    // for it.
    if (copied && ev.GetKind() == CEvent::WAVE && !isLooped(stream)) {
        // A copied clip gets a stream of its own on the same track.
        stream = CStream::CreateStream(trackOfStream(stream), 1, CStream::kTrackStream);
        if (!stream) {
            showEditFailed();
            return;
        }
        // The new stream is empty, so the clip is its first event.
        index = 0;
    }
    if (isLooped(stream))
        return;
    if (!CInsertEvent::Execute(stream, index, ev, this)) {
        showEditFailed();
        return;
    }
    // The list is indexed again around the inserted event, but the current row keeps its number;
    // it is merely held to the new count.
    m_cursor.RebuildAndSeek(CMultiTrackEventCursor::RoundTick(ev.GetTicks64()));
    m_currentRow = std::min(m_currentRow, m_cursor.GetCount());
    invalidateFromCurrentRow();
    UpdateWindow();
    UpdateVScroll();
}

void CEventView::DeleteCurrentEvent() {
    CQuorvaneDoc* doc = projectDoc();
    CStream* stream = nullptr;
    std::int32_t index = 0;
    if (!doc || m_currentRow >= m_cursor.GetCount() || !m_cursor.GetAt(m_currentRow, &stream, &index)) {
        ::MessageBeep(kBeepRefused);
        return;
    }
    // The selection is handed over with the request. When the removal does not happen, the list
    // and the current row stay as they are.
    if (!CRemoveEvent::Execute(stream, index, doc->GetSelection()))
        return;
    m_cursor.RebuildAndSeek(nowTick());
    // The row number stays, so the next event moves up under the caret. Deleting row 4 of five
    // leaves a count of 4 and the caret on the empty row after the last event.
    m_currentRow = std::min(m_currentRow, m_cursor.GetCount());
    invalidateFromCurrentRow();
    UpdateWindow();
    UpdateVScroll();
}

// ---------------------------------------------------------------- playing

BOOL CEventView::AuditionCurrentEvent(BOOL noteOff) {
    // FALSE means there was no event on the current row. An event with no track or no output still
    // answers TRUE, though nothing is sent.
    CStream* stream = nullptr;
    std::int32_t index = 0;
    if (m_currentRow >= m_cursor.GetCount() || !m_cursor.GetAt(m_currentRow, &stream, &index)) {
        ::MessageBeep(kBeepRefused);
        return FALSE;
    }
    CEvent ev;
    stream->GetEventAbs(&ev, index);
    CTrack* track = trackOfStream(stream);
    IMidiOutPorts* ports = GetMidiOutPorts();
    if (!track || !ports)
        return TRUE;
    if (noteOff) {
        // Only a note has to be ended; for other kinds the release sends nothing.
        if (ev.GetKind() != CEvent::NOTE)
            return TRUE;
        // In MIDI a note-on with velocity 0 ends the note. The velocity is changed in the copy, so
        // the project's note keeps its own.
        ev.SetVelocity(0);
    }
    // The port services add the track's key and velocity offsets, as playback does.
    ports->SendToTrackOutput(track, ev);
    return TRUE;
}

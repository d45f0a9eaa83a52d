/*
 * Shows properties of the selected notes in a toolbar and turns text typed into a field into
 * undoable commands. On each bar update a walk over the selected streams, then the selected
 * events, collects a value, a seen flag and a differ flag per field, and the field texts are
 * formatted from these. A field's command opens an in-place editor; confirmed text goes to that
 * field's Apply method, which parses it relative to the held value and runs a command on the
 * selection. The fields are then read again from the selection, so what they show comes from the
 * notes and not from the typing.
 */
#include "ui/views/midi/note_inspector_bar.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "foundation/threads/seq_edit_guard.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "model/undo/undo_history.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/commands/cmd_retrograde.h"
#include "ui/commands/cmd_transpose.h"
#include "ui/commands/command_context.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/note_attributes.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/dialogs/prop_edit_ctrl.h"
#include "ui/framework/props/pitch_str.h"
#include "ui/framework/props/prop_settings.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_doc.h"

namespace {

// One tick in 48.16 units: the low 16 bits are the fraction.
constexpr std::int64_t kInspectorTick = 65536;
constexpr UINT kEditorId = 1;
// The labels share the usual id of static controls, so OnCtlColor tells them apart by window
// handle instead.
constexpr UINT kLabelId = 0xFFFF;

// A 48.16 time in whole ticks, halves up.
std::int32_t inspectorRound(std::int64_t uticks) {
    // The shift rounds down and bit 15, the half, adds one. 1.5 ticks is 98304: 1 + 1 = 2. For
    // -1.5 ticks the shift gives -2 and the half bit is set, so the result is -1.
    const std::int64_t ticks = (uticks >> 16) + ((uticks >> 15) & 1);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(ticks, INT32_MIN, INT32_MAX));
}

// Drops the fraction where inspectorRound rounds it: a length of 98304 units (1.5 ticks) gives 1
// here. Lengths outside 32 bits are held at the limits.
std::int32_t inspectorDuration(const CEvent& note) {
    CXTime length;
    note.GetDurationTime(length, false);
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(length.GetTicks64() / kInspectorTick, INT32_MIN, INT32_MAX));
}

// A null stream is treated as an empty one and so does not count.
bool inspectorStreamCounts(CStream* stream) {
    const std::int32_t kind = stream ? stream->GetStreamClass() : CStream::kClassEmpty;
    return kind == CStream::kClassMidi || kind == CStream::kClassAudio;
}

// The order of the tests matters: the cast holds only once the selection has said it is a track
// event selection. A null selection answers false.
bool inspectorWhollySelected(CSelection* selection, CStream* stream) {
    return selection && selection->IsTrackEventSelection() &&
           static_cast<CTrkEvtSelection*>(selection)->IsStreamWhollySelected(stream, TRUE);
}

// A sign, then at least one digit; the rest of the text after the digits is answered.
struct InspectorNumber {
    // Stays 0 when no sign was typed, which is how callers tell "+5" from "5".
    WCHAR sign = 0;
    std::int64_t value = 0;  // without the sign, saturated
    CString rest;
    bool ok = false;
};
// "+12%" gives sign '+', value 12 and rest "%". "abc" and a lone "-" have no digit, so ok stays
// false. Leading blanks are not skipped; callers trim first.
InspectorNumber inspectorReadNumber(const CString& text) {
    InspectorNumber n;
    int at = 0;
    if (at < text.GetLength() && (text[at] == u'+' || text[at] == u'-'))
        n.sign = text[at++];
    const int first = at;
    while (at < text.GetLength() && text[at] >= u'0' && text[at] <= u'9') {
        // Capping after each digit keeps the next multiplication far inside 64 bits, however many
        // digits are typed, and lets the result fit 32 bits.
        n.value = std::min<std::int64_t>(n.value * 10 + (text[at] - u'0'), INT32_MAX);
        ++at;
    }
    n.ok = at > first;
    n.rest = text.Mid(at);
    return n;
}

// The magnitude is at most INT32_MAX, so its negative fits 32 bits too.
std::int32_t inspectorSigned(const InspectorNumber& n) {
    return static_cast<std::int32_t>(n.sign == u'-' ? -n.value : n.value);
}

CString inspectorString(UINT id) { return CString(resources::loadString(id).c_str()); }

}  // namespace

CNoteInspectorToolBar::CNoteInspectorToolBar() {
    onMessage(WM_CREATE, [this](WPARAM, LPARAM) -> LRESULT {
        // The default handling has to run before CreateBar adds buttons and child windows. A -1
        // from either step makes the window's creation fail.
        const LRESULT made = Default();
        if (made == -1)
            return -1;
        return CreateBar() ? made : -1;
    });
    onMessage(WM_CTLCOLORSTATIC, [this](WPARAM dc, LPARAM child) -> LRESULT {
        return OnCtlColor(WM_CTLCOLORSTATIC, reinterpret_cast<HDC>(dc), reinterpret_cast<HWND>(child));
    });
    onMessage(WM_CTLCOLOREDIT, [this](WPARAM dc, LPARAM child) -> LRESULT {
        return OnCtlColor(WM_CTLCOLOREDIT, reinterpret_cast<HDC>(dc), reinterpret_cast<HWND>(child));
    });
    // The index is captured by value so that each handler keeps its own field; a reference would
    // outlive the loop variable.
    for (int f = 0; f < kFieldCount; ++f)
        onCommand(kFirstFieldId + static_cast<UINT>(f), [this, f] { OnFieldCommand(static_cast<Field>(f)); });
}

CNoteInspectorToolBar::~CNoteInspectorToolBar() = default;

// Measures first, then inserts one separator wide enough for everything, then places the labels
// and fields over its rectangle. A failure at any step answers FALSE, which makes WM_CREATE fail.
BOOL CNoteInspectorToolBar::CreateBar() {
    if (!m_hWnd || !LoadToolBar(kResource) || !m_toolTip.Create(this, TTS_ALWAYSTIP))
        return FALSE;
    const HFONT font = GetDisplayFonts().normal;
    // Widths count in dialog character units.
    const int unit = std::max(1, static_cast<int>(LOWORD(static_cast<DWORD>(GetDialogBaseUnits()))));
    CBaseApp* app = GetBaseApp();
    const bool japanese = app && app->IsJapaneseUI();

    // The separator holds every label and field: 7 units of room, the label texts and the fields.
    std::array<CString, kFieldCount> texts;
    std::array<int, kFieldCount> labelWidths{}, fieldWidths{};
    // Example with a unit of 8 pixels and no Japanese UI: the room is 56, the fields take (12 + 5
    // + 5 + 11 + 4) * 8 = 296, so the separator is 352 pixels plus the label texts. The gaps after
    // the five fields use 5 of the 7 units of room.
    int width = 7 * unit;
    {
        CClientDC dc(this);
        const HGDIOBJ old = font ? dc.SelectObject(font) : nullptr;
        for (int f = 0; f < kFieldCount; ++f) {
            texts[f] = inspectorString(kFirstLabelText + static_cast<UINT>(f));
            labelWidths[f] = dc.GetTextExtent(texts[f].GetString()).cx;
            fieldWidths[f] = (kFieldChars[f] + (japanese ? 2 : 0)) * unit;
            width += labelWidths[f] + fieldWidths[f];
        }
        if (old)
            dc.SelectObject(old);
    }
    TBBUTTON separator{};
    // For a separator the toolbar reads this member as the width in pixels, not as an image index.
    separator.iBitmap = width;
    separator.fsState = TBSTATE_ENABLED;
    separator.fsStyle = TBSTYLE_SEP;
    if (!InsertButton(0, separator))
        return FALSE;
    RECT over{};
    GetItemRect(0, &over);

    int x = over.left;
    for (int f = 0; f < kFieldCount; ++f) {
        // Japanese labels get 3 units less than they measured, though the separator was sized with
        // the full text. The row therefore still fits; the limit at 0 covers very short texts.
        const int labelWidth = std::max(0, labelWidths[f] - (japanese ? 3 * unit : 0));
        const RECT label{x, over.top, x + labelWidth, over.bottom};
        if (!m_labels[f].CreateEx(0, u"STATIC", texts[f].GetString(), WS_CHILD | WS_VISIBLE | SS_LEFT, label, this,
                                  kLabelId))
            return FALSE;
        m_labels[f].SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        x += labelWidth;
        const RECT field{x, over.top, x + fieldWidths[f], over.bottom};
        // The ids must run in the order of Field, because the constructor bound its command
        // handlers to the same numbers.
        if (!m_fields[f].CreateEx(WS_EX_CLIENTEDGE, u"", WS_CHILD | WS_VISIBLE | SS_RIGHT, field, this,
                                  kFirstFieldId + static_cast<UINT>(f)))
            return FALSE;
        m_fields[f].SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        m_toolTip.AddWindowTool(&m_fields[f], texts[f].GetString());
        x += fieldWidths[f] + unit;
    }
    return TRUE;
}

BOOL CNoteInspectorToolBar::HasActiveDocument() { return commands::GetActiveDoc() != nullptr; }

ITimePropertyHostProvider* CNoteInspectorToolBar::TimeHost() {
    CQuorvaneDoc* doc = commands::GetActiveDoc();
    return doc ? static_cast<ITimePropertyHostProvider*>(doc) : nullptr;
}

void CNoteInspectorToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    CFlatBar::OnUpdateCmdUI(target, disableIfNoHandler);
    if (HasActiveDocument())
        UpdateFromSelection();
}

// Time is open to any non-empty selection, since a wholly selected stream has a start even without
// notes. Pitch also accepts loop clips, which can be transposed; the other fields need selected
// MIDI events.
BOOL CNoteInspectorToolBar::FieldEnabled(Field f, CSelection* selection) {
    if (!selection || selection->IsEmpty())
        return FALSE;
    switch (f) {
    case kTime:
        return TRUE;
    case kPitch:
        return selection->HasSelectedMidiEvents() || commands::HasLoopClipSelection(selection);
    default:
        return selection->HasSelectedMidiEvents() ? TRUE : FALSE;
    }
}

void CNoteInspectorToolBar::UpdateFromSelection() {
    CQuorvaneDoc* doc = commands::GetActiveDoc();
    if (!doc)
        return;
    CSelection* selection = doc->GetSelection();
    for (int f = 0; f < kFieldCount; ++f) {
        const BOOL on = FieldEnabled(static_cast<Field>(f), selection);
        // This runs on every bar update, so EnableWindow is called only on a real change. Both
        // sides are reduced to bool first because a BOOL may be any non-zero number.
        if (m_fields[f].m_hWnd && (m_fields[f].IsWindowEnabled() != FALSE) != (on != FALSE))
            m_fields[f].EnableWindow(on);
    }
    if (!selection || selection->IsEmpty())
        return;  // the fields keep their last texts
    // The held values are not cleared: a field that the walks supply nothing for goes on showing
    // its last value.
    m_seen.fill(false);
    m_differ.fill(false);
    // Streams go first, so the start of a wholly selected stream supplies the time before any
    // single note does.
    selection->ForEachSelectedStream(this, TRUE, 0);
    selection->ForEachSelectedEvent(this, TRUE, FALSE, 0);
    UpdateFields();
}

// True when every field differs, not when every field was seen. Past that point further events
// cannot change what is shown, so the walk can stop.
bool CNoteInspectorToolBar::SawAll() const {
    return std::all_of(m_differ.begin(), m_differ.end(), [](bool d) { return d; });
}

// The stream walk collects only the time, so it stops once two times differ. Streams that are only
// partly selected are left to the event walk.
int CNoteInspectorToolBar::Visit(CSelection* selection, CStream* stream) {
    if (m_differ[kTime])
        return IForEachStream::kStop;
    if (!inspectorStreamCounts(stream) || !inspectorWhollySelected(selection, stream))
        return 0;
    CXTime start(stream->GetAbsStart());
    // The start has to be in ticks before GetTicks64 is read from it.
    start.MakeTicks(nullptr);
    const std::int32_t tick = inspectorRound(start.GetTicks64());
    if (!m_seen[kTime]) {
        m_seen[kTime] = true;
        m_values[kTime] = tick;
    } else if (tick != m_values[kTime]) {
        m_differ[kTime] = true;
        return IForEachStream::kStop;
    }
    return 0;
}

// Supplies the note properties. A stream of another class is skipped as a whole, and events that
// are not notes are passed over one by one.
int CNoteInspectorToolBar::Visit(CSelection* selection, CStream* stream, std::int32_t index) {
    if (!inspectorStreamCounts(stream))
        return IForEachEvent::kSkipStream;
    const CEvent* stored = stream->ReadEvent(index);
    if (!stored || stored->GetKind() != CEvent::NOTE)
        return IForEachEvent::kNext;
    // The stored event serves just for the kind test; the values come from this copy, whose time
    // is compared with the absolute starts of streams.
    CEvent note;
    stream->GetEventAbs(&note, index);
    // The first value is kept and a later, unequal one only sets the flag. Velocities 100, 100, 90
    // leave 100 held and the field marked as differing.
    auto take = [this](Field f, std::int32_t value) {
        if (m_differ[f])
            return;
        if (!m_seen[f]) {
            m_seen[f] = true;
            m_values[f] = value;
        } else if (value != m_values[f]) {
            m_differ[f] = true;
        }
    };
    // A wholly selected stream is already represented by its start. Taking its notes' times as
    // well would mark the time as differing for nearly every clip.
    if (!m_differ[kTime] && !inspectorWhollySelected(selection, stream))
        take(kTime, inspectorRound(note.GetTicks64()));
    // Key in the low byte, two spelling flags above it: key 60 with flag 1 is 60 | 256 = 316.
    // Equal keys spelled differently therefore count as differing.
    take(kPitch, static_cast<std::int32_t>(note.GetKey()) | static_cast<std::int32_t>(note.GetNoteFlags() & 3) << 8);
    take(kVelocity, note.GetVelocity());
    take(kDuration, inspectorDuration(note));
    // Events count channels from 0, the bar from 1; ApplyChannel takes the 1 off again.
    take(kChannel, note.GetChannel() + 1);
    return SawAll() ? IForEachEvent::kStop : IForEachEvent::kNext;
}

CString CNoteInspectorToolBar::FormatValue(Field f) {
    CString out;
    switch (f) {
    case kTime: {
        CPropTimeOfs time(TimeHost(), m_values[kTime], INT32_MIN, INT32_MAX, TRUE);
        // OnFieldCommand and ApplyTime set the same flags, so a time is read back in the format it
        // was shown in.
        time.SetFlags(TRUE, GetPropDisplaySettings().smpteDisplay);
        time.Format(out);
        break;
    }
    case kPitch:
        CPropPitch(m_values[kPitch], 0, 0, 127).Format(out);
        break;
    case kVelocity:
        out.Format(u"%d", m_values[kVelocity]);
        break;
    case kDuration:
        CPropDurEx(TimeHost(), m_values[kDuration]).Format(out);
        break;
    default:
        out.Format(u"%d", m_values[kChannel]);
        break;
    }
    return out;
}

void CNoteInspectorToolBar::UpdateFields() {
    if (!HasActiveDocument())
        return;
    // In the order of Field. An empty text or a velocity of "+0" changes nothing when it is
    // confirmed untouched.
    static const char16_t* const kDifferText[kFieldCount] = {u"", u"+0", u"+0", u"100%", u""};
    for (int f = 0; f < kFieldCount; ++f) {
        if (!m_fields[f].m_hWnd)
            continue;
        const CString text = m_differ[f] ? CString(kDifferText[f]) : FormatValue(static_cast<Field>(f));
        CString shown;
        m_fields[f].GetWindowText(shown);
        // Comparing with the window's text first avoids a repaint of all fields on each bar
        // update.
        if (shown != text) {
            m_fields[f].SetWindowText(text.GetString());
            m_fields[f].Invalidate();
        }
    }
}

// Edits one field from start to end. The document and selection are checked again here, as they
// may have changed since the fields were last enabled.
void CNoteInspectorToolBar::OnFieldCommand(Field f) {
    CQuorvaneDoc* doc = commands::GetActiveDoc();
    if (!doc || !FieldEnabled(f, doc->GetSelection()))
        return;
    // The value kind the editor filters and steps the typing by.
    std::unique_ptr<CProperty> value;
    switch (f) {
    case kTime: {
        auto time = std::make_unique<CPropTimeOfs>(TimeHost(), m_values[kTime], INT32_MIN, INT32_MAX, TRUE);
        time->SetFlags(TRUE, GetPropDisplaySettings().smpteDisplay);
        value = std::move(time);
        break;
    }
    case kPitch:
        value = std::make_unique<CPropPitch>(m_values[kPitch], 0, 0, 127);
        break;
    case kVelocity:
        // The range goes below zero so that a relative entry such as -10 can be typed and stepped.
        value = std::make_unique<CPropVel>(m_values[kVelocity], -127, 127);
        break;
    case kDuration:
        value = std::make_unique<CPropDurEx>(TimeHost(), m_values[kDuration]);
        break;
    default:
        value = std::make_unique<CPropInt>(m_values[kChannel], 1, 16);
        break;
    }
    CString text;
    // The editor starts from the shown text, so a field whose notes differ opens with its "+0" or
    // "100%" and not with the held value.
    m_fields[f].GetWindowText(text);
    if (!EditField(f, *value, text))
        return;
    switch (f) {
    case kTime: ApplyTime(text); break;
    case kPitch: ApplyPitch(text); break;
    case kVelocity: ApplyVelocity(text); break;
    case kDuration: ApplyDuration(text); break;
    default: ApplyChannel(text); break;
    }
    // Runs whether or not the entry was accepted. It replaces what the Apply methods stored in
    // m_values by what the notes now hold.
    UpdateFromSelection();
}

BOOL CNoteInspectorToolBar::EditField(Field f, CProperty& value, CString& text) {
    CFakeEdit& field = m_fields[f];
    // Only one editor at a time: a non-null m_pEditor means that an edit is still running inside
    // EditCell.
    if (!field.m_hWnd || m_pEditor)
        return FALSE;
    // These are screen coordinates. The editor is a child of the bar, so both corners are mapped
    // to the bar's client area before use.
    RECT cell{};
    field.GetWindowRect(&cell);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&cell), 2);
    // As tall as the bar's row.
    RECT row{};
    GetItemRect(0, &row);
    cell.top = std::min(cell.top, row.top);
    cell.bottom = std::max(cell.bottom, row.bottom);

    field.ShowWindow(SW_HIDE);
    CCellPropEditCtrl editor(TimeHost(), &value, -1);
    // The entry's form is read by the bar: relative and percentage texts are not the value's own.
    editor.SetParseOnCommit(FALSE);
    // Points at a local object, so it must be cleared before this method returns.
    m_pEditor = &editor;
    const BOOL confirmed = editor.EditCell(this, cell, WS_BORDER | ES_AUTOHSCROLL, 0, 0, GetDisplayFonts().normal,
                                           kEditorId, text.GetString());
    m_pEditor = nullptr;
    // The handle is tested again because the window may have gone while the editor ran.
    if (field.m_hWnd)
        field.ShowWindow(SW_SHOW);
    if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd)
        ::SetFocus(main->m_hWnd);
    // A cancelled edit leaves the caller's text as it was.
    if (confirmed)
        text = editor.GetFinalText();
    return confirmed;
}

void CNoteInspectorToolBar::FocusField(Field f) {
    if (m_fields[f].m_hWnd)
        ::SetFocus(m_fields[f].m_hWnd);
}

// Takes ownership at once, so the command is deleted on every path except the one that hands it to
// the undo history.
void CNoteInspectorToolBar::RunModify(CCmdModifyNoteAttributes* command) {
    std::unique_ptr<CCmdModifyNoteAttributes> owned(command);
    CQuorvaneDoc* doc = commands::GetActiveDoc();
    if (!doc)
        return;
    BOOL ran = FALSE;
    {
        // The guard covers only the run; its scope ends before the command is pushed.
        CSeqEditGuard guard(doc->GetSeq(), 0);
        ran = owned->RunInteractive(doc->GetSelection());
    }
    if (ran && owned->IsDone())
        doc->GetUndoHistory()->Push(owned.release());
}

BOOL CNoteInspectorToolBar::ApplyTime(const CString& entry) {
    CString text(entry);
    text.Trim();
    if (text.IsEmpty())
        return TRUE;
    // The sign is noted before parsing because the parsed number alone cannot tell an offset from
    // a position.
    const bool relative = text[0] == u'+' || text[0] == u'-';
    CPropTimeOfs parsed(TimeHost(), m_values[kTime], INT32_MIN, INT32_MAX, TRUE);
    parsed.SetFlags(TRUE, GetPropDisplaySettings().smpteDisplay);
    if (!parsed.Parse(text.GetString())) {
        FocusField(kTime);
        return FALSE;
    }
    const std::int32_t value = parsed.Get();
    if (!relative && value == m_values[kTime])
        return TRUE;
    auto* command = new CCmdModifyNoteAttributes(CCmdModifyNoteAttributes::kStrTime);
    command->SetTime(TRUE, value, relative ? TRUE : FALSE);
    // Only the held value is limited here; the command receives the offset as typed. The sum is
    // made in 64 bits: 100 with an entry of -250 gives -150 and is held as 0.
    m_values[kTime] = relative ? static_cast<std::int32_t>(std::clamp<std::int64_t>(
                                     std::int64_t{m_values[kTime]} + value, 0, INT32_MAX))
                               : value;
    RunModify(command);
    return TRUE;
}

// The parser's form number decides: 1 is a note text, 2 a number taken as the pitch, 3 and 4 a
// transposition. Anything else is refused and the field gets the focus back.
BOOL CNoteInspectorToolBar::ApplyPitch(const CString& entry) {
    CString text(entry);
    text.Trim();
    if (text.IsEmpty())
        return TRUE;
    std::int32_t number = 0;
    const std::int32_t form = CPitchStr::Get().ParseNoteText(text.GetString(), &number);
    switch (form) {
    case 1: {
        CPropPitch parsed(m_values[kPitch], 0, 0, 127);
        if (!parsed.Parse(text.GetString()) || parsed.GetNote() > 127) {
            FocusField(kPitch);
            return FALSE;
        }
        if (parsed.Get() == m_values[kPitch])
            return TRUE;
        m_values[kPitch] = parsed.Get();
        break;
    }
    case 2:
        m_values[kPitch] = number;
        break;
    case 3:
    case 4: {
        CQuorvaneDoc* doc = commands::GetActiveDoc();
        if (!doc)
            return TRUE;
        // Transposing is a command of its own, so it is pushed here and not through RunModify. If
        // it fails or does nothing, the unique_ptr deletes it.
        std::unique_ptr<CCmdTranspose> transpose(new CCmdTranspose(number, form == 3 ? TRUE : FALSE));
        if (transpose->TransposeSelection(doc->GetSelection(), FALSE, TRUE) && transpose->IsDone())
            doc->GetUndoHistory()->Push(transpose.release());
        return TRUE;
    }
    default:
        FocusField(kPitch);
        return FALSE;
    }
    auto* command = new CCmdModifyNoteAttributes(CCmdModifyNoteAttributes::kStrKey);
    // The packed value is passed whole, with the spelling bits above the key.
    command->SetKey(TRUE, static_cast<std::uint32_t>(m_values[kPitch]));
    RunModify(command);
    return TRUE;
}

// "10" is absolute, "+10" relative, "50%" and "+50%" percentages; "-50%" and "abc" are none. A
// signed number beyond 127 either way is classed as absolute.
CNoteInspectorToolBar::EntryForm CNoteInspectorToolBar::ClassifyVelocityText(const CString& entry) {
    CString text(entry);
    text.Trim();
    const InspectorNumber n = inspectorReadNumber(text);
    if (!n.ok)
        return EntryForm::kNone;
    if (n.rest.IsEmpty()) {
        const std::int32_t v = inspectorSigned(n);
        return n.sign && v >= -127 && v <= 127 ? EntryForm::kRelative : EntryForm::kAbsolute;
    }
    return n.rest == CString(u"%") && n.sign != u'-' ? EntryForm::kPercent : EntryForm::kNone;
}

// "+120" is relative and "50%" a percentage. Everything else, "+50%" included, is answered as
// absolute and left to the duration parser to accept or refuse, so kNone is never returned.
CNoteInspectorToolBar::EntryForm CNoteInspectorToolBar::ClassifyDurationText(const CString& entry) {
    CString text(entry);
    text.Trim();
    const InspectorNumber n = inspectorReadNumber(text);
    if (n.ok && n.sign && n.rest.IsEmpty())
        return EntryForm::kRelative;
    if (n.ok && !n.sign && n.rest == CString(u"%"))
        return EntryForm::kPercent;
    return EntryForm::kAbsolute;
}

BOOL CNoteInspectorToolBar::ApplyVelocity(const CString& entry) {
    CString text(entry);
    text.Trim();
    if (text.IsEmpty())
        return TRUE;
    const EntryForm form = ClassifyVelocityText(text);
    const InspectorNumber n = inspectorReadNumber(text);
    if (form == EntryForm::kNone)
        return TRUE;
    // Scaling has its own command too, which is pushed here when it did something.
    if (form == EntryForm::kPercent) {
        CQuorvaneDoc* doc = commands::GetActiveDoc();
        if (!doc)
            return TRUE;
        const std::int32_t percent = static_cast<std::int32_t>(n.value);
        std::unique_ptr<CCmdVelocityScale> scale(new CCmdVelocityScale(percent, percent, TRUE));
        if (scale->DoSelection(doc->GetSelection()) && scale->IsDone())
            doc->GetUndoHistory()->Push(scale.release());
        return TRUE;
    }
    const std::int32_t value = inspectorSigned(n);
    const bool relative = form == EntryForm::kRelative;
    // Zero means no change only for an offset; an absolute entry is compared with the held value
    // instead.
    if (relative ? value == 0 : value == m_values[kVelocity])
        return TRUE;
    auto* command = new CCmdModifyNoteAttributes(CCmdModifyNoteAttributes::kStrVelocity);
    command->SetVelocity(TRUE, value, relative ? TRUE : FALSE);
    RunModify(command);
    return TRUE;
}

BOOL CNoteInspectorToolBar::ApplyDuration(const CString& entry) {
    CString text(entry);
    text.Trim();
    if (text.IsEmpty())
        return TRUE;
    // Owned from the start, so the early returns below delete the unused command.
    auto command = std::make_unique<CCmdModifyNoteAttributes>(CCmdModifyNoteAttributes::kStrDuration);
    switch (ClassifyDurationText(text)) {
    case EntryForm::kRelative: {
        const std::int32_t value = inspectorSigned(inspectorReadNumber(text));
        if (value == 0)
            return TRUE;
        command->SetDuration(TRUE, value, TRUE);
        break;
    }
    case EntryForm::kPercent: {
        CPropPercent percent(0, 0, INT32_MAX);
        if (!percent.Parse(text.GetString())) {
            FocusField(kDuration);
            return FALSE;
        }
        if (percent.Get() == 0)
            return TRUE;
        // Dividing by 100.0 keeps the fraction: 150 gives a factor of 1.5.
        command->ScaleDuration(TRUE, percent.Get() / 100.0);
        break;
    }
    default: {
        CPropDurEx parsed(TimeHost(), m_values[kDuration]);
        if (!parsed.Parse(text.GetString())) {
            FocusField(kDuration);
            return FALSE;
        }
        if (parsed.Get() == m_values[kDuration])
            return TRUE;
        m_values[kDuration] = parsed.Get();
        command->SetDuration(TRUE, parsed.Get(), FALSE);
        break;
    }
    }
    // RunModify becomes the owner here, so the pointer must be released and not just passed.
    RunModify(command.release());
    return TRUE;
}

BOOL CNoteInspectorToolBar::ApplyChannel(const CString& entry) {
    CString text(entry);
    text.Trim();
    if (text.IsEmpty())
        return TRUE;
    CPropInt parsed(m_values[kChannel], 1, 16);
    if (!parsed.Parse(text.GetString())) {
        FocusField(kChannel);
        return FALSE;
    }
    if (parsed.Get() == m_values[kChannel])
        return TRUE;
    m_values[kChannel] = parsed.Get();
    auto* command = new CCmdModifyNoteAttributes(CCmdModifyNoteAttributes::kStrChannel);
    // Back to counting from 0: an entry of 10 is passed on as 9.
    command->SetChannel(TRUE, parsed.Get() - 1);
    RunModify(command);
    return TRUE;
}

// Statics that are not labels get the bar's brush, the editor black, and the labels their own
// colours. The background colour set first holds only where no later branch replaces it.
LRESULT CNoteInspectorToolBar::OnCtlColor(UINT message, HDC dc, HWND child) {
    // The flat bar's own handling first: its background behind every static.
    SetBkColor(dc, m_crBack);
    LRESULT brush = reinterpret_cast<LRESULT>(static_cast<HBRUSH>(m_staticBrush));
    if (message == WM_CTLCOLOREDIT) {
        // The editor over a field.
        SetTextColor(dc, GetColorFromTable(kColorFieldText));
        // Must match the brush returned below, or the text would stand on boxes of another colour.
        SetBkColor(dc, RGB(0, 0, 0));
        return reinterpret_cast<LRESULT>(GetStockObject(BLACK_BRUSH));
    }
    for (const CWnd& label : m_labels) {
        if (label.m_hWnd && label.m_hWnd == child) {
            SetTextColor(dc, GetColorFromTable(kColorLabelText));
            SetBkColor(dc, GetColorFromTable(kColorLabelBack));
            // A hollow brush paints nothing, so the label's area keeps what is behind it and only
            // the text cells take the background colour.
            return reinterpret_cast<LRESULT>(GetStockObject(HOLLOW_BRUSH));
        }
    }
    return brush;
}

// Creates no bar itself: it hands the main frame a function that makes one and passes on its
// ownership.
void RegisterNoteInspectorBar() {
    CMainFrame::RegisterNoteInspectorCreator([] { return std::make_unique<CNoteInspectorToolBar>(); });
}

/*
 * Makes the selected range end at a new time, either by scaling the tempos inside it or by moving
 * the events. The dialog or script fills the properties, Prepare has the journal copy what the
 * chosen mode will change, and DoIt measures both lengths and branches. Tempo mode ends in
 * FitTempos. Events mode runs in passes over shared state: clip bounds are recorded, events are
 * moved, streams are re-sorted, and the recorded clips are then placed at their scaled positions.
 */
#include "ui/commands/cmd_fit_to_time.h"

#include <bit>
#include <cmath>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/undo/dupe_swap_records.h"
#include "platform/com/variant.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/commands/audio_edit_helpers.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/script_args.h"
#include "ui/commands/time_edit_messages.h"

namespace {

// Tempos are in hundredths of a beat per minute, so the limits are 8 and 1000 beats per minute.
constexpr std::int32_t kSlowestTempo = 800;
constexpr std::int32_t kFastestTempo = 100000;

// Display format carried from one dialog to the next. 2 shows SMPTE time; other values show
// measures, beats and ticks.
std::int32_t g_fitDisplayFormat = 2;

std::int64_t UTicksOf(const CXTime& t) { return t.GetTicks64(); }

}  // namespace

// ---- the dialog

CFitToTimeDlg::CFitToTimeDlg(ITimePropertyHostProvider* host, CSelection* selection)
    : CGenDialog(kTemplate, nullptr),
      m_newEnd(host, std::int64_t{0}, std::int64_t{0}, std::int64_t{2147483647} * 65536),
      m_selection(selection) {
    m_newEnd.SetFormat(g_fitDisplayFormat);
    BindProperty(kNewEnd, &m_newEnd);
    BindProperty(kShift, &m_shift);
}

// The destructor stores the format, so a format chosen before cancelling is remembered too.
CFitToTimeDlg::~CFitToTimeDlg() { g_fitDisplayFormat = m_newEnd.GetFormat(); }

std::int32_t CFitToTimeDlg::GetLastFormat() { return g_fitDisplayFormat; }

BOOL CFitToTimeDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    // With loop clips selected, fitting by events is disabled and the choice is put back to tempo.
    if (m_selection && commands::HasLoopClipSelection(m_selection)) {
        if (const HWND events = ::GetDlgItem(m_hWnd, kFitEvents))
            ::EnableWindow(events, FALSE);
        m_fit = CPropEnum<Fit>(kTempo, kTempo, kEvents);
    }
    ::CheckDlgButton(m_hWnd, kFitTempo, m_fit.Get() == kTempo ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, kFitEvents, m_fit.Get() == kEvents ? BST_CHECKED : BST_UNCHECKED);
    // The stretch box stays hidden and OnOK stores FALSE, so in this command stretching is turned
    // on by a script argument, not by the dialog.
    if (const HWND box = ::GetDlgItem(m_hWnd, kStretch))
        ::ShowWindow(box, SW_HIDE);
    if (const HWND combo = ::GetDlgItem(m_hWnd, kMethod)) {
        ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        // The order of the texts matters: item 0 stands for method 2 and item 1 for method 5, and
        // OnOK maps the index back the same way.
        for (UINT id : kMethodTexts)
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(id)));
        ::SendMessageW(combo, CB_SETCURSEL, m_method == 2 ? 0 : 1, 0);
    }
    m_shift.SetSteps(0.1, 0.5);
    UpdateAudioControls();
    ShowRange();
    return result;
}

void CFitToTimeDlg::UpdateAudioControls() {
    const BOOL on = ::IsDlgButtonChecked(m_hWnd, kStretch) == BST_CHECKED ? TRUE : FALSE;
    for (int id : kAudioControls)
        if (const HWND control = ::GetDlgItem(m_hWnd, id))
            ::EnableWindow(control, on);
}

// Shows From and Thru in the same format as the new end field, so the three can be compared.
void CFitToTimeDlg::ShowRange() {
    CSeq* seq = m_selection ? m_selection->GetSeq() : nullptr;
    if (!seq)
        return;
    const int ids[2] = {kFrom, kThru};
    const CXTime times[2] = {m_selection->GetFrom(), m_selection->GetThru()};
    for (int i = 0; i < 2; ++i) {
        // Starts empty, so a missing meter or tempo map clears the label instead of leaving the
        // old text.
        WCHAR text[64] = {};
        const std::int32_t tick = times[i].GetTick();
        if (m_newEnd.GetFormat() != 2) {
            if (CMeterMap* meters = seq->GetMeterMap())
                meters->FormatMbt(tick, text, 64, false);
        } else if (CTempoMap* tempo = seq->GetTempoMap()) {
            tempo->FormatSmpte(tick, text, 64);
        }
        ::SetDlgItemTextW(m_hWnd, ids[i], text);
    }
}

// The radio buttons are not bound to a property, so the choice is read by hand, and only when
// saving.
void CFitToTimeDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    if (!pDX->m_bSaveAndValidate)
        return;
    m_fit = CPropEnum<Fit>(::IsDlgButtonChecked(m_hWnd, kFitEvents) == BST_CHECKED ? kEvents : kTempo, kTempo,
                           kEvents);
}

BOOL CFitToTimeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kStretch) {
        UpdateAudioControls();
        return TRUE;
    }
    if (LOWORD(wParam) == kToggleFormat) {
        // Switches the format, not the time. The field and both labels are then rewritten to
        // match.
        m_newEnd.SetFormat(m_newEnd.GetFormat() == 2 ? 0 : 2);
        CString text;
        m_newEnd.Format(text);
        ::SetDlgItemTextW(m_hWnd, kNewEnd, text);
        ShowRange();
        if (const HWND field = ::GetDlgItem(m_hWnd, kNewEnd))
            ::SetFocus(field);
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CFitToTimeDlg::OnOK() {
    const HWND combo = ::GetDlgItem(m_hWnd, kMethod);
    // Read before the base class handles OK, while the control can still be queried. A missing
    // list or no selection gives method 2.
    m_method = combo && ::SendMessageW(combo, CB_GETCURSEL, 0, 0) == 1 ? 5 : 2;
    m_stretch = CPropBool(FALSE);
    CGenDialog::OnOK();
}

// ---- the command

CCmdFitToTime::CCmdFitToTime(ITimePropertyHostProvider* host)
    : m_host(host), m_newEnd(host, std::int64_t{0}, std::int64_t{0}, std::int64_t{2147483647} * 65536) {}

void CCmdFitToTime::SetNewEnd(const CXTime& end) {
    m_newEnd = CPropXTime(m_host, end, nullptr, nullptr);
    m_newEnd.SetTimeConverter(end.GetConverter());
}

BOOL CCmdFitToTime::RunInteractive(CSelection* selection) {
    if (!selection)
        return FALSE;
    CFitToTimeDlg dialog(m_host, selection);
    // Opens with the current Thru, so accepting it unchanged makes DoIt return without editing.
    dialog.m_newEnd = CPropXTime(m_host, selection->GetThru(), nullptr, nullptr);
    // The assignment above replaced the property the dialog's constructor had set up, so the
    // remembered format is applied again.
    dialog.m_newEnd.SetFormat(CFitToTimeDlg::GetLastFormat());
    if (dialog.DoModal() != IDOK)
        return FALSE;
    SetNewEnd(dialog.m_newEnd.Get());
    m_eventsMode = CPropBool(dialog.m_fit.Get() == CFitToTimeDlg::kEvents);
    m_stretchAudio = dialog.m_stretch;
    m_audioMethod = CPropInt(dialog.m_method, INT32_MIN, INT32_MAX);
    m_audioShift = dialog.m_shift;
    return Do(selection);
}

CScriptValue CCmdFitToTime::RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                                          CScriptContext* context) {
    // Starts from the current end in whole ticks, so there is a value even if the script supplies
    // none.
    CPropInt endTicks(static_cast<std::int32_t>(m_newEnd.Get().GetTick()), 0, 2147483647);
    // The short form carries just the end and the mode, and turns stretching off. Other argument
    // counts also read the stretch flag.
    if (argc == 3) {
        SetPropsFromScriptArgs(argc, argv, context, {&endTicks, &m_eventsMode});
        m_stretchAudio = CPropBool(FALSE);
    } else {
        SetPropsFromScriptArgs(argc, argv, context, {&endTicks, &m_eventsMode, &m_stretchAudio});
    }
    CSeq* seq = selection ? selection->GetSeq() : nullptr;
    // Widened to 64 bits before the multiplication, because ticks x 65536 soon exceeds 32 bits.
    SetNewEnd(CXTime(seq ? static_cast<ITimeConvert*>(seq->GetTimeServer()) : nullptr,
                     std::int64_t{endTicks.Get()} * 65536));
    Do(selection);
    return CScriptValue{};
}

// Events mode asks for no extra copies here. Tempo mode changes the tempo map, so it needs a
// journal and a duplicate of the time server, plus the audio streams when they will be stretched.
BOOL CCmdFitToTime::Prepare(CSelection*, CDuperSwapper* journal) {
    if (m_eventsMode.Get())
        return TRUE;
    if (!journal)
        return FALSE;
    if (m_stretchAudio.Get() && !journal->DupeAudioStreams())
        return FALSE;
    return journal->DupeTimeServer();
}

// Scales the distance from From, which itself stays fixed. With From at tick 960 and ratio 1.5,
// tick 1920 becomes 960 + 960 x 1.5 = 2400. Times before From move away from or towards it by the
// same ratio, and fractions are cut towards From.
std::int64_t CCmdFitToTime::Scaled(std::int64_t uticks) const {
    const std::int64_t from = UTicksOf(m_from);
    return from + static_cast<std::int64_t>(std::trunc(static_cast<double>(uticks - from) * m_ratio));
}

BOOL CCmdFitToTime::DoIt(CSelection* working) {
    CSeq* seq = working ? working->GetSeq() : nullptr;
    if (!seq)
        return FALSE;
    CCmdProgress progress(working, m_stretchAudio.Get());
    ITimeConvert* converter = seq->GetTimeServer();
    // The property may have been made with another converter or none, so it is bound to this
    // project's before its time is read.
    m_newEnd.SetTimeConverter(converter);
    m_from = working->GetFrom();
    m_thru = working->GetThru();
    const CXTime newEnd(converter, UTicksOf(m_newEnd.Get()));
    m_oldLength = CXTime(converter, UTicksOf(m_thru) - UTicksOf(m_from));
    m_newLength = CXTime(converter, UTicksOf(newEnd) - UTicksOf(m_from));
    // 65536 is one tick. This also catches a new end before From, whose length is negative, and
    // keeps a zero length out of the divisions below.
    if (UTicksOf(m_oldLength) < 65536 || UTicksOf(m_newLength) < 65536) {
        ShowTimeEditMessage(kMsgFitLengthTooShort);
        return FALSE;
    }
    if (UTicksOf(newEnd) == UTicksOf(m_thru))
        return TRUE;
    if (!m_eventsMode.Get())
        return FitTempos(seq);

    // Lengths are compared in seconds, measured from From because the tempo map decides how long a
    // span lasts. A range going from 2 to 4 seconds gives 2; FitTempos uses the inverse, 0.5.
    m_ratio = m_newLength.GetSeconds(&m_from) / m_oldLength.GetSeconds(&m_from);
    const bool batch = progress.GetAudioCount() >= 1;
    if (batch && !BeginProjectAudioBatch(seq))
        return FALSE;
    m_clips.clear();
    BOOL result = TRUE;
    // Pass 0 has to come before the event walk, since it records each clip's bounds while they
    // still have their old values.
    m_pass = 0;
    result = working->ForEachSelectedStream(this, TRUE, 0);
    if (result && working->IsTrackEventSelection())
        result = static_cast<CTrkEvtSelection*>(working)->ForEachSelectedEventReverse(this, FALSE, FALSE, 0);
    if (result) {
        // Moved events may be out of order, so streams are sorted before pass 2 sets the clip
        // bounds.
        m_pass = 1;
        result = working->ForEachSelectedStream(this, FALSE, 0);
    }
    if (result) {
        m_pass = 2;
        result = working->ForEachSelectedStream(this, TRUE, 0);
    }
    // Once begun, the batch is ended on failure as well, and it is handed the result so far.
    if (batch)
        result = EndProjectAudioBatch(result);
    m_clips.clear();
    return result;
}

BOOL CCmdFitToTime::FitTempos(CSeq* seq) {
    CTempoMap* map = seq->GetTempoMap();
    if (!map)
        return FALSE;
    const double ratio = m_oldLength.GetSeconds(&m_from) / m_newLength.GetSeconds(&m_from);
    const std::int32_t from = m_from.GetTick();
    const std::int32_t thru = m_thru.GetTick();
    const auto scaled = [ratio](std::int32_t tempo) { return std::trunc(static_cast<double>(tempo) * ratio); };
    // Checks each affected tempo before changing anything, so an out-of-range result leaves the
    // map as it was. The first entry examined is the one in force at From, which may lie before
    // it.
    for (int i = map->FindEntryByTick(from); i < map->GetEntryCount() && map->GetEntry(i)->tick <= thru; ++i) {
        const double t = scaled(map->GetEntry(i)->tempo);
        // Written as a negated range test so that a NaN is rejected too, before it could be cast
        // to an integer.
        if (!(t >= kSlowestTempo && t <= kFastestTempo)) {
            ShowTimeEditMessage(kMsgTempoOutOfRange);
            return FALSE;
        }
    }
    // The old map is needed to retime audio after the new one is in place. This function owns the
    // clone and deletes it on each path out.
    CTempoMap* before = m_stretchAudio.Get() ? map->CloneForSeq(seq) : nullptr;
    // Repeats the tempo in force at one tick as an entry at another, which adds a boundary without
    // changing the tempo there.
    const auto insertCopyAt = [&](std::int32_t tick, std::int32_t source) {
        CTempoEntry entry = *map->GetEntry(map->FindEntryByTick(source));
        entry.tick = tick;
        int index = 0;
        return map->InsertEntry(seq, entry, &index) != 0;
    };
    // Fences the range so that scaling does not leak out. With 12000 at tick 0, From 960 and Thru
    // 1920, copies go in at 960 and 1921; at ratio 0.5 the map then reads 12000, 6000 from 960,
    // and 12000 again from 1921.
    const bool hasEntryAfter = map->GetEntry(map->FindEntryByTick(thru + 1))->tick == thru + 1;
    if ((from > 0 && !insertCopyAt(from, from)) || (!hasEntryAfter && !insertCopyAt(thru + 1, thru))) {
        if (before)
            CTempoMap::Delete(before);
        ShowTimeEditMessage(kMsgTempoNotInserted);
        return FALSE;
    }
    // The index is looked up again because the insertions shifted the entries. The search now
    // lands on the entry at From itself.
    for (int i = map->FindEntryByTick(from); i < map->GetEntryCount() && map->GetEntry(i)->tick <= thru; ++i) {
        CTempoEntry entry = *map->GetEntry(i);
        entry.tempo = static_cast<std::int32_t>(scaled(entry.tempo));
        map->SetEntry(i, entry, nullptr);
    }
    // Runs after the last entry is set, so the drawing update and the audio retiming work from a
    // finished map.
    map->Recalculate(seq, 0);
    ApplyTempoDrawing(GetJournal() ? GetJournal()->GetProjectSeq() : nullptr, GetJournal());
    if (before) {
        const BOOL retimed = RetimeAudioForTempo(before, map, seq);
        CTempoMap::Delete(before);
        if (!retimed)
            return FALSE;
    }
    return TRUE;
}

int CCmdFitToTime::Visit(CSelection* selection, CStream* stream, std::int32_t index) {
    // Looped streams are not stretched, even when stretching is on.
    const bool stretching = m_stretchAudio.Get() && !stream->IsLoopEnabled();
    CEvent event;
    stream->GetEventAbs(&event, index);
    ITimeConvert* converter = stream->GetConverter();
    const CXTime at = event.GetTime(converter);
    const CXTime moved(converter, Scaled(UTicksOf(at)));
    const std::uint8_t kind = event.GetKind();
    // Stretches the audio first, then reads the event again so the new time is set on the
    // stretched event, not on the stale copy.
    if (kind == CEvent::WAVE && stretching) {
        if (!StretchAudioEvent(stream, index, selection, m_ratio, 0.0, m_audioMethod.Get(),
                               AudioShiftFactor(m_audioShift.Get())))
            return IForEachEvent::kStop;
        stream->GetEventAbs(&event, index);
        CXTime relative(moved);
        relative -= stream->GetAbsOffset();
        event.SetTime(relative);
        return FAILED(stream->ReplaceEventEx(index, event, 2)) ? IForEachEvent::kStop : IForEachEvent::kChanged;
    }
    if (kind == CEvent::NOTE) {
        CXTime length;
        event.GetDurationTime(length, false);
        // Scales the length in real time, not in ticks: seconds at the old position, times the
        // ratio, then back to ticks at the new position, where the tempo may differ. At a steady
        // 12000 and ratio 2, 960 ticks are 0.5 s, become 1 s, and give 1920 ticks.
        const CXTime bound(converter, length.GetTicks64());
        CXTime seconds(converter, std::int64_t{0});
        seconds.SetRawValue(std::bit_cast<std::uint64_t>(bound.GetSeconds(&at) * m_ratio));
        // Adding 32768, half a tick, rounds to the nearest whole tick.
        event.SetDuration(static_cast<std::int32_t>((seconds.GetTicks64(&moved) + 32768) >> 16));
    }
    // This clip is moved as a whole through its offset in pass 2; moving the event as well would
    // shift the audio twice.
    if (kind == CEvent::WAVE && m_clips.count(stream))
        return IForEachEvent::kNext;
    // Scaled gave an absolute time, while the stream stores times relative to its offset.
    CXTime relative(moved);
    relative -= stream->GetAbsOffset();
    event.SetTime(relative);
    if (FAILED(stream->ReplaceEventEx(index, event, 2)))
        return IForEachEvent::kStop;
    return IForEachEvent::kChanged;
}

int CCmdFitToTime::Visit(CSelection* selection, CStream* stream) {
    switch (m_pass) {
    case 0:
        // Only wholly selected streams count as clips to move. In a partly selected one the events
        // move, and the clip's own bounds stay.
        if (selection->IsTrackEventSelection() &&
            static_cast<CTrkEvtSelection*>(selection)->IsStreamWhollySelected(stream, TRUE)) {
            CXTime start;
            CXTime end;
            stream->GetContentRange(&start, &end, 1);
            m_clips[stream] = {UTicksOf(stream->GetAbsOffset()), UTicksOf(start), UTicksOf(end)};
        }
        return 0;
    case 1:
        stream->Resort();
        return 0;
    default:
        break;
    }
    const auto found = m_clips.find(stream);
    if (found == m_clips.end())
        return 0;
    // The event walk already moved and stretched this audio, so moving the offset would shift it a
    // second time.
    if (m_stretchAudio.Get() && stream->GetStreamClass() == CStream::kClassAudio && !stream->IsLoopEnabled())
        return 0;
    ITimeConvert* converter = stream->GetConverter();
    const ClipRecord& clip = found->second;
    // Computed from the values recorded in pass 0, because the event walk may have changed what
    // the stream reports now.
    const CXTime offset(converter, Scaled(clip.offset));
    const CXTime start(converter, Scaled(clip.start));
    const CXTime end(converter, Scaled(clip.end));
    if (stream->GetStreamClass() == CStream::kClassAudio) {
        // The audio itself is not moved by the event walk: the clip moves with its offset.
        stream->SetOffset(offset);
    } else {
        // The events already lie at their new times: only the origin moves under them.
        stream->MoveOriginKeepEvents(offset);
    }
    // The start is relative to the offset. With From 0 and ratio 2, offset 960, start 1200 and end
    // 2160 become 1920, 2400 and 4320, so the start is set to 480 and the length to 1920.
    stream->SetStart(start - offset);
    stream->SetLength(end - start, 0);
    return 0;
}

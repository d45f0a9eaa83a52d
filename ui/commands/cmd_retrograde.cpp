/*
 * Holds two edits that let the selection walk its contents and call back into Visit. The
 * retrograde command makes three walks in a fixed order: streams, to record the start and length
 * of each MIDI clip; events, to mirror their times; streams again, to re-sort and put the recorded
 * bounds back. The velocity command needs a single event walk and takes its line from the
 * constructor, script arguments or a dialog shared by all its instances.
 */
#include "ui/commands/cmd_retrograde.h"

#include <algorithm>
#include <memory>

#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "platform/ui/dialog.h"
#include "ui/commands/scale_velocity_dlg.h"
#include "ui/commands/script_args.h"

namespace {

// Which of its two stream walks a retrograde command is in.
bool g_retrogradeFirstPass = false;

// Returning the pointer by reference lets GetDialog look without creating anything and
// DestroyDialog empty it, after which RunInteractive builds a new dialog.
std::unique_ptr<CScaleVelocityDlg>& VelocityDialog() {
    static std::unique_ptr<CScaleVelocityDlg> dialog;
    return dialog;
}

}  // namespace

// ---- retrograde

CCmdRetrograde::CCmdRetrograde(CSeq* project)
    : m_from(project ? project->GetTimeServer() : nullptr, std::int32_t{0}),
      m_thru(project ? project->GetTimeServer() : nullptr, std::int32_t{0}) {}

BOOL CCmdRetrograde::RunInteractive(CSelection* selection) {
    RecordScriptCommand(u"(%s)", GetScriptName().GetString());
    return Do(selection);
}

BOOL CCmdRetrograde::DoIt(CSelection* working) {
    if (!working)
        return FALSE;
    m_from = working->GetFrom();
    m_thru = working->GetThru();
    g_retrogradeFirstPass = true;
    const BOOL recorded = working->ForEachSelectedStream(this, TRUE, 0);
    // Must be cleared before the last walk, because the stream Visit chooses between recording and
    // restoring by this flag alone.
    g_retrogradeFirstPass = false;
    BOOL result = recorded && working->ForEachSelectedEvent(this, FALSE, FALSE, 0);
    if (result)
        result = working->ForEachSelectedStream(this, TRUE, 0);
    // The maps are keyed by stream pointer, so entries left over from a failed walk must not reach
    // the next run.
    m_clipStarts.clear();
    m_clipLengths.clear();
    return result;
}

int CCmdRetrograde::Visit(CSelection*, CStream* stream, std::int32_t index) {
    if (stream->GetStreamClass() != CStream::kClassMidi)
        return IForEachEvent::kNext;
    ITimeConvert* converter = stream->GetConverter();
    CEvent event;
    stream->GetEventAbs(&event, index);
    const CXTime t = event.GetTime(converter);
    const CXTime d = event.GetDuration(converter, false);
    // The gap between From and the event's start becomes the gap between its end and Thru. With
    // From 960, Thru 4800 and 240 ticks starting at 1200, the new start is 4800 - 240 - 240 = 4320
    // and the end 4560.
    CXTime mirrored = m_thru;
    mirrored -= t - m_from;
    mirrored -= d;
    // An event that sounds past Thru can mirror to before 0: From 0, Thru 960, start 720 and
    // length 480 give -240, so 0 is used.
    if (mirrored.GetTicks64() < 0)
        mirrored = CXTime(converter, std::int32_t{0});
    event.SetTime(mirrored);
    stream->ReplaceEvent(index, event);
    return IForEachEvent::kChanged;
}

int CCmdRetrograde::Visit(CSelection*, CStream* stream) {
    if (stream->GetStreamClass() != CStream::kClassMidi)
        return 0;
    if (g_retrogradeFirstPass) {
        if (!m_clipStarts.count(stream)) {
            m_clipStarts.emplace(stream, stream->GetStart());
            m_clipLengths.emplace(stream, stream->GetLength());
        }
        return 0;
    }
    // Mirroring turns the order of the events around, so they are sorted before the bounds are
    // restored. Each entry is erased once used, so a second visit to the same stream sets no
    // bounds.
    stream->Resort();
    const auto start = m_clipStarts.find(stream);
    const auto length = m_clipLengths.find(stream);
    if (start != m_clipStarts.end()) {
        stream->SetStart(start->second);
        m_clipStarts.erase(start);
    }
    if (length != m_clipLengths.end()) {
        stream->SetLength(length->second, 0);
        m_clipLengths.erase(length);
    }
    return 0;
}

// ---- velocity scale

CCmdVelocityScale::CCmdVelocityScale(std::int32_t start, std::int32_t end, BOOL percent)
    : m_start(start, INT32_MIN, INT32_MAX), m_end(end, INT32_MIN, INT32_MAX), m_percent(percent) {}

CScaleVelocityDlg* CCmdVelocityScale::GetDialog() { return VelocityDialog().get(); }

void CCmdVelocityScale::DestroyDialog() { VelocityDialog().reset(); }

std::int32_t CCmdVelocityScale::ScaleVelocity(std::int32_t start, std::int32_t end, BOOL percent, std::int32_t from,
                                              std::int32_t thru, std::int32_t tick, std::int32_t velocity) {
    // 64-bit throughout: a product of two script values does not fit 32 bits.
    const std::int64_t s = start, e = end, f = from, t = thru, k = tick, v = velocity;
    std::int64_t value = 0;
    if (s == e) {
        value = percent ? v * s / 100 : s;
    } else {
        // Equal From and Thru take the midpoint, which avoids a division by zero. For 20 to 100
        // over ticks 0..960, tick 480 gives 20 + 480 * 80 / 960 = 60; as a percentage of velocity
        // 90 that is 54.
        const std::int64_t along = t == f ? s + (e - s) / 2 : s + (k - f) * (e - s) / (t - f);
        value = percent ? along * v / 100 : along;
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, 127));
}

BOOL CCmdVelocityScale::RunInteractive(CSelection* selection) {
    if (!selection)
        return FALSE;
    std::unique_ptr<CScaleVelocityDlg>& dialog = VelocityDialog();
    if (!dialog)
        dialog = std::make_unique<CScaleVelocityDlg>(nullptr);
    if (dialog->DoModal() != IDOK)
        return FALSE;
    m_start = dialog->m_start;
    m_end = dialog->m_end;
    m_percent = dialog->m_inPercent;
    RecordScriptCommand(u"(%s %d %d)", GetScriptName().GetString(), m_start.Get(), m_end.Get());
    return Do(selection);
}

CScriptValue CCmdVelocityScale::RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                                              CScriptContext* context) {
    SetPropsFromScriptArgs(argc, argv, context, {&m_start, &m_end});
    Do(selection);
    return CScriptValue{};
}

BOOL CCmdVelocityScale::DoIt(CSelection* working) {
    if (!working)
        return FALSE;
    m_fromTick = working->GetFrom().GetTick();
    m_thruTick = working->GetThru().GetTick();
    return working->ForEachSelectedEvent(this, FALSE, FALSE, 0);
}

int CCmdVelocityScale::Visit(CSelection*, CStream* stream, std::int32_t index) {
    const CEvent* stored = stream->ReadEvent(index);
    if (!stored || stored->GetKind() != CEvent::NOTE)
        return IForEachEvent::kNext;
    CEvent note;
    // The absolute time is needed because m_fromTick and m_thruTick come from the selection, not
    // from the clip's own start.
    stream->GetEventAbs(&note, index);
    const std::int32_t velocity = ScaleVelocity(m_start.Get(), m_end.Get(), m_percent.Get(), m_fromTick, m_thruTick,
                                                note.GetTick(), note.GetVelocity());
    note.SetVelocity(static_cast<std::uint8_t>(velocity));
    stream->ReplaceEvent(index, note);
    return IForEachEvent::kNext;
}

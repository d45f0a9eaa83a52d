/*
 * Scales times and lengths by a percentage, with the selection's From as the fixed point. DoIt
 * makes three walks: over the streams to record each clip's length and its overlap with the
 * selection, over the events to scale them, and over the streams again to sort them and set the
 * clip lengths. Both stream walks use the same Visit, which g_lengthFirstPass tells apart. The
 * records must come before the event walk, because the new clip lengths are worked out from the
 * old ones.
 */
#include "ui/commands/cmd_length.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "interfaces/stream_track.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/ui/dialog.h"
#include "ui/commands/audio_edit_helpers.h"
#include "ui/commands/length_dlg.h"
#include "ui/commands/script_args.h"

namespace {

// Which of its two stream walks a length command is in.
bool g_lengthFirstPass = false;

// One dialog object is kept between runs, and its settings with it, until DestroyDialog drops it.
std::unique_ptr<CLengthDlg>& LengthDialog() {
    static std::unique_ptr<CLengthDlg> dialog;
    return dialog;
}

std::int64_t ClampUTicks(double uticks) {
    // The negated comparison also catches a NaN, which ends up at the maximum, so llround only
    // receives values in range.
    if (!(uticks < static_cast<double>(CXTime::kMaxUTicks)))
        return CXTime::kMaxUTicks;
    if (!(uticks > static_cast<double>(CXTime::kMinUTicks)))
        return CXTime::kMinUTicks;
    return std::llround(uticks);
}

bool IsAudioTrackStream(CStream* stream) {
    auto* track = dynamic_cast<CTrack*>(stream->GetTrack());
    return track && track->IsAudioTrack();
}

}  // namespace

CCmdLength::CCmdLength(CSeq* project, std::int32_t percent, BOOL changeStartTimes, BOOL changeDurations)
    : m_percent(percent, 1, INT32_MAX),
      m_changeStart(changeStartTimes),
      m_changeDurations(changeDurations),
      m_from(project ? project->GetTimeServer() : nullptr, std::int32_t{0}),
      m_thru(project ? project->GetTimeServer() : nullptr, std::int32_t{0}),
      m_project(project) {}

CLengthDlg* CCmdLength::GetDialog() { return LengthDialog().get(); }

void CCmdLength::DestroyDialog() { LengthDialog().reset(); }

std::int32_t CCmdLength::ScaleDuration(std::int32_t ticks, std::int32_t percent) {
    // The product of two 32-bit values needs 64 bits; halves round away from zero.
    const std::int64_t product = std::int64_t{ticks} * percent;
    // 5 ticks at 50 percent give 250, plus 50 is 300, and the result is 3. The clamp then turns
    // negative results into 0 and stops large ones at INT32_MAX.
    std::int64_t scaled = product >= 0 ? (product + 50) / 100 : (product - 50) / 100;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(scaled, 0, INT32_MAX));
}

// Times up to From stay; later ones keep their scaled distance from it. With From at 1000, 1400 at
// 50 percent becomes 1200. Thru sets no limit here.
std::int64_t CCmdLength::ScaledTime(std::int64_t t) const {
    const std::int64_t from = m_from.GetTicks64();
    if (t <= from)
        return t;
    return ClampUTicks(static_cast<double>(from) +
                       static_cast<double>(t - from) * static_cast<double>(m_percent.Get()) / 100.0);
}

BOOL CCmdLength::RunInteractive(CSelection* selection) {
    if (!selection)
        return FALSE;
    std::unique_ptr<CLengthDlg>& dialog = LengthDialog();
    if (!dialog)
        dialog = std::make_unique<CLengthDlg>(nullptr);
    if (dialog->DoModal() != IDOK)
        return FALSE;
    m_percent = dialog->m_percent;
    m_changeStart = dialog->m_startTimes;
    m_changeDurations = dialog->m_durations;
    m_audioMethod = CPropInt(dialog->m_mode, INT32_MIN, INT32_MAX);
    m_audioShift = dialog->m_amount;
    m_stretchAudio = CPropBool(FALSE);
    RecordScriptCommand(u"(%s %d %d %d %d)", GetScriptName().GetString(), m_percent.Get(), m_changeStart.Get(),
                        m_changeDurations.Get(), m_stretchAudio.Get());
    return Do(selection);
}

CScriptValue CCmdLength::RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                                       CScriptContext* context) {
    if (argc == 4) {
        // The short form sets three properties and turns stretching off explicitly, so that a
        // value from an earlier run cannot remain.
        SetPropsFromScriptArgs(argc, argv, context, {&m_percent, &m_changeStart, &m_changeDurations});
        m_stretchAudio = CPropBool(FALSE);
    } else {
        SetPropsFromScriptArgs(argc, argv, context, {&m_percent, &m_changeStart, &m_changeDurations, &m_stretchAudio});
    }
    Do(selection);
    return CScriptValue{};
}

BOOL CCmdLength::DoIt(CSelection* working) {
    if (!working)
        return FALSE;
    CCmdProgress progress(working, m_stretchAudio.Get());
    const bool batch = progress.GetAudioCount() >= 1;
    // The batch is opened only when the selection holds audio to process, and before any change,
    // so a failure here can simply return.
    if (batch && !BeginProjectAudioBatch(m_project ? m_project : working->GetSeq()))
        return FALSE;
    // Both limits must be set before the walks, since ScaledTime, VisitShape and the stream
    // visitor read them.
    m_from = working->GetFrom();
    m_thru = working->GetThru();
    g_lengthFirstPass = true;
    BOOL result = working->ForEachSelectedStream(this, TRUE, 0);
    g_lengthFirstPass = false;
    // A selection that is not a track-event selection makes the result false, and the closing
    // stream walk is skipped.
    if (result)
        result = working->IsTrackEventSelection() && working->ForEachSelectedEvent(this, FALSE, FALSE, 0);
    if (result)
        result = working->ForEachSelectedStream(this, TRUE, 0);
    // Records a failed walk left behind go too.
    m_clipLengths.clear();
    m_clipSpans.clear();
    // The batch is ended after a failed walk too, and is told the result.
    if (batch)
        result = EndProjectAudioBatch(result);
    return result;
}

// Cuts a shape at From and Thru so that only the part between them is left in event for scaling;
// the outer parts are appended as new events. With From 100, Thru 200, 50 percent and a shape from
// 50 to 250, 50 to 100 stays, 100 to 200 is left for the caller, and the last part moves to 150.
int CCmdLength::VisitShape(CStream* stream, std::int32_t index, CEvent& event, std::int64_t* t) {
    ITimeConvert* converter = stream->GetConverter();
    CShapeEvent* shape = event.GetShape();
    if (!shape)
        return IForEachEvent::kNext;
    const std::int64_t from = m_from.GetTicks64();
    const std::int64_t thru = m_thru.GetTicks64();
    bool added = false;
    const std::int64_t end = shape->GetEndTime().GetTicks64();
    if (*t < from && end > from) {
        // The part before From stays where it is, as a shape of its own.
        CEvent before;
        // SplitAt puts the earlier part into its argument and leaves the later one in event, so t
        // moves up to From afterwards.
        event.SplitAt(before, CXTime(converter, from));
        if (before.GetKind() == CEvent::SHAPE && !stream->AppendEvent(before))
            return IForEachEvent::kStop;
        added = true;
        *t = from;
    }
    // The shape is fetched again because the split may have changed the one event holds.
    shape = event.GetShape();
    if (shape && *t < thru && shape->GetEndTime().GetTicks64() > thru) {
        // The part after Thru keeps its length and starts where Thru lands.
        CEvent upToThru;
        event.SplitAt(upToThru, CXTime(converter, thru));
        CEvent after(event);
        after.SetTime(CXTime(converter, ScaledTime(thru)));
        if (after.GetKind() == CEvent::SHAPE && !stream->AppendEvent(after))
            return IForEachEvent::kStop;
        // After this split event holds the part behind Thru, already appended through after, so
        // the part up to Thru takes its place.
        event = upToThru;
        added = true;
    }
    return added ? IForEachEvent::kChanged : IForEachEvent::kNext;
}

int CCmdLength::Visit(CSelection* selection, CStream* stream, std::int32_t index) {
    CEvent event;
    stream->GetEventAbs(&event, index);
    ITimeConvert* converter = stream->GetConverter();
    std::int64_t t = event.GetTime(converter).GetTicks64();
    const std::uint8_t kind = event.GetKind();
    int answer = IForEachEvent::kNext;
    if (kind == CEvent::SHAPE) {
        // On audio tracks a shape follows the audio stretch switch, elsewhere the start time
        // switch. With its switch off the shape is left whole, duration included.
        const BOOL gate = IsAudioTrackStream(stream) ? m_stretchAudio.Get() : m_changeStart.Get();
        if (!gate)
            return IForEachEvent::kNext;
        answer = VisitShape(stream, index, event, &t);
        if (answer == IForEachEvent::kStop)
            return answer;
    }
    // A wave event that is stretched gets its new start only after the stretch has succeeded.
    const bool stretching = kind == CEvent::WAVE && m_changeDurations.Get() && m_stretchAudio.Get();
    const std::int64_t scaled = ScaledTime(t);
    CXTime newTime(converter, t);
    if (m_changeStart.Get() && !stretching)
        newTime = CXTime(converter, scaled);
    if (m_changeDurations.Get()) {
        if (kind == CEvent::NOTE) {
            CXTime length;
            event.GetDurationTime(length, false);
            event.SetDuration(ScaleDuration(static_cast<std::int32_t>(length.GetTicks64() >> 16), m_percent.Get()));
        } else if (kind == CEvent::SHAPE) {
            if (CShapeEvent* shape = event.GetShape()) {
                const std::int64_t length = shape->GetDuration().GetTicks64();
                shape->SetDuration(CXTime(converter, ClampUTicks(static_cast<double>(length) *
                                                                 m_percent.Get() / 100.0)));
            }
        } else if (stretching) {
            // The percentage goes in as a factor, 150 percent as 1.5.
            if (!StretchAudioEvent(stream, index, selection, m_percent.Get() / 100.0, 0.0, m_audioMethod.Get(),
                                   AudioShiftFactor(m_audioShift.Get())))
                return IForEachEvent::kStop;
            if (!m_changeStart.Get())
                return answer;
            newTime = CXTime(converter, scaled);
        }
    }
    // Compared before SetTime overwrites the old time; the answer below depends on it.
    const bool moved = newTime.GetTicks64() != event.GetTime(converter).GetTicks64();
    // Stored raw and stream-relative: the stream is re-sorted once its walk is over.
    CXTime relative = newTime;
    // The event was read with its absolute time, so the stream's offset comes off before it is
    // stored.
    relative -= stream->GetAbsOffset();
    event.SetTime(relative);
    if (FAILED(stream->ReplaceEventEx(index, event, 2)))
        return IForEachEvent::kStop;
    return moved || answer == IForEachEvent::kChanged ? IForEachEvent::kChanged : IForEachEvent::kNext;
}

int CCmdLength::Visit(CSelection*, CStream* stream) {
    const std::int32_t cls = stream->GetStreamClass();
    if (g_lengthFirstPass) {
        // Automation gets no record, so the second walk only sorts it. A stream met twice keeps
        // its first record.
        if (cls == CStream::kClassAutomation || m_clipLengths.count(stream))
            return 0;
        m_clipLengths.emplace(stream, stream->GetLength());
        const CXTime absStart = stream->GetAbsStart();
        const std::int64_t start = absStart.GetTicks64();
        const std::int64_t end = start + stream->GetLength().GetTicks64(&absStart);
        // The overlap of clip and selection: a clip from 0 to 400 with a selection from 100 to 300
        // gives 200.
        const std::int64_t span = std::min(end, m_thru.GetTicks64()) - std::max(start, m_from.GetTicks64());
        m_clipSpans.emplace(stream, span);
        return 0;
    }
    // The event walk stored times without sorting, so the order is restored before the length is
    // set.
    stream->Resort();
    const auto length = m_clipLengths.find(stream);
    const auto span = m_clipSpans.find(stream);
    if (length != m_clipLengths.end() && span != m_clipSpans.end()) {
        const bool grows = (cls == CStream::kClassMidi && m_changeStart.Get()) ||
                           (cls == CStream::kClassAudio && m_stretchAudio.Get());
        CXTime newLength = length->second;
        const CXTime absStart = stream->GetAbsStart();
        if (grows) {
            // Only the overlap is scaled: a span of 200 at 150 percent adds 100, so a clip of 400
            // becomes 500.
            const double delta = static_cast<double>(span->second) * (m_percent.Get() / 100.0 - 1.0);
            newLength = CXTime(stream->GetConverter(),
                               ClampUTicks(static_cast<double>(length->second.GetTicks64(&absStart)) + delta));
        }
        // Set even when the clip does not grow, which puts back the length recorded before the
        // events changed.
        stream->SetLength(newLength, 0);
    }
    // With its records gone, a stream visited again in this walk is only sorted and not resized a
    // second time.
    if (length != m_clipLengths.end())
        m_clipLengths.erase(length);
    if (span != m_clipSpans.end())
        m_clipSpans.erase(span);
    return 0;
}

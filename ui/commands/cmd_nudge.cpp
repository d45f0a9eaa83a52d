/*
 * Turns a nudge command into one signed time step, or a semitone change, and applies it to the
 * selection. DoIt sends up and down to Transpose, earlier and later to MoveInTime, which finds a
 * reference time and has ComputeStep fill m_step. The selection's walks then call back into the
 * two Visit methods, which read m_step, m_gridStep, m_pass and m_direction, so these must be set
 * before a walk starts. In events mode the event walk rewrites events and a stream walk then
 * re-sorts them; otherwise the stream walk shifts whole clips.
 */
#include "ui/commands/cmd_nudge.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "interfaces/snap_grid.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "platform/system/muldiv.h"
#include "ui/commands/nudge_settings.h"

namespace {

ISnapGridLookup* g_snapGridLookup = nullptr;

// In seconds form the raw 64 bits hold a double, so MakeSeconds has to come before SetRawValue.
CXTime NudgeSeconds(ITimeConvert* converter, double seconds) {
    CXTime t(converter, std::int64_t{0});
    t.MakeSeconds();
    t.SetRawValue(std::bit_cast<std::uint64_t>(seconds));
    return t;
}

// Ids without a case, the three earlier ones included, end at kEarlier, so a new later command
// needs its own case here.
CCmdNudge::EDirection DirectionOf(std::uint32_t id) {
    switch (id) {
    case CCmdNudge::kLater1:
    case CCmdNudge::kLater2:
    case CCmdNudge::kLater3:
        return CCmdNudge::kLater;
    case CCmdNudge::kUpId:
        return CCmdNudge::kUp;
    case CCmdNudge::kDownId:
        return CCmdNudge::kDown;
    default:
        return CCmdNudge::kEarlier;
    }
}

}  // namespace

void SetSnapGridLookup(ISnapGridLookup* lookup) { g_snapGridLookup = lookup; }
ISnapGridLookup* GetSnapGridLookup() { return g_snapGridLookup; }

// The slot is clamped because ComputeStep indexes the nudge settings with it and makes no check of
// its own.
CCmdNudge::CCmdNudge(CSeq* seq, std::uint32_t commandId, std::int32_t slot, BOOL eventsMode, ISnapGrid* grid)
    : m_step(seq ? seq->GetTimeServer() : nullptr, std::int64_t{0}),
      m_commandId(commandId),
      m_slot(std::clamp(slot, 0, 2)),
      m_eventsMode(eventsMode),
      m_direction(DirectionOf(commandId)),
      m_grid(grid) {}

CScriptValue CCmdNudge::RunFromScript(CSelection* selection, std::int32_t, const WCHAR* const*, CScriptContext*) {
    Do(selection);
    return CScriptValue{};
}

BOOL CCmdNudge::DoIt(CSelection* working) {
    if (!working)
        return FALSE;
    if (working->IsEmpty())
        return TRUE;
    GetNudgeSettings();
    // Only clip mode looks up a grid, and only if none was given; the result stays in m_grid for
    // later runs of this command.
    if (!m_grid && !m_eventsMode && working->GetOwner())
        if (ISnapGridLookup* lookup = GetSnapGridLookup())
            m_grid = lookup->FindTrackViewSnapGrid(working->GetOwner());
    if (m_direction == kUp || m_direction == kDown) {
        if (!m_eventsMode)
            return FALSE;
        if (!working->IsTrackEventSelection())
            return 2;
        return Transpose(static_cast<CTrkEvtSelection*>(working));
    }
    if (!working->IsTrackEventSelection())
        return FALSE;
    return MoveInTime(static_cast<CTrkEvtSelection*>(working));
}

BOOL CCmdNudge::Transpose(CTrkEvtSelection* selection) {
    if (!selection->ForEachSelectedEventReverse(this, FALSE, FALSE, 0))
        return 2;
    return selection->ForEachSelectedStream(this, TRUE, 0) ? 1 : 2;
}

// Expects m_step as an unsigned amount, so the musical branch, which signs its own step, does not
// call it. A step of 240 becomes -240 for a reference at tick 960, but zero for one at tick 100,
// which would land at -140.
void CCmdNudge::MakeEarlier(const CXTime& reference) {
    if (m_direction != kEarlier)
        return;
    const CXTime negated = -m_step;
    CXTime landed(reference);
    landed += negated;
    if (landed.IsNegative())
        m_step = CXTime(m_step.GetConverter(), std::int64_t{0});
    else
        m_step = negated;
}

void CCmdNudge::ComputeStep(CSeq* seq, const CXTime& reference) {
    ITimeConvert* converter = m_step.GetConverter();
    const CNudgeProps& s = GetNudgeSettings()[static_cast<std::size_t>(m_slot)];
    // Both are reset because a command can run again. An early return below then leaves a zero
    // step, which MoveInTime takes as nothing to move.
    m_gridStep = FALSE;
    m_step = CXTime(converter, std::int64_t{0});
    const std::int32_t r = reference.GetTick();
    switch (s.timeType.Get()) {
    case CNudgeProps::kMusical: {
        const std::int32_t row = s.musicalResolution.Get();
        if (row == 0) {
            CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
            if (!meters)
                return;
            std::int32_t measure = 0, beat = 0, tick = 0, moved = 0;
            // Going through measure, beat and tick makes the step follow the meter at this place.
            // If tick 4800 maps to 960, the step is -3840, so its sign is already right.
            meters->TicksToMbt(r, &measure, &beat, &tick);
            meters->MbtToTicks(&moved, measure + (m_direction == kLater ? 1 : -1), beat, tick);
            const std::int64_t step = std::int64_t{moved} - r;
            if (m_direction == kEarlier && r + step < 0)
                return;
            m_step = CXTime(converter, step * 65536);
            return;
        }
        if (row < 1 || row > 11)
            return;
        const std::int64_t step = 3840000 / CNudgePropPage::GetNoteValue(row);
        if (m_direction == kEarlier) {
            if (r - step < 0)
                return;
            m_step = CXTime(converter, -step * 65536);
        } else {
            m_step = CXTime(converter, step * 65536);
        }
        return;
    }
    case CNudgeProps::kAbsolute: {
        switch (s.absoluteUnit.Get()) {
        case CNudgeProps::kSeconds:
            m_step = NudgeSeconds(converter, s.seconds.Get());
            break;
        case CNudgeProps::kMilliseconds:
            m_step = NudgeSeconds(converter, s.milliseconds.Get() * 0.001);
            break;
        case CNudgeProps::kFrames: {
            CTempoMap* tempo = seq ? seq->GetTempoMap() : nullptr;
            if (!tempo)
                return;
            m_step = NudgeSeconds(converter, static_cast<double>(tempo->FramesToRefTime(s.frames.Get())) * 1e-7);
            break;
        }
        case CNudgeProps::kSamples:
            m_step = NudgeSeconds(converter, 0.0);
            m_step.SetSamples(s.samples.Get(), 0);
            break;
        case CNudgeProps::kTicks: {
            const std::int32_t timebase = seq ? seq->GetTimebase() : 960;
            // Converts from the project's timebase to 960, then adds 16 fraction bits. At timebase
            // 480, 10 ticks become 20, stored as 1310720.
            m_step = CXTime(converter, std::int64_t{MulDiv(s.ticks.Get(), 960, timebase > 0 ? timebase : 960)} * 65536);
            break;
        }
        default:
            return;
        }
        MakeEarlier(reference);
        return;
    }
    case CNudgeProps::kSnapGrid: {
        m_gridStep = TRUE;
        if (!m_grid)
            return;
        const std::int32_t mode = m_grid->GetMode();
        if (mode == ISnapGrid::kMusical) {
            std::int64_t a = m_grid->GetMusicalAmount();
            if (a == ISnapGrid::kMeasureAmount) {
                CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
                a = meters ? meters->GetTicksPerMeasureAt(r) : 3840;
            }
            // Just over half a grid unit, so that a later snap to the nearest line reaches the
            // next one. With an amount of 960 the step is 481: a time at tick 960 goes to 1441,
            // which is nearer to 1920 than to 960.
            m_step = CXTime(converter, ((a + 2) / 2) * 65536);
        } else if (mode >= 1 && mode <= 3) {
            const std::int64_t refTime = ((m_grid->GetTimeAmount() + 2) / 2);
            m_step = NudgeSeconds(converter, static_cast<double>(refTime) * 1e-7);
        } else if (mode >= ISnapGrid::kEvents && mode <= ISnapGrid::kAnchoredEventsAll) {
            if (mode != ISnapGrid::kEvents)
                m_grid->AnchorAtFirstTrack();
            CXTime point(reference);
            if (m_grid->FindEventSnap(reference, m_direction == kLater, &point)) {
                // GetTicks64 already includes the 16 fraction bits, so there is no factor of 65536
                // as in the musical case. When no snap point is found, the step stays zero.
                const std::int64_t d = std::llabs(point.GetTicks64() - reference.GetTicks64());
                m_step = CXTime(converter, (d + 2) / 2);
            }
            m_grid->EndEventSnap();
        } else {
            return;
        }
        MakeEarlier(reference);
        return;
    }
    default:
        return;
    }
}

BOOL CCmdNudge::MoveInTime(CTrkEvtSelection* selection) {
    CXTime reference = selection->GetFrom();
    // Pass 1 only measures. The earliest selected start becomes the reference, so a step that
    // keeps it from going below 0 suits the later events too. If no event was counted, From stays
    // the reference.
    if (m_eventsMode) {
        m_pass = 1;
        m_earliest = INT64_MAX;
        m_latest = INT64_MIN;
        selection->ForEachSelectedEvent(this, FALSE, FALSE, 0);
        if (m_earliest != INT64_MAX)
            reference = CXTime(m_step.GetConverter(), m_earliest);
    }
    ComputeStep(selection->GetSeq(), reference);
    if (m_step.IsZero())
        return TRUE;
    if (m_eventsMode) {
        m_pass = 2;
        if (!selection->ForEachSelectedEventReverse(this, FALSE, FALSE, 0))
            return 2;
    }
    return selection->ForEachSelectedStream(this, TRUE, 0) ? 1 : 2;
}

int CCmdNudge::Visit(CSelection*, CStream* stream, std::int32_t index) {
    if (!m_eventsMode || stream->GetAudioEventCount() > 0 || stream->HasEnvelopeGuid())
        return IForEachEvent::kSkipStream;
    CEvent event;
    stream->GetEventAbs(&event, index);
    ITimeConvert* converter = stream->GetConverter();
    if (m_direction == kUp || m_direction == kDown) {
        if (event.GetKind() != CEvent::NOTE)
            return IForEachEvent::kNext;
        // A note already at 127 going up, or at 0 going down, keeps its key, so a chord at the
        // edge can change its intervals.
        const std::int32_t key = std::clamp(event.GetKey() + (m_direction == kUp ? 1 : -1), 0, 127);
        event.SetKey(static_cast<std::uint8_t>(key));
        event.SetVelocity(static_cast<std::uint8_t>(event.GetVelocity() & 0x7F));
        // GetEventAbs gave a time that includes the stream's offset. It is taken off before
        // storing, or the event would shift by that offset with each edit.
        CXTime relative = event.GetTime(converter);
        relative -= stream->GetAbsOffset();
        event.SetTime(relative);
        stream->SetEventAt(index, event);
        return IForEachEvent::kNext;
    }
    const CXTime at = event.GetTime(converter);
    if (m_pass == 1) {
        const std::int64_t start = at.GetTicks64();
        m_earliest = std::min(m_earliest, start);
        CXTime length;
        event.GetDurationTime(length, false);
        m_latest = std::max(m_latest, start + length.GetTicks64());
        return IForEachEvent::kNext;
    }
    CXTime moved(at);
    moved += m_step;
    // Each event is snapped by itself, so in grid mode the distances between events can change.
    if (m_gridStep && m_grid)
        m_grid->SnapTime(&moved);
    if (moved.IsNegative())
        return IForEachEvent::kNext;
    moved -= stream->GetAbsOffset();
    event.SetTime(moved);
    if (FAILED(stream->ReplaceEventEx(index, event, 2)))
        return IForEachEvent::kStop;
    return IForEachEvent::kChanged;
}

int CCmdNudge::Visit(CSelection* selection, CStream* stream) {
    if (stream->GetStreamClass() == CStream::kClassAutomation && !stream->HasEnvelopeGuid())
        return 0;
    if (!selection->IsTrackEventSelection())
        return IForEachStream::kStop;
    auto* events = static_cast<CTrkEvtSelection*>(selection);
    if (m_eventsMode) {
        if (events->IsStreamSelected(stream))
            stream->Resort();
        return 0;
    }
    if (m_direction != kEarlier && m_direction != kLater)
        return 0;
    // A visited stream that holds audio is moved even when IsStreamSelected denies it.
    if (!events->IsStreamSelected(stream) && stream->GetAudioEventCount() == 0)
        return 0;
    CXTime offset(stream->GetAbsOffset());
    offset += m_step;
    if (m_gridStep && m_grid)
        m_grid->SnapTime(&offset);
    // Seconds are read only when the time is not in tick form. A NaN there, or a negative offset,
    // leaves the clip where it was.
    if (offset.IsNegative() || (!offset.IsTickForm() && std::isnan(offset.GetSeconds())))
        return 0;
    stream->SetOffset(offset);
    return 0;
}

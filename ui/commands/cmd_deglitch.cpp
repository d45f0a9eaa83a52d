/*
 * Runs the same event visitor in two modes: a scan that gathers the extremes for the dialog, and a
 * delete walk that removes each note failing one of three limits. The interactive path scans,
 * turns the dialog's choices into limits, records them for scripts and then runs; the script path
 * sets the limits directly and skips the scan. A limit that is not wanted is held as a neutral
 * value, so the test itself needs no extra flags.
 */
#include "ui/commands/cmd_deglitch.h"

#include <algorithm>
#include <cmath>

#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "model/time/tempo_map.h"
#include "platform/com/variant.h"
#include "platform/ui/dialog.h"
#include "ui/commands/edit_prompts.h"
#include "ui/commands/script_args.h"

namespace {

constexpr std::int32_t kScan = 0;
constexpr std::int32_t kDelete = 1;

// Times count 1/65536 of a tick, so the shift gives whole ticks, with any fraction dropped.
std::int32_t NoteTicks(const CEvent& note) {
    CXTime length;
    note.GetDurationTime(length, false);
    return static_cast<std::int32_t>(length.GetTicks64() >> 16);
}

}  // namespace

CCmdDeglitch::CCmdDeglitch() = default;

// The divisor is 60000 ms per minute times the 100 in the tempo unit, with 960 ticks to a beat.
// For example, 100 ms at 12000 gives 100 x 12000 x 960 / 6000000 = 192 ticks.
std::int64_t CCmdDeglitch::LimitInTicks(std::int32_t milliseconds, std::int32_t tempo) {
    // ms x tempo x 960 passes 64 bits for the largest script values; a double holds it.
    return std::llround(static_cast<double>(milliseconds) * tempo * 960.0 / 6000000.0);
}

// One failed limit is enough. The comparisons are strict, so a note exactly at a limit stays. A
// duration limit below 1 switches the length test off.
bool CCmdDeglitch::IsGlitch(CSeq* project, const CEvent& note) const {
    if (m_duration.Get() >= 1) {
        // 120 beats per minute stands in when there is no project, tempo map or entry.
        std::int32_t tempo = 12000;
        if (CTempoMap* tempos = project ? project->GetTempoMap() : nullptr)
            if (const CTempoEntry* entry = tempos->GetEntry(tempos->FindEntryByTick(note.GetTick())))
                tempo = entry->tempo;
        if (NoteTicks(note) < LimitInTicks(m_duration.Get(), tempo))
            return true;
    }
    return note.GetKey() > m_pitch.GetNote() || note.GetVelocity() < m_velocity.Get();
}

BOOL CCmdDeglitch::RunInteractive(CSelection* selection) {
    if (!selection)
        return FALSE;
    m_project = selection->GetSeq();
    m_mode = kScan;
    // -1 means no note seen yet, and it is what the dialog receives if the selection has no notes.
    m_shortest = m_highest = m_softest = -1;
    selection->ForEachSelectedEvent(this, FALSE, FALSE, 0);
    IEditCommandPrompts* prompts = GetEditCommandPrompts();
    DeglitchChoice choice;
    if (!prompts || prompts->RunDeglitch(m_project, m_shortest, m_highest, m_softest, &choice) != IDOK)
        return FALSE;
    // An unused criterion gets a value that IsGlitch cannot trip over with ordinary notes:
    // duration 0, pitch 127, velocity 0.
    m_duration = choice.useDuration ? CPropInt(choice.duration, choice.durationMin, choice.durationMax)
                                    : CPropInt(0, INT32_MIN, INT32_MAX);
    m_pitch = choice.usePitch ? CPropPitch(choice.pitch, 0, choice.pitchMin, choice.pitchMax) : CPropPitch(127, 0, 0, 127);
    m_velocity = choice.useVelocity ? CPropInt(choice.velocity, choice.velocityMin, choice.velocityMax)
                                    : CPropInt(0, INT32_MIN, INT32_MAX);
    // Recorded after the neutral values are in place, in the order RunFromScript reads them, so a
    // replay applies the same limits.
    RecordScriptCommand(u"(%s %d %d %d)", GetScriptName().GetString(), m_duration.Get(), m_pitch.Get(),
                        m_velocity.Get());
    return Do(selection);
}

CScriptValue CCmdDeglitch::RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                                         CScriptContext* context) {
    SetPropsFromScriptArgs(argc, argv, context, {&m_duration, &m_pitch, &m_velocity});
    Do(selection);
    return CScriptValue{};
}

BOOL CCmdDeglitch::DoIt(CSelection* working) {
    if (!working)
        return FALSE;
    // A script run has not set the project yet, and IsGlitch needs it to look up the tempo at each
    // note.
    if (!m_project)
        m_project = working->GetSeq();
    m_fromTick = working->GetFrom().GetTick();
    m_thruTick = working->GetThru().GetTick();
    m_mode = kDelete;
    return working->ForEachSelectedEvent(this, FALSE, FALSE, 0);
}

int CCmdDeglitch::Visit(CSelection*, CStream* stream, std::int32_t index) {
    const CEvent* stored = stream->ReadEvent(index);
    if (!stored || stored->GetKind() != CEvent::NOTE)
        return IForEachEvent::kNext;
    // The absolute copy matters because IsGlitch looks up the tempo by the note's project
    // position.
    CEvent note;
    stream->GetEventAbs(&note, index);
    if (m_mode == kScan) {
        const std::int32_t ticks = NoteTicks(note);
        m_shortest = m_shortest == -1 ? ticks : std::min(m_shortest, ticks);
        m_highest = m_highest == -1 ? note.GetKey() : std::max<std::int32_t>(m_highest, note.GetKey());
        m_softest = m_softest == -1 ? note.GetVelocity() : std::min<std::int32_t>(m_softest, note.GetVelocity());
        return IForEachEvent::kNext;
    }
    if (m_mode == kDelete && IsGlitch(m_project, note)) {
        stream->DeleteEvents(index, 1);
        // Tells the walk that the event at this index is gone.
        return IForEachEvent::kRemoved;
    }
    return IForEachEvent::kNext;
}

/*
 * Edits the selected notes in place and then repairs the order of their streams. The setters only
 * store what to do; DoIt then walks the selection, first by event, where notes are rewritten, then
 * by stream. For a time or key change an extra stream pass comes before the sorting one, to move
 * wholly selected clips or set their loop pitch. m_bSecondPass is the shared state that tells the
 * stream Visit which of its two jobs to do, so it must be set before each stream walk.
 */
#include "ui/commands/note_attributes.h"

#include <algorithm>
#include <cmath>

#include "model/events/event.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/xtime.h"
#include "ui/commands/clip_edit_common.h"

namespace {

// Time values carry 16 fraction bits per tick, so 10.5 ticks is 688128; dividing by this drops the
// fraction and multiplying restores the scale.
constexpr std::int64_t kNoteAttrTick = 65536;

std::int32_t NoteDurationTicks(const CEvent& note) {
    CXTime length;
    note.GetDurationTime(length, false);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(length.GetTicks64() / kNoteAttrTick, INT32_MIN,
                                                              INT32_MAX));
}

std::int32_t ClampToInt32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// value x factor + 0.5, truncated, kept inside the 32-bit range.
std::int64_t ScaledHalfUp(std::int32_t value, double factor) {
    // Velocity 81 at 0.5 gives 41.0, so 41. The negated comparisons below also catch NaN, which
    // fails every comparison and would make the final cast undefined; it becomes INT32_MIN, which
    // the callers raise to 1.
    const double scaled = value * factor + 0.5;
    if (!(scaled > -2147483648.0))
        return INT32_MIN;
    if (!(scaled < 2147483647.0))
        return INT32_MAX;
    return static_cast<std::int64_t>(scaled);
}

}  // namespace

CCmdModifyNoteAttributes::CCmdModifyNoteAttributes(std::uint32_t stringId) : m_nStringId(stringId) {}

CString CCmdModifyNoteAttributes::GetName() { return commands::ClipActionName(m_nStringId); }

BOOL CCmdModifyNoteAttributes::RunInteractive(CSelection* selection) { return Do(selection); }

void CCmdModifyNoteAttributes::SetTime(BOOL enable, const std::int32_t& ticks, BOOL relative) {
    m_bTime = enable;
    m_nTime = ticks;
    m_bTimeRelative = relative;
}

void CCmdModifyNoteAttributes::SetKey(BOOL enable, std::uint32_t key) {
    m_bKey = enable;
    m_nKey = key;
}

void CCmdModifyNoteAttributes::SetVelocity(BOOL enable, std::int32_t value, BOOL add) {
    m_bVelocity = enable;
    m_nVelocity = value;
    m_bVelocityAdd = add;
}

void CCmdModifyNoteAttributes::ScaleVelocity(BOOL enable, double factor) {
    m_bVelocity = enable;
    m_dVelocityScale = factor;
    // Visit tests the add flag before the scale flag, so an add left from an earlier call would
    // hide the factor.
    m_bVelocityAdd = FALSE;
    m_bVelocityScale = TRUE;
}

void CCmdModifyNoteAttributes::SetChannel(BOOL enable, std::int32_t channel) {
    m_bChannel = enable;
    m_nChannel = channel;
}

void CCmdModifyNoteAttributes::SetDuration(BOOL enable, const std::int32_t& ticks, BOOL add) {
    m_bDuration = enable;
    m_nDuration = ticks;
    m_bDurationAdd = add;
    // Cleared so that a factor from an earlier ScaleDuration does not replace this plain value.
    m_bDurationScale = FALSE;
}

void CCmdModifyNoteAttributes::ScaleDuration(BOOL enable, double factor) {
    m_bDuration = enable;
    m_dDurationScale = factor;
    m_bDurationAdd = FALSE;
    m_bDurationScale = TRUE;
}

BOOL CCmdModifyNoteAttributes::DoIt(CSelection* working) {
    if (!working || !working->ForEachSelectedEvent(this, FALSE, FALSE, 0))
        return FALSE;
    // Velocity, channel and duration have no clip-level effect, so the sorting pass is enough for
    // them.
    if (!m_bTime && !m_bKey) {
        m_bSecondPass = TRUE;
        return working->ForEachSelectedStream(this, FALSE, 0);
    }
    m_bSecondPass = FALSE;
    if (!working->ForEachSelectedStream(this, TRUE, 0))
        return FALSE;
    m_bSecondPass = TRUE;
    return working->ForEachSelectedStream(this, FALSE, 0);
}

// The type test must come first, as it is what justifies the downcast. For any other kind of
// selection the answer is false, and a time change then moves the notes themselves.
bool CCmdModifyNoteAttributes::ClipWhollySelected(CSelection* selection, CStream* stream) {
    return selection && selection->IsTrackEventSelection() &&
           static_cast<CTrkEvtSelection*>(selection)->IsStreamWhollySelected(stream, TRUE);
}

int CCmdModifyNoteAttributes::Visit(CSelection* selection, CStream* stream, std::int32_t index) {
    const CEvent* stored = stream->ReadEvent(index);
    if (!stored || stored->GetKind() != CEvent::NOTE)
        return IForEachEvent::kNext;
    // The stream pass moves this clip's offset; shifting its notes as well would move them twice.
    // Other attributes still change the notes of such clips one by one.
    if (m_bTime && ClipWhollySelected(selection, stream))
        return IForEachEvent::kSkipStream;
    CEvent note;
    stream->GetEventAbs(&note, index);
    bool changed = false;
    if (m_bTime) {
        const std::int64_t tick = note.GetTicks64() / kNoteAttrTick;
        // Widened to 64 bits before adding, so a large shift can't overflow. Tick 100 shifted by
        // -150 gives -50, which is stored as 0.
        const std::int64_t wanted = m_bTimeRelative ? tick + m_nTime : m_nTime;
        note.SetTickValue(std::max<std::int64_t>(wanted, 0) * kNoteAttrTick);
        changed = true;
    }
    if (m_bKey) {
        // A key value of 0x0145 sets key 69 (0x45) and flag bits 1.
        note.SetKey(static_cast<std::uint8_t>(m_nKey & 0x7F));
        // The flag bits ride on the top bits of the key and velocity bytes.
        note.SetNoteFlags(static_cast<std::uint8_t>((m_nKey >> 8) & 3));
        changed = true;
    }
    if (m_bVelocity) {
        std::int64_t v = m_nVelocity;
        if (m_bVelocityAdd)
            v = std::int64_t{note.GetVelocity()} + m_nVelocity;
        else if (m_bVelocityScale)
            v = ScaledHalfUp(note.GetVelocity(), m_dVelocityScale);
        // The floor is 1 because a MIDI note-on with velocity 0 means note-off. Adding 20 to 120
        // gives 140, stored as 127.
        note.SetVelocity(static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 1, 127)));
        changed = true;
    }
    if (m_bChannel) {
        note.SetChannel(static_cast<std::uint8_t>(m_nChannel & 0x0F));
        changed = true;
    }
    if (m_bDuration) {
        const std::int32_t old = NoteDurationTicks(note);
        std::int64_t d = m_nDuration;
        if (m_bDurationAdd)
            d = std::int64_t{old} + m_nDuration;
        else if (m_bDurationScale)
            d = ScaledHalfUp(old, m_dDurationScale);
        // A length of 480 scaled by 0.333 is 159.84, stored as 160.
        note.SetDuration(ClampToInt32(std::max<std::int64_t>(d, 1)));
        changed = true;
    }
    // Stored in place; the second stream pass puts the list back in order,
    // so that the walk never meets a moved note twice.
    if (changed)
        stream->ReplaceEvent(index, note);
    return IForEachEvent::kNext;
}

int CCmdModifyNoteAttributes::Visit(CSelection* selection, CStream* stream) {
    if (m_bSecondPass) {
        stream->Resort();
        return 0;
    }
    if (!ClipWhollySelected(selection, stream))
        return 0;
    if (m_bTime) {
        ITimeConvert* converter = stream->GetConverter();
        CXTime offset(stream->GetAbsOffset());
        offset.MakeTicks(nullptr);
        CXTime start(stream->GetAbsStart());
        start.MakeTicks(nullptr);
        // The distance from the clip's offset to its audible start, which the move keeps. With
        // offset 960 and start 1200 it is 240, so an absolute time of 1920 sets the offset to 1680
        // and the start lands on 1920. A relative -1500 would give -540 and is limited to -240,
        // which puts the start at 0.
        const std::int64_t startInOffset = start.GetTicks64() - offset.GetTicks64();
        std::int64_t newOffset = m_bTimeRelative ? offset.GetTicks64() + std::int64_t{m_nTime} * kNoteAttrTick
                                                 : std::int64_t{m_nTime} * kNoteAttrTick - startInOffset;
        // The clip never begins before the project's start.
        if (newOffset + startInOffset < 0)
            newOffset = -startInOffset;
        stream->SetOffset(CXTime(converter, newOffset));
    }
    if (m_bKey) {
        CStreamLoopRemix* loop = stream->GetLoopRemix();
        if (loop && loop->GetFollowPitch()) {
            // Twelve semitones double the ratio: 12 gives 2.0. The signed cast lets a negative
            // value, stored unsigned, lower it.
            const double ratio = std::pow(2.0, static_cast<std::int32_t>(m_nKey) / 12.0);
            if (ratio != loop->GetPitchRatio()) {
                loop->SetPitchRatio(ratio);
                loop->PushSettingsToAudioEvents();
            }
        }
    }
    return 0;
}

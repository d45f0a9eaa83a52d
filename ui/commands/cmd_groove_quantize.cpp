/*
 * Pulls the timing, lengths and velocities of selected events toward a groove. The dialog and the
 * script call both work through the shared options and name buffers, store the pattern from
 * ObtainPattern in CurrentGroove, call Do and then drop the pattern, so it lives for one run. DoIt
 * turns the options into a window, a mode and a rounded time range, and fails without a pattern.
 * Visit then takes one stream at a time, matches its selected events against the pattern, replaces
 * them at their index and re-sorts the stream at the end.
 */
#include "ui/commands/cmd_groove_quantize.h"

#include <algorithm>

#include "audio/plugins/ui/preset_audition_sheet.h"
#include "foundation/text/string_helpers.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "model/undo/undo_services.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "ui/commands/command_audition.h"
#include "ui/commands/groove_file.h"
#include "ui/commands/groove_quantize_page.h"
#include "ui/commands/quantize.h"
#include "ui/commands/script_args.h"
#include "ui/commands/stream_index.h"
#include "ui/shell/shell_state.h"

namespace {

constexpr std::uint32_t kNoPatternText = 17146;

// Brings a 64-bit tick into 0 to kMaxTickTime before narrowing, so callers can add or subtract
// ticks in 64 bits without overflow.
std::int32_t ClampGrooveTick(std::int64_t t) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, 0, kMaxTickTime));
}

// The argument is a tick in 16.16 fixed point. Adding 32768, half a tick, before the shift rounds
// to the nearest tick, halves upward: 98304 (1.5 ticks) gives 131072 >> 16 = 2.
std::int32_t RoundGrooveUTicks(std::int64_t uticks) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>((uticks + 32768) >> 16, INT32_MIN, INT32_MAX));
}

std::int32_t AbsDiff(std::int32_t a, std::int32_t b) {
    const std::int64_t d = std::int64_t{a} - b;
    return ClampGrooveTick(d < 0 ? -d : d);
}

std::u16string TextOf(const CPropText& property) {
    const CString& text = property.Get();
    return std::u16string(text.GetString(), static_cast<std::size_t>(text.GetLength()));
}

}  // namespace

GrooveOptions& GetGrooveOptions() {
    static GrooveOptions options;
    return options;
}

std::u16string& GrooveFileBuffer() {
    static std::u16string buffer;
    return buffer;
}

std::u16string& GroovePatternNameBuffer() {
    static std::u16string buffer;
    return buffer;
}

std::unique_ptr<GroovePattern>& CurrentGroove() {
    static std::unique_ptr<GroovePattern> groove;
    return groove;
}

GUID CCmdGrooveQuantize::GetPresetClassId() {
    return GUID{0x1EAD77C0, 0xFCEC, 0x11CF, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};
}

// The buffers take precedence: once either holds text, the result of the file load is final, and a
// load that gives null does not fall back to the clipboard.
std::unique_ptr<GroovePattern> CCmdGrooveQuantize::ObtainPattern() {
    if (!GrooveFileBuffer().empty() || !GroovePatternNameBuffer().empty())
        return LoadGroovePattern(BuildGroovePath(GrooveFileBuffer()), GroovePatternNameBuffer(),
                                 960);
    if (ClipboardHasNoteStream())
        return GrooveFromClipboard(GetGrooveOptions().resolution.Get(), std::u16string());
    return nullptr;
}

BOOL CCmdGrooveQuantize::RunInteractive(CSelection* selection) {
    if (!selection)
        return FALSE;
    m_match.seq = selection->GetSeq();
    m_canAudition = shell::IsTransportRunning() ? FALSE : TRUE;
    CurrentGroove().reset();
    const GUID presetClass = GetPresetClassId();
    CCommandAudition audition(this);
    BOOL done = FALSE;
    {
        // The page outlives the sheet: the sheet's preset manager still holds it while it closes.
        CEditGrooveQuantizeDlg page(&GetGrooveOptions(), m_canAudition);
        CPresetAuditionPropertySheet sheet(GetDocFromSeq(selection->GetSeq()), &presetClass,
                                           &audition, nullptr, nullptr, 0);
        sheet.AddPage(&page);
        if (sheet.DoModal() == IDOK) {
            CurrentGroove() = ObtainPattern();
            if (!CurrentGroove())
                ShowGrooveMessage(kNoPatternText, std::u16string(), MB_OK | MB_ICONEXCLAMATION);
            else
                done = Do(selection);
        }
    }
    CurrentGroove().reset();
    return done;
}

// argc is one more than the number of properties a case fills, so 8, 10 and 11 stand for 7, 9 and
// 10 values. Properties left out of a shorter form keep what an earlier run gave them. Another
// count raises a script error before an option is touched.
CScriptValue CCmdGrooveQuantize::RunFromScript(CSelection* selection, std::int32_t argc,
                                               const WCHAR* const* argv, CScriptContext* context) {
    GrooveOptions& o = GetGrooveOptions();
    switch (argc) {
        case 8:
            SetPropsFromScriptArgs(argc, argv, context,
                                   {&o.resolution, &o.window, &o.timeStrength, &o.durationStrength,
                                    &o.velocityStrength, &o.outsideWindow, &o.fileName});
            GroovePatternNameBuffer() = TextOf(o.fileName);
            break;
        case 10:
            SetPropsFromScriptArgs(
                argc, argv, context,
                {&o.resolution, &o.window, &o.timeStrength, &o.durationStrength,
                 &o.velocityStrength, &o.outsideWindow, &o.fileName, &o.patternName, &o.allKinds});
            GroovePatternNameBuffer() = TextOf(o.patternName);
            break;
        case 11:
            SetPropsFromScriptArgs(argc, argv, context,
                                   {&o.resolution, &o.window, &o.timeStrength, &o.durationStrength,
                                    &o.velocityStrength, &o.outsideWindow, &o.fileName,
                                    &o.patternName, &o.allKinds, &o.spareFlag});
            GroovePatternNameBuffer() = TextOf(o.patternName);
            break;
        default:
            ScriptArgCountError(context, GetScriptName());
            return CScriptValue{};
    }
    m_match.seq = selection ? selection->GetSeq() : nullptr;
    if (GrooveFileBuffer().empty() && GroovePatternNameBuffer().empty() &&
        !ClipboardHasNoteStream())
        return CScriptValue{};
    CurrentGroove() = ObtainPattern();
    if (!CurrentGroove()) {
        ShowGrooveMessage(kNoPatternText, std::u16string(), MB_OK | MB_ICONEXCLAMATION);
        return CScriptValue{};
    }
    Do(selection);
    CurrentGroove().reset();
    return CScriptValue{};
}

BOOL CCmdGrooveQuantize::DoIt(CSelection* working) {
    const GroovePattern* groove = CurrentGroove().get();
    if (!groove || !working || !working->IsTrackEventSelection())
        return FALSE;
    const GrooveOptions& o = GetGrooveOptions();
    const std::int32_t resolution = o.resolution.Get();
    m_mode = o.outsideWindow.Get();
    // Mode 1 sends far events to a grid of resolution ticks, so it needs a step of at least 1.
    // Otherwise, and for unknown values, mode 0 applies, which leaves far events as they are.
    // Modes 2 and 3 accept the groove's point at whatever distance.
    if (!(m_mode == 0 || m_mode == 2 || m_mode == 3 || (m_mode == 1 && resolution >= 1)))
        m_mode = 0;
    if (o.timeStrength.Get() == 0 && o.durationStrength.Get() == 0 && o.velocityStrength.Get() == 0)
        return TRUE;
    // A pattern without a cycle cannot be matched against.
    if (!groove->HasCycle()) {
        SetGrooveError(3);
        return FALSE;
    }
    // Half the resolution, scaled by the window percentage: a resolution of 120 and a window of 50
    // give 60 * 50 / 100 = 30 ticks. The product is formed in 64 bits.
    m_window = static_cast<std::int32_t>(std::int64_t{resolution / 2} * o.window.Get() / 100);
    m_from = RoundGrooveUTicks(working->GetFrom().GetTicks64());
    m_thru = RoundGrooveUTicks(working->GetThru().GetTicks64());
    m_match.seq = working->GetSeq();
    // The match state belongs to the command object and outlasts a run, so the anchor is reset on
    // both sides of the walk.
    m_match.anchor = -1;
    auto* events = static_cast<CTrkEvtSelection*>(working);
    for (CStream* stream : events->GetStreams())
        stream->SplitSharingByProject();
    const BOOL result = events->ForEachSelectedStream(this, FALSE, 3);
    m_match.anchor = -1;
    return result;
}

int CCmdGrooveQuantize::Visit(CSelection* selection, CStream* stream) {
    // Audio streams (and with them every WAVE event) and looping clips are left alone.
    if (stream->GetLoopRemix() || stream->IsLoopEnabled() ||
        stream->GetStreamClass() == CStream::kClassAudio)
        return 0;
    if (!selection || !selection->IsTrackEventSelection())
        return 0;
    auto* events = static_cast<CTrkEvtSelection*>(selection);
    const GroovePattern* groove = CurrentGroove().get();
    const GrooveOptions& o = GetGrooveOptions();
    const std::int32_t timeStrength = o.timeStrength.Get();
    const std::int32_t durationStrength = o.durationStrength.Get();
    const std::int32_t velocityStrength = o.velocityStrength.Get();
    const bool doTime = timeStrength != 0, doLength = durationStrength != 0,
               doVelocity = velocityStrength != 0;
    ITimeConvert* converter = stream->GetConverter();
    CSeq* seq = m_match.seq;
    bool wrote = false;
    // The search begins one tick early because the range is compared in rounded ticks: with m_from
    // at 960, an event at 959.6 rounds to 960 and has to be reached. Events that get in too early
    // are left to the selection test below.
    CStreamIndexForward position(stream, stream->FindEventIndexAtTick(m_from - 1, false));
    for (; position.index < stream->GetEventCount(); ++position.index) {
        const std::int32_t index = position.index;
        CEvent event;
        stream->GetEventAbs(&event, index);
        const std::int32_t tick = RoundGrooveUTicks(event.GetTime(converter).GetTicks64());
        if (tick > m_thru)
            break;
        if (!events->IsEventInSelection(stream, index))
            continue;
        if (!o.allKinds.Get() && !IsQuantizeKind(event))
            continue;
        const std::uint8_t kind = event.GetKind();
        const bool isNote = kind == CEvent::NOTE;
        const bool hasLength = isNote || kind == CEvent::HAIRPIN;
        std::int32_t len = 0;
        if (hasLength) {
            CXTime duration;
            event.GetDurationTime(duration, false);
            len = RoundGrooveUTicks(duration.GetTicks64());
        }
        std::int32_t t = tick;
        std::int32_t patternLength = hasLength ? len : 0;
        std::int32_t velocity = isNote ? event.GetVelocity() : 0;
        MatchGrooveTime(&m_match, groove, &t, &patternLength, &velocity);
        // When the pattern carries no lengths, or gave 0 here, the event's end is matched as well
        // and the length is the gap between both points: tick 950 with length 500, matched to 960
        // and 1440, gets 480. An end that does not land after the start is ignored.
        if (doLength && hasLength && len > 0 &&
            (!(groove->flags & GroovePattern::kLengths) || patternLength == 0)) {
            std::int32_t end = ClampGrooveTick(std::int64_t{tick} + len);
            MatchGrooveTime(&m_match, groove, &end, nullptr, nullptr);
            if (t < end)
                patternLength = ClampGrooveTick(std::int64_t{end} - t);
        }
        const std::int32_t distance = AbsDiff(t, tick);
        // Too far from the groove in mode 1: the match is dropped and the event's own tick goes to
        // the grid. The length becomes the gap to next, unless the quantized end gives a usable
        // one.
        if (distance > m_window && m_mode == 1) {
            t = tick;
            std::int32_t next = tick;
            QuantizeTime(seq, &t, std::max(o.resolution.Get(), 1), durationStrength, 50,
                         o.window.Get(), 0, &next);
            patternLength = ClampGrooveTick(std::int64_t{next} - t);
            if (doLength && hasLength && len > 0) {
                std::int32_t end = ClampGrooveTick(std::int64_t{tick} + len);
                if (QuantizeTime(seq, &end, std::max(o.resolution.Get(), 1), durationStrength, 50,
                                 o.window.Get(), 0, nullptr) &&
                    end != t)
                    patternLength = ClampGrooveTick(std::int64_t{end} - t);
            }
            // Zero means no target, so the velocity test below leaves the note's velocity alone.
            velocity = 0;
        } else if (distance > m_window && m_mode == 0) {
            continue;
        }
        std::int32_t newTick = tick;
        if (doTime)
            newTick = BlendByStrength(tick, t, timeStrength);
        // Events of length zero keep it, and a pattern length of 0 means there is no target.
        if (doLength && hasLength && len > 0 && patternLength > 0)
            event.SetDuration(BlendByStrength(len, patternLength, durationStrength));
        if (doVelocity && isNote && event.GetVelocity() > 0 && velocity != 0)
            event.SetVelocity(static_cast<std::uint8_t>(std::clamp(
                BlendByStrength(event.GetVelocity(), velocity, velocityStrength), 0, 127)));
        // GetEventAbs delivered absolute time, while the stream stores times relative to its own
        // offset, so the offset is taken off again. Multiplying by 65536 returns whole ticks to
        // fixed point.
        CXTime relative(converter, std::int64_t{newTick} * 65536);
        relative -= stream->GetAbsOffset();
        event.SetTime(relative);
        if (FAILED(stream->ReplaceEventEx(index, event, 2)))
            continue;  // a refusing stream is not an error: the walk goes on
        wrote = true;
    }
    // Replaced events keep their index even when their new time breaks the order. Sorting once
    // after the walk keeps indexes steady during it, so a moved event is not met twice and does
    // not make another be skipped.
    if (wrote)
        stream->Resort();
    return 0;
}

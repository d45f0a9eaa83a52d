/*
 * Pulls times toward a swung grid laid from measure starts, for events and audio clips alike. One
 * shared QuantizeOptions carries the settings: the dialog or the script arguments fill it, Do is
 * then called, and Visit reads it back for each item instead of receiving parameters. DoIt first
 * separates shared streams, then walks the selected events, and last re-sorts the streams whose
 * event times were rewritten. QuantizeTime snaps in whole ticks, while streams and events hold
 * times in 1/65536 ticks, so Visit rounds on the way in and multiplies by 65536 on the way out.
 */
#include "ui/commands/quantize.h"

#include <algorithm>

#include "audio/plugins/ui/preset_audition_sheet.h"
#include "foundation/text/string_helpers.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/undo/undo_services.h"
#include "platform/system/cstring.h"
#include "platform/ui/dialog.h"
#include "ui/commands/command_audition.h"
#include "ui/commands/quantize_page.h"
#include "ui/commands/script_args.h"
#include "ui/shell/shell_state.h"

namespace {

struct NoteValueRow {
    std::int32_t divisor;
    std::uint32_t textId;
};

// Triplet rows stand between their straight neighbours, so the text ids are not in row order.
constexpr NoteValueRow kNoteValueRows[] = {
    {1, 16521},  {2, 16522},  {3, 16530},  {4, 16523},  {6, 16531},  {8, 16524},
    {12, 16525}, {16, 16526}, {24, 16527}, {32, 16528}, {48, 16529},
};
constexpr std::int32_t kNoteValueRowCount = static_cast<std::int32_t>(std::size(kNoteValueRows));

std::int32_t QuantizeClamp(std::int64_t t) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, 0, kMaxTickTime));
}

// Whole ticks from 1/65536 ticks, halves rounded up.
std::int32_t QuantizeRound(std::int64_t uticks) {
    // Adding half before the shift sends halves upward for both signs: 1.5 ticks is 98304 and
    // gives 2, while -1.5 gives -1.
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>((uticks + 32768) >> 16, INT32_MIN, INT32_MAX));
}

bool QuantizeHasLength(std::uint8_t kind) {
    // Hairpins reach the duration step only when onlyNotesLyricsAudio is off, because
    // IsQuantizeKind leaves them out.
    return kind == CEvent::NOTE || kind == CEvent::HAIRPIN;
}

}  // namespace

std::int32_t GetNoteValueCount() {
    return kNoteValueRowCount;
}

std::int32_t GetNoteValueText(std::int32_t row, WCHAR* buffer, std::int32_t capacity) {
    if (!buffer || capacity <= 0)
        return 0;
    buffer[0] = 0;
    if (row < 0 || row >= kNoteValueRowCount)
        return 0;
    const WCHAR* text = LoadResString(kNoteValueRows[row].textId);
    std::int32_t n = 0;
    while (text[n] && n < capacity - 1) {
        buffer[n] = text[n];
        ++n;
    }
    buffer[n] = 0;
    return n;
}

std::int32_t GetNoteValueDivisor(std::int32_t row) {
    return row >= 0 && row < kNoteValueRowCount ? kNoteValueRows[row].divisor : 0;
}

std::int32_t FindNoteValueByText(const WCHAR* text) {
    if (!text)
        return 0;
    const CString wanted(text);
    for (std::int32_t row = 0; row < kNoteValueRowCount; ++row) {
        WCHAR buffer[80];
        GetNoteValueText(row, buffer, 80);
        if (wanted.CompareNoCase(buffer) == 0)
            return kNoteValueRows[row].divisor;
    }
    return 0;
}

std::int32_t ApplyStrength(std::int32_t time, std::int32_t delta, std::int32_t strength) {
    if (strength == 0)
        return time;
    if (strength == 100)
        return QuantizeClamp(std::int64_t{time} + delta);
    return QuantizeClamp(std::int64_t{time} + std::int64_t{delta} * strength / 100);
}

std::int32_t BlendByStrength(std::int32_t from, std::int32_t to, std::int32_t strength) {
    if (strength == 0)
        return from;
    if (strength == 100)
        return to;
    return QuantizeClamp(std::int64_t{from} + (std::int64_t{to} - from) * strength / 100);
}

bool IsQuantizeKind(const CEvent& event) {
    const std::uint8_t kind = event.GetKind();
    return kind == CEvent::NOTE || kind == CEvent::LYRIC || kind == CEvent::WAVE;
}

int QuantizeTime(CSeq* seq, std::int32_t* time, std::int32_t resolution, std::int32_t strength,
                 std::int32_t swing, std::int32_t window, std::int32_t offset, std::int32_t* next) {
    if (!time)
        return 0;
    // Wide arithmetic throughout: offsets and times may lie anywhere in 32 bits.
    const std::int64_t t = *time;
    const std::int64_t r2 = std::int64_t{std::max(resolution, 1)} * 2;
    const std::int64_t d = t - offset;
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    std::int64_t base = 0;
    if (d < 0) {
        // Left of the offset, the start of measure 2 serves as the length of one measure, and base
        // steps back in such lengths. The quotient truncates toward zero, so the extra -1 keeps
        // base below d: with m 3840 and d -100, base is -3840 and d - base is 3740.
        std::int32_t m = 0;
        if (meters)
            meters->MbtToTicks(&m, 2, 1, 0);
        base = m != 0 ? (d / m - 1) * m : 0;
    } else if (meters) {
        const std::int32_t dd = static_cast<std::int32_t>(std::min<std::int64_t>(d, INT32_MAX));
        std::int32_t measure = 1;
        meters->TicksToMbt(dd, &measure, nullptr, nullptr);
        std::int32_t start = 0;
        meters->MbtToTicks(&start, measure, 1, 0);
        base = start;
    }
    // r2 spans a pair of grid points: g is the pair's first and s its swung second. At resolution
    // 240 and swing 50, r2 is 480 and s lies 240 after g, an even grid; swing 66 puts it at 316.
    const std::int64_t k = (d - base) / r2;
    const std::int64_t g = base + k * r2 + offset;
    const std::int64_t s = g + r2 * swing / 100;
    std::int64_t lower, upper, following;
    // Time 1000 from a measure start at 0, with resolution 240, swing 50 and no offset, gives g
    // 960 and s 1200, so it lies between them and following is 1440.
    if (s < t) {
        lower = s;
        upper = g + r2;
        following = s + r2;
    } else {
        lower = g;
        upper = s;
        following = g + r2;
    }
    std::int64_t delta, distance, after;
    // A time exactly midway goes to the upper point.
    if (t - lower >= upper - t) {
        delta = upper - t;
        distance = upper - t;
        after = following;
    } else {
        delta = lower - t;
        distance = t - lower;
        after = upper;
    }
    // Set before the window test, because Visit uses it for the duration even when the start stays
    // put.
    if (next)
        *next = static_cast<std::int32_t>(std::clamp<std::int64_t>(after, INT32_MIN, INT32_MAX));
    // The window is a share of the whole gap, not of half of it. The nearer point is at most half
    // the gap away, so from 50 percent upward each time between the points passes.
    if (distance > (upper - lower) * window / 100)
        return 0;
    // Continuing with time 1000: delta is -40, so strength 50 gives 980, and next is 1200.
    std::int64_t moved = t;
    if (strength == 100)
        moved = t + delta;
    else if (strength != 0)
        moved = t + delta * strength / 100;
    *time = QuantizeClamp(moved);
    return 1;
}

// Keeps a script call with few arguments from inheriting swing, window, offset or the flags from
// an earlier dialog or script run. The first four options are left as they are.
void QuantizeOptions::ResetTail() {
    swing = CPropInt(50, 1, 99);
    window = CPropInt(100, 1, 100);
    offset = CPropInt(0, INT32_MIN, INT32_MAX);
    onlyNotesLyricsAudio = CPropBool(TRUE);
    spareFlag = CPropBool(FALSE);
}

QuantizeOptions& GetQuantizeOptions() {
    static QuantizeOptions options;
    return options;
}

GUID CCmdQuantize::GetPresetClassId() {
    return GUID{0x23E18F60, 0xFCEC, 0x11CF, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};
}

BOOL CCmdQuantize::RunInteractive(CSelection* selection) {
    if (!selection)
        return FALSE;
    m_canAudition = shell::IsTransportRunning() ? FALSE : TRUE;
    QuantizeOptions& o = GetQuantizeOptions();
    const GUID presetClass = GetPresetClassId();
    CCommandAudition audition(this);
    // The page outlives the sheet: the sheet's preset manager still holds it while it closes.
    CEditQuantizeDlg page(&o);
    CPresetAuditionPropertySheet sheet(GetDocFromSeq(selection->GetSeq()), &presetClass, &audition,
                                       nullptr, nullptr, 0);
    sheet.AddPage(&page);
    if (sheet.DoModal() != IDOK)
        return FALSE;
    // Recorded after OK, so the line holds the values the user accepted. Its seven numbers match
    // the seven options of the argc 8 case in RunFromScript.
    RecordScriptCommand(u"(%s %d %d %d %d %d %d %d)", GetScriptName().GetString(),
                        o.resolution.Get(), o.strength.Get(), o.startTimes.Get(), o.durations.Get(),
                        o.swing.Get(), o.window.Get(), o.offset.Get());
    return Do(selection);
}

CScriptValue CCmdQuantize::RunFromScript(CSelection* selection, std::int32_t argc,
                                         const WCHAR* const* argv, CScriptContext* context) {
    QuantizeOptions& o = GetQuantizeOptions();
    o.ResetTail();
    // argc is one more than the number of options bound in each case. The tail is already reset
    // here, so a wrong count leaves those defaults behind.
    switch (argc) {
        case 5:
            SetPropsFromScriptArgs(argc, argv, context,
                                   {&o.resolution, &o.strength, &o.startTimes, &o.durations});
            break;
        case 8:
            SetPropsFromScriptArgs(argc, argv, context,
                                   {&o.resolution, &o.strength, &o.startTimes, &o.durations,
                                    &o.swing, &o.window, &o.offset});
            break;
        case 9:
            SetPropsFromScriptArgs(argc, argv, context,
                                   {&o.resolution, &o.strength, &o.startTimes, &o.durations,
                                    &o.swing, &o.window, &o.offset, &o.onlyNotesLyricsAudio});
            break;
        case 10:
            SetPropsFromScriptArgs(
                argc, argv, context,
                {&o.resolution, &o.strength, &o.startTimes, &o.durations, &o.swing, &o.window,
                 &o.offset, &o.onlyNotesLyricsAudio, &o.spareFlag});
            break;
        default:
            ScriptArgCountError(context, GetScriptName());
            return CScriptValue{};
    }
    // A grid step below one tick would never advance: the page's rule applies.
    if (o.resolution.Get() < 1)
        o.resolution = CPropInt(1, INT32_MIN, INT32_MAX);
    Do(selection);
    return CScriptValue{};
}

BOOL CCmdQuantize::DoIt(CSelection* working) {
    if (!working || !working->IsTrackEventSelection())
        return FALSE;
    auto* events = static_cast<CTrkEvtSelection*>(working);
    // Working copies that still share their events with the project get their own first.
    for (CStream* stream : events->GetStreams())
        stream->SplitSharingByProject();
    // The stream walk must follow the event walk: Visit addresses events by index, so re-sorting
    // in between could make an index point at another event.
    if (!events->ForEachSelectedEventReverse(this, FALSE, FALSE, 0))
        return FALSE;
    return events->ForEachSelectedStream(this, FALSE, 0);
}

int CCmdQuantize::Visit(CSelection* selection, CStream* stream, std::int32_t index) {
    const QuantizeOptions& o = GetQuantizeOptions();
    CSeq* seq = selection ? selection->GetSeq() : nullptr;
    const std::int32_t resolution = std::max(o.resolution.Get(), 1);
    const std::int32_t strength = o.strength.Get();
    const std::int32_t swing = o.swing.Get();
    const std::int32_t window = o.window.Get();
    const std::int32_t offset = o.offset.Get();
    if (stream->GetStreamClass() == CStream::kClassAudio) {
        // Clips with looping or a loop remix stay where they are.
        if (stream->IsLoopEnabled() || stream->GetLoopRemix())
            return IForEachEvent::kNext;
        // The clip's anchor (its start, for a clip in ticks) lands on the grid point; even an
        // anchor outside the window is rounded to a whole tick.
        const std::int64_t absStart = stream->GetAbsStart().GetTicks64();
        // SetOffset moves the clip's offset, not its start, so the distance between them is taken
        // out again: offset 1000 and start 1010 with anchor 960 give offset 950, and the start
        // lands on 960.
        const std::int64_t startFromOffset = absStart - stream->GetAbsOffset().GetTicks64();
        std::int32_t anchor = QuantizeRound(absStart);
        QuantizeTime(seq, &anchor, resolution, strength, swing, window, offset, nullptr);
        if (FAILED(stream->SetOffset(
                CXTime(stream->GetConverter(), std::int64_t{anchor} * 65536 - startFromOffset))))
            return IForEachEvent::kStop;
        return IForEachEvent::kNext;
    }
    CEvent event;
    stream->GetEventAbs(&event, index);
    if (o.onlyNotesLyricsAudio.Get() && !IsQuantizeKind(event))
        return IForEachEvent::kNext;
    ITimeConvert* converter = stream->GetConverter();
    const std::int32_t original = QuantizeRound(event.GetTime(converter).GetTicks64());
    std::int32_t t = original;
    std::int32_t next = 0;
    QuantizeTime(seq, &t, resolution, strength, swing, window, offset, &next);
    const std::uint8_t kind = event.GetKind();
    const bool hasLength = QuantizeHasLength(kind);
    std::int32_t dur = 0;
    std::int32_t end = 0;
    if (hasLength) {
        CXTime length;
        event.GetDurationTime(length, false);
        dur = QuantizeRound(length.GetTicks64());
        // Measured from the unmoved start, so the end is snapped from its old place whatever
        // happens to the start.
        end = QuantizeClamp(std::int64_t{original} + dur);
    }
    std::int32_t current = original;
    if (o.startTimes.Get())
        current = t;
    if (o.durations.Get() && hasLength && dur > 0 &&
        QuantizeTime(seq, &end, resolution, strength, swing, window, offset, nullptr)) {
        // newEnd is at least next, so a short note is stretched rather than collapsed: at
        // resolution 240, swing 50 and strength 100, a note at 10 lasting 50 gets start 0, next
        // 240 and an end snapped to 0, and leaves with duration 240.
        const std::int32_t newEnd = QuantizeClamp(std::max(end, next));
        event.SetDuration(
            BlendByStrength(dur, QuantizeClamp(std::int64_t{newEnd} - current), strength));
    }
    // Stored raw and stream-relative; the stream is re-sorted after the walk.
    CXTime relative(converter, std::int64_t{current} * 65536);
    // current is absolute, so the stream's own offset comes off before storing.
    relative -= stream->GetAbsOffset();
    event.SetTime(relative);
    if (FAILED(stream->ReplaceEventEx(index, event, 2)))
        return IForEachEvent::kStop;
    return IForEachEvent::kNext;
}

int CCmdQuantize::Visit(CSelection*, CStream* stream) {
    // Audio clips were moved through their offset, which leaves the order inside the stream alone.
    if (stream->GetStreamClass() != CStream::kClassAudio)
        stream->Resort();
    return 0;
}

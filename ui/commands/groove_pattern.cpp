/*
 * Builds groove patterns from a note stream and moves single times onto them. The clipboard path
 * runs FindClipboardNoteStream, ClipboardGrooveSize and GrooveFromStream, which fills the entries
 * of a pattern made by NewGroovePattern; MatchGrooveTime walks such entries as an endless cycle
 * from the anchor in the caller's match state. Both sides keep one convention: an entry's velocity
 * belongs to the point before it, and the last entry only closes the cycle. The error code is one
 * shared variable, shown by ReportGrooveError through a replaceable message function.
 */
#include "ui/commands/groove_pattern.h"

#include <algorithm>
#include <new>

#include "foundation/text/string_helpers.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "platform/system/cstring.h"
#include "platform/ui/message_box.h"
#include "ui/shell/clipboard_seq.h"

namespace {

std::int32_t g_grooveError = 0;

int ProgramGrooveMessage(std::uint32_t textId, const std::u16string& path, UINT type) {
    CString text(LoadResString(textId));
    if (!path.empty()) {
        CString formatted;
        formatted.Format(text.GetString(), CString(path).GetString());
        text = formatted;
    }
    return MessageBoxW(nullptr, text.GetString(), nullptr, type);
}

GrooveMessageFn g_grooveMessage = &ProgramGrooveMessage;

constexpr std::int64_t kMaxTick = 2147483647;

std::int32_t GroovePatternClamp(std::int64_t t) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, 0, kMaxTick));
}

// Turns ticks with 16 fraction bits into whole ticks. Half a tick is added before the shift, so a
// half goes to the later tick: 98304 (1.5) gives 2, and -98304 (-1.5) gives -1.
std::int32_t GroovePatternRound(std::int64_t uticks) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>((uticks + 32768) >> 16, INT32_MIN, INT32_MAX));
}

}  // namespace

bool GroovePattern::HasCycle() const {
    return entries.size() >= 2 && CycleLength() > 0;
}

std::uint64_t GroovePattern::CycleLength() const {
    std::uint64_t sum = 0;
    for (const GrooveEntry& e : entries)
        sum += e.gap;
    return sum;
}

std::unique_ptr<GroovePattern> NewGroovePattern(std::uint32_t ppq, std::uint32_t beats,
                                                std::uint32_t beatUnit, std::int32_t count,
                                                const std::u16string& name,
                                                const std::u16string& comment) {
    std::unique_ptr<GroovePattern> pattern(new (std::nothrow) GroovePattern);
    if (!pattern || count < 0) {
        SetGrooveError(3);
        return nullptr;
    }
    try {
        pattern->entries.resize(static_cast<std::size_t>(count));
        pattern->name = name;
        pattern->comment = comment;
    } catch (const std::bad_alloc&) {
        SetGrooveError(3);
        return nullptr;
    }
    pattern->ppq = ppq;
    pattern->beats = beats;
    pattern->beatUnit = beatUnit;
    pattern->flags = GroovePattern::kNewFlags;
    // The grid step in ticks: a whole note is ppq * 4, so 960 with a beat unit of 16 gives 240.
    // The 64-bit product keeps a large ppq from wrapping.
    pattern->settings[GroovePattern::kResolution] =
        beatUnit != 0 ? static_cast<std::int32_t>(std::uint64_t{ppq} * 4 / beatUnit)
                      : static_cast<std::int32_t>(ppq / 4);
    return pattern;
}

void SetGrooveMessageFn(GrooveMessageFn fn) {
    g_grooveMessage = fn ? fn : &ProgramGrooveMessage;
}

int ShowGrooveMessage(std::uint32_t textId, const std::u16string& path, UINT type) {
    return g_grooveMessage(textId, path, type);
}

std::int32_t GetGrooveError() {
    return g_grooveError;
}
void SetGrooveError(std::int32_t code) {
    g_grooveError = code;
}
void ClearGrooveError() {
    g_grooveError = 0;
}

// The code is cleared before the box opens: a modal box runs its own message loop, and a nested
// call would otherwise report the same error again. An unknown code is cleared without a message.
void ReportGrooveError() {
    const std::int32_t code = g_grooveError;
    g_grooveError = 0;
    const std::uint32_t text = code == 1 ? 16419 : code == 2 ? 16420 : code == 3 ? 17146 : 0;
    if (text)
        ShowGrooveMessage(text, std::u16string(), MB_OK | MB_ICONEXCLAMATION);
}

// Keeps two neighbouring points and moves them forward until current is not before the time; the
// nearer one wins. With gaps 0, 480, 480 and anchor 0 the points are 0, 480, 960, 1440 and so on;
// a time of 300 is 300 from 0 and 180 from 480, so it becomes 480.
int MatchGrooveTime(GrooveMatchState* state, const GroovePattern* pattern, std::int32_t* time,
                    std::int32_t* length, std::int32_t* velocity) {
    if (!pattern || !time || !state)
        return 0;
    // Without a cycle the point search would never advance.
    if (!pattern->HasCycle()) {
        SetGrooveError(3);
        return 0;
    }
    const std::int64_t t = *time;
    const std::vector<GrooveEntry>& e = pattern->entries;
    const std::int32_t count = pattern->Count();
    const std::uint32_t unit = pattern->beatUnit != 0 ? pattern->beatUnit : 4;
    const std::int64_t measures = std::max<std::int64_t>(1, pattern->beats / unit);
    // Only the first match of a run finds the anchor; later ones reuse it, so the whole run shares
    // one cycle.
    if (state->anchor == -1) {
        CMeterMap* meters = state->seq ? state->seq->GetMeterMap() : nullptr;
        std::int32_t start = 0;
        if (meters) {
            const std::int64_t m = meters->TicksToMeasure(*time);
            // The first measure of the block holding the time, with blocks counted from measure 1:
            // measure 6 in blocks of four gives 5 / 4 * 4 + 1 = 5. The negative branch rounds down
            // too, where plain division would round toward zero: measure 0 gives -3.
            const std::int64_t block =
                ((m - 1) >= 0 ? (m - 1) / measures : -((-(m - 1) + measures - 1) / measures)) *
                    measures +
                1;
            meters->MbtToTicks(
                &start,
                static_cast<std::int32_t>(std::clamp<std::int64_t>(block, INT32_MIN, INT32_MAX)), 1,
                0);
        }
        state->anchor = start;
    }
    const std::int64_t cycle = static_cast<std::int64_t>(pattern->CycleLength());
    // Point k's length is entry k's; its velocity is entry k+1's.
    std::int64_t previous =
        std::int64_t{state->anchor} - e[static_cast<std::size_t>(count - 1)].gap;
    // The walk begins with the pair around the anchor: the last candidate of the cycle before and
    // the first of this one. It only goes forward, so a time before both gets previous.
    std::int32_t previousIndex = count - 2;
    std::int64_t current = std::int64_t{state->anchor} + e[0].gap;
    std::int32_t currentIndex = 0;
    if (t > current + cycle) {
        // Whole cycles are skipped at once: the pair moves by a multiple of the cycle.
        const std::int64_t skip = (t - current - 1) / cycle * cycle;
        previous += skip;
        current += skip;
    }
    while (t > current) {
        previous = current;
        previousIndex = currentIndex;
        // Entry count - 2 is the last candidate. With two entries there is one candidate, so each
        // turn takes the other branch and moves a full cycle.
        if (currentIndex < count - 2) {
            ++currentIndex;
            current += e[static_cast<std::size_t>(currentIndex)].gap;
        } else {
            // The cycle end is never a candidate: the next cycle's first point follows.
            currentIndex = 0;
            current += std::int64_t{e[static_cast<std::size_t>(count - 1)].gap} + e[0].gap;
        }
    }
    const bool toPrevious = (t - previous < 0 ? previous - t : t - previous) <
                            (t - current < 0 ? current - t : t - current);
    // At most count - 2, so index + 1 below stays inside the entries.
    const std::int32_t index = toPrevious ? previousIndex : currentIndex;
    *time = GroovePatternClamp(toPrevious ? previous : current);
    if (length) {
        const std::uint32_t own = e[static_cast<std::size_t>(index)].length;
        if (own != 0)
            *length = GroovePatternClamp(own);
        else if (toPrevious)
            *length = GroovePatternClamp(current - previous);
        else
            *length =
                GroovePatternClamp(std::int64_t{e[static_cast<std::size_t>(index + 1)].gap} - 1);
    }
    if (velocity) {
        // The offset sum keeps its low 8 bits, so a byte can also lower the velocity: 100 plus 250
        // is 350, which becomes 94.
        const std::uint8_t v = e[static_cast<std::size_t>(index + 1)].velocity;
        if (pattern->flags & GroovePattern::kVelocityOffsets)
            *velocity = (*velocity + v) & 0xFF;
        else
            *velocity = v;
    }
    return 1;
}

CStream* FindClipboardNoteStream(std::int32_t* length) {
    CSeq* clip = GetClipboardSeqRecord().project;
    if (!clip)
        return nullptr;
    std::vector<std::int32_t> ids;
    if (FAILED(clip->GetTrackIds(&ids, FALSE)))
        return nullptr;
    for (std::int32_t id : ids) {
        CTrack* track = nullptr;
        if (FAILED(clip->GetTrackById(id, &track)) || !track)
            continue;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (!stream)
                continue;
            const std::int32_t n = stream->GetEventCount();
            bool hasNote = false;
            for (std::int32_t i = 0; i < n && !hasNote; ++i)
                hasNote = stream->ReadEvent(i)->GetKind() == CEvent::NOTE;
            if (!hasNote)
                continue;
            if (length) {
                // From the stream's offset to the end of its last event, plus one tick: an event
                // at 1440 lasting 479 from offset 0 gives 1920. A note was found, so n - 1 is a
                // valid index.
                CEvent last;
                stream->GetEventAbs(&last, n - 1);
                ITimeConvert* converter = stream->GetConverter();
                const std::int64_t end = last.GetTime(converter).GetTicks64() +
                                         last.GetDuration(converter, false).GetTicks64();
                *length =
                    GroovePatternClamp(std::int64_t{GroovePatternRound(end)} -
                                       GroovePatternRound(stream->GetAbsOffset().GetTicks64()) + 1);
            }
            return stream;
        }
    }
    return nullptr;
}

bool ClipboardHasNoteStream() {
    std::int32_t length = 0;
    return FindClipboardNoteStream(&length) && length >= 1;
}

// Rounds the length up to whole grid steps, with 3840 ticks to a whole note: 1900 at 240 gives
// 2139 / 240 * 240 = 1920, 8 steps and beat unit 16. A resolution of 0 counts as 1; one above 3840
// gives beat unit 0, which MatchGrooveTime reads as 4.
void ClipboardGrooveSize(std::int32_t length, std::int32_t resolution, std::int32_t* total,
                         std::int32_t* ppq, std::int32_t* steps, std::int32_t* beatUnit) {
    const std::int64_t r = resolution != 0 ? resolution : 1;
    const std::int64_t rounded = (std::int64_t{length} + r - 1) / r * r;
    *ppq = 960;
    *beatUnit = static_cast<std::int32_t>(3840 / r);
    *total = GroovePatternClamp(rounded);
    *steps = static_cast<std::int32_t>(rounded / r);
}

// Counts the distinct times first, then fills one entry for each. Notes at 0 and 480 with
// velocities 100 and 80, over 960 ticks at resolution 240, give gaps 0, 480, 480 and velocities 0,
// 100, 80.
std::unique_ptr<GroovePattern> GrooveFromStream(CStream* stream, std::int32_t length,
                                                std::int32_t resolution,
                                                const std::u16string& name) {
    if (!stream || length < 1 || resolution < 0)
        return nullptr;
    std::int32_t total = 0, ppq = 0, steps = 0, beatUnit = 0;
    ClipboardGrooveSize(length, resolution, &total, &ppq, &steps, &beatUnit);
    ITimeConvert* converter = stream->GetConverter();
    const std::int32_t origin = GroovePatternRound(stream->GetAbsOffset().GetTicks64());
    const std::int32_t n = stream->GetEventCount();
    std::vector<CEvent> events(static_cast<std::size_t>(n));
    std::vector<std::int32_t> times(static_cast<std::size_t>(n));
    std::int32_t distinct = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        stream->GetEventAbs(&events[static_cast<std::size_t>(i)], i);
        times[static_cast<std::size_t>(i)] =
            GroovePatternRound(
                events[static_cast<std::size_t>(i)].GetTime(converter).GetTicks64()) -
            origin;
        // Only neighbours are compared, so the events have to come in time order. The loop below
        // opens entries by the same test, which keeps its index within the count made here.
        if (i == 0 || times[static_cast<std::size_t>(i)] != times[static_cast<std::size_t>(i - 1)])
            ++distinct;
    }
    const std::int32_t lastTime = n > 0 ? times.back() : 0;
    // An event at or past the end closes the cycle itself; otherwise one more entry covers the
    // rest.
    const bool closing = lastTime < total;
    auto pattern =
        NewGroovePattern(static_cast<std::uint32_t>(ppq), static_cast<std::uint32_t>(steps),
                         static_cast<std::uint32_t>(beatUnit), distinct + (closing ? 1 : 0), name);
    if (!pattern)
        return nullptr;
    std::int32_t entry = -1;
    std::int32_t previousTime = 0;
    std::uint8_t remembered = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const CEvent& ev = events[static_cast<std::size_t>(i)];
        const bool isNote = ev.GetKind() == CEvent::NOTE;
        const std::int32_t t = times[static_cast<std::size_t>(i)];
        if (entry < 0 || t != previousTime) {
            GrooveEntry& g = pattern->entries[static_cast<std::size_t>(++entry)];
            // The first gap counts from the stream's offset, so an opening rest stays part of the
            // pattern.
            g.gap = static_cast<std::uint32_t>(std::max(0, t - (entry == 0 ? 0 : previousTime)));
            g.length =
                isNote ? static_cast<std::uint32_t>(std::max(
                             0, GroovePatternRound(ev.GetDuration(converter, false).GetTicks64())))
                       : 0;
            // Velocities lag by one entry: this one takes that of the point before, and its own
            // waits in remembered.
            g.velocity = remembered;
            remembered = isNote ? ev.GetVelocity() : 0;
            previousTime = t;
        } else {
            // Events at one time share an entry. Later notes fill only what is still 0, so a
            // non-note event ahead of a note does not cost the point its length or velocity.
            GrooveEntry& g = pattern->entries[static_cast<std::size_t>(entry)];
            if (isNote && g.length == 0)
                g.length = static_cast<std::uint32_t>(
                    std::max(0, GroovePatternRound(ev.GetDuration(converter, false).GetTicks64())));
            if (isNote && remembered == 0)
                remembered = ev.GetVelocity();
        }
    }
    if (closing && entry + 1 < pattern->Count()) {
        // The closing entry carries the last point's velocity, which would otherwise be lost.
        GrooveEntry& g = pattern->entries[static_cast<std::size_t>(entry + 1)];
        g.gap = static_cast<std::uint32_t>(total - lastTime);
        g.velocity = remembered;
    }
    return pattern;
}

std::unique_ptr<GroovePattern> GrooveFromClipboard(std::int32_t resolution,
                                                   const std::u16string& name) {
    std::int32_t length = 0;
    CStream* stream = FindClipboardNoteStream(&length);
    if (!stream || length < 1)
        return nullptr;
    return GrooveFromStream(stream, length, resolution, name);
}

/*
 * Takes the times of a reference stream's events as beat marks, writes one tempo per gap between
 * marks, then moves the other streams' events so each gap becomes exactly one beat long. Do picks
 * the reference and replaces the caller's selection with one of the whole project, DoIt fills
 * m_marks and the tempo map, and Visit remaps each stream from those marks. The marks have to be
 * complete before the stream walk, which reads nothing else about the reference.
 */
#include "ui/commands/cmd_fit_improv.h"

#include <memory>

#include "foundation/settings/ui_hooks.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/undo/dupe_swap_records.h"
#include "platform/system/muldiv.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/script_args.h"
#include "ui/commands/time_edit_messages.h"

namespace {

constexpr std::int32_t kImprovSlowest = 800;
constexpr std::int32_t kImprovFastest = 100000;

// Ticks in one beat of the first meter: code 2 gives 3840 >> 2 = 960, code 3 gives 480. Codes
// outside 0 to 11 fall back to 960; from 12 up the shift would yield a zero beat.
std::int64_t BeatOf(CSeq* seq) {
    const CMeterEntry* first = seq && seq->GetMeterMap() ? seq->GetMeterMap()->GetEntry(0) : nullptr;
    const std::int32_t code = first ? first->denominatorCode : 2;
    return code >= 0 && code < 12 ? std::int64_t{3840} >> code : 960;
}

// a * b / c with a 64-bit intermediate, truncated toward zero.
std::int64_t ImprovMulDiv(std::int64_t a, std::int64_t b, std::int64_t c) { return c ? a * b / c : 0; }

}  // namespace

BOOL CCmdFitImprovisation::RunInteractive(CSelection* selection) {
    RecordScriptCommand(u"(%s)", GetScriptName().GetString());
    return Do(selection);
}

BOOL CCmdFitImprovisation::Do(CSelection* selection) {
    CWaitCursorScope wait;
    m_reference = nullptr;
    CSeq* seq = selection ? selection->GetSeq() : nullptr;
    if (!seq)
        return FALSE;
    const std::int32_t n = seq->GetTrackCount(0);
    // Takes the first selected stream in track order; tracks that cannot be fetched are skipped.
    for (std::int32_t i = 0; i < n && !m_reference; ++i) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(i, &track)) || !track)
            continue;
        for (std::int32_t s = 0; s < track->GetStreamCount() && !m_reference; ++s)
            if (selection->IsStreamSelected(track->GetStreamAt(s)))
                m_reference = track->GetStreamAt(s);
    }
    if (!m_reference)
        return FALSE;
    auto whole = std::make_unique<CTrkEvtSelection>(seq, selection->GetOwner());
    whole->SelectAllTracks();
    CXTime end(seq->GetTimeServer(), std::int64_t{0});
    seq->GetEndTime(0, &end);
    // Adds one raw unit, 1/65536 of a tick, so the range reaches just past the project's end time.
    end += CXTime(seq->GetTimeServer(), std::int64_t{1});
    const CXTime zero(seq->GetTimeServer(), std::int64_t{0});
    whole->ReselectInTimeRange(&zero, &end);
    // The reference supplies the beat marks, so its own events are left out of the edit.
    whole->DeselectStreamEvents(m_reference);
    return CCommand::Do(whole.get());
}

// DoIt rewrites the tempo map, so the journal duplicates the time server beforehand.
BOOL CCmdFitImprovisation::Prepare(CSelection*, CDuperSwapper* journal) {
    if (journal)
        journal->DupeTimeServer();
    return TRUE;
}

BOOL CCmdFitImprovisation::DoIt(CSelection* working) {
    CSeq* seq = working ? working->GetSeq() : nullptr;
    // One event alone gives no gap to derive a tempo from.
    if (!seq || !m_reference || m_reference->GetEventCount() < 2)
        return FALSE;
    CTempoMap* map = seq->GetTempoMap();
    if (!map || map->GetEntryCount() < 1)
        return FALSE;
    // Copied by value, as the map is changed below while first.tempo remains the base for each
    // computed tempo.
    const CTempoEntry first = *map->GetEntry(0);
    int index = 0;
    map->InsertEntry(seq, first, &index);
    m_beat = BeatOf(seq);
    m_marks.clear();
    for (std::int32_t i = 0; i < m_reference->GetEventCount(); ++i) {
        CEvent event;
        m_reference->GetEventAbs(&event, i);
        // Absolute position in whole ticks.
        m_marks.push_back(event.GetTime(m_reference->GetConverter()).GetTicks64() >> 16);
    }
    std::int32_t last = -1;
    std::int64_t beatTick = 0;
    for (std::size_t i = 1; i < m_marks.size(); ++i) {
        const std::int64_t d = m_marks[i] - m_marks[i - 1];
        // Two reference events on the same tick would leave a zero-length gap, which has no tempo
        // and which Visit could not divide by.
        if (d == 0)
            return FALSE;
        // A longer gap means a slower beat: with a first tempo of 12000 and a 960-tick beat, a gap
        // of 1200 ticks gives 12000 x 960 / 1200 = 9600. Marks that run backwards give a negative
        // value and fail the range check.
        const std::int64_t tempo = ImprovMulDiv(first.tempo, m_beat, d);
        if (tempo < kImprovSlowest || tempo > kImprovFastest) {
            ShowTimeEditMessage(kMsgTempoOutOfRange);
            return FALSE;
        }
        // Equal neighbouring tempos share one entry, while beatTick still advances for each gap.
        if (tempo != last) {
            CTempoEntry entry{};
            entry.tempo = static_cast<std::int32_t>(tempo);
            entry.tick = static_cast<std::int32_t>(beatTick);
            if (!map->InsertEntry(seq, entry, &index)) {
                ShowTimeEditMessage(kMsgTempoNotInserted);
                return FALSE;
            }
            last = static_cast<std::int32_t>(tempo);
        }
        beatTick += m_beat;
    }
    map->Recalculate(seq, 0);
    ApplyTempoDrawing(GetJournal() ? GetJournal()->GetProjectSeq() : nullptr, GetJournal());
    return working->ForEachSelectedStream(this, FALSE, 0);
}

// Walks events and marks side by side. p and q bound the current gap in old ticks, and beatStart
// is where that gap begins in the new timeline. Relies on events being in time order. Audio
// streams are left alone.
int CCmdFitImprovisation::Visit(CSelection*, CStream* stream) {
    if (stream->GetStreamClass() == CStream::kClassAudio || m_marks.size() < 2)
        return 0;
    ITimeConvert* converter = stream->GetConverter();
    const std::int32_t count = stream->GetEventCount();
    std::int64_t p = m_marks[0];
    std::int64_t beatStart = 0;
    std::size_t k = 1;
    std::int32_t j = 0;
    while (k < m_marks.size() && j < count) {
        CEvent event;
        // Events before the first reference event keep their times.
        for (; j < count; ++j) {
            stream->GetEventAbs(&event, j);
            if ((event.GetTime(converter).GetTicks64() >> 16) >= p)
                break;
        }
        // The last gap has no upper bound: events after the final mark continue at its ratio.
        const bool lastMark = k + 1 == m_marks.size();
        const std::int64_t q = m_marks[k];
        for (; j < count; ++j) {
            stream->GetEventAbs(&event, j);
            const std::int64_t t = event.GetTime(converter).GetTicks64() >> 16;
            if (!lastMark && t >= q)
                break;
            // With marks at 100 and 1300 and a 960-tick beat, an event at 700 moves to 600 x 960 /
            // 1200 = 480 within its beat.
            const std::int64_t moved = ImprovMulDiv(t - p, m_beat, q - p) + beatStart;
            if (event.GetKind() == CEvent::NOTE) {
                CXTime length;
                event.GetDurationTime(length, false);
                // A note's length is scaled by the gap it starts in, even if it ends in a later
                // one.
                event.SetDuration(static_cast<std::int32_t>(ImprovMulDiv(length.GetTicks64() >> 16, m_beat, q - p)));
            }
            CXTime relative(converter, moved * 65536);
            // The new time is absolute, while stored times count from the stream's offset.
            relative -= stream->GetAbsOffset();
            event.SetTime(relative);
            if (FAILED(stream->ReplaceEventEx(j, event, 2)))
                return IForEachStream::kStop;
        }
        p = q;
        ++k;
        beatStart += m_beat;
    }
    // Sorting waits until the index walk is done. It is needed because the first mark moves to
    // tick 0 while earlier events stay put: with that mark at 100, an event at 50 now follows it.
    stream->Resort();
    return 0;
}

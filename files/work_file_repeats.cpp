/*
 * Places the extra instances of repeated clips when an older work file is opened. The song is
 * measured in measures once, then the load's repeat table is walked: a track's first stream is
 * measured from its start to a measure boundary, WrkRepeatInstances turns the stored count into a
 * number of instances, and clones are set one clip length apart. The table and the meter map must
 * already be filled, since lengths are worked out from them.
 */
#include "files/work_file_repeats.h"

#include <algorithm>

#include "files/project_file.h"
#include "files/work_file.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"

namespace {

constexpr std::int32_t kFillSong = 9999;
constexpr std::int32_t kLeastSongMeasures = 250;

std::int32_t CeilDiv(std::int32_t a, std::int32_t b) {
    // Widened because a + b can pass the 32-bit range when the clip is very long.
    return static_cast<std::int32_t>((static_cast<std::int64_t>(a) + b - 1) / b);
}

// The song's length in measures, counting the measure that holds its end.
std::int32_t SongMeasures(CSeq* seq, const CMeterMap& meters) {
    std::int32_t next = 0;
    meters.NextMeasureStart(&next, seq->GetEndTicks(0));
    return std::max(meters.TicksToMeasure(next - 1), 1);
}

}  // namespace

std::int32_t WrkRepeatInstances(std::int32_t count, std::int32_t clipMeasures,
                                std::int32_t songMeasures, bool* cut) {
    const std::int32_t song = std::max({songMeasures, 1, kLeastSongMeasures});
    const std::int32_t clip = std::max(clipMeasures, 1);
    // Rounded up so the last instance reaches the song's end: a 100-measure song counts as 250,
    // and a 4-measure clip then needs 63 instances, not 62.
    const std::int32_t fill = std::max(CeilDiv(song, clip), 1);
    std::int32_t instances = count;
    if (count == kFillSong) {
        // A count of 100 for that clip would cover 400 measures, so it drops to the same 63 and is
        // reported as cut; a request to fill is not.
        instances = fill;
    } else if (static_cast<std::int64_t>(count) * clip > song) {
        instances = fill;
        *cut = true;
    }
    if (instances > kMaxWrkRepeatCopies + 1) {
        // A song of one late event would otherwise ask for hundreds of
        // thousands of copies.
        instances = kMaxWrkRepeatCopies + 1;
        *cut = true;
    }
    return instances;
}

void ExpandWorkFileRepeats(CSeq* seq, CSeq::FileResult* result) {
    const WrkRepeatTable* repeats = GetWrkRepeatTable();
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    if (!repeats || !meters || !result || *result < CSeq::kFirstWarningResult)
        return;
    // Taken before the loop, so copies placed for one track cannot lengthen the song that the next
    // track is cut to.
    const std::int32_t song = SongMeasures(seq, *meters);
    for (const auto& [track, count] : *repeats) {
        if (count <= 1 || !track || track->GetStreamCount() == 0)
            continue;
        CStream* stream = track->GetStreamAt(0);
        if (!stream)
            continue;
        // The clip runs from its start to the measure start after its last
        // event.
        const std::int32_t first = stream->GetStart().GetTick();
        std::int32_t last = 0;
        stream->GetLastEventTick(&last, false);
        std::int32_t end = 0;
        meters->NextMeasureStart(&end, last);
        // With measures of 3840 ticks, a clip from 0 whose last event is at 7000 ends at 7680, so
        // its copies start at 7680, 15360 and so on.
        const std::int32_t length = end - first;
        if (length <= 0)
            continue;
        const std::int32_t measures = std::max(meters->TicksToMeasure(end - 1) - meters->TicksToMeasure(first) + 1, 1);
        bool cut = false;
        const std::int32_t instances = WrkRepeatInstances(count, measures, song, &cut);
        if (cut)
            CurrentProjectLoadFlags().repeatsCut = 1;
        // Starts at 1 because the original stream is the first instance.
        for (std::int32_t k = 1; k < instances; ++k) {
            // Worked out in 64 bits, since a late start plus many lengths can pass the largest
            // tick; such a copy is treated like a clone that failed.
            const std::int64_t at = static_cast<std::int64_t>(first) + static_cast<std::int64_t>(k) * length;
            CStream* copy = at <= INT32_MAX
                                ? stream->Clone(track, CStream::kClonePrivate, 1, nullptr)
                                : nullptr;
            if (!copy) {
                *result = kFileResultNoAudioSide;
                continue;
            }
            copy->SetStart(CXTime(stream->GetConverter(), static_cast<std::int32_t>(at)));
        }
    }
}

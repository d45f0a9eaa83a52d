/*
 * Works out where rendered outputs land without touching a project: both planners return plain
 * lists built from track numbers and lengths, and the look function derives a name and pan from an
 * output's index and the count.
 */
#include "ui/commands/mixdown_placement.h"

std::vector<std::int32_t> MixdownDuplicatePositions(std::int32_t firstTrack,
                                                    std::int32_t rendererCount, bool split,
                                                    std::int32_t trackCount) {
    std::vector<std::int32_t> out;
    if (firstTrack < 0)
        return out;
    // Tracks 3 and 4 result from firstTrack 3, two renderers, split and trackCount 5: n is 4, but
    // 5 and 6 don't exist yet.
    const std::int32_t n = split ? rendererCount * 2 : rendererCount;
    for (std::int32_t p = firstTrack; p < firstTrack + n && p < trackCount; ++p)
        out.push_back(p);
    return out;
}

std::vector<MixdownOutputPlace> PlanMixdownOutputs(std::int32_t firstTrack,
                                                   std::int32_t trackCount,
                                                   const std::vector<std::int64_t>& outputFrames) {
    std::vector<MixdownOutputPlace> out;
    std::int32_t p = firstTrack;
    for (const std::int64_t frames : outputFrames) {
        MixdownOutputPlace place;
        // An empty output still gets an entry, so the result stays index-aligned with
        // outputFrames. From track 3 of 5, lengths 100, 0, 200, 300 give 3, skipped, 4, new at 5.
        if (frames <= 0) {
            place.skipped = true;
            out.push_back(place);
            continue;
        }
        if (firstTrack < 0) {
            place.newTrack = true;
            place.position = -1;
        } else {
            place.position = p;
            place.newTrack = p >= trackCount;
        }
        out.push_back(place);
        ++p;
    }
    return out;
}

MixdownTrackLook MixdownNewTrackLook(const std::u16string& fileTitle, std::int32_t index,
                                     std::int32_t count, const std::u16string& channelName) {
    MixdownTrackLook look;
    look.name = fileTitle;
    if (count == 2) {
        look.pan = index == 0 ? 0.0 : 1.0;
    } else if (count > 2) {
        look.name += u", " + channelName;
    }
    return look;
}

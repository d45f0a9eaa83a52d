// Where the outputs of a bounce to tracks or clips go: the destination
// tracks a bounce duplicates into its journal before placing clips, the
// track each rendered output lands on (an existing position or a new track),
// and the name and pan of a track made for an output. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The positions the bounce duplicates: firstTrack .. firstTrack + n - 1 with
// n the renderer count (doubled for split channels), positions at or past
// trackCount left out; none for a negative firstTrack.
std::vector<std::int32_t> MixdownDuplicatePositions(std::int32_t firstTrack,
                                                    std::int32_t rendererCount, bool split,
                                                    std::int32_t trackCount);

// One rendered output's place: skipped (empty audio), or the position of an
// existing track, or a new track (position -1 when firstTrack is negative,
// else the position the new track is recorded at).
struct MixdownOutputPlace {
    bool skipped = false;
    bool newTrack = false;
    std::int32_t position = -1;
};
// outputFrames: the length of each output's audio, in placement order. An
// empty output does not advance the target position.
std::vector<MixdownOutputPlace> PlanMixdownOutputs(std::int32_t firstTrack,
                                                   std::int32_t trackCount,
                                                   const std::vector<std::int64_t>& outputFrames);

// The name and pan of a track made for output `index` of `count`: one output
// centred, two hard left and right, more centred with ", <channel name>"
// after the file title (the surround panner places them).
struct MixdownTrackLook {
    std::u16string name;
    double pan = 0.5;
};
MixdownTrackLook MixdownNewTrackLook(const std::u16string& fileTitle, std::int32_t index,
                                     std::int32_t count, const std::u16string& channelName);

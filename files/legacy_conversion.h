// Conversion of older work files' mix settings into the current project
// model: track levels kept as 0..127 fader values become strip gains and
// fader positions, and automation kept as controller events (on audio
// tracks, and on the special track that drove the older mixer) becomes
// envelope shapes with their connections. Runs inside the open, after the
// work-file reader. User-interface thread.
#pragma once

#include <cstdint>

#include "model/seq/seq.h"

// Tracks an older file may bring; those beyond are deleted.
inline constexpr std::int32_t kMaxConvertedTracks = 256;
// The title of the conversion's progress display.
inline constexpr std::uint32_t kLegacyConversionText = 26807;

// Converts the project read from a work file of a revision below 10. A
// cancel in the progress display leaves the project half converted with the
// result 2; a track that cannot be had ends the conversion at once.
void ConvertLegacyAutomation(CSeq* seq, CSeq::FileResult* result);

class CStream;

// Applies an older take's level (its 0..127 velocity, 103 unity) to every
// shape of an envelope stream of its clip: each value is a fader position,
// scaled in gain. A jump keeps one value.
void ApplyLegacyLevelToShapes(CStream* stream, std::int32_t velocity);

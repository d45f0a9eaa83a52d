// Turning the repeat counts of older work files into copies of the clip:
// those files played a track's first clip again and again instead of
// keeping copies. Runs inside an open, on the user-interface thread.
#pragma once

#include <cstdint>

#include "model/seq/seq.h"

// The most copies one repeat makes: the largest count a file can store.
inline constexpr std::int32_t kMaxWrkRepeatCopies = 32767;

// How many instances a clip of `clipMeasures` measures repeated `count`
// times gets in a song of `songMeasures` measures (at least 250 counted):
// 9999 fills the song, a count running past the song is cut to it and sets
// *cut. Never more than kMaxWrkRepeatCopies + 1 instances (also *cut).
std::int32_t WrkRepeatInstances(std::int32_t count, std::int32_t clipMeasures,
                                std::int32_t songMeasures, bool* cut);

// Places copies of each repeated track's first stream one clip length apart
// after it, as the open's repeat table asks. A cut count raises the load's
// repeats-cut flag (result 10 at the end of the open); a copy that cannot
// be made sets *result to 0 and the next copy is tried. Does nothing unless
// *result is a success.
void ExpandWorkFileRepeats(CSeq* seq, CSeq::FileResult* result);

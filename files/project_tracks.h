// The tracks of a project in ascending ids, for the steps that visit every
// track after a load, whether or not it is in the display order.
#pragma once

#include <vector>

#include "model/seq/seq.h"
#include "model/seq/track.h"

// With `withSpecial` the special track comes last when the project has one.
std::vector<CTrack*> ProjectTracks(CSeq* seq, bool withSpecial);

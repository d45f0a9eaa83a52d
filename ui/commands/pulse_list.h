// The pulse list of extract timing: pairs of (position in absolute samples,
// strength) one after the other. Sorting by position and the steady-beat
// filter that keeps only the pulses of one regular beat. Plain functions
// over the pairs so the command and its benchmark share them.
#pragma once

#include <cstdint>
#include <vector>

// Sorts the first `count` pairs of `pairs` by position, ascending (a Shell
// sort over whole pairs with gaps count/2, count/4, ..., 1).
void SortPulsePairs(std::int32_t* pairs, std::int32_t count);

// Looks for a steady beat in the first `count` sorted pairs: a start pulse
// in the first half of the span and a period that further pulses confirm
// within half the smallest neighbour gap. Found: the pulses before the start
// are dropped, then only pulses inside that tolerance of the running beat
// are kept, `pairs` is cut to them, `*count` is their number and the answer
// is true. Not found: false, the list unchanged.
bool FilterSteadyBeat(std::vector<std::int32_t>* pairs, std::int32_t* count);

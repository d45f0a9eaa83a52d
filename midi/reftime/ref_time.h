// Reference time (100-ns units) to a count of samples, as the time server and
// the tempo map convert audio positions. A pure function of its arguments:
// any thread.
#pragma once

#include <cstdint>

// 24 hours or more give 0x7FFFFFFF. Without rounding the count is the whole
// quotient t * rate / 10,000,000 (at or above 0x80000000: 0x7FFFFFFF; below 0:
// its low 32 bits); with rounding t * rate * 1e-7 + 0.5 in double precision,
// truncated (above 2,147,483,647: 0x7FFFFFFF; below -2,147,483,648: the
// least 32-bit count).
std::int32_t RefTimeToSampleCount(std::int64_t refTime, std::uint32_t sampleRate, bool round);

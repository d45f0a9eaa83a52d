// The signal written into float buffers that carry silence: a tiny constant,
// alternating values or noise at the configured zero-fill level, which keeps
// denormal numbers out of the filters downstream. Any thread; the sign toggle
// and the noise table are shared by all of them.
#pragma once

#include <cstdint>

// Fills `count` floats by the configured method (sample_settings.h) with
// amplitude a = the zero-fill amplitude:
// 2: +a throughout, then -a throughout in the next call, and so on (the first
//    call of the process gets +a); 3: +a and -a alternating from index 0;
// 4: a stretch of a 2048-entry noise table in [-a, a), built on first use at
//    the amplitude of that moment; any other method: zeros.
// A count of 0 or less does nothing.
void ZeroFillBuffer(float* buffer, std::int32_t count);

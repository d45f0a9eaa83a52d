// The event splitter: cuts one event of a stream in two at a time. Split
// clips, cut, create clips and insert time use it. User-interface thread.
#pragma once

#include <cstdint>

class CStream;
class CXTime;

// Cuts event `index` of `stream` at `time` (absolute); only events with a
// length of their own (audio events, shapes longer than 0) are cut. 1 when
// both parts now exist: normally one after the other in the stream; for an
// audio event of a stream that does not loop, the part from `time` on goes
// into a new stream of the same track, returned through newStream. 0 for an
// index outside the stream, an event without length or a cut that gives an
// empty part (the stream is then unchanged); also 0 when an audio event of
// a stream that does not loop was trimmed at `time` because no newStream
// was asked for, or the new stream or the second part could not be made
// (the stream then keeps the first part only).
int SplitEventAt(CStream* stream, std::int32_t index, const CXTime& time, CStream** newStream);

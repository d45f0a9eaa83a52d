// Whether a project's meters can be shown as a score at all.
#pragma once

class CSeq;

namespace notation {

// The message shown when a project has a meter the score cannot hold.
inline constexpr unsigned kIdsMeterUnsupported = 16538;

// True when some meter of the project cannot be laid out (no beats, a beat shorter than a
// thirty-second, or a measure of 128 thirty-seconds or more, measured in full width); the
// message is shown once, for the first such meter. A null project answers false.
bool MeterMapUnsupported(CSeq* seq);

}  // namespace notation

// What the sequence-to-audio bridge's sources (recordings, consolidation)
// share besides the bridge's class.
#pragma once

#include <cstdint>

#include "model/streams/stream.h"

// Text of a take file's name for a track without a name.
inline constexpr std::uint32_t kUnnamedTrackText = 26827;

inline bool IsAudioStream(CStream* stream) {
    return stream != nullptr && stream->GetStreamClass() == CStream::kClassAudio;
}

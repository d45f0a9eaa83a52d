// Writing a clip's audio into a new wave file: the clip's own format, or
// mono made stereo (each sample on both sides) or stereo made mono (the
// average of the two sides), with the clip's loop metadata and a
// broadcast-wave record when asked. Runs on the calling thread and reports
// progress to the process-wide sink.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/system/text.h"

class CAudEvent;
class CBroadcastWave;

// Frames written per block, and the bytes of the one work buffer.
inline constexpr std::int32_t kRenderBlockFrames = 32768;
inline constexpr std::size_t kRenderBufferBytes = 262144;

// Channels 0 keeps the clip's width; 1 and 2 convert a stereo or mono clip
// (a request the clip's width cannot be converted to is refused). A clip
// without a format is written as 16-bit mono PCM at `sampleRate`. With
// `slices` the file carries the clip's loop settings and those slices. False
// with the status in LastAudioError; a file begun is closed as it stands.
bool RenderEventToWaveFile(const CAudEvent* event, std::int32_t sampleRate, const WCHAR* path,
                           std::int32_t channels, const std::vector<std::int32_t>* slices,
                           const CBroadcastWave* broadcast);

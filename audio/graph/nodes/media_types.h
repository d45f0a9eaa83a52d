// Media types of the graph's pins and the in-place mono/stereo conversion of
// a float media sample. Re-entrant: any thread.
#pragma once

#include <cstdint>

#include "platform/media/media_sample.h"

// An audio media type with an 18-byte wave format: tag, bits, channels, rate;
// block align channels × 4 for float (tag 3), else channels × whole bytes.
// E_POINTER for a null type, E_OUTOFMEMORY when the format block cannot be had.
HRESULT MakeWaveType(CMediaType* type, std::uint16_t formatTag, std::uint16_t bitsPerSample,
                     std::uint16_t channels, std::uint32_t sampleRate);
HRESULT MakeFloatWaveType(CMediaType* type, std::uint16_t channels, std::uint32_t sampleRate);
HRESULT MakePcm16WaveType(CMediaType* type, std::uint16_t channels, std::uint32_t sampleRate);

// Converts the float frames of a sample between mono and stereo in place
// (to mono: the mean of both channels; to stereo: the value on both) and sets
// its data length to match. A sample waiting for its silence keeps waiting
// and only its length changes. Nothing for a null sample or equal counts;
// E_INVALIDARG for other pairs of counts or a widening that would not fit the
// buffer (the length then stays as it was).
HRESULT ConvertSampleChannels(IMediaSample* sample, std::uint32_t fromChannels,
                              std::uint32_t toChannels);

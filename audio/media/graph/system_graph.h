// The media layer's helpers for the system filter graph that offline audio
// processing and media import build: making one, and the frame size and
// the audio types of a wave format (taking graphs apart: media_graph.h). Each failing status is also left in the audio status word.
// Called on the thread that owns the graph.
#pragma once

#include <cstdint>

#include "platform/media/filter_graph.h"
#include "platform/media/media_sample.h"
#include "platform/media/wave_format.h"

// A new system filter graph asked for IGraphBuilder.
HRESULT CreateSystemFilterGraph(IGraphBuilder** graph);

// Bytes per frame: 4 per channel for float audio (tag 3), else the
// channels times the bits rounded up to whole bytes.
int GetFrameBytes(const WAVEFORMATEX* format);

class IAudioDocument;

inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0x80040200u);

// Fills `type` with an audio type: IEEE float (always 32 bits) for tag 3,
// else PCM of `bits`, or of the project's width (16 without a document)
// when `bits` is 0; tag 0xFFFE gets the 40-byte extensible block (float for
// 32 bits, PCM otherwise). A channel count of 0 leaves a partial type whose
// block alignment and byte rate are 0. E_OUTOFMEMORY without a block.
HRESULT BuildAudioMediaType(CMediaType* type, IAudioDocument* document, std::uint16_t tag,
                            std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);
// S_OK for an audio type of that tag the program's filters exchange (PCM
// 16 or 24 bits, float 32, extensible of either) with `channels` channels
// (0: any); VFW_E_INVALIDMEDIATYPE otherwise.
HRESULT CheckAudioMediaType(const AM_MEDIA_TYPE* type, std::uint16_t tag, std::uint16_t channels);

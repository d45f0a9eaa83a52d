// The surround pan mode of a graph node: how the mixer of a surround bus pans what the node
// sends it. A two-channel source is mixed in two mono passes, its channels placed apart around
// the angle by the width (spread) control: mode 2. Any other source is panned as one point and
// its width control has no effect: mode 1. The panner windows enable their width control from
// the mode, so the mixer and they read the same rule here.
#pragma once

#include <cstdint>

#include "interfaces/audio_processor.h"
#include "platform/com/hresult.h"

inline constexpr std::int32_t kSurroundPanPoint = 1;
inline constexpr std::int32_t kSurroundPanSpread = 2;

// The mode of a source of `channels` channels.
constexpr std::int32_t SurroundPanModeForChannels(std::uint32_t channels) {
    return channels == 2 ? kSurroundPanSpread : kSurroundPanPoint;
}

// The passes the mixer runs for a source of `sourceChannels` into an output of `outChannels`:
// two in the spread mode into a surround output (three channels or more), else one.
constexpr int SurroundPanPasses(std::uint32_t sourceChannels, std::uint32_t outChannels) {
    return outChannels >= 3 && SurroundPanModeForChannels(sourceChannels) == kSurroundPanSpread ? 2 : 1;
}

// The mode of a node, from the channels of its first output (what its paths carry).
// E_POINTER for a null node or out pointer; the node's failure when it has no first output.
inline HRESULT GetSurroundPanMode(IAudioProcessor* node, std::int32_t* mode) {
    if (!node || !mode)
        return E_POINTER;
    std::uint32_t channels = 0;
    if (const HRESULT hr = node->GetOutputChannels(0, &channels); FAILED(hr))
        return hr;
    *mode = SurroundPanModeForChannels(channels);
    return S_OK;
}

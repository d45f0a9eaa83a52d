// How the surround linker splits a bus's channels into plug-in instances: speaker pairs (front,
// back, side, left/right of centre) share one instance, centre, back centre and LFE each get
// their own. Pure functions over wave-format channel-mask bits; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/hresult.h"

namespace linker {

// The eleven speaker bits a linked instance can carry.
inline constexpr std::uint32_t kLinkableBits = 0x7FF;
inline constexpr std::uint32_t kGroupingFormats = 36;

struct ChannelPair {
    std::uint32_t first;
    std::uint32_t second;
    bool operator==(const ChannelPair&) const = default;
};

// The bit at which the (n+1)-th set bit among the low eleven bits of `mask` is met; 0 when
// there are fewer, or for n == 0xFFFFFFFF.
std::uint32_t NthChannelBit(std::uint32_t n, std::uint32_t mask);

// The channel groups of one surround format: with two channels per instance, its grouping
// row; with one, every bit of `busMask` alone (`channelCount` of them). E_FAIL (empty result)
// for a format outside the table or a group that comes out empty.
HRESULT GroupChannels(std::uint32_t formatId, std::uint32_t busMask, std::uint32_t channelCount,
                      std::uint32_t channelsPerInstance, std::vector<ChannelPair>* groups);

}  // namespace linker

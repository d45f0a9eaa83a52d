/*
 * Keeps one row of channel groups for each surround format and turns a format, or the bus mask
 * when each instance carries one channel, into the channel pairs given to the instances.
 * GroupChannels picks one group mask per instance, and NthChannelBit splits that mask into its
 * first and second speaker bit. Nothing is kept between calls.
 */
#include "audio/plugins/linker/linker_channel_table.h"

#include <array>

namespace linker {
namespace {

// Only the first `groups` masks of a row count; those a row does not name are zero. Rows stand in
// formatId order, because GroupChannels uses the id as index and refuses a row whose id differs.
struct GroupingRow {
    std::uint32_t formatId;
    std::uint32_t groups;
    std::array<std::uint32_t, 11> masks;
};

// Front pair 0x3, back pair 0x30, side pair 0x600, left/right of centre 0xC0; centre 0x4,
// LFE 0x8 and back centre 0x100 alone.
constexpr std::array<GroupingRow, kGroupingFormats> kRows{{
    {0, 2, {0x3, 0x8}},
    {1, 2, {0x3, 0x4}},
    {2, 3, {0x3, 0x4, 0x8}},
    {3, 2, {0x3, 0x100}},
    {4, 3, {0x3, 0x100, 0x8}},
    {5, 2, {0x3, 0x30}},
    {6, 2, {0x3, 0x30}},
    {7, 3, {0x3, 0x30, 0x8}},
    {8, 3, {0x3, 0x30, 0x8}},
    {9, 3, {0x3, 0x30, 0x8}},
    {10, 3, {0x3, 0x4, 0x100}},
    {11, 3, {0x3, 0x4, 0x100}},
    {12, 3, {0x3, 0x4, 0x100}},
    {13, 4, {0x3, 0x4, 0x100, 0x8}},
    {14, 3, {0x3, 0x30, 0x4}},
    {15, 4, {0x3, 0x30, 0x4, 0x8}},
    {16, 4, {0x3, 0x30, 0x4, 0x8}},
    {17, 4, {0x3, 0x30, 0x4, 0x8}},
    {18, 4, {0x3, 0x30, 0x4, 0x100}},
    {19, 4, {0x3, 0x30, 0x4, 0x100}},
    {20, 3, {0x3, 0x30, 0x600}},
    {21, 5, {0x3, 0x30, 0x4, 0x100, 0x8}},
    {22, 4, {0x3, 0x30, 0x600, 0x8}},
    {23, 5, {0x3, 0x30, 0x4, 0x100, 0x8}},
    {24, 4, {0x3, 0x30, 0x4, 0x600}},
    {25, 4, {0x3, 0x30, 0x4, 0xC0}},
    {26, 4, {0x3, 0x30, 0x4, 0x600}},
    {27, 5, {0x3, 0x30, 0x4, 0xC0, 0x8}},
    {28, 5, {0x3, 0x30, 0x4, 0x600, 0x8}},
    {29, 5, {0x3, 0x30, 0x4, 0x600, 0x8}},
    {30, 5, {0x3, 0x30, 0x4, 0x100, 0x600}},
    {31, 5, {0x3, 0x30, 0x4, 0xC0, 0x100}},
    {32, 5, {0x3, 0x30, 0x4, 0x100, 0x600}},
    {33, 6, {0x3, 0x30, 0x4, 0xC0, 0x100, 0x8}},
    {34, 6, {0x3, 0x30, 0x4, 0x100, 0x600, 0x8}},
    {35, 6, {0x3, 0x30, 0x4, 0x100, 0x600, 0x8}},
}};

}  // namespace

std::uint32_t NthChannelBit(std::uint32_t n, std::uint32_t mask) {
    if (n == 0xFFFFFFFFu)
        return 0;
    std::uint32_t seen = 0;
    for (std::uint32_t position = 0; position < 11; ++position) {
        const std::uint32_t bit = 1u << position;
        if ((mask & bit) == 0)
            continue;
        // Mask 0x30 with n = 1 passes 0x10 and returns 0x20; mask 0x4 with n = 1 runs out and
        // gives 0.
        if (seen++ == n)
            return bit;
    }
    return 0;
}

HRESULT GroupChannels(std::uint32_t formatId, std::uint32_t busMask, std::uint32_t channelCount,
                      std::uint32_t channelsPerInstance, std::vector<ChannelPair>* groups) {
    groups->clear();
    if (formatId >= kGroupingFormats || kRows[formatId].formatId != formatId)
        return E_FAIL;
    const GroupingRow& row = kRows[formatId];
    const bool mono = channelsPerInstance == 1;
    // With one channel per instance the row only vouches for the format: busMask 0x33 and four
    // channels give 0x1, 0x2, 0x10 and 0x20.
    const std::uint32_t count = mono ? channelCount : row.groups;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t group =
            mono ? NthChannelBit(k, busMask) & busMask : (k < row.masks.size() ? row.masks[k] : 0);
        if (group == 0)
            return E_FAIL;  // the groups found so far stay
        // A lone channel leaves `second` at 0: format 2 gives {0x1, 0x2}, {0x4, 0} and {0x8, 0}.
        groups->push_back({NthChannelBit(0, group), NthChannelBit(1, group)});
    }
    return S_OK;
}

}  // namespace linker

// The event list's view state record, little-endian, written field by field: the window
// placement of the list's frame (44 bytes, its length field 44), the number n of shown tracks
// (unsigned 32 bits) and n track positions (32 bits each), in ascending track-id order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ui/win_types.h"

inline constexpr std::uint32_t kEventListPlacementBytes = 44;
inline constexpr std::uint32_t kEventListStateHeader = 48;

struct EventListState {
    WINDOWPLACEMENT placement{};
    std::vector<std::int32_t> positions;
};

std::vector<std::uint8_t> WriteEventListState(const EventListState& state);
// Reads the placement and the count; false (nothing read) for fewer than 48 bytes.
bool ReadEventListStateHeader(const std::uint8_t* data, std::size_t size, WINDOWPLACEMENT* placement,
                              std::uint32_t* count);
// The whole record: false unless size is exactly 48 + 4 x count, computed without overflow.
bool ReadEventListState(const std::uint8_t* data, std::size_t size, EventListState* out);

// The built-in channel EQ filter: its class identifier and the numbering of its 31 parameters.
// Six bands, each with a switch, a filter type, a frequency, a width and a gain, and an output
// trim. Every parameter is normalised 0 ... 1 except the types (an enumeration 0 ... 4 in the
// order of eq_math::EqFilterType); switches are Boolean (on from 0.5). Header only.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"

inline constexpr GUID CLSID_EqFilter =
    platform::com::guidOf("5AE90B4B-442F-4E70-8EA5-0B041600BB02");

inline constexpr std::uint32_t kEqBandCount = 6;
inline constexpr std::uint32_t kEqSwitchParam = 0;      // 0 ... 5
inline constexpr std::uint32_t kEqTypeParam = 6;        // 6 ... 11
inline constexpr std::uint32_t kEqFrequencyParam = 12;  // 12 ... 17
inline constexpr std::uint32_t kEqWidthParam = 18;      // 18 ... 23
inline constexpr std::uint32_t kEqGainParam = 24;       // 24 ... 29
inline constexpr std::uint32_t kEqTrimParam = 30;       // 0.5 is 0 dB
inline constexpr std::uint32_t kEqParamCount = 31;

// Saved state: u32 version, u32 parameter count, then one little-endian float per parameter.
inline constexpr std::uint32_t kEqStateVersion = 1;
inline constexpr std::uint32_t kEqStateBytes = 8 + 4 * kEqParamCount;

// Channels processed by one filter, each alike.
inline constexpr std::uint32_t kEqMaxChannels = 8;

// The record a plug-in property window writes into a window layout: the frame's placement, the
// plug-in's class, where it lives (owner kind and id) and its position there; 72 little-endian
// bytes under the view type's tag. Reading checks the tag and the size before anything is used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/persist/legacy_file.h"
#include "platform/com/guid.h"
#include "platform/ui/win_types.h"

inline constexpr GUID kEffectPropsViewTypeGuid = platform::com::guidOf("{03822560-E0CF-11D4-9B01-006008C4F4C8}");

// The window-layout record of a property window: 72 little-endian bytes.
struct EffectPropsInstanceRecord {
    WINDOWPLACEMENT placement{};  // 44 bytes
    CLSID clsid{};
    std::uint32_t kind = 0;
    std::int32_t ownerId = -1;
    std::int32_t position = 0;

    static constexpr std::uint32_t kSize = 72;
    std::array<std::uint8_t, kSize> ToBytes() const;
    // FALSE unless exactly kSize bytes are given.
    BOOL FromBytes(const std::uint8_t* bytes, std::size_t size);
};

// Reads the record of a view record with this tag and length; FALSE (nothing read) for another
// tag or size, FALSE when the file ends early.
BOOL ReadEffectPropsInstance(CFile* file, const GUID* tag, std::uint32_t length, EffectPropsInstanceRecord* out);

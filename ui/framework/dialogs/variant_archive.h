// The byte form in which a generic property page saves its values: per value a u16 variant
// type, then VT_BOOL as i16, VT_I4 as i32, VT_R4 as f32, VT_R8 as f64, VT_BSTR as a u32 unit
// count and that many UTF-16LE units; VT_EMPTY has no value bytes. Little-endian throughout.
// Readers bound every count by the bytes left, so a cut or forged stream fails cleanly.
// Any thread (pure functions over the caller's objects).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/com/stream.h"
#include "platform/com/variant.h"

namespace vexil_dialogs {

// Appends one value; FALSE (nothing appended) for a variant type the form does not carry.
bool AppendArchiveVariant(std::vector<std::uint8_t>& out, const VARIANT& value);

// Reads one value from the stream's current position. `left` holds the bytes that remain in
// the stream and is reduced by what was read. FALSE for a cut value, an unknown type or a
// failing stream; `out` is then VT_EMPTY. `out` is cleared first.
bool ReadArchiveVariant(IStream* stream, std::uint64_t& left, VARIANT* out);

// The bytes between the stream's position and its end (0 when the stream cannot tell).
std::uint64_t BytesLeftInStream(IStream* stream);

}  // namespace vexil_dialogs

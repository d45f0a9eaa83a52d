// Memory streams that own their bytes, for building and checking stream
// contents inside the program and in tests. Any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/com/stream.h"

namespace platform::com {

// A memory stream that owns its bytes, starting with a copy of `initial`,
// positioned at 0.
HRESULT CreateMemoryStream(std::span<const std::uint8_t> initial, IStream** ppstm);
inline HRESULT CreateMemoryStream(IStream** ppstm) {
    return CreateMemoryStream({}, ppstm);
}

// A copy of all bytes of a stream made by CreateMemoryStream or
// CreateStreamOnHGlobal; E_INVALIDARG for any other stream.
HRESULT GetMemoryStreamBytes(IStream* stream, std::vector<std::uint8_t>* out);

}  // namespace platform::com

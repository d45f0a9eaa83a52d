// Small helpers that the chunk persistence code uses on any IStream: whole
// reads and writes that treat a short count as a failure, positions, and the
// number of bytes left before the end. Stateless; any thread that owns the stream.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/com/stream.h"

// Integers are exchanged as their memory image; the stored form is little-endian.
static_assert(std::endian::native == std::endian::little,
              "persisted integers are exchanged as little-endian memory images");

namespace persist_io {

// Reads exactly cb bytes. A stream failure is passed on; a short count is
// STG_E_READFAULT, so that a truncated stream never yields half-filled fields.
inline HRESULT ReadExact(IStream* stream, void* pv, ULONG cb) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(pv, cb, &got);
    if (FAILED(hr))
        return hr;
    return got == cb ? S_OK : STG_E_READFAULT;
}

// Writes exactly cb bytes. A stream failure is passed on; a short count is
// STG_E_WRITEFAULT.
HRESULT WriteExact(IStream* stream, const void* pv, ULONG cb);

HRESULT GetPosition(IStream* stream, std::uint64_t* position);
HRESULT SeekTo(IStream* stream, std::uint64_t position);
HRESULT SeekBy(IStream* stream, std::int64_t move);

// Bytes between the current position and the end of the stream (0 when the
// position is past the end). Fails when the stream cannot tell its size.
HRESULT BytesLeft(IStream* stream, std::uint64_t* left);

}  // namespace persist_io

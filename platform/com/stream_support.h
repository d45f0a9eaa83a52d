// Helpers the stream implementations of this folder share: seek arithmetic,
// CopyTo through Read and Write, and filling the Stat record. Internal to
// platform/com; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/stream.h"

namespace platform::com::stream_support {

// New position for a seek, or false when it would fall before 0, overflow or
// the origin is unknown.
bool seekTarget(std::uint64_t pos, std::uint64_t size, std::int64_t move, DWORD origin,
                std::uint64_t* out);

// Copies up to cb bytes from `from` to `to` through Read and Write (so that
// it also works into a clone of the source) and reports both counts.
HRESULT copyStream(IStream* from, IStream* to, std::uint64_t cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten);

// A stream's Stat record; the name (when given and not refused by the flags)
// is a CoTaskMemAlloc copy.
HRESULT fillStat(STATSTG* st, DWORD flags, std::uint64_t size, DWORD mode,
                 const std::u16string* name);

}  // namespace platform::com::stream_support

// The answers that the host context's map faces and a private document's
// map views share: forwarding to a project's time server, and the marker
// queries over a marker map. Plug-in threads; no lock (the maps are read as
// the model allows).
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/system/win_scalars.h"

class CMarkerMap;
struct ITimeServer;
struct MfxTimeRecord;

namespace mfx_host {

// A whole tick as 48.16 ticks, and 48.16 ticks rounded to a whole tick.
constexpr std::int64_t TickToUTicks(std::int32_t tick) {
    return static_cast<std::int64_t>(tick) * 65536;
}
constexpr std::int32_t UTicksToTick(std::int64_t uticks) {
    return static_cast<std::int32_t>((uticks >> 16) + ((uticks >> 15) & 1));
}

// The time server's face of that interface; null without a server or when
// it does not offer it.
template <class I>
platform::com::ComPtr<I> ServerFace(ITimeServer* server);

std::int32_t FindMarkerIndex(const CMarkerMap* map, std::int32_t tick);
std::int32_t GetMarkerCount(const CMarkerMap* map);
HRESULT GetMarker(const CMarkerMap* map, std::int32_t index, std::int32_t* time,
                  std::int32_t* format, WCHAR** name);
HRESULT GetPitchAtTime(const CMarkerMap* map, const MfxTimeRecord* time, std::int32_t* pitch);

}  // namespace mfx_host

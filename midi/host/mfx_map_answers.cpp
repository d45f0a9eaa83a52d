#include "midi/host/mfx_map_answers.h"

#include <cstring>

#include "interfaces/mfx_host.h"
#include "interfaces/mfx_maps.h"
#include "interfaces/mfx_time.h"
#include "interfaces/time_server.h"
#include "model/time/marker_map.h"
#include "model/time/xtime.h"
#include "platform/com/task_mem.h"

namespace mfx_host {

template <class I>
platform::com::ComPtr<I> ServerFace(ITimeServer* server) {
    platform::com::ComPtr<I> face;
    if (server)
        server->QueryInterface(platform::com::uuidof<I>(), platform::com::ppvArg(face.GetAddressOf()));
    return face;
}
template platform::com::ComPtr<IMfxTempoMap> ServerFace<IMfxTempoMap>(ITimeServer*);
template platform::com::ComPtr<IMfxMeterMap> ServerFace<IMfxMeterMap>(ITimeServer*);
template platform::com::ComPtr<IMfxTimeConverter> ServerFace<IMfxTimeConverter>(ITimeServer*);

std::int32_t FindMarkerIndex(const CMarkerMap* map, std::int32_t tick) {
    return map ? map->FindMarkerAtOrBefore(TickToUTicks(tick)) : 0;
}

std::int32_t GetMarkerCount(const CMarkerMap* map) {
    return map ? map->GetCount() : 0;
}

HRESULT GetMarker(const CMarkerMap* map, std::int32_t index, std::int32_t* time,
                  std::int32_t* format, WCHAR** name) {
    const CMarker* marker = map ? map->GetMarker(index) : nullptr;
    if (!marker)
        return E_INVALIDARG;
    if (!time || !format || !name)
        return E_POINTER;
    *name = nullptr;
    switch (marker->kind) {
        case CMarker::kMusical:
            *time = UTicksToTick(map->GetMarkerTicks(*marker));
            *format = kMfxMarkerTicks;
            break;
        case CMarker::kSmpteLocked:
            *time = static_cast<std::int32_t>(static_cast<std::uint32_t>(marker->time));
            *format = kMfxMarkerFrames;
            break;
        case CMarker::kAbsolute:
            *time = static_cast<std::int32_t>(static_cast<std::uint32_t>(marker->time));
            *format = kMfxMarkerSamples;
            break;
        default:
            return E_FAIL;
    }
    // An unnamed marker gives no text, and says so.
    if (marker->name.IsEmpty())
        return E_FAIL;
    const std::size_t units = static_cast<std::size_t>(marker->name.GetLength()) + 1;
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc(units * sizeof(WCHAR)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, marker->name.GetString(), units * sizeof(WCHAR));
    *name = copy;
    return S_OK;
}

HRESULT GetPitchAtTime(const CMarkerMap* map, const MfxTimeRecord* time, std::int32_t* pitch) {
    if (!time || !pitch)
        return E_POINTER;
    if (!map)
        return E_FAIL;
    CXTime at(map->GetTimeServer(), std::int32_t{0});
    at.SetFromMfxTime(*time);
    const std::int64_t uticks = TickToUTicks(at.GetTick());
    *pitch = map->GetProjectPitch();
    const int count = map->GetCount();
    if (count == 0)
        return S_OK;
    int i = map->FindMarkerAtOrBefore(uticks);
    // Before the first marker no marker is in force: the project's pitch.
    if (map->GetMarkerTicks(*map->GetMarker(i)) > uticks)
        return S_OK;
    for (; i >= 0; --i) {
        const std::int32_t p = map->GetMarker(i)->pitch;
        if (p != -1) {
            *pitch = p;
            break;
        }
    }
    return S_OK;
}

}  // namespace mfx_host

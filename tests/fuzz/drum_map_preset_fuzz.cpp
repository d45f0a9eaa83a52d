// A drum-map preset stream: the drum map's chunk, then the destinations'
// chunk, read into fresh objects as the per-project host reads a preset. A
// map that loaded must route a window within the byte ranges and save.
#include "midi/host/drum_map.h"
#include "midi/mfx/midi_event_queue.h"
#include "model/project/destinations.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::com::ComPtr<CDrumMap> map;
    map.Attach(CDrumMap::Create());
    CDestinations destinations(nullptr);
    auto stream = fuzz::StreamOf({data, size});
    if (FAILED(map->Load(stream.Get())))
        return 0;
    destinations.Load(stream.Get());
    std::int32_t count = 0;
    FUZZ_CHECK(SUCCEEDED(map->GetEntryCount(&count)) && count >= 0);
    for (std::int32_t i = 0; i < count; ++i) {
        DrumMapKey key;
        DrumMapEntry entry;
        if (FAILED(map->GetEntryAt(i, &key, &entry)))
            continue;
        FUZZ_CHECK(entry.channel <= 15 && entry.note <= 127);
        FUZZ_CHECK(entry.velocityOffset >= -127 && entry.velocityOffset <= 127);
        FUZZ_CHECK(entry.velocityScale >= 0.095f && entry.velocityScale <= 5.0f);
    }
    auto saved = fuzz::StreamOf({});
    FUZZ_CHECK(SUCCEEDED(map->Save(saved.Get(), TRUE)));
    return 0;
}

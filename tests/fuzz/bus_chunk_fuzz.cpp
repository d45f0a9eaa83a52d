// The saved chunk of an audio bus, read into a new aux bus with its own
// mixer and effects chain.
#include <memory>

#include "audio/graph/audio_bus.h"
#include "audio/plugins/chain/effects_bin.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::unique_ptr<CAudioBus> MakeFuzzBus() {
    RegisterBusEffectsChains();
    CAudioBus* made = nullptr;
    FUZZ_CHECK(SUCCEEDED(CAudioBus::Create(&made, nullptr, 1, 0)));
    return std::unique_ptr<CAudioBus>(made);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Image saved = fuzz::ReadSaveReadBack(
        std::span<const std::uint8_t>(data, size), MakeFuzzBus,
        [](auto& bus, IStream* stream) { return bus->GetPersistStream()->Load(stream); },
        [](auto& bus, IStream* stream) { return bus->GetPersistStream()->Save(stream, FALSE); });
    (void)saved;
    return 0;
}

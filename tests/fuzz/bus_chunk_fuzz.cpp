// The saved chunk of an audio bus, read into an aux bus whose mixer and
// effects chain are plain nodes (their own chunks are node chunks).
#include <memory>

#include "audio/graph/audio_bus.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

class BusFuzzInnerNode final : public CAudioProcessor {
public:
    HRESULT PutInput(std::uint32_t, IMediaSample*) override { return S_OK; }
    HRESULT GetOutput(std::uint32_t, IMediaSample** sample) override {
        *sample = nullptr;
        return S_FALSE;
    }
};

struct BusFuzzSubject {
    BusFuzzSubject() {
        CAudioBus* made = nullptr;
        FUZZ_CHECK(SUCCEEDED(CAudioBus::Create(&made, nullptr, 1, 0)));
        bus.reset(made);
        bus->SetInnerNodes({&mixer, &bin});
    }
    BusFuzzInnerNode mixer;
    BusFuzzInnerNode bin;
    std::unique_ptr<CAudioBus> bus;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Image saved = fuzz::ReadSaveReadBack(
        std::span<const std::uint8_t>(data, size), [] { return std::make_unique<BusFuzzSubject>(); },
        [](auto& s, IStream* stream) { return s->bus->GetPersistStream()->Load(stream); },
        [](auto& s, IStream* stream) { return s->bus->GetPersistStream()->Save(stream, FALSE); });
    (void)saved;
    return 0;
}

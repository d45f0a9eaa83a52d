// The saved state of a surround-linker wrapper, read into a fresh wrapper on a 5.1 bus; the
// instance states it keeps back are applied as the host would.
#include <memory>

#include "tests/fuzz/linker_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto load = [](auto& wrapper, IStream* stream) {
        const HRESULT hr = wrapper->persist->Load(stream);
        if (SUCCEEDED(hr))
            wrapper->linker->ApplyPendingStates();
        return hr;
    };
    const fuzz::Image saved = fuzz::ReadSaveReadBack(
        std::span<const std::uint8_t>(data, size), [] { return std::make_unique<fuzz::LinkedWrapper>(); },
        load, [](auto& wrapper, IStream* stream) { return wrapper->persist->Save(stream, FALSE); });
    (void)saved;
    return 0;
}

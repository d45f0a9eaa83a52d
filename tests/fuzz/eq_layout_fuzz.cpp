// A stored EQ layout (its chunk with nested view and hidden parameters) read into a fresh
// layout; one that loads must save, read back and save the same bytes again.
#include <memory>

#include "audio/plugins/eq/eq_proxy_data.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ReadSaveReadBack(
        {data, size}, [] { return std::make_unique<CEqProxyData>(); },
        [](auto& layout, IStream* s) { return layout->Load(s); },
        [](auto& layout, IStream* s) { return layout->Save(s, TRUE); });
    return 0;
}

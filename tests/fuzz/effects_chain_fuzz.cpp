// The saved chunk of a bus's effects chain with its nested plug-in records,
// read into a new chain (no project: the plug-ins it names stay unmade and
// are dropped when the load completes), completed, saved and read back.
#include <memory>

#include "audio/plugins/chain/effects_bin.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::unique_ptr<CEffectsBin> MakeFuzzChain() {
    CEffectsBin* made = nullptr;
    FUZZ_CHECK(SUCCEEDED(CEffectsBin::Create(&made, nullptr, 2)));
    return std::unique_ptr<CEffectsBin>(made);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Image saved = fuzz::ReadSaveReadBack(
        std::span<const std::uint8_t>(data, size), MakeFuzzChain,
        [](auto& chain, IStream* stream) {
            HRESULT hr = chain->GetPersistStream()->Load(stream);
            if (SUCCEEDED(hr))
                hr = chain->CompleteLoad();
            return hr;
        },
        [](auto& chain, IStream* stream) { return chain->GetPersistStream()->Save(stream, FALSE); });
    (void)saved;
    return 0;
}

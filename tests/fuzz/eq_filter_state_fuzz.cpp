// The EQ filter's saved state read into fresh parameter values; one that loads must save,
// read back and save the same bytes again.
#include <memory>

#include "audio/plugins/eq/filter/eq_filter_params.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ReadSaveReadBack(
        {data, size}, [] { return std::make_unique<EqFilterParams>(); },
        [](auto& params, IStream* s) { return params->Load(s); },
        [](auto& params, IStream* s) { return params->Save(s); });
    return 0;
}

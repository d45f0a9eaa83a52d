// A soft-synth rack's saved form: the synth list, then the rack chunk, read
// into a fresh rack as a project's topology record reads them. Whatever was
// read must write out again and read back as the same number of synths.
#include <memory>

#include "foundation/persist/persist_ddx.h"
#include "midi/host/synth_rack.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct RackDeleter {
    void operator()(CSynthRack* rack) const { rack->Destroy(); }
};
using Rack = std::unique_ptr<CSynthRack, RackDeleter>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Rack rack{new CSynthRack(nullptr)};
    auto stream = fuzz::StreamOf({data, size});
    {
        CPersistDDX ddx(stream.Get(), FALSE, TRUE);
        if (FAILED(rack->ExchangeSynthList(&ddx)))
            return 0;
    }
    rack->GetRackChunk()->Load(stream.Get());
    std::int32_t count = 0;
    FUZZ_CHECK(SUCCEEDED(rack->GetCount(&count)) && count >= 0);
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t freeze = -1;
        FUZZ_CHECK(SUCCEEDED(rack->GetFreezeState(i, &freeze)));
        FUZZ_CHECK(rack->GetSynth(i) == nullptr);
    }

    auto saved = fuzz::StreamOf({});
    {
        CPersistDDX ddx(saved.Get(), TRUE, TRUE);
        FUZZ_CHECK(SUCCEEDED(rack->ExchangeSynthList(&ddx)));
    }
    FUZZ_CHECK(SUCCEEDED(rack->GetRackChunk()->Save(saved.Get(), TRUE)));
    FUZZ_CHECK(SUCCEEDED(saved->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr)));
    Rack again{new CSynthRack(nullptr)};
    {
        CPersistDDX ddx(saved.Get(), FALSE, TRUE);
        FUZZ_CHECK(SUCCEEDED(again->ExchangeSynthList(&ddx)));
    }
    FUZZ_CHECK(SUCCEEDED(again->GetRackChunk()->Load(saved.Get())));
    std::int32_t back = 0;
    FUZZ_CHECK(SUCCEEDED(again->GetCount(&back)) && back == count);
    return 0;
}

// The stored effect chain of strip data, read into a chain that makes every
// plug-in it is asked for (one in three stands in as a placeholder). The
// first byte picks the record layout and the remap mode.
#include "model/seq/fx_chain_records.h"
#include "platform/com/memory_stream.h"
#include "tests/support/fake_fx_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    platform::com::ComPtr<IStream> stream;
    if (FAILED(platform::com::CreateMemoryStream({data + 1, size - 1}, stream.GetAddressOf())))
        return 0;
    vexil_test::FakeFxChain chain;
    LoadFxChain(nullptr, stream.Get(), (mode & 4) ? nullptr : &chain, 1, 1, mode % 3,
                (mode & 8) ? FALSE : TRUE, kFxLoadStateNow);
    return 0;
}

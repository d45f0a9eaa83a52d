// Reads arbitrary bytes as a saved effect event (chunk 0x6004). Whatever
// loads must save, load back and save again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "midi/mfx/mfx_event.h"
#include "platform/com/memory_stream.h"

namespace {

using platform::com::ComPtr;

ComPtr<IStream> StreamOf(std::span<const std::uint8_t> bytes) {
    ComPtr<IStream> s;
    if (FAILED(platform::com::CreateMemoryStream(bytes, s.ReleaseAndGetAddressOf())))
        std::abort();
    return s;
}

std::vector<std::uint8_t> SaveOrAbort(CMfxEvent& e) {
    ComPtr<IStream> s = StreamOf({});
    std::vector<std::uint8_t> out;
    if (e.Save(s.Get(), TRUE) != S_OK || FAILED(platform::com::GetMemoryStreamBytes(s.Get(), &out)))
        std::abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CMfxEvent event;
    if (FAILED(event.Load(StreamOf({data, size}).Get())))
        return 0;
    const std::vector<std::uint8_t> first = SaveOrAbort(event);
    CMfxEvent back(kMfxController);
    if (back.Load(StreamOf(first).Get()) != S_OK)
        std::abort();
    if (SaveOrAbort(back) != first)
        std::abort();
    return 0;
}

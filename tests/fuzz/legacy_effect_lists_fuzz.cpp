// The effect lists of older project bodies (buses, then tracks; or hardware
// outputs), read through a project's audio bridge. Byte 0: bit 0 picks the
// output list, bit 1 the older record form. Whatever the lists hold, reading
// ends with a file result and never reads past the input.
#include "audio/data/seq_aud_bridge.h"
#include "platform/com/memory_stream.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/track_project.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    platform::com::ComPtr<IStream> stream;
    if (FAILED(platform::com::CreateMemoryStream({data + 1, size - 1}, stream.GetAddressOf())))
        return 0;
    track_fuzz::Project project;
    FUZZ_CHECK(project.seq != nullptr);
    CSeqAudBridge* bridge = CSeqAudBridge::Create(project.seq);
    FUZZ_CHECK(bridge != nullptr);
    const BOOL variant = (mode & 2) ? FALSE : TRUE;
    const std::int32_t result = (mode & 1) ? bridge->ReadLegacyOutputEffects(stream.Get(), variant)
                                           : bridge->ReadLegacyEffectLists(stream.Get(), variant);
    FUZZ_CHECK(result > 0 && result <= 21);
    LARGE_INTEGER zero{};
    ULARGE_INTEGER at{};
    FUZZ_CHECK(SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &at)));
    FUZZ_CHECK(at.QuadPart <= size - 1);
    CSeqAudBridge::Delete(bridge);
    return 0;
}

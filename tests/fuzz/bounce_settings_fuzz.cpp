// A bounce settings chunk read into a fresh record; what loads must save and
// read back to the same bytes.
#include <memory>

#include "tests/fuzz/fuzz_support.h"
#include "ui/commands/bounce_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ReadSaveReadBack(
        {data, size}, [] { return std::make_unique<BOUNCE_SETTINGS>(); },
        [](auto& s, IStream* stream) { return s->Load(stream); },
        [](auto& s, IStream* stream) { return s->Save(stream, FALSE); });
    return 0;
}

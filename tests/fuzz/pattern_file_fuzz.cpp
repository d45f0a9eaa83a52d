// An event-pattern file (chunk 0x6003 with its nested effect events, read by
// the MIDI engine's event class). Whatever loads must save, load back and
// save again to the same bytes.
#include <memory>

#include "midi/mfx/mfx_pattern_event.h"
#include "model/project/j5_pattern.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SetPatternEventFactory(&GetMfxPatternEventFactory());
    fuzz::ReadSaveReadBackChunk({data, size}, [] { return std::make_unique<CJ5Pattern>(0, 1); });
    return 0;
}

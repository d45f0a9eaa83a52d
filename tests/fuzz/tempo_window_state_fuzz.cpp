// The tempo window's saved record: the first byte picks the current or the older form, the rest
// is the record. What reads has its zooms in 1..100 and no negative column width, and its
// current form reads back and writes the same bytes again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "ui/views/time/tempo_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const GUID& format = (data[0] & 1) ? kTempoOldStateGuid : kTempoStateGuid;
    CTempoWindowState state;
    if (!ReadTempoWindowState(format, data + 1, size - 1, &state))
        return 0;
    FUZZ_CHECK(state.zoom >= 1 && state.zoom <= 100);
    FUZZ_CHECK(state.tempoPerPixel >= 1 && state.tempoPerPixel <= 100);
    FUZZ_CHECK(state.graphWidth >= 0 && state.listWidth >= 0);
    FUZZ_CHECK(state.hasColumns == (format == kTempoStateGuid));
    const std::vector<std::uint8_t> saved = WriteTempoWindowState(state);
    FUZZ_CHECK(saved.size() == CTempoWindowState::kSize);
    CTempoWindowState again;
    FUZZ_CHECK(ReadTempoWindowState(kTempoStateGuid, saved.data(), saved.size(), &again));
    FUZZ_CHECK(WriteTempoWindowState(again) == saved);
    return 0;
}

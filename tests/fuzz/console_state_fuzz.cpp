// Fuzz target of the console window's state record: any bytes are read whole into a fresh layout
// manager. A refused record changes nothing that a later read depends on; a taken one is written
// again from its parts, read into another manager and written to the same bytes.
#include <cstddef>
#include <cstdint>

#include "foundation/persist/legacy_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/ui/views/console/console_fakes.h"
#include "ui/views/console/console_state_record.h"
#include "ui/views/console/mixer_manager.h"

namespace {

constexpr std::array<std::uint32_t, 3> kConsolePaneBytes = {100, 84, 84};

// The record again from a manager and the parts read with it.
fuzz::Image WriteConsoleRecord(CMixerManager& m, const console_state::Parts& parts) {
    auto stream = fuzz::StreamOf({});
    CFile file(stream.Get());
    FUZZ_CHECK(console_state::WriteHead(&file, parts.extraCount) == S_OK);
    FUZZ_CHECK(m.Save(&file, FALSE, 0) == S_OK);
    FUZZ_CHECK(console_state::WriteSpareWords(&file, console_state::kSpareHeadWords) == S_OK);
    std::uint8_t block[console_state::kBlockBytes];
    console_state::EncodeBlock(parts.block, block);
    FUZZ_CHECK(file.Write(block, sizeof block) == S_OK);
    for (const auto& pane : parts.panes)
        FUZZ_CHECK(file.Write(pane.data(), static_cast<std::uint32_t>(pane.size())) == S_OK);
    for (std::uint32_t i = 1; i <= parts.extraCount; ++i)
        FUZZ_CHECK(m.Save(&file, FALSE, static_cast<int>(i)) == S_OK);
    return fuzz::BytesOf(stream.Get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    console_test::FakeFrame frame;
    const std::span<const std::uint8_t> input(data, size);
    CMixerManager first(&frame);
    console_state::Parts parts;
    if (FAILED(console_state::ReadRecord(input, &first, kConsolePaneBytes, &parts)))
        return 0;
    const fuzz::Image once = WriteConsoleRecord(first, parts);
    CMixerManager second(&frame);
    console_state::Parts again;
    FUZZ_CHECK(console_state::ReadRecord(once, &second, kConsolePaneBytes, &again) == S_OK);
    FUZZ_CHECK(WriteConsoleRecord(second, again) == once);
    return 0;
}

// Fuzz target of the console's layout record: any bytes are read as record 0 with its strip
// section into a fresh layout manager; a record it takes must save, read back into another
// manager and save to the same bytes. A refused record must leave the manager as it was.
#include <cstddef>
#include <cstdint>

#include "foundation/persist/legacy_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/ui/views/console/console_fakes.h"
#include "ui/views/console/mixer_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    console_test::FakeFrame frame;
    frame.topology.knowsAll = true;
    const std::span<const std::uint8_t> input(data, size);
    auto save = [](CMixerManager& m, IStream* s) {
        CFile file(s);
        return m.Save(&file, TRUE, 0);
    };
    CMixerManager untouched(&frame);
    auto before = fuzz::StreamOf({});
    FUZZ_CHECK(save(untouched, before.Get()) == S_OK);
    {
        CFile file(fuzz::StreamOf(input).Get());
        if (FAILED(untouched.Load(&file, TRUE, 0))) {
            auto after = fuzz::StreamOf({});
            FUZZ_CHECK(save(untouched, after.Get()) == S_OK);
            FUZZ_CHECK(fuzz::BytesOf(after.Get()) == fuzz::BytesOf(before.Get()));
        }
    }
    fuzz::ReadSaveReadBack(
        input, [&] { return std::make_unique<CMixerManager>(&frame); },
        [](auto& m, IStream* s) {
            CFile file(s);
            return m->Load(&file, TRUE, 0);
        },
        [&](auto& m, IStream* s) { return save(*m, s); });
    return 0;
}

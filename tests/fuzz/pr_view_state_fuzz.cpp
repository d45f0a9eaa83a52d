// A piano roll window state read under one of its five layouts (the first byte picks the
// layout, the next four give the stored size); what reads must write as the current layout and
// read back to the same bytes.
#include <memory>

#include "foundation/persist/legacy_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/views/midi/pr_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5)
        return 0;
    const GUID layouts[5] = {kPianoRollStateGuidA, kPianoRollStateGuidB, kPianoRollStateGuidC,
                             kPianoRollStateGuidD, kPianoRollStateGuidE};
    const GUID& guid = layouts[data[0] % 5];
    const std::uint32_t stated = std::uint32_t{data[1]} | (std::uint32_t{data[2]} << 8) |
                                 (std::uint32_t{data[3]} << 16) | (std::uint32_t{data[4]} << 24);
    auto in = fuzz::StreamOf({data + 5, size - 5});
    CFile inFile(in.Get());
    CPianoRollState state;
    if (!ReadPianoRollState(inFile, guid, stated, 400, 7, state))
        return 0;
    CRecentPatternList none(10);
    CRecentPatternList& recent = state.recent ? *state.recent : none;
    auto out1 = fuzz::StreamOf({});
    CFile file1(out1.Get());
    FUZZ_CHECK(WritePianoRollState(file1, state, recent));
    const fuzz::Image saved = fuzz::BytesOf(out1.Get());

    auto back = fuzz::StreamOf(saved);
    CFile backFile(back.Get());
    CPianoRollState again;
    FUZZ_CHECK(ReadPianoRollState(backFile, kPianoRollStateGuidA,
                                  static_cast<std::uint32_t>(saved.size()), 400, 7, again));
    CRecentPatternList none2(10);
    auto out2 = fuzz::StreamOf({});
    CFile file2(out2.Get());
    FUZZ_CHECK(WritePianoRollState(file2, again, again.recent ? *again.recent : none2));
    FUZZ_CHECK(fuzz::BytesOf(out2.Get()) == saved);
    return 0;
}

// An effects-bin drag block from anywhere. Only a block this process wrote for a live chain may
// be taken, whole: any other bytes (short, another process's tag, an unknown chain) are refused
// and leave the reader's output untouched. A taken block names the live chain and writes back to
// the same bytes, apart from the name field's last byte, which always ends the name.
#include <cstring>

#include "tests/fuzz/fuzz_support.h"
#include "ui/views/console/fx_drag_block.h"

namespace {

// A chain this target makes live; its address is all the reader compares.
class Chain {} g_chain;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    IFxChain* live = reinterpret_cast<IFxChain*>(&g_chain);
    fx_drag::AddLiveChain(live);
    fx_drag::Block out;
    out.index = -7;
    const BOOL taken = fx_drag::ReadBlock(data, size, &out);
    if (!taken) {
        FUZZ_CHECK(out.index == -7 && out.chain == nullptr);
    } else {
        FUZZ_CHECK(size >= fx_drag::kBlockSize);
        FUZZ_CHECK(out.chain == live && out.index >= 0);
        FUZZ_CHECK(out.record.name[sizeof out.record.name - 1] == 0);
        const std::vector<std::uint8_t> again = fx_drag::WriteBlock(out);
        FUZZ_CHECK(again.size() == fx_drag::kBlockSize);
        std::vector<std::uint8_t> expected(data, data + fx_drag::kBlockSize);
        expected[12 + 20 + 127] = 0;
        // The surround field is a flag: any non-zero value writes back as 1.
        const bool surround = expected[200] | expected[201] | expected[202] | expected[203];
        expected[200] = surround ? 1 : 0;
        expected[201] = expected[202] = expected[203] = 0;
        FUZZ_CHECK(again == expected);
    }
    // A block written by this process for the live chain is always taken back as it was.
    fx_drag::Block mine;
    mine.chain = live;
    mine.index = static_cast<std::int32_t>(size % 5);
    mine.kind = size % 2;
    std::memcpy(mine.record.name, data, std::min<std::size_t>(size, sizeof mine.record.name - 1));
    const std::vector<std::uint8_t> bytes = fx_drag::WriteBlock(mine);
    fx_drag::Block back;
    FUZZ_CHECK(fx_drag::ReadBlock(bytes.data(), bytes.size(), &back));
    FUZZ_CHECK(back.index == mine.index && back.kind == mine.kind && back.chain == live);
    FUZZ_CHECK(std::memcmp(back.record.name, mine.record.name, sizeof mine.record.name) == 0);
    fx_drag::RemoveLiveChain(live);
    return 0;
}

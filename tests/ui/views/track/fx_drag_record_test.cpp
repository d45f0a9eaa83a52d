// The effect drag record: it goes through unchanged inside this process, and a cut, overlong or
// foreign record is refused before any of it is used.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/com/guid.h"
#include "tests/support/fake_fx_chain.h"
#include "ui/views/track/tv_fx_drag_record.h"

namespace {

// The test takes one record through WriteFxDragRecord and ReadFxDragRecord, then hands the reader
// spoiled copies of the same bytes. The chain travels as a number, so it is cast back to a pointer
// and compared with the object's address. The refusals need both a false return and an untouched
// output, because a caller may already hold values there.
TEST(FxDragRecordTest, OwnRecordReadsBackAndOthersAreRefused) {
    vexil_test::FakeFxChain chain;
    PlugInRef ref{};
    ref.clsid = platform::com::guidOf("0C0E1A01-0000-4000-8000-000000000002");
    // Five bytes are the four letters and the closing zero that EXPECT_STREQ needs.
    std::memcpy(ref.name, "Echo", 5);
    const std::vector<std::uint8_t> own = WriteFxDragRecord(&chain, 2, 1, ref, true);
    ASSERT_EQ(own.size(), sizeof(TVFxDragRecord));
    TVFxDragRecord read;
    ASSERT_TRUE(ReadFxDragRecord(own.data(), own.size(), &read));
    EXPECT_EQ(reinterpret_cast<IFxChain*>(static_cast<std::uintptr_t>(read.chain)), &chain);
    EXPECT_EQ(read.position, 2);
    EXPECT_EQ(read.kind, 1);
    EXPECT_EQ(read.ref.clsid, ref.clsid);
    EXPECT_STREQ(read.ref.name, "Echo");
    EXPECT_EQ(read.notSynthHost, 1);

    std::vector<std::uint8_t> foreign = own;
    foreign[0] ^= 0x5A;  // another process's identity
    std::vector<std::uint8_t> longer = own;
    longer.push_back(0);
    struct Case {
        const char* what;
        const std::uint8_t* data;
        std::size_t size;
    };
    // Each case spoils one thing only: "null" keeps the right size and "empty" keeps a good
    // pointer.
    const Case refused[] = {
        {"cut", own.data(), own.size() - 1},
        {"overlong", longer.data(), longer.size()},
        {"foreign", foreign.data(), foreign.size()},
        {"empty", own.data(), 0},
        {"null", nullptr, sizeof(TVFxDragRecord)},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        TVFxDragRecord out;
        // 77 differs from the record's position 2, so a partial write would show.
        out.position = 77;
        EXPECT_FALSE(ReadFxDragRecord(c.data, c.size, &out));
        EXPECT_EQ(out.position, 77);  // left alone
    }
    EXPECT_NE(FxDragProcessToken(), 0u);
}

}  // namespace

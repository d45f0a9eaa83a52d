// Length-prefixed sections patched after their contents are written.
#include "foundation/persist/section_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/com/memory_stream.h"

namespace {

// The return value rules out ASSERT_EQ, which needs a void function, so a failed read is reported
// with EXPECT_EQ and the test goes on with whatever is in out.
std::vector<std::uint8_t> bytesOf(IStream* s) {
    std::vector<std::uint8_t> out;
    EXPECT_EQ(S_OK, platform::com::GetMemoryStreamBytes(s, &out));
    return out;
}

void put(IStream* s, std::vector<std::uint8_t> bytes) {
    ULONG n = 0;
    ASSERT_EQ(S_OK, s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n));
}

TEST(SectionRecord, NestedSectionsPatchTheirLengths) {
    platform::com::ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, platform::com::CreateMemoryStream(stream.ReleaseAndGetAddressOf()));
    put(stream.Get(), {0xAA, 0xBB});

    SectionRecord outer, inner;
    InitSection(&outer, stream.Get());
    InitSection(&inner, stream.Get());
    EXPECT_EQ(0u, outer.open);
    ASSERT_EQ(S_OK, BeginSection(&outer));
    EXPECT_EQ(1u, outer.open);
    // Two bytes are already in the stream and the length field takes four, so the contents start
    // at 2 + 4 = 6.
    EXPECT_EQ(6u, outer.start);
    put(stream.Get(), {1});
    ASSERT_EQ(S_OK, BeginSection(&inner));
    put(stream.Get(), {2, 3, 4});
    ASSERT_EQ(S_OK, EndSection(&inner));
    EXPECT_EQ(3u, inner.length);
    ASSERT_EQ(S_OK, EndSection(&outer));
    EXPECT_EQ(0u, outer.open);
    // The outer length counts its own byte, the inner length field and the inner contents, 1 + 4 +
    // 3 = 8, but not its own length field.
    EXPECT_EQ(8u, outer.length);
    put(stream.Get(), {0xCC});  // the stream is back at its end

    EXPECT_EQ((std::vector<std::uint8_t>{0xAA, 0xBB, 8, 0, 0, 0, 1, 3, 0, 0, 0, 2, 3, 4, 0xCC}),
              bytesOf(stream.Get()));

    // The section was closed above and its open flag is 0, so a second end is refused.
    EXPECT_EQ(E_UNEXPECTED, EndSection(&outer));
    SectionRecord none;
    InitSection(&none, nullptr);
    EXPECT_EQ(E_POINTER, BeginSection(&none));
}

}  // namespace

// The screen colour blob: its bytes, older and newer versions, and every malformed stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/com/memory_stream.h"
#include "platform/com/stream.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/dialogs/base/screen_colors.h"
#include "ui/dialogs/base/screen_colors_blob.h"

namespace {

// Appends the value with its lowest byte first, whatever the machine's byte order: 0x31C becomes
// 1C 03 00 00.
void blobPut(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The byte count, then version, count and the given values.
std::vector<std::uint8_t> blobOf(std::uint32_t version, std::uint32_t count, const std::vector<std::uint32_t>& values) {
    std::vector<std::uint8_t> out;
    // The byte count covers the version, the count and the values but not itself: 197 values give
    // 8 + 788 = 796. The count field is passed in separately, so a test can make it disagree with
    // the values present.
    blobPut(out, static_cast<std::uint32_t>(8 + 4 * values.size()));
    blobPut(out, version);
    blobPut(out, count);
    for (std::uint32_t v : values) blobPut(out, v);
    return out;
}

// Owns the stream for one load. The result is kept in a local because the stream is released
// before returning.
HRESULT blobLoad(const std::vector<std::uint8_t>& bytes) {
    IStream* stream = nullptr;
    EXPECT_EQ(platform::com::CreateMemoryStream(bytes, &stream), S_OK);
    const HRESULT hr = LoadScreenColorBlob(stream);
    stream->Release();
    return hr;
}

class ScreenColorBlobTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        ResetScreenColors();
        SetScreenColorsNotify([](std::int32_t, std::intptr_t) { ++applied; });
        // Cleared last, so that nothing done during the set-up is counted.
        applied = 0;
    }
    void TearDown() override {
        // The notifier goes first so that the clean-up below cannot reach it. Notifier, drawing
        // objects and table are shared by the process and would otherwise carry over into the next
        // test.
        SetScreenColorsNotify(nullptr);
        DeleteColorGdiObjects();
        ResetScreenColors();
    }
    // Compares stored values, not resolved colours, so a system colour code replaced by the colour
    // it stands for would also be noticed.
    bool tableIsDefault() {
        for (int i = 0; i < kScreenColorCount; ++i)
            if (GetScreenColorValue(i) != GetDefaultScreenColors()[i].color) return false;
        return true;
    }
    // Static because the notifier lambda captures nothing and so has no fixture object to count
    // in.
    static inline int applied = 0;
};

TEST_F(ScreenColorBlobTest, SaveWritesCountVersionAndEveryStoredValue) {
    SetScreenColorValue(1, 0x00A1B2C3);
    IStream* stream = nullptr;
    ASSERT_EQ(platform::com::CreateMemoryStream(&stream), S_OK);
    ASSERT_EQ(SaveScreenColorBlob(stream), S_OK);
    std::vector<std::uint8_t> bytes;
    platform::com::GetMemoryStreamBytes(stream, &bytes);
    stream->Release();
    // Four bytes of length and the 796 bytes it announces.
    ASSERT_EQ(bytes.size(), 800u);
    // Length 0x31C = 796, version 5, count 0xC5 = 197, then rows 0 and 1. Row 0 is saved as its
    // code and not as the colour it resolves to.
    const std::vector<std::uint8_t> head = {0x1C, 0x03, 0, 0, 5, 0, 0, 0, 0xC5, 0, 0, 0,
                                            0, 0, 0, 0x10,  // row 0: the window code
                                            0xC3, 0xB2, 0xA1, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + head.size()), head);
    // Row 196 last.
    const std::uint32_t last = GetScreenColorValue(196);
    // Row 196 starts at 12 + 4 * 196 = 796, so it fills bytes 796 to 799, the end of the blob.
    EXPECT_EQ(bytes[796], static_cast<std::uint8_t>(last));
    EXPECT_EQ(bytes[799], static_cast<std::uint8_t>(last >> 24));

    // Read back into a reset table: the same values, applied once.
    ResetScreenColors();
    EXPECT_EQ(blobLoad(bytes), S_OK);
    EXPECT_EQ(GetScreenColorValue(1), 0x00A1B2C3u);
    // The counter has run since SetUp, so this also shows that editing a value and saving do not
    // notify.
    EXPECT_EQ(applied, 1);
}

TEST_F(ScreenColorBlobTest, VersionsCountsAndSizes) {
    std::vector<std::uint32_t> ten(10);
    // Ten different greys, 0x010101 to 0x0A0A0A, so a value landing in a neighbouring row would be
    // caught.
    for (std::uint32_t i = 0; i < 10; ++i) ten[i] = 0x00010101 * (i + 1);
    EXPECT_EQ(blobLoad(blobOf(4, 10, ten)), S_OK);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(GetScreenColorValue(i), ten[static_cast<std::size_t>(i)]);
    EXPECT_EQ(GetScreenColorValue(10), GetDefaultScreenColors()[10].color) << "only elements 0-9 change";

    ResetScreenColors();
    // The blob is well formed apart from its version, so the number 6 alone causes the refusal.
    EXPECT_EQ(blobLoad(blobOf(6, 10, ten)), E_FAIL) << "a newer version is refused";
    EXPECT_TRUE(tableIsDefault());

    // A count past what the blob holds copies only the values present, in every version.
    for (std::uint32_t version : {4u, 5u}) {
        ResetScreenColors();
        // The count claims 197 values but the length is 8 + 8 = 16 bytes, room for two. The load
        // still succeeds and the rows after them keep their defaults.
        EXPECT_EQ(blobLoad(blobOf(version, 197, {0x111111, 0x222222})), S_OK);
        EXPECT_EQ(GetScreenColorValue(1), 0x222222u);
        EXPECT_EQ(GetScreenColorValue(2), GetDefaultScreenColors()[2].color) << "version " << version;
    }
    // A count below what it holds copies the count.
    ResetScreenColors();
    EXPECT_EQ(blobLoad(blobOf(5, 1, {0x111111, 0x222222})), S_OK);
    EXPECT_EQ(GetScreenColorValue(0), 0x111111u);
    EXPECT_EQ(GetScreenColorValue(1), GetDefaultScreenColors()[1].color);
}

TEST_F(ScreenColorBlobTest, MalformedStreamsChangeNothing) {
    std::vector<std::uint32_t> full(197, 0x00ABCDEF);
    const std::vector<std::uint8_t> good = blobOf(5, 197, full);
    // Every cut of a good stream.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        const std::vector<std::uint8_t> shorter(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(blobLoad(shorter), E_FAIL) << "cut at " << cut;
    }
    EXPECT_TRUE(tableIsDefault());
    // A failed load must not notify either, as the notification stands for applied colours.
    EXPECT_EQ(applied, 0);
    // Byte counts outside 8..796 are refused before anything is read or allocated.
    for (std::uint32_t size : {0u, 4u, 7u, 800u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        std::vector<std::uint8_t> bytes;
        blobPut(bytes, size);
        blobPut(bytes, 5);
        blobPut(bytes, 0);
        EXPECT_EQ(blobLoad(bytes), E_FAIL) << "size " << size;
    }
    EXPECT_TRUE(tableIsDefault());
    // A missing stream has its own error code, distinct from the E_FAIL of malformed data.
    EXPECT_EQ(LoadScreenColorBlob(nullptr), E_POINTER);
}

}  // namespace

// The main window's stored forms and layout geometry: the 44-byte placement record (golden
// bytes written out by hand from the record's field order), records of any other size refused,
// a window stored on no monitor fitted back onto the screen, the 16-byte floating-bar rectangle
// and where a toolbar docked to the right of another goes.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ui/shell/main_frame_state.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// flags 2, show command 1, minimised at (-1, -1), maximised at (-4, -4), normal (100, 50)-(900, 650)
const WINDOWPLACEMENT kPlacement{44, 2, 1, POINT{-1, -1}, POINT{-4, -4}, RECT{100, 50, 900, 650}};
const Bytes kPlacementBytes = {
    0x2C, 0x00, 0x00, 0x00,  // length 44
    0x02, 0x00, 0x00, 0x00,  // flags
    0x01, 0x00, 0x00, 0x00,  // show command
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // minimised position
    0xFC, 0xFF, 0xFF, 0xFF, 0xFC, 0xFF, 0xFF, 0xFF,  // maximised position
    0x64, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00,  // normal left, top
    0x84, 0x03, 0x00, 0x00, 0x8A, 0x02, 0x00, 0x00,  // normal right, bottom
};

void expectRect(const RECT& actual, const RECT& expected, const char* what) {
    EXPECT_EQ(actual.left, expected.left) << what;
    EXPECT_EQ(actual.top, expected.top) << what;
    EXPECT_EQ(actual.right, expected.right) << what;
    EXPECT_EQ(actual.bottom, expected.bottom) << what;
}

TEST(MainWindowRecord, PlacementIsWrittenFieldByFieldAndReadsBack) {
    WINDOWPLACEMENT p = kPlacement;
    p.length = 0;  // whatever the caller left in it, the record says 44
    const auto bytes = shell::EncodePlacement(p);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), kPlacementBytes);

    const auto back = shell::DecodePlacement(kPlacementBytes.data(), kPlacementBytes.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->length, 44u);
    EXPECT_EQ(back->flags, 2u);
    EXPECT_EQ(back->showCmd, 1u);
    EXPECT_EQ(back->ptMinPosition.x, -1);
    EXPECT_EQ(back->ptMaxPosition.y, -4);
    expectRect(back->rcNormalPosition, RECT{100, 50, 900, 650}, "normal position");
}

TEST(MainWindowRecord, OnlyExactly44BytesAreAPlacement) {
    Bytes longer = kPlacementBytes;
    longer.push_back(0);
    for (std::size_t size : {std::size_t{0}, std::size_t{40}, std::size_t{43}}) {
        EXPECT_FALSE(shell::DecodePlacement(kPlacementBytes.data(), size).has_value()) << size;
    }
    EXPECT_FALSE(shell::DecodePlacement(longer.data(), longer.size()).has_value());
    EXPECT_FALSE(shell::DecodePlacement(nullptr, 44).has_value());
    // A record whose own length field lies is still read by its size.
    Bytes lying = kPlacementBytes;
    lying[0] = 0x99;
    EXPECT_TRUE(shell::DecodePlacement(lying.data(), lying.size()).has_value());
}

TEST(MainWindowRecord, AWindowOnNoMonitorIsFittedOntoTheWorkArea) {
    const RECT screen{0, 0, 1920, 1080};
    const RECT work{0, 0, 1920, 1040};
    struct Case {
        const char* what;
        RECT stored;
        bool moves;
        RECT expected;
    };
    const Case cases[] = {
        {"on screen stays", {100, 50, 900, 650}, false, {100, 50, 900, 650}},
        {"partly on screen stays", {1800, 1000, 2600, 1600}, false, {1800, 1000, 2600, 1600}},
        {"right of the screen is centred", {2500, 100, 3300, 700}, true, {560, 220, 1360, 820}},
        {"above the screen is centred", {100, -900, 900, -300}, true, {560, 220, 1360, 820}},
        {"larger than the work area shrinks to it", {-5000, -5000, -1000, -1000}, true, {0, 0, 1920, 1040}},
        {"touching the edge only is off screen", {1920, 0, 2720, 600}, true, {560, 220, 1360, 820}},
    };
    for (const Case& c : cases) {
        RECT r = c.stored;
        EXPECT_EQ(shell::FitRectOnScreen(r, screen, work), c.moves) << c.what;
        expectRect(r, c.expected, c.what);
    }
}

TEST(MainWindowRecord, FloatingBarRectangleIs16Bytes) {
    const Bytes golden = {0x0A, 0x00, 0x00, 0x00, 0xEC, 0xFF, 0xFF, 0xFF, 0x2C, 0x01, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00};
    const auto bytes = shell::EncodeBarRect(RECT{10, -20, 300, 80});
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), golden);
    const auto back = shell::DecodeBarRect(golden.data(), golden.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->top, -20);
    EXPECT_EQ(back->right, 300);
    EXPECT_FALSE(shell::DecodeBarRect(golden.data(), 15).has_value());
}

TEST(ToolbarLayout, NextBarGoesRightOfTheLastOrWrapsToANewRow) {
    const RECT left{200, 40, 300, 66};  // 26 high
    struct Case {
        const char* what;
        int width;
        int frameRight;
        RECT expected;
    };
    const Case cases[] = {
        {"room to the right", 100, 800, {201, 40, 301, 66}},
        {"exactly reaching the edge wraps", 100, 400, {0, 67, 100, 93}},
        {"past the edge wraps", 150, 400, {0, 67, 100, 93}},
        {"one pixel short stays", 99, 400, {201, 40, 301, 66}},
    };
    for (const Case& c : cases) {
        expectRect(shell::NextDockRect(left, c.width, c.frameRight), c.expected, c.what);
    }
}

}  // namespace

// HLS conversion and the colour arithmetic built on it.
#include "foundation/text/colour.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using foundation::MakeRgb;

// Checks the conversion between packed RGB and HLS, and the lighten, darken, shade, scale and
// blend functions, against worked values. Hue, lightness and saturation use a scale of 240, with
// red at hue 0, green at 80 and blue at 160. Known colours and a grid pin the conversions
// themselves, which matters because several later expectations are built with HlsToRgb.
TEST(Colour, RgbToHlsOfKnownColours) {
    const struct {
        COLORREF colour;
        int h, l, s;
    } cases[] = {
        {MakeRgb(255, 0, 0), 0, 120, 240},      // pure red
        {MakeRgb(255, 0, 128), 220, 120, 240},  // a negative hue wraps
        {MakeRgb(0, 255, 0), 80, 120, 240},    {MakeRgb(0, 0, 255), 160, 120, 240},
        {MakeRgb(255, 255, 255), 160, 240, 0},  // achromatic: hue 160
        {MakeRgb(0, 0, 0), 160, 0, 0},         {MakeRgb(128, 128, 128), 160, 120, 0},
        {MakeRgb(255, 128, 128), 0, 180, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        std::uint8_t h = 0, l = 0, s = 0;
        RgbToHls(c.colour, &h, &l, &s);
        EXPECT_EQ(c.h, h);
        EXPECT_EQ(c.l, l);
        EXPECT_EQ(c.s, s);
    }
}

TEST(Colour, HlsToRgbOfKnownColours) {
    EXPECT_EQ(MakeRgb(255, 0, 0), HlsToRgb(0, 120, 240));
    EXPECT_EQ(MakeRgb(0, 255, 0), HlsToRgb(80, 120, 240));
    EXPECT_EQ(MakeRgb(0, 0, 255), HlsToRgb(160, 120, 240));
    EXPECT_EQ(MakeRgb(255, 255, 255), HlsToRgb(160, 240, 0));
    // Lightness 120 is 127.5 of 255 and comes back as 127, yet 128 also converts to 120, so a grey
    // can lose one step.
    EXPECT_EQ(MakeRgb(127, 127, 127), HlsToRgb(160, 120, 0));
    // Out-of-model inputs stay inside the channel range.
    const COLORREF c = HlsToRgb(255, 255, 255);
    EXPECT_LE(foundation::RedOf(c), 255);
}

// Steps of 17 reach both 0 and 255 (15 * 17), giving 16 values a channel and 4096 colours. The
// tolerance of 3 absorbs the rounding onto the coarser 240 scale and back.
TEST(Colour, RoundTripStaysCloseOverTheCube) {
    for (int r = 0; r < 256; r += 17) {
        for (int g = 0; g < 256; g += 17) {
            for (int b = 0; b < 256; b += 17) {
                std::uint8_t h, l, s;
                RgbToHls(MakeRgb(r, g, b), &h, &l, &s);
                const COLORREF back = HlsToRgb(h, l, s);
                ASSERT_LE(std::abs(foundation::RedOf(back) - r), 3) << r << ' ' << g << ' ' << b;
                ASSERT_LE(std::abs(foundation::GreenOf(back) - g), 3) << r << ' ' << g << ' ' << b;
                ASSERT_LE(std::abs(foundation::BlueOf(back) - b), 3) << r << ' ' << g << ' ' << b;
            }
        }
    }
}

TEST(Colour, LightenDarkenAndShade) {
    const COLORREF red = MakeRgb(255, 0, 0);
    EXPECT_EQ(MakeRgb(255, 255, 255), LightenColor(red, 1.0));
    EXPECT_EQ(MakeRgb(0, 0, 0), DarkenColor(red, 1.0));
    EXPECT_EQ(red, LightenColor(red, 0.0));
    EXPECT_EQ(red, DarkenColor(red, 0.0));
    // L 120 -> 120 + round(120 * 0.5) = 180 with hue 0, saturation 240.
    EXPECT_EQ(HlsToRgb(0, 180, 240), LightenColor(red, 0.5));
    // L 120 -> 120 - trunc(120 * 0.3) = 84.
    EXPECT_EQ(HlsToRgb(0, 84, 240), DarkenColor(red, 0.3));
    // S 240 > 128: 240 - 32 = 208; L 120 <= 128: 120 + 63.75 -> 183.
    EXPECT_EQ(HlsToRgb(0, 183, 208), ShadeColor(red, 0.25));
    // The same result as plain channel values, so an error in HlsToRgb cannot cancel out by
    // standing on both sides.
    EXPECT_EQ(MakeRgb(247, 142, 142), ShadeColor(red, 0.25));
    // Factors outside the documented range stay inside the model.
    EXPECT_EQ(MakeRgb(255, 255, 255), LightenColor(red, 3.0));
    // 120 - 240 = -120 has to stop at 0 instead of wrapping.
    EXPECT_EQ(MakeRgb(0, 0, 0), DarkenColor(red, 2.0));
}

TEST(Colour, ScaleAndInterpolateRoundAndClamp) {
    // 200 * 3 / 2 = 300 is capped at 255; the other channels scale exactly.
    EXPECT_EQ(MakeRgb(150, 255, 75), ScaleColor(MakeRgb(100, 200, 50), 3, 2));
    EXPECT_EQ(MakeRgb(2, 3, 4), ScaleColor(MakeRgb(3, 5, 7), 1, 2));  // halves round up
    EXPECT_EQ(MakeRgb(0, 0, 0), ScaleColor(MakeRgb(3, 5, 7), -1, 1));
    EXPECT_EQ(MakeRgb(0, 100, 200),
              InterpolateColor(MakeRgb(0, 100, 200), MakeRgb(255, 0, 100), 0, 3));
    // One third of the way: 0 + 85, 100 - 33.3 = 66.7 -> 67, 200 - 33.3 = 166.7 -> 167.
    EXPECT_EQ(MakeRgb(85, 67, 167),
              InterpolateColor(MakeRgb(0, 100, 200), MakeRgb(255, 0, 100), 1, 3));
    EXPECT_EQ(MakeRgb(255, 0, 100),
              InterpolateColor(MakeRgb(0, 100, 200), MakeRgb(255, 0, 100), 3, 3));
    // Step 3 of 1 overshoots the second colour: 100 + 300 = 400 -> 255, 100 - 300 -> 0, 100 - 150
    // -> 0.
    EXPECT_EQ(MakeRgb(255, 0, 0),
              InterpolateColor(MakeRgb(100, 100, 100), MakeRgb(200, 0, 50), 3, 1));
}

}  // namespace

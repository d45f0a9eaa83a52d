// Colour arithmetic on 0x00BBGGRR colour values: conversion to and from the
// hue/lightness/saturation model on a 0..240 scale, lightening, darkening,
// shading, scaling and blending. Pure functions; any thread.
#pragma once

#include <cstdint>

using COLORREF = std::uint32_t;

namespace foundation {

// Lightness, saturation and hue run from 0 to this value.
inline constexpr int kHlsMax = 240;
// Red, green and blue run from 0 to this value.
inline constexpr int kRgbMax = 255;
// The hue that achromatic colours (greys) report.
inline constexpr int kHueUndefined = kHlsMax * 2 / 3;

constexpr COLORREF MakeRgb(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RedOf(COLORREF c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int GreenOf(COLORREF c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int BlueOf(COLORREF c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

}  // namespace foundation

// Integer RGB <-> HLS conversion with the rounding terms of the classic
// colour-dialog algorithm, so that results match colours users picked there.
void RgbToHls(COLORREF colour, std::uint8_t* hue, std::uint8_t* lightness,
              std::uint8_t* saturation);
COLORREF HlsToRgb(std::uint8_t hue, std::uint8_t lightness, std::uint8_t saturation);

// Moves the lightness a fraction f of the way towards white (LightenColor) or
// black (DarkenColor); hue and saturation stay. Results are kept in 0..240.
COLORREF LightenColor(COLORREF colour, double f);
COLORREF DarkenColor(COLORREF colour, double f);

// Pulls saturation and lightness towards the middle of their range by f
// (a highlight or shadow of the same hue). Results are kept in 0..240.
COLORREF ShadeColor(COLORREF colour, double f);

// Every channel times numerator / denominator, rounded and clamped to 0..255.
COLORREF ScaleColor(COLORREF colour, int numerator, int denominator);

// The colour numerator / denominator of the way from `from` to `to`, per
// channel, rounded and clamped to 0..255.
COLORREF InterpolateColor(COLORREF from, COLORREF to, int numerator, int denominator);

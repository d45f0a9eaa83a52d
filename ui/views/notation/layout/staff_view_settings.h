// The notation settings a project's staff views share: display resolution, the duration
// clean-up switches, which optional marks are shown, the music font's sizes on screen and in
// print, the seven text fonts, a few switches of the program's INI profile and the measured
// design ratios of the music font. Kept in the registry under "Staff View" of the application
// key; the INI switches are only read. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

// One text font of the notation: its size is in 128ths of a staff space.
struct FontDesc {
    CString face;
    std::uint16_t size = 192;
    std::uint8_t bold = 0;
    std::uint8_t italic = 0;
    std::uint16_t charset = 1;
};

struct StaffViewSettings {
    std::int8_t Resolution = 2;
    std::uint8_t DurationFill = 1;
    std::uint8_t DurationTrim = 1;
    std::uint8_t BeamRests = 0;
    std::uint8_t ShowPedalEvents = 1;
    std::uint8_t ShowChordGrids = 1;
    std::uint16_t TicksPerQuarter = 960;
    std::uint32_t ResolutionTicks = 240;
    std::uint32_t HalfResolutionTicks = 120;
    std::uint32_t ResolutionFraction[2] = {1, 16};
    std::uint32_t HalfResolutionFraction[2] = {1, 32};
    std::uint16_t PointSizeDisplay = 26;
    std::uint16_t RastralSizePrint = 2;
    std::uint32_t PrintPointSize = 26;
    std::uint8_t LyricsLeadingHyphen = 0;
    std::uint8_t PrintProductText = 0;
    std::uint8_t PrintWindowText = 0;
    std::uint32_t MinHiliteDur = 0;
    std::uint8_t ChanSeparateVoices = 1;
    // Width and height of the glyphs 'a', 'h', '#', '?', 'w', 'P' in 128ths of the filled
    // head's width and height (MeasureGlyphRatios).
    std::int16_t GlyphRatios[6][2] = {};
    std::uint8_t DisplayMissingTab = 1;
    FontDesc FontTrack;
    FontDesc FontMeasNum;
    FontDesc FontTablature;
    FontDesc FontLyric;
    FontDesc FontExpr;
    FontDesc FontChordText;
    FontDesc FontTuplet;
    std::uint8_t FretBoardState = 0;
};

// The registry subkey and the face every text font starts with (string 16674).
inline constexpr WCHAR kStaffViewKey[] = u"Staff View";
inline constexpr std::uint32_t kIdsNotationTextFace = 16674;

// Measures the music font's design ratios, then reads the settings (registry and INI) over the
// defaults.
void LoadStaffViewSettings(StaffViewSettings& settings);
// Writes the registry values; the INI switches are never written.
void SaveStaffViewSettings(const StaffViewSettings& settings);
// r outside 0..4 (the shifts the resolution is made of) is taken as 2.
void SetResolution(StaffViewSettings& settings, int r);
// n when 7 <= n <= 128, else 26.
void SetPointSizeDisplay(StaffViewSettings& settings, int n);
// i when 0 <= i <= 8, else 2; the printed point size from the staff size.
void SetRastralSizePrint(StaffViewSettings& settings, int i);

// The defaults of the seven text fonts.
void SetDefaultFonts(StaffViewSettings& settings);
// "%s,%d,%d,%d,%d": face, size, bold, italic, character set.
CString FormatFontDesc(const FontDesc& font);
// Parses the tokens of `text` over `font`: face, size (a size outside 1..65535 keeps the
// current one), bold, italic (nonzero is 1), character set; parsing stops at the first missing
// token.
void ParseFontDesc(LPCWSTR text, FontDesc& font);

// How many measures before the first one shown the layout scans for state: the INI value
// "StaffViewPreScanMeasures" (16) clamped to 1..1024, read again by each call and kept
// program-wide.
std::uint16_t LoadPreScanMeasures();
std::uint16_t GetPreScanMeasures();

/*
 * Maps between toolbar choices and pen objects: an exponent or a command creates the matching
 * button, and an event kind leads back to its mark command. Callers own the returned button and
 * must handle null.
 */
#include "ui/views/notation/frame/staff_palette.h"

std::unique_ptr<CStaffPaletteButton> MakeStaffValueButton(std::int32_t exponent) {
    switch (exponent) {
    case 0: return std::make_unique<CStaffPaletteButtonWhole>();
    case 1: return std::make_unique<CStaffPaletteButtonHalf>();
    case 2: return std::make_unique<CStaffPaletteButtonQuarter>();
    case 3: return std::make_unique<CStaffPaletteButtonEighth>();
    case 4: return std::make_unique<CStaffPaletteButtonSixteenth>();
    case 5: return std::make_unique<CStaffPaletteButtonThirtySecond>();
    default: return nullptr;
    }
}

// Commands outside the five marks give null, 33006 among them although it lies within their range.
std::unique_ptr<CStaffPaletteButton> MakeStaffMarkButton(UINT command) {
    switch (command) {
    case kCmdStaffLyric: return std::make_unique<CStaffPaletteButtonLyric>();
    case kCmdStaffChord: return std::make_unique<CStaffPaletteButtonChord>();
    case kCmdStaffDynamic: return std::make_unique<CStaffPaletteButtonDynamic>();
    case kCmdStaffHairpin: return std::make_unique<CStaffPaletteButtonHairpin>();
    case kCmdStaffPedal: return std::make_unique<CStaffPaletteButtonPedal>();
    default: return nullptr;
    }
}

// The reverse of MakeStaffMarkButton: each kind here equals that button's GetEventKind, so both
// switches must change together. Notes give 0.
UINT StaffMarkCommandOfKind(std::uint8_t kind) {
    switch (kind) {
    case CEvent::LYRIC: return kCmdStaffLyric;
    case CEvent::CHORD: return kCmdStaffChord;
    case CEvent::EXPRESSION: return kCmdStaffDynamic;
    case CEvent::HAIRPIN: return kCmdStaffHairpin;
    case CEvent::CONTROL: return kCmdStaffPedal;
    default: return 0;
    }
}

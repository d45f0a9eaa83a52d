// CStaffPaletteButton: what the staff view's pen enters, chosen by the palette's buttons of the
// frame's second toolbar: a note value (whole .. thirty-second) or one of the five mark kinds
// (lyric, chord symbol, dynamic, hairpin, pedal mark). The view holds one and replaces it when
// another button is chosen. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>

#include "model/events/event.h"
#include "platform/system/win_scalars.h"

// The palette's mark buttons (33006 is not one of them).
inline constexpr UINT kCmdStaffLyric = 33003;
inline constexpr UINT kCmdStaffChord = 33004;
inline constexpr UINT kCmdStaffDynamic = 33005;
inline constexpr UINT kCmdStaffHairpin = 33007;
inline constexpr UINT kCmdStaffPedal = 33008;

class CStaffPaletteButton {
public:
    virtual ~CStaffPaletteButton() = default;
    // The event kind the pen inserts.
    virtual std::uint8_t GetEventKind() const = 0;
    // log2 of the note value as a fraction of a whole note (0 whole .. 5 thirty-second); -1
    // for a mark.
    virtual std::int32_t GetDurationExponent() const { return -1; }
};

// A note value button.
class CStaffPaletteValueButton : public CStaffPaletteButton {
public:
    std::uint8_t GetEventKind() const override { return CEvent::NOTE; }
};

class CStaffPaletteButtonWhole final : public CStaffPaletteValueButton {
public:
    std::int32_t GetDurationExponent() const override { return 0; }
};
class CStaffPaletteButtonHalf final : public CStaffPaletteValueButton {
public:
    std::int32_t GetDurationExponent() const override { return 1; }
};
class CStaffPaletteButtonQuarter final : public CStaffPaletteValueButton {
public:
    std::int32_t GetDurationExponent() const override { return 2; }
};
class CStaffPaletteButtonEighth final : public CStaffPaletteValueButton {
public:
    std::int32_t GetDurationExponent() const override { return 3; }
};
class CStaffPaletteButtonSixteenth final : public CStaffPaletteValueButton {
public:
    std::int32_t GetDurationExponent() const override { return 4; }
};
class CStaffPaletteButtonThirtySecond final : public CStaffPaletteValueButton {
public:
    std::int32_t GetDurationExponent() const override { return 5; }
};

class CStaffPaletteButtonLyric final : public CStaffPaletteButton {
public:
    std::uint8_t GetEventKind() const override { return CEvent::LYRIC; }
};
class CStaffPaletteButtonChord final : public CStaffPaletteButton {
public:
    std::uint8_t GetEventKind() const override { return CEvent::CHORD; }
};
class CStaffPaletteButtonDynamic final : public CStaffPaletteButton {
public:
    std::uint8_t GetEventKind() const override { return CEvent::EXPRESSION; }
};
class CStaffPaletteButtonHairpin final : public CStaffPaletteButton {
public:
    std::uint8_t GetEventKind() const override { return CEvent::HAIRPIN; }
};
class CStaffPaletteButtonPedal final : public CStaffPaletteButton {
public:
    std::uint8_t GetEventKind() const override { return CEvent::CONTROL; }
};

// The button of a note value (exponent 0..5), or null.
std::unique_ptr<CStaffPaletteButton> MakeStaffValueButton(std::int32_t exponent);
// The button of a mark command (33003, 33004, 33005, 33007, 33008), or null.
std::unique_ptr<CStaffPaletteButton> MakeStaffMarkButton(UINT command);
// The mark command whose button inserts events of this kind; 0 for none.
UINT StaffMarkCommandOfKind(std::uint8_t kind);

// The arithmetic of notatable rhythm: which meters the layout can hold,
// rounding tick positions to the display resolution (plain and triplet),
// the longest writable note or rest value at a metric position, and the
// clef chosen from a track's key range. Lengths and positions are in
// thirty-second notes ("units") unless named otherwise. Pure functions.
#pragma once

#include <cstdint>

namespace notation {

// A meter the layout can hold: numerator 1 or more, a beat of a
// thirty-second or longer (denominator exponent 0..5), and a measure
// shorter than 128 thirty-seconds.
bool MeterCanBeLaidOut(std::int32_t numerator, std::int32_t denominatorExponent);
// The beat in thirty-seconds: 32 / 2^exponent; 0 for an exponent outside 0..5.
std::int32_t BeatUnitOf(std::int32_t denominatorExponent);

// The display resolution: 0 quarter, 1 eighth, 2 sixteenth, 3 thirty-second.
struct Resolution {
    std::int32_t level;           // 0..3
    std::int32_t ticksPerQuarter; // the project's
    // The resolution in units (8, 4, 2, 1) and in ticks.
    std::int32_t Units() const { return 1 << (3 - level); }
    std::int32_t Ticks() const { return ticksPerQuarter * Units() / 8; }
};

// Tick t rounded to the resolution, in units; at most measureUnits.
std::int32_t RoundPlain(std::int64_t t, const Resolution& res, std::int32_t measureUnits);
// Tick t rounded to the resolution on the triplet grid, in 48ths of a whole
// note; at most 3/2 of measureUnits.
std::int32_t RoundTriplet(std::int64_t t, const Resolution& res, std::int32_t measureUnits);

// The length of the longest plain or dotted value, at most length, that can
// be written at position in a meter of numerator beats of beatUnit units
// (compound: the numerator is a multiple of 3). Never 0 for a length of 1
// or more, so cutting a slot by it always ends.
std::int32_t NotatableLength(std::int32_t position, std::int32_t length, std::int32_t numerator,
                             bool compound, std::int32_t beatUnit, bool isNote);

// The clef chosen for pitched notes between lowestKey and highestKey (a
// track without notes passes hasNotes false). splitKey is 0, or the key
// below which notes go to a lower bass staff.
struct ClefChoice {
    std::int8_t clef;
    std::uint8_t splitKey;
};
ClefChoice ChooseClefForRange(bool hasNotes, std::int32_t lowestKey, std::int32_t highestKey);

}  // namespace notation

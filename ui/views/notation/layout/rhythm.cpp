/*
 * Turns meters, ticks and key ranges into what a staff can show. Meters are reduced to a beat in
 * thirty-seconds, ticks are rounded onto a plain or a triplet grid, and a length at a metric
 * position is answered with the value to write first, so a caller cuts a slot by asking again for
 * what is left. Nothing is stored between calls.
 */
#include "ui/views/notation/layout/rhythm.h"

#include <algorithm>

#include "ui/views/notation/layout/layout_records.h"

namespace notation {

bool MeterCanBeLaidOut(std::int32_t numerator, std::int32_t denominatorExponent) {
    const std::int32_t beat = BeatUnitOf(denominatorExponent);
    // Checked in full width: a narrow product lets 33/4 through and
    // overflows every count of the measure.
    return numerator >= 1 && beat > 0 && std::int64_t{numerator} * beat < 128;
}

std::int32_t BeatUnitOf(std::int32_t denominatorExponent) {
    if (denominatorExponent < 0 || denominatorExponent > 5)
        return 0;
    return 32 >> denominatorExponent;
}

std::int32_t RoundPlain(std::int64_t t, const Resolution& res, std::int32_t measureUnits) {
    const std::int64_t ticks = std::max(res.Ticks(), 1);
    // Half a step rounds up. With 480 ticks to the quarter and level 1, a step is 240 ticks or 4
    // units: tick 350 gives 4, tick 360 gives 8.
    const std::int64_t q = (t + ticks / 2) / ticks * res.Units();
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(q, 0, measureUnits));
}

std::int32_t RoundTriplet(std::int64_t t, const Resolution& res, std::int32_t measureUnits) {
    const std::int64_t tpq = std::max(res.ticksPerQuarter, 1);
    // With 480 ticks to the quarter and level 1, a step is 16 * 480 / 48 = 160 ticks: tick 160
    // gives (7680 + 3840) / 7680 = 1 step, which is 4.
    const std::int64_t q =
        (t * 48 + (std::int64_t{1} << (4 - res.level)) * tpq) / ((std::int64_t{1} << (5 - res.level)) * tpq) *
        res.Units();
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(q, 0, std::int64_t{measureUnits} * 3 / 2));
}

namespace {

// Whether position is an odd multiple of step.
bool OddMultiple(std::int32_t position, std::int32_t step) {
    return position % step == 0 && position % (2 * step) != 0;
}

// Needs a position on a dotted beat. In 12/8 the dotted beat is 12: length 48 at position 0
// doubles to 24 and 48, while a note of 24 at position 12 has an odd k and reaches 24 by the last
// rule.
std::int32_t CompoundBeatValue(std::int32_t position, std::int32_t length, std::int32_t numerator,
                               std::int32_t dottedBeat, bool isNote) {
    const std::int32_t cap = !isNote && numerator == 9 ? dottedBeat : 48;
    const std::int32_t limit = std::min(length, cap + 1);
    std::int32_t k = position / dottedBeat;
    std::int32_t value = dottedBeat;
    while (value * 2 <= limit && k % 2 == 0) {
        value *= 2;
        k /= 2;
    }
    // A note off the larger grid may still fill its whole length with the
    // next value when it starts on the first half of that value's pair.
    if (value * 2 <= limit && k % 2 != 0 && isNote && (k & 2) == 0 && value * 2 == length)
        value *= 2;
    return value;
}

}  // namespace

std::int32_t NotatableLength(std::int32_t position, std::int32_t length, std::int32_t numerator,
                             bool compound, std::int32_t beatUnit, bool isNote) {
    if (length <= 0)
        return 0;
    // A position or meter the layout never makes: one unit, so a caller
    // cutting by it still ends.
    if (position < 0 || beatUnit <= 0 || numerator <= 0)
        return 1;
    const std::int32_t beatCap = std::min(beatUnit, 8);
    if (compound && numerator >= 6) {
        const std::int32_t dottedBeat = 3 * beatUnit;
        if (position % dottedBeat == 0 && length >= 2 * dottedBeat)
            return CompoundBeatValue(position, length, numerator, dottedBeat, isNote);
        length = std::min(length, dottedBeat - position % dottedBeat);
        position %= dottedBeat;
    }
    const std::int32_t cap = !isNote && numerator == 3 ? beatUnit * 3 / 2 : 48;
    // The extra unit keeps a capped length from passing for an exact fit: in 3/8 a rest of 8 at
    // position 4 has cap 6, is tested as 7 and gets 4, not a dotted 6.
    length = std::min(length, cap + 1);
    const std::int32_t half = numerator % 4 == 0 && !compound ? numerator * beatUnit / 2 : -1;

    // Here h is the largest power of two dividing the position. In 4/4 a note of 8 at position 4
    // is first of its pair and stays whole; at 12 it is not, and is cut to 4 at the half measure.
    for (std::int32_t v = 2; v <= length; v *= 2) {
        const std::int32_t h = v / 2;
        if (!OddMultiple(position, h))
            continue;
        const std::int32_t dotted = v + h;
        const bool firstOfPair = (position / h) % 4 == 1;
        if (v < beatUnit) {
            if ((h + position) % beatCap == 0)
                continue;
            if (v == length || dotted == length || (dotted < length && firstOfPair))
                return v == length ? v : dotted;
            return h;
        }
        if (!isNote || !firstOfPair)
            return h;
        if (v == length)
            return v;
        if (dotted == length || (dotted < length && h >= beatUnit))
            return dotted;
        return h;
    }

    // The largest power of two within length that position is aligned to.
    std::int32_t p2 = 1;
    while (p2 * 2 <= length && position % (p2 * 2) == 0)
        p2 *= 2;
    const std::int32_t dotted = p2 + p2 / 2;
    if (p2 == beatUnit) {
        // In 4/4 a note of 12 at position 0 stays dotted; at position 8, 8 + 8 reaches the half at
        // 16, so it is cut to 8.
        if (p2 + position == half || (!isNote && position == 0) || dotted != length)
            return p2;
        return dotted;
    }
    if (p2 < 2 || dotted > length)
        return p2;
    if (p2 > beatUnit)
        return position % (2 * p2) == 0 ? dotted : p2;
    return (p2 + position) % beatCap != 0 ? dotted : p2;
}

ClefChoice ChooseClefForRange(bool hasNotes, std::int32_t lowestKey, std::int32_t highestKey) {
    if (!hasNotes)
        return {kClefTreble, 0};
    if (lowestKey < 49 && highestKey >= 72)
        return {kClefAutomatic, 60};
    const std::int32_t average = (lowestKey + highestKey) / 2;
    if (average >= 60)
        return {kClefTreble, 0};
    if (average >= 43)
        return {kClefBass, 0};
    return {kClefLowBass, 0};
}

}  // namespace notation

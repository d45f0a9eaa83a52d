// Notatable rhythm arithmetic: meters the layout accepts, rounding to the
// display resolution, writable values at metric positions and clef choice.
#include <gtest/gtest.h>

#include "ui/views/notation/layout/layout_records.h"
#include "ui/views/notation/layout/rhythm.h"

namespace {

using namespace notation;

TEST(NotationRhythm, MetersTheLayoutAccepts) {
    struct Case {
        std::int32_t numerator, exponent;
        bool ok;
    };
    const Case cases[] = {
        {4, 2, true},   {1, 0, true},  {3, 5, true},  {31, 3, true},  // 31/8 = 124 units
        {0, 2, false},  {-3, 2, false},                               // no beats
        {4, 6, false},  {4, -1, false},                               // beat shorter than a 32nd
        {33, 2, false}, {16, 2, false}, {4, 0, false},                // 128 units or more
        {127, 5, true}, {128, 5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeterCanBeLaidOut(c.numerator, c.exponent), c.ok) << c.numerator << "/2^" << c.exponent;
    EXPECT_EQ(BeatUnitOf(3), 4);
    EXPECT_EQ(BeatUnitOf(6), 0);
}

TEST(NotationRhythm, RoundingToTheResolution) {
    const Resolution sixteenth{2, 960};
    EXPECT_EQ(sixteenth.Ticks(), 240);
    EXPECT_EQ(RoundPlain(250, sixteenth, 32), 2);
    EXPECT_EQ(RoundPlain(100, sixteenth, 32), 0);
    EXPECT_EQ(RoundPlain(3800, sixteenth, 32), 32);  // capped at the measure
    // Triplet eighths of 320 ticks fall on the grid at sixteenths, in 48ths
    // of a whole note; at eighths the first end is an odd multiple of u.
    EXPECT_EQ(RoundTriplet(320, sixteenth, 32), 4);
    EXPECT_EQ(RoundTriplet(640, sixteenth, 32), 8);
    const Resolution eighth{1, 960};
    EXPECT_EQ(RoundTriplet(320, eighth, 32), 4);
    EXPECT_EQ(RoundTriplet(320, eighth, 32) / eighth.Units() % 2, 1);
    EXPECT_EQ(RoundTriplet(1'000'000, sixteenth, 32), 48);
}

TEST(NotationRhythm, NotatableLengthTable) {
    struct Case {
        std::int32_t p, L, g;
        bool compound;
        std::int32_t b;
        bool note;
        std::int32_t expected;
    };
    const Case cases[] = {
        // 4/4, beat 8 units, half 16.
        {2, 6, 4, false, 8, true, 6},     // dotted eighth from the second sixteenth
        {0, 12, 4, false, 8, true, 12},   // dotted quarter on the downbeat
        {8, 12, 4, false, 8, true, 8},    // a dotted quarter from beat 2 would cross the half
        {8, 24, 4, false, 8, true, 24},   // dotted half from beat 2
        {8, 24, 4, false, 8, false, 8},   // a rest takes the beat only
        {0, 32, 4, false, 8, true, 32},   // whole note
        {0, 32, 4, false, 8, false, 32},  // whole rest
        {4, 4, 4, false, 8, true, 4},     // eighth on the off-beat
        {4, 12, 4, false, 8, true, 12},   // dotted quarter from the off-beat, ending on the half
        {4, 12, 4, false, 8, false, 4},   // a rest there only reaches the beat
        {1, 31, 4, false, 8, true, 3},    // dotted sixteenth from the second thirty-second
        {1, 1, 4, false, 8, true, 1},     // a lone thirty-second off the grid
        {0, 0, 4, false, 8, true, 0},     // nothing to write
        {16, 16, 4, false, 8, true, 16},  // half on beat 3
        {24, 8, 4, false, 8, true, 8},
        // 6/8: dotted quarter beats of 12 units.
        {0, 24, 6, true, 4, false, 24},   // whole-measure rest in one value
        {0, 24, 6, true, 4, true, 24},
        {12, 12, 6, true, 4, true, 12},
        {4, 20, 6, true, 4, true, 8},     // cut to the dotted beat's end
        // 9/8: a rest is a dotted quarter at most.
        {0, 36, 9, true, 4, false, 12},
        // 3/4: a rest is at most a dotted quarter.
        {0, 24, 3, false, 8, false, 8},
        {0, 24, 3, false, 8, true, 24},   // a dotted half fills the bar
    };
    for (const Case& c : cases)
        EXPECT_EQ(NotatableLength(c.p, c.L, c.g, c.compound, c.b, c.note), c.expected)
            << "p " << c.p << " L " << c.L << " g " << c.g << " b " << c.b << " note " << c.note;
}

// Cutting any slot of any accepted meter by the writable value ends, each
// piece fits, and the pieces fill the slot.
TEST(NotationRhythm, NotatableLengthAlwaysCutsTheSlot) {
    for (std::int32_t exponent = 0; exponent <= 5; ++exponent) {
        const std::int32_t b = BeatUnitOf(exponent);
        for (std::int32_t g = 1; g * b < 128; ++g) {
            const std::int32_t measure = g * b;
            for (std::int32_t p = 0; p < measure; ++p) {
                for (std::int32_t note = 0; note < 2; ++note) {
                    std::int32_t at = p;
                    std::int32_t left = measure - p;
                    int pieces = 0;
                    while (left > 0 && pieces <= measure) {
                        const std::int32_t n = NotatableLength(at, left, g, g % 3 == 0, b, note != 0);
                        ASSERT_GE(n, 1) << g << "/" << b << " p " << at;
                        ASSERT_LE(n, left) << g << "/" << b << " p " << at;
                        at += n;
                        left -= n;
                        ++pieces;
                    }
                    EXPECT_EQ(left, 0);
                }
            }
        }
    }
    EXPECT_EQ(NotatableLength(-4, 8, 4, false, 8, true), 1);
    EXPECT_EQ(NotatableLength(0, 8, 4, false, 0, true), 1);
}

TEST(NotationRhythm, ClefFromKeyRange) {
    struct Case {
        bool notes;
        std::int32_t low, high;
        std::int8_t clef;
        std::uint8_t split;
    };
    const Case cases[] = {
        {false, 0, 0, kClefTreble, 0},
        {true, 36, 84, kClefAutomatic, 60},  // piano: two staves split at middle C
        {true, 28, 55, kClefLowBass, 0},     // average 41
        {true, 40, 62, kClefBass, 0},        // average 51
        {true, 60, 60, kClefTreble, 0},
        {true, 48, 72, kClefAutomatic, 60},  // just wide enough to split
        {true, 50, 72, kClefTreble, 0},      // average 61
        {true, 49, 90, kClefTreble, 0},
        {true, 43, 43, kClefBass, 0},
        {true, 42, 42, kClefLowBass, 0},
    };
    for (const Case& c : cases) {
        const ClefChoice choice = ChooseClefForRange(c.notes, c.low, c.high);
        EXPECT_EQ(choice.clef, c.clef) << c.low << ".." << c.high;
        EXPECT_EQ(choice.splitKey, c.split) << c.low << ".." << c.high;
    }
}

}  // namespace

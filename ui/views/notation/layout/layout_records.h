// The records of a laid-out row of notation: staves, measure columns, and
// the voice, slot, note-head and mark nodes the measures hold. Drawing,
// printing, hit testing and the notation tools only read them; the layout
// engine builds them. User-interface thread.
#pragma once

#include <cstdint>

class CStream;

namespace notation {

inline constexpr int kMaxStaves = 24;
inline constexpr int kMaxMeasures = 32;

// Clef codes of a staff.
enum EClef : std::int8_t {
    kClefLowBass = -9,
    kClefBass = -2,
    kClefTreble = 10,
    kClefPercussionOneLine = 126,
    kClefPercussionFiveLine = 127,
    // A track setting only: the clef is chosen from the notes.
    kClefAutomatic = -127,
};

// One note of a slot. Heads of a slot are kept in ascending position.
struct NoteHead {
    NoteHead* next;
    // Low byte diatonic position, high byte accidental; bit 7 of the
    // accidental byte set = the accidental is not printed.
    std::uint16_t spelling;
    // Bits 0-3 string, 4-8 fret shown (31 none, 30 missing position),
    // 9-14 the fret stored in the event.
    std::uint16_t tabCell;
    CStream* stream;
    std::int32_t eventIndex;
    // Bits 0-2 head, 3-5 mark, 6 circled, 7 soft (drawn in parentheses).
    std::uint8_t percussion;
    // Bits 0-2 stem side of seconds, bit 3 tied to the next piece, bit 4
    // tied from the previous piece.
    std::uint8_t flags;
};

inline constexpr std::uint8_t kHeadTiedToNext = 0x08;
inline constexpr std::uint8_t kHeadTiedFromPrevious = 0x10;
inline constexpr std::uint8_t kPercussionSoft = 0x80;

// A span of a voice: a rest when it has no heads. While events are
// collected the length counts ticks; after clean-up it is count/base of a
// whole note (base 32 plain, any other base a tuplet grid). The count is
// wide enough for every slot of the meters the engine accepts.
struct RhythmSlot {
    RhythmSlot* next;
    std::uint32_t ticks;  // tick grid
    std::int32_t count;   // unit grid
    std::uint8_t base;    // unit grid
    NoteHead* heads;
    // The coincident rest of another voice drawn in this one's place.
    RhythmSlot* link;
    std::uint8_t linkVoiceCount;
    std::uint8_t linkVoiceIndex;
};

struct VoiceList {
    VoiceList* next;
    RhythmSlot* slots;
    std::uint32_t channel;
};

// An event other than a note shown in a measure (lyric, chord, expression,
// controller), in ascending offset.
struct MarkNode {
    MarkNode* next;
    CStream* stream;
    std::int32_t eventIndex;
    std::uint32_t offsetTicks;
};

struct StaffRow {
    std::uint32_t trackId;
    std::uint8_t firstStaff;
    // 0 = one staff; else notes below this key go to the lower staff.
    std::uint8_t splitKey;
};

struct StaffRecord {
    std::int32_t top;
    std::int8_t reference;
    std::int8_t clef;
    std::int32_t lowestY;
    std::int32_t highestY;
    CStream* pendingLyricStream;
    std::int32_t pendingLyricIndex;
    std::int32_t pendingLyricHyphen;
    CStream* pendingExpressionStream;
    std::int32_t pendingExpressionIndex;
    std::int32_t pendingExpressionHyphen;
    std::int32_t tabShown;
    std::int32_t tabTop;
    std::int32_t tabLines;
    std::int32_t spaceAbove;
    std::int32_t spaceBelow;
};

inline constexpr std::uint8_t kMeasureTimeShown = 0x01;
inline constexpr std::uint8_t kMeasureCompound = 0x02;

struct MeasureRecord {
    VoiceList* voices[kMaxStaves];
    MarkNode* marks[kMaxStaves];
    std::int32_t left;
    std::int32_t leftInset;
    std::int32_t wholeNoteWidth;
    std::int8_t numerator;
    std::int8_t beatUnit;  // in thirty-seconds
    std::uint8_t flags;
    struct {
        std::int8_t key;
        std::uint8_t keyChange;
    } staffKeys[kMaxStaves];
};

}  // namespace notation

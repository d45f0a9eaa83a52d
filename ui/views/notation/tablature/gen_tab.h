// CGenTab: chooses the string of a fretted instrument on which each note of a MIDI track is
// played. It is fed the notes of one track in time order and remembers, per string, the note
// that last took it: a new note goes to a free string in a window of frets around the hand's
// last position, notes sounding together never share a string (the sounding ones move along
// when every string in reach is taken), and the notes of one chord may swap strings to shorten
// the hand's stretch. Only a note's string and its no-position bit are written; its fret follows
// from its pitch and the string's open pitch. One generator serves one run over one track.
// GenerateTrackTablature runs one over a whole track for its tablature layout.
// User-interface thread.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

class CEvent;
class CSeq;
class CStream;
class CTabLayout;
class CTrack;

class CGenTab {
public:
    // Notes starting less than this many ticks apart sound together.
    static constexpr std::int64_t kChordWindow = 240;
    // Two notes of a chord swap strings when that narrows a stretch wider than this.
    static constexpr std::int32_t kSwapThreshold = 4;
    static constexpr std::int32_t kMaxStrings = 8;

    // What the generator remembers of the note that last took a string.
    struct Analyzer {
        bool active = false;  // still counts as sounding
        bool kept = false;    // kept the position it had: never moved
        std::int32_t string = 0;
        std::int32_t fret = 0;
        std::int64_t start = 0;  // ticks in the project
        std::int64_t end = 0;
        CStream* stream = nullptr;
        std::int32_t index = 0;
    };

    CGenTab();
    virtual ~CGenTab() = default;

    // The generation settings of a track's layout (null: nothing changes).
    void SetLayout(const CTabLayout* layout);
    // Method (CTabLayout::EMethod; any other value places nothing), fret window span and lowest
    // fret, first MIDI channel (0-based) and whether channel index 9 is passed over, and the
    // highest playable fret. A first channel of 9 with the skip flag becomes 10. The channel map
    // is built from the string count of the moment.
    void SetParams(std::int32_t method, std::int32_t span, std::int32_t lowestFret, std::int32_t firstChannel,
                   bool skipChannel10, std::int32_t highestFret);
    // The open pitches, string 1 first; the string count becomes their number (at most 8 are
    // used). The channel map is not rebuilt.
    void SetTuning(const std::vector<std::int32_t>& openPitches);
    // With a project, notes whose end overlaps a later note's start by no more than the
    // "TabDurationOverlap" percentage of a quarter note (10 by default) free their string.
    void SetSeq(CSeq* project);

    // Places a copy of a note (its time in project terms) that lives at index of stream. 1 when
    // it went through placement by the method (the caller writes the copy back), 0 when the
    // event is not a note, the method places nothing, or (unless regenerating) the note keeps a
    // string that is still playable. Notes sounding with it may be rewritten in their streams.
    // outString and outFret, when given, receive the note's string and the placement's result
    // (-1 when no string could take it).
    std::int32_t PlaceNote(CEvent& note, CStream* stream, std::int32_t index, std::int32_t* outString,
                           std::int32_t* outFret, bool regenerate);
    // Records a note that keeps its string (one with a string and without the no-position bit);
    // an unplayable one gets the no-position bit on the copy.
    void RecordKeptNote(CEvent& note, CStream* stream, std::int32_t index);
    // -1 for a string outside 1..count, a pitch below the open string or above the highest fret.
    std::int32_t FretFor(std::int32_t pitch, std::int32_t string) const;
    // The string of a MIDI channel (0-15); 0 for none.
    std::int32_t StringForChannel(std::int32_t channel) const;

    std::int32_t StringCount() const { return m_stringCount; }
    std::int64_t Overlap() const { return m_overlap; }
    // The record of a string; null when none.
    const Analyzer* RecordOf(std::int32_t string) const;

private:
    struct Entry {
        bool has = false;
        std::int32_t fret = -1;
        std::int32_t origin = 0;  // the string whose record the note had; 0 the new note
        std::int32_t pitch = 0;
        bool kept = false;
        bool member = false;  // of the new note's chord
    };
    using Table = Entry[kMaxStrings + 1];

    std::int32_t PlaceByPosition(CEvent& note, std::int32_t span, std::int32_t lowest);
    std::int32_t PlaceByChannel(CEvent& note);
    std::int32_t PlaceOnString(CEvent& note, std::int32_t string, std::int32_t fret);
    bool Reshuffle(Analyzer& incoming);
    void OptimiseChord(std::int32_t string);
    std::int32_t LatestFret() const;
    void BuildChannelMap();
    std::int32_t TableStrings() const;
    // Fills the table from the active records (deleting the inactive ones); the count of notes.
    std::int32_t BuildTable(Table& table, std::int32_t pitchOfNew, std::int32_t newString);
    void ApplySwaps(Table& table, bool chordOnly);
    // Files every note under its string in the table, rewriting moved notes in their streams;
    // `incoming` (not yet filed) gets a record where the table holds origin 0.
    void Refile(const Table& table, const Analyzer* incoming);
    std::int32_t PitchOf(const Analyzer& record) const;

    CSeq* m_seq = nullptr;
    std::int32_t m_method = 2;
    std::int32_t m_span = 4;
    std::int32_t m_lowestFret = 0;
    std::int32_t m_highestFret = 21;
    std::int32_t m_firstChannel = 0;
    bool m_skipChannel10 = false;
    std::vector<std::int32_t> m_tuning;
    std::int32_t m_stringCount = 6;
    std::int32_t m_channelMap[16] = {};
    std::int64_t m_overlap = 0;
    std::map<std::int32_t, Analyzer> m_records;
    // The note being placed: its pitch, stream and index (never rewritten by the generator).
    std::int32_t m_pitch = 0;
    CStream* m_noteStream = nullptr;
    std::int32_t m_noteIndex = -1;
    std::int64_t m_noteStart = 0;
    std::int64_t m_noteEnd = 0;
};

// Computes the string of every note of the track again with the settings of its tablature
// layout (mode nonzero: every note; 0: only notes without a playable string), stores mode as the
// layout's regenerate flag and marks the layout active. Nothing without a layout.
void GenerateTrackTablature(CSeq* project, CTrack* track, std::uint32_t mode);

// The layout state of a staff view: the staves built from the tracks shown,
// the measure columns of the row and the nodes they hold on the view's own
// heap. The staff view owns one and drives it; tests drive it without a
// window. User-interface thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "ui/views/notation/layout/layout_heap.h"
#include "ui/views/notation/layout/layout_records.h"
#include "ui/views/notation/layout/staff_extents.h"
#include "platform/ui/gdi.h"
#include "ui/views/notation/layout/staff_view_settings.h"

class CEvent;
class CNotationFonts;
class CSeq;
class CStream;
class CTrack;

namespace notation {

// The byte shared with drawing from which staves count their vertical
// reference: a pitched staff's is this plus its clef code.
extern std::int8_t g_staffBase;

// LayoutRow's answer when it did nothing.
inline constexpr std::int32_t kLayoutBusy = 0xFFFE;
// Set by a staff view while it closes its frame: layout requests then do
// nothing. Program-wide, user-interface thread.
extern bool g_staffViewClosing;
// Set while a row is laid out: one layout at a time, so a request made
// meanwhile (by a message handled during the layout) does nothing.
// Program-wide, user-interface thread.
extern bool g_layoutRunning;

// The tracks shown, by their position in the project.
using TrackSet = std::map<std::int32_t, CTrack*>;

// The clef of a track: its code, the split key (0 = one staff) and, for a
// drum track playing one key only, that key (-1 otherwise).
struct TrackClef {
    std::int32_t clef;
    std::int32_t splitKey;
    std::int32_t singleKey;
};

// The automatic clef of a track, stored back into the track so that it is
// chosen once; a track with a clef of its own keeps it.
TrackClef ChooseClef(CTrack* track);

class CNotationLayout {
public:
    CNotationLayout() = default;
    CNotationLayout(const CNotationLayout&) = delete;
    CNotationLayout& operator=(const CNotationLayout&) = delete;
    ~CNotationLayout() { ClearAllMeasures(); }

    // Takes the tracks shown and builds a row per track (two staves for a
    // split track) until 24 staves are used; tracks left without a row are
    // dropped from the set.
    void BuildStaves(std::unique_ptr<TrackSet> tracks);
    const TrackSet* GetTrackSet() const { return m_trackSet.get(); }
    // The track of a row; null for a row outside the rows built.
    CTrack* TrackOfRow(std::int32_t row) const;

    // A voice with one rest slot filling a measure of numerator beats of
    // unitsPerBeat thirty-seconds, on the tick grid or the unit grid.
    VoiceList* NewVoice(std::int32_t numerator, std::int32_t unitsPerBeat, bool tickGrid);
    void FreeSlot(RhythmSlot* slot);
    void FreeVoice(VoiceList* voice);
    void FreeVoiceChain(VoiceList* voice);
    void FreeMarkList(MarkNode* mark);
    // Frees a staff's voices and marks in one measure and gives it one empty
    // voice filling the measure.
    void ClearStaffMeasure(std::int32_t staff, std::int32_t measure, bool tickGrid);
    void ClearAllMeasures();
    void ResetPendingMarks(std::int32_t staff);
    // Inserts a mark after the marks of an offset up to its own.
    void AddMark(std::int32_t staff, std::int32_t measure, std::uint32_t offset, CStream* stream,
                 std::int32_t index);

    // Sets up the 32 measure columns from the project's meter and key map:
    // record 0 is the measure before firstMeasure0 + 1 (measure 1's entry
    // when firstMeasure0 is 0), record m measure firstMeasure0 + m. With a
    // track id only that track's staves are cleared. False, with nothing
    // changed, when a column's meter cannot be laid out.
    bool PrepareMeasures(std::int32_t trackId, std::int32_t firstMeasure0);
    // Places one event of a track's stream in a staff and measure column:
    // notes into voices (split at bar lines into tied pieces), other kinds
    // as marks. tick and duration may differ from the event's own (a note
    // cut at the row start).
    void PlaceEvent(const CEvent& event, std::int64_t tick, std::int64_t duration, CTrack* track,
                    CStream* stream, std::int32_t index, std::int32_t staff, std::int32_t measure,
                    std::int64_t measureStartTick);
    // Places a note head in the first voice of the staff and measure that
    // takes it, else in a new voice.
    void AddNoteTick(std::int32_t staff, std::int32_t measure, std::uint32_t offset,
                     std::uint32_t length, NoteHead* note);
    // Whether the voice took the note (tick grid).
    bool InsertNoteTick(VoiceList* voice, std::uint32_t offset, std::uint32_t length,
                        NoteHead* note);
    // The measure column's length in ticks.
    std::uint32_t MeasureTicks(std::int32_t measure) const;

    // Rhythm clean-up of one staff of a measure column (the steps the
    // layout runs in turn).
    // Tick-grid slot ends rounded to the display resolution, triplet eighths
    // (and other triplet values) found, on the unit grid afterwards.
    void QuantizeVoices(std::int32_t staff, std::int32_t measure);
    // Note slots lengthened through the rest after them up to the next beat.
    void FillDurations(std::int32_t staff, std::int32_t measure);
    // Note (or rest) slots cut into values writable at their positions,
    // the pieces of a note tied.
    void SplitAtMetricPositions(std::int32_t staff, std::int32_t measure, bool notes);
    // Accidentals repeated on a staff position within a voice are hidden;
    // a sign the key implies after another accidental there is shown.
    void MarkRepeatedAccidentals(std::int32_t staff, std::int32_t measure);
    // With several voices on the staff, their note slots are placed again,
    // in voice and slot order, into as few unit-grid voices as take them.
    void RebuildVoices(std::int32_t staff, std::int32_t measure);
    // Unit-grid counterparts of AddNoteTick and InsertNoteTick: position in
    // the slot's base; the slot's heads move into the voice taking it.
    void AddNoteUnit(std::int32_t staff, std::int32_t measure, std::int32_t position,
                     RhythmSlot* slot);
    bool InsertNoteUnit(VoiceList* voice, std::int32_t position, RhythmSlot* slot);
    // Voices put in order: by channel when voices go by channel, else the
    // earlier voice holds the lower notes from the first point where both
    // start notes together; later, a note sounding alone over a rest of the
    // other voice goes to the voice whose side of the two first notes'
    // mean it lies on.
    void OrderVoices(std::int32_t staff, std::int32_t measure);
    // Rests that coincide in several voices are linked so that one is
    // drawn; the slots of the other voices over that span count the voices
    // sharing it.
    void LinkCoincidentRests(std::int32_t staff, std::int32_t measure);
    // Moves every head of from into to, keeping ascending positions (a moved
    // head goes after heads of an equal position).
    static void MergeNoteLists(RhythmSlot* from, RhythmSlot* to);

    // The clean-up steps of a staff in a measure column, in order.
    void CleanUpStaffMeasure(std::int32_t staff, std::int32_t measure);
    // Horizontal layout of measure column index (see the source); false
    // when the row has no room for more.
    bool SpaceMeasure(std::int32_t index, std::int32_t firstMeasure, std::int32_t width,
                      bool* changed);
    // Lays out the row from firstMeasure (counted from 1) for one track or
    // all (-1) in width pixels. Answers the track id laid out (-1 after a
    // full pass), or kLayoutBusy without doing anything while a staff view
    // closes its frame, while a layout runs, or for a meter the layout cannot
    // hold (the row is then emptied).
    std::int32_t LayoutRow(std::int32_t trackId, std::int32_t firstMeasure, std::int32_t width);
    // Staff lines from leftX (one head further at the song start) to
    // x + width for the staves from TopStaff on; at the song start also the
    // split rows' joining bars, the closing bar lines (double for the last
    // system) and the system line.
    void DrawStaffGrid(HDC dc, std::int32_t x, std::int32_t width, std::int32_t leftX,
                       bool lastSystem) const;
    // The first staff shown (the staff view scrolls by staves).
    std::int32_t TopStaff = 0;
    // The measure (from 1) of column 1 of the row last laid out.
    std::int32_t FirstMeasure = 1;
    // x of the view's left origin, set by spacing record 1 from the view's
    // start tick (a start inside the first measure scrolls into it).
    std::int32_t OriginX = 0;
    std::int32_t ViewStartTick = 0;
    // Where spacing measures lyric and chord texts (the printer's DC while
    // printing, else the view's); without both texts take no room.
    const CNotationFonts* Fonts = nullptr;
    HDC MeasureDC = nullptr;

    // Vertical layout of the staves built (see ComputeStaffExtents). With
    // content null the spaces are set from scratch; otherwise they only
    // grow and *grew tells whether one did.
    void ComputeExtents(const StaffContent* content, bool* grew);

    // Takes head width, staff space and glyph widths from a built font set,
    // and the text fonts' sizes from the settings.
    void TakeFontMetrics(const CNotationFonts& fonts);

    CLayoutHeap& Heap() { return m_heap; }

    std::int16_t RowCount = 0;
    StaffRow Rows[kMaxStaves] = {};
    std::int8_t StaffCount = 0;
    StaffRecord Staves[kMaxStaves] = {};
    std::int16_t LastMeasure = 0;
    MeasureRecord Measures[kMaxMeasures] = {};
    std::int32_t TotalHeight = 0;
    std::uint8_t ClipBeforeFirstMeasure = 0;
    // The project laid out and the notation settings of its staff views.
    CSeq* Project = nullptr;
    StaffViewSettings Settings;
    StaffMetrics Metrics;

private:
    NoteHead* NewHead(const CEvent& event, CTrack* track, CStream* stream, std::int32_t index,
                      std::int32_t staff, std::int32_t measure);
    std::int32_t StaffOfTrack(std::uint32_t trackId, std::int32_t* count) const;
    // Widens a spaced column for the lyric and chord texts of its staves.
    void SpaceTextMarks(std::int32_t index, std::int32_t width);
    // The MIDI channel of a head's event; 0 when the event is gone.
    static std::uint32_t HeadChannel(const NoteHead* head);
    // Two voices of a staff put in pitch order (see OrderVoices).
    void OrderVoicePair(VoiceList* early, VoiceList* late);
    // Whether a voice may take a note of channel (voices by channel).
    bool VoiceTakesChannel(VoiceList* voice, std::uint32_t channel) const;

    CLayoutHeap m_heap;
    std::unique_ptr<TrackSet> m_trackSet;
};

}  // namespace notation

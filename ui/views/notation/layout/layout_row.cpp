// Laying out a row: events of the shown tracks collected measure by measure
// (with a pre-scan for lyrics and expressions that continue into the row),
// each staff's rhythm cleaned up and each measure spaced until the width is
// used.
#include <algorithm>
#include <string>
#include <vector>

#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"
#include "platform/system/cstring.h"
#include "model/events/chord_data.h"
#include "ui/views/notation/draw/notation_fonts.h"
#include "ui/views/notation/layout/chord_diagram.h"
#include "ui/views/notation/layout/notation_layout.h"
#include "ui/views/notation/layout/rhythm.h"

namespace notation {

bool g_staffViewClosing = false;
// While this is set LayoutRow refuses a nested call, which would rebuild nodes the running layout
// is still using.
bool g_layoutRunning = false;

namespace {

// Held by the layout that runs; released however it ends (a failed
// allocation throws through it).
class LayoutBusyHold {
public:
    LayoutBusyHold() { g_layoutRunning = true; }
    ~LayoutBusyHold() { g_layoutRunning = false; }
};

bool TextEndsWithHyphen(const CEvent& event) {
    const CString text = event.GetText();
    return text.GetLength() > 0 && text.GetString()[text.GetLength() - 1] == u'-';
}

bool TextIsEmpty(const CEvent& event) { return event.GetText().IsEmpty(); }

// The accidental character of a spelled double flat.
constexpr std::uint8_t kDoubleFlatSign = '"';

// A mark's event; null when its index is at or past its stream's count (an
// edit since the layout), which is passed over.
const CEvent* EventOfMark(const MarkNode* mark) {
    if (!mark->stream || mark->eventIndex < 0 || mark->eventIndex >= mark->stream->GetEventCount())
        return nullptr;
    return mark->stream->ReadEvent(mark->eventIndex);
}

}  // namespace

// Turns one staff's column from the tick lengths of placement into the count and base that
// SpaceMeasure reads. InsertNoteTick works in ticks, so the column must have received its last
// note before this runs. A rebuild follows the quantizing, the filling and the first metric split;
// the second split comes after the voices are ordered.
void CNotationLayout::CleanUpStaffMeasure(std::int32_t staff, std::int32_t measure) {
    QuantizeVoices(staff, measure);
    RebuildVoices(staff, measure);
    if (Settings.DurationFill) {
        FillDurations(staff, measure);
        RebuildVoices(staff, measure);
    }
    SplitAtMetricPositions(staff, measure, true);
    RebuildVoices(staff, measure);
    OrderVoices(staff, measure);
    SplitAtMetricPositions(staff, measure, false);
    LinkCoincidentRests(staff, measure);
    MarkRepeatedAccidentals(staff, measure);
}

// Fills the columns from the measure before the row up to the one that passes the width. The
// result is the track id laid out, -1 when the whole row was done, or kLayoutBusy when the call is
// refused or a meter can't be laid out. For a single track the other staves keep their nodes.
std::int32_t CNotationLayout::LayoutRow(std::int32_t trackId, std::int32_t firstMeasure,
                                        std::int32_t width) {
    if (g_staffViewClosing || g_layoutRunning)
        return kLayoutBusy;
    // Taken after the test above, so a refused call doesn't release the flag of the layout that is
    // running.
    LayoutBusyHold hold;
    CMeterMap* meters = Project ? Project->GetMeterMap() : nullptr;
    if (!meters || firstMeasure < 1)
        return kLayoutBusy;
    ClipBeforeFirstMeasure = firstMeasure == 1 ? 1 : 0;
    FirstMeasure = firstMeasure;
    if (!PrepareMeasures(trackId, firstMeasure - 1)) {
        ClearAllMeasures();
        LastMeasure = 0;
        return kLayoutBusy;
    }
    auto measureStart = [&](std::int32_t measure) {
        std::int32_t tick = 0;
        meters->MbtToTicks(&tick, std::max(measure, 1), 1, 0);
        return std::int64_t{tick};
    };
    // The scan begins early to find notes still sounding and text carried into the row, while
    // rowStart is where column 0 begins. For firstMeasure 9 and a pre-scan of 4, the scan starts
    // at measure 5 and rowStart is the start of measure 8.
    const std::int32_t scanStart = std::max(1, firstMeasure - static_cast<std::int32_t>(GetPreScanMeasures()));
    const std::int64_t rowStart = measureStart(firstMeasure <= 2 ? 1 : firstMeasure - 1);
    bool changed = false;
    if (firstMeasure == 1)
        SpaceMeasure(0, firstMeasure, width, &changed);

    auto cleanUp = [&](std::int32_t column) {
        for (std::int32_t r = 0; r < RowCount; ++r) {
            // Staves of other tracks kept their cleaned columns from an earlier layout and must
            // not be cleaned twice.
            if (trackId != -1 && Rows[r].trackId != static_cast<std::uint32_t>(trackId))
                continue;
            const std::int32_t staves = Rows[r].splitKey ? 2 : 1;
            for (std::int32_t s = Rows[r].firstStaff; s < Rows[r].firstStaff + staves; ++s)
                CleanUpStaffMeasure(s, column);
        }
    };

    std::int32_t record = 0;
    std::int32_t done = 0;
    for (std::int32_t m = scanStart; m < firstMeasure || done < kMaxMeasures - 1; ++m) {
        // The column before the row holds what the pre-scan placed (notes
        // still sounding at its start, its own notes): it is read like every
        // other column, so it leaves the tick grid once it is complete.
        if (m == firstMeasure && firstMeasure > 1)
            cleanUp(0);
        // The pre-scan measures share column 0. For firstMeasure 9, measure 9 is column 1 and
        // measure 39 is column 31, where the loop ends at the latest.
        record = m >= firstMeasure ? m - firstMeasure + 1 : 0;
        const std::int64_t from = measureStart(m);
        const std::int64_t to = measureStart(m + 1);
        // In measures before rowStart offsets count from rowStart, so a held note cut to that tick
        // lands at offset 0 of column 0.
        const std::int64_t placeStart = std::max(from, rowStart);
        for (std::int32_t r = 0; r < RowCount; ++r) {
            if (trackId != -1 && Rows[r].trackId != static_cast<std::uint32_t>(trackId))
                continue;
            CTrack* track = TrackOfRow(r);
            if (!track)
                continue;
            const std::int32_t upper = Rows[r].firstStaff;
            const std::int32_t lower = Rows[r].splitKey ? upper + 1 : upper;
            for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
                CStream* stream = track->GetStreamAt(s);
                if (!stream)
                    continue;
                CXTime windowStart, windowEnd;
                stream->GetContentRange(&windowStart, &windowEnd, 1);
                const std::int64_t contentStart = windowStart.GetTick();
                const std::int64_t contentEnd = windowEnd.GetTick();
                const std::int32_t count = stream->GetEventCount();
                std::int32_t i = stream->FindEventIndexAtTick(
                    static_cast<std::int32_t>(std::max(from, contentStart)), false);
                for (; i >= 0 && i < count; ++i) {
                    std::int32_t tick32 = 0;
                    const CEvent* event = stream->GetEventAndTick(i, &tick32);
                    const std::int64_t tick = tick32;
                    // Relies on the stream being in tick order: the first event past the measure
                    // or the content ends the search.
                    if (!event || tick >= to || tick > contentEnd)
                        break;
                    if (tick < from || tick < contentStart)
                        continue;
                    const std::uint8_t kind = event->GetKind();
                    StaffRecord& staff = Staves[upper];
                    if (kind == CEvent::LYRIC || kind == CEvent::EXPRESSION) {
                        // Text before column 0 isn't placed. The last non-empty one scanned is
                        // remembered on the staff, along with whether it ended in a hyphen.
                        if (tick < rowStart) {
                            if (!TextIsEmpty(*event)) {
                                const bool lyric = kind == CEvent::LYRIC;
                                (lyric ? staff.pendingLyricStream : staff.pendingExpressionStream) = stream;
                                (lyric ? staff.pendingLyricIndex : staff.pendingExpressionIndex) = i;
                                (lyric ? staff.pendingLyricHyphen : staff.pendingExpressionHyphen) =
                                    TextEndsWithHyphen(*event) ? 1 : 0;
                            }
                        } else {
                            PlaceEvent(*event, tick, 0, track, stream, i, upper, record, placeStart);
                        }
                    } else if (kind == CEvent::CHORD) {
                        if (tick >= rowStart)
                            PlaceEvent(*event, tick, 0, track, stream, i, upper, record, placeStart);
                    } else if (kind == CEvent::HAIRPIN || kind == CEvent::NOTE) {
                        std::int64_t start = tick;
                        std::int64_t length =
                            event->GetDuration(stream->GetConverter(), false).GetTick();
                        if (start + length < rowStart)
                            continue;
                        // A note held into the row keeps the part from rowStart on: start 0 and
                        // length 8000 with rowStart 5760 become start 5760 and length 2240.
                        if (start < rowStart) {
                            length -= rowStart - start;
                            start = rowStart;
                        }
                        // Notes are cut where the stream's content ends; a hairpin keeps its
                        // length.
                        if (kind == CEvent::NOTE && start + length > contentEnd)
                            length = std::max<std::int64_t>(contentEnd - start, 0);
                        // With splitKey 60, key 59 goes to the lower staff and key 60 to the
                        // upper. Hairpins stay on the upper.
                        const std::int32_t target =
                            kind == CEvent::NOTE && Rows[r].splitKey &&
                                    (event->GetKey() & 0x7F) < Rows[r].splitKey
                                ? lower
                                : upper;
                        PlaceEvent(*event, start, length, track, stream, i, target, record, placeStart);
                    } else if (kind == CEvent::CONTROL) {
                        // Controller 64 is the sustain pedal in MIDI; on a split track its marks
                        // go to the lower staff.
                        if (Settings.ShowPedalEvents && event->GetControlNumber() == 64 &&
                            tick >= rowStart)
                            PlaceEvent(*event, tick, 0, track, stream, i, lower, record, placeStart);
                    }
                }
            }
        }
        if (m < firstMeasure)
            continue;
        // The clean-up comes first because SpaceMeasure reads the count and base of the slots.
        cleanUp(record);
        ++done;
        if (!SpaceMeasure(record, firstMeasure, width, &changed))
            break;
    }
    // The last column processed either began past the width or was the 31st, so it isn't counted:
    // stopping at column 6 gives 5.
    LastMeasure = static_cast<std::int16_t>(std::clamp(record - 1, 0, 30));

    StaffContent content[kMaxStaves] = {};
    for (std::int32_t s = 0; s < StaffCount; ++s) {
        StaffContent& c = content[s];
        c.lyrics = Staves[s].pendingLyricIndex >= 0;
        // A carried lyric reserves its line with or without a hyphen, a carried expression only
        // when its text ended in one.
        c.expressions = Staves[s].pendingExpressionIndex >= 0 && Staves[s].pendingExpressionHyphen;
        for (std::int32_t m = 0; m <= LastMeasure; ++m) {
            for (MarkNode* mark = Measures[m].marks[s]; mark; mark = mark->next) {
                const CEvent* e = EventOfMark(mark);
                if (!e)
                    continue;
                switch (e->GetKind()) {
                case CEvent::CHORD:
                    c.chordSymbols = true;
                    if (Settings.ShowChordGrids && e->GetChordSize() > 0)
                        c.chordDiagrams = true;
                    break;
                case CEvent::LYRIC:
                    c.lyrics = true;
                    break;
                case CEvent::EXPRESSION:
                case CEvent::HAIRPIN:
                    c.expressions = true;
                    break;
                case CEvent::CONTROL:
                    c.pedalMarks = true;
                    break;
                default:
                    break;
                }
            }
        }
    }
    bool grew = false;
    bool lower[kMaxStaves] = {};
    bool upperOfSplit[kMaxStaves] = {};
    for (std::int32_t r = 0; r < RowCount; ++r) {
        if (Rows[r].splitKey && Rows[r].firstStaff + 1 < kMaxStaves) {
            upperOfSplit[Rows[r].firstStaff] = true;
            lower[Rows[r].firstStaff + 1] = true;
        }
    }
    TotalHeight = ComputeStaffExtents(Staves, StaffCount, lower, upperOfSplit, content, Metrics, &grew);
    // Growth affects more than the one track, so the whole row is laid out again. The flag is
    // released by hand because the inner call would otherwise return kLayoutBusy; that call passes
    // -1, so it can't recurse further.
    if (grew && trackId != -1) {
        g_layoutRunning = false;
        return LayoutRow(-1, firstMeasure, width);
    }
    return trackId;
}

// Places a column after the one before it and widens it for its notes and texts, so columns must
// be spaced from left to right. Widths are raised and not lowered, which lets the layout of one
// track respect the room other tracks needed. The result tells whether the column begins within
// the width.
bool CNotationLayout::SpaceMeasure(std::int32_t index, std::int32_t firstMeasure,
                                   std::int32_t width, bool* changed) {
    if (index < 0 || index >= kMaxMeasures)
        return false;
    MeasureRecord& record = Measures[index];
    if (index == 0) {
        record.left = 0;
        // Clears the time flag and the sign count; the compound flag stays.
        record.flags &= static_cast<std::uint8_t>(~(0x01 | 0x04 | 0x08 | 0x10));
        return true;
    }
    const std::int32_t head = Metrics.headWidth;
    const MeasureRecord& prev = Measures[index - 1];
    // numerator * beatUnit is the measure in thirty-seconds, and 16 rounds to nearest: 3/4 at 160
    // per whole note adds 24 * 160 / 32 = 120.
    std::int32_t x0 = prev.left + (prev.wholeNoteWidth * prev.numerator * prev.beatUnit + 16) / 32;
    const bool songStart = index == 1 && ClipBeforeFirstMeasure;
    if (songStart)
        x0 += 2 * head + Metrics.bassClefWidth;

    std::int32_t signs = 0;
    for (std::int32_t s = 0; s < StaffCount; ++s) {
        const std::int32_t k = record.staffKeys[s].key;
        const std::int32_t before = prev.staffKeys[s].key;
        std::uint8_t change = 0;
        // A new key counts its own signs. A change to 0 counts those of the old key, with bit 3
        // set if they were flats: from -3 to 0 gives 0x0B. At the song's start key 0 takes no
        // room.
        if (songStart || k != before) {
            if (k != 0)
                change = static_cast<std::uint8_t>(std::abs(k));
            else if (!songStart)
                change = static_cast<std::uint8_t>(std::abs(before) | (before < 0 ? 0x08 : 0));
        }
        record.staffKeys[s].keyChange = change;
        // The staff with the most signs sets the room, so that notes stay aligned across the
        // staves.
        signs = std::max(signs, change & 0x07);
    }
    // The mask keeps the compound bit; the sign count goes to bits 2-4, so 3 signs store 0x0C.
    record.flags = static_cast<std::uint8_t>((record.flags & ~0x1D) | (signs & 0x07) << 2);
    if (signs)
        x0 += signs * Metrics.sharpWidth + head / 2;
    const bool timeShown = (index == 1 && firstMeasure == 1) || record.numerator != prev.numerator ||
                           record.beatUnit != prev.beatUnit;
    if (timeShown) {
        record.flags |= kMeasureTimeShown;
        x0 += 2 * head;
    }
    if (!songStart)
        x0 += signs || timeShown ? head / 3 + head / 2 : 1;

    const std::int32_t oldInset = record.leftInset;
    const std::int32_t oldWidth = record.wholeNoteWidth;
    for (std::int32_t s = 0; s < StaffCount; ++s) {
        for (VoiceList* v = record.voices[s]; v; v = v->next) {
            for (RhythmSlot* slot = v->slots; slot; slot = slot->next) {
                if (!slot->heads)
                    continue;
                // The slot's length in thirty-seconds. On a tuplet grid half the count stands in
                // for it, and the minimum of 1 keeps the division below valid.
                const std::int32_t units =
                    std::max(slot->base == 32 ? slot->count : slot->count / 2, 1);
                const std::int32_t glyph =
                    slot->base == 32 && slot->count == 32 ? Metrics.wholeHeadWidth : head;
                std::int32_t accidentals = 0;
                std::int32_t seconds = 0;
                NoteHead* below = nullptr;
                for (NoteHead* h = slot->heads; h; h = h->next) {
                    // The side bits are worked out anew, since a column can be spaced again; the
                    // tie bits must survive.
                    h->flags = static_cast<std::uint8_t>(h->flags & ~0x07);
                    const std::uint8_t sign = static_cast<std::uint8_t>((h->spelling >> 8) & 0x7F);
                    if (sign && !(h->spelling & 0x8000)) {
                        // The double flat is the one sign wider than the sharp.
                        const std::int32_t glyph =
                            sign == kDoubleFlatSign ? Metrics.doubleFlatWidth : Metrics.sharpWidth;
                        accidentals = std::max(accidentals, glyph + head / 4);
                    }
                    // Heads less than two positions apart would collide on one side of the stem,
                    // so the sides alternate up the cluster: three neighbours get 1, 2, 1. A
                    // printed sign on the lower head doubles the room for the pair.
                    if (below && static_cast<std::int8_t>(h->spelling & 0xFF) -
                                         static_cast<std::int8_t>(below->spelling & 0xFF) < 2) {
                        const bool belowShown =
                            ((below->spelling >> 8) & 0x7F) && !(below->spelling & 0x8000);
                        seconds += (head - 1) * (belowShown ? 2 : 1);
                        if ((below->flags & 0x07) == 2) {
                            h->flags |= 1;
                        } else {
                            below->flags = static_cast<std::uint8_t>((below->flags & ~0x07) | 1);
                            h->flags |= 2;
                        }
                    }
                    below = h;
                }
                const std::int32_t extra = accidentals + seconds + head / 4;
                // At least head - 1 is kept beside the glyph. With a head of 10 and no signs,
                // extra is 2 and need 19; a sharp 8 wide makes extra 12 and need 22.
                const std::int32_t need = glyph + std::max(extra, head - 1);
                // Scales the need up to a whole note: a quarter, 8 units, that needs 20 asks for
                // 32 * 20 / 8 = 80.
                record.wholeNoteWidth = std::max(record.wholeNoteWidth, 32 * need / units);
                record.leftInset = std::max(record.leftInset, need);
            }
        }
    }
    // Runs after the notes, because the inset for a text depends on the width reached so far.
    SpaceTextMarks(index, width);
    if (changed && (oldInset != record.leftInset || oldWidth != record.wholeNoteWidth))
        *changed = true;
    // This is the x of the measure's first tick, from which the next column finds its own start.
    record.left = x0 + record.leftInset - (signs || timeShown ? 0 : head);
    if (index == 1) {
        // p is the view's start in thirty-seconds from the bar: beat 3 of 4/4 gives 8 * 2 = 16.
        // When it lies inside the measure, the origin is set a little more than a double flat
        // before that point, which leaves room for a sign. Later columns are tested against this
        // origin.
        std::int32_t p = 0;
        if (CMeterMap* meters = Project ? Project->GetMeterMap() : nullptr) {
            std::int32_t measure = 0, beat = 1, tickInBeat = 0;
            meters->TicksToMbt(ViewStartTick, &measure, &beat, &tickInBeat);
            const Resolution res{Settings.Resolution, Settings.TicksPerQuarter};
            p = RoundPlain(tickInBeat, res, record.numerator * record.beatUnit) +
                record.beatUnit * (beat - 1);
        }
        if (p == 0)
            OriginX = x0 - (ClipBeforeFirstMeasure ? 0 : head / 6);
        else
            OriginX = record.left + (p * record.wholeNoteWidth + 16) / 32 - Metrics.doubleFlatWidth - 1;
    }
    // Tests where the column begins, not where it ends, so the last one shown may run past the
    // right edge.
    return x0 - OriginX <= width;
}

namespace {

// A text's place in ticks from the bar, and its reach in pixels to either side of that point.
struct TextMark {
    std::int64_t offset;
    std::int32_t left;
    std::int32_t right;
};

std::int32_t TextWidth(HDC dc, HFONT font, const std::u16string& text) {
    if (text.empty() || !dc || !font)
        return 0;
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    return size.cx;
}

// A syllable as spaced: up to its first line break, less one final "-",
// at most 31 characters.
std::u16string SyllableOf(const CString& text) {
    std::u16string s(text.GetString(), static_cast<std::size_t>(text.GetLength()));
    const std::size_t lineBreak = s.find_first_of(u"\r\n");
    if (lineBreak != std::u16string::npos)
        s.resize(lineBreak);
    // Looked for after the cut, so that a hyphen closing the first line is found: "la-" gives
    // "la", and "la--" keeps one.
    if (!s.empty() && s.back() == u'-')
        s.pop_back();
    if (s.size() > 31)
        s.resize(31);
    return s;
}

// A chord name as spaced: no leading blanks, cut before "[", no trailing blanks.
std::u16string ChordNameOf(const CString& text) {
    std::u16string s(text.GetString(), static_cast<std::size_t>(text.GetLength()));
    // For a name made of blanks nothing is found, and min turns npos into the full length, so the
    // whole text goes.
    s.erase(0, std::min(s.find_first_not_of(u' '), s.size()));
    const std::size_t bracket = s.find(u'[');
    if (bracket != std::u16string::npos)
        s.resize(bracket);
    // Comes after the cut, which exposes the blanks before the bracket: "Am7 [x]" ends as "Am7".
    while (!s.empty() && s.back() == u' ')
        s.pop_back();
    return s;
}

}  // namespace

// Widens a column until neighbouring texts fit. Lyrics and chords are spaced as two separate
// lines, so a syllable and a chord name on nearby ticks don't push each other apart. Without fonts
// or a DC the spacing of the notes stands.
void CNotationLayout::SpaceTextMarks(std::int32_t index, std::int32_t width) {
    if (!Fonts || !MeasureDC)
        return;
    MeasureRecord& record = Measures[index];
    const std::int64_t whole = 4 * std::int64_t{Settings.TicksPerQuarter};
    const std::int64_t measureEnd = MeasureTicks(index);
    const std::int32_t head = Metrics.headWidth;
    for (std::int32_t s = 0; s < StaffCount; ++s) {
        std::vector<TextMark> lines[2];  // lyrics, chords
        for (MarkNode* mark = record.marks[s]; mark; mark = mark->next) {
            const CEvent* e = EventOfMark(mark);
            if (!e)
                continue;
            if (e->GetKind() == CEvent::LYRIC) {
                const std::int32_t w = TextWidth(MeasureDC, Fonts->LyricFont, SyllableOf(e->GetText()));
                lines[0].push_back({mark->offsetTicks, (w + 1) / 2, (w + 1) / 2});
            } else if (e->GetKind() == CEvent::CHORD) {
                const std::u16string name = ChordNameOf(e->GetText());
                const bool entries = e->GetChordSize() > 0;
                if (!entries && name.empty())
                    continue;
                const std::int32_t w = TextWidth(MeasureDC, Fonts->ChordTextFont, name);
                TextMark m{mark->offsetTicks, (w + 1) / 2, (w + 1) / 2};
                if (entries && Settings.ShowChordGrids) {
                    const CChordData* chord = e->GetChord();
                    const bool fretted = chord && GetChordDiagramBaseFret(*chord) != 0;
                    // The diagram reaches 7/4 of a head to both sides, and a base fret needs more
                    // on the right: a head of 8 gives 14 left and 34 right.
                    m.left = std::max(m.left, 7 * head / 4);
                    m.right = std::max(m.right, (fretted ? 17 : 7) * head / 4);
                }
                lines[1].push_back(m);
            }
        }
        for (int line = 0; line < 2; ++line) {
            const std::vector<TextMark>& marks = lines[line];
            if (marks.empty())
                continue;
            const std::int32_t dash =
                TextWidth(MeasureDC, line == 0 ? Fonts->LyricFont : Fonts->ChordTextFont, u"-");
            for (std::size_t i = 0; i < marks.size(); ++i) {
                const std::int64_t a = marks[i].offset;
                // The last text has the end of the measure as its neighbour, so a wide syllable
                // doesn't run into the next one.
                const std::int64_t b = i + 1 < marks.size() ? marks[i + 1].offset : measureEnd;
                // Widening can't part two marks on the same tick, and the gap is the divisor
                // below.
                if (b <= a)
                    continue;
                const std::int32_t nextLeft = i + 1 < marks.size() ? marks[i + 1].left : 0;
                const std::int64_t room = marks[i].right + nextLeft + dash;
                // Rounded up so the gap isn't a pixel short: 50 pixels over 480 ticks, with 1920
                // to the whole note, need 50 * 1920 / 480 = 200.
                const std::int64_t need = (room * whole + (b - a) - 1) / (b - a);
                // Marks a few ticks apart would blow the measure up, so a need of four widths or
                // more is ignored: the same 50 pixels over 10 ticks ask for 9600.
                if (need < 4 * std::int64_t{width})
                    record.wholeNoteWidth =
                        std::max(record.wholeNoteWidth, static_cast<std::int32_t>(need));
            }
            const std::int64_t a = marks.front().offset;
            // Room for the left half of the first text, less the distance it already has from the
            // bar. At offset 0 with left 20 and a head of 10 the lead is 5 + 20 = 25. It uses the
            // widened whole note, so it has to follow the loop.
            const std::int64_t lead = (head + 1) / 2 -
                                      (a * record.wholeNoteWidth + whole / 2) / whole +
                                      marks.front().left;
            if (lead < width)
                record.leftInset = std::max(record.leftInset, static_cast<std::int32_t>(lead));
        }
    }
}

}  // namespace notation

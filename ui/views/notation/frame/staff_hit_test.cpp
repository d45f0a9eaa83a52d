/*
 * Turns a pixel of the staff view into what lies there: a note, a mark, a tablature number or an
 * empty place where one could be put. HitTestNotes finds the staff from y and the measure and tick
 * from x, then either hands over to HitTestTablature or searches marks and heads, first at the
 * pointer and then at the snapped time, before it builds an empty place. All stages write into the
 * same StaffHit, so a later stage overwrites what an earlier one assumed. ShiftTabFret and
 * SetTabString afterwards change the fret or string of such a hit.
 */
#include "ui/views/notation/frame/staff_hit_test.h"

#include <algorithm>

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "platform/system/muldiv.h"
#include "ui/framework/props/pitch_str.h"
#include "interfaces/track_layouts.h"
#include "ui/framework/app/base_app.h"
#include "ui/views/notation/draw/notation_fonts.h"

namespace notation {
namespace {

constexpr std::int32_t kHighestPosition = 77;

// The position is the signed low byte of a spelling, so 0xFF reads as -1.
std::int32_t PositionOf(std::uint32_t spelling) { return static_cast<std::int8_t>(spelling & 0xFF); }

// The key of a staff position with the key signature's accidentals; 0 when there is none.
std::int32_t KeyAtPosition(std::int32_t position, std::int32_t keySignature) {
    // The mask below keeps a negative position inside the low byte. HitTestNotes can ask for
    // position -1 when it looks for the neighbour below position 0, and without the mask the sign
    // bits would overwrite the accidental byte.
    std::int32_t index = 0;
    const std::int32_t key =
        SpellingToNote((static_cast<std::uint32_t>(position) & 0xFF) | (0x80u << 8), keySignature, &index);
    return key > 0 ? key : 0;
}

// The staff record under layout y: rows in order, the upper staff first; the last staff takes
// everything below.
std::int32_t StaffAt(const CNotationLayout& layout, std::int32_t yL, std::int32_t s, std::int32_t* row) {
    for (std::int32_t r = 0; r < layout.RowCount; ++r) {
        const StaffRow& rec = layout.Rows[r];
        const std::int32_t count = rec.splitKey ? 2 : 1;
        for (std::int32_t k = rec.firstStaff; k < rec.firstStaff + count; ++k) {
            *row = r;
            // The last staff is answered before a boundary is computed, since Staves[k + 1] would
            // lie past the records.
            if (k >= layout.StaffCount - 1) return layout.StaffCount - 1;
            const StaffRecord& next = layout.Staves[k + 1];
            std::int32_t boundary = next.top - next.spaceAbove;
            if (rec.splitKey && k == rec.firstStaff) {
                const std::int32_t p = PositionOf(NoteToSpelling(rec.splitKey, 0, 0));
                // Between the two staves of a split row the boundary follows the split key
                // instead: the height of its position on the lower staff, one staff space further
                // up. Each position is half a space, so with s = 8 and the split 3 positions above
                // the reference it is (-24 + 1) >> 1 = -12, less 8, which is 20 above the lower
                // staff's top.
                boundary = next.top + (((next.reference - p) * s + 1) >> 1) - s;
            }
            if (yL < boundary) return k;
        }
    }
    *row = std::max<std::int32_t>(layout.RowCount - 1, 0);
    // The maximum with 0 keeps both indexes from becoming -1 when the layout has no rows or
    // staves.
    return std::max<std::int32_t>(layout.StaffCount - 1, 0);
}

}  // namespace

namespace {

// The tablature part of the hit test, for layout point (xL, yL) on the band of string `string`
// of staff k in measure record `measure` (first tick t0, pointer time t from its start).
int HitTestTablature(const NotationView& view, const StaffHitArea& area, const StaffRecord& staff,
                     const MeasureRecord& measure, std::int32_t k, std::int32_t t0, std::int32_t xL, std::int32_t yL,
                     std::int32_t string, std::int32_t ls, bool findExisting, std::int32_t snapLength,
                     std::int32_t beat, std::int32_t lastTick, std::int32_t t, StaffHit* hit) {
    const CNotationLayout& layout = *view.layout;
    const std::int32_t w = view.fonts->HeadWidth;
    const std::int32_t q = layout.Settings.TicksPerQuarter;
    const std::int32_t p = std::max<std::int32_t>(measure.wholeNoteWidth, 1);
    // The band is one line spacing high and centred on its string's line: with ls = 9, string 1
    // reaches from tabTop - 5 up to but not including tabTop + 4.
    const std::int32_t bandBottom = staff.tabTop + (string - 1) * ls + ls / 2;
    const std::int32_t bandTop = bandBottom - ls;
    // A number reaches half a character of the interface font to either side of its head.
    const std::int32_t charWidth = GetDisplayFonts().avgCharWidth > 0 ? GetDisplayFonts().avgCharWidth : w;
    const std::int32_t half = charWidth / 2;
    // The low four bits of the cell hold the string and the five above them the fret. This
    // assignment leaves the fret at 0, which an empty place without an earlier number relies on
    // further down.
    hit->Head.tabCell = static_cast<std::uint16_t>(string & 0x0F);
    hit->TabRow = true;

    const NoteHead* candidate = nullptr;
    const CEvent* candidateNote = nullptr;
    bool found = false;
    // Searches the measure's voices for a number of this string at layout x xAt. It answers true
    // only when existing items are wanted; otherwise a match is noted in `found` and the walk goes
    // on. On the way it remembers a number left of xAt as the candidate whose key an empty place
    // takes over.
    const auto walk = [&](std::int32_t xAt) -> bool {
        for (const VoiceList* voice = measure.voices[k]; voice; voice = voice->next) {
            std::int32_t pos = 0;
            std::int32_t base = 32;
            for (const RhythmSlot* slot = voice->slots; slot; slot = slot->next) {
                // Onsets are counted in fractions of a whole note, with the slot's base as the
                // denominator. When the base changes, the running position is converted: 8
                // thirty-seconds become 8 * 48 / 32 = 12 in a base of 48. A slot with base 0 keeps
                // the base before it.
                if (slot->base && slot->base != base) {
                    pos = pos * slot->base / base;
                    base = slot->base;
                }
                const std::int32_t slotX = SlotX(measure.left, pos, p, base);
                for (const NoteHead* head = slot->heads; head; head = head->next) {
                    if (head->flags & kHeadTiedFromPrevious) continue;
                    if (!head->stream || head->eventIndex < 0 || head->eventIndex >= head->stream->GetEventCount())
                        continue;
                    RECT rect{};
                    const std::int32_t displacement = GetNoteHeadRect(view, slotX, *head, slot->count, staff, &rect);
                    std::int32_t tick = 0;
                    const CEvent* note = head->stream->GetEventAndTick(head->eventIndex, &tick);
                    if (!note) continue;
                    const bool inside =
                        xAt >= rect.left - half && xAt < rect.right + half && yL >= bandTop && yL < bandBottom;
                    if (!inside) {
                        // Later slots overwrite earlier ones, so within a voice the number nearest
                        // to the left of the pointer remains.
                        if (slotX < xAt && note->GetNoteString() == string) {
                            candidate = head;
                            candidateNote = note;
                        }
                        continue;
                    }
                    // The test above compares the head's x range and the pointer's own band, so
                    // heads on other strings at the same x pass it too. The string has to be
                    // compared separately.
                    if (note->GetNoteString() != string) continue;
                    hit->Head = *head;
                    hit->Slot = *slot;
                    hit->Onset = pos;
                    hit->ColumnX = slotX;
                    hit->HeadLeft = rect.left;
                    hit->Displacement = displacement;
                    hit->X = (rect.left + rect.right) / 2 - area.scrollX;
                    hit->Y = (bandTop + bandBottom) / 2 - area.scrollY;
                    hit->Event = *note;
                    // Offsets count from the measure's first tick; a note that begins before the
                    // measure is given 0 instead of a negative offset.
                    hit->Offset = std::max(tick - t0, 0);
                    // For tablature the low byte of the spelling carries the MIDI key in place of
                    // a staff position. The high byte stays as it was.
                    hit->Head.spelling =
                        static_cast<std::uint16_t>((hit->Head.spelling & 0xFF00) | (note->GetKey() & 0x7F));
                    found = true;
                    if (findExisting) return true;
                }
                pos += slot->count;
            }
        }
        return false;
    };
    if (walk(xL)) return kHitTabNumber;
    // The snap pass: the time rounded to the snap step (a beat at most), the numbers looked for
    // once more at its x.
    if (!found && snapLength > 0) {
        const std::int32_t step = std::max<std::int32_t>(std::min(snapLength, beat), 1);
        // Rounds to the nearest step, halves upwards: with step 120, 170 becomes 120 and 180
        // becomes 240. In a 4/4 measure of 1920 ticks, 1900 would round to 1920, past the last
        // tick 1919, and is taken back to 1800 so that the place stays in this measure.
        std::int32_t snapped = ((step >> 1) + t) / step * step;
        if (snapped > lastTick) snapped -= step;
        snapped = std::max(snapped, 0);
        hit->Offset = snapped;
        hit->Event.SetTick(t0 + snapped);
        // A whole note is 4 * q ticks and p units wide, and 2 * q rounds to the nearest unit. With
        // q = 480 and p = 192, tick 480 lands at (92160 + 960) / 1920 = 48, a quarter of the
        // width.
        const std::int32_t snappedX =
            static_cast<std::int32_t>((std::int64_t{snapped} * p + 2 * q) / (4 * q)) + measure.left;
        hit->X = (w >> 1) - area.scrollX + snappedX;
        if (hit->X < 0) return kHitLeft;
        if (hit->X >= area.width) return kHitRight;
        // The snapped x may lie left of the pointer, so a candidate found for the pointer could
        // now stand after the place. The second walk looks for it afresh.
        candidate = nullptr;
        if (walk(snappedX + (w >> 1))) return kHitTabNumber;
    }
    hit->TabRow = true;
    hit->Y = (bandTop + bandBottom) / 2 - area.scrollY;
    // A number was met but existing items were not asked for: the hit keeps that number's head and
    // event and is reported as a place.
    if (found) return kHitTabPlace;
    if (candidate && candidateNote) {
        // The place takes the string's last number before it.
        const std::uint16_t cell = candidate->tabCell;
        hit->Head = *candidate;
        // A null stream with index -1 marks the hit as a place without an event of its own,
        // although the other head fields are copied from the earlier number.
        hit->Head.stream = nullptr;
        hit->Head.eventIndex = -1;
        hit->Head.tabCell = cell;
        hit->Event.SetKey(static_cast<std::uint8_t>(candidateNote->GetKey() & 0x7F));
        hit->Event.SetNoteFlags(candidateNote->GetNoteFlags());
    } else {
        hit->Head.stream = nullptr;
        hit->Head.eventIndex = -1;
        const auto* tab = hit->Track ? dynamic_cast<const ITabLayout*>(hit->Track->GetTabLayout()) : nullptr;
        if (tab) {
            // Nothing on this string comes before the place, so the fret bits are still 0 and the
            // key is that of the open string, held within the MIDI range.
            const std::int32_t key =
                std::clamp<std::int32_t>(tab->GetOpenPitch(string) + ((hit->Head.tabCell >> 4) & 0x1F), 0, 127);
            hit->Event.SetKey(static_cast<std::uint8_t>(key));
        }
    }
    hit->Head.spelling =
        static_cast<std::uint16_t>((hit->Head.spelling & 0xFF00) | (hit->Event.GetKey() & 0x7F));
    return kHitTabPlace;
}

}  // namespace

// Tells whether a key belongs on the other staff of a split row. With a split key of 60, key 59 is
// foreign to the upper staff and 60 to the lower one. Rows without a split, and row indexes out of
// range, answer false.
bool IsOnOtherStaff(const CNotationLayout& layout, std::int32_t row, std::int32_t staff, std::int32_t key) {
    if (row < 0 || row >= layout.RowCount) return false;
    const StaffRow& rec = layout.Rows[row];
    if (!rec.splitKey) return false;
    const auto k = static_cast<std::uint8_t>(key);
    return (staff == rec.firstStaff && k < rec.splitKey) || (staff == rec.firstStaff + 1 && k >= rec.splitKey);
}

// The early returns, for points outside the area and for an empty layout, come before Row, Staff,
// Track and Measure are set. A caller must look at the code before it uses those fields. Once past
// them, Event and Head describe a usable place even when the answer is left, right or refused.
int HitTestNotes(const NotationView& view, const StaffHitArea& area, std::int32_t startMeasure, std::int32_t x,
                 std::int32_t y, bool findExisting, bool altMode, std::int32_t snapLength, StaffHit* hit,
                 std::uint8_t wantedKind, std::uint8_t gridBase) {
    const CNotationLayout& layout = *view.layout;
    hit->X = x;
    hit->Y = y;
    hit->Event = CEvent(CEvent::NOTE);
    hit->Head = NoteHead{};
    hit->TabRow = false;
    if (y < 0 || y >= area.height) return kHitNothing;
    if (x < 0) return kHitLeft;
    if (x >= area.width) return kHitRight;
    if (layout.StaffCount <= 0 || layout.LastMeasure <= 0 || !view.fonts) return kHitNothing;

    const std::int32_t w = view.fonts->HeadWidth;
    // Kept at 1 or more because positions are found by dividing by it.
    const std::int32_t s = std::max<std::int32_t>(view.fonts->StaffSpace, 1);
    // xL and yL are layout coordinates, in which staves, measures and heads are compared. Whatever
    // goes into hit->X and hit->Y has the scroll offset taken off again.
    const std::int32_t xL = x + area.scrollX;
    const std::int32_t yL = y + area.scrollY;

    std::int32_t row = 0;
    const std::int32_t k = StaffAt(layout, yL, s, &row);
    const StaffRecord& staff = layout.Staves[k];
    hit->Row = row;
    hit->Staff = k;
    hit->Track = nullptr;
    if (layout.Project) layout.Project->GetTrackById(static_cast<std::int32_t>(layout.Rows[row].trackId), &hit->Track);

    // The measure, its first tick and the key shown there.
    std::int32_t m = layout.LastMeasure;
    // Measures are numbered from 1, and the first one whose right edge lies beyond xL is taken.
    // The last measure is not tested: it receives everything further right.
    for (std::int32_t i = 1; i < layout.LastMeasure; ++i) {
        const MeasureRecord& rec = layout.Measures[i];
        // numerator * beatUnit is the measure's length in thirty-seconds of a whole note. In 3/4
        // with beatUnit 8 that is 24, so a whole-note width of 192 gives (24 * 192 + 16) >> 5 =
        // 144.
        if (xL < rec.left + ((rec.numerator * rec.beatUnit * rec.wholeNoteWidth + 16) >> 5)) {
            m = i;
            break;
        }
    }
    const MeasureRecord& measure = layout.Measures[m];
    hit->Measure = m;
    std::int32_t t0 = 0;
    // Layout measure 1 shows project measure startMeasure, hence the -1.
    if (layout.Project) layout.Project->GetMeterMap()->MbtToTicks(&t0, startMeasure + m - 1, 1, 0);
    const std::int32_t keySignature = measure.staffKeys[k].key;

    // The time under x.
    int code = 0;
    const std::int32_t q = layout.Settings.TicksPerQuarter;
    const std::int32_t p = std::max<std::int32_t>(measure.wholeNoteWidth, 1);
    const std::int32_t beat = (q >> 3) * measure.beatUnit;
    const std::int32_t lastTick = std::max<std::int32_t>(measure.numerator * beat - 1, 0);
    // Half a head width comes off because heads are centred that far right of their column; a
    // point before the first column counts as time 0.
    const std::int64_t rel = std::max<std::int32_t>(xL - (w >> 1) - measure.left, 0);
    // The inverse of the tick-to-x formula: with q = 480 and p = 192, 48 units from the column
    // give (60 * 48 * 32 + 96) / 192 = 480 ticks. The cap at lastTick keeps the time inside the
    // measure.
    const auto t = static_cast<std::int32_t>(std::min<std::int64_t>(((q >> 3) * rel * 32 + (p >> 1)) / p, lastTick));
    hit->Offset = t;
    hit->Event.SetTick(t0 + t);
    // While `code` is 0 the result is open. Any other value switches off the tablature, the
    // searches and the snap pass, yet the place is still worked out and the code returned after
    // that.
    if (xL < layout.Measures[1].left - w) code = kHitLeft;
    // X is computed back from the tick, so the anchor stands on the time that was found and not on
    // the raw pointer.
    hit->X = static_cast<std::int32_t>((std::int64_t{t} * p + 2 * q) / (4 * q)) + (w >> 1) - area.scrollX + measure.left;
    if (!code && hit->X < 0) code = kHitLeft;
    if (!code && hit->X >= area.width) code = kHitRight;

    // The tablature staff under the notes: a fret number, or the place of a string.
    if (!code && wantedKind == CEvent::NOTE && staff.tabShown && staff.tabLines > 0) {
        const std::int32_t ls = std::max<std::int32_t>(MulDiv(s, 9, 8), 1);
        const std::int32_t top = staff.tabTop;
        const std::int32_t lines = staff.tabLines;
        // The strings share the height around their lines, half a spacing to either side. With ls
        // = 9, y from top - 4 to top + 4 belongs to string 1 and top + 5 to top + 13 to string 2.
        // When no string is found the test goes on with the ordinary staff.
        if (yL >= top - ls / 2 && yL < top + (lines - 1) * ls + 2 * (ls / 2)) {
            std::int32_t string = 0;
            for (std::int32_t i = 1; i <= lines && !string; ++i)
                if (yL <= top + (i - 1) * ls + ls / 2) string = i;
            if (string) return HitTestTablature(view, area, staff, measure, k, t0, xL, yL, string, ls,
                                                findExisting, snapLength, beat, lastTick, t, hit);
        }
    }

    // The staff position under y.
    std::int32_t n = (staff.reference * s - 2 * yL + 2 * staff.top + (s >> 1)) / s;
    // Positions are half a staff space apart and count upwards while y grows downwards: with s = 8
    // and reference 40, a point 12 below the top gives (320 - 24 + 4) / 8 = 37. Beyond the range
    // the position is clamped so that the rest can still be computed, and the refusal replaces a
    // left or right code set before.
    if (n < 0 || n > kHighestPosition) {
        n = std::clamp(n, 0, kHighestPosition);
        code = kHitPitchRefused;
    }
    hit->Head.spelling = static_cast<std::uint16_t>(n & 0xFF);

    // The mark rows of the staff: lyrics below the row's first staff, chord symbols above it,
    // dynamics and hairpins below its lyrics, pedal marks below the row's last staff.
    const StaffRow& rowRecord = layout.Rows[row];
    const std::int32_t firstStaff = rowRecord.firstStaff;
    const std::int32_t lastStaff = firstStaff + (rowRecord.splitKey ? 1 : 0);
    const std::int32_t lyricSize = layout.Settings.FontLyric.size;
    const std::int32_t exprSize = layout.Settings.FontExpr.size;
    // y grows downwards, so highestY is the lower limit of the staff's content and lowestY the
    // upper one. The rows may overlap: with s = 8 the pedal row covers 4 to 20 below highestY and
    // the dynamics begin at 16. A point can therefore be in several rows, and the kind of the mark
    // decides between them.
    const bool inLyricRow = k == firstStaff && yL >= staff.highestY &&
                            yL <= staff.highestY + MulDiv(MulDiv(lyricSize, 4, 3), s, 128);
    const bool inChordRow = k == firstStaff && yL >= staff.lowestY - 7 * s && yL <= staff.lowestY - s;
    const bool inExprRow = k == firstStaff && yL >= staff.highestY + 2 * s &&
                           yL <= staff.highestY + 2 * s + MulDiv(exprSize, s, 128);
    const bool inPedalRow =
        k == lastStaff && yL >= staff.highestY + (s >> 1) && yL <= staff.highestY + (s >> 1) + 2 * s;
    const bool inMarkRow = inLyricRow || inChordRow || inExprRow || inPedalRow;
    // Marks are centred on their tick with the same half head offset as notes, so a mark and a
    // note of one onset share an x.
    const auto markXOf = [&](const MarkNode* node) {
        return measure.left + (w >> 1) +
               static_cast<std::int32_t>((std::int64_t{node->offsetTicks} * p + 2 * q) / (4 * q));
    };
    // Checks the stream and the index range before it reads, so callers need to test just the
    // returned pointer. `tick` is left alone when the answer is null.
    const auto eventOf = [](CStream* stream, std::int32_t index, std::int32_t* tick) -> const CEvent* {
        if (!stream || index < 0 || index >= stream->GetEventCount()) return nullptr;
        return stream->GetEventAndTick(index, tick);
    };
    // A mark's onset in the entry grid's units: thirty-seconds on the plain grid, the triplet
    // grid's own units on it, both rounded to the display step.
    const std::int32_t r = layout.Settings.Resolution;
    // With q = 480 and r = 3, an offset of 480 gives (30 + 480) / 60 = 8 thirty-seconds on the
    // plain grid, and (1920 + 48 * 480) / 3840 = 6, shifted to 12, on a grid of 48. The shift by 3
    // - r requires r to lie within 0..3 on the plain grid.
    const auto onsetOf = [&](std::uint32_t offset) -> std::int32_t {
        if (gridBase == 32)
            return static_cast<std::uint8_t>((((q >> (r + 1)) + offset) / std::max(q >> r, 1)) << (3 - r));
        const std::uint32_t g = gridBase;
        const auto unit = static_cast<std::uint32_t>(q) << (6 - r);
        return static_cast<std::uint8_t>(((static_cast<std::uint32_t>(q << (5 - r)) + g * offset) / unit) << (4 - r));
    };

    // The marks and note heads under layout x, first at the pointer and, with snap, once more
    // at the snapped time's x.
    const auto itemAt = [&](std::int32_t xAt) -> int {
        // Marks come before note heads, and the first match ends the search. An answer of 0 means
        // nothing was found; the hit's fields are written just before a find is returned, so a
        // failed search leaves them as they were.
        if (inMarkRow) {
            // Each row's marks are in time order, each reaching half a head to either side (a
            // hairpin over its length).
            const std::int32_t half = (w + 1) >> 1;
            for (const MarkNode* node = measure.marks[k]; node; node = node->next) {
                const std::int32_t markX = markXOf(node);
                if (xAt < markX - half) break;
                std::int32_t tick = 0;
                const CEvent* mark = eventOf(node->stream, node->eventIndex, &tick);
                if (!mark) continue;
                const std::uint8_t kind = mark->GetKind();
                std::int32_t right = markX;
                if (kind == CEvent::HAIRPIN)
                    right += static_cast<std::int32_t>(
                        (mark->GetDuration(node->stream->GetConverter(), false).GetTick() * p + 2 * q) / (4 * q));
                if (xAt > right + half) continue;
                // A mark counts only in the row of its own kind. A lyric is reported as a place
                // when existing items were not asked for, so that a new text can go to the same
                // onset.
                int found = 0;
                if (kind == CEvent::LYRIC && inLyricRow)
                    found = findExisting ? kHitLyric : kHitLyricPlace;
                else if (kind == CEvent::EXPRESSION && inExprRow)
                    found = kHitExpression;
                else if (kind == CEvent::HAIRPIN && inExprRow)
                    found = kHitHairpin;
                else if (kind == CEvent::CHORD && inChordRow)
                    found = kHitChord;
                else if (kind == CEvent::CONTROL && inPedalRow)
                    found = kHitPedal;
                if (!found) continue;
                hit->Head.stream = node->stream;
                hit->Head.eventIndex = node->eventIndex;
                hit->Onset = onsetOf(node->offsetTicks);
                hit->X = markX - area.scrollX;
                hit->Event = *mark;
                hit->Offset = static_cast<std::int32_t>(node->offsetTicks);
                return found;
            }
        }
        // In the lyric row of a split row the notes of both staves carry the lyrics.
        const std::int32_t lastSearched = inLyricRow ? lastStaff : k;
        for (std::int32_t searched = inLyricRow ? firstStaff : k; searched <= lastSearched; ++searched) {
            const StaffRecord& heads = layout.Staves[searched];
            for (const VoiceList* voice = measure.voices[searched]; voice; voice = voice->next) {
                std::int32_t pos = 0;
                std::int32_t base = 32;
                for (const RhythmSlot* slot = voice->slots; slot; slot = slot->next) {
                    // The position must be kept in the current slot's base, as SlotX takes both
                    // together and the onset is compared with the lyrics' onsets below.
                    if (slot->base && slot->base != base) {
                        pos = pos * slot->base / base;
                        base = slot->base;
                    }
                    const std::int32_t slotX = SlotX(measure.left, pos, p, base);
                    for (const NoteHead* head = slot->heads; head; head = head->next) {
                        RECT rect{};
                        const std::int32_t displacement = GetNoteHeadRect(view, slotX, *head, slot->count, heads, &rect);
                        const bool tiedOn = (head->flags & kHeadTiedFromPrevious) != 0;
                        // In the lyric row a note is matched by x alone, since the pointer is
                        // below the staff. The later heads of a tied note are passed over, so a
                        // lyric belongs to the note's first head.
                        if (inLyricRow) {
                            if (tiedOn || xAt < rect.left || xAt >= rect.right) continue;
                        } else if (xAt < rect.left || xAt >= rect.right || yL < rect.top || yL >= rect.bottom) {
                            continue;
                        }
                        if (inLyricRow && findExisting) {
                            // The note's lyric: the lyric of the row's first staff at its onset.
                            for (const MarkNode* node = measure.marks[firstStaff]; node; node = node->next) {
                                std::int32_t tick = 0;
                                const CEvent* mark = eventOf(node->stream, node->eventIndex, &tick);
                                if (!mark || mark->GetKind() != CEvent::LYRIC) continue;
                                const std::int32_t onset = onsetOf(node->offsetTicks);
                                // Both onsets are rounded to the grid, so a lyric slightly off its
                                // note still matches: with q = 480 and r = 3, offsets 470 and 480
                                // both give 8. The marks are in time order, so the search can stop
                                // at the first later one.
                                if (onset > pos) break;
                                if (onset < pos) continue;
                                hit->Head.stream = node->stream;
                                hit->Head.eventIndex = node->eventIndex;
                                hit->Onset = pos;
                                hit->X = markXOf(node) - area.scrollX;
                                hit->Event = *mark;
                                hit->Offset = static_cast<std::int32_t>(node->offsetTicks);
                                return kHitLyric;
                            }
                        }
                        // The pointer is not on the note itself here, so the note matters just as
                        // the place for a lyric.
                        if (inLyricRow && wantedKind != CEvent::LYRIC) continue;
                        hit->Head = *head;
                        hit->Slot = *slot;
                        hit->Onset = pos;
                        hit->ColumnX = slotX;
                        hit->HeadLeft = rect.left;
                        hit->Displacement = displacement;
                        hit->X = (rect.left + rect.right) / 2 - area.scrollX;
                        if (!inLyricRow) hit->Y = (rect.top + rect.bottom) / 2 - area.scrollY;
                        std::int32_t tick = 0;
                        const CEvent* note = eventOf(head->stream, head->eventIndex, &tick);
                        // A tied head lends its key and flags but not its start: tick and offset
                        // stay at the pointer's or the snapped time, because the note began
                        // earlier than this head.
                        if (tiedOn) {
                            if (note) {
                                hit->Event.SetKey(static_cast<std::uint8_t>(note->GetKey() & 0x7F));
                                hit->Event.SetNoteFlags(note->GetNoteFlags());
                            }
                            return kHitTiedNote;
                        }
                        if (note) {
                            hit->Event = *note;
                            hit->Offset = std::max(tick - t0, 0);
                        }
                        return inLyricRow ? kHitLyricPlace : kHitNote;
                    }
                    pos += slot->count;
                }
            }
        }
        return 0;
    };
    // Existing items are looked for on a press and on hover, and for a lyric in the lyric row.
    const bool search = findExisting || (wantedKind == CEvent::LYRIC && inLyricRow);

    if (!code && search)
        if (const int found = itemAt(xL)) return found;
    // The snap pass: the time rounded to the snap step (never more than a beat), the place's x
    // put on it, and existing items looked for there once more.
    if (!code && snapLength > 0) {
        // Same rounding as for tablature. Since the exact pointer was searched before, an item
        // under it wins over one in the snapped column.
        const std::int32_t step = std::max<std::int32_t>(std::min(snapLength, beat), 1);
        std::int32_t snapped = ((step >> 1) + t) / step * step;
        if (snapped > lastTick) snapped -= step;
        snapped = std::max(snapped, 0);
        hit->Offset = snapped;
        const std::int32_t snappedX =
            static_cast<std::int32_t>((std::int64_t{snapped} * p + 2 * q) / (4 * q)) + measure.left;
        hit->Event.SetTick(t0 + snapped);
        hit->X = (w >> 1) - area.scrollX + snappedX;
        if (hit->X < 0)
            code = kHitLeft;
        else if (hit->X >= area.width)
            code = kHitRight;
        else if (search)
            if (const int found = itemAt(snappedX + (w >> 1))) return found;
    }

    // The place: the key of the position, the anchor put on it.
    hit->Head.stream = nullptr;
    hit->Head.eventIndex = -1;
    std::int32_t key = KeyAtPosition(n, keySignature);
    // The pointer's distance from the middle of its position, positive below it. With s = 8 and a
    // position 3 below the reference, the middle is 12 under the top, so a point at 14 gives dy =
    // 2 and Y moves up by 2.
    const std::int32_t dy = yL - (((staff.reference - n) * s + 1) >> 1) - staff.top;
    hit->Y -= dy;
    // On percussion staves a position's keys come from the track's percussion layout; pitched
    // staves only take the alternative mode's half steps.
    if (altMode && staff.clef < kClefPercussionOneLine) {
        // Off the middle by an eighth of a space or more, the key moves half way towards the
        // neighbouring position. From 60 towards 62 that gives 61; from 64 towards 65 the
        // difference 1 >> 1 is 0 and the key stays. Keys 1 and 126 move by one instead of asking
        // for a neighbour that may have no key.
        const std::int32_t near = (s + 4) >> 3;
        if (dy >= near && key > 0)
            key -= key == 1 ? 1 : (key - KeyAtPosition(n - 1, keySignature)) >> 1;
        else if (dy <= -near && key < 127)
            key += key == 126 ? 1 : (KeyAtPosition(n + 1, keySignature) - key) >> 1;
    }
    key = std::clamp(key, 0, 127);
    hit->Event.SetKey(static_cast<std::uint8_t>(key));
    // The spelling is taken anew from the final key, as the half step or the clamp may have
    // changed what belongs to position n.
    std::uint32_t spelling = NoteToSpelling(key, keySignature, 0);
    const std::uint32_t accidental = (spelling >> 8) & 0xFF;
    if (accidental != 0xA0) spelling = (spelling & 0xFF) | ((accidental & 0x7F) << 8);
    hit->Head.spelling = static_cast<std::uint16_t>(spelling);

    if (code) return code;
    // An empty place of the wanted kind.
    switch (wantedKind) {
    // A lyric needs a note to stand on, and itemAt has already looked for one, so an empty spot is
    // no place for it.
    case CEvent::LYRIC: return kHitNothing;
    case CEvent::EXPRESSION: return inExprRow ? kHitExpressionPlace : kHitNothing;
    case CEvent::HAIRPIN: return inExprRow ? kHitHairpinPlace : kHitNothing;
    case CEvent::CHORD: return inChordRow ? kHitChordPlace : kHitNothing;
    case CEvent::CONTROL: return inPedalRow ? kHitPedalPlace : kHitNothing;
    default: break;
    }
    // On a split row, a key that belongs to the other staff is refused here and not moved over.
    return IsOnOtherStaff(layout, row, k, key) ? kHitPitchRefused : kHitNotePlace;
}

// Moves a tablature hit by `delta` frets on its string. From fret 3 on string 1 with open pitch
// 40, a delta of 2 gives fret 5, key 45 and a cell going from 0x31 to 0x51. A hit outside the
// tablature answers true unchanged. All tests come before the first write, so a refused shift
// leaves the hit as it was.
bool ShiftTabFret(StaffHit* hit, std::int32_t delta) {
    if (!hit->TabRow || !hit->Track) return true;
    const auto* tab = dynamic_cast<const ITabLayout*>(hit->Track->GetTabLayout());
    const std::int32_t string = hit->Head.tabCell & 0x0F;
    if (!tab || string < 1 || string > tab->GetStringCount()) return false;
    const std::int32_t fret = ((hit->Head.tabCell >> 4) & 0x1F) + delta;
    if (fret < 0 || fret > tab->GetHighestFret()) return false;
    const std::int32_t key = tab->GetOpenPitch(string) + fret;
    if (key < 0 || key > 127) return false;
    hit->Event.SetKey(static_cast<std::uint8_t>(key));
    hit->Head.tabCell = static_cast<std::uint16_t>((hit->Head.tabCell & ~0x01F0u) |
                                                   (static_cast<std::uint32_t>(fret & 0x1F) << 4));
    hit->Head.spelling = static_cast<std::uint16_t>((hit->Head.spelling & 0xFF00) | (key & 0x7F));
    // A string the note already has is kept; without one it takes the hit's string and is flagged
    // as automatically placed.
    if (hit->Event.GetNoteString() == 0) {
        hit->Event.SetNoteString(static_cast<std::uint8_t>(string));
        hit->Event.SetNoteTabAuto(true);
    }
    return true;
}

// Puts the same key on another string, with the fret the track's layout gives for it; a negative
// fret means the key cannot be played there. Unlike ShiftTabFret it answers false for a hit
// outside the tablature. On failure nothing is changed.
bool SetTabString(StaffHit* hit, std::int32_t string) {
    if (!hit->TabRow || !hit->Track) return false;
    const auto* tab = dynamic_cast<const ITabLayout*>(hit->Track->GetTabLayout());
    if (!tab || string < 1 || string > tab->GetStringCount()) return false;
    const std::int32_t fret = tab->GetFret(hit->Event.GetKey(), string);
    if (fret < 0) return false;
    // Replaces fret and string together: fret 5 on string 2 gives 0x52. The spelling stays valid
    // because the key does not change.
    hit->Head.tabCell = static_cast<std::uint16_t>((hit->Head.tabCell & ~0x01FFu) |
                                                   (static_cast<std::uint32_t>(fret & 0x1F) << 4) |
                                                   static_cast<std::uint32_t>(string & 0x0F));
    hit->Event.SetNoteString(static_cast<std::uint8_t>(string));
    hit->Event.SetNoteTabAuto(true);
    return true;
}

}  // namespace notation

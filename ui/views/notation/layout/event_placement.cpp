// Placing a row's events into measure columns: the columns' meters and
// keys, note heads spelled for their staff, notes split at bar lines into
// tied pieces and fitted into voices on the tick grid.
#include <algorithm>
#include <limits>

#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "ui/framework/props/pitch_str.h"
#include "ui/views/notation/layout/notation_layout.h"
#include "ui/views/notation/layout/perc_keys.h"
#include "ui/views/notation/layout/rhythm.h"
#include "ui/views/notation/track_layouts.h"

namespace notation {

namespace {

// The written key shown for a track transposed by offset semitones.
std::int8_t TransposedKey(std::int32_t key, std::int32_t offset) {
    // A shift by whole octaves keeps the key as it is; the formula below would turn 6 into -6.
    if (offset % 12 == 0)
        return static_cast<std::int8_t>(key);
    // Adding 5 per semitone walks the circle of fifths, and 1206, a multiple of 12 plus 6, centres
    // the result between -6 and 5. Key 0 with offset 2 gives (10 + 1206) % 12 = 4, and less 6 that
    // is -2.
    return static_cast<std::int8_t>((((key + 5 * offset + 1206) % 12) + 12) % 12 - 6);
}

bool SlotHasNotes(const RhythmSlot* slot) { return slot->heads != nullptr; }

bool VoiceHasNotes(const VoiceList* voice) {
    for (const RhythmSlot* s = voice->slots; s; s = s->next) {
        if (SlotHasNotes(s))
            return true;
    }
    return false;
}

bool AnyTiedToNext(const RhythmSlot* slot) {
    for (const NoteHead* h = slot->heads; h; h = h->next) {
        if (h->flags & kHeadTiedToNext)
            return true;
    }
    return false;
}

std::int8_t PositionOf(const NoteHead* head) {
    return static_cast<std::int8_t>(head->spelling & 0xFF);
}

}  // namespace

// For an unknown track the result is -1 with a count of 0, which makes the staff loop in
// PrepareMeasures run zero times.
std::int32_t CNotationLayout::StaffOfTrack(std::uint32_t trackId, std::int32_t* count) const {
    for (std::int32_t r = 0; r < RowCount; ++r) {
        if (Rows[r].trackId == trackId) {
            *count = Rows[r].splitKey ? 2 : 1;
            return Rows[r].firstStaff;
        }
    }
    *count = 0;
    return -1;
}

std::uint32_t CNotationLayout::HeadChannel(const NoteHead* head) {
    // An index at or past the stream's count (an edit since the layout) is
    // passed over.
    if (!head || !head->stream || head->eventIndex < 0 ||
        head->eventIndex >= head->stream->GetEventCount())
        return 0;
    const CEvent* e = head->stream->ReadEvent(head->eventIndex);
    return e ? e->GetChannel() : 0;
}

// An empty voice adopts the channel even if the note is then refused for its timing; as it still
// holds no notes, the next candidate simply sets the channel again.
bool CNotationLayout::VoiceTakesChannel(VoiceList* voice, std::uint32_t channel) const {
    if (!Settings.ChanSeparateVoices)
        return true;
    if (VoiceHasNotes(voice))
        return voice->channel == channel;
    voice->channel = channel;
    return true;
}

std::uint32_t CNotationLayout::MeasureTicks(std::int32_t measure) const {
    if (measure < 0 || measure >= kMaxMeasures)
        return 0;
    const MeasureRecord& m = Measures[measure];
    // The beat unit counts thirty-seconds, so TicksPerQuarter / 8 is the length of one. With 480
    // ticks per quarter, 6/8 has unit 4 and gives 60 * 4 * 6 = 1440. PlaceEvent drops an event
    // when it gets 0.
    return static_cast<std::uint32_t>(Settings.TicksPerQuarter / 8 * std::max<std::int32_t>(m.beatUnit, 0) *
                                      std::max<std::int32_t>(m.numerator, 0));
}

// firstMeasure0 is the row's first measure less one, so column 0 stands for the measure before the
// row and column 1 for the row's first. The meters are checked for the whole row before a record
// changes, so a false result leaves the old columns untouched. With a track id the meters, keys
// and widths stay, since the other tracks' staves still use them.
bool CNotationLayout::PrepareMeasures(std::int32_t trackId, std::int32_t firstMeasure0) {
    CMeterMap* meters = Project ? Project->GetMeterMap() : nullptr;
    CMeterEntry entries[kMaxMeasures];
    for (std::int32_t m = 0; m < kMaxMeasures; ++m) {
        // A row that begins at measure 1 has nothing before it; column 0 then borrows the meter of
        // measure 1.
        const std::int32_t measure = std::max(firstMeasure0 + m, 1);
        if (meters) {
            if (const CMeterEntry* e = meters->GetEntry(meters->FindEntryByMeasure(measure)))
                entries[m] = *e;
        }
        if (!MeterCanBeLaidOut(entries[m].beats, entries[m].denominatorCode))
            return false;
    }

    if (trackId != -1) {
        std::int32_t count = 0;
        const std::int32_t first = StaffOfTrack(static_cast<std::uint32_t>(trackId), &count);
        for (std::int32_t s = first; s >= 0 && s < first + count; ++s) {
            ResetPendingMarks(s);
            for (std::int32_t m = 0; m < kMaxMeasures; ++m)
                ClearStaffMeasure(s, m, m != 0 || firstMeasure0 != 0);
        }
        return true;
    }

    const std::int32_t head = Metrics.headWidth;
    for (std::int32_t m = 0; m < kMaxMeasures; ++m) {
        MeasureRecord& record = Measures[m];
        const CMeterEntry& e = entries[m];
        record.numerator = static_cast<std::int8_t>(std::max(e.beats, 0));
        record.beatUnit = static_cast<std::int8_t>(BeatUnitOf(e.denominatorCode));
        record.flags = 0;
        // Triple meters get the flag too: 3/4 sets it just as 6/8 does.
        if (record.numerator % 3 == 0)
            record.flags |= kMeasureCompound;
        for (std::int32_t r = 0; r < RowCount; ++r) {
            CTrack* track = TrackOfRow(r);
            const std::int32_t offset = track ? track->GetStrip().keyOffset.load() : 0;
            const std::int32_t count = Rows[r].splitKey ? 2 : 1;
            for (std::int32_t s = Rows[r].firstStaff; s < Rows[r].firstStaff + count; ++s) {
                record.staffKeys[s].key =
                    Staves[s].clef >= kClefPercussionOneLine ? 0 : TransposedKey(e.key, offset);
                record.staffKeys[s].keyChange = 0;
            }
        }
        record.leftInset = 2 * head;
        // One beat starts out two heads wide: with quarter beats, unit 8, a whole note gets 8
        // heads. SpaceMeasure raises these widths and does not lower them.
        record.wholeNoteWidth = 2 * head * 32 / record.beatUnit;
        // Beyond 8 beats the widths shrink in proportion, so 12 beats begin no wider than 8 would.
        if (record.numerator > 8) {
            record.leftInset = record.leftInset * 8 / record.numerator;
            record.wholeNoteWidth = record.wholeNoteWidth * 8 / record.numerator;
        }
        for (std::int32_t s = 0; s < kMaxStaves; ++s) {
            if (s < StaffCount) {
                ClearStaffMeasure(s, m, m != 0 || firstMeasure0 != 0);
            } else {
                FreeVoiceChain(record.voices[s]);
                record.voices[s] = nullptr;
                FreeMarkList(record.marks[s]);
                record.marks[s] = nullptr;
            }
        }
    }
    for (std::int32_t s = 0; s < StaffCount; ++s)
        ResetPendingMarks(s);
    ComputeExtents(nullptr, nullptr);
    return true;
}

NoteHead* CNotationLayout::NewHead(const CEvent& event, CTrack* track, CStream* stream,
                                   std::int32_t index, std::int32_t staff, std::int32_t measure) {
    auto* head = m_heap.New<NoteHead>();
    head->stream = stream;
    head->eventIndex = index;
    const std::int32_t key = event.GetKey() & 0x7F;
    // A percussion note is spelled from its display key in key 0. Other notes use the key stored
    // for this staff and column, so PrepareMeasures must have run.
    if (Staves[staff].clef >= kClefPercussionOneLine) {
        const std::int32_t display = GetPercDisplayKey(track, key, head);
        head->spelling = static_cast<std::uint16_t>(NoteToSpelling(display, 0, event.GetNoteFlags()));
    } else {
        head->spelling = static_cast<std::uint16_t>(
            NoteToSpelling(key, Measures[measure].staffKeys[staff].key, event.GetNoteFlags()));
    }
    const auto* tab = track ? dynamic_cast<const CTabLayout*>(track->GetTabLayout()) : nullptr;
    const std::int32_t string = event.GetNoteString();
    const std::int32_t fret = tab ? tab->GetFret(key, string) : -1;
    if (fret >= 0) {
        head->tabCell = static_cast<std::uint16_t>((string & 0x0F) | (fret & 0x1F) << 4 |
                                                   (event.GetNoteFret() & 0x3F) << 9);
    } else if (Settings.DisplayMissingTab) {
        head->tabCell =
            static_cast<std::uint16_t>((GetDefaultString(tab, key, string) & 0x0F) | 30 << 4);
    } else {
        head->tabCell = static_cast<std::uint16_t>(31 << 4);
    }
    return head;
}

// Snaps the event to the bar lines, then adds a mark or builds heads. A note that crosses bars
// becomes one head per measure, with the same stream and index and joined by tie flags; pieces
// beyond the last column are dropped.
void CNotationLayout::PlaceEvent(const CEvent& event, std::int64_t tick, std::int64_t duration,
                                 CTrack* track, CStream* stream, std::int32_t index,
                                 std::int32_t staff, std::int32_t measure,
                                 std::int64_t measureStartTick) {
    if (staff < 0 || staff >= StaffCount || measure < 0 || measure >= kMaxMeasures)
        return;
    const std::int64_t h = Settings.HalfResolutionTicks;
    std::int64_t offset = std::max<std::int64_t>(tick - measureStartTick, 0);
    std::int64_t measureTicks = MeasureTicks(measure);
    if (measureTicks == 0)
        return;
    // Starts less than h after the bar move back to it, and starts within h of the next bar move
    // on to that one. With h = 60 and a measure of 1920, offset 1870 becomes offset 0 of the next
    // column.
    if (offset < h)
        offset = 0;
    if (offset + h >= measureTicks) {
        if (++measure >= kMaxMeasures)
            return;
        offset = 0;
        measureTicks = MeasureTicks(measure);
        if (measureTicks == 0)
            return;
    }
    if (event.GetKind() != CEvent::NOTE) {
        AddMark(staff, measure, static_cast<std::uint32_t>(offset), stream, index);
        return;
    }

    const std::int64_t resolution = Settings.ResolutionTicks;
    // A note shorter than the grid, even one of length 0, gets one grid step so that it can fill a
    // slot.
    std::int64_t length = std::max(duration, resolution);
    std::uint8_t fromFlag = 0;
    for (;;) {
        NoteHead* head = NewHead(event, track, stream, index, staff, measure);
        head->flags = fromFlag;
        // Lengths beyond the 32-bit range count as reaching far past the bar.
        const std::int64_t end = std::min<std::int64_t>(
            offset + length, std::numeric_limits<std::uint32_t>::max());
        // An overhang of h or more earns a tied piece. With a measure of 1920, h = 60, offset 1440
        // and length 960 the end is 2400, so 480 ticks go here and 480 to the next measure.
        if (end >= measureTicks + h) {
            head->flags |= kHeadTiedToNext;
            AddNoteTick(staff, measure, static_cast<std::uint32_t>(offset),
                        static_cast<std::uint32_t>(measureTicks - offset), head);
            if (++measure >= kMaxMeasures)
                return;
            // What is left may be as short as h, so it is raised to one grid step.
            length = std::max(length - (measureTicks - offset), resolution);
            offset = 0;
            measureTicks = MeasureTicks(measure);
            if (measureTicks == 0)
                return;
            fromFlag = kHeadTiedFromPrevious;
            continue;
        }
        // An end within h of the bar on either side moves onto it: with a measure of 1920 and h =
        // 60, ends at 1870 and 1950 both become 1920.
        if (end + h >= measureTicks)
            length = measureTicks - offset;
        AddNoteTick(staff, measure, static_cast<std::uint32_t>(offset),
                    static_cast<std::uint32_t>(length), head);
        return;
    }
}

// The first voice that accepts the note takes it, so notes that share start and end form a chord,
// while overlapping ones open a further voice.
void CNotationLayout::AddNoteTick(std::int32_t staff, std::int32_t measure, std::uint32_t offset,
                                  std::uint32_t length, NoteHead* note) {
    MeasureRecord& record = Measures[measure];
    VoiceList** at = &record.voices[staff];
    for (; *at; at = &(*at)->next) {
        if (InsertNoteTick(*at, offset, length, note))
            return;
    }
    // The new voice is linked in before the insert, so the measure's chain holds it even if the
    // insert throws.
    VoiceList* voice = NewVoice(record.numerator, record.beatUnit, true);
    *at = voice;
    if (!InsertNoteTick(voice, offset, length, note)) {
        m_heap.Free(note);
        throw LayoutError{kLayoutOutOfMemory};
    }
}

// Finds the slot at the offset and either joins its heads or cuts a rest to fit. Cuts move ticks
// between neighbouring slots and keep the voice's sum, so later slots stay at their time. On false
// neither the slots nor the note have changed, and the caller can offer the note to the next
// voice.
bool CNotationLayout::InsertNoteTick(VoiceList* voice, std::uint32_t offset, std::uint32_t length,
                                     NoteHead* note) {
    const std::int64_t h = Settings.HalfResolutionTicks;
    if (!VoiceTakesChannel(voice, HeadChannel(note)))
        return false;

    RhythmSlot* prev = nullptr;
    RhythmSlot* slot = voice->slots;
    std::int64_t start = 0;
    // Skips slots that end no later than h after the offset, so a slightly early note is matched
    // to the slot it leads into: with two slots of 480 and h = 60, offset 440 finds the second.
    while (slot && start + slot->ticks <= offset + h) {
        start += slot->ticks;
        prev = slot;
        slot = slot->next;
    }
    if (!slot)
        return false;
    std::int64_t noteStart = offset;
    std::int64_t noteEnd = std::int64_t{offset} + length;
    std::int64_t slotEnd = start + slot->ticks;
    bool startAligned = noteStart < start + h;
    bool endAligned = noteEnd + h >= slotEnd;

    // A small overlap is trimmed instead of opening a voice, provided the note lasts to within h
    // of the slot's end and the slot has neither a tie onward nor a sounding successor.
    if (Settings.DurationTrim && SlotHasNotes(slot) && endAligned && !AnyTiedToNext(slot) &&
        (!slot->next || !SlotHasNotes(slot->next))) {
        const std::int64_t t = std::min<std::int64_t>(slot->ticks, 2 * Settings.ResolutionTicks);
        const std::int64_t g = slotEnd - noteStart;
        // g is the overlap. As t is at most the slot's length, g must be under half of it, and the
        // sounding note keeps the larger part. A slot of 480 with resolution 120 has t = 240 and
        // yields to overlaps under 180.
        if (4 * g < slot->ticks + t) {
            if (!slot->next) {
                // The sounding note is cut where the new one starts.
                auto* rest = m_heap.New<RhythmSlot>();
                rest->ticks = static_cast<std::uint32_t>(g);
                slot->ticks = static_cast<std::uint32_t>(noteStart - start);
                slot->next = rest;
                // Capped so that the tests below can't refuse the note once the slot has been cut.
                noteEnd = std::min(noteEnd, slotEnd);
            }
            prev = slot;
            start += slot->ticks;
            slot = slot->next;
            slotEnd = start + slot->ticks;
            noteStart = start;
            startAligned = true;
            endAligned = noteEnd + h >= slotEnd;
        }
    }

    // A note gets one slot per voice, so one that runs h or more past this slot has to go to
    // another voice.
    if (noteEnd >= slotEnd + h)
        return false;
    if (!(startAligned && endAligned)) {
        if (SlotHasNotes(slot))
            return false;
        if (startAligned) {
            // The slot takes the note's length from its start, or from the
            // note's when the slot before can absorb the small difference.
            const std::int64_t used = noteEnd - noteStart;
            if (noteStart > start && prev) {
                prev->ticks += static_cast<std::uint32_t>(noteStart - start);
                start = noteStart;
            }
            auto* after = m_heap.New<RhythmSlot>();
            // Stays above 0, because the note ends more than h before slotEnd and starts at most h
            // before the slot.
            after->ticks = static_cast<std::uint32_t>(slotEnd - start - used);
            after->next = slot->next;
            slot->ticks = static_cast<std::uint32_t>(used);
            slot->next = after;
        } else {
            // Both nodes are taken before a link changes, so a failed allocation leaves the voice
            // whole. A rest of 1920 with a note from 480 to 960 becomes 480 rest, 480 note and 960
            // rest.
            auto* before = m_heap.New<RhythmSlot>();
            RhythmSlot* after = nullptr;
            if (!endAligned) {
                try {
                    after = m_heap.New<RhythmSlot>();
                } catch (...) {
                    m_heap.Free(before);
                    throw;
                }
            }
            before->ticks = static_cast<std::uint32_t>(noteStart - start);
            if (prev)
                prev->next = before;
            else
                voice->slots = before;
            before->next = slot;
            if (after) {
                slot->ticks = static_cast<std::uint32_t>(noteEnd - noteStart);
                after->ticks = static_cast<std::uint32_t>(slotEnd - noteEnd);
                after->next = slot->next;
                slot->next = after;
            } else {
                // A remainder of up to h makes no rest of its own and goes to the note.
                slot->ticks = static_cast<std::uint32_t>(slotEnd - noteStart);
            }
        }
    } else if (prev && noteStart > start) {
        const std::uint32_t d = static_cast<std::uint32_t>(noteStart - start);
        prev->ticks += d;
        slot->ticks -= d;
    }

    NoteHead** at = &slot->heads;
    // SpaceMeasure needs ascending positions to find seconds; a new head goes in front of one at
    // the same position.
    while (*at && PositionOf(*at) < PositionOf(note))
        at = &(*at)->next;
    note->next = *at;
    *at = note;
    return true;
}

}  // namespace notation

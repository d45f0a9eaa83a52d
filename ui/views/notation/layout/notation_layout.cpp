/*
 * Turns the tracks shown into staff rows and manages the nodes hung on the measure columns.
 * BuildStaves asks ChooseClef for a clef and split key per track, then fills Rows and Staves,
 * which TrackOfRow and ComputeExtents read afterwards. A measure record holds, per staff, a chain
 * of voices owning slots that own note heads, and a separate list of marks; these nodes live on
 * m_heap and are released through the Free methods here. A column's meter must be in its record
 * before ClearStaffMeasure, which sizes the new voice from it.
 */
#include "ui/views/notation/layout/notation_layout.h"

#include <algorithm>
#include <set>

#include "midi/instruments/instrument.h"
#include "model/events/event.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "ui/views/notation/draw/notation_fonts.h"
#include "ui/views/notation/layout/rhythm.h"
#include "ui/views/notation/track_layouts.h"
#include "ui/views/track/tv_track_inputs.h"

namespace notation {

// BuildStaves adds this into staff.reference while building, so changing it later does not by
// itself move staves already built.
std::int8_t g_staffBase = 0;

namespace {

// Whether the instrument the track's output plays calls its patch a drum kit.
bool PlaysDrums(CTrack* track) {
    // With no instrument on the port and channel the answer is false, so the track gets a clef
    // from its note range.
    const CStrip& strip = track->GetStrip();
    IInstrument* instrument = track_inputs::InstrumentOf(strip.port.load(), strip.channel.load());
    return instrument && instrument->IsDrum(strip.bank, strip.patch) != 0;
}

}  // namespace

// Scans the notes of the track's streams only while the stored clef is automatic and no split is
// stored. The result is written back, so later calls normally return early, and then singleKey is
// -1 even for a drum track that plays one key.
TrackClef ChooseClef(CTrack* track) {
    CTrackStaffProps& stored = track->GetStaff();
    if (stored.clef != kClefAutomatic || stored.splitPitch != 0)
        return {stored.clef, stored.splitPitch, -1};
    // Both start outside the MIDI key range 0 to 127, so the first note replaces both; highest
    // still at -1 afterwards means no note was found.
    std::int32_t lowest = 128;
    std::int32_t highest = -1;
    std::set<std::int32_t> keys;
    for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
        CStream* stream = track->GetStreamAt(s);
        if (!stream)
            continue;
        const std::int32_t count = stream->GetEventCount();
        for (std::int32_t i = 0; i < count; ++i) {
            const CEvent* event = stream->ReadEvent(i);
            if (!event || event->GetKind() != CEvent::NOTE)
                continue;
            const std::int32_t key = event->GetKey();
            lowest = std::min(lowest, key);
            highest = std::max(highest, key);
            // Two different keys are enough to rule out the one-line staff, so the set stops
            // growing there. A drum track without notes leaves it empty and gets the five-line
            // clef.
            if (keys.size() < 2)
                keys.insert(key);
        }
    }
    TrackClef result{kClefTreble, 0, -1};
    if (PlaysDrums(track)) {
        if (keys.size() == 1) {
            result.clef = kClefPercussionOneLine;
            result.singleKey = *keys.begin();
        } else {
            result.clef = kClefPercussionFiveLine;
        }
    } else {
        const ClefChoice choice = ChooseClefForRange(highest >= 0, lowest, highest);
        result.clef = choice.clef;
        result.splitKey = choice.splitKey;
    }
    stored.clef = result.clef;
    stored.splitPitch = result.splitKey;
    return result;
}

// Rows keep a track index rather than a pointer, so the track is searched for in the set; null
// also results when no track there has that index.
CTrack* CNotationLayout::TrackOfRow(std::int32_t row) const {
    if (!m_trackSet || row < 0 || row >= RowCount)
        return nullptr;
    for (const auto& [position, track] : *m_trackSet) {
        if (track && static_cast<std::uint32_t>(track->GetIndex()) == Rows[row].trackId)
            return track;
    }
    return nullptr;
}

void CNotationLayout::BuildStaves(std::unique_ptr<TrackSet> tracks) {
    m_trackSet = std::move(tracks);
    RowCount = 0;
    StaffCount = 0;
    if (!m_trackSet)
        return;
    for (const auto& [position, track] : *m_trackSet) {
        // A null entry ends the building instead of being skipped. Rows therefore match the first
        // RowCount entries of the set one to one, which the trimming at the end relies on.
        if (!track)
            break;
        const TrackClef clef = ChooseClef(track);
        const std::int32_t needed = clef.splitKey ? 2 : 1;
        // A split track is never given half its staves: with 23 of 24 used, 23 + 2 exceeds the
        // limit and building stops, even if a later track would need only one.
        if (StaffCount + needed > kMaxStaves)
            break;
        StaffRow& row = Rows[RowCount++];
        row.trackId = static_cast<std::uint32_t>(track->GetIndex());
        row.firstStaff = static_cast<std::uint8_t>(StaffCount);
        row.splitKey = static_cast<std::uint8_t>(clef.splitKey);

        StaffRecord& staff = Staves[StaffCount++];
        // Treble stays in force for the upper staff of a split row and for a clef code the switch
        // does not list.
        std::int8_t code = kClefTreble;
        if (!clef.splitKey) {
            switch (clef.clef) {
            case 2: case 3: case 4: case kClefTreble: case kClefBass: case kClefLowBass:
            case kClefPercussionOneLine: case kClefPercussionFiveLine:
                code = static_cast<std::int8_t>(clef.clef);
                break;
            default:
                break;
            }
        }
        staff.clef = code;
        if (code == kClefPercussionOneLine) {
            staff.reference = static_cast<std::int8_t>(g_staffBase + 2);
            auto* perc = dynamic_cast<CPercLayout*>(track->GetPercLayout());
            if (!perc) {
                perc = MakeDefaultPercLayout(1);
                track->SetPercLayout(perc);
            }
            // Only a key the layout does not already bind changes its default key, so existing
            // bindings are kept. singleKey is -1 when the clef was already stored, and then
            // nothing is changed.
            if (perc && clef.singleKey >= 0 && !perc->IsKeyBound(clef.singleKey))
                perc->SetDefaultKey(static_cast<std::uint32_t>(clef.singleKey));
        } else if (code == kClefPercussionFiveLine) {
            staff.reference = static_cast<std::int8_t>(g_staffBase + 10);
            // An existing percussion layout is kept; the five-line default is made only when the
            // track has none.
            if (!dynamic_cast<CPercLayout*>(track->GetPercLayout()))
                track->SetPercLayout(MakeDefaultPercLayout(5));
        } else {
            staff.reference = static_cast<std::int8_t>(g_staffBase + code);
        }
        const auto* tab = dynamic_cast<const CTabLayout*>(track->GetTabLayout());
        const bool showTab = tab && tab->m_showTab;
        staff.tabShown = showTab ? 1 : 0;
        staff.tabLines = showTab ? tab->GetStringCount() : 0;
        staff.tabTop = 0;

        if (clef.splitKey) {
            StaffRecord& lower = Staves[StaffCount++];
            lower.clef = kClefBass;
            lower.reference = static_cast<std::int8_t>(g_staffBase - 2);
            lower.tabShown = 0;
            lower.tabLines = 0;
            lower.tabTop = 0;
        }
    }
    // Rows were handed out in map order, so the tracks without one are exactly those at the end.
    while (m_trackSet->size() > static_cast<std::size_t>(RowCount))
        m_trackSet->erase(std::prev(m_trackSet->end()));
}

// The slot has no heads and so stands for a rest. For 4 beats of 8 thirty-seconds at 480 ticks per
// quarter, the tick grid gives 480 / 8 * 4 * 8 = 1920 ticks, and the unit grid a count of 32 in
// base 32.
VoiceList* CNotationLayout::NewVoice(std::int32_t numerator, std::int32_t unitsPerBeat,
                                     bool tickGrid) {
    auto* voice = m_heap.New<VoiceList>();
    RhythmSlot* slot = nullptr;
    try {
        slot = m_heap.New<RhythmSlot>();
    } catch (...) {
        // The voice is not linked anywhere yet, so if the slot's allocation throws it has to be
        // released here.
        m_heap.Free(voice);
        throw;
    }
    if (tickGrid) {
        slot->ticks = static_cast<std::uint32_t>(Settings.TicksPerQuarter / 8 * numerator * unitsPerBeat);
    } else {
        slot->count = numerator * unitsPerBeat;
        slot->base = 32;
    }
    voice->slots = slot;
    return voice;
}

// Does not unlink the slot: the caller must have read its next pointer and must drop any link to
// it.
void CNotationLayout::FreeSlot(RhythmSlot* slot) {
    if (!slot)
        return;
    for (NoteHead* head = slot->heads; head;) {
        // The link is read before the node is freed, since it lies inside that node; the other
        // Free loops do the same.
        NoteHead* next = head->next;
        m_heap.Free(head);
        head = next;
    }
    m_heap.Free(slot);
}

void CNotationLayout::FreeVoice(VoiceList* voice) {
    if (!voice)
        return;
    for (RhythmSlot* slot = voice->slots; slot;) {
        RhythmSlot* next = slot->next;
        FreeSlot(slot);
        slot = next;
    }
    m_heap.Free(voice);
}

// Frees the given voice and those after it, so passing one from the middle leaves the earlier
// voices pointing at freed memory.
void CNotationLayout::FreeVoiceChain(VoiceList* voice) {
    while (voice) {
        VoiceList* next = voice->next;
        FreeVoice(voice);
        voice = next;
    }
}

void CNotationLayout::FreeMarkList(MarkNode* mark) {
    while (mark) {
        MarkNode* next = mark->next;
        m_heap.Free(mark);
        mark = next;
    }
}

void CNotationLayout::ClearStaffMeasure(std::int32_t staff, std::int32_t measure, bool tickGrid) {
    if (staff < 0 || staff >= kMaxStaves || measure < 0 || measure >= kMaxMeasures)
        return;
    MeasureRecord& record = Measures[measure];
    FreeVoiceChain(record.voices[staff]);
    // Cleared before NewVoice runs, because that may throw; a stale pointer left here would be
    // freed again by the next clearing or by the destructor.
    record.voices[staff] = nullptr;
    FreeMarkList(record.marks[staff]);
    record.marks[staff] = nullptr;
    record.voices[staff] = NewVoice(record.numerator, record.beatUnit, tickGrid);
}

// Covers all staves up to kMaxStaves rather than StaffCount, since a rebuild may have lowered the
// count while nodes remain. Unlike ClearStaffMeasure it leaves the lists null, with no rest voice.
void CNotationLayout::ClearAllMeasures() {
    for (MeasureRecord& record : Measures) {
        for (std::int32_t s = 0; s < kMaxStaves; ++s) {
            FreeVoiceChain(record.voices[s]);
            record.voices[s] = nullptr;
            FreeMarkList(record.marks[s]);
            record.marks[s] = nullptr;
        }
    }
}

void CNotationLayout::ResetPendingMarks(std::int32_t staff) {
    if (staff < 0 || staff >= kMaxStaves)
        return;
    StaffRecord& record = Staves[staff];
    record.pendingLyricStream = nullptr;
    record.pendingLyricIndex = -1;
    record.pendingLyricHyphen = 0;
    record.pendingExpressionStream = nullptr;
    record.pendingExpressionIndex = -1;
    record.pendingExpressionHyphen = 0;
}

void CNotationLayout::AddMark(std::int32_t staff, std::int32_t measure, std::uint32_t offset,
                              CStream* stream, std::int32_t index) {
    if (staff < 0 || staff >= kMaxStaves || measure < 0 || measure >= kMaxMeasures)
        return;
    // Allocated before the list is touched, so a throw leaves the list as it was.
    auto* mark = m_heap.New<MarkNode>();
    mark->stream = stream;
    mark->eventIndex = index;
    mark->offsetTicks = offset;
    MarkNode** at = &Measures[measure].marks[staff];
    // Walking the links themselves lets an insertion at the head work like any other. The <= keeps
    // equal offsets in order of arrival: adding 240 to 0, 240, 480 puts it after the existing 240.
    while (*at && (*at)->offsetTicks <= offset)
        at = &(*at)->next;
    mark->next = *at;
    *at = mark;
}

void CNotationLayout::TakeFontMetrics(const CNotationFonts& fonts) {
    Metrics.headWidth = fonts.HeadWidth;
    Metrics.staffSpace = fonts.StaffSpace;
    // The measured glyphs: double flat, half head, sharp, bass clef, whole head, pedal.
    Metrics.doubleFlatWidth = fonts.GlyphSizes[0].width;
    Metrics.sharpWidth = fonts.GlyphSizes[2].width;
    Metrics.bassClefWidth = fonts.GlyphSizes[3].width;
    Metrics.wholeHeadWidth = fonts.GlyphSizes[4].width;
    // Text sizes come from Settings, not from the fonts passed in, so Settings must be up to date
    // before the call.
    Metrics.chordFontSize = Settings.FontChordText.size;
    Metrics.lyricFontSize = Settings.FontLyric.size;
    Metrics.expressionFontSize = Settings.FontExpr.size;
}

void CNotationLayout::ComputeExtents(const StaffContent* content, bool* grew) {
    bool lower[kMaxStaves] = {};
    bool upper[kMaxStaves] = {};
    for (std::int32_t r = 0; r < RowCount; ++r) {
        // A split row starting at staff 2 marks staff 2 as upper and staff 3 as lower; unsplit
        // rows set neither flag. The bound keeps the second index inside the arrays.
        if (Rows[r].splitKey && Rows[r].firstStaff + 1 < kMaxStaves) {
            upper[Rows[r].firstStaff] = true;
            lower[Rows[r].firstStaff + 1] = true;
        }
    }
    TotalHeight = ComputeStaffExtents(Staves, StaffCount, lower, upper, content, Metrics, grew);
}

}  // namespace notation

/*
 * Assigns notes to strings. PlaceNote loads a note's pitch and times into members that the helpers
 * read, then places it by fret position or by MIDI channel. The position search takes a free
 * string near the last fret played; if none is in reach, Reshuffle tries to shift sounding notes
 * along, and PlaceOnString lets OptimiseChord trade strings within the chord. Both rework a local
 * table and commit it through Refile, which also rewrites moved notes in their streams. m_records
 * carries state from note to note, so notes should arrive in time order and events must keep their
 * index during a run.
 */
#include "ui/views/notation/tablature/gen_tab.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/containers/warray.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "ui/framework/app/base_app.h"
#include "ui/views/notation/track_layouts.h"

namespace {

std::int64_t StartTicks(const CEvent& note, CStream* stream) {
    return note.GetTime(stream ? stream->GetConverter() : nullptr).GetTick();
}

std::int64_t EndTicks(const CEvent& note, CStream* stream, std::int64_t start) {
    return start + note.GetDuration(stream ? stream->GetConverter() : nullptr, false).GetTick();
}

}  // namespace

CGenTab::CGenTab() { BuildChannelMap(); }

void CGenTab::SetLayout(const CTabLayout* layout) {
    if (!layout) return;
    SetParams(layout->m_method, layout->m_fretSpan, layout->m_lowestFret, layout->m_firstChannel,
              layout->m_skipChannel10 != 0, layout->m_highestFret);
}

void CGenTab::SetParams(std::int32_t method, std::int32_t span, std::int32_t lowestFret, std::int32_t firstChannel,
                        bool skipChannel10, std::int32_t highestFret) {
    m_method = method;
    m_span = span;
    m_lowestFret = lowestFret;
    m_highestFret = highestFret;
    m_skipChannel10 = skipChannel10;
    // BuildChannelMap leaves index 9 out of its list when it is skipped and would not find it
    // there, so the first channel moves on to 10.
    m_firstChannel = skipChannel10 && firstChannel == 9 ? 10 : firstChannel;
    BuildChannelMap();
}

void CGenTab::SetTuning(const std::vector<std::int32_t>& openPitches) {
    m_tuning = openPitches;
    m_stringCount = static_cast<std::int32_t>(m_tuning.size());
}

void CGenTab::SetSeq(CSeq* project) {
    m_seq = project;
    if (!project) return;
    CBaseApp* app = GetBaseApp();
    const std::int64_t percent = app ? app->GetIniInt(u"TabDurationOverlap", 10) : 10;
    // At 10 percent this is 10 * 960 / 100 = 96 ticks.
    m_overlap = percent * 960 / 100;
}

// A Table has slots for strings 1 to 8, hence the cap; FretFor and PlaceByChannel go by the full
// m_stringCount.
std::int32_t CGenTab::TableStrings() const { return std::min(m_stringCount, kMaxStrings); }

std::int32_t CGenTab::FretFor(std::int32_t pitch, std::int32_t string) const {
    if (string < 1 || string > m_stringCount || string > static_cast<std::int32_t>(m_tuning.size())) return -1;
    // Strings count from 1, the vector from 0. On an open pitch of 40, key 45 lies at fret 5,
    // while key 39 would need fret -1 and is refused.
    const std::int32_t fret = pitch - m_tuning[static_cast<std::size_t>(string - 1)];
    return fret < 0 || fret > m_highestFret ? -1 : fret;
}

std::int32_t CGenTab::StringForChannel(std::int32_t channel) const {
    return channel >= 0 && channel < 16 ? m_channelMap[channel] : 0;
}

const CGenTab::Analyzer* CGenTab::RecordOf(std::int32_t string) const {
    const auto it = m_records.find(string);
    return it == m_records.end() ? nullptr : &it->second;
}

// Lists the usable channels and hands out the strings from m_firstChannel on, wrapping at the end.
// With index 9 skipped the list has 15 entries and a first channel of 14 is entry 13: strings 1
// and 2 go to channels 14 and 15, string 3 wraps to channel 0. Channels left over stay at 0, no
// string.
void CGenTab::BuildChannelMap() {
    std::fill(std::begin(m_channelMap), std::end(m_channelMap), 0);
    std::vector<std::int32_t> order;
    for (std::int32_t c = 0; c < 16; ++c)
        if (!m_skipChannel10 || c != 9) order.push_back(c);
    const auto at = std::find(order.begin(), order.end(), m_firstChannel);
    if (at == order.end()) return;
    const std::size_t first = static_cast<std::size_t>(at - order.begin());
    for (std::int32_t s = 1; s <= std::min(m_stringCount, kMaxStrings); ++s)
        m_channelMap[order[(first + static_cast<std::size_t>(s - 1)) % order.size()]] = s;
}

std::int32_t CGenTab::PlaceNote(CEvent& note, CStream* stream, std::int32_t index, std::int32_t* outString,
                                std::int32_t* outFret, bool regenerate) {
    if (note.GetKind() != CEvent::NOTE) return 0;
    // A string that is still playable is kept; the note goes to RecordKeptNote so that later notes
    // can find the string taken, and 0 tells the caller to write nothing back.
    if (!regenerate) {
        const std::int32_t s = note.GetNoteString();
        if (s >= 1 && s <= m_stringCount && FretFor(note.GetKey(), s) != -1) {
            RecordKeptNote(note, stream, index);
            if (outString) *outString = s;
            if (outFret) *outFret = FretFor(note.GetKey(), s);
            return 0;
        }
        note.SetNoteString(0);
    }
    m_pitch = note.GetKey();
    m_noteStream = stream;
    m_noteIndex = index;
    m_noteStart = StartTicks(note, stream);
    m_noteEnd = EndTicks(note, stream, m_noteStart);
    std::int32_t result = 0;
    switch (m_method) {
        case 1: result = PlaceByPosition(note, m_span, m_lowestFret); break;
        // The same search with the window open over the whole neck from the start, frets 0 to
        // m_highestFret.
        case 2: result = PlaceByPosition(note, m_highestFret, 0); break;
        case 3: result = PlaceByChannel(note); break;
        default: m_noteStream = nullptr; return 0;
    }
    m_noteStream = nullptr;
    m_noteIndex = -1;
    if (outString) *outString = note.GetNoteString();
    if (outFret) *outFret = result;
    return 1;
}

void CGenTab::RecordKeptNote(CEvent& note, CStream* stream, std::int32_t index) {
    const std::int32_t s = note.GetNoteString();
    // Only a note with a string whose position was not marked missing.
    if (s == 0 || !note.IsNoteTabAuto()) return;
    const std::int32_t fret = FretFor(note.GetKey(), s);
    // The record is made even with fret -1: the string then counts as busy, but BuildTable gives
    // the note no slot, and if it is the latest note PlaceByPosition falls back on the lowest fret
    // as reference.
    if (fret == -1) note.SetNoteTabAuto(false);
    Analyzer& record = m_records[s];
    record.active = true;
    record.kept = true;
    record.string = s;
    record.fret = fret;
    record.start = StartTicks(note, stream);
    record.end = EndTicks(note, stream, record.start);
    record.stream = stream;
    record.index = index;
}

// The active note that started last stands for the hand's position. Records are walked in string
// order and >= lets a later one win a tie, so among equal starts the highest string number
// decides.
std::int32_t CGenTab::LatestFret() const {
    const Analyzer* latest = nullptr;
    for (const auto& [string, record] : m_records)
        if (record.active && (!latest || record.start >= latest->start)) latest = &record;
    return latest ? latest->fret : -1;
}

// Looks for a free string inside the window low to low + width, widening it until one turns up or
// the upper edge would pass the highest fret. If only busy strings were in reach, Reshuffle tries
// to make room; if none was, the note loses its string and gets the no-position mark. Returns the
// fret, or -1.
std::int32_t CGenTab::PlaceByPosition(CEvent& note, std::int32_t span, std::int32_t lowest) {
    std::int32_t reference = m_records.empty() ? -1 : LatestFret();
    if (reference == -1) reference = lowest;
    const std::int32_t strings = TableStrings();
    std::int32_t candidate[kMaxStrings + 1] = {};
    for (std::int32_t s = 1; s <= strings; ++s) candidate[s] = FretFor(m_pitch, s);

    std::int32_t low = lowest, width = span;
    std::int32_t choiceFret = 127, choiceString = 0, firstBusy = 0;
    for (;;) {
        for (std::int32_t s = 1; s <= strings; ++s) {
            const std::int32_t f = candidate[s];
            if (f == -1 || f < low || f > low + width) continue;
            bool busy = false;
            const auto it = m_records.find(s);
            if (it != m_records.end() && it->second.active) {
                Analyzer& record = it->second;
                // Notes starting within the chord window block the string, as does a note that
                // still sounds; one that ends by the new start plus m_overlap gives it up. With an
                // overlap of 96 and a new start of 1920, an earlier note ending at 2000 frees its
                // string (2000 <= 2016), one ending at 2100 does not.
                if (std::llabs(record.start - m_noteStart) < kChordWindow)
                    busy = true;
                else if (record.end <= m_noteStart + m_overlap)
                    record.active = false;
                else
                    busy = true;
            }
            if (busy) {
                if (choiceString == 0 && firstBusy == 0) firstBusy = s;
            } else if (std::abs(f - reference) < std::abs(choiceFret - reference) && f < choiceFret) {
                // A later string wins only if its fret is both nearer the reference and lower than
                // the choice so far. With reference 5, fret 7 gives way to fret 4, but fret 2 does
                // not give way to fret 5.
                choiceFret = f;
                choiceString = s;
            }
        }
        if (choiceString != 0) return PlaceOnString(note, choiceString, choiceFret);
        // The window grows at both ends while it can move down: lowest 5 and span 4 cover 5-9,
        // then 4-10, then 3-11. From fret 0 on only the upper edge rises.
        if (low > 0) {
            --low;
            width += 2;
        } else {
            ++width;
        }
        if (low + width > m_highestFret) break;
    }
    if (firstBusy == 0) {
        note.SetNoteString(0);
        note.SetNoteTabAuto(false);
        return -1;
    }
    Analyzer incoming;
    incoming.active = true;
    incoming.string = firstBusy;
    incoming.fret = FretFor(m_pitch, firstBusy);
    incoming.start = m_noteStart;
    incoming.end = m_noteEnd;
    incoming.stream = m_noteStream;
    incoming.index = m_noteIndex;
    if (Reshuffle(incoming)) {
        note.SetNoteString(static_cast<std::uint8_t>(incoming.string));
        note.SetNoteTabAuto(true);
        return incoming.fret;
    }
    // No room could be made, so the new note takes over the record of the busy string and the
    // earlier note is no longer tracked.
    return PlaceOnString(note, firstBusy, FretFor(m_pitch, firstBusy));
}

std::int32_t CGenTab::PlaceOnString(CEvent& note, std::int32_t string, std::int32_t fret) {
    Analyzer& record = m_records[string];
    record.active = true;
    record.kept = false;
    record.string = string;
    record.fret = fret;
    record.start = m_noteStart;
    record.end = m_noteEnd;
    record.stream = m_noteStream;
    record.index = m_noteIndex;
    // The record has to be filed first, because BuildTable works from m_records and must find the
    // new note there.
    OptimiseChord(string);
    // The optimisation may have filed the note under another string.
    std::int32_t placed = string, placedFret = fret;
    for (const auto& [s, r] : m_records)
        if (r.stream == m_noteStream && r.index == m_noteIndex && !r.kept && r.start == m_noteStart) {
            placed = s;
            placedFret = r.fret;
        }
    note.SetNoteString(static_cast<std::uint8_t>(placed));
    note.SetNoteTabAuto(true);
    return placedFret;
}

// The channel alone decides. Records are neither read nor written, so sounding notes on one
// channel can get the same string.
std::int32_t CGenTab::PlaceByChannel(CEvent& note) {
    const std::int32_t s = StringForChannel(note.GetChannel());
    note.SetNoteString(static_cast<std::uint8_t>(s));
    // The map dates from the last SetParams and can name a string beyond the count of the present
    // tuning.
    if (s == 0 || s > m_stringCount) {
        note.SetNoteTabAuto(false);
        return -1;
    }
    const std::int32_t fret = FretFor(note.GetKey(), s);
    note.SetNoteTabAuto(fret != -1);
    return fret;
}

// Records hold no pitch, so it is read from the stream, except for the note being placed. On -1
// BuildTable leaves the slot empty.
std::int32_t CGenTab::PitchOf(const Analyzer& record) const {
    if (record.stream == m_noteStream && record.index == m_noteIndex) return m_pitch;
    if (!record.stream || record.index < 0 || record.index >= record.stream->GetEventCount()) return -1;
    const CEvent* event = record.stream->ReadEvent(record.index);
    return event ? event->GetKey() : -1;
}

// Makes a scratch copy that callers can rearrange or abandon without touching the active records.
// The count includes active records that get no slot.
std::int32_t CGenTab::BuildTable(Table& table, std::int32_t pitchOfNew, std::int32_t newString) {
    std::int32_t count = 0;
    for (auto it = m_records.begin(); it != m_records.end();) {
        const Analyzer& record = it->second;
        if (!record.active) {
            it = m_records.erase(it);
            continue;
        }
        const std::int32_t s = it->first;
        if (s >= 1 && s <= kMaxStrings && record.fret != -1) {
            Entry& entry = table[s];
            entry.has = true;
            entry.fret = record.fret;
            entry.origin = s;
            entry.pitch = s == newString ? pitchOfNew : PitchOf(record);
            entry.kept = record.kept;
            // Membership is measured from the note being placed: with a new start of 1000, notes
            // starting from 761 to 1239 belong to its chord.
            entry.member = !record.kept && std::llabs(record.start - m_noteStart) < kChordWindow;
            if (entry.pitch < 0) entry = Entry{};
        }
        ++count;
        ++it;
    }
    return count;
}

void CGenTab::ApplySwaps(Table& table, bool chordOnly) {
    const std::int32_t strings = TableStrings();
    for (std::int32_t i = 1; i < strings; ++i) {
        for (std::int32_t j = i + 1; j < strings; ++j) {
            Entry& a = table[i];
            Entry& b = table[j];
            // A note that kept its position is never moved.
            if (!a.has || !b.has || a.kept || b.kept) continue;
            if (chordOnly && (!a.member || !b.member)) continue;
            // On open pitches 64 and 59, frets 2 and 9 give d = 7. The keys are 66 and 68;
            // exchanged, they lie at fret 7 on the second string and fret 4 on the first. The
            // difference falls to 3, so they swap.
            const std::int32_t d = b.fret - a.fret;
            if (d <= kSwapThreshold) continue;
            const std::int32_t onJ = FretFor(a.pitch, j);
            const std::int32_t onI = FretFor(b.pitch, i);
            if (onJ == -1 || onI == -1 || std::abs(onJ - onI) >= d) continue;
            std::swap(a.origin, b.origin);
            std::swap(a.pitch, b.pitch);
            std::swap(a.member, b.member);
            a.fret = onI;
            b.fret = onJ;
        }
    }
}

// The old records are set aside before filing because notes can trade places: with 2 going to 3
// and 3 to 2, writing in place would lose one. A record that no table entry refers to is dropped.
void CGenTab::Refile(const Table& table, const Analyzer* incoming) {
    std::map<std::int32_t, Analyzer> old;
    old.swap(m_records);
    for (std::int32_t k = 1; k <= TableStrings(); ++k) {
        const Entry& entry = table[k];
        if (!entry.has) continue;
        Analyzer record;
        if (entry.origin == 0) {
            if (!incoming) continue;
            record = *incoming;
            record.kept = false;
        } else {
            const auto it = old.find(entry.origin);
            if (it == old.end()) continue;
            record = it->second;
            old.erase(it);
        }
        record.active = true;
        const bool moved = record.string != k;
        record.string = k;
        record.fret = entry.fret;
        // The note being placed is the caller's copy; the others are rewritten where they live.
        const bool isNew = record.stream == m_noteStream && record.index == m_noteIndex;
        if (moved && !isNew && record.stream && record.index >= 0 && record.index < record.stream->GetEventCount()) {
            CEvent event;
            record.stream->GetEventAbs(&event, record.index);
            event.SetNoteString(static_cast<std::uint8_t>(k));
            record.stream->ReplaceEvent(record.index, event);
        }
        m_records[k] = record;
    }
}

// Until Refile the work is done on the local table, so a failed attempt moves no note and writes
// no event.
bool CGenTab::Reshuffle(Analyzer& incoming) {
    Table table;
    const std::int32_t count = BuildTable(table, -1, -1);
    const std::int32_t s = incoming.string;
    if (s < 1 || s > TableStrings()) return false;
    if (!table[s].has) return true;  // the string is free after all
    if (count + 1 > kMaxStrings) return false;
    // The new note takes s; the notes from s on move one string further until one lands on a
    // free string. A kept note is never moved and never shares: the reshuffle fails there, as
    // it does when the notes run past the last string.
    Entry carry = table[s];
    if (carry.kept) return false;
    Entry fresh;
    fresh.has = true;
    fresh.fret = incoming.fret;
    fresh.origin = 0;
    fresh.pitch = m_pitch;
    table[s] = fresh;
    // With the new note on string 2 and strings 2 and 3 taken, the note of 2 goes to 3, that of 3
    // to 4, and a free string 4 ends the chain. A moved note must be playable on its new string
    // but may leave the hand window.
    for (std::int32_t i = s;; ++i) {
        if (i + 1 > TableStrings()) return false;
        const Entry next = table[i + 1];
        const std::int32_t fret = FretFor(carry.pitch, i + 1);
        if (fret == -1 || (next.has && next.kept)) return false;
        carry.fret = fret;
        table[i + 1] = carry;
        if (!next.has) break;
        carry = next;
    }
    // The shift can spread the frets, so notes outside the chord may swap here too. The new note
    // can move as well and is then found again by its origin 0.
    ApplySwaps(table, false);
    for (std::int32_t k = 1; k <= TableStrings(); ++k)
        if (table[k].has && table[k].origin == 0) {
            incoming.string = k;
            incoming.fret = table[k].fret;
        }
    Refile(table, &incoming);
    return true;
}

// Runs with the new note already filed under string. A single note has no partner to swap with,
// and Refile writes to a stream only for notes whose string changed.
void CGenTab::OptimiseChord(std::int32_t string) {
    Table table;
    if (BuildTable(table, m_pitch, string) <= 1) return;
    ApplySwaps(table, true);
    Refile(table, nullptr);
}

void GenerateTrackTablature(CSeq* project, CTrack* track, std::uint32_t mode) {
    auto* layout = track ? dynamic_cast<CTabLayout*>(track->GetTabLayout()) : nullptr;
    if (!layout) return;
    CGenTab generator;
    const bool regenerate = layout->m_regenerateAll != 0;
    generator.SetParams(layout->m_method, layout->m_fretSpan, layout->m_lowestFret, layout->m_firstChannel,
                        layout->m_skipChannel10 != 0, layout->m_highestFret);
    CWPtrArray tuning;
    layout->GetTuning(&tuning);
    std::vector<std::int32_t> pitches;
    for (int i = 0; i < tuning.GetCount(); ++i) pitches.push_back(static_cast<std::int32_t>(tuning[i]));
    generator.SetTuning(pitches);
    generator.SetSeq(project);
    // One generator serves the track's MIDI streams in turn, so strings taken in one are still on
    // record when the next is walked.
    for (std::int32_t c = 0; c < track->GetStreamCount(); ++c) {
        CStream* stream = track->GetStreamAt(c);
        if (!stream || stream->GetStreamClass() != CStream::kClassMidi) continue;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            const CEvent* stored = stream->ReadEvent(i);
            if (!stored || stored->GetKind() != CEvent::NOTE) continue;
            CEvent copy;
            stream->GetEventAbs(&copy, i);
            // 1 also covers a note that no string could take, so its no-position mark is stored
            // too.
            if (generator.PlaceNote(copy, stream, i, nullptr, nullptr, regenerate) == 1)
                stream->ReplaceEvent(i, copy);
        }
    }
    layout->m_regenerateAll = mode;
    layout->SetActive(TRUE);
}

// Events placed into measure columns at resolution sixteenth (960 ticks a
// quarter): offsets snapped to the bar lines, notes split into tied pieces,
// voices shared and opened by the duration trim and by MIDI channel, marks
// and the columns' meters and keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/events/event.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "tests/ui/views/notation/notation_layout_fixture.h"
#include "ui/views/notation/layout/notation_layout.h"

namespace {

using namespace notation;

// Notes go into the stream so that voices can read their channels.
class EventPlacementTest : public vexil_test::NotationLayoutFixture {
protected:
    // Adds a note to the stream and places it in measure column `measure`
    // (whose start is measureStart).
    void Note(std::int64_t tick, std::int64_t duration, std::int32_t key = 72,
              std::int32_t channel = 0, std::int32_t measure = 1, std::int64_t measureStart = 0) {
        const std::int32_t index = AddNote(tick, duration, key, channel);
        layout.PlaceEvent(*stream->ReadEvent(index), tick, duration, track, stream, index, 0, measure,
                          measureStart);
    }
    // The voices of a column as text: slots "ticks" for a rest, "ticks:N"
    // with N heads, "<" tied from the previous piece, ">" tied to the next;
    // voices separated by " | ".
    std::string Voices(std::int32_t measure) {
        std::string out;
        for (VoiceList* v = layout.Measures[measure].voices[0]; v; v = v->next) {
            if (!out.empty())
                out += " | ";
            for (RhythmSlot* s = v->slots; s; s = s->next) {
                if (s != v->slots)
                    out += ' ';
                out += std::to_string(s->ticks) + HeadsText(s);
            }
        }
        return out;
    }

    // The first voice of a column on the unit grid: "count" for a plain
    // slot, "count/48" for a triplet one, ":N" with N heads, ties as above.
    std::string Units(std::int32_t measure) {
        std::string out;
        for (RhythmSlot* s = layout.Measures[measure].voices[0]->slots; s; s = s->next) {
            if (!out.empty())
                out += ' ';
            out += std::to_string(s->count);
            if (s->base != 32)
                out += '/' + std::to_string(s->base);
            out += HeadsText(s);
        }
        return out;
    }

    // Replaces column 1's voices by unit-grid ones: per voice its slots as
    // (count, base, heads); heads get rising positions from 30.
    struct UnitSlot {
        std::int32_t count, base, heads;
    };
    void UnitVoices(const std::vector<std::vector<UnitSlot>>& voices) {
        layout.FreeVoiceChain(layout.Measures[1].voices[0]);
        VoiceList** tail = &layout.Measures[1].voices[0];
        *tail = nullptr;
        std::uint16_t position = 30;
        for (const auto& slots : voices) {
            VoiceList* voice = layout.Heap().New<VoiceList>();
            RhythmSlot** at = &voice->slots;
            for (const UnitSlot& u : slots) {
                RhythmSlot* slot = layout.Heap().New<RhythmSlot>();
                slot->count = u.count;
                slot->base = static_cast<std::uint8_t>(u.base);
                for (std::int32_t h = 0; h < u.heads; ++h) {
                    NoteHead* head = layout.Heap().New<NoteHead>();
                    head->spelling = position++;
                    head->next = slot->heads;
                    slot->heads = head;
                }
                *at = slot;
                at = &slot->next;
            }
            *tail = voice;
            tail = &voice->next;
        }
    }
    std::int32_t VoiceCount(std::int32_t measure) {
        std::int32_t n = 0;
        for (VoiceList* v = layout.Measures[measure].voices[0]; v; v = v->next)
            ++n;
        return n;
    }

};

TEST_F(EventPlacementTest, ColumnsTakeMetersAndTransposedKeys) {
    CMeterEntry threeFour;
    threeFour.measure = 3;
    threeFour.beats = 6;
    threeFour.denominatorCode = 3;
    threeFour.key = 2;
    ASSERT_GE(seq->GetMeterMap()->InsertEntry(threeFour), 0);
    track->GetStrip().keyOffset = -3;
    ASSERT_TRUE(layout.PrepareMeasures(-1, 1));
    // Record 0 is measure 1, record 1 measure 2, record 2 measure 3.
    EXPECT_EQ(layout.Measures[1].numerator, 4);
    EXPECT_EQ(layout.Measures[1].beatUnit, 8);
    EXPECT_EQ(layout.Measures[1].flags & kMeasureCompound, 0);
    EXPECT_EQ(layout.Measures[1].staffKeys[0].key, -3);  // C major shown three flats
    EXPECT_EQ(layout.Measures[2].numerator, 6);
    EXPECT_EQ(layout.Measures[2].beatUnit, 4);
    EXPECT_NE(layout.Measures[2].flags & kMeasureCompound, 0);
    EXPECT_EQ(layout.Measures[2].staffKeys[0].key, -1);  // D major shown as F major
    EXPECT_EQ(layout.MeasureTicks(2), 2880u);
    track->GetStrip().keyOffset = -12;
    ASSERT_TRUE(layout.PrepareMeasures(-1, 1));
    EXPECT_EQ(layout.Measures[2].staffKeys[0].key, 2);
    // Every column of the staff holds one empty voice filling the measure.
    EXPECT_EQ(Voices(1), "3840");
    EXPECT_EQ(Voices(2), "2880");
}

TEST_F(EventPlacementTest, OffsetsSnapToTheBarLines) {
    ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
    Note(100, 960);  // within half a sixteenth of the start
    EXPECT_EQ(Voices(1), "960:1 2880");
    Note(3800, 960);  // within half a sixteenth of the end: next column
    EXPECT_EQ(Voices(2), "960:1 2880");
    // The last column has no next one: such a note is dropped.
    layout.PlaceEvent(CEvent(CEvent::NOTE), 3800, 960, track, stream, -1, 0, 31, 0);
    EXPECT_EQ(Voices(31), "3840");
}

TEST_F(EventPlacementTest, NotesAcrossBarLinesAreTiedPieces) {
    ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
    Note(2880, 1920);  // a half note on beat 4
    EXPECT_EQ(Voices(1), "2880 960:1>");
    EXPECT_EQ(Voices(2), "960:1< 2880");
    // Three bars and a little: the middle bar is tied on both sides, the end
    // within half a sixteenth of a bar line is drawn to it.
    Note(0, 3 * 3840 + 100, 60, 0, 3, 0);
    EXPECT_EQ(Voices(3), "3840:1>");
    EXPECT_EQ(Voices(4), "3840:1<>");
    EXPECT_EQ(Voices(5), "3840:1<");
    // A note shorter than the resolution lasts the resolution.
    Note(0, 10, 60, 0, 6, 0);
    EXPECT_EQ(Voices(6), "240:1 3600");
}

TEST_F(EventPlacementTest, DurationTrimSharesAVoiceOnlyForSmallOverlaps) {
    struct Case {
        std::uint8_t trim;
        std::int64_t overlap;
        const char* expected;
    };
    const Case cases[] = {
        {1, 300, "2880 660:1 300:1"},            // 4 x 300 < 960 + 480
        {1, 400, "2880 960:1 | 3440 400:1"},     // 1600 is not
        {0, 300, "2880 960:1 | 3540 300:1"},
    };
    for (const Case& c : cases) {
        layout.Settings.DurationTrim = c.trim;
        ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
        Note(2880, 960);
        Note(3840 - c.overlap, c.overlap, 74);
        EXPECT_EQ(Voices(1), c.expected) << int(c.trim) << ' ' << c.overlap;
    }
}

TEST_F(EventPlacementTest, ChordsShareASlotAndChannelsSeparateVoices) {
    ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
    Note(960, 960, 72, 0);
    Note(960, 960, 64, 0);
    Note(960, 960, 67, 0);
    EXPECT_EQ(Voices(1), "960 960:3 1920");
    // Heads kept in ascending position.
    RhythmSlot* chord = layout.Measures[1].voices[0]->slots->next;
    std::vector<std::int32_t> positions;
    for (NoteHead* h = chord->heads; h; h = h->next)
        positions.push_back(static_cast<std::int8_t>(h->spelling & 0xFF));
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_LT(positions[0], positions[1]);
    EXPECT_LT(positions[1], positions[2]);

    layout.Settings.ChanSeparateVoices = 1;
    ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
    Note(0, 960, 72, 0);
    Note(0, 960, 64, 1);
    Note(960, 960, 65, 1);
    EXPECT_EQ(Voices(1), "960:1 2880 | 960:1 960:1 1920");
    EXPECT_EQ(layout.Measures[1].voices[0]->next->channel, 1u);
}

TEST_F(EventPlacementTest, RestsSplitAroundUnalignedNotes) {
    ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
    Note(1000, 480);  // neither edge aligned: rest, note, rest
    EXPECT_EQ(Voices(1), "1000 480:1 2360");
    Note(3000, 840);  // ends at the bar: rest before it
    EXPECT_EQ(Voices(1), "1000 480:1 1520 840:1");
    // Starting a little after a rest: the slot before absorbs the difference.
    Note(1540, 480, 76);
    EXPECT_EQ(Voices(1), "1000 540:1 480:1 980 840:1");
    // Overlapping a note by more than the trim allows: a voice of its own.
    Note(1200, 480, 79);
    EXPECT_EQ(Voices(1), "1000 540:1 480:1 980 840:1 | 1200 480:1 2160");
}

TEST_F(EventPlacementTest, MarksInOffsetOrderAndRefusedMeters) {
    ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
    CEvent lyric(CEvent::LYRIC, u"la");
    layout.PlaceEvent(lyric, 1920, 0, track, stream, 7, 0, 1, 0);
    layout.PlaceEvent(lyric, 50, 0, track, stream, 8, 0, 1, 0);
    layout.PlaceEvent(lyric, 3790, 0, track, stream, 9, 0, 1, 0);  // next column
    ASSERT_NE(layout.Measures[1].marks[0], nullptr);
    EXPECT_EQ(layout.Measures[1].marks[0]->eventIndex, 8);
    EXPECT_EQ(layout.Measures[1].marks[0]->offsetTicks, 0u);
    EXPECT_EQ(layout.Measures[1].marks[0]->next->offsetTicks, 1920u);
    EXPECT_EQ(layout.Measures[2].marks[0]->eventIndex, 9);

    // Meters whose counts overflow or whose beat is too short are refused
    // without touching the columns.
    struct Meter {
        std::int32_t beats, code;
    };
    int refused = 0;
    for (const Meter m : {Meter{33, 2}, Meter{16, 0}, Meter{4, 6}}) {
        CMeterEntry entry;
        entry.beats = m.beats;
        entry.denominatorCode = m.code;
        seq->GetMeterMap()->Reset(entry);
        if (seq->GetMeterMap()->GetEntry(0)->beats != m.beats)
            continue;  // the map itself refused it
        EXPECT_FALSE(layout.PrepareMeasures(-1, 0)) << m.beats << '/' << m.code;
        EXPECT_EQ(layout.Measures[1].marks[0]->eventIndex, 8);
        ++refused;
    }
    EXPECT_GE(refused, 2);
}

TEST_F(EventPlacementTest, QuantisingRoundsEndsAndFindsTriplets) {
    // Tick-grid slots: positive a note slot of that many ticks, negative a rest.
    struct Case {
        std::int32_t resolution;
        std::vector<std::int32_t> slots;
        const char* expected;
    };
    const Case cases[] = {
        {2, {250, -3590}, "2:1 30"},
        {2, {100, -3740}, "2:1 30"},                // rounds to 0: takes a unit
        {2, {960, 100, -2780}, "6:1 2:1 24"},       // ... from the note before
        {2, {-960, 320, 320, 320, -1920}, "8 4/48:1 4/48:1 4/48:1 16"},
        {1, {-960, 320, 320, 320, -1920}, "8 4:2 4:1 16"},  // not at eighth: merged
        {2, {-960, 480, 480, 480, -1440}, "8 4:1 4:1 4:1 12"},
        {3, {160, 160, 160, -3360}, "2/48:1 2/48:1 2/48:1 28"},  // sixteenth triplets
        {2, {160, 160, 160, -3360}, "2:2 2:1 28"},               // ... need thirty-seconds
        {2, {-960, 320, 320, 640, -1600}, "8 2:1 4:1 4:1 14"},  // the third is too long
    };
    layout.Settings.DurationFill = 0;
    for (const Case& c : cases) {
        SetResolution(layout.Settings, c.resolution);
        ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
        VoiceList* voice = layout.Measures[1].voices[0];
        layout.FreeSlot(voice->slots);
        RhythmSlot** at = &voice->slots;
        std::uint16_t position = 30;
        for (const std::int32_t ticks : c.slots) {
            RhythmSlot* slot = layout.Heap().New<RhythmSlot>();
            slot->ticks = static_cast<std::uint32_t>(ticks < 0 ? -ticks : ticks);
            if (ticks > 0) {
                slot->heads = layout.Heap().New<NoteHead>();
                slot->heads->spelling = position++;
            }
            *at = slot;
            at = &slot->next;
        }
        layout.QuantizeVoices(0, 1);
        EXPECT_EQ(Units(1), c.expected) << c.slots.size() << " slots, " << c.slots[1]
                                        << " at resolution " << c.resolution;
    }
}

TEST_F(EventPlacementTest, TripletsWithFollowingRestsWhenFilling) {
    layout.Settings.DurationFill = 1;
    ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
    // Short triplet notes with rests between them: the rests count with the
    // notes, and the one after the group is kept for the part past it.
    Note(0, 200);
    Note(320, 200, 62);
    Note(640, 200, 64);
    layout.QuantizeVoices(0, 1);
    EXPECT_EQ(Units(1), "4/48:1 4/48:1 4/48:1 24");
}

TEST_F(EventPlacementTest, FillingAndSplittingAtMetricPositions) {
    ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
    Note(0, 240);  // a sixteenth on beat 1
    layout.QuantizeVoices(0, 1);
    layout.FillDurations(0, 1);
    EXPECT_EQ(Units(1), "8:1 24");
    // A rest from beat 2 to the bar: a quarter and a half rest.
    layout.SplitAtMetricPositions(0, 1, false);
    EXPECT_EQ(Units(1), "8:1 8 16");

    // A dotted quarter from beat 2 would cross the half: a quarter tied to an eighth.
    ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
    Note(960, 1440);
    layout.QuantizeVoices(0, 1);
    layout.SplitAtMetricPositions(0, 1, true);
    EXPECT_EQ(Units(1), "8 8:1> 4:1< 12");
    // The pieces of a note tied on over the bar line keep that tie at the end.
    ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
    Note(960, 3840);
    layout.QuantizeVoices(0, 1);
    layout.SplitAtMetricPositions(0, 1, true);
    EXPECT_EQ(Units(1), "8 24:1>");
    ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
    Note(1920 + 240, 1920 + 960);
    layout.QuantizeVoices(0, 1);
    layout.SplitAtMetricPositions(0, 1, true);
    const std::string pieces = Units(1);
    EXPECT_EQ(pieces.substr(0, 2), "18") << pieces;
    EXPECT_EQ(pieces.back(), '>') << pieces;  // the last piece ties on into the next bar
    for (RhythmSlot* s = layout.Measures[1].voices[0]->slots->next; s; s = s->next)
        EXPECT_EQ(s->heads->flags & kHeadTiedToNext, kHeadTiedToNext);
}

TEST_F(EventPlacementTest, RebuildingJoinsVoicesThatFit) {
    ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
    // Overlapping on the tick grid, one after the other once rounded.
    layout.Settings.DurationTrim = 0;
    Note(0, 1000);
    Note(860, 960, 74);
    ASSERT_EQ(VoiceCount(1), 2);
    layout.QuantizeVoices(0, 1);
    layout.RebuildVoices(0, 1);
    EXPECT_EQ(VoiceCount(1), 1);
    EXPECT_EQ(Units(1), "8:1 8:1 16");

    // A triplet group of another voice opens in a plain rest.
    UnitVoices({{{8, 32, 1}, {24, 32, 0}}, {{12, 48, 0}, {4, 48, 1}, {4, 48, 1}, {4, 48, 1}, {16, 32, 0}}});
    layout.RebuildVoices(0, 1);
    EXPECT_EQ(VoiceCount(1), 1);
    EXPECT_EQ(Units(1), "8:1 4/48:1 4/48:1 4/48:1 16");
    // Notes that sound together in different rhythms keep two voices; a
    // chord of the same rhythm joins.
    UnitVoices({{{16, 32, 1}, {16, 32, 0}}, {{8, 32, 1}, {8, 32, 1}, {16, 32, 0}}, {{16, 32, 2}, {16, 32, 0}}});
    layout.RebuildVoices(0, 1);
    ASSERT_EQ(VoiceCount(1), 2) << Units(1);
    EXPECT_EQ(Units(1), "16:3 16");
    // Heads merged keep ascending positions.
    std::vector<std::int32_t> positions;
    for (NoteHead* h = layout.Measures[1].voices[0]->slots->heads; h; h = h->next)
        positions.push_back(h->spelling & 0xFF);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
}

TEST_F(EventPlacementTest, TripletRunsTakeOnlyTripletsOfTheirGroup) {
    ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
    // A plain eighth, a triplet group (a triplet eighth and a triplet quarter
    // rest), a plain half rest.
    UnitVoices({{{8, 32, 1}, {4, 48, 1}, {8, 48, 0}, {16, 32, 0}}});
    VoiceList* voice = layout.Measures[1].voices[0];
    auto slotOf = [&](std::int32_t count, std::int32_t base) {
        RhythmSlot* slot = layout.Heap().New<RhythmSlot>();
        slot->count = count;
        slot->base = static_cast<std::uint8_t>(base);
        slot->heads = layout.Heap().New<NoteHead>();
        slot->heads->spelling = 40;
        return slot;
    };
    struct Case {
        std::int32_t position, count, base;
        bool taken;
        const char* after;
    };
    const Case cases[] = {
        {10, 2, 32, false, "8:1 4/48:1 8/48 16"},       // a plain note inside the run
        {20, 8, 48, false, "8:1 4/48:1 8/48 16"},       // a triplet crossing the run's end
        {16, 4, 48, true, "8:1 4/48:1 4/48:1 4/48 16"},  // into the run's rest
        {25, 4, 48, false, "8:1 4/48:1 4/48:1 4/48 16"},  // a group off the plain grid
        {24, 4, 48, true, "8:1 4/48:1 4/48:1 4/48 4/48:1 8/48 8"},  // a group opening in the rest
        {16, 8, 32, false, "8:1 4/48:1 4/48:1 4/48 4/48:1 8/48 8"},  // a plain note over a run
    };
    for (const Case& c : cases) {
        RhythmSlot* slot = slotOf(c.count, c.base);
        EXPECT_EQ(layout.InsertNoteUnit(voice, c.position, slot), c.taken) << c.position;
        EXPECT_EQ(Units(1), c.after) << c.position;
        EXPECT_EQ(slot->heads == nullptr, c.taken) << c.position;
        layout.FreeSlot(slot);
    }
}

TEST_F(EventPlacementTest, EarlierVoicesHoldTheLowerNotes) {
    ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
    auto setPosition = [](RhythmSlot* slot, std::uint16_t position) {
        slot->heads->spelling = position;
    };
    // Exchanged from the first point where both start notes together.
    UnitVoices({{{8, 32, 1}, {8, 32, 1}, {16, 32, 0}}, {{8, 32, 0}, {8, 32, 1}, {16, 32, 0}}});
    VoiceList* v0 = layout.Measures[1].voices[0];
    VoiceList* v1 = v0->next;
    setPosition(v0->slots, 30);
    setPosition(v0->slots->next, 50);
    setPosition(v1->slots->next, 40);
    layout.OrderVoices(0, 1);
    EXPECT_EQ(v0->slots->heads->spelling, 30);
    EXPECT_EQ(v0->slots->next->heads->spelling, 40);
    EXPECT_EQ(v1->slots->next->heads->spelling, 50);
    EXPECT_EQ(v1->slots->heads, nullptr);
    // Already in order: left alone.
    layout.OrderVoices(0, 1);
    EXPECT_EQ(v0->slots->next->heads->spelling, 40);

    // Later, a note sounding alone over an equal rest of the other voice
    // goes to the side of the first common notes' mean (30 and 50: 40) it
    // lies on; rests meeting after the move are merged, a note on the mean
    // or over an unequal rest stays.
    auto voiceText = [](const VoiceList* v) {
        std::string out;
        for (const RhythmSlot* s = v->slots; s; s = s->next) {
            if (!out.empty())
                out += ' ';
            out += std::to_string(s->count);
            if (s->heads)
                out += ':' + std::to_string(s->heads->spelling & 0xFF);
        }
        return out;
    };
    UnitVoices({{{8, 32, 1}, {8, 32, 1}, {8, 32, 0}, {8, 32, 1}},
                {{8, 32, 1}, {8, 32, 0}, {8, 32, 1}, {4, 32, 0}, {4, 32, 1}}});
    v0 = layout.Measures[1].voices[0];
    v1 = v0->next;
    setPosition(v0->slots, 30);
    setPosition(v1->slots, 50);
    setPosition(v0->slots->next, 60);            // above the mean, alone: moves up
    setPosition(v1->slots->next->next, 35);      // below the mean, alone: moves down
    setPosition(v0->slots->next->next->next, 45);  // over a shorter rest: stays
    setPosition(v1->slots->next->next->next->next, 20);
    layout.OrderVoices(0, 1);
    EXPECT_EQ(voiceText(v0), "8:30 8 8:35 8:45");
    EXPECT_EQ(voiceText(v1), "8:50 8:60 12 4:20");
    UnitVoices({{{8, 32, 1}, {8, 32, 0}, {16, 32, 0}}, {{8, 32, 1}, {8, 32, 1}, {16, 32, 0}}});
    v0 = layout.Measures[1].voices[0];
    v1 = v0->next;
    setPosition(v0->slots, 30);
    setPosition(v1->slots, 50);
    setPosition(v1->slots->next, 40);  // on the mean: stays
    layout.OrderVoices(0, 1);
    EXPECT_EQ(voiceText(v0), "8:30 8 16");  // nothing moved: nothing merged
    EXPECT_EQ(voiceText(v1), "8:50 8:40 16");

    // By channel when voices go by channel.
    layout.Settings.ChanSeparateVoices = 1;
    UnitVoices({{{32, 32, 1}}, {{32, 32, 1}}});
    v0 = layout.Measures[1].voices[0];
    v1 = v0->next;
    v0->channel = 3;
    v1->channel = 1;
    setPosition(v0->slots, 20);
    setPosition(v1->slots, 60);
    layout.OrderVoices(0, 1);
    EXPECT_EQ(v0->channel, 1u);
    EXPECT_EQ(v0->slots->heads->spelling, 60);
}

TEST_F(EventPlacementTest, CoincidentRestsAreLinked) {
    ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
    // Two voices each resting the whole measure: one rest drawn.
    UnitVoices({{{32, 32, 0}}, {{32, 32, 0}}});
    layout.LinkCoincidentRests(0, 1);
    VoiceList* first = layout.Measures[1].voices[0];
    EXPECT_EQ(first->slots->link, first->next->slots);
    EXPECT_EQ(first->next->slots->link, nullptr);

    // Three voices: the chain runs through all rests of equal length; notes
    // and unequal rests stay apart, and a voice sounding over a linked rest
    // counts the voices sharing it.
    UnitVoices({{{8, 32, 1}, {8, 32, 0}, {16, 32, 0}},
                {{8, 32, 1}, {8, 32, 0}, {16, 32, 0}},
                {{8, 32, 0}, {24, 32, 1}}});
    layout.LinkCoincidentRests(0, 1);
    VoiceList* v0 = layout.Measures[1].voices[0];
    VoiceList* v1 = v0->next;
    VoiceList* v2 = v1->next;
    EXPECT_EQ(v0->slots->link, nullptr);                   // notes
    EXPECT_EQ(v2->slots->link, nullptr);                   // a rest against notes
    EXPECT_EQ(v0->slots->next->link, v1->slots->next);     // 8 and 8 from beat 2
    EXPECT_EQ(v0->slots->next->next->link, v1->slots->next->next);  // 16 and 16 from beat 3
    EXPECT_EQ(v2->slots->next->linkVoiceCount, 1);         // sounding over the linked rests
    EXPECT_EQ(v2->slots->next->linkVoiceIndex, 1);

    // The voices sounding around two linked inner rests keep their places
    // among the voices drawn: the one below stays 0, the one above the
    // hidden rest moves down by one.
    UnitVoices({{{32, 32, 1}}, {{32, 32, 0}}, {{32, 32, 0}}, {{32, 32, 1}}});
    layout.LinkCoincidentRests(0, 1);
    v0 = layout.Measures[1].voices[0];
    v1 = v0->next;
    v2 = v1->next;
    VoiceList* v3 = v2->next;
    EXPECT_EQ(v1->slots->link, v2->slots);
    EXPECT_EQ(v0->slots->linkVoiceCount, 1);
    EXPECT_EQ(v0->slots->linkVoiceIndex, 0);
    EXPECT_EQ(v3->slots->linkVoiceCount, 1);
    EXPECT_EQ(v3->slots->linkVoiceIndex, 2);
}

TEST_F(EventPlacementTest, SpacingMakesRoomForHeadersAndAccidentals) {
    ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
    layout.ClipBeforeFirstMeasure = 1;
    const std::int32_t head = layout.Metrics.headWidth;
    bool changed = false;
    // Two plain eighths, then the same with their sharps shown.
    UnitVoices({{{4, 32, 1}, {4, 32, 1}, {24, 32, 0}}});
    ASSERT_TRUE(layout.SpaceMeasure(0, 1, 2000, &changed));
    ASSERT_TRUE(layout.SpaceMeasure(1, 1, 2000, &changed));
    const std::int32_t plain = layout.Measures[1].wholeNoteWidth;
    EXPECT_TRUE(changed);  // eighths need more than the base width
    ASSERT_TRUE(layout.SpaceMeasure(1, 1, 2000, &(changed = false)));
    EXPECT_FALSE(changed);  // spaced again: nothing grows
    // The double flat's own glyph is wider than the sharp every other sign
    // is measured by.
    auto eighthsWith = [&](char16_t sign) {
        EXPECT_TRUE(layout.PrepareMeasures(-1, 0));
        UnitVoices({{{4, 32, 1}, {4, 32, 1}, {24, 32, 0}}});
        for (RhythmSlot* s = layout.Measures[1].voices[0]->slots; s; s = s->next) {
            if (s->heads)
                s->heads->spelling = static_cast<std::uint16_t>(sign << 8 | 30);
        }
        changed = false;
        EXPECT_TRUE(layout.SpaceMeasure(1, 1, 2000, &changed));
        return layout.Measures[1].wholeNoteWidth;
    };
    const std::int32_t doubleFlats = eighthsWith(u'"');
    const std::int32_t sharps = eighthsWith(u'#');
    EXPECT_GT(sharps, plain);
    EXPECT_TRUE(changed);
    EXPECT_EQ(doubleFlats - sharps,
              32 * (layout.Metrics.doubleFlatWidth - layout.Metrics.sharpWidth) / 4);

    // The first measure of the song leaves room for clef and meter; a later
    // one with the same key and meter gets one pixel of header.
    EXPECT_EQ(layout.Measures[1].flags & kMeasureTimeShown, kMeasureTimeShown);
    EXPECT_GE(layout.Measures[1].left, 2 * head + layout.Metrics.bassClefWidth + 2 * head);
    ASSERT_TRUE(layout.SpaceMeasure(2, 1, 2000, &changed));
    const std::int32_t x0 =
        layout.Measures[1].left + (layout.Measures[1].wholeNoteWidth * 32 + 16) / 32 + 1;
    EXPECT_EQ(layout.Measures[2].left, x0 + layout.Measures[2].leftInset - head);
    EXPECT_EQ(layout.Measures[2].flags & (kMeasureTimeShown | 0x1C), 0);

    // Three flats to C major: three naturals.
    layout.Measures[2].staffKeys[0].key = -3;
    layout.Measures[3].staffKeys[0].key = 0;
    ASSERT_TRUE(layout.SpaceMeasure(3, 1, 2000, &changed));
    EXPECT_EQ(layout.Measures[3].staffKeys[0].keyChange, 3 | 0x08);
    EXPECT_EQ((layout.Measures[3].flags >> 2) & 0x07, 3);
    // The row ends with the first measure starting beyond the width.
    EXPECT_FALSE(layout.SpaceMeasure(4, 1, layout.Measures[3].left / 2, &changed));
    EXPECT_FALSE(layout.SpaceMeasure(32, 1, 2000, &changed));
}

TEST_F(EventPlacementTest, RepeatedAccidentalsHiddenAndNaturalsShown) {
    ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
    Note(0, 480, 66);    // F sharp
    Note(480, 480, 66);  // F sharp again: hidden
    Note(960, 480, 65);  // F natural: its sign shown
    Note(1440, 480, 65);  // and then hidden again
    layout.MarkRepeatedAccidentals(0, 1);
    std::vector<bool> hidden;
    for (RhythmSlot* s = layout.Measures[1].voices[0]->slots; s; s = s->next) {
        if (s->heads)
            hidden.push_back((s->heads->spelling & 0x8000) != 0);
    }
    EXPECT_EQ(hidden, (std::vector<bool>{false, true, false, true}));

    // Positions off the table are left as they are.
    ASSERT_TRUE(layout.PrepareMeasures(-1, 0));
    Note(0, 480, 66);
    Note(480, 480, 66);
    for (RhythmSlot* s = layout.Measures[1].voices[0]->slots; s; s = s->next) {
        if (s->heads)
            s->heads->spelling = static_cast<std::uint16_t>((s->heads->spelling & 0xFF00) | 77);
    }
    layout.Measures[1].voices[0]->slots->heads->spelling &= 0xFF00;
    layout.Measures[1].voices[0]->slots->heads->spelling |= 0xFF;  // position -1
    layout.MarkRepeatedAccidentals(0, 1);
    for (RhythmSlot* s = layout.Measures[1].voices[0]->slots; s; s = s->next) {
        if (s->heads) {
            EXPECT_EQ(s->heads->spelling & 0x8000, 0);
        }
    }
}

}  // namespace

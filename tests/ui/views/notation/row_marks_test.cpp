// The marks of a row drawn on a memory canvas: lyric hyphens and extenders,
// dynamics in two weights, hairpins continued from an earlier row, pedal
// marks by value, and the partial redraw that draws only the marks whose
// colour changes between two now times.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <string>

#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "tests/fuzz/track_project.h"
#include "tests/ui/views/notation/fake_notation_view_state.h"
#include "tests/ui/views/notation/notation_draw_fixture.h"
#include "ui/views/notation/draw/row_marks.h"

namespace {

using namespace notation;

// Each test puts events into a real stream, hangs them on layout records as marks, runs one of the
// row drawing functions on a memory canvas and then reads pixels back. Expected positions are
// recomputed here from the row's measures and fonts, or a second canvas is painted with plain GDI
// calls and compared as a whole. The fixture's layout, view and stream are shared within a test,
// so a measure has to be cleared before it is reused for another case. Text must be measured with
// the same font selected that the drawing uses, or the computed gaps will not match.
constexpr int kMarksCanvasW = 560;
constexpr int kMarksCanvasH = 260;

// Marks refer to their event by stream and index, so the fixture keeps a project with one track
// and stream beside the layout that the base fixture prepares.
class RowMarksTest : public vexil_test::NotationDrawTest {
protected:
    void SetUp() override {
        NotationDrawTest::SetUp();
        CTrack* track = CTrack::CreateTrack(project.seq, 1, 0, 1);
        stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        ASSERT_NE(stream, nullptr);
        layout.Project = project.seq;
        layout.Settings.TicksPerQuarter = 960;
        OneStaffRow(60, 40);
        // Canvas y grows downwards, so highestY is the lower edge of the staff's extent on screen.
        // The tests expect lyrics, expressions and pedal marks from there down.
        StaffRecord& staff = layout.Staves[0];
        staff.lowestY = 50;
        staff.highestY = 120;
        // An index of -1 means that no lyric or expression is carried over from an earlier row; a
        // test that wants one sets the fields itself.
        staff.pendingLyricIndex = -1;
        staff.pendingExpressionIndex = -1;
        layout.FirstMeasure = 3;  // record 1 is measure 3, at tick 7680
        view.state = &state;
    }
    void TearDown() override {
        // The marks hold pointers to the stream, so they are dropped while the project that owns
        // it is still alive.
        layout.ClearAllMeasures();
        NotationDrawTest::TearDown();
    }
    // An event of the stream shown as a mark of column m at offset ticks.
    std::int32_t Mark(CEvent event, std::int32_t m, std::uint32_t offset) {
        // Measures are 3840 ticks long, four quarters of 960. With FirstMeasure 3, column 1 at
        // offset 1920 gives (3 - 2 + 1) * 3840 + 1920 = 9600.
        event.SetTick(static_cast<std::int32_t>((layout.FirstMeasure - 2 + m) * 3840 + offset));
        // Appending at the current count, whatever the tick, leaves the indices held by earlier
        // marks valid.
        const std::int32_t index = stream->GetEventCount();
        stream->InsertEvent(index, event);
        layout.AddMark(0, m, offset, stream, index);
        return index;
    }
    std::int32_t Lyric(const WCHAR* text, std::int32_t m, std::uint32_t offset) {
        return Mark(CEvent(CEvent::LYRIC, text), m, offset);
    }
    // Centre of a note head at the offset: the offset's share of the measure width P, rounded to
    // the nearest pixel, plus half a head. For offset 1920 the first term is (1920 * P + 1920) /
    // 3840, which is P / 2 rounded up. The 64-bit product keeps the multiplication from
    // overflowing.
    std::int32_t MarkX(std::int32_t m, std::uint32_t offset) const {
        return static_cast<std::int32_t>((offset * std::int64_t{P} + 2 * 960) / (4 * 960)) + layout.Measures[m].left +
               w / 2;
    }
    struct Canvas : vexil_test::NotationCanvas {
        Canvas() : NotationCanvas(kMarksCanvasW, kMarksCanvasH, nullptr) {}
    };

    track_fuzz::Project project;
    CStream* stream = nullptr;
    vexil_test::FakeNotationViewState state;
};

TEST_F(RowMarksTest, LyricHyphensAndExtenders) {
    Lyric(u"Hal-", 1, 0);
    Lyric(u"le-", 1, 1920);
    Lyric(u"lu", 2, 0);
    Canvas canvas;
    DrawLyrics(view, canvas.dc, 0, 0, true);
    const std::int32_t y = layout.Staves[0].highestY;
    // The extents below depend on the selected font, so the lyric font is chosen before measuring.
    // The syllables are measured without their hyphen because the dashes are drawn apart from the
    // text.
    SelectObject(canvas.dc, fonts.LyricFont);
    SIZE hal{}, le{};
    GetTextExtentPoint32W(canvas.dc, u"Hal", 3, &hal);
    GetTextExtentPoint32W(canvas.dc, u"le", 2, &le);
    // Dashes in the gaps after "Hal" and "le", none right of "lu".
    const std::int32_t gap1 = MarkX(1, 0) + (hal.cx + 1) / 2, gap1End = MarkX(1, 1920) - le.cx / 2;
    EXPECT_TRUE(canvas.InkIn(gap1 + 2, y, gap1End - 2, y + 2 * s));
    const std::int32_t gap2 = MarkX(1, 1920) + (le.cx + 1) / 2;
    EXPECT_TRUE(canvas.InkIn(gap2 + 2, y, MarkX(2, 0) - w, y + 2 * s));
    // The check starts three head widths right of the syllable's centre to stay clear of "lu"
    // itself.
    EXPECT_FALSE(canvas.InkIn(MarkX(2, 0) + 3 * w, y, kMarksCanvasW, y + 3 * s));

    // "jah" over three more notes: an extender to the last of them.
    layout.ClearAllMeasures();
    // Clearing each column again gives it a voice with one slot, which the code below turns into
    // the first quarter.
    for (std::int32_t m = 0; m < 4; ++m)
        layout.ClearStaffMeasure(0, m, false);
    Lyric(u"jah", 1, 0);
    VoiceList* voice = layout.Measures[1].voices[0];
    RhythmSlot* whole = voice->slots;
    // A count of 8 on base 32 is a quarter, so this slot and the three added below fill the
    // measure: 4 * 8 = 32. Each needs a head, since a slot without one is a rest and could not
    // carry the extender.
    whole->count = 8;
    whole->base = 32;
    whole->heads = layout.Heap().New<NoteHead>();
    RhythmSlot** at = &whole->next;
    for (std::int32_t i = 0; i < 3; ++i) {
        RhythmSlot* q = layout.Heap().New<RhythmSlot>();
        q->count = 8;
        q->base = 32;
        q->heads = layout.Heap().New<NoteHead>();
        *at = q;
        at = &q->next;
    }
    Canvas extended;
    DrawLyrics(view, extended.dc, 0, 0, true);
    SelectObject(extended.dc, fonts.LyricFont);
    SIZE jah{}, em{};
    GetTextExtentPoint32W(extended.dc, u"jah", 3, &jah);
    GetTextExtentPoint32W(extended.dc, u"M", 1, &em);
    // The extender lies three quarters of the way down the line height, rounded: a height of 10
    // gives (30 + 2) / 4 = 8.
    const std::int32_t lineY = y + (3 * em.cy + 2) / 4;
    // The last quarter starts after three others, at position 3 * 8 = 24 of 32. The line runs to
    // the right edge of its head, hence ink at w - 1 and none at w + 1.
    const std::int32_t lastNote = SlotX(layout.Measures[1].left, 24, P, 32);
    EXPECT_EQ(LastChordX(view, 1, 0, -1), lastNote);
    const std::int32_t start = MarkX(1, 0) + (jah.cx + 1) / 2 + (w + 4) / 8;
    EXPECT_TRUE(extended.Ink(start + 1, lineY));
    EXPECT_TRUE(extended.Ink(lastNote + w - 1, lineY));
    EXPECT_FALSE(extended.Ink(lastNote + w + 1, lineY));
}

// Forty and thirty-one letters must give the same picture, which pins the cut at 31 characters or
// fewer.
TEST_F(RowMarksTest, LongLyricsAreCutAndLeadingHyphensStartAtTheHeader) {
    const std::u16string forty(40, u'a');
    Lyric(forty.c_str(), 1, 0);
    Canvas long40;
    DrawLyrics(view, long40.dc, 0, 0, true);
    layout.ClearStaffMeasure(0, 1, false);
    const std::u16string thirtyOne(31, u'a');
    Lyric(thirtyOne.c_str(), 1, 0);
    Canvas cut;
    DrawLyrics(view, cut.dc, 0, 0, true);
    EXPECT_TRUE(long40.SameAs(cut));
    // Two blank canvases would also be equal, so some ink is required.
    EXPECT_GT(cut.InkCount(), 0);

    // A hyphen pending from the row before: dashes from measure 1's header
    // to the first syllable when leading hyphens are on.
    layout.ClearStaffMeasure(0, 1, false);
    // The event stays in the stream while its mark is removed again, so the syllable can be
    // reached only through the pending fields, as if an earlier row had left it.
    const std::int32_t pending = Lyric(u"pre-", 0, 0);
    layout.ClearStaffMeasure(0, 0, false);
    layout.Staves[0].pendingLyricStream = stream;
    layout.Staves[0].pendingLyricIndex = pending;
    layout.Staves[0].pendingLyricHyphen = 1;
    Lyric(u"lude", 1, 1920);
    const std::int32_t y = layout.Staves[0].highestY;
    const std::int32_t header = layout.Measures[1].left - layout.Measures[1].leftInset + w;
    layout.Settings.LyricsLeadingHyphen = 1;
    Canvas leading;
    DrawLyrics(view, leading.dc, 0, 0, true);
    EXPECT_TRUE(leading.InkIn(header, y, MarkX(1, 1920) - 2 * w, y + 2 * s));
    // With the setting off the picture only has to differ; where any dashes then begin is not
    // checked.
    layout.Settings.LyricsLeadingHyphen = 0;
    Canvas fromZero;
    DrawLyrics(view, fromZero.dc, 0, 0, true);
    EXPECT_FALSE(fromZero.SameAs(leading));
}

TEST_F(RowMarksTest, DynamicsInTwoWeightsAndOtherTextsInOne) {
    const std::int32_t y = layout.Staves[0].highestY + 2 * s;
    // Paints the reference picture. The text comes padded with a space at both ends; drawing
    // starts at index 1, so the leading space is skipped and the trailing one is written.
    auto expected = [&](const std::u16string& padded, bool dynamic) {
        auto canvas = std::make_unique<Canvas>();
        HDC dc = canvas->dc;
        SelectObject(dc, fonts.ExprFont);
        // With TA_UPDATECP, TextOutW ignores its coordinates and continues from the current
        // position, so letters of different weight follow each other without measuring.
        SetTextAlign(dc, TA_TOP | TA_LEFT | TA_UPDATECP);
        SetBkMode(dc, TRANSPARENT);
        SIZE first{};
        GetTextExtentPoint32W(dc, padded.c_str() + 1, 1, &first);
        // The first letter is centred on the left edge of the note head, using its width in the
        // regular font even when it is then drawn bold.
        MoveToEx(dc, MarkX(1, 0) - w / 2 - first.cx / 2, y, nullptr);
        if (!dynamic) {
            TextOutW(dc, 0, 0, padded.c_str() + 1, static_cast<int>(padded.size() - 1));
            return canvas;
        }
        for (std::size_t i = 1; i < padded.size(); ++i) {
            // Only f, p and the space are bold: "sfz" becomes regular s, bold f, regular z.
            const bool bold = padded[i] == u'f' || padded[i] == u'p' || padded[i] == u' ';
            SelectObject(dc, bold ? fonts.ExprBoldFont : fonts.ExprFont);
            TextOutW(dc, 0, 0, padded.c_str() + i, 1);
        }
        return canvas;
    };
    for (const auto& [text, dynamic] : {std::pair<std::u16string, bool>{u"mf", true},
                                        {u"sfz", true},
                                        {u"cresc.", false}}) {
        layout.ClearStaffMeasure(0, 1, false);
        Mark(CEvent(CEvent::EXPRESSION, text.c_str()), 1, 0);
        Canvas drawn;
        DrawExpressions(view, drawn.dc, 0, 0, true);
        EXPECT_TRUE(drawn.SameAs(*expected(u" " + text + u" ", dynamic))) << std::string(text.begin(), text.end());
        EXPECT_GT(drawn.InkCount(), 0);
    }
    // The weights differ: "mf" all regular is another picture.
    layout.ClearStaffMeasure(0, 1, false);
    Mark(CEvent(CEvent::EXPRESSION, u"mf"), 1, 0);
    Canvas mf;
    DrawExpressions(view, mf.dc, 0, 0, true);
    // Shows that the comparison notices the weight, so the matches above mean something.
    EXPECT_FALSE(mf.SameAs(*expected(u" mf ", false)));
}

TEST_F(RowMarksTest, ACrescendoFromAnEarlierRowOpensAtTheRowsLeft) {
    CEvent hairpin(CEvent::HAIRPIN);
    // The hairpin starts at tick 3840 and lasts 5760, ending at 9600, which is 1920 ticks into
    // record 1.
    hairpin.SetDuration(3840 + 1920);  // from measure 2 (record 0) to beat 3 of measure 3
    ASSERT_TRUE(hairpin.IsCrescendo());
    Mark(hairpin, 0, 0);
    Canvas canvas;
    DrawExpressions(view, canvas.dc, 0, 0, true);
    const std::int32_t yc = layout.Staves[0].highestY + 2 * s + fonts.ExprEmHeight / 2;
    const std::int32_t x1 = layout.Measures[1].left - 2 * w;
    // A continued crescendo does not start from a point: at the row's left its lines are already a
    // quarter of a space above and below the centre.
    const std::int32_t open = 2 * s / 8;
    EXPECT_TRUE(canvas.Ink(x1, yc - open));
    EXPECT_TRUE(canvas.Ink(x1, yc + open));
    // It ends at beat 3 of record 1, opened to 5/8 of a space.
    const std::int32_t x2 = static_cast<std::int32_t>((1920 * std::int64_t{P} + 2 * 960) / (4 * 960)) +
                            layout.Measures[1].left + w;
    EXPECT_TRUE(canvas.InkIn(x2 - 2, yc - 5 * s / 8 - 1, x2, yc - 5 * s / 8 + 2));
    EXPECT_FALSE(canvas.InkIn(x2 + 2, yc - s, x2 + 3 * w, yc + s));
}

TEST_F(RowMarksTest, PedalMarksByValue) {
    const std::int32_t y = layout.Staves[0].highestY + s / 2 + fonts.GlyphSizes[5].height;
    struct Case {
        std::int32_t controller, value;
        WCHAR glyph;  // 0: nothing
    };
    // The values 63 and 64 sit on either side of the switch from release to press. Controller 7 is
    // no pedal and must leave the canvas blank.
    for (const Case& c : {Case{64, 63, u'*'}, Case{64, 64, u'P'}, Case{64, 127, u'P'}, Case{7, 100, 0}}) {
        layout.ClearStaffMeasure(0, 1, false);
        Mark(CEvent(CEvent::CONTROL, c.controller, c.value), 1, 960);
        Canvas drawn;
        DrawPedalMarks(view, drawn.dc, 0, 0, true);
        Canvas expected;
        if (c.glyph) {
            SelectObject(expected.dc, fonts.MusicFont);
            SetTextAlign(expected.dc, TA_BASELINE | TA_CENTER);
            SetBkMode(expected.dc, TRANSPARENT);
            TextOutW(expected.dc, MarkX(1, 960), y, &c.glyph, 1);
        }
        EXPECT_TRUE(drawn.SameAs(expected)) << c.value;
        // Guards against both canvases being blank when a glyph is expected.
        EXPECT_EQ(drawn.InkCount() > 0, c.glyph != 0) << c.value;
    }
}

TEST_F(RowMarksTest, APartialRedrawDrawsOnlyTheMarksWhoseColourChanges) {
    Lyric(u"one", 1, 0);
    Lyric(u"two", 1, 1920);
    state.sounding = true;
    // Equal times without force: nothing at all, the cursor untouched.
    Canvas none;
    DrawLyrics(view, none.dc, 100, 100, false);
    EXPECT_EQ(none.InkCount(), 0);
    EXPECT_TRUE(state.toggles.empty());
    // From before "one" to inside it: only "one" changes colour.
    const std::int64_t start = 7680;
    Canvas partial;
    // The interval runs from tick 7670 to 7690 and crosses the start of "one" at 7680, while "two"
    // at 9600 is not reached at either time.
    DrawLyrics(view, partial.dc, start - 10, start + 10, false);
    const std::int32_t y = layout.Staves[0].highestY;
    EXPECT_TRUE(partial.InkIn(MarkX(1, 0) - 2 * w, y, MarkX(1, 0) + 2 * w, y + 2 * s));
    EXPECT_FALSE(partial.InkIn(MarkX(1, 1920) - 2 * w, y, MarkX(1, 1920) + 2 * w, y + 2 * s));
    // In the playing colour, with the now line taken away and put back.
    bool playing = false;
    // Edge pixels of the glyphs may be blended, so one pixel of the exact playing colour is
    // enough.
    for (int yy = y; yy < y + 2 * s; ++yy)
        for (int xx = MarkX(1, 0) - 2 * w; xx < MarkX(1, 0) + 2 * w; ++xx)
            playing = playing || (GetPixel(partial.dc, xx, yy) & 0xFFFFFF) == GetColorFromTable(kColorNotePlaying);
    EXPECT_TRUE(playing);
    ASSERT_EQ(state.toggles.size(), 2u);
    EXPECT_EQ(state.toggles[0].top, y);
    // Forced, both are drawn.
    Canvas full;
    // The times are equal again, as in the first call, but force overrides the shortcut that drew
    // nothing there.
    DrawLyrics(view, full.dc, start + 10, start + 10, true);
    EXPECT_TRUE(full.InkIn(MarkX(1, 1920) - 2 * w, y, MarkX(1, 1920) + 2 * w, y + 2 * s));
    // The next mark of a kind, and none after the last.
    EXPECT_EQ(FindNextMark(view, CEvent::LYRIC, 0, 0, nullptr), start);
    // The search resumes after the given mark: from "one" it finds "two", 1920 ticks later, and
    // from "two" it finds nothing.
    EXPECT_EQ(FindNextMark(view, CEvent::LYRIC, 0, 1, layout.Measures[1].marks[0]), start + 1920);
    EXPECT_EQ(FindNextMark(view, CEvent::LYRIC, 0, 1, layout.Measures[1].marks[0]->next), kNoTime);
}

}  // namespace

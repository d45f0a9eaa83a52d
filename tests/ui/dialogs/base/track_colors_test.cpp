// Track and clip colours: own colours first, then the set of the track's kind by colour index or
// position; the second sets are used while they vary.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "tests/support/fake_seq_project.h"
#include "ui/dialogs/base/track_colors.h"
#include "ui/framework/controls/console_services.h"

namespace {

class TrackColorsTable final : public IScreenColorTable {
public:
    // Puts the row number in the red channel, so a colour in a check names the row it came from:
    // RGB(32, 0, 1) is row 32. Among overrides for one row, the first added wins.
    COLORREF GetColorFromTable(int index) override {
        for (const auto& [row, colour] : overrides)
            if (row == index)
                return colour;
        return RGB(index, 0, 1);
    }
    std::vector<std::pair<int, COLORREF>> overrides;
};

class TrackColorsTest : public vexil_test::SeqFixture {
protected:
    void SetUp() override {
        // Registered by address, so TearDown must unregister the table before the fixture that
        // holds it is destroyed.
        SetScreenColorTable(&table);
        CreateSeq();
        AddTracks({0, 1});
    }
    void TearDown() override { SetScreenColorTable(nullptr); }
    CTrack* TrackAt(std::int32_t position) {
        CTrack* t = nullptr;
        // A failed lookup is recorded without ending the test, and the caller gets the null the
        // pointer started with.
        EXPECT_EQ(seq->GetTrack(position, &t), S_OK);
        return t;
    }

    TrackColorsTable table;
};

TEST_F(TrackColorsTest, TrackColoursComeFromItsOwnThenItsIndexThenItsPosition) {
    CTrack* t = TrackAt(1);
    ASSERT_FALSE(t->IsAudioTrack()) << "a new track plays a MIDI port";
    EXPECT_EQ(GetTrackColor(1, seq), RGB(29 + 1, 0, 1));
    EXPECT_EQ(GetTrackColor2(1, seq), RGB(149 + 1, 0, 1));
    // The fields are a colour index, an own first colour and an own second colour, with -1 for not
    // set. Rows repeat every ten: 13 leaves 3, hence row 32.
    t->SetColors(TrackColors{13, -1, -1});
    EXPECT_EQ(GetTrackColor(1, seq), RGB(32, 0, 1)) << "index 13 takes row 29 + 3";
    // An own first colour replaces only that one; the second still follows index 13 to row 149 + 3
    // = 152.
    t->SetColors(TrackColors{13, static_cast<std::int32_t>(RGB(1, 2, 3)), -1});
    EXPECT_EQ(GetTrackColor(1, seq), RGB(1, 2, 3));
    EXPECT_EQ(GetTrackColor2(1, seq), RGB(152, 0, 1));
    // No track at the position: the MIDI default of that position.
    EXPECT_EQ(GetTrackColor(57, seq), RGB(29 + 7, 0, 1));
    EXPECT_EQ(GetTrackColor2(57, seq), RGB(149 + 7, 0, 1));
}

TEST_F(TrackColorsTest, DefaultColoursByIndexAndKind) {
    struct Case {
        std::int32_t index;
        BOOL midi;
        int first, second;  // table rows
    };
    // MIDI rows start at 29 and 149, audio rows at 159 and 169, ten in each set. Negative indices
    // wrap into 0..9 instead of reading before the set: -1 and -21 both become 9, giving rows 38
    // and 168.
    for (const Case c : {Case{13, TRUE, 32, 152}, Case{13, FALSE, 162, 172}, Case{0, TRUE, 29, 149},
                         Case{9, FALSE, 168, 178}, Case{-1, TRUE, 38, 158}, Case{-21, FALSE, 168, 178}}) {
        EXPECT_EQ(GetDefaultTrackColor(c.index, c.midi), RGB(c.first, 0, 1)) << c.index << " midi " << c.midi;
        EXPECT_EQ(GetDefaultTrackColor2(c.index, c.midi), RGB(c.second, 0, 1)) << c.index << " midi " << c.midi;
    }
}

TEST_F(TrackColorsTest, AClipsOwnColourOverridesItsTrack) {
    CTrack* t = TrackAt(1);
    // With no colour of its own yet, the clip takes both colours from the track's index 4: rows 29
    // + 4 = 33 and 149 + 4 = 153.
    t->SetColors(TrackColors{4, -1, -1});
    CStream* s = CStream::CreateStream(t, 0, CStream::kTrackStream);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(GetStreamColor(s, -1), RGB(33, 0, 1));
    EXPECT_EQ(GetStreamColor2(s, -1), RGB(153, 0, 1));
    // The clip's own colour is kept in its data attribute and covers the first colour only.
    s->SetDataAttribute(static_cast<std::int32_t>(RGB(9, 8, 7)));
    EXPECT_EQ(GetStreamColor(s, -1), RGB(9, 8, 7));
    EXPECT_EQ(GetStreamColor2(s, -1), RGB(153, 0, 1)) << "the second colour is still the track's";
}

TEST_F(TrackColorsTest, SecondSetsAreUsedWhileTheyVaryOrBothAreUniform) {
    // The plain table gives every row another colour, so both second sets vary and are used.
    EXPECT_TRUE(UseSecondMidiColorSet());
    EXPECT_TRUE(UseSecondAudioColorSet());
    // All ten rows must be overridden, since a single differing row would make the set count as
    // varied.
    for (int i = 0; i < 10; ++i)
        table.overrides.push_back({kMidiSecondColorRow + i, RGB(5, 5, 5)});
    EXPECT_FALSE(UseSecondMidiColorSet()) << "uniform second set, varied first set";
    for (int i = 0; i < 10; ++i)
        table.overrides.push_back({kMidiFirstColorRow + i, RGB(6, 6, 6)});
    EXPECT_TRUE(UseSecondMidiColorSet()) << "both uniform";
    // The audio rows were never overridden, so the MIDI changes must not affect this answer.
    EXPECT_TRUE(UseSecondAudioColorSet());
}

}  // namespace

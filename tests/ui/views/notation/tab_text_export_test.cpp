// The tablature text: labels, empty measures, fret columns of one tick, wrapped blocks, the line
// for a note without a position, and a track whose tablature was never generated.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "tests/support/fake_seq_project.h"
#include "ui/views/notation/tablature/tab_text_export.h"
#include "ui/views/notation/track_layouts.h"

namespace {

class TabTextTest : public vexil_test::SeqFixture {
protected:
    TabTextTest() {
        CreateSeq();
        track = CTrack::CreateTrack(seq, 1, 0, 1);
        stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        stream->SetLength(CXTime(seq->GetTimeServer(), std::int64_t{3840 * 16} * 65536), 0);
        layout = new CTabLayout;
        track->SetTabLayout(layout);
        layout->SetActive(TRUE);
    }
    void AddNote(std::int32_t tick, std::int32_t key, std::int32_t string) {
        CEvent note(CEvent::NOTE);
        note.SetKey(static_cast<std::uint8_t>(key));
        note.SetDuration(240);
        note.SetTick(tick);
        note.SetNoteString(static_cast<std::uint8_t>(string));
        stream->InsertEvent(stream->GetEventCount(), note);
    }
    // The six lines of a block; each line is the label and `s` (one text per string).
    static std::string Block(const char* const (&lines)[6]) {
        static const char* const labels[6] = {"E ", "B ", "G ", "D ", "A ", "E "};
        std::string out;
        for (int s = 0; s < 6; ++s) out += std::string(labels[s]) + lines[s] + "\r\n";
        return out + "\r\n";
    }

    CTrack* track = nullptr;
    CStream* stream = nullptr;
    CTabLayout* layout = nullptr;
};

TEST_F(TabTextTest, EmptyMeasuresComeFirstAndNotesOfOneTickShareTheirColumns) {
    AddNote(7680, 76, 1);  // fret 12 on string 1, in measure 3
    AddNote(7680, 62, 2);  // fret 3 on string 2
    std::string text;
    EXPECT_EQ(WriteTabAsText(seq, track, &text), 1);
    EXPECT_EQ(text, Block({"------|------|-12-|", "------|------|-3--|", "------|------|----|",
                           "------|------|----|", "------|------|----|", "------|------|----|"}));
}

TEST_F(TabTextTest, NotesInOneMeasureKeepTheirOrderAndALaterTextOverwritesAnEarlierOne) {
    AddNote(0, 64, 1);     // open string 1 at the measure's start
    AddNote(960, 69, 1);   // fret 5 a beat later
    AddNote(961, 71, 1);   // fret 7 a tick later: written over the "+" of fret 5
    std::string text;
    EXPECT_EQ(WriteTabAsText(seq, track, &text), 1);
    EXPECT_EQ(text, Block({"-0-57-|", "------|", "------|", "------|", "------|", "------|"}));
}

TEST_F(TabTextTest, LinesAreWrappedOnceTheyReachSeventyCharacters) {
    AddNote(3840 * 10, 64, 1);  // measure 11
    std::string text;
    ASSERT_EQ(WriteTabAsText(seq, track, &text), 1);
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += "------|";
    const std::string first = nine + "-----";  // the block is full in the tenth measure
    const std::string rest = "-|-0-|";
    EXPECT_EQ(text, Block({first.c_str(), first.c_str(), first.c_str(), first.c_str(), first.c_str(), first.c_str()}) +
                        Block({rest.c_str(), "-|---|", "-|---|", "-|---|", "-|---|", "-|---|"}));
    EXPECT_EQ(first.size() + 2, 70u);
}

TEST_F(TabTextTest, ANoteWithoutAPositionIsReportedAndAloneWritesNothing) {
    AddNote(960 + 120, 30, 0);
    std::string text;
    EXPECT_EQ(WriteTabAsText(seq, track, &text), 0);
    EXPECT_EQ(text, "Measure 1, beat 2, tick 120: note 1 (F#2) has no tablature position.\r\n");
}

TEST_F(TabTextTest, ATrackWhoseTablatureWasNeverGeneratedGetsItFirst) {
    layout->SetActive(FALSE);
    layout->SetStringCount(0);
    AddNote(0, 45, 0);
    std::string text;
    EXPECT_EQ(WriteTabAsText(seq, track, &text), 1);
    EXPECT_EQ(layout->GetStringCount(), 6);
    EXPECT_TRUE(layout->m_active);
    EXPECT_EQ(stream->ReadEvent(0)->GetNoteString(), 5);
    EXPECT_EQ(text, Block({"---|", "---|", "---|", "---|", "-0-|", "---|"}));
}

}  // namespace

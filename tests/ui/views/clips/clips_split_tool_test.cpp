// The split tool in the real track view, driven by real presses, moves and releases on the clips
// pane: a click (or a one-pixel drag) splits the clips of the pressed row at one snapped time, a
// drag across rows splits every row at both edges of the band, a folder row splits its tracks,
// each split is one undo step, nothing is split while recording, and a press off any clip is
// left to the pane.

#include "tests/ui/views/clips/clips_input_fixture.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "model/events/event.h"
#include "model/undo/undo_history.h"
#include "ui/views/clips/clips_tools.h"

namespace clips_input_test {
namespace {

class ClipsSplitToolTest : public ClipsInputTest {
protected:
    void SetUp() override {
        ClipsInputTest::SetUp();
        if (HasFatalFailure())
            return;
        ::SendMessageW(main_->m_hWnd, WM_COMMAND, MAKEWPARAM(CClipsView::kCmdSplitTool, 0), 0);
        Pump();
        ASSERT_TRUE(pane_->GetTool(CMouseTool::kSplitTool)->IsActive());
        ruler_->snapOn = TRUE;  // a quarter-note grid
    }
    // A MIDI clip over [start, start + length) quarters with a note on every quarter, so that a
    // split leaves notes on both sides (a MIDI split cuts between notes).
    CStream* NotesClip(std::int32_t trackId, int start, int length) {
        CStream* s = Clip(trackId, start, length);
        for (int q = start + 1; q < start + length; ++q) {
            CEvent note(CEvent::NOTE);
            note.SetTick(q * 960);
            EXPECT_EQ(s->InsertEvent(s->GetEventCount(), note), 1);
        }
        return s;
    }
    // The clips of a track as (start, end) in quarters, in order (the track's empty stream left
    // out).
    std::vector<std::pair<double, double>> Spans(std::int32_t trackId) {
        std::vector<std::pair<double, double>> out;
        CTrack* track = Track(trackId);
        for (std::int32_t i = 0; track && i < track->GetStreamCount(); ++i)
            if (CStream* s = track->GetStreamAt(i); s && s->GetClipPtr() && s->GetStreamClass() != CStream::kClassAutomation &&
                pane_->GetClipEndTicks(s) > pane_->GetClipStartTicks(s))
                out.emplace_back(Quarters(pane_->GetClipStartTicks(s)), Quarters(pane_->GetClipEndTicks(s)));
        std::sort(out.begin(), out.end());
        return out;
    }
    // To a thousandth of a quarter: a cut MIDI piece ends a fraction of a tick after its last
    // note.
    static double Quarters(std::int64_t ticks) {
        return std::round(static_cast<double>(ticks) / kQuarter * 1000.0) / 1000.0;
    }
    using Spans_t = std::vector<std::pair<double, double>>;
    CUndoHistory* History() { return doc_->GetUndoHistory(); }
    // The painted pixels of a row over [0, X(12)), row by row, after a fresh paint.
    std::vector<COLORREF> RowImage(int row) {
        Paint();
        std::vector<COLORREF> out;
        HDC dc = ::GetDC(pane_->GetSafeHwnd());
        for (int y = row * kRowHeight; y < (row + 1) * kRowHeight; ++y)
            for (int x = 0; x < X(12); ++x)
                out.push_back(::GetPixel(dc, x, y));
        ::ReleaseDC(pane_->GetSafeHwnd(), dc);
        return out;
    }
    // How many pixels of column x in a row image are in the clip frame's black.
    static int FramePixels(const std::vector<COLORREF>& image, int x) {
        int n = 0;
        for (int y = 0; y < kRowHeight; ++y)
            n += image[static_cast<std::size_t>(y * X(12) + x)] == RGB(0, 0, 0) ? 1 : 0;
        return n;
    }
};

TEST_F(ClipsSplitToolTest, AClickOrAOnePixelDragSplitsThePressedRowAtOneSnappedTime) {
    struct Case {
        const char* what;
        int releaseDx;
    };
    for (const Case& c : {Case{"click", 0}, Case{"one-pixel drag", 1}}) {
        SCOPED_TRACE(c.what);
        NotesClip(101, 2, 8);
        NotesClip(102, 2, 8);
        const std::int32_t before = History()->GetCount();
        const QPoint press(X(5.3), Y(0));
        Drag(press, press + QPoint(c.releaseDx, 0));
        EXPECT_EQ(Spans(101), (Spans_t{{2, 5}, {5, 10}})) << "split at the grid line under the click";
        EXPECT_EQ(Spans(102), (Spans_t{{2, 10}})) << "another row is left alone";
        EXPECT_EQ(History()->GetCount(), before + 1);
        EXPECT_FALSE(Sel()->HasAnySelectedEvents()) << "the selection the split used is cleared";
        ASSERT_TRUE(History()->Undo());
        Pump();
        EXPECT_EQ(Spans(101), (Spans_t{{2, 10}}));
        ASSERT_TRUE(History()->Redo());
        Pump();
        EXPECT_EQ(Spans(101), (Spans_t{{2, 5}, {5, 10}}));
        // The next case on fresh clips.
        for (std::int32_t id : {101, 102})
            while (Track(id)->GetStreamCount() > 0)
                CStream::DestroyStream(Track(id)->GetStreamAt(0));
        History()->Clear();
    }
}

// The cut is painted: a frame edge runs down the row at the grid line of the click where the
// clip's body was; undo paints the whole clip again pixel for pixel and redo the two pieces.
TEST_F(ClipsSplitToolTest, TheSplitIsPaintedAndUndoAndRedoRepaintIt) {
    // A green body, so that the black frames show.
    CStream* clip = NotesClip(101, 2, 8);
    clip->SetDataAttribute2(static_cast<std::int32_t>(RGB(0, 160, 0)));
    const std::vector<COLORREF> whole = RowImage(0);
    const int edgeBefore = std::max(FramePixels(whole, X(5) - 1), FramePixels(whole, X(5)));
    Click(QPoint(X(5.3), Y(0)));
    ASSERT_EQ(Spans(101), (Spans_t{{2, 5}, {5, 10}}));
    const std::vector<COLORREF> cut = RowImage(0);
    const int edgeAfter = std::max(FramePixels(cut, X(5) - 1), FramePixels(cut, X(5)));
    EXPECT_GE(edgeAfter - edgeBefore, kRowHeight / 2) << "a frame edge runs down the row at the cut";
    EXPECT_EQ(FramePixels(cut, X(7)), FramePixels(whole, X(7))) << "away from the cut the body is as it was";
    ASSERT_TRUE(History()->Undo());
    Pump();
    // Undo gives back the selection the split ran with, the tool's own: the clip under the
    // click, framed in white. Without it the clip is painted as before the click.
    EXPECT_TRUE(Selected(clip));
    Sel()->SelectNone();
    EXPECT_TRUE(RowImage(0) == whole) << "undo paints the whole clip again";
    ASSERT_TRUE(History()->Redo());
    Pump();
    EXPECT_TRUE(RowImage(0) == cut) << "redo paints the two pieces";
}

TEST_F(ClipsSplitToolTest, ADragAcrossThreeRowsSplitsEachAtBothEdgesAsOneUndoStep) {
    for (std::int32_t id : {101, 102, 103})
        NotesClip(id, 1, 10);
    const std::int32_t before = History()->GetCount();
    Drag(QPoint(X(4.3), Y(0)), QPoint(X(7.6), Y(2)));
    for (std::int32_t id : {101, 102, 103})
        EXPECT_EQ(Spans(id), (Spans_t{{1, 4}, {4, 8}, {8, 11}})) << "track " << id;
    EXPECT_EQ(History()->GetCount(), before + 1);
    ASSERT_TRUE(History()->Undo());
    Pump();
    for (std::int32_t id : {101, 102, 103})
        EXPECT_EQ(Spans(id), (Spans_t{{1, 11}})) << "track " << id;
    ASSERT_TRUE(History()->Redo());
    Pump();
    EXPECT_EQ(Spans(103), (Spans_t{{1, 4}, {4, 8}, {8, 11}}));
}

TEST_F(ClipsSplitToolTest, AFolderRowSplitsEveryTrackOfTheFolder) {
    const int folderRow = MakeFolder(60, {102, 103});
    ASSERT_GE(folderRow, 0);
    NotesClip(101, 1, 10);
    NotesClip(102, 1, 10);
    NotesClip(103, 2, 4);
    Paint();  // the pass lays out the folder's bars
    Click(QPoint(X(3.2), Y(folderRow)));
    EXPECT_EQ(Spans(102), (Spans_t{{1, 3}, {3, 11}}));
    EXPECT_EQ(Spans(103), (Spans_t{{2, 3}, {3, 6}}));
    EXPECT_EQ(Spans(101), (Spans_t{{1, 11}})) << "a track outside the folder";
}

TEST_F(ClipsSplitToolTest, NothingIsSplitWhileRecordingAndAPressOffAnyClipIsThePanes) {
    NotesClip(101, 2, 8);
    GetQuorvaneApp()->m_bRecording = 1;
    Click(QPoint(X(5), Y(0)));
    EXPECT_EQ(Spans(101), (Spans_t{{2, 10}}));
    GetQuorvaneApp()->m_bRecording = 0;

    // Off the clip the tool does not take the press: the pane starts its own band.
    const std::int32_t before = History()->GetCount();
    Press(QPoint(X(12), Y(0)));
    pressed_ = true;
    Move(QPoint(X(15), Y(1)));
    EXPECT_EQ(pane_->GetMouseMode(), 3) << "the pane's rubber band";
    EXPECT_FALSE(pane_->GetTool(CMouseTool::kSplitTool)->IsPressed());
    pressed_ = false;
    Release(QPoint(X(15), Y(1)));
    EXPECT_EQ(History()->GetCount(), before);
    EXPECT_EQ(Spans(101), (Spans_t{{2, 10}}));
}

}  // namespace
}  // namespace clips_input_test

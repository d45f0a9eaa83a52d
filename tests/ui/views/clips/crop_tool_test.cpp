// The crop tool in a real track view, driven by real Qt input: trims at either edge, what a drag
// shows before the release, followers, the with-contents drags, undo and redo, Escape and a
// stream that goes away mid-drag, a command that fails; and the edit preview's answers without and
// with entries.
#include "tests/ui/views/clips/clips_input_fixture.h"

#include "foundation/text/string_helpers.h"
#include "model/seq/seq_services.h"
#include "model/undo/undo_history.h"
#include "tests/support/kept_messages.h"
#include "ui/commands/doc_commands.h"
#include "platform/ui/input.h"
#include "ui/views/clips/clip_edit_preview.h"
#include "ui/views/clips/crop_tool.h"

namespace {

using namespace clips_input_test;

class CropToolTest : public ClipsInputTest {
protected:
    CQuorvaneAppParts Parts() override {
        CQuorvaneAppParts parts;
        parts.prompt = &messages_;
        return parts;
    }
    // The document's undo and redo commands answer Ctrl+Z and Ctrl+Y.
    void SetUp() override {
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        ClipsInputTest::SetUp();
    }
    void TearDown() override {
        ClipsInputTest::TearDown();
        SetDocCommandRowsInstaller(nullptr);
    }
    CCropTool* Crop() { return dynamic_cast<CCropTool*>(pane_->GetTool(CMouseTool::kCropTool)); }
    static double Quarters(std::int64_t t) { return static_cast<double>(t) / kQuarter; }
    double StartOf(CStream* s) { return Quarters(s->GetAbsStart().GetTicks64()); }
    double EndOf(CStream* s) { return Quarters(s->GetAbsEnd().GetTicks64()); }
    std::int32_t Entries() { return doc_->GetUndoHistory()->GetCount(); }
    void Undo() { Key(Qt::Key_Z, Qt::ControlModifier); }
    void Redo() { Key(Qt::Key_Y, Qt::ControlModifier); }
    // The lower part of a row, where an edge of a clip without fades is grabbed.
    static int Low(int row) { return Y(row, 30); }
    void PressHeld(QPoint at, Qt::KeyboardModifiers mods = {}) {
        Press(at, mods);
        pressed_ = true;
    }
    void ReleaseHeld(QPoint at, Qt::KeyboardModifiers mods = {}) {
        pressed_ = false;
        Release(at, mods);
    }
    static HCURSOR Cursor(UINT id) { return ::LoadCursorW(nullptr, MAKEINTRESOURCEW(id)); }

    vexil_test::KeptMessages messages_;
};

TEST_F(CropToolTest, TheDefaultToolsIncludeCropAndFade) {
    ASSERT_NE(Crop(), nullptr);
    ASSERT_NE(pane_->GetTool(CMouseTool::kFadeTool), nullptr);
    EXPECT_TRUE(Crop()->IsActive());
    EXPECT_TRUE(pane_->IsDefaultToolActive());
}

// An end trim shows the proposed edge before the release, changes nothing until then, commits
// one undo step, and undo and redo take it back and forth.
TEST_F(CropToolTest, AnEndTrimIsPreviewedThenCommittedAsOneStep) {
    CStream* s = Clip(101, 2.0, 4.0);  // x 20 to 61
    pane_->SelectClipList(Sel(), {s}, TRUE);  // framed in white
    const COLORREF white = RGB(255, 255, 255);
    Paint();
    ASSERT_EQ(Pixel(60, Low(0)), white);
    ASSERT_NE(Pixel(84, Low(0)), white);
    const std::int32_t before = Entries();
    PressHeld(QPoint(58, Low(0)));
    ASSERT_TRUE(Crop()->IsDragging());
    EXPECT_EQ(Crop()->GetMode(), CCropTool::kTrimEnd);
    Move(QPoint(70, Low(0)));
    Move(QPoint(84, Low(0)));  // the end goes to the pointer's time: 8.4 quarters
    EXPECT_EQ(ClipRect(0, s).right, 85) << "the pane's geometry answers the proposed end";
    EXPECT_DOUBLE_EQ(EndOf(s), 6.0) << "the project is untouched while dragging";
    Paint();
    EXPECT_EQ(Pixel(84, Low(0)), white) << "the proposed edge is painted before the release";
    EXPECT_NE(Pixel(60, Low(0)), white);
    ReleaseHeld(QPoint(84, Low(0)));
    EXPECT_NEAR(EndOf(s), 8.4, 1e-6);
    EXPECT_EQ(Entries(), before + 1);
    EXPECT_TRUE(pane_->GetEditPreview().IsEmpty());
    Undo();
    EXPECT_DOUBLE_EQ(EndOf(s), 6.0);
    Paint();
    EXPECT_EQ(Pixel(60, Low(0)), white);
    EXPECT_NE(Pixel(84, Low(0)), white);
    Redo();
    EXPECT_NEAR(EndOf(s), 8.4, 1e-6);
    EXPECT_DOUBLE_EQ(StartOf(s), 2.0);
}

TEST_F(CropToolTest, OnePixelIsAClickAndTwoStartTheDrag) {
    CStream* s = Clip(101, 2.0, 4.0);
    const std::int32_t before = Entries();
    PressHeld(QPoint(58, Low(0)));
    Move(QPoint(59, Low(0)));
    EXPECT_FALSE(pane_->GetEditPreview().Has(s)) << "a 1-pixel move shows nothing";
    ReleaseHeld(QPoint(59, Low(0)));
    EXPECT_EQ(Entries(), before);
    EXPECT_FALSE(Crop()->IsDragging());
    EXPECT_FALSE(Crop()->LastUpCommitted());

    PressHeld(QPoint(58, Low(0)));
    Move(QPoint(60, Low(0)));
    EXPECT_TRUE(pane_->GetEditPreview().Has(s)) << "2 pixels start the drag";
    ReleaseHeld(QPoint(60, Low(0)));
    EXPECT_TRUE(Crop()->LastUpCommitted());
}

// Where the edges are grabbed, and the cursor each place shows while hovering.
TEST_F(CropToolTest, ZonesAndHoverCursors) {
    CStream* narrow = Clip(102, 10.0, 0.9);  // x 100 to 110: 10 pixels
    CStream* wide = Clip(101, 2.0, 4.0);     // x 20 to 61
    ASSERT_EQ(ClipRect(1, narrow).right - ClipRect(1, narrow).left, 10);
    const struct {
        int x, y;
        int zone;
        CStream* stream;
    } cases[] = {
        {96, Low(1), 1, narrow},       // the 10-pixel clip's start column begins 4 pixels left of it
        {95, Low(1), 0, nullptr},      // and not 5
        {97, Y(1, 4), 0, nullptr},     // the column's top quarter is no edge without a fade-in
        {20, Low(0), 1, wide},         {25, Low(0), 1, wide},
        {26, Low(0), 2, wide},         // the middle
        {55, Low(0), 3, wide},         {60, Low(0), 3, wide},
        {21, Y(0, 4), 0, nullptr},     // the wide clip's start column too
    };
    for (const auto& c : cases) {
        const CCropTool::PointClass got = Crop()->ClassifyPoint(c.x, c.y);
        EXPECT_EQ(got.zone, c.zone) << c.x << "," << c.y;
        if (c.zone) {
            EXPECT_EQ(got.stream, c.stream) << c.x << "," << c.y;
        }
    }
    // Hover cursors: the edges, the middle only with Shift and Alt, nothing set with Alt alone.
    Move(QPoint(22, Low(0)));
    EXPECT_EQ(::GetCursor(), Cursor(CCropTool::kCursorStart));
    Move(QPoint(58, Low(0)));
    EXPECT_EQ(::GetCursor(), Cursor(CCropTool::kCursorEnd));
    HoldKeys(Qt::ShiftModifier | Qt::AltModifier);
    Move(QPoint(40, Low(0)), Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(::GetCursor(), Cursor(CCropTool::kCursorSlip));
    ReleaseKeys();
}

// The edges never cross: an end dragged before the start leaves length 0 at the start; a start
// dragged past the end leaves the start at the old end with length 0.
TEST_F(CropToolTest, EdgesStopAtEachOther) {
    CStream* end = Clip(101, 10.0, 4.0);    // x 100 to 141
    CStream* start = Clip(102, 10.0, 4.0);
    Drag(QPoint(138, Low(0)), QPoint(60, Low(0)));
    EXPECT_EQ(end->GetLength().GetTicks64(), 0);
    EXPECT_DOUBLE_EQ(StartOf(end), 10.0);
    EXPECT_DOUBLE_EQ(Quarters(end->GetAbsOffset().GetTicks64()), 10.0);
    Drag(QPoint(102, Low(1)), QPoint(190, Low(1)));
    EXPECT_EQ(start->GetLength().GetTicks64(), 0);
    EXPECT_DOUBLE_EQ(StartOf(start), 14.0);
}

// Selected clips follow the grabbed one: to the pointer once it reaches them, or with Shift by the
// same amount; one undo step restores all of them.
class CropFollowerTest : public CropToolTest, public ::testing::WithParamInterface<int> {};

TEST_P(CropFollowerTest, SelectedClipsFollowAnEndTrim) {
    const bool shift = GetParam() == 1;
    const double ends[2][3] = {{2.0, 2.5, 2.5}, {0.5, 1.5, 2.5}};
    CStream* a = Clip(101, 0.5, 1.5);  // ends at 2
    CStream* b = Clip(102, 0.5, 2.5);  // at 3
    CStream* g = Clip(103, 0.5, 3.5);  // at 4, the grabbed one
    pane_->SelectClipList(Sel(), {a, b, g}, TRUE);
    const std::int32_t before = Entries();
    Drag(QPoint(38, Low(2)), QPoint(25, Low(2)), shift ? Qt::ShiftModifier : Qt::KeyboardModifiers{});
    EXPECT_NEAR(EndOf(a), ends[shift][0], 1e-6);
    EXPECT_NEAR(EndOf(b), ends[shift][1], 1e-6);
    EXPECT_NEAR(EndOf(g), ends[shift][2], 1e-6);
    EXPECT_EQ(Entries(), before + 1) << "one step for all three";
    Undo();
    EXPECT_DOUBLE_EQ(EndOf(a), 2.0);
    EXPECT_DOUBLE_EQ(EndOf(b), 3.0);
    EXPECT_DOUBLE_EQ(EndOf(g), 4.0);
    Redo();
    EXPECT_NEAR(EndOf(a), ends[shift][0], 1e-6);
    EXPECT_NEAR(EndOf(b), ends[shift][1], 1e-6);
    EXPECT_NEAR(EndOf(g), ends[shift][2], 1e-6);
}

INSTANTIATE_TEST_SUITE_P(AbsoluteAndWithShift, CropFollowerTest, ::testing::Values(0, 1));

TEST_F(CropToolTest, AnUnselectedClipIsTrimmedAlone) {
    CStream* a = Clip(101, 0.5, 3.5);
    CStream* b = Clip(102, 0.5, 3.5);
    CStream* g = Clip(103, 0.5, 3.5);
    pane_->SelectClipList(Sel(), {a, b}, TRUE);
    Drag(QPoint(38, Low(2)), QPoint(25, Low(2)));
    EXPECT_NEAR(EndOf(g), 2.5, 1e-6);
    EXPECT_DOUBLE_EQ(EndOf(a), 4.0);
    EXPECT_DOUBLE_EQ(EndOf(b), 4.0);
}

// Shift+Alt on the start edge moves the start and the events together and keeps the end.
TEST_F(CropToolTest, StartWithContentsMovesTheEventsByTheSameBeat) {
    CStream* s = Clip(101, 2.0, 4.0);
    std::int64_t before = 0;
    ASSERT_NE(s->GetEvent(0, &before), nullptr);
    const auto mods = Qt::ShiftModifier | Qt::AltModifier;
    PressHeld(QPoint(21, Low(0)), mods);
    EXPECT_EQ(Crop()->GetMode(), CCropTool::kTrimStartWithContents);
    Move(QPoint(25, Low(0)), mods);
    Move(QPoint(30, Low(0)), mods);  // the start's time is the pointer's: 3 quarters
    ReleaseHeld(QPoint(30, Low(0)), mods);
    std::int64_t after = 0;
    ASSERT_NE(s->GetEvent(0, &after), nullptr);
    EXPECT_DOUBLE_EQ(StartOf(s), 3.0);
    EXPECT_DOUBLE_EQ(EndOf(s), 6.0);
    EXPECT_EQ(after - before, kQuarter);
    Undo();
    ASSERT_NE(s->GetEvent(0, &after), nullptr);
    EXPECT_EQ(after, before);
    EXPECT_DOUBLE_EQ(StartOf(s), 2.0);
    Redo();
    ASSERT_NE(s->GetEvent(0, &after), nullptr);
    EXPECT_EQ(after - before, kQuarter);
    EXPECT_DOUBLE_EQ(StartOf(s), 3.0);
    EXPECT_DOUBLE_EQ(EndOf(s), 6.0);
}

// Shift+Alt in the middle slips the contents; they stop where their end meets the clip's start
// and where their origin meets the clip's end.
TEST_F(CropToolTest, SlipStopsAtBothEnds) {
    CStream* s = Clip(101, 2.0, 4.0);  // one note at 2 quarters, of no length
    const auto mods = Qt::ShiftModifier | Qt::AltModifier;
    const auto slip = [&](int to) {
        PressHeld(QPoint(40, Low(0)), mods);
        EXPECT_EQ(Crop()->GetMode(), CCropTool::kSlipContents);
        Move(QPoint(40 + (to - 40) / 2, Low(0)), mods);
        Move(QPoint(to, Low(0)), mods);
        ReleaseHeld(QPoint(to, Low(0)), mods);
    };
    slip(0);  // 4 quarters left: the contents would end before the clip starts
    EXPECT_DOUBLE_EQ(StartOf(s), 2.0);
    EXPECT_DOUBLE_EQ(EndOf(s), 6.0);
    CXTime end(s->GetConverter(), std::int64_t{0});
    s->GetContentEnd(&end, 0, false);
    EXPECT_GE(end.GetTicks64(), 2 * kQuarter) << "the contents end at the clip's start at the earliest";
    Undo();
    slip(200);  // 16 quarters right: the contents' origin stops at the clip's end
    EXPECT_DOUBLE_EQ(Quarters(s->GetAbsOffset().GetTicks64()), 6.0);
    EXPECT_DOUBLE_EQ(StartOf(s), 2.0);
    EXPECT_DOUBLE_EQ(EndOf(s), 6.0);
    Undo();
    EXPECT_DOUBLE_EQ(Quarters(s->GetAbsOffset().GetTicks64()), 2.0);
    Redo();
    EXPECT_DOUBLE_EQ(Quarters(s->GetAbsOffset().GetTicks64()), 6.0);
    EXPECT_DOUBLE_EQ(EndOf(s), 6.0);
}

// Escape and a stream that goes away both end the drag with nothing committed.
TEST_F(CropToolTest, EscapeAndADeletedStreamEndTheDragWithoutAnEdit) {
    CStream* s = Clip(101, 2.0, 4.0);
    const std::int32_t before = Entries();
    PressHeld(QPoint(58, Low(0)));
    Move(QPoint(80, Low(0)));
    ASSERT_TRUE(pane_->GetEditPreview().Has(s));
    QTest::keyClick(W(), Qt::Key_Escape);
    Pump();
    EXPECT_FALSE(Crop()->IsDragging());
    EXPECT_TRUE(pane_->GetEditPreview().IsEmpty());
    EXPECT_EQ(ClipRect(0, s).right, 61) << "the clip is shown where it is";
    ReleaseHeld(QPoint(80, Low(0)));
    EXPECT_DOUBLE_EQ(EndOf(s), 6.0);
    EXPECT_EQ(Entries(), before);

    PressHeld(QPoint(58, Low(0)));
    Move(QPoint(80, Low(0)));
    doc_->UpdateAllViews(nullptr, 17, reinterpret_cast<CObject*>(s));
    EXPECT_FALSE(Crop()->IsDragging());
    EXPECT_TRUE(pane_->GetEditPreview().IsEmpty());
    ReleaseHeld(QPoint(80, Low(0)));
    EXPECT_EQ(Entries(), before);
    EXPECT_DOUBLE_EQ(EndOf(s), 6.0);
}

// Without the program's list of documents the crop command finds no history for the clip's
// project: it takes its change back, the message is shown and nothing is recorded.
TEST_F(CropToolTest, AFailingCropShowsTheMessageAndLeavesTheProjectUnchanged) {
    CStream* s = Clip(101, 2.0, 4.0);
    const std::int32_t before = Entries();
    messages_.texts.clear();
    PressHeld(QPoint(58, Low(0)));
    Move(QPoint(70, Low(0)));
    Move(QPoint(84, Low(0)));
    ISeqDocuments* documents = GetSeqDocuments();
    SetSeqDocuments(nullptr);
    ReleaseHeld(QPoint(84, Low(0)));
    SetSeqDocuments(documents);
    EXPECT_FALSE(Crop()->IsDragging());
    EXPECT_TRUE(pane_->GetEditPreview().IsEmpty());
    EXPECT_DOUBLE_EQ(EndOf(s), 6.0);
    EXPECT_DOUBLE_EQ(StartOf(s), 2.0);
    EXPECT_EQ(Entries(), before);
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts.front(), std::u16string(LoadResString(CCropTool::kStrFailed)));
}

TEST_F(CropToolTest, NothingStartsWhileRecording) {
    CStream* s = Clip(101, 2.0, 4.0);
    GetQuorvaneApp()->m_bRecording = 1;
    Drag(QPoint(58, Low(0)), QPoint(80, Low(0)));
    GetQuorvaneApp()->m_bRecording = 0;
    EXPECT_DOUBLE_EQ(EndOf(s), 6.0);
}

// ---- the preview itself

TEST_F(CropToolTest, APreviewWithoutEntriesAnswersTheStreamsOwnValues) {
    CStream* s = Clip(101, 2.0, 4.0);
    CClipEditPreview preview;
    EXPECT_EQ(preview.GetOrigin(s).GetTicks64(), s->GetAbsOffset().GetTicks64());
    EXPECT_EQ(preview.GetStartOffset(s).GetTicks64(), s->GetStart().GetTicks64());
    EXPECT_EQ(preview.GetLength(s).GetTicks64(), s->GetLength().GetTicks64());
    EXPECT_EQ(preview.GetAbsStartTicks(s), s->GetAbsStart().GetTicks64());
    EXPECT_EQ(preview.GetAbsEndTicks(s), s->GetAbsEnd().GetTicks64());
    EXPECT_EQ(preview.GetOriginShiftTicks(s), 0);
    std::int64_t t = 0, own = 0;
    ASSERT_NE(preview.GetEvent(s, 0, &t), nullptr);
    s->GetEvent(0, &own);
    EXPECT_EQ(t, own);
}

// An entry changes what the preview answers, never the stream; nested paints keep the stream's
// own values from the outermost one.
TEST_F(CropToolTest, EntriesAndPaintsNeverTouchTheStream) {
    CStream* s = Clip(101, 2.0, 4.0);
    ITimeConvert* conv = s->GetConverter();
    CClipEditPreview preview;
    const CXTime origin(conv, 3 * kQuarter);
    const CXTime start(conv, std::int64_t{0});
    const CXTime length(conv, 2 * kQuarter);
    preview.Set(s, origin, start, length, 10, 20);
    EXPECT_EQ(preview.GetAbsStartTicks(s), 3 * kQuarter);
    EXPECT_EQ(preview.GetAbsEndTicks(s), 5 * kQuarter);
    EXPECT_EQ(preview.GetOriginShiftTicks(s), kQuarter);
    std::int64_t t = 0;
    preview.GetEvent(s, 0, &t);
    EXPECT_EQ(t, 3 * kQuarter) << "the event stands moved with the previewed origin";
    preview.BeginPaint();
    EXPECT_EQ(s->GetAbsEnd().GetTicks64(), 6 * kQuarter) << "a paint does not push the preview into the stream";
    s->SetLength(CXTime(conv, 3 * kQuarter), 0);
    preview.BeginPaint();
    EXPECT_EQ(preview.Find(s)->savedLength.GetTicks64(), 4 * kQuarter) << "taken by the outermost paint only";
    preview.EndPaint();
    preview.EndPaint();
    EXPECT_EQ(preview.GetPaintDepth(), 0);
    EXPECT_EQ(s->GetAbsEnd().GetTicks64(), 5 * kQuarter);
}

TEST_F(CropToolTest, AMidiClipOverAnotherGetsNoCrossfade) {
    CStream* a = Clip(101, 2.0, 4.0);
    CStream* b = Clip(101, 5.0, 4.0);
    CClipEditPreview preview;
    preview.Set(a, a->GetAbsOffset(), a->GetStart(), CXTime(a->GetConverter(), 5 * kQuarter), 0, 0);
    CStream* right = a;
    CStream* left = a;
    std::int32_t in = -1, out = -1;
    preview.ComputeCrossfades(nullptr, nullptr, nullptr, nullptr, 1, 1, &right, &left, nullptr, 0, &in, &out, nullptr);
    EXPECT_EQ(right, nullptr);
    EXPECT_EQ(left, nullptr);
    EXPECT_FALSE(preview.Has(b));
    std::int32_t fi = -1, fo = -1;
    preview.GetFadeLengths(a, &fi, &fo);
    EXPECT_EQ(fi, 0);
    EXPECT_EQ(fo, 0);
}

}  // namespace

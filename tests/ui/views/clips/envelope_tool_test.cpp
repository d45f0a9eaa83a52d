// The envelope tool on the clips pane of a real track view over the real automation document,
// driven by Qt input: its hit tolerance from the settings, what a point hits, node selection by
// clicks and bands, dragging nodes within their neighbours and the value range with one undo step,
// Escape restoring the stream, the extra-button release, and double clicks that reset and insert.

#include "tests/ui/views/clips/clips_envelope_fixture.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "interfaces/mp_curve_type.h"
#include "ui/commands/shape_cache.h"
#include "ui/views/clips/envelope_tool.h"

namespace clips_input_test {
namespace {

using namespace envelope_ids;

// Row 1 (track 102) spans y 40 to 80; values lie from 76 (0.0) to 44 (1.0), 32 pixels for 1.0;
// x is 10 pixels a quarter note.
constexpr int ValueY(double v) { return 76 - static_cast<int>(v * 32 + 0.5); }

struct Node {
    double quarter;
    double value;
};

class EnvelopeToolTest : public ClipsEnvelopeMenuTest {
protected:
    void BeforeProjectOpens() override {
        ClearToolViewKey();
        ClipsEnvelopeMenuTest::BeforeProjectOpens();
    }
    void TearDown() override {
        ClipsEnvelopeMenuTest::TearDown();
        ClearToolViewKey();
    }
    static void ClearToolViewKey() { CAppRegKey(nullptr, 0, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(u"ToolView"); }
    static void SetToolViewValue(const char16_t* name, std::uint32_t value) {
        CAppRegKey key(u"ToolView", 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(name, value);
    }
    CEnvelopeTool* Tool() { return dynamic_cast<CEnvelopeTool*>(pane_->GetTool(CMouseTool::kEnvelopeTool)); }
    // The envelope tool chosen alone, as its toolbar command chooses it.
    void ChooseEnvelopeTool() {
        ::SendMessageW(main_->m_hWnd, WM_COMMAND, MAKEWPARAM(CClipsView::kCmdEnvelopeTool, 0), 0);
        Pump();
        ASSERT_TRUE(Tool()->IsExclusive());
    }
    CStream* Envelope(std::int32_t trackId, const GUID& type, std::uint32_t number) {
        ConnectionAttributesEx e = Entry(kTrackContainer, type, number, trackId);
        CStream* s = Manager()->CreateEnvelope(Track(trackId), nullptr, &e);
        EXPECT_NE(s, nullptr);
        return s;
    }
    static CEvent MakeShape(CStream* s, double start, double length, double from, double to, std::uint32_t curve) {
        ITimeConvert* converter = s->GetConverter();
        CShapeEvent shape(converter);
        shape.SetCurveKind(curve);
        shape.SetStart(CXTime(converter, static_cast<std::int64_t>(start * kQuarter)));
        shape.SetDuration(CXTime(converter, static_cast<std::int64_t>(length * kQuarter)));
        shape.SetStartValue(from);
        shape.SetEndValue(to);
        return CEvent(shape);
    }
    // The stream's events replaced by jumps.
    static void SetJumps(CStream* s, const std::vector<Node>& nodes) {
        s->DeleteAllEvents();
        CContainerPin pin(s);
        for (const Node& n : nodes)
            ASSERT_EQ(s->InsertEvent(s->GetEventCount(), MakeShape(s, n.quarter, 0, n.value, n.value, MP_CURVE_JUMP)), 1);
    }
    static void AddShape(CStream* s, double start, double length, double from, double to,
                         std::uint32_t curve = MP_CURVE_LINEAR) {
        CContainerPin pin(s);
        ASSERT_EQ(s->InsertEvent(s->GetEventCount(), MakeShape(s, start, length, from, to, curve)), 1);
    }
    // A controller envelope of track 102 with jumps, shown and drawn.
    CStream* JumpEnvelope(std::uint32_t controller, const std::vector<Node>& nodes) {
        CStream* s = Envelope(102, kController, controller);
        if (s)
            SetJumps(s, nodes);
        return s;
    }
    void Touched(std::int32_t trackId = 102) {
        doc_->UpdateAllViews(nullptr, IProjectDocument::kHintTrackTouched,
                             reinterpret_cast<CObject*>(static_cast<std::intptr_t>(trackId)));
        Pump();
        Paint();
    }
    int Hit(int x, int y, CShapeCacheItem** left = nullptr, CStream** stream = nullptr) {
        return Tool()->HitTest(x, y, nullptr, stream, nullptr, left, nullptr);
    }
    // Each event as (start in quarters, start value, end value, curve).
    struct Ev {
        double start;
        double length;
        double from;
        double to;
        std::uint32_t curve;
        bool operator==(const Ev&) const = default;
    };
    static std::vector<Ev> Events(CStream* s) {
        std::vector<Ev> out;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i) {
            CEvent e;
            s->GetEventAbs(&e, i);
            const CShapeEvent* shape = e.GetShape();
            if (!shape)
                continue;
            CXTime start = shape->GetStart();
            CXTime end = shape->GetEndTime();
            start.MakeTicks();
            end.MakeTicks();
            const double q = static_cast<double>(start.GetTicks64()) / kQuarter;
            const double l = static_cast<double>(end.GetTicks64() - start.GetTicks64()) / kQuarter;
            out.push_back({std::round(q * 1000) / 1000, std::round(l * 1000) / 1000, shape->GetStartValue(),
                           shape->GetEndValue(), shape->GetCurveKind()});
        }
        return out;
    }
    static std::int64_t StartSamples(CStream* s, std::int32_t i) {
        CEvent e;
        s->GetEventAbs(&e, i);
        return e.GetShape()->GetStart().GetSamples(nullptr, 0);
    }
    std::vector<std::int32_t> SelectedNodes(CStream* s) {
        std::vector<std::int32_t> out;
        for (const CShapeCacheItem& n : pane_->GetShapeCache(1, s)->nodes)
            if (n.selected)
                out.push_back(n.subId);
        return out;
    }
    std::vector<std::int32_t> SelectedEvents(CStream* s) {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i)
            if (Sel()->IsEventSelectedIgnoringRange(s, i))
                out.push_back(i);
        return out;
    }
    std::string UndoName() {
        CString name;
        History()->GetUndoText(&name);
        const std::u16string text(name.GetString());
        return std::string(text.begin(), text.end());
    }
    std::int32_t Entries() { return History()->GetCount(); }
    // As the neighbouring envelope tests do, through the document's history (the edit menu's
    // route does not reach a document with its own automation document in this fixture).
    void Undo() {
        ASSERT_TRUE(History()->Undo());
        Pump();
    }
    void Redo() {
        ASSERT_TRUE(History()->Redo());
        Pump();
    }
    // A press, moves in steps to the end, and the release there, as Drag; Escape before the
    // release when told.
    void DragTo(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}, bool escape = false) {
        Press(from, mods);
        pressed_ = true;
        for (int step = 1; step <= 4; ++step)
            Move(from + (to - from) * step / 4, mods);
        if (escape) {
            QTest::keyClick(W(), Qt::Key_Escape, mods);
            Pump();
        }
        pressed_ = false;
        Release(to, mods);
    }
};

TEST_F(EnvelopeToolTest, TheHitToleranceComesFromTheSettings) {
    struct Case {
        bool stored;
        std::uint32_t value;
        int border;
    } cases[] = {{false, 0, 5}, {true, 0, 3}, {true, 1, 3}, {true, 3, 5}, {true, 6, 8}};
    for (const Case& c : cases) {
        ClearToolViewKey();
        if (c.stored)
            SetToolViewValue(u"EnvelopeHitTestBorder", c.value);
        CEnvelopeTool tool(CMouseTool::kEnvelopeTool, pane_, doc_);
        EXPECT_EQ(tool.GetHitBorder(), c.border) << "stored " << c.stored << " value " << c.value;
    }
}

// One jump at quarter 4 with 0.5 (the node at (40, 60)) and one at quarter 12: the level holds
// flat between them.
TEST_F(EnvelopeToolTest, WhatAPointHits) {
    CStream* s = JumpEnvelope(7, {{4, 0.5}, {12, 0.25}});
    Touched();
    ASSERT_EQ(Tool()->GetHitBorder(), 5);
    struct Case {
        int x, y, kind;
        std::int32_t leftEvent;
    } cases[] = {
        {40, 60, CEnvelopeTool::kHitNode, 0},  {45, 65, CEnvelopeTool::kHitNode, 0},
        {35, 55, CEnvelopeTool::kHitNode, 0},  {40, 66, CEnvelopeTool::kHitNone, -2},
        {46, 65, CEnvelopeTool::kHitFlat, 0},  // one pixel past the node's border: the level after it
        {80, 58, CEnvelopeTool::kHitFlat, 0},  {80, 54, CEnvelopeTool::kHitNone, -2},
        {120, ValueY(0.25), CEnvelopeTool::kHitNode, 1},
        // The boundary node at time 0 reports a segment.
        {2, 60, CEnvelopeTool::kHitShape, -1},
        {40, 100, CEnvelopeTool::kHitNone, -2},  // another row
    };
    for (const Case& c : cases) {
        CShapeCacheItem* left = nullptr;
        CStream* hit = nullptr;
        EXPECT_EQ(Hit(c.x, c.y, &left, &hit), c.kind) << c.x << "," << c.y;
        if (c.kind != CEnvelopeTool::kHitNone && left) {
            EXPECT_EQ(left->subId, c.leftEvent) << c.x << "," << c.y;
            EXPECT_EQ(hit, s);
        }
    }
}

TEST_F(EnvelopeToolTest, ASmallerToleranceFromTheSettingsNarrowsTheHit) {
    JumpEnvelope(7, {{4, 0.5}});
    Touched();
    SetToolViewValue(u"EnvelopeHitTestBorder", 1);
    CEnvelopeTool narrow(CMouseTool::kEnvelopeTool, pane_, doc_);
    EXPECT_EQ(narrow.HitTest(43, 63, nullptr, nullptr, nullptr, nullptr, nullptr), CEnvelopeTool::kHitNode);
    EXPECT_EQ(narrow.HitTest(43, 64, nullptr, nullptr, nullptr, nullptr, nullptr), CEnvelopeTool::kHitNone);
    EXPECT_EQ(narrow.HitTest(44, 60, nullptr, nullptr, nullptr, nullptr, nullptr), CEnvelopeTool::kHitFlat);
}

// Two envelopes of the row share a node position at quarter 4; the first also has nodes at 8 and
// 12, the second one at 6 whose level (0.9, y 47) holds from there on.
class EnvelopeSelectionTest : public EnvelopeToolTest {
protected:
    void SetUp() override {
        EnvelopeToolTest::SetUp();
        if (HasFatalFailure())
            return;
        a_ = JumpEnvelope(7, {{4, 0.5}, {8, 0.5}, {12, 0.25}});
        b_ = JumpEnvelope(11, {{4, 0.5}, {6, 0.9}});
        ASSERT_TRUE(a_ && b_);
        Touched();
        ChooseEnvelopeTool();
    }
    CStream* a_ = nullptr;
    CStream* b_ = nullptr;
};

TEST_F(EnvelopeSelectionTest, APressOnANodeSelectsTheNodesUnderThePointInEveryEnvelopeOfTheRow) {
    Click(QPoint(80, 60));
    EXPECT_EQ(SelectedEvents(a_), std::vector<std::int32_t>{1});
    Click(QPoint(40, 60));
    EXPECT_EQ(SelectedEvents(a_), std::vector<std::int32_t>{0}) << "the earlier selection is cleared";
    EXPECT_EQ(SelectedEvents(b_), std::vector<std::int32_t>{0}) << "the other envelope's node there too";
    EXPECT_EQ(SelectedNodes(a_), std::vector<std::int32_t>{0});
    EXPECT_EQ(SelectedNodes(b_), std::vector<std::int32_t>{0});
}

TEST_F(EnvelopeSelectionTest, CtrlAddsAPressOnASelectedNodeKeepsTheGroupAndCtrlClickDeselects) {
    Click(QPoint(80, 60));
    Click(QPoint(120, ValueY(0.25)), Qt::ControlModifier);
    EXPECT_EQ(SelectedEvents(a_), (std::vector<std::int32_t>{1, 2}));
    Click(QPoint(80, 60));
    EXPECT_EQ(SelectedEvents(a_), (std::vector<std::int32_t>{1, 2})) << "pressing a selected node keeps the group";
    Click(QPoint(120, ValueY(0.25)), Qt::ControlModifier);
    EXPECT_EQ(SelectedEvents(a_), std::vector<std::int32_t>{1}) << "Ctrl+click on a selected node deselects it";
}

TEST_F(EnvelopeSelectionTest, BandsSelectDeselectAndANarrowOneMovesTheNowTime) {
    frame_->SetNowOnLeftClick(TRUE);
    // From above the nodes at 8 and 12 to below them.
    Drag(QPoint(70, 41), QPoint(130, 78));
    EXPECT_EQ(SelectedEvents(a_), (std::vector<std::int32_t>{1, 2}));
    EXPECT_TRUE(SelectedEvents(b_).empty());
    Drag(QPoint(115, 41), QPoint(130, 78), Qt::ShiftModifier);
    EXPECT_EQ(SelectedEvents(a_), std::vector<std::int32_t>{1}) << "with Shift the band deselects";
    Drag(QPoint(75, 41), QPoint(85, 78), Qt::ControlModifier);
    EXPECT_TRUE(SelectedEvents(a_).empty()) << "with Ctrl too";
    Click(QPoint(30, 60));  // on the level before the first node: a hit, not a band
    ruler_->now = 0;
    Drag(QPoint(200, 57), QPoint(203, 53));
    EXPECT_TRUE(SelectedEvents(a_).empty() && SelectedEvents(b_).empty()) << "3 pixels select nothing";
    EXPECT_EQ(ruler_->now, ruler_->PixelToTime(203)) << "the now time moves to the release";
    frame_->SetNowOnLeftClick(FALSE);
    ruler_->now = 0;
    Drag(QPoint(200, 57), QPoint(203, 53));
    EXPECT_EQ(ruler_->now, 0) << "not with the option off";
}

// Jumps at quarters 2, 6 and 10, all at 0.5.
class EnvelopeDragTest : public EnvelopeToolTest {
protected:
    void SetUp() override {
        EnvelopeToolTest::SetUp();
        if (HasFatalFailure())
            return;
        s_ = JumpEnvelope(7, {{2, 0.5}, {6, 0.5}, {10, 0.5}});
        ASSERT_TRUE(s_);
        Touched();
    }
    CStream* s_ = nullptr;
};

TEST_F(EnvelopeDragTest, ANodeReachesItsNeighboursTimeButNotPastAndTheValueStopsAtTheTop) {
    const std::int32_t before = Entries();
    const std::vector<Ev> original = Events(s_);
    DragTo(QPoint(60, 60), QPoint(160, 20));
    EXPECT_EQ(StartSamples(s_, 1), StartSamples(s_, 2)) << "stopped at the right neighbour";
    CEvent moved;
    s_->GetEventAbs(&moved, 1);
    EXPECT_DOUBLE_EQ(moved.GetShape()->GetStartValue(), 1.0) << "past the top the value is 1.0";
    EXPECT_EQ(Events(s_)[0], original[0]);
    ASSERT_EQ(Entries(), before + 1) << "one undo step for the whole drag";
    EXPECT_NE(UndoName().find("Change Event"), std::string::npos) << UndoName();
    Undo();
    EXPECT_EQ(Events(s_), original);
    Redo();
    EXPECT_EQ(StartSamples(s_, 1), StartSamples(s_, 2));

    // Leftwards the first node stops at its left neighbour, the boundary at sample 0.
    Undo();
    DragTo(QPoint(20, 60), QPoint(-40, 60));
    EXPECT_EQ(StartSamples(s_, 0), 0);
}

TEST_F(EnvelopeDragTest, AGroupMovesByItsSmallestGapAndShiftMovesValuesOnly) {
    Click(QPoint(20, 60));
    Click(QPoint(60, 60), Qt::ControlModifier);
    // The gap from the node at 6 to the one at 10 is the smallest to the right: 4 quarters.
    DragTo(QPoint(20, 60), QPoint(200, 60));
    std::vector<Ev> e = Events(s_);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].start, 6);
    EXPECT_EQ(e[1].start, 10);
    EXPECT_EQ(StartSamples(s_, 1), StartSamples(s_, 2));
    Undo();
    DragTo(QPoint(20, 60), QPoint(50, ValueY(0.25)), Qt::ShiftModifier);
    e = Events(s_);
    EXPECT_EQ(e[0].start, 2) << "Shift keeps the time";
    EXPECT_EQ(e[1].start, 6);
    EXPECT_NEAR(e[0].from, 0.25, 1e-9);
    EXPECT_NEAR(e[1].from, 0.25, 1e-9);
    EXPECT_NEAR(e[2].from, 0.5, 1e-9);
}

TEST_F(EnvelopeDragTest, EscapeRestoresTheStreamExactlyAndLeavesNoUndoStep) {
    const std::int32_t before = Entries();
    const std::vector<Ev> original = Events(s_);
    const std::int64_t samples = StartSamples(s_, 1);
    DragTo(QPoint(60, 60), QPoint(85, 50), {}, true);
    EXPECT_EQ(Events(s_), original);
    EXPECT_EQ(StartSamples(s_, 1), samples);
    EXPECT_EQ(Entries(), before);
    EXPECT_FALSE(Tool()->HasLiveEdit());
    EXPECT_EQ(Tool()->GetState(), 0);
}

// A drag released by the extra buttons alone ends without committing; its working copy must not
// reach the next edit, here a drag of another envelope.
TEST_F(EnvelopeDragTest, ADragEndedByAnExtraButtonIsAbortedAndTheNextEditIsClean) {
    const std::int32_t before = Entries();
    const std::vector<Ev> original = Events(s_);
    CWnd* view = pane_;
    CEnvelopeTool* tool = Tool();
    ASSERT_TRUE(tool->OnLButtonDown(view, MK_LBUTTON, POINT{60, 60}));
    tool->OnMouseMove(view, MK_LBUTTON, POINT{70, 50});
    tool->OnMouseMove(view, MK_LBUTTON, POINT{75, 45});
    ASSERT_TRUE(tool->HasLiveEdit());
    tool->OnLButtonUp(view, 0x20, POINT{75, 45});
    EXPECT_FALSE(tool->HasLiveEdit()) << "the working copy is dropped";
    EXPECT_EQ(Events(s_), original) << "and the stream restored";
    EXPECT_EQ(Entries(), before);

    CStream* other = Envelope(103, kController, 7);
    SetJumps(other, {{4, 0.5}});
    Touched(103);
    DragTo(QPoint(40, 100), QPoint(40, 90));
    EXPECT_EQ(Events(s_), original) << "the next edit does not carry the old working copy";
    ASSERT_EQ(Entries(), before + 1);
    EXPECT_GT(Events(other)[0].from, 0.5);
}

TEST_F(EnvelopeToolTest, DoubleClicksResetANodeAndInsertAJumpBeforeTheFirst) {
    CStream* s = JumpEnvelope(7, {{6, 0.25}});
    Touched();
    ChooseEnvelopeTool();
    DoubleClick(QPoint(60, ValueY(0.25)));
    CShapeCache* cache = pane_->GetShapeCache(1, s);
    ASSERT_NE(cache, nullptr);
    EXPECT_NEAR(Events(s)[0].from, cache->GetDefaultNormalizedValue(), 1e-9);
    EXPECT_NE(UndoName().find("Reset Envelope Node"), std::string::npos) << UndoName();
    Undo();
    EXPECT_NEAR(Events(s)[0].from, 0.25, 1e-9);

    // Before the first node the level holds flat from the boundary: a jump goes in there.
    DoubleClick(QPoint(30, ValueY(0.25)));
    std::vector<Ev> e = Events(s);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].curve, static_cast<std::uint32_t>(MP_CURVE_JUMP));
    EXPECT_EQ(e[0].start, 3);
    EXPECT_NE(UndoName().find("Insert Envelope Node"), std::string::npos) << UndoName();
    Undo();
    EXPECT_EQ(Events(s).size(), 1u);
}

TEST_F(EnvelopeToolTest, InsertingOnAShapeSplitsItWithHalvesMeetingAtTheNewNode) {
    CStream* s = Envelope(102, kController, 7);
    AddShape(s, 2, 8, 0.0, 1.0);
    Touched();
    ChooseEnvelopeTool();
    // Half way, at quarter 6, the line is at 0.5.
    DoubleClick(QPoint(60, ValueY(0.5)));
    const std::vector<Ev> e = Events(s);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].start, 2);
    EXPECT_EQ(e[0].length, 4);
    EXPECT_EQ(e[1].start, 6);
    EXPECT_EQ(e[1].length, 4);
    EXPECT_NEAR(e[0].to, 0.5, 1e-6);
    EXPECT_NEAR(e[1].from, 0.5, 1e-6);
    EXPECT_EQ(e[1].to, 1.0);
    Undo();
    EXPECT_EQ(Events(s).size(), 1u);
}


}  // namespace
}  // namespace clips_input_test

// The envelope tool on the clips pane of a real track view over the real automation document,
// driven by Qt input: its hit tolerance from the settings, what a point hits, node selection by
// clicks and bands, dragging nodes within their neighbours and the value range with one undo step,
// drags snapping to the ruler's grid, Escape restoring the stream, the extra-button release, and
// double clicks that reset and insert.

#include "tests/ui/views/clips/envelope_tool_fixture.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/file_ref.h"
#include "platform/system/clock.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/ui/views/clips/audio_clip_helpers.h"
#include "ui/commands/shape_cache.h"

namespace clips_input_test {
namespace {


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

// A clip's velocity envelope and its track's volume envelope with nodes at the same point: the
// clip's envelopes are collected after the track's, and the one collected last is hit; without
// the clip's envelope the track's is.
TEST_F(EnvelopeToolTest, OfAClipEnvelopeAndATrackEnvelopeTheLastCollectedWins) {
    CStream* track = JumpEnvelope(7, {{6, 0.5}});
    CStream* clip = Clip(102, 2, 12);
    ASSERT_NE(clip, nullptr);
    Touched();
    CStream* hit = nullptr;
    EXPECT_EQ(Hit(60, 60, nullptr, &hit), CEnvelopeTool::kHitNode);
    EXPECT_EQ(hit, track) << "the track's alone";

    ConnectionAttributesEx e = Entry(kClipContainer, kVelocity, 0xFFFFFFFFu, 102);
    clip->GetClipGuid(&e.attributes.guidContainerGUID);
    CStream* velocity = Manager()->CreateEnvelope(Track(102), nullptr, &e);
    ASSERT_NE(velocity, nullptr);
    SetJumps(velocity, {{6, 0.5}});
    Touched();
    std::vector<CStream*> collected;
    Tool()->CollectEnvelopeStreams(Track(102), std::int64_t{6 * 960} << 16, &collected);
    ASSERT_FALSE(collected.empty());
    EXPECT_EQ(collected.back(), velocity) << "the clip's envelopes come last";
    EXPECT_NE(std::find(collected.begin(), collected.end(), track), collected.end());
    hit = nullptr;
    EXPECT_EQ(Hit(60, 60, nullptr, &hit), CEnvelopeTool::kHitNode);
    EXPECT_EQ(hit, velocity) << (hit == track ? "the track's" : "another");
}

// An audio clip's volume and pan envelopes and its track's volume envelope, their nodes drawn at
// one point: the clip's envelopes are collected after the track's, in the order they were made,
// and the one collected last is hit; once it is gone, the one before it.
// Audio clips of WAVE files in the test's folder, their waveform pictures there too.
class EnvelopeAudioClipTest : public EnvelopeToolTest {
protected:
    void SetUp() override {
        EnvelopeToolTest::SetUp();
        pictures_ = GetAudConfig().pictureDir;
        GetAudConfig().pictureDir = platform::text::fromUtf8(folder_.path().string());
    }
    void TearDown() override {
        EnvelopeToolTest::TearDown();
        CFileRef::FreeAll();
        GetAudConfig().pictureDir = pictures_;
    }
    vexil_test::ScopedConfigFolder folder_;
    std::u16string pictures_;
};

TEST_F(EnvelopeAudioClipTest, OfTwoClipEnvelopesAndATrackEnvelopeTheLastCollectedWins) {
    CTrack* track = Track(102);
    track->GetStrip().port = -1;  // an audio track
    ASSERT_TRUE(track->IsAudioTrack());
    CStream* clip = clip_project::QuietAudioClip(track, folder_.path() / "a.wav", 2, 12);
    ASSERT_NE(clip, nullptr);
    CStream* trackVolume = Envelope(102, kVolume, 0xFFFFFFFFu);
    ASSERT_NE(trackVolume, nullptr);
    const auto clipEnvelope = [&](const GUID& type) {
        ConnectionAttributesEx e = Entry(kClipContainer, type, 0xFFFFFFFFu, 102);
        clip->GetClipGuid(&e.attributes.guidContainerGUID);
        return Manager()->CreateEnvelope(track, nullptr, &e);
    };
    CStream* volume = clipEnvelope(kVolume);
    CStream* pan = clipEnvelope(kPan);
    ASSERT_TRUE(volume && pan);
    SetJumps(trackVolume, {{6, 0.5}});
    SetJumps(volume, {{6, 0.5}});
    Touched();
    // Where the clip's volume node is drawn; the pan node and the track's go to the same row.
    CShapeCache* cache = pane_->GetShapeCache(1, volume);
    ASSERT_NE(cache, nullptr);
    int y = -1;
    for (const CShapeCacheItem& n : cache->Nodes())
        if (n.subId == 0 && n.id == 1)
            y = pane_->ValueToY(1, MapEnvelopeDisplayValue(n, n.value), -1);
    ASSERT_GT(y, 40);
    // The pan node at the same pixel (its display runs either way up).
    const auto panY = [&] {
        CShapeCache* c = pane_->GetShapeCache(1, pan);
        if (c)
            for (const CShapeCacheItem& n : c->Nodes())
                if (n.subId == 0 && n.id == 1)
                    return pane_->ValueToY(1, MapEnvelopeDisplayValue(n, n.value), -1);
        return -1;
    };
    for (const double value : {(76.0 - y) / 32, 1 - (76.0 - y) / 32}) {
        SetJumps(pan, {{6, value}});
        Touched();
        if (panY() == y)
            break;
    }
    ASSERT_EQ(panY(), y);

    std::vector<CStream*> collected;
    Tool()->CollectEnvelopeStreams(track, std::int64_t{6 * 960} << 16, &collected);
    // Where each was collected last (the clip's envelopes are the track's streams too).
    const auto at = [&](CStream* s) {
        const auto it = std::find(collected.rbegin(), collected.rend(), s);
        return it == collected.rend() ? -1 : static_cast<int>(collected.rend() - it) - 1;
    };
    ASSERT_GE(at(trackVolume), 0);
    EXPECT_LT(at(trackVolume), at(volume));
    EXPECT_LT(at(volume), at(pan)) << "the clip's envelopes in the order they were made";
    EXPECT_EQ(at(pan), static_cast<int>(collected.size()) - 1);
    CStream* hit = nullptr;
    EXPECT_EQ(Hit(60, y, nullptr, &hit), CEnvelopeTool::kHitNode);
    EXPECT_EQ(hit, pan) << (hit == volume ? "the clip's volume" : hit == trackVolume ? "the track's" : "none");

    pan->DeleteAllEvents();
    Touched();
    hit = nullptr;
    EXPECT_EQ(Hit(60, y, nullptr, &hit), CEnvelopeTool::kHitNode);
    EXPECT_EQ(hit, volume) << (hit == trackVolume ? "the track's" : "another");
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

// The boundary nodes (at time 0 and at the right edge) only mark where the level holds: a band
// over the one at time 0 and a press on it select no node; a band reaching the first real node
// selects that one alone.
TEST_F(EnvelopeSelectionTest, TheBoundaryNodeIsNeverSelected) {
    const auto boundarySelected = [&] {
        for (CStream* s : {a_, b_})
            for (const std::int32_t id : SelectedNodes(s))
                if (id < 0)
                    return true;
        return false;
    };
    Drag(QPoint(1, 41), QPoint(12, 78));
    EXPECT_TRUE(SelectedNodes(a_).empty() && SelectedNodes(b_).empty());
    // A press on it is a press on the level it holds.
    Click(QPoint(2, 60));
    EXPECT_FALSE(boundarySelected());
    Drag(QPoint(1, 41), QPoint(44, 64));
    EXPECT_EQ(SelectedNodes(a_), std::vector<std::int32_t>{0});
    EXPECT_EQ(SelectedNodes(b_), std::vector<std::int32_t>{0});
    EXPECT_FALSE(boundarySelected());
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

// With the ruler snapping to half notes (20 pixels), a node dragged alone lands on a grid point
// within six pixels of the mouse and where the mouse is otherwise; a group's offset snaps by its
// length. Snapping off, the mouse alone counts.
TEST_F(EnvelopeDragTest, SnappingPlacesALoneNodeOnANearGridPointAndAGroupByItsOffset) {
    ruler_->snapAmount = 1920;
    struct Case {
        bool snap;
        int toX;
        double quarter;
    } cases[] = {{true, 44, 4.0}, {true, 75, 8.0}, {true, 47, 4.7}, {true, 53, 5.3}, {false, 44, 4.4}};
    for (const Case& c : cases) {
        ruler_->snapOn = c.snap ? TRUE : FALSE;
        DragTo(QPoint(60, 60), QPoint(c.toX, 60));
        EXPECT_EQ(Events(s_)[1].start, c.quarter) << c.toX << (c.snap ? " snapped" : "");
        Undo();
    }
    ruler_->snapOn = TRUE;
    Click(QPoint(20, 60));
    Click(QPoint(60, 60), Qt::ControlModifier);
    DragTo(QPoint(20, 60), QPoint(37, 60));
    std::vector<Ev> e = Events(s_);
    EXPECT_EQ(e[0].start, 4) << "an offset of 1.7 quarters snaps to the half note";
    EXPECT_EQ(e[1].start, 8);
    Undo();
    ASSERT_EQ(SelectedNodes(s_), (std::vector<std::int32_t>{0, 1})) << "the group is still selected";
    DragTo(QPoint(20, 60), QPoint(33, 60));
    e = Events(s_);
    EXPECT_EQ(e[0].start, 3.3) << "1.3 quarters lies 7 pixels from the grid";
    EXPECT_EQ(e[1].start, 7.3);
}

// A gain node dragged up a pixel at a time (values only): the row pixel of unity gain gives
// exactly 101/127, the pixels beside it the plain values around it.
TEST_F(EnvelopeToolTest, AGainNodeDraggedToTheUnityRowTakesTheUnityFaderValue) {
    CStream* s = Envelope(102, kVolume, 0);
    SetJumps(s, {{6, 0.25}});
    Touched();
    ChooseEnvelopeTool();
    int y = -1;
    for (int at = 41; at < 80 && y < 0; ++at)
        if (Hit(60, at) == CEnvelopeTool::kHitNode)
            y = at + 2;
    ASSERT_GT(y, 0);
    std::vector<double> values;
    for (int to = y - 1; to > 41; --to) {
        const std::int32_t before = History()->GetPosition();
        DragTo(QPoint(60, y), QPoint(60, to), Qt::ShiftModifier);
        values.push_back(Events(s)[0].from);
        if (History()->GetPosition() > before)
            Undo();
        ASSERT_DOUBLE_EQ(Events(s)[0].from, 0.25);
    }
    const auto unity = std::find(values.begin(), values.end(), 101.0 / 127.0);
    ASSERT_NE(unity, values.end()) << "a row gives unity";
    EXPECT_EQ(std::count(values.begin(), values.end(), 101.0 / 127.0), 1);
    ASSERT_TRUE(unity != values.begin() && unity + 1 != values.end());
    EXPECT_LT(*(unity - 1), 101.0 / 127.0);
    EXPECT_GT(*(unity + 1), 101.0 / 127.0);
}

// Dragging the flat stretch after the jump at quarter 2 moves its level; with the setting on (as
// by default) the jump becomes a linear shape up to the next node at that level, in the same
// undo step; with "AutoFillAutomationGaps" 0 the jump stays.
TEST_F(EnvelopeDragTest, AFlatStretchDraggedFillsTheGapWithALinearShapeUnlessTheSettingIsOff) {
    for (const bool fill : {true, false}) {
        ClearToolViewKey();
        if (!fill)
            SetToolViewValue(u"AutoFillAutomationGaps", 0);
        SetJumps(s_, {{2, 0.5}, {6, 0.5}, {10, 0.5}});
        Touched();
        const std::int32_t before = History()->GetPosition();
        ASSERT_EQ(Hit(40, 60), CEnvelopeTool::kHitFlat);
        DragTo(QPoint(40, 60), QPoint(40, 52));
        EXPECT_EQ(History()->GetPosition(), before + 1) << "one step";
        const std::vector<Ev> after = Events(s_);
        ASSERT_EQ(after.size(), 3u) << fill;
        EXPECT_GT(after[0].from, 0.5) << "the level went up";
        EXPECT_EQ(after[0].from, after[0].to);
        if (fill) {
            EXPECT_EQ(after[0].curve, static_cast<std::uint32_t>(MP_CURVE_LINEAR));
            EXPECT_EQ(after[0].start, 2.0);
            EXPECT_EQ(after[0].length, 4.0) << "up to the next node";
        } else {
            EXPECT_EQ(after[0].curve, static_cast<std::uint32_t>(MP_CURVE_JUMP));
            EXPECT_EQ(after[0].length, 0.0);
        }
        EXPECT_EQ(after[1].from, 0.5) << "the next node keeps its level";
        Undo();
        EXPECT_EQ(Events(s_)[0].curve, static_cast<std::uint32_t>(MP_CURVE_JUMP));
        EXPECT_EQ(Events(s_)[0].from, 0.5);
    }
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

// A node pressed and held still for 300 ms starts its drag, so that a move too small to start one
// (under 3 pixels) moves it; before that, or without the hold, the same move leaves it alone.
TEST_F(EnvelopeDragTest, HoldingTheButton300msStartsTheDragOfTheToolChosenAlone) {
    ChooseEnvelopeTool();
    platform::ManualClock clock(1000);
    const std::vector<Ev> original = Events(s_);
    struct Case {
        std::uint64_t heldMs;
        bool drags;
    } cases[] = {{0, false}, {290, false}, {310, true}};
    for (const Case& c : cases) {
        Press(QPoint(60, 60));
        for (std::uint64_t t = 0; t < c.heldMs; t += 10) {
            clock.advance(10);
            Pump();
        }
        EXPECT_EQ(Tool()->GetState(), c.drags ? 2 : 1) << c.heldMs << " ms";
        pressed_ = true;
        Move(QPoint(62, 60));
        pressed_ = false;
        Release(QPoint(62, 60));
        const std::vector<Ev> e = Events(s_);
        if (c.drags) {
            EXPECT_EQ(e[1].start, 6.2) << "moved by the 2 pixels";
            EXPECT_EQ(UndoName(), "&Undo Change Event");
            Undo();
        }
        EXPECT_EQ(Events(s_), original) << c.heldMs << " ms";
    }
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

// A gain parameter without a range resets to the fader position of unity gain.
TEST_F(EnvelopeToolTest, DoubleClickingAGainNodeWithoutARangeResetsItToUnity) {
    CStream* s = Envelope(102, kVolume, 0);
    SetJumps(s, {{6, 0.25}});
    Touched();
    ChooseEnvelopeTool();
    CShapeCache* cache = pane_->GetShapeCache(1, s);
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(cache->param.minimum, cache->param.maximum) << "the parameter has no range here";
    int y = -1;
    for (int at = 41; at < 80 && y < 0; ++at)
        if (Hit(60, at) == CEnvelopeTool::kHitNode)
            y = at + 2;  // inside the tolerance around the node
    ASSERT_GT(y, 0);
    DoubleClick(QPoint(60, y));
    EXPECT_DOUBLE_EQ(Events(s)[0].from, 101.0 / 127.0);
    Undo();
    EXPECT_DOUBLE_EQ(Events(s)[0].from, 0.25);
    Redo();
    EXPECT_DOUBLE_EQ(Events(s)[0].from, 101.0 / 127.0);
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

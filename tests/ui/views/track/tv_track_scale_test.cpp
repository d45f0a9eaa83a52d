// The track scale: the decibel range by bit depth, the labels of mono and stereo lanes and of
// the zoom mode, the hit test by row kind, the painted centre tick, and a drag over an audio row
// against a real row model: 0.42333335 per pixel upwards, clamped at 128, one undo step per drag
// and none for a click, a double-click back to 1.0, the label menu's choices.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "model/seq/folder_tracks.h"
#include "platform/ui/application.h"
#include "tests/support/dib_canvas.h"
#include "tests/support/fake_clips_pane.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_seq_project.h"
#include "ui/commands/selection.h"
#include "ui/views/clips/base/strip_size_info.h"
#include "ui/views/track/tv_frame_rows.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_scale.h"

namespace {

constexpr RECT kScaleRuler{0, 0, 27, 600};

std::vector<std::string> ScaleTexts(const TrackScalePicture& p) {
    std::vector<std::string> out;
    for (const auto& t : p.texts)
        out.push_back(t.text);
    return out;
}

long ScaleCount(const TrackScalePicture& p, const std::string& text) {
    return std::count_if(p.texts.begin(), p.texts.end(), [&](const TrackScaleText& t) { return t.text == text; });
}

TEST(TrackScaleLayoutTest, DecibelRangeFollowsTheBitDepth) {
    EXPECT_FLOAT_EQ(TrackScaleRangeOf(kTrackScaleDecibels, 16).minimum, -90.0f);
    EXPECT_FLOAT_EQ(TrackScaleRangeOf(kTrackScaleDecibels, 24).minimum, -138.0f);
    EXPECT_FLOAT_EQ(TrackScaleRangeOf(kTrackScaleDecibels, 24).maximum, 0.0f);
    EXPECT_FLOAT_EQ(TrackScaleRangeOf(kTrackScalePercent, 16).maximum, 100.0f);
    EXPECT_FLOAT_EQ(TrackScaleRangeOf(kTrackScaleZoom, 16).maximum, 0.0f);
}

TEST(TrackScaleLayoutTest, SmallMonoLaneShowsOnlyTheCentreTick) {
    TrackScalePicture p;
    LayoutTrackScale({{1.0f, ClipsScaleRow::kMono, 0, 30}}, kScaleRuler, 10, kTrackScaleDecibels, 16, &p);
    EXPECT_TRUE(p.texts.empty());
    EXPECT_EQ(p.centreTicks, std::vector<int>{15});
    EXPECT_EQ(p.separatorTops, std::vector<int>{30});
}

TEST(TrackScaleLayoutTest, StereoRowGivesTwoLanesWithTheirOwnUnitsAndMarks) {
    TrackScalePicture p;
    LayoutTrackScale({{4.0f, ClipsScaleRow::kStereo, 10, 100}}, kScaleRuler, 10, kTrackScaleDecibels, 16, &p);
    EXPECT_EQ(p.centreTicks, (std::vector<int>{35, 85}));
    EXPECT_EQ(ScaleCount(p, "dB"), 2);
    // Lane of 50 at zoom 4 (content 200): 11 marks, k = 5; of the halvings 50, 25, 12.5 and
    // 6.25 pixels from the centre only the last two stay inside the lane: -18 and -24 dB, each
    // above and below both centres, right-aligned.
    EXPECT_EQ(ScaleCount(p, "-18"), 4);
    EXPECT_EQ(ScaleCount(p, "-24"), 4);
    EXPECT_EQ(ScaleCount(p, "-6"), 0);
    for (const auto& t : p.texts) {
        if (t.text == "-18")
            EXPECT_TRUE(t.rightAligned);
    }
    // The same row in percent: 13 marks, k = 6; only the first step (16 pixels, a sixth of 100)
    // lies inside each lane.
    TrackScalePicture percent;
    LayoutTrackScale({{4.0f, ClipsScaleRow::kStereo, 10, 100}}, kScaleRuler, 10, kTrackScalePercent, 16, &percent);
    EXPECT_EQ(ScaleCount(percent, "%"), 2);
    EXPECT_EQ(ScaleCount(percent, "17"), 4);
    EXPECT_EQ(percent.texts.size(), 6u);
}

TEST(TrackScaleLayoutTest, ZoomLabelsOverAnX) {
    const std::pair<float, std::string> cases[] = {{12.0f, "12"}, {2.5f, "2.5"}};
    for (const auto& [zoom, text] : cases) {
        TrackScalePicture p;
        LayoutTrackScale({{zoom, ClipsScaleRow::kMono, 0, 60}}, kScaleRuler, 10, kTrackScaleZoom, 16, &p);
        EXPECT_EQ(ScaleTexts(p), (std::vector<std::string>{text, "x"}));
        ASSERT_EQ(p.texts.size(), 2u);
        EXPECT_EQ(p.texts[0].rect.bottom, p.texts[1].rect.top);  // the factor stands over the x
    }
    // A lane of 22 pixels or less gets no zoom label; folders and MIDI rows only a separator.
    TrackScalePicture p;
    LayoutTrackScale({{3.0f, ClipsScaleRow::kMono, 0, 22},
                      {1.0f, ClipsScaleRow::kFolder, 22, 40},
                      {1.0f, ClipsScaleRow::kNoAudio, 62, 40}},
                     kScaleRuler, 10, kTrackScaleZoom, 16, &p);
    EXPECT_TRUE(p.texts.empty());
    EXPECT_EQ(p.separatorTops, (std::vector<int>{22, 62, 102}));
}

class TrackScaleDragTest : public vexil_test::SeqFixture {
protected:
    void SetUp() override {
        // The scale's shared font is measured on a display context of the window layer.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
        CreateSeq();
        AddTracks({1, 2, 3});
        document.seq = seq;
        selection = std::make_unique<CTrkEvtSelection>(seq, &document);
        document.selection = selection.get();
        ASSERT_EQ(seq->GetFolderColl()->RebuildLayout(), S_OK);
        manager.SetDocument(&document);
        ASSERT_EQ(manager.SyncStrips(0), S_OK);
        // Row 0 audio, row 1 MIDI, row 2 stereo audio; 60 pixels each.
        pane.rows = {{1.0f, ClipsScaleRow::kMono, 0, 60},
                     {1.0f, ClipsScaleRow::kNoAudio, 60, 60},
                     {1.0f, ClipsScaleRow::kStereo, 120, 60}};
        pane.zoomStep = [this](POINT start, POINT last, POINT current) {
            const int row = pane.HitTestRow(start.y, nullptr);
            if (row >= 0)
                TVApplyRowZoomDrag(&manager, row, last.y, current.y);
        };
        scale = std::make_unique<CTrackScale>(nullptr);
        scale->SetRect(kScaleRuler);
        scale->SetClipsPane(&pane);
        scale->SetStateManager(&manager);
    }
    void TearDown() override {
        scale.reset();
        document.history.Clear();
        selection.reset();
    }

    vexil_test::FakeProjectDocument document;
    std::unique_ptr<CTrkEvtSelection> selection;
    CTVStateManager manager;
    vexil_test::FakeClipsPane pane;
    std::unique_ptr<CTrackScale> scale;
};

TEST_F(TrackScaleDragTest, HitTestByRowKind) {
    EXPECT_EQ(scale->HitTest(10), CTrackScale::kHitAudio);
    EXPECT_EQ(scale->HitTest(70), CTrackScale::kHitOther);
    EXPECT_EQ(scale->HitTest(179), CTrackScale::kHitAudio);
    EXPECT_EQ(scale->HitTest(180), CTrackScale::kHitNone);
    pane.rows[1].kind = ClipsScaleRow::kFolder;
    EXPECT_EQ(scale->HitTest(70), CTrackScale::kHitFolder);
}

TEST_F(TrackScaleDragTest, UpwardDragZoomsTheRowAsOneUndoStep) {
    const std::size_t undo = manager.GetUndoCount();
    scale->OnLButtonDown(0, POINT{5, 30});
    scale->OnMouseMove(0, POINT{5, 20});
    EXPECT_FLOAT_EQ(static_cast<float>(TVGetRowScale(&manager, 0)), 5.2333335f);
    EXPECT_DOUBLE_EQ(TVGetRowScale(&manager, 1), 1.0);
    // Far up: stops at 128.
    scale->OnMouseMove(0, POINT{5, -1000});
    EXPECT_DOUBLE_EQ(TVGetRowScale(&manager, 0), 128.0);
    scale->OnLButtonUp(0, POINT{5, -1000});
    EXPECT_FALSE(scale->IsDragging());
    EXPECT_EQ(manager.GetUndoCount(), undo + 1);
    ASSERT_EQ(manager.Undo(), S_OK);
    EXPECT_DOUBLE_EQ(TVGetRowScale(&manager, 0), 1.0);
}

TEST_F(TrackScaleDragTest, ClickLeavesTheUndoListAloneAndDoubleClickResets) {
    const std::size_t undo = manager.GetUndoCount();
    scale->OnLButtonDown(0, POINT{5, 150});
    scale->OnLButtonUp(0, POINT{5, 150});
    EXPECT_EQ(manager.GetUndoCount(), undo);
    EXPECT_FALSE(manager.IsChangePending());

    ASSERT_EQ(TVSetRowScale(&manager, 2, 40.0), S_OK);
    scale->OnLButtonDblClk(0, POINT{5, 150});
    EXPECT_DOUBLE_EQ(TVGetRowScale(&manager, 2), 1.0);
}

TEST_F(TrackScaleDragTest, MenuChoicesSetTheLabelMode) {
    EXPECT_EQ(scale->GetLabelMode(), kTrackScaleDecibels);
    const std::pair<UINT, int> cases[] = {{ID_TRACK_SCALE_PERCENT, kTrackScalePercent},
                                          {ID_TRACK_SCALE_ZOOM, kTrackScaleZoom},
                                          {0, kTrackScaleZoom},
                                          {ID_TRACK_SCALE_DECIBELS, kTrackScaleDecibels}};
    for (const auto& [command, mode] : cases) {
        scale->ApplyMenuChoice(command);
        EXPECT_EQ(scale->GetLabelMode(), mode);
    }
}

TEST_F(TrackScaleDragTest, PaintsTheCentreTickInBlack) {
    vexil_test::DibCanvas canvas(27, 600);
    canvas.dc.FillSolidRect(&kScaleRuler, RGB(255, 255, 255));
    scale->Draw(&canvas.dc);
    // Row 0's centre at 30: the tick runs from 4/5 of the width to the right edge less one.
    EXPECT_EQ(canvas.dc.GetPixel(23, 30) & 0xFFFFFF, RGB(0, 0, 0));
    EXPECT_EQ(canvas.dc.GetPixel(10, 30) & 0xFFFFFF, RGB(255, 255, 255));
    EXPECT_GE(pane.fills, 1);
}

}  // namespace

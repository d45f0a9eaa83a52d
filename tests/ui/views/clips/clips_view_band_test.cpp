// Bands in the clips pane of the real track view: a rubber band selects the clips inside it
// give or take 4 pixels (the outline drawn while it is dragged and gone after), Ctrl toggles,
// Shift adds, a band dragged back to its start commits nothing, the layer rules at the band's
// top and bottom edges, a band past the last row takes all of its layers, and an Alt band
// selects a time range over the tracks under it from its first to its last layer.

#include "tests/ui/views/clips/clips_input_fixture.h"

namespace clips_input_test {
namespace {

using ClipsViewBandTest = ClipsInputTest;

TEST_F(ClipsViewBandTest, ClipsInsideTheBandGiveOrTakeFourPixelsAreSelected) {
    // A on row 1 over [2, 4) quarters: 20 to 40 pixels. Bands start on the empty row below.
    CStream* a = Clip(102, 2, 2);
    struct Case {
        double left, right;
        bool selected;
    };
    const std::vector<Case> cases = {
        {1.5, 4.5, true},   // wholly inside
        {2.3, 3.7, true},   // 3 pixels out on each side
        {2.5, 4.0, false},  // 5 pixels out at the start
        {2.0, 3.5, false},  // 5 pixels out at the end
        {3.0, 5.0, false},  // the band ends in the middle of the clip
    };
    for (const Case& c : cases) {
        Drag(QPoint(X(c.right), Y(2)), QPoint(X(c.left), Y(1, 2)));
        EXPECT_EQ(Selected(a), c.selected) << c.left << ".." << c.right;
        EXPECT_EQ(pane_->GetMouseMode(), 0);
        EXPECT_EQ(::GetCapture(), nullptr);
    }
}

TEST_F(ClipsViewBandTest, TheOutlineShowsWhileDraggedAndGoesAtRelease) {
    Clip(101, 2, 4);
    Paint();
    const int top = Y(1, 10);
    auto row = [&] {
        std::vector<COLORREF> out;
        for (int x = X(4); x < X(9); ++x)
            out.push_back(Pixel(x, top));
        return out;
    };
    const std::vector<COLORREF> before = row();
    Press(QPoint(X(9), Y(2)));
    pressed_ = true;
    Move(QPoint(X(6), Y(2, 5)));
    Move(QPoint(X(3), top));
    EXPECT_NE(row(), before) << "the dotted outline inverts the band's top edge";
    pressed_ = false;
    Release(QPoint(X(3), top));
    EXPECT_EQ(row(), before);
}

TEST_F(ClipsViewBandTest, CtrlTogglesShiftAddsAndABandBackAtItsStartCommitsNothing) {
    CStream* a = Clip(102, 2, 2);
    CStream* b = Clip(102, 5, 2);
    Sel()->SelectClip(a);
    Drag(QPoint(X(8), Y(2)), QPoint(X(1), Y(1, 2)), Qt::ControlModifier);
    EXPECT_FALSE(Selected(a)) << "Ctrl deselects the selected";
    EXPECT_TRUE(Selected(b)) << "and selects the others";
    // Shift keeps the selection and adds the band's clips to it.
    Drag(QPoint(X(4.5), Y(2)), QPoint(X(1), Y(1, 2)), Qt::ShiftModifier);
    EXPECT_TRUE(Selected(a));
    EXPECT_TRUE(Selected(b));
    // A clip 5 pixels wide lies within any band of its time give or take 4 pixels, even one of no
    // width; a Ctrl band that comes back to its start time must still leave it alone.
    CStream* narrow = Clip(101, 3, 0.5);
    Press(QPoint(X(3.2), Y(2)), Qt::ControlModifier);
    pressed_ = true;
    Move(QPoint(X(6), Y(0, 2)), Qt::ControlModifier);
    Move(QPoint(X(3.2), Y(0, 2)), Qt::ControlModifier);
    pressed_ = false;
    Release(QPoint(X(3.2), Y(0, 2)), Qt::ControlModifier);
    EXPECT_FALSE(Selected(narrow));
    EXPECT_EQ(pane_->GetMouseMode(), 0) << "the gesture ended";
}

TEST_F(ClipsViewBandTest, LayerRulesAtTheBandsEdges) {
    // Track 101 in two layers of 20 pixels: layer 0 over y 0..20, layer 1 over 20..40.
    CTrack* t = Track(101);
    t->SetLayersOn(1);
    t->SetLayerCount(2);
    CStream* low = Clip(101, 2, 2, 0);
    CStream* high = Clip(101, 2, 2, 1);
    struct Case {
        int top;
        std::set<CStream*> selected;
    };
    // A top edge less than 4 pixels below a layer's top leaves that layer out... unless the clip
    // still fits: its rectangle starts a pixel inside the layer.
    const std::vector<Case> cases = {{2, {low, high}}, {18, {high}}, {23, {high}}, {26, {}}};
    for (const Case& c : cases) {
        Drag(QPoint(X(5), Y(2)), QPoint(X(1), c.top));
        EXPECT_EQ(SelectedOf({low, high}), c.selected) << "top " << c.top;
    }
    // The bottom edge: past the last row takes every layer of it.
    CTrack* last = Track(103);
    last->SetLayersOn(1);
    last->SetLayerCount(2);
    CStream* lastLow = Clip(103, 2, 2, 0);
    CStream* lastHigh = Clip(103, 2, 2, 1);
    Drag(QPoint(X(5), Y(1, 5)), QPoint(X(1), 3 * kRowHeight + 30));
    EXPECT_EQ(SelectedOf({lastLow, lastHigh}), (std::set<CStream*>{lastLow, lastHigh}));
    // Ending inside the lower layer takes only the upper one.
    Drag(QPoint(X(5), Y(1, 5)), QPoint(X(1), 2 * kRowHeight + 30));
    EXPECT_EQ(SelectedOf({lastLow, lastHigh}), std::set<CStream*>{lastLow});
}

TEST_F(ClipsViewBandTest, AnAltBandSelectsTimeAndTracksFromItsFirstToItsLastLayer) {
    ruler_->snapOn = TRUE;
    ruler_->snapAmount = 960;
    CTrack* t = Track(101);
    t->SetLayersOn(1);
    t->SetLayerCount(2);
    CStream* low = Clip(101, 3, 2, 0);
    CStream* high = Clip(101, 3, 2, 1);
    CStream* c = Clip(102, 3, 2);
    CStream* out = Clip(103, 3, 2);
    Paint();
    const COLORREF inside = Pixel(X(5.5), Y(1, 30));
    Press(QPoint(X(2.3), Y(0, 30)), Qt::AltModifier);
    ASSERT_TRUE(pane_->IsTimeRangeMode());
    pressed_ = true;
    Move(QPoint(X(4), Y(1, 10)), Qt::AltModifier);
    Move(QPoint(X(6.6), Y(1, 20)), Qt::AltModifier);
    EXPECT_NE(Pixel(X(5.5), Y(1, 30)), inside) << "the time band is shown inverted";
    pressed_ = false;
    Release(QPoint(X(6.6), Y(1, 20)), Qt::AltModifier);
    EXPECT_EQ(Pixel(X(5.5), Y(1, 30)), inside);
    EXPECT_EQ(Sel()->GetFrom().GetTicks64(), 2 * kQuarter) << "snapped half a step out";
    EXPECT_EQ(Sel()->GetThru().GetTicks64(), 7 * kQuarter);
    EXPECT_TRUE(Sel()->IsTrackSelected(101));
    EXPECT_TRUE(Sel()->IsTrackSelected(102));
    EXPECT_FALSE(Sel()->IsTrackSelected(103));
    EXPECT_EQ(SelectedOf({low, high, c, out}), (std::set<CStream*>{high, c})) << "from the band's first layer";
}

}  // namespace
}  // namespace clips_input_test

// The beat markers that the extract-timing audition shows at the top of the clips pane, reached
// through the pulse-marker view the pane registers, read back from the window's pixels; and the
// extent of a take being recorded.

#include "tests/ui/views/clips/clips_view_fixture.h"

#include <vector>

#include "interfaces/pulse_markers.h"
#include "platform/ui/system_info.h"

namespace clips_view_test {
namespace {

constexpr COLORREF kBack = RGB(60, 60, 60);

class ClipsViewTimingMarkersTest : public ClipsViewTest {
protected:
    // The sample position at a quarter note of the project.
    std::int32_t SampleAt(double quarters) {
        const CXTime t(seq->GetTimeServer(), static_cast<std::int64_t>(quarters * kQuarter));
        return static_cast<std::int32_t>(t.GetSamples(nullptr, 0));
    }
    COLORREF Marker() { return colours.GetColorFromTable(15); }
};

TEST_F(ClipsViewTimingMarkersTest, TheAuditionsBeatsAreDrawnAsFlagsAtTheTopUntilHidden) {
    Paint();
    IPulseMarkerView* markers = GetPulseMarkerView();
    ASSERT_NE(markers, nullptr) << "the pane registers the marker view";
    const int c = ::GetSystemMetrics(SM_CXVSCROLL);
    const int q = c / 4, s = c / 2, h = 2 * c;
    ASSERT_GE(c, 8);
    const std::vector<std::int32_t> pulses{SampleAt(10), 90, SampleAt(20), 40};
    const int x1 = view->SamplesToX(pulses[0]);
    const int x2 = view->SamplesToX(pulses[2]);
    ASSERT_GT(x2 - x1, c + 4);
    // Nothing at the top before the audition shows its beats.
    EXPECT_EQ(Pixel(x1 + q, c), kBack);

    // Showing repaints the band at the top by itself.
    markers->ShowPulseMarkers(seq, pulses);
    EXPECT_TRUE(view->IsShowingTimingMarkers());
    EXPECT_EQ(view->GetTimingMarkers(), pulses) << "the pane keeps its own copy";
    view->UpdateWindow();
    for (const int x : {x1, x2}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(Pixel(x + q, c), Marker()) << "the stem";
        EXPECT_EQ(Pixel(x + q, 3), Marker()) << "up to y 2";
        EXPECT_EQ(Pixel(x + q + 1, 1), Marker()) << "the first stroke off the stem's top";
        EXPECT_EQ(Pixel(x, h - s / 2 - 1), Marker()) << "the cross at the foot of the band";
        EXPECT_EQ(Pixel(x + q + s + 3, c), kBack) << "beside the flag";
        EXPECT_EQ(Pixel(x + q, h + 4), kBack) << "below the band";
    }
    EXPECT_EQ(Pixel((x1 + x2) / 2 + q, c), kBack) << "no marker between the beats";

    // A project the pane does not show leaves it alone.
    CSeq* other = CSeq::CreateDefault();
    ASSERT_NE(other, nullptr);
    markers->ShowPulseMarkers(other, {SampleAt(30), 10});
    EXPECT_EQ(view->GetTimingMarkers(), pulses);
    EXPECT_EQ(CSeq::Destroy(other), S_OK);

    markers->HidePulseMarkers();
    EXPECT_FALSE(view->IsShowingTimingMarkers());
    EXPECT_TRUE(view->GetTimingMarkers().empty());
    view->UpdateWindow();
    EXPECT_EQ(Pixel(x1 + q, c), kBack) << "hiding repaints the band without them";
    EXPECT_EQ(Pixel(x2 + q + 1, 1), Pixel(x2 + q + s + 6, 1)) << "the row's separator line again";
}

TEST_F(ClipsViewTimingMarkersTest, TheMarkerViewGoesWithTheLastPane) {
    ASSERT_EQ(CClipsView::LivingViews().size(), 1u);
    EXPECT_NE(GetPulseMarkerView(), nullptr);
    view->DestroyWindow();
    view = nullptr;
    vexil_test::pumpUi();
    EXPECT_TRUE(CClipsView::LivingViews().empty());
    EXPECT_EQ(GetPulseMarkerView(), nullptr) << "no pane is left to show markers";
}

// A take being recorded reaches the now time, or the punch-out when punching ends it earlier.
TEST_F(ClipsViewTimingMarkersTest, ATakeBeingRecordedEndsAtTheNowTimeOrThePunchOut) {
    CStream* take = Clip(1, 2, 1);  // its events end at x 31
    take->SetRecordFlag(1);
    view->SetNowTime(12 * kQuarter);  // x 120
    int left = 0, right = 0;
    view->GetClipExtentX(take, &left, &right);
    EXPECT_EQ(left, 20);
    EXPECT_EQ(right, 121) << "one unit before the now time, on its pixel";
    seq->SetPunchOut(8 * kQuarter);
    view->GetClipExtentX(take, &left, &right);
    EXPECT_EQ(right, 121) << "the punch range is off";
    seq->SetPunchEnabled(TRUE);
    view->GetClipExtentX(take, &left, &right);
    EXPECT_EQ(right, 81);
    take->SetRecordFlag(0);
    view->GetClipExtentX(take, &left, &right);
    EXPECT_EQ(right, 31) << "a finished take ends with its events";
}

}  // namespace
}  // namespace clips_view_test

// A strip control bound through the program's widget connection to a group of the real
// automation library: a change outside a gesture is a closed touch, a whole mouse gesture is one
// touch, and the values the user sets reach the group.

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/support/program_widget_connections.h"
#include "tests/ui/views/track/strip_view_fixture.h"

namespace strip_test {
namespace {

class RealAutomationTest : public StripViewTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        automation = library.NewDocument(&time);
        ASSERT_TRUE(automation);
        StripViewTest::SetUp();
        strip = view->Strip(0);
        ASSERT_EQ(manager.SetRowHeight(0, 0, 60, kStripUserSized), S_OK);
        view->LayoutStrips(TRUE, 0, FALSE, FALSE);
        stripPump();
        ASSERT_EQ(strip->fader->AttachParam(u"Volume", 0.5, 0.5, &CONNTYPE_STRIP, &CONTAINER_TRACK, 1,
                                            &kFaderKind, u"Vol", 0),
                  S_OK);
        ASSERT_EQ(strip->fader->GetParamConnection()->GetConnectionGroup(group.GetAddressOf()), S_OK);
    }
    void TearDown() override {
        group.Reset();
        StripViewTest::TearDown();
    }
    IAutomationDoc* ProjectAutomation() override { return automation.Get(); }
    double GroupValue() {
        double v = -1.0;
        EXPECT_EQ(group->GetCurrentValue(&v), S_OK);
        return v;
    }

    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    platform::com::ComPtr<IAutomationDoc> automation;
    vexil_test::ProgramWidgetConnections connections;
    platform::com::ComPtr<IParamConnectionGroup> group;
    TestStrip* strip = nullptr;
};

TEST_F(RealAutomationTest, AChangeOutsideAGestureIsAClosedTouch) {
    strip->fader->SetValue(10.0, TRUE);
    EXPECT_EQ(strip->fader->punches, (std::vector<BOOL>{TRUE, FALSE}));
    EXPECT_FALSE(strip->fader->IsTouching());
    EXPECT_NEAR(GroupValue(), 10.0 / 127.0, 1e-9);
    // Clamped into the range, the group gets 1.0; no touch is left open. (The library reports
    // a punch to the connection once per now time, so the count of touches is checked against
    // a recording group in the control tests.)
    strip->fader->SetValue(300.0, TRUE);
    EXPECT_DOUBLE_EQ(GroupValue(), 1.0);
    EXPECT_FALSE(strip->fader->IsTouching());
    EXPECT_EQ(strip->fader->punches.back(), FALSE);
}

TEST_F(RealAutomationTest, AMouseGestureIsOneTouch) {
    strip->fader->SetValue(10.0, FALSE);
    Press(strip, QPoint(10, 34));
    EXPECT_TRUE(strip->fader->IsTouching());
    Move(strip, QPoint(10, 30));
    Move(strip, QPoint(10, 24));
    Release(strip, QPoint(10, 24));
    EXPECT_EQ(strip->fader->GetValue(), 20.0);
    EXPECT_EQ(strip->fader->punches, (std::vector<BOOL>{TRUE, FALSE}));
    EXPECT_NEAR(GroupValue(), 20.0 / 127.0, 1e-9);
}

TEST_F(RealAutomationTest, GuidNamesComeFromTheLibrarysList) {
    auto names = library.Create<INamedGuids>(CLSID_NamedGuids);
    ASSERT_TRUE(names);
    GUID id = platform::com::guidOf("0B6F3A52-77C1-4D0E-9E4B-5E2F9A1C3D70");
    std::u16string text = u"Send Level";
    platform::com::ComPtr<INamedGuid> made;
    ASSERT_EQ(names->Create(&id, text.data(), made.GetAddressOf()), S_OK);
    EXPECT_EQ(CTVStripBase::GetGuidNameString(id), CString(u"Send Level"));
    EXPECT_EQ(CTVStripBase::GetGuidNameString(platform::com::guidOf("0B6F3A52-77C1-4D0E-9E4B-5E2F9A1C3D71")),
              CString(u""));
}

}  // namespace
}  // namespace strip_test

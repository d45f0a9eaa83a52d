// The strips' surround panner in a strip window: animation from the parts' connections (refused
// while a part is unbound), the double-click that puts all five parts back as user changes, Enter
// asking for the popup panner on part 0's parameter, and the grey field of a panner that cannot
// be edited, read from the parts, the connections and the painted pixels.

#include <gtest/gtest.h>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <memory>
#include <vector>

#include "foundation/text/colour.h"
#include "tests/support/fake_param_group.h"
#include "tests/support/fake_widget_connection.h"
#include "tests/ui/views/track/popup_panner_requests.h"
#include "tests/ui/views/track/strip_view_fixture.h"
#include "ui/views/track/tv_surround_ctrl.h"

namespace strip_test {
namespace {

struct PannerColours final : IScreenColorTable {
    COLORREF GetColorFromTable(int index) override {
        switch (index) {
        case 42: return RGB(30, 60, 160);
        case 41: return RGB(160, 40, 40);
        case 74: return RGB(40, 220, 40);
        case 76: return RGB(90, 90, 200);
        default: return RGB(100 + index % 40, 140, 100);
        }
    }
};

class SurroundCtrlTest : public StripViewTest {
public:
    void SetUp() override {
        SetScreenColorTable(&colours);
        StripViewTest::SetUp();
        strip = view->Strip(0);
        ASSERT_EQ(manager.SetRowHeight(0, 0, 120, kStripUserSized), S_OK);
        view->LayoutStrips(TRUE, 0, FALSE, FALSE);
        stripPump();
        panner = new CTVSurroundCtrl(strip, strip, 40, doc->GetSeq()->GetTopology());
        const SIZE size{40, 40};
        const POINT at{60, 40};
        panner->SetSize(&size, FALSE);
        panner->SetPosition(&at, FALSE);
        strip->AddControl(panner, TRUE, FALSE);
        panner->SetEditState(1);
        stripPump();
    }
    void TearDown() override {
        strip->RemoveControl(panner);
        delete panner;
        StripViewTest::TearDown();
        SetScreenColorTable(nullptr);
    }
    // Binds a part to a surround-pan parameter of the strip's track; the connection made.
    vexil_test::FakeWidgetConnection* Bind(std::int32_t key) {
        CTVOwnedSurroundCtrl* part = panner->GetPart(key);
        EXPECT_EQ(part->AttachParam(u"Surround", 0.5, 0.0, &CONNTYPE_STRIP, &CONTAINER_TRACK,
                                    static_cast<std::uint32_t>(strip->GetObjectId()), &CTVSurroundCtrl::kPartParams[key],
                                    u"Surround", static_cast<std::uint32_t>(-1)),
                  S_OK);
        return connections.last.Get();
    }
    COLORREF Pixel(POINT p) {
        strip->InvalidateRect(nullptr, TRUE);
        stripPump();
        HDC dc = ::GetDC(strip->GetSafeHwnd());
        const COLORREF c = ::GetPixel(dc, p.x, p.y);
        ::ReleaseDC(strip->GetSafeHwnd(), dc);
        return c;
    }
    QPoint Centre() const {
        const RECT& r = panner->GetRect();
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    PannerColours colours;
    vexil_test::FakeWidgetConnectionFactory connections;
    TestStrip* strip = nullptr;
    CTVSurroundCtrl* panner = nullptr;
};

TEST_F(SurroundCtrlTest, AnimateIsRefusedWhileAPartIsUnboundAndRefreshesTheBoundParts) {
    EXPECT_EQ(panner->Animate(), E_FAIL);
    vexil_test::FakeParamGroup group{platform::com::guidOf("A3C4B1E2-5D6F-4A7B-8C9D-0E1F2A3B4C5D")};
    connections.group = &group;
    std::vector<vexil_test::FakeWidgetConnection*> bound;
    for (std::int32_t key : {kSurroundAngle, kSurroundFocus, kSurroundWidth})
        bound.push_back(Bind(key));
    for (vexil_test::FakeWidgetConnection* c : bound)
        c->groupValue = 0.75;
    // The fifth value's part is still unbound: nothing moves.
    EXPECT_EQ(panner->Animate(), E_FAIL);
    EXPECT_NE(panner->GetPart(kSurroundAngle)->GetValue(), 0.75);
    bound.push_back(Bind(kSurroundFifth));
    bound.back()->groupValue = 0.25;
    EXPECT_EQ(panner->Animate(), S_OK);
    EXPECT_EQ(panner->GetPart(kSurroundAngle)->GetValue(), 0.75);
    EXPECT_EQ(panner->GetPart(kSurroundFocus)->GetValue(), 0.75);
    EXPECT_EQ(panner->GetPart(kSurroundWidth)->GetValue(), 0.75);
    EXPECT_EQ(panner->GetPart(kSurroundFifth)->GetValue(), 0.25);
    // The parts' texts follow: focus in percent.
    EXPECT_EQ(panner->GetPart(kSurroundFocus)->GetValueText(), CString(u"75.0"));
    // A connection that fails stops the refresh with its status; a hidden panner does nothing.
    bound[1]->widget = nullptr;
    EXPECT_EQ(panner->Animate(), E_POINTER);
    panner->SetVisible(FALSE);
    EXPECT_EQ(panner->Animate(), S_OK);
    bound[1]->widget = panner->GetPart(kSurroundFocus);
    connections.group = nullptr;
}

TEST_F(SurroundCtrlTest, DoubleClickPutsAllFivePartsBackToTheirDefaultsAsUserChanges) {
    std::vector<vexil_test::FakeWidgetConnection*> bound;
    for (std::int32_t key = 0; key < 5; ++key)
        bound.push_back(Bind(key));
    // Moved away from the defaults as automation moves them: shown, not reported.
    for (std::int32_t key = 0; key < 5; ++key)
        panner->GetPart(key)->SetValue(key == kSurroundMask ? SurroundMaskToValue(0x0004) : 0.6, FALSE);
    for (vexil_test::FakeWidgetConnection* c : bound)
        c->userValues.clear();
    QTest::mouseDClick(Widget(strip), Qt::LeftButton, {}, Centre());
    stripPump();
    for (std::int32_t key = 0; key < 5; ++key) {
        CTVOwnedSurroundCtrl* part = panner->GetPart(key);
        EXPECT_EQ(part->GetValue(), part->GetDefaultValue()) << "part " << key;
        ASSERT_FALSE(bound[static_cast<std::size_t>(key)]->userValues.empty()) << "part " << key;
        EXPECT_DOUBLE_EQ(bound[static_cast<std::size_t>(key)]->userValues.back(),
                         part->ValueToPosition(part->GetDefaultValue()))
            << "part " << key;
    }
}

TEST_F(SurroundCtrlTest, EnterAsksForThePopupPannerOnTheParameterOfPartZero) {
    PopupPannerRequests requests;
    strip->SetFocus();
    strip->SetFocusControl(panner, FALSE);
    // Without a connection there is nothing to point the panner at.
    QTest::keyClick(Widget(strip), Qt::Key_Return);
    stripPump();
    EXPECT_TRUE(requests.opened.empty());
    connections.keepsAttributes = true;
    Bind(kSurroundAngle);
    QTest::keyClick(Widget(strip), Qt::Key_Return);
    stripPump();
    ASSERT_EQ(requests.opened.size(), 1u);
    EXPECT_EQ(requests.opened[0].doc, static_cast<CDocument*>(doc.get()));
    EXPECT_EQ(requests.opened[0].target, strip->GetObjectId());
    EXPECT_EQ(requests.opened[0].output, -1);
}

TEST_F(SurroundCtrlTest, AFieldThatCannotBeEditedIsGreyUntilEditableAgain) {
    const RECT& field = panner->GetFieldRect();
    ASSERT_GT(field.bottom - field.top, 8);
    // Inside the circle, below its centre, away from the source spot at the front.
    const POINT inside{(field.left + field.right) / 2, (field.top + 3 * field.bottom) / 4};
    const COLORREF editable = LightenColor(RGB(30, 60, 160), 0.3);
    EXPECT_EQ(Pixel(inside), editable);
    panner->SetEditState(0);
    const COLORREF grey = Pixel(inside);
    EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);
    EXPECT_EQ((grey >> 8) & 0xFF, (grey >> 16) & 0xFF);
    EXPECT_NE(grey, editable);
    panner->SetEditState(1);
    EXPECT_EQ(Pixel(inside), editable);
}

// A change of automation mode reads the mask part's value back from its group's position, on a
// thread that flushes denormal results to zero: the mask the position stands for comes back.
TEST_F(SurroundCtrlTest, AModeChangeReadsTheSpeakerMaskBackWhileTheThreadFlushesDenormals) {
    vexil_test::FakeParamGroup group{platform::com::guidOf("5B0E7A14-2C3D-4E5F-8A9B-1C2D3E4F5A6B")};
    connections.group = &group;
    Bind(kSurroundMask);
    constexpr std::uint32_t kLeftAndCentre = 0x5;
    group.currentValue = kLeftAndCentre / 65535.0;
    group.currentResult = S_OK;
#if defined(__SSE2__)
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8000u);
#endif
    panner->GetPart(kSurroundMask)->OnModeChange(1);
    const std::uint32_t mask = panner->GetMask();
#if defined(__SSE2__)
    _mm_setcsr(saved);
#endif
    EXPECT_EQ(mask, kLeftAndCentre);
}

}  // namespace
}  // namespace strip_test

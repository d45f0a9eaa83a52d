// Composite controls: parts under keys, repaints only for real changes, the outline following
// the parts, clicks reaching every part, and the poly bitmap button's checked, mixed and frozen
// states.
#include <gtest/gtest.h>

#include "tests/ui/framework/nw_kinds_host.h"
#include "ui/framework/controls/nw_poly.h"

using nw_test::NwKindsHost;
using nw_test::hostPixel;
using nw_test::registerTestBitmap;
using nw_test::repaint;

namespace {

class NwPoly : public vexil_test::UiAppTest {
protected:
    void TearDown() override {
        // The shared bitmap cache is freed before the base teardown, so a cache filled by one test
        // does not live on into the next.
        CBitmapCache::FreeInstance();
        UiAppTest::TearDown();
    }
};

// Counts the repaint requests the composite makes for itself and still passes each one to the base
// class, so the host sees the usual traffic. Draw is empty: these tests look at state, counters
// and notifications, not at pixels.
class NwPolyTestControl : public CNWPolyControl {
public:
    NwPolyTestControl(CNWControlSite* site, int parts) : CNWPolyControl(site, parts) {}
    void Draw(CDC*) override {}
    int selfInvalidations = 0;
    void InvalidateSelf() override {
        ++selfInvalidations;
        CNWPolyControl::InvalidateSelf();
    }
};

TEST_F(NwPoly, PartsLiveUnderTheirKeys) {
    NwKindsHost host;
    auto* poly = host.Make<NwPolyTestControl>(5);
    std::vector<std::int32_t> keys;
    ASSERT_EQ(poly->GetPartKeys(&keys), S_OK);
    EXPECT_EQ(keys, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(poly->GetPartKeys(nullptr), E_POINTER);
    EXPECT_EQ(poly->FindPart(5), nullptr);
    EXPECT_FALSE(poly->RemovePart(5));
    ASSERT_NE(poly->FindPart(4), nullptr);
    EXPECT_EQ(poly->FindPart(4)->GetOwner(), poly);
    EXPECT_FALSE(poly->FindPart(4)->IsVisible());

    // A key already present keeps its part; nothing is made.
    CNWOwnedControl* two = poly->FindPart(2);
    // Instance counts are compared as differences from this point, so the result does not depend
    // on how many controls the composite or the host keeps alive beside the parts.
    const int before = CNWControl::InstanceCount();
    EXPECT_EQ(poly->AddPart(2), nullptr);
    EXPECT_EQ(CNWControl::InstanceCount(), before);
    EXPECT_EQ(poly->FindPart(2), two);

    EXPECT_TRUE(poly->RemovePart(0));
    EXPECT_TRUE(poly->RemovePart(1));
    // Removing a part also destroys it: keys 0 and 1 are gone, so two instances fewer.
    EXPECT_EQ(CNWControl::InstanceCount(), before - 2);
    EXPECT_NE(poly->AddPart(9), nullptr);
    // Cleared first, so the comparison holds whether the call appends to the vector or replaces
    // its content.
    keys.clear();
    poly->GetPartKeys(&keys);
    EXPECT_EQ(keys, (std::vector<std::int32_t>{2, 3, 4, 9}));
    EXPECT_TRUE(poly->RemovePart(9));
    // Keys 2, 3 and 4 are left after 9 came and went. With the two removed earlier that makes five
    // parts destroyed, and the composite itself stays.
    EXPECT_EQ(poly->RemoveAllParts(), 3);
    EXPECT_EQ(CNWControl::InstanceCount(), before - 5);
    EXPECT_EQ(poly->RemoveAllParts(), 0);
}

TEST_F(NwPoly, PartsRepaintTheirOwnerOnlyWhenTheyChange) {
    NwKindsHost host;
    auto* poly = host.Make<NwPolyTestControl>(2);
    CNWOwnedControl* part = poly->FindPart(1);
    // The second argument decides only whether the host is told. A new value repaints the owner
    // even when it is FALSE.
    part->SetValue(0.25, FALSE);
    EXPECT_EQ(poly->selfInvalidations, 1);
    // The same value again is no change, so despite TRUE there is neither a repaint nor a
    // notification.
    part->SetValue(0.25, TRUE);
    EXPECT_EQ(poly->selfInvalidations, 1);
    EXPECT_EQ(host.count("changed:" + std::to_string(part->GetId())), 0);
    part->SetValue(0.75, TRUE);
    EXPECT_EQ(poly->selfInvalidations, 2);
    EXPECT_EQ(host.values, (std::vector<double>{0.75}));
    // Each setter is called twice with the same argument and only the first call counts: 2 + 1 for
    // the indicator + 1 for its colour = 4.
    part->ShowIndicator(1);
    part->ShowIndicator(1);
    part->SetIndicatorColor(RGB(1, 2, 3));
    part->SetIndicatorColor(RGB(1, 2, 3));
    EXPECT_EQ(poly->selfInvalidations, 4);
    // A part without an owner never takes a value.
    CNWOwnedControl orphan(&host, nullptr);
    orphan.SetValue(0.3, TRUE);
    EXPECT_EQ(orphan.GetValue(), -1.0);
}

TEST_F(NwPoly, OutlineFollowsAnyPart) {
    NwKindsHost host;
    auto* poly = host.Make<NwPolyTestControl>(3);
    poly->FindPart(1)->SetOutline(1);
    EXPECT_EQ(poly->GetOutline(), 1);
    poly->SetOutline(0);
    EXPECT_EQ(poly->GetOutline(), 1);  // the second part still has its outline
    // Once the last outlined part gives up its outline, the composite loses its own without a
    // further call on the composite.
    poly->FindPart(1)->SetOutline(0);
    EXPECT_EQ(poly->GetOutline(), 0);
    poly->FindPart(2)->SetThickOutline(1);
    EXPECT_EQ(poly->GetField(kNWStateThickOutline), 1);
}

TEST_F(NwPoly, ClicksReachEveryPartAndMovesCarryThem) {
    NwKindsHost host;
    auto* poly = host.Make<NwPolyTestControl>(2);
    const SIZE size{20, 20};
    poly->SetSize(&size, FALSE);
    // The default must differ from the value the parts start with, or the double-click that
    // applies it would leave no trace.
    for (std::int32_t key : {0, 1}) poly->FindPart(key)->SetDefaultValue(0.9);
    host.DblClk(POINT{5, 5});
    EXPECT_EQ(poly->FindPart(0)->GetValue(), 0.9);
    EXPECT_EQ(poly->FindPart(1)->GetValue(), 0.9);
    // The release closes the edit opened by the double-click. Both the part and the composite must
    // be back at depth 0, or the gesture would stay open.
    host.Up(POINT{5, 5});
    EXPECT_EQ(poly->FindPart(0)->GetEditDepth(), 0);
    EXPECT_EQ(poly->GetEditDepth(), 0);
    POINT to{30, 40};
    poly->SetPosition(&to, FALSE);
    EXPECT_EQ(poly->FindPart(1)->GetRect().left, 30);
    EXPECT_EQ(poly->FindPart(1)->GetRect().top, 40);
    // Disabled: no part hears the click.
    poly->EnableInput(0);
    // A default other than the current 0.9 shows whether the click got through: a part that heard
    // it would now be at 0.1.
    poly->FindPart(0)->SetDefaultValue(0.1);
    POINT p{35, 45};
    // Called on the composite directly, at a point inside its moved rectangle (30 to 50 across, 40
    // to 60 down), so it is the composite's own input check that stops the click and not the
    // host's hit test.
    poly->OnLButtonDblClk(0, &p);
    EXPECT_EQ(poly->FindPart(0)->GetValue(), 0.9);
}

constexpr UINT kPolyNormal = 39301, kPolyChecked = 39302, kPolyMixed = 39303;

TEST_F(NwPoly, PolyButtonShowsCheckedMixedAndFrozenStates) {
    registerTestBitmap(kPolyNormal, 6, 6, [](int, int) { return RGB(200, 0, 0); });
    registerTestBitmap(kPolyChecked, 6, 6, [](int, int) { return RGB(0, 200, 0); });
    registerTestBitmap(kPolyMixed, 6, 6, [](int, int) { return RGB(0, 0, 200); });
    NwKindsHost host;
    auto* button = host.Make<CNWPolyBitmapButton>(kPolyNormal, kPolyChecked, kPolyMixed, 0u, FALSE, 0);
    for (std::int32_t key : {0, 1, 2}) button->AddPart(key);
    // One part at 0.8 and two never set: the button takes 0.8 but not all parts are checked, so it
    // draws the mixed bitmap.
    button->FindPart(1)->SetValue(0.8, FALSE);
    button->UpdateFromParts();
    EXPECT_EQ(button->GetValue(), 0.8);
    EXPECT_FALSE(button->IsAllChecked());
    repaint(host);
    EXPECT_EQ(hostPixel(host, 3, 3), RGB(0, 0, 200));

    button->SetAllParts(1.0);
    EXPECT_FALSE(button->IsFrozen());
    EXPECT_TRUE(button->IsAllChecked());
    // One notification for each of the three parts. The earlier 0.8 is not in the list because it
    // was set with FALSE.
    EXPECT_EQ(host.values, (std::vector<double>{1.0, 1.0, 1.0}));
    button->UpdateFromParts();
    EXPECT_EQ(button->GetValue(), 1.0);
    repaint(host);
    EXPECT_EQ(hostPixel(host, 3, 3), RGB(0, 200, 0));

    // Frozen: a host reacting to part changes leaves value and bitmap alone.
    button->SetFrozen(TRUE);
    // One part at 0 and two at 1.0 would be a mixed state. While the button is frozen,
    // UpdateFromParts must not pick it up.
    button->FindPart(0)->SetValue(0.0, FALSE);
    button->UpdateFromParts();
    EXPECT_EQ(button->GetValue(), 1.0);
    EXPECT_TRUE(button->IsAllChecked());
    button->SetFrozen(FALSE);
    // Unfreezing alone is not relied on to catch up: the parts get their new values and
    // UpdateFromParts is called again before the button is read.
    for (std::int32_t key : {0, 1, 2}) button->FindPart(key)->SetValue(0.0, FALSE);
    button->UpdateFromParts();
    EXPECT_EQ(button->GetValue(), 0.0);
    repaint(host);
    EXPECT_EQ(hostPixel(host, 3, 3), RGB(200, 0, 0));

    // A press is a click; the composite's look is not interactive, so its own value stays for
    // the host to set through the parts.
    host.Down(POINT{3, 3});
    host.Up(POINT{3, 3});
    EXPECT_EQ(host.count("clicked:" + std::to_string(button->GetId())), 1);
    EXPECT_EQ(button->GetValue(), 0.0);
    EXPECT_EQ(button->GetEditDepth(), 0);
}

}  // namespace

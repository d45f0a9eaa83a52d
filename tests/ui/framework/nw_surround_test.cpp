// The surround panner: geometry between points and pan values, dragging with snapping to
// speakers, keypad placement, the speaker mask (menu, clicks, solo, LFE only), level labels and
// what the plain and the bitmap field draw.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/graph/topology_manager.h"
#include "foundation/text/string_helpers.h"
#include "platform/ui/menu.h"
#include "tests/ui/framework/nw_kinds_host.h"
#include "ui/framework/controls/nw_surround.h"

using nw_test::NwKindsHost;
using nw_test::hostPixel;
using nw_test::nwPumpAll;
using nw_test::registerTestBitmap;
using nw_test::repaint;

namespace {

constexpr UINT kSmallBackground = 39402;

class NwSurround : public vexil_test::UiAppTest {
protected:
    void TearDown() override {
        CBitmapCache::FreeInstance();
        UiAppTest::TearDown();
    }
    // A plain field of 100 pixels in a 100 × 100 control, with its values loaded.
    CNWSurroundCtrl* makeField(NwKindsHost& host, int format) {
        topology.GetSurroundConfigPtr()->SetFormat(format);
        auto* field = host.Make<CNWSurroundCtrl>(100, 5, static_cast<ITopologyManager*>(&topology));
        const SIZE size{100, 100};
        field->SetSize(&size, FALSE);
        load(field, 0.5, 1.0, 0.0, 0);
        return field;
    }
    static void load(CNWSurroundCtrl* field, double angle, double focus, double width, std::uint32_t mask) {
        field->FindPart(kSurroundAngle)->SetValue(angle, FALSE);
        field->FindPart(kSurroundFocus)->SetValue(focus, FALSE);
        field->FindPart(kSurroundWidth)->SetValue(width, FALSE);
        field->FindPart(kSurroundMask)->SetValue(SurroundMaskToValue(mask), FALSE);
        field->FindPart(kSurroundFifth)->SetValue(0.5, FALSE);
    }
    static double part(CNWSurroundCtrl* field, std::int32_t key) { return field->FindPart(key)->GetValue(); }

    CTopologyManager topology;
};

TEST_F(NwSurround, MaskTravelsAsBitPattern) {
    for (std::uint32_t mask : {0u, 1u, 0x8u, 0xFFF7u, 0x8001u, 0xFFFFu}) {
        const double v = SurroundMaskToValue(mask);
        EXPECT_EQ(SurroundValueToMask(v), mask);
        EXPECT_GE(v, 0.0);
        EXPECT_LT(v, 1.0);  // a tiny number: clamping to 0..1 keeps it
    }
    EXPECT_EQ(SurroundExclusiveMask(0x8), kSurroundLfeOnlyMask);
    EXPECT_EQ(SurroundExclusiveMask(0x1), 0xFFFEu);
}

TEST_F(NwSurround, PointsAndValuesConvert) {
    NwKindsHost host;
    CNWSurroundCtrl* field = makeField(host, 17);
    EXPECT_EQ(field->GetSizeClass(), 3);
    const POINT c = field->FieldCentre();
    double angle = -1, focus = -1;
    field->PointToValues(c.x, c.y, &angle, &focus);
    EXPECT_EQ(angle, 0.25);
    EXPECT_EQ(focus, 0.0);
    // Front, right, back and left on the circle.
    struct Case {
        double dx, dy, angle;
    };
    for (const Case& k : {Case{0, -50, 0.5}, Case{50, 0, 0.25}, Case{0, 50, 0.0}, Case{-50, 0, 0.75}, Case{-30, -30, 0.625}}) {
        field->PointToValues(c.x + k.dx, c.y + k.dy, &angle, &focus);
        EXPECT_NEAR(angle, k.angle, 1e-12) << k.dx << "," << k.dy;
        double x = 0, y = 0;
        field->ValuesToPoint(angle, focus, 0, &x, &y, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
        EXPECT_NEAR(x, c.x + k.dx, 1e-9);
        EXPECT_NEAR(y, c.y + k.dy, 1e-9);
    }
    EXPECT_TRUE(field->IsInsideField(c.x + 50, c.y));
    EXPECT_FALSE(field->IsInsideField(c.x + 36, c.y + 36));
    // The width shows only in pan mode 2 and above focus 0.05.
    double x, y, e1x = -1, e1y, e2x, e2y;
    BOOL shown = TRUE;
    field->ValuesToPoint(0.5, 0.5, 0.1, &x, &y, &e1x, &e1y, &e2x, &e2y, &shown, 0, 0);
    EXPECT_FALSE(shown);
    field->SetPanMode(2);
    field->ValuesToPoint(0.5, 0.05, 0.1, &x, &y, &e1x, &e1y, &e2x, &e2y, &shown, 0, 0);
    EXPECT_FALSE(shown);
    field->ValuesToPoint(0.5, 0.06, 0.25, &x, &y, &e1x, &e1y, &e2x, &e2y, &shown, 0, 0);
    EXPECT_TRUE(shown);
    EXPECT_NEAR(e1x, c.x - 3.0 * std::sqrt(0.5), 1e-9);  // ± 45 degrees around the front, radius 3
    EXPECT_NEAR(e2x, c.x + 3.0 * std::sqrt(0.5), 1e-9);
}

TEST_F(NwSurround, DragSnapsWithinADegreeOfASpeaker) {
    // From 150.6 degrees left, one pixel left ends 0.19 degrees from the back-left speaker at 210.
    for (const auto& [format, snaps] : std::vector<std::pair<int, bool>>{{5, true}, {1, false}}) {
        NwKindsHost host;
        nwPumpAll();
        CNWSurroundCtrl* field = makeField(host, format);
        load(field, 0.5 + 150.6 / 360.0, 1.0, 0.0, 0);
        const POINT press{50, 50};
        host.Down(press);
        EXPECT_EQ(field->GetDragState(), 1);
        host.Move(POINT{49, 50});
        if (snaps) EXPECT_DOUBLE_EQ(part(field, kSurroundAngle), 0.5 + 150.0 / 360.0);
        else EXPECT_NEAR((0.5 - part(field, kSurroundAngle)) * 360.0, -150.195, 1e-3);
        EXPECT_EQ(part(field, kSurroundFocus), 1.0);
        POINT cursor{}, pressScreen = press;
        ::GetCursorPos(&cursor);
        host.ClientToScreen(&pressScreen);
        EXPECT_EQ(cursor.x, pressScreen.x);
        host.Up(press);
        EXPECT_EQ(host.GetCursorDisplayCount(), 0);
        EXPECT_EQ(field->FindPart(kSurroundAngle)->GetEditDepth(), 0);
    }
}

TEST_F(NwSurround, CtrlShiftDragMovesOnlyTheFocus) {
    NwKindsHost host;
    nwPumpAll();
    CNWSurroundCtrl* field = makeField(host, 1);
    load(field, 0.3, 0.5, 0.2, 0);
    host.Down(POINT{50, 50});
    host.Move(POINT{60, 50}, MK_LBUTTON | MK_SHIFT | MK_CONTROL);
    EXPECT_EQ(part(field, kSurroundAngle), 0.3);
    EXPECT_EQ(part(field, kSurroundWidth), 0.2);
    EXPECT_NE(part(field, kSurroundFocus), 0.5);
    host.Up(POINT{50, 50});
}

TEST_F(NwSurround, SmallBitmapFieldKeepsMarkersInsideAndColoursThem) {
    registerTestBitmap(kSmallBackground, 50, 50, [](int, int) { return RGB(30, 30, 30); });
    NwKindsHost host;
    topology.GetSurroundConfigPtr()->SetFormat(17);
    auto* field = host.Make<CNWBitmapSurroundCtrl>(static_cast<ITopologyManager*>(&topology), kSmallBackground, 37, 0u);
    EXPECT_EQ(field->GetSizeClass(), 2);
    load(field, 0.5, 1.0, 0.0, 0x2);  // front right excluded
    repaint(host);
    NWCTRLLOOK look{};
    field->FindPart(kSurroundMask)->GetLook(&look);
    const RECT& r = field->GetRect();
    for (const auto& s : field->GetSpeakers()) {
        EXPECT_GE(s.marker.left, r.left);
        EXPECT_GE(s.marker.top, r.top);
        EXPECT_LE(s.marker.right, r.right);
        EXPECT_LE(s.marker.bottom, r.bottom);
        const COLORREF fill = (s.bit & 0x2) ? look.crTextDisabled : RGB(255, 255, 255);
        EXPECT_EQ(hostPixel(host, s.marker.left + 2, s.marker.top + 2), fill) << s.angle;
    }
    load(field, 0.5, 1.0, 0.0, SurroundExclusiveMask(0x4));
    repaint(host);
    const auto& centre = field->GetSpeakers()[0];
    EXPECT_EQ(hostPixel(host, centre.marker.left + 2, centre.marker.top + 2), RGB(0, 255, 64));
}

TEST_F(NwSurround, DoubleClickOutsideTheCircleResetsNothing) {
    NwKindsHost host;
    nwPumpAll();
    CNWSurroundCtrl* field = makeField(host, 17);
    load(field, 0.2, 0.4, 0.1, 0);
    const POINT corner{2, 3}, inside{50, 50};
    host.Down(corner);
    host.Up(corner);
    host.DblClk(corner);
    host.Up(corner);
    EXPECT_EQ(part(field, kSurroundAngle), 0.2);
    EXPECT_EQ(part(field, kSurroundFocus), 0.4);
    EXPECT_EQ(field->GetEditDepth(), 0);
    EXPECT_EQ(host.count("begin:" + std::to_string(field->GetId())), 1);
    EXPECT_EQ(host.count("end:" + std::to_string(field->GetId())), 1);
    // Inside, every part goes back to its default.
    field->FindPart(kSurroundFocus)->SetDefaultValue(1.0);
    host.Down(inside);
    host.Up(inside);
    host.DblClk(inside);
    host.Up(inside);
    EXPECT_EQ(part(field, kSurroundAngle), 0.5);
    EXPECT_EQ(part(field, kSurroundFocus), 1.0);
    EXPECT_EQ(field->GetEditDepth(), 0);
    EXPECT_EQ(field->FindPart(kSurroundFocus)->GetEditDepth(), 0);
}

TEST_F(NwSurround, KeypadPlacesTheSourceOrTogglesSpeakers) {
    NwKindsHost host;
    CNWSurroundCtrl* field = makeField(host, 5);  // front left, front right, back left, back right
    load(field, 0.3, 0.3, 0.0, 0);
    field->MoveToSpeaker(8, TRUE);  // no centre speaker: with toggle nothing
    EXPECT_EQ(part(field, kSurroundAngle), 0.3);
    EXPECT_EQ(field->GetMask(), 0u);
    field->MoveToSpeaker(8, FALSE);
    EXPECT_EQ(part(field, kSurroundAngle), 0.5);
    EXPECT_EQ(part(field, kSurroundFocus), 1.0);
    field->MoveToSpeaker(2, FALSE);  // back centre missing too: straight behind
    EXPECT_EQ(part(field, kSurroundAngle), 1.0);
    field->MoveToSpeaker(1, FALSE);  // back left at 210
    EXPECT_DOUBLE_EQ(part(field, kSurroundAngle), 0.5 + 150.0 / 360.0);
    field->MoveToSpeaker(9, FALSE);  // front right at 30
    EXPECT_DOUBLE_EQ(part(field, kSurroundAngle), 0.5 - 30.0 / 360.0);
    field->MoveToSpeaker(5, FALSE);
    EXPECT_EQ(part(field, kSurroundAngle), 0.0);
    EXPECT_EQ(part(field, kSurroundFocus), 0.0);
    field->MoveToSpeaker(7, TRUE);
    EXPECT_EQ(field->GetMask(), 0x1u);
    field->MoveToSpeaker(4, TRUE);  // no side left
    EXPECT_EQ(field->GetMask(), 0x1u);
    // Host commands through the site: activate clicks, steps are refused.
    host.SetFocusControl(field, FALSE);
    EXPECT_FALSE(host.SendValueCommand(kNWCmdStepUp));
    EXPECT_TRUE(host.SendValueCommand(kNWCmdActivate));
    EXPECT_EQ(host.count("clicked:" + std::to_string(field->GetId())), 1);
}

TEST_F(NwSurround, SpeakerMenuShowsExclusionAndFreezes) {
    NwKindsHost host;
    CNWSurroundCtrl* field = makeField(host, 17);
    load(field, 0.5, 1.0, 0.0, 0x2);  // front right excluded
    HMENU menu = ::CreatePopupMenu();
    ::AppendMenuW(menu, MF_STRING, 1, u"Reset");
    field->FillContextMenu(-1, menu);
    ASSERT_EQ(::GetMenuItemCount(menu), 7);  // Reset, separator, five speakers in angle order
    WCHAR text[64] = {};
    ::GetMenuStringW(menu, 2, text, 64, MF_BYPOSITION);
    CString expected;
    expected.Format(LoadResString(16199), LoadResString(16218));  // centre at 0 comes first
    EXPECT_EQ(CString(text), expected);
    EXPECT_EQ(::GetMenuState(menu, 16092, MF_BYCOMMAND) & (MF_CHECKED | MF_GRAYED), 0u);
    EXPECT_EQ(::GetMenuState(menu, 16093, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));  // right
    ::DestroyMenu(menu);

    field->OnSpeakerCommand(16093);
    EXPECT_EQ(field->GetMask(), 0u);
    field->OnSpeakerCommand(16096);  // front left, last in angle order
    EXPECT_EQ(field->GetMask(), 0x1u);

    field->SetLfeOnly(TRUE);
    EXPECT_TRUE(field->IsLfeOnly());
    menu = ::CreatePopupMenu();
    field->FillContextMenu(0, menu);
    EXPECT_EQ(::GetMenuState(menu, 16094, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
    EXPECT_EQ(::GetMenuState(menu, 16094, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    ::DestroyMenu(menu);
    field->OnSpeakerCommand(16092);  // frozen
    EXPECT_TRUE(field->IsLfeOnly());
    // The right button brings the host's menu, with the menu state shown while it is open.
    host.fillMenu = [&](CNWControl*, HMENU m) { field->FillContextMenu(-1, m); };
    host.RUp(POINT{10, 10});
    EXPECT_EQ(host.menuOpenSeen, 1);
    EXPECT_EQ(field->GetMenuState(nullptr), 0);
}

TEST_F(NwSurround, LfeOnlyLastsWhileTheFormatHasAnLfe) {
    NwKindsHost host;
    CNWSurroundCtrl* field = makeField(host, 17);
    load(field, 0.5, 1.0, 0.0, 0x4);
    EXPECT_TRUE(field->HasLfe());
    field->SetLfeOnly(TRUE);
    repaint(host);
    EXPECT_TRUE(field->IsLfeOnly());
    // LFE only freezes dragging.
    host.Down(POINT{50, 50});
    host.Move(POINT{60, 50});
    EXPECT_EQ(part(field, kSurroundAngle), 0.5);
    host.Up(POINT{50, 50});
    topology.GetSurroundConfigPtr()->SetFormat(5);
    EXPECT_FALSE(field->HasLfe());
    repaint(host);
    EXPECT_FALSE(field->IsLfeOnly());
    EXPECT_EQ(field->GetMask(), 0x4u);  // the mask put aside
    EXPECT_EQ(field->GetSpeakers().size(), 4u);
    // The width's default follows the format's front opening.
    EXPECT_DOUBLE_EQ(field->FindPart(kSurroundWidth)->GetDefaultValue(), 60.0 / 360.0);
}

TEST_F(NwSurround, LevelLabelsInDecibels) {
    CString label(u"old");
    FormatSurroundLevel(10.0, &label);
    EXPECT_EQ(label, CString(u"12.0 "));
    FormatSurroundLevel(0.0, &label);
    EXPECT_EQ(label, CString(LoadResString(16229)));
    FormatSurroundLevel(0.5, &label);
    EXPECT_EQ(label, CString(u"-6.0 "));
    FormatSurroundLevel(1e-9, &label);  // below -144 dB: left as it was
    EXPECT_EQ(label, CString(u"-6.0 "));
    FormatSurroundLevel(0.9999999, &label);
    EXPECT_EQ(label, CString(u"0.0 "));
}

TEST_F(NwSurround, TipTextNamesTheValues) {
    NwKindsHost host;
    CNWSurroundCtrl* field = makeField(host, 17);
    field->SetName(CString(u"Pan"));
    load(field, 0.25, 0.5, 0.125, 0);  // the host formats values with three decimals
    CString tip;
    field->GetTipText(&tip);
    CString expected;
    expected.Format(LoadResString(16216), u"0.250", u"0.500", u"0.125", u"0.500");
    EXPECT_EQ(tip, CString(u"Pan") + expected);
}

TEST_F(NwSurround, PlainFieldDrawsCircleSpotAndIndicators) {
    NwKindsHost host;
    CNWSurroundCtrl* field = makeField(host, 17);
    load(field, 0.5, 1.0, 0.0, 0);
    field->FindPart(kSurroundFocus)->SetIndicatorColor(RGB(0, 0, 255));
    field->FindPart(kSurroundFocus)->ShowIndicator(1);
    repaint(host);
    const POINT c = field->FieldCentre();
    EXPECT_EQ(hostPixel(host, c.x, c.y), RGB(23, 103, 113));
    // The source at the front, inset 1.5: a 3 × 3 spot without corners around (c.x, top + 1.5).
    double x, y;
    field->ValuesToPoint(0.5, 1.0, 0, &x, &y, nullptr, nullptr, nullptr, nullptr, nullptr, 1.5, 1.5);
    const int sx = static_cast<int>(x - 1.5), sy = static_cast<int>(y - 1.5);
    EXPECT_EQ(hostPixel(host, sx + 1, sy + 1), RGB(110, 255, 110));
    EXPECT_EQ(hostPixel(host, sx + 1, sy), RGB(110, 255, 110));
    EXPECT_NE(hostPixel(host, sx, sy), RGB(110, 255, 110));
    // The focus indicator: 5 × 5, 2 pixels in from the top-right corner.
    EXPECT_EQ(hostPixel(host, 100 - 2 - 3, 4), RGB(0, 0, 255));
    EXPECT_NE(hostPixel(host, 4, 4), RGB(0, 0, 255));
    field->EnableInput(0);
    repaint(host);
    EXPECT_EQ(hostPixel(host, c.x, c.y), RGB(49, 48, 57));
}

// Speaker icons: each bitmap's four quadrants in colours of their own, so that the copy shows
// which bitmap was drawn and how it was mirrored.
constexpr UINT kIconIds[] = {16034, 16035, 16036, 16037, 16038, 16039, 16040, 16041, 16110, 16111};
COLORREF iconColour(UINT id, int quadrant) {
    return RGB(40 + static_cast<int>(id % 200), 20 + quadrant * 60, 7);
}
constexpr UINT kBackground = 39401;

void registerSurroundBitmaps() {
    registerTestBitmap(kBackground, 300, 300, [](int, int) { return RGB(30, 30, 30); });
    for (UINT id : kIconIds) {
        registerTestBitmap(id, 20, 20, [id](int x, int y) { return iconColour(id, (x < 10 ? 0 : 1) + (y < 10 ? 0 : 2)); });
    }
    for (UINT id : {16042u, 16043u, 16044u, 16045u, 16046u}) {
        registerTestBitmap(id, 5, 5, [](int, int) { return RGB(250, 250, 250); });
    }
}

TEST_F(NwSurround, IconsFollowTheAngleBands) {
    struct Band {
        double angle;
        UINT on, off;
        int mirror;
    };
    for (const Band& b : {Band{0, 16034, 16035, 0}, Band{350, 16034, 16035, 0}, Band{16, 16037, 16036, 0},
                          Band{45, 16039, 16038, 0}, Band{60, 16111, 16110, 0}, Band{90, 16041, 16040, 0},
                          Band{120, 16111, 16110, 2}, Band{135, 16039, 16038, 2}, Band{150, 16037, 16036, 2},
                          Band{180, 16034, 16035, 2}, Band{210, 16037, 16036, 3}, Band{225, 16039, 16038, 3},
                          Band{240, 16111, 16110, 3}, Band{270, 16041, 16040, 1}, Band{300, 16111, 16110, 1},
                          Band{315, 16039, 16038, 1}, Band{330, 16037, 16036, 1}}) {
        UINT id = 0;
        int mirror = -1;
        CNWBitmapSurroundCtrl::SpeakerIconFor(b.angle, false, &id, &mirror);
        EXPECT_EQ(id, b.on) << b.angle;
        EXPECT_EQ(mirror, b.mirror) << b.angle;
        CNWBitmapSurroundCtrl::SpeakerIconFor(b.angle, true, &id, &mirror);
        EXPECT_EQ(id, b.off) << b.angle;
    }
}

TEST_F(NwSurround, LargeBitmapFieldDrawsIconsLabelsAndSpeakerClicks) {
    registerSurroundBitmaps();
    NwKindsHost host;
    host.MoveWindow(100, 100, 320, 320, TRUE);
    nwPumpAll();
    topology.GetSurroundConfigPtr()->SetFormat(35);  // speakers in eight angle bands
    auto* field = host.Make<CNWBitmapSurroundCtrl>(static_cast<ITopologyManager*>(&topology), kBackground, 223, 0u);
    EXPECT_EQ(field->GetSizeClass(), 3);
    EXPECT_EQ(field->GetRect().right, 299);
    EXPECT_DOUBLE_EQ(field->FindPart(kSurroundWidth)->GetDefaultValue(), 60.0 / 360.0);
    EXPECT_EQ(field->FindPart(kSurroundFocus)->GetDefaultValue(), 1.0);
    load(field, 0.5, 1.0, 0.0, 0x400);  // side right excluded
    // Between them these formats put a speaker in every angle band of the icons.
    for (std::int32_t format : {24, 14, 18, 9, 35}) {
        topology.GetSurroundConfigPtr()->SetFormat(format);
        repaint(host);
        for (const auto& s : field->GetSpeakers()) {
            UINT id = 0;
            int mirror = 0;
            CNWBitmapSurroundCtrl::SpeakerIconFor(s.angle, (s.bit & 0x400) != 0, &id, &mirror);
            const int cx = (s.marker.left + s.marker.right) / 2, cy = (s.marker.top + s.marker.bottom) / 2;
            // The drawn top-left quadrant comes from the quadrant the mirroring brings there.
            EXPECT_EQ(hostPixel(host, cx - 9, cy - 9), iconColour(id, mirror)) << format << " at " << s.angle;
        }
    }
    field->InvalidateSelf();
    const auto& speakers = field->GetSpeakers();
    ASSERT_EQ(speakers.size(), 8u);
    // Levels: the front centre, where the source is, at 0 dB; the excluded speaker silent.
    EXPECT_EQ(field->GetLevelLabel(0), CString(u"0.0 "));
    EXPECT_EQ(field->GetLevelLabel(2), CString(LoadResString(16229)));  // 80 degrees: third
    EXPECT_EQ(field->GetLevelLabel(1), CString(LoadResString(16229)));

    // A click on a speaker's marker toggles its bit; a double-click solos it and a second one
    // restores the mask.
    const auto& front = speakers[0];
    POINT p{(front.marker.left + front.marker.right) / 2, (front.marker.top + front.marker.bottom) / 2};
    host.Down(p);
    EXPECT_EQ(field->GetPressedSpeaker(), 0);
    EXPECT_EQ(field->GetDragState(), 0);
    host.Up(p);
    EXPECT_EQ(field->GetMask(), 0x404u);
    host.DblClk(p);
    EXPECT_EQ(field->GetMask(), SurroundExclusiveMask(0x4));
    host.Up(p);
    EXPECT_EQ(field->GetMask(), SurroundExclusiveMask(0x4));  // the release of a double-click toggles nothing
    repaint(host);
    EXPECT_EQ(hostPixel(host, p.x - 11, p.y - 11), RGB(0, 255, 64));  // the solo marker's ground
    EXPECT_EQ(hostPixel(host, p.x - 9, p.y - 9), iconColour(16034, 0));
    host.Down(p);
    host.Up(p);  // an exclusive mask freezes single clicks
    EXPECT_EQ(field->GetMask(), SurroundExclusiveMask(0x4));
    host.DblClk(p);
    host.Up(p);
    EXPECT_EQ(field->GetMask(), 0x400u);
    EXPECT_EQ(field->GetEditDepth(), 0);

    // A Shift-click in the field puts the source there.
    const POINT c = field->FieldCentre();
    host.Down(POINT{c.x + 40, c.y}, MK_LBUTTON | MK_SHIFT);
    host.Up(POINT{c.x + 40, c.y}, MK_SHIFT);
    EXPECT_DOUBLE_EQ(field->FindPart(kSurroundAngle)->GetValue(), 0.25);
    EXPECT_NEAR(field->FindPart(kSurroundFocus)->GetValue(), 40.0 / 111.5, 1e-12);
}

}  // namespace

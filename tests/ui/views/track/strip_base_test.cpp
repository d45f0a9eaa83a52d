// The strip base: the widget order read from the settings file, the strip-state record written
// and read back (the bytes by hand, every version, cut at every byte), the size states and their
// buttons, the view hints, the hit areas, the top-area drag threshold, widening the name area as
// one undo step, the meter rectangle, the strip menu and the control menu of an archived track.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <QBuffer>
#include <QImage>

#include <span>

#include "foundation/persist/legacy_file.h"
#include "foundation/settings/reg_key.h"
#include "resources/bitmaps.h"
#include "tests/support/registry_folder.h"
#include "ui/framework/app/product_reg_key.h"
#include "ui/framework/controls/draw_helpers.h"
#include "platform/com/memory_stream.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/views/track/strip_view_fixture.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/nw_meter.h"

namespace strip_test {
namespace {

using StripTest = StripViewTest;
using platform::com::ComPtr;

// The record of a strip as the program writes it, byte by byte.
std::vector<std::uint8_t> RecordBytes(std::uint32_t version, std::uint32_t height, std::uint32_t state,
                                      std::uint32_t trackFlag = 0) {
    std::vector<std::uint8_t> v = {0xC0, 0xF1, 0x5C, 0xB4, 0xB2, 0x7C, 0xD4, 0x11,
                                   0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1};
    PutWord(v, version);
    const std::uint32_t size = version <= 1 ? 20 : version == 2 ? 36 : version == 3 ? 40 : 60;
    PutWord(v, size);
    PutWord(v, 1);                                                  // visible
    for (std::uint8_t b : {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}) v.push_back(b);  // scale 1.0
    PutWord(v, height);
    PutWord(v, state);
    if (version >= 2) {
        PutWord(v, 2);   // meter flags: display-flag bit 0 stored in bit 1
        PutWord(v, 3);   // tap
        PutWord(v, 24);  // range in decibels: index 4
        PutWord(v, 5);   // mode
    }
    if (version >= 3)
        PutWord(v, 0);  // playback meters off
    if (version >= 4) {
        PutWord(v, 3);  // display flags as held
        PutWord(v, trackFlag);
        for (int i = 0; i < 3; ++i) PutWord(v, 0);
    }
    return v;
}

// A horizontal meter of a given thickness.
class StripMeter final : public CNWMeterCtrl {
public:
    StripMeter(CNWControlSite* site, int thickness) : CNWMeterCtrl(site) { m_rect = RECT{0, 0, 50, thickness}; }
    int GetMeterLength() override { return 50; }
    void Draw(CDC*) override {}
};

TEST_F(StripTest, WidgetOrderIsReadOnlyWhenEveryKeyNamesAWidget) {
    CBaseApp app(u"Vexil", u"4.0");
    app.SetIniFile(u"STRIPS.INI", u"Options");
    struct Case {
        std::vector<const char16_t*> keys;
        std::vector<TVWidgetId> want;
    } cases[] = {
        {{u"VOLUME", u"fx", u"Pan", u"inputgain"}, {kWidgetVolume, kWidgetFx, kWidgetPan, kWidgetInputGain}},
        // Three of four keys, an unknown name, a name without a widget: the default order.
        {{u"pan", u"volume", u"Trim"}, {kWidgetVolume, kWidgetPan, kWidgetTrim, kWidgetFx}},
        {{u"pan", u"volume", u"Trim", u"Drums"}, {kWidgetVolume, kWidgetPan, kWidgetTrim, kWidgetFx}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) {
            CString key;
            key.Format(u"W%d", i);
            app.WriteIniString(key.GetString(), i < static_cast<int>(c.keys.size()) ? c.keys[i] : nullptr,
                               u"Audio Widgets");
        }
        TestStrip strip(1, view, doc.get());
        ASSERT_TRUE(strip.Create(nullptr, u"strip", WS_CHILD, RECT{0, 0, 100, 18}, view, 900));
        EXPECT_EQ(strip.GetWidgetOrder(), c.want);
        strip.DestroyWindow();
    }
}

// Every strip holds the shared strip font: the first one made names its face from the
// settings ("FontTVStrip", else the program's own face), the last one gone deletes it. The
// first strip also measures the header icon picture that the kinds lay their icon out by.
TEST_F(StripTest, StripsHoldTheSharedFontNamedInTheSettingsAndMeasureTheHeaderIcon) {
    const struct {
        const char16_t* setting;  // null: no value in the settings
        const char16_t* face;
    } cases[] = {{u"Liberation Serif", u"Liberation Serif"}, {nullptr, u"DejaVu Sans"}};
    // A header icon picture of another size, for this test only.
    const std::span<const unsigned char> own = resources::bitmapPng(757);
    ASSERT_FALSE(own.empty());
    const std::vector<unsigned char> kept(own.begin(), own.end());
    QImage wide(21, 9, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(wide.save(&buffer, "PNG"));
    for (const auto& c : cases) {
        vexil_test::ScopedRegistryFolder registry;
        if (c.setting) {
            CMeklaRegKey app(nullptr, 1, kRegRootCurrentUser, FALSE);
            app.SetString(u"FontTVStrip", c.setting);
        }
        view->DestroyAllStrips();
        ASSERT_EQ(CTVStripBase::InstanceCount(), 0);
        EXPECT_EQ(GetSharedStripFont(), nullptr);
        resources::registerBitmap(757, std::span<const unsigned char>(
                                           reinterpret_cast<const unsigned char*>(png.constData()),
                                           static_cast<std::size_t>(png.size())));
        view->Build(doc.get());
        resources::registerBitmap(757, kept);
        const HFONT font = GetSharedStripFont();
        ASSERT_NE(font, nullptr);
        LOGFONTW lf{};
        ASSERT_NE(::GetObjectW(font, sizeof lf, &lf), 0);
        EXPECT_EQ(std::u16string(lf.lfFaceName), std::u16string(c.face));
        EXPECT_EQ(CTVStripBase::GetHeaderIconSize().cx, 21);
        EXPECT_EQ(CTVStripBase::GetHeaderIconSize().cy, 9);
        EXPECT_EQ(CTVStripBase::GetHeaderIconHalfHeight(), 5);
    }
    // The program's own picture again, measured by the next first strip.
    view->DestroyAllStrips();
    EXPECT_EQ(GetSharedStripFont(), nullptr);
    view->Build(doc.get());
    EXPECT_EQ(CTVStripBase::GetHeaderIconSize().cx, 16);
    EXPECT_EQ(CTVStripBase::GetHeaderIconSize().cy, 14);
}

TEST_F(StripTest, StateRecordIsWrittenAsTheBytesByHand) {
    TestStrip* strip = view->Strip(0);
    strip->SetStripSizeState(SIZE{200, 40}, kStripUserSized);
    MemFile out;
    ASSERT_TRUE(strip->SaveState(out.file.get()));
    std::vector<std::uint8_t> want = RecordBytes(4, 40, 3);
    // What this strip holds: meter flags 1 (display flags 2), tap 0, 60 dB, mode 1, playback on,
    // display flags 2, no track flag.
    std::vector<std::uint8_t> tail;
    for (std::uint32_t w : {1u, 0u, 60u, 1u, 1u, 2u, 0u, 0u, 0u, 0u})
        PutWord(tail, w);
    std::copy(tail.begin(), tail.end(), want.begin() + 44);
    EXPECT_EQ(out.Bytes().size(), 84u);
    EXPECT_EQ(out.Bytes(), want);
}

TEST_F(StripTest, StateRecordVersionsRestoreWhatTheyHold) {
    for (std::uint32_t version = 1; version <= 4; ++version) {
        TestStrip* strip = view->Strip(1);
        strip->SetMeterRange(2);
        strip->SetMeterDisplayFlags(2);
        strip->SetMeterMode(1);
        strip->SetPlaybackMeters(TRUE, FALSE);
        MemFile in(RecordBytes(version, 50, 3, 1));
        ASSERT_TRUE(strip->LoadState(in.file.get())) << version;
        EXPECT_EQ(in.Position(), static_cast<std::int64_t>(RecordBytes(version, 50, 3).size()));
        EXPECT_EQ(strip->GetStripSize().cy, 50);
        EXPECT_EQ(strip->GetSizeState(), 3);
        EXPECT_EQ(strip->GetMeterRange(), version >= 2 ? 4 : 2) << version;
        EXPECT_EQ(strip->GetMeterTap(), version >= 2 ? 3 : 0) << version;
        EXPECT_EQ(strip->GetMeterMode(), version >= 2 ? 5 : 1) << version;
        // Version 2 exchanges the two display-flag bits; version 4 stores them as held.
        EXPECT_EQ(strip->GetMeterDisplayFlags(), version == 1 ? 2 : version < 4 ? 1 : 3) << version;
        EXPECT_EQ(strip->ArePlaybackMetersOn(), version >= 3 ? FALSE : TRUE) << version;
        EXPECT_EQ(strip->GetTrackFlag(), version >= 4 ? TRUE : FALSE) << version;
        strip->SetTrackFlag(FALSE);
    }
    // A newer, longer record is read to its end.
    std::vector<std::uint8_t> newer = RecordBytes(4, 60, 3);
    newer[16] = 5;
    newer[20] = 68;
    for (int i = 0; i < 8; ++i) newer.push_back(0xEE);
    newer.push_back(0x42);  // the next record's first byte
    MemFile in(newer);
    ASSERT_TRUE(view->Strip(2)->LoadState(in.file.get()));
    EXPECT_EQ(in.Position(), static_cast<std::int64_t>(newer.size() - 1));
}

TEST_F(StripTest, ForeignOrCutStateRecordsLeaveTheStripAndTheFileAsTheyWere) {
    TestStrip* strip = view->Strip(0);
    strip->SetStripSizeState(SIZE{200, 33}, kStripUserSized);
    std::vector<std::uint8_t> foreign = RecordBytes(4, 70, 3);
    foreign[0] ^= 1;
    MemFile other(foreign);
    EXPECT_FALSE(strip->LoadState(other.file.get()));
    EXPECT_EQ(other.Position(), 0);
    const std::vector<std::uint8_t> whole = RecordBytes(4, 70, 2);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        MemFile in(std::vector<std::uint8_t>(whole.begin(), whole.begin() + cut));
        EXPECT_FALSE(strip->LoadState(in.file.get())) << cut;
        EXPECT_EQ(in.Position(), 0) << cut;
        EXPECT_EQ(strip->GetStripSize().cy, 33) << cut;
        EXPECT_EQ(strip->GetSizeState(), kStripUserSized) << cut;
    }
    // A size past the bytes left is a cut record too.
    std::vector<std::uint8_t> lying = whole;
    lying[20] = 0xFF;
    lying[21] = 0xFF;
    MemFile in(lying);
    EXPECT_FALSE(strip->LoadState(in.file.get()));
    EXPECT_EQ(in.Position(), 0);
    EXPECT_EQ(strip->GetStripSize().cy, 33);
}

TEST_F(StripTest, SizeStatesSetTheButtonsAndTheNormalSize) {
    TestStrip* strip = view->Strip(0);
    EXPECT_EQ(strip->SetStripSizeState(SIZE{200, 10}, kStripUserSized), kStripMinimized);
    EXPECT_EQ(strip->GetStripSize().cy, 18);
    EXPECT_TRUE(strip->GetMinimizeButton()->IsRestoreShown());
    EXPECT_FALSE(strip->GetMaximizeButton()->IsRestoreShown());
    strip->SetStripSizeState(SIZE{200, 60}, kStripUserSized);
    EXPECT_EQ(strip->GetNormalSize().cy, 60);
    // Two enlargements in a row keep the size from before the first.
    strip->SetStripSizeState(SIZE{200, 80}, kStripEnlarged);
    strip->SetStripSizeState(SIZE{200, 90}, kStripEnlarged);
    EXPECT_EQ(strip->GetNormalSize().cy, 60);
    strip->SetStripSizeState(SIZE{200, 120}, kStripMaximized);
    EXPECT_TRUE(strip->GetMaximizeButton()->IsRestoreShown());
    EXPECT_FALSE(strip->GetMinimizeButton()->IsRestoreShown());
}

TEST_F(StripTest, ViewHintsReachTheStripsOfTheirObject) {
    // Hint 5 for track 2 repaints its name control only; hint 26 recolours every name control.
    const COLORREF before = view->Strip(0)->name->GetBackgroundColor();
    view->Strip(0)->name->SetColors(0, RGB(1, 2, 3));
    doc->UpdateAllViews(nullptr, 26, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(-1)));
    EXPECT_NE(view->Strip(0)->name->GetBackgroundColor(), RGB(1, 2, 3));
    EXPECT_EQ(view->Strip(0)->name->GetBackgroundColor(), view->Strip(1)->name->GetBackgroundColor());
    (void)before;
    // A renamed track shows its new name once hint 5 reaches its strip.
    CTrack* track = doc->GetTrackById(2);
    track->SetName(CString(u"Bass"));
    doc->UpdateAllViews(nullptr, 5, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(2)));
    EXPECT_EQ(view->Strip(1)->GetName(), CString(u"Bass"));
    // An unnamed track shows its numbered default name.
    EXPECT_EQ(view->Strip(2)->GetName(), CString(u"Track 3"));
}

TEST_F(StripTest, HitAreasFollowTheBordersTheNameAndTheBands) {
    TestStrip* strip = view->Strip(0);
    ASSERT_EQ(manager.SetRowHeight(0, 0, 60, kStripUserSized), S_OK);
    view->LayoutStrips(TRUE, 0, FALSE, FALSE);
    stripPump();
    const RECT name = strip->name->GetRect();
    struct Case {
        POINT p;
        int area;
    } cases[] = {
        {{100, 0}, kAreaTopBorder},       {{100, 2}, kAreaTopBorder},
        {{100, 57}, kAreaBottomBorder},   {{100, 56}, kAreaBody},
        {{name.right - 2, 8}, kAreaNameGrip}, {{name.right + 3, 8}, kAreaNameGrip},
        {{name.left + 3, 8}, kAreaNameText},  {{150, 4}, kAreaTop},
        {{150, 16}, kAreaHeader},         {{60, 30}, kAreaBody},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strip->HitTestArea(c.p), c.area) << c.p.x << "," << c.p.y;
    strip->SetTopRectEnabled(FALSE);
    EXPECT_EQ(strip->HitTestArea(POINT{150, 4}), kAreaHeader);
}

TEST_F(StripTest, TopAreaDragStartsAfterFourPixels) {
    TestStrip* strip = view->Strip(0);
    ASSERT_EQ(manager.SetRowHeight(0, 0, 60, kStripUserSized), S_OK);
    view->LayoutStrips(TRUE, 0, FALSE, FALSE);
    stripPump();
    Press(strip, QPoint(150, 4));
    Move(strip, QPoint(153, 4));
    EXPECT_TRUE(view->drags.empty());
    Move(strip, QPoint(154, 4));
    EXPECT_EQ(view->drags, (std::vector<CTVStripBase*>{strip}));
    Release(strip, QPoint(154, 4));
    // The empty header band starts a drag at once.
    Press(strip, QPoint(120, 16));
    EXPECT_EQ(view->drags.size(), 2u);
    Release(strip, QPoint(120, 16));
}

TEST_F(StripTest, WideningTheNameIsClampedAndStoredForAllStripsAsOneStep) {
    TestStrip* strip = view->Strip(0);
    const RECT name = strip->name->GetRect();
    const int minimum = 3 * CTVStripBase::GetAverageCharWidth();
    const int maximum = strip->GetMinimizeButton()->GetRect().left - name.left;
    const std::size_t steps = manager.GetUndoCount();
    Press(strip, QPoint(name.right - 2, 8));
    EXPECT_TRUE(strip->name->IsSizing());
    Move(strip, QPoint(name.right + 200, 8));
    SIZE size;
    strip->name->GetSize(&size);
    EXPECT_EQ(size.cx, maximum);
    Move(strip, QPoint(-300, 8));
    strip->name->GetSize(&size);
    EXPECT_EQ(size.cx, minimum);
    Release(strip, QPoint(-300, 8));
    EXPECT_FALSE(strip->name->IsSizing());
    std::int32_t stored = 0;
    ASSERT_EQ(manager.GetNameWidth(0, &stored), S_OK);
    EXPECT_EQ(stored & 0xFFFF, minimum);
    EXPECT_EQ(manager.GetUndoCount(), steps + 1);
    view->Strip(3)->name->GetSize(&size);
    EXPECT_EQ(size.cx, minimum);
}

TEST_F(StripTest, MeterRectangleBelowTheControlsOrAtTheBottomOrNone) {
    TestStrip* strip = view->Strip(0);
    StripMeter meter(strip, 4);
    strip->SetMeter(&meter);
    strip->SetMeterDisplayFlags(0);
    struct Case {
        int height;
        RECT want;
    } cases[] = {
        // Controls reach y 42: a band right below them when it fits.
        {60, {2, 44, 198, 48}},
        // Too short for the band below the controls, tall enough for one at the bottom.
        {46, {2, 40, 198, 44}},
        // 20 pixels are less than 18 + 4 + 1.
        {20, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        strip->MoveWindow(0, 0, 200, c.height, TRUE);
        stripPump();
        RECT r;
        strip->GetMeterRect(&r);
        EXPECT_TRUE(EqualRect(&r, &c.want)) << c.height << ": " << r.left << "," << r.top << "," << r.right << ","
                                            << r.bottom;
    }
    strip->SetMeter(nullptr);
}

TEST_F(StripTest, PressingAMeterResetsTheObjectsMetersInTheOtherViews) {
    struct HintLog final : CView {
        void OnUpdate(CView*, LPARAM hint, CObject* data) override {
            hints.emplace_back(static_cast<int>(hint), reinterpret_cast<std::intptr_t>(data));
        }
        std::vector<std::pair<int, std::intptr_t>> hints;
    };
    auto* other = new HintLog;  // a view deletes itself with its window
    ASSERT_TRUE(other->Create(nullptr, u"other", WS_CHILD, RECT{0, 0, 10, 10}, &top, 77));
    doc->AddView(other);
    TestStrip* strip = view->Strip(0);
    ASSERT_EQ(manager.SetRowHeight(0, 0, 60, kStripUserSized), S_OK);
    view->LayoutStrips(TRUE, 0, FALSE, FALSE);
    auto* meter = new StripMeter(strip, 6);
    const POINT at{4, 46};
    meter->SetPosition(&at, FALSE);
    strip->AddControl(meter, FALSE, FALSE);
    meter->SetVisible(1);  // the kinds switch their meters on
    strip->SetMeter(meter);
    stripPump();
    Press(strip, QPoint(10, 48));
    Release(strip, QPoint(10, 48));
    // The press also makes the strip's track current (hints 23 and 40); the meter reset is one
    // hint 37 for the strip's object.
    std::vector<std::pair<int, std::intptr_t>> resets;
    for (const auto& h : other->hints)
        if (h.first == 37)
            resets.push_back(h);
    EXPECT_EQ(resets, (std::vector<std::pair<int, std::intptr_t>>{{37, 1}}));
    strip->SetMeter(nullptr);
    doc->RemoveView(other);
    other->DestroyWindow();
}

TEST_F(StripTest, MeterMenuChecksTheRangeAndAnswersTheChoice) {
    TestStrip* strip = view->Strip(0);
    StripMeter meter(strip, 4);
    meter.SetRange(3);
    bool checked = false;
    vexil_test::whenModal({[&] {
        QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("&90 dB"));
        if (!menu) return false;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("&42 dB"))
                checked = a->isChecked();
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("&12 dB")) {
                menu->setActiveAction(a);
                a->trigger();
            }
        return true;
    }});
    POINT corner{meter.GetRect().right, meter.GetRect().top};
    ::ClientToScreen(strip->GetSafeHwnd(), &corner);
    EXPECT_EQ(strip->ShowMeterMenu(&meter, corner), 16086u);
    EXPECT_TRUE(checked);
}

TEST_F(StripTest, StripMenuHidesTheStripThroughTheView) {
    TestStrip* strip = view->Strip(1);
    vexil_test::whenModal({[] {
        QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("Show &Meters"));
        if (!menu) return false;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("&Hide Strip")) {
                menu->setActiveAction(a);
                a->trigger();
                return true;
            }
        return false;
    }});
    QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint(120, 16));
    stripPump();
    EXPECT_FALSE(strip->IsStripVisible());
    EXPECT_FALSE(strip->IsWindowVisible());
    // Strip 2 moved up into strip 1's place.
    EXPECT_EQ(ViewPixel(100, 20), kHeaderColour);
    RECT r;
    view->Strip(2)->GetWindowRect(&r);
    POINT tl{r.left, r.top};
    ::ScreenToClient(view->GetSafeHwnd(), &tl);
    EXPECT_EQ(tl.y, 18);
}

TEST_F(StripTest, AnArchivedTracksVolumeHasNoControlMenu) {
    TestStrip* strip = view->Strip(0);
    vexil_test::FakeWidgetConnectionFactory factory;
    ASSERT_EQ(strip->fader->AttachParam(u"Volume", 0.5, 0.0, &CONNTYPE_STRIP, &CONTAINER_TRACK, 1, &kFaderKind,
                                        u"Vol", 0),
              S_OK);
    ASSERT_EQ(manager.SetRowHeight(0, 0, 60, kStripUserSized), S_OK);
    view->LayoutStrips(TRUE, 0, FALSE, FALSE);
    stripPump();
    // Archived: the right click opens no menu (no modal loop runs, nothing is left open).
    doc->GetTrackById(1)->GetStrip().archived = TRUE;
    QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint(10, 30));
    stripPump();
    EXPECT_EQ(vexil_test::visibleTopLevel<QMenu>(), nullptr);
    EXPECT_EQ(strip->GetFocusControl(), strip->fader);
    // Not archived: the control's menu opens at the control's bottom-right corner.
    doc->GetTrackById(1)->GetStrip().archived = FALSE;
    bool shown = false;
    QPoint at;
    vexil_test::whenModal({[&] {
        QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("&Write Value"));
        if (!menu) return false;
        shown = true;
        at = menu->pos();
        menu->close();
        return true;
    }});
    QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint(10, 30));
    stripPump();
    EXPECT_TRUE(shown);
    POINT corner{strip->fader->GetRect().right, strip->fader->GetRect().bottom};
    ::ClientToScreen(strip->GetSafeHwnd(), &corner);
    EXPECT_EQ(at, QPoint(corner.x, corner.y));
}

// The menu of a track's mute control offers the mute-button item: the track mute's the swap to
// the automation mute, a mixer mute's the swap back.
TEST_F(StripTest, MuteControlMenusCarryTheMuteButtonItem) {
    TestStrip* strip = view->Strip(0);
    vexil_test::FakeWidgetConnectionFactory factory;
    const GUID mixerMute = platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A");
    ASSERT_EQ(manager.SetRowHeight(0, 0, 60, kStripUserSized), S_OK);
    view->LayoutStrips(TRUE, 0, FALSE, FALSE);
    stripPump();
    struct Case {
        const GUID* kind;
        QString item;
    } const cases[] = {
        {&kFaderKind, QStringLiteral("Mute &Button Works the Automation Mute")},
        {&mixerMute, QStringLiteral("Mute &Button Works the Track Mute")},
    };
    for (const Case& c : cases) {
        TestFader fader(strip, strip);
        const SIZE size{40, 16};
        const POINT at{60, 30};
        fader.SetSize(&size, FALSE);
        fader.SetPosition(&at, FALSE);
        strip->AddControl(&fader, TRUE, FALSE);
        ASSERT_EQ(fader.AttachParam(u"Mute", 0.0, 0.0, &CONNTYPE_STRIP, &CONTAINER_TRACK, 1, c.kind, u"Mute", 0), S_OK);
        QStringList items;
        vexil_test::whenModal({[&items] {
            QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("&Write Value"));
            if (!menu) return false;
            for (QAction* a : menu->actions())
                items << a->text();
            menu->close();
            return true;
        }});
        QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint(80, 38));
        stripPump();
        EXPECT_TRUE(items.contains(c.item)) << items.join(u'|').toStdString();
        EXPECT_EQ(items.filter(QStringLiteral("Mute &Button")).size(), 1);
        strip->RemoveControl(&fader);
    }
}

// The strip menu's "Track Layers" switches the track's own clip-layers flag: a second strip of
// the same track shows it, the menu checks it, and choosing it again clears it.
TEST_F(StripTest, StripMenuSwitchesTheTracksClipLayers) {
    TestStrip* strip = view->Strip(1);
    CTrack* track = doc->GetTrackById(strip->GetObjectId());
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->LayersOn(), 0);
    bool wasChecked = true;
    const vexil_test::ModalStep choose =
        chooseStripMenuItem(QStringLiteral("Show &Meters"), QStringLiteral("Track &Layers"), &wasChecked);
    vexil_test::whenModal({choose});
    QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint(120, 16));
    stripPump();
    EXPECT_FALSE(wasChecked);
    EXPECT_EQ(track->LayersOn(), 1);
    EXPECT_TRUE(strip->GetTrackFlag());
    TestStrip other(strip->GetObjectId(), view, doc.get());
    EXPECT_TRUE(other.GetTrackFlag());

    vexil_test::whenModal({choose});
    QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint(120, 16));
    stripPump();
    EXPECT_TRUE(wasChecked);
    EXPECT_EQ(track->LayersOn(), 0);
    EXPECT_FALSE(other.GetTrackFlag());
}

}  // namespace
}  // namespace strip_test

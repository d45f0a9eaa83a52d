// The strips' effects-chain control over a chain of named plug-ins: stepping through the items
// with the keyboard, the bypass lamps clicked through the strip's window, the empty-chain text in
// both layouts, the grey cover of a bypassed chain and MIDI chains without lamps, read from the
// chain and from the painted pixels; in a MIDI track strip, a double-clicked effect opens its
// property window and the Delete key that removes the effect closes it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "audio/graph/surround_config.h"
#include "audio/plugins/managers/plugin_managers.h"
#include "audio/plugins/ui/chain_insert_rules.h"
#include "platform/media/filter_mapper.h"
#include "platform/media/media_sample.h"
#include "tests/support/fake_fx_chain.h"
#include "tests/support/kept_app_messages.h"
#include "ui/framework/app/base_app.h"
#include "interfaces/effect_props_views.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/ole_drop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "ui/shell/shell_state.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/quick_delete_dlg.h"
#include "ui/commands/selection.h"
#include "tests/ui/views/track/strip_view_fixture.h"
#include "tests/ui/views/track/track_strip_fixture.h"
#include "ui/commands/track_commands.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/track/tv_drop_target.h"
#include "ui/views/track/tv_fx_chain.h"
#include "ui/views/track/tv_fx_drag_record.h"
#include "ui/views/track/tv_audio_track_strip.h"
#include "ui/views/track/tv_midi_track_strip.h"
#include "ui/views/track/tv_send_buttons.h"

// Qt names a keyword "slots": its headers come after the fakes that use the word.
#include <QMimeData>

namespace strip_test {
namespace {

struct ChainColours final : IScreenColorTable {
    // The text colours stand out; every other entry is a mid grey-green of its own.
    COLORREF GetColorFromTable(int index) override {
        if (index == 74)
            return RGB(255, 0, 0);
        if (index == 76)
            return RGB(0, 0, 255);
        return RGB(100 + index % 40, 140, 100);
    }
};

constexpr GUID kChainClassA = platform::com::guidOf("0C0E1A01-0000-4000-8000-000000000001");

class FxChainControlTest : public StripViewTest {
public:
    void SetUp() override {
        SetScreenColorTable(&colours);
        StripViewTest::SetUp();
        strip = view->Strip(0);
        ASSERT_EQ(manager.SetRowHeight(0, 0, 120, kStripUserSized), S_OK);
        view->LayoutStrips(TRUE, 0, FALSE, FALSE);
        stripPump();
        line = TVStripFontHeight() + 1;
    }
    void TearDown() override {
        if (control) {
            strip->RemoveControl(control);
            delete control;
        }
        StripViewTest::TearDown();
        SetScreenColorTable(nullptr);
    }
    void AddEffect(const char16_t* name) {
        FxChainRecord record;
        record.clsid = kChainClassA;
        const std::u16string text(name);
        text.copy(reinterpret_cast<char16_t*>(record.name), text.size());
        ASSERT_EQ(chain.LoadPlugIn(record, chain.GetPlugInCount(), 0), S_OK);
    }
    // A chain control two lines high (list layout) or one wide row, on the strip's body.
    CTVFXChainControl* Make(int kind = CTVFXChainControl::kAudioChain, BOOL row = FALSE) {
        control = new CTVFXChainControl(strip, strip, doc.get(), view);
        control->SetRowLayout(row);
        const SIZE size{row ? 280 : 150, row ? line + 4 : 2 * line + line / 2};
        const POINT at{4, kTop};
        control->SetSize(&size, FALSE);
        control->SetPosition(&at, FALSE);
        control->SetChain(&chain, kind, TRUE);
        strip->AddControl(control, TRUE, FALSE);
        return control;
    }
    COLORREF Pixel(int x, int y) {
        strip->InvalidateRect(nullptr, TRUE);
        stripPump();
        HDC dc = ::GetDC(strip->GetSafeHwnd());
        const COLORREF c = ::GetPixel(dc, x, y);
        ::ReleaseDC(strip->GetSafeHwnd(), dc);
        return c;
    }
    // How many pixels of a rectangle have a colour (text edges are blended: near it counts).
    int CountColour(const RECT& r, COLORREF colour) {
        auto near = [colour](COLORREF c) {
            auto d = [](int a, int b) { return a > b ? a - b : b - a; };
            return d(c & 0xFF, colour & 0xFF) + d((c >> 8) & 0xFF, (colour >> 8) & 0xFF) +
                       d((c >> 16) & 0xFF, (colour >> 16) & 0xFF) <
                   24;
        };
        strip->InvalidateRect(nullptr, TRUE);
        stripPump();
        HDC dc = ::GetDC(strip->GetSafeHwnd());
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += near(::GetPixel(dc, x, y));
        ::ReleaseDC(strip->GetSafeHwnd(), dc);
        return n;
    }
    static QPoint Centre(const RECT& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

    static constexpr int kTop = 30;
    int line = 0;
    ChainColours colours;
    vexil_test::FakeFxChain chain;
    TestStrip* strip = nullptr;
    CTVFXChainControl* control = nullptr;
};

TEST_F(FxChainControlTest, SelectNextWalksThreeEffectsThroughTwoLines) {
    AddEffect(u"Echo");
    AddEffect(u"Gate");
    AddEffect(u"Tape");
    CTVFXChainControl* c = Make();
    ASSERT_EQ(c->GetVisibleCount(), 2);
    struct Step {
        BOOL moved;
        int current;
        int top;
    };
    const Step steps[] = {{TRUE, 0, 0}, {TRUE, 1, 0}, {TRUE, 2, 1}, {FALSE, 2, 1}};
    for (const Step& s : steps) {
        EXPECT_EQ(c->SelectNext(), s.moved);
        EXPECT_EQ(c->GetCurrentIndex(), s.current);
        EXPECT_EQ(c->GetTopIndex(), s.top);
    }
    // Back past the first item leaves none current.
    EXPECT_TRUE(c->SelectPrevious());
    EXPECT_TRUE(c->SelectPrevious());
    EXPECT_EQ(c->GetCurrentIndex(), 0);
    EXPECT_TRUE(c->SelectPrevious());
    EXPECT_EQ(c->GetCurrentIndex(), -1);
    EXPECT_EQ(c->GetTopIndex(), 0);

    // The same through the keyboard of the focused control.
    strip->SetFocus();
    strip->SetFocusControl(c, FALSE);
    QTest::keyClick(Widget(strip), Qt::Key_Down);
    stripPump();
    EXPECT_EQ(c->GetCurrentIndex(), 0);
}

// The scroll arrows are pictures of the controls' list (bitmap 763), drawn with its white left
// out: in the list layout the up arrow at the arrows' top-left while the chain can scroll back and
// the down arrow 11 pixels above the bottom while it can scroll forward; in the row layout the
// left arrow at the arrows' left and the right arrow from their middle, 2 pixels down. A click on
// the row's right half steps forward, on its left half back.
TEST_F(FxChainControlTest, ScrollArrowsAreTheControlPicturesWhereTheChainCanScroll) {
    AddEffect(u"Echo");
    AddEffect(u"Gate");
    AddEffect(u"Tape");
    ASSERT_NE(CTVControl::ControlImages(), nullptr);
    int cx = 0, cy = 0;
    ASSERT_TRUE(ImageList_GetIconSize(CTVControl::ControlImages(), &cx, &cy));
    EXPECT_EQ(cx, 9);
    EXPECT_EQ(ImageList_GetImageCount(CTVControl::ControlImages()), 8);
    const COLORREF ink = RGB(0, 0, 0);
    auto inked = [&](int x, int y) { return Pixel(x, y) == ink; };

    CTVFXChainControl* c = Make();
    ASSERT_EQ(c->GetVisibleCount(), 2);
    const RECT a = c->GetArrowsRect();
    const int downTop = c->GetRect().bottom - 11;
    ASSERT_TRUE(c->CanScrollForward());
    ASSERT_FALSE(c->CanScrollBack());
    // The down arrow: its widest row 2 pixels into the picture, its point 3 rows lower.
    EXPECT_TRUE(inked(a.left + 1, downTop + 2));
    EXPECT_TRUE(inked(a.left + 4, downTop + 5));
    EXPECT_FALSE(inked(a.left + 1, downTop + 5)) << "white of the picture left out";
    EXPECT_NE(Pixel(a.left + 1, downTop + 5), RGB(255, 255, 255));
    EXPECT_FALSE(inked(a.left + 4, a.top + 3)) << "no up arrow";
    for (int i = 0; i < 3; ++i)
        c->SelectNext();
    ASSERT_TRUE(c->CanScrollBack());
    // The up arrow: its point 3 rows into the picture, its widest row at 6.
    EXPECT_TRUE(inked(a.left + 4, a.top + 3));
    EXPECT_TRUE(inked(a.left + 1, a.top + 6));
    EXPECT_EQ(inked(a.left + 4, downTop + 5), c->CanScrollForward() != FALSE);
    strip->RemoveControl(control);
    delete control;
    control = nullptr;

    c = Make(CTVFXChainControl::kAudioChain, TRUE);
    ASSERT_EQ(c->GetVisibleCount(), 2);
    const RECT r = c->GetArrowsRect();
    const int middle = (r.left + r.right) / 2, top = r.top + 2;
    ASSERT_TRUE(c->CanScrollForward());
    ASSERT_FALSE(c->CanScrollBack());
    // The right arrow: its tallest column 2 pixels into the picture, its point at column 5.
    EXPECT_TRUE(inked(middle + 2, top + 1));
    EXPECT_TRUE(inked(middle + 5, top + 4));
    EXPECT_FALSE(inked(r.left + 3, top + 4)) << "no left arrow";
    Press(strip, QPoint(middle + 4, top + 4));
    Release(strip, QPoint(middle + 4, top + 4));
    EXPECT_EQ(c->GetCurrentIndex(), 0);
    for (int i = 0; i < 2; ++i)
        c->SelectNext();
    ASSERT_TRUE(c->CanScrollBack());
    // The left arrow: its point at column 3, its tallest column at 6.
    EXPECT_TRUE(inked(r.left + 3, top + 4));
    EXPECT_TRUE(inked(r.left + 6, top + 1));
    Press(strip, QPoint(r.left + 2, top + 4));
    Release(strip, QPoint(r.left + 2, top + 4));
    EXPECT_EQ(c->GetCurrentIndex(), 1);
}

// A click on an effect's lamp toggles its bypass and tells the project's other views (hint 24).
TEST_F(FxChainControlTest, LampClickTogglesTheEffectsBypass) {
    struct HintLog final : CView {
        void OnUpdate(CView*, LPARAM hint, CObject* data) override {
            if (hint == 24)
                bypassHints.push_back(reinterpret_cast<std::intptr_t>(data));
        }
        std::vector<std::intptr_t> bypassHints;
    };
    auto* other = new HintLog;  // a view deletes itself with its window
    ASSERT_TRUE(other->Create(nullptr, u"other", WS_CHILD, RECT{0, 0, 10, 10}, &top, 77));
    doc->AddView(other);
    AddEffect(u"Echo");
    AddEffect(u"Gate");
    CTVFXChainControl* c = Make();
    const RECT lamp = c->GetItemLampRect(1);
    ASSERT_FALSE(IsRectEmpty(&lamp));
    EXPECT_GT(CountColour(lamp, RGB(0, 255, 0)), 0);
    Press(strip, Centre(lamp));
    Release(strip, Centre(lamp));
    EXPECT_TRUE(chain.IsPlugInBypassed(1));
    EXPECT_FALSE(chain.IsPlugInBypassed(0));
    EXPECT_EQ(c->GetCurrentIndex(), 1);
    EXPECT_EQ(CountColour(lamp, RGB(0, 255, 0)), 0);
    EXPECT_EQ(other->bypassHints, (std::vector<std::intptr_t>{-1}));
    Press(strip, Centre(lamp));
    Release(strip, Centre(lamp));
    EXPECT_FALSE(chain.IsPlugInBypassed(1));
    EXPECT_EQ(other->bypassHints, (std::vector<std::intptr_t>{-1, -1}));
    doc->RemoveView(other);
    other->DestroyWindow();

    // In the list layout a click anywhere on an item's line hits it.
    const RECT item = c->GetItemRect(0);
    EXPECT_EQ(c->HitTestItem(POINT{item.right + 3, item.top + 1}), 0);
}

TEST_F(FxChainControlTest, EmptyChainShowsTheEmptyTextInBothLayouts) {
    const COLORREF empty = colours.GetColorFromTable(76);
    const COLORREF label = colours.GetColorFromTable(74);
    for (const BOOL row : {FALSE, TRUE}) {
        SCOPED_TRACE(row ? "row" : "list");
        CTVFXChainControl* c = Make(CTVFXChainControl::kAudioChain, row);
        const RECT text{c->GetLabelRect().right, kTop, 4 + (row ? 280 : 150), kTop + line};
        EXPECT_GT(CountColour(text, empty), 0);
        EXPECT_GT(CountColour(c->GetLabelRect(), label), 0);
        strip->RemoveControl(control);
        delete control;
        control = nullptr;
    }
    // With effects the label shows only in the row layout.
    AddEffect(u"Echo");
    CTVFXChainControl* c = Make();
    EXPECT_EQ(CountColour(c->GetLabelRect(), label), 0);
    EXPECT_EQ(CountColour(c->GetItemRect(0), empty), 0);
    EXPECT_EQ(c->GetPreferredSize(), 3);
    c->SetRowLayout(TRUE);
    EXPECT_EQ(c->GetPreferredSize(), 5);
    EXPECT_GT(CountColour(c->GetLabelRect(), label), 0);
}

TEST_F(FxChainControlTest, BypassedChainIsCoveredGreyAndMidiChainsHaveNoLamps) {
    AddEffect(u"Echo");
    CTVFXChainControl* c = Make();
    const RECT lamp = c->GetItemLampRect(0);
    const int green = CountColour(lamp, RGB(0, 255, 0));
    EXPECT_GT(green, 0);
    chain.chainBypassed = TRUE;
    EXPECT_EQ(CountColour(lamp, RGB(0, 255, 0)), 0);  // the lamp is shaded too
    const COLORREF shaded = Pixel(Centre(lamp).x(), Centre(lamp).y());
    EXPECT_LT((shaded >> 8) & 0xFF, 255u);  // green blended towards grey
    EXPECT_GT(shaded & 0xFF, 0u);
    chain.chainBypassed = FALSE;

    c->SetChain(&chain, CTVFXChainControl::kMidiChain, TRUE);
    EXPECT_EQ(CountColour(lamp, RGB(0, 255, 0)), 0);
}

// The chain's own menu on a right click (and no control menu after it): the item texts with
// their states, read from the open menu, and one item chosen when asked.
struct ChainMenuItem {
    QString text;
    bool enabled;
    bool checked;
};
std::vector<ChainMenuItem> RightClickChain(CWnd* strip, QPoint at, const QString& choose = QString()) {
    std::vector<ChainMenuItem> items;
    vexil_test::whenModal({[&items, choose] {
        QMenu* menu = vexil_test::visibleTopLevel<QMenu>();
        if (!menu)
            return false;
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            items.push_back({a->isSeparator() ? QStringLiteral("-") : a->text(), a->isEnabled(), a->isChecked()});
            if (!choose.isEmpty() && a->text() == choose && a->isEnabled())
                chosen = a;
        }
        if (chosen) {
            menu->setActiveAction(chosen);
            chosen->trigger();
        } else {
            menu->close();
        }
        return true;
    }});
    QTest::mouseClick(platform::ui::qt::widgetOf(strip->GetSafeHwnd()), Qt::RightButton, {}, at);
    stripPump();
    return items;
}

TEST_F(FxChainControlTest, ContextMenuDeletesTheEffectUnderThePointAndBypassesTheChain) {
    AddEffect(u"Echo");
    AddEffect(u"Gate");
    CTVFXChainControl* c = Make();
    const QString del = QStringLiteral("&Delete Effect"), bypass = QStringLiteral("&Bypass All Effects");
    std::vector<ChainMenuItem> items = RightClickChain(strip, Centre(c->GetItemRect(1)));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].text, del);
    EXPECT_TRUE(items[0].enabled);
    EXPECT_EQ(items[1].text, QStringLiteral("-"));
    EXPECT_EQ(items[2].text, bypass);
    EXPECT_FALSE(items[2].checked);
    // The test effects have no editor of their own.
    EXPECT_EQ(items[3].text, QStringLiteral("Effect &Properties..."));
    EXPECT_FALSE(items[3].enabled);

    // Bypass switches the whole chain, which the control then shades, and back.
    const RECT lamp = c->GetItemLampRect(0);
    ASSERT_GT(CountColour(lamp, RGB(0, 255, 0)), 0);
    RightClickChain(strip, Centre(c->GetItemRect(0)), bypass);
    EXPECT_TRUE(chain.chainBypassed);
    EXPECT_EQ(CountColour(lamp, RGB(0, 255, 0)), 0);
    items = RightClickChain(strip, Centre(c->GetItemRect(0)), bypass);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_TRUE(items[2].checked);
    EXPECT_FALSE(chain.chainBypassed);

    // Delete removes the effect under the point.
    auto effectAt = [this](int index) {
        IUnknown* effect = nullptr;
        EXPECT_EQ(chain.GetPlugIn(index, &effect), S_OK);
        if (effect)
            effect->Release();  // the chain keeps its own reference
        return effect;
    };
    const IUnknown* echo = effectAt(0);
    RightClickChain(strip, Centre(c->GetItemRect(1)), del);
    ASSERT_EQ(chain.GetPlugInCount(), 1);
    EXPECT_EQ(effectAt(0), echo);
    // Below the lines of effects nothing is under the point: Delete is grey.
    const QPoint below((c->GetRect().left + c->GetRect().right) / 2, c->GetRect().bottom - 1);
    ASSERT_EQ(c->HitTestItem(POINT{below.x(), below.y()}), -1);
    items = RightClickChain(strip, below, del);
    ASSERT_FALSE(items.empty());
    EXPECT_FALSE(items[0].enabled);
    EXPECT_EQ(chain.GetPlugInCount(), 1);

    // A MIDI chain's menu only deletes.
    c->SetChain(&chain, CTVFXChainControl::kMidiChain, TRUE);
    items = RightClickChain(strip, Centre(c->GetItemRect(0)));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, del);

    // While recording there is no menu, only a beep.
    shell::SetTransportRecording(TRUE);
    const unsigned beeps = platform::ui::beepCount();
    QTest::mouseClick(Widget(strip), Qt::RightButton, {}, Centre(c->GetItemRect(0)));
    stripPump();
    shell::SetTransportRecording(FALSE);
    EXPECT_EQ(vexil_test::visibleTopLevel<QMenu>(), nullptr);
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
    EXPECT_EQ(chain.GetPlugInCount(), 1);
}

// The program object, keeping the messages shown.
using ChainMessageApp = vexil_test::KeptAppMessages;

// Right-clicks the strip and chooses `item` in the chain menu's popup `list`, as a user does
// with the keyboard once the menu is open.
void PickFromChainList(TestStrip* strip, QPoint at, const QString& list, const QString& item) {
    auto open = [](const QString& text) -> QMenu* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
                for (QAction* a : m->actions())
                    if (a->text() == text)
                        return m;
        return nullptr;
    };
    vexil_test::whenModal({[=] {
                               QMenu* m = open(list);
                               if (!m)
                                   return false;
                               for (QAction* a : m->actions())
                                   if (a->text() == list)
                                       m->setActiveAction(a);
                               QTest::keyClick(m, Qt::Key_Right);
                               return true;
                           },
                           [=] {
                               QMenu* m = open(item);
                               if (!m)
                                   return false;
                               for (QAction* a : m->actions())
                                   if (a->text() == item)
                                       m->setActiveAction(a);
                               QTest::keyClick(m, Qt::Key_Return);
                               return true;
                           }});
    QTest::mouseClick(platform::ui::qt::widgetOf(strip->GetSafeHwnd()), Qt::RightButton, {}, at);
    stripPump();
}

TEST_F(FxChainControlTest, TheMenuInsertsFromThePlugInListAtThePointAndTheSurroundLimitRefusesOnSixSpeakers) {
    constexpr CLSID kFlanger = platform::com::guidOf("0C0E1A01-0000-4000-8000-0000000000F1");
    const std::vector<platform::media::FilterPinType> pins = {{false, MEDIATYPE_Audio, GUID_NULL},
                                                          {true, MEDIATYPE_Audio, GUID_NULL}};
    ASSERT_EQ(platform::media::RegisterFilter(kFlanger, u"Flanger", 0x200000, pins), S_OK);
    ASSERT_EQ(platform::media::RegisterFilter(kSurroundLimitedClsid, u"Limited", 0x200000, pins), S_OK);
    CAudioPlugInManager& plugIns = CAudioPlugInManager::GetInstance();
    ASSERT_TRUE(plugIns.EnumeratePlugIns());
    ASSERT_EQ(plugIns.GetCount(), 2u);
    // Both run in real time, as the engine's inventory marks its effects.
    plugIns.GetAt(0)->realTime = 1;
    plugIns.GetAt(1)->realTime = 1;
    ChainMessageApp app;
    AddEffect(u"Echo");
    AddEffect(u"Gate");
    CTVFXChainControl* c = Make();
    const QString list = QStringLiteral("Audio Effects");
    auto classes = [this] {
        std::vector<CLSID> out;
        for (std::int32_t i = 0; i < chain.GetPlugInCount(); ++i) {
            FxChainRecord record;
            EXPECT_EQ(chain.GetRecord(i, &record), S_OK);
            out.push_back(record.clsid);
        }
        return out;
    };
    // The pixels of the second line, which shows Gate until the insertion moves it down.
    auto lineTwo = [&] {
        std::vector<COLORREF> out;
        const RECT r = c->GetItemRect(1);
        strip->InvalidateRect(nullptr, TRUE);
        stripPump();
        HDC dc = ::GetDC(strip->GetSafeHwnd());
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                out.push_back(::GetPixel(dc, x, y));
        ::ReleaseDC(strip->GetSafeHwnd(), dc);
        return out;
    };
    const std::vector<COLORREF> gate = lineTwo();

    // On Gate: the new effect goes before it, named as the menu showed it, and becomes current.
    PickFromChainList(strip, Centre(c->GetItemRect(1)), list, QStringLiteral("Flanger"));
    EXPECT_EQ(classes(), (std::vector<CLSID>{kChainClassA, kFlanger, kChainClassA}));
    ASSERT_EQ(chain.offered.size(), 1u);
    EXPECT_STREQ(chain.offered[0].name, "Flanger");
    EXPECT_EQ(chain.offered[0].rackSynth, 0u);
    EXPECT_EQ(c->GetCurrentIndex(), 1);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_NE(lineTwo(), gate) << "the second line shows the new effect";
    EXPECT_TRUE(app.messageIds.empty());

    // A surround bus of a six-channel project refuses the limited plug-in with a message.
    CSurroundConfig surround;
    ASSERT_EQ(surround.SetFormat(15), S_OK);
    ASSERT_EQ(surround.GetChannelCount(), 6u);
    vexil_test::FakeTopologyManager& topology = factory.last->topology;
    topology.surroundConfig = &surround;
    topology.surroundBuses.insert(strip->GetObjectId());
    const QPoint below((c->GetRect().left + c->GetRect().right) / 2, c->GetRect().bottom - 1);
    ASSERT_EQ(c->HitTestItem(POINT{below.x(), below.y()}), -1);
    PickFromChainList(strip, below, list, QStringLiteral("Limited"));
    EXPECT_EQ(chain.GetPlugInCount(), 3);
    EXPECT_EQ(chain.offered.size(), 1u) << "never offered to the chain";
    EXPECT_EQ(app.messageIds, (std::vector<UINT>{18488}));

    // Fewer channels take it, at the end below the lines; so does a node that hosts soft synths
    // on six channels, without a message.
    ASSERT_EQ(surround.SetFormat(1), S_OK);
    ASSERT_LT(surround.GetChannelCount(), 6u);
    PickFromChainList(strip, below, list, QStringLiteral("Limited"));
    ASSERT_EQ(chain.GetPlugInCount(), 4);
    EXPECT_EQ(classes().back(), kSurroundLimitedClsid);
    EXPECT_EQ(c->GetCurrentIndex(), 3);
    ASSERT_EQ(surround.SetFormat(15), S_OK);
    topology.surroundBuses.clear();
    PickFromChainList(strip, below, list, QStringLiteral("Limited"));
    EXPECT_EQ(chain.GetPlugInCount(), 5);
    EXPECT_EQ(app.messageIds.size(), 1u);

    topology.surroundConfig = nullptr;
    platform::media::UnregisterFilter(kFlanger);
    platform::media::UnregisterFilter(kSurroundLimitedClsid);
    plugIns.EnumeratePlugIns();
    EXPECT_EQ(plugIns.GetCount(), 0u);
}

TEST_F(FxChainControlTest, DeleteAsksTheQuickDeleteDialogOnlyWithASelection) {
    AddEffect(u"Echo");
    AddEffect(u"Gate");
    AddEffect(u"Tape");
    CTVFXChainControl* c = Make();
    ASSERT_TRUE(c->SelectNext());
    // Nothing selected: the current effect goes without a question and the key is passed on.
    EXPECT_EQ(c->StepValue(kNWCmdDelete), FALSE);
    EXPECT_EQ(chain.GetPlugInCount(), 2);
    EXPECT_EQ(c->GetCurrentIndex(), 0);

    CTrkEvtSelection selection(doc->GetSeq(), doc.get());
    selection.SelectTrack(strip->GetObjectId(), TRUE, 0, static_cast<std::uint32_t>(-1));
    ASSERT_TRUE(selection.IsAnyTrackSelected());
    doc->selection = &selection;
    auto answer = [](int button, int toggle) {
        vexil_test::whenModal({[button, toggle] {
            HWND d = dialog_input::FindEditDialog(CQuickDeleteDlg::kRemove);
            if (!d)
                return false;
            if (toggle)
                dialog_input::ClickEditDialogButton(d, toggle);
            dialog_input::ClickEditDialogButton(d, button);
            return true;
        }});
    };
    // Cancel changes nothing and keeps the key.
    answer(IDCANCEL, 0);
    EXPECT_EQ(c->StepValue(kNWCmdDelete), TRUE);
    EXPECT_EQ(chain.GetPlugInCount(), 2);
    // The effect option cleared: the effect stays.
    answer(IDOK, CQuickDeleteDlg::kRemove);
    c->StepValue(kNWCmdDelete);
    EXPECT_EQ(chain.GetPlugInCount(), 2);
    // Asked again with the effect option set, through the Delete key of the focused control.
    answer(IDOK, CQuickDeleteDlg::kRemove);
    strip->SetFocus();
    strip->SetFocusControl(c, FALSE);
    ASSERT_TRUE(c->SelectNext());
    QTest::keyClick(Widget(strip), Qt::Key_Delete);
    stripPump();
    EXPECT_EQ(chain.GetPlugInCount(), 1);
    CQuickDeleteDlg::SetShared(TRUE, TRUE);
    doc->selection = nullptr;
}

// Drags with the mouse from a point of one strip to a point of another (or the same) strip, as
// the window layer's drag loop sees it: the strip pressed on holds the mouse, so the way is
// given in its coordinates. With Ctrl, the key is held down through the whole gesture.
void DragBetween(TestStrip* from, QPoint press, TestStrip* to, QPoint release, bool ctrl) {
    QWidget* widget = platform::ui::qt::widgetOf(from->GetSafeHwnd());
    POINT there{release.x(), release.y()};
    to->ClientToScreen(&there);
    from->ScreenToClient(&there);
    const QPoint at(there.x, there.y);
    const Qt::KeyboardModifiers keys = ctrl ? Qt::ControlModifier : Qt::NoModifier;
    if (ctrl) {
        QTest::keyPress(widget, Qt::Key_Control);
        stripPump();
    }
    vexil_test::whenModal({[=] {
                               // Out of the pressed item first: only then does the drag begin.
                               QTest::mouseMove(widget, QPoint(press.x(), press.y() + 40));
                               return true;
                           },
                           [=] {
                               QTest::mouseMove(widget, at);
                               return true;
                           },
                           [=] {
                               QTest::mouseRelease(widget, Qt::LeftButton, keys, at);
                               return true;
                           }});
    QTest::mousePress(widget, Qt::LeftButton, keys, press);
    stripPump();
    if (ctrl) {
        QTest::keyRelease(widget, Qt::Key_Control);
        stripPump();
    }
}

constexpr GUID kChainClassB = platform::com::guidOf("0C0E1A01-0000-4000-8000-000000000002");
constexpr GUID kChainClassC = platform::com::guidOf("0C0E1A01-0000-4000-8000-000000000003");

std::vector<CLSID> ChainClasses(vexil_test::FakeFxChain& chain) {
    std::vector<CLSID> out;
    for (std::int32_t i = 0; i < chain.GetPlugInCount(); ++i) {
        FxChainRecord record;
        EXPECT_EQ(chain.GetRecord(i, &record), S_OK);
        out.push_back(record.clsid);
    }
    return out;
}

TEST_F(FxChainControlTest, CtrlDragOntoAnotherEffectCopiesItWithItsSettingsAndADropOnItselfChangesNothing) {
    vexil_test::FakeFxPlugIn* echo = chain.Add(kChainClassA, {7, 1, 9});
    chain.Add(kChainClassB, {2});
    chain.Add(kChainClassC, {3});
    CTVFXChainControl* c = Make();
    ASSERT_EQ(c->GetVisibleCount(), 2);
    ASSERT_EQ(strip->GetDropTarget()->GetTargetControl(), c);

    // Let go over the dragged effect itself: nothing moves and nothing is copied.
    DragBetween(strip, Centre(c->GetItemRect(0)), strip, Centre(c->GetItemRect(0)), false);
    EXPECT_EQ(ChainClasses(chain), (std::vector<CLSID>{kChainClassA, kChainClassB, kChainClassC}));
    EXPECT_EQ(c->GetCurrentIndex(), 0);
    EXPECT_FALSE(doc->IsModified());

    // Ctrl held: a copy goes before the effect dropped on, carries the source's settings and
    // becomes current; the source keeps its own.
    DragBetween(strip, Centre(c->GetItemRect(0)), strip, Centre(c->GetItemRect(1)), true);
    EXPECT_EQ(ChainClasses(chain), (std::vector<CLSID>{kChainClassA, kChainClassA, kChainClassB, kChainClassC}));
    EXPECT_EQ(c->GetCurrentIndex(), 1);
    ASSERT_NE(chain.PlugInAt(1), nullptr);
    EXPECT_NE(chain.PlugInAt(1), echo);
    EXPECT_EQ(chain.PlugInAt(1)->state, (std::vector<std::uint8_t>{7, 1, 9}));
    EXPECT_EQ(chain.PlugInAt(1)->loads, 1);
    EXPECT_EQ(echo->state, (std::vector<std::uint8_t>{7, 1, 9}));
    ASSERT_EQ(chain.offered.size(), 1u);
    EXPECT_NE(chain.offered[0].instanceId, GUID_NULL) << "a copy is a new instance";
    EXPECT_TRUE(doc->IsModified());

    // Without Ctrl the effect moves within the chain: let go below the lines it goes to the end
    // and stays current.
    doc->SetModifiedFlag(FALSE);
    const QPoint below((c->GetRect().left + c->GetRect().right) / 2, c->GetRect().bottom - 2);
    ASSERT_EQ(c->HitTestItem(POINT{below.x(), below.y()}), -1);
    DragBetween(strip, Centre(c->GetItemRect(0)), strip, below, false);
    EXPECT_EQ(ChainClasses(chain), (std::vector<CLSID>{kChainClassA, kChainClassB, kChainClassC, kChainClassA}));
    EXPECT_EQ(chain.PlugInAt(3), echo);
    EXPECT_EQ(c->GetCurrentIndex(), 3);
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(FxChainControlTest, ADragToAnotherStripsChainMovesTheEffectAndAFailedMoveKeepsBoth) {
    ASSERT_EQ(manager.SetRowHeight(0, 1, 100, kStripUserSized), S_OK);
    view->LayoutStrips(TRUE, 0, FALSE, FALSE);
    stripPump();
    vexil_test::FakeFxPlugIn* gate = chain.Add(kChainClassA, {5});
    chain.Add(kChainClassB, {6});
    CTVFXChainControl* c = Make();
    TestStrip* other = view->Strip(1);
    vexil_test::FakeFxChain otherChain;
    otherChain.Add(kChainClassC, {});
    auto* target = new CTVFXChainControl(other, other, doc.get(), view);
    const SIZE size{150, 2 * line + line / 2};
    const POINT at{4, kTop};
    target->SetSize(&size, FALSE);
    target->SetPosition(&at, FALSE);
    target->SetChain(&otherChain, CTVFXChainControl::kAudioChain, TRUE);
    other->AddControl(target, TRUE, FALSE);
    stripPump();
    const QPoint belowTarget((target->GetRect().left + target->GetRect().right) / 2, target->GetRect().bottom - 2);
    ASSERT_EQ(target->HitTestItem(POINT{belowTarget.x(), belowTarget.y()}), -1);

    // Moved below the other chain's effects: it leaves this chain for the end of that one, this
    // control has no current effect any more and the other keeps its own.
    DragBetween(strip, Centre(c->GetItemRect(0)), other, belowTarget, false);
    EXPECT_EQ(ChainClasses(chain), (std::vector<CLSID>{kChainClassB}));
    EXPECT_EQ(ChainClasses(otherChain), (std::vector<CLSID>{kChainClassC, kChainClassA}));
    EXPECT_EQ(otherChain.PlugInAt(1), gate) << "moved, not copied";
    EXPECT_EQ(c->GetCurrentIndex(), -1);
    EXPECT_EQ(target->GetCurrentIndex(), -1);
    EXPECT_EQ(target->GetDropMarkIndex(), -2) << "no mark left after the drop";

    // A chain that refuses the move keeps the effect where it was, and the user is told.
    ChainMessageApp app;
    chain.refuseMoves = true;
    DragBetween(strip, Centre(c->GetItemRect(0)), other, belowTarget, false);
    EXPECT_EQ(ChainClasses(chain), (std::vector<CLSID>{kChainClassB}));
    EXPECT_EQ(ChainClasses(otherChain), (std::vector<CLSID>{kChainClassC, kChainClassA}));
    EXPECT_EQ(c->GetCurrentIndex(), 0);
    ASSERT_EQ(app.messages.size(), 1u);
    EXPECT_NE(app.messages[0].find(u"could not be"), std::u16string::npos);

    other->RemoveControl(target);
    delete target;
    EXPECT_EQ(other->GetDropTarget()->GetTargetControl(), nullptr);
}

// The data a drag of a record carries, as the drop target reads it.
std::unique_ptr<QMimeData> RecordData(std::vector<std::uint8_t> bytes) {
    auto data = std::make_unique<QMimeData>();
    const std::string mime = platform::ui::mimeTypeOfFormat(::RegisterClipboardFormatW(u"VEVOREVE"));
    data->setData(QString::fromStdString(mime),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    return data;
}

TEST_F(FxChainControlTest, DropsOfOtherKindsAndProcessesAreRefusedAndTheMarkFollowsThePointer) {
    chain.Add(kChainClassA, {1});
    chain.Add(kChainClassB, {2});
    CTVFXChainControl* c = Make();
    PlugInRef ref{};
    ASSERT_TRUE(chain.GetPlugInInfo(0, &ref));
    const std::vector<std::uint8_t> own = WriteFxDragRecord(&chain, 0, CTVFXChainControl::kAudioChain, ref, false);
    std::vector<std::uint8_t> foreign = own;
    foreign[0] ^= 0x5A;  // another process's identity
    std::vector<std::uint8_t> cut(own.begin(), own.end() - 4);
    const std::vector<std::uint8_t> midi = WriteFxDragRecord(&chain, 0, CTVFXChainControl::kMidiChain, ref, false);
    PlugInRef wrapped = ref;
    wrapped.adapterCreated = 1;
    const std::vector<std::uint8_t> crossing =
        WriteFxDragRecord(&chain, 0, CTVFXChainControl::kAudioChain, wrapped, true);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        BOOL accepted;
    } cases[] = {
        {"this process's record", own, TRUE},
        {"another process's record", foreign, FALSE},
        {"a cut record", cut, FALSE},
        {"a MIDI chain's record", midi, FALSE},
        {"a wrapped effect from a node of the other kind", crossing, FALSE},
    };
    const POINT onSecond{Centre(c->GetItemRect(1)).x(), Centre(c->GetItemRect(1)).y()};
    for (const Case& k : cases) {
        auto data = RecordData(k.bytes);
        COleDataObject object(data.get());
        EXPECT_EQ(c->CanAcceptDrop(&object), k.accepted) << k.what;
        if (!k.accepted) {
            EXPECT_FALSE(c->OnDrop(&onSecond, &object, DROPEFFECT_MOVE)) << k.what;
        }
    }
    EXPECT_EQ(ChainClasses(chain), (std::vector<CLSID>{kChainClassA, kChainClassB}));

    // Hovering draws a red line over the effect under the pointer, at the top of its item;
    // leaving takes it away.
    auto data = RecordData(own);
    COleDataObject object(data.get());
    const RECT second = c->GetItemRect(1);
    const RECT band{second.left + 2, second.top - 1, second.right - 3, second.top + 2};
    const int before = CountColour(band, RGB(255, 0, 0));
    EXPECT_TRUE(c->OnDragOver(&onSecond, &object));
    EXPECT_EQ(c->GetDropMarkIndex(), 1);
    EXPECT_GT(CountColour(band, RGB(255, 0, 0)), before + (band.right - band.left));
    const POINT outside{c->GetRect().right + 5, c->GetRect().top};
    EXPECT_FALSE(c->OnDragOver(&outside, &object));
    EXPECT_EQ(c->GetDropMarkIndex(), -2);
    EXPECT_EQ(CountColour(band, RGB(255, 0, 0)), before);
}

// The console's property windows as the strips reach them: each show is written down, and each
// close with whether the plug-in still answered then (a freed one would not).
class BinPropsViews final : public IEffectPropsViews {
public:
    BinPropsViews() { SetEffectPropsViews(this); }
    ~BinPropsViews() { SetEffectPropsViews(nullptr); }
    BOOL ShowEffectPropsView(CDocument*, IUnknown* plugin, const PlugInRef*, std::uint32_t kind) override {
        shown.push_back({plugin, kind});
        plugin->Release();  // the call takes over the caller's reference
        return TRUE;
    }
    void CloseEffectPropsViewFor(IUnknown* plugin) override {
        IPersistStream* persist = nullptr;
        const bool answered =
            SUCCEEDED(plugin->QueryInterface(IPersistStream::iid, reinterpret_cast<void**>(&persist)));
        if (persist)
            persist->Release();
        closed.push_back({plugin, answered});
    }
    std::vector<std::pair<IUnknown*, std::uint32_t>> shown;
    std::vector<std::pair<IUnknown*, bool>> closed;
};

class MidiStripBinTest : public track_strip_test::TrackStripTest {
protected:
    // Every MIDI track's effects come from a fake chain.
    vexil_test::FakeFxInserts inserts;
};

TEST_F(MidiStripBinTest, ADoubleClickedEffectOpensItsWindowAndDeleteClosesItBeforeTheEffectGoes) {
    IMidiFxInsert* insert = nullptr;
    ASSERT_TRUE(doc->GetSeq()->GetMidiFxInsert(Track(2)->GetIndex(), &insert, TRUE));
    auto* chain = static_cast<vexil_test::FakeFxChain*>(insert->GetFxChain());
    chain->Add(kChainClassA, {1});
    chain->Add(kChainClassA, {2});
    IUnknown* second = nullptr;
    ASSERT_EQ(chain->GetPlugIn(1, &second), S_OK);
    second->Release();  // the chain keeps it
    BinPropsViews views;
    CTVMidiTrackStrip* strip = MakeStrip<CTVMidiTrackStrip>(2, 300, 160);
    CTVFXChainControl* bin = strip->GetFxChain();
    ASSERT_EQ(bin->GetChain(), chain);
    const RECT item = bin->GetItemRect(1);
    ASSERT_FALSE(::IsRectEmpty(&item));
    // On the name, clear of the lamp and the scroll arrows.
    const QPoint at((item.left + item.right) / 2, (item.top + item.bottom) / 2);

    // A user's double-click: a click, then the second press and its release.
    QTest::mouseClick(Widget(strip), Qt::LeftButton, {}, at);
    QTest::mouseDClick(Widget(strip), Qt::LeftButton, {}, at);
    QTest::mouseRelease(Widget(strip), Qt::LeftButton, {}, at);
    strip_test::stripPump();
    ASSERT_EQ(views.shown.size(), 1u);
    EXPECT_EQ(views.shown[0].first, second);
    EXPECT_EQ(views.shown[0].second, 0u) << "a track's chain";
    EXPECT_EQ(bin->GetCurrentIndex(), 1);

    // The bin's Delete key, the effect current and the bin holding the focus.
    ASSERT_EQ(strip->GetFocusControl(), bin);
    QTest::keyClick(Widget(strip), Qt::Key_Delete);
    strip_test::stripPump();
    ASSERT_EQ(chain->GetPlugInCount(), 1);
    EXPECT_EQ(chain->PlugInAt(0)->state, std::vector<std::uint8_t>{1}) << "the current effect went";
    ASSERT_EQ(views.closed.size(), 1u);
    EXPECT_EQ(views.closed[0].first, second);
    EXPECT_TRUE(views.closed[0].second) << "closed while the bin still held the effect";
}

TEST_F(MidiStripBinTest, ATrackStripsChainMenuIsBuiltAnewAfterThePlugInListsChange) {
    CTVAudioTrackStrip* strip = MakeStrip<CTVAudioTrackStrip>(3, 300, 160);
    CTVFXChainControl* bin = strip->GetFxChain();
    // The fixture's audio tracks keep no effects; the strip's chain control is given one.
    vexil_test::FakeFxChain chain;
    bin->SetChain(&chain, CTVFXChainControl::kAudioChain, TRUE);
    strip->SetInputControlsShown(FALSE);
    strip->RecalcLayout();
    strip_test::stripPump();
    ASSERT_TRUE(bin->IsVisible());
    const RECT r = bin->GetRect();
    const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    auto offersAudioList = [&] {
        for (const ChainMenuItem& item : RightClickChain(strip, at))
            if (item.text == QStringLiteral("Audio Effects"))
                return true;
        return false;
    };
    EXPECT_FALSE(offersAudioList());

    constexpr CLSID kFlanger = platform::com::guidOf("0C0E1A01-0000-4000-8000-0000000000F2");
    ASSERT_EQ(platform::media::RegisterFilter(kFlanger, u"Flanger", 0x200000,
                                              {{false, MEDIATYPE_Audio, GUID_NULL}, {true, MEDIATYPE_Audio, GUID_NULL}}),
              S_OK);
    CAudioPlugInManager& plugIns = CAudioPlugInManager::GetInstance();
    ASSERT_TRUE(plugIns.EnumeratePlugIns());
    ASSERT_EQ(plugIns.GetCount(), 1u);
    plugIns.GetAt(0)->realTime = 1;
    // The menu is kept until the views hear that the lists changed.
    EXPECT_FALSE(offersAudioList());
    strip->OnViewHint(28);
    EXPECT_TRUE(offersAudioList());

    platform::media::UnregisterFilter(kFlanger);
    plugIns.EnumeratePlugIns();
    strip->OnViewHint(28);
    EXPECT_FALSE(offersAudioList());
}

}  // namespace
}  // namespace strip_test

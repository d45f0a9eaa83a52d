// The channel-EQ module of a console bus strip over the real audio topology, whose bus carries
// an effects chain with the real built-in EQ filter: the module binds four bands of five controls
// to the EQ's parameters, the on/off button (real clicks) switches the node's EQ and shows it in
// its check, tip and picture, the curve's menu (real right click, real menu) moves the EQ after
// the effects, resends and opens the EQ's property pages only while the EQ is on, and a band's
// filter-type menu sets the band's type.
#include <gtest/gtest.h>

#include <QMenu>

#include "app/wiring.h"
#include "foundation/text/string_helpers.h"
#include "audio/graph/topology_manager.h"
#include "audio/plugins/chain/effects_bin.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "interfaces/channel_eq.h"
#include "interfaces/effect_props_views.h"
#include "interfaces/media_params.h"
#include "interfaces/plugin_ref.h"
#include "model/seq/seq.h"
#include "tests/app/console_strip_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/commands/track_commands.h"
#include "ui/framework/controls/nw_eq_plot.h"
#include "ui/views/console/effect_props_view.h"
#include "ui/views/console/mixer_bus_strip.h"

namespace {

using namespace console_test;

// The property windows the strip opens: the kinds and class identifiers shown.
class EqPropsViews final : public IEffectPropsViews {
public:
    void CloseEffectPropsViewFor(IUnknown*) override {}
    // Each call is logged instead of opening a window. The plugin arrives with a reference that
    // this call takes over, hence the Release, and TRUE tells the strip that a view was shown.
    BOOL ShowEffectPropsView(CDocument*, IUnknown* plugin, const PlugInRef* ref, std::uint32_t kind) override {
        kinds.push_back(kind);
        // A missing ref is stored as GUID_NULL, so kinds and classes stay the same length and an
        // index in one fits the other.
        classes.push_back(ref ? ref->clsid : GUID_NULL);
        plugin->Release();
        return TRUE;
    }
    std::vector<std::uint32_t> kinds;
    std::vector<GUID> classes;
};

class StripChannelEq : public StripTest {
protected:
    static constexpr std::int32_t kOutputId = 200;

    void SetUp() override {
        StripTest::SetUp();
        ASSERT_EQ(app::RegisterEqFilter(), S_OK);
        // Paired with ReleaseAudRefClock in TearDown, which runs last, after the buses are gone.
        ProgramAudRefClockHook().EnsureAudRefClock();
        ITopologyManager* made = nullptr;
        ASSERT_EQ(CreateTopologyManager(&made, ProjectAudio(), 1), S_OK);
        topology.reset(static_cast<CTopologyManager*>(made));
        // The project holds only a raw pointer here; the fixture owns the topology. TearDown
        // therefore clears the override before it destroys the topology.
        ProjectAudio()->topologyOverride = topology.get();
        // The registration spans only the two CreateBus calls and is switched off again right
        // after them, so both buses are created while it is in force.
        RegisterBusEffectsChains();
        // This local hides the fixture's member of the same name, which holds the strip and stays
        // null until MakeBusStrip.
        IAudioBus* bus = nullptr;
        ASSERT_EQ(topology->CreateBus(IAudioBus::kAuxBus, kStripId, 0, &bus), S_OK);
        ASSERT_EQ(topology->CreateBus(IAudioBus::kOutputBus, kOutputId, 0, &bus), S_OK);
        RegisterBusEffectsChains(false);
        manager.SetModuleState(6, 1);  // one band with the selector
        manager.SetModuleState(7, 1);  // the curve
        // Read the height only after the module states are set, since they decide how tall a strip
        // is. The parent window gets the same height plus a margin.
        frame.area.bottom = manager.GetStripsHeight();
        ::MoveWindow(parent.GetSafeHwnd(), 50, 50, 200, manager.GetStripsHeight() + 20, TRUE);
        // Keep the earlier views so that TearDown can put them back; the global pointer would
        // otherwise outlive the fixture's own object.
        previousViews = GetEffectPropsViews();
        SetEffectPropsViews(&views);
    }
    // The order matters: the views are restored first, then the strip window and its object go,
    // then the topology, and only then the base fixture with the project. The null checks cover a
    // SetUp that stopped early and tests that never made a bus strip.
    void TearDown() override {
        SetEffectPropsViews(previousViews);
        if (strip)
            strip->DestroyWindow();
        bus.reset();
        strips.clear();
        // The buses and their chains go while the project they belong to is still there.
        if (doc)
            ProjectAudio()->topologyOverride = nullptr;
        topology.reset();
        StripTest::TearDown();
        ProgramAudRefClockHook().ReleaseAudRefClock();
    }
    // Maps an EQ filter type to the menu text from the resources, so type 2 gives the text of
    // 17644. The type indexes the table directly and must lie in 0 to 4.
    static QString TypeName(std::int32_t type) {
        static constexpr UINT kTexts[] = {17643, 17642, 17644, 17641, 17645};
        return QString::fromStdU16String(std::u16string(LoadResString(kTexts[type])));
    }

    // The fixture's unique_ptr owns the strip, and the raw pointer is a shorthand for the helpers
    // below, which need this call first. The layout is recalculated and messages are pumped before
    // returning, so that controls have their final rectangles when a test aims the mouse at them.
    CMixerBusStrip* MakeBusStrip() {
        bus = std::make_unique<CMixerBusStrip>(&frame.panes[0], doc, kStripId);
        strip = bus.get();
        EXPECT_TRUE(strip->CreateStrip(&parent, frame.area, 101));
        strip->RecalcLayout();
        Pump();
        return strip;
    }
    // Gives null when the bus is not found, so each test asserts on the result before using it.
    IChannelEq* NodeEq() {
        IAudioBus* node = nullptr;
        EXPECT_EQ(topology->GetBus(kStripId, &node), S_OK);
        return node ? node->GetChannelEq() : nullptr;
    }
    // The click goes to the strip's widget at the control's centre, as a user's would. The fatal
    // assertion only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
    // test as well.
    void Click(CNWControl* c) {
        ASSERT_TRUE(c->IsVisible());
        const POINT at = CentreOf(c);
        QTest::mouseClick(WidgetOf(strip), Qt::LeftButton, {}, QPoint(at.x, at.y));
        Pump();
    }
    // The curve's menu opened with a right click: the state of each item (text, checked,
    // enabled), then the item whose text starts with `choose` chosen (none: the menu closed).
    struct Item {
        QString text;
        bool checked;
        bool enabled;
    };
    // The handler is set up before the right click, because the menu runs modally and has to be
    // driven from inside. The states are copied before anything is chosen, so the result describes
    // the menu as it opened, not the effect of the choice.
    std::vector<Item> CurveMenu(const QString& choose) {
        std::vector<Item> items;
        vexil_test::whenModal({[&] {
            QMenu* m = vexil_test::menuStartingWith(QStringLiteral("EQ &Before Effects"));
            if (!m)
                return false;
            QAction* pick = nullptr;
            for (QAction* a : m->actions()) {
                if (a->isSeparator())
                    continue;
                items.push_back({a->text(), a->isChecked(), a->isEnabled()});
                // The text keeps its ampersand mnemonic, so a prefix has to include it, as in "EQ
                // &After". An empty prefix is ruled out first because every text starts with it.
                if (!choose.isEmpty() && a->text().startsWith(choose))
                    pick = a;
            }
            if (pick) {
                // The item is made active and confirmed with Return, so the choice passes through
                // the menu's own key handling rather than a direct trigger.
                m->setActiveAction(pick);
                QTest::keyClick(m, Qt::Key_Return);
            } else {
                QTest::keyClick(m, Qt::Key_Escape);
            }
            return true;
        }});
        const POINT at = CentreOf(strip->GetEqPlot());
        QTest::mouseClick(WidgetOf(strip), Qt::RightButton, {}, QPoint(at.x, at.y));
        Pump();
        return items;
    }
    // The pointer refers into the given vector, so it is lost when that vector is refilled by
    // another CurveMenu call. Null means that no item has this prefix.
    static const Item* Find(const std::vector<Item>& items, const QString& start) {
        for (const Item& i : items)
            if (i.text.startsWith(start))
                return &i;
        return nullptr;
    }
    QImage Grab(CNWControl* c) {
        const RECT r = c->GetRect();
        // RECT holds edges while QRect takes a width and height: left 10 and right 30 give a width
        // of 20.
        return WidgetOf(strip)->grab(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top)).toImage();
    }

    std::unique_ptr<CTopologyManager> topology;
    std::unique_ptr<CMixerBusStrip> bus;
    CMixerBusStrip* strip = nullptr;
    EqPropsViews views;
    IEffectPropsViews* previousViews = nullptr;
};

TEST_F(StripChannelEq, FourBandsAreBoundToTheNodesEqAndTheButtonSwitchesIt) {
    IChannelEq* eq = NodeEq();
    ASSERT_NE(eq, nullptr);
    MakeBusStrip();
    const auto& bands = strip->GetEqBands();
    ASSERT_EQ(bands.size(), 4u);
    ComPtr<IEqProxy> params;
    ASSERT_EQ(eq->GetEqParams(params.GetAddressOf()), S_OK);
    ComPtr<IMediaParamInfo> info;
    ASSERT_EQ(params->QueryInterface(platform::com::uuidof<IMediaParamInfo>(),
                                     platform::com::ppvArg(info.GetAddressOf())),
              S_OK);
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const auto i = static_cast<std::uint32_t>(b);
        // The parameters lie in blocks of four, one block per kind of control and one slot per
        // band. Band 2 has its gain at 2, frequency at 6, Q at 10, type at 14 and enable at 18.
        const std::pair<CNWControl*, std::uint32_t> controls[] = {
            {bands[b].pGain, i}, {bands[b].pFreq, i + 4}, {bands[b].pQ, i + 8}, {bands[b].pType, i + 12},
            {bands[b].pEnable, i + 16}};
        for (const auto& [control, index] : controls) {
            ASSERT_NE(control, nullptr) << b;
            _MP_PARAMINFO p{};
            ASSERT_EQ(info->GetParamInfo(index, &p), S_OK);
            EXPECT_EQ(control->GetText(), CString(p.szLabel)) << index;
            // The control starts from what the EQ holds.
            float held = -1.0f;
            ASSERT_EQ(params->GetParamValue(static_cast<std::int32_t>(index), &held), S_OK);
            EXPECT_NEAR(control->GetValue(), held, 1e-6) << index;
            EXPECT_NE(strip->GetBinding(control), nullptr) << index;
        }
    }

    // The curve keeps to its module: no shown band control lies under it.
    const RECT plot = strip->GetEqPlot()->GetRect();
    for (const EQBANDREC& band : bands)
        for (CNWControl* c : {band.pGain, band.pFreq, band.pQ, band.pEnable, band.pType}) {
            RECT overlap{};
            const RECT r = c->GetRect();
            // A hidden control may share the curve's area, so only visible ones count.
            // IntersectRect needs the output rectangle even though its content is not used.
            EXPECT_FALSE(c->IsVisible() && ::IntersectRect(&overlap, &plot, &r));
        }

    // Off by default: the button unchecked with the off tip.
    CNWControl* onOff = strip->GetEqOnOff();
    ASSERT_NE(onOff, nullptr);
    // The result reads the other way round from the method's name: S_FALSE is seen while the EQ is
    // off and S_OK once it is on.
    EXPECT_EQ(eq->IsEqBypassed(), S_FALSE);
    EXPECT_LT(onOff->GetValue(), 0.5);
    EXPECT_EQ(onOff->GetText(), CString(u"EQ Off"));
    const QImage offLook = Grab(onOff);

    ASSERT_NO_FATAL_FAILURE(Click(onOff));
    EXPECT_EQ(eq->IsEqBypassed(), S_OK) << "the click switched the node's EQ on";
    EXPECT_GE(onOff->GetValue(), 0.5);
    EXPECT_EQ(onOff->GetText(), CString(u"EQ On"));
    const QImage onLook = Grab(onOff);
    EXPECT_NE(onLook, offLook) << "the button shows its checked picture";

    // A drag on the shown band's gain moves the EQ's parameter.
    CNWControl* gain = bands[0].pGain;
    ASSERT_TRUE(gain->IsVisible());
    float before = 0.0f;
    ASSERT_EQ(params->GetParamValue(0, &before), S_OK);
    const POINT at = CentreOf(gain);
    QWidget* w = WidgetOf(strip);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(at.x, at.y));
    Pump();
    // The pointer moves in steps of 5 through offsets 4, 9, 14, 19 and 24, so the release happens
    // where the last move ended.
    for (int dx = 4; dx <= 24; dx += 5) {
        QTest::mouseMove(w, QPoint(at.x + dx, at.y));
        Pump();
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(at.x + 24, at.y));
    Pump();
    float after = 0.0f;
    ASSERT_EQ(params->GetParamValue(0, &after), S_OK);
    EXPECT_GT(gain->GetValue(), before) << "the drag moved the slider";
    EXPECT_GT(after, before);
    EXPECT_NEAR(after, gain->GetValue(), 1e-4);

    ASSERT_NO_FATAL_FAILURE(Click(onOff));
    EXPECT_EQ(eq->IsEqBypassed(), S_FALSE);
    EXPECT_EQ(onOff->GetText(), CString(u"EQ Off"));
    EXPECT_NE(Grab(onOff), onLook);

    // Module 6 expanded shows all four bands and no selector; state 1 the chosen band only.
    for (std::int32_t state : {2, 1}) {
        // A new module state changes the strip height, so the frame, the window and the layout are
        // all brought up to date before visibility is counted. State 2 comes first, which makes
        // state 1 a real collapse.
        manager.SetModuleState(6, state);
        frame.area.bottom = manager.GetStripsHeight();
        ::MoveWindow(strip->GetSafeHwnd(), 0, 0, 76, manager.GetStripsHeight(), TRUE);
        strip->RecalcLayout();
        Pump();
        int shown = 0;
        for (const EQBANDREC& band : bands)
            shown += band.pGain->IsVisible() ? 1 : 0;
        EXPECT_EQ(shown, state == 2 ? 4 : 1) << state;
        EXPECT_EQ(strip->GetEqBandSel()->IsVisible() != 0, state == 1) << state;
    }
}

TEST_F(StripChannelEq, TheCurvesMenuMovesResendsAndOpensTheEqOnlyWhileItIsOn) {
    IChannelEq* eq = NodeEq();
    ASSERT_NE(eq, nullptr);
    MakeBusStrip();
    ASSERT_NE(strip->GetEqPlot(), nullptr);
    ASSERT_TRUE(strip->GetEqPlot()->IsVisible());

    // Off: properties and resend greyed (no filter is bound yet), before effects checked.
    std::vector<Item> items = CurveMenu(QStringLiteral("EQ &After Effects"));
    ASSERT_EQ(items.size(), 5u);
    EXPECT_TRUE(Find(items, QStringLiteral("EQ &Before"))->checked);
    EXPECT_FALSE(Find(items, QStringLiteral("EQ &After"))->checked);
    EXPECT_FALSE(Find(items, QStringLiteral("EQ &Properties"))->enabled);
    EXPECT_FALSE(Find(items, QStringLiteral("&Resend"))->enabled);
    EXPECT_FALSE(Find(items, QStringLiteral("&Enable"))->checked);
    int mode = -1;
    ASSERT_EQ(eq->GetEqMode(&mode), S_OK);
    EXPECT_EQ(mode, 1) << "the EQ now runs after the effects";
    EXPECT_TRUE(doc->IsModified());

    // A double click on the curve opens nothing while the EQ is off.
    POINT at = CentreOf(strip->GetEqPlot());
    QTest::mouseDClick(WidgetOf(strip), Qt::LeftButton, {}, QPoint(at.x, at.y));
    Pump();
    EXPECT_TRUE(views.kinds.empty());

    // The menu's own item switches it on.
    items = CurveMenu(QStringLiteral("&Enable"));
    EXPECT_EQ(eq->IsEqBypassed(), S_OK);
    EXPECT_GE(strip->GetEqOnOff()->GetValue(), 0.5) << "the button follows";

    // This one call both shows the checks left by the two earlier choices and opens the property
    // pages.
    items = CurveMenu(QStringLiteral("EQ &Properties"));
    EXPECT_TRUE(Find(items, QStringLiteral("EQ &After"))->checked);
    EXPECT_TRUE(Find(items, QStringLiteral("EQ &Properties"))->enabled);
    EXPECT_TRUE(Find(items, QStringLiteral("&Resend"))->enabled);
    EXPECT_TRUE(Find(items, QStringLiteral("&Enable"))->checked);
    ComPtr<IEqProxy> params;
    ASSERT_EQ(eq->GetEqParams(params.GetAddressOf()), S_OK);
    GUID eqClass{};
    ASSERT_EQ(params->GetEqClassId(&eqClass), S_OK);
    ASSERT_EQ(views.kinds, std::vector<std::uint32_t>{static_cast<std::uint32_t>(kFxOwnerChannelEq)});
    EXPECT_EQ(views.classes[0], eqClass);

    QTest::mouseDClick(WidgetOf(strip), Qt::LeftButton, {}, QPoint(at.x, at.y));
    Pump();
    EXPECT_EQ(views.kinds.size(), 2u) << "the double click opens it while it is on";

    // Resend hands the view's values to the filter again: a value the filter was given behind
    // the view's back is put back.
    ComPtr<IUnknown> filter;
    // The filter is fetched only now because none is bound until the EQ has been switched on.
    ASSERT_EQ(eq->GetEqFilter(filter.GetAddressOf()), S_OK);
    ComPtr<IMediaParams> raw;
    ASSERT_EQ(filter->QueryInterface(platform::com::uuidof<IMediaParams>(), platform::com::ppvArg(raw.GetAddressOf())),
              S_OK);
    float kept = 0.0f;
    ASSERT_EQ(raw->GetParam(24, &kept), S_OK);  // the first band's gain on the filter
    // The new value is at least 0.5 away from the old one: 0.7 becomes 0 and 0.5 becomes 1. The
    // final comparison therefore cannot pass unless the value was written again.
    ASSERT_EQ(raw->SetParam(24, kept > 0.5f ? 0.0f : 1.0f), S_OK);
    CurveMenu(QStringLiteral("&Resend"));
    float back = 0.0f;
    ASSERT_EQ(raw->GetParam(24, &back), S_OK);
    EXPECT_FLOAT_EQ(back, kept);
}

TEST_F(StripChannelEq, ABandsTypeMenuSetsTheTypeEvenWhenItIsTheCheckedOne) {
    IChannelEq* eq = NodeEq();
    ASSERT_NE(eq, nullptr);
    MakeBusStrip();
    ComPtr<IEqProxy> params;
    ASSERT_EQ(eq->GetEqParams(params.GetAddressOf()), S_OK);
    CNWControl* type = strip->GetEqBands()[0].pType;
    ASSERT_NE(type, nullptr);
    ASSERT_TRUE(type->IsVisible());
    std::vector<std::int32_t> offered;
    ASSERT_EQ(params->GetBandFilterTypes(0, &offered), S_OK);
    ASSERT_FALSE(offered.empty());

    // Switching the EQ on binds the filter that the raw parameter reads below depend on.
    ASSERT_EQ(eq->SetEqEnabled(TRUE), S_OK);
    ComPtr<IUnknown> filter;
    ASSERT_EQ(eq->GetEqFilter(filter.GetAddressOf()), S_OK);
    ComPtr<IMediaParams> raw;
    ASSERT_EQ(filter->QueryInterface(platform::com::uuidof<IMediaParams>(), platform::com::ppvArg(raw.GetAddressOf())),
              S_OK);
    // Reads six consecutive type values from the filter itself, past the proxy. The filter numbers
    // its parameters differently from the proxy, where the first band's type is 12.
    auto rawTypes = [&] {
        std::vector<float> t(6);
        for (std::uint32_t n = 0; n < 6; ++n)
            EXPECT_EQ(raw->GetParam(6 + n, &t[n]), S_OK);
        return t;
    };
    std::vector<float> afterFirst;
    int round = 0;
    for (const char16_t* pick : {u"High Shelf", u"High Shelf", u"Peak"}) {
        SCOPED_TRACE(QString::fromStdU16String(pick).toStdString());
        if (round == 1) {
            // Behind the view's back every band type of the filter is moved; choosing the checked
            // type again sends it on and puts the band's type back.
            afterFirst = rawTypes();
            for (std::uint32_t n = 0; n < 6; ++n)
                ASSERT_EQ(raw->SetParam(6 + n, afterFirst[n] > 0.5f ? 0.0f : 1.0f), S_OK);
        }
        std::int32_t current = -1;
        // Taken before the click, since the menu's check mark has to match the type in force when
        // it opens.
        ASSERT_EQ(params->GetBandFilterType(0, &current), S_OK);
        int count = 0;
        QString checked;
        vexil_test::whenModal({[&] {
            QMenu* m = vexil_test::menuStartingWith(TypeName(offered[0]));
            if (!m)
                return false;
            // Reset on each run, because the handler can return false after counting and a further
            // run would otherwise add to the old total.
            count = 0;
            QAction* chosen = nullptr;
            for (QAction* a : m->actions()) {
                ++count;
                if (a->isChecked())
                    checked = a->text();
                if (a->text() == QString::fromStdU16String(pick))
                    chosen = a;
            }
            if (!chosen)
                return false;
            m->setActiveAction(chosen);
            QTest::keyClick(m, Qt::Key_Return);
            return true;
        }});
        ASSERT_NO_FATAL_FAILURE(Click(type));
        EXPECT_EQ(count, static_cast<int>(offered.size()));
        EXPECT_EQ(checked, TypeName(current));
        std::int32_t now = -1;
        ASSERT_EQ(params->GetBandFilterType(0, &now), S_OK);
        // Peak is type 0 and High Shelf type 2. The control holds the type times 0.25, so High
        // Shelf gives 0.5.
        const std::int32_t want = std::u16string_view(pick) == u"Peak" ? 0 : 2;
        EXPECT_EQ(now, want);
        EXPECT_DOUBLE_EQ(type->GetValue(), want * 0.25);
        float value = -1.0f;
        ASSERT_EQ(params->GetParamValue(12, &value), S_OK);
        EXPECT_NEAR(value, want * 0.25, 1e-6) << "the control's value reached the EQ";
        if (round == 1) {
            const std::vector<float> now = rawTypes();
            int restored = 0;
            for (std::size_t n = 0; n < now.size(); ++n)
                restored += now[n] == afterFirst[n] ? 1 : 0;
            // Every slot was moved away from its earlier value, so a single match proves that
            // choosing the checked type wrote to the filter. The other slots may keep their moved
            // values.
            EXPECT_GE(restored, 1) << "the band's type reached the filter again";
        }
        ++round;
    }
}

TEST_F(StripChannelEq, AnOutputNodesStripHasNoChannelEq) {
    struct Case {
        std::int32_t id;
        HRESULT expected;
    };
    // The output node must refuse with E_UNEXPECTED and leave the pointer null, while the aux bus
    // gives its EQ. The aux case comes last, so the null pointer check after the loop runs on a
    // strip that does have an EQ.
    for (const Case& c : {Case{kOutputId, E_UNEXPECTED}, Case{kStripId, S_OK}}) {
        SCOPED_TRACE(c.id);
        if (c.id != kStripId)
            ASSERT_EQ(manager.RegisterStrip(c.id, MIXSTRIPREC{1, 1, 1, 0}, DefaultMeterOpts(1), nullptr, nullptr),
                      S_OK);
        TestStrip* test = MakeStrip(c.id);
        IChannelEq* eq = nullptr;
        EXPECT_EQ(test->GetChannelEq(&eq), c.expected);
        EXPECT_EQ(eq != nullptr, SUCCEEDED(c.expected));
        if (eq)
            ASSERT_EQ(eq->SetEqEnabled(TRUE), S_OK);
        // The log is shared by both cases, so each compares with the count before its own call:
        // one more entry on success, none on refusal.
        const std::size_t shown = views.kinds.size();
        EXPECT_EQ(test->ShowEqProperties(CMixerBaseStrip::kEqPropertiesTab), c.expected);
        EXPECT_EQ(views.kinds.size(), shown + (SUCCEEDED(c.expected) ? 1u : 0u));
    }
    EXPECT_EQ(strips.back()->GetChannelEq(nullptr), E_POINTER);
}

}  // namespace

// The stereo bus strip on buses of the real audio graph: the widget order read from the
// settings, the interleave value by channel count, the pan swapped for the LFE control when the
// output goes to a surround bus, its record ahead of the strip base's, and the room its effects
// chain gets in either layout.

#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/graph/topology_manager.h"
#include "foundation/text/colour.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "model/seq/bus_routing.h"
#include "tests/support/fake_widget_connection.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/views/track/bus_strip_fixture.h"
#include "tests/ui/views/track/popup_panner_requests.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/track/tv_audio_bus_strip.h"
#include "ui/views/track/tv_bus_output_ctrl.h"
#include "ui/views/track/tv_fx_chain.h"
#include "ui/views/track/tv_layout_mgr.h"
#include "ui/views/track/tv_gradient.h"
#include "ui/views/track/tv_send_buttons.h"
#include "ui/views/track/tv_surround_bus_strip.h"
#include "ui/views/track/tv_surround_ctrl.h"
#include "platform/ui/qt/bridge.h"

namespace strip_test {
namespace {

class AudioBusStripTest : public bus_strip_test::BusStripFixture {
public:
    void SetUp() override {
        BusStripFixture::SetUp();
        app = std::make_unique<CBaseApp>(u"Vexil", u"4.0");
        app->SetIniFile(u"BUSSTRIPS.INI", u"Options");
        SetBusWidgets({});
    }
    void TearDown() override {
        SetBusWidgets({});
        SetBusWidgets({}, u"Surround Widgets");
        BusStripFixture::TearDown();
        app.reset();
    }
    void SetBusWidgets(const std::vector<const char16_t*>& names, LPCWSTR section = u"Bus Widgets") {
        for (int i = 0; i < 9; ++i) {
            CString key;
            key.Format(u"W%d", i);
            app->WriteIniString(key.GetString(), i < static_cast<int>(names.size()) ? names[i] : nullptr, section);
        }
    }
    // Tall enough for the audio bus strip's six lines of widgets and its meter.
    static constexpr int kStripHeight = 150;
    CTVAudioBusStrip* MakeBusStrip(std::int32_t busId) {
        return BusStripFixture::MakeBusStrip<CTVAudioBusStrip>(busId, 0, 300, kStripHeight);
    }
    IAudioProcessor* Node(std::int32_t id) {
        IAudioProcessor* node = nullptr;
        EXPECT_EQ(graph.GetNode(id, &node, nullptr), S_OK);
        return node;
    }

    std::unique_ptr<CBaseApp> app;
};

TEST_F(AudioBusStripTest, WidgetOrderComesFromTheBusWidgetsSettings) {
    const std::vector<TVWidgetId> defaults = CTVAudioBusStrip::DefaultWidgetOrder();
    ASSERT_EQ(defaults, (std::vector<TVWidgetId>{kWidgetVolume, kWidgetPan, kWidgetInputGain, kWidgetInputPan,
                                                 kWidgetOutput, kWidgetInterleave, kWidgetFx, kWidgetAux}));
    struct Case {
        std::vector<const char16_t*> keys;
        std::vector<TVWidgetId> order;
    } const cases[] = {
        {{}, defaults},
        // An empty W2 ends the list: the whole list is the default one.
        {{u"pan", u"volume"}, defaults},
        {{u"Volume", u"FX", u"inputgain", u"inputpan", u"Output", u"Interleave", u"Aux", u"pan"},
         {kWidgetVolume, kWidgetFx, kWidgetInputGain, kWidgetInputPan, kWidgetOutput, kWidgetInterleave, kWidgetAux,
          kWidgetPan}},
        {{u"meter", u"volume", u"pan", u"FX", u"Aux", u"Output", u"Interleave", u"inputgain"}, defaults},
        // A track-only widget resets the list too.
        {{u"Trim", u"volume", u"pan", u"FX", u"Aux", u"Output", u"Interleave", u"inputgain"}, defaults},
        // A ninth key is not read.
        {{u"pan", u"volume", u"FX", u"Aux", u"Output", u"Interleave", u"inputgain", u"inputpan", u"volume"},
         {kWidgetPan, kWidgetVolume, kWidgetFx, kWidgetAux, kWidgetOutput, kWidgetInterleave, kWidgetInputGain,
          kWidgetInputPan}},
    };
    for (const Case& c : cases) {
        SetBusWidgets(c.keys);
        CTVAudioBusStrip strip(100, view, doc.get());
        strip.LoadWidgetOrder();
        EXPECT_EQ(strip.GetWidgetOrder(), c.order) << c.keys.size();
    }
}

TEST_F(AudioBusStripTest, InterleaveValueFollowsTheMainOutputChannels) {
    vexil_test::FakeWidgetConnectionFactory connections;
    CTVAudioBusStrip* strip = MakeBusStrip(100);
    for (const auto& [channels, value] : std::vector<std::pair<std::uint32_t, double>>{{1, 0.0}, {2, 1.0}, {6, 0.0}}) {
        ASSERT_EQ(Node(100)->SetOutputChannels(0, channels), S_OK);
        CNWControl* control = strip->CreateControl(&CTVAudioBusStrip::kInterleaveKind, strip, 0);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(connections.last->params.neutral, value) << channels;
        EXPECT_EQ(connections.last->params.connectionType, CTVBusStrip::kSwitchConnection);
        EXPECT_EQ(connections.last->params.container, CTVBusStrip::kBusContainer);
        EXPECT_EQ(connections.last->params.containerIndex, 100u);
        strip->DestroyControl(control);
    }
    const GUID unknown = platform::com::guidOf("0220D78D-8256-4502-8366-91734E75FC3F");
    EXPECT_EQ(strip->CreateControl(&unknown, strip, 0), nullptr);
}

TEST_F(AudioBusStripTest, OutputToASurroundBusSwapsThePanForTheLfeControl) {
    IAudioBus* surround = nullptr;
    ASSERT_EQ(graph.CreateBus(0, 102, 0, &surround), S_OK);
    ASSERT_EQ(surround->SetSurround(1), S_OK);
    CTVAudioBusStrip* strip = MakeBusStrip(100);
    ASSERT_NE(strip->GetPan(), nullptr);
    EXPECT_EQ(strip->GetLfe(), nullptr);
    EXPECT_TRUE(strip->GetPan()->IsVisible());

    std::int32_t stream = 0, input = 0;
    ASSERT_EQ(Node(100)->GetOutputId(0, &stream), S_OK);
    ASSERT_EQ(AssignTrackOutputBus(&graph, 100, stream, 102, &input), S_OK);
    strip->OnViewHint(21);
    strip->RecalcLayout();
    EXPECT_EQ(strip->GetPan(), nullptr);
    ASSERT_NE(strip->GetLfe(), nullptr);
    EXPECT_TRUE(strip->GetLfe()->IsVisible());

    ASSERT_EQ(AssignTrackOutputBus(&graph, 100, stream, 101, &input), S_OK);
    strip->OnViewHint(21);
    EXPECT_EQ(strip->GetLfe(), nullptr);
    EXPECT_NE(strip->GetPan(), nullptr);
}

TEST_F(AudioBusStripTest, ASurroundOutputShowsTheSurroundPannerWhosePartsADragMoves) {
    vexil_test::FakeWidgetConnectionFactory connections;
    IAudioBus* surround = nullptr;
    ASSERT_EQ(graph.CreateBus(0, 102, 0, &surround), S_OK);
    ASSERT_EQ(surround->SetSurround(1), S_OK);
    CTVAudioBusStrip* strip = MakeBusStrip(100);
    EXPECT_EQ(strip->GetSurroundPanner(), nullptr);
    std::int32_t stream = 0, input = 0;
    ASSERT_EQ(Node(100)->GetOutputId(0, &stream), S_OK);
    ASSERT_EQ(AssignTrackOutputBus(&graph, 100, stream, 102, &input), S_OK);
    strip->OnViewHint(21);
    strip->RecalcLayout();
    strip->InvalidateRect(nullptr, TRUE);
    stripPump();
    CTVSurroundCtrl* panner = strip->GetSurroundPanner();
    ASSERT_NE(panner, nullptr);
    EXPECT_TRUE(panner->IsVisible());
    EXPECT_TRUE(panner->GetCapability(1));
    EXPECT_FALSE(panner->GetCapability(2));
    std::uint32_t channels = 0;
    ASSERT_EQ(Node(100)->GetOutputChannels(0, &channels), S_OK);
    EXPECT_EQ(panner->GetChannelCount(), static_cast<int>(channels));
    // Each part is bound to the bus's own panner parameter of its key and starts at its value.
    for (std::int32_t key = 0; key < 5; ++key) {
        CTVOwnedSurroundCtrl* part = panner->GetPart(key);
        ASSERT_NE(part->GetParamConnection(), nullptr) << key;
        EXPECT_TRUE(part->HasParamGuid(CTVSurroundCtrl::kPartParams[key])) << key;
    }
    EXPECT_EQ(panner->GetPart(kSurroundAngle)->GetDefaultValue(), 0.5);
    EXPECT_EQ(panner->GetPart(kSurroundFocus)->GetDefaultValue(), 1.0);
    const RECT r = panner->GetRect();
    ASSERT_GT(r.right - r.left, 4);
    ASSERT_GT(r.bottom - r.top, 4);
    // The field is painted where the panner was placed.
    COLORREF fill = 0, ring = 0, spot = 0;
    panner->GetColours(&fill, &ring, &spot);
    const RECT& field = panner->GetFieldRect();
    HDC dc = ::GetDC(strip->GetSafeHwnd());
    int painted = 0;
    for (int y = field.top; y < field.bottom; ++y)
        for (int x = field.left; x < field.right; ++x)
            painted += ::GetPixel(dc, x, y) == fill || ::GetPixel(dc, x, y) == ring;
    ::ReleaseDC(strip->GetSafeHwnd(), dc);
    EXPECT_GT(painted, 0);

    // A press and a drag in the field move the source: the parts change as user changes.
    vexil_test::FakeWidgetConnection* angle = static_cast<vexil_test::FakeWidgetConnection*>(
        panner->GetPart(kSurroundAngle)->GetParamConnection());
    vexil_test::FakeWidgetConnection* focus = static_cast<vexil_test::FakeWidgetConnection*>(
        panner->GetPart(kSurroundFocus)->GetParamConnection());
    const double angleBefore = panner->GetPart(kSurroundAngle)->GetValue();
    const double focusBefore = panner->GetPart(kSurroundFocus)->GetValue();
    QWidget* widget = platform::ui::qt::widgetOf(strip->GetSafeHwnd());
    const QPoint centre((field.left + field.right) / 2, (field.top + field.bottom) / 2);
    const QPoint side(field.left + 1, centre.y());
    QTest::mousePress(widget, Qt::LeftButton, {}, centre);
    QTest::mouseMove(widget, side);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, side);
    stripPump();
    EXPECT_TRUE(panner->GetPart(kSurroundAngle)->GetValue() != angleBefore ||
                panner->GetPart(kSurroundFocus)->GetValue() != focusBefore);
    EXPECT_FALSE(angle->userValues.empty() && focus->userValues.empty());

    // Back to a stereo bus: the panner goes with the LFE control.
    ASSERT_EQ(AssignTrackOutputBus(&graph, 100, stream, 101, &input), S_OK);
    strip->OnViewHint(21);
    EXPECT_EQ(strip->GetSurroundPanner(), nullptr);
    EXPECT_NE(strip->GetPan(), nullptr);
}

// Both bus strip kinds: in its row layout the chain is a row of five cells placed with the
// widgets; in its list layout it fills the block right of the widgets, tall enough for lines of
// effects, beside every other control. (Left at its created size, one line high and three cells
// wide, it showed no effect in either layout.)
TEST_F(AudioBusStripTest, TheEffectsChainGetsARowOfFiveCellsOrTheBlockRightOfTheWidgets) {
    const int w = CTVLayoutMgr::CellWidth(), h = TVStripFontHeight();
    CTVBusStrip* kinds[] = {MakeBusStrip(100), BusStripFixture::MakeBusStrip<CTVSurroundBusStrip>(101, 130, 300, 120)};
    for (CTVBusStrip* strip : kinds) {
        SCOPED_TRACE(strip->GetStripKind());
        CTVFXChainControl* chain = strip->GetFxChain();
        strip->SetInputControlsShown(FALSE);
        strip->RecalcLayout();
        ASSERT_TRUE(chain->IsRowLayout());
        ASSERT_TRUE(chain->IsVisible());
        const RECT row = chain->GetRect();
        EXPECT_EQ(row.right - row.left, 4 * CTVLayoutMgr::kCellGap + 5 * w);
        EXPECT_EQ(row.bottom - row.top, h);
        EXPECT_GE(row.top, CTVStripBase::kHeaderHeight);

        strip->SetInputControlsShown(TRUE);
        strip->RecalcLayout();
        ASSERT_FALSE(chain->IsRowLayout());
        const RECT block = chain->GetRect();
        EXPECT_LE(block.right, 300 - 4);
        EXPECT_GE(block.top, CTVStripBase::kHeaderHeight);
        EXPECT_LE(block.bottom, strip->GetStripSize().cy - 2);
        EXPECT_GE(block.bottom - block.top, 2 * (h + 1)) << "room for two lines of effects";
        // It reaches the strip's right edge; the widgets keep at least four cells beside it.
        EXPECT_EQ(block.right, 300 - 4);
        EXPECT_GE(block.right - block.left, w);
        for (TVWidgetId id : {kWidgetVolume, kWidgetPan, kWidgetInputGain, kWidgetInputPan, kWidgetOutput, kWidgetInterleave})
            for (CNWControl* c : strip->WidgetControls(id)) {
                if (!c->IsVisible())
                    continue;
                RECT overlap{};
                EXPECT_FALSE(::IntersectRect(&overlap, &block, &c->GetRect())) << "widget " << id;
            }
    }
}

TEST_F(AudioBusStripTest, RecordAheadOfTheBaseRecordIsSkippedByItsBoundedLength) {
    CTVAudioBusStrip* strip = MakeBusStrip(100);
    strip->SetMeterRange(4);
    MemFile saved;
    ASSERT_TRUE(strip->SaveState(saved.file.get()));
    const std::vector<std::uint8_t> bytes = saved.Bytes();
    ASSERT_GT(bytes.size(), 24u);
    std::vector<std::uint8_t> head(16);
    std::memcpy(head.data(), &CTVAudioBusStrip::kBusStateTag, 16);
    PutWord(head, 3);
    PutWord(head, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 24), head);
    const std::vector<std::uint8_t> base(bytes.begin() + 24, bytes.end());

    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        BOOL loads;
    };
    std::vector<std::uint8_t> longer = head;
    longer[20] = 5;
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    longer.insert(longer.end(), base.begin(), base.end());
    std::vector<std::uint8_t> lying = head;
    lying[20] = 0xFF;
    lying[21] = 0xFF;
    lying.insert(lying.end(), base.begin(), base.end());
    const Case cases[] = {
        {"as saved", bytes, TRUE},
        {"without the bus record", base, TRUE},
        {"a longer record", longer, TRUE},
        {"a length past the end", lying, FALSE},
    };
    for (const Case& c : cases) {
        CTVAudioBusStrip other(101, view, doc.get());
        MemFile in(c.file);
        EXPECT_EQ(other.LoadState(in.file.get()), c.loads) << c.what;
        if (c.loads) {
            EXPECT_EQ(other.GetMeterRange(), 4) << c.what;
            EXPECT_EQ(in.Position(), static_cast<std::int64_t>(c.file.size())) << c.what;
        } else {
            EXPECT_EQ(in.Position(), 0) << c.what;
        }
    }
    // Every cut of the saved bytes loads or fails without reading past the end.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        CTVAudioBusStrip other(101, view, doc.get());
        MemFile in(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        other.LoadState(in.file.get());
        EXPECT_LE(in.Position(), static_cast<std::int64_t>(cut));
    }
}

TEST_F(AudioBusStripTest, SurroundBusStripShowsVolumeAndInputGainWithoutPan) {
    const std::vector<TVWidgetId> defaults = CTVSurroundBusStrip::DefaultWidgetOrder();
    ASSERT_EQ(defaults, (std::vector<TVWidgetId>{kWidgetVolume, kWidgetInputGain, kWidgetOutput, kWidgetFx, kWidgetAux}));
    struct Case {
        std::vector<const char16_t*> keys;
        std::vector<TVWidgetId> order;
    } const cases[] = {
        {{u"Aux", u"volume", u"fx", u"inputgain", u"Output"},
         {kWidgetAux, kWidgetVolume, kWidgetFx, kWidgetInputGain, kWidgetOutput}},
        {{u"Aux", u"volume", u"FX", u"inputgian", u"Output"}, defaults},
        // The stereo bus's pan is no surround widget.
        {{u"pan", u"volume", u"FX", u"inputgain", u"Output"}, defaults},
    };
    for (const Case& c : cases) {
        SetBusWidgets(c.keys, u"Surround Widgets");
        CTVSurroundBusStrip strip(100, view, doc.get());
        strip.LoadWidgetOrder();
        EXPECT_EQ(strip.GetWidgetOrder(), c.order);
    }
    SetBusWidgets({}, u"Surround Widgets");

    vexil_test::FakeWidgetConnectionFactory connections;
    auto* strip = BusStripFixture::MakeBusStrip<CTVSurroundBusStrip>(101, 0, 300, 120);
    EXPECT_EQ(strip->GetStripKind(), kStripSurroundBus);
    ASSERT_NE(strip->GetVolume(), nullptr);
    ASSERT_NE(strip->GetInputGain(), nullptr);
    EXPECT_TRUE(strip->GetVolume()->IsVisible());
    EXPECT_TRUE(strip->GetInputGain()->IsVisible());
    // In the default order the volume comes first, and the two do not overlap.
    const RECT volume = strip->GetVolume()->GetRect(), gain = strip->GetInputGain()->GetRect();
    EXPECT_TRUE(volume.top < gain.top || (volume.top == gain.top && volume.left < gain.left));
    RECT overlap{};
    EXPECT_FALSE(::IntersectRect(&overlap, &volume, &gain));
    EXPECT_EQ(strip->CreateControl(&CTVAudioBusStrip::kPanKind, strip, 0), nullptr);
    // A send's level rests at 0.0 on a surround bus.
    CNWControl* level = strip->CreateControl(&kSendLevelKind, strip, 7);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(connections.last->params.neutral, 0.0);
    EXPECT_EQ(connections.last->params.parameterIndex, 7u);
    EXPECT_EQ(connections.last->params.parameter, kSendLevelKind);
    strip->DestroyControl(level);
}

// Each bus kind's header icon, painted in the header's top hit area: the stereo strip shows
// picture 753 and the surround strip picture 2284, each centred with its light grey left out so
// that the header band shows through it. A strip too narrow to keep that area draws no icon.
TEST_F(AudioBusStripTest, EachBusKindShowsItsOwnHeaderIconWithItsGreyLeftOut) {
    const COLORREF band = colours.GetColorFromTable(72);
    const COLORREF grey = RGB(192, 192, 192);
    struct Picture {
        int width = 0, height = 0;
        std::vector<COLORREF> pixels;
    };
    auto load = [](UINT id) {
        Picture p;
        CBitmap bitmap;
        BITMAP info{};
        if (!bitmap.LoadBitmap(id) || !::GetObjectW(bitmap.m_hObject, sizeof info, &info))
            return p;
        CDC memory;
        memory.CreateCompatibleDC(nullptr);
        HGDIOBJ old = memory.SelectObject(bitmap);
        p.width = info.bmWidth;
        p.height = info.bmHeight;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p.pixels.push_back(::GetPixel(memory.GetSafeHdc(), x, y) & 0xFFFFFF);
        memory.SelectObject(old);
        return p;
    };
    // The strip's painted pixels over the picture's place, against what the picture shows there.
    auto check = [&](CTVStripBase* strip, const Picture& p, bool shown) {
        strip->InvalidateRect(nullptr, TRUE);
        stripPump();
        const RECT& header = strip->GetHeaderRect();
        const SIZE area = CTVStripBase::GetHeaderIconSize();
        const int left = header.left + 2 + (area.cx - p.width) / 2, top = header.top + 2 + (area.cy - p.height) / 2;
        HDC dc = ::GetDC(strip->GetSafeHwnd());
        int ink = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const COLORREF want = p.pixels[static_cast<std::size_t>(y * p.width + x)];
                const bool paper = want == grey;
                ink += paper ? 0 : 1;
                EXPECT_EQ(::GetPixel(dc, left + x, top + y) & 0xFFFFFF, shown && !paper ? want : band)
                    << "at " << x << ", " << y;
            }
        ::ReleaseDC(strip->GetSafeHwnd(), dc);
        return ink;
    };
    const Picture stereo = load(CTVAudioBusStrip::kHeaderIcon), surround = load(CTVSurroundBusStrip::kHeaderIcon);
    ASSERT_GT(stereo.width, 0);
    ASSERT_GT(surround.width, 0);
    ASSERT_NE(stereo.pixels, surround.pixels) << "each kind has a picture of its own";

    CTVAudioBusStrip* first = MakeBusStrip(100);
    EXPECT_GT(check(first, stereo, true), 10);
    first->ShowWindow(SW_HIDE);
    auto* second = BusStripFixture::MakeBusStrip<CTVSurroundBusStrip>(101, 0, 300, 120);
    EXPECT_GT(check(second, surround, true), 10);
    second->ShowWindow(SW_HIDE);
    // Narrow, the header's buttons reach the icon's place: the strip gives up the area.
    auto* narrow = BusStripFixture::MakeBusStrip<CTVAudioBusStrip>(100, 0, 110, 120);
    check(narrow, stereo, false);
}

// The bus's send to bus 101, taken before the fader: its pan's menu links it to the bus's pan
// with the mouse; the pane hands the bus hint back, and the send pan, now following the bus's
// pan, takes no input and its bar turns grey. Choosing the item again gives the pan back.
TEST_F(AudioBusStripTest, LinkingASendsPanGreysTheSendPan) {
    vexil_test::FakeWidgetConnectionFactory connections;
    IAudioBus* target = nullptr;
    ASSERT_EQ(graph.GetBus(101, &target), S_OK);
    std::int32_t send = -1, input = 0;
    ASSERT_EQ(AddSend(&graph, 100, target, 0, 0, &send, &input), S_OK);
    ASSERT_EQ(graph.SetSendPrePost(100, send, FALSE), S_OK);
    struct HintLog final : CView {
        void OnUpdate(CView*, LPARAM hint, CObject* data) override {
            hints.emplace_back(static_cast<int>(hint), reinterpret_cast<std::intptr_t>(data));
        }
        std::vector<std::pair<int, std::intptr_t>> hints;
    };
    auto* log = new HintLog;  // a view deletes itself with its window
    ASSERT_TRUE(log->Create(nullptr, u"hints", WS_CHILD, RECT{0, 0, 10, 10}, &top, 78));
    doc->AddView(log);
    // Tall enough for the send's two lines below the bus's own widgets.
    CTVAudioBusStrip* strip = BusStripFixture::MakeBusStrip<CTVAudioBusStrip>(100, 0, 300, 180);
    ASSERT_EQ(strip->GetSendGroups().size(), 1u);
    auto* pan = dynamic_cast<CTVHorizGradient*>(strip->GetSendGroups()[0].pan);
    ASSERT_NE(pan, nullptr);
    ASSERT_TRUE(pan->IsVisible());
    EXPECT_EQ(pan->GetEditState(), 1);
    const RECT r = pan->GetRect();
    const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    // The bus strips paint no body yet: the bar's colour is what the slider would draw.
    const COLORREF own = pan->GetBarColor();
    std::uint8_t h = 0, l = 0, sat = 0;
    RgbToHls(own, &h, &l, &sat);
    auto chooseLink = [&] {
        bool found = false;
        vexil_test::whenModal({[&found] {
            QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("&Write Value"));
            if (!menu)
                return false;
            for (QAction* a : menu->actions())
                if (a->text() == QStringLiteral("&Link Send Pan to Bus Pan") && a->isEnabled()) {
                    found = true;
                    menu->setActiveAction(a);
                    a->trigger();
                    return true;
                }
            menu->close();
            return true;
        }});
        log->hints.clear();
        QTest::mouseClick(Widget(strip), Qt::RightButton, {}, at);
        stripPump();
        // The pane hands its strips the hints about their objects.
        for (const auto& [hint, id] : log->hints)
            if (id == 100)
                strip->OnViewHint(hint);
        return found;
    };

    ASSERT_TRUE(chooseLink());
    EXPECT_EQ(graph.GetSendLink(100, send), S_OK);
    EXPECT_EQ(pan->GetEditState(), 0);
    EXPECT_EQ(pan->GetBarColor(), RGB(l, l, l));

    ASSERT_TRUE(chooseLink());
    EXPECT_EQ(graph.GetSendLink(100, send), S_FALSE);
    EXPECT_EQ(pan->GetEditState(), 1);
    EXPECT_EQ(pan->GetBarColor(), own);

    // A send taken after the fader keeps its pan, linked or not.
    ASSERT_EQ(graph.SetSendLink(100, send, TRUE), S_OK);
    ASSERT_EQ(graph.SetSendPrePost(100, send, TRUE), S_OK);
    strip->OnViewHint(7);
    EXPECT_EQ(pan->GetEditState(), 1);
    doc->RemoveView(log);
    log->DestroyWindow();
}

}  // namespace
}  // namespace strip_test

namespace strip_test {
namespace {

// Both kinds of bus strip show the output chooser among their widgets; a click on its arrow
// lists where the bus may send its output, and a choice routes the bus there.
TEST_F(AudioBusStripTest, TheOutputChooserOfABusStripRoutesTheBusWhereTheUserChooses) {
    IAudioBus* main = nullptr;
    ASSERT_EQ(graph.CreateBus(2, 200, 0, &main), S_OK);
    ASSERT_EQ(Node(200)->SetName(u"Main Out"), S_OK);
    ASSERT_EQ(Node(101)->SetName(u"Drums"), S_OK);
    IAudioBus* surround = nullptr;
    ASSERT_EQ(graph.CreateBus(0, 102, 0, &surround), S_OK);
    ASSERT_EQ(surround->SetSurround(1), S_OK);
    std::int32_t stream = -1;
    ASSERT_EQ(Node(100)->GetOutputId(0, &stream), S_OK);
    auto destination = [&] {
        std::int32_t peer = -1;
        return ConnectedPeer(&graph, 100, stream, &peer) == S_OK ? peer : -1;
    };
    CTVAudioBusStrip* strip = MakeBusStrip(100);
    auto* chooser = strip->GetOutputChooser();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(chooser->IsVisible());
    EXPECT_EQ(chooser->GetNodeId(), 100);
    // It stands inside the strip's body, clear of the header and of the other shown controls.
    const RECT at = chooser->GetRect();
    EXPECT_GE(at.top, strip->GetHeaderRect().bottom);
    EXPECT_LE(at.right, 300);
    EXPECT_LE(at.bottom, kStripHeight);
    for (CNWControl* c : strip->GetControls()) {
        RECT overlap{};
        if (c != chooser && c->IsVisible() && c != strip->GetHorizontalMeter())
            EXPECT_FALSE(::IntersectRect(&overlap, &c->GetRect(), &at)) << "overlaps a shown control";
    }
    std::vector<std::string> offered;
    auto choose = [&](const std::string& item) {
        offered.clear();
        bool shown = false;
        vexil_test::whenModal({[&, item] {
            auto* menu = vexil_test::visibleTopLevel<QMenu>();
            if (!menu)
                return false;
            shown = true;
            QAction* pick = nullptr;
            for (QAction* a : menu->actions()) {
                if (a->isSeparator())
                    continue;
                offered.push_back(QString(a->text()).remove(u'&').toStdString());
                if (offered.back() == item)
                    pick = a;
            }
            if (pick)
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(pick).center());
            else
                QTest::keyClick(menu, Qt::Key_Escape);
            return true;
        }});
        const RECT r = chooser->GetRect();
        const QPoint arrow(r.right - 4, (r.top + r.bottom) / 2);
        Press(strip, arrow);
        Release(strip, arrow);
        EXPECT_TRUE(shown);
    };
    choose("Drums");
    EXPECT_EQ(destination(), 101);
    EXPECT_EQ(chooser->GetChoiceText(), CString(u"Drums"));
    EXPECT_NE(std::find(offered.begin(), offered.end(), "Main Out"), offered.end());
    std::u16string own;
    ASSERT_EQ(graph.GetNodeName(100, &own), S_OK);
    EXPECT_EQ(std::find(offered.begin(), offered.end(), QString::fromStdU16String(own).toStdString()), offered.end())
        << "never the bus itself";
    choose("Main Out");
    EXPECT_EQ(destination(), 200);
    // Escape leaves the routing alone.
    choose("");
    EXPECT_EQ(destination(), 200);

    auto* surroundStrip = BusStripFixture::MakeBusStrip<CTVSurroundBusStrip>(102, 130, 300, 120);
    ASSERT_NE(surroundStrip->GetOutputChooser(), nullptr);
    EXPECT_TRUE(surroundStrip->GetOutputChooser()->IsVisible());
    EXPECT_EQ(surroundStrip->GetOutputChooser()->GetNodeId(), 102);
}

}  // namespace
}  // namespace strip_test

namespace strip_test {
namespace {

// Bus 100 feeds the surround bus 102 and sends to the surround bus 103: the bus's own panner
// and the send's panner both show. A real double click outside a panner's circle points the
// popup panner at the bus (and the send, or -1 for the bus's own output); one inside the circle
// opens nothing.
TEST_F(AudioBusStripTest, ADoubleClickOutsideAPannersCircleOpensThePopupPannerOnItsTarget) {
    vexil_test::FakeWidgetConnectionFactory connections;
    PopupPannerRequests panners;
    for (const std::int32_t id : {102, 103}) {
        IAudioBus* surround = nullptr;
        ASSERT_EQ(graph.CreateBus(0, id, 0, &surround), S_OK);
        ASSERT_EQ(surround->SetSurround(1), S_OK);
    }
    std::int32_t stream = 0, input = 0, send = -1;
    ASSERT_EQ(Node(100)->GetOutputId(0, &stream), S_OK);
    ASSERT_EQ(AssignTrackOutputBus(&graph, 100, stream, 102, &input), S_OK);
    IAudioBus* target = nullptr;
    ASSERT_EQ(graph.GetBus(103, &target), S_OK);
    ASSERT_EQ(AddSend(&graph, 100, target, 0, 0, &send, &input), S_OK);
    CTVAudioBusStrip* strip = BusStripFixture::MakeBusStrip<CTVAudioBusStrip>(100, 0, 300, 200);
    CTVSurroundCtrl* own = strip->GetSurroundPanner();
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(strip->GetSendGroups().size(), 1u);
    auto* sendPanner = dynamic_cast<CTVSurroundCtrl*>(strip->GetSendGroups()[0].panner);
    ASSERT_NE(sendPanner, nullptr);
    ASSERT_TRUE(own->IsVisible());
    ASSERT_TRUE(sendPanner->IsVisible());
    QWidget* widget = platform::ui::qt::widgetOf(strip->GetSafeHwnd());
    auto doubleClick = [&](QPoint at) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, at);
        QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
        stripPump();
    };
    // A corner of the control lies outside its circle; the field's centre inside.
    auto corner = [&](CTVSurroundCtrl* p) {
        const RECT& r = p->GetRect();
        EXPECT_EQ(strip->ControlFromPoint(POINT{r.left + 1, r.top + 1}), p);
        EXPECT_FALSE(p->IsInsideField(r.left + 1, r.top + 1));
        return QPoint(r.left + 1, r.top + 1);
    };
    auto centre = [](CTVSurroundCtrl* p) {
        const POINT c = p->FieldCentre();
        EXPECT_TRUE(p->IsInsideField(c.x, c.y));
        return QPoint(c.x, c.y);
    };
    CDocument* document = doc.get();
    doubleClick(corner(own));
    EXPECT_EQ(panners.opened, (std::vector<PopupPannerRequests::Request>{{document, 100, -1}}));
    doubleClick(corner(sendPanner));
    EXPECT_EQ(panners.opened,
              (std::vector<PopupPannerRequests::Request>{{document, 100, -1}, {document, 100, send}}));

    // Inside the circle the double click is the panner's own: no popup.
    doubleClick(centre(own));
    doubleClick(centre(sendPanner));
    EXPECT_EQ(panners.opened.size(), 2u);

    // Without the console's panner nothing opens and nothing breaks.
    SetPopupPannerService(nullptr);
    doubleClick(corner(own));
    EXPECT_EQ(panners.opened.size(), 2u);
}

}  // namespace
}  // namespace strip_test

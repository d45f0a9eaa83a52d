// The audio track strip in a test pane: its widget order from the settings file, the controls it
// makes and binds, and the layout of its widgets (kept groups, the effects chain's widths,
// widgets left out of the order hidden).
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/graph/surround_config.h"
#include "audio/graph/topology_manager.h"
#include "interfaces/audio_bus.h"
#include "interfaces/effects_bin.h"
#include "interfaces/popup_panner.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/undo/undo_history.h"
#include "platform/system/muldiv.h"
#include "platform/ui/qt/bridge.h"
#include "resources/string_table.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_seq_host_objects.h"
#include "tests/support/recording_automation_menus.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/views/track/track_strip_fixture.h"
#include "ui/commands/selection.h"
#include "ui/commands/track_folder_edits.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/views/track/tv_audio_track_strip.h"
#include "ui/views/track/tv_bus_output_ctrl.h"
#include "ui/views/track/tv_midi_track_strip.h"
#include "ui/views/track/tv_combo_controls.h"
#include "ui/views/track/tv_fx_chain.h"
#include "ui/views/track/tv_gradient.h"
#include "ui/views/track/tv_layout_mgr.h"
#include "ui/views/track/tv_msr_buttons.h"
#include "ui/views/track/tv_send_buttons.h"
#include "ui/views/track/tv_surround_ctrl.h"

namespace {

class AudioStripTest : public track_strip_test::TrackStripTest {
protected:
    void SetWidgets(const std::vector<const char16_t*>& names) {
        TrackStripTest::SetWidgets(u"Audio Widgets", 8, names);
    }
    CTVAudioTrackStrip* MakeStrip(std::int32_t trackId, int width = 280, int height = 120) {
        return TrackStripTest::MakeStrip<CTVAudioTrackStrip>(trackId, width, height);
    }
};

TEST_F(AudioStripTest, WidgetOrderNeedsAllEightKeysNamingAudioWidgets) {
    const std::vector<TVWidgetId> defaults = CTVAudioTrackStrip::DefaultWidgetOrder();
    struct Case {
        std::vector<const char16_t*> names;
        std::vector<TVWidgetId> want;
    } cases[] = {
        {{u"FX", u"volume", u"VOLUME", u"aux", u"Input", u"pan", u"Interleave", u"Trim"},
         {kWidgetFx, kWidgetVolume, kWidgetVolume, kWidgetAux, kWidgetInput, kWidgetPan, kWidgetInterleave,
          kWidgetTrim}},
        // Seven keys only.
        {{u"FX", u"volume", u"Output", u"aux", u"Input", u"pan", u"Interleave"}, defaults},
        // A widget of the MIDI strip is no audio widget.
        {{u"FX", u"volume", u"Output", u"aux", u"Input", u"pan", u"Interleave", u"Channel"}, defaults},
        {{u"FX", u"volume", u"Output", u"aux", u"Input", u"pan", u"Interleave", u"Drums"}, defaults},
    };
    for (const Case& c : cases) {
        SetWidgets(c.names);
        CTVAudioTrackStrip* strip = MakeStrip(1);
        EXPECT_EQ(strip->GetWidgetOrder(), c.want);
    }
}

// A strip control that notes the font selected into the DC it is drawn with.
class FontProbe final : public CTVControl {
public:
    using CTVControl::CTVControl;
    void Draw(CDC* dc) override {
        font = ::GetCurrentObject(dc->GetSafeHdc(), OBJ_FONT);
        ++draws;
    }
    HGDIOBJ font = nullptr;
    int draws = 0;
};

// The controls' font is the strip font's face (string 16203) at 8.5 points; its measured text
// height and average character width are what the strips size their controls by, and every
// control of a painted strip, header and body, is drawn with it selected.
TEST_F(AudioStripTest, ControlsDrawInTheControlFontWhoseMeasuresSizeThem) {
    CTVAudioTrackStrip* strip = MakeStrip(2);
    HFONT font = CTVControl::ControlFont();
    ASSERT_NE(font, nullptr);
    LOGFONTW lf{};
    ASSERT_GT(::GetObjectW(font, sizeof lf, &lf), 0);
    EXPECT_EQ(std::u16string(lf.lfFaceName), resources::loadString(16203));
    CDC screen;
    screen.CreateCompatibleDC(nullptr);
    EXPECT_EQ(lf.lfHeight, -MulDiv(85, screen.GetDeviceCaps(LOGPIXELSY), 720));
    HGDIOBJ before = screen.SelectObject(font);
    TEXTMETRICW metrics{};
    ASSERT_TRUE(screen.GetTextMetrics(&metrics));
    screen.SelectObject(before);
    EXPECT_EQ(TVStripFontHeight(), metrics.tmHeight);
    EXPECT_EQ(CTVStripBase::GetAverageCharWidth(), metrics.tmAveCharWidth);
    EXPECT_EQ(CTVLayoutMgr::CellWidth(), 8 * metrics.tmAveCharWidth);
    // One line of widgets is one text height tall.
    const RECT volume = strip->GetVolumeControl()->GetRect();
    EXPECT_EQ(volume.bottom - volume.top, metrics.tmHeight);

    FontProbe* inBody = new FontProbe(strip, strip);
    FontProbe* inHeader = new FontProbe(strip, strip);
    for (auto [probe, y] : {std::pair{inBody, 60}, std::pair{inHeader, 3}}) {
        const SIZE size{20, 10};
        const POINT at{strip->GetStripSize().cx / 2, y};
        probe->SetSize(&size, FALSE);
        probe->SetPosition(&at, FALSE);
        strip->AddControl(probe, TRUE, FALSE);
    }
    strip->InvalidateRect(nullptr, TRUE);
    strip_test::stripPump();
    for (FontProbe* probe : {inBody, inHeader}) {
        EXPECT_GT(probe->draws, 0);
        EXPECT_EQ(probe->font, font);
        strip->RemoveControl(probe);
        delete probe;
    }
}

TEST_F(AudioStripTest, ControlsAreMadeForTheirParametersAndBound) {
    CTVAudioTrackStrip* strip = MakeStrip(2);
    ASSERT_NE(strip->GetVolumeControl(), nullptr);
    ASSERT_NE(strip->GetTrimControl(), nullptr);
    ASSERT_NE(strip->GetPanControl(), nullptr);
    ASSERT_NE(strip->GetPhaseButton(), nullptr);
    ASSERT_NE(strip->GetInterleaveButton(), nullptr);
    EXPECT_TRUE(strip->GetVolumeControl()->HasParamGuid(CTVAudioTrackStrip::kVolumeParam));
    EXPECT_TRUE(strip->GetPanControl()->HasParamGuid(CTVAudioTrackStrip::kPanParam));
    EXPECT_TRUE(strip->GetTrimControl()->HasParamGuid(CTVAudioTrackStrip::kTrimParam));
    // An unknown parameter makes nothing.
    const GUID unknown = platform::com::guidOf("00000000-0000-0000-0000-000000000001");
    EXPECT_EQ(strip->CreateControl(&unknown, strip, 0), nullptr);
}

TEST_F(AudioStripTest, EffectsChainTakesAtLeastFiveCellsInItsRowLayout) {
    for (int width : {90, 200, 2000}) {
        SCOPED_TRACE(width);
        CTVAudioTrackStrip* strip = MakeStrip(3, width, 120);
        strip->SetInputControlsShown(FALSE);
        strip->RecalcLayout();
        CTVFXChainControl* fx = strip->GetFxChain();
        ASSERT_TRUE(fx->IsRowLayout());
        const int w = CTVLayoutMgr::CellWidth();
        const int fit = CTVLayoutMgr::FitCellCount(width, 1);
        const int n = std::max(5, std::min(fx->GetPreferredSize(), fit));
        EXPECT_EQ(fx->GetRect().right - fx->GetRect().left, (n - 1) * 3 + n * w);
        EXPECT_GE(n, 5);
        // However narrow the strip, five cells.
        if (width == 90) {
            EXPECT_EQ(fx->GetRect().right - fx->GetRect().left, 4 * 3 + 5 * w);
        }
    }
}

TEST_F(AudioStripTest, LayoutKeepsPhaseAndInterleaveTogetherAndHidesWidgetsLeftOut) {
    SetWidgets({u"Interleave", u"volume", u"volume", u"volume", u"volume", u"volume", u"volume", u"Trim"});
    CTVAudioTrackStrip* strip = MakeStrip(4, 150, 200);
    const RECT& phase = strip->GetPhaseButton()->GetRect();
    const RECT& interleave = strip->GetInterleaveButton()->GetRect();
    EXPECT_EQ(interleave.top, phase.top);
    EXPECT_EQ(interleave.left, phase.right + 3);
    EXPECT_TRUE(strip->GetVolumeControl()->IsVisible());
    EXPECT_TRUE(strip->GetTrimControl()->IsVisible());
    EXPECT_FALSE(strip->GetPanControl()->IsVisible());
    EXPECT_FALSE(strip->GetInputChooser()->IsVisible());
    EXPECT_FALSE(strip->GetFxChain()->IsVisible());
    // Every placed widget lies below the header band and inside the strip's width.
    for (CNWControl* c : {static_cast<CNWControl*>(strip->GetVolumeControl()),
                          static_cast<CNWControl*>(strip->GetTrimControl())}) {
        EXPECT_GE(c->GetRect().top, CTVStripBase::kHeaderHeight);
        EXPECT_GE(c->GetRect().left, CTVLayoutMgr::kLineMargin);
    }
    // The trim comes after the volume in the flow.
    const RECT& volume = strip->GetVolumeControl()->GetRect();
    const RECT& trim = strip->GetTrimControl()->GetRect();
    EXPECT_TRUE(trim.top > volume.top || (trim.top == volume.top && trim.left > volume.left));
}

TEST_F(AudioStripTest, TheOutputChooserFollowsTheInputChooserAndLeavesWithItsWidget) {
    CTVAudioTrackStrip* strip = MakeStrip(1, 400, 200);
    CTVAudioBusOutputCtrl* output = strip->GetOutputChooser();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->GetNodeId(), 1) << "the track's own node";
    EXPECT_TRUE(output->IsVisible());
    const RECT& in = strip->GetInputChooser()->GetRect();
    const RECT& out = output->GetRect();
    EXPECT_EQ(out.right - out.left, in.right - in.left);
    EXPECT_TRUE(out.top > in.top || (out.top == in.top && out.left > in.right)) << "after the input in the flow";

    SetWidgets({u"Input", u"volume", u"volume", u"volume", u"volume", u"volume", u"volume", u"Trim"});
    CTVAudioTrackStrip* without = MakeStrip(2, 400, 200);
    EXPECT_TRUE(without->GetInputChooser()->IsVisible());
    EXPECT_FALSE(without->GetOutputChooser()->IsVisible());
}

TEST_F(AudioStripTest, ArmingRegistersWithThePaneAndSwitchesTheMeterTap) {
    CTVAudioTrackStrip* first = MakeStrip(1);
    CTVAudioTrackStrip* second = MakeStrip(2);
    EXPECT_EQ(first->GetActiveMeterTap(), 2);
    Click(first, first->GetRecordButton());
    ASSERT_TRUE(first->IsRecordArmed());
    EXPECT_EQ(view->GetArmedStripCount(), 1);
    EXPECT_EQ(first->GetActiveMeterTap(), 3);
    Click(second, second->GetRecordButton());
    EXPECT_EQ(view->GetArmedStripCount(), 2);
    // Arming again through the strip changes nothing; disarming leaves the count.
    first->SetRecordArmed(TRUE, FALSE);
    EXPECT_EQ(view->GetArmedStripCount(), 2);
    Click(first, first->GetRecordButton());
    EXPECT_FALSE(first->IsRecordArmed());
    EXPECT_EQ(first->GetActiveMeterTap(), 2);
    EXPECT_EQ(view->GetArmedStripCount(), 1);
    // A strip that goes while armed leaves the count as well.
    second->DestroyWindow();
    strips.pop_back();
    EXPECT_EQ(view->GetArmedStripCount(), 0);
}

TEST_F(AudioStripTest, StripOfADeletedTrackTouchesNothing) {
    CTVAudioTrackStrip* strip = MakeStrip(3);
    CTrack::DestroyTrack(Track(3));
    ASSERT_EQ(Track(3), nullptr);
    // Every operation looks the track up again and finds none (ASan would catch a freed one).
    EXPECT_EQ(strip->BindHeaderControls(), E_FAIL);
    for (int hint : {6, 8, 9, 15, 20, 21, 22, 24, 25, 39})
        strip->OnViewHint(hint);
    Click(strip, strip->GetMuteButton());
    Click(strip, strip->GetSoloButton());
    Click(strip, strip->GetRecordButton());
    EXPECT_FALSE(strip->IsRecordArmed());
    for (CNWControl* button : {static_cast<CNWControl*>(strip->GetMuteButton()),
                               static_cast<CNWControl*>(strip->GetSoloButton()),
                               static_cast<CNWControl*>(strip->GetRecordButton())})
        EXPECT_EQ(button->GetValue(), 0.0);
    EXPECT_TRUE(strip->OnControlCommand(CTVTrackStrip::kCmdShowMixerMute, 0, 0));
    EXPECT_EQ(strip->GetShownMuteButton(), strip->GetMuteButton());
    strip->Invalidate(TRUE);
    strip_test::stripPump();
}

TEST_F(AudioStripTest, ArmedTrackWithInputMetersOffHasNoMeterArea) {
    CTVAudioTrackStrip* strip = MakeStrip(1, 280, 80);
    RECT r{};
    strip->GetMeterRect(&r);
    EXPECT_FALSE(::IsRectEmpty(&r));
    EXPECT_TRUE(strip->GetHorizontalMeter()->IsVisible());
    EXPECT_FALSE(strip->GetVerticalMeter()->IsVisible());
    Click(strip, strip->GetRecordButton());
    ASSERT_TRUE(strip->IsRecordArmed());
    strip->SetInputMetersShown(FALSE, TRUE);
    strip->GetMeterRect(&r);
    EXPECT_TRUE(::IsRectEmpty(&r));
    EXPECT_EQ(strip->GetMeterWidth(), 0);
    EXPECT_FALSE(strip->GetHorizontalMeter()->IsVisible());
    EXPECT_FALSE(strip->GetVerticalMeter()->IsVisible());
    // Input meters on again: the armed strip shows its meter.
    strip->SetInputMetersShown(TRUE, TRUE);
    strip->GetMeterRect(&r);
    EXPECT_FALSE(::IsRectEmpty(&r));
    EXPECT_TRUE(strip->GetHorizontalMeter()->IsVisible());
}

TEST_F(AudioStripTest, MeterPicturesFollowTheChannelCount) {
    CTVAudioTrackStrip* strip = MakeStrip(1, 280, 80);
    auto* vertical = dynamic_cast<CNWBitmapVUMeter*>(strip->GetVerticalMeter());
    auto* horizontal = dynamic_cast<CNWBitmapVUMeter*>(strip->GetHorizontalMeter());
    ASSERT_NE(vertical, nullptr);
    ASSERT_NE(horizontal, nullptr);
    const struct {
        int channels;
        UINT vertical, horizontal;
    } cases[] = {{1, 1406, 1407}, {2, 1406, 1407}, {3, 2287, 2288}, {6, 2287, 2288}, {7, 2375, 2376}, {8, 2375, 2376}};
    for (const auto& c : cases) {
        vertical->SetChannelCount(c.channels);
        strip->RecalcLayout();
        EXPECT_EQ(vertical->GetMeterBitmap(), c.vertical) << c.channels;
        EXPECT_EQ(horizontal->GetMeterBitmap(), c.horizontal) << c.channels;
    }
}

TEST_F(AudioStripTest, ControlsUnderTheHorizontalMeterAreHidden) {
    int hiddenSomewhere = 0;
    for (int height : {40, 45, 50, 60, 80, 120}) {
        SCOPED_TRACE(height);
        CTVAudioTrackStrip* strip = MakeStrip(1, 200, height);
        CNWMeterCtrl* meter = strip->GetHorizontalMeter();
        if (!meter->IsVisible())
            continue;
        const RECT m = meter->GetRect();
        for (CNWControl* c : strip->GetControls()) {
            RECT overlap{};
            if (c != meter && c->IsVisible())
                EXPECT_FALSE(::IntersectRect(&overlap, &c->GetRect(), &m));
        }
        hiddenSomewhere += strip->GetVolumeControl()->IsVisible() ? 0 : 1;
    }
    // Some height put the meter over the first line of widgets.
    EXPECT_GT(hiddenSomewhere, 0);
}

// The audio record as the program writes it, byte by byte: tag, version, length, stored value,
// tap, range in decibels, mode, and from version 3 the shown flag, from version 4 the display
// flags and four reserved words.
std::vector<std::uint8_t> AudioRecordBytes(std::uint32_t version, std::uint32_t length, std::uint32_t rangeDb) {
    std::vector<std::uint8_t> v = {0x37, 0x7F, 0xD9, 0x04, 0x80, 0xFF, 0x25, 0x4B,
                                   0x9C, 0x24, 0x1C, 0x3A, 0x62, 0x0D, 0x27, 0x5B};
    strip_test::PutWord(v, version);
    strip_test::PutWord(v, length);
    strip_test::PutWord(v, 7);  // stored value
    strip_test::PutWord(v, 1);  // tap
    strip_test::PutWord(v, rangeDb);
    strip_test::PutWord(v, 3);  // mode
    if (version >= 3)
        strip_test::PutWord(v, 0);  // input meters off
    if (version >= 4) {
        strip_test::PutWord(v, 0);  // display flags
        for (int i = 0; i < 4; ++i)
            strip_test::PutWord(v, 0);
    }
    return v;
}

TEST_F(AudioStripTest, AudioRecordIsWrittenAsTheBytesByHandInFrontOfTheTrackRecord) {
    CTVAudioTrackStrip* strip = MakeStrip(1);
    strip->SetInputMeterRange(4);
    strip->SetInputMeterTap(1);
    strip->SetInputMeterMode(3);
    strip->SetInputMeterFlags(0);
    strip->SetInputMetersShown(FALSE, FALSE);
    strip_test::MemFile out;
    ASSERT_TRUE(strip->SaveState(out.file.get()));
    std::vector<std::uint8_t> want = AudioRecordBytes(4, 40, 24);
    want[24] = 1;  // the stored value a strip starts with
    const std::vector<std::uint8_t> bytes = out.Bytes();
    ASSERT_GT(bytes.size(), want.size() + 16);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(want.size())), want);
    // The track strip's record follows.
    const std::uint8_t trackTag[] = {0xC0, 0xF1, 0x5C, 0xB4};
    EXPECT_TRUE(std::equal(trackTag, trackTag + 4, bytes.begin() + static_cast<long>(want.size())));

    // Read back by another strip.
    CTVAudioTrackStrip* other = MakeStrip(2);
    strip_test::MemFile in(bytes);
    ASSERT_TRUE(other->LoadState(in.file.get()));
    EXPECT_EQ(in.Position(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(other->GetInputMeterRange(), 4);
    EXPECT_EQ(other->GetInputMeterTap(), 1);
    EXPECT_EQ(other->GetInputMeterMode(), 3);
    EXPECT_EQ(other->GetInputMeterFlags(), 0);
    EXPECT_FALSE(other->AreInputMetersOn());
}

TEST_F(AudioStripTest, VersionTwoRecordKeepsTheShownFlagAndDisplayFlags) {
    // A track strip's record to follow the audio one: the one a strip saves after its own.
    strip_test::MemFile saved;
    ASSERT_TRUE(MakeStrip(2)->SaveState(saved.file.get()));
    const std::vector<std::uint8_t> savedBytes = saved.Bytes();
    const std::vector<std::uint8_t> trackRecord(savedBytes.begin() + 64, savedBytes.end());

    CTVAudioTrackStrip* strip = MakeStrip(1);
    strip->SetInputMeterFlags(6);
    std::vector<std::uint8_t> bytes = AudioRecordBytes(2, 16, 24);
    // Without the track strip's record the whole load fails and changes nothing.
    strip_test::MemFile alone(bytes);
    EXPECT_FALSE(strip->LoadState(alone.file.get()));
    EXPECT_EQ(alone.Position(), 0);
    EXPECT_EQ(strip->GetInputMeterTap(), 3);
    EXPECT_EQ(strip->GetStoredValue(), 1);

    bytes.insert(bytes.end(), trackRecord.begin(), trackRecord.end());
    strip_test::MemFile in(bytes);
    ASSERT_TRUE(strip->LoadState(in.file.get()));
    EXPECT_EQ(strip->GetStoredValue(), 7);
    EXPECT_EQ(strip->GetInputMeterTap(), 1);
    EXPECT_EQ(strip->GetInputMeterRange(), 4);
    EXPECT_EQ(strip->GetInputMeterMode(), 3);
    EXPECT_TRUE(strip->AreInputMetersOn());
    EXPECT_EQ(strip->GetInputMeterFlags(), 6);
    EXPECT_EQ(in.Position(), static_cast<std::int64_t>(bytes.size()));
}

TEST_F(AudioStripTest, CutOrOverlongAudioRecordLeavesStripAndPositionAlone) {
    CTVAudioTrackStrip* strip = MakeStrip(1);
    const std::vector<std::uint8_t> whole = AudioRecordBytes(4, 40, 24);
    for (std::size_t cut = 16; cut < whole.size(); ++cut) {
        strip_test::MemFile in(std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
        EXPECT_FALSE(strip->LoadState(in.file.get())) << cut;
        EXPECT_EQ(in.Position(), 0) << cut;
    }
    // A length far past the bytes left.
    strip_test::MemFile lying(AudioRecordBytes(4, 0x7FFFFFF0u, 24));
    EXPECT_FALSE(strip->LoadState(lying.file.get()));
    EXPECT_EQ(lying.Position(), 0);
    EXPECT_EQ(strip->GetInputMeterTap(), 3);
    EXPECT_EQ(strip->GetInputMeterMode(), 5);
    EXPECT_EQ(strip->GetInputMeterRange(), 2);
    EXPECT_TRUE(strip->AreInputMetersOn());
    EXPECT_EQ(strip->GetStoredValue(), 1);
}

// Track 1's send to aux bus 100 over the real graph, taken before the fader: choosing the link
// item of its send pan's menu with the mouse hides the send's own pan (it now follows the
// track's pan) and the groups flow around it; choosing it again shows it.
class AudioStripSendTest : public AudioStripTest {
protected:
    // Known colours, so that what is painted shows.
    struct Colours final : IScreenColorTable {
        COLORREF GetColorFromTable(int index) override { return RGB(index, 255 - index, (index * 7) % 256); }
    };
    void SetUp() override {
        SetScreenColorTable(&colours);
        AudioStripTest::SetUp();
    }
    void TearDown() override {
        AudioStripTest::TearDown();
        SetScreenColorTable(nullptr);
    }
    // The strips see the fixture's graph, with its four hardware buses 1 to 4.
    void UseGraph() {
        factory.last->topologyOverride = &graph;
        for (const std::int32_t id : {1, 2, 3, 4}) {
            IAudioBus* bus = nullptr;
            ASSERT_EQ(graph.CreateBus(1, id, 0, &bus), S_OK);
        }
    }
    // A new surround aux bus of this id.
    void MakeSurroundBus(std::int32_t id, IAudioBus** made) {
        ASSERT_EQ(graph.CreateBus(0, id, 0, made), S_OK);
        ASSERT_EQ((*made)->SetSurround(1), S_OK);
    }
    // Track 1's main output routed to the bus.
    void RouteTrackOneTo(std::int32_t bus) {
        IAudioProcessor* node = nullptr;
        ASSERT_EQ(graph.GetNode(1, &node, nullptr), S_OK);
        std::int32_t stream = 0, input = 0;
        ASSERT_EQ(node->GetOutputId(0, &stream), S_OK);
        ASSERT_EQ(AssignTrackOutputBus(&graph, 1, stream, bus, &input), S_OK);
    }
    Colours colours;
    // Outlives the project, which the fixture's tear-down closes.
    CTopologyManager graph;
};

TEST_F(AudioStripSendTest, LinkedSendPanGivesWayToTheTracksPan) {
    ASSERT_NO_FATAL_FAILURE(UseGraph());
    IAudioBus* aux = nullptr;
    ASSERT_EQ(graph.CreateBus(0, 100, 0, &aux), S_OK);
    std::int32_t send = -1, input = 0;
    ASSERT_EQ(AddSend(&graph, 1, aux, 0, 0, &send, &input), S_OK);
    ASSERT_EQ(graph.SetSendPrePost(1, send, FALSE), S_OK);
    Track(1)->SetOutputPort(-1);
    struct HintLog final : CView {
        void OnUpdate(CView*, LPARAM hint, CObject* data) override {
            hints.emplace_back(static_cast<int>(hint), reinterpret_cast<std::intptr_t>(data));
        }
        std::vector<std::pair<int, std::intptr_t>> hints;
    };
    auto* log = new HintLog;  // a view deletes itself with its window
    ASSERT_TRUE(log->Create(nullptr, u"hints", WS_CHILD, RECT{0, 0, 10, 10}, &top, 79));
    doc->AddView(log);
    CTVAudioTrackStrip* strip = MakeStrip(1, 280, 160);
    ASSERT_EQ(strip->GetSendGroups().size(), 1u);
    const TVSendGroup& group = strip->GetSendGroups()[0];
    ASSERT_NE(group.pan, nullptr);
    ASSERT_TRUE(group.pan->IsVisible());
    const RECT panRect = group.pan->GetRect();
    // The painted pixels of the pan's rectangle.
    auto pixel = [&] {
        strip->InvalidateRect(nullptr, TRUE);
        strip_test::stripPump();
        std::vector<COLORREF> out;
        HDC dc = ::GetDC(strip->GetSafeHwnd());
        for (int y = panRect.top; y < panRect.bottom; ++y)
            for (int x = panRect.left; x < panRect.right; ++x)
                out.push_back(::GetPixel(dc, x, y));
        ::ReleaseDC(strip->GetSafeHwnd(), dc);
        return out;
    };
    auto chooseLink = [&](const RECT& r, bool choose = true) {
        bool found = false;
        vexil_test::whenModal({[&found, choose] {
            QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("&Write Value"));
            if (!menu)
                return false;
            for (QAction* a : menu->actions())
                if (a->text() == QStringLiteral("&Link Send Pan to Track Pan") && a->isEnabled() && choose) {
                    found = true;
                    menu->setActiveAction(a);
                    a->trigger();
                    return true;
                }
            menu->close();
            return true;
        }});
        log->hints.clear();
        QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        strip_test::stripPump();
        // The pane hands its strips the hints about their tracks.
        for (const auto& [hint, id] : log->hints)
            if (id == 1)
                strip->OnViewHint(hint);
        return found;
    };

    // The menu closed unchosen leaves the pan focused, as choosing the item does.
    chooseLink(panRect, false);
    EXPECT_EQ(graph.GetSendLink(1, send), S_FALSE);
    const std::vector<COLORREF> shownPan = pixel();
    ASSERT_TRUE(chooseLink(panRect));
    EXPECT_EQ(graph.GetSendLink(1, send), S_OK);
    EXPECT_FALSE(group.pan->IsVisible());
    EXPECT_NE(pixel(), shownPan);
    // A layout keeps it hidden.
    strip->RecalcLayout();
    EXPECT_FALSE(group.pan->IsVisible());

    // Unlinked, the pan is back in its place.
    ASSERT_EQ(graph.SetSendLink(1, send, FALSE), S_OK);
    strip->OnViewHint(6);
    ASSERT_TRUE(group.pan->IsVisible());
    EXPECT_TRUE(::EqualRect(&group.pan->GetRect(), &panRect));
    EXPECT_EQ(pixel(), shownPan);

    // After the fader the link leaves the pan alone.
    ASSERT_EQ(graph.SetSendLink(1, send, TRUE), S_OK);
    ASSERT_EQ(graph.SetSendPrePost(1, send, TRUE), S_OK);
    strip->OnViewHint(6);
    EXPECT_TRUE(group.pan->IsVisible());
    doc->RemoveView(log);
    log->DestroyWindow();
}

// A point of a strip where no control lies: a right click there opens the strip's menu.
POINT EmptyPoint(CTVStripBase* strip) {
    RECT r;
    strip->GetClientRect(&r);
    for (int y = r.bottom - 2; y > CTVStripBase::kHeaderHeight; y -= 3)
        for (int x = r.right - 2; x > 0; x -= 3)
            if (!strip->ControlFromPoint(POINT{x, y}))
                return POINT{x, y};
    return POINT{-1, -1};
}

// The texts of the strip menu's items (separators as "-"), read from the open menu, and one
// item chosen when asked.
std::vector<QString> StripMenuTexts(CTVStripBase* strip, const QString& choose = QString()) {
    std::vector<QString> texts;
    vexil_test::whenModal({[&texts, choose] {
        QMenu* menu = vexil_test::visibleTopLevel<QMenu>();
        if (!menu)
            return false;
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            texts.push_back(a->isSeparator() ? QStringLiteral("-") : a->text());
            if (!choose.isEmpty() && a->text() == choose)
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
    const POINT at = EmptyPoint(strip);
    QTest::mouseClick(platform::ui::qt::widgetOf(strip->GetSafeHwnd()), Qt::RightButton, {}, QPoint(at.x, at.y));
    strip_test::stripPump();
    return texts;
}

// An audio track's strip menu offers the track's own freeze items, the freeze item named by the
// track's state; a MIDI track that plays no synth offers none. Thaw goes to the pane.
// The audio strip shows its track's freeze state in the header icon area: the picture of its
// kind of track (stereo clips: two waves; mono clips: one; a device that cannot be used: two
// struck through) in the colour of each state. The project's audio side answers for the track's
// clips, its MIDI host for the device.
class AudioStripFreezeTest : public AudioStripTest {
protected:
    AudioStripFreezeTest() { bridges.audTrack = &audTrack; }
    vexil_test::FakeAudTrack audTrack;
    vexil_test::FakeSeqAudBridgeFactory bridges;
    vexil_test::FakePerProjectHosts hosts;
};

TEST_F(AudioStripFreezeTest, FreezePictureFollowsTheTracksFreezeStateAndItsKind) {
    Track(1)->SetOutputPort(-1);  // no MIDI port: an audio track
    ASSERT_NE(Track(1)->GetAudioTrack(), nullptr);
    CTVAudioTrackStrip* strip = MakeStrip(1);
    const RECT& icon = strip->GetIconRect();
    ASSERT_EQ(icon.right - icon.left, 16);
    ASSERT_EQ(icon.bottom - icon.top, 14);
    const COLORREF inks[] = {RGB(60, 60, 60), RGB(40, 120, 220), RGB(20, 40, 140)};
    constexpr COLORREF strike = RGB(200, 0, 0);
    enum Kind { kStereo, kMono, kUnavailable };
    struct Case {
        Kind kind;
        std::int32_t state;
        UINT picture;
    } const cases[] = {
        {kStereo, 0, CTVAudioTrackStrip::kUnfrozenPicture},
        {kStereo, 1, CTVAudioTrackStrip::kFrozenPicture},
        {kStereo, 2, CTVAudioTrackStrip::kFrozen2Picture},
        {kMono, 0, CTVAudioTrackStrip::kMonoUnfrozenPicture},
        {kMono, 1, CTVAudioTrackStrip::kMonoFrozenPicture},
        {kMono, 2, CTVAudioTrackStrip::kMonoFrozen2Picture},
        {kUnavailable, 0, CTVAudioTrackStrip::kUnavailableUnfrozenPicture},
        {kUnavailable, 1, CTVAudioTrackStrip::kUnavailableFrozenPicture},
        {kUnavailable, 2, CTVAudioTrackStrip::kUnavailableFrozen2Picture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " state " << c.state);
        // The unavailable track's clips are mono: the device goes first.
        audTrack.clipChannels = c.kind == kStereo ? 2 : 1;
        hosts.host.unusablePorts.clear();
        if (c.kind == kUnavailable)
            hosts.host.unusablePorts.insert(-1);
        ASSERT_EQ(Track(1)->GetStrip().SetFreezeState(c.state), S_OK);
        EXPECT_EQ(strip->FreezePicture(), c.picture);
        strip->Invalidate(TRUE);
        strip_test::stripPump();
        HDC dc = ::GetDC(strip->GetSafeHwnd());
        auto at = [&](int x, int y) { return ::GetPixel(dc, icon.left + x, icon.top + y); };
        // A point of the upper of two waves, of the one middle wave, of the stroke, and the key
        // colour's place showing the header.
        const COLORREF upper = at(3, 1), middle = at(3, 5), stroke = at(1, 12), beside = at(1, 1);
        ::ReleaseDC(strip->GetSafeHwnd(), dc);
        EXPECT_EQ(upper == inks[c.state], c.kind != kMono);
        EXPECT_EQ(middle == inks[c.state], c.kind == kMono);
        EXPECT_EQ(stroke == strike, c.kind == kUnavailable);
        EXPECT_NE(beside, RGB(192, 192, 192));
    }
}

TEST_F(AudioStripTest, StripMenuOffersTheFreezeItemsOfTheTracksState) {
    Track(1)->SetOutputPort(-1);
    CTVAudioTrackStrip* strip = MakeStrip(1);
    const QString thaw = QStringLiteral("Tha&w Track");
    struct Case {
        std::int32_t state;
        QString freeze;
    } const cases[] = {
        {0, QStringLiteral("&Freeze Track")},
        {1, QStringLiteral("Free&ze Track")},
        {2, QStringLiteral("Re&freeze Track")},
    };
    for (const Case& c : cases) {
        Track(1)->GetStrip().freezeState = c.state;
        const std::vector<QString> texts = StripMenuTexts(strip);
        ASSERT_GE(texts.size(), 7u) << c.state;
        // The seventh item is the folder menu of a track in no folder.
        EXPECT_EQ(texts[6], QStringLiteral("Move to F&older")) << c.state;
        const std::vector<QString> tail(texts.end() - 4, texts.end());
        EXPECT_EQ(tail, (std::vector<QString>{QStringLiteral("-"), c.freeze, thaw,
                                              QStringLiteral("Thaw, &Keeping Frozen Audio")}))
            << c.state;
        for (const QString& t : texts)
            EXPECT_FALSE(t.contains(QStringLiteral("S&ynth")) || t.contains(QStringLiteral("Thaw Synth"))) << c.state;
    }
    view->commands.clear();
    StripMenuTexts(strip, thaw);
    EXPECT_EQ(view->commands, (std::vector<UINT>{33957}));

    // Track 2 plays MIDI to a port of no synth: no freeze item and no separator left at the end.
    Track(2)->SetOutputPort(0);
    CTVStripBase* midi = TrackStripTest::MakeStrip<CTVMidiTrackStrip>(2, 300, 160, 170);
    const std::vector<QString> texts = StripMenuTexts(midi);
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.back(), QStringLiteral("-"));
    for (const QString& t : texts)
        EXPECT_FALSE(t.contains(QStringLiteral("Freeze")) || t.contains(QStringLiteral("Thaw"))) << t.toStdString();
}

// A track whose output goes to a surround bus of the real graph pans with the surround panner:
// its parts bound to the track's panner parameters, moved by a drag in the field, painted where
// the strip placed it, and given back for the stereo pan when the output returns to a stereo bus.
TEST_F(AudioStripSendTest, ASurroundOutputGivesTheTrackTheSurroundPannerUntilItGoesBackToStereo) {
    ASSERT_NO_FATAL_FAILURE(UseGraph());
    IAudioBus* stereo = nullptr;
    IAudioBus* surround = nullptr;
    ASSERT_EQ(graph.CreateBus(0, 101, 0, &stereo), S_OK);
    ASSERT_EQ(graph.CreateBus(0, 102, 0, &surround), S_OK);
    ASSERT_EQ(surround->SetSurround(1), S_OK);
    ASSERT_NO_FATAL_FAILURE(RouteTrackOneTo(101));
    CTVAudioTrackStrip* strip = MakeStrip(1, 280, 160);
    ASSERT_NE(strip->GetPanControl(), nullptr);
    EXPECT_EQ(strip->GetSurroundPanner(), nullptr);

    vexil_test::FakeWidgetConnectionFactory connections;
    ASSERT_NO_FATAL_FAILURE(RouteTrackOneTo(102));
    strip->OnViewHint(21);
    strip->RecalcLayout();
    strip->InvalidateRect(nullptr, TRUE);
    strip_test::stripPump();
    EXPECT_EQ(strip->GetPanControl(), nullptr);
    CTVSurroundCtrl* panner = strip->GetSurroundPanner();
    ASSERT_NE(panner, nullptr);
    ASSERT_NE(strip->GetLfeControl(), nullptr);
    EXPECT_TRUE(panner->IsVisible());
    for (std::int32_t key = 0; key < 5; ++key) {
        ASSERT_NE(panner->GetPart(key)->GetParamConnection(), nullptr) << key;
        EXPECT_TRUE(panner->GetPart(key)->HasParamGuid(CTVSurroundCtrl::kPartParams[key])) << key;
    }
    const RECT& field = panner->GetFieldRect();
    ASSERT_GT(field.right - field.left, 2);
    COLORREF fill = 0, ring = 0, spot = 0;
    panner->GetColours(&fill, &ring, &spot);
    HDC dc = ::GetDC(strip->GetSafeHwnd());
    int painted = 0;
    for (int y = field.top; y < field.bottom; ++y)
        for (int x = field.left; x < field.right; ++x)
            painted += ::GetPixel(dc, x, y) == fill || ::GetPixel(dc, x, y) == ring;
    ::ReleaseDC(strip->GetSafeHwnd(), dc);
    EXPECT_GT(painted, 0);

    // A drag from the centre to the field's side moves the source, as user changes.
    auto* angle = static_cast<vexil_test::FakeWidgetConnection*>(panner->GetPart(kSurroundAngle)->GetParamConnection());
    auto* focus = static_cast<vexil_test::FakeWidgetConnection*>(panner->GetPart(kSurroundFocus)->GetParamConnection());
    const double before[2] = {panner->GetPart(kSurroundAngle)->GetValue(), panner->GetPart(kSurroundFocus)->GetValue()};
    QWidget* widget = platform::ui::qt::widgetOf(strip->GetSafeHwnd());
    const QPoint centre((field.left + field.right) / 2, (field.top + field.bottom) / 2);
    const QPoint side(field.left + 1, centre.y());
    QTest::mousePress(widget, Qt::LeftButton, {}, centre);
    QTest::mouseMove(widget, side);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, side);
    strip_test::stripPump();
    EXPECT_TRUE(panner->GetPart(kSurroundAngle)->GetValue() != before[0] ||
                panner->GetPart(kSurroundFocus)->GetValue() != before[1]);
    EXPECT_FALSE(angle->userValues.empty() && focus->userValues.empty());

    ASSERT_NO_FATAL_FAILURE(RouteTrackOneTo(101));
    strip->OnViewHint(21);
    EXPECT_EQ(strip->GetSurroundPanner(), nullptr);
    EXPECT_EQ(strip->GetLfeControl(), nullptr);
    EXPECT_NE(strip->GetPanControl(), nullptr);
}


// Each hint that can follow a change of the track's output or of the buses (6, 9, 15, 21, 22)
// gives the track the surround panner once its output feeds a surround bus, and the stereo pan
// again once it feeds a stereo bus; the LFE level shows only while the project's surround format
// has an LFE channel.
TEST_F(AudioStripSendTest, EachOutputHintSwapsThePanAndThePannerAndTheLfeFollowsTheFormat) {
    ASSERT_NO_FATAL_FAILURE(UseGraph());
    IAudioBus* stereo = nullptr;
    IAudioBus* surround = nullptr;
    ASSERT_EQ(graph.CreateBus(0, 101, 0, &stereo), S_OK);
    ASSERT_NO_FATAL_FAILURE(MakeSurroundBus(102, &surround));
    ASSERT_NO_FATAL_FAILURE(RouteTrackOneTo(101));
    vexil_test::FakeWidgetConnectionFactory connections;
    CTVAudioTrackStrip* strip = MakeStrip(1, 280, 160);
    ASSERT_NE(strip->GetPanControl(), nullptr);
    // Formats: 8 is five channels with an LFE, 6 four without one.
    const struct Case {
        int hint;
        std::int32_t format;
        bool lfe;
    } cases[] = {{6, 8, true}, {9, 6, false}, {15, 8, true}, {21, 6, false}, {22, 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hint " << c.hint);
        CSurroundConfig config;
        ASSERT_EQ(config.SetFormat(c.format), S_OK);
        ASSERT_EQ(graph.SetSurroundConfig(&config), S_OK);
        ASSERT_NO_FATAL_FAILURE(RouteTrackOneTo(102));
        strip->OnViewHint(c.hint);
        strip->RecalcLayout();
        EXPECT_EQ(strip->GetPanControl(), nullptr);
        ASSERT_NE(strip->GetSurroundPanner(), nullptr);
        EXPECT_TRUE(strip->GetSurroundPanner()->IsVisible());
        CNWControl* lfe = strip->GetLfeControl();
        EXPECT_EQ(lfe != nullptr && lfe->IsVisible(), c.lfe);

        ASSERT_NO_FATAL_FAILURE(RouteTrackOneTo(101));
        strip->OnViewHint(c.hint);
        EXPECT_EQ(strip->GetSurroundPanner(), nullptr);
        EXPECT_EQ(strip->GetLfeControl(), nullptr);
        EXPECT_NE(strip->GetPanControl(), nullptr);
    }
}

// The header band's separators: at the number field's right edge and right of the name; the
// body shows the phase and interleave buttons parted by a separator.
TEST_F(AudioStripSendTest, SeparatorsPartTheNumberTheNameAndThePhaseFromTheInterleave) {
    CTVAudioTrackStrip* strip = MakeStrip(1, 280, 120);
    strip->InvalidateRect(nullptr, TRUE);
    strip_test::stripPump();
    const COLORREF line = colours.GetColorFromTable(69);
    const int middle = CTVStripBase::kHeaderHeight / 2;
    const RECT name = strip->GetNameControl()->GetRect();
    ASSERT_TRUE(strip->GetNameControl()->IsVisible());
    ASSERT_LT(name.right + 6, strip->GetShownMuteButton()->GetRect().left);
    const RECT phase = strip->GetPhaseButton()->GetRect();
    const RECT interleave = strip->GetInterleaveButton()->GetRect();
    ASSERT_TRUE(strip->GetPhaseButton()->IsVisible() && strip->GetInterleaveButton()->IsVisible());
    ASSERT_GT(interleave.left, phase.right);
    HDC dc = ::GetDC(strip->GetSafeHwnd());
    EXPECT_EQ(::GetPixel(dc, strip->GetNumberField().right - 1, middle), line);
    EXPECT_EQ(::GetPixel(dc, name.right + 4, middle), line);
    EXPECT_NE(::GetPixel(dc, name.right + 2, middle), line);
    EXPECT_EQ(::GetPixel(dc, (phase.right + interleave.left) / 2, (phase.top + phase.bottom) / 2), line);
    ::ReleaseDC(strip->GetSafeHwnd(), dc);
}

// A press, a drag and the release on the track's surround panner is one touch of every part's
// parameter, not one per step of the drag. The LFE level (a 5.1 format has an LFE channel) stays
// 3 pixels right of the panner through every layout, with a separator painted right of the two.
TEST_F(AudioStripSendTest, APannerDragIsOneTouchPerPartAndItsLfeStaysBesideIt) {
    ASSERT_NO_FATAL_FAILURE(UseGraph());
    IAudioBus* surround = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeSurroundBus(102, &surround));
    ASSERT_NO_FATAL_FAILURE(RouteTrackOneTo(102));
    vexil_test::FakeParamGroup group{platform::com::guidOf("5E1D0C2B-7A43-4F19-9B6E-2C8D4A1F3E70")};
    vexil_test::FakeWidgetConnectionFactory connections;
    connections.group = &group;
    CTVAudioTrackStrip* strip = MakeStrip(1, 280, 160);
    CTVSurroundCtrl* panner = strip->GetSurroundPanner();
    CNWControl* lfe = strip->GetLfeControl();
    ASSERT_TRUE(panner && lfe);
    ASSERT_TRUE(panner->HasLfe());
    for (int pass = 0; pass < 2; ++pass) {
        strip->RecalcLayout();
        EXPECT_TRUE(lfe->IsVisible()) << pass;
        EXPECT_EQ(lfe->GetRect().left, panner->GetRect().right + 3) << pass;
        EXPECT_EQ(lfe->GetRect().top, panner->GetRect().top) << pass;
    }
    strip->InvalidateRect(nullptr, TRUE);
    strip_test::stripPump();
    HDC dc = ::GetDC(strip->GetSafeHwnd());
    const RECT l = lfe->GetRect();
    const COLORREF separator = ::GetPixel(dc, l.right, (l.top + l.bottom) / 2);
    const COLORREF beyond = ::GetPixel(dc, l.right + 1, (l.top + l.bottom) / 2);
    ::ReleaseDC(strip->GetSafeHwnd(), dc);
    EXPECT_EQ(separator, colours.GetColorFromTable(69));
    EXPECT_NE(beyond, separator);

    group.punches.clear();
    const RECT& field = panner->GetFieldRect();
    QWidget* widget = platform::ui::qt::widgetOf(strip->GetSafeHwnd());
    const QPoint centre((field.left + field.right) / 2, (field.top + field.bottom) / 2);
    const QPoint side(field.left + 1, centre.y());
    QTest::mousePress(widget, Qt::LeftButton, {}, centre);
    strip_test::stripPump();
    EXPECT_EQ(group.punches.size(), 5u);
    QTest::mouseMove(widget, QPoint(centre.x() - 1, centre.y()));
    QTest::mouseMove(widget, side);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, side);
    strip_test::stripPump();
    ASSERT_EQ(group.punches.size(), 10u);
    for (std::size_t i = 0; i < group.punches.size(); ++i)
        EXPECT_EQ(group.punches[i].in, i < 5) << i;
    auto* angle = static_cast<vexil_test::FakeWidgetConnection*>(panner->GetPart(kSurroundAngle)->GetParamConnection());
    EXPECT_FALSE(angle->userValues.empty());
    for (std::int32_t key = 0; key < 5; ++key)
        EXPECT_FALSE(panner->GetPart(key)->IsTouching()) << key;
    connections.group = nullptr;
}

// A right click on the track's surround panner opens its menu: one "Exclude" item per speaker,
// checked while the speaker is left out of the pan. Choosing one leaves that speaker out (the
// speaker mask part written as a user change); choosing it again takes it back.
// With the thread flushing denormal results to zero too, as every thread does once it has run
// the audio engine's vector helpers: the speaker mask, a bit pattern whose number is denormal,
// still reaches the connection.
class AudioStripSpeakerMaskTest : public AudioStripSendTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        AudioStripSendTest::SetUp();
#if defined(__SSE2__)
        if (GetParam())
            _mm_setcsr(savedCsr | 0x8000u);
#endif
    }
    void TearDown() override {
#if defined(__SSE2__)
        _mm_setcsr(savedCsr);
#endif
        AudioStripSendTest::TearDown();
    }
#if defined(__SSE2__)
    const unsigned savedCsr = _mm_getcsr();
#endif
};

INSTANTIATE_TEST_SUITE_P(FlushToZero, AudioStripSpeakerMaskTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Flushing" : "Keeping");
                         });

TEST_P(AudioStripSpeakerMaskTest, ThePannersMenuLeavesASpeakerOutAndTakesItBack) {
    ASSERT_NO_FATAL_FAILURE(UseGraph());
    IAudioBus* surround = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeSurroundBus(102, &surround));
    ASSERT_NO_FATAL_FAILURE(RouteTrackOneTo(102));
    vexil_test::FakeWidgetConnectionFactory connections;
    CTVAudioTrackStrip* strip = MakeStrip(1, 280, 160);
    CTVSurroundCtrl* panner = strip->GetSurroundPanner();
    ASSERT_NE(panner, nullptr);
    CTVOwnedSurroundCtrl* mask = panner->GetPart(kSurroundMask);
    auto* maskConnection = static_cast<vexil_test::FakeWidgetConnection*>(mask->GetParamConnection());
    ASSERT_NE(maskConnection, nullptr);
    ASSERT_EQ(panner->GetMask(), 0u);

    // Chooses the first speaker item; its text and check state as the menu showed them.
    auto chooseFirstSpeaker = [&](QString* text, bool* checked) {
        vexil_test::whenModal({[&] {
            QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("&Angle"));
            if (!menu)
                return false;
            for (QAction* a : menu->actions())
                if (a->text().startsWith(QStringLiteral("Exclude "))) {
                    *text = a->text();
                    *checked = a->isChecked();
                    menu->setActiveAction(a);
                    a->trigger();
                    return true;
                }
            menu->close();
            return true;
        }});
        const RECT& r = panner->GetRect();
        QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        strip_test::stripPump();
    };
    // The automation menus get the five bindings in the order of the menu's submenu titles
    // (angle, focus, width, front/rear, LFE).
    vexil_test::RecordingAutomationMenus menus;
    SetWidgetAutomationMenus(&menus);
    struct Uninstall {
        ~Uninstall() { SetWidgetAutomationMenus(nullptr); }
    } uninstall;
    QString first;
    bool checked = true;
    chooseFirstSpeaker(&first, &checked);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_FALSE(checked);
    auto connectionOf = [](CNWControl* c) { return static_cast<CTVControl*>(c)->GetParamConnection(); };
    const std::vector<CWidgetParamConnection*> order{
        connectionOf(panner->GetPart(kSurroundAngle)), connectionOf(panner->GetPart(kSurroundFocus)),
        connectionOf(panner->GetPart(kSurroundWidth)), connectionOf(panner->GetPart(kSurroundFifth)),
        connectionOf(strip->GetLfeControl())};
    EXPECT_EQ(menus.appended, order);
    EXPECT_TRUE(std::none_of(order.begin(), order.end(), [](CWidgetParamConnection* c) { return c == nullptr; }));
    const std::uint32_t left = panner->GetMask();
    EXPECT_NE(left, 0u);
    // Exactly one speaker's bit.
    EXPECT_EQ(left & (left - 1), 0u);
    // The connection carries the mask as a share of the full mask.
    ASSERT_FALSE(maskConnection->userValues.empty());
    EXPECT_EQ(maskConnection->userValues.back(), left / 65535.0);

    QString again;
    chooseFirstSpeaker(&again, &checked);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(checked);
    EXPECT_EQ(panner->GetMask(), 0u);
    EXPECT_EQ(maskConnection->userValues.back(), 0.0);
}

// A send panner's menu ends with the send-link item: grey while the track's own output is
// stereo; with the output on a surround bus too, choosing it links the send and checks the item.
TEST_F(AudioStripSendTest, ASendPannersMenuLinksTheSendOnceTheTrackPansInSurround) {
    ASSERT_NO_FATAL_FAILURE(UseGraph());
    IAudioBus* surround = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeSurroundBus(102, &surround));
    std::int32_t send = -1, input = 0;
    ASSERT_EQ(AddSend(&graph, 1, surround, 0, 0, &send, &input), S_OK);
    ASSERT_EQ(graph.SetSendPrePost(1, send, FALSE), S_OK);
    Track(1)->SetOutputPort(-1);
    vexil_test::FakeWidgetConnectionFactory connections;
    CTVAudioTrackStrip* strip = MakeStrip(1, 280, 200);
    ASSERT_EQ(strip->GetSendGroups().size(), 1u);
    // The link item as the menu showed it, chosen when asked and enabled.
    auto linkItem = [&](bool choose, bool* enabled, bool* checked) {
        bool found = false;
        vexil_test::whenModal({[&] {
            QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("&Angle"));
            if (!menu)
                return false;
            for (QAction* a : menu->actions())
                if (a->text() == QStringLiteral("&Link Send Pan to Track Pan")) {
                    found = true;
                    *enabled = a->isEnabled();
                    *checked = a->isChecked();
                    if (choose && a->isEnabled()) {
                        menu->setActiveAction(a);
                        a->trigger();
                        return true;
                    }
                }
            menu->close();
            return true;
        }});
        const RECT r = strip->GetSendGroups()[0].panner->GetRect();
        QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        strip_test::stripPump();
        return found;
    };
    bool enabled = true, checked = true;
    ASSERT_TRUE(linkItem(true, &enabled, &checked));
    EXPECT_FALSE(enabled);
    EXPECT_EQ(graph.GetSendLink(1, send), S_FALSE);

    IAudioProcessor* node = nullptr;
    ASSERT_EQ(graph.GetNode(1, &node, nullptr), S_OK);
    std::int32_t stream = 0;
    ASSERT_EQ(node->GetOutputId(0, &stream), S_OK);
    ASSERT_EQ(AssignTrackOutputBus(&graph, 1, stream, 102, &input), S_OK);
    ASSERT_TRUE(linkItem(true, &enabled, &checked));
    EXPECT_TRUE(enabled);
    EXPECT_FALSE(checked);
    EXPECT_EQ(graph.GetSendLink(1, send), S_OK);
    ASSERT_TRUE(linkItem(false, &enabled, &checked));
    EXPECT_TRUE(checked);
}

// A double-click on the track's panner outside its circle opens the popup panner on the track's
// panner parameter and leaves the parts where they are; inside the circle it puts them back.
TEST_F(AudioStripSendTest, ADoubleClickBesideThePannersCircleOpensThePopupPanner) {
    struct Requests final : IPopupPannerService {
        Requests() { SetPopupPannerService(this); }
        ~Requests() { SetPopupPannerService(nullptr); }
        void OpenPopupPannerFor(CDocument*, std::int32_t target, std::int32_t output) override {
            opened.emplace_back(target, output);
        }
        void RetargetPopupPanner(CDocument*, std::int32_t, std::int32_t) override {}
        std::vector<std::pair<std::int32_t, std::int32_t>> opened;
    } requests;
    ASSERT_NO_FATAL_FAILURE(UseGraph());
    IAudioBus* surround = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeSurroundBus(102, &surround));
    ASSERT_NO_FATAL_FAILURE(RouteTrackOneTo(102));
    vexil_test::FakeWidgetConnectionFactory connections;
    connections.keepsAttributes = true;
    CTVAudioTrackStrip* strip = MakeStrip(1, 280, 160);
    CTVSurroundCtrl* panner = strip->GetSurroundPanner();
    ASSERT_NE(panner, nullptr);
    CTVOwnedSurroundCtrl* angle = panner->GetPart(kSurroundAngle);
    angle->SetValue(0.8, FALSE);
    const RECT r = panner->GetRect();
    const QPoint corner(r.left + 2, (r.top + r.bottom) / 2);
    ASSERT_FALSE(panner->IsInsideField(corner.x(), corner.y()));
    // A user's double-click: a click, whose press makes the control under it the strip's current
    // one, then the second press as a double click, which goes by that current control.
    const auto doubleClick = [&](QPoint at) {
        QTest::mouseClick(Widget(strip), Qt::LeftButton, {}, at);
        QTest::mouseDClick(Widget(strip), Qt::LeftButton, {}, at);
        strip_test::stripPump();
    };
    doubleClick(corner);
    EXPECT_EQ(strip->GetFocusControl(), panner);
    ASSERT_EQ(requests.opened.size(), 1u);
    EXPECT_EQ(requests.opened[0].first, 1);
    EXPECT_EQ(requests.opened[0].second, -1);
    EXPECT_EQ(angle->GetValue(), 0.8);

    const RECT& field = panner->GetFieldRect();
    doubleClick(QPoint((field.left + field.right) / 2, (field.top + field.bottom) / 2));
    EXPECT_EQ(requests.opened.size(), 1u);
    EXPECT_EQ(angle->GetValue(), angle->GetDefaultValue());

}

// A send to a surround bus gets a send panner: its parts bound to the send's panner parameters
// under the send's index, placed in the send group's two lines inside the group's frame, and
// given the channel count of its send's stream.
TEST_F(AudioStripSendTest, ASendToASurroundBusPansWithASendPannerBoundToTheSend) {
    ASSERT_NO_FATAL_FAILURE(UseGraph());
    IAudioBus* surround = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeSurroundBus(102, &surround));
    std::int32_t send = -1, input = 0;
    ASSERT_EQ(AddSend(&graph, 1, surround, 0, 0, &send, &input), S_OK);
    Track(1)->SetOutputPort(-1);  // no MIDI port: an audio track
    vexil_test::FakeWidgetConnectionFactory connections;
    CTVAudioTrackStrip* strip = MakeStrip(1, 280, 200);
    ASSERT_EQ(strip->GetSendGroups().size(), 1u);
    const TVSendGroup& group = strip->GetSendGroups()[0];
    ASSERT_TRUE(group.targetSurround);
    EXPECT_EQ(group.pan, nullptr);
    auto* panner = dynamic_cast<CTVSurroundCtrl*>(group.panner);
    ASSERT_NE(panner, nullptr);
    EXPECT_TRUE(panner->GetCapability(2));
    EXPECT_FALSE(panner->GetCapability(1));
    for (std::int32_t key = 0; key < 5; ++key) {
        auto* c = static_cast<vexil_test::FakeWidgetConnection*>(panner->GetPart(key)->GetParamConnection());
        ASSERT_NE(c, nullptr) << key;
        EXPECT_EQ(c->params.parameter, CTVSurroundCtrl::kSendPartParams[key]) << key;
        EXPECT_EQ(c->params.parameterIndex, static_cast<std::uint32_t>(group.sendId)) << key;
    }
    ASSERT_NE(group.lfe, nullptr);
    const RECT r = panner->GetRect();
    EXPECT_GT(r.right - r.left, 0);
    EXPECT_GT(r.bottom - r.top, 0);
    // The group's two lines: the name indented by the enable button above the enable button,
    // the pre/post button, the level, the panner and the LFE level, abutting.
    const RECT enable = group.enable->GetRect();
    EXPECT_EQ(group.name->GetRect().left, enable.left + (enable.right - enable.left));
    EXPECT_EQ(enable.top, group.name->GetRect().bottom + 1);
    EXPECT_EQ(group.prePost->GetRect().left, enable.right);
    EXPECT_EQ(group.level->GetRect().left, group.prePost->GetRect().right);
    EXPECT_EQ(r.left, group.level->GetRect().right);
    EXPECT_EQ(group.lfe->GetRect().left, r.right);
    EXPECT_TRUE(group.lfe->IsVisible());
    // The group's frame runs down its left edge beside the name line.
    strip->InvalidateRect(nullptr, TRUE);
    strip_test::stripPump();
    HDC dc = ::GetDC(strip->GetSafeHwnd());
    const COLORREF edge = ::GetPixel(dc, enable.left, group.name->GetRect().top + 2);
    ::ReleaseDC(strip->GetSafeHwnd(), dc);
    EXPECT_EQ(edge, colours.GetColorFromTable(69));
    // The send panner pans its send's stream: its channel count follows the send's output.
    IAudioProcessor* node = nullptr;
    ASSERT_EQ(graph.GetNode(1, &node, nullptr), S_OK);
    std::uint32_t output = 0;
    ASSERT_EQ(node->GetOutputIndex(group.sendId, &output), S_OK);
    ASSERT_EQ(node->SetOutputChannels(output, 2), S_OK);
    ASSERT_TRUE(strip->UpdateSendControlStates());
    EXPECT_EQ(panner->GetChannelCount(), 2);
}

// Track 1's strip over the real graph with two aux buses, "Reverb" (100) and "Delay" (101);
// track 2 is an audio track as well, track 3 a MIDI track. The document keeps an undo history
// and a real selection; track 1 is the current track.
class AudioStripAddSendTest : public AudioStripSendTest {
protected:
    void SetUp() override {
        AudioStripSendTest::SetUp();
        factory.last->topologyOverride = &graph;
        for (const std::int32_t id : {1, 2, 3, 4}) {
            IAudioBus* bus = nullptr;
            ASSERT_EQ(graph.CreateBus(1, id, 0, &bus), S_OK);
        }
        for (const auto& [id, name] : {std::pair<std::int32_t, const char16_t*>{100, u"Reverb"}, {101, u"Delay"}}) {
            IAudioBus* bus = nullptr;
            ASSERT_EQ(graph.CreateBus(0, id, 0, &bus), S_OK);
            IAudioProcessor* node = nullptr;
            ASSERT_EQ(graph.GetNode(id, &node, nullptr), S_OK);
            node->SetName(name);
        }
        Track(1)->SetOutputPort(-1);
        Track(2)->SetOutputPort(-1);
        selection = std::make_unique<CTrkEvtSelection>(doc->GetSeq(), doc.get());
        doc->selection = selection.get();
        doc->history = &history;
        SetTrackFolderEdits(&edits);
        doc->SetCurrentTrack(1, FALSE);
        strip = MakeStrip(1, 280, 160);
    }
    void TearDown() override {
        engine.recording = FALSE;
        SetTrackFolderEdits(nullptr);
        doc->selection = nullptr;
        selection.reset();
        doc->history = nullptr;
        history.Clear();
        AudioStripSendTest::TearDown();
    }
    std::vector<std::int32_t> Targets(std::int32_t node) {
        std::vector<std::int32_t> targets;
        EXPECT_EQ(GetNodeSendTargets(&graph, node, &targets), S_OK);
        return targets;
    }
    bool SendsTo(std::int32_t node, std::int32_t bus) {
        const std::vector<std::int32_t> t = Targets(node);
        return std::count(t.begin() + (t.empty() ? 0 : 1), t.end(), bus) > 0;
    }
    std::uint32_t AuxCount() {
        std::uint32_t n = 0;
        EXPECT_EQ(graph.GetBusCount(&n, 0), S_OK);
        return n;
    }
    // A real right click on the strip; in its add-send popup the item texts with their enabled
    // state are read, and the item with the text `choose` (if any) is chosen.
    std::vector<std::pair<QString, bool>> AddSendMenu(const QString& choose = QString()) {
        std::vector<std::pair<QString, bool>> items;
        bool found = false;
        vexil_test::whenModal({[&] {
            QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("Show &Meters"));
            if (!menu)
                return false;
            QAction* chosen = nullptr;
            QMenu* sub = nullptr;
            for (QAction* a : menu->actions())
                if (a->text() == QStringLiteral("Add &Send") && a->menu()) {
                    found = true;
                    sub = a->menu();
                    emit sub->aboutToShow();
                    for (QAction* b : sub->actions()) {
                        if (b->isSeparator())
                            continue;
                        items.emplace_back(b->text(), b->isEnabled());
                        if (b->text() == choose && b->isEnabled())
                            chosen = b;
                    }
                }
            if (chosen) {
                sub->setActiveAction(chosen);
                chosen->trigger();
            } else {
                menu->close();
            }
            return true;
        }});
        const POINT at = EmptyPoint(strip);
        QTest::mouseClick(platform::ui::qt::widgetOf(strip->GetSafeHwnd()), Qt::RightButton, {}, QPoint(at.x, at.y));
        strip_test::stripPump();
        EXPECT_TRUE(found) << "the strip menu has an add-send popup";
        return items;
    }

    std::unique_ptr<CTrkEvtSelection> selection;
    CUndoHistory history;
    CTrackFolderEdits edits;
    CTVAudioTrackStrip* strip = nullptr;
};

// The popup lists the buses track 1 may send to, then the two new-bus items; a bus chosen gets
// a send from the current track and the selected audio track (not the selected MIDI track) in
// the graph, as one undo step, and the strip shows the new send with its level focused.
TEST_F(AudioStripAddSendTest, ABusChosenGetsASendFromTheCurrentAndSelectedAudioTracksAsOneUndoStep) {
    selection->SelectTrack(2, TRUE, 0, static_cast<std::uint32_t>(-1));
    selection->SelectTrack(3, TRUE, 0, static_cast<std::uint32_t>(-1));
    const std::vector<std::pair<QString, bool>> items = AddSendMenu(QStringLiteral("Delay"));
    EXPECT_EQ(items, (std::vector<std::pair<QString, bool>>{{QStringLiteral("Reverb"), true},
                                                           {QStringLiteral("Delay"), true},
                                                           {QStringLiteral("New Stereo Bus..."), true},
                                                           {QStringLiteral("New Surround Bus..."), true}}));
    EXPECT_TRUE(SendsTo(1, 101));
    EXPECT_TRUE(SendsTo(2, 101));
    EXPECT_FALSE(SendsTo(1, 100));
    EXPECT_EQ(Targets(3).size(), 1u) << "the MIDI track's node gets no send";
    ASSERT_EQ(history.GetCount(), 1);
    ASSERT_EQ(strip->GetSendGroups().size(), 1u);
    EXPECT_EQ(strip->GetFocusControl(), strip->GetSendGroups().back().level);

    ASSERT_TRUE(history.Undo());
    EXPECT_FALSE(SendsTo(1, 101));
    EXPECT_FALSE(SendsTo(2, 101));
    strip->OnViewHint(22);
    EXPECT_TRUE(strip->GetSendGroups().empty());
    ASSERT_TRUE(history.Redo());
    EXPECT_TRUE(SendsTo(1, 101));
    EXPECT_TRUE(SendsTo(2, 101));

    // The popup of a track that sends to Delay now still offers Reverb, not Delay.
    const std::vector<std::pair<QString, bool>> again = AddSendMenu();
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.front().first, QStringLiteral("Reverb"));
    for (const auto& item : again)
        EXPECT_NE(item.first, QStringLiteral("Delay"));
}

// The new-bus items make the bus first: a surround bus for the second item. Undone, the send
// goes; redone, it comes back. While recording both items are grey.
TEST_F(AudioStripAddSendTest, ANewSurroundBusIsMadeAndSentToAndTheSendGoesOnUndo) {
    const std::uint32_t before = AuxCount();
    AddSendMenu(QStringLiteral("New Surround Bus..."));
    ASSERT_EQ(AuxCount(), before + 1);
    ASSERT_EQ(history.GetCount(), 1);
    const std::vector<std::int32_t> targets = Targets(1);
    ASSERT_EQ(targets.size(), 2u);
    const std::int32_t made = targets[1];
    EXPECT_NE(made, 100);
    EXPECT_NE(made, 101);
    EXPECT_EQ(graph.IsBusSurround(made), S_OK);
    EXPECT_FALSE(SendsTo(2, made)) << "track 2 is neither current nor selected";

    // This graph has no hardware output to hand a surround bus's inputs to, so the bus cannot
    // be deleted: the undo takes the send away and the redo sends to the same bus again.
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Targets(1).size(), 1u);
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(AuxCount(), before + 1) << "no second bus";
    ASSERT_EQ(Targets(1).size(), 2u);
    EXPECT_EQ(Targets(1)[1], made);

    engine.recording = TRUE;
    const std::vector<std::pair<QString, bool>> items = AddSendMenu(QStringLiteral("New Stereo Bus..."));
    ASSERT_GE(items.size(), 2u);
    EXPECT_FALSE(items[items.size() - 1].second);
    EXPECT_FALSE(items[items.size() - 2].second);
    EXPECT_EQ(AuxCount(), before + 1) << "a grey item makes nothing";
}

// The effects bypass item acts on the current and the selected audio tracks and shows whether
// any of them is bypassed; a MIDI track's strip menu has neither the item nor the add-send popup.
TEST_F(AudioStripAddSendTest, TheEffectsBypassItemSwitchesTheTracksAndAMidiStripHasNoSendItems) {
    // Tracks' effect bins holding only the bin's value (the effects bypass), made on first use.
    struct BypassBins final : ITrackEffectsBins {
        struct Bin final : IEffectsBin {
            std::int32_t GetEffectCount() override { return 0; }
            HRESULT InsertEffect(std::int32_t, const PlugInReference&, std::int32_t) override { return E_NOTIMPL; }
            HRESULT GetEffectReference(std::int32_t, PlugInReference*) override { return E_INVALIDARG; }
            HRESULT GetEffectObject(std::int32_t, IUnknown**) override { return E_INVALIDARG; }
            std::int32_t GetBinValue() override { return value; }
            void SetBinValue(std::int32_t v) override { value = v; }
            std::int32_t value = 0;
        };
        BypassBins() { SetTrackEffectsBins(this); }
        ~BypassBins() { SetTrackEffectsBins(nullptr); }
        IEffectsBin* GetTrackEffectsBin(CTrack* track, BOOL create) override {
            if (!create && !bins.count(track))
                return nullptr;
            return &bins[track];
        }
        std::map<CTrack*, Bin> bins;
    } bins;
    selection->SelectTrack(2, TRUE, 0, static_cast<std::uint32_t>(-1));
    auto bypassed = [&](std::int32_t id) {
        IEffectsBin* bin = Track(id)->GetStrip().GetOutputDevice(FALSE);
        return bin && bin->GetBinValue() != 0;
    };
    StripMenuTexts(strip, QStringLiteral("Effects &Bypass"));
    EXPECT_TRUE(bypassed(1));
    EXPECT_TRUE(bypassed(2));
    bool checked = false;
    vexil_test::whenModal({[&] {
        QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("Show &Meters"));
        if (!menu)
            return false;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Effects &Bypass")) {
                checked = a->isChecked();
                menu->setActiveAction(a);
                a->trigger();
                return true;
            }
        menu->close();
        return true;
    }});
    const POINT at = EmptyPoint(strip);
    QTest::mouseClick(platform::ui::qt::widgetOf(strip->GetSafeHwnd()), Qt::RightButton, {}, QPoint(at.x, at.y));
    strip_test::stripPump();
    EXPECT_TRUE(checked);
    EXPECT_FALSE(bypassed(1));
    EXPECT_FALSE(bypassed(2));

    Track(3)->SetOutputPort(0);
    CTVStripBase* midi = TrackStripTest::MakeStrip<CTVMidiTrackStrip>(3, 300, 160, 170);
    const std::vector<QString> texts = StripMenuTexts(midi);
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.front(), QStringLiteral("-"));
    for (const QString& t : texts)
        EXPECT_TRUE(t != QStringLiteral("Add &Send") && t != QStringLiteral("Effects &Bypass") &&
                    t != QStringLiteral("Show &Input Meters"))
            << t.toStdString();
    // The folder popup takes the place of its own item, wherever the removals left it.
    for (const QString& kept : {QStringLiteral("Move to F&older"), QStringLiteral("&Remove from Folder"),
                                QStringLiteral("Track &Layers"), QStringLiteral("Set as &Default Strip Height")})
        EXPECT_NE(std::find(texts.begin(), texts.end(), kept), texts.end()) << kept.toStdString();
}

}  // namespace

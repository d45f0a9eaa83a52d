// What the console strips show of their own state: the button pictures of narrow and normal
// strips (each button inside its strip, its up and down pictures painted as a click flips it), the
// volume faders' filmstrips (the frame of the fader's value painted, a drag moving the cap, the
// narrow picture beside a six-channel meter) and the meters of the bus and output strips, which
// take the program's ballistics and peak hold as the track strips' meters do.
#include "tests/ui/views/console/console_window_fixture.h"

#include <QString>

#include <set>
#include <string>

#include "tests/support/fake_vu_meter.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/views/console/mixer_audio_track_strip.h"
#include "ui/views/console/mixer_bus_strip.h"
#include "ui/views/console/mixer_manager.h"
#include "ui/views/console/mixer_midi_track_strip.h"
#include "ui/views/console/mixer_output_strip.h"

namespace {

using console_window_test::ControlPixels;
using console_window_test::PaintedFader;

constexpr int kModButtons = 3;  // the strips' button module

class ConsoleStripLooksTest : public console_window_test::ConsoleArmingTest {
protected:
    // A project of one audio and one MIDI track and one bus, its console open.
    CMixerViewFrame* OpenWithBus() {
        NewProject(1, 1);
        busId_ = graph_->AddBus(0, 0, u"Bus A")->id;
        CMixerViewFrame* frame = OpenConsole();
        if (frame) {
            ::SetWindowPos(frame->GetHostWindow()->m_hWnd, nullptr, 0, 0, 1200, 950, SWP_NOZORDER);
            Pump();
        }
        return frame;
    }
    struct Strips {
        CMixerAudioTrackStrip* audio;
        CMixerMidiTrackStrip* midi;
        CMixerBusStrip* bus;
    };
    // The audio track's, the MIDI track's and the bus's strips of the console OpenWithBus
    // opened; null where a strip is missing or of another kind.
    static Strips StripsOf(CMixerViewFrame* frame) {
        const std::vector<CMixerBaseStrip*>& tracks = frame->GetTrackPane()->GetStrips();
        const std::vector<CMixerBaseStrip*>& buses = frame->GetBusPane()->GetStrips();
        return Strips{tracks.size() > 0 ? dynamic_cast<CMixerAudioTrackStrip*>(tracks[0]) : nullptr,
                      tracks.size() > 1 ? dynamic_cast<CMixerMidiTrackStrip*>(tracks[1]) : nullptr,
                      buses.size() == 1 ? dynamic_cast<CMixerBusStrip*>(buses[0]) : nullptr};
    }
    int WidthOf(CMixerBaseStrip* strip) {
        RECT r{};
        strip->GetClientRect(&r);
        return r.right - r.left;
    }
    // Every shown button lies inside its strip, clear of the others.
    static void ExpectInsideAndApart(CMixerBaseStrip* strip, const std::vector<CNWBitmapButton*>& buttons) {
        RECT client{};
        strip->GetClientRect(&client);
        std::vector<RECT> shown;
        for (CNWBitmapButton* b : buttons) {
            if (!b || !b->IsVisible())
                continue;
            const RECT r = b->GetRect();
            EXPECT_GT(r.right - r.left, 4) << b->CurrentBitmap() << ": a picture of its own size";
            EXPECT_GE(r.left, client.left) << b->CurrentBitmap();
            EXPECT_LE(r.right, client.right) << b->CurrentBitmap() << " in a strip " << client.right << " wide";
            EXPECT_LE(r.bottom, client.bottom) << b->CurrentBitmap();
            for (const RECT& other : shown) {
                RECT both{};
                EXPECT_FALSE(::IntersectRect(&both, &r, &other)) << b->CurrentBitmap() << " overlaps";
            }
            shown.push_back(r);
        }
    }
    // The button's picture as painted, without its outer pixel (where a focused or hot control
    // draws its frame).
    static std::vector<COLORREF> Face(CMixerBaseStrip* strip, CNWBitmapButton* button) {
        return ControlPixels(strip, button, 1);
    }
    // A click on the button: its painted picture changes from a picture (a sign on a face)
    // to another; a second click paints the first again.
    void ExpectClickShowsState(CMixerBaseStrip* strip, CNWBitmapButton* button) {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsVisible());
        const UINT upId = button->CurrentBitmap();
        const std::vector<COLORREF> up = Face(strip, button);
        EXPECT_GT(std::set<COLORREF>(up.begin(), up.end()).size(), 1u) << upId << ": a sign on a face";
        Click(strip, Centre(button->GetRect()));
        EXPECT_NE(button->CurrentBitmap(), upId);
        EXPECT_NE(Face(strip, button), up) << upId << ": the pressed picture shows";
        Click(strip, Centre(button->GetRect()));
        EXPECT_EQ(button->CurrentBitmap(), upId);
        EXPECT_EQ(Face(strip, button), up) << upId;
    }

    std::int32_t busId_ = -1;
    // The meter client every tap point answers; it outlives the console.
    vexil_test::FakeVUMeter meter_;
};

TEST_F(ConsoleStripLooksTest, NarrowAndNormalStripsKeepTheirButtonsInsideAndPaintEachState) {
    CMixerViewFrame* frame = OpenWithBus();
    ASSERT_NE(frame, nullptr);
    const auto [audio, midi, bus] = StripsOf(frame);
    ASSERT_TRUE(audio && midi && bus);
    CTrack* track = doc_->GetTrackById(static_cast<std::int32_t>(audio->GetStripId()));
    ASSERT_NE(track, nullptr);
    auto trackButtons = [](CMixerTrackStrip* s) {
        return std::vector<CNWBitmapButton*>{s->GetMute(), s->m_pSolo, s->m_pArm, s->m_pEcho};
    };
    auto busButtons = [](CMixerBusStrip* s) {
        return std::vector<CNWBitmapButton*>{static_cast<CNWBitmapButton*>(s->GetMuteButton()), s->m_pSolo,
                                             s->m_pInterleave};
    };

    CMixerBaseStrip* strips[] = {audio, midi, bus};
    // New strips are narrow; the strip menu's item makes them normal and narrow again.
    CMixerManager* manager = audio->GetManager();
    ASSERT_NE(manager, nullptr);
    std::int32_t mode = -1;
    ASSERT_EQ(manager->GetStripWidthMode(static_cast<std::int32_t>(audio->GetStripId()), &mode), S_OK);
    if (mode != 0)
        for (CMixerBaseStrip* s : strips)
            ChooseWidth(s, QStringLiteral("&Narrow Strip"));
    struct Width {
        int pixels;
        UINT solo, arm, echo;
    };
    for (const Width& w : {Width{55, 1084, 1072, 1075}, Width{76, 434, 435, 1036}}) {
        SCOPED_TRACE(w.pixels);
        for (CMixerBaseStrip* s : strips)
            EXPECT_EQ(WidthOf(s), w.pixels);
        EXPECT_EQ(audio->m_pSolo->CurrentBitmap(), w.solo);
        EXPECT_EQ(audio->m_pArm->CurrentBitmap(), w.arm);
        EXPECT_EQ(audio->m_pEcho->CurrentBitmap(), w.echo);
        ExpectInsideAndApart(audio, trackButtons(audio));
        ExpectInsideAndApart(midi, trackButtons(midi));
        ExpectInsideAndApart(bus, busButtons(bus));
        EXPECT_TRUE(audio->m_pArm->IsVisible());
        // The bottom row stands on module 3's floor, 35 pixels under its top; the echo and the
        // interleave above the row.
        const int floor = manager->GetModuleTop(kModButtons) + 35;
        for (CNWBitmapButton* b : {audio->GetMute(), audio->m_pSolo, audio->m_pArm, midi->GetMute(),
                                   static_cast<CNWBitmapButton*>(bus->GetMuteButton()), bus->m_pSolo})
            EXPECT_EQ(b->GetRect().bottom, floor) << b->CurrentBitmap();
        EXPECT_LE(audio->m_pEcho->GetRect().bottom, audio->m_pArm->GetRect().top);
        EXPECT_LE(bus->m_pInterleave->GetRect().bottom, bus->m_pSolo->GetRect().top);

        for (CNWBitmapButton* b : trackButtons(audio))
            ExpectClickShowsState(audio, b);
        ExpectClickShowsState(midi, midi->GetMute());
        ExpectClickShowsState(bus, static_cast<CNWBitmapButton*>(bus->GetMuteButton()));
        ExpectClickShowsState(bus, bus->m_pSolo);
        EXPECT_FALSE(track->GetStrip().recordArmed) << "armed and disarmed again";

        // The disabled mute of an archived track has a picture of its own.
        const std::vector<COLORREF> live = Face(audio, audio->GetMute());
        audio->GetMute()->EnableInput(0);
        EXPECT_NE(Face(audio, audio->GetMute()), live);
        audio->GetMute()->EnableInput(1);

        for (CMixerBaseStrip* s : strips)
            ChooseWidth(s, QStringLiteral("&Narrow Strip"));
    }
}

TEST_F(ConsoleStripLooksTest, BusAndOutputMetersTakeTheProgramsBallisticsAndPeakHold) {
    quorvane_->SetMeterBallistics(21, 22, 23, 24);
    quorvane_->SetPeakHold(1200, 40);
    audioDocs_.onGraph = [this](vexil_test::FakeTopologyGraph* graph) {
        for (std::uint32_t point = 0; point < 8; ++point)
            graph->meterAtPoint[point] = &meter_;
    };
    // Every client asked for was set up as the program's options say, in full.
    const std::vector<std::string> options{"rms 21 22", "peak 23 24", "hold 1200", "fall 40"};
    auto expectEveryClientSetUp = [&] {
        ASSERT_EQ(meter_.settings.size(), options.size() * graph_->createdMeterAsks.size());
        for (std::size_t i = 0; i < meter_.settings.size(); ++i)
            EXPECT_EQ(meter_.settings[i], options[i % options.size()]) << i;
    };
    // The console inspector beside the track view meters as the project opens.
    NewProject(0, 0);
    audioDocs_.onGraph = nullptr;
    EXPECT_FALSE(graph_->createdMeterAsks.empty());
    expectEveryClientSetUp();

    graph_->createdMeterAsks.clear();
    meter_.settings.clear();
    busId_ = graph_->AddBus(0, 0, u"Bus A")->id;
    CMixerViewFrame* frame = OpenConsole();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->GetBusPane()->GetStrips().size(), 1u);
    auto* out = dynamic_cast<CMixerOutputStrip*>(frame->GetMainsPane()->GetStrips().at(0));
    ASSERT_NE(out, nullptr);
    ASSERT_FALSE(out->GetMeters().empty());
    std::set<std::string> nodes;
    for (const std::string& ask : graph_->createdMeterAsks)
        nodes.insert(ask.substr(0, ask.find(' ')));
    EXPECT_TRUE(nodes.count(std::to_string(busId_))) << "the bus strip meters its bus";
    EXPECT_GE(nodes.size(), 1 + out->GetMeters().size()) << "and each output column its pair";
    expectEveryClientSetUp();
}

// Every strip's volume fader, narrow and normal, is its filmstrip's frame for its value, painted;
// a drag down by the mouse lowers the value and paints the cap lower.
TEST_F(ConsoleStripLooksTest, FadersPaintTheFrameOfTheirValueAndADragMovesThePaintedCap) {
    CMixerViewFrame* frame = OpenWithBus();
    ASSERT_NE(frame, nullptr);
    const auto [audio, midi, bus] = StripsOf(frame);
    auto* out = dynamic_cast<CMixerOutputStrip*>(frame->GetMainsPane()->GetStrips().at(0));
    ASSERT_TRUE(audio && midi && bus && out);
    ASSERT_GE(out->GetLevels().size(), 2u);
    struct Fader {
        CMixerBaseStrip* strip;
        CNWBitmapKnob* knob;
        UINT narrow, normal;
    };
    const Fader faders[] = {
        {audio, dynamic_cast<CNWBitmapKnob*>(audio->m_pVolume), 1069, 1053},
        {midi, dynamic_cast<CNWBitmapKnob*>(midi->m_pVolume), 1070, 1052},
        {bus, bus->m_pFader, 1069, 1053},
        {out, out->GetLevels().at(0), 1069, 1053},
        {out, out->GetLevels().at(1), 1069, 1053},
    };
    CMixerManager* manager = audio->GetManager();
    ASSERT_NE(manager, nullptr);
    std::int32_t mode = -1;
    ASSERT_EQ(manager->GetStripWidthMode(static_cast<std::int32_t>(audio->GetStripId()), &mode), S_OK);
    CMixerBaseStrip* strips[] = {audio, midi, bus, out};
    if (mode != 0)
        for (CMixerBaseStrip* s : strips)
            ChooseWidth(s, QStringLiteral("&Narrow Strip"));
    for (const bool narrow : {true, false}) {
        for (const Fader& f : faders) {
            const UINT id = narrow ? f.narrow : f.normal;
            SCOPED_TRACE(id);
            ASSERT_NE(f.knob, nullptr);
            ASSERT_TRUE(f.knob->IsVisible());
            ExpectPaintedFrame(f.strip, f.knob, id);
            const int before = f.knob->CurrentColumn();
            const std::vector<COLORREF> painted = PaintedFader(f.strip, f.knob);
            DragDown(f.strip, f.knob, 20);
            EXPECT_LT(f.knob->CurrentColumn(), before - 10) << "the value fell by the drag";
            ExpectPaintedFrame(f.strip, f.knob, id);
            EXPECT_NE(PaintedFader(f.strip, f.knob), painted);
        }
        if (narrow)
            for (CMixerBaseStrip* s : strips)
                ChooseWidth(s, QStringLiteral("&Narrow Strip"));
    }
}

// A normal audio or bus strip whose meter shows six channels gives its fader the narrow picture;
// a surround bus strip keeps the normal one. Each is painted clear of the wider meter.
TEST_F(ConsoleStripLooksTest, ASixChannelMeterGivesTheFaderBesideItTheNarrowPicture) {
    meter_.SetChannels(6);
    audioDocs_.onGraph = [this](vexil_test::FakeTopologyGraph* graph) {
        for (std::uint32_t point = 0; point < 8; ++point)
            graph->meterAtPoint[point] = &meter_;
    };
    NewProject(1, 0);
    audioDocs_.onGraph = nullptr;
    graph_->AddBus(0, 0, u"Bus A");
    graph_->AddBus(0, 2, u"Surround");
    CMixerViewFrame* frame = OpenConsole();
    ASSERT_NE(frame, nullptr);
    ::SetWindowPos(frame->GetHostWindow()->m_hWnd, nullptr, 0, 0, 1200, 950, SWP_NOZORDER);
    Pump();
    auto* audio = dynamic_cast<CMixerAudioTrackStrip*>(frame->GetTrackPane()->GetStrips().at(0));
    ASSERT_EQ(frame->GetBusPane()->GetStrips().size(), 2u);
    auto* bus = dynamic_cast<CMixerBusStrip*>(frame->GetBusPane()->GetStrips().at(0));
    auto* surround = dynamic_cast<CMixerSurroundBusStrip*>(frame->GetBusPane()->GetStrips().at(1));
    ASSERT_TRUE(audio && bus && surround);
    CMixerManager* manager = audio->GetManager();
    ASSERT_NE(manager, nullptr);
    struct Row {
        CMixerBaseStrip* strip;
        CNWBitmapKnob* knob;
        CNWVertBitmapVUMeter* meter;
        UINT picture;
    };
    const Row rows[] = {{audio, dynamic_cast<CNWBitmapKnob*>(audio->m_pVolume), audio->m_pMeter, 1069},
                        {bus, bus->m_pFader, bus->m_pMeter, 1069},
                        {surround, surround->m_pFader, surround->m_pMeter, 1053}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.picture);
        std::int32_t mode = -1;
        ASSERT_EQ(manager->GetStripWidthMode(static_cast<std::int32_t>(row.strip->GetStripId()), &mode), S_OK);
        if (mode == 0)
            ChooseWidth(row.strip, QStringLiteral("&Narrow Strip"));
        ASSERT_EQ(WidthOf(row.strip), 76);
        ASSERT_TRUE(row.knob && row.meter);
        ASSERT_TRUE(row.meter->IsVisible());
        EXPECT_EQ(row.meter->GetChannelCount(), 6) << "the meter learnt its source's channels";
        ExpectPaintedFrame(row.strip, row.knob, row.picture);
        EXPECT_LE(row.knob->GetRect().right, row.meter->GetRect().left) << "the fader clear of the meter";
    }
}

}  // namespace

// The track view's bus pane over a project rendered by the real engine: a take on a track routed
// into an aux bus that feeds the main, the pane's strip of that bus bound through the program's
// widget connections to the bus's groups in the real automation document. A real click on the
// strip's mute silences the bus in the offline render, and a second click brings it back; a drag of
// the strip's volume scales the rendered bus by the fader law at the dragged value, and a
// double-click gives the level back; the strip's solo silences the other bus of the project. The
// test gain plug-in (-6 dB) inserted through the strip's chain menu halves the bus in the render,
// bypassed is heard as unity, and deleted through the same menu gives the level back. In the track
// pane over the same project, a click on an audio track strip's mute silences that track in the
// render and its solo the other track, a drag of its volume scales it by the fader law; a click on
// a folder strip's mute reaches every audio member's mute group in the automation document, and no
// track outside the folder, and silences the members in the render. A drag of a MIDI track strip's
// volume goes out on a loopback MIDI output as controller 7 with the dragged value. With the
// project played by the sequencer engine to the loopback port, a click on a MIDI track strip's
// mute stops that track's notes on the port while the other track plays on, and a second click
// brings them back; its solo silences the other track until clicked again. With a take playing
// live through the engine into ALSA's "null" PCM, the audio track strip's meter reads and paints
// the take's level, a click on its mute silences the meter until clicked again, and a drag of its
// volume lowers the meter's peak by the fader law's gain. A click on an audio track strip's phase
// button inverts the track in the render until clicked again.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_track.h"
#include "audio/data/laws/gain_law.h"
#include "audio/graph/audio_source.h"
#include "audio/graph/topology_manager.h"
#include "audio/plugins/chain/effects_bin.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/instance/dx_plug_in.h"
#include "audio/plugins/managers/plugin_managers.h"
#include "interfaces/audio_bus.h"
#include "interfaces/fx_chain.h"
#include "interfaces/topology_manager.h"
#include "model/seq/active_seq.h"
#include "model/seq/bus_routing.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "model/time/tempo_map.h"
#include "platform/ui/application.h"
#include "platform/ui/qt/bridge.h"
#include "platform/system/dynlib.h"
#include "platform/ui/window.h"
#include "tests/audio/plugins/linked_plugin_image.h"
#include "tests/support/plugins/gain_plugin.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/app/mixdown_project_fixture.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/loopback_midi_output.h"
#include "tests/support/play_project_rig.h"
#include "tests/support/program_widget_connections.h"
#include "tests/support/ui_pump.h"
#include "app/engine_graph_values_link.h"
#include "audio/data/aud_layer.h"
#include "audio/engine/engine_graph_values.h"
#include "platform/audio/wave.h"
#include "ui/framework/controls/nw_meter.h"
#include "tests/support/meter_row_pixels.h"
#include "tests/ui/shell/quiet_startup_log.h"
#include "ui/commands/bounce_settings.h"
#include "ui/commands/cmd_aud_mixdown.h"
#include "ui/commands/mix_dlg_hlpr.h"
#include "ui/framework/controls/nw_poly.h"
#include "ui/framework/controls/widget_automation.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_audio_bus_strip.h"
#include "ui/views/track/tv_audio_track_strip.h"
#include "ui/views/track/tv_folder_track_strip.h"
#include "ui/views/track/tv_fx_chain.h"
#include "ui/views/track/tv_gradient.h"
#include "ui/views/track/tv_mains_view.h"
#include "ui/views/track/tv_midi_track_strip.h"
#include "ui/views/track/tv_msr_buttons.h"
#include "ui/views/track/tv_send_buttons.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_strip.h"
#include "ui/views/track/tv_track_view.h"

namespace {

namespace fs = std::filesystem;

// The project document of the panes: the shell's document, showing the fixture's project in
// place of its own (its tracks found by id there too), which it takes back before it goes.
class BusPaneDoc final : public CQuorvaneDoc {
public:
    ~BusPaneDoc() override {
        // The shown project may have become the one holding the hardware; it is not this
        // document's to destroy, so it must not stay active once the document has gone.
        if (m_pSeq != own_ && GetActiveSeq() == m_pSeq)
            SetActiveSeq(nullptr);
        if (own_)
            m_pSeq = own_;
    }
    void Show(CSeq* project) {  // not owned
        if (!own_)
            own_ = m_pSeq;
        m_pSeq = project;
    }
    CUndoHistory* GetUndoHistory() override { return &history; }
    CSelection* GetSelection() override { return nullptr; }
    IEnvelopeManager* GetEnvelopeManager() override { return nullptr; }
    void Notify(void*, std::int32_t hint, std::intptr_t argument) override {
        UpdateAllViews(nullptr, hint, reinterpret_cast<CObject*>(argument));
    }
    void MarkModified() override { SetModifiedFlag(TRUE); }
    void OnSelectionChanged(void*) override {}
    HACCEL GetAcceleratorTable() override { return nullptr; }
    CUndoHistory history;

private:
    CSeq* own_ = nullptr;
};

class TrackBusStripRenderTest : public app_test::MixdownProjectFixture {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void SetUp() override {
        MixdownProjectFixture::SetUp();
        // The document shows the fixture's project.
        doc_ = std::make_unique<BusPaneDoc>();
        doc_->Show(seq_);
    }
    void TearDown() override {
        if (tracks_) {
            doc_->RemoveView(tracks_);
            tracks_->DestroyWindow();
        }
        if (pane_) {
            doc_->RemoveView(pane_);
            pane_->DestroyWindow();
        }
        if (top_.GetSafeHwnd())
            top_.DestroyWindow();
        vexil_test::pumpUi();
        doc_.reset();
        MixdownProjectFixture::TearDown();
        platform::ui::destroyThreadWindows();
    }
    ITopologyManager* Topology() const { return seq_->GetTopology(); }
    // An aux bus feeding the project's main with the track's main output routed into it, both
    // nodes' controls in the automation document. Once the project is the engine's. The bus's
    // id is kept in bus_ (and in *made when asked).
    void RouteThroughAuxBus(std::int32_t track, std::int32_t* made = nullptr) {
        std::set<std::int32_t> mains;
        ASSERT_EQ(CollectMixSources(seq_, Topology(), BOUNCE_SETTINGS::kMains, &mains), S_OK);
        ASSERT_FALSE(mains.empty());
        std::uint32_t id = 0;
        IAudioBus* bus = nullptr;
        IAudioProcessor* node = nullptr;
        std::int32_t out = 0, input = 0;
        ASSERT_EQ(Topology()->AllocNodeId(&id, TRUE), S_OK);
        bus_ = static_cast<std::int32_t>(id);
        ASSERT_EQ(Topology()->CreateBus(IAudioBus::kAuxBus, bus_, 0, &bus), S_OK);
        ASSERT_EQ(Topology()->GetNode(bus_, &node, nullptr), S_OK);
        ASSERT_EQ(node->GetOutputId(0, &out), S_OK);
        ASSERT_TRUE(SUCCEEDED(AssignTrackOutputBus(Topology(), bus_, out, *mains.begin(), &input)));
        ASSERT_EQ(Topology()->GetNode(track, &node, nullptr), S_OK);
        ASSERT_EQ(node->GetOutputId(0, &out), S_OK);
        ASSERT_TRUE(SUCCEEDED(AssignTrackOutputBus(Topology(), track, out, bus_, &input)));
        ASSERT_EQ(Topology()->AttachNodeAutomation(track, TRUE), S_OK);
        ASSERT_EQ(Topology()->AttachNodeAutomation(bus_, TRUE), S_OK);
        if (made)
            *made = bus_;
    }
    // The bus pane in a window of its own, a strip per bus.
    void OpenPane() {
        manager_.SetDocument(doc_.get());
        ASSERT_TRUE(top_.CreateEx(0, nullptr, u"buses", WS_POPUP | WS_VISIBLE, RECT{0, 0, 400, 300}, nullptr, 0));
        pane_ = new CMainsView;  // a view deletes itself with its window
        pane_->SetStateManager(&manager_);
        ASSERT_TRUE(pane_->Create(nullptr, u"buses", WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 300}, &top_, 77));
        doc_->AddView(pane_);
        ASSERT_EQ(pane_->SyncStripsWithBuses(), S_OK);
        for (int row = 0; row < static_cast<int>(pane_->GetStrips().size()); ++row)
            ASSERT_EQ(manager_.SetRowHeight(CMainsView::kBusRows, row, 120, kStripUserSized), S_OK);
        pane_->LayoutStrips(TRUE, 0, FALSE, FALSE);
        vexil_test::pumpUi();
    }
    // Every track's node with its controls in the automation document, once the project is the
    // engine's.
    void AttachTracks() {
        app_test::ProjectFileDevice device(home_.path());
        ASSERT_TRUE(device.WithEngine(seq_, [&] {
            for (CTrack* t : Tracks())
                ASSERT_EQ(Topology()->AttachNodeAutomation(t->GetTrackId(), TRUE), S_OK);
        }));
    }
    // The track pane in a window of its own, a strip per row.
    void OpenTrackPane(int rowHeight = 90) {
        manager_.SetDocument(doc_.get());
        ASSERT_TRUE(top_.CreateEx(0, nullptr, u"tracks", WS_POPUP | WS_VISIBLE, RECT{0, 0, 400, 500}, nullptr, 0));
        tracks_ = new CTrackView;  // a view deletes itself with its window
        tracks_->SetStateManager(&manager_);
        ASSERT_TRUE(tracks_->Create(nullptr, u"tracks", WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 500}, &top_, 78));
        doc_->AddView(tracks_);
        ASSERT_EQ(manager_.SyncStrips(0), S_OK);
        ASSERT_EQ(tracks_->SyncStripsWithTracks(), S_OK);
        for (int row = 0; row < static_cast<int>(tracks_->GetStrips().size()); ++row)
            ASSERT_EQ(manager_.SetRowHeight(0, row, rowHeight, kStripUserSized), S_OK);
        tracks_->LayoutStrips(TRUE, 0, FALSE, FALSE);
        vexil_test::pumpUi();
    }
    // The track pane's strip of the audio track `id`.
    CTVAudioTrackStrip* AudioStripOf(std::int32_t id) {
        for (CTVStripBase* s : tracks_->GetStrips())
            if (auto* strip = dynamic_cast<CTVAudioTrackStrip*>(s); strip && s->GetObjectId() == id)
                return strip;
        return nullptr;
    }
    // Whether any word of frames from..to (not included) is other than 0.
    static bool Sounds(const std::vector<std::int32_t>& words, std::size_t from, std::size_t to) {
        bool any = false;
        for (std::size_t f = from; f < to && 2 * f + 1 < words.size(); ++f)
            any = any || words[2 * f] != 0 || words[2 * f + 1] != 0;
        return any;
    }
    // The render is `open` with frames from..to (not included) silent.
    static void ExpectSilentOnly(const std::vector<std::int32_t>& words, const std::vector<std::int32_t>& open,
                                 std::size_t from, std::size_t to) {
        ASSERT_EQ(words.size(), open.size());
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (i / 2 >= from && i / 2 < to)
                ASSERT_EQ(words[i], 0) << "silenced, frame " << i / 2;
            else
                ASSERT_EQ(words[i], open[i]) << "unchanged, frame " << i / 2;
        }
    }
    CTVAudioBusStrip* StripOfBus() { return StripOfBus(bus_); }
    // One take on a track routed through a new aux bus, the pane open: the bus's strip.
    void OneTakeThroughAnAuxBusInThePane(CTVAudioBusStrip** strip) {
        AddTake("one", 3, 600, 100);
        const std::int32_t track = Tracks().at(0)->GetTrackId();
        app_test::ProjectFileDevice device(home_.path());
        ASSERT_TRUE(device.WithEngine(seq_, [&] { RouteThroughAuxBus(track); }));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NO_FATAL_FAILURE(OpenPane());
        *strip = StripOfBus();
        ASSERT_NE(*strip, nullptr);
    }
    CTVAudioBusStrip* StripOfBus(std::int32_t bus) {
        for (CTVStripBase* s : pane_->GetStrips())
            if (s->GetObjectId() == bus)
                return dynamic_cast<CTVAudioBusStrip*>(s);
        return nullptr;
    }
    void Click(CTVStripBase* strip, CNWControl* control) {
        const RECT& r = control->GetRect();
        QWidget* w = platform::ui::qt::widgetOf(strip->GetSafeHwnd());
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        vexil_test::pumpUi();
    }
    static QPoint Centre(CNWControl* control) {
        const RECT& r = control->GetRect();
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // A real drag on a control of the strip: pressed at its centre, moved `dx` pixels sideways,
    // let go there.
    void Drag(CTVStripBase* strip, CNWControl* control, int dx) {
        QWidget* w = platform::ui::qt::widgetOf(strip->GetSafeHwnd());
        const QPoint from = Centre(control);
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        vexil_test::pumpUi();
        QTest::mouseMove(w, from + QPoint(dx, 0));
        vexil_test::pumpUi();
        QTest::mouseRelease(w, Qt::LeftButton, {}, from + QPoint(dx, 0));
        vexil_test::pumpUi();
    }
    // The whole mix rendered offline into a 24-bit stereo file, read back.
    std::vector<std::int32_t> Render(const char* name) {
        CCmdAudBounceToFile bounce;
        const fs::path file = home_.path() / (std::string(name) + ".wav");
        bounce.Settings.FileName = Utf16(file);
        bounce.Settings.BitDepth = 24;
        bounce.Settings.ChannelFormat = BOUNCE_SETTINGS::kStereo;
        EXPECT_TRUE(Bounce(&bounce)) << name;
        int channels = 0;
        return app_test::ReadMixdownWords(file, &channels);
    }

    std::unique_ptr<BusPaneDoc> doc_;
    vexil_test::ProgramWidgetConnections connections_;
    CTVStateManager manager_;
    CWnd top_;
    CMainsView* pane_ = nullptr;
    CTrackView* tracks_ = nullptr;
    std::int32_t bus_ = 0;
};

TEST_F(TrackBusStripRenderTest, AClickOnTheBusStripsMuteSilencesTheBusInTheRenderAndASecondBringsItBack) {
    CTVAudioBusStrip* strip = nullptr;
    ASSERT_NO_FATAL_FAILURE(OneTakeThroughAnAuxBusInThePane(&strip));
    ASSERT_NE(strip->GetMuteButton()->GetParamConnection(), nullptr) << "the mute is bound";

    const std::vector<std::int32_t> open = Render("open");
    ASSERT_GE(open.size(), std::size_t(2 * 700));
    bool sounds = false;
    for (std::size_t f = 100; f < 700; ++f)
        sounds = sounds || open[2 * f] != 0;
    ASSERT_TRUE(sounds) << "the track plays through the bus";

    Click(strip, strip->GetMuteButton());
    EXPECT_TRUE(strip->IsMuted());
    const std::vector<std::int32_t> muted = Render("muted");
    ASSERT_EQ(muted.size(), open.size());
    for (std::size_t i = 0; i < muted.size(); ++i)
        ASSERT_EQ(muted[i], 0) << "frame " << i / 2;

    Click(strip, strip->GetMuteButton());
    EXPECT_FALSE(strip->IsMuted());
    const std::vector<std::int32_t> again = Render("again");
    ASSERT_EQ(again.size(), open.size());
    for (std::size_t i = 0; i < again.size(); ++i)
        ASSERT_NEAR(again[i], open[i], 1) << "frame " << i / 2;
}

// Dragged left from unity, the bus's volume lands near -6 dB; the render is the undragged one
// scaled by the fader law's gain at the value the drag left, and a double-click on the volume
// (its default, unity) renders the undragged mix again.
TEST_F(TrackBusStripRenderTest, ADragOfTheBusStripsVolumeScalesTheRenderByTheFaderLawAtTheDraggedValue) {
    CTVAudioBusStrip* strip = nullptr;
    ASSERT_NO_FATAL_FAILURE(OneTakeThroughAnAuxBusInThePane(&strip));
    CTVVolumeControl* volume = strip->GetVolume();
    ASSERT_NE(volume, nullptr);
    ASSERT_TRUE(volume->IsVisible());
    ASSERT_NE(volume->GetParamConnection(), nullptr) << "the volume is bound";
    const double unity = volume->GetValue();
    ASSERT_NEAR(FaderPositionToGain(static_cast<float>(unity)), 1.0, 1e-6);

    const std::vector<std::int32_t> open = Render("open");
    ASSERT_GE(open.size(), std::size_t(2 * 700));

    // Half the range per 255 pixels: this many to the left bring the fader near half the gain.
    const int pixels = static_cast<int>(std::lround((unity - GainToFaderPosition(0.5f)) * 510.0));
    ASSERT_GT(pixels, 10);
    Drag(strip, volume, -pixels);
    const double dragged = volume->GetValue();
    EXPECT_NEAR(dragged, unity - pixels / 510.0, 1e-6);
    const double gain = FaderPositionToGain(static_cast<float>(dragged));
    ASSERT_NEAR(gain, 0.5, 0.02);
    const std::vector<std::int32_t> lower = Render("lower");
    ASSERT_EQ(lower.size(), open.size());
    std::int64_t louder = 0;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        ASSERT_NEAR(lower[i], open[i] * gain, 2.0) << "frame " << i / 2;
        louder += std::abs(open[i]) > 1000 ? 1 : 0;
    }
    EXPECT_GT(louder, 100) << "the comparison covers sound, not silence";

    QTest::mouseDClick(platform::ui::qt::widgetOf(strip->GetSafeHwnd()), Qt::LeftButton, {}, Centre(volume));
    vexil_test::pumpUi();
    QTest::mouseRelease(platform::ui::qt::widgetOf(strip->GetSafeHwnd()), Qt::LeftButton, {}, Centre(volume));
    vexil_test::pumpUi();
    EXPECT_NEAR(volume->GetValue(), unity, 1e-6);
    const std::vector<std::int32_t> back = Render("back");
    ASSERT_EQ(back.size(), open.size());
    for (std::size_t i = 0; i < back.size(); ++i)
        ASSERT_NEAR(back[i], open[i], 1) << "frame " << i / 2;
}

// Two tracks, each through an aux bus of its own, playing at different times: a click on the
// first bus strip's solo leaves only the first bus in the render, the second bus silent; a
// second click brings the whole mix back.
TEST_F(TrackBusStripRenderTest, TheBusStripsSoloSilencesTheOtherBusInTheRenderUntilClickedAgain) {
    AddTake("one", 3, 600, 100);
    AddTake("two", 5, 600, 800, 1);
    ASSERT_EQ(Tracks().size(), 2u);
    const std::int32_t first = Tracks().at(0)->GetTrackId(), second = Tracks().at(1)->GetTrackId();
    std::int32_t soloed = 0, other = 0;
    app_test::ProjectFileDevice device(home_.path());
    ASSERT_TRUE(device.WithEngine(seq_, [&] {
        RouteThroughAuxBus(first, &soloed);
        RouteThroughAuxBus(second, &other);
    }));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(OpenPane());
    CTVAudioBusStrip* strip = StripOfBus(soloed);
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(StripOfBus(other), nullptr);
    ASSERT_NE(strip->GetSoloButton(), nullptr);
    ASSERT_NE(strip->GetSoloButton()->GetParamConnection(), nullptr) << "the solo is bound";

    const auto sounds = [](const std::vector<std::int32_t>& words, std::size_t from, std::size_t to) {
        bool any = false;
        for (std::size_t f = from; f < to && 2 * f + 1 < words.size(); ++f)
            any = any || words[2 * f] != 0 || words[2 * f + 1] != 0;
        return any;
    };
    const std::vector<std::int32_t> open = Render("open");
    ASSERT_GE(open.size(), std::size_t(2 * 1400));
    ASSERT_TRUE(sounds(open, 100, 700)) << "the first bus plays";
    ASSERT_TRUE(sounds(open, 800, 1400)) << "the second bus plays";

    Click(strip, strip->GetSoloButton());
    EXPECT_NE(strip->GetSoloButton()->GetValue(), 0.0);
    EXPECT_EQ(Topology()->IsBusSoloed(soloed), S_OK) << "the bus is in the solo set";
    const std::vector<std::int32_t> solo = Render("solo");
    ASSERT_EQ(solo.size(), open.size());
    for (std::size_t i = 0; i < solo.size(); ++i) {
        if (i / 2 < 800)
            ASSERT_NEAR(solo[i], open[i], 1) << "the soloed bus, frame " << i / 2;
        else
            ASSERT_EQ(solo[i], 0) << "the other bus, frame " << i / 2;
    }

    Click(strip, strip->GetSoloButton());
    EXPECT_EQ(strip->GetSoloButton()->GetValue(), 0.0);
    const std::vector<std::int32_t> again = Render("again");
    ASSERT_EQ(again.size(), open.size());
    for (std::size_t i = 0; i < again.size(); ++i)
        ASSERT_NEAR(again[i], open[i], 1) << "frame " << i / 2;
}

// Two audio tracks playing at different times, the track pane open: the first track's strip.
class TrackStripRenderTest : public TrackBusStripRenderTest {
protected:
    void TwoTracksInThePane(CTVAudioTrackStrip** strip) {
        AddTake("one", 3, 300, 100);
        AddTake("two", 5, 300, 600, 1);
        ASSERT_EQ(Tracks().size(), 2u);
        ASSERT_EQ(seq_->GetFolderColl()->RebuildLayout(), S_OK);
        ASSERT_NO_FATAL_FAILURE(AttachTracks());
        ASSERT_NO_FATAL_FAILURE(OpenTrackPane(120));
        *strip = AudioStripOf(Tracks().at(0)->GetTrackId());
        ASSERT_NE(*strip, nullptr);
        open_ = Render("open");
        ASSERT_GE(open_.size(), std::size_t(2 * 900));
        ASSERT_TRUE(Sounds(open_, 100, 400)) << "the first track plays";
        ASSERT_TRUE(Sounds(open_, 600, 900)) << "the second track plays";
    }
    std::vector<std::int32_t> open_;
};

// A real click on the track strip's mute: the track is absent from the render, the other track
// unchanged; a second click gives the open render back, word for word.
TEST_F(TrackStripRenderTest, AClickOnAnAudioTrackStripsMuteSilencesTheTrackInTheRenderAndASecondBringsItBack) {
    CTVAudioTrackStrip* strip = nullptr;
    ASSERT_NO_FATAL_FAILURE(TwoTracksInThePane(&strip));
    CTVMuteButton* mute = strip->GetShownMuteButton();
    ASSERT_NE(mute, nullptr);
    ASSERT_TRUE(mute->IsVisible());
    ASSERT_NE(mute->GetParamConnection(), nullptr) << "the mute is bound";
    CTrack* track = Tracks().at(0);

    Click(strip, mute);
    EXPECT_NE(track->GetStrip().GetStatusFlags() & CStrip::kMutedByUser, 0);
    ASSERT_NO_FATAL_FAILURE(ExpectSilentOnly(Render("muted"), open_, 0, 500));

    Click(strip, mute);
    EXPECT_EQ(track->GetStrip().GetStatusFlags() & CStrip::kMutedByUser, 0);
    EXPECT_EQ(Render("again"), open_);
}

// A new track plays as recorded with its strip's phase button up; a real click puts the button
// down and the rendered track comes out inverted, the other track unchanged; a second click gives
// the open render back.
TEST_F(TrackStripRenderTest, AClickOnAnAudioTrackStripsPhaseInvertsTheTrackInTheRenderAndASecondRestoresIt) {
    CTVAudioTrackStrip* strip = nullptr;
    ASSERT_NO_FATAL_FAILURE(TwoTracksInThePane(&strip));
    CNWControl* phase = strip->GetPhaseButton();
    ASSERT_NE(phase, nullptr);
    ASSERT_TRUE(phase->IsVisible());
    IAudTrack* audio = Tracks().at(0)->GetAudioTrack();
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(audio->GetPhase(), 1) << "a new track plays as recorded";
    EXPECT_EQ(phase->GetValue(), 0.0) << "and its phase button is up";

    Click(strip, phase);
    EXPECT_EQ(audio->GetPhase(), 0);
    EXPECT_EQ(phase->GetValue(), 1.0);
    const std::vector<std::int32_t> inverted = Render("inverted");
    ASSERT_EQ(inverted.size(), open_.size());
    int flipped = 0;
    for (std::size_t i = 0; i < inverted.size(); ++i) {
        if (i / 2 < 500) {
            ASSERT_NEAR(inverted[i], -std::int64_t{open_[i]}, 1) << "inverted, frame " << i / 2;
            flipped += open_[i] != 0;
        } else {
            ASSERT_EQ(inverted[i], open_[i]) << "unchanged, frame " << i / 2;
        }
    }
    EXPECT_GT(flipped, 100) << "the comparison covers sound, not silence";

    Click(strip, phase);
    EXPECT_EQ(audio->GetPhase(), 1);
    EXPECT_EQ(phase->GetValue(), 0.0);
    EXPECT_EQ(Render("again"), open_);
}

// The same mute heard live: the project played by the engine's thread into the file device, as
// into a sound card, has the clicked track silent and the other unchanged; a second click gives
// the first play back.
TEST_F(TrackStripRenderTest, AClickOnAnAudioTrackStripsMuteSilencesTheTrackWhenPlayedLive) {
    CTVAudioTrackStrip* strip = nullptr;
    ASSERT_NO_FATAL_FAILURE(TwoTracksInThePane(&strip));
    CTVMuteButton* mute = strip->GetShownMuteButton();
    ASSERT_NE(mute, nullptr);
    // The device writes whole buffers until the engine stops, so how many follow the asked-for
    // frames depends on the machine's load: only those frames are compared.
    constexpr std::size_t kFrames = 1000;
    const auto live = [&] {
        app_test::ProjectFileDevice device(home_.path());
        std::vector<std::int32_t> words = device.Play(seq_, kFrames);
        EXPECT_GE(words.size(), 2 * kFrames) << "the device wrote the frames asked for";
        words.resize(std::min(words.size(), 2 * kFrames));
        return words;
    };
    const std::vector<std::int32_t> open = live();
    ASSERT_EQ(open.size(), 2 * kFrames);
    ASSERT_TRUE(Sounds(open, 100, 400)) << "the first track plays";
    ASSERT_TRUE(Sounds(open, 600, 900)) << "the second track plays";

    Click(strip, mute);
    ASSERT_NO_FATAL_FAILURE(ExpectSilentOnly(live(), open, 0, 500));
    Click(strip, mute);
    EXPECT_EQ(live(), open);
}

// A real click on the track strip's solo silences the other track in the render; a second click
// gives the open render back.
TEST_F(TrackStripRenderTest, AClickOnAnAudioTrackStripsSoloSilencesTheOtherTrackInTheRender) {
    CTVAudioTrackStrip* strip = nullptr;
    ASSERT_NO_FATAL_FAILURE(TwoTracksInThePane(&strip));
    CTVMSRButton* solo = strip->GetSoloButton();
    ASSERT_NE(solo, nullptr);
    ASSERT_TRUE(solo->IsVisible());

    Click(strip, solo);
    EXPECT_TRUE(Tracks().at(0)->GetStrip().solo);
    ASSERT_NO_FATAL_FAILURE(ExpectSilentOnly(Render("solo"), open_, 500, 1000000));

    Click(strip, solo);
    EXPECT_FALSE(Tracks().at(0)->GetStrip().solo);
    EXPECT_EQ(Render("again"), open_);
}

// A real click on an audio track strip's arm with the live record preview on: the engine takes
// the arm as the record-preview monitor mode of the track (its input is metered from then on),
// and a second click ends it. With the preview off, arming leaves the monitor mode alone.
TEST_F(TrackStripRenderTest, ArmingAnAudioTrackStripWithTheRecordPreviewOnMonitorsItsInputUntilDisarmed) {
    CTVAudioTrackStrip* strip = nullptr;
    ASSERT_NO_FATAL_FAILURE(TwoTracksInThePane(&strip));
    vexil_test::ClockJournal journal;
    vexil_test::FakeAudioTransport transport{&journal};
    // A centred track without an input takes the first stereo input: two mono inputs come first.
    transport.audioInputChannels = 4;
    shell_test::QuietStartupLog log;
    CQuorvaneApp app(log, CQuorvaneAppParts{});
    ASSERT_EQ(GetQuorvaneApp(), &app);
    CTrack* track = Tracks().at(0);
    auto* topology = dynamic_cast<CTopologyManager*>(Topology());
    ASSERT_NE(topology, nullptr);
    CAudDocument* audio = topology->GetSource() ? topology->GetSource()->GetDocument() : nullptr;
    ASSERT_NE(audio, nullptr);
    CAudTrack* engineTrack = audio->GetTrack(track->GetTrackId(), false, 0);
    ASSERT_NE(engineTrack, nullptr);
    CTVMSRButton* arm = strip->GetRecordButton();
    ASSERT_NE(arm, nullptr);
    ASSERT_TRUE(arm->IsVisible());

    struct Step {
        std::uint32_t preview;
        bool armed, monitored;
    };
    for (const Step& step : {Step{1, true, true}, Step{1, false, false}, Step{0, true, false}, Step{0, false, false}}) {
        SCOPED_TRACE(step.preview);
        app.m_bDisplayRecordPreview = step.preview;
        Click(strip, arm);
        EXPECT_EQ(track->GetStrip().recordArmed != 0, step.armed);
        EXPECT_EQ(engineTrack->IsRecordArmed(), step.armed);
        EXPECT_EQ(engineTrack->IsInputMode(), step.monitored);
    }
    // The other track never changed.
    CAudTrack* other = audio->GetTrack(Tracks().at(1)->GetTrackId(), false, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->IsInputMode());
}

// Dragged left from unity by real input, the track's volume scales the track in the render by the
// fader law at the dragged value, the other track unchanged; a double-click gives unity back.
TEST_F(TrackStripRenderTest, ADragOfAnAudioTrackStripsVolumeScalesTheTrackInTheRender) {
    CTVAudioTrackStrip* strip = nullptr;
    ASSERT_NO_FATAL_FAILURE(TwoTracksInThePane(&strip));
    CTVVolumeControl* volume = strip->GetVolumeControl();
    ASSERT_NE(volume, nullptr);
    ASSERT_TRUE(volume->IsVisible());
    ASSERT_NE(volume->GetParamConnection(), nullptr) << "the volume is bound";
    const double unity = volume->GetValue();
    ASSERT_NEAR(FaderPositionToGain(static_cast<float>(unity)), 1.0, 1e-6);

    const int pixels = static_cast<int>(std::lround((unity - GainToFaderPosition(0.5f)) * 510.0));
    ASSERT_GT(pixels, 10);
    Drag(strip, volume, -pixels);
    const double gain = FaderPositionToGain(static_cast<float>(volume->GetValue()));
    ASSERT_NEAR(gain, 0.5, 0.02);
    const std::vector<std::int32_t> lower = Render("lower");
    ASSERT_EQ(lower.size(), open_.size());
    std::int64_t louder = 0;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        if (i / 2 < 500) {
            ASSERT_NEAR(lower[i], open_[i] * gain, 2.0) << "the dragged track, frame " << i / 2;
            louder += std::abs(open_[i]) > 1000 ? 1 : 0;
        } else {
            ASSERT_EQ(lower[i], open_[i]) << "the other track, frame " << i / 2;
        }
    }
    EXPECT_GT(louder, 100) << "the comparison covers sound, not silence";

    QTest::mouseDClick(platform::ui::qt::widgetOf(strip->GetSafeHwnd()), Qt::LeftButton, {}, Centre(volume));
    vexil_test::pumpUi();
    QTest::mouseRelease(platform::ui::qt::widgetOf(strip->GetSafeHwnd()), Qt::LeftButton, {}, Centre(volume));
    vexil_test::pumpUi();
    EXPECT_NEAR(volume->GetValue(), unity, 1e-6);
    const std::vector<std::int32_t> back = Render("back");
    ASSERT_EQ(back.size(), open_.size());
    for (std::size_t i = 0; i < back.size(); ++i)
        ASSERT_NEAR(back[i], open_[i], 1) << "frame " << i / 2;
}

// One long take on an audio track, the track pane open, the project playing live through the real
// engine into ALSA's "null" PCM: nothing comes back from that device, so what is checked is what
// the program itself computes and shows, the levels of the track's meter. The engine's reference
// clock (the device's sample position) times the meters, as in the program.
class TrackStripNullDeviceTest : public TrackBusStripRenderTest {
protected:
    void SetUp() override {
        TrackBusStripRenderTest::SetUp();
        SetAudRefClockHook(&ProgramAudRefClockHook());
        ProgramAudRefClockHook().EnsureAudRefClock();
        SetEngineGraphValuesSink(&LinkEngineGraphValues);
    }
    void TearDown() override {
        device_.reset();
        SetActiveAudioDocument(nullptr, 0);
        TrackBusStripRenderTest::TearDown();
        SetEngineGraphValuesSink(nullptr);
        LinkEngineGraphValues(nullptr);
        ProgramAudRefClockHook().ReleaseAudRefClock();
        SetAudRefClockHook(nullptr);
    }
    // Whether the wave API lists ALSA's null PCM.
    static bool NullListed() {
        for (std::uint32_t i = 0; i < waveOutGetNumDevs(); ++i) {
            WAVEOUTCAPSW caps{};
            if (waveOutGetDevCapsW(i, &caps, sizeof caps) == MMSYSERR_NOERROR && std::u16string(caps.szPname) == u"null")
                return true;
        }
        return false;
    }
    void PlayingOnNullInThePane(CTVAudioTrackStrip** strip) {
        // Twenty seconds of the take: longer than all the waits of a test together.
        AddTake("long", 3, 20 * rate_, 0);
        ASSERT_EQ(seq_->GetFolderColl()->RebuildLayout(), S_OK);
        // The project open in the program is the active one: its audio document's rate turns
        // the engine's position into the meters' clock.
        ASSERT_TRUE(SetActiveAudioDocument(Document(), 0));
        ASSERT_NO_FATAL_FAILURE(AttachTracks());
        // As in the program, the engine is up and playing before the pane asks for its meters.
        device_ = std::make_unique<app_test::ProjectFileDevice>(home_.path(), u"null");
        ASSERT_TRUE(device_->Begin(seq_));
        ASSERT_NO_FATAL_FAILURE(OpenTrackPane(120));
        *strip = AudioStripOf(Tracks().at(0)->GetTrackId());
        ASSERT_NE(*strip, nullptr);
        CNWMeterCtrl* meter = (*strip)->GetHorizontalMeter();
        ASSERT_NE(meter, nullptr);
        ASSERT_TRUE(meter->IsVisible());
        ASSERT_NE(meter->GetVUMeter(), nullptr) << "the strip reads the track's meter in the playing graph";
    }
    // The meter's peak of the first channel, read by the pane's refresh, once `done` holds of it
    // (or after about five seconds of playback, when it is answered as it is).
    float PeakOnceSettled(CTVAudioTrackStrip* strip, const std::function<bool(float)>& done) {
        float peak = kSilentDb;
        for (int round = 0; round < 125; ++round) {
            device_->Advance(rate_ / 25);
            if (HasFatalFailure())
                break;
            strip->UpdateMeterValues();
            peak = strip->GetHorizontalMeter()->Current(0).peak;
            if (done(peak))
                break;
        }
        return peak;
    }
    // The pixels along the middle of the meter's first channel, as painted.
    static std::vector<COLORREF> PaintedMeterRow(CTVAudioTrackStrip* strip) {
        strip->InvalidateRect(nullptr, TRUE);
        vexil_test::pumpUi();
        return vexil_test::meterRowPixels(strip->GetSafeHwnd(), strip->GetHorizontalMeter()->GetRect());
    }
    static constexpr float kSilentDb = -120.0f;
    // The take's loudest sample, 9999 of full scale, in dB.
    static float TakePeakDb() { return 20.0f * std::log10(9999.0f / 32768.0f); }
    std::unique_ptr<app_test::ProjectFileDevice> device_;
};

// While the take plays into the null PCM, the strip's meter reads the take's level and paints
// lit segments; a real click on the strip's mute makes the meter fall to silence and its bar go
// dark, and a second click brings the level back.
TEST_F(TrackStripNullDeviceTest, TheMeterShowsTheLiveLevelAndTheStripsMuteSilencesItUntilClickedAgain) {
    if (!NullListed())
        GTEST_SKIP() << "ALSA's null PCM is not listed here";
    CTVAudioTrackStrip* strip = nullptr;
    ASSERT_NO_FATAL_FAILURE(PlayingOnNullInThePane(&strip));
    const std::vector<COLORREF> dark = PaintedMeterRow(strip);
    const auto sounding = [](float peak) { return peak > TakePeakDb() - 12.0f; };
    const auto silent = [](float peak) { return peak <= -90.0f; };

    const float open = PeakOnceSettled(strip, sounding);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(sounding(open)) << open << " dB";
    EXPECT_LE(open, 0.0f);
    const int lit = vexil_test::differingPixels(dark, PaintedMeterRow(strip));
    EXPECT_GT(lit, 0) << "the level is painted";

    CTVMuteButton* mute = strip->GetShownMuteButton();
    ASSERT_NE(mute, nullptr);
    ASSERT_TRUE(mute->IsVisible());
    Click(strip, mute);
    ASSERT_NE(Tracks().at(0)->GetStrip().GetStatusFlags() & CStrip::kMutedByUser, 0);
    const float muted = PeakOnceSettled(strip, silent);
    EXPECT_TRUE(silent(muted)) << muted << " dB with the track muted";
    EXPECT_LT(vexil_test::differingPixels(dark, PaintedMeterRow(strip)), lit) << "the bar falls";

    Click(strip, mute);
    ASSERT_EQ(Tracks().at(0)->GetStrip().GetStatusFlags() & CStrip::kMutedByUser, 0);
    const float again = PeakOnceSettled(strip, sounding);
    EXPECT_NEAR(again, open, 0.5f) << "the level is back";
    device_->End();
}

// The pane opened on a project while no engine runs; the project's audio document made active
// before its tracks are attached (`activeFirst`) or after.
class TrackStripEngineLaterTest : public TrackStripNullDeviceTest, public ::testing::WithParamInterface<bool> {
protected:
    void OpenWithoutEngine(bool activeFirst) {
        if (activeFirst)
            ASSERT_TRUE(SetActiveAudioDocument(Document(), 0));
        ASSERT_NO_FATAL_FAILURE(AttachTracks());
        if (!activeFirst)
            ASSERT_TRUE(SetActiveAudioDocument(Document(), 0));
        ASSERT_NO_FATAL_FAILURE(OpenTrackPane(120));
    }
};

// The pane is open, its meters asked for, before the engine starts (as after the audio options
// restart the engine), with the project's audio document made active before or after its tracks
// are attached: once the engine plays, the strip's meter shows the live level all the same.
TEST_P(TrackStripEngineLaterTest, AMeterShownBeforeTheEngineStartsLightsUpWhenItPlays) {
    if (!NullListed())
        GTEST_SKIP() << "ALSA's null PCM is not listed here";
    AddTake("long", 3, 20 * rate_, 0);
    ASSERT_EQ(seq_->GetFolderColl()->RebuildLayout(), S_OK);
    ASSERT_NO_FATAL_FAILURE(OpenWithoutEngine(GetParam()));
    CTVAudioTrackStrip* strip = AudioStripOf(Tracks().at(0)->GetTrackId());
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(strip->GetHorizontalMeter(), nullptr);
    ASSERT_NE(strip->GetHorizontalMeter()->GetVUMeter(), nullptr) << "the strip reads the track's meter";
    const std::vector<COLORREF> dark = PaintedMeterRow(strip);

    device_ = std::make_unique<app_test::ProjectFileDevice>(home_.path(), u"null");
    ASSERT_TRUE(device_->Begin(seq_));
    const auto sounding = [](float peak) { return peak > TakePeakDb() - 12.0f; };
    const float open = PeakOnceSettled(strip, sounding);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(sounding(open)) << open << " dB";
    EXPECT_GT(vexil_test::differingPixels(dark, PaintedMeterRow(strip)), 0) << "the level is painted";
    device_->End();
}

INSTANTIATE_TEST_SUITE_P(DocumentOrder, TrackStripEngineLaterTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ActiveBeforeAttach" : "ActiveAfterAttach";
                         });

// While the take plays into the null PCM, a real drag of the strip's volume lowers the meter's
// peak by the fader law's gain at the dragged value.
TEST_F(TrackStripNullDeviceTest, ADragOfTheVolumeLowersTheLiveMeterByTheFaderLawsGain) {
    if (!NullListed())
        GTEST_SKIP() << "ALSA's null PCM is not listed here";
    CTVAudioTrackStrip* strip = nullptr;
    ASSERT_NO_FATAL_FAILURE(PlayingOnNullInThePane(&strip));
    CTVVolumeControl* volume = strip->GetVolumeControl();
    ASSERT_NE(volume, nullptr);
    ASSERT_TRUE(volume->IsVisible());
    const double unity = volume->GetValue();
    ASSERT_NEAR(FaderPositionToGain(static_cast<float>(unity)), 1.0, 1e-6);
    const float open = PeakOnceSettled(strip, [](float peak) { return peak > TakePeakDb() - 12.0f; });
    ASSERT_GT(open, TakePeakDb() - 12.0f);

    const int pixels = static_cast<int>(std::lround((unity - GainToFaderPosition(0.5f)) * 510.0));
    ASSERT_GT(pixels, 10);
    Drag(strip, volume, -pixels);
    const double gain = FaderPositionToGain(static_cast<float>(volume->GetValue()));
    ASSERT_NEAR(gain, 0.5, 0.02);
    const float expected = open + 20.0f * static_cast<float>(std::log10(gain));
    // The peak falls at the meter's decay: read until it has reached the new level.
    const float lower = PeakOnceSettled(strip, [&](float peak) { return peak < expected + 0.3f; });
    EXPECT_NEAR(lower, expected, 0.3f) << "unity read " << open << " dB";
    device_->End();
}

// The rig with the test gain plug-in registered and listed among the audio effects, buses
// having effects chains that take plug-ins.
class TrackBusStripChainRenderTest : public TrackBusStripRenderTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(gain_.load(fs::absolute(VEXIL_GAIN_PLUGIN_LIBRARY))) << gain_.error();
        auto reg = gain_.function<HRESULT (*)()>("DllRegisterServer");
        ASSERT_TRUE(reg && reg() == S_OK);
        ProgramAudRefClockHook().EnsureAudRefClock();
        RegisterBusEffectsChains();
        TrackBusStripRenderTest::SetUp();
        host_.automation = automationDoc_.Get();
        CDxPlugIn::SetHost(&host_);
        CAudioPlugInManager& plugIns = CAudioPlugInManager::GetInstance();
        ASSERT_TRUE(plugIns.EnumeratePlugIns());
        CPlugIn* gain = plugIns.FindPlugInByClsid(CLSID_TestGainPlugin);
        ASSERT_NE(gain, nullptr);
        gain->realTime = 1;  // as the engine's inventory marks the effects it runs
    }
    void TearDown() override {
        TrackBusStripRenderTest::TearDown();
        CDxPlugIn::SetHost(nullptr);
        RegisterBusEffectsChains(false);
        ProgramAudRefClockHook().ReleaseAudRefClock();
        if (auto unreg = gain_.function<HRESULT (*)()>("DllUnregisterServer"))
            unreg();
        CAudioPlugInManager::GetInstance().EnumeratePlugIns();
    }
    // A right click on the strip's chain at `at`, `item` chosen from the menu (inside its
    // submenu `sub` when named).
    void ChooseFromChainMenu(CTVStripBase* strip, QPoint at, const QString& item, const QString& sub = {}) {
        vexil_test::pickNextMenuItem(item, sub);
        QTest::mouseClick(platform::ui::qt::widgetOf(strip->GetSafeHwnd()), Qt::RightButton, {}, at);
        vexil_test::pumpUi();
    }

    platform::DynamicLibrary gain_;
    linked_test::AutomationHost host_;
};

TEST_F(TrackBusStripChainRenderTest, TheGainInsertedFromTheStripsChainMenuHalvesTheBusAndDeletedGivesTheLevelBack) {
    CTVAudioBusStrip* strip = nullptr;
    ASSERT_NO_FATAL_FAILURE(OneTakeThroughAnAuxBusInThePane(&strip));
    CTVFXChainControl* chain = strip->GetFxChain();
    ASSERT_NE(chain, nullptr);
    ASSERT_TRUE(chain->IsVisible());
    // The control shows the bus's own chain.
    IAudioBus* bus = nullptr;
    ASSERT_EQ(Topology()->GetBus(bus_, &bus), S_OK);
    IFxChain* bin = chain->GetChain();
    ASSERT_NE(bin, nullptr);
    ASSERT_EQ(bin, bus->GetFxChain());
    ASSERT_EQ(bin->GetPlugInCount(), 0);

    const std::vector<std::int32_t> open = Render("open");
    ASSERT_GE(open.size(), std::size_t(2 * 700));

    ChooseFromChainMenu(strip, Centre(chain), QStringLiteral("Vexil Test Gain"), QStringLiteral("Audio Effects"));
    ASSERT_EQ(bin->GetPlugInCount(), 1) << "inserted from the menu";
    const std::vector<std::int32_t> halved = Render("halved");
    ASSERT_EQ(halved.size(), open.size());
    std::int64_t sounding = 0;
    for (std::size_t i = 0; i < halved.size(); ++i) {
        ASSERT_NEAR(halved[i], open[i] * static_cast<double>(kTestGainPluginGain), 2.0) << "frame " << i / 2;
        sounding += std::abs(open[i]) > 1000 ? 1 : 0;
    }
    EXPECT_GT(sounding, 100) << "the comparison covers sound, not silence";
    // Bypassed (as the console bin's light and the chain's own switch bypass it), the gain is
    // heard as unity; let run again, it halves the bus once more.
    bin->SetPlugInBypass(0, TRUE);
    const std::vector<std::int32_t> bypassed = Render("bypassed");
    ASSERT_EQ(bypassed.size(), open.size());
    for (std::size_t i = 0; i < bypassed.size(); ++i)
        ASSERT_NEAR(bypassed[i], open[i], 1) << "frame " << i / 2;
    bin->SetPlugInBypass(0, FALSE);
    const std::vector<std::int32_t> again = Render("again");
    ASSERT_EQ(again.size(), open.size());
    for (std::size_t i = 0; i < again.size(); ++i)
        ASSERT_NEAR(again[i], halved[i], 1) << "frame " << i / 2;

    // The chain's first line shows the new effect.
    const RECT item = chain->GetItemRect(0);
    ASSERT_FALSE(::IsRectEmpty(&item)) << "the chain shows the effect";
    const QPoint onEffect((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    ASSERT_EQ(chain->HitTestItem(POINT{onEffect.x(), onEffect.y()}), 0);
    ChooseFromChainMenu(strip, onEffect, QStringLiteral("&Delete Effect"));
    ASSERT_EQ(bin->GetPlugInCount(), 0) << "deleted from the menu";
    const std::vector<std::int32_t> back = Render("back");
    ASSERT_EQ(back.size(), open.size());
    for (std::size_t i = 0; i < back.size(); ++i)
        ASSERT_NEAR(back[i], open[i], 1) << "frame " << i / 2;
}

// Two audio tracks in a folder and one outside it. The track pane shows the folder's strip, its
// mute bound to each member's mute group in the real automation document; a click on it turns
// the members' groups and the members on, never the track outside, and silences both members in
// the render while the track outside plays on; a second click turns them off again and the
// render is the open one.
TEST_F(TrackBusStripRenderTest, AClickOnAFolderStripsMuteReachesEveryAudioMembersMuteGroup) {
    AddTake("one", 3, 300, 100);
    AddTake("two", 5, 300, 500, 1);
    AddTake("out", 7, 300, 900, 2);
    ASSERT_EQ(Tracks().size(), 3u);
    const std::int32_t one = Tracks().at(0)->GetTrackId(), two = Tracks().at(1)->GetTrackId();
    CFolderTrackColl* folders = seq_->GetFolderColl();
    ASSERT_NE(folders, nullptr);
    std::int32_t id = 500;
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(folders->CreateFolder(&id, &folder), S_OK);
    ASSERT_EQ(folder->AddTrack(one), S_OK);
    ASSERT_EQ(folder->AddTrack(two), S_OK);
    ASSERT_EQ(folders->RebuildLayout(), S_OK);
    ASSERT_NO_FATAL_FAILURE(AttachTracks());
    ASSERT_NO_FATAL_FAILURE(OpenTrackPane());
    CTVFolderTrackStrip* strip = nullptr;
    for (CTVStripBase* s : tracks_->GetStrips())
        if (auto* f = dynamic_cast<CTVFolderTrackStrip*>(s))
            strip = f;
    ASSERT_NE(strip, nullptr);
    CNWPolyBitmapButton* mute = strip->GetGroupButton(CTVFolderTrackStrip::kGroupMute);
    ASSERT_NE(mute, nullptr);
    ASSERT_TRUE(mute->IsVisible());
    // Each member's part is bound to that member's mute group.
    std::vector<platform::com::ComPtr<IParamConnectionGroup>> groups;
    for (std::int32_t member : {one, two}) {
        CNWOwnedControl* part = mute->FindPart(member);
        ASSERT_NE(part, nullptr);
        CWidgetAutomationImpl* binding = strip->FindBinding(part);
        ASSERT_NE(binding, nullptr) << "member " << member;
        ASSERT_NE(binding->GetConnection(), nullptr) << "member " << member;
        groups.emplace_back();
        ASSERT_EQ(binding->GetConnection()->GetConnectionGroup(groups.back().GetAddressOf()), S_OK);
        ASSERT_TRUE(groups.back());
    }
    ASSERT_NE(groups[0].Get(), groups[1].Get());
    const auto mutedByUser = [this](std::size_t index) {
        return (Tracks().at(index)->GetStrip().GetStatusFlags() & CStrip::kMutedByUser) != 0;
    };
    const auto groupValue = [](IParamConnectionGroup* group) {
        double value = -1.0;
        EXPECT_EQ(group->GetCurrentValue(&value), S_OK);
        return value;
    };

    const std::vector<std::int32_t> open = Render("open");
    ASSERT_GE(open.size(), std::size_t(2 * 1200));
    ASSERT_TRUE(Sounds(open, 100, 400) && Sounds(open, 500, 800)) << "the members play";
    ASSERT_TRUE(Sounds(open, 900, 1200)) << "the track outside the folder plays";

    for (const double on : {1.0, 0.0}) {
        SCOPED_TRACE(on);
        Click(strip, mute);
        for (std::size_t m = 0; m < 2; ++m) {
            EXPECT_EQ(groupValue(groups[m].Get()), on) << "member " << m;
            EXPECT_EQ(mutedByUser(m), on != 0.0) << "member " << m;
        }
        EXPECT_FALSE(mutedByUser(2)) << "outside the folder";
        // Muted, both members are absent from the render and the track outside plays on; unmuted,
        // the render is the open one again.
        const std::vector<std::int32_t> rendered = Render(on != 0.0 ? "muted" : "unmuted");
        ASSERT_NO_FATAL_FAILURE(ExpectSilentOnly(rendered, open, 0, on != 0.0 ? 900 : 0));
    }
}

// A MIDI track playing port 0 (a loopback MIDI output) on channel 4, in the connected and active
// project, the track pane open: the track's strip.
class MidiTrackStripOutputTest : public TrackBusStripRenderTest {
protected:
    void SetUp() override {
        TrackBusStripRenderTest::SetUp();
        ASSERT_TRUE(output_.Open());
    }
    void MidiTrackInThePane(CTVMidiTrackStrip** strip) {
        track_ = CTrack::CreateTrack(seq_, 40, 0, 0);
        ASSERT_NE(track_, nullptr);
        ASSERT_FALSE(track_->IsAudioTrack());
        track_->GetStrip().SetChannel(kChannel);
        ASSERT_EQ(seq_->GetFolderColl()->RebuildLayout(), S_OK);
        ASSERT_NO_FATAL_FAILURE(AttachTracks());  // connects the project
        ASSERT_NE(track_->GetMidiConnections(), nullptr) << "the track's controllers exist";
        ASSERT_NO_FATAL_FAILURE(OpenTrackPane(120));
        for (CTVStripBase* s : tracks_->GetStrips())
            if (auto* midi = dynamic_cast<CTVMidiTrackStrip*>(s); midi && s->GetObjectId() == 40)
                *strip = midi;
        ASSERT_NE(*strip, nullptr);
        // The project open in the program is the active one: only it sends to the devices.
        SetActiveSeq(seq_);
    }
    static constexpr std::int32_t kChannel = 3;
    CTrack* track_ = nullptr;
    LoopbackMidiOutput output_{u"Strip Out"};
};

// Dragged by real input, the MIDI track's volume goes out on the track's port and channel as
// controller 7 with the dragged value, and nothing else goes out.
TEST_F(MidiTrackStripOutputTest, ADragOfAMidiTrackStripsVolumeSendsController7WithTheDraggedValue) {
    CTVMidiTrackStrip* strip = nullptr;
    ASSERT_NO_FATAL_FAILURE(MidiTrackInThePane(&strip));
    auto* volume = dynamic_cast<CTVControl*>(strip->WidgetControl(kWidgetVolume));
    ASSERT_NE(volume, nullptr);
    ASSERT_TRUE(volume->IsVisible());
    ASSERT_NE(volume->GetParamConnection(), nullptr) << "the volume is bound";
    const double before = volume->GetValue();
    output_.Heard();

    Drag(strip, volume, -30);
    const double dragged = volume->GetValue();
    ASSERT_LT(dragged, before - 0.02);
    const std::vector<LoopbackMidiOutput::Bytes> heard = output_.Heard();
    ASSERT_FALSE(heard.empty()) << "the drag reaches the output";
    for (const LoopbackMidiOutput::Bytes& message : heard) {
        ASSERT_EQ(message.size(), 3u);
        EXPECT_EQ(message[0], 0xB0 + kChannel);
        EXPECT_EQ(message[1], 7);
    }
    EXPECT_EQ(heard.back()[2], static_cast<std::uint8_t>(std::lround(dragged * 127)));
}

// Two MIDI tracks with a note every 240 ticks (120 BPM) on channels 2 and 3 of the engine's
// loopback port, the project the engine's current and the active one, the track pane open, the
// project playing: the first track's strip. The engine comes up once the tracks' controls are
// attached, since that runs the audio engine on a clock of its own.
class MidiTrackStripPlayTest : public TrackBusStripRenderTest {
protected:
    void TearDown() override {
        if (rig_)
            rig_->StopPlayback();
        TrackBusStripRenderTest::TearDown();  // the project goes
        rig_.reset();
    }
    void TwoPlayingMidiTracksInThePane(CTVMidiTrackStrip** strip) {
        for (const std::int32_t id : {kFirst, kSecond}) {
            CTrack* track = CTrack::CreateTrack(seq_, id, 0, 0);
            ASSERT_NE(track, nullptr);
            track->GetStrip().SetChannel(ChannelOf(id));
            CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
            ASSERT_NE(stream, nullptr);
            for (std::int32_t tick = 0; tick < 480 * 64; tick += 240) {
                CEvent note(CEvent::NOTE);
                note.SetKey(static_cast<std::uint8_t>(60 + id - kFirst));
                note.SetVelocity(100);
                note.SetDuration(120);
                note.SetTick(tick);
                stream->InsertEvent(stream->FindEventIndexAfterTick(tick), note);
            }
        }
        ASSERT_EQ(seq_->GetFolderColl()->RebuildLayout(), S_OK);
        ASSERT_NO_FATAL_FAILURE(AttachTracks());
        ASSERT_NO_FATAL_FAILURE(OpenTrackPane(120));
        for (CTVStripBase* s : tracks_->GetStrips())
            if (auto* midi = dynamic_cast<CTVMidiTrackStrip*>(s); midi && s->GetObjectId() == kFirst)
                *strip = midi;
        ASSERT_NE(*strip, nullptr);

        rig_ = std::make_unique<vexil_test::PlayProjectRig>();
        ASSERT_NO_FATAL_FAILURE(rig_->Start(VEXIL_PELMOXA_LIBRARY));
        ASSERT_NE(rig_->transport, nullptr);
        ASSERT_GE(rig_->port, 0);
        for (CTrack* track : Tracks())
            track->GetStrip().port = rig_->port;
        CTempoEntry tempo;
        tempo.tempo = 12000;
        ASSERT_TRUE(seq_->GetTempoMap()->Reset(seq_, tempo));
        SetActiveSeq(seq_);
        ASSERT_EQ(rig_->state.SetCurrentSeq(seq_, 0), S_OK);
        std::int32_t start = -1;
        ASSERT_TRUE(rig_->transport->StartPlayback(&start));
        ASSERT_EQ(start, 0);
    }
    static std::int32_t ChannelOf(std::int32_t id) { return id == kFirst ? 1 : 2; }
    // The note-ons of each track heard while `ms` of playback pass.
    void NotesHeard(std::uint32_t ms, int* first, int* second) {
        rig_->Played(0);
        rig_->Run(ms);
        *first = *second = 0;
        for (const vexil_test::PlayedMessage& m : rig_->Played(0)) {
            if (m.bytes.size() != 3 || (m.bytes[0] & 0xF0) != 0x90 || m.bytes[2] == 0)
                continue;
            if ((m.bytes[0] & 0x0F) == ChannelOf(kFirst))
                ++*first;
            else if ((m.bytes[0] & 0x0F) == ChannelOf(kSecond))
                ++*second;
        }
    }
    static constexpr std::int32_t kFirst = 41;
    static constexpr std::int32_t kSecond = 42;
    std::unique_ptr<vexil_test::PlayProjectRig> rig_;
};

// A real click on the playing MIDI track's mute: none of its note-ons leave the port any more,
// the other track's still do; a second click brings its notes back.
TEST_F(MidiTrackStripPlayTest, AClickOnAMidiTrackStripsMuteStopsItsNotesOnTheOutputAndASecondBringsThemBack) {
    CTVMidiTrackStrip* strip = nullptr;
    ASSERT_NO_FATAL_FAILURE(TwoPlayingMidiTracksInThePane(&strip));
    CTVMuteButton* mute = strip->GetShownMuteButton();
    ASSERT_NE(mute, nullptr);
    ASSERT_TRUE(mute->IsVisible());
    int first = 0, second = 0;
    NotesHeard(1000, &first, &second);
    ASSERT_GE(first, 3) << "the track plays";
    ASSERT_GE(second, 3) << "the other track plays";

    Click(strip, mute);
    ASSERT_NE(Tracks().at(0)->GetStrip().GetStatusFlags() & CStrip::kMutedByUser, 0);
    NotesHeard(1000, &first, &second);
    EXPECT_EQ(first, 0) << "muted";
    EXPECT_GE(second, 3) << "the other track plays on";

    Click(strip, mute);
    NotesHeard(1000, &first, &second);
    EXPECT_GE(first, 3) << "unmuted";
    EXPECT_GE(second, 3);
}

// A real click on the playing MIDI track's solo silences the other track's notes on the port
// while its own go on; a second click brings the other track back.
TEST_F(MidiTrackStripPlayTest, AClickOnAMidiTrackStripsSoloSilencesTheOtherTracksNotesUntilClickedAgain) {
    CTVMidiTrackStrip* strip = nullptr;
    ASSERT_NO_FATAL_FAILURE(TwoPlayingMidiTracksInThePane(&strip));
    CTVMSRButton* solo = strip->GetSoloButton();
    ASSERT_NE(solo, nullptr);
    ASSERT_TRUE(solo->IsVisible());
    int first = 0, second = 0;

    Click(strip, solo);
    ASSERT_TRUE(Tracks().at(0)->GetStrip().solo);
    NotesHeard(1000, &first, &second);
    EXPECT_GE(first, 3) << "the soloed track plays";
    EXPECT_EQ(second, 0) << "the other track is silenced";

    Click(strip, solo);
    NotesHeard(1000, &first, &second);
    EXPECT_GE(first, 3);
    EXPECT_GE(second, 3) << "the other track is back";
}

}  // namespace

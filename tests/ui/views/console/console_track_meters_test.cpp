// The console's audio track meter follows the track's arm state: armed by a real click on the
// strip's record-arm button, the meter takes the client of the record for an armed track (the
// track's input, tap point 3) and lights with the input's level; disarmed, it goes back to the
// playback point and falls dark. The meter's own menu changes the record of the arm state shown.
#include "tests/ui/views/console/console_window_fixture.h"

#include <QApplication>
#include <QMenu>

#include <memory>
#include <set>
#include <string>

#include "model/seq/track.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/fake_vu_meter.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/views/console/mixer_audio_track_strip.h"
#include "ui/views/console/mixer_manager.h"

namespace {

using console_window_test::ControlPixels;


int Differing(const std::vector<COLORREF>& a, const std::vector<COLORREF>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += a[i] != b[i] ? 1 : 0;
    return n;
}

// The program's audio transport reports this machine's inputs; the strips here see four (a
// centred track without an input takes the first stereo input, after two mono ones).
class ConsoleTrackMetersTest : public console_window_test::ConsoleArmingTest {
protected:
    // The first audio track's console strip, its meter shown and the playback point silent.
    CMixerAudioTrackStrip* OpenStrip() {
        NewProject(1, 0);
        graph_->meterAtPoint[2] = &playback_;
        graph_->meterAtPoint[3] = &input_;
        input_.SetAll(-3.0f, -6.0f, -3.0f, -3.0f);
        CMixerViewFrame* frame = OpenConsole();
        if (!frame)
            return nullptr;
        ::SetWindowPos(frame->GetHostWindow()->m_hWnd, nullptr, 0, 0, 1200, 950, SWP_NOZORDER);
        Pump();
        auto* strip = dynamic_cast<CMixerAudioTrackStrip*>(frame->GetTrackPane()->GetStrips().at(0));
        if (!strip || !strip->AreControlsCreated())
            return nullptr;
        // A normal-width strip: its button row lies inside it.
        strip->GetManager()->SetStripWidthMode(static_cast<std::int32_t>(strip->GetStripId()), 1);
        Pump();
        RECT client{};
        strip->GetClientRect(&client);
        EXPECT_LE(strip->m_pArm->GetRect().right, client.right);
        return strip;
    }
    void ClickControl(CMixerAudioTrackStrip* strip, CNWControl* control, Qt::MouseButton button = Qt::LeftButton) {
        Click(strip, Centre(control->GetRect()), button);
    }
    // The tap points the strip of node `id` asked for since the asks were last cleared.
    std::set<std::string> PointsAsked(const std::string& id) const {
        std::set<std::string> points;
        for (const std::string& ask : graph_->createdMeterAsks)
            if (ask.rfind(id + " ", 0) == 0)
                points.insert(ask.substr(id.size() + 1));
        return points;
    }
    std::vector<COLORREF> Shown(CMixerAudioTrackStrip* strip) {
        strip->UpdateMeters();
        return ControlPixels(strip, strip->m_pMeter);
    }

    vexil_test::FakeVUMeter playback_, input_;
};

TEST_F(ConsoleTrackMetersTest, ArmingByAClickMetersTheTracksInputAndDisarmingGoesBackToPlayback) {
    CMixerAudioTrackStrip* strip = OpenStrip();
    ASSERT_NE(strip, nullptr);
    CTrack* track = doc_->GetTrackById(static_cast<std::int32_t>(strip->GetStripId()));
    ASSERT_NE(track, nullptr);
    ASSERT_TRUE(strip->m_pMeter->IsVisible());
    EXPECT_EQ(strip->m_pMeter->GetVUMeter(), &playback_) << "a track that is not armed meters its playback";
    const std::vector<COLORREF> dark = Shown(strip);
    ASSERT_FALSE(dark.empty());

    graph_->createdMeterAsks.clear();
    quorvane_->SetMeterBallistics(11, 12, 13, 14);
    quorvane_->SetPeakHold(900, 70);
    input_.settings.clear();
    ClickControl(strip, strip->m_pArm);
    ASSERT_TRUE(track->GetStrip().recordArmed);
    // Each new client has the application's ballistics and peak hold (the panes may set the
    // meter up more than once).
    ASSERT_GE(input_.settings.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(input_.settings.end() - 4, input_.settings.end()),
              (std::vector<std::string>{"rms 11 12", "peak 13 14", "hold 900", "fall 70"}));
    const std::string id = std::to_string(strip->GetStripId());
    EXPECT_EQ(PointsAsked(id), std::set<std::string>{"3"});
    EXPECT_EQ(strip->m_pMeter->GetVUMeter(), &input_);
    EXPECT_GT(Differing(dark, Shown(strip)), static_cast<int>(dark.size()) / 10) << "the input lights the meter";

    // The armed track's record with its meters off: the meter is left without a client.
    CMixerManager* manager = strip->GetManager();
    ASSERT_NE(manager, nullptr);
    METEROPTS armed = DefaultMeterOpts(CMixerManager::kPaneTracks);
    ASSERT_EQ(manager->GetStripTrackState(static_cast<std::int32_t>(strip->GetStripId()), &armed), S_OK);
    EXPECT_EQ(armed.f[0], 3);
    armed.f[4] = 0;
    ASSERT_EQ(manager->SetStripTrackState(static_cast<std::int32_t>(strip->GetStripId()), armed), S_OK);
    strip->EnableMeters(TRUE);
    EXPECT_EQ(strip->m_pMeter->GetVUMeter(), nullptr);
    armed.f[4] = 1;
    ASSERT_EQ(manager->SetStripTrackState(static_cast<std::int32_t>(strip->GetStripId()), armed), S_OK);
    strip->EnableMeters(TRUE);
    EXPECT_EQ(strip->m_pMeter->GetVUMeter(), &input_);

    graph_->createdMeterAsks.clear();
    ClickControl(strip, strip->m_pArm);
    ASSERT_FALSE(track->GetStrip().recordArmed);
    EXPECT_EQ(PointsAsked(id), std::set<std::string>{"2"});
    EXPECT_EQ(strip->m_pMeter->GetVUMeter(), &playback_);
    strip->m_pMeter->ResetPeaks();
    EXPECT_EQ(Differing(dark, Shown(strip)), 0) << "back to the silent playback point";
    strip->m_pMeter->SetVUMeter(nullptr);
}

// A range chosen from the meter's menu while the track is armed goes to the armed track's record
// and leaves the strip's normal record alone.
TEST_F(ConsoleTrackMetersTest, TheMeterMenuOfAnArmedTrackSetsTheArmedRecordsRange) {
    CMixerAudioTrackStrip* strip = OpenStrip();
    ASSERT_NE(strip, nullptr);
    ClickControl(strip, strip->m_pArm);
    CTrack* track = doc_->GetTrackById(static_cast<std::int32_t>(strip->GetStripId()));
    ASSERT_TRUE(track && track->GetStrip().recordArmed);
    CMixerManager* manager = strip->GetManager();
    const auto id = static_cast<std::int32_t>(strip->GetStripId());
    METEROPTS normal = DefaultMeterOpts(CMixerManager::kPaneTracks), armed = normal;
    ASSERT_EQ(manager->GetStripViewState(id, &normal), S_OK);
    ASSERT_EQ(manager->GetStripTrackState(id, &armed), S_OK);
    QString chosen;
    vexil_test::whenModal({[&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) {
                for (QAction* a : m->actions())
                    if (!a->isSeparator() && !a->isChecked() && a->isEnabled()) {
                        chosen = a->text();
                        m->setActiveAction(a);
                        QTest::keyClick(m, Qt::Key_Return);
                        return true;
                    }
                m->close();
                return true;
            }
        return false;
    }});
    ClickControl(strip, strip->m_pMeter, Qt::RightButton);
    QTest::qWait(30);
    Pump();
    ASSERT_FALSE(chosen.isEmpty()) << "the meter has a menu";
    METEROPTS normalAfter = normal, armedAfter = armed;
    ASSERT_EQ(manager->GetStripViewState(id, &normalAfter), S_OK);
    ASSERT_EQ(manager->GetStripTrackState(id, &armedAfter), S_OK);
    EXPECT_NE(armedAfter.f[3], armed.f[3]) << qPrintable(chosen);
    EXPECT_EQ(normalAfter.f[3], normal.f[3]);
    strip->m_pMeter->SetVUMeter(nullptr);
}

}  // namespace

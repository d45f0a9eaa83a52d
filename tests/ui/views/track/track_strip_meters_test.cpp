// The audio track strip's meters and their level source: the track's meter at the tap point of
// the strip's mode, asked of the project's topology, shared by both meters, dropped when the
// meters of the mode are off, set up with the application's ballistics, showing the settings of
// the current mode, and the levels it reads (a set source, then a real meter server fed frames)
// painted as lit segments.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/graph/vu_meter.h"
#include "audio/graph/vu_meter_server.h"
#include "platform/system/clock.h"
#include "tests/audio/graph/node_test_support.h"
#include "tests/support/set_time_clock.h"
#include "model/seq/track.h"
#include "tests/support/fake_vu_meter.h"
#include "tests/support/meter_row_pixels.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/views/track/track_strip_fixture.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/startup.h"
#include "ui/views/track/tv_audio_track_strip.h"
#include "platform/media/wave_format.h"

namespace {

// The shell application's start-up log, unread here.
class StripMetersLog final : public shell::StartupLog {
public:
    void done(const char*, const std::string&) override {}
    void notYet(const char*) override {}
    void failed(const std::string&) override {}
};

class StripMetersTest : public track_strip_test::TrackStripTest {
protected:
    FakeTopologyBase& Topology() { return factory.last->topology; }
    CTVAudioTrackStrip* MakeStrip(std::int32_t trackId) {
        return TrackStripTest::MakeStrip<CTVAudioTrackStrip>(trackId, 280, 120);
    }
    // The painted meter row (below) once the fake source reads `level`.
    std::vector<COLORREF> MeterRow(CTVAudioTrackStrip* strip, float level) {
        source.SetAll(level, level, level, level);
        return PaintedMeterRow(strip);
    }
    // The pixels the strip paints along the middle of the horizontal meter's first channel,
    // after the pane's meter refresh.
    static std::vector<COLORREF> PaintedMeterRow(CTVAudioTrackStrip* strip) {
        strip->UpdateMeterValues();
        strip->InvalidateRect(nullptr, TRUE);
        strip_test::stripPump();
        return vexil_test::meterRowPixels(strip->GetSafeHwnd(), strip->GetHorizontalMeter()->GetRect());
    }
    static int Differing(const std::vector<COLORREF>& a, const std::vector<COLORREF>& b) {
        return vexil_test::differingPixels(a, b);
    }
    void TearDown() override {
        TrackStripTest::TearDown();
        // Every reference the strips took was given back.
        EXPECT_EQ(source.refs, 0);
    }

    vexil_test::FakeVUMeter source;
    StripMetersLog log;
};


TEST_F(StripMetersTest, MetersTakeTheTrackMeterAtTheTapPointOfTheMode) {
    Topology().meterSource = &source;
    CTVAudioTrackStrip* strip = MakeStrip(2);
    Topology().meterAsks.clear();

    strip->SetPlaybackMeters(TRUE, TRUE);
    EXPECT_EQ(Topology().meterAsks, std::vector<std::string>{"2 2"});
    EXPECT_EQ(strip->GetHorizontalMeter()->GetVUMeter(), &source);
    EXPECT_EQ(strip->GetVerticalMeter()->GetVUMeter(), &source);
    EXPECT_EQ(source.refs, 2);

    // Armed: the input tap point; a new input tap point reconnects at once.
    Topology().meterAsks.clear();
    strip->SetRecordArmed(TRUE, FALSE);
    EXPECT_EQ(Topology().meterAsks, std::vector<std::string>{"2 3"});
    strip->SetInputMeterTap(1);
    EXPECT_EQ(Topology().meterAsks, (std::vector<std::string>{"2 3", "2 1"}));
    EXPECT_EQ(source.refs, 2);

    // Input meters off while armed: the next connection finds the meters of the mode off.
    strip->SetInputMetersShown(FALSE, TRUE);
    strip->OnViewHint(31);
    EXPECT_EQ(strip->GetHorizontalMeter()->GetVUMeter(), nullptr);
    EXPECT_EQ(strip->GetVerticalMeter()->GetVUMeter(), nullptr);
    EXPECT_EQ(source.refs, 0);

    // Disarmed: back to the playback tap point.
    Topology().meterAsks.clear();
    strip->SetRecordArmed(FALSE, FALSE);
    EXPECT_EQ(Topology().meterAsks, std::vector<std::string>{"2 2"});
    EXPECT_EQ(strip->GetHorizontalMeter()->GetVUMeter(), &source);

    // Playback meters off: both meters lose the source.
    strip->SetPlaybackMeters(FALSE, TRUE);
    strip->SetRecordMeters(FALSE, TRUE);
    EXPECT_EQ(strip->GetHorizontalMeter()->GetVUMeter(), nullptr);
    EXPECT_EQ(source.refs, 0);
}

TEST_F(StripMetersTest, EachConnectionGivesTheSourceTheApplicationsBallisticsAndPeakHold) {
    app.reset();
    auto* shellApp = new CQuorvaneApp(log, CQuorvaneAppParts{});
    app.reset(shellApp);
    app->SetIniFile(u"TRACKSTRIPS.INI", u"Options");
    shellApp->SetMeterBallistics(11, 12, 13, 14);
    shellApp->SetPeakHold(900, 70);
    Topology().meterSource = &source;
    CTVAudioTrackStrip* strip = MakeStrip(2);
    source.settings.clear();
    strip->SetPlaybackMeters(TRUE, TRUE);
    EXPECT_EQ(source.settings, (std::vector<std::string>{"rms 11 12", "peak 13 14", "hold 900", "fall 70"}));
    // Armed, the input meter gets them too.
    source.settings.clear();
    shellApp->SetPeakHold(500, 20);
    strip->SetRecordArmed(TRUE, FALSE);
    EXPECT_EQ(source.settings, (std::vector<std::string>{"rms 11 12", "peak 13 14", "hold 500", "fall 20"}));
    strip->SetRecordArmed(FALSE, FALSE);
}

TEST_F(StripMetersTest, AFailingTopologyLeavesTheMetersWithoutASource) {
    CTVAudioTrackStrip* strip = MakeStrip(3);
    strip->SetPlaybackMeters(TRUE, TRUE);
    EXPECT_FALSE(Topology().meterAsks.empty());
    EXPECT_EQ(strip->GetHorizontalMeter()->GetVUMeter(), nullptr);
    // A source that came later is taken by the next connection.
    Topology().meterSource = &source;
    strip->OnViewHint(31);
    EXPECT_EQ(strip->GetHorizontalMeter()->GetVUMeter(), &source);
}

TEST_F(StripMetersTest, LevelsReadFromTheSourceArePaintedAsLitSegments) {
    Topology().meterSource = &source;
    CTVAudioTrackStrip* strip = MakeStrip(1);
    strip->SetPlaybackMeters(TRUE, TRUE);
    ASSERT_TRUE(strip->GetHorizontalMeter()->IsVisible());
    const RECT r = strip->GetHorizontalMeter()->GetRect();
    ASSERT_GT(r.right - r.left, 20);

    const std::vector<COLORREF> silent = MeterRow(strip, -120.0f);
    const std::vector<COLORREF> low = MeterRow(strip, -30.0f);
    const std::vector<COLORREF> high = MeterRow(strip, -3.0f);
    const int lowLit = Differing(silent, low);
    const int highLit = Differing(silent, high);
    EXPECT_GT(lowLit, 0);
    EXPECT_GT(highLit, lowLit);
    // Back to silence: the bars fall again (the held peak may stay lit).
    EXPECT_LT(Differing(silent, MeterRow(strip, -120.0f)), highLit);
}

// Each mode's meter settings reach the meters while that mode is on, and only then.
TEST_F(StripMetersTest, TheMetersShowTheSettingsOfTheCurrentMode) {
    CTVAudioTrackStrip* strip = MakeStrip(2);
    strip->SetPlaybackMeters(TRUE, TRUE);
    strip->SetMeterRange(1);
    strip->SetMeterMode(CNWMeterCtrl::kModePeak);
    strip->SetInputMeterRange(4);
    strip->SetInputMeterMode(CNWMeterCtrl::kModePeak | CNWMeterCtrl::kModeRms);
    for (CNWMeterCtrl* meter : {strip->GetHorizontalMeter(), strip->GetVerticalMeter()}) {
        EXPECT_EQ(meter->GetRangeIndex(), 1);
        EXPECT_EQ(meter->GetMode(), CNWMeterCtrl::kModePeak);
    }
    strip->SetRecordArmed(TRUE, FALSE);
    for (CNWMeterCtrl* meter : {strip->GetHorizontalMeter(), strip->GetVerticalMeter()}) {
        EXPECT_EQ(meter->GetRangeIndex(), 4);
        EXPECT_EQ(meter->GetMode(), CNWMeterCtrl::kModePeak | CNWMeterCtrl::kModeRms);
    }
    // Changed while armed: at once.
    strip->SetInputMeterRange(2);
    strip->SetInputMeterMode(CNWMeterCtrl::kModePeak | CNWMeterCtrl::kModeHold);
    EXPECT_EQ(strip->GetHorizontalMeter()->GetRangeIndex(), 2);
    EXPECT_EQ(strip->GetVerticalMeter()->GetMode(), CNWMeterCtrl::kModePeak | CNWMeterCtrl::kModeHold);
    strip->SetRecordArmed(FALSE, FALSE);
    EXPECT_EQ(strip->GetHorizontalMeter()->GetRangeIndex(), 1);
    EXPECT_EQ(strip->GetVerticalMeter()->GetMode(), CNWMeterCtrl::kModePeak);
}

// Armed with its input meters shown, the strip's meter is refreshed even with the playback and
// record meters off.
TEST_F(StripMetersTest, InputMetersAloneKeepTheMeterRefreshed) {
    Topology().meterSource = &source;
    CTVAudioTrackStrip* strip = MakeStrip(2);
    strip->SetRecordMeters(FALSE, TRUE);
    strip->SetPlaybackMeters(FALSE, TRUE);
    // Arming connects the input meters.
    strip->SetRecordArmed(TRUE, FALSE);
    ASSERT_EQ(strip->GetHorizontalMeter()->GetVUMeter(), &source);
    ASSERT_TRUE(strip->GetHorizontalMeter()->IsVisible());
    const int polls = source.polls;
    strip->UpdateMeterValues();
    EXPECT_EQ(source.polls, polls + 1);
    // Input meters off as well: nothing is read.
    strip->SetInputMetersShown(FALSE, TRUE);
    strip->UpdateMeterValues();
    EXPECT_EQ(source.polls, polls + 1);
    strip->SetRecordArmed(FALSE, FALSE);
}

// A right click on the meter opens the range menu with the meter's range checked; the choice
// sets the range of the current mode only.
TEST_F(StripMetersTest, TheMeterMenuSetsTheRangeOfTheCurrentMode) {
    CTVAudioTrackStrip* strip = MakeStrip(1);
    strip->SetPlaybackMeters(TRUE, TRUE);
    CNWMeterCtrl* meter = strip->GetHorizontalMeter();
    ASSERT_TRUE(meter->IsVisible());
    strip->SetMeterRange(3);
    const int inputRange = strip->GetInputMeterRange();
    auto rightClickAndChoose = [&](const char* item) {
        bool checked = false;
        vexil_test::whenModal(
            {strip_test::chooseStripMenuItem(QStringLiteral("&90 dB"), QString::fromUtf8(item), &checked)});
        const RECT& r = meter->GetRect();
        QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        strip_test::stripPump();
        return checked;
    };
    // Not armed: the playback range, shown by the meter and checked in its menu.
    EXPECT_FALSE(rightClickAndChoose("&12 dB"));
    EXPECT_EQ(strip->GetMeterRange(), 5);
    EXPECT_EQ(meter->GetRangeIndex(), 5);
    EXPECT_EQ(strip->GetInputMeterRange(), inputRange);
    EXPECT_TRUE(rightClickAndChoose("&12 dB"));
    EXPECT_EQ(strip->GetMeterRange(), 5);
    // Armed: the input range; the playback range stays.
    strip->SetRecordArmed(TRUE, FALSE);
    ASSERT_TRUE(meter->IsVisible());
    EXPECT_EQ(meter->GetRangeIndex(), inputRange);
    rightClickAndChoose("&90 dB");
    EXPECT_EQ(strip->GetInputMeterRange(), 0);
    EXPECT_EQ(meter->GetRangeIndex(), 0);
    EXPECT_EQ(strip->GetMeterRange(), 5);
    // Disarmed: the meters show the playback range again.
    strip->SetRecordArmed(FALSE, FALSE);
    EXPECT_EQ(meter->GetRangeIndex(), 5);
}

}  // namespace

namespace {

// The strip's meter over a real meter server and client, fed stereo frames of a set amplitude
// at 1 kHz, 40 frames a meter frame; tick time and the meter's reference clock are the test's.
class StripMeterLevelsTest : public StripMetersTest {
protected:
    void SetUp() override {
        StripMetersTest::SetUp();
        constexpr std::int64_t kFrameTime = 40 * 10'000;
        server = new CVUMeterServer(static_cast<std::uint32_t>(kFrameTime), 0, TIME_FORMAT_MEDIA_TIME, &clock);
        // Stereo float frames of 8 bytes at 1 kHz.
        const WAVEFORMATEX wave{3, 2, 1000, 8000, 8, 32, 0};
        CMediaType type;
        type.majortype = MEDIATYPE_Audio;
        type.formattype = FORMAT_WaveFormatEx;
        platform::media::StoreWaveFormat(wave, type.AllocFormatBuffer(platform::media::kWaveFormatExBytes));
        ASSERT_EQ(server->SetFormat(&type), S_OK);
        ASSERT_EQ(server->SetLookupMode(1), S_OK);
        IVUMeter* client = nullptr;
        ASSERT_EQ(server->CreateClient(&client), S_OK);
        Topology().meterSource = client;
        meterClient.Attach(client);
    }
    void TearDown() override {
        for (auto& s : strips)
            s->DestroyWindow();
        strips.clear();
        Topology().meterSource = nullptr;
        meterClient = nullptr;
        if (server)
            server->Release();
        StripMetersTest::TearDown();
    }
    // One meter frame of amplitude `v` on both channels, then 40 ms on.
    void Feed(float v) {
        IMediaSample* sample = pool.Make(std::vector<float>(80, v));
        ASSERT_NE(sample, nullptr);
        REFERENCE_TIME start = fed, stop = fed + 1;
        sample->SetTime(&start, &stop);
        fed += 40 * 10'000;
        EXPECT_EQ(server->AddSample(sample), S_OK);
        sample->Release();
        ticks.advance(40);
    }

    node_test::EnginePool pool{16, 65536};
    platform::ManualClock ticks{1000};
    vexil_test::SetTimeClock clock;
    CVUMeterServer* server = nullptr;
    platform::com::ComPtr<IVUMeter> meterClient;
    REFERENCE_TIME fed = 0;
};

TEST_F(StripMeterLevelsTest, ALouderSignalLightsMoreOfTheMeter) {
    CTVAudioTrackStrip* strip = MakeStrip(1);
    strip->SetPlaybackMeters(TRUE, TRUE);
    ASSERT_EQ(strip->GetHorizontalMeter()->GetVUMeter(), meterClient.Get());
    ASSERT_TRUE(strip->GetHorizontalMeter()->IsVisible());
    auto row = [&](float amplitude) {
        Feed(amplitude);
        return PaintedMeterRow(strip);
    };
    const std::vector<COLORREF> silent = row(0.0f);
    const int quiet = Differing(silent, row(0.03f));
    const int loud = Differing(silent, row(0.7f));
    EXPECT_GT(quiet, 0);
    EXPECT_GT(loud, quiet);
    EXPECT_NEAR(strip->GetHorizontalMeter()->Current(0).peak, 20.0f * std::log10(0.7f), 0.05f);
}

}  // namespace

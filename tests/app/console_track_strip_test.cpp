// The console's track strip base on a real project track: the mute, solo, record-arm and
// input-echo buttons clicked with Qt's mouse (Ctrl-clicks and ganged buttons leave the track
// alone but still tell the views), the button row of archived and synth-fed tracks, the mute
// mode switched twice from the mute button's own menu, the strip menu's hide item, the
// record-arm button locked while the transport runs, and the button pictures per width mode.
#include <gtest/gtest.h>

#include <QMenu>

#include <algorithm>
#include <memory>

#include "audio/graph/topology_manager.h"
#include "interfaces/audio_processor.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "platform/ui/controls.h"
#include "model/seq/track.h"
#include "tests/app/console_strip_fixture.h"
// Qt's keyword macro would rename the fake bin's slot list.
#pragma push_macro("slots")
#undef slots
#include "tests/support/fake_effects_bin.h"
#pragma pop_macro("slots")
#include "tests/support/fake_audio_inputs.h"
#include "tests/support/fake_project_midi_ports.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/framework/controls/nw_sliders.h"
#include "ui/views/console/mixer_audio_track_strip.h"
#include "ui/views/console/mixer_track_strip.h"
#include "ui/views/track/tv_combo_controls.h"

namespace {

using namespace console_test;

inline constexpr GUID kAudioAutomationMute = guidOf("B7BDD951-001C-11D4-8544-009027DC745A");

// A track strip kind with just the name field; the mute follows the track's mute mode between
// the track mute and the audio automation mute.
class TrackStripUnderTest final : public CMixerTrackStrip {
public:
    using CMixerTrackStrip::CMixerTrackStrip;
    void CreateControls() override {
        m_pNameCtrl = new CNWBitmapEditControl(this, 1056, 6);
        m_pNameCtrl->EnableInput(1);
        AddControl(m_pNameCtrl, FALSE, FALSE);
        CMixerTrackStrip::CreateControls();
    }
    HRESULT RebindMuteButton() override { return RebindMuteTo(kAudioAutomationMute); }
    using CMixerTrackStrip::GetBinding;
};

class TrackStripTest : public StripTest {
protected:
    void SetUp() override {
        StripTest::SetUp();
        ASSERT_NE(ProjectAudio(), nullptr);
        ProjectAudio()->topologyOverride = &topology;
        IAudioBus* node = nullptr;  // the track's node in the real topology
        ASSERT_EQ(topology.CreateBus(1, kStripId, 0, &node), S_OK);
        CSeq* seq = doc->GetSeq();
        track = CTrack::CreateTrack(seq, kStripId, -1, 0);  // an audio track
        ASSERT_NE(track, nullptr);
        ASSERT_EQ(seq->AddTrack(track), S_OK);
        frame.document = doc;
        frame.area.bottom = manager.GetStripsHeight();
        ::MoveWindow(parent.GetSafeHwnd(), 50, 50, 200, manager.GetStripsHeight() + 20, TRUE);
    }
    void TearDown() override {
        trackStrips.clear();
        StripTest::TearDown();
    }
    // A strip of the track's kind, created in the pane and laid out.
    template <class Strip = TrackStripUnderTest>
    Strip* MakeTrackStrip() {
        auto made = std::make_unique<Strip>(&frame.panes[0], doc, kStripId);
        Strip* s = made.get();
        trackStrips.push_back(std::move(made));
        EXPECT_TRUE(s->CreateStrip(&parent, frame.area, 300 + static_cast<UINT>(trackStrips.size())));
        s->RecalcLayout();
        Pump();
        return s;
    }
    void Click(CMixerBaseStrip* s, CNWControl* c, Qt::KeyboardModifiers keys = {}) {
        ASSERT_TRUE(c->IsVisible());
        const POINT at = CentreOf(c);
        QTest::mouseClick(WidgetOf(s), Qt::LeftButton, keys, QPoint(at.x, at.y));
        Pump();
    }
    // Right-clicks the control and picks the item starting with `prefix` from the menu that opens.
    bool PickFromMenuOf(CMixerBaseStrip* s, CNWControl* c, const QString& prefix) {
        bool picked = false;
        vexil_test::whenModal({[&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) {
                    for (QAction* a : m->actions())
                        if (a->text().startsWith(prefix) && a->isEnabled()) {
                            m->setActiveAction(a);
                            QTest::keyClick(m, Qt::Key_Return);
                            picked = true;
                            return true;
                        }
                    m->close();
                    return true;
                }
            return false;
        }});
        const POINT at = CentreOf(c);
        QTest::mouseClick(WidgetOf(s), Qt::RightButton, {}, QPoint(at.x, at.y));
        Pump();
        QTest::qWait(50);
        Pump();
        return picked;
    }
    static GUID BoundParam(CMixerBaseStrip* s, CNWControl* c) {
        GUID type = GUID_NULL;
        std::uint32_t index = 0;
        if (CStripBinding* b = s->GetBinding(c))
            b->GetParameterAttributes(&type, &index);
        return type;
    }
    bool Hinted(int hint) const {
        return std::find(holders_.hints.begin(), holders_.hints.end(), hint) != holders_.hints.end();
    }

    CTopologyManager topology;
    vexil_test::FakeTrackEffectsBins bins;
    CTrack* track = nullptr;
    std::vector<std::unique_ptr<CMixerTrackStrip>> trackStrips;
};

TEST_F(TrackStripTest, SoloAndMuteClicksReachTheTrackUnlessCtrlIsDown) {
    TrackStripUnderTest* s = MakeTrackStrip();
    ASSERT_EQ(s->GetCreateResult(), S_OK);
    EXPECT_EQ(BoundParam(s, s->m_pSolo), track_strip::kSolo);
    EXPECT_EQ(BoundParam(s, s->m_pArm), track_strip::kRecordArm);
    EXPECT_EQ(BoundParam(s, s->m_pEcho), track_strip::kInputEcho);
    EXPECT_EQ(BoundParam(s, static_cast<CNWControl*>(s->GetMute())), track_strip::kTrackMute);

    holders_.hints.clear();
    Click(s, s->m_pSolo);
    EXPECT_TRUE(track->GetStrip().solo);
    EXPECT_TRUE(Hinted(6));
    Click(s, static_cast<CNWControl*>(s->GetMute()));
    EXPECT_TRUE(track->GetStrip().GetStatusFlags() & CStrip::kMutedByUser);

    // Ctrl-clicks flip the buttons but leave the track; the views still hear of it.
    holders_.hints.clear();
    Click(s, s->m_pSolo, Qt::ControlModifier);
    Click(s, static_cast<CNWControl*>(s->GetMute()), Qt::ControlModifier);
    EXPECT_TRUE(track->GetStrip().solo);
    EXPECT_TRUE(track->GetStrip().GetStatusFlags() & CStrip::kMutedByUser);
    EXPECT_EQ(std::count(holders_.hints.begin(), holders_.hints.end(), 6), 2);

    // The buttons show the track again after an update.
    s->UpdateAll();
    EXPECT_GE(s->m_pSolo->GetValue(), 0.5);
    EXPECT_GE(static_cast<CNWControl*>(s->GetMute())->GetValue(), 0.5);
}

// A solo or mute button whose parameter is in a gang leaves the track to the gang: a click tells
// the views, but neither the track's solo nor its mute is set by the strip.
TEST_F(TrackStripTest, AGangedSoloOrMuteButtonTellsTheViewsAndLeavesTheTrackToItsGang) {
    TrackStripUnderTest* s = MakeTrackStrip();
    ASSERT_EQ(s->GetCreateResult(), S_OK);
    ComPtr<IAutomationDoc> automation;
    ASSERT_EQ(doc->GetSeq()->GetAudioDocument()->GetAutomationDoc(automation.GetAddressOf()), S_OK);
    ComPtr<IParamGangs> gangs;
    ASSERT_EQ(automation->QueryInterface(platform::com::uuidof<IParamGangs>(), reinterpret_cast<void**>(gangs.GetAddressOf())),
              S_OK);
    GUID id = guidOf("3A7C0E11-5B2D-4C6E-8F90-1A2B3C4D5E6F");
    ComPtr<IParamGang> gang;
    ASSERT_EQ(gangs->Create(&id, const_cast<LPWSTR>(u"Buttons"), gang.GetAddressOf()), S_OK);
    CNWControl* mute = s->GetMute();
    for (CNWControl* c : {static_cast<CNWControl*>(s->m_pSolo), mute}) {
        CStripBinding* b = s->GetBinding(c);
        ASSERT_TRUE(b && b->GetConnection());
        ASSERT_EQ(b->GetConnection()->JoinGang(gang.Get()), S_OK);
    }
    holders_.hints.clear();
    Click(s, s->m_pSolo);
    Click(s, mute);
    EXPECT_FALSE(track->GetStrip().solo) << "the strip leaves the solo to the gang";
    EXPECT_FALSE(track->GetStrip().GetStatusFlags() & CStrip::kMutedByUser);
    EXPECT_EQ(std::count(holders_.hints.begin(), holders_.hints.end(), 6), 2);

    // Out of the gang, the same click reaches the track.
    ASSERT_EQ(s->GetBinding(s->m_pSolo)->GetConnection()->LeaveGang(), S_OK);
    s->UpdateAll();
    ASSERT_LT(s->m_pSolo->GetValue(), 0.5);
    Click(s, s->m_pSolo);
    EXPECT_TRUE(track->GetStrip().solo);
    ASSERT_EQ(s->GetBinding(mute)->GetConnection()->LeaveGang(), S_OK);
}

TEST_F(TrackStripTest, AStripWithoutAnEffectsChainStopsMakingControlsAndLaysOutWhatItHas) {
    SetTrackEffectsBins(nullptr);
    TrackStripUnderTest* s = MakeTrackStrip();
    EXPECT_EQ(s->GetCreateResult(), E_FAIL);
    EXPECT_FALSE(s->AreControlsCreated());
    ASSERT_NE(s->m_pEcho, nullptr);  // made before the chain was asked for
    EXPECT_EQ(s->GetDestChooser(), nullptr);
    void* chain = nullptr;
    BOOL audio = FALSE;
    EXPECT_EQ(s->GetEffectsChain(nullptr, &audio), E_POINTER);
    EXPECT_EQ(s->GetEffectsChain(&chain, nullptr), E_POINTER);
    EXPECT_EQ(s->GetEffectsChain(&chain, &audio), E_FAIL);
    // Hints, looks and layouts skip what was not made.
    for (int hint : {5, 6, 9, 26})
        s->OnMixerHint(hint);
    s->RefreshLooks();
    SetTrackEffectsBins(&bins);
    EXPECT_EQ(s->GetEffectsChain(&chain, &audio), S_OK);
    EXPECT_TRUE(audio);
}

TEST_F(TrackStripTest, ArchivedAndSynthFedTracksShowFewerButtons) {
    TrackStripUnderTest* s = MakeTrackStrip();
    for (CNWControl* c : {static_cast<CNWControl*>(s->GetMute()), static_cast<CNWControl*>(s->m_pSolo),
                          static_cast<CNWControl*>(s->m_pArm), static_cast<CNWControl*>(s->m_pEcho)})
        EXPECT_TRUE(c->IsVisible());
    EXPECT_TRUE(static_cast<CNWControl*>(s->GetMute())->IsInputEnabled());
    // The button row: mute, solo, arm left to right on one line; echo above the arm button.
    const RECT mute = static_cast<CNWControl*>(s->GetMute())->GetRect(), solo = s->m_pSolo->GetRect(), arm = s->m_pArm->GetRect();
    EXPECT_EQ(mute.left, 7);
    EXPECT_EQ(solo.left, mute.right + 1);
    EXPECT_EQ(arm.left, solo.right + 1);
    EXPECT_EQ(solo.top, mute.top);
    EXPECT_EQ(s->m_pEcho->GetRect().left, arm.left);
    EXPECT_LT(s->m_pEcho->GetRect().top, arm.top);

    // The tool tip's text request for the mute button: its own tip, "Archive" once archived.
    auto tip = [&] {
        NMTTDISPINFOW info{};
        info.hdr.code = TTN_GETDISPINFOW;
        info.hdr.idFrom = s->GetMute()->GetId();
        ::SendMessageW(s->GetSafeHwnd(), WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
        return CString(info.lpszText ? info.lpszText : u"");
    };
    const CString own = tip();
    EXPECT_NE(own, CString(u"Archive"));

    track->GetStrip().archived = TRUE;
    s->OnMixerHint(9);
    EXPECT_EQ(tip(), CString(u"Archive"));
    EXPECT_TRUE(static_cast<CNWControl*>(s->GetMute())->IsVisible());
    EXPECT_FALSE(static_cast<CNWControl*>(s->GetMute())->IsInputEnabled());
    EXPECT_FALSE(s->m_pSolo->IsVisible());
    EXPECT_FALSE(s->m_pArm->IsVisible());
    EXPECT_TRUE(s->m_pEcho->IsVisible());
    // A click on the disabled mute does nothing to the track.
    const POINT at = CentreOf(static_cast<CNWControl*>(s->GetMute()));
    QTest::mouseClick(WidgetOf(s), Qt::LeftButton, {}, QPoint(at.x, at.y));
    Pump();
    EXPECT_FALSE(track->GetStrip().GetStatusFlags() & CStrip::kMutedByUser);
}

TEST_F(TrackStripTest, TheMuteModeItemTwiceReturnsToTheTrackMuteWithItsPictures) {
    TrackStripUnderTest* s = MakeTrackStrip();
    CNWBitmapButton* mute = s->GetMute();
    EXPECT_FALSE(s->IsMuteAlternate());
    EXPECT_EQ(mute->CurrentBitmap(), 437u);
    holders_.hints.clear();
    ASSERT_TRUE(PickFromMenuOf(s, mute, QStringLiteral("Mute &Button Works the Automation")));
    EXPECT_EQ(track->GetMuteDisplay(), 1);
    EXPECT_TRUE(Hinted(6));
    s->OnMixerHint(6);  // the pane passes the document's hint on
    EXPECT_TRUE(s->IsMuteAlternate());
    EXPECT_EQ(BoundParam(s, mute), kAudioAutomationMute);
    EXPECT_EQ(mute->CurrentBitmap(), 2348u);
    // In the alternate mode a click leaves the track's own mute alone.
    Click(s, mute);
    EXPECT_FALSE(track->GetStrip().GetStatusFlags() & CStrip::kMutedByUser);

    ASSERT_TRUE(PickFromMenuOf(s, mute, QStringLiteral("Mute &Button Works the Track")));
    s->OnMixerHint(6);
    EXPECT_EQ(track->GetMuteDisplay(), 0);
    EXPECT_FALSE(s->IsMuteAlternate());
    EXPECT_EQ(BoundParam(s, mute), track_strip::kTrackMute);
    EXPECT_EQ(s->RebindMuteButton(), 1);  // already matches
}

TEST_F(TrackStripTest, TheStripMenuHidesTheStripAndFlipsTheMuteMode) {
    TrackStripUnderTest* s = MakeTrackStrip();
    BOOL shown = FALSE;
    ASSERT_EQ(manager.IsStripShown(kStripId, &shown), S_OK);
    ASSERT_TRUE(shown);
    s->OnContextCommand(CMixerBaseStrip::kCmdHideStrip);
    ASSERT_EQ(manager.IsStripShown(kStripId, &shown), S_OK);
    EXPECT_FALSE(shown);
    holders_.hints.clear();
    s->OnContextCommand(CMixerTrackStrip::kCmdFlipMuteMode);
    EXPECT_EQ(track->GetMuteDisplay(), 1);
    EXPECT_TRUE(Hinted(6));
}

TEST_F(TrackStripTest, RecordArmIsLockedWhileTheTransportRunsAndPicturesFollowTheWidth) {
    TrackStripUnderTest* s = MakeTrackStrip();
    EXPECT_TRUE(s->m_pArm->IsInputEnabled());
    s->OnPlaybackStarted(0);
    EXPECT_FALSE(s->m_pArm->IsInputEnabled());
    Click(s, s->m_pArm);
    EXPECT_FALSE(track->GetStrip().recordArmed);
    s->OnTransportStopped(0);
    EXPECT_TRUE(s->m_pArm->IsInputEnabled());
    s->OnRecordingStarted(0);
    EXPECT_FALSE(s->m_pArm->IsInputEnabled());
    s->OnRecordingStopped(0);
    EXPECT_TRUE(s->m_pArm->IsInputEnabled());

    struct Row {
        std::int32_t width;
        UINT mute, solo, arm, echo;
    };
    for (const Row& row : {Row{0, 1081, 1084, 1072, 1075}, Row{1, 437, 434, 435, 1036}, Row{2, 437, 434, 435, 1036}}) {
        ASSERT_EQ(manager.SetStripWidthMode(kStripId, row.width), S_OK);
        s->RefreshLooks();
        EXPECT_EQ(s->GetMute()->CurrentBitmap(), row.mute) << row.width;
        EXPECT_EQ(s->m_pSolo->CurrentBitmap(), row.solo) << row.width;
        EXPECT_EQ(s->m_pArm->CurrentBitmap(), row.arm) << row.width;
        EXPECT_EQ(s->m_pEcho->CurrentBitmap(), row.echo) << row.width;
        EXPECT_EQ(s->GetStripWidth(row.width), row.width == 0 ? 55 : row.width == 1 ? 76 : 92);
    }
}

using AudioTrackStripTest = TrackStripTest;

TEST_F(AudioTrackStripTest, ControlsAreBoundToTheTrackAndTrimReachesItsGain) {
    track->GetStrip().SetGain(0.25);
    CMixerAudioTrackStrip* s = MakeTrackStrip<CMixerAudioTrackStrip>();
    ASSERT_EQ(s->GetCreateResult(), S_OK);
    EXPECT_EQ(BoundParam(s, s->m_pVolume), audio_track_strip::kVolume);
    EXPECT_EQ(BoundParam(s, s->m_pVolumeValue), audio_track_strip::kVolume);
    EXPECT_EQ(BoundParam(s, s->m_pPan), audio_track_strip::kPan);
    EXPECT_EQ(BoundParam(s, s->m_pTrim), audio_track_strip::kTrim);
    EXPECT_EQ(BoundParam(s, s->m_pPhase), audio_track_strip::kPhase);
    EXPECT_EQ(BoundParam(s, s->m_pInterleave), audio_track_strip::kInterleave);
    EXPECT_DOUBLE_EQ(s->m_pTrim->GetValue(), 0.25);
    EXPECT_DOUBLE_EQ(s->m_pVolume->GetValue(), 101.0 / 127.0);
    EXPECT_EQ(s->m_pVolume->GetName(), CString(u"Vol"));
    // Module 8: the input selector and the trim 3 pixels under it; module 3's top row.
    ASSERT_TRUE(s->m_pTrim->IsVisible());
    EXPECT_EQ(s->m_pTrim->GetRect().top, s->m_pInput->GetRect().bottom + 3);
    EXPECT_EQ(s->m_pPhase->GetRect().left, 7);
    EXPECT_EQ(s->m_pInterleave->GetRect().left, s->m_pPhase->GetRect().right + 1);

    // A drag of the trim to the right end writes the track's gain.
    const RECT r = s->m_pTrim->GetRect();
    const int y = (r.top + r.bottom) / 2;
    QWidget* w = WidgetOf(s);
    const int x = (r.left + r.right) / 2;
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x, y));
    Pump();
    for (int d = 2; d <= 30; d += 7) {
        QTest::mouseMove(w, QPoint(x + d, y - d));
        Pump();
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(x + 30, y - 30));
    Pump();
    EXPECT_GT(s->m_pTrim->GetValue(), 0.25);
    EXPECT_GT(track->GetStrip().GetGain(), 0.25);
    EXPECT_DOUBLE_EQ(track->GetStrip().GetGain(), s->m_pTrim->GetValue());

    // The mute button's automation mode binds the audio automation mute.
    track->SetMuteDisplay(1);
    EXPECT_EQ(s->RebindMuteButton(), 0);
    EXPECT_EQ(BoundParam(s, static_cast<CNWControl*>(s->GetMute())), audio_track_strip::kAutomationMute);
}

// The volume knob's picture and the meter's scale by width: narrow strips take the narrow knob
// and no scale; normal and wide ones the wide knob and the scale, unless the meter shows six
// channels, whose wider meter leaves room for the narrow knob only.
TEST_F(AudioTrackStripTest, TheVolumeKnobAndTheMeterScaleFollowTheWidthAndASixChannelMeter) {
    CMixerAudioTrackStrip* s = MakeTrackStrip<CMixerAudioTrackStrip>();
    ASSERT_EQ(s->GetCreateResult(), S_OK);
    ASSERT_NE(s->m_pMeter, nullptr);
    auto* knob = dynamic_cast<CNWBitmapKnob*>(s->m_pVolume);
    ASSERT_NE(knob, nullptr);
    struct Row {
        std::int32_t width;
        int channels;
        UINT knob;
        BOOL scale;
    };
    for (const Row& row : {Row{0, 2, 1069, FALSE}, Row{0, 6, 1069, FALSE}, Row{1, 2, 1053, TRUE}, Row{1, 6, 1069, TRUE},
                           Row{2, 2, 1053, TRUE}, Row{2, 6, 1069, TRUE}}) {
        ASSERT_EQ(manager.SetStripWidthMode(kStripId, row.width), S_OK);
        s->m_pMeter->SetChannelCount(row.channels);
        s->RefreshLooks();
        EXPECT_EQ(knob->GetBitmapId(), row.knob) << row.width << " " << row.channels;
        EXPECT_EQ(s->m_pMeter->IsScaleShown(), row.scale) << row.width << " " << row.channels;
    }
}

// The strip menu's meter items, by right clicks on the strip: "Show Meters" is checked while the
// strip's meter record shows meters, and choosing it hides the meter and shows it again; "Show
// Input Meters" follows the record for an armed track and flips that record alone.
TEST_F(AudioTrackStripTest, TheStripMenusMeterItemsSwitchTheMetersAndTheArmedTracksMeters) {
    METEROPTS armed = DefaultMeterOpts(CMixerManager::kPaneTracks);
    armed.f[0] = 3;  // an armed track's record meters the input
    ASSERT_EQ(manager.RegisterStrip(kStripId, MIXSTRIPREC{1, 1, 1, 0}, DefaultMeterOpts(1), &armed, nullptr), S_OK);
    CMixerAudioTrackStrip* s = MakeTrackStrip<CMixerAudioTrackStrip>();
    ASSERT_EQ(s->GetCreateResult(), S_OK);
    ASSERT_NE(s->m_pMeter, nullptr);
    ASSERT_TRUE(s->m_pMeter->IsVisible());
    // Opens the strip menu; whether `text` is there and checked; picks it when asked.
    struct ItemState {
        bool found = false, checked = false;
    };
    auto item = [&](const QString& text, bool pick) {
        ItemState state;
        vexil_test::whenModal({[&] {
            QMenu* m = vexil_test::menuStartingWith(QStringLiteral("Track &Properties..."));
            if (!m)
                return false;
            QAction* chosen = nullptr;
            for (QAction* a : m->actions())
                if (QString(a->text()).remove(u'&') == text) {
                    state = ItemState{true, a->isChecked()};
                    chosen = a;
                }
            if (chosen && pick) {
                m->setActiveAction(chosen);
                QTest::keyClick(m, Qt::Key_Return);
            } else {
                m->close();
            }
            return true;
        }});
        QTest::mouseClick(WidgetOf(s), Qt::RightButton, {}, QPoint(1, 60));
        Pump();
        QTest::qWait(30);
        Pump();
        return state;
    };
    auto shown = [&] {
        METEROPTS o = DefaultMeterOpts(1);
        EXPECT_EQ(manager.GetStripViewState(kStripId, &o), S_OK);
        return o.f[4];
    };
    auto armedShown = [&] {
        METEROPTS o = DefaultMeterOpts(1);
        EXPECT_EQ(manager.GetStripTrackState(kStripId, &o), S_OK);
        return o.f[4];
    };
    const QString meters = QStringLiteral("Show Meters"), input = QStringLiteral("Show Input Meters");
    ItemState state = item(meters, false);
    ASSERT_TRUE(state.found);
    EXPECT_TRUE(state.checked);
    state = item(input, false);
    ASSERT_TRUE(state.found);
    EXPECT_TRUE(state.checked);

    // Show Input Meters flips the armed track's record only.
    EXPECT_TRUE(item(input, true).checked);
    EXPECT_EQ(armedShown(), 0);
    EXPECT_EQ(shown(), 1);
    EXPECT_FALSE(item(input, false).checked);
    EXPECT_TRUE(item(meters, false).checked);
    EXPECT_TRUE(s->m_pMeter->IsVisible());
    item(input, true);
    EXPECT_EQ(armedShown(), 1);

    // Show Meters hides the strip's meter and brings it back.
    item(meters, true);
    EXPECT_EQ(shown(), 0);
    EXPECT_FALSE(s->m_pMeter->IsVisible());
    EXPECT_FALSE(item(meters, false).checked);
    EXPECT_TRUE(item(input, false).checked);
    item(meters, true);
    EXPECT_EQ(shown(), 1);
    EXPECT_TRUE(s->m_pMeter->IsVisible());
    EXPECT_EQ(armedShown(), 1);
}

TEST_F(AudioTrackStripTest, ArmingWithoutAudioInputsAndAFailedInterleaveChangePutTheButtonsBack) {
    CMixerAudioTrackStrip* s = MakeTrackStrip<CMixerAudioTrackStrip>();
    ASSERT_EQ(s->GetCreateResult(), S_OK);
    holders_.hints.clear();
    Click(s, s->m_pArm);  // this machine's test project has no audio inputs
    EXPECT_LT(s->m_pArm->GetValue(), 0.5);
    EXPECT_FALSE(track->GetStrip().recordArmed);
    EXPECT_FALSE(Hinted(8));
    // Without the track's audio part the width cannot change: the button goes back.
    const double before = s->m_pInterleave->GetValue();
    if (!track->GetAudioTrack()) {
        Click(s, s->m_pInterleave);
        EXPECT_DOUBLE_EQ(s->m_pInterleave->GetValue(), before);
        EXPECT_FALSE(Hinted(6));
    }
    // The pictures per width mode.
    ASSERT_EQ(manager.SetStripWidthMode(kStripId, 0), S_OK);
    s->RefreshLooks();
    EXPECT_EQ(s->m_pPhase->CurrentBitmap(), 1082u);
    EXPECT_EQ(s->m_pInterleave->CurrentBitmap(), before >= 0.5 ? 1078u : 1077u);
    ASSERT_EQ(manager.SetStripWidthMode(kStripId, 1), S_OK);
    s->RefreshLooks();
    EXPECT_EQ(s->m_pPhase->CurrentBitmap(), 1001u);
}

TEST_F(AudioTrackStripTest, ActivatingTheStripMakesItsTrackCurrentAndHint9BindsThePanAgain) {
    CMixerAudioTrackStrip* s = MakeTrackStrip<CMixerAudioTrackStrip>();
    ASSERT_EQ(s->GetCreateResult(), S_OK);
    doc->SetCurrentTrack(-1, FALSE);
    s->SetActive(TRUE, TRUE);
    EXPECT_EQ(doc->GetCurrentTrack(), kStripId);
    // An unbound pan (the track fed a surround bus) is bound again at the centre on hint 9.
    ASSERT_EQ(s->UnbindControl(s->m_pPan), S_OK);
    s->m_pPan->SetValue(0.9, FALSE);
    s->OnMixerHint(9);
    EXPECT_EQ(BoundParam(s, s->m_pPan), audio_track_strip::kPan);
    EXPECT_DOUBLE_EQ(s->m_pPan->GetValue(), 0.5);
    EXPECT_EQ(s->RebindPanner(), 0);  // already bound: nothing to do
}

}  // namespace

namespace {

using namespace console_test;

// The audio track strip's routing menus over the real topology: the output menu lists the buses
// the track may feed, grouped, the current one checked, and makes a bus on the spot; the input
// menu lists the inputs by device.
class AudioTrackRoutingTest : public TrackStripTest {
protected:
    static constexpr std::int32_t kBusA = 40, kBusB = 41, kOutput = 50;
    void SetUp() override {
        TrackStripTest::SetUp();
        IAudioBus* bus = nullptr;
        ASSERT_EQ(topology.CreateBus(IAudioBus::kAuxBus, kBusA, 0, &bus), S_OK);
        ASSERT_EQ(topology.CreateBus(IAudioBus::kAuxBus, kBusB, 0, &bus), S_OK);
        ASSERT_EQ(topology.CreateBus(IAudioBus::kOutputBus, kOutput, 0, &bus), S_OK);
    }
    std::int32_t OutputId() {
        IAudioProcessor* node = nullptr;
        std::int32_t out = -1;
        if (FAILED(topology.GetNode(kStripId, &node, nullptr)) || !node || FAILED(node->GetOutputId(0, &out)))
            return -1;
        return out;
    }
    // The bus the track's output 0 feeds, -1 for none.
    std::int32_t Destination() {
        std::int32_t peer = -1;
        return ConnectedPeer(&topology, kStripId, OutputId(), &peer) == S_OK ? peer : -1;
    }
    struct Item {
        QString text;
        bool separator, checked, enabled;
    };
    // Opens a selector's menu from its arrow, reads it and chooses the item with the text (none:
    // the menu closes).
    std::vector<Item> OpenSelector(CMixerAudioTrackStrip* s, CNWControl* selector, const QString& choose) {
        std::vector<Item> items;
        vexil_test::whenModal({[&] {
            QMenu* m = vexil_test::visibleTopLevel<QMenu>();
            if (!m)
                return false;
            QAction* pick = nullptr;
            for (QAction* a : m->actions()) {
                items.push_back(Item{QString(a->text()).remove(u'&'), a->isSeparator(), a->isChecked(), a->isEnabled()});
                if (!choose.isEmpty() && items.back().text == choose)
                    pick = a;
            }
            if (pick) {
                m->setActiveAction(pick);
                QTest::keyClick(m, Qt::Key_Return);
            } else {
                m->close();
            }
            return true;
        }});
        ClickArrow(s, selector);
        return items;
    }
    void ClickArrow(CMixerAudioTrackStrip* s, CNWControl* selector) {
        const RECT arrow = static_cast<CNWDropDownCtrl*>(selector)->GetArrowRect();
        const POINT at{(arrow.left + arrow.right) / 2, (arrow.top + arrow.bottom) / 2};
        QTest::mouseClick(WidgetOf(s), Qt::LeftButton, {}, QPoint(at.x, at.y));
        Pump();
    }
    // Whether a click on the selector's arrow opens a menu (closed again at once). The watch
    // gives up after a while, so nothing is left waiting when no menu opens.
    bool ArrowOpensAMenu(CMixerAudioTrackStrip* s, CNWControl* selector) {
        auto opened = std::make_shared<bool>(false);
        auto tries = std::make_shared<int>(0);
        vexil_test::whenModal({[opened, tries] {
            if (QMenu* m = vexil_test::visibleTopLevel<QMenu>()) {
                *opened = true;
                m->close();
                return true;
            }
            return ++*tries > 50;
        }});
        ClickArrow(s, selector);
        for (int i = 0; i < 20 && *tries <= 50 && !*opened; ++i) {
            QTest::qWait(10);
            Pump();
        }
        return *opened;
    }
    // The routing hints (9 routed, 21 bus made) sent since `from`; the transport pause sends
    // its own.
    std::vector<int> HintsAfter(std::size_t from) const {
        std::vector<int> out;
        for (std::size_t i = from; i < holders_.hints.size(); ++i)
            if (holders_.hints[i] == 9 || holders_.hints[i] == 21)
                out.push_back(holders_.hints[i]);
        return out;
    }
};

TEST_F(AudioTrackRoutingTest, TheOutputMenuRoutesToAChosenBusAndMakesANewOneFirst) {
    ASSERT_EQ(topology.ConnectGraph(), S_OK);  // new buses go to the hardware output
    ASSERT_TRUE(SUCCEEDED(AssignTrackOutputBus(&topology, kStripId, OutputId(), kBusA, nullptr)));
    ASSERT_EQ(Destination(), kBusA);
    CMixerAudioTrackStrip* s = MakeTrackStrip<CMixerAudioTrackStrip>();
    ASSERT_EQ(s->GetCreateResult(), S_OK);
    auto* output = dynamic_cast<CNWDropDownCtrl*>(s->GetDestChooser());
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(output->IsVisible());
    std::u16string nameA, nameB;
    topology.GetBusName(kBusA, &nameA);
    topology.GetBusName(kBusB, &nameB);
    s->UpdateAll();
    auto nodeName = [&](std::int32_t id) {
        std::u16string name;
        topology.GetNodeName(id, &name);
        return CString(name.c_str());
    };
    EXPECT_EQ(output->GetEditText(), nodeName(kBusA)) << "the selector names the bus fed";

    // The output buses first, a separator before the aux buses (another group), the one fed
    // checked, then a separator and the two new-bus items.
    std::u16string nameOut;
    topology.GetBusName(kOutput, &nameOut);
    std::vector<Item> items = OpenSelector(s, output, QString());
    ASSERT_GE(items.size(), 7u);
    // (The topology names aux and output buses alike by their number.)
    const std::size_t a = static_cast<std::size_t>(
        std::find_if(items.begin(), items.end(), [](const Item& i) { return i.checked; }) - items.begin());
    ASSERT_LT(a, items.size()) << "the bus fed is checked";
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const Item& i) { return i.checked; }), 1);
    EXPECT_EQ(items[a].text, QString::fromStdU16String(nameA));
    EXPECT_TRUE(items[a].enabled);
    EXPECT_EQ(items[0].text, QString::fromStdU16String(nameOut)) << "output buses come first";
    EXPECT_TRUE(items[a - 1].separator) << "a separator between the groups";
    for (std::size_t i = 0; i + 1 < a; ++i)
        EXPECT_FALSE(items[i].separator) << "none within a group";
    EXPECT_EQ(items[a + 1].text, QString::fromStdU16String(nameB));
    ASSERT_EQ(items.size(), a + 5);
    EXPECT_TRUE(items[a + 2].separator);
    EXPECT_EQ(items[a + 3].text, QStringLiteral("New Stereo Bus..."));
    EXPECT_EQ(items[a + 4].text, QStringLiteral("New Surround Bus..."));
    EXPECT_EQ(Destination(), kBusA) << "a closed menu routes nothing";

    // A bus chosen: routed there, hint 9.
    std::size_t from = holders_.hints.size();
    OpenSelector(s, output, QString::fromStdU16String(nameB));
    EXPECT_EQ(Destination(), kBusB);
    EXPECT_EQ(HintsAfter(from), (std::vector<int>{9}));
    EXPECT_EQ(output->GetEditText(), nodeName(kBusB));

    // The new surround bus: made (hint 21), then the track routed to it (hint 9).
    from = holders_.hints.size();
    OpenSelector(s, output, QStringLiteral("New Surround Bus..."));
    const std::int32_t made = Destination();
    EXPECT_NE(made, kBusA);
    EXPECT_NE(made, kBusB);
    EXPECT_NE(made, kOutput);
    EXPECT_EQ(topology.IsBusSurround(made), S_OK);
    EXPECT_EQ(HintsAfter(from), (std::vector<int>{21, 9}));
}

// The strip menu's "Add Send" submenu (a real right click on the strip's edge): the buses the
// track may feed without groups or checks, then the new-bus items, greyed while recording; a
// bus chosen adds a send to it (hint 22), a new bus item makes the bus with the send (22, 21).
TEST_F(AudioTrackRoutingTest, TheSendSubmenuAddsASendToABusOrToANewOne) {
    ASSERT_EQ(topology.ConnectGraph(), S_OK);
    ASSERT_TRUE(SUCCEEDED(AssignTrackOutputBus(&topology, kStripId, OutputId(), kBusA, nullptr)));
    CMixerAudioTrackStrip* s = MakeTrackStrip<CMixerAudioTrackStrip>();
    ASSERT_EQ(s->GetCreateResult(), S_OK);
    IAudioProcessor* node = nullptr;
    ASSERT_EQ(topology.GetNode(kStripId, &node, nullptr), S_OK);
    auto outputs = [&] {
        std::uint32_t n = 0;
        node->GetOutputCount(&n);
        return n;
    };
    auto peerOfLast = [&] {
        std::int32_t out = -1, peer = -1;
        node->GetOutputId(outputs() - 1, &out);
        ConnectedPeer(&topology, kStripId, out, &peer);
        return peer;
    };
    // Opens the strip menu, reads the send submenu and picks `choose` in it (none: closes).
    auto sendMenu = [&](const QString& choose) {
        auto items = std::make_shared<std::vector<Item>>();
        auto parent = std::make_shared<QMenu*>(nullptr);
        vexil_test::whenModal({[parent] {
                                   QMenu* m = vexil_test::menuStartingWith(QStringLiteral("Track &Properties..."));
                                   if (!m)
                                       return false;
                                   *parent = m;
                                   for (QAction* a : m->actions())
                                       if (QString(a->text()).remove(u'&') == QStringLiteral("Add Send")) {
                                           m->setActiveAction(a);
                                           QTest::keyClick(m, Qt::Key_Right);
                                       }
                                   return true;
                               },
                               [parent, items, choose] {
                                   for (QWidget* w : QApplication::topLevelWidgets())
                                       if (auto* m = qobject_cast<QMenu*>(w); m && m != *parent && m->isVisible()) {
                                           QAction* pick = nullptr;
                                           for (QAction* a : m->actions()) {
                                               items->push_back(Item{QString(a->text()).remove(u'&'), a->isSeparator(),
                                                                     a->isChecked(), a->isEnabled()});
                                               if (!choose.isEmpty() && items->back().text == choose)
                                                   pick = a;
                                           }
                                           if (pick) {
                                               m->setActiveAction(pick);
                                               QTest::keyClick(m, Qt::Key_Return);
                                           } else {
                                               (*parent)->close();
                                           }
                                           return true;
                                       }
                                   return false;
                               }});
        QTest::mouseClick(WidgetOf(s), Qt::RightButton, {}, QPoint(1, 60));
        Pump();
        QTest::qWait(30);
        Pump();
        return *items;
    };
    std::u16string nameB;
    topology.GetBusName(kBusB, &nameB);
    std::vector<Item> items = sendMenu(QString());
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(items[items.size() - 2].text, QStringLiteral("New Stereo Bus..."));
    EXPECT_EQ(items.back().text, QStringLiteral("New Surround Bus..."));
    EXPECT_TRUE(items[items.size() - 3].separator);
    for (std::size_t i = 0; i + 3 < items.size(); ++i) {
        EXPECT_FALSE(items[i].separator) << "no group separators";
        EXPECT_FALSE(items[i].checked);
    }

    const std::uint32_t before = outputs();
    std::size_t from = holders_.hints.size();
    sendMenu(QString::fromStdU16String(nameB));
    ASSERT_EQ(outputs(), before + 1) << "a send was added";
    EXPECT_EQ(peerOfLast(), kBusB);
    auto sendHints = [&](std::size_t since) {
        std::vector<int> out;
        for (std::size_t i = since; i < holders_.hints.size(); ++i)
            if (holders_.hints[i] == 21 || holders_.hints[i] == 22)
                out.push_back(holders_.hints[i]);
        return out;
    };
    EXPECT_EQ(sendHints(from), (std::vector<int>{22}));

    from = holders_.hints.size();
    sendMenu(QStringLiteral("New Stereo Bus..."));
    ASSERT_EQ(outputs(), before + 2);
    const std::int32_t made = peerOfLast();
    EXPECT_NE(made, kBusA);
    EXPECT_NE(made, kBusB);
    EXPECT_EQ(topology.IsBusSurround(made), S_FALSE);
    EXPECT_EQ(sendHints(from), (std::vector<int>{22, 21}));

    // Recording greys the new-bus items only.
    engine_.recording = TRUE;
    items = sendMenu(QString());
    engine_.recording = FALSE;
    ASSERT_GE(items.size(), 4u);
    EXPECT_FALSE(items.back().enabled);
    EXPECT_FALSE(items[items.size() - 2].enabled);
    EXPECT_TRUE(items.front().enabled);
}

TEST_F(AudioTrackRoutingTest, TheInputMenuListsInputsByDeviceAndNoneClearsTheInput) {
    vexil_test::FakeAudioInputs inputs;  // "Card A" (In 1, In 2) and "Card B" (In 3, In 4)
    CMixerAudioTrackStrip* s = MakeTrackStrip<CMixerAudioTrackStrip>();
    ASSERT_EQ(s->GetCreateResult(), S_OK);
    auto* input = dynamic_cast<CNWDropDownCtrl*>(s->m_pInput);
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(input->IsVisible());

    // The menu: none, then one submenu per device.
    std::vector<Item> items = OpenSelector(s, input, QString());
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].text, QStringLiteral("Card A"));
    EXPECT_EQ(items[2].text, QStringLiteral("Card B"));

    // The second device's second input is slot 3, item 5: the track records from input 3.
    const std::size_t from = holders_.hints.size();
    vexil_test::pickNextMenuItem(QStringLiteral("In 4"), QStringLiteral("Card B"));
    const RECT arrow = input->GetArrowRect();
    QTest::mouseClick(WidgetOf(s), Qt::LeftButton, {}, QPoint((arrow.left + arrow.right) / 2, (arrow.top + arrow.bottom) / 2));
    Pump();
    EXPECT_EQ(track->GetStrip().input, 3);
    EXPECT_EQ(HintsAfter(from), (std::vector<int>{9}));
    EXPECT_TRUE(QString::fromUtf16(input->GetEditText().GetString()).contains(QStringLiteral("In 4")))
        << QString::fromUtf16(input->GetEditText().GetString()).toStdString();

    // Item 1 clears it.
    items = OpenSelector(s, input, items[0].text);
    EXPECT_EQ(track->GetStrip().input, -1);

    // While the program records neither menu opens.
    ASSERT_TRUE(ArrowOpensAMenu(s, input)) << "the watch sees a menu that opens";
    engine_.recording = TRUE;
    EXPECT_FALSE(ArrowOpensAMenu(s, input));
    EXPECT_FALSE(ArrowOpensAMenu(s, s->GetDestChooser()));
    engine_.recording = FALSE;
}

class RackSynthOpener final : public ISynthWindowOpener {
public:
    RackSynthOpener() { SetSynthWindowOpener(this); }
    ~RackSynthOpener() { SetSynthWindowOpener(nullptr); }
    BOOL ShowSynthProperties(CTrack*, std::int32_t synth) override {
        opened.push_back(synth);
        return TRUE;
    }
    std::vector<std::int32_t> opened;
};

// A click on the input selector's text opens the synth whose rack output the track records;
// an ordinary input opens nothing.
TEST_F(AudioTrackRoutingTest, TheInputTextOpensTheSynthBehindARackInput) {
    vexil_test::FakeAudioInputs inputs;
    vexil_test::FakeProjectMidiPorts rack;
    rack.rackInputs = 4;
    rack.rackInputsPerSynth = 2;  // rack outputs 0, 1 from synth 0; 2, 3 from synth 1
    rack.Install();
    struct Uninstall {
        ~Uninstall() { SetProjectMidiPortsLookup(nullptr); }
    } uninstall;
    RackSynthOpener opener;
    CMixerAudioTrackStrip* s = MakeTrackStrip<CMixerAudioTrackStrip>();
    ASSERT_EQ(s->GetCreateResult(), S_OK);
    auto* input = dynamic_cast<CNWDropDownCtrl*>(s->m_pInput);
    ASSERT_NE(input, nullptr);
    const RECT text = input->GetTextRect();
    ASSERT_LT(text.left, text.right);
    auto clickText = [&] {
        QTest::mouseClick(WidgetOf(s), Qt::LeftButton, {}, QPoint(text.left + 2, (text.top + text.bottom) / 2));
        Pump();
    };
    track->SetInputSource(-4);  // the rack's third output
    clickText();
    EXPECT_EQ(opener.opened, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(vexil_test::visibleTopLevel<QMenu>(), nullptr) << "the text opens no menu";
    track->SetInputSource(1);  // an audio input
    clickText();
    EXPECT_EQ(opener.opened.size(), 1u);
}

}  // namespace

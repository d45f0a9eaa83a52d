// The console's track strip base on a real project track: the mute, solo, record-arm and
// input-echo buttons clicked with Qt's mouse (Ctrl-clicks and ganged buttons leave the track
// alone but still tell the views), the button row of archived and synth-fed tracks, the mute
// mode switched twice from the mute button's own menu, the strip menu's hide item, the
// record-arm button locked while the transport runs, and the button pictures per width mode.
#include <gtest/gtest.h>

#include <QMenu>

#include "audio/graph/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "tests/app/console_strip_fixture.h"
// Qt's keyword macro would rename the fake bin's slot list.
#pragma push_macro("slots")
#undef slots
#include "tests/support/fake_effects_bin.h"
#pragma pop_macro("slots")
#include "tests/support/ui_modal_driver.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/views/console/mixer_audio_track_strip.h"
#include "ui/views/console/mixer_track_strip.h"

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

    track->GetStrip().archived = TRUE;
    s->OnMixerHint(9);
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

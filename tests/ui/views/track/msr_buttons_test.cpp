// The mute, solo and record-arm buttons of a track strip, clicked with real mouse input in a
// test pane: arming refused while the transport moves and without audio inputs, solo with and
// without Ctrl, an archived track's mute, the swap of the two mutes, and the header layout.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>

#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "tests/ui/views/track/track_strip_fixture.h"
#include "ui/views/track/tv_edit_boxes.h"
#include "ui/views/track/tv_msr_buttons.h"
#include "ui/views/track/tv_track_strip.h"

namespace {


class MsrTrackStrip final : public CTVTrackStrip {
public:
    using CTVTrackStrip::CTVTrackStrip;
    void LoadWidgetOrder() override { ReadWidgetOrder(u"Audio Widgets", 0, {}); }
};

class MsrButtonsTest : public track_strip_test::TrackStripTest {
protected:
    MsrTrackStrip* MakeStrip(std::int32_t trackId, int y = 0) {
        return TrackStripTest::MakeStrip<MsrTrackStrip>(trackId, 280, 40, y);
    }
};

TEST_F(MsrButtonsTest, ArmIsIgnoredWhileTheTransportMovesAndRefusedWithoutInputs) {
    MsrTrackStrip* strip = MakeStrip(1);
    CTVMSRButton* arm = strip->GetRecordButton();
    struct Case {
        BOOL playing;
        BOOL recording;
        std::int32_t inputs;
        bool armed;
    } cases[] = {
        {TRUE, FALSE, 2, false},
        {FALSE, TRUE, 2, false},
        {FALSE, FALSE, 0, false},
        {FALSE, FALSE, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputs);
        engine.playing = c.playing;
        engine.recording = c.recording;
        transport.audioInputChannels = c.inputs;
        Click(strip, arm);
        EXPECT_EQ(Track(1)->GetStrip().recordArmed != 0, c.armed);
        EXPECT_EQ(strip->IsRecordArmed() != FALSE, c.armed);
        EXPECT_EQ(arm->CurrentPicture(), c.armed ? CTVMSRButton::kArmOn : CTVMSRButton::kArmOff);
    }
    // Disarming needs no inputs.
    transport.audioInputChannels = 0;
    Click(strip, arm);
    EXPECT_EQ(Track(1)->GetStrip().recordArmed, 0);
    EXPECT_FALSE(strip->IsRecordArmed());
}

TEST_F(MsrButtonsTest, SoloAndMuteClicksChangeTheirTrackOnly) {
    MsrTrackStrip* first = MakeStrip(1);
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers{}, Qt::KeyboardModifiers{Qt::ControlModifier}}) {
        Click(first, first->GetSoloButton(), mods);
        EXPECT_NE(Track(1)->GetStrip().solo, 0);
        EXPECT_EQ(first->GetSoloButton()->CurrentPicture(), CTVMSRButton::kSoloOn);
        for (std::int32_t other : {2, 3, 4})
            EXPECT_EQ(Track(other)->GetStrip().solo, 0);
        Click(first, first->GetSoloButton(), mods);
        EXPECT_EQ(Track(1)->GetStrip().solo, 0);

        Click(first, first->GetMuteButton(), mods);
        EXPECT_EQ(Track(1)->GetStrip().GetStatusFlags() & 1, 1);
        EXPECT_EQ(first->GetMuteButton()->CurrentPicture(), CTVMSRButton::kMuteOn);
        for (std::int32_t other : {2, 3, 4})
            EXPECT_EQ(Track(other)->GetStrip().GetStatusFlags() & 1, 0);
        Click(first, first->GetMuteButton(), mods);
        EXPECT_EQ(Track(1)->GetStrip().GetStatusFlags() & 1, 0);
    }
}

TEST_F(MsrButtonsTest, ArchivedTrackShowsItsPictureIgnoresMuteAndHidesSoloAndArm) {
    Track(2)->GetStrip().archived = 1;
    MsrTrackStrip* strip = MakeStrip(2);
    EXPECT_EQ(strip->GetMuteButton()->CurrentPicture(), CTVMSRButton::kArchived);
    EXPECT_EQ(strip->GetMixerMuteButton()->CurrentPicture(), CTVMSRButton::kArchived);
    EXPECT_FALSE(strip->GetSoloButton()->IsVisible());
    EXPECT_FALSE(strip->GetRecordButton()->IsVisible());
    Click(strip, strip->GetMuteButton());
    EXPECT_EQ(Track(2)->GetStrip().GetStatusFlags() & 1, 0);
    EXPECT_EQ(strip->GetMuteButton()->GetValue(), 0.0);
}

TEST_F(MsrButtonsTest, MuteDisplayCommandSwapsTheMutesInEveryStripOfTheTrack) {
    MsrTrackStrip* a = MakeStrip(3, 0);
    MsrTrackStrip* b = MakeStrip(3, 40);
    const RECT slot = a->GetMuteButton()->GetRect();
    EXPECT_TRUE(a->GetMuteButton()->IsVisible());
    EXPECT_FALSE(a->GetMixerMuteButton()->IsVisible());
    // The command sends hint 6 for the track to every view; the pane hands it to each strip.
    EXPECT_TRUE(a->OnControlCommand(CTVTrackStrip::kCmdShowMixerMute, 0, 0));
    for (MsrTrackStrip* s : {a, b})
        s->OnViewHint(6);
    EXPECT_EQ(Track(3)->GetMuteDisplay(), 1);
    for (MsrTrackStrip* s : {a, b}) {
        EXPECT_EQ(s->GetShownMuteButton(), s->GetMixerMuteButton());
        EXPECT_TRUE(s->GetMixerMuteButton()->IsVisible());
        EXPECT_FALSE(s->GetMuteButton()->IsVisible());
    }
    EXPECT_EQ(a->GetMixerMuteButton()->GetRect().left, slot.left);
    EXPECT_TRUE(b->OnControlCommand(CTVTrackStrip::kCmdShowTrackMute, 0, 0));
    for (MsrTrackStrip* s : {a, b})
        s->OnViewHint(6);
    EXPECT_EQ(Track(3)->GetMuteDisplay(), 0);
    EXPECT_EQ(a->GetShownMuteButton(), a->GetMuteButton());
}

TEST_F(MsrButtonsTest, HeaderRowKeepsTheButtonsTogetherAndRightOfTheName) {
    MsrTrackStrip* strip = MakeStrip(4);
    const RECT& mute = strip->GetMuteButton()->GetRect();
    const RECT& solo = strip->GetSoloButton()->GetRect();
    const RECT& arm = strip->GetRecordButton()->GetRect();
    EXPECT_EQ(solo.left, mute.right + 1);
    EXPECT_EQ(arm.left, solo.right + 1);
    EXPECT_EQ(solo.top, mute.top);
    EXPECT_EQ(arm.top, mute.top);
    EXPECT_EQ(strip->GetEchoButton()->GetRect().left, arm.right + 3);
    EXPECT_LE(strip->GetNameControl()->GetRect().right, mute.left);
    EXPECT_EQ(strip->GetNumberField().left, 0);
    EXPECT_EQ(strip->GetNumberField().right, 30);
}

TEST_F(MsrButtonsTest, BodyDoubleClickAsksThePaneAndABorderNothing) {
    MsrTrackStrip* strip = MakeStrip(1);
    struct Case {
        QPoint at;
        std::vector<UINT> want;
    } cases[] = {
        {QPoint(240, 28), {CTVTrackStrip::kCmdPaneDoubleClick}},
        {QPoint(240, 38), {}},  // the bottom border
        {QPoint(240, 1), {}},   // the top border
    };
    for (const Case& c : cases) {
        view->commands.clear();
        QTest::mouseDClick(Widget(strip), Qt::LeftButton, {}, c.at);
        strip_test::stripPump();
        EXPECT_EQ(view->commands, c.want) << c.at.y();
    }
}

}  // namespace

// The audio track strip in a test pane: its widget order from the settings file, the controls it
// makes and binds, and the layout of its widgets (kept groups, the effects chain's widths,
// widgets left out of the order hidden).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "tests/ui/views/track/track_strip_fixture.h"
#include "ui/views/track/tv_audio_track_strip.h"
#include "ui/views/track/tv_combo_controls.h"
#include "ui/views/track/tv_fx_chain.h"
#include "ui/views/track/tv_gradient.h"
#include "ui/views/track/tv_layout_mgr.h"
#include "ui/views/track/tv_send_buttons.h"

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

}  // namespace

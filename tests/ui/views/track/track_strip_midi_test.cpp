// The MIDI track strip in a test pane: its widget order, the controllers its controls are bound
// to, the freeze pictures and the effects chain in its row layout.
#include <gtest/gtest.h>

#include <vector>

#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/name_list.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/views/track/track_strip_fixture.h"
#include "ui/views/track/tv_combo_controls.h"
#include "ui/views/track/tv_control.h"
#include "ui/views/track/tv_fx_chain.h"
#include "ui/views/track/tv_layout_mgr.h"
#include "ui/views/track/tv_midi_track_strip.h"

namespace {

class MidiStripTest : public track_strip_test::TrackStripTest {
protected:
    void SetWidgets(const std::vector<const char16_t*>& names) {
        TrackStripTest::SetWidgets(u"Midi Widgets", 13, names);
    }
    CTVMidiTrackStrip* MakeStrip(std::int32_t trackId, int width = 300, int height = 160) {
        return TrackStripTest::MakeStrip<CTVMidiTrackStrip>(trackId, width, height);
    }
};

TEST_F(MidiStripTest, WidgetOrderNeedsAllThirteenKeys) {
    const std::vector<TVWidgetId> defaults = CTVMidiTrackStrip::DefaultWidgetOrder();
    EXPECT_EQ(defaults, (std::vector<TVWidgetId>{kWidgetVolume, kWidgetPan, kWidgetTrim, kWidgetInput, kWidgetOutput,
                                                 kWidgetChannel, kWidgetBank, kWidgetPatch, kWidgetKey, kWidgetTime,
                                                 kWidgetFx, kWidgetChorus, kWidgetReverb}));
    const std::vector<const char16_t*> all{u"FX",      u"VOLUME", u"pan",  u"Trim", u"Input",  u"Output", u"Channel",
                                           u"Bank",    u"Patch",  u"Key",  u"Time", u"Chorus", u"Reverb"};
    struct Case {
        std::vector<const char16_t*> names;
        std::vector<TVWidgetId> want;
    } cases[] = {
        {all,
         {kWidgetFx, kWidgetVolume, kWidgetPan, kWidgetTrim, kWidgetInput, kWidgetOutput, kWidgetChannel, kWidgetBank,
          kWidgetPatch, kWidgetKey, kWidgetTime, kWidgetChorus, kWidgetReverb}},
        // Twelve keys only.
        {std::vector<const char16_t*>(all.begin(), all.end() - 1), defaults},
        // A widget only audio strips have.
        {{u"FX", u"VOLUME", u"pan", u"Trim", u"Input", u"Output", u"Channel", u"Bank", u"Patch", u"Key", u"Time",
          u"Chorus", u"Aux"},
         defaults},
    };
    for (const Case& c : cases) {
        SetWidgets(c.names);
        CTVMidiTrackStrip* strip = MakeStrip(1);
        EXPECT_EQ(strip->GetWidgetOrder(), c.want);
    }
    // With the effects chain first, it is the first widget of the flow.
    SetWidgets(all);
    CTVMidiTrackStrip* strip = MakeStrip(2);
    strip->SetInputControlsShown(FALSE);
    strip->RecalcLayout();
    const RECT& fx = strip->WidgetControl(kWidgetFx)->GetRect();
    const RECT& volume = strip->WidgetControl(kWidgetVolume)->GetRect();
    EXPECT_TRUE(fx.top < volume.top || (fx.top == volume.top && fx.left < volume.left));
}

TEST_F(MidiStripTest, ContinuousControlsAreBoundToTheirControllers) {
    CTVMidiTrackStrip* strip = MakeStrip(3);
    struct Case {
        TVWidgetId widget;
        GUID parameter;
        std::uint32_t index;
    } cases[] = {
        {kWidgetVolume, CTVMidiTrackStrip::kMidiControllerParam, 7},
        {kWidgetPan, CTVMidiTrackStrip::kMidiControllerParam, 10},
        {kWidgetChorus, CTVMidiTrackStrip::kMidiControllerParam, 93},
        {kWidgetReverb, CTVMidiTrackStrip::kMidiControllerParam, 91},
        {kWidgetTrim, CTVMidiTrackStrip::kVelocityOffsetParam, static_cast<std::uint32_t>(-1)},
    };
    for (const Case& c : cases) {
        auto* control = dynamic_cast<CTVControl*>(strip->WidgetControl(c.widget));
        ASSERT_NE(control, nullptr) << c.widget;
        EXPECT_EQ(control->GetParamGuid(), c.parameter) << c.widget;
        EXPECT_EQ(control->GetParamIndex(), c.index) << c.widget;
    }
    // Another controller number makes no control; the strip has no meters.
    EXPECT_EQ(strip->CreateControl(&CTVMidiTrackStrip::kMidiControllerParam, strip, 64), nullptr);
    EXPECT_EQ(strip->GetMeterWidth(), 0);
}

TEST_F(MidiStripTest, FreezePictureFollowsTheTracksFreezeState) {
    CTVMidiTrackStrip* strip = MakeStrip(4);
    const std::pair<std::int32_t, UINT> cases[] = {
        {0, CTVMidiTrackStrip::kUnfrozenPicture},
        {1, CTVMidiTrackStrip::kFrozenPicture},
        {2, CTVMidiTrackStrip::kFrozen2Picture},
    };
    // The picture's note head, in the colour of each picture, inside the icon area.
    const COLORREF heads[] = {RGB(60, 60, 60), RGB(40, 120, 220), RGB(20, 40, 140)};
    for (const auto& [state, picture] : cases) {
        ASSERT_EQ(Track(4)->GetStrip().SetFreezeState(state), S_OK);
        EXPECT_EQ(strip->FreezePicture(), picture) << state;
        strip->Invalidate(TRUE);
        strip_test::stripPump();
        const RECT& icon = strip->GetIconRect();
        HDC dc = ::GetDC(strip->GetSafeHwnd());
        const COLORREF c = ::GetPixel(dc, icon.left + 5, icon.top + 10);
        ::ReleaseDC(strip->GetSafeHwnd(), dc);
        EXPECT_EQ(c, heads[state]) << state;
    }
}

TEST_F(MidiStripTest, EffectsChainInRowLayoutTakesAtLeastFiveCells) {
    CTVMidiTrackStrip* strip = MakeStrip(1, 90, 200);
    strip->SetInputControlsShown(FALSE);
    strip->RecalcLayout();
    const int w = CTVLayoutMgr::CellWidth();
    const RECT& fx = strip->WidgetControl(kWidgetFx)->GetRect();
    EXPECT_EQ(fx.right - fx.left, 4 * 3 + 5 * w);
}

// The track's bank and patch changed in the project: hint 11 (a new patch) brings the patch
// chooser up to date and leaves the bank chooser as it was drawn; hint 10 (a new bank) brings
// both up to date.
TEST_F(MidiStripTest, Hint10RefreshesTheBankAndPatchChoosersAndHint11ThePatchAlone) {
    CStrip& s = Track(3)->GetStrip();
    s.bank = 0;
    s.patch = 3;
    CTVMidiTrackStrip* strip = MakeStrip(3, 600, 400);
    auto* bank = dynamic_cast<CTVBankControl*>(strip->WidgetControl(kWidgetBank));
    auto* patch = dynamic_cast<CTVPatchControl*>(strip->WidgetControl(kWidgetPatch));
    ASSERT_TRUE(bank && patch);
    ASSERT_TRUE(bank->IsVisible() && patch->IsVisible());
    strip_test::stripPump();
    const CString bankBefore = bank->GetCaption();
    const CString patchBefore = patch->GetCaption();
    s.bank = 5;
    s.patch = 9;
    ASSERT_NE(bank->GetChoiceText(), bankBefore);
    ASSERT_NE(patch->GetChoiceText(), patchBefore);

    strip->OnViewHint(11);
    strip_test::stripPump();
    EXPECT_EQ(patch->GetCaption(), patch->GetChoiceText());
    EXPECT_EQ(bank->GetCaption(), bankBefore) << "hint 11 leaves the bank chooser alone";

    strip->OnViewHint(10);
    strip_test::stripPump();
    EXPECT_EQ(bank->GetCaption(), bank->GetChoiceText());
    s.patch = 10;
    strip->OnViewHint(10);
    strip_test::stripPump();
    EXPECT_EQ(patch->GetCaption(), patch->GetChoiceText()) << "hint 10 refreshes the patch chooser too";
}

// The patch a strip shows comes from the instrument assigned to the track's port and channel,
// read through the program's own assignments: assigning one and telling the strip (the
// view's notice 25 after the assignment dialog) and the strip draws the patch by that
// instrument's name.
// The strip places its channel chooser among its widgets: a real click on the chooser's arrow
// opens its menu, and the channel picked there becomes the track's and the chooser's text.
TEST_F(MidiStripTest, AClickOnTheStripsChannelChooserSetsTheTracksChannel) {
    InitNameLists();
    CStrip& s = Track(3)->GetStrip();
    s.port = 0;
    s.channel = 0;
    CTVMidiTrackStrip* strip = MakeStrip(3, 600, 400);
    auto* channel = dynamic_cast<CTVChannelControl*>(strip->WidgetControl(kWidgetChannel));
    ASSERT_NE(channel, nullptr);
    const RECT place = channel->GetRect();
    ASSERT_TRUE(channel->IsVisible());
    ASSERT_GT(place.right - place.left, 8);
    // The item of channel 5 reads as the chooser does with channel 5 set.
    s.channel = 4;
    strip->OnViewHint(25);
    const CString fifth = channel->GetChoiceText();
    s.channel = 0;
    strip->OnViewHint(25);
    ASSERT_NE(channel->GetChoiceText(), fifth);
    vexil_test::pickNextMenuItem(QString::fromUtf16(fifth.GetString()));
    const QPoint arrow(place.right - 4, (place.top + place.bottom) / 2);
    Press(strip, arrow);
    Release(strip, arrow);
    EXPECT_TRUE(vexil_test::finishModalRuns());
    EXPECT_EQ(s.channel.load(), 4);
    EXPECT_EQ(channel->GetChoiceText(), fifth);
    ShutdownNameLists();
}

TEST_F(MidiStripTest, ThePatchIsNamedByTheInstrumentAssignedToTheTracksPortAndChannel) {
    InitNameLists();
    IInstrumentAssignments* before = GetInstrumentAssignments();
    SetInstrumentAssignments(&InstrumentAssignmentService());
    auto* synth = new CInstrument(u"Test Synth");
    auto* pianos = new CRealNameList(128, u"Pianos", nullptr);
    pianos->SetName(3, u"Grand Of The Test");
    synth->SetPatchNames(0, pianos);
    ASSERT_TRUE(AddInstrument(synth));
    CStrip& s = Track(3)->GetStrip();
    s.port = 1;
    s.channel = 2;
    s.bank = 0;
    s.patch = 3;
    CTVMidiTrackStrip* strip = MakeStrip(3, 600, 400);
    auto* patch = dynamic_cast<CTVPatchControl*>(strip->WidgetControl(kWidgetPatch));
    ASSERT_NE(patch, nullptr);
    const RECT& place = patch->GetRect();
    ASSERT_GT(place.right - place.left, 0) << place.left << "," << place.top << " " << patch->IsVisible();
    ASSERT_GT(place.bottom - place.top, 0);
    // The text the control last drew in its value field, after the strip repaints.
    auto shown = [&] {
        strip->Invalidate(TRUE);
        strip_test::stripPump();
        return patch->GetCaption();
    };
    const CString unassigned = shown();
    EXPECT_EQ(unassigned, patch->GetChoiceText());
    EXPECT_NE(unassigned, CString(u"Grand Of The Test"));

    AssignInstrument(1, 3, synth);  // another channel of the port: nothing changes here
    strip->OnViewHint(25);
    EXPECT_EQ(shown(), unassigned);
    AssignInstrument(1, 2, synth);
    strip->OnViewHint(25);
    EXPECT_EQ(shown(), CString(u"Grand Of The Test"));

    RemoveInstrument(synth);
    delete synth;
    strip->OnViewHint(25);
    EXPECT_EQ(GetPortInstrument(1, 2), GetDefaultInstrument()) << "the port falls back with the instrument gone";
    EXPECT_EQ(shown(), unassigned);
    SetInstrumentAssignments(before);
    ShutdownNameLists();
}

}  // namespace

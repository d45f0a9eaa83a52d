// The strip tabs of the track view choose which widgets the track strips show: a click on
// "Mix", "FX" or "I/O" under the strip column lays every strip out again with only the controls
// of that set, the others hidden and taking no room, and "All" brings every control back. Read
// from the controls of a new project's audio and MIDI track strips and from the audio strip's
// painted pixels.

#include "tests/ui/shell/program_frame_fixture.h"

#include <QTest>

#include <algorithm>
#include <vector>

#include "interfaces/topology_manager.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/ui/qt/bridge.h"
#include "ui/shell/quorvane_doc.h"
#include "platform/ui/window.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/flat_tab_ctrl.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/app_view.h"
#include "ui/views/track/tv_audio_track_strip.h"
#include "ui/views/track/tv_bus_output_ctrl.h"
#include "ui/views/track/tv_combo_controls.h"
#include "ui/views/track/tv_fx_chain.h"
#include "ui/views/track/tv_gradient.h"
#include "ui/views/track/tv_midi_track_strip.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

class StripWidgetSetTest : public shell_doc_test::ProgramFrameTest {
protected:
    // Known colours, so that what is painted shows.
    struct Colours final : IScreenColorTable {
        COLORREF GetColorFromTable(int index) override { return RGB(index, 255 - index, (index * 7) % 256); }
    };
    CQuorvaneAppParts Parts() override { return {}; }
    void SetUp() override {
        SetScreenColorTable(&colours);
        ProgramFrameTest::SetUp();
        ASSERT_TRUE(RegisterTrackViewType());
        ASSERT_TRUE(RegisterAppViewFactories());
        ::MoveWindow(main_->m_hWnd, 0, 0, 1000, 760, TRUE);
    }
    void TearDown() override {
        ProgramFrameTest::TearDown();
        ClearAppViewFactories();
        SetScreenColorTable(nullptr);
    }
    // A new project's track view with a wide strip column and an audio track whose strip is
    // as tall as the pane.
    void OpenProject() {
        Key(Qt::Key_N, Qt::ControlModifier);
        ASSERT_EQ(Tmpl()->GetDocuments().size(), 1u);
        for (CView* v : Tmpl()->GetDocuments().front()->GetViews())
            if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame()))
                frame = f;
        ASSERT_NE(frame, nullptr);
        ::MoveWindow(frame->m_hWnd, 0, 0, 900, 600, TRUE);
        Pump();
        int cur = 0, min = 0;
        frame->GetInnerSplitter().GetColumnInfo(0, cur, min);
        frame->GetInnerSplitter().SetColumnInfo(0, 400, min);
        frame->GetInnerSplitter().RecalcLayout();
        Pump();
        pane = dynamic_cast<CTrackView*>(frame->GetInnerPane(2, 0));
        ASSERT_NE(pane, nullptr);
        // A track without a MIDI port is an audio track, one with a port a MIDI track; each one's
        // node is a bus of the project's graph.
        auto* doc = dynamic_cast<CQuorvaneDoc*>(Tmpl()->GetDocuments().front());
        ASSERT_NE(doc, nullptr);
        ASSERT_NE(CTrack::CreateTrack(doc->GetSeq(), 101, 0, 1), nullptr);
        ASSERT_EQ(audioDocs_.graphs.back()->CreateBus(ITopologyManager::kListTracks, 101, 0, nullptr), S_OK);
        doc->GetTrackById(101)->SetOutputPort(-1);
        ASSERT_NE(CTrack::CreateTrack(doc->GetSeq(), 102, 0, 1), nullptr);
        ASSERT_EQ(audioDocs_.graphs.back()->CreateBus(ITopologyManager::kListTracks, 102, 0, nullptr), S_OK);
        ASSERT_EQ(doc->GetSeq()->GetFolderColl()->RebuildLayout(), S_OK);
        ASSERT_EQ(frame->GetStateManager()->SyncStrips(0), S_OK);
        doc->UpdateAllViews(nullptr, 20, nullptr);
        Pump();
        for (CTVStripBase* s : pane->GetStrips()) {
            if (auto* audio = dynamic_cast<CTVAudioTrackStrip*>(s))
                strip = audio;
            if (auto* m = dynamic_cast<CTVMidiTrackStrip*>(s))
                midi = m;
        }
        ASSERT_NE(strip, nullptr);
        ASSERT_NE(midi, nullptr);
        pane->MaximizeAllStrips();
        Pump();
        ASSERT_GT(strip->GetStripSize().cy, 150);
    }
    void ClickTab(int index) {
        CCJFlatTabCtrl* tabs = frame->GetTabBar();
        RECT r{};
        ASSERT_TRUE(tabs->GetItemRect(index, &r));
        QTest::mouseClick(platform::ui::qt::widgetOf(tabs->m_hWnd), Qt::LeftButton, {},
                          QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        Pump();
        ASSERT_EQ(frame->GetSelectedTab(), index);
    }
    // How many pixels of a rectangle of the strip are painted in another colour than `colour`.
    int PixelsOtherThan(const RECT& r, COLORREF colour) {
        strip->InvalidateRect(nullptr, TRUE);
        Pump();
        HDC dc = ::GetDC(strip->GetSafeHwnd());
        int other = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                other += ::GetPixel(dc, x, y) != colour;
        ::ReleaseDC(strip->GetSafeHwnd(), dc);
        return other;
    }
    // Whether any shown control of the strip other than `except` overlaps the rectangle.
    bool Covered(const RECT& r, CNWControl* except) {
        for (CNWControl* c : strip->GetControls()) {
            RECT overlap{};
            if (c != except && c->IsVisible() && ::IntersectRect(&overlap, &c->GetRect(), &r))
                return true;
        }
        return false;
    }

    Colours colours;
    CTrackViewFrame* frame = nullptr;
    CTrackView* pane = nullptr;
    CTVAudioTrackStrip* strip = nullptr;
    CTVMidiTrackStrip* midi = nullptr;
};

TEST_F(StripWidgetSetTest, TabsShowOnlyTheirWidgetSetAndAllBringsEveryControlBack) {
    ASSERT_NO_FATAL_FAILURE(OpenProject());
    CNWControl* volume = strip->GetVolumeControl();
    CNWControl* input = strip->GetInputChooser();
    CNWControl* output = strip->GetOutputChooser();
    CNWControl* chain = strip->GetFxChain();
    ASSERT_TRUE(volume && input && output && chain);
    // "All": the mixing, effects and routing widgets together.
    for (CNWControl* c : {volume, input, output, chain})
        EXPECT_TRUE(c->IsVisible());
    const RECT inputRect = input->GetRect();
    const RECT chainRect = chain->GetRect();
    const COLORREF body = colours.GetColorFromTable(72);
    ASSERT_FALSE(Covered(chainRect, chain));
    EXPECT_GT(PixelsOtherThan(chainRect, body), 0);

    CNWControl* midiVolume = midi->WidgetControl(kWidgetVolume);
    CNWControl* midiPort = midi->WidgetControl(kWidgetOutput);
    ASSERT_TRUE(midiVolume && midiPort);

    struct Case {
        int tab;
        bool volume, routing, chain;
    };
    for (const Case& c : {Case{1, true, false, false}, Case{2, false, false, true}, Case{3, false, true, false}}) {
        ASSERT_NO_FATAL_FAILURE(ClickTab(c.tab));
        // The MIDI strip of the same pane follows the same tab.
        EXPECT_EQ(midiVolume->IsVisible() != 0, c.volume) << "tab " << c.tab;
        EXPECT_EQ(midiPort->IsVisible() != 0, c.routing) << "tab " << c.tab;
        EXPECT_EQ(volume->IsVisible() != 0, c.volume) << "tab " << c.tab;
        EXPECT_EQ(input->IsVisible() != 0, c.routing) << "tab " << c.tab;
        EXPECT_EQ(output->IsVisible() != 0, c.routing) << "tab " << c.tab;
        EXPECT_EQ(chain->IsVisible() != 0, c.chain) << "tab " << c.tab;
        // The header's buttons belong to every set.
        EXPECT_TRUE(strip->GetShownMuteButton()->IsVisible()) << "tab " << c.tab;
    }
    // The routing set alone: its choosers move up into the room the mixing widgets left.
    EXPECT_LT(input->GetRect().top + input->GetRect().left, inputRect.top + inputRect.left);

    // In the mixing set the widgets and the meter take the lines across the strip; below them
    // the chain's place shows the strip's body.
    ASSERT_NO_FATAL_FAILURE(ClickTab(1));
    RECT free = chainRect;
    for (CNWControl* c : strip->GetControls()) {
        RECT overlap{};
        if (c->IsVisible() && ::IntersectRect(&overlap, &c->GetRect(), &free))
            free.top = std::max(free.top, c->GetRect().bottom + 1);
    }
    ASSERT_GT(free.bottom - free.top, 20);
    ASSERT_FALSE(Covered(free, nullptr));
    EXPECT_EQ(PixelsOtherThan(free, body), 0);

    ASSERT_NO_FATAL_FAILURE(ClickTab(0));
    for (CNWControl* c : {volume, input, output, chain, midiVolume, midiPort})
        EXPECT_TRUE(c->IsVisible());
    EXPECT_EQ(input->GetRect().left, inputRect.left);
    EXPECT_EQ(input->GetRect().top, inputRect.top);
    EXPECT_EQ(chain->GetRect().left, chainRect.left);
    EXPECT_GT(PixelsOtherThan(chainRect, body), 0);
}

}  // namespace

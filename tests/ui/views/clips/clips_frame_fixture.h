// The program's own application and main frame with the track view's view type and the clips
// pane's class registered, for tests of the clips pane and its neighbours in the real track view.
#pragma once

#include "tests/ui/shell/program_frame_fixture.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/window.h"
#include "tests/support/fake_time_ruler.h"
#include "ui/commands/command_context.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/base/strip_size_info.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/app_view.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace clip_project {

// The track view's time ruler is not in the program yet: a stand-in of 10 pixels a quarter note
// whose thumb positions are ticks, snapping to its amount while its snap switch is on (a dragged
// time only when the grid point lies within the given number of pixels' worth of time); snapping
// to audio (when on) moves a position in an audio event down to a whole 1000 samples.
class FrameTestRuler : public CView,
                       public vexil_test::FakeTimeRuler,
                       public IAudioSnapRuler,
                       public IDragSnapRuler {
public:
    void OnDraw(CDC*) override {}
    std::int64_t PixelToTime(int x) override { return std::int64_t{x} * (std::int64_t{960} << 16) / 10; }
    std::int64_t TimeToPixel(std::int64_t t) override { return t * 10 / (std::int64_t{960} << 16); }
    int TimeToPixel16(std::int64_t t) override {
        return static_cast<int>(std::clamp<std::int64_t>(TimeToPixel(t), -32768, 32767));
    }
    BOOL HandleScroll(UINT code, UINT position, BOOL doScroll, std::int64_t* origin) override {
        if ((code == SB_LINERIGHT || code == SB_LINELEFT) && lineQuarters > 0) {
            const std::int64_t step = std::int64_t{lineQuarters} * (std::int64_t{960} << 16);
            const std::int64_t target = code == SB_LINERIGHT ? *origin + step : std::max<std::int64_t>(*origin - step, 0);
            const BOOL changed = target != *origin ? TRUE : FALSE;
            if (doScroll)
                *origin = target;
            return changed;
        }
        if (code != SB_THUMBPOSITION)
            return FALSE;
        const std::int64_t target = std::int64_t{static_cast<std::int32_t>(position)} << 16;
        const BOOL changed = target != *origin ? TRUE : FALSE;
        if (doScroll)
            *origin = target;
        return changed;
    }
    std::int64_t SnapTime(std::int64_t t, BOOL force) override {
        if ((!snapOn && !force) || snapAmount <= 0)
            return t;
        const std::int64_t step = std::int64_t{snapAmount} << 16;
        return (t + step / 2) / step * step;
    }
    std::int64_t SnapDragTime(std::int64_t uticks, std::int64_t distance, std::int32_t factor) override {
        const std::int64_t snapped = SnapTime(uticks, FALSE);
        const std::int64_t gap = snapped > uticks ? snapped - uticks : uticks - snapped;
        return gap <= distance * factor ? snapped : uticks;
    }
    std::int32_t SnapTickRange(std::int32_t ticks, std::int32_t factor, std::int32_t range) override {
        const auto snapped = static_cast<std::int32_t>(SnapTime(std::int64_t{ticks} << 16, FALSE) >> 16);
        return std::abs(snapped - ticks) <= factor * range ? snapped : ticks;
    }
    BOOL GetSnapToAudio() override { return snapToAudio; }
    std::int64_t FindAudioPeakNear(CStream*, std::int32_t, std::int64_t offset) override {
        ++peakQueries;
        return offset / 1000 * 1000;
    }
    BOOL snapToAudio = FALSE;
    int peakQueries = 0;
    // Quarters a line scroll moves; 0: line scrolls are not handled.
    int lineQuarters = 0;
};
inline const CRuntimeClass kClipsFrameTestRuler("CXTimeRulerView", []() -> CWnd* { return new FrameTestRuler; });

class ClipsViewFrameTest : public shell_doc_test::ProgramFrameTest {
protected:
    CQuorvaneAppParts Parts() override { return {}; }
    void SetUp() override {
        ProgramFrameTest::SetUp();
        ASSERT_TRUE(RegisterTrackViewType());
        ASSERT_TRUE(RegisterAppViewFactories());
        ASSERT_TRUE(RegisterClipsViewClass());
    }
    void TearDown() override {
        ProgramFrameTest::TearDown();
        ClearAppViewFactories();
    }

    // A new project's track view (Ctrl+N) in a 900 x 600 frame, with three MIDI tracks (101 to
    // 103, each with its bus) in rows 40 pixels high; fills doc_, frame_ and pane_.
    void OpenTrackViewWithTracks() {
        ::MoveWindow(main_->m_hWnd, 0, 0, 1000, 760, TRUE);
        Key(Qt::Key_N, Qt::ControlModifier);
        ASSERT_EQ(Tmpl()->GetDocuments().size(), 1u);
        doc_ = dynamic_cast<CQuorvaneDoc*>(Tmpl()->GetDocuments().front());
        ASSERT_NE(doc_, nullptr);
        for (CView* v : doc_->GetViews())
            if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame()))
                frame_ = f;
        ASSERT_NE(frame_, nullptr);
        frame_->MDIActivate();
        ::MoveWindow(frame_->m_hWnd, 0, 0, 900, 600, TRUE);
        for (std::int32_t id = 101; id <= 103; ++id) {
            ASSERT_NE(commands::CreateTrackStream(doc_->GetSeq(), id, 0, TRUE, FALSE), nullptr);
            ASSERT_EQ(audioDocs_.graphs.back()->CreateBus(ITopologyManager::kListTracks, id, 0, nullptr), S_OK);
        }
        ASSERT_EQ(doc_->GetSeq()->GetFolderColl()->RebuildLayout(), S_OK);
        ASSERT_EQ(frame_->GetStateManager()->SyncStrips(0), S_OK);
        for (int row = 0; row < 3; ++row)
            ASSERT_EQ(frame_->GetStateManager()->SetRowHeight(0, row, 40, kStripUserSized), S_OK);
        doc_->UpdateAllViews(nullptr, 20, nullptr);
        Pump();
        pane_ = dynamic_cast<CClipsView*>(frame_->GetClipsView());
        ASSERT_NE(pane_, nullptr);
    }

    CQuorvaneDoc* doc_ = nullptr;
    CTrackViewFrame* frame_ = nullptr;
    CClipsView* pane_ = nullptr;
};

}  // namespace clip_project

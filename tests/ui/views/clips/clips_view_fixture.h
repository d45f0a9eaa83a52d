// A clips pane in a test splitter of a top-level window (offscreen), over a project with two
// tracks, a folder holding two more, the track view's strip state for their rows and a time
// ruler of 10 pixels a quarter note. Rows: track 1 (60 pixels), track 2 (40), the folder (40),
// its tracks 3 (18) and 4 (40). Screen colours come from a table whose entries are told apart.
// Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/events/event.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/splitter.h"
#include "platform/ui/window.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/clip_streams.h"
#include "tests/support/dib_canvas.h"
#include "tests/ui/views/clips/clip_project_helpers.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_ruler.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_pump.h"
#include "ui/commands/selection.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/track/tv_state_manager.h"

namespace clips_view_test {

inline constexpr std::int64_t kQuarter = std::int64_t{960} << 16;
inline constexpr std::int32_t kFolderId = 50;

// Every entry its own colour; the ones the pass uses are named.
class PaneColours final : public IScreenColorTable {
public:
    COLORREF GetColorFromTable(int index) override {
        switch (index) {
            case CClipsView::kColorBackground: return RGB(60, 60, 60);
            case CClipsView::kColorSelectedClip: return RGB(200, 40, 40);
            case CClipsView::kColorMeasureDash: return RGB(0, 200, 0);
            case 192: return RGB(150, 150, 30);
            default: return RGB(index % 256, (index * 3) % 256, 128);
        }
    }
};

// 10 pixels a quarter note, exactly, from time 0.
class QuarterRuler : public vexil_test::FakeTimeRuler {
public:
    std::int64_t PixelToTime(int x) override { return std::int64_t{x} * kQuarter / 10; }
    std::int64_t TimeToPixel(std::int64_t t) override {
        return static_cast<std::int64_t>(std::floor(static_cast<double>(t) * 10.0 / static_cast<double>(kQuarter) + 0.5));
    }
    double GetScale() override { return 10.0 / static_cast<double>(kQuarter); }
};

class ClipsViewTest : public clip_project::ProjectTest {
protected:
    void SetUp() override {
        MakeProject(&colours, {1, 2, 3, 4}, kFolderId, {3, 4});
        ASSERT_FALSE(HasFatalFailure());
        manager.SetDocument(&document);
        ASSERT_EQ(manager.SyncStrips(0), S_OK);
        const int heights[] = {60, 40, 40, 18, 40};
        for (int row = 0; row < 5; ++row)
            ASSERT_EQ(manager.SetRowHeight(0, row, heights[row], kStripUserSized), S_OK);
        ASSERT_TRUE(top.CreateEx(0, nullptr, u"clips", WS_POPUP | WS_VISIBLE, RECT{0, 0, 400, 240}, nullptr, 0));
        ASSERT_TRUE(splitter.CreateStatic(&top, 1, 1));
        view = MakePane(&splitter);
        ASSERT_NE(view, nullptr);
        RECT r;
        top.GetClientRect(&r);
        splitter.MoveWindow(0, 0, r.right, r.bottom, TRUE);
        splitter.RecalcLayout();
        vexil_test::pumpUi();
    }
    void TearDown() override {
        clip_project::TearDownProjectView(view, top, selection, document, seq);
        vexil_test::UiAppTest::TearDown();
    }

    CClipsView* MakePane(CSplitterWnd* parent) {
        auto* pane = new CClipsView;
        pane->AttachLayout(&document, &manager, &ruler);
        if (!pane->Create(nullptr, u"pane", WS_CHILD | WS_VISIBLE, RECT{0, 0, 380, 220}, parent,
                          CSplitterWnd::IdFromRowCol(0, 0)))
            return nullptr;
        pane->OnInitialUpdate();
        return pane;
    }

    CTrack* Track(std::int32_t id) {
        CTrack* t = nullptr;
        return SUCCEEDED(seq->GetTrackById(id, &t)) ? t : nullptr;
    }
    // A clip of one note over [start, start + length) quarters, in a layer when given one.
    CStream* Clip(std::int32_t trackId, double start, double length, int layer = -1) {
        return clip_project::NoteClip(seq, trackId, start, length, layer);
    }
    // Paints the pane now and reads a pixel of its window.
    void Paint() {
        view->Invalidate(FALSE);
        view->UpdateWindow();
    }
    COLORREF Pixel(int x, int y) { return clip_project::WindowPixel(view->GetSafeHwnd(), x, y); }
    // Every pixel of the pane's window, row by row.
    std::vector<std::uint32_t> WindowPixels() { return clip_project::WindowPixels(view->GetSafeHwnd()); }
    int RowTop(int row) { return view->GetRowRect(row, -1).top; }

    PaneColours colours;
    CTVStateManager manager;
    QuarterRuler ruler;
    CWnd top;
    CSplitterWnd splitter;
    CClipsView* view = nullptr;
};

}  // namespace clips_view_test

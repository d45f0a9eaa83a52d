// A project navigator in a top-level window (offscreen, 300 x 120) over a project of six tracks
// and a folder holding the last two, the track view's strip state for their rows, and a clips
// pane stand-in that shows a range of the project, moves when asked and tells the navigator
// (hint 38) as the real pane does through the document. Screen colours come from a table whose
// entries are told apart. Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/clips_navigation.h"
#include "model/streams/clip.h"
#include "platform/ui/input.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/ui/views/clips/clip_project_helpers.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_time_ruler.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/support/ui_pump.h"
#include "ui/commands/selection.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/clips/mini_clips_view.h"
#include "ui/views/track/tv_state_manager.h"

namespace mini_clips_test {

inline constexpr std::int64_t kQuarter = clip_project::kQuarterTicks;
inline constexpr std::int32_t kFolderId = 50;

class NavColours final : public IScreenColorTable {
public:
    COLORREF GetColorFromTable(int index) override {
        switch (index) {
            case 0: return RGB(250, 250, 250);
            case CMiniClipsView::kColorBackground: return RGB(167, 175, 186);
            case CMiniClipsView::kColorRectangle: return RGB(200, 255, 52);
            case CMiniClipsView::kColorSelectedClip: return RGB(20, 20, 120);
            case CMiniClipsView::kColorFrozenTrack: return RGB(183, 255, 255);
            case CMiniClipsView::kColorFolder: return RGB(200, 220, 220);
            default: return RGB(index % 256, (index * 3) % 256, 90);
        }
    }
};

// The clips pane as the navigator reaches it: it shows [left, right) and rows first..last,
// writes down each request, moves there and tells the navigator.
class NavPane final : public IClipsNavigation {
public:
    BOOL GetVisibleRange(std::int64_t* l, std::int64_t* r, int* f, int* b) override {
        if (!l || !r || !f || !b)
            return FALSE;
        *l = left, *r = right, *f = first, *b = last;
        return TRUE;
    }
    int GetPageRowCount() override { return pageRows; }
    void ScrollToTime(std::int64_t t) override {
        calls.push_back("time");
        if (view)
            origins.push_back(view->GetOrigin());
        right = t + (right - left);
        left = t;
        Tell();
    }
    void ScrollToRow(int row) override {
        calls.push_back("row");
        last = row + (last - first);
        first = row;
        Tell();
    }
    void ZoomToTimeRange(std::int64_t a, std::int64_t b) override {
        calls.push_back("zoom");
        left = a, right = b;
        Tell();
    }
    void ZoomRows(int f, int b) override {
        calls.push_back("rows");
        first = f, last = b;
        Tell();
    }
    void FitRowsToRange(int f, int b, int, int) override {
        calls.push_back("fit");
        first = f, last = b;
        Tell();
    }
    void Tell() {
        ++hint38;
        if (view)
            view->OnUpdate(nullptr, CMiniClipsView::kHintPaneScrolled, nullptr);
    }

    std::int64_t left = 0;
    std::int64_t right = 8 * kQuarter;
    int first = 0;
    int last = 2;
    int pageRows = 0;
    int hint38 = 0;
    std::vector<std::string> calls;
    std::vector<std::int64_t> origins;  // the navigator's origin at each time scroll
    CMiniClipsView* view = nullptr;
};

class NowRuler final : public vexil_test::FakeTimeRuler {
public:
    void SetNowTime(std::int64_t t) override { nowSet = t, ++nowSets; }
    std::int64_t nowSet = -1;
    int nowSets = 0;
};

class MiniClipsTest : public clip_project::ProjectTest {
protected:
    void SetUp() override {
        MakeProject(&colours, {1, 2, 3, 4, 5, 6}, kFolderId, {5, 6});
        ASSERT_FALSE(HasFatalFailure());
        manager.SetDocument(&document);
        ASSERT_EQ(manager.SyncStrips(0), S_OK);
        CMiniClipsView::ReloadLeftClickMovesRect();
        ASSERT_TRUE(top.CreateEx(0, nullptr, u"nav", WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 120}, nullptr, 0));
        view = new CMiniClipsView;
        pane.view = view;
        view->AttachDocument(&document);
        Link(true, true);
        ASSERT_TRUE(view->Create(nullptr, u"navigator", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 120}, &top, 1));
        view->SetVerticalZoom(2);
        view->OnInitialUpdate();
        vexil_test::pumpUi();
    }
    void TearDown() override {
        clip_project::TearDownProjectView(view, top, selection, document, seq);
        vexil_test::UiAppTest::TearDown();
    }

    // The track view as the navigator finds it: present or not, with or without a clips pane.
    void Link(bool trackView, bool withPane) {
        CMiniClipsView::TrackViewLink link;
        link.present = trackView ? TRUE : FALSE;
        link.pane = withPane ? &pane : nullptr;
        link.strips = &manager;
        link.ruler = &ruler;
        view->AttachTrackView(&link);
    }

    CTrack* Track(std::int32_t id) {
        CTrack* t = nullptr;
        return SUCCEEDED(seq->GetTrackById(id, &t)) ? t : nullptr;
    }
    CStream* Clip(std::int32_t trackId, double start, double length) {
        return clip_project::NoteClip(seq, trackId, start, length);
    }
    // Refits the navigator to the project as it now is and paints it.
    void Refresh() {
        view->OnUpdate(nullptr, CMiniClipsView::kHintPaneScrolled, nullptr);
        Paint();
    }
    void Paint() {
        view->Invalidate(FALSE);
        view->UpdateWindow();
        vexil_test::pumpUi();
    }
    COLORREF Pixel(int x, int y) { return clip_project::WindowPixel(view->GetSafeHwnd(), x, y); }
    int X(std::int64_t t) { return view->TimeToX(t - view->GetOrigin()); }
    // The rectangle as the last paint drew it.
    RECT Frame() { return view->GetTracker().m_rect; }
    QWidget* Widget() { return platform::ui::qt::widgetOf(view->GetSafeHwnd()); }
    static QPoint Q(int x, int y) { return QPoint(x, y); }
    // A press at `from` whose drag runs the steps inside the tracker's loop.
    void Drag(QPoint from, std::vector<QPoint> path, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        std::vector<vexil_test::ModalStep> steps;
        for (const QPoint& p : path)
            steps.push_back([this, p, mods] {
                QTest::mouseEvent(QTest::MouseMove, Widget(), Qt::NoButton, mods, p);
                return true;
            });
        const QPoint end = path.empty() ? from : path.back();
        steps.push_back([this, end, mods] {
            QTest::mouseRelease(Widget(), Qt::LeftButton, mods, end);
            return true;
        });
        Keys(mods, true);
        vexil_test::whenModal(std::move(steps));
        QTest::mousePress(Widget(), Qt::LeftButton, mods, from);
        vexil_test::pumpUi();
        Keys(mods, false);
    }
    // The modifier keys pressed or released as keys (the view reads the keys' state).
    void Keys(Qt::KeyboardModifiers mods, bool down) {
        for (const auto& [mod, key] : {std::pair{Qt::ShiftModifier, Qt::Key_Shift},
                                       std::pair{Qt::ControlModifier, Qt::Key_Control},
                                       std::pair{Qt::AltModifier, Qt::Key_Alt}}) {
            if (!(mods & mod))
                continue;
            if (down)
                QTest::keyPress(Widget(), key, mods);
            else
                QTest::keyRelease(Widget(), key, Qt::NoModifier);
            vexil_test::pumpUi();
        }
    }

    vexil_test::ScopedConfigFolder config;
    NavColours colours;
    CTVStateManager manager;
    NavPane pane;
    NowRuler ruler;
    CWnd top;
    CMiniClipsView* view = nullptr;
};

}  // namespace mini_clips_test

// The track view's time ruler in the program: the application and main frame, a new project's
// track view (made by Ctrl+N) whose cell (0, 1) holds the ruler by its run-time class name, MIDI
// tracks, and real mouse and key input through the window layer's queue.
#pragma once

#include "tests/ui/shell/program_frame_fixture.h"

#include <QTest>

#include <cstdint>
#include <vector>

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/time/marker_map.h"
#include "model/time/xtime.h"
#include "model/undo/undo_history.h"
#include "platform/ui/gdi.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/ui/views/clips/clip_project_helpers.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/selection.h"
#include "ui/commands/selection_holder.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/app_view.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/time/marker_dlg.h"
#include "ui/views/time/x_time_ruler_view.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace ruler_test {

constexpr std::int64_t kRulerQuarter = std::int64_t{960} << 16;

// A colour table whose entries differ from each other, so that pixels tell what was drawn.
class RulerColours final : public IScreenColorTable {
public:
    COLORREF GetColorFromTable(int index) override {
        switch (index) {
            case CXTimeRulerView::kColorBack: return RGB(230, 230, 230);
            case CXTimeRulerView::kColorText: return RGB(10, 10, 10);
            case CXTimeRulerView::kColorMarker: return RGB(200, 0, 0);
            case CXTimeRulerView::kColorPitchMarker: return RGB(200, 0, 200);
            case CXTimeRulerView::kColorLoop: return RGB(0, 160, 0);
            case CXTimeRulerView::kColorPunch: return RGB(0, 0, 220);
            case CXTimeRulerView::kColorAux: return RGB(220, 160, 0);
            case CXTimeRulerView::kColorScale: return RGB(90, 120, 200);
            default: return RGB((index * 37) % 256, (index * 91) % 256, 128);
        }
    }
};

class RulerFrameTest : public shell_doc_test::ProgramFrameTest {
protected:
    CQuorvaneAppParts Parts() override { return {}; }
    void SetUp() override {
        ProgramFrameTest::SetUp();
        SetScreenColorTable(&colours);
        SetSelectionHolderFactory(&GetSelectionHolders());
        if (GetDisplayFonts().avgCharWidth <= 0)
            quorvane_->CreateDisplayFonts(8, 0, 700, nullptr, nullptr);
        ASSERT_TRUE(RegisterTrackViewType());
        ASSERT_TRUE(RegisterAppViewFactories());
        ASSERT_TRUE(RegisterClipsViewClass());
        ASSERT_TRUE(RegisterXTimeRulerViewClass());
        ::MoveWindow(main_->m_hWnd, 0, 0, 1100, 800, TRUE);
    }
    void TearDown() override {
        shell::SetTransportPlaying(FALSE);
        shell::SetTransportRecording(FALSE);
        ProgramFrameTest::TearDown();
        ClearAppViewFactories();
        SetScreenColorTable(nullptr);
    }

    // A new project with `count` MIDI tracks; finds the frame, the ruler and the clips pane.
    void NewProject(int count) {
        Key(Qt::Key_N, Qt::ControlModifier);
        ASSERT_EQ(Tmpl()->GetDocuments().size(), 1u);
        doc = dynamic_cast<CQuorvaneMFCDoc*>(Tmpl()->GetDocuments().front());
        ASSERT_NE(doc, nullptr);
        seq = doc->GetSeq();
        vexil_test::FakeTopologyGraph* graph = audioDocs_.graphs.back().get();
        for (int i = 0; i < count; ++i) {
            const std::int32_t id = graph->AddBus(ITopologyManager::kListTracks)->id;
            ASSERT_NE(CTrack::CreateTrack(seq, id, 0, 1), nullptr);
            ids.push_back(id);
        }
        doc->Notify(nullptr, 20, -1);
        for (CView* v : doc->GetViews())
            if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame()))
                frame = f;
        ASSERT_NE(frame, nullptr);
        ::ShowWindow(frame->m_hWnd, SW_MAXIMIZE);
        Pump();
        ruler = dynamic_cast<CXTimeRulerView*>(frame->GetInnerPane(0, 1));
        ASSERT_NE(ruler, nullptr) << "made by its class name";
        clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
        ASSERT_NE(clips, nullptr);
        RECT r{};
        ::GetClientRect(ruler->m_hWnd, &r);
        width = r.right;
        ASSERT_GT(width, 400);
        rowH = ruler->GetRowHeight();
    }

    // A clip of one note over [start, start + length) quarters on a track, the views told.
    CStream* NoteClip(std::int32_t trackId, double start, double length) {
        CStream* s = clip_project::NoteClip(seq, trackId, start, length);
        doc->Notify(nullptr, 15, -1);
        return s;
    }

    QWidget* Widget() { return platform::ui::qt::widgetOf(ruler->m_hWnd); }
    // Shift and Ctrl go down and up as keys of their own, as the ruler reads the keys' state.
    void Keys(Qt::KeyboardModifiers mods, bool down) {
        const auto hold = [&](Qt::Key key) {
            if (down)
                QTest::keyPress(Widget(), key, mods);
            else
                QTest::keyRelease(Widget(), key, Qt::NoModifier);
        };
        if (mods & Qt::ShiftModifier)
            hold(Qt::Key_Shift);
        if (mods & Qt::ControlModifier)
            hold(Qt::Key_Control);
        Pump();
    }
    void Press(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mousePress(Widget(), Qt::LeftButton, mods, at);
        Pump();
    }
    void MoveTo(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseMove(Widget(), at);
        (void)mods;
        Pump();
    }
    void Release(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseRelease(Widget(), Qt::LeftButton, mods, at);
        Pump();
    }
    void Click(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        Keys(mods, true);
        Press(at, mods);
        Release(at, mods);
        Keys(mods, false);
    }
    // A press, moves in steps of 4 pixels, and a release.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        Keys(mods, true);
        Press(from, mods);
        const int step = to.x() > from.x() ? 4 : -4;
        for (int x = from.x() + step; step > 0 ? x < to.x() : x > to.x(); x += step)
            MoveTo(QPoint(x, to.y()), mods);
        MoveTo(to, mods);
        Release(to, mods);
        Keys(mods, false);
    }
    // The ruler's time under an x and its x for a time.
    std::int64_t TimeAt(int x) { return ruler->GetOriginTime() + ruler->PixelToTime(x); }
    int XOf(std::int64_t t) { return ruler->TimeToPixel16(t - ruler->GetOriginTime()); }
    // A time on the project's sample grid, as snapping to a sample leaves it.
    std::int64_t SampleTime(std::int64_t t) {
        CXTime x(seq->GetTimeServer(), std::int64_t{0});
        x.SetSamples(CXTime(seq->GetTimeServer(), t).GetSamples(nullptr, 0), 0);
        x.MakeTicks();
        return x.GetTicks64();
    }
    COLORREF Pixel(HWND hwnd, int x, int y) { return clip_project::WindowPixel(hwnd, x, y); }
    void Paint(CWnd* wnd) {
        wnd->Invalidate(FALSE);
        wnd->UpdateWindow();
        Pump();
    }
    CMarkerMap* Markers() { return seq->GetMarkerMap(); }
    std::int64_t MarkerTime(int i) { return Markers()->GetMarkerTicks(*Markers()->GetMarker(i)); }
    void AddMarker(std::int64_t t, const char16_t* name) {
        CMarker m;
        m.name = CString(name);
        Markers()->SetMarkerTime(&m, CXTime(seq->GetTimeServer(), t));
        ASSERT_NE(Markers()->AddMarker(m), 0);
        Markers()->Sort();
    }
    CUndoHistory* History() { return doc->GetUndoHistory(); }
    // Answers the marker dialog with OK (after typing a name) or Cancel.
    void AnswerMarkerDialog(bool ok, const char16_t* name = nullptr) {
        vexil_test::whenModal({[ok, name] {
            HWND d = dialog_input::FindEditDialog(CMarkerDlg::kLocked);
            if (!d)
                return false;
            if (name)
                ::SetDlgItemTextW(d, CMarkerDlg::kName, name);
            dialog_input::ClickEditDialogButton(d, ok ? IDOK : IDCANCEL);
            return true;
        }});
    }

    RulerColours colours;
    CQuorvaneMFCDoc* doc = nullptr;
    CSeq* seq = nullptr;
    CTrackViewFrame* frame = nullptr;
    CXTimeRulerView* ruler = nullptr;
    CClipsView* clips = nullptr;
    std::vector<std::int32_t> ids;
    int width = 0;
    int rowH = 0;
};

}  // namespace ruler_test

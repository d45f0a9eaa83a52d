// The tempo window under the program's application and main frame: a new project, command 32882
// opening the window, a colour table whose entries tell what was drawn, and helpers for real
// mouse and key input on the graph, pixels, the tempo map and undo.
#pragma once

#include "tests/ui/shell/program_frame_fixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <cstdint>
#include <utility>
#include <vector>

#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/journal_factory.h"
#include "ui/commands/selection_holder.h"
#include "model/undo/undo_services.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/app_view.h"
#include "ui/shell/shell_state.h"
#include "ui/views/time/tempo_frame.h"
#include "ui/views/time/tempo_panes.h"
#include "ui/views/time/tempo_tools.h"
#include "ui/views/time/tempo_view.h"
#include "ui/views/time/time_ruler_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace tempo_test {

// All colours here differ from each other and from the table's default, so a pixel read back names
// the entry that drew it.
constexpr COLORREF kBack = RGB(250, 250, 250);
constexpr COLORREF kGrid = RGB(0, 200, 200);
constexpr COLORREF kMeasure = RGB(0, 0, 200);
constexpr COLORREF kGraph = RGB(200, 0, 0);
constexpr COLORREF kDraw = RGB(0, 150, 0);
constexpr COLORREF kErase = RGB(150, 0, 150);
// No entry of TempoColours returns this grey, so a pixel of this colour did not come from the
// table.
constexpr COLORREF kBeyond = RGB(192, 192, 192);

// Stands in for the program's screen colours. SetUp installs the fixture's instance, and Pixel and
// Column then read its values back from the window.
class TempoColours final : public IScreenColorTable {
public:
    COLORREF GetColorFromTable(int index) override {
        switch (index) {
            case 0: return kBack;
            case 2: return kGrid;
            case 3: return kMeasure;
            case 4: return kGraph;
            case 5: return kDraw;
            case 6: return kErase;
            // Index 1 and those above 6 land here on one shared colour, so a test cannot tell them
            // apart by pixel.
            default: return RGB(212, 208, 200);
        }
    }
};

class TempoWindowTest : public shell_doc_test::ProgramFrameTest {
protected:
    CQuorvaneAppParts Parts() override { return {}; }
    // The base runs first because main_ and quorvane_ are used further down. A failed ASSERT
    // leaves SetUp early; GoogleTest then skips the test body but still runs TearDown.
    void SetUp() override {
        ProgramFrameTest::SetUp();
        SetSelectionHolderFactory(&GetSelectionHolders());
        // Tempo edits are dupe-and-swap records over the project's change journal.
        SetChangeJournalFactory(&ChangeJournalFactory());
        // The edit commands, Undo and Redo among them.
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        // Fonts are made only when there is no usable average character width; existing ones are
        // kept.
        if (GetDisplayFonts().avgCharWidth <= 0)
            quorvane_->CreateDisplayFonts(8, 0, 700, nullptr, nullptr);
        SetScreenColorTable(&colours_);
        ASSERT_TRUE(RegisterTrackViewType());
        ASSERT_TRUE(RegisterTempoViewType());
        ASSERT_TRUE(RegisterAppViewFactories());
        // Reset here and again in TearDown, so a default host set during one test does not carry
        // into the next.
        GetTempoViewFactory()->SetDefaultHost(GUID_NULL);
        ::MoveWindow(main_->m_hWnd, 0, 0, 1100, 800, TRUE);
    }
    // The base tears down while the journal factory, command rows, view factories and colour table
    // are still installed, so whatever it closes can still use them. Only then are they withdrawn.
    void TearDown() override {
        shell::SetTransportPlaying(FALSE);
        shell::SetTransportRecording(FALSE);
        ProgramFrameTest::TearDown();
        SetChangeJournalFactory(nullptr);
        SetDocCommandRowsInstaller(nullptr);
        ClearAppViewFactories();
        GetTempoViewFactory()->SetDefaultHost(GUID_NULL);
        // The table is a member of this fixture, so the pointer must be withdrawn before the
        // fixture is destroyed.
        SetScreenColorTable(nullptr);
        // SetUp installs no runner; this drops one that a test may have set.
        SetTempoDialogRunner(nullptr);
    }

    // Sets doc_, which Map, Frames, SetEntries and UndoCount dereference, so call it before them.
    // A failed ASSERT returns from this helper only; the calling test runs on.
    void NewProject() {
        Key(Qt::Key_N, Qt::ControlModifier);
        // Exactly one document may be open, so a second project beside the first fails here.
        ASSERT_EQ(Tmpl()->GetDocuments().size(), 1u);
        doc_ = dynamic_cast<CQuorvaneDoc*>(Tmpl()->GetDocuments().front());
        ASSERT_NE(doc_, nullptr);
    }
    CTempoMap* Map() { return doc_->GetSeq()->GetTempoMap(); }
    // The map's entries as {tempo, tick}.
    std::vector<std::pair<std::int32_t, std::int32_t>> Entries() {
        std::vector<std::pair<std::int32_t, std::int32_t>> out;
        for (int i = 0; i < Map()->GetEntryCount(); ++i)
            out.emplace_back(Map()->GetEntry(i)->tempo, Map()->GetEntry(i)->tick);
        return out;
    }
    // Needs at least one entry. The first one's tick is ignored: {{1200, 0}, {900, 1920}} resets
    // the map to tempo 1200 at the default tick, then inserts 900 at tick 1920.
    void SetEntries(const std::vector<std::pair<std::int32_t, std::int32_t>>& entries) {
        CTempoEntry first;
        first.tempo = entries.front().first;
        ASSERT_TRUE(Map()->Reset(nullptr, first));
        for (std::size_t i = 1; i < entries.size(); ++i) {
            CTempoEntry e;
            e.tempo = entries[i].first;
            e.tick = entries[i].second;
            int index = 0;
            ASSERT_TRUE(Map()->InsertEntry(nullptr, e, &index));
        }
        // The entries went straight into the map, so the document is notified separately, and Pump
        // handles the messages that follow.
        doc_->Notify(nullptr, 2, 0);
        Pump();
    }
    // Several views can share one parent frame, so the search keeps each frame once, in the order
    // its first view appears.
    std::vector<CTempoViewFrame*> Frames() {
        std::vector<CTempoViewFrame*> out;
        for (CView* v : doc_->GetViews())
            if (auto* f = dynamic_cast<CTempoViewFrame*>(v->GetParentFrame()))
                if (std::find(out.begin(), out.end(), f) == out.end())
                    out.push_back(f);
        return out;
    }
    // The View menu's command as the main window receives it; the window sized 900 x 600.
    CTempoViewFrame* Open() {
        ::PostMessageW(main_->m_hWnd, WM_COMMAND, ID_VIEW_TEMPO, 0);
        Pump();
        const auto frames = Frames();
        // Takes the last frame in view order. If there is none, the caller gets null and view_
        // keeps its earlier value.
        CTempoViewFrame* frame = frames.empty() ? nullptr : frames.back();
        if (frame) {
            ::MoveWindow(frame->GetHostWindow()->m_hWnd, 0, 0, 900, 600, TRUE);
            Pump();
            view_ = frame->GetTempoView();
        }
        return frame;
    }
    // The graph with `top` on row 0, `scale` tempo units a pixel, from tick 0 at `zoom` pixels a
    // quarter.
    void Place(std::int32_t scale, std::int32_t zoom, std::int32_t top = CTempoView::kMaxTempo) {
        // Both fields are written directly, so they must be set before AfterVerticalChange runs.
        view_->tempoPerPixel = scale;
        view_->topTempo = top;
        view_->AfterVerticalChange();
        // A quarter is 960 ticks, so a zoom of 96 makes each pixel 10 ticks and x 192 tick 1920.
        view_->GetRuler()->SetZoomPx(zoom, false);
        view_->GetRuler()->ApplyOrigin(0);
        // The ruler snaps to measures by default; the tools' columns are read unsnapped.
        view_->GetRuler()->SetSnapOn(FALSE);
        Pump();
    }

    // Looked up from view_ at each call, so input goes to the window opened last; Open must have
    // succeeded first.
    QWidget* W() { return platform::ui::qt::widgetOf(view_->m_hWnd); }
    void Press(QPoint at, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(W(), Qt::LeftButton, mods, at);
        Pump();
    }
    void Move(QPoint at, Qt::KeyboardModifiers mods = {}) {
        // Built by hand because QTest::mouseMove takes no modifiers. A move has no changed button,
        // while the held buttons include the left one, even if no Press came before.
        QMouseEvent e(QEvent::MouseMove, QPointF(at), W()->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton,
                      mods);
        QApplication::sendEvent(W(), &e);
        Pump();
    }
    void Release(QPoint at, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseRelease(W(), Qt::LeftButton, mods, at);
        Pump();
    }
    void Click(QPoint at, Qt::KeyboardModifiers mods = {}) {
        Press(at, mods);
        Release(at, mods);
    }
    // A press, a move through each point, the release at the last.
    void Stroke(const std::vector<QPoint>& points, Qt::KeyboardModifiers mods = {}) {
        // Points must not be empty. The loop starts at the first point again, so {a, b} gives
        // press a, move a, move b, release b.
        Press(points.front(), mods);
        for (const QPoint& p : points)
            Move(p, mods);
        Release(points.back(), mods);
    }
    void KeyOnGraph(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        ::SetFocus(view_->m_hWnd);
        QTest::keyClick(W(), key, mods);
        Pump();
    }
    // Posted to the tempo window's own host, not to the main window as in Open; the command runs
    // inside Pump.
    void Tool(UINT command) {
        ::PostMessageW(view_->GetFrame()->GetHostWindow()->m_hWnd, WM_COMMAND, command, 0);
        Pump();
    }
    void Command(UINT command) { Tool(command); }
    // Repaints the whole window before reading, so the colour shows the current state. Coordinates
    // are relative to the window's client area.
    COLORREF Pixel(CWnd* wnd, int x, int y) {
        ::InvalidateRect(wnd->m_hWnd, nullptr, TRUE);
        ::UpdateWindow(wnd->m_hWnd);
        HDC dc = ::GetDC(wnd->m_hWnd);
        const COLORREF c = ::GetPixel(dc, x, y);
        ::ReleaseDC(wnd->m_hWnd, dc);
        return c;
    }
    // The pixels of one column, top to bottom, from a single paint.
    std::vector<COLORREF> Column(CWnd* wnd, int x, int rows) {
        ::InvalidateRect(wnd->m_hWnd, nullptr, TRUE);
        ::UpdateWindow(wnd->m_hWnd);
        HDC dc = ::GetDC(wnd->m_hWnd);
        std::vector<COLORREF> out;
        // The index in the result is the row: out[0] is the top pixel, and the last is rows - 1.
        for (int y = 0; y < rows; ++y)
            out.push_back(::GetPixel(dc, x, y));
        ::ReleaseDC(wnd->m_hWnd, dc);
        return out;
    }
    int UndoCount() { return doc_->GetUndoHistory()->GetCount(); }
    // Sent as a keystroke, so it relies on the command rows installed in SetUp.
    void Undo() { Key(Qt::Key_Z, Qt::ControlModifier); }
    void Redo() { Key(Qt::Key_Y, Qt::ControlModifier); }
    std::pair<std::int32_t, std::int32_t> Selection() {
        // Both start at zero, so the result is defined even if the view writes neither.
        std::int32_t from = 0, thru = 0;
        view_->GetSelectionTicks(&from, &thru);
        return {from, thru};
    }

    TempoColours colours_;
    CQuorvaneDoc* doc_ = nullptr;
    // Not owned, set by Open and not cleared when the window closes; open a window again before
    // using the helpers after that.
    CTempoView* view_ = nullptr;
};

}  // namespace tempo_test

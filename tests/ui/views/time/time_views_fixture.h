// The markers, meter/key and big time views in the program: the application and main frame, a
// new project made by Ctrl+N, its markers and meter changes, the View commands opening the
// views, and real mouse and key input into their windows through the window layer's queue.
#pragma once

#include "tests/ui/shell/program_frame_fixture.h"

#include <QTest>

#include <cstdint>
#include <string>
#include <vector>

#include "model/seq/seq.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"
#include "model/undo/undo_history.h"
#include "platform/ui/gdi.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "tests/ui/commands/dialog_input.h"
#include "model/undo/undo_services.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/journal_factory.h"
#include "ui/commands/selection.h"
#include "ui/commands/selection_holder.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/app_view.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/view_frames.h"
#include "ui/views/time/big_time_view.h"
#include "ui/views/time/markers_view.h"
#include "ui/views/time/meter_key_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace time_views_test {

constexpr std::int64_t kTvQuarter = std::int64_t{960} << 16;

// A colour table whose entries differ, so that pixels tell what was drawn.
class TvColours final : public IScreenColorTable {
public:
    COLORREF GetColorFromTable(int index) override {
        if (index == CMarkersView::kColorBackground)
            return RGB(200, 210, 220);
        return RGB((index * 37) % 256, (index * 91) % 256, 128);
    }
};

class TimeViewsTest : public shell_doc_test::ProgramFrameTest {
protected:
    CQuorvaneAppParts Parts() override { return {}; }
    void SetUp() override {
        ProgramFrameTest::SetUp();
        SetScreenColorTable(&colours_);
        SetSelectionHolderFactory(&GetSelectionHolders());
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        SetChangeJournalFactory(&ChangeJournalFactory());
        if (GetDisplayFonts().avgCharWidth <= 0)
            quorvane_->CreateDisplayFonts(8, 0, 700, nullptr, nullptr);
        ASSERT_TRUE(RegisterTrackViewType());
        ASSERT_TRUE(RegisterMarkersViewType());
        ASSERT_TRUE(RegisterMeterKeyViewType());
        ASSERT_TRUE(RegisterBigTimeViewType());
        ASSERT_TRUE(RegisterAppViewFactories());
        GetMarkersViewFactory()->SetDefaultHost(GUID_NULL);
        ::MoveWindow(main_->m_hWnd, 0, 0, 1100, 800, TRUE);
    }
    void TearDown() override {
        shell::SetTransportPlaying(FALSE);
        ClosePrintPreview();
        ProgramFrameTest::TearDown();
        SetDocCommandRowsInstaller(nullptr);
        SetChangeJournalFactory(nullptr);
        ClearAppViewFactories();
        GetMarkersViewFactory()->SetDefaultHost(GUID_NULL);
        GetMeterKeyViewFactory()->SetDefaultHost(GUID_NULL);
        GetBigTimeViewFactory()->SetDefaultHost(GUID_NULL);
        SetScreenColorTable(nullptr);
    }

    void NewProject() {
        Key(Qt::Key_N, Qt::ControlModifier);
        ASSERT_EQ(Tmpl()->GetDocuments().size(), 1u);
        doc = dynamic_cast<CQuorvaneMFCDoc*>(Tmpl()->GetDocuments().front());
        ASSERT_NE(doc, nullptr);
        seq = doc->GetSeq();
        markers = seq->GetMarkerMap();
    }
    // A marker at a whole tick (musical, or locked to SMPTE frames).
    void AddMarker(std::int32_t tick, const char16_t* name, bool locked = false) {
        CMarker m;
        m.name = CString(name);
        m.kind = locked ? CMarker::kSmpteLocked : CMarker::kMusical;
        markers->SetMarkerTime(&m, CXTime(seq->GetTimeServer(), std::int64_t{tick} << 16));
        markers->AddMarker(m);
    }
    // Command 32826 as the View menu sends it; the project's markers view.
    CMarkersView* OpenMarkers() {
        ::PostMessageW(main_->m_hWnd, WM_COMMAND, ID_VIEW_MARKERS, 0);
        Pump();
        CMarkersView* found = nullptr;
        for (CView* v : doc->GetViews())
            if (auto* m = dynamic_cast<CMarkersView*>(v))
                found = m;
        if (found) {
            ::MoveWindow(found->GetParentFrame()->m_hWnd, 0, 0, 800, 400, TRUE);
            Pump();
        }
        return found;
    }
    // Opens a view by its command; the project's view of that class, sized 600 x 400.
    template <typename View>
    View* OpenView(UINT command) {
        ::PostMessageW(main_->m_hWnd, WM_COMMAND, command, 0);
        Pump();
        View* found = nullptr;
        for (CView* v : doc->GetViews())
            if (auto* m = dynamic_cast<View*>(v))
                found = m;
        if (found) {
            ::MoveWindow(found->GetParentFrame()->m_hWnd, 0, 0, 600, 400, TRUE);
            Pump();
        }
        return found;
    }
    int CountViews(UINT command) {
        int n = 0;
        for (CView* v : doc->GetViews())
            if (auto* a = dynamic_cast<CAppView*>(v); a && a->GetViewCommandId() == static_cast<int>(command))
                ++n;
        return n;
    }
    static QWidget* WidgetOf(CWnd* w) { return platform::ui::qt::widgetOf(w->m_hWnd); }
    // A click on a row of a list (row height L), with modifiers.
    void ClickRow(CWnd* list, int row, Qt::KeyboardModifiers mods = {}) {
        const int l = time_views::LineHeight();
        QTest::mouseClick(WidgetOf(list), Qt::LeftButton, mods, QPoint(20, row * l + l / 2));
        Pump();
    }
    // The first click's press and release, then the second click.
    void DoubleClickRow(CWnd* list, int row) {
        const int l = time_views::LineHeight();
        QTest::mouseClick(WidgetOf(list), Qt::LeftButton, {}, QPoint(20, row * l + l / 2));
        QTest::mouseDClick(WidgetOf(list), Qt::LeftButton, {}, QPoint(20, row * l + l / 2));
        Pump();
    }
    void KeyIn(CWnd* window, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        ::SetFocus(window->m_hWnd);
        QTest::keyClick(WidgetOf(window), key, mods);
        Pump();
    }
    // Undo and redo by their keys on the main window.
    void UndoKey() { Key(Qt::Key_Z, Qt::ControlModifier); }
    void RedoKey() { Key(Qt::Key_Y, Qt::ControlModifier); }
    BOOL Enabled(CWnd* view, UINT command) {
        CCanDoCmdUI probe;
        CWnd* frame = view->GetParentFrame();
        return probe.IsCommandEnabled(command, frame ? frame : view);
    }
    std::int64_t From() { return doc->GetSelection()->GetFrom().GetTicks64(); }
    std::int64_t Thru() { return doc->GetSelection()->GetThru().GetTicks64(); }
    std::int64_t TicksOf(int i) { return markers->GetMarkerTicks(*markers->GetMarker(i)); }

    // The window's pixels as painted into its back buffer.
    static std::vector<COLORREF> Picture(CWnd* wnd, RECT* size) {
        wnd->Invalidate(TRUE);
        wnd->UpdateWindow();
        RECT client{};
        wnd->GetClientRect(&client);
        *size = client;
        HDC dc = ::GetDC(wnd->m_hWnd);
        std::vector<COLORREF> out;
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x)
                out.push_back(::GetPixel(dc, x, y) & 0xFFFFFF);
        ::ReleaseDC(wnd->m_hWnd, dc);
        return out;
    }
    // Pixels of a colour inside [x0, x1) x [y0, y1) of a picture.
    static int CountColour(const std::vector<COLORREF>& px, const RECT& size, RECT box, COLORREF colour) {
        int n = 0;
        for (int y = std::max<LONG>(0, box.top); y < std::min(size.bottom, box.bottom); ++y)
            for (int x = std::max<LONG>(0, box.left); x < std::min(size.right, box.right); ++x)
                n += px[static_cast<std::size_t>(y) * size.right + x] == (colour & 0xFFFFFF);
        return n;
    }

    TvColours colours_;
    CQuorvaneMFCDoc* doc = nullptr;
    CSeq* seq = nullptr;
    CMarkerMap* markers = nullptr;
};

}  // namespace time_views_test

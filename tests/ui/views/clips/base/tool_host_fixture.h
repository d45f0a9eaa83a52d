// The tools under test: a small host view (a framework view with the tool-view mixin) as the pane
// of a real splitter in a top-level window (offscreen), over a project document with tracks 1 to
// 3. The host lays out fixed rows (height, track or folder id, lanes), paints a known pattern,
// hands its mouse messages to its tools the way the hosts do (ascending identifiers, the first
// that consumes stops the walk, its own handling only when none did) and to a CTool when it has
// one, keeps the mouse position, resets auto-scroll at presses and auto-scrolls while a drag runs.
// Its ruler converts at 10 pixels a quarter note and snaps to its amount. Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "platform/system/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/splitter.h"
#include "platform/ui/window.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/clip_streams.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_ruler.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_pump.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/base/mouse_tool.h"
#include "ui/views/clips/base/tool.h"
#include "ui/views/clips/base/tool_view.h"
#include "ui/views/clips/base/tool_view_owner.h"

namespace tool_host_test {

// Mouse and key events sent to the host's widget arrive as window messages, which the host offers
// to its tools before doing anything itself. Tests then read what was recorded along the way:
// counters, lists of times and rows, and painted pixels. Times carry ticks above 16 fractional
// bits, 960 ticks to a quarter note, so code converting between the two shifts by 16. The fixture
// builds the document and tracks first, then the windows, and takes them down in the reverse order
// because the view side refers to the document.
inline constexpr std::int64_t kQuarter = std::int64_t{960} << 16;
inline constexpr COLORREF kHostBack = RGB(40, 90, 160);
inline constexpr COLORREF kHostStripe = RGB(230, 200, 20);

// A document with nothing behind its services: tools get null for the undo history, the selection
// and the envelope manager, and notifications are dropped, so no test can observe them here.
class ToolDoc final : public CQuorvaneDoc {
public:
    CUndoHistory* GetUndoHistory() override { return nullptr; }
    CSelection* GetSelection() override { return nullptr; }
    IEnvelopeManager* GetEnvelopeManager() override { return nullptr; }
    void Notify(void*, std::int32_t, std::intptr_t) override {}
    void MarkModified() override {}
    void OnSelectionChanged(void*) override {}
    HACCEL GetAcceleratorTable() override { return nullptr; }
};

// Converts exactly (pixels over the scale, rounded) and snaps to multiples of its amount while
// snapping is on.
class SnappingRuler final : public vexil_test::FakeTimeRuler {
public:
    // At 10 pixels a quarter note, pixel 5 gives 480 ticks, returned as 480 << 16.
    std::int64_t PixelToTime(int x) override { return std::llround(x / GetScale()); }
    std::int64_t SnapTime(std::int64_t t, BOOL force) override {
        // Force overrides a switched-off snap but not the amount: below 2 ticks the time comes
        // back unchanged either way.
        if (!(snapOn || force) || snapAmount < 2)
            return t;
        const std::int64_t unit = std::int64_t{snapAmount} << 16;
        // Rounds down for negative times too, where plain division would round towards zero. With
        // a 480-tick unit, -100 ticks gives -480.
        const std::int64_t down = t >= 0 ? t / unit * unit : -((-t + unit - 1) / unit * unit);
        // An exact half goes up: with a 480-tick unit, 240 becomes 480 and 239 becomes 0. For -100
        // the distance from -480 is 380, so it snaps to 0.
        return t - down >= unit / 2 ? down + unit : down;
    }
    // Logs each tick it is asked about, so a test can check where a tool looked up the step. Zero
    // stands for no snapping.
    std::int32_t GetSnapStepAt(std::int32_t tick) override {
        steppedAt.push_back(tick);
        return snapOn && snapAmount >= 2 ? snapAmount : 0;
    }
    std::vector<std::int32_t> steppedAt;
};

// The two counts are set separately, so a test can give the owner hidden rows without changing the
// host's own layout.
class OwnerRows final : public IToolOwnerView {
public:
    int GetRowCount(BOOL all) override { return all ? rows : visible; }
    int rows = 0;
    int visible = 0;
};

class TimeReadout final : public IToolViewFrame {
public:
    void ShowCursorTimeTip(std::int64_t time) override { shown.push_back(time); }
    std::vector<std::int64_t> shown;
};

// One row of the host: its height, its track or folder identifier (-1 none) and its lanes.
struct HostRow {
    int height;
    std::int32_t id;
    // Values below 1 are treated as a single lane by both GetRowRect and HitTestRow.
    int lanes;
};

class ToolHost : public CView, public CToolView {
public:
    ~ToolHost() override {
        for (CMouseTool* tool : tools)
            delete tool;  // through the base, as the hosts do
    }

    IToolViewFrame* GetFrame() override { return &readout; }
    void DeselectEnvelopePoints() override {}
    // A negative lane, or a row with one lane, gives the whole row. Rows past the end are laid out
    // 18 pixels high, so with the fixture's rows (120 pixels in total) row 5 starts at 138.
    RECT GetRowRect(int row, int lane) override {
        const int top = RowTopAny(row);
        const int height = row >= 0 && row < Count() ? rows[static_cast<std::size_t>(row)].height : 18;
        const int lanes = row >= 0 && row < Count() ? std::max(rows[static_cast<std::size_t>(row)].lanes, 1) : 1;
        if (lane >= 0 && lanes > 1) {
            // In the fixture's first row, 40 pixels high with two lanes, lane 1 covers 20 up to
            // 40.
            const int laneTop = top + height * lane / lanes;
            return RECT{0, laneTop, m_rcClient.right, laneTop + height / lanes};
        }
        return RECT{0, top, m_rcClient.right, top + height};
    }
    CTrack* TrackFromPoint(int, int) override { return nullptr; }
    CShapeCache* GetShapeCache(int, CStream*) override { return nullptr; }
    BOOL GetRowItem(int, std::vector<CShapeCache*>**, RECT*) override { return FALSE; }
    const RECT* GetStreamRect(CStream*) override { return nullptr; }
    std::int64_t XToSamples(int) override { return 0; }
    int SamplesToX(std::int64_t) override { return 0; }
    int TicksToPixels(std::int32_t ticks) override { return m_pRuler ? m_pRuler->TickToPixel(ticks) : 0; }
    // The shift drops the fraction of a tick. Without a ruler the answer is 0, as in
    // TicksToPixels.
    void PixelsToTicks(std::int32_t* ticks, int pixels) override {
        if (ticks)
            *ticks = m_pRuler ? static_cast<std::int32_t>(m_pRuler->PixelToTime(pixels) >> 16) : 0;
    }
    double YToValue(int, int, int) override { return 0.0; }
    int ValueToY(int, double, int) override { return 0; }
    // Stops at the last row, where RowTopAny goes on in steps of 18: for 6 with the fixture's rows
    // this gives 120 and RowTopAny 156.
    int RowsToPixels(int count) override {
        int total = 0;
        for (int i = 0; i < count && i < Count(); ++i)
            total += rows[static_cast<std::size_t>(i)].height;
        return total;
    }
    // Returns 0 on a row and 1 below the last one, in which case lane and lowerHalf are left
    // untouched. Points above the top count as the first row, and each output may be null.
    int HitTestRow(int y, int* row, int* lane, BOOL* lowerHalf) override {
        y = std::max(y, 0);
        int top = 0;
        for (int i = 0; i < Count(); ++i) {
            const HostRow& r = rows[static_cast<std::size_t>(i)];
            if (y < top + r.height) {
                const int lanes = std::max(r.lanes, 1);
                const int l = (y - top) * lanes / r.height;
                if (row)
                    *row = i;
                if (lane)
                    *lane = l;
                // The half is that of the lane, not of the row. At y 25 in the fixture's first row
                // the lane is 25 * 2 / 40 = 1, its middle is (20 + 40) / 2 = 30, and the point is
                // in the upper half.
                if (lowerHalf)
                    *lowerHalf = y >= top + (r.height * l / lanes + r.height * (l + 1) / lanes) / 2;
                return 0;
            }
            top += r.height;
        }
        // Continues with the same 18-pixel rows as GetRowRect: y 140 in the fixture is 20 below
        // the end, which gives row 4 + 1 = 5.
        if (row)
            *row = Count() + (y - top) / 18;
        return 1;
    }
    // Unlike GetRowRect, gives -1 for a row outside the list instead of extrapolating.
    int GetRowTop(int row) override { return row >= 0 && row < Count() ? RowTopAny(row) : -1; }
    int GetRowHeight(int row) override {
        return row >= 0 && row < Count() ? rows[static_cast<std::size_t>(row)].height : 0;
    }
    // No row is ever hidden in this layout, so visible indices and rows are the same numbers.
    int RowToVisibleIndex(int row) override { return row; }
    int VisibleIndexToRow(int index) override { return index; }
    int GetLayoutRowCount() override { return Count(); }
    int GetRowOfTrack(std::int32_t id) override {
        for (int i = 0; i < Count(); ++i)
            if (rows[static_cast<std::size_t>(i)].id == id)
                return i;
        return -1;
    }
    std::int32_t GetRowTrackId(int row, BOOL* isFolder) override {
        if (isFolder)
            *isFolder = FALSE;
        return row >= 0 && row < Count() ? rows[static_cast<std::size_t>(row)].id : -1;
    }
    void InvalidateRowTimes(int, std::int32_t, std::int32_t, const RECT*, const RECT*) override {}
    void InvalidateRow(int row, const RECT*) override { invalidatedRows.push_back(row); }
    void RememberSelection() override {}
    void SetAltDrag() override { m_bAltDrag = 1; }
    void AdjustBand(SelectionRange*) override {}
    void FitBandToPoint(SelectionRange*, POINT) override {}
    BOOL RepaintRowWhileScrolling() override { return repaintWhileScrolling; }

    // The splitter's line scrolls: a quarter note sideways, a row up or down.
    BOOL OnScroll(UINT code, UINT, BOOL doScroll) override {
        // The low byte carries the sideways code and the next byte the vertical one, so one call
        // can scroll both ways.
        const UINT horizontal = code & 0xFF;
        const UINT vertical = (code >> 8) & 0xFF;
        // Only a question whether scrolling is possible: answered yes, with nothing moved or
        // recorded.
        if (!doScroll)
            return TRUE;
        // The origin stops at time zero. The row count below has no limit and may go negative,
        // since it only records steps and the row layout does not use it.
        if (horizontal == SB_LINELEFT)
            m_tOrigin = std::max<std::int64_t>(m_tOrigin - kQuarter, 0);
        else if (horizontal == SB_LINERIGHT)
            m_tOrigin += kQuarter;
        if (vertical == SB_LINEUP)
            --rowScroll;
        else if (vertical == SB_LINEDOWN)
            ++rowScroll;
        // This is the time of the message being handled, not the current clock, so the gaps
        // between entries show the pace of the scrolling.
        scrollTimes.push_back(::GetMessageTime());
        return TRUE;
    }

    int Count() const { return static_cast<int>(rows.size()); }
    int RowTopAny(int row) const {
        int top = 0;
        for (int i = 0; i < row; ++i)
            top += i < Count() ? rows[static_cast<std::size_t>(i)].height : 18;
        return top;
    }

    std::vector<HostRow> rows;
    // Nothing sorts this list: Offer walks it as filled, so tests must add tools in order. Each
    // must come from new, and the destructor deletes it.
    std::vector<CMouseTool*> tools;  // owned, by ascending identifier
    CTool* tool = nullptr;            // not owned
    TimeReadout readout;
    BOOL repaintWhileScrolling = FALSE;
    // Off by default, so a plain drag near an edge leaves the origin and the row count alone.
    bool autoScrollOnDrag = false;
    int autoScrollMargin = 20;
    int rowScroll = 0;
    // Counts presses, double clicks and moves that no mouse tool consumed. Releases are not
    // counted.
    int ownHandling = 0;
    std::vector<DWORD> scrollTimes;
    std::vector<int> invalidatedRows;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The casts keep the sign: during a capture the pointer can be left of or above the client
        // area, and -5 would otherwise read as 65531.
        const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        const UINT flags = static_cast<UINT>(wParam);
        switch (message) {
            case WM_PAINT: {
                CPaintDC dc(this);
                RECT client{};
                GetClientRect(&client);
                dc.FillSolidRect(&client, kHostBack);
                // Stripes cover columns 0 to 2, 7 to 9 and so on. A sideways shift shows up in the
                // pixels unless it is a multiple of 7.
                for (int x = 0; x < client.right; x += 7) {
                    const RECT stripe{x, 0, x + 3, client.bottom};
                    dc.FillSolidRect(&stripe, kHostStripe);
                }
                return 0;
            }
            case WM_SIZE:
                // GetRowRect takes its right edge from this rectangle, so it has to follow each
                // resize.
                GetClientRect(&m_rcClient);
                break;
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
                ResetAutoScroll();
                // Captured before the tools see the press, so moves and the release still arrive
                // when the drag leaves the window.
                if (message == WM_LBUTTONDOWN)
                    ::SetCapture(GetSafeHwnd());
                if (Offer(message, flags, point))
                    return 0;
                ++ownHandling;
                return 0;
            case WM_MOUSEMOVE:
                // Stored before the walk, so a tool that reads the position from the view gets the
                // one for this move.
                m_ptMouse = point;
                if (Offer(message, flags, point))
                    return 0;
                ++ownHandling;
                // Reached only when no mouse tool consumed the move, so a consuming tool also
                // stops the auto-scroll.
                if (autoScrollOnDrag && (flags & MK_LBUTTON))
                    AutoScroll(this, point, TRUE, FALSE, autoScrollMargin);
                return 0;
            case WM_LBUTTONUP:
            case WM_RBUTTONUP:
                Offer(message, flags, point);
                // With a CTool attached, the host leaves the capture alone on release.
                if (message == WM_LBUTTONUP && ::GetCapture() == GetSafeHwnd() && !tool)
                    ::ReleaseCapture();
                return 0;
            default:
                break;
        }
        return CView::WindowProc(message, wParam, lParam);
    }

private:
    // The walk of the hosts: the tools first (ascending identifiers, the first that consumes
    // stops it), then the CTool; TRUE when a tool consumed the message.
    bool Offer(UINT message, UINT flags, POINT point) {
        // Inactive tools are skipped. The vector must not change during the walk, so a handler
        // must not add or remove tools.
        for (CMouseTool* t : tools) {
            if (!t->IsActive())
                continue;
            BOOL consumed = FALSE;
            switch (message) {
                case WM_LBUTTONDOWN: consumed = t->OnLButtonDown(this, flags, point); break;
                case WM_RBUTTONDOWN: consumed = t->OnRButtonDown(this, flags, point); break;
                case WM_LBUTTONDBLCLK: consumed = t->OnLButtonDblClk(this, flags, point); break;
                case WM_MOUSEMOVE: consumed = t->OnMouseMove(this, flags, point); break;
                // A release gives no answer, so it reaches every active tool and the CTool as
                // well.
                case WM_LBUTTONUP: t->OnLButtonUp(this, flags, point); break;
                default: break;
            }
            if (consumed)
                return true;
        }
        // Runs only when no mouse tool consumed the message. The CTool itself never counts as
        // consuming, so the host's own handling still follows.
        if (tool) {
            switch (message) {
                case WM_LBUTTONDOWN: tool->OnLButtonDown(this, flags, point); break;
                case WM_RBUTTONDOWN: tool->OnRButtonDown(this, flags, point); break;
                case WM_LBUTTONDBLCLK: tool->OnLButtonDblClk(this, flags, point); break;
                case WM_MOUSEMOVE: tool->OnMouseMove(this, flags, point); break;
                case WM_LBUTTONUP: tool->OnLButtonUp(this, flags, point); break;
                case WM_RBUTTONUP: tool->OnRButtonUp(this, flags, point); break;
                default: break;
            }
        }
        return false;
    }
};

// A mouse tool that records what reached it and consumes presses when told to.
class ProbeTool final : public CMouseTool {
public:
    // The optional counter goes up when the tool is deleted, so it must outlive the tool.
    ProbeTool(std::int32_t id, CQuorvaneDoc* doc, CToolView* view, int* destroyed = nullptr)
        : CMouseTool(id, nullptr, doc, view), destroyed_(destroyed) {}
    ~ProbeTool() override {
        if (destroyed_)
            ++*destroyed_;
    }
    BOOL OnLButtonDown(CWnd* view, UINT flags, POINT point) override {
        // The base handling runs first and its answer is dropped; the flag alone decides whether
        // the walk stops here.
        CMouseTool::OnLButtonDown(view, flags, point);
        ++presses;
        return consumePresses;
    }
    BOOL OnMouseMove(CWnd* view, UINT flags, POINT point) override {
        CMouseTool::OnMouseMove(view, flags, point);
        ++moves;
        // Never consumes a move, so later tools and the host's auto-scroll still get their turn.
        return FALSE;
    }
    bool consumePresses = false;
    int presses = 0;
    int moves = 0;
    using CMouseTool::IsOverNonTrackRow;

private:
    int* destroyed_;
};

inline void pumpHost() {
    vexil_test::pumpUi();
}

class ToolHostTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        // Set before the document is created, so it is in place for anything the document requests
        // from the factory.
        factory.defaultAutomationDoc = &automationDoc;
        doc = std::make_unique<ToolDoc>();
        ASSERT_NE(doc->GetSeq(), nullptr);
        for (const std::int32_t id : {1, 2, 3}) {
            ASSERT_NE(CTrack::CreateTrack(doc->GetSeq(), id, 0, 1), nullptr);
            // The fake's topology is filled by hand with the same identifiers, to keep it in step
            // with the tracks just created.
            factory.last->topology.tracks.push_back(id);
        }
        ASSERT_TRUE(top.CreateEx(0, nullptr, u"tool host", WS_POPUP | WS_VISIBLE, RECT{0, 0, 320, 200}, nullptr, 0));
        ASSERT_TRUE(splitter.CreateStatic(&top, 1, 1));
        host = new ToolHost;
        // Rows: track 1 in two lanes, track 2, a folder (id 900), track 3.
        host->rows = {{40, 1, 2}, {30, 2, 1}, {20, 900, 1}, {30, 3, 1}};
        // Copied once: a test that changes the host's rows must also update these counts.
        owner.rows = owner.visible = host->Count();
        // The owner and the ruler are attached before Create, because creating a window can
        // already deliver messages to it.
        host->m_pOwnerView = &owner;
        host->m_pRuler = &ruler;
        ASSERT_TRUE(host->Create(nullptr, u"host", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 180}, &splitter,
                                 CSplitterWnd::IdFromRowCol(0, 0)));
        RECT r;
        top.GetClientRect(&r);
        splitter.MoveWindow(0, 0, r.right, r.bottom, TRUE);
        // The splitter now gives the pane its final size, replacing the 300 by 180 passed to
        // Create, so the client rectangle is read again afterwards.
        splitter.RecalcLayout();
        host->GetClientRect(&host->m_rcClient);
        pumpHost();
    }
    void TearDown() override {
        // Null when a failed assertion ended SetUp before the host was made.
        if (host)
            host->DestroyWindow();
        top.DestroyWindow();
        pumpHost();
        // Released only after the windows are gone and the queue is drained, since the host's
        // tools may hold pointers to the document and its tracks.
        doc.reset();
        vexil_test::UiAppTest::TearDown();
    }

    CTrack* Track(std::int32_t id) { return doc->GetTrackById(id); }
    CXTime T(std::int64_t ticks) { return CXTime(doc->GetSeq()->GetTimeServer(), ticks << 16); }
    // A clip stream on a track over [start, start + length) ticks, in a layer when given one.
    CStream* Clip(std::int32_t trackId, std::int64_t start, std::int64_t length, int layer = -1) {
        CStream* s = CStream::CreateStream(Track(trackId), 0, CStream::kTrackStream);
        EXPECT_NE(s, nullptr);
        s->SetOffset(T(start));
        s->SetLength(T(length), 0);
        vexil_test::AttachNewClip(s, layer);
        return s;
    }
    // Needs a stream that already has its clip, as those made by Clip do.
    static void Lock(CStream* s) { s->GetClipPtr()->SetFlags(CClip::kFrozen, CClip::kFrozen); }

    QWidget* Widget() { return platform::ui::qt::widgetOf(host->GetSafeHwnd()); }
    // Points are in the host's client coordinates. Pumping before returning lets a test check the
    // outcome straight after the call.
    void Press(QPoint at, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(Widget(), button, mods, at);
        pumpHost();
    }
    void Move(QPoint at) {
        QTest::mouseMove(Widget(), at);
        pumpHost();
    }
    void Release(QPoint at, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseRelease(Widget(), button, mods, at);
        pumpHost();
    }
    // A move carrying modifier keys, as the toolkit delivers it (always delivered, even to the
    // point where the pointer already is).
    void MoveWith(QPoint at, Qt::KeyboardModifiers mods, Qt::MouseButtons held = Qt::NoButton) {
        QWidget* w = Widget();
        // A move has no button of its own, hence NoButton; a drag must name the buttons that are
        // down in held.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, held, mods);
        QApplication::sendEvent(w, &move);
        pumpHost();
    }
    void AltDown() {
        QTest::keyPress(Widget(), Qt::Key_Alt, Qt::AltModifier);
        pumpHost();
    }
    void AltUp() {
        QTest::keyRelease(Widget(), Qt::Key_Alt);
        pumpHost();
    }
    // The painted pixel at a client point of the host.
    COLORREF Pixel(int x, int y) {
        HDC dc = ::GetDC(host->GetSafeHwnd());
        const COLORREF c = ::GetPixel(dc, x, y);
        ::ReleaseDC(host->GetSafeHwnd(), dc);
        return c;
    }
    // Row by row, so point (x, y) is at y * width + x. Two snapshots can be compared only if the
    // client size stayed the same.
    std::vector<COLORREF> Pixels() {
        std::vector<COLORREF> out;
        HDC dc = ::GetDC(host->GetSafeHwnd());
        for (int y = 0; y < host->m_rcClient.bottom; ++y)
            for (int x = 0; x < host->m_rcClient.right; ++x)
                out.push_back(::GetPixel(dc, x, y));
        ::ReleaseDC(host->GetSafeHwnd(), dc);
        return out;
    }

    // Declared before the factory and the engine, which keep its address: members are destroyed in
    // reverse order, so it outlives them.
    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    vexil_test::FakeSeqEngineState engine{&journal};
    std::unique_ptr<ToolDoc> doc;
    SnappingRuler ruler;
    OwnerRows owner;
    CWnd top;
    CSplitterWnd splitter;
    ToolHost* host = nullptr;
};

}  // namespace tool_host_test

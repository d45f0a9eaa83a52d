// The track view strips under test: a project document over a real project of four tracks, a
// strip-hosting view of track rows in a real splitter of a top-level window (offscreen), a strip
// kind with a name control, the size buttons and one body control bound through a fake widget
// connection whose group records punches, painted in known colours. Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/com/memory_stream.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/splitter.h"
#include "platform/ui/window.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/fake_param_group.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_widget_connection.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_pump.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_base_view.h"
#include "ui/views/track/tv_control.h"
#include "ui/views/track/tv_name_controls.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_view.h"

namespace strip_test {

// Colours the test strip paints, to find strips in the view's pixels.
inline constexpr COLORREF kHeaderColour = RGB(10, 200, 30);
inline constexpr COLORREF kBodyColour = RGB(200, 30, 180);
inline constexpr GUID kFaderKind = platform::com::guidOf("D9549631-7A75-4C7A-8F4B-FE9FA6D5007F");

// The project document of the strips: the shell's document over its own project, with the
// selection, hints and undo history the strips do not use answered plainly.
class StripDoc final : public CQuorvaneDoc {
public:
    CUndoHistory* GetUndoHistory() override { return history; }
    CUndoHistory* history = nullptr;  // not owned; none unless a test gives one
    CSelection* GetSelection() override { return selection; }
    CSelection* selection = nullptr;  // not owned
    IEnvelopeManager* GetEnvelopeManager() override { return nullptr; }
    void Notify(void*, std::int32_t hint, std::intptr_t argument) override {
        UpdateAllViews(nullptr, hint, reinterpret_cast<CObject*>(argument));
    }
    void MarkModified() override { SetModifiedFlag(TRUE); }
    void OnSelectionChanged(void*) override {}
    HACCEL GetAcceleratorTable() override { return nullptr; }
};

// A continuous control of 0..127 in the strip's body.
class TestFader final : public CTVControl {
public:
    TestFader(CNWControlSite* site, CTVStripBase* strip) : CTVControl(site, strip) { m_capabilities = 7; }
    void Draw(CDC* dc) override { dc->FillSolidRect(&m_rect, RGB(0, 0, 255)); }
    // The punches the connection reports, in order.
    HRESULT OnPunch(BOOL in) override {
        punches.push_back(in);
        return CTVControl::OnPunch(in);
    }
    std::vector<BOOL> punches;
    // A drag moves the value one step per pixel upwards.
    void OnMouseMove(UINT flags, POINT* point) override {
        if (GetField(kNWStateDrag) != 0)
            SetValue(GetValue() + (m_ptLast.y - point->y), TRUE);
        CTVControl::OnMouseMove(flags, point);
    }
};

// A two-state button that counts its clicks.
class TestButton final : public CTVButtonControl {
public:
    using CTVButtonControl::CTVButtonControl;
    void OnClick() override { ++clicks; }
    int clicks = 0;
};

class TestStrip final : public CTVStripBase {
public:
    TestStrip(std::int32_t id, CTVBaseView* view, CQuorvaneDoc* doc) : CTVStripBase(id, view, doc) {
        name = new CTVNameControl(this, this);
        AddControl(name, TRUE, FALSE);
        fader = new TestFader(this, this);
        const SIZE faderSize{40, 16};
        fader->SetSize(&faderSize, FALSE);
        const POINT faderAt{4, 26};
        fader->SetPosition(&faderAt, FALSE);
        AddControl(fader, TRUE, FALSE);
        SetNameWidth(-1);
    }
    void GetContainerGuid(GUID* out) override { *out = CONTAINER_TRACK; }
    void LoadWidgetOrder() override {
        ReadWidgetOrder(u"Audio Widgets", 4, {kWidgetVolume, kWidgetPan, kWidgetTrim, kWidgetFx});
    }
    CTVNameControl* GetNameControl() override { return name; }
    void LayoutHeader() override {
        const int cx = m_client.right;
        const POINT maxAt{cx - 18, 2}, minAt{cx - 36, 2};
        m_maximize->SetPosition(&maxAt, FALSE);
        m_minimize->SetPosition(&minAt, FALSE);
        SIZE size;
        name->GetSize(&size);
        const SIZE nameSize{std::min<int>(size.cx, minAt.x - 4), 14};
        name->SetSize(&nameSize, FALSE);
        const POINT nameAt{2, 2};
        name->SetPosition(&nameAt, FALSE);
        m_topHit = RECT{cx / 2, 0, cx / 2 + 10, 8};
    }
    void SetMeter(CNWMeterCtrl* meter) { m_meters[0] = meter; }
    void SetAlt(BOOL on) { m_altNameLayout = on; }
    void SetKind(int kind) { SetStripKind(kind); }
    // The strip's control factory, when a test gives one (control kind, index).
    std::function<CNWControl*(const GUID&, int)> factory;
    CNWControl* CreateControl(const GUID* kind, CNWControlSite*, int index) override {
        return factory ? factory(*kind, index) : nullptr;
    }
    // The menus controls handed to the strip to fill (control, flags, menu).
    struct ControlMenu {
        CNWControl* control;
        UINT flags;
        HMENU menu;
    };
    std::vector<ControlMenu> controlMenus;
    void OnControlContextMenu(CNWControl* control, UINT flags, HMENU menu) override {
        controlMenus.push_back({control, flags, menu});
    }

    CTVNameControl* name;
    TestFader* fader;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_PAINT) {
            CPaintDC dc(this);
            dc.FillSolidRect(&m_header, kHeaderColour);
            const RECT body{0, kHeaderHeight, m_client.right, m_client.bottom};
            if (body.bottom > body.top)
                dc.FillSolidRect(&body, kBodyColour);
            DrawHeaderControls(&dc, &m_client);
            DrawBodyControls(&dc, &m_client);
            DrawFocusMark(&dc);
            return 0;
        }
        return CTVStripBase::WindowProc(message, wParam, lParam);
    }
};

// A pane of track strips: one strip per row, stacked from the top row down.
class TestStripView final : public CTrackView {
public:
    void Build(CQuorvaneDoc* doc) {
        DestroyAllStrips();
        const int rows = GetRowCount(TRUE);
        for (int row = 0; row < rows; ++row) {
            std::int32_t id = -1, at = row;
            doc->GetSeq()->GetFolderColl()->RowToItem(&id, &at, nullptr);
            auto* strip = new TestStrip(id, this, doc);
            strip->Create(nullptr, u"strip", WS_CHILD, RECT{0, 0, 200, kMinimizedStripHeight}, this,
                          static_cast<UINT>(100 + row));
            AddStrip(strip);
        }
        m_stripsReady = TRUE;
        LayoutStrips(TRUE, 0, FALSE, FALSE);
    }
    void LayoutStrips(BOOL, int, BOOL, BOOL) override {
        ++layouts;
        RECT client{};
        GetClientRect(&client);
        int y = 0;
        int visible = 0;
        for (std::size_t i = 0; i < m_strips.size(); ++i) {
            CStripSizeInfo info;
            if (!m_manager || FAILED(m_manager->GetRowState(0, static_cast<int>(i), &info)))
                continue;
            TestStrip* strip = static_cast<TestStrip*>(m_strips[i]);
            const bool shown = !info.IsHidden() && strip->IsStripVisible() && visible++ >= m_topRow;
            if (!shown) {
                strip->ShowWindow(SW_HIDE);
                continue;
            }
            strip->SetStripSizeState(SIZE{client.right, info.height}, info.sizeState);
            strip->MoveWindow(0, y, client.right, info.height, TRUE);
            strip->ShowWindow(SW_SHOW);
            y += info.height;
        }
        UpdateOnScreenFlags();
    }
    void ApplyHeightToAllStrips(int, int height, CTVStripBase*) override {
        for (int row = 0; row < GetRowCount(TRUE); ++row)
            m_manager->SetRowHeight(0, row, height, kStripUserSized);
    }
    void ApplyStripVisibility(const std::vector<std::int32_t>&) override {}
    void ScrollByRows(int rows) override { scrolled += rows; }
    void SetTopRow(int row) override { m_topRow = std::max(0, row); }
    void OnTimer(std::uint32_t) override {
        if (TryMeterTick())
            ++ticks;
    }
    void BeginStripDrag(CTVStripBase* strip, int, int) override { drags.push_back(strip); }
    TestStrip* Strip(int i) { return static_cast<TestStrip*>(m_strips[static_cast<std::size_t>(i)]); }

    int layouts = 0;
    int scrolled = 0;
    std::atomic<int> ticks{0};
    std::vector<CTVStripBase*> drags;
    // The commands the strips sent to the pane; with `keepCommands` they stop here instead of
    // running (a test of what the strips send, not of what the pane does with it).
    std::vector<UINT> commands;
    bool keepCommands = false;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_LBUTTONUP) {
            EndStripResize(static_cast<UINT>(wParam));
            return 0;
        }
        if (message == WM_COMMAND) {
            commands.push_back(LOWORD(wParam));
            if (keepCommands)
                return 0;
        }
        return CTVBaseView::WindowProc(message, wParam, lParam);
    }
};

// A memory file holding bytes, read from the start.
struct MemFile {
    explicit MemFile(const std::vector<std::uint8_t>& bytes = {}) {
        platform::com::CreateMemoryStream(bytes, stream.GetAddressOf());
        file = std::make_unique<CFile>(stream.Get());
    }
    std::vector<std::uint8_t> Bytes() {
        std::vector<std::uint8_t> out;
        platform::com::GetMemoryStreamBytes(stream.Get(), &out);
        return out;
    }
    std::int64_t Position() { return file->Seek(0); }
    platform::com::ComPtr<IStream> stream;
    std::unique_ptr<CFile> file;
};

inline void PutWord(std::vector<std::uint8_t>& v, std::uint32_t w) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
}

// A modal step that triggers the item `item` of the open popup whose first item is `first`,
// noting first whether the item was checked.
inline vexil_test::ModalStep chooseStripMenuItem(QString first, QString item, bool* wasChecked = nullptr) {
    return [first, item, wasChecked] {
        QMenu* menu = vexil_test::menuStartingWith(first);
        if (!menu)
            return false;
        for (QAction* a : menu->actions())
            if (a->text() == item) {
                if (wasChecked)
                    *wasChecked = a->isChecked();
                menu->setActiveAction(a);
                a->trigger();
            }
        return true;
    };
}

inline void stripPump() {
    vexil_test::pumpUi();
}

class StripViewTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        factory.defaultAutomationDoc = ProjectAutomation();
        doc = std::make_unique<StripDoc>();
        ASSERT_NE(doc->GetSeq(), nullptr);
        for (const std::int32_t id : {1, 2, 3, 4}) {
            ASSERT_NE(CTrack::CreateTrack(doc->GetSeq(), id, 0, 1), nullptr);
            factory.last->topology.tracks.push_back(id);
        }
        ASSERT_EQ(doc->GetSeq()->GetFolderColl()->RebuildLayout(), S_OK);
        manager.SetDocument(doc.get());
        ASSERT_EQ(manager.SyncStrips(0), S_OK);
        ASSERT_TRUE(top.CreateEx(0, nullptr, u"track view", WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 240},
                                 nullptr, 0));
        ASSERT_TRUE(splitter.CreateStatic(&top, 1, 1));
        view = new TestStripView;
        view->SetStateManager(&manager);
        ASSERT_TRUE(view->Create(nullptr, u"strips", WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 200}, &splitter,
                                 CSplitterWnd::IdFromRowCol(0, 0)));
        doc->AddView(view);
        RECT r;
        top.GetClientRect(&r);
        splitter.MoveWindow(0, 0, r.right, r.bottom, TRUE);
        splitter.RecalcLayout();
        view->Build(doc.get());
        if (PaintOnSetUp())
            stripPump();
    }
    // The automation document the project's audio document hands out.
    virtual IAutomationDoc* ProjectAutomation() { return &automationDoc; }
    // The stress suite paints nothing: Qt's text drawing runs threads of its own that the
    // thread checker cannot see into.
    virtual bool PaintOnSetUp() { return true; }
    void TearDown() override {
        if (view) {
            doc->RemoveView(view);
            view->DestroyWindow();
        }
        top.DestroyWindow();
        stripPump();
        doc.reset();
        vexil_test::UiAppTest::TearDown();
    }

    QWidget* Widget(CWnd* w) { return platform::ui::qt::widgetOf(w->GetSafeHwnd()); }
    int Height(int row) {
        CStripSizeInfo info;
        EXPECT_EQ(manager.GetRowState(0, row, &info), S_OK);
        return info.height;
    }
    int State(int row) {
        CStripSizeInfo info;
        EXPECT_EQ(manager.GetRowState(0, row, &info), S_OK);
        return info.sizeState;
    }
    // The view's painted pixel at a point of its client area.
    COLORREF ViewPixel(int x, int y) {
        stripPump();
        POINT p{x, y};
        ::ClientToScreen(view->GetSafeHwnd(), &p);
        CWnd* owner = view;
        for (TestStrip* s : Strips()) {
            RECT r;
            if (!s->IsWindowVisible())
                continue;
            s->GetWindowRect(&r);
            if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom)
                owner = s;
        }
        ::ScreenToClient(owner->GetSafeHwnd(), &p);
        HDC dc = ::GetDC(owner->GetSafeHwnd());
        const COLORREF c = ::GetPixel(dc, p.x, p.y);
        ::ReleaseDC(owner->GetSafeHwnd(), dc);
        return c;
    }
    std::vector<TestStrip*> Strips() {
        std::vector<TestStrip*> out;
        for (CTVStripBase* s : view->GetStrips())
            out.push_back(static_cast<TestStrip*>(s));
        return out;
    }
    // Mouse input on a strip's window, in its client coordinates.
    void Press(CWnd* w, QPoint at, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(Widget(w), Qt::LeftButton, mods, at);
        stripPump();
    }
    void Move(CWnd* w, QPoint at) {
        QTest::mouseMove(Widget(w), at);
        stripPump();
    }
    void Release(CWnd* w, QPoint at, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseRelease(Widget(w), Qt::LeftButton, mods, at);
        stripPump();
    }
    // A press and a release in the middle of one of the strip's controls.
    void ClickControl(CWnd* strip, CNWControl* control) {
        const RECT& r = control->GetRect();
        const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Press(strip, at);
        Release(strip, at);
    }
    // A press, moves and a release sent where the window holding the capture gets them.
    void DragFrom(CWnd* w, QPoint from, std::initializer_list<int> dys, Qt::KeyboardModifiers mods = {}) {
        Press(w, from, mods);
        QWidget* target = Widget(w);
        for (int dy : dys) {
            QTest::mouseMove(target, from + QPoint(0, dy));
            stripPump();
        }
        QTest::mouseRelease(target, Qt::LeftButton, mods, from + QPoint(0, dys.size() ? *(dys.end() - 1) : 0));
        stripPump();
    }

    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    vexil_test::FakeSeqEngineState engine{&journal};
    std::unique_ptr<StripDoc> doc;
    CTVStateManager manager;
    CWnd top;
    CSplitterWnd splitter;
    TestStripView* view = nullptr;
};

}  // namespace strip_test

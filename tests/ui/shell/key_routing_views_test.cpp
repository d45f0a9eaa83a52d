// Key presses in the views of project documents, through the real window layer and the
// application's pre-translation: a view's own binding context comes first and the global one
// after it; a view key bound to a disabled command beeps and goes no further; the application's
// accelerators reach views that do not take their keys themselves; a floating frame's keys never
// reach the main window's accelerators; Ctrl+Tab cycles through child and floating frames; a
// help window takes its keys unchanged.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/accelerators.h"
#include "platform/ui/input.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "platform/ui/window_props.h"
#include "tests/ui/shell/quiet_startup_log.h"
#include "tests/ui/shell/view_types_fixture.h"
#include "ui/shell/key_bindings.h"
#include "ui/shell/key_routing.h"
#include "ui/shell/key_tables.h"
#include "ui/framework/views/window_instances.h"
#include "ui/shell/quorvane_app.h"

namespace {

using namespace view_types_test;
using shell::CKeyBindings;
namespace keys = shell::keys;

// Commands only the test's main window answers: one through its own accelerators (F9), one
// through the application's (F8).
constexpr UINT kFrameKeyCommand = 50011;
constexpr UINT kAppKeyCommand = 50012;

class CountingMainFrame : public CMDIFrameWnd {
public:
    CountingMainFrame() {
        onCommand(kFrameKeyCommand, [this] { ++frameKeys; });
        onCommand(kAppKeyCommand, [this] { ++appKeys; });
    }
    int frameKeys = 0;
    int appKeys = 0;
};

class RoutedViewsTest : public ViewTypesTest {
protected:
    std::unique_ptr<CWinApp> MakeApplication() override {
        return std::make_unique<CQuorvaneApp>(log_, CQuorvaneAppParts{});
    }
    CMDIFrameWnd* MakeMainFrame() override {
        auto* frame = new CountingMainFrame;
        return frame->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr) ? frame : nullptr;
    }
    void SetUp() override {
        ViewTypesTest::SetUp();
        App().AddDocTemplate(Tmpl());
        const ACCEL frameKeys[] = {{FVIRTKEY, VK_F1 + 8, static_cast<WORD>(kFrameKeyCommand)}};
        const ACCEL appKeys[] = {{FVIRTKEY, VK_F1 + 7, static_cast<WORD>(kAppKeyCommand)}};
        main_->SetAccelerators(CreateAcceleratorTableW(frameKeys, 1));
        App().m_hAccelApp = CreateAcceleratorTableW(appKeys, 1);
    }
    void TearDown() override {
        if (HACCEL table = main_->GetAccelerators()) DestroyAcceleratorTable(table);
        main_->SetAccelerators(nullptr);
        DestroyAcceleratorTable(std::exchange(App().m_hAccelApp, nullptr));
        ViewTypesTest::TearDown();
    }
    CQuorvaneApp& App() { return static_cast<CQuorvaneApp&>(*app_); }
    CountingMainFrame& Main() { return static_cast<CountingMainFrame&>(*main_); }

    // Binds a key (flags as the key table has them) in a context to a target, or to a command.
    void BindTarget(UINT context, BYTE flags, WORD key, std::uint32_t target) {
        const int pos = keys::KeyPositionOf(keys::KeyCodeOf(flags, key));
        ASSERT_GE(pos, 0);
        CKeyBindings::BINDSET* set = App().GetKeyBindings().SetOf(context);
        ASSERT_NE(set, nullptr) << context;
        (*set)[static_cast<std::size_t>(CKeyBindings::kMidiTargets + pos)] = target;
    }
    void Bind(UINT context, BYTE flags, WORD key, UINT command) {
        const int index = keys::CommandIndexFromId(static_cast<int>(command));
        ASSERT_GT(index, 0) << command;
        BindTarget(context, flags, key, static_cast<std::uint32_t>(index));
    }
    static void Focus(CAppView* view) {
        CFrameWnd* frame = FrameOf(view);
        if (auto* child = dynamic_cast<CMDIChildWnd*>(frame)) child->MDIActivate();
        else ::SetActiveWindow(frame->m_hWnd);
        ::SetFocus(view->GetViewWnd()->m_hWnd);
        shell_test::pump();
    }
    static void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(platform::ui::qt::widgetOf(GetFocus()), key, mods);
        shell_test::pump();
    }
    // Views of a type in the document.
    static int Count(CDocument* doc, UINT command) {
        int n = 0;
        for (CAppView* v : ViewsOf(doc)) n += v->GetViewCommandId() == static_cast<int>(command) ? 1 : 0;
        return n;
    }

    shell_test::QuietStartupLog log_;
};

TEST_F(RoutedViewsTest, TheViewsContextComesFirstThenTheGlobalOneAndADisabledViewKeyStopsThere) {
    CQuorvaneMFCDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    CAppView* view = OpenAppView(doc, kCommandP, TRUE);
    ASSERT_NE(view, nullptr);
    Bind(kCommandP, 0x03, 0x74, kCommandC);            // F5 in the view's context opens the C type
    Bind(0, 0x03, 0x74, kCommandN);                    // F5 globally opens the N type
    Bind(0, 0x0B, 'M', kCommandN);                     // Ctrl+M only globally
    Bind(kCommandP, 0x0B, 'D', ID_VIEW_PIANO_ROLL);    // disabled: the project has no track
    Bind(0, 0x0B, 'D', kCommandN);
    Focus(view);

    const unsigned beeps = platform::ui::beepCount();
    Press(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1) << "the disabled command beeps";
    EXPECT_EQ(Count(doc, kCommandN), 0) << "and the global binding of the key is not asked";

    Press(Qt::Key_F5);
    EXPECT_EQ(Count(doc, kCommandC), 1) << "the view's own binding wins";
    EXPECT_EQ(Count(doc, kCommandN), 0);

    Focus(view);
    Press(Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(Count(doc, kCommandN), 1) << "a global-only key works in the view";

    // A key nothing binds, and modifiers alone, beep nowhere.
    Focus(view);
    Press(Qt::Key_Shift, Qt::ShiftModifier);
    Press(Qt::Key_Control, Qt::ControlModifier);
    Press(Qt::Key_Alt, Qt::AltModifier);
    Press(Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
}

TEST_F(RoutedViewsTest, FloatingFramesKeepTheirKeysFromTheMainWindowsAccelerators) {
    CQuorvaneMFCDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    CAppView* docked = OpenAppView(doc, kCommandP, FALSE);
    FactoryP().SetDefaultHost(kFloatingHostGuid);
    CAppView* floating = OpenAppView(doc, kCommandP, FALSE);
    ASSERT_TRUE(docked && floating);
    ASSERT_NE(dynamic_cast<CFloatingFrame*>(FrameOf(floating)), nullptr);
    ASSERT_EQ(::GetParent(FrameOf(floating)->m_hWnd), main_->m_hWnd) << "the main window owns it";

    Focus(docked);
    Press(Qt::Key_F9);
    Press(Qt::Key_F8);
    EXPECT_EQ(Main().frameKeys, 1) << "a child frame's keys reach the main window's accelerators";
    EXPECT_EQ(Main().appKeys, 1) << "and the application's";

    Focus(floating);
    Press(Qt::Key_F9);
    EXPECT_EQ(Main().frameKeys, 1) << "not from a floating frame";
    Press(Qt::Key_F8);
    EXPECT_EQ(Main().appKeys, 2) << "the application's accelerators still apply";

    // A view that takes its keys itself gets them before the application's accelerators.
    ViewsHandleKeys() = true;
    Focus(docked);
    Press(Qt::Key_F8);
    EXPECT_EQ(Main().appKeys, 2);
    Press(Qt::Key_F9);
    EXPECT_EQ(Main().frameKeys, 2) << "the frames' own accelerators are left as they are";
    ViewsHandleKeys() = false;

    // Ctrl+F4 still closes the floating frame with the focus.
    const HWND floatingFrame = FrameOf(floating)->m_hWnd;
    Focus(floating);
    Press(Qt::Key_F4, Qt::ControlModifier);
    EXPECT_FALSE(::IsWindow(floatingFrame));
    EXPECT_TRUE(::IsWindow(FrameOf(docked)->m_hWnd));
}

TEST_F(RoutedViewsTest, CtrlTabCyclesThroughChildAndFloatingFramesOfEveryDocument) {
    CQuorvaneMFCDoc* first = NewDoc();
    CQuorvaneMFCDoc* second = NewDoc();
    ASSERT_TRUE(first && second);
    // The new projects' placeholder panes are views without app views; they take part too.
    CAppView* a = OpenAppView(first, kCommandP, FALSE);
    FactoryP().SetDefaultHost(kFloatingHostGuid);
    CAppView* b = OpenAppView(first, kCommandP, FALSE);
    FactoryP().SetDefaultHost(GUID_NULL);
    CAppView* c = OpenAppView(second, kCommandP, FALSE);
    ASSERT_TRUE(a && b && c);
    // Only app views are left, so that the order is the three views'.
    for (CDocument* doc : {static_cast<CDocument*>(first), static_cast<CDocument*>(second)})
        for (CView* v : std::vector<CView*>(doc->GetViews()))
            if (!dynamic_cast<CAppView*>(v)) v->GetParentFrame()->DestroyWindow();
    shell_test::pump();
    ASSERT_EQ(ViewsOf(first).size() + ViewsOf(second).size(), 3u);
    // A view of the first document in a floating frame embedded in a's frame (as the console's
    // inspector sits in the track view) is no frame of its own.
    auto* embedded = new CFloatingFrame;
    ASSERT_TRUE(embedded->CreateEx(0, nullptr, u"inspector", WS_CHILD | WS_VISIBLE, RECT{0, 0, 60, 60},
                                   FrameOf(a), 0));
    auto* inner = new CView;
    ASSERT_TRUE(inner->CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 50}, embedded, 0));
    first->AddView(inner);

    Focus(a);
    Press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(GetActiveWindow(), FrameOf(b)->m_hWnd) << "the floating frame comes next";
    ::SetFocus(b->GetViewWnd()->m_hWnd);
    Press(Qt::Key_F6, Qt::ControlModifier);
    EXPECT_EQ(main_->MDIGetActive(), FrameOf(c)) << "then the other document's child";
    EXPECT_EQ(GetFocus(), c->GetViewWnd()->m_hWnd);
    Press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(main_->MDIGetActive(), FrameOf(a)) << "from the last frame to the first";
    EXPECT_EQ(GetFocus(), a->GetViewWnd()->m_hWnd);
    Press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(main_->MDIGetActive(), FrameOf(c)) << "and back from the first to the last";
    first->RemoveView(inner);
    embedded->DestroyWindow();
    shell_test::pump();
}

TEST_F(RoutedViewsTest, AHelpWindowTakesItsKeysUnchanged) {
    static const ATOM help = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"hh parent";
        return RegisterClassW(&wc);
    }();
    ASSERT_NE(help, 0);
    // Ctrl+M globally opens the N type, while a project is active.
    CQuorvaneMFCDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    Bind(0, 0x0B, 'M', kCommandN);
    const HWND window = CreateWindowExW(0, u"hh parent", u"help", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                        main_->m_hWnd, nullptr, nullptr, nullptr);
    const HWND pane = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, window, nullptr,
                                      nullptr, nullptr);
    ASSERT_TRUE(window && pane);
    EXPECT_TRUE(shell::IsInHelpWindow(pane));
    EXPECT_FALSE(shell::IsInHelpWindow(main_->m_hWnd));
    ::SetActiveWindow(window);
    ::SetFocus(pane);
    shell_test::pump();
    Press(Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(Count(doc, kCommandN), 0) << "no binding sees a key of the help window";
    DestroyWindow(window);
    ::SetActiveWindow(main_->m_hWnd);
    ::SetFocus(main_->m_hWnd);
    shell_test::pump();
    Press(Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(Count(doc, kCommandN), 1) << "elsewhere the same key reaches the bindings";
}

// Keys bound to a window layout or a control panel load the file from the configured folder of
// its kind: the layout replaces the open views ("OnLoadCloseOld" on), the panel joins them.
TEST_F(RoutedViewsTest, KeysBoundToALayoutOrAPanelLoadItFromTheFolderOfItsKind) {
    const std::filesystem::path layouts = dir_ / "layouts";
    const std::filesystem::path panels = dir_ / "panels";
    std::filesystem::create_directories(layouts);
    std::filesystem::create_directories(panels);
    App().GetUserFolder(CQuorvaneApp::kLayoutFolder).SetPath(Wide(layouts).c_str(), FALSE);
    App().GetUserFolder(CQuorvaneApp::kPanelFolder).SetPath(Wide(panels).c_str(), FALSE);
    SetOnLoadCloseOld(TRUE);
    CQuorvaneMFCDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    // Each file holds a C view; each lies only in its own folder.
    CAppView* c = OpenAppView(doc, kCommandC, TRUE);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(SaveWindowLayout(doc, CString(Wide(layouts / "Mix.QuorvaneWindowLayout").c_str()), 1));
    ASSERT_TRUE(SaveWindowLayout(doc, CString(Wide(panels / "Desk.QuorvanePanelvox").c_str()), 1));
    BindTarget(0, 0x0B, 'L', CKeyBindings::MakeFileTarget(CKeyBindings::kKindLayout, GlobalAddAtomW(u"Mix")));
    BindTarget(0, 0x0B, 'K', CKeyBindings::MakeFileTarget(CKeyBindings::kKindPanel, GlobalAddAtomW(u"Desk")));

    struct Case {
        Qt::Key key;
        int pViewsAfter;
    };
    for (const Case k : {Case{Qt::Key_L, 0}, Case{Qt::Key_K, 1}}) {
        SCOPED_TRACE(k.key == Qt::Key_L ? "layout" : "panel");
        // A P view open and no C view.
        CAppView* p = OpenAppView(doc, kCommandP, FALSE);
        ASSERT_NE(p, nullptr);
        for (CAppView* v : ViewsOf(doc))
            if (v->GetViewCommandId() == static_cast<int>(kCommandC)) FrameOf(v)->DestroyWindow();
        shell_test::pump();
        ASSERT_EQ(Count(doc, kCommandC), 0);
        const int pViews = Count(doc, kCommandP);
        Focus(p);
        Press(k.key, Qt::ControlModifier);
        EXPECT_EQ(Count(doc, kCommandC), 1) << "the file's view came";
        EXPECT_EQ(Count(doc, kCommandP), k.pViewsAfter ? pViews : 0);
    }
}

// A plug-in's property window (an app view of the type registered under the effect-properties
// key) sees its keys before the bindings; any other view gets them after.
TEST_F(RoutedViewsTest, APropertyWindowSeesItsKeysBeforeTheBindings) {
    CQuorvaneMFCDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    auto* view = dynamic_cast<TestView<'C'>*>(OpenAppView(doc, kCommandC, TRUE));
    ASSERT_NE(view, nullptr);
    Bind(kCommandC, 0x03, 0x74, kCommandN);  // F5 in the C type's context opens the N type
    ViewsTakeKeys() = true;
    EXPECT_FALSE(shell::IsInEffectPropsFrame(view->m_hWnd));
    Focus(view);
    Press(Qt::Key_F5);
    EXPECT_EQ(Count(doc, kCommandN), 1) << "the binding first";
    EXPECT_EQ(view->keysTaken, 0);

    ASSERT_TRUE(RegisterAppViewFactory(kEffectPropsViewKey, &FactoryC()));
    EXPECT_TRUE(shell::IsInEffectPropsFrame(view->m_hWnd));
    EXPECT_FALSE(shell::IsInEffectPropsFrame(main_->m_hWnd));
    for (CAppView* v : ViewsOf(doc))
        if (v->GetViewCommandId() == static_cast<int>(kCommandN)) FrameOf(v)->DestroyWindow();
    shell_test::pump();
    Focus(view);
    Press(Qt::Key_F5);
    EXPECT_EQ(view->keysTaken, 1) << "the property window first";
    EXPECT_EQ(Count(doc, kCommandN), 0);
    ViewsTakeKeys() = false;
    Press(Qt::Key_F5);
    EXPECT_EQ(Count(doc, kCommandN), 1) << "a key it leaves goes on to the bindings";
}

}  // namespace

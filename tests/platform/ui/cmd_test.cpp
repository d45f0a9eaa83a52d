// CWnd-shaped objects: handlers by message, command routing through view, document, frame and
// application, command-UI passes, reflected notifications, the application's pump and idle time.
#include <gtest/gtest.h>

#include "platform/ui/doc_view.h"
#include "platform/ui/win_app.h"
#include "tests/platform/ui/ui_test_util.h"

using namespace vexil_test;

namespace {

class Framework : public WindowTest {};

constexpr UINT kViewCmd = 100, kDocCmd = 101, kFrameCmd = 102, kAppCmd = 103, kNobodyCmd = 104, kShared = 105,
               kDisabledCmd = 106;

// Handlers keep a reference to the Log they are given, so it must outlive every object that writes
// to it. Fixture declares it first, which makes it the last member destroyed.
struct Log {
    std::vector<std::string> lines;
};

// Handles kShared just as TestFrame does, but logs different words, so the log shows which of the
// two the routing reached first.
class TestDoc : public CDocument {
public:
    explicit TestDoc(Log& log) {
        onCommand(kDocCmd, [&log] { log.lines.push_back("doc"); });
        onCommand(kShared, [&log] { log.lines.push_back("doc shared"); });
    }
};

// The destructor writes through alive_, so the referenced bool must live longer than the view,
// which deletes itself when its window goes.
class TestView : public CView {
public:
    TestView(Log& log, bool& alive) : alive_(alive) {
        alive_ = true;
        onCommand(kViewCmd, [&log] { log.lines.push_back("view"); });
        // kDisabledCmd gets both an update handler that disables it and a real command handler. If
        // the command path ignored the update handler, "disabled ran" would appear in the log.
        onUpdateCommandUI(kDisabledCmd, [](CCmdUI* ui) { ui->Enable(FALSE); });
        onCommand(kDisabledCmd, [&log] { log.lines.push_back("disabled ran"); });
    }
    ~TestView() override { alive_ = false; }

private:
    bool& alive_;
};

class TestFrame : public CFrameWnd {
public:
    explicit TestFrame(Log& log) {
        onCommand(kFrameCmd, [&log] { log.lines.push_back("frame"); });
        onCommand(kShared, [&log] { log.lines.push_back("frame shared"); });
    }
};

class TestApp : public CWinApp {
public:
    explicit TestApp(Log& log) {
        onCommand(kAppCmd, [&log] { log.lines.push_back("app"); });
    }
    bool quitOnIdle = false;
    std::vector<LONG> idleCounts;
    // Notes the count before the base class does its idle work and returns the base's answer,
    // which tells the pump whether to call again with the next count. With quitOnIdle set, the
    // call with count 1 posts quit code 4, and Run() then hands that code back.
    BOOL OnIdle(LONG lCount) override {
        idleCounts.push_back(lCount);
        if (quitOnIdle && lCount == 1) PostQuitMessage(4);
        return CWinApp::OnIdle(lCount);
    }
};

// A bar-like child that asks its frame, at idle time, which of its commands are available.
class StateBar : public CWnd {
public:
    // Collects the answer of an update pass in a field instead of changing a menu item or a
    // control. enabled starts as TRUE, so it turns FALSE just when somebody calls Enable(FALSE).
    // Setting m_bEnableChanged records that the state has been decided, as MFC's own CCmdUI does.
    struct ItemUI : CCmdUI {
        BOOL enabled = TRUE;
        void Enable(BOOL on) override {
            enabled = on;
            m_bEnableChanged = TRUE;
        }
    };
    std::vector<UINT> ids;
    std::map<UINT, BOOL> state;
    StateBar() {
        onMessage(WM_IDLEUPDATECMDUI, [this](WPARAM, LPARAM) -> LRESULT {
            for (UINT id : ids) {
                ItemUI ui;
                ui.m_nID = id;
                // The frame is the target, so the question takes the same route as a command sent
                // to the frame. The TRUE asks for items without a handler to be disabled, which is
                // why kNobodyCmd ends up FALSE although nobody calls Enable for it.
                ui.DoUpdate(GetParentFrame(), TRUE);
                state[id] = ui.enabled;
            }
            return 0;
        });
    }
};

// Builds a frame with an active view, a document and an application wired together for routing.
// Log, application and document are members, while frame and view live on the heap. The
// destructor's body runs before the members die, so closing windows can still reach them.
struct Fixture {
    Log log;
    bool viewAlive = false;
    TestApp app{log};
    TestFrame* frame = new TestFrame(log);
    TestView* view = new TestView(log, viewAlive);
    TestDoc doc{log};
    Fixture() {
        frame->CreateEx(0, nullptr, u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0);
        view->CreateEx(0, nullptr, u"view", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 200}, frame, 1);
        view->SetDocument(&doc);
        frame->SetActiveView(view);
        app.m_pMainWnd = frame;
        // The member's own initializer ran before the frame had a window, so the real handle is
        // stored here. The destructor tests this copy and never touches the frame pointer, which
        // may already be dangling if the window was destroyed earlier.
        frameHwnd = frame->m_hWnd;
    }
    ~Fixture() {
        // The frame and its view delete themselves with their windows.
        if (IsWindow(frameHwnd)) DestroyWindow(frameHwnd);
    }
    HWND frameHwnd = frame->m_hWnd;
};

TEST_F(Framework, CommandsRouteThroughViewDocumentFrameAndApplication) {
    Fixture f;
    ASSERT_NE(f.frame->m_hWnd, nullptr);
    for (UINT id : {kViewCmd, kDocCmd, kFrameCmd, kAppCmd, kNobodyCmd, kShared}) {
        // A zero lParam and a zero high word mean no control sent this, so it is treated as a menu
        // command and goes through the routing chain.
        f.frame->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<int>(id), 0), 0);
    }
    // Six commands leave five lines: kNobodyCmd finds no handler, and kShared stops at the
    // document, so "frame shared" is missing.
    EXPECT_EQ(f.log.lines, (std::vector<std::string>{"view", "doc", "frame", "app", "doc shared"}))
        << "the document comes before the frame";
}

TEST_F(Framework, UpdatePassesEnableWhatHasAHandlerAndDisabledCommandsNeverRun) {
    Fixture f;
    auto* bar = new StateBar;
    bar->ids = {kViewCmd, kAppCmd, kNobodyCmd, kDisabledCmd};
    bar->CreateEx(0, nullptr, u"bar", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 20}, f.frame, 2);
    // Calling OnIdle(0) directly runs the update pass without the pump. The bar is a child of the
    // main window and has its state map filled when the call returns.
    f.app.OnIdle(0);
    EXPECT_TRUE(bar->state[kViewCmd]);
    EXPECT_TRUE(bar->state[kAppCmd]);
    EXPECT_FALSE(bar->state[kNobodyCmd]) << "no handler anywhere";
    EXPECT_FALSE(bar->state[kDisabledCmd]) << "its update handler disables it";
    // Sent straight to the frame, with no greyed menu in between, so the refusal has to come from
    // the command path itself.
    f.frame->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<int>(kDisabledCmd), 0), 0);
    EXPECT_TRUE(f.log.lines.empty()) << "a disabled command does not run";
    // A plain CWnd does not delete itself with its window as the frame and the view do, so the
    // test frees the bar, while its parent still exists.
    delete bar;
}

// A control whose parent handles one notification and which handles another itself.
class Control : public CWnd {
public:
    explicit Control(Log& log) {
        onReflectCommand(7, [&log] {
            log.lines.push_back("control reflected");
            return TRUE;
        });
        onReflectNotify(9, [&log](NMHDR*, LRESULT* r) {
            log.lines.push_back("control notify");
            *r = 11;
            return TRUE;
        });
    }
};

// Also handles code 7 from control 50, which the control claims by returning TRUE. "parent got 7"
// in the log would mean that the reflected answer did not stop the notification.
class Parent : public CWnd {
public:
    explicit Parent(Log& log) {
        onControl(8, 50, [&log] { log.lines.push_back("parent got 8"); });
        onControl(7, 50, [&log] { log.lines.push_back("parent got 7"); });
        onNotify(10, 50, [&log](NMHDR*, LRESULT* r) {
            log.lines.push_back("parent notify");
            *r = 12;
        });
        // The default procedure answers 0 for WM_USER, so sending 5 gives 5 + 0 = 5.
        onMessage(WM_USER, [this](WPARAM w, LPARAM) -> LRESULT { return static_cast<LRESULT>(w) + Default(); });
    }
};

TEST_F(Framework, ReflectedNotificationsGoToTheControlFirst) {
    Log log;
    Parent parent(log);
    Control control(log);
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"p", WS_OVERLAPPED, RECT{0, 0, 100, 100}, nullptr, 0));
    ASSERT_TRUE(control.Create(nullptr, u"c", WS_VISIBLE, RECT{0, 0, 10, 10}, &parent, 50));
    auto ctl = reinterpret_cast<LPARAM>(control.m_hWnd);
    // The low word is the control's id, the high word the notification code, and lParam the
    // control's window, which marks this as a notification rather than a menu command.
    parent.SendMessage(WM_COMMAND, MAKEWPARAM(50, 7), ctl);
    parent.SendMessage(WM_COMMAND, MAKEWPARAM(50, 8), ctl);
    NMHDR toControl{control.m_hWnd, 50, 9};
    NMHDR toParent{control.m_hWnd, 50, 10};
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 50, reinterpret_cast<LPARAM>(&toControl)), 11);
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 50, reinterpret_cast<LPARAM>(&toParent)), 12);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"control reflected", "parent got 8", "control notify", "parent notify"}));
    EXPECT_EQ(parent.SendMessage(WM_USER, 5, 0), 5) << "Default() runs the default procedure";
    EXPECT_EQ(CWnd::FromHandlePermanent(control.m_hWnd), &control);
}

TEST_F(Framework, DestroyInOwnHandlerDeletesTheObjectOnlyAfterTheHandler) {
    Fixture f;
    std::vector<std::string> order;
    // A view deletes itself once its window is destroyed. Here that happens inside one of its own
    // handlers, which then still writes to a member, so deletion has to wait until the handler has
    // returned.
    struct SelfDestroying : CView {
        std::vector<std::string>& order;
        int touched = 0;
        explicit SelfDestroying(std::vector<std::string>& o) : order(o) {
            onMessage(WM_USER, [this](WPARAM, LPARAM) -> LRESULT {
                DestroyWindow();
                ++touched;  // the object is still alive here
                order.push_back(touched == 1 ? "handler end" : "bad");
                return 0;
            });
        }
        ~SelfDestroying() override { order.push_back("deleted"); }
    };
    auto* v = new SelfDestroying(order);
    v->CreateEx(0, nullptr, u"v", WS_CHILD, RECT{0, 0, 10, 10}, f.frame, 3);
    // The handle is copied now because v is gone after the message and v->m_hWnd may no longer be
    // read.
    HWND h = v->m_hWnd;
    ::SendMessageW(h, WM_USER, 0, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"handler end", "deleted"}));
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(Framework, RunPumpsTranslatesIdlesAndEndsOnQuit) {
    Fixture f;
    struct Filter : CWnd {
        int seen = 0;
        // Returning TRUE swallows the message: it is counted here and never dispatched to the
        // window it was posted to.
        BOOL PreTranslateMessage(MSG* m) override {
            if (m->message == WM_USER + 1) {
                ++seen;
                return TRUE;
            }
            return FALSE;
        }
    };
    // The main window filters a message meant for its view.
    Filter filter;
    filter.SubclassWindow(makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 10, 10}));
    f.app.m_pMainWnd = &filter;
    ASSERT_NE(filter.m_hWnd, nullptr);
    HWND target = makeWindow(WS_CHILD, RECT{0, 0, 5, 5}, filter.m_hWnd, 1);
    ASSERT_NE(target, nullptr);
    // Drops the messages of window creation, so the counts below cover Run() alone.
    recorded().clear();
    ASSERT_TRUE(PostMessageW(target, WM_USER + 1, 0, 0));
    ASSERT_TRUE(PostMessageW(target, WM_USER + 2, 0, 0));
    f.app.quitOnIdle = true;
    // Run handles the two posted messages, idles with count 0, which sends the update pass, and
    // then with count 1, which posts the quit. One update message per window shows that the second
    // idle call sends none.
    EXPECT_EQ(f.app.Run(), 4);
    EXPECT_EQ(filter.seen, 1);
    EXPECT_EQ(messagesOf(target, {WM_USER + 1, WM_USER + 2}), std::vector<UINT>{WM_USER + 2});
    EXPECT_EQ(f.app.idleCounts, (std::vector<LONG>{0, 1})) << "idle work until OnIdle wants no more";
    EXPECT_EQ(messagesOf(filter.m_hWnd, {WM_IDLEUPDATECMDUI}).size(), 1u);
    EXPECT_EQ(messagesOf(target, {WM_IDLEUPDATECMDUI}).size(), 1u) << "descendants get the update pass too";
    // filter is a local and dies before f, so both the application and the window must let go of
    // it first.
    f.app.m_pMainWnd = f.frame;
    filter.UnsubclassWindow();
}

TEST_F(Framework, TemporaryObjectsForForeignWindowsLiveUntilIdle) {
    Log log;
    TestApp app(log);
    HWND plain = makeWindow(WS_OVERLAPPED, RECT{0, 0, 10, 10});
    CWnd* temp = CWnd::FromHandle(plain);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(temp, CWnd::FromHandle(plain));
    EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
    temp->SetWindowText(u"via temp");
    EXPECT_EQ(platform::ui::windowText(plain), u"via temp");
    // Idle count 1 is the step that frees temporary objects, so temp must not be used from here
    // on; only the window handle is still good.
    app.OnIdle(1);
    EXPECT_TRUE(IsWindow(plain)) << "freeing the temporary object leaves the window alone";
}

}  // namespace

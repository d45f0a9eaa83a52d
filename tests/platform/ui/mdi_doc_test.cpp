// Documents, views and frames made through a document template, the MDI client's activation,
// restore, maximise and destroy, the modal state of a frame and the recent-file list.

#include <gtest/gtest.h>

#include <QTest>

#include <string>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/mdi.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/menu.h"
#include "platform/ui/recent_files.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "tests/support/ui_app_fixture.h"

namespace {

struct MdUpdate {
    CView* sender;
    LPARAM hint;
};

class MdView : public CView {
public:
    MdView() {
        onMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM) -> LRESULT {
            ++presses;
            return 0;
        });
    }
    int presses = 0;
    void OnInitialUpdate() override { ++initialUpdates; }
    void OnUpdate(CView* sender, LPARAM hint, CObject*) override { updates.push_back({sender, hint}); }
    void OnActivateView(BOOL activate, CView*, CView*) override { activations.push_back(activate != FALSE); }
    int initialUpdates = 0;
    std::vector<MdUpdate> updates;
    std::vector<bool> activations;
};

// A child frame that answers WM_MOUSEACTIVATE with a chosen value and counts the questions.
LRESULT g_mouseActivateAnswer = MA_ACTIVATE;
int g_mouseActivateAsked = 0;
class MdAnsweringChild : public CMDIChildWnd {
public:
    MdAnsweringChild() {
        onMessage(WM_MOUSEACTIVATE, [](WPARAM, LPARAM) -> LRESULT {
            ++g_mouseActivateAsked;
            return g_mouseActivateAnswer;
        });
    }
};

const CRuntimeClass kMdChildClass("md_test::Child", []() -> CWnd* { return new MdAnsweringChild; });
const CRuntimeClass kMdViewClass("md_test::View", []() -> CWnd* { return new MdView; });

class MdiDocTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        main = new CMDIFrameWnd;
        ASSERT_TRUE(main->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
        app.m_pMainWnd = main;
        tmpl.AddDocument(&doc);
    }
    void TearDown() override {
        app.m_pMainWnd = nullptr;
        vexil_test::UiAppTest::TearDown();
    }
    CMDIChildWnd* make() {
        auto* frame = dynamic_cast<CMDIChildWnd*>(tmpl.CreateNewFrame(&doc, nullptr));
        if (frame) tmpl.InitialUpdateFrame(frame, &doc, TRUE);
        return frame;
    }
    CWinApp app;
    CMultiDocTemplate tmpl{1, &kMdChildClass, &kMdViewClass};
    CDocument doc;
    CMDIFrameWnd* main = nullptr;
};

TEST_F(MdiDocTest, TemplateMakesChildFramesWithViewsOfTheDocument) {
    EXPECT_EQ(CRuntimeClass::FromName("md_test::View"), &kMdViewClass);
    CMDIChildWnd* first = make();
    CMDIChildWnd* second = make();
    ASSERT_TRUE(first && second);
    ASSERT_EQ(doc.GetViews().size(), 2u);
    auto* v1 = dynamic_cast<MdView*>(first->GetActiveView());
    auto* v2 = dynamic_cast<MdView*>(second->GetActiveView());
    ASSERT_TRUE(v1 && v2);
    EXPECT_EQ(v1->initialUpdates, 1);
    EXPECT_EQ(v1->GetDocument(), &doc);
    EXPECT_EQ(::GetParent(first->m_hWnd), main->m_hWndMDIClient);
    EXPECT_EQ(main->MDIGetActive(), second);
    EXPECT_EQ(platform::ui::lastActivatedFrame(), second);
    doc.UpdateAllViews(v1, 7);
    EXPECT_TRUE(v1->updates.empty());
    ASSERT_EQ(v2->updates.size(), 1u);
    EXPECT_EQ(v2->updates[0].sender, v1);
    EXPECT_EQ(v2->updates[0].hint, 7);
    // Activation moves the child to the top and tells both views.
    main->MDIActivate(first);
    EXPECT_EQ(::GetWindow(main->m_hWndMDIClient, GW_CHILD), first->m_hWnd);
    EXPECT_EQ(v1->activations.back(), true);
    EXPECT_EQ(v2->activations.back(), false);
    main->MDIMaximize(first);
    BOOL maximized = FALSE;
    EXPECT_EQ(main->MDIGetActive(&maximized), first);
    EXPECT_TRUE(maximized);
    main->MDIRestore(first);
    EXPECT_FALSE(IsZoomed(first->m_hWnd));
    // The lock item of the system menu.
    HMENU system = GetSystemMenu(first->m_hWnd, FALSE);
    EXPECT_EQ(CheckMenuItem(system, ID_FRAME_LOCK, MF_BYCOMMAND | MF_UNCHECKED), static_cast<DWORD>(MF_UNCHECKED));
    first->SetLockCheck(TRUE);
    EXPECT_EQ(CheckMenuItem(system, ID_FRAME_LOCK, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_CHECKED));
    // Destroying the active child activates the next; its view leaves the document.
    first->MDIDestroy();
    EXPECT_EQ(main->MDIGetActive(), second);
    EXPECT_EQ(doc.GetViews().size(), 1u);
}

int pumpQueue() {
    int n = 0;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) && m.message != WM_QUIT) {
        DispatchMessageW(&m);
        ++n;
    }
    return n;
}

COLORREF windowPixel(HWND hwnd, int x, int y) {
    HDC dc = GetWindowDC(hwnd);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return c;
}

TEST_F(MdiDocTest, ChildFramesHaveACaptionBandHitTestedAndPaintedByActivation) {
    CMDIChildWnd* first = make();
    CMDIChildWnd* second = make();
    ASSERT_TRUE(first && second);
    pumpQueue();
    const int edge = GetSystemMetrics(SM_CXFRAME);
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    RECT window{};
    RECT client{};
    GetWindowRect(first->m_hWnd, &window);
    GetClientRect(first->m_hWnd, &client);
    POINT origin{0, 0};
    ClientToScreen(first->m_hWnd, &origin);
    EXPECT_EQ(origin.y - window.top, edge + caption) << "the client starts below the caption";
    EXPECT_EQ(client.bottom, (window.bottom - window.top) - 2 * edge - caption);
    auto hit = [&](int x, int y) {
        return SendMessageW(first->m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(window.left + x, window.top + y));
    };
    EXPECT_EQ(hit(60, edge + 2), HTCAPTION);
    EXPECT_EQ(hit(60, edge + caption - 1), HTCAPTION);
    EXPECT_EQ(hit(60, edge + caption + 2), HTCLIENT);
    EXPECT_EQ(hit(1, 60), HTBORDER);
    // The active child's caption has the active colour; activation repaints both.
    const COLORREF active = GetSysColor(COLOR_ACTIVECAPTION);
    const COLORREF inactive = GetSysColor(COLOR_INACTIVECAPTION);
    ASSERT_NE(active, inactive);
    const int y = edge + 2;
    const int x = (window.right - window.left) - 30;  // clear of the title text
    EXPECT_EQ(windowPixel(second->m_hWnd, x, y), active);
    EXPECT_EQ(windowPixel(first->m_hWnd, x, y), inactive);
    main->MDIActivate(first);
    pumpQueue();
    EXPECT_EQ(windowPixel(first->m_hWnd, x, y), active);
    EXPECT_EQ(windowPixel(second->m_hWnd, x, y), inactive);
    // A maximised child shows no caption.
    main->MDIMaximize(first);
    pumpQueue();
    GetWindowRect(first->m_hWnd, &window);
    origin = POINT{0, 0};
    ClientToScreen(first->m_hWnd, &origin);
    EXPECT_LT(origin.y - window.top, caption);
}

TEST_F(MdiDocTest, PressIntoAnInactiveChildActivatesItAndItsAnswerDecidesWhetherThePressIsEaten) {
    struct Case {
        LRESULT answer;
        int pressesReachingTheView;
    };
    for (const Case c : {Case{MA_ACTIVATE, 1}, Case{MA_ACTIVATEANDEAT, 0}}) {
        SCOPED_TRACE(c.answer);
        ::MoveWindow(main->m_hWnd, 0, 0, 1000, 700, TRUE);
        ::ShowWindow(main->m_hWnd, SW_SHOW);
        SetActiveWindow(main->m_hWnd);
        CMDIChildWnd* first = make();
        CMDIChildWnd* second = make();
        ASSERT_TRUE(first && second);
        ::MoveWindow(first->m_hWnd, 450, 0, 300, 250, TRUE);
        pumpQueue();
        ASSERT_EQ(main->MDIGetActive(), second);
        auto* view = dynamic_cast<MdView*>(first->GetActiveView());
        ASSERT_TRUE(view);
        g_mouseActivateAnswer = c.answer;
        g_mouseActivateAsked = 0;
        QTest::mouseClick(platform::ui::qt::widgetOf(view->m_hWnd), Qt::LeftButton, {}, QPoint(20, 20));
        pumpQueue();
        EXPECT_EQ(main->MDIGetActive(), first) << "the press activates the child it lands in";
        EXPECT_EQ(g_mouseActivateAsked, 1);
        EXPECT_EQ(view->presses, c.pressesReachingTheView);
        // The child is active now: the next press is not asked about and always arrives.
        QTest::mouseClick(platform::ui::qt::widgetOf(view->m_hWnd), Qt::LeftButton, {}, QPoint(20, 20));
        pumpQueue();
        EXPECT_EQ(g_mouseActivateAsked, 1);
        EXPECT_EQ(view->presses, c.pressesReachingTheView + 1);
        first->MDIDestroy();
        second->MDIDestroy();
    }
    g_mouseActivateAnswer = MA_ACTIVATE;
}

TEST_F(MdiDocTest, ModalStateDisablesTheFrameUntilTheLastEnd) {
    main->BeginModalState();
    main->BeginModalState();
    EXPECT_FALSE(IsWindowEnabled(main->m_hWnd));
    main->EndModalState();
    EXPECT_FALSE(IsWindowEnabled(main->m_hWnd));
    main->EndModalState();
    EXPECT_TRUE(IsWindowEnabled(main->m_hWnd));
    main->EndModalState();  // unbalanced: stays at 0
    EXPECT_EQ(main->GetModalCount(), 0);
}

TEST(RecentFileList, NewestFirstWithoutRepeatsAndPersisted) {
    CRecentFileList list(CString(u"Software\\Vexil Tests\\Recent File List"), 3);
    for (const char16_t* f : {u"/a.qvp", u"/b.qvp", u"/c.qvp", u"/a.qvp", u"/d.qvp"}) list.Add(f);
    ASSERT_EQ(list.GetSize(), 3);
    EXPECT_EQ(std::u16string(list[0].GetString()), u"/d.qvp");
    EXPECT_EQ(std::u16string(list[1].GetString()), u"/a.qvp");
    EXPECT_EQ(std::u16string(list[2].GetString()), u"/c.qvp");
    list.WriteList();
    list.Remove(0);
    list.WriteList();
    CRecentFileList again(CString(u"Software\\Vexil Tests\\Recent File List"), 3);
    again.ReadList();
    ASSERT_EQ(again.GetSize(), 2);
    EXPECT_EQ(std::u16string(again[0].GetString()), u"/a.qvp");
}

}  // namespace

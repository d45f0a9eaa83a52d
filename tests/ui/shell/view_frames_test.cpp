// View frames: floating an MDI child's view into a floating frame and docking it back (kept per
// type across a restart), a view type without a floating frame, a failed re-creation, docking
// from off the MDI client, Ctrl+F4 in a floating frame, the command-state probe, the advise
// sinks of document switches, the lock button and lock menu item of a locking frame, and the
// first click into an inactive frame with "WinEat1stClick" on and off.

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/caption_metrics.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/notify_icon.h"
#include "platform/ui/window.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "tests/ui/shell/transport_test_support.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/transport_bar.h"
#include "ui/shell/startup.h"
#include "tests/ui/shell/view_types_fixture.h"
#include "tests/ui/shell/quiet_startup_log.h"

namespace {

using namespace view_types_test;

// Drives view frames as a user would, with posted system commands, sent messages and synthetic
// mouse and key input, then compares the resulting frames, default hosts and caption pixels.
// Floating or docking replaces a frame together with its view, so the tests keep window handles
// for the old one and ask ViewsOf or the type's factory for the new one. Queued work is drained
// with the pump before results that depend on it are read. A second fixture derived from this one
// opens frames that can lock, as an MDI child or a floating window, and reads their lock button
// through the window's pixels.
class ViewFramesTest : public ViewTypesTest {
protected:
    // Posts the command and drains the queue, so its effects are complete on return. A successful
    // float or dock destroys the frame during the pump; the caller must not use the pointer
    // afterwards.
    static void SysCommand(CFrameWnd* frame, UINT id) {
        ::PostMessageW(frame->m_hWnd, WM_SYSCOMMAND, id, 0);
        shell_test::pump();
    }
    // GetMenuState returns all bits set for an id the menu does not hold, which is how absence is
    // told from an item whose state happens to be 0.
    static bool HasSystemItem(CFrameWnd* frame, UINT id) {
        return GetMenuState(::GetSystemMenu(frame->m_hWnd, FALSE), id, MF_BYCOMMAND) != static_cast<UINT>(-1);
    }
    // Leaves the document with its app views only (the new project's placeholder pane goes).
    static void DropPlaceholder(CDocument* doc) {
        // Walks a copy of the view list, because destroying a frame removes its view from the
        // document and would upset a loop over the list itself.
        for (CView* v : std::vector<CView*>(doc->GetViews())) {
            if (!dynamic_cast<CAppView*>(v)) v->GetParentFrame()->DestroyWindow();
        }
    }
    // Looks for the address among the template's documents without following it, so it may be
    // asked about a document that has already closed and been deleted. Call it before using the
    // pointer again.
    bool IsOpen(CDocument* doc) const {
        const auto& docs = Tmpl()->GetDocuments();
        return std::find(docs.begin(), docs.end(), doc) != docs.end();
    }
};

TEST_F(ViewFramesTest, SystemMenusCarryTheFloatDockAndLockItems) {
    CQuorvaneMFCDoc* doc = NewDoc();
    CAppView* p = OpenAppView(doc, kCommandP, TRUE);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(HasSystemItem(FrameOf(p), ID_FRAME_FLOAT));
    EXPECT_FALSE(HasSystemItem(FrameOf(p), ID_FRAME_LOCK)) << "a child frame does not lock";
    SysCommand(FrameOf(p), ID_FRAME_FLOAT);
    // The view is looked up again: the child frame that held p went away with the float, and p
    // with it.
    CAppView* floated = ViewsOf(doc).front();
    auto* frame = dynamic_cast<CFloatingFrame*>(FrameOf(floated));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(HasSystemItem(frame, ID_FRAME_DOCK));
    EXPECT_TRUE(HasSystemItem(frame, ID_FRAME_LOCK)) << "the event list's floating frame locks";
    SysCommand(frame, ID_FRAME_LOCK);
    EXPECT_TRUE(IsLocked(floated));
    EXPECT_EQ(GetMenuState(::GetSystemMenu(frame->m_hWnd, FALSE), ID_FRAME_LOCK, MF_BYCOMMAND) & MF_CHECKED,
              static_cast<UINT>(MF_CHECKED));
}

TEST_F(ViewFramesTest, FloatingWithoutAFloatingFrameClassKeepsTheChildFrame) {
    CQuorvaneMFCDoc* doc = NewDoc();
    CAppView* view = OpenAppView(doc, kCommandN, TRUE);
    ASSERT_NE(view, nullptr);
    CFrameWnd* frame = FrameOf(view);
    // The handle is kept by value so that the check after the command can ask whether the window
    // still exists before the frame or view pointer is relied on.
    const HWND hwnd = frame->m_hWnd;
    SysCommand(frame, ID_FRAME_FLOAT);
    ASSERT_TRUE(::IsWindow(hwnd));
    ASSERT_EQ(ViewsOf(doc).size(), 1u);
    EXPECT_EQ(ViewsOf(doc).front(), view);
    EXPECT_EQ(view->GetMDIChildFrame(), frame);
    // The refused command must also leave no preference behind: the type's default host stays the
    // null GUID it started with.
    EXPECT_TRUE(IsGuid(FactoryN().GetDefaultHost(), GUID_NULL));
}

TEST_F(ViewFramesTest, AFloatedTypeOpensFloatingAfterARestart) {
    CQuorvaneMFCDoc* doc = NewDoc();
    DropPlaceholder(doc);
    CAppView* view = OpenAppView(doc, kCommandP, TRUE);
    ASSERT_NE(view, nullptr);
    // With the placeholder gone this is the document's last view, the hard case for a float: if
    // the old frame closed before the new view existed, the document would close with it.
    ASSERT_EQ(doc->GetViews().size(), 1u);
    const HWND old = FrameOf(view)->m_hWnd;
    SysCommand(FrameOf(view), ID_FRAME_FLOAT);
    // The document's only view moved: the document is still open, with the view in a floating
    // frame owned by the main window.
    ASSERT_TRUE(IsOpen(doc));
    EXPECT_FALSE(::IsWindow(old));
    ASSERT_EQ(ViewsOf(doc).size(), 1u);
    CAppView* floated = ViewsOf(doc).front();
    auto* frame = dynamic_cast<CFloatingFrame*>(FrameOf(floated));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(floated->GetMDIChildFrame(), nullptr);
    EXPECT_EQ(::GetParent(frame->m_hWnd), main_->m_hWnd) << "owned by the main window";
    EXPECT_TRUE(IsGuid(FactoryP().GetDefaultHost(), kFloatingHostGuid));

    // Exit saves the host; the next start loads it.
    ASSERT_TRUE(SaveAllFactorySettings());
    // Clearing the host in memory leaves the saved settings as its one source, so the floating
    // frame opened below proves that registration loaded the value.
    FactoryP().SetDefaultHost(GUID_NULL);
    ASSERT_TRUE(RegisterAppViewFactories());
    CAppView* next = OpenAppView(doc, kCommandP, FALSE);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(dynamic_cast<CFloatingFrame*>(FrameOf(next)), nullptr);
}

TEST_F(ViewFramesTest, TheFloatMessageFloatsAtItsRectangleOnlyWhenGivenOne) {
    CQuorvaneMFCDoc* doc = NewDoc();
    CAppView* view = OpenAppView(doc, kCommandC, TRUE);
    ASSERT_NE(view, nullptr);
    CFrameWnd* frame = FrameOf(view);
    // Without a rectangle in lParam the message is refused: it returns FALSE and the view stays in
    // the frame it had.
    EXPECT_EQ(frame->SendMessage(WM_FLOAT_FRAME_AT, 0, 0), FALSE);
    EXPECT_EQ(FrameOf(dynamic_cast<CAppView*>(FactoryC().GetOpenView(doc))), frame);
    const RECT at{120, 140, 520, 440};
    // The message is sent, not posted, since lParam points to a local rectangle that has to be
    // alive while the frame reads it.
    EXPECT_EQ(frame->SendMessage(WM_FLOAT_FRAME_AT, 0, reinterpret_cast<LPARAM>(&at)), TRUE);
    CFrameWnd* floating = FrameOf(dynamic_cast<CAppView*>(FactoryC().GetOpenView(doc)));
    ASSERT_NE(dynamic_cast<CFloatingFrame*>(floating), nullptr);
    RECT r{};
    ::GetWindowRect(floating->m_hWnd, &r);
    EXPECT_EQ(r.left, at.left);
    EXPECT_EQ(r.top, at.top);
    // Position and size are compared separately: the rectangle from (120, 140) to (520, 440) must
    // give a window 400 wide and 300 high.
    EXPECT_EQ(r.right - r.left, at.right - at.left);
    EXPECT_EQ(r.bottom - r.top, at.bottom - at.top);
}

TEST_F(ViewFramesTest, AFailedFloatLeavesTheViewInItsFrame) {
    CQuorvaneMFCDoc* doc = NewDoc();
    DropPlaceholder(doc);
    CAppView* view = OpenAppView(doc, kCommandC, TRUE);
    ASSERT_NE(view, nullptr);
    const HWND hwnd = FrameOf(view)->m_hWnd;
    // Set after the view has opened, so that the failure hits the re-creation inside the float.
    // One setting covers one failure: the second float below succeeds without the flag being
    // cleared.
    FailNextView() = true;
    SysCommand(FrameOf(view), ID_FRAME_FLOAT);
    ASSERT_TRUE(IsOpen(doc));
    EXPECT_TRUE(::IsWindow(hwnd));
    ASSERT_EQ(ViewsOf(doc).size(), 1u);
    EXPECT_EQ(ViewsOf(doc).front(), view);
    // The factory's record has to survive as well as the window. If it were dropped during the
    // failed attempt, the type would count as not open while its view is still on screen.
    EXPECT_EQ(FactoryC().GetOpenView(doc), view) << "still the document's view of its type";
    EXPECT_TRUE(IsGuid(FactoryC().GetDefaultHost(), GUID_NULL));
    // Floating works once creation does; the document keeps one view of the type.
    SysCommand(FrameOf(view), ID_FRAME_FLOAT);
    ASSERT_EQ(ViewsOf(doc).size(), 1u);
    EXPECT_EQ(FactoryC().GetOpenView(doc), ViewsOf(doc).front());
    EXPECT_NE(dynamic_cast<CFloatingFrame*>(FrameOf(ViewsOf(doc).front())), nullptr);
}

TEST_F(ViewFramesTest, DockingAFrameOffTheClientLandsAtTenTenWithItsSize) {
    CQuorvaneMFCDoc* doc = NewDoc();
    CAppView* view = OpenAppView(doc, kCommandC, TRUE);
    ASSERT_NE(view, nullptr);
    SysCommand(FrameOf(view), ID_FRAME_FLOAT);
    CFrameWnd* floating = FrameOf(FactoryC().GetOpenView(doc) ? dynamic_cast<CAppView*>(FactoryC().GetOpenView(doc))
                                                                : nullptr);
    ASSERT_NE(dynamic_cast<CFloatingFrame*>(floating), nullptr);
    ::MoveWindow(floating->m_hWnd, 3000, 2500, 320, 180, TRUE);
    // At (3000, 2500) the floating frame lies off the MDI client, so its position cannot be
    // carried over; docking falls back to (10, 10) and keeps the 320 by 180 size.
    SysCommand(floating, ID_FRAME_DOCK);
    auto* docked = dynamic_cast<CAppView*>(FactoryC().GetOpenView(doc));
    ASSERT_NE(docked, nullptr);
    CMDIChildWnd* child = docked->GetMDIChildFrame();
    ASSERT_NE(child, nullptr);
    // A type that has been docked records the MDI host explicitly, unlike a type that was never
    // moved, whose default host is the null GUID.
    EXPECT_TRUE(IsGuid(FactoryC().GetDefaultHost(), kMdiHostGuid));
    RECT r{};
    ::GetWindowRect(child->m_hWnd, &r);
    // GetWindowRect answers in screen coordinates, so the client area's own origin is taken off to
    // get the child's place inside the MDI client.
    POINT origin{0, 0};
    ::ClientToScreen(main_->m_hWndMDIClient, &origin);
    EXPECT_EQ(r.left - origin.x, 10);
    EXPECT_EQ(r.top - origin.y, 10);
    EXPECT_EQ(r.right - r.left, 320);
    EXPECT_EQ(r.bottom - r.top, 180);
}

// The function takes a screen rectangle and rewrites it in client coordinates. One top corner well
// inside the client is enough to keep the position; otherwise the rectangle moves to (10, 10) with
// its size unchanged.
TEST_F(ViewFramesTest, FittingARectangleToTheClient) {
    RECT client{};
    ::GetWindowRect(main_->m_hWndMDIClient, &client);
    struct Case {
        RECT in;
        RECT out;
    };
    const LONG x = client.left;
    const LONG y = client.top;
    // The inputs are built from the client's screen origin, so the expected values do not depend
    // on where the main window lies. In the last case a 200 by 100 rectangle outside the client
    // becomes (10, 10) to (210, 110). In the second, left stays at -100: a frame may hang over the
    // client's left edge as long as its right corner is inside.
    const Case cases[] = {
        // Both top corners well inside: converted to client coordinates.
        {{x + 50, y + 40, x + 250, y + 140}, {50, 40, 250, 140}},
        // Only the top-right corner inside.
        {{x - 100, y + 40, x + 100, y + 140}, {-100, 40, 100, 140}},
        // The top-left corner on the edge (its square not wholly inside), the right one outside.
        {{x, y + 40, client.right + 50, y + 90}, {10, 10, 10 + client.right + 50 - x, 60}},
        // Wholly outside.
        {{x - 900, y - 900, x - 700, y - 800}, {10, 10, 210, 110}},
    };
    for (const Case& c : cases) {
        RECT r = c.in;
        FitFloatingRectToMDIClient(&r);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right);
        EXPECT_EQ(r.bottom, c.out.bottom);
    }
}

TEST_F(ViewFramesTest, CtrlF4ClosesOnlyTheFloatingFrameWithTheFocus) {
    CQuorvaneMFCDoc* doc = NewDoc();
    FactoryP().SetDefaultHost(kFloatingHostGuid);
    CAppView* a = OpenAppView(doc, kCommandP, FALSE);
    CAppView* b = OpenAppView(doc, kCommandP, FALSE);
    ASSERT_TRUE(a && b);
    CFrameWnd* frameA = FrameOf(a);
    CFrameWnd* frameB = FrameOf(b);
    ASSERT_TRUE(dynamic_cast<CFloatingFrame*>(frameA) && dynamic_cast<CFloatingFrame*>(frameB));
    // Both handles are taken before the key press, because frameB is destroyed by it and its
    // pointer can no longer be asked for one.
    const HWND ha = frameA->m_hWnd;
    const HWND hb = frameB->m_hWnd;
    ::SetActiveWindow(hb);
    ::SetFocus(b->GetViewWnd()->m_hWnd);
    // Lets the activation and focus change settle first; the key is meant for the frame that has
    // the focus.
    shell_test::pump();
    QTest::keyClick(platform::ui::qt::widgetOf(hb), Qt::Key_F4, Qt::ControlModifier);
    shell_test::pump();
    EXPECT_FALSE(::IsWindow(hb));
    EXPECT_TRUE(::IsWindow(ha));
    // Closing one floating frame must not close the document, which still has the view in the
    // other.
    EXPECT_TRUE(IsOpen(doc));
    ASSERT_EQ(ViewsOf(doc).size(), 1u);
    EXPECT_EQ(ViewsOf(doc).front(), a);
}

TEST_F(ViewFramesTest, TheCommandProbeAsksTheViewTheFrameThenTheMainFrame) {
    CQuorvaneMFCDoc* doc = NewDoc();
    CAppView* view = OpenAppView(doc, kCommandC, TRUE);
    ASSERT_NE(view, nullptr);
    CCanDoCmdUI probe;
    EXPECT_TRUE(probe.IsCommandEnabled(kViewProbe, view->GetViewWnd()));
    EXPECT_TRUE(probe.IsCommandEnabled(kFrameProbe, FrameOf(view)));
    // No target: the main frame routes to its active child, whose view answers.
    EXPECT_TRUE(probe.IsCommandEnabled(kViewProbe, nullptr));
    // The target is a valid frame, so a false result here means that the id went unanswered along
    // the route, not that there was nowhere to ask.
    EXPECT_FALSE(probe.IsCommandEnabled(50003, FrameOf(view))) << "nobody answers";
}

TEST_F(ViewFramesTest, TheMdiHostTakesChildFramesDroppedOnTheMainWindowsCorner) {
    {
        // The host registers itself on construction and leaves the registry on destruction. The
        // enclosing block ends its life early so that the check after it can see the registration
        // gone.
        CMDIHost host;
        EXPECT_TRUE(IsAppHostRegistered(&kMdiMainHostGuid));
        RECT window{};
        ::GetWindowRect(main_->m_hWnd, &window);
        struct Case {
            RECT rect;
            const GUID* kind;
            bool accepted;
        };
        const LONG x = window.left;
        const LONG y = window.top;
        // Acceptance depends on the rectangle's top-left corner relative to the main window's and
        // on the kind of host. An offset of (290, 90) is taken although the rectangle extends to
        // (400, 300); 300 across or 100 down is refused, and so is a floating host at a good
        // position.
        const Case cases[] = {
            {{x + 10, y + 10, x + 50, y + 50}, &kMdiHostGuid, true},
            {{x + 290, y + 90, x + 400, y + 300}, &kMdiHostGuid, true},
            {{x + 300, y + 10, x + 400, y + 50}, &kMdiHostGuid, false},
            {{x + 10, y + 100, x + 50, y + 150}, &kMdiHostGuid, false},
            {{x + 10, y + 10, x + 50, y + 50}, &kFloatingHostGuid, false},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(host.AcceptsDrop(&c.rect, c.kind) != FALSE, c.accepted)
                << c.rect.left - x << "," << c.rect.top - y;
        }
    }
    EXPECT_FALSE(IsAppHostRegistered(&kMdiMainHostGuid)) << "gone with its owner";
}

// Keeps the calls in order as (now, before) pairs, so one comparison with the expected list covers
// their number, their order and their direction.
class RecordingSink final : public CChildFrame::IAdviseSink {
public:
    void OnDocumentSwitch(CDocument* now, CDocument* before) override { calls.emplace_back(now, before); }
    std::vector<std::pair<CDocument*, CDocument*>> calls;
};

TEST_F(ViewFramesTest, ActivationBetweenDocumentsCallsEachSinkOnce) {
    CQuorvaneMFCDoc* first = NewDoc();
    CQuorvaneMFCDoc* second = NewDoc();
    CAppView* a = OpenAppView(first, kCommandC, TRUE);
    CAppView* a2 = OpenAppView(first, kCommandP, TRUE);
    CAppView* b = OpenAppView(second, kCommandC, TRUE);
    ASSERT_TRUE(a && a2 && b);
    // The sinks join after all views are open, so the activations caused by opening them are not
    // recorded.
    RecordingSink one;
    RecordingSink two;
    CChildFrame::AdviseSinks().Add(&one);
    CChildFrame::AdviseSinks().Add(&two);
    MDIActivateFrame(a->GetMDIChildFrame());
    MDIActivateFrame(a2->GetMDIChildFrame());  // same document: no call
    MDIActivateFrame(b->GetMDIChildFrame());
    // The list is shared by all child frames and holds the addresses of these locals, so both must
    // be removed before the test returns.
    CChildFrame::AdviseSinks().Remove(&one);
    CChildFrame::AdviseSinks().Remove(&two);
    // The view opened last belongs to the second document, which is therefore the starting point.
    // Activating a gives (first, second), a2 stays within the first document and adds nothing, and
    // b gives (second, first).
    const std::vector<std::pair<CDocument*, CDocument*>> expected = {{first, second}, {second, first}};
    EXPECT_EQ(one.calls, expected);
    EXPECT_EQ(two.calls, expected);
    EXPECT_EQ(CChildFrame::GetActiveFrame(), b->GetMDIChildFrame());
}

// A locking frame of the view types, with a menu of the resources for its maximised state.
constexpr UINT kLockingMenuId = 156;
class LockingTestFrame : public CLockingChildFrame {
public:
    LockingTestFrame() : CLockingChildFrame(kLockingMenuId) {}
    BOOL CanLock() override { return TRUE; }
};

const CRuntimeClass& LockingFrameClass() {
    // Built on first use and kept for the rest of the run, so its address stays valid while a
    // document template holds it. The lambda is how the template makes a frame of this class.
    static const CRuntimeClass cls("view_frames_test::LockingTestFrame", []() -> CWnd* { return new LockingTestFrame; });
    return cls;
}
// The floating counterpart of the locking child frame, which lets one test body run over both
// kinds of frame.
class LockingFloatFrame : public CFloatingFrame {
public:
    BOOL CanLock() override { return TRUE; }
};
const CRuntimeClass& LockingFloatFrameClass() {
    static const CRuntimeClass cls("view_frames_test::LockingFloatFrame", []() -> CWnd* { return new LockingFloatFrame; });
    return cls;
}

// Whether a button-sized block of `a` at (ax, ay) has the pixels of `b` at the origin.
bool SameButtonPixels(HDC a, int ax, int ay, HDC b) {
    // The block's size follows the current caption button size: 20 pixels wide by default and 14
    // once caption buttons are set to 16. The same comparison therefore serves the large and the
    // small bitmaps.
    for (int y = 0; y < CLockViewButton::Height(); ++y) {
        for (int x = 0; x < CLockViewButton::Width(); ++x) {
            if (GetPixel(a, ax + x, ay + y) != GetPixel(b, x, y)) return false;
        }
    }
    return true;
}

// Adds the lock button helpers. They take a plain frame pointer and find out by cast whether it is
// a child or a floating frame, so that tests can loop over both.
class LockingFrameTest : public ViewFramesTest {
protected:
    // A view of type 'P' in a locking frame of the document: an MDI child or a floating frame.
    static CFrameWnd* OpenLockingFrame(CQuorvaneMFCDoc* doc, bool floating) {
        CBaseDocTemplate* tmpl = doc->GetDocTemplate();
        const CRuntimeClass* oldFrame = nullptr;
        const CRuntimeClass* oldView = nullptr;
        // The template's frame and view classes are exchanged just for this creation, and the
        // previous pair is saved for putting back.
        tmpl->SwapFrameAndViewClass(floating ? &LockingFloatFrameClass() : &LockingFrameClass(), &ViewClass<'P'>(),
                                    &oldFrame, &oldView);
        CFrameWnd* frame = tmpl->CreateNewFrame(doc, nullptr);
        if (frame) tmpl->InitialUpdateFrame(frame, doc, TRUE);
        // Runs even when no frame was made, which is why a null frame does not return early above.
        // Otherwise later frames of the same template would come out as locking frames too.
        tmpl->SwapFrameAndViewClass(oldFrame, oldView, nullptr, nullptr);
        if (frame && floating) ::MoveWindow(frame->m_hWnd, 200, 150, 400, 300, TRUE);
        shell_test::pump();
        return frame;
    }
    // Yields null when the frame could not be created, as a cast of a null pointer stays null;
    // callers assert on the result.
    static CLockingChildFrame* OpenLocking(CQuorvaneMFCDoc* doc) {
        return dynamic_cast<CLockingChildFrame*>(OpenLockingFrame(doc, false));
    }
    // Child and floating frames are asked through their own classes here; a frame of neither kind,
    // or a null one, counts as not pressed.
    static bool IsPressed(CFrameWnd* frame) {
        if (auto* child = dynamic_cast<CLockingChildFrame*>(frame)) return child->IsLockButtonPressed();
        auto* floating = dynamic_cast<CFloatingFrame*>(frame);
        return floating && floating->IsLockButtonPressed();
    }
    // Expects a frame derived from CBaseAppFrame, as those from OpenLockingFrame are; the result
    // of the cast is used directly.
    static std::uint32_t LockState(CFrameWnd* frame) { return dynamic_cast<CBaseAppFrame*>(frame)->GetLockState(); }
    // Whether the frame's back buffer shows lock bitmap `id` at the button.
    static bool ShowsBitmap(CFrameWnd* frame, UINT id) {
        // A temporary button object is made just to compute where the frame's button lies. Its
        // rectangle is in screen coordinates, and subtracting the window's corner gives the
        // position in the window's device context.
        CLockViewButton button(frame, 3);
        RECT r{};
        RECT window{};
        button.GetRect(&r);
        ::GetWindowRect(frame->m_hWnd, &window);
        HBITMAP bitmap = CreateMappedBitmap(nullptr, id, 0, nullptr, 0);
        // The window's device context is needed because the button is in the caption; one for the
        // client area would not reach it.
        HDC dc = GetWindowDC(frame->m_hWnd);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bitmap);
        // A bitmap that could not be loaded counts as not shown, so a missing resource fails the
        // positive checks instead of comparing against an empty context.
        const bool same = bitmap && SameButtonPixels(dc, r.left - window.left, r.top - window.top, mem);
        // The old object goes back in first: a bitmap cannot be deleted while it is still selected
        // into a device context.
        SelectObject(mem, old);
        DeleteDC(mem);
        ReleaseDC(frame->m_hWnd, dc);
        DeleteObject(bitmap);
        return same;
    }
    // The button's middle in the frame widget's coordinates.
    static QPoint ButtonMiddle(CFrameWnd* frame) {
        CLockViewButton button(frame, 3);
        RECT r{};
        RECT window{};
        button.GetRect(&r);
        ::GetWindowRect(frame->m_hWnd, &window);
        return QPoint((r.left + r.right) / 2 - window.left, (r.top + r.bottom) / 2 - window.top);
    }
};

TEST(LockBitmaps, SmallButtonsTakeTheSmallPair) {
    struct Case {
        int width;
        BOOL locked;
        UINT id;
    };
    // The switch lies between 16 and 17 pixels: a width of 16 still takes the small pair, 796 and
    // 797, while 17 takes 798 and 799. Within a pair the locked picture has the lower id.
    for (const Case c : {Case{16, TRUE, 796}, Case{16, FALSE, 797}, Case{17, TRUE, 798}, Case{17, FALSE, 799},
                         Case{20, TRUE, 798}}) {
        EXPECT_EQ(LockBitmapId(c.width, c.locked), c.id) << c.width << " " << c.locked;
    }
}

TEST_F(LockingFrameTest, TheCaptionButtonTogglesTheLockOnlyWhenReleasedOnIt) {
    // An MDI child and a floating frame carry the same button.
    for (const bool floating : {false, true}) {
        SCOPED_TRACE(floating ? "floating frame" : "child frame");
        CQuorvaneMFCDoc* doc = NewDoc();
        CFrameWnd* frame = OpenLockingFrame(doc, floating);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(dynamic_cast<CFloatingFrame*>(frame) != nullptr, floating);
        ASSERT_EQ(CLockViewButton::Width(), 20) << "this machine's caption buttons take the large bitmaps";
        // Guards the pixel comparison itself. If the set and clear bitmaps looked alike, the later
        // checks could not tell a locked frame from an unlocked one.
        ASSERT_FALSE(ShowsBitmap(frame, IDB_LOCK_SET)) << "the two bitmaps differ";
        EXPECT_TRUE(ShowsBitmap(frame, IDB_LOCK_CLEAR));
        EXPECT_TRUE(HasSystemItem(frame, ID_FRAME_LOCK));
        QWidget* widget = platform::ui::qt::widgetOf(frame->m_hWnd);
        const QPoint middle = ButtonMiddle(frame);
        RECT window{};
        ::GetWindowRect(frame->m_hWnd, &window);
        // Hit testing works in screen coordinates, so the window's corner is added back to the
        // button's middle.
        EXPECT_EQ(SendMessageW(frame->m_hWnd, WM_NCHITTEST, 0,
                               MAKELPARAM(window.left + middle.x(), window.top + middle.y())),
                  HTLOCKBUTTON);
        // Same height but 30 pixels from the left edge: the rest of the band must still act as a
        // caption, or the frame could not be dragged there.
        EXPECT_EQ(SendMessageW(frame->m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(window.left + 30, window.top + middle.y())),
                  HTCAPTION);

        // Pressed: the button shows what releasing on it would do; released elsewhere: nothing.
        QTest::mousePress(widget, Qt::LeftButton, {}, middle);
        shell_test::pump();
        // While pressed, the frame holds the mouse capture, which is how it hears of a release 80
        // pixels below the button. The release must end both the press and the capture and leave
        // the lock state at 0.
        EXPECT_TRUE(IsPressed(frame));
        EXPECT_EQ(::GetCapture(), frame->m_hWnd);
        EXPECT_TRUE(ShowsBitmap(frame, IDB_LOCK_SET));
        QTest::mouseRelease(widget, Qt::LeftButton, {}, middle + QPoint(0, 80));
        shell_test::pump();
        EXPECT_FALSE(IsPressed(frame));
        EXPECT_EQ(::GetCapture(), nullptr);
        EXPECT_EQ(LockState(frame), 0u);
        EXPECT_TRUE(ShowsBitmap(frame, IDB_LOCK_CLEAR));

        QTest::mouseClick(widget, Qt::LeftButton, {}, middle);
        shell_test::pump();
        // Button picture, lock state and system menu check mark have to change together; a second
        // click then takes the state back from 1 to 0.
        EXPECT_EQ(LockState(frame), 1u);
        EXPECT_TRUE(ShowsBitmap(frame, IDB_LOCK_SET));
        EXPECT_EQ(GetMenuState(::GetSystemMenu(frame->m_hWnd, FALSE), ID_FRAME_LOCK, MF_BYCOMMAND) & MF_CHECKED,
                  static_cast<UINT>(MF_CHECKED));
        QTest::mouseClick(widget, Qt::LeftButton, {}, middle);
        shell_test::pump();
        EXPECT_EQ(LockState(frame), 0u);
        EXPECT_TRUE(ShowsBitmap(frame, IDB_LOCK_CLEAR));
        // The frame goes before the next pass, and the pump clears what its destruction left in
        // the queue.
        frame->DestroyWindow();
        shell_test::pump();
    }
}

// With caption buttons of 16 pixels (the button is two narrower, the small pictures' width) the
// lock button takes the small pair, on child and floating frames alike.
TEST_F(LockingFrameTest, SmallCaptionButtonsShowTheSmallLockPictures) {
    struct StandardCaptionButtons {
        // Restoring in a destructor puts the standard size back even when a failed assertion
        // leaves the test early. The size is a setting outside this test and would otherwise carry
        // over into later ones.
        ~StandardCaptionButtons() { platform::ui::setCaptionButtonSize(0); }
    } restore;
    platform::ui::setCaptionButtonSize(16);
    ASSERT_EQ(CLockViewButton::Width(), 14);
    for (const bool floating : {false, true}) {
        SCOPED_TRACE(floating ? "floating frame" : "child frame");
        CFrameWnd* frame = OpenLockingFrame(NewDoc(), floating);
        ASSERT_NE(frame, nullptr);
        ASSERT_FALSE(ShowsBitmap(frame, IDB_LOCK_SET_SMALL)) << "the two bitmaps differ";
        EXPECT_TRUE(ShowsBitmap(frame, IDB_LOCK_CLEAR_SMALL));
        // The small picture must not pass for the large one either, which shows that the pair was
        // really chosen by size.
        EXPECT_FALSE(ShowsBitmap(frame, IDB_LOCK_CLEAR));
        QTest::mouseClick(platform::ui::qt::widgetOf(frame->m_hWnd), Qt::LeftButton, {}, ButtonMiddle(frame));
        shell_test::pump();
        EXPECT_EQ(LockState(frame), 1u);
        EXPECT_TRUE(ShowsBitmap(frame, IDB_LOCK_SET_SMALL));
        frame->DestroyWindow();
        shell_test::pump();
    }
}

// The bitmap a menu item carries is the one of lock bitmap `id`.
bool ItemShowsBitmap(HMENU menu, UINT id) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_BITMAP | MIIM_FTYPE;
    // An item that is missing or has no bitmap gives false, so a positive result also proves that
    // the item is in the menu.
    if (!GetMenuItemInfoW(menu, ID_WINDOW_LOCK_VIEW, FALSE, &info) || !info.hbmpItem) return false;
    // Right justification is part of the result: the lock item belongs at the far end of the menu
    // bar, away from the ordinary menus.
    if (!(info.fType & MFT_RIGHTJUSTIFY)) return false;
    HBITMAP expected = CreateMappedBitmap(nullptr, id, 0, nullptr, 0);
    HDC a = CreateCompatibleDC(nullptr);
    HDC b = CreateCompatibleDC(nullptr);
    HGDIOBJ oldA = SelectObject(a, info.hbmpItem);
    HGDIOBJ oldB = SelectObject(b, expected);
    const bool same = SameButtonPixels(a, 0, 0, b);
    SelectObject(a, oldA);
    SelectObject(b, oldB);
    DeleteDC(a);
    DeleteDC(b);
    // Just the bitmap loaded here is deleted. The one in info.hbmpItem belongs to the menu and is
    // merely taken out of its device context.
    DeleteObject(expected);
    return same;
}

TEST_F(LockingFrameTest, TheMenuBarCarriesTheLockItemWhileTheFrameIsMaximised) {
    HMENU bar = ::LoadMenuW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(kLockingMenuId)));
    ASSERT_TRUE(bar);
    ::SetMenu(main_->m_hWnd, bar);
    CQuorvaneMFCDoc* doc = NewDoc();
    CLockingChildFrame* frame = OpenLocking(doc);
    ASSERT_NE(frame, nullptr);
    // The menu is fetched anew for each check instead of reusing bar, since maximising a child can
    // put a different menu in the main window.
    EXPECT_EQ(GetMenuState(::GetMenu(main_->m_hWnd), ID_WINDOW_LOCK_VIEW, MF_BYCOMMAND), static_cast<UINT>(-1));
    main_->MDIMaximize(frame);
    shell_test::pump();
    EXPECT_TRUE(ItemShowsBitmap(::GetMenu(main_->m_hWnd), IDB_LOCK_CLEAR));
    ::SendMessageW(main_->m_hWnd, WM_COMMAND, ID_WINDOW_LOCK_VIEW, 0);
    shell_test::pump();
    // The command went to the main window, so a changed state here proves that it was routed on to
    // the maximised child.
    EXPECT_EQ(frame->GetLockState(), 1u);
    EXPECT_TRUE(ItemShowsBitmap(::GetMenu(main_->m_hWnd), IDB_LOCK_SET));
    main_->MDIRestore(frame);
    shell_test::pump();
    EXPECT_EQ(GetMenuState(::GetMenu(main_->m_hWnd), ID_WINDOW_LOCK_VIEW, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_TRUE(ShowsBitmap(frame, IDB_LOCK_SET)) << "restored, the caption shows the button again";
}

using SilentLog = shell_test::QuietStartupLog;

TEST_F(ViewFramesTest, TheFirstClickIntoAnInactiveFrameIsEatenOnlyWithTheOptionOn) {
    SilentLog log;
    CQuorvaneApp program(log, CQuorvaneAppParts{});
    // The option is set on this local object, so the test first makes sure that the program-wide
    // accessor returns it.
    ASSERT_EQ(GetQuorvaneApp(), &program);
    ::SetActiveWindow(main_->m_hWnd);
    for (const std::uint32_t eat : {1u, 0u}) {
        SCOPED_TRACE(eat);
        program.m_bWinEat1stClick = eat;
        CQuorvaneMFCDoc* doc = NewDoc();
        CAppView* a = OpenAppView(doc, kCommandP, FALSE);
        CAppView* b = OpenAppView(doc, kCommandP, FALSE);
        ASSERT_TRUE(a && b);
        ::MoveWindow(FrameOf(a)->m_hWnd, 420, 10, 300, 250, TRUE);
        shell_test::pump();
        // The test needs a to be inactive before the click; b, opened last, holds the activation.
        ASSERT_EQ(CChildFrame::GetActiveFrame(), FrameOf(b));
        auto* view = dynamic_cast<TestView<'P'>*>(a->GetViewWnd());
        ASSERT_NE(view, nullptr);
        QWidget* widget = platform::ui::qt::widgetOf(view->m_hWnd);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(20, 20));
        shell_test::pump();
        EXPECT_EQ(CChildFrame::GetActiveFrame(), FrameOf(a)) << "the click activates the frame";
        // The test view counts the presses that reach it. With the option on, the counts after the
        // two clicks are 0 and 1; with it off they are 1 and 2. In both cases the first click
        // activates the frame.
        EXPECT_EQ(view->presses, eat ? 0 : 1);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(20, 20));
        shell_test::pump();
        EXPECT_EQ(view->presses, eat ? 1 : 2) << "later clicks arrive";
        // Closes the document with its two views, so the second round begins with fresh frames and
        // counters.
        doc->OnCloseDocument();
    }
}

}  // namespace

namespace {

using namespace view_types_test;

TEST_F(ViewFramesTest, ActivatingAFloatingFrameActivatesItsDocumentsFirstChildFrame) {
    CQuorvaneMFCDoc* first = NewDoc();
    CQuorvaneMFCDoc* second = NewDoc();
    // The placeholder panes have to go because they sit in child frames of their own: the first
    // document would then have a child to activate from the start, and the case without one could
    // not be shown.
    DropPlaceholder(first);
    DropPlaceholder(second);
    FactoryP().SetDefaultHost(kFloatingHostGuid);
    CAppView* floating = OpenAppView(first, kCommandP, FALSE);
    ASSERT_TRUE(floating && dynamic_cast<CFloatingFrame*>(FrameOf(floating)));
    CAppView* other = OpenAppView(second, kCommandC, TRUE);
    ASSERT_NE(other, nullptr);
    shell_test::pump();
    // The floating frame's document has no child frame yet: the active child stays.
    ::SetActiveWindow(main_->m_hWnd);
    ::SetActiveWindow(FrameOf(floating)->m_hWnd);
    shell_test::pump();
    EXPECT_EQ(main_->MDIGetActive(), FrameOf(other));
    CAppView* own = OpenAppView(first, kCommandC, TRUE);
    ASSERT_NE(own, nullptr);
    MDIActivateFrame(other->GetMDIChildFrame());
    // The other document's child must be active at this point, or the final check would hold
    // without any switch having taken place.
    ASSERT_EQ(main_->MDIGetActive(), FrameOf(other));
    ::SetActiveWindow(main_->m_hWnd);
    ::SetActiveWindow(FrameOf(floating)->m_hWnd);
    shell_test::pump();
    EXPECT_EQ(main_->MDIGetActive(), FrameOf(own)) << "its document's child frame took over";
}

}  // namespace

namespace {

using namespace view_types_test;

TEST_F(ViewFramesTest, DockedToolbarsWrapAtTheFrameWidthOnlyWithWrapToolbars) {
    auto* frame = new CFrameWnd;
    ASSERT_TRUE(frame->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    // The dock bar is created under the standard top id before docking is enabled, so that
    // EnableDocking finds it in place and the test can ask it for rows. It deletes itself with its
    // window.
    auto* top = new COurDockBar;
    top->m_bAutoDelete = true;
    ASSERT_TRUE(top->Create(frame, CBRS_ALIGN_TOP, AFX_IDW_DOCKBAR_TOP));
    frame->EnableDocking(CBRS_ALIGN_ANY);
    CToolBar bars[3];
    const UINT ids[] = {301, 302, 303};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(bars[i].CreateEx(frame, TBSTYLE_FLAT, WS_VISIBLE | CBRS_TOP, 100 + i));
        bars[i].SetButtons(ids, 3);
        bars[i].EnableDocking(CBRS_ALIGN_ANY);
    }
    frame->DockControlBar(&bars[0]);
    RECT r{};
    // Each further bar is dropped on the rectangle of the one before, moved right by that bar's
    // width, so the three line up side by side in one row.
    for (int i = 1; i < 3; ++i) {
        ::GetWindowRect(bars[i - 1].m_hWnd, &r);
        ::OffsetRect(&r, r.right - r.left, 0);
        frame->DockControlBar(&bars[i], AFX_IDW_DOCKBAR_TOP, &r);
    }
    ::GetWindowRect(bars[0].m_hWnd, &r);
    // With bars 80 pixels wide, for example, the frame becomes 80 * 5 / 2 + 20 = 220 wide: two
    // bars need 160 and fit, three need 240 and do not.
    const int width = r.right - r.left;
    // Room for two bars and a half.
    frame->SetWindowPos(nullptr, 0, 0, width * 5 / 2 + 20, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    frame->RecalcLayout();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(top->RowOf(&bars[i]), 0) << "without wrapping the row runs on: " << i;
    // Wrapping is a global setting, not one of this frame. It is on just for the one layout and
    // off again before the checks, so that a failure cannot leave it on for other tests.
    SetWrapToolbars(TRUE);
    frame->RecalcLayout();
    SetWrapToolbars(FALSE);
    EXPECT_EQ(top->RowOf(&bars[0]), 0);
    EXPECT_EQ(top->RowOf(&bars[1]), 0);
    EXPECT_EQ(top->RowOf(&bars[2]), 1) << "the bar past the width starts a row";
    RECT first{};
    RECT wrapped{};
    ::GetWindowRect(bars[0].m_hWnd, &first);
    ::GetWindowRect(bars[2].m_hWnd, &wrapped);
    EXPECT_EQ(wrapped.left, first.left) << "at the row's start";
    EXPECT_EQ(wrapped.top, first.bottom);
    // The frame's window goes while the toolbars, which are locals here, still exist.
    frame->DestroyWindow();
}

// The caption band of a frame, pixel by pixel (window coordinates).
std::vector<COLORREF> CaptionPixels(CFrameWnd* frame) {
    RECT window{};
    ::GetWindowRect(frame->m_hWnd, &window);
    // Skips the sizing border on both sides and reads the caption's height row by row. Two results
    // compare pixel for pixel as long as the frame's width has not changed in between.
    const int edge = GetSystemMetrics(SM_CXFRAME);
    std::vector<COLORREF> pixels;
    HDC dc = GetWindowDC(frame->m_hWnd);
    for (int y = edge; y < edge + GetSystemMetrics(SM_CYCAPTION); ++y) {
        for (int x = edge; x < window.right - window.left - edge; ++x) pixels.push_back(GetPixel(dc, x, y));
    }
    ReleaseDC(frame->m_hWnd, dc);
    return pixels;
}

std::u16string WindowText(CWnd* wnd) {
    // Holds up to 255 characters and the terminator; longer titles are cut. The zeroed buffer
    // gives an empty string when the window has no text.
    WCHAR text[256] = {};
    ::GetWindowTextW(wnd->m_hWnd, text, 256);
    return std::u16string(text);
}

TEST_F(ViewFramesTest, AChildCaptionShowsTheDocumentTitleAsTheViewTypeFormatsIt) {
    CQuorvaneMFCDoc* doc = NewDoc();
    doc->SetTitle(u"Song");
    CAppView* view = OpenAppView(doc, kCommandC, TRUE);
    ASSERT_NE(view, nullptr);
    shell_test::pump();
    CFrameWnd* frame = FrameOf(view);
    ASSERT_NE(dynamic_cast<CChildFrame*>(frame), nullptr);
    EXPECT_EQ(WindowText(frame), u"Song - C");
    // Taken after the pump, so the first painting is already in the pixels and a later difference
    // comes from the new title.
    const std::vector<COLORREF> before = CaptionPixels(frame);

    // A new title (a save under another name) reaches the caption and its pixels at once.
    doc->SetTitle(u"Another Song");
    // There is no pump between the new title and these checks: text and pixels must both be
    // updated before SetTitle returns.
    EXPECT_EQ(WindowText(frame), u"Another Song - C");
    EXPECT_NE(CaptionPixels(frame), before) << "the caption band is painted again";

    // Another view type formats the same title its own way.
    CAppView* other = OpenAppView(doc, kCommandP, FALSE);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(WindowText(FrameOf(other)), u"Another Song - P");
}

TEST_F(ViewFramesTest, FramesTakeTheViewTypesIconAndHelpIdentifier) {
    CQuorvaneMFCDoc* doc = NewDoc();
    CAppView* withIcon = OpenAppView(doc, kCommandC, TRUE);
    CAppView* without = OpenAppView(doc, kCommandP, FALSE);
    ASSERT_NE(withIcon, nullptr);
    ASSERT_NE(without, nullptr);
    shell_test::pump();
    CFrameWnd* frame = FrameOf(withIcon);
    EXPECT_EQ(reinterpret_cast<HICON>(frame->SendMessage(WM_GETICON, ICON_SMALL, 0)), LoadIconNumber(kIconC));
    EXPECT_EQ(::GetWindowContextHelpId(frame->m_hWnd), kHelpC);
    // The second type supplies neither icon nor help id, so both read as 0 rather than being
    // inherited from another frame of the document.
    EXPECT_EQ(FrameOf(without)->SendMessage(WM_GETICON, ICON_SMALL, 0), 0);
    EXPECT_EQ(::GetWindowContextHelpId(FrameOf(without)->m_hWnd), 0u);

    // The caption band shows the icon's picture at its left.
    const int edge = GetSystemMetrics(SM_CXFRAME);
    // The icon is square and leaves 2 pixels above and below it in the caption: a caption 22
    // pixels high, say, gives a side of 18. This is why the comparison starts at edge + 2.
    const int side = GetSystemMetrics(SM_CYCAPTION) - 4;
    HBITMAP picture = LoadBitmapW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(kIconC)));
    ASSERT_NE(picture, nullptr);
    BITMAP info{};
    GetObjectW(picture, sizeof(info), &info);
    HDC screen = GetWindowDC(frame->m_hWnd);
    HDC expected = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, side, side);
    HGDIOBJ oldCanvas = SelectObject(expected, canvas);
    HDC source = CreateCompatibleDC(screen);
    HGDIOBJ oldPicture = SelectObject(source, picture);
    // The picture is scaled to the icon's size in an off-screen bitmap, which gives the expected
    // pixels to hold against the caption.
    StretchBlt(expected, 0, 0, side, side, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // Counts the differing pixels instead of stopping at the first, so a failure tells a slight
    // shift from a missing icon.
    int differing = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (GetPixel(screen, edge + 2 + x, edge + 2 + y) != GetPixel(expected, x, y)) ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
    SelectObject(source, oldPicture);
    SelectObject(expected, oldCanvas);
    DeleteDC(source);
    DeleteDC(expected);
    DeleteObject(canvas);
    DeleteObject(picture);
    ReleaseDC(frame->m_hWnd, screen);

    // A floating frame of the type takes them too.
    SysCommand(frame, ID_FRAME_FLOAT);
    // The child frame is gone after the float, so the new frame is reached through the factory's
    // open view.
    CFrameWnd* floating = FrameOf(dynamic_cast<CAppView*>(FactoryC().GetOpenView(doc)));
    ASSERT_NE(dynamic_cast<CFloatingFrame*>(floating), nullptr);
    EXPECT_EQ(reinterpret_cast<HICON>(floating->SendMessage(WM_GETICON, ICON_SMALL, 0)), LoadIconNumber(kIconC));
    EXPECT_EQ(::GetWindowContextHelpId(floating->m_hWnd), kHelpC);
}

TEST_F(ViewFramesTest, AnActiveFloatingFrameStaysRightBehindAFloatingTransportBar) {
    vexil_test::FakeTransportShell shell;
    // The bar keeps using the shell it is given, so the shell is declared first and outlives it.
    auto bar = std::make_unique<CTransportBar>(shell);
    main_->EnableDocking(CBRS_ALIGN_ANY);
    ASSERT_TRUE(bar->Create(main_, WS_CHILD | CBRS_TOP, CMainFrame::kTransportBarId));
    bar->EnableDocking(CBRS_ALIGN_ANY);
    main_->FloatControlBar(bar.get(), POINT{100, 100}, CBRS_ALIGN_TOP);
    main_->ShowControlBar(bar.get(), TRUE, FALSE);
    shell_test::pump();
    CFrameWnd* barFrame = bar->GetParentFrame();
    ASSERT_NE(barFrame, nullptr);
    // Once floated, the bar has a small frame of its own; the stacking checks below are about that
    // frame, not the main window.
    ASSERT_NE(barFrame, main_);

    // A view floated while the bar shows opens right behind the bar's frame.
    CQuorvaneMFCDoc* doc = NewDoc();
    CAppView* view = OpenAppView(doc, kCommandC, TRUE);
    ASSERT_NE(view, nullptr);
    SysCommand(FrameOf(view), ID_FRAME_FLOAT);
    CFrameWnd* floating = FrameOf(dynamic_cast<CAppView*>(FactoryC().GetOpenView(doc)));
    ASSERT_NE(dynamic_cast<CFloatingFrame*>(floating), nullptr);
    // Activation and stacking are separate here: the floating frame is active even though the
    // bar's frame stays above it.
    EXPECT_EQ(::GetActiveWindow(), floating->m_hWnd);
    // GW_HWNDNEXT gives the window directly below, so equality means that nothing lies between the
    // bar's frame and the floating one.
    EXPECT_EQ(::GetWindow(barFrame->m_hWnd, GW_HWNDNEXT), floating->m_hWnd);

    // Brought to the top again (as a click on its caption does), it goes back behind the bar.
    ::BringWindowToTop(floating->m_hWnd);
    shell_test::pump();
    EXPECT_EQ(::GetWindow(barFrame->m_hWnd, GW_HWNDNEXT), floating->m_hWnd);

    // With the bar hidden the frame keeps the top.
    main_->ShowControlBar(bar.get(), FALSE, FALSE);
    shell_test::pump();
    ::BringWindowToTop(floating->m_hWnd);
    shell_test::pump();
    // The first shown window from the top (the bar's hidden tool tips may lie above it).
    HWND top = ::GetTopWindow(nullptr);
    while (top && !::IsWindowVisible(top)) top = ::GetWindow(top, GW_HWNDNEXT);
    EXPECT_EQ(top, floating->m_hWnd);
    // Destroys the bar's window while the bar object and the shell it refers to are both still
    // alive.
    bar->DestroyWindow();
}

}  // namespace

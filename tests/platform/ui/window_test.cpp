// Window classes, creation and destruction, handles, procedures and subclassing, the tree,
// position and state.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/ui/input.h"
#include "platform/ui/qt/bridge.h"
#include "tests/platform/ui/ui_test_util.h"

using namespace vexil_test;

namespace {

// Checks window behaviour by provoking it through the API and reading back messages, handles,
// order and geometry. Most windows come from makeWindow, whose procedure logs each message and
// then asks a per-window answer before falling back to the default; tests that need another
// procedure register a class or replace the procedure. The log and the answers are shared by all
// windows and emptied around each test. A test that cares about one action also clears the log
// just before it, so that creation messages do not count.
class Windows : public WindowTest {};

TEST_F(Windows, CreationSendsItsMessagesInOrderAndChildrenGetIdsAndParents) {
    HWND top = makeWindow(WS_OVERLAPPEDWINDOW, RECT{10, 20, 310, 220});
    ASSERT_NE(top, nullptr);
    // The filter drops every other message, so this fixes the relative order of these five and
    // says nothing about what comes between them. They are logged before makeWindow returns,
    // because the procedure already runs during creation.
    EXPECT_EQ(messagesOf(top, {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}),
              (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));
    HWND child = makeWindow(WS_CHILD | WS_VISIBLE, RECT{5, 5, 55, 35}, top, 42);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetDlgItem(top, 42), child);
    EXPECT_EQ(GetDlgCtrlID(child), 42);
    EXPECT_TRUE(IsChild(top, child));
    // Exactly one notification is expected, for the one child created so far.
    EXPECT_EQ(messagesOf(top, {WM_PARENTNOTIFY}), std::vector<UINT>{WM_PARENTNOTIFY});

    WCHAR name[64];
    ASSERT_GT(GetClassNameW(child, name, 64), 0);
    // The default arguments give the same style and background that makeWindow used, so the cached
    // class name comes back.
    EXPECT_EQ(std::u16string(name), std::u16string(recordingClass()));
}

// A class procedure that turns down its own creation. Answering -1 to WM_CREATE makes the creation
// fail, and the counter shows that the half-made window was still taken down through WM_NCDESTROY.
struct Refuse {
    static LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == WM_CREATE) return -1;
        if (m == WM_NCDESTROY) ++destroyed;
        return DefWindowProcW(h, m, w, l);
    }
    static inline int destroyed = 0;
};

TEST_F(Windows, CreationFailsCleanly) {
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    // A child needs a parent.
    EXPECT_EQ(makeWindow(WS_CHILD, RECT{0, 0, 10, 10}), nullptr);
    // A window refusing WM_CREATE is destroyed and creation returns nullptr.
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Refuse::proc;
    wc.lpszClassName = u"RefusesCreate";
    ASSERT_NE(RegisterClassW(&wc), 0);
    EXPECT_EQ(RegisterClassW(&wc), 0) << "the same name twice";
    // A null result alone would also fit an unknown class. The counter checked below proves that
    // the lower-case name found the class and that its procedure refused.
    EXPECT_EQ(CreateWindowExW(0, u"refusescreate", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr)
        << "class names compare without case";
    EXPECT_EQ(Refuse::destroyed, 1);
}

TEST_F(Windows, DestroyOrderAndStaleHandlesFailEverywhere) {
    HWND top = makeWindow(WS_OVERLAPPED, RECT{0, 0, 100, 100});
    HWND child = makeWindow(WS_CHILD, RECT{0, 0, 10, 10}, top, 1);
    HWND grandchild = makeWindow(WS_CHILD, RECT{0, 0, 5, 5}, child, 2);
    recorded().clear();
    ASSERT_TRUE(DestroyWindow(top));
    std::vector<std::pair<HWND, UINT>> order;
    for (const Recorded& r : recorded()) {
        if (r.message == WM_DESTROY || r.message == WM_NCDESTROY) order.push_back({r.hwnd, r.message});
    }
    // WM_DESTROY runs from the parent down, while all windows still exist; WM_NCDESTROY runs from
    // the innermost child up, so a parent gets its last message after its children are gone.
    const std::vector<std::pair<HWND, UINT>> expected = {
        {top, WM_DESTROY},          {child, WM_DESTROY},    {grandchild, WM_DESTROY},
        {grandchild, WM_NCDESTROY}, {child, WM_NCDESTROY},  {top, WM_NCDESTROY}};
    EXPECT_EQ(order, expected);
    for (HWND h : {top, child, grandchild}) {
        EXPECT_FALSE(IsWindow(h));
        // Each call must return its failure value for a dead handle instead of reaching the old
        // window's data.
        EXPECT_EQ(GetWindowLongPtrW(h, GWL_STYLE), 0);
        EXPECT_FALSE(SetWindowTextW(h, u"x"));
        EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
        EXPECT_EQ(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0), 0);
        EXPECT_FALSE(DestroyWindow(h));
    }
    // A handle is never issued again: the next windows get new values.
    for (int i = 0; i < 4; ++i) {
        // These windows stay alive through the loop, and their handles are compared with all three
        // dead ones, so reuse of any of them would show.
        HWND again = makeWindow(WS_OVERLAPPED, RECT{0, 0, 10, 10});
        EXPECT_NE(again, top);
        EXPECT_NE(again, child);
        EXPECT_NE(again, grandchild);
    }
}

// A window destroying itself from its own handler: the handler still runs to its end on live
// storage, and the handle is dead as soon as DestroyWindow returns.
TEST_F(Windows, DestroyInsideOwnHandlerKeepsStorageUntilTheHandlerReturns) {
    HWND w = makeWindow(WS_OVERLAPPED, RECT{0, 0, 50, 50});
    bool deadInside = false;
    // Starts at -1 so that the 0 checked later proves the call was made and failed, not that it
    // was skipped.
    LONG_PTR styleAfter = -1;
    // The recording procedure calls a copy of this answer, so the closure stays valid even if its
    // map entry goes away during the call. The locals are held by reference, which is fine because
    // SendMessageW returns before they end.
    answers()[w] = [&](UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m != WM_USER) return false;
        DestroyWindow(w);
        deadInside = !IsWindow(w);
        styleAfter = GetWindowLongPtrW(w, GWL_STYLE);  // must fail cleanly, not read freed memory
        SetWindowLongPtrW(w, GWLP_USERDATA, 5);
        return true;
    };
    SendMessageW(w, WM_USER, 0, 0);
    EXPECT_TRUE(deadInside);
    EXPECT_EQ(styleAfter, 0);
    EXPECT_FALSE(IsWindow(w));
}

// Two subclass procedures on top of the class procedure, each passing on through
// CallWindowProc to the one it replaced.
struct Chain {
    static inline std::vector<std::string> seen;
    // Each of these holds the procedure that its hook replaced and has to be filled in before a
    // message reaches that hook, because both hooks forward every message through it.
    static inline WNDPROC beforeA = nullptr;
    static inline WNDPROC beforeB = nullptr;
    static LRESULT a(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == WM_USER) seen.push_back("A");
        return CallWindowProcW(beforeA, h, m, w, l);
    }
    static LRESULT b(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == WM_USER) seen.push_back("B");
        return CallWindowProcW(beforeB, h, m, w, l);
    }
};

TEST_F(Windows, SubclassHooksSeeMessagesLatestFirstAndUnhookInAnyOrder) {
    HWND w = makeWindow(WS_OVERLAPPED, RECT{0, 0, 50, 50});
    const auto original = GetWindowLongPtrW(w, GWLP_WNDPROC);
    answers()[w] = [](UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_USER) return false;
        Chain::seen.push_back("class");
        *r = 7;
        return true;
    };
    // Clears the trace first, so each check sees the path of a single message.
    auto send = [&] {
        Chain::seen.clear();
        return SendMessageW(w, WM_USER, 0, 0);
    };
    // SetWindowLongPtrW returns the procedure it replaces. After both calls beforeA is the class
    // procedure and beforeB is hook A, so a message runs B, A, class, and the class's 7 comes back
    // through both.
    Chain::beforeA = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Chain::a)));
    Chain::beforeB = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Chain::b)));
    EXPECT_EQ(send(), 7);
    EXPECT_EQ(Chain::seen, (std::vector<std::string>{"B", "A", "class"}));

    // Remove the older hook A while B stays on top: B now passes straight to the class.
    Chain::beforeB = Chain::beforeA;
    // The window itself was not touched: its procedure is still B. Only B's link changed, from A
    // to what A used to call, which takes A out of the middle of the chain.
    send();
    EXPECT_EQ(Chain::seen, (std::vector<std::string>{"B", "class"}));
    // Remove B by restoring what it replaced: the original procedure is back.
    SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Chain::beforeB));
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), original);
    send();
    EXPECT_EQ(Chain::seen, (std::vector<std::string>{"class"}));

    // Removing the newer hook first keeps the older one.
    Chain::beforeA = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Chain::a)));
    Chain::beforeB = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Chain::b)));
    // Hook B's link is A here, so restoring it puts A back on top, and A's own link to the class
    // is still good.
    SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Chain::beforeB));
    send();
    EXPECT_EQ(Chain::seen, (std::vector<std::string>{"A", "class"}));
    SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Chain::beforeA));
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), original);
}

TEST_F(Windows, LongFieldsAndExtraBytes) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &DefWindowProcW;
    // Room for two values. With 8-byte values the valid offsets are 0 and 8, and the read at 16
    // below must fail with 0.
    wc.cbWndExtra = 2 * sizeof(LONG_PTR);
    wc.lpszClassName = u"WithExtra";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(WS_EX_CLIENTEDGE, u"WithExtra", u"", WS_OVERLAPPED | WS_BORDER, 0, 0, 10, 10, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // The setter returns the previous value, so this 0 also shows that the extra bytes start out
    // cleared.
    EXPECT_EQ(SetWindowLongPtrW(w, sizeof(LONG_PTR), 99), 0);
    EXPECT_EQ(GetWindowLongPtrW(w, sizeof(LONG_PTR)), 99);
    EXPECT_EQ(GetWindowLongPtrW(w, 2 * sizeof(LONG_PTR)), 0) << "past the extra bytes";
    EXPECT_EQ(SetWindowLongPtrW(w, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 1234);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w, GWL_EXSTYLE)), WS_EX_CLIENTEDGE);
    // Only the one bit is tested, which leaves room for style bits added at creation.
    EXPECT_TRUE(static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & WS_BORDER);
}

TEST_F(Windows, TopmostTopLevelWindowsStayAboveTheOthers) {
    HWND p = makeWindow(WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10});
    HWND q = makeWindow(WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10});
    HWND r = makeWindow(WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10});
    // Walks all top-level windows from the first one but keeps only those asked for, so windows
    // from elsewhere cannot upset the comparison.
    auto order = [&](std::vector<HWND> mine) {
        std::vector<HWND> v;
        for (HWND h = GetWindow(p, GW_HWNDFIRST); h; h = GetWindow(h, GW_HWNDNEXT))
            if (std::find(mine.begin(), mine.end(), h) != mine.end()) v.push_back(h);
        return v;
    };
    // The topmost state lives in two places, the extended style and the Qt window flag, and every
    // query checks that they agree.
    auto topmost = [](HWND h) {
        const bool style = (static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE)) & WS_EX_TOPMOST) != 0;
        const bool hint = platform::ui::qt::widgetOf(h)->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        EXPECT_EQ(style, hint);
        return style;
    };
    EXPECT_EQ(order({p, q, r}), (std::vector<HWND>{r, q, p}));
    SetWindowPos(p, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(topmost(p));
    // Qt hides a widget when its window flags are changed, so the window has to be shown again
    // after it becomes topmost.
    EXPECT_TRUE(IsWindowVisible(p));
    // Neither a new window, nor one brought to the top or placed after a topmost one, passes it.
    HWND s = makeWindow(WS_POPUP, RECT{0, 0, 10, 10});
    // The new window comes first among the ordinary ones and still lands below the topmost p.
    EXPECT_EQ(order({p, q, r, s}), (std::vector<HWND>{p, s, r, q}));
    SetWindowPos(q, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(order({p, q, r, s}), (std::vector<HWND>{p, q, s, r}));
    SetWindowPos(r, p, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Placing r after the topmost p puts it directly below p but does not make it topmost, as the
    // next check confirms.
    EXPECT_EQ(order({p, q, r, s}), (std::vector<HWND>{p, r, q, s}));
    EXPECT_FALSE(topmost(r));
    // A window made topmost joins the band at its top; leaving it puts a window first below it.
    HWND t = makeWindow(WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0, 0, WS_EX_TOPMOST);
    EXPECT_TRUE(topmost(t));
    EXPECT_EQ(order({p, q, r, s, t}), (std::vector<HWND>{t, p, r, q, s}));
    SetWindowPos(t, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(topmost(t));
    // On leaving the topmost group t goes just below p, ahead of r, which led the ordinary windows
    // until now.
    EXPECT_EQ(order({p, q, r, s, t}), (std::vector<HWND>{p, t, r, q, s}));
    EXPECT_TRUE(IsWindowVisible(p));
    for (HWND h : {p, q, r, s, t}) DestroyWindow(h);
}

TEST_F(Windows, ZOrderFollowsCreationAndSetWindowPos) {
    HWND top = makeWindow(WS_OVERLAPPED, RECT{0, 0, 100, 100});
    HWND a = makeWindow(WS_CHILD, RECT{0, 0, 10, 10}, top, 1);
    HWND b = makeWindow(WS_CHILD, RECT{0, 0, 10, 10}, top, 2);
    HWND c = makeWindow(WS_CHILD, RECT{0, 0, 10, 10}, top, 3);
    auto order = [&] {
        std::vector<HWND> v;
        for (HWND h = GetWindow(top, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) v.push_back(h);
        return v;
    };
    // Children line up in creation order with the newest last, the reverse of top-level windows,
    // where the newest comes first.
    EXPECT_EQ(order(), (std::vector<HWND>{a, b, c}));
    SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(order(), (std::vector<HWND>{c, a, b}));
    SetWindowPos(c, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // The second argument names the window to go behind, so c lands right after a and not before
    // it.
    EXPECT_EQ(order(), (std::vector<HWND>{a, c, b}));
    SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(order(), (std::vector<HWND>{c, b, a}));
    EXPECT_EQ(GetWindow(b, GW_HWNDPREV), c);
    EXPECT_EQ(GetWindow(b, GW_HWNDFIRST), c);
    EXPECT_EQ(GetWindow(b, GW_HWNDLAST), a);

    HWND owned = makeWindow(WS_POPUP, RECT{0, 0, 10, 10}, b);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top) << "a top-level window is owned by the root of the given parent";
    EXPECT_EQ(GetParent(owned), top);
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(owned)) << "owned windows go with their owner";
}

TEST_F(Windows, PositionsBordersAndCoordinateMapping) {
    HWND top = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{100, 50, 400, 350});
    HWND child = makeWindow(WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{10, 20, 110, 80}, top, 1, 0, WS_EX_CLIENTEDGE);
    RECT r;
    GetWindowRect(child, &r);
    // The child's position counts from the parent's client corner, which here is the parent's
    // outer corner as well: 100 + 10 and 50 + 20.
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{110, 70, 210, 130}));
    GetClientRect(child, &r);
    // Each side loses 1 + 2 = 3 pixels, so 100 by 60 becomes 94 by 54. The same 3 pixels move the
    // client origin from 110, 70 to 113, 73 in the next check.
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{0, 0, 94, 54}))
        << "one pixel of border and two of client edge on each side";
    POINT p{0, 0};
    ClientToScreen(child, &p);
    EXPECT_EQ(p.x, 113);
    EXPECT_EQ(p.y, 73);
    ScreenToClient(top, &p);
    EXPECT_EQ(p.x, 13);
    EXPECT_EQ(p.y, 23);
    POINT q{1, 1};
    MapWindowPoints(child, top, &q, 1);
    // The child's client origin lies at 13, 23 inside the parent, and the point 1, 1 is added to
    // that.
    EXPECT_EQ(q.x, 14);
    EXPECT_EQ(q.y, 24);

    recorded().clear();
    ASSERT_TRUE(MoveWindow(child, 0, 0, 50, 40, TRUE));
    std::vector<LPARAM> sizes;
    for (const Recorded& rec : recorded()) {
        if (rec.hwnd == child && rec.message == WM_SIZE) sizes.push_back(rec.lParam);
    }
    // WM_SIZE carries the client size, not the outer one: 50 - 6 = 44 in the low word and 40 - 6 =
    // 34 in the high word. A single entry also shows that one move sends one size message.
    EXPECT_EQ(sizes, std::vector<LPARAM>{MAKELPARAM(44, 34)});
    EXPECT_EQ(messagesOf(child, {WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED}),
              (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED}));
    // After the move the child covers 100 to 150 across and 50 to 90 down on screen, so the first
    // point hits it and the second falls through to the parent.
    EXPECT_EQ(WindowFromPoint(POINT{110, 60}), child);
    EXPECT_EQ(WindowFromPoint(POINT{300, 300}), top);
}

TEST_F(Windows, ShowEnableMinimiseMaximiseAndPlacement) {
    HWND top = makeWindow(WS_OVERLAPPED, RECT{0, 0, 300, 300});
    HWND child = makeWindow(WS_CHILD, RECT{10, 10, 60, 60}, top, 1);
    EXPECT_FALSE(ShowWindow(child, SW_SHOW)) << "returns the previous visibility";
    EXPECT_FALSE(IsWindowVisible(child)) << "the parent is still hidden";
    EXPECT_FALSE(ShowWindow(top, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(child));
    // Showing the parent makes the child visible as well but sends the child no second
    // WM_SHOWWINDOW.
    EXPECT_EQ(messagesOf(child, {WM_SHOWWINDOW}), std::vector<UINT>{WM_SHOWWINDOW});

    SetCapture(child);
    recorded().clear();
    // The result tells whether the window was disabled before, not whether the call worked; hence
    // false here and true when it is enabled again.
    EXPECT_FALSE(EnableWindow(child, FALSE));
    EXPECT_EQ(messagesOf(child, {WM_CANCELMODE, WM_CAPTURECHANGED, WM_ENABLE}),
              (std::vector<UINT>{WM_CANCELMODE, WM_CAPTURECHANGED, WM_ENABLE}));
    EXPECT_EQ(GetCapture(), nullptr) << "WM_CANCELMODE releases the capture";
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_TRUE(EnableWindow(child, TRUE)) << "it was disabled";

    ShowWindow(child, SW_MAXIMIZE);
    RECT r;
    GetClientRect(child, &r);
    // A maximised child fills the client area of its parent, 300 wide here, and not the screen.
    EXPECT_EQ(r.right, 300);
    EXPECT_TRUE(IsZoomed(child));
    ShowWindow(child, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(child));
    WINDOWPLACEMENT wp{};
    // The length must be set before the call, as the structure is identified by its size.
    wp.length = sizeof wp;
    ASSERT_TRUE(GetWindowPlacement(child, &wp));
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    // The normal rectangle is still the one from creation, 10 to 60, although the window has been
    // maximised and minimised since.
    EXPECT_EQ((std::vector<LONG>{wp.rcNormalPosition.left, wp.rcNormalPosition.right}), (std::vector<LONG>{10, 60}));
    ShowWindow(child, SW_RESTORE);
    EXPECT_FALSE(IsIconic(child));
    GetWindowRect(child, &r);
    EXPECT_EQ(r.right - r.left, 50);

    // The structure still says minimised from the query above, so the show command has to be
    // replaced along with the rectangle. The new client size is 120 - 20 = 100 by 90 - 30 = 60,
    // since this child has no border.
    wp.showCmd = SW_SHOWNORMAL;
    wp.rcNormalPosition = RECT{20, 30, 120, 90};
    ASSERT_TRUE(SetWindowPlacement(child, &wp));
    GetClientRect(child, &r);
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.bottom, 60);
}

TEST_F(Windows, TextGoesThroughMessagesAndFontIsKept) {
    HWND w = makeWindow(WS_OVERLAPPED, RECT{0, 0, 10, 10});
    EXPECT_EQ(platform::ui::windowText(w), u"test") << "from CreateWindowEx";
    ASSERT_TRUE(SetWindowTextW(w, u"Track 1 \u00e9"));
    // The accented letter counts as one unit: five letters, a space, the digit, a space and that
    // letter make 9.
    EXPECT_EQ(GetWindowTextLengthW(w), 9);
    WCHAR small[4];
    // One of the four places goes to the terminating null, and the result counts only the three
    // characters copied.
    EXPECT_EQ(GetWindowTextW(w, small, 4), 3) << "truncated to the buffer";
    EXPECT_EQ(std::u16string(small), u"Tra");
    // Only the later change arrives as WM_SETTEXT; the title given at creation does not.
    EXPECT_EQ(messagesOf(w, {WM_SETTEXT}), std::vector<UINT>{WM_SETTEXT});
    // The number is no real font. The window only has to keep the value and hand it back, and
    // FALSE asks for no repaint with it.
    auto font = reinterpret_cast<HFONT>(std::uintptr_t{0x1234});
    SetWindowFont(w, font, FALSE);
    EXPECT_EQ(GetWindowFont(w), font);
}

}  // namespace

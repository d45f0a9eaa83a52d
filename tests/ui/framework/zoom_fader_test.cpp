// The zoom fader and its popup: the scale (linear, logarithmic, outside the logarithm's domain),
// where the popup opens and how it stays on the screen, dragging with the cursor confined and
// clamped, release and cancel, the key steps, Shift-click, and the bar's fill pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/framework/controls/zoom_fader.h"
#include "ui/framework/controls/zoomed_fader.h"

namespace zoom_fader_test {

// Given to Create as the child id, so it comes back in the low word of WM_COMMAND's wParam, where
// OnCommand matches it.
constexpr UINT kFaderId = 77;
// The bar test compares single pixels with these two colours, so they have to differ for a filled
// row to be told from an empty one.
constexpr COLORREF kFill = RGB(200, 40, 40), kBack = RGB(10, 10, 60);

// A top-level window that records the codes its children post to it.
class ZfParent : public CWnd {
public:
    // Codes in order of arrival. Several tests compare the whole sequence, so a test that makes a
    // second gesture clears the list first.
    std::vector<UINT> codes;
    explicit ZfParent(RECT at) { CreateEx(0, nullptr, u"parent", WS_OVERLAPPED | WS_VISIBLE, at, nullptr, 0); }
    // The notification code is the high word of wParam. Commands from other ids are not recorded,
    // yet TRUE is returned for them as well.
    BOOL OnCommand(WPARAM wParam, LPARAM) override {
        if (LOWORD(wParam) == kFaderId) codes.push_back(HIWORD(wParam));
        return TRUE;
    }
    int count(UINT code) const {
        int n = 0;
        for (UINT c : codes) n += c == code;
        return n;
    }
};

// Drains the queue and returns as soon as it is empty, without waiting for more. The fader's codes
// are posted, so they reach ZfParent::codes only once a test has pumped; the SendMessage calls in
// the tests run their handlers at once and do not do this.
void zfPump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// The cases fill this by position, so the order of the fields matters: FaderSpec{2, 32, 2, 32, 8,
// 2, TRUE} is a logarithmic scale from 2 to 32 at value 8 with default 2. The scale ends (low,
// high) and the value bounds (minimum, maximum) are separate pairs, and tests turn either one
// round.
struct FaderSpec {
    float low = 0.0f, high = 10.0f, minimum = 0.0f, maximum = 10.0f, value = 5.0f, defaultValue = 2.0f;
    BOOL log = FALSE;
    int orientation = CZoomFader::kVertical;
    const char16_t* label = u"Zoom";
    BOOL bipolar = FALSE;
    BOOL crossAxis = FALSE;
};

// Constructs the fader without a window. The scale test uses it in that state, and place() adds
// the window. Constructor arguments that FaderSpec does not carry are the same for each test.
std::unique_ptr<CZoomFader> makeFader(const FaderSpec& s) {
    return std::make_unique<CZoomFader>(s.low, s.high, s.minimum, s.maximum, s.value, s.defaultValue, s.log,
                                        s.orientation, s.label, u"", TRUE, 0, kFill, s.bipolar, s.crossAxis, FALSE,
                                        FALSE, 1.0f, 4, FALSE, RGB(0, 0, 0), FALSE, kBack);
}

class ZoomFaderTest : public vexil_test::UiAppTest {
protected:
    // A failed ASSERT leaves a test with the popup still open, so the cursor clip and the mouse
    // capture are dropped here; the clip is shared by the whole desktop and would otherwise carry
    // over into the next test.
    void TearDown() override {
        ClipCursor(nullptr);
        if (GetCapture()) ReleaseCapture();
        UiAppTest::TearDown();
    }
    // A parent window at the given screen position with a vertical 20 x 100 fader at (5, 5).
    CZoomFader* place(ZfParent& parent, const FaderSpec& spec, RECT rect = RECT{5, 5, 25, 105}) {
        // Assigning destroys the fader of an earlier call, so the pointer returned by place() is
        // good only until the next place() or fader_.reset().
        fader_ = makeFader(spec);
        EXPECT_TRUE(fader_->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, rect, &parent, kFaderId));
        // Painting and pumping here finish the creation traffic before the test sends its own
        // input.
        UpdateWindow(fader_->m_hWnd);
        zfPump();
        return fader_.get();
    }
    static void dragPopupTo(CZoomedFader* popup, POINT at) {
        UpdateWindow(popup->m_hWnd);  // the first paint arms dragging
        // The point is in the popup's client coordinates and may lie outside it. MAKELPARAM keeps
        // 16 bits for each part, so a negative coordinate such as -400 survives when it is read
        // back as a signed short.
        popup->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    }
    std::unique_ptr<CZoomFader> fader_;
};

TEST_F(ZoomFaderTest, ScalePositionsLinearLogarithmicAndOutsideTheLogDomain) {
    struct Case {
        const char* name;
        FaderSpec spec;
        float expectedOffset;
        float expectedPos;
    };
    // Positions run from 0 at the low end to 1 at the high end. Reversed linear: (7.5 - 10) / (0 -
    // 10) = 0.25. Logarithmic from 2 to 32 at 8: in powers of two that is (3 - 1) / (5 - 1) = 0.5.
    // Where no position can be worked out, through a logarithm of zero or less or a scale of no
    // length, 0 is expected.
    const std::vector<Case> cases = {
        {"linear middle", FaderSpec{0.0f, 10.0f, 0.0f, 10.0f, 5.0f}, 1.0f, 0.5f},
        {"linear reversed", FaderSpec{10.0f, 0.0f, 0.0f, 10.0f, 7.5f}, 1.0f, 0.25f},
        {"log with low end 1 takes offset 2", FaderSpec{1.0f, 100.0f, 1.0f, 100.0f, 1.0f, 1.0f, TRUE}, 2.0f, 0.0f},
        {"log top end", FaderSpec{1.0f, 100.0f, 1.0f, 100.0f, 100.0f, 1.0f, TRUE}, 2.0f, 1.0f},
        {"log other low end keeps offset 1", FaderSpec{2.0f, 32.0f, 2.0f, 32.0f, 8.0f, 2.0f, TRUE}, 1.0f, 0.5f},
        {"log of a zero value is no position", FaderSpec{1.0f, 100.0f, 1.0f, 100.0f, 0.0f, 1.0f, TRUE}, 2.0f, 0.0f},
        {"log of a negative low end", FaderSpec{-1.0f, 100.0f, -1.0f, 100.0f, 5.0f, 1.0f, TRUE}, 1.0f, 0.0f},
        {"degenerate linear scale", FaderSpec{3.0f, 3.0f, 0.0f, 10.0f, 3.0f}, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        auto f = makeFader(c.spec);
        EXPECT_FLOAT_EQ(f->GetLogOffset(), c.expectedOffset) << c.name;
        const float p = f->GetNormalizedPos();
        // A NaN would fail the next check too, but this one names the cause: 0 / 0 on the scale of
        // no length, or the logarithm of a negative number.
        EXPECT_FALSE(std::isnan(p)) << c.name;
        EXPECT_NEAR(p, c.expectedPos, 1e-5) << c.name;
    }
    // The value of a position is the inverse of the position of a value.
    auto log = makeFader(FaderSpec{1.0f, 100.0f, 1.0f, 100.0f, 30.0f, 1.0f, TRUE});
    // The tolerance is wider than for the low end because the exponential magnifies rounding: near
    // 30 on a scale from 1 to 100, an error of 1e-6 in the position becomes about 1.4e-4 in the
    // value.
    EXPECT_NEAR(log->NormalizedToValue(log->GetNormalizedPos()), 30.0f, 1e-3);
    EXPECT_NEAR(log->NormalizedToValue(0.0f), 1.0f, 1e-5);
    auto lin = makeFader(FaderSpec{});
    EXPECT_FLOAT_EQ(lin->NormalizedToValue(0.3f), 3.0f);
}

TEST_F(ZoomFaderTest, PopupOpensTowardTheMiddleOfTheScreen) {
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    struct Case {
        const char* name;
        POINT parentAt;
        // Offset of the popup's top left corner from the fader's. With a 50 x 200 popup, -50 puts
        // its right edge on the fader's left edge, and -210 leaves its bottom edge 10 above the
        // fader's top.
        int dx, dy;
    };
    const std::vector<Case> cases = {
        {"left half, top half", {20, 20}, 10, 10},
        {"right half, top half", {cx / 2 + 60, 20}, -50, 10},
        {"left half, bottom half", {20, cy / 2 + 20}, 10, -210},
    };
    for (const Case& c : cases) {
        ZfParent parent(RECT{c.parentAt.x, c.parentAt.y, c.parentAt.x + 60, c.parentAt.y + 130});
        CZoomFader* f = place(parent, FaderSpec{});
        RECT faderRect{};
        // Read from the window instead of being worked out from parentAt, so the parent's frame
        // does not enter into the offsets.
        f->GetWindowRect(&faderRect);
        // The press is handled inside SendMessage, so the popup can be asked for on the next line
        // without pumping.
        f->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        CZoomedFader* popup = f->GetPopup();
        ASSERT_NE(popup, nullptr) << c.name;
        RECT popupRect{};
        popup->GetWindowRect(&popupRect);
        EXPECT_EQ(popupRect.left, faderRect.left + c.dx) << c.name;
        EXPECT_EQ(popupRect.top, faderRect.top + c.dy) << c.name;
        EXPECT_EQ(popupRect.right - popupRect.left, 50) << c.name;
        EXPECT_EQ(popupRect.bottom - popupRect.top, 200) << c.name;
        // The popup holds the capture and the cursor stays inside it.
        EXPECT_EQ(GetCapture(), popup->m_hWnd) << c.name;
        RECT clip{};
        GetClipCursor(&clip);
        EXPECT_EQ((std::vector<LONG>{clip.left, clip.top, clip.right, clip.bottom}),
                  (std::vector<LONG>{popupRect.left, popupRect.top, popupRect.right, popupRect.bottom}))
            << c.name;
        popup->SendMessage(WM_LBUTTONUP, 0, 0);
        zfPump();
        EXPECT_EQ(f->GetPopup(), nullptr) << c.name;
        // The parent is destroyed at the end of this pass, so the fader, its child, goes first.
        fader_.reset();
    }
}

TEST_F(ZoomFaderTest, DraggingSetsTheValueAndReleaseEndsTheGestureOnTheFader) {
    ZfParent parent(RECT{30, 30, 130, 160});
    CZoomFader* f = place(parent, FaderSpec{});
    f->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    CZoomedFader* popup = f->GetPopup();
    ASSERT_NE(popup, nullptr);
    UpdateWindow(popup->m_hWnd);
    // The first paint puts the cursor on the value's point of the scale.
    POINT cursor{};
    GetCursorPos(&cursor);
    // PointOf answers in the popup's client coordinates, while GetCursorPos reports screen
    // coordinates, hence the conversion.
    POINT expected = popup->PointOf(0.5f);
    ClientToScreen(popup->m_hWnd, &expected);
    EXPECT_EQ((std::vector<LONG>{cursor.x, cursor.y}), (std::vector<LONG>{expected.x, expected.y}));

    dragPopupTo(popup, popup->PointOf(0.8f));
    // The mouse moves in whole pixels. On a popup 200 high, one pixel of a scale of 10 is at least
    // 0.05, so an exact 8.0 cannot be asked for.
    EXPECT_NEAR(f->GetPos(), 8.0f, 0.1f);
    popup->SendMessage(WM_LBUTTONUP, 0, 0);
    zfPump();
    EXPECT_EQ(f->GetPopup(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    RECT clip{};
    GetClipCursor(&clip);
    EXPECT_GE(clip.right - clip.left, GetSystemMetrics(SM_CXSCREEN)) << "the cursor is free again";
    // An ASSERT, because front() on an empty vector is undefined.
    ASSERT_FALSE(parent.codes.empty());
    EXPECT_EQ(parent.codes.front(), CZoomFader::kPressed);
    // Moving the cursor back onto the fader may add a mouse-move report; nothing else follows.
    std::vector<UINT> withoutMoves;
    for (UINT code : parent.codes)
        if (code != CZoomFader::kMoved) withoutMoves.push_back(code);
    EXPECT_EQ(withoutMoves.back(), CZoomFader::kEnded);
    EXPECT_EQ(parent.count(CZoomFader::kEnded), 1);
    // The number of change and move reports depends on how many mouse messages arrive, so only a
    // lower limit is checked; the end of the gesture has to be reported exactly once.
    EXPECT_GE(parent.count(CZoomFader::kChanged), 1);
    EXPECT_GE(parent.count(CZoomFader::kMoved), 1);
    // The cursor lands on the fader at the value's point along the bar.
    GetCursorPos(&cursor);
    // Client y grows downward while the scale grows upward, so a position of 0.8 on the 100 pixel
    // bar gives y = 100 - 80 = 20. The fader's real position is used instead of 0.8 because the
    // drag was rounded to a pixel.
    POINT onFader{10, 100 - static_cast<int>(f->GetNormalizedPos() * 100.0f)};
    ClientToScreen(f->m_hWnd, &onFader);
    EXPECT_EQ((std::vector<LONG>{cursor.x, cursor.y}), (std::vector<LONG>{onFader.x, onFader.y}));
}

TEST_F(ZoomFaderTest, DraggingBeyondTheScaleStopsAtTheBoundsInEitherOrder) {
    struct Case {
        const char* name;
        // The scale stays 0 to 10 while the bounds are 1 and 9, so a drag that stopped at the end
        // of the scale instead of at the bound would show up as 10 or 0.
        float minimum, maximum;
        float above, below;
    };
    const std::vector<Case> cases = {
        {"minimum below maximum", 1.0f, 9.0f, 9.0f, 1.0f},
        {"minimum above maximum", 9.0f, 1.0f, 9.0f, 1.0f},
    };
    for (const Case& c : cases) {
        ZfParent parent(RECT{30, 30, 130, 160});
        FaderSpec spec;
        spec.minimum = c.minimum;
        spec.maximum = c.maximum;
        CZoomFader* f = place(parent, spec);
        f->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        CZoomedFader* popup = f->GetPopup();
        ASSERT_NE(popup, nullptr) << c.name;
        // Far above the popup, which is the high end of a vertical scale. The larger bound is
        // expected even when it was passed as the minimum.
        dragPopupTo(popup, POINT{15, -400});
        EXPECT_FLOAT_EQ(f->GetPos(), c.above) << c.name;
        // Far below the 200 pixel popup, so the smaller bound applies. The same popup takes both
        // drags, which shows that reaching one bound does not stop the drag.
        dragPopupTo(popup, POINT{15, 900});
        EXPECT_FLOAT_EQ(f->GetPos(), c.below) << c.name;
        popup->SendMessage(WM_LBUTTONUP, 0, 0);
        zfPump();
        fader_.reset();
    }
}

// The drag first moves the value well away from 5, so that the return to 5 can be seen. Then the
// cancel has to leave no kEnded code.
TEST_F(ZoomFaderTest, CancelledPopupRestoresThePressValueWithoutEndingTheGesture) {
    ZfParent parent(RECT{30, 30, 130, 160});
    CZoomFader* f = place(parent, FaderSpec{});
    f->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    CZoomedFader* popup = f->GetPopup();
    ASSERT_NE(popup, nullptr);
    dragPopupTo(popup, popup->PointOf(0.9f));
    EXPECT_NEAR(f->GetPos(), 9.0f, 0.1f);
    popup->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    zfPump();
    EXPECT_EQ(f->GetPopup(), nullptr);
    EXPECT_FLOAT_EQ(f->GetPos(), 5.0f);
    EXPECT_EQ(parent.count(CZoomFader::kEnded), 0);
    // The restored value is itself reported as a change, so a parent that followed the drag learns
    // that it was taken back.
    EXPECT_EQ(parent.codes.back(), CZoomFader::kChanged);
    EXPECT_EQ(GetCapture(), nullptr);

    // Cancel mode (another window taking over) cancels the same way.
    parent.codes.clear();
    // A second press on the same fader also shows that the first cancel left it able to open a
    // popup again.
    f->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ASSERT_NE(f->GetPopup(), nullptr);
    dragPopupTo(f->GetPopup(), f->GetPopup()->PointOf(0.1f));
    f->GetPopup()->SendMessage(WM_CANCELMODE, 0, 0);
    zfPump();
    EXPECT_EQ(f->GetPopup(), nullptr);
    EXPECT_FLOAT_EQ(f->GetPos(), 5.0f);
    EXPECT_EQ(parent.count(CZoomFader::kEnded), 0);
}

TEST_F(ZoomFaderTest, ShiftClickSetsTheDefaultAndEscapeRestoresThePressValue) {
    ZfParent parent(RECT{30, 30, 130, 160});
    CZoomFader* f = place(parent, FaderSpec{});
    // The shift state travels in wParam, so no key has to be held down. The value goes straight to
    // the default of 2 with no popup and no kEnded code.
    f->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(5, 5));
    EXPECT_EQ(f->GetPopup(), nullptr);
    EXPECT_FLOAT_EQ(f->GetPos(), 2.0f);
    zfPump();
    EXPECT_EQ(parent.codes, (std::vector<UINT>{CZoomFader::kPressed, CZoomFader::kChanged}));

    parent.codes.clear();
    // The value from before the press, 5, is still remembered after the click is over, and Escape
    // sent to the fader itself brings it back.
    f->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    zfPump();
    EXPECT_FLOAT_EQ(f->GetPos(), 5.0f);
    EXPECT_EQ(parent.codes, (std::vector<UINT>{CZoomFader::kChanged, CZoomFader::kKey}));
}

TEST_F(ZoomFaderTest, KeysStepWithinTheBoundsAndTabMovesOn) {
    struct Case {
        const char* name;
        float start;
        UINT vk;
        float expected;
        // The exact sequence expected. A key that is handled reports kChanged even where the value
        // stays the same, as Tab does, and finishes with kKey; a key that is not handled reports
        // nothing.
        std::vector<UINT> codes;
    };
    using Z = CZoomFader;
    // On the default scale of 0 to 10 a tenth is 1, so the bracket keys move as far as plus and
    // minus do here. The steps are clamped: 9.5 + 1 = 10.5 becomes 10, and 0.5 - 1 = -0.5 becomes
    // 0.
    const std::vector<Case> cases = {
        {"plus", 5.0f, VK_ADD, 6.0f, {Z::kChanged, Z::kChanged, Z::kKey}},
        {"plus stops at the maximum", 9.5f, VK_OEM_PLUS, 10.0f, {Z::kChanged, Z::kChanged, Z::kKey}},
        {"minus stops at the minimum", 0.5f, VK_SUBTRACT, 0.0f, {Z::kChanged, Z::kChanged, Z::kKey}},
        {"right bracket: a tenth of the scale", 5.0f, VK_OEM_6, 6.0f, {Z::kChanged, Z::kChanged, Z::kKey}},
        {"left bracket", 5.0f, VK_OEM_4, 4.0f, {Z::kChanged, Z::kChanged, Z::kKey}},
        {"tab", 5.0f, VK_TAB, 5.0f, {Z::kTabNext, Z::kChanged, Z::kKey}},
        {"other keys do nothing", 5.0f, 'A', 5.0f, {}},
    };
    for (const Case& c : cases) {
        ZfParent parent(RECT{30, 30, 130, 160});
        CZoomFader* f = place(parent, FaderSpec{});
        // The codes are compared whole further down, so setting the start value must not report
        // anything itself.
        f->SetPos(c.start, FALSE);
        f->SendMessage(WM_KEYDOWN, c.vk, 0);
        zfPump();
        EXPECT_NEAR(f->GetPos(), c.expected, 1e-5) << c.name;
        EXPECT_EQ(parent.codes, c.codes) << c.name;
        fader_.reset();
    }
}

TEST_F(ZoomFaderTest, BarFillsFromTheLowEndOrFromTheMiddle) {
    struct Case {
        const char* name;
        BOOL bipolar;
        float value;
        // Rows count from the top, and the middle of the bar is near row 50. A bipolar bar at 7.5
        // fills from there up to about row 25, so 40 and 30 are filled while 60, 80 and 10 are
        // not. The rows keep clear of the edges, where a pixel of rounding would matter.
        std::vector<int> filledRows, emptyRows;
    };
    // A 20 x 100 vertical fader: 97 usable pixels above the bottom frame.
    const std::vector<Case> cases = {
        {"half, from the bottom", FALSE, 5.0f, {90, 60}, {40, 10}},
        {"bipolar above the middle", TRUE, 7.5f, {40, 30}, {80, 60, 10}},
        {"bipolar below the middle", TRUE, 2.5f, {60, 70}, {40, 90}},
    };
    for (const Case& c : cases) {
        ZfParent parent(RECT{30, 30, 130, 160});
        FaderSpec spec;
        spec.bipolar = c.bipolar;
        spec.value = c.value;
        CZoomFader* f = place(parent, spec);
        // RDW_UPDATENOW paints before the call returns, so GetPixel reads a finished bar.
        RedrawWindow(f->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        HDC dc = GetDC(f->m_hWnd);
        for (int y : c.filledRows) EXPECT_EQ(GetPixel(dc, 10, y), kFill) << c.name << " row " << y;
        for (int y : c.emptyRows) EXPECT_EQ(GetPixel(dc, 10, y), kBack) << c.name << " row " << y;
        ReleaseDC(f->m_hWnd, dc);
        fader_.reset();
    }
}

TEST_F(ZoomFaderTest, PopupStaysOnTheScreenAndWidensForLongLabels) {
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    ZfParent parent(RECT{30, 30, 130, 160});
    FaderSpec shortLabel;
    shortLabel.label = u"Zoomers";  // 7 characters: 6 x 7 = 42 stays under the minimum width
    CZoomFader* f = place(parent, shortLabel);
    {
        // Built directly on the fader, without a press. The inner scope destroys the popup before
        // the fader it was given is reset.
        CZoomedFader popup(f);
        ASSERT_TRUE(popup.CreatePopup(RECT{cx - 20, cy - 30, cx, cy}));
        RECT r{};
        popup.GetWindowRect(&r);
        // Opened at the corner cx - 20, cy - 30, a 50 x 200 popup would reach 30 past the right
        // edge and 170 past the bottom, so it is expected to be moved back until it just fits.
        EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<LONG>{cx - 50, cy - 200, cx, cy}));
        EXPECT_EQ(popup.GetThickness(), 50);
    }
    ClipCursor(nullptr);
    fader_.reset();
    FaderSpec longLabel;
    longLabel.label = u"Horizontal zoom";  // 15 characters: 6 x 15 = 90
    f = place(parent, longLabel);
    {
        CZoomedFader popup(f);
        // The opposite corner: a negative start is moved to 0, 0, and the width follows the label,
        // 90 instead of 50.
        ASSERT_TRUE(popup.CreatePopup(RECT{-40, -40, 0, 0}));
        RECT r{};
        popup.GetWindowRect(&r);
        EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{0, 0, 90, 200}));
    }
    fader_.reset();
    // A horizontal fader (or a vertical one on the cross axis) gets a horizontal 200 x 40 popup.
    FaderSpec cross;
    cross.crossAxis = TRUE;
    f = place(parent, cross);
    {
        CZoomedFader popup(f);
        // Asked before CreatePopup, so the direction has to be settled by the constructor. The
        // fader is still kVertical; crossAxis alone turns its popup.
        EXPECT_TRUE(popup.IsHorizontal());
        ASSERT_TRUE(popup.CreatePopup(RECT{100, 100, 110, 110}));
        RECT r{};
        popup.GetWindowRect(&r);
        EXPECT_EQ((std::vector<LONG>{r.right - r.left, r.bottom - r.top}), (std::vector<LONG>{200, 40}));
    }
}

}  // namespace zoom_fader_test

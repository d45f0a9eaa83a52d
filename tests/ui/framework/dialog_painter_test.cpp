/*
 * Checks a dialog painter against a real window: the tests read pixels back from device contexts
 * and send messages straight to the dialog, then look at hit-test codes, mouse capture and a count
 * of close requests. Each test starts with open(), which parses kPainted, creates the dialog and
 * keeps it in the fixture until the test object is destroyed. The painter itself is reached
 * through the dialog, either by the effect it has on messages or by GetPainter(). The last test
 * puts a second subclass on the same window to check that the chain survives when the lower hook
 * is removed first.
 */
#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "tests/ui/framework/dialogs_fixture.h"
#include "ui/framework/dialogs/dialog_painter.h"
#include "ui/framework/dialogs/gen_dialog.h"

namespace {

// A label on an etched line (both id -1) makes a section header; a label with its own id
// next to a line stays a label.
const char* kPainted =
    "DIALOG 0 0 200 120\n"
    "STYLE 0x90C80000\n"
    "CAPTION \"Painted\"\n"
    "CONTROL -1 \"STATIC\" \"General\" 0x50000000 8 8 40 8\n"
    "CONTROL -1 \"STATIC\" \"\" 0x50000010 50 12 140 1\n"
    "CONTROL 40 \"STATIC\" \"Mine\" 0x50000000 8 40 40 8\n"
    "CONTROL -1 \"STATIC\" \"\" 0x50000010 50 44 140 1\n"
    "CONTROL 1 \"BUTTON\" \"OK\" 0x50010001 140 96 50 14\n";

class Painted : public CGenDialog {
public:
    explicit Painted(const resources::DialogTemplate* t) : CGenDialog(t, nullptr) {
        // The handler counts the request and does not itself end the dialog, so a test can send
        // more mouse messages and read closes afterwards.
        onMessage(WM_CLOSE, [this](WPARAM, LPARAM) -> LRESULT {
            ++closes;
            return 0;
        });
    }
    int closes = 0;
};

class DialogPainterTest : public vexil_test::DialogsTest {
protected:
    Painted& open() {
        dlg_ = std::make_unique<Painted>(nullptr);
        // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which does not compile in
        // a function that returns a reference.
        EXPECT_TRUE(dlg_->CreateIndirect(dialogTemplate(kPainted)));
        return *dlg_;
    }
    static void pump() {
        // Empties the queue without waiting, so painting that is still pending runs before a test
        // reads pixels.
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    HWND firstChild() const { return GetWindow(dlg_->m_hWnd, GW_CHILD); }
    // Destroyed before the base fixture's templates_, so the parsed template outlives the dialog
    // made from it.
    std::unique_ptr<Painted> dlg_;
};

TEST_F(DialogPainterTest, LabelOnAnEtchedLineBecomesASectionHeader) {
    Painted& d = open();
    pump();
    // The walk relies on the children standing in template order: header label, its line, label
    // 40, the second line. Moving a control in kPainted shifts these handles.
    HWND header = firstChild();
    HWND line = GetWindow(header, GW_HWNDNEXT);
    HWND mine = GetWindow(line, GW_HWNDNEXT);
    HWND otherLine = GetWindow(mine, GW_HWNDNEXT);
    EXPECT_FALSE(IsWindowVisible(line));
    EXPECT_TRUE(IsWindowVisible(otherLine));  // the label with an id is left alone

    RECT h{}, l{};
    // The hidden line still has its rectangle, so it can serve as the measure for the widened
    // header.
    GetWindowRect(header, &h);
    GetWindowRect(line, &l);
    EXPECT_EQ(h.right, l.right + 1);  // widened to the line, grown by one pixel

    HDC dc = GetDC(header);
    // GetPixel returns what the device can show, so the expected colour is mapped the same way
    // before comparing.
    const COLORREF section = GetNearestColor(dc, CDialogPainter::kSectionColour);
    EXPECT_EQ(GetPixel(dc, 5, 5), section);
    // The text is white from (15, 1): some pixel of the first glyphs is white.
    bool white = false;
    for (int x = 15; x < 25 && !white; ++x)
        for (int y = 1; y < 10 && !white; ++y) white = GetPixel(dc, x, y) == RGB(255, 255, 255);
    EXPECT_TRUE(white);
    for (int y = 1; y < 8; ++y) EXPECT_EQ(GetPixel(dc, 13, y), section);  // nothing left of x 15
    ReleaseDC(header, dc);

    HDC labelDc = GetDC(mine);
    EXPECT_NE(GetPixel(labelDc, 1, 1), section);
    ReleaseDC(mine, labelDc);
    (void)d;
}

TEST_F(DialogPainterTest, BackgroundHasAShadedStripAlongTheBottom) {
    Painted& d = open();
    RECT c{};
    GetClientRect(d.m_hWnd, &c);
    HDC dc = GetDC(d.m_hWnd);
    SendMessageW(d.m_hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const COLORREF face = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW);
    // The strip is ten rows high, from bottom - 10 to bottom - 1, so bottom - 11 is the last row
    // above it.
    EXPECT_EQ(GetPixel(dc, 2, c.bottom - 11), face);
    EXPECT_EQ(GetPixel(dc, 2, c.bottom - 10), face);  // the strip starts at button face
    const COLORREF last = GetPixel(dc, 2, c.bottom - 1);
    EXPECT_NE(last, face);
    // Each channel of the last row lies between face and shadow, nearer the shadow.
    auto between = [](int v, int a, int b) { return v >= std::min(a, b) && v <= std::max(a, b); };
    auto channel = [](COLORREF c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    // Shifts 0, 8 and 16 pick red, green and blue out of a COLORREF. The bounds are inclusive and
    // sorted, so either system colour may be the brighter one.
    for (int shift : {0, 8, 16}) EXPECT_TRUE(between(channel(last, shift), channel(face, shift), channel(shadow, shift)));
    ReleaseDC(d.m_hWnd, dc);
}

TEST_F(DialogPainterTest, ClosePressMovedOffAndReleasedDoesNotClose) {
    Painted& d = open();
    CDialogPainter* painter = d.GetPainter();
    ASSERT_NE(painter, nullptr);
    RECT w{};
    GetWindowRect(d.m_hWnd, &w);
    const RECT close = painter->GetCloseRect();
    // The close rectangle is relative to the window's top left corner, while hit tests take screen
    // coordinates, hence the added w.left and w.top.
    const POINT onClose{w.left + (close.left + close.right) / 2, w.top + (close.top + close.bottom) / 2};
    EXPECT_EQ(SendMessageW(d.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(onClose.x, onClose.y)), HTSYSMENU);

    // The press is a non-client message in screen coordinates, but moves and the release arrive as
    // client messages. The point is taken by value, so onClose and off keep their screen
    // positions.
    auto clientOf = [&](POINT screen) {
        ScreenToClient(d.m_hWnd, &screen);
        return MAKELPARAM(screen.x, screen.y);
    };
    const POINT off{w.left + 20, w.top + 60};
    SendMessageW(d.m_hWnd, WM_NCLBUTTONDOWN, HTSYSMENU, MAKELPARAM(onClose.x, onClose.y));
    EXPECT_EQ(GetCapture(), d.m_hWnd);
    SendMessageW(d.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, clientOf(off));
    SendMessageW(d.m_hWnd, WM_LBUTTONUP, 0, clientOf(off));
    EXPECT_EQ(d.closes, 0);
    EXPECT_EQ(GetCapture(), nullptr);

    // Pressed and released on the button: closed through WM_CLOSE.
    SendMessageW(d.m_hWnd, WM_NCLBUTTONDOWN, HTSYSMENU, MAKELPARAM(onClose.x, onClose.y));
    // Leaving the button does not cancel the press: coming back before the release still closes.
    SendMessageW(d.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, clientOf(off));
    SendMessageW(d.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, clientOf(onClose));
    SendMessageW(d.m_hWnd, WM_LBUTTONUP, 0, clientOf(onClose));
    EXPECT_EQ(d.closes, 1);
}

TEST_F(DialogPainterTest, HookUnhooksInAnyOrderAndMessagesStillArrive) {
    Painted& d = open();
    // A second hook above the painter; removing the painter first keeps the chain whole.
    struct Counter : CJSubclassWnd {
        int seen = 0;
        LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
            if (m == WM_NCHITTEST) ++seen;
            return CJSubclassWnd::WindowProc(m, w, l);
        }
    } counter;
    ASSERT_TRUE(counter.HookWindow(&d));
    RECT w{};
    GetWindowRect(d.m_hWnd, &w);
    const RECT close = d.GetPainter()->GetCloseRect();
    const LPARAM onClose = MAKELPARAM(w.left + close.left + 1, w.top + close.top + 1);
    EXPECT_EQ(SendMessageW(d.m_hWnd, WM_NCHITTEST, 0, onClose), HTSYSMENU);
    EXPECT_EQ(counter.seen, 1);
    // The cast selects the overload that takes a window handle, since HookWindow also accepts a
    // window object as above. A null handle unhooks.
    d.GetPainter()->HookWindow(static_cast<HWND>(nullptr));
    // With the painter gone the same point is no longer its close button, yet counter.seen goes
    // from 1 to 2, so the upper hook still gets messages.
    EXPECT_NE(SendMessageW(d.m_hWnd, WM_NCHITTEST, 0, onClose), HTSYSMENU);
    EXPECT_EQ(counter.seen, 2);
    counter.HookWindow(static_cast<HWND>(nullptr));
    SendMessageW(d.m_hWnd, WM_NCHITTEST, 0, onClose);
    EXPECT_EQ(counter.seen, 2);
}

}  // namespace

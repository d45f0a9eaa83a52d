// The drawing helpers over memory DCs: gradients, frames, clipped text, the shading overlay,
// system-coloured bitmaps, the display and window helpers and the held-press tracker.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/ui/compact_path.h"
#include "foundation/ui/drawing.h"
#include "platform/ui/input.h"
#include "resources/bitmaps.h"
#include "tests/platform/ui/ui_test_util.h"

using namespace vexil_test;

namespace {

// A memory DC over a fresh 32-bit bitmap filled with one colour.
struct DrawCanvas {
    CDC dc;
    HBITMAP bmp;
    HGDIOBJ old;
    DrawCanvas(int w, int h, COLORREF fill) {
        dc.CreateCompatibleDC(nullptr);
        bmp = CreateBitmap(w, h, 1, 32, nullptr);
        old = dc.SelectObject(bmp);
        dc.FillSolidRect(0, 0, w, h, fill);
        dc.SetBkColor(RGB(255, 255, 255));
    }
    ~DrawCanvas() {
        dc.SelectObject(old);
        dc.DeleteDC();
        DeleteObject(bmp);
    }
    COLORREF at(int x, int y) { return dc.GetPixel(x, y); }
};

class Drawing : public WindowTest {
protected:
    void TearDown() override {
        foundation::SetGradientBackgrounds(true);
        WindowTest::TearDown();
    }
};

TEST_F(Drawing, GradientRowsAreRoundedSteps) {
    DrawCanvas c(3, 4, RGB(1, 2, 3));
    c.dc.SetBkColor(RGB(7, 7, 7));
    const RECT r{0, 0, 3, 4};
    FillGradientRect(&c.dc, &r, RGB(0, 0, 0), RGB(10, 255, 3), 0xFFFFFFFF);
    // Row i of 4: 10 * i / 4, 255 * i / 4 and 3 * i / 4, halves rounded away from zero.
    const COLORREF rows[] = {RGB(0, 0, 0), RGB(3, 64, 1), RGB(5, 128, 2), RGB(8, 191, 2)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c.at(0, i), rows[i]) << "row " << i;
        EXPECT_EQ(c.at(2, i), rows[i]) << "row " << i;
    }
    EXPECT_EQ(c.dc.GetBkColor(), RGB(7, 7, 7)) << "the background colour comes back";

    DrawCanvas h(4, 1, RGB(1, 2, 3));
    const RECT row{0, 0, 4, 1};
    FillGradientRectH(&h.dc, &row, RGB(0, 0, 0), RGB(10, 255, 3), 0xFFFFFFFF);
    EXPECT_EQ(h.at(1, 0), RGB(3, 64, 1));
}

TEST_F(Drawing, GradientSwitchedOffFillsSolidOrTheTopColour) {
    foundation::SetGradientBackgrounds(false);
    DrawCanvas c(2, 2, RGB(1, 2, 3));
    c.dc.SetBkColor(RGB(7, 7, 7));
    const RECT r{0, 0, 2, 2};
    FillGradientRect(&c.dc, &r, RGB(200, 0, 0), RGB(0, 0, 200), 0xFFFFFFFF);
    EXPECT_EQ(c.at(1, 1), RGB(200, 0, 0));
    EXPECT_EQ(c.dc.GetBkColor(), RGB(7, 7, 7));
    FillGradientRect(&c.dc, &r, RGB(200, 0, 0), RGB(0, 0, 200), RGB(0, 99, 0));
    EXPECT_EQ(c.at(0, 0), RGB(0, 99, 0));
}

TEST_F(Drawing, FramesAndThePenTheyLeave) {
    DrawCanvas c(6, 6, RGB(1, 2, 3));
    const RECT r{1, 1, 5, 5};
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    DrawSunkenFrame(c.dc, &r);
    struct Px {
        int x, y;
        COLORREF c;
    };
    const Px sunken[] = {{1, 1, shadow}, {4, 1, shadow}, {1, 4, shadow}, {4, 2, light}, {4, 4, light},
                         {2, 4, light},  {2, 2, RGB(1, 2, 3)}, {5, 5, RGB(1, 2, 3)}, {0, 0, RGB(1, 2, 3)}};
    for (const Px& p : sunken) EXPECT_EQ(c.at(p.x, p.y), p.c) << p.x << "," << p.y;
    EXPECT_EQ(GetCurrentObject(c.dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    DrawRaisedFrame(c.dc, &r);
    EXPECT_EQ(c.at(1, 1), light);
    EXPECT_EQ(c.at(4, 4), shadow);
}

// The bounds of the pixels of one colour in a rectangle, as {left, top, right, bottom}.
std::vector<int> drawInkBox(DrawCanvas& c, RECT area, COLORREF colour) {
    std::vector<int> box{1 << 20, 1 << 20, -1, -1};
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if (c.at(x, y) != colour) continue;
            box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
        }
    }
    return box;
}

TEST_F(Drawing, ClippedTextOpaqueClearsAroundTheTextBox) {
    DrawCanvas c(130, 50, RGB(0, 0, 255));
    c.dc.SetBkColor(RGB(0, 255, 0));
    RECT r{10, 10, 110, 40};
    WCHAR text[] = u"ab";
    SIZE ext = c.dc.GetTextExtent(CString(u"ab"));
    DrawClippedText(c.dc, &r, text, -1, 0x01 | 0x04, OPAQUE);
    // The text sits in a box centred in the rectangle; everything else of the rectangle, plus
    // one more column and row, is the background colour.
    const int left = 10 + (100 - ext.cx) / 2;
    const int top = 10 + (30 - ext.cy) / 2;
    const auto ink = drawInkBox(c, RECT{0, 0, 130, 50}, RGB(0, 0, 0));
    EXPECT_GE(ink[0], left);
    EXPECT_LE(ink[2], left + ext.cx);
    EXPECT_GE(ink[1], top);
    EXPECT_LE(ink[3], top + ext.cy);
    for (int y = 10; y <= 40; ++y) {
        for (int x = 10; x <= 110; ++x) {
            const COLORREF p = c.at(x, y);
            if (p != RGB(0, 255, 0)) {
                ASSERT_EQ(p, RGB(0, 0, 0)) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(c.at(111, 20), RGB(0, 0, 255));
    EXPECT_EQ(c.at(20, 41), RGB(0, 0, 255));
    EXPECT_EQ(c.at(9, 9), RGB(0, 0, 255));

    // Transparent: only the text is drawn, at the rectangle's top-left corner.
    DrawCanvas t(130, 50, RGB(0, 0, 255));
    RECT r2{10, 10, 110, 40};
    DrawClippedText(t.dc, &r2, text, 2, 0, TRANSPARENT);
    const auto ink2 = drawInkBox(t, RECT{0, 0, 130, 50}, RGB(0, 0, 0));
    EXPECT_GE(ink2[0], 10);
    EXPECT_LE(ink2[2], 10 + ext.cx);
    EXPECT_EQ(drawInkBox(t, RECT{0, 0, 130, 50}, RGB(0, 255, 0))[2], -1) << "no background drawn";

    // Too wide with word break: the multi-line drawing takes over and reports its height.
    DrawCanvas w(130, 80, RGB(0, 0, 255));
    w.dc.SetBkColor(RGB(0, 255, 0));
    RECT narrow{0, 0, 40, 80};
    WCHAR words[] = u"one two three four";
    const int height = DrawClippedText(w.dc, &narrow, words, -1, 0x10, OPAQUE);
    EXPECT_GE(height, 2 * ext.cy);
    EXPECT_EQ(w.at(39, 79), RGB(0, 255, 0)) << "the whole rectangle was cleared";
}

TEST_F(Drawing, ShadeOverlayDotsFollowModeAndPhase) {
    const COLORREF red = RGB(255, 0, 0);
    auto dots = [&](UINT mode, int phaseX, int phaseY) {
        DrawCanvas c(6, 4, RGB(255, 255, 255));
        CShadeOverlay o(c.dc, 8, 8, phaseX, phaseY, mode, 0, red);
        const RECT r{0, 0, 6, 4};
        o.Draw(c.dc, &r);
        std::vector<std::string> rows;
        for (int y = 0; y < 4; ++y) {
            std::string row;
            for (int x = 0; x < 6; ++x) row += c.at(x, y) == red ? '#' : c.at(x, y) == RGB(255, 255, 255) ? '.' : '?';
            rows.push_back(row);
        }
        EXPECT_EQ(c.dc.GetTextColor(), RGB(0, 0, 0)) << "the text colour comes back";
        return rows;
    };
    EXPECT_EQ(dots(0, 0, 0), (std::vector<std::string>{"#.#.#.", ".#.#.#", "#.#.#.", ".#.#.#"}));
    EXPECT_EQ(dots(0, 1, 0), (std::vector<std::string>{".#.#.#", "#.#.#.", ".#.#.#", "#.#.#."}));
    // Mode 1: every second row dotted, every third pixel, each dotted row one pixel further.
    EXPECT_EQ(dots(1, 0, 0), (std::vector<std::string>{"#..#..", "......", ".#..#.", "......"}));
    EXPECT_EQ(dots(1, 0, 1), (std::vector<std::string>{"......", ".#..#.", "......", "..#..#"}));

    // Mode 2 blends the colour: 255 * 70 + 0 * 185 over black.
    DrawCanvas b(3, 3, RGB(0, 0, 0));
    CShadeOverlay o(b.dc, 2, 2, 0, 0, 2, 70, RGB(255, 255, 255));
    const RECT r{0, 0, 3, 3};
    o.Draw(b.dc, &r);
    EXPECT_EQ(b.at(0, 0), RGB(70, 70, 70));
    EXPECT_EQ(b.at(2, 2), RGB(70, 70, 70));
}

const unsigned char kDrawKeyColoursPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x76, 0x5E, 0x98, 0x9A, 0x00, 0x00, 0x00, 0x15, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60, 0x60, 0x60, 0x68, 0x68, 0x68, 0x38, 0x70, 0xE0, 0xC0, 0xFF, 0xFF, 0xFF,
    0x01, 0x1D, 0x47, 0x06, 0xBE, 0xC0, 0x8F, 0xBE, 0x82, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42,
    0x60, 0x82};  // 4 x 1 pixels: black, 0x808080, 0xC0C0C0, white

std::vector<COLORREF> drawRow(HBITMAP b, int w) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    HGDIOBJ old = dc.SelectObject(b);
    std::vector<COLORREF> out;
    for (int x = 0; x < w; ++x) out.push_back(dc.GetPixel(x, 0));
    dc.SelectObject(old);
    return out;
}

TEST_F(Drawing, SysColorBitmapsMapTheKeyColours) {
    resources::registerBitmap(32001, kDrawKeyColoursPng);
    HBITMAP b = LoadSysColorBitmap(nullptr, MAKEINTRESOURCEW(32001), FALSE, COLOR_HIGHLIGHT, COLOR_WINDOW,
                                   COLOR_INFOBK, COLOR_HOTLIGHT);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(drawRow(b, 4), (std::vector<COLORREF>{GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_WINDOW),
                                                     GetSysColor(COLOR_INFOBK), GetSysColor(COLOR_HOTLIGHT)}));
    DeleteObject(b);
    HBITMAP two = LoadSysColorBitmap(nullptr, MAKEINTRESOURCEW(32001), TRUE, 0, COLOR_HIGHLIGHT, COLOR_INFOBK, 0);
    EXPECT_EQ(drawRow(two, 4), (std::vector<COLORREF>{GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_HIGHLIGHT),
                                                       GetSysColor(COLOR_INFOBK), GetSysColor(COLOR_HIGHLIGHT)}));
    DeleteObject(two);
    EXPECT_EQ(LoadSysColorBitmap(nullptr, MAKEINTRESOURCEW(32999), FALSE, 0, 0, 0, 0), nullptr);

    // A bitmap button: the image centred, one pixel down-right while pressed; a focus-only
    // action draws nothing.
    DrawCanvas c(10, 7, RGB(9, 9, 9));
    DRAWITEMSTRUCT dis{};
    dis.hDC = c.dc;
    dis.rcItem = RECT{0, 0, 10, 7};
    dis.itemAction = ODA_FOCUS;
    DrawBitmapButton(nullptr, MAKEINTRESOURCEW(32001), &dis);
    EXPECT_EQ(c.at(5, 3), RGB(9, 9, 9));
    dis.itemAction = ODA_DRAWENTIRE;
    DrawBitmapButton(nullptr, MAKEINTRESOURCEW(32001), &dis);
    EXPECT_EQ(c.at(3, 3), GetSysColor(COLOR_BTNTEXT)) << "the black key pixel at ((10 - 4) / 2, (7 - 1) / 2)";
    EXPECT_EQ(c.at(2, 3), GetSysColor(COLOR_BTNFACE));
    dis.itemState = ODS_SELECTED;
    DrawBitmapButton(nullptr, MAKEINTRESOURCEW(32001), &dis);
    EXPECT_EQ(c.at(4, 4), GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(c.at(3, 3), GetSysColor(COLOR_BTNFACE));
}

TEST_F(Drawing, DisplayAndSystemFacts) {
    EXPECT_EQ(GetDisplayColorCount(), 1u << 31) << "32 bits capped at 2^31";
    EXPECT_TRUE(IsHighColorDisplay());
    EXPECT_EQ(GetOsVersion().dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(GetOsVersion().dwMajorVersion, 6u);

    HWND w = makeWindow(WS_OVERLAPPED, RECT{3, 4, 104, 54});
    RECT work{};
    GetWorkArea(&work);
    ASSERT_GT(work.right - work.left, 101);
    CenterWindowInWorkArea(w, FALSE);
    RECT now{};
    GetWindowRect(w, &now);
    EXPECT_EQ(now.left, (work.right - work.left - 101) / 2);
    EXPECT_EQ(now.top, (work.bottom - work.top - 50) / 2);
    EXPECT_EQ(now.right - now.left, 101);
    const WNDPROC previous = SetWindowProc(w, &DefWindowProcW);
    EXPECT_EQ(previous, &recordingProc);
    EXPECT_EQ(SetWindowProc(w, previous), &DefWindowProcW);
}

TEST_F(Drawing, HeldPressBecomesAMoveAndAReleaseEndsTheWait) {
    HWND w = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 60, 60});
    pumpAll();
    ASSERT_TRUE(platform::ui::QueueMouseButton(w, POINT{10, 10}, VK_LBUTTON, true));
    pumpAll();
    ASSERT_TRUE(GetAsyncKeyState(VK_LBUTTON) & 0x8000);
    recorded().clear();
    // Still held when the delay has passed: a move with the button flag, only once.
    TrackMouseHold(w, w, 0);
    TrackMouseHold(w, nullptr, 0);
    pumpAll();
    const auto moves = messagesOf(w, {WM_MOUSEMOVE});
    ASSERT_EQ(moves.size(), 1u);
    for (const Recorded& r : recorded()) {
        if (r.message == WM_MOUSEMOVE) {
            EXPECT_EQ(r.wParam & MK_LBUTTON, MK_LBUTTON);
        }
    }
    // The release is waiting in the toolkit's queue when the tracker starts: it must let it in
    // (a wait of a minute would otherwise run out) and then post nothing.
    ASSERT_TRUE(platform::ui::QueueMouseButton(w, POINT{10, 10}, VK_LBUTTON, false));
    recorded().clear();
    TrackMouseHold(w, nullptr, 60000);
    EXPECT_FALSE(GetAsyncKeyState(VK_LBUTTON) & 0x8000);
    pumpAll();
    EXPECT_TRUE(messagesOf(w, {WM_MOUSEMOVE}).empty());
    EXPECT_EQ(messagesOf(w, {WM_LBUTTONUP}).size(), 1u) << "the release stays for the message loop";
}

TEST_F(Drawing, CompactPathToWidthTakesTheFirstCandidateThatFits) {
    DrawCanvas c(4, 4, 0);
    auto width = [&](const std::u16string& s) { return static_cast<int>(c.dc.GetTextExtent(CString(s)).cx); };
    const std::u16string original = u"/home/user/music/projects/song.wav";
    const std::u16string second = u"/home/user/.../song.wav";
    ASSERT_GT(width(u"/home/user/music/.../song.wav"), width(second));
    WCHAR path[foundation::kMaxPath];
    std::copy(original.begin(), original.end() + 1, path);
    ASSERT_TRUE(CompactPathToWidth(c.dc.m_hDC, path, width(second)));
    EXPECT_EQ(std::u16string(path), second);
    std::copy(original.begin(), original.end() + 1, path);
    ASSERT_TRUE(CompactPathToWidth(c.dc.m_hDC, path, width(original)));
    EXPECT_EQ(std::u16string(path), original) << "a path that fits stays";
    EXPECT_FALSE(CompactPathToWidth(reinterpret_cast<HDC>(std::uintptr_t{0x7FFF0001}), path, 10))
        << "a stale DC cannot measure";

    CString p(original.c_str());
    ASSERT_EQ(CompactPath(c.dc.m_hDC, &p, width(u"/home/use.../song.wav")), 1);
    EXPECT_LE(width(std::u16string(p.GetString())), width(u"/home/use.../song.wav"));
    EXPECT_NE(std::u16string(p.GetString()).find(u".../song.wav"), std::u16string::npos);
}

}  // namespace

/*
 * Fills the box from the program's version data, fits its controls to the background picture and
 * runs two timer-driven animations. OnInitDialog sets texts, fonts and sizes first and calls
 * LayoutControls last, because the rows are placed from the final sizes. A click or the button
 * starts a timer, each tick changes one number (m_nOffset or m_nPanelHeight) and invalidates an
 * area, and Paint draws the whole state from those numbers. Both animations share m_nStep and
 * m_bBusy, so just one may run at a time, and each must leave the step positive when it ends.
 */
#include "ui/shell/about_box.h"

#include <cmath>

#include "foundation/settings/version_info.h"
#include "foundation/ui/drawing.h"
#include "platform/system/clock.h"
#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_consts.h"
#include "platform/ui/window.h"
#include "foundation/text/string_helpers.h"
#include "ui/framework/app/base_app.h"
#include "ui/shell/quorvane_app.h"

namespace shell {
namespace {

// Controls whose size follows the display resolution.
constexpr int kScaled[] = {2240, 1001, 1003, 2236, 1004, 2237, 1006, 2238, 2239, 1002, 2189, 1735, 2241};
// Controls in the regular face of the display fonts.
constexpr int kRegularFont[] = {2241, 1735, 2236, 1003, 2237, 1004, 2238, 1006, 1002, 2189};
// Controls the information panel covers while it is out; the first ten come back afterwards.
constexpr std::initializer_list<int> kPanelHides = {2240, 2239, 1003, 2236, 1004, 2237, 1006, 2238, 1002, 1001};
// Hidden at the start of either animation.
constexpr std::initializer_list<int> kPictureHides = {CAboutDlg::kTagline, CAboutDlg::kHint};

constexpr std::uint32_t kTaglineString = 17336;
constexpr std::uint32_t kPanelStrings[] = {17549, 17550, 18436, 18633, 18634, 18655, 18656};
// Same order and count as m_pictures: the loading loop runs over that array and indexes this one.
// kSmallIds pairs with m_small in the same way.
constexpr UINT kPictureIds[] = {1384, 1385, 1386};
constexpr UINT kSmallIds[] = {965, 966, 980, 1389};

constexpr LPCWSTR kCredits =
    u"Vexil\n\n"
    u"Engine, mixer and MIDI\nthe Vexil engine team\n\n"
    u"Views and editing\nthe Vexil interface team\n\n"
    u"Scripts and automation\nthe Vexil tools team\n\n"
    u"Pictures\nmade for Vexil";

// Answers 0 by 0 for a bitmap that did not load, which callers take as "nothing to draw or
// measure".
SIZE bitmapSize(const CBitmap& bitmap) {
    BITMAP bm{};
    if (!bitmap.GetSafeHandle() || !bitmap.GetObject(sizeof(bm), &bm)) return SIZE{0, 0};
    return SIZE{bm.bmWidth, bm.bmHeight};
}

// Converts both corners from screen to client coordinates, since GetWindowRect answers in screen
// coordinates.
RECT windowRectIn(HWND parent, HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ::ScreenToClient(parent, &tl);
    ::ScreenToClient(parent, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

}  // namespace

// Covers just the clip box, yet callers go on drawing in the target's coordinates. With a clip box
// of (100,50)-(300,200) the bitmap is 200 by 150, and the window origin makes point (100,50) land
// on its pixel (0,0).
CMemDC::CMemDC(CDC* target) : m_pTarget(target) {
    target->GetClipBox(&m_rect);
    CreateCompatibleDC(target);
    // Made compatible with the target, not with this context: a new memory context holds a
    // monochrome bitmap, and a bitmap compatible with it would be monochrome too.
    m_bitmap.CreateCompatibleBitmap(target, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top);
    m_oldBitmap = SelectObject(m_bitmap);
    SetWindowOrg(m_rect.left, m_rect.top);
}

// The copy happens here, so the target must outlive this object. The old bitmap goes back in
// afterwards because m_bitmap is destroyed right after this body, and a bitmap cannot be deleted
// while a context still holds it.
CMemDC::~CMemDC() {
    m_pTarget->BitBlt(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, this,
                      m_rect.left, m_rect.top, SRCCOPY);
    SelectObject(m_oldBitmap);
}

CAboutDlg::CAboutDlg(CWnd* pParent) : CDialog(kTemplate, pParent) {}

CAboutDlg::~CAboutDlg() = default;

// A client context for a null window is that of the whole screen. Virtual, so a derived class can
// supply another density.
int CAboutDlg::DisplayPixelsPerInch() const {
    CClientDC dc(nullptr);
    return dc.GetDeviceCaps(LOGPIXELSX);
}

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    CString product, comments, version, copyright;
    GetModuleVersionString(nullptr, u"ProductName", &product);
    GetModuleVersionString(nullptr, u"Comments", &comments);
    GetModuleVersionString(nullptr, u"ProductVersion", &version);
    GetModuleVersionString(nullptr, u"LegalCopyright", &copyright);
    ::SetDlgItemTextW(m_hWnd, kTagline, LoadResString(kTaglineString));
    CString line = product;
    line += u" ";
    line += comments;
    line += u"(";
    line += version;
    line += u")";
    ::SetDlgItemTextW(m_hWnd, kProductLine, line);
    ::SetDlgItemTextW(m_hWnd, kCopyright, copyright);

    const DisplayFonts& fonts = GetDisplayFonts();
    if (fonts.bold96) ::SendDlgItemMessageW(m_hWnd, kProductLine, WM_SETFONT, reinterpret_cast<WPARAM>(fonts.bold96), FALSE);
    if (fonts.normal96)
        for (int id : kRegularFont)
            ::SendDlgItemMessageW(m_hWnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(fonts.normal96), FALSE);

    // The template is laid out for 96 pixels per inch; a larger font setting would push the
    // texts out of the picture.
    const int ppi = DisplayPixelsPerInch();
    // At 120 pixels per inch a control 150 pixels wide becomes 150 * 96 / 120 = 120. Zero is left
    // out because it is the divisor. Only sizes change here; LayoutControls sets the positions.
    if (ppi != 96 && ppi != 0) {
        for (int id : kScaled) {
            HWND control = ::GetDlgItem(m_hWnd, id);
            if (!control) continue;
            RECT r{};
            ::GetWindowRect(control, &r);
            const int w = static_cast<int>(std::lround((r.right - r.left) * 96.0 / ppi));
            const int h = static_cast<int>(std::lround((r.bottom - r.top) * 96.0 / ppi));
            ::SetWindowPos(control, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }

    for (std::size_t i = 0; i < m_pictures.size(); ++i) m_pictures[i].LoadBitmap(kPictureIds[i]);
    const SIZE background = bitmapSize(m_pictures[0]);
    // The box takes the size of its background, and LayoutControls then measures from that client
    // area. If the picture did not load, the template's size stays.
    if (background.cx > 0 && background.cy > 0)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, background.cx, background.cy,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (std::size_t i = 0; i < m_small.size(); ++i) m_small[i].LoadBitmap(kSmallIds[i]);

    LayoutControls();
    return TRUE;
}

void CAboutDlg::LayoutControls() {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int W = client.right, H = client.bottom;
    // Places a row from the right: the first control's right edge at x, each next one a pixel
    // further left; answers the row's bottom.
    auto row = [this](int x, int y, std::initializer_list<int> ids, int gap) {
        // x is the lambda's own copy, so each call starts from its own right edge. With x = 590,
        // gap 1 and widths 120 and 80, the first control spans 470 to 590 and the second 389 to
        // 469. A missing control takes no room, and a row with none answers y itself.
        int bottom = y;
        for (int id : ids) {
            HWND control = ::GetDlgItem(m_hWnd, id);
            if (!control) continue;
            const RECT r = windowRectIn(m_hWnd, control);
            const int w = r.right - r.left, h = r.bottom - r.top;
            ::SetWindowPos(control, nullptr, x - w, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            x -= w + gap;
            if (y + h > bottom) bottom = y + h;
        }
        return bottom;
    };
    // Each following row starts 4 pixels below the tallest control of the row before, so taller
    // text pushes the later rows down.
    int y = row(W - 50, H - 155, {2240}, 1);
    for (std::initializer_list<int> ids : {std::initializer_list<int>{1001}, {1003, 2236}, {1004, 2237}, {1006, 2238},
                                           std::initializer_list<int>{2239}})
        y = row(W - 50, y + 4, ids, 1);
    row(W - 15, H - 75, {1002}, 1);
    if (HWND info = ::GetDlgItem(m_hWnd, kInfoButton))
        ::SetWindowPos(info, nullptr, 15, H - 105, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const int below = row(W - 15, 80, {kTagline}, 1);
    row(W - 15, below + 4, {kHint}, 1);
}

// The left edge moves left with the offset but stops at -100: offset 96 gives 35 - 96 = -61, while
// offset 160 would give -125 and is held at -100. Paint and the click test both use this
// rectangle, so they agree. Without a loaded picture it is empty and no click hits it.
RECT CAboutDlg::FirstPictureRect() const {
    const SIZE s = bitmapSize(m_pictures[1]);
    int x = kAnchor.x - m_nOffset;
    if (x < -100) x = -100;
    return RECT{x, kAnchor.y, x + s.cx, kAnchor.y + s.cy};
}

void CAboutDlg::Paint() {
    CPaintDC paint(this);
    // Declared after the paint context and therefore destroyed before it, which copies the
    // finished picture while the target is still valid.
    CMemDC dc(&paint);
    HPALETTE palette = GetHalftonePalette();
    HPALETTE oldPalette = palette ? dc.SelectPalette(palette, FALSE) : nullptr;
    if (palette) dc.RealizePalette();
    dc.SetStretchBltMode(HALFTONE);

    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    CDC source;
    source.CreateCompatibleDC(&dc);
    auto blit = [&](const CBitmap& bitmap, int x, int y) {
        const SIZE s = bitmapSize(bitmap);
        if (s.cx <= 0) return;
        // The old object goes back after each copy, so no picture stays selected in the source
        // context.
        HGDIOBJ old = source.SelectObject(bitmap);
        dc.BitBlt(x, y, s.cx, s.cy, &source, 0, 0, SRCCOPY);
        source.SelectObject(old);
    };
    // Has to come first: WM_ERASEBKGND clears nothing, so this picture is the ground for all that
    // follows.
    blit(m_pictures[0], 0, 0);

    {  // the close box
        CPen pen;
        pen.CreatePen(PS_SOLID, 2, kPanelColour);
        HGDIOBJ old = dc.SelectObject(pen);
        const int l = kCloseBox.x + 1, t = kCloseBox.y + 1, r = kCloseBox.x + kCloseSide - 1,
                  b = kCloseBox.y + kCloseSide - 1;
        dc.MoveTo(l, t);
        dc.LineTo(r, b);
        dc.MoveTo(r, t);
        dc.LineTo(l, b);
        // The pen must leave the context before it is destroyed at the end of this block.
        dc.SelectObject(old);
    }

    const DisplayFonts& fonts = GetDisplayFonts();
    const RECT first = FirstPictureRect();
    const SIZE second = bitmapSize(m_pictures[2]);
    if (m_nOffset != 0) {  // the credits between the pictures
        RECT panel{first.left, first.top + 15, kAnchor.x + m_nOffset + second.cx, first.bottom - 15};
        // The panel reaches down to 15 pixels above the bottom of the taller picture.
        if (kAnchor.y + second.cy > first.bottom) panel.bottom = kAnchor.y + second.cy - 15;
        // BF_ADJUST shrinks the rectangle to the inside of the edge, so the fill below does not
        // paint over the edge.
        dc.DrawEdge(&panel, EDGE_RAISED, BF_RECT | BF_ADJUST);
        CBrush fill;
        fill.CreateSolidBrush(kPanelColour);
        dc.FillRect(&panel, fill);
        HGDIOBJ oldFont = fonts.normal96 ? dc.SelectObject(fonts.normal96) : nullptr;
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(::GetSysColor(COLOR_BTNTEXT));
        // DT_CALCRECT draws nothing and only sets the rectangle to the text's size. The text is
        // then centred by hand, as DrawText centres vertically only for a single line: a panel 200
        // high with text 140 high starts it 30 pixels down.
        RECT measured = panel;
        const CString credits(kCredits);
        dc.DrawText(credits, &measured, DT_CENTER | DT_CALCRECT | DT_NOPREFIX);
        RECT text = panel;
        text.top += ((panel.bottom - panel.top) - (measured.bottom - measured.top)) / 2;
        dc.DrawText(credits, &text, DT_CENTER | DT_NOPREFIX);
        if (oldFont) dc.SelectObject(oldFont);
    }

    if (m_nPanelHeight != 0) {  // the information panel
        RECT outer{250, 80, client.right - 15, 80 + m_nPanelHeight};
        CBrush black, fill;
        black.CreateSolidBrush(RGB(0, 0, 0));
        fill.CreateSolidBrush(kPanelColour);
        dc.FrameRect(&outer, black);
        // A second frame one pixel further in makes the border two pixels thick.
        RECT inner{outer.left + 1, outer.top + 1, outer.right - 1, outer.bottom - 1};
        dc.FrameRect(&inner, black);
        RECT inside{inner.left + 1, inner.top + 1, inner.right - 1, inner.bottom - 1};
        dc.FillRect(&inside, fill);
        const HRGN clip = ::CreateRectRgn(inside.left, inside.top, inside.right, inside.bottom);
        ::SelectClipRgn(dc.m_hDC, clip);
        // Only loaded pictures move x on. The tallest one sets where the text starts: with 48
        // pixels it is 80 + 5 + 48 + 5 = 138.
        int x = outer.left + 5, tallest = 0;
        for (const CBitmap& small : m_small) {
            const SIZE s = bitmapSize(small);
            blit(small, x, outer.top + 5);
            if (s.cx > 0) x += s.cx + 15;
            if (s.cy > tallest) tallest = s.cy;
        }
        CString text;
        for (std::uint32_t id : kPanelStrings) {
            if (!text.IsEmpty()) text += u"\n";
            text += LoadResString(id);
        }
        HGDIOBJ oldFont = fonts.normal96 ? dc.SelectObject(fonts.normal96) : nullptr;
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(0, 0, 0));
        RECT body{outer.left + 5, outer.top + 5 + tallest + 5, outer.right - 5, outer.bottom - 5};
        dc.DrawText(text, &body, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
        if (oldFont) dc.SelectObject(oldFont);
        ::SelectClipRgn(dc.m_hDC, nullptr);
        ::DeleteObject(clip);
    }

    // Drawn last, so the pictures cover the ends of the credits panel and it seems to come out
    // from between them.
    blit(m_pictures[1], first.left, first.top);
    blit(m_pictures[2], kAnchor.x + m_nOffset, kAnchor.y);
    if (oldPalette) dc.SelectPalette(oldPalette, FALSE);
}

// Asked only when an animation starts, so playback that begins later does not stop a running one.
// Without an application object, nothing counts as playing.
BOOL CAboutDlg::MayAnimate() const {
    if (m_bBusy) return FALSE;
    const CQuorvaneApp* app = GetQuorvaneApp();
    return !(app && app->m_bPlaying.load());
}

// Ids with no control in the dialog are skipped.
void CAboutDlg::ShowControls(std::initializer_list<int> ids, BOOL show) {
    for (int id : ids)
        if (HWND control = ::GetDlgItem(m_hWnd, id)) ::ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

void CAboutDlg::StartPictureAnimation() {
    if (!MayAnimate()) return;
    m_pictureTimer = ::SetTimer(m_hWnd, kPictureTimer, kTickMs, nullptr);
    m_bBusy = TRUE;
    ShowControls(kPictureHides, FALSE);
}

void CAboutDlg::StartPanelAnimation() {
    if (!MayAnimate()) return;
    m_panelTimer = ::SetTimer(m_hWnd, kPanelTimer, kTickMs, nullptr);
    m_bBusy = TRUE;
    ShowControls(kPanelHides, FALSE);
    ShowControls(kPictureHides, FALSE);
}

// Blocks inside the timer tick, so the animation stands still meanwhile. The unsigned subtraction
// keeps the elapsed time right even when the tick count wraps to zero. The press stays in the
// queue and is dispatched later as a normal click; m_bBusy is still set then, so it starts nothing
// new.
void CAboutDlg::WaitForTurn() {
    // The button may go down and up again between two looks at its state: a press that
    // arrived meanwhile counts as well.
    const std::uint32_t start = GetTickCount();
    m_bAtTurn = TRUE;
    MSG m;
    while (GetTickCount() - start < kTurnWaitMs) {
        // Lets the toolkit's input in (and with it the button's state) without taking it.
        if (::PeekMessageW(&m, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE)) break;
        // The high bit means the button is down now, the low bit that it was pressed since the
        // last query.
        if (::GetAsyncKeyState(VK_LBUTTON) & 0x8001) break;
        Sleep(0);
    }
    m_bAtTurn = FALSE;
}

// From 0 in steps of 32 the offset reaches 512 on the 16th tick, the first value not below 500.
// The 17th tick waits, reverses the step and moves to 480; the 32nd arrives at 0 and ends the
// animation.
void CAboutDlg::OnPictureTick() {
    if (m_nOffset >= kPictureTurn) {
        WaitForTurn();
        m_nStep = -m_nStep;
    }
    m_nOffset += m_nStep;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const SIZE s = bitmapSize(m_pictures[1]);
    // The full client width, because the pictures move apart to both sides.
    RECT band{0, kAnchor.y, client.right, kAnchor.y + s.cy};
    ::InvalidateRect(m_hWnd, &band, FALSE);
    if (m_nOffset <= 0) {
        ::KillTimer(m_hWnd, kPictureTimer);
        m_pictureTimer = 0;
        // Makes the step positive again for the next start, whichever animation that is.
        m_nStep = -m_nStep;
        m_bBusy = FALSE;
        ShowControls(kPictureHides, TRUE);
    }
}

// Works like OnPictureTick, on the height: 11 ticks reach 352, the first value not below 340, the
// 12th waits and turns back, and the 22nd arrives at 0.
void CAboutDlg::OnPanelTick() {
    if (m_nPanelHeight >= kPanelTurn) {
        WaitForTurn();
        m_nStep = -m_nStep;
    }
    m_nPanelHeight += m_nStep;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    RECT panel{250, 80, client.right - 15, 80 + kPanelTurn};
    ::InvalidateRect(m_hWnd, &panel, FALSE);
    if (m_nPanelHeight <= 0) {
        ::KillTimer(m_hWnd, kPanelTimer);
        m_panelTimer = 0;
        m_nStep = -m_nStep;
        m_bBusy = FALSE;
        ShowControls(kPanelHides, TRUE);
    }
}

BOOL CAboutDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kInfoButton && HIWORD(wParam) == BN_CLICKED) {
        StartPanelAnimation();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

LRESULT CAboutDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // Reports the background as erased. Paint covers it from its off-screen picture, so a
        // separate erase would only flicker.
        case WM_ERASEBKGND:
            return TRUE;
        case WM_PAINT:
            Paint();
            return 0;
        // The top 80 pixels act as a title bar by which the box can be dragged. The rightmost 35
        // stay client area, since clicks on a caption would not arrive as WM_LBUTTONUP. This
        // message carries screen coordinates, unlike the button messages below.
        case WM_NCHITTEST: {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ::ScreenToClient(m_hWnd, &pt);
            RECT client{};
            ::GetClientRect(m_hWnd, &client);
            if (pt.y >= 0 && pt.y < 80 && pt.x >= 0 && pt.x < client.right - 35) return HTCAPTION;
            break;
        }
        case WM_LBUTTONUP: {
            const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            const RECT close{kCloseBox.x, kCloseBox.y, kCloseBox.x + kCloseSide, kCloseBox.y + kCloseSide};
            // Posted, not sent, so the box closes after this message has been handled.
            if (::PtInRect(&close, pt)) {
                ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
                return 0;
            }
            break;
        }
        case WM_LBUTTONDOWN: {
            const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            const RECT first = FirstPictureRect();
            if (::PtInRect(&first, pt)) StartPictureAnimation();
            break;
        }
        case WM_TIMER:
            // KillTimer does not remove a WM_TIMER already in the queue; the check of the stored
            // id drops such a late tick.
            if (wParam == kPictureTimer && m_pictureTimer) {
                OnPictureTick();
                return 0;
            }
            if (wParam == kPanelTimer && m_panelTimer) {
                OnPanelTick();
                return 0;
            }
            break;
        case WM_DESTROY:
            if (m_pictureTimer) ::KillTimer(m_hWnd, kPictureTimer);
            if (m_panelTimer) ::KillTimer(m_hWnd, kPanelTimer);
            m_pictureTimer = m_panelTimer = 0;
            break;
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORSTATIC:
            if (IsHighColorDisplay()) {
                HDC dc = reinterpret_cast<HDC>(wParam);
                ::SetBkMode(dc, TRANSPARENT);
                if (::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) != kCopyright) ::SetTextColor(dc, RGB(255, 255, 255));
                return reinterpret_cast<LRESULT>(::GetStockObject(HOLLOW_BRUSH));
            }
            break;
        default:
            break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

}  // namespace shell

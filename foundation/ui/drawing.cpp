#include "foundation/ui/drawing.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include "foundation/text/colour.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace {

std::atomic<bool> gradientsOn{true};
HPALETTE gradientPalette = nullptr;
// The system colour indexes the last LoadSysColorBitmap call mapped its key colours to.
std::array<int, 4> sysColorKeys{COLOR_BTNTEXT, COLOR_BTNSHADOW, COLOR_BTNFACE, COLOR_BTNHIGHLIGHT};

// Fills with the DC's background colour, as opaque text output does.
void clearRect(HDC dc, const RECT& r) { ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr); }

// A one-pixel frame: top and left (with the top-right and bottom-left corners) in one colour,
// bottom and right in the other; the stock black pen stays selected.
void drawFrame(HDC dc, const RECT* r, COLORREF topLeft, COLORREF bottomRight) {
    if (!r || r->right <= r->left || r->bottom <= r->top) return;
    HPEN first = CreatePen(PS_SOLID, 1, topLeft);
    HPEN second = CreatePen(PS_SOLID, 1, bottomRight);
    SelectObject(dc, first);
    MoveToEx(dc, r->left, r->bottom - 1, nullptr);
    LineTo(dc, r->left, r->top);
    LineTo(dc, r->right, r->top);
    SelectObject(dc, second);
    MoveToEx(dc, r->right - 1, r->top + 1, nullptr);
    LineTo(dc, r->right - 1, r->bottom - 1);
    LineTo(dc, r->left, r->bottom - 1);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(first);
    DeleteObject(second);
}

// Fills the rectangle band by band (rows when vertical, else columns) from `from` to `to`.
void fillGradient(CDC* dc, const RECT* r, COLORREF from, COLORREF to, COLORREF solid, bool vertical) {
    if (!dc || !r) return;
    const COLORREF bk = dc->GetBkColor();
    if (foundation::GradientBackgrounds() && IsHighColorDisplay()) {
        HPALETTE oldPalette = nullptr;
        if (gradientPalette) {
            oldPalette = dc->SelectPalette(gradientPalette, FALSE);
            dc->RealizePalette();
        }
        const int n = vertical ? r->bottom - r->top : r->right - r->left;
        for (int i = 0; i < n; ++i) {
            HBRUSH brush = CreateSolidBrush(InterpolateColor(from, to, i, n));
            const RECT band = vertical ? RECT{r->left, r->top + i, r->right, r->top + i + 1}
                                       : RECT{r->left + i, r->top, r->left + i + 1, r->bottom};
            dc->FillRect(&band, brush);
            DeleteObject(brush);
        }
        if (oldPalette) dc->SelectPalette(oldPalette, FALSE);
    } else {
        dc->FillSolidRect(r, solid == 0xFFFFFFFF ? from : solid);
    }
    dc->SetBkColor(bk);
}

}  // namespace

// --- Display and windows ------------------------------------------------------------------------

UINT GetDisplayColorCount() {
    static const UINT count = [] {
        HDC dc = CreateCompatibleDC(nullptr);
        const int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
        DeleteDC(dc);
        return 1u << std::clamp(bits, 0, 31);
    }();
    return count;
}

BOOL IsHighColorDisplay() { return GetDisplayColorCount() >= 256 ? TRUE : FALSE; }

const OSVERSIONINFOW& GetOsVersion() {
    static const OSVERSIONINFOW info = [] {
        OSVERSIONINFOW v{};
        v.dwOSVersionInfoSize = sizeof v;
        GetVersionExW(&v);
        return v;
    }();
    return info;
}

void GetWorkArea(RECT* out) {
    if (!out) return;
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, out, 0)) GetWindowRect(GetDesktopWindow(), out);
}

void CenterWindowInWorkArea(HWND hwnd, BOOL repaint) {
    RECT work{};
    RECT w{};
    if (!GetWindowRect(hwnd, &w)) return;
    GetWorkArea(&work);
    const int width = w.right - w.left;
    const int height = w.bottom - w.top;
    MoveWindow(hwnd, ((work.right - work.left) - width) / 2, ((work.bottom - work.top) - height) / 2, width, height,
               repaint);
}

WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc) {
    return reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
}

BOOL TransparentBltCompat(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                          COLORREF transparent) {
    if (GetOsVersion().dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        return StretchBlt(dest, x, y, w, h, src, sx, sy, sw, sh, SRCCOPY);
    }
    return TransparentBlt(dest, x, y, w, h, src, sx, sy, sw, sh, transparent);
}

void TrackMouseHold(HWND window, HWND toUpdate, DWORD delayMs) {
    const DWORD start = GetMessageTime();
    if (IsWindow(toUpdate)) UpdateWindow(toUpdate);
    MSG m;
    while (GetAsyncKeyState(VK_LBUTTON) & 0x8000) {
        if (GetTickCount() - start >= delayMs) {
            if (!PeekMessageW(&m, window, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE | PM_NOYIELD)) {
                POINT pt{0, 0};
                GetCursorPos(&pt);
                ScreenToClient(window, &pt);
                PostMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
            }
            return;
        }
        // Polling alone would never see the release: let pending input in. The filter matches
        // the release itself, which stays queued for the caller's message loop.
        PeekMessageW(&m, nullptr, WM_LBUTTONUP, WM_LBUTTONUP, PM_NOREMOVE);
    }
}

// --- Bitmaps, frames, text ------------------------------------------------------------------------

HBITMAP LoadSysColorBitmap(HINSTANCE instance, LPCWSTR name, BOOL twoTone, int sys0, int sys1, int sys2, int sys3) {
    sysColorKeys = {sys0, sys1, sys2, sys3};
    HBITMAP bmp = LoadBitmapW(instance, name);
    if (!bmp) return nullptr;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    GetDIBits(nullptr, bmp, 0, 0, nullptr, &bi, DIB_RGB_COLORS);
    const int w = bi.bmiHeader.biWidth;
    const int h = bi.bmiHeader.biHeight;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biBitCount = 32;
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    GetDIBits(nullptr, bmp, 0, static_cast<UINT>(h), px.data(), &bi, DIB_RGB_COLORS);
    // Key colours and pixels as 0xRRGGBB.
    const std::uint32_t keys[4] = {0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF};
    auto rgb = [](COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); };
    for (std::uint32_t& p : px) {
        const std::uint32_t v = p & 0xFFFFFF;
        if (twoTone) {
            p = 0xFF000000u | rgb(GetSysColor(v == keys[2] ? sys2 : sys1));
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            if (v == keys[k]) {
                p = 0xFF000000u | rgb(GetSysColor(sysColorKeys[static_cast<std::size_t>(k)]));
                break;
            }
        }
    }
    SetDIBits(nullptr, bmp, 0, static_cast<UINT>(h), px.data(), &bi, DIB_RGB_COLORS);
    return bmp;
}

void DrawBitmapButton(HINSTANCE instance, LPCWSTR bitmapName, DRAWITEMSTRUCT* dis) {
    if (!dis || (dis->itemAction & ODA_FOCUS)) return;
    HDC dc = dis->hDC;
    RECT item = dis->rcItem;
    FillRect(dc, &item, GetSysColorBrush(COLOR_BTNFACE));
    const bool pressed = dis->itemState & ODS_SELECTED;
    if (HBITMAP bmp = LoadSysColorBitmap(instance, bitmapName, FALSE, COLOR_BTNTEXT, COLOR_BTNSHADOW, COLOR_BTNFACE,
                                         COLOR_BTNHIGHLIGHT)) {
        BITMAP bm{};
        GetObjectW(bmp, sizeof bm, &bm);
        const int iw = item.right - item.left;
        const int ih = item.bottom - item.top;
        const int w = std::min<int>(bm.bmWidth, iw);
        const int h = std::min<int>(bm.bmHeight, ih);
        const int shift = pressed ? 1 : 0;
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bmp);
        BitBlt(dc, item.left + (iw - w) / 2 + shift, item.top + (ih - h) / 2 + shift, w, h, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(bmp);
    }
    DrawEdge(dc, &item, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_SOFT);
}

void DrawSunkenFrame(HDC dc, const RECT* r) {
    drawFrame(dc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
}

void DrawRaisedFrame(HDC dc, const RECT* r) {
    drawFrame(dc, r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
}

int DrawClippedText(HDC dc, RECT* rect, LPWSTR text, int length, WORD format, int backgroundMode) {
    if (!rect || !text) return 0;
    if (length < 0) {
        length = 0;
        while (text[length]) ++length;
    }
    SIZE ext{0, 0};
    if (!GetTextExtentPoint32W(dc, text, length, &ext)) return 0;
    const bool opaque = backgroundMode == OPAQUE;
    SetBkMode(dc, backgroundMode);
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    const bool lineFeed = std::find(text, text + length, u'\n') != text + length;
    if ((format & 0x10) && (ext.cx > width || lineFeed)) {
        if (opaque) clearRect(dc, *rect);
        const UINT flags = (format & 0xFFu) | ((format & 0xFF00u) + 0x0900u);
        return DrawTextW(dc, text, length, rect, flags);
    }
    int left = rect->left;
    int top = rect->top;
    if ((format & 0x04) && ext.cy < height) top += (height - ext.cy) / 2;
    if ((format & 0x01) && ext.cx < width) left += (width - ext.cx) / 2;
    if (format & 0x02) left = rect->right - ext.cx - 2;
    RECT box{left, top, left + ext.cx, top + ext.cy};
    IntersectRect(&box, &box, rect);
    const UINT options = opaque ? ETO_OPAQUE | ETO_CLIPPED : ETO_CLIPPED;
    const BOOL drawn = ExtTextOutW(dc, left, top, options, &box, text, static_cast<UINT>(length), nullptr);
    if (backgroundMode != TRANSPARENT) {
        if (IsRectEmpty(&box)) box = RECT{rect->left, rect->top, rect->left, rect->top};
        const RECT parts[] = {
            {rect->left, rect->top, rect->right + 1, box.top},          // above
            {rect->left, box.bottom, rect->right + 1, rect->bottom + 1},  // below
            {rect->left, box.top, box.left, box.bottom},                 // left
            {box.right, box.top, rect->right + 1, box.bottom},           // right
        };
        for (const RECT& p : parts) {
            if (p.right > p.left && p.bottom > p.top) clearRect(dc, p);
        }
    }
    return drawn;
}

// --- Gradients ---------------------------------------------------------------------------------------

void FillGradientRect(CDC* dc, const RECT* r, COLORREF top, COLORREF bottom, COLORREF solid) {
    fillGradient(dc, r, top, bottom, solid, true);
}

void FillGradientRectH(CDC* dc, const RECT* r, COLORREF left, COLORREF right, COLORREF solid) {
    fillGradient(dc, r, left, right, solid, false);
}

void SetGradientPalette(HPALETTE palette) { gradientPalette = palette; }

void foundation::SetGradientBackgrounds(bool on) { gradientsOn = on; }
bool foundation::GradientBackgrounds() { return gradientsOn; }

// --- Shading overlay ---------------------------------------------------------------------------------

CShadeOverlay::CShadeOverlay(HDC dc, int width, int height, int phaseX, int phaseY, UINT mode, UINT alpha,
                             COLORREF colour)
    : m_width(std::max(1, width)),
      m_height(std::max(1, height)),
      m_phaseX(phaseX),
      m_phaseY(phaseY),
      m_stepX(mode == 0 ? 2 : mode == 1 ? 3 : 1),
      m_stepY(mode == 2 ? 1 : 2),
      m_pattern(nullptr),
      m_mode(mode),
      m_alpha(std::min<UINT>(alpha, 255)),
      m_colour(IsHighColorDisplay() ? colour : GetNearestColor(dc, colour)) {
    // A tile holds at least one period of the pattern, so that every tile makes progress.
    m_width = std::max(m_width, m_stepX);
    m_height = std::max(m_height, m_stepY);
    m_pattern = mode == 2 ? CreateCompatibleBitmap(dc, m_width, m_height) : CreateBitmap(m_width, m_height, 1, 1, nullptr);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, m_pattern);
    const RECT all{0, 0, m_width, m_height};
    if (mode == 2) {
        HBRUSH b = CreateSolidBrush(m_colour);
        FillRect(mem, &all, b);
        DeleteObject(b);
    } else {
        FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // Dotted rows: every row (mode 0) or every second row (mode 1); each dotted row's first
        // dot one pixel further right, wrapping after stepX rows.
        const int rowStep = mode == 0 ? 1 : 2;
        for (int y = 0, k = 0; y < m_height; y += rowStep, ++k) {
            for (int x = k % m_stepX; x < m_width; x += m_stepX) SetPixelV(mem, x, y, RGB(0, 0, 0));
        }
    }
    SelectObject(mem, old);
    DeleteDC(mem);
}

CShadeOverlay::~CShadeOverlay() {
    if (m_source) {
        SelectObject(m_source, m_sourceOld);
        DeleteDC(m_source);
    }
    DeleteObject(m_pattern);
}

void CShadeOverlay::Draw(HDC dc, const RECT* r) {
    if (!r || !m_pattern) return;
    const COLORREF text = SetTextColor(dc, m_colour);
    const COLORREF bk = SetBkColor(dc, RGB(255, 255, 255));
    // The tile's DC is made on the first call and kept: a grid shades many notes a paint.
    if (!m_source) {
        m_source = CreateCompatibleDC(dc);
        m_sourceOld = SelectObject(m_source, m_pattern);
    }
    HDC mem = m_source;
    auto mod = [](int a, int m) { return ((a % m) + m) % m; };
    for (int y = r->top; y < r->bottom;) {
        const int sy = m_mode == 2 ? 0 : mod(m_phaseY + y, m_stepY);
        const int th = std::min(m_height - sy, static_cast<int>(r->bottom - y));
        for (int x = r->left; x < r->right;) {
            const int sx = m_mode == 2 ? 0 : mod(m_phaseX + x, m_stepX);
            const int tw = std::min(m_width - sx, static_cast<int>(r->right - x));
            if (m_mode == 2) {
                AlphaBlend(dc, x, y, tw, th, mem, 0, 0, tw, th,
                           BLENDFUNCTION{AC_SRC_OVER, 0, static_cast<BYTE>(m_alpha), 0});
            } else {
                BitBlt(dc, x, y, tw, th, mem, sx, sy, SRCAND);
            }
            x += tw;
        }
        y += th;
    }
    SetBkColor(dc, bk);
    SetTextColor(dc, text);
}

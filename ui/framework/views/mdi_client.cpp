/*
 * Paints the MDI client area with a tiled wallpaper held in one program-wide object, and keeps
 * minimised children inside the area when it shrinks. Constructing CMDIClient loads the wallpaper
 * according to the setting; its WM_ERASEBKGND handler then has the shared CWallpaper paint the
 * area. The last client size is program-wide as well and is updated on each WM_SIZE except a
 * minimising one.
 */
#include "ui/framework/views/mdi_client.h"

#include <algorithm>
#include <climits>

#include "foundation/settings/reg_key.h"
#include "platform/ui/input.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"

namespace {

SIZE& lastClientSize() {
    static SIZE size{INT_MAX, INT_MAX};
    return size;
}

}  // namespace

CWallpaper& GetWallpaper() {
    static CWallpaper wallpaper;
    return wallpaper;
}

UINT GetBuiltinWallpaperId() {
    HDC dc = CreateCompatibleDC(nullptr);
    // Without a device context 32 bits are assumed, which selects 16006.
    const int bits = dc ? GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) : 32;
    if (dc) DeleteDC(dc);
    return bits > 8 ? 16006 : 16005;
}

CWallpaper::~CWallpaper() { Free(); }

void CWallpaper::Free() {
    if (m_bitmap) DeleteObject(m_bitmap);
    m_bitmap = nullptr;
    m_width = m_height = 0;
}

// Takes ownership of the bitmap and deletes it when its size can't be read. Callers run Free and
// set kNone beforehand, since success overwrites m_bitmap and failure leaves the mode alone.
BOOL CWallpaper::Take(HBITMAP bitmap, int mode) {
    if (!bitmap) return FALSE;
    BITMAP info{};
    if (!GetObjectW(bitmap, sizeof(info), &info)) {
        DeleteObject(bitmap);
        return FALSE;
    }
    m_bitmap = bitmap;
    m_width = info.bmWidth;
    m_height = info.bmHeight;
    m_mode = mode;
    return TRUE;
}

BOOL CWallpaper::LoadFromFile(LPCWSTR path) {
    Free();
    m_mode = kNone;
    if (!path) return FALSE;
    return Take(static_cast<HBITMAP>(LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)),
                kFile);
}

BOOL CWallpaper::LoadBuiltin(UINT resourceId) {
    Free();
    m_mode = kNone;
    return Take(static_cast<HBITMAP>(LoadImageW(nullptr, MAKEINTRESOURCEW(resourceId), IMAGE_BITMAP, 0, 0,
                                                LR_CREATEDIBSECTION)),
                kBuiltin);
}

BOOL CWallpaper::SetMode(int mode, LPCWSTR path) {
    switch (mode) {
        case kBuiltin: return LoadBuiltin(GetBuiltinWallpaperId());
        // Relies on no bitmap file of this name being found: LoadFromFile has by then freed the
        // old bitmap and set kNone, so the failed load leaves no wallpaper, and the answer is
        // FALSE.
        case kNone: return LoadFromFile(u"-none-");
        case kFile: return LoadFromFile(path);
        default: return TRUE;
    }
}

void CWallpaper::Paint(HDC dc, int width, int height) {
    if (width < 1 || height < 1) return;
    // The size test also protects the tiling loops below, which would not advance on a zero width
    // or height.
    if (!m_bitmap || m_width <= 0 || m_height <= 0) {
        const RECT r{0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_APPWORKSPACE));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        return;
    }
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ oldBitmap = SelectObject(mem, m_bitmap);
    HPALETTE oldPalette = nullptr;
    if (HPALETTE palette = GetHalftonePalette()) {
        oldPalette = SelectPalette(dc, palette, FALSE);
        RealizePalette(dc);
    }
    for (int x = 0; x < width; x += m_width) {
        for (int y = 0; y < height; y += m_height) BitBlt(dc, x, y, m_width, m_height, mem, 0, 0, SRCCOPY);
    }
    if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
    // The bitmap has to leave the memory context, or a later DeleteObject on it would fail.
    SelectObject(mem, oldBitmap);
    DeleteDC(mem);
}

CMDIClient::CMDIClient() {
    CString path;
    {
        CAppRegKey key(nullptr, 0, kRegRootCurrentUser, FALSE);
        key.GetString(u"Wallpaper", u"", &path);
    }
    if (!path.IsEmpty()) {
        GetWallpaper().LoadFromFile(path.GetString());
    } else {
        GetWallpaper().LoadBuiltin(GetBuiltinWallpaperId());
    }
    onMessage(WM_ERASEBKGND, [this](WPARAM wParam, LPARAM) -> LRESULT {
        RECT r{0, 0, 0, 0};
        GetClientRect(&r);
        GetWallpaper().Paint(reinterpret_cast<HDC>(wParam), r.right, r.bottom);
        return TRUE;
    });
    onMessage(WM_SIZE, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        // The default handling comes first, so that the icons are checked where it has left them.
        const LRESULT result = Default();
        if (wParam == SIZE_MINIMIZED) return result;
        const int width = LOWORD(static_cast<DWORD>(lParam));
        const int height = HIWORD(static_cast<DWORD>(lParam));
        SIZE& last = lastClientSize();
        if (width < last.cx || height < last.cy) {
            const int iconW = GetSystemMetrics(SM_CXMINIMIZED);
            const int iconH = GetSystemMetrics(SM_CYMINIMIZED);
            for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
                if (!IsIconic(c)) continue;
                RECT r;
                ::GetWindowRect(c, &r);
                POINT at{r.left, r.top};
                ::ScreenToClient(m_hWnd, &at);
                // The left and top edges win in a tiny area. At width 800 with icons 160 wide, an
                // icon at x = 700 moves to 640; at width 100 it goes to 0.
                const int x = std::max(0, std::min<int>(at.x, width - iconW));
                const int y = std::max(0, std::min<int>(at.y, height - iconH));
                if (x != at.x || y != at.y) {
                    ::SetWindowPos(c, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                }
            }
        }
        last = SIZE{width, height};
        return result;
    });
}

void CMDIClient::ResetLastSize() { lastClientSize() = SIZE{INT_MAX, INT_MAX}; }

// The main frame's MDI client area: CMDIClient subclasses it, paints it with the program-wide
// tiled wallpaper (CWallpaper) and, when the area shrinks, pulls minimised child windows back
// into view. The wallpaper is a built-in bitmap, none, or a bitmap file ("Wallpaper" under the
// application key). UI thread only.
#pragma once

#include "platform/system/cstring.h"
#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

class CWallpaper {
public:
    enum Mode { kBuiltin = 0, kNone = 1, kFile = 2 };

    CWallpaper() = default;
    ~CWallpaper();
    CWallpaper(const CWallpaper&) = delete;
    CWallpaper& operator=(const CWallpaper&) = delete;

    // 0 the built-in bitmap, 1 none, 2 the bitmap file at path; another mode changes nothing
    // and answers TRUE.
    BOOL SetMode(int mode, LPCWSTR path);
    // Free the previous bitmap and load another; failure leaves mode 1 and no bitmap.
    BOOL LoadFromFile(LPCWSTR path);
    BOOL LoadBuiltin(UINT resourceId);
    // Tiles the bitmap from the top-left corner over width x height, or fills the area with the
    // application-workspace colour without a bitmap.
    void Paint(HDC dc, int width, int height);

    int GetMode() const { return m_mode; }
    HBITMAP GetBitmap() const { return m_bitmap; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

private:
    void Free();
    BOOL Take(HBITMAP bitmap, int mode);

    HBITMAP m_bitmap = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_mode = kBuiltin;
};

CWallpaper& GetWallpaper();
// The built-in wallpaper's resource: 16006 on displays of more than 256 colours, else 16005.
UINT GetBuiltinWallpaperId();

class CMDIClient : public CWnd {
public:
    // Loads the wallpaper of the "Wallpaper" setting (the built-in one when it is empty).
    CMDIClient();
    // The last size starts out at 0x7FFFFFFF each way, so that the first size always checks.
    static void ResetLastSize();
};

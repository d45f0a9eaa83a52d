// Painting helpers shared by views, strips and toolbars: CAutoDCRestorer puts chosen settings of
// a device context back when it goes out of scope; COffscreenDC is a memory DC whose bitmap only
// grows, for flicker-free painting; CCrunchString squeezes a name for narrow places; the shared
// strip font is one reference-counted font for the track strips. UI thread only.
#pragma once

#include "platform/system/cstring.h"
#include "platform/ui/cdc.h"

class CAutoDCRestorer {
public:
    static constexpr UINT kBkColor = 0x1, kTextColor = 0x2, kBkMode = 0x4, kPen = 0x8, kBrush = 0x10,
                          kBitmap = 0x20, kFont = 0x40, kROP2 = 0x100, kStretchMode = 0x200, kMapMode = 0x400;

    CAutoDCRestorer(CDC* dc, UINT flags);
    ~CAutoDCRestorer();
    CAutoDCRestorer(const CAutoDCRestorer&) = delete;
    CAutoDCRestorer& operator=(const CAutoDCRestorer&) = delete;

private:
    UINT m_nFlags;
    CDC* m_pDC;
    COLORREF m_crBk = 0;
    COLORREF m_crText = 0;
    int m_nBkMode = 0;
    HGDIOBJ m_hPen = nullptr;
    HGDIOBJ m_hBrush = nullptr;
    HGDIOBJ m_hBitmap = nullptr;
    HGDIOBJ m_hFont = nullptr;
    int m_nROP2 = 0;
    int m_nStretchMode = 0;
    int m_nMapMode = 0;
};

class COffscreenDC : public CDC {
public:
    COffscreenDC() = default;
    ~COffscreenDC() override;

    // Makes the DC (compatible with reference) on the first call; keeps the bitmap while it is
    // at least width x height, else replaces it by one of exactly that size. FALSE when the DC
    // or the bitmap cannot be made.
    BOOL EnsureSize(CDC* reference, int width, int height);
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    CBitmap& GetBitmap() { return m_bitmap; }

private:
    void releaseBitmap();

    CBitmap m_bitmap;
    HGDIOBJ m_hOldBitmap = nullptr;
    int m_nWidth = -1;
    int m_nHeight = -1;
};

class CCrunchString {
public:
    explicit CCrunchString(LPCWSTR text);
    ~CCrunchString();
    CCrunchString(const CCrunchString&) = delete;
    CCrunchString& operator=(const CCrunchString&) = delete;

    CString GetCrunched() const { return m_strCrunched; }
    static int GetLiveCount();

private:
    CString m_strSource;
    CString m_strCrunched;
};

// The first call makes the font (12 pixels high, the given face, or that of string 16203 when
// null); later calls only count. Each call is matched by a release; the last one deletes it.
void AddSharedStripFont(LPCWSTR faceName);
void ReleaseSharedStripFont();
// The font, or null while no strip holds it.
HFONT GetSharedStripFont();

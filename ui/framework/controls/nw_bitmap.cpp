/*
 * Implements a bitmap control and an invisible area, with the caption shortening that the first
 * one uses. CNWBitmap takes a cache reference in its constructor, gives it back in its destructor
 * and looks the bitmap up by id at each draw instead of keeping a pointer. Both constructors turn
 * the input field off.
 */
#include "ui/framework/controls/nw_bitmap.h"

#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "ui/framework/controls/bitmap_cache.h"

void FitTextWithStar(CString* text, CDC* dc, const RECT* area) {
    const int width = area->right - area->left;
    // The empty test must stay before the look at the last character, whose index would be -1.
    if (dc->GetTextExtent(*text).cx <= width || text->IsEmpty() || (*text)[text->GetLength() - 1] != u'*') return;
    const CString original = *text;
    int n = 0;
    SIZE fitted{};
    ::GetTextExtentExPointW(dc->GetSafeHdc(), original.GetString(), original.GetLength(), width, &n, nullptr, &fitted);
    // n starts as the number of characters that fit without the suffix, so the first try is often
    // too wide. Starting from 8, it tries 8 characters plus the suffix, then 7, until the text
    // fits or n reaches 0.
    while (dc->GetTextExtent(*text).cx > width && n > 0) {
        *text = original.Left(n) + CString(u"...*");
        --n;
    }
}

CNWBitmap::CNWBitmap(CNWControlSite* site, UINT bitmapId) : CNWControl(site), m_nBitmapId(bitmapId) {
    SetField(kNWStateInput, 0);
    m_dValue = 0.0;
    m_look.nAlign = 1;
    CBitmapCache* cache = CBitmapCache::GetInstance();
    cache->LoadBitmap(bitmapId, nullptr, nullptr, 0, 0);
    if (CBitmap* bitmap = cache->GetBitmap(bitmapId)) {
        BITMAP bm{};
        ::GetObjectW(*bitmap, sizeof(bm), &bm);
        m_rect = RECT{0, 0, bm.bmWidth, bm.bmHeight};
    }
}

CNWBitmap::~CNWBitmap() { CBitmapCache::GetInstance()->Release(m_nBitmapId); }

void CNWBitmap::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    if (CBitmap* bitmap = CBitmapCache::GetInstance()->GetBitmap(m_nBitmapId)) {
        CDC mem;
        mem.CreateCompatibleDC(dc);
        HGDIOBJ old = mem.SelectObject(*bitmap);
        dc->BitBlt(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, &mem, 0, 0, SRCCOPY);
        // A bitmap can be selected into only one DC at a time, so the shared one is taken out
        // again at once.
        mem.SelectObject(old);
    }
    if (!LookHas(kNWStyleShowName)) return;
    HGDIOBJ oldFont = dc->SelectObject(TextFont());
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const COLORREF oldColour = dc->SetTextColor(TextColour());
    // The margin narrows only the width used for fitting; DrawLookText gets the whole rectangle.
    RECT area = m_rect;
    if (m_look.nAlign == 2) area.right -= m_look.nMargin;
    else if (m_look.nAlign == 0) area.left += m_look.nMargin;
    CString caption = m_strName;
    FitTextWithStar(&caption, dc, &area);
    DrawLookText(dc, caption, m_rect);
    dc->SetTextColor(oldColour);
    dc->SetBkMode(oldMode);
    dc->SelectObject(oldFont);
}

CNWTooltipArea::CNWTooltipArea(CNWControlSite* site) : CNWControl(site) {
    SetField(kNWStateInput, 0);
    m_dValue = 0.0;
}

void CNWTooltipArea::OnRButtonUp(UINT flags, POINT* point) {
    CNWControl::OnRButtonUp(flags, point);
    HMENU menu = ::CreatePopupMenu();
    // The menu is destroyed right after this call, so the site must be done with it before
    // returning.
    m_pSite->OnControlContextMenu(this, flags, menu);
    ::DestroyMenu(menu);
}

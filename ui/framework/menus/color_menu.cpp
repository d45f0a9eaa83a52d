/*
 * Builds a popup whose items are drawn here: the append methods fill a record, hand its address to
 * the menu as item data and keep the record in m_items. When the system asks for a size or a
 * picture, that address leads back to the record by way of recordOf. MeasureItem settles the
 * shared text column width in m_nTextWidth and DrawItem places the swatch by it, so items have to
 * be measured before they are drawn. GetItemUserData goes from a command id through the same
 * record to the caller's value.
 */
#include "ui/framework/menus/color_menu.h"

#include <algorithm>

#include "ui/framework/app/base_app.h"

namespace {
constexpr int kSwatchColumn = 32;  // room right of the text column
constexpr int kItemHeight = 16;
constexpr int kTextLeft = 16;
}  // namespace

CColorMenu::CColorMenu(BOOL fixedWidth) : m_bFixedWidth(fixedWidth) {}

CColorMenu::~CColorMenu() {
    HMENU menu = Detach();
    m_items.clear();
    m_font.DeleteObject();
    if (menu) ::DestroyMenu(menu);
}

// With MF_OWNERDRAW the last argument of AppendMenu is item data, not text. The record enters
// m_items only after the menu took it; on failure it is freed here and the menu holds no pointer
// to it.
BOOL CColorMenu::appendRecord(UINT id, std::unique_ptr<MenuItemData> record, BOOL checked) {
    UINT flags = MF_OWNERDRAW | (checked ? MF_CHECKED : MF_UNCHECKED);
    if (!AppendMenu(flags, id, reinterpret_cast<LPCWSTR>(record.get()))) return FALSE;
    m_items.push_back(std::move(record));
    return TRUE;
}

BOOL CColorMenu::AppendColorItem(UINT id, COLORREF color, LPCWSTR text, BOOL checked, UINT userData) {
    auto record = std::make_unique<MenuItemData>();
    record->color = color;
    record->text = text ? text : u"";
    record->userData = userData;
    return appendRecord(id, std::move(record), checked);
}

// The bitmap is borrowed: it is not deleted here and must stay valid as long as the menu can be
// drawn.
BOOL CColorMenu::AppendBitmapItem(UINT id, HBITMAP bitmap, LPCWSTR text, BOOL checked, UINT userData) {
    auto record = std::make_unique<MenuItemData>();
    record->bitmap = bitmap;
    record->text = text ? text : u"";
    record->userData = userData;
    return appendRecord(id, std::move(record), checked);
}

// Item data is trusted only when it is one of this menu's own records.
const CColorMenu::MenuItemData* CColorMenu::recordOf(ULONG_PTR itemData) const {
    for (const auto& r : m_items)
        if (reinterpret_cast<ULONG_PTR>(r.get()) == itemData) return r.get();
    return nullptr;
}

UINT CColorMenu::GetItemUserData(UINT id) const {
    if (!m_hMenu) return 0;
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    if (!::GetMenuItemInfoW(m_hMenu, id, FALSE, &info)) return 0;
    const MenuItemData* record = recordOf(info.dwItemData);
    return record ? record->userData : 0;
}

HFONT CColorMenu::menuFont() {
    if (!m_font.GetSafeHandle()) {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        if (CBaseApp* app = GetBaseApp()) metrics.lfMenuFont.lfCharSet = static_cast<BYTE>(app->GetFontCharSet());
        m_font.CreateFontIndirect(&metrics.lfMenuFont);
    }
    return m_font;
}

void CColorMenu::MeasureItem(MEASUREITEMSTRUCT* mis) {
    if (!mis) return;
    if (!m_bFixedWidth) {
        CDC dc;
        dc.Attach(::CreateCompatibleDC(nullptr));
        HGDIOBJ oldFont = dc.SelectObject(menuFont());
        int widest = 0;
        // The widest of the texts counts, not just that of the item asked about, so that the
        // swatches line up.
        for (const auto& r : m_items) widest = std::max(widest, static_cast<int>(dc.GetTextExtent(r->text).cx));
        dc.SelectObject(oldFont);
        ::DeleteDC(dc.Detach());
        // The width only grows. With a widest text of 50 the start value 10 becomes 54; for the
        // next item 50 is not above 54, so it stays and the margin is not added again.
        if (widest > m_nTextWidth) m_nTextWidth = widest + 4;
    }
    mis->itemWidth = static_cast<UINT>(m_nTextWidth + kSwatchColumn);
    mis->itemHeight = kItemHeight;
}

void CColorMenu::DrawItem(DRAWITEMSTRUCT* dis) {
    if (!dis || !dis->hDC) return;
    const MenuItemData* record = recordOf(dis->itemData);
    if (!record) return;
    CDC dc;
    dc.Attach(dis->hDC);
    const RECT item = dis->rcItem;

    RECT text = item;
    text.left = kTextLeft;
    text.right = m_nTextWidth + kTextLeft;
    HGDIOBJ oldFont = dc.SelectObject(menuFont());
    HPALETTE oldPalette = nullptr;
    if (HPALETTE halftone = GetHalftonePalette()) oldPalette = dc.SelectPalette(halftone, FALSE);

    const bool selected = (dis->itemState & ODS_SELECTED) && (dis->itemAction & (ODA_DRAWENTIRE | ODA_SELECT));
    const COLORREF back = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_MENU);
    const COLORREF fore = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    dc.FillSolidRect(&item, back);
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    const COLORREF oldText = dc.SetTextColor(fore);
    dc.DrawText(record->text, &text, DT_SINGLELINE | DT_VCENTER);

    RECT swatch{item.left + m_nTextWidth + kTextLeft, item.top + 1, item.right - 1, item.bottom - 1};
    if (record->bitmap) {
        BITMAP bm{};
        ::GetObjectW(record->bitmap, sizeof bm, &bm);
        CDC mem;
        mem.CreateCompatibleDC(&dc);
        HGDIOBJ oldBitmap = mem.SelectObject(record->bitmap);
        // Copied unscaled at the bitmap's own width and the swatch's height, which is 14 rows in a
        // 16-pixel item.
        dc.BitBlt(swatch.left, swatch.top, bm.bmWidth, swatch.bottom - swatch.top, &mem, 0, 0, SRCCOPY);
        mem.SelectObject(oldBitmap);
    } else {
        // The swatch shrinks by one pixel on each side after the frame is drawn, so that the
        // colour does not cover it.
        if (dis->itemState & ODS_SELECTED) {
            CBrush frame;
            frame.CreateSolidBrush(fore);
            dc.FrameRect(&swatch, frame);
            ::InflateRect(&swatch, -1, -1);
        }
        dc.FillSolidRect(&swatch, record->color);
    }

    if (dis->itemState & ODS_CHECKED) {
        if (record->bitmap) {
            RECT frame = swatch;
            ::InflateRect(&frame, 1, 1);
            dc.Draw3dRect(&frame, ::GetSysColor(COLOR_3DSHADOW), ::GetSysColor(COLOR_3DHIGHLIGHT));
        }
        CPen pen;
        pen.CreatePen(PS_SOLID, 2, fore);
        HGDIOBJ oldPen = dc.SelectObject(pen);
        // For an item at left 0 and top 16 the strokes run through (2, 24), (5, 27) and (11, 21).
        dc.MoveTo(item.left + 2, item.top + 8);
        dc.LineTo(item.left + 5, item.top + 11);
        dc.LineTo(item.left + 11, item.top + 5);
        dc.SelectObject(oldPen);
    }

    // The DC belongs to the caller, so it gets its earlier state back, and Detach lets go of it
    // without deleting it.
    dc.SetTextColor(oldText);
    dc.SetBkMode(oldMode);
    if (oldPalette) dc.SelectPalette(oldPalette, FALSE);
    dc.SelectObject(oldFont);
    dc.Detach();
}

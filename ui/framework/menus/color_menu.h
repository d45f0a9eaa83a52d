// CColorMenu: a popup menu of owner-drawn swatch items. Each item shows its text and, right of
// the text column, a colour rectangle or a small bitmap; checked items get a drawn check mark.
// The caller builds and tracks the menu, forwards WM_MEASUREITEM/WM_DRAWITEM of it here, and
// reads back the user value stored with the chosen command. UI thread only.
#pragma once

#include <list>
#include <memory>

#include "platform/system/cstring.h"
#include "platform/ui/cdc.h"
#include "platform/ui/cmenu.h"

class CColorMenu : public CMenu {
public:
    // The owned record behind one item (its item data).
    struct MenuItemData {
        COLORREF color = 0;
        CString text;
        HBITMAP bitmap = nullptr;  // drawn instead of the colour when set
        UINT userData = 0;
    };

    // With fixedWidth the text column keeps its width whatever the item texts are.
    explicit CColorMenu(BOOL fixedWidth);
    ~CColorMenu() override;

    BOOL AppendColorItem(UINT id, COLORREF color, LPCWSTR text, BOOL checked, UINT userData);
    BOOL AppendBitmapItem(UINT id, HBITMAP bitmap, LPCWSTR text, BOOL checked, UINT userData);
    // The user value of the command's item; 0 when the menu has no such item or it is not ours.
    UINT GetItemUserData(UINT id) const;

    void MeasureItem(MEASUREITEMSTRUCT* mis) override;
    void DrawItem(DRAWITEMSTRUCT* dis) override;

    int GetTextColumnWidth() const { return m_nTextWidth; }

private:
    BOOL appendRecord(UINT id, std::unique_ptr<MenuItemData> record, BOOL checked);
    const MenuItemData* recordOf(ULONG_PTR itemData) const;
    HFONT menuFont();

    std::list<std::unique_ptr<MenuItemData>> m_items;
    CFont m_font;
    BOOL m_bFixedWidth;
    int m_nTextWidth = 10;
};

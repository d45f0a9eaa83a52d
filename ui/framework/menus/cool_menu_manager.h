// CCoolMenuManager: gives the main frame's popup menus command images and key texts. Hooked on
// the frame, it turns each popup into owner-drawn items as it opens (text, type and image of
// each item in a record it owns), measures and draws them, appends the keys bound to each
// command, answers mnemonics, and turns every converted menu back when the menu closes. The
// images come from toolbar resources loaded into one image list. UI thread only.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/system/cstring.h"
#include "platform/ui/accelerators.h"
#include "platform/ui/cdc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "resources/templates.h"
#include "ui/framework/menus/menu_key_source.h"
#include "ui/framework/dialogs/subclass_wnd.h"

class CFrameWnd;

class CCoolMenuManager : public CJSubclassWnd {
public:
    // What an owner-drawn item carries as its item data while the menu is open.
    struct ItemRecord {
        std::uint32_t tag = 0x3064696D;  // "mid0"
        CString text;                   // with the key text after a tab when there is one
        UINT type = 0;                  // the item's type flags before it became owner-drawn
        int image = -1;                 // index in the image list; -1 without an image
    };

    explicit CCoolMenuManager(IMenuKeySource* keys = nullptr);
    ~CCoolMenuManager() override;

    void Install(CFrameWnd* frame);
    void SetKeySource(IMenuKeySource* keys) { m_pKeys = keys; }
    BOOL LoadToolbar(UINT id);
    BOOL LoadMappedToolbar(UINT id);
    virtual void Destroy();
    virtual void Refresh();
    int GetImageIndex(UINT command) const;
    void RestoreAllMenus();
    BOOL GetMenuItemTextEx(HMENU menu, UINT item, BOOL byPosition, CString& text) const;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual void OnInitMenuPopup(HMENU menu, UINT index, BOOL systemMenu);
    virtual BOOL OnMeasureItem(MEASUREITEMSTRUCT* mis);
    virtual BOOL OnDrawItem(DRAWITEMSTRUCT* dis);
    virtual LRESULT OnMenuChar(UINT character, UINT flags, HMENU menu);
    virtual void OnMenuSelect(UINT id, UINT flags, HMENU menu);

    // The key text of a command: a tab, then its keys separated by ", "; empty without keys.
    CString GetAcceleratorText(UINT command) const;
    // One key as the menus show it ("Ctrl+Shift+F5").
    static CString KeyName(const ACCEL& key);

    SIZE GetImageSize() const { return m_szImage; }
    SIZE GetButtonSize() const { return m_szButton; }
    HIMAGELIST GetImageList() const { return m_hImageList; }
    const std::vector<UINT>& GetToolbars() const { return m_toolbars; }
    // Whether the value is one of this manager's own records.
    bool IsRecord(ULONG_PTR itemData) const { return m_records.count(itemData) != 0; }

    BOOL m_bOwnerDraw = TRUE;
    BOOL m_bAutoAccel = TRUE;
    BOOL m_bUseDrawState = FALSE;  // disabled images through the system's disabled state
    BOOL m_bDrawDisabledColored = FALSE;

protected:
    // The toolbar record of a resource number (the resource module's by default).
    virtual const resources::ToolbarRecord* FindToolbar(UINT id) const;

private:
    BOOL loadToolbar(UINT id, bool mapped);
    void rebuildAccelerators();
    void convertMenu(HMENU menu, BOOL systemMenu, BOOL ownerDraw);
    ItemRecord* recordOf(ULONG_PTR itemData) const;
    HFONT menuFont();
    void drawDisabledImage(HDC dc, int image, int x, int y);

    IMenuKeySource* m_pKeys;
    CFrameWnd* m_pFrame = nullptr;
    std::vector<UINT> m_toolbars;
    HIMAGELIST m_hImageList = nullptr;
    std::map<UINT, int> m_images;
    // The frame's accelerators of each command, in table order.
    std::map<UINT, std::vector<ACCEL>> m_accels;
    bool m_bAccelBuilt = false;
    HACCEL m_hAccelCache[3] = {nullptr, nullptr, nullptr};
    std::list<HMENU> m_converted;
    std::map<ULONG_PTR, std::unique_ptr<ItemRecord>> m_records;
    SIZE m_szImage{0, 0};
    SIZE m_szButton{0, 0};
    CFont m_menuFont;
};

/*
 * Draws a frame's menus with toolbar images and shortcut texts while they are open. The hooked
 * WindowProc drives it: as a popup opens, rebuildAccelerators refreshes the key lists and
 * convertMenu makes items owner-drawn, with an ItemRecord in m_records whose address serves as
 * item data; measuring, drawing and key presses then find the record through recordOf. When the
 * menu closes, RestoreAllMenus undoes the conversion and drops the records. Toolbars have to be
 * loaded before a popup is converted for its items to get images, since the image index is stored
 * at that moment.
 */
#include "ui/framework/menus/cool_menu_manager.h"

#include <algorithm>
#include <cwctype>

#include "foundation/ui/drawing.h"
#include "platform/ui/key_names.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/input.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"

namespace {

constexpr UINT kFirstSystemCommand = 0xF000;
constexpr int kMaxItemText = 256;
constexpr DWORD kEmbossRop = 0x00B8074A;

// Virtual keys whose names come from the string table.
struct KeyString {
    WORD vk;
    UINT id;
};
// KeyName searches this table before it turns to plainKeyName, so an entry here wins over a name
// given there.
constexpr KeyString kKeyStrings[] = {
    {19, 17873}, {33, 16462}, {34, 16463}, {35, 16457}, {36, 16456},  {37, 16458},  {38, 16460}, {39, 16459},
    {40, 16461}, {45, 17064}, {46, 17840}, {108, 17925}, {110, 17831}, {111, 17827}, {144, 17872},
};

CString stringOf(UINT id) { return CString(resources::loadString(id).c_str()); }

// The name of a key that the string table does not name, as a keyboard labels it.
CString plainKeyName(WORD vk) {
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return CString(std::u16string(1, static_cast<char16_t>(vk)).c_str());
    if (vk >= VK_F1 && vk <= VK_F1 + 23) {
        CString s;
        s.Format(u"F%d", vk - VK_F1 + 1);
        return s;
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
        CString s;
        s.Format(u"Num %d", vk - VK_NUMPAD0);
        return s;
    }
    switch (vk) {
        case VK_BACK: return u"Backspace";
        case VK_TAB: return u"Tab";
        case VK_RETURN: return u"Enter";
        case VK_ESCAPE: return u"Esc";
        case VK_SPACE: return u"Space";
        case VK_MULTIPLY: return u"Num *";
        case VK_ADD: return u"Num +";
        case VK_SUBTRACT: return u"Num -";
        case 0xBA: return u";";
        case 0xBB: return u"=";
        case 0xBC: return u",";
        case 0xBD: return u"-";
        case 0xBE: return u".";
        case 0xBF: return u"/";
        case 0xC0: return u"`";
        case 0xDB: return u"[";
        case 0xDC: return u"\\";
        case 0xDD: return u"]";
        case 0xDE: return u"'";
        default: break;
    }
    if (const std::u16string name = platform::ui::KeyNameText(vk, false); !name.empty()) return CString(name.c_str());
    CString s;
    s.Format(u"Key %d", vk);
    return s;
}

// Shift forms of the unshifted characters of a US keyboard.
char16_t shiftedChar(char16_t c) {
    // The two strings run in parallel: a character's place in the first picks its shifted form in
    // the second, so both must keep the same length and order. Thus / gives ?, while a letter is
    // not found and falls through to upper case.
    static const char16_t plain[] = u"`1234567890-=[]\\;',./";
    static const char16_t shifted[] = u"~!@#$%^&*()_+{}|:\"<>?";
    for (int i = 0; plain[i]; ++i)
        if (plain[i] == c) return shifted[i];
    return static_cast<char16_t>(std::towupper(c));
}

// Flags outside the mask, such as FNOINVERT, do not make two keys differ.
bool sameKey(const ACCEL& a, const ACCEL& b) {
    constexpr BYTE mask = FVIRTKEY | FSHIFT | FCONTROL | FALT;
    return (a.fVirt & mask) == (b.fVirt & mask) && a.key == b.key;
}

// The text up to its first tab or backspace: the key text that was appended is dropped.
CString cutKeyText(const CString& text) {
    const std::u16string& s = text.str();
    const auto cut = s.find_first_of(u"\t\b");
    return cut == std::u16string::npos ? text : CString(s.substr(0, cut).c_str());
}

}  // namespace

// The key source is not owned. Restoring menus can still ask it for keys during destruction, so it
// has to outlive the manager.
CCoolMenuManager::CCoolMenuManager(IMenuKeySource* keys) : m_pKeys(keys) {}

CCoolMenuManager::~CCoolMenuManager() {
    // Runs first, while the records and key lists still exist: menus that live on must not keep
    // item data pointing to freed records.
    RestoreAllMenus();
    Destroy();
    Unhook();
}

void CCoolMenuManager::Install(CFrameWnd* frame) {
    m_pFrame = frame;
    if (frame) HookWindow(frame->GetSafeHwnd());
}

const resources::ToolbarRecord* CCoolMenuManager::FindToolbar(UINT id) const { return resources::findToolbar(id); }

BOOL CCoolMenuManager::LoadToolbar(UINT id) { return loadToolbar(id, false); }
BOOL CCoolMenuManager::LoadMappedToolbar(UINT id) { return loadToolbar(id, true); }

// Adds a toolbar's pictures to the shared image list and maps its commands to them. The first
// toolbar fixes the image size; one with another size is refused with FALSE, because an image list
// holds a single size.
BOOL CCoolMenuManager::loadToolbar(UINT id, bool mapped) {
    HBITMAP bitmap = mapped ? CreateMappedBitmap(nullptr, id, 0, nullptr, 0)
                            : LoadSysColorBitmap(nullptr, MAKEINTRESOURCEW(id), FALSE, COLOR_BTNTEXT, COLOR_BTNSHADOW,
                                                 COLOR_BTNFACE, COLOR_BTNHIGHLIGHT);
    if (!bitmap) return FALSE;
    const resources::ToolbarRecord* record = FindToolbar(id);
    BOOL ok = FALSE;
    if (record) {
        if (!m_hImageList) {
            m_szImage = SIZE{record->width, record->height};
            // Leaves 2 pixels round the image: 16 by 15 gives a button of 20 by 19.
            m_szButton = SIZE{record->width + 4, record->height + 4};
            m_hImageList = ImageList_Create(record->width, record->height, ILC_MASK | (mapped ? ILC_COLOR32 : 0), 0, 10);
        }
        if (m_hImageList && record->width == m_szImage.cx && record->height == m_szImage.cy) {
            // Returns the index of the first picture added; pixels in the button face colour
            // become transparent.
            int next = ImageList_AddMasked(m_hImageList, bitmap, GetSysColor(COLOR_BTNFACE));
            if (next >= 0) {
                for (std::uint16_t command : record->ids) {
                    // An id of 0 has no picture in the strip and must not use up an index: with
                    // next at 3, the ids 100, 0, 101 give 100 image 3 and 101 image 4.
                    if (command == 0) continue;
                    m_images[command] = next++;
                }
                m_toolbars.push_back(id);
                ok = TRUE;
            }
        }
    }
    DeleteObject(bitmap);
    return ok;
}

void CCoolMenuManager::Destroy() {
    if (m_hImageList) ImageList_Destroy(m_hImageList);
    m_hImageList = nullptr;
    m_images.clear();
    m_accels.clear();
    m_bAccelBuilt = false;
    std::fill(std::begin(m_hAccelCache), std::end(m_hAccelCache), nullptr);
    m_szImage = m_szButton = SIZE{0, 0};
    m_toolbars.clear();
    m_menuFont.DeleteObject();
}

void CCoolMenuManager::Refresh() {
    const std::vector<UINT> toolbars = m_toolbars;
    Destroy();
    for (UINT id : toolbars) LoadToolbar(id);
}

int CCoolMenuManager::GetImageIndex(UINT command) const {
    auto it = m_images.find(command);
    return it == m_images.end() ? -1 : it->second;
}

// Looks the address up without following it, so item data set by other code is never dereferenced;
// the result for such data is null.
CCoolMenuManager::ItemRecord* CCoolMenuManager::recordOf(ULONG_PTR itemData) const {
    auto it = m_records.find(itemData);
    return it == m_records.end() ? nullptr : it->second.get();
}

void CCoolMenuManager::RestoreAllMenus() {
    std::list<HMENU> menus;
    // Restoring adds nothing to m_converted, so it stays empty after this swap, which is what lets
    // the records go at the end. IsMenu passes over menus destroyed since their conversion.
    menus.swap(m_converted);
    for (HMENU menu : menus)
        if (IsMenu(menu)) convertMenu(menu, FALSE, FALSE);
    // Records of menus that went away meanwhile are no longer anyone's item data.
    if (m_converted.empty()) m_records.clear();
}

// An owner-drawn item converted here keeps its text in the record, key text included. For one that
// belongs to other code the result is FALSE and text is unchanged.
BOOL CCoolMenuManager::GetMenuItemTextEx(HMENU menu, UINT item, BOOL byPosition, CString& text) const {
    WCHAR buffer[kMaxItemText + 1] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_DATA | MIIM_STRING;
    info.dwTypeData = buffer;
    info.cch = kMaxItemText;
    if (!GetMenuItemInfoW(menu, item, byPosition, &info)) return FALSE;
    if (info.fType & MFT_OWNERDRAW) {
        ItemRecord* record = recordOf(info.dwItemData);
        if (!record) return FALSE;
        text = record->text;
        return TRUE;
    }
    text = buffer;
    return TRUE;
}

LRESULT CCoolMenuManager::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DRAWITEM:
            if (OnDrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam))) return TRUE;
            break;
        case WM_MEASUREITEM:
            if (OnMeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam))) return TRUE;
            break;
        case WM_INITMENUPOPUP:
            // Default runs first so that the window's own handling can change the items before
            // their texts are copied; the case then returns at once, as reaching Default below
            // would repeat that handling.
            Default();
            OnInitMenuPopup(reinterpret_cast<HMENU>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),
                            HIWORD(static_cast<std::uintptr_t>(lParam)));
            return 0;
        case WM_MENUSELECT:
            OnMenuSelect(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HMENU>(lParam));
            break;
        case WM_MENUCHAR:
            if (LRESULT answer = OnMenuChar(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HMENU>(lParam))) return answer;
            break;
        default: break;
    }
    return Default();
}

// The frame's tables flattened into one list of keys per command, in table order; rebuilt only
// when one of the three tables changed.
void CCoolMenuManager::rebuildAccelerators() {
    if (!m_pKeys) return;
    HACCEL tables[3] = {nullptr, nullptr, nullptr};
    m_pKeys->GetAcceleratorTables(tables);
    if (m_bAccelBuilt && std::equal(std::begin(tables), std::end(tables), std::begin(m_hAccelCache))) return;
    m_accels.clear();
    for (int t = 0; t < 3; ++t) {
        m_hAccelCache[t] = tables[t];
        if (!tables[t]) continue;
        const int count = CopyAcceleratorTableW(tables[t], nullptr, 0);
        if (count <= 0) continue;
        std::vector<ACCEL> entries(static_cast<size_t>(count));
        CopyAcceleratorTableW(tables[t], entries.data(), count);
        for (const ACCEL& a : entries) m_accels[a.cmd].push_back(a);
    }
    m_bAccelBuilt = true;
}

CString CCoolMenuManager::KeyName(const ACCEL& key) {
    CString text;
    if (key.fVirt & FCONTROL) text += stringOf(16453) + u"+";
    if (key.fVirt & FALT) text += stringOf(16455) + u"+";
    // Shift is named only for a virtual key. A character key shows the shifted character instead,
    // so Shift with 1 reads as !.
    if ((key.fVirt & FSHIFT) && (key.fVirt & FVIRTKEY)) text += stringOf(16454) + u"+";
    if (key.fVirt & FVIRTKEY) {
        for (const KeyString& k : kKeyStrings)
            if (k.vk == key.key) return text + stringOf(k.id);
        return text + plainKeyName(key.key);
    }
    char16_t c = static_cast<char16_t>(key.key);
    if (key.fVirt & FSHIFT) c = shiftedChar(c);
    return text + CString(std::u16string(1, c).c_str());
}

// Builds the part of an item text that follows the label: a tab, then the key names joined by
// commas, or an empty text for a command without keys. Keys from the source come first, then those
// of the tables.
CString CCoolMenuManager::GetAcceleratorText(UINT command) const {
    std::vector<ACCEL> keys;
    if (m_pKeys) keys = m_pKeys->GetBoundKeys(command);
    auto it = m_accels.find(command);
    if (it != m_accels.end()) {
        for (const ACCEL& a : it->second) {
            // A key the store reports, or that two tables share, is listed once.
            if (std::none_of(keys.begin(), keys.end(), [&](const ACCEL& k) { return sameKey(k, a); })) keys.push_back(a);
        }
    }
    CString text;
    for (size_t i = 0; i < keys.size(); ++i) text += CString(i == 0 ? u"\t" : u", ") + KeyName(keys[i]);
    return text;
}

void CCoolMenuManager::OnInitMenuPopup(HMENU menu, UINT, BOOL systemMenu) {
    // The key lists must be current before convertMenu writes them into the texts. With owner
    // drawing off the call below is still needed, to add keys to plain items and to turn back
    // converted ones.
    if (m_bAutoAccel) rebuildAccelerators();
    convertMenu(menu, systemMenu, m_bOwnerDraw);
}

// Works in both directions and may run many times over the same menu. With ownerDraw it stores
// type, text and image index of an item in a record and makes the item owner-drawn; without it,
// the stored type and text go back and the record is erased. When m_bAutoAccel adds keys, the old
// key text is cut first so that it does not pile up: Open, tab, Ctrl+O becomes Open and then gets
// its present keys.
void CCoolMenuManager::convertMenu(HMENU menu, BOOL systemMenu, BOOL ownerDraw) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        WCHAR buffer[kMaxItemText + 1] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_DATA | MIIM_STRING;
        info.dwTypeData = buffer;
        info.cch = kMaxItemText;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
        ItemRecord* record = recordOf(info.dwItemData);
        // Item data of anyone else is left alone (and never read).
        if (info.dwItemData && !record) continue;
        // System commands keep the system's look. Outside the system menu an item that opens a
        // submenu is converted whatever its id is.
        if (info.wID >= kFirstSystemCommand && (systemMenu || !info.hSubMenu)) continue;
        const bool separator = (info.fType & MFT_SEPARATOR) != 0;

        bool changed = false;
        MENUITEMINFOW update{};
        update.cbSize = sizeof update;
        if (ownerDraw) {
            // An item that is plain again although it has a record was changed while the menu was
            // converted: its record is reused and takes the new text.
            if (!(info.fType & MFT_OWNERDRAW)) {
                if (!record) {
                    auto owned = std::make_unique<ItemRecord>();
                    owned->type = info.fType;
                    owned->image = GetImageIndex(info.wID);
                    record = owned.get();
                    m_records[reinterpret_cast<ULONG_PTR>(record)] = std::move(owned);
                }
                record->text = buffer;
                update.fMask |= MIIM_FTYPE | MIIM_DATA;
                update.fType = info.fType | MFT_OWNERDRAW;
                update.dwItemData = reinterpret_cast<ULONG_PTR>(record);
                changed = true;
                if (std::find(m_converted.begin(), m_converted.end(), menu) == m_converted.end())
                    m_converted.push_back(menu);
            }
            // Until the key lists are built, the key text that came with the menu stays.
            if (record && !separator && m_bAutoAccel && m_bAccelBuilt)
                record->text = cutKeyText(record->text) + GetAcceleratorText(info.wID);
        } else {
            CString text = buffer;
            if ((info.fType & MFT_OWNERDRAW) && record) {
                update.fMask |= MIIM_FTYPE | MIIM_DATA;
                update.fType = record->type;
                update.dwItemData = 0;
                text = record->text;
                // Type and text were copied above, as record is invalid from here on.
                m_records.erase(reinterpret_cast<ULONG_PTR>(record));
                changed = true;
            }
            // Looks at the type the item will have after the update: the text is set just for one
            // that is not, or no longer, owner-drawn.
            if (!separator && !(update.fMask ? update.fType & MFT_OWNERDRAW : info.fType & MFT_OWNERDRAW)) {
                if (m_bAutoAccel) text = cutKeyText(text) + GetAcceleratorText(info.wID);
                update.fMask |= MIIM_STRING;
                update.dwTypeData = const_cast<LPWSTR>(text.GetString());
                changed = true;
            }
            // Called inside this block because dwTypeData points into text, which ends with it.
            if (changed) SetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &update);
            continue;
        }
        if (changed) SetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &update);
    }
}

// Created on first use and kept until Destroy, so a changed menu font takes effect after Refresh.
HFONT CCoolMenuManager::menuFont() {
    if (!m_menuFont.GetSafeHandle()) {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 500, &metrics, 0);
        m_menuFont.CreateFontIndirect(&metrics.lfMenuFont);
    }
    return m_menuFont;
}

BOOL CCoolMenuManager::OnMeasureItem(MEASUREITEMSTRUCT* mis) {
    if (!mis || mis->CtlType != ODT_MENU) return FALSE;
    ItemRecord* record = recordOf(mis->itemData);
    if (!record) return FALSE;
    const int menuHeight = GetSystemMetrics(SM_CYMENU);
    if (record->type & MFT_SEPARATOR) {
        mis->itemHeight = static_cast<UINT>(menuHeight / 2);
        mis->itemWidth = 0;
        return TRUE;
    }
    CDC dc;
    dc.Attach(CreateCompatibleDC(nullptr));
    HGDIOBJ old = dc.SelectObject(menuFont());
    RECT r{0, 0, 0, 0};
    dc.DrawText(record->text, &r, DT_SINGLELINE | DT_VCENTER | DT_CALCRECT);
    dc.SelectObject(old);
    DeleteDC(dc.Detach());
    mis->itemHeight = static_cast<UINT>(std::max<int>(r.bottom - r.top, menuHeight));
    // Room for the text, a button column on both sides and 6 pixels of gaps. Windows adds a check
    // mark's width to owner-drawn items, so it is taken off here: text 100, button 20 and check
    // mark 15 give 100 + 40 + 6 - 15 = 131. The lower bound of 0 keeps the unsigned width from
    // wrapping.
    mis->itemWidth = static_cast<UINT>(std::max<int>(
        0, (r.right - r.left) + 2 * m_szButton.cx + 5 + 1 - GetSystemMetrics(SM_CXMENUCHECK)));
    return TRUE;
}

void CCoolMenuManager::drawDisabledImage(HDC dc, int image, int x, int y) {
    const int w = m_szImage.cx, h = m_szImage.cy;
    // The image's shape as a monochrome mask: 1 where the image is transparent or light.
    HDC mono = CreateCompatibleDC(dc);
    HBITMAP maskBitmap = CreateBitmap(w, h, 1, 1, nullptr);
    HGDIOBJ oldMono = SelectObject(mono, maskBitmap);
    PatBlt(mono, 0, 0, w, h, WHITENESS);
    HDC colour = CreateCompatibleDC(dc);
    HBITMAP colourBitmap = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ oldColour = SelectObject(colour, colourBitmap);
    RECT all{0, 0, w, h};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(colour, &all, white);
    DeleteObject(white);
    ImageList_Draw(m_hImageList, image, colour, 0, 0, ILD_TRANSPARENT);
    // In a copy from colour to monochrome, source pixels in the background colour become 1 and
    // others 0, so this must be white, like the fill behind the image, before the copy.
    SetBkColor(colour, RGB(255, 255, 255));
    BitBlt(mono, 0, 0, w, h, colour, 0, 0, SRCCOPY);
    SelectObject(colour, oldColour);
    DeleteObject(colourBitmap);
    DeleteDC(colour);

    // In the copy back to colour, 0 bits take the text colour and 1 bits the background colour, so
    // the mask arrives as pure black and white.
    const COLORREF oldBk = SetBkColor(dc, RGB(255, 255, 255));
    const COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
    HBRUSH hilite = CreateSolidBrush(GetSysColor(COLOR_3DHIGHLIGHT));
    HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_3DSHADOW));
    HGDIOBJ oldBrush = SelectObject(dc, hilite);
    // The light copy goes first, one pixel right and down; the dark one then covers it where they
    // overlap, which gives the engraved look.
    BitBlt(dc, x + 1, y + 1, w, h, mono, 0, 0, kEmbossRop);
    SelectObject(dc, shadow);
    BitBlt(dc, x, y, w, h, mono, 0, 0, kEmbossRop);
    SelectObject(dc, oldBrush);
    DeleteObject(hilite);
    DeleteObject(shadow);
    SetBkColor(dc, oldBk);
    SetTextColor(dc, oldText);
    SelectObject(mono, oldMono);
    DeleteObject(maskBitmap);
    DeleteDC(mono);
}

BOOL CCoolMenuManager::OnDrawItem(DRAWITEMSTRUCT* dis) {
    if (!dis || dis->CtlType != ODT_MENU) return FALSE;
    ItemRecord* record = recordOf(dis->itemData);
    if (!record) return FALSE;
    if (record->type & MFT_SEPARATOR) return TRUE;
    CDC dc;
    dc.Attach(dis->hDC);
    const RECT item = dis->rcItem;
    const bool disabled = dis->itemState & (ODS_GRAYED | ODS_DISABLED);
    const bool selected = dis->itemState & ODS_SELECTED;
    const bool checked = dis->itemState & ODS_CHECKED;

    RECT button{item.left, item.top + ((item.bottom - item.top) - m_szButton.cy) / 2, 0, 0};
    button.right = button.left + m_szButton.cx;
    button.bottom = button.top + m_szButton.cy;

    bool drewImage = false;
    if (record->image >= 0 && m_hImageList) {
        drewImage = true;
        const int ix = button.left + (m_szButton.cx - m_szImage.cx) / 2;
        const int iy = button.top + (m_szButton.cy - m_szImage.cy) / 2;
        if (!disabled) {
            dc.FillSolidRect(&button, GetSysColor(checked && !selected ? COLOR_3DLIGHT : COLOR_MENU));
            if (selected || checked) {
                if (checked)
                    dc.Draw3dRect(&button, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHIGHLIGHT));
                else
                    dc.Draw3dRect(&button, GetSysColor(COLOR_3DHIGHLIGHT), GetSysColor(COLOR_3DSHADOW));
            }
            ImageList_Draw(m_hImageList, record->image, dc, ix, iy, ILD_TRANSPARENT);
        } else if (m_bUseDrawState) {
            HDC mem = CreateCompatibleDC(dc);
            HBITMAP face = CreateCompatibleBitmap(dc, m_szImage.cx, m_szImage.cy);
            HGDIOBJ old = SelectObject(mem, face);
            RECT all{0, 0, m_szImage.cx, m_szImage.cy};
            FillRect(mem, &all, GetSysColorBrush(COLOR_MENU));
            ImageList_Draw(m_hImageList, record->image, mem, 0, 0, ILD_TRANSPARENT);
            // A bitmap can be selected into only one DC at a time, and DrawStateW needs this one
            // next.
            SelectObject(mem, old);
            DeleteDC(mem);
            DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(face), 0, ix, iy, 0, 0, DST_BITMAP | DSS_DISABLED);
            DeleteObject(face);
        } else {
            drawDisabledImage(dc, record->image, ix, iy);
        }
    } else if (checked) {
        RECT box = button;
        dc.FillSolidRect(&box, GetSysColor(selected ? COLOR_MENU : COLOR_3DHIGHLIGHT));
        dc.DrawEdge(&box, BDR_SUNKENOUTER, BF_RECT);
        // The check mark: two strokes centred in the button.
        CPen pen;
        pen.CreatePen(PS_SOLID, 2, GetSysColor(COLOR_MENUTEXT));
        HGDIOBJ old = dc.SelectObject(pen);
        const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
        // For a button from (0, 0) to (20, 19) the centre is (10, 9) and the mark runs through (6,
        // 9), (9, 12) and (14, 7).
        dc.MoveTo(cx - 4, cy);
        dc.LineTo(cx - 1, cy + 3);
        dc.LineTo(cx + 4, cy - 2);
        dc.SelectObject(old);
    }

    RECT fill = item;
    // The highlight leaves the button column alone: its picture or check mark stays in view.
    if (drewImage || checked) fill.left = button.right + 1;
    // A change of selection also repaints an item that lost it, to wipe the highlight; other
    // redraws of unselected items keep the background already there.
    if (selected || (dis->itemAction & ODA_SELECT)) dc.FillSolidRect(&fill, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_MENU));

    RECT text{item.left + m_szButton.cx + 3, item.top, item.right - m_szButton.cx, item.bottom};
    const COLORREF selectionBack = GetSysColor(COLOR_HIGHLIGHT);
    COLORREF colour = GetSysColor(disabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    const std::u16string& s = record->text.str();
    const auto split = s.find_first_of(u"\t\b");
    const CString left = split == std::u16string::npos ? record->text : CString(s.substr(0, split).c_str());
    const CString right = split == std::u16string::npos ? CString() : CString(s.substr(split + 1).c_str());
    HGDIOBJ oldFont = dc.SelectObject(menuFont());
    dc.SetBkMode(TRANSPARENT);
    auto drawText = [&](RECT r) {
        CString l = left, rt = right;
        dc.DrawText(l, &r, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        if (!rt.IsEmpty()) dc.DrawText(rt, &r, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
    };
    // The offset light copy goes under the grey text. On a highlighted item it is left out, unless
    // grey equals the highlight colour and the text would vanish without it.
    if (disabled && (!selected || GetSysColor(COLOR_GRAYTEXT) == selectionBack)) {
        dc.SetTextColor(GetSysColor(COLOR_3DHIGHLIGHT));
        RECT shifted = text;
        OffsetRect(&shifted, 1, 1);
        drawText(shifted);
        colour = GetSysColor(COLOR_GRAYTEXT);
    }
    dc.SetTextColor(colour);
    drawText(text);
    dc.SelectObject(oldFont);
    dc.Detach();
    return TRUE;
}

// Windows cannot match access keys of owner-drawn items, whose text it does not hold, so the
// records are searched here. A single hit is executed. With several, the next one below the
// highlighted item is selected, going round to the first: with hits at 2, 5 and 7, a highlight at
// 5 gives 7 and one at 7 gives 2.
LRESULT CCoolMenuManager::OnMenuChar(UINT character, UINT, HMENU menu) {
    const char16_t wanted = static_cast<char16_t>(std::towupper(static_cast<wint_t>(character)));
    std::vector<int> hits;
    int highlighted = -1;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_DATA | MIIM_STATE;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
        if (info.fState & MFS_HILITE) highlighted = i;
        ItemRecord* record = (info.fType & MFT_OWNERDRAW) ? recordOf(info.dwItemData) : nullptr;
        if (!record) continue;
        const std::u16string& text = record->text.str();
        // Written as at + 1 so that an empty text does not underflow; an ampersand at the very end
        // marks nothing.
        for (size_t at = 0; at + 1 < text.size(); ++at) {
            if (text[at] != u'&') continue;
            if (text[at + 1] == u'&') {  // a literal ampersand
                ++at;
                continue;
            }
            if (static_cast<char16_t>(std::towupper(text[at + 1])) == wanted) {
                hits.push_back(i);
                break;
            }
        }
    }
    if (hits.empty()) return 0;
    if (hits.size() == 1) return static_cast<LRESULT>((MNC_EXECUTE << 16) | hits[0]);
    int choice = hits.front();
    for (int pos : hits)
        if (pos > highlighted) {
            choice = pos;
            break;
        }
    return static_cast<LRESULT>((MNC_SELECT << 16) | choice);
}

void CCoolMenuManager::OnMenuSelect(UINT, UINT flags, HMENU menu) {
    // Flags of 0xFFFF without a menu are how Windows reports that the menu was closed.
    if (flags == 0xFFFF && !menu) RestoreAllMenus();
}

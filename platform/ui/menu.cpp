#include "platform/ui/menu.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidgetAction>

#include <map>
#include <memory>

#include "platform/system/text.h"
#include "platform/ui/bar_styles.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/qt/controls_host.h"
#include "platform/ui/window.h"
#include "resources/templates.h"

namespace {

using platform::ui::detail::toQString;

struct MenuItem {
    UINT type = MFT_STRING;
    UINT state = 0;
    UINT id = 0;
    HMENU sub = nullptr;
    ULONG_PTR data = 0;
    std::u16string text;
    HBITMAP bitmap = nullptr;  // not owned
};

struct MenuRec {
    std::vector<MenuItem> items;
    bool popup = false;
    bool system = false;
};

// Handles are tokens never reused, so a stale handle fails cleanly.
struct MenuTable {
    std::map<std::uintptr_t, std::unique_ptr<MenuRec>> menus;
    std::uintptr_t next = 0x10000;
    std::map<HWND, HMENU> bars;
    std::map<HWND, HMENU> systemMenus;
};
MenuTable& table() {
    static auto* t = new MenuTable;
    return *t;
}

MenuRec* rec(HMENU h) {
    auto it = table().menus.find(reinterpret_cast<std::uintptr_t>(h));
    return it == table().menus.end() ? nullptr : it->second.get();
}

HMENU make(bool popup) {
    auto& t = table();
    const std::uintptr_t token = t.next++;
    auto r = std::make_unique<MenuRec>();
    r->popup = popup;
    t.menus.emplace(token, std::move(r));
    return reinterpret_cast<HMENU>(token);
}

struct Found {
    MenuRec* menu = nullptr;
    HMENU handle = nullptr;
    std::size_t index = 0;
};

// An item by position, or by command anywhere in the menu and its submenus.
Found findItem(HMENU h, UINT item, UINT flags) {
    MenuRec* m = rec(h);
    if (!m) return {};
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return {};
        return {m, h, item};
    }
    for (std::size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        if (it.sub) {
            Found inner = findItem(it.sub, item, flags);
            if (inner.menu) return inner;
        } else if (it.id == item && !(it.type & MFT_SEPARATOR)) {
            return {m, h, i};
        }
    }
    return {};
}

void destroyTree(HMENU h) {
    MenuRec* m = rec(h);
    if (!m) return;
    std::vector<HMENU> subs;
    for (const MenuItem& it : m->items) {
        if (it.sub) subs.push_back(it.sub);
    }
    table().menus.erase(reinterpret_cast<std::uintptr_t>(h));
    for (HMENU s : subs) destroyTree(s);
}

bool itemFromFlags(UINT flags, UINT_PTR idOrPopup, LPCWSTR text, MenuItem& out) {
    out = MenuItem{};
    out.type = flags & (MF_OWNERDRAW | MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK | MF_HELP);
    out.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
    if (flags & MF_POPUP) {
        out.sub = reinterpret_cast<HMENU>(idOrPopup);
        if (!rec(out.sub)) return false;
        rec(out.sub)->popup = true;
    } else {
        out.id = static_cast<UINT>(idOrPopup);
    }
    if (flags & MF_OWNERDRAW) out.data = reinterpret_cast<ULONG_PTR>(text);
    else if (text && !(flags & MF_SEPARATOR)) out.text = text;
    return true;
}

UINT stateBits(const MenuItem& it) {
    UINT s = it.state | (it.type & (MF_OWNERDRAW | MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK | MF_HELP));
    if (it.sub) {
        const MenuRec* sub = rec(it.sub);
        s |= MF_POPUP | (static_cast<UINT>(sub ? sub->items.size() : 0) << 8);
    }
    return s;
}

void addNodes(HMENU menu, const std::vector<resources::MenuNode>& nodes) {
    for (const resources::MenuNode& n : nodes) {
        if (n.flags & resources::kMenuPopup) {
            HMENU sub = CreatePopupMenu();
            addNodes(sub, n.children);
            AppendMenuW(menu, MF_POPUP | (n.flags & ~resources::kMenuPopup), reinterpret_cast<UINT_PTR>(sub), n.text.c_str());
        } else {
            AppendMenuW(menu, n.flags, n.id, n.text.c_str());
        }
    }
}

// ---- Tracking

struct Tracker {
    HWND owner = nullptr;
    bool notify = true;
    bool system = false;
    UINT chosen = 0;
    bool done = false;
    QPointer<QMenu> top;
};

LRESULT toOwner(Tracker& t, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!t.notify || !IsWindow(t.owner)) return 0;
    return SendMessageW(t.owner, msg, wParam, lParam);
}

void choose(Tracker& t, UINT id) {
    if (t.done) return;
    t.done = true;
    t.chosen = id;
    if (t.top) t.top->close();
}

// An owner-drawn item: as high as WM_MEASUREITEM says and as wide as the menu; a click chooses it.
class OwnerDrawItem : public QWidget {
public:
    OwnerDrawItem(Tracker& t, HMENU menu, const MenuItem& item) : tracker_(t), menu_(menu), item_(item) {
        MEASUREITEMSTRUCT mis{ODT_MENU, 0, item.id, 0, 0, item.data};
        toOwner(t, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
        // At least the measured width: the menu widens every item to its widest, as the owner
        // expects (it draws and hit-tests the whole row).
        setMinimumWidth(static_cast<int>(mis.itemWidth));
        setFixedHeight(static_cast<int>(mis.itemHeight));
        setMouseTracking(true);
    }

protected:
    // The owner draws into a memory DC of ours over a bitmap of the item's size, which is then
    // shown as the item.
    void paintEvent(QPaintEvent*) override {
        const int w = width(), h = height();
        if (w <= 0 || h <= 0) return;
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateBitmap(w, h, 1, 32, nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        const RECT all{0, 0, w, h};
        const bool selected = isSelected();
        FillRect(dc, &all, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_MENU));
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_MENU;
        dis.itemID = item_.id;
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = ((item_.state & MF_GRAYED) ? ODS_GRAYED : 0) | ((item_.state & MF_CHECKED) ? ODS_CHECKED : 0) |
                        (selected ? ODS_SELECTED : 0);
        dis.hwndItem = reinterpret_cast<HWND>(menu_);
        dis.rcItem = RECT{0, 0, width(), height()};
        dis.itemData = item_.data;
        dis.hDC = dc;
        toOwner(tracker_, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
        SelectObject(dc, old);
        QImage image(w, h, QImage::Format_RGB32);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;  // top-down, as the image's rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        GetDIBits(dc, bitmap, 0, static_cast<UINT>(h), image.bits(), &info, DIB_RGB_COLORS);
        DeleteObject(bitmap);
        DeleteDC(dc);
        QPainter painter(this);
        painter.drawImage(0, 0, image);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && !(item_.state & (MF_GRAYED | MF_DISABLED))) choose(tracker_, item_.id);
    }

private:
    // Highlighted by the keyboard (the menu's active item) or under the mouse.
    bool isSelected() const {
        if (underMouse()) return true;
        auto* menu = qobject_cast<QMenu*>(parentWidget());
        auto* active = menu ? qobject_cast<QWidgetAction*>(menu->activeAction()) : nullptr;
        return active && active->defaultWidget() == this;
    }

    Tracker& tracker_;
    HMENU menu_;
    MenuItem item_;
};

QMenu* buildMenu(Tracker& t, HMENU menu, QWidget* parent, int indexInParent);

void fillMenu(Tracker& t, QMenu* q, HMENU menu, int indexInParent) {
    toOwner(t, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(indexInParent, t.system ? 1 : 0));
    q->clear();
    MenuRec* m = rec(menu);
    if (!m) return;
    for (std::size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem it = m->items[i];
        const bool enabled = !(it.state & (MF_GRAYED | MF_DISABLED));
        // Columns are not shown; an item that starts one is set apart by a separator.
        if ((it.type & (MF_MENUBREAK | MF_MENUBARBREAK)) && i > 0) q->addSeparator();
        QAction* a = nullptr;
        if (it.type & MF_SEPARATOR) {
            a = q->addSeparator();
        } else if (it.sub) {
            QMenu* sub = buildMenu(t, it.sub, q, static_cast<int>(i));
            sub->setTitle(toQString(it.text));
            a = q->addMenu(sub);
        } else if (it.type & MF_OWNERDRAW) {
            auto* wa = new QWidgetAction(q);
            wa->setDefaultWidget(new OwnerDrawItem(t, menu, it));
            wa->setData(QVariant::fromValue(static_cast<uint>(it.id)));
            q->addAction(wa);
            a = wa;
        } else {
            a = q->addAction(toQString(it.text));
            a->setData(QVariant::fromValue(static_cast<uint>(it.id)));
            if (it.state & MF_CHECKED) {
                a->setCheckable(true);
                a->setChecked(true);
            }
            if (it.state & MF_DEFAULT) {
                QFont f = a->font();
                f.setBold(true);
                a->setFont(f);
            }
        }
        a->setEnabled(enabled);
        a->setProperty("vexilIndex", static_cast<int>(i));
    }
}

// Whether Qt's menu takes the key as the mnemonic of an item it shows with text. An owner-drawn
// command item keeps no text to match (its owner answers WM_MENUCHAR for it); a submenu item is
// always shown with its text.
bool hasMnemonic(const MenuRec& m, QChar c) {
    for (const MenuItem& it : m.items) {
        if ((it.type & MF_SEPARATOR) || ((it.type & MF_OWNERDRAW) && !it.sub)) continue;
        const QString text = toQString(it.text);
        for (qsizetype k = 0; k + 1 < text.size(); ++k) {
            if (text[k] == u'&' && text[k + 1] != u'&' && text[k + 1].toLower() == c.toLower()) return true;
            if (text[k] == u'&') ++k;
        }
    }
    return false;
}

// WM_MENUCHAR for a key that no item of the menu takes as its mnemonic.
class MenuCharFilter : public QObject {
public:
    MenuCharFilter(Tracker& t, HMENU menu, QObject* parent) : QObject(parent), tracker_(t), menu_(menu) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(e);
        const QString text = key->text();
        MenuRec* m = rec(menu_);
        if (!m || text.size() != 1 || text[0].unicode() < 0x20 || hasMnemonic(*m, text[0])) return false;
        const LRESULT r = toOwner(tracker_, WM_MENUCHAR, MAKEWPARAM(text[0].unicode(), MF_POPUP),
                                  reinterpret_cast<LPARAM>(menu_));
        auto* q = qobject_cast<QMenu*>(watched);
        const int at = LOWORD(static_cast<std::uintptr_t>(r));
        QAction* target = nullptr;
        if (q) {
            for (QAction* a : q->actions()) {
                if (a->property("vexilIndex").toInt() == at && !a->isSeparator()) target = a;
            }
        }
        switch (HIWORD(static_cast<std::uintptr_t>(r))) {
            case MNC_EXECUTE:
                if (target && target->isEnabled() && m && static_cast<std::size_t>(at) < m->items.size()) {
                    const MenuItem& it = m->items[static_cast<std::size_t>(at)];
                    if (!it.sub) choose(tracker_, it.id);
                }
                return true;
            case MNC_SELECT:
                if (q && target) q->setActiveAction(target);
                return true;
            case MNC_CLOSE:
                if (q) q->close();
                return true;
            default:
                QApplication::beep();
                return true;
        }
    }

private:
    Tracker& tracker_;
    HMENU menu_;
};

QMenu* buildMenu(Tracker& t, HMENU menu, QWidget* parent, int indexInParent) {
    auto* q = new QMenu(parent);
    q->installEventFilter(new MenuCharFilter(t, menu, q));
    QObject::connect(q, &QMenu::aboutToShow, q, [&t, q, menu, indexInParent] {
        if (q->property("vexilFilled").toBool()) {
            q->setProperty("vexilFilled", false);  // filled already, to measure it for alignment
            return;
        }
        fillMenu(t, q, menu, indexInParent);
    });
    QObject::connect(q, &QMenu::aboutToHide, q, [menu] {
        if (MenuRec* m = rec(menu)) {
            for (MenuItem& it : m->items) it.state &= ~MF_HILITE;
        }
    });
    QObject::connect(q, &QMenu::hovered, q, [&t, q, menu](QAction* a) {
        MenuRec* m = rec(menu);
        const int i = a->property("vexilIndex").toInt();
        if (!m || i < 0 || static_cast<std::size_t>(i) >= m->items.size()) return;
        for (std::size_t k = 0; k < m->items.size(); ++k) {
            UINT& state = m->items[k].state;
            state = k == static_cast<std::size_t>(i) ? (state | MF_HILITE) : (state & ~MF_HILITE);
        }
        // Owner-drawn items show the highlight moving with the keyboard.
        for (QWidgetAction* wa : q->findChildren<QWidgetAction*>(Qt::FindDirectChildrenOnly)) {
            if (wa->defaultWidget()) wa->defaultWidget()->update();
        }
        const MenuItem& it = m->items[static_cast<std::size_t>(i)];
        const UINT flags = stateBits(it) | MF_HILITE | (t.system ? MF_SYSMENU : 0);
        toOwner(t, WM_MENUSELECT, MAKEWPARAM(static_cast<int>(it.sub ? static_cast<UINT>(i) : it.id), static_cast<int>(flags & 0xFFFF)),
                reinterpret_cast<LPARAM>(menu));
    });
    QObject::connect(q, &QMenu::triggered, q, [&t](QAction* a) {
        if (!a->data().isNull()) choose(t, a->data().toUInt());
    });
    return q;
}

}  // namespace

HMENU CreateMenu() { return make(false); }
HMENU CreatePopupMenu() { return make(true); }

BOOL DestroyMenu(HMENU menu) {
    if (!rec(menu)) return FALSE;
    destroyTree(menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu) { return rec(menu) ? TRUE : FALSE; }

HMENU LoadMenuIndirectW(const std::vector<resources::MenuNode>* nodes) {
    if (!nodes) return nullptr;
    HMENU menu = CreateMenu();
    addNodes(menu, *nodes);
    return menu;
}

HMENU LoadMenuW(HINSTANCE, LPCWSTR name) {
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    if (id == 0 || id >= 0x10000) return nullptr;
    return LoadMenuIndirectW(resources::findMenu(static_cast<std::uint32_t>(id)));
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    MenuRec* m = rec(menu);
    MenuItem item;
    if (!m || !itemFromFlags(flags, idOrPopup, text, item)) return FALSE;
    m->items.push_back(std::move(item));
    return TRUE;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    MenuItem item;
    if (!rec(menu) || !itemFromFlags(flags & ~MF_BYPOSITION, idOrPopup, text, item)) return FALSE;
    MenuRec* target = rec(menu);
    std::size_t at = target->items.size();
    if (flags & MF_BYPOSITION) {
        if (position < at) at = position;  // beyond the end (or -1): appended
    } else {
        Found f = findItem(menu, position, MF_BYCOMMAND);
        if (f.menu) {
            target = f.menu;
            at = f.index;
        }
    }
    target->items.insert(target->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return TRUE;
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    Found f = findItem(menu, position, flags & MF_BYPOSITION);
    MenuItem item;
    if (!f.menu || !itemFromFlags(flags & ~MF_BYPOSITION, idOrPopup, text, item)) return FALSE;
    MenuItem& old = f.menu->items[f.index];
    if (old.sub && old.sub != item.sub) destroyTree(old.sub);
    old = std::move(item);
    return TRUE;
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    Found f = findItem(menu, position, flags & MF_BYPOSITION);
    if (!f.menu) return FALSE;
    f.menu->items.erase(f.menu->items.begin() + static_cast<std::ptrdiff_t>(f.index));
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    Found f = findItem(menu, position, flags & MF_BYPOSITION);
    if (!f.menu) return FALSE;
    const HMENU sub = f.menu->items[f.index].sub;
    f.menu->items.erase(f.menu->items.begin() + static_cast<std::ptrdiff_t>(f.index));
    if (sub) destroyTree(sub);
    return TRUE;
}

namespace {

bool applyInfo(MenuItem& it, const MENUITEMINFOW& info) {
    if (info.fMask & MIIM_SUBMENU) {
        if (info.hSubMenu && !rec(info.hSubMenu)) return false;
        it.sub = info.hSubMenu;
        if (it.sub) rec(it.sub)->popup = true;
    }
    if (info.fMask & (MIIM_FTYPE | MIIM_TYPE)) it.type = info.fType;
    if (info.fMask & MIIM_STATE) it.state = info.fState;
    if (info.fMask & MIIM_ID) it.id = info.wID;
    if (info.fMask & MIIM_DATA) it.data = info.dwItemData;
    if (info.fMask & MIIM_BITMAP) it.bitmap = info.hbmpItem;
    if ((info.fMask & MIIM_STRING) || ((info.fMask & MIIM_TYPE) && !(info.fType & (MFT_SEPARATOR | MFT_OWNERDRAW)))) {
        it.text = info.dwTypeData ? std::u16string(info.dwTypeData) : std::u16string();
    }
    return true;
}

}  // namespace

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
    MenuRec* m = rec(menu);
    if (!m || !info) return FALSE;
    MenuItem it;
    if (!applyInfo(it, *info)) return FALSE;
    MenuRec* target = m;
    std::size_t at = m->items.size();
    if (byPosition) {
        if (item < at) at = item;
    } else if (Found f = findItem(menu, item, MF_BYCOMMAND); f.menu) {
        target = f.menu;
        at = f.index;
    }
    target->items.insert(target->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(it));
    return TRUE;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info) {
    Found f = findItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!f.menu || !info) return FALSE;
    const MenuItem& it = f.menu->items[f.index];
    if (info->fMask & (MIIM_FTYPE | MIIM_TYPE)) info->fType = it.type;
    if (info->fMask & MIIM_STATE) info->fState = it.state;
    if (info->fMask & MIIM_ID) info->wID = it.id;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = it.sub;
    if (info->fMask & MIIM_DATA) info->dwItemData = it.data;
    if (info->fMask & MIIM_BITMAP) info->hbmpItem = it.bitmap;
    if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
        if (info->dwTypeData && info->cch > 0) {
            const std::size_t n = std::min<std::size_t>(it.text.size(), info->cch - 1);
            std::copy_n(it.text.begin(), n, info->dwTypeData);
            info->dwTypeData[n] = 0;
        }
        info->cch = static_cast<UINT>(it.text.size());
    }
    return TRUE;
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
    Found f = findItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!f.menu || !info) return FALSE;
    return applyInfo(f.menu->items[f.index], *info) ? TRUE : FALSE;
}

int GetMenuItemCount(HMENU menu) {
    MenuRec* m = rec(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    MenuRec* m = rec(menu);
    if (!m || position < 0 || static_cast<std::size_t>(position) >= m->items.size()) return static_cast<UINT>(-1);
    const MenuItem& it = m->items[static_cast<std::size_t>(position)];
    return it.sub ? static_cast<UINT>(-1) : it.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    MenuRec* m = rec(menu);
    if (!m || position < 0 || static_cast<std::size_t>(position) >= m->items.size()) return nullptr;
    return m->items[static_cast<std::size_t>(position)].sub;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags) {
    Found f = findItem(menu, item, flags & MF_BYPOSITION);
    if (!f.menu) return 0;
    const std::u16string& text = f.menu->items[f.index].text;
    if (!buffer || maxCount <= 0) return static_cast<int>(text.size());
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(maxCount - 1));
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    Found f = findItem(menu, item, flags & MF_BYPOSITION);
    return f.menu ? stateBits(f.menu->items[f.index]) : static_cast<UINT>(-1);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
    Found f = findItem(menu, item, check & MF_BYPOSITION);
    if (!f.menu) return static_cast<DWORD>(-1);
    UINT& state = f.menu->items[f.index].state;
    const DWORD old = state & MF_CHECKED;
    state = (state & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    Found f = findItem(menu, item, enable & MF_BYPOSITION);
    if (!f.menu) return -1;
    UINT& state = f.menu->items[f.index].state;
    const BOOL old = static_cast<BOOL>(state & (MF_GRAYED | MF_DISABLED));
    state = (state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return old;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    bool found = false;
    for (UINT i = first; i <= last; ++i) {
        Found f = findItem(menu, i, flags & MF_BYPOSITION);
        if (!f.menu) continue;
        MenuItem& it = f.menu->items[f.index];
        const bool on = i == check;
        it.state = on ? (it.state | MF_CHECKED) : (it.state & ~MF_CHECKED);
        if (on) {
            it.type |= MFT_RADIOCHECK;
            found = true;
        }
    }
    return found ? TRUE : FALSE;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    if (!IsWindow(hwnd) || (menu && !rec(menu))) return FALSE;
    if (menu) table().bars[hwnd] = menu;
    else table().bars.erase(hwnd);
    // A frame's bar shows the new menu at once.
    if (GetDlgItem(hwnd, static_cast<int>(AFX_IDW_MENUBAR))) DrawMenuBar(hwnd);
    return TRUE;
}

HMENU GetMenu(HWND hwnd) {
    auto it = table().bars.find(hwnd);
    return (it != table().bars.end() && IsWindow(hwnd) && rec(it->second)) ? it->second : nullptr;
}

BOOL DrawMenuBar(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    // A frame shows its menu in a menu-bar child; others have nothing to redraw.
    HWND child = GetDlgItem(hwnd, static_cast<int>(AFX_IDW_MENUBAR));
    if (auto* bar = dynamic_cast<CMenuBarWnd*>(CWnd::FromHandlePermanent(child))) bar->Refresh();
    return TRUE;
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    if (!IsWindow(hwnd)) return nullptr;
    auto& menus = table().systemMenus;
    auto it = menus.find(hwnd);
    if (revert) {
        if (it != menus.end()) {
            destroyTree(it->second);
            menus.erase(it);
        }
        return nullptr;
    }
    if (it != menus.end() && rec(it->second)) return it->second;
    HMENU m = CreatePopupMenu();
    rec(m)->system = true;
    AppendMenuW(m, MF_STRING, SC_RESTORE, u"&Restore");
    AppendMenuW(m, MF_STRING, SC_MOVE, u"&Move");
    AppendMenuW(m, MF_STRING, SC_SIZE, u"&Size");
    AppendMenuW(m, MF_STRING, SC_MINIMIZE, u"Mi&nimize");
    AppendMenuW(m, MF_STRING, SC_MAXIMIZE, u"Ma&ximize");
    AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(m, MF_STRING | MF_DEFAULT, SC_CLOSE, u"&Close\tAlt+F4");
    menus[hwnd] = m;
    return m;
}

namespace {

// Left and Right in a popup of the menu bar: the bar's tracking opens the neighbouring popup.
class BarMoveFilter : public QObject {
public:
    BarMoveFilter(Tracker& t, int* move, QObject* parent) : QObject(parent), tracker_(t), move_(move) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        auto* q = qobject_cast<QMenu*>(watched);
        if (!q || (key != Qt::Key_Left && key != Qt::Key_Right)) return false;
        // Right on an item with a submenu opens the submenu as usual.
        if (key == Qt::Key_Right && q->activeAction() && q->activeAction()->menu()) return false;
        *move_ = key == Qt::Key_Left ? -1 : 1;
        choose(tracker_, 0);
        return true;
    }

private:
    Tracker& tracker_;
    int* move_;
};

UINT track(HMENU menu, UINT flags, int x, int y, HWND owner, int indexInParent, int* barMove) {
    MenuRec* m = rec(menu);
    Tracker t;
    t.owner = owner;
    t.notify = !(flags & TPM_NONOTIFY);
    t.system = m->system;
    QWidget* parent = platform::ui::qt::widgetOf(GetAncestor(owner, GA_ROOT));
    // Guarded rather than owned: a message the loop dispatches may destroy the owner, and Qt
    // then deletes the menu with its parent.
    QPointer<QMenu> top(buildMenu(t, menu, parent, indexInParent));
    t.top = top;
    if (barMove) top->installEventFilter(new BarMoveFilter(t, barMove, top));
    QPoint at(x, y);
    if (flags & (TPM_RIGHTALIGN | TPM_CENTERALIGN | TPM_BOTTOMALIGN | TPM_VCENTERALIGN)) {
        fillMenu(t, top, menu, indexInParent);  // the size is needed to align
        top->setProperty("vexilFilled", true);
        const QSize size = top->sizeHint();
        if (flags & TPM_RIGHTALIGN) at.rx() -= size.width();
        else if (flags & TPM_CENTERALIGN) at.rx() -= size.width() / 2;
        if (flags & TPM_BOTTOMALIGN) at.ry() -= size.height();
        else if (flags & TPM_VCENTERALIGN) at.ry() -= size.height() / 2;
    }
    // The menu runs in the thread's own modal loop: the windows' messages and timers go on while
    // it is open, and the owner hears WM_ENTERIDLE whenever the loop has nothing to do. The
    // menu closing wakes the loop with a thread message.
    QObject::connect(top, &QMenu::aboutToHide, top, [] { PostMessageW(nullptr, WM_NULL, 0, 0); });
    top->popup(at);
    platform::ui::ModalLoop loop;
    if (t.notify) loop.idleOwner = owner;
    loop.idleReason = MSGF_MENU;
    platform::ui::runModalLoop(loop, [&] { return t.done || !top || !top->isVisible(); });
    if (top) {
        top->close();
        delete top.data();
    }
    return t.chosen;
}

}  // namespace

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    MenuRec* m = rec(menu);
    if (!m || !IsWindow(owner)) return FALSE;
    const bool notify = !(flags & TPM_NONOTIFY);
    const bool system = m->system;
    if (notify) {
        SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
        if (IsWindow(owner)) SendMessageW(owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    }
    const UINT chosen = IsWindow(owner) ? track(menu, flags, x, y, owner, 0, nullptr) : 0;
    if (notify && IsWindow(owner)) {
        SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);  // the menu closed
        if (IsWindow(owner)) SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
    }
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    if (!chosen) return FALSE;
    if (IsWindow(owner)) PostMessageW(owner, system ? WM_SYSCOMMAND : WM_COMMAND, chosen, 0);
    return TRUE;
}

UINT platform::ui::trackMenuBarPopup(HMENU popup, int index, int x, int y, HWND owner, int* move) {
    if (move) *move = 0;
    if (!rec(popup) || !IsWindow(owner)) return 0;
    return track(popup, TPM_LEFTALIGN | TPM_TOPALIGN, x, y, owner, index, move);
}

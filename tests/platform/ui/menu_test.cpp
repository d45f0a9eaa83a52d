/*
 * Exercises the Win32-style menu and accelerator calls against real Qt menus, checking both return
 * values and the messages an owner window receives. TrackPopupMenu blocks until its menu closes,
 * so a test hands its key presses to whenModal first and then makes the call; a step that returns
 * false has not yet found the menu it waits for. The recorded message list shows afterwards what
 * the owner was sent, while an entry in answers() lets a test reply as that owner. The accelerator
 * test has no menu and pumps the message queue itself.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QWidgetAction>

#include "platform/ui/accelerators.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "resources/templates.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/ui_modal_driver.h"

namespace {

using vexil_test::recorded;

class MenuTest : public vexil_test::WindowTest {};

using vexil_test::menuStartingWith;

// LoadMenuIndirectW builds a menu bar from the parsed text, and the popup under test is the bar's
// first entry. The text therefore has to start with a POPUP for position 0 to give a submenu
// handle.
HMENU menuFromText(const char* text) {
    auto nodes = resources::parseMenu(text);
    EXPECT_TRUE(nodes);
    HMENU bar = LoadMenuIndirectW(&*nodes);
    return GetSubMenu(bar, 0);
}

// The tests rely on these positions: 0 is item 101, 1 is the grayed 102, 2 is the separator and 3
// is the submenu, which holds 103 as its only item.
const char* kPopup =
    "POPUP \"Context\"\n"
    "  MENUITEM 101 \"&One\"\n"
    "  MENUITEM 102 \"T&wo\" GRAYED\n"
    "  SEPARATOR\n"
    "  POPUP \"&More\"\n"
    "    MENUITEM 103 \"&Three\\tCtrl+3\"\n"
    "  END\n"
    "END\n";

TEST_F(MenuTest, ItemCallsKeepTextStateIdsAndSubmenus) {
    HMENU popup = menuFromText(kPopup);
    ASSERT_TRUE(IsMenu(popup));
    // Only direct entries count: two items, the separator and the submenu. Item 103 belongs to the
    // nested menu.
    EXPECT_EQ(GetMenuItemCount(popup), 4);
    EXPECT_EQ(GetMenuItemID(popup, 0), 101u);
    // An entry that opens a submenu has no command id, which is reported as -1.
    EXPECT_EQ(GetMenuItemID(popup, 3), static_cast<UINT>(-1));
    HMENU more = GetSubMenu(popup, 3);
    ASSERT_TRUE(IsMenu(more));
    // For a submenu entry the low byte holds the flags and the next byte the number of items
    // inside. One item gives 1 << 8, so the whole value is 0x110.
    EXPECT_EQ(GetMenuState(popup, 3, MF_BYPOSITION), MF_POPUP | (1u << 8));
    EXPECT_EQ(GetMenuState(popup, 102, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(GetMenuState(popup, 2, MF_BYPOSITION), MF_SEPARATOR);
    // By command, the submenus are searched too.
    EXPECT_EQ(CheckMenuItem(popup, 103, MF_CHECKED), 0u);
    // The check made through the outer popup has to show up in the nested menu itself, where 103
    // is at position 0.
    EXPECT_EQ(GetMenuState(more, 0, MF_BYPOSITION), MF_CHECKED);
    // EnableMenuItem returns the state before the change, so the grayed flag from the template
    // comes back here.
    EXPECT_EQ(EnableMenuItem(popup, 102, MF_ENABLED), MF_GRAYED);
    WCHAR text[32];
    // The length counts the ampersand and the tab but not the terminator: 6 for "&Three", 1 for
    // the tab and 6 for "Ctrl+3" make 13.
    EXPECT_EQ(GetMenuStringW(popup, 103, text, 32, MF_BYCOMMAND), 13);
    EXPECT_EQ(std::u16string(text), u"&Three\tCtrl+3");

    // Inserting at position 1 puts the new item before the one that was there, so 101 stays at 0
    // and 102 moves to 2.
    ASSERT_TRUE(InsertMenuW(popup, 1, MF_BYPOSITION | MF_STRING, 110, u"Inserted"));
    // The item is found by its old id 101 and takes the new id 111 without moving. It is also
    // checked here, which the radio call further down has to undo.
    ASSERT_TRUE(ModifyMenuW(popup, 101, MF_BYCOMMAND | MF_STRING | MF_CHECKED, 111, u"Changed"));
    EXPECT_EQ(GetMenuItemID(popup, 0), 111u);
    EXPECT_EQ(GetMenuItemID(popup, 1), 110u);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STATE | MIIM_DATA | MIIM_STRING;
    info.wID = 120;
    info.fState = MFS_GRAYED;
    info.dwItemData = 0xABC;
    info.dwTypeData = const_cast<LPWSTR>(u"Info");
    // TRUE makes the 0 a position, so the item goes to the front. The order is now 120, 111, 110,
    // 102, separator, submenu.
    ASSERT_TRUE(InsertMenuItemW(popup, 0, TRUE, &info));
    MENUITEMINFOW back{};
    WCHAR buffer[16];
    back.fMask = MIIM_ID | MIIM_STATE | MIIM_DATA | MIIM_STRING;
    back.dwTypeData = buffer;
    // cch is the room in the buffer on the way in, counted in characters and not bytes.
    back.cch = 16;
    // FALSE makes 120 a command id rather than a position.
    ASSERT_TRUE(GetMenuItemInfoW(popup, 120, FALSE, &back));
    EXPECT_EQ(back.wID, 120u);
    EXPECT_EQ(back.fState, MFS_GRAYED);
    EXPECT_EQ(back.dwItemData, 0xABCu);
    EXPECT_EQ(std::u16string(buffer), u"Info");
    // The range is one of ids, not positions, so it holds although 111 stands before 110 in the
    // menu. Checking 110 clears the mark that 111 got from ModifyMenuW.
    EXPECT_TRUE(CheckMenuRadioItem(popup, 110, 111, 110, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuState(popup, 111, MF_BYCOMMAND) & MF_CHECKED, 0u);

    // RemoveMenu keeps a submenu alive, DeleteMenu destroys it.
    const int morePos = GetMenuItemCount(popup) - 1;
    // With six entries morePos is 5. Removing the last one leaves five, so the append below puts
    // the submenu back at 5 and the same position serves for DeleteMenu.
    ASSERT_TRUE(RemoveMenu(popup, static_cast<UINT>(morePos), MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(more));
    ASSERT_TRUE(AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(more), u"Again"));
    ASSERT_TRUE(DeleteMenu(popup, static_cast<UINT>(morePos), MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(more));
    // A destroyed handle must be refused as a submenu rather than attached.
    EXPECT_FALSE(AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(more), u"Stale"));
    EXPECT_EQ(GetMenuState(popup, 999, MF_BYCOMMAND), static_cast<UINT>(-1));
    ASSERT_TRUE(DestroyMenu(popup));
    EXPECT_FALSE(IsMenu(popup));
    EXPECT_EQ(GetMenuItemCount(popup), -1);
}

TEST_F(MenuTest, PopupChosenByKeyboardReturnsItsCommandAfterTheOwnersInitMessages) {
    HWND owner = vexil_test::makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 300, 200});
    HMENU popup = menuFromText(kPopup);
    HMENU more = GetSubMenu(popup, 3);
    // The steps run in order, each tried again until its menu is there. M opens the submenu from
    // the outer popup, and T then picks item 103 inside it.
    vexil_test::whenModal({
        [] {
            QMenu* m = menuStartingWith(QStringLiteral("&One"));
            if (!m) return false;
            QTest::keyClick(m, Qt::Key_M);
            return true;
        },
        [] {
            QMenu* sub = menuStartingWith(QStringLiteral("&Three\tCtrl+3"));
            if (!sub) return false;
            QTest::keyClick(sub, Qt::Key_T);
            return true;
        },
    });
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 10, 10, 0, owner, nullptr), 103);
    std::vector<WPARAM> initialised;
    for (const auto& r : recorded()) {
        if (r.hwnd == owner && r.message == WM_INITMENUPOPUP) initialised.push_back(r.wParam);
    }
    // The wParam of WM_INITMENUPOPUP is the menu about to open, so the outer popup has to come
    // first and the submenu second, each once.
    EXPECT_EQ(initialised, (std::vector<WPARAM>{reinterpret_cast<WPARAM>(popup), reinterpret_cast<WPARAM>(more)}));
    EXPECT_FALSE(vexil_test::messagesOf(owner, {WM_MENUSELECT}).empty());
    // With TPM_RETURNCMD the choice is only the return value; the owner hears of the selection but
    // gets no command.
    EXPECT_TRUE(vexil_test::messagesOf(owner, {WM_COMMAND}).empty());

    // Without TPM_RETURNCMD the owner is sent the command; Escape chooses nothing.
    vexil_test::whenModal({[] {
        QMenu* m = menuStartingWith(QStringLiteral("&One"));
        if (!m) return false;
        QTest::keyClick(m, Qt::Key_O);
        return true;
    }});
    EXPECT_TRUE(TrackPopupMenu(popup, 0, 10, 10, 0, owner, nullptr));
    // The queue is emptied first, so that a command posted by the menu has reached the owner
    // before the record is searched.
    vexil_test::pumpAll();
    ASSERT_FALSE(vexil_test::messagesOf(owner, {WM_COMMAND}).empty());
    for (const auto& r : recorded()) {
        if (r.hwnd == owner && r.message == WM_COMMAND) {
            EXPECT_EQ(r.wParam, 101u);
        }
    }
    vexil_test::whenModal({[] {
        QMenu* m = menuStartingWith(QStringLiteral("&One"));
        if (!m) return false;
        QTest::keyClick(m, Qt::Key_Escape);
        return true;
    }});
    // With TPM_RETURNCMD, 0 means that nothing was chosen.
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 10, 10, 0, owner, nullptr), 0);
    DestroyMenu(popup);

    // The system menu's choice goes to the owner as WM_SYSCOMMAND.
    HMENU system = GetSystemMenu(owner, FALSE);
    // Asking again without a reset must give the same handle, not another copy.
    EXPECT_EQ(GetSystemMenu(owner, FALSE), system);
    EXPECT_EQ(GetMenuItemID(system, GetMenuItemCount(system) - 1), SC_CLOSE);
    vexil_test::whenModal({[] {
        QMenu* m = menuStartingWith(QStringLiteral("&Restore"));
        if (!m) return false;
        QTest::keyClick(m, Qt::Key_N);
        return true;
    }});
    // WM_SYSCOMMAND is counted below, so messages from the earlier menus must not be in the
    // record.
    recorded().clear();
    EXPECT_TRUE(TrackPopupMenu(system, 0, 10, 10, 0, owner, nullptr));
    vexil_test::pumpAll();
    ASSERT_EQ(vexil_test::messagesOf(owner, {WM_SYSCOMMAND}).size(), 1u);
    for (const auto& r : recorded()) {
        if (r.hwnd == owner && r.message == WM_SYSCOMMAND) {
            EXPECT_EQ(r.wParam, SC_MINIMIZE);
        }
    }
    // TRUE puts the default system menu back: the call returns null and the handle obtained before
    // is destroyed.
    EXPECT_EQ(GetSystemMenu(owner, TRUE), nullptr);
    EXPECT_FALSE(IsMenu(system));
}

TEST_F(MenuTest, OwnerDrawnItemsAreMeasuredAndDrawnAndMenuCharCanChoose) {
    HWND owner = vexil_test::makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 300, 200});
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, 201, u"&Plain");
    // An owner-drawn item has no text of its own. The value in the text argument is kept as item
    // data and comes back in both the measure and the draw message.
    AppendMenuW(popup, MF_OWNERDRAW, 202, reinterpret_cast<LPCWSTR>(std::uintptr_t{0x55}));
    ULONG_PTR measuredData = 0, drawnData = 0;
    WPARAM menuChar = 0;
    // The handler plays the owner: it gives the item's size, paints it and answers unmatched keys.
    // It writes what it saw to the locals above, which are checked once the menu has closed.
    vexil_test::answers()[owner] = [&](UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        if (msg == WM_MEASUREITEM) {
            auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            EXPECT_EQ(mis->CtlType, ODT_MENU);
            EXPECT_EQ(mis->itemID, 202u);
            measuredData = mis->itemData;
            // The size is returned through the structure that lParam points to.
            mis->itemWidth = 80;
            mis->itemHeight = 20;
            *result = TRUE;
            return true;
        }
        if (msg == WM_DRAWITEM) {
            auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            EXPECT_EQ(dis->CtlType, ODT_MENU);
            // At least the measured width: the menu widens the item to its widest row (the
            // plain item's), so the owner's drawing and a click cover the whole row.
            EXPECT_GE(dis->rcItem.right - dis->rcItem.left, 80);
            EXPECT_EQ(dis->rcItem.bottom - dis->rcItem.top, 20);
            drawnData = dis->itemData;
            HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
            // Filling the whole item rectangle with one colour lets the pixel checks below show
            // how far the drawing reaches.
            FillRect(dis->hDC, &dis->rcItem, red);
            DeleteObject(red);
            *result = TRUE;
            return true;
        }
        if (msg == WM_MENUCHAR) {
            // The character is kept for the checks after the menu closes. In the answer, the low
            // word 1 is the position of the owner-drawn item and the high word tells the menu to
            // execute it.
            menuChar = wParam;
            *result = static_cast<LRESULT>(MAKELPARAM(1, static_cast<int>(MNC_EXECUTE)));
            return true;
        }
        return false;
    };
    vexil_test::whenModal({
        [&] {
            QMenu* m = menuStartingWith(QStringLiteral("&Plain"));
            // The menu can be visible before its item is painted, so the step also waits for the
            // draw message.
            if (!m || drawnData == 0) return false;
            // What the owner drew through the DC is what the item shows.
            auto* item = qobject_cast<QWidgetAction*>(m->actions().at(1));
            EXPECT_NE(item, nullptr);
            if (item) {
                // The point (40, 10) is the middle of the 80 by 20 area the owner asked for.
                EXPECT_EQ(item->defaultWidget()->grab().toImage().pixelColor(40, 10), QColor(255, 0, 0));
                // The owner-drawn row is as wide as the plain one and drawn to its right end.
                const int rowWidth = m->actionGeometry(m->actions().at(0)).width();
                EXPECT_EQ(item->defaultWidget()->width(), rowWidth);
                EXPECT_EQ(item->defaultWidget()->grab().toImage().pixelColor(rowWidth - 2, 10), QColor(255, 0, 0));
            }
            QTest::keyClick(m, Qt::Key_P, Qt::NoModifier);  // the mnemonic of the plain item: no WM_MENUCHAR
            return true;
        },
    });
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 201);
    // P matched a mnemonic, so the owner was never asked and the variable keeps its initial 0.
    EXPECT_EQ(menuChar, 0u);
    EXPECT_EQ(measuredData, 0x55u);
    EXPECT_EQ(drawnData, 0x55u);
    vexil_test::whenModal({
        [&] {
            QMenu* m = menuStartingWith(QStringLiteral("&Plain"));
            if (!m) return false;
            // No item has Z as its mnemonic, so the owner is asked and its answer picks item 202.
            QTest::keyClick(m, Qt::Key_Z);
            return true;
        },
    });
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 202);
    // The low word is the typed character, lower case as no Shift was held; the high word says
    // that the menu is a popup.
    EXPECT_EQ(LOWORD(menuChar), u'z');
    EXPECT_EQ(HIWORD(menuChar), MF_POPUP);
    DestroyMenu(popup);
}

TEST_F(MenuTest, AcceleratorTranslationTable) {
    // With FVIRTKEY the key is a virtual key code, without it a character code. VK_F1 + 4 is
    // therefore F5, while 'a' and 'x' are matched as characters.
    const ACCEL entries[] = {
        {FVIRTKEY | FCONTROL, 'N', 100}, {FVIRTKEY, VK_F1 + 4, 101}, {FVIRTKEY | FSHIFT, VK_DELETE, 102},
        {0, 'a', 103},                   {FALT, 'x', 104},
    };
    HACCEL table = CreateAcceleratorTableW(entries, 5);
    ASSERT_NE(table, nullptr);
    // A null buffer asks only for the number of entries.
    EXPECT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 5);
    ACCEL copy[2];
    EXPECT_EQ(CopyAcceleratorTableW(table, copy, 2), 2);
    EXPECT_EQ(copy[1].key, VK_F1 + 4);
    EXPECT_EQ(copy[1].cmd, 101);

    HWND w = vexil_test::makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 200, 100});
    SetFocus(w);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int command;  // 0: none
    };
    // Most keys appear both with the modifiers of their entry and with others, since modifiers
    // must match exactly: Ctrl+N gives 100, but N alone and Ctrl+Shift+N give nothing.
    const Case cases[] = {
        {Qt::Key_N, Qt::ControlModifier, 100}, {Qt::Key_N, Qt::NoModifier, 0},
        {Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {Qt::Key_F5, Qt::NoModifier, 101},     {Qt::Key_F5, Qt::ControlModifier, 0},
        {Qt::Key_Delete, Qt::ShiftModifier, 102}, {Qt::Key_Delete, Qt::NoModifier, 0},
        {Qt::Key_A, Qt::NoModifier, 103},      {Qt::Key_B, Qt::NoModifier, 0},
        {Qt::Key_X, Qt::AltModifier, 104},     {Qt::Key_X, Qt::NoModifier, 0},
    };
    for (const Case& c : cases) {
        recorded().clear();
        vexil_test::typeKey(w, c.key, c.modifiers);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // A message the table takes must not be translated or dispatched as well. For the
            // others TranslateMessage can queue a character message, which comes through this loop
            // in turn and can match a character entry such as 'a'.
            if (!TranslateAcceleratorW(w, table, &m)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
        }
        std::vector<WPARAM> commands;
        for (const auto& r : recorded()) {
            if (r.hwnd == w && r.message == WM_COMMAND) commands.push_back(r.wParam);
        }
        // The high word 1 marks a command that came from an accelerator, so command 100 arrives as
        // 0x10064.
        const std::vector<WPARAM> expected =
            c.command ? std::vector<WPARAM>{MAKEWPARAM(c.command, 1)} : std::vector<WPARAM>{};
        EXPECT_EQ(commands, expected) << "key " << c.key << " modifiers " << c.modifiers.toInt();
    }
    EXPECT_TRUE(DestroyAcceleratorTable(table));
    MSG any{w, WM_KEYDOWN, 'N', 0, 0, {0, 0}, 0};
    EXPECT_EQ(TranslateAcceleratorW(w, table, &any), 0);
}

}  // namespace

// A menu whose owner makes a submenu out of a placeholder item and fills that submenu only when it
// opens: the shown menus are the ones the owner left, on the first opening as on every other.
TEST_F(MenuTest, SubmenusMadeAndFilledByTheOwnerAsTheyOpenAreShownAsLeft) {
    HWND owner = vexil_test::makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 300, 200});
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, 201, u"&Alpha");
    AppendMenuW(popup, MF_STRING | MF_GRAYED, 300, u"&Synths");  // the placeholder
    HMENU synths = nullptr;
    int fills = 0;
    vexil_test::answers()[owner] = [&](UINT msg, WPARAM wParam, LPARAM, LRESULT* result) {
        if (msg != WM_INITMENUPOPUP) return false;
        const auto menu = reinterpret_cast<HMENU>(wParam);
        // This holds only on the first opening. Afterwards the entry is a submenu, whose id reads
        // as -1, so the same submenu is kept and merely refilled.
        if (menu == popup && GetMenuItemID(popup, 1) == 300) {
            synths = CreatePopupMenu();
            // The new flags replace the old ones. Without MF_GRAYED the entry becomes enabled, so
            // that S can open it.
            ModifyMenuW(popup, 1, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(synths), u"&Synths");
        } else if (menu == synths) {
            // Emptied and filled anew each time, as a list that may change between openings.
            while (GetMenuItemCount(synths) > 0) DeleteMenu(synths, 0, MF_BYPOSITION);
            ++fills;
            AppendMenuW(synths, MF_STRING, 401, u"&Bass");
            // The second filling differs from the first, so a menu still showing the old items
            // would be noticed.
            AppendMenuW(synths, MF_STRING | (fills > 1 ? MF_GRAYED : 0), 402, u"&Keys");
        }
        *result = 0;
        return true;
    };
    QString shownSecond;
    bool keysEnabled = false;
    // The steps run later, inside TrackPopupMenu, when this lambda has already returned. Its
    // parameter pick is therefore copied into the step, while the test's own locals can be
    // captured by reference.
    auto openSynthsAndPick = [&](Qt::Key pick) {
        vexil_test::whenModal({
            [&] {
                QMenu* m = menuStartingWith(QStringLiteral("&Alpha"));
                if (!m) return false;
                // The text is read before S is pressed, so it shows what the popup displayed as it
                // opened.
                shownSecond = m->actions().size() > 1 ? m->actions()[1]->text() : QString();
                QTest::keyClick(m, Qt::Key_S);
                return true;
            },
            [&, pick] {
                QMenu* sub = menuStartingWith(QStringLiteral("&Bass"));
                if (!sub) return false;
                keysEnabled = sub->actions().size() == 2 && sub->actions()[1]->isEnabled();
                QTest::keyClick(sub, pick);
                return true;
            },
        });
    };
    openSynthsAndPick(Qt::Key_K);
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 10, 10, 0, owner, nullptr), 402);
    EXPECT_EQ(shownSecond, QStringLiteral("&Synths"));
    EXPECT_TRUE(keysEnabled);
    EXPECT_EQ(fills, 1);
    // The second opening shows the submenu as filled again: its disabled item is shown disabled.
    openSynthsAndPick(Qt::Key_B);
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 10, 10, 0, owner, nullptr), 401);
    EXPECT_FALSE(keysEnabled);
    EXPECT_EQ(fills, 2);
    // The handler refers to locals of this test, so it is taken out while they still exist.
    vexil_test::answers().erase(owner);
    DestroyMenu(popup);
}

/*
 * Drives the standard window-class controls with Win32 messages and simulated Qt input, then
 * compares what the control answers, what its parent was told and what is painted or held by the
 * Qt widget inside. Parent messages are read from recorded(), which a test clears just before the
 * step it looks at. A lambda put in answers()[parent] replies for the parent: it sets the result
 * and returns true for messages it takes, and returns false for those it leaves alone. After mouse
 * and keyboard input pumpAll() runs before results are read, so that pending events and paints are
 * done.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "platform/system/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/custom_draw.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/list_view_images.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "resources/templates.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/ui_modal_driver.h"

namespace {

using vexil_test::recorded;

class ControlsTest : public vexil_test::WindowTest {
protected:
    HWND ctlParent() { return vexil_test::makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 400, 300}); }
    // Takes corners but creates by size: the default rectangle from 10,10 to 150,110 makes a
    // control 140 wide and 100 high. The id travels in the menu argument, as it does for child
    // windows.
    HWND ctl(const char16_t* cls, DWORD style, HWND parent, int id, RECT r = RECT{10, 10, 150, 110}) {
        return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr,
                               nullptr);
    }
    // Notification codes the parent got from control `id`.
    std::vector<int> ctlCodes(HWND parent, int id) {
        // Keeps the order of arrival, so a test can check the sequence of notifications and not
        // just their presence. The id is in the low word of wParam and the code in the high word.
        std::vector<int> out;
        for (const auto& r : recorded()) {
            if (r.hwnd == parent && r.message == WM_COMMAND && LOWORD(r.wParam) == id) out.push_back(HIWORD(r.wParam));
        }
        return out;
    }
};

// Made once and kept for the whole run, because the control that receives the brush goes on
// painting with it after the handler has returned.
HBRUSH ctlRed() {
    static HBRUSH b = CreateSolidBrush(RGB(255, 0, 0));
    return b;
}
HBRUSH ctlGreen() {
    static HBRUSH b = CreateSolidBrush(RGB(0, 255, 0));
    return b;
}
HBRUSH ctlYellow() {
    static HBRUSH b = CreateSolidBrush(RGB(255, 255, 0));
    return b;
}

// Answers the colour questions with a brush per kind of asker; wParam carries the device context
// the asker will draw with. FALSE for everything else leaves the default colours, which is how the
// list box in the test below keeps the window colour.
LONG_PTR ctlColourDlgProc(HWND, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_CTLCOLORSTATIC:
            SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 255));
            return reinterpret_cast<LONG_PTR>(ctlRed());
        case WM_CTLCOLOREDIT: return reinterpret_cast<LONG_PTR>(ctlGreen());
        case WM_CTLCOLORDLG: return reinterpret_cast<LONG_PTR>(ctlYellow());
        default: return FALSE;
    }
}

TEST_F(ControlsTest, CtlColorBrushesPaintEachKindOfControlAndTheDialog) {
    auto t = resources::parseDialog(
        "DIALOG 0 0 200 100\n"
        "STYLE 0x80C80000\n"
        "CONTROL 5 \"STATIC\" \"Label\" 0x50000000 4 4 60 16\n"
        "CONTROL 6 \"EDIT\" \"\" 0x50010080 4 24 60 16\n"
        "CONTROL 7 \"EDIT\" \"\" 0x50010880 4 44 60 16\n"
        "CONTROL 8 \"LISTBOX\" \"\" 0x50010001 80 4 60 40\n"
        "CONTROL 9 \"BUTTON\" \"Check\" 0x50010003 80 60 60 12\n");
    ASSERT_TRUE(t);
    HWND dlg = CreateDialogIndirectParamW(nullptr, &*t, nullptr, &ctlColourDlgProc, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    vexil_test::pumpAll();
    const COLORREF red = RGB(255, 0, 0), green = RGB(0, 255, 0), yellow = RGB(255, 255, 0);
    struct Case {
        int id;
        COLORREF colour;
    };
    // The expected colour shows which question each control asks. Edit 6 asks as an edit and gets
    // green, while edit 7 and the check box ask as statics and get red like the label.
    const Case cases[] = {{5, red}, {6, green}, {7, red}, {8, GetSysColor(COLOR_WINDOW)}, {9, red}};
    for (const Case& c : cases) {
        // One pixel in from the corner is background and not text.
        EXPECT_EQ(platform::ui::clientPixel(GetDlgItem(dlg, c.id), 1, 1), c.colour) << c.id;
    }
    RECT client;
    GetClientRect(dlg, &client);
    // No control reaches the bottom right corner, so this pixel belongs to the dialog itself.
    EXPECT_EQ(platform::ui::clientPixel(dlg, client.right - 2, client.bottom - 2), yellow);
    // The text colour chosen on the DC reaches what shows the label.
    auto* label = platform::ui::qt::widgetOf(GetDlgItem(dlg, 5))->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    DestroyWindow(dlg);
}

TEST_F(ControlsTest, EditTypingSelectionLimitClipboardAndUndo) {
    HWND parent = ctlParent();
    HWND edit = ctl(u"EDIT", ES_AUTOHSCROLL, parent, 40, RECT{10, 10, 200, 30});
    SetFocus(edit);
    for (Qt::Key k : {Qt::Key_A, Qt::Key_B, Qt::Key_C}) vexil_test::typeKey(edit, k);
    vexil_test::pumpAll();
    EXPECT_EQ(platform::ui::windowText(edit), u"abc");
    auto* line = platform::ui::qt::widgetOf(edit)->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("abc"));
    // Caret moves and a selection replaced by typing.
    vexil_test::typeKey(edit, Qt::Key_Left);
    // The caret stood after the c; Left put it between b and c, so Backspace takes the b and "abc"
    // becomes "ac".
    vexil_test::typeKey(edit, Qt::Key_Backspace);
    vexil_test::pumpAll();
    EXPECT_EQ(platform::ui::windowText(edit), u"ac");
    SendMessageW(edit, EM_SETSEL, 0, -1);
    // Start values that the edit cannot answer here, so an unwritten result would show.
    DWORD a = 9, b = 9;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 2u);
    SendMessageW(edit, WM_CUT, 0, 0);
    EXPECT_EQ(platform::ui::windowText(edit), u"");
    // The cut put "ac" on the clipboard, so two pastes give "acac". The undo below takes back just
    // the last of them.
    SendMessageW(edit, WM_PASTE, 0, 0);
    SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(platform::ui::windowText(edit), u"acac");
    EXPECT_TRUE(SendMessageW(edit, EM_CANUNDO, 0, 0));
    SendMessageW(edit, WM_UNDO, 0, 0);
    EXPECT_EQ(platform::ui::windowText(edit), u"ac");
    // The limit cuts what is inserted and tells the parent.
    SendMessageW(edit, EM_SETLIMITTEXT, 4, 0);
    recorded().clear();
    SendMessageW(edit, EM_SETSEL, 2, 2);
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"xyz"));
    // Two characters are there and the limit is 4, so only "xy" of "xyz" goes in. EN_MAXTEXT comes
    // after the two change notifications for the part that was accepted.
    EXPECT_EQ(platform::ui::windowText(edit), u"acxy");
    EXPECT_EQ(ctlCodes(parent, 40), (std::vector<int>{EN_UPDATE, EN_CHANGE, EN_MAXTEXT}));
    // A click puts the caret where it lands; a drag selects.
    SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
    SetWindowTextW(edit, u"mmmmmmmmmm");
    QWidget* face = platform::ui::qt::widgetOf(edit);
    // Finds the first x at which the line edit places the caret at the given position, so the
    // mouse test does not depend on the font's letter widths. It stops at the widget's width if
    // the position is never reached.
    auto xOf = [line](int position) {
        int x = 0;
        while (x < line->width() && line->cursorPositionAt(QPoint(x, 8)) < position) ++x;
        return x;
    };
    const int x4 = xOf(4);
    const int x8 = xOf(8);
    // The events go to the window's own widget and not to the line edit inside it, as real input
    // to the control would. Pressing at position 4 and releasing at 8 must select exactly the
    // letters between them.
    QTest::mousePress(face, Qt::LeftButton, {}, QPoint(x4, 8));
    QTest::mouseMove(face, QPoint(x8, 8));
    QTest::mouseRelease(face, Qt::LeftButton, {}, QPoint(x8, 8));
    vexil_test::pumpAll();
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 4u);
    EXPECT_EQ(b, 8u);
    EXPECT_EQ(GetFocus(), edit);
    SetWindowTextW(edit, u"acxy");
    // Read-only refuses typing; number-only refuses letters.
    SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
    SendMessageW(edit, WM_CHAR, 'q', 0);
    EXPECT_EQ(platform::ui::windowText(edit), u"acxy");
    HWND digits = ctl(u"EDIT", ES_NUMBER, parent, 41, RECT{10, 40, 200, 60});
    SendMessageW(digits, WM_CHAR, '4', 0);
    SendMessageW(digits, WM_CHAR, 'x', 0);
    SendMessageW(digits, WM_CHAR, '2', 0);
    // The letter in the middle is dropped and the digits on both sides stay.
    EXPECT_EQ(platform::ui::windowText(digits), u"42");
}

TEST_F(ControlsTest, ListBoxSortingSelectionItemRectsAndNotifications) {
    HWND parent = ctlParent();
    HWND sorted = ctl(u"LISTBOX", LBS_SORT | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, parent, 50);
    for (const char16_t* s : {u"pear", u"Apple", u"fig"}) SendMessageW(sorted, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    WCHAR text[16];
    SendMessageW(sorted, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::u16string(text), u"Apple");
    // The sorted order is Apple, fig, pear. The search starts from the top, ignores case and takes
    // a prefix, so "PE" finds pear at 2; the exact search below wants the whole text and fails on
    // "pe".
    EXPECT_EQ(SendMessageW(sorted, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"PE")), 2);
    EXPECT_EQ(SendMessageW(sorted, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"pe")), LB_ERR);
    // A program's selection does not notify; the keyboard's does.
    recorded().clear();
    SendMessageW(sorted, LB_SETCURSEL, 1, 0);
    EXPECT_TRUE(ctlCodes(parent, 50).empty());
    SetFocus(sorted);
    vexil_test::typeKey(sorted, Qt::Key_Down);
    vexil_test::pumpAll();
    EXPECT_EQ(SendMessageW(sorted, LB_GETCURSEL, 0, 0), 2);
    // The first code comes from SetFocus and the second from the Down key, which moved the
    // selection from 1 to 2.
    EXPECT_EQ(ctlCodes(parent, 50), (std::vector<int>{LBN_SETFOCUS, LBN_SELCHANGE}));
    // Counting selected items and, below, setting a single current one belong to different kinds
    // of list; each answers LB_ERR on the other kind.
    EXPECT_EQ(SendMessageW(sorted, LB_GETSELCOUNT, 0, 0), LB_ERR);

    HWND multi = ctl(u"LISTBOX", LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT, parent, 51, RECT{200, 10, 300, 60});
    for (int i = 0; i < 10; ++i) SendMessageW(multi, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x"));
    SendMessageW(multi, LB_SETSEL, TRUE, 3);
    SendMessageW(multi, LB_SETSEL, TRUE, 7);
    int items[4] = {};
    EXPECT_EQ(SendMessageW(multi, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(items)), 2);
    EXPECT_EQ(items[0], 3);
    EXPECT_EQ(items[1], 7);
    EXPECT_EQ(SendMessageW(multi, LB_SETCURSEL, 1, 0), LB_ERR);
    // Item rectangles follow the scroll position, including above the client area.
    const auto h = static_cast<LONG>(SendMessageW(multi, LB_GETITEMHEIGHT, 0, 0));
    SendMessageW(multi, WM_VSCROLL, SB_LINEDOWN, 0);
    SendMessageW(multi, WM_VSCROLL, SB_LINEDOWN, 0);
    RECT r{};
    ASSERT_EQ(SendMessageW(multi, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r)), 1);
    // Two line steps put item 2 at the top, so item 0 starts two row heights above the client
    // area. Index 10 is one past the last of the ten items and is refused.
    EXPECT_EQ(r.top, -2 * h);
    EXPECT_EQ(SendMessageW(multi, LB_GETITEMRECT, 10, reinterpret_cast<LPARAM>(&r)), LB_ERR);
    // Scrolling stops once the last item shows.
    for (int i = 0; i < 20; ++i) SendMessageW(multi, WM_VSCROLL, SB_LINEDOWN, 0);
    RECT client;
    GetClientRect(multi, &client);
    // Only whole rows count. With rows 16 high in a client area 50 high, 3 fit, and the top index
    // would stop at 10 - 3 = 7 however often the list is scrolled further.
    EXPECT_EQ(SendMessageW(multi, LB_GETTOPINDEX, 0, 0), 10 - client.bottom / h);
}

// Shift in an extended-selection list selects from the anchor (the row last clicked without
// Shift) to the row clicked, Ctrl+Shift adds that range, and Shift with Up/Down moves its far
// end; a multiple-selection list toggles rows whatever the modifiers.
TEST_F(ControlsTest, ExtendedListBoxSelectsRangesFromItsAnchor) {
    HWND parent = ctlParent();
    // A failed query answers a negative number; it is raised to 0 so that the vector comes out
    // empty instead of being built from a reversed range.
    auto selected = [](HWND list) {
        int items[16] = {};
        const auto n = SendMessageW(list, LB_GETSELITEMS, 16, reinterpret_cast<LPARAM>(items));
        return std::vector<int>(items, items + std::max<LRESULT>(n, 0));
    };
    for (DWORD style : {static_cast<DWORD>(LBS_EXTENDEDSEL), static_cast<DWORD>(LBS_MULTIPLESEL)}) {
        HWND list = ctl(u"LISTBOX", style | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, parent, 52, RECT{10, 10, 110, 300});
        for (int i = 0; i < 8; ++i) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"row"));
        const int h = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
        QWidget* w = platform::ui::qt::widgetOf(list);
        auto click = [&](int row, Qt::KeyboardModifiers mods) {
            // Aims at the middle of the row, which is right as long as the list is not scrolled.
            // The list is made tall for its 8 rows for that reason.
            QTest::mouseClick(w, Qt::LeftButton, mods, QPoint(20, row * h + h / 2));
            vexil_test::pumpAll();
        };
        const bool extended = style == LBS_EXTENDEDSEL;
        click(2, Qt::NoModifier);
        click(5, Qt::ShiftModifier);
        // The same two clicks tell the styles apart: the extended list takes the whole range from
        // 2 to 5, while the other just toggles rows 2 and 5.
        EXPECT_EQ(selected(list), extended ? (std::vector<int>{2, 3, 4, 5}) : (std::vector<int>{2, 5}));
        EXPECT_EQ(SendMessageW(list, LB_GETCARETINDEX, 0, 0), 5);
        if (!extended) {
            DestroyWindow(list);
            continue;
        }
        // The Shift-click on 5 did not move the anchor from 2, so this one replaces 2 to 5 by 0 to
        // 2.
        click(0, Qt::ShiftModifier);
        EXPECT_EQ(selected(list), (std::vector<int>{0, 1, 2}));
        // The Ctrl-click adds row 7 and makes it the new anchor; Ctrl+Shift on 6 then adds 6 to 7
        // and keeps the earlier rows.
        click(7, Qt::ControlModifier);
        click(6, Qt::ShiftModifier | Qt::ControlModifier);
        EXPECT_EQ(selected(list), (std::vector<int>{0, 1, 2, 6, 7}));
        click(4, Qt::NoModifier);
        SetFocus(list);
        // The plain click made 4 the anchor. Two steps up move the far end to 2 and leave 2 to 4
        // selected.
        QTest::keyClick(w, Qt::Key_Up, Qt::ShiftModifier);
        QTest::keyClick(w, Qt::Key_Up, Qt::ShiftModifier);
        vexil_test::pumpAll();
        EXPECT_EQ(selected(list), (std::vector<int>{2, 3, 4}));
        // Emptied, the list forgets its anchor: a Shift-click then selects from the caret row.
        SendMessageW(list, LB_RESETCONTENT, 0, 0);
        for (int i = 0; i < 8; ++i) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"row"));
        SendMessageW(list, LB_SETCARETINDEX, 6, 0);
        click(7, Qt::ShiftModifier);
        EXPECT_EQ(selected(list), (std::vector<int>{6, 7}));
        DestroyWindow(list);
    }
}

TEST_F(ControlsTest, OwnerDrawnButtonAndListPaintThroughTheDeviceContext) {
    HWND parent = ctlParent();
    std::vector<UINT> measured, drawnTypes;
    // Installed before the controls are created, because the fixed-height list asks for its item
    // height while it is being made.
    vexil_test::answers()[parent] = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
        if (msg == WM_MEASUREITEM) {
            auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            measured.push_back(mis->CtlType);
            mis->itemHeight = 25;
            *result = TRUE;
            return true;
        }
        if (msg == WM_DRAWITEM) {
            auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            drawnTypes.push_back(dis->CtlType);
            FillRect(dis->hDC, &dis->rcItem, ctlGreen());
            *result = TRUE;
            return true;
        }
        return false;
    };
    HWND button = ctl(u"BUTTON", BS_OWNERDRAW, parent, 60, RECT{10, 10, 60, 40});
    HWND list = ctl(u"LISTBOX", LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT, parent, 61, RECT{100, 10, 200, 110});
    // The list has no LBS_HASSTRINGS, so the value passed is the item's data and not a pointer to
    // text.
    for (int i = 0; i < 3; ++i) SendMessageW(list, LB_ADDSTRING, 0, static_cast<LPARAM>(100 + i));
    EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0), 25);
    vexil_test::pumpAll();
    // One question for the whole list although it gets three items, and none for the button.
    EXPECT_EQ(measured, (std::vector<UINT>{ODT_LISTBOX}));
    EXPECT_NE(std::find(drawnTypes.begin(), drawnTypes.end(), ODT_BUTTON), drawnTypes.end());
    // Exactly one draw per item. The button is merely checked to have been drawn, since it may
    // paint more than once.
    EXPECT_EQ(std::count(drawnTypes.begin(), drawnTypes.end(), ODT_LISTBOX), 3);
    EXPECT_EQ(platform::ui::clientPixel(button, 5, 5), RGB(0, 255, 0));
    // With rows 25 high, y = 55 lies in the third row, which covers 50 to 74; y = 80 is past it
    // and must not be green.
    EXPECT_EQ(platform::ui::clientPixel(list, 5, 2 * 25 + 5), RGB(0, 255, 0));
    EXPECT_NE(platform::ui::clientPixel(list, 5, 3 * 25 + 5), RGB(0, 255, 0));  // below the last item

    // A bitmap static shows the bitmap it is given.
    HWND picture = ctl(u"STATIC", SS_BITMAP, parent, 62, RECT{220, 10, 260, 50});
    const std::uint32_t blue[16] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF,
                                    0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF,
                                    0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
    HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, blue);
    // Answers the image held before, and the new control had none.
    EXPECT_EQ(SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)), 0);
    vexil_test::pumpAll();
    // The 4 by 4 bitmap is drawn at its own size in the corner and not stretched over the 40 by 40
    // control: 2,2 is inside it and 6,6 outside.
    EXPECT_EQ(platform::ui::clientPixel(picture, 2, 2), RGB(0, 0, 255));
    EXPECT_NE(platform::ui::clientPixel(picture, 6, 6), RGB(0, 0, 255));
    // The control goes first so that it never holds a deleted bitmap.
    DestroyWindow(picture);
    DeleteObject(bitmap);
}

// An owner-drawn combo asks its owner, once at creation, how high its selection field (item -1)
// and its list items (item 0) are; a click on it opens the drop-down list with rows of the
// items' height, each drawn by the owner in a rectangle that high. CB_SETITEMHEIGHT changes the
// rows' height.
TEST_F(ControlsTest, AnOwnerDrawnComboTakesTheHeightsItsOwnerMeasures) {
    HWND parent = ctlParent();
    struct Asked {
        UINT type, id, item;
        bool operator==(const Asked&) const = default;
    };
    std::vector<Asked> asked;
    std::vector<int> rowHeights;
    bool answer = true;
    vexil_test::answers()[parent] = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
        if (msg == WM_MEASUREITEM && answer) {
            auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            asked.push_back({mis->CtlType, mis->CtlID, mis->itemID});
            // Different heights for field and rows, so that a mix-up of the two would show in
            // every check below.
            mis->itemHeight = mis->itemID == static_cast<UINT>(-1) ? 21 : 27;
            *result = TRUE;
            return true;
        }
        if (msg == WM_DRAWITEM) {
            auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            // The owner draws the closed field too. Those calls carry ODS_COMBOBOXEDIT and are
            // left out, so rowHeights holds rows of the dropped list alone.
            if (!(dis->itemState & ODS_COMBOBOXEDIT)) rowHeights.push_back(dis->rcItem.bottom - dis->rcItem.top);
            FillRect(dis->hDC, &dis->rcItem, ctlGreen());
            *result = TRUE;
            return true;
        }
        return false;
    };
    HWND combo = ctl(u"COMBOBOX", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, parent, 63,
                     RECT{10, 10, 110, 200});
    ASSERT_NE(combo, nullptr);
    // Both questions came during creation, before any item was added.
    EXPECT_EQ(asked, (std::vector<Asked>{{ODT_COMBOBOX, 63, static_cast<UINT>(-1)}, {ODT_COMBOBOX, 63, 0}}));
    for (const char16_t* text : {u"one", u"two", u"three"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0), 21);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0), 27);
    EXPECT_EQ(asked.size(), 2u) << "asked once";

    auto* box = platform::ui::qt::widgetOf(combo)->findChild<QComboBox*>();
    ASSERT_NE(box, nullptr);
    // The old heights are cleared first so that only draws of this opening count, and the repaint
    // makes sure the rows are really drawn. A failing ASSERT in here leaves the lambda and not the
    // whole test.
    const auto open = [&] {
        rowHeights.clear();
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        vexil_test::pumpAll();
        ASSERT_TRUE(box->view()->isVisible()) << "the click opened the list";
        box->view()->viewport()->repaint();
        vexil_test::pumpAll();
    };
    // Compares the height twice: as Qt lays the rows out and as the owner was given it in its draw
    // rectangles. The list of draws must not be empty, or the second comparison would pass without
    // checking anything.
    const auto rowsAre = [&](int height) {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(box->view()->visualRect(box->model()->index(i, 0)).height(), height);
        ASSERT_FALSE(rowHeights.empty()) << "the owner drew the rows";
        for (int h : rowHeights) EXPECT_EQ(h, height);
    };
    open();
    rowsAre(27);
    box->hidePopup();
    vexil_test::pumpAll();

    EXPECT_EQ(SendMessageW(combo, CB_SETITEMHEIGHT, 0, 33), CB_OKAY);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0), 33);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0), 21) << "the field keeps its own";
    // A height of 0 is refused, and the rows stay at 33 as the next opening shows.
    EXPECT_EQ(SendMessageW(combo, CB_SETITEMHEIGHT, 0, 0), CB_ERR);
    open();
    rowsAre(33);
    box->hidePopup();
    DestroyWindow(combo);
}

// A drop-down combo's window is as high as its closed box, whatever height it was created or
// moved with (a dialog template gives the dropped list's height), so that it does not cover the
// controls below it; the field height sets it. A simple combo keeps its height.
TEST_F(ControlsTest, ADropDownComboIsAsHighAsItsClosedBox) {
    HWND parent = ctlParent();
    auto height = [](HWND w) {
        RECT r{};
        GetWindowRect(w, &r);
        return static_cast<int>(r.bottom - r.top);
    };
    for (const DWORD kind : {CBS_DROPDOWNLIST, CBS_DROPDOWN}) {
        // Asks for a height of 190, which a drop-down combo must not take as the height of its
        // window.
        HWND combo = ctl(u"COMBOBOX", kind, parent, 64, RECT{10, 10, 110, 200});
        ASSERT_NE(combo, nullptr);
        const int field = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
        // The closed window is the field height plus 6.
        EXPECT_EQ(height(combo), field + 6) << kind;
        // The move asks for 300 in height and 120 in width; just the width may change.
        MoveWindow(combo, 10, 10, 120, 300, TRUE);
        EXPECT_EQ(height(combo), field + 6) << kind;
        RECT r{};
        GetWindowRect(combo, &r);
        EXPECT_EQ(r.right - r.left, 120) << "the width is taken";
        // Raising the field by 10 raises the window by the same 10, hence field + 16 below.
        EXPECT_EQ(SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field + 10), CB_OKAY);
        EXPECT_EQ(height(combo), field + 16) << kind;
        // The box Qt draws fills the closed window only.
        vexil_test::pumpAll();
        auto* box = platform::ui::qt::widgetOf(combo)->findChild<QComboBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->height(), field + 16);
        DestroyWindow(combo);
    }
    HWND simple = ctl(u"COMBOBOX", CBS_SIMPLE, parent, 65, RECT{10, 10, 110, 200});
    ASSERT_NE(simple, nullptr);
    // The simple combo keeps the 200 - 10 it was created with.
    EXPECT_EQ(height(simple), 190);
    DestroyWindow(simple);
}

// A tooltip watching its tools' windows shows a tool's text once the pointer has rested on the
// tool for the initial delay, below the pointer and without taking the activation; it goes when
// the pointer leaves the tool, on a press (and stays away until the pointer comes back), after
// the autopop time and while the tooltip is switched off. A callback tool's text is asked for.
TEST_F(ControlsTest, ATooltipShowsItsToolsTextWhenThePointerRestsOnIt) {
    // The delays below are measured on this clock, which moves only when wait() advances it, so
    // the test checks exact limits without real waiting.
    platform::ManualClock clock(1000);
    HWND parent = ctlParent();
    HWND button = ctl(u"BUTTON", BS_PUSHBUTTON, parent, 75, RECT{10, 10, 110, 40});
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, u"tooltips_class32", u"", WS_POPUP, 0, 0, 0, 0, parent, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // TTF_IDISHWND says that uId is a window, so the button as a whole is the tool. TTF_SUBCLASS
    // makes the tooltip watch the mouse messages itself, and the test relays nothing.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = parent;
    tool.uId = reinterpret_cast<UINT_PTR>(button);
    tool.lpszText = const_cast<LPWSTR>(u"Save the project");
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)));
    // A rectangle of the parent, answered by the parent when asked.
    TTTOOLINFOW area{};
    area.cbSize = sizeof area;
    area.uFlags = TTF_SUBCLASS;
    area.hwnd = parent;
    area.uId = 9;
    area.rect = RECT{200, 10, 300, 60};
    // No text is stored for this tool; the tooltip asks tool.hwnd, the parent, when it needs it.
    // Its id 9 is what the answer further down checks for.
    area.lpszText = LPSTR_TEXTCALLBACKW;
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&area)));
    // The waits below build on this default: 499 is just short of it and one more millisecond
    // reaches it.
    EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 500);
    SetActiveWindow(parent);
    vexil_test::pumpAll();

    // Coordinates are relative to the window the pointer is moved over.
    auto moveTo = [&](HWND over, int x, int y) {
        QTest::mouseMove(platform::ui::qt::widgetOf(over), QPoint(x, y));
        vexil_test::pumpAll();
    };
    // Advancing the clock alone shows nothing; the pump lets the timers that have become due run.
    auto wait = [&](std::uint64_t ms) {
        clock.advance(ms);
        vexil_test::pumpAll();
    };
    auto shown = [&] { return IsWindowVisible(tip) != FALSE; };

    moveTo(button, 20, 10);
    wait(499);
    EXPECT_FALSE(shown()) << "not before the initial delay";
    wait(1);
    ASSERT_TRUE(shown());
    EXPECT_EQ(GetActiveWindow(), parent) << "the tip takes no activation";
    RECT at{};
    GetWindowRect(tip, &at);
    POINT pointer{20, 10};
    ClientToScreen(button, &pointer);
    EXPECT_EQ(at.left, pointer.x);
    EXPECT_GT(at.top, pointer.y);
    WCHAR text[64] = {};
    TTTOOLINFOW ask = tool;
    // The tooltip copies its text into the caller's buffer, so the query uses a copy of the tool
    // with a pointer of its own and the original keeps its text.
    ask.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&ask));
    EXPECT_EQ(std::u16string(text), u"Save the project");
    // The tip's own picture: its background with the text drawn on it.
    UpdateWindow(tip);
    RECT client{};
    GetClientRect(tip, &client);
    EXPECT_GT(client.right, 40);
    // Near the right edge at the top there is margin without text, so the pixel must have the
    // tooltip's background colour.
    EXPECT_EQ(platform::ui::clientPixel(tip, client.right - 2, 1), GetSysColor(COLOR_INFOBK));
    // Looks for one pixel of the pure text colour anywhere inside the margins and stops at the
    // first, which holds for any font.
    bool inked = false;
    for (int x = 4; x < client.right - 4 && !inked; ++x)
        for (int y = 2; y < client.bottom - 2 && !inked; ++y)
            inked = platform::ui::clientPixel(tip, x, y) == GetSysColor(COLOR_INFOTEXT);
    EXPECT_TRUE(inked);

    moveTo(parent, 150, 100);  // off every tool
    EXPECT_FALSE(shown());

    // A press hides it, and it stays away while the pointer stays on the tool.
    moveTo(button, 30, 10);
    // The pointer had left the button, so this visit needs a full new delay.
    wait(500);
    ASSERT_TRUE(shown());
    QTest::mousePress(platform::ui::qt::widgetOf(button), Qt::LeftButton, {}, QPoint(30, 10));
    vexil_test::pumpAll();
    EXPECT_FALSE(shown());
    QTest::mouseRelease(platform::ui::qt::widgetOf(button), Qt::LeftButton, {}, QPoint(30, 10));
    // A move within the same tool does not count as coming back, so even 600 ms, more than the
    // initial delay, bring nothing up.
    moveTo(button, 31, 10);
    wait(600);
    EXPECT_FALSE(shown());

    // The callback tool's text comes from its window; the tip goes after the autopop time.
    int asked = 0;
    vexil_test::answers()[parent] = [&](UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
        auto* request = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        // The message is tested first and the rest only for WM_NOTIFY, since for other messages
        // lParam does not point to this structure. Requests for other tools are left alone.
        if (message != WM_NOTIFY || request->hdr.code != TTN_GETDISPINFOW || request->hdr.idFrom != 9) return false;
        ++asked;
        const std::u16string answer = u"Markers row";
        // The 11 characters are copied into the request's own buffer, and the zero after them has
        // to be set by hand.
        std::copy(answer.begin(), answer.end(), request->szText);
        request->szText[answer.size()] = 0;
        *result = 0;
        return true;
    };
    moveTo(parent, 250, 30);
    EXPECT_FALSE(shown());
    wait(500);
    EXPECT_TRUE(shown());
    EXPECT_EQ(asked, 1) << "the parent was asked for the text as the tip came up";
    wait(5000);
    EXPECT_FALSE(shown()) << "gone after the autopop time";

    // Switched off: nothing shows.
    SendMessageW(tip, TTM_ACTIVATE, FALSE, 0);
    // Goes off all tools before returning to the button, so that the button is entered afresh and
    // the missing tip can only come from the switch-off.
    moveTo(parent, 150, 100);
    moveTo(button, 40, 10);
    wait(1000);
    EXPECT_FALSE(shown());
    DestroyWindow(tip);
    moveTo(button, 41, 10);  // relaying to a destroyed tooltip is harmless
}

// Tooltips keep their watches apart: a tool taken from one tooltip leaves another tooltip that
// watches the same window showing its own tool there.
TEST_F(ControlsTest, TooltipsWatchingOneWindowKeepTheirWatchesApart) {
    platform::ManualClock clock(1000);
    HWND parent = ctlParent();
    HWND button = ctl(u"BUTTON", BS_PUSHBUTTON, parent, 75, RECT{10, 10, 110, 40});
    HWND tips[2] = {};
    // Loops by reference so that each new handle lands in the array. Both tooltips then get the
    // same tool, and so watch the same button.
    for (HWND& tip : tips) {
        tip = CreateWindowExW(WS_EX_TOPMOST, u"tooltips_class32", u"", WS_POPUP, 0, 0, 0, 0, parent, nullptr,
                              nullptr, nullptr);
        ASSERT_NE(tip, nullptr);
    }
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = parent;
    tool.uId = reinterpret_cast<UINT_PTR>(button);
    tool.lpszText = const_cast<LPWSTR>(u"Save the project");
    for (HWND tip : tips) ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)));
    SetActiveWindow(parent);
    vexil_test::pumpAll();
    // Leaves the button before entering it, so each call is a new visit with a full delay. The
    // callers pass different x values, and the pointer rests for exactly the initial 500 ms.
    auto restOnButton = [&](int x) {
        QTest::mouseMove(platform::ui::qt::widgetOf(parent), QPoint(150, 100));
        vexil_test::pumpAll();
        QTest::mouseMove(platform::ui::qt::widgetOf(button), QPoint(x, 10));
        vexil_test::pumpAll();
        clock.advance(500);
        vexil_test::pumpAll();
    };
    restOnButton(20);
    EXPECT_TRUE(IsWindowVisible(tips[0]));
    EXPECT_TRUE(IsWindowVisible(tips[1]));
    // The tool is found by its window and id, so the structure used for adding serves for removing
    // as well.
    SendMessageW(tips[0], TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    restOnButton(30);
    EXPECT_FALSE(IsWindowVisible(tips[0]));
    EXPECT_TRUE(IsWindowVisible(tips[1])) << "the other tooltip still watches the button";
    for (HWND tip : tips) DestroyWindow(tip);
}

// A progress bar holds its position to its range, answers the old position and range, wraps a
// step past the top, and paints the position's share of its width in the highlight colour.
TEST_F(ControlsTest, ProgressBarKeepsItsPositionInRangeAndFillsItsShare) {
    HWND parent = ctlParent();
    // 214 - 10 is 204 wide, and the edge takes 2 on each side. With the range of 0 to 200 set
    // below, one unit is one pixel.
    HWND bar = ctl(u"msctls_progress32", 0, parent, 74, RECT{10, 10, 214, 30});  // 200 px inside the edge
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
    // The answer is the range that was replaced, which shows the default of 0 to 100.
    EXPECT_EQ(SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 200)), MAKELPARAM(0, 100));
    struct Case {
        UINT message;
        WPARAM wParam;
        LRESULT answer;
        int pos;
    };
    // Each row starts from the position the row before it left. PBM_SETSTEP answers the old step
    // of 10 and moves nothing; the step of 30 then takes 200 to 230, which is past the top and
    // becomes 30.
    const Case cases[] = {
        {PBM_SETPOS, 50, 0, 50},     {PBM_DELTAPOS, 25, 50, 75},   {PBM_SETPOS, 900, 75, 200},  // held to the top
        {PBM_SETSTEP, 30, 10, 200},  {PBM_STEPIT, 0, 200, 30},     // past the top: again from the bottom
        {PBM_DELTAPOS, static_cast<WPARAM>(-100), 30, 0},          // held to the bottom
        {PBM_SETPOS, 100, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(SendMessageW(bar, c.message, c.wParam, 0), c.answer);
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), c.pos);
    }
    PBRANGE range{};
    // With TRUE the answer is the low end, and the structure receives both ends.
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range)), 0);
    EXPECT_EQ(range.iHigh, 200);

    // Half of 200: the left half of the inside is filled, the right half is not.
    vexil_test::pumpAll();
    const COLORREF fill = GetSysColor(COLOR_HIGHLIGHT);
    // Position 100 of 200 fills 100 pixels, starting at x = 2. Offset 99 is the last one inside
    // and offset 101 is safely past the end.
    EXPECT_EQ(platform::ui::clientPixel(bar, 2 + 40, 10), fill);
    EXPECT_EQ(platform::ui::clientPixel(bar, 2 + 99, 10), fill);
    EXPECT_NE(platform::ui::clientPixel(bar, 2 + 101, 10), fill);
    EXPECT_NE(platform::ui::clientPixel(bar, 2 + 180, 10), fill);
    // 100 of 400 is a quarter, so 50 pixels are filled; offsets 49 and 51 lie on the two sides of
    // the end.
    SendMessageW(bar, PBM_SETRANGE32, 0, 400);  // the same position is now a quarter
    vexil_test::pumpAll();
    EXPECT_EQ(platform::ui::clientPixel(bar, 2 + 49, 10), fill);
    EXPECT_NE(platform::ui::clientPixel(bar, 2 + 51, 10), fill);
}

// Presses on a vertical scroll bar control 20 wide and 200 long (arrows and thumb as long as
// the bar is thick): the arrows move a line, the track before and after the thumb a page of
// the control's default 20, clamped at the ends (and told then too, as the keys are); a press on
// the thumb moves nothing.
TEST_F(ControlsTest, PressesOnAScrollBarsArrowsAndTrackScrollItAndTellTheParent) {
    HWND parent = ctlParent();
    HWND bar = ctl(u"SCROLLBAR", SBS_VERT, parent, 73, RECT{10, 10, 10 + GetSystemMetrics(SM_CXVSCROLL), 210});
    SendMessageW(bar, SBM_SETRANGE, 0, 40);
    const int arrow = GetSystemMetrics(SM_CYVSCROLL);
    struct Case {
        const char* what;
        int startPos, y;
        bool sends;
        WPARAM code;
        int pos;
    };
    // The y values are worked out from the arrow length. With arrows of 20 the track runs from 20
    // to 180: at position 0 the thumb covers 20 to 40, so y = 21 hits it and y = 100 lies after
    // it; at position 40 it covers 160 to 180, so y = 100 lies before it. From 30 a page would
    // lead to 50 and is held to 40.
    const Case cases[] = {
        {"down arrow", 0, 200 - arrow / 2, true, SB_LINEDOWN, 1},
        {"up arrow", 1, arrow / 2, true, SB_LINEUP, 0},
        {"up arrow at the top", 0, 1, true, SB_LINEUP, 0},
        {"track after the thumb", 0, 100, true, SB_PAGEDOWN, 20},
        {"track after the thumb near the end", 30, 200 - arrow - 1, true, SB_PAGEDOWN, 40},
        {"track before the thumb", 40, 100, true, SB_PAGEUP, 20},
        {"the thumb", 0, arrow + 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Every row sets its own start position, so the rows do not depend on each other. The
        // record is cleared after this, and only the click is seen.
        SendMessageW(bar, SBM_SETPOS, static_cast<WPARAM>(c.startPos), TRUE);
        vexil_test::pumpAll();
        recorded().clear();
        QTest::mouseClick(platform::ui::qt::widgetOf(bar), Qt::LeftButton, {}, QPoint(arrow / 2, c.y));
        vexil_test::pumpAll();
        std::vector<WPARAM> got;
        for (const auto& r : recorded())
            if (r.hwnd == parent && r.message == WM_VSCROLL && reinterpret_cast<HWND>(r.lParam) == bar) got.push_back(r.wParam);
        // A press that scrolls sends two messages: the code with the new position in the high
        // word, then SB_ENDSCROLL. The thumb row expects none at all.
        const std::vector<WPARAM> expected =
            c.sends ? std::vector<WPARAM>{MAKEWPARAM(static_cast<int>(c.code), c.pos), SB_ENDSCROLL} : std::vector<WPARAM>{};
        EXPECT_EQ(got, expected) << c.what;
        EXPECT_EQ(SendMessageW(bar, SBM_GETPOS, 0, 0), c.pos) << c.what;
    }
}

TEST_F(ControlsTest, TrackbarScrollBarAndTabKeysNotifyTheParent) {
    HWND parent = ctlParent();
    HWND vertical = ctl(u"msctls_trackbar32", TBS_VERT, parent, 70, RECT{10, 10, 40, 200});
    HWND bar = ctl(u"SCROLLBAR", SBS_HORZ, parent, 71, RECT{50, 10, 250, 30});
    SendMessageW(vertical, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
    SendMessageW(vertical, TBM_SETPOS, TRUE, 4);
    SendMessageW(bar, SBM_SETRANGE, 0, 5);
    struct Case {
        HWND* control;
        Qt::Key key;
        UINT message;  // to the parent
        WPARAM code;
        int pos;
    };
    // The rows of one control build on each other: the trackbar goes from 4 to 5, to 10 and stays
    // there, the scroll bar from 0 to 1 and back. The clamped key still has to send its message,
    // with the unchanged position 10.
    const Case cases[] = {
        {&vertical, Qt::Key_Down, WM_VSCROLL, TB_LINEDOWN, 5}, {&vertical, Qt::Key_End, WM_VSCROLL, TB_BOTTOM, 10},
        {&vertical, Qt::Key_Right, WM_VSCROLL, TB_LINEDOWN, 10},  // clamped
        {&bar, Qt::Key_Right, WM_HSCROLL, SB_LINERIGHT, 1},       {&bar, Qt::Key_Home, WM_HSCROLL, SB_LEFT, 0},
    };
    for (const Case& c : cases) {
        recorded().clear();
        SetFocus(*c.control);
        vexil_test::typeKey(*c.control, c.key);
        vexil_test::pumpAll();
        std::vector<std::pair<UINT, WPARAM>> got;
        for (const auto& r : recorded()) {
            if (r.hwnd == parent && (r.message == WM_VSCROLL || r.message == WM_HSCROLL) &&
                reinterpret_cast<HWND>(r.lParam) == *c.control) {
                got.emplace_back(r.message, r.wParam);
            }
        }
        // Exactly two messages per key, the movement and the end of scrolling; more would mean
        // that a key was handled twice.
        ASSERT_EQ(got.size(), 2u) << c.key;
        EXPECT_EQ(got[0], std::make_pair(c.message, MAKEWPARAM(static_cast<int>(c.code), c.pos))) << c.key;
        EXPECT_EQ(got[1], std::make_pair(c.message, static_cast<WPARAM>(SB_ENDSCROLL))) << c.key;
        // The two kinds of control have different messages for reading the position, so the handle
        // decides which one is sent.
        const UINT getPos = *c.control == vertical ? TBM_GETPOS : SBM_GETPOS;
        EXPECT_EQ(SendMessageW(*c.control, getPos, 0, 0), c.pos) << c.key;
    }

    // A tab control asks before it changes; the parent may refuse.
    HWND tabs = ctl(u"SysTabControl32", 0, parent, 72, RECT{10, 220, 300, 250});
    for (const char16_t* t : {u"One", u"Two"}) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(t);
        // Index 9 is beyond the end, so each tab is appended and the order stays One, Two.
        SendMessageW(tabs, TCM_INSERTITEMW, 9, reinterpret_cast<LPARAM>(&item));
    }
    bool refuse = true;
    std::vector<UINT> codes;
    vexil_test::answers()[parent] = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
        if (msg != WM_NOTIFY) return false;
        codes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
        *result = reinterpret_cast<NMHDR*>(lParam)->code == TCN_SELCHANGING && refuse;
        return true;
    };
    SetFocus(tabs);
    vexil_test::typeKey(tabs, Qt::Key_Right);
    vexil_test::pumpAll();
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);
    refuse = false;
    vexil_test::typeKey(tabs, Qt::Key_Right);
    vexil_test::pumpAll();
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);
    // The refused key leaves one question and no TCN_SELCHANGE. The accepted one leaves the
    // question and then the report.
    EXPECT_EQ(codes, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGING, TCN_SELCHANGE}));
}

}  // namespace

namespace {

// The third argument is the value sent along with LVM_SORTITEMS: 0 sorts upwards and anything else
// downwards. Equal data gives 0 both ways, so the list itself decides the order of such items.
int CtlCompareData(LPARAM a, LPARAM b, LPARAM descending) { return descending ? int(b - a) : int(a - b); }

// A parent that answers the custom-draw stages gets the bar drawn in the back buffer part by
// part: here it fills the channel itself and leaves the thumb to the default. Dragging the
// thumb reports the track and the final position; a press beside it pages.
TEST_F(ControlsTest, ACustomDrawnTrackbarAsksForEachPartAndDragsItsThumb) {
    HWND parent = ctlParent();
    std::vector<DWORD_PTR> items;
    vexil_test::answers()[parent] = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
        if (msg != WM_NOTIFY) return false;
        auto* nm = reinterpret_cast<NMCUSTOMDRAW*>(lParam);
        // Other notifications go on unanswered; only the custom-draw structure has the fields read
        // below.
        if (nm->hdr.code != NM_CUSTOMDRAW) return false;
        // Unless the first stage is answered with CDRF_NOTIFYITEMDRAW, the parts are not announced
        // one by one and items would stay empty.
        if (nm->dwDrawStage == CDDS_PREPAINT) {
            *result = CDRF_NOTIFYITEMDRAW;
        } else if (nm->dwDrawStage == CDDS_ITEMPREPAINT) {
            items.push_back(nm->dwItemSpec);
            // The fill replaces the control's own channel, so the default drawing is skipped. For
            // the thumb the result is left as it came, and the control draws it.
            if (nm->dwItemSpec == TBCD_CHANNEL) {
                FillRect(nm->hdc, &nm->rc, ctlRed());
                *result = CDRF_SKIPDEFAULT;
            }
        }
        return true;
    };
    HWND slider = ctl(u"msctls_trackbar32", TBS_NOTICKS | TBS_FIXEDLENGTH, parent, 73, RECT{10, 10, 210, 30});
    SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
    SendMessageW(slider, TBM_SETTHUMBLENGTH, 16, 0);
    SendMessageW(slider, TBM_SETPOS, TRUE, 0);
    vexil_test::pumpAll();
    // The order matters as well: the channel is drawn first and the thumb on top of it.
    EXPECT_EQ(items, (std::vector<DWORD_PTR>{TBCD_CHANNEL, TBCD_THUMB})) << "no tics with TBS_NOTICKS";
    RECT thumb{}, channel{};
    SendMessageW(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    SendMessageW(slider, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    // In a horizontal bar the thumb's length is measured across the bar, so it is the height of
    // the rectangle.
    EXPECT_EQ(thumb.bottom - thumb.top, 16);
    // At position 0 the thumb is at the left, so the right end of the channel shows the parent's
    // red.
    EXPECT_EQ(platform::ui::clientPixel(slider, channel.right - 3, channel.top + 1), RGB(255, 0, 0));
    EXPECT_NE(platform::ui::clientPixel(slider, (thumb.left + thumb.right) / 2, thumb.top + 3), RGB(255, 0, 0))
        << "the thumb drawn by default over the channel";

    recorded().clear();
    QWidget* widget = platform::ui::qt::widgetOf(slider);
    const int y = (thumb.top + thumb.bottom) / 2;
    // Takes the thumb at its centre and drops it at the middle of the channel, which is half of 0
    // to 10 and so position 5.
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint((thumb.left + thumb.right) / 2, y));
    QTest::mouseMove(widget, QPoint((channel.left + channel.right) / 2, y));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint((channel.left + channel.right) / 2, y));
    vexil_test::pumpAll();
    std::vector<WPARAM> got;
    for (const auto& r : recorded())
        if (r.hwnd == parent && r.message == WM_HSCROLL) got.push_back(r.wParam);
    // A drag may report the track more than once, so only the first message and the last two are
    // checked.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.front(), MAKEWPARAM(TB_THUMBTRACK, 5));
    EXPECT_EQ(got[got.size() - 2], MAKEWPARAM(TB_THUMBPOSITION, 5));
    EXPECT_EQ(LOWORD(got.back()), TB_ENDTRACK);
    EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), 5);
    // The thumb is drawn where the position now is.
    SendMessageW(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    EXPECT_NE(platform::ui::clientPixel(slider, (thumb.left + thumb.right) / 2, thumb.top + 3), RGB(255, 0, 0));
    // The thumb covered this spot before the drag; red here shows that the channel was drawn again
    // where the thumb had been.
    EXPECT_EQ(platform::ui::clientPixel(slider, channel.left + 2, channel.top + 1), RGB(255, 0, 0));

    recorded().clear();
    // The thumb is in the middle now, so a press near the right end is on the track after it and
    // moves a page.
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(channel.right - 2, y));
    vexil_test::pumpAll();
    got.clear();
    for (const auto& r : recorded())
        if (r.hwnd == parent && r.message == WM_HSCROLL) got.push_back(LOWORD(r.wParam));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), static_cast<WPARAM>(TB_PAGEDOWN));
    // The lambda refers to locals of this test, so it must be gone before they are.
    vexil_test::answers().erase(parent);
}

TEST_F(ControlsTest, ListViewHeaderPressesNameTheirColumnAndSortItemsKeepsEqualItemsInOrder) {
    const HWND parent = ctlParent();
    const HWND list = ctl(u"SysListView32", LVS_REPORT, parent, 40, RECT{10, 10, 310, 210});
    ASSERT_NE(list, nullptr);
    for (int c = 0; c < 2; ++c) {
        LVCOLUMNW column{};
        column.mask = 0x7;
        column.cx = 100;
        std::u16string title = c ? u"Second" : u"First";
        column.pszText = title.data();
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    }
    // Data 3, 1, 2, 1: the two 1s keep their order (texts "b" before "d").
    const std::pair<LPARAM, const char16_t*> rows[] = {{3, u"a"}, {1, u"b"}, {2, u"c"}, {1, u"d"}};
    for (const auto& [data, text] : rows) {
        std::u16string t = text;
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        // Uses the current count as the index, so every row is added at the end.
        item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        item.pszText = t.data();
        item.lParam = data;
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    int clickedColumn = -1, clicks = 0;
    vexil_test::answers()[parent] = [&](UINT message, WPARAM, LPARAM lParam, LRESULT*) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (message == WM_NOTIFY && header->code == LVN_COLUMNCLICK) {
            clickedColumn = reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem;
            ++clicks;
        }
        // The lambda only watches; returning false leaves the notification to its normal handling.
        return false;
    };
    // With columns 100 wide, x = 150 is in the second one, and y = 3 is in the header above the
    // rows.
    QTest::mouseClick(platform::ui::qt::widgetOf(list), Qt::LeftButton, Qt::NoModifier, QPoint(150, 3));
    vexil_test::pumpAll();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(clickedColumn, 1);

    // Joins the first-column texts from top to bottom, so one string gives the whole order of the
    // rows.
    auto texts = [&] {
        std::u16string out;
        for (int i = 0; i < 4; ++i) {
            WCHAR buffer[8] = {};
            LVITEMW item{};
            item.pszText = buffer;
            item.cchTextMax = 8;
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            out += buffer;
        }
        return out;
    };
    EXPECT_TRUE(SendMessageW(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&CtlCompareData)));
    // Upwards by data gives 1, 1, 2, 3, that is b, d, c, a.
    EXPECT_EQ(texts(), u"bdca");
    SendMessageW(list, LVM_SORTITEMS, 1, reinterpret_cast<LPARAM>(&CtlCompareData));
    // Downwards gives a, c and then the two 1s, still b before d. Simply turning the first order
    // round would have given "acdb".
    EXPECT_EQ(texts(), u"acbd");

    // With LVS_NOSORTHEADER a header press tells nothing.
    SetWindowLongPtrW(list, GWL_STYLE, GetWindowLongPtrW(list, GWL_STYLE) | LVS_NOSORTHEADER);
    // The press is on the first column's header this time; the count stays at the 1 from the
    // earlier click.
    QTest::mouseClick(platform::ui::qt::widgetOf(list), Qt::LeftButton, Qt::NoModifier, QPoint(50, 3));
    vexil_test::pumpAll();
    EXPECT_EQ(clicks, 1);
    vexil_test::answers().erase(parent);
}

// Rows changed one at a time (inserted in the middle, a column's text set,
// a single selection moved) show in the list exactly as the rows hold them.
TEST_F(ControlsTest, ListViewShowsRowsChangedOneAtATime) {
    const HWND parent = ctlParent();
    const HWND list = ctl(u"SysListView32", LVS_REPORT | LVS_SINGLESEL, parent, 41, RECT{10, 10, 310, 210});
    ASSERT_NE(list, nullptr);
    for (int c = 0; c < 2; ++c) {
        LVCOLUMNW column{};
        column.mask = 0x7;
        column.cx = 100;
        std::u16string title = c ? u"Keys" : u"Name";
        column.pszText = title.data();
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    }
    // The text is taken by value because the item needs a writable pointer, and the copy lives
    // until the message has been answered. The result is the row's index.
    auto insert = [&](int at, std::u16string text) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = at;
        item.pszText = text.data();
        return SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    };
    // The row goes in wParam and the column in iSubItem.
    auto setText = [&](int row, int column, std::u16string text) {
        LVITEMW sub{};
        sub.iSubItem = column;
        sub.pszText = text.data();
        return SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
    };
    // stateMask limits the change to the selection bit.
    auto select = [&](int row) {
        LVITEMW state{};
        state.state = LVIS_SELECTED;
        state.stateMask = LVIS_SELECTED;
        return SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    };
    EXPECT_EQ(insert(0, u"a"), 0);
    EXPECT_EQ(insert(1, u"c"), 1);
    // Goes in between the two others, so "c" moves to row 2 and the rows read a, b, c. The column
    // texts below rely on that.
    EXPECT_EQ(insert(1, u"b"), 1);
    EXPECT_TRUE(setText(2, 1, u"Ctrl+C"));
    EXPECT_TRUE(setText(0, 1, u"---"));
    EXPECT_TRUE(select(1));
    EXPECT_TRUE(select(2));  // a single selection: row 1 is no longer selected

    // The control shows its rows in a Qt tree. No pump runs before it is read, so each message has
    // to update the tree by itself.
    auto* tree = platform::ui::qt::widgetOf(list)->findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    const char16_t* names[] = {u"a", u"b", u"c"};
    // Row 1 never got a text for this column and has to show an empty one.
    const char16_t* keys[] = {u"---", u"", u"Ctrl+C"};
    for (int i = 0; i < 3; ++i) {
        const QTreeWidgetItem* row = tree->topLevelItem(i);
        EXPECT_EQ(row->text(0), QString::fromStdU16String(names[i])) << i;
        EXPECT_EQ(row->text(1), QString::fromStdU16String(keys[i])) << i;
        EXPECT_EQ(row->isSelected(), i == 2) << i;
    }
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);

    EXPECT_TRUE(SendMessageW(list, LVM_DELETEITEM, 0, 0));
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QString("b"));
    // With row 0 deleted, "c" is row 1 and must still be the selected one: the selection belongs
    // to the item and not to the index.
    EXPECT_TRUE(tree->topLevelItem(1)->isSelected());
}

// A long list: the view holds just the rows in sight, which follow every insert above them,
// every change among them, scrolling and selection; with drawing switched off (WM_SETREDRAW) the
// rows refilled and sorted meanwhile are shown at once when drawing comes back on.
TEST_F(ControlsTest, AListLongerThanItsViewShowsTheRowsInSightAndCatchesUpWhenDrawingIsBackOn) {
    const HWND parent = ctlParent();
    const HWND list = ctl(u"SysListView32", LVS_REPORT | LVS_SINGLESEL, parent, 43, RECT{10, 10, 310, 210});
    ASSERT_NE(list, nullptr);
    LVCOLUMNW column{};
    column.cx = 200;
    std::u16string title = u"Name";
    column.pszText = title.data();
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    // Every row can carry a data value; only the refill at the end needs it, as its sort key.
    auto insert = [&](int at, std::u16string text, LPARAM data = 0) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = at;
        item.pszText = text.data();
        item.lParam = data;
        return SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    };
    auto text = [&](int row) {
        WCHAR buffer[32] = {};
        LVITEMW item{};
        item.pszText = buffer;
        item.cchTextMax = 32;
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        return QString::fromStdU16String(buffer);
    };
    auto* tree = platform::ui::qt::widgetOf(list)->findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    // The view's rows against the list's rows from the top row on.
    auto expectShown = [&](const char* when) {
        SCOPED_TRACE(when);
        const int top = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
        const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        const int page = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
        // The tree holds one row more than the full page, for the row cut off at the bottom edge,
        // and never more than there are from the top row on. With a page of 10 at the top of 300
        // rows that is 11, and a list of 3 rows gives 3.
        ASSERT_EQ(tree->topLevelItemCount(), std::min(count - top, page + 1));
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            // Row i of the tree stands for row top + i of the list, and both text and selection
            // are compared with what the list answers for that row.
            EXPECT_EQ(tree->topLevelItem(i)->text(0), text(top + i)) << i;
            EXPECT_EQ(tree->topLevelItem(i)->isSelected(),
                      SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(top + i), LVIS_SELECTED) != 0)
                << i;
        }
    };
    for (int i = 0; i < 300; ++i) insert(i, u"row " + QString::number(i).toStdU16String());
    const int page = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
    // Later steps use the rows top + 1 and top + 2, so the page must be longer than 3, and it must
    // be far shorter than the 300 rows or nothing could be scrolled.
    ASSERT_GT(page, 3);
    ASSERT_LT(page, 100);
    expectShown("appended");
    EXPECT_EQ(insert(1, u"second"), 1);
    expectShown("inserted among the rows in sight");

    // Scrolled down: an insert above the top row moves the rows in sight down by one.
    EXPECT_TRUE(SendMessageW(list, LVM_ENSUREVISIBLE, 250, FALSE));
    EXPECT_GT(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 200);
    expectShown("scrolled");
    insert(0, u"first");
    expectShown("inserted above the top row");
    LVITEMW selected{};
    selected.state = selected.stateMask = LVIS_SELECTED;
    const auto top = static_cast<WPARAM>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
    // Selects the third row in sight and, below, renames the second, which are rows 2 and 1 of the
    // tree.
    SendMessageW(list, LVM_SETITEMSTATE, top + 2, reinterpret_cast<LPARAM>(&selected));
    LVITEMW sub{};
    std::u16string changed = u"changed";
    sub.pszText = changed.data();
    SendMessageW(list, LVM_SETITEMTEXTW, top + 1, reinterpret_cast<LPARAM>(&sub));
    expectShown("a row selected and a row renamed in sight");
    EXPECT_TRUE(tree->topLevelItem(2)->isSelected());
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QString("changed"));

    // Refilled with drawing off: emptied, three rows put in and sorted by their data.
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    insert(0, u"c", 3);
    insert(1, u"a", 1);
    insert(2, u"b", 2);
    // The unary plus turns the lambda into the plain function pointer that the message needs. The
    // data 3, 1, 2 sorts the rows into a, b, c.
    SendMessageW(list, LVM_SORTITEMS, 0,
                 reinterpret_cast<LPARAM>(+[](LPARAM a, LPARAM b, LPARAM) { return static_cast<int>(a - b); }));
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    // Read right after drawing is switched on and without pumping, so the tree must have caught up
    // within that message.
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QString("a"));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QString("b"));
    EXPECT_EQ(tree->topLevelItem(2)->text(0), QString("c"));
    expectShown("drawing back on");
}

// A list view holds a small image list and shows each item's image in its first column: the
// item's own image, none for an item without one or with an index the list does not have.
TEST_F(ControlsTest, ListViewShowsEachItemsImageFromItsSmallImageList) {
    const HWND parent = ctlParent();
    const HWND list = ctl(u"SysListView32", LVS_REPORT, parent, 42, RECT{10, 10, 310, 210});
    ASSERT_NE(list, nullptr);
    LVCOLUMNW column{};
    column.cx = 150;
    std::u16string title = u"Name";
    column.pszText = title.data();
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    // The program's strip of five 16-pixel place icons on white.
    const HIMAGELIST images = ImageList_Create(16, 16, ILC_MASK | ILC_COLOR32, 5, 0);
    const HBITMAP strip = LoadBitmapW(nullptr, MAKEINTRESOURCEW(432));
    ASSERT_NE(strip, nullptr);
    // The answer is the index of the first image added. The strip is cut into five images 16 wide,
    // with indexes 0 to 4, and white becomes transparent.
    ASSERT_EQ(ImageList_AddMasked(images, strip, RGB(255, 255, 255)), 0);
    // The image list has its own copy of the picture, so the strip can go at once.
    DeleteObject(strip);
    // A second list without images, used just to see which list the control holds and answers.
    const HIMAGELIST other = ImageList_Create(16, 16, ILC_MASK, 1, 0);

    EXPECT_EQ(ListView_SetImageList(list, other, LVSIL_SMALL), nullptr);
    EXPECT_EQ(ListView_SetImageList(list, images, LVSIL_SMALL), other) << "answers the list held before";
    EXPECT_EQ(ListView_GetImageList(list, LVSIL_SMALL), images);
    EXPECT_EQ(ListView_SetImageList(list, other, LVSIL_NORMAL), nullptr) << "only the small list is kept";
    EXPECT_EQ(ListView_GetImageList(list, LVSIL_SMALL), images);

    // The image number is always filled in, but it counts only with LVIF_IMAGE in the mask.
    // "plain" passes 3 without it and therefore has no image, which imageOf reads as -1.
    auto insert = [&](std::u16string text, UINT mask, int image) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | mask;
        item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        item.pszText = text.data();
        item.iImage = image;
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    };
    insert(u"global", LVIF_IMAGE, 1);
    insert(u"plain", 0, 3);
    // Index 9 is past the five images, so the item is accepted but must show no icon.
    insert(u"beyond", LVIF_IMAGE, 9);
    insert(u"missing", LVIF_IMAGE, 4);
    auto imageOf = [&](int row) {
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        return item.iImage;
    };
    EXPECT_EQ(imageOf(0), 1);
    EXPECT_EQ(imageOf(1), -1);
    EXPECT_EQ(imageOf(3), 4);

    auto* tree = platform::ui::qt::widgetOf(list)->findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    // Reads the middle pixel of the icon the tree shows, which is enough to tell two of the images
    // apart.
    auto centre = [&](int row) {
        return tree->topLevelItem(row)->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8);
    };
    EXPECT_EQ(centre(0), QColor(0, 64, 200));
    EXPECT_EQ(centre(3), QColor(200, 0, 0));
    EXPECT_TRUE(tree->topLevelItem(1)->icon(0).isNull());
    EXPECT_TRUE(tree->topLevelItem(2)->icon(0).isNull());
    // White was the key colour: the icon's corner is clear.
    EXPECT_EQ(tree->topLevelItem(0)->icon(0).pixmap(16, 16).toImage().pixelColor(0, 0).alpha(), 0);
    RECT row{};
    // The message reads left before it writes the rectangle: the wanted part of the row goes in
    // there.
    row.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    EXPECT_GE(row.bottom - row.top, 16) << "rows are as high as the images";

    // Taken away before the control and the image lists are destroyed, so the control holds
    // neither list when the test frees them.
    ListView_SetImageList(list, nullptr, LVSIL_SMALL);
    EXPECT_TRUE(tree->topLevelItem(0)->icon(0).isNull()) << "without a list no row shows an image";
    DestroyWindow(list);
    ImageList_Destroy(images);
    ImageList_Destroy(other);
}

}  // namespace

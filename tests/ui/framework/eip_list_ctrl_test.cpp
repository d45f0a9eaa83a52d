// The edit-in-place list: keyboard movement between cells, what clicks, keys and pop-up lists
// send to the host, disabled cells, row drags, cell values and in-place editing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/support/dib_canvas.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/framework/controls/eip_list_ctrl.h"
#include "ui/framework/props/prop_numeric.h"

namespace {

// The list window is created with this id and SubclassList looks it up by the same one, so both
// must agree.
constexpr UINT kEipId = 100;
// Three columns take 180 pixels; the list and the test canvas are 20 wider.
constexpr int kEipColumnWidth = 60;

// Writes each callback as one line of text, so a test can compare the order, the number and the
// arguments of the calls in one expectation.
struct EipHost : CEIPListCtrl::IHost {
    std::vector<std::string> log;
    std::vector<CString> choices{u"Low", u"Mid", u"High"};
    int current = 1;
    // Gives "row,column,selection"; row 1, column 0 with nothing chosen reads "1,0,-1".
    static std::string cellOf(const CEIPListCtrl::Cell& c) {
        return std::to_string(c.row) + "," + std::to_string(c.column) + "," + std::to_string(c.selection);
    }
    void OnChoice(UINT, CEIPListCtrl::Cell& c) override { log.push_back("choice " + cellOf(c)); }
    void GetChoices(UINT, CEIPListCtrl::Cell& c, std::vector<CString>& out) override {
        // Logged before the selection is filled in, which is why the tests expect "choices 1,0,-1"
        // although current is 1.
        log.push_back("choices " + cellOf(c));
        out = choices;
        c.selection = current;
    }
    void OnCellButton(UINT, CEIPListCtrl::Cell& c) override { log.push_back("button " + cellOf(c)); }
    void OnMoveRow(UINT, int from, int to) override {
        log.push_back("move " + std::to_string(from) + "," + std::to_string(to));
    }
    void OnKeyDown(UINT, UINT vk, CEIPListCtrl::Cell& c) override {
        log.push_back("keydown " + std::to_string(vk) + " " + cellOf(c));
    }
    void OnKeyUp(UINT, UINT vk, CEIPListCtrl::Cell& c) override {
        log.push_back("keyup " + std::to_string(vk) + " " + cellOf(c));
    }
    void OnToggle(UINT, CEIPListCtrl::Cell& c) override { log.push_back("toggle " + cellOf(c)); }
    void OnChanged() override { log.push_back("changed"); }
};

// The owner: passes the list's drawing on to it, as a dialog does.
class EipOwner : public CWnd {
public:
    // Null outside the span between SubclassList and TearDown; a draw request that comes then is
    // answered without drawing.
    CEIPListCtrl* list = nullptr;
    EipOwner() {
        onMessage(WM_DRAWITEM, [this](WPARAM, LPARAM lParam) -> LRESULT {
            if (list) list->DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        });
    }
};

class EipListTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(owner_.CreateEx(0, nullptr, u"Owner", WS_OVERLAPPED | WS_VISIBLE, RECT{50, 50, 450, 350}, nullptr, 0));
        // LVS_OWNERDRAWFIXED makes the list ask its parent to draw the rows, which is what
        // EipOwner forwards. For a child window the menu argument carries the control id.
        HWND h = CreateWindowExW(0, u"SysListView32", u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED, 0, 0,
                                 3 * kEipColumnWidth + 20, 200, owner_.m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kEipId)), nullptr, nullptr);
        ASSERT_NE(h, nullptr);
        for (int c = 0; c < 3; ++c) {
            LVCOLUMNW col{};
            col.cx = kEipColumnWidth;
            col.pszText = const_cast<LPWSTR>(u"col");
            SendMessageW(h, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
        }
        for (int r = 0; r < 3; ++r) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = r;
            // The structure's text pointer is not const because it also serves for reading;
            // inserting does not write through it.
            item.pszText = const_cast<LPWSTR>(u"row");
            SendMessageW(h, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        ASSERT_TRUE(list_.SubclassList(kEipId, &owner_));
        owner_.list = &list_;
        list_.SetColumnData(0, 0, 0);  // a pop-up list
        list_.SetColumnData(1, 2, 2);  // a host button
        list_.SetColumnData(2, 3, 3);  // a check box
    }
    void TearDown() override {
        // Cleared first, so a draw request during destruction no longer reaches the list.
        owner_.list = nullptr;
        list_.DestroyWindow();
        owner_.DestroyWindow();
        UiAppTest::TearDown();
    }
    // The rectangle is in the list's client coordinates, so its points can go into mouse messages
    // as they are.
    RECT cell(int row, int column) {
        RECT r;
        list_.GetCellRect(row, column, &r);
        return r;
    }
    void click(POINT p) { SendMessageW(list_.m_hWnd, WM_LBUTTONDOWN, 0, MAKELPARAM(p.x, p.y)); SendMessageW(list_.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y)); }
    // Sends the press without a release; a test that needs WM_KEYUP sends it itself.
    void key(UINT vk) { SendMessageW(list_.m_hWnd, WM_KEYDOWN, vk, 0); }
    // Focuses a row and makes a column current, as a click on its text would.
    void focus(int row, int column) {
        // The click lands at the left edge of column 1 whichever column is asked for, then the
        // column is set directly. Clearing the log last keeps the set-up out of the test's
        // expectations.
        const RECT r = cell(row, 1);
        click(POINT{r.left + 2, r.top + 2});
        list_.SetCurrentColumn(column);
        host_.log.clear();
    }
    // Searches Qt's top-level widgets for a visible menu. It gives null while there is none, and
    // the modal steps then return false.
    static QMenu* openMenu() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) return m;
        }
        return nullptr;
    }

    EipOwner owner_;
    EipHost host_;
    // Declared after host_, whose address it takes, so the host is built before the list and
    // destroyed after it.
    CEIPListCtrl list_{&host_};
};

TEST_F(EipListTest, LeftAndRightWrapAroundTheColumnsAndOtherKeysGoToTheHost) {
    focus(1, 2);
    // From column 2 of 0 to 2, right wraps to 0, left wraps back to 2, and left again gives 1. The
    // host hears of none of these keys.
    key(VK_RIGHT);
    EXPECT_EQ(list_.GetCurrentColumn(), 0);
    key(VK_LEFT);
    EXPECT_EQ(list_.GetCurrentColumn(), 2);
    key(VK_LEFT);
    EXPECT_EQ(list_.GetCurrentColumn(), 1);
    EXPECT_TRUE(host_.log.empty());
    key('A');
    SendMessageW(list_.m_hWnd, WM_KEYUP, 'A', 0);
    // 65 is the code of 'A'. The cell is row 1, column 1, where the arrows ended, and -1 means no
    // selection.
    EXPECT_EQ(host_.log, (std::vector<std::string>{"keydown 65 1,1,-1", "keyup 65 1,1,-1"}));
}

TEST_F(EipListTest, AListCellOpensOnlyFromItsRightEndAndADismissedListStillReports) {
    const RECT r = cell(1, 0);
    click(POINT{r.left + 5, r.top + 3});  // away from the right end
    EXPECT_TRUE(host_.log.empty());
    EXPECT_EQ(list_.GetCurrentColumn(), 0);

    bool checkedCurrent = false;
    // Set up before the click, because the click does not return until the menu has closed.
    vexil_test::whenModal({[&] {
        QMenu* m = openMenu();
        if (!m) return false;
        // The menu holds one action for each of the three choices, and the checked one is index 1,
        // the selection GetChoices filled in.
        checkedCurrent = m->actions().size() == 3 && m->actions()[1]->isChecked() && !m->actions()[0]->isChecked();
        m->close();
        return true;
    }});
    click(POINT{r.right - 12, r.top + 3});  // the last 12 pixels
    EXPECT_TRUE(checkedCurrent);
    // Closing the menu without a choice still calls OnChoice, with selection -1, and then
    // OnChanged. The cell keeps its text "row", as read back below.
    EXPECT_EQ(host_.log, (std::vector<std::string>{"choices 1,0,-1", "choice 1,0,-1", "changed"}));
    WCHAR text[32] = {};
    LVITEMW item{};
    item.pszText = text;
    item.cchTextMax = 32;
    SendMessageW(list_.m_hWnd, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::u16string(text), u"row");

    host_.log.clear();
    vexil_test::whenModal({[&] {
        QMenu* m = openMenu();
        if (!m) return false;
        // Triggers the third choice, so the host gets selection 2 and the cell's text becomes
        // "High".
        m->actions()[2]->trigger();
        m->close();
        return true;
    }});
    key(VK_SPACE);  // activation 0: the list
    EXPECT_EQ(host_.log, (std::vector<std::string>{"choices 1,0,-1", "choice 1,0,2", "changed"}));
    SendMessageW(list_.m_hWnd, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::u16string(text), u"High");
}

TEST_F(EipListTest, ActivationsFollowTheColumnSettingsAndDisabledCellsIgnoreThem) {
    focus(0, 1);
    key(VK_F1 + 1);  // F2 on a button column
    key(VK_SPACE);
    list_.SetCurrentColumn(2);
    key(VK_F1 + 1);  // F2 does nothing for a toggle
    key(VK_SPACE);
    const RECT box = cell(0, 2);
    click(POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2});
    // Five inputs give four entries: F2 and space press the button, space and the click toggle the
    // box, and F2 on the toggle column leaves no trace, not even as a key press.
    EXPECT_EQ(host_.log, (std::vector<std::string>{"button 0,1,-1", "button 0,1,-1", "toggle 0,2,-1", "toggle 0,2,-1"}));

    host_.log.clear();
    list_.SetCellDisabled(0, 1, TRUE);
    list_.SetCellDisabled(0, 2, TRUE);
    // The same inputs as before, now on disabled cells: neither an action nor a plain key press
    // may reach the host.
    list_.SetCurrentColumn(1);
    key(VK_F1 + 1);
    key(VK_SPACE);
    const RECT button = cell(0, 1);
    click(POINT{button.right - 3, button.top + 3});
    click(POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2});
    EXPECT_TRUE(host_.log.empty());
    // A column without settings does nothing.
    CEIPListCtrl bare(&host_);
    bare.HandleCellClick(CEIPListCtrl::kReasonDouble);
    EXPECT_TRUE(host_.log.empty());
}

TEST_F(EipListTest, DisabledCellsDrawGreyAndTheFocusedCellYellow) {
    list_.SetCellDisabled(2, 1, TRUE);
    focus(0, 0);
    SetFocus(list_.m_hWnd);
    // The canvas has the size of the list window, so rectangles from GetCellRect also fit the
    // drawing in it.
    vexil_test::DibCanvas canvas(3 * kEipColumnWidth + 20, 200);
    for (int row = 0; row < 3; ++row) {
        DRAWITEMSTRUCT dis{};
        dis.itemID = static_cast<UINT>(row);
        dis.hDC = canvas.dc.m_hDC;
        list_.DrawItem(&dis);
    }
    const RECT grey = cell(2, 1), focused = cell(0, 0), plain = cell(2, 0);
    EXPECT_EQ(GetPixel(canvas.dc.m_hDC, grey.left + 3, grey.top + 1), COLORREF(0xE6E6E6));
    // A COLORREF holds blue in the high byte, so 0x80FFFF is red 255, green 255, blue 128, a light
    // yellow.
    EXPECT_EQ(GetPixel(canvas.dc.m_hDC, focused.left + 3, focused.top + 3), COLORREF(0x80FFFF));
    EXPECT_EQ(GetPixel(canvas.dc.m_hDC, plain.left + 3, plain.top + 1), COLORREF(0xFFFFFF));
}

TEST_F(EipListTest, DraggedRowsMoveOnlyOntoAnotherRowOrBelowTheLast) {
    auto drag = [&](int from, POINT to) {
        const RECT r = cell(from, 1);
        SendMessageW(list_.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 2, r.top + 2));
        // A first move of ten pixels to the right, within the starting row, comes before the jump
        // to the target.
        SendMessageW(list_.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(r.left + 12, r.top + 2));
        SendMessageW(list_.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
        SendMessageW(list_.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
    };
    const RECT first = cell(0, 1), last = cell(2, 1);
    drag(0, POINT{first.left + 20, first.top + 3});
    EXPECT_TRUE(host_.log.empty());
    drag(0, POINT{last.left + 20, last.bottom + 20});
    drag(2, POINT{first.left + 20, first.top + 3});
    // The drop on the row's own place is not reported. Below the last row the target is -1, and
    // row 2 dropped on the first row gives "move 2,0". The host only logs, so no row changes place
    // between the drags.
    EXPECT_EQ(host_.log, (std::vector<std::string>{"move 0,-1", "move 2,0"}));
    EXPECT_EQ(list_.GetDragTarget(), -1);
}

TEST_F(EipListTest, CellValuesAndDisabledCells) {
    // Cell 4,7 lies outside the three by three list; values are kept by row and column whether or
    // not such a cell exists.
    EXPECT_EQ(list_.GetCellValue(4, 7), 2);  // never set: mixed
    list_.SetCellValue(4, 7, 1);
    list_.SetCellValue(4, 7, 0);
    list_.SetCellValue(4, 8, 1);
    EXPECT_EQ(list_.GetCellValue(4, 7), 0);
    EXPECT_EQ(list_.GetCellValue(4, 8), 1);
    list_.SetCellDisabled(1, 1, TRUE);
    // Disabling twice must not need enabling twice: the single FALSE below has to clear it.
    list_.SetCellDisabled(1, 1, TRUE);
    EXPECT_TRUE(list_.IsCellDisabled(1, 1));
    list_.SetCellDisabled(1, 1, FALSE);
    EXPECT_FALSE(list_.IsCellDisabled(1, 1));
}

TEST_F(EipListTest, EditCellAnswersWhetherTheTextChanged) {
    focus(1, 0);
    CPropInt value{12, 0, 99};
    vexil_test::whenModal({[] {
        vexil_test::typeKey(GetFocus(), Qt::Key_Return);
        return true;
    }});
    // Return on untouched text ends the edit and answers false.
    EXPECT_FALSE(list_.EditCell(&value, nullptr));

    vexil_test::whenModal({[] {
        HWND editor = GetFocus();
        // Selects the whole text so that the typed 4 replaces it; otherwise the digit would join
        // the old number.
        SendMessageW(editor, EM_SETSEL, 0, -1);
        vexil_test::typeKey(editor, Qt::Key_4);
        vexil_test::typeKey(editor, Qt::Key_Return);
        return true;
    }});
    EXPECT_TRUE(list_.EditCell(&value, nullptr));
    EXPECT_EQ(value.Get(), 4);
    EXPECT_EQ(list_.GetLastEditText().str(), u"4");
}

}  // namespace

// The drag list box: an item dragged with the mouse moves before the item it is dropped on,
// keeping its data; the insertion mark follows the mouse; Escape and drops beside the item's
// own place change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/drag_list_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

// Notes the cursor codes its drags answer.
class DlbRecordingBox : public CDragListBox {
public:
    std::vector<UINT> cursors;
    int cancels = 0;
    UINT Dragging(POINT pt) override {
        const UINT code = CDragListBox::Dragging(pt);
        cursors.push_back(code);
        return code;
    }
    void CancelDrag(POINT pt) override {
        ++cancels;
        CDragListBox::CancelDrag(pt);
    }
};

class DragListBoxTest : public vexil_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        parent_ = vexil_test::makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 400, 300});
        HWND list = CreateWindowExW(0, u"LISTBOX", u"", WS_CHILD | WS_VISIBLE | LBS_NOINTEGRALHEIGHT, 10, 10, 150,
                                    200, parent_, nullptr, nullptr, nullptr);
        ASSERT_NE(list, nullptr);
        int data = 100;
        for (const char16_t* s : {u"A", u"B", u"C", u"D"}) {
            const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
            SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), data++);
        }
        ASSERT_TRUE(box_.SubclassWindow(list));
        height_ = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
        ASSERT_GT(height_, 0);
    }
    void TearDown() override {
        box_.DestroyWindow();
        DestroyWindow(parent_);
        WindowTest::TearDown();
    }
    // The middle of row `row` in the list's client coordinates.
    LPARAM at(int row) const { return MAKELPARAM(20, row * height_ + height_ / 2); }
    void press(int row) { SendMessageW(box_.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at(row)); }
    void move(int row) { SendMessageW(box_.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, at(row)); }
    void release(int row) { SendMessageW(box_.m_hWnd, WM_LBUTTONUP, 0, at(row)); }
    std::u16string order() {
        std::u16string out;
        const int n = static_cast<int>(SendMessageW(box_.m_hWnd, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            WCHAR text[8] = {};
            SendMessageW(box_.m_hWnd, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
            out += text;
        }
        return out;
    }
    LRESULT dataOf(int i) { return SendMessageW(box_.m_hWnd, LB_GETITEMDATA, i, 0); }

    HWND parent_ = nullptr;
    DlbRecordingBox box_;
    int height_ = 0;
};

TEST_F(DragListBoxTest, DroppingMovesTheItemWithItsDataBeforeTheTarget) {
    struct Case {
        int from;
        int onto;  // a row; 4 is the empty space below the last item
        const char16_t* order;
    };
    const Case cases[] = {
        {0, 3, u"BCAD"},  // down: before D
        {3, 1, u"ADBC"},  // up: before B
        {1, 4, u"ACDB"},  // below the last item: to the end
        {2, 2, u"ABCD"},  // onto itself
        {2, 3, u"ABCD"},  // just after itself
    };
    for (const Case& c : cases) {
        SendMessageW(box_.m_hWnd, LB_RESETCONTENT, 0, 0);
        int data = 100;
        for (const char16_t* s : {u"A", u"B", u"C", u"D"})
            SendMessageW(box_.m_hWnd, LB_SETITEMDATA,
                         static_cast<WPARAM>(SendMessageW(box_.m_hWnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))),
                         data++);
        press(c.from);
        EXPECT_TRUE(box_.IsDragging());
        move(c.onto);
        EXPECT_EQ(box_.GetInsertMark(), c.onto);
        release(c.onto);
        EXPECT_FALSE(box_.IsDragging());
        EXPECT_EQ(box_.GetInsertMark(), -1);
        EXPECT_EQ(order(), c.order) << c.from << "->" << c.onto;
        // Every item keeps its own data: A is 100, B 101 ...
        for (int i = 0; i < 4; ++i) {
            WCHAR text[8] = {};
            SendMessageW(box_.m_hWnd, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
            EXPECT_EQ(dataOf(i), 100 + (text[0] - u'A')) << c.from << "->" << c.onto;
        }
    }
}

TEST_F(DragListBoxTest, OutsideTheListTheCursorSaysStopAndEscapeCancels) {
    press(1);
    move(2);
    SendMessageW(box_.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(300, 20));  // right of the list
    EXPECT_EQ(box_.cursors, (std::vector<UINT>{DL_MOVECURSOR, DL_STOPCURSOR}));
    EXPECT_EQ(box_.GetInsertMark(), -1);
    move(3);
    SendMessageW(box_.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(box_.IsDragging());
    EXPECT_EQ(box_.cancels, 1);
    EXPECT_EQ(box_.GetInsertMark(), -1);
    // The release after a cancelled drag drops nothing.
    release(3);
    EXPECT_EQ(order(), u"ABCD");
}

TEST_F(DragListBoxTest, APressBelowTheItemsStartsNoDrag) {
    press(6);
    EXPECT_FALSE(box_.IsDragging());
    release(0);
    EXPECT_EQ(order(), u"ABCD");
}

}  // namespace

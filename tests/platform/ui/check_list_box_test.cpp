// The check list box: checks follow their entries when entries are inserted and deleted, a
// click on an entry's box toggles its check and tells the parent without selecting it, and a
// click on its text selects without touching the check.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/check_list_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

class CheckListBoxTest : public vexil_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        parent_ = vexil_test::makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 400, 300});
        HWND list = CreateWindowExW(0, u"LISTBOX", u"",
                                    WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS |
                                        LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT,
                                    10, 10, 200, 200, parent_, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(77)),
                                    nullptr, nullptr);
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(box_.SubclassWindow(list));
        for (const char16_t* s : {u"A", u"B", u"C"})
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    }
    void TearDown() override {
        box_.DestroyWindow();
        DestroyWindow(parent_);
        WindowTest::TearDown();
    }
    std::vector<int> Checks() const {
        std::vector<int> out;
        const int n = static_cast<int>(SendMessageW(box_.m_hWnd, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i)
            out.push_back(box_.GetCheck(i));
        return out;
    }
    LPARAM Row(int row, int x) const {
        const int h = box_.CheckBoxWidth();
        return MAKELPARAM(x, row * h + h / 2);
    }
    HWND parent_ = nullptr;
    CCheckListBox box_;
};

TEST_F(CheckListBoxTest, ChecksFollowTheirEntries) {
    box_.SetCheck(1, 1);
    box_.SetCheck(7, 1);  // outside: nothing
    EXPECT_EQ(Checks(), (std::vector<int>{0, 1, 0}));
    SendMessageW(box_.m_hWnd, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"Z"));
    EXPECT_EQ(Checks(), (std::vector<int>{0, 0, 1, 0}));
    SendMessageW(box_.m_hWnd, LB_DELETESTRING, 1, 0);
    EXPECT_EQ(Checks(), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(box_.GetCheck(3), -1);
    SendMessageW(box_.m_hWnd, LB_RESETCONTENT, 0, 0);
    SendMessageW(box_.m_hWnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"New"));
    EXPECT_EQ(Checks(), (std::vector<int>{0}));
}

TEST_F(CheckListBoxTest, TheBoxTogglesTheCheckAndTheTextSelects) {
    vexil_test::recorded().clear();
    const int h = box_.CheckBoxWidth();
    ASSERT_GT(h, 4);
    SendMessageW(box_.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, Row(2, h / 2));
    SendMessageW(box_.m_hWnd, WM_LBUTTONUP, 0, Row(2, h / 2));
    EXPECT_EQ(Checks(), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(SendMessageW(box_.m_hWnd, LB_GETSEL, 2, 0), 0) << "ticking selects nothing";
    bool told = false;
    for (const vexil_test::Recorded& r : vexil_test::recorded())
        told = told || (r.hwnd == parent_ && r.message == WM_COMMAND && HIWORD(r.wParam) == CLBN_CHKCHANGE &&
                        LOWORD(r.wParam) == 77);
    EXPECT_TRUE(told);
    SendMessageW(box_.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, Row(1, h + 20));
    EXPECT_EQ(SendMessageW(box_.m_hWnd, LB_GETSEL, 1, 0), 1);
    EXPECT_EQ(Checks(), (std::vector<int>{0, 0, 1}));
}

}  // namespace

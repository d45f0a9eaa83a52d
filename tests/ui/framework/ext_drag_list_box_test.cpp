// Drag list boxes that trade items: over another registered box its owner picks the cursor,
// a drop there goes to both owners and leaves the source list alone; over itself the box
// moves the item as a plain drag list box.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/framework/controls/ext_drag_list_box.h"

namespace {

// One Drop call as a host received it; host holds the name of the receiver, which may be the
// source's or the target's.
struct EdlDrop {
    std::string host;
    CExtDragListBox* source;
    CExtDragListBox* target;
    int item;
};

class EdlHost : public IDragListHost {
public:
    // Both hosts get the same vector, so it also shows in which order they were called. It must
    // outlive them.
    EdlHost(std::string name, std::vector<EdlDrop>* drops) : name_(std::move(name)), drops_(drops) {}
    // Differs from the move cursor a box answers over itself, so the recorded codes show who
    // picked the cursor.
    UINT answer = DL_COPYCURSOR;
    std::vector<CExtDragListBox*> askedFor;
    UINT DragOver(POINT, CExtDragListBox* source) override {
        askedFor.push_back(source);
        return answer;
    }
    void Drop(CExtDragListBox* source, CExtDragListBox* target, int item, POINT) override {
        drops_->push_back({name_, source, target, item});
    }

private:
    std::string name_;
    std::vector<EdlDrop>* drops_;
};

// Notes the cursor codes the box's drags answer.
class EdlBox : public CExtDragListBox {
public:
    std::vector<UINT> cursors;
    // The base class does the work; the override keeps its answer, one entry for each drag step.
    UINT Dragging(POINT pt) override {
        const UINT code = CExtDragListBox::Dragging(pt);
        cursors.push_back(code);
        return code;
    }
};

class ExtDragListBoxTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        UiAppTest::SetUp();
        parent_ = CreateWindowExW(0, u"STATIC", u"", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        // The boxes are 150 wide and start at x 10 and 200, so they do not overlap and a point
        // belongs to one of them at most.
        attach(left_, 10);
        attach(right_, 200);
        left_.SetDragHost(&leftHost_);
        right_.SetDragHost(&rightHost_);
        // Both boxes are created alike, so the height taken from the left one serves for rows in
        // either.
        height_ = static_cast<int>(SendMessageW(left_.m_hWnd, LB_GETITEMHEIGHT, 0, 0));
    }
    void TearDown() override {
        // The boxes go before the parent that owns their windows.
        left_.DestroyWindow();
        right_.DestroyWindow();
        DestroyWindow(parent_);
        UiAppTest::TearDown();
    }
    void attach(CExtDragListBox& box, int x) {
        HWND list = CreateWindowExW(0, u"LISTBOX", u"", WS_CHILD | WS_VISIBLE | LBS_NOINTEGRALHEIGHT, x, 10, 150, 200,
                                    parent_, nullptr, nullptr, nullptr);
        ASSERT_NE(list, nullptr);
        // The strings go in before subclassing, while the window is still a plain list box.
        for (const char16_t* s : {u"A", u"B", u"C"}) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        ASSERT_TRUE(box.SubclassWindow(list));
    }
    // Row `row` of `over`, in the client coordinates of `from` (where the mouse messages go).
    LPARAM pointOver(CExtDragListBox& from, CExtDragListBox& over, int row) const {
        // Aims at the middle of the row: with a height of 16, row 1 gives y 24. Going through
        // screen coordinates, x 20 in the right box becomes 210 as seen from the left one.
        POINT pt{20, row * height_ + height_ / 2};
        ClientToScreen(over.m_hWnd, &pt);
        ScreenToClient(from.m_hWnd, &pt);
        return MAKELPARAM(pt.x, pt.y);
    }
    // Joins the items from top to bottom, so a list's order can be compared as one string such as
    // "ABC".
    static std::u16string order(CExtDragListBox& box) {
        std::u16string out;
        const int n = static_cast<int>(SendMessageW(box.m_hWnd, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            WCHAR text[8] = {};
            SendMessageW(box.m_hWnd, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
            out += text;
        }
        return out;
    }

    HWND parent_ = nullptr;
    // Declared before the hosts, which take its address when they are built.
    std::vector<EdlDrop> drops_;
    EdlHost leftHost_{"left", &drops_};
    EdlHost rightHost_{"right", &drops_};
    EdlBox left_;
    EdlBox right_;
    int height_ = 1;
};

TEST_F(ExtDragListBoxTest, BothBoxesAreRegisteredWhileTheyLive) {
    auto& boxes = CExtDragListBox::Registered();
    EXPECT_TRUE(boxes.Contains(&left_));
    EXPECT_TRUE(boxes.Contains(&right_));
    {
        // Registration comes with the object and not with a window: this box never gets one. After
        // the block the count is back to two.
        CExtDragListBox extra;
        EXPECT_TRUE(boxes.Contains(&extra));
    }
    EXPECT_EQ(boxes.GetCount(), 2);
    POINT pt{20, 5};
    ClientToScreen(right_.m_hWnd, &pt);
    // The second argument is the box to leave out, so over the right box the search finds it for
    // the left one and nothing for itself.
    EXPECT_EQ(CExtDragListBox::FindAt(pt, &left_), &right_);
    EXPECT_EQ(CExtDragListBox::FindAt(pt, &right_), nullptr);
}

TEST_F(ExtDragListBoxTest, OverAnotherBoxItsHostPicksTheCursorAndBothHostsGetTheDrop) {
    SendMessageW(left_.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, pointOver(left_, left_, 0));
    SendMessageW(left_.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, pointOver(left_, left_, 2));
    SendMessageW(left_.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, pointOver(left_, right_, 1));
    // The first step stays over the source and gives the move cursor; the second is over the right
    // box and gives that host's answer.
    EXPECT_EQ(left_.cursors, (std::vector<UINT>{DL_MOVECURSOR, DL_COPYCURSOR}));
    EXPECT_EQ(rightHost_.askedFor, std::vector<CExtDragListBox*>{&left_});
    EXPECT_TRUE(leftHost_.askedFor.empty());
    // Once the drag is over another box, the source shows no insert mark.
    EXPECT_EQ(left_.GetInsertMark(), -1);

    SendMessageW(left_.m_hWnd, WM_LBUTTONUP, 0, pointOver(left_, right_, 1));
    ASSERT_EQ(drops_.size(), 2u);
    // The source's host is told first, then the target's, both with the same boxes and item 0.
    EXPECT_EQ(drops_[0].host, "left");
    EXPECT_EQ(drops_[1].host, "right");
    for (const EdlDrop& d : drops_) {
        EXPECT_EQ(d.source, &left_);
        EXPECT_EQ(d.target, &right_);
        EXPECT_EQ(d.item, 0);
    }
    // The hosts here only record, so unchanged lists show that the boxes themselves move nothing
    // between each other.
    EXPECT_EQ(order(left_), u"ABC");
    EXPECT_EQ(order(right_), u"ABC");
}

TEST_F(ExtDragListBoxTest, WithinItsOwnBoxTheItemMovesAndNoHostIsAsked) {
    SendMessageW(right_.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, pointOver(right_, right_, 2));
    SendMessageW(right_.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, pointOver(right_, right_, 0));
    SendMessageW(right_.m_hWnd, WM_LBUTTONUP, 0, pointOver(right_, right_, 0));
    // C is taken from row 2 and dropped on row 0, which pushes A and B down.
    EXPECT_EQ(order(right_), u"CAB");
    EXPECT_EQ(right_.cursors, std::vector<UINT>{DL_MOVECURSOR});
    EXPECT_TRUE(drops_.empty());
    EXPECT_TRUE(leftHost_.askedFor.empty() && rightHost_.askedFor.empty());
}

}  // namespace

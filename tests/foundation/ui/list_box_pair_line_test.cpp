// The list pair connector over a list box and a report list view, drawn into a memory DC; the
// folder chooser answered through the test driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/ui/browse_folder.h"
#include "foundation/ui/list_box_pair_line.h"
#include "platform/system/text.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/paint.h"
#include "platform/ui/window_props.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/ui_modal_driver.h"

namespace {

constexpr COLORREF kPairPen = RGB(200, 0, 0);
constexpr COLORREF kPairPaper = RGB(255, 255, 255);

// A dialog-like parent with a list box on the left and a list view on the right.
class ListPairTest : public vexil_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        parent_ = vexil_test::makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 400, 300});
        left_ = CreateWindowExW(0, u"LISTBOX", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                                20, 30, 100, 160, parent_, reinterpret_cast<HMENU>(std::uintptr_t{10}), nullptr, nullptr);
        right_ = CreateWindowExW(0, u"SysListView32", u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 220, 40,
                                 120, 200, parent_, reinterpret_cast<HMENU>(std::uintptr_t{11}), nullptr, nullptr);
        ASSERT_NE(left_, nullptr);
        ASSERT_NE(right_, nullptr);
        for (int i = 0; i < 30; ++i) {
            const std::u16string text = u"item " + platform::text::fromUtf8(std::to_string(i));
            SendMessageW(left_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = i;
            item.pszText = const_cast<LPWSTR>(text.c_str());
            SendMessageW(right_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        itemHeight_ = static_cast<int>(SendMessageW(left_, LB_GETITEMHEIGHT, 0, 0));
    }
    void selectRight(int i) {
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        SendMessageW(right_, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    // Draws the link into a white 400x300 canvas; returns what DrawLink returned.
    BOOL draw(CListBoxPairLine& line) {
        canvas_.reset(new CDC);
        canvas_->CreateCompatibleDC(nullptr);
        bitmap_ = CreateBitmap(400, 300, 1, 32, nullptr);
        canvas_->SelectObject(bitmap_);
        canvas_->FillSolidRect(0, 0, 400, 300, kPairPaper);
        return line.DrawLink(canvas_->GetSafeHdc(), left_, right_);
    }
    bool inked(int x, int y) { return canvas_->GetPixel(x, y) == kPairPen; }
    void TearDown() override {
        canvas_.reset();
        if (bitmap_) DeleteObject(bitmap_);
        WindowTest::TearDown();
    }

    HWND parent_ = nullptr, left_ = nullptr, right_ = nullptr;
    int itemHeight_ = 0;
    std::unique_ptr<CDC> canvas_;
    HBITMAP bitmap_ = nullptr;
};

TEST_F(ListPairTest, GapSpansBetweenTheListsAndAnElbowJoinsTheSelections) {
    CListBoxPairLine line(PS_SOLID, 1, kPairPen, kPairPaper);
    ASSERT_TRUE(line.Attach(parent_, left_, right_));
    EXPECT_EQ(line.gap.left, 120);
    EXPECT_EQ(line.gap.right, 220);
    EXPECT_EQ(line.gap.top, 30);
    EXPECT_EQ(line.gap.bottom, 240);
    EXPECT_EQ(GetPropW(parent_, CListBoxPairLine::kPropertyName), &line);

    // Nothing selected: nothing drawn.
    EXPECT_FALSE(draw(line));
    EXPECT_FALSE(inked(121, 30 + itemHeight_ / 2));
    SendMessageW(left_, LB_SETCURSEL, 2, 0);
    EXPECT_FALSE(draw(line));  // one side only

    selectRight(4);
    int leftY = 0, rightY = 0;
    BOOL leftVisible = FALSE, rightVisible = FALSE;
    ASSERT_TRUE(line.GetSelectionAnchor(left_, &leftY, &leftVisible));
    ASSERT_TRUE(line.GetSelectionAnchor(right_, &rightY, &rightVisible));
    EXPECT_EQ(leftY, 30 + 2 * itemHeight_ + itemHeight_ / 2);
    EXPECT_TRUE(leftVisible);
    EXPECT_TRUE(rightVisible);
    RECT item{};
    item.left = LVIR_BOUNDS;
    SendMessageW(right_, LVM_GETITEMRECT, 4, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(rightY, 40 + item.top + (item.bottom - item.top) / 2);

    ASSERT_TRUE(draw(line));
    const int midX = 170;
    EXPECT_TRUE(inked(121, leftY));    // out of the left list
    EXPECT_TRUE(inked(midX - 1, leftY));
    EXPECT_TRUE(inked(midX, (leftY + rightY) / 2));  // down the middle of the gap
    EXPECT_TRUE(inked(midX + 1, rightY));  // into the right list
    EXPECT_TRUE(inked(219, rightY));
    EXPECT_FALSE(inked(midX + 1, leftY));  // an elbow, not a diagonal
    EXPECT_FALSE(inked(midX - 1, rightY));
}

TEST_F(ListPairTest, LeftItemScrolledOutAboveStartsMidGapAtTheListsTop) {
    CListBoxPairLine line(PS_SOLID, 1, kPairPen, kPairPaper);
    ASSERT_TRUE(line.Attach(parent_, left_, right_));
    SendMessageW(left_, LB_SETCURSEL, 1, 0);
    SendMessageW(left_, LB_SETTOPINDEX, 6, 0);
    selectRight(3);
    int leftY = 0;
    BOOL leftVisible = TRUE;
    ASSERT_TRUE(line.GetSelectionAnchor(left_, &leftY, &leftVisible));
    EXPECT_FALSE(leftVisible);
    EXPECT_EQ(leftY, 30);
    ASSERT_TRUE(draw(line));
    EXPECT_TRUE(inked(170, 30));     // starts in the middle of the gap at the list's top
    EXPECT_FALSE(inked(121, 30));    // no stub out of the list
    EXPECT_FALSE(inked(169, 30));
    int rightY = 0;
    line.GetSelectionAnchor(right_, &rightY, nullptr);
    EXPECT_TRUE(inked(170, rightY - 1));
    EXPECT_TRUE(inked(219, rightY));

    // Both ends hidden: nothing.
    for (int i = 0; i < 30; ++i) {
        LVITEMW none{};
        none.stateMask = LVIS_SELECTED;
        SendMessageW(right_, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&none));
    }
    selectRight(0);
    SendMessageW(right_, LVM_SCROLL, 0, 20 * 40);
    EXPECT_FALSE(draw(line));
}

TEST_F(ListPairTest, ScrollBarAndWheelRepaintTheGapAndEachListKeepsItsOwnProcedure) {
    CListBoxPairLine line(PS_SOLID, 1, kPairPen, kPairPaper);
    ASSERT_TRUE(line.Attach(parent_, left_, right_));
    struct Case {
        HWND* list;
        UINT message;
        WPARAM wParam;
        bool repaints;
    };
    const Case cases[] = {
        {&left_, WM_KEYDOWN, VK_DOWN, false},
        {&left_, WM_VSCROLL, SB_LINEDOWN, true},
        {&right_, WM_VSCROLL, SB_LINEDOWN, true},
        {&left_, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), true},
        {&right_, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), true},
    };
    for (const Case& c : cases) {
        vexil_test::pumpAll();
        ValidateRect(parent_, nullptr);
        SendMessageW(*c.list, c.message, c.wParam, 0);
        RECT update{};
        const bool dirty = GetUpdateRect(parent_, &update, FALSE) != 0;
        EXPECT_EQ(dirty, c.repaints) << c.message;
        if (dirty) {
            EXPECT_EQ(update.left, line.gap.left);
            EXPECT_EQ(update.right, line.gap.right);
        }
    }
    // Each list still answers as its own class does (a shared previous procedure would send one
    // list's messages to the other's class).
    EXPECT_EQ(SendMessageW(left_, LB_GETCOUNT, 0, 0), 30);
    EXPECT_EQ(SendMessageW(right_, LVM_GETITEMCOUNT, 0, 0), 30);
    EXPECT_EQ(SendMessageW(left_, LB_GETTOPINDEX, 0, 0), 1 + 3);  // the scroll and the wheel reached the list
    // Destroying a list takes the property off the dialog.
    DestroyWindow(left_);
    EXPECT_EQ(GetPropW(parent_, CListBoxPairLine::kPropertyName), nullptr);
}

TEST_F(ListPairTest, IconViewNeverGetsALine) {
    HWND icons = CreateWindowExW(0, u"SysListView32", u"", WS_CHILD | WS_VISIBLE | LVS_ICON, 220, 40, 120, 200, parent_,
                                 reinterpret_cast<HMENU>(std::uintptr_t{12}), nullptr, nullptr);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_STATE;
    item.pszText = const_cast<LPWSTR>(u"x");
    item.state = item.stateMask = LVIS_SELECTED;
    SendMessageW(icons, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    CListBoxPairLine line(PS_SOLID, 1, kPairPen, kPairPaper);
    SendMessageW(left_, LB_SETCURSEL, 0, 0);
    ASSERT_TRUE(line.Attach(parent_, left_, icons));
    int y = -5;
    EXPECT_FALSE(line.GetSelectionAnchor(icons, &y, nullptr));
    EXPECT_EQ(y, -5);
    right_ = icons;
    EXPECT_FALSE(draw(line));
}

class BrowseFolderTest : public vexil_test::WindowTest {};

TEST_F(BrowseFolderTest, CancelLeavesTheCallersStringAndAChoiceReplacesIt) {
    const char* tmp = std::getenv("VEXIL_TEST_TMP");
    const std::filesystem::path root = std::filesystem::path(tmp ? tmp : testing::TempDir()) / "browse_for_folder_test";
    std::filesystem::create_directories(root / "takes");
    const std::u16string start = platform::text::fromUtf8(root.string());
    CString folder(u"/keep/me");
    vexil_test::whenModal({vexil_test::cancelFileDialog()});
    EXPECT_EQ(BrowseForFolder(nullptr, u"Audio folder", folder, start.c_str(), FALSE), 0);
    EXPECT_EQ(folder.str(), u"/keep/me");
    vexil_test::whenModal({vexil_test::acceptFileDialog(QStringLiteral("takes"))});
    EXPECT_EQ(BrowseForFolder(nullptr, u"Audio folder", folder, start.c_str(), TRUE), 1);
    EXPECT_EQ(folder.str(), start + u"/takes");
}

}  // namespace

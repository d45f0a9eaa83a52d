// Scrolling the clips pane: the vertical codes by shown rows, the hint the other views hear,
// the page row count and the visible range the navigator reads.
#include "tests/ui/views/clips/clips_view_fixture.h"

#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/scroll_bars.h"

namespace clips_view_test {
namespace {

class ClipsViewScrollTest : public ClipsViewTest {
protected:
    static UINT Vertical(UINT code) { return 0xFFu | (code << 8); }
    int VerticalPos() { return ::GetScrollPos(view->GetSafeHwnd(), SB_VERT); }
    bool SentScrollHint(std::intptr_t kind) {
        return std::find(document.notices.begin(), document.notices.end(), std::make_pair(std::int32_t{38}, kind)) !=
               document.notices.end();
    }
};

TEST_F(ClipsViewScrollTest, LineCodesStopAtTheFirstAndLastShownRow) {
    const int last = manager.GetVisibleRowCount(CTVStateManager::kTrackRows) - 1;
    ASSERT_GT(last, 1);
    ASSERT_EQ(VerticalPos(), 0);
    EXPECT_FALSE(view->OnScroll(Vertical(SB_LINEUP), 0, TRUE)) << "nothing above the first row";
    EXPECT_FALSE(view->OnScroll(Vertical(SB_TOP), 0, TRUE));
    EXPECT_TRUE(view->OnScroll(Vertical(SB_LINEDOWN), 0, FALSE)) << "it would move";
    EXPECT_EQ(VerticalPos(), 0) << "but only asked";
    EXPECT_TRUE(view->OnScroll(Vertical(SB_LINEDOWN), 0, TRUE));
    EXPECT_EQ(VerticalPos(), 1);
    EXPECT_TRUE(view->OnScroll(Vertical(SB_BOTTOM), 0, TRUE));
    EXPECT_EQ(VerticalPos(), last);
    EXPECT_FALSE(view->OnScroll(Vertical(SB_LINEDOWN), 0, TRUE)) << "nothing below the last row";
    EXPECT_FALSE(view->OnScroll(Vertical(SB_THUMBPOSITION), static_cast<UINT>(last), TRUE)) << "already there";
    EXPECT_TRUE(view->OnScroll(Vertical(SB_THUMBTRACK), 1, TRUE));
    EXPECT_EQ(VerticalPos(), 1);
    EXPECT_FALSE(view->OnScroll(0xFFFF, 0, TRUE)) << "neither axis";
}

TEST_F(ClipsViewScrollTest, AVerticalScrollRelaysTheFolderRowsBeforeTheOtherViewsHear) {
    RECT before = view->GetFolderRows().at(kFolderId).rect;
    document.notices.clear();
    // The other views read the folder row in place when they hear of the scroll.
    RECT seen{};
    document.onNotice = [&](std::int32_t hint, std::intptr_t) {
        if (hint == 38)
            seen = view->GetFolderRows().at(kFolderId).rect;
    };
    manager.SetTopRow(CTVStateManager::kTrackRows, 1);  // the strip pane scrolled first
    ASSERT_TRUE(view->OnScroll(Vertical(SB_LINEDOWN), 0, TRUE));
    document.onNotice = nullptr;
    EXPECT_TRUE(SentScrollHint(2));
    EXPECT_EQ(seen.top, before.top - 60) << "one 60-pixel row up";
    // Sent through the message as well.
    document.notices.clear();
    view->SendMessage(WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(VerticalPos(), 0);
    EXPECT_TRUE(SentScrollHint(2));
}

TEST_F(ClipsViewScrollTest, PageRowsAndTheVisibleRange) {
    view->MoveWindow(0, 0, 300, 36, TRUE);
    EXPECT_EQ(view->GetPageRowCount(), 1);
    view->MoveWindow(0, 0, 300, 170, TRUE);
    EXPECT_EQ(view->GetPageRowCount(), 8);
    std::int64_t left = -1, right = -1;
    int first = -1, last = -1;
    EXPECT_FALSE(view->GetVisibleRange(&left, nullptr, &first, &last));
    ASSERT_TRUE(view->GetVisibleRange(&left, &right, &first, &last));
    EXPECT_EQ(left, view->GetFirstVisibleTime());
    EXPECT_EQ(right, left + 30 * kQuarter);  // 300 pixels at 10 a quarter
    EXPECT_EQ(first, 0);
    // Rows 60, 40, 40, 18, 40 from y 0: y 170 lies in the upper half of row 4 (158..198), which
    // does not count; 190 lies in its lower half.
    EXPECT_EQ(last, 3);
    view->MoveWindow(0, 0, 300, 190, TRUE);
    ASSERT_TRUE(view->GetVisibleRowRange(&first, &last));
    EXPECT_EQ(last, 4);
}

}  // namespace
}  // namespace clips_view_test

// The strip pane as the owner of the tool views beside it: the row counts it answers them,
// hidden rows left out of the visible ones, hold a dropped selection within the pane's rows.
#include <gtest/gtest.h>

#include "tests/ui/views/clips/base/tool_host_fixture.h"
#include "tests/ui/views/track/strip_view_fixture.h"
#include "ui/views/clips/base/tool_view.h"
#include "ui/views/clips/base/tool_view_owner.h"

namespace {

using strip_test::StripViewTest;

TEST_F(StripViewTest, ToolViewsBesideThePaneTakeItsRowCounts) {
    IToolOwnerView* owner = view;
    EXPECT_EQ(owner->GetRowCount(TRUE), 4);
    EXPECT_EQ(owner->GetRowCount(FALSE), 4);
    ASSERT_EQ(manager.SetStripState(0, 2, FALSE), S_OK);
    EXPECT_EQ(owner->GetRowCount(TRUE), 4);
    EXPECT_EQ(owner->GetRowCount(FALSE), 3);

    auto tools = std::make_unique<tool_host_test::ToolHost>();  // never a window
    tools->m_pOwnerView = view;
    DragAnchor anchor;
    anchor.rowSpan = 1;
    SelectionRange target;
    tools->DragTarget(&target, 0, 9, anchor, nullptr);
    EXPECT_EQ(target.top, 3) << "held at the pane's visible rows";
    EXPECT_EQ(target.bottom, 4);
}

}  // namespace

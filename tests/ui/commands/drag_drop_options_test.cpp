// The drag-and-drop options through their page, driven by real input: the
// drop's sheet opens by the cursor and stays on the screen, a move or a
// transposing copy cannot change the stored linking option, the alignment is
// saved off for blend, and the stored values follow the options' order.
#include <QTest>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/commands/ui_journal_fixture.h"
#include "ui/commands/drag_drop_options.h"

namespace {

using dialog_input::ClickEditDialogButton;

// The visible page of this thread's sheet that holds the linking box.
HWND FindDropPage() { return dialog_input::FindPageWith(CDragDropPropPage::kLinked); }

using Stored = std::vector<std::pair<std::u16string, std::uint32_t>>;

class DragDropOptionsTest : public vexil_test::UiJournalFixture {
protected:
    Stored StoredOptions() {
        CAppRegKey key(u"DragDrop", 0, kRegRootCurrentUser, FALSE);
        Stored out;
        for (const char16_t* name :
             {u"DropBehavior", u"MeasureAlign", u"AskEveryTime", u"LinkedClipsWhenPossible"})
            out.push_back({name, key.GetDWord(name, 99)});
        return out;
    }
    // Opens the drop's sheet, lets `act` work on the page, then OK.
    // `check` looks at the page once the action's input has arrived.
    BOOL RunSheet(int context, BOOL transposing, const std::function<void(HWND)>& act,
                  const std::function<void(HWND)>& check = nullptr) {
        vexil_test::whenModal({[&] {
                                   HWND page = FindDropPage();
                                   if (!page)
                                       return false;
                                   act(page);
                                   return true;
                               },
                               [&] {
                                   HWND page = FindDropPage();
                                   if (check)
                                       check(page);
                                   ClickEditDialogButton(GetParent(page), IDOK);
                                   return true;
                               }});
        return AskDragDropOptions(context, transposing);
    }

    vexil_test::ScopedRegistryFolder registry_;
};

TEST_F(DragDropOptionsTest, MissingValuesGiveTheDefaultsAndOkStoresTheOptionsInOrder) {
    LoadOrSaveDragDropOptions(FALSE);
    const CDragDropOptions& o = DragDropOptions();
    EXPECT_EQ(o.DropBehavior.Get(), CPasteArgs::kBlend);
    EXPECT_TRUE(o.MeasureAlign.Get());
    EXPECT_TRUE(o.AskEveryTime.Get());
    EXPECT_FALSE(o.LinkedClipsWhenPossible.Get());

    // Slide with its align box ticked, from the options command's context.
    ASSERT_TRUE(RunSheet(kDragContextOptions, FALSE, [](HWND page) {
        ClickEditDialogButton(page, CDragDropPropPage::kSlide);
    }));
    EXPECT_EQ(StoredOptions(), (Stored{{u"DropBehavior", 2},
                                       {u"MeasureAlign", 1},
                                       {u"AskEveryTime", 1},
                                       {u"LinkedClipsWhenPossible", 0}}));

    // Blend saves the alignment off, whatever the boxes show.
    bool slideBoxEnabled = true;
    ASSERT_TRUE(RunSheet(
        kDragContextOptions, FALSE,
        [](HWND page) { ClickEditDialogButton(page, CDragDropPropPage::kBlend); },
        [&](HWND page) {
            slideBoxEnabled = IsWindowEnabled(GetDlgItem(page, CDragDropPropPage::kAlignSlide));
        }));
    EXPECT_FALSE(slideBoxEnabled);
    EXPECT_EQ(StoredOptions()[0].second, 0u);
    EXPECT_EQ(StoredOptions()[1].second, 0u);
}

TEST_F(DragDropOptionsTest, AMoveOrATransposingCopyCannotChangeTheStoredLinking) {
    struct Case {
        const char* what;
        int context;
        BOOL transposing;
        bool linkFree;
    };
    const Case cases[] = {
        {"move", kDragContextMove, FALSE, false},
        {"transposing copy", kDragContextCopy, TRUE, false},
        {"plain copy", kDragContextCopy, FALSE, true},
    };
    for (const Case& c : cases) {
        {
            CAppRegKey key(u"DragDrop", 1, kRegRootCurrentUser, FALSE);
            key.SetDWord(u"LinkedClipsWhenPossible", 1);
        }
        bool checked = true, enabled = true;
        POINT cursor{700, 560};
        SetCursorPos(cursor.x, cursor.y);
        RECT placed{};
        ASSERT_TRUE(RunSheet(c.context, c.transposing, [&](HWND page) {
            checked = IsDlgButtonChecked(page, CDragDropPropPage::kLinked) == BST_CHECKED;
            enabled = IsWindowEnabled(GetDlgItem(page, CDragDropPropPage::kLinked)) != FALSE;
            GetWindowRect(GetParent(page), &placed);
            if (c.linkFree)  // the user unticks it
                ClickEditDialogButton(page, CDragDropPropPage::kLinked);
        })) << c.what;
        EXPECT_EQ(checked, c.linkFree) << c.what;
        EXPECT_EQ(enabled, c.linkFree) << c.what;
        EXPECT_EQ(StoredOptions()[3].second, c.linkFree ? 0u : 1u) << c.what;
        // The sheet's lower right corner 10 pixels up and left of the cursor.
        EXPECT_EQ(placed.right, cursor.x - 10) << c.what;
        EXPECT_EQ(placed.bottom, cursor.y - 10) << c.what;
    }
    // Near the screen's corner the sheet is pushed back onto it.
    SetCursorPos(5, 5);
    RECT placed{};
    ASSERT_TRUE(RunSheet(kDragContextMove, FALSE,
                         [&](HWND page) { GetWindowRect(GetParent(page), &placed); }));
    EXPECT_EQ(placed.left, 0);
    EXPECT_EQ(placed.top, 0);
}

}  // namespace

// The editing page of the global options through real input in the running
// program: it edits a copy of the drag-and-drop options and the program's
// automatic-crossfade switch, which is enabled only for blend; after OK the
// options are stored and the switch goes to the application.
#include <QTest>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/commands/edit_prop_page.h"
#include "ui/framework/dialogs/gen_property_sheet.h"

namespace {

using doc_window_test::DocWindowTest;

// The visible page of this thread's sheet that holds the crossfade box.
HWND FindEditOptionsPage() { return dialog_input::FindPageWith(CEditPropPage::kAutoCrossfade); }

bool EditPageEnabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }

class EditPropPageTest : public DocWindowTest {
protected:
    void StoreDropOptions(std::uint32_t behavior, std::uint32_t align, std::uint32_t linked) {
        CAppRegKey key(u"DragDrop", 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(u"DropBehavior", behavior);
        key.SetDWord(u"MeasureAlign", align);
        key.SetDWord(u"AskEveryTime", 1);
        key.SetDWord(u"LinkedClipsWhenPossible", linked);
    }
    std::vector<std::uint32_t> StoredDropOptions() {
        CAppRegKey key(u"DragDrop", 0, kRegRootCurrentUser, FALSE);
        std::vector<std::uint32_t> out;
        for (const char16_t* name :
             {u"DropBehavior", u"MeasureAlign", u"AskEveryTime", u"LinkedClipsWhenPossible"})
            out.push_back(key.GetDWord(name, 99));
        return out;
    }
    // The sheet over `page`: each action works on it in its own turn (the
    // input of one has arrived before the next looks), then OK.
    bool RunPage(CEditPropPage& page, std::vector<std::function<void(HWND)>> actions) {
        std::vector<vexil_test::ModalStep> steps;
        for (auto& act : actions)
            steps.push_back([act] {
                HWND hwnd = FindEditOptionsPage();
                if (!hwnd)
                    return false;
                act(hwnd);
                return true;
            });
        steps.push_back([] {
            HWND hwnd = FindEditOptionsPage();
            if (!hwnd)
                return false;
            dialog_input::ClickEditDialogButton(GetParent(hwnd), IDOK);
            return true;
        });
        vexil_test::whenModal(std::move(steps));
        CGenPropertySheet sheet(u"Options", frame_, 0);
        sheet.AddPage(&page);
        return sheet.DoModal() == IDOK;
    }
};

TEST_F(EditPropPageTest, TheCrossfadeSwitchFollowsBlendAndOkStoresTheCopy) {
    StoreDropOptions(2, 1, 1);
    app_->m_bAutoCrossfade = 0;
    CEditOptions copy;
    BeginEditOptions(&copy);
    EXPECT_EQ(copy.drop.DropBehavior.Get(), CPasteArgs::kSlide);
    EXPECT_FALSE(copy.AutoCrossfade.Get());
    CEditPropPage page(&copy, kDragContextOptions, FALSE);
    bool withSlide = true, withBlend = false, alignWithBlend = true;
    ASSERT_TRUE(RunPage(page, {[&](HWND hwnd) {
                                   withSlide = EditPageEnabled(hwnd, CEditPropPage::kAutoCrossfade);
                                   dialog_input::ClickEditDialogButton(hwnd, CDragDropPropPage::kBlend);
                               },
                               [&](HWND hwnd) {
                                   withBlend = EditPageEnabled(hwnd, CEditPropPage::kAutoCrossfade);
                                   alignWithBlend = EditPageEnabled(hwnd, CDragDropPropPage::kAlignSlide);
                                   dialog_input::ClickEditDialogButton(hwnd, CEditPropPage::kAutoCrossfade);
                               }}));
    EXPECT_FALSE(withSlide);
    EXPECT_TRUE(withBlend);
    EXPECT_FALSE(alignWithBlend);
    // Only the copy changed until it is committed.
    EXPECT_EQ(DragDropOptions().DropBehavior.Get(), CPasteArgs::kSlide);
    EXPECT_EQ(app_->m_bAutoCrossfade, 0u);
    CommitEditOptions(copy);
    EXPECT_EQ(StoredDropOptions(), (std::vector<std::uint32_t>{0, 0, 1, 1}));
    EXPECT_EQ(app_->m_bAutoCrossfade, 1u);
    CAppRegKey appKey(nullptr, 0, kRegRootCurrentUser, FALSE);
    EXPECT_EQ(appKey.GetDWord(u"AutoCrossfade", 99), 1u);
}

TEST_F(EditPropPageTest, CancelKeepsTheStoredOptionsAndABarePageEditsNothing) {
    StoreDropOptions(0, 0, 0);
    app_->m_bAutoCrossfade = 0;
    CEditOptions copy;
    BeginEditOptions(&copy);
    CEditPropPage page(&copy, kDragContextOptions, FALSE);
    vexil_test::whenModal({[] {
        HWND hwnd = FindEditOptionsPage();
        if (!hwnd)
            return false;
        dialog_input::ClickEditDialogButton(hwnd, CDragDropPropPage::kSlide);
        return true;
    },
                           [] {
                               HWND hwnd = FindEditOptionsPage();
                               dialog_input::ClickEditDialogButton(GetParent(hwnd), IDCANCEL);
                               return true;
                           }});
    CGenPropertySheet sheet(u"Options", frame_, 0);
    sheet.AddPage(&page);
    EXPECT_NE(sheet.DoModal(), IDOK);
    EXPECT_EQ(StoredDropOptions(), (std::vector<std::uint32_t>{0, 0, 1, 0}));
    EXPECT_EQ(DragDropOptions().DropBehavior.Get(), CPasteArgs::kBlend);
    // Made by name, the page has no options and edits nothing.
    CEditPropPage bare;
    EXPECT_TRUE(RunPage(bare, {}));
    EXPECT_EQ(StoredDropOptions(), (std::vector<std::uint32_t>{0, 0, 1, 0}));
}

}  // namespace

// The program's main frame with the dialogs library's own IShellDialogs registered and the
// application's messages kept, for tests that reach this library's dialogs through the menus.
#pragma once

#include <QMenu>
#include <QTest>

#include <string>
#include <vector>

#include "platform/ui/menu.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/qt/bridge.h"
#include "tests/support/kept_messages.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/shell/program_frame_fixture.h"
#include "ui/dialogs/shell_dialogs.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/shell_state.h"

namespace program_dialogs_test {

class ProgramDialogsTest : public shell_doc_test::ProgramFrameTest {
protected:
    CQuorvaneAppParts Parts() override {
        CQuorvaneAppParts parts;
        parts.prompt = &messages_;
        parts.dialogs = &dialogs_;
        return parts;
    }
    // The fixture resets the shell's state after the application registered the dialogs.
    void SetUp() override {
        ProjectDocTest::SetUp();
        if (HasFatalFailure()) return;
        shell::SetShellDialogs(&dialogs_);
    }

    // Opens the menu bar's popup of this title by a click, chooses its item by the mnemonic key
    // and runs the steps inside what the item opens.
    void RunFromMenu(const std::u16string& popupTitle, Qt::Key mnemonic, std::vector<vexil_test::ModalStep> inside) {
        auto* frame = static_cast<CMainFrame*>(main_);
        CMenuBarWnd* bar = frame->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        const HMENU menu = frame->GetMenu();
        int index = -1;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            WCHAR title[32] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), title, 32, MF_BYPOSITION);
            if (std::u16string(title) == popupTitle) index = i;
        }
        ASSERT_GE(index, 0) << "no such popup";
        std::vector<vexil_test::ModalStep> steps{[mnemonic] {
            auto* m = vexil_test::visibleTopLevel<QMenu>();
            if (!m) return false;
            QTest::keyClick(m, mnemonic);
            return true;
        }};
        steps.insert(steps.end(), inside.begin(), inside.end());
        vexil_test::whenModal(steps);
        vexil_test::clickMenuBarItem(bar, index);
        Pump();
    }

    vexil_test::KeptMessages messages_;
    CProgramShellDialogs dialogs_;
};

}  // namespace program_dialogs_test

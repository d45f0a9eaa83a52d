// The reassign-parameter dialog: it lists the candidates in the caller's order and reports the
// position the user picked, or -1 when the list was left alone.
#include <gtest/gtest.h>

#include <vector>

#include "audio/plugins/ui/reassign_param_dlg.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/system/thread.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/framework/dialogs_fixture.h"

namespace {

HWND reassignDlgOpen() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            if (GetDlgItem(h, CReassignPluginParamDlg::kList) && IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

class ReassignParamDialog : public vexil_test::DialogsTest {
protected:
    // Runs the dialog; `act` sees it open and presses its buttons.
    LONG_PTR run(CReassignPluginParamDlg& dlg, std::function<void(HWND)> act) {
        vexil_test::whenModal({[act] {
            HWND h = reassignDlgOpen();
            if (!h) return false;
            act(h);
            return true;
        }});
        return dlg.DoModal();
    }
    std::vector<CString> names_{u"Cutoff", u"Resonance", u"Drive"};
};

TEST_F(ReassignParamDialog, ShowsTheTextsAndCandidatesInOrderAndReportsThePickedPosition) {
    CReassignPluginParamDlg dlg(u"Move the envelope of Gain", u"to this parameter:", &names_, nullptr);
    std::vector<std::u16string> listed;
    std::u16string first, second;
    const LONG_PTR result = run(dlg, [&](HWND h) {
        first = textOf(h, CReassignPluginParamDlg::kFirstText);
        second = textOf(h, CReassignPluginParamDlg::kSecondText);
        HWND list = GetDlgItem(h, CReassignPluginParamDlg::kList);
        for (int i = 0; i < static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0)); ++i) {
            WCHAR text[32] = {};
            SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            listed.emplace_back(text);
        }
        // The user moves the selection with the keyboard: the list tells the dialog each time.
        SetFocus(list);
        SendMessageW(list, WM_KEYDOWN, VK_END, 0);
        SendMessageW(list, WM_KEYDOWN, VK_UP, 0);
        PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(first, u"Move the envelope of Gain");
    EXPECT_EQ(second, u"to this parameter:");
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"Cutoff", u"Resonance", u"Drive"}));
    EXPECT_EQ(dlg.selectedIndex, 1);
}

TEST_F(ReassignParamDialog, OkWithoutTouchingTheListLeavesNothingChosen) {
    CReassignPluginParamDlg dlg(u"", u"", &names_, nullptr);
    const LONG_PTR result =
        run(dlg, [](HWND h) { PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.selectedIndex, -1);
}

}  // namespace

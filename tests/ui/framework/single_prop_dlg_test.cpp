// The one-value prompt: its caption and prompt come from the string table, OK stores what was
// typed into the caller's property, Cancel and a refused value leave it alone.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>

#include <string>
#include <vector>

#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/qt/bridge.h"
#include "resources/string_table.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/framework/dialogs_fixture.h"
#include "ui/framework/dialogs/single_prop_dlg.h"
#include "ui/framework/props/prop_numeric.h"

namespace {

HWND singlePropDlgOpen() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            if (GetDlgItem(h, CSinglePropDlg::kValue) && GetDlgItem(h, CSinglePropDlg::kPrompt) &&
                IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

class SinglePropDlgTest : public vexil_test::DialogsTest {};

TEST_F(SinglePropDlgTest, OkStoresTheTypedValueCancelAndARefusedValueKeepTheOldOne) {
    constexpr UINT kCaption = 17191, kPrompt = 17192;
    struct Case {
        const char* typed;
        int button;
        LONG_PTR result;
        std::int32_t stored;
    };
    const Case cases[] = {
        {"100", IDOK, IDOK, 100},
        {"100", IDCANCEL, IDCANCEL, 64},
        // Out of range: OK refuses it and the dialog stays; Cancel then closes it.
        {"300", IDOK, IDCANCEL, 64},
    };
    for (const Case& c : cases) {
        CPropInt value(64, 1, 255);
        CSinglePropDlg dlg(&value, kCaption, kPrompt, 0, nullptr);
        std::u16string caption, prompt, shown;
        bool stillOpen = false;
        std::vector<vexil_test::ModalStep> steps{[&] {
            HWND h = singlePropDlgOpen();
            if (!h) return false;
            caption = platform::ui::windowText(h);
            prompt = platform::ui::windowText(GetDlgItem(h, CSinglePropDlg::kPrompt));
            const HWND edit = GetDlgItem(h, CSinglePropDlg::kValue);
            shown = platform::ui::windowText(edit);
            SetFocus(edit);
            SendMessageW(edit, EM_SETSEL, 0, -1);
            QTest::keyClicks(platform::ui::qt::widgetOf(edit), QString::fromUtf8(c.typed));
            PostMessageW(h, WM_COMMAND, c.button, 0);
            return true;
        }};
        bool refusedWithBox = false;
        if (c.result != c.button) {
            // The refusal says so in a message box; once it is answered the dialog is still there.
            steps.push_back([&] {
                auto* box = vexil_test::visibleTopLevel<QMessageBox>();
                if (!box) return false;
                refusedWithBox = true;
                QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
                return true;
            });
            steps.push_back([&] {
                HWND h = singlePropDlgOpen();
                stillOpen = h != nullptr;
                if (h) PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
                return true;
            });
        }
        vexil_test::whenModal(std::move(steps));
        const LONG_PTR result = dlg.DoModal();
        EXPECT_EQ(result, c.result) << c.typed;
        EXPECT_EQ(value.Get(), c.stored) << c.typed;
        EXPECT_EQ(stillOpen, c.result != c.button) << c.typed;
        EXPECT_EQ(refusedWithBox, c.result != c.button) << c.typed;
        EXPECT_EQ(caption, resources::loadString(kCaption));
        EXPECT_EQ(prompt, resources::loadString(kPrompt));
        EXPECT_EQ(shown, u"64");
    }
}

}  // namespace

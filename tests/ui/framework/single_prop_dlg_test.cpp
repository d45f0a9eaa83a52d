// The one-value prompt: its caption and prompt come from the string table, OK stores what was
// typed into the caller's property, Cancel and a refused value leave it alone.
#include <gtest/gtest.h>

#include <QImage>
#include <QMessageBox>
#include <QWidget>
#include <QTest>

#include <string>
#include <vector>

#include "platform/system/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/qt/bridge.h"
#include "resources/string_table.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/framework/dialogs_fixture.h"
#include "ui/framework/dialogs/single_prop_dlg.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_text.h"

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

namespace {

// Where the prompt, the field and the two buttons sit once the dialog has started, in the
// dialog's client coordinates, and the dialog's width.
struct SinglePropLayout {
    RECT prompt{}, field{}, ok{}, cancel{};
    int width = 0;
    // How many pixels of the field's middle row are painted in the field's own background.
    int paintedField = 0;
};

// The run of pixels, along the field's middle row, that have the colour found just inside the
// field's left edge.
int PaintedFieldRun(HWND field) {
    const QImage picture = platform::ui::qt::widgetOf(field)->grab().toImage();
    if (picture.width() < 8)
        return 0;
    const int y = picture.height() / 2;
    const QColor inside = picture.pixelColor(3, y);
    int run = 0;
    for (int x = 3; x < picture.width() && picture.pixelColor(x, y) == inside; ++x)
        ++run;
    return run;
}

RECT SinglePropChildRect(HWND dialog, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(nullptr, dialog, corners, 2);
    return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

SinglePropLayout LayoutOf(CProperty* value) {
    CSinglePropDlg dlg(value, CString(u"Caption"), CString(u"A prompt:"), 0, nullptr);
    SinglePropLayout layout;
    vexil_test::whenModal({[&] {
        HWND h = singlePropDlgOpen();
        if (!h) return false;
        layout.prompt = SinglePropChildRect(h, CSinglePropDlg::kPrompt);
        layout.field = SinglePropChildRect(h, CSinglePropDlg::kValue);
        layout.ok = SinglePropChildRect(h, IDOK);
        layout.cancel = SinglePropChildRect(h, IDCANCEL);
        SendMessageW(GetDlgItem(h, CSinglePropDlg::kValue), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
        layout.paintedField = PaintedFieldRun(GetDlgItem(h, CSinglePropDlg::kValue));
        RECT w{};
        GetWindowRect(h, &w);
        layout.width = w.right - w.left;
        PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
        return true;
    }});
    dlg.DoModal();
    return layout;
}

TEST_F(SinglePropDlgTest, ATextFieldIsWiderThanANumberFieldAndTheButtonsFollowIt) {
    CPropInt number(5, 0, 10);
    CPropText text(CString(u"abc"), 0x7FFFFFFF);
    const SinglePropLayout n = LayoutOf(&number);
    const SinglePropLayout t = LayoutOf(&text);
    const int numberWidth = n.field.right - n.field.left;
    const int textWidth = t.field.right - t.field.left;
    // 60 against 12 average characters.
    EXPECT_GE(textWidth, 4 * numberWidth);
    for (const SinglePropLayout& l : {n, t}) {
        EXPECT_EQ(l.field.left, l.prompt.right) << "the field follows the prompt";
        EXPECT_EQ(l.field.top, l.prompt.top);
        EXPECT_GT(l.ok.left, l.field.right);
        EXPECT_GT(l.cancel.left, l.ok.right);
        EXPECT_GE(l.width, l.cancel.right) << "the dialog holds its buttons";
    }
    EXPECT_GT(t.width, n.width);
    // As painted: the empty text field's background runs more than four times as far.
    EXPECT_GT(n.paintedField, 0);
    EXPECT_GT(t.paintedField, 4 * n.paintedField);
}

}  // namespace

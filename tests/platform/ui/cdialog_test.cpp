#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include "platform/ui/cdialog.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "resources/templates.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/ui_modal_driver.h"

namespace {

const char* kExchangeDialog =
    "DIALOG 0 0 200 100\n"
    "STYLE 0x80C80000\n"
    "CONTROL 10 \"EDIT\" \"\" 0x50810080 4 4 60 12\n"
    "CONTROL 11 \"EDIT\" \"\" 0x50810080 4 20 60 12\n"
    "CONTROL 21 \"BUTTON\" \"A\" 0x50030009 4 36 60 10\n"
    "CONTROL 22 \"BUTTON\" \"B\" 0x50000009 4 48 60 10\n"
    "CONTROL 24 \"BUTTON\" \"Check\" 0x50030003 4 60 60 10\n"
    "CONTROL 30 \"LISTBOX\" \"\" 0x50A10001 70 4 60 40\n"
    "CONTROL 31 \"COMBOBOX\" \"\" 0x50210003 70 50 60 40\n"
    "CONTROL 1 \"BUTTON\" \"OK\" 0x50010001 140 4 50 14\n"
    "CONTROL 2 \"BUTTON\" \"Cancel\" 0x50010000 140 20 50 14\n";

class ExchangeDialog : public CDialog {
public:
    explicit ExchangeDialog(const resources::DialogTemplate* t) : CDialog(t) {}
    int m_count = 5;
    CString m_name = u"first";
    int m_radio = 1;
    int m_check = 1;
    int m_list = 2;
    int m_combo = 1;
    int m_initCalls = 0;

    BOOL OnInitDialog() override {
        ++m_initCalls;
        for (const char16_t* s : {u"a", u"b", u"c"}) {
            SendDlgItemMessageW(m_hWnd, 30, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
            SendDlgItemMessageW(m_hWnd, 31, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        }
        return CDialog::OnInitDialog();
    }
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, 11, m_name);
        DDX_Text(pDX, 10, m_count);
        DDV_MinMaxInt(pDX, m_count, 1, 10);
        DDX_Radio(pDX, 21, m_radio);
        DDX_Check(pDX, 24, m_check);
        DDX_LBIndex(pDX, 30, m_list);
        DDX_CBIndex(pDX, 31, m_combo);
    }
};

class CDialogTest : public vexil_test::WindowTest {};

TEST_F(CDialogTest, ExchangeLoadsControlsAndAFailedValidationKeepsTheDialogOpenOnTheControl) {
    auto t = resources::parseDialog(kExchangeDialog);
    ASSERT_TRUE(t);
    ExchangeDialog dlg(&*t);
    bool stillOpen = false;
    HWND focusAfterFailure = nullptr;
    HWND countEdit = nullptr;
    vexil_test::whenModal({
        [&] {
            // Loaded by OnInitDialog.
            EXPECT_EQ(platform::ui::windowText(GetDlgItem(dlg.m_hWnd, 10)), u"5");
            EXPECT_EQ(platform::ui::windowText(GetDlgItem(dlg.m_hWnd, 11)), u"first");
            EXPECT_EQ(IsDlgButtonChecked(dlg.m_hWnd, 22), BST_CHECKED);
            EXPECT_EQ(IsDlgButtonChecked(dlg.m_hWnd, 21), BST_UNCHECKED);
            EXPECT_EQ(IsDlgButtonChecked(dlg.m_hWnd, 24), BST_CHECKED);
            EXPECT_EQ(SendDlgItemMessageW(dlg.m_hWnd, 30, LB_GETCURSEL, 0, 0), 2);
            EXPECT_EQ(SendDlgItemMessageW(dlg.m_hWnd, 31, CB_GETCURSEL, 0, 0), 1);
            countEdit = GetDlgItem(dlg.m_hWnd, 10);
            SetDlgItemTextW(dlg.m_hWnd, 10, u"50");
            SetDlgItemTextW(dlg.m_hWnd, 11, u"second");
            SetFocus(GetDlgItem(dlg.m_hWnd, 24));
            vexil_test::typeKey(dlg.m_hWnd, Qt::Key_Return);
            return true;
        },
        [&] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box) return false;
            EXPECT_TRUE(box->text().contains(QStringLiteral("between 1 and 10")));
            box->button(QMessageBox::Ok)->click();
            return true;
        },
        [&] {
            stillOpen = IsWindow(dlg.m_hWnd) && IsWindowVisible(dlg.m_hWnd);
            focusAfterFailure = GetFocus();
            SetDlgItemTextW(dlg.m_hWnd, 10, u" 7 ");
            CheckRadioButton(dlg.m_hWnd, 21, 22, 21);
            CheckDlgButton(dlg.m_hWnd, 24, BST_UNCHECKED);
            SendDlgItemMessageW(dlg.m_hWnd, 30, LB_SETCURSEL, 0, 0);
            vexil_test::typeKey(dlg.m_hWnd, Qt::Key_Return);
            return true;
        },
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(focusAfterFailure, countEdit);
    EXPECT_EQ(dlg.m_initCalls, 1);
    EXPECT_EQ(dlg.m_count, 7);
    EXPECT_EQ(dlg.m_name.str(), u"second");
    EXPECT_EQ(dlg.m_radio, 0);
    EXPECT_EQ(dlg.m_check, 0);
    EXPECT_EQ(dlg.m_list, 0);
    EXPECT_EQ(dlg.m_combo, 1);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(CDialogTest, NonNumbersFailAndCancelKeepsTheVariables) {
    auto t = resources::parseDialog(kExchangeDialog);
    ASSERT_TRUE(t);
    ExchangeDialog dlg(&*t);
    for (const char16_t* bad : {u"", u"12x", u"99999999999"}) {
        dlg.m_count = 5;
        bool failed = false;
        vexil_test::whenModal({
            [&] {
                SetDlgItemTextW(dlg.m_hWnd, 10, bad);
                failed = !dlg.UpdateData(TRUE);
                return true;
            },
            [&] {
                auto* box = vexil_test::visibleTopLevel<QMessageBox>();
                if (!box) return false;
                box->button(QMessageBox::Ok)->click();
                return true;
            },
            [&] {
                vexil_test::typeKey(dlg.m_hWnd, Qt::Key_Escape);
                return true;
            },
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_TRUE(failed) << platform::text::toUtf8(bad);
        EXPECT_EQ(dlg.m_count, 5);
    }
}

TEST_F(CDialogTest, MessageBoxAnswersWithTheButtonsId) {
    struct Case {
        UINT type;
        QMessageBox::StandardButton press;  // NoButton: close with Escape
        int expected;
    };
    const Case cases[] = {
        {MB_OK, QMessageBox::Ok, IDOK},           {MB_OKCANCEL, QMessageBox::NoButton, IDCANCEL},
        {MB_YESNO, QMessageBox::No, IDNO},        {MB_YESNOCANCEL | MB_ICONQUESTION, QMessageBox::Yes, IDYES},
        {MB_RETRYCANCEL, QMessageBox::Retry, IDRETRY}, {MB_ABORTRETRYIGNORE, QMessageBox::Ignore, IDIGNORE},
    };
    HWND owner = vexil_test::makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 200, 100});
    for (const Case& c : cases) {
        bool ownerDisabled = false;
        vexil_test::whenModal({[&] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box) return false;
            ownerDisabled = !IsWindowEnabled(owner);
            EXPECT_EQ(box->text(), QStringLiteral("Sure?"));
            if (c.press == QMessageBox::NoButton) QTest::keyClick(box, Qt::Key_Escape);
            else box->button(c.press)->click();
            return true;
        }});
        EXPECT_EQ(MessageBoxW(owner, u"Sure?", u"Title", c.type), c.expected) << c.type;
        EXPECT_TRUE(ownerDisabled);
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
    EXPECT_EQ(MessageBoxW(owner, u"x", nullptr, 0xF), 0);
}

}  // namespace

namespace {

// A dialog that takes Escape in PreTranslateMessage and counts the keys it saw there.
class PreTranslatingDialog : public CDialog {
public:
    explicit PreTranslatingDialog(const resources::DialogTemplate* t) : CDialog(t) {}
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message != WM_KEYDOWN) return FALSE;
        ++keysSeen;
        return msg->wParam == VK_ESCAPE ? TRUE : FALSE;
    }
    int keysSeen = 0;
};

TEST_F(CDialogTest, AModalDialogSeesItsKeysInPreTranslateMessageBeforeItsKeyboardHandling) {
    auto t = resources::parseDialog(kExchangeDialog);
    ASSERT_TRUE(t);
    PreTranslatingDialog dlg(&*t);
    bool openAfterEscape = false;
    int seenAfterEscape = 0;
    vexil_test::whenModal({
        [&] {
            if (!dlg.m_hWnd) return false;
            vexil_test::typeKey(dlg.m_hWnd, Qt::Key_Escape);  // reaches the focused control
            return true;
        },
        [&] {
            openAfterEscape = IsWindow(dlg.m_hWnd) && IsWindowVisible(dlg.m_hWnd);
            seenAfterEscape = dlg.keysSeen;
            PostMessageW(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0);
            return true;
        },
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(openAfterEscape) << "Escape was taken before it could cancel the dialog";
    EXPECT_EQ(seenAfterEscape, 1);
}

}  // namespace

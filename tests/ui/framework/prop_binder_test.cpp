#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/framework/dialogs_fixture.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/dialogs/prop_binder.h"
#include "ui/framework/props/prop_numeric.h"

namespace {

// Two edits, a check box, a three-state box, a radio group of three, a vertical and a
// horizontal track bar, a push button and a list box.
const char* kBoundDialog =
    "DIALOG 0 0 240 160\n"
    "STYLE 0x80C80000\n"
    "CAPTION \"Bound\"\n"
    "CONTROL 10 \"EDIT\" \"\" 0x50810080 4 4 60 12\n"
    "CONTROL 11 \"EDIT\" \"\" 0x50810080 4 20 60 12\n"
    "CONTROL 20 \"BUTTON\" \"Check\" 0x50010003 4 36 60 10\n"
    "CONTROL 21 \"BUTTON\" \"Three\" 0x50010006 4 48 60 10\n"
    "CONTROL 30 \"BUTTON\" \"A\" 0x50030009 4 60 60 10\n"
    "CONTROL 31 \"BUTTON\" \"B\" 0x50000009 4 72 60 10\n"
    "CONTROL 32 \"BUTTON\" \"C\" 0x50000009 4 84 60 10\n"
    "CONTROL 33 \"BUTTON\" \"Group end\" 0x50030003 4 96 60 10\n"
    "CONTROL 40 \"msctls_trackbar32\" \"\" 0x50010002 100 4 20 80\n"
    "CONTROL 41 \"msctls_trackbar32\" \"\" 0x50010000 130 4 80 20\n"
    "CONTROL 50 \"BUTTON\" \"Push\" 0x50010000 130 40 50 14\n"
    "CONTROL 51 \"LISTBOX\" \"\" 0x50A10001 130 60 50 40\n"
    "CONTROL 1 \"BUTTON\" \"OK\" 0x50010001 180 140 50 14\n"
    "CONTROL 2 \"BUTTON\" \"Cancel\" 0x50010000 120 140 50 14\n";

class BoundDialog : public CGenDialog {
public:
    explicit BoundDialog(const resources::DialogTemplate* t) : CGenDialog(t, nullptr) {
        BindProperty(10, &first);
        BindProperty(11, &second);
        BindProperty(20, &check);
        BindProperty(21, &three);
        BindProperty(30, &radio);
        BindProperty(40, &vertical);
        BindProperty(41, &small);
        BindProperty(50, &push);
        BindProperty(99, &noControl);
    }
    CPropInt first{5, 0, 10};
    CPropInt second{7, 0, 10};
    CPropBool check{TRUE};
    CPropInt three{0, 0, 2};
    CPropInt radio{2, -1, 5};
    CPropInt vertical{30, 0, 100};
    CPropInt small{3, 0, 5};
    CPropInt push{4, 0, 9};
    CPropInt noControl{1, 0, 9};
};

class PropBinderTest : public vexil_test::DialogsTest {
protected:
    BoundDialog& open() {
        dlg_ = std::make_unique<BoundDialog>(dialogTemplate(kBoundDialog));
        EXPECT_TRUE(dlg_->CreateIndirect(dialogTemplate(kBoundDialog)));
        dlg_->ShowWindow(SW_SHOW);
        return *dlg_;
    }
    HWND item(int id) const { return GetDlgItem(dlg_->m_hWnd, id); }
    std::unique_ptr<BoundDialog> dlg_;
};

TEST_F(PropBinderTest, LoadPutsEachKindOfValueIntoItsControl) {
    BoundDialog& d = open();
    EXPECT_EQ(textOf(d.m_hWnd, 10), u"5");
    EXPECT_EQ(textOf(d.m_hWnd, 11), u"7");
    // A boolean true (VT_BOOL -1) shows checked, not as an invalid check state.
    EXPECT_EQ(SendMessageW(item(20), BM_GETCHECK, 0, 0), BST_CHECKED);
    // Value 2 checks the third radio button only; the box after the group is not counted.
    EXPECT_EQ(SendMessageW(item(30), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(item(31), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(item(32), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(item(33), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // Vertical 0..100 at 30 shows 70; its page and ticks are a tenth of the range.
    EXPECT_EQ(SendMessageW(item(40), TBM_GETPOS, 0, 0), 70);
    EXPECT_EQ(SendMessageW(item(40), TBM_GETPAGESIZE, 0, 0), 10);
    EXPECT_EQ(SendMessageW(item(40), TBM_GETTICFREQUENCY_, 0, 0), 10);
    EXPECT_EQ(SendMessageW(item(40), TBM_GETLINESIZE, 0, 0), 1);
    // Range 0..5: integer division gives page size and tick frequency 0.
    EXPECT_EQ(SendMessageW(item(41), TBM_GETPOS, 0, 0), 3);
    EXPECT_EQ(SendMessageW(item(41), TBM_GETPAGESIZE, 0, 0), 0);
    EXPECT_EQ(SendMessageW(item(41), TBM_GETTICFREQUENCY_, 0, 0), 0);
    // Push buttons, list boxes and missing controls get no adapter.
    EXPECT_EQ(d.GetBinder().GetItem(50), nullptr);
    EXPECT_EQ(d.GetBinder().GetItem(99), nullptr);
    EXPECT_NE(d.GetBinder().GetItem(10), nullptr);
}

TEST_F(PropBinderTest, SaveStoresControlStatesThroughTheAdapters) {
    BoundDialog& d = open();
    SendMessageW(item(20), BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(item(21), BM_SETCHECK, BST_INDETERMINATE, 0);
    for (int id : {30, 31, 32}) SendMessageW(item(id), BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(item(40), TBM_SETPOS, TRUE, 10);
    SendMessageW(item(41), TBM_SETPOS, TRUE, 4);
    SetWindowTextW(item(10), u"9");
    ASSERT_TRUE(d.UpdateData(TRUE));
    EXPECT_EQ(d.check.Get(), FALSE);
    EXPECT_EQ(d.three.Get(), 2);     // indeterminate
    EXPECT_EQ(d.radio.Get(), -1);    // no button checked
    EXPECT_EQ(d.vertical.Get(), 90); // mirrored
    EXPECT_EQ(d.small.Get(), 4);
    EXPECT_EQ(d.first.Get(), 9);

    SendMessageW(item(31), BM_SETCHECK, BST_CHECKED, 0);
    ASSERT_TRUE(d.UpdateData(TRUE));
    EXPECT_EQ(d.radio.Get(), 1);
}

TEST_F(PropBinderTest, InvalidSecondEditChangesNeitherPropertyAndShowsTheRange) {
    BoundDialog& d = open();
    SetWindowTextW(item(10), u"8");
    SetWindowTextW(item(11), u"12");  // out of 0..10
    QString shown;
    vexil_test::whenModal({[&] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box) return false;
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
        return true;
    }});
    EXPECT_FALSE(d.UpdateData(TRUE));
    EXPECT_EQ(d.first.Get(), 5);
    EXPECT_EQ(d.second.Get(), 7);
    EXPECT_EQ(shown, QStringLiteral("Please enter a value between 0 and 10."));
    EXPECT_EQ(GetFocus(), item(11));
}

TEST_F(PropBinderTest, CancelRestoresValuesFromWhenTheDialogOpened) {
    BoundDialog& d = open();
    SetWindowTextW(item(10), u"2");
    ASSERT_TRUE(d.UpdateData(TRUE));
    ASSERT_EQ(d.first.Get(), 2);
    // Changed by other code while the dialog is open, and a property without a control.
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = 6;
    d.noControl.SetValue(v);
    d.OnCancel();
    EXPECT_EQ(d.first.Get(), 5);
    EXPECT_EQ(d.noControl.Get(), 1);
}

TEST_F(PropBinderTest, SecondBindingOfAnIdIsRefused) {
    CPropBinder binder;
    CPropInt a{1, 0, 9}, b{2, 0, 9};
    EXPECT_TRUE(binder.Bind(5, &a));
    EXPECT_FALSE(binder.Bind(5, &b));
    binder.RestoreSnapshot();  // nothing snapshotted yet: no effect
    EXPECT_EQ(a.Get(), 1);
}

TEST_F(PropBinderTest, DoubleClickActsAsOKOnListsAndRadiosOnly) {
    BoundDialog& d = open();
    struct Case {
        int id;
        UINT code;
        bool ok;
    };
    const Case cases[] = {
        {51, LBN_DBLCLK, true},        // list box
        {30, BN_DOUBLECLICKED, true},  // automatic radio button
        {20, BN_DOUBLECLICKED, false}, // check box
        {50, BN_DOUBLECLICKED, false}, // push button
        {51, LBN_SELCHANGE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(vexil_dialogs::IsDoubleClickAsOK(MAKEWPARAM(c.id, c.code), reinterpret_cast<LPARAM>(item(c.id))),
                  c.ok ? TRUE : FALSE);
    }
    // The radio double-click posts OK, which saves and ends the dialog.
    SendMessageW(d.m_hWnd, WM_COMMAND, MAKEWPARAM(30, BN_DOUBLECLICKED), reinterpret_cast<LPARAM>(item(30)));
    ASSERT_TRUE(IsWindowVisible(d.m_hWnd));
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_FALSE(IsWindowVisible(d.m_hWnd));  // a modeless dialog only hides on EndDialog
}

}  // namespace

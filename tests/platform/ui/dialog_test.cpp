/*
 * Builds dialogs from text templates and checks their controls, their keyboard navigation and the
 * results of modal runs. dlgFromText parses the text into a template that the create and box calls
 * take by pointer. A modeless dialog is driven by typing a key and draining the queue through
 * dlgPump; for a modal one the keys are set up as steps beforehand, since the box call does not
 * return until the dialog ends. The dialog procedure reports back through the log that
 * dlgCommands() shares with the tests.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "platform/system/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/qt/bridge.h"
#include "resources/templates.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/ui_modal_driver.h"

namespace {

using vexil_test::pumpAll;

// The message is streamed only when the expectation fails, so front() is reached only with a
// problem in the list. Text that cannot be parsed gives an empty template, and the test then goes
// on to its own checks.
resources::DialogTemplate dlgFromText(const char* text) {
    std::vector<resources::TemplateProblem> problems;
    auto t = resources::parseDialog(text, &problems);
    EXPECT_TRUE(problems.empty()) << problems.front().message;
    return t ? *t : resources::DialogTemplate{};
}

// Dispatches through the dialog's keyboard handling, as a modeless dialog's owner loop does.
void dlgPump(HWND dlg) {
    // A message that IsDialogMessageW accepts has already been handled there; dispatching it again
    // would deliver the key twice. The loop ends at an empty queue and so does not block.
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageW(dlg, &m)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
}

// The dialog procedure is a plain function without access to the fixture, so the log lives in a
// function static that both sides reach.
std::vector<std::pair<int, int>>& dlgCommands() {
    static std::vector<std::pair<int, int>> log;
    return log;
}

// Records WM_COMMAND (id, code); ends on IDOK and IDCANCEL.
LONG_PTR recordingDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    // TRUE asks the dialog to put the focus on its first tab stop, from which the expected key
    // steps start.
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND) {
        dlgCommands().emplace_back(LOWORD(wParam), HIWORD(wParam));
        // The id of the button becomes the result of the modal call, so a test can compare that
        // result with IDOK or IDCANCEL. Other ids are logged and leave the dialog open.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dlg, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

class DialogTest : public vexil_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The log is static and would otherwise carry commands over from an earlier test.
        dlgCommands().clear();
    }
};

TEST_F(DialogTest, TemplateMakesEachStandardControlWithItsClassStyleIdOrderAndPixels) {
    // Positions are multiples of 4 horizontally and 8 vertically, so that each pixel value is a
    // whole multiple of the base units.
    const auto t = dlgFromText(
        "DIALOG 0 0 240 160\n"
        "STYLE 0x80C80000\n"
        "CAPTION \"All\"\n"
        "FONT 8 \"DejaVu Sans\"\n"
        "CONTROL 1 \"BUTTON\" \"OK\" 0x50010001 4 8 40 16\n"
        "CONTROL 10 \"EDIT\" \"\" 0x50810080 48 8 40 16\n"
        "CONTROL -1 \"STATIC\" \"Label\" 0x50000000 92 8 40 8\n"
        "CONTROL 11 \"LISTBOX\" \"\" 0x50A10001 4 32 40 40\n"
        "CONTROL 12 \"COMBOBOX\" \"\" 0x50210003 48 32 40 48\n"
        "CONTROL 13 \"SCROLLBAR\" \"\" 0x50000001 92 32 8 40\n"
        "CONTROL 14 \"msctls_trackbar32\" \"\" 0x50010002 104 32 12 40\n"
        "CONTROL 15 \"SysListView32\" \"\" 0x50010001 120 32 60 40\n"
        "CONTROL 16 \"SysTabControl32\" \"\" 0x50000000 4 80 100 24\n");
    HWND dlg = CreateDialogIndirectParamW(nullptr, &t, nullptr, nullptr, 0);
    ASSERT_NE(dlg, nullptr);
    const SIZE base = platform::ui::dialogBaseUnits(dlg);
    LOGFONTW lf{};
    ASSERT_GT(GetObjectW(GetWindowFont(dlg), sizeof lf, &lf), 0);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"DejaVu Sans");
    ASSERT_GT(base.cx, 0);
    ASSERT_GT(base.cy, base.cx);
    // A larger size of the same font must give larger units both ways, which shows that the units
    // follow the font.
    const SIZE bigger = platform::ui::fontBaseUnits(u"DejaVu Sans", 16);
    EXPECT_GT(bigger.cx, base.cx);
    EXPECT_GT(bigger.cy, base.cy);
    RECT client;
    GetClientRect(dlg, &client);
    // Four horizontal dialog units make one base width and eight vertical ones a base height, so
    // 240 by 160 gives 60 widths and 20 heights. The size is that of the client area, without
    // caption or border.
    EXPECT_EQ(client.right, 60 * base.cx);
    EXPECT_EQ(client.bottom, 20 * base.cy);

    struct Expect {
        const char16_t* cls;
        int id;
        DWORD style;
        // For the OK button at 4 8 with size 40 16 this is left 4/4 = 1, top 8/8 = 1, right (4 +
        // 40)/4 = 11 and bottom (8 + 16)/8 = 3.
        RECT dlu4x8;  // rectangle in units of (4, 8) dialog units
    };
    const Expect expect[] = {
        {u"BUTTON", 1, 0x50010001, {1, 1, 11, 3}},          {u"EDIT", 10, 0x50810080, {12, 1, 22, 3}},
        {u"STATIC", -1, 0x50000000, {23, 1, 33, 2}},        {u"LISTBOX", 11, 0x50A10001, {1, 4, 11, 9}},
        {u"COMBOBOX", 12, 0x50210003, {12, 4, 22, 10}},     {u"SCROLLBAR", 13, 0x50000001, {23, 4, 25, 9}},
        {u"msctls_trackbar32", 14, 0x50010002, {26, 4, 29, 9}}, {u"SysListView32", 15, 0x50010001, {30, 4, 45, 9}},
        {u"SysTabControl32", 16, 0x50000000, {1, 10, 26, 13}},
    };
    // Children are walked in z-order, which must be the order of the template because Tab and
    // arrow navigation follow it.
    HWND child = GetWindow(dlg, GW_CHILD);
    for (const Expect& e : expect) {
        ASSERT_NE(child, nullptr) << platform::text::toUtf8(e.cls);
        WCHAR name[64];
        GetClassNameW(child, name, 64);
        EXPECT_EQ(std::u16string(name), e.cls);
        EXPECT_EQ(GetDlgCtrlID(child), e.id);
        EXPECT_EQ(GetWindowFont(child), GetWindowFont(dlg));
        // The whole style word is compared, so a control that gains or loses a bit on creation
        // fails.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE)), e.style) << platform::text::toUtf8(e.cls);
        RECT r;
        GetWindowRect(child, &r);
        // GetWindowRect answers in screen coordinates, while the template places controls relative
        // to the dialog's client area.
        POINT tl{r.left, r.top};
        ScreenToClient(dlg, &tl);
        EXPECT_EQ(tl.x, e.dlu4x8.left * base.cx) << platform::text::toUtf8(e.cls);
        EXPECT_EQ(tl.y, e.dlu4x8.top * base.cy) << platform::text::toUtf8(e.cls);
        EXPECT_EQ(r.right - r.left, (e.dlu4x8.right - e.dlu4x8.left) * base.cx) << platform::text::toUtf8(e.cls);
        // A drop-down combo is as high as its closed box; the template's height is its list's.
        const int high = std::u16string(e.cls) == u"COMBOBOX"
                             ? static_cast<int>(SendMessageW(child, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0)) + 6
                             : (e.dlu4x8.bottom - e.dlu4x8.top) * base.cy;
        EXPECT_EQ(r.bottom - r.top, high) << platform::text::toUtf8(e.cls);
        child = GetWindow(child, GW_HWNDNEXT);
    }
    // After the nine expected controls there must be no further child.
    EXPECT_EQ(child, nullptr);
    RECT mapped{4, 8, 8, 16};
    ASSERT_TRUE(MapDialogRect(dlg, &mapped));
    // The right edge 8 gives 8/4 = 2 base widths and the bottom edge 16 gives 16/8 = 2 base
    // heights.
    EXPECT_EQ(mapped.right, 2 * base.cx);
    EXPECT_EQ(mapped.bottom, 2 * base.cy);
    EXPECT_EQ(GetWindowTextLengthW(dlg), 3);
    DestroyWindow(dlg);
}

TEST_F(DialogTest, UnknownControlClassOrTemplateNumberMakesNoDialog) {
    const auto t = dlgFromText("DIALOG 0 0 50 50\nCONTROL 1 \"NoSuchClass\" \"\" 0x50000000 0 0 4 4\n");
    EXPECT_EQ(CreateDialogIndirectParamW(nullptr, &t, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(65000), nullptr, nullptr, 0), nullptr);
    // The modal call has no window handle to return, so it reports failure as -1.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(65000), nullptr, nullptr, 0), -1);
    // No top-level window may remain, not even the dialog whose only control could not be made.
    EXPECT_EQ(GetTopWindow(nullptr), nullptr);
}

// Both tests below depend on the order and styles here. Groups open at 21 and 24, so the arrows
// walk 21 to 23; the tab stops are 21, 24, 1 and 2.
const char* kNavigationDialog =
    "DIALOG 0 0 200 100\n"
    "STYLE 0x80C80000\n"
    "CONTROL 21 \"BUTTON\" \"One\" 0x50030009 4 4 60 10\n"   // auto radio, WS_GROUP | WS_TABSTOP
    "CONTROL 22 \"BUTTON\" \"Two\" 0x50000009 4 16 60 10\n"
    "CONTROL 23 \"BUTTON\" \"Three\" 0x50000009 4 28 60 10\n"
    "CONTROL 24 \"BUTTON\" \"Check\" 0x50030003 4 40 60 10\n"  // auto check box, new group
    "CONTROL 25 \"EDIT\" \"\" 0x50800080 4 52 60 12\n"          // no tab stop
    "CONTROL -1 \"STATIC\" \"Label\" 0x50000000 70 4 40 8\n"
    "CONTROL 1 \"BUTTON\" \"OK\" 0x50010001 140 4 50 14\n"
    "CONTROL 2 \"BUTTON\" \"Cancel\" 0x50010000 140 20 50 14\n";

TEST_F(DialogTest, ArrowsWalkTheRadioGroupUpToTheNextGroupAndTabSkipsNonTabStops) {
    const auto t = dlgFromText(kNavigationDialog);
    HWND dlg = CreateDialogIndirectParamW(nullptr, &t, nullptr, &recordingDlgProc, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    HWND one = GetDlgItem(dlg, 21);
    EXPECT_EQ(GetFocus(), one);  // WM_INITDIALOG returned TRUE: the first tab stop

    struct Step {
        Qt::Key key;
        int focusId;
    };
    // Each step starts from the focus that the one before it left. The last Tab wraps from Cancel
    // to 21 although 23 is checked, since 21 is the only radio button with the tab stop style.
    const Step steps[] = {
        {Qt::Key_Down, 22}, {Qt::Key_Down, 23}, {Qt::Key_Down, 21},  // wraps inside the group
        {Qt::Key_Up, 23},   {Qt::Key_Tab, 24},  {Qt::Key_Tab, 1},    // the edit and the label are skipped
        {Qt::Key_Tab, 2},   {Qt::Key_Tab, 21},
    };
    for (const Step& s : steps) {
        vexil_test::typeKey(dlg, s.key);
        dlgPump(dlg);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), s.focusId) << "after key " << s.key;
    }
    // Arriving by arrow checked each automatic radio button in turn; only the last stays on.
    EXPECT_EQ(IsDlgButtonChecked(dlg, 23), BST_CHECKED);
    // The arrows went to 22, 23, 21 and 23, so both of these were on for a while and must have
    // been cleared when the next one was checked.
    EXPECT_EQ(IsDlgButtonChecked(dlg, 21), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 22), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 24), BST_UNCHECKED);
    // Space on the check box clicks it.
    SetFocus(GetDlgItem(dlg, 24));
    vexil_test::typeKey(dlg, Qt::Key_Space);
    dlgPump(dlg);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 24), BST_CHECKED);
    EXPECT_EQ(dlgCommands().back(), std::make_pair(24, static_cast<int>(BN_CLICKED)));
    DestroyWindow(dlg);
}

TEST_F(DialogTest, ModalEnterPressesTheDefaultButtonAndEscapeCancels) {
    const auto t = dlgFromText(kNavigationDialog);
    struct Case {
        std::vector<Qt::Key> keys;
        LONG_PTR result;
    };
    // From 21, one Tab reaches the check box, where Enter falls to the default OK. Three Tabs pass
    // 24 and 1 and reach Cancel, and Enter then presses that button instead of the default.
    const Case cases[] = {
        {{Qt::Key_Tab, Qt::Key_Return}, IDOK},        // from the check box: the default button
        {{Qt::Key_Escape}, IDCANCEL},
        {{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, IDCANCEL},  // the focused push button
    };
    HWND owner = vexil_test::makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 300, 200});
    for (const Case& c : cases) {
        std::vector<vexil_test::ModalStep> steps;
        for (Qt::Key k : c.keys) {
            // The step runs later, inside the modal call, so it copies the key. It types at the
            // owner because the dialog has no handle yet when the step is made.
            steps.push_back([owner, k] {
                vexil_test::typeKey(owner, k);
                return true;
            });
        }
        vexil_test::whenModal(steps);
        EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &t, owner, &recordingDlgProc, 0), c.result);
        // The owner is disabled while the dialog is up and must be usable again once it ends.
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
}

}  // namespace

// The reassign-parameter dialog: it lists the candidates in the caller's order, paints the
// explanation and the picked row, and reports the position the user picked, or -1 when the list
// was left alone.
#include <gtest/gtest.h>

#include <QImage>

#include <vector>

#include "audio/plugins/ui/reassign_param_dlg.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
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

// What the dialog shows, as painted: its client area with the controls in it, cut out of the
// picture of the whole window (frame included) at the client's place in the window's buffer.
struct Shown {
    QImage image;
    HWND dialog;

    explicit Shown(HWND h) : dialog(h) {
        RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_ALLCHILDREN);
        const QImage window = platform::ui::qt::widgetOf(h)->grab().toImage();
        HDC dc = GetDC(h);
        const POINT origin = platform::ui::dcTarget(dc).origin;
        ReleaseDC(h, dc);
        RECT client{};
        GetClientRect(h, &client);
        image = window.copy(origin.x, origin.y, client.right, client.bottom);
    }
    RECT rectOf(int id) const {
        RECT r{};
        GetWindowRect(GetDlgItem(dialog, id), &r);
        POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
        MapWindowPoints(nullptr, dialog, corners, 2);
        return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    }
    // Pixels dark enough to be text in a control's rectangle.
    int inkIn(int id) const {
        const RECT r = rectOf(id);
        int ink = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) ink += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
        }
        return ink;
    }
    // The rows of the list's one band not painted in the window colour, down a column to the
    // right of the names: the row of the chosen candidate. `first` is the first row of the
    // list's inside; -1 everywhere when there is no band, or more than one.
    struct Band {
        int first = -1, top = -1, bottom = -1;
    };
    Band selectionBand() const {
        const RECT r = rectOf(CReassignPluginParamDlg::kList);
        const int x = r.right - 20;
        const QRgb white = qRgb(255, 255, 255);
        Band band;
        int runs = 0;
        bool inRun = false;
        for (int y = r.top; y < r.bottom - 4; ++y) {
            const bool plain = image.pixel(x, y) == white;
            if (band.first < 0) {
                if (plain) band.first = y;
                continue;
            }
            if (!plain && !inRun) {
                ++runs;
                band.top = y;
            }
            if (plain && inRun) band.bottom = y;
            inRun = !plain;
        }
        return runs == 1 && band.bottom > band.top ? band : Band{};
    }
};

// The candidate picked is painted as the selected row, and moves with the keyboard; the two
// lines of explanation are painted inside their own places above the list.
TEST_F(ReassignParamDialog, PaintsTheExplanationAboveTheListAndThePickedRowHighlighted) {
    CReassignPluginParamDlg dlg(u"Move the envelope of Gain", u"to this parameter:", &names_, nullptr);
    Shown::Band none, second, third;
    int firstInk = 0, secondInk = 0, buttonsInk = 0;
    run(dlg, [&](HWND h) {
        HWND list = GetDlgItem(h, CReassignPluginParamDlg::kList);
        none = Shown(h).selectionBand();
        SetFocus(list);
        SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
        SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
        const Shown shown(h);
        second = shown.selectionBand();
        firstInk = shown.inkIn(CReassignPluginParamDlg::kFirstText);
        secondInk = shown.inkIn(CReassignPluginParamDlg::kSecondText);
        buttonsInk = shown.inkIn(IDOK) + shown.inkIn(IDCANCEL);
        SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
        third = Shown(h).selectionBand();
        PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_EQ(none.top, -1) << "nothing is highlighted before the user picks";
    ASSERT_GE(second.top, 0) << "one highlighted row";
    const int rowHeight = second.bottom - second.top;
    EXPECT_GE(rowHeight, 10);
    EXPECT_EQ(second.top - second.first, rowHeight) << "the second row, under an unpicked first";
    EXPECT_EQ(third.top, second.top + rowHeight) << "the highlight follows the keyboard";
    EXPECT_EQ(third.bottom - third.top, rowHeight);
    EXPECT_GT(firstInk, 50);
    EXPECT_GT(secondInk, 50);
    EXPECT_GT(buttonsInk, 20) << "OK and Cancel show their captions";
    EXPECT_EQ(dlg.selectedIndex, 2);
}

}  // namespace

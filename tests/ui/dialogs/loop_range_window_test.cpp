// Transport > Loop and Play Range Settings in the program's main window, reached with real mouse
// and key input: the dialog shows the project's range in whole ticks (halves rounded up), its
// range switch drives the loop switch, Thru before From is refused, and OK applies the edited
// range and tells the project's views; Cancel leaves the range alone. Disabled while recording.
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/time_property_host_provider.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "tests/ui/dialogs/edit_menu_window.h"
#include "ui/commands/project_switch_rows.h"
#include "ui/dialogs/auto_shuttle_dlg.h"
#include "ui/framework/props/prop_time.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/transport_shell.h"

namespace {

using doc_window_test::ClickEditDialogButton;
using doc_window_test::FindEditDialog;
using doc_window_test::TypeIntoEditDialog;

constexpr int kTransportMenuIndex = 3;
constexpr int kTransportMenuItemCount = 34;
constexpr int kLoopRangeItem = 22;

// A view that counts the hint-1 notifications of its document.
class LoopRangeHintView final : public CView {
public:
    void OnUpdate(CView*, LPARAM hint, CObject*) override {
        if (hint == 1)
            ++hints;
    }
    void OnDraw(CDC*) override {}
    int hints = 0;
};

struct LoopRangeShown {
    std::u16string from, thru;
    bool rangeOn = false, loop = false, loopEnabled = false;
};

class LoopRangeWindowTest : public edit_menu_test::EditMenuWindowTest {
protected:
    void SetUp() override {
        EditMenuWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        doc_->AddView(&hintView_);
    }
    void TearDown() override {
        if (doc_)
            doc_->RemoveView(&hintView_);
        shell::SetTransportRecording(FALSE);
        EditMenuWindowTest::TearDown();
    }

    // The program's own shell: the range goes through the main frame's transport commands.
    ITransportShell* FrameTransportShell() override {
        transport_ = std::make_unique<CProgramTransportShell>(*app_);
        return transport_.get();
    }

    // The text the project's time format gives a whole tick.
    std::u16string Shown(std::int32_t ticks) {
        CPropTime time(dynamic_cast<ITimePropertyHostProvider*>(doc_), ticks, 0, 0x7FFFFFFF, FALSE);
        CString text;
        time.Format(text);
        return std::u16string(text);
    }
    void PutRange(BOOL on, BOOL rewind, BOOL loop, std::int64_t from, std::int64_t thru) {
        CSeqShuttleProps range;
        range.flag1 = on;
        range.flag2 = rewind;
        range.flag3 = loop;
        range.from = from;
        range.thru = thru;
        doc_->GetSeq()->SetShuttleProps(range);
    }
    static LoopRangeShown Read(HWND d) {
        LoopRangeShown shown;
        shown.from = dialog_input::ShownText(d, CAutoShuttleDlg::kFrom);
        shown.thru = dialog_input::ShownText(d, CAutoShuttleDlg::kThru);
        shown.rangeOn = IsDlgButtonChecked(d, CAutoShuttleDlg::kRangeOn) == BST_CHECKED;
        shown.loop = IsDlgButtonChecked(d, CAutoShuttleDlg::kLoop) == BST_CHECKED;
        shown.loopEnabled = IsWindowEnabled(GetDlgItem(d, CAutoShuttleDlg::kLoop)) != FALSE;
        return shown;
    }
    // A step that acts on the open loop and play range dialog once it shows.
    static vexil_test::ModalStep InDialog(std::function<void(HWND)> act) {
        return [act = std::move(act)] {
            const HWND d = FindEditDialog(CAutoShuttleDlg::kRangeOn);
            if (!d)
                return false;
            act(d);
            return true;
        };
    }
    // Transport > Loop and Play Range Settings; `steps` answer the dialog.
    std::vector<MenuItemState> ClickLoopRange(std::vector<vexil_test::ModalStep> steps,
                                              int position = kLoopRangeItem) {
        return ClickMenu(kTransportMenuIndex, kTransportMenuItemCount, position,
                         {commands::kCmdAutoShuttle}, std::move(steps));
    }

    std::unique_ptr<CProgramTransportShell> transport_;
    LoopRangeHintView hintView_;
};

TEST_F(LoopRangeWindowTest, ShowsWholeTicksRoundedAndStoresWholeTicksAfterOk) {
    // One and a half ticks shows as 2, a quarter tick as 0.
    PutRange(TRUE, TRUE, TRUE, 0x18000, 0x4000 + 5 * 0x10000);
    LoopRangeShown shown;
    ClickLoopRange({InDialog([&](HWND d) {
        shown = Read(d);
        ClickEditDialogButton(d, IDOK);
    })});
    EXPECT_EQ(shown.from, Shown(2));
    EXPECT_EQ(shown.thru, Shown(5));
    EXPECT_TRUE(shown.rangeOn);
    EXPECT_TRUE(shown.loop);
    EXPECT_TRUE(shown.loopEnabled);
    const CSeqShuttleProps& after = doc_->GetSeq()->GetShuttleProps();
    EXPECT_EQ(after.from, 2 * CSeqShuttleProps::kOneTick) << "exactly 2 ticks, no fraction kept";
    EXPECT_EQ(after.thru, 5 * CSeqShuttleProps::kOneTick);
    EXPECT_EQ(hintView_.hints, 1) << "the views hear hint 1 once";

    PutRange(FALSE, FALSE, FALSE, 0x4000, 0x4000);
    ClickLoopRange({InDialog([&](HWND d) {
        shown = Read(d);
        ClickEditDialogButton(d, IDCANCEL);
    })});
    EXPECT_EQ(shown.from, Shown(0));
    EXPECT_FALSE(shown.loopEnabled) << "the loop switch waits for the range switch";
    EXPECT_EQ(doc_->GetSeq()->GetShuttleProps().from, 0x4000) << "Cancel keeps the range";
    EXPECT_EQ(hintView_.hints, 1);
}

TEST_F(LoopRangeWindowTest, RangeSwitchDrivesLoopAndRewindAndTypedTimesAreApplied) {
    PutRange(FALSE, FALSE, FALSE, 0, CSeqShuttleProps::kOneTick);
    ClickLoopRange(
        {InDialog([&](HWND d) { ClickEditDialogButton(d, CAutoShuttleDlg::kRangeOn); }),
         InDialog([&](HWND d) {
             const LoopRangeShown on = Read(d);
             EXPECT_TRUE(on.rangeOn);
             EXPECT_TRUE(on.loop) << "the loop switch follows the range switch";
             EXPECT_TRUE(on.loopEnabled);
             TypeIntoEditDialog(d, CAutoShuttleDlg::kFrom, QString::fromStdU16String(Shown(960)));
             TypeIntoEditDialog(d, CAutoShuttleDlg::kThru, QString::fromStdU16String(Shown(3840)));
             ClickEditDialogButton(d, IDOK);
         })});
    CSeqShuttleProps after = doc_->GetSeq()->GetShuttleProps();
    EXPECT_EQ(after.flag1, TRUE);
    EXPECT_EQ(after.flag2, TRUE) << "stopping returns to From with the range on";
    EXPECT_EQ(after.flag3, TRUE);
    EXPECT_EQ(after.from, 960 * CSeqShuttleProps::kOneTick);
    EXPECT_EQ(after.thru, 3840 * CSeqShuttleProps::kOneTick);

    // Turning the range off also turns the loop off, disables it and clears the rewind switch.
    ClickLoopRange({InDialog([&](HWND d) { ClickEditDialogButton(d, CAutoShuttleDlg::kRangeOn); }),
                    InDialog([&](HWND d) {
                        const LoopRangeShown off = Read(d);
                        EXPECT_FALSE(off.loop);
                        EXPECT_FALSE(off.loopEnabled);
                        ClickEditDialogButton(d, IDOK);
                    })});
    after = doc_->GetSeq()->GetShuttleProps();
    EXPECT_EQ(after.flag1, FALSE);
    EXPECT_EQ(after.flag2, FALSE);
    EXPECT_EQ(after.flag3, FALSE);
    EXPECT_EQ(after.from, 960 * CSeqShuttleProps::kOneTick);
}

TEST_F(LoopRangeWindowTest, ThruBeforeFromBeepsAndKeepsTheDialogOpenWithFocusInFrom) {
    PutRange(TRUE, TRUE, FALSE, 100 * CSeqShuttleProps::kOneTick, 200 * CSeqShuttleProps::kOneTick);
    const unsigned beeps = platform::ui::beepCount();
    bool stayedOpen = false, focusInFrom = false;
    ClickLoopRange({InDialog([&](HWND d) {
                        TypeIntoEditDialog(d, CAutoShuttleDlg::kThru,
                                           QString::fromStdU16String(Shown(50)));
                        ClickEditDialogButton(d, IDOK);
                    }),
                    InDialog([&](HWND d) {
                        stayedOpen = IsWindowVisible(d) != FALSE;
                        focusInFrom = GetFocus() == GetDlgItem(d, CAutoShuttleDlg::kFrom);
                        ClickEditDialogButton(d, IDCANCEL);
                    })});
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(focusInFrom);
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
    EXPECT_EQ(doc_->GetSeq()->GetShuttleProps().thru, 200 * CSeqShuttleProps::kOneTick);
    EXPECT_EQ(hintView_.hints, 0);
}

TEST_F(LoopRangeWindowTest, DisabledAndInertWhileRecording) {
    PutRange(FALSE, FALSE, FALSE, 0, CSeqShuttleProps::kOneTick);
    std::vector<MenuItemState> states = ClickLoopRange({}, -1);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_TRUE(states[0].enabled);
    shell::SetTransportRecording(TRUE);
    states = ClickLoopRange({}, -1);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_FALSE(states[0].enabled);
    // Sent straight to the document: a dialog that opened anyway would be closed as a failure.
    vexil_test::whenModal({});
    doc_->OnCmdMsg(commands::kCmdAutoShuttle, CN_COMMAND, nullptr, nullptr);
    Turn();
    EXPECT_EQ(FindEditDialog(CAutoShuttleDlg::kRangeOn), nullptr) << "no dialog while recording";
    EXPECT_EQ(hintView_.hints, 0);
}

}  // namespace

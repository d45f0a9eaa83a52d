// The program's setup prompt: it shows the plug-in dialog with the mixing tab when the command
// has mixing options, hands the options back on OK only, and offers the command's audition.
#include <gtest/gtest.h>

#include "audio/plugins/commands/plugin_setup_dialog.h"
#include "audio/plugins/ui/plugin_dlg.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/system/thread.h"
#include "platform/ui/window.h"
#include "tests/support/fake_property_pages.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/ui_journal_fixture.h"
#include "tests/ui/framework/dialogs_fixture.h"
#include "ui/commands/command.h"

namespace {

// The plug-in dialog this thread shows (the window with the tab control), or null.
HWND ShownPlugInDialog() {
    HWND dlg = nullptr;
    // Enumeration covers the calling thread's top-level windows, so this must run on the thread
    // that shows the dialog. The callback captures nothing because it has to convert to a plain
    // function pointer; its result travels through the LPARAM.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            // The dialog is recognised by its tab control rather than by title, which the tests
            // vary. A dialog that exists but is still hidden is passed over, so callers get null
            // until it is on screen.
            if (GetDlgItem(h, CPlugInDlg::kTabs) && IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                // Returning FALSE ends the enumeration, so the first match is kept.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&dlg));
    return dlg;
}

// A command with a fixed id whose `can` flag lets a test decide whether the prompt may offer an
// audition.
class SilentCommand final : public CCommand {
public:
    std::uint32_t GetCommandId() override { return 0xDC80; }
    BOOL CanAudition() override { return can; }
    BOOL can = TRUE;
};

class PlugInSetupPrompt : public vexil_test::DialogsTest {
protected:
    void TearDown() override {
        // The factory is set outside the fixture and would otherwise carry over into the next
        // test.
        SetMixingPageFactory(nullptr);
        DialogsTest::TearDown();
    }
    // Answers the dialog once it shows: reads what it offers, then presses `button`.
    void answer(int button) {
        // Must be armed before RunPlugInDialog, which does not return until the dialog closes. A
        // false result from the step means that the dialog is not up yet.
        vexil_test::whenModal({[this, button] {
            HWND dlg = ShownPlugInDialog();
            if (!dlg) return false;
            // The readings are kept in fields because the window is gone by the time
            // RunPlugInDialog returns to the test.
            tabs_ = SendMessageW(GetDlgItem(dlg, CPlugInDlg::kTabs), TCM_GETITEMCOUNT, 0, 0);
            title_ = platform::ui::windowText(dlg);
            audition_ = IsWindowVisible(GetDlgItem(dlg, CPlugInDlg::kAudition));
            // Posted, not sent, so the step returns before the dialog handles the click and starts
            // to close.
            PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
            return true;
        }});
    }
    vexil_test::FakePageClasses classes_;
    CPlugInSetupDialogPrompt prompt_;
    SilentCommand command_;
    // Starts at -1 so that a step that did not run differs from a real count of 0, which one test
    // expects.
    LRESULT tabs_ = -1;
    std::u16string title_;
    bool audition_ = false;
};

TEST_F(PlugInSetupPrompt, OkHandsTheMixingChoiceBackAndCancelLeavesItAlone) {
    classes_.pages({{u"Delay", {200, 120}, false, false, "a"}});
    SetMixingPageFactory([](MixingTabProps* props) -> IPropertyPage* {
        // The user picks "mix into one track" and keeps the sources.
        props->mixMode = CPropEnum<EAMFilterMixMode>(kMixToOneTrack, kMixToMono, kMixToOneTrack);
        props->keep = CPropBool(TRUE);
        return new vexil_test::FakePage({u"Mixing", {200, 100}, false, false, "m"});
    });
    const CLSID plugInClass = vexil_test::fakePageClsid(9);

    PlugInMixingOptions mixing;
    // Cancel goes first while `mixing` still holds its defaults; the same object then takes the OK
    // run.
    answer(IDCANCEL);
    EXPECT_FALSE(prompt_.RunPlugInDialog(nullptr, plugInClass, &classes_.plugIn, u"Echo", &command_, &mixing));
    EXPECT_EQ(mixing.mixMode, 1);
    EXPECT_FALSE(mixing.keep);

    answer(IDOK);
    EXPECT_TRUE(prompt_.RunPlugInDialog(nullptr, plugInClass, &classes_.plugIn, u"Echo", &command_, &mixing));
    EXPECT_EQ(tabs_, 2) << "the plug-in's page and the mixing tab";
    EXPECT_EQ(title_, u"Echo");
    EXPECT_TRUE(audition_);
    EXPECT_EQ(mixing.mixMode, 2);
    EXPECT_TRUE(mixing.keep);
    EXPECT_EQ(mixing.destination, 0) << "no project: the first track";
}

TEST_F(PlugInSetupPrompt, WithoutMixingOptionsThereIsNoMixingTabAndNoPagesMeansNo) {
    classes_.pages({{u"Delay", {200, 120}, false, false, "a"}});
    SetMixingPageFactory([](MixingTabProps*) -> IPropertyPage* {
        return new vexil_test::FakePage({u"Mixing", {200, 100}, false, false, "m"});
    });
    // Changes the audition answer before the dialog is built; the null mixing options below are
    // what removes the mixing tab.
    command_.can = FALSE;
    answer(IDOK);
    EXPECT_TRUE(prompt_.RunPlugInDialog(nullptr, vexil_test::fakePageClsid(9), &classes_.plugIn, u"Arpeggiator",
                                        &command_, nullptr));
    // With the plug-in's single page and no mixing page the tab control holds no items, so the
    // count is 0 and not 1.
    EXPECT_EQ(tabs_, 0);
    EXPECT_FALSE(audition_) << "a command that cannot audition gets no button";

    vexil_test::FakePlugIn pageless;
    // No answer is armed here: the call has to return false without opening a dialog, or it would
    // wait for a click that does not come.
    EXPECT_FALSE(prompt_.RunPlugInDialog(nullptr, vexil_test::fakePageClsid(9), &pageless, u"Echo", &command_, nullptr));
}

}  // namespace

namespace {

// On a project, the mixing tab's destination starts at the first track without streams.
class PlugInSetupPromptOnProject : public vexil_test::UiJournalFixture {
protected:
    void TearDown() override {
        // The test's factory captures a local by reference, so it must not stay installed after
        // the test body.
        SetMixingPageFactory(nullptr);
        UiJournalFixture::TearDown();
    }
};

TEST_F(PlugInSetupPromptOnProject, TheDestinationStartsAtTheFirstTrackWithoutStreams) {
    // Tracks 1 and 2 sit at positions 0 and 1, which makes position 2 the first one free.
    StreamWithNotes(Track(1), {0});
    StreamWithNotes(Track(2), {0});
    vexil_test::FakePageClasses classes;
    classes.pages({{u"Delay", {200, 120}, false, false, "a"}});
    std::int32_t seen = -1;
    SetMixingPageFactory([&](MixingTabProps* props) -> IPropertyPage* {
        // Read while the page is being made, before a user could change it, so this is the
        // starting value.
        seen = props->trackPosition.Get();
        return new vexil_test::FakePage({u"Mixing", {200, 100}, false, false, "m"});
    });
    vexil_test::whenModal({[] {
        HWND dlg = ShownPlugInDialog();
        if (!dlg) return false;
        PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return true;
    }});
    CPlugInSetupDialogPrompt prompt;
    SilentCommand command;
    PlugInMixingOptions mixing;
    ASSERT_TRUE(prompt.RunPlugInDialog(&document, vexil_test::fakePageClsid(9), &classes.plugIn, u"Echo", &command,
                                       &mixing));
    EXPECT_EQ(seen, 2);
    // OK was pressed without touching the tab, so the starting position comes back unchanged.
    EXPECT_EQ(mixing.destination, 2);
}

}  // namespace

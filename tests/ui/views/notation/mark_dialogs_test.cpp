// The mark dialogs answered with real input: a pedal event's channel shown
// from its nibble and stored back, a hairpin's direction, an expression's
// text and time, Cancel changing nothing, and the lyric dialog accepting an
// empty text.
#include <QTest>

#include <cstdint>
#include <memory>
#include <string>

#include "model/events/event.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/fake_time_property_host.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/framework/app/base_app.h"
#include "ui/views/notation/draw/mark_dialogs.h"
#include "ui/views/notation/lyrics/lyric_props_dlg.h"

namespace {

using dialog_input::ClickEditDialogButton;
using dialog_input::FindEditDialog;
using dialog_input::ShownText;
using dialog_input::TypeIntoEditDialog;
using namespace notation;

// Gives each test an application, a sequence and a time host tied to it. The times checked below
// follow from 960 ticks a beat and four beats a measure, so tick 3840 reads 2:01:000.
class MarkDialogsTest : public vexil_test::SeqFixture {
protected:
    static void SetUpTestSuite() {
        // Qt picks its platform plugin when the application is created, so the variable has to be
        // set before startApplication; otherwise the tests would need a real display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void SetUp() override {
        app = std::make_unique<CBaseApp>(u"Vexil", u"4.0");
        app->CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
        CreateSeq();
        // The host can be pointed at the sequence only once CreateSeq has made it.
        host.host = seq;
    }
    void TearDown() override {
        // Windows go first, while the application object they were opened under still exists.
        platform::ui::destroyThreadWindows();
        app.reset();
    }
    std::unique_ptr<CBaseApp> app;
    vexil_test::FakeTimeHostProvider host;
};

// Display and storage differ by one: the stored channel 9 shows as 10, and the typed 16 comes back
// as 15, the highest value a nibble holds.
TEST_F(MarkDialogsTest, PedalChannelShownFromItsNibbleAndStoredBack) {
    CEvent pedal(CEvent::CONTROL, 64, 127);
    pedal.SetChannel(9);  // MIDI channel 10
    pedal.SetTick(960);
    std::u16string channel, value, time;
    // The handler is registered before the edit call, because that call does not return until the
    // dialog is closed. It returns false while the dialog cannot be found, and true once it has
    // pressed a button. What it reads goes into locals that are checked after the call.
    vexil_test::whenModal({[&] {
        HWND d = FindEditDialog(CPedalPropsDlg::kChannel);
        if (!d)
            return false;
        channel = ShownText(d, CPedalPropsDlg::kChannel);
        value = ShownText(d, CPedalPropsDlg::kValue);
        time = ShownText(d, kMarkTimeControl);
        TypeIntoEditDialog(d, CPedalPropsDlg::kChannel, "16");
        TypeIntoEditDialog(d, CPedalPropsDlg::kValue, "0");
        ClickEditDialogButton(d, IDOK);
        return true;
    }});
    EXPECT_TRUE(EditPedalEvent(&pedal, &host));
    EXPECT_EQ(channel, u"10");
    EXPECT_EQ(value, u"127");
    EXPECT_EQ(time, u"1:02:000");
    EXPECT_EQ(pedal.GetChannel(), 15);
    // Only channel and value were typed, so the kind, the controller number and the tick must come
    // through the dialog unchanged.
    EXPECT_EQ(pedal.GetKind(), CEvent::CONTROL);
    EXPECT_EQ(pedal.GetControlNumber(), 64);
    EXPECT_EQ(pedal.GetControlValue(), 0);
    EXPECT_EQ(pedal.GetTick(), 960);
}

TEST_F(MarkDialogsTest, ADecrescendoShowsDirectionOneAndZeroMakesACrescendo) {
    CEvent hairpin(CEvent::HAIRPIN);
    hairpin.SetCrescendo(false);
    hairpin.SetDuration(1920);
    // Both flags start as the opposite of what is expected, so the checks fail if the handler
    // never reads the buttons.
    bool decrescendoShown = false, crescendoShown = true;
    vexil_test::whenModal({[&] {
        HWND d = FindEditDialog(CHairpinPropsDlg::kDirection);
        if (!d)
            return false;
        // The two directions are neighbouring buttons: kDirection itself is the crescendo, and the
        // next control id is the decrescendo.
        decrescendoShown = IsDlgButtonChecked(d, CHairpinPropsDlg::kDirection + 1) == BST_CHECKED;
        crescendoShown = IsDlgButtonChecked(d, CHairpinPropsDlg::kDirection) == BST_CHECKED;
        ClickEditDialogButton(d, CHairpinPropsDlg::kDirection);
        ClickEditDialogButton(d, IDOK);
        return true;
    }});
    EXPECT_TRUE(EditHairpinEvent(&hairpin, &host));
    EXPECT_TRUE(decrescendoShown);
    EXPECT_FALSE(crescendoShown);
    EXPECT_TRUE(hairpin.IsCrescendo());
    // Changing the direction must leave the length alone: 1920 ticks, set before the dialog, are
    // still there after OK.
    CXTime duration;
    hairpin.GetDurationTime(duration, false);
    EXPECT_EQ(duration.GetTick(), 1920);
}

// One event goes through both runs, first cancelled and then accepted, so the second also starts
// from values that Cancel has to have left alone.
TEST_F(MarkDialogsTest, ExpressionTextAndTimeOnOkAndNothingOnCancel) {
    CEvent expression(CEvent::EXPRESSION, u"p");
    expression.SetTick(0);
    vexil_test::whenModal({[&] {
        HWND d = FindEditDialog(CExpressionPropsDlg::kText);
        if (!d)
            return false;
        TypeIntoEditDialog(d, CExpressionPropsDlg::kText, "ff");
        // Text and time are both altered before Cancel, so a dialog that stored either field too
        // early would be caught.
        TypeIntoEditDialog(d, kMarkTimeControl, "2:01:000");
        ClickEditDialogButton(d, IDCANCEL);
        return true;
    }});
    EXPECT_FALSE(EditExpressionEvent(&expression, &host));
    EXPECT_EQ(expression.GetText(), CString(u"p"));
    EXPECT_EQ(expression.GetTick(), 0);
    vexil_test::whenModal({[&] {
        HWND d = FindEditDialog(CExpressionPropsDlg::kText);
        if (!d)
            return false;
        TypeIntoEditDialog(d, CExpressionPropsDlg::kText, "mp");
        TypeIntoEditDialog(d, kMarkTimeControl, "2:01:000");
        ClickEditDialogButton(d, IDOK);
        return true;
    }});
    EXPECT_TRUE(EditExpressionEvent(&expression, &host));
    EXPECT_EQ(expression.GetText(), CString(u"mp"));
    // 2:01:000 is one full measure after the start: 4 beats of 960 ticks make 3840.
    EXPECT_EQ(expression.GetTick(), 3840);
}

TEST_F(MarkDialogsTest, LyricTimeAndAnEmptyTextOnOkAndNothingOnCancel) {
    CEvent lyric(CEvent::LYRIC, u"la");
    lyric.SetTick(1920);
    std::u16string shown;
    vexil_test::whenModal({[&] {
        HWND d = FindEditDialog(CLyricPropsDlg::kText);
        if (!d)
            return false;
        // Tick 1920 is two beats after the start, hence the third beat, 1:03:000.
        shown = ShownText(d, CLyricPropsDlg::kTime);
        TypeIntoEditDialog(d, CLyricPropsDlg::kText, "lo");
        ClickEditDialogButton(d, IDCANCEL);
        return true;
    }});
    EXPECT_FALSE(EditLyricEvent(&lyric, &host));
    EXPECT_EQ(shown, u"1:03:000");
    EXPECT_EQ(lyric.GetText(), CString(u"la"));
    vexil_test::whenModal({[&] {
        HWND d = FindEditDialog(CLyricPropsDlg::kText);
        if (!d)
            return false;
        TypeIntoEditDialog(d, CLyricPropsDlg::kTime, "1:02:000");
        // Select the text and delete it.
        TypeIntoEditDialog(d, CLyricPropsDlg::kText, "x");
        // Typing replaces the field's content, so a single x is left and one Backspace empties it.
        // The key is sent to the Qt widget behind the control.
        QTest::keyClick(platform::ui::qt::widgetOf(GetDlgItem(d, CLyricPropsDlg::kText)), Qt::Key_Backspace);
        ClickEditDialogButton(d, IDOK);
        return true;
    }});
    EXPECT_TRUE(EditLyricEvent(&lyric, &host));
    EXPECT_EQ(lyric.GetTick(), 960);
    EXPECT_TRUE(lyric.GetText().IsEmpty());
    // No time before the start can be typed: the field takes no sign, and a measure or beat of 0
    // reads as 1, so these land on the start itself.
    for (const char* typed : {"-1:01:000", "0:0:0"}) {
        SCOPED_TRACE(typed);
        // The tick is set back to 1920 in each round, so that a 0 at the end comes from this
        // round's typing and not from the one before.
        lyric.SetTick(1920);
        vexil_test::whenModal({[&] {
            HWND d = FindEditDialog(CLyricPropsDlg::kText);
            if (!d)
                return false;
            TypeIntoEditDialog(d, CLyricPropsDlg::kTime, typed);
            ClickEditDialogButton(d, IDOK);
            return true;
        }});
        EXPECT_TRUE(EditLyricEvent(&lyric, &host));
        EXPECT_EQ(lyric.GetTick(), 0);
    }
}

}  // namespace

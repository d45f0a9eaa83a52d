// The series dialogs through clicks and typed values: a change of controller kind keeps the
// values last used with each kind and shows the instrument's names for the kind (the wheel has
// none: the number box is off and blank on the screen); a name gives its number, a number beyond
// the kind's range or a text that is neither is refused with a beep; the tempo dialog never
// shows its check box, whose flag is false after OK.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/name_list.h"
#include "model/seq/strip.h"
#include "platform/com/variant.h"
#include "platform/ui/application.h"
#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "tests/support/fake_time_property_host.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/commands/selection_fixture.h"
#include "ui/commands/series_dialogs.h"

namespace {

using Dlg = CSeriesOfControllersDlg;

using dialog_input::FindEditDialog;
using dialog_input::TypeIntoEditDialog;

// The click lands 4 pixels from the left edge at half height, so it hits the left end of the
// control however wide the dialog lays it out.
void ClickSeriesControl(HWND dialog, int id) {
    QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(dialog, id));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(4, w->height() / 2));
}

// Reads through a fixed, zeroed buffer: a control without text gives an empty string, and a text
// beyond 255 characters comes back cut.
std::u16string SeriesFieldText(HWND dialog, int id) {
    WCHAR text[256] = {};
    GetDlgItemTextW(dialog, id, text, 256);
    return text;
}

// Dark (text) pixels in the left half of the number box as it is drawn on the screen.
int InkInNumberBox(HWND combo) { return dialog_input::DarkPixelsOf(combo, 0.5); }

class SeriesDialogsTest : public vexil_test::SelectionFixture {
protected:
    static void SetUpTestSuite() {
        // Qt reads this variable when the application object is created, so it must be set before
        // startApplication; the 1 overrides a value already in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void SetUp() override {
        SelectionFixture::SetUp();
        // settings_ was built with the address of times_ before there was a project, so the
        // provider gets its sequence here, before a dialog can ask it for a time.
        times_.host = seq;
        InitNameLists();
        instrument_ = new CInstrument(u"Test Synth");
        // MIDI has 128 controller numbers and 16384 RPNs, so 300 lies outside the first list and
        // inside the second. The tests lean on that difference.
        controllers_ = new CRealNameList(128, u"Controllers", nullptr);
        controllers_->SetName(1, u"Modulation");
        controllers_->SetName(7, u"Volume");
        rpns_ = new CRealNameList(16384, u"RPNs", nullptr);
        rpns_->SetName(0, u"Bend Range");
        instrument_->SetControllerNames(controllers_);
        instrument_->SetRpnNames(rpns_);
        ASSERT_TRUE(AddInstrument(instrument_));
        // Track 2 plays port 0 on the instrument; the dialog runs on its selection.
        const CStrip& strip = Track(2)->GetStrip();
        // The assignment is keyed by the strip's own port and channel, read from the track, so the
        // dialog can get from the selected track to this instrument.
        AssignInstrument(strip.GetOutputPort(), strip.channel.load(), instrument_);
        selection->SelectTrackId(2, TRUE);
    }
    // Takes down in reverse of SetUp: windows go first, as they may still show the instrument's
    // names, and the instrument leaves the assignments before it is deleted so that no entry
    // points at freed memory.
    void TearDown() override {
        platform::ui::destroyThreadWindows();
        RemoveInstrument(instrument_);
        delete instrument_;
        ShutdownNameLists();
        SelectionFixture::TearDown();
    }

    // Runs the controllers dialog; the steps answer it. The dialog's answer.
    LONG_PTR Run(std::vector<vexil_test::ModalStep> steps) {
        // The dialog lives for one run while settings_ belongs to the fixture, so a second Run in
        // the same test opens with what the first one left.
        Dlg dialog(selection.get(), &settings_);
        // The steps must be queued before DoModal, which does not return until one of them closes
        // the dialog.
        vexil_test::whenModal(std::move(steps));
        const LONG_PTR result = dialog.DoModal();
        // Read here because the dialog is gone once Run returns; the pointer is only compared,
        // never deleted through chosen_.
        chosen_ = dialog.GetInstrument();
        return result;
    }

    CInstrument* instrument_ = nullptr;
    CRealNameList* controllers_ = nullptr;
    CRealNameList* rpns_ = nullptr;
    // Must stay declared before settings_, whose initializer takes its address.
    vexil_test::FakeTimeHostProvider times_;
    CInsertControllersSettings settings_{&times_};
    CInstrument* chosen_ = nullptr;
};

// Three steps go from controller to wheel and back, storing what they see in locals that are
// checked after the dialog closes. Of these, inkForWheel starts at -1 and comboOnAgain at false,
// so their checks fail if the steps never ran.
TEST_F(SeriesDialogsTest, AKindSwitchKeepsEachKindsValuesAndTheWheelHasNoNumber) {
    std::u16string namedAtOpen, startBack, endBack, wheelStart;
    bool comboOffForWheel = true, comboOnAgain = false;
    int inkWithName = 0, inkForWheel = -1;
    HWND dlg = nullptr;
    const LONG_PTR result = Run({
        [&] {
            dlg = FindEditDialog(Dlg::kNumber);
            if (!dlg)
                return false;
            namedAtOpen = SeriesFieldText(dlg, Dlg::kNumber);
            // Measured while a name is shown, to prove that the pixel count can see text; without
            // it a zero for the wheel could just mean that nothing was drawn at all.
            inkWithName = InkInNumberBox(GetDlgItem(dlg, Dlg::kNumber));
            // Typed under the controller kind before the switch; the last step expects exactly
            // these two values after the wheel has had its own.
            TypeIntoEditDialog(dlg, Dlg::kStart, QStringLiteral("20"));
            TypeIntoEditDialog(dlg, Dlg::kEnd, QStringLiteral("100"));
            ClickSeriesControl(dlg, Dlg::kWheel);
            return true;
        },
        [&] {
            const HWND combo = GetDlgItem(dlg, Dlg::kNumber);
            // Checks the control's state and its text, while the ink count below checks the
            // picture, which could still show the old name although the text is empty.
            comboOffForWheel = !IsWindowEnabled(combo) && SeriesFieldText(dlg, Dlg::kNumber).empty();
            inkForWheel = InkInNumberBox(combo);
            // Read before anything is typed for the wheel, so it shows the wheel's own start
            // value, 0, and not the 20 just typed for the controller.
            wheelStart = SeriesFieldText(dlg, Dlg::kStart);
            // No 7-bit controller can hold -4000, so a mix-up between the two kinds' values would
            // show at once.
            TypeIntoEditDialog(dlg, Dlg::kStart, QStringLiteral("-4000"));
            ClickSeriesControl(dlg, Dlg::kController);
            return true;
        },
        [&] {
            comboOnAgain = IsWindowEnabled(GetDlgItem(dlg, Dlg::kNumber)) != 0;
            startBack = SeriesFieldText(dlg, Dlg::kStart);
            endBack = SeriesFieldText(dlg, Dlg::kEnd);
            ClickSeriesControl(dlg, IDOK);
            return true;
        },
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(chosen_, instrument_) << "the selected track's instrument";
    EXPECT_EQ(namedAtOpen, u"Volume");
    EXPECT_GT(inkWithName, 0);
    EXPECT_TRUE(comboOffForWheel);
    EXPECT_EQ(inkForWheel, 0) << "the number box is blank on the screen";
    EXPECT_EQ(wheelStart, u"0");
    EXPECT_TRUE(comboOnAgain);
    EXPECT_EQ(startBack, u"20");
    EXPECT_EQ(endBack, u"100");
    EXPECT_EQ(settings_.type.Get(), EInsertControllerType::kController);
    EXPECT_EQ(settings_.startValue.Get(), 20);
    EXPECT_EQ(settings_.endValue.Get(), 100);
    // The dialog closed on the controller kind, so startValue holds 20 and the wheel's -4000 is
    // found only in the values kept by type, at index 0.
    EXPECT_EQ(settings_.startByType[0], -4000) << "the wheel's values are kept for it";
    // The number 7, shown as Volume at opening, survives the time the box was blank for the wheel.
    EXPECT_EQ(settings_.controller.Get(), 7);
}

TEST_F(SeriesDialogsTest, ANameGivesItsNumberAndAnythingOutOfRangeOrUnreadableBeeps) {
    // The kind is the id of the control to click. The number counts only for accepted texts; a
    // refused one must leave the setting at 7.
    const struct {
        const char* name;
        int kind;
        const char16_t* text;
        bool refused;
        std::int32_t number;
    } cases[] = {
        {"a controller name", Dlg::kController, u"Modulation", false, 1},
        {"a controller number", Dlg::kController, u"64", false, 64},
        {"300 is no controller", Dlg::kController, u"300", true, 0},
        {"a typo", Dlg::kController, u"Volumee", true, 0},
        {"an RPN name", Dlg::kRpn, u"Bend Range", false, 0},
        {"300 is an RPN", Dlg::kRpn, u"300", false, 300},
        {"beyond the RPNs", Dlg::kRpn, u"20000", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned beepsAtOk = 0;
        bool stayedOpen = false;
        HWND dlg = nullptr;
        const LONG_PTR result = Run({
            [&] {
                dlg = FindEditDialog(Dlg::kNumber);
                if (!dlg)
                    return false;
                // Each case picks its kind itself, because the settings may still carry the kind
                // of the case before.
                ClickSeriesControl(dlg, c.kind);
                return true;
            },
            [&] {
                // Set in a step after the kind click, since a switch of kind changes what the
                // number box shows and would replace a text entered earlier.
                SetDlgItemTextW(dlg, Dlg::kNumber, c.text);
                // The beep counter runs on across cases, so the refusal is measured as one more
                // than the count just before OK.
                beepsAtOk = platform::ui::beepCount();
                ClickSeriesControl(dlg, IDOK);
                return true;
            },
            [&] {
                // After an accepted text OK has already closed the dialog. A refused one leaves it
                // open, and it must be cancelled here or DoModal would not return.
                if (!c.refused)
                    return true;
                stayedOpen = IsWindow(dlg) && IsWindowVisible(dlg);
                EXPECT_EQ(platform::ui::beepCount(), beepsAtOk + 1);
                ClickSeriesControl(dlg, IDCANCEL);
                return true;
            },
        });
        if (c.refused) {
            EXPECT_TRUE(stayedOpen);
            EXPECT_EQ(result, IDCANCEL);
            EXPECT_EQ(settings_.controller.Get(), 7) << "the number stays";
        } else {
            EXPECT_EQ(result, IDOK);
            EXPECT_EQ(settings_.controller.Get(), c.number);
        }
        // Puts 7 back for the next case: after the accepted 64, the refused 300 would otherwise
        // find 64 and fail the check that the number stays.
        settings_.controller.SetValue(COleVariant(7, VT_I4));
    }
}

TEST_F(SeriesDialogsTest, TheTempoDialogHidesItsCheckBoxAndItsFlagIsFalseAfterOk) {
    CPropTime from(&times_, 0, 0, 0x7FFFFFFF, FALSE);
    CPropTime thru(&times_, 960, 0, 0x7FFFFFFF, FALSE);
    // Tempos are held in hundredths, so 10000 is 100.00 and the typed 140.50 must come back as
    // 14050.
    CPropIntFix100 start(10000, 800, 100000, 1, 10);
    CPropIntFix100 end(10000, 800, 100000, 1, 10);
    CPropIntFix100 step(100, 1, 100, 1, 10);
    // Starts TRUE so that a false value after OK can only come from the dialog.
    CPropBool flag(TRUE);
    CSeriesOfTemposDlg dialog(&from, &thru, &start, &end, &step, &flag, nullptr);
    bool boxShown = true;
    vexil_test::whenModal({[&] {
        const HWND dlg = FindEditDialog(CSeriesOfTemposDlg::kStep);
        if (!dlg)
            return false;
        // Visibility has to be asked while the dialog is up; boxShown starts true, so a step that
        // never ran fails the test.
        boxShown = IsWindowVisible(GetDlgItem(dlg, CSeriesOfTemposDlg::kFlag)) != 0;
        TypeIntoEditDialog(dlg, CSeriesOfTemposDlg::kEndTempo, QStringLiteral("140.50"));
        ClickSeriesControl(dlg, IDOK);
        return true;
    }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_FALSE(boxShown);
    EXPECT_FALSE(flag.Get());
    EXPECT_EQ(end.Get(), 14050);
}

}  // namespace

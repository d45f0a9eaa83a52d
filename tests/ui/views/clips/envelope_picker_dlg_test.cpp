// The envelope picker answered with real clicks: an empty list, ticks written to the mode's
// flag only on OK, tick all and none in the recording-arm mode only, the swatch following the
// selection's colours, a confirmed colour going to the selected entries whether ticked or not,
// the custom colours saved also when the colour dialog is cancelled, the colour button of the
// recording-arm mode, the effects bin's service handing ticks and colours back on OK only, and
// the effects bin's choose-envelopes command run through it.
#include <QApplication>
#include <QColorDialog>
#include <QTest>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "audio/plugins/commands/plugin_envelopes.h"
#include "audio/plugins/commands/plugin_prompts.h"
#include "interfaces/automation.h"
#include "interfaces/project_document.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "tests/audio/plugins/commands/plugin_envelope_fakes.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/commands/journal_fixture.h"
#include "ui/dialogs/base/screen_colors.h"
#include "ui/framework/app/base_app.h"
#include "ui/views/clips/envelopes/envelope_picker_dlg.h"

namespace {

using Record = CEnvelopePickerDlg::_ParamStateAssoc;
using Step = std::function<void(HWND)>;

// A COLORREF keeps red in its low byte and blue in its third, so 0x0000FF is red and 0xFF0000 is
// blue, the reverse of the usual RRGGBB order.
constexpr COLORREF kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00;

QWidget* WidgetOf(HWND window) { return platform::ui::qt::widgetOf(window); }

// A client point of a window as a position in its widget (which spans the whole window).
QPoint WidgetPoint(HWND window, POINT client) {
    // ClientToScreen changes the point in place. Taking away the outer rectangle's corner then
    // leaves the border in the result: with the window at (100, 50) and its client area starting
    // at (102, 52), client point (5, 5) becomes screen (107, 57) and widget (7, 7).
    POINT screen = client;
    ClientToScreen(window, &screen);
    RECT outer{};
    GetWindowRect(window, &outer);
    return QPoint(screen.x - outer.left, screen.y - outer.top);
}

HWND List(HWND dialog) { return GetDlgItem(dialog, CEnvelopePickerDlg::kList); }

// Asks for the height of row 0 and stands for every row: the click helpers multiply it by the row
// number, so they need rows of one height and a list that is not scrolled.
int RowHeight(HWND dialog) { return static_cast<int>(SendMessageW(List(dialog), LB_GETITEMHEIGHT, 0, 0)); }

// A click on row `row`'s check box.
void ClickBox(HWND dialog, int row) {
    // The box is taken as a square at the left edge, as wide as the row is high. With a height of
    // 16, row 2 is clicked at (8, 40), the middle of its box.
    const int h = RowHeight(dialog);
    QTest::mouseClick(WidgetOf(List(dialog)), Qt::LeftButton, Qt::NoModifier,
                      WidgetPoint(List(dialog), POINT{h / 2, row * h + h / 2}));
}

// A click on row `row`'s text; with Ctrl it adds or removes the row from the selection.
void ClickRow(HWND dialog, int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // 30 pixels past the box column, so the click lands on the text and changes the selection, not
    // the tick.
    const int h = RowHeight(dialog);
    QTest::mouseClick(WidgetOf(List(dialog)), Qt::LeftButton, mods, WidgetPoint(List(dialog), POINT{h + 30, row * h + h / 2}));
}

void Click(HWND dialog, int id) { dialog_input::ClickEditDialogButton(dialog, id); }

COLORREF SwatchPixel(HWND dialog) {
    HWND swatch = GetDlgItem(dialog, CEnvelopePickerDlg::kSwatch);
    // Paints what is still pending first; otherwise the pixel could be read from before the last
    // colour change.
    UpdateWindow(swatch);
    HDC dc = GetDC(swatch);
    const COLORREF c = GetPixel(dc, 4, 4);
    ReleaseDC(swatch, dc);
    return c;
}

// Modal steps for the colour dialog: sets custom colour 3 and, when accepting, the colour.
vexil_test::ModalStep AnswerColourDialog(bool accept, COLORREF colour, QColor custom) {
    // Captures by copy, because the step runs later inside a modal loop, when this function's
    // arguments are gone. It returns false as long as no colour dialog is visible, and true once
    // it has answered one.
    return [=] {
        auto* dialog = vexil_test::visibleTopLevel<QColorDialog>();
        if (!dialog)
            return false;
        // Set before the branch, so a rejected dialog has a changed custom colour too; the tests
        // read it back at index 3.
        QColorDialog::setCustomColor(3, custom);
        if (accept) {
            // Takes the COLORREF apart from the low byte up: kGreen, 0x00FF00, gives red 0, green
            // 255, blue 0. When the dialog is to be rejected, the colour argument goes unused.
            dialog->setCurrentColor(QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                                           static_cast<int>((colour >> 16) & 0xFF)));
            // Queued, so the dialog closes from its own event loop after this step has returned,
            // not in the middle of it.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        } else {
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        }
        return true;
    };
}

// Queues steps for the next picker, each in its own turn of the loop; a step that opens the
// colour dialog is followed by the colour dialog's answer, which then runs inside it. `dlg`
// receives the picker's window.
void QueuePicker(HWND* dlg, std::vector<Step> steps,
                 std::vector<std::pair<std::size_t, vexil_test::ModalStep>> answers = {}) {
    // The first step finds the picker by its list control and stores the window through `dlg`. The
    // later steps read `*dlg` when they run, so the variable must outlive the modal run and not be
    // a temporary of the caller.
    std::vector<vexil_test::ModalStep> modal{[dlg] {
        *dlg = dialog_input::FindEditDialog(CEnvelopePickerDlg::kList);
        return *dlg != nullptr;
    }};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Keeps its own copy of the step, since `steps` is gone by the time the loop runs it. It
        // reports true whatever the step did, so a step has one turn and must not count on being
        // tried again.
        modal.push_back([dlg, step = steps[i]] {
            step(*dlg);
            return true;
        });
        // An answer is tied to the index of the step that opens the colour dialog. Four steps with
        // an answer after index 2 become: find the picker, 0, 1, 2, the answer, the wait for the
        // picker, 3.
        for (auto& [after, answer] : answers)
            if (after == i) {
                modal.push_back(answer);
                // The picker goes on once the colour dialog's loop has returned to it.
                modal.push_back([dlg] { return !vexil_test::visibleTopLevel<QColorDialog>() && IsWindowEnabled(*dlg); });
            }
    }
    // Has to happen before the picker is opened, because DoModal does not return until the picker
    // closes and these steps are what closes it.
    vexil_test::whenModal(std::move(modal));
}

// Runs the picker directly on records the fixture owns. A test calls Make for the rows, then Run,
// which queues the steps and blocks in DoModal; afterwards Shown and Armed tell what the picker
// wrote. Several runs may follow one Make, each starting from what the previous one left in the
// records.
class EnvelopePickerDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt reads the platform name when the application object is created, so this must come
        // before startApplication. The offscreen platform lets the tests run without a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void SetUp() override { app = std::make_unique<CBaseApp>(u"Vexil", u"4.0"); }
    void TearDown() override {
        // Windows a failed test left open are destroyed while the application object still exists.
        platform::ui::destroyThreadWindows();
        app.reset();
    }
    // Three parameters: shown/armed/colour as given.
    void Make(std::vector<std::tuple<BOOL, BOOL, COLORREF>> rows) {
        // Start from nothing, so a second Make in one test, as in the loop over the modes, does
        // not add to the earlier rows.
        records.clear();
        const char16_t* names[] = {u"Gain", u"Pan", u"Mix", u"Drive"};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            Record r;
            r.bShown = std::get<0>(rows[i]);
            r.bArmed = std::get<1>(rows[i]);
            r.crColor = std::get<2>(rows[i]);
            // The names repeat after four rows: a fifth would be called Gain again.
            r.strName = CString(names[i % 4]);
            records.push_back(r);
        }
        // The pointers are taken in a second loop, once `records` has its final size. Taken while
        // it was still growing, they would dangle as soon as push_back moved the elements.
        list.clear();
        for (Record& r : records)
            list.push_back(&r);
    }
    void Queue(std::vector<Step> steps, std::vector<std::pair<std::size_t, vexil_test::ModalStep>> answers = {}) {
        QueuePicker(&dlg, std::move(steps), std::move(answers));
    }
    LONG_PTR Run(int mode, std::vector<Step> steps,
                 std::vector<std::pair<std::size_t, vexil_test::ModalStep>> answers = {}) {
        // Queued first, since DoModal below blocks until one of these steps closes the picker.
        Queue(std::move(steps), std::move(answers));
        CEnvelopePickerDlg dialog(mode, &list, CString(u"Delay"), nullptr);
        // Lets a step question the dialog object itself, not just its window. The pointer is good
        // during DoModal and is cleared before the local dialog goes away.
        current = &dialog;
        const LONG_PTR result = dialog.DoModal();
        current = nullptr;
        return result;
    }
    std::vector<BOOL> Shown() const {
        std::vector<BOOL> out;
        for (const Record& r : records)
            out.push_back(r.bShown);
        return out;
    }
    std::vector<BOOL> Armed() const {
        std::vector<BOOL> out;
        for (const Record& r : records)
            out.push_back(r.bArmed);
        return out;
    }

    std::unique_ptr<CBaseApp> app;
    std::vector<Record> records;
    CEnvelopePickerDlg::ParamList list;
    CEnvelopePickerDlg* current = nullptr;
    HWND dlg = nullptr;
};

TEST_F(EnvelopePickerDlgTest, AnEmptyListOpensAndOkReadsNothing) {
    Make({});
    // Starts at -1, so the 0 expected below also proves that the step ran.
    int count = -1;
    std::u16string caption;
    EXPECT_EQ(Run(1, {[&](HWND d) {
                          count = static_cast<int>(SendMessageW(List(d), LB_GETCOUNT, 0, 0));
                          WCHAR text[32] = {};
                          GetWindowTextW(d, text, 32);
                          caption = text;
                          // A click where row 0 would be, to show that an empty list takes it
                          // without harm.
                          ClickBox(d, 0);
                      },
                      [&](HWND d) { Click(d, IDOK); }}),
              IDOK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(caption, u"Delay");
}

TEST_F(EnvelopePickerDlgTest, TicksReachTheModesFlagOnlyOnOk) {
    // Mode 1 works on bShown and mode 0 on bArmed. The rows start with different values in the two
    // flags, so a mode that read or wrote the wrong one would show.
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        // Each mode starts its checks from its own flag.
        Make({{TRUE, FALSE, 0}, {FALSE, TRUE, 0}, {FALSE, FALSE, 0}});
        std::vector<int> selected;
        // First run: two boxes ticked, the selection read in a later turn, then Cancel.
        EXPECT_EQ(Run(mode, {[&](HWND d) {
                                 ClickBox(d, 0);
                                 ClickBox(d, 2);
                             },
                             [&](HWND d) {
                                 // LB_GETSEL gives a positive number for a selected row and 0 for
                                 // an unselected one; the comparison turns that into 1 or 0.
                                 for (int i = 0; i < 3; ++i)
                                     selected.push_back(SendMessageW(List(d), LB_GETSEL, static_cast<WPARAM>(i), 0) > 0);
                                 Click(d, IDCANCEL);
                             }}),
                  IDCANCEL);
        EXPECT_EQ(selected, (std::vector<int>{0, 0, 0})) << "ticking selects nothing";
        EXPECT_EQ(Shown(), (std::vector<BOOL>{TRUE, FALSE, FALSE})) << "nothing written on Cancel";
        EXPECT_EQ(Armed(), (std::vector<BOOL>{FALSE, TRUE, FALSE}));

        // The same clicks again, on records the cancelled run left alone, so each click flips the
        // starting flag: in mode 1 {TRUE, FALSE, FALSE} becomes {FALSE, FALSE, TRUE}, in mode 0
        // {FALSE, TRUE, FALSE} becomes {TRUE, TRUE, TRUE}.
        EXPECT_EQ(Run(mode, {[&](HWND d) {
                                 ClickBox(d, 0);
                                 ClickBox(d, 2);
                             },
                             [&](HWND d) { Click(d, IDOK); }}),
                  IDOK);
        if (mode == 1) {
            EXPECT_EQ(Shown(), (std::vector<BOOL>{FALSE, FALSE, TRUE}));
            EXPECT_EQ(Armed(), (std::vector<BOOL>{FALSE, TRUE, FALSE})) << "the other flag is left alone";
        } else {
            EXPECT_EQ(Armed(), (std::vector<BOOL>{TRUE, TRUE, TRUE}));
            EXPECT_EQ(Shown(), (std::vector<BOOL>{TRUE, FALSE, FALSE}));
        }
    }
}

TEST_F(EnvelopePickerDlgTest, TickAllAndNoneArmEveryParameterInTheArmModeOnly) {
    Make({{FALSE, FALSE, 0}, {FALSE, TRUE, 0}, {TRUE, FALSE, 0}});
    std::vector<int> afterAll, afterNone;
    // Each click and the reading of its result are in different steps, so the records are looked
    // at while the picker is still open and before OK or Cancel could have written them.
    EXPECT_EQ(Run(0, {[&](HWND d) { Click(d, CEnvelopePickerDlg::kTickAll); },
                      [&](HWND d) {
                          for (int i = 0; i < 3; ++i)
                              afterAll.push_back(records[static_cast<std::size_t>(i)].bArmed);
                          Click(d, CEnvelopePickerDlg::kTickNone);
                      },
                      [&](HWND d) {
                          for (int i = 0; i < 3; ++i)
                              afterNone.push_back(records[static_cast<std::size_t>(i)].bArmed);
                          // Ticks one box after the flags were cleared; Cancel follows, so this
                          // tick must not show up in bArmed.
                          ClickBox(d, 1);
                      },
                      [&](HWND d) { Click(d, IDCANCEL); }}),
              IDCANCEL);
    EXPECT_EQ(afterAll, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(afterNone, (std::vector<int>{0, 0, 0}));
    // The buttons wrote at once; the later tick was only a check, dropped with Cancel.
    EXPECT_EQ(Armed(), (std::vector<BOOL>{FALSE, FALSE, FALSE}));

    // Both start as true, so the false expected below has to come from the step itself.
    bool tickAllShown = true, tickNoneShown = true;
    EXPECT_EQ(Run(1, {[&](HWND d) {
                          tickAllShown = IsWindowVisible(GetDlgItem(d, CEnvelopePickerDlg::kTickAll));
                          tickNoneShown = IsWindowVisible(GetDlgItem(d, CEnvelopePickerDlg::kTickNone));
                          Click(d, IDOK);
                      }}),
              IDOK);
    EXPECT_FALSE(tickAllShown);
    EXPECT_FALSE(tickNoneShown);
}

TEST_F(EnvelopePickerDlgTest, TheSwatchShowsTheSelectionsCommonColour) {
    Make({{TRUE, FALSE, kRed}, {FALSE, FALSE, kRed}, {TRUE, FALSE, kBlue}});
    std::vector<std::pair<COLORREF, COLORREF>> seen;  // current colour, swatch pixel
    // Notes the colour the dialog reports beside the one really painted, as the two must agree. It
    // uses `current`, so it works only as a step of a run.
    auto note = [&](HWND d) { seen.emplace_back(current->GetCurrentColor(), SwatchPixel(d)); };
    EXPECT_EQ(Run(1, {[&](HWND d) { ClickRow(d, 0); }, note, [&](HWND d) { ClickRow(d, 1, Qt::ControlModifier); },
                      note, [&](HWND d) { ClickRow(d, 2, Qt::ControlModifier); }, note,
                      [&](HWND d) {
                          // All three rows are selected by now, so a Ctrl click on each takes it
                          // out again and leaves the selection empty.
                          for (int row : {0, 1, 2})
                              ClickRow(d, row, Qt::ControlModifier);
                      },
                      note, [&](HWND d) { Click(d, IDOK); }}),
              IDOK);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], std::make_pair(kRed, kRed));
    EXPECT_EQ(seen[1], std::make_pair(kRed, kRed));
    EXPECT_EQ(seen[2], std::make_pair(face, face)) << "differing colours show the button face";
    EXPECT_EQ(seen[3], std::make_pair(COLORREF{0}, COLORREF{0})) << "nothing selected shows black";
}

TEST_F(EnvelopePickerDlgTest, AConfirmedColourGoesToTheSelectedEntriesTickedOrNot) {
    // Rows 0 and 2 get selected, one ticked and one not, and the ticked row 1 is left out. This
    // tells colouring by selection apart from colouring by tick.
    Make({{TRUE, FALSE, kRed}, {TRUE, FALSE, kRed}, {FALSE, FALSE, kBlue}});
    COLORREF swatch = 0;
    EXPECT_EQ(Run(1, {[&](HWND d) { ClickRow(d, 0); }, [&](HWND d) { ClickRow(d, 2, Qt::ControlModifier); },
                      [&](HWND d) { Click(d, CEnvelopePickerDlg::kChooseColour); },
                      [&](HWND d) {
                          // Runs after the colour dialog has closed and the picker is enabled
                          // again, so the swatch already had the chance to take the new colour.
                          swatch = SwatchPixel(d);
                          Click(d, IDCANCEL);
                      }},
                  {{2, AnswerColourDialog(true, kGreen, QColor(10, 20, 30))}}),
              IDCANCEL);
    EXPECT_EQ(swatch, kGreen);
    // Written at once, so even a cancelled picker has coloured them.
    EXPECT_EQ(records[0].crColor, kGreen);
    // Ticked but not selected, so it keeps its colour.
    EXPECT_EQ(records[1].crColor, kRed);
    EXPECT_EQ(records[2].crColor, kGreen);
    std::array<COLORREF, 16> custom{};
    // The size is given in bytes: 16 colours of 4 bytes are 64.
    LoadCustomColors(custom.data(), sizeof custom);
    // QColor(10, 20, 30) as a COLORREF: blue 30 is 0x1E, green 20 is 0x14 and red 10 is 0x0A, from
    // the high byte down.
    EXPECT_EQ(custom[3], COLORREF{0x1E140A});

    // A cancelled colour dialog changes no entry but still keeps the custom colours.
    EXPECT_EQ(Run(1, {[&](HWND d) { ClickRow(d, 1); },
                      [&](HWND d) { Click(d, CEnvelopePickerDlg::kChooseColour); }, [&](HWND d) { Click(d, IDOK); }},
                  {{1, AnswerColourDialog(false, kBlue, QColor(40, 50, 60))}}),
              IDOK);
    EXPECT_EQ(records[1].crColor, kRed);
    LoadCustomColors(custom.data(), sizeof custom);
    // The custom colour of the rejected dialog, (40, 50, 60), has replaced the one saved by the
    // first run.
    EXPECT_EQ(custom[3], COLORREF{0x3C3228});

    // With nothing selected a confirmed colour changes no entry, but the swatch shows it.
    EXPECT_EQ(Run(1,
                  {[&](HWND d) { Click(d, CEnvelopePickerDlg::kChooseColour); },
                   [&](HWND d) {
                       swatch = SwatchPixel(d);
                       Click(d, IDOK);
                   }},
                  {{0, AnswerColourDialog(true, kBlue, QColor(0, 0, 0))}}),
              IDOK);
    EXPECT_EQ(swatch, kBlue);
    // Still the colours of the earlier runs, since all three work on the same records.
    EXPECT_EQ(records[0].crColor, kGreen);
    EXPECT_EQ(records[1].crColor, kRed);
}

TEST_F(EnvelopePickerDlgTest, InTheArmModeOnlyParametersWithAnEnvelopeTakeAColour) {
    // Row 0 is armed but has bShown cleared, row 1 the other way round; in this mode it is bShown
    // that decides whether a row can take a colour.
    Make({{FALSE, TRUE, kRed}, {TRUE, FALSE, kBlue}});
    std::vector<BOOL> enabled;
    auto note = [&](HWND d) { enabled.push_back(IsWindowEnabled(GetDlgItem(d, CEnvelopePickerDlg::kChooseColour))); };
    EXPECT_EQ(Run(0, {note, [&](HWND d) { ClickRow(d, 0); }, note, [&](HWND d) { ClickRow(d, 1, Qt::ControlModifier); },
                      note, [&](HWND d) { Click(d, IDOK); }}),
              IDOK);
    // Nothing selected, then row 0 alone, then rows 0 and 1: one selected row that can take a
    // colour is enough to enable the button.
    EXPECT_EQ(enabled, (std::vector<BOOL>{FALSE, FALSE, TRUE}));
}

TEST_F(EnvelopePickerDlgTest, TheEffectsBinServiceHandsTicksAndColoursBackOnOkOnly) {
    std::vector<EnvelopePickerEntry> entries(2);
    entries[0].name = u"Gain";
    entries[0].shown = TRUE;
    // The entry carries its colour as a signed 32-bit attribute, hence the casts here and in the
    // checks.
    entries[0].streamAttribute = static_cast<std::int32_t>(kRed);
    entries[1].name = u"Pan";
    entries[1].shown = FALSE;
    entries[1].streamAttribute = static_cast<std::int32_t>(kBlue);
    CEnvelopePickerService service;
    // Queue and not Run, because the service creates the dialog itself. Both boxes are clicked,
    // but the row needs a click of its own, since ticking does not select and the colour goes to
    // the selection.
    Queue({[&](HWND d) {
               ClickBox(d, 0);
               ClickBox(d, 1);
               ClickRow(d, 1);
           },
           [&](HWND d) { Click(d, CEnvelopePickerDlg::kChooseColour); }, [&](HWND d) { Click(d, IDCANCEL); }},
          {{1, AnswerColourDialog(true, kGreen, QColor(1, 2, 3))}});
    EXPECT_FALSE(service.RunEnvelopePicker(nullptr, &entries));
    // The picker colours its records at once even when it is cancelled, so unchanged entries show
    // that the service copies back only after OK.
    EXPECT_EQ(entries[0].shown, TRUE);
    EXPECT_EQ(entries[1].streamAttribute, static_cast<std::int32_t>(kBlue));

    // The same steps ending in OK. Both ticks flip, Gain to FALSE and Pan to TRUE, while the
    // colour reaches Pan alone, the selected row.
    Queue({[&](HWND d) {
               ClickBox(d, 0);
               ClickBox(d, 1);
               ClickRow(d, 1);
           },
           [&](HWND d) { Click(d, CEnvelopePickerDlg::kChooseColour); }, [&](HWND d) { Click(d, IDOK); }},
          {{1, AnswerColourDialog(true, kGreen, QColor(1, 2, 3))}});
    EXPECT_TRUE(service.RunEnvelopePicker(nullptr, &entries));
    EXPECT_EQ(entries[0].shown, FALSE);
    EXPECT_EQ(entries[1].shown, TRUE);
    EXPECT_EQ(entries[0].streamAttribute, static_cast<std::int32_t>(kRed));
    EXPECT_EQ(entries[1].streamAttribute, static_cast<std::int32_t>(kGreen));
}

// The effects bin's choose-envelopes command with the picker the program registers: a track's
// plug-in of three connected parameters, Gain (shown) and Pan (hidden) with envelopes that hold
// data, Mix (shown) without one.
class ChoosePlugInEnvelopesTest : public vexil_test::JournalFixture {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    // Done in the constructor, so the factory knows the automation document before any SetUp code
    // runs.
    ChoosePlugInEnvelopesTest() { factory.defaultAutomationDoc = &automation; }
    void SetUp() override {
        JournalFixture::SetUp();
        app = std::make_unique<CBaseApp>(u"Vexil", u"4.0");
        // Registers the picker the command will call. It is a member of this fixture, so TearDown
        // takes it out again before it can be destroyed.
        SetEnvelopePicker(&service);
        plugIn = platform::com::MakeComObject<envelopes_test::ParamPlugIn>();
        chain.plugIn = plugIn;
        for (std::uint32_t index = 0; index < 3; ++index) {
            connections.push_back(vexil_test::FakeParamConnection::Make(
                platform::com::guidOf("5B3E8D21-0000-4C7A-9E1F-2D3C4B5A6978"), CONNTYPE_AUDIO));
            // All connections are made from one identifier; the index in Data2 gives each its own.
            connections.back()->id.Data2 = static_cast<std::uint16_t>(index);
            automation.connectionsByParameter[index] = connections.back().Get();
        }
        // Pan starts hidden, so clicking its box must show it while the same click on Gain hides
        // Gain.
        connections[1]->envelopeHidden = true;
        // Mix gets no envelope; it has a tick to hand back but no colour.
        gainEnvelope = Envelope(0, kRed);
        panEnvelope = Envelope(1, kBlue);
    }
    void TearDown() override {
        SetEnvelopePicker(nullptr);
        platform::ui::destroyThreadWindows();
        app.reset();
        JournalFixture::TearDown();
        // The project goes while the automation document it uses still exists.
        if (seq)
            CSeq::Destroy(seq);
        seq = nullptr;
    }
    // An envelope of the parameter on track 3, holding one event.
    CStream* Envelope(std::uint32_t index, COLORREF colour) {
        // Track 3 is also the container number given to SetEnvelopeTarget and to the command in
        // ClickThrough; the three must agree for the envelope to be found.
        CStream* stream = CStream::CreateStream(Track(3), 0, CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        EXPECT_EQ(stream->SetEnvelopeTarget(CONTAINER_TRACK, 3, GUID_NULL, kPlugInParameterType, index,
                                            CATEGORY_PLUGIN, envelopes_test::kPlugInClass, false),
                  S_OK);
        EXPECT_TRUE(stream->InsertEventAt(0, vexil_test::NoteAt(0)));
        stream->SetDataAttribute(static_cast<std::int32_t>(colour));
        return stream;
    }
    std::vector<bool> Hidden() const {
        std::vector<bool> out;
        for (const auto& connection : connections)
            out.push_back(connection->envelopeHidden);
        return out;
    }
    // The picker's rows as it lists them; then Gain's box and Pan's box clicked, and Pan
    // selected and coloured green through the colour dialog; then `close` clicked.
    void ClickThrough(int close) {
        // Appends to `rows` without clearing it, so a test should call this once. The command
        // comes last, as it blocks until the queued steps have closed the picker.
        QueuePicker(&dlg,
                    {[this](HWND d) {
                         const int count = static_cast<int>(SendMessageW(List(d), LB_GETCOUNT, 0, 0));
                         for (int row = 0; row < count; ++row) {
                             // LB_GETTEXT copies the whole text without asking for the buffer's
                             // size, so the parameter names must stay under 32 characters.
                             WCHAR text[32] = {};
                             SendMessageW(List(d), LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
                             rows.emplace_back(text);
                         }
                         ClickBox(d, 0);
                         ClickBox(d, 1);
                         ClickRow(d, 1);
                     },
                     [](HWND d) { Click(d, CEnvelopePickerDlg::kChooseColour); }, [close](HWND d) { Click(d, close); }},
                    {{1, AnswerColourDialog(true, kGreen, QColor(1, 2, 3))}});
        ChoosePlugInEnvelopes(&document, CONTAINER_TRACK, 3, &chain, 0);
    }

    // Declared before the connections, plug-in and chain, so these are released first and the
    // automation document is still there when they go.
    vexil_test::FakeAutomationDocument automation;
    std::vector<platform::com::ComPtr<vexil_test::FakeParamConnection>> connections;
    platform::com::ComPtr<envelopes_test::ParamPlugIn> plugIn;
    envelopes_test::OneSlotChain chain;
    CStream* gainEnvelope = nullptr;
    CStream* panEnvelope = nullptr;
    CEnvelopePickerService service;
    std::unique_ptr<CBaseApp> app;
    HWND dlg = nullptr;
    std::vector<std::u16string> rows;
};

TEST_F(ChoosePlugInEnvelopesTest, OkGivesEachConnectionItsTickAndTheEnvelopeItsColour) {
    ClickThrough(IDOK);
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"Gain", u"Pan", u"Mix"}));
    // Gain's tick cleared and Pan's set: the boxes opened on the connections' states.
    EXPECT_EQ(Hidden(), (std::vector<bool>{true, false, false}));
    // Mix is told as well, although its tick never changed: the command passes every connection
    // its state, once.
    for (std::size_t i = 0; i < connections.size(); ++i)
        EXPECT_EQ(connections[i]->callsOf("SetEnvelopeShown").size(), 1u) << i;
    EXPECT_EQ(panEnvelope->GetDataAttribute(), static_cast<std::int32_t>(kGreen));
    EXPECT_EQ(gainEnvelope->GetDataAttribute(), static_cast<std::int32_t>(kRed));
    // The comparison also fixes the order: the exchange of track 3 is announced before the change
    // of shown envelopes.
    EXPECT_EQ(document.notices, (std::vector<vexil_test::FakeProjectDocument::Notice>{
                                    {IProjectDocument::kHintTrackExchanged, 3},
                                    {IProjectDocument::kHintEnvelopesShown, -1}}));
}

TEST_F(ChoosePlugInEnvelopesTest, CancelLeavesEveryConnectionAndEnvelopeAsTheyWere) {
    ClickThrough(IDCANCEL);
    // Three rows prove that the picker opened and the steps ran, so the unchanged state below is
    // not the result of a command that did nothing.
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(Hidden(), (std::vector<bool>{false, true, false}));
    for (std::size_t i = 0; i < connections.size(); ++i)
        EXPECT_TRUE(connections[i]->callsOf("SetEnvelopeShown").empty()) << i;
    EXPECT_EQ(panEnvelope->GetDataAttribute(), static_cast<std::int32_t>(kBlue)) << "the colour was the dialog's only";
    EXPECT_TRUE(document.notices.empty());
}

}  // namespace

// Options > Project and Options > Metronome in the program's main window, reached with real
// mouse and key input: the project options sheet shows the project's clock, timebase, SMPTE
// format and offset, synchronisation output, MIDI output and metronome settings, and OK writes
// them back in order (asking before SMPTE-locked markers move); Cancel leaves the project alone.
// Over the running engine, what the sync and metronome pages store is heard at loopback ports
// during playback.
#include <QAbstractItemView>
#include <QComboBox>
#include <QMessageBox>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <functional>
#include <future>
#include <optional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_layer.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/file_sys.h"
#include "midi/click/metronome_audio.h"
#include "audio/graph/surround_config.h"
#include "foundation/settings/reg_key.h"
#include "interfaces/automation.h"
#include "interfaces/topology_manager.h"
#include "model/project/metronome.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/time/marker_map.h"
#include "model/time/tempo_map.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "tests/platform/com/temp_folder.h"
#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_selection.h"
#include "model/seq/seq_services.h"
#include "platform/midi/devices.h"
#include "tests/midi/click_fakes.h"
#include "tests/support/fake_clock_neighbours.h"
#include "midi/engine/seq_engine.h"
#include "midi/engine/transport_control.h"
#include "midi/engine_state.h"
#include "model/clock/timer_manager.h"
#include "platform/com/class_registry.h"
#include "platform/com/persist.h"
#include "platform/system/clock.h"
#include "platform/system/dynlib.h"
#include "tests/support/fake_aud_engine.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/ui/dialogs/edit_menu_window.h"
#include "ui/commands/project_switch_rows.h"
#include "ui/dialogs/options/clock_prop_page.h"
#include "ui/dialogs/options/metro_prop_page.h"
#include "ui/dialogs/options/midi_out_prop_page.h"
#include "ui/dialogs/options/project_options_sheet.h"
#include "ui/dialogs/options/surround_prop_page.h"
#include "ui/dialogs/options/sync_prop_page.h"
#include "ui/framework/dialogs/gen_property_sheet.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace {

using doc_window_test::ClickEditDialogButton;
using doc_window_test::TypeIntoEditDialog;

// OpenProjectOptions hands the first two to ClickMenu on every call and one of the last two as the
// item, so these positions have to agree with the Options menu as it is built.
constexpr int kOptionsMenu = 4, kOptionsItems = 19, kMetronomeItem = 10, kProjectItem = 17;

// MFC gives the tab control of a property sheet this fixed id, so the sheet's handle is enough to
// find it.
HWND Tab(HWND sheet) { return GetDlgItem(sheet, AFX_IDC_TAB_CONTROL); }
// The index counts from 0, so it can be compared directly with options::kClockPage and the other
// page constants. With no tab selected the message answers -1.
int ActiveTab(HWND sheet) { return static_cast<int>(SendMessageW(Tab(sheet), TCM_GETCURSEL, 0, 0)); }
// Asks the tab control where the tab lies and clicks the middle of it with the mouse.
// TCM_SETCURSEL would move the selection without sending the page-change notifications that a
// user's click causes.
void ClickTab(HWND sheet, int index) {
    const HWND tab = Tab(sheet);
    RECT r{};
    SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    QTest::mouseClick(platform::ui::qt::widgetOf(tab), Qt::LeftButton, Qt::NoModifier,
                      QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}
// A third, undetermined state of the box counts as not checked, because the answer is compared
// with BST_CHECKED and not with zero.
bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
bool Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
// Answers CB_ERR, which is -1, when nothing is selected. That is why the tests start their result
// variables at -2: a step that did not run can then be told from an empty selection.
LRESULT ComboSelection(HWND page, int id) { return SendMessageW(GetDlgItem(page, id), CB_GETCURSEL, 0, 0); }
int ComboCount(HWND page, int id) { return static_cast<int>(SendMessageW(GetDlgItem(page, id), CB_GETCOUNT, 0, 0)); }
// CB_GETLBTEXT takes no buffer size, so an item has to fit 127 characters and the terminator. An
// item number of -1, from a list with no selection, leaves the text empty.
std::u16string ComboItem(HWND page, int id, int item) {
    WCHAR text[128] = {};
    SendMessageW(GetDlgItem(page, id), CB_GETLBTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text));
    return text;
}
// A click that opens the drop-down list of the combo box.
void OpenCombo(HWND page, int id) {
    // The click lands 6 pixels from the left edge, which opens a list whose text cannot be edited.
    // The editable preset box is opened at its arrow instead, in the preset test below.
    QWidget* window = platform::ui::qt::widgetOf(GetDlgItem(page, id));
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(6, window->height() / 2));
}
// A click on the item of the combo box's open list; false while the list is not open.
bool ClickComboItem(HWND page, int id, int item) {
    // The control's widget holds the Qt combo box as a child, and the drop-down list belongs to
    // that child. Each pointer is tested because the control may not exist yet when a step first
    // tries.
    QWidget* window = platform::ui::qt::widgetOf(GetDlgItem(page, id));
    auto* box = window ? window->findChild<QComboBox*>() : nullptr;
    // False here makes the step that called this report that it is not done yet, so the item is
    // not clicked before the list has appeared.
    if (!box || !box->view()->isVisible())
        return false;
    // visualRect gives a rectangle in the coordinates of the view's viewport, so the click has to
    // go to the viewport and not to the view itself. The item number is the zero-based row.
    QAbstractItemView* list = box->view();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(item, 0)).center());
    return true;
}

// A step that answers the message box the sheet shows with the button, keeping its text.
vexil_test::ModalStep AnswerBox(QMessageBox::StandardButton button, std::u16string* text) {
    // The step holds the pointer to the text and writes through it later, while the sheet runs, so
    // the string has to outlive OpenProjectOptions. A box without the wanted button is left alone
    // and the step stays undone.
    return [button, text] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box || !box->button(button))
            return false;
        *text = box->text().toStdU16String();
        // The click ends the box, so its text has to be copied before this.
        box->button(button)->click();
        return true;
    };
}

// The visible page of the open sheet holding the control.
HWND PageWith(int control) { return dialog_input::FindVisiblePageWith(control); }
// The sheet that holds the page.
HWND SheetOf(HWND page) { return page ? GetParent(page) : nullptr; }

// Base of the option tests. A test describes a whole run of the modal sheet as a list of steps,
// hands the list to OpenProjectOptions, and looks at the project once that returns. A step answers
// false until the page or box it waits for is visible, which keeps the list in step with page
// changes without timed waits.
class ProjectOptionsWindowTest : public edit_menu_test::EditMenuWindowTest {
protected:
    void SetUp() override {
        EditMenuWindowTest::SetUp();
        // A failed ASSERT inside the base set-up leaves just that function, so without this check
        // the set-up would go on with a document that may not exist.
        if (HasFatalFailure())
            return;
        // The remembered page outlives a run of the sheet, and so a test as well. Starting from 0
        // makes the opened page independent of the test that ran before.
        options::SetProjectOptionsLastPage(0);
        // The click folder starts empty. The metronome page has files to list only after a test
        // has called WriteClick.
        SetClickSoundFolder(CString(platform::text::fromUtf8(clicks_.path().string()).c_str()));
    }
    void TearDown() override {
        // The folder setting is cleared here because the temporary folder goes away when the
        // fixture is destroyed, right after the tear-down.
        SetClickSoundFolder(CString());
        options::SetProjectOptionsLastPage(0);
        // A test that stops on a failure while the transport counts as playing would otherwise
        // leave the options items disabled for the tests after it.
        shell::SetTransportPlaying(FALSE);
        EditMenuWindowTest::TearDown();
    }

    CSeq* Seq() { return doc_->GetSeq(); }
    CTempoMap* Tempo() { return Seq()->GetTempoMap(); }

    // A step that acts on the sheet's visible page holding `control`, once it shows.
    static vexil_test::ModalStep OnPage(int control, std::function<void(HWND)> act) {
        // The action is kept by value, but the lambdas that tests pass in mostly capture their
        // locals by reference. Those locals have to stay alive until the sheet has closed, which
        // holds because OpenProjectOptions is called in the same scope.
        return [control, act = std::move(act)] {
            const HWND page = PageWith(control);
            if (!page)
                return false;
            // The action may press OK or Cancel and so end the sheet, so the page handle is not
            // used after it.
            act(page);
            return true;
        };
    }
    // Steps that choose the item of a combo box of the page holding it.
    static std::vector<vexil_test::ModalStep> ChooseInCombo(int combo, int item) {
        // Opening the list and clicking in it are two steps because the list may not be visible
        // directly after the first click. The second step is tried until ClickComboItem finds it
        // open.
        return {OnPage(combo, [combo](HWND page) { OpenCombo(page, combo); }),
                [combo, item] {
                    // The page is looked up again here instead of being kept from the first step,
                    // so this step stands alone and fails softly if the page is not visible.
                    const HWND page = PageWith(combo);
                    return page && ClickComboItem(page, combo, item);
                }};
    }
    // A step that clicks a button of the page holding it.
    static vexil_test::ModalStep Click(int button) {
        // The button's id both finds the page and names the target, so a click meant for a page
        // that is not in front yet waits for that page.
        return OnPage(button, [button](HWND page) { ClickEditDialogButton(page, button); });
    }
    static vexil_test::ModalStep Type(int field, const QString& text) {
        return OnPage(field, [field, text](HWND page) { TypeIntoEditDialog(page, field, text); });
    }
    // Joins runs of steps.
    static std::vector<vexil_test::ModalStep> Steps(std::initializer_list<std::vector<vexil_test::ModalStep>> runs) {
        // The elements of an initializer list are constant, so the steps are copied and not moved.
        // The order within a run and between runs is the order in which the sheet is driven.
        std::vector<vexil_test::ModalStep> all;
        for (const auto& run : runs)
            for (const auto& step : run)
                all.push_back(step);
        return all;
    }
    // A step that clicks the sheet's button (OK or Cancel) from the page holding `control`.
    static vexil_test::ModalStep Press(int control, int button) {
        // OK and Cancel belong to the sheet and not to the page, so the click goes to the page's
        // parent. The control has to lie on the page in front at that moment. Naming one from a
        // page that was left earlier makes the step wait for a page that will not show.
        return OnPage(control, [button](HWND page) { ClickEditDialogButton(SheetOf(page), button); });
    }
    // A step that opens the sheet's page at `index` from the page holding `control`.
    static vexil_test::ModalStep ToPage(int control, int index) {
        // The control names the page being left, not the one being opened. The step after this one
        // has to name a control of the new page, and so waits until the change is done.
        return OnPage(control, [index](HWND page) { ClickTab(SheetOf(page), index); });
    }
    // Options > Project (or Metronome); `steps` answer the sheet. Options > Project opens the
    // page the last such run closed on; `fromClockPage` makes that the clock page first.
    void OpenProjectOptions(std::vector<vexil_test::ModalStep> steps, int item = kProjectItem, bool fromClockPage = true) {
        // Most tests start with a step for the clock page, and this makes sure that it is the page
        // in front. The test of the remembered page passes false, since setting it here would
        // overwrite the value it looks for.
        if (fromClockPage)
            options::SetProjectOptionsLastPage(options::kClockPage);
        // The steps have to close the sheet themselves, with OK or Cancel as the last step or with
        // the answer to a question that OK raised. The callers read the project as soon as this
        // returns.
        ClickMenu(kOptionsMenu, kOptionsItems, item, {}, std::move(steps));
    }
    // The project's offset shown as h:m:s:f.
    std::u16string OffsetText() {
        CPropFrames frames(doc_, Tempo()->GetSmpteOffset(), 0, 0x7FFFFFFF, TRUE);
        CString text;
        frames.Format(text);
        return text.str();
    }
    // An SMPTE-locked marker keeps its time in frames, so at 25 frames a second 25 * 60 stands for
    // one minute. The ASSERT leaves just this helper on failure, and that is why the tests call it
    // inside ASSERT_NO_FATAL_FAILURE.
    void AddSmpteMarker(std::int32_t frames) {
        CMarker marker;
        marker.kind = CMarker::kSmpteLocked;
        marker.time = frames;
        marker.name = u"Hit";
        ASSERT_EQ(Seq()->GetMarkerMap()->AddMarker(marker), 1);
    }
    // Uses the first marker without a null test, so a marker has to have been added before. The
    // unit follows the marker's kind: frames for an SMPTE-locked one, ticks times 65536 for a
    // musical one.
    std::int64_t FirstMarkerTime() { return Seq()->GetMarkerMap()->GetMarker(0)->time; }
    // The file holds four bytes and no sound. That is enough for the page, which is tested for the
    // names it lists and not for what the files play.
    void WriteClick(const char* name) { std::ofstream(clicks_.path() / name) << "RIFF"; }

    vexil_test::TempFolder clicks_;
};

TEST(ProjectTimebaseTable, LooksUpTimebasesAndIndicesWith120ForAnythingElse) {
    struct Case {
        std::int32_t timebase;
        int index;
    };
    // 100, 264 and 0 are not in the table and give 3, the index of 120. An index of 3 therefore
    // does not prove that the timebase is 120, and the next test builds on that.
    for (const Case c : {Case{48, 0}, Case{120, 3}, Case{384, 10}, Case{960, 14}, Case{100, 3}, Case{264, 3}, Case{0, 3}})
        EXPECT_EQ(TimebaseToIndex(c.timebase), c.index) << c.timebase;
    // Going from index to timebase and back for the indices 0 to 14 shows that no two entries
    // share a timebase and that both functions use the same order.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(TimebaseToIndex(IndexToTimebase(i)), i);
    // These are the two indices directly outside 0 to 14.
    EXPECT_EQ(IndexToTimebase(-1), 120);
    EXPECT_EQ(IndexToTimebase(15), 120);
}

// 264 has no button of its own, so the page shows index 3, which reads as 120. The untouched OK
// finds index 3 on both sides and writes nothing. Comparing 120 with 264 would see a change and
// silently replace the project's timebase.
TEST_F(ProjectOptionsWindowTest, ATimebaseOutsideTheTableShowsIndexThreeAndAnUntouchedOkKeepsIt) {
    // The time server takes multiples of 24 from 48 to 960; 264 is one the table lacks.
    ASSERT_EQ(Seq()->SetTimebase(264), S_OK);
    bool shows120 = false;
    int checked = 0;
    OpenProjectOptions({OnPage(CClockPropPage::kOffset,
                               [&](HWND page) {
                                   shows120 = Checked(page, CClockPropPage::kTimebaseFirst + 3);
                                   // The count shows that the fallback button is checked alone.
                                   // Looking just at button 3 would miss a second one checked
                                   // beside it.
                                   for (int i = 0; i < 15; ++i)
                                       checked += Checked(page, CClockPropPage::kTimebaseFirst + i) ? 1 : 0;
                               }),
                        Press(CClockPropPage::kOffset, IDOK)});
    EXPECT_TRUE(shows120);
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(Seq()->GetTimebase(), 264) << "the sheet compares indices, not timebases";

    // Choosing 480 stores it and tells the views with the new and old timebases.
    view_.hints.clear();
    // Index 11 is 480, the entry after 384 at index 10. The hints were emptied before this run, so
    // the one looked for below comes from this change.
    OpenProjectOptions({Click(CClockPropPage::kTimebaseFirst + 11), Press(CClockPropPage::kOffset, IDOK)});
    EXPECT_EQ(Seq()->GetTimebase(), 480);
    // The hint is searched for among the others because OK may tell the views about more than the
    // timebase.
    EXPECT_NE(std::find(view_.hints.begin(), view_.hints.end(), options::kHintTimebase), view_.hints.end());
}

TEST_F(ProjectOptionsWindowTest, TheSmpteFormatIsOneValueAndTheLastPageLeftDecidesIt) {
    // The project starts at a format that none of the choices below picks, so whatever is stored
    // at the end came from the sheet.
    Tempo()->SetSmpteFormat(CTempoMap::kSmpte30);
    LRESULT shownOnSync = -2;
    // 25 on the clock page shows on the sync page; 24 chosen there is stored.
    OpenProjectOptions(Steps({{Click(CClockPropPage::kFormatFirst + 1), ToPage(CClockPropPage::kOffset, options::kSyncPage),
                               OnPage(CSyncPropPage::kFormat,
                                      [&](HWND page) { shownOnSync = ComboSelection(page, CSyncPropPage::kFormat); }),
                               Click(CSyncPropPage::kSendMtc)},
                              ChooseInCombo(CSyncPropPage::kFormat, CTempoMap::kSmpte24),
                              {Press(CSyncPropPage::kFormat, IDOK)}}));
    // The rows of the sync page's list stand in the order of the CTempoMap values, so a format
    // value serves as row number and can be compared with the selection directly. The value was
    // read before time code was ticked: the disabled list already shows the new format.
    EXPECT_EQ(shownOnSync, CTempoMap::kSmpte25);
    EXPECT_EQ(Tempo()->GetSmpteFormat(), static_cast<std::uint32_t>(CTempoMap::kSmpte24));

    // The other way round: 25 chosen on the sync page is shown on the clock page, and a later
    // choice there (29.97 drop) wins over what the sync page still shows.
    bool clockShows25 = false;
    // The OK of the run above stored time code as on, so the format list is enabled here without
    // another click on its box. The run ends on the clock page, whose choice then counts as the
    // later one.
    OpenProjectOptions(Steps({{ToPage(CClockPropPage::kOffset, options::kSyncPage)},
                              ChooseInCombo(CSyncPropPage::kFormat, CTempoMap::kSmpte25),
                              {ToPage(CSyncPropPage::kFormat, options::kClockPage),
                               OnPage(CClockPropPage::kOffset,
                                      [&](HWND page) { clockShows25 = Checked(page, CClockPropPage::kFormatFirst + 1); }),
                               Click(CClockPropPage::kFormatFirst + 4), Press(CClockPropPage::kOffset, IDOK)}}));
    // The flag is read before the click on 29.97 drop, so it shows that the choice on the sync
    // page arrived and not the one that replaced it.
    EXPECT_TRUE(clockShows25);
    EXPECT_EQ(Tempo()->GetSmpteFormat(), static_cast<std::uint32_t>(CTempoMap::kSmpte2997Drop));
}

TEST_F(ProjectOptionsWindowTest, AFormatChangeKeepsTheOffsetsClockTimeAndMovesSmpteMarkersWithoutAsking) {
    Tempo()->SetSmpteFormat(CTempoMap::kSmpte30);
    // Ten minutes at 30 frames a second are 18000 frames. The marker added below stands at 36000
    // frames, or twenty minutes, so it lies well past the offset.
    Tempo()->SetSmpteOffset(Tempo()->HmsfToFrames(0, 10, 0, 0, false));
    const std::u16string before = OffsetText();
    ASSERT_NO_FATAL_FAILURE(AddSmpteMarker(30 * 60 * 20));
    const std::int64_t markerBefore = FirstMarkerTime();
    OpenProjectOptions({OnPage(CClockPropPage::kOffset,
                               [](HWND page) { ClickEditDialogButton(page, CClockPropPage::kFormatFirst + 5); }),
                        Press(CClockPropPage::kOffset, IDOK)});
    // The steps above hold no answer for a message box, so a question asked on the way would not
    // be answered by them and could still be standing here.
    EXPECT_EQ(vexil_test::visibleTopLevel<QMessageBox>(), nullptr);
    EXPECT_EQ(Tempo()->GetSmpteFormat(), static_cast<std::uint32_t>(CTempoMap::kSmpte2997));
    EXPECT_EQ(OffsetText(), before) << "hours, minutes, seconds and frames stay";
    // The frame count is worked out again after the change, because HmsfToFrames belongs to the
    // tempo map that now has the new format.
    EXPECT_EQ(Tempo()->GetSmpteOffset(), Tempo()->HmsfToFrames(0, 10, 0, 0, false));
    EXPECT_NE(FirstMarkerTime(), markerBefore) << "the SMPTE-locked marker is re-expressed at the new rate";
}

// The marker stands at 1500 frames, one minute at 25 frames a second. An offset of 12 frames stays
// before it and one of two minutes, 3000 frames, goes past it, and the two situations ask
// different questions. Cancel gives up the offset alone, while the rest of the sheet is still
// written.
TEST_F(ProjectOptionsWindowTest, AnOffsetChangeAsksAtTheFirstSmpteMarkerAndCancelKeepsOnlyTheOffset) {
    Tempo()->SetSmpteFormat(CTempoMap::kSmpte25);
    Tempo()->SetSmpteOffset(0);
    ASSERT_NO_FATAL_FAILURE(AddSmpteMarker(25 * 60));
    struct Case {
        const char* name;
        // 0 does not mean that the offset stays at zero: it stands for the twelve frames typed in
        // that case.
        std::int32_t minutes;  // the offset typed
        QMessageBox::StandardButton answer;
        // The string resource of the question expected. Comparing the text shows which of the two
        // questions came, since both can be answered with Cancel.
        unsigned text;
        bool offsetSet;
    };
    // The two cases that end in Cancel leave the offset at zero, and the other two store it. The
    // box about moving markers is answered with No and the one about passing a marker with OK.
    const Case cases[] = {
        {"past the marker, Cancel", 2, QMessageBox::Cancel, options::kOffsetPastMarker, false},
        {"before the marker, Cancel", 0, QMessageBox::Cancel, options::kOffsetMovesMarkers, false},
        {"before the marker, No", 0, QMessageBox::No, options::kOffsetMovesMarkers, true},
        {"past the marker, OK", 2, QMessageBox::Ok, options::kOffsetPastMarker, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one project, so the offset and the timebase go back to their starting
        // values first. Without that, the second typed value could equal the stored one and no
        // question would come.
        Tempo()->SetSmpteOffset(0);
        ASSERT_EQ(Seq()->SetTimebase(960), S_OK);
        // Read after the two resets, so that whatever they do to the marker is not taken for an
        // effect of the sheet.
        const std::int64_t markerBefore = FirstMarkerTime();
        // Half a second: twelve frames past zero, or two minutes past it.
        const std::u16string typed = c.minutes ? u"00:02:00:00" : u"00:00:00:12";
        std::u16string asked;
        // The timebase is changed in the same run as the offset. It is what shows below that
        // Cancel in the question drops the offset and does not stop the rest of OK. The question
        // comes after OK, so its answer is the last step.
        OpenProjectOptions({OnPage(CClockPropPage::kOffset,
                                   [&](HWND page) {
                                       TypeIntoEditDialog(page, CClockPropPage::kOffset, QString::fromStdU16String(typed));
                                       ClickEditDialogButton(page, CClockPropPage::kTimebaseFirst + 11);
                                   }),
                            Press(CClockPropPage::kOffset, IDOK), AnswerBox(c.answer, &asked)});
        // 12 is less than 1500 and gives the text about moving markers, while 3000 is more and
        // gives the one about the offset lying past a marker.
        EXPECT_EQ(asked, LoadResString(c.text));
        const std::int32_t expected = c.minutes ? 25 * 120 : 12;
        EXPECT_EQ(Tempo()->GetSmpteOffset(), c.offsetSet ? expected : 0);
        EXPECT_EQ(Seq()->GetTimebase(), 480) << "the steps after the question still apply";
        // No is the answer that sets the offset and leaves the markers, so it is the case where
        // the time is compared.
        if (c.answer == QMessageBox::No)
            EXPECT_EQ(FirstMarkerTime(), markerBefore) << "No keeps the markers where they were";
    }
}

TEST_F(ProjectOptionsWindowTest, AnOffsetChangeWithoutSmpteMarkersAsksNothing) {
    Tempo()->SetSmpteFormat(CTempoMap::kSmpte25);
    Tempo()->SetSmpteOffset(0);
    CMarker musical;
    // The marker's kind is left at its default, and its time is in ticks with 16 fraction bits:
    // tick 960. A marker that is not locked to SMPTE time has nothing to lose by a new offset, so
    // no step answers a question here.
    musical.time = 960LL * 65536;
    ASSERT_EQ(Seq()->GetMarkerMap()->AddMarker(musical), 1);
    OpenProjectOptions({OnPage(CClockPropPage::kOffset,
                               [](HWND page) {
                                   TypeIntoEditDialog(page, CClockPropPage::kOffset, QStringLiteral("00:00:01:00"));
                               }),
                        Press(CClockPropPage::kOffset, IDOK)});
    // One second at 25 frames a second.
    EXPECT_EQ(Tempo()->GetSmpteOffset(), 25);
    EXPECT_EQ(FirstMarkerTime(), 960LL * 65536);
}

TEST_F(ProjectOptionsWindowTest, TheClockSourceAndTheSyncAndMidiOutputValuesReachTheOutputSettings) {
    // The settings start from known values because a click on a check box just turns it over. With
    // the sending options at 0 a click switches them on, and with chasing at 1 a click switches it
    // off.
    CSeqOutputProps props(Seq()->GetOutputProps());
    props.SendMidiClock = 0;
    props.SendSongPosition = 0;
    props.SendMmc = 0;
    props.MmcDeviceId = 0;
    props.ChaseOnPlay = 1;
    Seq()->SetOutputProps(props);
    // Radio button 1 of the clock page is chosen below, so the project has to start on another
    // source for the change to show.
    Seq()->SetClockSource(0);
    // Each flag starts at the opposite of the value expected below, so a reading step that did not
    // run makes the test fail and does not pass by luck.
    struct Shown {
        bool startEnabled = true, delayEnabled = true, formatEnabled = true;
        bool startAfterClock = false, delayAfterClock = true, delayAfterPointer = false;
        bool idEnabled = true, idAfterSetup = false;
    } shown;
    // The control that is asked about also finds the page. This works for a disabled control too,
    // since the page is what has to be visible.
    const auto read = [](bool* out, int control) {
        return OnPage(control, [out, control](HWND page) { *out = Enabled(page, control); });
    };
    using Sync = CSyncPropPage;
    using Out = CMidiOutPropPage;
    // The readings stand between the clicks because the controls depend on each other. Start
    // follows the clock box, the delay needs both the clock and the position pointer, and the
    // device id follows the setup box of the MIDI output page. Typing into the delay or the id has
    // to wait until they are enabled.
    OpenProjectOptions({Click(CClockPropPage::kClockFirst + 1), ToPage(CClockPropPage::kOffset, options::kSyncPage),
                        read(&shown.startEnabled, Sync::kSendStart), read(&shown.delayEnabled, Sync::kSongPositionDelay),
                        read(&shown.formatEnabled, Sync::kFormat), Click(Sync::kSendClock),
                        read(&shown.startAfterClock, Sync::kSendStart), read(&shown.delayAfterClock, Sync::kSongPositionDelay),
                        Click(Sync::kSendSongPosition), read(&shown.delayAfterPointer, Sync::kSongPositionDelay),
                        Type(Sync::kSongPositionDelay, QStringLiteral("10")),
                        ToPage(Sync::kSendClock, options::kMidiOutPage), read(&shown.idEnabled, Out::kDeviceId),
                        Click(Out::kSendSetup), read(&shown.idAfterSetup, Out::kDeviceId),
                        Type(Out::kDeviceId, QStringLiteral("17")), Click(Out::kChase), Press(Out::kDeviceId, IDOK)});
    EXPECT_FALSE(shown.startEnabled);
    EXPECT_FALSE(shown.delayEnabled);
    EXPECT_FALSE(shown.formatEnabled) << "the time code format waits for MIDI time code";
    EXPECT_TRUE(shown.startAfterClock);
    EXPECT_FALSE(shown.delayAfterClock) << "the delay waits for the song position pointer too";
    EXPECT_TRUE(shown.delayAfterPointer);
    EXPECT_FALSE(shown.idEnabled);
    EXPECT_TRUE(shown.idAfterSetup);
    // The reference is taken after OK, so it shows the settings as the sheet left them.
    const CSeqOutputProps& after = Seq()->GetOutputProps();
    EXPECT_EQ(Seq()->GetClockSource(), 1);
    EXPECT_EQ(after.SendMidiClock, 1);
    EXPECT_EQ(after.SendSongPosition, 1);
    EXPECT_EQ(after.SongPositionDelay, 10);
    EXPECT_EQ(after.MidiClockPortCount, 0u) << "no MIDI output port is open";
    EXPECT_EQ(after.SendMmc, 1);
    EXPECT_EQ(after.MmcDeviceId, 17);
    EXPECT_EQ(after.ChaseOnPlay, 0);
}

// The run changes something on the clock, metronome, sync and surround pages before it cancels.
// Comparing the saved bytes then covers the whole project and not just the fields checked one by
// one below.
TEST_F(ProjectOptionsWindowTest, CancelLeavesTheProjectAlone) {
    Tempo()->SetSmpteFormat(CTempoMap::kSmpte30);
    Seq()->SetClockSource(0);
    const std::int32_t timebase = Seq()->GetTimebase();
    // The project as saved before the sheet opens, and as saved after Cancel.
    vexil_test::TempFolder saved;
    // The file is read in binary mode so that no byte is translated. The two saves go to different
    // names, so the comparison also relies on the name not being written into the project. EXPECT
    // is used because a lambda that returns a value cannot hold an ASSERT.
    const auto save = [&](const char* name) {
        const std::filesystem::path path = saved.path() / name;
        EXPECT_TRUE(doc_->SaveAs(platform::text::fromUtf8(path.string()).c_str(), FALSE));
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = save("before.qzp");
    // Two empty files would also be equal, so the first save has to hold something.
    ASSERT_FALSE(before.empty());
    // Setting up and saving may have left the flag set, and the check after Cancel says something
    // only if it starts out clear.
    doc_->SetModifiedFlag(FALSE);
    OpenProjectOptions(Steps({{Click(CClockPropPage::kClockFirst + 2), Click(CClockPropPage::kFormatFirst),
                               Click(CClockPropPage::kTimebaseFirst),
                               OnPage(CClockPropPage::kOffset,
                                      [](HWND page) {
                                          TypeIntoEditDialog(page, CClockPropPage::kOffset, QStringLiteral("00:01:00:00"));
                                      }),
                               ToPage(CClockPropPage::kOffset, options::kMetronomePage),
                               Click(CMetroPropPage::kClickPlaying), Click(CMetroPropPage::kType),
                               ToPage(CMetroPropPage::kPort, options::kSyncPage), Click(CSyncPropPage::kSendClock),
                               ToPage(CSyncPropPage::kFormat, options::kSurroundPage)},
                              ChooseInCombo(CAudCfgSurroundPropPage::kFormat, 3),
                              {Press(CAudCfgSurroundPropPage::kFormat, IDCANCEL)}}));
    // Asked before the second save, so that saving cannot change the answer.
    EXPECT_FALSE(doc_->IsModified());
    EXPECT_EQ(save("after.qzp"), before) << "the project saves to the same bytes";
    EXPECT_EQ(Seq()->GetClockSource(), 0);
    EXPECT_EQ(Tempo()->GetSmpteFormat(), static_cast<std::uint32_t>(CTempoMap::kSmpte30));
    EXPECT_EQ(Seq()->GetTimebase(), timebase);
    EXPECT_EQ(Seq()->GetMetronome()->m_clickWhilePlaying, 0);

    // OK without a change marks the project modified.
    OpenProjectOptions({Press(CClockPropPage::kOffset, IDOK)});
    EXPECT_TRUE(doc_->IsModified());
}

// Closing with Cancel is enough to remember the page. The first run leaves the sync page, the
// second goes through the metronome item and ends on the MIDI output page, and the third has to
// open on the sync page again. Opening on the MIDI output page would mean that the metronome item
// had stored its page as well.
TEST_F(ProjectOptionsWindowTest, TheLastPageComesBackOnlyAfterARunOnThePageShownLast) {
    int opened = -1;
    // The project item opens the first page at first; the sheet is left on the sync page.
    OpenProjectOptions({OnPage(CClockPropPage::kOffset, [&](HWND page) { opened = ActiveTab(SheetOf(page)); }),
                        ToPage(CClockPropPage::kOffset, options::kSyncPage),
                        Press(CSyncPropPage::kFormat, IDCANCEL)});
    EXPECT_EQ(opened, options::kClockPage);
    // The metronome item opens its page and leaves the remembered one alone.
    OpenProjectOptions({OnPage(CMetroPropPage::kPort, [&](HWND page) { opened = ActiveTab(SheetOf(page)); }),
                        ToPage(CMetroPropPage::kPort, options::kMidiOutPage),
                        Press(CMidiOutPropPage::kDeviceId, IDCANCEL)},
                       kMetronomeItem, false);
    // The remembered page is the sync page at this point, so the metronome item has chosen its
    // page by itself.
    EXPECT_EQ(opened, options::kMetronomePage);
    OpenProjectOptions({OnPage(CSyncPropPage::kFormat, [&](HWND page) { opened = ActiveTab(SheetOf(page)); }),
                        Press(CSyncPropPage::kFormat, IDCANCEL)},
                       kProjectItem, false);
    // The run above passed false for fromClockPage, so the page comes from the first run and not
    // from the helper.
    EXPECT_EQ(opened, options::kSyncPage);
}

TEST_F(ProjectOptionsWindowTest, BothItemsAreDisabledWhileTheTransportPlays) {
    shell::SetTransportPlaying(TRUE);
    for (const UINT id : {commands::kCmdProjectOptions, commands::kCmdMetronomeOptions}) {
        SCOPED_TRACE(id);
        // The enabled state is what a menu asks for before it draws the item. The check further
        // down covers the command itself.
        EXPECT_EQ(AskItem(id).enabled, 0);
        vexil_test::whenModal({});
        // The command goes straight to the document, past the menu, where a disabled item would
        // already have stopped a click.
        doc_->OnCmdMsg(id, CN_COMMAND, nullptr, nullptr);
        Turn();
        EXPECT_EQ(PageWith(CClockPropPage::kOffset), nullptr) << "no sheet while playing";
    }
    shell::SetTransportPlaying(FALSE);
    // Asked again after playback ends, which shows that the items were held back by the transport
    // and not disabled for some other reason.
    EXPECT_EQ(AskItem(commands::kCmdProjectOptions).enabled, 1);
    EXPECT_EQ(AskItem(commands::kCmdMetronomeOptions).enabled, 1);
}

// ---- The metronome page ----------------------------------------------------------------------

TEST_F(ProjectOptionsWindowTest, TheMetronomePortIsShownModuloThePortsAndPortOneWithoutAny) {
    CMetronome metronome;
    metronome.m_midiPort = 5;
    struct Case {
        // The stored port counts from 0, while the shown one and its upper limit count from 1.
        std::int32_t ports, stored, shown, max;
    };
    // With 3 ports, a stored 5 leaves 2 after division by 3 and is shown as 3. Without a port the
    // field still needs a valid range, so it is 1 to 1. A stored -2 is not wrapped round to a port
    // near the end but shown as 1. With 8 ports, 2 is in range and is shown as 3.
    for (const Case c : {Case{3, 5, 3, 3}, Case{0, 5, 1, 1}, Case{4, -2, 1, 4}, Case{8, 2, 3, 8}}) {
        SCOPED_TRACE(c.ports);
        metronome.m_midiPort = c.stored;
        // The page is filled without being shown, because LoadFrom takes the number of ports as an
        // argument. The cases therefore need no MIDI ports to be open.
        CMetroPropPage page(CString(u""));
        page.LoadFrom(metronome, c.ports);
        std::int32_t min = 0, max = 0;
        page.m_port.GetMinMax(&min, &max);
        EXPECT_EQ(page.m_port.Get(), c.shown);
        EXPECT_EQ(min, 1);
        EXPECT_EQ(max, c.max);
    }
}

TEST_F(ProjectOptionsWindowTest, TheMetronomePageListsTheClickFilesAndFallsBackToPingHi) {
    WriteClick("Ping Hi.wav");
    WriteClick("Ping Low.wav");
    WriteClick("Wood.wav");
    WriteClick("notes.txt");
    CMetronome* m = Seq()->GetMetronome();
    // The first beat names a file that was not written and the other beat one that was, so one run
    // shows both the fallback and the normal lookup.
    m->m_firstBeatFile = CString(platform::text::fromUtf8((clicks_.path() / "gone.wav").string()).c_str());
    m->m_otherBeatFile = CString(platform::text::fromUtf8((clicks_.path() / "Wood.wav").string()).c_str());
    // The page takes 1 here as the MIDI note click and 0 as the audio click. The tests below read
    // the field back after the type box has been clicked.
    m->m_clickFlag5 = 1;
    int items = 0;
    std::u16string first, other;
    // The flags start at the opposite of what is expected, so they count as read only if the step
    // has run.
    bool outputEnabled = true, levelEnabled = true, otherLevelEnabled = true, portEnabled = false;
    OpenProjectOptions({OnPage(CMetroPropPage::kPort,
                               [&](HWND page) {
                                   items = ComboCount(page, CMetroPropPage::kFirstFile);
                                   // The list shows the file names without their extension, so the
                                   // stored path \"Wood.wav\" appears as \"Wood\".
                                   first = ComboItem(page, CMetroPropPage::kFirstFile,
                                                     static_cast<int>(ComboSelection(page, CMetroPropPage::kFirstFile)));
                                   other = ComboItem(page, CMetroPropPage::kOtherFile,
                                                     static_cast<int>(ComboSelection(page, CMetroPropPage::kOtherFile)));
                                   outputEnabled = Enabled(page, CMetroPropPage::kOutput);
                                   levelEnabled = Enabled(page, CMetroPropPage::kFirstLevel);
                                   otherLevelEnabled = Enabled(page, CMetroPropPage::kOtherLevel);
                                   portEnabled = Enabled(page, CMetroPropPage::kPort);
                               }),
                        Press(CMetroPropPage::kPort, IDOK)},
                       kMetronomeItem);
    EXPECT_EQ(items, 3) << "the .wav files only";
    EXPECT_EQ(first, u"Ping Hi") << "a stored file that is gone";
    EXPECT_EQ(other, u"Wood");
    EXPECT_FALSE(outputEnabled) << "the MIDI note click has no audio output";
    EXPECT_FALSE(levelEnabled);
    EXPECT_FALSE(otherLevelEnabled);
    EXPECT_TRUE(portEnabled);
    // The file name alone is compared, as the folder in front of it is a temporary one. OK
    // replaces the stored path that led nowhere with the file on show, although the user chose
    // nothing.
    EXPECT_EQ(std::filesystem::path(platform::text::toUtf8(m->m_firstBeatFile.str())).filename(), "Ping Hi.wav")
        << "OK stores the file shown";
}

// No file is written here, so the lists have no row to select. OK must take that as no choice and
// not as an empty file name, or opening the sheet with the click folder missing would wipe the
// project's paths.
TEST_F(ProjectOptionsWindowTest, AnEmptyClickFolderLeavesBothListsEmptyAndThePathsStored) {
    CMetronome* m = Seq()->GetMetronome();
    m->m_firstBeatFile = u"/elsewhere/First.wav";
    m->m_otherBeatFile = u"/elsewhere/Other.wav";
    // An empty list is what is expected, so 0 would not tell whether the step had run.
    int firstItems = -1, otherItems = -1;
    OpenProjectOptions({OnPage(CMetroPropPage::kPort,
                               [&](HWND page) {
                                   firstItems = ComboCount(page, CMetroPropPage::kFirstFile);
                                   otherItems = ComboCount(page, CMetroPropPage::kOtherFile);
                               }),
                        Press(CMetroPropPage::kPort, IDOK)},
                       kMetronomeItem);
    EXPECT_EQ(firstItems, 0);
    EXPECT_EQ(otherItems, 0);
    EXPECT_EQ(m->m_firstBeatFile, CString(u"/elsewhere/First.wav"));
    EXPECT_EQ(m->m_otherBeatFile, CString(u"/elsewhere/Other.wav"));
}

TEST_F(ProjectOptionsWindowTest, MidiClickValuesAreStoredAndTheAudioClickSwitchesToTheAudioClock) {
    CMetronome* m = Seq()->GetMetronome();
    // Starts as a MIDI click with the audio click off on clock source 0, so that the first OK can
    // be seen to leave the type and the clock source alone.
    m->m_clickFlag5 = 1;
    m->m_audioClickOn = 0;
    Seq()->SetClockSource(0);
    // Both flags start opposite to the values expected after the switch to audio.
    bool outputAfterAudio = false, portAfterAudio = true;
    OpenProjectOptions({OnPage(CMetroPropPage::kPort,
                               [&](HWND page) {
                                   TypeIntoEditDialog(page, CMetroPropPage::kChannel, QStringLiteral("3"));
                                   TypeIntoEditDialog(page, CMetroPropPage::kCountIn, QStringLiteral("2"));
                               }),
                        Press(CMetroPropPage::kPort, IDOK)},
                       kMetronomeItem);
    // The 3 typed above is stored as 2, the channel number as it goes into the low half of a MIDI
    // status byte.
    EXPECT_EQ(m->m_midiChannel, 2) << "shown 1-based, stored 0-based";
    EXPECT_EQ(m->m_countInLength, 2);
    EXPECT_EQ(m->m_clickFlag5, 1);
    EXPECT_EQ(Seq()->GetClockSource(), 0) << "a MIDI click keeps the internal clock";

    // The type box turns from MIDI to audio on this click. The output list and the port field swap
    // their enabled state at once, so they are read before OK.
    OpenProjectOptions({Click(CMetroPropPage::kType),
                        OnPage(CMetroPropPage::kPort,
                               [&](HWND page) {
                                   outputAfterAudio = Enabled(page, CMetroPropPage::kOutput);
                                   portAfterAudio = Enabled(page, CMetroPropPage::kPort);
                               }),
                        Press(CMetroPropPage::kPort, IDOK)},
                       kMetronomeItem);
    EXPECT_TRUE(outputAfterAudio);
    EXPECT_FALSE(portAfterAudio);
    EXPECT_EQ(m->m_clickFlag5, 0);
    EXPECT_EQ(m->m_audioClickOn, 1);
    EXPECT_EQ(Seq()->GetClockSource(), 3) << "the audio click needs the audio clock";

    // With nothing left to sound the audio click is switched off; the type stays audio.
    ASSERT_EQ(m->m_clickWhilePlaying, 0);
    // The click on the recording box below switches it off only if it starts on. The count-in of 2
    // bars stored by the first run is typed back to 0 for the same reason: playing, recording and
    // count-in all have to be silent.
    ASSERT_EQ(m->m_clickWhileRecording, 1);
    OpenProjectOptions({Click(CMetroPropPage::kClickRecording), Type(CMetroPropPage::kCountIn, QStringLiteral("0")),
                        Press(CMetroPropPage::kPort, IDOK)},
                       kMetronomeItem);
    EXPECT_EQ(m->m_audioClickOn, 0);
    // The type is kept apart from whether the click is on, so that ticking something later brings
    // back an audio click and not a MIDI one.
    EXPECT_EQ(m->m_clickFlag5, 0);
}

// A click on the check box of a row of a port list, where a user clicks it.
void ClickPortBox(HWND page, int list, int row) {
    // The check box sits at the left of its row and is about as wide as the row is high, so half
    // the height serves for both directions. With rows 16 pixels high, row 1 is clicked at x 8 and
    // y 24 of the client area. The list must not be scrolled, as rows are counted from the top.
    const HWND box = GetDlgItem(page, list);
    const int height = static_cast<int>(SendMessageW(box, LB_GETITEMHEIGHT, 0, 0));
    RECT window{};
    // The mouse position counts from the widget's corner, which takes in the border, while rows
    // are measured in the client area. The difference of the two origins is the border's width.
    GetWindowRect(box, &window);
    POINT origin{0, 0};
    ClientToScreen(box, &origin);
    QTest::mouseClick(platform::ui::qt::widgetOf(box), Qt::LeftButton, Qt::NoModifier,
                      QPoint(origin.x - window.left + height / 2, origin.y - window.top + row * height + height / 2));
}

// The sync page over two open MIDI output ports (loopback pairs).
class ProjectSyncPortsTest : public ProjectOptionsWindowTest {
protected:
    void SetUp() override {
        ProjectOptionsWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // The devices are created and opened below with this core in place. The pointer stays with
        // the fixture, which takes it back in TearDown.
        SetMidiDeviceCore(core_.get());
        platform::midi::LoopbackOptions second;
        second.name = u"Sync B";
        // The pair has to exist before the device list is made and its output is opened by name.
        platform::midi::AddLoopbackPair(second);
        CreateMidiOutDevices(32);
        ASSERT_TRUE(InitMidiOutputs());
        // The order of opening matters: the tests take \"Vexil Loopback\" as port 0, in the first
        // row of a port list, and \"Sync B\" as port 1.
        ASSERT_EQ(OpenMidiOutputByName(u"Vexil Loopback"), 1);
        ASSERT_EQ(OpenMidiOutputByName(u"Sync B"), 1);
        ASSERT_EQ(GetMidiOutPortCount(), 2);
    }
    // Undoes the set-up from the top down: ports are closed before their devices are deleted, and
    // the added pair goes after the devices that used it. The core is taken back while the fixture
    // still owns it.
    void TearDown() override {
        CloseAllMidiOutputs();
        FinishMidiOutputs();
        DeleteMidiOutDevices();
        platform::midi::RemoveAddedLoopbackPairs();
        SetMidiDeviceCore(nullptr);
        ProjectOptionsWindowTest::TearDown();
    }

    std::unique_ptr<CSeqCore> core_ = std::make_unique<CSeqCore>();
};

TEST_F(ProjectSyncPortsTest, TickingClockTicksTheFirstPortAndTimeCodeGoesOnlyToTheTickedPorts) {
    // No port is stored for clock or time code, which is the state in which ticking a box has to
    // choose a port by itself.
    CSeqOutputProps props(Seq()->GetOutputProps());
    props.SendMidiClock = 0;
    props.SendMtc = 0;
    props.MidiClockPortCount = 0;
    props.MtcPortCount = 0;
    Seq()->SetOutputProps(props);
    std::vector<std::u16string> rows;
    // Switching clock or time code on with no port ticked ticks the first one. To move time code
    // to the second port, the step ticks row 1 and then clears row 0, so that at least one row is
    // ticked throughout.
    OpenProjectOptions({ToPage(CClockPropPage::kOffset, options::kSyncPage),
                        OnPage(CSyncPropPage::kClockPorts,
                               [&](HWND page) {
                                   const HWND list = GetDlgItem(page, CSyncPropPage::kClockPorts);
                                   for (int i = 0; i < static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0)); ++i) {
                                       WCHAR text[64] = {};
                                       SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                                       rows.push_back(text);
                                   }
                               }),
                        Click(CSyncPropPage::kSendClock), Click(CSyncPropPage::kSendMtc),
                        // Time code moves from the first port, ticked for it, to the second.
                        OnPage(CSyncPropPage::kMtcPorts,
                               [](HWND page) {
                                   ClickPortBox(page, CSyncPropPage::kMtcPorts, 1);
                                   ClickPortBox(page, CSyncPropPage::kMtcPorts, 0);
                               }),
                        Press(CSyncPropPage::kFormat, IDOK)});
    // A row shows the port number counted from 1, two spaces and the name, while the settings
    // below keep the number counted from 0.
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"1  Vexil Loopback", u"2  Sync B"}));
    const CSeqOutputProps& after = Seq()->GetOutputProps();
    EXPECT_EQ(after.SendMidiClock, 1);
    EXPECT_EQ(after.SendMtc, 1);
    // The count is asserted first because the port array has meaning just up to that count.
    ASSERT_EQ(after.MidiClockPortCount, 1u) << "the clock box ticked the first port";
    EXPECT_EQ(after.MidiClockPorts[0], 0);
    ASSERT_EQ(after.MtcPortCount, 1u);
    EXPECT_EQ(after.MtcPorts[0], 1) << "time code only to the ticked port";

    // The ticks are shown again next time; an untouched OK keeps them.
    OpenProjectOptions({ToPage(CClockPropPage::kOffset, options::kSyncPage), Press(CSyncPropPage::kFormat, IDOK)});
    // The settings are fetched again after the second run, so that the check does not lean on the
    // reference taken before it.
    ASSERT_EQ(Seq()->GetOutputProps().MtcPortCount, 1u);
    EXPECT_EQ(Seq()->GetOutputProps().MtcPorts[0], 1);
    ASSERT_EQ(Seq()->GetOutputProps().MidiClockPortCount, 1u);
    EXPECT_EQ(Seq()->GetOutputProps().MidiClockPorts[0], 0);
}

// The metronome page over the project's outputs, with the program's audio click object placed
// in a click graph that logs what is done to it.
class ProjectMetronomeOutputTest : public ProjectOptionsWindowTest {
protected:
    void SetUp() override {
        // The factory has to be in place before the base set-up makes the project, so that the
        // project's metronome can get its audio object from it. The test below insists that
        // GetAudio gives one.
        SetMetronomeAudioFactory(&MetronomeAudioFactory());
        ProjectOptionsWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // The project runs on the fake graph, and the cast makes its lists and its click graph
        // reachable.
        graph_ = dynamic_cast<vexil_test::FakeTopologyGraph*>(Seq()->GetTopology());
        ASSERT_NE(graph_, nullptr);
        // The project's outputs are the ones made here.
        graph_->lists[0].clear();
        // Index 2 holds the outputs and index 0 the aux buses, the same numbers that AddBus takes
        // below. With both emptied, the rows of the output list can be compared exactly.
        graph_->lists[2].clear();
        // Attach takes the new player over without adding a reference, so the click graph is left
        // as its owner.
        click_.player.Attach(new click_test::McPlayer());
        graph_->clickGraph = &click_;
        // The ids are kept because both the metronome's selections and the log entries name a node
        // by its id.
        first_ = graph_->AddBus(2, 0, u"Out 1-2")->id;
        second_ = graph_->AddBus(2, 0, u"Out 3-4")->id;
        aux_ = graph_->AddBus(0, 0, u"Aux 1")->id;
        // The default is the first output, which the page lists second. A selection of row 1
        // therefore shows that the default was looked up and not just the first row taken.
        click_.defaultOutput = first_;
    }
    // The project goes first, while the factory that served it is still set.
    void TearDown() override {
        ProjectOptionsWindowTest::TearDown();
        SetMetronomeAudioFactory(nullptr);
    }
    // An entry has to match as a whole, so the text built by a test has to follow the log's
    // wording exactly.
    bool Logged(const std::string& entry) const {
        return std::find(click_.log.begin(), click_.log.end(), entry) != click_.log.end();
    }

    vexil_test::FakeTopologyGraph* graph_ = nullptr;
    click_test::McGraph click_;
    std::int32_t first_ = -1, second_ = -1, aux_ = -1;
};

TEST_F(ProjectMetronomeOutputTest, TheOutputListPlacesTheClickAndNothingToSoundRemovesThePlayer) {
    CMetronome* m = Seq()->GetMetronome();
    auto* player = dynamic_cast<CMetronomeAudio*>(m->GetAudio());
    ASSERT_NE(player, nullptr);
    // Starts with a MIDI click that sounds while playing and not while recording. A single click
    // on the playing box later is then enough to leave nothing to sound.
    m->m_clickFlag5 = 1;
    m->m_clickWhilePlaying = 1;
    m->m_clickWhileRecording = 0;
    std::vector<std::u16string> listed;
    LRESULT shown = -2;
    // The rows are read while the click is still MIDI. The type is switched after that, since the
    // output list is disabled for a MIDI click and row 2 could not be chosen.
    OpenProjectOptions(Steps({{OnPage(CMetroPropPage::kPort,
                                      [&](HWND page) {
                                          for (int i = 0; i < ComboCount(page, CMetroPropPage::kOutput); ++i)
                                              listed.push_back(ComboItem(page, CMetroPropPage::kOutput, i));
                                          shown = ComboSelection(page, CMetroPropPage::kOutput);
                                      }),
                               Click(CMetroPropPage::kType)},
                              ChooseInCombo(CMetroPropPage::kOutput, 2),
                              {Press(CMetroPropPage::kPort, IDOK)}}),
                       kMetronomeItem);
    // The outputs from the second on, then the first, then the aux buses.
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"Out 3-4", u"Out 1-2", u"Aux 1"}));
    EXPECT_EQ(shown, 1) << "no output stored: the project's default one";
    EXPECT_EQ(m->m_audioClickOn, 1);
    // Entry 1 of the selections is the chosen output, and entry 0 is the click's own node in the
    // graph. The second run shows them apart: the node goes back to -1 and the output stays.
    EXPECT_EQ(m->m_selections[1], aux_);
    EXPECT_TRUE(player->IsSetUp());
    // The id is kept because the player gives it up when it is removed, and both the removal and
    // the later comparison need it.
    const std::int32_t source = player->GetSourceNode();
    EXPECT_TRUE(Logged("connect " + std::to_string(source) + " to " + std::to_string(aux_)));

    // Audio click with nothing to sound: the player leaves the graph, the type stays audio.
    click_.log.clear();
    OpenProjectOptions({Click(CMetroPropPage::kClickPlaying), Press(CMetroPropPage::kPort, IDOK)}, kMetronomeItem);
    EXPECT_TRUE(Logged("remove " + std::to_string(source)));
    EXPECT_FALSE(player->IsSetUp());
    EXPECT_EQ(m->m_audioClickOn, 0);
    EXPECT_EQ(m->m_clickFlag5, 0);
    EXPECT_EQ(m->m_selections[0], -1) << "the removed node is forgotten";
    // The output choice outlives the player, so ticking the click again later offers the same
    // output.
    EXPECT_EQ(m->m_selections[1], aux_);

    // The removed source took its connection with it; the click comes back on another output.
    click_.connectedTo = -1;
    // Emptied so that a connect entry found below comes from this run.
    click_.log.clear();
    bool outputEnabled = false;
    // The output is read after the click on the playing box and before a new one is chosen, so it
    // shows what was stored: row 2, the aux bus. Row 0 then picks the second output.
    OpenProjectOptions(Steps({{Click(CMetroPropPage::kClickPlaying),
                               OnPage(CMetroPropPage::kPort,
                                      [&](HWND page) {
                                          outputEnabled = Enabled(page, CMetroPropPage::kOutput);
                                          shown = ComboSelection(page, CMetroPropPage::kOutput);
                                      })},
                              ChooseInCombo(CMetroPropPage::kOutput, 0),
                              {Press(CMetroPropPage::kPort, IDOK)}}),
                       kMetronomeItem);
    EXPECT_TRUE(outputEnabled);
    EXPECT_EQ(shown, 2) << "the stored output is shown";
    EXPECT_TRUE(player->IsSetUp());
    // The player is placed as a new node. Code that kept the old id would point at one that has
    // left the graph.
    EXPECT_NE(player->GetSourceNode(), source);
    EXPECT_TRUE(Logged("connect " + std::to_string(player->GetSourceNode()) + " to " + std::to_string(second_)));
    EXPECT_EQ(m->m_selections[1], second_);
}

// The project options sheet over the running engine: the real MIDI core on a manual clock with
// the project current, its outputs on two loopback pairs ("Vexil Loopback" first, "Sync B"
// second). What the sheet stores reaches the core, and playback is heard at the pairs.
class ProjectOptionsEngineTest : public ProjectOptionsWindowTest {
protected:
    void SetUp() override {
        // The project is made over the automation library's own document, which the engine's
        // automation transport plays along.
        ASSERT_TRUE(lib_.load(std::filesystem::absolute(VEXIL_PELMOXA_LIBRARY))) << lib_.error();
        // Registering the library's classes is what lets CoCreateInstance find the automation
        // document by its class id.
        auto reg = lib_.function<HRESULT (*)()>("DllRegisterServer");
        ASSERT_TRUE(reg && reg() == S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER,
                                   platform::com::uuidof<IAutomationDoc>(),
                                   platform::com::ppvArg(automation_.GetAddressOf())),
                  S_OK);
        platform::com::ComPtr<IPersistStreamInit> init;
        ASSERT_EQ(automation_.As(&init), S_OK);
        // A persistent object has to be initialised once, by loading or by InitNew, before it is
        // used. This makes it an empty document.
        ASSERT_EQ(init->InitNew(), S_OK);
        // Set before the base set-up, which makes the project and picks the document up from here.
        audioDocs_.defaultAutomationDoc = automation_.Get();
        ProjectOptionsWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // The time server belongs to the project, so the document can be tied to it only after the
        // base set-up.
        ASSERT_EQ(automation_->SetTimeServer(Seq()->GetTimeServer()), S_OK);
        // The manual clock is in place before the engine starts, so the engine's time moves on
        // only when PlayFrom advances it.
        clock_.emplace(1000);
        SetMidiDeviceCore(core_.get());
        SetSeqEngineState(&state_);
        platform::midi::LoopbackOptions second;
        second.name = u"Sync B";
        // The number of the added pair is kept because the loopback logs are read by pair. The
        // pair numbered 0 is \"Vexil Loopback\".
        syncPair_ = platform::midi::AddLoopbackPair(second);
        ASSERT_EQ(StartSequencerEngine(kDriverModelWave, TRUE), kSeqEngineStarted);
        // Set once the engine runs, so that a set-up that stops earlier does not make TearDown
        // stop an engine that was not started.
        started_ = true;
        transport_ = GetTransportControl();
        ASSERT_NE(transport_, nullptr);
        ASSERT_EQ(OpenMidiOutputByName(u"Vexil Loopback"), 1);
        ASSERT_EQ(OpenMidiOutputByName(u"Sync B"), 1);
        // The ports are looked up by name and then checked to be 0 and 1. The tests click rows of
        // the port lists by number and would otherwise set the wrong port without notice.
        for (std::int32_t i = 0; i < GetMidiOutPortCount(); ++i) {
            if (GetMidiOutPortName(i) == u"Vexil Loopback")
                loopbackPort_ = i;
            if (GetMidiOutPortName(i) == u"Sync B")
                syncPort_ = i;
        }
        ASSERT_EQ(GetMidiOutPortCount(), 2);
        ASSERT_EQ(loopbackPort_, 0);
        ASSERT_EQ(syncPort_, 1);
        Seq()->GetOutputProps().ZeroControllersOnStop = 0;
        ASSERT_EQ(state_.SetCurrentSeq(Seq(), 0), S_OK);
        // The results are dropped on purpose: reading a log also empties it, so what opening the
        // ports and loading the project sent is not counted as playback.
        Heard(0);
        Heard(syncPair_);
    }
    // Playback stops first, then the project is taken from the engine, and then the engine stops,
    // so nothing plays a project that is being destroyed. The automation document outlasts the
    // project made over it.
    void TearDown() override {
        // The pointer is still null when the set-up stopped before the engine was running.
        if (transport_)
            transport_->StopPlaybackNow(false);
        state_.SetPlaying(0);
        state_.SetCurrentSeq(nullptr, 0);
        if (started_)
            StopSequencerEngine();
        // The base fixture's own state is put back before its tear-down runs, as state_ is about
        // to be destroyed with this fixture.
        SetSeqEngineState(&engine_);
        ProjectOptionsWindowTest::TearDown();
        audioDocs_.defaultAutomationDoc = nullptr;
        automation_.Reset();
        SetMidiDeviceCore(nullptr);
        // Comes after the document was released. The zero delay lets COM unload libraries that are
        // no longer in use at once instead of after its usual wait.
        CoFreeUnusedLibrariesEx(0, 0);
        platform::midi::RemoveAddedLoopbackPairs();
        // The clock goes last, so that it is there for whatever the steps above still time.
        clock_.reset();
    }
    // Starts playback from `tick`, letting the manual clock run while the start waits out the
    // song position delay, then plays on for `ms` and stops.
    void PlayFrom(std::int32_t tick, std::uint32_t ms) {
        ASSERT_EQ(Seq()->SetNowWholeTicks(tick), S_OK);
        // StartPlayback does not return before the song position delay has passed on the manual
        // clock, and this thread is the one that advances it. Called here directly, it would wait
        // for time that nobody moves.
        auto started = std::async(std::launch::async, [this] { return transport_->StartPlayback(nullptr); });
        // Each round gives the starting thread a real millisecond and then moves the clock by one.
        // The fine steps keep the measured gap between pointer and start close to the true delay,
        // and the limit bounds how far the clock is moved.
        for (int step = 0; step < 2000 && started.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready;
             ++step)
            clock_->advance(1);
        ASSERT_TRUE(started.get());
        // Time moves in steps of 5 ms with the timer pumped after each, so 300 ms take 60 rounds.
        // A single large step would give the timer one chance to run for the whole stretch.
        for (std::uint32_t done = 0; done < ms; done += 5) {
            clock_->advance(5);
            // There may be no timer, and then the clock is moved alone.
            if (CTimerManager* timer = GetTransport())
                timer->Pump(1, 0);
        }
        ASSERT_TRUE(transport_->StopPlaybackNow(false));
    }
    // What the pair's output sent since the last call.
    static std::vector<platform::midi::LoopbackRecord> Heard(std::size_t pair) {
        // The log is copied before it is cleared, so each call starts a new stretch. The tests
        // call this once before playback to throw away what came earlier.
        std::vector<platform::midi::LoopbackRecord> log = platform::midi::LoopbackLog(pair);
        platform::midi::ClearLoopbackLog(pair);
        return log;
    }
    // The whole status byte is compared, channel included: 0x92 counts note-ons of channel 3 and
    // no others.
    static int Count(const std::vector<platform::midi::LoopbackRecord>& log, std::uint8_t status) {
        return static_cast<int>(std::count_if(log.begin(), log.end(), [status](const auto& r) {
            return !r.bytes.empty() && r.bytes[0] == status;
        }));
    }
    // The pointer leads into the vector passed in, so the log has to be kept in a variable for as
    // long as the record is used.
    static const platform::midi::LoopbackRecord* First(const std::vector<platform::midi::LoopbackRecord>& log,
                                                       std::uint8_t status) {
        for (const auto& r : log)
            if (!r.bytes.empty() && r.bytes[0] == status)
                return &r;
        return nullptr;
    }

    // Optional so that the clock starts in SetUp and ends at a chosen point in TearDown, and not
    // with the fixture object.
    std::optional<platform::ManualClock> clock_;
    std::unique_ptr<CSeqCore> core_ = std::make_unique<CSeqCore>();
    vexil_test::ClockJournal clockJournal_;
    // Takes the address of the journal, which is therefore declared before it.
    vexil_test::FakeAudioTransport audio_{&clockJournal_};
    CEngineState state_;
    // Declared before the document it supplies, and so destroyed after it. The document's code
    // lives in this library.
    platform::DynamicLibrary lib_;
    platform::com::ComPtr<IAutomationDoc> automation_;
    bool started_ = false;
    CTransportControl* transport_ = nullptr;
    std::size_t syncPair_ = 0;
    std::int32_t loopbackPort_ = -1, syncPort_ = -1;
};

// The sync page sets the clock with the song position pointer and its delay on the first port
// and time code on the second only; playback then sends them there: the pointer first, Start
// or Continue once its delay has run out, clocks, and quarter frames only where ticked.
TEST_F(ProjectOptionsEngineTest, TheSyncPageSendsClockAndTimeCodeOnlyToTheTickedPorts) {
    // Everything the page is going to switch on starts off and no port is stored, so the ports in
    // use afterwards are the ones chosen in the sheet.
    CSeqOutputProps props(Seq()->GetOutputProps());
    props.SendMidiClock = 0;
    props.SendSongPosition = 0;
    props.SendContinue = 0;
    props.SendMtc = 0;
    props.MidiClockPortCount = 0;
    props.MtcPortCount = 0;
    Seq()->SetOutputProps(props);
    // The clock keeps the first port, which its box ticks by itself, and time code is moved to the
    // second. The pointer has to be ticked before the delay can be typed.
    OpenProjectOptions({ToPage(CClockPropPage::kOffset, options::kSyncPage), Click(CSyncPropPage::kSendClock),
                        Click(CSyncPropPage::kSendSongPosition), Type(CSyncPropPage::kSongPositionDelay, QStringLiteral("2")),
                        Click(CSyncPropPage::kSendMtc),
                        OnPage(CSyncPropPage::kMtcPorts,
                               [](HWND page) {
                                   ClickPortBox(page, CSyncPropPage::kMtcPorts, 1);
                                   ClickPortBox(page, CSyncPropPage::kMtcPorts, 0);
                               }),
                        Press(CSyncPropPage::kFormat, IDOK)});
    ASSERT_EQ(Seq()->GetOutputProps().SongPositionDelay, 2);

    struct Case {
        std::int32_t from;
        bool tickAlwaysStart;  // 1134 clicked in the sheet before this run
        // The MIDI byte expected at the clock port: 0xFA is Start and 0xFB is Continue.
        std::uint8_t start;
        std::uint8_t sixteenths;  // the pointer's low seven bits
    };
    // From the beginning Start is expected, and from tick 1000 Continue with the pointer at 4: at
    // 960 ticks a quarter a sixteenth is 240 ticks, and four of them fit into 1000. The third case
    // changes a setting that stays in the project, so it has to come last.
    for (const Case c : {Case{0, false, 0xFA, 0}, Case{1000, false, 0xFB, 4}, Case{1000, true, 0xFA, 4}}) {
        SCOPED_TRACE(c.from);
        if (c.tickAlwaysStart)
            OpenProjectOptions({ToPage(CClockPropPage::kOffset, options::kSyncPage), Click(CSyncPropPage::kSendStart),
                                Press(CSyncPropPage::kFormat, IDOK)});
        // Both logs are emptied, since the case before this one left its stop messages and perhaps
        // more in them.
        Heard(0);
        Heard(syncPair_);
        ASSERT_NO_FATAL_FAILURE(PlayFrom(c.from, 300));
        const auto clockPort = Heard(0);
        const auto timeCodePort = Heard(syncPair_);
        const auto* pointer = First(clockPort, 0xF2);
        const auto* start = First(clockPort, c.start);
        ASSERT_NE(pointer, nullptr);
        ASSERT_NE(start, nullptr) << "Start or Continue at the clock port";
        // The position travels as two groups of seven bits, the low one first. With a position
        // below 128 the second byte is 0.
        EXPECT_EQ(pointer->bytes, (std::vector<std::uint8_t>{0xF2, c.sixteenths, 0}));
        // The other of the two messages must be missing: a receiver given both would begin at the
        // wrong place.
        EXPECT_EQ(Count(clockPort, c.start == 0xFA ? 0xFB : 0xFA), 0);
        // Two units of delay: the start waits 108 ms after the pointer, less than a third unit
        // (the times are whole milliseconds, so 108 ms may read as 107).
        EXPECT_GE(start->timeMs - pointer->timeMs, 107u);
        // A unit is 54 ms here, so a third one would bring the gap to 162 ms.
        EXPECT_LT(start->timeMs - pointer->timeMs, 162u);
        // A low bound on purpose, as the number of clocks in 300 ms depends on the project's
        // tempo.
        EXPECT_GT(Count(clockPort, 0xF8), 5);
        EXPECT_EQ(Count(clockPort, 0xF1), 0) << "no time code at the clock port";
        // Time code sends four quarter frames for each frame. Even at 24 frames a second that
        // makes about 28 in 300 ms, so more than 10 holds for every format.
        EXPECT_GT(Count(timeCodePort, 0xF1), 10) << "quarter frames at the ticked time code port";
        EXPECT_EQ(Count(timeCodePort, 0xF8) + Count(timeCodePort, 0xF2) + Count(timeCodePort, 0xFA) +
                      Count(timeCodePort, 0xFB),
                  0)
            << "nothing of the clock at the time code port";
    }
}

// The metronome page's MIDI click, set to the second port and channel 3 while playing, sounds
// there during playback on its note 42, and nowhere else.
TEST_F(ProjectOptionsEngineTest, TheMidiClickSetInThePageSoundsAtItsPortDuringPlayback) {
    CMetronome* m = Seq()->GetMetronome();
    // A MIDI click that starts silent and on port 0, so that the port, the channel and the playing
    // box all have to come from the page.
    m->m_clickFlag5 = 1;
    m->m_audioClickOn = 0;
    m->m_clickWhilePlaying = 0;
    m->m_midiPort = 0;
    OpenProjectOptions({Click(CMetroPropPage::kClickPlaying),
                        OnPage(CMetroPropPage::kPort,
                               [](HWND page) {
                                   TypeIntoEditDialog(page, CMetroPropPage::kPort, QStringLiteral("2"));
                                   TypeIntoEditDialog(page, CMetroPropPage::kChannel, QStringLiteral("3"));
                               }),
                        Press(CMetroPropPage::kPort, IDOK)},
                       kMetronomeItem);
    // The 2 typed into the page is stored as 1, the number that the engine gave to \"Sync B\".
    ASSERT_EQ(m->m_midiPort, syncPort_);
    ASSERT_EQ(m->m_midiChannel, 2);
    ASSERT_EQ(m->m_clickWhilePlaying, 1);
    // The loop below looks for this note number, so the default it relies on is checked first.
    ASSERT_EQ(m->m_firstBeatKey, 42);

    ASSERT_NO_FATAL_FAILURE(PlayFrom(0, 1200));
    const auto clickPort = Heard(syncPair_);
    const auto other = Heard(0);
    int clicks = 0;
    // 0x92 is a note-on for channel 3, the stored 2 in the low half of the byte. A note-on with
    // velocity 0 means note-off in MIDI, so those are left out and a click is not counted twice.
    for (const auto& r : clickPort)
        if (r.bytes.size() == 3 && r.bytes[0] == 0x92 && r.bytes[1] == 42 && r.bytes[2] > 0)
            ++clicks;
    EXPECT_GE(clicks, 2) << "a click on each beat of 1.2 s at the project's tempo";
    EXPECT_EQ(Count(other, 0x92), 0) << "no click at the other port";
}

}  // namespace

// ---- The surround page --------------------------------------------------------------------------

TEST(SurroundAngleLabel, WholeDegreesFromMinus179To180) {
    struct Case {
        double angle;
        const char16_t* text;
    };
    // Angles run clockwise from 0 to 360 and are shown with a sign, so 330 becomes 330 - 360 =
    // -30. 180 and 181 stand on both sides of the turn: the first stays as it is and the second
    // becomes -179.
    for (const Case c : {Case{330.0, u"-30\u00B0"}, Case{0.0, u"0\u00B0"}, Case{180.0, u"180\u00B0"},
                         Case{181.0, u"-179\u00B0"}, Case{110.5, u"110\u00B0"}})
        EXPECT_EQ(CAudCfgSurroundPropPage::AngleText(c.angle).str(), std::u16string(c.text)) << c.angle;
}

// The fake graph answers the sheet's reads from project_ and puts what the sheet hands over back
// into it. The tests can therefore prepare the project's configuration, run the sheet and look at
// the same object. The count in handed_ tells a configuration handed back unchanged from one that
// was not handed over.
class ProjectSurroundWindowTest : public ProjectOptionsWindowTest {
protected:
    // The project's graph keeps a configuration of its own that the sheet reads and replaces.
    void SetUp() override {
        ProjectOptionsWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        graph_ = dynamic_cast<vexil_test::FakeTopologyGraph*>(Topology());
        ASSERT_NE(graph_, nullptr);
        graph_->surroundConfig = &project_;
        // The sheet gets a copy, so what is edited on the page cannot reach project_ unless it is
        // handed over on OK.
        graph_->answerSurroundConfig = [this](CSurroundConfig* config) {
            *config = project_;
            return S_OK;
        };
        graph_->onSurroundConfig = [this](const CSurroundConfig* config) {
            project_ = *config;
            ++handed_;
        };
    }
    void TearDown() override {
        // The callbacks hold a pointer to this fixture and are removed while the graph still
        // exists. The graph pointer is null when the set-up ended early.
        if (graph_) {
            graph_->surroundConfig = nullptr;
            graph_->answerSurroundConfig = nullptr;
            graph_->onSurroundConfig = nullptr;
        }
        ProjectOptionsWindowTest::TearDown();
    }
    ITopologyManager* Topology() { return Seq()->GetTopology(); }
    // Asks through the topology interface, the way the program does. The check is an EXPECT
    // because a function that returns a value cannot use ASSERT.
    CSurroundConfig ProjectConfig() {
        CSurroundConfig config;
        EXPECT_TRUE(SUCCEEDED(Topology()->GetSurroundConfig(&config)));
        return config;
    }
    static std::int32_t FormatOf(const CSurroundConfig& config) {
        // Stays at -1 when the format cannot be read, which matches no format number.
        std::int32_t id = -1;
        config.GetFormatId(&id);
        return id;
    }
    // A format other than `not` with an LFE channel and a speaker at 330 degrees.
    static std::int32_t LfeFormatOtherThan(std::int32_t not_) {
        // Returns the lowest number that fits, or -1 when none does, which the callers check.
        // Excluding the project's present format makes sure that choosing the result is a real
        // change.
        for (std::int32_t id = 0; id < CSurroundConfig::kFormatCount; ++id) {
            CSurroundConfig c;
            // A fresh configuration is tried for each number. SetFormat comes before the question
            // about the LFE channel, which is about the format just set.
            if (id == not_ || FAILED(c.SetFormat(id)) || c.GetLfeChannel() < 0)
                continue;
            for (std::uint32_t i = 0; i < c.GetSpeakerCount(); ++i)
                if (c.GetSpeaker(i).angle == 330.0)
                    return id;
        }
        return -1;
    }
    static std::vector<std::uint8_t> StoredDefault() {
        CAppRegKey key(u"SurroundConfig", 0, kRegRootCurrentUser, FALSE);
        // A key that cannot be opened gives an empty result, so the function also works before a
        // default was ever stored. The size is asked for first because the buffer has to be made
        // to fit.
        std::vector<std::uint8_t> bytes(key.IsOpen() ? key.GetBinarySize(u"Default") : 0);
        if (!bytes.empty())
            key.GetBinary(u"Default", bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        return bytes;
    }
    static vexil_test::ModalStep ToSurround() { return ToPage(CClockPropPage::kOffset, options::kSurroundPage); }
    // Pixels of the highlight colour and dark text pixels in a box above the diagram's centre.
    struct CentrePixels {
        int highlight = 0;
        int dark = 0;
    };
    // Takes a picture of the page and sorts the pixels where the LFE label stands into highlight,
    // dark and neither. The text can then be judged by its colour without knowing its letters.
    static CentrePixels LookAtCentre(HWND page) {
        // The page and its children are painted at once, so the picture does not show the state
        // before the last click.
        RedrawWindow(page, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        const QImage picture = platform::ui::qt::widgetOf(page)->grab().toImage();
        RECT frame{};
        // The diagram's frame is given in screen coordinates and the picture starts at the page's
        // client corner, so that corner is subtracted before the 75 pixels to the centre are
        // added.
        GetWindowRect(GetDlgItem(page, CAudCfgSurroundPropPage::kDiagram), &frame);
        POINT origin{0, 0};
        ClientToScreen(page, &origin);
        // The picture is 150 pixels square; labels sit on their baseline.
        const int cx = frame.left - origin.x + 75, cy = frame.top - origin.y + 75;
        // A COLORREF keeps red in its lowest byte and blue in the third, so the bytes are taken
        // out in that order.
        const COLORREF h = GetSysColor(COLOR_HIGHLIGHT);
        const QColor highlight(static_cast<int>(h & 0xFF), static_cast<int>((h >> 8) & 0xFF),
                               static_cast<int>((h >> 16) & 0xFF));
        CentrePixels seen;
        // The box is 41 pixels wide and 8 high and ends just above the centre line, where the
        // letters stand on their baseline.
        for (int y = cy - 8; y < cy; ++y)
            for (int x = cx - 20; x <= cx + 20; ++x) {
                if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height())
                    continue;
                const QColor c = picture.pixelColor(x, y);
                // The highlight has to match exactly, so the blended pixels at the edges of
                // letters do not count. It is tested before darkness because a dark highlight
                // colour would pass that test too.
                if (c == highlight)
                    ++seen.highlight;
                else if (c.red() < 80 && c.green() < 80 && c.blue() < 80)
                    ++seen.dark;
            }
        return seen;
    }
    static void ClickRow(HWND page, int row) {
        const HWND list = GetDlgItem(page, CAudCfgSurroundPropPage::kChannels);
        RECT r{};
        // LVM_GETITEMRECT reads from this field which part of the row is wanted and then
        // overwrites it with the answer.
        r.left = LVIR_BOUNDS;
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        QTest::mouseClick(platform::ui::qt::widgetOf(list), Qt::LeftButton, Qt::NoModifier,
                          QPoint(r.left + 8, (r.top + r.bottom) / 2));
    }

    // A click on a check box's mark, where a user clicks it.
    static void ClickBox(HWND page, int id) {
        // The mark is at the left end of the control, so the click goes there and not to the
        // middle, where a wide control may show nothing but empty space.
        QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(page, id));
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(6, w->height() / 2));
    }
    static std::vector<std::u16string> ComboItems(HWND page, int id) {
        std::vector<std::u16string> items;
        for (int i = 0; i < ComboCount(page, id); ++i)
            items.push_back(ComboItem(page, id, i));
        return items;
    }
    static int IndexOf(const std::vector<std::u16string>& items, const std::u16string& item) {
        const auto it = std::find(items.begin(), items.end(), item);
        return it == items.end() ? -1 : static_cast<int>(it - items.begin());
    }

    // Clears the editable combo box's text with the keyboard and types the new text.
    static void ReplaceComboText(HWND page, int id, const QString& text) {
        const HWND field = GetDlgItem(page, id);
        // The keys that follow are meant for this box, and moving the focus also makes a combo box
        // edited just before it take in its text.
        SetFocus(field);
        QWidget* widget = platform::ui::qt::widgetOf(field);
        QTest::keyClick(widget, Qt::Key_End);
        // Eight deletions from the end clear the short level texts and preset names used here, and
        // the ones left over do nothing. A longer text would leave its beginning in front of the
        // new one.
        for (int i = 0; i < 8; ++i)
            QTest::keyClick(widget, Qt::Key_Backspace);
        QTest::keyClicks(widget, text);
    }

    vexil_test::FakeTopologyGraph* graph_ = nullptr;
    CSurroundConfig project_;
    int handed_ = 0;
};

TEST_F(ProjectSurroundWindowTest, AChosenLfeFormatIsDrawnHighlightedAndOkHandsItToTheProject) {
    const std::int32_t before = FormatOf(ProjectConfig());
    const std::int32_t chosen = LfeFormatOtherThan(before);
    ASSERT_GE(chosen, 0);
    CSurroundConfig expected;
    // The expected configuration is built apart from the sheet, to give the row of the LFE channel
    // and the number of rows.
    ASSERT_EQ(expected.SetFormat(chosen), S_OK);
    const int lfeRow = expected.GetLfeChannel();
    doc_->SetModifiedFlag(FALSE);
    CSurroundConfig other;
    ASSERT_EQ(other.SetFormat(before), S_OK);
    // A default with the old format is stored first. The bytes found after OK can then be told
    // from it, which proves that OK wrote the default and did not merely find one.
    ASSERT_TRUE(SaveDefaultSurroundConfig(&other));
    const std::vector<std::uint8_t> otherBytes = StoredDefault();

    CentrePixels plain, selected;
    int rows = -1;
    // The format numbers serve as rows of the format list. The first picture is taken before the
    // row is clicked and the second in a step of its own, so the list has reported the new
    // selection before the page is looked at again.
    OpenProjectOptions(Steps({{ToSurround()},
                              ChooseInCombo(CAudCfgSurroundPropPage::kFormat, chosen),
                              {OnPage(CAudCfgSurroundPropPage::kFormat,
                                      [&](HWND page) {
                                          rows = static_cast<int>(SendMessageW(
                                              GetDlgItem(page, CAudCfgSurroundPropPage::kChannels), LVM_GETITEMCOUNT, 0, 0));
                                          plain = LookAtCentre(page);
                                          ClickRow(page, lfeRow);
                                      }),
                               OnPage(CAudCfgSurroundPropPage::kFormat, [&](HWND page) { selected = LookAtCentre(page); }),
                               Press(CAudCfgSurroundPropPage::kFormat, IDOK)}}));
    // The page lists one row per channel of the chosen format, which is why the LFE channel number
    // could be used as the row to click.
    EXPECT_EQ(rows, static_cast<int>(expected.GetChannelCount()));
    // The LFE label is drawn at the diagram's centre in the text colour; its selected row draws
    // it in the highlight colour.
    EXPECT_EQ(plain.highlight, 0);
    EXPECT_GT(plain.dark, 0) << "the LFE label at the centre";
    EXPECT_GT(selected.highlight, 0) << "the selected LFE row highlights its label";
    // The label changes colour and is not drawn a second time on top, so dark pixels have to
    // disappear when the highlight comes.
    EXPECT_LT(selected.dark, plain.dark);
    EXPECT_EQ(handed_, 1);
    EXPECT_EQ(FormatOf(ProjectConfig()), chosen);
    EXPECT_TRUE(doc_->IsModified());
    // Read before the default is written again below, which would replace the bytes under test.
    const std::vector<std::uint8_t> stored = StoredDefault();
    EXPECT_NE(stored, otherBytes);
    CSurroundConfig project = ProjectConfig();
    // The stored bytes are checked by writing the project's configuration through the same
    // function and comparing the results, so the test does not depend on their layout.
    ASSERT_TRUE(SaveDefaultSurroundConfig(&project));
    EXPECT_EQ(stored, StoredDefault()) << "the default is the configuration handed to the project";
}

TEST_F(ProjectSurroundWindowTest, APresetIsSavedAppliedAndDeleted) {
    using Page = CAudCfgSurroundPropPage;
    const std::int32_t before = FormatOf(ProjectConfig());
    const std::int32_t saved = LfeFormatOtherThan(before);
    ASSERT_GE(saved, 0);
    // The preset list's drop-down opens by a click on its arrow; then the row is clicked.
    const auto choosePreset = [](int item) {
        // The same two steps as in ChooseInCombo, except that the list is opened at the arrow by
        // the right edge: a click on the text of an editable box places the caret there.
        return std::vector<vexil_test::ModalStep>{
            OnPage(Page::kPresets,
                   [](HWND page) {
                       QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(page, Page::kPresets));
                       QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() - 6, w->height() / 2));
                   }),
            [item] {
                const HWND page = PageWith(Page::kPresets);
                return page && ClickComboItem(page, Page::kPresets, item);
            }};
    };
    std::vector<std::u16string> listed, listedNextRun, listedAfterDelete, listedLast;
    // Saved under a typed name; another format chosen afterwards and the sheet cancelled.
    OpenProjectOptions(Steps({{ToSurround()},
                              ChooseInCombo(Page::kFormat, saved),
                              {OnPage(Page::kPresets, [](HWND page) { ReplaceComboText(page, Page::kPresets, "Wide"); }),
                               Click(Page::kSavePreset),
                               OnPage(Page::kPresets, [&](HWND page) { listed = ComboItems(page, Page::kPresets); })},
                              ChooseInCombo(Page::kFormat, before),
                              {Press(Page::kFormat, IDCANCEL)}}));
    // The list shows the new name within the same run. The sheet is then cancelled, and the next
    // run shows that a saved preset is kept all the same.
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"Wide"}));
    // Cancel undid the format chosen before saving and the one after it, so the project has still
    // to take on the preset's format.
    EXPECT_EQ(FormatOf(ProjectConfig()), before);

    // A later run lists it; choosing it applies its format; Delete takes it away; OK keeps the
    // applied format.
    LRESULT formatShown = -2;
    // The project is on its old format when this run starts, so the preset's format can be shown
    // only because choosing the preset applied it. It is read before the delete, and the OK at the
    // end shows that deleting does not take it back.
    OpenProjectOptions(Steps({{ToSurround(),
                               OnPage(Page::kPresets, [&](HWND page) { listedNextRun = ComboItems(page, Page::kPresets); })},
                              choosePreset(0),
                              {OnPage(Page::kFormat, [&](HWND page) { formatShown = ComboSelection(page, Page::kFormat); }),
                               Click(Page::kDeletePreset),
                               OnPage(Page::kPresets, [&](HWND page) { listedAfterDelete = ComboItems(page, Page::kPresets); }),
                               Press(Page::kFormat, IDOK)}}));
    EXPECT_EQ(listedNextRun, (std::vector<std::u16string>{u"Wide"}));
    EXPECT_EQ(formatShown, saved);
    EXPECT_TRUE(listedAfterDelete.empty());
    EXPECT_EQ(FormatOf(ProjectConfig()), saved);

    // A third run reads the list anew, which tells a lasting deletion from one that just cleared
    // the box on the page.
    OpenProjectOptions({ToSurround(), OnPage(Page::kPresets, [&](HWND page) { listedLast = ComboItems(page, Page::kPresets); }),
                        Press(Page::kFormat, IDCANCEL)});
    EXPECT_TRUE(listedLast.empty()) << "the deletion is kept";
}

TEST_F(ProjectSurroundWindowTest, TypedLevelsBassManagementAndAnUntouchedOk) {
    // The crossover is given a value other than zero while bass management is on, so it can be
    // seen below whether switching bass management off loses it.
    ASSERT_EQ(project_.SetCrossoverMode(3), S_OK);
    ASSERT_EQ(project_.SetBassManagement(1), S_OK);
    std::u16string shownAfterLeaving, surroundShown;
    // The flags start opposite to what is expected, and the crossover row starts at -2, which the
    // list cannot answer.
    bool crossoverEnabledBefore = false, crossoverEnabledAfter = true, bassTicked = true;
    LRESULT crossoverShown = -2;
    OpenProjectOptions({ToSurround(),
                        OnPage(CAudCfgSurroundPropPage::kCentreLevel,
                               [&](HWND page) {
                                   crossoverEnabledBefore = Enabled(page, CAudCfgSurroundPropPage::kCrossover);
                                   crossoverShown = ComboSelection(page, CAudCfgSurroundPropPage::kCrossover);
                                   ReplaceComboText(page, CAudCfgSurroundPropPage::kCentreLevel, "-7.5");
                                   ReplaceComboText(page, CAudCfgSurroundPropPage::kSurroundLevel, "3");
                                   // Leaving the combo box rewrites its text from the value.
                                   ClickBox(page, CAudCfgSurroundPropPage::kBassManagement);
                               }),
                        OnPage(CAudCfgSurroundPropPage::kCentreLevel,
                               [&](HWND page) {
                                   // Read in a step of its own, after the click on the check box
                                   // has taken the focus away and the typed texts have been turned
                                   // into values and back.
                                   shownAfterLeaving = dialog_input::ShownText(page, CAudCfgSurroundPropPage::kCentreLevel);
                                   surroundShown = dialog_input::ShownText(page, CAudCfgSurroundPropPage::kSurroundLevel);
                                   crossoverEnabledAfter = Enabled(page, CAudCfgSurroundPropPage::kCrossover);
                                   bassTicked = Checked(page, CAudCfgSurroundPropPage::kBassManagement);
                               }),
                        Press(CAudCfgSurroundPropPage::kCentreLevel, IDOK)});
    EXPECT_TRUE(crossoverEnabledBefore);
    EXPECT_EQ(crossoverShown, 3);
    EXPECT_FALSE(bassTicked);
    EXPECT_FALSE(crossoverEnabledAfter) << "the crossover follows the bass management box";
    EXPECT_EQ(shownAfterLeaving, u"-7.5");
    // The 3 typed lies above the limit of 0 dB, so the level is held at 0 and the box is rewritten
    // to match.
    EXPECT_EQ(surroundShown, u"0.0") << "the level is shown as it was held";
    // The method answers with a status code, and S_FALSE would count as success, so the result is
    // compared with S_OK itself.
    EXPECT_NE(project_.IsBassManagementOn(), S_OK);
    // Decibels become a factor by 10 to the power dB / 20, so -7.5 dB is about 0.42.
    EXPECT_NEAR(project_.GetCentreGain(), std::pow(10.0, -7.5 / 20.0), 1e-9);
    EXPECT_DOUBLE_EQ(project_.GetSurroundGain(), 1.0) << "a level typed above 0 dB is unity";
    std::uint32_t crossover = 0;
    project_.GetCrossoverMode(&crossover);
    EXPECT_EQ(crossover, 3u) << "the crossover is kept while bass management is off";

    // OK without showing the page still hands the project back its own configuration.
    ASSERT_EQ(project_.SetFormat(3), S_OK);
    // The count starts over so that one hand-over can be proved for the next run. Format 3 was put
    // into the project directly, which the sheet has to pick up when it opens.
    handed_ = 0;
    doc_->SetModifiedFlag(FALSE);
    OpenProjectOptions({Press(CClockPropPage::kOffset, IDOK)});
    EXPECT_EQ(handed_, 1);
    EXPECT_EQ(FormatOf(project_), 3);
    // The level typed in the run before is still there, so a page that was not shown hands over
    // what it read and not its defaults.
    EXPECT_NEAR(project_.GetCentreGain(), std::pow(10.0, -7.5 / 20.0), 1e-9);
    EXPECT_TRUE(doc_->IsModified());

    // Cancel hands nothing over.
    OpenProjectOptions({ToSurround(), ChooseInCombo(CAudCfgSurroundPropPage::kFormat, 5)[0],
                        Press(CAudCfgSurroundPropPage::kFormat, IDCANCEL)});
    // Still the one hand-over of the OK above.
    EXPECT_EQ(handed_, 1);
    EXPECT_EQ(FormatOf(project_), 3);
}

namespace {

// An audio engine whose enabled output ports are stereo pairs: two of one device, then one of
// another.
class PortsConfig final : public vexil_test::FakeAudConfigBase {
public:
    using FakeAudConfigBase::FakeAudConfigBase;
    // Ports 0 and 1 belong to device 0 and port 2 to device 1. The error for index 3 marks the end
    // for a caller that counts upwards.
    HRESULT GetEnabledOutputDevice(std::int32_t index, std::int32_t* device) override {
        static constexpr std::int32_t kDevices[] = {0, 0, 1};
        if (index < 0 || index >= 3)
            return E_INVALIDARG;
        *device = kDevices[index];
        return S_OK;
    }
    HRESULT GetOutputDeviceName(std::int32_t device, WCHAR* buffer, std::int32_t capacity) override {
        const std::u16string name = device == 0 ? u"Card" : u"Other";
        // The capacity has to hold the terminator too, so \"Card\" needs room for 5 characters. A
        // capacity equal to the length is refused.
        if (device < 0 || device > 1 || capacity <= static_cast<std::int32_t>(name.size()))
            return E_INVALIDARG;
        std::copy(name.begin(), name.end(), buffer);
        buffer[name.size()] = 0;
        return S_OK;
    }
};

class OpenEngine final : public vexil_test::FakeWaveDevBase {
public:
    using FakeWaveDevBase::FakeWaveDevBase;
    // Opening succeeds without hardware, which is what lets the test require IsAudioEngineOpen
    // after the start.
    HRESULT OpenDevices() override { return S_OK; }
};

class PortsRoot final : public IUnknown {
public:
    // One object answers for the configuration, the file system and the wave device, each of which
    // is a member that was given this root. The static casts matter because each interface has its
    // own address inside its member.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        if (riid == platform::com::uuidof<IAudConfig>()) *out = static_cast<IAudConfig*>(&config);
        else if (riid == platform::com::uuidof<IFileSys>()) *out = static_cast<IFileSys*>(&fileSys);
        else if (riid == platform::com::uuidof<IWaveDev>()) *out = static_cast<IWaveDev*>(&engine);
        else if (riid == IID_IUnknown) *out = this;
        else return E_NOINTERFACE;
        // The reference is added after an interface was found, so a refused request leaves the
        // count as it was.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Does not delete at zero, because the root is a member of the factory and not allocated by
    // itself. The count is kept just for its answer.
    ULONG Release() override { return --refs; }

    ULONG refs = 0;
    PortsConfig config{this};
    CDosFileSys fileSys{this};
    OpenEngine engine{this};
};

class PortsFactory final : public IAudExtensionFactory {
public:
    HRESULT CreateAudioExtension(std::int32_t, IUnknown** root) override {
        // An interface pointer handed out carries a reference of its own, which the receiver
        // releases.
        root_.AddRef();
        *root = &root_;
        return S_OK;
    }
    HRESULT OpenRenderEngine() override { return S_OK; }
    void CloseRenderEngine() override {}
    // Everything the engine gets from this factory lives in here, so the factory has to outlive
    // the engine that was started with it.
    PortsRoot root_;
};

TEST_F(ProjectSurroundWindowTest, EachStereoPortGivesTwoChannelsNumberedOnAcrossItsDevice) {
    // Starts of the engine are counted, so it has to be stopped as often as it was started before
    // one with other ports can take its place.
    while (GetAudioStartCount() > 0)
        StopAudioEngine();
    PortsFactory factory;
    // The factory has to be set before the engine starts, as the start is when the engine asks for
    // its parts.
    SetAudioExtensionFactory(&factory);
    StartAudioEngine(32);
    ASSERT_TRUE(IsAudioEngineOpen());
    // The page stands in a sheet of its own here, so that its output names can be read from the
    // object after the sheet has closed.
    CAudCfgSurroundPropPage page(doc_, nullptr);
    bool shown = false;
    // The steps are handed over before DoModal, which does not return until they have closed the
    // sheet.
    vexil_test::whenModal({OnPage(CAudCfgSurroundPropPage::kFormat,
                                  [&](HWND p) {
                                      shown = true;
                                      ClickEditDialogButton(GetParent(p), IDCANCEL);
                                  })});
    CGenPropertySheet sheet(u"Surround", frame_, 0);
    sheet.AddPage(&page);
    sheet.DoModal();
    // The engine is stopped before the factory is taken away, because the factory is a local
    // object that holds the engine's parts.
    while (GetAudioStartCount() > 0)
        StopAudioEngine();
    SetAudioExtensionFactory(nullptr);
    FreeDiskBufferPool();
    // Shows that the page really came up. Without it, an empty list of names could not be told
    // from a sheet that did not open.
    EXPECT_TRUE(shown);
    std::vector<std::u16string> names;
    for (const CString& name : page.OutputNames())
        names.push_back(name.str());
    // The entry from the resources comes first, then two names for each stereo port. The numbers
    // run on within a device: the second port of \"Card\" gives 3 and 4, and \"Other\" starts at 1
    // again.
    EXPECT_EQ(names, (std::vector<std::u16string>{LoadResString(17388), u"Card (1)", u"Card (2)", u"Card (3)",
                                                  u"Card (4)", u"Other (1)", u"Other (2)"}));
}

}  // namespace

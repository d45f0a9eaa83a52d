// The soft synth insert options dialog by real clicks: its defaults without registry values, the
// two audio-track choices that exclude each other, OK storing all six values and Cancel none.
#include <QApplication>
#include <QTest>

#include <functional>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/soft_synth_insert.h"
#include "ui/dialogs/insert_soft_synth_options_dlg.h"
#include "ui/framework/app/base_app.h"

namespace {

using namespace dialog_input;
using SynthOptionsDlg = CInsertSoftSynthOptionsDlg;

// The six check boxes in one order: per output, MIDI source, main output, ask, rack, properties.
constexpr int kSynthOptionBoxes[] = {SynthOptionsDlg::kPerOutputTracks, SynthOptionsDlg::kMidiSourceTrack, SynthOptionsDlg::kMainOutputTrack,
                                     SynthOptionsDlg::kAskEveryTime,    SynthOptionsDlg::kShowRack,        SynthOptionsDlg::kShowProperties};
using SynthBoxes = std::vector<bool>;

// Returns the check marks in the order of kSynthOptionBoxes, so they can be compared by position
// with SynthBoxesStored and the literals in the tests.
SynthBoxes SynthBoxesShown(HWND d) {
    SynthBoxes shown;
    for (const int id : kSynthOptionBoxes)
        shown.push_back(IsDlgButtonChecked(d, id) == BST_CHECKED);
    return shown;
}

// Lists the fields by hand in the order of kSynthOptionBoxes. A change of order there has to be
// made here and in the expected vectors too, since nothing but the position ties a value to its
// box.
SynthBoxes SynthBoxesStored() {
    const commands::SoftSynthInsertOptions& o = commands::GetSoftSynthInsertOptions();
    return {o.perOutputTracks != 0, o.midiSourceTrack != 0, o.mainOutputTrack != 0,
            o.askEveryTime != 0,    o.showRack != 0,        o.showProperties != 0};
}

// Runs the dialog alone, without the program's main window, against a registry folder that belongs
// to the fixture.
class InsertSoftSynthOptionsDlgTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        app_.CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
        // The options are kept in memory between calls, so values left by an earlier test would
        // otherwise hide the defaults.
        commands::ForgetSoftSynthInsertOptions();
    }
    void TearDown() override {
        // Dropped again, so that no later test meets values that came from this fixture's registry
        // folder.
        commands::ForgetSoftSynthInsertOptions();
        vexil_test::UiAppTest::TearDown();
    }
    // Runs the dialog; each step acts on the open dialog from its own turn of the loop.
    std::intptr_t RunOptions(std::vector<std::function<void(HWND)>> steps) {
        SynthOptionsDlg dialog(nullptr);
        // Has to be arranged before DoModal, which does not return until the dialog closes. For
        // the same reason the last step must press OK or Cancel.
        WhenDialogWith(SynthOptionsDlg::kMidiSourceTrack, std::move(steps));
        return dialog.DoModal();
    }

    // Declared before app_, so it is set up first and taken down last, and the application object
    // exists only while the folder stands.
    vexil_test::ScopedRegistryFolder registry_;
    CBaseApp app_{u"Vexil", u"4.0"};
};

// Each step first records what the previous click did and then makes the next one, so four steps
// give four states around three clicks.
TEST_F(InsertSoftSynthOptionsDlgTest, OpensWithTheDefaultsAndTheAudioChoicesExcludeEachOther) {
    SynthBoxes opened, perOutputChecked, mainChecked, mainCleared;
    ASSERT_EQ(RunOptions({[&](HWND d) {
                              opened = SynthBoxesShown(d);
                              ClickEditDialogButton(d, SynthOptionsDlg::kPerOutputTracks);
                          },
                          [&](HWND d) {
                              perOutputChecked = SynthBoxesShown(d);
                              ClickEditDialogButton(d, SynthOptionsDlg::kMainOutputTrack);
                          },
                          [&](HWND d) {
                              mainChecked = SynthBoxesShown(d);
                              ClickEditDialogButton(d, SynthOptionsDlg::kMainOutputTrack);
                          },
                          [&](HWND d) {
                              mainCleared = SynthBoxesShown(d);
                              ClickEditDialogButton(d, IDCANCEL);
                          }}),
              IDCANCEL);
    EXPECT_EQ(opened, (SynthBoxes{false, true, true, true, false, false}));
    // Checking the per-output box, first in the list, has cleared the main output box, third in
    // the list; the other four are unchanged.
    EXPECT_EQ(perOutputChecked, (SynthBoxes{true, true, false, true, false, false}));
    // The exclusion works the other way too: checking main output clears per output.
    EXPECT_EQ(mainChecked, (SynthBoxes{false, true, true, true, false, false}));
    // Clearing one changes nothing else.
    EXPECT_EQ(mainCleared, (SynthBoxes{false, true, false, true, false, false}));
}

TEST_F(InsertSoftSynthOptionsDlgTest, OkStoresEveryValueAndCancelNone) {
    // Three clicks change four boxes, because checking per output also clears main output. From
    // the defaults {0,1,1,1,0,0} this gives {1,1,0,0,1,0}.
    ASSERT_EQ(RunOptions({[&](HWND d) {
                              ClickEditDialogButton(d, SynthOptionsDlg::kPerOutputTracks);
                              ClickEditDialogButton(d, SynthOptionsDlg::kShowRack);
                              ClickEditDialogButton(d, SynthOptionsDlg::kAskEveryTime);
                          },
                          [&](HWND d) { ClickEditDialogButton(d, IDOK); }}),
              IDOK);
    const SynthBoxes chosen{true, true, false, false, true, false};
    EXPECT_EQ(SynthBoxesStored(), chosen);
    // Read back from the registry, as the next run of the program does.
    commands::ForgetSoftSynthInsertOptions();
    EXPECT_EQ(SynthBoxesStored(), chosen);
    CAppRegKey key(u"InsertDXiSynthOptions", 0, kRegRootCurrentUser, FALSE);
    // The 7 passed with each name is neither 0 nor 1, so it cannot be mistaken for a stored
    // switch.
    EXPECT_EQ(key.GetDWord(u"CreatePerOutputAudioTracks", 7), 1u);
    EXPECT_EQ(key.GetDWord(u"CreateMasterOutAudioTrack", 7), 0u);
    // This box was never clicked, yet its 0 is expected in the registry: OK writes unchanged
    // values as well.
    EXPECT_EQ(key.GetDWord(u"ShowPropsOnSynthInsert", 7), 0u);

    SynthBoxes reopened;
    // Before Cancel this run checks two more boxes, and checking main output clears per output as
    // well, so three values on screen differ from the stored ones.
    ASSERT_EQ(RunOptions({[&](HWND d) {
                              reopened = SynthBoxesShown(d);
                              ClickEditDialogButton(d, SynthOptionsDlg::kShowProperties);
                              ClickEditDialogButton(d, SynthOptionsDlg::kMainOutputTrack);
                          },
                          [&](HWND d) { ClickEditDialogButton(d, IDCANCEL); }}),
              IDCANCEL);
    // The dialog opens with the stored values this time, not with the defaults.
    EXPECT_EQ(reopened, chosen);
    // Forces a fresh read, so the check below would notice a Cancel that had written to the
    // registry.
    commands::ForgetSoftSynthInsertOptions();
    EXPECT_EQ(SynthBoxesStored(), chosen);
}

}  // namespace

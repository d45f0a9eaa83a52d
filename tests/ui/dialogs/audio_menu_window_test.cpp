// Edit > Process > Audio in the program's main window with real mouse and
// key input: with an audio clip selected the equalizer items open their
// option pages in the preset sheet, and Cancel leaves nothing to undo.
#include <QMenu>
#include <QTest>

#include <vector>

#include "audio/plugins/ui/preset_audition_sheet.h"
#include "model/streams/stream.h"
#include "platform/ui/window.h"
#include "tests/support/fake_audio_event.h"
#include "tests/ui/dialogs/edit_menu_window.h"
#include "ui/commands/cmd_aud_pitch_detect.h"
#include "ui/commands/eq_option_pages.h"
#include "ui/dialogs/media/audio_command_dialogs.h"
#include "ui/dialogs/media/detect_pitch_page.h"

namespace {

// Open popups are recognised by how many items they hold, so these counts must change with the
// menus; otherwise a step waits for a popup it never recognises. The Process and Audio menus hold
// the same number, and the count alone cannot tell them apart.
constexpr int kAudioProcessItems = 11;
constexpr int kAudioItems = 11;
constexpr int kDetectPitchItem = 2, kGraphicEqItem = 3, kParametricEqItem = 4;

class AudioMenuWindowTest : public edit_menu_test::EditMenuWindowTest {
protected:
    // A selected audio clip on the track.
    void PutAudio() {
        CEvent wave{vexil_test::FakeAudioEvent(44100)};
        PutEvents({wave});
    }
    // Edit > Process (by its mnemonic) > Audio (by its mnemonic) > a click on the item.
    void ClickAudio(int item, std::vector<vexil_test::ModalStep> steps) {
        // Filled by one step and read by a later one, after this function's own setup code has
        // run, so the steps share it by pointer.
        auto process = std::make_shared<QMenu*>(nullptr);
        std::vector<vexil_test::ModalStep> all;
        all.push_back([] {
            QMenu* m = PopupWithItems(kEditItems);
            if (!m)
                return false;
            // The mnemonic key opens the submenu from the keyboard, so the step needs no position
            // on the screen.
            QTest::keyClick(m, Qt::Key_O);
            return true;
        });
        all.push_back([process] {
            QMenu* m = PopupWithItems(kAudioProcessItems);
            if (!m)
                return false;
            *process = m;
            QTest::keyClick(m, Qt::Key_A);
            return true;
        });
        all.push_back([process, item] {
            QMenu* audio = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* m = qobject_cast<QMenu*>(w);
                // Both popups are visible now and both have 11 items. Leaving out the remembered
                // Process menu is what makes this find the Audio menu.
                if (m && m != *process && m->isVisible() && m->actions().size() == kAudioItems)
                    audio = m;
            }
            // False while the Audio popup is not up yet, so the click is made only once there is a
            // menu to receive it.
            return audio && ClickPopupItem(audio, item);
        });
        // The caller's steps come last: they act in the dialog that the clicked item opens.
        for (auto& step : steps)
            all.push_back(std::move(step));
        ClickEditMenu(std::move(all));
    }
    // The page holding the control in the open preset sheet: Cancel is pressed.
    vexil_test::ModalStep CancelPageWith(int control, bool* seen) {
        // `seen` is captured as a pointer, so the flag must live until the menu run is over. It is
        // set only when the page was found, which lets the test tell a cancelled page from one
        // that never opened.
        return [control, seen] {
            // Both the page's own control and the sheet's audition button must match, so another
            // dialog that happens to use the same control number is not taken for it.
            const HWND page = doc_window_test::DocWindowTest::SheetPageWith(
                control, CPresetAuditionPropertySheet::kAudition);
            if (!page)
                return false;
            *seen = true;
            doc_window_test::ClickEditDialogButton(GetAncestor(page, GA_ROOT), IDCANCEL);
            return true;
        };
    }
};

TEST_F(AudioMenuWindowTest, TheEqualizerItemsOpenTheirPagesAndCancelLeavesNothingToUndo) {
    vexil_test::FakeAudioEventLayer audioLayer;
    ASSERT_NO_FATAL_FAILURE(PutAudio());
    bool graphic = false, parametric = false;
    ClickAudio(kGraphicEqItem, {CancelPageWith(CGraphicEQPropPage::kFirstSlider, &graphic)});
    EXPECT_TRUE(graphic);
    ClickAudio(kParametricEqItem, {CancelPageWith(CParametricEqDlg::kFrequency1, &parametric)});
    EXPECT_TRUE(parametric);
    // Counts on PutAudio leaving no undo step of its own; the history has to be empty before the
    // menu is used.
    EXPECT_FALSE(doc_->GetUndoHistory()->CanUndo());
}

TEST_F(AudioMenuWindowTest, DetectPitchAsksOnItsPageAndKeepsTheTypedStep) {
    vexil_test::FakeAudioEventLayer audioLayer;
    ASSERT_NO_FATAL_FAILURE(PutAudio());
    CProgramAudioCommandDialogs dialogs;
    // Registers a local object, so the registration is withdrawn at the end of the test, before
    // `dialogs` goes out of scope.
    SetAudioCommandDialogs(&dialogs);
    // A reference to the options the program shares between runs, not a copy. The step is saved
    // first and put back at the end so that other tests find it unchanged.
    PitchDetectOptions& options = GetPitchDetectOptions();
    const std::int32_t before = options.minNoteTicks.Get();
    std::u16string shown;
    bool seen = false;
    // Looks the page up afresh on each call, since each menu run opens a new sheet with a new
    // window.
    const auto page = [] { return doc_window_test::DocWindowTest::SheetPageWith(CDetectPitchDlg::kStep, IDOK); };
    ClickAudio(kDetectPitchItem, {[&] {
                                      const HWND p = page();
                                      if (!p)
                                          return false;
                                      seen = true;
                                      shown = dialog_input::ShownText(p, CDetectPitchDlg::kStep);
                                      TypeOverCombo(p, CDetectPitchDlg::kStep,
                                                                                    QStringLiteral("480"));
                                      return true;
                                  },
                                  [&] {
                                      doc_window_test::ClickEditDialogButton(GetAncestor(page(), GA_ROOT), IDCANCEL);
                                      return true;
                                  }});
    EXPECT_TRUE(seen);
    // Holds while the starting step matches no note-value row; a step with a row would show that
    // row's text instead of the number.
    EXPECT_EQ(shown, QString::number(before).toStdU16String());
    EXPECT_EQ(options.minNoteTicks.Get(), before) << "Cancel keeps the options";
    EXPECT_FALSE(doc_->GetUndoHistory()->CanUndo());

    // Reset so that the check after the second run speaks for that run and not for the first.
    seen = false;
    ClickAudio(kDetectPitchItem, {[&] {
                                      const HWND p = page();
                                      if (!p)
                                          return false;
                                      seen = true;
                                      TypeOverCombo(p, CDetectPitchDlg::kStep,
                                                                                    QStringLiteral("480"));
                                      return true;
                                  },
                                  [&] {
                                      doc_window_test::ClickEditDialogButton(GetAncestor(page(), GA_ROOT), IDOK);
                                      return true;
                                  }});
    EXPECT_TRUE(seen);
    EXPECT_EQ(options.minNoteTicks.Get(), 480);
    options.minNoteTicks.SetValue(COleVariant(before, VT_I4));
    SetAudioCommandDialogs(nullptr);
}

}  // namespace

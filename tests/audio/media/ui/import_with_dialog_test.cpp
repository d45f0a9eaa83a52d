// One file chosen in the import dialog and brought into a real project's
// audio data: the chosen path comes back, the dialog's copy box decides the
// copy, the folder is where the next dialog starts, and Cancel imports nothing.
#include <gtest/gtest.h>

#include <QTest>

#include "audio/data/aud_config.h"
#include "audio/media/ui/audio_import.h"
#include "audio/media/ui/import_dialog.h"
#include "audio/plugins/offline/wave_import_converter.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/aud_command_fixture.h"
#include "tests/ui/commands/dialog_input.h"

namespace {

// The import call opens the dialog itself and blocks in it, so the steps are queued before the
// call, and the results are checked on the events and the path it hands back.
class ImportWithDialogTest : public aud_cmd_test::AudCommandUiFixture {
protected:
    void SetUp() override {
        AudCommandUiFixture::SetUp();
        SetWaveImportConverter(&ProgramWaveImportConverter());
        // The configuration is shared by the whole program, so its copy setting is saved here and
        // put back in TearDown. It is set to 0 so that the copy box starts clear.
        kept = GetAudConfig().copyOnImport;
        GetAudConfig().copyOnImport = 0;
        SetImportSplitToMono(false);
        SetCurrentAudioImportFolder(SourcePath(""));
        Wave("chosen.wav", 1, 1200, [](std::int64_t i) { return static_cast<std::int32_t>(i); });
    }
    void TearDown() override {
        // The imported events belong to the test, which deletes them before the base fixture takes
        // down the project they came from.
        for (CAudEvent* e : events)
            CAudEvent::Delete(e);
        events.clear();
        SetCurrentAudioImportFolder(u"");
        GetAudConfig().copyOnImport = kept;
        SetWaveImportConverter(nullptr);
        AudCommandUiFixture::TearDown();
    }
    static vexil_test::ModalStep Step(std::function<bool(HWND hook)> act) {
        return [act] {
            // Until the dialog's page is found the step reports false and act is not called, so
            // act can rely on a valid window.
            const HWND hook = dialog_input::FindPageWith(kImportFormatName);
            return hook && act(hook);
        };
    }
    std::vector<CAudEvent*> events;
    std::int32_t kept = 0;
};

TEST_F(ImportWithDialogTest, ChosenFileIsImportedWithTheCopyBoxAndItsPathComesBack) {
    bool copyShown = false;
    // The box is read before anything is typed or clicked, to catch its starting state. The copy
    // box is clicked on the page itself, OK on the page's parent.
    vexil_test::whenModal({Step([&](HWND hook) {
                               copyShown = IsDlgButtonChecked(hook, kImportCopyCheck) == BST_CHECKED;
                               dialog_input::TypeIntoEditDialog(GetParent(hook), edt1, "chosen.wav");
                               return true;
                           }),
                           Step([](HWND hook) {
                               dialog_input::ClickEditDialogButton(hook, kImportCopyCheck);
                               return true;
                           }),
                           Step([](HWND hook) {
                               dialog_input::ClickEditDialogButton(GetParent(hook), IDOK);
                               return true;
                           })});
    std::u16string path;
    ASSERT_TRUE(ImportAudioFileWithWait(seq, &events, 0xFFFFFFFFu, &path, false, false));
    EXPECT_FALSE(copyShown) << "the box starts as the caller's copy choice";
    EXPECT_EQ(path, SourcePath("chosen.wav"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->GetLength(), 1200);
    // The box was checked: the file was copied into the project's audio folder.
    EXPECT_NE(FilesOf(events[0]), std::vector<std::u16string>{SourcePath("chosen.wav")});
    EXPECT_EQ(AudioFolder().size(), 1u);
    // The box decides for this import alone; the stored setting stays as it was.
    EXPECT_EQ(GetAudConfig().copyOnImport, 0);
    // The folder may come back with or without a closing slash, so one is added before comparing.
    std::u16string folder = GetCurrentAudioImportFolder();
    if (!folder.empty() && folder.back() != u'/')
        folder += u'/';
    EXPECT_EQ(folder, SourcePath(""));
}

TEST_F(ImportWithDialogTest, CancelImportsNothing) {
    vexil_test::whenModal({Step([](HWND hook) {
        dialog_input::ClickEditDialogButton(GetParent(hook), IDCANCEL);
        return true;
    })});
    std::u16string path;
    // No file was chosen, so the call fails and leaves the caller's list and path empty.
    EXPECT_FALSE(ImportAudioFileWithWait(seq, &events, 0xFFFFFFFFu, &path, false, true));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(GetAudConfig().copyOnImport, 0);
}

}  // namespace

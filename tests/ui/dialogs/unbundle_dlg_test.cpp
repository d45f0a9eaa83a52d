// Opening a wave file that carries a project while projects may keep their audio in folders of
// their own: the unbundle dialog proposes the file's name and folders under the projects folder;
// with its folder box off it greys the group, makes nothing and the file opens in place; with it
// on OK makes the folders and the project opens under its new path, its audio to be copied there.
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/seq/track.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace {

namespace fs = std::filesystem;
using dialog_input::ClickEditDialogButton;
using dialog_input::FindEditDialog;
using vexil_test::ModalStep;

// Control ids of the unbundle dialog; kUbCopy is also the one by which UbStep recognises it.
constexpr int kUbUnpack = 2150, kUbCopy = 2127, kUbName = 2096, kUbFolder = 2093, kUbAudio = 2097,
              kUbBrowse = 2094;

// Turns an action on the dialog into a modal step: it answers false until a window with the copy
// box is found, then acts once and is done. The action is kept by value, but what it captures by
// reference must live until OpenBundle returns, as the tests' locals do.
ModalStep UbStep(std::function<void(HWND)> act) {
    return [act] {
        const HWND dialog = FindEditDialog(kUbCopy);
        if (!dialog) return false;
        act(dialog);
        return true;
    };
}
std::u16string UbText(HWND d, int id) { return platform::ui::windowText(GetDlgItem(d, id)); }
bool UbEnabled(HWND d, int id) { return IsWindowEnabled(GetDlgItem(d, id)) != FALSE; }

// Every test starts with a bundle on disk, a projects folder of its own and the per-project audio
// option on, and differs only in the steps it hands to OpenBundle.
class UnBundleDlgTest : public program_dialogs_test::ProgramDialogsTest {
protected:
    void SetUp() override {
        ProgramDialogsTest::SetUp();
        if (HasFatalFailure()) return;
        projects_ = dir_ / "projects";
        fs::create_directories(projects_);
        // The dialog builds its proposals from this folder, so pointing it into the test's
        // directory keeps the made folders there and their paths predictable.
        quorvane_->GetUserFolder(CQuorvaneApp::kWrkFolder).SetPath(Wide(projects_).c_str(), FALSE);
        // A saved project carried in the project chunk after a wave form.
        CQuorvaneMFCDoc* doc = New();
        ASSERT_NE(doc, nullptr);
        // Track 9 marks the project: finding it after the opening shows that the contents came out
        // of the bundle and not from a fresh project.
        ASSERT_NE(CTrack::CreateTrack(doc->GetSeq(), 9, 0, 1), nullptr);
        const fs::path inside = dir_ / "inside.qzp";
        ASSERT_TRUE(doc->SaveAs(Wide(inside).c_str(), TRUE));
        // The project is closed before its bytes are read back, which also leaves the document
        // list empty for the cancel test.
        doc->OnCloseDocument();
        const std::vector<std::uint8_t> body = Read(inside);
        std::vector<std::uint8_t> wave;
        auto text = [&wave](const char* t) { wave.insert(wave.end(), t, t + 4); };
        // Writes the number lowest byte first, as RIFF wants it: 0x01020304 becomes 04 03 02 01.
        auto u32 = [&wave](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) wave.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        text("RIFF");
        // The length 4 covers only the WAVE word, so the RIFF form ends there and the project
        // chunk follows it instead of lying inside it.
        u32(4);
        text("WAVE");
        text("qzp1");
        u32(static_cast<std::uint32_t>(body.size()));
        wave.insert(wave.end(), body.begin(), body.end());
        // Chunks are padded to an even length, but the size written before the body leaves the pad
        // out: a body of 5 bytes is announced as 5 and takes up 6.
        if (body.size() % 2) wave.push_back(0);
        fs::create_directories(dir_ / "elsewhere");
        // The bundle lies outside the projects folder, so a project opened in place and one
        // unpacked have clearly different paths.
        bundle_ = dir_ / "elsewhere" / "Song.qzb";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test opens it.
        std::ofstream(bundle_, std::ios::binary).write(reinterpret_cast<const char*>(wave.data()),
                                                       static_cast<std::streamsize>(wave.size()));
        // The option is held both in the shell state and in the app object; the two are set to
        // agree.
        shell::SetAllowPerProjectAudio(TRUE);
        quorvane_->m_bAllowPerProjectAudio = 1;
    }
    // Opens the bundle with the given steps answering the dialog. They are queued first because
    // OpenDocumentFile returns only after the dialog has closed; a cancelled opening gives null.
    CQuorvaneMFCDoc* OpenBundle(std::vector<ModalStep> steps) {
        vexil_test::whenModal(std::move(steps));
        auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(quorvane_->OpenDocumentFile(Wide(bundle_).c_str()));
        Pump();
        return doc;
    }
    fs::path projects_, bundle_;
};

TEST_F(UnBundleDlgTest, TheProposedProjectOpensInItsNewFolderWithItsAudioCopiedThere) {
    std::u16string name, folder, audio;
    bool copyChecked = false;
    // The first step only reads the proposals and the second accepts them unchanged, so the paths
    // checked below are the dialog's own.
    CQuorvaneMFCDoc* doc = OpenBundle({UbStep([&](HWND d) {
                                           name = UbText(d, kUbName);
                                           folder = UbText(d, kUbFolder);
                                           audio = UbText(d, kUbAudio);
                                           copyChecked = SendDlgItemMessageW(d, kUbCopy, BM_GETCHECK, 0, 0) == BST_CHECKED;
                                       }),
                                       UbStep([](HWND d) { ClickEditDialogButton(d, IDOK); })});
    EXPECT_EQ(name, u"Song") << "the file's name without folder and extension";
    EXPECT_EQ(folder, Wide(projects_ / "Song"));
    EXPECT_EQ(audio, Wide(projects_ / "Song" / "Audio"));
    EXPECT_TRUE(copyChecked);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->HasTrack(9));
    // The document was read from Song.qzb but now bears the path of the new project, where a later
    // save would go.
    EXPECT_EQ(doc->GetPathName(), CString(Wide(projects_ / "Song" / "Song.qzp").c_str()));
    EXPECT_TRUE(doc->m_copyAudioAfterLoad) << "the audio goes into the new audio folder";
    EXPECT_EQ(doc->m_unpackAudioFolder, CString(Wide(projects_ / "Song" / "Audio").c_str()));
    // SetUp made the projects folder but nothing below it, so both Song and its Audio folder have
    // to be new.
    EXPECT_TRUE(doc->m_createdProjectFolder && doc->m_createdAudioFolder);
    EXPECT_TRUE(fs::is_directory(projects_ / "Song" / "Audio"));
}

TEST_F(UnBundleDlgTest, WithoutAFolderOfItsOwnTheGroupGreysAndOkMakesNothing) {
    // The flags start as true, so the checks pass only if the second step really ran and found the
    // controls greyed.
    bool nameOn = true, copyOn = true, browseOn = true, folderOn = true;
    // The folder box comes up on, so a single click switches it off; the controls are read in the
    // next step, after that click has been handled.
    CQuorvaneMFCDoc* doc = OpenBundle({UbStep([](HWND d) { ClickEditDialogButton(d, kUbUnpack); }),
                                       UbStep([&](HWND d) {
                                           nameOn = UbEnabled(d, kUbName);
                                           copyOn = UbEnabled(d, kUbCopy);
                                           browseOn = UbEnabled(d, kUbBrowse);
                                           folderOn = UbEnabled(d, kUbFolder);
                                       }),
                                       UbStep([](HWND d) { ClickEditDialogButton(d, IDOK); })});
    EXPECT_FALSE(nameOn);
    EXPECT_FALSE(copyOn);
    EXPECT_FALSE(browseOn);
    EXPECT_FALSE(folderOn);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetPathName(), CString(Wide(bundle_).c_str())) << "opened in place";
    EXPECT_FALSE(doc->m_unpackedFromBundle);
    EXPECT_FALSE(fs::exists(projects_ / "Song"));
}

TEST_F(UnBundleDlgTest, CancelEndsTheOpening) {
    // Cancel must stop the whole opening and not fall back to opening the bundle in place, so no
    // document may be left either.
    CQuorvaneMFCDoc* doc = OpenBundle({UbStep([](HWND d) { ClickEditDialogButton(d, IDCANCEL); })});
    EXPECT_EQ(doc, nullptr);
    EXPECT_TRUE(Tmpl()->GetDocuments().empty());
    EXPECT_FALSE(fs::exists(projects_ / "Song"));
}

}  // namespace

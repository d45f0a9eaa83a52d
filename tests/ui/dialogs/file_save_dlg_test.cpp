// Save As through the File menu and the program's save dialog: the type list and the name's
// extension follow each other, the per-project audio group follows the type and the option,
// its two boxes are remembered at the click, the audio folder is checked (and made) before the
// name is accepted, and the project is saved under the chosen type.
#include <QMessageBox>
#include <QTest>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "foundation/settings/user_paths.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "resources/string_table.h"
#include "tests/ui/dialogs/file_dialogs_window.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
#include "ui/dialogs/files/file_save_dlg.h"
#include "ui/shell/shell_state.h"

namespace {

namespace fs = std::filesystem;
using namespace file_dialogs_test;
using vexil_test::ModalStep;

// Drives the program's save dialog from the File menu and checks the controls, the stored settings
// and the files it leaves behind. The dialog's own name and type boxes are reached through FdOuter
// and the added controls through FdExtra, looked up afresh each time because every run opens a new
// dialog. Tests collect steps that wait for a state, act, and copy what they see into locals; the
// checks follow once the dialog has closed. The fixture turns the per-project audio option on and
// supplies one unsaved project with a track, which the steps then save or cancel.
HWND FsdItem(int id) { return FdExtra() ? GetDlgItem(FdExtra(), id) : nullptr; }
HWND FsdTypes() { return FdOuter() ? GetDlgItem(FdOuter(), cmb1) : nullptr; }
std::u16string FsdName() { return FdOuter() ? FdText(GetDlgItem(FdOuter(), edt1)) : std::u16string(); }
// Does not check that the control exists, so use it only after a step has waited for FsdItem to
// find it.
bool FsdChecked(int id) { return SendMessageW(FsdItem(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

// The box answered with OK, its text kept.
ModalStep FsdAnswer(std::vector<QString>* texts) {
    return [texts] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box) return false;
        // Copied before the click, since the click ends the box and the pointer may not outlive
        // it.
        texts->push_back(box->text());
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        return true;
    };
}
// Types into a box of the extra controls (its text replaced), then leaves it by Tab when asked.
ModalStep FsdTypeInto(int id, const std::u16string& text, bool leave = false) {
    // Waits for the control itself, as the added controls have to be there before they can take
    // the focus.
    return FdWhen([id] { return FsdItem(id) != nullptr; }, [id, text, leave] {
        const HWND box = FsdItem(id);
        SetFocus(box);
        // From 0 to -1 selects the whole text. The separate Delete key empties the box even when
        // there is nothing to type afterwards.
        SendMessageW(box, EM_SETSEL, 0, -1);
        QWidget* w = platform::ui::qt::widgetOf(box);
        QTest::keyClick(w, Qt::Key_Delete);
        QTest::keyClicks(w, QString::fromStdU16String(text));
        // Leaving the box is what makes the dialog act on a typed project folder, so the test of
        // the new folder asks for it.
        if (leave) QTest::keyClick(w, Qt::Key_Tab);
    });
}
// Does not leave the box: the audio folder is tested through OK, which must find the text as
// typed.
ModalStep FsdTypeAudioFolder(const std::u16string& text) { return FsdTypeInto(CFileSaveDlg::kAudioFolder, text); }

class FileSaveDlgTest : public program_dialogs_test::ProgramDialogsTest {
protected:
    void SetUp() override {
        ProgramDialogsTest::SetUp();
        if (HasFatalFailure()) return;
        // Set before any dialog is opened; the test of the hidden group turns it off again between
        // two runs.
        shell::SetAllowPerProjectAudio(TRUE);
        work_ = dir_ / "work";
        fs::create_directories(work_);
        quorvane_->GetUserFolder(CQuorvaneApp::kWrkFolder).SetPath(Wide(work_).c_str(), FALSE);
        doc_ = New();
        ASSERT_NE(doc_, nullptr);
        // Gives the project some content, so that the MIDI file saved from it has a track to come
        // back with.
        ASSERT_NE(CTrack::CreateTrack(doc_->GetSeq(), 7, 0, 1), nullptr);
        Pump();
    }
    void SaveAs(std::vector<ModalStep> steps) { RunFromMenu(u"&File", Qt::Key_A, std::move(steps)); }
    static DWORD SaveAsValue(const WCHAR* name) {
        // 77 is the answer for a value that is not there. The boxes write 0 or 1, so a result of
        // 77 tells "never written" apart from both.
        return CAppRegKey(u"SaveAs", 0, kRegRootCurrentUser, FALSE).GetDWord(name, 77);
    }

    fs::path work_;
    CQuorvaneMFCDoc* doc_ = nullptr;
};

TEST_F(FileSaveDlgTest, TheTypeAndTheNamesExtensionFollowEachOtherAndTheAudioGroupFollowsTheType) {
    // The flags start as the opposite of what is expected, so a step that never ran shows up as a
    // failure.
    bool copyAtStart = false, clipAtStart = true, copyEnabledForMidi = true, copyCheckedForMidi = true;
    bool copyEnabledBack = false, copyCheckedBack = true;
    int rowAtStart = -1, rowForRmi = -1;
    std::u16string replaced, appended, starred, projectAgain;
    DWORD copyValueDuring = 0, clipValueAfterClick = 0, copyValueAfterClick = 0;
    std::vector<ModalStep> steps;
    steps.push_back(FdWhen([] { return FsdItem(CFileSaveDlg::kCopyAudio) != nullptr; }, [&] {
        copyAtStart = FsdChecked(CFileSaveDlg::kCopyAudio);
        clipAtStart = FsdChecked(CFileSaveDlg::kClipPerFile);
        rowAtStart = FdComboSel(FsdTypes());
    }));
    // The second box is written at its click.
    steps.push_back(FdClick(CFileSaveDlg::kClipPerFile));
    // A step of its own whose condition is true at once: it reads the setting after the click step
    // is done and while the dialog is still open, which shows that OK is not needed to store it.
    steps.push_back(FdWhen([] { return true; }, [&] { clipValueAfterClick = SaveAsValue(u"ClipPerFile"); }));
    // A known extension is replaced by the row's; an unknown one is kept and the row's added.
    steps.push_back(FdTypeName(QStringLiteral("take.qzp"), false));
    // Rows count from 0, and row 3 is a .mid type. It turns take.qzp into take.mid, but take.abc
    // further down into take.abc.mid.
    FdChooseRow(steps, FsdTypes, 3);
    steps.push_back(FdWhen([] { return true; }, [&] {
        replaced = FsdName();
        copyEnabledForMidi = IsWindowEnabled(FsdItem(CFileSaveDlg::kCopyAudio));
        copyCheckedForMidi = FsdChecked(CFileSaveDlg::kCopyAudio);
        // Read before the copy box has been clicked at all. The MIDI row has just unticked it, and
        // that must not reach the stored setting.
        copyValueDuring = SaveAsValue(u"CopyAudio");
    }));
    steps.push_back(FdTypeName(QStringLiteral("take.abc"), false));
    FdChooseRow(steps, FsdTypes, 3);
    steps.push_back(FdWhen([] { return true; }, [&] { appended = FsdName(); }));
    // Typing the RIFF MIDI extension selects the second of its two rows.
    steps.push_back(FdTypeName(QStringLiteral("song.rmi"), false));
    steps.push_back(FdWhen([] { return true; }, [&] { rowForRmi = FdComboSel(FsdTypes()); }));
    // An empty name becomes the wildcard with the row's extension.
    steps.push_back(FdTypeName(QString(), false));
    // Row 4 is a .mid type as well, so the empty name turns into *.mid.
    FdChooseRow(steps, FsdTypes, 4);
    steps.push_back(FdWhen([] { return true; }, [&] { starred = FsdName(); }));
    // Back on the project row: the box is enabled again, but stays unchecked.
    FdChooseRow(steps, FsdTypes, 0);
    steps.push_back(FdWhen([] { return true; }, [&] {
        // The wildcard name follows the type too, from *.mid to *.qzp.
        projectAgain = FsdName();
        copyEnabledBack = IsWindowEnabled(FsdItem(CFileSaveDlg::kCopyAudio));
        copyCheckedBack = FsdChecked(CFileSaveDlg::kCopyAudio);
    }));
    // Its own click writes it.
    steps.push_back(FdClick(CFileSaveDlg::kCopyAudio));
    // The MIDI row left the box unticked, so this one click ticks it and 1 is stored.
    steps.push_back(FdWhen([] { return true; }, [&] { copyValueAfterClick = SaveAsValue(u"CopyAudio"); }));
    steps.push_back(FdClick(IDCANCEL));
    SaveAs(steps);

    EXPECT_TRUE(copyAtStart) << "\"CopyAudio\" defaults to 1";
    EXPECT_FALSE(clipAtStart) << "\"ClipPerFile\" defaults to 0";
    EXPECT_EQ(rowAtStart, 0);
    EXPECT_EQ(replaced, u"take.mid");
    EXPECT_FALSE(copyEnabledForMidi);
    EXPECT_FALSE(copyCheckedForMidi);
    EXPECT_EQ(copyValueDuring, 77u) << "the type rule leaves \"CopyAudio\" unwritten";
    EXPECT_EQ(appended, u"take.abc.mid");
    EXPECT_EQ(rowForRmi, 6);
    EXPECT_EQ(starred, u"*.mid");
    EXPECT_EQ(projectAgain, u"*.qzp");
    EXPECT_TRUE(copyEnabledBack);
    EXPECT_FALSE(copyCheckedBack);
    EXPECT_EQ(clipValueAfterClick, 1u) << "written at the click";
    EXPECT_EQ(copyValueAfterClick, 1u);
    EXPECT_TRUE(doc_->GetPathName().IsEmpty()) << "cancelled: nothing saved";
}

TEST_F(FileSaveDlgTest, AFolderJumpKeepsTheTypedNameAndRefillsTheProjectAndAudioFolders) {
    const fs::path lists = dir_ / "lists";
    fs::create_directories(lists);
    // Row 2 of the folder list leads to the play list folder, so it gets a folder of its own that
    // differs from the starting one.
    quorvane_->GetUserFolder(CQuorvaneApp::kPlayListFolder).SetPath(Wide(lists).c_str(), FALSE);
    std::u16string folderBefore, nameAfter, projectFolder, audioFolder;
    bool listFocused = false;
    const auto folderList = [] { return FsdItem(1741); };
    std::vector<ModalStep> steps{FdWhen([] { return FsdItem(1741) != nullptr; }, [&] { folderBefore = FdFolder(); }),
                                 FdTypeName(QStringLiteral("keep.qzp"), false)};
    FdChooseRow(steps, folderList, 2);
    // Waits for the folder to change and not just for the row to be chosen, because the jump comes
    // later than the choice.
    steps.push_back(FdWhen([&] { return FdFolder() == Wide(lists); }, [&] {
        nameAfter = FsdName();
        listFocused = GetFocus() == FsdItem(1741);
        projectFolder = FdText(FsdItem(CFileSaveDlg::kProjectFolder));
        audioFolder = FdText(FsdItem(CFileSaveDlg::kAudioFolder));
    }));
    steps.push_back(FdClick(IDCANCEL));
    SaveAs(steps);
    EXPECT_EQ(folderBefore, Wide(work_)) << "the dialog starts in the projects folder";
    // Unlike in File Open, where the same jump leaves the name box empty, the typed name must
    // survive here.
    EXPECT_EQ(nameAfter, u"keep.qzp");
    EXPECT_TRUE(listFocused);
    EXPECT_EQ(projectFolder, Wide(lists));
    // The audio folder is the new folder with the text of string 17093 below it, so it has to be
    // worked out again after the jump.
    EXPECT_EQ(audioFolder, Wide(lists) + u"/" + resources::loadString(17093));
}

TEST_F(FileSaveDlgTest, ANewProjectFolderIsMadeAfterTheQuestionAndTheDialogMovesThere) {
    pendingAnswers_ = 1;  // the question is expected
    // Two levels are missing, "fresh" and "project", so one Yes has to make both.
    const fs::path fresh = dir_ / "fresh" / "project";
    std::vector<QString> boxes;
    std::u16string folderAfter;
    const std::u16string typed = Wide(fresh);
    std::vector<ModalStep> steps{
        FsdTypeInto(CFileSaveDlg::kProjectFolder, typed, true),
        [&boxes] {
            // Answered here and not with FsdAnswer, because this box is a question and needs Yes
            // where the other clicks OK.
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box) return false;
            boxes.push_back(box->text());
            QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
            return true;
        },
        FdWhen([&] { return FdFolder() == Wide(fresh); }, [&] { folderAfter = FdFolder(); }),
        FdClick(IDCANCEL),
    };
    SaveAs(steps);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("fresh"))) << boxes[0].toStdString();
    // The dialog was cancelled after the answer, yet the folder stays: it is made at the question
    // and not at the save.
    EXPECT_TRUE(fs::is_directory(fresh));
    EXPECT_EQ(folderAfter, Wide(fresh));
}

TEST_F(FileSaveDlgTest, WithoutTheOptionTheAudioGroupIsHiddenAndTheDialogShorter) {
    int heightWith = 0, heightWithout = 0;
    bool shownWith = false, shownWithout = true;
    // Makes a step that stores the height and whether the group can be used. It waits for the copy
    // box to exist, not to be visible, so that it also works when the group is hidden.
    auto measure = [](int* height, bool* shown) {
        return FdWhen([] { return FsdItem(CFileSaveDlg::kCopyAudio) != nullptr; }, [height, shown] {
            const RECT r = FdScreenRect(FdOuter());
            *height = r.bottom - r.top;
            *shown = IsWindowVisible(FsdItem(CFileSaveDlg::kCopyAudio)) && IsWindowEnabled(FsdItem(CFileSaveDlg::kAudioFolder));
        });
    };
    SaveAs({measure(&heightWith, &shownWith), FdClick(IDCANCEL)});
    // Changed between the two runs, so the second dialog is laid out without the option.
    shell::SetAllowPerProjectAudio(FALSE);
    SaveAs({measure(&heightWithout, &shownWithout), FdClick(IDCANCEL)});
    EXPECT_TRUE(shownWith);
    EXPECT_FALSE(shownWithout);
    EXPECT_GT(heightWith, heightWithout);
}

TEST_F(FileSaveDlgTest, TheAudioFolderIsCheckedAndMadeAndTheProjectIsSavedUnderTheChosenType) {
    pendingAnswers_ = 1;  // the refusals below are expected
    const fs::path readOnly = dir_ / "ro";
    fs::create_directories(readOnly);
    // The owner may enter the folder but not write to it, so it exists and still has to be
    // refused. This relies on the permission bits binding the user who runs the test.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    // A plain file, so the folder plain/sub named below cannot be made.
    std::ofstream(dir_ / "plain") << "x";
    const fs::path made = dir_ / "made" / "deep";
    std::vector<QString> boxes;
    std::vector<bool> focusInAudio;
    // One step put into the list three times. Each copy refers to the same vector, which therefore
    // ends with one entry for each refusal.
    auto noteFocus = FdWhen([] { return true; }, [&] { focusInAudio.push_back(GetFocus() == FsdItem(CFileSaveDlg::kAudioFolder)); });
    // All four tries share one dialog. The name "mix" is typed once and has to survive three
    // refusals, each of which must leave the dialog open with the focus back in the audio folder;
    // the fourth OK closes it.
    std::vector<ModalStep> steps{
        FdTypeName(QStringLiteral("mix"), false),
        FsdTypeAudioFolder(u"bad*name"), FdClick(IDOK), FsdAnswer(&boxes), noteFocus,
        FsdTypeAudioFolder(Wide(readOnly)), FdClick(IDOK), FsdAnswer(&boxes), noteFocus,
        FsdTypeAudioFolder(Wide(dir_ / "plain" / "sub")), FdClick(IDOK), FsdAnswer(&boxes), noteFocus,
        FsdTypeAudioFolder(Wide(made)), FdClick(IDOK),
    };
    SaveAs(steps);
    // Rights are given back before the first ASSERT, which could leave the test early and keep the
    // folder locked for the cleanup.
    fs::permissions(readOnly, fs::perms::owner_all);

    ASSERT_EQ(boxes.size(), 3u);
    // The wildcard message has a fixed text and is compared whole. The other two name the folder,
    // so only its path is looked for.
    EXPECT_EQ(boxes[0].toStdU16String(), resources::loadString(17484));
    EXPECT_TRUE(boxes[1].contains(QString::fromStdString(readOnly.string())));
    EXPECT_TRUE(boxes[2].contains(QString::fromStdString((dir_ / "plain" / "sub").string())));
    EXPECT_EQ(focusInAudio, (std::vector<bool>{true, true, true})) << focusInAudio[0] << focusInAudio[1] << focusInAudio[2];
    EXPECT_TRUE(fs::is_directory(made)) << "a missing audio folder is made";
    // Only "mix" was typed, so the .qzp comes from the project type selected in the list.
    const fs::path project = work_ / "mix.qzp";
    ASSERT_TRUE(fs::exists(project));
    EXPECT_EQ(doc_->GetPathName().str(), Wide(project));

    // Saved again as a MIDI file of format 0: the file is one, and it opens with the track.
    std::vector<ModalStep> midi{FdTypeName(QStringLiteral("tune"), false)};
    // The row is chosen before the full name is typed because .mid belongs to more than one row,
    // and the extension alone would not say which format is wanted.
    FdChooseRow(midi, FsdTypes, 3);
    midi.push_back(FdTypeName(QStringLiteral("tune.mid"), true));
    SaveAs(midi);
    const fs::path tune = work_ / "tune.mid";
    ASSERT_TRUE(fs::exists(tune));
    std::ifstream in(tune, std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration. The stream is
    // binary, so the bytes arrive unchanged.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // 14 bytes are a full MIDI header chunk: 4 of name, 4 of length and 6 of data. The format is a
    // big-endian word at bytes 8 and 9, so byte 9 holds its low half.
    ASSERT_GE(bytes.size(), 14u);
    EXPECT_EQ(bytes.substr(0, 4), "MThd");
    EXPECT_EQ(bytes[9], 0) << "format 0";
    // The project is closed first, so what is checked next comes from the saved file and not from
    // the document still in memory.
    CloseAll();
    CQuorvaneMFCDoc* back = Open(tune);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetSeq()->GetFileKind(), 2);
}

}  // namespace

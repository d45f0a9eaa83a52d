// Insert > Audio Files in the program's main window over a test import service whose dialog the
// test answers: several files as one undo step, a failing file taking back the ones before it,
// Shift inverting the time-stamp option, the track the import starts from and long paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/audio_import.h"
#include "interfaces/undo_action.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/commands/audio_import_command.h"
#include "ui/commands/track_commands.h"
#include "ui/shell/shell_state.h"

namespace {

using doc_window_test::DocWindowTest;

// One imported file as the project sees it: in while done, out while undone.
class ImportedFileRecord final : public CUndoAction {
public:
    explicit ImportedFileRecord(int* filesIn) : m_filesIn(filesIn) { ++*m_filesIn; }
    CString GetName() override { return CString(); }
    BOOL IsDone() override { return m_in ? TRUE : FALSE; }
    BOOL IsUndone() override { return m_in ? FALSE : TRUE; }
    BOOL Undo() override {
        --*m_filesIn;
        m_in = false;
        return TRUE;
    }
    BOOL Redo() override {
        ++*m_filesIn;
        m_in = true;
        return TRUE;
    }

private:
    int* m_filesIn;
    bool m_in = true;
};

class TestAudioImport final : public IAudioImportService {
public:
    struct Call {
        std::int32_t track;
        std::int64_t start;
        BOOL timestamps;
        BOOL copy;
        std::u16string path;
    };
    bool RunAudioFileOpenDialog(std::vector<std::u16string>* paths, BOOL* copy) override {
        offeredCopy = *copy;
        *paths = chosen;
        return !chosen.empty();
    }
    // Not reached by these tests: the chooser-and-wait import of a single file.
    bool ImportAudioFileWithWait(IProjectDocument*, std::vector<IAudioEventPayload*>*) override { return false; }
    bool InsertAudioFilesIntoProject(CUndoComposite* group, IProjectDocument*, std::int32_t* trackIndex,
                                     std::int64_t start, BOOL useTimestamps, BOOL copy,
                                     const std::u16string& path) override {
        calls.push_back({*trackIndex, start, useTimestamps, copy, path});
        if (static_cast<int>(calls.size()) == failAt)
            return false;
        group->Add(new ImportedFileRecord(&filesIn));
        ++*trackIndex;
        return true;
    }
    std::vector<std::u16string> chosen;
    int failAt = 0;  // the call (from 1) that fails; 0: none
    BOOL offeredCopy = -1;
    int filesIn = 0;
    std::vector<Call> calls;
};

class AudioImportWindowTest : public DocWindowTest {
protected:
    void SetUp() override {
        DocWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        commands::SetAudioImportService(&import_);
        import_.chosen = {u"/music/a.wav", u"/music/b.wav", u"/music/c.wav"};
    }
    void TearDown() override {
        commands::SetAudioImportService(nullptr);
        DocWindowTest::TearDown();
    }
    // Insert > Audio Files, the first item after the greyed soft-synth and ReWire placeholders.
    std::vector<MenuItemState> ClickAudioFiles(int position = 2) {
        return ClickMenu(7, 9, position, {commands::kCmdInsertAudioFiles});
    }
    std::int32_t History() { return doc_->GetUndoHistory()->GetCount(); }

    TestAudioImport import_;
};

TEST_F(AudioImportWindowTest, ThreeFilesComeInAsOneUndoStep) {
    doc_->GetSeq()->SetNowTicks((std::int64_t{960} << 16) + 0x4000);
    const auto states = ClickAudioFiles();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_TRUE(states[0].enabled);
    ASSERT_EQ(import_.calls.size(), 3u);
    EXPECT_EQ(import_.filesIn, 3);
    EXPECT_EQ(History(), 1);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(import_.calls[i].path, import_.chosen[i]);
        // The same now time, in whole ticks, for every file.
        EXPECT_EQ(import_.calls[i].start, std::int64_t{960} << 16);
    }
    // The track index goes on from file to file.
    EXPECT_EQ(import_.calls[1].track, import_.calls[0].track + 1);
    UndoByKey();
    EXPECT_EQ(import_.filesIn, 0);
    RedoByKey();
    EXPECT_EQ(import_.filesIn, 3);
}

TEST_F(AudioImportWindowTest, ASecondFileThatFailsTakesTheFirstOutAndLeavesNoStep) {
    import_.failAt = 2;
    ClickAudioFiles();
    EXPECT_EQ(import_.calls.size(), 2u) << "the third file is not tried";
    EXPECT_EQ(import_.filesIn, 0);
    EXPECT_EQ(History(), 0);
}

TEST_F(AudioImportWindowTest, OffWhileRecordingOrWithoutTheImport) {
    shell::SetTransportRecording(TRUE);
    auto states = ClickAudioFiles(-1);
    shell::SetTransportRecording(FALSE);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_FALSE(states[0].enabled);
    commands::SetAudioImportService(nullptr);
    states = ClickAudioFiles(-1);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_FALSE(states[0].enabled);
    EXPECT_TRUE(import_.calls.empty());
}

TEST_F(AudioImportWindowTest, ShiftAtClosingInvertsTheTimeStampOption) {
    import_.chosen = {u"/music/a.wav"};
    for (const BOOL option : {FALSE, TRUE}) {
        import_.calls.clear();
        // Shift down as the main window saw it last.
        QTest::keyPress(platform::ui::qt::widgetOf(frameHwnd_), Qt::Key_Shift);
        Turn();
        ASSERT_TRUE(commands::RunAudioImport(doc_, TRUE, option));
        QTest::keyRelease(platform::ui::qt::widgetOf(frameHwnd_), Qt::Key_Shift);
        Turn();
        ASSERT_EQ(import_.calls.size(), 1u);
        EXPECT_EQ(import_.calls[0].timestamps, option ? FALSE : TRUE);
        // Without Shift the option stands.
        import_.calls.clear();
        ASSERT_TRUE(commands::RunAudioImport(doc_, FALSE, option));
        ASSERT_EQ(import_.calls.size(), 1u);
        EXPECT_EQ(import_.calls[0].timestamps, option);
        EXPECT_EQ(import_.calls[0].copy, FALSE);
        EXPECT_EQ(import_.offeredCopy, FALSE);
    }
}

TEST_F(AudioImportWindowTest, TheImportStartsAtTheCurrentTrackOrAtTheFirst) {
    AddTrack(102);
    AddTrack(103);
    import_.chosen = {u"/music/a.wav"};
    doc_->SetCurrentTrack(103, FALSE);
    ASSERT_EQ(doc_->GetCurrentTrack(), 103);
    ASSERT_TRUE(commands::RunAudioImport(doc_, TRUE, FALSE));
    ASSERT_EQ(import_.calls.size(), 1u);
    EXPECT_EQ(import_.calls[0].track, doc_->GetSeq()->GetTrackIndex(103));
    EXPECT_GT(import_.calls[0].track, 0);
    // A current track the project no longer has: from the first track.
    Selection()->SelectTrack(103, TRUE, 0, 0xFFFFFFFF);
    commands::RunNewCommand<CCmdTrackKill>(*doc_);
    ASSERT_FALSE(doc_->GetSeq()->HasTrackId(103));
    ASSERT_EQ(doc_->GetCurrentTrack(), 103) << "the document still names the deleted track";
    import_.calls.clear();
    ASSERT_TRUE(commands::RunAudioImport(doc_, TRUE, FALSE));
    ASSERT_EQ(import_.calls.size(), 1u);
    EXPECT_EQ(import_.calls[0].track, 0);
}

TEST_F(AudioImportWindowTest, APathLongerThanTheOldLimitIsImportedWhole) {
    std::u16string path = u"/music/";
    while (path.size() < 300)
        path += u"long-folder-name/";
    path += u"take.wav";
    import_.chosen = {path};
    ASSERT_TRUE(commands::RunAudioImport(doc_, TRUE, FALSE));
    ASSERT_EQ(import_.calls.size(), 1u);
    EXPECT_EQ(import_.calls[0].path, path);
    EXPECT_EQ(import_.filesIn, 1);
}

}  // namespace

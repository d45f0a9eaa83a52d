// Project audio format change on real wave files: the dialog's starting
// values, a 16 -> 24 -> 16 round trip that keeps the samples, the undo
// history and clipboard emptied, hint 26, cancels, a conversion that cannot
// make its work files and one whose writes run into a full disk.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/data/aud_progress.h"
#include "audio/data/samples/sample_settings.h"
#include "interfaces/audio_command_dialogs.h"
#include "platform/ui/dialog.h"
#include "tests/support/scoped_file_size_limit.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/aud_command_fixture.h"
#include "ui/commands/change_audio_format.h"
#include "ui/shell/clipboard_seq.h"

namespace {

// A dialog and confirmation the test scripts: what the dialog was opened
// with, and the answers.
class ScriptedFormatDialogs final : public IAudioCommandDialogs {
public:
    int RunDetectPitch(PitchDetectOptions*, CSeq*, CCommand*) override { return IDCANCEL; }
    int RunChangeAudioFormat(std::int32_t* formatIndex, std::int32_t* dither) override {
        openedIndex.push_back(*formatIndex);
        openedDither.push_back(*dither);
        if (chooseIndex >= 0)
            *formatIndex = chooseIndex;
        *dither = chooseDither;
        return dialogAnswer;
    }
    int MessageBoxOkCancelById(UINT id, UINT) override {
        confirmations.push_back(id);
        return confirmAnswer;
    }
    std::vector<std::int32_t> openedIndex, openedDither;
    std::vector<UINT> confirmations;
    std::int32_t chooseIndex = -1;  // -1: keep what the dialog opened on
    std::int32_t chooseDither = 1;
    int dialogAnswer = IDOK;
    int confirmAnswer = IDOK;
};

class DoneRecord final : public CUndoAction {
public:
    CString GetName() override { return CString(); }
    BOOL IsDone() override { return TRUE; }
    BOOL IsUndone() override { return FALSE; }
    BOOL Undo() override { return TRUE; }
    BOOL Redo() override { return TRUE; }
};

// Fills the disk once the copy into a work file has begun: the work file's
// whole length is reserved when it is made, so a limit in force before would
// refuse the file, not a write. The copy's closing report lifts the limit.
class DiskFullAfterTheFirstStep final : public CAudProgressAdvise {
public:
    int OnProgress(std::int64_t done, std::int64_t total, const WCHAR*, const WCHAR*,
                   std::uint32_t) override {
        if (done == 0 && total == 0)
            limit.reset();
        else if (!filled && done > 0) {
            limit.emplace(1);
            filled = true;
        }
        return 1;
    }
    std::optional<vexil_test::ScopedFileSizeLimit> limit;
    bool filled = false;
};

std::int32_t Ramp(std::int64_t i) { return static_cast<std::int32_t>((i * 37) % 60000) - 30000; }

class ChangeAudioFormatTest : public aud_cmd_test::AudCommandUiFixture {
protected:
    void SetUp() override {
        AudCommandUiFixture::SetUp();
        SetAudioCommandDialogs(&dialogs);
        Wave("ramp.wav", 1, 5000, Ramp);
        stream = Clip(AudioTrack(1), "ramp.wav");
    }
    void TearDown() override {
        SetAudioCommandDialogs(nullptr);
        ClearClipboardSeq();
        AudCommandUiFixture::TearDown();
    }
    // The clip's samples as 16-bit values (24-bit ones rounded down).
    std::vector<std::int32_t> Sixteen() {
        CAudEvent* clip = ClipAt(stream);
        std::vector<std::int32_t> wide(static_cast<std::size_t>(clip->GetLength()));
        EXPECT_EQ(clip->GetImp()->ReadSamples(0, clip->GetLength(), wide.data(), kAudReadInt32), 1);
        for (std::int32_t& v : wide)
            v >>= 16;
        return wide;
    }
    std::int32_t Hints(std::int32_t hint) const {
        std::int32_t n = 0;
        for (const auto& notice : document.notices)
            n += notice.first == hint;
        return n;
    }
    // Runs the flow, answering any message box and keeping its text.
    BOOL Change() {
        messages.clear();
        vexil_test::whenModal({[this] {
            if (auto* box = vexil_test::visibleTopLevel<QMessageBox>()) {
                messages.push_back(box->text().toStdU16String());
                box->accept();
            }
            return true;
        }});
        const BOOL result = RunChangeAudioFormat(seq);
        QApplication::processEvents();
        return result;
    }
    ScriptedFormatDialogs dialogs;
    CStream* stream = nullptr;
    std::vector<std::u16string> messages;
};

TEST_F(ChangeAudioFormatTest, SixteenToTwentyFourAndBackKeepsTheSamplesAndEmptiesHistoryAndClipboard) {
    const std::vector<std::int32_t> before = Sixteen();
    const std::int32_t algorithm = GetDitherAlgorithm();
    SetDitherAlgorithm(1);
    struct Restore {
        std::int32_t algorithm;
        ~Restore() { SetDitherAlgorithm(algorithm); }
    } restore{algorithm};
    document.history.Push(new DoneRecord);
    ASSERT_TRUE(CreateClipboardSeq(FALSE));
    ASSERT_EQ(AudioDoc()->GetBitDepth(), 16);

    ASSERT_TRUE(Change());
    // A 16-bit project opens the dialog on the 24-bit entry.
    EXPECT_EQ(dialogs.openedIndex, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(dialogs.confirmations, (std::vector<UINT>{111}));
    EXPECT_EQ(AudioDoc()->GetBitDepth(), 24);
    EXPECT_EQ(document.history.GetCount(), 0);
    EXPECT_FALSE(HasClipboardSeq());
    EXPECT_GE(document.modifiedMarks, 1);
    EXPECT_EQ(Hints(26), 1);
    const auto files = FilesOf(ClipAt(stream));
    ASSERT_FALSE(files.empty());
    const std::u16string leaf = std::filesystem::path(files[0]).filename().u16string();
    EXPECT_EQ(leaf.substr(0, 3), u"WRK");
    EXPECT_EQ(Sixteen(), before);

    // A 24-bit project opens it on the 16-bit entry with dither ticked.
    ASSERT_TRUE(Change());
    EXPECT_EQ(dialogs.openedIndex, (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(dialogs.openedDither, (std::vector<std::int32_t>{1, 1}));
    EXPECT_EQ(AudioDoc()->GetBitDepth(), 16);
    // Rectangular dither of one step: each sample ends within one step.
    const std::vector<std::int32_t> after = Sixteen();
    ASSERT_EQ(after.size(), before.size());
    std::int32_t changed = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        ASSERT_LE(std::abs(after[i] - before[i]), 1) << i;
        changed += after[i] != before[i];
    }
    EXPECT_GT(changed, 0);  // the dither was applied
    EXPECT_TRUE(messages.empty());

    // Without dither the way back is exact.
    ASSERT_TRUE(Change());
    dialogs.chooseDither = 0;
    ASSERT_TRUE(Change());
    EXPECT_EQ(AudioDoc()->GetBitDepth(), 16);
    const std::vector<std::int32_t> redithered = after;
    EXPECT_EQ(Sixteen(), redithered);
}

TEST_F(ChangeAudioFormatTest, ACancelledDialogOrConfirmationChangesNothing) {
    document.history.Push(new DoneRecord);
    const auto files = FilesOf(ClipAt(stream));
    for (const bool atDialog : {true, false}) {
        SCOPED_TRACE(atDialog ? "dialog" : "confirmation");
        dialogs.dialogAnswer = atDialog ? IDCANCEL : IDOK;
        dialogs.confirmAnswer = atDialog ? IDOK : IDCANCEL;
        EXPECT_FALSE(Change());
        EXPECT_EQ(document.history.GetCount(), 1);
        EXPECT_EQ(AudioDoc()->GetBitDepth(), 16);
        EXPECT_EQ(FilesOf(ClipAt(stream)), files);
        EXPECT_EQ(Hints(26), 0);
    }
}

TEST_F(ChangeAudioFormatTest, AConversionThatCannotWriteShowsItsMessageAndKeepsTheAudio) {
    const std::vector<std::int32_t> before = Sixteen();
    const auto files = FilesOf(ClipAt(stream));
    document.history.Push(new DoneRecord);
    // The audio folder cannot hold files: it is a file.
    const std::filesystem::path blocked = home.path() / "blocked";
    { std::ofstream(blocked) << "x"; }
    AudioDoc()->SetAudioFolder(platform::text::fromUtf8(blocked.string()).c_str());
    EXPECT_FALSE(Change());
    EXPECT_EQ(document.history.GetCount(), 0);  // cleared before the conversion
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(u"memory"), std::u16string::npos) << "17146";
    // The depth and the views follow the new format even so.
    EXPECT_EQ(AudioDoc()->GetBitDepth(), 24);
    EXPECT_EQ(Hints(26), 1);
    EXPECT_EQ(FilesOf(ClipAt(stream)), files);
    EXPECT_EQ(Sixteen(), before);
}

TEST_F(ChangeAudioFormatTest, AWriteThatRunsIntoAFullDiskShowsItsMessageAndKeepsTheAudio) {
    // Long enough that the work file's write buffer is written out after the
    // first step of the copy.
    Wave("long.wav", 1, 100000, Ramp);
    CStream* longStream = Clip(AudioTrack(2), "long.wav");
    const std::vector<std::int32_t> before = Sixteen();
    const std::vector<std::int16_t> longBefore = Samples(ClipAt(longStream));
    const auto files = FilesOf(ClipAt(stream));
    const auto longFiles = FilesOf(ClipAt(longStream));
    auto folder = AudioFolder();
    std::sort(folder.begin(), folder.end());
    document.history.Push(new DoneRecord);
    DiskFullAfterTheFirstStep disk;
    CAudProgressAdvise* previous = GetAudProgressAdvise();
    SetAudProgressAdvise(&disk);
    const BOOL changed = Change();
    SetAudProgressAdvise(previous);
    EXPECT_FALSE(changed);
    EXPECT_TRUE(disk.filled);
    EXPECT_FALSE(disk.limit.has_value());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(u"could not be written"), std::u16string::npos) << "16884";
    EXPECT_EQ(document.history.GetCount(), 0);
    EXPECT_EQ(AudioDoc()->GetBitDepth(), 24);
    EXPECT_EQ(Hints(26), 1);
    // Every clip still reads its old file, the samples are the old ones and
    // the half-written work file is gone.
    EXPECT_EQ(FilesOf(ClipAt(stream)), files);
    EXPECT_EQ(FilesOf(ClipAt(longStream)), longFiles);
    EXPECT_EQ(Sixteen(), before);
    EXPECT_EQ(Samples(ClipAt(longStream)), longBefore);
    auto after = AudioFolder();
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, folder);
}

}  // namespace

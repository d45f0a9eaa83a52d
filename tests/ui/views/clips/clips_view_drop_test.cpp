// Files dragged from the desktop onto the clips pane of a real track view (Qt drag of local file
// URLs): audio files are imported at the track and time under the pointer as one undo step, a
// failing file takes back the ones before it, files past the last row go after the last track,
// Shift inverts the time-stamp choice, a MIDI file is pasted there as one undo step, and a mix,
// several other files or a name that is no readable file are refused with a message.

#include "tests/ui/views/clips/clips_frame_fixture.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/audio_import.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "platform/system/text.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/smf_builder.h"
#include "ui/commands/audio_import_command.h"
#include "ui/commands/command_context.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/selection_holder.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/app_view.h"
#include "ui/shell/clipboard_seq.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// Imports by recording the call; a file whose name holds "bad" fails. Each import is one record
// of the group whose undo and redo take the file out of and back into `imported`.
class DropImportService final : public IAudioImportService {
public:
    struct Call {
        std::u16string name;
        std::int32_t trackIndex;
        std::int64_t start;
        BOOL stamps;
    };
    class Imported final : public CUndoAction {
    public:
        Imported(DropImportService* owner, std::u16string name) : owner_(owner), name_(std::move(name)) {}
        CString GetName() override { return u"import"; }
        BOOL IsDone() override { return !undone_; }
        BOOL IsUndone() override { return undone_; }
        BOOL Undo() override {
            undone_ = TRUE;
            owner_->imported.erase(name_);
            return TRUE;
        }
        BOOL Redo() override {
            undone_ = FALSE;
            owner_->imported[name_] = 1;
            return TRUE;
        }

    private:
        DropImportService* owner_;
        std::u16string name_;
        BOOL undone_ = FALSE;
    };
    bool RunAudioFileOpenDialog(std::vector<std::u16string>*, BOOL*) override { return false; }
    // Not reached by these tests: the chooser-and-wait import of a single file.
    bool ImportAudioFileWithWait(IProjectDocument*, std::vector<IAudioEventPayload*>*) override { return false; }
    bool InsertAudioFilesIntoProject(CUndoComposite* group, IProjectDocument*, std::int32_t* trackIndex,
                                     std::int64_t start, BOOL stamps, BOOL, const std::u16string& path) override {
        const std::u16string name = std::filesystem::path(platform::text::toUtf8(path)).filename().u16string();
        calls.push_back({name, *trackIndex, start, stamps});
        if (name.find(u"bad") != std::u16string::npos)
            return false;
        imported[name] = 1;
        group->Add(new Imported(this, name));
        ++*trackIndex;
        return true;
    }
    std::vector<Call> calls;
    std::map<std::u16string, int> imported;
};

class ClipsViewDropTest : public clip_project::ClipsViewFrameTest {
protected:
    void SetUp() override {
        ClipsViewFrameTest::SetUp();
        SetSelectionHolderFactory(&GetSelectionHolders());
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        commands::SetAudioImportService(&service_);
        OpenTrackViewWithTracks();
    }
    void TearDown() override {
        // A pasted MIDI file leaves its project in the clipboard, over this test's documents.
        ClearClipboardSeq();
        commands::SetAudioImportService(nullptr);
        ClipsViewFrameTest::TearDown();
        SetSelectionHolderFactory(nullptr);
        SetDocCommandRowsInstaller(nullptr);
    }
    // A file of the given name holding the bytes, in the test's folder.
    std::filesystem::path File(const std::string& name, std::vector<std::uint8_t> bytes = {'R', 'I', 'F', 'F'}) {
        return Write(name, bytes);
    }
    // Enter, move and drop over the clips pane at the point, with the keys held as given.
    void Drop(const std::vector<std::filesystem::path>& files, QPoint at, bool shift = false) {
        QMimeData data;
        QList<QUrl> urls;
        for (const auto& f : files)
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f.string())));
        data.setUrls(urls);
        QWidget* widget = platform::ui::qt::widgetOf(pane_->m_hWnd);
        if (shift) {
            QTest::keyPress(widget, Qt::Key_Shift, Qt::ShiftModifier);
            Pump();
        }
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &drop);
        Pump();
        if (shift) {
            QTest::keyRelease(widget, Qt::Key_Shift);
            Pump();
        }
    }
    std::int32_t Entries() { return doc_->GetUndoHistory()->GetCount(); }

    DropImportService service_;
};

TEST_F(ClipsViewDropTest, AudioFilesComeInAtTheRowAndTimeAsOneStepAndAFailureTakesThemBack) {
    // Three files on the second row, the middle one failing: the project keeps nothing.
    Drop({File("one.wav"), File("bad.wav"), File("three.wav")}, QPoint(0, 50));
    ASSERT_EQ(service_.calls.size(), 2u) << "the first failure ends the drop";
    EXPECT_EQ(service_.calls[0].trackIndex, 1);
    EXPECT_EQ(service_.calls[0].start, 0);
    EXPECT_TRUE(service_.imported.empty());
    EXPECT_EQ(Entries(), 0);

    // Two good files: one undo step, the tracks from the row under the pointer on.
    service_.calls.clear();
    Drop({File("one.wav"), File("two.FLAC")}, QPoint(0, 90));
    ASSERT_EQ(service_.calls.size(), 2u);
    EXPECT_EQ(service_.calls[0].trackIndex, 2);
    EXPECT_EQ(service_.calls[1].trackIndex, 3);
    EXPECT_EQ(Entries(), 1);
    EXPECT_EQ(service_.imported.size(), 2u);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(service_.imported.empty());
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(service_.imported.size(), 2u);

    // Below the last row: after the last track. Shift inverts the time-stamp choice.
    service_.calls.clear();
    const BOOL stamps = GetQuorvaneApp()->GetUseBwfTimestamps() ? TRUE : FALSE;
    Drop({File("four.wav")}, QPoint(0, 400));
    ASSERT_EQ(service_.calls.size(), 1u);
    EXPECT_EQ(service_.calls[0].trackIndex, 3);
    EXPECT_EQ(service_.calls[0].stamps, stamps);
    Drop({File("five.wav")}, QPoint(0, 400), true);
    ASSERT_EQ(service_.calls.size(), 2u);
    EXPECT_EQ(service_.calls[1].stamps, !stamps);
}

TEST_F(ClipsViewDropTest, MixedSeveralOtherOrUnreadableDropsAreRefusedWithNothingChanged) {
    const auto song = File("song.mid", smf_test::File(0, 480, {smf_test::Track().Msg(0, 0x90, {60, 100}).Msg(480, 0x80, {60, 0}).End()}));
    const struct {
        const char* name;
        std::vector<std::filesystem::path> files;
    } cases[] = {
        {"MIDI and audio", {song, File("a.wav")}},
        {"two MIDI files", {song, song}},
        {"a name that is no file", {File("b.wav"), File("gone.wav").parent_path() / "missing.wav"}},
    };
    for (const auto& c : cases) {
        AnswerBox(QMessageBox::Ok);
        Drop(c.files, QPoint(0, 10));
        EXPECT_TRUE(service_.calls.empty()) << c.name;
        EXPECT_EQ(Entries(), 0) << c.name;
        ASSERT_FALSE(boxTexts_.empty()) << c.name;
        EXPECT_NE(boxTexts_.back().find(u"Only audio files can be dropped together"), std::u16string::npos) << c.name;
    }
}

TEST_F(ClipsViewDropTest, AMidiFileIsPastedAtTheRowAsOneStep) {
    const auto song = File("song.mid", smf_test::File(0, 480, {smf_test::Track().Msg(0, 0x90, {60, 100}).Msg(480, 0x80, {60, 0}).End()}));
    CTrack* target = doc_->GetTrackById(102);
    ASSERT_NE(target, nullptr);
    const std::int32_t before = target->GetStreamCount();
    Drop({song}, QPoint(0, 50));
    EXPECT_EQ(Entries(), 1);
    EXPECT_GT(target->GetStreamCount(), before) << "the song's notes landed on the second track";
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc_->GetTrackById(102)->GetStreamCount(), before);
}

}  // namespace

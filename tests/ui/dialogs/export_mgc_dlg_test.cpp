// Groove clips: a looping clip written as a MIDI file of its own that reads back with its loop,
// an older longer file replaced whole, the dialog's loop panel, and the command that exports
// nothing for a clip that does not loop.
#include <QApplication>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "files/midi_export_copy.h"
#include "files/project_file.h"
#include "interfaces/topology_manager.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/xtime.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/dialogs/file_dialogs_window.h"
#include "ui/commands/selection.h"
#include "ui/dialogs/export/export_mgc_dlg.h"
#include "ui/framework/app/base_app.h"

namespace {

// Builds small two-note clips in a scratch project and checks what groove clip export makes of
// them. SetUp hands the project's newest document the fake graph and creates a temporary
// directory; MakeClip then takes its track id from that graph, so it needs SetUp to have run. One
// test exports a looping clip and loads the file into a second project with a graph of its own.
// The other reads the dialog's loop panel, then runs the command on a clip without a loop and
// expects the directory to stay empty.
class GrooveClipExportTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        app_.CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
        project_.factory.last->topologyOverride = &graph_;
        // The process id in the name keeps test processes that run at the same time from writing
        // into, or removing, each other's directory.
        dir_ = std::filesystem::temp_directory_path() / ("vexil-groove-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        vexil_test::UiAppTest::TearDown();
    }
    // A track with one clip of two notes; looping over `beats` when asked.
    CStream* MakeClip(bool looping, std::uint32_t beats, std::uint32_t root) {
        // The bus id doubles as the track id and stays in trackId_, because the selection test
        // later picks the track by it. A second call would overwrite it with the newer track's id.
        trackId_ = static_cast<std::int32_t>(graph_.AddBus(ITopologyManager::kListTracks)->id);
        CTrack* track = CTrack::CreateTrack(project_.seq, trackId_, 0, 1);
        EXPECT_NE(track, nullptr);
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        // Lengths carry 16 fraction bits: 3840 ticks are stored as 3840 * 65536 = 251658240. At
        // 960 ticks a beat that is 4 beats.
        stream->SetLength(CXTime(stream->GetConverter(), std::int64_t{3840} << 16), 0);
        // Both notes lie well inside the clip, the later one ending at 960 + 240 = 1200 of 3840
        // ticks. Inserting at the current event count appends, so the events stay in time order.
        for (const std::int32_t tick : {0, 960}) {
            CEvent note(static_cast<std::uint8_t>(CEvent::NOTE));
            note.SetKey(60);
            note.SetVelocity(100);
            note.SetDuration(240);
            note.SetTick(tick);
            stream->InsertEvent(stream->GetEventCount(), note);
        }
        // Without looping, `beats` and `root` are ignored and no loop data is requested for the
        // stream.
        if (looping) {
            CStreamLoopRemix* loop = stream->EnsureLoopRemix();
            loop->MakeLoopClipByBeats(beats);
            loop->SetEnabled(TRUE);
            loop->SetRootNote(root);
        }
        return stream;
    }
    static std::uintmax_t SizeOf(const std::filesystem::path& p) { return std::filesystem::file_size(p); }

    // Members are built in declaration order, so the registry folder exists before the application
    // object and outlives it.
    vexil_test::ScopedRegistryFolder registry_;
    CBaseApp app_{u"Vexil", u"4.0"};
    track_fuzz::Project project_;
    vexil_test::FakeTopologyGraph graph_;
    std::filesystem::path dir_;
    std::int32_t trackId_ = 0;
};

TEST_F(GrooveClipExportTest, ALoopingClipReadsBackWithItsLoopAndReplacesALongerFileWhole) {
    CStream* clip = MakeClip(true, 4, 12);
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(clip->IsLoopEnabled());
    // The older file is 200000 bytes, far longer than the export, and its stream is closed at the
    // end of its block. A writer that only overwrote the beginning would leave the size at 200000
    // and fail the check below 1000.
    const std::filesystem::path target = dir_ / "groove.mid";
    { std::ofstream(target, std::ios::binary) << std::string(200000, 'x'); }

    ASSERT_TRUE(ExportClipAsLoopFile(clip, target));
    EXPECT_LT(SizeOf(target), 1000u) << "nothing of the older file is left";
    // A small size alone would not show that a MIDI file was written; a standard MIDI file starts
    // with the four characters MThd. The buffer has no terminating null, so the comparison passes
    // the length 4.
    std::ifstream in(target, std::ios::binary);
    char head[4] = {};
    in.read(head, 4);
    EXPECT_EQ(std::string(head, 4), "MThd");

    // Nothing is shared with the source project, so the loop and the notes found below can only
    // have come from the file.
    track_fuzz::Project again;
    vexil_test::FakeTopologyGraph againGraph;
    again.factory.last->topologyOverride = &againGraph;
    LoadFromPath(again.seq, target);
    const std::vector<CTrack*> tracks = GetExportTracks(again.seq);
    ASSERT_EQ(tracks.size(), 1u);
    CTrack* track = tracks[0];
    ASSERT_EQ(track->GetStreamCount(), 1);
    CStream* read = track->GetStreamAt(0);
    CStreamLoopRemix* loop = read->GetLoopRemix();
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->IsLoopClip());
    EXPECT_EQ(loop->GetBeats(), 4u);
    EXPECT_EQ(read->GetLoopLengthUTicks() >> 16, 3840) << "4 beats of 960 ticks";
    EXPECT_EQ(read->GetEventCount(), 2);
    // A helper track left behind in the source project by the export would make this 2.
    EXPECT_EQ(project_.seq->GetTrackCount(FALSE), 1) << "the project keeps its one track";
}

TEST_F(GrooveClipExportTest, TheDialogShowsTheLoopAndANonLoopingClipExportsNothing) {
    // Declared outside the modal steps because these fill them by reference while DoModal runs,
    // and the checks come after it has returned.
    std::u16string beats, flag, root;
    CExportMGCDlg dialog(nullptr, nullptr);
    dialog.m_beats = 4;
    dialog.m_loopFlag = 0;
    dialog.m_rootNote = 12;
    // The steps are queued before DoModal, which returns only once the dialog closes. The first
    // waits until the extra panel exists and reads its three texts; the second cancels, so no
    // export is confirmed.
    vexil_test::whenModal({file_dialogs_test::FdWhen([] { return file_dialogs_test::FdExtra() != nullptr; },
                                                     [&] {
                                                         const HWND panel = file_dialogs_test::FdExtra();
                                                         beats = file_dialogs_test::FdText(GetDlgItem(panel, CExportMGCDlg::kBeats));
                                                         flag = file_dialogs_test::FdText(GetDlgItem(panel, CExportMGCDlg::kLoopFlag));
                                                         root = file_dialogs_test::FdText(GetDlgItem(panel, CExportMGCDlg::kRootNote));
                                                     }),
                           file_dialogs_test::FdClick(IDCANCEL)});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(beats, u"4");
    EXPECT_EQ(flag, u"No");
    EXPECT_EQ(root, u"A") << "12 is A, as 0";
    // 3 is C, three semitones above A, so the names count from A and not from C.
    EXPECT_EQ(std::u16string(CExportMGCDlg::RootNoteName(3)), u"C");

    // A selected clip that does not loop: the command stops before the dialog runs.
    CStream* clip = MakeClip(false, 0, 0);
    CTrkEvtSelection selection(project_.seq, nullptr);
    // The range 0 to 3840 spans the whole clip.
    const CXTime from(clip->GetConverter(), 0), thru(clip->GetConverter(), std::int64_t{3840} << 16);
    selection.SetTimeRange(&from, &thru, 0);
    selection.SelectTrack(trackId_, TRUE, 0, 0xFFFFFFFF);
    // The clip is found although it does not loop, so the command below has a clip to work on and
    // stops for the missing loop, not for an empty selection.
    ASSERT_EQ(FindGrooveClip(project_.seq, &selection), clip);
    ExportGrooveClip(project_.seq, &selection);  // no dialog is answered: none may open
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
    // With nothing selected the search gives null instead of falling back to some clip of the
    // project.
    CTrkEvtSelection none(project_.seq, nullptr);
    EXPECT_EQ(FindGrooveClip(project_.seq, &none), nullptr);
}

}  // namespace

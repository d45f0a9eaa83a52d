// Opening files into project documents through the project template: a MIDI file and a saved
// project open into a connected (playable) project; Save As writes a file that opens equal; damaged
// and cut files are refused with their message and leave nothing open; an empty file is a new
// project that keeps its path; Shift opens in safe mode; a modified project asks before it closes.
#include "tests/ui/shell/project_doc_fixture.h"

#include <QTest>

#include "foundation/text/string_helpers.h"
#include "model/project/seq_bag.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/ui/input.h"
#include "platform/ui/qt/bridge.h"
#include "tests/support/smf_builder.h"

namespace {

using shell_doc_test::ProjectDocTest;
namespace doc_fs = std::filesystem;

using shell_doc_test::TwoTrackSong;

// The notes of every ordinary track, in id order: (tick, key) per track.
std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> NotesOf(CQuorvaneDoc* doc) {
    std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> out;
    for (std::int32_t id : doc->GetSeq()->GetAllTrackIds()) {
        CTrack* track = doc->GetTrackById(id);
        std::vector<std::pair<std::int32_t, std::int32_t>> notes;
        for (std::int32_t s = 0; track && s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            for (std::int32_t e = 0; stream && e < stream->GetEventCount(); ++e) {
                std::int64_t at = 0;
                const CEvent* ev = stream->GetEvent(e, &at);
                if (ev && ev->GetKind() == CEvent::NOTE)
                    notes.emplace_back(static_cast<std::int32_t>(at >> 16), ev->GetKey());
            }
        }
        out.push_back(notes);
    }
    return out;
}

TEST_F(ProjectDocTest, AMidiFileOpensConnectedAndSavedAsAProjectReopensEqual) {
    const auto midi = Write("song.mid", TwoTrackSong());
    CQuorvaneMFCDoc* doc = Open(midi);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetPathName(), Wide(midi));
    EXPECT_EQ(doc->GetTitle(), CString(u"song.mid"));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_TRUE(doc->IsLoaded());
    ASSERT_NE(doc->GetSeq(), nullptr);
    // Connected to its engine host: the project can play.
    EXPECT_TRUE(doc->GetSeq()->IsConnected());
    EXPECT_EQ(CQuorvaneDoc::GetDocFromSeq(doc->GetSeq()), doc);
    EXPECT_NE(doc->GetMainsTrack(), nullptr) << "the bus track is made on open";
    const auto notes = NotesOf(doc);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].size(), 2u);
    EXPECT_EQ(notes[1].size(), 1u);
    // The document has a frame showing its title.
    ASSERT_EQ(doc->GetViews().size(), 1u);
    EXPECT_NE(dynamic_cast<CEmptyPaneView*>(doc->GetViews()[0]), nullptr);

    const auto saved = dir_ / "song.qzp";
    ASSERT_TRUE(doc->SaveAs(Wide(saved).c_str(), TRUE));
    EXPECT_EQ(doc->GetPathName(), Wide(saved));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_GT(doc_fs::file_size(saved), 0u);
    doc->OnCloseDocument();

    CQuorvaneMFCDoc* back = Open(saved);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->GetSeq()->IsConnected());
    EXPECT_EQ(NotesOf(back), notes);
    EXPECT_EQ(back->GetTrackCount(TRUE), 3);
}

TEST_F(ProjectDocTest, DamagedAndCutFilesAreRefusedWithTheirMessage) {
    const auto song = TwoTrackSong();
    // A saved project to cut.
    CQuorvaneMFCDoc* source = Open(Write("source.mid", song));
    ASSERT_NE(source, nullptr);
    const auto project = dir_ / "source.qzp";
    ASSERT_TRUE(source->SaveAs(Wide(project).c_str(), TRUE));
    source->OnCloseDocument();
    const auto projectBytes = Read(project);
    ASSERT_GT(projectBytes.size(), 64u);

    for (const auto& c : shell_doc_test::RefusedFiles(song, projectBytes)) {
        SCOPED_TRACE(c.name);
        boxTexts_.clear();
        AnswerBox(QMessageBox::Ok);
        EXPECT_EQ(Open(Write("bad.qzp", c.bytes)), nullptr);
        ASSERT_EQ(boxTexts_.size(), 1u);
        EXPECT_TRUE(shell_doc_test::IsRefusedOpenText(boxTexts_[0])) << platform::text::toUtf8(boxTexts_[0]);
        EXPECT_TRUE(Tmpl()->GetDocuments().empty()) << "nothing of a refused open stays";
    }
}

TEST_F(ProjectDocTest, AnEmptyFileIsANewProjectThatKeepsItsPathAndSavesAWholeProjectThere) {
    const auto empty = Write("blank.qzp", {});
    CQuorvaneMFCDoc* doc = Open(empty);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(boxTexts_.empty());
    EXPECT_EQ(doc->GetPathName(), Wide(empty));
    EXPECT_EQ(doc->GetFileName(), CString(u"blank.qzp"));
    EXPECT_TRUE(doc->IsLoaded());
    EXPECT_NE(doc->GetMainsTrack(), nullptr);
    ASSERT_NE(CTrack::CreateTrack(doc->GetSeq(), 1, 0, 1), nullptr);
    doc->SetModifiedFlag(TRUE);
    ASSERT_TRUE(doc->DoFileSave());
    EXPECT_GT(doc_fs::file_size(empty), 0u);
    doc->OnCloseDocument();
    CQuorvaneMFCDoc* back = Open(empty);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->HasTrack(1));
}

TEST_F(ProjectDocTest, ShiftHeldWhileOpeningKeepsTheProjectInSafeMode) {
    const auto midi = Write("safe.mid", TwoTrackSong());
    CQuorvaneMFCDoc* plain = Open(midi);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->GetSeq()->IsSafeModeActive());

    QWidget* widget = platform::ui::qt::widgetOf(main_->GetSafeHwnd());
    QTest::keyPress(widget, Qt::Key_Shift, Qt::ShiftModifier);
    ASSERT_LT(GetAsyncKeyState(VK_SHIFT), 0);
    CQuorvaneMFCDoc* safe = Open(midi);
    QTest::keyRelease(widget, Qt::Key_Shift);
    ASSERT_NE(safe, nullptr);
    EXPECT_TRUE(safe->GetSeq()->IsSafeModeActive());
    // The mode is carried into the next project the document makes.
    safe->DeleteContents();
    EXPECT_TRUE(safe->GetSeq()->IsSafeModeActive());
}

TEST_F(ProjectDocTest, ClosingAModifiedProjectAsksYesSavesNoDiscardsCancelKeepsIt) {
    const auto midi = Write("ask.mid", TwoTrackSong());
    const struct {
        QMessageBox::StandardButton answer;
        BOOL mayClose;
        bool written;
    } cases[] = {
        {QMessageBox::Yes, TRUE, true},
        {QMessageBox::No, TRUE, false},
        {QMessageBox::Cancel, FALSE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const auto path = dir_ / "ask.qzp";
        doc_fs::copy_file(midi, path, doc_fs::copy_options::overwrite_existing);
        const auto before = Read(path);
        CQuorvaneMFCDoc* doc = Open(path);
        ASSERT_NE(doc, nullptr);
        ASSERT_NE(CTrack::CreateTrack(doc->GetSeq(), 9, 0, 1), nullptr);
        doc->Notify(nullptr, 6, 9);  // track states changed: modified
        ASSERT_TRUE(doc->IsModified());
        CFrameWnd* frame = doc->GetViews()[0]->GetParentFrame();
        boxTexts_.clear();
        AnswerBox(c.answer);
        EXPECT_EQ(doc->CanCloseFrame(frame), c.mayClose);
        EXPECT_EQ(boxTexts_.size(), 1u);
        EXPECT_EQ(Read(path) != before, c.written);
        if (c.written) EXPECT_FALSE(doc->IsModified());
        CloseAll();
    }
}

TEST_F(ProjectDocTest, ALoadedProjectGetsItsMarkedBusTrackAndDropsTheConsoleControlConfigs) {
    struct Case {
        const char* name;
        bool removeBus;  // else the bus track is saved without its mark
    };
    for (const Case& c : {Case{"no bus track", true}, Case{"bus track unmarked", false}}) {
        SCOPED_TRACE(c.name);
        CQuorvaneMFCDoc* doc = New();
        ASSERT_NE(doc, nullptr);
        CSeq* seq = doc->GetSeq();
        ASSERT_NE(CTrack::CreateTrack(seq, 1, 0, 1), nullptr);
        CSeqBag* bag = CSeqBag::Create();
        ASSERT_NE(bag, nullptr);
        bag->SetName(u"Console View Control Configs");
        const std::uint8_t data[] = {1, 2, 3, 4};
        ASSERT_TRUE(bag->SetData(data, sizeof data));
        ASSERT_EQ(seq->GetBagSet()->AddBag(bag), 1);
        CTrack* bus = doc->GetMainsTrack();
        ASSERT_NE(bus, nullptr);
        if (c.removeBus) {
            ASSERT_EQ(seq->RemoveTrack(bus), S_OK);
            CTrack::DestroyTrack(bus);
        } else {
            bus->SetSpecialMark(FALSE);
        }
        const auto path = dir_ / "bus.qzp";
        ASSERT_TRUE(doc->SaveAs(Wide(path).c_str(), TRUE));
        CloseAll();

        CQuorvaneMFCDoc* back = Open(path);
        ASSERT_NE(back, nullptr);
        CTrack* loaded = back->GetMainsTrack();
        ASSERT_NE(loaded, nullptr);
        EXPECT_TRUE(loaded->IsSpecial());
        EXPECT_TRUE(back->HasTrack(1));
        EXPECT_EQ(back->GetSeq()->GetBagSet()->FindBag(u"Console View Control Configs", nullptr), 0);
        CloseAll();
    }
}

}  // namespace

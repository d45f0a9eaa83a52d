// The script forms of the search and interpolate commands run against a project in the program:
// "(GotoSearch 1)" searching with filter 1 as it stands and yielding whether it found, the
// argument count of "GotoSearchNext", and "(EditInterpolate 1)" interpolating the selected
// events as one undo step.
#include "tests/ui/shell/program_frame_fixture.h"

#include <QMessageBox>

#include <string>
#include <vector>

#include "interfaces/script_builtins.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/undo_history.h"
#include "script/qem.h"
#include "script/script_services.h"
#include "tests/support/kept_messages.h"
#include "ui/commands/command_context.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/cmd_interpolate.h"
#include "ui/commands/goto_search.h"
#include "ui/commands/selection.h"
#include "ui/commands/selection_holder.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/app_view.h"
#include "ui/views/midi/evt_filter.h"
#include "ui/views/midi/evt_filter_service.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// Runs search and interpolate scripts against a project opened in the main frame and checks the
// reply, the now position, the note velocities and the undo count. SetUp installs the command rows
// and view factories, opens the project with a key press and gives track 1 three notes of velocity
// 100, 0 and 127, which the filters then pick from or change. The filters and the last-found tick
// are reached through global functions, so SetUp sets them anew for each test. What is registered
// with NoScriptTable is dropped; it is there because the filter services take a table.
class NoScriptTable final : public IScriptBuiltIns {
public:
    void RegisterBuiltIn(const std::u16string&, ScriptBuiltIn) override {}
};

void SearchRows(CQuorvaneMFCDoc& doc) { commands::InstallDocCommandRows(doc); }

class QemSearchTest : public shell_doc_test::ProgramFrameTest {
protected:
    // The script services serve twice, as runner and as scripts. Error messages go to messages_,
    // where a test can count them, while message boxes are answered apart from it with AnswerBox.
    CQuorvaneAppParts Parts() override {
        CQuorvaneAppParts parts;
        parts.prompt = &messages_;
        parts.scriptRunner = &qem::GetScriptServices();
        parts.scripts = &qem::GetScriptServices();
        return parts;
    }
    void SetUp() override {
        ProjectDocTest::SetUp();
        SetSelectionHolderFactory(&GetSelectionHolders());
        // The row installer and the view factories have to be in place before the key press below,
        // because that makes the project and its view.
        SetDocCommandRowsInstaller(&SearchRows);
        ASSERT_TRUE(RegisterTrackViewType());
        ASSERT_TRUE(RegisterAppViewFactories());
        qem::InitProgramScripts();
        RegisterEventFilterServices(table_);
        ASSERT_TRUE(InitEventFilters(-1, 1));
        commands::SetLastFoundTick(commands::kLatestTick);
        // Ctrl+N: a new project in its track view, the view the search asks for its tracks.
        Key(Qt::Key_N, Qt::ControlModifier);
        ASSERT_EQ(Tmpl()->GetDocuments().size(), 1u);
        doc_ = dynamic_cast<CQuorvaneMFCDoc*>(Tmpl()->GetDocuments().front());
        ASSERT_NE(doc_, nullptr);
        ASSERT_NE(FindDocAppView(doc_), nullptr);
        stream_ = Notes(1, {{960, 100}, {1920, 0}, {2880, 127}});
        ASSERT_NE(stream_, nullptr);
        // The stream went straight into the sequence, so the document is notified and the queue
        // run before the track is selected.
        doc_->Notify(nullptr, 20, -1);
        Pump();
        Selection()->SelectTrackId(1, TRUE);
        doc_->SetCurrentTrack(1, FALSE);
        // Guards the tests: if nothing could be found from tick 0, a later reply of 0 would say
        // nothing about the filter.
        std::int32_t found = -1;
        ASSERT_TRUE(commands::FindNextMatchingEvent(doc_, 0, commands::kLatestTick, &found))
            << "the track view offers the selected track";
    }
    // Projects close first, while the filter services, the command rows and the factories are
    // still installed. The services are unregistered before the member table_ they were given is
    // destroyed.
    void TearDown() override {
        CloseAll();
        UnregisterEventFilterServices();
        commands::SetLastFoundTick(commands::kLatestTick);
        SetDocCommandRowsInstaller(nullptr);
        qem::SetQemHost(nullptr);
        ClearAppViewFactories();
        ProjectDocTest::TearDown();
    }

    struct Note {
        std::int32_t tick;
        int velocity;
    };
    // List order becomes event order, so callers pass the notes by rising tick; an empty list
    // gives a stream without events. Null comes back when the stream cannot be made. The length of
    // 3840 lies beyond the last note the tests use, which ends at 2880 + 120 = 3000.
    CStream* Notes(std::int32_t trackId, const std::vector<Note>& notes) {
        CStream* stream = commands::CreateTrackStream(doc_->GetSeq(), trackId, CStream::kClassMidi, FALSE, TRUE);
        if (!stream)
            return nullptr;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            CEvent note(CEvent::NOTE);
            note.SetTick(notes[i].tick);
            note.SetDuration(120);
            note.SetKey(60);
            note.SetVelocity(static_cast<std::uint8_t>(notes[i].velocity));
            EXPECT_TRUE(stream->InsertEventAt(static_cast<std::int32_t>(i), note));
        }
        stream->SetLength(CXTime(stream->GetConverter(), std::int32_t{3840}), 0);
        return stream;
    }
    CTrkEvtSelection* Selection() { return dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection()); }
    // A true result means that the text was run, not that it succeeded: a script with an error
    // also gives true and leaves #ERROR# in the reply.
    std::u16string Run(const std::string& text) {
        WCHAR reply[64] = {};
        EXPECT_TRUE(qem::GetScriptServices().RunScriptTextWithWaitCursor(doc_, text.data(), text.size(), reply, 64));
        return reply;
    }
    static std::vector<int> Velocities(CStream* stream) {
        std::vector<int> out;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i)
            out.push_back(stream->ReadEvent(i)->GetVelocity());
        return out;
    }
    // The range from 0 to 3840 is the whole length that Notes gives a stream, so its three notes
    // fall inside.
    void SelectAll(CStream* stream) {
        ASSERT_EQ(Selection()->SelectStream(stream), 1);
        Selection()->SetFromThru(CXTime(stream->GetConverter(), std::int32_t{0}),
                                 CXTime(stream->GetConverter(), std::int32_t{3840}));
    }

    vexil_test::KeptMessages messages_;
    NoScriptTable table_;
    CQuorvaneMFCDoc* doc_ = nullptr;
    CStream* stream_ = nullptr;
};

TEST_F(QemSearchTest, GotoSearchWithAnArgumentSearchesWithoutADialogAndYieldsWhetherItFound) {
    // Velocities 100 and 127 are inside the range and 0 is outside, so the matches are at 960 and
    // 2880 and the note at 1920 is passed over.
    GetEventFilter(1)->ranges[kRangeNoteVel] = {100, 127, 0};
    EXPECT_EQ(Run("(GotoSearch 1)"), u"1 ");
    EXPECT_EQ(doc_->GetSeq()->GetNowWholeTicks(), 960);
    EXPECT_EQ(Run("(GotoSearch 1)"), u"1 ") << "the match at now";
    EXPECT_EQ(doc_->GetSeq()->GetNowWholeTicks(), 960);
    // An event exactly at now counts as a match, so repeating the search would stay at 960 for
    // good; one tick further gets past it.
    doc_->GetSeq()->SetNowWholeTicks(961);
    EXPECT_EQ(Run("(GotoSearch 1)"), u"1 ");
    EXPECT_EQ(doc_->GetSeq()->GetNowWholeTicks(), 2880);
    // Nothing at or after now, and No to searching from the beginning.
    GetEventFilter(1)->ranges[kRangeNoteVel] = {1, 1, 0};
    AnswerBox(QMessageBox::No);
    EXPECT_EQ(Run("(GotoSearch 1)"), u"0 ");
    EXPECT_EQ(boxTexts_.size(), 1u);
    EXPECT_EQ(doc_->GetSeq()->GetNowWholeTicks(), 2880);
    EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(QemSearchTest, ArgumentsTheSearchRowsDoNotTakeAreArgumentCountErrors) {
    for (const char* text : {"(GotoSearchNext 1)", "(GotoSearch 1 2)"}) {
        SCOPED_TRACE(text);
        messages_.texts.clear();
        EXPECT_EQ(Run(text), u"#ERROR#");
        ASSERT_EQ(messages_.texts.size(), 1u);
        // Takes the text between the bracket and the first blank: in "(GotoSearchNext 1)" the
        // blank is at index 15, so 14 characters from index 1 give GotoSearchNext.
        const std::string name = std::string(text).substr(1, std::string(text).find(' ') - 1);
        EXPECT_EQ(messages_.texts[0], qem::BuildErrorMessage(qem::kErrArgCount,
                                                             std::u16string(name.begin(), name.end())));
        EXPECT_EQ(doc_->GetSeq()->GetNowWholeTicks(), 0) << "nothing searched";
    }
}

TEST_F(QemSearchTest, EditInterpolateWithArgumentsRunsWithTheFiltersAsTheyStand) {
    SelectAll(stream_);
    // Filter 2 gives the range the velocities are mapped onto, here 64 to 127.
    GetEventFilter(2)->ranges[kRangeNoteVel] = {64, 127, 0};
    CUndoHistory* history = doc_->GetUndoHistory();
    const int entries = history->GetCount();
    EXPECT_EQ(Run("(EditInterpolate 1)"), u"NIL");
    // A velocity v becomes 64 + 63 * v / 127 with the fraction dropped: 100 gives 64 + 49 = 113, 0
    // gives 64, and 127 stays 127.
    const std::vector<int> before{100, 0, 127}, after{64 + 63 * 100 / 127, 64, 127};
    EXPECT_EQ(Velocities(stream_), after);
    ASSERT_EQ(history->GetCount(), entries + 1) << "one undo step";
    commands::UndoOnDocument(*doc_);
    EXPECT_EQ(Velocities(stream_), before);
    commands::RedoOnDocument(*doc_);
    EXPECT_EQ(Velocities(stream_), after);

    // Without selected events: done, with an undo entry that changes nothing.
    Selection()->SelectNone();
    EXPECT_EQ(Run("(EditInterpolate 1)"), u"NIL");
    // The redo put the first entry back, so the empty one lies on top as the second. Undoing it
    // has to leave the mapped velocities; a return to 100, 0, 127 would mean that the first step
    // had been undone instead.
    EXPECT_EQ(history->GetCount(), entries + 2);
    commands::UndoOnDocument(*doc_);
    EXPECT_EQ(Velocities(stream_), after);
    EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(QemSearchTest, EditInterpolateMapsEventDataSharedByTwoStreamsOnce) {
    // The twin starts empty and gets its three events by sharing the data of stream_, so with both
    // streams selected the command meets the same notes twice.
    CStream* twin = Notes(2, {});
    ASSERT_NE(twin, nullptr);
    ASSERT_EQ(twin->ShareDataWith(stream_), 1);
    ASSERT_EQ(twin->GetEventCount(), 3);
    SelectAll(stream_);
    SelectAll(twin);
    GetEventFilter(2)->ranges[kRangeNoteVel] = {64, 127, 0};
    EXPECT_EQ(Run("(EditInterpolate 1)"), u"NIL");
    // A second pass would take 64 on to 95.
    EXPECT_EQ(Velocities(stream_), (std::vector<int>{64 + 63 * 100 / 127, 64, 127}));
    EXPECT_EQ(Velocities(twin), Velocities(stream_));
}

}  // namespace

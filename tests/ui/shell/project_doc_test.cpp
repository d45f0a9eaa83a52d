// The project document's own behaviour: which hints mark the project modified, the views'
// notification switch, the modified flag set from another thread (posted, applied only when the
// user-interface thread takes the message, never reaching a later document), the registry of
// projects, the current track, whether a track records, and closing frames while playing.
#include "tests/ui/shell/project_doc_fixture.h"

#include <algorithm>
#include <new>
#include <set>
#include <thread>

#include "foundation/threads/seq_edit_guard.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "foundation/settings/reg_key.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/menu.h"
#include "tests/support/inert_render_engine.h"
#include "tests/support/registry_folder.h"
#include "ui/shell/midi_activity_monitor.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/tools_menu.h"

namespace {

using shell_doc_test::ProjectDocTest;

// A view that records the hints it is told.
class HintView : public CView {
public:
    // The hint is narrowed to 32 bits so that the list compares directly with the ids given to
    // Notify. Sender and object are dropped, so a test can check only which hints came and in what
    // order.
    void OnUpdate(CView*, LPARAM hint, CObject*) override { hints.push_back(static_cast<std::int32_t>(hint)); }
    std::vector<std::int32_t> hints;
};
// The template in AddHintView is given the addresses of these two class records. The frame is an
// ordinary CChildFrame, so only the view differs from what a project normally shows.
const CRuntimeClass kHintViewClass("shell_doc_test::HintView", []() -> CWnd* { return new HintView; });
const CRuntimeClass kHintFrameClass("shell_doc_test::HintFrame", []() -> CWnd* { return new CChildFrame; });

class ProjectDocBehaviour : public ProjectDocTest {
protected:
    // A second frame of the document with a recording view.
    HintView* AddHintView(CQuorvaneMFCDoc* doc) {
        // The template lasts only for this call. The frame and view made through it stay with the
        // document, and the tests go on using the returned view.
        CMultiDocTemplate views(0, &kHintFrameClass, &kHintViewClass);
        CFrameWnd* frame = views.CreateNewFrame(doc, nullptr);
        if (!frame) return nullptr;
        // The initial update runs before the view is looked up and its list cleared, so callers
        // start with an empty list and need not allow for the hint of the first update.
        views.InitialUpdateFrame(frame, doc, TRUE);
        auto* view = dynamic_cast<HintView*>(frame->GetActiveView());
        if (view) view->hints.clear();  // the initial update's
        return view;
    }
};

TEST_F(ProjectDocBehaviour, OnlyHintsOutsideTheQuietSetMarkTheProjectModified) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    HintView* view = AddHintView(doc);
    ASSERT_NE(view, nullptr);
    const std::set<std::int32_t> quiet{13, 14, 23, 25, 26, 27, 29, 30, 31, 35, 36, 37, 38, 39, 40};
    // The range runs past both ends of the quiet set, from -1 to 45 around 13 to 40. Hint 12, for
    // example, has to set the flag while 13 leaves it alone.
    for (std::int32_t hint = -1; hint <= 45; ++hint) {
        SCOPED_TRACE(hint);
        // The flag is cleared for each hint, because one left set by hint 12 would make the quiet
        // hint 13 look as if it had marked the project.
        doc->SetModifiedFlag(FALSE);
        view->hints.clear();
        doc->Notify(nullptr, hint, -1);
        EXPECT_EQ(doc->IsModified() != FALSE, quiet.count(hint) == 0);
        EXPECT_EQ(view->hints, std::vector<std::int32_t>{hint}) << "every hint reaches the views";
    }
    // The sender's own view is not told.
    view->hints.clear();
    // Hint 6 is outside the quiet set and reached the view in the loop above, so an empty list
    // here can only come from the view being the sender.
    doc->Notify(view, 6, -1);
    EXPECT_TRUE(view->hints.empty());
}

TEST_F(ProjectDocBehaviour, WithTheSwitchOffTheHolderHearsHintsButViewsAndTheFlagDoNot) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    HintView* view = AddHintView(doc);
    ASSERT_NE(view, nullptr);
    doc->SetTrackingViews(FALSE);
    holders_.hints.clear();
    // Hint 20 is not a quiet one. Sent again below with the switch on, it reaches the view and
    // sets the flag, which shows that the silence here comes from the switch and not from the
    // hint.
    doc->Notify(nullptr, 20, -1);
    EXPECT_EQ(holders_.hints, std::vector<std::int32_t>{20});
    EXPECT_TRUE(view->hints.empty());
    EXPECT_FALSE(doc->IsModified());
    doc->SetTrackingViews(TRUE);
    doc->Notify(nullptr, 20, -1);
    EXPECT_EQ(view->hints, std::vector<std::int32_t>{20});
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(ProjectDocBehaviour, AFlagSetFromAWorkerChangesOnlyWhenTheUserInterfaceThreadTakesIt) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    ASSERT_FALSE(doc->IsModified());
    // The worker is joined before anything is checked, so its call has finished and the result
    // does not depend on timing. What is still missing from the document is then waiting in this
    // thread's queue.
    std::thread([doc] { doc->SetModifiedFlag(TRUE); }).join();
    EXPECT_FALSE(doc->IsModified()) << "the worker never touches the document";
    EXPECT_EQ(doc->GetEditsSinceSave(), 0u);
    EXPECT_EQ(PumpThreadMessages(), 1);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetEditsSinceSave(), 1u);
    // Clearing takes the same route as setting: the flag stays TRUE until the message is taken,
    // and only then does the edit count go from 1 back to 0.
    std::thread([doc] { doc->SetModifiedFlag(FALSE); }).join();
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(PumpThreadMessages(), 1);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->GetEditsSinceSave(), 0u);
}

TEST_F(ProjectDocBehaviour, AFlagWhosePostsAreRefusedWaitsForTheNextPassAndTheSavePrompt) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    // The name is built from the document's serial number. Registering under it again binds the
    // document to whichever thread makes the call, which is how the test switches between refused
    // and accepted posts.
    const CString name = CQuorvaneMFCDoc::ThreadMessageName(doc->GetSerial());
    // Bound to a thread without a message queue, every post of a worker is refused.
    const auto refusePosts = [doc, &name] { std::thread([doc, &name] { doc->Register(name); }).join(); };
    const auto setFromWorker = [doc](BOOL value) { std::thread([doc, value] { doc->SetModifiedFlag(value); }).join(); };
    refusePosts();
    setFromWorker(TRUE);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(PumpThreadMessages(), 0) << "nothing got through";
    // The refused value was kept by the document, so this pass can apply it without any message.
    // It counts as one edit, just as a delivered one does.
    ApplyPendingModifiedFlags();  // the idle pass
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetEditsSinceSave(), 1u);
    EXPECT_FALSE(doc->ApplyPendingModifiedFlag()) << "applied once";

    // The save prompt applies a refused value before it asks.
    doc->Register(name);
    // The document is bound to this thread again before the flag is cleared, so the prompt below
    // starts from an unmodified project and can only be caused by the worker's refused value.
    doc->SetModifiedFlag(FALSE);
    refusePosts();
    setFromWorker(TRUE);
    boxTexts_.clear();
    // Answering No lets SaveModified succeed without saving. The single box shows that the refused
    // TRUE was applied first, as an unmodified project would not have asked.
    AnswerBox(QMessageBox::No);
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_EQ(boxTexts_.size(), 1u) << "the change made on the worker is offered for saving";

    // A later change on the user-interface thread wins over an older refused value, and a
    // later post that got through clears it.
    setFromWorker(TRUE);
    // The refused TRUE is still pending when this thread sets FALSE. The pass that follows must
    // find nothing to apply, or the older value would overwrite the newer one.
    doc->Register(name);
    doc->SetModifiedFlag(FALSE);
    ApplyPendingModifiedFlags();
    EXPECT_FALSE(doc->IsModified());
    refusePosts();
    setFromWorker(TRUE);
    doc->Register(name);
    // Here the newer FALSE arrives as a message while an older TRUE was refused. Taking the
    // message has to drop the refused value, otherwise the pass after it would mark the project
    // modified again.
    setFromWorker(FALSE);
    EXPECT_EQ(PumpThreadMessages(), 1);
    ApplyPendingModifiedFlags();
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(ProjectDocBehaviour, LoadCompleteMarksAPendingChangeOnceTellsTheViewsAndStartsAStoppedEngine) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    HintView* view = AddHintView(doc);
    ASSERT_NE(view, nullptr);
    // The engine is a local object, so it is taken out of the guard again before the test ends.
    struct StoppedEngine final : vexil_test::InertRenderEngine {
    } engine;
    SetGuardRenderEngine(&engine);
    const HWND mainWindow = AfxGetMainWnd()->GetSafeHwnd();
    MSG drop{};
    // Commands already waiting for the main window are removed first, so that the one found
    // further down must have been posted by SetLoaded.
    while (PeekMessageW(&drop, mainWindow, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {}
    doc->SetModifiedFlag(FALSE);
    const std::uint32_t edits = doc->GetEditsSinceSave();
    doc->SetModifiedWhileLoading(TRUE);
    doc->SetLoaded(TRUE);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetEditsSinceSave(), edits + 1);
    // Hint 35 belongs to the quiet set, so telling the views adds no edit of its own. The one
    // extra edit counted above comes from the change noted during loading.
    EXPECT_EQ(std::count(view->hints.begin(), view->hints.end(), 35), 1);
    MSG posted{};
    ASSERT_TRUE(PeekMessageW(&posted, mainWindow, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    // The low word of wParam carries the command id, and an lParam of 0 means that the command
    // does not come from a control.
    EXPECT_EQ(LOWORD(posted.wParam), 33614) << "the audio engine's switch";
    EXPECT_EQ(posted.lParam, 0);

    doc->SetLoaded(TRUE);
    EXPECT_EQ(doc->GetEditsSinceSave(), edits + 1) << "the pending change is marked once";
    SetGuardRenderEngine(nullptr);
    // The second SetLoaded may have posted the command again, and whatever is left is removed so
    // that it does not reach later tests.
    while (PeekMessageW(&drop, mainWindow, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {}
}

TEST_F(ProjectDocBehaviour, SynthRackNoticesRefreshTheViewsAndAreAllAnsweredWithSuccess) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    HintView* view = AddHintView(doc);
    ASSERT_NE(view, nullptr);
    ISoftSynthAdvise* advice = doc->GetSynthAdvice();
    ASSERT_NE(advice, nullptr);
    // The order counts, since whole lists are compared. Of the two hints 9 is outside the quiet
    // set and 25 is inside it.
    const std::vector<std::int32_t> rackChanged{9, 25};
    EXPECT_EQ(advice->OnSynthInserted(0), S_OK);
    EXPECT_EQ(view->hints, rackChanged);
    view->hints.clear();
    EXPECT_EQ(advice->OnSynthRemoved(0, -1, -1), S_OK);
    EXPECT_EQ(view->hints, rackChanged);
    view->hints.clear();
    EXPECT_EQ(advice->OnSynthMoved(), S_OK);
    EXPECT_EQ(view->hints, rackChanged);
    view->hints.clear();
    // A move still in progress sends hint 9 alone; 25 follows only for the finished changes above.
    EXPECT_EQ(advice->OnSynthMoving(0, 1), S_OK);
    EXPECT_EQ(view->hints, std::vector<std::int32_t>{9});
    view->hints.clear();
    EXPECT_EQ(advice->OnSynthNoticeA(), S_OK);
    EXPECT_EQ(advice->OnSynthNoticeB(), S_OK);
    EXPECT_EQ(advice->CanChangeSynths(), S_OK);
    EXPECT_EQ(advice->CanChangeSynthsAgain(), S_OK);
    EXPECT_TRUE(view->hints.empty());
}

TEST_F(ProjectDocBehaviour, AFlagLeftForAClosedDocumentNeverReachesANewOneAtItsAddress) {
    // Both documents live in the same storage, so that the second has the first one's address.
    alignas(CQuorvaneMFCDoc) static unsigned char storage[sizeof(CQuorvaneMFCDoc)];
    // The document is built in place in static storage, so it is ended by calling its destructor
    // and never by delete. The worker's message is still in the queue when the first one is
    // destroyed.
    auto* first = new (storage) CQuorvaneMFCDoc;
    const std::uint32_t firstMessage = first->GetMessageId();
    std::thread([first] { first->SetModifiedFlag(TRUE); }).join();
    first->~CQuorvaneMFCDoc();
    auto* second = new (storage) CQuorvaneMFCDoc;
    // A different message id is what keeps the two apart: the address is the same, so a check of
    // the pointer alone would take the old message for the second document's.
    EXPECT_NE(second->GetMessageId(), firstMessage);
    EXPECT_NE(second->GetSerial(), 0u);
    PumpThreadMessages();
    EXPECT_FALSE(second->IsModified());
    second->~CQuorvaneMFCDoc();
}

TEST_F(ProjectDocBehaviour, TheRegistryFollowsEachDocumentsProjectAndNotifiesThemAll) {
    CQuorvaneMFCDoc* a = New();
    ASSERT_NE(a, nullptr);
    a->SetModifiedFlag(TRUE);  // an untouched first project would give way to the second
    CQuorvaneMFCDoc* b = New();
    ASSERT_TRUE(a && b);
    CSeq* oldA = a->GetSeq();
    EXPECT_EQ(CQuorvaneDoc::GetDocFromSeq(oldA), a);
    EXPECT_EQ(CQuorvaneDoc::GetDocFromSeq(b->GetSeq()), b);
    // The data model finds the same documents through the registered list.
    EXPECT_EQ(GetSeqDocuments()->GetDocFromSeq(b->GetSeq()), static_cast<IProjectDocument*>(b));
    // Replacing the project moves the entry; the old project is gone.
    a->DeleteContents();
    EXPECT_NE(a->GetSeq(), nullptr);
    EXPECT_EQ(CQuorvaneDoc::GetDocFromSeq(a->GetSeq()), a);
    EXPECT_TRUE(a->GetSeq()->IsConnected()) << "a replaced project is connected too";
    // The allocator may place the new project at the old one's address. The lookup then rightly
    // finds the document, so the old pointer is checked only when the two differ.
    if (a->GetSeq() != oldA) EXPECT_EQ(CQuorvaneDoc::GetDocFromSeq(oldA), nullptr);
    EXPECT_EQ(CQuorvaneDoc::GetDocFromSeq(nullptr), nullptr);

    a->SetModifiedFlag(FALSE);
    b->SetModifiedFlag(FALSE);
    holders_.hints.clear();
    NotifyAllDocs(6, -1);
    // One hint 6 is expected for each of the two open documents. It is not a quiet hint, so both
    // flags, cleared just before, are set again.
    EXPECT_EQ(holders_.hints, (std::vector<std::int32_t>{6, 6}));
    EXPECT_TRUE(a->IsModified() && b->IsModified());

    // The pointer is fetched while the document still exists. After the close it serves only as a
    // key for the lookup and is not dereferenced.
    CSeq* seqB = b->GetSeq();
    b->OnCloseDocument();
    EXPECT_EQ(CQuorvaneDoc::GetDocFromSeq(seqB), nullptr);
    EXPECT_EQ(GetSeqDocumentName(a->GetSeq()), a->GetTitle());
}

// A record that says whether it is done and counts its deletions.
class CountedRecord final : public CUndoAction {
public:
    // The count lives outside the record because it is read after the record has been deleted.
    CountedRecord(BOOL done, int* deleted) : done_(done), deleted_(deleted) {}
    ~CountedRecord() override { ++*deleted_; }
    CString GetName() override { return CString(u"Counted"); }
    BOOL IsDone() override { return done_; }
    BOOL IsUndone() override { return FALSE; }
    BOOL Undo() override { return TRUE; }
    BOOL Redo() override { return TRUE; }

private:
    BOOL done_;
    int* deleted_;
};

TEST_F(ProjectDocBehaviour, ACommandThatRanAndIsDoneGoesOntoTheHistoryAnyOtherIsDeleted) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    // A null command is accepted and simply does nothing.
    doc->ExecuteCommand(nullptr);
    const struct {
        const char* name;
        BOOL runs;
        BOOL done;
        bool kept;
    } cases[] = {
        {"ran and done", TRUE, TRUE, true},
        {"refused or cancelled", FALSE, TRUE, false},
        {"ran but not done", TRUE, FALSE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doc->GetUndoHistory()->Clear();
        int deleted = 0;
        // This decides what the holder reports for the command, while the record itself answers
        // whether it is done. Both have to be TRUE for the record to be kept.
        holders_.runs = c.runs;
        doc->ExecuteCommand(new CountedRecord(c.done, &deleted));
        EXPECT_EQ(deleted, c.kept ? 0 : 1);
        EXPECT_EQ(doc->GetUndoHistory()->GetCount(), c.kept ? 1 : 0);
        // The history is emptied before the local count goes out of scope, since a kept record
        // still points to it. In each case the total ends at 1: deleted by ExecuteCommand or by
        // the history, but not by both.
        doc->GetUndoHistory()->Clear();
        EXPECT_EQ(deleted, 1) << "the history owned what it kept";
    }
}

TEST_F(ProjectDocBehaviour, ClosingTheEnginesProjectLeavesTheEngineWithoutOne) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    // While the engine plays a project it refuses to destroy it: the document has to hand the
    // engine the fresh project that replaces the closing one, and to take that one back before
    // destroying it.
    engine_.current = doc->GetSeq();
    engine_.playing = TRUE;
    CSeq* closing = doc->GetSeq();
    journal_.clear();
    doc->OnCloseDocument();
    // The first entry is the engine being given the fresh project, the second is that project
    // being taken back, which leaves the engine with none.
    EXPECT_EQ(std::count(journal_.begin(), journal_.end(), "engine current"), 2);
    EXPECT_EQ(engine_.current, nullptr);
    EXPECT_EQ(CQuorvaneDoc::GetDocFromSeq(closing), nullptr);
    engine_.playing = FALSE;
}

TEST_F(ProjectDocBehaviour, SetCurrentTrackIgnoresTheBusUnknownAndCurrentIdsAndEchoesOnlyPlayingTracks) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    CSeq* seq = doc->GetSeq();
    ASSERT_NE(CTrack::CreateTrack(seq, 1, 0, 1), nullptr);   // MIDI, port 0
    ASSERT_NE(CTrack::CreateTrack(seq, 2, -1, 1), nullptr);  // audio: no output port
    engine_.current = seq;
    // The echo track is read rather than assumed, so the cases that must not change it hold
    // whatever it was before.
    const std::int32_t echoBefore = GetCurrentEchoTrackId();

    // The cases run in order on one document, each starting from the track the previous one left.
    // The fourth makes track 1 current silently, so the fifth sends no hint although it asks for
    // one.
    const struct {
        std::int32_t id;
        BOOL notify;
        std::int32_t current;  // afterwards
        bool hint23;
        std::int32_t echo;  // the echo track afterwards
    } cases[] = {
        {CTrack::kSpecialId, TRUE, -1, false, echoBefore},
        {77, TRUE, -1, false, echoBefore},
        {2, TRUE, 2, true, echoBefore},  // no output port: stored and told, no echo
        {1, FALSE, 1, false, 1},
        {1, TRUE, 1, false, 1},  // already current
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        holders_.hints.clear();
        doc->SetCurrentTrack(c.id, c.notify);
        EXPECT_EQ(doc->GetCurrentTrack(), c.current);
        EXPECT_EQ(std::count(holders_.hints.begin(), holders_.hints.end(), 23), c.hint23 ? 1 : 0);
        EXPECT_EQ(GetCurrentEchoTrackId(), c.echo);
    }
    EXPECT_FALSE(doc->IsModified()) << "hint 23 leaves the flag alone";
}

TEST_F(ProjectDocBehaviour, WillTrackRecordByArmInputFilterAndTheUnarmedCurrentTrack) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    CSeq* seq = doc->GetSeq();
    CTrack* midi = CTrack::CreateTrack(seq, 1, 0, 1);
    CTrack* audio = CTrack::CreateTrack(seq, 2, -1, 1);
    ASSERT_TRUE(midi && audio);
    CTrack* bus = doc->GetMainsTrack();
    ASSERT_NE(bus, nullptr);
    EXPECT_FALSE(doc->WillTrackRecord(nullptr));

    struct Case {
        const char* name;
        CTrack* track;
        BOOL armed;
        std::int32_t input;
        bool filterPort;
        BOOL allowUnarmed;
        std::int32_t current;
        BOOL records;
    };
    // The third case has the option on and its track current, all that lets an unarmed track
    // record in the fourth. It still gives FALSE, because a track that is armed needs an input or
    // a filter port.
    const Case cases[] = {
        {"armed with an input", audio, TRUE, 3, false, FALSE, -1, TRUE},
        {"armed with a filter port", midi, TRUE, -1, true, FALSE, -1, TRUE},
        {"armed with neither", midi, TRUE, -1, false, TRUE, 1, FALSE},
        {"unarmed current MIDI track, option on", midi, FALSE, -1, false, TRUE, 1, TRUE},
        {"unarmed current MIDI track, option off", midi, FALSE, -1, false, FALSE, 1, FALSE},
        {"unarmed MIDI track not current", midi, FALSE, -1, false, TRUE, 2, FALSE},
        {"unarmed current audio track", audio, FALSE, -1, false, TRUE, 2, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStrip& strip = c.track->GetStrip();
        // The two tracks are shared by the cases, so arm, input and filter are all set afresh.
        // Without RemoveAll the port from the second case would let the third one record.
        strip.recordArmed = c.armed;
        strip.input = c.input;
        strip.inputFilter.RemoveAll();
        if (c.filterPort) strip.inputFilter.AddChannel(0, 1);
        shell::SetAllowUnArmedRecord(c.allowUnarmed);
        doc->SetCurrentTrack(c.current, FALSE);
        EXPECT_EQ(doc->WillTrackRecord(c.track), c.records);
    }
}

TEST_F(ProjectDocBehaviour, WhilePlayingTheLastViewCannotCloseAndASecondClosesWithoutAsking) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    CFrameWnd* first = doc->GetViews()[0]->GetParentFrame();
    doc->SetModifiedFlag(TRUE);
    engine_.current = doc->GetSeq();
    shell::SetTransportPlaying(TRUE);
    // The project is modified, so a save question would be due. The empty list below shows that
    // the refusal comes before the question is reached.
    EXPECT_FALSE(doc->CanCloseFrame(first)) << "no question, no close";
    EXPECT_TRUE(boxTexts_.empty());
    HintView* second = AddHintView(doc);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(doc->CanCloseFrame(second->GetParentFrame()));
    EXPECT_TRUE(boxTexts_.empty());
    // Another project playing does not hold this one's last view: the save question comes.
    second->GetParentFrame()->DestroyWindow();
    engine_.current = nullptr;
    AnswerBox(QMessageBox::Cancel);
    // The result is FALSE as before but for another reason: this time one box was shown and
    // cancelled.
    EXPECT_FALSE(doc->CanCloseFrame(first));
    EXPECT_EQ(boxTexts_.size(), 1u);
}

TEST_F(ProjectDocBehaviour, EveryHolderADocumentMakesIsFreedThroughTheFactoryAndAnnouncesChanges) {
    const int madeBefore = holders_.made;
    const int freedBefore = holders_.freed;
    // Made minus freed since the start of the test gives the holders alive now, whatever earlier
    // tests added to the two counters.
    auto live = [&] { return (holders_.made - madeBefore) - (holders_.freed - freedBefore); };
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(live(), 1);
    doc->DeleteContents();  // a new project gets a new holder
    EXPECT_EQ(live(), 1);
    EXPECT_GE(holders_.freed - freedBefore, 1);

    // Only the address of this number is used, as a value to recognise in the announcements; the
    // null selection must be passed on as well.
    int view = 0;
    holders_.announced.clear();
    doc->NotifySelectionChanged(&view);
    doc->NotifySelectionChanged(nullptr);
    EXPECT_EQ(holders_.announced, (std::vector<void*>{&view, nullptr}));
    CloseAll();
    EXPECT_EQ(live(), 0);
}

}  // namespace

namespace {

// The state an update pass gives one command.
class ToolCommandState final : public CCmdUI {
public:
    void Enable(BOOL on) override { enabled = on; }
    void SetCheck(int check) override { checked = check; }
    // Both fields start at -1, which is neither on nor off, so a command that nobody answered can
    // be told from one that was disabled or unchecked.
    BOOL enabled = -1;
    int checked = -1;
};

TEST_F(ProjectDocBehaviour, TheToolsAreEnabledUnlessRecordingAndTheActivityIconShowsItsState) {
    vexil_test::ScopedRegistryFolder registry;
    shell::ResetToolsMenu();
    {
        // The inner block closes the key before the menu is built from what was written.
        CRegKeyBase tool(CString(u"SOFTWARE\\Quorvane Music Software\\Tools Menu\\One"), nullptr, 1,
                         kRegRootLocalMachine, FALSE);
        tool.SetString(u"Type", u"Generic");
        tool.SetString(u"MenuText", u"One");
        tool.SetString(u"ExePath", u"/bin/true");
    }
    HMENU popup = CreatePopupMenu();
    // The popup is recognised as the tools menu by its placeholder entry. Building the menu puts
    // the first tool's command at position 0 in its place.
    AppendMenuW(popup, MF_STRING | MF_GRAYED, shell::kToolsPlaceholderCommand, u"none");
    ASSERT_TRUE(shell::IsToolsPopup(popup));
    shell::BuildToolsMenu(popup);
    ASSERT_EQ(GetMenuItemID(popup, 0), shell::kFirstToolCommand);
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);

    for (const BOOL recording : {FALSE, TRUE}) {
        shell::SetTransportRecording(recording);
        ToolCommandState tool;
        EXPECT_TRUE(doc->OnCmdMsg(shell::kFirstToolCommand, CN_UPDATE_COMMAND_UI, &tool, nullptr));
        EXPECT_EQ(tool.enabled, !recording) << recording;
    }
    shell::SetTransportRecording(FALSE);
    // The next id is no tool: the document leaves it alone.
    ToolCommandState other;
    // Only one tool was registered, so the following id belongs to none. The call returns FALSE
    // and the state keeps its -1.
    EXPECT_FALSE(doc->OnCmdMsg(shell::kFirstToolCommand + 1, CN_UPDATE_COMMAND_UI, &other, nullptr));
    EXPECT_EQ(other.enabled, -1);

    ToolCommandState icon;
    EXPECT_TRUE(doc->OnCmdMsg(32889, CN_UPDATE_COMMAND_UI, &icon, nullptr));
    EXPECT_EQ(icon.enabled, TRUE);
    EXPECT_EQ(icon.checked, shell::IsMidiActivityMonitorRunning() ? 1 : 0);
    DestroyMenu(popup);
    shell::ResetToolsMenu();
}

}  // namespace

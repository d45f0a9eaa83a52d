// The project switches in the program's main window, reached with real mouse and key input:
// Edit > Select Range (From = Now, Thru = Now, From = Start, Thru = End) and Options > Sync (the
// four clock sources and the two synchronisation outputs). None of them is an edit: the undo
// history stays as it was.
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <iterator>
#include <vector>

#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/streams/stream.h"
#include "platform/ui/menu.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "model/project/metronome.h"
#include "tests/support/fake_edit_guard_neighbours.h"
#include "tests/support/fake_midi_engine.h"
#include "ui/commands/metronome_rows.h"
#include "ui/commands/project_switch_rows.h"
#include "platform/ui/win_app.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/app_view.h"
#include "ui/shell/shell_state.h"

namespace {

// Clicks menu items in the running main window and checks what they leave in the project's
// sequence, selection, output record and metronome. A click helper queues steps for popups that
// are not open yet, then clicks the menu bar; the steps find each popup by its item count, read
// item states while it is open, and pick an item or escape. Which items are enabled hangs on state
// that the tests set beforehand: the transport flags in `shell` and the project the fake engine
// holds as current. Tests that set these put them back before they end.
constexpr int kRangeItems = 4;
// Zero-based positions in the popup, in the order the items are shown. A new item in the menu
// shifts these numbers as well as the popup's item count.
constexpr int kFromNowItem = 0, kThruNowItem = 1, kFromStartItem = 2, kThruEndItem = 3;
constexpr int kOptionsPopup = 4;
// Popups are looked up by these counts, so adding or removing an entry in the menu means changing
// the number here, or the step will not find its popup.
constexpr int kOptionsItems = 19;
constexpr int kSyncItems = 7;

// Adds helpers that speak in whole ticks and menu positions to the window fixture. Bounds go in
// through At and come back through Range; menus go through ClickRange and ClickOptionsSubmenu,
// which return what the click caused or showed.
class ProjectSwitchesWindowTest : public doc_window_test::DocWindowTest {
protected:
    // Times carry 16 fraction bits below the tick, hence the factor 65536: 960 ticks are stored as
    // 62914560, and Range shifts right by 16 to get 960 back.
    CXTime At(std::int64_t ticks) { return CXTime(doc_->GetSeq()->GetTimeServer(), ticks * 65536); }
    void SetRange(std::int64_t from, std::int64_t thru) { Selection()->SetFromThru(At(from), At(thru)); }
    // Reads both bounds as whole ticks; a fraction below one tick would be dropped by the shift,
    // so this compares ticks, not exact times.
    std::pair<std::int64_t, std::int64_t> Range() {
        return {Selection()->GetFrom().GetTicks64() >> 16, Selection()->GetThru().GetTicks64() >> 16};
    }
    void SetNow(std::int32_t ticks) { ASSERT_EQ(doc_->GetSeq()->SetNowWholeTicks(ticks), S_OK); }
    // Edit > Select Range > the item; answers the selection hints it sent.
    int ClickRange(int item) {
        // The view's counter runs on through the test, so the answer is the difference. Hints sent
        // before this line, for instance by SetRange, do not enter it.
        const int before = view_.selectionHints;
        ClickEditSubmenu(Qt::Key_G, kRangeItems, item, {});
        return view_.selectionHints - before;
    }

    // One item's state as the menu reported it while its popup was open; kept in the order of the
    // ids asked for.
    struct SyncItem {
        bool enabled = false;
        bool checked = false;
    };
    // Options (a click on the menu bar) > a submenu (by its mnemonic); reads the states of `ids`
    // with the submenu open, then clicks the item at `item` (closes the menus when it is -1).
    std::vector<SyncItem> ClickOptionsSubmenu(Qt::Key mnemonic, int submenuItems, int item, std::vector<UINT> ids) {
        // Filled by the second step below, which holds a reference to it. It stays empty when no
        // ids are given or the submenu is never found, which is why callers assert its size before
        // indexing.
        std::vector<SyncItem> states;
        std::vector<vexil_test::ModalStep> steps;
        // Answers false without pressing anything when the Options popup is not there; the key
        // must go to that popup, as the mnemonic belongs to its items.
        steps.push_back([mnemonic] {
            QMenu* m = PopupWithItems(kOptionsItems);
            if (!m)
                return false;
            QTest::keyClick(m, mnemonic);
            return true;
        });
        steps.push_back([this, submenuItems, item, ids, &states] {
            QMenu* m = PopupWithItems(submenuItems);
            if (!m)
                return false;
            for (UINT id : ids) {
                // The state comes from the frame's menu by command id, not by position, so the ids
                // may be listed in any order. Either of the grayed and disabled bits counts as
                // off.
                const UINT state = GetMenuState(frame_->GetMenu(), id, MF_BYCOMMAND);
                states.push_back({(state & (MF_GRAYED | MF_DISABLED)) == 0, (state & MF_CHECKED) != 0});
            }
            if (item < 0) {
                // Escape closes one level only: the submenu first, then Options, which is looked
                // up again because it may have gone in the meantime.
                QTest::keyClick(m, Qt::Key_Escape);
                if (QMenu* options = PopupWithItems(kOptionsItems))
                    QTest::keyClick(options, Qt::Key_Escape);
                return true;
            }
            return ClickPopupItem(m, item);
        });
        // The steps have to be queued before the click on the menu bar, since it is that click
        // which opens the popups they act on.
        vexil_test::whenModal(std::move(steps));
        CMenuBarWnd* bar = frame_->GetMenuBar();
        EXPECT_NE(bar, nullptr);
        // A gtest ASSERT cannot be used in a function that returns a value, so a missing bar is
        // reported by EXPECT and left by hand.
        if (!bar)
            return states;
        vexil_test::clickMenuBarItem(bar, kOptionsPopup);
        Turn();
        Turn();
        return states;
    }
    // Passing -1 as the item only looks: the states are read and the menus closed with no command
    // chosen.
    std::vector<SyncItem> ClickSync(int item, std::vector<UINT> ids = {}) {
        return ClickOptionsSubmenu(Qt::Key_S, kSyncItems, item, std::move(ids));
    }
    // The order carries meaning: index i is also the item's position in the Sync submenu and the
    // clock source number it sets, which the clock test relies on.
    static constexpr UINT kClockIds[4] = {commands::kCmdClockInternal, commands::kCmdClockMidi,
                                          commands::kCmdClockTimeCode, commands::kCmdClockAudio};
};

// Runs each item from a known now time and range and compares the whole range afterwards, so a
// bound that should have stayed put is checked along with the one that moved.
TEST_F(ProjectSwitchesWindowTest, RangeItemsMoveOneBoundToTheNowTimeOrTheProjectsBounds) {
    ASSERT_NO_FATAL_FAILURE(AddTrack(101));
    CStream* stream = Track(101)->GetStreamAt(0);
    ASSERT_NE(stream, nullptr);
    ASSERT_NO_FATAL_FAILURE(PutSelectedNotes(stream, {0, 1000}));
    // The end is asked of the project rather than written down, so the Thru = End cases follow the
    // notes put in above.
    const std::int64_t end = doc_->GetSeq()->GetEndTicks(0);
    ASSERT_GT(end, 1030);
    const std::int32_t undoSteps = doc_->GetUndoHistory()->GetCount();

    struct Case {
        const char* what;
        int item;
        std::int32_t now;
        std::int64_t from, thru;
        std::pair<std::int64_t, std::int64_t> expected;
    };
    // A bound that would cross the other pulls it along, so From never exceeds Thru. With now at
    // 3000 and a range of 960..1920, From = Now would give 3000..1920, so both become 3000. With
    // the range at end + 500..end + 900, Thru = End would fall before From, so both become the
    // end.
    const Case cases[] = {
        {"From = Now inside the range", kFromNowItem, 1200, 960, 1920, {1200, 1920}},
        {"From = Now after Thru: empty at now", kFromNowItem, 3000, 960, 1920, {3000, 3000}},
        {"From = Now equal to Thru", kFromNowItem, 1920, 960, 1920, {1920, 1920}},
        {"Thru = Now inside the range", kThruNowItem, 1200, 960, 1920, {960, 1200}},
        {"Thru = Now before From: empty at now", kThruNowItem, 480, 960, 1920, {480, 480}},
        {"From = Start", kFromStartItem, 1200, 960, 1920, {0, 1920}},
        {"Thru = End", kThruEndItem, 0, 480, 1920, {480, end}},
        {"Thru = End before From: both at the end", kThruEndItem, 0, end + 500, end + 900, {end, end}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetNow(c.now);
        SetRange(c.from, c.thru);
        // Exactly one hint even where both bounds move, as in the collapsing cases.
        EXPECT_EQ(ClickRange(c.item), 1) << "the views hear hint 13 once";
        EXPECT_EQ(Range(), c.expected);
    }
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), undoSteps) << "no item is an edit";
}

// Sets each source in turn, then checks the lock during playback, first through the menu, then on
// the sequence itself, and at last from a second project to show that the lock belongs to the
// playing one.
TEST_F(ProjectSwitchesWindowTest, ClockItemsCheckOneSourceAndAreDisabledOnlyWhileThisProjectPlays) {
    CSeq* first = doc_->GetSeq();
    const std::int32_t sources[] = {0, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The items sit in the submenu in the order internal, MIDI, SMPTE/MTC, audio.
        ClickSync(i);
        EXPECT_EQ(first->GetClockSource(), sources[i]);
        // Opens the submenu again without choosing, to see that the check mark has moved to item i
        // and left the other three.
        const std::vector<SyncItem> states = ClickSync(-1, {kClockIds[0], kClockIds[1], kClockIds[2], kClockIds[3]});
        ASSERT_EQ(states.size(), 4u);
        for (int k = 0; k < 4; ++k) {
            EXPECT_TRUE(states[k].enabled) << k;
            EXPECT_EQ(states[k].checked, k == i) << k;
        }
    }

    // While the engine plays this project its items are disabled and its clock stays.
    engine_.current = first;
    // The project counts as playing here through three settings together: the engine's current
    // sequence, the engine's playing state and the shell's transport flag.
    engine_.playing = 1;
    shell::SetTransportPlaying(TRUE);
    std::vector<SyncItem> states = ClickSync(-1, {kClockIds[0], kClockIds[1], kClockIds[2], kClockIds[3]});
    ASSERT_EQ(states.size(), 4u);
    for (const SyncItem& s : states)
        EXPECT_FALSE(s.enabled);
    EXPECT_TRUE(states[3].checked);
    // Calls the sequence directly, past the disabled items: the refusal must hold there too. The
    // value stays 3, the source left by the last pass of the loop.
    first->SetClockSource(0);
    EXPECT_EQ(first->GetClockSource(), 3) << "the project keeps its clock while it plays";

    // A second project's items stay enabled during the first one's playback.
    doc_->SetModifiedFlag(TRUE);  // an untouched first project would give way to the second
    // In MFC a null path makes a new, untitled document instead of opening a file.
    auto* second = dynamic_cast<CQuorvaneMFCDoc*>(GetProjectDocTemplate()->OpenDocumentFile(nullptr));
    ASSERT_NE(second, nullptr);
    Turn();
    // The menu now answers for the second project, while the engine's current sequence is still
    // the first and the transport flag is still set.
    states = ClickSync(-1, {kClockIds[0], kClockIds[1], kClockIds[2], kClockIds[3]});
    ASSERT_EQ(states.size(), 4u);
    for (const SyncItem& s : states)
        EXPECT_TRUE(s.enabled);
    // Item 1 sets source 1 on the second project alone; the first must still show 3, so the
    // command did not reach the playing sequence.
    ClickSync(1);
    EXPECT_EQ(second->GetSeq()->GetClockSource(), 1);
    EXPECT_EQ(first->GetClockSource(), 3);
    shell::SetTransportPlaying(FALSE);
    engine_.playing = 0;
}

// Flips one switch on and off with the project outside the engine, then the other with it as the
// engine's current project, and tells the two apart by the engine entries in the journal.
TEST_F(ProjectSwitchesWindowTest, SyncOutputSwitchesFlipTheRecordWithoutMarkingTheProject) {
    CSeq* seq = doc_->GetSeq();
    constexpr int kMidiClockItem = 5, kMtcItem = 6;
    doc_->SetModifiedFlag(FALSE);
    // With no current project in the engine, a change has to stay in the sequence's own record.
    engine_.current = nullptr;
    journal_.clear();
    // Taken by value: a reference could follow the record through the clicks, and the comparison
    // below would then prove nothing.
    const CSeqOutputProps before = seq->GetOutputProps();
    ClickSync(kMidiClockItem);
    EXPECT_EQ(seq->GetOutputProps().SendMidiClock, 1);
    std::vector<SyncItem> states = ClickSync(-1, {commands::kCmdSendMidiClock, commands::kCmdSendMtc});
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(states[0].checked);
    EXPECT_FALSE(states[1].checked);
    EXPECT_EQ(std::count(journal_.begin(), journal_.end(), "engine output props"), 0)
        << "another project only stores the switch";
    // The second click must bring the record back to where it began. The fields are then compared
    // one by one, so a command that rewrote the record and lost a port, a delay or a device id on
    // the way would show up.
    ClickSync(kMidiClockItem);
    const CSeqOutputProps& after = seq->GetOutputProps();
    EXPECT_EQ(after.SendMidiClock, before.SendMidiClock);
    EXPECT_EQ(after.SendMtc, before.SendMtc);
    EXPECT_EQ(after.MidiClockPortCount, before.MidiClockPortCount);
    EXPECT_EQ(after.MtcPortCount, before.MtcPortCount);
    EXPECT_EQ(after.ChaseOnPlay, before.ChaseOnPlay);
    EXPECT_EQ(after.ZeroControllersOnStop, before.ZeroControllersOnStop);
    EXPECT_EQ(after.SendSongPosition, before.SendSongPosition);
    EXPECT_EQ(after.SendContinue, before.SendContinue);
    EXPECT_EQ(after.SongPositionDelay, before.SongPositionDelay);
    EXPECT_EQ(after.SendMmc, before.SendMmc);
    EXPECT_EQ(after.MmcDeviceId, before.MmcDeviceId);
    // Compares the port arrays over their full length, including slots beyond the port count.
    EXPECT_TRUE(std::equal(std::begin(after.MidiClockPorts), std::end(after.MidiClockPorts),
                           std::begin(before.MidiClockPorts)));
    EXPECT_TRUE(std::equal(std::begin(after.MtcPorts), std::end(after.MtcPorts), std::begin(before.MtcPorts)));
    EXPECT_FALSE(doc_->IsModified()) << "the switch does not mark the project modified";

    // The engine's current project hands the change on.
    engine_.current = seq;
    // The journal has not been cleared since the start and held no such entry after the first
    // click, so the count of 1 below also rules out one from the second click.
    ClickSync(kMtcItem);
    EXPECT_EQ(seq->GetOutputProps().SendMtc, 1);
    EXPECT_EQ(std::count(journal_.begin(), journal_.end(), "engine output props"), 1);

    // Both switches are disabled while the transport runs.
    shell::SetTransportPlaying(TRUE);
    // Only the shell's transport flag is raised in this test; the engine's playing state is not
    // touched.
    states = ClickSync(-1, {commands::kCmdSendMidiClock, commands::kCmdSendMtc});
    ASSERT_EQ(states.size(), 2u);
    EXPECT_FALSE(states[0].enabled);
    EXPECT_FALSE(states[1].enabled);
    shell::SetTransportPlaying(FALSE);
    engine_.current = nullptr;
}

// Tries the same File > Close twice, first with the transport flag set and then without it, so the
// flag accounts for the difference in the item's state.
TEST_F(ProjectSwitchesWindowTest, CloseIsOffAndInertWhileTheTransportPlaysThisProject) {
    // New, New from Template, Open, Close, a separator, Save, Save As, Copy Project Audio, Import,
    // Export, a separator, Recent File, a separator, Exit.
    constexpr int kFileItems = 15, kCloseItem = 3;
    // Answers whether Close was enabled while the File popup was open. A disabled item is clicked
    // all the same, to show that the click does nothing; an enabled one is clicked and closes the
    // project.
    const auto clickClose = [this] {
        bool enabled = false;
        vexil_test::whenModal({[this, &enabled] {
            QMenu* m = PopupWithItems(kFileItems);
            if (!m)
                return false;
            enabled = (GetMenuState(frame_->GetMenu(), ID_FILE_CLOSE, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0;
            if (!enabled) {
                // A click on a disabled item leaves the menu open: the user gives up with Escape.
                QTest::mouseClick(m, Qt::LeftButton, {}, m->actionGeometry(m->actions()[kCloseItem]).center());
                QTest::keyClick(m, Qt::Key_Escape);
                return true;
            }
            return ClickPopupItem(m, kCloseItem);
        }});
        CMenuBarWnd* bar = frame_->GetMenuBar();
        EXPECT_NE(bar, nullptr);
        if (!bar)
            return enabled;
        vexil_test::clickMenuBarItem(bar, 0);
        Turn();
        Turn();
        return enabled;
    };
    // Left unmodified so that the second attempt closes at once, with no save question that the
    // queued step could not answer.
    doc_->SetModifiedFlag(FALSE);
    engine_.current = doc_->GetSeq();
    shell::SetTransportPlaying(TRUE);
    EXPECT_FALSE(clickClose());
    // Fatal on purpose: the lines below go on using the document, which would be gone if the
    // disabled item had acted.
    ASSERT_EQ(GetProjectDocTemplate()->GetDocuments().size(), 1u) << "the playing project stays open";

    shell::SetTransportPlaying(FALSE);
    doc_->RemoveView(&view_);  // the counting view is the test's, not the frame's
    EXPECT_TRUE(clickClose());
    EXPECT_TRUE(GetProjectDocTemplate()->GetDocuments().empty());
    // The document has been destroyed, so the fixture's pointer to it must not be used again.
    doc_ = nullptr;  // closed with its views
    // The engine held the closed project's sequence, so this pointer has to go as well.
    engine_.current = nullptr;
}

// A view of the project that shows some tracks, made as a child of the main window.
class ShownTracksView final : public CView, public CAppView {
public:
    CBaseAppViewFactory* GetFactory() override { return nullptr; }
    int GetViewCommandId() override { return 0; }
    void FormatTitle(CString&) override {}
    CWnd* GetViewWnd() override { return this; }
    void OnDraw(CDC*) override {}
    // Adds to the caller's set without emptying it, and ignores the second argument: the answer is
    // the same whatever the command passes.
    BOOL CollectTracks(CSet<std::int32_t>* ids, BOOL) override {
        for (const std::int32_t id : shown)
            ids->Add(id);
        return TRUE;
    }
    // Set by the test before the menu click, as the tracks are read when the command asks for
    // them.
    std::vector<std::int32_t> shown;
};

// Range items may also replace the track selection with the tracks of the focused view. Each case
// starts with track 101 alone selected and the range 960..1920, so a change to 102 and 103 can
// only come from the second view.
TEST_F(ProjectSwitchesWindowTest, RangeItemsTakeTheTracksOfAFocusedLaterViewUnlessTheRangeCollapsesOntoNow) {
    for (const std::int32_t id : {101, 102, 103})
        ASSERT_NO_FATAL_FAILURE(AddTrack(id));
    // Destroying a view's window deletes it.
    auto* first = new ShownTracksView;
    auto* second = new ShownTracksView;
    first->shown = {101};
    second->shown = {102, 103};
    // The order of the loop counts: the second view is added to the document after the first,
    // which makes it the later view of the cases below.
    for (ShownTracksView* view : {first, second}) {
        const RECT r{0, 0, 100, 100};
        ASSERT_TRUE(view->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, r, frame_, 0));
        doc_->AddView(view);
    }
    // Asks about the ids in ascending order, so the result can be compared with a plain list.
    const auto selected = [this] {
        std::vector<std::int32_t> ids;
        for (const std::int32_t id : {101, 102, 103})
            if (Selection()->IsTrackSelected(id))
                ids.push_back(id);
        return ids;
    };
    struct Case {
        const char* what;
        int item;
        std::int32_t now;
        ShownTracksView* focus;
        std::vector<std::int32_t> expected;
    };
    // The two From = Now cases differ only in the now time. At 1920 the range shrinks to
    // 1920..1920 and the selection stays at 101; at 1200 it is 1200..1920, not empty, and the
    // view's tracks 102 and 103 are taken.
    const Case cases[] = {
        {"From = Start takes the later view's tracks", kFromStartItem, 0, second, {102, 103}},
        {"Thru = End likewise", kThruEndItem, 0, second, {102, 103}},
        {"From = Now onto Thru leaves the tracks alone", kFromNowItem, 1920, second, {101}},
        {"From = Now before Thru takes them", kFromNowItem, 1200, second, {102, 103}},
        {"the document's first view gives none", kFromStartItem, 0, first, {101}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetNow(c.now);
        SetRange(960, 1920);
        Selection()->SelectNone();
        Selection()->SelectTrack(101, TRUE, 0, 0xFFFFFFFFu);
        // Set once more after the selection calls, so the click starts from 960..1920 whatever
        // they did to the bounds.
        SetRange(960, 1920);
        ::SetFocus(c.focus->m_hWnd);
        EXPECT_EQ(ClickRange(c.item), 1);
        EXPECT_EQ(selected(), c.expected);
    }
    // The view leaves the document first, because its pointer is no longer valid once
    // DestroyWindow has run.
    for (ShownTracksView* view : {first, second}) {
        doc_->RemoveView(view);
        view->DestroyWindow();
    }
}

// Options > Click with an audio click player that notes what it is told: the factory is
// registered before the project (and its metronome) is made.
class MetronomeWindowTest : public ProjectSwitchesWindowTest {
protected:
    // Positions 3 and 6 have no constant below, so the popup has nine entries but only seven that
    // the tests click.
    static constexpr int kClickItems = 9;
    static constexpr int kPlayingItem = 0, kRecordingItem = 1, kAccentItem = 2, kAudioItem = 4, kMidiItem = 5,
                         kMeasuresItem = 7, kBeatsItem = 8;
    // The base SetUp makes the project, and with it the metronome and its player, so the pointers
    // can be fetched only afterwards. The last check ties the player recorded by the factory to
    // the one the metronome really uses.
    void SetUp() override {
        ProjectSwitchesWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        metronome_ = doc_->GetSeq()->GetMetronome();
        ASSERT_NE(metronome_, nullptr);
        player_ = clicks_.last;
        ASSERT_NE(player_, nullptr);
        ASSERT_EQ(metronome_->GetAudio(), player_);
    }
    // Clears the player's records first, so the calls and pause states seen afterwards belong to
    // this click alone. The load counter is not cleared; tests compare it with an earlier value.
    std::vector<SyncItem> ClickClick(int item, std::vector<UINT> ids = {}) {
        player_->calls.clear();
        player_->paused.clear();
        return ClickOptionsSubmenu(Qt::Key_L, kClickItems, item, std::move(ids));
    }
    // Looks for a player call made outside a transport pause. An empty list also answers true.
    bool AllPaused() const {
        return std::find(player_->paused.begin(), player_->paused.end(), false) == player_->paused.end();
    }

    // A member, so it exists before SetUp runs and the project is made.
    vexil_test::FakeMetronomeAudioFactory clicks_;
    // This pointer and the next are borrowed from the project and the factory; the fixture does
    // not delete them.
    CMetronome* metronome_ = nullptr;
    vexil_test::FakeMetronomeAudio* player_ = nullptr;
};

// Follows the audio click through four clicks: on under the internal clock, off, on under another
// clock, and off again as the MIDI click takes over.
TEST_F(MetronomeWindowTest, TheAudioClickTakesTheAudioClockFromAnInternalOneAndMarksTheProject) {
    CSeq* seq = doc_->GetSeq();
    ASSERT_EQ(seq->GetClockSource(), 0);
    ASSERT_TRUE(metronome_->m_clickFlag5) << "a new project clicks with MIDI notes";
    doc_->SetModifiedFlag(FALSE);
    ClickClick(kAudioItem);
    EXPECT_TRUE(metronome_->m_audioClickOn);
    EXPECT_FALSE(metronome_->m_clickFlag5) << "the two clicks exclude each other";
    EXPECT_EQ(seq->GetClockSource(), 3);
    EXPECT_TRUE(doc_->IsModified());
    // The exact order is checked: settings first, then the two sounds, then the file check, which
    // needs the names already handed over.
    EXPECT_EQ(player_->calls, (std::vector<std::string>{"apply", "first sound first.wav", "other sound other.wav",
                                                        "check files"}));
    EXPECT_TRUE(AllPaused()) << "the player is told inside a transport pause";
    EXPECT_EQ(GetTransportPauseDepth(), 0);

    // Under another clock nothing else changes.
    ClickClick(kAudioItem);
    EXPECT_FALSE(metronome_->m_audioClickOn);
    EXPECT_FALSE(metronome_->m_clickFlag5) << "switching one off leaves the other";
    // With source 1 in place, switching the audio click on leaves both the clock and the modified
    // flag alone, unlike the change from 0 to 3 above.
    seq->SetClockSource(1);
    // Cleared after the clock was set by hand, so only the click that follows could raise it.
    doc_->SetModifiedFlag(FALSE);
    ClickClick(kAudioItem);
    EXPECT_EQ(seq->GetClockSource(), 1);
    EXPECT_FALSE(doc_->IsModified());

    // The MIDI-note click switches the audio click off.
    ClickClick(kMidiItem);
    EXPECT_TRUE(metronome_->m_clickFlag5);
    EXPECT_FALSE(metronome_->m_audioClickOn);
    EXPECT_EQ(player_->calls, std::vector<std::string>{"apply"}) << "a silent audio click only loads";
}

// Writes the metronome's fields directly to reach states the menu cannot set, then uses one menu
// click each time to have the player loaded from them.
TEST_F(MetronomeWindowTest, WithoutAccentTheFirstBeatSoundsLikeTheOthersAndMissingFilesAreKeptReplaced) {
    metronome_->m_audioClickOn = 1;
    metronome_->m_clickFlag5 = 0;
    metronome_->m_firstBeatFile = u"first.wav";
    metronome_->m_otherBeatFile = u"gone.wav";
    metronome_->m_otherBeatLevel = 40.0f;
    ClickClick(kAccentItem);
    EXPECT_FALSE(metronome_->m_clickFlag3);
    EXPECT_EQ(metronome_->m_otherBeatFile, CString(u"default.wav")) << "the replacement is written back";
    // The file check turns gone.wav into default.wav. With the accent now off, the first beat then
    // takes over the other beat's sound and level, so first.wav is replaced by default.wav and its
    // level becomes 40.
    EXPECT_EQ(player_->calls,
              (std::vector<std::string>{"apply", "first sound first.wav", "other sound gone.wav", "check files",
                                        "first sound default.wav", "first level 40"}));
    EXPECT_TRUE(AllPaused());
    EXPECT_EQ(GetTransportPauseDepth(), 0) << "the nested pauses all end";

    // Levels taken from the MIDI click: velocity, and the duration in units of 40 ticks.
    player_->modes[0] = player_->modes[1] = 1;  // the player's modes come back with its settings
    // A duration of 6 reaches the player as 6 * 40 = 240 ticks.
    metronome_->m_noteDuration = 6;
    ClickClick(kAccentItem);
    EXPECT_TRUE(metronome_->m_clickFlag3);
    // The accent is on again, so each beat keeps its own sound and level. The other sound is
    // default.wav from the start, because the earlier click wrote the replacement into the
    // metronome.
    EXPECT_EQ(player_->calls, (std::vector<std::string>{"apply", "first sound first.wav", "other sound default.wav",
                                                        "check files", "first level 127", "duration 240",
                                                        "other level 100", "duration 240"}));

    // Nothing to sound (no click while playing or recording, no count-in): the player only loads.
    metronome_->m_clickWhilePlaying = 0;
    // Starts at 1 because the click below flips it to 0; then playing, recording and count-in are
    // all off, and although the audio click is still on, no sounds are sent.
    metronome_->m_clickWhileRecording = 1;
    metronome_->m_countInLength = 0;
    const int loads = player_->loads;
    ClickClick(kRecordingItem);
    EXPECT_FALSE(metronome_->m_clickWhileRecording);
    EXPECT_EQ(player_->calls, std::vector<std::string>{"apply"});
    EXPECT_EQ(player_->loads, loads + 1);
}

// Checks the marks first with the transport at rest, then the enabled states as the playing,
// recording and special play flags are raised one after another.
TEST_F(MetronomeWindowTest, ItemsCheckTheirSettingAndAreOffWhilePlayingRecordingOrInSpecialPlay) {
    ClickClick(kPlayingItem);
    EXPECT_TRUE(metronome_->m_clickWhilePlaying);
    ClickClick(kBeatsItem);
    EXPECT_EQ(metronome_->m_countInUnit, CMetronome::kBeats);
    // The order is shared with `checks` below, and the three click switches must stay in front,
    // since the playing case tests for an index below 3.
    const std::vector<UINT> ids{commands::kCmdClickWhilePlaying, commands::kCmdClickWhileRecording,
                                commands::kCmdAccentFirstBeat,   commands::kCmdAudioClick,
                                commands::kCmdMidiNoteClick,     commands::kCmdCountInMeasures,
                                commands::kCmdCountInBeats};
    std::vector<SyncItem> states = ClickClick(-1, ids);
    ASSERT_EQ(states.size(), ids.size());
    const bool checks[] = {true, true, true, false, true, false, true};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_TRUE(states[i].enabled) << ids[i];
        EXPECT_EQ(states[i].checked, checks[i]) << ids[i];
    }
    ClickClick(kMeasuresItem);
    EXPECT_EQ(metronome_->m_countInUnit, CMetronome::kMeasures);

    // While playing, only the three click switches stay on; while recording none.
    shell::SetTransportPlaying(TRUE);
    states = ClickClick(-1, ids);
    ASSERT_EQ(states.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(states[i].enabled, i < 3) << ids[i];
    // Recording is raised on top of playing, so it has to override the three switches that playing
    // alone left enabled.
    shell::SetTransportRecording(TRUE);
    states = ClickClick(-1, ids);
    ASSERT_EQ(states.size(), ids.size());
    for (const SyncItem& item : states)
        EXPECT_FALSE(item.enabled);
    // Playing stays set, so without the next flag the first three items would be enabled again;
    // their being off is due to special play.
    shell::SetTransportRecording(FALSE);

    // The special play command's playback turns every item off; stopping playback ends it.
    shell::SetSpecialPlayRunning(TRUE);
    states = ClickClick(-1, ids);
    ASSERT_EQ(states.size(), ids.size());
    for (const SyncItem& item : states)
        EXPECT_FALSE(item.enabled);
    // Clearing the playing flag is enough: it resets the special play flag too, and the items come
    // back without a separate call.
    shell::SetTransportPlaying(FALSE);
    EXPECT_FALSE(shell::IsSpecialPlayRunning());
    states = ClickClick(-1, ids);
    ASSERT_EQ(states.size(), ids.size());
    for (const SyncItem& item : states)
        EXPECT_TRUE(item.enabled);
}

// Changing a click setting pauses the transport, and loading the player pauses it again inside
// that. The engine should see one stop and one start for the whole click.
TEST_F(MetronomeWindowTest, AClickSwitchWhilePlayingStopsAndRestartsPlaybackOnceThroughTheNestedPauses) {
    vexil_test::GuardJournal guard;
    // Writes its stop, suspend, resume and start calls into the journal, where they are counted
    // below.
    vexil_test::FakeEngineTransport transport(&guard);
    transport.current = doc_->GetSeq();
    transport.playing = true;
    transport.running = 1;
    // The audio click is on so that the player has sounds to load.
    metronome_->m_audioClickOn = 1;
    metronome_->m_clickFlag5 = 0;
    ClickClick(kPlayingItem);
    EXPECT_TRUE(metronome_->m_clickWhilePlaying);
    EXPECT_TRUE(metronome_->m_audioClickOn) << "the audio click stays switched on";
    EXPECT_TRUE(AllPaused()) << "the player is told while playback is stopped";
    // One entry of each kind: an inner pause that acted on the engine by itself would add a second
    // stop or start.
    EXPECT_EQ(std::count(guard.begin(), guard.end(), "stop 0"), 1);
    EXPECT_EQ(std::count(guard.begin(), guard.end(), "suspend"), 1);
    EXPECT_EQ(std::count(guard.begin(), guard.end(), "resume"), 1);
    EXPECT_EQ(std::count(guard.begin(), guard.end(), "start 0,0"), 1) << "the outermost pause alone restarts";
    EXPECT_TRUE(transport.playing);
    EXPECT_EQ(GetTransportPauseDepth(), 0);
}

}  // namespace

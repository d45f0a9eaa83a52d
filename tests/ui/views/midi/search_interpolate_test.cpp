// Select by Filter, Interpolate, Go to Search and Search Next as the user runs them in the
// program's main window: the Edit and Transport menus clicked, the event-filter sheet answered
// with clicks and typing, the yes/no question answered on its box; the effect checked on the
// project's events, its now time, the undo history and the hints the views hear.

#include "tests/ui/views/midi/pr_window_fixture.h"

#include <QAbstractButton>
#include <QMenu>
#include <QMessageBox>

#include "interfaces/script_builtins.h"
#include "model/undo/undo_history.h"
#include "resources/string_table.h"
#include "platform/ui/menu_bar.h"
#include "tests/support/kept_messages.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/commands/cmd_interpolate.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/event_filter_props.h"
#include "ui/commands/goto_search.h"
#include "ui/views/midi/evt_filt_page.h"
#include "ui/views/midi/evt_filter.h"
#include "ui/views/midi/evt_filter_service.h"

namespace pr_window_test {
namespace {

using vexil_test::ModalStep;

// Drops each registration it is handed, so the filter services can be registered without a script
// interpreter behind them. The fixture owns the instance and unregisters the services in TearDown,
// before it goes away.
class NoScripts final : public IScriptBuiltIns {
public:
    void RegisterBuiltIn(const std::u16string&, ScriptBuiltIn) override {}
};

// The entry counts are search keys: ChooseMenuItem finds the opened popup by its number of
// entries. A new entry in either menu therefore needs the count changed here, and the positions
// too when it goes in above these items.
constexpr int kEditMenu = 1, kEditItems = 21, kSelectByFilterItem = 19, kInterpolateItem = 20;
constexpr int kTransportMenu = 3, kTransportItems = 34, kGotoSearchItem = 32, kSearchNextItem = 33;
// The note box has a second role: Page() recognises the sheet's page by it, and whether it is
// enabled tells the search page from the replacement page.
constexpr int kNoteBox = 1506, kControlBox = 1523, kVelocityLow = 1511, kVelocityHigh = 1512;
constexpr int kDurationLow = 1514, kDurationHigh = 1515;

class SearchInterpolateTest : public PianoRollWindowTest {
protected:
    // Messages the program tells are collected in messages_.texts instead of waiting on a box, so
    // no step has to close them. The yes/no question still comes as a real box, which Answer
    // clicks.
    CQuorvaneAppParts Parts() override {
        CQuorvaneAppParts parts;
        parts.prompt = &messages_;
        return parts;
    }
    void SetUp() override {
        PianoRollWindowTest::SetUp();
        // In place before NewProject makes the document whose command rows it installs.
        SetDocCommandRowsInstaller(+[](CQuorvaneMFCDoc& doc) { commands::InstallDocCommandRows(doc); });
        RegisterEventFilterServices(scripts_);
        // The filters and the last found tick are reached through free functions and not held by
        // the fixture, so they are set anew before each test changes them.
        ASSERT_TRUE(InitEventFilters(-1, 1));
        // kLatestTick stands for "no place found": the search tests expect it again after a No and
        // after a search without a match.
        commands::SetLastFoundTick(commands::kLatestTick);
        ids_ = NewProject(2);
        ASSERT_EQ(ids_.size(), 2u);
        project_ = dynamic_cast<CQuorvaneMFCDoc*>(doc_);
        ASSERT_NE(project_, nullptr);
    }
    // Undoes SetUp before the base class closes the program: the services let go of scripts_ while
    // it still exists, and the null installer keeps this file's command rows out of documents made
    // by later tests.
    void TearDown() override {
        UnregisterEventFilterServices();
        SetDocCommandRowsInstaller(nullptr);
        commands::SetLastFoundTick(commands::kLatestTick);
        PianoRollWindowTest::TearDown();
    }

    CTrkEvtSelection* Selection() { return static_cast<CTrkEvtSelection*>(doc_->GetSelection()); }
    // A time holds 65536 parts to a tick, and the argument is 64-bit for that reason: the stream
    // end used below, 384000 ticks, becomes 25165824000, which does not fit in 32 bits.
    CXTime At(std::int64_t ticks) { return CXTime(doc_->GetSeq()->GetTimeServer(), ticks * 65536); }
    CUndoHistory* History() { return doc_->GetUndoHistory(); }

    // The menu bar's item `menu` opened with a click; the item at `position` of its popup of
    // `items` entries clicked; `steps` answer what it opens.
    void ChooseMenuItem(int menu, int items, int position, std::vector<ModalStep> steps) {
        // The click on the popup's item goes in front of the caller's steps, and the whole list is
        // handed over before the menu bar is clicked, because a modal popup or sheet can hold that
        // click until it closes. A step returns false while what it needs is not there yet, and
        // true once it has acted.
        std::vector<ModalStep> all;
        all.push_back([items, position] {
            QMenu* m = vexil_test::popupWithItems(items);
            if (!m)
                return false;
            return vexil_test::clickPopupItem(m, position);
        });
        for (auto& step : steps)
            all.push_back(std::move(step));
        vexil_test::whenModal(std::move(all));
        CMenuBarWnd* bar = main_->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        vexil_test::clickMenuBarItem(bar, menu);
        Pump();
        Pump();
    }

    // The open sheet's page (found by its note box) and its controls.
    static HWND Page() {
        // Only direct children of the active window are tried. The result is null when no window
        // is active or when the active one is something else, such as the question box; the steps
        // read that as "not yet", and SheetGone as "closed".
        HWND sheet = ::GetActiveWindow();
        if (!sheet)
            return nullptr;
        for (HWND w = ::GetWindow(sheet, GW_CHILD); w; w = ::GetWindow(w, GW_HWNDNEXT))
            if (::GetDlgItem(w, kNoteBox))
                return w;
        return nullptr;
    }
    // Looked up afresh on each call, because one sheet follows another and a handle kept from the
    // first would not belong to the next.
    static HWND Item(int id) { return Page() ? ::GetDlgItem(Page(), id) : nullptr; }
    static std::u16string Text(HWND w) {
        WCHAR buffer[128] = {};
        ::GetWindowTextW(w, buffer, 128);
        return buffer;
    }
    static std::u16string SheetTitle() { return Page() ? Text(::GetActiveWindow()) : std::u16string(); }
    // What a step saw of the open sheet: its title and whether its page edits the target filter
    // (whose kind boxes are disabled).
    struct SheetSeen {
        std::u16string title;
        bool target = false;
    };
    // Both pages have the same controls, so finding a page is not enough: just after OK the old
    // sheet may still be the active one. The step waits until the note box's enabled state fits
    // the page expected, and only then notes the title. The vector is held by pointer and must
    // outlive the steps.
    static ModalStep Look(std::vector<SheetSeen>* seen, bool target) {
        return [seen, target] {
            if (!Page() || (::IsWindowEnabled(Item(kNoteBox)) == FALSE) != target)
                return false;
            seen->push_back({SheetTitle(), ::IsWindowEnabled(Item(kNoteBox)) == FALSE});
            return true;
        };
    }
    // Within this class the name hides the base fixture's Click(CWnd*, POINT); this one makes a
    // step and clicks nothing until the step runs.
    static ModalStep Click(int id) {
        return [id] {
            HWND w = Item(id);
            if (!w)
                return false;
            QWidget* widget = platform::ui::qt::widgetOf(w);
            // Four pixels from the left edge at half the height is where a check box has its
            // square; the middle of a wide control could lie beyond a short caption.
            QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(4, widget->height() / 2));
            return true;
        };
    }
    // Click only toggles, so this step confirms the direction: it lets the sequence go on only if
    // the box was checked before the click and the click took effect.
    static ModalStep WaitUnchecked(int id) {
        return [id] { return Item(id) && ::IsDlgButtonChecked(Page(), id) != BST_CHECKED; };
    }
    static ModalStep ClickSheet(int button) {
        return [button] {
            if (!Page())
                return false;
            // OK and Cancel belong to the sheet and not to its page, so they are looked up on the
            // active window; the Page() test above makes sure that this window is the sheet.
            QTest::mouseClick(platform::ui::qt::widgetOf(::GetDlgItem(::GetActiveWindow(), button)), Qt::LeftButton);
            return true;
        };
    }
    // A step that waits until the open sheet is no longer the one a previous step closed.
    static ModalStep SheetGone() {
        return [] { return Page() == nullptr; };
    }
    // The text is kept as a pointer until the step runs, so it has to be a literal or something
    // else that lives that long.
    static ModalStep Type(int id, const char* text) {
        return [id, text] {
            HWND w = Item(id);
            if (!w)
                return false;
            ::SetFocus(w);
            QWidget* widget = platform::ui::qt::widgetOf(w);
            // Ctrl+A selects the old content so that the typing replaces it; otherwise the new
            // digits would join those already in the field.
            QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(widget, text);
            return true;
        };
    }
    // Answers the open question box with Yes or No; its text kept.
    ModalStep Answer(bool yes, std::vector<std::u16string>* asked) {
        // Raised when the step is made and lowered when the step finds its box, so the count stays
        // above zero while an expected question has not come.
        ++pendingAnswers_;
        return [this, yes, asked] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box)
                return false;
            --pendingAnswers_;
            // The text is read before the click, since the click closes the box.
            asked->push_back(box->text().toStdU16String());
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            return true;
        };
    }
    static std::u16string String(unsigned id) { return resources::loadString(id); }

    // Events with the given kinds at the ticks into a stream of the track; all selected when
    // `select`.
    struct Put {
        std::uint8_t kind;
        std::int32_t tick;
        int value;  // a note's velocity, a controller's value
    };
    CStream* PutEvents(std::int32_t id, const std::vector<Put>& events) {
        // An empty note list leaves just the new 100-measure stream. Each call adds a stream of
        // its own, so events meant to share one belong in a single call.
        CStream* stream = AddNotes(id, {});
        for (const Put& p : events) {
            // Every kind other than NOTE becomes controller 7 with the given value. Notes all get
            // key 60 and duration 120, so only tick and velocity set them apart for the filters.
            CEvent e = p.kind == CEvent::NOTE ? CEvent(CEvent::NOTE) : CEvent(CEvent::CONTROL, 7, p.value);
            e.SetTick(p.tick);
            if (p.kind == CEvent::NOTE) {
                e.SetKey(60);
                e.SetDuration(120);
                e.SetVelocity(static_cast<std::uint8_t>(p.value));
            }
            stream->InsertEvent(stream->GetEventCount(), e);
        }
        // The tests name events by index and list them by rising tick, so index 0 is the earliest
        // event.
        stream->Resort();
        return stream;
    }
    void SelectAllOf(CStream* stream) {
        ASSERT_EQ(Selection()->SelectStream(stream), 1);
        // The range runs to 384000 ticks, the length AddNotes gives the stream, so no event in it
        // is left out by time.
        Selection()->SetFromThru(At(0), At(3840 * 100));
    }
    // The value of each event: velocities of notes, values of controllers.
    static std::vector<int> Values(CStream* stream) {
        // Notes and controllers share one list in stream order, so a single comparison also shows
        // that events of the other kind kept their values.
        std::vector<int> out;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            const CEvent* e = stream->ReadEvent(i);
            out.push_back(e->GetKind() == CEvent::NOTE ? e->GetVelocity() : e->GetControlValue());
        }
        return out;
    }
    std::int32_t Now() { return doc_->GetSeq()->GetNowWholeTicks(); }
    void SetNow(std::int32_t tick) {
        // The value is read back as well, because the searches start from now and a tick that was
        // altered on the way would change what they find.
        ASSERT_EQ(doc_->GetSeq()->SetNowWholeTicks(tick), S_OK);
        ASSERT_EQ(Now(), tick);
    }
    // The recorder also holds hints from earlier steps such as SelectAllOf, so a test compares the
    // count before and after its action instead of expecting a fixed number.
    int SelectionHints() const {
        return static_cast<int>(std::count_if(recorder_.hints.begin(), recorder_.hints.end(),
                                              [](const auto& h) { return h.first == 13; }));
    }

    vexil_test::KeptMessages messages_;
    NoScripts scripts_;
    std::vector<std::int32_t> ids_;
    // The same document as doc_, seen through the derived class that the search functions take.
    CQuorvaneMFCDoc* project_ = nullptr;
};

// The settings need neither program nor project, so this is a plain TEST without the window
// fixture.
TEST(EventFilterSettings, AFreshSetHasEveryFlagOffChannelsOneToSixteenAndTheWidestDurations) {
    const EventFilterProps fresh;
    for (const CPropBool& flag : fresh.kinds)
        EXPECT_FALSE(flag.Get());
    for (const CPropBool& flag : fresh.exclude)
        EXPECT_FALSE(flag.Get());
    EXPECT_EQ(fresh.low[kRangeChannel].Get(), 1);
    EXPECT_EQ(fresh.high[kRangeChannel].Get(), 16);
    std::int32_t min = 0, max = 0;
    fresh.low[kRangeChannel].GetMinMax(&min, &max);
    EXPECT_EQ(min, 1);
    EXPECT_EQ(max, 16);
    EXPECT_EQ(fresh.durationLow.Get(), 0);
    EXPECT_EQ(fresh.durationHigh.Get(), 0x7FFFFFFF);
    EXPECT_EQ(fresh.durationLow.GetTimeHost(), nullptr) << "made without a time host";
}

TEST_F(SearchInterpolateTest, SelectByFilterWithControllersExcludedDropsTheSelectedControllers) {
    CStream* stream = PutEvents(ids_[0], {{CEvent::NOTE, 0, 90}, {CEvent::CONTROL, 480, 10}, {CEvent::NOTE, 960, 90}});
    SelectAllOf(stream);
    const int hints = SelectionHints();
    const int entries = History()->GetCount();
    // The control box starts checked, so one click excludes controllers. Filtering narrows the
    // existing selection: of the events at 0, 480 and 960 only the middle one, the controller at
    // index 1, drops out.
    ChooseMenuItem(kEditMenu, kEditItems, kSelectByFilterItem,
                   {Click(kControlBox), WaitUnchecked(kControlBox), ClickSheet(IDOK), SheetGone()});
    EXPECT_EQ(GetEventFilter(0)->kinds[kFiltControl], 0);
    EXPECT_TRUE(Selection()->IsEventSelectedIgnoringRange(stream, 0));
    EXPECT_FALSE(Selection()->IsEventSelectedIgnoringRange(stream, 1)) << "the controller left the selection";
    EXPECT_TRUE(Selection()->IsEventSelectedIgnoringRange(stream, 2));
    EXPECT_GT(SelectionHints(), hints) << "the views heard of the change";
    EXPECT_EQ(History()->GetCount(), entries) << "selecting is no edit";
}

TEST_F(SearchInterpolateTest, InterpolateMapsTheSearchRangesOntoTheReplacementWithUndo) {
    // Track 0: two selected notes and a selected controller; track 1: a note left unselected.
    CStream* stream = PutEvents(ids_[0], {{CEvent::NOTE, 0, 0}, {CEvent::CONTROL, 480, 100}, {CEvent::NOTE, 960, 127},
                                          {CEvent::NOTE, 1440, 100}});
    CStream* other = PutEvents(ids_[1], {{CEvent::NOTE, 0, 0}});
    SelectAllOf(stream);
    // Were the controller interpolated, its value would land on 0.
    GetEventFilter(2)->ranges[kRangeCtrlValue] = {0, 0, 0};
    const int entries = History()->GetCount();
    std::vector<SheetSeen> seen;
    std::u16string durationLow, durationHigh;
    // The control box is unchecked on the first visit to the search page only. That page is then
    // shown again after Cancel and accepted as it stands, so filter 2 ending up without
    // controllers also shows that the choice outlived the trip to the replacement page.
    ChooseMenuItem(kEditMenu, kEditItems, kInterpolateItem,
                   {Look(&seen, false),
                    [&] {
                        durationLow = Text(Item(kDurationLow));
                        durationHigh = Text(Item(kDurationHigh));
                        return true;
                    },
                    Click(kControlBox), WaitUnchecked(kControlBox), ClickSheet(IDOK),
                    // The replacement page; Cancel goes back to the search page.
                    Look(&seen, true), ClickSheet(IDCANCEL), Look(&seen, false), ClickSheet(IDOK),
                    Look(&seen, true), Type(kVelocityLow, "64"),
                    [] { return Item(kVelocityLow) && Text(Item(kVelocityLow)) == u"64"; }, ClickSheet(IDOK)});
    ASSERT_EQ(seen.size(), 4u);
    const std::u16string search = EventFilterSheetTitle(CCmdInterpolate::kSearchTitle).str();
    EXPECT_EQ(seen[0].title, search);
    EXPECT_EQ(search, u"Event Filter - Search");
    EXPECT_FALSE(seen[0].target);
    EXPECT_EQ(seen[1].title, EventFilterSheetTitle(CCmdInterpolate::kReplaceTitle).str());
    EXPECT_TRUE(seen[1].target);
    EXPECT_EQ(seen[2].title, String(CCmdInterpolate::kSearchTitle)) << "back on the search page";
    EXPECT_FALSE(seen[2].target);
    EXPECT_TRUE(seen[3].target);
    // The duration bounds in the project's beats and ticks.
    const std::int64_t tb = doc_->GetSeq()->GetTimebase();
    EXPECT_EQ(durationLow, u"0");
    CString widest;
    // The bound is in ticks of 960 to a beat: 0x7FFFFFFF gives 2236962 beats and 127 ticks over.
    // The rest is scaled to the project's timebase, so it reads 127 at 960 and 63 at 480.
    widest.Format(u"%u:%03u", 0x7FFFFFFFu / 960u, static_cast<unsigned>((0x7FFFFFFF % 960) * tb / 960));
    EXPECT_EQ(durationHigh, widest.str());
    // Filter 1's kind switches went to filter 2.
    EXPECT_EQ(GetEventFilter(2)->kinds[kFiltControl], 0);
    EXPECT_EQ(GetEventFilter(2)->kinds[kFiltNote], 1);
    EXPECT_EQ(GetEventFilter(2)->ranges[kRangeNoteVel].low, 64u);

    // Velocity 0 lands on 64 and 127 stays. For 100 the integer division gives 63 * 100 / 127 =
    // 49, so the result is 113. The second value is the controller, still 100.
    const std::vector<int> before{0, 100, 127, 100}, after{64, 100, 127, 64 + 63 * 100 / 127};
    EXPECT_EQ(Values(stream), after) << "0..127 onto 64..127; the controller outside filter 1 untouched";
    EXPECT_EQ(Values(other), (std::vector<int>{0})) << "an unselected note";
    // Both notes and both visits to the pages make one undo entry, so a single Ctrl+Z takes back
    // the whole command.
    ASSERT_EQ(History()->GetCount(), entries + 1);
    // Both pages' filters went to the macro recorder, the command's own statement last.
    auto* done = dynamic_cast<CCmdInterpolate*>(History()->GetAt(History()->GetCount() - 1));
    ASSERT_NE(done, nullptr);
    const std::vector<std::u16string>& recorded = done->GetRecordedScript();
    ASSERT_GE(recorded.size(), 3u);
    EXPECT_EQ(recorded.back(), u"(EditInterpolate 1)");
    const auto times = [&](const std::u16string& line) { return std::count(recorded.begin(), recorded.end(), line); };
    // The search page was accepted twice and so recorded twice. The replacement page was cancelled
    // once and accepted once, and only the acceptance left statements.
    EXPECT_EQ(times(u"(ResetFilter 1 1)"), 2) << "filter 1 on each OK of the search page";
    EXPECT_EQ(times(u"(ResetFilter 2 1)"), 1);
    EXPECT_EQ(times(std::u16string(u"(SetFilterKind 1 ") + EventFilterKindName(kFiltControl) + u" 0)"), 2);
    ::SetFocus(main_->m_hWnd);
    // The focus goes back to the main window first, so that the key reaches the program's undo
    // command.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Values(stream), before);
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Values(stream), after);
}

TEST_F(SearchInterpolateTest, CancellingTheSearchPageEndsInterpolateWithoutChange) {
    CStream* stream = PutEvents(ids_[0], {{CEvent::NOTE, 0, 10}});
    SelectAllOf(stream);
    const int entries = History()->GetCount();
    std::vector<SheetSeen> seen;
    // Cancel means two things here: on the replacement page it returns to the search page, and
    // only on the search page does it end the command.
    ChooseMenuItem(kEditMenu, kEditItems, kInterpolateItem,
                   {Look(&seen, false), ClickSheet(IDOK), Look(&seen, true), ClickSheet(IDCANCEL),
                    Look(&seen, false), ClickSheet(IDCANCEL), SheetGone()});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[2].target);
    EXPECT_EQ(Values(stream), (std::vector<int>{10}));
    EXPECT_EQ(History()->GetCount(), entries) << "no undo entry";
}

TEST_F(SearchInterpolateTest, WithoutSelectedEventsInterpolateIsDoneAndItsUndoChangesNothing) {
    CStream* stream = PutEvents(ids_[0], {{CEvent::NOTE, 0, 10}});
    Selection()->SelectNone();
    // This range would move the note if it were touched: velocity 10 would become 64 + 63 * 10 /
    // 127 = 68. Finding 10 at the end therefore proves that Do, Undo and Redo all left it alone.
    GetEventFilter(2)->ranges[kRangeNoteVel] = {64, 127, 0};
    auto* command = new CCmdInterpolate;
    ASSERT_TRUE(command->Do(doc_->GetSelection()));
    EXPECT_TRUE(command->IsDone());
    // The history keeps the command for Undo and Redo, so the test does not use or delete it after
    // this.
    ASSERT_TRUE(History()->Push(command));
    EXPECT_TRUE(History()->Undo());
    EXPECT_TRUE(History()->Redo());
    EXPECT_EQ(Values(stream), (std::vector<int>{10}));
}

TEST_F(SearchInterpolateTest, GoToSearchFindsAtNowThenSearchNextFindsTheNextAndWrapsOnYes) {
    // Matches: velocity 100 at 960 and 1920 (track 0) and 2880 (track 1); 1440 does not match.
    PutEvents(ids_[0], {{CEvent::NOTE, 960, 100}, {CEvent::NOTE, 1440, 50}, {CEvent::NOTE, 1920, 100}});
    PutEvents(ids_[1], {{CEvent::NOTE, 2880, 100}});
    // Both tracks are selected because the last match lies on the second one.
    for (std::int32_t id : ids_)
        Selection()->SelectTrackId(id, TRUE);
    GetEventFilter(1)->ranges[kRangeNoteVel] = {100, 100, 0};
    SetNow(960);
    ChooseMenuItem(kTransportMenu, kTransportItems, kGotoSearchItem, {ClickSheet(IDOK), SheetGone()});
    EXPECT_EQ(Now(), 960) << "the event exactly at now";
    EXPECT_EQ(commands::GetLastFoundTick(), 960);
    // No steps are given because Search Next opens no sheet; it uses filter 1 as the last search
    // left it. Now still stands on the place found, so the search begins after 960, passes 1440
    // for its velocity and stops at 1920.
    ChooseMenuItem(kTransportMenu, kTransportItems, kSearchNextItem, {});
    EXPECT_EQ(Now(), 1920) << "the next one, not the same";
    ChooseMenuItem(kTransportMenu, kTransportItems, kSearchNextItem, {});
    EXPECT_EQ(Now(), 2880) << "on the other track";
    std::vector<std::u16string> asked;
    // Nothing matches after 2880, so the question comes; Yes searches again from the start and
    // reaches 960.
    ChooseMenuItem(kTransportMenu, kTransportItems, kSearchNextItem, {Answer(true, &asked)});
    EXPECT_EQ(asked, (std::vector<std::u16string>{String(commands::kSearchFromStartQuestion)}));
    EXPECT_EQ(Now(), 960) << "from the beginning";
    // No keeps the now time and forgets the place found.
    SetNow(3000);
    ChooseMenuItem(kTransportMenu, kTransportItems, kSearchNextItem, {Answer(false, &asked)});
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(Now(), 3000);
    EXPECT_EQ(commands::GetLastFoundTick(), commands::kLatestTick);
    EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(SearchInterpolateTest, NoMatchAtAllAsksOnceThenTellsAndSearchNextStartsAtNow) {
    PutEvents(ids_[0], {{CEvent::NOTE, 960, 50}});
    Selection()->SelectTrackId(ids_[0], TRUE);
    GetEventFilter(1)->ranges[kRangeNoteVel] = {100, 100, 0};
    SetNow(480);
    std::vector<std::u16string> asked;
    // The first pass from 480 finds nothing and asks. After Yes the second pass fails too, and
    // this time the program tells so instead of asking again, which would never end.
    ChooseMenuItem(kTransportMenu, kTransportItems, kGotoSearchItem,
                   {ClickSheet(IDOK), SheetGone(), Answer(true, &asked)});
    EXPECT_EQ(asked.size(), 1u) << "asked once";
    EXPECT_EQ(messages_.texts, (std::vector<std::u16string>{String(commands::kSearchNothingFound)}));
    EXPECT_EQ(Now(), 480);
    EXPECT_EQ(commands::GetLastFoundTick(), commands::kLatestTick);
    // A matching event at now is found by Search Next: it starts at now, not one past it.
    GetEventFilter(1)->ranges[kRangeNoteVel] = {50, 50, 0};
    SetNow(960);
    ChooseMenuItem(kTransportMenu, kTransportItems, kSearchNextItem, {});
    EXPECT_EQ(Now(), 960);
    EXPECT_EQ(commands::GetLastFoundTick(), 960);
}

TEST_F(SearchInterpolateTest, SearchNextAtTheLatestTickNeverStepsPastIt) {
    PutEvents(ids_[0], {{CEvent::NOTE, 960, 100}});
    Selection()->SelectTrackId(ids_[0], TRUE);
    // Now and the last found tick are equal here, which is the very state in which Search Next
    // would otherwise start one tick later.
    SetNow(commands::kLatestTick);
    ASSERT_EQ(commands::GetLastFoundTick(), commands::kLatestTick);
    // Stepping past the latest tick would wrap to the earliest one and find 960 without asking.
    std::vector<std::u16string> asked;
    ChooseMenuItem(kTransportMenu, kTransportItems, kSearchNextItem, {Answer(false, &asked)});
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(Now(), commands::kLatestTick);
}

// The three sheets edit their filters through the one set of settings: the selection's filter
// is its own, while the search criteria set for Go to Search are the ones Interpolate searches by.
TEST_F(SearchInterpolateTest, SelectByFilterKeepsItsOwnFilterWhileSearchAndInterpolateShareTheCriteria) {
    CStream* stream = PutEvents(ids_[0], {{CEvent::CONTROL, 480, 10}, {CEvent::NOTE, 960, 100}, {CEvent::NOTE, 1440, 50}});
    SelectAllOf(stream);
    SetNow(0);
    // A reference to the one set that all the sheets edit, so each check below sees what the
    // latest accepted sheet stored.
    EventFilterProps& shared = GetEventFilterProps();
    ChooseMenuItem(kEditMenu, kEditItems, kSelectByFilterItem,
                   {Click(kNoteBox), WaitUnchecked(kNoteBox), ClickSheet(IDOK), SheetGone()});
    EXPECT_EQ(GetEventFilter(0)->kinds[kFiltNote], 0);
    EXPECT_FALSE(shared.kinds[kFiltNote].Get()) << "the page stored what it showed in the shared set";
    EXPECT_FALSE(Selection()->IsEventSelectedIgnoringRange(stream, 1)) << "the notes left the selection";

    // Go to Search shows the search filter, not the selection's, and takes new criteria: notes of
    // velocity 100, no controllers.
    bool noteBoxChecked = false;
    // Makes a step that waits until the field shows the text, so that OK is not clicked on a
    // half-typed bound.
    const auto typed = [](int id, const char16_t* text) {
        return [id, text] { return Item(id) && Text(Item(id)) == text; };
    };
    // The first step only looks, before anything is clicked, to learn which filter the sheet
    // opened with.
    ChooseMenuItem(kTransportMenu, kTransportItems, kGotoSearchItem,
                   {[&] {
                        if (!Item(kNoteBox))
                            return false;
                        noteBoxChecked = ::IsDlgButtonChecked(Page(), kNoteBox) == BST_CHECKED;
                        return true;
                    },
                    Click(kControlBox), WaitUnchecked(kControlBox), Type(kVelocityLow, "100"),
                    typed(kVelocityLow, u"100"), Type(kVelocityHigh, "100"), typed(kVelocityHigh, u"100"),
                    ClickSheet(IDOK), SheetGone()});
    EXPECT_TRUE(noteBoxChecked) << "the selection's filter is not the search's";
    EXPECT_TRUE(shared.kinds[kFiltNote].Get()) << "the shared set now holds the search filter";
    // The controller at 480 comes earlier and would have stopped the search there had its box
    // stayed checked; the velocity range 100 to 100 rules out the note at 1440.
    EXPECT_EQ(Now(), 960) << "a note found although the selection's filter drops notes";
    EXPECT_EQ(GetEventFilter(0)->kinds[kFiltNote], 0) << "searching left the selection's filter alone";
    EXPECT_EQ(GetEventFilter(0)->ranges[kRangeNoteVel].low, 0u);

    // Interpolate opens on the criteria the search left and changes only what they match.
    SelectAllOf(stream);
    std::u16string searchLow, searchHigh;
    ChooseMenuItem(kEditMenu, kEditItems, kInterpolateItem,
                   {[&] {
                        if (!Item(kVelocityLow) || ::IsWindowEnabled(Item(kNoteBox)) == FALSE)
                            return false;
                        searchLow = Text(Item(kVelocityLow));
                        searchHigh = Text(Item(kVelocityHigh));
                        return true;
                    },
                    ClickSheet(IDOK),
                    [] { return Item(kNoteBox) && ::IsWindowEnabled(Item(kNoteBox)) == FALSE; },
                    Type(kVelocityLow, "1"), typed(kVelocityLow, u"1"), Type(kVelocityHigh, "1"),
                    typed(kVelocityHigh, u"1"), ClickSheet(IDOK), SheetGone()});
    EXPECT_EQ(searchLow, u"100");
    EXPECT_EQ(searchHigh, u"100");
    // The search range 100 to 100 has no width to scale by, and the replacement range 1 to 1
    // leaves 1 as the only result. The controller keeps 10 because the search left controllers
    // switched off in filter 1.
    EXPECT_EQ(Values(stream), (std::vector<int>{10, 1, 50})) << "only the note of velocity 100 was replaced";
    ::SetFocus(main_->m_hWnd);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Values(stream), (std::vector<int>{10, 100, 50}));
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Values(stream), (std::vector<int>{10, 1, 50}));
}

TEST_F(SearchInterpolateTest, WithoutAnApplicationViewNothingIsFound) {
    PutEvents(ids_[0], {{CEvent::NOTE, 960, 100}});
    Selection()->SelectTrackId(ids_[0], TRUE);
    std::int32_t found = -1;
    // The same call succeeds while the views are in place, so the failure further down can only
    // come from their removal.
    EXPECT_TRUE(commands::FindNextMatchingEvent(project_, 0, commands::kLatestTick, &found));
    EXPECT_EQ(found, 960);
    // The project's views taken from it for a moment: no view to ask.
    std::vector<CView*> views;
    // The views are collected first, so that the document's list is not changed while it is being
    // walked. The recorder stays attached: it is a plain view without an application view, so it
    // does not help the search.
    for (CView* v : doc_->GetViews())
        if (v != &recorder_)
            views.push_back(v);
    for (CView* v : views)
        doc_->RemoveView(v);
    EXPECT_EQ(FindDocAppView(doc_), nullptr);
    // Reset so that the last check shows a failed search leaving the caller's value as it was.
    found = -1;
    EXPECT_FALSE(commands::FindNextMatchingEvent(project_, 0, commands::kLatestTick, &found));
    EXPECT_EQ(found, -1);
    // Put back in the order they were taken, before TearDown closes a project that expects its
    // views.
    for (CView* v : views)
        doc_->AddView(v);
}

}  // namespace
}  // namespace pr_window_test

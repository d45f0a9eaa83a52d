// The clip properties dialog answered with real clicks and keys: which pages a selection gets,
// the page reopened, the clip page's fields and boxes for several clips, a start that was shown
// again, OK and Cancel; the loop page's opening values, typed beats and tempos, the question
// before a long clip loops and a loop change as one step; the audio files' statuses.
#include <QApplication>
#include <QColorDialog>
#include <QMessageBox>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "platform/system/text.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "interfaces/time_property_host_provider.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/clip_fixture.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/framework/app/base_app.h"
#include "ui/views/clips/clip_props.h"
#include "ui/views/clips/clip_props_dlg.h"

namespace {

using Step = std::function<void(HWND)>;
using Page = CClipPropPageInTrack;
using Loop = CClipPropPageAction;

// The sheet is recognised by the tab control it holds, which is there even when a single page
// leaves the tabs hidden. Until the sheet is up this is null, and the waiting steps below test for
// that.
HWND Sheet() { return dialog_input::FindEditDialog(AFX_IDC_TAB_CONTROL); }
// Finds a page by one of its controls and not by its tab index, so a null answer also tells that
// the sheet has no such page.
HWND PageWith(int control) { return dialog_input::FindPageWith(control); }
HWND Tab(HWND sheet) { return GetDlgItem(sheet, AFX_IDC_TAB_CONTROL); }
int PageCount(HWND sheet) { return static_cast<int>(SendMessageW(Tab(sheet), TCM_GETITEMCOUNT, 0, 0)); }
int ActiveTab(HWND sheet) { return static_cast<int>(SendMessageW(Tab(sheet), TCM_GETCURSEL, 0, 0)); }

// A click on a page's tab (the page shows from the next step on).
void ClickTab(HWND sheet, int index) {
    // The rectangle comes back in the tab control's own coordinates, the ones mouseClick takes for
    // that control's widget, so its centre needs no mapping.
    const HWND tab = Tab(sheet);
    RECT r{};
    SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    QTest::mouseClick(platform::ui::qt::widgetOf(tab), Qt::LeftButton, Qt::NoModifier,
                      QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}
void Click(HWND dialog, int id) { dialog_input::ClickEditDialogButton(dialog, id); }
LRESULT CheckOf(HWND dialog, int id) { return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0); }
// The low four bits of a button's style hold its type, so the result compares directly with
// BS_AUTOCHECKBOX or BS_AUTO3STATE. The other style bits would break such a comparison.
DWORD KindOf(HWND dialog, int id) { return static_cast<DWORD>(GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE)) & 0xF; }
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
bool Visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
std::u16string Text(HWND dialog, int id) { return dialog_input::ShownText(dialog, id); }
// Moves the keyboard focus on to the next control (the field being left hears of it).
void LeaveField(HWND anyWindow) { vexil_test::typeKey(anyWindow, Qt::Key_Tab); }

// A step that answers the message box showing now (Yes or OK), recording that one was shown.
vexil_test::ModalStep AnswerBox(int* shown, QMessageBox::StandardButton button = QMessageBox::Ok) {
    // Answers false while no box is up, which marks the step as not done yet. `shown` is written
    // while the dialog runs, so it must outlive that run; the callers pass a local of the test
    // that runs the dialog.
    return [shown, button] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box)
            return false;
        // Counted before the click, so the caller's number tells how many boxes came up, whichever
        // button ends up answering them.
        ++*shown;
        QAbstractButton* b = box->button(button);
        // A box without the asked-for button is answered with its first one, so that it doesn't
        // stay open and block the test.
        if (!b)
            b = box->buttons().front();
        QTest::mouseClick(b, Qt::LeftButton);
        return true;
    };
}

// The project document as the time fields' host, as the program's document is.
class TimedDocument final : public vexil_test::FakeProjectDocument, public ITimePropertyHostProvider {
public:
    // Hands out the project itself, so `seq` has to be set before a dialog asks; SetUp does that
    // first.
    ITimePropertyHost* GetTimePropertyHost() override { return seq; }
};

// Runs the real dialog over clips made in the fixture's project. The selection is built over
// `timed`, so what the dialog applies is recorded in `timed.history`, where the tests count and
// undo it. Steps are queued before the dialog opens, because the call that opens it returns only
// after it has closed.
class ClipPropsDlgTest : public vexil_test::ClipFixture {
protected:
    static void SetUpTestSuite() {
        // Has to come before the application starts, since Qt picks its platform plugin while the
        // application object is built. With the offscreen one no display is needed.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void SetUp() override {
        // The base goes first because it makes `seq`, which the document and the selection below
        // are built on.
        ClipFixture::SetUp();
        timed.seq = seq;
        // Takes the place of any selection the base holds: the dialog must reach `timed` through
        // it, or Steps() would count in a history nobody writes to.
        selection = std::make_unique<CTrkEvtSelection>(seq, &timed);
        timed.selection = selection.get();
        app = std::make_unique<CBaseApp>(u"Vexil", u"4.0");
        // The remembered page is a global that outlives a dialog and also a test. Without the
        // reset a test would open on the page an earlier one closed on.
        g_nClipPropPage = 0;
    }
    void TearDown() override {
        // Windows go first, while the application object and the clips they may show still exist.
        // The history is emptied before the base's tear-down, so no recorded step is left holding
        // on to clips of a project that is going away.
        platform::ui::destroyThreadWindows();
        app.reset();
        timed.history.Clear();
        ClipFixture::TearDown();
    }
    std::int32_t Rate() { return seq->GetTimeServer()->GetSampleRate(); }
    // Makes the clip and adds it to the selection without clearing what was selected. Two calls in
    // a row therefore select two clips, and a loop over cases has to call SelectNone first.
    CStream* Audio(std::int32_t track, double seconds) {
        // The length is handed over in samples: 2.0 seconds become twice the sample rate, with a
        // fraction of a sample cut off.
        CStream* s = AudioClip(track, 0, static_cast<std::int32_t>(seconds * Rate()));
        selection->SelectStream(s);
        return s;
    }
    // Two notes in a clip one quarter long, moved to `tick` and added to the selection. Midi(1, 0)
    // and Midi(2, 960) thus start a quarter apart, which gives the dialog two different starts.
    CStream* Midi(std::int32_t track, std::int32_t tick) {
        CStream* s = StreamWithNotes(Track(track), {0, 480});
        s->SetLength(CXTime(seq->GetTimeServer(), std::int64_t{960} << 16), 0);
        // Times carry 16 fraction bits below the tick, so tick 960 becomes 62914560. It is widened
        // before the shift because from tick 32768 on the result no longer fits a signed 32-bit
        // number.
        s->MoveAbsStartTo(CXTime(seq->GetTimeServer(), std::int64_t{tick} << 16));
        selection->SelectStream(s);
        return s;
    }
    // Runs the dialog: the first step waits for the sheet, the others act on it.
    int Run(std::vector<Step> steps) {
        // The first step fills the handle and the later ones read it. Sharing it lets the queued
        // steps own it themselves instead of pointing at a local of this method.
        auto sheet = std::make_shared<HWND>(nullptr);
        std::vector<vexil_test::ModalStep> modal{[sheet] {
            *sheet = Sheet();
            return *sheet != nullptr;
        }};
        for (Step& step : steps)
            modal.push_back([sheet, step] {
                // The handle is read here, when the step runs; at the time of queueing it is still
                // null.
                step(*sheet);
                // A Step gets one go and cannot wait. Tests that have to wait for a message box or
                // a colour dialog queue their own ModalSteps instead of calling Run.
                return true;
            });
        // Must be queued before the next line, which doesn't return until the sheet closes. The
        // last step therefore has to close it, with Ok() or Cancel(); the result is then 1 or 0.
        vexil_test::whenModal(std::move(modal));
        return RunClipPropertiesDialog(selection.get());
    }
    static Step Ok() {
        return [](HWND sheet) { Click(sheet, IDOK); };
    }
    static Step Cancel() {
        return [](HWND sheet) { Click(sheet, IDCANCEL); };
    }
    // Counts what the dialog recorded since the history was last cleared; a cancelled run must
    // leave it as it was.
    std::int32_t Steps() { return timed.history.GetCount(); }

    TimedDocument timed;
    std::unique_ptr<CBaseApp> app;
};

TEST_F(ClipPropsDlgTest, TheSelectionDecidesThePages) {
    // Two clips get one page and no visible tabs. A MIDI clip has a loop page as its second, but
    // with the loop controls hidden, which is what `loopDisabled` stands for. An audio clip gets
    // three pages, with those controls showing.
    struct Case {
        const char* what;
        std::function<void()> select;
        int pages;
        bool loopDisabled;
    } cases[] = {
        {"several clips", [&] { Audio(1, 2.0), Audio(2, 2.0); }, 1, false},
        {"one MIDI clip", [&] { Midi(1, 0); }, 2, true},
        {"one audio clip", [&] { Audio(1, 2.0); }, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        selection->SelectNone();
        c.select();
        // Starts at a count no case expects, so a step that never ran fails the test.
        int pages = -1;
        bool tabShown = true, loopHidden = false;
        EXPECT_EQ(Run({[&](HWND sheet) {
                           pages = PageCount(sheet);
                           tabShown = IsWindowVisible(Tab(sheet)) != FALSE;
                           // With one page there is no second tab to click. The next step then
                           // finds no loop page, and `loopHidden` keeps its false, as the case of
                           // several clips expects.
                           if (pages > 1)
                               ClickTab(sheet, 1);
                       },
                       [&](HWND) {
                           // Looked at one step after the click, once the page is showing.
                           // Controls on a page that isn't shown count as invisible too, so for
                           // the audio clip this also proves that the tab click worked.
                           if (HWND loop = PageWith(Loop::kBeatsMode))
                               loopHidden = !Visible(loop, Loop::kLooping) && !Visible(loop, Loop::kTempo);
                       },
                       Cancel()}),
                  0);
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(tabShown, c.pages > 1);
        EXPECT_EQ(loopHidden, c.loopDisabled);
    }
    // All three runs were cancelled, so nothing may have been recorded.
    EXPECT_EQ(Steps(), 0);
}

TEST_F(ClipPropsDlgTest, ThePageLastClosedOnOpensAgainWhenPresent) {
    CStream* clip = Audio(1, 2.0);
    int shown = -1;
    EXPECT_EQ(Run({[](HWND sheet) { ClickTab(sheet, 1); }, [&](HWND sheet) { shown = ActiveTab(sheet); }, Cancel()}), 0);
    EXPECT_EQ(shown, 1);
    // The run was cancelled, so the page is remembered however the sheet was closed.
    EXPECT_EQ(g_nClipPropPage, 1);
    int active = -1;
    // No tab is clicked this time: the index read here comes from the remembered page alone.
    Run({[&](HWND sheet) { active = ActiveTab(sheet); }, Cancel()});
    EXPECT_EQ(active, 1);
    // Several clips have no loop page: the first page opens, and closing there remembers it.
    selection->SelectStream(AudioClip(2, 0, Rate()));
    HWND name = nullptr;
    Run({[&](HWND) { name = PageWith(Page::kName); }, Cancel()});
    EXPECT_NE(name, nullptr);
    EXPECT_EQ(g_nClipPropPage, 0);
    (void)clip;
}

TEST_F(ClipPropsDlgTest, SeveralClipsShowEmptyFieldsAndApplyOnlyWhatWasTouched) {
    // The two clips differ in start, name and, further down, mute, so the page has no single value
    // to show for these.
    CStream* a = Midi(1, 0);
    CStream* b = Midi(2, 960);
    a->SetName(CString(u"One"));
    b->SetName(CString(u"Two"));
    // The first argument picks the flags to change, the second gives their new value: mute is set
    // on this clip and the others stay.
    b->GetClipPtr()->SetFlags(CClip::kMuted, CClip::kMuted);
    // Filled with a text the fields would not show, so that an empty field can be told from one
    // that was never read.
    std::u16string name = u"?", start = u"?", offset = u"?";
    bool offsetEnabled = true, startEnabled = true;
    DWORD colourKind = 0, muteKind = 0;
    LRESULT colourState = -1, muteState = -1;
    EXPECT_EQ(Run({[&](HWND) {
                       HWND page = PageWith(Page::kName);
                       name = Text(page, Page::kName);
                       start = Text(page, Page::kStart);
                       offset = Text(page, Page::kOffset);
                       offsetEnabled = Enabled(page, Page::kOffset);
                       startEnabled = Enabled(page, Page::kStart);
                       colourKind = KindOf(page, Page::kUseTrackColors);
                       colourState = CheckOf(page, Page::kUseTrackColors);
                       muteKind = KindOf(page, Page::kMute);
                       muteState = CheckOf(page, Page::kMute);
                   },
                   Ok()}),
              1);
    EXPECT_EQ(name, u"");
    EXPECT_EQ(start, u"");
    EXPECT_EQ(offset, u"");
    EXPECT_FALSE(offsetEnabled);
    EXPECT_FALSE(startEnabled);
    EXPECT_EQ(colourKind, static_cast<DWORD>(BS_AUTO3STATE));
    EXPECT_EQ(colourState, BST_INDETERMINATE);
    EXPECT_EQ(muteKind, static_cast<DWORD>(BS_AUTO3STATE));
    EXPECT_EQ(muteState, BST_INDETERMINATE);
    EXPECT_EQ(Steps(), 1) << "OK without changes still records one step";
    EXPECT_EQ(a->GetName().str(), u"One") << "an empty name field applies no name";
    EXPECT_EQ(b->GetName().str(), u"Two");
    EXPECT_FALSE(Muted(a)) << "an untouched mixed mute applies nothing";
    EXPECT_TRUE(Muted(b));

    // A click on the mixed mute box makes it two-state and applies it to both.
    DWORD afterClick = 0;
    EXPECT_EQ(Run({[&](HWND) {
                       HWND page = PageWith(Page::kName);
                       Click(page, Page::kMute);
                   },
                   [&](HWND) {
                       HWND page = PageWith(Page::kName);
                       afterClick = KindOf(page, Page::kMute);
                       // Where the first click leaves the box, checked or not, is left open. A
                       // second click is made just when it is needed, so the box is checked when
                       // OK applies it.
                       if (CheckOf(page, Page::kMute) != BST_CHECKED)
                           Click(page, Page::kMute);
                   },
                   Ok()}),
              1);
    EXPECT_EQ(afterClick, static_cast<DWORD>(BS_AUTOCHECKBOX));
    EXPECT_TRUE(Muted(a));
    EXPECT_TRUE(Muted(b));
    // One step from the first run and one from this, although the mute went to two clips.
    EXPECT_EQ(Steps(), 2);
    // One undo gives each clip its own earlier state back, the mixed one, and doesn't put the same
    // value on both.
    timed.history.Undo();
    EXPECT_FALSE(Muted(a));
    EXPECT_TRUE(Muted(b));
}

TEST_F(ClipPropsDlgTest, ATypedNameGoesToEveryClipAndCancelAppliesNothing) {
    CStream* a = Midi(1, 0);
    CStream* b = Midi(2, 0);
    // Tab makes the field hand its text over to the page before Cancel. That text must still stay
    // in the dialog and not reach the clips.
    EXPECT_EQ(Run({[](HWND) { dialog_input::TypeIntoEditDialog(PageWith(Page::kName), Page::kName, "Riff"); },
                   [](HWND) { LeaveField(PageWith(Page::kName)); }, Cancel()}),
              0);
    EXPECT_EQ(Steps(), 0);
    EXPECT_NE(a->GetName().str(), u"Riff");
    // The same typing closed with OK, which shows that the first run failed to rename because of
    // Cancel and not because the text was refused.
    EXPECT_EQ(Run({[](HWND) { dialog_input::TypeIntoEditDialog(PageWith(Page::kName), Page::kName, "Riff"); },
                   [](HWND) { LeaveField(PageWith(Page::kName)); }, Ok()}),
              1);
    EXPECT_EQ(a->GetName().str(), u"Riff");
    EXPECT_EQ(b->GetName().str(), u"Riff");
}

TEST_F(ClipPropsDlgTest, AStartEditedAndShownAgainAppliesNothingButAnEditedStartMoves) {
    CStream* clip = Audio(1, 2.0);
    const std::int64_t start = clip->GetAbsStart().GetTicks64();
    std::u16string shown;
    // Going to the second tab and back shows the start afresh after the typing, which drops the
    // typed text as a change. OK still answers 1, but the clip stays where it was.
    EXPECT_EQ(Run({[&](HWND) {
                       HWND page = PageWith(Page::kStart);
                       shown = Text(page, Page::kStart);
                       dialog_input::TypeIntoEditDialog(page, Page::kStart, "3:1:000");
                   },
                   [](HWND sheet) { ClickTab(sheet, 1); }, [](HWND sheet) { ClickTab(sheet, 0); }, Ok()}),
              1);
    EXPECT_EQ(clip->GetAbsStart().GetTicks64(), start);
    ASSERT_FALSE(shown.empty());

    // The control run: the same text without the tab changes moves the clip. So the text is a
    // valid start other than the old one, and the first run can't have passed because it was
    // refused.
    EXPECT_EQ(Run({[](HWND) { dialog_input::TypeIntoEditDialog(PageWith(Page::kStart), Page::kStart, "3:1:000"); },
                   Ok()}),
              1);
    EXPECT_NE(clip->GetAbsStart().GetTicks64(), start);
    timed.history.Undo();
    EXPECT_EQ(clip->GetAbsStart().GetTicks64(), start);
}

TEST_F(ClipPropsDlgTest, ChoosingAColourMakesTheTrackColourBoxTwoState) {
    CStream* a = Midi(1, 0);
    CStream* b = Midi(2, 0);
    // Two different colours, so neither clip already has the one chosen below.
    a->SetDataAttribute(0x102030);
    b->SetDataAttribute(0x405060);
    DWORD kind = 0;
    // Queued directly and not through Run, because two of the steps have to wait: one for the
    // colour dialog to appear and one for it to go.
    vexil_test::whenModal({[] { return Sheet() != nullptr; },
                           [] {
                               Click(PageWith(Page::kName), Page::kChoose1);
                               return true;
                           },
                           [] {
                               auto* dialog = vexil_test::visibleTopLevel<QColorDialog>();
                               if (!dialog)
                                   return false;
                               dialog->setCurrentColor(QColor(0x11, 0x22, 0x33));
                               // Queued so that the dialog closes from the event loop, after this
                               // step has returned, and not in the middle of it.
                               QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                               return true;
                           },
                           [&] {
                               // The box's kind is read and OK clicked only after the colour
                               // dialog has gone; before that the sheet hasn't taken the colour
                               // yet.
                               if (vexil_test::visibleTopLevel<QColorDialog>())
                                   return false;
                               kind = KindOf(PageWith(Page::kName), Page::kUseTrackColors);
                               Click(Sheet(), IDOK);
                               return true;
                           }});
    EXPECT_EQ(RunClipPropertiesDialog(selection.get()), 1);
    EXPECT_EQ(kind, static_cast<DWORD>(BS_AUTOCHECKBOX));
    // A COLORREF keeps red in its lowest byte, so the Qt colour with red 0x11, green 0x22 and blue
    // 0x33 reads 0x332211.
    EXPECT_EQ(a->GetDataAttribute(), 0x332211) << "the chosen colour goes to both clips";
    EXPECT_EQ(b->GetDataAttribute(), 0x332211);
}

// ---- loop page ---------------------------------------------------------------------------

TEST_F(ClipPropsDlgTest, TheLoopPageOpensWithTheEstimatedBeatsAndTempo) {
    Audio(1, 2.0);
    std::u16string beats, tempo;
    Run({[](HWND sheet) { ClickTab(sheet, 1); },
         [&](HWND) {
             HWND loop = PageWith(Loop::kBeatsMode);
             beats = Text(loop, Loop::kBeats);
             tempo = Text(loop, Loop::kTempo);
         },
         Cancel()});
    // The estimate fits the clip's length: 4 beats in 2 seconds are 2 a second, or 120 a minute.
    // The comparison of the tempo stops after three decimals and leaves open what follows them.
    EXPECT_EQ(beats, u"4");
    EXPECT_EQ(tempo.substr(0, 7), u"120.000");
}

TEST_F(ClipPropsDlgTest, PitchRatiosOpenAsSemitonesAndCents) {
    // The first ratio is built from 7 semitones and 20 cents, and 4.0 is two octaves, 24
    // semitones. The ratio 8.0 would be 36 semitones, past the page's limits, and opens at their
    // ends, 24 semitones and 50 cents.
    struct Case {
        double ratio;
        std::int32_t semitones;
        double cents;
    } cases[] = {{std::pow(2.0, 7.0 / 12) * std::pow(2.0, 20.0 / 1200), 7, 20.0}, {4.0, 24, 0.0}, {8.0, 24, 50.0}};
    for (const Case& c : cases) {
        // No sheet is opened here: the page object is loaded from and stored to a properties
        // object directly, so the conversion is tested by itself.
        CClipProperties master(nullptr, nullptr, 0xFFFFFFFFu, 0, 0, 0, FALSE, 0xFFFFFFFFu);
        master.m_bLooping = TRUE;
        master.m_dPitchRatio = c.ratio;
        CClipPropPageAction page;
        page.Load(master);
        EXPECT_EQ(page.m_propSemitones.Get(), c.semitones) << c.ratio;
        EXPECT_NEAR(page.m_propCents.Get(), c.cents, 1e-9) << c.ratio;
        // Handed back, the page's semitones and cents make the ratio again (within the limits).
        page.m_bChanged = TRUE;
        page.Store(master);
        // The ratio 8.0 can't come back: 24 semitones and 50 cents make about 4.12. The bound of
        // 5.0 leaves that case out and keeps the other two.
        if (c.ratio < 5.0)
            EXPECT_NEAR(master.m_dPitchRatio, c.ratio, 1e-9);
    }
}

TEST_F(ClipPropsDlgTest, TypedBeatsSetTheTempoWithinTheLimits) {
    // The tempo follows from beats and seconds: 8 beats in 2 seconds give 240. 300 beats would
    // give 9000 and are refused, so the field stays at 120. One beat in 10 seconds would give 6
    // and is refused too; a null tempo means that the field isn't compared.
    struct Case {
        double seconds;
        const char* typed;
        bool refused;
        const char16_t* tempo;
    } cases[] = {{2.0, "8", false, u"240.000"}, {2.0, "300", true, u"120.000"}, {10.0, "1", true, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The clip of the case before is still selected, and with two clips there would be no loop
        // page.
        selection->SelectNone();
        Audio(1, c.seconds);
        int boxes = 0;
        std::u16string tempo;
        std::vector<vexil_test::ModalStep> modal{[] { return Sheet() != nullptr; },
                                                 [] {
                                                     ClickTab(Sheet(), 1);
                                                     return true;
                                                 },
                                                 [] {
                                                     HWND loop = PageWith(Loop::kBeatsMode);
                                                     // Switches the beats mode on before anything is
                                                     // typed into its field.
                                                     Click(loop, Loop::kBeatsMode);
                                                     return true;
                                                 },
                                                 [c] {
                                                     HWND loop = PageWith(Loop::kBeatsMode);
                                                     dialog_input::TypeIntoEditDialog(loop, Loop::kBeats, c.typed);
                                                     // Leaving the field is what starts the check of the
                                                     // typed beats, and so the message if they are
                                                     // refused.
                                                     LeaveField(loop);
                                                     return true;
                                                 }};
        // Queued just for a refused case: this step waits until a box appears, and where none
        // comes the steps after it would not get their turn to close the sheet.
        if (c.refused)
            modal.push_back(AnswerBox(&boxes));
        // Runs after the box has been answered, so the tempo read here is the one the page settled
        // on.
        modal.push_back([&] {
            tempo = Text(PageWith(Loop::kBeatsMode), Loop::kTempo);
            Click(Sheet(), IDCANCEL);
            return true;
        });
        vexil_test::whenModal(std::move(modal));
        EXPECT_EQ(RunClipPropertiesDialog(selection.get()), 0);
        EXPECT_EQ(boxes, c.refused ? 1 : 0);
        if (c.tempo)
            EXPECT_EQ(tempo.substr(0, 7), c.tempo);
    }
}

TEST_F(ClipPropsDlgTest, TypedTemposReadUpToTheFirstNonNumber) {
    // Reading "120,5" stops at the comma and leaves 120, which is accepted. "abc" has no number at
    // its start, and "1200" is a number but is refused. The test counts messages and doesn't look
    // at the tempo that was taken.
    struct Case {
        const char* typed;
        bool refused;
    } cases[] = {{"120,5", false}, {"abc", true}, {"1200", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        selection->SelectNone();
        Audio(1, 2.0);
        int boxes = 0;
        std::vector<vexil_test::ModalStep> modal{[] { return Sheet() != nullptr; },
                                                 [] {
                                                     ClickTab(Sheet(), 1);
                                                     return true;
                                                 },
                                                 [] {
                                                     Click(PageWith(Loop::kBeatsMode), Loop::kLooping);
                                                     return true;
                                                 },
                                                 [c] {
                                                     HWND loop = PageWith(Loop::kBeatsMode);
                                                     // The field's key filter keeps commas out of typed
                                                     // text, so the text goes in as a paste would.
                                                     SetFocus(GetDlgItem(loop, Loop::kTempo));
                                                     SetDlgItemTextW(loop, Loop::kTempo,
                                                                     platform::text::fromUtf8(c.typed).c_str());
                                                     // The focus was put into the tempo field above, so
                                                     // this Tab leaves that very field and has its text
                                                     // checked.
                                                     LeaveField(loop);
                                                     return true;
                                                 }};
        if (c.refused)
            modal.push_back(AnswerBox(&boxes));
        modal.push_back([] {
            Click(Sheet(), IDCANCEL);
            return true;
        });
        vexil_test::whenModal(std::move(modal));
        RunClipPropertiesDialog(selection.get());
        EXPECT_EQ(boxes, c.refused ? 1 : 0);
    }
}

// Enter in a field runs the page's checks and then closes the sheet as OK: typed beats are
// taken, refused ones are answered with exactly one message and the loop keeps its beats.
TEST_F(ClipPropsDlgTest, EnterChecksTheTypedFieldsAndClosesAsOK) {
    // The 2-second clips open with an estimate of 4 beats. Typing 8 replaces it without a message;
    // 300 is refused with one message, and the loop is then made with the 4 it had.
    struct Case {
        std::int32_t track;
        const char* typed;
        int boxes;
        std::uint32_t beats;
    } cases[] = {{1, "8", 0, 8u}, {2, "300", 1, 4u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        selection->SelectNone();
        // Clears the step of the case before, so that the count of one below holds for each case
        // by itself.
        timed.history.Clear();
        g_nClipPropPage = 0;
        CStream* clip = Audio(c.track, 2.0);
        int boxes = 0;
        std::vector<vexil_test::ModalStep> modal{[] { return Sheet() != nullptr; },
                                                 [] {
                                                     ClickTab(Sheet(), 1);
                                                     return true;
                                                 },
                                                 [] {
                                                     Click(PageWith(Loop::kBeatsMode), Loop::kBeatsMode);
                                                     return true;
                                                 },
                                                 [c] {
                                                     HWND loop = PageWith(Loop::kBeatsMode);
                                                     dialog_input::TypeIntoEditDialog(loop, Loop::kBeats, c.typed);
                                                     // No Tab and no click on OK follow, so this one key
                                                     // has to bring about both the check of the field and
                                                     // the closing of the sheet.
                                                     vexil_test::typeKey(loop, Qt::Key_Return);
                                                     return true;
                                                 }};
        if (c.boxes)
            modal.push_back(AnswerBox(&boxes));
        vexil_test::whenModal(std::move(modal));
        // The answer is 1 for the refused beats as well: after its message the sheet goes on to
        // close as OK.
        EXPECT_EQ(RunClipPropertiesDialog(selection.get()), 1);
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(vexil_test::visibleTopLevel<QMessageBox>(), nullptr) << "no second refusal";
        EXPECT_EQ(Steps(), 1);
        // Asserted, since the lines below read through the pointer and would crash on a clip that
        // has no loop data.
        ASSERT_NE(clip->GetLoopRemix(), nullptr);
        EXPECT_TRUE(clip->GetLoopRemix()->IsEnabled());
        EXPECT_EQ(clip->GetLoopRemix()->GetBeats(), c.beats);
    }
}

TEST_F(ClipPropsDlgTest, ALongClipAsksBeforeItLoops) {
    // At 65 seconds the clip is long enough for the question; the 2-second clips of the other
    // tests loop without one.
    CStream* clip = Audio(1, 65.0);
    int boxes = 0;
    LRESULT looping = -1;
    vexil_test::whenModal({[] { return Sheet() != nullptr; },
                           [] {
                               ClickTab(Sheet(), 1);
                               return true;
                           },
                           [] {
                               Click(PageWith(Loop::kBeatsMode), Loop::kLooping);
                               return true;
                           },
                           AnswerBox(&boxes, QMessageBox::No), [&] {
                               // Read after the box was answered with No, when the page has taken
                               // the click back.
                               looping = CheckOf(PageWith(Loop::kBeatsMode), Loop::kLooping);
                               Click(Sheet(), IDOK);
                               return true;
                           }});
    EXPECT_EQ(RunClipPropertiesDialog(selection.get()), 1);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(looping, BST_UNCHECKED) << "declining undoes the click";
    // A clip that never looped may have no loop data at all, so a null pointer passes as well as
    // data that says it isn't a loop.
    EXPECT_TRUE(!clip->GetLoopRemix() || !clip->GetLoopRemix()->IsLoopClip());
}

TEST_F(ClipPropsDlgTest, ALoopChangeIsOneStepOfTheLoopRemixCommand) {
    CStream* clip = Audio(1, 2.0);
    // The click on the beats mode is the sole change; the beats themselves are not typed and come
    // from the page's estimate.
    EXPECT_EQ(Run({[](HWND sheet) { ClickTab(sheet, 1); },
                   [](HWND) { Click(PageWith(Loop::kBeatsMode), Loop::kBeatsMode); }, Ok()}),
              1);
    EXPECT_EQ(Steps(), 1);
    ASSERT_NE(clip->GetLoopRemix(), nullptr);
    EXPECT_TRUE(clip->GetLoopRemix()->IsEnabled());
    EXPECT_EQ(clip->GetLoopRemix()->GetBeats(), 4u);
    // A single undo has to take the whole loop change back. It is asserted because the check after
    // it means nothing if no step was undone.
    ASSERT_TRUE(timed.history.Undo());
    EXPECT_TRUE(!clip->GetLoopRemix() || !clip->GetLoopRemix()->IsEnabled());
}

// ---- audio files -------------------------------------------------------------------------

TEST_F(ClipPropsDlgTest, AudioFileStatusesByFolderAndExistence) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(testing::TempDir()) / "clip_props_files";
    // Creates the missing parents too, so `root` needs no call of its own.
    fs::create_directories(root / "data");
    fs::create_directories(root / "project");
    fs::create_directories(root / "other");
    // Four bytes are enough: the status comes from where a file lies and whether it exists, not
    // from readable audio in it.
    for (const char* f : {"data/a.wav", "project/b.wav", "other/c.wav"})
        std::ofstream(root / f) << "RIFF";
    auto path = [&](const char* f) { return CString(platform::text::fromUtf8((root / f).string()).c_str()); };
    const CString data = path("data"), project = path("project");
    // The same file changes its status with the project folder: b.wav lies in the project's folder
    // in one case and elsewhere once that folder is `data`. A file that doesn't exist is missing
    // even when its path lies in one of the two folders.
    struct Case {
        const char* file;
        CString projectFolder;
        int status;
    } cases[] = {
        {"data/a.wav", project, CClipPropPageAudioFiles::kInAudioFolder},
        {"project/b.wav", project, CClipPropPageAudioFiles::kInProjectFolder},
        {"project/b.wav", data, CClipPropPageAudioFiles::kElsewhere},
        {"other/c.wav", project, CClipPropPageAudioFiles::kElsewhere},
        {"project/gone.wav", project, CClipPropPageAudioFiles::kMissing},
        {"data/gone.wav", data, CClipPropPageAudioFiles::kMissing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CClipPropPageAudioFiles::StatusOf(path(c.file), c.projectFolder, data), c.status) << c.file;
    // The project's folder compared without case: when it is the data folder, a file there is in it.
    CString upper = data;
    upper.MakeUpper();
    EXPECT_EQ(CClipPropPageAudioFiles::StatusOf(path("data/a.wav"), upper, data), CClipPropPageAudioFiles::kInAudioFolder);
    // Failed EXPECTs don't leave the test early, so the files are removed after a mismatch as
    // well.
    fs::remove_all(root);
}

}  // namespace

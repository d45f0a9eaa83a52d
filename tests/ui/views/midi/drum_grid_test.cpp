// The drum grid and its label pane in the piano roll window of a program project whose MIDI host
// holds a drum map: rows of entries and unmapped notes, hits, lengths and velocity strips on
// painted pixels, the grid's switches through the window's commands, and the labels' buttons,
// audition, row drag and span selection through real mouse input; the note tools on the grid,
// chosen by their toolbar commands, each gesture one undo step.
#include "tests/ui/views/midi/pr_window_fixture.h"
#include "tests/ui/views/midi/pr_state_stream.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <algorithm>
#include <tuple>

#include "foundation/text/colour.h"
#include "interfaces/drum_row_props.h"
#include "interfaces/per_project_host.h"
#include "midi/host/seq_per_project_host.h"
#include "midi/ports/port_enum.h"
#include "model/seq/seq_services.h"
#include "platform/com/unknown.h"
#include "tests/support/fake_time_ruler.h"
#include "tests/support/track_output_recorder.h"
#include "tests/support/ui_modal_driver.h"
#include "model/undo/undo_history.h"
#include "model/undo/undo_services.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/journal_factory.h"
#include "ui/commands/selection.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/midi/note_tool.h"
#include "ui/views/midi/drum_grid.h"
#include "ui/views/midi/drum_labels.h"

namespace {

using pr_window_test::PianoRollWindowTest;

class DgtRuler : public CView, public vexil_test::FakeTimeRuler {
public:
    DgtRuler() { zoom = 40.0f; }
    void OnDraw(CDC*) override {}
};
const CRuntimeClass kDgtRulerClass("DgtRuler", []() -> CWnd* { return new DgtRuler; });

constexpr COLORREF kDgtColourA = RGB(220, 120, 40);
constexpr COLORREF kDgtColourB = RGB(40, 160, 220);

class DrumGridTest : public PianoRollWindowTest {
protected:
    void SetUp() override {
        // The program's MIDI host for each project, whose drum maps are output ports.
        SetSeqPerProjectHostFactory(&SeqPerProjectHostFactory());
        SetProjectMidiPortsLookup(&ProjectMidiPortsOf);
        PianoRollWindowTest::SetUp();
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, &kDgtRulerClass);
        before_ = GetMidiOutPorts();
        SetMidiOutPorts(&ports_);
    }
    void TearDown() override {
        SetMidiOutPorts(before_);
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, nullptr);
        PianoRollWindowTest::TearDown();
        SetProjectMidiPortsLookup(nullptr);
        SetSeqPerProjectHostFactory(nullptr);
    }

    // Three tracks: A and B play through a drum map of Kick (36) and Snare (38), C plays
    // through another port. A plays both entries and the unmapped notes 40 and 50.
    bool Open() {
        ids_ = NewProject(3);
        if (ids_.size() != 3)
            {
            ADD_FAILURE() << "opening stopped at step 1";
            return false;
        }
        CSeq* seq = doc_->GetSeq();
        // A second map serves track C, so that it plays through another port.
        if (FAILED(seq->AddDrumMap()) || FAILED(seq->AddDrumMap()) || seq->GetOutRouterCount() != 2)
            {
            ADD_FAILURE() << "opening stopped at step 2";
            return false;
        }
        IUnknown* router = seq->GetOutRouter(0);
        if (!router || FAILED(router->QueryInterface(platform::com::uuidof<IDrumMap>(),
                                                     platform::com::ppvArg(map_.GetAddressOf()))))
            {
            ADD_FAILURE() << "opening stopped at step 3";
            return false;
        }
        map_->AddRow(36, 0, 9, 36, u"Kick");
        map_->AddRow(38, 0, 9, 38, u"Snare");
        const COutPortEnum ports(seq);
        std::int32_t port = -1;
        std::int32_t other = -1;
        for (std::int32_t i = 0; i < ports.GetCount(); ++i) {
            if (ports.IsProjectPort(i) && ports.GetProjectPortIndex(i) == 0)
                port = i;
            if (ports.IsProjectPort(i) && ports.GetProjectPortIndex(i) == 1)
                other = i;
        }
        if (port < 0 || other < 0)
            {
            ADD_FAILURE() << "opening stopped at step 4";
            return false;
        }
        a_ = AddNotes(ids_[0], {{0, 960, 36, 127}, {960, 960, 38, 0}, {1920, 960, 40, 100},
                                {2880, 960, 50, 100}}, kDgtColourA);
        b_ = AddNotes(ids_[1], {{480, 960, 36, 64}}, kDgtColourB);
        c_ = AddNotes(ids_[2], {{3840, 960, 36, 100}}, RGB(200, 40, 200));
        doc_->GetTrackById(ids_[0])->GetStrip().SetOutputPort(port);
        doc_->GetTrackById(ids_[1])->GetStrip().SetOutputPort(port);
        doc_->GetTrackById(ids_[2])->GetStrip().SetOutputPort(other);
        frame_ = OpenOnAll(ids_);
        if (!frame_)
            {
            ADD_FAILURE() << "opening stopped at step 5";
            return false;
        }
        frame_->SetCurrentTrack(ids_[0]);
        grid_ = dynamic_cast<CDrumGridView*>(frame_->GetInnerPane(1, 1));
        labels_ = dynamic_cast<CDrumLabelView*>(frame_->GetInnerPane(1, 0));
        if (!grid_ || !labels_)
            {
            ADD_FAILURE() << "opening stopped at step 6";
            return false;
        }
        // The tracks picked in the track view select their events: start from none.
        if (auto* selection = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection()))
            selection->SelectNone();
        doc_->Notify(nullptr, 34, -1);
        Pump();
        return frame_->GetCurrentTrack(CPianoRollViewFrame::kDrumKind) == ids_[0];
    }
    int H() const { return grid_->RowsToPixels(1); }
    int Bottom(int row) const { return grid_->RowsToPixels(row - grid_->GetTopRow() + 1) - 1; }
    COLORREF GridPixel(int x, int y) { return Pixel(grid_, POINT{x, y}); }
    COLORREF Back() const { return GetColorFromTable(kColorGridBack); }
    QWidget* L() const { return platform::ui::qt::widgetOf(labels_->m_hWnd); }
    QPoint Mid(const RECT& r) const { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
    void Press(QPoint p, Qt::KeyboardModifiers m = {}) {
        QTest::mousePress(L(), Qt::LeftButton, m, p);
        Pump();
    }
    void Move(QPoint p) {
        QTest::mouseMove(L(), p);
        Pump();
    }
    void Release(QPoint p, Qt::KeyboardModifiers m = {}) {
        QTest::mouseRelease(L(), Qt::LeftButton, m, p);
        Pump();
    }
    std::vector<int> Order() {
        std::vector<int> out;
        std::int32_t n = 0;
        map_->GetEntryCount(&n);
        for (std::int32_t i = 0; i < n; ++i) {
            DrumMapKey key;
            DrumMapEntry entry;
            if (map_->GetEntryAt(i, &key, &entry) == S_OK)
                out.push_back(key.note);
        }
        return out;
    }
    DrumMapEntry Entry(int note) {
        DrumMapEntry e;
        DrumMapKey key;
        key.note = note;
        EXPECT_EQ(map_->FindEntry(key, nullptr, &e), S_OK);
        return e;
    }
    bool Selected(CStream* s, int i) {
        auto* sel = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
        return sel && sel->IsEventSelectedIgnoringRange(s, i);
    }

    std::vector<std::int32_t> ids_;
    platform::com::ComPtr<IDrumMap> map_;
    CStream* a_ = nullptr;
    CStream* b_ = nullptr;
    CStream* c_ = nullptr;
    CPianoRollViewFrame* frame_ = nullptr;
    CDrumGridView* grid_ = nullptr;
    CDrumLabelView* labels_ = nullptr;
    vexil_test::TrackOutputRecorder ports_;
    IMidiOutPorts* before_ = nullptr;
};

TEST_F(DrumGridTest, RowsAreTheEntriesThenTheUnmappedNotesHighestFirst) {
    ASSERT_TRUE(Open());
    EXPECT_EQ(labels_->GetMappedCount(), 2);
    ASSERT_EQ(labels_->GetUnmappedCount(), 2);
    EXPECT_EQ(labels_->GetRowNote(0), 36);
    EXPECT_EQ(labels_->GetRowNote(1), 38);
    EXPECT_EQ(labels_->GetUnmappedNote(2), 50);
    EXPECT_EQ(labels_->GetUnmappedNote(3), 40);
    EXPECT_EQ(labels_->GetUnmappedRow(40), 3);
    EXPECT_EQ(labels_->GetUnmappedRow(60), 4);
    EXPECT_EQ(grid_->NoteToRow(50), 2);
    EXPECT_EQ(grid_->YToNote(grid_->RowsToPixels(3) + 1), 40);
    // Every row fits: no scroll bar; with more rows than fit it shows.
    EXPECT_FALSE(grid_->IsScrollBarShown());
    for (int n = 60; n < 100; ++n)
        map_->AddRow(n, 0, 9, n, u"extra");
    doc_->Notify(nullptr, 34, -1);
    Pump();
    EXPECT_EQ(labels_->GetRowCount(), 44);
    EXPECT_TRUE(grid_->IsScrollBarShown());
}

TEST_F(DrumGridTest, HitsVelocityStripsAndTheBandArePainted) {
    ASSERT_TRUE(Open());
    const int h = H();
    ASSERT_GE(h, 10);
    const int x0 = grid_->TickToX(0);
    const int w = grid_->HitWidth(0);
    EXPECT_EQ(w, CDrumGridView::kMinHitWidth);  // 7 ticks are far below 10 pixels here
    const int body = grid_->NoteBodyHeight();
    EXPECT_EQ(body, std::max(static_cast<int>((h - 2) * 0.3), 6));
    // Velocity 127: the hatch starts h - 2 above the bottom, every second line.
    const int bottom0 = Bottom(0);
    const int top127 = bottom0 - (h - 2);
    EXPECT_EQ(GridPixel(x0 + 2, top127), kDgtColourA);
    EXPECT_NE(GridPixel(x0 + 2, top127 + 1), kDgtColourA);
    EXPECT_NE(GridPixel(x0 + 2, top127 - 1), kDgtColourA);
    // Velocity 0: nothing above the body.
    const int x1 = grid_->TickToX(960);
    const int bottom1 = Bottom(1);
    for (int y = bottom1 - (h - 2); y < bottom1 - body; ++y)
        EXPECT_NE(GridPixel(x1 + 2, y), kDgtColourA) << y;
    // The hit is W wide: coloured inside, background just past it.
    const int mid0 = bottom0 - body / 2;
    EXPECT_EQ(GridPixel(x0 + 3, mid0), kDgtColourA);
    EXPECT_EQ(GridPixel(x0 + w + 3, mid0), Back());
    // Track B's note on the same port shows on the Kick row; track C's (another port) does not.
    EXPECT_EQ(GridPixel(grid_->TickToX(480) + 3, mid0), kDgtColourB);
    EXPECT_EQ(GridPixel(grid_->TickToX(3840) + 3, mid0), Back());
    // The unmapped note 50 is on the first row of the darker band.
    const int bottom2 = Bottom(2);
    EXPECT_EQ(GridPixel(grid_->TickToX(2880) + 3, bottom2 - body / 2), kDgtColourA);
    const COLORREF band = DarkenColor(Back(), CDrumGridView::kBandDarkening);
    ASSERT_NE(band, Back());
    EXPECT_EQ(GridPixel(grid_->TickToX(5000), bottom2 - body / 2), band);
    EXPECT_EQ(GridPixel(grid_->TickToX(5000), bottom0 - body / 2), Back());
}

TEST_F(DrumGridTest, CommandsSwitchLengthsAndTheVelocityStrip) {
    ASSERT_TRUE(Open());
    const int x0 = grid_->TickToX(0);
    const int bottom0 = Bottom(0);
    const int h = H();
    const int lengthX = grid_->TickToX(400);  // inside the 960-tick note, past the hit, before B
    EXPECT_EQ(GridPixel(lengthX, bottom0 - grid_->NoteBodyHeight() / 2), Back());
    Command(frame_, ID_DRUM_SHOW_DURATIONS);
    EXPECT_TRUE(grid_->GetShowDurations());
    EXPECT_EQ(GridPixel(lengthX, bottom0 - grid_->NoteBodyHeight() / 2), kDgtColourA);
    // The strip off: the body fills the row but for a pixel at its top and the line below.
    Command(frame_, ID_DRUM_VELOCITY_STRIP);
    EXPECT_FALSE(grid_->GetVelocityStrip());
    EXPECT_EQ(grid_->NoteBodyHeight(), h - 2);
    EXPECT_EQ(GridPixel(x0 + 4, bottom0 - (h - 2) + 2), kDgtColourA);
    Command(frame_, ID_DRUM_SHOW_DURATIONS);
    Command(frame_, ID_DRUM_VELOCITY_STRIP);
    EXPECT_FALSE(grid_->GetShowDurations());
    EXPECT_TRUE(grid_->GetVelocityStrip());
    EXPECT_EQ(GridPixel(lengthX, bottom0 - grid_->NoteBodyHeight() / 2), Back());
}

TEST_F(DrumGridTest, MuteAndSoloButtonsToggleWithTheirColours) {
    ASSERT_TRUE(Open());
    struct Case {
        bool solo;
        COLORREF on;
    };
    for (const Case c : {Case{false, CDrumLabelView::kMutedColour},
                         Case{true, CDrumLabelView::kSoloedColour}}) {
        const RECT button = c.solo ? labels_->SoloRect(1) : labels_->MuteRect(1);
        const POINT corner{button.left + 2, button.top + 2};
        EXPECT_EQ(Pixel(labels_, corner), CDrumLabelView::kRowColour);
        Click(labels_, Centre(button));
        const DrumMapEntry on = Entry(38);
        EXPECT_EQ(c.solo ? on.solo : on.mute, 1u);
        EXPECT_EQ(Pixel(labels_, corner), c.on);
        Click(labels_, Centre(button));
        const DrumMapEntry off = Entry(38);
        EXPECT_EQ(c.solo ? off.solo : off.mute, 0u);
        EXPECT_EQ(Pixel(labels_, corner), CDrumLabelView::kRowColour);
    }
    // A press released on another row toggles nothing.
    Press(Mid(labels_->MuteRect(0)));
    Release(Mid(labels_->MuteRect(1)));
    EXPECT_EQ(Entry(36).mute, 0u);
    EXPECT_EQ(Entry(38).mute, 0u);
}

TEST_F(DrumGridTest, PressingNamesSoundsEachEntryUntilRelease) {
    ASSERT_TRUE(Open());
    CTrack* track = doc_->GetTrackById(ids_[0]);
    const QPoint first = Mid(labels_->NameRect(0));
    Press(first);
    ASSERT_EQ(ports_.sent.size(), 1u);
    EXPECT_EQ(ports_.sent[0], (vexil_test::TrackOutputRecorder::Sent{track, 36, 100}));
    // Moving down onto the next name ends the first note and sounds the second.
    Move(Mid(labels_->NameRect(1)));
    Release(Mid(labels_->NameRect(1)));
    EXPECT_EQ(ports_.sent, (std::vector<vexil_test::TrackOutputRecorder::Sent>{
                               {track, 36, 100}, {track, 36, 0}, {track, 38, 100}, {track, 38, 0}}));
    EXPECT_TRUE(ports_.Sounding().empty());
}

TEST_F(DrumGridTest, DraggingARowMovesTheEntryAndTellsEveryView) {
    ASSERT_TRUE(Open());
    const RECT name = labels_->NameRect(0);
    const RECT mute = labels_->MuteRect(0);
    // Between the name and the buttons: the note columns, where a press arms a drag.
    const QPoint from((name.right + mute.left) / 2, (name.top + name.bottom) / 2);
    ASSERT_EQ(labels_->HitTest(POINT{from.x(), from.y()}, nullptr), CDrumLabelView::kHitNone);
    recorder_.hints.clear();
    Press(from);
    Move(from + QPoint(0, H()));
    EXPECT_EQ(labels_->GetDragState(), 2);
    EXPECT_EQ(labels_->GetDragTarget(), 1);
    Release(from + QPoint(0, H()));
    EXPECT_EQ(Order(), (std::vector<int>{38, 36}));
    EXPECT_TRUE(recorder_.Saw(34, -1));
    EXPECT_EQ(labels_->GetRowNote(0), 38);
    EXPECT_EQ(grid_->NoteToRow(36), 1);
    EXPECT_EQ(labels_->GetDragState(), 0);
}

TEST_F(DrumGridTest, ASpanOfNamesSelectsTheirNotesOnThePort) {
    ASSERT_TRUE(Open());
    auto* sel = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
    ASSERT_NE(sel, nullptr);
    // Rows 0 and 1 (Kick, Snare): A's first two notes and B's kick; not C's kick (other port).
    Press(Mid(labels_->NameRect(0)));
    Move(Mid(labels_->NameRect(1)));
    Release(Mid(labels_->NameRect(1)));
    EXPECT_TRUE(Selected(a_, 0));
    EXPECT_TRUE(Selected(a_, 1));
    EXPECT_FALSE(Selected(a_, 2));
    EXPECT_TRUE(Selected(b_, 0));
    EXPECT_FALSE(Selected(c_, 0));
    // A plain span replaces the selection; Shift adds to it; Ctrl toggles.
    Click(labels_, Centre(labels_->NameRect(3)));
    EXPECT_FALSE(Selected(a_, 0));
    EXPECT_TRUE(Selected(a_, 2));
    Click(labels_, Centre(labels_->NameRect(2)), Qt::ShiftModifier);
    EXPECT_TRUE(Selected(a_, 2));
    EXPECT_TRUE(Selected(a_, 3));
    Click(labels_, Centre(labels_->NameRect(3)), Qt::ControlModifier);
    EXPECT_FALSE(Selected(a_, 2));
    EXPECT_TRUE(Selected(a_, 3));
}

// The row properties dialog as the program registers it: notes what it was asked to show.
class DgtRowProps : public IDrumRowProps {
public:
    void ShowDrumRowProps(CDrumGridView* grid, std::int32_t row, std::int32_t left,
                          std::int32_t top) override {
        shown.push_back(row);
        lastGrid = grid;
        lastPlace = POINT{left, top};
    }
    void DrumGridClosing(CDrumGridView* grid) override { closed.push_back(grid); }
    std::vector<int> shown;
    std::vector<CDrumGridView*> closed;
    CDrumGridView* lastGrid = nullptr;
    POINT lastPlace{-1, -1};
};

TEST_F(DrumGridTest, ADoubleClickOpensTheRowInTheRowDialog) {
    ASSERT_TRUE(Open());
    DgtRowProps props;
    SetDrumRowProps(&props);
    const POINT at = Centre(labels_->NameRect(1));
    QTest::mouseDClick(L(), Qt::LeftButton, {}, QPoint(at.x, at.y));
    Pump();
    SetDrumRowProps(nullptr);
    ASSERT_FALSE(props.shown.empty());
    EXPECT_EQ(props.shown.back(), 1);
    EXPECT_EQ(props.lastGrid, grid_);
    POINT corner{0, 0};
    ::ClientToScreen(grid_->m_hWnd, &corner);
    EXPECT_EQ(props.lastPlace.x, corner.x);
    EXPECT_EQ(props.lastPlace.y, corner.y);
}

TEST_F(DrumGridTest, TheRowMenuMutesAndSwitchesNoteNames) {
    ASSERT_TRUE(Open());
    // Picks an item of the row menu opened by a right click on a row; the items' check marks.
    auto pick = [&](int row, const QString& item) {
        std::vector<QString> items;
        bool muteChecked = false;
        vexil_test::whenModal({[&] {
            QMenu* menu = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* m = qobject_cast<QMenu*>(w);
                if (m && m->isVisible() && !m->actions().isEmpty() &&
                    m->actions().back()->text() == QStringLiteral("Show Note &Names"))
                    menu = m;
            }
            if (!menu)
                return false;
            for (QAction* a : menu->actions()) {
                if (!a->isSeparator())
                    items.push_back(a->text());
                if (a->text() == QStringLiteral("&Mute"))
                    muteChecked = a->isChecked();
            }
            for (QAction* a : menu->actions()) {
                if (a->text() == item) {
                    menu->setActiveAction(a);
                    a->trigger();
                }
            }
            return true;
        }});
        const POINT at = Centre(labels_->NameRect(row));
        QTest::mouseClick(L(), Qt::RightButton, {}, QPoint(at.x, at.y));
        Pump();
        return std::make_pair(items, muteChecked);
    };
    auto first = pick(0, QStringLiteral("&Mute"));
    EXPECT_EQ(first.first.size(), 5u);
    EXPECT_FALSE(first.second);
    EXPECT_EQ(Entry(36).mute, 1u);
    EXPECT_TRUE(pick(0, QStringLiteral("&Mute")).second);
    EXPECT_EQ(Entry(36).mute, 0u);
    // An unmapped row has no mute or solo.
    auto unmapped = pick(2, QStringLiteral("Show Note &Names"));
    EXPECT_EQ(unmapped.first.size(), 3u);
    EXPECT_TRUE(labels_->GetShowNoteNames());
}

}  // namespace

namespace {

TEST_F(DrumGridTest, TheCurrentTracksNotesArePaintedOverTheOthers) {
    ASSERT_TRUE(Open());
    // B plays the kick at the same time as A: the current track's hit covers the other's.
    b_->InsertEvent(0, [] {
        CEvent note(CEvent::NOTE);
        note.SetKey(36);
        note.SetVelocity(127);
        note.SetDuration(960);
        note.SetTick(0);
        return note;
    }());
    b_->Resort();
    doc_->Notify(nullptr, 34, -1);
    Pump();
    const int x = grid_->TickToX(0) + 3;
    const int y = Bottom(0) - grid_->NoteBodyHeight() / 2;
    // B comes after A in the frame's track list, so list order alone would paint B on top.
    EXPECT_EQ(GridPixel(x, y), kDgtColourA);
    frame_->SetCurrentTrack(ids_[1]);
    Pump();
    ASSERT_EQ(frame_->GetCurrentTrack(CPianoRollViewFrame::kDrumKind), ids_[1]);
    EXPECT_EQ(GridPixel(x, y), kDgtColourB);
}

TEST_F(DrumGridTest, TheSwitchesAndTheTopRowGoIntoTheSavedViewState) {
    ASSERT_TRUE(Open());
    for (int n = 60; n < 100; ++n)
        map_->AddRow(n, 0, 9, n, u"extra");
    doc_->Notify(nullptr, 34, -1);
    Pump();
    Command(frame_, ID_DRUM_SHOW_DURATIONS);
    Command(frame_, ID_DRUM_VELOCITY_STRIP);
    grid_->SetTopRow(5);
    pr_window_test::PrsStream saved;
    ASSERT_TRUE(frame_->SaveState(saved.file.get(), 0));

    // The defaults come back, then the saved state restores the switches and the top row.
    Command(frame_, ID_DRUM_SHOW_DURATIONS);
    Command(frame_, ID_DRUM_VELOCITY_STRIP);
    grid_->SetTopRow(0);
    ASSERT_FALSE(grid_->GetShowDurations());
    saved.Rewind();
    ASSERT_TRUE(frame_->LoadState(saved.file.get(), &kPianoRollStateGuidA, saved.Size(), 0));
    Pump();
    EXPECT_TRUE(grid_->GetShowDurations());
    EXPECT_FALSE(grid_->GetVelocityStrip());
    EXPECT_EQ(grid_->GetTopRow(), 5);
    EXPECT_EQ(labels_->GetTopRow(), 5);
}

}  // namespace

namespace {

TEST_F(DrumGridTest, AHeldPressStartsARowDragAndDraggingPastThePaneScrollsIt) {
    ASSERT_TRUE(Open());
    for (int n = 60; n < 100; ++n)
        map_->AddRow(n, 0, 9, n, u"extra");
    doc_->Notify(nullptr, 34, -1);
    Pump();
    ASSERT_TRUE(grid_->IsScrollBarShown());
    const RECT name = labels_->NameRect(0);
    const RECT mute = labels_->MuteRect(0);
    const QPoint from((name.right + mute.left) / 2, (name.top + name.bottom) / 2);
    // Held still, the press becomes a drag of its own row.
    Press(from);
    EXPECT_EQ(labels_->GetDragState(), 2);
    EXPECT_EQ(labels_->GetDragTarget(), 0);
    // Below the pane the rows scroll, one after another while the button stays down, to the last.
    RECT client{};
    ::GetClientRect(labels_->m_hWnd, &client);
    Move(QPoint(from.x(), client.bottom + 5));
    const int rows = labels_->GetRowCount();
    const int visible = grid_->PixelsToRows(client.bottom);
    EXPECT_EQ(labels_->GetTopRow(), rows - visible);
    EXPECT_EQ(grid_->GetTopRow(), labels_->GetTopRow());
    EXPECT_EQ(labels_->GetDragTarget(), rows - 1);
    Release(QPoint(from.x(), client.bottom + 5));
    // Kick went to the end of the entries.
    EXPECT_EQ(Order().back(), 36);
    EXPECT_EQ(labels_->GetDragState(), 0);
}

}  // namespace

namespace {

// The note tools on the drum grid, as the window's toolbar chooses them; undo and redo through
// the program's keys.
class DrumGridToolsTest : public DrumGridTest {
protected:
    void SetUp() override {
        DrumGridTest::SetUp();
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        SetChangeJournalFactory(&ChangeJournalFactory());
    }
    void TearDown() override {
        SetChangeJournalFactory(nullptr);
        SetDocCommandRowsInstaller(nullptr);
        DrumGridTest::TearDown();
    }
    // Opens the window with snapping off and the tool of the command.
    bool OpenWith(UINT toolCommand) {
        if (!Open())
            return false;
        ruler_ = dynamic_cast<DgtRuler*>(frame_->GetTimeRuler());
        if (!ruler_)
            return false;
        ruler_->snapOn = FALSE;
        Command(frame_, toolCommand);
        Pump();
        return grid_->GetNoteTool() != nullptr;
    }
    QWidget* G() const { return platform::ui::qt::widgetOf(grid_->m_hWnd); }
    // The middle of a row's body, and a point in its velocity strip.
    int BodyY(int row) const { return Bottom(row) - grid_->NoteBodyHeight() / 2; }
    int StripY(int row) const { return Bottom(row) - grid_->NoteBodyHeight() - 2; }
    void GPress(QPoint p, Qt::KeyboardModifiers m = {}) {
        QTest::mousePress(G(), Qt::LeftButton, m, p);
        Pump();
    }
    void GMove(QPoint p) {
        QTest::mouseMove(G(), p);
        Pump();
    }
    void GRelease(QPoint p, Qt::KeyboardModifiers m = {}) {
        QTest::mouseRelease(G(), Qt::LeftButton, m, p);
        Pump();
    }
    void GDrag(QPoint from, QPoint to) {
        GPress(from);
        QPoint at = from;
        while (at != to) {
            at += QPoint(std::clamp(to.x() - at.x(), -4, 4), std::clamp(to.y() - at.y(), -4, 4));
            GMove(at);
        }
        GRelease(to);
    }
    void GKey(Qt::Key key, Qt::KeyboardModifiers m = {}) {
        QTest::keyClick(G(), key, m);
        Pump();
    }
    int UndoCount() { return doc_->GetUndoHistory()->GetCount(); }

public:
    struct Hit {
        std::int32_t tick, key, velocity;
        bool operator==(const Hit&) const = default;
    };
    friend std::ostream& operator<<(std::ostream& os, const Hit& h) {
        return os << "{" << h.tick << ", " << h.key << ", " << h.velocity << "}";
    }

protected:
    // The notes of every stream of track A, by time.
    std::vector<Hit> TrackHits() {
        std::vector<Hit> out;
        CTrack* track = doc_->GetTrackById(ids_[0]);
        for (std::int32_t s = 0; track && s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
                CEvent e;
                stream->GetEventAbs(&e, i);
                if (e.GetKind() == CEvent::NOTE)
                    out.push_back({e.GetTick(), e.GetKey(), e.GetVelocity()});
            }
        }
        std::sort(out.begin(), out.end(), [](const Hit& a, const Hit& b) {
            return std::tie(a.tick, a.key) < std::tie(b.tick, b.key);
        });
        return out;
    }
    // Undo and redo through the keys: the project goes back to `before` and forth to `after`.
    void UndoRedo(const std::vector<Hit>& before, const std::vector<Hit>& after) {
        GKey(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(TrackHits(), before);
        GKey(Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(TrackHits(), after);
    }
    DgtRuler* ruler_ = nullptr;
};

const std::vector<DrumGridToolsTest::Hit> kDgtStart{{0, 36, 127}, {960, 38, 0}, {1920, 40, 100},
                                                    {2880, 50, 100}};

TEST_F(DrumGridToolsTest, ThePencilDrawsOnARowAndDragsAVelocityStrip) {
    ASSERT_TRUE(OpenWith(ID_PR_TOOL_DRAW));
    EXPECT_EQ(grid_->GetNoteTool()->GetId(), CNoteTool::kDrawId);
    // A click on the empty Snare row draws the current track's note of the row's entry.
    const int x = grid_->TickToX(3840) + 1;
    const std::int32_t tick = grid_->TickAtX(x);
    GPress(QPoint(x, BodyY(1)));
    GRelease(QPoint(x, BodyY(1)));
    std::vector<Hit> drawn = kDgtStart;
    drawn.push_back({tick, 38, 100});
    EXPECT_EQ(TrackHits(), drawn);
    EXPECT_EQ(UndoCount(), 1);
    EXPECT_EQ(GridPixel(grid_->TickToX(tick) + 3, BodyY(1)), kDgtColourA) << "the new hit is painted";
    UndoRedo(kDgtStart, drawn);
    EXPECT_EQ(UndoCount(), 1);

    // Hovering tells what a press would do: the strip drags the velocity (its own picture), the
    // hit's first third moves it in time, the rest to another row; empty space draws.
    const int x0 = grid_->TickToX(0) + 3;
    auto cursorAt = [&](QPoint p) {
        GMove(p);
        return ::GetCursor();
    };
    auto picture = [](UINT id) { return ::LoadCursorW(nullptr, MAKEINTRESOURCEW(id)); };
    ASSERT_NE(picture(1364), nullptr) << "picture 1364 of the resources";
    EXPECT_EQ(cursorAt(QPoint(x0, StripY(0))), picture(1364));
    EXPECT_EQ(cursorAt(QPoint(grid_->TickToX(0) + 1, BodyY(0))), picture(IDC_SIZEWE));
    EXPECT_EQ(cursorAt(QPoint(grid_->TickToX(0) + grid_->HitWidth(0) - 2, BodyY(0))),
              picture(IDC_SIZENS));
    EXPECT_EQ(cursorAt(QPoint(grid_->TickToX(5000), BodyY(1))), picture(1357));

    // Velocity strip of the kick (127): pressed above the body and dragged down one row, the
    // velocity loses half of 127 (two rows' height would take all of it).
    ASSERT_EQ(grid_->HitTestNote(x0, StripY(0), nullptr, nullptr, nullptr), 5);
    ASSERT_EQ(GridPixel(x0 - 1, Bottom(0) - (H() - 2)), kDgtColourA) << "the full strip";
    GDrag(QPoint(x0, StripY(0)), QPoint(x0, StripY(0) + H()));
    std::vector<Hit> softer = drawn;
    softer[0].velocity = 127 - 63;
    EXPECT_EQ(TrackHits(), softer);
    EXPECT_EQ(UndoCount(), 2);
    EXPECT_NE(GridPixel(x0 - 1, Bottom(0) - (H() - 2)), kDgtColourA) << "the strip is lower";
    UndoRedo(drawn, softer);
}

TEST_F(DrumGridToolsTest, APitchDragMovesAHitToAnotherRowSoundingEachEntryAndEscCancels) {
    ASSERT_TRUE(OpenWith(ID_PR_TOOL_DRAW));
    CTrack* track = doc_->GetTrackById(ids_[0]);
    // The right part of the hit of note 40 (the second unmapped row) moves it between rows: up
    // onto the row of note 50.
    const int x = grid_->TickToX(1920) + grid_->HitWidth(1920) - 2;
    ASSERT_EQ(grid_->HitTestNote(x, BodyY(3), nullptr, nullptr, nullptr), 3);
    ports_.sent.clear();
    GDrag(QPoint(x, BodyY(3)), QPoint(x, BodyY(2)));
    std::vector<Hit> moved = kDgtStart;
    moved[2].key = 50;
    EXPECT_EQ(TrackHits(), moved);
    EXPECT_EQ(UndoCount(), 1);
    EXPECT_EQ(ports_.sent, (std::vector<vexil_test::TrackOutputRecorder::Sent>{
                               {track, 40, 100}, {track, 40, 0}, {track, 50, 100}, {track, 50, 0}}))
        << "each row's note sounds while the hit is on it";
    EXPECT_TRUE(ports_.Sounding().empty());
    UndoRedo(kDgtStart, moved);
    EXPECT_EQ(UndoCount(), 1);

    // Esc during a time drag of the snare leaves the project and the undo history as they were.
    const int h = grid_->TickToX(960) + 1;
    ASSERT_EQ(grid_->HitTestNote(h, BodyY(1), nullptr, nullptr, nullptr), 2);
    GPress(QPoint(h, BodyY(1)));
    GMove(QPoint(h + 10, BodyY(1)));
    GMove(QPoint(h + 40, BodyY(1)));
    GKey(Qt::Key_Escape);
    EXPECT_EQ(::GetCapture(), nullptr);
    GRelease(QPoint(h + 40, BodyY(1)));
    EXPECT_EQ(TrackHits(), moved);
    EXPECT_EQ(UndoCount(), 1);
    EXPECT_EQ(GridPixel(grid_->TickToX(960) + 3, BodyY(1)), kDgtColourA) << "the hit is back";
}

TEST_F(DrumGridToolsTest, TheArrowSelectsByBandAndDeleteAndTheEraserRemove) {
    ASSERT_TRUE(OpenWith(ID_PR_TOOL_SELECT));
    auto* sel = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
    ASSERT_NE(sel, nullptr);
    // A band from empty space over the Kick and Snare rows back to the start takes A's two hits
    // and B's kick (same port), not C's kick (another port) nor the unmapped notes; the snare's
    // hit reaches past the band's right edge.
    const QPoint empty(grid_->TickToX(1080), 2);
    ASSERT_EQ(grid_->HitTestNote(empty.x(), empty.y(), nullptr, nullptr, nullptr), 0);
    GDrag(empty, QPoint(0, Bottom(1) - 1));
    EXPECT_TRUE(Selected(a_, 0));
    EXPECT_TRUE(Selected(a_, 1));
    EXPECT_TRUE(Selected(b_, 0));
    EXPECT_FALSE(Selected(a_, 2));
    EXPECT_FALSE(Selected(c_, 0));
    EXPECT_EQ(UndoCount(), 0) << "selecting is no edit";
    // A click on a hit replaces the selection.
    const QPoint unmapped(grid_->TickToX(1920) + 2, BodyY(3));
    GPress(unmapped);
    GRelease(unmapped);
    EXPECT_FALSE(Selected(a_, 0));
    EXPECT_TRUE(Selected(a_, 2));
    // Delete removes the selection in one step.
    GKey(Qt::Key_Delete);
    std::vector<Hit> deleted{{0, 36, 127}, {960, 38, 0}, {2880, 50, 100}};
    EXPECT_EQ(TrackHits(), deleted);
    EXPECT_EQ(UndoCount(), 1);
    UndoRedo(kDgtStart, deleted);

    // The eraser takes the hit it is pressed on.
    Command(frame_, ID_PR_TOOL_ERASE);
    EXPECT_EQ(grid_->GetNoteTool()->GetId(), CNoteTool::kEraseId);
    const QPoint last(grid_->TickToX(2880) + 2, BodyY(2));
    GPress(last);
    GRelease(last);
    std::vector<Hit> erased{{0, 36, 127}, {960, 38, 0}};
    EXPECT_EQ(TrackHits(), erased);
    EXPECT_EQ(UndoCount(), 2);
    EXPECT_NE(GridPixel(grid_->TickToX(2880) + 3, BodyY(2)), kDgtColourA);
    UndoRedo(deleted, erased);
}

}  // namespace

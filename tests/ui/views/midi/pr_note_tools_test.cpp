// The piano roll's note tools in the program: a project with notes, the window opened by the View
// menu, a tool chosen by its toolbar command and real mouse and key input on the note grid. Each
// gesture is checked on the project, the undo history (undone and redone) and the painted grid;
// auditions and scrubbing are read from the track output the tools send to.
#include "tests/ui/views/midi/pr_window_fixture.h"

#include <QTest>

#include <cmath>

#include "interfaces/midi_out_ports.h"
#include "model/events/event.h"
#include "model/seq/seq_services.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "tests/support/fake_time_ruler.h"
#include "tests/support/track_output_recorder.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/drag_drop_edit.h"
#include "ui/commands/journal_factory.h"
#include "model/undo/undo_services.h"
#include "ui/commands/selection.h"
#include "ui/views/midi/note_tool.h"
#include "ui/views/midi/note_tool_draw.h"
#include "ui/views/midi/note_tool_erase_scrub.h"
#include "ui/views/midi/note_tool_select.h"
#include "ui/views/midi/pr_note_grid.h"

namespace {

using pr_window_test::PianoRollWindowTest;

// The time ruler's place: 160 pixels a quarter note (6 ticks a pixel) from tick 0, snapping to
// multiples of the snap amount while snapping is on; a line scroll moves a quarter note.
class NttRuler : public CView, public vexil_test::FakeTimeRuler {
public:
    NttRuler() {
        zoom = 160.0f;
        snapOn = TRUE;
        snapAmount = 240;
    }
    void OnDraw(CDC*) override {}
    std::int64_t SnapTime(std::int64_t t, BOOL force) override {
        if ((!snapOn && !force) || snapAmount < 2)
            return t;
        const double step = static_cast<double>(snapAmount) * 65536.0;
        return static_cast<std::int64_t>(std::llround(static_cast<double>(t) / step) * step);
    }
    BOOL HandleScroll(UINT code, UINT, BOOL doScroll, std::int64_t* where) override {
        std::int64_t next = origin;
        if (code == 0)
            next = std::max<std::int64_t>(0, origin - (std::int64_t{960} << 16));
        else if (code == 1)
            next = origin + (std::int64_t{960} << 16);
        if (next == origin)
            return FALSE;
        if (doScroll) {
            origin = next;
            ++scrolls;
        }
        if (where)
            *where = next;
        return TRUE;
    }
    int scrolls = 0;
};
const CRuntimeClass kNttRulerClass("NttRuler", []() -> CWnd* { return new NttRuler; });

using NttPorts = vexil_test::TrackOutputRecorder;

class NoteToolsTest : public PianoRollWindowTest {
protected:
    void SetUp() override {
        PianoRollWindowTest::SetUp();
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, &kNttRulerClass);
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        // Removing a clip's last note goes through the change journal, as the program wires it.
        SetChangeJournalFactory(&ChangeJournalFactory());
        before_ = GetMidiOutPorts();
        SetMidiOutPorts(&ports_);
        ResetDragDropRun();
    }
    void TearDown() override {
        SetMidiOutPorts(before_);
        SetChangeJournalFactory(nullptr);
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, nullptr);
        SetDocCommandRowsInstaller(nullptr);
        PianoRollWindowTest::TearDown();
    }
    // A project of `tracks` tracks, notes on the first, the piano roll open on all of them with
    // the tool chosen by its toolbar command, pitch 72 at the top and nothing selected.
    CPianoRollView* Open(int tracks, std::initializer_list<PrwNote> notes, UINT toolCommand) {
        ids_ = NewProject(tracks);
        if (ids_.empty())
            return nullptr;
        stream_ = AddNotes(ids_[0], notes, kColour);
        frame_ = OpenOnAll(ids_);
        if (!frame_)
            return nullptr;
        frame_->SetCurrentTrack(ids_[0]);
        frame_->SetTopRow(0, 127 - 72);
        doc_->GetSelection()->SelectNone();
        Command(frame_, toolCommand);
        grid_ = dynamic_cast<CPianoRollView*>(frame_->GetPianoRollView());
        ruler_ = dynamic_cast<NttRuler*>(frame_->GetTimeRuler());
        Pump();
        return grid_ && ruler_ ? grid_ : nullptr;
    }
    QWidget* W() const { return platform::ui::qt::widgetOf(grid_->m_hWnd); }
    int X(std::int32_t tick) const { return grid_->TickToX(tick); }
    int Y(int pitch) const { return grid_->PitchToY(pitch) + grid_->RowHeight() / 2; }
    void Press(QPoint p, Qt::KeyboardModifiers m = {}) {
        QTest::mousePress(W(), Qt::LeftButton, m, p);
        Pump();
    }
    void Move(QPoint p) {
        QTest::mouseMove(W(), p);
        Pump();
    }
    void Release(QPoint p, Qt::KeyboardModifiers m = {}) {
        QTest::mouseRelease(W(), Qt::LeftButton, m, p);
        Pump();
    }
    // Press, move in steps of at most 8 pixels, release.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers m = {}) {
        Press(from, m);
        QPoint at = from;
        while (at != to) {
            const int dx = std::clamp(to.x() - at.x(), -8, 8);
            const int dy = std::clamp(to.y() - at.y(), -8, 8);
            at += QPoint(dx, dy);
            Move(at);
        }
        Release(to, m);
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers m = {}) {
        QTest::keyClick(W(), key, m);
        Pump();
    }
    struct Seen {
        std::int32_t tick, length, key, velocity, channel;
        bool operator==(const Seen&) const = default;
    };
    friend std::ostream& operator<<(std::ostream& os, const Seen& s) {
        return os << "{" << s.tick << ", " << s.length << ", " << s.key << ", " << s.velocity << ", "
                  << s.channel << "}";
    }
    static std::vector<Seen> Notes(CStream* stream) {
        std::vector<Seen> out;
        for (std::int32_t i = 0; stream && i < stream->GetEventCount(); ++i) {
            CEvent e;
            stream->GetEventAbs(&e, i);
            if (e.GetKind() != CEvent::NOTE)
                continue;
            CXTime d;
            e.GetDurationTime(d, false);
            out.push_back({e.GetTick(), d.GetTick(), e.GetKey(), e.GetVelocity(), e.GetChannel()});
        }
        return out;
    }
    // Every note of every stream of the track.
    std::vector<Seen> TrackNotes(std::int32_t id) {
        std::vector<Seen> out;
        CTrack* track = doc_->GetTrackById(id);
        for (std::int32_t s = 0; track && s < track->GetStreamCount(); ++s)
            for (const Seen& n : Notes(track->GetStreamAt(s)))
                out.push_back(n);
        std::sort(out.begin(), out.end(), [](const Seen& a, const Seen& b) {
            return std::tie(a.tick, a.key) < std::tie(b.tick, b.key);
        });
        return out;
    }
    int UndoCount() { return doc_->GetUndoHistory()->GetCount(); }
    void Undo() { Key(Qt::Key_Z, Qt::ControlModifier); }
    void Redo() { Key(Qt::Key_Y, Qt::ControlModifier); }
    // The colour in the middle of where a note of that time, length and pitch is painted.
    COLORREF NoteColour(std::int32_t tick, std::int32_t length, int pitch) {
        return Pixel(grid_, POINT{X(tick) + std::max(1, X(tick + length) - X(tick)) / 2, Y(pitch)});
    }

    static constexpr COLORREF kColour = RGB(40, 160, 220);
    NttPorts ports_;
    IMidiOutPorts* before_ = nullptr;
    std::vector<std::int32_t> ids_;
    CStream* stream_ = nullptr;
    CPianoRollViewFrame* frame_ = nullptr;
    CPianoRollView* grid_ = nullptr;
    NttRuler* ruler_ = nullptr;
};

TEST_F(NoteToolsTest, DrawClickInsertsASnappedNoteAndTheNextTakesTheLastEdited) {
    ASSERT_NE(Open(1, {{2400, 240, 60}}, ID_PR_TOOL_DRAW), nullptr);
    RECT client{};
    ::GetClientRect(grid_->m_hWnd, &client);
    ASSERT_GT(client.right, X(2400 + 960)) << "the notes lie in view";
    EXPECT_EQ(grid_->GetNoteTool()->GetId(), CNoteTool::kDrawId) << "the toolbar command chose the pencil";
    EXPECT_TRUE(frame_->IsToolChecked(CPianoRollViewFrame::kToolDraw));
    // A click 10 pixels (60 ticks) after tick 480 on pitch 64: the note starts on the grid.
    const QPoint p(X(480) + 10, Y(64));
    Press(p);
    Release(p);
    EXPECT_EQ(Notes(stream_), (std::vector<Seen>{{480, 960, 64, 100, 0}, {2400, 240, 60, 100, 0}}));
    EXPECT_EQ(UndoCount(), 1);
    EXPECT_EQ(NoteColour(480, 960, 64), kColour) << "the new note is painted";
    Undo();
    EXPECT_EQ(Notes(stream_), (std::vector<Seen>{{2400, 240, 60, 100, 0}}));
    EXPECT_NE(NoteColour(480, 960, 64), kColour);
    Redo();
    EXPECT_EQ(Notes(stream_).size(), 2u);
    EXPECT_EQ(NoteColour(480, 960, 64), kColour);

    // Resizing the end of the note at 2400 (240 long) to 480 makes 480 the new notes' length.
    Drag(QPoint(X(2400 + 200), Y(60)), QPoint(X(2400 + 480), Y(60)));
    EXPECT_EQ(Notes(stream_).back(), (Seen{2400, 480, 60, 100, 0}));
    EXPECT_EQ(UndoCount(), 2) << "the live resize is one undo step";
    Press(QPoint(X(1440), Y(62)));
    Release(QPoint(X(1440), Y(62)));
    EXPECT_EQ(Notes(stream_)[1], (Seen{1440, 480, 62, 100, 0})) << "the last edited note's length";
    EXPECT_EQ(UndoCount(), 3);
}

TEST_F(NoteToolsTest, DrawRelativeSnappingKeepsTheOffsetFromTheGrid) {
    ASSERT_NE(Open(1, {{960 + 60, 240, 60}}, ID_PR_TOOL_DRAW), nullptr);
    ruler_->snapChoice = FALSE;  // relative snapping
    // Moving the note (60 ticks after a grid line) by its left third sets the offset 60.
    Drag(QPoint(X(960 + 60) + 10, Y(60)), QPoint(X(960 + 60) + 10 + 80, Y(60)));
    EXPECT_EQ(Notes(stream_), (std::vector<Seen>{{960 + 60 + 480, 240, 60, 100, 0}}))
        << "moved by whole grid steps, keeping its 60 ticks";
    // A new note lands 60 ticks after the grid line nearest the click.
    Press(QPoint(X(2880), Y(64)));
    Release(QPoint(X(2880), Y(64)));
    ASSERT_EQ(Notes(stream_).size(), 2u);
    EXPECT_EQ(Notes(stream_).back().tick, 2880 + 60);
}

// One gesture on a note 480 ticks (80 pixels) long at 480 on pitch 60: the result, one undo
// step, undone and redone.
TEST_F(NoteToolsTest, DrawDragsByZoneMoveResizeAndSnapMagnetically) {
    ASSERT_NE(Open(1, {{480, 480, 60}}, ID_PR_TOOL_DRAW), nullptr);
    const Seen original{480, 480, 60, 100, 0};
    struct Case {
        const char* what;
        int pressDx;  // from the note's left edge
        QPoint by;    // the drag
        Seen result;
    };
    const int row = grid_->RowHeight();
    const Case cases[] = {
        // Left third: time only; 48 pixels = 288 ticks lands 48 ticks from 720, inside the
        // 9-pixel magnet; 50 pixels (300 ticks) lands 60 ticks away, outside it.
        {"time, snapped", 20, QPoint(48, 0), {720, 480, 60, 100, 0}},
        {"time, beyond the magnet", 20, QPoint(50, 0), {780, 480, 60, 100, 0}},
        {"time only, pitch kept", 20, QPoint(48, -2 * row), {720, 480, 60, 100, 0}},
        // Middle third: pitch only.
        {"pitch", 40, QPoint(30, -2 * row), {480, 480, 62, 100, 0}},
        // End: the end follows the snapped pointer; the start stays.
        {"end", 70, QPoint(X(1200) - X(480) - 70 + 2, 0), {480, 720, 60, 100, 0}},
        // Start edge: the end stays where it was.
        {"start", 3, QPoint(-X(480) + X(240) - 3, 0), {240, 720, 60, 100, 0}},
        {"start towards the end", 3, QPoint(X(900) - X(480) - 3, 0), {900, 60, 60, 100, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint from(X(480) + c.pressDx, Y(60));
        Drag(from, from + c.by);
        EXPECT_EQ(Notes(stream_), (std::vector<Seen>{c.result}));
        EXPECT_EQ(UndoCount(), 1);
        EXPECT_EQ(NoteColour(c.result.tick, c.result.length, c.result.key), kColour);
        Undo();
        EXPECT_EQ(Notes(stream_), (std::vector<Seen>{original}));
        Redo();
        EXPECT_EQ(Notes(stream_), (std::vector<Seen>{c.result}));
        Undo();
        doc_->GetUndoHistory()->DropNewest();
        ASSERT_EQ(UndoCount(), 0);
        EXPECT_TRUE(ports_.Sounding().empty()) << "no audition left sounding";
    }
}

TEST_F(NoteToolsTest, DrawEndBeforeTheStartRestoresTheSavedLength) {
    ASSERT_NE(Open(1, {{480, 480, 60}}, ID_PR_TOOL_DRAW), nullptr);
    Press(QPoint(X(480) + 70, Y(60)));
    Move(QPoint(X(1200), Y(60)));
    Move(QPoint(X(480) + 2, Y(60)));  // 12 ticks after the start: the grid says 0
    EXPECT_EQ(Notes(stream_), (std::vector<Seen>{{480, 480, 60, 100, 0}})) << "the saved length";
    Move(QPoint(X(240), Y(60)));  // before the start: nothing changes
    EXPECT_EQ(Notes(stream_), (std::vector<Seen>{{480, 480, 60, 100, 0}}));
    Release(QPoint(X(240), Y(60)));
    EXPECT_EQ(Notes(stream_), (std::vector<Seen>{{480, 480, 60, 100, 0}}));
    EXPECT_EQ(UndoCount(), 0) << "an unchanged note makes no undo step";
    ruler_->snapOn = FALSE;
    Press(QPoint(X(480) + 70, Y(60)));
    Move(QPoint(X(240), Y(60)));
    Release(QPoint(X(240), Y(60)));
    EXPECT_EQ(Notes(stream_), (std::vector<Seen>{{480, 480, 60, 100, 0}}))
        << "without snapping a pointer before the start is ignored";
}

TEST_F(NoteToolsTest, DrawPitchDragSoundsEachPitch) {
    ASSERT_NE(Open(1, {{480, 480, 60}}, ID_PR_TOOL_DRAW), nullptr);
    CTrack* track = doc_->GetTrackById(ids_[0]);
    Press(QPoint(X(480) + 40, Y(60)));
    Move(QPoint(X(480) + 40, Y(61)));
    Move(QPoint(X(480) + 40, Y(62)));
    Move(QPoint(X(480) + 40, Y(61)));
    Release(QPoint(X(480) + 40, Y(61)));
    using S = NttPorts::Sent;
    EXPECT_EQ(ports_.sent, (std::vector<S>{{track, 60, 100}, {track, 60, 0}, {track, 61, 100},
                                          {track, 61, 0}, {track, 62, 100}, {track, 62, 0},
                                          {track, 61, 100}, {track, 61, 0}}))
        << "a note-off and a note-on per pitch, a note-off at the release";
    EXPECT_EQ(Notes(stream_), (std::vector<Seen>{{480, 480, 61, 100, 0}}));
}

TEST_F(NoteToolsTest, DrawDragThreshold) {
    ASSERT_NE(Open(1, {{480, 480, 60}}, ID_PR_TOOL_DRAW), nullptr);
    ruler_->snapAmount = 2;  // snapping on, a grid too fine to move anything
    struct Case {
        BOOL snap;
        QPoint by;
        std::int32_t tick;  // where the note ends up
    };
    for (const Case c : {Case{TRUE, QPoint(3, 3), 480}, Case{TRUE, QPoint(-3, -3), 480},
                         Case{TRUE, QPoint(4, 0), 504}, Case{TRUE, QPoint(0, 4), 480},
                         Case{FALSE, QPoint(1, 0), 486}}) {
        ruler_->snapOn = c.snap;
        const QPoint from(X(480) + 20, Y(60));
        Press(from);
        Move(from + c.by);
        Release(from + c.by);
        SCOPED_TRACE(testing::Message() << c.snap << " " << c.by.x() << "," << c.by.y());
        EXPECT_EQ(Notes(stream_).front().tick, c.tick);
        EXPECT_EQ(UndoCount(), c.tick == 480 && (c.by.x() <= 3 && c.by.y() <= 3) ? 0 : 1)
            << "a drag that started commits one step";
        while (UndoCount() > 0) {
            Undo();
            doc_->GetUndoHistory()->DropNewest();
        }
    }
}

TEST_F(NoteToolsTest, DrawCtrlCopiesDeleteDeletesEscCancelsAltErases) {
    ASSERT_NE(Open(1, {{480, 480, 60}}, ID_PR_TOOL_DRAW), nullptr);
    const QPoint on(X(480) + 20, Y(60));

    // Ctrl: the pressed note stays, a copy goes where it is dropped.
    Drag(on, on + QPoint(X(1440) - X(480), 0), Qt::ControlModifier);
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{480, 480, 60, 100, 0}, {1440, 480, 60, 100, 0}}));
    EXPECT_EQ(UndoCount(), 1);
    Undo();
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{480, 480, 60, 100, 0}}));
    doc_->GetUndoHistory()->DropNewest();

    // Delete during a move deletes the lifted note; the release then does nothing more.
    Press(on);
    Move(on + QPoint(40, 0));
    Key(Qt::Key_Delete);
    EXPECT_TRUE(TrackNotes(ids_[0]).empty());
    EXPECT_EQ(UndoCount(), 1);
    Release(on + QPoint(40, 0));
    EXPECT_EQ(UndoCount(), 1);
    Undo();
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{480, 480, 60, 100, 0}}));
    doc_->GetUndoHistory()->DropNewest();

    // Esc during a move, a resize and a new note leaves the project and the history alone.
    for (const QPoint at : {on, QPoint(X(480) + 70, Y(60)), QPoint(X(1920), Y(64))}) {
        Press(at);
        Move(at + QPoint(40, -grid_->RowHeight()));
        Key(Qt::Key_Escape);
        Release(at + QPoint(40, -grid_->RowHeight()));
        EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{480, 480, 60, 100, 0}}));
        EXPECT_EQ(UndoCount(), 0);
        EXPECT_EQ(::GetCapture(), nullptr);
        EXPECT_EQ(NoteColour(480, 480, 60), kColour) << "the note is painted where it was";
    }
    EXPECT_TRUE(ports_.Sounding().empty());

    // Alt turns the pencil into an eraser for one press.
    QTest::keyPress(W(), Qt::Key_Alt);
    Press(on, Qt::AltModifier);
    Release(on, Qt::AltModifier);
    QTest::keyRelease(W(), Qt::Key_Alt);
    Pump();
    EXPECT_TRUE(TrackNotes(ids_[0]).empty());
    EXPECT_EQ(UndoCount(), 1);
    Undo();
    EXPECT_EQ(TrackNotes(ids_[0]).size(), 1u);
    // Without Alt it draws again.
    Press(QPoint(X(1920), Y(64)));
    Release(QPoint(X(1920), Y(64)));
    EXPECT_EQ(TrackNotes(ids_[0]).size(), 2u);
}

// The track of a dragged note leaves the project before the release: the gesture still ends (no
// capture, no sprite, nothing sounding) and no edit is made.
TEST_F(NoteToolsTest, DrawReleaseAfterTheTrackWentEndsTheGesture) {
    ASSERT_NE(Open(1, {{480, 480, 60}}, ID_PR_TOOL_DRAW), nullptr);
    auto* draw = dynamic_cast<CNoteToolDraw*>(grid_->GetNoteTool());
    ASSERT_NE(draw, nullptr);
    CTrack* track = doc_->GetTrackById(ids_[0]);
    Press(QPoint(X(480) + 40, Y(60)));
    Move(QPoint(X(480) + 40, Y(62)));
    EXPECT_TRUE(draw->HasSprite());
    ASSERT_EQ(doc_->GetSeq()->RemoveTrack(track), S_OK);
    Release(QPoint(X(480) + 40, Y(62)));
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_FALSE(draw->HasSprite());
    EXPECT_TRUE(ports_.Sounding().empty());
    EXPECT_EQ(UndoCount(), 0);
    EXPECT_EQ(Notes(stream_), (std::vector<Seen>{{480, 480, 60, 100, 0}}));
    EXPECT_EQ(doc_->GetSeq()->AddTrack(track), S_OK);
}

TEST_F(NoteToolsTest, LineToolDrawsAsThePencil) {
    ASSERT_NE(Open(1, {}, ID_PR_TOOL_LINE), nullptr);
    EXPECT_EQ(grid_->GetNoteTool()->GetId(), CNoteTool::kLineId);
    Press(QPoint(X(960), Y(64)));
    Release(QPoint(X(960), Y(64)));
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{960, 960, 64, 100, 0}}));
    EXPECT_EQ(UndoCount(), 1);
}

}  // namespace

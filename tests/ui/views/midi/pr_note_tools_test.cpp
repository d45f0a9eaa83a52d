// The piano roll's note tools in the program: a project with notes, the window opened by the View
// menu, a tool chosen by its toolbar command and real mouse and key input on the note grid. Each
// gesture is checked on the project, the undo history (undone and redone) and the painted grid;
// auditions and scrubbing are read from the track output the tools send to.
#include "tests/ui/views/midi/pr_window_fixture.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "interfaces/midi_out_ports.h"
#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"
#include "platform/system/clock.h"
#include "platform/ui/input.h"
#include "platform/ui/toolbar.h"
#include "tests/support/fake_time_ruler.h"
#include "tests/support/track_output_recorder.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/views/midi/pr_state_stream.h"
#include "tests/ui/views/midi/pattern_files.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/drag_drop_edit.h"
#include "ui/commands/journal_factory.h"
#include "model/undo/undo_services.h"
#include "ui/commands/selection.h"
#include "ui/shell/clipboard_seq.h"
#include "interfaces/track_layouts.h"
#include "model/seq/track.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/views/midi/note_props_dlg.h"
#include "ui/views/midi/note_tool.h"
#include "ui/views/midi/note_tool_draw.h"
#include "ui/views/midi/note_tool_brush.h"
#include "ui/views/midi/note_tool_erase_scrub.h"
#include "ui/views/midi/note_tool_select.h"
#include "ui/commands/cmd_nudge.h"
#include "ui/commands/nudge_prop_page.h"
#include "ui/commands/nudge_settings.h"
#include "ui/framework/dialogs/single_prop_dlg.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/views/midi/pr_state.h"
#include "ui/views/midi/pr_keyboard.h"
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
    // The snap dialog as the user answers it: OK switches snapping on, Cancel changes nothing.
    BOOL RunSnapDialog(const POINT* at) override {
        ++snapDialogs;
        snapAt = at ? std::optional<POINT>(*at) : std::nullopt;
        if (confirmSnap)
            snapOn = TRUE;
        return confirmSnap ? TRUE : FALSE;
    }
    bool confirmSnap = true;
    std::optional<POINT> snapAt;  // where the last snap dialog was asked to open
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
            scrollTimes.push_back(::GetTickCount());
        }
        if (where)
            *where = next;
        return TRUE;
    }
    int scrolls = 0;
    std::vector<DWORD> scrollTimes;  // the platform clock at each scroll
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
        // The user's drop options: drops are not asked about each time.
        CAppRegKey key(u"DragDrop", 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(u"DropBehavior", 0);
        key.SetDWord(u"MeasureAlign", FALSE);
        key.SetDWord(u"AskEveryTime", FALSE);
        key.SetDWord(u"LinkedClipsWhenPossible", FALSE);
        ResetDragDropRun();
    }
    void TearDown() override {
        SetMidiOutPorts(before_);
        // A drop copies through the clipboard's project, made over this test's project.
        ClearClipboardSeq();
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

// Choosing another tool in the middle of a drag ends the drag without an edit.
TEST_F(NoteToolsTest, ChangingToolsDuringADragCancelsIt) {
    ASSERT_NE(Open(1, {{480, 480, 60}}, ID_PR_TOOL_DRAW), nullptr);
    Press(QPoint(X(480) + 40, Y(60)));
    Move(QPoint(X(480) + 40, Y(63)));
    Command(frame_, ID_PR_TOOL_SELECT);
    EXPECT_EQ(grid_->GetNoteTool()->GetId(), CNoteTool::kSelectId);
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_TRUE(ports_.Sounding().empty());
    Release(QPoint(X(480) + 40, Y(63)));
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{480, 480, 60, 100, 0}}));
    EXPECT_EQ(UndoCount(), 0);
    EXPECT_EQ(NoteColour(480, 480, 60), kColour);
}

TEST_F(NoteToolsTest, DrawPitchDragSoundsEachPitch) {
    ASSERT_NE(Open(1, {{480, 480, 60}}, ID_PR_TOOL_DRAW), nullptr);
    CTrack* track = doc_->GetTrackById(ids_[0]);
    // Hovering tells the zone: the left third moves in time, the middle third in pitch.
    Move(QPoint(X(480) + 20, Y(60)));
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_SIZEWE)));
    Move(QPoint(X(480) + 40, Y(60)));
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_SIZENS)));
    EXPECT_TRUE(ports_.sent.empty()) << "hovering sounds nothing";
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

TEST_F(NoteToolsTest, LineToolDrawsAsThePencilIntoANewStreamWhereNoneIs) {
    ASSERT_NE(Open(2, {}, ID_PR_TOOL_LINE), nullptr);
    EXPECT_EQ(grid_->GetNoteTool()->GetId(), CNoteTool::kLineId);
    // Hovering shows the time and the note under the cursor before any press.
    Move(QPoint(X(960), Y(64)));
    EXPECT_EQ(grid_->GetPositionText(), CString(u"1:02:000\nE4"));
    // The time follows the project's meters: in 3/4 the fourth beat opens measure 2.
    CMeterEntry waltz;
    waltz.beats = 3;
    ASSERT_NE(doc_->GetSeq()->GetMeterMap()->Reset(waltz), 0);
    Move(QPoint(X(2880), Y(64)));
    EXPECT_EQ(grid_->GetPositionText(), CString(u"2:01:000\nE4"));
    ASSERT_NE(doc_->GetSeq()->GetMeterMap()->Reset(CMeterEntry{}), 0);
    Move(QPoint(X(960), Y(64)));
    Press(QPoint(X(960), Y(64)));
    Release(QPoint(X(960), Y(64)));
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{960, 960, 64, 100, 0}}));
    EXPECT_EQ(UndoCount(), 1);
    // The second track has no stream: the note goes into a new one.
    CTrack* second = doc_->GetTrackById(ids_[1]);
    ASSERT_EQ(second->GetStreamCount(), 0);
    frame_->SetCurrentTrack(ids_[1]);
    Press(QPoint(X(1920), Y(62)));
    Release(QPoint(X(1920), Y(62)));
    EXPECT_EQ(TrackNotes(ids_[1]), (std::vector<Seen>{{1920, 960, 62, 100, 0}}));
    EXPECT_EQ(UndoCount(), 2);
    EXPECT_EQ(NoteColour(1920, 960, 62), frame_->GetOwnTrackColor(ids_[1]));
    Undo();
    EXPECT_TRUE(TrackNotes(ids_[1]).empty());
    EXPECT_EQ(TrackNotes(ids_[0]).size(), 1u);
}

// The keys of the selected notes of the stream, in stream order.
std::vector<int> NttSelectedKeys(CQuorvaneDoc* doc, CStream* stream) {
    std::vector<int> out;
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc->GetSelection());
    for (std::int32_t i = 0; selection && stream && i < stream->GetEventCount(); ++i)
        if (selection->IsEventSelectedIgnoringRange(stream, i))
            out.push_back(stream->ReadEvent(i)->GetKey());
    return out;
}

TEST_F(NoteToolsTest, SelectClicksReplaceAddAndDeselect) {
    ASSERT_NE(Open(1, {{480, 240, 60}, {1440, 240, 62}, {2400, 240, 64}}, ID_PR_TOOL_SELECT), nullptr);
    EXPECT_EQ(grid_->GetNoteTool()->GetId(), CNoteTool::kSelectId);
    auto click = [&](std::int32_t tick, int key, Qt::KeyboardModifiers m = {}) {
        const QPoint p(X(tick) + 20, Y(key));
        Press(p, m);
        Release(p, m);
    };
    click(480, 60);
    EXPECT_EQ(NttSelectedKeys(doc_, stream_), (std::vector<int>{60}));
    click(1440, 62);
    EXPECT_EQ(NttSelectedKeys(doc_, stream_), (std::vector<int>{62})) << "a click replaces";
    click(480, 60, Qt::ShiftModifier);
    click(2400, 64, Qt::ControlModifier);
    EXPECT_EQ(NttSelectedKeys(doc_, stream_), (std::vector<int>{60, 62, 64})) << "Shift and Ctrl add";
    click(1440, 62, Qt::ControlModifier);
    EXPECT_EQ(NttSelectedKeys(doc_, stream_), (std::vector<int>{60, 64})) << "Ctrl on a selected note";
    // The selection is painted: dots over a selected note, none over the other.
    const RECT inner{X(480) + 4, grid_->PitchToY(60) + 4, X(720) - 4,
                     grid_->PitchToY(60) + grid_->RowHeight() - 4};
    int coloured = 0, all = 0;
    ::InvalidateRect(grid_->m_hWnd, nullptr, TRUE);
    ::UpdateWindow(grid_->m_hWnd);
    HDC dc = ::GetDC(grid_->m_hWnd);
    for (int y = inner.top; y < inner.bottom; ++y)
        for (int x = inner.left; x < inner.right; ++x, ++all)
            coloured += ::GetPixel(dc, x, y) == kColour ? 1 : 0;
    ::ReleaseDC(grid_->m_hWnd, dc);
    EXPECT_GT(coloured, 0);
    EXPECT_LT(coloured, all) << "the shade covers part of a selected note";
    EXPECT_EQ(NoteColour(1440, 240, 62), kColour);
    // A click on empty space empties the selection; nothing was edited.
    click(3000, 70);
    EXPECT_TRUE(NttSelectedKeys(doc_, stream_).empty());
    EXPECT_EQ(UndoCount(), 0);
}

TEST_F(NoteToolsTest, SelectBandsTakeTheNotesInside) {
    ASSERT_NE(Open(1, {{480, 240, 60}, {1440, 240, 62}, {1800, 960, 61}, {2400, 240, 70}},
                   ID_PR_TOOL_SELECT),
              nullptr);
    // From before 480 on pitch 63 down to 2160 on pitch 59: 60 and 62 inside; 61 reaches past
    // the right edge; 70 lies above.
    const QPoint a(X(400), Y(63)), b(X(2160), Y(59));
    Drag(a, b);
    EXPECT_EQ(NttSelectedKeys(doc_, stream_), (std::vector<int>{60, 62}));
    Drag(QPoint(X(1400), Y(63)), QPoint(X(1700), Y(62)), Qt::ControlModifier);
    EXPECT_EQ(NttSelectedKeys(doc_, stream_), (std::vector<int>{60})) << "Ctrl flips the band's notes";
    // Delete during a band only ends it.
    Press(a);
    Move(a + QPoint(40, 40));
    Key(Qt::Key_Delete);
    Release(b);
    EXPECT_EQ(TrackNotes(ids_[0]).size(), 4u);
    EXPECT_EQ(UndoCount(), 0);
    EXPECT_TRUE(NttSelectedKeys(doc_, stream_).empty()) << "emptied at the press, nothing selected";
    // Drum style: notes starting inside are taken even when they reach past the right edge.
    grid_->SetDrumStyle(true);
    Drag(a, b);
    EXPECT_EQ(NttSelectedKeys(doc_, stream_), (std::vector<int>{60, 62, 61}));
    EXPECT_EQ(UndoCount(), 0);
}

TEST_F(NoteToolsTest, SelectDragMovesBySnappedOffsets) {
    struct Case {
        const char* what;
        BOOL absolute;
        int dx;            // pixels
        std::int32_t tick; // where the note at 580 lands
    };
    ASSERT_NE(Open(1, {{580, 240, 60}, {2400, 240, 64}}, ID_PR_TOOL_SELECT), nullptr);
    ruler_->snapAmount = 480;
    // Grid 480; the note starts 100 ticks after the line at 480.
    const Case cases[] = {
        {"relative: whole grid steps", FALSE, 1000 / 6, 580 + 960},
        {"absolute: the start on a line", TRUE, 1000 / 6, 1440},
        {"never before tick 0", TRUE, -X(1200), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ruler_->snapChoice = c.absolute;
        doc_->GetSelection()->SelectNone();
        const QPoint from(X(580) + 20, Y(60));
        Drag(from, from + QPoint(c.dx, -grid_->RowHeight()));
        std::vector<Seen> expected{{c.tick, 240, 61, 100, 0}, {2400, 240, 64, 100, 0}};
        EXPECT_EQ(TrackNotes(ids_[0]), expected);
        EXPECT_EQ(UndoCount(), 1);
        EXPECT_EQ(NoteColour(c.tick, 240, 61), kColour);
        Undo();
        EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{580, 240, 60, 100, 0}, {2400, 240, 64, 100, 0}}));
        Redo();
        EXPECT_EQ(TrackNotes(ids_[0]), expected);
        Undo();
        doc_->GetUndoHistory()->DropNewest();
    }
}

TEST_F(NoteToolsTest, SelectCtrlAtReleaseCopiesDeleteDeletesEscCancels) {
    ASSERT_NE(Open(1, {{480, 240, 60}, {2400, 240, 64}}, ID_PR_TOOL_SELECT), nullptr);
    const QPoint from(X(480) + 20, Y(60));
    // Ctrl pressed during the drag, held at the release: a copy; the pressed note stays.
    Press(from);
    Move(from + QPoint(40, 0));
    QTest::keyPress(W(), Qt::Key_Control);
    Move(from + QPoint(X(960) - X(480), 0));
    Release(from + QPoint(X(960) - X(480), 0), Qt::ControlModifier);
    QTest::keyRelease(W(), Qt::Key_Control);
    Pump();
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{480, 240, 60, 100, 0}, {960, 240, 60, 100, 0},
                                                      {2400, 240, 64, 100, 0}}));
    EXPECT_EQ(UndoCount(), 1);
    Undo();
    doc_->GetUndoHistory()->DropNewest();
    // Esc during a drag: nothing changes.
    Press(from);
    Move(from + QPoint(80, 0));
    Key(Qt::Key_Escape);
    Release(from + QPoint(80, 0));
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{480, 240, 60, 100, 0}, {2400, 240, 64, 100, 0}}));
    EXPECT_EQ(UndoCount(), 0);
    EXPECT_EQ(::GetCapture(), nullptr);
    // Delete during a drag deletes the selection.
    Press(from);
    Move(from + QPoint(80, 0));
    Key(Qt::Key_Delete);
    Release(from + QPoint(80, 0));
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{2400, 240, 64, 100, 0}}));
    EXPECT_EQ(UndoCount(), 1);
    Undo();
    EXPECT_EQ(TrackNotes(ids_[0]).size(), 2u);
}

TEST_F(NoteToolsTest, SelectShiftKeepsTimeOrPitchByThePartPressed) {
    ASSERT_NE(Open(1, {{480, 480, 60}}, ID_PR_TOOL_SELECT), nullptr);
    ruler_->snapAmount = 480;
    struct Case {
        int pressDx;
        Seen result;
    };
    // Left third: time only; middle third: pitch only; last third: both.
    for (const Case c : {Case{20, {960, 480, 60, 100, 0}}, Case{40, {480, 480, 62, 100, 0}},
                         Case{70, {960, 480, 62, 100, 0}}}) {
        const QPoint from(X(480) + c.pressDx, Y(60));
        QTest::keyPress(W(), Qt::Key_Shift);
        Drag(from, from + QPoint(X(960) - X(480), -2 * grid_->RowHeight()), Qt::ShiftModifier);
        QTest::keyRelease(W(), Qt::Key_Shift);
        Pump();
        EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{c.result})) << c.pressDx;
        Undo();
        doc_->GetUndoHistory()->DropNewest();
    }
}

TEST_F(NoteToolsTest, SelectZoomModeBandClickAndAxisCycle) {
    ASSERT_NE(Open(1, {{480, 240, 60}}, ID_PR_TOOL_SELECT), nullptr);
    frame_->SetVerticalZoom(0, 8, FALSE);
    Command(frame_, ID_PR_ZOOM_TOOL);
    ASSERT_TRUE(grid_->IsZoomMode());
    // A band from tick 960 to 1920 over pitches 66..61 zooms time to it and the rows to it.
    const int stepBefore = frame_->GetVerticalZoom(0);
    Drag(QPoint(X(960), Y(66)), QPoint(X(1920), Y(61)));
    RECT client{};
    ::GetClientRect(grid_->m_hWnd, &client);
    EXPECT_NEAR(ruler_->zoom, client.right * 960.0f / 960.0f, 1.0f) << "one quarter across the pane";
    EXPECT_EQ(ruler_->origin, std::int64_t{960} << 16);
    EXPECT_LT(frame_->GetVerticalZoom(0), stepBefore) << "six rows fill the pane: taller rows";
    EXPECT_EQ(doc_->GetSeq()->GetNowTicks() >> 16, 1440) << "the now time in the band's middle";
    EXPECT_FALSE(frame_->IsZoomToolOn()) << "the zoom tool is used once";
    EXPECT_TRUE(TrackNotes(ids_[0]).size() == 1 && UndoCount() == 0);

    // A click zooms one step in on both axes; with Alt one step out.
    frame_->SetVerticalZoom(0, 8, FALSE);
    Command(frame_, ID_PR_ZOOM_TOOL);
    const int step = frame_->GetVerticalZoom(0);
    Press(QPoint(100, 100));
    Release(QPoint(100, 100));
    EXPECT_LT(frame_->GetVerticalZoom(0), step) << "taller rows";
    auto offered = [&](UINT id) {
        return std::count(ruler_->offered.begin(), ruler_->offered.end(), id);
    };
    EXPECT_EQ(offered(ID_PR_TIME_ZOOM_IN), 1) << "the ruler zooms time in";
    const int inStep = frame_->GetVerticalZoom(0);
    Command(frame_, ID_PR_ZOOM_TOOL);
    QTest::keyPress(W(), Qt::Key_Alt);
    Press(QPoint(100, 100), Qt::AltModifier);
    Release(QPoint(100, 100), Qt::AltModifier);
    QTest::keyRelease(W(), Qt::Key_Alt);
    Pump();
    EXPECT_GT(frame_->GetVerticalZoom(0), inStep) << "Alt: smaller rows";
    EXPECT_EQ(offered(ID_PR_TIME_ZOOM_OUT), 1) << "Alt: the ruler zooms time out";

    // A right click while the band is drawn cycles the axis 0 -> 1 -> 2 -> 0.
    Command(frame_, ID_PR_ZOOM_TOOL);
    Press(QPoint(50, 50));
    Move(QPoint(120, 120));
    for (int axis : {1, 2, 0}) {
        QTest::mousePress(W(), Qt::RightButton, {}, QPoint(120, 120));
        QTest::mouseRelease(W(), Qt::RightButton, {}, QPoint(120, 120));
        Pump();
        EXPECT_EQ(grid_->GetZoomAxis(), axis);
    }
    Key(Qt::Key_Escape);
    Release(QPoint(120, 120));
}

TEST_F(NoteToolsTest, EraseClickAndSweep) {
    ASSERT_NE(Open(1, {{480, 240, 60}, {960, 240, 60}, {1440, 240, 60}, {1440, 240, 64}}, ID_PR_TOOL_ERASE),
              nullptr);
    EXPECT_EQ(grid_->GetNoteTool()->GetId(), CNoteTool::kEraseId);
    Press(QPoint(X(1440) + 20, Y(64)));
    Release(QPoint(X(1440) + 20, Y(64)));
    EXPECT_EQ(TrackNotes(ids_[0]).size(), 3u);
    EXPECT_EQ(UndoCount(), 1);
    EXPECT_NE(NoteColour(1440, 240, 64), kColour);
    // A sweep along pitch 60 erases each note it passes, each one undo step.
    Drag(QPoint(X(400), Y(60)), QPoint(X(1600), Y(60)));
    EXPECT_TRUE(TrackNotes(ids_[0]).empty());
    EXPECT_EQ(UndoCount(), 4);
    Undo();
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{1440, 240, 60, 100, 0}}));
}

TEST_F(NoteToolsTest, ScrubSoundsTheNotesUnderTheLine) {
    // A 1-tick note sounds over 7 ticks.
    ASSERT_NE(Open(1, {{480, 480, 60}, {1440, 1, 62}}, ID_PR_TOOL_SCRUB), nullptr);
    EXPECT_EQ(grid_->GetNoteTool()->GetId(), CNoteTool::kScrubId);
    CTrack* track = doc_->GetTrackById(ids_[0]);
    using S = NttPorts::Sent;
    const int y = Y(67);
    const COLORREF under = Pixel(grid_, POINT{X(600), y});
    Press(QPoint(X(600), y));
    EXPECT_EQ(ports_.sent, (std::vector<S>{{track, 60, 100}})) << "a press inside a note starts it";
    // The line is drawn inverted, without repainting the grid.
    HDC dc = ::GetDC(grid_->m_hWnd);
    const COLORREF line = ::GetPixel(dc, X(600), y);
    ::ReleaseDC(grid_->m_hWnd, dc);
    EXPECT_EQ(line, ~under & 0xFFFFFFu);
    Move(QPoint(X(1000), y));
    Move(QPoint(X(600), y));
    Move(QPoint(X(1000), y));
    Move(QPoint(X(1440), y));      // tick 1440: inside the 1-tick note's 7 ticks
    Move(QPoint(X(1440) + 2, y));  // tick 1452: past them
    Release(QPoint(X(1440) + 2, y));
    EXPECT_EQ(ports_.sent, (std::vector<S>{{track, 60, 100}, {track, 60, 0}, {track, 60, 100},
                                          {track, 60, 0}, {track, 62, 100}, {track, 62, 0}}));
    EXPECT_TRUE(ports_.Sounding().empty());
    EXPECT_EQ(UndoCount(), 0);
    EXPECT_EQ(::GetCapture(), nullptr);
}

// Notes the scrub started stop when the line leaves them even where the scan would no longer see
// them: scrolled so that the note ends past the scanned window, or on a track gone meanwhile.
TEST_F(NoteToolsTest, ScrubStopsEveryNoteItStarted) {
    ASSERT_NE(Open(2, {}, ID_PR_TOOL_SCRUB), nullptr);
    RECT client{};
    ::GetClientRect(grid_->m_hWnd, &client);
    const std::int32_t origin = 9600;
    const std::int32_t width = grid_->PixelsToTicks(client.right);
    const std::int32_t reach = width + grid_->GetScanBackTicks();
    // Ends 500 ticks before the scanned window's end at the origin: heard; after a scroll of a
    // quarter to the left it ends 460 ticks past it.
    CStream* a = AddNotes(ids_[0], {{origin + 480, reach - 480 - 500, 60}}, kColour);
    CStream* b = AddNotes(ids_[1], {{origin + 480, 960, 64}}, kColour);
    ASSERT_TRUE(a && b);
    ruler_->origin = std::int64_t{origin} << 16;
    Pump();
    CTrack* second = doc_->GetTrackById(ids_[1]);
    Press(QPoint(X(origin + 600), Y(66)));
    EXPECT_EQ(ports_.Sounding(), (std::vector<int>{60, 64}));
    // The second track leaves the project; the line moves past the left edge and scrolls.
    ASSERT_EQ(doc_->GetSeq()->RemoveTrack(second), S_OK);
    // Held still 20 pixels left of the pane it scrolls a quarter note a step, again and again
    // (a mouse move posted after each 100 ms the button stays down), until it can go no further.
    Move(QPoint(-20, Y(66)));
    EXPECT_EQ(ruler_->origin, 0);
    EXPECT_EQ(ruler_->scrolls, origin / 960);
    EXPECT_TRUE(ports_.Sounding().empty()) << "both notes stopped as the line left them";
    Release(QPoint(-20, Y(66)));
    EXPECT_TRUE(ports_.Sounding().empty());
    EXPECT_EQ(doc_->GetSeq()->AddTrack(second), S_OK);
}

// Held 20 pixels left of the grid, a tool scrolls a quarter note each 100 ms of the platform
// clock while the button stays down: the repeats' moves come 100 ms apart on the clock, whatever
// the loop's own pace, and they stop at the project's start.
TEST_F(NoteToolsTest, AHoldLeftOfTheGridScrollsAStepEveryHundredMillisecondsOfTheClock) {
    ASSERT_NE(Open(1, {}, ID_PR_TOOL_SCRUB), nullptr);
    const std::int32_t origin = 960 * 5;
    ruler_->origin = std::int64_t{origin} << 16;
    Pump();
    // Time goes on by 10 ms each time the window layer lets Qt run.
    platform::ManualClock clock(1000);
    QTimer stepper;
    QObject::connect(&stepper, &QTimer::timeout, [&clock] { clock.advance(10); });
    stepper.start(0);
    Press(QPoint(X(origin + 600), Y(66)));
    ASSERT_EQ(ruler_->scrolls, 0);
    ruler_->scrollTimes.clear();
    {
        const QPoint at(-20, Y(66));
        QMouseEvent e(QEvent::MouseMove, QPointF(at), W()->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(W(), &e);
    }
    for (int i = 0; i < 2000 && ruler_->origin > 0; ++i) {
        QCoreApplication::processEvents();
        MSG msg{};
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    stepper.stop();
    // Scrolled to the project's start, a step each time 100 ms of the clock have passed since
    // the one before (the clock moves in steps of 10 ms, and the loop may take a few turns more
    // to see it). Every time pane of the grid's column asks this test ruler, which moves on each
    // ask, so one step can count more than one scroll; the steps are told apart by the clock.
    EXPECT_EQ(ruler_->origin, 0);
    EXPECT_EQ(ruler_->scrolls, origin / 960);
    std::vector<DWORD> steps = ruler_->scrollTimes;
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    ASSERT_GE(steps.size(), 2u);
    for (std::size_t i = 1; i < steps.size(); ++i) {
        EXPECT_GE(steps[i] - steps[i - 1], 100u) << i;
        EXPECT_LT(steps[i] - steps[i - 1], 200u) << i;
    }
    Release(QPoint(-20, Y(66)));
}

// Holding the button on a note for 300 ms (the platform clock, stepped by hand) turns the press
// into a drag: the ghost outline is inverted over the selection; releasing in place edits nothing.
TEST_F(NoteToolsTest, SelectHoldTurnsThePressIntoADragWithItsGhost) {
    platform::ManualClock clock(1000);
    ASSERT_NE(Open(1, {{480, 480, 60}}, ID_PR_TOOL_SELECT), nullptr);
    auto* arrow = dynamic_cast<CNoteToolSelect*>(grid_->GetNoteTool());
    ASSERT_NE(arrow, nullptr);
    RECT r{};
    ASSERT_TRUE(grid_->GetNoteRect(stream_, 0, &r));
    const POINT edge{(r.left + r.right) / 2, r.top};
    auto onScreen = [&](POINT p) {
        HDC dc = ::GetDC(grid_->m_hWnd);
        const COLORREF c = ::GetPixel(dc, p.x, p.y);
        ::ReleaseDC(grid_->m_hWnd, dc);
        return c;
    };
    const QPoint at(X(480) + 20, Y(60));
    Press(at);  // selects the note: shaded from now on
    const COLORREF before = onScreen(edge);
    clock.advance(299);
    Pump();
    EXPECT_EQ(arrow->GetState(), CNoteToolSelect::kPending);
    EXPECT_EQ(onScreen(edge), before);
    clock.advance(1);
    Pump();
    EXPECT_EQ(arrow->GetState(), CNoteToolSelect::kDragging);
    EXPECT_EQ(onScreen(edge), ~before & 0xFFFFFFu) << "the ghost's top edge";
    Release(at);
    EXPECT_EQ(arrow->GetState(), CNoteToolSelect::kIdle);
    EXPECT_EQ(onScreen(edge), before) << "the ghost is taken away";
    EXPECT_EQ(UndoCount(), 0);
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{480, 480, 60, 100, 0}}));
}

// A grid showing velocities (as the drum grid does) gives the velocity bar as its own zone: a
// drag there changes the velocity live, two rows' height adding 127, limited to 1..127, and the
// release commits one step; with Shift on a selected note every selected note is scaled.
TEST_F(NoteToolsTest, DrawVelocityDragInAGridShowingVelocities) {
    ASSERT_NE(Open(1, {{480, 480, 60, 64}, {1440, 480, 62, 40}}, ID_PR_TOOL_DRAW), nullptr);
    grid_->SetShowVelocities(true);
    Pump();
    const int h2 = grid_->RowsToPixels(2);
    const int bottom = grid_->PitchToY(60) + grid_->RowHeight() - 2;
    const QPoint bar(X(480) + 40, bottom - 1);
    ASSERT_EQ(grid_->HitTestNote(bar.x(), bar.y(), nullptr, nullptr, nullptr), 5);
    EXPECT_EQ(Pixel(grid_, POINT{bar.x(), bar.y()}), ::GetSysColor(COLOR_BTNSHADOW)) << "the bar is painted";
    struct Case {
        int dy;  // upward
        int velocity;
    };
    for (const Case c : {Case{h2 / 4, 64 + static_cast<int>(h2 / 4 * 127.0 / h2)}, Case{h2, 127},
                         Case{-h2, 1}}) {
        Press(bar);
        Move(bar - QPoint(0, c.dy));
        EXPECT_EQ(Notes(stream_).front().velocity, c.velocity) << "live, " << c.dy;
        Release(bar - QPoint(0, c.dy));
        EXPECT_EQ(Notes(stream_).front(), (Seen{480, 480, 60, c.velocity, 0}));
        EXPECT_EQ(UndoCount(), 1);
        Undo();
        EXPECT_EQ(Notes(stream_).front().velocity, 64);
        doc_->GetUndoHistory()->DropNewest();
    }
    // Esc puts the live change back.
    Press(bar);
    Move(bar - QPoint(0, h2));
    Key(Qt::Key_Escape);
    Release(bar - QPoint(0, h2));
    EXPECT_EQ(Notes(stream_).front().velocity, 64);
    EXPECT_EQ(UndoCount(), 0);

    // Both notes selected; with Shift the other note is scaled by the same factor, in one step.
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
    ASSERT_NE(selection, nullptr);
    selection->SelectEvent(stream_, 0);
    selection->SelectEvent(stream_, 1);
    const int up = static_cast<int>(std::ceil(32.0 * h2 / 127.0));
    QTest::keyPress(W(), Qt::Key_Shift);
    Press(bar, Qt::ShiftModifier);
    Move(bar - QPoint(0, up));
    Release(bar - QPoint(0, up), Qt::ShiftModifier);
    QTest::keyRelease(W(), Qt::Key_Shift);
    Pump();
    const int v = 64 + static_cast<int>(up * 127.0 / h2);
    ASSERT_GT(v, 90);
    EXPECT_EQ(Notes(stream_)[0].velocity, v);
    EXPECT_NEAR(Notes(stream_)[1].velocity, 40.0 * v / 64.0, 1.0);
    EXPECT_EQ(UndoCount(), 1);
    Undo();
    EXPECT_EQ(Notes(stream_)[0].velocity, 64);
    EXPECT_EQ(Notes(stream_)[1].velocity, 40);
    doc_->GetUndoHistory()->DropNewest();

    // In erase mode a sweep passes over velocity bars and erases where it touches the rest.
    frame_->SetEraseMode(TRUE);
    Command(frame_, ID_PR_TOOL_DRAW);
    ASSERT_TRUE(dynamic_cast<CNoteToolDraw*>(grid_->GetNoteTool())->IsEraseMode());
    const int barY = grid_->PitchToY(62) + grid_->RowHeight() - 3;
    ASSERT_EQ(grid_->HitTestNote(X(1440) + 40, barY, nullptr, nullptr, nullptr), 5);
    Drag(QPoint(X(1200), barY), QPoint(X(2100), barY));
    EXPECT_EQ(TrackNotes(ids_[0]).size(), 2u) << "the bar is passed over";
    const int upperY = grid_->PitchToY(62) + 2;
    Drag(QPoint(X(1200), upperY), QPoint(X(2100), upperY));
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{480, 480, 60, 64, 0}}));
    EXPECT_EQ(UndoCount(), 1);
}

// A listed track that left the project without the window hearing of it yet: the arrow's walks
// pass over it, so the tracks after it still take a band and a drag, and every gesture ends.
TEST_F(NoteToolsTest, SelectPassesOverAListedTrackThatIsGone) {
    ASSERT_NE(Open(2, {}, ID_PR_TOOL_SELECT), nullptr);
    CStream* b = AddNotes(ids_[1], {{480, 240, 60}}, kColour);
    ASSERT_NE(b, nullptr);
    frame_->SetCurrentTrack(ids_[1]);
    Pump();
    CTrack* gone = doc_->GetTrackById(ids_[0]);
    ASSERT_EQ(frame_->GetTrackList().front(), ids_[0]);
    ASSERT_EQ(doc_->GetSeq()->RemoveTrack(gone), S_OK);
    Drag(QPoint(X(400), Y(62)), QPoint(X(960), Y(59)));
    EXPECT_EQ(NttSelectedKeys(doc_, b), (std::vector<int>{60}));
    EXPECT_EQ(::GetCapture(), nullptr);
    const QPoint from(X(480) + 20, Y(60));
    Drag(from, from + QPoint(X(960) - X(480), 0));
    EXPECT_EQ(TrackNotes(ids_[1]), (std::vector<Seen>{{960, 240, 60, 100, 0}}));
    EXPECT_EQ(UndoCount(), 1);
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_EQ(doc_->GetSeq()->AddTrack(gone), S_OK);
}

// ---------------------------------------------------------------- pattern brush

class PatternBrushTest : public NoteToolsTest {
protected:
    // The piano roll on one empty track with the brush chosen by its toolbar command, painting
    // the "Beat" pattern of a style file: 960 ticks with notes at 0, 240, 480 and 720.
    void OpenWithBeat() {
        folder_.Write("Style.mid", MakeSmf({{0, "Beat"}, {960, "Fill"}, {1920, "End"}},
                                           {{0, 60, 100, 80},
                                            {240, 62, 100, 81},
                                            {480, 64, 100, 82},
                                            {720, 65, 100, 83},
                                            {960, 67, 100, 84}}));
        ASSERT_NE(Open(1, {}, ID_PR_TOOL_SELECT), nullptr);
        CStyle* style = nullptr;
        GetPatternLibrary().EnsureScanned();
        ASSERT_EQ(GetPatternLibrary().FindStyleByName(u"Style", &style), S_OK);
        ASSERT_TRUE(style->EnsureLoaded());
        CPattern* beat = nullptr;
        ASSERT_EQ(style->FindPatternByName(u"Beat", &beat), S_OK);
        ASSERT_TRUE(beat->LoadNotes());
        frame_->SetCurrentPattern(*beat);
        frame_->SetBuiltInPattern(FALSE);
        ZoomOut();
        Command(frame_, ID_PR_TOOL_PATTERN);
        ASSERT_NE(Brush(), nullptr);
    }
    // 40 pixels a quarter note, so that every stroke stays inside the pane.
    void ZoomOut() {
        ruler_->zoom = 40.0f;
        Pump();
    }
    CPatternBrushTool* Brush() { return dynamic_cast<CPatternBrushTool*>(grid_->GetNoteTool()); }
    std::size_t Painted() {
        CStream* s = Brush() ? Brush()->GetPaintedStream() : nullptr;
        return s ? static_cast<std::size_t>(s->GetEventCount()) : 0;
    }
    // Moves to the tick in steps of at most 8 pixels.
    void MoveTo(QPoint& at, QPoint to) {
        while (at != to) {
            at += QPoint(std::clamp(to.x() - at.x(), -8, 8), std::clamp(to.y() - at.y(), -8, 8));
            Move(at);
        }
    }
    static std::vector<std::int32_t> Ticks(const std::vector<Seen>& notes) {
        std::vector<std::int32_t> t;
        for (const Seen& n : notes)
            t.push_back(n.tick);
        return t;
    }
    PatternFolder folder_;
};

TEST_F(PatternBrushTest, AStrokeLaysPatternCopiesTakesThemBackAndIsOneUndoStep) {
    OpenWithBeat();
    QPoint at(X(960) + 2, Y(60));
    Press(at);
    MoveTo(at, QPoint(X(2880), Y(60)));
    EXPECT_EQ(Painted(), 8u) << "two copies of the pattern, the note at the mouse not yet";
    MoveTo(at, QPoint(X(1920), Y(60)));
    EXPECT_EQ(Painted(), 4u);
    MoveTo(at, QPoint(X(900), Y(60)));
    EXPECT_EQ(Brush()->GetPaintedStream(), nullptr) << "left of the start the stroke is gone";
    EXPECT_TRUE(TrackNotes(ids_[0]).empty());
    MoveTo(at, QPoint(X(960 + 960) + 1, Y(60)));
    Release(at);
    EXPECT_EQ(UndoCount(), 1);
    const auto painted = TrackNotes(ids_[0]);
    EXPECT_EQ(Ticks(painted), (std::vector<std::int32_t>{960, 1200, 1440, 1680, 1920}));
    // The pattern's pitches follow the mouse (the second brush option is off), its velocities
    // give way to the brush value.
    for (const Seen& n : painted) {
        EXPECT_EQ(n.key, 60);
        EXPECT_EQ(n.velocity, frame_->GetBrushValue());
    }
    EXPECT_TRUE(ports_.Sounding().empty()) << "release silences the last note";
    Undo();
    EXPECT_TRUE(TrackNotes(ids_[0]).empty());
    Redo();
    EXPECT_EQ(TrackNotes(ids_[0]).size(), 5u);

    // Esc ends a stroke leaving nothing.
    at = QPoint(X(3840) + 2, Y(60));
    Press(at);
    MoveTo(at, QPoint(X(4800), Y(60)));
    EXPECT_EQ(Painted(), 4u);
    Key(Qt::Key_Escape);
    Release(at);
    EXPECT_EQ(TrackNotes(ids_[0]).size(), 5u);
    EXPECT_EQ(UndoCount(), 1);
}

TEST_F(PatternBrushTest, AStrokeOverAClipAddsOnlyTheNotesItLacks) {
    OpenWithBeat();
    auto stroke = [&](std::int32_t from, std::int32_t to) {
        QPoint at(X(from) + 2, Y(60));
        Press(at);
        MoveTo(at, QPoint(X(to) + 1, Y(60)));
        Release(at);
    };
    CTrack* track = doc_->GetTrackById(ids_[0]);
    const std::int32_t streams = track->GetStreamCount();
    stroke(960, 1920);
    ASSERT_EQ(track->GetStreamCount(), streams + 1) << "into empty space: a clip of its own";
    const auto first = Notes(track->GetStreamAt(streams));
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(UndoCount(), 1);

    // The same stroke again repeats every note: nothing changes and no undo step is left.
    stroke(960, 1920);
    EXPECT_EQ(track->GetStreamCount(), streams + 1);
    EXPECT_EQ(TrackNotes(ids_[0]), first);
    EXPECT_EQ(UndoCount(), 1);

    // One beat further: only the new note joins the clip, as one undo step.
    stroke(960, 2160);
    ASSERT_EQ(track->GetStreamCount(), streams + 1);
    const auto after = TrackNotes(ids_[0]);
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after.back().tick, 2160);
    EXPECT_EQ(std::vector<Seen>(after.begin(), after.end() - 1), first);
    EXPECT_EQ(UndoCount(), 2);
    Undo();
    EXPECT_EQ(TrackNotes(ids_[0]), first);
    EXPECT_EQ(track->GetStreamCount(), streams + 1);
    Redo();
    EXPECT_EQ(TrackNotes(ids_[0]), after);
    // Undoing both steps takes the clip the first stroke made away.
    Undo();
    Undo();
    EXPECT_EQ(track->GetStreamCount(), streams);
    EXPECT_TRUE(TrackNotes(ids_[0]).empty());
}

TEST_F(PatternBrushTest, PitchFollowsTheMouseOrStepsWithShiftAndCtrl) {
    OpenWithBeat();
    // Ctrl: one semitone per painted note toward the mouse.
    QPoint at(X(0) + 2, Y(60));
    Press(at, Qt::ControlModifier);
    QTest::keyPress(W(), Qt::Key_Control);
    MoveTo(at, QPoint(X(0) + 2, Y(70)));
    MoveTo(at, QPoint(X(960), Y(70)));
    QTest::keyRelease(W(), Qt::Key_Control);
    Release(at);
    std::vector<int> keys;
    for (const Seen& n : TrackNotes(ids_[0]))
        keys.push_back(n.key);
    EXPECT_EQ(keys, (std::vector<int>{61, 62, 63, 64}));

    // Shift: every note at the press pitch.
    at = QPoint(X(1920) + 2, Y(64));
    Press(at, Qt::ShiftModifier);
    QTest::keyPress(W(), Qt::Key_Shift);
    MoveTo(at, QPoint(X(2880), Y(56)));
    QTest::keyRelease(W(), Qt::Key_Shift);
    Release(at);
    for (const Seen& n : TrackNotes(ids_[0])) {
        if (n.tick >= 1920) {
            EXPECT_EQ(n.key, 64) << n.tick;
        }
    }
    EXPECT_EQ(UndoCount(), 2);
}

TEST_F(PatternBrushTest, TheBuiltInBrushLaysNotesOfTheDrawLengthOneSoundingAtATime) {
    ASSERT_NE(Open(1, {}, ID_PR_TOOL_SELECT), nullptr);
    ZoomOut();
    Command(frame_, ID_PR_BASE_SIXTEENTH);
    ASSERT_EQ(frame_->GetDefaultDuration(), 240);
    frame_->SetBrushValue(90);
    ASSERT_TRUE(frame_->IsBuiltInPattern());
    Command(frame_, ID_PR_TOOL_PATTERN);
    ASSERT_NE(Brush(), nullptr);
    QPoint at(X(0) + 2, Y(62));
    Press(at);
    std::size_t most = 0;
    while (at.x() < X(960)) {
        at += QPoint(1, 0);
        Move(at);
        most = std::max(most, ports_.Sounding().size());
    }
    Release(at);
    EXPECT_EQ(most, 1u) << "each new note silences the one before";
    EXPECT_TRUE(ports_.Sounding().empty());
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{0, 240, 62, 90, 0},
                                                      {240, 240, 62, 90, 0},
                                                      {480, 240, 62, 90, 0},
                                                      {720, 240, 62, 90, 0}}));
}

// The brush velocity item asks for the value in a dialog: Cancel keeps it, OK makes the brush
// paint with the typed value instead of the pattern's velocities.
TEST_F(PatternBrushTest, TheBrushVelocityDialogSetsTheValueTheBrushPaintsWith) {
    ASSERT_NE(Open(1, {}, ID_PR_TOOL_SELECT), nullptr);
    ZoomOut();
    Command(frame_, ID_PR_BASE_SIXTEENTH);
    frame_->SetBrushValueSource(TRUE);
    const int before = frame_->GetBrushValue();
    std::u16string shown;
    dialog_input::WhenDialogWith(CSinglePropDlg::kValue,
                                 {[&](HWND d) { shown = dialog_input::ShownText(d, CSinglePropDlg::kValue); },
                                  [](HWND d) { dialog_input::TypeIntoEditDialog(d, CSinglePropDlg::kValue, "12"); },
                                  [](HWND d) { dialog_input::ClickEditDialogButton(d, IDCANCEL); }});
    Command(frame_, ID_PR_BRUSH_VALUE);
    EXPECT_EQ(shown, std::u16string(CString(std::to_string(before).c_str()).GetString()));
    EXPECT_EQ(frame_->GetBrushValue(), before);
    EXPECT_TRUE(frame_->GetBrushValueSource());

    dialog_input::WhenDialogWith(CSinglePropDlg::kValue,
                                 {[](HWND d) { dialog_input::TypeIntoEditDialog(d, CSinglePropDlg::kValue, "64"); },
                                  [](HWND d) { dialog_input::ClickEditDialogButton(d, IDOK); }});
    Command(frame_, ID_PR_BRUSH_VALUE);
    EXPECT_EQ(frame_->GetBrushValue(), 64);
    EXPECT_FALSE(frame_->GetBrushValueSource());
    Command(frame_, ID_PR_TOOL_PATTERN);
    ASSERT_NE(Brush(), nullptr);
    QPoint at(X(0) + 2, Y(62));
    Press(at);
    MoveTo(at, QPoint(X(480) + 1, Y(62)));
    Release(at);
    EXPECT_EQ(TrackNotes(ids_[0]),
              (std::vector<Seen>{{0, 240, 62, 64, 0}, {240, 240, 62, 64, 0}, {480, 240, 62, 64, 0}}));
}

TEST_F(PatternBrushTest, TheRightButtonStepsThePitchAlongTheKey) {
    OpenWithBeat();
    // C major: each painted note one step of the scale toward the mouse, from the press pitch.
    QPoint at(X(0) + 2, Y(60));
    Press(at);
    QTest::mousePress(W(), Qt::RightButton, {}, at);
    Pump();
    MoveTo(at, QPoint(X(0) + 2, Y(72)));
    MoveTo(at, QPoint(X(960), Y(72)));
    QTest::mouseRelease(W(), Qt::RightButton, {}, at);
    Release(at);
    std::vector<int> keys;
    for (const Seen& n : TrackNotes(ids_[0]))
        keys.push_back(n.key);
    EXPECT_EQ(keys, (std::vector<int>{62, 64, 65, 67}));
}

// The frame's snap settings command leaves snapping on even after Cancel; the snap button's
// drop-down switches it on only with OK, and a grid that follows the snap takes its amount.
TEST_F(NoteToolsTest, SnapSettingsSwitchSnappingOnAndTheDropDownOnlyWhenConfirmed) {
    ASSERT_NE(Open(1, {}, ID_PR_TOOL_SELECT), nullptr);
    ruler_->snapOn = FALSE;
    ruler_->confirmSnap = false;
    Command(frame_, ID_PR_SNAP_SETTINGS);
    EXPECT_EQ(ruler_->snapDialogs, 1);
    EXPECT_TRUE(ruler_->snapOn);

    ruler_->snapOn = FALSE;
    frame_->ToggleGridFollowsSnap();
    ASSERT_TRUE(frame_->IsGridFollowingSnap());
    ASSERT_EQ(frame_->GetGridTicks(), 1) << "following a snap that is off";
    frame_->RunSnapDialogAt(10, 10);
    EXPECT_FALSE(ruler_->snapOn);
    EXPECT_EQ(frame_->GetGridTicks(), 960);
    ruler_->confirmSnap = true;
    ruler_->snapAmount = 320;
    frame_->RunSnapDialogAt(10, 10);
    EXPECT_TRUE(ruler_->snapOn);
    EXPECT_EQ(frame_->GetGridTicks(), 320);
}

// The toolbar's snap and custom-grid buttons: every button after the tools shows a picture, the
// snap button's arrow runs the snap dialog, the custom grid's arrow offers the grid resolutions and
// the button itself switches the custom grid.
TEST_F(NoteToolsTest, TheSnapAndGridButtonsOfTheToolbarOfferTheirDialogAndMenu) {
    ASSERT_NE(Open(1, {}, ID_PR_TOOL_SELECT), nullptr);
    CFlatBar* bar = frame_->GetToolBar();
    ASSERT_NE(bar, nullptr);
    QWidget* barWidget = platform::ui::qt::widgetOf(bar->m_hWnd);
    auto rectOf = [bar](UINT id) {
        RECT r{};
        const int index = bar->CommandToIndex(id);
        EXPECT_GE(index, 0) << id;
        ::SendMessageW(bar->m_hWnd, TB_GETITEMRECT, static_cast<WPARAM>(index),
                       reinterpret_cast<LPARAM>(&r));
        return r;
    };
    // Black ink in the picture's part of each button (left of any drop-down arrow).
    ::InvalidateRect(bar->m_hWnd, nullptr, TRUE);
    ::UpdateWindow(bar->m_hWnd);
    HDC dc = ::GetDC(bar->m_hWnd);
    for (UINT id : {ID_PR_PICK_TRACKS, ID_PR_RULER_SNAP, ID_PR_CUSTOM_GRID}) {
        const RECT r = rectOf(id);
        int ink = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < std::min<int>(r.left + 20, r.right); ++x)
                ink += ::GetPixel(dc, x, y) == RGB(0, 0, 0) ? 1 : 0;
        EXPECT_GT(ink, 20) << "button " << id << " has its picture";
    }
    ::ReleaseDC(bar->m_hWnd, dc);

    auto pressArrow = [&](UINT id) {
        const RECT r = rectOf(id);
        QTest::mouseClick(barWidget, Qt::LeftButton, {}, QPoint(r.right - 3, (r.top + r.bottom) / 2));
        Pump();
    };
    ruler_->confirmSnap = true;
    pressArrow(ID_PR_RULER_SNAP);
    EXPECT_EQ(ruler_->snapDialogs, 1);

    // The grid's drop-down: choosing a resolution from the menu under the button.
    bool chosen = false;
    vexil_test::whenModal({[&chosen] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(w);
            if (!menu || !menu->isVisible())
                continue;
            for (QAction* a : menu->actions())
                if (a->text() == "&Eighth (480)") {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                    chosen = true;
                    return true;
                }
        }
        return false;
    }});
    pressArrow(ID_PR_CUSTOM_GRID);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(frame_->GetGridTicks(), 480);

    // The button's own face switches the custom grid on and off.
    const BOOL before = frame_->IsCustomGrid();
    const RECT g = rectOf(ID_PR_CUSTOM_GRID);
    QTest::mouseClick(barWidget, Qt::LeftButton, {}, QPoint(g.left + 8, (g.top + g.bottom) / 2));
    Pump();
    EXPECT_NE(frame_->IsCustomGrid(), before);
}

// A right click on the snap button's face opens the snap dialog at the click; a right click on
// another button opens nothing.
TEST_F(NoteToolsTest, ARightClickOnTheSnapButtonOpensTheSnapDialogAtTheClick) {
    ASSERT_NE(Open(1, {}, ID_PR_TOOL_SELECT), nullptr);
    CFlatBar* bar = frame_->GetToolBar();
    ASSERT_NE(bar, nullptr);
    QWidget* barWidget = platform::ui::qt::widgetOf(bar->m_hWnd);
    auto centreOf = [bar](UINT id) {
        RECT r{};
        ::SendMessageW(bar->m_hWnd, TB_GETITEMRECT, static_cast<WPARAM>(bar->CommandToIndex(id)),
                       reinterpret_cast<LPARAM>(&r));
        return POINT{r.left + 6, (r.top + r.bottom) / 2};
    };
    ruler_->confirmSnap = true;
    ruler_->snapOn = FALSE;
    const POINT grid = centreOf(ID_PR_CUSTOM_GRID);
    QTest::mouseClick(barWidget, Qt::RightButton, {}, QPoint(grid.x, grid.y));
    Pump();
    EXPECT_EQ(ruler_->snapDialogs, 0);

    const POINT snap = centreOf(ID_PR_RULER_SNAP);
    QTest::mouseClick(barWidget, Qt::RightButton, {}, QPoint(snap.x, snap.y));
    Pump();
    ASSERT_EQ(ruler_->snapDialogs, 1);
    POINT screen = snap;
    ::ClientToScreen(bar->m_hWnd, &screen);
    ASSERT_TRUE(ruler_->snapAt.has_value());
    EXPECT_EQ(ruler_->snapAt->x, screen.x);
    EXPECT_EQ(ruler_->snapAt->y, screen.y);
    EXPECT_TRUE(ruler_->snapOn);
}

// Zooming by the current track works on the piano roll for a note track, as its own zoom does.
TEST_F(NoteToolsTest, ZoomByTheCurrentTrackZoomsItsGrid) {
    ASSERT_NE(Open(1, {}, ID_PR_TOOL_SELECT), nullptr);
    const int start = frame_->GetVerticalZoom(CPianoRollViewFrame::kNoteKind);
    const int drum = frame_->GetVerticalZoom(CPianoRollViewFrame::kDrumKind);
    Command(frame_, ID_PR_ZOOM_OUT);
    const int out = frame_->GetVerticalZoom(CPianoRollViewFrame::kNoteKind);
    ASSERT_NE(out, start);
    Command(frame_, ID_PR_ZOOM_IN);
    ASSERT_EQ(frame_->GetVerticalZoom(CPianoRollViewFrame::kNoteKind), start);
    Command(frame_, ID_PR_CURRENT_ZOOM_OUT);
    EXPECT_EQ(frame_->GetVerticalZoom(CPianoRollViewFrame::kNoteKind), out);
    Command(frame_, ID_PR_CURRENT_ZOOM_IN);
    EXPECT_EQ(frame_->GetVerticalZoom(CPianoRollViewFrame::kNoteKind), start);
    EXPECT_EQ(frame_->GetVerticalZoom(CPianoRollViewFrame::kDrumKind), drum);
}

// Reading a state brings the now time into view (in whole ticks); a visible now time stays put.
TEST_F(NoteToolsTest, ReadingAStateScrollsTheNowTimeIntoView) {
    ASSERT_NE(Open(1, {}, ID_PR_TOOL_SELECT), nullptr);
    pr_window_test::PrsStream saved;
    ASSERT_TRUE(frame_->SaveState(saved.file.get(), 1));
    auto load = [&] {
        saved.Rewind();
        return frame_->LoadState(saved.file.get(), &kPianoRollStateGuidA, saved.Size(), kStateViewData);
    };
    ruler_->centred.clear();
    ruler_->now = (std::int64_t{480} << 16) + 5;
    ASSERT_TRUE(load());
    EXPECT_TRUE(ruler_->centred.empty()) << "in view already";
    ruler_->now = (std::int64_t{96000} << 16) + 123;
    ASSERT_TRUE(load());
    EXPECT_EQ(ruler_->centred, (std::vector<std::int64_t>{std::int64_t{96000} << 16}));
}

// The nudge up command moves the selected notes a semitone as one undo step.
TEST_F(NoteToolsTest, NudgeUpIsOneUndoStep) {
    ASSERT_NE(Open(1, {{480, 240, 60}, {1440, 240, 62}}, ID_PR_TOOL_SELECT), nullptr);
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
    ASSERT_NE(selection, nullptr);
    selection->SelectEvent(stream_, 0);
    Command(frame_, CCmdNudge::kUpId);
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{480, 240, 61, 100, 0}, {1440, 240, 62, 100, 0}}));
    EXPECT_EQ(UndoCount(), 1);
    doc_->GetSelection()->SelectNone();
    Pump();
    EXPECT_EQ(NoteColour(480, 240, 61), kColour);
    EXPECT_NE(NoteColour(480, 240, 60), kColour);
    Undo();
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{480, 240, 60, 100, 0}, {1440, 240, 62, 100, 0}}));
    EXPECT_EQ(NoteColour(480, 240, 60), kColour);
    Redo();
    EXPECT_EQ(TrackNotes(ids_[0]).front().key, 61);
}

// Alt with the arrows typed into the note grid nudges the selected notes, never their clip (the
// piano roll's events mode): later and earlier by the first nudge amount, up and down a
// semitone. The note not selected stays, a note moved past another leaves the clip's events in
// time order, a nudge that would go before 0 moves nothing, and Ctrl+Z and Ctrl+Y typed straight
// after undo and redo each nudge.
TEST_F(NoteToolsTest, AltArrowsNudgeTheSelectedNotesInsideTheirClipAndUndoByKey) {
    const CNudgeProps kept = GetNudgeSettings()[0];
    GetNudgeSettings()[0] = CNudgeProps::Absolute(CNudgeProps::kTicks, 1200);
    ASSERT_NE(Open(1, {{480, 240, 60}, {1440, 240, 62}}, ID_PR_TOOL_SELECT), nullptr);
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
    ASSERT_NE(selection, nullptr);
    selection->SelectEvent(stream_, 0);
    ::SetFocus(grid_->m_hWnd);
    Pump();
    ASSERT_EQ(::GetFocus(), grid_->m_hWnd);
    const std::int64_t offset = stream_->GetAbsOffset().GetTicks64();
    const std::vector<Seen> start{{480, 240, 60, 100, 0}, {1440, 240, 62, 100, 0}};
    const std::vector<Seen> later{{1440, 240, 62, 100, 0}, {1680, 240, 60, 100, 0}};

    Key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(Notes(stream_), later) << "the clip's events in time order";
    EXPECT_EQ(stream_->GetAbsOffset().GetTicks64(), offset) << "the clip stays";
    EXPECT_EQ(UndoCount(), 1);
    Undo();
    EXPECT_EQ(Notes(stream_), start);
    Redo();
    EXPECT_EQ(Notes(stream_), later);

    Key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Notes(stream_), start);
    EXPECT_EQ(UndoCount(), 2);
    Undo();
    EXPECT_EQ(Notes(stream_), later);
    Redo();
    EXPECT_EQ(Notes(stream_), start);
    Key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Notes(stream_), start) << "480 - 1200 lies before 0";

    Key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(Notes(stream_).front().key, 61);
    Key(Qt::Key_Down, Qt::AltModifier);
    Key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(Notes(stream_).front().key, 59);
    EXPECT_EQ(Notes(stream_).back(), start.back());
    Undo();
    EXPECT_EQ(Notes(stream_).front().key, 60);
    Redo();
    EXPECT_EQ(Notes(stream_).front().key, 59);
    EXPECT_EQ(stream_->GetAbsOffset().GetTicks64(), offset);

    doc_->GetSelection()->SelectNone();
    Pump();
    EXPECT_EQ(NoteColour(480, 240, 59), kColour) << "painted where it went";
    EXPECT_NE(NoteColour(480, 240, 60), kColour);
    GetNudgeSettings()[0] = kept;
}

// ---------------------------------------------------------------- note properties dialog

// A six-string tablature layout: string 1 sounds 64 open, each next string lower as a guitar's.
class FakeTabLayout final : public ITrackLayout, public ITabLayout {
public:
    ITrackLayout* Clone() const override { return new FakeTabLayout(*this); }
    void Destroy() override { delete this; }
    IPersistStream* GetPersist() override { return nullptr; }
    BOOL IsTabOn() const override { return on; }
    std::int32_t GetStringCount() const override { return 6; }
    std::int32_t GetOpenPitch(std::int32_t string) const override {
        static constexpr std::int32_t kOpen[6] = {64, 59, 55, 50, 45, 40};
        return string >= 1 && string <= 6 ? kOpen[string - 1] : 0;
    }
    std::int32_t GetHighestFret() const override { return 21; }
    std::int32_t GetFret(std::int32_t key, std::int32_t string) const override {
        if (string < 1 || string > 6 || key < GetOpenPitch(string) || key - GetOpenPitch(string) > 21)
            return -1;
        return key - GetOpenPitch(string);
    }
    BOOL on = TRUE;
};

class NotePropsTest : public NoteToolsTest {
protected:
    static std::u16string PitchText(int pitch) {
        CString text;
        CPropPitch(pitch, 0, 0, 127).Format(text);
        return std::u16string(text.GetString());
    }
    static bool Enabled(HWND dialog, int id) { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }
    // Right-clicks the note, which opens its dialog for the steps.
    void RightClick(std::int32_t tick, int pitch, std::vector<std::function<void(HWND)>> steps) {
        dialog_input::WhenDialogWith(CNotePropsDlg::kVelocity, std::move(steps));
        QTest::mouseClick(W(), Qt::RightButton, {}, QPoint(X(tick) + 20, Y(pitch)));
        Pump();
    }
    // The focus leaves for the velocity field, which the dialog answers at once.
    static void Leave(HWND dialog) { ::SetFocus(::GetDlgItem(dialog, CNotePropsDlg::kVelocity)); }
};

TEST_F(NotePropsTest, ANewVelocityIsOneUndoStepAndTheNextNotesDefault) {
    ASSERT_NE(Open(1, {{960, 480, 60, 100}}, ID_PR_TOOL_SELECT), nullptr);
    std::u16string velocity, duration;
    bool stringOn = true, fretOn = true;
    DWORD helpId = 0;
    RightClick(960, 60, {[&](HWND d) {
                             velocity = dialog_input::ShownText(d, CNotePropsDlg::kVelocity);
                             helpId = GetWindowContextHelpId(d);
                             stringOn = Enabled(d, CNotePropsDlg::kString);
                             fretOn = Enabled(d, CNotePropsDlg::kFret);
                             dialog_input::TypeIntoEditDialog(d, CNotePropsDlg::kVelocity, QStringLiteral("64"));
                         },
                         [&](HWND d) { dialog_input::ClickEditDialogButton(d, IDOK); }});
    EXPECT_EQ(velocity, u"100");
    EXPECT_EQ(helpId, 266u) << "F1 in the dialog opens its own help topic";
    EXPECT_FALSE(stringOn) << "without a tablature layout";
    EXPECT_FALSE(fretOn);
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{960, 480, 60, 64, 0}}));
    EXPECT_EQ(UndoCount(), 1);
    EXPECT_EQ(grid_->GetDrawVelocity(), 64);
    EXPECT_EQ(grid_->GetDrawLength(), 480);
    // The keyboard pane sounds its keys with the new default too.
    auto* keys = dynamic_cast<CPianoRollLabelView*>(frame_->GetKeyboardView());
    ASSERT_NE(keys, nullptr);
    ports_.sent.clear();
    const QPoint key(10, keys->PitchToY(62) + grid_->RowHeight() / 2);
    QTest::mousePress(platform::ui::qt::widgetOf(keys->m_hWnd), Qt::LeftButton, {}, key);
    QTest::mouseRelease(platform::ui::qt::widgetOf(keys->m_hWnd), Qt::LeftButton, {}, key);
    Pump();
    CTrack* track = doc_->GetTrackById(ids_[0]);
    EXPECT_EQ(ports_.sent, (std::vector<NttPorts::Sent>{{track, 62, 64}, {track, 62, 0}}));
    doc_->GetSelection()->SelectNone();
    Undo();
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{960, 480, 60, 100, 0}}));
    Redo();
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{960, 480, 60, 64, 0}}));

    // Cancel keeps the note and the history as they were.
    RightClick(960, 60, {[&](HWND d) {
                             dialog_input::TypeIntoEditDialog(d, CNotePropsDlg::kVelocity, QStringLiteral("12"));
                         },
                         [&](HWND d) { dialog_input::ClickEditDialogButton(d, IDCANCEL); }});
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{960, 480, 60, 64, 0}}));
    EXPECT_EQ(UndoCount(), 1);
}

TEST_F(NotePropsTest, TablatureFieldsFollowTheStringAndFret) {
    ASSERT_NE(Open(1, {{960, 480, 60, 100}, {2880, 480, 60, 100}}, ID_PR_TOOL_SELECT), nullptr);
    auto* tab = new FakeTabLayout;
    doc_->GetTrackById(ids_[0])->SetTabLayout(tab);
    // The first note on string 2 (fret 1), the second on string 1, where 60 cannot sound.
    for (std::int32_t i = 0; i < 2; ++i) {
        CEvent e;
        stream_->GetEventAbs(&e, i);
        e.SetNoteString(static_cast<std::uint8_t>(i == 0 ? 2 : 1));
        stream_->ReplaceEvent(i, e);
    }
    std::u16string fret, string, pitch, fretAfterString;
    bool fretOn = false, unplayableFretOn = true;
    RightClick(2880, 60, {[&](HWND d) {
                              fret = dialog_input::ShownText(d, CNotePropsDlg::kFret);
                              unplayableFretOn = Enabled(d, CNotePropsDlg::kFret);
                              dialog_input::ClickEditDialogButton(d, IDCANCEL);
                          }});
    EXPECT_EQ(fret, u"-1");
    EXPECT_FALSE(unplayableFretOn);

    RightClick(960, 60, {[&](HWND d) {
                             fret = dialog_input::ShownText(d, CNotePropsDlg::kFret);
                             string = dialog_input::ShownText(d, CNotePropsDlg::kString);
                             fretOn = Enabled(d, CNotePropsDlg::kFret);
                             // A fret moves the pitch along the string.
                             dialog_input::TypeIntoEditDialog(d, CNotePropsDlg::kFret, QStringLiteral("5"));
                         },
                         Leave,
                         [&](HWND d) {
                             pitch = dialog_input::ShownText(d, CNotePropsDlg::kPitch);
                             // Another string keeps the pitch and finds its fret there.
                             dialog_input::TypeIntoEditDialog(d, CNotePropsDlg::kString, QStringLiteral("1"));
                         },
                         Leave,
                         [&](HWND d) {
                             fretAfterString = dialog_input::ShownText(d, CNotePropsDlg::kFret);
                             dialog_input::ClickEditDialogButton(d, IDOK);
                         }});
    EXPECT_EQ(fret, u"1");
    EXPECT_EQ(string, u"2");
    EXPECT_TRUE(fretOn);
    EXPECT_EQ(pitch, PitchText(64));
    EXPECT_EQ(fretAfterString, u"0");
    CEvent edited;
    stream_->GetEventAbs(&edited, 0);
    EXPECT_EQ(edited.GetKey(), 64);
    EXPECT_EQ(edited.GetNoteString(), 1);
    EXPECT_EQ(UndoCount(), 1);

    // A layout that is off counts as none.
    tab->on = FALSE;
    bool stringOn = true;
    RightClick(960, 64, {[&](HWND d) {
                             stringOn = Enabled(d, CNotePropsDlg::kString);
                             dialog_input::ClickEditDialogButton(d, IDCANCEL);
                         }});
    EXPECT_FALSE(stringOn);
}

TEST_F(NotePropsTest, AFretOutOfRangeAndAStringThatCannotSoundAreUndone) {
    ASSERT_NE(Open(1, {{960, 480, 64, 100}}, ID_PR_TOOL_SELECT), nullptr);
    doc_->GetTrackById(ids_[0])->SetTabLayout(new FakeTabLayout);
    CEvent e;
    stream_->GetEventAbs(&e, 0);
    e.SetNoteString(1);
    stream_->ReplaceEvent(0, e);
    QString rangeBox, stringBox;
    std::u16string fretAfter, stringAfter;
    auto answerBox = [](QString* text) {
        return [text](HWND) {
            if (auto* box = vexil_test::visibleTopLevel<QMessageBox>()) {
                *text = box->text();
                box->accept();
            }
        };
    };
    RightClick(960, 64, {[&](HWND d) {
                             dialog_input::TypeIntoEditDialog(d, CNotePropsDlg::kFret, QStringLiteral("30"));
                         },
                         Leave, answerBox(&rangeBox),
                         [&](HWND d) {
                             fretAfter = dialog_input::ShownText(d, CNotePropsDlg::kFret);
                             // 64 lies 24 frets up the sixth string, past the highest fret.
                             dialog_input::TypeIntoEditDialog(d, CNotePropsDlg::kString, QStringLiteral("6"));
                         },
                         Leave, answerBox(&stringBox),
                         [&](HWND d) {
                             stringAfter = dialog_input::ShownText(d, CNotePropsDlg::kString);
                             dialog_input::ClickEditDialogButton(d, IDOK);
                         }});
    EXPECT_FALSE(rangeBox.isEmpty()) << "the fret's range is told";
    EXPECT_EQ(fretAfter, u"0");
    EXPECT_EQ(stringBox, QString::fromStdU16String(std::u16string(LoadResString(CNotePropsDlg::kUnplayableText))));
    EXPECT_EQ(stringAfter, u"1");
    CEvent kept;
    stream_->GetEventAbs(&kept, 0);
    EXPECT_EQ(kept.GetKey(), 64);
    EXPECT_EQ(kept.GetNoteString(), 1);
}

TEST_F(NotePropsTest, ARightClickOnEmptySpaceOpensTheEditingMenu) {
    ASSERT_NE(Open(1, {{960, 480, 60, 100}}, ID_PR_TOOL_SELECT), nullptr);
    std::vector<QString> items;
    vexil_test::whenModal({[&] {
        QMenu* menu = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* m = qobject_cast<QMenu*>(w);
            if (!m || !m->isVisible())
                continue;
            for (QAction* a : m->actions())
                if (a->text() == QStringLiteral("Select &All"))
                    menu = m;
        }
        if (!menu)
            return false;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                items.push_back(a->text());
        menu->close();
        return true;
    }});
    QTest::mouseClick(W(), Qt::RightButton, {}, QPoint(X(2880), Y(60)));
    Pump();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front(), QStringLiteral("Cu&t"));
    EXPECT_NE(std::find(items.begin(), items.end(), QStringLiteral("Select &All")), items.end());
    // Nothing was edited, and the note is as it was.
    EXPECT_EQ(UndoCount(), 0);
    EXPECT_EQ(TrackNotes(ids_[0]), (std::vector<Seen>{{960, 480, 60, 100, 0}}));
}

}  // namespace

// The piano roll's controller row in the program: shown with its button, its kind, number and
// channel lists chosen with the mouse and keys, values painted as bars, and the value tools
// driven by real mouse input. Each edit is checked on the project, the undo history (undone and
// redone) and the painted pane.
#include "tests/ui/views/midi/pr_window_fixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

#include <cmath>

#include "foundation/text/string_helpers.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "model/seq/seq_services.h"
#include "interfaces/instrument_assignments.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "model/undo/undo_history.h"
#include "platform/com/task_mem.h"
#include "platform/ui/input.h"
#include "tests/support/cstring_printer.h"
#include "tests/support/dib_canvas.h"
#include "tests/support/fake_time_ruler.h"
#include "tests/support/kept_messages.h"
#include "tests/ui/views/midi/pr_state_stream.h"
#include "model/undo/undo_services.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/journal_factory.h"
#include "ui/commands/selection.h"
#include "ui/framework/props/prop_settings.h"
#include "ui/framework/props/prop_time.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/midi/ctrl_kinds.h"
#include "ui/views/midi/ctrl_label_view.h"
#include "ui/views/midi/ctrl_pickers.h"
#include "ui/views/midi/ctrl_view.h"
#include "ui/views/midi/pr_state.h"
#include "ui/views/midi/value_tools.h"

namespace {

using pr_window_test::PianoRollWindowTest;

// 160 pixels a quarter note: 6 ticks a pixel from tick 0; a line scroll moves a quarter note.
class CpRuler : public CView, public vexil_test::FakeTimeRuler {
public:
    CpRuler() {
        zoom = 160.0f;
        snapOn = FALSE;
    }
    void OnDraw(CDC*) override {}
};
const CRuntimeClass kCpRulerClass("CpRuler", []() -> CWnd* { return new CpRuler; });

struct CpEvent {
    std::int32_t tick;
    int value;
    int channel = 0;
    bool operator==(const CpEvent&) const = default;
};
std::ostream& operator<<(std::ostream& os, const CpEvent& e) {
    return os << "{" << e.tick << ", " << e.value << ", ch" << e.channel << "}";
}

class ControllerPaneTest : public PianoRollWindowTest {
protected:
    // The program's message boxes are kept instead of shown.
    CQuorvaneAppParts Parts() override {
        CQuorvaneAppParts parts;
        parts.prompt = &messages_;
        return parts;
    }
    void SetUp() override {
        PianoRollWindowTest::SetUp();
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, &kCpRulerClass);
        SetChangeJournalFactory(&ChangeJournalFactory());
        // The edit commands (undo and redo among them), as the program installs them.
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
    }
    void TearDown() override {
        SetChangeJournalFactory(nullptr);
        SetDocCommandRowsInstaller(nullptr);
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, nullptr);
        GetPropDisplaySettings().rpnMsbLsb = FALSE;
        PianoRollWindowTest::TearDown();
    }
    // A project of `tracks` tracks with a 100-measure stream on the first, the piano roll open
    // on all of them, the controller row shown by its button and the tool of the command.
    bool Open(int tracks, UINT toolCommand, std::initializer_list<PrwNote> notes = {}) {
        ids_ = NewProject(tracks);
        if (ids_.empty())
            return false;
        stream_ = AddNotes(ids_[0], notes, kColour);
        frame_ = OpenOnAll(ids_);
        if (!frame_)
            return false;
        frame_->SetCurrentTrack(ids_[0]);
        doc_->GetSelection()->SelectNone();
        CWnd* button = frame_->GetControl(ID_PR_CONTROLLER_PANE);
        if (!button)
            return false;
        RECT r{};
        ::GetClientRect(button->m_hWnd, &r);
        Click(button, Centre(r));
        Command(frame_, toolCommand);
        pane_ = dynamic_cast<CControllerView*>(frame_->GetInnerPane(3, 1));
        label_ = dynamic_cast<CControllerLabelView*>(frame_->GetInnerPane(3, 0));
        Pump();
        return pane_ && label_ && pane_->ClientHeight() > 0;
    }
    QWidget* W() const { return platform::ui::qt::widgetOf(pane_->m_hWnd); }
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
    // Press, move in steps of `step` pixels along x (y follows linearly), release.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers m = {}, int step = 1) {
        Press(from, m);
        const int n = std::max(1, std::abs(to.x() - from.x()) / step);
        for (int i = 1; i <= n; ++i)
            Move(QPoint(from.x() + (to.x() - from.x()) * i / n, from.y() + (to.y() - from.y()) * i / n));
        Release(to, m);
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers m = {}) {
        QTest::keyClick(W(), key, m);
        Pump();
    }
    void Undo() { Key(Qt::Key_Z, Qt::ControlModifier); }
    void Redo() { Key(Qt::Key_Y, Qt::ControlModifier); }
    int UndoCount() { return doc_->GetUndoHistory()->GetCount(); }
    CString UndoText() {
        CString text;
        doc_->GetUndoHistory()->GetUndoText(&text);
        return text;
    }
    // Chooses entry `index` of one of the label view's lists the way a user does: a click
    // opens it, a click on the entry chooses it.
    void Choose(UINT listId, int index) {
        QWidget* window = platform::ui::qt::widgetOf(label_->GetList(listId));
        auto* box = window ? window->findChild<QComboBox*>() : nullptr;
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(6, window->height() / 2));
        Pump();
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(list->isVisible());
        const QRect item = list->visualRect(list->model()->index(index, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        Pump();
    }
    // Kind 3 (controller) with number 0 on all channels, through the lists.
    void ChooseController() {
        Choose(kCtrlKindList, 3);
        ASSERT_EQ(pane_->GetKind(), 3);
    }
    CStream* Stream() { return stream_; }
    void AddValue(CStream* stream, std::uint8_t kind, std::int32_t tick, int value, int channel = 0,
                  int number = 0) {
        CEvent e(kind);
        e.SetChannel(static_cast<std::uint8_t>(channel));
        if (kind == CEvent::NOTE) {
            e.SetKey(60);
            e.SetVelocity(static_cast<std::uint8_t>(value));
            e.SetDuration(120);
        } else if (kind == CEvent::WHEEL)
            e.SetWheelValue(value);
        else if (kind == CEvent::CHANAFT)
            e.SetPressure(static_cast<std::uint8_t>(value));
        else {
            e.SetControlNumber(number);
            e.SetControlValue(value, 0);
        }
        e.SetTick(tick);
        stream->AddEvent(stream->GetEventCount(), e);
    }
    // The shown events of every stream of the first track, in tick order.
    std::vector<CpEvent> Values() {
        std::vector<CpEvent> out;
        CTrack* track = doc_->GetTrackById(ids_[0]);
        for (std::int32_t s = 0; track && s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
                CEvent e;
                stream->GetEventAbs(&e, i);
                int v = 0;
                if (pane_->GetEventValue(e, &v))
                    out.push_back({e.GetTick(), v, e.GetChannel()});
            }
        }
        std::stable_sort(out.begin(), out.end(), [](const CpEvent& a, const CpEvent& b) { return a.tick < b.tick; });
        return out;
    }
    int X(std::int32_t tick) const { return pane_->XOfTick(tick); }
    std::int32_t T(int x) const { return pane_->TickAtX(x); }
    COLORREF At(int x, int y) { return Pixel(pane_, POINT{x, y}); }
    COLORREF Back() const { return GetColorFromTable(0); }
    static CString TextOf(HWND wnd) {
        CString t;
        CWnd::FromHandle(wnd)->GetWindowText(t);
        return t;
    }
    // Pixels a quarter note on the row's time ruler (160 at the start: 6 ticks a pixel).
    void ZoomTo(float zoom) {
        auto* ruler = dynamic_cast<vexil_test::FakeTimeRuler*>(pane_->GetRuler());
        ASSERT_NE(ruler, nullptr);
        ruler->zoom = zoom;
        pane_->Redraw();
        Pump();
    }

    static constexpr COLORREF kColour = RGB(40, 160, 220);
    vexil_test::KeptMessages messages_;
    std::vector<std::int32_t> ids_;
    CStream* stream_ = nullptr;
    CPianoRollViewFrame* frame_ = nullptr;
    CControllerView* pane_ = nullptr;
    CControllerLabelView* label_ = nullptr;
};

// ---------------------------------------------------------------- the row and its kinds

TEST_F(ControllerPaneTest, ButtonShowsTheRowAndEachKindSetsItsScale) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_DRAW));
    EXPECT_EQ(pane_->GetKind(), 0) << "the pane starts on velocities";
    EXPECT_GE(pane_->ClientHeight(), 100);
    struct Case {
        int kind, top, perPixel;
    };
    const Case cases[] = {{1, 16383, 128}, {2, 127, 1}, {3, 127, 1}, {4, 16383, 128},
                          {5, 16383, 128}, {0, 127, 1}};
    for (const Case& c : cases) {
        pane_->SetControllerNumber(9);
        Choose(kCtrlKindList, c.kind);
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(pane_->GetKind(), c.kind);
        EXPECT_EQ(pane_->GetTopValue(), c.top);
        EXPECT_EQ(pane_->GetValuesPerPixel(), c.perPixel);
        EXPECT_EQ(pane_->GetControllerNumber(), 0) << "a kind change resets the number";
        EXPECT_EQ(label_->GetTopValue(), c.top);
        EXPECT_EQ(::IsWindowEnabled(label_->GetList(kCtrlNumberList)) != FALSE, c.kind >= 3);
        EXPECT_EQ(::IsWindowEnabled(label_->GetList(kCtrlChannelList)) != FALSE, c.kind != 0);
    }
    // The button puts the row aside again.
    CWnd* button = frame_->GetControl(ID_PR_CONTROLLER_PANE);
    RECT r{};
    ::GetClientRect(button->m_hWnd, &r);
    Click(button, Centre(r));
    int cur = 0, min = 0;
    frame_->GetInnerSplitter().GetRowInfo(3, cur, min);
    EXPECT_EQ(cur, 0);
}

TEST_F(ControllerPaneTest, SevenBitValuesAreBarsFromTheFloorAndZeroIsADot) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_SELECT));
    ChooseController();
    AddValue(Stream(), CEvent::CONTROL, 480, 100);
    AddValue(Stream(), CEvent::CONTROL, 960, 0);
    AddValue(Stream(), CEvent::CONTROL, 1440, 50, 0, 7);  // another controller: not shown
    const int x = X(480);
    // Rows 27 (value 100) down to the floor (127), two pixels wide.
    EXPECT_EQ(At(x, 27), kColour);
    EXPECT_EQ(At(x + 1, 27), kColour);
    EXPECT_EQ(At(x, 100), kColour);
    EXPECT_NE(At(x + 2, 60), kColour) << "the bar is two pixels wide";
    EXPECT_NE(At(x, 25), kColour);
    // Value 0 lies on the floor: a dot with a white centre.
    EXPECT_EQ(At(X(960), 127), RGB(255, 255, 255));
    EXPECT_EQ(At(X(960) - 2, 127), ::GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_NE(At(X(960), 100), kColour) << "no bar";
    EXPECT_NE(At(X(1440), 100), kColour);
    // Selected values are shaded: some of the bar's pixels turn dark.
    auto darkPixels = [&]() {
        int dark = 0;
        for (int y = 30; y < 120; ++y)
            dark += At(x, y) == RGB(0, 0, 0) || At(x + 1, y) == RGB(0, 0, 0);
        return dark;
    };
    EXPECT_EQ(darkPixels(), 0);
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
    selection->SelectEvent(Stream(), Stream()->FindEventIndexAtTick(480, false));
    EXPECT_GT(darkPixels(), 0);
}

TEST_F(ControllerPaneTest, WheelBarsGrowFromTheCentreAndTheRangeMapsToRows1To128) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_SELECT));
    Choose(kCtrlKindList, 1);
    AddValue(Stream(), CEvent::WHEEL, 480, 8192);
    AddValue(Stream(), CEvent::WHEEL, 960, 16383);
    AddValue(Stream(), CEvent::WHEEL, 1440, 0);
    EXPECT_EQ(pane_->RowOfValue(16383), 1);
    EXPECT_EQ(pane_->RowOfValue(0), 128);
    EXPECT_EQ(pane_->RowOfValue(8192), 64);
    EXPECT_EQ(At(X(480), 64), RGB(255, 255, 255)) << "8192 is a dot on the centre row";
    EXPECT_EQ(At(X(960), 1), kColour);
    EXPECT_EQ(At(X(960), 40), kColour);
    EXPECT_NE(At(X(960), 80), kColour) << "values above the centre draw upwards only";
    EXPECT_EQ(At(X(1440), 100), kColour);
    EXPECT_NE(At(X(1440), 40), kColour);
}

TEST_F(ControllerPaneTest, ValuesBelowAShortPaneAreCutUntilScrolled) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_SELECT));
    ChooseController();
    frame_->ApplyRowHeights(100, 100, 60);
    Pump();
    const int h = pane_->ClientHeight();
    ASSERT_LT(h, 100);
    AddValue(Stream(), CEvent::CONTROL, 480, 10);
    EXPECT_NE(At(X(480), 0), kColour);
    bool anywhere = false;
    for (int y = 0; y < h; ++y)
        anywhere |= At(X(480), y) == kColour;
    EXPECT_FALSE(anywhere) << "10 lies below 127 - (height + 1)";
    // Scrolled to the bottom through the row's shared bar: the label view follows.
    frame_->GetInnerSplitter().DoScroll(pane_, 0x07FF, TRUE);
    Pump();
    EXPECT_EQ(pane_->GetTopValue(), h + 1);
    EXPECT_EQ(label_->GetTopValue(), pane_->GetTopValue()) << "label and pane move together";
    EXPECT_EQ(At(X(480), pane_->RowOfValue(10)), kColour);
}

TEST_F(ControllerPaneTest, ChannelsKindsAndTheEditedTrackOnTop) {
    ASSERT_TRUE(Open(2, ID_PR_TOOL_SELECT, {{480, 240, 60, 90}}));
    CStream* other = AddNotes(ids_[1], {{480, 240, 62, 90}}, RGB(200, 40, 40));
    AddValue(Stream(), CEvent::NOTE, 1440, 90, 9);
    // Kind 0: notes of every channel, the edited track drawn last.
    EXPECT_EQ(At(X(480), 60), kColour);
    EXPECT_EQ(At(X(1440), 60), kColour) << "a note of channel 10";
    frame_->SetCurrentTrack(ids_[1]);
    EXPECT_EQ(At(X(480), 60), RGB(200, 40, 40));
    frame_->SetCurrentTrack(ids_[0]);
    // Kind 3 on all channels shows both channels; channel 1 only channel 0's.
    ChooseController();
    AddValue(other, CEvent::CONTROL, 2400, 100, 0);
    AddValue(other, CEvent::CONTROL, 2880, 100, 5);
    Choose(kCtrlChannelList, 0);
    EXPECT_EQ(pane_->GetChannel(), -1);
    EXPECT_EQ(At(X(2400), 60), RGB(200, 40, 40));
    EXPECT_EQ(At(X(2880), 60), RGB(200, 40, 40));
    Choose(kCtrlChannelList, 1);
    EXPECT_EQ(pane_->GetChannel(), 0);
    EXPECT_EQ(At(X(2400), 60), RGB(200, 40, 40));
    EXPECT_NE(At(X(2880), 60), RGB(200, 40, 40));
    // Velocities pay no heed to the channel the other kinds were left on.
    Choose(kCtrlKindList, 0);
    ASSERT_EQ(pane_->GetChannel(), 0);
    EXPECT_EQ(At(X(1440), 60), kColour);
}

TEST_F(ControllerPaneTest, NowLineIsInvertedAtTheNowTick) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_SELECT));
    const COLORREF back = At(X(960), 10);
    doc_->Notify(nullptr, 14, 960);
    Pump();
    EXPECT_EQ(pane_->GetNowTick(), 960);
    EXPECT_EQ(At(X(960), 10), back ^ 0xFFFFFF);
    doc_->Notify(nullptr, 14, 1920);
    Pump();
    EXPECT_EQ(At(X(960), 10), back);
    EXPECT_EQ(At(X(1920), 10), back ^ 0xFFFFFF);
}

// ---------------------------------------------------------------- value tools

TEST_F(ControllerPaneTest, FlatStrokeGivesOneEventAndARampOnePerRowChange) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_DRAW));
    ChooseController();
    Drag(QPoint(10, 40), QPoint(210, 40), {}, 7);
    EXPECT_EQ(Values(), (std::vector<CpEvent>{{T(10), 127 - 40}}));
    EXPECT_EQ(UndoCount(), 1);
    EXPECT_GE(UndoText().Find(LoadResString(CControllerView::kValueUndoName)), 0) << "the undo step's name";
    EXPECT_EQ(At(10, 60), kColour);
    Undo();
    EXPECT_TRUE(Values().empty());
    EXPECT_NE(At(10, 60), kColour);
    Redo();
    EXPECT_EQ(Values().size(), 1u);
    EXPECT_EQ(At(10, 60), kColour);

    // A ramp over 30 columns, one row a column: 31 events, each one row higher. The stroke
    // replaces what it covers.
    Drag(QPoint(5, 80), QPoint(35, 50));
    const std::vector<CpEvent> ramp = Values();
    ASSERT_EQ(ramp.size(), 31u);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        EXPECT_EQ(ramp[i], (CpEvent{T(5 + static_cast<int>(i)), 127 - 80 + static_cast<int>(i)}));
    EXPECT_EQ(UndoCount(), 2);
}

// The stream is full (511 events in a block of 512), and the undo history shares its events.
// While the stroke is committed the allocator grants the parameter's number of allocations and
// refuses every one after: with 1 the copy that the edit makes of the shared events is made and
// the second value's insertion fails; with 0 the copy itself is refused, and the edit must not
// go ahead on the events the history still holds. Either way the message is shown, and neither
// the project, the undo history nor the pane changes.
class ControllerPaneRefusedTest : public ControllerPaneTest,
                                  public ::testing::WithParamInterface<unsigned> {};

TEST_P(ControllerPaneRefusedTest, AFailedInsertionShowsItsMessageAndChangesNothing) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_DRAW));
    ChooseController();
    AddValue(Stream(), CEvent::CONTROL, T(30), 100);  // the stroke would replace it
    for (int i = 0; i < 510; ++i)
        AddValue(Stream(), CEvent::CONTROL, 20000 + i, 1, 0, 7);  // another controller
    const std::vector<CpEvent> before = Values();
    Press(QPoint(10, 80));
    Move(QPoint(60, 60));
    {
        platform::com::TaskMemFailureGuard refused(GetParam(), 1000);
        Release(QPoint(60, 60));
    }
    EXPECT_EQ(messages_.texts,
              std::vector<std::u16string>{LoadResString(CControllerView::kInsertFailedMessage)});
    EXPECT_EQ(Values(), before);
    EXPECT_EQ(Stream()->GetEventCount(), 511);
    EXPECT_EQ(UndoCount(), 0);
    EXPECT_EQ(At(30, 30), kColour) << "the old value is painted";
    EXPECT_NE(At(50, 110), kColour) << "the stroke is not";
}

INSTANTIATE_TEST_SUITE_P(GrantedAllocations, ControllerPaneRefusedTest, ::testing::Values(1u, 0u));

TEST_F(ControllerPaneTest, FastVelocityStrokeSetsEveryNoteNeverBelowOne) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_DRAW,
                     {{60, 120, 60, 64}, {600, 120, 60, 64}, {720, 120, 62, 64}, {840, 120, 60, 64}, {1200, 120, 60, 64}}));
    // Columns 10 to 140: one sample at 20 (row 27), the next at 140 on the floor.
    Press(QPoint(20, 27));
    Move(QPoint(140, 127));
    Release(QPoint(140, 127));
    const std::vector<CpEvent> v = Values();
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0].value, 64) << "tick 60 (column 10) lies before the stroke";
    EXPECT_EQ(v[1].value, 100) << "the gap takes the row on its left";
    EXPECT_EQ(v[2].value, 100);
    EXPECT_EQ(v[3].value, 1) << "column 140 is on the floor: 1, never 0";
    EXPECT_EQ(v[4].value, 64);
    EXPECT_EQ(UndoCount(), 1);
    EXPECT_GE(UndoText().Find(LoadResString(CControllerView::kVelocityUndoName)), 0) << "the undo step's name";
    Undo();
    for (const CpEvent& e : Values())
        EXPECT_EQ(e.value, 64);
    Redo();
    EXPECT_EQ(Values()[1].value, 100);
}

// Zoomed in to 0.3 ticks a pixel, a note's column is its tick rounded to the nearest pixel
// while a column's tick is rounded down: the stroke's first tick holds a note left of every
// drawn column, which takes the value of the nearest drawn one.
TEST_F(ControllerPaneTest, AVelocityNoteOnAnUndrawnColumnTakesTheNearestDrawnOne) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_DRAW, {{1, 1, 60, 64}, {2, 1, 62, 64}, {4, 1, 64, 64}}));
    ZoomTo(3200.0f);
    ASSERT_EQ(T(5), 1);
    ASSERT_EQ(X(1), 3);
    // From column 12 (row 27) back to column 5 (row 67): columns 5 to 11 take 60, 12 takes 100.
    Press(QPoint(12, 27));
    Move(QPoint(5, 67));
    Release(QPoint(5, 67));
    const std::vector<CpEvent> v = Values();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], (CpEvent{1, 60})) << "column 3 takes the stroke's end at column 5";
    EXPECT_EQ(v[1], (CpEvent{2, 60}));
    EXPECT_EQ(v[2], (CpEvent{4, 64})) << "tick 4 lies after the stroke";
}

TEST_F(ControllerPaneTest, LinesFromTheLineToolAndShiftDrawing) {
    struct Case {
        const char* what;
        UINT tool;
        Qt::KeyboardModifiers mods;
        QPoint from, to;
        std::vector<CpEvent> expected;  // ticks as columns
    };
    const Case cases[] = {
        {"horizontal line", ID_PR_TOOL_LINE, {}, {10, 20}, {30, 20}, {{10, 107}}},
        {"shift line", ID_PR_TOOL_DRAW, Qt::ShiftModifier, {10, 20}, {30, 20}, {{10, 107}}},
        {"vertical line", ID_PR_TOOL_LINE, {}, {20, 10}, {20, 60}, {{20, 117}}},
        {"scrub draws", ID_PR_TOOL_SCRUB, {}, {40, 30}, {40, 30}, {{40, 97}}},
    };
    ASSERT_TRUE(Open(1, ID_PR_TOOL_LINE));
    ChooseController();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTrack* track = doc_->GetTrackById(ids_[0]);
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s)
            track->GetStreamAt(s)->DeleteAllEvents();
        Command(frame_, c.tool);
        Drag(c.from, c.to, c.mods, 4);
        std::vector<CpEvent> expected;
        for (const CpEvent& e : c.expected)
            expected.push_back({T(e.tick), e.value});
        EXPECT_EQ(Values(), expected);
    }
    // The wheel at the centre row writes 8192.
    Choose(kCtrlKindList, 1);
    Command(frame_, ID_PR_TOOL_LINE);
    Drag(QPoint(50, 64), QPoint(50, 64));
    ASSERT_FALSE(Values().empty());
    EXPECT_EQ(Values().back(), (CpEvent{T(50), 8192}));
}

TEST_F(ControllerPaneTest, EraseRemovesEveryShownValueAndIsRefusedForVelocity) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_ERASE, {{480, 120, 60, 90}}));
    // Velocity: the notes stay and the refused cursor shows.
    Drag(QPoint(X(480) - 5, 100), QPoint(X(480) + 5, 100));
    EXPECT_EQ(Values(), (std::vector<CpEvent>{{480, 90}}));
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(std::uintptr_t{1344})));
    EXPECT_EQ(UndoCount(), 0);

    ChooseController();
    AddValue(Stream(), CEvent::CONTROL, 600, 120);  // far above the swept height
    AddValue(Stream(), CEvent::CONTROL, 720, 3);
    AddValue(Stream(), CEvent::CONTROL, 720, 50, 0, 7);  // another controller stays
    AddValue(Stream(), CEvent::CONTROL, 1800, 60);      // outside the sweep
    Drag(QPoint(X(600) - 2, 120), QPoint(X(720) + 2, 120), {}, 3);
    EXPECT_EQ(Values(), (std::vector<CpEvent>{{1800, 60}}));
    EXPECT_EQ(UndoCount(), 1);
    EXPECT_GE(UndoText().Find(LoadResString(CControllerView::kEraseUndoName)), 0) << "the undo step's name";
    EXPECT_NE(At(X(600), 100), kColour);
    Undo();
    EXPECT_EQ(Values().size(), 3u);
    EXPECT_EQ(At(X(600), 100), kColour);
    Redo();
    EXPECT_EQ(Values().size(), 1u);
}

TEST_F(ControllerPaneTest, SelectByClickShiftClickAndBands) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_SELECT));
    ChooseController();
    AddValue(Stream(), CEvent::CONTROL, 480, 100);
    AddValue(Stream(), CEvent::CONTROL, 960, 100);
    AddValue(Stream(), CEvent::CONTROL, 1440, 20);
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
    auto selected = [&]() {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < Stream()->GetEventCount(); ++i)
            if (selection->IsEventSelectedIgnoringRange(Stream(), i)) {
                CEvent e;
                Stream()->GetEventAbs(&e, i);
                out.push_back(e.GetTick());
            }
        return out;
    };
    Press(QPoint(X(480), 80));
    Release(QPoint(X(480), 80));
    EXPECT_EQ(selected(), (std::vector<std::int32_t>{480}));
    Press(QPoint(X(960), 80), Qt::ShiftModifier);
    Release(QPoint(X(960), 80), Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::vector<std::int32_t>{480, 960}));
    Press(QPoint(X(480), 80), Qt::ShiftModifier);
    Release(QPoint(X(480), 80), Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::vector<std::int32_t>{960})) << "shift-click deselects";
    // A band over values 0..50 between 900 and 1500 (only 1440): with Shift it adds.
    Drag(QPoint(X(900), 77), QPoint(X(1500), 126), Qt::ShiftModifier, 10);
    EXPECT_EQ(selected(), (std::vector<std::int32_t>{960, 1440}));
    // With Ctrl a band over everything toggles.
    Drag(QPoint(X(400), 2), QPoint(X(1500), 126), Qt::ControlModifier, 10);
    EXPECT_EQ(selected(), (std::vector<std::int32_t>{480}));
    // A plain band selects anew.
    Drag(QPoint(X(900), 2), QPoint(X(1000), 126), {}, 10);
    EXPECT_EQ(selected(), (std::vector<std::int32_t>{960}));
}

TEST_F(ControllerPaneTest, EscapeCancelsAStrokeAndTheTipShowsTimeAndValue) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_DRAW));
    Choose(kCtrlKindList, 1);
    Press(QPoint(10, 64));
    Move(QPoint(30, 40));
    // The tip: the time of the column and the wheel as value - 8191.
    CString time;
    CPropTime(dynamic_cast<ITimePropertyHostProvider*>(doc_), T(30), 0, 0x7FFFFFFF, FALSE).Format(time);
    EXPECT_EQ(pane_->GetTipText(), time + CString(u"\n") + CString(std::to_string(16383 - 128 * 40 - 8191).c_str()));
    Key(Qt::Key_Escape);
    EXPECT_NE(::GetCapture(), pane_->m_hWnd);
    Release(QPoint(30, 40));
    EXPECT_TRUE(Values().empty());
    EXPECT_EQ(UndoCount(), 0);

    // Zoomed in, neighbouring columns share a tick: the tip of the same tick and value is not
    // written again, another value is.
    ZoomTo(3200.0f);
    ASSERT_EQ(T(40), T(41));
    ASSERT_NE(frame_->GetEmptyPane(), nullptr);
    const HWND status = frame_->GetEmptyPane()->m_hWnd;
    Move(QPoint(40, 40));
    EXPECT_EQ(TextOf(status), pane_->GetTipText());
    ::SetWindowTextW(status, u"elsewhere");
    Move(QPoint(41, 40));
    EXPECT_EQ(TextOf(status), CString(u"elsewhere"));
    Move(QPoint(41, 41));
    EXPECT_EQ(TextOf(status), pane_->GetTipText());
    EXPECT_GT(pane_->GetTipText().Find(CString(("\n" + std::to_string(16383 - 128 * 41 - 8191)).c_str())), 0);
}

// ---------------------------------------------------------------- the label view's lists

TEST_F(ControllerPaneTest, ListsAreSizedAndHiddenOnANarrowLabel) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_DRAW));
    const int W = std::max(1, GetDisplayFonts().avgCharWidth);
    EXPECT_EQ(CControllerLabelView::KindListWidth(), 12 * W);
    EXPECT_EQ(CControllerLabelView::NumberListWidth(), 24 * W);
    EXPECT_EQ(CControllerLabelView::ChannelListWidth(), 13 * W);
    EXPECT_TRUE(::IsWindowVisible(label_->GetList(kCtrlKindList)));
    frame_->GetInnerSplitter().SetColumnInfo(0, 10 * W, 0);
    frame_->GetInnerSplitter().RecalcLayout();
    Pump();
    RECT r{};
    ::GetClientRect(label_->m_hWnd, &r);
    ASSERT_LT(2 * r.right, 21 * W);
    EXPECT_FALSE(::IsWindowVisible(label_->GetList(kCtrlKindList)));
    EXPECT_FALSE(::IsWindowVisible(label_->GetList(kCtrlChannelList)));
    // The drop-down part is widened to the longest entry.
    int longest = 0;
    for (unsigned id : ctrl_kinds::kKindStrings)
        longest = std::max(longest, CString(LoadResString(id)).GetLength());
    const HWND kinds = label_->GetList(kCtrlKindList);
    ::SendMessageW(kinds, CB_SHOWDROPDOWN, TRUE, 0);
    Pump();
    EXPECT_EQ(::SendMessageW(kinds, CB_GETDROPPEDWIDTH, 0, 0), static_cast<LRESULT>(longest * W));
    ::SendMessageW(kinds, CB_SHOWDROPDOWN, FALSE, 0);

    // A label view made while the interface is Japanese makes its lists wider.
    ASSERT_FALSE(quorvane_->IsJapaneseUI());
    const std::uint32_t language = quorvane_->m_nLanguage;
    quorvane_->m_nLanguage = kLangJapanese;
    // Ctrl asks for a new window rather than reusing the open one.
    QTest::keyPress(platform::ui::qt::widgetOf(main_->m_hWnd), Qt::Key_Control);
    const CPianoRollViewFrame* second = OpenPianoRoll();
    QTest::keyRelease(platform::ui::qt::widgetOf(main_->m_hWnd), Qt::Key_Control);
    quorvane_->m_nLanguage = language;
    ASSERT_NE(second, frame_);
    EXPECT_EQ(CControllerLabelView::KindListWidth(), 16 * W);
    EXPECT_EQ(CControllerLabelView::NumberListWidth(), 28 * W);
    EXPECT_EQ(CControllerLabelView::ChannelListWidth(), 17 * W);
}

TEST_F(ControllerPaneTest, TypedNumbersApplyAndNumbersOutOfRangeRevert) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_DRAW));
    ChooseController();
    const HWND number = label_->GetList(kCtrlNumberList);
    EXPECT_EQ(CString(u"0"), [&] { CString t; CWnd::FromHandle(number)->GetWindowText(t); return t; }());
    auto type = [&](const char* text) {
        ::SetFocus(number);
        ::SetWindowTextW(number, u"");
        QTest::keyClicks(platform::ui::qt::widgetOf(number), text);
        Pump();
        vexil_test::typeKey(number, Qt::Key_Return);
        Pump();
    };
    auto shown = [&] {
        CString t;
        CWnd::FromHandle(number)->GetWindowText(t);
        return t;
    };
    type("7");
    EXPECT_EQ(pane_->GetControllerNumber(), 7);
    EXPECT_EQ(shown(), CString(u"7"));
    type("200");
    EXPECT_EQ(pane_->GetControllerNumber(), 7) << "out of a controller's range: the number stays";
    EXPECT_EQ(shown(), CString(u"7")) << "and shows again";
    type("-5");
    EXPECT_EQ(pane_->GetControllerNumber(), 7);
    // A word is read as the integer property reads it: by its leading integer, here none.
    type("junk");
    EXPECT_EQ(pane_->GetControllerNumber(), 0);
    EXPECT_EQ(shown(), CString(u"0"));
    // RPN numbers as MSB:LSB with the display option on.
    Choose(kCtrlKindList, 4);
    GetPropDisplaySettings().rpnMsbLsb = TRUE;
    type("1:2");
    EXPECT_EQ(pane_->GetControllerNumber(), 130);
    EXPECT_EQ(shown(), CString(u"1:2"));
}

TEST_F(ControllerPaneTest, SettingsRoundTripAndHintNineRefillsTheNumbers) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_DRAW));
    const std::int32_t saved[4] = {128, 4, 300, 2};
    pane_->LoadSettings(saved);
    std::int32_t words[4] = {};
    pane_->SaveSettings(words);
    EXPECT_EQ(std::vector<std::int32_t>(words, words + 4), std::vector<std::int32_t>(saved, saved + 4));
    EXPECT_EQ(::SendMessageW(label_->GetList(kCtrlKindList), CB_GETCURSEL, 0, 0), 4);
    EXPECT_EQ(::SendMessageW(label_->GetList(kCtrlChannelList), CB_GETCURSEL, 0, 0), 3);
    const HWND number = label_->GetList(kCtrlNumberList);
    ::SetWindowTextW(number, u"scribble");
    doc_->Notify(nullptr, 9, -1);
    Pump();
    CString t;
    CWnd::FromHandle(number)->GetWindowText(t);
    EXPECT_EQ(t, CString(u"300"));
}

// The row's kind, number and channel go into the piano roll's saved state; reading it back brings
// the kind and number again (the channel stays as the user left it) and the pane paints them.
TEST_F(ControllerPaneTest, KindAndNumberComeBackWithTheWindowState) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_SELECT));
    ChooseController();
    const HWND numberList = label_->GetList(kCtrlNumberList);
    ::SetFocus(numberList);
    ::SetWindowTextW(numberList, u"");
    QTest::keyClicks(platform::ui::qt::widgetOf(numberList), "7");
    vexil_test::typeKey(numberList, Qt::Key_Return);
    Pump();
    const std::int32_t number = 7;
    ASSERT_EQ(pane_->GetControllerNumber(), number);
    Choose(kCtrlChannelList, 3);
    ASSERT_EQ(pane_->GetChannel(), 2);
    AddValue(Stream(), CEvent::CONTROL, 480, 100, 2, number);
    AddValue(Stream(), CEvent::CONTROL, 960, 100, 5, number);
    ASSERT_EQ(At(X(480), 60), kColour);

    pr_window_test::PrsStream saved;
    ASSERT_TRUE(frame_->SaveState(saved.file.get(), 1));
    saved.Rewind();
    CPianoRollState stored;
    ASSERT_TRUE(ReadPianoRollState(*saved.file, kPianoRollStateGuidA, saved.Size(), 400, 7, stored));
    EXPECT_EQ(stored.record.Get(pr_state::kControllerValue), 1);
    EXPECT_EQ(stored.record.Get(pr_state::kControllerWords), 3);
    EXPECT_EQ(stored.record.Get(pr_state::kControllerWords + 4), number);
    EXPECT_EQ(stored.record.Get(pr_state::kControllerWords + 8), 2);

    // The wheel on every channel: the controller values vanish.
    Choose(kCtrlKindList, 1);
    Choose(kCtrlChannelList, 0);
    ASSERT_NE(At(X(480), 60), kColour);
    saved.Rewind();
    ASSERT_TRUE(frame_->LoadState(saved.file.get(), &kPianoRollStateGuidA, saved.Size(), kStateViewData));
    Pump();
    EXPECT_EQ(pane_->GetKind(), 3);
    EXPECT_EQ(pane_->GetControllerNumber(), number);
    EXPECT_EQ(pane_->GetValuesPerPixel(), 1);
    EXPECT_EQ(pane_->GetChannel(), -1);
    EXPECT_EQ(::SendMessageW(label_->GetList(kCtrlKindList), CB_GETCURSEL, 0, 0), 3);
    CString text;
    CWnd::FromHandle(numberList)->GetWindowText(text);
    EXPECT_EQ(text, pane_->NumberText(number));
    // Both channels' values of that controller are painted again.
    EXPECT_EQ(At(X(480), 60), kColour);
    EXPECT_EQ(At(X(960), 60), kColour);
}

// The controller row's vertical rule, on a pane of the full 14-bit range.
TEST(ControllerLabelScrollRule, Table) {
    struct Case {
        UINT code;
        UINT position;
        int top, page;
        BOOL changed;
        int after;
    };
    const Case cases[] = {
        {SB_LINEUP, 0, 16000, 1000, TRUE, 16001},  {SB_LINEUP, 0, 16383, 1000, FALSE, 16383},
        {SB_LINEDOWN, 0, 1002, 1000, TRUE, 1001},  {SB_LINEDOWN, 0, 1001, 1000, FALSE, 1001},
        {SB_PAGEUP, 0, 15000, 1000, TRUE, 16000},  {SB_PAGEUP, 0, 15500, 1000, TRUE, 16383},
        {SB_PAGEDOWN, 0, 5000, 1000, TRUE, 4000},  {SB_PAGEDOWN, 0, 1500, 1000, TRUE, 1001},
        {SB_THUMBTRACK, 383, 5000, 1000, TRUE, 16000}, {SB_THUMBPOSITION, 0, 16383, 1000, FALSE, 16383},
        {SB_TOP, 0, 5000, 1000, TRUE, 16383},      {SB_BOTTOM, 0, 5000, 1000, TRUE, 1001},
        {SB_ENDSCROLL, 0, 5000, 1000, FALSE, 5000},
        // A pane taller than the range cannot scroll down.
        {SB_LINEDOWN, 0, 16383, 20000, FALSE, 16383},
    };
    for (const Case& c : cases) {
        int top = c.top;
        EXPECT_EQ(CControllerLabelView::ComputeVScroll(c.code << 8 | 0xFF, c.position, FALSE, &top, 16383, c.page), c.changed);
        EXPECT_EQ(top, c.top) << "only asked";
        CControllerLabelView::ComputeVScroll(c.code << 8 | 0xFF, c.position, TRUE, &top, 16383, c.page);
        EXPECT_EQ(top, c.after) << c.code << " from " << c.top;
    }
}

}  // namespace

// ---------------------------------------------------------------- instrument names

namespace {

// Channel 0 plays "Synth A" (controllers 1 "Modulation  " with trailing blanks, 7 "Volume",
// 10 "Pan"), every other channel "Synth B" (7 "Level"); the channels asked are kept.
class CpAssignments final : public IInstrumentAssignments {
public:
    CpAssignments() { SetInstrumentAssignments(this); }
    ~CpAssignments() { SetInstrumentAssignments(nullptr); }
    std::int32_t GetPortInstrumentIndex(std::int32_t, std::int32_t channel) override {
        asked.push_back(channel);
        CInstrumentArray* all = GetInstruments();
        if (!all)
            return -1;
        for (int i = 0; i < all->GetCount(); ++i)
            if (all->GetAt(i) == (channel == 0 ? a : b))
                return i;
        return -1;
    }
    CInstrument* a = nullptr;
    CInstrument* b = nullptr;
    std::vector<std::int32_t> asked;
};

class ControllerNamesTest : public ControllerPaneTest {
protected:
    void SetUp() override {
        ControllerPaneTest::SetUp();
        if (!GetInstruments()) {
            InitNameLists();
            ownLists_ = true;
        }
        assignments_.a = new CInstrument(u"Synth A");
        auto* aNames = new CRealNameList(128, u"A controllers", nullptr);
        aNames->SetName(1, u"Modulation  ");
        aNames->SetName(7, u"Volume");
        aNames->SetName(10, u"Pan");
        assignments_.a->SetControllerNames(aNames);
        assignments_.b = new CInstrument(u"Synth B");
        auto* bNames = new CRealNameList(128, u"B controllers", nullptr);
        bNames->SetName(7, u"Level");
        assignments_.b->SetControllerNames(bNames);
        ASSERT_TRUE(AddInstrument(assignments_.a));
        ASSERT_TRUE(AddInstrument(assignments_.b));
    }
    void TearDown() override {
        for (CInstrument* i : {assignments_.a, assignments_.b}) {
            RemoveInstrument(i);
            delete i;
        }
        ControllerPaneTest::TearDown();
        if (ownLists_)
            ShutdownNameLists();
    }
    static std::vector<std::u16string> Entries(HWND list) {
        std::vector<std::u16string> out;
        const int n = static_cast<int>(::SendMessageW(list, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            std::u16string text(static_cast<std::size_t>(::SendMessageW(list, CB_GETLBTEXTLEN, i, 0)) + 1, u'\0');
            ::SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
            text.resize(text.size() - 1);
            out.push_back(text);
        }
        return out;
    }
    CpAssignments assignments_;
    bool ownLists_ = false;
};

}  // namespace

TEST_F(ControllerNamesTest, NumberListShowsTrimmedNamesTakesTypedNamesAndFollowsTheChannel) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_DRAW));
    Choose(kCtrlKindList, 3);
    Choose(kCtrlChannelList, 1);  // channel 1 (0): Synth A
    const HWND number = label_->GetList(kCtrlNumberList);
    EXPECT_EQ(Entries(number), (std::vector<std::u16string>{u"Modulation", u"Volume", u"Pan"}));
    EXPECT_EQ(TextOf(number), CString(u"0")) << "number 0 has no name: shown as its number";
    // A name typed in another case applies and shows as the list spells it.
    ::SetFocus(number);
    ::SetWindowTextW(number, u"");
    QTest::keyClicks(platform::ui::qt::widgetOf(number), "volume");
    vexil_test::typeKey(number, Qt::Key_Return);
    Pump();
    EXPECT_EQ(pane_->GetControllerNumber(), 7);
    EXPECT_EQ(TextOf(number), CString(u"Volume"));
    // Choosing an entry applies it.
    Choose(kCtrlNumberList, 2);
    EXPECT_EQ(pane_->GetControllerNumber(), 10);
    // Another channel plays another instrument: the names are read again.
    Choose(kCtrlChannelList, 2);
    EXPECT_EQ(Entries(number), (std::vector<std::u16string>{u"Level"}));
    assignments_.asked.clear();
    Choose(kCtrlChannelList, 0);
    EXPECT_FALSE(assignments_.asked.empty());
    EXPECT_EQ(assignments_.asked.back(), -1) << "all channels look the instrument up with -1";
}

template <typename Picker>
CWnd* PickerWindow(Picker* picker) {
    return dynamic_cast<CWnd*>(picker);
}

TEST_F(ControllerNamesTest, Pickers) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_DRAW));
    IControllerPickerCreator* creator = GetControllerPickerCreatorImpl();
    auto make = [&](CWnd* box, DWORD style, UINT id) {
        return box->Create(u"COMBOBOX", u"", WS_CHILD | style, RECT{0, 0, 200, 200}, main_, id);
    };
    // The kind box fills itself when made.
    std::unique_ptr<IControllerTypePicker> plain(creator->CreateTypePicker(FALSE));
    std::unique_ptr<IControllerTypePicker> withVelocity(creator->CreateTypePicker(TRUE));
    ASSERT_TRUE(make(PickerWindow(plain.get()), CBS_DROPDOWNLIST, 901));
    ASSERT_TRUE(make(PickerWindow(withVelocity.get()), CBS_DROPDOWNLIST, 902));
    EXPECT_EQ(Entries(PickerWindow(plain.get())->m_hWnd).size(), 5u);
    EXPECT_EQ(Entries(PickerWindow(withVelocity.get())->m_hWnd).front(), std::u16string(LoadResString(17193)));
    EXPECT_EQ(plain->GetSelectedKind(), 0) << "nothing selected without the velocity entry";
    EXPECT_EQ(withVelocity->GetSelectedKind(), -1);
    plain->SelectKind(3);
    EXPECT_EQ(::SendMessageW(PickerWindow(plain.get())->m_hWnd, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(plain->GetSelectedKind(), 3);
    plain->SelectKind(0);
    EXPECT_EQ(plain->GetSelectedKind(), 3) << "an index outside the list changes nothing";

    // The number box: the instrument's names, the number's entry selected; a second fill for
    // the same kind keeps what the user typed.
    std::unique_ptr<IControllerNumberPicker> numbers(creator->CreateNumberPicker(doc_, 0, 0));
    ASSERT_TRUE(make(PickerWindow(numbers.get()), CBS_DROPDOWN, 903));
    const HWND box = PickerWindow(numbers.get())->m_hWnd;
    numbers->Fill(3, 7);
    EXPECT_EQ(Entries(box).size(), 3u);
    EXPECT_EQ(TextOf(box).TrimRight(), CString(u"Volume"));
    EXPECT_EQ(numbers->ReadValue(), 7);
    ::SetWindowTextW(box, u"PAN");
    numbers->Fill(3, 7);
    EXPECT_EQ(TextOf(box), CString(u"PAN"));
    EXPECT_EQ(numbers->ReadValue(), 10);
    // Other texts are read as the integer property reads them: their leading integer, taken
    // only inside the controller range.
    struct Typed {
        const char* text;
        std::int32_t number;
    };
    for (const Typed& t : {Typed{"99", 99}, Typed{"12th", 12}, Typed{"nonsense", 0}, Typed{"128", -1},
                           Typed{"-3", -1}}) {
        ::SetWindowTextW(box, CString(t.text).GetString());
        EXPECT_EQ(numbers->ReadValue(), t.number) << t.text;
    }
    numbers->Fill(4, 300);  // no RPN names: the number itself
    EXPECT_TRUE(Entries(box).empty());
    EXPECT_EQ(TextOf(box), CString(u"300"));
    EXPECT_EQ(numbers->ReadValue(), 300);
    numbers->Fill(1, 0);
    EXPECT_FALSE(::IsWindowEnabled(box));
    EXPECT_EQ(TextOf(box), CString());
    // Two numbers of one name: the entry of the number asked for is chosen, not the first of
    // that name; a number without an entry leaves the first entry chosen.
    assignments_.a->GetControllerNames()->SetName(11, u"Volume");
    numbers->Fill(3, 11);
    EXPECT_EQ(Entries(box).size(), 4u);
    EXPECT_EQ(::SendMessageW(box, CB_GETCURSEL, 0, 0), 3);
    numbers->Fill(1, 0);
    numbers->Fill(3, 5);
    EXPECT_EQ(::SendMessageW(box, CB_GETCURSEL, 0, 0), 0);

    // The channel box: the all-channels entry, a refill keeping the selected index.
    std::unique_ptr<IControllerChannelPicker> all(creator->CreateChannelPicker(TRUE));
    std::unique_ptr<IControllerChannelPicker> sixteen(creator->CreateChannelPicker(FALSE));
    ASSERT_TRUE(make(PickerWindow(all.get()), CBS_DROPDOWNLIST, 904));
    ASSERT_TRUE(make(PickerWindow(sixteen.get()), CBS_DROPDOWNLIST, 905));
    all->Fill(TRUE);
    EXPECT_EQ(Entries(PickerWindow(all.get())->m_hWnd).size(), 17u);
    EXPECT_EQ(all->GetSelectedChannel(), -1) << "the first entry: all channels";
    all->SelectChannel(3);
    all->Fill(TRUE);
    EXPECT_EQ(all->GetSelectedChannel(), 3);
    sixteen->Fill(TRUE);
    sixteen->SelectChannel(-1);
    EXPECT_EQ(::SendMessageW(PickerWindow(sixteen.get())->m_hWnd, CB_GETCURSEL, 0, 0), -1);
    all->Fill(FALSE);
    EXPECT_FALSE(::IsWindowEnabled(PickerWindow(all.get())->m_hWnd));
    EXPECT_TRUE(Entries(PickerWindow(all.get())->m_hWnd).empty());
    for (auto* w : {PickerWindow(plain.get()), PickerWindow(withVelocity.get()), PickerWindow(numbers.get()), PickerWindow(all.get()), PickerWindow(sixteen.get())})
        w->DestroyWindow();
}

TEST(MidiParamConnectionProps, RangesAndDefaults) {
    CMidiParamConnectionProps props;
    EXPECT_EQ(props.messageType.Get(), CBaseMidiConnection::MSG_NOTE_TOGGLE);
    struct Range {
        const CPropInt* prop;
        std::int32_t value, min, max;
    };
    const Range ranges[] = {{&props.controller, 0, 0, 119}, {&props.rpn, 0, 0, 16383},
                            {&props.nrpn, 0, 0, 16383},     {&props.value, -1, INT32_MIN, INT32_MAX},
                            {&props.channel, 0, 0, 15}};
    for (const Range& r : ranges) {
        EXPECT_EQ(r.prop->Get(), r.value);
        CPropInt probe = *r.prop;
        EXPECT_EQ(probe.Parse(CString(std::to_string(static_cast<std::int64_t>(r.max) + (r.max < INT32_MAX ? 1 : 0)).c_str())),
                  r.max < INT32_MAX ? FALSE : TRUE);
        EXPECT_TRUE(probe.Parse(CString(std::to_string(r.min).c_str())));
    }
    EXPECT_EQ(props.note1.Get(), 0);
    EXPECT_EQ(props.bytes1.GetCount(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(props.bytes2.GetBytes()[i], 0);
}

// A band over a listed track that left the project still selects on the other tracks and tells
// the views.
TEST_F(ControllerPaneTest, BandPassesOverAListedTrackThatIsGone) {
    ASSERT_TRUE(Open(2, ID_PR_TOOL_SELECT));
    CStream* other = AddNotes(ids_[1], {}, RGB(200, 40, 40));
    frame_->SetCurrentTrack(ids_[1]);
    ChooseController();
    AddValue(other, CEvent::CONTROL, 960, 100);
    CTrack* gone = doc_->GetTrackById(ids_[0]);
    ASSERT_EQ(doc_->GetSeq()->RemoveTrack(gone), S_OK);
    CTrack::DestroyTrack(gone);
    stream_ = nullptr;
    ASSERT_EQ(frame_->GetTrackList().front(), ids_[0]) << "the window still lists it";
    recorder_.hints.clear();
    Drag(QPoint(X(400), 2), QPoint(X(1500), 126), {}, 10);
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
    EXPECT_TRUE(selection->IsEventSelectedIgnoringRange(other, other->FindEventIndexAtTick(960, false)));
    EXPECT_FALSE(recorder_.hints.empty()) << "the selection change is told";
}

// A line on a track without streams writes into a new stream made by the edit itself: undone,
// the track has no stream left behind.
TEST_F(ControllerPaneTest, ALineOnATrackWithoutStreamsMakesItsStreamWithinTheUndoStep) {
    ASSERT_TRUE(Open(2, ID_PR_TOOL_LINE));
    frame_->SetCurrentTrack(ids_[1]);
    ChooseController();
    CTrack* track = doc_->GetTrackById(ids_[1]);
    ASSERT_EQ(track->GetStreamCount(), 0);
    Drag(QPoint(10, 40), QPoint(50, 40), {}, 10);
    ASSERT_EQ(track->GetStreamCount(), 1);
    EXPECT_EQ(track->GetStreamAt(0)->GetEventCount(), 1);
    ASSERT_NE(frame_->GetTrackColor(ids_[1]), Back());
    EXPECT_EQ(At(10, 60), frame_->GetTrackColor(ids_[1])) << "drawn in the track's colour";
    Undo();
    EXPECT_EQ(doc_->GetTrackById(ids_[1])->GetStreamCount(), 0);
    Redo();
    EXPECT_EQ(doc_->GetTrackById(ids_[1])->GetStreamCount(), 1);
}

// The scale: a label every quarter of the range (the wheel's shown from -8192 to 8191), each a
// number and a blank right-aligned one pixel inside the pane's right edge; the quarters centred
// on their rows, the top one at row 1, the bottom one ending above row 127. Each label's ink is
// compared with that of its text drawn alone in the display font.
TEST_F(ControllerPaneTest, ScaleLabelsStandAtTheirRowsRightAligned) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_DRAW));
    // The ink box of a text drawn at (0, 0) on white, and the text's extent.
    struct Ink {
        RECT box;
        SIZE size;
    };
    const auto inkOf = [](const std::u16string& text) {
        vexil_test::DibCanvas canvas(200, 60);
        HDC dc = canvas.dc.GetSafeHdc();
        const RECT all{0, 0, 200, 60};
        HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
        ::FillRect(dc, &all, white);
        ::DeleteObject(white);
        HGDIOBJ oldFont = ::SelectObject(dc, GetDisplayFonts().normal);
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, RGB(0, 0, 0));
        const int n = static_cast<int>(text.size());
        Ink ink{{all.right, all.bottom, -1, -1}, {}};
        ::GetTextExtentPoint32W(dc, text.c_str(), n, &ink.size);
        ::TextOutW(dc, 0, 0, text.c_str(), n);
        for (int y = 0; y < all.bottom; ++y)
            for (int x = 0; x < all.right; ++x)
                if (::GetPixel(dc, x, y) != RGB(255, 255, 255))
                    ink.box = RECT{std::min<LONG>(ink.box.left, x), std::min<LONG>(ink.box.top, y),
                                   std::max<LONG>(ink.box.right, x), std::max<LONG>(ink.box.bottom, y)};
        ::SelectObject(dc, oldFont);
        return ink;
    };
    enum Align { kCentred, kTop, kBottom };
    struct Label {
        int value, row;
        Align align;
    };
    struct Case {
        int kind;
        std::vector<Label> labels;
    };
    const Case cases[] = {
        {3, {{32, 95, kCentred}, {64, 63, kCentred}, {96, 31, kCentred}, {127, 0, kTop}, {0, 127, kBottom}}},
        {1, {{-4096, 95, kCentred}, {0, 63, kCentred}, {4096, 31, kCentred}, {8191, 0, kTop}, {-8192, 127, kBottom}}},
    };
    for (const Case& c : cases) {
        Choose(kCtrlKindList, c.kind);
        ASSERT_EQ(label_->GetTopValue(), pane_->GetMaxValue());
        ::InvalidateRect(label_->m_hWnd, nullptr, TRUE);
        ::UpdateWindow(label_->m_hWnd);
        RECT client{};
        ::GetClientRect(label_->m_hWnd, &client);
        ASSERT_GT(client.bottom, 128);
        HDC dc = ::GetDC(label_->m_hWnd);
        const COLORREF back = GetColorFromTable(94);
        for (const Label& l : c.labels) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", label " << l.value);
            std::u16string digits;
            for (char ch : std::to_string(l.value) + " ")
                digits += static_cast<char16_t>(ch);
            const Ink text = inkOf(digits);
            const int x0 = client.right - 1 - text.size.cx;
            int y0 = l.align == kCentred ? l.row - text.size.cy / 2 : l.align == kBottom ? l.row - text.size.cy : l.row;
            y0 = std::max(y0, 1);
            // The window's ink within the text's own box there.
            RECT found{client.right, client.bottom, -1, -1};
            for (int y = y0; y < y0 + text.size.cy; ++y)
                for (int x = std::max(0, x0); x < client.right; ++x)
                    if (::GetPixel(dc, x, y) != back)
                        found = RECT{std::min<LONG>(found.left, x), std::min<LONG>(found.top, y),
                                     std::max<LONG>(found.right, x), std::max<LONG>(found.bottom, y)};
            EXPECT_NEAR(found.left, x0 + text.box.left, 1);
            EXPECT_NEAR(found.right, x0 + text.box.right, 1);
            EXPECT_NEAR(found.top, y0 + text.box.top, 1);
            EXPECT_NEAR(found.bottom, y0 + text.box.bottom, 1);
        }
        ::ReleaseDC(label_->m_hWnd, dc);
    }
}

// With the track view's "set now on left click" option a select click moves the now time; a
// drag of two pixels or more does not, nor a click with the option off.
TEST_F(ControllerPaneTest, SelectClickMovesTheNowTimeWithTheTrackViewOption) {
    ASSERT_TRUE(Open(1, ID_PR_TOOL_SELECT));
    auto* tracks = dynamic_cast<CTrackViewFrame*>(Strips()->GetParentFrame());
    ASSERT_NE(tracks, nullptr);
    auto now = [&] { return static_cast<std::int32_t>(doc_->GetSeq()->GetNowTicks() >> 16); };
    tracks->SetNowOnLeftClick(FALSE);
    Press(QPoint(60, 20));
    Release(QPoint(60, 20));
    EXPECT_EQ(now(), 0);
    tracks->SetNowOnLeftClick(TRUE);
    Press(QPoint(60, 20));
    Release(QPoint(61, 20));
    EXPECT_EQ(now(), T(61));
    Press(QPoint(100, 20));
    Release(QPoint(102, 20));
    EXPECT_EQ(now(), T(61)) << "a two-pixel drag is a band, not a click";
}

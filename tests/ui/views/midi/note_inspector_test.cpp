// The main window's note inspector bar in the program: a project with notes, a piano roll open on
// its track, notes selected, the bar shown; values typed into the bar's fields through Qt reach
// the selected notes as one undo step each, undone and redone with the program's keys.

#include "tests/ui/views/midi/pr_window_fixture.h"

#include <QLabel>
#include <QTest>

#include <tuple>

#include "model/undo/undo_history.h"
#include "platform/ui/qt/bridge.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/selection.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/dialogs/prop_edit_ctrl.h"
#include "ui/views/midi/note_inspector_bar.h"

namespace pr_window_test {
namespace {

using Bar = CNoteInspectorToolBar;

struct Seen {
    std::int32_t tick, length, key, velocity, channel;
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{" << s.tick << ", " << s.length << ", " << s.key << ", " << s.velocity << ", " << s.channel
              << "}";
}

class NoteInspectorTest : public PianoRollWindowTest {
protected:
    void SetUp() override {
        // The bar is made with the main window, as the program registers it at start-up.
        RegisterNoteInspectorBar();
        PianoRollWindowTest::SetUp();
        // The document's command rows: Undo and Redo among them.
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        auto* frame = dynamic_cast<CMainFrame*>(main_);
        ASSERT_NE(frame, nullptr);
        CFlatBar* row = frame->GetToolbar(8);
        bar_ = dynamic_cast<Bar*>(row);
        ASSERT_NE(bar_, nullptr);
        if (!bar_->IsWindowVisible())
            frame->ToggleControlBar(bar_);
        ids_ = NewProject(1);
        ASSERT_EQ(ids_.size(), 1u);
    }
    void TearDown() override {
        SetDocCommandRowsInstaller(nullptr);
        PianoRollWindowTest::TearDown();
        CMainFrame::RegisterNoteInspectorCreator(nullptr);
    }

    // The notes on the track, each {tick, length, key, velocity, channel}; all of them selected.
    void Notes(std::initializer_list<Seen> notes) {
        stream_ = AddNotes(ids_[0], {});
        ASSERT_NE(stream_, nullptr);
        for (const Seen& n : notes) {
            CEvent note(CEvent::NOTE);
            note.SetKey(static_cast<std::uint8_t>(n.key));
            note.SetVelocity(static_cast<std::uint8_t>(n.velocity));
            note.SetChannel(static_cast<std::uint8_t>(n.channel));
            note.SetDuration(n.length);
            note.SetTick(n.tick);
            stream_->InsertEvent(stream_->GetEventCount(), note);
        }
        stream_->Resort();
        doc_->Notify(nullptr, 20, -1);
        ASSERT_NE(OpenOnAll(ids_), nullptr);
        Select({});
    }
    // Selects the notes of those indexes, or every note.
    void Select(std::vector<int> which) {
        auto* selection = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
        ASSERT_NE(selection, nullptr);
        selection->SelectNone();
        selected_ = which;
        if (which.empty())
            for (int i = 0; i < stream_->GetEventCount(); ++i)
                which.push_back(i);
        for (int i : which)
            selection->SelectEvent(stream_, i);
        Idle();
    }
    std::vector<Seen> Current() {
        std::vector<Seen> out;
        for (std::int32_t i = 0; i < stream_->GetEventCount(); ++i) {
            CEvent e;
            stream_->GetEventAbs(&e, i);
            if (e.GetKind() != CEvent::NOTE)
                continue;
            CXTime d;
            e.GetDurationTime(d, false);
            out.push_back({e.GetTick(), d.GetTick(), e.GetKey(), e.GetVelocity(), e.GetChannel()});
        }
        return out;
    }
    // The frame's pass that updates its bars.
    void Idle() {
        main_->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
        main_->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
        Pump();
    }
    std::u16string Text(Bar::Field f) { return platform::ui::windowText(bar_->GetField(f).m_hWnd); }
    std::vector<std::u16string> Texts() {
        std::vector<std::u16string> out;
        for (int f = 0; f < Bar::kFieldCount; ++f)
            out.push_back(Text(static_cast<Bar::Field>(f)));
        return out;
    }
    // A click on the field, then the text typed over the editor's whole text and Enter.
    void Enter(Bar::Field f, const QString& text) {
        Idle();
        CFakeEdit& field = bar_->GetField(f);
        ASSERT_TRUE(field.IsWindowEnabled());
        bool typed = false;
        vexil_test::whenModal({[this, text, &typed] {
            CCellPropEditCtrl* editor = bar_->GetActiveEditor();
            if (!editor || !editor->m_hWnd || ::GetFocus() != editor->m_hWnd)
                return false;
            ::SendMessageW(editor->m_hWnd, EM_SETSEL, 0, -1);
            QWidget* widget = platform::ui::qt::widgetOf(editor->m_hWnd);
            // A '+' is typed as the user types it, with Shift.
            for (QChar c : text) {
                if (c == u'+') {
                    QTest::keyPress(widget, Qt::Key_Shift);
                    QTest::keyClick(widget, Qt::Key_Plus, Qt::ShiftModifier);
                    QTest::keyRelease(widget, Qt::Key_Shift);
                } else {
                    QTest::keyClick(widget, c.toLatin1());
                }
            }
            vexil_test::typeKey(editor->m_hWnd, Qt::Key_Return);
            typed = true;
            return true;
        }});
        QTest::mouseClick(platform::ui::qt::widgetOf(field.m_hWnd), Qt::LeftButton, {}, QPoint(4, 4));
        Pump();
        Pump();
        Idle();
        EXPECT_TRUE(typed) << "the editor opened over the field";
        EXPECT_EQ(bar_->GetActiveEditor(), nullptr);
    }
    int UndoCount() { return doc_->GetUndoHistory()->GetCount(); }
    void Undo() { Key(Qt::Key_Z, Qt::ControlModifier); }
    void Redo() { Key(Qt::Key_Y, Qt::ControlModifier); }

    // Types the entry; expects `after` and one more undo step, which undo and redo take out and
    // put back; or, with `after` empty, no change and no undo step. The entry is undone at the end.
    void ExpectEntry(Bar::Field f, const QString& entry, const std::vector<Seen>& after) {
        SCOPED_TRACE(entry.toStdString());
        const std::vector<Seen> before = Current();
        const int steps = UndoCount();
        Enter(f, entry);
        if (after.empty()) {
            EXPECT_EQ(Current(), before) << "nothing changes";
            EXPECT_EQ(UndoCount(), steps) << "and no undo step is kept";
            return;
        }
        EXPECT_EQ(Current(), after);
        ASSERT_EQ(UndoCount(), steps + 1) << "one undo step";
        Undo();
        EXPECT_EQ(Current(), before);
        Redo();
        EXPECT_EQ(Current(), after);
        Undo();
        EXPECT_EQ(Current(), before);
        doc_->GetUndoHistory()->DropNewest();
        Select(selected_);
    }

    Bar* bar_ = nullptr;
    std::vector<std::int32_t> ids_;
    CStream* stream_ = nullptr;
    std::vector<int> selected_;
};

TEST_F(NoteInspectorTest, FieldsShowWhatTheSelectedNotesShareAndNeutralTextsWhereTheyDiffer) {
    Notes({{960, 480, 60, 100, 0}, {1920, 480, 64, 100, 0}, {2880, 240, 64, 80, 3}});
    struct Case {
        std::vector<int> selected;
        std::vector<std::u16string> texts;  // time, pitch, velocity, duration, channel
    } cases[] = {
        {{0}, {u"1:02:000", u"C 5", u"100", u"480", u"1"}},
        {{0, 1}, {u"", u"+0", u"100", u"480", u"1"}},
        {{1, 2}, {u"", u"E 5", u"+0", u"100%", u""}},
        {{2}, {u"1:04:000", u"E 5", u"80", u"240", u"4"}},
    };
    for (const Case& c : cases) {
        Select(c.selected);
        EXPECT_EQ(Texts(), c.texts) << c.selected.size() << " selected from " << c.selected.front();
        for (int f = 0; f < Bar::kFieldCount; ++f)
            EXPECT_TRUE(bar_->GetField(static_cast<Bar::Field>(f)).IsWindowEnabled()) << f;
    }
    // Without a selection the fields are disabled and keep their last texts.
    doc_->GetSelection()->SelectNone();
    Idle();
    EXPECT_EQ(Texts(), cases[3].texts);
    for (int f = 0; f < Bar::kFieldCount; ++f)
        EXPECT_FALSE(bar_->GetField(static_cast<Bar::Field>(f)).IsWindowEnabled()) << f;
}

TEST_F(NoteInspectorTest, PitchEntriesTransposeOrSetTheKeys) {
    Notes({{0, 480, 60, 100, 0}, {480, 480, 64, 100, 0}});
    ASSERT_EQ(Text(Bar::kPitch), u"+0");
    ExpectEntry(Bar::kPitch, "+2", {{0, 480, 62, 100, 0}, {480, 480, 66, 100, 0}});
    // Two steps of the scale of C: C to E, E to G.
    ExpectEntry(Bar::kPitch, "+2D", {{0, 480, 64, 100, 0}, {480, 480, 67, 100, 0}});
    ExpectEntry(Bar::kPitch, "-1", {{0, 480, 59, 100, 0}, {480, 480, 63, 100, 0}});
    ExpectEntry(Bar::kPitch, "C4", {{0, 480, 48, 100, 0}, {480, 480, 48, 100, 0}});
    ExpectEntry(Bar::kPitch, "70", {{0, 480, 70, 100, 0}, {480, 480, 70, 100, 0}});
    // The value held is the first note's: its own name changes nothing.
    ExpectEntry(Bar::kPitch, "C5", {});
    ExpectEntry(Bar::kPitch, "+0", {});
}

TEST_F(NoteInspectorTest, VelocityEntriesAreAbsoluteRelativeOrPercentages) {
    Notes({{0, 480, 60, 64, 0}, {480, 480, 62, 64, 0}});
    ASSERT_EQ(Text(Bar::kVelocity), u"64");
    ExpectEntry(Bar::kVelocity, "64", {});
    ExpectEntry(Bar::kVelocity, "+0", {});
    ExpectEntry(Bar::kVelocity, "+64", {{0, 480, 60, 127, 0}, {480, 480, 62, 127, 0}});
    ExpectEntry(Bar::kVelocity, "-14", {{0, 480, 60, 50, 0}, {480, 480, 62, 50, 0}});
    ExpectEntry(Bar::kVelocity, "150%", {{0, 480, 60, 96, 0}, {480, 480, 62, 96, 0}});
    ExpectEntry(Bar::kVelocity, "+150%", {{0, 480, 60, 96, 0}, {480, 480, 62, 96, 0}});
    ExpectEntry(Bar::kVelocity, "-50%", {});
    // Outside -127..127 a number is absolute whatever its sign; the notes take what they can.
    ExpectEntry(Bar::kVelocity, "200", {{0, 480, 60, 127, 0}, {480, 480, 62, 127, 0}});
    ExpectEntry(Bar::kVelocity, "+200", {{0, 480, 60, 127, 0}, {480, 480, 62, 127, 0}});
    ExpectEntry(Bar::kVelocity, "90", {{0, 480, 60, 90, 0}, {480, 480, 62, 90, 0}});
}

TEST_F(NoteInspectorTest, AMixedVelocityHoldsTheFirstNotesValue) {
    Notes({{0, 480, 60, 100, 0}, {480, 480, 62, 80, 0}});
    ASSERT_EQ(Text(Bar::kVelocity), u"+0");
    ExpectEntry(Bar::kVelocity, "100", {});
    ExpectEntry(Bar::kVelocity, "+10", {{0, 480, 60, 110, 0}, {480, 480, 62, 90, 0}});
}

TEST_F(NoteInspectorTest, DurationEntriesAreAbsoluteRelativeOrPercentages) {
    Notes({{0, 480, 60, 100, 0}, {480, 480, 62, 100, 0}});
    ASSERT_EQ(Text(Bar::kDuration), u"480");
    ExpectEntry(Bar::kDuration, "+120", {{0, 600, 60, 100, 0}, {480, 600, 62, 100, 0}});
    ExpectEntry(Bar::kDuration, "-80", {{0, 400, 60, 100, 0}, {480, 400, 62, 100, 0}});
    ExpectEntry(Bar::kDuration, "120", {{0, 120, 60, 100, 0}, {480, 120, 62, 100, 0}});
    ExpectEntry(Bar::kDuration, "1:120", {{0, 1080, 60, 100, 0}, {480, 1080, 62, 100, 0}});
    ExpectEntry(Bar::kDuration, "50%", {{0, 240, 60, 100, 0}, {480, 240, 62, 100, 0}});
    ExpectEntry(Bar::kDuration, "0%", {});
    ExpectEntry(Bar::kDuration, "+0", {});
    ExpectEntry(Bar::kDuration, "480", {});
}

TEST_F(NoteInspectorTest, TimeAndChannelEntries) {
    // A third note stays unselected: the clip is not wholly selected, so times are the notes'.
    Notes({{960, 480, 60, 100, 0}, {1920, 480, 62, 100, 1}, {5760, 480, 64, 100, 2}});
    Select({0, 1});
    EXPECT_EQ(Text(Bar::kTime), u"");
    EXPECT_EQ(Text(Bar::kChannel), u"");
    // A leading minus moves earlier; the notes never go before the start.
    ExpectEntry(Bar::kTime, "-1:2:000",
                {{0, 480, 60, 100, 0}, {960, 480, 62, 100, 1}, {5760, 480, 64, 100, 2}});
    ExpectEntry(Bar::kTime, "-2:1:000",
                {{0, 480, 60, 100, 0}, {0, 480, 62, 100, 1}, {5760, 480, 64, 100, 2}});
    ExpectEntry(Bar::kTime, "+1:2:000",
                {{1920, 480, 60, 100, 0}, {2880, 480, 62, 100, 1}, {5760, 480, 64, 100, 2}});
    // An absolute time puts every selected note there.
    ExpectEntry(Bar::kTime, "3:1:000",
                {{5760, 480, 64, 100, 2}, {7680, 480, 60, 100, 0}, {7680, 480, 62, 100, 1}});
    ExpectEntry(Bar::kChannel, "5",
                {{960, 480, 60, 100, 4}, {1920, 480, 62, 100, 4}, {5760, 480, 64, 100, 2}});
    // The channel held is the first note's; 17 is refused.
    ExpectEntry(Bar::kChannel, "1", {});
    ExpectEntry(Bar::kChannel, "17", {});

    // One note: its time shown, and a move earlier than the start stops at it.
    Select({1});
    EXPECT_EQ(Text(Bar::kTime), u"1:03:000");
    Enter(Bar::kTime, "-3:1:000");
    EXPECT_EQ(Current(),
              (std::vector<Seen>{{0, 480, 62, 100, 1}, {960, 480, 60, 100, 0}, {5760, 480, 64, 100, 2}}));
    EXPECT_EQ(Text(Bar::kTime), u"1:01:000");
}

// Colours that differ for every entry, so that each check sees the one it asks for.
class NitColours final : public IScreenColorTable {
public:
    COLORREF GetColorFromTable(int index) override { return RGB(index, 200 - index, (index * 7) % 256); }
};

TEST_F(NoteInspectorTest, TheBarPaintsItsLabelsAndTheFieldsTexts) {
    NitColours colours;
    SetScreenColorTable(&colours);
    Notes({{960, 480, 60, 100, 0}, {1920, 480, 64, 100, 0}, {5760, 480, 64, 100, 0}});
    Select({0, 1});
    auto count = [this](CWnd& w, auto match) {
        RECT r{};
        ::GetClientRect(w.m_hWnd, &r);
        ::InvalidateRect(w.m_hWnd, nullptr, TRUE);
        ::UpdateWindow(w.m_hWnd);
        Pump();
        HDC dc = ::GetDC(w.m_hWnd);
        int n = 0;
        for (int y = 0; y < r.bottom; ++y)
            for (int x = 0; x < r.right; ++x)
                n += match(::GetPixel(dc, x, y)) ? 1 : 0;
        ::ReleaseDC(w.m_hWnd, dc);
        return n;
    };
    const COLORREF text = ::GetSysColor(COLOR_WINDOWTEXT);
    auto dark = [text](COLORREF c) { return c == text; };
    EXPECT_GT(count(bar_->GetField(Bar::kVelocity), dark), 3) << "100 is painted";
    EXPECT_EQ(count(bar_->GetField(Bar::kTime), dark), 0) << "differing times show nothing";

    // A label is drawn by the toolkit in the text colour its colour request answers.
    CWnd& label = bar_->GetLabel(Bar::kVelocity);
    count(label, [](COLORREF) { return false; });  // one repaint
    QWidget* host = platform::ui::qt::widgetOf(label.m_hWnd);
    ASSERT_NE(host, nullptr);
    auto* shown = qobject_cast<QLabel*>(host);
    if (!shown)
        shown = host->findChild<QLabel*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text().toStdU16String(), u"Vel");
    const COLORREF want = colours.GetColorFromTable(Bar::kColorLabelText);
    EXPECT_EQ(shown->palette().color(QPalette::WindowText),
              QColor(int(want & 0xFF), int((want >> 8) & 0xFF), int((want >> 16) & 0xFF)));
    SetScreenColorTable(nullptr);
}

}  // namespace
}  // namespace pr_window_test

// The per-event loop run by real scripts over a real project: the event variables and constants
// a run declares, the kind table, the body changing, re-kinding, moving, deleting and inserting
// events as one undoable command, errors leaving the project as it was, and the loop built-ins
// outside a loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "tests/support/fake_audio_inputs.h"
#include "tests/support/fake_midi_engine.h"
#include "model/seq/midi_input_filter.h"
#include "tests/support/shape_events.h"
#include "midi/ports/port_enum.h"
#include "model/events/event.h"
#include "model/project/metronome.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/streams/stream.h"
#include "model/undo/undo_history.h"
#include "platform/system/text.h"
#include "script/qem.h"
#include "script/qem_builtins_registry.h"
#include "script/qem_events.h"
#include "tests/script/fake_qem_host.h"
#include "tests/ui/commands/process_commands_fixture.h"

namespace {

using qem_test::FakeQemHost;
using vexil_test::ProcessNote;

// One event of a stream as the tests compare them.
struct LoopEvent {
    int kind;
    int tick;
    int a;  // key, controller number
    int b;  // velocity, controller value
    int length;
    bool operator==(const LoopEvent&) const = default;
};

void PrintTo(const LoopEvent& e, std::ostream* os) {
    *os << "{kind " << e.kind << ", tick " << e.tick << ", " << e.a << ", " << e.b << ", len " << e.length << "}";
}

class QemEventLoop : public vexil_test::ProcessCommandsFixture {
protected:
    void SetUp() override {
        ProcessCommandsFixture::SetUp();
        qem::InitScriptInterpreter(&host);
        qem::SetPerEventLoop(nullptr);
    }
    void TearDown() override {
        qem::SetQemHost(nullptr);
        ProcessCommandsFixture::TearDown();
    }
    // Two notes and a controller between them, all selected.
    CStream* NotesAndController(std::int32_t secondVelocity = 100, std::int32_t trackId = 1) {
        CStream* stream = Notes({{0, 480, 60, 64}, {960, 960, 62, secondVelocity}}, 3840 * 4, trackId);
        CEvent control(static_cast<std::uint8_t>(CEvent::CONTROL | 2));
        control.SetTick(480);
        control.SetControlNumber(7);
        control.SetControlValue(90, 0);
        EXPECT_TRUE(stream->InsertEventAt(1, control));
        selection->SelectNone();
        SelectAll({stream}, 0, 3840);
        return stream;
    }
    static std::vector<LoopEvent> Events(CStream* stream) {
        std::vector<LoopEvent> out;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            CEvent e;
            stream->GetEventAbs(&e, i);
            if (e.GetKind() == CEvent::NOTE) {
                CXTime length;
                e.GetDurationTime(length, false);
                out.push_back({e.GetKind(), e.GetTick(), e.GetKey(), e.GetVelocity(),
                               static_cast<int>(length.GetTicks64() >> 16)});
            } else {
                out.push_back({e.GetKind(), e.GetTick(), e.GetControlNumber(), e.GetControlValue(), 0});
            }
        }
        return out;
    }
    // Runs the text against the project; the results' text.
    std::string Run(const std::u16string& text) {
        char16_t out[256] = {};
        EXPECT_EQ(qem::RunScriptText(&document, text.c_str(), out, 256, nullptr, nullptr), 1);
        return platform::text::toUtf8(std::u16string(out));
    }
    int LastErrorCode() const {
        if (host.messages.empty()) return -1;
        int code = -1;
        if (std::sscanf(platform::text::toUtf8(host.messages.back()).c_str(), "QEM Error %d:", &code) != 1) return -1;
        return code;
    }
    std::string LastMessage() const {
        return host.messages.empty() ? std::string() : platform::text::toUtf8(host.messages.back());
    }
    // After a change: one undo gives `before` back, one redo `after`.
    void ExpectUndoRedo(CStream* stream, const std::vector<LoopEvent>& before, const std::vector<LoopEvent>& after) {
        ASSERT_TRUE(document.history.CanUndo());
        ASSERT_TRUE(document.history.Undo());
        EXPECT_EQ(Events(stream), before) << "after undo";
        ASSERT_TRUE(document.history.Redo());
        EXPECT_EQ(Events(stream), after) << "after redo";
    }

    FakeQemHost host;
};

TEST_F(QemEventLoop, RunDeclaresTheEventVariablesAndConstants) {
    // Types and values: the variables are writable and 0, the constants read-only.
    EXPECT_EQ(Run(u"(do (= Event.Kind 5) (= Note.Dur 70000) (= Event.Time 70000) Event.Kind)"), "5 ");
    EXPECT_EQ(Run(u"Note.Dur"), "0 ");
    const std::pair<const char16_t*, const char*> constants[] = {
        {u"NOTE", "144 "},   {u"KEYAFT", "160 "},  {u"CONTROL", "176 "}, {u"PATCH", "192 "},
        {u"CHANAFT", "208 "}, {u"WHEEL", "224 "},   {u"SYSX", "0 "},      {u"TEXT", "1 "},
        {u"LYRIC", "2 "},    {u"WAVE", "3 "},      {u"MCI", "4 "},       {u"EXPRESSION", "5 "},
        {u"HAIRPIN", "6 "},  {u"CHORD", "7 "},     {u"SYSXDATA", "8 "},  {u"RPN", "9 "},
        {u"NRPN", "10 "},    {u"TIMEBASE", "960 "}, {u"VERSION", "100 "}, {u"TRUE", "1 "},
        {u"FALSE", "0 "},    {u"NOTHING", "NIL"},  {u"NIL", "NIL"}};
    for (const auto& [name, text] : constants) EXPECT_EQ(Run(name), text) << platform::text::toUtf8(name);
    host.messages.clear();
    Run(u"(= NOTE 1)");
    EXPECT_EQ(LastErrorCode(), 6);
}

TEST_F(QemEventLoop, KindTableMapsBothWaysWithUnknownForOthers) {
    const struct {
        int script;
        int event;
        const char* name;
    } rows[] = {{0, 0xF0, "SYSX"},     {1, 1, "TEXT"},       {2, 2, "LYRIC"},       {3, 4, "WAVE"},
                {4, 3, "MCI"},         {5, 5, "EXPRESSION"}, {6, 6, "HAIRPIN"},     {7, 7, "CHORD"},
                {8, 8, "SYSXDATA"},    {9, 0x60, "RPN"},     {10, 0x70, "NRPN"},    {144, 0x90, "NOTE"},
                {160, 0xA0, "KEYAFT"}, {176, 0xB0, "CONTROL"}, {192, 0xC0, "PATCH"}, {208, 0xD0, "CHANAFT"},
                {224, 0xE0, "WHEEL"}};
    for (const auto& r : rows) {
        EXPECT_EQ(qem::ScriptKindToEventKind(r.script), r.event) << r.name;
        EXPECT_EQ(qem::EventKindToScriptKind(r.event), r.script) << r.name;
        EXPECT_EQ(platform::text::toUtf8(qem::GetScriptKindName(r.script)), r.name);
    }
    EXPECT_EQ(platform::text::toUtf8(qem::GetScriptKindName(11)), "SHAPE");
    for (int other : {12, 99, 0x5F, 255, -1}) {
        EXPECT_EQ(qem::ScriptKindToEventKind(other), other);
        EXPECT_EQ(qem::EventKindToScriptKind(other), other);
        EXPECT_EQ(platform::text::toUtf8(qem::GetScriptKindName(other)), "Unknown!") << other;
    }
}

TEST_F(QemEventLoop, VelocityBodyChangesOnlyNotesAsOneUndoStep) {
    CStream* stream = NotesAndController();
    const auto before = Events(stream);
    Run(u"NIL\n(+= Note.Vel 10)\n");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    const std::vector<LoopEvent> after{
        {CEvent::NOTE, 0, 60, 74, 480}, {CEvent::CONTROL, 480, 7, 90, 0}, {CEvent::NOTE, 960, 62, 110, 960}};
    EXPECT_EQ(Events(stream), after);
    ExpectUndoRedo(stream, before, after);
}

TEST_F(QemEventLoop, OutOfRangeStoreStopsWithError14AndLeavesTheProject) {
    CStream* stream = NotesAndController(120);
    const auto before = Events(stream);
    EXPECT_EQ(Run(u"NIL\n(+= Note.Vel 10)\n"), "#ERROR#");
    EXPECT_EQ(LastErrorCode(), 14);
    EXPECT_NE(LastMessage().find("Note.Vel"), std::string::npos) << LastMessage();
    EXPECT_EQ(Events(stream), before);
    EXPECT_FALSE(document.history.CanUndo());
}

TEST_F(QemEventLoop, BodiesReKindMoveAndDelete) {
    const struct {
        const char16_t* body;
        std::vector<LoopEvent> after;
    } cases[] = {
        // The notes become controllers with Control.Num and Control.Val as they stand: 0 and 0
        // for the first note, the controller's 7 and 90 for the note after it.
        {u"(if (== Event.Kind NOTE) (= Event.Kind CONTROL))",
         {{CEvent::CONTROL, 0, 0, 0, 0}, {CEvent::CONTROL, 480, 7, 90, 0}, {CEvent::CONTROL, 960, 7, 90, 0}}},
        {u"(if (== Event.Kind CONTROL) (= Event.Time -5))",
         {{CEvent::CONTROL, 0, 7, 90, 0}, {CEvent::NOTE, 0, 60, 64, 480}, {CEvent::NOTE, 960, 62, 100, 960}}},
        {u"(if (== Note.Key 62) (do (delete) (= Note.Key 10)))",
         {{CEvent::NOTE, 0, 60, 64, 480}, {CEvent::CONTROL, 480, 7, 90, 0}}},
    };
    std::int32_t track = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::text::toUtf8(c.body));
        CStream* stream = NotesAndController(100, track++);
        const auto before = Events(stream);
        Run(u"NIL\n" + std::u16string(c.body) + u"\n");
        EXPECT_TRUE(host.messages.empty()) << LastMessage();
        auto after = Events(stream);
        // Equal times keep no fixed order between kinds.
        std::sort(after.begin(), after.end(), [](const LoopEvent& x, const LoopEvent& y) {
            return x.tick != y.tick ? x.tick < y.tick : x.kind > y.kind;
        });
        auto expected = c.after;
        std::sort(expected.begin(), expected.end(), [](const LoopEvent& x, const LoopEvent& y) {
            return x.tick != y.tick ? x.tick < y.tick : x.kind > y.kind;
        });
        EXPECT_EQ(after, expected);
        ASSERT_TRUE(document.history.Undo());
        EXPECT_EQ(Events(stream), before);
        ASSERT_TRUE(document.history.Redo());
        EXPECT_EQ(Events(stream).size(), c.after.size());
    }
}

TEST_F(QemEventLoop, AutomationStreamsNeverReachTheBody) {
    CStream* notes = Notes({{0, 480, 60, 64}, {960, 480, 62, 64}});
    CStream* envelope = CStream::CreateStream(Track(2), 0, CStream::kTrackStream);
    ASSERT_NE(envelope, nullptr);
    ITimeConvert* converter = envelope->GetConverter();
    ASSERT_TRUE(envelope->InsertEventAt(0, vexil_test::ShapeEventOf(converter, 0.0, 0.5, 0.2, 0.8)));
    ASSERT_TRUE(envelope->InsertEventAt(1, vexil_test::ShapeEventOf(converter, 0.5, 0.5, 0.8, 0.4)));
    envelope->SetStart(Ticks(0));
    envelope->SetLength(Ticks(3840), 0);
    ASSERT_EQ(envelope->GetStreamClass(), CStream::kClassAutomation);
    SelectAll({notes, envelope}, 0, 3840);
    CEvent shapeBefore;
    envelope->GetEventAbs(&shapeBefore, 0);
    EXPECT_EQ(Run(u"(long n 0)\n(do (++ n) (= Event.Time 5))\nn"), "0 2 ");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    EXPECT_EQ(envelope->GetEventCount(), 2);
    CEvent shapeAfter;
    envelope->GetEventAbs(&shapeAfter, 0);
    EXPECT_EQ(shapeAfter.GetTimeValue(), shapeBefore.GetTimeValue());
    EXPECT_EQ(Events(notes)[0].tick, 5);
}

TEST_F(QemEventLoop, OtherKindsLoadAndStoreTheirVariables) {
    // One event of each kind on channel 3; the body notes every variable in a string, then
    // changes them all (only the event's own kind's are stored).
    CStream* stream = CStream::CreateStream(Track(1), 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    std::vector<CEvent> events{CEvent(static_cast<std::uint8_t>(CEvent::WHEEL | 3), 8192 + 100),
                               CEvent(static_cast<std::uint8_t>(CEvent::PATCH | 3), 200, 5),
                               CEvent(static_cast<std::uint8_t>(CEvent::KEYAFT | 3), 61, 40),
                               CEvent(static_cast<std::uint8_t>(CEvent::CHANAFT | 3), 70)};
    for (std::int32_t i = 0; i < 4; ++i) {
        events[static_cast<std::size_t>(i)].SetTick(i * 10);
        ASSERT_TRUE(stream->InsertEventAt(i, events[static_cast<std::size_t>(i)]));
    }
    stream->SetStart(Ticks(0));
    stream->SetLength(Ticks(3840), 0);
    SelectAll({stream}, 0, 3840);
    EXPECT_EQ(Run(u"(string seen \"\")\n"
                  u"(do (= seen (format seen Event.Chan Wheel.Val Patch.Num Patch.Bank KeyAft.Key KeyAft.Val ChanAft.Val))"
                  u" (-= Wheel.Val 300) (+= Patch.Bank 1) (+= Patch.Num 1) (+= KeyAft.Key 1) (+= KeyAft.Val 1)"
                  u" (+= ChanAft.Val 1) (= Event.Chan 9))\nseen"),
              // Each event shows its own kind's values; the others keep what the last one left.
              "3 100 0 0 0 0 0 3 -200 5 200 1 1 1 3 -500 6 201 61 40 2 3 -800 7 202 62 41 70 ");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    std::vector<std::int32_t> after;
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
        CEvent e;
        stream->GetEventAbs(&e, i);
        after.push_back(e.GetChannel());
        switch (e.GetKind()) {
            case CEvent::WHEEL: after.push_back(e.GetData()[1] * 128 + e.GetData()[0] - 8192); break;
            case CEvent::PATCH: after.push_back(e.GetPatchNumber()); after.push_back(e.GetBank()); break;
            case CEvent::KEYAFT: after.push_back(e.GetKey()); after.push_back(e.GetPressure()); break;
            default: after.push_back(e.GetPressure()); break;
        }
    }
    EXPECT_EQ(after, (std::vector<std::int32_t>{9, -200, 9, 6, 201, 9, 62, 41, 9, 71}));
}

TEST_F(QemEventLoop, InsertRefusesWrongCountsKindsAndRanges) {
    const struct {
        const char16_t* text;
        int code;
        const char* handed;
    } rows[] = {
        {u"(insert 0 0 NOTE 60 100)", 3, "insert"},
        {u"(insert 0 0 CONTROL 7 1 2)", 3, "insert"},
        {u"(insert 0 0 PATCH)", 3, "insert"},
        {u"(insert 0 0 TEXT 1)", 14, "Event.Kind"},
        {u"(insert 0 0 145 60 1 1)", 14, "Event.Kind"},  // channel bits in the kind
        {u"(insert 0 16 NOTE 60 1 1)", 14, "16"},
        {u"(insert 0 0 NOTE 128 1 1)", 14, "128"},
        {u"(insert 0 0 WHEEL 8192)", 14, "8192"},
        {u"(insert 0 0 PATCH 1 -2)", 14, "-2"},
    };
    for (const auto& row : rows) {
        host.messages.clear();
        Run(row.text);
        EXPECT_EQ(LastErrorCode(), row.code) << platform::text::toUtf8(row.text);
        EXPECT_NE(LastMessage().find(row.handed), std::string::npos) << LastMessage();
    }
}

TEST_F(QemEventLoop, InsertsJoinAfterTheWalkUnvisitedAndUndoWithTheRest) {
    CStream* stream = Notes({{0, 480, 60, 64}, {960, 480, 62, 64}});
    SelectAll({stream}, 0, 3840);
    const auto before = Events(stream);
    // Each visited note adds a controller 100 ticks later and counts itself.
    EXPECT_EQ(Run(u"(long n 0)\n(do (++ n) (insert (+ Event.Time 100) 0 CONTROL 10 (index)))\nn"), "0 2 ");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    const std::vector<LoopEvent> after{{CEvent::NOTE, 0, 60, 64, 480},
                                       {CEvent::CONTROL, 100, 10, 0, 0},
                                       {CEvent::NOTE, 960, 62, 64, 480},
                                       {CEvent::CONTROL, 1060, 10, 1, 0}};
    EXPECT_EQ(Events(stream), after);
    ExpectUndoRedo(stream, before, after);
}

TEST_F(QemEventLoop, BuiltinsOutsideTheLoop) {
    CStream* stream = Notes({{0, 480, 60, 64}});
    host.track = 0;  // no current track
    EXPECT_EQ(Run(u"(insert 0 0 NOTE 60 100 480)"), "NIL");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    EXPECT_EQ(stream->GetEventCount(), 1);
    EXPECT_FALSE(document.history.CanUndo());
    for (const char16_t* text : {u"(index)", u"(delete)"}) {
        host.messages.clear();
        Run(text);
        EXPECT_EQ(LastErrorCode(), 15);
        EXPECT_NE(LastMessage().find(platform::text::toUtf8(text)), std::string::npos) << LastMessage();
    }
    // With a current track the event lands there as its own undo step.
    host.track = 1;
    host.messages.clear();
    Run(u"(insert 240 3 CONTROL 7 99)");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    ASSERT_TRUE(document.history.CanUndo());
    document.history.Undo();
    document.history.Redo();
}

TEST_F(QemEventLoop, CommandsInsideTheBodyAreError16) {
    CStream* stream = NotesAndController();
    const auto before = Events(stream);
    Run(u"NIL\n(do (+= Note.Vel 1) (EditQuantize40 480 100 1 0))\n");
    EXPECT_EQ(LastErrorCode(), 16);
    EXPECT_EQ(Events(stream), before);
    EXPECT_FALSE(document.history.CanUndo());
}

TEST_F(QemEventLoop, DurationsFollowTheProjectTimebase) {
    host.timebase = 480;
    CStream* stream = Notes({{0, 960, 60, 64}});
    SelectAll({stream}, 0, 3840);
    EXPECT_EQ(Run(u"(long d 0)\n(do (= d Note.Dur) (= Note.Dur 480))\nd"), "0 480 ");
    EXPECT_EQ(Events(stream), (std::vector<LoopEvent>{{CEvent::NOTE, 0, 60, 64, 960}}));
    Run(u"NIL\n(= Note.Dur 240)\n");
    EXPECT_EQ(Events(stream), (std::vector<LoopEvent>{{CEvent::NOTE, 0, 60, 64, 480}}));
}

}  // namespace

namespace {

// Edit commands run by scripts on the same project, each result undone and redone.
std::int32_t g_qemModeSeen = -1;

class QemCommandRows : public QemEventLoop {
protected:
    std::int32_t TrackEventCount(std::int32_t id) {
        std::int32_t events = 0;
        for (std::int32_t i = 0; i < Track(id)->GetStreamCount(); ++i) events += Track(id)->GetStreamAt(i)->GetEventCount();
        return events;
    }
};

TEST_F(QemCommandRows, Quantize40RunsOnTheSelectionAsOneUndoStep) {
    CStream* stream = Notes({{10, 480, 60, 64}, {970, 480, 62, 64}});
    SelectAll({stream}, 0, 3840);
    const auto before = Events(stream);
    // The command evaluates its own arguments, lists included.
    EXPECT_EQ(Run(u"(EditQuantize40 (* 2 240) 100 TRUE FALSE)"), "NIL");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    const std::vector<LoopEvent> after{{CEvent::NOTE, 0, 60, 64, 480}, {CEvent::NOTE, 960, 62, 64, 480}};
    EXPECT_EQ(Events(stream), after);
    ExpectUndoRedo(stream, before, after);
}

TEST_F(QemCommandRows, LegacyQuantizeTakesTheRangeFromItsLeadingValues) {
    CStream* stream = Notes({{10, 480, 60, 64}});
    SelectAll({stream}, 0, 3840);
    EXPECT_EQ(Run(u"(EditQuantize 0 1920 0 480 100 1 0)"), "NIL");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    EXPECT_EQ(host.from, 0);
    EXPECT_EQ(host.thru, 1920);
    EXPECT_EQ(Events(stream), (std::vector<LoopEvent>{{CEvent::NOTE, 0, 60, 64, 480}}));
    EXPECT_TRUE(document.history.CanUndo());
    EXPECT_EQ(CSelection::GetRangeMode(), 0) << "the mode goes back to 0";
    // The mode holds while the command reads its own values: a registered function among them
    // sees it.
    ASSERT_TRUE(qem::RegisterExternalBuiltin(u"FileExtract", [](std::span<const ScriptValue>, ScriptValue* result) {
        g_qemModeSeen = CSelection::GetRangeMode();
        *result = ScriptValue::Number(480);
        return ScriptCallStatus::Ok;
    }));
    EXPECT_EQ(Run(u"(EditQuantize 0 1920 7 (FileExtract) 100 1 0)"), "NIL");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    EXPECT_EQ(g_qemModeSeen, 7);
    EXPECT_EQ(CSelection::GetRangeMode(), 0);
    host.messages.clear();
    Run(u"(EditQuantize 0 1920)");
    EXPECT_EQ(LastErrorCode(), 3);
}

TEST_F(QemCommandRows, ErrorsAndCommandsThatAreNotDone) {
    CStream* stream = Notes({{10, 480, 60, 64}});
    SelectAll({stream}, 0, 3840);
    const auto before = Events(stream);
    Run(u"(EditQuantize40 480 100)");
    EXPECT_EQ(LastErrorCode(), 3) << "a count that fits no form";
    host.messages.clear();
    Run(u"(EditDeglitch 0 (+ 200 100) 0)");
    EXPECT_EQ(LastErrorCode(), 14) << "a pitch the option refuses";
    EXPECT_NE(LastMessage().find("(+ 200 100)"), std::string::npos) << "the argument's text: " << LastMessage();
    EXPECT_EQ(Events(stream), before);
    EXPECT_FALSE(document.history.CanUndo());
    // Without a selection to run on the command is not done and leaves no undo entry.
    document.selection = nullptr;
    host.messages.clear();
    EXPECT_EQ(Run(u"(EditTranspose40 2 0)"), "NIL");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    EXPECT_EQ(Events(stream), before);
    EXPECT_FALSE(document.history.CanUndo());
    document.selection = selection.get();
    EXPECT_EQ(Run(u"(EditTranspose40 2 0)"), "NIL");
    EXPECT_EQ(Events(stream), (std::vector<LoopEvent>{{CEvent::NOTE, 10, 62, 64, 480}}));
    ExpectUndoRedo(stream, before, Events(stream));
}

TEST_F(QemCommandRows, CopyThenPasteByScriptAsUndoSteps) {
    CStream* stream = Notes({{0, 480, 60, 64}}, 960);
    SelectAll({stream}, 0, 960);
    EXPECT_EQ(Run(u"(EditCopy40 TRUE FALSE FALSE FALSE)"), "NIL");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    // Time, track index, to one track, repetitions, interval, method, events, tempos, meter/key,
    // markers: onto the first track at 3840.
    EXPECT_EQ(Run(u"(EditPaste40 3840 0 FALSE 1 960 0 TRUE FALSE FALSE FALSE)"), "NIL");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    std::vector<std::int32_t> starts;
    for (std::int32_t i = 0; i < Track(1)->GetStreamCount(); ++i)
        for (const LoopEvent& e : Events(Track(1)->GetStreamAt(i))) starts.push_back(e.tick);
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<std::int32_t>{0, 3840}));
    ASSERT_TRUE(document.history.CanUndo());
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(TrackEventCount(1), 1);
    ASSERT_TRUE(document.history.Redo());
    // The short form: seven values at the current track.
    host.track = 1;
    Run(u"(EditPaste 7680 1 0 TRUE FALSE FALSE FALSE)");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    EXPECT_EQ(TrackEventCount(1), 3);
    Run(u"(EditPaste 7680 1)");
    EXPECT_EQ(LastErrorCode(), 3);
}

TEST_F(QemCommandRows, FitImprovAndMenuCommandRows) {
    EXPECT_EQ(Run(u"(EditFitImprov 1)"), "NIL");
    EXPECT_TRUE(host.commands.empty());
    EXPECT_EQ(Run(u"(EditFitImprov)"), "NIL");
    EXPECT_EQ(host.commands, std::vector<std::uint32_t>{32873});
    Run(u"(EditFitImprov 1 2)");
    EXPECT_EQ(LastErrorCode(), 3);
    host.commandsEnabled = false;
    host.messages.clear();
    Run(u"(FileSave)");
    EXPECT_EQ(LastErrorCode(), 24);
}

}  // namespace

namespace {

class QemTrackRows : public QemEventLoop {
protected:
    CTrack* TrackAt(std::size_t position) { return Track(Order().at(position)); }
};

TEST_F(QemTrackRows, SelectSoloAndRecordEnable) {
    Run(u"(TrackSelect 1 -1)");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    for (std::int32_t id : Order()) EXPECT_TRUE(selection->IsTrackSelected(id)) << id;
    Run(u"(TrackSelect -1 0)");
    EXPECT_FALSE(selection->IsTrackSelected(Order()[0]));
    EXPECT_TRUE(selection->IsTrackSelected(Order()[1]));
    Run(u"(TrackSelect -1 0)");
    EXPECT_TRUE(selection->IsTrackSelected(Order()[0]));
    Run(u"(TrackSelect 1)");
    EXPECT_EQ(LastErrorCode(), 3);

    host.messages.clear();
    Run(u"(TrackSolo 0 0)");
    EXPECT_TRUE(TrackAt(0)->GetStrip().archived);
    EXPECT_FALSE(TrackAt(1)->GetStrip().archived);
    Run(u"(TrackSolo 0 1)");
    EXPECT_FALSE(TrackAt(0)->GetStrip().archived);
    // Without a track at the position the state goes to the selected tracks.
    Run(u"(TrackSelect 0 -1)");
    Run(u"(TrackSelect 1 2)");
    Run(u"(TrackSolo -1 0)");
    EXPECT_EQ(std::vector<bool>({TrackAt(0)->GetStrip().archived != 0, TrackAt(1)->GetStrip().archived != 0,
                                 TrackAt(2)->GetStrip().archived != 0}),
              (std::vector<bool>{false, false, true}));

    // The fixture's tracks have a MIDI port and an input.
    Run(u"(TrackRecordEnable 0 0)");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    EXPECT_TRUE(TrackAt(0)->GetStrip().recordArmed);
    Run(u"(TrackRecordEnable 0 1)");
    EXPECT_FALSE(TrackAt(0)->GetStrip().recordArmed);
}

TEST_F(QemTrackRows, TrackPropertyRowsRunTheirRecordsAsUndoSteps) {
    const double volume1 = TrackAt(1)->GetStrip().GetVolume();
    Run(u"(TrackVolume 64 0)");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    EXPECT_DOUBLE_EQ(TrackAt(0)->GetStrip().GetVolume(), 64.0 / 127.0);
    EXPECT_DOUBLE_EQ(TrackAt(1)->GetStrip().GetVolume(), volume1);
    Run(u"(TrackName \"Lead\" 1)");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    EXPECT_EQ(TrackAt(1)->GetName(), CString(u"Lead"));

    ASSERT_TRUE(document.history.Undo());
    EXPECT_NE(TrackAt(1)->GetName(), CString(u"Lead"));
    ASSERT_TRUE(document.history.Undo());
    EXPECT_NE(TrackAt(0)->GetStrip().GetVolume(), 64.0 / 127.0);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_DOUBLE_EQ(TrackAt(0)->GetStrip().GetVolume(), 64.0 / 127.0);

    Run(u"(TrackPan 64)");
    EXPECT_EQ(LastErrorCode(), 3);
}

TEST_F(QemTrackRows, OlderMidiSettingsAreTakenAndChangeNothing) {
    EXPECT_EQ(Run(u"(SettingsMidiOut 1 2 3 4 5 6 7 8 9)"), "1 ");
    EXPECT_EQ(Run(u"(SettingsMidiThru 1 2 3 4 5 6)"), "1 ");
    Run(u"(SettingsMidiOut 1 2)");
    EXPECT_EQ(LastErrorCode(), 3);
}

}  // namespace

namespace {

class QemSettingRows : public QemEventLoop {};

TEST_F(QemSettingRows, ArmAudioWhilePlayingOnlyBeeps) {
    host.transportRunning = true;
    const std::int32_t inputBefore = Track(Order()[3])->GetStrip().input;
    const std::int32_t tracksBefore = static_cast<std::int32_t>(Order().size());
    EXPECT_EQ(Run(u"(TrackArmAudio 3 1)"), "NIL");
    EXPECT_EQ(host.beeps, 1);
    EXPECT_EQ(Track(Order()[3])->GetStrip().input, inputBefore);
    EXPECT_FALSE(Track(Order()[3])->GetStrip().recordArmed);
    EXPECT_EQ(static_cast<std::int32_t>(Order().size()), tracksBefore);
}

TEST_F(QemSettingRows, ArmAudioTakesTheInputModuloThePorts) {
    vexil_test::FakeAudioInputs inputs;  // four inputs
    ASSERT_EQ(CInPortEnum(seq).GetCount(), 4);
    const struct {
        const char16_t* text;
        std::int32_t input;
    } rows[] = {{u"(TrackArmAudio 0 -1)", 3}, {u"(TrackArmAudio 0 6)", 2}, {u"(TrackArmAudio 0 -8)", 0}};
    for (const auto& row : rows) {
        host.messages.clear();
        Run(row.text);
        EXPECT_TRUE(host.messages.empty()) << LastMessage();
        EXPECT_EQ(Track(Order()[0])->GetStrip().input, row.input) << platform::text::toUtf8(row.text);
    }
    // Past the last track: a new track takes the input (the fixture's track order holds only
    // the tracks it made, so the new one is found by id).
    Run(u"(TrackArmAudio 99 1)");
    const std::vector<std::int32_t> order = Order();
    std::int32_t made = -1;
    for (std::int32_t id = 1; id < 2047 && made < 0; ++id)
        if (seq->HasTrackId(id) && std::find(order.begin(), order.end(), id) == order.end()) made = id;
    ASSERT_GE(made, 0);
    EXPECT_EQ(Track(made)->GetStrip().input, 1);
}

TEST_F(QemSettingRows, MetronomeValuesGoIntoTheProjectsMetronome) {
    CMetronome* m = seq->GetMetronome();
    ASSERT_NE(m, nullptr);
    m->m_clickFlag4 = 1;
    EXPECT_EQ(Run(u"(SettingsMetronome 1 0 0 2 1 1 3 16 20 60 120 61 90)"), "1 ");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    EXPECT_EQ(std::vector<std::int32_t>({m->m_clickWhilePlaying, m->m_clickWhileRecording, m->m_clickFlag3,
                                         m->m_countInLength, m->m_countInUnit, m->m_clickFlag4, m->m_clickFlag5,
                                         m->m_midiPort, m->m_midiChannel, m->m_noteDuration, m->m_firstBeatKey,
                                         m->m_firstBeatVelocity, m->m_otherBeatKey, m->m_otherBeatVelocity}),
              (std::vector<std::int32_t>{1, 0, 0, 2, 1, 0, 1, 2, 15, 20, 60, 120, 61, 90}));
    // A channel of 17 is refused with its text and nothing changes.
    Run(u"(SettingsMetronome 0 0 0 0 0 0 1 17 6 42 127 42 100)");
    EXPECT_EQ(LastErrorCode(), 14);
    EXPECT_EQ(m->m_midiChannel, 15);
    EXPECT_EQ(m->m_clickWhilePlaying, 1);
}

TEST_F(QemSettingRows, ChannelTable70SetsTheTracksInputOutputAndPan) {
    CTrack* first = Track(Order()[0]);
    EXPECT_EQ(Run(u"(SettingsChannelTable70 0 3 0xFFFF)"), "1 ");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    EXPECT_EQ(first->GetStrip().port, -1);
    EXPECT_EQ(first->GetStrip().input, 3);
    EXPECT_DOUBLE_EQ(first->GetStrip().GetPan(), 1.0);
    CTrack* second = Track(Order()[1]);
    const std::int32_t port = second->GetStrip().port;
    Run(u"(SettingsChannelTable70 1 -1 0)");
    EXPECT_EQ(second->GetStrip().port, port) << "input -1 keeps the output";
    EXPECT_EQ(second->GetStrip().input, -1);
    Run(u"(SettingsChannelTable70 1 2 0)");
    EXPECT_DOUBLE_EQ(second->GetStrip().GetPan(), 0.0);
}

TEST_F(QemSettingRows, ChannelTableRoutesEachChannelToItsTrack) {
    vexil_test::FakeMidiInPorts ports;
    ports.ports = {MidiInPortEntry{11, 0}, MidiInPortEntry{12, 0}};
    for (std::int32_t id : Order()) Track(id)->GetStrip().inputFilter.SetChannelMask(11, 0x8000);
    // Channels 1 and 2 to the first track, 3 to the second, the rest nowhere; the filters emptied.
    EXPECT_EQ(Run(u"(SettingsChannelTable 1 0 0 1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1)"), "1 ");
    EXPECT_TRUE(host.messages.empty()) << LastMessage();
    const auto masks = [&](std::size_t position) {
        const CMidiInputFilter& f = Track(Order()[position])->GetStrip().inputFilter;
        return std::vector<std::uint32_t>{f.GetChannelMask(11), f.GetChannelMask(12)};
    };
    EXPECT_EQ(masks(0), (std::vector<std::uint32_t>{0x0003, 0x0003}));
    EXPECT_EQ(masks(1), (std::vector<std::uint32_t>{0x0004, 0x0004}));
    EXPECT_EQ(masks(2), (std::vector<std::uint32_t>{0, 0}));
    // With the switch off the channels join what the filters hold.
    Run(u"(SettingsChannelTable 0 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 1)");
    EXPECT_EQ(masks(1), (std::vector<std::uint32_t>{0x8004, 0x8004}));
    EXPECT_EQ(masks(0), (std::vector<std::uint32_t>{0x0003, 0x0003}));
}

TEST_F(QemSettingRows, RecordFilterWritesTheMaskBits) {
    const std::pair<const char16_t*, std::uint32_t> rows[] = {
        {u"(SettingsRecordFilter 1 0 0 0 0 0 0 2)", 0x03}, {u"(SettingsRecordFilter 0 1 0 0 0 0 0 2)", 0x04},
        {u"(SettingsRecordFilter 0 0 1 0 0 0 0 2)", 0x08}, {u"(SettingsRecordFilter 0 0 0 1 0 0 0 2)", 0x10},
        {u"(SettingsRecordFilter 0 0 0 0 1 0 0 2)", 0x20}, {u"(SettingsRecordFilter 0 0 0 0 0 1 0 2)", 0x40},
        {u"(SettingsRecordFilter 1 1 1 1 1 1 0 2)", 0x7F}, {u"(SettingsRecordFilter 0 0 0 0 0 0 0 2)", 0x00}};
    for (const auto& [text, mask] : rows) {
        EXPECT_EQ(Run(text), "1 ") << platform::text::toUtf8(text);
        EXPECT_EQ(CAppRegKey(u"", 0, kRegRootCurrentUser, FALSE).GetDWord(u"RxEventMask", 0xFFFF), mask);
        EXPECT_EQ(seq->GetInputProps().filterMask, mask);
        EXPECT_EQ(CSeqInputProps::GetDefaultFilterMask(), mask);
    }
    Run(u"(SettingsRecordFilter 1 0)");
    EXPECT_EQ(LastErrorCode(), 3);
}

}  // namespace

namespace {

class QemFileRows : public QemEventLoop {};

TEST_F(QemFileRows, EditsAfterFileOpenChangeTheOpenedProject) {
    CStream* first = Notes({{0, 480, 60, 64}});
    SelectAll({first}, 0, 3840);
    // A second project with one track of one note, selected, as the opened document.
    CSeq* other = CSeq::CreateDefault();
    ASSERT_NE(other, nullptr);
    ASSERT_NE(CTrack::CreateTrack(other, 1, 0, 1), nullptr);
    factory.last->topology.tracks.push_back(1);
    CTrack* otherTrack = nullptr;
    ASSERT_EQ(other->GetTrackById(1, &otherTrack), S_OK);
    CStream* second = CStream::CreateStream(otherTrack, 0, CStream::kTrackStream);
    ASSERT_TRUE(second->InsertEventAt(0, MakeNote({0, 480, 70, 64})));
    second->SetStart(CXTime(other->GetTimeServer(), std::int64_t{0}));
    second->SetLength(CXTime(other->GetTimeServer(), std::int64_t{3840} * 65536), 0);
    {
        vexil_test::FakeProjectDocument opened(other);
        CTrkEvtSelection otherSelection(other, &opened);
        opened.selection = &otherSelection;
        ASSERT_EQ(otherSelection.SelectStream(second), 1);
        otherSelection.SetFromThru(CXTime(other->GetTimeServer(), std::int64_t{0}),
                                   CXTime(other->GetTimeServer(), std::int64_t{3840} * 65536));
        host.openAnswer = &opened;
        EXPECT_EQ(Run(u"(do (FileOpen \"b.qzp\") (EditTranspose40 2 0))"), "NIL");
        EXPECT_TRUE(host.messages.empty()) << LastMessage();
        EXPECT_EQ(host.opened, std::vector<std::u16string>{u"b.qzp"});
        EXPECT_EQ(Events(second), (std::vector<LoopEvent>{{CEvent::NOTE, 0, 72, 64, 480}}));
        EXPECT_EQ(Events(first), (std::vector<LoopEvent>{{CEvent::NOTE, 0, 60, 64, 480}}));
        EXPECT_TRUE(opened.history.CanUndo());
        EXPECT_FALSE(document.history.CanUndo());
        ASSERT_TRUE(opened.history.Undo());
        EXPECT_EQ(Events(second), (std::vector<LoopEvent>{{CEvent::NOTE, 0, 70, 64, 480}}));
        ASSERT_TRUE(opened.history.Redo());
        EXPECT_EQ(Events(second), (std::vector<LoopEvent>{{CEvent::NOTE, 0, 72, 64, 480}}));
        opened.history.Clear();
    }
    EXPECT_EQ(CSeq::Destroy(other), S_OK);
}

TEST_F(QemFileRows, NothingOpenedAndTheOtherFileRows) {
    EXPECT_EQ(Run(u"(FileOpen \"missing.qzp\")"), "0 ");
    Run(u"(FileOpen \"a\" \"b\")");
    EXPECT_EQ(LastErrorCode(), 3);
    EXPECT_EQ(Run(u"(FileNew)"), "0 ");
    EXPECT_EQ(Run(u"(FileNew \"Band\")"), "0 ");
    EXPECT_EQ(host.templates, (std::vector<std::u16string>{u"", u"Band"}));
    EXPECT_EQ(Run(u"(FileSaveAs \"x.qzp\")"), "1 ");
    ASSERT_EQ(host.saved.size(), 1u);
    EXPECT_EQ(host.saved[0].first, &document);
    EXPECT_EQ(host.saved[0].second, u"x.qzp");
    host.saveAnswer = false;
    EXPECT_EQ(Run(u"(FileSaveAs \"x.qzp\")"), "0 ");
}

}  // namespace

namespace {

TEST_F(QemTrackRows, TheTwelveTrackPropertyRowsCarryTheirKeywordCodes) {
    const struct {
        const char16_t* name;
        std::uint32_t code;
    } rows[] = {{u"TrackName", 0x8093},    {u"TrackActive", 0x8094}, {u"TrackArchive", 0x8095},
                {u"TrackKey+", 0x8098},    {u"TrackVel+", 0x8099},   {u"TrackTime+", 0x809a},
                {u"TrackPort", 0x8096},    {u"TrackChannel", 0x8097}, {u"TrackBank", 0x809b},
                {u"TrackPatch", 0x809c},   {u"TrackVolume", 0x809d}, {u"TrackPan", 0x809e}};
    for (const auto& row : rows) {
        const qem::ScriptBuiltin* found = qem::FindScriptBuiltin(row.name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->commandId, row.code) << platform::text::toUtf8(row.name);
        EXPECT_EQ(found->argCount, -1);
        EXPECT_NE(found->handler, nullptr);
    }
}

}  // namespace

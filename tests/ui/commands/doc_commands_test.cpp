// The edit items' enable tests over selection states and the recording flag, the stream an edit
// needs made on a track, and the script entries' reading of call values.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/tempo_map.h"
#include "tests/support/cstring_printer.h"
#include "tests/support/fake_audio_event.h"
#include "tests/ui/commands/selection_fixture.h"
#include "ui/commands/command_context.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/script_args.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_text.h"
#include "ui/shell/shell_state.h"

namespace {

using vexil_test::kTick;

// The recording flag and the fixture's sequence and selection are state the test builds on. The
// helpers make selection states from them: plain notes, a loop clip marked as having no audio, and
// a bare time range.
class EnableTestsTest : public vexil_test::SelectionFixture {
protected:
    // The flag is set through a free function and not held by the fixture, so it is cleared here
    // even when a test leaves early. Otherwise recording could stay on for the next test.
    void TearDown() override {
        shell::SetTransportRecording(FALSE);
        SelectionFixture::TearDown();
    }
    CStream* Notes(CTrack* track) { return CountedStream(track, 2); }
    CStream* MidiLoop(CTrack* track) {
        CStream* stream = Notes(track);
        CStreamLoopRemix* remix = stream->EnsureLoopRemix();
        EXPECT_NE(remix, nullptr);
        remix->SetEnabled(TRUE);
        remix->SetNoAudio(TRUE);
        return stream;
    }
    void Range(std::int64_t fromTicks, std::int64_t thruTicks) {
        const CXTime from = Ticks(fromTicks);
        const CXTime thru = Ticks(thruTicks);
        selection->SetTimeRange(&from, &thru, 0);
    }
};

TEST_F(EnableTestsTest, EachItemFollowsTheSelectionAndRecordingTurnsThemAllOff) {
    vexil_test::FakeAudioEventLayer audioLayer;
    AddTracks({8});
    // Output port -1 makes track 8 count as an audio track, which the assertion confirms before
    // any case relies on it.
    Track(8)->SetOutputPort(-1);
    ASSERT_TRUE(Track(8)->IsAudioTrack());
    // Makes a new stream holding one audio event on each call, so nothing is added to track 8
    // until the case that needs it runs its setup.
    auto audio = [&] {
        CStream* s = CStream::CreateStream(Track(8), 0, CStream::kTrackStream);
        EXPECT_TRUE(s->InsertEventAt(0, CEvent{vexil_test::FakeAudioEvent(100)}));
        return s;
    };
    CSelection* s = selection.get();
    // The keys are the names used in each case's enabled set. An item missing from a set is
    // expected to be off, so a new entry here must also be added to every case where it should be
    // on.
    const std::map<std::string, std::function<BOOL()>> tests = {
        {"copy", [s] { return commands::CanCopySelection(s); }},
        {"cut", [s] { return commands::CanCutSelection(s); }},
        {"audio", [s] { return commands::CanProcessSelectedAudio(s); }},
        {"quantize", [s] { return commands::CanQuantizeSelection(s); }},
        {"length", [s] { return commands::CanChangeLength(s); }},
        {"edit", [s] { return commands::CanEditSelectedEvents(s); }},
        {"fit", [s] { return commands::CanFitSelection(s); }},
        {"controllers", [s] { return commands::CanInsertControllers(s); }},
        {"slide", [s] { return commands::CanSlideSelection(s); }},
    };
    // The setup runs twice per case, once for each recording value, so it must work when repeated.
    // The enabled set describes the answers with recording off.
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::set<std::string> enabled;
    };
    // Neighbouring cases isolate one condition each. The range 10..960 alone allows only cut, and
    // the same range with a tempo entry at 480 allows copy too.
    const Case cases[] = {
        {"nothing", [] {}, {}},
        {"From before Thru only", [&] { Range(10, 960); }, {"cut"}},
        {"a tempo change inside the range",
         [&] {
             CTempoMap* map = seq->GetTempoMap();
             ASSERT_TRUE(map->SetEntryCount(2));
             // Entry 1 is the one added by raising the count to 2. Tick 480 lies strictly between
             // 10 and 960, so the range has a tempo change to copy.
             map->GetEntry(1)->tick = 480;
             Range(10, 960);
         },
         {"copy", "cut"}},
        {"a MIDI track by id", [&] { selection->SelectTrackId(2, TRUE); }, {"controllers"}},
        {"an audio track by id", [&] { selection->SelectTrackId(8, TRUE); }, {}},
        {"notes", [&] { selection->SelectStream(Notes(Track(2))); },
         {"copy", "cut", "quantize", "length", "edit", "fit", "controllers", "slide"}},
        {"audio", [&] { selection->SelectStream(audio()); },
         {"copy", "cut", "audio", "quantize", "length", "edit", "fit", "slide"}},
        {"notes of a loop clip only", [&] { selection->SelectStream(MidiLoop(Track(2))); },
         {"copy", "cut", "edit", "fit", "controllers", "slide"}},
        {"a loop clip and plain notes",
         [&] {
             // Mixing the two kinds separates quantize from length: one plain stream is enough to
             // bring quantize back, while one loop clip is enough to keep length off.
             selection->SelectStream(MidiLoop(Track(2)));
             selection->SelectStream(Notes(Track(3)));
         },
         {"copy", "cut", "quantize", "edit", "fit", "controllers", "slide"}},
    };
    for (const Case& c : cases) {
        for (const BOOL recording : {FALSE, TRUE}) {
            // Dropping back to one tempo entry and clearing the selection makes each run
            // independent of the one before. Without it the entry at 480 would turn copy on in
            // later cases with a range.
            seq->GetTempoMap()->SetEntryCount(1);
            selection->SelectNone();
            c.setup();
            // Set only after the setup, so the selection is built with recording off and the flag
            // can affect nothing but the answers.
            shell::SetTransportRecording(recording);
            for (const auto& [name, test] : tests) {
                const bool expected = !recording && c.enabled.count(name) == 1;
                // A BOOL may be any nonzero value for true, so it is compared with FALSE before
                // being matched against a bool.
                EXPECT_EQ(test() != FALSE, expected) << c.name << (recording ? " while recording: " : ": ") << name;
            }
            shell::SetTransportRecording(FALSE);
        }
    }
    EXPECT_FALSE(commands::CanCopySelection(nullptr));
}

// ---- streams made for an edit ----

class TrackStreamTest : public vexil_test::SelectionFixture {
protected:
    // Each pair is the hint followed by the track id. The list grows across calls, so a test
    // clears it before checking the next step.
    std::vector<std::pair<std::int32_t, std::intptr_t>> Notices() const { return document.notices; }
};

TEST_F(TrackStreamTest, AnExistingStreamIsTakenAndAMissingTrackAndStreamAreMade) {
    // An empty stream on an existing track: taken, with hint 6 when notifying.
    CStream* empty = CStream::CreateStream(Track(2), 0, CStream::kTrackStream);
    ASSERT_NE(empty, nullptr);
    // A stream without events reports class -1, not the 0 it is asked for below, yet it is still
    // accepted.
    ASSERT_EQ(empty->GetStreamClass(), -1);
    EXPECT_EQ(commands::CreateTrackStream(seq, 2, 0, FALSE, TRUE), empty);
    EXPECT_EQ(Track(2)->GetStreamCount(), 1);
    EXPECT_EQ(Notices(), (std::vector<std::pair<std::int32_t, std::intptr_t>>{{6, 2}}));

    // Class -1 takes a track's first stream whatever it holds; a class the stream does not
    // have makes a new one.
    CStream* notes = StreamWithNotes(Track(3), {0, 480});
    document.notices.clear();
    // Starts as TRUE so that the FALSE checked below must have been written by the call.
    BOOL created = TRUE;
    EXPECT_EQ(commands::FindOrCreateTrackStream(seq, 3, -1, FALSE, TRUE, &created), notes);
    EXPECT_FALSE(created);
    EXPECT_TRUE(Notices().empty()) << "a stream found is not notified";
    CStream* audio = commands::FindOrCreateTrackStream(seq, 3, 1, FALSE, TRUE, &created);
    ASSERT_NE(audio, nullptr);
    EXPECT_NE(audio, notes);
    EXPECT_TRUE(created);
    EXPECT_EQ(Track(3)->GetStreamCount(), 2);

    // An unknown id: the track (unmuted, hint 15) and its stream (hint 6).
    document.notices.clear();
    CStream* made = commands::FindOrCreateTrackStream(seq, 42, 0, FALSE, TRUE, &created);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(created);
    ASSERT_NE(Track(42), nullptr);
    EXPECT_EQ(Track(42)->GetStreamAt(0), made);
    // The vectors compare in order, so the track must be announced before the stream that sits on
    // it.
    EXPECT_EQ(Notices(), (std::vector<std::pair<std::int32_t, std::intptr_t>>{{15, 42}, {6, 42}}));

    // Without notify, nothing is told.
    document.notices.clear();
    // Id 43 is as unknown as 42 was, so a track and a stream are both made here, and neither
    // notice may appear.
    EXPECT_NE(commands::CreateTrackStream(seq, 43, 0, FALSE, FALSE), nullptr);
    EXPECT_TRUE(Notices().empty());
}

// ---- script values ----

// A script context over words: decimal numbers, texts in double quotes, anything else nothing.
class ScriptedContext final : public CScriptContext {
public:
    // A quoted word loses its first and last characters, so the six characters of "Lead" in quotes
    // give four. A word that matches neither form keeps the default kind, which the tests use as a
    // value that cannot be read.
    CScriptArg EvalArg(const WCHAR* word) override {
        CScriptArg arg;
        const std::u16string text = word;
        if (text.size() >= 2 && text.front() == u'"') {
            arg.kind = CScriptArg::kText;
            arg.text = CString(text.substr(1, text.size() - 2));
        } else if (!text.empty() && (text[0] == u'-' || (text[0] >= u'0' && text[0] <= u'9'))) {
            arg.kind = CScriptArg::kNumber;
            // Parsed as a 64-bit value, so narrowing and range checks are left to the functions
            // under test.
            arg.number = std::stoll(std::string(text.begin(), text.end()));
        }
        return arg;
    }
    BOOL IsScriptRunning() override { return running; }

    BOOL running = TRUE;
};

std::u16string ScriptNumber(std::int32_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// Turns a thrown script error into a comparable pair. Code 0 with an empty text means the call
// returned normally; any other exception type passes through and fails the test.
template <class Call>
std::pair<std::int32_t, CString> ScriptErrorOf(Call call) {
    try {
        call();
    } catch (const CScriptError& error) {
        return {error.code, error.text};
    }
    return {0, CString()};
}

TEST(ScriptArgs, ValuesGoIntoTheOptionsInOrderAndACountOrValueTheyRefuseIsAScriptError) {
    ScriptedContext context;
    CPropInt a(0, 0, 100);
    CPropInt b(0, 0, 100);
    CPropText name(u"", 64);
    // The first word is the call's own name, so a count of 4 carries three values, matched to the
    // three options in order.
    const WCHAR* const call[] = {u"Name", u"7", u"99", u"\"Lead\""};
    EXPECT_EQ(ScriptErrorOf([&] { SetPropsFromScriptArgs(4, call, &context, {&a, &b, &name}); }).first, 0);
    EXPECT_EQ(a.Get(), 7);
    EXPECT_EQ(b.Get(), 99);
    EXPECT_EQ(name.Get(), CString(u"Lead"));

    // A count that does not match: error 3 before anything is stored.
    const WCHAR* const short_[] = {u"Name", u"1"};
    // One value for two options. The 1 would fit the first option, so its unchanged 7 shows the
    // count is checked first.
    EXPECT_EQ(ScriptErrorOf([&] { SetPropsFromScriptArgs(2, short_, &context, {&a, &b}); }),
              (std::pair<std::int32_t, CString>{3, u"Name"}));
    EXPECT_EQ(a.Get(), 7);
    // A value the second option refuses: error 14 naming it, the first keeps its new value.
    const WCHAR* const refused[] = {u"Name", u"5", u"500"};
    // Storing is not all-or-nothing: 5 is within 0..100 and stays, then 500 stops the call. The
    // error carries the refused word as written.
    EXPECT_EQ(ScriptErrorOf([&] { SetPropsFromScriptArgs(3, refused, &context, {&a, &b}); }),
              (std::pair<std::int32_t, CString>{14, u"500"}));
    EXPECT_EQ(a.Get(), 5);
    EXPECT_EQ(b.Get(), 99);
    // A value that is neither a number nor a text.
    const WCHAR* const nothing[] = {u"Name", u"NIL"};
    EXPECT_EQ(ScriptErrorOf([&] { SetPropsFromScriptArgs(2, nothing, &context, {&a}); }).first, 14);
}

TEST(ScriptArgs, IntAndDwordValuesAreCheckedInTheirWidthAndTheCountErrorOnlyStopsARunningScript) {
    ScriptedContext context;
    // 0x10005 is 65541, whose low 16 bits are 5, and 0xFFFF reads as -1. The marker 0x7fffffff
    // can't clash with a real result, because no 16-bit value reaches it.
    const struct {
        std::int32_t value;
        std::int32_t min, max;
        std::int32_t result;  // 0x7fffffff: error 14
    } ints[] = {
        {-5, -10, 10, -5},
        {0x10005, 0, 10, 5},             // only the low 16 bits count
        {0xFFFF, -32768, 32767, -1},     // sign-extended
        {11, -10, 10, 0x7fffffff},
    };
    for (const auto& row : ints) {
        // Zero is not the expected result of any row, so an unexpected error, which leaves it
        // untouched, still fails the comparison.
        std::int32_t got = 0;
        const std::u16string word = ScriptNumber(row.value);
        const auto error = ScriptErrorOf([&] { got = EvalIntArg(word.c_str(), &context, row.min, row.max); });
        if (row.result == 0x7fffffff)
            EXPECT_EQ(error.first, 14) << row.value;
        else
            EXPECT_EQ(got, row.result) << row.value;
    }
    std::uint32_t got = 0;
    // As 32 bits, -1 is 0xFFFFFFFF, exactly the upper limit here. Lowering the limit to 0x7FFFFFFF
    // in the next call makes the same word an error.
    EXPECT_EQ(ScriptErrorOf([&] { got = EvalDwordArg(u"-1", &context, 0, 0xFFFFFFFFu); }).first, 0);
    EXPECT_EQ(got, 0xFFFFFFFFu) << "compared unsigned";
    EXPECT_EQ(ScriptErrorOf([&] { EvalDwordArg(u"-1", &context, 0, 0x7FFFFFFFu); }),
              (std::pair<std::int32_t, CString>{14, u"-1"}));
    EXPECT_EQ(ScriptErrorOf([&] { EvalDwordArg(u"NIL", &context, 0, 10); }).first, 14);

    EXPECT_EQ(ScriptErrorOf([&] { ScriptArgCountError(&context, u"Quantize"); }),
              (std::pair<std::int32_t, CString>{3, u"Quantize"}));
    // With no script running the same call returns normally, so code after a count error must not
    // assume that it always throws.
    context.running = FALSE;
    EXPECT_EQ(ScriptErrorOf([&] { ScriptArgCountError(&context, u"Quantize"); }).first, 0);
}

}  // namespace

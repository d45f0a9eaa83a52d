// The script language's core over a fake host: reading forms, literals, operators and promotion,
// variables and the project names, control forms, errors and their messages, the run's
// exclusivity, the built-in table and the built-ins of numbers, times, text and flow.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/system/text.h"
#include "resources/string_table.h"
#include "script/qem.h"
#include "script/qem_builtins_registry.h"
#include "tests/script/fake_qem_host.h"

namespace {

using qem_test::FakeQemHost;

// Turns the interpreter's UTF-16 text into UTF-8, so that results can be compared with plain
// literals and failure notes stay readable.
std::string Narrow(const std::u16string& s) { return platform::text::toUtf8(s); }

// Global because RecordLoopBody is a free function and can't reach the fixture. SetUp empties it,
// or the bodies of one test would be counted in the next.
std::vector<std::u16string> g_loopBodies;
// Stands in for the per-event loop: it copies the body's source text and evaluates nothing. A
// second form in these tests therefore has no effect beyond its entry in g_loopBodies.
void RecordLoopBody(const char16_t* body, qem::ScriptScope*) { g_loopBodies.push_back(body); }

// Gives each test a fresh fake host and an interpreter reset to it. The tests run script text
// through Run, then read what the host recorded: messages for message boxes, statusTexts for the
// status line, plus the project's times and the commands.
class QemLanguage : public ::testing::Test {
protected:
    // The nesting limit is taken from the host during initialisation, so a test that changes
    // host.maxEvalStack has to call InitScriptInterpreter again.
    void SetUp() override {
        qem::InitScriptInterpreter(&host);
        qem::SetPerEventLoop(RecordLoopBody);
        g_loopBodies.clear();
    }
    // The interpreter outlives the fixture. The second initialisation drops a nesting limit that a
    // test has set, and the host pointer is cleared last because host is destroyed with the
    // fixture.
    void TearDown() override {
        host.maxEvalStack = 0;
        qem::InitScriptInterpreter(&host);
        qem::SetPerEventLoop(nullptr);
        qem::SetQemHost(nullptr);
    }
    // Runs the text; the results' text (or "#ERROR#").
    std::string Run(const std::u16string& text) {
        // The return value 1 means that the run was accepted, not that it succeeded: a script that
        // ends in an error also returns 1 and shows it by "#ERROR#" in the buffer. In the buffer a
        // number is followed by one space, while NIL and strings have none.
        char16_t out[256] = {};
        EXPECT_EQ(qem::RunScriptText(nullptr, text.c_str(), out, 256, nullptr, nullptr), 1);
        return Narrow(out);
    }
    // The code of the error message the last run showed, -1 when it showed none.
    int LastErrorCode() const {
        // Looks at the newest message still in the list, whichever run left it there. A caller
        // that expects -1 after a run without errors must clear host.messages first.
        if (host.messages.empty()) return -1;
        int code = -1;
        // %d reads the zero-padded code as decimal, so "QEM Error 005:" gives 5. A message without
        // this prefix, such as the one for a blank text, gives -1.
        if (std::sscanf(Narrow(host.messages.back()).c_str(), "QEM Error %d:", &code) != 1) return -1;
        return code;
    }
    // The interpreter holds a pointer to this object from SetUp until TearDown clears it.
    FakeQemHost host;
};

// Line breaks are dropped when the lines are joined, so what separates two words is a tab, a space
// or an empty line. A result of "NIL" with error -1 shows that the do form was recognised; "doNIL"
// is looked up as a built-in and fails with error 4.
TEST_F(QemLanguage, FormsAreReadLineByLineWithTheirSeparatorsAndOnlyThreeFormsRun) {
    struct Row {
        std::u16string text;
        std::string out;
        int error;
    } rows[] = {
        {u"(do\n\tNIL\n)", "NIL", -1},      // the tab separates
        {u"(do\nNIL\n)", "#ERROR#", 4},     // the lines join into doNIL
        {u"(do\n\nNIL\n)", "NIL", -1},      // an empty line adds one space
        {u"(do\n; only a comment\nNIL)", "NIL", -1},
        {u"  \n(+ 1 2) ; three\n", "3 ", -1},
        {u"(+ 1 \"a;b\")", "#ERROR#", 10},  // the semicolon inside a string is text
        {u"NIL", "NIL", -1},                // a lone atom is a whole form
    };
    for (const Row& row : rows) {
        // Without this, a row expecting -1 would find the message of an earlier failing row.
        host.messages.clear();
        EXPECT_EQ(Run(row.text), row.out) << Narrow(row.text);
        EXPECT_EQ(LastErrorCode(), row.error) << Narrow(row.text);
    }

    // A blank text and an unbalanced one: their messages, nothing run.
    host.messages.clear();
    // The buffer stays empty instead of holding "#ERROR#", because the text is turned down before
    // a form is evaluated.
    EXPECT_EQ(Run(u" \n\t\n"), "");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], resources::loadString(qem::kMsgNoForm));
    host.messages.clear();
    host.statusTexts.clear();
    EXPECT_EQ(Run(u"(do (message 1)"), "");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], resources::loadString(qem::kMsgUnbalanced));
    // Had (message 1) run, "1 " would stand before the empty reset text.
    EXPECT_EQ(host.statusTexts, std::vector<std::u16string>{u""}) << "only the reset after the run";

    // First and third results both reach the caller; the second form is the loop's body; a
    // fourth is never read.
    EXPECT_EQ(Run(u"(+ 1 2)\n(= Note.Key 60)\n(+ 3 4)\n(error boom)"), "3 7 ");
    // The hook gets the form's source text, once. The results come from the other two forms: 1 + 2
    // gives "3 " and 3 + 4 gives "7 ", joined to "3 7 ".
    EXPECT_EQ(g_loopBodies, std::vector<std::u16string>{u"(= Note.Key 60)"});
}

// Without a sign, a number is a word up to 65535 and a dword above it; a minus sign makes it a
// long, except that -0 is an int, as is a quoted character. Payloads are compared as unsigned
// 32-bit patterns, so -5 is 0xFFFFFFFB. Eleven digits still saturate, whereas the 20-character
// number is refused with error 1.
TEST_F(QemLanguage, LiteralsTakeTheirTypeFromTheirText) {
    struct Row {
        const char16_t* word;
        std::int32_t type;  // -1: error 1
        std::uint32_t payload;
    } rows[] = {
        {u"5", CScriptValue::kWord, 5},
        {u"70000", CScriptValue::kDword, 70000},
        {u"-5", CScriptValue::kLong, 0xFFFFFFFBu},
        {u"-0", CScriptValue::kInt, 0},
        {u"0xFFFF", CScriptValue::kWord, 0xFFFF},
        {u"0x10000", CScriptValue::kDword, 0x10000},
        {u"0x123456789", CScriptValue::kDword, 0x23456789},  // low 32 bits
        {u"0x", CScriptValue::kWord, 0},
        {u"'A'", CScriptValue::kInt, 65},
        {u"12ab", CScriptValue::kWord, 12},  // the conversion stops at the first non-digit
        {u"99999999999", CScriptValue::kDword, 0x7FFFFFFF},  // saturates at the 32-bit range
        {u"-99999999999", CScriptValue::kLong, 0x80000000u},
        {u"12345678901234567890", -1, 0},  // 20 characters
        {u"0xG1", -1, 0},
        {u"abc", -1, 0},
        {u"\"open", -1, 0},
    };
    for (const Row& row : rows) {
        // Both outcomes are checked against the same row. A word that should fail but parses has
        // its type compared with -1, and a word that should parse but throws trips the check on
        // row.type in the handler.
        try {
            const CScriptValue v = qem::ParseScriptLiteral(row.word);
            EXPECT_EQ(v.type, row.type) << Narrow(row.word);
            EXPECT_EQ(static_cast<std::uint32_t>(v.payload), row.payload) << Narrow(row.word);
        } catch (const CScriptError& error) {
            EXPECT_EQ(row.type, -1) << Narrow(row.word);
            EXPECT_EQ(error.code, 1) << Narrow(row.word);
            // The error carries the whole offending word, not just the part where parsing stopped.
            EXPECT_EQ(error.text.str(), std::u16string(row.word));
        }
    }
}

// The wider operand type decides the width in which the result wraps. Two words give 1 - 2 =
// 65535, while 70000 * 70000 = 4900000000 loses 4294967296 and leaves 605032704. Division
// truncates toward zero and the remainder takes the dividend's sign. Storing 70000 in an int keeps
// 70000 - 65536 = 4464. In the chained row x goes 5, 7, 8, 16 and ends as 16 % 5 = 1. A switch
// label with no result after it gives NIL even when it matches.
TEST_F(QemLanguage, OperatorsPromoteTheirOperandsAndWrapInTheirWidth) {
    struct Row {
        const char16_t* text;
        const char* out;
    } rows[] = {
        {u"(- (+ 1 -1) 1)", "-1 "},  // word and long make a long
        {u"(- 1 2)", "65535 "},      // two words stay a word
        {u"(/ 7 -2)", "-3 "},
        {u"(% 7 -2)", "1 "},
        {u"(% -7 2)", "-1 "},
        {u"(+ 65535 1)", "0 "},
        {u"(* 70000 70000)", "605032704 "},  // dword wraps at 32 bits
        {u"(- 0 1)", "65535 "},
        {u"(- 70000 70001)", "4294967295 "},
        {u"(/ -2147483648 -1)", "-2147483648 "},  // would trap: wraps to itself
        {u"(% -2147483648 -1)", "0 "},
        {u"(< -1 1)", "1 "},           // long: signed
        {u"(< 1 0xFFFFFFFF)", "1 "},   // dword: unsigned
        {u"(== 65536 0)", "0 "},       // dword compares all 32 bits
        {u"(== (int x 65536) 0)", "1 "},  // an int counts its low 16 bits
        {u"(&& 2 65536)", "1 "},           // a dword tests all 32 bits
        {u"(&& 2 (int z 65536))", "0 "},   // an int only its low 16
        {u"(|| 0 -1)", "1 "},
        {u"(if 65536 10 20)", "20 "},  // only the low 16 bits of the condition count
        {u"(if 0 10)", "NIL"},
        {u"(switch 2 1 10 2 20 3)", "20 "},
        {u"(switch 9 1 10 9)", "NIL"},
        {u"(do (int x 5) (+= x 2) (++ x) (*= x 2) (%= x 5) x)", "1 "},
        {u"(do (word w 0) (-- w))", "65535 "},
        {u"(do (long n) (= n 70000) n)", "70000 "},
        {u"(do (int n) (= n 70000) n)", "4464 "},  // stored in the variable's type
        {u"(do (string s \"ab\") (format s 1 -1 \"c\"))", "ab1 -1 c"},
        {u"(do (dword i 0) (dword sum 0) (while (< i 5) (do (+= sum i) (++ i))) sum)", "10 "},
        {u"(do (int x 1) (undef x) (int x 2))", "2 "},
        {u"(do)", "NIL"},
    };
    for (const auto& row : rows) {
        host.messages.clear();
        EXPECT_EQ(Run(row.text), row.out) << Narrow(row.text);
        // The streamed text is evaluated only when the check fails, and then the list is not
        // empty, so back() is valid.
        EXPECT_TRUE(host.messages.empty()) << Narrow(row.text) << ": " << Narrow(host.messages.back());
    }
}

// Each row must give "#ERROR#", exactly one message, the right code and the right handed text. A
// surplus closing parenthesis or an open string counts as an error of the run and hands over the
// whole text, unlike the missing parenthesis in the forms test, which leaves the buffer empty.
TEST_F(QemLanguage, ErrorsEndTheRunWithTheirMessageAndCode) {
    struct Row {
        const char16_t* text;
        int code;
        const char16_t* handed;  // the text handed over, null for none
    } rows[] = {
        {u"(= End 5)", 5, u"End"},
        {u"(+ x 1)", 1, u"x"},
        {u"(= TRUE 2)", 6, u"TRUE"},
        {u"(do (int x) (int x))", 11, u"x"},
        {u"(/ 1 0)", 2, nullptr},
        {u"(/ 1 (int z 65536))", 2, nullptr},  // an int's low half is the divisor
        {u"(+ 1 \"a\")", 10, nullptr},
        {u"(nosuch 1)", 4, u"nosuch"},
        {u"(while 1)", 3, u"while"},
        {u"(if 1)", 3, u"if"},
        {u"(undef q)", 20, u"q"},
        {u"(random 6 1)", 14, u"1"},
        {u"(makeTime 0 1 0)", 14, u"0"},
        {u"(ResetFilter 1 2)", 18, u"ResetFilter"},
        {u"(exit)", 21, nullptr},
        {u"(include \"no such file\")", 23, u"no such file"},
        {u"(include \"/dev/zero\")", 23, u"/dev/zero"},  // a device has no length: never read
        {u"(message \"a))", 8, u"(message \"a))"},
        {u"(message (a b)))", 19, u"(message (a b)))"},
    };
    for (const auto& row : rows) {
        host.messages.clear();
        EXPECT_EQ(Run(row.text), "#ERROR#") << Narrow(row.text);
        // Fatal, because messages[0] is read below.
        ASSERT_EQ(host.messages.size(), 1u) << Narrow(row.text);
        EXPECT_EQ(LastErrorCode(), row.code) << Narrow(row.text);
        // The expected text is built by the same function the interpreter's message is compared
        // with, so this loop checks the code and the handed text. The layout itself is pinned by
        // the checks after the loop.
        std::u16string expected = qem::BuildErrorMessage(row.code, row.handed ? row.handed : u"");
        EXPECT_EQ(host.messages[0], expected) << Narrow(row.text);
    }
    // The message's form: the code, its text, then the handed text; a text is never a format.
    EXPECT_EQ(qem::BuildErrorMessage(5, u"%s%n"),
              u"QEM Error 005:\n  " + resources::loadString(qem::kErrorTextBase + 5) + u"\n%s%n");
    // With nothing handed over, the message ends after its text, without a trailing line break.
    EXPECT_EQ(qem::BuildErrorMessage(21, u""), u"QEM Error 021:\n  " + resources::loadString(qem::kErrorTextBase + 21));
    // The length covers the heading and the error's own text too: the 300 characters are cut so
    // that the whole message has 127 code units.
    EXPECT_EQ(qem::BuildErrorMessage(5, std::u16string(300, u'x')).size(), 127u);

    // The error built-in shows its argument's source text alone, unevaluated.
    host.messages.clear();
    host.statusTexts.clear();
    Run(u"(error (message 1))");
    // Neither a "QEM Error" heading nor a code is added, so LastErrorCode would return -1 here.
    EXPECT_EQ(host.messages, std::vector<std::u16string>{u"(message 1)"});
    // An evaluated argument would have put "1 " into the status line before the reset.
    EXPECT_EQ(host.statusTexts, std::vector<std::u16string>{u""});
    // Both arguments of && are evaluated: the message shows before nil fails the operator.
    host.statusTexts.clear();
    EXPECT_EQ(Run(u"(&& 0 (message 1))"), "#ERROR#");
    // A short-circuiting && would stop at the 0 and leave this text out. The entry is at the front
    // because the reset after the run adds another behind it.
    EXPECT_EQ(host.statusTexts.front(), u"1 ");
    EXPECT_EQ(LastErrorCode(), 10);
}

TEST_F(QemLanguage, NestingIsBoundedByMaxEvalStack) {
    // Builds depth do forms around one atom: nested(2) is "(do (do 7))". Each form passes its last
    // value outward, so the result is "7 " at any permitted depth.
    auto nested = [](int depth) {
        std::u16string text;
        for (int i = 0; i < depth; ++i) text += u"(do ";
        text += u"7";
        for (int i = 0; i < depth; ++i) text += u")";
        return text;
    };
    // With the setting SetUp installs, the limit is 32 open forms. The atom inside takes no level
    // of its own, or depth 32 would already fail.
    EXPECT_EQ(Run(nested(32)), "7 ");
    EXPECT_EQ(Run(nested(33)), "#ERROR#");
    EXPECT_EQ(LastErrorCode(), 12);

    host.maxEvalStack = 5;
    // Setting the field alone changes nothing; the new limit applies from this call on.
    qem::InitScriptInterpreter(&host);
    EXPECT_EQ(Run(nested(5)), "7 ");
    EXPECT_EQ(Run(nested(6)), "#ERROR#");
    EXPECT_EQ(LastErrorCode(), 12);
    // A depth the thread's stack cannot hold is cut down.
    host.maxEvalStack = 1000000;
    qem::InitScriptInterpreter(&host);
    // The configured million is replaced by kMaxEvalStackLimit, and one form more than that must
    // end in error 12, not in a stack overflow of the process.
    EXPECT_EQ(qem::GetMaxEvalStack(), qem::kMaxEvalStackLimit);
    EXPECT_EQ(Run(nested(qem::kMaxEvalStackLimit + 1)), "#ERROR#");
    EXPECT_EQ(LastErrorCode(), 12);
}

// From and Thru are kept in order: moving one past the other drags the other along to the same
// time, so a range never has From after Thru here.
TEST_F(QemLanguage, ProjectNamesReadAndMoveTheProjectsTimes) {
    host.from = 960;
    host.thru = 1920;
    host.now = 480;
    host.end = 7680;
    // Two spaces appear between the times because each number brings its own trailing space and
    // the " " argument adds another.
    EXPECT_EQ(Run(u"(format Now \" \" From \" \" Thru \" \" End)"), "480  960  1920  7680 ");
    EXPECT_EQ(Run(u"(= Thru 0)"), "0 ");
    EXPECT_EQ(host.from, 0) << "From follows a Thru before it";
    EXPECT_EQ(host.thru, 0);
    EXPECT_EQ(Run(u"(= From 500)"), "500 ");
    EXPECT_EQ(host.thru, 500) << "Thru follows a From after it";
    // 480 + 20 = 500; the assignment returns the new time and also moves the host's Now.
    EXPECT_EQ(Run(u"(+= Now 20)"), "500 ");
    EXPECT_EQ(host.now, 500u);
    host.transportRunning = true;
    // The assignment is no error. It yields the time that still holds, 500, not the 0 that was
    // asked for.
    EXPECT_EQ(Run(u"(= Now 0)"), "500 ") << "ignored while the transport runs";
}

TEST_F(QemLanguage, NumbersTimesAndTheCurrentTrack) {
    // Both bounds belong to the range, so equal bounds leave one possible value.
    EXPECT_EQ(Run(u"(random 5 5)"), "5 ");
    // Checks the bounds over many draws, not the distribution. std::stoi accepts the trailing
    // space, but throws on "#ERROR#" and so fails the test.
    for (int i = 0; i < 200; ++i) {
        const int v = std::stoi(Run(u"(random 1 6)"));
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 6);
    }
    // This range holds 2147483647 + 2147483648 + 1 = 2^32 values, a count that becomes 0 in 32
    // bits.
    const int wide = std::stoi(Run(u"(random -2147483648 2147483647)"));
    (void)wide;  // any long; it must not divide by zero
    EXPECT_TRUE(host.messages.empty());

    // 4/4 for two measures, then 3/4.
    EXPECT_EQ(Run(u"(makeTime 1 1 0)"), "0 ");
    // At 960 ticks a beat, two 4/4 measures take 2 * 4 * 960 = 7680 ticks. The second beat adds
    // 960 and the tick part 10, which makes 8650. Measures and beats count from 1, ticks from 0.
    EXPECT_EQ(Run(u"(makeTime 3 2 10)"), "8650 ");
    EXPECT_EQ(Run(u"(format (meas 8650) (beat 8650) (tick 8650))"), "3 2 10 ");
    // Measure 4 begins after the first 3/4 measure, so the way there and back must both respect
    // the change of meter.
    EXPECT_EQ(Run(u"(meas (makeTime 4 1 0))"), "4 ");

    host.track = 2;
    EXPECT_EQ(Run(u"(GetCurrentTrack)"), "2 ");
    EXPECT_EQ(Run(u"(SetCurrentTrack 5)"), "5 ");
    // The result is the current track after the call, so an ignored id shows up as the previous 5.
    // The id 2048 in the next check is refused with an error instead.
    EXPECT_EQ(Run(u"(SetCurrentTrack 100)"), "5 ") << "an unknown id is ignored";
    EXPECT_EQ(Run(u"(SetCurrentTrack 2048)"), "#ERROR#");
}

TEST_F(QemLanguage, EscapeStopsALoopAndARunInsideAPromptDoesNothing) {
    host.escapeAfter = 20;
    host.statusTexts.clear();
    // The condition stays true, so the loop can end only through the host's Escape key.
    EXPECT_EQ(Run(u"(while 1 (message 1))"), "#ERROR#");
    EXPECT_EQ(host.stopBoxes, 1);
    EXPECT_EQ(LastErrorCode(), 22);
    // One entry is the reset after the run; the others show that the body ran several times before
    // the stop.
    EXPECT_GT(host.statusTexts.size(), 3u);
    // Both ways of stopping end in code 22. Escape is taken out again so that the next check sees
    // Cancel as the cause.
    host.escapeAfter = -1;

    // Cancel in pause stops the script.
    host.answerOk = false;
    // A script that went on after the prompt would return "1 ".
    EXPECT_EQ(Run(u"(do (pause \"go on?\") 1)"), "#ERROR#");
    EXPECT_EQ(LastErrorCode(), 22);
    EXPECT_EQ(host.asked.back(), u"go on?");
    host.answerOk = true;
}

// Starts a second run from inside the first one's prompt, the moment when a waiting script could
// be re-entered. Messages and status texts go on to the wrapped fake, so output of the nested run
// would be seen there; most other calls get fixed answers.
class ReentrantHost final : public IQemHost {
public:
    // Keeps a reference, so the fake must outlive this object.
    explicit ReentrantHost(FakeQemHost& inner) : m(inner) {}
    void ShowMessage(const std::u16string& t) override { m.ShowMessage(t); }
    void SetStatusText(const std::u16string& t) override { m.SetStatusText(t); }
    void ResetStatusText() override { m.ResetStatusText(); }
    bool IsEscapeDown() override { return false; }
    void ShowStopBox() override {}
    // Called while the outer script waits in pause. Answering true lets that script continue to
    // its last value.
    bool AskOkCancel(const std::u16string&) override {
        nestedResult = qem::RunScriptText(nullptr, u"(message 2)", nullptr, 0, nullptr, nullptr);
        // Asked after the nested call, to show that the refused run has not cleared the outer
        // run's busy state.
        busyInside = qem::IsScriptRunning();
        return true;
    }
    void SetWaitCursor(bool) override {}
    bool AskInt(const std::u16string&, std::int32_t*, std::int32_t, std::int32_t) override { return false; }
    bool AskWord(const std::u16string&, std::uint16_t*) override { return false; }
    bool AskTime(IProjectDocument*, const std::u16string&, std::uint32_t*) override { return false; }
    void Beep() override {}
    bool RunMenuCommand(std::uint32_t id) override { return m.RunMenuCommand(id); }
    bool IsTransportRunning() override { return false; }
    int GetIniInt(const char16_t*, const char16_t*, int d) override { return d; }
    std::uint32_t GetNowTicks(IProjectDocument*) override { return 0; }
    void SetNowTicks(IProjectDocument*, std::uint32_t) override {}
    std::int32_t GetFromTicks(IProjectDocument*) override { return 0; }
    std::int32_t GetThruTicks(IProjectDocument*) override { return 0; }
    void SetTimeRange(IProjectDocument*, std::int32_t, std::int32_t) override {}
    std::uint32_t GetEndTicks(IProjectDocument*) override { return 0; }
    std::int32_t GetCurrentTrack(IProjectDocument*) override { return 0; }
    void SetCurrentTrack(IProjectDocument*, std::int32_t) override {}
    std::int32_t GetTimebase(IProjectDocument*) override { return 960; }
    void TicksToMbt(IProjectDocument*, std::int32_t, std::int32_t*, std::int32_t*, std::int32_t*) override {}
    std::int32_t MbtToTicks(IProjectDocument*, std::int32_t, std::int32_t, std::int32_t) override { return 0; }
    void NotifySelectionChanged(IProjectDocument*) override {}
    IProjectDocument* OpenProject(const std::u16string&) override { return nullptr; }
    IProjectDocument* NewProjectFromTemplate(const std::u16string&) override { return nullptr; }
    bool SaveProjectAs(IProjectDocument*, const std::u16string&) override { return false; }
    std::u16string GetScriptFolder() override { return {}; }
    std::u16string GetCurrentScriptFolder() override { return {}; }
    void SetCurrentScriptFolder(const std::u16string&) override {}
    bool PickScriptFile(std::u16string*) override { return false; }
    void HideSplashScreen() override {}

    FakeQemHost& m;
    // Starts at a value that the test doesn't expect, so a 0 proves that the nested call was made
    // and refused.
    std::int32_t nestedResult = -1;
    bool busyInside = false;
};

TEST_F(QemLanguage, ARunStartedWhileAnotherWaitsReturnsZeroAndRunsNothing) {
    ReentrantHost reentrant(host);
    // Swaps the host without resetting the interpreter. The local object is gone before TearDown,
    // which installs the fixture's own host again before it does anything else with the
    // interpreter.
    qem::SetQemHost(&reentrant);
    char16_t out[64] = {};
    EXPECT_EQ(qem::RunScriptText(nullptr, u"(do (pause 1) 5)", out, 64, nullptr, nullptr), 1);
    EXPECT_EQ(reentrant.nestedResult, 0);
    EXPECT_TRUE(reentrant.busyInside);
    EXPECT_EQ(Narrow(out), "5 ");
    // The single entry is the outer run's reset; a refused run doesn't add a reset of its own.
    EXPECT_EQ(host.statusTexts, std::vector<std::u16string>{u""}) << "the nested (message 2) never ran";
    EXPECT_FALSE(qem::IsScriptRunning());
}

// The caller's 16-bit value seeds the variable n and receives the result back. Inside the script
// the sum keeps its full width: 7 + 65530 = 65537, of which the low 16 bits, 65537 - 65536 = 1,
// fit the caller's variable. The text result still shows the whole number.
TEST_F(QemLanguage, AVariableHandedInComesBackAsItsLowHalf) {
    std::int16_t value = 7;
    char16_t out[64] = {};
    qem::RunScriptText(nullptr, u"(+= n 65530)", out, 64, u"n", &value);
    EXPECT_EQ(value, 1) << "65537's low half";
    EXPECT_EQ(Narrow(out), "65537 ");
}

TEST_F(QemLanguage, CommandRowsWithoutAProjectDoNothing) {
    // Run passes a null project, so these commands must cope without one. Only the absence of
    // messages is checked, not the results. In the last entry the second form goes to the
    // recording hook, so its Note.Vel is not evaluated.
    for (const char16_t* text : {u"(EditCopy40 1 0 0 0)", u"(EditSlide40 100 0)", u"(EditQuantize 0 10 0 480 100 1 0)",
                                 u"(EditPaste40 0 0 0 1 0 0 1 0 0 0)", u"(TrackSelect 1 -1)", u"(TrackSolo 0 0)",
                                 u"(TrackArmAudio 0 1)", u"(SettingsChannelTable70 0 1 1)", u"(insert 0 0 NOTE 60 1 1)",
                                 u"NIL\n(+= Note.Vel 1)"}) {
        host.messages.clear();
        Run(text);
        EXPECT_TRUE(host.messages.empty()) << Narrow(text) << ": " << Narrow(host.messages.front());
    }
}

TEST_F(QemLanguage, MenuCommandRowsRunTheirCommandOnlyWhenItIsEnabled) {
    EXPECT_EQ(Run(u"(Play)"), "NIL");
    EXPECT_EQ(Run(u"(Record)"), "NIL");
    // The host recorded Play before Record, each as its own command id.
    EXPECT_EQ(host.commands, (std::vector<std::uint32_t>{32797, 32796}));
    host.commandsEnabled = false;
    EXPECT_EQ(Run(u"(Rewind)"), "#ERROR#");
    EXPECT_EQ(LastErrorCode(), 24);
    // Commands are still disabled here, yet the code is 3 and not 24: the argument count is
    // checked before the command is tried.
    EXPECT_EQ(Run(u"(Play 1)"), "#ERROR#");
    EXPECT_EQ(LastErrorCode(), 3);
}

// Uses no fixture, as the table needs no host. Code unit order puts most operators before the
// letters, capitals before small letters and "||" at the very end.
TEST(QemBuiltinTable, RowsSortIntoCodeUnitOrderAndEveryRowIsFound) {
    // Holds the full table in sorted order, one space between names. A built-in that is added,
    // renamed or removed has to be changed here too, at its sorted place.
    const char* const kOrder =
        "!= % %= && * *= + ++ += - -- -= / /= < <= = == > >= DLL EditControlFill EditCopy EditCopy40 EditCut "
        "EditCut40 EditDeglitch EditDelete40 EditFitImprov EditFitImprov40 EditFitToTime EditFitToTime40 "
        "EditGrooveQuantize EditGrooveQuantize40 EditInterpolate EditLength EditLength40 EditPaste EditPaste40 "
        "EditPasteToTrack EditQuantize EditQuantize40 EditRetrograde EditRetrograde40 EditSlide EditSlide40 "
        "EditTranspose EditTranspose40 EditVelocityScale EditVelocityScale40 FileExtract FileMerge FileNew "
        "FileOpen FileSave FileSaveAs GetCurrentTrack GotoSearch GotoSearchNext Play Record ResetFilter Rewind "
        "SetCurrentTrack SetFilterKind SetFilterRange SettingsChannelTable SettingsChannelTable70 "
        "SettingsMetronome SettingsMidiIn SettingsMidiOut SettingsMidiThru SettingsRecordFilter TrackActive "
        "TrackArchive TrackArmAudio TrackBank TrackChannel TrackClone TrackKey+ TrackName TrackPan TrackPatch "
        "TrackPort TrackRecordEnable TrackSelect TrackSolo TrackTime+ TrackVel+ TrackVolume beat beep delay "
        "delete do dword error exit forEachEvent format getInt getTime getWord if include index insert int long "
        "makeTime meas message pause random sendMIDI string switch tick undef while word ||";
    qem::SortScriptBuiltins();
    std::string sorted;
    for (std::size_t i = 0; i < qem::kBuiltinCount; ++i) {
        if (i) sorted += ' ';
        sorted += Narrow(qem::ScriptBuiltinRows()[i].name);
    }
    EXPECT_EQ(sorted, kOrder);
    for (std::size_t i = 0; i < qem::kBuiltinCount; ++i) {
        const qem::ScriptBuiltin* row = qem::ScriptBuiltinRows() + i;
        // Compares row addresses, not names, so two rows with the same name would fail: a lookup
        // can return only one of them.
        EXPECT_EQ(qem::FindScriptBuiltin(row->name), row) << Narrow(row->name);
    }
    // The first and last rows are checked by name as well, since a search is most easily off by
    // one at its ends.
    EXPECT_EQ(qem::FindScriptBuiltin(u"!="), qem::ScriptBuiltinRows());
    EXPECT_EQ(qem::FindScriptBuiltin(u"||"), qem::ScriptBuiltinRows() + qem::kBuiltinCount - 1);
    try {
        // Names are case-sensitive: "message" is in the table, "Message" is not. A failed lookup
        // throws error 4 and doesn't return null.
        qem::FindScriptBuiltin(u"Message");
        ADD_FAILURE() << "found a name that is not in the table";
    } catch (const CScriptError& error) {
        EXPECT_EQ(error.code, 4);
    }
    // Sorting again changes nothing.
    qem::SortScriptBuiltins();
    EXPECT_EQ(qem::FindScriptBuiltin(u"||"), qem::ScriptBuiltinRows() + qem::kBuiltinCount - 1);
}

TEST_F(QemLanguage, IncludeReadsEveryFormFromTheScriptFolderFirst) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("qem_include_" + std::to_string(::getpid()));
    fs::create_directories(root / "configured");
    fs::create_directories(root / "last");
    // Holds two forms, one of them split over two lines with a comment between them, so reading
    // just the first form would leave b undefined. The temporary stream closes at the end of the
    // statement, which puts the text on disk before the script reads it.
    std::ofstream(root / "configured" / "lib.qem") << "(int a 1)\n; a comment\n(int b\n  2)\n";
    std::ofstream(root / "last" / "lib.qem") << "(int a 100)\n(int b 100)\n";
    std::ofstream(root / "last" / "only.qem") << "(int c 5)\n";
    host.scriptFolder = platform::text::fromUtf8((root / "configured").string());
    host.currentFolder = platform::text::fromUtf8((root / "last").string());
    // The variables are declared in the enclosing do and stay visible after the include: 1 + (2 +
    // 5) = 8. Had the last-used folder won for lib.qem, the sum would be 205. only.qem exists just
    // there, which tests the fallback.
    EXPECT_EQ(Run(u"(do (include \"lib.qem\") (include \"only.qem\") (+ a (+ b c)))"), "8 ");
    fs::remove_all(root);
}

TEST_F(QemLanguage, ScriptFilesComeFromTheScriptFolderAndTheStartUpScriptIsSilentWhenMissing) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("qem_files_" + std::to_string(::getpid()));
    fs::create_directories(root / "a folder");
    host.scriptFolder = platform::text::fromUtf8(root.string());
    // The name "." asks for the start-up script, which doesn't exist yet: the run reports 0 and
    // shows no message, unlike the missing "demo" below.
    EXPECT_EQ(qem::RunScriptFile(nullptr, u"."), 0);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(qem::RunScriptFile(nullptr, u"demo"), 0);
    EXPECT_EQ(host.messages, std::vector<std::u16string>{u"File not found"});
    host.messages.clear();
    EXPECT_EQ(qem::RunScriptFile(nullptr, u"a folder"), 0) << "a folder has no length";
    EXPECT_EQ(host.messages, std::vector<std::u16string>{resources::loadString(16587)});
    host.messages.clear();

    // The start-up script: the splash goes first; Windows-1252 text.
    std::ofstream(root / "AUTOEXEC.QEM", std::ios::binary) << "(message \"caf\xE9\")\r\n";
    // A name that begins with a dot selects AUTOEXEC.QEM, whatever follows the dot in this case.
    EXPECT_EQ(qem::RunScriptFile(nullptr, u".x"), 1);
    // Still one after two start-up attempts, so the earlier attempt, with the file missing, left
    // the splash alone.
    EXPECT_EQ(host.splashHides, 1);
    // The last entry is the reset after the run, so the message is the one before it. Byte 0xE9 is
    // é in Windows-1252 and must arrive as U+00E9.
    EXPECT_EQ(host.statusTexts.at(host.statusTexts.size() - 2), u"caf\u00E9");
    // Running a file makes its folder the current script folder, one of the places include
    // searches.
    EXPECT_EQ(host.currentFolder, platform::text::fromUtf8(root.string()));

    // Without a name the user picks the file; cancelling runs nothing.
    EXPECT_EQ(qem::RunScriptFile(nullptr, nullptr), 0);
    host.picked = platform::text::fromUtf8((root / "AUTOEXEC.QEM").string());
    EXPECT_EQ(qem::RunScriptFile(nullptr, nullptr), 1);
    EXPECT_EQ(host.splashHides, 1) << "only the start-up script hides the splash";
    EXPECT_TRUE(host.messages.empty());
    fs::remove_all(root);
}

TEST_F(QemLanguage, FunctionsOtherLibrariesRegisterTakeTheirRowsEvaluatedArguments) {
    std::vector<ScriptValue> seen;
    ASSERT_TRUE(qem::RegisterExternalBuiltin(u"FileMerge", [&](std::span<const ScriptValue> args, ScriptValue* out) {
        // Copies the arguments out, so that they can be checked after the run has ended.
        seen.assign(args.begin(), args.end());
        *out = ScriptValue::Number(args.size());
        // The status decides the outcome, not the value in out: with two arguments the value is
        // set to 2, yet the script ends with error 3.
        return args.size() > 1 ? ScriptCallStatus::WrongArgumentCount : ScriptCallStatus::Ok;
    }));
    // Registration works for rows already in the table that have no implementation in the language
    // itself, so a core form such as while can't be replaced and an unknown name is refused.
    EXPECT_FALSE(qem::RegisterExternalBuiltin(u"while", {})) << "the language's own rows stay";
    EXPECT_FALSE(qem::RegisterExternalBuiltin(u"NoSuchRow", {}));
    EXPECT_EQ(Run(u"(FileMerge (format \"song\" 1))"), "1 ");
    ASSERT_EQ(seen.size(), 1u);
    // The inner format form was evaluated before the call; the function gets its text, with the
    // space that follows the number, not its source.
    EXPECT_EQ(seen[0].text, u"song1 ");
    EXPECT_EQ(Run(u"(FileMerge 1 2)"), "#ERROR#");
    EXPECT_EQ(LastErrorCode(), 3);

    // A function that runs out of memory ends the run with error 7; one that throws anything else
    // leaves the interpreter idle for the next run.
    ASSERT_TRUE(qem::RegisterExternalBuiltin(u"FileExtract", [](std::span<const ScriptValue> args, ScriptValue*) {
        if (args.empty()) throw std::bad_alloc();
        throw std::runtime_error("unexpected");
        // Not reached, but it gives the lambda its return type; without it the type would be
        // deduced as void.
        return ScriptCallStatus::Ok;
    }));
    EXPECT_EQ(Run(u"(FileExtract)"), "#ERROR#");
    EXPECT_EQ(LastErrorCode(), 7);
    char16_t out[32] = {};
    // The exception passes through RunScriptText to the caller. The string variable in the open do
    // gives the run something to unwind on the way out.
    EXPECT_THROW(qem::RunScriptText(nullptr, u"(do (string s \"x\") (FileExtract 1))", out, 32, nullptr, nullptr),
                 std::runtime_error);
    EXPECT_FALSE(qem::IsScriptRunning());
    // A run left marked as busy would make this one return 0 and fail the check in Run.
    EXPECT_EQ(Run(u"(+ 1 2)"), "3 ");
}

}  // namespace

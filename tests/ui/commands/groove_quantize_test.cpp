// Groove quantize: matching against a pattern's points (ties, cycle skips, lengths, velocity
// offsets, patterns without a cycle), the command's window modes, strengths and range with undo,
// the clipboard as a groove, the script forms, and the groove files: hand-written golden bytes of
// both layouts, conversions, refusals, saving and deleting, and every truncation of both layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <unistd.h>
#include "interfaces/script_context.h"
#include "model/seq/seq.h"
#include "platform/system/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "tests/ui/commands/script_numbers.h"
#include "tests/ui/commands/process_commands_fixture.h"
#include "ui/commands/cmd_groove_quantize.h"
#include "ui/commands/groove_file.h"
#include "ui/commands/groove_pattern.h"
#include "ui/commands/stream_index.h"
#include "ui/shell/clipboard_seq.h"

namespace {

using vexil_test::ProcessNote;
namespace fs = std::filesystem;

using GrooveScriptContext = vexil_test::ScriptValuesContext;

// Each message the groove code raises lands here as its id and path, in order, so a test can check
// which questions were asked and how many. Being global it outlives a test, so SetUp empties it.
std::vector<std::pair<std::uint32_t, std::u16string>> g_grooveAsked;
// Returned for every message until a test changes it: IDOK lets a confirmation go ahead, IDCANCEL
// refuses it.
int g_grooveAnswer = IDOK;

// Installed by SetUp in place of the real message box, so no test waits for a user. The box style
// is ignored; only the id and path are recorded.
int AnswerGrooveMessage(std::uint32_t id, const std::u16string& path, UINT) {
    g_grooveAsked.emplace_back(id, path);
    return g_grooveAnswer;
}

// Eight points an eighth apart over one 4/4 measure (the older layout's steps of 96).
std::unique_ptr<GroovePattern> Eighths(const std::u16string& name) {
    // Eight gaps of 480 add up to 3840, exactly four beats of 960, so the pattern closes its cycle
    // without a separate closing gap.
    auto p = NewGroovePattern(960, 4, 4, 8, name);
    for (GrooveEntry& e : p->entries)
        e.gap = 480;
    return p;
}

// Two points need three entries: each gap leads up to a point, so the points lie at 0 and 480, and
// the last entry only closes the cycle (0 + 480 + 3360 = 3840). Tests that alter one gap must
// alter another to keep that sum.
std::unique_ptr<GroovePattern> TwoPoints() {
    auto p = NewGroovePattern(960, 4, 4, 3, u"Two");
    p->entries[0].gap = 0;
    p->entries[1].gap = 480;
    p->entries[2].gap = 3360;
    return p;
}

// Adds to the base fixture a scratch folder per test and a reset of the groove globals (options,
// current groove, name buffers, folder, message hook, error), which would otherwise carry over
// from one test to the next.
class GrooveQuantizeTest : public vexil_test::ProcessCommandsFixture {
protected:
    void SetUp() override {
        ProcessCommandsFixture::SetUp();
        SetGrooveMessageFn(&AnswerGrooveMessage);
        g_grooveAsked.clear();
        g_grooveAnswer = IDOK;
        // The process id and the test name keep runs in parallel processes from sharing a folder;
        // the removal below clears what an interrupted run with the same id may have left.
        dir_ = fs::temp_directory_path() /
               ("vexil_groove_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        GetGrooveOptions() = GrooveOptions{};
        // Pinned because the window and grid figures in the tests are worked out from a resolution
        // of 240.
        GetGrooveOptions().resolution = CPropInt(240, INT32_MIN, INT32_MAX);
    }
    void TearDown() override {
        CurrentGroove().reset();
        GrooveFileBuffer().clear();
        GroovePatternNameBuffer().clear();
        SetCurrentGrooveFolder(u"");
        GetGrooveOptions() = GrooveOptions{};
        // The record points at the fixture's sequence after the clipboard test, so it is cleared
        // before the base TearDown runs.
        GetClipboardSeqRecord().project = nullptr;
        SetGrooveMessageFn(nullptr);
        ClearGrooveError();
        fs::remove_all(dir_);
        ProcessCommandsFixture::TearDown();
    }
    std::u16string Path(const char* name) {
        return platform::text::fromUtf8((dir_ / name).string());
    }
    // Reads in binary mode so the result can be compared byte for byte. A file that cannot be
    // opened gives an empty vector, not an error.
    static std::vector<std::uint8_t> Bytes(const std::u16string& path) {
        std::ifstream f(fs::path(platform::text::toUtf8(path)), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    // Start ticks in stream order, so a comparison also shows whether moved events were put back
    // in sorted order.
    std::vector<std::int32_t> Starts(CStream* stream) {
        std::vector<std::int32_t> out;
        for (const ProcessNote& n : Read(stream))
            out.push_back(n.tick);
        return out;
    }
    fs::path dir_;
};

TEST_F(GrooveQuantizeTest, MatchingFindsTheNearestPointAcrossCycles) {
    auto p = TwoPoints();
    // With points at 0 and 480 in a cycle of 3840: 200 is nearer 0; 240 is a tie and goes to the
    // later point; 3700 is 140 short of the next cycle's first point; the two large times check
    // that whole cycles are skipped, 300 into cycle 500 being 180 from its 480 and 300 from its 0.
    const struct {
        std::int32_t t, expected;
    } cases[] = {{200, 0},
                 {240, 480},
                 {3700, 3840},
                 {3840 * 1000 + 100, 3840 * 1000},
                 {3840 * 500 + 300, 3840 * 500 + 480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        // A fresh state for each case, so no result depends on where the previous match stopped.
        // The two null arguments show that length and velocity are optional.
        GrooveMatchState state{seq, -1};
        std::int32_t t = c.t;
        ASSERT_EQ(MatchGrooveTime(&state, p.get(), &t, nullptr, nullptr), 1);
        EXPECT_EQ(t, c.expected);
    }
    // A pattern whose gaps add up to 0 has no cycle: refused rather than walked for ever.
    auto flat = NewGroovePattern(960, 4, 4, 3, u"Flat");
    GrooveMatchState state{seq, -1};
    std::int32_t t = 100000;
    EXPECT_EQ(MatchGrooveTime(&state, flat.get(), &t, nullptr, nullptr), 0);
    EXPECT_EQ(GetGrooveError(), 3);
    ClearGrooveError();
}

TEST_F(GrooveQuantizeTest, AForwardIndexFollowsInsertionsAndRemovals) {
    CStream* stream = Notes({{0, 10}, {100, 10}, {200, 10}, {300, 10}, {400, 10}});
    // The position starts on the third event and is then expected at 3, 3, 2 and 1 as events are
    // inserted and removed around it. Code that edits a stream while walking it relies on these
    // shifts to neither skip an event nor visit one twice.
    CStreamIndexForward position(stream, 2);
    ASSERT_TRUE(position.IsRegistered());
    ASSERT_TRUE(stream->InsertEventAt(0, MakeNote({50, 10})));
    EXPECT_EQ(position.index, 3) << "an insertion below moves it up";
    ASSERT_TRUE(stream->InsertEventAt(5, MakeNote({350, 10})));
    EXPECT_EQ(position.index, 3) << "an insertion above leaves it";
    stream->DeleteEvents(0, 1);
    EXPECT_EQ(position.index, 2) << "a removal below moves it down";
    // The position is 2 here, so this removes the very event it stands on. Dropping to 1 makes the
    // usual increment arrive at 2 again, where the following event now is.
    stream->DeleteEvents(2, 1);
    EXPECT_EQ(position.index, 1)
        << "a removal at it leaves it one below, so the next step lands on the follower";
    EXPECT_TRUE(position.WasChanged());
}

TEST_F(GrooveQuantizeTest, LengthsComeFromPointsOrGapsAndVelocityOffsetsAdd) {
    auto p = TwoPoints();
    p->entries[0].length = 100;
    // Velocities sit one entry later than the point they belong to, while lengths sit in the
    // point's own entry; that is why this one goes in entries[1] and the length above in
    // entries[0].
    p->entries[1].velocity = 246;  // the velocity of point 0, as an offset
    p->flags |= GroovePattern::kVelocityOffsets;
    const struct {
        std::int32_t t, time, length;
    } cases[] = {{200, 0, 100}, {400, 480, 3359}, {600, 480, 3360}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        GrooveMatchState state{seq, -1};
        std::int32_t t = c.t, length = 0, velocity = 100;
        MatchGrooveTime(&state, p.get(), &t, &length, &velocity);
        EXPECT_EQ(t, c.time);
        EXPECT_EQ(length, c.length);
        if (c.time == 0)
            EXPECT_EQ(velocity, 90) << "246 added modulo 256 lowers 100 by 10";
    }
}

TEST_F(GrooveQuantizeTest, WindowModesStrengthsAndTheRangeWithUndo) {
    GrooveOptions& o = GetGrooveOptions();
    o.window = CPropInt(50, 1, 100);  // 60 ticks at resolution 240
    // The note at 170 is 170 ticks from the point at 0 and 310 from the one at 480, so it is
    // outside the window. Mode 0 leaves it, mode 1 puts it on 240, a multiple of the resolution,
    // and modes 2 and 3 take it to the groove point at 0. The note at 490 is within the window and
    // goes to 480 in every mode.
    const struct { std::int32_t mode, expected; } cases[] = {{0, 170}, {1, 240}, {2, 0}, {3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        selection->SelectNone();
        CStream* stream = Notes({{170, 10, 60}, {490, 10, 60}});
        SelectAll({stream}, 0, 3840);
        o.outsideWindow = CPropInt(c.mode, INT32_MIN, INT32_MAX);
        CurrentGroove() = TwoPoints();
        // On the heap because the history keeps the command after Push and calls it again for Undo
        // and Redo; the commands further down are never pushed and can live on the stack.
        auto* command = new CCmdGrooveQuantize;
        ASSERT_TRUE(command->Do(selection.get()));
        document.history.Push(command);
        EXPECT_EQ(Starts(stream), (std::vector<std::int32_t>{c.expected, 480}));
        ASSERT_TRUE(document.history.Undo());
        EXPECT_EQ(Starts(stream), (std::vector<std::int32_t>{170, 490}));
        ASSERT_TRUE(document.history.Redo());
        EXPECT_EQ(Starts(stream), (std::vector<std::int32_t>{c.expected, 480}));
    }
    // All strengths 0: done, nothing changed.
    selection->SelectNone();
    CStream* still = Notes({{470, 10, 60}});
    SelectAll({still}, 0, 3840);
    // The note at 470 lies within the window of the point at 480, so only the zero strengths keep
    // it in place. Do still reports success.
    o.timeStrength = o.durationStrength = o.velocityStrength = CPropInt(0, 0, 100);
    CCmdGrooveQuantize idle;
    EXPECT_TRUE(idle.Do(selection.get()));
    EXPECT_EQ(Read(still), (std::vector<ProcessNote>{{470, 10, 60}}));
    // Events before From - 1 and after Thru are not visited.
    o.timeStrength = o.durationStrength = o.velocityStrength = CPropInt(100, 0, 100);
    // The note at 1200 is 720 ticks from its nearest point, far outside the window, so a mode that
    // moves such events is needed for the range check to show a change.
    o.outsideWindow = CPropInt(2, INT32_MIN, INT32_MAX);
    selection->SelectNone();
    CStream* ranged = Notes({{500, 10, 60}, {1200, 10, 60}, {2500, 10, 60}});
    SelectAll({ranged}, 1000, 2000);
    // No groove is set again here: Do leaves CurrentGroove in place, so the TwoPoints from the
    // last pass of the loop above is still in use.
    CCmdGrooveQuantize inRange;
    ASSERT_TRUE(inRange.Do(selection.get()));
    // Only 1200 is inside 1000 to 2000. It moves to 480 and so passes the untouched 500, which the
    // stream order must reflect.
    EXPECT_EQ(Starts(ranged), (std::vector<std::int32_t>{480, 500, 2500}));
}

TEST_F(GrooveQuantizeTest, TheClipboardPhraseBecomesAPatternOfItsGrid) {
    std::vector<ProcessNote> eighths;
    for (std::int32_t i = 0; i < 8; ++i)
        eighths.push_back({i * 480, i == 7 ? 479 : 240, 60, 80 + i});
    CStream* phrase = Notes(eighths, 3840);
    // The clipboard functions look for notes in the sequence this record points to, so pointing it
    // at the fixture's sequence stands in for a copy.
    GetClipboardSeqRecord().project = seq;
    // One tick decides the pattern's size. With 479 the phrase is 3360 + 479 + 1 = 3840 ticks,
    // exactly 16 steps of 240; with 480 it is 3841, which rounds up to 17 steps or 4080 ticks.
    for (const std::int32_t lastLength : {479, 480}) {
        SCOPED_TRACE(lastLength);
        // The event is copied, changed and written back, so the change goes through the stream's
        // own setter.
        CEvent last = *phrase->GetEvent(7);
        last.SetDuration(lastLength);
        phrase->SetEventAt(7, last);
        std::int32_t length = 0;
        EXPECT_EQ(FindClipboardNoteStream(&length), phrase);
        EXPECT_EQ(length, 3360 + lastLength + 1);
        EXPECT_TRUE(ClipboardHasNoteStream());
        auto p = GrooveFromClipboard(240, u"");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Count(), 9) << "8 points and a closing gap";
        EXPECT_EQ(p->beatUnit, 16u);
        EXPECT_EQ(p->beats, lastLength == 479 ? 16u : 17u);
        EXPECT_EQ(p->entries[1].gap, 480u);
        // The closing gap runs from the last point at 3360 to the end of the rounded phrase: 3840
        // - 3360 = 480, or 4080 - 3360 = 720.
        EXPECT_EQ(p->entries[8].gap, lastLength == 479 ? 480u : 720u);
        EXPECT_EQ(p->entries[1].velocity, 80) << "the velocity of point 0";
        EXPECT_EQ(p->entries[0].length, 240u);
    }
    GetClipboardSeqRecord().project = nullptr;
    EXPECT_FALSE(ClipboardHasNoteStream());
}

TEST_F(GrooveQuantizeTest, ScriptFormsTakeTheirValues) {
    GrooveScriptContext script;
    const std::u16string path = Path("Set.grv");
    auto p = TwoPoints();
    p->name = u"Two";
    ASSERT_TRUE(SaveGroovePattern(path, *p, true));
    // The shortest form carries a single text, the pattern's name, so the file has to come from
    // the folder and this buffer. The buffer holds the name without ".grv".
    SetCurrentGrooveFolder(platform::text::fromUtf8(dir_.string()));
    GrooveFileBuffer() = u"Set";
    const char16_t* name = u"Two";
    // The value holds only a pointer to the text, so the text must outlive every call; a string
    // literal does.
    const CScriptValue text{CScriptValue::kString, reinterpret_cast<std::uintptr_t>(name)};
    const auto call = [&](std::vector<CScriptValue> values) {
        // Puts a value of 0 in front of each list, so the three forms below are 8, 10 and 11
        // values long, not the 7, 9 and 10 written out.
        values.insert(values.begin(), vexil_test::ScriptLong(0));
        return values;
    };
    const auto n = [](std::int32_t v) { return vexil_test::ScriptLong(v); };
    // The 8-value form gives neither flag and ends with allKinds on and spareFlag off. The
    // 10-value form adds allKinds as its last value, and the 11-value form adds spareFlag after
    // it.
    const struct {
        std::vector<CScriptValue> values;
        BOOL allKinds, spare;
    } cases[] = {
        {call({n(240), n(100), n(100), n(100), n(100), n(2), text}), TRUE, FALSE},
        {call({n(240), n(100), n(100), n(100), n(100), n(2), text, text, n(0)}), FALSE, FALSE},
        {call({n(240), n(100), n(100), n(100), n(100), n(2), text, text, n(1), n(1)}), TRUE, TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values.size());
        selection->SelectNone();
        CStream* stream = Notes({{200, 10, 60}});
        SelectAll({stream}, 0, 3840);
        CCmdGrooveQuantize command;
        command.RunFromScript(selection.get(), static_cast<std::int32_t>(c.values.size()),
                              c.values.data(), &script);
        EXPECT_TRUE(command.IsDone());
        // 200 is nearer the point at 0 than the one at 480, so the move shows that the pattern was
        // really loaded from Set.grv.
        EXPECT_EQ(Starts(stream), (std::vector<std::int32_t>{0}));
        EXPECT_EQ(GetGrooveOptions().allKinds.Get(), c.allKinds);
        EXPECT_EQ(GetGrooveOptions().spareFlag.Get(), c.spare);
        EXPECT_EQ(CurrentGroove(), nullptr) << "the run frees its groove";
    }
    // Counts just below, between and just above the accepted 8, 10 and 11. Each must throw the
    // argument count error; a run that returns normally is reported as a failure.
    for (std::size_t count : {7u, 9u, 12u}) {
        std::vector<CScriptValue> values(count, n(1));
        CCmdGrooveQuantize command;
        try {
            command.RunFromScript(selection.get(), static_cast<std::int32_t>(count), values.data(),
                                  &script);
            ADD_FAILURE() << count;
        } catch (const CScriptError& error) {
            EXPECT_EQ(error.code, CScriptContext::kErrArgCount);
        }
    }
    // No file, no pattern and no clipboard notes: nothing runs and nothing is said.
    GrooveFileBuffer().clear();
    g_grooveAsked.clear();
    CCmdGrooveQuantize nothing;
    auto empty = call({n(240), n(100), n(100), n(100), n(100), n(2),
                       CScriptValue{CScriptValue::kString, reinterpret_cast<std::uintptr_t>(u"")}});
    nothing.RunFromScript(selection.get(), static_cast<std::int32_t>(empty.size()), empty.data(),
                          &script);
    EXPECT_FALSE(nothing.IsDone());
}

// A one-measure 4/4 older record "Swing": eight steps of 96 at 192 per quarter.
std::vector<std::uint8_t> OldGolden() {
    // Two bytes for the time signature, then a name field of eight 16-bit characters padded with
    // spaces (the reader drops the padding), then 56 one-byte steps: 2 + 16 + 56 = 74 bytes.
    std::vector<std::uint8_t> r{4, 4,   'S', 0,   'w', 0,   'i', 0,   'n',
                                0, 'g', 0,   ' ', 0,   ' ', 0,   ' ', 0};
    for (int i = 0; i < 56; ++i)
        r.push_back(i < 8 ? 96 : 0);
    return r;
}

// A newer file: header, then "G" at 960 per quarter, grid-relative 16-bit times 130 and
// 3710 - 960, the default settings and the comment "c".
std::vector<std::uint8_t> NewGolden() {
    // Tests patch this image by offset: the version starts at 16, the name length at 20, the name
    // at 22 and the entry count at 31. Numbers are stored low byte first, so 0xBE, 0x0A is 2750,
    // to which reading adds 960 to get 3710. Changing the layout here means changing those offsets
    // too.
    return {'Q', 'u', 'o',  'r',  'v',  'a', 'n',  'e',  ' ',  'G',  'r',  'o',  'o',
            'v', 'e', 0x1A, 1,    0,    0,   0,    1,    0,    'G',  0xC0, 0x03, 4,
            0,   4,   0,    0x09, 0xC0, 2,   0,    0xC0, 0x03, 100,  0,    0,    0,
            100, 0,   100,  0,    100,  0,   0x82, 0x00, 0xBE, 0x0A, 1,    0,    'c'};
}

TEST_F(GrooveQuantizeTest, GoldenRecordsOfBothLayoutsReadAndWrite) {
    ASSERT_EQ(OldGolden().size(), 74u);
    groove_file::Reader old(OldGolden());
    // Converting from 192 to 960 per quarter multiplies each step by 5, so 96 becomes 480.
    auto swing = groove_file::ReadOld(old, 960);
    ASSERT_NE(swing, nullptr);
    EXPECT_EQ(swing->name, u"Swing");
    ASSERT_EQ(swing->Count(), 8);
    for (const GrooveEntry& e : swing->entries)
        EXPECT_EQ(e.gap, 480u);
    groove_file::Reader again(OldGolden());
    // A resolution of 0 asks for no conversion, so the steps stay at 96 and writing them back can
    // give the same bytes.
    auto raw = groove_file::ReadOld(again, 0);
    ASSERT_NE(raw, nullptr);
    std::vector<std::uint8_t> written;
    ASSERT_TRUE(groove_file::WriteOld(written, *raw));
    EXPECT_EQ(written, OldGolden());
    // One tick short of a cycle is not a record; a record after it is never reached.
    auto shortCycle = OldGolden();
    // The steps start at offset 18, after the signature and the name, so this shortens the eighth
    // one and the total becomes 767 instead of 768.
    shortCycle[18 + 7] = 95;
    groove_file::Reader bad(shortCycle);
    EXPECT_EQ(groove_file::ReadOld(bad, 0), nullptr);

    // Flags and settings are left as NewGroovePattern makes them, so the byte comparison below
    // also pins those defaults.
    auto p = NewGroovePattern(960, 4, 4, 2, u"G", u"c");
    p->entries[0].gap = 130;
    p->entries[1].gap = 3710;
    std::vector<std::uint8_t> out;
    groove_file::WriteHeader(out);
    ASSERT_TRUE(groove_file::WriteNew(out, *p));
    EXPECT_EQ(out, NewGolden());
    groove_file::Reader in(NewGolden());
    std::uint32_t version = 0;
    // The header has to be read first: ReadNew goes on from where the reader stands.
    ASSERT_TRUE(groove_file::ReadHeader(in, &version));
    EXPECT_EQ(version, 1u);
    auto back = groove_file::ReadNew(in, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->entries[0].gap, 130u);
    EXPECT_EQ(back->entries[1].gap, 3710u);
    EXPECT_EQ(back->flags, 0xC009u);
    EXPECT_EQ(back->comment, u"c");
    // At 480 per quarter the gaps halve and the resolution setting follows by MulDiv.
    groove_file::Reader half(NewGolden());
    groove_file::ReadHeader(half, nullptr);
    auto converted = groove_file::ReadNew(half, 480);
    ASSERT_NE(converted, nullptr);
    // 130 and 3710 become 65 and 1855, which add up to 1920, still four beats at 480 per quarter.
    EXPECT_EQ(converted->entries[0].gap, 65u);
    EXPECT_EQ(converted->entries[1].gap, 1855u);
    EXPECT_EQ(converted->settings[GroovePattern::kResolution], 480);
    EXPECT_EQ(converted->ppq, 480u);
}

TEST_F(GrooveQuantizeTest, EveryTruncationOfBothLayoutsReadsSafely) {
    std::vector<std::uint8_t> oldFile = OldGolden();
    const auto second = OldGolden();
    // Two records in a row, so the cuts also fall inside a second record after a complete first
    // one.
    oldFile.insert(oldFile.end(), second.begin(), second.end());
    for (const auto& image : {oldFile, NewGolden()}) {
        // Runs from an empty file up to and including the whole image. What matters is that each
        // read ends without running past the data; the count is only an upper bound.
        for (std::size_t cut = 0; cut <= image.size(); ++cut) {
            groove_file::Reader in(
                std::vector<std::uint8_t>(image.begin(), image.begin() + static_cast<long>(cut)));
            const auto patterns = groove_file::ReadAll(in, 960, nullptr, nullptr);
            EXPECT_LE(patterns.size(), 2u);
            // A cut may leave an error set, which would otherwise carry over to the next one.
            ClearGrooveError();
        }
    }
    // A name over 127 bytes and a count beyond the bytes left are refused.
    for (const std::size_t length : {127u, 128u}) {
        auto named = NewGolden();
        named[20] = static_cast<std::uint8_t>(length);
        // The one-letter name is replaced by as many letters as the patched length claims, so the
        // record stays consistent and only the limit decides: 127 is accepted, 128 refused.
        named.erase(named.begin() + 22);
        named.insert(named.begin() + 22, length, 'N');
        groove_file::Reader in(named);
        EXPECT_EQ(groove_file::ReadAll(in, 0, nullptr, nullptr).size(), length == 127 ? 1u : 0u)
            << length;
    }
    auto counted = NewGolden();
    // The count becomes 255, which needs 510 bytes of times, while only 19 bytes follow the count
    // field.
    counted[31] = 0xFF;
    groove_file::Reader many(counted);
    EXPECT_TRUE(groove_file::ReadAll(many, 0, nullptr, nullptr).empty());
    ClearGrooveError();
}

TEST_F(GrooveQuantizeTest, SavingReplacesInPlaceAppendsAndDeletingTheLastRemovesTheFile) {
    const std::u16string path = Path("Mine.grv");
    auto a = TwoPoints();
    a->name = u"A";
    auto b = TwoPoints();
    b->name = u"B";
    ASSERT_TRUE(SaveGroovePattern(path, *a, true));
    ASSERT_TRUE(SaveGroovePattern(path, *b, true));
    // The gaps change together, 0 + 960 + 2880, so the cycle stays at 3840. The changed 960 is
    // what later proves the second save replaced the first.
    a->entries[1].gap = 960;
    a->entries[2].gap = 2880;
    ASSERT_TRUE(SaveGroovePattern(path, *a, true));
    // A still comes before B, so its new version took the old one's place and was not added at the
    // end.
    EXPECT_EQ(ListGroovePatternNames(path), (std::vector<std::u16string>{u"A", u"B"}));
    auto loaded = LoadGroovePattern(path, u"A", 960);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->entries[1].gap, 960u);
    EXPECT_EQ(LoadGroovePattern(path, u"a", 960), nullptr) << "names compare with case";
    EXPECT_TRUE(DeleteGroovePattern(path, u"A"));
    EXPECT_EQ(ListGroovePatternNames(path), (std::vector<std::u16string>{u"B"}));
    EXPECT_FALSE(DeleteGroovePattern(path, u"A"));
    EXPECT_TRUE(DeleteGroovePattern(path, u"B"));
    EXPECT_FALSE(fs::exists(fs::path(platform::text::toUtf8(path))));
    // No temporary file is left beside it.
    EXPECT_TRUE(fs::is_empty(dir_));
    // A replacement that cannot be renamed into place leaves what was there and no temporary file.
    fs::create_directories(dir_ / "Busy.grv");
    std::ofstream(dir_ / "Busy.grv" / "kept") << "x";
    g_grooveAsked.clear();
    EXPECT_FALSE(SaveGroovePattern(Path("Busy.grv"), *a, true));
    ASSERT_FALSE(g_grooveAsked.empty());
    EXPECT_EQ(g_grooveAsked[0].first, 16433u);
    EXPECT_TRUE(fs::exists(dir_ / "Busy.grv" / "kept"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_))
        ++entries;
    // Only the Busy.grv folder itself may be left; a second entry would be a leftover temporary
    // file.
    EXPECT_EQ(entries, 1u);
    fs::remove_all(dir_ / "Busy.grv");
    EXPECT_EQ(EnumerateGrooveFiles(platform::text::fromUtf8(dir_.string())),
              std::vector<std::u16string>{});
}

TEST_F(GrooveQuantizeTest, TheOlderLayoutRefusesOrAsksAndANewerVersionAsksFirst) {
    // 57 entries is one more than the 56 steps an older record has room for.
    auto many = NewGroovePattern(960, 4, 4, 57, u"Many");
    for (GrooveEntry& e : many->entries)
        e.gap = 10;
    EXPECT_FALSE(CanWriteOldFormat(*many));
    auto wide = TwoPoints();
    // Steps are stored as single bytes, so 280 is over the limit of 255.
    wide->entries[1].gap = 1400;  // 280 at 192 per quarter
    EXPECT_FALSE(CanWriteOldFormat(*wide));
    auto withLength = Eighths(u"E");
    // The older layout has steps but no place for lengths, so writing this pattern would lose
    // data. That is a question with its own message, and the answer decides the result.
    withLength->entries[0].length = 100;
    g_grooveAnswer = IDCANCEL;
    EXPECT_FALSE(CanWriteOldFormat(*withLength));
    g_grooveAnswer = IDOK;
    EXPECT_TRUE(CanWriteOldFormat(*withLength));
    EXPECT_TRUE(CanWriteOldFormat(*Eighths(u"E")));
    EXPECT_FALSE(CanWriteOldFormat(*TwoPoints())) << "a closing gap of 672 steps";
    // One message per call in order: two refusals, the lost length asked twice, then the refusal
    // of TwoPoints. The plain Eighths pattern adds none, as nothing in it is lost.
    const std::vector<std::uint32_t> asked{16422, 16422, 16423, 16423, 16422};
    ASSERT_EQ(g_grooveAsked.size(), asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i)
        EXPECT_EQ(g_grooveAsked[i].first, asked[i]);

    // A version 2 file asks before any change; Cancel leaves it as it was.
    const std::u16string path = Path("Later.grv");
    auto image = NewGolden();
    image[16] = 2;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before it is used below.
    std::ofstream(fs::path(platform::text::toUtf8(path)), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    g_grooveAsked.clear();
    g_grooveAnswer = IDCANCEL;
    EXPECT_FALSE(SaveGroovePattern(path, *TwoPoints(), true));
    EXPECT_FALSE(DeleteGroovePattern(path, u"G"));
    EXPECT_EQ(Bytes(path), image);
    // One question from the save and one from the delete; each asks for itself.
    ASSERT_EQ(g_grooveAsked.size(), 2u);
    EXPECT_EQ(g_grooveAsked[0].first, 16431u);
    EXPECT_EQ(g_grooveAsked[0].second, path);
    EXPECT_NE(LoadGroovePattern(path, u"G", 0), nullptr) << "reading needs no confirmation";
    g_grooveAnswer = IDOK;
    ASSERT_TRUE(SaveGroovePattern(path, *TwoPoints(), true));
    // The pattern already in the file survives the rewrite and the new one is added after it.
    EXPECT_EQ(ListGroovePatternNames(path), (std::vector<std::u16string>{u"G", u"Two"}));
    EXPECT_EQ(Bytes(path)[16], 1) << "rewritten as version 1";

    // An older file stays older unless the newer layout is chosen.
    const std::u16string oldPath = Path("Old.grv");
    const auto oldImage = OldGolden();
    std::ofstream(fs::path(platform::text::toUtf8(oldPath)), std::ios::binary)
        .write(reinterpret_cast<const char*>(oldImage.data()),
               static_cast<std::streamsize>(oldImage.size()));
    // Each variable starts as the opposite of what is expected, so the checks pass only if
    // GrooveFileInfo really writes all three.
    bool exists = false, newer = true, hasName = false;
    const std::u16string e = u"E";
    ASSERT_TRUE(SaveGroovePattern(oldPath, *Eighths(u"E"), false));
    GrooveFileInfo(oldPath, &e, &exists, &newer, &hasName);
    EXPECT_TRUE(exists && hasName);
    EXPECT_FALSE(newer);
    // Two records of 74 bytes: the added pattern was written in the older layout too.
    EXPECT_EQ(Bytes(oldPath).size(), 148u);
    // Choosing the newer layout converts the whole file: Swing is carried over, and E replaces its
    // earlier record instead of appearing twice.
    ASSERT_TRUE(SaveGroovePattern(oldPath, *Eighths(u"E"), true));
    GrooveFileInfo(oldPath, &e, &exists, &newer, &hasName);
    EXPECT_TRUE(newer);
    EXPECT_EQ(ListGroovePatternNames(oldPath), (std::vector<std::u16string>{u"Swing", u"E"}));
    // Files are listed by their path under the folder, subfolders included, ".grv" in any case.
    fs::create_directories(dir_ / "sub");
    fs::copy_file(dir_ / "Old.grv", dir_ / "sub" / "Deep.GRV");
    std::ofstream(dir_ / "notes.txt") << "x";
    // Directory iteration has no fixed order, so this exact list also requires the function to
    // order its result. The text file is left out.
    EXPECT_EQ(EnumerateGrooveFiles(platform::text::fromUtf8(dir_.string())),
              (std::vector<std::u16string>{u"Later.grv", u"Old.grv", u"sub/Deep.GRV"}));
}

}  // namespace

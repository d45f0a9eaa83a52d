// The nudge command: the three stored settings and their store, the step of each kind of
// setting (milliseconds, a measure, a note value, the snap grid), semitone moves kept within the
// key range, clips that would move before 0, and undo and redo.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "interfaces/snap_grid.h"
#include "model/seq/seq.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "tests/ui/commands/process_commands_fixture.h"
#include "ui/commands/cmd_nudge.h"
#include "ui/commands/nudge_settings.h"

namespace {

using vexil_test::ProcessNote;
using NudgeNotes = std::vector<ProcessNote>;

// A musical grid of a fixed amount that snaps to its nearest multiple.
class NudgeFakeGrid : public ISnapGrid {
public:
    // The amount is in ticks. SnapTime divides by it, so it must not be 0.
    explicit NudgeFakeGrid(std::int64_t amount) : amount_(amount) {}
    std::int32_t GetMode() override { return kMusical; }
    std::int64_t GetMusicalAmount() override { return amount_; }
    std::int64_t GetTimeAmount() override { return 0; }
    // Works in whole ticks and writes the result back through the pointer. The low 16 bits of the
    // raw time hold a fraction of a tick: the shift drops them, and the multiplication by 65536
    // restores the scale.
    void SnapTime(CXTime* time) override {
        const std::int64_t t = time->GetTicks64() >> 16;
        // Adding half the amount before the integer division rounds halves up. With 240, 121 + 120
        // = 241 gives 1 and so 240, and 621 + 120 = 741 gives 3 and so 720.
        const std::int64_t snapped = (t + amount_ / 2) / amount_ * amount_;
        *time = CXTime(time->GetConverter(), snapped * 65536);
        ++snaps;
    }
    void AnchorAtFirstTrack() override {}
    bool FindEventSnap(const CXTime&, bool, CXTime*) override { return false; }
    void EndEventSnap() override {}
    int snaps = 0;

private:
    std::int64_t amount_;
};

// Deletes the stored Nudge key and loads the settings again around each test, which puts the
// shared object behind GetNudgeSettings back to its starting values. A test writes a setting into
// a slot, runs a command on selected material and reads note ticks or clip offsets back.
class NudgeCommandTest : public vexil_test::ProcessCommandsFixture {
protected:
    void SetUp() override {
        ProcessCommandsFixture::SetUp();
        // The delete has to come before the load. Deleting alone would leave an earlier test's
        // values in memory, and loading first would bring them back from the store.
        CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(u"Nudge");
        LoadNudgeSettings();
        // 125 beats per minute: 2000 ticks a second, so 10 ms are 20 ticks.
        CTempoEntry tempo;
        // The field holds hundredths of a beat per minute. At 960 ticks a beat, 125 beats a minute
        // are 120000 ticks a minute, which is 2000 a second.
        tempo.tempo = 12500;
        seq->GetTempoMap()->Reset(seq, tempo);
    }
    void TearDown() override {
        CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(u"Nudge");
        LoadNudgeSettings();
        ProcessCommandsFixture::TearDown();
    }
    // The slot counts from 0, so kLater2 goes with slot 1 and kEarlier3 with slot 2. TRUE for
    // events moves notes and FALSE moves clips. The finished command can then be undone through
    // document.history.
    BOOL Nudge(std::uint32_t id, std::int32_t slot, BOOL events, ISnapGrid* grid = nullptr) {
        return DoAndKeep(new CCmdNudge(seq, id, slot, events, grid));
    }
    static std::vector<std::int32_t> TicksOf(const NudgeNotes& notes) {
        std::vector<std::int32_t> out;
        for (const ProcessNote& n : notes)
            out.push_back(n.tick);
        return out;
    }
};

TEST_F(NudgeCommandTest, EachKindOfSettingGivesItsStep) {
    struct Case {
        const char* name;
        std::uint32_t id;
        CNudgeProps props;
        std::vector<std::int32_t> before, after;
        bool threeFour = false;
    };
    // Only the time type is set here. The musical resolution keeps its default, which is a whole
    // measure and is stored as 0.
    CNudgeProps measure;
    measure.timeType = CPropEnum<CNudgeProps::ETimeType>(CNudgeProps::kMusical, CNudgeProps::kMusical,
                                                          CNudgeProps::kSnapGrid);
    CNudgeProps sixteenth = measure;
    sixteenth.musicalResolution = CPropEnum<CNudgeProps::EMusUnits>(static_cast<CNudgeProps::EMusUnits>(8),
                                                                    CNudgeProps::kFirstNoteValue,
                                                                    CNudgeProps::kLastNoteValue);
    const CNudgeProps tenMs = CNudgeProps::Absolute(CNudgeProps::kMilliseconds, 10);
    CNudgeProps ticks = CNudgeProps::Absolute(CNudgeProps::kTicks, 10);
    // 10 ms are 20 ticks, a 3/4 measure is 3 * 960 = 2880 ticks and a sixteenth is 960 / 4 = 240.
    // When the first note would pass 0 the whole selection stays: 15 - 20 is negative, so the note
    // at 960 does not move either.
    const Case cases[] = {
        {"10 ms later", CCmdNudge::kLater1, tenMs, {100, 960}, {120, 980}},
        {"10 ms earlier", CCmdNudge::kEarlier1, tenMs, {100, 960}, {80, 940}},
        {"10 ms earlier, first note under 10 ms", CCmdNudge::kEarlier1, tenMs, {15, 960}, {15, 960}},
        {"one measure in 3/4", CCmdNudge::kLater1, measure, {100, 960}, {2980, 3840}, true},
        {"one measure earlier from measure 1", CCmdNudge::kEarlier1, measure, {100}, {100}},
        {"sixteenth", CCmdNudge::kLater1, sixteenth, {100, 960}, {340, 1200}},
        {"sixteenth earlier below 0", CCmdNudge::kEarlier1, sixteenth, {100}, {100}},
        {"10 ticks", CCmdNudge::kLater1, ticks, {100}, {110}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.threeFour) {
            CMeterEntry meter;
            meter.beats = 3;
            seq->GetMeterMap()->Reset(meter);
        }
        NudgeNotes notes;
        for (std::int32_t t : c.before)
            notes.push_back({t, 10});
        CStream* stream = Notes(notes);
        SelectAll({stream}, 0, 3840);
        // The command takes its step from this shared object and not from an argument, so the slot
        // is filled before Nudge runs.
        GetNudgeSettings()[0] = c.props;
        ASSERT_TRUE(Nudge(c.id, 0, TRUE));
        EXPECT_EQ(TicksOf(Read(stream)), c.after);
        ASSERT_TRUE(document.history.Undo());
        EXPECT_EQ(TicksOf(Read(stream)), c.before);
        ASSERT_TRUE(document.history.Redo());
        EXPECT_EQ(TicksOf(Read(stream)), c.after);
        // The kept command and the selection both concern this stream, so they are emptied before
        // it is destroyed. The default meter goes back last, so that a 3/4 case does not change
        // the steps of later cases.
        document.history.Clear();
        selection->SelectNone();
        CStream::DestroyStream(stream);
        seq->GetMeterMap()->Reset(CMeterEntry{});
    }
}

TEST_F(NudgeCommandTest, AGridStepIsHalfTheGridPlusOneAndEveryTimeIsSnapped) {
    CNudgeProps grid;
    grid.timeType = CPropEnum<CNudgeProps::ETimeType>(CNudgeProps::kSnapGrid, CNudgeProps::kMusical,
                                                       CNudgeProps::kSnapGrid);
    GetNudgeSettings()[1] = grid;
    CStream* stream = Notes({{0, 10}, {500, 10}});
    SelectAll({stream}, 0, 3840);
    NudgeFakeGrid fake(240);
    // Built by hand instead of through Nudge because the test reads GetStep after the command has
    // run.
    auto* command = new CCmdNudge(seq, CCmdNudge::kLater2, 1, TRUE, &fake);
    ASSERT_TRUE(command->Do(selection.get()));
    document.history.Push(command);
    // Half of 240 plus one. The extra tick matters on a grid line: 240 - 120 = 120 would round
    // back to 240, while 240 - 121 = 119 rounds down to 0.
    EXPECT_EQ(command->GetStep().GetTicks64(), 121 * 65536);
    // 121 and 621, each snapped to the grid.
    EXPECT_EQ(TicksOf(Read(stream)), (std::vector<std::int32_t>{240, 720}));
    EXPECT_EQ(fake.snaps, 2);
    // Without any grid the grid step is 0: nothing moves.
    EXPECT_TRUE(Nudge(CCmdNudge::kLater2, 1, TRUE));
    EXPECT_EQ(TicksOf(Read(stream)), (std::vector<std::int32_t>{240, 720}));
}

TEST_F(NudgeCommandTest, UpAndDownKeepKeysInRangeAndClearTheVelocityFlag) {
    CStream* stream = Notes({{0, 10, 127, 200}, {10, 10, 0, 64}, {20, 10, 60, 64}});
    SelectAll({stream}, 0, 3840);
    ASSERT_TRUE(Nudge(CCmdNudge::kUpId, 0, TRUE));
    NudgeNotes read = Read(stream);
    EXPECT_EQ(read[0].key, 127);
    // The velocity loses its high bit, 200 - 128 = 72, even though this note's key is already at
    // 127 and cannot rise.
    EXPECT_EQ(read[0].velocity, 200 & 0x7F);
    EXPECT_EQ(read[1].key, 1);
    EXPECT_EQ(read[2].key, 61);
    ASSERT_TRUE(Nudge(CCmdNudge::kDownId, 0, TRUE));
    ASSERT_TRUE(Nudge(CCmdNudge::kDownId, 0, TRUE));
    read = Read(stream);
    // The top note goes 127, 126, 125. The second goes 1, 0, 0, because the last step down is held
    // at the bottom of the range.
    EXPECT_EQ(read[0].key, 125);
    EXPECT_EQ(read[1].key, 0);
    ASSERT_TRUE(document.history.Undo());
    // The step being undone left this key at 0, so undo must leave it there too. Adding a semitone
    // back would wrongly give 1.
    EXPECT_EQ(Read(stream)[1].key, 0);
    EXPECT_EQ(Read(stream)[0].key, 126);
    // The track view does not transpose.
    EXPECT_FALSE(Nudge(CCmdNudge::kUpId, 0, FALSE));
}

TEST_F(NudgeCommandTest, ClipsMoveByTheirOffsetAndOneThatWouldGoBelowZeroStays) {
    GetNudgeSettings()[2] = CNudgeProps::Absolute(CNudgeProps::kTicks, 480);
    // The early clip shows its events from 1000 ticks after its offset: From lies late enough
    // for the step, but the clip's offset would go below 0.
    CStream* early = Notes({{1000, 10}}, 3840, 1);
    early->SetStart(Ticks(1000));
    early->SetLength(Ticks(2000), 0);
    early->SetOffset(Ticks(100));
    CStream* late = Notes({{0, 10}}, 3840, 2);
    late->SetOffset(Ticks(2000));
    // From is the early clip's offset plus its start, 100 + 1000. Moved by 480 it would be 620,
    // but the offset would be 100 - 480 = -380. Each clip is judged by itself, so the late one
    // still goes from 2000 to 1520.
    SelectAll({early, late}, 1100, 5840);
    ASSERT_TRUE(Nudge(CCmdNudge::kEarlier3, 2, FALSE));
    EXPECT_EQ(early->GetAbsOffset().GetTicks64() >> 16, 100);
    EXPECT_EQ(late->GetAbsOffset().GetTicks64() >> 16, 1520);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(late->GetAbsOffset().GetTicks64() >> 16, 2000);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(late->GetAbsOffset().GetTicks64() >> 16, 1520);
}

TEST_F(NudgeCommandTest, AnEmptySelectionIsDoneWithoutChange) {
    CStream* stream = Notes({{100, 10}});
    selection->SelectNone();
    // With nothing selected the command still reports success, and the unselected note keeps its
    // place.
    EXPECT_TRUE(Nudge(CCmdNudge::kLater1, 0, TRUE));
    EXPECT_EQ(TicksOf(Read(stream)), (std::vector<std::int32_t>{100}));
}

TEST_F(NudgeCommandTest, TheStoreHoldsEightNamedValuesPerSlotAndRefusesOutOfRangeNumbers) {
    // Missing values give the three slots' starting values.
    NudgeSettings& s = GetNudgeSettings();
    EXPECT_EQ(s[0].absoluteUnit.Get(), CNudgeProps::kMilliseconds);
    EXPECT_EQ(s[0].milliseconds.Get(), 10);
    EXPECT_EQ(s[1].absoluteUnit.Get(), CNudgeProps::kFrames);
    EXPECT_EQ(s[1].frames.Get(), 1);
    EXPECT_EQ(s[2].frames.Get(), 2);
    EXPECT_EQ(s[2].timeType.Get(), CNudgeProps::kAbsolute);

    s[1].seconds = CPropDouble(2.5, 0.0, 86400.0);
    s[2].ticks = CPropInt(77, 0, 2147483647);
    SaveNudgeSettings();
    CAppRegKey key(u"Nudge", 0, kRegRootCurrentUser, FALSE);
    ASSERT_TRUE(key.IsOpen());
    // Names end in the slot number counted from 1. Apart from Ticks3, these are the starting
    // values, so saving writes unchanged settings as well. Unit 1 is milliseconds and unit 2 is
    // frames.
    const struct {
        const char16_t* name;
        std::uint32_t value;
    } golden[] = {
        {u"TimeType1", 1}, {u"AbsUnit1", 1}, {u"MusicalRes1", 0}, {u"Samples1", 1},
        {u"Frames1", 1},   {u"Ticks1", 1},   {u"Milliseconds1", 10},
        {u"TimeType2", 1}, {u"AbsUnit2", 2}, {u"MusicalRes2", 0}, {u"Samples2", 1},
        {u"Frames2", 1},   {u"Ticks2", 1},   {u"Milliseconds2", 1},
        {u"TimeType3", 1}, {u"AbsUnit3", 2}, {u"MusicalRes3", 0}, {u"Samples3", 1},
        {u"Frames3", 2},   {u"Ticks3", 77},  {u"Milliseconds3", 1},
    };
    // The fallback 0xDEAD equals none of the expected numbers, so a missing value cannot pass as a
    // stored one.
    for (const auto& g : golden)
        EXPECT_EQ(key.GetDWord(g.name, 0xDEAD), g.value) << std::string(g.name, g.name + std::char_traits<char16_t>::length(g.name));
    // The seconds as the property's text.
    for (const auto& [name, value] : {std::pair{u"Seconds1", 1.0}, std::pair{u"Seconds2", 2.5}, std::pair{u"Seconds3", 1.0}}) {
        CString seconds;
        key.GetString(name, u"", &seconds);
        // A missing value reads as empty text, on which std::stod would throw, so this check comes
        // first.
        ASSERT_FALSE(seconds.IsEmpty());
        EXPECT_EQ(std::stod(std::string(seconds.GetString(), seconds.GetString() + seconds.GetLength())), value);
    }

    // Read back; a negative amount or an unknown unit falls back to the slot's starting value.
    CAppRegKey(u"Nudge", 1, kRegRootCurrentUser, FALSE).SetDWord(u"Milliseconds1", static_cast<std::uint32_t>(-10));
    CAppRegKey(u"Nudge", 1, kRegRootCurrentUser, FALSE).SetDWord(u"AbsUnit2", 9);
    LoadNudgeSettings();
    EXPECT_EQ(GetNudgeSettings()[2].ticks.Get(), 77);
    // The fallback works value by value: this slot's bad unit goes back to frames while its stored
    // 2.5 seconds survive.
    EXPECT_DOUBLE_EQ(GetNudgeSettings()[1].seconds.Get(), 2.5);
    EXPECT_EQ(GetNudgeSettings()[0].milliseconds.Get(), 10);
    EXPECT_EQ(GetNudgeSettings()[1].absoluteUnit.Get(), CNudgeProps::kFrames);
}

}  // namespace

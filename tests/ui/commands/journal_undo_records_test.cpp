// The data model's undo records that work through the real change journal:
// dupe-and-swap records, tempo records and removing the last event of a
// stream, undone and redone from the document's history.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "interfaces/automation.h"
#include "model/seq/seq.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/undo/dupe_swap_records.h"
#include "model/undo/event_records.h"
#include "model/undo/undo_records_support.h"
#include "model/undo/undo_services.h"
#include "tests/support/fake_edit_guard_neighbours.h"
#include "tests/ui/commands/journal_fixture.h"
#include "ui/commands/journal_factory.h"

namespace vexil_test {
namespace {

// Each test starts with the real journal factory installed over the fixture's five-track project,
// edits the project through a record and then walks the document's history back and forth. The
// factory is a global setting, so SetUp and TearDown have to bracket the test with it.
class JournalUndoRecordsTest : public JournalFixture {
protected:
    void SetUp() override {
        JournalFixture::SetUp();
        SetChangeJournalFactory(&ChangeJournalFactory());
    }
    // The order matters. The recording flag goes first, because a test that stops on a failed
    // ASSERT while recording would otherwise leave it set for the next one. The base class then
    // clears the history, and with it the records and their journals, before the factory is taken
    // away.
    void TearDown() override {
        SetTransportRecordingFlag(false);
        JournalFixture::TearDown();
        SetChangeJournalFactory(nullptr);
    }
    // Asks the project for its map on each call instead of keeping a pointer, since a tempo edit
    // can replace the time server and the map with it.
    std::vector<std::int32_t> TempoTicks() {
        std::vector<std::int32_t> ticks;
        CTempoMap* map = seq->GetTempoMap();
        for (int i = 0; i < map->GetEntryCount(); ++i)
            ticks.push_back(map->GetEntry(i)->tick);
        return ticks;
    }
    static CTempoEntry Tempo(std::int32_t tick, std::int32_t tempo) {
        CTempoEntry entry;
        entry.tick = tick;
        entry.tempo = tempo;
        return entry;
    }
    // Only its address is used, as a token that shows which caller a notice came from.
    int sender = 0;
};

TEST_F(JournalUndoRecordsTest, ATempoAddedAndChangedIsUndoneAndRedoneThroughTheJournal) {
    ASSERT_TRUE(CAddTempo::Execute(seq, Tempo(1920, 15000), &sender));
    EXPECT_EQ(TempoTicks(), (std::vector<std::int32_t>{0, 1920}));
    // Index 1 is the entry just added at tick 1920, because index 0 is the one the project starts
    // with at tick 0.
    ASSERT_TRUE(CModifyTempo::Execute(seq, 1, Tempo(1920, 9000), &sender, 16985));
    EXPECT_EQ(seq->GetTempoMap()->GetEntry(1)->tempo, 9000);
    ASSERT_EQ(document.history.GetCount(), 2);
    auto* added = dynamic_cast<CAddTempo*>(document.history.GetAt(0));
    ASSERT_NE(added, nullptr);
    EXPECT_NE(added->GetJournal(), nullptr);
    EXPECT_EQ(added->GetIndex(), 1);
    EXPECT_EQ(std::u16string(added->GetName().GetString()), u"Add Tempo");

    // Undo runs newest first: the first call takes 9000 back to 15000, the second removes the
    // entry at 1920. Redo repeats them oldest first and so ends at 9000 again.
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(seq->GetTempoMap()->GetEntry(1)->tempo, 15000);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(TempoTicks(), (std::vector<std::int32_t>{0}));
    ASSERT_TRUE(document.history.Redo());
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(TempoTicks(), (std::vector<std::int32_t>{0, 1920}));
    EXPECT_EQ(seq->GetTempoMap()->GetEntry(1)->tempo, 9000);
}

// The engine's core plays on at the tempo it started with: every record over the tempo or meter
// map stops the playing project around its swap, commit, undo and redo alike, and starts it
// again under the new map.
TEST_F(JournalUndoRecordsTest, EveryTimeMapRecordStopsAndRestartsThePlayingProjectAroundItsSwaps) {
    GuardJournal calls;
    FakeEngineTransport transport(&calls);
    transport.current = seq;
    transport.playing = true;
    // The whole list is compared, so one swap must give exactly one stop and one start in this
    // order; a second pair would fail as well.
    const std::vector<std::string> paused{"stop 0", "run state 0", "reattach current", "start 0,0"};
    auto commit = [&](CUndoDupeAndSwap* record) {
        EXPECT_NE(record, nullptr);
        return record && record->Commit();
    };
    // The cases share one project and each ends redone, so the edits pile up: 960 is already in
    // the tempo map when 1920 is added, and the last case changes index 0, the entry at tick 0.
    struct Case {
        const char* what;
        std::function<bool()> edit;
    } cases[] = {
        {"tempo map", [&] {
             CTempoMap* map = nullptr;
             // The create call hands out through map the duplicate to edit. The entry must go in
             // before the commit, which swaps the duplicate into the project.
             CUndoDupeAndSwap* record = CUndoDupeAndSwap::CreateForTempoMap(16543, selection.get(), seq, &map);
             int index = 0;
             return record && map->InsertEntry(nullptr, Tempo(960, 6000), &index) && commit(record);
         }},
        {"meter map", [&] {
             CMeterMap* map = nullptr;
             CUndoDupeAndSwap* record = CUndoDupeAndSwap::CreateForMeterMap(16881, selection.get(), seq, &map);
             CMeterEntry entry;
             entry.measure = 2;
             entry.beats = 3;
             return record && map->InsertEntry(entry) != 0 && commit(record);
         }},
        {"added tempo", [&] { return CAddTempo::Execute(seq, Tempo(1920, 15000), &sender) != 0; }},
        {"changed tempo", [&] { return CModifyTempo::Execute(seq, 0, Tempo(0, 9000), &sender, 16985) != 0; }},
    };
    for (const Case& c : cases) {
        // Emptied before each commit, undo and redo, so that a comparison sees the calls of one
        // swap only.
        calls.clear();
        ASSERT_TRUE(c.edit()) << c.what;
        EXPECT_EQ(calls, paused) << c.what << " committed";
        for (bool undo : {true, false}) {
            calls.clear();
            ASSERT_TRUE(undo ? document.history.Undo() : document.history.Redo()) << c.what;
            EXPECT_EQ(calls, paused) << c.what << (undo ? " undone" : " redone");
        }
        EXPECT_TRUE(transport.playing.load()) << c.what;
    }
}

TEST_F(JournalUndoRecordsTest, WithoutAJournalTheTempoMapIsChangedDirectlyWithCodeTwo) {
    SetChangeJournalFactory(nullptr);
    // This reference keeps the old server alive after the project has moved to its copy. Without
    // it, neither the comparison of the two addresses nor the look into the old map would be
    // reliable.
    platform::com::ComPtr<ITimeServer> before(seq->GetTimeServer());
    ASSERT_TRUE(before);
    ASSERT_TRUE(CAddTempo::Execute(seq, Tempo(960, 12000), &sender));
    EXPECT_EQ(TempoTicks(), (std::vector<std::int32_t>{0, 960}));
    // The entry went into a fresh copy of the time server that the project,
    // the selection and the automation document now share; the old server's
    // map is as it was.
    ITimeServer* now = seq->GetTimeServer();
    EXPECT_NE(now, before.Get());
    EXPECT_EQ(before->GetTempoMap()->GetEntryCount(), 1);
    EXPECT_EQ(document.selectionTimeServer, now);
    platform::com::ComPtr<IAutomationDoc> automation;
    ASSERT_EQ(seq->GetAutomationDoc(automation.GetAddressOf()), S_OK);
    platform::com::ComPtr<ITimeConvert> converter;
    ASSERT_EQ(automation->GetTimeServer(converter.GetAddressOf()), S_OK);
    EXPECT_EQ(converter.Get(), static_cast<ITimeConvert*>(now));
    // Adding reports code 2 with the tick of the new entry, while the change of tempo at the same
    // tick further down reports -1 in its place.
    EXPECT_EQ(document.notices.back(), (FakeProjectDocument::Notice{2, 960}));
    EXPECT_EQ(document.senders.back(), &sender);
    ASSERT_TRUE(CModifyTempo::Execute(seq, 1, Tempo(960, 6000), &sender, 16985));
    EXPECT_EQ(document.notices.back(), (FakeProjectDocument::Notice{2, -1}));

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(seq->GetTempoMap()->GetEntry(1)->tempo, 12000);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(TempoTicks(), (std::vector<std::int32_t>{0}));
    // Undoing the addition names tick 960 again, but with a null sender, since the change now
    // comes from the history and not from the caller.
    EXPECT_EQ(document.notices.back(), (FakeProjectDocument::Notice{2, 960}));
    EXPECT_EQ(document.senders.back(), nullptr);
    ASSERT_TRUE(document.history.Redo());
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(seq->GetTempoMap()->GetEntry(1)->tempo, 6000);
}

TEST_F(JournalUndoRecordsTest, WhileRecordingADupeAndSwapRecordRefusesAndTheHistoryStays) {
    ASSERT_TRUE(CAddTempo::Execute(seq, Tempo(1920, 15000), &sender));
    SetTransportRecordingFlag(true);
    // Both ways in are refused, the record's own Undo and the history's. The position stays at 1
    // and the record stays done, so the same undo works once the flag is cleared.
    EXPECT_FALSE(document.history.GetAt(0)->Undo());
    EXPECT_FALSE(document.history.Undo());
    EXPECT_EQ(document.history.GetPosition(), 1);
    EXPECT_TRUE(document.history.GetAt(0)->IsDone());
    EXPECT_EQ(TempoTicks(), (std::vector<std::int32_t>{0, 1920}));
    // Nor is a new one made.
    EXPECT_FALSE(CAddTempo::Execute(seq, Tempo(3840, 15000), &sender));
    SetTransportRecordingFlag(false);
    EXPECT_TRUE(document.history.Undo());
    EXPECT_EQ(TempoTicks(), (std::vector<std::int32_t>{0}));
}

TEST_F(JournalUndoRecordsTest, ARecordForAStreamCommitsTheEditedDuplicate) {
    CStream* stream = StreamWithNotes(Track(2), {0, 960});
    CUndoDupeAndSwap* record =
        CUndoDupeAndSwap::CreateForStreams(16624, selection.get(), stream, 0);
    ASSERT_NE(record, nullptr);
    // ApplyOnce uses up the single application, so the Commit after it fails. The record stays
    // with the test, which deletes it below; a committed one is undone from the document's history
    // instead.
    EXPECT_EQ(record->ApplyOnce(), TRUE);
    EXPECT_FALSE(record->Commit());  // already applied
    EXPECT_TRUE(record->Undo());
    EXPECT_TRUE(record->IsUndone());
    EXPECT_FALSE(record->Undo());
    EXPECT_TRUE(record->Redo());
    delete record;
    EXPECT_EQ(CUndoDupeAndSwap::CreateForStreams(16624, selection.get(), nullptr, 0), nullptr);
}

TEST_F(JournalUndoRecordsTest, RemovingTheOnlyEventDestroysTheStreamAndUndoBringsItBack) {
    CStream* stream = StreamWithNotes(Track(3), {480});
    ASSERT_EQ(Track(3)->GetStreamCount(), 1);
    ASSERT_TRUE(CRemoveEvent::Execute(stream, 0, selection.get()));
    EXPECT_EQ(Track(3)->GetStreamCount(), 0);
    ASSERT_EQ(document.history.GetCount(), 1);
    auto* record = dynamic_cast<CRemoveEvent*>(document.history.GetAt(0));
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->UsedJournal());

    ASSERT_TRUE(document.history.Undo());
    ASSERT_EQ(Track(3)->GetStreamCount(), 1);
    // The very same object returns to the track, not a copy, so the pointer taken before the
    // removal can be used again after the undo.
    EXPECT_EQ(Track(3)->GetStreamAt(0), stream);
    EXPECT_EQ(stream->GetEventCount(), 1);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Track(3)->GetStreamCount(), 0);
}

}  // namespace
}  // namespace vexil_test

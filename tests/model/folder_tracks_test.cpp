// Folder tracks and the track view's rows: rows rebuilt from the track
// order, empty folders keeping their place, fresh folder ids, row lookups,
// folders whose tracks are gone, an edited row order handed back to the
// project, display names, and the saved collection with its damage table.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;
using FolderRows = std::vector<std::int32_t>;

// Each test runs against a fresh sequence with three tracks, and each track exists twice under one
// id: as a CTrack in the sequence and as a bus in the graph. The folder collection works from
// both, so the helpers add and delete the two together.
class FolderTracksTest : public ::testing::Test {
protected:
    // Order matters: the factory needs its automation document before CreateDefault runs, and
    // factory.last is read only after that call. The graph is put in place before the first track
    // is added.
    FolderTracksTest() {
        factory.defaultAutomationDoc = &automationDoc;
        seq = CSeq::CreateDefault();
        EXPECT_NE(seq, nullptr);
        factory.last->topologyOverride = &graph;
        for (std::int32_t& id : tracks)
            id = AddTrack();
    }
    // The collection holds on to the sequence it was built with. Left to member destruction it
    // would go after this body, when the sequence is already destroyed, so it is reset first.
    ~FolderTracksTest() override {
        coll.reset();
        CSeq::Destroy(seq);
    }
    // The id comes from the graph's allocator and is used for both the track and its bus. Checks
    // here are EXPECT because gtest's ASSERT macros need a function returning void.
    std::int32_t AddTrack() {
        std::uint32_t id = 0;
        EXPECT_EQ(graph.AllocNodeId(&id, TRUE), S_OK);
        EXPECT_NE(CTrack::CreateTrack(seq, static_cast<std::int32_t>(id), 0, 1), nullptr);
        EXPECT_EQ(graph.CreateBus(1, static_cast<std::int32_t>(id), 0, nullptr), S_OK);
        return static_cast<std::int32_t>(id);
    }
    // Removes the track from the sequence and its bus from the graph but does not tell the
    // collection, whose rows stay stale until the test calls Changed. A failing ASSERT leaves only
    // this helper, not the test.
    void DeleteTrack(std::int32_t id) {
        CTrack* track = nullptr;
        ASSERT_EQ(seq->GetTrackById(id, &track), S_OK);
        CTrack::DestroyTrack(track);
        ASSERT_EQ(graph.DeleteBus(id), S_OK);
    }
    FolderRows RowsNow() {
        FolderRows rows;
        EXPECT_EQ(coll->GetRowItems(&rows), S_OK);
        return rows;
    }
    // The id goes in as -1, meaning "allocate one"; CreateFolder refuses an id already in use.
    // Changed comes after the members are added, so that the folder row is placed by its first
    // member.
    std::int32_t NewFolder(std::initializer_list<std::int32_t> members = {}) {
        std::int32_t id = -1;
        CFolderTrack* folder = nullptr;
        EXPECT_EQ(coll->CreateFolder(&id, &folder), S_OK);
        for (const std::int32_t m : members)
            EXPECT_EQ(folder->AddTrack(m), S_OK);
        EXPECT_EQ(coll->Changed(1), S_OK);
        return id;
    }

    // Declared ahead of the fakes that take its address: members are built in this order and
    // destroyed in reverse, so the journal outlives them.
    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    vexil_test::FakeSeqEngineState engine{&journal};
    vexil_test::FakeTopologyGraph graph;
    CSeq* seq = nullptr;
    std::int32_t tracks[3] = {};
    // Member initializers run before the constructor body, so this collection is built with a null
    // seq. SetUp replaces it with one on the real sequence before the test body runs.
    std::unique_ptr<CFolderTrackColl> coll = std::make_unique<CFolderTrackColl>(seq);

    void SetUp() override { coll = std::make_unique<CFolderTrackColl>(seq); }
};

TEST_F(FolderTracksTest, FolderRowStandsAboveItsFirstMember) {
    const auto [t1, t2, t3] = tracks;
    ASSERT_EQ(coll->RebuildLayout(), S_OK);
    EXPECT_EQ(RowsNow(), (FolderRows{t1, t2, t3}));
    const std::int32_t f = NewFolder({t1, t3});
    // Members need not be adjacent: t3 belongs to the folder but stays below t2, because rows
    // follow the track order and only the folder row is inserted.
    EXPECT_EQ(RowsNow(), (FolderRows{f, t1, t2, t3}));
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(coll->GetFolder(f, &folder), S_OK);
    std::int32_t id = 0, position = 0;
    EXPECT_EQ(folder->GetFirstMember(&id, &position), S_OK);
    // Positions count tracks, not rows: t1 stands in row 1, under the folder, yet its position is
    // 0.
    EXPECT_EQ(std::make_pair(id, position), std::make_pair(t1, 0));
    EXPECT_EQ(folder->GetLastMember(&id, &position), S_OK);
    EXPECT_EQ(std::make_pair(id, position), std::make_pair(t3, 2));
    EXPECT_EQ(folder->AddTrack(t1), E_UNEXPECTED);
    EXPECT_EQ(folder->RemoveTrack(t2), E_INVALIDARG);
    std::int32_t owner = 0;
    EXPECT_EQ(coll->FindFolderOfTrack(t3, &owner), S_OK);
    EXPECT_EQ(owner, f);
    // A track in no folder gives S_FALSE, which SUCCEEDED also accepts, so callers must compare
    // with S_OK before using the owner.
    EXPECT_EQ(coll->FindFolderOfTrack(t2, &owner), S_FALSE);

    std::int32_t below = 0, itsFolder = 0;
    EXPECT_EQ(coll->GetFirstTrackBelow(f, &below, &itsFolder), S_OK);
    EXPECT_EQ(std::make_pair(below, itsFolder), std::make_pair(t1, f));
    EXPECT_EQ(coll->GetFirstTrackBelow(t1, &below, nullptr), E_INVALIDARG);
    std::int32_t rows = 0;
    ASSERT_EQ(coll->GetRowCount(&rows), S_OK);
    EXPECT_EQ(rows, 4);
}

TEST_F(FolderTracksTest, EmptyFolderKeepsItsRowUntilTheRowsShrinkBelowIt) {
    const auto [t1, t2, t3] = tracks;
    ASSERT_EQ(coll->RebuildLayout(), S_OK);
    // With no member to stand above, an empty folder is held by its row number alone. It starts in
    // the last row, here row 3.
    const std::int32_t e = NewFolder();
    EXPECT_EQ(RowsNow(), (FolderRows{t1, t2, t3, e}));
    ASSERT_EQ(coll->MoveFolder(e, 2), S_OK);
    EXPECT_EQ(RowsNow(), (FolderRows{t1, t2, e, t3}));
    ASSERT_EQ(coll->Changed(1), S_OK);
    EXPECT_EQ(RowsNow(), (FolderRows{t1, t2, e, t3}));

    DeleteTrack(t2);
    DeleteTrack(t3);
    // Only two rows remain, so the folder's row 2 no longer exists and it moves up to row 1, the
    // last one.
    ASSERT_EQ(coll->Changed(1), S_OK);
    EXPECT_EQ(RowsNow(), (FolderRows{t1, e}));
    EXPECT_EQ(coll->MoveFolder(e, 3), E_INVALIDARG);
    EXPECT_EQ(coll->MoveFolder(t1, 0), E_INVALIDARG);
}

TEST_F(FolderTracksTest, FreshFolderIdsComeFromTheNodeCounter) {
    const std::int32_t bus = graph.AddBus(0)->id;
    graph.nextId = 2047;
    std::int32_t id = -1;
    ASSERT_EQ(coll->CreateFolder(&id, nullptr), S_OK);
    EXPECT_EQ(id, 2048);
    std::int32_t next = -1;
    ASSERT_EQ(coll->CreateFolder(&next, nullptr), S_OK);
    EXPECT_EQ(next, 2049);
    // Rows mix track and folder ids in one list of integers, so a folder id equal to a track's
    // would make a row ambiguous.
    for (const std::int32_t taken : {tracks[0], tracks[1], tracks[2], bus})
        EXPECT_TRUE(taken != id && taken != next);
    // The id passed in is 2048, which already names a folder, so no second one is made.
    std::int32_t again = id;
    EXPECT_EQ(coll->CreateFolder(&again, nullptr), E_UNEXPECTED);
    EXPECT_EQ(coll->CreateFolder(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(coll->DeleteFolder(id), S_OK);
    EXPECT_EQ(coll->DeleteFolder(id), E_INVALIDARG);
    // Three tracks plus the one folder left; creating and deleting update the rows without a call
    // to Changed.
    EXPECT_EQ(RowsNow().size(), 4u);
}

TEST_F(FolderTracksTest, RowToItemTakesExactlyOneSide) {
    const auto [t1, t2, t3] = tracks;
    const std::int32_t f = NewFolder({t2});
    ASSERT_EQ(RowsNow(), (FolderRows{t1, f, t2, t3}));
    // The side holding -1 is the one to be filled in. Both sides set, or neither, is refused.
    std::int32_t id = t1, row = 0;
    EXPECT_EQ(coll->RowToItem(&id, &row, nullptr), E_INVALIDARG);
    id = -1;
    row = -1;
    EXPECT_EQ(coll->RowToItem(&id, &row, nullptr), E_INVALIDARG);

    // Starts as neither TRUE nor FALSE, so a flag that was never written cannot pass the check.
    BOOL isFolder = -1;
    row = 1;
    ASSERT_EQ(coll->RowToItem(&id, &row, &isFolder), S_OK);
    EXPECT_EQ(id, f);
    EXPECT_EQ(isFolder, TRUE);
    id = t3;
    row = -1;
    ASSERT_EQ(coll->RowToItem(&id, &row, &isFolder), S_OK);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(isFolder, FALSE);
    id = -1;
    row = 4;
    EXPECT_EQ(coll->RowToItem(&id, &row, nullptr), E_INVALIDARG);
    id = 999;
    row = -1;
    EXPECT_EQ(coll->RowToItem(&id, &row, nullptr), E_INVALIDARG);

    // A row whose track is gone is no item.
    DeleteTrack(t3);
    // Changed has not run, so row 3 still lists t3. The row is in range but its track cannot be
    // found, hence E_UNEXPECTED rather than the E_INVALIDARG of a bad row.
    id = -1;
    row = 3;
    EXPECT_EQ(coll->RowToItem(&id, &row, nullptr), E_UNEXPECTED);
}

TEST_F(FolderTracksTest, FolderWhoseTracksWereDeletedHasNoMembersAndSavesNone) {
    const auto [t1, t2, t3] = tracks;
    const std::int32_t f = NewFolder({t1, t3});
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(coll->GetFolder(f, &folder), S_OK);
    DeleteTrack(t1);
    DeleteTrack(t3);
    ASSERT_EQ(coll->Changed(1), S_OK);
    std::int32_t id = 0, position = 0;
    EXPECT_EQ(folder->GetFirstMember(&id, &position), S_FALSE);
    // The outputs are overwritten with -1 even though the call does not fail.
    EXPECT_EQ(std::make_pair(id, position), std::make_pair(-1, -1));
    EXPECT_EQ(folder->GetLastMember(&id, nullptr), S_FALSE);
    EXPECT_EQ(folder->GetFirstMember(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(folder->HasMembers(), S_FALSE);
    EXPECT_TRUE(folder->IsNotMember(t1));

    auto stream = persist_test::MemoryStream();
    ASSERT_EQ(folder->Save(stream.Get(), TRUE), S_OK);
    // The size counts its own 8 bytes and the 4-byte class word, hence 12. The other 22 are the
    // member count (4), two empty strings of 5 each (length including the terminator, then the
    // terminator) and two final words (8). The count is 0: deleted tracks are not written.
    const Image expected = Bytes().u64(12 + 22).u32(std::uint32_t{CFolderTrack::kClassId} << 16)
                               .u32(0).u32(1).u8(0).u32(1).u8(0).u32(0xFFFFFFFF).u32(1);
    EXPECT_EQ(persist_test::StreamBytes(stream.Get()), expected);
    (void)t2;
}

TEST_F(FolderTracksTest, ApplyingARowOrderReordersTheTracks) {
    const auto [t1, t2, t3] = tracks;
    const std::int32_t f = NewFolder({t2});
    ASSERT_EQ(RowsNow(), (FolderRows{t1, f, t2, t3}));
    // The list leaves out t1, so the whole order is refused and neither rows nor tracks move.
    EXPECT_EQ(coll->ApplyTrackOrder(FolderRows{f, t2, t3}), E_FAIL);
    EXPECT_EQ(RowsNow(), (FolderRows{t1, f, t2, t3}));
    EXPECT_EQ(seq->GetTrackIdAt(0), t1);

    ASSERT_EQ(coll->ApplyTrackOrder(FolderRows{f, t2, t3, t1}), S_OK);
    // Folder ids are passed over when positions are given out: t2 is second in the list but
    // becomes track 0.
    EXPECT_EQ(seq->GetTrackIdAt(0), t2);
    EXPECT_EQ(seq->GetTrackIdAt(2), t1);
    ASSERT_EQ(coll->Changed(1), S_OK);
    EXPECT_EQ(RowsNow(), (FolderRows{f, t2, t3, t1}));
}

TEST_F(FolderTracksTest, StatsMuteAndArchiveLookAtExistingMembers) {
    const auto [t1, t2, t3] = tracks;
    const std::int32_t f = NewFolder({t1, t2});
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(coll->GetFolder(f, &folder), S_OK);
    std::int32_t count = 0, events = -1;
    ASSERT_EQ(folder->GetStats(&count, &events), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(folder->GetStats(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(folder->IsNoneMuted(), S_OK);
    EXPECT_EQ(folder->IsNoneArchived(), S_OK);
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(t2, &track), S_OK);
    // One archived member is enough to turn the answer to S_FALSE. Both answers are success codes,
    // so only an exact comparison tells them apart.
    track->GetStrip().archived = 1;
    EXPECT_EQ(folder->IsNoneArchived(), S_FALSE);
    (void)t3;
}

TEST_F(FolderTracksTest, UnnamedFoldersAreNumberedInRowOrder) {
    const auto [t1, t2, t3] = tracks;
    const std::int32_t named = NewFolder({t1});
    const std::int32_t second = NewFolder({t3});
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(coll->GetFolder(named, &folder), S_OK);
    folder->SetName(CString(u"Drums"));
    CString text;
    ASSERT_EQ(coll->GetFolderDisplayName(second, &text), S_OK);
    // Named folders use up a number too: "Drums" is the first folder, so the unnamed one below it
    // is 2, not 1.
    EXPECT_EQ(text.str(), u"Folder 2");
    ASSERT_EQ(coll->GetFolderDisplayName(named, &text), S_OK);
    EXPECT_EQ(text.str(), u"Drums");
    EXPECT_EQ(coll->GetFolderDisplayName(t2, &text), E_INVALIDARG);
    EXPECT_EQ(coll->GetFolderDisplayName(named, nullptr), E_POINTER);
    FolderRows ids;
    ASSERT_EQ(coll->GetFolderIds(&ids), S_OK);
    EXPECT_EQ(ids, (FolderRows{named, second}));
}

// Two folders: {t1} named "A" and an empty one, rows F1, t1, t2, t3, F2.
Image TwoFolderImage(std::int32_t f1, std::int32_t f2, std::int32_t t1, std::int32_t t2,
                     std::int32_t t3) {
    // 27 is the 22 of an empty folder plus 4 for one member id and 1 for the letter A, whose
    // string length is 2 with the terminator.
    const Image first = Bytes().u64(12 + 27).u32(std::uint32_t{CFolderTrack::kClassId} << 16)
                            .u32(1).u32(static_cast<std::uint32_t>(t1))
                            .u32(2).text("A").u8(0).u32(1).u8(0).u32(0xFFFFFFFF).u32(1);
    // The last word is the expanded flag, 0 here because the test collapses this folder.
    const Image second = Bytes().u64(12 + 22).u32(std::uint32_t{CFolderTrack::kClassId} << 16)
                             .u32(0).u32(1).u8(0).u32(1).u8(0).u32(0xFFFFFFFF).u32(0);
    Bytes body;
    // Each folder's id is stored ahead of its record, not inside it. The row list follows with its
    // own count.
    body.u32(2).u32(static_cast<std::uint32_t>(f1)).append(first);
    body.u32(static_cast<std::uint32_t>(f2)).append(second);
    body.u32(5);
    for (const std::int32_t row : {f1, t1, t2, t3, f2})
        body.u32(static_cast<std::uint32_t>(row));
    // The body is built first because the header needs its size: 109 bytes here, so the size field
    // holds 121.
    return Bytes()
        .u64(12 + body.data().size())
        .u32(std::uint32_t{CFolderTrackColl::kClassId} << 16)
        .append(body);
}

TEST_F(FolderTracksTest, CollectionSavesAndLoadsItsFoldersAndRows) {
    const auto [t1, t2, t3] = tracks;
    const std::int32_t f1 = NewFolder({t1});
    const std::int32_t f2 = NewFolder();
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(coll->GetFolder(f1, &folder), S_OK);
    folder->SetName(CString(u"A"));
    coll->GetFolder(f2, &folder);
    // A new folder is expanded, so only a collapsed one shows that the flag is really saved and
    // loaded.
    folder->SetExpanded(0);
    ASSERT_EQ(RowsNow(), (FolderRows{f1, t1, t2, t3, f2}));

    const Image expected = TwoFolderImage(f1, f2, t1, t2, t3);
    auto stream = persist_test::MemoryStream();
    ASSERT_EQ(coll->Save(stream.Get(), TRUE), S_OK);
    EXPECT_EQ(persist_test::StreamBytes(stream.Get()), expected);

    // A second collection on the same sequence. Its rows are checked without a call to Changed, so
    // they must come from the stream.
    CFolderTrackColl loaded(seq);
    auto in = persist_test::MemoryStream(expected);
    ASSERT_EQ(loaded.Load(in.Get()), S_OK);
    FolderRows rows;
    ASSERT_EQ(loaded.GetRowItems(&rows), S_OK);
    EXPECT_EQ(rows, (FolderRows{f1, t1, t2, t3, f2}));
    ASSERT_EQ(loaded.GetFolder(f2, &folder), S_OK);
    EXPECT_EQ(folder->GetExpanded(), 0);
    ASSERT_EQ(loaded.GetFolder(f1, &folder), S_OK);
    EXPECT_FALSE(folder->IsNotMember(t1));
    EXPECT_EQ(folder->GetFirstPosition(), 0);

    // Every proper prefix must fail to load, the empty one included. Each gets its own collection,
    // so nothing from an earlier attempt carries over.
    for (std::size_t cut = 0; cut < expected.size(); ++cut) {
        CFolderTrackColl partial(seq);
        auto part = persist_test::MemoryStream(
            Image(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_LT(partial.Load(part.Get()), 0) << cut;
    }
}

TEST_F(FolderTracksTest, DamagedFolderRecordsAreRefused) {
    const auto [t1, t2, t3] = tracks;
    // A member listed twice.
    const Image twice = Bytes().u64(12 + 30).u32(std::uint32_t{CFolderTrack::kClassId} << 16)
                            .u32(2).u32(static_cast<std::uint32_t>(t1))
                            .u32(static_cast<std::uint32_t>(t1)).u32(1).u8(0).u32(1).u8(0)
                            .u32(0xFFFFFFFF).u32(1);
    CFolderTrack folder(coll.get());
    auto in = persist_test::MemoryStream(twice);
    EXPECT_EQ(folder.Load(in.Get()), E_UNEXPECTED);

    // Counts beyond the bytes end at the first missing entry.
    const Image hugeMembers = Bytes().u64(12 + 8).u32(std::uint32_t{CFolderTrack::kClassId} << 16)
                                  .u32(0xFFFFFFFF).u32(static_cast<std::uint32_t>(t2));
    auto huge = persist_test::MemoryStream(hugeMembers);
    EXPECT_LT(folder.Load(huge.Get()), 0);
    // No folders, then a row count of 0x7FFFFFFF with no rows after it: the first row read already
    // fails.
    const Image hugeRows = Bytes().u64(12 + 8).u32(std::uint32_t{CFolderTrackColl::kClassId} << 16)
                               .u32(0).u32(0x7FFFFFFF);
    auto rows = persist_test::MemoryStream(hugeRows);
    EXPECT_LT(coll->Load(rows.Get()), 0);
    (void)t3;
}

}  // namespace

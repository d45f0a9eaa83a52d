// The event list's order marks: what a read from empty and an ordered sort
// find, which edits drop them, and that a list changed behind a mark is
// still sorted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/persist/persist_ddx.h"
#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_stream.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/support/persist_fixtures.h"

namespace vexil_test {
namespace {

constexpr std::uint8_t kTickOrder = CStreamImp::kMarkTickOrder;
constexpr std::uint8_t kPlain = CStreamImp::kMarkTickOrder | CStreamImp::kMarkNoSpreadKinds;
constexpr std::uint32_t kTag = persist_ids::MakeTag(persist_ids::kStream.classId, 0);

CEvent SecondsNote(double seconds) {
    CEvent e(CEvent::NOTE);
    CXTime t;
    std::uint64_t raw;
    std::memcpy(&raw, &seconds, sizeof raw);
    t.SetRawValue(raw);
    e.SetTime(t);
    return e;
}

CEvent PatchAt(std::int32_t tick) {
    return EventAt(CEvent::PATCH, tick * kTick);
}

CEvent LyricAt(std::int32_t tick) {
    CEvent e = EventAt(CEvent::LYRIC, tick * kTick);
    e.SetText(u"la");
    return e;
}

// The saved image of a list holding `events` in the order given.
persist_test::Image Saved(const std::vector<CEvent>& events) {
    OwnedList source;
    source.Fill(events);
    auto stream = persist_test::MemoryStream();
    CPersistDDX ddx(stream.Get(), TRUE, FALSE);
    EXPECT_EQ(source.data->Persist(kTag, &ddx), S_OK);
    return persist_test::StreamBytes(stream.Get());
}

HRESULT Load(CStreamImp* data, const persist_test::Image& bytes) {
    auto stream = persist_test::MemoryStream(bytes);
    CPersistDDX ddx(stream.Get(), FALSE, FALSE);
    return data->Persist(kTag, &ddx);
}

// The keys of the list, read without taking a writable record.
std::vector<std::int64_t> ReadKeys(const CStreamImp& data) {
    std::vector<std::int64_t> keys;
    for (std::int32_t i = 0; i < data.GetCount(); ++i)
        keys.push_back(CStreamImp::KeyOf(*data.GetEventPtr(i), CXTime()));
    return keys;
}

TEST(StreamImpOrderMarks, AListReadFromEmptyIsMarkedByWhatItHolds) {
    const struct {
        std::string name;
        std::vector<CEvent> events;
        std::uint8_t marks;
    } cases[] = {
        {"notes in order, equal ticks too", {NoteAt(1), NoteAt(5), NoteAt(5), NoteAt(9)}, kPlain},
        // Negative ticks come before positive ones although their raw words
        // are larger.
        {"negative before positive", {NoteAt(-5), NoteAt(-1), NoteAt(0), NoteAt(3)}, kPlain},
        {"positive before negative", {NoteAt(3), NoteAt(-5)}, 0},
        {"one step back", {NoteAt(1), NoteAt(7), NoteAt(6), NoteAt(8)}, 0},
        {"a patch among notes", {NoteAt(0), PatchAt(1), NoteAt(2)}, kTickOrder},
        {"a time in seconds", {NoteAt(0), SecondsNote(0.5)}, 0},
        // Records read one by one (texts, shapes, ...) are not checked.
        {"a lyric", {NoteAt(0), LyricAt(1)}, 0},
        {"a shape", {ShapeAt(0, 1), ShapeAt(4, 2)}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedList list;
        ASSERT_EQ(Load(list.data, Saved(c.events)), S_OK);
        ASSERT_EQ(list.data->GetCount(), static_cast<std::int32_t>(c.events.size()));
        EXPECT_EQ(list.data->GetOrderMarks(), c.marks);
        // A sort finds the same marks for itself.
        OwnedList sorted;
        sorted.Fill(c.events);
        sorted.data->ShellSort(CXTime());
        if (c.marks != 0) {
            EXPECT_EQ(sorted.data->GetOrderMarks(), c.marks);
        }
    }
}

// Long lists are read in runs of records: a step back, a patch or a time in
// seconds decides the marks wherever it falls, the first records of a run
// included. The window covers the end of the first block read.
TEST(StreamImpOrderMarks, RunsOfALongListAreCheckedWhereTheyMeet) {
    constexpr std::int32_t kNotes = 2100;
    constexpr std::int32_t kFirstBlockRecords = 32 * 1024 / 17;
    for (std::int32_t at = kFirstBlockRecords - 3; at <= kFirstBlockRecords + 3; ++at) {
        SCOPED_TRACE(at);
        std::vector<CEvent> events;
        for (std::int32_t i = 0; i < kNotes; ++i)
            events.push_back(NoteAt(i * 2));
        const struct {
            const char* name;
            CEvent event;
            std::uint8_t marks;
        } cases[] = {
            {"a step back", NoteAt(at * 2 - 3), 0},
            {"an equal tick", NoteAt(at * 2 - 2), kPlain},
            {"a patch", PatchAt(at * 2), kTickOrder},
            {"a time in seconds", SecondsNote(0.5), 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<CEvent> changed = events;
            changed[static_cast<std::size_t>(at)] = c.event;
            OwnedList list;
            ASSERT_EQ(Load(list.data, Saved(changed)), S_OK);
            ASSERT_EQ(list.data->GetCount(), kNotes);
            EXPECT_EQ(list.data->GetOrderMarks(), c.marks);
        }
    }
}

TEST(StreamImpOrderMarks, OnlyAWholeCleanReadIsMarked) {
    const auto image = Saved({NoteAt(10), NoteAt(20)});
    // Appended to events already held, the records are not vouched for.
    OwnedList appended;
    appended.Fill({NoteAt(30)});
    ASSERT_EQ(Load(appended.data, image), S_OK);
    EXPECT_EQ(appended.data->GetOrderMarks(), 0);

    // A damaged read leaves no marks.
    auto cut = image;
    cut.resize(cut.size() - 3);
    OwnedList damaged;
    EXPECT_TRUE(FAILED(Load(damaged.data, cut)));
    EXPECT_EQ(damaged.data->GetOrderMarks(), 0);

    // An owner that takes a writable record while it hears of the read may
    // have changed it.
    OwnedList meddled;
    meddled.owner.onInserted = [&] { meddled.data->GetEventPtr(0); };
    ASSERT_EQ(Load(meddled.data, image), S_OK);
    EXPECT_EQ(meddled.data->GetOrderMarks(), 0);
}

TEST(StreamImpOrderMarks, ChangesDropTheMarksAndRemovalsKeepThem) {
    const struct {
        std::string name;
        void (*change)(CStreamImp*);
        bool kept;
    } cases[] = {
        {"insert", [](CStreamImp* d) { d->InsertEvents(1, NoteAt(2), 1, true); }, false},
        {"append", [](CStreamImp* d) { d->AppendEvent(NoteAt(50)); }, false},
        {"store", [](CStreamImp* d) { d->StoreEvent(0, NoteAt(0), true); }, false},
        {"swap", [](CStreamImp* d) { d->SwapEvents(0, 1); }, false},
        {"shift", [](CStreamImp* d) { d->ShiftAllEvents(CXTime(), kTick); }, false},
        {"writable record", [](CStreamImp* d) { d->GetEventPtr(2); }, false},
        {"grown count", [](CStreamImp* d) { d->SetCount(d->GetCount() + 1); }, false},
        {"read-only record", [](CStreamImp* d) { std::as_const(*d).GetEventPtr(2); }, true},
        {"removal", [](CStreamImp* d) { d->RemoveEvents(1, 1, true); }, true},
        {"copy for an owner", [](CStreamImp* d) {
             FakeStreamOwner other(0, nullptr);
             CStreamImp* copy = nullptr;
             ASSERT_EQ(d->CopyForOwner(&other, &copy), 1);
             EXPECT_EQ(copy->GetOrderMarks(), kPlain);
             copy->RemoveOwner(&other);
         }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedList list;
        ASSERT_EQ(Load(list.data, Saved({NoteAt(1), NoteAt(3), NoteAt(5), NoteAt(7)})), S_OK);
        ASSERT_EQ(list.data->GetOrderMarks(), kPlain);
        c.change(list.data);
        EXPECT_EQ(list.data->GetOrderMarks(), c.kept ? kPlain : 0);
    }
}

TEST(StreamImpOrderMarks, ARecordMovedThroughAWritablePointerIsStillSorted) {
    OwnedList list;
    ASSERT_EQ(Load(list.data, Saved({NoteAt(1), NoteAt(3), NoteAt(5), NoteAt(7)})), S_OK);
    list.data->GetEventPtr(3)->SetTickValue(2 * kTick);
    EXPECT_EQ(list.data->ShellSort(CXTime()), 1);
    EXPECT_EQ(ReadKeys(*list.data),
              (std::vector<std::int64_t>{1 * kTick, 2 * kTick, 3 * kTick, 5 * kTick}));
    EXPECT_EQ(list.data->GetOrderMarks(), 0);
    // The next sort finds the list in order and marks it again.
    EXPECT_EQ(list.data->ShellSort(CXTime()), 0);
    EXPECT_EQ(list.data->GetOrderMarks(), kPlain);
}

}  // namespace
}  // namespace vexil_test

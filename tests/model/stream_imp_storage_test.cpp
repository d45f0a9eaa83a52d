// The event list's storage: capacity steps and the hold rule, edits with
// their counters, audio registrations and notifications, owners, and the
// copy made for copy-on-write.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "platform/com/task_mem.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_seq_aud_bridge.h"

namespace vexil_test {
namespace {

using Sink = FakeEventsAdviseSink;
using Bridge = FakeSeqAudBridge;

CEvent WaveAt(std::int32_t tick, std::int32_t frames = 100) {
    CEvent e{FakeAudioEvent(frames)};
    e.SetTick(tick);
    return e;
}

CEvent TextAt(std::int32_t tick, const char16_t* text) {
    CEvent e(CEvent::TEXT, text);
    e.SetTick(tick);
    return e;
}

bool IsZeroRecord(const CEvent* e) {
    std::array<unsigned char, sizeof(CEvent)> zero{};
    return std::memcmp(static_cast<const void*>(e), zero.data(), sizeof(CEvent)) == 0;
}

TEST(StreamImpCapacity, CreateRoundsTheHintUpToAStep) {
    struct Case {
        std::int32_t hint;
        std::int32_t capacity;
    };
    for (const Case c :
         {Case{-5, 256}, Case{0, 256}, Case{255, 256}, Case{256, 512}, Case{1000, 1024}}) {
        OwnedList list(0, nullptr, c.hint);
        ASSERT_NE(list.data, nullptr) << c.hint;
        EXPECT_EQ(list.data->GetCapacity(), c.capacity) << c.hint;
        EXPECT_EQ(list.data->GetCount(), 0);
        EXPECT_EQ(list.data->GetHoldCapacity(), 0u);
        EXPECT_EQ(list.data->GetRenderedLoopCount(), 1);
        EXPECT_EQ(list.data->GetAttribute1(), -1);
        EXPECT_EQ(list.data->GetAttribute2(), -1);
        EXPECT_TRUE(IsZeroRecord(list.data->GetEventPtr(c.capacity - 1)));
    }
    EXPECT_EQ(CStreamImp::Create(nullptr, 0), nullptr);
    FakeStreamOwner owner;
    EXPECT_EQ(CStreamImp::Create(&owner, 0x7FFFFFFF), nullptr);
}

// The block of a long list outlives it and serves the next list of about its
// size, emptied; a short list gets a block of its own.
TEST(StreamImpCapacity, ALongListsBlockServesTheNextLongListEmptied) {
    constexpr std::int32_t kLong = 23456;  // an unusual size: no other test's spare
    const CEvent* kept = nullptr;
    {
        OwnedList first(0, nullptr, kLong);
        ASSERT_EQ(first.data->InsertEvents(0, NoteAt(7), kLong, true), 1);
        kept = first.data->GetEventPtr(0);
    }
    OwnedList shorter(0, nullptr, kLong / 4);
    EXPECT_NE(shorter.data->GetEventPtr(0), kept);
    OwnedList next(0, nullptr, kLong);
    ASSERT_EQ(next.data->GetEventPtr(0), kept);
    EXPECT_EQ(next.data->GetCount(), 0);
    for (std::int32_t i = 0; i < next.data->GetCapacity(); ++i)
        ASSERT_TRUE(IsZeroRecord(next.data->GetEventPtr(i))) << i;
    // It grows, shrinks and is freed like any other block.
    ASSERT_EQ(next.data->InsertEvents(0, NoteAt(9), 2 * kLong, true), 1);
    EXPECT_EQ(next.data->GetEventPtr(2 * kLong - 1)->GetTick(), 9);
    next.data->RemoveAll(true);
    EXPECT_EQ(next.data->GetCapacity(), CStreamImp::kCapacityStep);
}

// A long list cut down to a tenth moves its records into a block of its own
// and leaves its long block as a spare. The copy made of another long list
// for an edit takes that block: its records built in place, every slot
// beyond them zero again.
TEST(StreamImpCapacity, AShrunkLongListsBlockServesTheNextCopy) {
    constexpr std::int32_t kLong = 34567;  // an unusual size: no other test's spare
    OwnedList source(0, nullptr, kLong);
    ASSERT_EQ(source.data->InsertEvents(0, NoteAt(9), kLong - 100, true), 1);
    OwnedList cut(0, nullptr, kLong);
    ASSERT_EQ(cut.data->InsertEvents(0, NoteAt(7), kLong, true), 1);
    const CEvent* kept = cut.data->GetEventPtr(0);

    ASSERT_EQ(cut.data->SetCount(kLong / 10), 1);
    EXPECT_NE(cut.data->GetEventPtr(0), kept);
    ASSERT_EQ(cut.data->GetCount(), kLong / 10);
    for (std::int32_t i = 0; i < cut.data->GetCount(); ++i)
        ASSERT_EQ(cut.data->GetEventPtr(i)->GetTick(), 7) << i;
    for (std::int32_t i = cut.data->GetCount(); i < cut.data->GetCapacity(); ++i)
        ASSERT_TRUE(IsZeroRecord(cut.data->GetEventPtr(i))) << i;

    FakeStreamOwner owner;
    CStreamImp* copy = nullptr;
    ASSERT_EQ(source.data->CopyForOwner(&owner, &copy), 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetEventPtr(0), kept);
    ASSERT_EQ(copy->GetCount(), kLong - 100);
    for (std::int32_t i = 0; i < copy->GetCount(); ++i) {
        ASSERT_EQ(copy->GetEventPtr(i)->GetTick(), 9) << i;
        ASSERT_EQ(copy->GetEventPtr(i)->GetFlag(), 1) << i;
    }
    for (std::int32_t i = copy->GetCount(); i < copy->GetCapacity(); ++i)
        ASSERT_TRUE(IsZeroRecord(copy->GetEventPtr(i))) << i;
    EXPECT_EQ(copy->RemoveOwner(&owner), 0);
}

TEST(StreamImpCapacity, SetCountStepsAndHold) {
    struct Case {
        std::int64_t from;
        std::uint32_t hold;
        std::int64_t to;
        int result;
        std::int32_t count;
        std::int32_t capacity;
    };
    const Case cases[] = {
        {0, 0, 0, 1, 0, 256},          {0, 0, 255, 1, 255, 256},
        {0, 0, 256, 1, 256, 512},      {0, 0, 511, 1, 511, 512},
        {600, 0, 10, 1, 10, 256},      {600, 1, 10, 1, 10, 768},  // held: never shrinks
        {600, 2, 10, 1, 10, 256},                                 // only exactly 1 holds
        {10, 1, 600, 1, 600, 768},                                // the hold does not stop growth
        {5, 0, -1, 0, 5, 256},         {5, 0, 0x7FFFFF00, 0, 5, 256},
        {5, 0, 0x7FFFFFFF, 0, 5, 256},
    };
    for (const Case& c : cases) {
        OwnedList list;
        ASSERT_EQ(list.data->SetCount(c.from), 1);
        list.data->SetHoldCapacity(c.hold);
        EXPECT_EQ(list.data->SetCount(c.to), c.result) << c.from << " -> " << c.to;
        EXPECT_EQ(list.data->GetCount(), c.count) << c.from << " -> " << c.to;
        EXPECT_EQ(list.data->GetCapacity(), c.capacity) << c.from << " -> " << c.to;
    }
}

TEST(StreamImpCapacity, ReleasingTheHoldShrinksToTheStep) {
    OwnedList list;
    list.data->SetHoldCapacity(1);
    ASSERT_EQ(list.data->SetCount(600), 1);
    ASSERT_EQ(list.data->SetCount(10), 1);
    EXPECT_EQ(list.data->GetCapacity(), 768);
    EXPECT_EQ(list.data->SetHoldCapacity(0), 1u);
    EXPECT_EQ(list.data->GetCapacity(), 256);
    EXPECT_EQ(list.data->GetCount(), 10);
    EXPECT_EQ(list.data->SetHoldCapacity(1), 1u);
}

// Building a list one record at a time must stay linear: the records the
// reallocations carry over, summed over lists of lengths spread across one
// octave, at most about double when every length doubles (a fixed growth
// step makes them quadruple), and stay within a few per record appended.
TEST(StreamImpCapacity, BuildingByAppendsCarriesRecordsLinearly) {
    struct Way {
        const char* name;
        bool append;
    };
    for (const Way way : {Way{"AppendEvent", true}, Way{"InsertEvents at the end", false}}) {
        const auto build = [&](std::int32_t n) {
            OwnedList list(2);
            const std::uint64_t before = CStreamImp::CarriedRecordCount();
            for (std::int32_t i = 0; i < n; ++i) {
                const int ok = way.append ? list.data->AppendEvent(NoteAt(i))
                                          : list.data->InsertEvents(i, NoteAt(i), 1, true);
                if (ok != 1) {
                    ADD_FAILURE() << way.name << " failed at " << i;
                    break;
                }
            }
            EXPECT_EQ(list.data->GetCount(), n) << way.name;
            EXPECT_EQ(list.data->GetCapacity(), (n / 256 + 1) * 256) << way.name;
            EXPECT_EQ(list.data->GetEventPtr(n - 1)->GetTick(), n - 1) << way.name;
            return CStreamImp::CarriedRecordCount() - before;
        };
        std::uint64_t appended = 0;
        std::uint64_t once = 0;
        std::uint64_t twice = 0;
        for (int k = 0; k < 8; ++k) {
            const auto n = static_cast<std::int32_t>(std::lround(10000 * std::exp2(k / 8.0)));
            appended += static_cast<std::uint64_t>(n);
            once += build(n);
            twice += build(2 * n);
        }
        ASSERT_GT(once, 0u) << way.name;
        EXPECT_LE(static_cast<double>(twice), 2.2 * static_cast<double>(once))
            << way.name << ": " << once << " then " << twice;
        EXPECT_LE(once, 4 * appended) << way.name;
    }
}

// Kept blocks say whether their slots are zero already: the block of a list
// cut down holds stale records, the block of a list emptied and destroyed is
// all zero. An empty list reserving room for a read takes either with every
// slot zero (the cut one zeroed again, the emptied one as it is).
TEST(StreamImpCapacity, RoomReservedInAKeptBlockIsZero) {
    constexpr std::int32_t kLong = 45678;  // an unusual size: no other test's spare
    for (const bool cut : {true, false}) {
        const CEvent* kept = nullptr;
        {
            OwnedList first(0, nullptr, kLong);
            ASSERT_EQ(first.data->InsertEvents(0, NoteAt(7), kLong, true), 1);
            kept = first.data->GetEventPtr(0);
            if (cut) {
                ASSERT_EQ(first.data->SetCount(kLong / 10), 1);
                ASSERT_NE(first.data->GetEventPtr(0), kept);
            }
        }
        OwnedList next;
        ASSERT_TRUE(next.data->ReserveAppend(kLong));
        ASSERT_EQ(next.data->GetEventPtr(0), kept) << cut;
        for (std::int32_t i = 0; i < next.data->GetCapacity(); ++i)
            ASSERT_TRUE(IsZeroRecord(next.data->GetEventPtr(i))) << cut << " slot " << i;
    }
}

// The block may be larger than the capacity reported; whatever lies past the
// count is zero, so a list that shrank and grows again inside the same block
// sees empty records only. Shrinking far enough gives the block back.
TEST(StreamImpCapacity, ShrinkingKeepsTheSpareSlotsZero) {
    struct Case {
        std::int64_t to;
        std::int32_t capacity;
        bool moves;  // the block is given back
    };
    for (const Case c : {Case{600, 768, false}, Case{10, 256, true}, Case{0, 256, true}}) {
        OwnedList list;
        std::vector<CEvent> texts;
        for (int i = 0; i < 1000; ++i)
            texts.push_back(TextAt(i, u"text"));
        list.Fill(texts);
        const std::uint64_t before = CStreamImp::CarriedRecordCount();
        list.data->RemoveEvents(static_cast<std::int32_t>(c.to),
                                1000 - static_cast<std::int32_t>(c.to), true);
        EXPECT_EQ(list.data->GetCapacity(), c.capacity) << c.to;
        EXPECT_EQ(CStreamImp::CarriedRecordCount() != before, c.moves) << c.to;
        ASSERT_EQ(list.data->SetCount(1000), 1);
        EXPECT_EQ(list.data->GetCapacity(), 1024);
        for (std::int32_t i = static_cast<std::int32_t>(c.to); i < list.data->GetCapacity(); ++i)
            ASSERT_TRUE(IsZeroRecord(list.data->GetEventPtr(i))) << c.to << " slot " << i;
        if (c.to > 0) {
            EXPECT_EQ(list.data->GetEventPtr(static_cast<std::int32_t>(c.to) - 1)->GetText(),
                      CString(u"text"));
        }
    }
}

TEST(StreamImpCapacity, FailedGrowthChangesNothing) {
    OwnedList list;
    std::vector<CEvent> notes;
    for (int i = 0; i < 256; ++i)
        notes.push_back(NoteAt(i));
    list.Fill(notes);  // 256 events fill a 512 block
    ASSERT_EQ(list.data->SetCount(511), 1);
    ASSERT_EQ(list.data->SetCount(256), 1);
    list.Forget();
    {
        platform::com::TaskMemFailureGuard fail(0, 2);
        ASSERT_EQ(list.data->SetCount(511), 1);  // no growth needed
        ASSERT_EQ(list.data->SetCount(256), 1);
        EXPECT_EQ(list.data->InsertEvents(256, NoteAt(999), 256, false), 0);
        EXPECT_EQ(list.data->AppendEvent(NoteAt(999)), 1);  // fits
        EXPECT_EQ(list.data->SetCount(512), 0);
    }
    EXPECT_EQ(list.data->GetCount(), 257);
    EXPECT_EQ(list.data->GetCapacity(), 512);
    EXPECT_EQ(list.sink.CountOf(Sink::kInserted), 1u);  // the append only

    {
        platform::com::TaskMemFailureGuard fail(0);
        FakeStreamOwner owner;
        EXPECT_EQ(CStreamImp::Create(&owner, 0), nullptr);
    }
    {
        platform::com::TaskMemFailureGuard fail(0);
        FakeStreamOwner owner;
        CStreamImp* copy = list.data;  // must be overwritten
        EXPECT_EQ(list.data->CopyForOwner(&owner, &copy), 0);
        EXPECT_EQ(copy, nullptr);
    }
}

TEST(StreamImpEdits, InsertRemoveAndStoreCountNotifyAndRegister) {
    Bridge bridge;
    OwnedList list(0, &bridge);
    CStream* self = list.owner.Self();

    ASSERT_EQ(list.data->InsertEvents(0, NoteAt(10), 1, false), 1);
    ASSERT_EQ(list.data->InsertEvents(1, EventAt(0xB3, 20 * kTick), 2, false), 1);  // CONTROL ch 3
    ASSERT_EQ(list.data->InsertEvents(1, WaveAt(15), 1, false), 1);
    ASSERT_EQ(list.data->InsertEvents(4, EventAt(CEvent::WHEEL, 30 * kTick), 1, true), 1);
    // NOTE, WAVE, CONTROL, CONTROL, WHEEL
    EXPECT_EQ(list.data->GetCount(), 5);
    EXPECT_EQ(list.data->GetAudioCount(), 1);
    EXPECT_EQ(list.data->GetControllerCount(), 3u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list.data->GetEventPtr(i)->GetFlag(), 1) << i;
    EXPECT_EQ(list.data->GetEventPtr(2)->GetKindByte(), 0xB3);
    EXPECT_EQ(list.sink.calls, (std::vector<Sink::Call>{{Sink::kInserted, self, 0, 1},
                                                        {Sink::kInserted, self, 1, 2},
                                                        {Sink::kInserted, self, 1, 1}}));
    EXPECT_EQ(list.owner.trackTotalInvalidations, 3);  // the quiet insert tells nobody
    EXPECT_EQ(bridge.calls, (std::vector<Bridge::Call>{{Bridge::kAdd, self, 15 * kTick}}));
    list.Forget();
    bridge.calls.clear();

    // Overwriting the WAVE with a CONTROL: un-counted, re-counted, told.
    list.data->StoreEvent(1, EventAt(CEvent::CONTROL, 16 * kTick), false);
    EXPECT_EQ(list.data->GetAudioCount(), 0);
    EXPECT_EQ(list.data->GetControllerCount(), 4u);
    EXPECT_EQ(list.data->GetEventPtr(1)->GetFlag(), 1);
    EXPECT_EQ(list.owner.stored, std::vector<std::int32_t>{1});
    EXPECT_EQ(bridge.calls, (std::vector<Bridge::Call>{{Bridge::kRemove, self, 15 * kTick}}));
    EXPECT_TRUE(FakeAudioEvent::Live().empty());
    // Uncounted: the counters, the bridge and the owner hear nothing (the
    // replaced CONTROL stays in the controller count).
    list.data->StoreEvent(1, WaveAt(17), true);
    EXPECT_EQ(list.data->GetAudioCount(), 0);
    EXPECT_EQ(list.data->GetControllerCount(), 4u);
    EXPECT_EQ(list.owner.stored.size(), 1u);
    EXPECT_EQ(bridge.calls.size(), 1u);
    list.data->StoreEvent(1, EventAt(CEvent::PATCH, 16 * kTick), false);
    list.Forget();
    bridge.calls.clear();

    // NOTE, PATCH, CONTROL, CONTROL, WHEEL: remove the two controls.
    list.data->RemoveEvents(2, 2, false);
    EXPECT_EQ(list.data->GetCount(), 3);
    EXPECT_EQ(list.data->GetControllerCount(), 3u);
    EXPECT_EQ(list.data->GetEventPtr(2)->GetKind(), CEvent::WHEEL);
    EXPECT_TRUE(IsZeroRecord(list.data->GetEventPtr(3)));
    EXPECT_TRUE(IsZeroRecord(list.data->GetEventPtr(4)));
    EXPECT_EQ(list.sink.calls, (std::vector<Sink::Call>{{Sink::kRemoved, self, 2, 2}}));
    EXPECT_EQ(list.owner.trackTotalInvalidations, 1);
    list.data->RemoveEvents(0, 1, true);
    EXPECT_EQ(list.sink.calls.size(), 1u);
    EXPECT_EQ(list.data->GetEventPtr(0)->GetKind(), CEvent::PATCH);
}

// Records moved in at the end land as inserted copies would (flag set,
// counted, registered, one notification for the run), and the source slots
// are left empty: a second free of a moved text or clip would be a double
// free, a kept one a leak.
TEST(StreamImpEdits, AppendTakenMovesRecordsAsInsertsWould) {
    Bridge bridge;
    OwnedList list(0, &bridge);
    CStream* self = list.owner.Self();
    list.Fill({NoteAt(1)});
    std::vector<CEvent> run;
    run.push_back(EventAt(0xB2, 5 * kTick, 7));  // CONTROL ch 2
    run.push_back(TextAt(6, u"words"));
    run.push_back(WaveAt(8));
    for (std::int32_t i = 0; i < 300; ++i)  // past a capacity step
        run.push_back(NoteAt(10 + i, static_cast<std::uint16_t>(i)));
    const auto n = static_cast<std::int32_t>(run.size());
    ASSERT_EQ(list.data->AppendTaken(run.data(), n, false), 1);
    for (std::int32_t i = 0; i < n; ++i)
        ASSERT_TRUE(IsZeroRecord(&run[static_cast<std::size_t>(i)])) << i;
    ASSERT_EQ(list.data->GetCount(), n + 1);
    EXPECT_EQ(list.data->GetControllerCount(), 1u);
    EXPECT_EQ(list.data->GetAudioCount(), 1);
    for (std::int32_t i = 1; i <= n; ++i)
        ASSERT_EQ(list.data->GetEventPtr(i)->GetFlag(), 1) << i;
    EXPECT_EQ(list.data->GetEventPtr(1)->GetKindByte(), 0xB2);
    EXPECT_EQ(list.data->GetEventPtr(1)->GetOwnerWord(), 7);
    EXPECT_EQ(list.data->GetEventPtr(2)->GetText(), CString(u"words"));
    EXPECT_EQ(list.data->GetEventPtr(n)->GetTick(), 309);
    EXPECT_EQ(list.sink.calls, (std::vector<Sink::Call>{{Sink::kInserted, self, 1, n}}));
    EXPECT_EQ(list.owner.trackTotalInvalidations, 1);
    EXPECT_EQ(bridge.calls, (std::vector<Bridge::Call>{{Bridge::kAdd, self, 8 * kTick}}));
    // A quiet run tells nobody; an empty run changes nothing.
    list.Forget();
    CEvent more[2] = {NoteAt(400), NoteAt(401)};
    ASSERT_EQ(list.data->AppendTaken(more, 2, true), 1);
    ASSERT_EQ(list.data->AppendTaken(more, 0, false), 1);
    EXPECT_EQ(list.data->GetCount(), n + 3);
    EXPECT_TRUE(list.sink.calls.empty());
}

// Records built by a reader in the room past the count are taken in as an
// append would take them (flag, counters, one notification) without moving;
// the room ends at the capacity, a count past it is refused, and the slots
// behind the new count stay zero.
TEST(StreamImpEdits, RecordsBuiltInTheRoomAtTheEndAreAdoptedInPlace) {
    OwnedList list;
    CStream* self = list.owner.Self();
    list.Fill({NoteAt(1)});
    std::int32_t room = 0;
    CEvent* slots = list.data->RoomAtEnd(1000, &room);
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(slots, list.data->GetEventPtr(1));
    EXPECT_EQ(room, list.data->GetCapacity() - 1);
    EXPECT_EQ(list.data->RoomAtEnd(3, &room), slots);
    EXPECT_EQ(room, 3);
    slots[0] = EventAt(0xB2, 5 * kTick, 7);  // CONTROL ch 2
    slots[1] = NoteAt(6, 8);
    EXPECT_EQ(list.data->AdoptAppended(list.data->GetCapacity(), false), 0);
    EXPECT_EQ(list.data->GetCount(), 1);
    ASSERT_EQ(list.data->AdoptAppended(2, false), 1);
    ASSERT_EQ(list.data->GetCount(), 3);
    EXPECT_EQ(list.data->GetControllerCount(), 1u);
    EXPECT_EQ(list.data->GetEventPtr(1)->GetFlag(), 1);
    EXPECT_EQ(list.data->GetEventPtr(2)->GetOwnerWord(), 8);
    EXPECT_EQ(list.sink.calls, (std::vector<Sink::Call>{{Sink::kInserted, self, 1, 2}}));
    for (std::int32_t i = 3; i < list.data->GetCapacity(); ++i)
        ASSERT_TRUE(IsZeroRecord(list.data->GetEventPtr(i))) << i;
    // Asking for none gives none.
    EXPECT_EQ(list.data->RoomAtEnd(0, &room), nullptr);
    EXPECT_EQ(room, 0);
}

TEST(StreamImpEdits, RemovingTheWholeListTellsTheBridgeOnce) {
    Bridge bridge;
    OwnedList list(0, &bridge);
    list.Fill({WaveAt(1), WaveAt(2), NoteAt(3), WaveAt(4)});
    bridge.calls.clear();
    list.data->RemoveAll(false);
    EXPECT_EQ(bridge.calls,
              (std::vector<Bridge::Call>{{Bridge::kRemoveStream, list.owner.Self(), 0}}));
    EXPECT_EQ(list.data->GetAudioCount(), 0);
    EXPECT_EQ(list.sink.calls,
              (std::vector<Sink::Call>{{Sink::kRemoved, list.owner.Self(), 0, 4}}));
    EXPECT_TRUE(FakeAudioEvent::Live().empty());
    list.data->RemoveAll(false);  // empty: nothing more
    EXPECT_EQ(list.sink.calls.size(), 1u);
}

TEST(StreamImpEdits, AppendIsUncountedAndCountersNeverWrap) {
    Bridge bridge;
    OwnedList list(0, &bridge);
    ASSERT_EQ(list.data->AppendEvent(EventAt(CEvent::CONTROL, 5 * kTick)), 1);
    ASSERT_EQ(list.data->AppendEvent(WaveAt(2)), 1);
    EXPECT_EQ(list.data->GetEventPtr(0)->GetFlag(), 0);
    EXPECT_EQ(list.data->GetControllerCount(), 0u);
    EXPECT_EQ(list.data->GetAudioCount(), 0);
    EXPECT_TRUE(bridge.calls.empty());
    EXPECT_EQ(list.sink.calls,
              (std::vector<Sink::Call>{{Sink::kInserted, list.owner.Self(), 0, 1},
                                       {Sink::kInserted, list.owner.Self(), 1, 1}}));
    EXPECT_EQ(list.owner.trackTotalInvalidations, 2);
    // Removing events that were never counted leaves the counters at zero.
    list.data->RemoveEvents(0, 1, false);
    list.data->RemoveEvents(0, 1, false);
    EXPECT_EQ(list.data->GetControllerCount(), 0u);
    EXPECT_EQ(list.data->GetAudioCount(), 0);
}

// Inserting or appending a copy of one of the list's own records while the
// block grows must copy it before the block moves.
TEST(StreamImpEdits, OwnRecordSurvivesGrowth) {
    OwnedList list;
    std::vector<CEvent> texts;
    for (int i = 0; i < 255; ++i)
        texts.push_back(TextAt(i, i == 3 ? u"third" : u"x"));
    list.Fill(texts);
    ASSERT_EQ(list.data->GetCapacity(), 256);
    ASSERT_EQ(list.data->InsertEvents(255, *list.data->GetEventPtr(3), 1, false), 1);
    ASSERT_EQ(list.data->GetCapacity(), 512);
    EXPECT_EQ(list.data->GetEventPtr(255)->GetText(), CString(u"third"));
    ASSERT_EQ(list.data->SetCount(511), 1);
    ASSERT_EQ(list.data->AppendEvent(*list.data->GetEventPtr(255)), 1);
    EXPECT_EQ(list.data->GetCapacity(), 768);
    EXPECT_EQ(list.data->GetEventPtr(511)->GetText(), CString(u"third"));
}

// Slots given up keep no copy of a moved record, so assigning into one later
// frees nothing that a live record owns.
TEST(StreamImpEdits, RemovedSlotsHoldNoStaleRecords) {
    OwnedList list;
    list.Fill({TextAt(1, u"a"), TextAt(2, u"b"), TextAt(3, u"c")});
    list.data->RemoveEvents(0, 1, false);
    EXPECT_TRUE(IsZeroRecord(list.data->GetEventPtr(2)));
    ASSERT_EQ(list.data->AppendEvent(TextAt(4, u"d")), 1);
    EXPECT_EQ(list.data->GetEventPtr(0)->GetText(), CString(u"b"));
    EXPECT_EQ(list.data->GetEventPtr(1)->GetText(), CString(u"c"));
    EXPECT_EQ(list.data->GetEventPtr(2)->GetText(), CString(u"d"));
}

TEST(StreamImpEdits, SwapAndResetReachEveryOwner) {
    OwnedList list;
    FakeStreamOwner second;
    Sink secondSink;
    second.sinks.push_back(&secondSink);
    list.Fill({NoteAt(1, 1), NoteAt(2, 2), NoteAt(3, 3)});
    ASSERT_EQ(list.data->AddOwner(&second), 1);
    list.data->SwapEvents(0, 2);
    list.data->NotifyReset(0);
    EXPECT_EQ(list.Labels(), (std::vector<std::int32_t>{3, 2, 1}));
    for (auto [sink, owner] :
         {std::pair{&list.sink, &list.owner}, std::pair{&secondSink, &second}}) {
        EXPECT_EQ(sink->calls, (std::vector<Sink::Call>{{Sink::kSwapped, owner->Self(), 0, 2},
                                                        {Sink::kReset, owner->Self(), 0, 0}}));
    }
    EXPECT_EQ(list.data->RemoveOwner(&second), 1);
}

TEST(StreamImpOwners, AddAndRemoveRegisterWaveEventsPerOwner) {
    Bridge firstBridge;
    Bridge otherBridge;
    OwnedList list(0, &firstBridge);
    list.Fill({WaveAt(1), NoteAt(2), WaveAt(3)});
    FakeStreamOwner second(0, &otherBridge);

    ASSERT_EQ(list.data->AddOwner(&second), 1);
    EXPECT_EQ(list.data->GetOwners().GetCount(), 2);
    EXPECT_EQ(otherBridge.calls,
              (std::vector<Bridge::Call>{{Bridge::kAdd, second.Self(), kTick},
                                         {Bridge::kAdd, second.Self(), 3 * kTick}}));
    EXPECT_EQ(list.data->AddOwner(&second), 0);  // already there: nothing registered again
    EXPECT_EQ(otherBridge.calls.size(), 2u);
    EXPECT_EQ(list.data->AddOwner(nullptr), 0);

    // A stream that is not an owner changes nothing.
    FakeStreamOwner stranger(0, &otherBridge);
    EXPECT_EQ(list.data->RemoveOwner(&stranger), 1);
    EXPECT_EQ(list.data->GetOwners().GetCount(), 2);
    EXPECT_EQ(otherBridge.calls.size(), 2u);

    otherBridge.calls.clear();
    EXPECT_EQ(list.data->RemoveOwner(&second), 1);
    EXPECT_EQ(otherBridge.calls,
              (std::vector<Bridge::Call>{{Bridge::kRemove, second.Self(), kTick},
                                         {Bridge::kRemove, second.Self(), 3 * kTick}}));
    EXPECT_EQ(list.data->GetCount(), 3);
    EXPECT_TRUE(firstBridge.CountOf(Bridge::kRemove) == 0);
}

TEST(StreamImpOwners, LastOwnerLeavingDestroysTheData) {
    Bridge bridge;
    FakeStreamOwner owner(0, &bridge);
    Sink sink;
    owner.sinks.push_back(&sink);
    CStreamImp* data = CStreamImp::Create(&owner, 0);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->InsertEvents(0, WaveAt(1), 2, true), 1);
    ASSERT_EQ(FakeAudioEvent::Live().size(), 2u);

    // A stranger leaving the single-owner data must not empty it.
    FakeStreamOwner stranger;
    EXPECT_EQ(data->RemoveOwner(&stranger), 1);
    EXPECT_EQ(data->GetCount(), 2);

    EXPECT_EQ(data->RemoveOwner(&owner), 0);
    // The last owner was still told, the audio side dropped the stream once,
    // and the clips are gone with the data.
    EXPECT_EQ(sink.calls, (std::vector<Sink::Call>{{Sink::kRemoved, owner.Self(), 0, 2}}));
    EXPECT_EQ(bridge.calls, (std::vector<Bridge::Call>{{Bridge::kAdd, owner.Self(), kTick},
                                                       {Bridge::kAdd, owner.Self(), kTick},
                                                       {Bridge::kRemoveStream, owner.Self(), 0}}));
    EXPECT_TRUE(FakeAudioEvent::Live().empty());
}

TEST(StreamImpOwners, ExchangeOwnersSwapsTheStreams) {
    OwnedList a;
    OwnedList b;
    CStreamImp::ExchangeOwners(a.data, &a.owner, b.data, &b.owner);
    EXPECT_TRUE(a.data->GetOwners().Contains(&b.owner));
    EXPECT_FALSE(a.data->GetOwners().Contains(&a.owner));
    EXPECT_TRUE(b.data->GetOwners().Contains(&a.owner));
    EXPECT_FALSE(b.data->GetOwners().Contains(&b.owner));
    // The same data on both sides: nothing changes.
    CStreamImp::ExchangeOwners(a.data, &b.owner, a.data, &a.owner);
    EXPECT_TRUE(a.data->GetOwners().Contains(&b.owner));
    // Put the owners back so that each list is destroyed by its own owner.
    CStreamImp::ExchangeOwners(a.data, &b.owner, b.data, &a.owner);
    EXPECT_TRUE(a.data->GetOwners().Contains(&a.owner));
    EXPECT_TRUE(b.data->GetOwners().Contains(&b.owner));
}

class StreamImpCopy : public ::testing::Test {
protected:
    void SetUp() override {
        source.data->SetName(CString(u"Clip"));
        source.data->SetAttribute1(5);
        source.data->SetAttribute2(6);
        source.data->SetRenderedLoopCount(3);
        std::vector<CEvent> events;
        for (int i = 0; i < 300; ++i) {
            if (i % 3 == 0)
                events.push_back(WaveAt(i));
            else if (i % 3 == 1)
                events.push_back(
                    EventAt(CEvent::CONTROL, i * kTick, static_cast<std::uint16_t>(i)));
            else
                events.push_back(NoteAt(i, static_cast<std::uint16_t>(i)));
        }
        source.Fill(events);
        sourceBridge.calls.clear();
    }

    Bridge sourceBridge;
    OwnedList source{0, &sourceBridge};
    Bridge copyBridge;
};

TEST_F(StreamImpCopy, CountedCopyForAStreamInATrack) {
    FakeStreamOwner owner(0, &copyBridge);
    CStreamImp* copy = nullptr;
    ASSERT_EQ(source.data->CopyForOwner(&owner, &copy), 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetCount(), 300);
    EXPECT_EQ(copy->GetCapacity(), source.data->GetCapacity());
    EXPECT_EQ(copy->GetAudioCount(), 100);
    EXPECT_EQ(copy->GetControllerCount(), 100u);
    EXPECT_EQ(copy->GetName(), CString(u"Clip"));
    EXPECT_EQ(copy->GetAttribute1(), 5);
    EXPECT_EQ(copy->GetAttribute2(), 6);
    EXPECT_EQ(copy->GetRenderedLoopCount(), 3);
    EXPECT_EQ(copy->GetHoldCapacity(), 0u);
    EXPECT_EQ(copy->GetOwners().GetCount(), 1);
    EXPECT_TRUE(copy->GetOwners().Contains(&owner));
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(copy->GetEventPtr(i)->GetKind(), source.data->GetEventPtr(i)->GetKind());
        EXPECT_EQ(copy->GetEventPtr(i)->GetTicks64(), i * kTick);
        EXPECT_EQ(copy->GetEventPtr(i)->GetFlag(), 1);
    }
    // A deep copy: its own clips, registered under the new owner only.
    EXPECT_EQ(FakeAudioEvent::Live().size(), 200u);
    EXPECT_NE(copy->GetEventPtr(0)->GetAudioEvent(), source.data->GetEventPtr(0)->GetAudioEvent());
    EXPECT_EQ(copyBridge.CountOf(Bridge::kAdd), 100u);
    EXPECT_TRUE(sourceBridge.calls.empty());
    EXPECT_EQ(owner.stored.size(), 300u);
    EXPECT_TRUE(source.sink.calls.empty());
    EXPECT_EQ(copy->RemoveOwner(&owner), 0);
    EXPECT_EQ(FakeAudioEvent::Live().size(), 100u);
}

TEST_F(StreamImpCopy, DetachedCopyIsSilentAndUncounted) {
    FakeStreamOwner owner(2, &copyBridge);
    Sink sink;
    owner.sinks.push_back(&sink);
    CStreamImp* copy = nullptr;
    ASSERT_EQ(source.data->CopyForOwner(&owner, &copy), 1);
    EXPECT_EQ(copy->GetCount(), 300);
    EXPECT_EQ(copy->GetAudioCount(), 0);
    EXPECT_EQ(copy->GetControllerCount(), 0u);
    EXPECT_EQ(copy->GetEventPtr(299)->GetFlag(), 1);
    EXPECT_EQ(copy->GetEventPtr(299)->GetOwnerWord(), 299);
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_TRUE(owner.stored.empty());
    EXPECT_EQ(owner.trackTotalInvalidations, 0);
    EXPECT_TRUE(copyBridge.calls.empty());
    owner.sinks.clear();
    copy->RemoveOwner(&owner);
}

TEST_F(StreamImpCopy, RefusedWhileTheCapacityIsHeld) {
    FakeStreamOwner owner;
    source.data->SetHoldCapacity(1);
    CStreamImp* copy = source.data;  // untouched on refusal
    EXPECT_EQ(source.data->CopyForOwner(&owner, &copy), 0);
    EXPECT_EQ(copy, source.data);
    source.data->SetHoldCapacity(0);
    ASSERT_EQ(source.data->CopyForOwner(&owner, &copy), 1);
    copy->RemoveOwner(&owner);
}

}  // namespace
}  // namespace vexil_test

// The event list's part of its stream's persisted body: versions 0 and 3 as
// golden bytes written by hand, loading by appending, refused versions, and
// truncated or oversized input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "foundation/persist/buffered_stream_file.h"
#include "foundation/persist/file_stream.h"
#include "foundation/persist/persist_ddx.h"
#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_stream.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/persist_fixtures.h"

namespace vexil_test {
namespace {

using persist_test::Bytes;
using persist_test::Image;
using Sink = FakeEventsAdviseSink;

// The stream passes its own tag; only the version in its low half counts.
constexpr std::uint32_t Tag(std::uint16_t version) {
    return persist_ids::MakeTag(persist_ids::kStream.classId, version);
}

// Attribute 1 = 7, then two events: a NOTE (channel 1) at tick 480 with key
// 64, velocity 100 and 240 ticks, and a CONTROL (channel 2) at tick 960
// setting controller 7 to 100.
Image GoldenVersion0() {
    return Bytes()
        .u32(7)                      // attribute 1
        .u32(2)                      // event count
        .u64(0xFFFF000001E00000ULL)  // tick form, 480 * 65536
        .u8(0x90)                    // NOTE, channel 1
        .u8(64)                      // key
        .u8(100)                     // velocity
        .u32(240)                    // duration in ticks
        .u16(0)                      // tablature word
        .u64(0xFFFF000003C00000ULL)  // tick form, 960 * 65536
        .u8(0xB1)                    // CONTROL, channel 2
        .u8(7)                       // controller
        .u8(100)                     // value
        .data();
}

std::vector<CEvent> GoldenEvents() {
    CEvent note(CEvent::NOTE);
    note.SetTick(480);
    note.SetKey(64);
    note.SetVelocity(100);
    note.SetDuration(240);
    CEvent control(0xB1, 7, 100);
    control.SetTick(960);
    return {note, control};
}

// A time in the seconds form.
CXTime SecondsTime(double seconds) {
    std::uint64_t raw;
    std::memcpy(&raw, &seconds, sizeof raw);
    CXTime time;
    time.SetRawValue(raw);
    return time;
}

HRESULT Save(CStreamImp* data, std::uint16_t version, Image* out) {
    auto stream = persist_test::MemoryStream();
    CPersistDDX ddx(stream.Get(), TRUE, FALSE);
    const HRESULT hr = data->Persist(Tag(version), &ddx);
    *out = persist_test::StreamBytes(stream.Get());
    return hr;
}

HRESULT Load(CStreamImp* data, std::uint16_t version, const Image& bytes) {
    auto stream = persist_test::MemoryStream(bytes);
    CPersistDDX ddx(stream.Get(), FALSE, FALSE);
    return data->Persist(Tag(version), &ddx);
}

TEST(StreamImpPersist, Version0SavesAttributeCountAndEvents) {
    OwnedList list;
    list.data->SetAttribute1(7);
    list.data->SetAttribute2(9);  // not part of version 0
    list.Fill(GoldenEvents());
    Image bytes;
    EXPECT_EQ(Save(list.data, 0, &bytes), S_OK);
    EXPECT_EQ(bytes, GoldenVersion0());

    OwnedList empty;
    EXPECT_EQ(Save(empty.data, 0, &bytes), S_OK);
    EXPECT_EQ(bytes, Bytes().u32(0xFFFFFFFF).u32(0).data());
}

TEST(StreamImpPersist, Version0LoadAppendsUnsortedAndCounted) {
    OwnedList list;
    list.Fill({NoteAt(2000, 1)});
    ASSERT_EQ(Load(list.data, 0, GoldenVersion0()), S_OK);
    ASSERT_EQ(list.data->GetCount(), 3);
    EXPECT_EQ(list.Keys(), (std::vector<std::int64_t>{2000 * kTick, 480 * kTick, 960 * kTick}));
    EXPECT_EQ(list.data->GetAttribute1(), 7);
    EXPECT_EQ(list.data->GetAttribute2(), -1);
    EXPECT_EQ(list.data->GetControllerCount(), 1u);
    const CEvent& note = *list.data->GetEventPtr(1);
    EXPECT_EQ(note.GetKindByte(), 0x90);
    EXPECT_EQ(note.GetKey(), 64);
    EXPECT_EQ(note.GetVelocity(), 100);
    EXPECT_EQ(note.GetFlag(), 1);
    EXPECT_EQ(list.data->GetEventPtr(2)->GetKindByte(), 0xB1);
    // The owners hear of the run of loaded events once.
    EXPECT_EQ(list.sink.calls,
              (std::vector<Sink::Call>{{Sink::kInserted, list.owner.Self(), 1, 2}}));

    // Saved again, the loaded events give the same bytes.
    list.data->RemoveEvents(0, 1, true);
    Image bytes;
    ASSERT_EQ(Save(list.data, 0, &bytes), S_OK);
    EXPECT_EQ(bytes, GoldenVersion0());
}

TEST(StreamImpPersist, Version3HoldsBothAttributes) {
    OwnedList list;
    list.data->SetAttribute1(7);
    list.data->SetAttribute2(-2);
    list.Fill(GoldenEvents());
    const Image golden = Bytes().u32(7).u32(0xFFFFFFFE).data();
    Image bytes;
    EXPECT_EQ(Save(list.data, 3, &bytes), S_OK);
    EXPECT_EQ(bytes, golden);

    OwnedList loaded;
    EXPECT_EQ(Load(loaded.data, 3, golden), S_OK);
    EXPECT_EQ(loaded.data->GetAttribute1(), 7);
    EXPECT_EQ(loaded.data->GetAttribute2(), -2);
    EXPECT_EQ(loaded.data->GetCount(), 0);
}

TEST(StreamImpPersist, UnknownVersionsAreRefused) {
    OwnedList list;
    list.Fill(GoldenEvents());
    for (std::uint16_t version : {1, 2, 4, 0xFFFF}) {
        Image bytes;
        EXPECT_EQ(Save(list.data, version, &bytes), static_cast<HRESULT>(0x8CA20008u)) << version;
        EXPECT_TRUE(bytes.empty()) << version;
        EXPECT_EQ(Load(list.data, version, GoldenVersion0()), static_cast<HRESULT>(0x8CA20008u))
            << version;
        EXPECT_EQ(list.data->GetCount(), 2) << version;
        EXPECT_EQ(list.data->GetAttribute1(), -1) << version;
    }
}

// Every cut of the image fails; the events read whole before the cut stay.
TEST(StreamImpPersist, TruncatedImagesFail) {
    const Image golden = GoldenVersion0();
    constexpr std::size_t kFirstEventEnd = 8 + 17;
    for (std::size_t cut = 0; cut < golden.size(); ++cut) {
        OwnedList list;
        const HRESULT hr = Load(list.data, 0, Image(golden.begin(), golden.begin() + cut));
        EXPECT_TRUE(FAILED(hr)) << cut;
        EXPECT_EQ(list.data->GetCount(), cut >= kFirstEventEnd ? 1 : 0) << cut;
    }
}

// A count beyond the data reserves nothing: loading stops at the first
// event that cannot be read.
TEST(StreamImpPersist, OversizedCountFailsAtTheEndOfTheData) {
    Image bytes = GoldenVersion0();
    bytes[4] = bytes[5] = bytes[6] = bytes[7] = 0xFF;
    OwnedList list;
    EXPECT_TRUE(FAILED(Load(list.data, 0, bytes)));
    EXPECT_EQ(list.data->GetCount(), 2);
    EXPECT_EQ(list.data->GetCapacity(), 256);
}

// A list long enough for several read blocks, with records cut by a block's
// end and kinds that own a body between the ones read from memory, comes
// back whole: every event, the counts, and the same bytes when saved again.
TEST(StreamImpPersist, LongMixedListsComeBackWhole) {
    std::vector<CEvent> events;
    for (std::int32_t i = 0; i < 3000; ++i)
        events.push_back(NoteAt(i, static_cast<std::uint16_t>(i)));
    for (std::int32_t i = 0; i < 3000; ++i) {
        const std::int32_t tick = 3000 + i;
        CEvent e;
        switch (i % 8) {
            case 0: e = CEvent(static_cast<std::uint8_t>(0xB0 | (i % 16)), i % 128, (i * 3) % 128); break;
            case 1: e = CEvent(CEvent::PATCH, i % 300, i % 128); break;
            case 2: e = CEvent(CEvent::TEXT, i % 16 == 2 ? u"" : u"lyric line"); break;
            case 3: e = CEvent(CEvent::WHEEL, (i * 37) % 16384); break;
            case 4: e = CEvent(CEvent::CHANAFT, i % 128); break;
            case 5: e = CEvent(CEvent::RPN, i % 16384, (i * 5) % 16384); break;
            case 6: e = CEvent(CEvent::HAIRPIN); break;
            default: e = NoteAt(0, static_cast<std::uint16_t>(i)); break;
        }
        e.SetTick(tick);
        events.push_back(e);
    }
    OwnedList source;
    source.Fill(events);
    Image saved;
    ASSERT_EQ(Save(source.data, 0, &saved), S_OK);

    OwnedList loaded;
    ASSERT_EQ(Load(loaded.data, 0, saved), S_OK);
    ASSERT_EQ(loaded.data->GetCount(), source.data->GetCount());
    EXPECT_EQ(loaded.data->GetControllerCount(), source.data->GetControllerCount());
    EXPECT_EQ(loaded.Keys(), source.Keys());
    std::int32_t told = 0;
    std::int32_t next = 0;
    for (const Sink::Call& call : loaded.sink.calls) {
        ASSERT_EQ(call.op, Sink::kInserted);
        EXPECT_EQ(call.a, next);  // runs in order, none told twice
        next += call.b;
        told += call.b;
    }
    EXPECT_EQ(told, loaded.data->GetCount());
    for (std::int32_t i = 0; i < loaded.data->GetCount(); ++i)
        EXPECT_EQ(loaded.data->GetEventPtr(i)->GetFlag(), 1) << i;
    Image again;
    ASSERT_EQ(Save(loaded.data, 0, &again), S_OK);
    EXPECT_EQ(again, saved);
}

// Records written in blocks are the bytes of saving event by event, for
// every kind read and written in blocks (channels, seconds times, all data
// bytes distinct) among kinds that own a body; read back, every record
// keeps its kind, time and data bytes.
TEST(StreamImpPersist, BlockWrittenRecordsAreTheBytesOfEventByEventSaving) {
    std::vector<CEvent> events;
    for (std::int32_t i = 0; i < 5000; ++i) {
        CEvent e;
        const auto v = static_cast<std::uint8_t>(i * 37 + 11);
        switch (i % 13) {
            case 0: {
                e = CEvent(static_cast<std::uint8_t>(CEvent::NOTE | (i % 16)));
                e.SetKey(v % 128);
                e.SetVelocity(static_cast<std::uint8_t>(1 + v % 127));
                e.SetDuration(0x01020304 + i);
                e.SetNoteString(static_cast<std::uint8_t>(1 + i % 6));
                e.SetNoteFret(static_cast<std::uint8_t>(v % 24));
                break;
            }
            case 1: e = CEvent(static_cast<std::uint8_t>(0xB0 | (i % 16)), v % 128, (v * 3) % 128); break;
            case 2: e = CEvent(static_cast<std::uint8_t>(CEvent::PATCH | 3), 300 + i % 100, v % 128); break;
            case 3: e = CEvent(CEvent::WHEEL, (i * 37) % 16384); break;
            case 4: e = CEvent(CEvent::CHANAFT, v % 128); break;
            case 5: e = CEvent(CEvent::KEYAFT, v % 128, (v + 5) % 128); break;
            case 6: e = CEvent(CEvent::RPN, i % 16384, (i * 5) % 16384); break;
            case 7: e = CEvent(CEvent::NRPN, (i * 3) % 16384, i % 16384); break;
            case 8: e = CEvent(CEvent::kValue16, i * 13); break;
            case 9: e = CEvent(CEvent::SYSX, i % 300); break;
            case 10: e = CEvent(); break;
            case 11: e = CEvent(CEvent::TEXT, u"words"); break;
            default: e = CEvent(CEvent::HAIRPIN); break;
        }
        if (i % 7 == 3) {
            e.SetTime(SecondsTime(i * 0.25));
        } else {
            e.SetTick(i * 3 - 100);
        }
        events.push_back(e);
    }
    OwnedList source;
    source.Fill(events);
    Image saved;
    ASSERT_EQ(Save(source.data, 0, &saved), S_OK);

    auto byEvent = persist_test::MemoryStream();
    {
        CPersistDDX ddx(byEvent.Get(), TRUE, FALSE);
        std::uint32_t head[2] = {0xFFFFFFFFu, static_cast<std::uint32_t>(events.size())};
        ASSERT_EQ(ddx.ExchangeBytes(sizeof head, head), S_OK);
        for (CEvent& e : events)
            ASSERT_EQ(e.Persist(0, ddx), S_OK);
    }
    ASSERT_EQ(saved, persist_test::StreamBytes(byEvent.Get()));

    OwnedList loaded;
    ASSERT_EQ(Load(loaded.data, 0, saved), S_OK);
    ASSERT_EQ(loaded.data->GetCount(), static_cast<std::int32_t>(events.size()));
    for (std::size_t i = 0; i < events.size(); ++i) {
        const CEvent& back = *loaded.data->GetEventPtr(static_cast<std::int32_t>(i));
        ASSERT_EQ(back.GetKindByte(), events[i].GetKindByte()) << i;
        ASSERT_EQ(back.GetOwnTimeValue(), events[i].GetOwnTimeValue()) << i;
        ASSERT_EQ(0, std::memcmp(back.GetData(), events[i].GetData(), 8)) << i;
    }
    EXPECT_EQ(loaded.data->GetControllerCount(), source.data->GetControllerCount());
}

// A run of records decodes to the same slots, byte for byte, whether the
// slots start on a 16-byte line (notes are then stored past the cache) or
// 8 bytes off one; notes mixed with other kinds keep their place and flag.
TEST(StreamImpPersist, RecordRunsDecodeAlikeIntoAlignedAndOffsetSlots) {
    constexpr std::int32_t kEvents = 9;
    std::vector<CEvent> events;
    for (std::int32_t i = 0; i < kEvents; ++i) {
        CEvent e;
        if (i % 3 == 2) {
            e = CEvent(static_cast<std::uint8_t>(0xB0 | i), 7, 10 + i);
        } else {
            e = CEvent(static_cast<std::uint8_t>(CEvent::NOTE | i));
            e.SetKey(static_cast<std::uint8_t>(40 + i));
            e.SetVelocity(static_cast<std::uint8_t>(90 + i));
            e.SetDuration(0x01020304 + i);
            e.SetNoteFret(static_cast<std::uint8_t>(i));
        }
        e.SetTick(i * 120 - 240);
        events.push_back(e);
    }
    std::vector<std::uint8_t> records(kEvents * 17);
    const CEvent::FlatRun stored =
        CEvent::StoreFlatRecords(events.data(), kEvents, records.data(), records.size());
    ASSERT_EQ(stored.records, kEvents);

    constexpr std::size_t kSlotBytes = sizeof(CEvent) * kEvents;
    alignas(16) std::uint8_t aligned[kSlotBytes];
    alignas(16) std::uint8_t offset[kSlotBytes + 8];
    std::memset(aligned, 0xAA, sizeof aligned);
    std::memset(offset, 0x55, sizeof offset);
    const CEvent::FlatRun a = CEvent::LoadFlatRecords(records.data(), stored.bytes,
                                                      reinterpret_cast<CEvent*>(aligned), kEvents, 1);
    const CEvent::FlatRun b = CEvent::LoadFlatRecords(
        records.data(), stored.bytes, reinterpret_cast<CEvent*>(offset + 8), kEvents, 1);
    ASSERT_EQ(a.records, kEvents);
    ASSERT_EQ(b.records, kEvents);
    EXPECT_EQ(a.bytes, stored.bytes);
    EXPECT_TRUE(a.tickOrder);
    EXPECT_EQ(0, std::memcmp(aligned, offset + 8, kSlotBytes));
    const auto* back = reinterpret_cast<const CEvent*>(aligned);
    for (std::int32_t i = 0; i < kEvents; ++i) {
        EXPECT_EQ(back[i].GetKindByte(), events[i].GetKindByte()) << i;
        EXPECT_EQ(back[i].GetOwnTimeValue(), events[i].GetOwnTimeValue()) << i;
        EXPECT_EQ(0, std::memcmp(back[i].GetData(), events[i].GetData(), 8)) << i;
        EXPECT_EQ(back[i].GetFlag(), 1) << i;
    }
}

// Long runs of tick-form notes take a loop of their own when the slots lie on
// 16-byte lines. Whatever breaks such a run (another kind, a time in seconds,
// a step back in time, a damaged time, a cut record, the end of the room)
// must give the same slots and the same summary as the slots 8 bytes off a
// line, which decode record by record.
TEST(StreamImpPersist, NoteRunsDecodeAlikeWhereverTheyBreak) {
    constexpr std::int32_t kEvents = 400;
    // Mostly notes on any channel, with controllers and patches among them,
    // times in ticks that now and then step back, and, when asked, some
    // times in seconds.
    const auto makeEvents = [](bool withSeconds) {
        std::mt19937 random(49);
        std::vector<CEvent> events;
        std::int64_t tick = -500;
        for (std::int32_t i = 0; i < kEvents; ++i) {
            const std::uint32_t pick = random() % 20;
            CEvent e;
            if (pick < 2)
                e = CEvent(static_cast<std::uint8_t>(0xB0 | (random() % 16)), 7, 64);
            else if (pick < 3)
                e = CEvent(static_cast<std::uint8_t>(0xC0 | (random() % 16)), 5, 0);
            else {
                e = CEvent(static_cast<std::uint8_t>(CEvent::NOTE | (random() % 16)));
                e.SetKey(static_cast<std::uint8_t>(random() % 128));
                e.SetVelocity(static_cast<std::uint8_t>(1 + random() % 127));
                e.SetDuration(static_cast<std::int32_t>(random() % 100000));
            }
            tick += (pick == 4) ? -static_cast<std::int64_t>(random() % 50) : random() % 200;
            if (pick == 5 && withSeconds) {
                e.SetTime(SecondsTime(i * 0.5));
            } else {
                e.SetTick(tick);
            }
            events.push_back(e);
        }
        return events;
    };
    const auto store = [](const std::vector<CEvent>& events, std::int32_t n) {
        std::vector<std::uint8_t> bytes(events.size() * 17);
        bytes.resize(CEvent::StoreFlatRecords(events.data(), n, bytes.data(), bytes.size()).bytes);
        return bytes;
    };
    const std::vector<CEvent> ticksOnly = makeEvents(false);
    const std::vector<CEvent> mixedForms = makeEvents(true);
    const std::vector<std::uint8_t> ticks = store(ticksOnly, kEvents);
    const std::vector<std::uint8_t> mixed = store(mixedForms, kEvents);
    // The mixed records with a time that is not a number two thirds in.
    std::vector<std::uint8_t> damaged = mixed;
    const std::size_t damageAt = store(mixedForms, kEvents * 2 / 3).size();
    ASSERT_LT(damageAt + 8, damaged.size());
    const std::uint64_t notANumber = 0x7FF8000000000001ULL;
    std::memcpy(damaged.data() + damageAt, &notANumber, sizeof notANumber);

    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* bytes;
        std::size_t cut;  // bytes taken off the end
        std::int32_t room;
    };
    const Case cases[] = {
        {"ticks only", &ticks, 0, kEvents},
        {"ticks only, room ends early", &ticks, 0, 37},
        {"ticks and seconds", &mixed, 0, kEvents},
        {"last record cut", &mixed, 5, kEvents},
        {"cut midway", &mixed, mixed.size() / 2 + 3, kEvents},
        {"damaged time", &damaged, 0, kEvents},
    };
    const std::size_t slotBytes = sizeof(CEvent) * kEvents;
    std::vector<std::uint8_t> alignedStore(slotBytes + 16);
    std::vector<std::uint8_t> offsetStore(slotBytes + 32);
    const auto lineUp = [](std::vector<std::uint8_t>& store) {
        const auto address = reinterpret_cast<std::uintptr_t>(store.data());
        return store.data() + (16 - address % 16) % 16;
    };
    std::uint8_t* aligned = lineUp(alignedStore);
    std::uint8_t* offset = lineUp(offsetStore) + 8;
    bool someRunOutOfOrder = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(aligned, 0xAA, slotBytes);
        std::memset(offset, 0xAA, slotBytes);
        const std::size_t size = c.bytes->size() - c.cut;
        const CEvent::FlatRun a =
            CEvent::LoadFlatRecords(c.bytes->data(), size, reinterpret_cast<CEvent*>(aligned), c.room, 1);
        const CEvent::FlatRun b =
            CEvent::LoadFlatRecords(c.bytes->data(), size, reinterpret_cast<CEvent*>(offset), c.room, 1);
        EXPECT_GT(a.records, 10);
        EXPECT_EQ(a.damaged, c.bytes == &damaged);
        if (c.cut == 0 && c.room == kEvents && !a.damaged) {
            EXPECT_EQ(a.records, kEvents);
        }
        someRunOutOfOrder |= c.bytes == &ticks && !a.tickOrder;
        EXPECT_EQ(a.records, b.records);
        EXPECT_EQ(a.bytes, b.bytes);
        EXPECT_EQ(a.damaged, b.damaged);
        EXPECT_EQ(a.kindBits, b.kindBits);
        EXPECT_EQ(a.tickOrder, b.tickOrder);
        EXPECT_EQ(a.firstTime, b.firstTime);
        EXPECT_EQ(a.lastTime, b.lastTime);
        EXPECT_EQ(0, std::memcmp(aligned, offset, slotBytes));
    }
    // The steps back in tick time are seen as such.
    EXPECT_TRUE(someRunOutOfOrder);
}

// The note decoder this processor runs and the one every processor runs
// (slots on 16-byte lines) give the slots and the summary of decoding record
// by record (slots 8 bytes off a line), wherever a run of notes breaks off:
// another kind, a record that needs more than data bytes, a time in seconds,
// a damaged time or a step back in time, on either record of a pair; the end
// of the room; and every cut of the bytes.
TEST(StreamImpPersist, NoteDecodersAgreeWithRecordByRecordDecoding) {
    const auto note = [](std::int64_t tick, std::uint8_t channel) {
        CEvent e(static_cast<std::uint8_t>(CEvent::NOTE | channel));
        e.SetKey(static_cast<std::uint8_t>(30 + channel));
        e.SetVelocity(static_cast<std::uint8_t>(100 - channel));
        e.SetDuration(0x00123456 + channel);
        e.SetNoteFret(channel);
        e.SetTick(tick);
        return e;
    };
    const auto at = [](CEvent e, std::int64_t tick) {
        e.SetTick(tick);
        return e;
    };
    // Notes ten ticks apart from tick -100, so that times cross zero, with
    // the given events put in at their places.
    const auto records = [&](std::int32_t n, std::vector<std::pair<std::int32_t, CEvent>> others) {
        std::vector<CEvent> events;
        for (std::int32_t i = 0; i < n; ++i)
            events.push_back(note(i * 10 - 100, static_cast<std::uint8_t>(i % 16)));
        for (auto& [place, e] : others)
            events[static_cast<std::size_t>(place)] = e;
        std::vector<std::uint8_t> bytes(events.size() * 17);
        const CEvent::FlatRun stored = CEvent::StoreFlatRecords(
            events.data(), static_cast<std::int32_t>(events.size()), bytes.data(), bytes.size());
        EXPECT_EQ(stored.records, n);
        bytes.resize(stored.bytes);
        return bytes;
    };
    const auto damage = [](std::vector<std::uint8_t> bytes, std::size_t record) {
        const std::uint64_t notANumber = 0x7FF8000000000001ULL;
        std::memcpy(bytes.data() + record * 17, &notANumber, sizeof notANumber);
        return bytes;
    };
    CEvent seconds = note(0, 3);
    seconds.SetTime(SecondsTime(1.5));
    // A text record: a time, the kind, then a body only Persist reads.
    std::vector<std::uint8_t> withText = records(9, {});
    const std::uint8_t text[] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, CEvent::TEXT, 0, 0, 0, 0};
    withText.insert(withText.end(), std::begin(text), std::end(text));
    const std::vector<std::uint8_t> after = records(6, {});
    withText.insert(withText.end(), after.begin(), after.end());

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint8_t flag;
    };
    const Case cases[] = {
        {"notes only, odd count", records(37, {}), 1},
        {"notes only, another flag", records(36, {}), 0xA5},
        {"steps back on a pair's first and second record, equal times",
         records(30, {{6, at(note(0, 1), -200)}, {11, at(note(0, 2), 0)}, {16, at(note(0, 4), 50)},
                      {17, at(note(0, 5), 50)}}),
         1},
        {"other kinds on a pair's first and second record",
         records(32, {{3, CEvent(0xB2, 7, 64)}, {8, CEvent(0xC5, 5, 0)}, {9, CEvent(0xE0, 100)},
                      {16, CEvent(0xA1, 60, 30)}, {21, CEvent(0xD9, 40)}, {22, CEvent(0x61, 1, 2)}}),
         1},
        {"seconds on a pair's first and second record", records(28, {{4, seconds}, {13, seconds}}), 1},
        {"damaged time on a pair's second record", damage(records(24, {}), 7), 1},
        {"damaged time on a pair's first record", damage(records(24, {}), 12), 1},
        {"a controller later than the notes after it", records(20, {{0, at(CEvent(0xB0, 1, 1), 5000)}}), 1},
        {"a text among notes", withText, 1},
    };

    struct Decoded {
        CEvent::FlatRun run;
        std::vector<std::uint8_t> slots;
    };
    constexpr std::int32_t kRoom = 40;
    constexpr std::size_t kSlotBytes = sizeof(CEvent) * kRoom;
    std::vector<std::uint8_t> store(kSlotBytes + 32);
    const auto address = reinterpret_cast<std::uintptr_t>(store.data());
    std::uint8_t* const onLine = store.data() + (16 - address % 16) % 16;
    const auto decode = [&](const std::vector<std::uint8_t>& bytes, std::size_t size, std::int32_t room,
                            std::uint8_t flag, bool baseline, std::size_t offset) {
        const bool before = CEvent::UseBaselineNoteDecoding(baseline);
        std::uint8_t* slots = onLine + offset;
        std::memset(slots, 0x5C, kSlotBytes);
        Decoded out;
        out.run = CEvent::LoadFlatRecords(bytes.data(), size, reinterpret_cast<CEvent*>(slots), room, flag);
        out.slots.assign(slots, slots + kSlotBytes);
        CEvent::UseBaselineNoteDecoding(before);
        return out;
    };
    const auto same = [](const Decoded& a, const Decoded& b) -> ::testing::AssertionResult {
        if (a.run.records != b.run.records || a.run.bytes != b.run.bytes || a.run.damaged != b.run.damaged ||
            a.run.kindBits != b.run.kindBits || a.run.tickOrder != b.run.tickOrder ||
            a.run.firstTime != b.run.firstTime || a.run.lastTime != b.run.lastTime)
            return ::testing::AssertionFailure()
                   << "records " << a.run.records << "/" << b.run.records << ", bytes " << a.run.bytes << "/"
                   << b.run.bytes << ", damaged " << a.run.damaged << "/" << b.run.damaged << ", kinds "
                   << a.run.kindBits << "/" << b.run.kindBits << ", order " << a.run.tickOrder << "/"
                   << b.run.tickOrder;
        if (a.slots != b.slots)
            return ::testing::AssertionFailure() << "the slots differ";
        return ::testing::AssertionSuccess();
    };
    if (!CEvent::HasFasterNoteDecoding())
        std::cout << "this processor runs the baseline note decoder only\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = [&](std::size_t size, std::int32_t room) {
            const Decoded general = decode(c.bytes, size, room, c.flag, true, 8);
            const Decoded baseline = decode(c.bytes, size, room, c.flag, true, 0);
            const Decoded fastest = decode(c.bytes, size, room, c.flag, false, 0);
            const ::testing::AssertionResult baselineSame = same(baseline, general);
            const ::testing::AssertionResult fastestSame = same(fastest, general);
            EXPECT_TRUE(baselineSame) << "cut to " << size << " bytes, room " << room;
            EXPECT_TRUE(fastestSame) << "cut to " << size << " bytes, room " << room;
            return baselineSame && fastestSame;
        };
        for (std::size_t size = 0; size <= c.bytes.size(); ++size)
            if (!check(size, kRoom))
                break;
        for (std::int32_t room = 0; room <= kRoom; ++room)
            if (!check(c.bytes.size(), room))
                break;
    }
    // The cases hold what they are named for: the whole first case is read
    // as ordered notes, and the steps back are seen.
    const Decoded notes = decode(cases[0].bytes, cases[0].bytes.size(), kRoom, 1, false, 0);
    EXPECT_EQ(notes.run.records, 37);
    EXPECT_TRUE(notes.run.tickOrder);
    EXPECT_EQ(notes.run.kindBits, 1u << (CEvent::NOTE >> 4));
    const auto* slots = reinterpret_cast<const CEvent*>(notes.slots.data());
    const CEvent last = note(260, 36 % 16);
    EXPECT_EQ(slots[36].GetKindByte(), last.GetKindByte());
    EXPECT_EQ(slots[36].GetOwnTimeValue(), last.GetOwnTimeValue());
    EXPECT_EQ(0, std::memcmp(slots[36].GetData(), last.GetData(), 8));
    EXPECT_EQ(slots[36].GetFlag(), 1);
    EXPECT_FALSE(decode(cases[2].bytes, cases[2].bytes.size(), kRoom, 1, false, 0).run.tickOrder);
    EXPECT_FALSE(decode(cases[7].bytes, cases[7].bytes.size(), kRoom, 1, false, 0).run.tickOrder);
}

// A list made to be read has no block until the read reserves one for its
// count. Whatever the read ends with (events, none, damage, no read at all),
// the list is an ordinary one afterwards: it holds what was read, takes new
// events and empties cleanly.
TEST(StreamImpPersist, AListMadeToBeReadGetsItsBlockFromTheRead) {
    OwnedList source;
    std::vector<CEvent> notes;
    for (std::int32_t i = 0; i < 1000; ++i)
        notes.push_back(NoteAt(i * 10, static_cast<std::uint16_t>(i)));
    source.Fill(notes);
    Image thousand;
    ASSERT_EQ(Save(source.data, 0, &thousand), S_OK);
    OwnedList none;
    Image empty;
    ASSERT_EQ(Save(none.data, 0, &empty), S_OK);
    const Image cut(thousand.begin(), thousand.begin() + static_cast<std::ptrdiff_t>(thousand.size() / 2));

    struct Case {
        const char* name;
        const Image* bytes;  // null: never read
        bool loads;
        std::int32_t count;
    };
    for (const Case& c : {Case{"a thousand notes", &thousand, true, 1000}, Case{"no events", &empty, true, 0},
                          Case{"cut in half", &cut, false, -1}, Case{"never read", nullptr, true, 0}}) {
        SCOPED_TRACE(c.name);
        OwnedList list;
        list.data->RemoveOwner(&list.owner);
        list.data = CStreamImp::CreateUnreserved(&list.owner);
        ASSERT_NE(list.data, nullptr);
        EXPECT_EQ(list.data->GetCapacity(), 0);
        EXPECT_EQ(list.data->GetCount(), 0);
        if (c.bytes) {
            EXPECT_EQ(SUCCEEDED(Load(list.data, 0, *c.bytes)), c.loads);
        }
        if (c.count >= 0) {
            ASSERT_EQ(list.data->GetCount(), c.count);
        }
        const std::int32_t before = list.data->GetCount();
        for (std::int32_t i = 0; i < before; ++i)
            ASSERT_EQ(list.data->GetEventPtr(i)->GetTick(), notes[static_cast<std::size_t>(i)].GetTick()) << i;
        ASSERT_EQ(list.data->InsertEvents(before, NoteAt(20000), 3, true), 1);
        EXPECT_EQ(list.data->GetCount(), before + 3);
        EXPECT_GE(list.data->GetCapacity(), before + 3);
        EXPECT_EQ(static_cast<const CStreamImp*>(list.data)->GetEventPtr(before + 2)->GetTick(), 20000);
        list.data->RemoveAll(true);
        EXPECT_EQ(list.data->GetCount(), 0);
    }
    EXPECT_EQ(CStreamImp::CreateUnreserved(nullptr), nullptr);
}

// A time that is no sound value ends the load as damage; the records read
// before it stay and the free slots stay empty.
TEST(StreamImpPersist, ADamagedTimeAmongDataRecordsIsDamage) {
    const Image bytes = Bytes()
                            .u32(0)
                            .u32(3)
                            .u64(0xFFFF000000010000ULL)
                            .u8(0xB0).u8(7).u8(90)
                            .u64(0x7FF8000000000000ULL)  // not a number of seconds
                            .u8(0xB0).u8(7).u8(91)
                            .u64(0xFFFF000000030000ULL)
                            .u8(0xB0).u8(7).u8(92)
                            .data();
    OwnedList list;
    EXPECT_EQ(Load(list.data, 0, bytes), STG_E_DOCFILECORRUPT);
    ASSERT_EQ(list.data->GetCount(), 1);
    EXPECT_EQ(list.data->GetControllerCount(), 1u);
    // The next event appended starts from an empty slot.
    ASSERT_EQ(list.data->AppendEvent(NoteAt(5)), 1);
    EXPECT_EQ(list.data->GetEventPtr(1)->GetKindByte(), CEvent::NOTE);
}

// An audio record that names no clip reads successfully but is left out.
TEST(StreamImpPersist, EventsReadWithoutContentAreLeftOut) {
    FakeAudioEventLayer layer;
    const Image bytes = Bytes()
                            .u32(0)
                            .u32(2)
                            .u64(0xFFFF000000000000ULL)
                            .u8(CEvent::WAVE)
                            .u32(0)  // no clip
                            .u64(0xFFFF000000010000ULL)
                            .u8(CEvent::WAVE)
                            .u32(50)  // a clip of 50 frames
                            .data();
    OwnedList list;
    ASSERT_EQ(Load(list.data, 0, bytes), S_OK);
    ASSERT_EQ(list.data->GetCount(), 1);
    EXPECT_EQ(list.data->GetAudioCount(), 1);
    EXPECT_EQ(list.data->GetEventPtr(0)->GetAudioEvent()->GetLength(), 50);
    EXPECT_EQ(list.data->GetEventPtr(0)->GetTicks64(), kTick);
}

// Reading from a file that lends its buffer decodes the records where they
// lie. A list several buffers long, placed at offsets that put different
// records across the buffer's edges, with kinds that own a body among the
// data records, comes back as it does from memory: the same events, counts,
// marks and notifications, the stream left just past the list. The same
// file cut short fails without taking more than whole records.
TEST(StreamImpPersist, ListsReadFromALentBufferMatchListsReadFromMemory) {
    std::vector<CEvent> events;
    for (std::int32_t i = 0; i < 16000; ++i) {
        CEvent e;
        switch (i % 11) {
            case 3: e = CEvent(static_cast<std::uint8_t>(0xB0 | (i % 16)), i % 128, (i * 3) % 128); break;
            case 5: e = CEvent(CEvent::PATCH, i % 300, i % 128); break;
            case 7: e = CEvent(CEvent::TEXT, i % 22 == 7 ? u"" : u"verse"); break;
            default:
                e = NoteAt(0, static_cast<std::uint16_t>(i));
                e.SetDuration(0x00010203 + i);
                break;
        }
        e.SetTick(i * 5);
        events.push_back(e);
    }
    OwnedList source;
    source.Fill(events);
    Image saved;
    ASSERT_EQ(Save(source.data, 0, &saved), S_OK);
    ASSERT_GT(saved.size(), 3u * CBufferedStreamFile::kBufferBytes);

    OwnedList fromMemory;
    ASSERT_EQ(Load(fromMemory.data, 0, saved), S_OK);

    const char* base = std::getenv("VEXIL_TEST_TMP");
    static std::atomic<int> serial{0};
    const std::filesystem::path dir =
        std::filesystem::path(base ? base : std::filesystem::temp_directory_path().string()) /
        ("lent_buffer_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    std::filesystem::create_directories(dir);
    const auto path = dir / "list.bin";
    const Image trailer = {0xDE, 0xAD, 0xBE, 0xEF};
    const auto writeFile = [&](std::size_t lead, std::size_t keep, bool withTrailer) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const Image padding(lead, 0x5A);
        out.write(reinterpret_cast<const char*>(padding.data()), static_cast<std::streamsize>(lead));
        out.write(reinterpret_cast<const char*>(saved.data()), static_cast<std::streamsize>(keep));
        if (withTrailer)
            out.write(reinterpret_cast<const char*>(trailer.data()), 4);
    };
    const auto loadFile = [&](std::size_t lead, OwnedList* list, std::uint64_t* endAt) {
        CBufferedStreamFile file;
        EXPECT_TRUE(file.Open(path, CStreamFile::Mode::kRead));
        std::uint64_t at = 0;
        EXPECT_EQ(file.Seek(static_cast<std::int64_t>(lead), SEEK_SET, &at), CStreamFile::Status::kOk);
        CFileStream stream(&file);
        IStreamPeek* peek = nullptr;
        EXPECT_EQ(stream.QueryInterface(platform::com::uuidof<IStreamPeek>(),
                                        reinterpret_cast<void**>(&peek)),
                  S_OK);
        CPersistDDX ddx(&stream, FALSE, FALSE);
        const HRESULT hr = list->data->Persist(Tag(0), &ddx);
        file.GetPosition(endAt);
        return hr;
    };
    for (const std::size_t lead : {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{4093}}) {
        SCOPED_TRACE(lead);
        writeFile(lead, saved.size(), true);
        OwnedList lent;
        std::uint64_t endAt = 0;
        ASSERT_EQ(loadFile(lead, &lent, &endAt), S_OK);
        EXPECT_EQ(endAt, lead + saved.size());
        ASSERT_EQ(lent.data->GetCount(), fromMemory.data->GetCount());
        for (std::int32_t i = 0; i < lent.data->GetCount(); ++i) {
            const CEvent& a = *lent.data->GetEventPtr(i);
            const CEvent& b = *fromMemory.data->GetEventPtr(i);
            ASSERT_EQ(a.GetKindByte(), b.GetKindByte()) << i;
            ASSERT_EQ(a.GetOwnTimeValue(), b.GetOwnTimeValue()) << i;
            ASSERT_EQ(0, std::memcmp(a.GetData(), b.GetData(), 8)) << i;
        }
        EXPECT_EQ(lent.data->GetControllerCount(), fromMemory.data->GetControllerCount());
        EXPECT_EQ(lent.data->GetOrderMarks(), fromMemory.data->GetOrderMarks());
        ASSERT_EQ(lent.sink.calls.size(), fromMemory.sink.calls.size());
        for (std::size_t c = 0; c < lent.sink.calls.size(); ++c) {
            EXPECT_EQ(lent.sink.calls[c].a, fromMemory.sink.calls[c].a) << c;
            EXPECT_EQ(lent.sink.calls[c].b, fromMemory.sink.calls[c].b) << c;
        }
        Image again;
        ASSERT_EQ(Save(lent.data, 0, &again), S_OK);
        EXPECT_EQ(again, saved);
    }
    // Cut inside a record at the end, inside a text, and a few bytes in.
    for (const std::size_t keep : {saved.size() - 1, saved.size() / 2 + 3, std::size_t{20}}) {
        SCOPED_TRACE(keep);
        writeFile(8, keep, false);
        OwnedList cut;
        std::uint64_t endAt = 0;
        EXPECT_TRUE(FAILED(loadFile(8, &cut, &endAt)));
        EXPECT_LT(cut.data->GetCount(), fromMemory.data->GetCount());
        for (std::int32_t i = 0; i < cut.data->GetCount(); ++i)
            ASSERT_EQ(cut.data->GetEventPtr(i)->GetOwnTimeValue(),
                      fromMemory.data->GetEventPtr(i)->GetOwnTimeValue())
                << i;
    }
    std::filesystem::remove_all(dir);
}

// Emptying a list read from data records alone skips the look at each
// record, so every way a record that owns something can join such a list
// must still see it freed: inserted, stored through a writable record, or
// read among the data records. The counters end at zero either way.
TEST(StreamImpPersist, EmptyingAReadListFreesWhatItsRecordsOwn) {
    FakeAudioEventLayer layer;
    std::vector<CEvent> notes;
    for (std::int32_t i = 0; i < 300; ++i)
        notes.push_back(i % 3 == 0 ? CEvent(0xB0, 7, i % 128) : NoteAt(i));
    OwnedList plain;
    plain.Fill(notes);
    Image dataOnly;
    ASSERT_EQ(Save(plain.data, 0, &dataOnly), S_OK);
    OwnedList mixed;
    std::vector<CEvent> withClip = notes;
    withClip.insert(withClip.begin() + 150, CEvent{FakeAudioEvent(40)});
    mixed.Fill(withClip);
    Image withAudio;
    ASSERT_EQ(Save(mixed.data, 0, &withAudio), S_OK);

    struct Case {
        const char* name;
        const Image* bytes;
        int how;  // 0 read as is, 1 clip inserted, 2 clip stored through a writable record
    };
    const Case cases[] = {
        {"clip read among the data records", &withAudio, 0},
        {"clip inserted after the read", &dataOnly, 1},
        {"clip stored through a writable record", &dataOnly, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t clipsBefore = FakeAudioEvent::Live().size();
        {
            OwnedList list;
            ASSERT_EQ(Load(list.data, 0, *c.bytes), S_OK);
            if (c.how == 1) {
                ASSERT_EQ(list.data->InsertEvents(10, CEvent{FakeAudioEvent(7)}, 1, true), 1);
            }
            if (c.how == 2)
                *list.data->GetEventPtr(20) = CEvent{FakeAudioEvent(7)};
            EXPECT_EQ(FakeAudioEvent::Live().size(), clipsBefore + 1);
            list.data->RemoveAll(true);
            EXPECT_EQ(FakeAudioEvent::Live().size(), clipsBefore);
            EXPECT_EQ(list.data->GetCount(), 0);
            EXPECT_EQ(list.data->GetAudioCount(), 0);
            EXPECT_EQ(list.data->GetControllerCount(), 0u);
        }
        EXPECT_EQ(FakeAudioEvent::Live().size(), clipsBefore);
    }
    // A list read from data records alone empties to zero counters too.
    OwnedList list;
    ASSERT_EQ(Load(list.data, 0, dataOnly), S_OK);
    EXPECT_EQ(list.data->GetControllerCount(), 100u);
    list.data->RemoveAll(true);
    EXPECT_EQ(list.data->GetCount(), 0);
    EXPECT_EQ(list.data->GetControllerCount(), 0u);
}

}  // namespace
}  // namespace vexil_test

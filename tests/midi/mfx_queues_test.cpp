// The engine's effect-event queue and short-message queue: which records
// they accept, the order they keep, where their storage grows, the
// conversion of project events to effect events and back, and the reuse of
// a queue factory's buffers window after window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "midi/mfx/imfx_buffer_factory.h"
#include "midi/mfx/midi_data_queue.h"
#include "midi/mfx/midi_event_queue.h"
#include "model/events/event.h"
#include "platform/com/task_mem.h"

// Fields of the packed records are read through unary plus, which copies
// them: the test macros take references, and none may bind to a misaligned
// field.

namespace {

using platform::com::ComPtr;
using platform::com::uuidof;

// Value-initialising clears the whole record, so payload bytes a caller leaves alone are 0. The
// conversion test relies on this when it compares entire records with memcmp.
MfxEvent Record(std::uint32_t type, std::int32_t time = 0, std::uint8_t channel = 0) {
    MfxEvent e{};
    e.time = time;
    e.channel = channel;
    e.type = type;
    return e;
}

// The release velocity stays 0 from Record, so a case that varies key, velocity or time has just
// that one field to blame for a refusal.
MfxEvent Note(std::int32_t time, std::uint8_t key, std::uint8_t velocity = 64) {
    MfxEvent e = Record(kMfxNote, time);
    e.note.key = key;
    e.note.velocity = velocity;
    e.note.duration = 120;
    return e;
}

MfxDataRecord Message(std::int32_t time, std::uint8_t status, std::uint8_t d1 = 0,
                      std::uint8_t d2 = 0, std::uint8_t port = 0) {
    // The 0 before the port fills the byte that also ends an MfxMessage. Up to there both record
    // types take the same values in the same order, which AddData depends on.
    return MfxDataRecord{time, status, d1, d2, 0, port};
}

// A buffer of the factory holding bytes.
MfxBuffer Buffer(IMfxBufferFactory* factory, const std::vector<std::uint8_t>& bytes) {
    // The checks here are EXPECT, not ASSERT, because a fatal gtest assertion can only be used in
    // a function returning void, and this one returns the token.
    MfxBuffer token = 0;
    EXPECT_EQ(factory->Alloc(static_cast<std::uint32_t>(bytes.size()), &token), S_OK);
    void* data = nullptr;
    EXPECT_EQ(factory->GetPointer(token, &data, nullptr), S_OK);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    return token;
}

// Writes each UTF-16 unit low byte first, then an optional two-byte zero. "Hi" becomes 48 00 69
// 00, four bytes, or six with the terminator.
std::vector<std::uint8_t> Utf16(std::u16string_view s, bool terminated) {
    std::vector<std::uint8_t> out;
    for (char16_t c : s) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    if (terminated)
        out.insert(out.end(), {0, 0});
    return out;
}

// A small pair of queues for one test or one table row. The null passed to Create makes the event
// queue bring its own buffer factory, so two Queues objects do not accept each other's tokens.
struct Queues {
    ComPtr<CMidiEventQueue> events = CMidiEventQueue::Create(nullptr, 4);
    ComPtr<CMidiDataQueue> data = CMidiDataQueue::Create(4);
    IMfxBufferFactory* factory() { return events->GetFactory(); }
    // Allocates from the event queue's own factory, since Add refuses a buffer token that this
    // factory does not know.
    MfxEvent WithBuffer(std::uint32_t type, const std::vector<std::uint8_t>& bytes) {
        MfxEvent e = Record(type, 5);
        e.buffer = Buffer(factory(), bytes);
        return e;
    }
};

// One row of the rule table: add runs against new queues and returns the result of the call under
// test, which must equal expected.
struct ValidityCase {
    const char* what;
    std::function<HRESULT(Queues&)> add;
    HRESULT expected;
};

// The record is built only when the case runs, because a buffer token can be had only once the
// queue and its factory exist. Add receives a pointer to a local, so the record needs to live just
// for the call.
std::function<HRESULT(Queues&)> AddEvent(std::function<MfxEvent(Queues&)> make) {
    return [make](Queues& q) {
        const MfxEvent e = make(q);
        return q.events->Add(&e);
    };
}

// For records that need no buffer. The lambda is not an MfxEvent, so the inner call picks the
// overload above and does not recurse.
std::function<HRESULT(Queues&)> AddEvent(MfxEvent e) {
    return AddEvent([e](Queues&) { return e; });
}

// Lets a row change one payload field of an otherwise zero record. The change is made at once,
// while the table is being built, and the finished record is copied into the closure.
template <class Field>
std::function<HRESULT(Queues&)> AddEventWith(std::uint32_t type, Field set) {
    MfxEvent e = Record(type, 7);
    set(e);
    return AddEvent(e);
}

// Both data-queue entry points see the same message: AddMessage without the
// port, AddRecord with it; their results must agree.
std::function<HRESULT(Queues&)> AddData(MfxDataRecord r) {
    // Copying sizeof(MfxMessage) bytes works because the message is laid out like the start of the
    // data record, with the port left over at the end. An accepted case leaves two records in the
    // data queue, one from each call.
    return [r](Queues& q) {
        MfxMessage m{};
        std::memcpy(&m, &r, sizeof m);
        const HRESULT viaMessage = q.data->AddMessage(&m);
        const HRESULT viaRecord = q.data->AddRecord(&r);
        EXPECT_EQ(viaMessage, viaRecord);
        return viaRecord;
    };
}

TEST(MfxQueueValidity, EveryRuleOfEveryPayload) {
    // Most limits appear from both sides, so that a check that is off by one fails a row: wheel
    // 8191 is accepted and 8192 refused, bank 16383 is accepted and 16384 refused.
    const std::vector<ValidityCase> cases = {
        {"note", AddEvent(Note(0, 127, 127)), S_OK},
        {"note velocity 128", AddEvent(Note(0, 60, 128)), E_INVALIDARG},
        {"note key 128", AddEvent(Note(0, 128)), E_INVALIDARG},
        {"note release 128",
         AddEventWith(kMfxNote, [](MfxEvent& e) { e.note.releaseVelocity = 128; }), E_INVALIDARG},
        {"channel 15", AddEvent(Record(kMfxChannelAftertouch, 0, 15)), S_OK},
        {"channel 16", AddEvent(Record(kMfxChannelAftertouch, 0, 16)), E_INVALIDARG},
        {"negative time", AddEvent(Note(-1, 60)), E_INVALIDARG},
        {"key aftertouch pressure 128",
         AddEventWith(kMfxKeyAftertouch, [](MfxEvent& e) { e.key.second = 128; }), E_INVALIDARG},
        {"controller 128", AddEventWith(kMfxController, [](MfxEvent& e) { e.key.first = 128; }),
         E_INVALIDARG},
        {"controller 127 value 127",
         AddEventWith(kMfxController,
                      [](MfxEvent& e) {
                          // Key aftertouch and controllers share this pair: the key or controller
                          // number comes first, then the pressure or value, each at most 127.
                          e.key = {127, 127};
                      }),
         S_OK},
        {"patch, bank none",
         AddEventWith(kMfxPatch,
                      [](MfxEvent& e) {
                          // The order is patch, bank method, bank. The patch goes up to 127, the
                          // method up to 3, and the bank from -1, meaning none, up to 16383.
                          e.patch = {127, 3, -1};
                      }),
         S_OK},
        {"patch bank 16383",
         AddEventWith(kMfxPatch,
                      [](MfxEvent& e) {
                          e.patch = {0, 0, 16383};
                      }),
         S_OK},
        {"patch method 4",
         AddEventWith(kMfxPatch,
                      [](MfxEvent& e) {
                          e.patch = {0, 4, -1};
                      }),
         E_INVALIDARG},
        {"patch bank -2",
         AddEventWith(kMfxPatch,
                      [](MfxEvent& e) {
                          e.patch = {0, 0, -2};
                      }),
         E_INVALIDARG},
        {"patch bank 16384",
         AddEventWith(kMfxPatch,
                      [](MfxEvent& e) {
                          e.patch = {0, 0, 16384};
                      }),
         E_INVALIDARG},
        {"patch 128",
         AddEventWith(kMfxPatch,
                      [](MfxEvent& e) {
                          e.patch = {128, 0, -1};
                      }),
         E_INVALIDARG},
        {"channel aftertouch, unused byte ignored",
         AddEventWith(kMfxChannelAftertouch,
                      [](MfxEvent& e) {
                          // Only the second byte is the pressure. The first may hold anything, so
                          // 255 there must not cause a refusal.
                          e.channelAftertouch = {255, 127};
                      }),
         S_OK},
        {"channel aftertouch 128",
         AddEventWith(kMfxChannelAftertouch,
                      [](MfxEvent& e) {
                          e.channelAftertouch = {0, 128};
                      }),
         E_INVALIDARG},
        {"wheel -8192", AddEventWith(kMfxWheel, [](MfxEvent& e) { e.wheel = -8192; }), S_OK},
        {"wheel 8191", AddEventWith(kMfxWheel, [](MfxEvent& e) { e.wheel = 8191; }), S_OK},
        {"wheel 8192", AddEventWith(kMfxWheel, [](MfxEvent& e) { e.wheel = 8192; }), E_INVALIDARG},
        {"wheel -8193", AddEventWith(kMfxWheel, [](MfxEvent& e) { e.wheel = -8193; }),
         E_INVALIDARG},
        {"RPN 16383",
         AddEventWith(kMfxRpn,
                      [](MfxEvent& e) {
                          // The number comes first and the value second. Both are 14-bit
                          // quantities, two data bytes of 7 bits, so the top is 127 * 128 + 127 =
                          // 16383.
                          e.parameter = {16383, 16383};
                      }),
         S_OK},
        {"RPN number 16384",
         AddEventWith(kMfxRpn,
                      [](MfxEvent& e) {
                          e.parameter = {16384, 0};
                      }),
         E_INVALIDARG},
        {"NRPN value 16384",
         AddEventWith(kMfxNrpn,
                      [](MfxEvent& e) {
                          e.parameter = {0, 16384};
                      }),
         E_INVALIDARG},
        {"sysx F0 F7", AddEvent([](Queues& q) {
             // Two bytes is the shortest accepted form: the opening F0 and the closing F7 with
             // nothing between them.
             return q.WithBuffer(kMfxSysx, {0xF0, 0xF7});
         }),
         S_OK},
        {"sysx of one byte", AddEvent([](Queues& q) { return q.WithBuffer(kMfxSysx, {0xF0}); }),
         E_INVALIDARG},
        {"sysx not ending in F7", AddEvent([](Queues& q) {
             return q.WithBuffer(kMfxSysx, {0xF0, 0x41, 0x10});
         }),
         E_INVALIDARG},
        {"sysx not starting with F0", AddEvent([](Queues& q) {
             return q.WithBuffer(kMfxSysx, {0xF7, 0x41, 0xF7});
         }),
         E_INVALIDARG},
        {"sysx without buffer", AddEvent(Record(kMfxSysx)), E_INVALIDARG},
        {"sysx of another factory", AddEvent([](Queues&) {
             // The token is valid in the factory that issued it, but the queue asks its own
             // factory, which has handed out no buffer in this case.
             ComPtr<CIMfxBufferFactory> other = CIMfxBufferFactory::Create();
             MfxEvent e = Record(kMfxSysx);
             e.buffer = Buffer(other.Get(), {0xF0, 0xF7});
             return e;
         }),
         E_INVALIDARG},
        {"sysx taken back by a reset", AddEvent([](Queues& q) {
             MfxEvent e = q.WithBuffer(kMfxSysx, {0xF0, 0xF7});
             // The record is not in the queue yet, so nothing holds the factory back and the reset
             // succeeds. The token in e is stale by the time it reaches Add.
             EXPECT_EQ(q.events->GetFactory()->Reset(), S_OK);
             return e;
         }),
         E_INVALIDARG},
        {"terminated text",
         AddEvent([](Queues& q) { return q.WithBuffer(kMfxText, Utf16(u"Hi", true)); }), S_OK},
        {"terminated lyric",
         AddEvent([](Queues& q) { return q.WithBuffer(kMfxLyric, Utf16(u"la", true)); }), S_OK},
        {"text without terminator",
         AddEvent([](Queues& q) { return q.WithBuffer(kMfxText, Utf16(u"Hi", false)); }),
         E_INVALIDARG},
        {"text whose terminator is cut by an odd size", AddEvent([](Queues& q) {
             // Three bytes make one whole unit, 'A', and half of another. The last two bytes are
             // zero but straddle the units, so they do not count as a terminator.
             return q.WithBuffer(kMfxText, {'A', 0, 0});
         }),
         E_INVALIDARG},
        {"two-state, flag set",
         AddEventWith(kMfxTwoState,
                      [](MfxEvent& e) {
                          // A two-state record has no field of its own for the flag: port 2 with
                          // channel 0 means set, and port 0 with channel 2 means clear. Exactly
                          // one of the two must be present, as the next rows check.
                          e.port = 2;
                          e.channel = 0;
                      }),
         S_OK},
        {"two-state, flag clear",
         AddEventWith(kMfxTwoState,
                      [](MfxEvent& e) {
                          e.port = 0;
                          e.channel = 2;
                      }),
         S_OK},
        {"two-state without flag",
         AddEventWith(kMfxTwoState,
                      [](MfxEvent& e) {
                          e.port = 0;
                          e.channel = 0;
                      }),
         E_INVALIDARG},
        {"two-state with both flags",
         AddEventWith(kMfxTwoState,
                      [](MfxEvent& e) {
                          e.port = 2;
                          e.channel = 2;
                      }),
         E_INVALIDARG},
        {"raw short message",
         AddEventWith(kMfxShortMessage, [](MfxEvent& e) { e.message = 0xFFFFFF; }), S_OK},
        {"type 12", AddEvent(Record(12)), E_INVALIDARG},
        {"type 15", AddEvent(Record(15)), E_INVALIDARG},
        {"type 17", AddEvent(Record(17)), E_INVALIDARG},
        {"automation type", AddEvent(Record(kMfxAutomation)), E_INVALIDARG},
        {"null event", [](Queues& q) { return q.events->Add(nullptr); }, E_POINTER},
        {"note on", AddData(Message(0, 0x90, 60, 100, 3)), S_OK},
        {"status 0x80, data 0x7F", AddData(Message(0, 0x80, 0x7F, 0x7F)), S_OK},
        {"status 0x40", AddData(Message(0, 0x40, 1, 2)), E_INVALIDARG},
        {"data byte 1 is 0x80", AddData(Message(0, 0x90, 0x80, 0)), E_INVALIDARG},
        {"data byte 2 is 0x80", AddData(Message(0, 0x90, 0, 0x80)), E_INVALIDARG},
        {"system real-time", AddData(Message(0, 0xF8)), S_OK},
        {"null message",
         [](Queues& q) {
             // A row can return just one result, so the message entry point is checked here and
             // the record entry point through the table.
             EXPECT_EQ(q.data->AddMessage(nullptr), E_POINTER);
             return q.data->AddRecord(nullptr);
         },
         E_POINTER},
    };
    for (const ValidityCase& c : cases) {
        // Adds the row's name to any failure below, since all rows share the same assertion lines.
        SCOPED_TRACE(c.what);
        // New queues for each row, so the count below reflects this row alone and no buffer or
        // record carries over.
        Queues q;
        ASSERT_TRUE(q.events && q.data);
        EXPECT_EQ(c.add(q), c.expected);
        // A refused record leaves the queues as they were.
        const std::int32_t held = q.events->GetEventCount() + q.data->GetCount();
        // Tested as above zero, not as one, because an accepted data-queue row adds its message
        // twice.
        EXPECT_EQ(held > 0, c.expected == S_OK);
    }
}

// Times 10, 5, 10 (and 7 for the data queue) come out as 5, (7,) 10, 10 in
// the order the tens were added; then a long shuffled run must equal a
// stable sort by time.
TEST(MfxQueueOrder, EqualTimesKeepTheirOrder) {
    Queues q;
    for (auto [time, key] : {std::pair{10, 1}, {5, 2}, {10, 3}}) {
        const MfxEvent e = Note(time, static_cast<std::uint8_t>(key));
        ASSERT_EQ(q.events->Add(&e), S_OK);
    }
    std::vector<int> keys;
    for (int i = 0; i < q.events->GetEventCount(); ++i)
        keys.push_back(+q.events->GetRecord(i)->note.key);
    EXPECT_EQ(keys, (std::vector<int>{2, 1, 3}));

    // The 7 is added last and yet must land between the 5 and the first 10, so an insert in the
    // middle is covered as well as one at the end.
    for (auto [time, d1] : {std::pair{10, 1}, {5, 2}, {10, 3}, {7, 4}}) {
        const MfxMessage m{time, 0x90, static_cast<std::uint8_t>(d1), 1, 0};
        ASSERT_EQ(q.data->AddMessage(&m), S_OK);
    }
    std::vector<int> order;
    for (int i = 0; i < q.data->GetCount(); ++i) {
        MfxMessage m{};
        ASSERT_EQ(q.data->GetMessage(i, &m), S_OK);
        order.push_back(+m.data1);
    }
    EXPECT_EQ(order, (std::vector<int>{2, 4, 1, 3}));
}

TEST(MfxQueueOrder, ShuffledTimesMatchAStableSort) {
    Queues q;
    // A fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 random(23);
    std::vector<std::pair<int, int>> expected;  // time, id
    for (int id = 0; id < 600; ++id) {
        // 600 records over 40 possible times make about 15 per time, so nearly every insert has
        // equal times to keep in order.
        const int time = static_cast<int>(random() % 40);
        expected.emplace_back(time, id);
        MfxEvent e = Record(kMfxShortMessage, time);
        // A raw short message carries the id whole, so each record can be told apart after
        // sorting.
        e.message = static_cast<std::uint32_t>(id);
        ASSERT_EQ(q.events->Add(&e), S_OK);
        // Data bytes may not exceed 127, so the id is split into 7-bit halves: 599 becomes 87 in
        // data1 and 4 in data2.
        const MfxDataRecord r{
            time, 0x90, static_cast<std::uint8_t>(id & 0x7F), static_cast<std::uint8_t>(id >> 7),
            0,    0};
        ASSERT_EQ(q.data->AddRecord(&r), S_OK);
    }
    // Compares times only. Ids were appended in rising order, so the stable sort leaves them
    // rising within each time, which is the order of adding that the queues must keep.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (int i = 0; i < 600; ++i) {
        MfxEvent e{};
        ASSERT_EQ(q.events->GetAt(i, &e), S_OK);
        EXPECT_EQ(std::pair(+e.time, static_cast<int>(+e.message)), expected[i]);
        MfxDataRecord r{};
        ASSERT_EQ(q.data->GetRecord(i, &r), S_OK);
        // Joins the halves again: 87 | 4 << 7 is 599. The shift binds tighter than the or, so no
        // parentheses are needed.
        EXPECT_EQ(std::pair(+r.time, +r.data1 | +r.data2 << 7), expected[i]);
    }
    // The engine's bounds agree with the order.
    EXPECT_EQ(
        q.events->LowerBound(10),
        std::lower_bound(expected.begin(), expected.end(), std::pair(10, -1)) - expected.begin());
    // The upper bound is the index of the first record later than 10. Ids start at 0, so the pair
    // (11, -1) sorts before every record of time 11 and finds the same place in the expected list.
    EXPECT_EQ(
        q.events->UpperBound(10),
        std::lower_bound(expected.begin(), expected.end(), std::pair(11, -1)) - expected.begin());
    // Times run from 0 to 39, so a bound beyond them gives the count, and one before them gives 0.
    EXPECT_EQ(q.events->UpperBound(1000), 600);
    EXPECT_EQ(q.events->LowerBound(-5), 0);
}

TEST(MfxQueueAccess, IndexAndPointerChecks) {
    Queues q;
    const MfxEvent e = Note(1, 60);
    ASSERT_EQ(q.events->Add(&e), S_OK);
    MfxEvent out{};
    EXPECT_EQ(q.events->GetAt(1, &out), E_INVALIDARG);  // index equal to the count
    EXPECT_EQ(q.events->GetAt(-1, &out), E_INVALIDARG);
    EXPECT_EQ(q.events->GetAt(0, nullptr), E_POINTER);
    EXPECT_EQ(q.events->GetCount(nullptr), E_POINTER);
    // Starts at a value no count can have, so the check below shows that the call really wrote its
    // result.
    std::int32_t count = -1;
    EXPECT_EQ(q.events->GetCount(&count), S_OK);
    EXPECT_EQ(count, 1);

    const MfxMessage m{3, 0xB0, 7, 100, 0};
    ASSERT_EQ(q.data->AddMessage(&m), S_OK);
    MfxMessage mout{};
    MfxDataRecord rout{};
    EXPECT_EQ(q.data->GetMessage(-1, &mout), E_INVALIDARG);
    EXPECT_EQ(q.data->GetMessage(1, &mout), E_INVALIDARG);
    EXPECT_EQ(q.data->GetRecord(1, &rout), E_INVALIDARG);
    EXPECT_EQ(q.data->GetMessage(0, nullptr), E_POINTER);
    EXPECT_EQ(q.data->GetMessageCount(nullptr), E_POINTER);
    ASSERT_EQ(q.data->GetRecord(0, &rout), S_OK);
    EXPECT_EQ(+rout.port, 0);  // the plain add leaves the port 0
    EXPECT_EQ(+rout.data2, 100);
    // count still holds 1 from the event queue, so reading 0 afterwards proves both the clear and
    // the write.
    q.data->Clear();
    EXPECT_EQ(q.data->GetMessageCount(&count), S_OK);
    EXPECT_EQ(count, 0);
}

TEST(MfxQueueInterfaces, QueriesAnswerTheirOwnInterfacesOnly) {
    Queues q;
    // Points at something non-null so that a refused query can be seen to set the pointer to null.
    // It is set again before each refusal below.
    void* p = &q;
    IMfxEventQueue2* events = q.events.Get();
    EXPECT_EQ(events->QueryInterface(uuidof<IMfxEventQueue>(), &p), S_OK);
    EXPECT_EQ(p, static_cast<IMfxEventQueue*>(events));
    // A successful QueryInterface adds a reference, which has to be given back or the queue would
    // outlive the test.
    static_cast<IUnknown*>(p)->Release();
    EXPECT_EQ(events->QueryInterface(uuidof<IMfxEventQueue2>(), &p), S_OK);
    static_cast<IUnknown*>(p)->Release();
    p = &q;
    EXPECT_EQ(events->QueryInterface(uuidof<IMfxDataQueue>(), &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);

    IMfxDataQueue2* data = q.data.Get();
    EXPECT_EQ(data->QueryInterface(uuidof<IMfxDataQueue>(), &p), S_OK);
    static_cast<IUnknown*>(p)->Release();
    EXPECT_EQ(data->QueryInterface(uuidof<IMfxDataQueue2>(), &p), S_OK);
    static_cast<IUnknown*>(p)->Release();
    p = &q;
    EXPECT_EQ(data->QueryInterface(uuidof<IMfxEventQueue>(), &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);

    IMfxBufferFactory* factory = nullptr;
    EXPECT_EQ(events->GetBufferFactory(nullptr), E_POINTER);
    // The factory is returned with a reference added for the caller, hence the Release at the end
    // of the test.
    ASSERT_EQ(events->GetBufferFactory(&factory), S_OK);
    EXPECT_EQ(factory, q.factory());
    EXPECT_EQ(factory->QueryInterface(uuidof<IMfxBufferFactory>(), &p), S_OK);
    static_cast<IUnknown*>(p)->Release();
    p = &q;
    EXPECT_EQ(factory->QueryInterface(uuidof<IMfxEventQueue>(), &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    factory->Release();
}

TEST(MfxQueueGrowth, BothQueuesGrowInWholeStepsAtTheDocumentedCounts) {
    ComPtr<CMidiEventQueue> events = CMidiEventQueue::Create(nullptr, 128);
    ComPtr<CMidiDataQueue> data = CMidiDataQueue::Create(128);
    // For the same step the event queue starts with two steps of storage and the data queue with
    // one, which is why the first point expects 256 and 128.
    EXPECT_EQ(events->GetCapacity(), 256);
    EXPECT_EQ(data->GetCapacity(), 128);
    struct Point {
        int count;  // records after the add
        int events;
        int data;
    };
    // The capacity is the smallest multiple of the step above the count.
    const std::vector<Point> points = {{127, 256, 128}, {128, 256, 256}, {255, 256, 256},
                                       {256, 384, 384}, {383, 384, 384}, {384, 512, 512}};
    // Carries over from one point to the next, so each point adds just the records still missing
    // and the queues grow continuously. At 128 records the data queue is full and already moves to
    // 256, because the capacity must stay above the count.
    int added = 0;
    for (const Point& p : points) {
        for (; added < p.count; ++added) {
            const MfxEvent e = Note(added, 60);
            ASSERT_EQ(events->Add(&e), S_OK);
            const MfxMessage m{added, 0x90, 60, 1, 0};
            ASSERT_EQ(data->AddMessage(&m), S_OK);
        }
        EXPECT_EQ(events->GetCapacity(), p.events) << "after " << p.count;
        EXPECT_EQ(data->GetCapacity(), p.data) << "after " << p.count;
    }
    // Clear keeps the storage for the next window.
    events->Clear();
    data->Clear();
    EXPECT_EQ(events->GetCapacity(), 512);
    EXPECT_EQ(data->GetCapacity(), 512);

    // Positional inserts of k copies grow the same way.
    ASSERT_TRUE(events->InsertAt(0, Note(1, 61), 600));
    // The queue was empty after Clear, so it holds exactly the 600 copies. The smallest multiple
    // of 128 above 600 is 5 * 128 = 640.
    EXPECT_EQ(events->GetEventCount(), 600);
    EXPECT_EQ(events->GetCapacity(), 640);
    EXPECT_FALSE(events->InsertAt(601, Note(1, 61)));  // past the end
    EXPECT_TRUE(events->RemoveAt(10, 590));
    // Removing 6 from index 5 would need 11 records. The call is refused as a whole and does not
    // remove the 5 that exist, as the count below shows.
    EXPECT_FALSE(events->RemoveAt(5, 6));  // only 10 left
    EXPECT_EQ(events->GetEventCount(), 10);
}

// With a step of 2 the event queue starts with 4 places and the data queue with 2, so few records
// are needed to reach the next growth.
TEST(MfxQueueGrowth, AFailedGrowthLeavesTheQueueAsItWas) {
    ComPtr<CMidiEventQueue> events = CMidiEventQueue::Create(nullptr, 2);
    ComPtr<CMidiDataQueue> data = CMidiDataQueue::Create(2);
    for (int i = 0; i < 3; ++i) {
        // Times fall as keys rise: key 0 at 10, key 1 at 9, key 2 at 8. The queue therefore holds
        // the keys as 2, 1, 0.
        const MfxEvent e = Note(10 - i, static_cast<std::uint8_t>(i));
        ASSERT_EQ(events->Add(&e), S_OK);
    }
    const MfxMessage m{1, 0x90, 1, 1, 0};
    ASSERT_EQ(data->AddMessage(&m), S_OK);
    {
        // Makes the allocations of both adds below fail. The inner block ends the guard before the
        // last add, which has to find memory again.
        platform::com::TaskMemFailureGuard fail(0, 2);
        // Time 0 would put this record first, so if anything were moved before the allocation
        // failed, the front record checked below would no longer be key 2.
        const MfxEvent e = Note(0, 99);  // the 4th record needs 6 places
        EXPECT_EQ(events->Add(&e), E_OUTOFMEMORY);
        EXPECT_EQ(data->AddMessage(&m), E_OUTOFMEMORY);  // the 2nd needs 4
    }
    EXPECT_EQ(events->GetEventCount(), 3);
    EXPECT_EQ(events->GetCapacity(), 4);
    EXPECT_EQ(+events->GetRecord(0)->note.key, 2);
    EXPECT_EQ(+events->GetRecord(2)->note.key, 0);
    EXPECT_EQ(data->GetCount(), 1);
    EXPECT_EQ(data->AddMessage(&m), S_OK);  // and works again afterwards
}

TEST(MfxQueueTwoState, FlagBytesAndPlaceAfterEqualTimes) {
    Queues q;
    const MfxEvent before = Note(100, 60);
    ASSERT_EQ(q.events->Add(&before), S_OK);
    // Shares time 100 with the note and must come after it, while the next one, at 50, goes to the
    // front. The queue then holds clear, note, set.
    ASSERT_EQ(q.events->AddTwoState(true, 100, 0xCAFE), S_OK);
    ASSERT_EQ(q.events->AddTwoState(false, 50, 7), S_OK);
    ASSERT_EQ(q.events->GetEventCount(), 3);
    // Copied out of the queue so that the same records can be handed to another queue below.
    const MfxEvent clear = *q.events->GetRecord(0);
    const MfxEvent set = *q.events->GetRecord(2);
    EXPECT_EQ(+clear.type, kMfxTwoState);
    EXPECT_EQ(+clear.port, 0);
    EXPECT_EQ(+clear.channel, 2);
    EXPECT_EQ(+clear.value, 7u);
    EXPECT_EQ(+set.type, kMfxTwoState);
    EXPECT_EQ(+set.port, 2);
    EXPECT_EQ(+set.channel, 0);
    EXPECT_EQ(+set.value, 0xCAFEu);
    // Both forms are valid records for a plug-in to hand back.
    Queues other;
    EXPECT_EQ(other.events->Add(&clear), S_OK);
    EXPECT_EQ(other.events->Add(&set), S_OK);
}

// --- conversions ---

CEvent Channel(std::uint8_t kind, std::uint8_t channel, std::int32_t tick) {
    // The kind sits in the high four bits and the channel in the low four, as in a MIDI status
    // byte. The or yields an int, so it is cast back to a byte.
    CEvent e(static_cast<std::uint8_t>(kind | channel));
    e.SetTick(tick);
    return e;
}

struct ConversionCase {
    const char* what;
    CEvent event;
    MfxEvent record;  // what the queue holds (buffer types: type only)
};

std::vector<ConversionCase> ConversionCases() {
    std::vector<ConversionCase> cases;
    // Builds the expected record beside its event. The tick is read before the event is moved into
    // the list, and port 4 matches the port that the test passes to PushSeqEvent.
    auto add = [&](const char* what, CEvent e, std::uint32_t type, std::uint8_t channel,
                   auto fill) {
        MfxEvent r = Record(type, e.GetTick(), channel);
        r.port = 4;
        fill(r);
        cases.push_back({what, std::move(e), r});
    };
    CEvent note = Channel(CEvent::NOTE, 3, 480);
    note.SetKey(64);
    note.SetVelocity(101);
    note.SetDuration(240);
    // The third value is the release velocity. The event never sets one, and the record is
    // expected to carry 64.
    add("note", note, kMfxNote, 3, [](MfxEvent& r) { r.note = {64, 101, 64, 240}; });
    CEvent keyAft = Channel(CEvent::KEYAFT, 1, 10);
    keyAft.SetKey(70);
    keyAft.SetPressure(33);
    add("key aftertouch", keyAft, kMfxKeyAftertouch, 1, [](MfxEvent& r) { r.key = {70, 33}; });
    CEvent control = Channel(CEvent::CONTROL, 15, 20);
    control.SetControlNumber(7);
    control.SetControlValue(99, 0);
    add("controller", control, kMfxController, 15, [](MfxEvent& r) { r.key = {7, 99}; });
    CEvent patch = Channel(CEvent::PATCH, 9, 30);
    patch.SetPatch(12, 2, 300);
    add("patch", patch, kMfxPatch, 9, [](MfxEvent& r) { r.patch = {12, 2, 300}; });
    CEvent chanAft = Channel(CEvent::CHANAFT, 2, 40);
    chanAft.SetPressure(77);
    add("channel aftertouch", chanAft, kMfxChannelAftertouch, 2, [](MfxEvent& r) {
        r.channelAftertouch = {0, 77};
    });
    CEvent centre = Channel(CEvent::WHEEL, 0, 50);
    // Project events count the wheel from 0 and effect events count it from the centre, so the
    // conversion subtracts 8192: 0x40 << 7 is 8192 and becomes 0, and the 1 in the next case
    // becomes -8191.
    centre.SetWheelValue(0x40 << 7);  // data bytes 0x00, 0x40
    add("wheel at centre", centre, kMfxWheel, 0, [](MfxEvent& r) { r.wheel = 0; });
    CEvent low = Channel(CEvent::WHEEL, 0, 50);
    low.SetWheelValue(1);
    add("wheel near the bottom", low, kMfxWheel, 0, [](MfxEvent& r) { r.wheel = -8191; });
    CEvent rpn = Channel(CEvent::RPN, 4, 60);
    // 0x1234 is 4660, or 36 * 128 + 52, so both 7-bit halves of the number are in use and a lost
    // or swapped half would show.
    rpn.SetControlNumber(0x1234);
    rpn.SetControlValue(16383, 0);
    add("RPN", rpn, kMfxRpn, 4, [](MfxEvent& r) { r.parameter = {0x1234, 16383}; });
    CEvent nrpn = Channel(CEvent::NRPN, 5, 70);
    nrpn.SetControlNumber(1);
    nrpn.SetControlValue(2, 0);
    add("NRPN", nrpn, kMfxNrpn, 5, [](MfxEvent& r) { r.parameter = {1, 2}; });
    const std::uint8_t sysx[] = {0xF0, 0x43, 0x10, 0x4C, 0xF7};
    CEvent sysxEvent(CEvent::SYSXDATA, sysx, sizeof sysx);
    sysxEvent.SetTick(80);
    add("system-exclusive", sysxEvent, kMfxSysx, 0, [](MfxEvent&) {});
    // The accented letter is outside ASCII, so a conversion that narrowed the text to 7 bits would
    // not bring it back.
    CEvent text(CEvent::TEXT, u"Verse \u00e9");
    text.SetTick(90);
    add("text", text, kMfxText, 0, [](MfxEvent&) {});
    CEvent lyric(CEvent::LYRIC, u"la");
    lyric.SetTick(95);
    add("lyric", lyric, kMfxLyric, 0, [](MfxEvent&) {});
    return cases;
}

TEST(MfxQueueConversion, EachKindToTheQueueAndBack) {
    for (const ConversionCase& c : ConversionCases()) {
        SCOPED_TRACE(c.what);
        Queues q;
        ASSERT_TRUE(q.events->PushSeqEvent(c.event, 4));
        ASSERT_EQ(q.events->GetEventCount(), 1);
        // A copy, because the buffer token is cleared in it before the comparison.
        MfxEvent got = *q.events->GetRecord(0);
        if (c.record.type == kMfxSysx || c.record.type == kMfxText || c.record.type == kMfxLyric) {
            // The token's value depends on the factory, so it is only required to be non-zero and
            // then set to 0, as in the expected record. What the buffer holds is checked through
            // the conversion back.
            EXPECT_NE(+got.buffer, 0u);
            got.buffer = 0;
        }
        // Compares every byte of the record, so stray values in unused payload bytes fail as well
        // as wrong fields.
        EXPECT_EQ(std::memcmp(&got, &c.record, sizeof got), 0);

        const CEvent back = q.events->GetAsSeqEvent(0);
        // The kind byte includes the channel, so this checks both.
        EXPECT_EQ(back.GetKindByte(), c.event.GetKindByte());
        EXPECT_EQ(back.GetTick(), c.event.GetTick());
        EXPECT_EQ(std::memcmp(back.GetData(), c.event.GetData(), 8), 0);
        EXPECT_EQ(back.GetText().str(), c.event.GetText().str());
        ASSERT_EQ(back.GetSysxLength(), c.event.GetSysxLength());
        // Kinds without system-exclusive data have length 0 and offer no bytes to compare.
        if (back.GetSysxLength()) {
            EXPECT_EQ(std::memcmp(back.GetSysxData(), c.event.GetSysxData(), back.GetSysxLength()),
                      0);
        }
    }
}

TEST(MfxQueueConversion, KindsWithoutAnEffectFormAndEmptyTextsStayOut) {
    Queues q;
    CEvent empty(CEvent::TEXT, u"");
    EXPECT_FALSE(q.events->PushSeqEvent(empty, 0));
    EXPECT_FALSE(q.events->PushSeqEvent(CEvent(CEvent::HAIRPIN), 0));
    EXPECT_FALSE(q.events->PushSeqEvent(CEvent(CEvent::CHORD), 0));
    EXPECT_FALSE(q.events->PushSeqEvent(CEvent(CEvent::EXPRESSION), 0));
    const std::uint8_t cut[] = {0xF0, 0x43};  // no F7: the queue refuses it
    EXPECT_FALSE(q.events->PushSeqEvent(CEvent(CEvent::SYSXDATA, cut, sizeof cut), 0));
    // The kind itself is convertible. It is the negative tick that keeps it out, as Add refuses
    // times below 0.
    CEvent early = Channel(CEvent::NOTE, 0, -5);
    EXPECT_FALSE(q.events->PushSeqEvent(early, 0));
    EXPECT_EQ(q.events->GetEventCount(), 0);

    // Records of other types, and indexes outside the queue, give no kind.
    ASSERT_EQ(q.events->AddTwoState(true, 0, 1), S_OK);
    // A kind byte of 0 is how GetAsSeqEvent reports that there is nothing to convert. A two-state
    // record is valid in the queue but has no project event to become.
    EXPECT_EQ(q.events->GetAsSeqEvent(0).GetKindByte(), 0);
    EXPECT_EQ(q.events->GetAsSeqEvent(1).GetKindByte(), 0);
    EXPECT_EQ(q.events->GetAsSeqEvent(-1).GetKindByte(), 0);
}

TEST(MfxQueueConversion, ARecordPlacedUncheckedNeverPutsAStatusByteInTheData) {
    Queues q;
    // InsertAt does not apply the checks of Add, which would refuse this key, velocity and
    // channel, so the conversion has to cut the values down itself.
    MfxEvent damaged = Note(0, 200, 255);
    damaged.channel = 0x37;
    ASSERT_TRUE(q.events->InsertAt(0, damaged));
    MfxEvent wheel = Record(kMfxWheel);
    wheel.wheel = 32767;
    ASSERT_TRUE(q.events->InsertAt(1, wheel));
    const CEvent note = q.events->GetAsSeqEvent(0);
    // Channel 0x37 keeps its low four bits, 7, and so cannot alter the kind. The key loses its top
    // bit in the same way, 200 becoming 72, and the velocity 255 becomes 127.
    EXPECT_EQ(note.GetKindByte(), CEvent::NOTE | 0x07);
    EXPECT_EQ(note.GetData()[0], 200 & 0x7F);
    EXPECT_EQ(note.GetData()[1], 0x7F);
    const CEvent w = q.events->GetAsSeqEvent(1);
    EXPECT_EQ(w.GetData()[0], 0x7F);  // (32767 + 8192) cut to 14 bits: 8191
    EXPECT_EQ(w.GetData()[1], 0x3F);
}

// --- buffer reuse ---

TEST(MfxQueueFactory, ResetWaitsForEveryQueueThatSharesTheFactory) {
    ComPtr<CMidiEventQueue> input = CMidiEventQueue::Create(nullptr, 8);
    CIMfxBufferFactory* factory = input->GetFactory();
    ASSERT_NE(factory, nullptr);
    // Passing a factory makes the queue share it instead of creating its own, so buffers can be
    // referred to by either queue.
    ComPtr<CMidiEventQueue> output = CMidiEventQueue::Create(factory, 8);
    EXPECT_EQ(output->GetFactory(), factory);
    CEvent text(CEvent::TEXT, u"cue");
    ASSERT_TRUE(output->PushSeqEvent(text, 0));
    // Kept to ask the factory later whether the buffer is still there.
    const MfxBuffer token = output->GetRecord(0)->buffer;

    EXPECT_EQ(factory->Reset(), S_FALSE);  // the output queue still refers to it
    void* data = nullptr;
    EXPECT_EQ(factory->GetPointer(token, &data, nullptr), S_OK);
    output->Clear();
    EXPECT_EQ(factory->Reset(), S_OK);
    // After a successful reset the old token is refused, so no one may keep tokens beyond that
    // point.
    EXPECT_EQ(factory->GetPointer(token, &data, nullptr), E_INVALIDARG);

    // A queue that moves to another factory no longer holds the first back.
    ComPtr<CIMfxBufferFactory> other = CIMfxBufferFactory::Create();
    // A null factory is refused here, unlike in Create, where null asks for a new one. Setting the
    // factory the queue already has is accepted.
    EXPECT_EQ(output->SetBufferFactory(nullptr), E_INVALIDARG);
    EXPECT_EQ(output->SetBufferFactory(other.Get()), S_OK);
    EXPECT_EQ(output->SetBufferFactory(other.Get()), S_OK);
    EXPECT_EQ(output->GetFactory(), other.Get());
    ASSERT_TRUE(output->PushSeqEvent(text, 0));
    // The output queue holds a text again, but in the other factory. The first one therefore
    // resets at once, while the other has to wait.
    EXPECT_EQ(factory->Reset(), S_OK);
    EXPECT_EQ(other->Reset(), S_FALSE);
}

// The pump's life: every window queues a system-exclusive and a text event
// through one factory, then clears its queues and resets the factory. The
// factory's budget would be spent within a few thousand windows if buffers
// were never taken back.
TEST(MfxQueueFactory, HundredThousandWindowsNeverRunOutOfBuffers) {
    ComPtr<CMidiEventQueue> input = CMidiEventQueue::Create(nullptr, 128);
    ComPtr<CMidiEventQueue> output = CMidiEventQueue::Create(input->GetFactory(), 128);
    CIMfxBufferFactory* factory = input->GetFactory();
    std::vector<std::uint8_t> bytes(64, 0x11);
    // The ends are set to F0 and F7 because the queue refuses a system-exclusive without them.
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    CEvent sysx(CEvent::SYSXDATA, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    CEvent text(CEvent::LYRIC, u"a syllable of some length");
    // Failures are counted and checked once at the end, so a persistent fault gives one message
    // and not hundreds of thousands.
    int failures = 0;
    for (int window = 0; window < 100000; ++window) {
        sysx.SetTick(window);
        text.SetTick(window);
        failures += input->PushSeqEvent(sysx, 0) ? 0 : 1;
        failures += output->PushSeqEvent(text, 0) ? 0 : 1;
        // Both queues must be cleared before the reset. A record left in either would make it
        // return S_FALSE, which counts as a failure here.
        input->Clear();
        output->Clear();
        failures += factory->Reset() == S_OK ? 0 : 1;
    }
    EXPECT_EQ(failures, 0);
    // Still the size of the first chunk, so the factory reused its memory in every window and
    // never had to grow.
    EXPECT_EQ(factory->GetChunkBytes(), CIMfxBufferFactory::kFirstChunkBytes);
}

}  // namespace

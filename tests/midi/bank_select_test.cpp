// Bank select folded into patch events (look-back windows, channels, what is
// removed) and expanded again: as events, as messages sent at once (also
// through a loopback port), and as events inserted ahead of a patch.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "midi/translate/bank_select.h"
#include "platform/midi/devices.h"
#include "platform/midi/midi.h"
#include "tests/midi/translate_test_util.h"

namespace vexil_test {
namespace {

struct FoldCase {
    const char* name;
    std::vector<CEvent> before;
    CEvent patch;
    bool remove;
    std::vector<std::string> after;
};

TEST(BankSelectFold, FoldsTheBankSelectsBeforeAPatch) {
    const std::vector<FoldCase> cases = {
        {"both controllers, removed",
         {TrControl(0, 0, 0, 1), TrControl(10, 0, 32, 5)},
         TrPatch(20, 0, 10),
         true,
         {"pc10 m0 b133 t20"}},
        {"a note in between keeps the controllers",
         {TrControl(0, 0, 0, 1), TrControl(10, 0, 32, 5), TrNote(15, 0, 60)},
         TrPatch(20, 0, 10),
         true,
         {"cc0=1 t0", "cc32=5 t10", "note60 t15", "pc10 m0 b133 t20"}},
        {"a note between the two controllers keeps only the earlier one",
         {TrControl(0, 0, 0, 1), TrNote(5, 0, 60), TrControl(200, 0, 32, 5)},
         TrPatch(300, 0, 10),
         true,
         {"cc0=1 t0", "note60 t5", "pc10 m0 b133 t300"}},
        {"a note seen while looking for a program keeps everything",
         {TrControl(0, 0, 0, 1), TrNote(5, 0, 60), TrControl(10, 0, 32, 5)},
         TrPatch(20, 0, 10),
         true,
         {"cc0=1 t0", "note60 t5", "cc32=5 t10", "pc10 m0 b133 t20"}},
        {"without removal the controllers stay",
         {TrControl(0, 0, 0, 1), TrControl(10, 0, 32, 5)},
         TrPatch(20, 0, 10),
         false,
         {"cc0=1 t0", "cc32=5 t10", "pc10 m0 b133 t20"}},
        {"controller 0 alone",
         {TrControl(0, 0, 0, 7)},
         TrPatch(20, 0, 10),
         true,
         {"pc10 m1 b7 t20"}},
        {"controller 32 alone",
         {TrControl(0, 0, 32, 9)},
         TrPatch(20, 0, 10),
         true,
         {"pc10 m2 b9 t20"}},
        {"program 103 then 7 within 120 ticks",
         {TrPatch(0, 0, 103)},
         TrPatch(120, 0, 7),
         true,
         {"pc7 m3 b3 t120"}},
        {"a program of 100 and above beats the controllers",
         {TrControl(0, 0, 0, 1), TrControl(5, 0, 32, 5), TrPatch(10, 0, 110)},
         TrPatch(20, 0, 7),
         true,
         {"cc0=1 t0", "cc32=5 t5", "pc7 m3 b10 t20"}},
        {"controllers beyond 3840 ticks",
         {TrControl(0, 0, 0, 1), TrControl(10, 0, 32, 5)},
         TrPatch(3850, 0, 10),
         true,
         {"cc0=1 t0", "pc10 m2 b5 t3850"}},
        {"everything beyond 3840 ticks",
         {TrControl(0, 0, 0, 1), TrControl(10, 0, 32, 5)},
         TrPatch(3900, 0, 10),
         true,
         {"cc0=1 t0", "cc32=5 t10", "pc10 m0 b-1 t3900"}},
        {"a program 100 beyond 120 ticks",
         {TrPatch(0, 0, 100)},
         TrPatch(121, 0, 7),
         true,
         {"pc100 m0 b-1 t0", "pc7 m0 b-1 t121"}},
        {"a program on another channel is passed over",
         {TrPatch(90, 0, 103), TrPatch(100, 1, 101)},
         TrPatch(120, 0, 7),
         true,
         {"pc101 m0 b-1 @1 t100", "pc7 m3 b3 t120"}},
        {"controllers on another channel are ignored",
         {TrControl(0, 1, 0, 1), TrControl(10, 1, 32, 5), TrPatch(15, 1, 101)},
         TrPatch(20, 0, 10),
         true,
         {"cc0=1 @1 t0", "cc32=5 @1 t10", "pc101 m0 b-1 @1 t15", "pc10 m0 b-1 t20"}},
        {"the patch goes after every event of its time",
         {TrNote(30, 0, 60), TrNote(20, 0, 61)},
         TrPatch(20, 0, 10),
         true,
         {"note61 t20", "pc10 m0 b-1 t20", "note60 t30"}},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        TranslateStreamFixture f;
        for (const CEvent& e : c.before) {
            f.stream->InsertEvent(f.stream->FindEventIndexAfter(e.GetTime(nullptr), false), e);
        }
        EXPECT_EQ(FoldBankSelectIntoPatch(c.patch, f.stream, f.stream->GetEventCount(), c.remove),
                  1);
        EXPECT_EQ(TrDescribeStream(f.stream), c.after);
    }
}

TEST(BankSelectFold, SearchesOnlyBeforeTheIndexItIsGiven) {
    TranslateStreamFixture f;
    f.stream->InsertEvent(0, TrControl(0, 0, 32, 5));
    f.stream->InsertEvent(1, TrControl(10, 0, 0, 2));
    // Only the first event lies before index 1.
    EXPECT_EQ(FoldBankSelectIntoPatch(TrPatch(20, 0, 10), f.stream, 1, true), 1);
    EXPECT_EQ(TrDescribeStream(f.stream), (std::vector<std::string>{"cc0=2 t10", "pc10 m2 b5 t20"}));
}

// Packs events the way a port sends them.
std::vector<std::uint32_t> BselPack(const CEvent* events, int n, std::int32_t expectTick) {
    std::vector<std::uint32_t> out;
    for (int i = 0; i < n; ++i) {
        const CEvent& e = events[i];
        EXPECT_EQ(e.GetTick(), expectTick);
        if (e.GetKind() == CEvent::CONTROL) {
            out.push_back(0xB0u | e.GetChannel() | static_cast<std::uint32_t>(e.GetControlNumber()) << 8 |
                          static_cast<std::uint32_t>(e.GetControlValue()) << 16);
        } else {
            EXPECT_EQ(e.GetKind(), CEvent::PATCH);
            out.push_back(0xC0u | e.GetChannel() | static_cast<std::uint32_t>(e.GetPatchNumber()) << 8);
        }
    }
    return out;
}

class BselRecordingPort final : public IMidiShortMsgOut {
public:
    bool SendShortMsg(std::uint32_t message) override {
        sent.push_back(message);
        return true;
    }
    std::vector<std::uint32_t> sent;
};

struct ExpandCase {
    const char* name;
    std::uint8_t method;
    std::int32_t bank;
    std::uint8_t program;
    std::vector<std::uint32_t> expanded;  // on channel 2, the patch's own
    std::vector<std::uint32_t> sent;      // on channel 5
};

TEST(BankSelectExpand, WritesAndSendsEachMethodsMessages) {
    const std::vector<ExpandCase> cases = {
        {"method 0", 0, 133, 10, {0x0100B2, 0x0520B2, 0x0AC2}, {0x0100B5, 0x0520B5, 0x0AC5}},
        {"method 0 at the top", 0, 16383, 0, {0x7F00B2, 0x7F20B2, 0x00C2}, {0x7F00B5, 0x7F20B5, 0x00C5}},
        {"method 1", 1, 5, 10, {0x0500B2, 0x0AC2}, {0x0500B5, 0x0AC5}},
        {"method 1 keeps the low 7 bits", 1, 300, 10, {0x2C00B2, 0x0AC2}, {0x2C00B5, 0x0AC5}},
        {"method 2", 2, 5, 10, {0x0520B2, 0x0AC2}, {0x0520B5, 0x0AC5}},
        {"method 2 above 127 sends the high part", 2, 300, 10, {0x0220B2, 0x0AC2}, {0x0220B5, 0x0AC5}},
        {"method 3", 3, 3, 10, {0x67C2, 0x0AC2}, {0x67C5, 0x0AC5}},
        {"method 3 stops at 127", 3, 40, 10, {0x7FC2, 0x0AC2}, {0x7FC5, 0x0AC5}},
        {"method 0 with bank 20000 gives nothing", 0, 20000, 10, {}, {}},
        {"method 4 with a bank gives nothing", 4, 5, 10, {}, {}},
        {"no bank: only the program change", 0, -1, 10, {0x0AC2}, {0x0AC5}},
        {"no bank and method 4: the program change", 4, -1, 10, {0x0AC2}, {0x0AC5}},
        {"no program: only the bank", 0, 133, 0xFF, {0x0100B2, 0x0520B2}, {0x0100B5, 0x0520B5}},
        // A negative bank other than none: the event form refuses it, the
        // single-message methods send it with every data byte held to 7 bits.
        {"method 1 with a negative bank", 1, -3, 10, {}, {0x7D00B5, 0x0AC5}},
        {"method 2 with a negative bank", 2, -5, 10, {}, {0x7B20B5, 0x0AC5}},
        {"method 3 with a negative bank", 3, -200, 10, {}, {0x1CC5, 0x0AC5}},
        {"method 0 with a negative bank", 0, -300, 10, {}, {}},
        {"a program above 127 keeps its low 7 bits", 0, -1, 200, {0x48C2}, {0x48C5}},
    };
    for (const ExpandCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CEvent patch = TrPatch(480, 2, c.program, c.method, c.bank);
        CEvent out[3];
        const int n = ExpandPatchToEvents(patch, out);
        EXPECT_EQ(BselPack(out, n, 480), c.expanded);
        BselRecordingPort port;
        SendPatchMessages(patch, 5, port);
        EXPECT_EQ(port.sent, c.sent);
    }
}

class BselLoopbackPort final : public IMidiShortMsgOut {
public:
    explicit BselLoopbackPort(HMIDIOUT handle) : m_handle(handle) {}
    bool SendShortMsg(std::uint32_t message) override {
        return midiOutShortMsg(m_handle, message) == MMSYSERR_NOERROR;
    }

private:
    HMIDIOUT m_handle;
};

TEST(BankSelectExpand, SendsThroughALoopbackPort) {
    platform::midi::LoopbackOptions options;
    options.name = u"Bank Select Out";
    const std::size_t pair = platform::midi::AddLoopbackPair(options);
    HMIDIOUT handle{};
    ASSERT_EQ(midiOutOpen(&handle, static_cast<std::uint32_t>(pair), 0, 0, CALLBACK_NULL),
              MMSYSERR_NOERROR);
    BselLoopbackPort port(handle);
    SendPatchMessages(TrPatch(0, 0, 10, 0, 133), 3, port);
    EXPECT_EQ(midiOutClose(handle), MMSYSERR_NOERROR);

    std::vector<std::vector<std::uint8_t>> bytes;
    for (const platform::midi::LoopbackRecord& r : platform::midi::LoopbackLog(pair)) {
        EXPECT_FALSE(r.isLong);
        bytes.push_back(r.bytes);
    }
    EXPECT_EQ(bytes, (std::vector<std::vector<std::uint8_t>>{
                         {0xB3, 0x00, 0x01}, {0xB3, 0x20, 0x05}, {0xC3, 0x0A}}));
    platform::midi::RemoveAddedLoopbackPairs();
}

struct InsertCase {
    const char* name;
    std::int32_t method;
    std::int32_t bank;
    std::int32_t program;
    std::int32_t tick;
    std::int32_t spacing;
    int result;
    std::vector<std::string> after;  // ahead of the note at tick 500
};

TEST(BankSelectInsert, PlacesTheMessagesAheadOfThePatch) {
    const std::vector<InsertCase> cases = {
        {"method 0 at tick 0", 0, 133, 10, 0, 1, 1,
         {"cc0=1 @4 t0", "cc32=5 @4 t1", "pc10 m0 b-1 @4 t2"}},
        {"method 0 at tick 100", 0, 133, 10, 100, 1, 1,
         {"cc0=1 @4 t98", "cc32=5 @4 t99", "pc10 m0 b-1 @4 t100"}},
        {"method 0 spaced by 10", 0, 133, 10, 100, 10, 1,
         {"cc0=1 @4 t80", "cc32=5 @4 t90", "pc10 m0 b-1 @4 t100"}},
        {"method 1", 1, 5, 10, 100, 1, 1, {"cc0=5 @4 t99", "pc10 m0 b-1 @4 t100"}},
        {"method 2 spaced by 4", 2, 5, 10, 100, 4, 1, {"cc32=5 @4 t99", "pc10 m0 b-1 @4 t103"}},
        {"method 3 at tick 0", 3, 3, 10, 0, 1, 1, {"pc103 m0 b-1 @4 t0", "pc10 m0 b-1 @4 t1"}},
        {"no bank, method 0", 0, -1, 10, 100, 1, 1, {"pc10 m0 b-1 @4 t100"}},
        {"no bank, method 1", 1, -1, 10, 100, 1, 1, {"pc10 m0 b-1 @4 t100"}},
        {"no program", 1, 5, -1, 100, 1, 1, {"cc0=5 @4 t99"}},
        {"neither", 0, -1, -1, 100, 1, 1, {}},
        {"method 0 with bank 20000", 0, 20000, 10, 100, 1, 0, {}},
        {"an unknown method sends only the program change", 6, 5, 10, 100, 1, 1,
         {"pc10 m0 b-1 @4 t100"}},
        {"a negative bank of method 2 held to 7 bits", 2, -5, 10, 100, 1, 1,
         {"cc32=123 @4 t99", "pc10 m0 b-1 @4 t100"}},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.name);
        TranslateStreamFixture f;
        f.stream->InsertEvent(0, TrNote(500, 4, 60));
        EXPECT_EQ(InsertPatchMessages(c.method, c.bank, c.program, 4, f.stream, c.tick, 0, c.spacing),
                  c.result);
        std::vector<std::string> expected = c.after;
        expected.push_back("note60 @4 t500");
        EXPECT_EQ(TrDescribeStream(f.stream), expected);
    }
}

TEST(BankSelectInsert, ForAnEventUsesItsFieldsAndOneTick) {
    TranslateStreamFixture f;
    EXPECT_EQ(InsertPatchMessagesForEvent(TrPatch(100, 9, 10, 0, 133), f.stream, 0), 1);
    EXPECT_EQ(InsertPatchMessagesForEvent(TrPatch(200, 9, 0xFF, 1, 7), f.stream, 3), 1);
    EXPECT_EQ(TrDescribeStream(f.stream),
              (std::vector<std::string>{"cc0=1 @9 t98", "cc32=5 @9 t99", "pc10 m0 b-1 @9 t100",
                                        "cc0=7 @9 t199"}));
}

}  // namespace
}  // namespace vexil_test

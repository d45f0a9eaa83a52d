/*
 * Exercises the midiOut and midiIn calls on in-process loopback pairs, where a message sent to an
 * output arrives at the input of the same pair before the sending call returns. Most tests open a
 * pair through the fixture, send or inject bytes, and read at once what the InputRecorder callback
 * collected, with no waiting. InjectLoopbackInput skips the output side and hands raw, possibly
 * malformed bytes to the input. Added pairs get the ids after the default pair 0 and are removed
 * after each test. The last test covers device naming alone and opens nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "midi_test_support.h"
#include "platform/midi/backend.h"
#include "platform/midi/devices.h"
#include "platform/midi/midi.h"
#include "platform/system/clock.h"
#include "port_checks.h"

namespace {

using namespace midi_test;
using platform::ManualClock;
using Bytes = std::vector<std::uint8_t>;

namespace pm = platform::midi;

// The wait step that runRoundTrip asks for; nothing is left to wait for once the send has
// returned.
bool delivered(InputRecorder&, std::size_t) { return true; }

class Loopback : public ::testing::Test {
protected:
    // Added pairs outlive the test body, and one left behind would shift the ids that a later test
    // expects, such as 1 for its first added pair.
    void TearDown() override { pm::RemoveAddedLoopbackPairs(); }

    // Opens the output and the started input of a pair.
    void openPair(std::uint32_t id, std::size_t buffers = 0, std::uint32_t size = 8) {
        // The same id on both sides selects the two ends of one pair. Buffers are queued before
        // the start, so that the first sysex already finds them.
        ASSERT_EQ(openBoth(id, id, recorder, out, in), MMSYSERR_NOERROR);
        sysex = std::make_unique<SysexBuffers>(buffers, size);
        ASSERT_EQ(sysex->queueAll(in), MMSYSERR_NOERROR);
        ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    }
    // Reset must come first: it returns the buffers still queued, and closing an input that holds
    // any fails with MIDIERR_STILLPLAYING.
    void closePair() {
        EXPECT_EQ(midiInReset(in), MMSYSERR_NOERROR);
        EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
        EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    }

    InputRecorder recorder;
    HMIDIOUT out{};
    HMIDIIN in{};
    // Owns the headers and data that the input holds while they are queued, so it has to stay
    // alive until the input has given them back.
    std::unique_ptr<SysexBuffers> sysex;
};

TEST_F(Loopback, DefaultPairIsFirstInBothTables) {
    ASSERT_GE(midiOutGetNumDevs(), 1u);
    ASSERT_GE(midiInGetNumDevs(), 1u);
    MIDIOUTCAPSW out{};
    ASSERT_EQ(midiOutGetDevCapsW(0, &out, sizeof out), MMSYSERR_NOERROR);
    EXPECT_EQ(platform::text::toUtf8(out.szPname), "Vexil Loopback");
    EXPECT_EQ(out.wTechnology, MOD_MIDIPORT);
    EXPECT_EQ(out.dwSupport, 0u);
    EXPECT_EQ(inName(0), "Vexil Loopback");
    // Without a pair that offers one there is no mapper.
    EXPECT_EQ(midiOutGetDevCapsW(MIDI_MAPPER, &out, sizeof out), MMSYSERR_BADDEVICEID);

    // A short caps size copies only that many bytes.
    MIDIOUTCAPSW part;
    // The pattern makes bytes that the call did not write recognisable.
    std::memset(&part, 0xAB, sizeof part);
    // The name starts after 8 bytes of ids and version, so this size covers three 2-byte
    // characters. The fourth keeps its 0xABAB.
    ASSERT_EQ(midiOutGetDevCapsW(0, &part, 8 + 2 * 3), MMSYSERR_NOERROR);
    EXPECT_EQ(part.szPname[0], u'V');
    EXPECT_EQ(part.szPname[2], u'x');
    EXPECT_EQ(part.szPname[3], 0xABAB);
}

TEST_F(Loopback, ErrorTable) { checkErrorTable(0, 0); }

TEST_F(Loopback, ShortMessagesAndLongSysexArriveInOrder) {
    expectRoundTrip(runRoundTrip(0, 0, delivered));
}

TEST_F(Loopback, InputIsStampedAndLoggedWithTheInstalledClock) {
    // Installed before the input starts, so that the start is taken at 5000. Input stamps count
    // from that start while the log keeps absolute times: 7 ms later the stamp is 7 and the log
    // says 5007.
    ManualClock clock(5000);
    openPair(0);
    // Pair 0 lasts from test to test, so its log may hold earlier traffic.
    pm::ClearLoopbackLog(0);
    clock.advance(7);
    ASSERT_EQ(midiOutShortMsg(out, 0x403C90), MMSYSERR_NOERROR);
    clock.advance(3);
    ASSERT_EQ(midiOutShortMsg(out, 0x003C80), MMSYSERR_NOERROR);

    auto got = recorder.traffic();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].stampMs, 7u);
    EXPECT_EQ(got[1].stampMs, 10u);
    auto log = pm::LoopbackLog(0);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].timeMs, 5007u);
    EXPECT_EQ(log[0].bytes, (Bytes{0x90, 0x3C, 0x40}));
    EXPECT_EQ(log[1].timeMs, 5010u);
    EXPECT_EQ(log[1].bytes, (Bytes{0x80, 0x3C, 0x00}));
    EXPECT_FALSE(log[1].isLong);

    // Stopped input hears nothing; a restart counts from its own start.
    ASSERT_EQ(midiInStop(in), MMSYSERR_NOERROR);
    // Dropped rather than held back: after the restart below the count goes from 2 to 3, not to 4.
    ASSERT_EQ(midiOutShortMsg(out, 0x403C90), MMSYSERR_NOERROR);
    EXPECT_EQ(recorder.traffic().size(), 2u);
    clock.advance(100);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    // The restart was at 5110, so the next stamp is 4; counted from the first start it would be
    // 114.
    clock.advance(4);
    ASSERT_EQ(midiOutShortMsg(out, 0x403C90), MMSYSERR_NOERROR);
    ASSERT_EQ(recorder.traffic().size(), 3u);
    EXPECT_EQ(recorder.traffic().back().stampMs, 4u);
    closePair();
}

TEST_F(Loopback, OpenAndCloseAreAnnouncedToTheCallback) {
    openPair(0);
    closePair();
    // all() includes the open and close notices, which traffic() leaves out.
    auto all = recorder.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.front().message, MIM_OPEN);
    EXPECT_EQ(all.back().message, MIM_CLOSE);
}

TEST_F(Loopback, StopReturnsAPartlyFilledBufferAsIncompleteAndResetReturnsTheRest) {
    ManualClock clock(0);
    openPair(0, 3, 8);
    // Three bytes without an F7 only start to fill the first 8-byte buffer, so nothing is returned
    // until the stop.
    const Bytes start = {0xF0, 0x01, 0x02};
    pm::InjectLoopbackInput(0, start.data(), start.size());
    EXPECT_TRUE(recorder.traffic().empty());
    ASSERT_EQ(midiInStop(in), MMSYSERR_NOERROR);
    auto got = recorder.traffic();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, MIM_LONGERROR);
    EXPECT_EQ(got[0].bytes, start);
    // The two empty buffers stay queued through a stop; reset returns them empty.
    EXPECT_EQ(midiInClose(in), MIDIERR_STILLPLAYING);
    ASSERT_EQ(midiInReset(in), MMSYSERR_NOERROR);
    // The recorder keeps accumulating: one record from the stop and two from the reset, which is
    // why the loop starts at 1.
    got = recorder.traffic();
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(got[i].message, MIM_LONGDATA);
        EXPECT_TRUE(got[i].bytes.empty());
        // Masking both flags checks two things at once: the header is marked done and is no longer
        // in the queue.
        EXPECT_EQ(got[i].header->dwFlags & (MHDR_DONE | MHDR_INQUEUE), MHDR_DONE);
    }
    closePair();
}

// Malformed input from another device, with two queued buffers of 8 bytes. Runs under ASan and
// UBSan with the rest of the suite.
struct MalformedCase {
    const char* name;
    std::vector<Bytes> events;
    std::vector<std::pair<std::uint32_t, Bytes>> expected;  // MIM_DATA records carry the bytes
    pm::InputStats stats;
};

// Turns the packed value of a MIM_DATA record back into wire bytes for comparison with the table.
// The padding goes, so 0xF8 becomes one byte and not three.
Bytes packed(std::uint32_t m) {
    Bytes b{static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m >> 8),
            static_cast<std::uint8_t>(m >> 16)};
    b.resize(pm::detail::shortMessageLength(b[0]));
    return b;
}

// The long sysex has 20 bytes for two buffers of 8, so 4 are dropped, its F7 among them. In the
// boundary case the first buffer is full and returned before the cut is seen, so an empty second
// buffer carries the MIM_LONGERROR. In the oversized event 3E 41 reuses status 90, and the lone 43
// is stray.
const MalformedCase kMalformed[] = {
    {"EmptyEvent", {{}}, {}, {0, 0, 0}},
    {"DataWithoutStatus", {{0x3C, 0x40, 0x90, 0x3C, 0x40}}, {{MIM_DATA, {0x90, 0x3C, 0x40}}}, {2, 0, 0}},
    {"SysexCutByStatus",
     {{0xF0, 0x01, 0x02, 0x90, 0x3C, 0x40}},
     {{MIM_LONGERROR, {0xF0, 0x01, 0x02}}, {MIM_DATA, {0x90, 0x3C, 0x40}}},
     {0, 0, 0}},
    {"SysexCutOnABufferBoundary",
     {{0xF0, 1, 2, 3, 4, 5, 6, 7, 0xB0, 0x07, 0x10}},
     {{MIM_LONGDATA, {0xF0, 1, 2, 3, 4, 5, 6, 7}}, {MIM_LONGERROR, {}}, {MIM_DATA, {0xB0, 0x07, 0x10}}},
     {0, 0, 0}},
    {"SysexLongerThanAllBuffers",
     {{0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0xF7}},
     {{MIM_LONGDATA, {0xF0, 1, 2, 3, 4, 5, 6, 7}}, {MIM_LONGDATA, {8, 9, 10, 11, 12, 13, 14, 15}}},
     {0, 4, 0}},
    {"StrayEndAndUndefinedBytes", {{0xF7, 0xF4, 0xFD, 0xF8}}, {{MIM_DATA, {0xF8}}}, {3, 0, 0}},
    {"OversizedShortMessageEvent",
     {{0x90, 0x3C, 0x40, 0x3E, 0x41, 0x43}},
     {{MIM_DATA, {0x90, 0x3C, 0x40}}, {MIM_DATA, {0x90, 0x3E, 0x41}}},
     {1, 0, 0}},
};

// Loopback is already a ::testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class LoopbackMalformed : public Loopback, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(LoopbackMalformed, NeverCrashesAndAccountsForEveryByte) {
    const auto& c = GetParam();
    openPair(0, 2, 8);
    for (const auto& e : c.events) {
        pm::InjectLoopbackInput(0, e.data(), e.size());
    }
    auto got = recorder.traffic();
    // Must stop the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].message, c.expected[i].first) << i;
        // Short messages arrive packed in `data`, long ones in `bytes`.
        EXPECT_EQ(got[i].message == MIM_DATA ? packed(got[i].data) : got[i].bytes,
                  c.expected[i].second)
            << i;
    }
    pm::InputStats stats;
    // The counters are read through the input handle, so this comes before closePair.
    ASSERT_EQ(pm::GetInputStats(in, &stats), MMSYSERR_NOERROR);
    EXPECT_EQ(stats.strayBytes, c.stats.strayBytes);
    EXPECT_EQ(stats.sysexBytesDropped, c.stats.sysexBytesDropped);
    closePair();
}

INSTANTIATE_TEST_SUITE_P(Input, LoopbackMalformed, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Loopback, SysexBeyondTheBuffersLosesOnlyItsOwnTail) {
    openPair(0, 1, 4);
    const Bytes longer = {0xF0, 1, 2, 3, 4, 5, 0xF7};
    pm::InjectLoopbackInput(0, longer.data(), longer.size());
    auto got = recorder.traffic();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, MIM_LONGDATA);  // the first four bytes filled the only buffer

    // A buffer added in the middle of a damaged message must not collect its tail as data.
    const Bytes part = {0xF0, 1, 2, 3, 4, 5};
    // Leaves only the records of the second phase for the checks below.
    recorder.clear();
    // The first message filled this buffer and so returned it, which makes it free to be queued
    // again.
    ASSERT_EQ(midiInAddBuffer(in, &(*sysex)[0], sizeof(MIDIHDR)), MMSYSERR_NOERROR);
    pm::InjectLoopbackInput(0, part.data(), part.size());
    SysexBuffers more(1, 4);
    ASSERT_EQ(more.queueAll(in), MMSYSERR_NOERROR);
    // 6 7 F7 ends the damaged message and is dropped even though a buffer is waiting. The new F0
    // is the first byte to go into that buffer.
    const Bytes tail = {6, 7, 0xF7, 0xF0, 0x11, 0xF7};
    pm::InjectLoopbackInput(0, tail.data(), tail.size());
    got = recorder.traffic();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, MIM_LONGDATA);
    EXPECT_EQ(got[0].bytes, (Bytes{0xF0, 1, 2, 3}));
    EXPECT_EQ(got[1].message, MIM_LONGDATA);
    EXPECT_EQ(got[1].bytes, (Bytes{0xF0, 0x11, 0xF7}));
    pm::InputStats stats;
    ASSERT_EQ(pm::GetInputStats(in, &stats), MMSYSERR_NOERROR);
    // The first message loses 4 5 F7; the second loses 4 5 from `part` and 6 7 F7 from `tail`.
    EXPECT_EQ(stats.sysexBytesDropped, 3u + 5u);
    closePair();
}

TEST_F(Loopback, AddedPairsReportTheirCapabilitiesAndBehaviour) {
    pm::LoopbackOptions fm;
    fm.name = u"Test FM";
    fm.technology = MOD_FMSYNTH;
    fm.voices = 9;
    fm.notes = 18;
    fm.support = MIDICAPS_CACHE;
    // The hook edits the caller's array in place, so a cleared entry tells the caller which patch
    // was not kept. `drum` separates midiOutCacheDrumPatches from midiOutCachePatches.
    fm.cacheHook = [](std::uint32_t, std::uint16_t* words, std::uint32_t flags, bool drum) {
        if (flags == MIDI_CACHE_BESTFIT && !drum) {
            words[3] = 0;  // the driver could not keep patch 3
        }
        return MMRESULT{MMSYSERR_NOERROR};
    };
    // The returned index is also the device id on both sides. Pair 0 is the default one, so the
    // three added here become 1, 2 and 3.
    std::size_t fmPair = pm::AddLoopbackPair(fm);
    pm::LoopbackOptions mapper;
    mapper.name = u"Test Mapper";
    mapper.mapper = true;
    mapper.support = MIDICAPS_CACHE;
    std::size_t mapperPair = pm::AddLoopbackPair(mapper);
    pm::LoopbackOptions failing;
    failing.name = u"Test Failing";
    failing.outOpenResult = MMSYSERR_NOMEM;
    failing.inOpenResult = MMSYSERR_NODRIVER;
    std::size_t failingPair = pm::AddLoopbackPair(failing);
    EXPECT_EQ(fmPair, 1u);
    EXPECT_EQ(failingPair, 3u);

    auto fmId = static_cast<std::uint32_t>(fmPair);
    MIDIOUTCAPSW caps{};
    ASSERT_EQ(midiOutGetDevCapsW(fmId, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(platform::text::toUtf8(caps.szPname), "Test FM");
    EXPECT_EQ(caps.wTechnology, MOD_FMSYNTH);
    EXPECT_EQ(caps.wVoices, 9);
    EXPECT_EQ(caps.wNotes, 18);
    EXPECT_EQ(caps.dwSupport, MIDICAPS_CACHE);

    HMIDIOUT h{};
    ASSERT_EQ(midiOutOpen(&h, fmId, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::uint16_t patches[128];
    // Every entry starts nonzero, so that the one the hook clears stands out from its neighbours.
    std::fill(std::begin(patches), std::end(patches), 0xFFFF);
    EXPECT_EQ(midiOutCachePatches(h, 0, patches, MIDI_CACHE_BESTFIT), MMSYSERR_NOERROR);
    EXPECT_EQ(patches[3], 0);
    EXPECT_EQ(patches[4], 0xFFFF);
    // A drum request does not meet the hook's condition, so it just succeeds.
    EXPECT_EQ(midiOutCacheDrumPatches(h, 0, patches, MIDI_CACHE_ALL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);

    // The mapper answers to its own id as well, reports the mapper technology and never
    // caches patches.
    ASSERT_EQ(midiOutGetDevCapsW(MIDI_MAPPER, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(platform::text::toUtf8(caps.szPname), "Test Mapper");
    EXPECT_EQ(caps.wTechnology, MOD_MAPPER);
    ASSERT_EQ(midiOutOpen(&h, MIDI_MAPPER, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::uint32_t id = 0;
    ASSERT_EQ(midiOutGetID(h, &id), MMSYSERR_NOERROR);
    // The handle reports the id it was opened with, not the pair's index 2.
    EXPECT_EQ(id, MIDI_MAPPER);
    EXPECT_EQ(midiOutCachePatches(h, 0, patches, MIDI_CACHE_ALL), MMSYSERR_NOTSUPPORTED);
    HMIDIOUT again{};
    // Both ids lead to the same port, which the mapper handle already occupies.
    EXPECT_EQ(midiOutOpen(&again, static_cast<std::uint32_t>(mapperPair), 0, 0, CALLBACK_NULL),
              MMSYSERR_ALLOCATED);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);

    // Failing opens leave nothing open behind.
    auto failId = static_cast<std::uint32_t>(failingPair);
    HMIDIIN hi{};
    EXPECT_EQ(midiOutOpen(&h, failId, 0, 0, CALLBACK_NULL), MMSYSERR_NOMEM);
    // `h` still held the value of the closed mapper handle, so this shows that a failed open
    // clears the caller's variable.
    EXPECT_EQ(h, HMIDIOUT{});
    EXPECT_EQ(midiInOpen(&hi, failId, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
    EXPECT_EQ(hi, HMIDIIN{});
    EXPECT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::uint16_t keys[128] = {};
    // Pair 0 reports no MIDICAPS_CACHE, so the request is refused. The mapper above refused
    // although its options included that flag.
    EXPECT_EQ(midiOutCachePatches(h, 0, keys, MIDI_CACHE_ALL), MMSYSERR_NOTSUPPORTED);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(Loopback, HandlesOfARemovedDeviceOutliveTheSnapshot) {
    pm::LoopbackOptions o;
    o.name = u"Test Temporary";
    auto id = static_cast<std::uint32_t>(pm::AddLoopbackPair(o));
    HMIDIOUT h{};
    ASSERT_EQ(midiOutOpen(&h, id, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // Removes the device while `h` is open. The handle then has no id to report, but sending and
    // closing must still succeed.
    pm::RemoveAddedLoopbackPairs();
    std::uint32_t now = 0;
    EXPECT_EQ(midiOutGetID(h, &now), MMSYSERR_NODRIVER);
    EXPECT_EQ(midiOutShortMsg(h, 0x403C90), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(Loopback, ResetTurnsSustainAndNotesOffOnEveryChannel) {
    HMIDIOUT h{};
    ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // Cleared after the open, so that the log holds only what the reset sends.
    pm::ClearLoopbackLog(0);
    ASSERT_EQ(midiOutReset(h), MMSYSERR_NOERROR);
    // A set ignores order and repeats. Two controllers on 16 channels make 32 distinct messages,
    // so the size check together with the lookups below rules out anything else.
    std::set<Bytes> sent;
    for (const auto& r : pm::LoopbackLog(0)) {
        sent.insert(r.bytes);
    }
    EXPECT_EQ(sent.size(), 32u);
    for (std::uint8_t ch = 0; ch < 16; ++ch) {
        EXPECT_EQ(sent.count(Bytes{static_cast<std::uint8_t>(0xB0 | ch), 64, 0}), 1u);
        EXPECT_EQ(sent.count(Bytes{static_cast<std::uint8_t>(0xB0 | ch), 123, 0}), 1u);
    }
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

// An input callback may pass input on (thru). Sending back into the port that is delivering is
// a feedback loop: it is cut and counted, never recursed into.
struct Thru {
    // Can be changed between sends, so one open input serves first for feedback and then for the
    // thru to another pair.
    HMIDIOUT target{};
    int calls = 0;
    // Static because the API takes a plain function; the object comes back through the instance
    // value given to midiInOpen. The open and close notices arrive here too, so only MIM_DATA is
    // counted and forwarded, with p1 already packed the way midiOutShortMsg takes it.
    static void proc(HMIDIIN, std::uint32_t msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
        auto* self = reinterpret_cast<Thru*>(instance);
        if (msg == MIM_DATA) {
            ++self->calls;
            midiOutShortMsg(self->target, static_cast<std::uint32_t>(p1));
        }
    }
};

TEST_F(Loopback, ThruFromACallbackReachesOtherPortsAndFeedbackIsCut) {
    pm::LoopbackOptions o;
    o.name = u"Test Thru";
    auto second = static_cast<std::uint32_t>(pm::AddLoopbackPair(o));
    // Pair 0's input echoes to pair 0's output (feedback) ...
    HMIDIOUT out0{};
    HMIDIIN in0{};
    Thru feedback;
    ASSERT_EQ(midiOutOpen(&out0, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // Set before the input starts, since the callback sends to the target as soon as a message
    // arrives.
    feedback.target = out0;
    ASSERT_EQ(midiInOpen(&in0, 0, reinterpret_cast<DWORD_PTR>(&Thru::proc),
                         reinterpret_cast<DWORD_PTR>(&feedback), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(in0), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutShortMsg(out0, 0x403C90), MMSYSERR_NOERROR);
    // The callback ran for the outer message only. Its own send back into pair 0 never reached it
    // and appears as the one lost event.
    EXPECT_EQ(feedback.calls, 1);
    pm::InputStats stats;
    ASSERT_EQ(pm::GetInputStats(in0, &stats), MMSYSERR_NOERROR);
    EXPECT_EQ(stats.eventsLost, 1u);

    // ... and a thru to the second pair arrives there.
    HMIDIOUT out1{};
    ASSERT_EQ(openBoth(second, second, recorder, out1, in), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    // Pair 0 still delivers to the callback, but the nested send now enters a port that is not
    // busy delivering, so it goes through unchanged.
    feedback.target = out1;
    ASSERT_EQ(midiOutShortMsg(out0, 0x7F3E90), MMSYSERR_NOERROR);
    auto got = recorder.traffic();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data, 0x7F3E90u);

    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    // in0 keeps the address of `feedback` for its callback, so it has to be closed before that
    // local goes out of scope.
    EXPECT_EQ(midiInClose(in0), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(out0), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(out1), MMSYSERR_NOERROR);
}

TEST(DeviceNames, LongNamesShortenStablyAndRepeatedNamesStayApart) {
    namespace d = pm::detail;
    // The two names differ only in their last character, so cutting off the end alone would make
    // them equal.
    const std::u16string longA = u"a2j:Some Very Long Client Name [128] (capture): port A";
    const std::u16string longB = u"a2j:Some Very Long Client Name [128] (capture): port B";
    std::vector<d::DeviceInfo> devices(5);
    devices[0].rawName = longA;
    devices[1].rawName = longB;
    devices[2].rawName = u"Synth";
    // Differs from the device before it only in case, which counts as a repeat; it keeps its own
    // spelling and gains " #2".
    devices[3].rawName = u"synth";
    devices[4].rawName = longA;
    d::assignDeviceNames(devices);
    std::set<std::u16string> folded;
    for (const auto& dev : devices) {
        // The limit includes the " #2" suffix, so an already shortened name has to give up
        // characters for it.
        EXPECT_LE(dev.name.size(), pm::kMaxDeviceName);
        folded.insert(platform::text::foldCase(dev.name));
    }
    EXPECT_EQ(folded.size(), devices.size()) << "names are unique, ignoring case";
    EXPECT_EQ(devices[0].name, d::fitDeviceName(longA)) << "the same name shortens alike";
    EXPECT_EQ(devices[0].name.substr(0, 20), longA.substr(0, 20));
    EXPECT_EQ(devices[2].name, u"Synth");
    EXPECT_EQ(devices[3].name, u"synth #2");
    EXPECT_EQ(devices[4].name.substr(devices[4].name.size() - 3), u" #2");
    // 31 characters pass unchanged: with the terminator they just fill the 32-character szPname.
    EXPECT_EQ(d::fitDeviceName(std::u16string(31, u'x')), std::u16string(31, u'x'));
}

}  // namespace

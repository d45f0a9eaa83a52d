// Checks that every backend must pass, run by each backend's tests on one output and one
// input device of it: the error table of capabilities, opening, handles and headers, and
// short messages with a 1,000-byte sysex sent out and received back in order.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "midi_test_support.h"
#include "platform/midi/midi.h"

namespace midi_test {

inline void checkErrorTable(std::uint32_t outId, std::uint32_t inId) {
    HMIDIOUT out{};
    HMIDIIN in{};
    InputRecorder recorder;
    ASSERT_EQ(openBoth(outId, inId, recorder, out, in), MMSYSERR_NOERROR);
    // A closed handle: its token must stay invalid even though its slot may be reused.
    HMIDIOUT closedOut{};
    HMIDIIN closedIn{};
    {
        HMIDIOUT o{};
        HMIDIIN i{};
        ASSERT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
        ASSERT_EQ(midiInClose(in), MMSYSERR_NOERROR);
        closedOut = out;
        closedIn = in;
        ASSERT_EQ(openBoth(outId, inId, recorder, o, i), MMSYSERR_NOERROR);
        out = o;
        in = i;
    }
    std::vector<char> memory(16);
    MIDIHDR header{};
    header.lpData = memory.data();
    header.dwBufferLength = 16;
    MIDIOUTCAPSW outCaps{};
    MIDIINCAPSW inCaps{};
    HMIDIOUT spareOut{};
    HMIDIIN spareIn{};
    std::uint32_t id = 0;
    const std::uint32_t hs = sizeof(MIDIHDR);

    struct Row {
        const char* what;
        std::function<MMRESULT()> call;
        MMRESULT expected;
    };
    const std::vector<Row> rows = {
        {"output caps past the last id", [&] { return midiOutGetDevCapsW(midiOutGetNumDevs(), &outCaps, sizeof outCaps); }, MMSYSERR_BADDEVICEID},
        {"input caps past the last id", [&] { return midiInGetDevCapsW(midiInGetNumDevs(), &inCaps, sizeof inCaps); }, MMSYSERR_BADDEVICEID},
        {"output caps into null", [&] { return midiOutGetDevCapsW(outId, nullptr, sizeof outCaps); }, MMSYSERR_INVALPARAM},
        {"input caps into null", [&] { return midiInGetDevCapsW(inId, nullptr, sizeof inCaps); }, MMSYSERR_INVALPARAM},
        {"open output without a handle", [&] { return midiOutOpen(nullptr, outId, 0, 0, CALLBACK_NULL); }, MMSYSERR_INVALPARAM},
        {"open output past the last id", [&] { return midiOutOpen(&spareOut, midiOutGetNumDevs(), 0, 0, CALLBACK_NULL); }, MMSYSERR_BADDEVICEID},
        {"open output with a callback", [&] { return midiOutOpen(&spareOut, outId, InputRecorder::callback(), 0, CALLBACK_FUNCTION); }, MMSYSERR_INVALFLAG},
        {"open an open output", [&] { return midiOutOpen(&spareOut, outId, 0, 0, CALLBACK_NULL); }, MMSYSERR_ALLOCATED},
        {"open an open input", [&] { return midiInOpen(&spareIn, inId, 0, 0, CALLBACK_NULL); }, MMSYSERR_ALLOCATED},
        {"open input with a null callback", [&] { return midiInOpen(&spareIn, inId, 0, 0, CALLBACK_FUNCTION); }, MMSYSERR_INVALPARAM},
        {"open input past the last id", [&] { return midiInOpen(&spareIn, midiInGetNumDevs(), 0, 0, CALLBACK_NULL); }, MMSYSERR_BADDEVICEID},
        {"send on a null handle", [&] { return midiOutShortMsg(HMIDIOUT{}, 0x403C90); }, MMSYSERR_INVALHANDLE},
        {"send on a closed handle", [&] { return midiOutShortMsg(closedOut, 0x403C90); }, MMSYSERR_INVALHANDLE},
        {"send on a made-up handle", [&] { return midiOutShortMsg(static_cast<HMIDIOUT>(static_cast<std::uint32_t>(out) ^ 0x5A5000), 0x403C90); }, MMSYSERR_INVALHANDLE},
        {"send data without status", [&] { return midiOutShortMsg(out, 0x403C); }, MMSYSERR_INVALPARAM},
        {"send a sysex status as a short message", [&] { return midiOutShortMsg(out, 0xF0); }, MMSYSERR_INVALPARAM},
        {"long message unprepared", [&] { return midiOutLongMsg(out, &header, hs); }, MIDIERR_UNPREPARED},
        {"long message without a header", [&] { return midiOutLongMsg(out, nullptr, hs); }, MMSYSERR_INVALPARAM},
        {"long message with a short header size", [&] { return midiOutLongMsg(out, &header, hs - 1); }, MMSYSERR_INVALPARAM},
        {"prepare on a closed handle", [&] { return midiOutPrepareHeader(closedOut, &header, hs); }, MMSYSERR_INVALHANDLE},
        {"prepare an empty header", [&] { MIDIHDR empty{}; return midiOutPrepareHeader(out, &empty, hs); }, MMSYSERR_INVALPARAM},
        {"add an unprepared buffer", [&] { return midiInAddBuffer(in, &header, hs); }, MIDIERR_UNPREPARED},
        {"prepare an input buffer", [&] { return midiInPrepareHeader(in, &header, hs); }, MMSYSERR_NOERROR},
        {"add it", [&] { return midiInAddBuffer(in, &header, hs); }, MMSYSERR_NOERROR},
        {"add it again while queued", [&] { return midiInAddBuffer(in, &header, hs); }, MIDIERR_STILLPLAYING},
        {"unprepare it while queued", [&] { return midiInUnprepareHeader(in, &header, hs); }, MIDIERR_STILLPLAYING},
        {"close the input while it holds a buffer", [&] { return midiInClose(in); }, MIDIERR_STILLPLAYING},
        {"reset returns the buffer", [&] { return midiInReset(in); }, MMSYSERR_NOERROR},
        {"unprepare it once returned", [&] { return midiInUnprepareHeader(in, &header, hs); }, MMSYSERR_NOERROR},
        {"input calls on a closed handle", [&] { return midiInStart(closedIn); }, MMSYSERR_INVALHANDLE},
        {"output id into null", [&] { return midiOutGetID(out, nullptr); }, MMSYSERR_INVALPARAM},
        {"output id", [&] { return midiOutGetID(out, &id); }, MMSYSERR_NOERROR},
        {"input id", [&] { return midiInGetID(in, &id); }, MMSYSERR_NOERROR},
        {"cache with an unknown request", [&] { std::uint16_t w[128] = {}; return midiOutCachePatches(out, 0, w, 9); }, MMSYSERR_INVALPARAM},
        {"close the output", [&] { return midiOutClose(out); }, MMSYSERR_NOERROR},
        {"close it again", [&] { return midiOutClose(out); }, MMSYSERR_INVALHANDLE},
        {"close the input", [&] { return midiInClose(in); }, MMSYSERR_NOERROR},
        {"close it again", [&] { return midiInClose(in); }, MMSYSERR_INVALHANDLE},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.call(), row.expected) << row.what;
    }
    EXPECT_EQ(header.dwFlags & (MHDR_DONE | MHDR_INQUEUE | MHDR_PREPARED), MHDR_DONE);
    EXPECT_EQ(spareOut, HMIDIOUT{});
    EXPECT_EQ(spareIn, HMIDIIN{});
    // The ids of the handles were the ones opened.
    HMIDIOUT o{};
    ASSERT_EQ(midiOutOpen(&o, outId, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutGetID(o, &id), MMSYSERR_NOERROR);
    EXPECT_EQ(id, outId);
    EXPECT_EQ(midiOutClose(o), MMSYSERR_NOERROR);
}

// What one round trip sent and got back.
struct RoundTrip {
    bool arrived = false;
    std::vector<std::uint32_t> shorts;
    std::vector<std::uint8_t> sysex;
    std::vector<Received> got;
    std::vector<int> bufferIndex;  // per record: which queued buffer came back, -1 for none
    std::uint32_t sysexFlagsAfter = 0;
};

// Sends short messages, a 1,000-byte sysex and one more short message from `outId`, with four
// 255-byte buffers queued at `inId`, and closes both again. `arrive(n)` waits until n records
// came in (a no-op for synchronous delivery).
inline RoundTrip runRoundTrip(std::uint32_t outId, std::uint32_t inId,
                              const std::function<bool(InputRecorder&, std::size_t)>& arrive) {
    RoundTrip trip;
    InputRecorder recorder;
    HMIDIOUT out{};
    HMIDIIN in{};
    EXPECT_EQ(openBoth(outId, inId, recorder, out, in), MMSYSERR_NOERROR);
    SysexBuffers buffers(4, 255);
    EXPECT_EQ(buffers.queueAll(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInStart(in), MMSYSERR_NOERROR);

    trip.shorts = {0x403C90, 0x0005C1, 0x7F07B2, 0x00003CE3, 0xF8};
    for (auto m : trip.shorts) {
        EXPECT_EQ(midiOutShortMsg(out, m), MMSYSERR_NOERROR);
    }
    LongMessage sysex(sysexOf(1000));
    trip.sysex = sysex.bytes;
    EXPECT_EQ(midiOutPrepareHeader(out, &sysex.header, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutLongMsg(out, &sysex.header, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(out, 0x00407E80), MMSYSERR_NOERROR);
    trip.shorts.push_back(0x00407E80);

    trip.arrived = arrive(recorder, trip.shorts.size() + 4);
    trip.got = recorder.traffic();
    for (const auto& r : trip.got) {
        int index = -1;
        for (int k = 0; k < 4; ++k) {
            index = r.header == &buffers[static_cast<std::size_t>(k)] ? k : index;
        }
        trip.bufferIndex.push_back(index);
    }
    trip.sysexFlagsAfter = sysex.header.dwFlags;
    EXPECT_EQ(midiOutUnprepareHeader(out, &sysex.header, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInReset(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    return trip;
}

// The short messages arrive in order, then the sysex in four buffers (255, 255, 255 and 235
// bytes, in the order they were queued, one MIM_LONGDATA each), then the last short message.
inline void expectRoundTrip(const RoundTrip& trip) {
    ASSERT_TRUE(trip.arrived) << "input did not arrive";
    const auto& got = trip.got;
    const std::size_t firstShorts = trip.shorts.size() - 1;
    ASSERT_EQ(got.size(), trip.shorts.size() + 4);
    for (std::size_t i = 0; i < firstShorts; ++i) {
        EXPECT_EQ(got[i].message, MIM_DATA);
        EXPECT_EQ(got[i].data, trip.shorts[i]) << i;
    }
    std::vector<std::uint8_t> joined;
    const std::size_t sizes[] = {255, 255, 255, 235};
    for (std::size_t k = 0; k < 4; ++k) {
        const auto& r = got[firstShorts + k];
        EXPECT_EQ(r.message, MIM_LONGDATA);
        EXPECT_EQ(r.bytes.size(), sizes[k]);
        EXPECT_EQ(trip.bufferIndex[firstShorts + k], static_cast<int>(k))
            << "buffers fill in the order they were queued";
        joined.insert(joined.end(), r.bytes.begin(), r.bytes.end());
    }
    EXPECT_EQ(joined, trip.sysex);
    EXPECT_EQ(got.back().message, MIM_DATA);
    EXPECT_EQ(got.back().data, trip.shorts.back());
    for (std::size_t i = 1; i < got.size(); ++i) {
        EXPECT_LE(got[i - 1].stampMs, got[i].stampMs) << "stamps never go back";
    }
    EXPECT_EQ(trip.sysexFlagsAfter & (MHDR_DONE | MHDR_INQUEUE), MHDR_DONE);
}

}  // namespace midi_test

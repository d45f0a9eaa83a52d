/*
 * Feeds raw MIDI bytes to InputDecoder and compares a text trace of its reports, and its count of
 * stray bytes, with expected values. Each table case gets a fresh decoder and TraceSink, one
 * feedEvent call per event and, where the case asks for it, a final reset. A second test checks
 * conservation instead: wherever a mixed stream is truncated or split, the bytes in the trace plus
 * the stray bytes must equal the bytes fed.
 */
#include "platform/midi/input_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using platform::midi::detail::DecoderSink;
using platform::midi::detail::InputDecoder;
using Bytes = std::vector<std::uint8_t>;

std::string hex(const std::uint8_t* p, std::size_t n) {
    std::string s;
    // Two digits and the terminator, so each byte adds exactly two characters; the cut test halves
    // text lengths on that basis.
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
    }
    return s;
}

// Writes what the decoder reports as text: "903C40" for a short message, "sysex F00102F7" for a
// complete system-exclusive message, "cut F001" for one that ended early.
class TraceSink final : public DecoderSink {
public:
    // The first byte sits in the lowest bits: 0x403C90 unpacks to 90 3C 40. The status byte
    // decides how many of the three are printed.
    void onShort(std::uint32_t m) override {
        std::uint8_t b[3] = {static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m >> 8),
                             static_cast<std::uint8_t>(m >> 16)};
        std::size_t n = platform::midi::detail::shortMessageLength(b[0]);
        ASSERT_GT(n, 0u) << "a short message must start with a status byte";
        ASSERT_EQ(m >> (8 * n), 0u) << "bytes beyond the message must be zero";
        trace.push_back(hex(b, n));
    }
    void onSysexData(const std::uint8_t* p, std::size_t n) override {
        ASSERT_GT(n, 0u);
        sysex += hex(p, n);
    }
    // A message enters the trace only when it ends, so a real-time byte inside it comes first: F0
    // 01 F8 02 F7 gives "F8", then "sysex F00102F7".
    void onSysexEnd(bool complete) override {
        trace.push_back((complete ? "sysex " : "cut ") + sysex);
        sysex.clear();
    }
    std::vector<std::string> trace;
    std::string sysex;
};

struct Case {
    const char* name;
    std::vector<Bytes> events;
    bool resetAfter;
    std::vector<std::string> expected;
    // Bytes that belong to no reported message. A dropped message counts with its status byte, so
    // 90 3C at the end of an event makes 2.
    std::uint64_t stray;
};

// Well-formed and malformed input alike; this table also runs under ASan and UBSan.
const Case kCases[] = {
    {"NoteOn", {{0x90, 0x3C, 0x40}}, false, {"903C40"}, 0},
    {"RunningStatusWithinAnEvent", {{0x90, 0x3C, 0x40, 0x3E, 0x41}}, false, {"903C40", "903E41"}, 0},
    {"RunningStatusEndsWithTheEvent", {{0x90, 0x3C, 0x40}, {0x3E, 0x41}}, false, {"903C40"}, 2},
    {"TwoByteMessages", {{0xC0, 0x05, 0xD1, 0x20}}, false, {"C005", "D120"}, 0},
    {"EmptyEvent", {{}}, false, {}, 0},
    {"DataWithoutStatus", {{0x3C, 0x40}}, false, {}, 2},
    {"MessageCutAtEventEnd", {{0x90, 0x3C}}, false, {}, 2},
    {"StatusCutByStatus", {{0x90, 0x3C, 0xB0, 0x07, 0x64}}, false, {"B00764"}, 2},
    {"SystemCommon", {{0xF2, 0x10, 0x20, 0xF1, 0x05, 0xF6}}, false, {"F21020", "F105", "F6"}, 0},
    {"SystemCommonHasNoRunningStatus", {{0xF1, 0x05, 0x06}}, false, {"F105"}, 1},
    {"UndefinedStatusBytes", {{0xF4, 0xF5, 0xF9, 0xFD}}, false, {}, 4},
    {"UndefinedStatusEndsRunningStatus", {{0x90, 0x3C, 0x40, 0xF4, 0x3E, 0x41}}, false,
     {"903C40"}, 3},
    {"StrayEndOfExclusive", {{0xF7}}, false, {}, 1},
    {"RealTimeInsideAMessage", {{0x90, 0xF8, 0x3C, 0xFE, 0x40}}, false, {"F8", "FE", "903C40"}, 0},
    {"Sysex", {{0xF0, 0x01, 0x02, 0xF7}}, false, {"sysex F00102F7"}, 0},
    {"EmptySysex", {{0xF0}, {0xF7}}, false, {"sysex F0F7"}, 0},
    {"SysexAcrossEvents", {{0xF0, 0x01}, {0x02}, {0x03, 0xF7}}, false, {"sysex F0010203F7"}, 0},
    {"RealTimeInsideSysex", {{0xF0, 0x01, 0xF8, 0x02, 0xF7}}, false, {"F8", "sysex F00102F7"}, 0},
    {"SysexCutByStatus", {{0xF0, 0x01, 0x02, 0x90, 0x3C, 0x40}}, false,
     {"cut F00102", "903C40"}, 0},
    {"SysexCutByNewSysex", {{0xF0, 0x01, 0xF0, 0x02, 0xF7}}, false, {"cut F001", "sysex F002F7"}, 0},
    {"SysexNeverEnded", {{0xF0, 0x01, 0x02}}, true, {"cut F00102"}, 0},
    {"SysexDropsPendingMessage", {{0x90, 0x3C, 0xF0, 0xF7}}, false, {"sysex F0F7"}, 2},
    {"DataAfterSysexEnd", {{0xF0, 0xF7, 0x01}}, false, {"sysex F0F7"}, 1},
};

class DecoderTable : public ::testing::TestWithParam<Case> {};

TEST_P(DecoderTable, ReportsMessagesAndCountsStrayBytes) {
    const Case& c = GetParam();
    InputDecoder decoder;
    TraceSink sink;
    // One call per event keeps the boundaries: 3E 41 after a note in the same event is a second
    // note, but in the next event it is two stray bytes.
    for (const auto& e : c.events) {
        decoder.feedEvent(e.data(), e.size(), sink);
    }
    if (c.resetAfter) {
        decoder.reset(sink);
    }
    EXPECT_EQ(sink.trace, c.expected);
    EXPECT_EQ(decoder.strayBytes(), c.stray);
    EXPECT_FALSE(c.resetAfter && decoder.inSysex());
}

INSTANTIATE_TEST_SUITE_P(Input, DecoderTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every prefix of a mixed stream, cut into events at every split point, decodes without
// faults, reports only whole short messages and accounts for every byte it does not deliver.
TEST(InputDecoder, EveryCutOfAMixedStreamStaysConsistent) {
    // No message here completes by running status. One would print a status byte that was never
    // fed, as 3E 41 printing 903E41 does, and the sum below would not hold.
    const Bytes stream = {0x90, 0x3C, 0x40, 0x3E, 0xF0, 0x01, 0xF8, 0x02, 0xF7, 0xB0,
                          0x07, 0x64, 0xF2, 0x01, 0xF0, 0x05, 0xC1, 0x09, 0xF7, 0x33};
    for (std::size_t end = 0; end <= stream.size(); ++end) {
        // Splits at 0 and at `end` make one of the two events empty.
        for (std::size_t split = 0; split <= end; ++split) {
            InputDecoder decoder;
            TraceSink sink;
            decoder.feedEvent(stream.data(), split, sink);
            decoder.feedEvent(stream.data() + split, end - split, sink);
            // Closes a sysex that is still open, so that its bytes reach the trace as "cut" and
            // are counted.
            decoder.reset(sink);
            std::size_t delivered = 0;
            for (const auto& t : sink.trace) {
                // Skips the word before the hex digits: "cut F001" has 8 characters and its space
                // at index 3, which leaves 4 digits, or 2 bytes.
                std::size_t hexChars = t.size() - (t.find(' ') == std::string::npos ? 0 : t.find(' ') + 1);
                delivered += hexChars / 2;
            }
            EXPECT_EQ(delivered + decoder.strayBytes(), end) << "end " << end << " split " << split;
            EXPECT_FALSE(decoder.inSysex());
        }
    }
}

}  // namespace

#include "platform/midi/output_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/midi/input_port.h"

namespace {

using platform::midi::detail::FixedCycleBuffer;
using platform::midi::detail::OutputQueue;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFrames = 64;

std::vector<std::pair<std::uint32_t, Bytes>> eventsOf(const FixedCycleBuffer& b) {
    std::vector<std::pair<std::uint32_t, Bytes>> out;
    for (const auto& e : b.events()) {
        out.push_back({e.offset, Bytes(b.bytes(e), b.bytes(e) + e.size)});
    }
    return out;
}

TEST(OutputQueue, WritesEachMessageOnePeriodLateAtTheOffsetItWasSentAt) {
    OutputQueue queue;
    FixedCycleBuffer buffer(4096);
    // Cycle [1000, 1064) is current while these are sent.
    queue.sendShort(1000, 0x403C90);
    queue.sendShort(1010, 0x0005C0);
    queue.sendShort(1063, 0x003C80);
    queue.process(1064, kFrames, buffer);
    using E = std::pair<std::uint32_t, Bytes>;
    EXPECT_EQ(eventsOf(buffer), (std::vector<E>{{0, {0x90, 0x3C, 0x40}},
                                                {10, {0xC0, 0x05}},
                                                {63, {0x80, 0x3C, 0x00}}}));

    // Sent while cycle 1064 runs: held for the next cycle, not rounded to its start.
    buffer.clear();
    queue.sendShort(1064 + 20, 0xF8);
    queue.process(1064, kFrames, buffer);
    EXPECT_TRUE(buffer.events().empty());
    queue.process(1128, kFrames, buffer);
    EXPECT_EQ(eventsOf(buffer), (std::vector<E>{{20, {0xF8}}}));

    // Late stamps (a missed cycle) go first; out-of-order stamps keep their order and never
    // step back in time within the cycle.
    buffer.clear();
    queue.sendShort(900, 0xFA);
    queue.sendShort(1150, 0xFB);
    queue.sendShort(1140, 0xFC);
    queue.process(1192, kFrames, buffer);
    EXPECT_EQ(eventsOf(buffer), (std::vector<E>{{0, {0xFA}}, {22, {0xFB}}, {22, {0xFC}}}));
    EXPECT_EQ(queue.dropped(), 0u);
}

TEST(OutputQueue, AFullQueueOrCycleBufferDropsTheNewestAndCountsIt) {
    OutputQueue queue(4);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(queue.sendShort(0, 0x400090 | (i << 8)));
    }
    EXPECT_FALSE(queue.sendShort(0, 0x407F90));
    EXPECT_EQ(queue.dropped(), 1u);
    // Room for three records of a 3-byte event.
    FixedCycleBuffer buffer(3 * (FixedCycleBuffer::kRecordBytes + 3));
    queue.process(kFrames, kFrames, buffer);
    ASSERT_EQ(buffer.events().size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(buffer.bytes(buffer.events()[i])[1], i) << "the oldest are kept";
    }
    EXPECT_EQ(queue.dropped(), 2u);
}

TEST(OutputQueue, LongMessagesComeBackDoneOnceWrittenOrDropped) {
    OutputQueue queue;
    std::vector<char> bytes = {char(0xF0), 0x01, 0x02, char(0xF7)};
    MIDIHDR fits{};
    fits.lpData = bytes.data();
    fits.dwBufferLength = 4;
    fits.dwFlags = MHDR_PREPARED;
    std::vector<char> huge(5000, 0x01);
    MIDIHDR tooBig{};
    tooBig.lpData = huge.data();
    tooBig.dwBufferLength = 5000;
    tooBig.dwFlags = MHDR_PREPARED;

    queue.sendLong(10, &fits);
    queue.sendLong(11, &tooBig);
    EXPECT_EQ(fits.dwFlags, MHDR_PREPARED | MHDR_INQUEUE);
    EXPECT_TRUE(queue.hasLongInFlight());
    FixedCycleBuffer buffer(1024);
    queue.process(kFrames, kFrames, buffer);
    ASSERT_EQ(buffer.events().size(), 1u);
    EXPECT_EQ(buffer.events()[0].offset, 10u);
    EXPECT_EQ(std::memcmp(buffer.bytes(buffer.events()[0]), bytes.data(), 4), 0);
    EXPECT_EQ(fits.dwFlags, MHDR_PREPARED | MHDR_DONE);
    EXPECT_EQ(tooBig.dwFlags, MHDR_PREPARED | MHDR_DONE);
    EXPECT_EQ(queue.dropped(), 1u);
    EXPECT_FALSE(queue.hasLongInFlight());
}

TEST(OutputQueue, AFlushDropsWhatWasQueued) {
    OutputQueue queue;
    std::vector<char> bytes = {char(0xF0), char(0xF7)};
    MIDIHDR h{};
    h.lpData = bytes.data();
    h.dwBufferLength = 2;
    queue.sendShort(1, 0x403C90);
    queue.sendLong(2, &h);
    queue.requestFlush();
    FixedCycleBuffer buffer(1024);
    queue.process(kFrames, kFrames, buffer);
    EXPECT_TRUE(buffer.events().empty());
    EXPECT_EQ(h.dwFlags, MHDR_DONE);
    queue.sendShort(70, 0xF8);
    queue.process(2 * kFrames, kFrames, buffer);
    EXPECT_EQ(buffer.events().size(), 1u);
}

// Four threads send to one port while this thread runs the process routine in place of the
// audio server. Every message is either written or counted dropped, and each sender's messages
// come out in the order it sent them.
TEST(OutputQueueStress, FourSendersAndTheProcessRoutine) {
    constexpr int kSenders = 4;
    constexpr std::uint32_t kEach = 16000;  // below 2^14, the sequence numbers' range
    OutputQueue queue(256);
    std::atomic<std::uint32_t> frameClock{kFrames};
    std::atomic<int> running{kSenders};
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t) {
        senders.emplace_back([&, t] {
            for (std::uint32_t i = 0; i < kEach; ++i) {
                // Channel = sender, the two data bytes = a 14-bit sequence number.
                std::uint32_t m = (0x90u | t) | ((i & 0x7F) << 8) | (((i >> 7) & 0x7F) << 16);
                queue.sendShort(frameClock.load(std::memory_order_relaxed), m);
            }
            running.fetch_sub(1);
        });
    }
    FixedCycleBuffer buffer(32768);
    std::uint32_t last[kSenders];
    bool seen[kSenders] = {};
    std::uint64_t written = 0;
    std::uint32_t cycleStart = kFrames;
    auto cycle = [&] {
        cycleStart += kFrames;
        frameClock.store(cycleStart, std::memory_order_relaxed);
        buffer.clear();
        queue.process(cycleStart, kFrames, buffer);
        std::uint32_t previousOffset = 0;
        for (const auto& e : buffer.events()) {
            const std::uint8_t* b = buffer.bytes(e);
            int t = b[0] & 0x0F;
            std::uint32_t seq = b[1] | (std::uint32_t{b[2]} << 7);
            ASSERT_LT(t, kSenders);
            if (seen[t]) {
                ASSERT_GT(seq, last[t]) << "sender " << t << " out of order";
            }
            seen[t] = true;
            last[t] = seq;
            ASSERT_GE(e.offset, previousOffset);
            previousOffset = e.offset;
            ++written;
        }
    };
    while (running.load() > 0) {
        cycle();
    }
    cycle();
    cycle();
    for (auto& s : senders) {
        s.join();
    }
    EXPECT_EQ(written + queue.dropped(), std::uint64_t{kSenders} * kEach);
    EXPECT_GT(written, 0u);
}

// Buffers are added from another thread while sysex arrives through the input cycle routine:
// every byte ends in a returned buffer or in the drop count, and no buffer comes back twice.
TEST(InputPortStress, BuffersAddedWhileSysexArrives) {
    namespace d = platform::midi::detail;
    struct Seen {
        std::uint64_t bytes = 0;
        std::vector<MIDIHDR*> returned;
        static void proc(HMIDIIN, std::uint32_t msg, DWORD_PTR inst, DWORD_PTR p1, DWORD_PTR) {
            auto* self = reinterpret_cast<Seen*>(inst);
            if (msg == MIM_LONGDATA || msg == MIM_LONGERROR) {
                auto* h = reinterpret_cast<MIDIHDR*>(p1);
                self->bytes += h->dwBytesRecorded;
                self->returned.push_back(h);
            }
        }
    } seen;
    d::InputPort port(&Seen::proc, reinterpret_cast<DWORD_PTR>(&seen));
    port.start();

    constexpr std::size_t kBuffers = 600;
    std::vector<std::vector<char>> memory(kBuffers, std::vector<char>(48));
    std::vector<MIDIHDR> headers(kBuffers);
    for (std::size_t i = 0; i < kBuffers; ++i) {
        headers[i] = MIDIHDR{};
        headers[i].lpData = memory[i].data();
        headers[i].dwBufferLength = 48;
        headers[i].dwFlags = MHDR_PREPARED;
    }
    std::thread adder([&] {
        for (auto& h : headers) {
            ASSERT_EQ(port.addBuffer(&h), MMSYSERR_NOERROR);
            std::this_thread::yield();
        }
    });

    // 200 messages of 120 bytes in events of 50 bytes.
    std::vector<std::uint8_t> stream;
    for (int m = 0; m < 200; ++m) {
        stream.push_back(0xF0);
        for (int i = 0; i < 118; ++i) {
            stream.push_back(static_cast<std::uint8_t>((m + i) & 0x7F));
        }
        stream.push_back(0xF7);
    }
    for (std::size_t at = 0; at < stream.size(); at += 50) {
        std::size_t n = std::min<std::size_t>(50, stream.size() - at);
        d::processInputCycle(
            port, 1,
            [&](std::size_t, std::uint32_t& offset, const std::uint8_t*& data, std::size_t& size) {
                offset = 0;
                data = stream.data() + at;
                size = n;
                return true;
            },
            0, 20.8);
    }
    adder.join();
    port.reset();
    EXPECT_EQ(seen.bytes + port.stats().sysexBytesDropped, stream.size());
    std::sort(seen.returned.begin(), seen.returned.end());
    EXPECT_EQ(std::adjacent_find(seen.returned.begin(), seen.returned.end()), seen.returned.end());
    EXPECT_EQ(seen.returned.size(), kBuffers);
    EXPECT_FALSE(port.hasQueuedBuffers());
}

}  // namespace

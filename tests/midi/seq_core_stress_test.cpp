// The MIDI core with every context at once: the timer steps the transport on the manual clock
// while a play thread fills packets, other threads change track state, tempo and flush steps,
// live input arrives on a loopback port and an input thread drains the record ring. Every
// note-on that left must be matched by its note-off once playback stops.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/midi/seq_core_fixture.h"

namespace seq_core_test {
namespace {

constexpr std::uint32_t kStressWindow = 480;
constexpr int kStressNotesPerPacket = 6;

// Fills the packet the way a clock source does: records and tick words first, then the shared
// header words, ready last.
void stressFill(seqpkt::PlayPacket& packet, std::uint32_t start, std::uint32_t handle) {
    packet.store32(seqpkt::kStartTick, start);
    packet.store32(seqpkt::kEndTick, start + kStressWindow);
    for (int i = 0; i < kStressNotesPerPacket; ++i) {
        const auto note = static_cast<std::uint32_t>(40 + (start / kStressWindow + i) % 40);
        seqpkt::writeRecord(packet, static_cast<std::size_t>(i),
                            {start + static_cast<std::uint32_t>(i) * 70,
                             0x10000000u | 0x90 | note << 8 | 100u << 16, handle, 30,
                             static_cast<std::uint16_t>(i % 2)});
    }
    packet.store16(seqpkt::kLocateFlag, 0);
    packet.store16(seqpkt::kSecondLocate, 0);
    packet.store16(seqpkt::kReadIndex, 0);
    packet.store16(seqpkt::kCount, kStressNotesPerPacket);
    packet.store16(seqpkt::kReady, 1);
}

class SeqCoreStress : public SeqCoreTest {};

TEST_F(SeqCoreStress, TimerPlayThreadSettersFlushAndInput) {
    platform::midi::LoopbackOptions options;
    options.name = u"Stress Input";
    const std::size_t pair = platform::midi::AddLoopbackPair(std::move(options));
    HMIDIIN in{};
    ASSERT_EQ(core_->InOpen(&in, static_cast<std::uint32_t>(pair)), MMSYSERR_NOERROR);
    ASSERT_EQ(core_->InStart(in), MMSYSERR_NOERROR);

    seqpkt::PlayPacketBlock& block = *core_->GetPlayPackets();
    std::uint32_t nextStart = 0;
    stressFill(*block.packetA, nextStart, handle());
    nextStart += kStressWindow;
    startPlaying(12000, 64, [](ISeqCore& core) {
        core.SetTrackMute(0, 0, 0);
        core.SetTrackMute(1, 0, 0);
    });

    // Input that arrives while an operation holds the busy count is lost, so the timer runs on
    // until some input made it through once the setters are done.
    std::atomic<bool> done{false};
    std::atomic<int> recorded{0};
    std::thread timer([&] {
        for (int ms = 0; ms < 1500 || (recorded == 0 && ms < 60000); ++ms) {
            clock_.advance(1);
        }
        done = true;
    });
    std::thread filler([&] {
        while (!done) {
            const std::uint16_t active = seqpkt::load16(block.selector);
            for (std::uint16_t which : {std::uint16_t{1}, std::uint16_t{2}}) {
                seqpkt::PlayPacket* p = block.packet(which);
                if (which != active && p->load16(seqpkt::kReady) == 0) {
                    stressFill(*p, nextStart, handle());
                    nextStart += kStressWindow;
                    if (active == 0) {
                        seqpkt::store16(block.selector, which);
                    }
                    break;
                }
            }
            std::this_thread::yield();
        }
    });
    std::thread setters([&] {
        for (int i = 0; i < 2000 && !done; ++i) {
            core_->SetTrackKeyOffset(i % 2, i % 5 - 2);
            core_->SetTrackVelocityOffset2(0, i % 7);
            core_->SetTrackNoteFilter(1, i % 2, -1, 41 + i % 3);
            core_->SetTempo(9000 + (i % 50) * 100);
            core_->SetLoopRange(0, 0, i);
            core_->IsDrained();
            core_->GetClockPosition();
            std::this_thread::yield();
        }
    });
    std::thread flusher([&] {
        for (int i = 0; i < 2000 && !done; ++i) {
            core_->FlushStep();
            std::this_thread::yield();
        }
    });
    std::thread input([&] {
        seqpkt::InputEntry e{};
        for (std::uint8_t i = 0; !done; ++i) {
            const std::uint8_t bytes[3] = {0x90, static_cast<std::uint8_t>(i & 0x7F), 64};
            platform::midi::InjectLoopbackInput(pair, bytes, sizeof bytes);
            while (core_->GetInputRing()->pop(e)) {
                if (e.word != seqpkt::kLoopMarker) {
                    ++recorded;
                }
            }
            std::this_thread::yield();
        }
    });
    timer.join();
    filler.join();
    setters.join();
    flusher.join();
    input.join();
    ASSERT_EQ(core_->Stop(), 1);

    int ons = 0;
    int offs = 0;
    for (const Sent& s : loopbackSent()) {
        if ((s.message & 0xF0) == 0x90) {
            ((s.message >> 16) != 0 ? ons : offs) += 1;
        }
    }
    EXPECT_GT(ons, 0);
    EXPECT_EQ(ons, offs);
    EXPECT_GT(recorded.load(), 0);
    core_->CloseAll();
    platform::midi::RemoveAddedLoopbackPairs();
}

}  // namespace
}  // namespace seq_core_test

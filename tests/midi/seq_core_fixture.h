// A MIDI core on the manual clock for the core's tests: a fresh core per test with its own
// option folder, the default loopback pair's output open, play packets written byte by byte
// at their fixed offsets, and what the loopback output sent, as packed messages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "midi/core/seq_core.h"
#include "platform/midi/devices.h"
#include "platform/system/clock.h"
#include "platform/system/sync.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_seq_host.h"

namespace seq_core_test {

struct PacketRecord {
    std::uint32_t tick;
    std::uint32_t word;
    std::uint32_t handle;
    std::uint32_t extra;
    std::uint16_t track;
};

inline void put16(std::uint8_t* b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put32(std::uint8_t* b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Header: start tick @0, end tick @4, start flag @8, locate @10, second locate @12, loop @14,
// ready @16, read index @18, count @20; 18-byte records from 22. Ready is written last.
inline void writePacket(seqpkt::PlayPacket& packet, std::uint32_t start, std::uint32_t end,
                        const std::vector<PacketRecord>& records, bool locate = false,
                        std::uint16_t countOverride = 0) {
    std::uint8_t* b = packet.bytes();
    for (int i = 0; i < 22; ++i) {
        b[i] = 0;
    }
    put32(b, 0, start);
    put32(b, 4, end);
    put16(b, 10, locate ? 1 : 0);
    put16(b, 12, locate ? 1 : 0);
    put16(b, 20, countOverride != 0 ? countOverride : static_cast<std::uint16_t>(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::uint8_t* r = b + 22 + 18 * i;
        put32(r, 0, records[i].tick);
        put32(r, 4, records[i].word);
        put32(r, 8, records[i].handle);
        put32(r, 12, records[i].extra);
        put16(r, 16, records[i].track);
    }
    packet.store16(seqpkt::kReady, 1);
}

struct Sent {
    std::uint32_t timeMs;
    std::uint32_t message;
    bool operator==(const Sent&) const = default;
};

inline std::vector<Sent> loopbackSent(std::size_t pair = 0) {
    std::vector<Sent> sent;
    for (const auto& r : platform::midi::LoopbackLog(pair)) {
        std::uint32_t m = 0;
        for (std::size_t i = 0; i < r.bytes.size() && i < 3; ++i) {
            m |= static_cast<std::uint32_t>(r.bytes[i]) << (8 * i);
        }
        sent.push_back({r.timeMs, m});
    }
    return sent;
}

inline std::vector<std::uint32_t> messagesOf(const std::vector<Sent>& sent) {
    std::vector<std::uint32_t> m;
    for (const Sent& s : sent) {
        m.push_back(s.message);
    }
    return m;
}

inline constexpr std::uint32_t kStartMs = 1000;

class SeqCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::midi::ClearLoopbackLog(0);
        ASSERT_EQ(core_->Init(&host_, &playWake_, &inputWake_), 1);
        ASSERT_EQ(core_->OutOpen(&out_, 0), MMSYSERR_NOERROR);
    }
    void TearDown() override {
        core_->CloseAll();
        core_->OutClose(out_);
        platform::midi::ClearLoopbackLog(0);
    }

    std::uint32_t handle() const { return static_cast<std::uint32_t>(out_); }
    seqpkt::PlayPacket& packetA() { return *core_->GetPlayPackets()->packetA; }
    seqpkt::PlayPacket& packetB() { return *core_->GetPlayPackets()->packetB; }

    // Internal mode at the tempo and rate, located and playing from tick 0 with packet A
    // selected (a filler selects the first packet of a playback itself). Track offsets and
    // mutes are set after the locate, which clears them.
    void startPlaying(std::int32_t bpm100 = 12000, std::int32_t rate = 64,
                      const std::function<void(ISeqCore&)>& afterLocate = {}) {
        ASSERT_EQ(core_->SetSyncMode(0, nullptr), 1);
        core_->SetTempo(bpm100);
        core_->SetSyncRate(rate);
        ASSERT_EQ(core_->Locate(0), 1);
        if (afterLocate) {
            afterLocate(*core_);
        }
        seqpkt::store16(core_->GetPlayPackets()->selector, 1);
        ASSERT_EQ(core_->Play(0), 1);
    }

    vexil_test::ScopedConfigFolder home_;
    platform::ManualClock clock_{kStartMs};
    vexil_test::FakeSeqHost host_;
    platform::Event playWake_;
    platform::Event inputWake_;
    std::unique_ptr<CSeqCore> core_ = std::make_unique<CSeqCore>();
    HMIDIOUT out_{};
};

}  // namespace seq_core_test

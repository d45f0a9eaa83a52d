// Fuzz target: the MIDI core fed live input bytes on a loopback port and play packets of
// arbitrary records and counts, while its clock ticks on the manual clock. Each input is a list
// of operations (one byte each, then its operands): input bytes, time passing, play and stop,
// stamps honoured or ignored, key bindings, record kinds, port claims and packets.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "midi/core/seq_core.h"
#include "platform/midi/devices.h"
#include "platform/system/clock.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

class SeqCoreFuzzHost final : public ISeqHost {
public:
    void SnapFramesToSixteenth(std::int32_t*, std::int32_t*) override {}
    std::int32_t GetDelayToNextFrame(std::int32_t, std::int32_t*) override { return -1; }
    void EchoMidiInput(std::uint32_t, std::uint32_t) override { ++echoed; }
    std::uint32_t GetTickTime(std::int32_t) override { return 0; }
    std::uint64_t echoed = 0;
};

struct SeqCoreFuzzReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::uint16_t word16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
    std::uint32_t word32() { return static_cast<std::uint32_t>(word16()) | static_cast<std::uint32_t>(word16()) << 16; }
};

struct SeqCoreFuzzWorld {
    platform::ManualClock clock{5000};
    std::size_t pair = 0;
    SeqCoreFuzzWorld() {
        platform::midi::LoopbackOptions options;
        options.name = u"Fuzz Input";
        pair = platform::midi::AddLoopbackPair(std::move(options));
    }
};

void fillPacket(CSeqCore& core, SeqCoreFuzzReader& in, std::uint32_t handle) {
    seqpkt::PlayPacketBlock& block = *core.GetPlayPackets();
    const std::uint16_t active = seqpkt::load16(block.selector);
    const std::uint16_t target = active == 1 ? 2 : 1;
    seqpkt::PlayPacket& p = *block.packet(target);
    if (p.load16(seqpkt::kReady) != 0) {
        return;
    }
    p.store32(seqpkt::kStartTick, in.word16());
    p.store32(seqpkt::kEndTick, in.word16());
    p.store16(seqpkt::kLocateFlag, in.byte() & 1);
    const std::size_t records = in.byte() % 16;
    for (std::size_t i = 0; i < records; ++i) {
        seqpkt::OutputRecord rec;
        rec.tick = in.word16();
        rec.word = in.word32();
        rec.handle = (in.byte() & 1) ? handle : 0;
        rec.extra = in.word16();
        rec.track = in.word16();
        seqpkt::writeRecord(p, i, rec);
    }
    p.store16(seqpkt::kReadIndex, 0);
    // The count may claim more records than were written, or more than fit.
    p.store16(seqpkt::kCount, (in.byte() & 1) ? in.word16() : static_cast<std::uint16_t>(records));
    p.store16(seqpkt::kReady, 1);
    if (active == 0) {
        seqpkt::store16(block.selector, target);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SeqCoreFuzzWorld world;
    SeqCoreFuzzHost host;
    auto core = std::make_unique<CSeqCore>();
    FUZZ_CHECK(core->Init(&host, nullptr, nullptr) == 1);
    HMIDIOUT out{};
    FUZZ_CHECK(core->OutOpen(&out, 0) == MMSYSERR_NOERROR);
    HMIDIIN in{};
    FUZZ_CHECK(core->InOpen(&in, static_cast<std::uint32_t>(world.pair)) == MMSYSERR_NOERROR);
    core->InStart(in);
    FUZZ_CHECK(core->SetSyncMode(0, nullptr) == 1);
    core->SetTrackMute(0, 0, 0);

    SeqCoreFuzzReader reader{data, size};
    bool playing = false;
    while (reader.more()) {
        switch (reader.byte() % 9) {
        case 0: {
            std::uint8_t bytes[3] = {reader.byte(), reader.byte(), reader.byte()};
            platform::midi::InjectLoopbackInput(world.pair, bytes, 1 + reader.byte() % 3);
            break;
        }
        case 1:
            world.clock.advance(reader.byte() % 64);
            break;
        case 2:
            world.clock.set(world.clock.nowMs() + reader.byte());
            break;
        case 3:
            if (playing) {
                core->Stop();
            } else {
                core->SetLoopRange(reader.byte() & 1, 0, reader.word16());
                core->Locate(reader.word16());
                core->Play(0);
            }
            playing = !playing;
            break;
        case 4:
            core->SetIgnoreInTimeStamps(reader.byte() & 1);
            break;
        case 5:
            core->ArmKeyBindings(1, 2, reader.byte());
            break;
        case 6:
            core->SetRecordKinds(reader.byte());
            core->SetInPortFlags(in, reader.word32());
            break;
        case 7:
            fillPacket(*core, reader, static_cast<std::uint32_t>(out));
            break;
        case 8:
            core->SetTrackKeyOffset(reader.byte() % 4, static_cast<std::int8_t>(reader.byte()));
            core->SetTrackVelocityOffset(reader.byte() % 4, static_cast<std::int8_t>(reader.byte()));
            core->FlushStep();
            break;
        }
        const seqpkt::PlayPacketBlock& block = *core->GetPlayPackets();
        FUZZ_CHECK(block.packetA->load16(seqpkt::kReadIndex) <= seqpkt::kMaxRecords);
        FUZZ_CHECK(block.packetB->load16(seqpkt::kReadIndex) <= seqpkt::kMaxRecords);
        FUZZ_CHECK(core->InputQueue().Pending() < CSeqCore::kMidiInEntries);
    }
    core->Stop();
    core->CloseAll();
    core->OutClose(out);
    platform::midi::ClearLoopbackLog(0);
    return 0;
}

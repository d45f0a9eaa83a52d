// Fuzz target: MIDI input bytes from another client, cut into events, through the decoder and
// the system-exclusive buffering of an input port with small buffers that are handed back as
// they return. The first byte of each chunk chooses the event length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/midi/input_decoder.h"
#include "platform/midi/input_port.h"

namespace {

namespace d = platform::midi::detail;

struct Buffers {
    std::vector<std::vector<char>> memory;
    std::vector<MIDIHDR> headers;
    d::InputPort* port = nullptr;
    bool recycle = true;
    std::uint64_t shortBytes = 0;
    std::uint64_t shorts = 0;
    std::uint64_t sysexBytes = 0;

    static void proc(HMIDIIN, std::uint32_t msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
        auto* self = reinterpret_cast<Buffers*>(instance);
        if (msg == MIM_DATA) {
            auto m = static_cast<std::uint32_t>(p1);
            std::size_t n = d::shortMessageLength(static_cast<std::uint8_t>(m));
            if (n == 0 || (m >> (8 * n)) != 0) {
                std::abort();  // a whole message that starts with its status byte
            }
            self->shortBytes += n;
            ++self->shorts;
        } else if (msg == MIM_LONGDATA || msg == MIM_LONGERROR) {
            auto* h = reinterpret_cast<MIDIHDR*>(p1);
            if (h->dwBytesRecorded > h->dwBufferLength) {
                std::abort();
            }
            self->sysexBytes += h->dwBytesRecorded;
            if (self->recycle) {
                self->port->addBuffer(h);  // hand it back, as the input thread does
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Buffers buffers;
    buffers.memory.assign(3, std::vector<char>(7));
    buffers.headers.resize(3);
    d::InputPort port(&Buffers::proc, reinterpret_cast<DWORD_PTR>(&buffers));
    buffers.port = &port;
    for (std::size_t i = 0; i < buffers.headers.size(); ++i) {
        buffers.headers[i] = MIDIHDR{};
        buffers.headers[i].lpData = buffers.memory[i].data();
        buffers.headers[i].dwBufferLength = 7;
        buffers.headers[i].dwFlags = MHDR_PREPARED;
        port.addBuffer(&buffers.headers[i]);
    }
    port.start();
    std::size_t at = 0;
    std::uint64_t fed = 0;
    while (at < size) {
        std::size_t length = data[at++] % 16;
        if (length > size - at) {
            length = size - at;
        }
        auto lock = port.beginDelivery(true);
        port.deliverLocked(data + at, length, 0);
        fed += length;
        at += length;
    }
    buffers.recycle = false;
    port.reset();
    // Every byte was delivered, buffered or counted as dropped. A message under running status
    // reports its status byte without having received it, so each short message may account
    // for one byte more than came in.
    auto stats = port.stats();
    std::uint64_t accounted =
        buffers.shortBytes + buffers.sysexBytes + stats.strayBytes + stats.sysexBytesDropped;
    if (accounted < fed || accounted > fed + buffers.shorts || port.hasQueuedBuffers()) {
        std::abort();
    }
    d::InputDecoder decoder;  // the bare decoder over the whole input as one event
    struct Sink final : d::DecoderSink {
        void onShort(std::uint32_t) override {}
        void onSysexData(const std::uint8_t*, std::size_t) override {}
        void onSysexEnd(bool) override {}
    } sink;
    decoder.feedEvent(data, size, sink);
    decoder.reset(sink);
    return 0;
}

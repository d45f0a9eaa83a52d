// Turns the bytes of MIDI input events into whole messages: short messages (running status
// within one event), system-exclusive runs that may span events, and real-time bytes wherever
// they stand. Malformed input never stops it: bytes that belong to no message are dropped and
// counted, and a system-exclusive message cut by another status byte ends as incomplete.
// One delivery thread at a time; no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::midi::detail {

class DecoderSink {
public:
    // A whole short message, packed: status in the low byte, then the data bytes.
    virtual void onShort(std::uint32_t message) = 0;
    // The next bytes of the current system-exclusive message (the first run starts with F0,
    // the last of a complete message ends with F7).
    virtual void onSysexData(const std::uint8_t* data, std::size_t size) = 0;
    // The message ended: with F7 (complete) or cut by a status byte or a reset (not complete).
    virtual void onSysexEnd(bool complete) = 0;

protected:
    ~DecoderSink() = default;
};

class InputDecoder {
public:
    // Bytes of one event. Running status and an unfinished short message end with the event;
    // a system-exclusive message goes on into the next one.
    void feedEvent(const std::uint8_t* data, std::size_t size, DecoderSink& sink);
    // Ends an open system-exclusive message as incomplete and forgets all state.
    void reset(DecoderSink& sink);

    bool inSysex() const { return inSysex_; }
    std::uint64_t strayBytes() const { return stray_; }

private:
    void statusByte(std::uint8_t b, DecoderSink& sink);
    void dropPending();

    std::uint8_t status_ = 0;     // status of the message being collected, 0 when none
    std::uint8_t need_ = 0;       // data bytes it takes
    std::uint8_t have_ = 0;       // data bytes collected
    bool statusFresh_ = false;    // its status byte came in this message (not running status)
    std::uint8_t data_[2] = {0, 0};
    bool inSysex_ = false;
    std::uint64_t stray_ = 0;
};

// Bytes a short message of this status occupies (1 to 3), 0 for a byte that cannot lead one.
std::size_t shortMessageLength(std::uint8_t status);

}  // namespace platform::midi::detail

/*
 * Splits each event's bytes into short messages and system-exclusive runs and hands them to the
 * sink as they complete. feedEvent drives a small state machine: at most one of an open sysex or a
 * collecting status is active, and a status byte switches between them. Sysex data is passed on as
 * pointers into the caller's array, so the sink must copy what it keeps.
 */
#include "platform/midi/input_decoder.h"

namespace platform::midi::detail {

// The low nibble of a channel status is its channel, so 0xC5 is judged as 0xC0 and gives 2, while
// 0x93 gives 3.
std::size_t shortMessageLength(std::uint8_t status) {
    if (status < 0x80) {
        return 0;
    }
    if (status < 0xF0) {
        std::uint8_t kind = status & 0xF0;
        return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
    }
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    case 0xF6:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:
        return 1;
    default:  // F0 and F7 frame sysex; F4, F5, F9 and FD are undefined
        return 0;
    }
}

void InputDecoder::dropPending() {
    if (status_ != 0) {
        // A running status was already delivered with an earlier message, so it isn't counted
        // again: 90 3C cut short adds 2, but a lone 3C after a whole 90 message adds 1.
        stray_ += have_ + (statusFresh_ ? 1 : 0);
    }
    status_ = 0;
    have_ = 0;
    statusFresh_ = false;
}

void InputDecoder::statusByte(std::uint8_t b, DecoderSink& sink) {
    dropPending();
    if (b == 0xF0) {
        inSysex_ = true;
        return;
    }
    std::size_t length = shortMessageLength(b);
    if (length == 0) {  // F7 outside sysex, F4, F5
        ++stray_;
        return;
    }
    if (length == 1) {  // tune request
        sink.onShort(b);
        return;
    }
    status_ = b;
    need_ = static_cast<std::uint8_t>(length - 1);
    statusFresh_ = true;
}

void InputDecoder::feedEvent(const std::uint8_t* data, std::size_t size, DecoderSink& sink) {
    std::size_t runStart = 0;
    // A sysex left open by the previous event continues at index 0 of this one.
    bool inRun = inSysex_;
    auto flushRun = [&](std::size_t end) {
        if (inRun && end > runStart) {
            sink.onSysexData(data + runStart, end - runStart);
        }
        inRun = false;
    };
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t b = data[i];
        if (b >= 0xF8) {
            // Real-time bytes may stand anywhere, even inside sysex, and change no state.
            flushRun(i);
            if (shortMessageLength(b) == 1) {
                sink.onShort(b);
            } else {
                ++stray_;
            }
            if (inSysex_) {
                inRun = true;
                runStart = i + 1;
            }
            continue;
        }
        if (inSysex_) {
            if (b < 0x80) {
                continue;  // part of the run
            }
            if (b == 0xF7) {
                inRun = true;
                flushRun(i + 1);
                inSysex_ = false;
                sink.onSysexEnd(true);
                continue;
            }
            // The cutting byte is not consumed here; it goes on below and may start a message of
            // its own, even a new sysex.
            flushRun(i);
            inSysex_ = false;
            sink.onSysexEnd(false);
        }
        if (b >= 0x80) {
            statusByte(b, sink);
            if (inSysex_) {
                inRun = true;
                runStart = i;
            }
            continue;
        }
        if (status_ == 0) {
            ++stray_;  // data without status
            continue;
        }
        data_[have_++] = b;
        if (have_ < need_) {
            continue;
        }
        // For example, 90 3C 64 packs to 0x643C90.
        std::uint32_t message = status_ | (std::uint32_t{data_[0]} << 8);
        if (need_ == 2) {
            message |= std::uint32_t{data_[1]} << 16;
        }
        sink.onShort(message);
        have_ = 0;
        statusFresh_ = false;
        if (status_ >= 0xF0) {
            status_ = 0;  // system common messages have no running status
        }
    }
    flushRun(size);
    dropPending();
}

void InputDecoder::reset(DecoderSink& sink) {
    dropPending();
    if (inSysex_) {
        inSysex_ = false;
        sink.onSysexEnd(false);
    }
}

}  // namespace platform::midi::detail

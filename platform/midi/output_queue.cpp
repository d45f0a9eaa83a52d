#include "platform/midi/output_queue.h"

#include <algorithm>
#include <cstring>

#include "platform/midi/input_decoder.h"
#include "platform/midi/input_port.h"

namespace platform::midi::detail {

FixedCycleBuffer::FixedCycleBuffer(std::size_t capacityBytes)
    : capacity_(capacityBytes), data_(capacityBytes) {
    events_.reserve(capacityBytes / kRecordBytes + 1);
}

bool FixedCycleBuffer::write(std::uint32_t offset, const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size + kRecordBytes > capacity_ - used_ || used_ > capacity_) {
        return false;
    }
    std::size_t position = used_;
    std::memcpy(data_.data() + position, data, size);
    used_ += size + kRecordBytes;
    events_.push_back({offset, position, size});
    return true;
}

void FixedCycleBuffer::clear() {
    used_ = 0;
    events_.clear();
}

OutputQueue::OutputQueue(std::size_t capacityPow2) : ring_(capacityPow2) {}

bool OutputQueue::sendShort(std::uint32_t frame, std::uint32_t message) {
    if (!ring_.push({frame, message, nullptr})) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

bool OutputQueue::sendLong(std::uint32_t frame, MIDIHDR* header) {
    setFlags(header, MHDR_INQUEUE, MHDR_DONE);
    inFlightLong_.fetch_add(1, std::memory_order_acq_rel);
    if (!ring_.push({frame, 0, header})) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        finish({frame, 0, header});
        return false;
    }
    return true;
}

void OutputQueue::finish(const Entry& e) {
    if (e.header != nullptr) {
        setFlags(e.header, MHDR_DONE, MHDR_INQUEUE);
        inFlightLong_.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void OutputQueue::drain() {
    Entry e{};
    while (ring_.pop(e)) {
        finish(e);
    }
}

void OutputQueue::process(std::uint32_t cycleStart, std::uint32_t frames, CycleSink& sink) {
    if (flush_.exchange(false, std::memory_order_acq_rel)) {
        drain();
        return;
    }
    if (frames == 0) {
        return;
    }
    const std::uint32_t previousStart = cycleStart - frames;
    std::uint32_t last = 0;
    Entry e{};
    while (ring_.peek(e)) {
        // Sent during this cycle: it belongs to the next one.
        if (static_cast<std::int32_t>(e.frame - cycleStart) >= 0) {
            break;
        }
        ring_.pop(e);
        auto offset = static_cast<std::int32_t>(e.frame - previousStart);
        std::uint32_t at = offset < 0 ? 0 : std::min<std::uint32_t>(offset, frames - 1);
        at = std::max(at, last);  // events of a cycle stay in time order
        bool written;
        if (e.header != nullptr) {
            written = sink.write(at, reinterpret_cast<const std::uint8_t*>(e.header->lpData),
                                 e.header->dwBufferLength);
        } else {
            std::uint8_t bytes[3] = {static_cast<std::uint8_t>(e.message),
                                     static_cast<std::uint8_t>(e.message >> 8),
                                     static_cast<std::uint8_t>(e.message >> 16)};
            written = sink.write(at, bytes, shortMessageLength(bytes[0]));
        }
        if (written) {
            last = at;
        } else {
            dropped_.fetch_add(1, std::memory_order_relaxed);
        }
        finish(e);
    }
}

}  // namespace platform::midi::detail

// A host for the ASIO driver tests: the four callbacks over process-wide state (the standard's
// callbacks carry no user pointer), buffers for chosen channels, and a record of what the
// switches saw. Tests only; one host at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/audio/asio.h"

namespace asio_test {

struct HostRecord {
    std::vector<ASIOBufferInfo> infos;
    std::int32_t frames = 0;
    // Per switch: its index, and the first input channel's words.
    std::vector<int> indices;
    std::vector<std::int32_t> input;
    std::vector<std::int32_t> output;  // what the switch wrote to the first output
    std::size_t capacity = 0;          // switches recorded at most
    std::atomic<std::size_t> switches{0};
    std::atomic<int> resets{0};
    std::atomic<int> resyncs{0};
    // The output of switch k at frame i.
    std::int32_t (*signal)(std::size_t k, std::int32_t i) = nullptr;
};

inline HostRecord& record() {
    static HostRecord r;
    return r;
}

inline void onSwitch(std::int32_t index, ASIOBool) {
    HostRecord& r = record();
    std::size_t k = r.switches.load(std::memory_order_relaxed);
    ASIOBufferInfo* in = nullptr;
    ASIOBufferInfo* out = nullptr;
    for (auto& b : r.infos) {
        if (b.isInput != 0 && in == nullptr) {
            in = &b;
        } else if (b.isInput == 0 && out == nullptr) {
            out = &b;
        }
    }
    if (k < r.capacity) {
        r.indices[k] = index;
        if (in != nullptr) {
            std::memcpy(&r.input[k * r.frames], in->buffers[index], sizeof(std::int32_t) * r.frames);
        }
    }
    if (out != nullptr) {
        auto* words = static_cast<std::int32_t*>(out->buffers[index]);
        for (std::int32_t i = 0; i < r.frames; ++i) {
            words[i] = r.signal != nullptr ? r.signal(k, i) : 0;
        }
        if (k < r.capacity) {
            std::memcpy(&r.output[k * r.frames], words, sizeof(std::int32_t) * r.frames);
        }
    }
    r.switches.store(k + 1, std::memory_order_release);
}

inline std::int32_t onMessage(std::int32_t selector, std::int32_t, void*, double*) {
    if (selector == kAsioResetRequest) {
        ++record().resets;
        return 1;
    }
    if (selector == kAsioResyncRequest) {
        ++record().resyncs;
        return 1;
    }
    return selector == kAsioEngineVersion ? 2 : 0;
}

inline void onRateChange(ASIOSampleRate) {}

inline ASIOCallbacks& callbacks() {
    static ASIOCallbacks cb{onSwitch, onRateChange, onMessage, nullptr};
    return cb;
}

// Clears the record and creates buffers for the given channels (inputs first).
inline ASIOError createBuffers(std::vector<std::int32_t> inputs, std::vector<std::int32_t> outputs,
                               std::int32_t frames, std::size_t capacity) {
    HostRecord& r = record();
    r.infos.clear();
    for (auto c : inputs) {
        r.infos.push_back({ASIOTrue, c, {nullptr, nullptr}});
    }
    for (auto c : outputs) {
        r.infos.push_back({ASIOFalse, c, {nullptr, nullptr}});
    }
    r.frames = frames;
    r.capacity = capacity;
    r.indices.assign(capacity, -1);
    r.input.assign(capacity * static_cast<std::size_t>(frames), 0);
    r.output.assign(capacity * static_cast<std::size_t>(frames), 0);
    r.switches.store(0);
    r.resets.store(0);
    r.resyncs.store(0);
    return ASIOCreateBuffers(r.infos.data(), static_cast<std::int32_t>(r.infos.size()), frames,
                             &callbacks());
}

}  // namespace asio_test

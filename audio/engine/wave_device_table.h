// CWaveDeviceTable: the engine's one view of the audio devices in use. For
// now only the engine format, the buffer size and the table's state, which
// the settings read; the opening sequence drives them. One static table;
// the fields are relaxed atomics because the engine's threads read them.
#pragma once

#include <atomic>
#include <cstdint>

class CWaveDeviceTable {
public:
    enum State : std::int32_t { kClosed = 0, kPrepared = 1, kRunning = 2 };

    // Stores the engine format without further action.
    void SetFormat(std::int32_t rate, std::int32_t bits) {
        sampleRate_.store(rate, std::memory_order_relaxed);
        bitsPerSample_.store(bits, std::memory_order_relaxed);
    }
    static bool IsValidSampleRate(std::int32_t rate) { return rate >= 100 && rate <= 500000; }
    static bool IsValidBitDepth(std::int32_t bits) { return bits >= 16 && bits <= 32; }

    std::int32_t SampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
    std::int32_t BitsPerSample() const { return bitsPerSample_.load(std::memory_order_relaxed); }
    std::int32_t BufferFrames() const { return bufferFrames_.load(std::memory_order_relaxed); }
    void SetBufferFrames(std::int32_t frames) {
        bufferFrames_.store(frames, std::memory_order_relaxed);
    }
    std::int32_t GetState() const { return state_.load(std::memory_order_relaxed); }
    void SetState(std::int32_t state) { state_.store(state, std::memory_order_relaxed); }

private:
    std::atomic<std::int32_t> sampleRate_{44100};
    std::atomic<std::int32_t> bitsPerSample_{16};
    std::atomic<std::int32_t> bufferFrames_{2048};
    std::atomic<std::int32_t> state_{kClosed};
};

CWaveDeviceTable& GetWaveDeviceTable();

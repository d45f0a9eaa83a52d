// Helpers of the wave device tests: formats, prepared buffers, a recorder of completion
// callbacks that a test can wait on, and device lookup by name. Tests only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/audio/wave.h"
#include "platform/system/text.h"

#include <unistd.h>

namespace wave_test {

// A file name of this process under the test's temporary folder (VEXIL_TEST_TMP, else the
// system's); the file, if a device wrote it, is removed when the object goes.
class ScratchWaveFile {
public:
    explicit ScratchWaveFile(const char* suffix) {
        const char* dir = std::getenv("VEXIL_TEST_TMP");
        std::filesystem::path base =
            dir != nullptr ? dir : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(base);
        path_ = (base / (std::to_string(::getpid()) + suffix)).string();
    }
    ~ScratchWaveFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    ScratchWaveFile(const ScratchWaveFile&) = delete;
    ScratchWaveFile& operator=(const ScratchWaveFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline WAVEFORMATEX pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// Prepared-to-be buffers of `bytes` each; fill() writes a 16-bit ramp starting at `from`.
class Buffers {
public:
    Buffers(std::size_t count, std::uint32_t bytes)
        : memory_(count, std::vector<char>(bytes)), headers_(count) {
        for (std::size_t i = 0; i < count; ++i) {
            std::memset(&headers_[i], 0, sizeof(WAVEHDR));
            headers_[i].lpData = memory_[i].data();
            headers_[i].dwBufferLength = bytes;
        }
    }
    WAVEHDR& operator[](std::size_t i) { return headers_[i]; }
    std::size_t size() const { return headers_.size(); }
    std::vector<char>& bytes(std::size_t i) { return memory_[i]; }
    // Sample n of the whole sequence is n + from (wrapping at 16 bits).
    void fillRamp(std::uint16_t from) {
        std::uint16_t v = from;
        for (auto& m : memory_) {
            for (std::size_t i = 0; i + 1 < m.size(); i += 2) {
                m[i] = static_cast<char>(v & 0xFF);
                m[i + 1] = static_cast<char>(v >> 8);
                ++v;
            }
        }
    }

private:
    std::vector<std::vector<char>> memory_;
    std::vector<WAVEHDR> headers_;
};

struct Told {
    std::uint32_t msg;
    WAVEHDR* header;
    std::uint32_t flagsThen;  // the header's flags when it was told
    std::uint32_t bytesThen;
};

// Records callback messages of one device (either direction).
class Recorder {
public:
    template <class Handle>
    static void proc(Handle, std::uint32_t msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
        auto* self = reinterpret_cast<Recorder*>(instance);
        auto* h = reinterpret_cast<WAVEHDR*>(p1);
        Told t{msg, h, h != nullptr ? h->dwFlags : 0, h != nullptr ? h->dwBytesRecorded : 0};
        std::lock_guard<std::mutex> hold(self->mutex_);
        self->told_.push_back(t);
        self->changed_.notify_all();
    }
    DWORD_PTR instance() { return reinterpret_cast<DWORD_PTR>(this); }
    static DWORD_PTR outCallback() { return reinterpret_cast<DWORD_PTR>(&Recorder::proc<HWAVEOUT>); }
    static DWORD_PTR inCallback() { return reinterpret_cast<DWORD_PTR>(&Recorder::proc<HWAVEIN>); }

    std::size_t count(std::uint32_t msg) {
        std::lock_guard<std::mutex> hold(mutex_);
        std::size_t n = 0;
        for (auto& t : told_) {
            n += t.msg == msg ? 1 : 0;
        }
        return n;
    }
    std::vector<Told> all(std::uint32_t msg) {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<Told> out;
        for (auto& t : told_) {
            if (t.msg == msg) {
                out.push_back(t);
            }
        }
        return out;
    }
    // Waits (wall clock, generous) until `n` messages of the kind were told.
    bool waitFor(std::uint32_t msg, std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            std::size_t k = 0;
            for (auto& t : told_) {
                k += t.msg == msg ? 1 : 0;
            }
            return k >= n;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Told> told_;
};

// Polls (wall clock) until `done` holds: for states a service thread reaches after the clock
// moved, with no callback to wait on.
template <class Done>
bool eventually(Done done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

constexpr std::uint32_t kNone = 0xFFFFFFFE;

template <class Caps, class Count, class GetCaps>
std::uint32_t findDevice(const std::u16string& name, Count count, GetCaps getCaps) {
    for (std::uint32_t i = 0; i < count(); ++i) {
        Caps caps{};
        if (getCaps(i, &caps, sizeof caps) == MMSYSERR_NOERROR &&
            std::u16string(caps.szPname) == name) {
            return i;
        }
    }
    return kNone;
}
inline std::uint32_t findOut(const std::u16string& name) {
    return findDevice<WAVEOUTCAPSW>(name, waveOutGetNumDevs, waveOutGetDevCapsW);
}
inline std::uint32_t findIn(const std::u16string& name) {
    return findDevice<WAVEINCAPSW>(name, waveInGetNumDevs, waveInGetDevCapsW);
}

// Prepares every buffer on an open device (waveOutPrepareHeader or waveInPrepareHeader).
template <class Handle, class Prepare>
MMRESULT prepareEach(Handle h, Buffers& b, Prepare prepare) {
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (MMRESULT r = prepare(h, &b[i], sizeof(WAVEHDR)); r != MMSYSERR_NOERROR) {
            return r;
        }
    }
    return MMSYSERR_NOERROR;
}
inline MMRESULT prepareAll(HWAVEOUT out, Buffers& b) {
    return prepareEach(out, b, waveOutPrepareHeader);
}
inline MMRESULT prepareAll(HWAVEIN in, Buffers& b) { return prepareEach(in, b, waveInPrepareHeader); }

}  // namespace wave_test

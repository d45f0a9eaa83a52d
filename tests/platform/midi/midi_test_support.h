// Helpers of the MIDI port tests: a recorder for input callbacks, sysex buffers queued through
// the API, and a lookup of device ids by name. Tests only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi/midi.h"
#include "platform/system/text.h"

namespace midi_test {

struct Received {
    std::uint32_t message;  // MIM_DATA, MIM_LONGDATA, ...
    std::uint32_t data;     // the packed short message
    std::uint32_t stampMs;
    std::vector<std::uint8_t> bytes;  // a returned buffer's recorded bytes
    MIDIHDR* header = nullptr;
};

class InputRecorder {
public:
    static void proc(HMIDIIN, std::uint32_t msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
        auto* self = reinterpret_cast<InputRecorder*>(instance);
        Received r{msg, 0, static_cast<std::uint32_t>(p2), {}, nullptr};
        if (msg == MIM_DATA) {
            r.data = static_cast<std::uint32_t>(p1);
        } else if (msg == MIM_LONGDATA || msg == MIM_LONGERROR) {
            r.header = reinterpret_cast<MIDIHDR*>(p1);
            r.bytes.assign(r.header->lpData, r.header->lpData + r.header->dwBytesRecorded);
        }
        std::lock_guard<std::mutex> hold(self->mutex_);
        self->items_.push_back(std::move(r));
        self->changed_.notify_all();
    }

    DWORD_PTR instance() { return reinterpret_cast<DWORD_PTR>(this); }
    static DWORD_PTR callback() { return reinterpret_cast<DWORD_PTR>(&InputRecorder::proc); }

    // Data and sysex records only (open and close notices left out).
    std::vector<Received> traffic() {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<Received> out;
        for (auto& r : items_) {
            if (r.message != MIM_OPEN && r.message != MIM_CLOSE) {
                out.push_back(r);
            }
        }
        return out;
    }
    std::vector<Received> all() {
        std::lock_guard<std::mutex> hold(mutex_);
        return items_;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(mutex_);
        items_.clear();
    }
    // For input from a real server: waits until `n` data or sysex records arrived.
    bool waitForTraffic(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            std::size_t k = 0;
            for (auto& r : items_) {
                k += r.message != MIM_OPEN && r.message != MIM_CLOSE ? 1 : 0;
            }
            return k >= n;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> items_;
};

// Opens an output and an input whose callback records into `recorder`.
inline MMRESULT openBoth(std::uint32_t outId, std::uint32_t inId, InputRecorder& recorder,
                         HMIDIOUT& out, HMIDIIN& in) {
    if (MMRESULT r = midiOutOpen(&out, outId, 0, 0, CALLBACK_NULL); r != MMSYSERR_NOERROR) {
        return r;
    }
    return midiInOpen(&in, inId, InputRecorder::callback(), recorder.instance(),
                      CALLBACK_FUNCTION);
}

// `count` prepared input buffers of `size` bytes each, queued on an open input.
class SysexBuffers {
public:
    SysexBuffers(std::size_t count, std::uint32_t size) : memory_(count, std::vector<char>(size)),
                                                          headers_(count) {
        for (std::size_t i = 0; i < count; ++i) {
            std::memset(&headers_[i], 0, sizeof(MIDIHDR));
            headers_[i].lpData = memory_[i].data();
            headers_[i].dwBufferLength = size;
        }
    }
    MMRESULT queueAll(HMIDIIN in) {
        for (auto& h : headers_) {
            if (MMRESULT r = midiInPrepareHeader(in, &h, sizeof h); r != MMSYSERR_NOERROR) {
                return r;
            }
            if (MMRESULT r = midiInAddBuffer(in, &h, sizeof h); r != MMSYSERR_NOERROR) {
                return r;
            }
        }
        return MMSYSERR_NOERROR;
    }
    MIDIHDR& operator[](std::size_t i) { return headers_[i]; }

private:
    std::vector<std::vector<char>> memory_;
    std::vector<MIDIHDR> headers_;
};

// A prepared output header over `bytes`.
struct LongMessage {
    explicit LongMessage(std::vector<std::uint8_t> b) : bytes(std::move(b)) {
        std::memset(&header, 0, sizeof header);
        header.lpData = reinterpret_cast<char*>(bytes.data());
        header.dwBufferLength = static_cast<std::uint32_t>(bytes.size());
    }
    std::vector<std::uint8_t> bytes;
    MIDIHDR header;
};

// A sysex message of `size` bytes: F0, data counting up modulo 128, F7.
inline std::vector<std::uint8_t> sysexOf(std::size_t size) {
    std::vector<std::uint8_t> s(size);
    s.front() = 0xF0;
    for (std::size_t i = 1; i + 1 < size; ++i) {
        s[i] = static_cast<std::uint8_t>(i % 128);
    }
    s.back() = 0xF7;
    return s;
}

inline std::string outName(std::uint32_t id) {
    MIDIOUTCAPSW caps{};
    if (midiOutGetDevCapsW(id, &caps, sizeof caps) != MMSYSERR_NOERROR) {
        return {};
    }
    return platform::text::toUtf8(caps.szPname);
}
inline std::string inName(std::uint32_t id) {
    MIDIINCAPSW caps{};
    if (midiInGetDevCapsW(id, &caps, sizeof caps) != MMSYSERR_NOERROR) {
        return {};
    }
    return platform::text::toUtf8(caps.szPname);
}
constexpr std::uint32_t kNone = 0xFFFFFFFE;
inline std::uint32_t findOut(const std::string& name) {
    for (std::uint32_t i = 0; i < midiOutGetNumDevs(); ++i) {
        if (outName(i) == name) {
            return i;
        }
    }
    return kNone;
}
inline std::uint32_t findIn(const std::string& name) {
    for (std::uint32_t i = 0; i < midiInGetNumDevs(); ++i) {
        if (inName(i) == name) {
            return i;
        }
    }
    return kNone;
}

}  // namespace midi_test

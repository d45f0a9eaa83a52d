// Test doubles of what the recording pass asks of the MIDI engine: the
// playback pump (which streams it plays, from when, its flushes, a bypass
// switch) and the transport (stops, a pending locate). Each registers itself
// with the recording state for its lifetime. Used on the test's thread.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "interfaces/pumped_streams.h"
#include "interfaces/record_transport.h"
#include "model/streams/record_streams.h"

namespace vexil_test {

class FakePumpedStreams final : public IPumpedStreams {
public:
    FakePumpedStreams() { SetRecordPump(this); }
    ~FakePumpedStreams() { SetRecordPump(nullptr); }
    FakePumpedStreams(const FakePumpedStreams&) = delete;
    FakePumpedStreams& operator=(const FakePumpedStreams&) = delete;

    bool IsPumpBypassed() override { return bypassed; }
    bool AddPumpedStream(CStream* stream, std::int32_t tick) override {
        added.push_back({stream, tick});
        pumped.push_back(stream);
        return true;
    }
    void RemovePumpedStream(CStream* stream) override {
        removed.push_back(stream);
        std::erase(pumped, stream);
    }
    void FlushPumpedStreams(std::int32_t tick) override { flushes.push_back(tick); }

    bool bypassed = false;
    std::vector<std::pair<CStream*, std::int32_t>> added;
    std::vector<CStream*> removed;
    std::vector<std::int32_t> flushes;
    // The streams the pump holds now.
    std::vector<CStream*> pumped;
};

class FakeRecordTransport final : public IRecordTransport {
public:
    FakeRecordTransport() { SetRecordTransport(this); }
    ~FakeRecordTransport() { SetRecordTransport(nullptr); }
    FakeRecordTransport(const FakeRecordTransport&) = delete;
    FakeRecordTransport& operator=(const FakeRecordTransport&) = delete;

    void StopPlayback(bool keepPlayThread) override { stops.push_back(keepPlayThread); }
    bool GetPendingLocate(std::int32_t* tick) override {
        if (pendingLocate < 0)
            return false;
        *tick = pendingLocate;
        return true;
    }

    std::vector<bool> stops;
    // -1: no locate pending.
    std::int32_t pendingLocate = -1;
};

}  // namespace vexil_test

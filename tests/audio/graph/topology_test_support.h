// A render engine for topology tests: it answers a chosen topology as its
// current one, reports a scriptable engine time, loop, rate and block size,
// and counts the stops and relocations that edit guards ask of it. Its run
// state comes from a real CRenderEngineState so that the program's pausers
// and guards see the same engine. Registered for its lifetime.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "audio/engine/render_engine_state.h"
#include "audio/graph/hw_renderer.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/engine_transport.h"
#include "tests/support/inert_render_engine.h"

namespace topology_test {

class GuardRenderEngine final : public vexil_test::InertRenderEngine {
public:
    explicit GuardRenderEngine(ITopologyManager* current = nullptr) : current(current) {
        SetGuardRenderEngine(this);
    }
    ~GuardRenderEngine() { SetGuardRenderEngine(nullptr); }
    GuardRenderEngine(const GuardRenderEngine&) = delete;
    GuardRenderEngine& operator=(const GuardRenderEngine&) = delete;

    std::uint32_t GetRunState() override { return state.GetRunState(); }
    void SetRunState(std::uint32_t run) override { state.SetRunState(run); }
    BOOL ConsumeRestartRequest() override { return state.ConsumeRestartRequest(); }
    ITopologyManager* GetTopology() override { return current; }
    std::int32_t GetEngineTime() override {
        ++timeReads;
        return engineTime ? engineTime() : fixedTime.load();
    }
    std::uint32_t GetEngineSampleRate() override { return sampleRate; }
    std::uint32_t GetEngineBlockSize() override { return blockSize; }
    void GetEngineLoopRange(std::int32_t* start, std::int32_t* end) override {
        *start = loopStart;
        *end = loopEnd;
    }
    BOOL IsScrubbing() override { return scrubbing; }
    BOOL DevicesOutOfStep() override { return outOfStep; }
    void StopForEdit() override {
        ++stopsForEdit;
        state.SetRunState(kRunStopped);
    }
    void NotifyRelocated() override { ++relocations; }
    void Relocate(std::int32_t position) override { relocatedTo = position; }

    CRenderEngineState state;
    ITopologyManager* current;
    std::atomic<std::int32_t> fixedTime{0};
    // When set, answers the engine time instead of fixedTime.
    std::function<std::int32_t()> engineTime;
    std::uint32_t sampleRate = 44100;
    std::uint32_t blockSize = 256;
    std::int32_t loopStart = -1;
    std::int32_t loopEnd = -1;
    BOOL scrubbing = 0;
    BOOL outOfStep = 0;
    int stopsForEdit = 0;
    int relocations = 0;
    // Where the engine clock was last moved to (-1: never).
    std::int32_t relocatedTo = -1;
    std::atomic<int> timeReads{0};
};

// Output devices for the hardware renderer to make its pair inputs for;
// nothing is written. Installed for its lifetime.
class TestOutputDevices final : public IOutputDeviceSet {
public:
    explicit TestOutputDevices(std::int32_t count) : count(count) { SetOutputDeviceSet(this); }
    ~TestOutputDevices() { SetOutputDeviceSet(nullptr); }
    TestOutputDevices(const TestOutputDevices&) = delete;
    TestOutputDevices& operator=(const TestOutputDevices&) = delete;
    std::int32_t GetOutputDeviceCount() override { return count; }
    HRESULT WriteOutputDevice(std::int32_t, IMediaSample*, std::uint32_t) override { return S_OK; }
    HRESULT WriteSilentBlock(std::int32_t) override { return S_OK; }
    HRESULT EnableOutputDevice(std::int32_t, std::uint32_t) override { return S_OK; }
    bool AlwaysOpenAllDevices() override { return false; }
    std::int32_t count;
};

}  // namespace topology_test
